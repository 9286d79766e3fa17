// TksSkinPanel: a container with an optional caption bar that can carry a check box and a
// roll-up marker, in the default look or a "panel" description's skin look.
#include "skins/ksskinctrls.h"

#include <algorithm>
#include <memory>

#include "platform/rtl/typinfo.h"
#include "platform/win/wingdi.h"
#include "skins/ksdraw.h"
#include "skins/ksskindata.h"
#include "skins/ksskinobjects.h"

// Draws the panel and lays out its children in two ways, chosen by HasDescription: from the fields
// that FetchSkinData copies out of the skin description, or from the default fields. Layout,
// painting and clicks each call FetchSkinData first, and where skin sizes are needed CalcSkinSize
// then brings FGeometry up to date. DrawSkinImage leaves the caption rectangle it used in
// FDrawnCaptionRect, which MouseUp tests clicks against. Rolling up saves the size limits and the
// full height, hides the children and shrinks the control; rolling down puts them back.
ORV_CLASS_IMPL(TksSkinPanel, TksSkinCustomControl)

TksSkinPanel::TksSkinPanel(TComponent* AOwner)
    : TksSkinCustomControl(AOwner), FGlyph(std::make_unique<TBitmap>()) {
  ControlStyle() = TControlStyle{csAcceptsControls, csCaptureMouse, csClickEvents, csSetCaption,
                                 csOpaque,          csDoubleClicks, csReplicatable};
  FWidth = 150;
  FHeight = 150;
  // Paint tiles the client part of the skin over the control only while this is set, and only with
  // border and caption both off.
  FForceBackground = true;
  FGeometry.NCR = RECT{0, 0, 0, 0};
  FSkinDataName = "panel";
  // Repaints when the bitmap is edited in place, without a call to SetGlyph.
  FGlyph->OnChange = [this](TObject*) { Invalidate(); };
}

// The handler captures this, and the bitmap outlives the destructor body, so the handler is
// removed before members and base are torn down.
TksSkinPanel::~TksSkinPanel() { FGlyph->OnChange = nullptr; }

void TksSkinPanel::Publish(TPublisher<TksSkinPanel>& P) {
  using T = TksSkinPanel;
  P.Prop("RealHeight", &T::RealHeight, &T::SetRealHeight);
  P.Prop("AutoEnabledControls", &T::AutoEnabledControls, &T::SetAutoEnabledControls);
  P.Prop("CheckedMode", &T::CheckedMode, &T::SetCheckedMode);
  P.Prop("Checked", &T::Checked, &T::SetChecked);
  P.Prop("DefaultAlignment", &T::DefaultAlignment, &T::SetDefaultAlignment);
  P.Prop("DefaultCaptionHeight", &T::DefaultCaptionHeight, &T::SetDefaultCaptionHeight);
  P.Prop("BorderStyle", &T::BorderStyle, &T::SetBorderStyle);
  P.Prop("CaptionMode", &T::CaptionMode, &T::SetCaptionMode);
  P.Prop("RollUpMode", &T::RollUpMode, &T::SetRollUpMode);
  P.Prop("RollUpState", &T::RollUpState, &T::SetRollUpState);
  P.Prop("Glyph", &T::Glyph, &T::SetGlyph);
  P.Prop("NumGlyphs", &T::NumGlyphs, &T::SetNumGlyphs);
  P.Prop("Spacing", &T::Spacing, &T::SetSpacing);
  P.Event("OnChecked", &T::OnChecked).Type("TNotifyEvent");
  P.Event("OnChangeRollUpState", &T::OnChangeRollUpState).Type("TNotifyEvent");
}

void TksSkinPanel::CreateParams(TCreateParams& Params) {
  // The base must run first, since the mask below edits the style it leaves in Params.
  TksSkinCustomControl::CreateParams(Params);
  // The panel paints through an off-screen bitmap: no full redraw on every resize.
  Params.WindowClass.style &= ~static_cast<UINT>(CS_HREDRAW | CS_VREDRAW);
}

// ---- Setters ----
void TksSkinPanel::SetCheckedMode(bool Value) {
  FCheckedMode = Value;
  Invalidate();
}

void TksSkinPanel::SetNumGlyphs(TksSkinPanelNumGlyphs Value) {
  // Out-of-range values are pulled in: 0 becomes 1 and 5 becomes 2. The drawing code divides the
  // glyph width by this count, so it must not be zero.
  FNumGlyphs = std::clamp(Value, 1, 2);
  Invalidate();
}

void TksSkinPanel::SetGlyph(TBitmap* Value) {
  // The caller's bitmap is copied, and null just empties ours. FGlyph stays the same object either
  // way, so its OnChange handler stays attached.
  if (Value)
    FGlyph->Assign(Value);
  else
    FGlyph->SetSize(0, 0);
  Invalidate();
}

void TksSkinPanel::SetSpacing(int Value) {
  FSpacing = Value;
  Invalidate();
}

void TksSkinPanel::SetDefaultAlignment(TAlignment Value) {
  FDefaultAlignment = Value;
  FetchSkinData();
  // Only DrawDefaultImage reads this alignment; a skin brings its own in FAlignment, so no repaint
  // is needed then.
  if (!HasDescription() && FCaptionMode) Invalidate();
}

void TksSkinPanel::SetRollUpMode(bool Value) {
  FRollUpMode = Value;
  FetchSkinData();
  if (!HasDescription() && FCaptionMode) Invalidate();
}

void TksSkinPanel::SetDefaultCaptionHeight(int Value) {
  FDefaultCaptionHeight = Value;
  FetchSkinData();
  if (!HasDescription() && FCaptionMode) {
    Invalidate();
    // AdjustClientRect puts the children below the caption, so a new height has to move them.
    Realign();
  }
}

void TksSkinPanel::SetBorderStyle(TksSkinBorderStyle Value) {
  FBorderStyle = Value;
  FetchSkinData();
  if (!HasDescription()) {
    Invalidate();
    // A border takes one pixel from each side of the client area in AdjustClientRect, so children
    // move when it appears or goes.
    Realign();
  }
}

void TksSkinPanel::SetCaptionMode(bool Value) {
  FCaptionMode = Value;
  Invalidate();
  Realign();
}

void TksSkinPanel::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TksSkinCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  FetchSkinData();
  if (!HasDescription()) Invalidate();
}

// There is no test for an unchanged value: setting the same state again still updates the children
// and raises OnChecked.
void TksSkinPanel::SetChecked(bool Value) {
  FChecked = Value;
  if (FCheckedMode) Invalidate();
  // Each direct child gets the panel's state, which overwrites whatever enabled state it had of
  // its own.
  if (FAutoEnabledControls && FCheckedMode)
    for (int i = 0; i < ControlCount(); ++i) Controls(i)->SetEnabled(Value);
  if (OnChecked) OnChecked(this);
}

void TksSkinPanel::SetRollUpState(bool Value) {
  // An unchanged value must stop here, or a second roll-up would save the zeroed limits over the
  // real ones.
  if (Value == FRollUpState) return;
  TSizeConstraints& c = Constraints();
  if (!FRollUpMode) {
    // Refused: the saved limits go back and the panel stays down.
    c.MaxWidth = FSaveMaxWidth;
    c.MinWidth = FSaveMinWidth;
    c.MaxHeight = FSaveMaxHeight;
    c.MinHeight = FSaveMinHeight;
    FRollUpState = false;
    return;
  }
  FetchSkinData();
  if (Value) {
    FSaveMaxWidth = c.MaxWidth;
    FSaveMinWidth = c.MinWidth;
    FSaveMaxHeight = c.MaxHeight;
    FSaveMinHeight = c.MinHeight;
    // Zero means no limit. A MinHeight of 100, for example, would otherwise keep the panel from
    // shrinking to its caption.
    c.MaxWidth = c.MinWidth = c.MaxHeight = c.MinHeight = 0;
    FRollUpState = true;
    // -1 means no full height is held. If one is already there, it is kept, and the height and
    // children are left alone.
    if (FRealHeight == -1) {
      FRealHeight = Height();
      // Paired with EnableAlign in the roll-down branch, so children are not laid out against the
      // small height in between.
      DisableAlign();
      for (int i = 0; i < ControlCount(); ++i) Controls(i)->SetVisible(false);
      int w = Width(), h = Height();
      CalcSkinSize(w, h);
      // What remains is the skin's border and caption: a height of 150 with an NCR 125 high gives
      // 25. In the default look a caption height of 20 gives 21.
      SetHeight(HasDescription() ? Height() - RectHeight(FGeometry.NCR)
                                 : FDefaultCaptionHeight + 1);
    }
  } else {
    FRollUpState = false;
    // The limits return before the height, so the panel grows back under its own constraints.
    c.MaxWidth = FSaveMaxWidth;
    c.MinWidth = FSaveMinWidth;
    c.MaxHeight = FSaveMaxHeight;
    c.MinHeight = FSaveMinHeight;
    if (FRealHeight != -1) {
      SetHeight(FRealHeight);
      // Back to -1 so that the next roll-up captures the height afresh.
      FRealHeight = -1;
      for (int i = 0; i < ControlCount(); ++i) Controls(i)->SetVisible(true);
      EnableAlign();
    }
  }
  Invalidate();
  if (OnChangeRollUpState) OnChangeRollUpState(this);
}

void TksSkinPanel::ApplySkinData() {
  TksSkinCustomControl::ApplySkinData();
  if (FRollUpState) {
    // The rolled height of the new skin; the height to restore stays.
    int w = Width(), h = FRealHeight > 0 ? FRealHeight : Height();
    // Measured at the full height, because Height() is already the rolled one and would give an
    // NCR that doesn't fit the subtraction below.
    CalcSkinSize(w, h);
    if (HasDescription())
      SetHeight(h - RectHeight(FGeometry.NCR));
    else
      SetHeight(FDefaultCaptionHeight + 1);
  } else {
    Realign();
  }
}

// ---- Messages and mouse ----
void TksSkinPanel::WndProc(TMessage& M) {
  switch (M.Msg) {
    case CM_ENABLEDCHANGED:
      // The base goes first so that the repaint sees the new state; a disabled panel with two
      // glyph cells draws the second.
      TksSkinCustomControl::WndProc(M);
      Invalidate();
      return;
    case CM_TEXTCHANGED:
      TksSkinCustomControl::WndProc(M);
      if (FCaptionMode) Invalidate();
      return;
    default:
      TksSkinCustomControl::WndProc(M);
  }
}

void TksSkinPanel::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if ((FRollUpMode || FCheckedMode) && FCaptionMode && Button == mbLeft) {
    FetchSkinData();
    // In the skin look this is the rectangle from the last DrawSkinImage, so clicks match what is
    // on screen.
    const RECT caption =
        HasDescription() ? FDrawnCaptionRect : RECT{1, 1, Width() - 1, FDefaultCaptionHeight};
    if (PointInRect(caption, POINT{X, Y})) {
      // With both modes on, a single click toggles the check and the roll-up, in that order,
      // before the base sees the event.
      if (FCheckedMode) SetChecked(!FChecked);
      if (FRollUpMode) SetRollUpState(!FRollUpState);
    }
  }
  TksSkinCustomControl::MouseUp(Button, Shift, X, Y);
}

void TksSkinPanel::AdjustClientRect(RECT& Rect) {
  FetchSkinData();
  // Example: a 150 by 150 area with a border and a caption height of 20 becomes left 1, top 21,
  // right 149, bottom 149.
  if (!HasDescription() || Designing()) {
    if (FBorderStyle != ks::bvNone) InflateRect(&Rect, -1, -1);
    if (FCaptionMode) Rect.top += FDefaultCaptionHeight;
    return;
  }
  int w = Width(), h = Height();
  CalcSkinSize(w, h);
  // A background picture, or a tiled panel without border and caption, covers the whole control,
  // so children keep the full rectangle.
  if (FBGPictureIndex != -1 || (FBorderStyle == ks::bvNone && !FCaptionMode && FResizeMode == 1))
    return;
  // Replaces the incoming rectangle instead of shrinking it.
  Rect = FGeometry.NCR;
}

// ---- Skin look ----
void TksSkinPanel::FetchSkinData() {
  TksSkinCustomControl::FetchSkinData();
  // Reset before the early return, so that a picture index from an earlier skin can't survive. The
  // other fields keep their last values.
  FBGPictureIndex = -1;
  // The cast gives null both for no description and for one of another kind.
  auto* d = dynamic_cast<TksDataSkinPanelControl*>(SkinDescription());
  if (!d) return;
  FCaptionRect = d->CaptionRect;
  FAlignment = d->Alignment;
  FFontName = d->Font.Name;
  FFontStyle = d->Font.Style;
  FFontHeight = d->Font.Height;
  FFontColor = d->Font.Color;
  FBGPictureIndex = d->BGPictureIndex;
  FCheckImageRect = d->CheckImageRect;
  FUnCheckImageRect = d->UnCheckImageRect;
  FMarkFrameRect = d->MarkFrameRect;
  FFrameRect = d->FrameRect;
  FFrameTextRect = d->FrameTextRect;
  FFrameLeftOffset = d->FrameLeftOffset;
  FFrameRightOffset = d->FrameRightOffset;
}

// Tiles Tile of Picture over the whole control from (0, 0).
void TksSkinPanel::TileOver(TBitmap* Picture, const RECT& Tile) {
  const int W = Width(), H = Height();
  if (!Picture || W < 1 || H < 1) return;
  TBitmap b;
  // The tiles are put together off-screen and copied in one step, so a half-tiled panel never
  // shows.
  b.SetSize(W, H);
  TileBitmap(&b, RECT{0, 0, W, H}, Picture, Tile);
  BitBlt(Canvas()->Handle(), 0, 0, W, H, b.Canvas()->Handle(), 0, 0, SRCCOPY);
}

void TksSkinPanel::Paint() {
  FetchSkinData();
  if (!HasDescription()) {
    TksSkinCustomControl::Paint();
    return;
  }
  int w = Width(), h = Height();
  CalcSkinSize(w, h);
  RECT client = FGeometry.CR;
  // CR is relative to SR, so it is shifted into picture coordinates: a left of 5 with SR.left at
  // 100 becomes 105.
  OffsetRect(&client, FGeometry.SR.left, FGeometry.SR.top);
  if (FBorderStyle == ks::bvNone && FResizeMode == 1 && !FCaptionMode && FForceBackground) {
    TileOver(FPicture, client);
  } else if (FBGPictureIndex != -1) {
    TBitmap* bg = FSD->ActivePicture(FBGPictureIndex);
    if (bg) TileOver(bg, RECT{0, 0, bg->Width(), bg->Height()});
  } else {
    TksSkinCustomControl::Paint();
  }
}

void TksSkinPanel::DrawSkinImage(TBitmap* B) {
  if (FBorderStyle == ks::bvNone && FResizeMode == 1 && !FCaptionMode) {
    RECT client = FGeometry.CR;
    OffsetRect(&client, FGeometry.SR.left, FGeometry.SR.top);
    TileBitmap(B, RECT{0, 0, B->Width(), B->Height()}, FPicture, client);
    return;
  }
  TksSkinCustomControl::DrawSkinImage(B);
  // Stored before the empty-caption return below, so MouseUp has a current rectangle even when no
  // text is drawn.
  FDrawnCaptionRect = FResizeMode >= 1 ? FitRectToSize(FCaptionRect) : FCaptionRect;
  const std::string caption = Caption();
  if (caption.empty() || IsEmptyRect(FDrawnCaptionRect)) return;
  TCanvas* c = B->Canvas();
  RECT R = FDrawnCaptionRect;
  // Room for the marker: 10 pixels wide plus a gap of 2.
  if (FRollUpMode) R.right -= 12;
  if (FCheckedMode) {
    const RECT& box = FChecked ? FCheckImageRect : FUnCheckImageRect;
    ksdraw::TransparentPart(c, R.left, R.top + RectHeight(R) / 2 - RectHeight(box) / 2, FPicture,
                            box);
    R.left += RectWidth(box) + 2;
  }
  TksSkinFontData font{FFontName, FFontHeight, FFontStyle, FFontColor};
  // The font must be set before the measuring below, as text width and height depend on it.
  PrepareCaptionFont(c->Font(), &font);
  // Width of one cell: a 32 pixel bitmap with two glyphs gives 16.
  const int glyphW = FGlyph->Empty() ? 0 : FGlyph->Width() / FNumGlyphs;
  const int textW = c->TextWidth(caption) + (FGlyph->Empty() ? 0 : glyphW + FSpacing);
  const int y = R.top + RectHeight(R) / 2 - c->TextHeight(caption) / 2;
  // Glyph, spacing and text are placed as one block. With R from 10 to 110 and a block of 40, x is
  // 70 for right, 40 for center and 10 for left.
  int x = FAlignment == taRightJustify ? R.right - textW
          : FAlignment == taCenter     ? R.left + RectWidth(R) / 2 - textW / 2
                                       : R.left;
  int glyphX = x;
  if (!FGlyph->Empty()) x += glyphW + FSpacing;
  if (FRollUpMode) {
    const RECT M{R.right, R.top, R.right + 10, R.bottom};
    if (!IsEmptyRect(FMarkFrameRect) && FPicture) {
      const int mw = RectWidth(FMarkFrameRect), mh = RectHeight(FMarkFrameRect);
      // M.top equals FDrawnCaptionRect.top, so the height works out to mh.
      BitBlt(c->Handle(), M.left, M.top, mw, FDrawnCaptionRect.top + mh - M.top,
             FPicture->Canvas()->Handle(), FMarkFrameRect.left, FMarkFrameRect.top, SRCCOPY);
    }
    if (FRollUpState)
      ksdraw::ArrowDown(c, M, FFontColor);
    else
      ksdraw::ArrowUp(c, M, FFontColor);
  }
  if (!IsEmptyRect(FFrameRect) && FPicture) {
    // A plate behind the text, as wide as the text plus the frame's margins.
    const int margins = RectWidth(FFrameRect) - RectWidth(FFrameTextRect);
    // A frame 40 wide with a text area of 30 has margins of 10, so a text of 50 gets a plate of
    // 60.
    const int plateW = c->TextWidth(caption) + margins;
    int plateX;
    if (FAlignment == taLeftJustify) {
      plateX = x;
      x += FFrameTextRect.left;
    } else {
      // Moving left by the margins keeps the plate's right end where the text ended, so
      // right-aligned captions stay inside R. The glyph moves by the same amount to stay clear of
      // the plate.
      plateX = x - margins;
      glyphX -= margins;
      x -= margins;
      x += FFrameTextRect.left;
    }
    TBitmap plate;
    MakeThreePartH(FFrameLeftOffset, FFrameRightOffset, &plate, false, plateW, FFrameRect,
                   FPicture);
    // Copied before the text is drawn, or the plate would cover it.
    BitBlt(c->Handle(), plateX, FDrawnCaptionRect.top, plate.Width(), plate.Height(),
           plate.Canvas()->Handle(), 0, 0, SRCCOPY);
  }
  ksdraw::TextClipped(c, R, x, y, caption);
  if (!FGlyph->Empty()) {
    const int k = !Enabled() && FNumGlyphs == 2 ? 2 : 1;
    ksdraw::GlyphPart(c, glyphX, R.top + RectHeight(R) / 2 - FGlyph->Height() / 2, FGlyph.get(), k,
                      FNumGlyphs);
  }
}

// ---- Default look ----
void TksSkinPanel::DrawDefaultImage(TBitmap* B) {
  TCanvas* c = B->Canvas();
  const int W = B->Width(), H = B->Height();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(RECT{0, 0, W, H});
  RECT border{0, 0, W, H};
  switch (FBorderStyle) {
    case ks::bvFrame:
      ksdraw::Frame(c, border, clBtnShadow, clBtnShadow);
      break;
    case ks::bvRaised:
      ksdraw::Frame(c, border, clBtnHighlight, clBtnShadow);
      break;
    case ks::bvLowered:
      ksdraw::Frame(c, border, clBtnShadow, clBtnHighlight);
      break;
    default:
      break;
  }
  if (!FCaptionMode) return;
  RECT R;
  if (FBorderStyle == ks::bvFrame) {
    R = RECT{0, 0, W, FDefaultCaptionHeight};
    ksdraw::Frame(c, R, clBtnShadow, clBtnShadow);
    ksdraw::Frame(c, R, clBtnHighlight, clBtnFace);
  } else {
    R = RECT{1, 1, W - 1, FDefaultCaptionHeight};
    ksdraw::Frame(c, R, clBtnShadow, clBtnHighlight);
    ksdraw::Frame(c, R, clBtnHighlight, clBtnShadow);
  }
  // Keeps the caption clear of the check box, which is drawn at fixed x positions 5 to 19.
  if (FCheckedMode) R.left += 20;
  if (FRollUpMode) R.right -= 10;
  PrepareCaptionFont(c->Font(), nullptr);
  const std::string caption = Caption();
  const int y = R.top + RectHeight(R) / 2 - c->TextHeight(caption) / 2;
  const int glyphW = FGlyph->Empty() ? 0 : FGlyph->Width() / FNumGlyphs;
  const int textW = c->TextWidth(caption) + (FGlyph->Empty() ? 0 : glyphW + FSpacing);
  int x = FDefaultAlignment == taRightJustify ? R.right - textW
          : FDefaultAlignment == taCenter     ? R.left + 2 + RectWidth(R) / 2 - textW / 2
                                              : R.left + 2;
  if (FCheckedMode) {
    const int cy = R.top + RectHeight(R) / 2;
    // A 14 pixel square around the caption's middle: cy of 10 gives 3 to 17.
    RECT box{5, cy - 7, 19, cy + 7};
    ksdraw::Frame(c, box, clBtnShadow, clBtnShadow);
    if (FChecked) ksdraw::CheckMark(c, 9, cy - 4, clBtnText);
  }
  int glyphX = x, glyphY = 0;
  if (!FGlyph->Empty()) {
    glyphY = R.top + RectHeight(R) / 2 - FGlyph->Height() / 2;
    x += glyphW + FSpacing;
  }
  ksdraw::TextClipped(c, R, x, y, caption);
  if (!FGlyph->Empty())
    ksdraw::GlyphPart(c, glyphX, glyphY, FGlyph.get(), !Enabled() && FNumGlyphs == 2 ? 2 : 1,
                      FNumGlyphs);
  if (FRollUpMode) {
    // Uses exactly the 10 pixels taken off R.right earlier, so the arrow and the clipped text
    // don't overlap.
    const RECT M{R.right, R.top, R.right + 10, R.bottom};
    if (FRollUpState)
      ksdraw::ArrowDown(c, M, clBtnText);
    else
      ksdraw::ArrowUp(c, M, clBtnText);
  }
}
