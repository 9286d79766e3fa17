// Speed buttons and bitmap buttons.
#include "platform/vcl/buttons.h"

#include <algorithm>

#include "platform/rtl/typinfo.h"
#include "platform/vcl/actnlist.h"

#include "platform/vcl/forms.h"

// Lets a button show a picture beside its caption and keeps its pressed, grouped and
// kind-dependent state. Both buttons own a glyph bitmap, filled through SetGlyph or, from an
// action, through ActionGlyph. Their Paint methods draw the frame first, then leave glyph and
// caption to DrawGlyphAndCaption. TSpeedButton settles its Down state with its siblings under the
// same parent, while TBitBtn takes caption, modal result and role from its kind. State changes
// that show call Invalidate, so the picture follows in Paint.
ORV_CLASS_IMPL(TSpeedButton, TGraphicControl)
ORV_CLASS_IMPL(TBitBtn, TButton)

namespace {
// Draws one cell of the glyph strip (the second while disabled, when there is one) and the
// caption in r, placed by the layout: the glyph on the Layout side, Margin from the edge and
// Spacing from the caption; -1 for Margin centres glyph and caption together, -1 for both
// spaces everything evenly.
void DrawGlyphAndCaption(TCanvas* c, const RECT& r, TBitmap* glyph, const TGlyphLayout& L,
                         const std::string& caption, TFont* font, bool enabled) {
  HDC dc = c->Handle();
  // The font must be selected before the caption is measured, since DrawText measures with the
  // DC's current font. The old one goes back at the end.
  HGDIOBJ old = SelectObject(dc, font->Handle());
  SIZE ts{0, 0};
  // The caption's "&" marks its accelerator letter, which is underlined; "&&" is one "&".
  const UINT format = DT_SINGLELINE | DT_LEFT | DT_TOP;
  if (!caption.empty()) {
    RECT calc{0, 0, 0, 0};
    // DT_CALCRECT only measures: it sets calc to the size of the text and draws nothing. The same
    // format is used for drawing, so both agree on how "&" is treated.
    DrawText(dc, caption.c_str(), -1, &calc, format | DT_CALCRECT);
    ts = SIZE{calc.right - calc.left, calc.bottom - calc.top};
  }
  const int cells = std::max(1, L.NumGlyphs);
  // Width of one cell: a strip 32 wide with NumGlyphs 2 gives 16. Zero means there is no glyph,
  // and the later steps test gw for that.
  const int gw = (glyph && !glyph->Empty()) ? glyph->Width() / cells : 0;
  const int gh = gw ? glyph->Height() : 0;
  const bool across = L.Layout == blGlyphLeft || L.Layout == blGlyphRight;  // side by side
  const int extent = across ? r.right - r.left : r.bottom - r.top;
  const int glyphExt = across ? gw : gh, textExt = across ? ts.cx : ts.cy;
  // Spacing counts only between two things; with the glyph or the caption absent it is 0, so a
  // Spacing of -1 has no effect then.
  int margin = L.Margin, spacing = (gw && !caption.empty()) ? L.Spacing : 0;
  if (margin == -1 && spacing == -1) {
    // Three equal gaps: before, between and after. With extent 100, glyph 16 and text 40 each is
    // 44 / 3 = 14.
    margin = spacing = (extent - glyphExt - textExt) / 3;
  } else if (margin == -1) {
    // Centres the pair: extent 100, glyph 16, spacing 4 and text 40 give (40 + 1) / 2 = 20, so
    // with the glyph on the left it starts at 20 and the text at 40.
    margin = (extent - glyphExt - spacing - textExt + 1) / 2;
  } else if (spacing == -1) {
    // The caption is centred in what the margin and glyph leave: extent 100, margin 10, glyph 16
    // and text 40 give a gap of 17 on both sides of the text.
    spacing = (extent - margin - glyphExt - textExt) / 2;
  }
  const bool glyphFirst = L.Layout == blGlyphLeft || L.Layout == blGlyphTop;
  // For a right or bottom glyph the margin is measured from the far edge, and the caption is
  // placed back from the glyph.
  int glyphAt = glyphFirst ? margin : extent - margin - glyphExt;
  int textAt = glyphFirst ? margin + glyphExt + spacing : glyphAt - spacing - textExt;
  // A caption without a glyph is centred whatever Margin says.
  if (!gw) textAt = (extent - textExt + 1) / 2;
  // Centres a size on the other axis, the one along which glyph and caption do not follow each
  // other.
  auto crossAt = [&](int size) { return ((across ? r.bottom - r.top : r.right - r.left) - size + 1) / 2; };
  if (gw) {
    const int gx = r.left + (across ? glyphAt : crossAt(gw));
    const int gy = r.top + (across ? crossAt(gh) : glyphAt);
    // Cell 1 is the disabled picture. With a single cell, a disabled button shows the ordinary
    // one.
    const int cell = !enabled && cells >= 2 ? 1 : 0;
    c->CopyRect(RECT{gx, gy, gx + gw, gy + gh}, glyph->Canvas(), RECT{cell * gw, 0, cell * gw + gw, gh});
  }
  if (!caption.empty()) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ColorToRGB(enabled ? font->Color() : clGrayText));
    const int tx = r.left + (across ? textAt : crossAt(ts.cx));
    const int ty = r.top + (across ? crossAt(ts.cy) : textAt);
    RECT box{tx, ty, tx + ts.cx, ty + ts.cy};
    DrawText(dc, caption.c_str(), -1, &box, format);
  }
  SelectObject(dc, old);
}
}  // namespace

bool ActionGlyph(TAction* Action, TBitmap* Glyph) {
  TImageList* images = Action && Action->ActionList() ? Action->ActionList()->Images() : nullptr;
  // A non-null images implies a non-null Action, so Action may be used from here on. The range
  // test comes before GetBitmap so that Glyph is not touched on failure.
  if (!images || Action->ImageIndex() < 0 || Action->ImageIndex() >= images->Count()) return false;
  images->GetBitmap(Action->ImageIndex(), Glyph);
  return true;
}

// ---- TSpeedButton ----
TSpeedButton::TSpeedButton(TComponent* AOwner) : TGraphicControl(AOwner), FGlyph(std::make_unique<TBitmap>()) {
  FWidth = 23;
  FHeight = 22;
  // Publish redeclares ParentColor with the same default, true; change the two together.
  SetParentColor(true);
}

TSpeedButton::~TSpeedButton() = default;

void TSpeedButton::SetGlyph(TBitmap* Value) {
  FGlyph->Assign(Value);
  Invalidate();
}

void TSpeedButton::ActionChange(TAction* Sender, bool CheckDefaults) {
  TGraphicControl::ActionChange(Sender, CheckDefaults);
  // With CheckDefaults, a button that is already down is left alone. The value still passes
  // through SetDown, so a checked action cannot hold down a button whose GroupIndex is 0.
  if (!CheckDefaults || !FDown) SetDown(Sender->Checked());
  if ((!CheckDefaults || FGlyph->Empty()) && ActionGlyph(Sender, FGlyph.get())) Invalidate();
}

void TSpeedButton::SetDown(bool Value) {
  // Without a group a button cannot stay down, so a request for true becomes false.
  if (FGroupIndex == 0) Value = false;
  if (Value == FDown) return;
  if (!Value && !FAllowAllUp) {
    // One button of a group stays down unless AllowAllUp.
    bool other = false;
    if (Parent())
      for (int i = 0; i < Parent()->ControlCount(); ++i)
        if (auto* b = dynamic_cast<TSpeedButton*>(Parent()->Controls(i)); b && b != this && b->FGroupIndex == FGroupIndex && b->FDown) other = true;
    // The last button down refuses to come up. Without a parent no other button can be found, so
    // the release is refused as well.
    if (!other) return;
  }
  // From here the change is certain. If A and B share group 1 and A is down, B.SetDown(true) marks
  // B and then lifts A in the loop below.
  FDown = Value;
  if (Value && Parent())
    for (int i = 0; i < Parent()->ControlCount(); ++i)
      if (auto* b = dynamic_cast<TSpeedButton*>(Parent()->Controls(i)); b && b != this && b->FGroupIndex == FGroupIndex && b->FDown) {
        b->FDown = false;
        b->Invalidate();
      }
  Invalidate();
}

void TSpeedButton::Click() {
  // An up button goes down. A button that is down comes up only with AllowAllUp; otherwise it is
  // asked to be down again, which SetDown ignores. This precedes the inherited Click, so anything
  // run there sees the new Down.
  if (FGroupIndex != 0) SetDown(!FDown || !FAllowAllUp);
  TGraphicControl::Click();
}

void TSpeedButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft && Enabled()) {
    FPressed = true;
    Invalidate();
  }
  TGraphicControl::MouseDown(Button, Shift, X, Y);
}

void TSpeedButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // Cleared for whichever mouse button was released, and before the inherited call. Afterwards
  // only FDown keeps the button sunk.
  FPressed = false;
  Invalidate();
  TGraphicControl::MouseUp(Button, Shift, X, Y);
}

void TSpeedButton::WndProc(TMessage& M) {
  if (M.Msg == CM_DIALOGCHAR) {
    // Its caption's accelerator clicks it while it can be seen and used.
    if (IsAccel(M.WParam, Caption()) && Enabled() && Showing()) {
      Click();
      // A non-zero result reports the character as used.
      M.Result = 1;
    }
    return;
  }
  if (M.Msg == CM_MOUSEENTER || M.Msg == CM_MOUSELEAVE) {
    // FHot is tracked even when the button is not flat, so it is right if Flat is set later; only
    // a flat button looks different for it and needs repainting.
    FHot = M.Msg == CM_MOUSEENTER;
    if (FFlat) Invalidate();
  }
  TGraphicControl::WndProc(M);
}

void TSpeedButton::Paint() {
  HDC dc = Canvas()->Handle();
  RECT r = ClientRect();
  Canvas()->Brush()->SetColor(Color());
  Canvas()->FillRect(r);
  bool sunk = FPressed || FDown;
  // A flat button at rest has no edge; it gets one under the mouse or while sunk.
  if (!FFlat || FHot || sunk) {
    RECT e = r;
    DrawEdge(dc, &e, sunk ? (FFlat ? BDR_SUNKENOUTER : EDGE_SUNKEN) : (FFlat ? BDR_RAISEDINNER : EDGE_RAISED), BF_RECT);
  }
  RECT inner = r;
  // Glyph and caption move one pixel right and down with the sunk edge.
  if (sunk) OffsetRect(&inner, 1, 1);
  DrawGlyphAndCaption(Canvas(), inner, FGlyph.get(), FGlyphLayout, Caption(), Font(), Enabled());
}

// ---- TBitBtn ----
TBitBtn::TBitBtn(TComponent* AOwner) : TButton(AOwner), FGlyph(std::make_unique<TBitmap>()) {}
TBitBtn::~TBitBtn() = default;

void TBitBtn::SetGlyph(TBitmap* Value) {
  FGlyph->Assign(Value);
  Invalidate();
}

void TBitBtn::ActionChange(TAction* Sender, bool CheckDefaults) {
  TButton::ActionChange(Sender, CheckDefaults);
  // With CheckDefaults, a glyph already present is kept; ActionGlyph is not even called.
  if ((!CheckDefaults || FGlyph->Empty()) && ActionGlyph(Sender, FGlyph.get())) Invalidate();
}

void TBitBtn::SetKind(TBitBtnKind Value) {
  struct TKindDef { const char* Caption; TModalResult Result; };
  // Indexed by TBitBtnKind, so the rows must keep the order of that enumeration: bkYes is 4 and
  // picks "&Yes" with mrYes. A new kind needs its row at the same position.
  static const TKindDef defs[] = {{"", mrNone}, {"OK", mrOk}, {"Cancel", mrCancel}, {"&Help", mrNone},
                                  {"&Yes", mrYes}, {"&No", mrNo}, {"&Close", mrNone}, {"Abort", mrAbort},
                                  {"&Retry", mrRetry}, {"&Ignore", mrIgnore}, {"&All", mrAll}};
  // Stored before the early return, because Click reads FKind for a loaded button too.
  FKind = Value;
  // While a form is read its stream carries the caption, modal result and roles that were
  // saved; the kind's own must not overwrite a caption read just before.
  if (Value == bkCustom || ComponentState().Contains(csLoading)) return;
  SetCaption(defs[Value].Caption);
  SetModalResult(defs[Value].Result);
  if (Value == bkOK || Value == bkYes) SetDefault(true);
  if (Value == bkCancel || Value == bkNo) SetCancel(true);
}

void TBitBtn::Click() {
  // The table gives bkClose the result mrNone, so the form is closed here directly, before the
  // inherited Click runs.
  if (FKind == bkClose) {
    if (TCustomForm* f = GetParentForm()) f->Close();
  }
  TButton::Click();
}

void TBitBtn::Paint() {
  HDC dc = Canvas()->Handle();
  RECT r = ClientRect();
  if (Default() || Focused()) {
    FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
    // The frame takes one pixel on each side, and everything below uses the smaller rectangle: a
    // focused 75 by 25 button is drawn in 1,1 to 74,24 and its focus rectangle in 4,4 to 71,21.
    InflateRect(&r, -1, -1);
  }
  DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (FDown ? UINT(DFCS_PUSHED) : 0u));
  RECT t = r;
  if (FDown) OffsetRect(&t, 1, 1);
  DrawGlyphAndCaption(Canvas(), t, FGlyph.get(), FGlyphLayout, Caption(), Font(), Enabled());
  if (Focused()) {
    InflateRect(&r, -3, -3);
    DrawFocusRect(dc, &r);
  }
}

// ---- Published properties ----

namespace {
// Shared by both buttons. The defaults repeat the initial values in TGlyphLayout and must change
// with them.
template <class T> void PublishGlyph(TPublisher<T>& P) {
  P.Prop("Glyph", &T::Glyph, &T::SetGlyph);
  P.Prop("Layout", &T::Layout, &T::SetLayout).Default(blGlyphLeft);
  P.Prop("Margin", &T::Margin, &T::SetMargin).Default(-1);
  // TNumGlyphs is only an alias of int, so the type name has to be given explicitly.
  P.Prop("NumGlyphs", &T::NumGlyphs, &T::SetNumGlyphs).Type("TNumGlyphs").Default(1);
  P.Prop("Spacing", &T::Spacing, &T::SetSpacing).Default(4);
}
}  // namespace

void TSpeedButton::Publish(TPublisher<TSpeedButton>& P) {
  P.Redeclare("ParentColor").Default(true);
  P.Prop("AllowAllUp", &TSpeedButton::AllowAllUp, &TSpeedButton::SetAllowAllUp).Default(false);
  P.Prop("GroupIndex", &TSpeedButton::GroupIndex, &TSpeedButton::SetGroupIndex).Default(0);
  // After GroupIndex: a button is down only within a group.
  P.Prop("Down", &TSpeedButton::Down, &TSpeedButton::SetDown).Default(false);
  P.Prop("Flat", &TSpeedButton::Flat, &TSpeedButton::SetFlat).Default(false);
  PublishGlyph(P);
}

void TBitBtn::Publish(TPublisher<TBitBtn>& P) {
  PublishGlyph(P);
  P.Prop("Kind", &TBitBtn::Kind, &TBitBtn::SetKind).Default(bkCustom);
}
