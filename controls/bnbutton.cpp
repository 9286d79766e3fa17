// The owner-drawn buttons (see bnbutton.h).
#include "controls/bnbutton.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "controls/bncommon.h"
#include "controls/bngrafx.h"
#include "controls/bnthemesrv.h"
#include "controls/bntmschema.h"
#include "platform/rtl/filer.h"
#include "platform/rtl/typinfo.h"
#include "platform/vcl/actnlist.h"
#include "platform/vcl/forms.h"
#include "platform/win/gdi_user.h"

// Implements push buttons that paint themselves in a themed, hot-track or classic look. The base
// class turns mouse and keyboard input into a pressed state and draws the caption; derived classes
// add groups, dialog keys, glyphs and a drop-down menu. A mouse release or the space bar leads to
// Activate, which toggles a grouped button and calls Click, while Enter, Escape and accelerators
// call Click directly. Painting goes from the face to the caption and glyph, in rectangles that
// the subclasses narrow step by step. Input and painting share FShownDown. The standard glyphs are
// drawn in code and cached.
ORV_CLASS_IMPL(TBnCustomButton, TCustomControl)
ORV_CLASS_IMPL(TBnButton, TBnCustomButton)
ORV_CLASS_IMPL(TBnBitBtn, TBnButton)
ORV_CLASS_IMPL(TBnMenuButton, TBnBitBtn)

namespace {

// Text drawn with the canvas's font on its DC.
class TFontScope {
public:
  // Takes the font handle once, so the canvas font must have its final value before the scope is
  // built. FDC has to stay declared before FOld, whose initialiser uses it.
  explicit TFontScope(TCanvas* Canvas)
      : FDC(Canvas->Handle()), FOld(SelectObject(FDC, Canvas->Font()->Handle())) {}
  ~TFontScope() { SelectObject(FDC, FOld); }
  // A copy would put the old font back a second time.
  TFontScope(const TFontScope&) = delete;
  TFontScope& operator=(const TFontScope&) = delete;
  HDC DC() const { return FDC; }

private:
  HDC FDC;
  HGDIOBJ FOld;
};

// R is taken by value because DrawText receives a pointer to it and may write to it.
void DrawTextIn(HDC DC, const std::string& Text, RECT R, UINT Flags, TColor Color) {
  SetTextColor(DC, ColorToRGB(Color));
  DrawText(DC, Text.c_str(), static_cast<int>(Text.size()), &R, Flags);
}

// Whether Ch is the accelerator of Caption (the character after a single "&").
bool IsAccelerator(char Ch, const std::string& Caption) {
  // The bound i + 1 < size keeps out an empty caption and a trailing "&". In "Save && &Quit" the
  // pair is skipped and Q is the accelerator; the first single "&" settles the answer.
  for (size_t i = 0; i + 1 < Caption.size(); ++i) {
    if (Caption[i] != '&') continue;
    if (Caption[i + 1] == '&') {
      ++i;
      continue;
    }
    // toupper is defined for values of unsigned char, so a negative char has to be converted
    // first.
    return std::toupper(static_cast<unsigned char>(Caption[i + 1])) ==
           std::toupper(static_cast<unsigned char>(Ch));
  }
  return false;
}

// As in GDI, the end point is not drawn; the coordinates in the painting code count on that.
void Line(TCanvas* C, int X1, int Y1, int X2, int Y2) {
  C->MoveTo(X1, Y1);
  C->LineTo(X2, Y2);
}

RECT Inset(RECT R, int D) {
  InflateRect(&R, -D, -D);
  return R;
}

}  // namespace

// ---- TBnCustomButton ----
TBnCustomButton::TBnCustomButton(TComponent* AOwner) : TCustomControl(AOwner) {
  // The fields are set directly, as there is no window to resize yet. TBnButton and TBnMenuButton
  // put their own sizes over these.
  FHeight = 17;
  FWidth = 115;
  FTabStop = true;
  FControlStyle =
      TControlStyle{csCaptureMouse, csDoubleClicks, csSetCaption, csReplicatable, csReflector};
}

TBnCustomButton::~TBnCustomButton() = default;

void TBnCustomButton::Publish(TPublisher<TBnCustomButton>& P) {
  // The declared default has to agree with the FTabStop = true of the constructor.
  P.Redeclare("TabStop").Default(true);
  P.Prop("AlignmentVertical", &TBnCustomButton::AlignmentVertical,
         &TBnCustomButton::SetAlignmentVertical)
      .Default(avCenter);
  P.Prop("HotTrackColor", &TBnCustomButton::HotTrackColor, &TBnCustomButton::SetHotTrackColor)
      .Type("TColor")
      .Default(TColor(RGB(240, 155, 20)));
  P.Prop("HotTrackColorType", &TBnCustomButton::HotTrackColorType,
         &TBnCustomButton::SetHotTrackColorType)
      .Default(htctActual);
  P.Prop("HighlightColor", &TBnCustomButton::HighlightColor, &TBnCustomButton::SetHighlightColor)
      .Type("TColor")
      .Default(clHighlight);
  P.Prop("LightTextStyle", &TBnCustomButton::LightTextStyle, &TBnCustomButton::SetLightTextStyle)
      .Default(false);
  P.Prop("TextStyle", &TBnCustomButton::TextStyle, &TBnCustomButton::SetTextStyle)
      .Default(tsNormal);
  P.Prop("TextHighlightColor", &TBnCustomButton::TextHighlightColor,
         &TBnCustomButton::SetTextHighlightColor)
      .Type("TColor")
      .Default(clBtnHighlight);
  P.Prop("TextShadowColor", &TBnCustomButton::TextShadowColor, &TBnCustomButton::SetTextShadowColor)
      .Type("TColor")
      .Default(clBtnShadow);
  P.Prop("TextShadowDepth", &TBnCustomButton::TextShadowDepth, &TBnCustomButton::SetTextShadowDepth)
      .Default(2);
  P.Prop("HotTrack", &TBnCustomButton::HotTrack, &TBnCustomButton::SetHotTrack).Default(false);
  P.Prop("ThemeAware", &TBnCustomButton::ThemeAware, &TBnCustomButton::SetThemeAware).Default(true);
}

namespace {
// Stores a changed value and repaints.
template <class V>
void Change(TControl* C, V& Field, V Value) {
  // An unchanged value ends here without a repaint. Field and Value share the parameter V, so a
  // setter has to pass exactly the type of the field.
  if (Field == Value) return;
  Field = Value;
  C->Invalidate();
}
}  // namespace

void TBnCustomButton::SetAlignmentVertical(TBnAlignmentVertical Value) {
  Change(this, FAlignmentVertical, Value);
}
void TBnCustomButton::SetHotTrack(bool Value) { Change(this, FHotTrack, Value); }
void TBnCustomButton::SetHotTrackColor(TColor Value) { Change(this, FHotTrackColor, Value); }
void TBnCustomButton::SetHotTrackColorType(TBnHotTrackColorType Value) {
  Change(this, FHotTrackColorType, Value);
}
void TBnCustomButton::SetHighlightColor(TColor Value) { Change(this, FHighlightColor, Value); }
void TBnCustomButton::SetLightTextStyle(bool Value) { Change(this, FLightTextStyle, Value); }
void TBnCustomButton::SetTextStyle(TBnTextStyle Value) { Change(this, FTextStyle, Value); }
void TBnCustomButton::SetTextHighlightColor(TColor Value) {
  Change(this, FTextHighlightColor, Value);
}
void TBnCustomButton::SetTextShadowColor(TColor Value) { Change(this, FTextShadowColor, Value); }
void TBnCustomButton::SetTextShadowDepth(int Value) { Change(this, FTextShadowDepth, Value); }
void TBnCustomButton::SetThemeAware(bool Value) { Change(this, FThemeAware, Value); }
void TBnCustomButton::SetTransparent(bool Value) { Change(this, FTransparent, Value); }

// The theme goes before the hot-track look: Paint considers HotTrack only when this is false.
bool TBnCustomButton::ThemedLook() const {
  return FThemeAware && ThemeServicesInstance()->ThemedControls();
}

// Measures the caption wrapped to the width of R, cuts R to that height at the place
// FAlignmentVertical asks for, and then draws the text in layers from back to front. Flags brings
// the horizontal alignment and the wrapping from the caller.
void TBnCustomButton::DrawCaption(TCanvas* ACanvas, RECT R, UINT Flags) {
  ACanvas->Brush()->SetStyle(bsClear);
  ACanvas->Font()->SetName("System");
  ACanvas->Font()->Assign(Font());
  const std::string text = Caption();
  // Has to follow the font assignment, because the scope selects the handle the font has at this
  // moment.
  TFontScope font(ACanvas);
  HDC dc = font.DC();
  SetBkMode(dc, TRANSPARENT);
  RECT m = R;
  DrawText(dc, text.c_str(), static_cast<int>(text.size()), &m,
           DT_CALCRECT | DT_CENTER | DT_WORDBREAK | DT_EXPANDTABS);
  // Example for avCenter: with R from 5 to 20 and a text 13 pixels high, the top becomes (5 + 20 -
  // 13) / 2 = 6 and the bottom 19.
  const int h = m.bottom - m.top;
  switch (FAlignmentVertical) {
    case avTop:
      R.bottom = R.top + h;
      break;
    case avCenter:
      R.top = (R.top + R.bottom - h) / 2;
      R.bottom = R.top + h;
      break;
    case avBottom:
      R.top = R.bottom - h - 1;
      break;
  }
  if (RightToLeftReading()) Flags |= DT_RTLREADING;
  // Draws the whole caption once with an offset. It starts from a copy of R, so the offsets of
  // several layers do not add up.
  auto layer = [&](int Dx, int Dy, TColor Color) {
    RECT r = R;
    OffsetRect(&r, Dx, Dy);
    DrawTextIn(dc, text, r, Flags, Color);
  };
  if (Enabled()) {
    // A right-aligned caption has no room for a shadow on its right, so the shadow keeps its x and
    // the caption moves left instead. With a depth of 2, a left-aligned text has its shadow at (2,
    // 2) and itself at (0, 0); a right-aligned one has them at (0, 2) and (-2, 0).
    const bool right = (Flags & DT_RIGHT) != 0;
    switch (FTextStyle) {
      case tsRaised:
        if (!FLightTextStyle) layer(1, 1, FTextShadowColor);
        layer(-1, -1, FTextHighlightColor);
        break;
      case tsRecessed:
        layer(1, 1, FTextHighlightColor);
        if (!FLightTextStyle) layer(-1, -1, FTextShadowColor);
        break;
      case tsShadow:
        layer(right ? 0 : FTextShadowDepth, FTextShadowDepth, FTextShadowColor);
        break;
      case tsNormal:
        break;
    }
    layer(right ? -FTextShadowDepth : 0, 0, ACanvas->Font()->Color());
  } else {
    // A disabled button ignores the text style. The light copy, one pixel right and down under the
    // shadow-coloured one, makes the text look engraved.
    layer(1, 1, clBtnHighlight);
    layer(0, 0, clBtnShadow);
  }
  ACanvas->Brush()->SetStyle(bsSolid);
}

// Begins the press that MouseMove and MouseUp carry on. The second test of Focused matters because
// SetFocus may not leave the focus here; then no press starts. The capture keeps moves and the
// release coming while the pointer is outside the button.
void TBnCustomButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft && Enabled()) {
    if (CanFocus() && !Focused()) SetFocus();
    if (Focused()) {
      FShownDown = true;
      UpdateDisplay();
      FDragging = true;
      SetMouseCapture(true);
    }
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

// During a press the pressed look follows the pointer out of the button and back in. Comparing
// with FShownDown limits the repaints to the moments when the pointer crosses the edge.
void TBnCustomButton::MouseMove(TShiftState Shift, int X, int Y) {
  if (FDragging) {
    const bool inside = X >= 0 && X < Width() && Y >= 0 && Y < Height();
    if (inside != FShownDown) {
      FShownDown = inside;
      UpdateDisplay();
    }
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void TBnCustomButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (FDragging && Button == mbLeft) {
    // The press is ended completely before Activate, because that runs the click handler. A
    // handler that opens a dialog must not find the mouse captured or the button still marked as
    // pressed.
    FDragging = false;
    FShownDown = false;
    SetMouseCapture(false);
    const RECT client = ClientRect();
    // Releasing outside the button cancels the click. PtInRect counts the right and bottom edges
    // as outside, so X = Width does not click.
    if (PtInRect(&client, POINT{X, Y})) Activate();
    UpdateDisplay();
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TBnCustomButton::KeyDown(WORD& Key, TShiftState Shift) {
  // The inherited call comes first, so a key handler can change Key and keep the space bar from
  // pressing the button.
  TCustomControl::KeyDown(Key, Shift);
  if (Key == VK_SPACE && !Shift.Contains(ssAlt)) {
    FShownDown = true;
    UpdateDisplay();
  }
}

// Ends only the pressed look. The click belonging to the space bar is made in TBnButton::WndProc.
void TBnCustomButton::KeyUp(WORD& Key, TShiftState Shift) {
  TCustomControl::KeyUp(Key, Shift);
  if (Key == VK_SPACE) {
    FShownDown = false;
    UpdateDisplay();
  }
}

void TBnCustomButton::WndProc(TMessage& M) {
  switch (M.Msg) {
    case WM_ERASEBKGND:
      if (FTransparent) {
        // The parent's image serves as the background; the result 1 reports that the erasing has
        // been done.
        PaintParentBehind(this, reinterpret_cast<HDC>(M.WParam), false);
        M.Result = 1;
        return;
      }
      break;
    case CM_MOUSEENTER:
    case CM_MOUSELEAVE:
      // Set before the inherited call, so that code run from there already finds the new state.
      // The classic look does not depend on the mouse and is not repainted; the FALSE below leaves
      // out the erase, which would flicker.
      FMouseOver = M.Msg == CM_MOUSEENTER;
      TCustomControl::WndProc(M);
      if ((ThemedLook() || FHotTrack) && HandleAllocated())
        InvalidateRect(Handle(), nullptr, FALSE);
      return;
    case CM_ENABLEDCHANGED:
      // A window that gets disabled can keep the keyboard focus, so the focus is handed to the
      // form first. In the designer the window is not switched at all.
      if (!Enabled() && Parent() && Focused())
        if (TCustomForm* f = GetParentForm()) ::SetFocus(f->Handle());
      if (HandleAllocated() && !ComponentState().Contains(csDesigning))
        EnableWindow(Handle(), Enabled());
      Invalidate();
      return;
    case CM_TEXTCHANGED:
      TCustomControl::WndProc(M);
      Invalidate();
      return;
    case WM_SETFOCUS:
      TCustomControl::WndProc(M);
      FocusRepaint();
      return;
    case WM_KILLFOCUS:
      TCustomControl::WndProc(M);
      // If the focus leaves while the space bar is held, the key-up goes to another window;
      // without this the button would stay drawn pressed.
      FShownDown = false;
      UpdateDisplay();
      FocusRepaint();
      return;
    case WM_GETDLGCODE:
      M.Result = DLGC_BUTTON;
      return;
  }
  TCustomControl::WndProc(M);
}

// ---- TBnButton ----
TBnButton::TBnButton(TComponent* AOwner) : TBnCustomButton(AOwner) {
  FHeight = 25;
  FWidth = 75;
  SetColor(clBtnFace);
}

void TBnButton::Publish(TPublisher<TBnButton>& P) {
  P.Prop("Alignment", &TBnButton::Alignment, &TBnButton::SetAlignment).Default(taCenter);
  P.Prop("Default", &TBnButton::Default, &TBnButton::SetDefault).Default(false);
  P.Prop("Cancel", &TBnButton::Cancel, &TBnButton::SetCancel).Default(false);
  P.Prop("ModalResult", &TBnButton::ModalResult, &TBnButton::SetModalResult)
      .Type("TModalResult")
      .Default(mrNone);
  P.Prop("AllowAllUp", &TBnButton::AllowAllUp, &TBnButton::SetAllowAllUp).Default(false);
  P.Prop("GroupIndex", &TBnButton::GroupIndex, &TBnButton::SetGroupIndex).Default(0);
  // After GroupIndex: a button is down only within a group.
  P.Prop("Down", &TBnButton::Down, &TBnButton::SetDown).Default(false);
  P.Prop("ShowDownPattern", &TBnButton::ShowDownPattern, &TBnButton::SetShowDownPattern)
      .Default(true);
  P.Prop("ShowFocusRect", &TBnButton::ShowFocusRect, &TBnButton::SetShowFocusRect).Default(true);
  P.Prop("DropDownOnEnter", &TBnButton::DropDownOnEnter, &TBnButton::SetDropDownOnEnter)
      .Default(true);
  P.Prop("FrameColor", &TBnButton::FrameColor, &TBnButton::SetFrameColor)
      .Type("TColor")
      .Default(cl3DDkShadow);
}

void TBnButton::DefineProperties(TFiler* Filer) {
  TBnCustomButton::DefineProperties(Filer);
  // An older form of the hot-track switch, read (never written) into HotTrack.
  Filer->DefineProperty(
      "FrameFlat", [this](TReader* R) { SetHotTrack(R->ReadBoolean()); }, nullptr, false);
}

void TBnButton::SetAlignment(TAlignment Value) { Change(this, FAlignment, Value); }
void TBnButton::SetShowDownPattern(bool Value) { Change(this, FShowDownPattern, Value); }
void TBnButton::SetShowFocusRect(bool Value) { Change(this, FShowFocusRect, Value); }
void TBnButton::SetFrameColor(TColor Value) { Change(this, FFrameColor, Value); }

// The hot-track frame leaves its corners unpainted, so the parent's image has to show there.
// Switching the look off ends the transparency as well.
void TBnButton::SetHotTrack(bool Value) {
  TBnCustomButton::SetHotTrack(Value);
  SetTransparent(Value);
}

void TBnButton::SetDefault(bool Value) {
  if (FDefault == Value) return;
  FDefault = Value;
  // Every button of the form works out again which one is drawn as the default.
  if (HandleAllocated())
    if (TCustomForm* f = GetParentForm())
      f->Perform(CM_FOCUSCHANGED, 0, reinterpret_cast<LPARAM>(f->ActiveControl()));
  Invalidate();
}

void TBnButton::CreateWnd() {
  TBnCustomButton::CreateWnd();
  // Without a window handle SetDefault notifies nobody, so the active state gets its starting
  // value here.
  FActive = FDefault;
}

// Outside a group the button cannot be put down. Inside one, a button that is down refuses to come
// up unless FAllowAllUp is set; it comes up when another one goes down. Example: A is down and
// B.SetDown(true) is called. B stores its state and broadcasts, and A, finding both down, raises
// itself in WndProc.
void TBnButton::SetDown(bool Value) {
  if (FGroupIndex == 0) Value = false;
  if (Value == FDown) return;
  if (FDown && !Value && !FAllowAllUp) return;
  FDown = Value;
  FState = Value ? 3 : 0;
  Invalidate();
  if (Value) BroadcastGroup();
}

// The broadcast gives the other members of the new group this button's FAllowAllUp and, if this
// button is down, raises the one that was down there.
void TBnButton::SetGroupIndex(int Value) {
  FGroupIndex = Value;
  BroadcastGroup();
}

void TBnButton::SetAllowAllUp(bool Value) {
  FAllowAllUp = Value;
  BroadcastGroup();
}

// Goes to every control of the parent, this button included; the receiver discards messages from
// itself and from other groups. LParam carries the sender, which the receiver casts to TBnButton,
// so the message must come from a button of that class.
void TBnButton::BroadcastGroup() {
  TWinControl* parent = Parent();
  if (!parent) return;
  for (int i = 0; i < parent->ControlCount(); ++i)
    parent->Controls(i)->Perform(BN_GROUPCHANGED, static_cast<WPARAM>(FGroupIndex),
                                 reinterpret_cast<LPARAM>(this));
}

// A grouped button changes its state before Click, so the handler sees the new Down. FClicking
// lets PaintClassic keep the frame of the active button while the handler runs, even if a dialog
// has taken the focus. It is cleared on an exception too, as the frame would otherwise remain.
void TBnButton::Activate() {
  if (FGroupIndex != 0)
    SetDown(!FDown);
  else
    UpdateDisplay();
  FClicking = true;
  try {
    Click();
  } catch (...) {
    FClicking = false;
    throw;
  }
  FClicking = false;
}

void TBnButton::Click() {
  // Comes before the inherited call, so a click handler can still change the form's result.
  if (TCustomForm* f = GetParentForm()) f->SetModalResult(FModalResult);
  TBnCustomButton::Click();
}

void TBnButton::WndProc(TMessage& M) {
  switch (M.Msg) {
    case BN_GROUPCHANGED: {
      auto* sender = reinterpret_cast<TBnButton*>(M.LParam);
      // FDown is cleared directly, since SetDown would refuse this without FAllowAllUp. Index 0
      // means no group, so two buttons with 0 leave each other alone.
      if (sender != this && static_cast<int>(M.WParam) == FGroupIndex && FGroupIndex != 0) {
        if (FDown && sender->FDown) {
          FDown = false;
          FState = 0;
          Invalidate();
        }
        FAllowAllUp = sender->FAllowAllUp;
      }
      return;
    }
    case CM_DIALOGKEY: {
      // The set intersection keeps the three modifier keys and drops other flags, such as pressed
      // mouse buttons.
      const TShiftState shift = KeyDataToShiftState(M.LParam) * TShiftState{ssShift, ssAlt, ssCtrl};
      const bool enter = M.WParam == VK_RETURN && FActive, esc = M.WParam == VK_ESCAPE && FCancel;
      if ((enter || esc) && shift.Empty() && CanFocus()) {
        // TBnMenuButton::Click reads this flag: with DropDownOnEnter false, the key makes an
        // ordinary click instead of opening the menu. It is reset on both ways out, so later
        // clicks are not affected.
        FPlainClick = !DropDownOnEnter();
        try {
          Click();
        } catch (...) {
          FPlainClick = false;
          throw;
        }
        FPlainClick = false;
        M.Result = 1;
        return;
      }
      M.Result = 0;
      return;
    }
    case CM_DIALOGCHAR:
      if (IsAccelerator(static_cast<char>(M.WParam), Caption()) && CanFocus()) {
        Click();
        M.Result = 1;
      } else {
        M.Result = 0;
      }
      return;
    case CM_FOCUSCHANGED: {
      auto* focused = reinterpret_cast<TWinControl*>(M.LParam);
      const bool button = focused && (focused->InheritsFrom(TBnButton::StaticClass()) ||
                                      focused->InheritsFrom(TButton::StaticClass()));
      // While a button has the focus, that button is the active one and answers Enter. With the
      // focus in an edit box, for example, the role goes back to the button whose FDefault is set.
      const bool active = button ? focused == this : FDefault;
      if (active != FActive) {
        FActive = active;
        Invalidate();
      }
      return;
    }
    case WM_KEYDOWN:
      // Bit 29 of LParam is set while Alt is held. The flag records that the space bar went down
      // here, so a key pressed elsewhere and released here makes no click.
      if (M.WParam == VK_SPACE && (M.LParam & (1 << 29)) == 0) FKeyToggle = true;
      break;
    case WM_KEYUP:
      if (M.WParam == VK_SPACE) {
        // The flag is cleared and the inherited call draws the button up before Activate, whose
        // handler may move the focus or open a dialog.
        const bool toggle = FKeyToggle;
        FKeyToggle = false;
        TBnCustomButton::WndProc(M);
        if (toggle) Activate();
        return;
      }
      break;
    case WM_KILLFOCUS:
      FKeyToggle = false;
      break;
  }
  TBnCustomButton::WndProc(M);
}

// The subclasses start from this rectangle and take off the room for a glyph and an arrow. A 75 x
// 25 button gives (5, 5, 70, 20); in the classic look, pressed, it is (6, 6, 71, 21).
RECT TBnButton::CaptionRect() {
  RECT r = Inset(ClientRect(), 5);
  if (!ThemedLook() && !HotTrack() && LooksPressed()) OffsetRect(&r, 1, 1);
  return r;
}

void TBnButton::PaintCaption() {
  UINT flags = DT_WORDBREAK | DT_EXPANDTABS;
  TAlignment a = FAlignment;
  if (RightToLeftReading() && a != taCenter)
    a = a == taLeftJustify ? taRightJustify : taLeftJustify;
  flags |= a == taRightJustify ? DT_RIGHT : a == taCenter ? DT_CENTER : DT_LEFT;
  DrawCaption(Canvas(), CaptionRect(), flags);
}

void TBnButton::MakeDownPattern(TBitmap* Bitmap) {
  Bitmap->SetPixelFormat(pf24bit);
  Bitmap->SetSize(8, 8);
  // The dots must stand out from the face, so they turn grey when Color is silver. Both sides are
  // resolved with ColorToRGB because Color may be a system colour. The loop gives the dots to the
  // pixels whose x and y are both even or both odd, a checkerboard.
  const TColor dots = ColorToRGB(Color()) == ColorToRGB(clSilver) ? clGray : clSilver;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      Bitmap->Canvas()->SetPixels(x, y, (x % 2) == (y % 2) ? dots : Color());
}

// The hot-track look: a thin outer edge, a frame with cut corners, a gradient face and, under
// the mouse or on the active button, a coloured ring.
RECT TBnButton::PaintHotTrack(RECT R) {
  TCanvas* c = Canvas();
  c->Pen()->SetWidth(1);
  c->Pen()->SetStyle(psSolid);
  // The four lines stop short of the corners, so the corner pixels stay as they were. For (1, 1,
  // 74, 24) the top line covers x = 2 to 72.
  auto cutFrame = [&](const RECT& r, TColor Color) {
    c->Pen()->SetColor(Color);
    Line(c, r.left, r.top + 1, r.left, r.bottom - 1);
    Line(c, r.left + 1, r.top, r.right - 1, r.top);
    Line(c, r.right - 1, r.top + 1, r.right - 1, r.bottom - 1);
    Line(c, r.left + 1, r.bottom - 1, r.right - 1, r.bottom - 1);
  };
  if (!Enabled()) {
    R = Inset(R, 1);
    cutFrame(R, ColorToRGB(Color()) == ColorToRGB(clBtnFace) ? ShadeUp(clBtnShadow, 30)
                                                             : ShadeDown(Color(), 80));
    R = Inset(R, 1);
    c->Brush()->SetColor(Color());
    c->FillRect(R);
    return R;
  }
  // The outer edge is dark above and on the left and light below and on the right. At each corner
  // three pixels stay unpainted, which rounds the shape.
  const TColor dark = ShadeDown(clBtnFace, 20), light = ShadeUp(clBtnFace, 20);
  c->Pen()->SetColor(dark);
  Line(c, R.left, R.top + 2, R.left, R.bottom - 2);
  Line(c, R.left + 2, R.top, R.right - 2, R.top);
  c->Pen()->SetColor(light);
  Line(c, R.right - 1, R.top + 2, R.right - 1, R.bottom - 2);
  Line(c, R.left + 2, R.bottom - 1, R.right - 2, R.bottom - 1);
  c->SetPixels(R.left + 1, R.top + 1, dark);
  c->SetPixels(R.right - 2, R.top + 1, dark);
  c->SetPixels(R.left + 1, R.bottom - 2, dark);
  c->SetPixels(R.right - 2, R.bottom - 2, light);
  R = Inset(R, 1);
  cutFrame(R, FFrameColor);
  R = Inset(R, 1);
  if (LooksPressed()) {
    c->Brush()->SetColor(ShadeDown(Color(), 10));
    c->FillRect(R);
  } else {
    c->Pen()->SetColor(ShadeDown(Color(), 20));
    Line(c, R.left, R.bottom - 2, R.right, R.bottom - 2);
    c->Pen()->SetColor(ShadeDown(Color(), 30));
    Line(c, R.left, R.bottom - 1, R.right, R.bottom - 1);
    // Ends two rows above the bottom, where the two darker lines have just been drawn.
    DrawRamp(c, RECT{R.left, R.top, R.right, R.bottom - 2}, 2, 1, ShadeDown(Color(), 10),
             ShadeUp(Color(), 30));
  }
  // The ring under the mouse goes before the ring of the active button, and a grouped button does
  // not get the latter.
  if (FMouseOver) {
    TColor c1, c2;
    if (HotTrackColorType() == htctActual) {
      c1 = HotTrackColor();
      c2 = MixColors(clWhite, HotTrackColor(), 190);
    } else {
      c2 = OppositeHue(HotTrackColor(), 180);
      c1 = ShadeDown(c2, 30);
    }
    DrawHotRing(c, R, 2, c1, c2);
  } else if (FGroupIndex == 0 && (FActive || Focused())) {
    const TColor back = ShadeUp(Color(), 30);
    // A highlight colour close to the button face would give a ring that can hardly be seen, so it
    // is darkened.
    const TColor fore = ColorsNear(HighlightColor(), clBtnFace) ? ShadeDown(HighlightColor(), 30)
                                                                : HighlightColor();
    DrawHotRing(c, R, 2, MixColors(fore, back, 160), MixColors(fore, back, 60));
  }
  return R;
}

// The classic look: a frame on the active button, then 3-D borders by group and colour.
RECT TBnButton::PaintClassic(RECT R) {
  TCanvas* c = Canvas();
  c->Pen()->SetWidth(1);
  c->Pen()->SetStyle(psSolid);
  // The frame disappears while the button is held down and returns while its click handler runs.
  // It takes one pixel on each side, so the 3-D borders move inwards.
  if (FGroupIndex == 0 && (((FActive || Focused()) && !FShownDown) || FClicking)) {
    c->Brush()->SetColor(clWindowFrame);
    c->FrameRect(R);
    R = Inset(R, 1);
  }
  // Resolved colours are compared, so a Color with the same RGB value as clBtnFace also gets the
  // standard edges.
  const bool face = ColorToRGB(Color()) == ColorToRGB(clBtnFace);
  if (face) {
    if (FGroupIndex != 0)
      R = DrawFrameStyle(c, R, LooksPressed() ? 4 : 7);
    else
      R = DrawButtonEdges(c, R, FShownDown);
  } else if (FGroupIndex == 0) {
    R = DrawTintedButtonEdges(c, R, Color(), FShownDown);
  } else {
    R = LooksPressed() ? DrawTintedFrameStyle(c, R, Color(), 4)
                       : DrawTintedButtonEdges(c, R, Color(), false);
  }
  // The face is the background in Color (the parent's image for a transparent button).
  if (!Transparent()) {
    c->Brush()->SetColor(Color());
    c->FillRect(R);
  }
  return R;
}

// The order of the layers matters: face, down pattern, caption with glyph, and the dotted focus
// frame on top. The painter of each look returns the area inside its borders, which is the area
// the down pattern fills.
void TBnButton::Paint() {
  const RECT client = ClientRect();
  const bool themed = ThemedLook(), hot = !themed && HotTrack();
  RECT focus = Inset(client, themed || hot ? 3 : 4);
  if (FGroupIndex != 0 && LooksPressed()) OffsetRect(&focus, 1, 1);
  RECT face = client;
  if (themed) {
    // The order of the tests sets the priority: disabled before pressed, pressed before hot. The
    // look of the default button comes last and is not used in a group.
    int state = tbPushButtonNormal;
    if (!Enabled())
      state = tbPushButtonDisabled;
    else if (LooksPressed())
      state = tbPushButtonPressed;
    else if (FMouseOver)
      state = tbPushButtonHot;
    else if (FGroupIndex != 0 || !(FActive || Focused()))
      state = tbPushButtonNormal;
    else
      state = tbPushButtonDefaulted;
    TThemeServices* themes = ThemeServicesInstance();
    const TThemedElementDetails details = themes->ButtonDetails(state);
    // A themed part can have see-through corners, so the parent's background is laid under it
    // first.
    themes->PaintParentPart(Handle(), Canvas()->Handle(), &details, true, nullptr);
    themes->PaintPart(Canvas()->Handle(), details, client);
    face = Inset(client, 2);
  } else if (hot) {
    face = PaintHotTrack(client);
  } else {
    face = PaintClassic(client);
  }
  if (FGroupIndex != 0 && FDown && FShowDownPattern) {
    TBitmap pattern;
    MakeDownPattern(&pattern);
    Canvas()->Brush()->SetBitmap(&pattern);
    Canvas()->FillRect(face);
    // The brush has to let go of the pattern before the local bitmap is destroyed at the end of
    // this block.
    Canvas()->Brush()->SetBitmap(nullptr);
  }
  Canvas()->Font()->Assign(Font());
  Canvas()->Brush()->SetColor(Color());
  PaintCaption();
  if (Focused() && FShowFocusRect) DrawDottedFrame(Canvas(), focus);
}

// ---- TBnBitBtn ----
TBnBitBtn::TBnBitBtn(TComponent* AOwner)
    : TBnButton(AOwner),
      FGlyph(std::make_unique<TBitmap>()),
      FImageChangeLink(std::make_unique<TChangeLink>()) {
  FGlyph->OnChange = [this](TObject*) { GlyphChanged(); };
  // Update paints at once instead of waiting for the next paint message; without a window there is
  // nothing to paint.
  FImageChangeLink->OnChange = [this](TObject*) {
    if (HandleAllocated()) {
      Invalidate();
      Update();
    }
  };
}

// FGlyph is destroyed after this body. Clearing the handler keeps a late change notice from
// calling into a button that is already partly gone.
TBnBitBtn::~TBnBitBtn() { FGlyph->OnChange = nullptr; }

void TBnBitBtn::Publish(TPublisher<TBnBitBtn>& P) {
  P.Redeclare("Caption").Stored(&TBnBitBtn::IsCaptionStored);
  P.Redeclare("Cancel").Stored(&TBnBitBtn::IsCustom);
  P.Redeclare("Default").Stored(&TBnBitBtn::IsCustom);
  P.Redeclare("ModalResult").Stored(&TBnBitBtn::IsCustom);
  P.Prop("Glyph", &TBnBitBtn::Glyph, &TBnBitBtn::SetGlyph).Stored(&TBnBitBtn::IsCustom);
  P.Prop("Kind", &TBnBitBtn::Kind, &TBnBitBtn::SetKind).Default(bkCustom);
  P.Prop("Layout", &TBnBitBtn::Layout, &TBnBitBtn::SetLayout).Default(blGlyphLeft);
  P.Prop("Margin", &TBnBitBtn::Margin, &TBnBitBtn::SetMargin).Default(2);
  P.Prop("NumGlyphs", &TBnBitBtn::NumGlyphs, &TBnBitBtn::SetNumGlyphs)
      .Type("TNumGlyphs")
      .Default(1)
      .Stored(&TBnBitBtn::IsCustom);
  P.Prop("Spacing", &TBnBitBtn::Spacing, &TBnBitBtn::SetSpacing).Default(4);
  P.Prop("Images", &TBnBitBtn::Images, &TBnBitBtn::SetImages);
  P.Prop("ImageIndex", &TBnBitBtn::ImageIndex, &TBnBitBtn::SetImageIndex)
      .Type("TImageIndex")
      .Default(-1);
  P.Prop("DisabledIndex", &TBnBitBtn::DisabledIndex, &TBnBitBtn::SetDisabledIndex)
      .Type("TImageIndex")
      .Default(-1);
}

// The kind is used as an index without a check, here and in the two functions that follow, so the
// entries must keep the order of TBitBtnKind, with bkCustom first.
const char* TBnBitBtn::KindCaption(TBitBtnKind Kind) {
  static const char* const captions[] = {"",       "OK",    "Cancel", "&Help",   "&Yes", "&No",
                                         "&Close", "Abort", "&Retry", "&Ignore", "&All"};
  return captions[Kind];
}

// Help and Close yield mrNone, so a click on them does not give the form a closing result.
TModalResult TBnBitBtn::KindModalResult(TBitBtnKind Kind) {
  static const TModalResult results[] = {mrNone, mrOk,    mrCancel, mrNone,   mrYes, mrNo,
                                         mrNone, mrAbort, mrRetry,  mrIgnore, mrAll};
  return results[Kind];
}

const char* TBnBitBtn::KindGlyphName(TBitBtnKind Kind) {
  static const char* const names[] = {"",
                                      "BNCOMMON_OK",
                                      "BNCOMMON_CANCEL",
                                      "BNCOMMON_HELP",
                                      "BNCOMMON_YES",
                                      "BNCOMMON_NO",
                                      "BNCOMMON_CLOSE",
                                      "BNCOMMON_ABORT",
                                      "BNCOMMON_RETRY",
                                      "BNCOMMON_IGNORE",
                                      "BNCOMMON_ALL"};
  return names[Kind];
}

// Compares the text, not the pointers. A bkOK button with the caption "OK" therefore does not
// store it.
bool TBnBitBtn::IsCaptionStored() const { return Caption() != KindCaption(Kind()); }

void TBnBitBtn::GlyphChanged() {
  const int w = FGlyph->Width(), h = FGlyph->Height();
  // Takes the cells to be square: 32 x 16 gives 2, 64 x 16 gives 4, and 80 x 16 would give 5 and
  // falls back to 1. If the width is no multiple of the height the old count stays. Testing h
  // first avoids a division by zero.
  if (h != 0 && w % h == 0) FNumGlyphs = w / h < 5 ? w / h : 1;
  Invalidate();
}

void TBnBitBtn::SetGlyph(TBitmap* Value) {
  FGlyph->Assign(Value);
  // From now on Kind() reports bkCustom, until SetKind clears the flag.
  FGlyphModified = true;
  Invalidate();
}

// Reading the kind may change it. A standard kind holds as long as Default, Cancel, ModalResult
// and the glyph are what SetKind made them; the first call after a difference turns FKind into
// bkCustom for good. Example: a bkOK button whose ModalResult is then set to mrNone reads as
// bkCustom. The caption takes no part in the test.
TBitBtnKind TBnBitBtn::Kind() const {
  if (FKind != bkCustom) {
    const bool isDefault = FKind == bkOK || FKind == bkYes,
               isCancel = FKind == bkCancel || FKind == bkNo;
    if (Default() != isDefault || Cancel() != isCancel || ModalResult() != KindModalResult(FKind) ||
        FGlyphModified)
      FKind = bkCustom;
  }
  return FKind;
}

void TBnBitBtn::SetKind(TBitBtnKind Value) {
  if (Value == bkCustom) {
    FKind = Value;
    Invalidate();
    return;
  }
  // Fetched before anything is changed, so an exception leaves the button as it was.
  TBitmap* glyph = BnKindGlyph(KindGlyphName(Value));  // raises for a missing resource
  SetDefault(Value == bkOK || Value == bkYes);
  SetCancel(Value == bkCancel || Value == bkNo);
  // While a form is loading, a caption already present is kept; at other times the caption of the
  // kind replaces it.
  const bool loading = ComponentState().Contains(csLoading);
  if ((!loading || Caption().empty()) && *KindCaption(Value)) SetCaption(KindCaption(Value));
  SetModalResult(KindModalResult(Value));
  FGlyph->Assign(glyph);
  // Set after Assign, whose change notice runs GlyphChanged and may alter the count. Clearing
  // FGlyphModified and storing FKind at the end makes the next Kind() find everything in
  // agreement.
  FNumGlyphs = 2;
  FGlyphModified = false;
  FKind = Value;
  Invalidate();
}

void TBnBitBtn::SetLayout(TButtonLayout Value) { Change(this, FLayout, Value); }
void TBnBitBtn::SetMargin(int Value) {
  // -1 means that no margin is fixed. Smaller values are ignored, while SetNumGlyphs pulls a bad
  // value to 1 or 4.
  if (Value >= -1) Change(this, FMargin, Value);
}
void TBnBitBtn::SetNumGlyphs(int Value) { Change(this, FNumGlyphs, std::clamp(Value, 1, 4)); }
void TBnBitBtn::SetSpacing(int Value) { Change(this, FSpacing, Value); }
void TBnBitBtn::SetImageIndex(int Value) { Change(this, FImageIndex, Value); }
void TBnBitBtn::SetDisabledIndex(int Value) { Change(this, FDisabledIndex, Value); }

// Two ties bind the button to a list: the change link, which brings repaints, and the free
// notification, through which Notification drops the pointer when the list goes away. Both are
// undone on the old list before the pointer is replaced.
void TBnBitBtn::SetImages(TImageList* Value) {
  if (FImages == Value) return;
  if (FImages) {
    FImages->UnRegisterChanges(FImageChangeLink.get());
    FImages->RemoveFreeNotification(this);
  }
  FImages = Value;
  if (FImages) {
    FImages->RegisterChanges(FImageChangeLink.get());
    FImages->FreeNotification(this);
  }
  Invalidate();
}

void TBnBitBtn::Notification(TComponent* AComponent, TOperation Operation) {
  TBnButton::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FImages) {
    FImages = nullptr;
    Invalidate();
  }
}

void TBnBitBtn::ActionChange(TAction* Sender, bool CheckDefaults) {
  TBnButton::ActionChange(Sender, CheckDefaults);
  // An action without an image changes nothing. With CheckDefaults, an index the button already
  // has is kept.
  if (Sender && Sender->ImageIndex() != -1 && (!CheckDefaults || FImageIndex == -1))
    SetImageIndex(Sender->ImageIndex());
}

SIZE TBnBitBtn::GlyphSize() {
  if (HasImage()) return SIZE{FImages->Width(), FImages->Height()};
  // GlyphChanged can set the count to 0 for a glyph without width, hence the max. A 32 x 16 glyph
  // with two cells gives 16 x 16.
  return SIZE{FGlyph->Width() / std::max(FNumGlyphs, 1), FGlyph->Height()};
}

// Must measure with the same flags as DrawCaption; otherwise the glyph would be placed for another
// text height than the one drawn.
int TBnBitBtn::TextHeight(const RECT& R) {
  Canvas()->Font()->Assign(Font());
  TFontScope font(Canvas());
  RECT m = R;
  const std::string text = Caption();
  DrawText(font.DC(), text.c_str(), static_cast<int>(text.size()), &m,
           DT_CALCRECT | DT_CENTER | DT_WORDBREAK | DT_EXPANDTABS);
  return m.bottom - m.top;
}

namespace {
// Moves the side of R where the glyph sits by the room it takes: Across for a glyph left or
// right of the caption, Down for one above or below it.
void MakeRoom(RECT& R, TButtonLayout Layout, int Across, int Down) {
  switch (Layout) {
    case blGlyphLeft:
      R.left += Across;
      break;
    case blGlyphRight:
      R.right -= Across;
      break;
    case blGlyphTop:
      R.top += Down;
      break;
    case blGlyphBottom:
      R.bottom -= Down;
      break;
  }
}
}  // namespace

RECT TBnBitBtn::CaptionRect() {
  RECT r = TBnButton::CaptionRect();
  if (!HasGlyphOrImage()) return r;
  const SIZE g = GlyphSize();
  // Example with a 16-pixel glyph on the left, margin 2 and spacing 4: the left edge moves from 5
  // to 5 + 2 + 16 + 4 = 27. Without a margin it becomes 5 - 1 + 16 + 4 = 24.
  if (FMargin >= 0) {
    MakeRoom(r, FLayout, FMargin + g.cx + FSpacing, FMargin + g.cy + FSpacing);
  } else if (FLayout == blGlyphLeft || FLayout == blGlyphRight) {
    MakeRoom(r, FLayout, -1 + g.cx + FSpacing, 0);
  } else {
    const int t = TextHeight(r);
    // Glyph, spacing and text are centred as one block. With a height of 60, a glyph of 16, a text
    // of 13 and a spacing of 4, d is (60 - 33) / 2 = 13; under a glyph at the top the caption then
    // starts at 5 + 13 + 16 = 34.
    const int d = (Height() - g.cy - t - FSpacing) / 2;
    r.top = FLayout == blGlyphTop ? r.top + d + g.cy : r.top + d;
    r.bottom = r.top + t;
  }
  return r;
}

// Starts from the rectangle of TBnButton, because this class's own CaptionRect has already given
// up the room of the glyph. The layout fixes the position in one direction, the other is centred,
// and the size comes from GlyphSize.
RECT TBnBitBtn::GlyphRect() {
  RECT r = TBnButton::CaptionRect();
  const bool themed = ThemedLook();
  // Takes one pixel off before the layout, and the end of the method adds the final shift. For a
  // pressed button with its glyph on the left, the themed look gets -1 and +2, one pixel to the
  // right. In the classic look the base rectangle's own +1 remains after -1 and +1. In the
  // hot-track look -1 and +1 cancel out.
  if (FShownDown) OffsetRect(&r, -1, themed ? 0 : -1);
  const SIZE g = GlyphSize();
  if (FMargin >= 0) {
    switch (FLayout) {
      case blGlyphLeft:
        r.left += FMargin;
        break;
      case blGlyphRight:
        r.left = r.right - FMargin - g.cx;
        break;
      case blGlyphTop:
        r.top += FMargin;
        break;
      case blGlyphBottom:
        r.top = r.bottom - FMargin - g.cy;
        break;
    }
  } else if (FLayout != blGlyphLeft) {
    const int t = FLayout == blGlyphRight ? 0 : TextHeight(r);
    const int d = (Height() - g.cy - t - FSpacing) / 2;
    switch (FLayout) {
      case blGlyphRight:
        r.left = r.right - g.cx;
        break;
      case blGlyphTop:
        r.top = d;
        break;
      case blGlyphBottom:
        r.top += d + t;
        break;
      default:
        break;
    }
  }
  // The + 1 rounds up. In a 25-pixel button 15 rows meet a 16-row glyph: (15 - 16 + 1) / 2 = 0, so
  // the glyph covers rows 5 to 20.
  if (FLayout == blGlyphLeft || FLayout == blGlyphRight)
    r.top += (r.bottom - r.top - g.cy + 1) / 2;
  else
    r.left += (r.right - r.left - g.cx + 1) / 2;
  r.right = r.left + g.cx;
  r.bottom = r.top + g.cy;
  if (FShownDown) OffsetRect(&r, themed ? 2 : 1, themed ? 0 : 1);
  return r;
}

void TBnBitBtn::PaintCaption() {
  TBnButton::PaintCaption();
  const RECT r = GlyphRect();
  // A standard kind shows its glyph even if Images is set; the image list serves custom buttons.
  if (Kind() != bkCustom || !HasImage()) {
    if (!FGlyph->Empty()) DrawGlyph(Canvas(), r);
  } else {
    DrawImage(Canvas(), r);
  }
}

void TBnBitBtn::DrawGlyph(TCanvas* ACanvas, const RECT& R) {
  const int w = R.right - R.left, h = R.bottom - R.top;
  if (w <= 0 || h <= 0) return;
  // The glyph is keyed onto a copy of what lies under it, which then goes back in one piece.
  TBitmap temp;
  temp.SetPixelFormat(pf32bit);
  temp.SetSize(w, h);
  BitBlt(temp.Canvas()->Handle(), 0, 0, w, h, ACanvas->Handle(), R.left, R.top, SRCCOPY);
  const int cellWidth = FGlyph->Width() / std::max(FNumGlyphs, 1);
  // Cell 1 holds the disabled picture. A glyph with a single cell looks the same in both states.
  // For a disabled 32 x 16 glyph with two cells the source is (16, 0, 32, 16).
  const int cell = FNumGlyphs >= 2 && !Enabled() ? 1 : 0;
  DrawKeyedBitmap(temp.Canvas(), FGlyph.get(), RECT{0, 0, w, h}, FGlyph->TransparentColor(),
                  RECT{cell * cellWidth, 0, cell * cellWidth + cellWidth, FGlyph->Height()});
  ACanvas->Draw(R.left, R.top, &temp);
}

void TBnBitBtn::DrawImage(TCanvas* ACanvas, const RECT& R) {
  if (!FImages) return;
  // Without a separate picture for the disabled state, the image list is told whether the button
  // is enabled and takes care of the look. With one, that picture is drawn as an enabled image.
  if (FDisabledIndex == -1) {
    if (FImageIndex != -1) FImages->Draw(ACanvas, R.left, R.top, FImageIndex, Enabled());
    return;
  }
  const int index = Enabled() ? FImageIndex : FDisabledIndex;
  if (index != -1) FImages->Draw(ACanvas, R.left, R.top, index, true);
}

// ---- TBnMenuButton ----
TBnMenuButton::TBnMenuButton(TComponent* AOwner) : TBnBitBtn(AOwner) {
  // A quick second click has to arrive as an ordinary press, because MouseDown decides whether the
  // menu opens.
  ControlStyle() -= csDoubleClicks;
  SetDragMode(dmManual);
  FWidth = 110;
}

void TBnMenuButton::Publish(TPublisher<TBnMenuButton>& P) {
  P.Prop("DropDownMenu", &TBnMenuButton::DropDownMenu, &TBnMenuButton::SetDropDownMenu);
  P.Prop("ShowArrow", &TBnMenuButton::ShowArrow, &TBnMenuButton::SetShowArrow).Default(true);
  P.Event("OnDropDown", &TBnMenuButton::OnDropDown).Type("TNotifyEvent");
}

// The free notification makes sure that Notification clears the pointer when the menu is destroyed
// first.
void TBnMenuButton::SetDropDownMenu(TPopupMenu* Value) {
  if (FDropDownMenu == Value) return;
  if (FDropDownMenu) FDropDownMenu->RemoveFreeNotification(this);
  FDropDownMenu = Value;
  if (FDropDownMenu) FDropDownMenu->FreeNotification(this);
}

void TBnMenuButton::SetShowArrow(bool Value) { Change(this, FShowArrow, Value); }

void TBnMenuButton::Notification(TComponent* AComponent, TOperation Operation) {
  TBnBitBtn::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FDropDownMenu) FDropDownMenu = nullptr;
}

namespace {
// The width a menu of these top items needs: the widest caption in the menu font, plus room for
// check marks, arrows and the frame.
int MenuWidthEstimate(TMenuItem* Items) {
  NONCLIENTMETRICSA ncm;
  SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontIndirect(&ncm.lfMenuFont);
  HGDIOBJ old = SelectObject(dc, font);
  int widest = 0;
  for (int i = 0; i < Items->Count(); ++i) {
    const std::string& caption = Items->Items(i)->Caption();
    SIZE s{0, 0};
    GetTextExtentPoint32(dc, caption.c_str(), static_cast<int>(caption.size()), &s);
    widest = std::max(widest, static_cast<int>(s.cx));
  }
  // The old font goes back first, since a font still selected into a DC should not be deleted.
  SelectObject(dc, old);
  DeleteObject(font);
  DeleteDC(dc);
  // A widest caption of 100 pixels gives 156, an empty menu 56. The items of submenus are not
  // measured.
  return widest + 56;
}
}  // namespace

// MouseDown relies on this returning after the menu has closed: it reads the message time directly
// afterwards.
void TBnMenuButton::DropDown() {
  if (!FDropDownMenu) return;
  if (OnDropDown) OnDropDown(FDropDownMenu);
  if (!FDropDownMenu) return;  // the handler may have taken it away
  POINT p = ClientToScreen(RightToLeftReading() ? POINT{Width(), Height()} : POINT{0, Height()});
  // Example: a button at x = 1800, 110 wide, a limit of 1920 and an estimate of 156. The menu
  // would reach 1956, so p.x moves back by 156 - 110 = 46 to 1754, and the menu ends at 1910, the
  // button's right edge.
  const int estimate = MenuWidthEstimate(FDropDownMenu->Items());
  int limit = -1;
  TScreen* screen = Screen();
  for (int i = 0; i < screen->MonitorCount(); ++i) {
    // The monitor is found by its full area, but the limit comes from its work area, which leaves
    // out the taskbar.
    const RECT b = screen->Monitors(i)->BoundsRect();
    if (PtInRect(&b, p)) {
      limit = screen->Monitors(i)->WorkareaRect().right;
      break;
    }
  }
  if (limit < 0) {
    HWND parent = Parent() ? Parent()->Handle() : Handle();
    const RECT w = screen->MonitorFromWindow(parent)->WorkareaRect();
    limit = w.right - w.left;
  }
  // A menu that would run past the right edge lines its right edge up with the button's.
  if (limit < p.x + estimate) p.x -= estimate - Width();
  FDropDownMenu->SetPopupComponent(this);
  FDropDownMenu->Popup(p.x, p.y);
}

// A plain left press opens the menu. Other mouse buttons, presses with a modifier key and buttons
// without a menu or disabled take the ordinary path.
void TBnMenuButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button != mbLeft || !(Shift - TShiftState{ssLeft}).Empty() || !FDropDownMenu || !Enabled()) {
    TBnBitBtn::MouseDown(Button, Shift, X, Y);
    return;
  }
  TBnBitBtn::MouseDown(Button, Shift, X, Y);  // drawn pressed while the menu is open
  // Times are message times: the press is compared with the last input the menu's loop saw
  // before it closed, so a slow machine cannot stretch the gap between the two.
  if (FDropTime != 0 && static_cast<DWORD>(GetMessageTime()) < FDropTime + 100) {
    // The click that closed the menu does not open it again.
    FDropTime = 0;
    FSkipNextClick = true;
  } else {
    DropDown();
    FSkipNextClick = true;
    FDropTime = static_cast<DWORD>(GetMessageTime());
  }
  // The press ends as a release at the same point would end it; its click is swallowed. A
  // button that could not take the press produces no click to swallow.
  if (FDragging)
    MouseUp(mbLeft, Shift, X, Y);
  else
    FSkipNextClick = false;
}

// The click that MouseUp produces at the end of a menu press is dropped. Without a menu, or with
// FPlainClick set by a dialog key, the click is an ordinary one. Otherwise a press at (0, 0) is
// simulated, which leads through MouseDown to DropDown.
void TBnMenuButton::Click() {
  if (FSkipNextClick) {
    FSkipNextClick = false;
    return;
  }
  if (!FDropDownMenu || FPlainClick) {
    TBnBitBtn::Click();
    return;
  }
  // Enter, Space or a program's click: a press of the left button drops the menu.
  Perform(WM_LBUTTONDOWN, MK_LBUTTON, 0);
}

void TBnMenuButton::KeyDown(WORD& Key, TShiftState Shift) {
  if (Key == VK_F4 && FDropDownMenu) {
    // Nothing clicks after the menu closes, so no click is to be swallowed.
    DropDown();
    // Marks the key as used, so that it is not handled further.
    Key = 0;
    return;
  }
  TBnBitBtn::KeyDown(Key, Shift);
}

void TBnMenuButton::WndProc(TMessage& M) {
  // A request for leave tracking ends with the WM_MOUSELEAVE it produces, so it is made again on
  // the first move after that. The flag saves a request on the moves in between.
  if (M.Msg == WM_MOUSEMOVE && !FTrackingLeave && HandleAllocated()) {
    TRACKMOUSEEVENT tme;
    tme.dwFlags = TME_LEAVE;
    tme.hwndTrack = Handle();
    TrackMouseEvent(&tme);
    FTrackingLeave = true;
  } else if (M.Msg == WM_MOUSELEAVE) {
    // The window's leave handling sends the mouse-leave message, which ends the hot look.
    FTrackingLeave = false;
  }
  TBnBitBtn::WndProc(M);
}

RECT TBnMenuButton::CaptionRect() {
  RECT r = TBnBitBtn::CaptionRect();
  // The arrow sits at the end of the reading direction. In a button 110 wide without a glyph the
  // caption ends at 110 - 5 - 14 = 91, left of the arrow, which covers 95 to 101.
  if (FShowArrow) {
    if (RightToLeftReading())
      r.left += 14;
    else
      r.right -= 14;
  }
  return r;
}

RECT TBnMenuButton::GlyphRect() {
  RECT r = TBnBitBtn::GlyphRect();
  if (FShowArrow) {
    // A glyph on the right has to clear the whole arrow area and one on the left none of it. A
    // glyph above or below moves by half, to stay centred over the narrowed caption.
    const int dx = Layout() == blGlyphRight ? 14 : Layout() == blGlyphLeft ? 0 : 7;
    OffsetRect(&r, -dx, 0);
  }
  return r;
}

void TBnMenuButton::Paint() {
  TBnBitBtn::Paint();
  if (!FShowArrow) return;
  const RECT client = ClientRect();
  int x = RightToLeftReading() ? 8 : client.right - 12;
  // (x, y) is the tip of a triangle pointing down, with its base three pixels higher. In a 110 x
  // 25 button the tip is at (98, 14) and the base at y = 11; pressed, it moves one pixel right and
  // down.
  int y = client.bottom / 2 + 2;
  if (FShownDown) {
    x += 1;
    y = client.bottom / 2 + 3;
  }
  TCanvas* c = Canvas();
  const TColor color = Enabled() ? clWindowText : clBtnShadow;
  c->Pen()->SetColor(color);
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(color);
  c->Polygon({POINT{x, y}, POINT{x - 3, y - 3}, POINT{x + 3, y - 3}});
}

// ---- Glyphs of the standard kinds ----
namespace {

// Draws the picture of a kind in a 16 x 16 cell at (X, Y); Over draws every stroke in one
// colour (the disabled cell), clNone in the picture's own colours.
void PaintKindPicture(TCanvas* C, TBitBtnKind Kind, int X, int Y, TColor Over) {
  // Strokes and fills take their colour through these two helpers, so that Over can replace the
  // colours of a picture in one place.
  auto pen = [&](TColor Own, int Width) {
    C->Pen()->SetStyle(psSolid);
    C->Pen()->SetColor(Over == clNone ? Own : Over);
    C->Pen()->SetWidth(Width);
  };
  auto fill = [&](TColor Own) {
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(Over == clNone ? Own : Over);
  };
  // Dx moves the tick sideways: bkAll draws two of them, at -2 and 3, the second in a darker
  // green.
  auto check = [&](int Dx, TColor Own) {
    pen(Own, 3);
    C->Polyline({POINT{X + 2 + Dx, Y + 8}, POINT{X + 5 + Dx, Y + 11}, POINT{X + 12 + Dx, Y + 4}});
  };
  switch (Kind) {
    case bkOK:
    case bkYes:
      check(0, clGreen);
      break;
    case bkAll:
      check(-2, clGreen);
      check(3, TColor(RGB(0, 96, 0)));
      break;
    case bkCancel:
      pen(clRed, 3);
      Line(C, X + 4, Y + 4, X + 12, Y + 12);
      Line(C, X + 11, Y + 4, X + 3, Y + 12);
      break;
    case bkNo:
      pen(clRed, 2);
      C->Brush()->SetStyle(bsClear);
      C->Ellipse(X + 2, Y + 2, X + 14, Y + 14);
      Line(C, X + 4, Y + 12, X + 12, Y + 4);
      break;
    case bkHelp:
      C->Brush()->SetStyle(bsClear);
      C->Font()->SetName("Arial");
      C->Font()->SetHeight(-15);
      C->Font()->SetStyle(TFontStyles{fsBold});
      C->Font()->SetColor(Over == clNone ? clNavy : Over);
      C->TextOut(X + 4, Y, "?");
      break;
    case bkClose:
      fill(clTeal);
      pen(clBlack, 1);
      C->Rectangle(X + 4, Y + 1, X + 12, Y + 15);
      fill(clYellow);
      pen(clYellow, 1);
      C->Rectangle(X + 9, Y + 8, X + 11, Y + 10);
      break;
    case bkAbort:
      fill(clRed);
      pen(clMaroon, 1);
      C->Ellipse(X + 1, Y + 1, X + 15, Y + 15);
      fill(clWhite);
      pen(clWhite, 1);
      C->Rectangle(X + 4, Y + 7, X + 12, Y + 9);
      break;
    case bkRetry:
      pen(clNavy, 2);
      C->Brush()->SetStyle(bsClear);
      C->Arc(X + 2, Y + 2, X + 14, Y + 14, X + 8, Y + 2, X + 14, Y + 8);
      fill(clNavy);
      pen(clNavy, 1);
      C->Polygon({POINT{X + 8, Y}, POINT{X + 8, Y + 6}, POINT{X + 4, Y + 3}});
      break;
    case bkIgnore:
      pen(clPurple, 2);
      Line(C, X + 2, Y + 13, X + 14, Y + 13);
      C->Brush()->SetStyle(bsClear);
      C->Arc(X + 2, Y + 3, X + 14, Y + 15, X + 14, Y + 9, X + 2, Y + 9);
      fill(clPurple);
      pen(clPurple, 1);
      C->Polygon({POINT{X + 14, Y + 6}, POINT{X + 14, Y + 11}, POINT{X + 11, Y + 9}});
      break;
    case bkCustom:
      break;
  }
  // The canvas is shared with the next picture, so the pen goes back to one pixel.
  C->Pen()->SetWidth(1);
}

}  // namespace

// Draws a picture on its first request and returns the same bitmap afterwards. The cache owns the
// bitmap, so a caller must copy it, as SetKind does with Assign, and must not delete it. The lock
// covers search, drawing and insertion, so two first requests cannot build the same picture twice.
TBitmap* BnKindGlyph(const char* ResourceName) {
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<TBitmap>> cache;  // the 11 bitmaps of the kinds
  std::lock_guard<std::mutex> g(lock);
  const std::string name = ResourceName ? ResourceName : "";
  if (auto it = cache.find(name); it != cache.end()) return it->second.get();
  TBitBtnKind kind = bkCustom;
  // Begins at bkOK, so an empty or null name matches no kind and ends in the exception. That is
  // thrown before a bitmap exists, which leaves the cache as it was.
  for (int k = bkOK; k <= bkAll; ++k)
    if (name == TBnBitBtn::KindGlyphName(TBitBtnKind(k))) kind = TBitBtnKind(k);
  if (kind == bkCustom) throw EResNotFound("Resource " + name + " not found");
  auto bm = std::make_unique<TBitmap>();
  bm->SetPixelFormat(pf24bit);
  // Two 16 x 16 cells: the normal picture on the left, the disabled one on the right.
  bm->SetSize(32, 16);
  TCanvas* c = bm->Canvas();
  // Olive is the key colour (the bottom-left pixel): it never shows.
  c->Brush()->SetColor(TColor(RGB(128, 128, 0)));
  c->FillRect(RECT{0, 0, 32, 16});
  PaintKindPicture(c, kind, 0, 0, clNone);
  // The disabled picture takes two passes: a light copy one pixel right and down, then the
  // shadow-coloured strokes over it, which looks engraved. In the reverse order the light copy
  // would cover the dark strokes.
  PaintKindPicture(c, kind, 17, 1, clBtnHighlight);
  PaintKindPicture(c, kind, 16, 0, clBtnShadow);
  // Taken before the move, since bm is empty afterwards. The bitmap keeps its address while the
  // map grows.
  TBitmap* out = bm.get();
  cache.emplace(name, std::move(bm));
  return out;
}

namespace {
// The unit's start-up: the buttons can be created by class name (forms read from resources).
struct TBnButtonUnit {
  // Runs through the global object defined with the struct, during static initialisation.
  TBnButtonUnit() {
    RegisterClasses(
        {TBnButton::StaticClass(), TBnBitBtn::StaticClass(), TBnMenuButton::StaticClass()});
  }
} gBnButtonUnit;
}  // namespace
