// Gradients, keyed bitmaps and parent backgrounds (see bngrafx.h).
#include "controls/bngrafx.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/vcl/forms.h"

namespace {

// A 16.16 fixed-point walk from one colour to another over a number of steps.
class TColorWalk {
public:
  // The division cuts toward zero, so a walk never passes its target. From 0 to 255 in 100 steps
  // the delta is 167116: step 50 gives 127 and step 99 gives 252. With no steps the delta is 0,
  // which avoids dividing by zero.
  TColorWalk(COLORREF From, COLORREF To, int Steps) {
    const int from[3] = {GetRValue(From), GetGValue(From), GetBValue(From)};
    const int to[3] = {GetRValue(To), GetGValue(To), GetBValue(To)};
    for (int k = 0; k < 3; ++k) {
      FStart[k] = int64_t(from[k]) << 16;
      FDelta[k] = Steps > 0 ? (int64_t(to[k] - from[k]) << 16) / Steps : 0;
    }
  }
  // Step has to lie between 0 and the number of steps given to the constructor; beyond that a
  // component can leave 0..255 and RGB would cut it to a byte.
  COLORREF At(int Step) const {
    int c[3];
    for (int k = 0; k < 3; ++k) c[k] = static_cast<int>((FStart[k] + FDelta[k] * Step) >> 16);
    return RGB(c[0], c[1], c[2]);
  }

private:
  int64_t FStart[3], FDelta[3];
};

// Walks Count steps in bands: each band starts a new colour, lasts at least Band + 1 steps and
// goes on while the colour stays the same. Fill(first step, end step, colour) paints one band.
template <class F>
void ForEachBand(const TColorWalk& Walk, int Count, int Band, F Fill) {
  for (int i = 0; i < Count;) {
    const COLORREF c = Walk.At(i);
    // Starting at i + 1 makes each pass advance by at least one step, so the loop ends. The last
    // band is cut off at Count and may be shorter than the rest.
    int j = i + 1;
    while (j < Count && (j - i < Band + 1 || Walk.At(j) == c)) ++j;
    Fill(i, j, c);
    i = j;
  }
}

// Leaves the canvas brush solid and in this colour; nothing is put back.
void FillSolid(TCanvas* Canvas, const RECT& R, COLORREF C) {
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Brush()->SetColor(TColor(C));
  Canvas->FillRect(R);
}

}  // namespace

// Up to 8, Quality is itself the band length; above that it is roughly the number of bands.
// Quality 64 gives 255 / 64 + 1 = 4 steps, returned as 3 because ForEachBand adds one; for a box
// it is 256 / 64 + 1 = 5, returned as 4. Results below zero become 0.
int RampBandLength(int Quality, bool Box) {
  const int q = Quality > 8 ? (Box ? 256 : 255) / Quality + 1 : Quality;
  return std::max(q - 1, 0);
}

void RampStrip(TCanvas* Canvas, bool AlongY, int Start, int End, int Width, int Band,
               COLORREF First, COLORREF Second) {
  // End is exclusive and may lie before Start, in which case the ramp runs backwards with First
  // still at Start. Equal ends paint nothing.
  const int n = std::abs(End - Start), dir = End >= Start ? 1 : -1;
  const TColorWalk walk(First, Second, n);
  ForEachBand(walk, n, Band, [&](int i, int j, COLORREF c) {
    const int a = Start + i * dir, b = Start + (j - 1) * dir;
    // Puts the band's first and last pixel in order and makes the upper bound exclusive. From 9 to
    // -1, the steps 0 to 2 cover pixels 9 down to 7, so lo is 7 and hi is 10.
    const int lo = std::min(a, b), hi = std::max(a, b) + 1;
    FillSolid(Canvas, AlongY ? RECT{0, lo, Width, hi} : RECT{lo, 0, hi, Width}, c);
  });
}

void RampBox(TCanvas* Canvas, int W, int H, int InsetX, int InsetY, int Band, COLORREF First,
             COLORREF Second) {
  // Only the upper left quarter is painted, rounded up so that an odd size includes its middle row
  // and column. MirrorQuadrant has to follow to fill the rest.
  const int qw = (W + 1) / 2, qh = (H + 1) / 2;
  if (First == Second || qw < 3 || qh < 3) {
    FillSolid(Canvas, RECT{0, 0, qw, qh}, Second);
    return;
  }
  // The shorter remaining side limits the steps, and at least one is kept so that the centre gets
  // painted.
  const int steps = std::max(1, std::min(qw - InsetX, qh - InsetY));
  FillSolid(Canvas, RECT{0, 0, qw, qh}, First);
  const TColorWalk walk(First, Second, steps);
  ForEachBand(walk, steps, Band, [&](int i, int, COLORREF c) {
    // Each fill reaches to the far corner of the quarter and covers the inside of the one before,
    // so the bands have to go from the outside in. The margin left by the insets keeps the First
    // colour filled above.
    FillSolid(Canvas, RECT{InsetX + i, InsetY + i, qw, qh}, c);
  });
}

void RampDiagonal(TCanvas* Canvas, int W, int H, bool Other, int Band, COLORREF First,
                  COLORREF Second) {
  const int length =
      std::max(1, static_cast<int>(std::lround(std::sqrt(double(W) * W + double(H) * H))));
  const int span = W + H;  // the lines x + y = s (or x - y + H = s) for s in 0 .. span
  const TColorWalk walk(First, Second, length);
  ForEachBand(walk, length, Band, [&](int i, int j, COLORREF c) {
    const int s0 = static_cast<int>(int64_t(i) * span / length);
    // The last band goes one line beyond the span so that the far corner is covered too.
    const int s1 = j >= length ? span + 1 : static_cast<int>(int64_t(j) * span / length);
    // Polygon draws its outline with the pen, so the pen needs the band's colour as well or seams
    // would show between the bands.
    Canvas->Pen()->SetColor(TColor(c));
    Canvas->Brush()->SetStyle(bsSolid);
    Canvas->Brush()->SetColor(TColor(c));
    if (!Other)
      Canvas->Polygon({POINT{s0, 0}, POINT{s1, 0}, POINT{s1 - H, H}, POINT{s0 - H, H}});
    else
      Canvas->Polygon({POINT{s0 - H, 0}, POINT{s1 - H, 0}, POINT{s1, H}, POINT{s0, H}});
  });
}

void TileByDoubling(TCanvas* Canvas, bool AlongY, int Filled, int Total, int Across) {
  HDC dc = Canvas->Handle();
  // The finished part is copied behind itself, doubling each time, and source and target never
  // overlap. From 8 to 50 pixels the copies are 8, 16 and then 18. The minimum of 1 keeps a Filled
  // of 0 from looping for ever.
  for (int done = std::max(Filled, 1); done < Total; done *= 2) {
    const int n = std::min(done, Total - done);
    if (AlongY)
      BitBlt(dc, 0, done, Across, n, dc, 0, 0, SRCCOPY);
    else
      BitBlt(dc, done, 0, n, Across, dc, 0, 0, SRCCOPY);
  }
}

void MirrorQuadrant(TCanvas* Canvas, int W, int H) {
  HDC dc = Canvas->Handle();
  // The first pass completes the left half over the full height, which the second pass then copies
  // to the right. In an odd height of 5, rows 0 and 1 go to 4 and 3, and row 2 is already there
  // from RampBox.
  for (int y = 0; y < H / 2; ++y) BitBlt(dc, 0, H - 1 - y, W, 1, dc, 0, y, SRCCOPY);
  for (int x = 0; x < W / 2; ++x) BitBlt(dc, W - 1 - x, 0, 1, H, dc, x, 0, SRCCOPY);
}

void DrawRamp(TCanvas* Canvas, const RECT& R, int Direction, int Quality, TColor First,
              TColor Second) {
  // Reversed rectangles are accepted: sizes are taken as absolute values, and the final Draw uses
  // the smaller coordinates.
  const int w = std::abs(R.right - R.left), h = std::abs(R.bottom - R.top);
  if (w == 0 || h == 0) return;
  const COLORREF a = ColorToRGB(First), b = ColorToRGB(Second);
  TBitmap bm;
  bm.SetPixelFormat(pf24bit);
  bm.SetSize(w, h);
  TCanvas* c = bm.Canvas();
  const int band = RampBandLength(Quality), boxBand = RampBandLength(Quality, true);
  const int strip = 8;
  switch (Direction) {
    case 0:
    case 1:
      if (a == b)
        FillSolid(c, RECT{0, 0, w, h}, a);
      else
        RampDiagonal(c, w, h, Direction == 1, band, a, b);
      break;
    case 2:
      // Runs from the last row up to row 0, so First is at the bottom. Only a strip 8 pixels wide
      // is ramped; the tiling then spreads it over the width.
      RampStrip(c, true, h - 1, -1, strip, band, a, b);
      TileByDoubling(c, false, strip, w, h);
      break;
    case 3:
      // First is in the middle and Second at both ends. For a height of 10 this call paints rows 5
      // to 0 and the next one rows 9 to 6, so no row is painted twice.
      RampStrip(c, true, h / 2, -1, strip, band, a, b);
      RampStrip(c, true, h - 1, h / 2, strip, band, b, a);
      TileByDoubling(c, false, strip, w, h);
      break;
    case 5:
      RampStrip(c, false, w - 1, -1, strip, band, a, b);
      TileByDoubling(c, true, strip, h, w);
      break;
    case 6:
      RampStrip(c, false, w / 2, -1, strip, band, a, b);
      RampStrip(c, false, w - 1, w / 2, strip, band, b, a);
      TileByDoubling(c, true, strip, h, w);
      break;
    case 4:
    case 7:
    case 8:
    case 9:
      // The four directions differ only in their insets: 4 insets the sides by a quarter of the
      // width, 7 the top and bottom by a quarter of the height, 9 does both and 8 neither.
      RampBox(c, w, h, Direction == 4 || Direction == 9 ? w / 4 : 0,
              Direction == 7 || Direction == 9 ? h / 4 : 0, boxBand, a, b);
      MirrorQuadrant(c, w, h);
      break;
    // An unknown direction leaves the target canvas untouched.
    default:
      return;
  }
  Canvas->Draw(std::min(R.left, R.right), std::min(R.top, R.bottom), &bm);
}

void DrawKeyedBitmap(TCanvas* Canvas, TBitmap* Bitmap, const RECT& Dest, TColor Key,
                     const RECT& Source) {
  const int w = Dest.right - Dest.left, h = Dest.bottom - Dest.top;
  // A missing or empty bitmap, or a destination without area, draws nothing; reversed destinations
  // fall under this as well.
  if (!Bitmap || Bitmap->Empty() || w <= 0 || h <= 0) return;
  TBitmap work;
  work.SetPixelFormat(pf32bit);
  work.SetSize(w, h);
  StretchBlt(work.Canvas()->Handle(), 0, 0, w, h, Bitmap->Canvas()->Handle(), Source.left,
             Source.top, Source.right - Source.left, Source.bottom - Source.top, SRCCOPY);
  TransparentBlt(Canvas->Handle(), 0, 0, w, h, work.Canvas()->Handle(), 0, 0, w, h,
                 ColorToRGB(Key));
}

void PaintParentBehind(TControl* Control, HDC DC, bool InvalidateParent) {
  TWinControl* parent = Control ? Control->Parent() : nullptr;
  if (!parent) return;
  const bool designing = Control->ComponentState().Contains(csDesigning);
  // Saves the origin and the clipping region together, so one RestoreDC undoes both changes made
  // below.
  const int saved = SaveDC(DC);
  POINT origin;
  GetViewportOrgEx(DC, &origin);
  // Moves the origin so that the parent's pixel under the control's corner falls on the control's
  // own corner. With the control at (30, 12) and an origin of (0, 0), the new origin is (-30,
  // -12).
  SetViewportOrgEx(DC, origin.x - Control->Left(), origin.y - Control->Top(), nullptr);
  const RECT client = parent->ClientRect();
  // Has to come after the shift, because the rectangle is in the parent's coordinates.
  IntersectClipRect(DC, client.left, client.top, client.right, client.bottom);
  try {
    // The background comes first, then the parent's own painting over it, both into the DC passed
    // as WPARAM.
    parent->Perform(WM_ERASEBKGND, reinterpret_cast<WPARAM>(DC), 0);
    parent->Perform(WM_PAINT, reinterpret_cast<WPARAM>(DC), 0);
  } catch (...) {
    // In the form designer an exception from the parent's painting is swallowed and the code goes
    // on to the RestoreDC below. At run time the DC is restored here, before the exception leaves
    // the function.
    if (!designing) {
      RestoreDC(DC, saved);
      throw;
    }
  }
  RestoreDC(DC, saved);
  // Parents derived from TCustomControl or TCustomForm are not invalidated, nor is any parent at
  // design time.
  if (InvalidateParent && !designing && !parent->InheritsFrom(TCustomControl::StaticClass()) &&
      !parent->InheritsFrom(TCustomForm::StaticClass()))
    parent->Invalidate();
}
