// Painting of the single-image view: the window paint, the back buffer, the rendering of the
// background and every layer with its decorations, the version line and the interaction hint.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "imaging/core/iegeom.h"
#include "imaging/core/ierotate.h"
#include "imaging/io/iedshow.h"
#include "imaging/io/imageryio.h"
#include "imaging/views/iebackground.h"
#include "imaging/views/iegdiplus.h"
#include "imaging/views/imageryview.h"
#include "platform/win/gdi_user.h"
#include "platform/win/wingdi.h"

namespace {

bool Designing(const TComponent* c) { return c->ComponentState().Contains(csDesigning); }

}  // namespace

void TImageryView::DrawBackground(bool Designing, TCanvas* Canvas, TIEBitmap* Bitmap, TIEBackgroundStyle Style,
                                  TColor Color, int x, int y, int Width, int Height, int ImageLeft, int ImageTop,
                                  int ImageRight, int ImageBottom, int SquareSize, TBrushStyle SquareBrush,
                                  TColor GradientColor, TPicture* WallPaper, TIEWallPaperStyle WallPaperStyle) {
  // Every caller paints a whole frame anew (the back buffer, a transition's frame, the window at
  // design time): a style that draws only lines gets a ground, or the spaces between them would
  // keep the frame before (an image since moved, zoomed or scrolled).
  IEGroundBackground(Canvas, Style, SquareBrush, RECT{x, y, x + Width, y + Height});
  IEDrawBackground(Designing, Canvas, Bitmap, Style, Color, x, y, Width, Height, ImageLeft, ImageTop, ImageRight,
                   ImageBottom, SquareSize, SquareBrush, GradientColor, WallPaper, WallPaperStyle);
}

// No image is involved here, so the bitmap is null and the image rectangle is empty; the whole
// view area counts as background.
void TImageryView::PaintBackgroundOn(TCanvas* Canvas) {
  DrawBackground(Designing(this), Canvas, nullptr, FBackgroundStyle, Background(), 0, 0, Width(), Height(), 0, 0, 0,
                 0, FChessboardSize, FChessboardBrush, GradientEndColor, FWallPaper.get(), FWallPaperStyle);
}

TBitmap* TImageryView::GetBackBuffer() { return FBackBuffer ? FBackBuffer->GetTBitmap() : nullptr; }

void TImageryView::InvalidateRect(const RECT& R) {
  // The whole back buffer is marked stale even when R is small: the next paint renders it
  // completely, and R just limits what is copied to the window. FALSE asks Windows not to erase
  // first, which avoids flicker.
  FBackBufferStale = true;
  if (HandleAllocated()) ::InvalidateRect(FHandle, &R, FALSE);
}

// Paints in layers from bottom to top: the back buffer, the video frame, the canvas handler, the
// selection, the paint handler, then the version line and the hint. Each step covers what came
// before it, so their order decides what stays visible.
void TImageryView::Paint() {
  if (!HandleAllocated() || !HasParentWindow()) return;
  const int ew = GetExtentX(), eh = GetExtentY();
  if (ew <= 0 || eh <= 0) return;
  TCanvas* canvas = Canvas();
  if (Designing(this)) {
    DrawBackground(true, canvas, nullptr, FBackgroundStyle, Background(), 0, 0, Width(), Height(), 0, 0, 0, 0,
                   FChessboardSize, FChessboardBrush, GradientEndColor, FWallPaper.get(), FWallPaperStyle);
    return;
  }
  try {
    // A paint lock holds back the image, video and canvas handler, but the selection and OnPaint
    // below still run.
    if (FLockPaint == 0) {
      RECT r{0, 0, ew, eh};
      if (!FFullRepaint) {
        r = canvas->ClipRect();
        // A clip rectangle with a zero right or bottom edge holds nothing to copy, so the full
        // client area is used instead.
        if (r.right == 0 || r.bottom == 0) {
          r.right = ew;
          r.bottom = eh;
        }
      }
      PaintBackBuffer(r);
      PaintVideo();
      if (OnDrawCanvas) OnDrawCanvas(this, canvas, RECT{0, 0, ew, eh});
    }
    FFullRepaint = false;
    if (!FMovingRect) {
      // FInPaint tells the drawing helpers that they are called from inside a paint. The catch
      // block clears it too, in case DrawSelection throws.
      FInPaint = true;
      DrawSelection(nullptr, false);
      FInPaint = false;
    }
    if (OnPaint) OnPaint(this);
  } catch (...) {
    FInPaint = false;
    // A failing handler or renderer never breaks the message loop.
  }
  if (FDrawVersion) {
    canvas->Font()->SetName("Arial");
    canvas->Font()->SetHeight(13);
    canvas->Font()->SetColor(0);
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(0xFFFFFF);
    const std::string text = std::string("Imagery Version ") + IEImageryVersion + " - 21/3/2009";
    canvas->TextOut(ew - canvas->TextWidth(text), eh - canvas->TextHeight(text), text);
  }
  if (!FHintText.empty() && EnableInteractionHints) {
    int x = FHintX, y = FHintY;
    IEDrawAlphaHintBox(canvas, x, y, FHintSizing, FHintText);
  }
  // The idle cursor is applied once, on the first paint that gets this far with an owner present.
  if (Owner() != nullptr && !FCursorApplied) {
    FCursorApplied = true;
    SetCursor(FIdleCursor);
  }
}

// With the IO companion's media graph rendering video, its current frame covers the view's
// client area, scaled to fit with its proportions kept and centred.
void TImageryView::PaintVideo() {
  if (FIO == nullptr) return;
  TIEDirectShow* ds = FIO->GetDShowParams();
  if (!ds->RenderVideo || !ds->IsConnected()) return;
  int vw = 0, vh = 0;
  ds->GetNativeVideoSize(vw, vh);
  const int ew = GetExtentX(), eh = GetExtentY();
  if (vw <= 0 || vh <= 0 || ew <= 0 || eh <= 0) return;
  // The smaller ratio makes both sides fit. A 640 by 480 video in an 800 by 500 area gets 500/480,
  // about 1.04, so it is drawn 667 by 500, with 66 pixels free on the left.
  const double z = std::min(static_cast<double>(ew) / vw, static_cast<double>(eh) / vh);
  const int dw = std::max(1, static_cast<int>(std::lround(vw * z))), dh = std::max(1, static_cast<int>(std::lround(vh * z)));
  const int dx = (ew - dw) / 2, dy = (eh - dh) / 2;
  ds->SetVideoPosition(RECT{0, 0, vw, vh}, RECT{dx, dy, dx + dw, dy + dh});
  ds->RepaintVideo(FHandle, Canvas()->Handle());
}

// Brings the back buffer up to date if needed, then copies the requested part to the window.
// Rendering happens when the buffer is stale or has just been reallocated, so uncovering a window
// costs no more than a copy.
void TImageryView::PaintBackBuffer(const RECT& R) {
  if (!HasParentWindow() || !FBackBuffer) return;
  const int ew = GetExtentX(), eh = GetExtentY();
  if (FBackBuffer->Width() != ew || FBackBuffer->Height() != eh || FBackBuffer->Location() != ieTBitmap) {
    FBackBuffer->SetLocation(ieTBitmap);
    FBackBuffer->FullReallocate = true;
    FBackBuffer->Allocate(ew, eh, ie24RGB);
    // The cached row pointers refer to the old pixels and would dangle after the reallocation.
    FBackRows.Rows.clear();
    FBackBufferStale = true;
  }
  if (FBackBufferStale) {
    FBackRows.X.clear();
    FBackRows.Y.clear();
    // Looking up a row's address once for the whole buffer saves doing it for each layer. The list
    // stays valid as long as the buffer is not reallocated.
    if (FBackRows.Rows.size() != static_cast<size_t>(eh)) {
      FBackRows.Rows.resize(static_cast<size_t>(eh));
      for (int y = 0; y < eh; ++y) FBackRows.Rows[static_cast<size_t>(y)] = FBackBuffer->Scanline(y);
    }
    PaintToBitmap(FBackBuffer.get(), &FBackRows, nullptr, true, true);
    if (OnDrawBackBuffer) OnDrawBackBuffer(this);
    // Cleared after rendering has finished, so if a renderer or handler throws, the buffer stays
    // stale and the next paint tries again.
    FBackBufferStale = false;
  }
  const int x = std::max<int>(R.left, 0), y = std::max<int>(R.top, 0);
  const int w = std::min<int>(R.right - R.left, ew), h = std::min<int>(R.bottom - R.top, eh);
  if (w <= 0 || h <= 0) return;
  TBitmap* back = FBackBuffer->GetTBitmap();
  if (back == nullptr) return;
  HDC dc = Canvas()->Handle();
  HDC src = back->Canvas()->Handle();
  // On screens with fewer than 24 bits per pixel, a stretch at equal size is used instead of a
  // plain copy, because the halftone mode applies to StretchBlt and approximates the missing
  // colours. The old mode is put back afterwards.
  if (ScreenBitsPerPixel < 24 && !RemoteSession) {
    const int old = SetStretchBltMode(dc, HALFTONE);
    StretchBlt(dc, x, y, w, h, src, x, y, w, h, SRCCOPY);
    SetStretchBltMode(dc, old);
  } else {
    BitBlt(dc, x, y, w, h, src, x, y, SRCCOPY);
  }
  // The line goes straight to the window after the copy, so it never becomes part of the back
  // buffer.
  if (FPolyOpen && !FLasso) DrawRubberLine();
}

void TImageryView::DrawRubberLine() {
  if (!FInPaint && !HandleAllocated()) return;
  if (FSel.Points.empty()) return;
  TIELayer* cur = GetCurrentLayer();
  const TIEPoint& p = FSel.Points.back();
  // A break marker as the last point means the next polygon has no point yet, so there is nothing
  // to draw from.
  if (p.X == IESelBreak) return;
  TCanvas* c = Canvas();
  // This mode inverts what is on the screen, so drawing the same line a second time removes it.
  // The pen returns to copy mode because the canvas is shared.
  c->Pen()->SetMode(pmNot);
  c->MoveTo(LayerToScreenX(cur, p.X), LayerToScreenY(cur, p.Y));
  c->LineTo(FCurX, FCurY);
  c->Pen()->SetMode(pmCopy);
}

// Draws one layer into Dest and records where it landed. ClientRect, DrawDest and DrawSource are
// read afterwards by the decorations, the dimming and the selection mask, so they must be set on
// both paths.
void TImageryView::DrawLayer(TIEBitmap* Dest, TIERenderTables* Rows, const TIERect* Clip, int Index, bool First,
                             bool SolidBelow, TResampleFilter Filter) {
  TIELayer* l = GetLayer(Index);
  TIEBitmap* bmp = l->Bitmap;
  // A single layer with no position or size of its own exactly follows the view's zoom, so the
  // visible rectangle already computed can be used as it is.
  const bool only = GetLayersCount() == 1 && l->Left == 0 && l->Top == 0 && l->Width == 0 && l->Height == 0;
  if (only && l->RotateAngle == 0) {
    // Fast path: the view's zoom tables are the renderer's column and row maps.
    const int dw = FVisible.DstW, dh = FVisible.DstH;
    TIERenderTables t;
    if (Rows) t.Rows = Rows->Rows;
    const int sx = SnapOrigin(FViewX, false), sy = SnapOrigin(FViewY, true);
    // The maps pick one source pixel for each target pixel, which suits drawing without a filter.
    // A target position beyond the end of a zoom table gets the bitmap's width or height, one past
    // the last valid index.
    if (FTables && Filter == rfNone) {
      t.X.resize(static_cast<size_t>(dw));
      t.Y.resize(static_cast<size_t>(dh));
      for (int i = 0; i < dw; ++i)
        t.X[static_cast<size_t>(i)] =
            sx + i < static_cast<int>(FS2IX.size()) ? FS2IX[static_cast<size_t>(sx + i)] : bmp->Width();
      for (int i = 0; i < dh; ++i)
        t.Y[static_cast<size_t>(i)] =
            sy + i < static_cast<int>(FS2IY.size()) ? FS2IY[static_cast<size_t>(sy + i)] : bmp->Height();
    }
    bmp->DrawToBitmapEx(Dest, &t, Clip, FOffsetX, FOffsetY, dw, dh, FVisible.SrcX, FVisible.SrcY, FVisible.SrcW,
                        FVisible.SrcH, FEnableAlphaChannel, false, l->Opacity, Filter, l->BlendMode);
    // The right and bottom edges are inclusive: an offset of 10 and a width of 100 give a right
    // edge of 109.
    l->ClientRect = RECT{FOffsetX, FOffsetY, FOffsetX + dw - 1, FOffsetY + dh - 1};
    l->DrawDest[0] = FOffsetX;
    l->DrawDest[1] = FOffsetY;
    l->DrawDest[2] = dw;
    l->DrawDest[3] = dh;
    l->DrawSource[0] = FVisible.SrcX;
    l->DrawSource[1] = FVisible.SrcY;
    l->DrawSource[2] = FVisible.SrcW;
    l->DrawSource[3] = FVisible.SrcH;
    return;
  }
  // General path: position and size in layer-0 image pixels converted to client coordinates.
  std::unique_ptr<TIEBitmap> rotated;
  TIEBitmap* src = bmp;
  int left = l->Left, top = l->Top, w = l->GetWidth(), h = l->GetHeight();
  if (l->RotateAngle != 0) {
    TIEBitmap sized;
    // The bitmap is first stretched to the layer's size and then rotated, so that the angle is
    // applied to the proportions seen in the view. One-bit images are widened to 24 bits for this.
    sized.Allocate(std::max(w, 1), std::max(h, 1), bmp->PixelFormat() == ie1g ? ie24RGB : bmp->PixelFormat());
    bmp->StretchRectTo(&sized, 0, 0, sized.Width(), sized.Height(), 0, 0, bmp->Width(), bmp->Height(), rfNone, 255);
    if (bmp->HasAlphaChannel()) {
      TIEBitmap* a = sized.GetAlphaChannel();
      bmp->GetAlphaChannel()->StretchRectTo(a, 0, 0, a->Width(), a->Height(), 0, 0, bmp->Width(), bmp->Height(),
                                            rfNone, 255);
    } else {
      // A bitmap without alpha gets a fully opaque one, so both cases enter the rotation with an
      // alpha channel.
      sized.GetAlphaChannel()->Fill(255);
    }
    rotated = std::make_unique<TIEBitmap>();
    IERotateInto(&sized, rotated.get(), Background(), nullptr, nullptr, l->RotateAngle);
    TIEPoint pts[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    const int cx = static_cast<int>(w * l->RotateCenterX), cy = static_cast<int>(h * l->RotateCenterY);
    IERotatePoints(pts, 3, cx, cy, l->RotateAngle);
    // The smallest rotated corner tells how far the bounding box moved from the layer's origin. A
    // 100 by 50 layer turned 90 degrees about its centre spans 25 to 75 across and -25 to 75 down,
    // so the box moves 25 right and 25 up.
    int mx = pts[0].X, my = pts[0].Y;
    for (const TIEPoint& p : pts) {
      mx = std::min(mx, p.X);
      my = std::min(my, p.Y);
    }
    // The corners are relative to the unrotated origin, so they must be converted before left and
    // top are shifted. DrawLayerDecorations uses them for the outline.
    for (int i = 0; i < 4; ++i)
      l->RotatedCorners[i] = TIEPoint{BitmapToScreenX(pts[i].X + left), BitmapToScreenY(pts[i].Y + top)};
    left += mx;
    top += my;
    w = rotated->Width();
    h = rotated->Height();
    src = rotated.get();
  }
  // A magnifier layer has no picture of its own: its bitmap is refilled from what lies beneath it.
  // That is why layer 0 is excluded.
  if (Index > 0 && l->MagnifyEnabled && l->MagnifyRate >= 1) {
    TIEBitmap* l0 = GetLayer(0)->Bitmap;
    // The bitmap follows the layer's size, except while a grip is held, so that it is not
    // reallocated at each step of a drag.
    if (l->Width != 0 && l->Height != 0 && FLayerGrip == 0 &&
        (bmp->Width() != l->Width || bmp->Height() != l->Height))
      bmp->Allocate(l->Width, l->Height, ie24RGB);
    if (bmp->PixelFormat() != ie24RGB) bmp->Allocate(bmp->Width(), bmp->Height(), ie24RGB);
    // The source area is the layer's size divided by the rate, around the same centre. A 200 by
    // 100 layer at 50, 40 with rate 2 reads a 100 by 50 area starting at 100, 65.
    const double mw = l->GetWidth() / l->MagnifyRate, mh = l->GetHeight() / l->MagnifyRate;
    const int ax = static_cast<int>(l->Left + l->GetWidth() / 2.0 - mw / 2);
    const int ay = static_cast<int>(l->Top + l->GetHeight() / 2.0 - mh / 2);
    if (l->MagnifySource == 0) {
      // Source 0 reads the bottom layer's bitmap, and just when the area lies wholly inside it;
      // otherwise the magnifier keeps its previous content.
      if (ax >= 0 && ay >= 0 && ax + mw <= l0->Width() && ay + mh <= l0->Height()) {
        bmp->Fill(0);
        l0->StretchRectTo(bmp, 0, 0, bmp->Width(), bmp->Height(), ax, ay, std::max(1, int(mw)), std::max(1, int(mh)),
                          rfNone, 255);
      }
    } else {
      // Other sources read what has already been rendered into Dest, lower layers included, so
      // this depends on layers being drawn from the bottom up. The area is therefore converted to
      // client coordinates and scaled by the zoom.
      const int sx = BitmapToScreenX(ax), sy = BitmapToScreenY(ay);
      const int sw = std::max(1, static_cast<int>(mw * FZoomDX)), sh = std::max(1, static_cast<int>(mh * FZoomDY));
      Dest->StretchRectTo(bmp, 0, 0, bmp->Width(), bmp->Height(), sx, sy, sw, sh, rfNone, 255);
    }
    TIEBitmap* a = bmp->GetAlphaChannel();
    if (l->MagnifyShape == 0) {
      a->Fill(255);
    } else {
      a->Fill(0);
      const double rx = a->Width() / 2.0, ry = a->Height() / 2.0;
      for (int y = 0; y < a->Height(); ++y) {
        uint8_t* row = a->Scanline(y);
        for (int x = 0; x < a->Width(); ++x) {
          // Pixel centres are tested against the ellipse that touches the bitmap's edges. With a
          // width of 4, column 0 lies at (0.5 - 2) / 2 = -0.75 of the radius.
          const double dx = (x + 0.5 - rx) / rx, dy = (y + 0.5 - ry) / ry;
          if (dx * dx + dy * dy <= 1) row[x] = 255;
        }
      }
      // PaintToBitmap treats a channel flagged Full as opaque, so the flag must be off for the
      // transparent corners to count.
      a->Full = false;
    }
  }
  // Both edges are converted and the size is taken from their difference, so layers that share an
  // edge in the image also share it on screen, without rounding gaps.
  int dx1 = BitmapToScreenX(left), dy1 = BitmapToScreenY(top);
  int dx2 = BitmapToScreenX(left + w), dy2 = BitmapToScreenY(top + h);
  int sx = 0, sy = 0, sw = src->Width(), sh = src->Height();
  if (l->ClipToImage) {
    const int W0 = FImageWidth, H0 = FImageHeight;
    // These factors are source pixels per layer pixel. With left -20, width 100, a source 200 wide
    // and an image 60 wide, fx is 2: 40 source columns are skipped and 120 are drawn, ending at
    // image column 60.
    const double fx = double(sw) / std::max(w, 1), fy = double(sh) / std::max(h, 1);
    if (left < 0) {
      sx = static_cast<int>(-left * fx);
      dx1 = BitmapToScreenX(0);
    }
    if (top < 0) {
      sy = static_cast<int>(-top * fy);
      dy1 = BitmapToScreenY(0);
    }
    if (left + w > W0) dx2 = BitmapToScreenX(W0);
    if (top + h > H0) dy2 = BitmapToScreenY(H0);
    sw = std::min(sw - sx, static_cast<int>((std::min(left + w, W0) - std::max(left, 0)) * fx));
    sh = std::min(sh - sy, static_cast<int>((std::min(top + h, H0) - std::max(top, 0)) * fy));
  }
  const int dw = dx2 - dx1, dh = dy2 - dy1;
  // A layer clipped away completely ends up with a size of zero or less; nothing is drawn, but its
  // rectangles are still recorded below.
  if (dw > 0 && dh > 0 && sw > 0 && sh > 0) {
    TIERenderTables t;
    // Just the row pointers are passed on. The view's zoom maps belong to the fast path's
    // geometry, so the column and row maps stay empty here.
    if (Rows) t.Rows = Rows->Rows;
    src->DrawToBitmapEx(Dest, &t, Clip, dx1, dy1, dw, dh, sx, sy, sw, sh, FEnableAlphaChannel, false, l->Opacity,
                        Filter, l->BlendMode);
  }
  (void)First;
  (void)SolidBelow;
  l->ClientRect = RECT{dx1, dy1, dx2 - 1, dy2 - 1};
  l->DrawDest[0] = dx1;
  l->DrawDest[1] = dy1;
  l->DrawDest[2] = dw;
  l->DrawDest[3] = dh;
  l->DrawSource[0] = sx;
  l->DrawSource[1] = sy;
  l->DrawSource[2] = sw;
  l->DrawSource[3] = sh;
}

// Draws the box and grips for the current layer, and does so when its ShowBox is set. It needs a
// canvas, so a destination not held as a class-library bitmap gets no decorations.
void TImageryView::DrawLayerDecorations(TIEBitmap* Dest, int Index) {
  TIELayer* l = GetLayer(Index);
  if (!l->ShowBox || Index != FLayersCurrent) return;
  TBitmap* tb = Dest->Location() == ieTBitmap ? Dest->GetTBitmap() : nullptr;
  if (tb == nullptr) return;
  TCanvas* c = tb->Canvas();
  if (FMouseInteract.Contains(miMoveLayers) || FMouseInteract.Contains(miResizeLayers)) {
    if (OnDrawLayerBox) {
      OnDrawLayerBox(this, tb, Index);
    } else {
      c->Pen()->SetStyle(psDot);
      // The dotted outline inverts the pixels beneath it, so it shows on light and dark images
      // alike. Pen style and mode are reset afterwards because later drawing uses the same canvas.
      c->Pen()->SetMode(pmNot);
      c->Brush()->SetStyle(bsClear);
      if (l->RotateAngle != 0) {
        std::vector<POINT> pts;
        for (const TIEPoint& p : l->RotatedCorners) pts.push_back(POINT{p.X, p.Y});
        c->Polygon(pts);
      } else {
        // ClientRect holds inclusive edges while the canvas rectangle leaves out its right and
        // bottom edges, hence the added 1.
        c->Rectangle(l->ClientRect.left, l->ClientRect.top, l->ClientRect.right + 1, l->ClientRect.bottom + 1);
      }
      c->Pen()->SetStyle(psSolid);
      c->Pen()->SetMode(pmCopy);
    }
  }
  if (FMouseInteract.Contains(miResizeLayers) && !l->Locked) {
    TIECanvas ic(c);
    ic.Pen()->SetColor(LayersGripColor);
    ic.Brush()->SetColor(LayersGripBrushColor);
    ic.Brush()->SetStyle(LayersGripBrushStyle);
    // A grip handler is called for all nine grips. The default drawing stops at 8, since the ninth
    // is the rotation grip drawn further down.
    for (int g = 1; g <= 9; ++g) {
      const RECT r = LayerGripRect(l, g);
      if (OnDrawLayerGrip) {
        OnDrawLayerGrip(this, tb, Index, g, r);
      } else if (g <= 8) {
        if (LayersGripShape == 1)
          ic.Ellipse(r);
        else
          ic.Rectangle(r);
      }
    }
  }
  if (FMouseInteract.Contains(miRotateLayers)) {
    TIECanvas ic(c);
    ic.Pen()->SetColor(LayersGripColor);
    ic.Brush()->SetColor(LayersGripBrushColor);
    ic.Ellipse(LayerGripRect(l, 9));
  }
}

// Renders the whole view into Dest, for the back buffer or another target. Layers go from index 0
// upwards, with the background painted just before the first drawn one. Decorations is for
// on-screen output: it adds boxes, dimming and the selection's marking.
void TImageryView::PaintToBitmap(TIEBitmap* Dest, TIERenderTables* Rows, const TIERect* Clip, bool Background,
                                 bool Decorations) {
  // These three bring the layers, the visible rectangle and the zoom tables up to date; DrawLayer
  // reads them without checking, so they must run first.
  SyncLayers();
  UpdateVisibleRect();
  UpdateZoomTables();
  if (Designing(this) || FIEBitmap->Width() == 0 || FIEBitmap->Height() == 0) return;
  if (FIEBitmap->HasAlphaChannel()) {
    TIEBitmap* a = FIEBitmap->GetAlphaChannel();
    // An alpha channel whose size differs from the image cannot be matched to its pixels, so
    // nothing is drawn.
    if (a->Width() != FIEBitmap->Width() || a->Height() != FIEBitmap->Height()) return;
  }
  TBitmap* tb = Dest->Location() == ieTBitmap ? Dest->GetTBitmap() : nullptr;
  auto drawBackground = [&]() {
    // Without a canvas no pattern, gradient or wallpaper can be drawn, so a plain fill with the
    // background colour takes their place.
    if (tb == nullptr) {
      Dest->Fill(this->TIEView::Background());
      return;
    }
    TCanvas* c = tb->Canvas();
    const RECT whole{0, 0, Dest->Width(), Dest->Height()};
    if (Clip != nullptr) {
      // Clip has inclusive edges while a region excludes its right and bottom ones, so 1 is added.
      // SelectClipRgn works on a copy, which is why the region can be deleted at once.
      HRGN rgn = CreateRectRgn(Clip->Left, Clip->Top, Clip->Right + 1, Clip->Bottom + 1);
      SelectClipRgn(c->Handle(), rgn);
      DeleteObject(rgn);
    }
    bool handled = false;
    if (OnDrawBackground) OnDrawBackground(this, c, whole, handled);
    if (!handled)
      DrawBackground(false, c, Dest, FBackgroundStyle, this->TIEView::Background(), 0, 0, Dest->Width(),
                     Dest->Height(), FOffsetX, FOffsetY, FOffsetX + FVisible.DstW, FOffsetY + FVisible.DstH,
                     FChessboardSize, FChessboardBrush, GradientEndColor, FWallPaper.get(), FWallPaperStyle);
    // The canvas is used again after this, so the clipping must not stay on it.
    if (Clip != nullptr) SelectClipRgn(c->Handle(), nullptr);
  };
  bool drawn = false;
  for (int i = 0; i < GetLayersCount(); ++i) {
    TIELayer* l = GetLayer(i);
    if (!l->Visible || FVisible.DstW <= 0 || FVisible.DstH <= 0) continue;
    // Bitmaps below 2 pixels in both directions are skipped as empty; one of 1 by 50 is still
    // drawn.
    if (l->Bitmap->Width() < 2 && l->Bitmap->Height() < 2) continue;
    if (l->IsMask && i > 0) continue;  // drawn as the alpha of the layer below
    // a. a mask layer above masks this one
    TIEBitmap* savedAlpha = nullptr;
    std::unique_ptr<TIEBitmap> combined;
    if (i + 1 < GetLayersCount() && GetLayer(i + 1)->IsMask && !l->IsMask && l->RotateAngle == 0) {
      TIELayer* m = GetLayer(i + 1);
      // The mask is read below as one byte per pixel, so its bitmap is converted for good to 8-bit
      // grey.
      if (m->Bitmap->PixelFormat() != ie8g) {
        m->Bitmap->RemoveAlphaChannel(false);
        m->Bitmap->SetPixelFormat(ie8g);
      }
      // The combined alpha is computed once and kept on the layer, so later paints reuse it while
      // it is there.
      if (l->RenderCache == nullptr) {
        auto* cache = new TIEBitmap();
        cache->Allocate(l->Bitmap->Width(), l->Bitmap->Height(), ie8g);
        const bool had = l->Bitmap->HasAlphaChannel();
        const double fx = double(l->GetWidth()) / std::max(l->Bitmap->Width(), 1);
        const double fy = double(l->GetHeight()) / std::max(l->Bitmap->Height(), 1);
        for (int y = 0; y < cache->Height(); ++y) {
          uint8_t* row = cache->Scanline(y);
          const int iy = l->Top + static_cast<int>(y * fy) - m->Top;
          for (int x = 0; x < cache->Width(); ++x) {
            // Maps a bitmap column to a mask column through the layer's position. A 200 pixel
            // bitmap shown 100 wide has fx 0.5; column 50 with the layer at 30 and the mask at 10
            // reads mask column 30 + 25 - 10 = 45.
            const int ix = l->Left + static_cast<int>(x * fx) - m->Left;
            // Pixels outside the mask's bitmap keep 0, so the layer is hidden there.
            uint8_t mv = 0;
            if (ix >= 0 && iy >= 0 && ix < m->Bitmap->Width() && iy < m->Bitmap->Height())
              mv = m->Bitmap->Scanline(iy)[ix];
            const uint8_t av = had ? l->Bitmap->GetAlpha(x, y) : 255;
            // The lower value wins: an alpha of 200 under a mask value of 128 gives 128, so a mask
            // can hide but never reveal.
            row[x] = std::min(av, mv);
          }
        }
        l->RenderCache = cache;
      }
      // The layer's own alpha is copied before it is overwritten, so that it can be put back once
      // the layer is drawn.
      if (l->Bitmap->HasAlphaChannel()) {
        savedAlpha = new TIEBitmap();
        savedAlpha->Assign(l->Bitmap->GetAlphaChannel());
      }
      l->Bitmap->GetAlphaChannel()->Assign(l->RenderCache);
      l->Bitmap->GetAlphaChannel()->Full = false;
    }
    // b. background before the first drawn layer, unless this layer hides it all
    if (!drawn && Background) {
      const bool opaque = !l->Bitmap->HasAlphaChannel() || l->Bitmap->GetAlphaChannel()->Full || !FEnableAlphaChannel;
      // Painting the background is skipped when a lone, opaque, unrotated layer fills the whole
      // destination, since nothing of it would show. Any doubtful case paints it, which costs time
      // but leaves no old pixels.
      const bool covers = i == 0 && FOffsetX == 0 && FOffsetY == 0 && FVisible.DstW >= Dest->Width() &&
                          FVisible.DstH >= Dest->Height() && opaque && l->Opacity > 254 && l->RotateAngle == 0 &&
                          GetLayersCount() == 1;
      if (!covers) drawBackground();
    }
    // c. filter
    TResampleFilter filter = rfNone;
    // Resampling is left out while FFilterDelay is not zero, and for a layer without a size of its
    // own at 100 percent zoom, where pixels map one to one. The layer's own filter takes
    // precedence over the view's.
    if (FFilterDelay == 0 && (l->Width != 0 || l->Height != 0 || FZoomX != 100 || FZoomY != 100))
      filter = l->UseResampleFilter ? l->ResampleFilter : FZoomFilter;
    DrawLayer(Dest, Rows, Clip, i, !drawn, Background && FBackgroundStyle == iebsSolid, filter);
    drawn = true;
    if (Decorations) DrawLayerDecorations(Dest, i);
    if (Decorations && i == FLayersCurrent && l->DimOutside) {
      const RECT r = l->ClientRect;
      for (int y = 0; y < Dest->Height(); ++y) {
        TIERGBPixel* row = reinterpret_cast<TIERGBPixel*>(Dest->Scanline(y));
        for (int x = 0; x < Dest->Width(); ++x) {
          if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) continue;
          // Grey goes on every second pixel in a checkerboard: (0,0) and (1,1) are painted, (1,0)
          // is kept, so the image outside the layer stays recognisable.
          if ((x & 1) == (y & 1)) row[x] = TIERGBPixel{97, 97, 97};
        }
      }
    }
    // h. restore the layer's own alpha
    if (l->RenderCache != nullptr && i + 1 < GetLayersCount() && GetLayer(i + 1)->IsMask) {
      if (savedAlpha != nullptr) {
        l->Bitmap->GetAlphaChannel()->Assign(savedAlpha);
        delete savedAlpha;
      } else {
        l->Bitmap->RemoveAlphaChannel(false);
      }
    }
  }
  // With no layer drawn, the background has not been painted yet and has to be done here.
  if (!drawn && Background) drawBackground();
  // The selection's fill and outer marking.
  if (Decorations && FVisibleSelection && FSel.Shown && FSelected && tb != nullptr) {
    // The mask is placed with the rectangles DrawLayer recorded for the current layer, so this has
    // to come after the loop.
    TIELayer* cur = GetCurrentLayer();
    if (FSelectionOptions.Contains(iesoFilled))
      FMask->DrawInverted(tb->Canvas(), cur->DrawDest[0], cur->DrawDest[1], cur->DrawDest[2], cur->DrawDest[3],
                          cur->DrawSource[0], cur->DrawSource[1], cur->DrawSource[2], cur->DrawSource[3]);
    if (FSelectionOptions.Contains(iesoMarkOuter))
      FMask->MarkOuterArea(Dest, cur->DrawDest[0], cur->DrawDest[1], cur->DrawDest[2], cur->DrawDest[3],
                           cur->DrawSource[0], cur->DrawSource[1], cur->DrawSource[2], cur->DrawSource[3]);
  }
}
