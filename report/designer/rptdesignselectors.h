// The drop-down pickers of the designer's colour and frame-style buttons: a colour grid with a
// row of custom colours shared by the whole process, and a list of six line styles. Each lives
// in a borderless pop-up form that closes when it loses the focus.
#pragma once

#include <cstdint>

#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"

// Tick count of the last time a pop-up form lost the focus; a drop-down button pressed less than
// 100 milliseconds later belongs to the click that closed the pop-up and opens nothing.
extern uint32_t rptPopupFormCloseTime;

// The colour grid's 40 entries, 5 rows of 8: the presets, then eight custom slots holding the
// button-face colour until colours from the colour dialog fill them. Lasts for the process.
extern TColor rptSelectorColors[40];
// Adds a colour chosen in the colour dialog to the custom row (nothing when the grid has it):
// into the first free slot after entry 30, or, when none is free, entries 32 to 39 move one
// place towards the start and the colour goes to entry 39.
void rptAddSelectorColor(TColor Color);

// A borderless, topmost pop-up; when it loses the focus it records the time and closes, and
// closing frees it.
class TrptPopupForm : public TForm {
  ORV_CLASS(TrptPopupForm, TForm)
public:
  explicit TrptPopupForm(TComponent* AOwner);

protected:
  void Deactivate() override;

private:
  bool FClosing = false;
  friend class TrptCustomSelector;
};

// A picker inside its own pop-up form shown below the button that opened it.
class TrptCustomSelector : public TPanel {
  ORV_CLASS(TrptCustomSelector, TPanel)
public:
  // Creates the pop-up form (without owner) and the selector in it; Popup shows it.
  explicit TrptCustomSelector(TControl* Button);
  TrptPopupForm* PopupForm() const { return FForm; }
  // Fires when a value is picked (the sender is the selector).
  TNotifyEvent OnSelected;
  // Draws the hover frame (or, pressed, the sunken frame) of the item under a mouse position.
  virtual void DrawFrame(int X, int Y, bool Pressed);

protected:
  // Sizes the pop-up to the selector, places it below the button and shows it.
  void Popup();
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void WndProc(TMessage& Message) override;
  // The frame of the item under the mouse, in client coordinates (empty for none).
  virtual RECT FrameRect(int X, int Y) = 0;
  // Hides the pop-up after a pick: the callback has run, the form closes and frees itself.
  void Picked();

  bool FHasFrame = false, FFramePressed = false;
  POINT FFramePoint{0, 0};

private:
  TrptPopupForm* FForm = nullptr;
  POINT FButtonPoint{0, 0};
};

class TrptColorSelector : public TrptCustomSelector {
  ORV_CLASS(TrptColorSelector, TrptCustomSelector)
public:
  explicit TrptColorSelector(TControl* Button);
  TColor Color() const { return FColor; }
  void SetColor(TColor Value) { FColor = Value; }

protected:
  void Paint() override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  RECT FrameRect(int X, int Y) override;

private:
  TColor FColor = clNone;
};

// Frame styles 0 to 5: solid, dash, dot, dash-dot, dash-dot-dot, double.
class TrptLineSelector : public TrptCustomSelector {
  ORV_CLASS(TrptLineSelector, TrptCustomSelector)
public:
  explicit TrptLineSelector(TControl* Button);
  int Style() const { return FStyle; }
  void SetStyle(int Value) { FStyle = Value; }

protected:
  void Paint() override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  RECT FrameRect(int X, int Y) override;

private:
  int FStyle = 0;
};
