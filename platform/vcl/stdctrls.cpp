// Standard controls and the message boxes and input dialogs built from them.
#include "platform/vcl/stdctrls.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "platform/rtl/typinfo.h"
#include "platform/vcl/ctlcolor.h"
#include "platform/vcl/forms.h"

// Implements the standard controls: labels, buttons, check boxes, radio buttons, group boxes and
// single-line edits, plus the modal dialogs assembled from them. Messages enter through WndProc,
// change a few fields and call Invalidate; the paint methods later draw from those fields.
// Windowed controls first let ParentCtlColor choose background and text colour. Buttons answer the
// form's CM_DIALOGCHAR and CM_DIALOGKEY by setting Result to 1, and a TButton hands its
// ModalResult to the form, which is how RunBox and InputQuery learn the answer. Edits count
// positions in UTF-8 characters, converted to byte offsets only when text is cut or measured.
ORV_CLASS_IMPL(TLabel, TGraphicControl)
ORV_CLASS_IMPL(TStaticText, TCustomControl)
ORV_CLASS_IMPL(TButtonControl, TCustomControl)
ORV_CLASS_IMPL(TButton, TButtonControl)
ORV_CLASS_IMPL(TCustomCheckBox, TButtonControl)
ORV_CLASS_IMPL(TCheckBox, TCustomCheckBox)
ORV_CLASS_IMPL(TRadioButton, TCustomCheckBox)
ORV_CLASS_IMPL(TGroupBox, TCustomControl)
ORV_CLASS_IMPL(TCustomEdit, TWinControl)
ORV_CLASS_IMPL(TEdit, TCustomEdit)

namespace {

// Byte offset of character index i in UTF-8 text (clamped to the end).
size_t ByteOfChar(const std::string& s, int i) {
  // Each round steps over one lead byte and then its continuation bytes (10xxxxxx). In "aéb"
  // (bytes 61 C3 A9 62) index 2 gives offset 3. A zero or negative index gives 0.
  size_t b = 0;
  for (int n = 0; n < i && b < s.size(); ++n) {
    ++b;
    while (b < s.size() && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) ++b;
  }
  return b;
}

// Counts the bytes that are not continuation bytes, so "aéb" is 3 characters in 4 bytes. It must
// agree with ByteOfChar, since edit positions clamped with this count are turned into offsets
// there.
int CharsIn(const std::string& s) {
  int n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Draws a caption in the font; enabled text in color (the font's own colour unless the parent
// chose another), disabled text engraved in the system colours.
void DrawCaption(HDC dc, const std::string& text, RECT r, UINT flags, TFont* font, bool enabled, COLORREF color) {
  HGDIOBJ old = SelectObject(dc, font->Handle());
  SetBkMode(dc, TRANSPARENT);
  // The engraved look is two passes: a highlight copy one pixel right and down, then the gray text
  // over it. The gray pass has to come last, or the highlight would cover it.
  if (!enabled) {
    RECT r2 = r;
    OffsetRect(&r2, 1, 1);
    SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    DrawText(dc, text.c_str(), -1, &r2, flags);
    SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  } else {
    SetTextColor(dc, color);
  }
  DrawText(dc, text.c_str(), -1, &r, flags);
  // The previous font goes back into the DC, but the text colour and the transparent background
  // mode stay changed for whatever the caller draws next.
  SelectObject(dc, old);
}

}  // namespace

// ---- TLabel ----
TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  FWidth = 65;
  FHeight = 17;
  SetParentColor(true);
  ControlStyle() -= csCaptureMouse;
}

void TLabel::Publish(TPublisher<TLabel>& P) {
  // The defaults given here and in the other Publish methods have to match what the constructors
  // set, here SetParentColor(true). Change one and the other must follow.
  P.Redeclare("ParentColor").Default(true);
  P.Prop("AutoSize", &TLabel::AutoSize, &TLabel::SetAutoSize).Default(true);
  P.Prop("Alignment", &TLabel::Alignment, &TLabel::SetAlignment).Default(taLeftJustify);
  P.Prop("Layout", &TLabel::Layout, &TLabel::SetLayout).Default(tlTop);
  P.Prop("Transparent", &TLabel::Transparent, &TLabel::SetTransparent);
  P.Prop("WordWrap", &TLabel::WordWrap, &TLabel::SetWordWrap);
  P.Prop("EllipsisPosition", &TLabel::EllipsisPosition, &TLabel::SetEllipsisPosition).Default(epNone);
  P.Prop("FocusControl", &TLabel::FocusControl, &TLabel::SetFocusControl);
}

// Paint and AdjustBounds both take their flags from here, so the text is measured with the same
// wrapping and alignment it is drawn with.
UINT TLabel::TextFlags() const {
  UINT f = DT_EXPANDTABS | (FWordWrap ? DT_WORDBREAK : 0u);
  if (FAlignment == taCenter) f |= DT_CENTER;
  if (FAlignment == taRightJustify) f |= DT_RIGHT;
  // A label sized to its text never needs shortening.
  if (!FAutoSize) {
    if (FEllipsisPosition == epPathEllipsis) f |= DT_PATH_ELLIPSIS;
    else if (FEllipsisPosition == epEndEllipsis) f |= DT_END_ELLIPSIS;
    else if (FEllipsisPosition == epWordEllipsis) f |= DT_END_ELLIPSIS | DT_WORD_ELLIPSIS;
  }
  return f;
}

void TLabel::AdjustBounds() {
  // While the form is loading, properties arrive one by one, so measuring then would resize the
  // label from half-set values and disturb its stored bounds.
  if (!FAutoSize || ComponentState().Contains(csLoading)) return;
  // A graphic control has no window of its own, so the text is measured on the screen's DC.
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Font()->Handle());
  // DT_CALCRECT with DT_WORDBREAK wraps to the width passed in and grows the height; without
  // wrapping the starting width of 0 is simply replaced by the width of the text.
  RECT r{0, 0, FWordWrap ? Width() : 0, 0};
  // An empty caption is measured as one blank, so that the label keeps the height of a line
  // instead of collapsing to nothing.
  std::string t = Caption().empty() ? " " : Caption();
  DrawText(dc, t.c_str(), -1, &r, TextFlags() | DT_CALCRECT);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // A wrapping label without text keeps its width: it is the width the text set later wraps to
  // (made as narrow as a blank, it would show any later text on one line running past it).
  const int w = FWordWrap && Caption().empty() ? Width() : r.right;
  int x = Left();
  // A right-justified label keeps its right edge: with Left 100, Width 65 and a new width of 40 it
  // moves to 125, and the edge stays at 165.
  if (FAlignment == taRightJustify) x = Left() + Width() - w;
  SetBounds(x, Top(), w, r.bottom);
}

void TLabel::SetAutoSize(bool Value) {
  FAutoSize = Value;
  AdjustBounds();
}
void TLabel::SetAlignment(TAlignment Value) {
  FAlignment = Value;
  Invalidate();
}
void TLabel::SetLayout(TTextLayout Value) {
  FLayout = Value;
  Invalidate();
}
void TLabel::SetTransparent(bool Value) {
  FTransparent = Value;
  Invalidate();
}
void TLabel::SetWordWrap(bool Value) {
  FWordWrap = Value;
  // Wrapping changes the size as well as the look, so the bounds are worked out again. The current
  // Width is what the text wraps to; a caller that wants a certain wrap width sets Width first, as
  // RunBox does.
  AdjustBounds();
  Invalidate();
}

void TLabel::SetEllipsisPosition(TEllipsisPosition Value) {
  FEllipsisPosition = Value;
  Invalidate();
}

void TLabel::SetFocusControl(TWinControl* Value) {
  if (FFocusControl == Value) return;
  // The label holds a pointer to a control it does not own. It asks that control to report its
  // destruction, and withdraws the request from the old one, so that Notification can clear the
  // pointer in time.
  if (FFocusControl) FFocusControl->RemoveFreeNotification(this);
  FFocusControl = Value;
  if (Value) Value->FreeNotification(this);
}

void TLabel::Notification(TComponent* AComponent, TOperation Operation) {
  TGraphicControl::Notification(AComponent, Operation);
  // Without this the next accelerator would call CanFocus on a destroyed control.
  if (Operation == opRemove && AComponent == FFocusControl) FFocusControl = nullptr;
}

void TLabel::WndProc(TMessage& M) {
  if (M.Msg == CM_DIALOGCHAR) {
    // The label's accelerator focuses its FocusControl.
    if (FFocusControl && Enabled() && IsAccel(M.WParam, Caption()) && FFocusControl->CanFocus()) {
      FFocusControl->SetFocus();
      M.Result = 1;
    }
    return;
  }
  if (M.Msg == CM_TEXTCHANGED || M.Msg == CM_FONTCHANGED) {
    // The size is brought up to date before the repaint is asked for, so the label is drawn in its
    // new bounds. The message still goes on to the base class.
    AdjustBounds();
    Invalidate();
  }
  TGraphicControl::WndProc(M);
}

void TLabel::Paint() {
  HDC dc = Canvas()->Handle();
  RECT r = ClientRect();
  if (!FTransparent) {
    Canvas()->Brush()->SetColor(Color());
    Canvas()->FillRect(r);
  }
  UINT flags = TextFlags();
  // Vertical placement is done by moving r.top, since the text is drawn from the top of its
  // rectangle. In a 40 pixel high label a 16 pixel text starts at 12 for tlCenter and at 24
  // otherwise. The measuring needs the label's font in the DC, because DrawCaption selects it only
  // later.
  if (FLayout != tlTop) {
    RECT calc = r;
    HGDIOBJ old = SelectObject(dc, Font()->Handle());
    DrawText(dc, Caption().c_str(), -1, &calc, flags | DT_CALCRECT);
    SelectObject(dc, old);
    int h = calc.bottom - calc.top;
    r.top = FLayout == tlCenter ? (r.bottom - h) / 2 : r.bottom - h;
  }
  DrawCaption(dc, Caption(), r, flags, Font(), Enabled(), ColorToRGB(Font()->Color()));
}

// ---- TStaticText ----
TStaticText::TStaticText(TComponent* AOwner) : TCustomControl(AOwner) {
  FWidth = 65;
  FHeight = 17;
  SetParentColor(true);
}

void TStaticText::Publish(TPublisher<TStaticText>& P) {
  P.Redeclare("ParentColor").Default(true);
  P.Prop("Alignment", &TStaticText::Alignment, &TStaticText::SetAlignment).Default(taLeftJustify);
  P.Prop("BorderStyle", &TStaticText::BorderStyle, &TStaticText::SetBorderStyle).Default(sbsNone);
}

void TStaticText::SetAlignment(TAlignment Value) {
  FAlignment = Value;
  Invalidate();
}

void TStaticText::SetBorderStyle(TStaticBorderStyle Value) {
  FBorderStyle = Value;
  Invalidate();
}

void TStaticText::WndProc(TMessage& M) {
  if (M.Msg == CM_TEXTCHANGED || M.Msg == CM_FONTCHANGED) Invalidate();
  TCustomControl::WndProc(M);
}

void TStaticText::Paint() {
  HDC dc = Canvas()->Handle();
  RECT r = ClientRect();
  // The parent chooses the background and the text colour.
  ParentCtlColor(Handle(), WM_CTLCOLORSTATIC, dc, &r);
  // ParentCtlColor leaves the parent's choice of text colour in the DC. It is read back here
  // because DrawCaption sets the colour itself and needs it as an argument.
  const COLORREF text = GetTextColor(dc);
  if (FBorderStyle == sbsSingle) FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
  if (FBorderStyle == sbsSunken) DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
  // Both border styles take one pixel on each side, so the text area shrinks by that much to keep
  // the caption off the border.
  if (FBorderStyle != sbsNone) InflateRect(&r, -1, -1);
  UINT flags = DT_SINGLELINE | (FAlignment == taCenter ? UINT(DT_CENTER) : FAlignment == taRightJustify ? UINT(DT_RIGHT) : 0u);
  DrawCaption(dc, Caption(), r, flags, Font(), Enabled(), text);
}

// ---- TButtonControl ----
TButtonControl::TButtonControl(TComponent* AOwner) : TCustomControl(AOwner) {
  FTabStop = true;
  SetParentColor(true);
}

// Keeps FDown, the pressed look, in step with the mouse and the space bar. Apart from
// WM_GETDLGCODE, messages go on to the base class after the state has changed. Only the space bar
// calls Click here; the mouse branches just update the look and the focus.
void TButtonControl::WndProc(TMessage& M) {
  switch (M.Msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (CanFocus() && !Focused()) SetFocus();
      FDown = true;
      Invalidate();
      break;
    case WM_LBUTTONUP:
      FDown = false;
      Invalidate();
      break;
    case WM_KEYDOWN:
      if (M.WParam == VK_SPACE) {
        FDown = true;
        Invalidate();
      }
      break;
    case WM_KEYUP:
      // The click comes on release, and only if the press was seen here too: a space bar pressed
      // in another control and released after the focus moved does nothing.
      if (M.WParam == VK_SPACE && FDown) {
        FDown = false;
        Invalidate();
        Click();
      }
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      Invalidate();
      break;
    case WM_GETDLGCODE:
      M.Result = DLGC_BUTTON;
      return;
  }
  TCustomControl::WndProc(M);
}

// ---- TButton ----
TButton::TButton(TComponent* AOwner) : TButtonControl(AOwner) {
  FWidth = 75;
  FHeight = 25;
  ControlStyle() -= csDoubleClicks;
}

void TButton::Publish(TPublisher<TButton>& P) {
  P.Redeclare("TabStop").Default(true);
  P.Redeclare("ParentColor").Default(true);
  P.Prop("ModalResult", &TButton::ModalResult, &TButton::SetModalResult).Type("TModalResult").Default(mrNone);
  P.Prop("Default", &TButton::Default, &TButton::SetDefault).Default(false);
  P.Prop("Cancel", &TButton::Cancel, &TButton::SetCancel).Default(false);
}

void TButton::SetDefault(bool Value) {
  FDefault = Value;
  Invalidate();
}

void TButton::Click() {
  // The modal result is set before the base Click runs, so code called from there can still change
  // it, for example to keep the dialog open. With mrNone the form is left alone.
  if (TCustomForm* f = GetParentForm(); f && FModalResult != mrNone) f->SetModalResult(FModalResult);
  TButtonControl::Click();
}

// Tells whether Enter belongs to this button, and so whether it shows the default frame. A focused
// button is active, and so is the default one while the focus is in an edit or a check box; once
// another TButton has the focus, the default one is not. Paint and the CM_DIALOGKEY branch both
// ask here, so the frame and the key agree.
bool TButton::Active() const {
  if (const_cast<TButton*>(this)->Focused()) return true;
  if (!FDefault) return false;
  HWND f = GetFocus();
  TWinControl* other = f ? FindControl(f) : nullptr;
  return !(other && other != this && other->Is<TButton>());
}

void TButton::WndProc(TMessage& M) {
  if (M.Msg == CM_FOCUSCHANGED) {
    // The default frame follows the focus: it moves to a focused button and comes back after.
    if (FDefault) Invalidate();
    return;
  }
  if (M.Msg == CM_DIALOGCHAR) {
    if (IsAccel(M.WParam, Caption()) && CanFocus()) {
      Click();
      M.Result = 1;
    }
    return;
  }
  if (M.Msg == CM_DIALOGKEY) {
    // Enter presses the focused button, or the default one while no other button has the focus;
    // Escape the cancel button.
    bool enter = M.WParam == VK_RETURN && Active();
    // A button may be both default and cancel, as the single button of a message box is, and then
    // answers both keys.
    bool esc = M.WParam == VK_ESCAPE && FCancel;
    if ((enter || esc) && CanFocus()) {
      Click();
      M.Result = 1;
    }
    return;
  }
  TButtonControl::WndProc(M);
}

void TButton::Paint() {
  HDC dc = Canvas()->Handle();
  RECT r = ClientRect();
  // The parent's brush shows around the face; its text colour draws the caption.
  ParentCtlColor(Handle(), WM_CTLCOLORBTN, dc, &r);
  const COLORREF text = GetTextColor(dc);
  bool focused = Focused();
  if (Active()) {
    FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
    // The frame takes one pixel on each side, so the face is drawn inside it and the button keeps
    // its outer size.
    InflateRect(&r, -1, -1);
  }
  UINT state = DFCS_BUTTONPUSH | (FDown ? UINT(DFCS_PUSHED) : 0u) | (Enabled() ? 0u : UINT(DFCS_INACTIVE));
  DrawFrameControl(dc, &r, DFC_BUTTON, state);
  RECT t = r;
  // The caption moves by one pixel with the pressed face. The focus rectangle below is built from
  // r and stays where it is.
  if (FDown) OffsetRect(&t, 1, 1);
  DrawCaption(dc, Caption(), t, DT_CENTER | DT_VCENTER | DT_SINGLELINE, Font(), Enabled(), text);
  if (focused) {
    RECT f = r;
    InflateRect(&f, -3, -3);
    DrawFocusRect(dc, &f);
  }
}

// ---- Check boxes and radio buttons ----
TCustomCheckBox::TCustomCheckBox(TComponent* AOwner) : TButtonControl(AOwner) {
  FWidth = 97;
  FHeight = 17;
}

// The two-state view of FState. Reading and writing go through the same field as State, so there
// is no second flag to keep in step.
void TCustomCheckBox::SetChecked(bool Value) { SetState(Value ? cbChecked : cbUnchecked); }

void TCustomCheckBox::SetState(TCheckBoxState Value) {
  // An unchanged state returns early, so setting the same value twice does not fire a second
  // click.
  if (FState == Value) return;
  FState = Value;
  Invalidate();
  // The base method is called by its qualified name on purpose: this class's own Click toggles, so
  // a plain Click() would change the state again and recurse. While loading, the stored state is
  // taken over without an event.
  if (!ComponentState().Contains(csLoading)) TButtonControl::Click();
}

// With FAllowGrayed the cycle is unchecked, grayed, checked, unchecked; without it the box goes
// between unchecked and checked. A box grayed from code still moves on to checked.
void TCustomCheckBox::Toggle() {
  switch (FState) {
    case cbUnchecked: SetState(FAllowGrayed ? cbGrayed : cbChecked); break;
    case cbChecked: SetState(cbUnchecked); break;
    case cbGrayed: SetState(cbChecked); break;
  }
}

// A click toggles the state; the state change itself fires OnClick.
void TCustomCheckBox::Click() { Toggle(); }

void TCustomCheckBox::WndProc(TMessage& M) {
  if (M.Msg == CM_DIALOGCHAR) {
    // The accelerator focuses the box and toggles it (checks a radio button).
    if (IsAccel(M.WParam, Caption()) && CanFocus()) {
      SetFocus();
      // SetFocus can fail to leave the focus here, for instance when a handler moves it elsewhere,
      // and then the state is not touched. The key counts as handled either way.
      if (Focused()) Toggle();
      M.Result = 1;
    }
    return;
  }
  TButtonControl::WndProc(M);
}

void TCustomCheckBox::Paint() {
  HDC dc = Canvas()->Handle();
  RECT r = ClientRect();
  // The parent chooses the background and the caption's colour.
  ParentCtlColor(Handle(), WM_CTLCOLORSTATIC, dc, &r);
  const COLORREF text = GetTextColor(dc);
  int box = GetSystemMetrics(SM_CXMENUCHECK);
  // The box is centred vertically: with a client height of 17 and a 13 pixel mark it runs from 2
  // to 15, and the caption starts at 17, four pixels to its right.
  RECT b{0, (r.bottom - box) / 2, box, (r.bottom - box) / 2 + box};
  // A grayed state is drawn as a checked mark with the inactive look, so it can be told from a
  // plain check while the control itself is enabled.
  UINT st = (FRadio ? UINT(DFCS_BUTTONRADIO) : UINT(DFCS_BUTTONCHECK)) | (FState != cbUnchecked ? UINT(DFCS_CHECKED) : 0u) |
            (Enabled() ? 0u : UINT(DFCS_INACTIVE)) | (FState == cbGrayed ? UINT(DFCS_INACTIVE) : 0u);
  DrawFrameControl(dc, &b, DFC_BUTTON, st);
  RECT t{box + 4, 0, r.right, r.bottom};
  DrawCaption(dc, Caption(), t, DT_LEFT | DT_VCENTER | DT_SINGLELINE, Font(), Enabled(), text);
  if (Focused()) {
    RECT calc = t;
    HGDIOBJ old = SelectObject(dc, Font()->Handle());
    DrawText(dc, Caption().c_str(), -1, &calc, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(dc, old);
    // The focus rectangle surrounds the caption, not the whole control, with one pixel to spare. A
    // 13 pixel high text in a 17 pixel high control gives 1 to 16.
    RECT f{t.left - 1, (r.bottom - (calc.bottom - calc.top)) / 2 - 1, t.left + (calc.right - calc.left) + 1,
           (r.bottom + (calc.bottom - calc.top)) / 2 + 1};
    DrawFocusRect(dc, &f);
  }
}

void TCheckBox::Publish(TPublisher<TCheckBox>& P) {
  P.Redeclare("TabStop").Default(true);
  P.Redeclare("ParentColor").Default(true);
  P.Prop("Checked", &TCheckBox::Checked, &TCheckBox::SetChecked).Default(false);
  P.Prop("State", &TCheckBox::State, &TCheckBox::SetState).Default(cbUnchecked);
  P.Prop("AllowGrayed", &TCheckBox::AllowGrayed, &TCheckBox::SetAllowGrayed).Default(false);
}

TRadioButton::TRadioButton(TComponent* AOwner) : TCustomCheckBox(AOwner) {
  // FRadio only chooses the round mark in Paint; the exclusive behaviour comes from SetChecked and
  // Toggle below.
  FRadio = true;
  FWidth = 113;
}

void TRadioButton::Publish(TPublisher<TRadioButton>& P) {
  P.Redeclare("TabStop").Default(true);
  P.Redeclare("ParentColor").Default(true);
  P.Prop("Checked", &TRadioButton::Checked, &TRadioButton::SetChecked).Default(false);
}

// Radio buttons with the same parent form one group. The others are cleared before this one is
// checked, so a handler run by this button's click finds no other one checked. Each cleared button
// goes through SetState and so fires its own click. Buttons inside another container, such as a
// second group box, are not touched.
void TRadioButton::SetChecked(bool Value) {
  if (Value && Parent())
    for (int i = 0; i < Parent()->ControlCount(); ++i)
      if (auto* rb = dynamic_cast<TRadioButton*>(Parent()->Controls(i)); rb && rb != this && rb->Checked())
        rb->SetState(cbUnchecked);
  TCustomCheckBox::SetChecked(Value);
}

void TRadioButton::Toggle() {
  // Clicking a checked radio button leaves it checked and, as the state does not change, fires
  // nothing.
  if (!Checked()) SetChecked(true);
}

// ---- TGroupBox ----
TGroupBox::TGroupBox(TComponent* AOwner) : TCustomControl(AOwner) {
  FWidth = 185;
  FHeight = 105;
  ControlStyle() += csAcceptsControls;
  SetParentColor(true);
}

void TGroupBox::AlignControls(TControl* AControl, RECT& Rect) {
  // Aligned children are kept clear of the caption and the frame: 15 pixels at the top, then 2 on
  // each side. A client area of 185 by 105 leaves them 2, 17 to 183, 103.
  Rect.top += 15;
  InflateRect(&Rect, -2, -2);
  TCustomControl::AlignControls(AControl, Rect);
}

void TGroupBox::Paint() {
  HDC dc = Canvas()->Handle();
  RECT r = ClientRect();
  // The parent chooses the background and the caption's colour.
  HBRUSH back = ParentCtlColor(Handle(), WM_CTLCOLORSTATIC, dc, &r);
  const COLORREF text = GetTextColor(dc);
  SIZE sz{0, 0};
  HGDIOBJ old = SelectObject(dc, Font()->Handle());
  GetTextExtentPoint32(dc, Caption().c_str(), static_cast<int>(Caption().size()), &sz);
  SelectObject(dc, old);
  // The frame's top edge runs through the middle of the caption: at y 8 for a text 16 pixels high.
  RECT frame{0, sz.cy / 2, r.right, r.bottom};
  DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
  if (!Caption().empty()) {
    // The caption needs a gap in the frame, so its background is filled after the edge has been
    // drawn and the text goes on last. A 40 pixel wide text clears x 8 to 52 and starts at 10, two
    // pixels inside the gap.
    RECT t{8, 0, 8 + sz.cx + 4, sz.cy};
    if (back) ::FillRect(dc, &t, back);
    OffsetRect(&t, 2, 0);
    DrawCaption(dc, Caption(), t, DT_LEFT | DT_SINGLELINE, Font(), Enabled(), text);
  }
}

// ---- TCustomEdit ----
TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner) {
  FWidth = 121;
  FHeight = 21;
  FTabStop = true;
  // An edit has its own window colour and so does not call SetParentColor(true) as the labels and
  // buttons do.
  SetColor(clWindow);
  SetCursor(crIBeam);
}

void TCustomEdit::CreateParams(TCreateParams& P) {
  TWinControl::CreateParams(P);
  P.ExStyle |= WS_EX_CLIENTEDGE;
}

void TCustomEdit::SetPasswordChar(char Value) {
  FPasswordChar = Value;
  Invalidate();
}

// A box the user cannot type into asks for the colours of static text, as the platform's edits do.
UINT TCustomEdit::CtlColorMessage() const {
  return FReadOnly || !Enabled() ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
}

int TCustomEdit::CharCount() const { return CharsIn(GetText()); }

void TCustomEdit::SetSelStart(int Value) {
  // FSelStart is the fixed end of the selection and FSelLength a signed distance in characters to
  // the caret, so the caret is at FSelStart + FSelLength. Setting the start drops the selection.
  FSelStart = std::clamp(Value, 0, CharCount());
  FSelLength = 0;
  Invalidate();
}

void TCustomEdit::SetSelLength(int Value) {
  // A negative length puts the caret before the start. With the start at 3 in a text of 10
  // characters the length may run from -3 to 7, which keeps both ends inside the text.
  FSelLength = std::clamp(Value, -FSelStart, CharCount() - FSelStart);
  Invalidate();
}

std::string TCustomEdit::SelText() const {
  const std::string t = GetText();
  // The length may be negative, so the ends are put in order before they become byte offsets.
  // Start 5 with length -2 gives characters 3 to 5.
  int a = std::min(FSelStart, FSelStart + FSelLength), b = std::max(FSelStart, FSelStart + FSelLength);
  size_t ba = ByteOfChar(t, a), bb = ByteOfChar(t, b);
  return t.substr(ba, bb - ba);
}

void TCustomEdit::SetSelText(const std::string& Value) { ReplaceSelection(Value); }

void TCustomEdit::SelectAll() {
  FSelStart = 0;
  FSelLength = CharCount();
  Invalidate();
}

// Typing, deleting, cutting, pasting and SetSelText all change the text through here. It does not
// look at FReadOnly: the keyboard and clipboard code checks that first, while SetSelText can also
// change a read-only box.
void TCustomEdit::ReplaceSelection(const std::string& S) {
  std::string t = GetText();
  int a = std::min(FSelStart, FSelStart + FSelLength), b = std::max(FSelStart, FSelStart + FSelLength);
  std::string ins = S;
  if (FMaxLength > 0) {
    // The selected characters are about to go, so they do not count against the limit. With 6
    // characters, 2 of them selected and a limit of 8, there is room for 4; a longer insertion is
    // cut at a character boundary, never inside a UTF-8 sequence.
    int room = FMaxLength - (CharsIn(t) - (b - a));
    if (room <= 0) return;
    if (CharsIn(ins) > room) ins = ins.substr(0, ByteOfChar(ins, room));
  }
  size_t ba = ByteOfChar(t, a), bb = ByteOfChar(t, b);
  t = t.substr(0, ba) + ins + t.substr(bb);
  // The caret goes behind the inserted text. Selection, text and FModified are all updated before
  // CM_TEXTCHANGED is sent, because that message leads to OnChange, whose handler may read them.
  FSelStart = a + CharsIn(ins);
  FSelLength = 0;
  SetTextBuf(t);
  FModified = true;
  Perform(CM_TEXTCHANGED, 0, 0);
}

void TCustomEdit::CopyToClipboard() {
  // The content of a password box is not put on the clipboard.
  if (!FPasswordChar) SetClipboardText(SelText());
}

void TCustomEdit::CutToClipboard() {
  if (FReadOnly) return;
  CopyToClipboard();
  ReplaceSelection("");
}

void TCustomEdit::PasteFromClipboard() {
  if (FReadOnly) return;
  std::string s = GetClipboardText();
  // Only the part before the first line break is pasted: "ab\r\ncd" inserts "ab".
  size_t nl = s.find_first_of("\r\n");
  if (nl != std::string::npos) s.resize(nl);
  ReplaceSelection(s);
}

void TCustomEdit::Change() {
  if (OnChange) OnChange(this);
}

// Gives the text as it appears on screen, which PaintWindow also measures. A mask takes precedence
// over the password character. A password shows one character for each UTF-8 character rather than
// each byte, so caret positions fit the shown text too.
std::string TCustomEdit::DisplayText() const {
  if (auto* m = dynamic_cast<const TMaskEdit*>(this); m && !m->EditMask().empty()) return m->DisplayTextOf();
  if (!FPasswordChar) return GetText();
  return std::string(static_cast<size_t>(CharCount()), FPasswordChar);
}

void TCustomEdit::PaintWindow(HDC DC) {
  RECT r = ClientRect();
  // The parent chooses the background and text colour (its own controls' Color and Font).
  ParentCtlColor(Handle(), CtlColorMessage(), DC, &r);
  HGDIOBJ old = SelectObject(DC, Font()->Handle());
  SetBkMode(DC, TRANSPARENT);
  std::string shown = DisplayText();
  TextOut(DC, FTextLeft, 1, shown.c_str(), static_cast<int>(shown.size()));
  // Turns a character position into an x coordinate by measuring the shown text before it. It
  // needs the edit's font still selected in DC, which is why the old font is restored only at the
  // very end.
  auto xOf = [&](int chars) {
    SIZE sz{0, 0};
    size_t b = ByteOfChar(shown, chars);
    GetTextExtentPoint32(DC, shown.c_str(), static_cast<int>(b), &sz);
    return FTextLeft + sz.cx;
  };
  // The selection is shown by inverting pixels already drawn, so this has to come after the text.
  // An edit without the focus keeps its selection but does not show it.
  if (FSelLength != 0 && Focused()) {
    int a = std::min(FSelStart, FSelStart + FSelLength), b = std::max(FSelStart, FSelStart + FSelLength);
    RECT sel{xOf(a), 1, xOf(b), r.bottom - 1};
    InvertRect(DC, &sel);
  }
  // The window manager draws and blinks the caret; the edit only places it.
  if (Focused()) SetCaretPos(xOf(FSelStart + FSelLength), 1);
  SelectObject(DC, old);
}

void TCustomEdit::WndProc(TMessage& M) {
  switch (M.Msg) {
    case WM_GETDLGCODE:
      M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL;
      return;
    case WM_SETFOCUS:
      // The platform has one caret for the focused window, so it is created when the focus arrives
      // and destroyed when it leaves. The height is held at 1 or more even for a very low edit.
      CreateCaret(FHandle, nullptr, 1, std::max(1, ClientHeight() - 2));
      ShowCaret(FHandle);
      Invalidate();
      break;
    case WM_KILLFOCUS:
      DestroyCaret();
      Invalidate();
      break;
    case WM_LBUTTONDOWN:
      if (CanFocus() && !Focused()) SetFocus();
      break;
    case CM_ENTER:
      // Entered from the keyboard (not by a click into it): all the text is selected.
      if (FAutoSelect && !Is<TMemo>() && GetKeyState(VK_LBUTTON) >= 0) SelectAll();
      break;
    case CM_TEXTCHANGED:
      // The new text may be shorter than the old one, so the start is pulled back to its end
      // before OnChange runs.
      FSelStart = std::min(FSelStart, CharCount());
      Invalidate();
      Change();
      return;
    case WM_KEYDOWN: {
      // DoKeyDown comes first and can consume the key, in which case the edit does nothing with
      // it.
      if (DoKeyDown(M)) return;
      bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
      int n = CharCount();
      int caret = FSelStart + FSelLength;
      // With Shift only the caret end moves: from position 5, Shift+Left twice leaves the start at
      // 5 and makes the length -2. Without Shift the selection collapses to the new position.
      // Clamping lets the arrow keys ask for one step past either end.
      auto moveTo = [&](int pos) {
        pos = std::clamp(pos, 0, n);
        if (shift) FSelLength = pos - FSelStart;
        else {
          FSelStart = pos;
          FSelLength = 0;
        }
        Invalidate();
      };
      switch (M.WParam) {
        case VK_LEFT: moveTo(caret - 1); return;
        case VK_RIGHT: moveTo(caret + 1); return;
        case VK_HOME: moveTo(0); return;
        case VK_END: moveTo(n); return;
        case VK_DELETE:
          if (FReadOnly) return;
          // With nothing selected, the character after the caret is selected first, so that one
          // replacement covers both cases. Backspace in WM_CHAR does the same with the character
          // before the caret.
          if (FSelLength == 0 && FSelStart < n) FSelLength = 1;
          ReplaceSelection("");
          return;
        case 'A': if (ctrl) { SelectAll(); return; } break;
        case 'C': if (ctrl) { CopyToClipboard(); return; } break;
        case 'X': if (ctrl) { CutToClipboard(); return; } break;
        case 'V': if (ctrl) { PasteFromClipboard(); return; } break;
      }
      // Tab, Enter and Escape go on to the form as dialog keys.
      TWinControl::WndProc(M);
      return;
    }
    case WM_CHAR: {
      if (DoKeyPress(M)) return;
      // The character is read after DoKeyPress, so a change which that call makes in the message
      // is respected.
      WPARAM c = M.WParam;
      if (c == VK_BACK) {
        if (FReadOnly) return;
        if (FSelLength == 0 && FSelStart > 0) {
          --FSelStart;
          FSelLength = 1;
        }
        ReplaceSelection("");
        return;
      }
      // Control characters are dropped here. Ctrl+C, for example, also arrives as character 3
      // although WM_KEYDOWN has already done the copying. Backspace is below 32 as well and
      // therefore has to be handled above.
      if (c < 32 || FReadOnly) return;
      ReplaceSelection(Utf8Of(static_cast<char32_t>(c)));
      return;
    }
  }
  TWinControl::WndProc(M);
}

void TEdit::Publish(TPublisher<TEdit>& P) {
  P.Redeclare("TabStop").Default(true);
  P.Redeclare("Caption").Stored(false);
  P.Redeclare("Cursor").Default(crIBeam);
  P.Prop("PasswordChar", &TEdit::PasswordChar, &TEdit::SetPasswordChar).Default(char(0));
  P.Event<TNotifyEvent>("OnChange", &TEdit::OnChange).Type("TNotifyEvent");
  P.Prop("Text", &TEdit::Text, &TEdit::SetText).Type("TCaption");
  P.Prop("ReadOnly", &TEdit::ReadOnly, &TEdit::SetReadOnly).Default(false);
  P.Prop("MaxLength", &TEdit::MaxLength, &TEdit::SetMaxLength).Default(0);
  P.Prop("AutoSelect", &TEdit::AutoSelect, &TEdit::SetAutoSelect).Default(true);
}

// ---- Message boxes and input dialogs ----
namespace {

// The form of our own dialogs: window class "#32770", as dialogs of the platform have.
class TDialogForm : public TForm {
public:
  explicit TDialogForm(TComponent* Owner) : TForm(Owner) {
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetKeyPreview(false);
  }

protected:
  void CreateParams(TCreateParams& P) override {
    // The base class fills in the parameters first; the class name is replaced afterwards, or it
    // would be overwritten.
    TForm::CreateParams(P);
    P.WinClassName = "#32770";
  }
};

// One button of a dialog. Result becomes the button's ModalResult and comes back as the value of
// the box, so it may be an ID or an mr constant.
struct TButtonDef {
  std::string Caption;
  int Result;
};

std::vector<TButtonDef> ButtonsOf(UINT type) {
  // The low four bits of the type are one number, not separate flags, hence the switch. MB_OK and
  // values not listed get a single OK button.
  switch (type & 0xF) {
    case MB_OKCANCEL: return {{"OK", IDOK}, {"Cancel", IDCANCEL}};
    case MB_ABORTRETRYIGNORE: return {{"&Abort", IDABORT}, {"&Retry", IDRETRY}, {"&Ignore", IDIGNORE}};
    case MB_YESNOCANCEL: return {{"&Yes", IDYES}, {"&No", IDNO}, {"Cancel", IDCANCEL}};
    case MB_YESNO: return {{"&Yes", IDYES}, {"&No", IDNO}};
    case MB_RETRYCANCEL: return {{"&Retry", IDRETRY}, {"Cancel", IDCANCEL}};
  }
  return {{"OK", IDOK}};
}

// A small vector icon of the box's kind, drawn on the dialog.
void DrawIcon(TCanvas* c, UINT type, int x, int y) {
  // The icon bits too hold a number: MB_ICONWARNING (0x30) contains the bits of MB_ICONERROR
  // (0x10) and MB_ICONQUESTION (0x20), so the kind is compared as a whole and never tested bit by
  // bit.
  UINT kind = type & 0xF0;
  if (!kind) return;
  TColor fill = kind == MB_ICONERROR ? TColor(RGB(200, 30, 30)) : kind == MB_ICONWARNING ? TColor(RGB(240, 200, 0)) : TColor(RGB(30, 90, 200));
  c->Pen()->SetColor(clBlack);
  c->Brush()->SetColor(fill);
  if (kind == MB_ICONWARNING) c->Polygon({{x + 16, y}, {x + 32, y + 30}, {x, y + 30}});
  else c->Ellipse(x, y, x + 32, y + 32);
  c->Brush()->SetStyle(bsClear);
  c->Font()->SetColor(kind == MB_ICONWARNING ? clBlack : clWhite);
  c->Font()->SetStyle(TFontStyles{fsBold});
  c->Font()->SetHeight(-20);
  const char* glyph = kind == MB_ICONERROR ? "X" : kind == MB_ICONQUESTION ? "?" : kind == MB_ICONWARNING ? "!" : "i";
  SIZE s = c->TextExtent(glyph);
  // The glyph is centred on the 32 pixel wide shape. In the triangle it sits at 20 instead of 16
  // from the top, where there is more width for it.
  c->TextOut(x + 16 - s.cx / 2, y + (kind == MB_ICONWARNING ? 20 : 16) - s.cy / 2, glyph);
}

// Builds, shows and frees one box. The order matters: the label is sized first, the client area
// follows from the label and the row of buttons, and the position is decided once the final height
// is known. The label and buttons are owned by the form and go with it.
int RunBox(const std::string& Text, const std::string& Caption, UINT Type, const std::vector<TButtonDef>& defs) {
  auto* f = new TDialogForm(nullptr);
  f->SetCaption(Caption.empty() ? Application()->Title() : Caption);
  auto* l = new TLabel(f);
  l->SetParent(f);
  l->SetCaption(Text);
  bool icon = (Type & 0xF0) != 0;
  // The icon covers 16 to 48, so the text beside it starts at 60; without an icon it starts at the
  // margin of 16.
  l->SetLeft(icon ? 60 : 16);
  l->SetTop(18);
  // A long text wraps (between words, or between Chinese characters), so that the box stays
  // within three quarters of the screen's width instead of running off it.
  const int most = std::max(200, Screen()->Width() * 3 / 4 - l->Left() - 16);
  if (l->Width() > most) {
    // The width is set before wrapping is turned on, because SetWordWrap measures at once and
    // wraps to the width it finds.
    l->SetWidth(most);
    l->SetWordWrap(true);
  }
  // A text taller than the screen's work area is cut where it still fits and ends with an
  // ellipsis on a line of its own, so that the whole box, its buttons with it, stays on the
  // screen.
  f->SetClientHeight(100);
  const int frame = f->Height() - f->ClientHeight();
  // What is left for the text after the frame, the label's top and the 16, 25 and 12 pixels for
  // gap, buttons and lower margin, the same sums as in ch below. A work area of 740 with a frame
  // of 30 leaves 639.
  const int tallest = Screen()->WorkAreaHeight() - frame - l->Top() - 16 - 25 - 12;
  if (l->Height() > tallest) {
    std::vector<size_t> cuts;  // the places between characters, the text's start first
    for (size_t i = 0; i < Text.size(); ++i)
      if ((static_cast<unsigned char>(Text[i]) & 0xC0) != 0x80) cuts.push_back(i);
    // Keeps the first k characters: cuts[k] is the byte offset where character k starts, so no
    // UTF-8 sequence is split.
    const auto cutAt = [&](size_t k) { return Text.substr(0, cuts[k]) + "\r\n\xE2\x80\xA6"; };
    // The longest start of the text that fits (lines grow with the text, so halving finds it).
    size_t lo = 0, hi = cuts.size() - 1;
    while (lo < hi) {
      // Rounding up is what ends the loop: with lo 3 and hi 4, rounding down would give 3 again,
      // and lo = mid would change nothing.
      const size_t mid = (lo + hi + 1) / 2;
      l->SetCaption(cutAt(mid));
      if (l->Height() <= tallest) lo = mid;
      else hi = mid - 1;
    }
    // The last probe may have been one that was too tall, so the caption is set again to the
    // length found.
    l->SetCaption(cutAt(lo));
  }
  int bw = 75, gap = 8;
  int buttonsW = static_cast<int>(defs.size()) * bw + (static_cast<int>(defs.size()) - 1) * gap;
  // The client area is as wide as the wider of buttons and text, and at least 180. Three buttons
  // take 3 * 75 + 2 * 8 = 241 and so need 273 with their margins.
  int cw = std::max(buttonsW + 32, l->Left() + l->Width() + 16);
  cw = std::max(cw, 180);
  // The text counts for at least 50 pixels, which leaves room for the icon (16 to 48) beside a
  // one-line text.
  int ch = std::max(l->Top() + l->Height(), 50) + 16 + 25 + 12;
  f->SetClientWidth(cw);
  f->SetClientHeight(ch);
  int x = (cw - buttonsW) / 2;
  int defIndex = (Type & MB_DEFBUTTON3) ? 2 : (Type & MB_DEFBUTTON2) ? 1 : 0;
  TButton* first = nullptr;
  for (size_t i = 0; i < defs.size(); ++i) {
    auto* b = new TButton(f);
    b->SetParent(f);
    b->SetCaption(defs[i].Caption);
    b->SetBounds(x, ch - 25 - 12, bw, 25);
    b->SetModalResult(defs[i].Result);
    b->SetDefault(static_cast<int>(i) == defIndex);
    // A box with a single button lets Escape press it too, whatever its result is.
    b->SetCancel(defs[i].Result == IDCANCEL || (defs.size() == 1));
    if (static_cast<int>(i) == defIndex) first = b;
    x += bw + gap;
  }
  // Centred on the screen, unless that would put a part of it under the work area's edges (a
  // panel of the desktop): then centred on the work area.
  const RECT wa = Screen()->WorkAreaRect();
  const int top = (Screen()->Height() - f->Height()) / 2;
  if (top < wa.top || top + f->Height() > wa.bottom) {
    // The constructor asked for poScreenCenter; poDesigned makes the form keep the Left and Top
    // set here. The max with 0 puts a box larger than the work area at its upper left edge, so the
    // title bar stays visible.
    f->SetPosition(poDesigned);
    f->SetLeft(wa.left + std::max(0, (wa.right - wa.left - f->Width()) / 2));
    f->SetTop(wa.top + std::max(0, (wa.bottom - wa.top - f->Height()) / 2));
  }
  // The handler belongs to the form it captures, so the pointer is valid whenever it runs. Type is
  // copied.
  f->OnPaint = [f, Type](TObject*) { DrawIcon(f->Canvas(), Type, 16, 16); };
  f->SetActiveControl(first);
  int r = f->ShowModal();
  delete f;
  // A form closed without any button's result counts as cancelled, so callers never see mrNone.
  return r == mrNone ? IDCANCEL : r;
}

}  // namespace

int MessageBox(HWND, const std::string& Text, const std::string& Caption, UINT Type) {
  return RunBox(Text, Caption, Type, ButtonsOf(Type));
}

int MessageBoxWithButtons(HWND, const std::string& Text, const std::string& Caption, UINT Type,
                          const std::vector<std::string>& Buttons) {
  std::vector<TButtonDef> defs = ButtonsOf(Type);
  // Captions are matched by position and the results stay as they were: MB_YESNO with one caption
  // "Save" shows "Save", which still returns IDYES, and "&No". Empty entries keep the standard
  // caption and surplus ones are ignored.
  for (size_t i = 0; i < defs.size() && i < Buttons.size(); ++i)
    if (!Buttons[i].empty()) defs[i].Caption = Buttons[i];
  return RunBox(Text, Caption, Type, defs);
}

int MessageDlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int) {
  // Indexed by DlgType below, so the entries must stay in the order of the enumeration.
  static const char* const titles[] = {"Warning", "Error", "Information", "Confirm", ""};
  UINT icon = DlgType == mtWarning ? UINT(MB_ICONWARNING) : DlgType == mtError ? UINT(MB_ICONERROR)
              : DlgType == mtInformation ? UINT(MB_ICONINFORMATION) : DlgType == mtConfirmation ? UINT(MB_ICONQUESTION) : 0u;
  // The buttons asked for, in this order (Retry and Cancel alone as a message box has them);
  // none asked for: OK.
  static const struct {
    TMsgDlgBtn Button;
    TButtonDef Def;
  } order[] = {{mbYes, {"&Yes", mrYes}},         {mbNo, {"&No", mrNo}},
               {mbOK, {"OK", mrOk}},             {mbCancel, {"Cancel", mrCancel}},
               {mbAbort, {"&Abort", mrAbort}},   {mbRetry, {"&Retry", mrRetry}},
               {mbIgnore, {"&Ignore", mrIgnore}}, {mbAll, {"&All", mrAll}},
               {mbNoToAll, {"N&oToAll", mrNoToAll}}, {mbYesToAll, {"&YesToAll", mrYesToAll}}};
  std::vector<TButtonDef> defs;
  if (Buttons == TMsgDlgButtons{mbRetry, mbCancel}) {
    defs = ButtonsOf(MB_RETRYCANCEL);
  } else {
    // The table decides the order from left to right, not the caller: a set of mbCancel and mbYes
    // gives Yes, then Cancel. As the type carries no MB_DEFBUTTON bits, the first button is the
    // default.
    for (const auto& o : order)
      if (Buttons.Contains(o.Button)) defs.push_back(o.Def);
  }
  if (defs.empty()) defs = ButtonsOf(MB_OK);
  return RunBox(Msg, titles[DlgType], icon, defs);
}

void ShowMessage(const std::string& Msg) { RunBox(Msg, Application()->Title(), MB_OK, ButtonsOf(MB_OK)); }

// Value fills the edit at the start and is written back only after OK; on Cancel or any other way
// of closing it stays as it was and the result is false.
bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
  auto* f = new TDialogForm(nullptr);
  f->SetCaption(Caption);
  f->SetClientWidth(260);
  f->SetClientHeight(100);
  auto* l = new TLabel(f);
  l->SetParent(f);
  l->SetCaption(Prompt);
  // The caption has already sized the label to its text; these bounds replace that size, so they
  // have to come after SetCaption.
  l->SetBounds(8, 8, 240, 15);
  auto* e = new TEdit(f);
  e->SetParent(f);
  e->SetBounds(8, 28, 244, 21);
  e->SetText(Value);
  // The text is set first, since SelectAll takes its length from it. Typing then replaces the
  // suggested value at once.
  e->SelectAll();
  auto* ok = new TButton(f);
  ok->SetParent(f);
  ok->SetCaption("OK");
  ok->SetBounds(96, 64, 75, 25);
  ok->SetModalResult(mrOk);
  ok->SetDefault(true);
  auto* cancel = new TButton(f);
  cancel->SetParent(f);
  cancel->SetCaption("Cancel");
  cancel->SetBounds(177, 64, 75, 25);
  cancel->SetModalResult(mrCancel);
  cancel->SetCancel(true);
  f->SetActiveControl(e);
  bool accepted = f->ShowModal() == mrOk;
  // The edit is owned by the form, so its text has to be fetched before the form is deleted.
  if (accepted) Value = e->Text();
  delete f;
  return accepted;
}

std::string InputBox(const std::string& Caption, const std::string& Prompt, const std::string& Default) {
  std::string v = Default;
  // Cancelling gives back Default, so a caller cannot tell it from accepting the default
  // unchanged; InputQuery reports the difference.
  return InputQuery(Caption, Prompt, v) ? v : Default;
}

void TGroupBox::Publish(TPublisher<TGroupBox>& P) { P.Redeclare("ParentColor").Default(true); }
