// TksSkinExPanel: a container with a caption bar carrying a close and a roll button; it rolls up
// to its caption bar (vertical roll) or to a narrow strip with the caption written upwards
// (horizontal roll), in the default look or an "expanel" description's skin look.
#include "skins/ksskinctrls.h"

#include <algorithm>
#include <memory>

#include "platform/rtl/typinfo.h"
#include "platform/win/wingdi.h"
#include "skins/ksdraw.h"
#include "skins/ksskindata.h"
#include "skins/ksskinobjects.h"

// Lays out and paints a captioned container, follows the mouse over its two caption buttons, and
// shrinks or restores the pane when the roll button is clicked. FetchSkinData copies the skin
// description into fields and has to run before the rolled sizes or button pictures are used. The
// button rectangles are computed while painting, by DrawDefaultImage or DrawSkinImage, and
// TestActive later tests the mouse against them. A press goes from MouseDown to MouseUp, which
// closes the pane or calls SetRollState. While the pane is rolled, SetBounds and ApplySkinData
// hold it at its rolled size.
ORV_CLASS_IMPL(TksSkinExPanel, TksSkinCustomControl)

namespace {
// The fills of a hot and of a pressed caption button in the default look.
constexpr TColor kHotFill = TColor(RGB(182, 189, 210));
constexpr TColor kDownFill = TColor(RGB(133, 147, 181));
constexpr TColor kButtonFrame = TColor(RGB(0, 0, 128));
}  // namespace

TksSkinExPanel::TksSkinExPanel(TComponent* AOwner)
    : TksSkinCustomControl(AOwner), FGlyph(std::make_unique<TBitmap>()) {
  ControlStyle() = TControlStyle{csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption,
                                 csOpaque,          csDoubleClicks, csReplicatable};
  FWidth = 150;
  FHeight = 100;
  FForceBackground = true;
  FDrawBackground = true;
  FSkinDataName = "expanel";
  // Editing the glyph in place, without going through SetGlyph, also has to repaint the pane. The
  // handler captures this, which is why the destructor removes it.
  FGlyph->OnChange = [this](TObject*) { Invalidate(); };
}

// The glyph is destroyed after this body has run. Detaching the handler first makes sure that no
// late change notice calls Invalidate on a control that is already being taken apart.
TksSkinExPanel::~TksSkinExPanel() { FGlyph->OnChange = nullptr; }

void TksSkinExPanel::Publish(TPublisher<TksSkinExPanel>& P) {
  using T = TksSkinExPanel;
  P.Prop("Glyph", &T::Glyph, &T::SetGlyph);
  P.Prop("NumGlyphs", &T::NumGlyphs, &T::SetNumGlyphs);
  P.Prop("Spacing", &T::Spacing, &T::SetSpacing);
  P.Prop("RealWidth", &T::RealWidth, &T::SetRealWidth);
  P.Prop("RealHeight", &T::RealHeight, &T::SetRealHeight);
  P.Prop("ShowRollButton", &T::ShowRollButton, &T::SetShowRollButton);
  P.Prop("ShowCloseButton", &T::ShowCloseButton, &T::SetShowCloseButton);
  P.Prop("DefaultCaptionHeight", &T::DefaultCaptionHeight, &T::SetDefaultCaptionHeight);
  P.Prop("RollState", &T::RollState, &T::SetRollState);
  P.Prop("RollKind", &T::RollKind, &T::SetRollKind);
  P.Event("OnChangeRollState", &T::OnChangeRollState).Type("TNotifyEvent");
  P.Event("OnClose", &T::OnClose).Type("TNotifyEvent");
}

// ---- Setters ----
void TksSkinExPanel::SetGlyph(TBitmap* Value) {
  // The picture is copied, so the caller keeps ownership of Value. Null empties the glyph, and the
  // painting code then reserves no room for it.
  if (Value)
    FGlyph->Assign(Value);
  else
    FGlyph->SetSize(0, 0);
  Invalidate();
}

void TksSkinExPanel::SetNumGlyphs(TksSkinPanelNumGlyphs Value) {
  // Values outside the range are pulled to the nearest end: 0 becomes 1 and 5 becomes 2.
  FNumGlyphs = std::clamp(Value, 1, 2);
  Invalidate();
}

void TksSkinExPanel::SetSpacing(int Value) {
  FSpacing = Value;
  Invalidate();
}

void TksSkinExPanel::SetShowRollButton(bool Value) {
  FShowRollButton = Value;
  Invalidate();
}

void TksSkinExPanel::SetShowCloseButton(bool Value) {
  FShowCloseButton = Value;
  Invalidate();
}

void TksSkinExPanel::SetRollKind(TksExPanelRollKind Value) {
  // A panel that is rolled keeps its rolled size; the new kind applies from the next roll.
  FRollKind = Value;
  Invalidate();
}

void TksSkinExPanel::SetDefaultCaptionHeight(int Value) {
  FDefaultCaptionHeight = Value;
  FetchSkinData();
  // With a description the caption comes from the skin, so nothing visible changes. In the default
  // look the height also sets the top of the client area in AdjustClientRect, so the children have
  // to be aligned again.
  if (!HasDescription()) {
    Invalidate();
    Realign();
  }
}

int TksSkinExPanel::RolledWidth() const {
  // The horizontal roll gives a narrow strip, so its width is that of the skin's strip picture, or
  // the caption height in the default look. RolledHeight does the same for the vertical roll.
  return HasDescription() ? RectWidth(FRollHSkinRect) : FDefaultCaptionHeight;
}

int TksSkinExPanel::RolledHeight() const {
  return HasDescription() ? RectHeight(FRollVSkinRect) : FDefaultCaptionHeight;
}

void TksSkinExPanel::SetRollState(bool Value) {
  if (Value == FRollState) return;
  // RolledWidth and RolledHeight below depend on the description's rectangles, so these are
  // refreshed before any size is taken.
  FetchSkinData();
  // FRollState is already true when the rolled size is set, and SetBounds would then step in; this
  // flag lets the change through as requested.
  FInRollChange = true;
  TSizeConstraints& c = Constraints();
  FRollState = Value;
  if (Value) {
    FForceBackground = false;
    // The constraints are put aside and set to 0, meaning no limit. A minimum width of 100, for
    // example, would otherwise stop the pane from shrinking to a strip of 20.
    FSaveMaxWidth = c.MaxWidth;
    FSaveMinWidth = c.MinWidth;
    FSaveMaxHeight = c.MaxHeight;
    FSaveMinHeight = c.MinHeight;
    c.MaxWidth = c.MinWidth = c.MaxHeight = c.MinHeight = 0;
    // Alignment stays off for as long as the pane is rolled, and the matching EnableAlign is in
    // the other branch. This keeps the children from being squeezed into the tiny client area. The
    // early return for an unchanged state keeps the two calls paired.
    DisableAlign();
    for (int i = 0; i < ControlCount(); ++i) Controls(i)->SetVisible(false);
    // The full width is recorded only when none is known yet. RealWidth is published, so a form
    // stream can supply it together with a width that is already rolled; recording that width
    // would lose the full size.
    if (FRollKind == ks::rkRollHorizontal && FRealWidth == 0) {
      FRealWidth = Width();
      SetWidth(RolledWidth());
    } else if (FRollKind == ks::rkRollVertical && FRealHeight == 0) {
      FRealHeight = Height();
      SetHeight(RolledHeight());
    }
  } else {
    FForceBackground = true;
    c.MaxWidth = FSaveMaxWidth;
    c.MinWidth = FSaveMinWidth;
    c.MaxHeight = FSaveMaxHeight;
    c.MinHeight = FSaveMinHeight;
    // The recorded size is applied and then cleared, so that the next roll records afresh. A pane
    // 100 high that rolled to 20 has FRealHeight 100: it returns to 100 and the field goes back to
    // 0.
    if (FRollKind == ks::rkRollHorizontal) {
      if (FRealWidth > 0) SetWidth(FRealWidth);
      FRealWidth = 0;
    } else {
      if (FRealHeight > 0) SetHeight(FRealHeight);
      FRealHeight = 0;
    }
    for (int i = 0; i < ControlCount(); ++i) Controls(i)->SetVisible(true);
    EnableAlign();
  }
  FInRollChange = false;
  Invalidate();
  if (OnChangeRollState && !Designing()) OnChangeRollState(this);
}

void TksSkinExPanel::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // Only the dimension that is rolled is replaced; position and the other dimension pass through.
  // With a rolled width of 20, a request for 300 x 200 becomes 20 x 200, so the strip can still
  // follow its parent's height.
  if (FRollState && !FInRollChange) {
    // A rolled pane keeps its rolled size: alignment and splitters cannot widen it.
    FetchSkinData();
    if (FRollKind == ks::rkRollHorizontal)
      AWidth = RolledWidth();
    else
      AHeight = RolledHeight();
  }
  TksSkinCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TksSkinExPanel::ApplySkinData() {
  TksSkinCustomControl::ApplySkinData();
  // A new skin can have strips of another size, so a rolled pane is resized to fit. An open pane
  // keeps its size, but its client area may have moved, so its children are aligned again.
  if (FRollState) {
    FInRollChange = true;
    if (FRollKind == ks::rkRollVertical)
      SetHeight(RolledHeight());
    else
      SetWidth(RolledWidth());
    FInRollChange = false;
  } else {
    Realign();
  }
}

void TksSkinExPanel::AdjustClientRect(RECT& Rect) {
  FetchSkinData();
  // The default look leaves the caption bar at the top and a one-pixel frame on the other three
  // sides. Design time uses this layout even when a description is present.
  if (!HasDescription() || Designing()) {
    Rect.top += FDefaultCaptionHeight;
    Rect.left += 1;
    Rect.right -= 1;
    Rect.bottom -= 1;
    return;
  }
  int w = Width(), h = Height();
  // Called for the current size just before FGeometry is read, so that the client area does not
  // come from an earlier size.
  CalcSkinSize(w, h);
  Rect = FGeometry.NCR;
}

// ---- Skin description ----
void TksSkinExPanel::FetchSkinData() {
  TksSkinCustomControl::FetchSkinData();
  auto* d = dynamic_cast<TksDataSkinExPanelControl*>(SkinDescription());
  // Without a description of the expected type the fields keep their former values. Code that uses
  // them must therefore ask HasDescription first, as RolledWidth and DrawButton do.
  if (!d) return;
  FCaptionRect = d->CaptionRect;
  FFontName = d->Font.Name;
  FFontHeight = d->Font.Height;
  FFontStyle = d->Font.Style;
  FFontColor = d->Font.Color;
  FRollHSkinRect = d->RollHSkinRect;
  FRollVSkinRect = d->RollVSkinRect;
  // The rolled pictures are cut to the skin picture, so a damaged skin cannot make the rolled
  // size absurd.
  const RECT bounds{0, 0, FPicture ? FPicture->Width() : 0, FPicture ? FPicture->Height() : 0};
  // A rectangle entirely outside the picture becomes empty, and so does every rectangle when there
  // is no picture; the rolled size is then 0. Part of a rectangle inside the picture is kept.
  IntersectRect(&FRollHSkinRect, &FRollHSkinRect, &bounds);
  IntersectRect(&FRollVSkinRect, &FRollVSkinRect, &bounds);
  FRollLeftOffset = d->RollLeftOffset;
  FRollRightOffset = d->RollRightOffset;
  FRollTopOffset = d->RollTopOffset;
  FRollBottomOffset = d->RollBottomOffset;
  FRollVCaptionRect = d->RollVCaptionRect;
  FRollHCaptionRect = d->RollHCaptionRect;
  FCloseRects[0] = d->CloseButtonRect;
  FCloseRects[1] = d->CloseButtonActiveRect;
  FCloseRects[2] = d->CloseButtonDownRect;
  // A set without its active or down picture uses the one before it.
  auto set = [](RECT(&Rects)[3], const RECT& Normal, const RECT& Active, const RECT& Down) {
    Rects[0] = Normal;
    // The fallback chains: the down state takes the result of the active one, so a set with only
    // its normal picture shows that picture in all three states.
    Rects[1] = IsEmptyRect(Active) ? Normal : Active;
    Rects[2] = IsEmptyRect(Down) ? Rects[1] : Down;
  };
  set(FHRollRects, d->HRollButtonRect, d->HRollButtonActiveRect, d->HRollButtonDownRect);
  set(FVRollRects, d->VRollButtonRect, d->VRollButtonActiveRect, d->VRollButtonDownRect);
  set(FHRestoreRects, d->HRestoreButtonRect, d->HRestoreButtonActiveRect,
      d->HRestoreButtonDownRect);
  set(FVRestoreRects, d->VRestoreButtonRect, d->VRestoreButtonActiveRect,
      d->VRestoreButtonDownRect);
}

// ---- Caption buttons ----
void TksSkinExPanel::DrawButton(TCanvas* C, int Index) {
  const TksCaptionButton& b = FButtons[Index];
  if (IsEmptyRect(b.ButtonRect)) return;
  // The down look needs both flags. A button pressed and then left shows its normal look again
  // while the mouse is held, and returns to the down look when the pointer comes back.
  const int state = b.MouseIn && b.Down ? 2 : b.MouseIn ? 1 : 0;
  if (HasDescription() && FPicture) {
    const RECT* set = FCloseRects;
    if (Index == RollButton) {
      // The roll button shows what a click will do, so a rolled pane uses the restore pictures and
      // an open one the roll pictures, each in the set for the current direction.
      if (FRollState)
        set = FRollKind == ks::rkRollHorizontal ? FHRestoreRects : FVRestoreRects;
      else
        set = FRollKind == ks::rkRollHorizontal ? FHRollRects : FVRollRects;
    }
    // The picture is copied at its own size without stretching. The state index follows the order
    // in which FetchSkinData fills the sets: normal, active, down.
    const RECT& src = set[state];
    BitBlt(C->Handle(), b.ButtonRect.left, b.ButtonRect.top, RectWidth(src), RectHeight(src),
           FPicture->Canvas()->Handle(), src.left, src.top, SRCCOPY);
    return;
  }
  RECT r = b.ButtonRect;
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(clBtnFace);
  C->FillRect(r);
  if (state != 0) {
    RECT inner = r;
    ksdraw::Frame(C, inner, kButtonFrame, kButtonFrame);
    C->Brush()->SetColor(state == 2 ? kDownFill : kHotFill);
    C->FillRect(inner);
  }
  // Pressed: the symbol moves one pixel right and down.
  if (state == 2) {
    // Only the left and top edges move, by two pixels, so the middle of the rectangle moves by
    // one: edges 3 and 17 have their middle at 10, edges 5 and 17 at 11.
    r.left += 2;
    r.top += 2;
  }
  if (Index == CloseButton) {
    ksdraw::Cross(C, r, clBlack);
  } else if (FRollKind == ks::rkRollVertical) {
    if (FRollState)
      ksdraw::ArrowDown(C, r, clBlack);
    else
      ksdraw::ArrowUp(C, r, clBlack);
  } else {
    if (FRollState)
      ksdraw::ArrowRight(C, r, clBlack);
    else
      ksdraw::ArrowLeft(C, r, clBlack);
  }
}

void TksSkinExPanel::RedrawButton(int Index) {
  // Button states can change before the window exists or while it is hidden. Nothing is drawn
  // then, and the next full paint picks up the flags.
  if (Index < 0 || Index > 1 || !HandleAllocated() || !Showing()) return;
  FetchSkinData();
  // Straight onto the window, through a canvas of its own that gives its DC back at once.
  TControlCanvas canvas;
  canvas.SetControl(this);
  DrawButton(&canvas, Index);
  canvas.FreeHandle();
}

void TksSkinExPanel::TestActive(int X, int Y) {
  if (!FShowCloseButton && !FShowRollButton) return;
  FPreviousHotButton = FHotButton;
  FHotButton = -1;
  // The loop starts at the roll button when the close button is hidden and stops before it when
  // the roll button is hidden, so a hidden button never becomes hot.
  for (int i = FShowCloseButton ? 0 : 1; i <= 1; ++i) {
    if (i == RollButton && !FShowRollButton) break;
    if (PtInRect(&FButtons[i].ButtonRect, POINT{X, Y})) {
      FHotButton = i;
      break;
    }
  }
  // While one button is held, the other one does not light up. Dragging from the close button to
  // the roll button therefore counts as being over no button.
  if (FPressedButton != -1 && FHotButton != -1 && FHotButton != FPressedButton) FHotButton = -1;
  if (FHotButton == FPreviousHotButton) return;
  // Only the two buttons whose state changed are redrawn, the old one before the new one. This
  // spares a full repaint on each mouse move.
  if (FPreviousHotButton != -1) {
    FButtons[FPreviousHotButton].MouseIn = false;
    RedrawButton(FPreviousHotButton);
  }
  if (FHotButton != -1) {
    FButtons[FHotButton].MouseIn = true;
    RedrawButton(FHotButton);
  }
}

void TksSkinExPanel::WndProc(TMessage& M) {
  switch (M.Msg) {
    case CM_MOUSEENTER:
      TksSkinCustomControl::WndProc(M);
      // The point (-1, -1) lies outside both buttons and so resets FHotButton. This is needed
      // because CM_MOUSELEAVE clears only the MouseIn flags: without the reset, returning to the
      // same button would look like no change and it would not light up.
      if (!Designing()) TestActive(-1, -1);
      return;
    case CM_MOUSELEAVE:
      TksSkinCustomControl::WndProc(M);
      if (!Designing())
        for (int i = 0; i <= 1; ++i)
          if (FButtons[i].MouseIn) {
            FButtons[i].MouseIn = false;
            RedrawButton(i);
          }
      return;
    case CM_TEXTCHANGED:
      TksSkinCustomControl::WndProc(M);
      // The caption is part of the painted image, so a new text shows only after a repaint.
      Invalidate();
      return;
    default:
      TksSkinCustomControl::WndProc(M);
  }
}

void TksSkinExPanel::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // The hot button is determined again at the point of the click, since a press can arrive without
  // a mouse move before it.
  TestActive(X, Y);
  if (FHotButton != -1) {
    FPressedButton = FHotButton;
    FButtons[FPressedButton].MouseIn = true;
    FButtons[FPressedButton].Down = true;
    RedrawButton(FPressedButton);
    // The release must come back here even when it happens outside the pane.
    SetMouseCapture(true);
  }
  TksSkinCustomControl::MouseDown(Button, Shift, X, Y);
}

void TksSkinExPanel::MouseMove(TShiftState Shift, int X, int Y) {
  TksSkinCustomControl::MouseMove(Shift, X, Y);
  TestActive(X, Y);
}

void TksSkinExPanel::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TksSkinCustomControl::MouseUp(Button, Shift, X, Y);
  if (FPressedButton == -1) return;
  if (MouseCapture()) SetMouseCapture(false);
  const int pressed = FPressedButton;
  FButtons[pressed].Down = false;
  // The button acts only if MouseIn is still set after this, so releasing the mouse away from it
  // cancels the click. The redraw that follows shows it released before any action runs.
  if (pressed != FHotButton) FButtons[pressed].MouseIn = false;
  RedrawButton(pressed);
  if (FButtons[pressed].MouseIn) {
    if (pressed == CloseButton) {
      SetVisible(false);
      if (OnClose && !Designing()) OnClose(this);
    } else {
      // The size change can move the buttons away from the pointer, so the hot state is tested
      // again and the whole pane is repainted.
      SetRollState(!FRollState);
      TestActive(X, Y);
      Invalidate();
    }
  }
  FPressedButton = -1;
}

void TksSkinExPanel::DrawGlyph(TCanvas* C, int X, int Y) {
  // The second part of the glyph serves as the disabled picture, but only when the bitmap is
  // declared to hold two parts; otherwise a disabled pane uses the first part as well.
  ksdraw::GlyphPart(C, X, Y, FGlyph.get(), !Enabled() && FNumGlyphs == 2 ? 2 : 1, FNumGlyphs);
}

// ---- Default look ----
void TksSkinExPanel::DrawDefaultImage(TBitmap* B) {
  TCanvas* c = B->Canvas();
  const int W = B->Width(), H = B->Height();
  const int Bs = FDefaultCaptionHeight - 6;  // the size of a caption button
  const std::string caption = Caption();
  TksCaptionButton& close = FButtons[CloseButton];
  TksCaptionButton& roll = FButtons[RollButton];
  // An open pane has its caption bar at the top whichever way it rolls. Only a pane rolled
  // horizontally takes the other branch, with buttons at the top and the text running upwards.
  if (!FRollState || FRollKind == ks::rkRollVertical) {
    RECT all{0, 0, W, H};
    ksdraw::Frame(c, all, clBtnShadow, clBtnShadow);
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(clBtnFace);
    c->FillRect(all);
    RECT C{0, 0, W, FDefaultCaptionHeight};
    ksdraw::Frame(c, C, clBtnShadow, clBtnShadow);
    ksdraw::Frame(c, C, clBtnHighlight, clBtnFace);
    int used = 0;
    if (FShowCloseButton) {
      // Buttons are placed from the right edge inwards. With a caption height of 20, Bs is 14; in
      // a pane 150 wide the close button spans 134 to 148 and the roll button 120 to 134, both
      // from 3 to 17 vertically.
      close.ButtonRect = RECT{W - Bs - 2, 3, W - 2, Bs + 3};
      used += RectWidth(close.ButtonRect);
    } else {
      // The rectangle is empty, so it is neither drawn nor hit, but its left edge still tells the
      // roll button where to end.
      close.ButtonRect = RECT{W - 2, 0, 0, 0};  // only the roll button's anchor
    }
    if (FShowRollButton) {
      roll.ButtonRect = RECT{close.ButtonRect.left - Bs, 3, close.ButtonRect.left, Bs + 3};
      used += Bs;
    } else {
      roll.ButtonRect = RECT{0, 0, 0, 0};
    }
    C.left += 2;
    C.right -= used + 2;
    PrepareCaptionFont(c->Font(), nullptr);
    c->Brush()->SetStyle(bsClear);
    if (!FGlyph->Empty()) {
      DrawGlyph(c, C.left, C.top + RectHeight(C) / 2 - FGlyph->Height() / 2);
      C.left += FGlyph->Width() + FSpacing;
    }
    ksdraw::CaptionText(c, C, caption);
  } else {
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(clBtnFace);
    c->FillRect(RECT{0, 0, W, H});
    RECT frame{0, 0, W, H};
    ksdraw::Frame(c, frame, clBtnShadow, clBtnShadow);
    ksdraw::Frame(c, frame, clBtnHighlight, clBtnFace);
    RECT C{0, 0, W, H};
    int used = 0;
    if (FShowCloseButton) {
      // Here the buttons stack downwards from the top. With Bs 14 the close button spans 3 to 17
      // and the roll button 17 to 31 vertically, and the caption area then starts at 28 + 2 = 30.
      // A hidden close button leaves a bottom edge of 3, where the roll button then begins.
      close.ButtonRect = RECT{3, 3, Bs + 3, Bs + 3};
      used += Bs;
    } else {
      close.ButtonRect = RECT{0, 0, 0, 3};
    }
    if (FShowRollButton) {
      roll.ButtonRect = RECT{3, close.ButtonRect.bottom, Bs + 3, close.ButtonRect.bottom + Bs};
      used += Bs;
    } else {
      roll.ButtonRect = RECT{0, 0, 0, 0};
    }
    PrepareCaptionFont(c->Font(), nullptr);
    // The unit is a tenth of a degree, so 900 is a quarter turn. The text height now extends
    // horizontally, which is why x is centred with TextHeight, and y is the lower end from which
    // the text climbs.
    c->Font()->SetOrientation(900);  // written from bottom to top
    C.top += used + 2;
    const int x = C.left + RectWidth(C) / 2 - c->TextHeight(caption) / 2;
    int y = C.bottom - 2;
    if (!FGlyph->Empty()) {
      DrawGlyph(c, C.left + RectWidth(C) / 2 - FGlyph->Width() / 2,
                C.bottom - FGlyph->Height() - 2);
      // The glyph sits at the bottom of the strip, where the text begins, so the text starts above
      // it.
      y -= FGlyph->Height() + FSpacing + 2;
    }
    ksdraw::TextClipped(c, C, x, y, caption);
  }
  if (FShowCloseButton) DrawButton(c, CloseButton);
  if (FShowRollButton) DrawButton(c, RollButton);
}

// ---- Skin look ----
void TksSkinExPanel::DrawSkinImage(TBitmap* B) {
  TCanvas* c = B->Canvas();
  const int W = Width(), H = Height();
  const std::string caption = Caption();
  TksSkinFontData font{FFontName, FFontHeight, FFontStyle, FFontColor};
  TksCaptionButton& close = FButtons[CloseButton];
  TksCaptionButton& roll = FButtons[RollButton];
  if (FRollState && FRollKind == ks::rkRollHorizontal) {
    TBitmap strip;
    MakeThreePartV(FRollTopOffset, FRollBottomOffset, &strip, false, H, FRollHSkinRect, FPicture);
    BitBlt(c->Handle(), 0, 0, strip.Width(), strip.Height(), strip.Canvas()->Handle(), 0, 0,
           SRCCOPY);
    PrepareCaptionFont(c->Font(), &font);
    RECT C = FRollHCaptionRect;
    // Keeps the caption's distance from the lower edge when the strip is longer than its picture.
    // With a picture 100 high, a caption bottom of 90 and H = 250, the result is 240, again 10
    // above the edge.
    C.bottom = H + C.bottom - RectHeight(FRollHSkinRect);
    int used = 0, gap = 0;
    if (FShowCloseButton) {
      close.ButtonRect = RECT{C.left, C.top, C.left + RectWidth(FCloseRects[0]),
                              C.top + RectHeight(FCloseRects[0])};
      used = RectHeight(FCloseRects[0]);
      gap = 2;
    } else {
      // An empty rectangle whose bottom edge is the caption's top: the roll button starts there,
      // with no gap, when there is no close button.
      close.ButtonRect = RECT{0, 0, 0, C.top};
    }
    if (FShowRollButton) {
      const int w = RectWidth(FHRollRects[0]), h = RectHeight(FHRollRects[0]);
      roll.ButtonRect = RECT{C.left, close.ButtonRect.bottom + gap, C.left + w,
                             close.ButtonRect.bottom + gap + h};
      used += h + gap;
    } else {
      roll.ButtonRect = RECT{0, 0, 0, 0};
    }
    C.top += used;
    c->Font()->SetOrientation(900);
    c->Brush()->SetStyle(bsClear);
    const int x = C.left + RectWidth(C) / 2 - c->TextHeight(caption) / 2;
    int y = C.bottom;
    if (!FGlyph->Empty()) {
      DrawGlyph(c, C.left + RectWidth(C) / 2 - FGlyph->Width() / 2, C.bottom - FGlyph->Height());
      y -= FGlyph->Height() + FSpacing;
    }
    ksdraw::TextClipped(c, C, x, y, caption);
  } else {
    RECT C;
    if (FRollState) {
      TBitmap strip;
      MakeThreePartH(FRollLeftOffset, FRollRightOffset, &strip, false, W, FRollVSkinRect, FPicture);
      BitBlt(c->Handle(), 0, 0, strip.Width(), strip.Height(), strip.Canvas()->Handle(), 0, 0,
             SRCCOPY);
      C = FRollVCaptionRect;
      // The same rule as for the strip's bottom edge, applied to the right: the caption keeps its
      // distance from that side as the pane gets wider.
      C.right = W + C.right - RectWidth(FRollVSkinRect);
    } else {
      // The base class paints the open pane before FGeometry.SR is read for the caption's right
      // edge.
      TksSkinCustomControl::DrawSkinImage(B);
      C = FCaptionRect;
      C.right = W + C.right - RectWidth(FGeometry.SR);
    }
    PrepareCaptionFont(c->Font(), &font);
    c->Brush()->SetStyle(bsClear);
    int used = 0, gap = 0;
    if (FShowCloseButton) {
      const int w = RectWidth(FCloseRects[0]), h = RectHeight(FCloseRects[0]);
      close.ButtonRect = RECT{C.right - w, C.top, C.right, C.top + h};
      used = w;
      gap = 2;
    } else {
      close.ButtonRect = RECT{C.right, 0, 0, 0};
    }
    if (FShowRollButton) {
      const int w = RectWidth(FVRollRects[0]), h = RectHeight(FVRollRects[0]);
      // With C.right at 200, a close button 16 wide and a roll button 14 wide, the close button
      // spans 184 to 200 and the roll button 168 to 182. The space used is 16 + 14 + 2 = 32, so
      // the caption ends at 168, where the roll button begins.
      roll.ButtonRect =
          RECT{close.ButtonRect.left - w - gap, C.top, close.ButtonRect.left - gap, C.top + h};
      used += w + gap;
    } else {
      roll.ButtonRect = RECT{0, 0, 0, 0};
    }
    C.right -= used;
    if (!FGlyph->Empty()) {
      DrawGlyph(c, C.left, C.top + RectHeight(C) / 2 - FGlyph->Height() / 2);
      C.left += FGlyph->Width() + FSpacing;
    }
    ksdraw::CaptionText(c, C, caption);
  }
  // The buttons are drawn last, once their rectangles are set and the background and caption are
  // in place, so nothing painted here covers them.
  if (FShowCloseButton) DrawButton(c, CloseButton);
  if (FShowRollButton) DrawButton(c, RollButton);
}

// ---- Class registration ----
namespace {
// The unit's start-up: the skin-forms components can be created by class name (form streams).
struct TksSkinCtrlsUnit {
  // Runs during static initialisation through the object below, so the classes are registered
  // before the program loads its forms. A component missing from this list could not be created
  // from its name in a form stream by way of this unit.
  TksSkinCtrlsUnit() {
    RegisterClasses({TksSkinPanel::StaticClass(), TksSkinExPanel::StaticClass(),
                     TksSkinData::StaticClass(), TksCompressedStoredSkin::StaticClass(),
                     TksResourceStrData::StaticClass()});
  }
} gKsSkinCtrlsUnit;
}  // namespace
