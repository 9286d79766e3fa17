// The rulers along the top and left edge of the design surface, and the scroll box that hosts
// the surface and hands keyboard input on to it.
#pragma once

#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"

ORV_ENUM(TrptRulerUnits, ruCM, ruInches, ruPixels, ruChars)

// A painted scale: ticks, labels every step and a mark at the position of the object under
// work. Aligned to the left it is vertical; otherwise horizontal. Pressing it starts a drag that
// only the design surface accepts.
class TrptRuler : public TPanel {
  ORV_CLASS(TrptRuler, TPanel)
public:
  explicit TrptRuler(TComponent* AOwner);
  int Offset() const { return FOffset; }
  void SetOffset(int Value);
  double Scale() const { return FScale; }
  void SetScale(double Value);
  int Start() const { return FStart; }
  void SetStart(int Value);
  TrptRulerUnits Units() const { return FUnits; }
  void SetUnits(TrptRulerUnits Value);
  double Position() const { return FPosition; }
  void SetPosition(double Value);
  bool Vertical() const;
  void DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept) override;

protected:
  void Paint() override;
  void WndProc(TMessage& Message) override;

private:
  int FOffset = 0;
  double FScale = 1;
  int FStart = 0;
  TrptRulerUnits FUnits = ruPixels;
  double FPosition = 0;
};

// The scrolling container of the design surface: it wants arrow keys and Tab, and passes each
// key on to its windowed children after handling it itself.
class TrptScrollBox : public TScrollBox {
  ORV_CLASS(TrptScrollBox, TScrollBox)
public:
  explicit TrptScrollBox(TComponent* AOwner) : TScrollBox(AOwner) {}
  void WndProc(TMessage& Message) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void KeyUp(WORD& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
};
