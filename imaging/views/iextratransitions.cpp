// The effects table and its routines (see iextratransitions.h). Every routine is an instance of
// EffectRoutine<V>, so each entry has a routine of its own; they share the geometry builders below
// (rectangle copies, regions of bars, shreds, speckles, triangles and pies).
#include "imaging/views/iextratransitions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "platform/win/windef.h"
#include "platform/win/wingdi.h"

namespace {

// The position in this table is the effect's number less one: BuildTable pairs kNames[I] with
// routine I + 1, and the case labels below use that number. "Expand from Left" sits at index 30
// and is case 31. Inserting or reordering a name would shift every later name against its routine.
const char* const kNames[IEEffectCount] = {
    "Cross Fade", "Fade Out", "Fade In", "Fade Out then In", "Wipe Left to Right", "Wipe Left to Right 2",
    "Wipe Right to Left", "Wipe Right to Left 2", "Wipe Top to Bottom", "Wipe Top to Bottom 2",
    "Wipe Bottom to Top", "Wipe Bottom to Top 2", "Slide from Top Left", "Slide from Top Right",
    "Slide from Bottom Left", "Slide from Bottom Right", "Push Left to Right", "Slide Out Left to Right",
    "Push Right to Left", "Slide Out Right to Left", "Push Top to Bottom", "Slide Out Top to Bottom",
    "Push Bottom to Top", "Slide Out Bottom to Top", "Random Points", "Random Boxes", "Wipe Out from Center",
    "Wipe In to Center", "Expand Out from Center", "Expand In to Center", "Expand from Left", "Expand from Right",
    "Expand from Top", "Expand from Bottom", "Expand from Top Left", "Expand from Top Right",
    "Expand from Bottom Left", "Expand from Bottom Right", "Expand in from Left", "Expand in from Right",
    "Expand in from Top", "Expand in from Bottom", "Expand in to Vertical Center", "Expand in to Horizon",
    "Expand in from Sides", "Expand in from Top and Bottom", "Expand out from Horizon",
    "Expand out from Vertical Center", "Wipe from Top Left", "Wipe from Top Right", "Wipe from Bottom Left",
    "Wipe from Bottom Right", "Wipe from Horizon", "Wipe in from Sides", "Wipe out from Vertical Center",
    "Build up from Left", "Build up from Right", "Build up from Top", "Build up from Bottom", "Unroll from Left",
    "Unroll from Right", "Unroll from Top", "Unroll from Bottom", "Slide in from Left", "Slide in from Right",
    "Slide in from Top", "Slide in from Bottom", "Slide in from Top and Bottom", "Shrink to Top Left",
    "Shrink to Top Right", "Shrink to Bottom Left", "Shrink to Bottom Right", "Shrink to Center",
    "Quarters Wipe in to Center", "Quarters Expand to Center", "Quarters Slide in to Center",
    "Curved Wipe from Left", "Curved Wipe from Right", "Curved Wipe from Top", "Curved Wipe from Bottom",
    "Bars in from Left", "Bars in from Right", "Bars from Top", "Bars from Bottom", "Bars Left then Right",
    "Bars Right then Left", "Bars Top then Bottom", "Bars Bottom then Top", "Bars from both Sides",
    "Bars from Top and Bottom", "Shredded from Left", "Shredded from Right", "Shredded from Top",
    "Shredded from Bottom", "Shredded from Top and Left", "Shredded from Top and Right",
    "Shredded from Bottom and Left", "Shredded from Bottom and Right", "Shredded from Horizon and Left",
    "Shredded from Horizon and Right", "Shredded from Top and Vertical Center",
    "Shredded from Bottom and Vertical Center", "Shredded to Center", "Shredded from Center",
    "Shredded in to Horizon", "Shredded in to Vertical Center", "Shredded out from Horizon",
    "Shredded out from Vertical Center", "Rectangular Shred", "Triangular Shred to Top Left",
    "Curved Wipe from Top Left", "Curved Wipe from Top Right", "Curved Wipe from Bottom Left",
    "Curved Wipe from Bottom Right", "Circular Wipe from Center", "Circular Wipe to Center",
    "Crisscross Wipe from Top Left", "Crisscross Wipe from Top Right", "Crisscross Wipe from Bottom Left",
    "Crisscross Wipe from Bottom Right", "Crisscross Wipe Bounce from Top Left",
    "Crisscross Wipe Bounce from Top Right", "Crisscross Wipe Bounce from Bottom Left",
    "Crisscross Wipe Bounce from Bottom Right", "Crisscross Wipe from Left Right and Top",
    "Crisscross Wipe from Left Right and Bottom", "Crisscross Wipe from Left Top and Bottom",
    "Crisscross Wipe from Top Left Right and Bottom", "Crisscross Wipe from Right Top and Bottom",
    "Crisscross Wipe from Bottom Left Top Right", "Wipe diagonal from Top Left", "Wipe diagonal from Top Right",
    "Wipe diagonal from Bottom Left", "Wipe diagonal from Bottom Right", "Diagonal Sweep Clockwise",
    "Diagonal Sweep Counter-Clockwise", "Sweep Clockwise", "Sweep Counter-Clockwise",
    "Starburst Clockwise from Center", "Rotational Rectangle", "Rotational Star", "Speckled Wipe from Left",
    "Speckled Wipe from Right", "Speckled Wipe from Top", "Speckled Wipe from Bottom", "Push Left and Slide out",
    "Push Right and Slide out", "Push up and Slide out", "Push down and Slide out", "Push and Squeeze Left",
    "Push and Squeeze Right", "Push and Squeeze up", "Push and Squeeze down", "Horizontal Blinds",
    "Vertical Blinds", "Uneven Blinds from Left", "Uneven Blinds from Right", "Uneven Blinds from Top",
    "Uneven Blinds from Bottom", "Rectangles from the Left", "Rectangles from the Right",
    "Rectangles from the Top", "Rectangles from the Bottom"};

// One generator with a fixed seed serves all the effects, so a run of the program starts from the
// same sequence each time. It carries on from step to step, so the ragged edges of shreds and
// speckles are drawn anew at each progress value.
std::mt19937& Random() {
  static std::mt19937 r(987654321u);
  return r;
}

// Gives 0 to n - 1. An n of 0 or less gives 0 without touching the generator, because the
// distribution needs a non-empty range; IEShredRegion relies on this to switch its jitter off at
// the last step.
int Rand(int n) {
  if (n <= 0) return 0;
  return std::uniform_int_distribution<int>(0, n - 1)(Random());
}

// Truncation goes towards zero, so only a positive remainder adds one: 2.1 gives 3, 3.0 stays 3
// and -2.5 gives -2.
int IECeil(double v) {
  const int t = static_cast<int>(std::trunc(v));
  return v - t > 0 ? t + 1 : t;
}

// A copy of rectangle S of the target into rectangle D of the frame (stretching, halftone).
void Copy(TCanvas* C, TBitmap* T, RECT S, RECT D) {
  const int sw = S.right - S.left, sh = S.bottom - S.top, dw = D.right - D.left, dh = D.bottom - D.top;
  // StretchBlt mirrors the picture when a width or height is negative, so empty and reversed
  // rectangles stop here. Callers count on it: at progress 0 or 100 many of their rectangles have
  // no width or height. Destinations that reach outside the frame are allowed and are cut by the
  // canvas.
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  StretchBlt(C->Handle(), D.left, D.top, dw, dh, T->Canvas()->Handle(), S.left, S.top, sw, sh, SRCCOPY);
}

void Unscaled(TCanvas* C, TBitmap* T, RECT R) { Copy(C, T, R, R); }

// A copy of S of the frame itself into D.
void Move(TCanvas* C, RECT S, RECT D) {
  const int sw = S.right - S.left, sh = S.bottom - S.top, dw = D.right - D.left, dh = D.bottom - D.top;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  // Through a copy, so that overlapping source and destination stay correct.
  TBitmap tmp;
  // The format is set before the size, so the pixels are allocated once, in 24 bits.
  tmp.SetPixelFormat(pf24bit);
  tmp.SetSize(sw, sh);
  BitBlt(tmp.Canvas()->Handle(), 0, 0, sw, sh, C->Handle(), S.left, S.top, SRCCOPY);
  StretchBlt(C->Handle(), D.left, D.top, dw, dh, tmp.Canvas()->Handle(), 0, 0, sw, sh, SRCCOPY);
}

// The source rectangle of the target, cut to the picture, mirrored and stretched onto D.
void IEStretchFlipped(TCanvas* C, RECT D, TBitmap* T, RECT S, bool FlipH, bool FlipV) {
  // Only the source is cut, not D, so a strip that runs past the picture's edge is stretched a
  // little more to fill the same place. The cut also keeps the ScanLine and pixel indexes below
  // within the picture.
  S.left = std::max<int>(S.left, 0);
  S.top = std::max<int>(S.top, 0);
  S.right = std::min<int>(S.right, T->Width());
  S.bottom = std::min<int>(S.bottom, T->Height());
  const int sw = S.right - S.left, sh = S.bottom - S.top;
  if (sw <= 0 || sh <= 0) return;
  TBitmap tmp;
  tmp.SetPixelFormat(pf24bit);
  tmp.SetSize(sw, sh);
  for (int y = 0; y < sh; ++y) {
    const auto* src = static_cast<const uint8_t*>(T->ScanLine(S.top + (FlipV ? sh - 1 - y : y)));
    auto* dst = static_cast<uint8_t*>(tmp.ScanLine(y));
    for (int x = 0; x < sw; ++x) {
      // Pixels are read as 3 bytes each, so the target must be a 24-bit bitmap. With FlipH the
      // column is counted back from the right end of the strip: for sw 50, x 0 reads column S.left
      // + 49.
      const uint8_t* p = src + 3 * (S.left + (FlipH ? sw - 1 - x : x));
      dst[3 * x] = p[0];
      dst[3 * x + 1] = p[1];
      dst[3 * x + 2] = p[2];
    }
  }
  Copy(C, &tmp, RECT{0, 0, sw, sh}, D);
}

// A region built as the union of its parts.
struct TRegion {
  // Owned by this object and null until the first part is added. Null means that no part was
  // given, which Draw takes as nothing to show; an empty but existing region is a different state,
  // see case 130.
  HRGN H = nullptr;
  TRegion() = default;
  TRegion(const TRegion&) = delete;
  TRegion& operator=(const TRegion&) = delete;
  ~TRegion() {
    if (H) DeleteObject(H);
  }
  // Takes over R: it either becomes H or is deleted after being combined, so the caller must not
  // use or delete it afterwards. The first region is adopted whatever Mode says, so with RGN_XOR
  // or RGN_AND the base region has to be added first.
  void Add(HRGN R, int Mode = RGN_OR) {
    if (R == nullptr) return;
    if (H == nullptr) {
      H = R;
      return;
    }
    CombineRgn(H, H, R, Mode);
    DeleteObject(R);
  }
  // Empty and reversed rectangles are dropped, and the builders depend on it. A shred from the
  // right with a small extent can get a left edge beyond W through its jitter, and simply adds
  // nothing then.
  void Rect(int l, int t, int r, int b) {
    if (r > l && b > t) Add(CreateRectRgn(l, t, r, b));
  }
  // WINDING fills the whole outline whichever way round the points run, so the callers may list
  // them in either direction. Fewer than three points enclose nothing and are ignored.
  void Poly(const std::vector<POINT>& P) {
    if (P.size() >= 3) Add(CreatePolygonRgn(P.data(), static_cast<int>(P.size()), WINDING));
  }
  // Hands the handle to the caller, who must delete it; the destructor then finds null and leaves
  // it alone.
  HRGN Take() {
    HRGN r = H;
    H = nullptr;
    return r;
  }
};

// Shows the whole target inside the region.
void ClipDraw(TCanvas* C, TBitmap* T, TRegion& R) {
  HRGN h = R.Take();
  if (h == nullptr) return;
  HDC dc = C->Handle();
  SelectClipRgn(dc, h);
  // SelectClipRgn works with a copy of the region, so the handle can be deleted as soon as it is
  // selected.
  DeleteObject(h);
  BitBlt(dc, 0, 0, T->Width(), T->Height(), T->Canvas()->Handle(), 0, 0, SRCCOPY);
  // A null region lifts the clipping again; without this, whatever is drawn next on the canvas
  // would stay cut to this step's shape.
  SelectClipRgn(dc, nullptr);
}

// Bars 5 pixels thick in two interleaved sets. Modes: 1 both sets from the far side (right or
// bottom), 2 both from the near side, 3 the two sets at once from opposite sides, 4 near then far,
// 5 far then near. Except in mode 3 the extent runs to twice the side: up to W the first set
// grows, beyond W it is complete and the second grows. With W 200 and XExt 260, mode 2 shows 0 to
// 60 of the second set and mode 1 shows 140 to 200.
void IEBarsRegion(TRegion& R, int XExt, int YExt, int W, int H, int Snap, int HMode, int VMode) {
  if (HMode != 0) {
    const bool second = XExt > W;
    // In the second phase i stands on the second set and the finished bar lies just above it, at i
    // - 5. The limit of H + 5 gives a last bar of the first set its turn: with H 12, i reaches 15
    // and fills rows 10 to 15.
    for (int i = second ? 5 : 0; i < H + 5; i += 10) {
      int a = XExt;
      if (second) {
        R.Rect(0, i - 5, W, i);
        if (HMode == 1 || HMode == 4) R.Rect(2 * W - a, i, W, i + 5);
        if (HMode == 2 || HMode == 5) R.Rect(0, i, a - W, i + 5);
      } else {
        // Bars within Snap pixels of the far edge jump to it. With W 200 and Snap 10, an extent of
        // 191 becomes 200 while 190 stays.
        if (W < Snap + a) a = W;
        if (HMode == 1 || HMode == 5) R.Rect(W - a, i, W, i + 5);
        if (HMode == 2 || HMode == 4) R.Rect(0, i, a, i + 5);
        if (HMode == 3) {
          R.Rect(0, i + 5, a, i + 10);
          R.Rect(W - a, i, W, i + 5);
        }
      }
    }
  }
  // The same scheme turned by 90 degrees, with YExt measured along H. When both modes are set the
  // two patterns are united, which gives the crisscross wipes.
  if (VMode != 0) {
    const bool second = YExt > H;
    for (int j = second ? 5 : 0; j < W + 5; j += 10) {
      int a = YExt;
      if (second) {
        R.Rect(j - 5, 0, j, H);
        if (VMode == 1 || VMode == 4) R.Rect(j, 2 * H - a, j + 5, H);
        if (VMode == 2 || VMode == 5) R.Rect(j, 0, j + 5, a - H);
      } else {
        if (H < Snap + a) a = H;
        if (VMode == 1 || VMode == 5) R.Rect(j, H - a, j + 5, H);
        if (VMode == 2 || VMode == 4) R.Rect(j, 0, j + 5, a);
        if (VMode == 3) {
          R.Rect(j, H - a, j + 5, H);
          R.Rect(j + 5, 0, j + 10, a);
        }
      }
    }
  }
}

// Strips 5 pixels apart, each with its own random end. Modes: 1 from the far side, 2 from the near
// side, 3 from the middle outwards, any other non-zero value from both sides inwards. a is the
// horizontal extent, used by HMode, and b the vertical one, used by VMode.
void IEShredRegion(TRegion& R, int a, int b, int W, int H, int HMode, int VMode) {
  if (HMode != 0) {
    // The difference of two draws moves an end by up to c - 1 either way, small shifts being the
    // likeliest: W 700 gives c 100 and shifts of -99 to 99. At a full extent c is 0, so the last
    // step has straight ends and leaves no holes.
    const int c = a < W ? W / 7 : 0;
    auto r = [&] { return Rand(c); };
    for (int o = 0; o < H; o += 5) {
      // Strips are 5 + H % 5 thick but only 5 apart, so they may overlap: with H 103 each is 8
      // thick. In a shared row the union shows the longer of the two.
      const int o2 = o + 5 + H % 5;
      switch (HMode) {
        case 1: R.Rect(W - a + r() - r(), o, W, o2); break;
        case 2: R.Rect(0, o, a + r() - r(), o2); break;
        case 3:
          R.Rect((W - a + r() - r()) / 2, o, W / 2, o2);
          R.Rect(W / 2, o, (a + W + r() - r()) / 2, o2);
          break;
        default: {
          const int h = a + r() - r();
          R.Rect(W - h / 2, o, W, o2);
          R.Rect(0, o, (a + r() - r()) / 2, o2);
          break;
        }
      }
    }
  }
  if (VMode != 0) {
    const int c = b < H ? H / 7 : 0;
    auto r = [&] { return Rand(c); };
    for (int o = 0; o < W; o += 5) {
      const int o2 = o + 5 + W % 5;
      switch (VMode) {
        case 1: R.Rect(o, H - b + r() - r(), o2, H); break;
        case 2: R.Rect(o, 0, o2, b + r() - r()); break;
        case 3:
          R.Rect(o, (H - b + r() - r()) / 2, o2, H / 2);
          R.Rect(o, H / 2, o2, (b + H + r() - r()) / 2);
          break;
        default: {
          const int h = b + r() - r();
          R.Rect(o, H - h / 2, o2, H);
          R.Rect(o, 0, o2, (b + r() - r()) / 2);
          break;
        }
      }
    }
  }
}

void IESpeckleRegion(TRegion& R, int a, int b, int W, int H, int HMode, int VMode) {
  auto pass = [&](bool Horizontal, int ext, int Long, int Across, int mode) {
    // Depth of the spray ahead of the solid edge, a tenth of the side. It becomes 0 at a full
    // extent, and with it n, so the last step is the solid rectangle alone. For a side of 800: e
    // 80, speckles f of 4 pixels, n 20 cells and near 15.
    const int e = ext < Long ? Long / 10 : 0;
    const int f = std::max(e / 20, 2);
    const int n = e / f;
    const int near = ((e * 3) / f) / 4;
    for (int y = 0; y < Across; y += std::max(f / 2, 1)) {
      // Takes positions along the direction of travel and places them in x or y, so that one pass
      // serves both directions. Rows advance by half a speckle, so neighbouring rows overlap.
      auto rect = [&](int x1, int x2) {
        if (Horizontal)
          R.Rect(x1, y, x2, y + f);
        else
          R.Rect(y, x1, y + f, x2);
      };
      if (mode == 1)
        rect(Long - ext, Long);
      else
        rect(0, ext);
      for (int i = n; i >= 1; --i) {
        const int k = i <= near ? 1 : 0;
        // Cell i, counted outwards from the edge, is kept with a chance of 2 in i up to near and 1
        // in i beyond it. Cells 1 and 2 are thus filled without fail, cell 15 in 2 of 15 draws and
        // cell 20 in 1 of 20, which thins the spray with distance.
        if (Rand(i) > k) continue;
        const int x = mode == 1 ? Long - ext - f * i : ext + f * (i - 1);
        rect(x, x + f);
      }
    }
  };
  if (HMode != 0) pass(true, a, W, H, HMode);
  if (VMode != 0) pass(false, b, H, W, VMode);
}

// Sine and cosine of one angle together.
void IESinCos(double Angle, double& Sin, double& Cos) {
  Sin = std::sin(Angle);
  Cos = std::cos(Angle);
}

void IETriangleRegion(TRegion& R, int x1, int y1, int x2, int y2, int x3, int y3) {
  R.Poly({POINT{x1, y1}, POINT{x2, y2}, POINT{x3, y3}});
}

// The centre followed by count points on the arc, from StartAngle on in steps of (EndAngle -
// StartAngle) / count. Mind the order of the parameters: the end comes before the start. As y
// grows downwards, rising angles run clockwise on the screen.
void IEPieRegion(TRegion& R, int cx, int cy, int radius, int count, double EndAngle, double StartAngle) {
  std::vector<POINT> p{POINT{cx, cy}};
  for (int k = 0; k < count; ++k) {
    double s, c;
    IESinCos(StartAngle + k * (EndAngle - StartAngle) / count, s, c);
    p.push_back(POINT{cx + static_cast<int>(std::nearbyint(radius * c)),
                      cy + static_cast<int>(std::nearbyint(radius * s))});
  }
  R.Poly(p);
}

void IERotatePointsRad(std::vector<POINT>& P, int cx, double Angle, int cy) {
  double s, c;
  IESinCos(Angle, s, c);
  for (POINT& p : P) {
    // Both distances are taken before p.x is overwritten, since the new y needs the old x as well.
    const double dx = p.x - cx, dy = p.y - cy;
    p.x = cx + static_cast<int>(std::nearbyint(dx * c - dy * s));
    p.y = cy + static_cast<int>(std::nearbyint(dx * s + dy * c));
  }
}

void Blinds(TRegion& R, bool Vertical, bool FromFar, int c, int p, int W, int H) {
  // A pitch of 0 would keep the loops below from ever ending. It does occur: the uneven blinds
  // pass PW or PH, which are 0 at progress 0, and H / U is 0 when the frame is lower than U.
  if (c <= 0) c = 1;
  // Each slat covers p percent of its pitch: c 40 and p 25 give 0 to 10, 40 to 50 and so on, and
  // at 100 the slats touch. Vertical means that the slats are stacked down the frame as full-width
  // bands; FromFar counts them from the right or bottom edge.
  const int w = (p * c) / 100;
  if (!Vertical) {
    if (!FromFar)
      for (int k = 0; k * c < W; ++k) R.Rect(k * c, 0, k * c + w, H);
    else
      for (int k = 0; W - k * c >= 0; ++k) R.Rect(W - w - k * c, 0, W - k * c, H);
  } else {
    if (!FromFar)
      for (int k = 0; k * c < H; ++k) R.Rect(0, k * c, W, k * c + w);
    else
      for (int k = 0; H - k * c >= 0; ++k) R.Rect(0, H - w - k * c, W, H - k * c);
  }
}

// One step of an effect: its number, the frame's size, the progressed size and the unit of its
// pattern (see IETransitionExtents), and the progress in percent.
struct TEffectFrame {
  // The effect's number as in the case labels, counted from 1.
  int V = 0;
  int W = 0, H = 0, PW = 0, PH = 0, U = 1;
  int P = 0;
};

// Copies of the target stretched into a growing rectangle: expanding from a side, a corner or
// the centre, and expanding in. The other effects: false.
bool DrawStretchedCopies(const TEffectFrame& F, TCanvas* C, TBitmap* T) {
  const int W = F.W, H = F.H, PW = F.PW, PH = F.PH;
  switch (F.V) {
    case 31: Copy(C, T, {0, 0, W, H}, {0, 0, PW, H}); break;
    case 32: Copy(C, T, {0, 0, W, H}, {W - PW, 0, W, H}); break;
    case 33: Copy(C, T, {0, 0, W, H}, {0, 0, W, PH}); break;
    case 34: Copy(C, T, {0, 0, W, H}, {0, H - PH, W, H}); break;
    case 35: Copy(C, T, {0, 0, W, H}, {0, 0, PW, PH}); break;
    case 36: Copy(C, T, {0, 0, W, H}, {W - PW, 0, W, PH}); break;
    case 37: Copy(C, T, {0, 0, W, H}, {0, H - PH, PW, H}); break;
    case 38: Copy(C, T, {0, 0, W, H}, {W - PW, H - PH, W, H}); break;
    // Effects 39 to 44 enlarge a growing part of the target over the whole frame. With W 200 and
    // PW 50, columns 150 to 200 go to -150 to 200, seven times as wide and cut at the left; at PW
    // 200 source and destination are equal and the target stands unscaled.
    case 39: Copy(C, T, {W - PW, 0, W, H}, {PW - W, 0, W, H}); break;
    case 40: Copy(C, T, {0, 0, PW, H}, {0, 0, 2 * W - PW, H}); break;
    case 41: Copy(C, T, {0, H - PH, W, H}, {0, PH - H, W, H}); break;
    case 42: Copy(C, T, {0, 0, W, PH}, {0, 0, W, 2 * H - PH}); break;
    case 43: Copy(C, T, {(W - PW) / 2, 0, (W + PW) / 2, H}, {PW - W, 0, 2 * W - PW, H}); break;
    case 44: Copy(C, T, {0, (H - PH) / 2, W, (H + PH) / 2}, {0, PH - H, W, 2 * H - PH}); break;
    case 45:
      // The halves share a column or two so that an odd width leaves no seam: with W and PW 101
      // the left half is 0 to 51 and the right one 50 to 101, both at their natural size.
      Copy(C, T, {0, 0, W / 2 + 1, H}, {0, 0, PW / 2 + 1, H});
      Copy(C, T, {W / 2, 0, W, H}, {W - PW / 2 - 1, 0, W, H});
      break;
    case 46:
      Copy(C, T, {0, 0, W, H / 2 + 1}, {0, 0, W, PH / 2 + 1});
      Copy(C, T, {0, H / 2, W, H}, {0, H - PH / 2 - 1, W, H});
      break;
    case 47: Copy(C, T, {0, 0, W, H}, {0, (H - PH) / 2, W, (H + PH) / 2}); break;
    case 48: Copy(C, T, {0, 0, W, H}, {(W - PW) / 2, 0, (W + PW) / 2, H}); break;
    default:
      return false;
  }
  return true;
}

// Parts of the target shown unscaled where they will stay: wipes from the sides and corners,
// and the build-ups, which stretch the next strip of the target behind the wiped part. The other effects: false.
bool DrawUnscaledParts(const TEffectFrame& F, TCanvas* C, TBitmap* T) {
  const int W = F.W, H = F.H, PW = F.PW, PH = F.PH, U = F.U;
  switch (F.V) {
    case 49: Unscaled(C, T, {0, 0, PW, PH}); break;
    case 50: Unscaled(C, T, {W - PW, 0, W, PH}); break;
    case 51: Unscaled(C, T, {0, H - PH, PW, H}); break;
    case 52: Unscaled(C, T, {W - PW, H - PH, W, H}); break;
    case 53: Unscaled(C, T, {0, (H - PH) / 2, W, (H + PH) / 2}); break;
    case 54:
      Unscaled(C, T, {0, 0, PW / 2 + 1, H});
      Unscaled(C, T, {W - PW / 2 - 1, 0, W, H});
      break;
    case 55: Unscaled(C, T, {(W - PW) / 2, 0, (W + PW) / 2, H}); break;
    case 56:
      Unscaled(C, T, {W - PW, 0, W, H});
      // The strip next to the settled part, W / U wide, is stretched over all that is still open.
      // With W 900, U 10 and PW 300, columns 510 to 600 fill 0 to 600. The max keeps the strip
      // inside the picture near the end; at 100 percent it has no width and Copy skips it.
      Copy(C, T, {std::max(W - PW - W / U, 0), 0, W - PW, H}, {0, 0, W - PW, H});
      break;
    case 57:
      Unscaled(C, T, {0, 0, PW, H});
      Copy(C, T, {PW, 0, std::min(W / U + PW, W), H}, {PW, 0, W, H});
      break;
    case 58:
      Unscaled(C, T, {0, H - PH, W, H});
      Copy(C, T, {0, std::max(H - PH - H / U, 0), W, H - PH}, {0, 0, W, H - PH});
      break;
    case 59:
      Unscaled(C, T, {0, 0, W, PH});
      Copy(C, T, {0, PH, W, std::min(H / U + PH, H)}, {0, PH, W, H});
      break;
    case 68:
      Unscaled(C, T, {0, 0, W, PH / 2 + 1});
      Unscaled(C, T, {0, H - PH / 2 - 1, W, H});
      break;
    case 74: {
      // Half the progressed size plus one, so that the four corner pieces overlap in the middle at
      // the end, also for odd sizes.
      const int a = PW / 2 + 1, b = PH / 2 + 1;
      Unscaled(C, T, {0, 0, a, b});
      Unscaled(C, T, {0, H - b, a, H});
      Unscaled(C, T, {W - a, H - b, W, H});
      Unscaled(C, T, {W - a, 0, W, b});
      break;
    }
    default:
      return false;
  }
  return true;
}

// Unroll from a side: the part shown, and the next strip flipped over it as a rolled edge. The other effects: false.
bool DrawUnroll(const TEffectFrame& F, TCanvas* C, TBitmap* T) {
  const int V = F.V, W = F.W, H = F.H, PW = F.PW, PH = F.PH;
  switch (F.V) {
    case 60:
    case 62: {
      const bool rows = V == 62;
      const int L = rows ? H : W;
      const int c = rows ? PH : PW;
      // End of the rolled edge that starts at c. It is half of c at first, half of what remains at
      // the end, and a tenth of the side in between: for L 500, c 60 gives 90, c 200 gives 250 and
      // c 450 gives 475. So the roll opens and closes smoothly and does not leave the frame.
      int r;
      if (c < L / 5)
        r = c + c / 2;
      else if (L < c + L / 5)
        r = c + (L - c) / 2;
      else
        r = c + L / 10;
      if (!rows) {
        // The roll shows the equally wide strip just beyond it, mirrored: with c 200 and r 250,
        // columns 250 to 300 appear reversed at 200 to 250.
        IEStretchFlipped(C, {c, 0, r, H}, T, {r, 0, 2 * r - c, H}, true, false);
        Unscaled(C, T, {0, 0, c, H});
      } else {
        IEStretchFlipped(C, {0, c, W, r}, T, {0, r, W, 2 * r - c}, false, true);
        Unscaled(C, T, {0, 0, W, c});
      }
      break;
    }
    case 61:
    case 63: {
      const bool rows = V == 63;
      const int L = rows ? H : W;
      const int P = rows ? PH : PW;
      const int c = L - P;
      // The mirror case: the shown part starts at c and the roll lies before it, from l to c. For
      // L 500 and P 60, c is 440 and l 410, and columns 380 to 410 appear reversed there.
      int l;
      if (L < c + L / 5)
        l = c - P / 2;
      else if (c < L / 5)
        l = c - c / 2;
      else
        l = c - L / 10;
      if (!rows) {
        IEStretchFlipped(C, {l, 0, c, H}, T, {2 * l - c, 0, l, H}, true, false);
        Unscaled(C, T, {W - PW, 0, W, H});
      } else {
        IEStretchFlipped(C, {0, l, W, c}, T, {0, 2 * l - c, W, l}, false, true);
        Unscaled(C, T, {0, H - PH, W, H});
      }
      break;
    }
    default:
      return false;
  }
  return true;
}

// The target sliding in, the frame shrinking to a corner or the centre, and the quarters. The other effects: false.
bool DrawSlidesAndShrinks(const TEffectFrame& F, TCanvas* C, TBitmap* T) {
  const int W = F.W, H = F.H, PW = F.PW, PH = F.PH;
  switch (F.V) {
    // Effects 64 to 67 keep the target at its natural size and only shift the destination; the
    // part outside the frame is cut off.
    case 64: Copy(C, T, {0, 0, W, H}, {PW - W, 0, PW, H}); break;
    case 65: Copy(C, T, {0, 0, W, H}, {W - PW, 0, 2 * W - PW, H}); break;
    case 66: Copy(C, T, {0, 0, W, H}, {0, PH - H, W, PH}); break;
    case 67: Copy(C, T, {0, 0, W, H}, {0, H - PH, W, 2 * H - PH}); break;
    // Effects 69 to 73 blow up a growing part of the target in both directions, anchored at a
    // corner or the centre, until at full progress it is the whole target at natural size.
    case 69: Copy(C, T, {0, 0, PW, PH}, {0, 0, 2 * W - PW, 2 * H - PH}); break;
    case 70: Copy(C, T, {W - PW, 0, W, PH}, {PW - W, 0, W, 2 * H - PH}); break;
    case 71: Copy(C, T, {0, H - PH, PW, H}, {0, PH - H, 2 * W - PW, H}); break;
    case 72: Copy(C, T, {W - PW, H - PH, W, H}, {PW - W, PH - H, W, H}); break;
    case 73:
      Copy(C, T, {(W - PW) / 2, (H - PH) / 2, (W + PW) / 2, (H + PH) / 2}, {PW - W, PH - H, 2 * W - PW, 2 * H - PH});
      break;
    case 75:
      Copy(C, T, {0, 0, W / 2 + 1, H / 2 + 1}, {0, 0, PW / 2 + 1, PH / 2 + 1});
      Copy(C, T, {0, H / 2 + 1, W / 2 + 1, H}, {0, H - PH / 2, PW / 2 + 1, H});
      Copy(C, T, {W / 2 + 1, H / 2 + 1, W, H}, {W - PW / 2, H - PH / 2, W, H});
      Copy(C, T, {W / 2 + 1, 0, W, H / 2 + 1}, {W - PW / 2, 0, W, PH / 2 + 1});
      break;
    case 76:
      // Each quarter slides in from a side of its own: top left from the left, top right from the
      // top, bottom right from the right and bottom left from the bottom.
      Copy(C, T, {0, 0, W / 2 + 1, H / 2 + 1}, {(PW - W) / 2, 0, PW / 2 + 1, H / 2 + 1});
      Copy(C, T, {W / 2 - 1, 0, W, H / 2 + 1}, {W / 2 - 1, (PH - H) / 2, W, PH / 2 + 1});
      Copy(C, T, {W / 2 + 1, H / 2 - 1, W, H}, {W - PW / 2, H / 2 - 1, (W - PW) / 2 + W, H});
      Copy(C, T, {0, H / 2 + 1, W / 2 + 1, H}, {0, H - PH / 2, W / 2 + 1, (H - PH) / 2 + H});
      break;
    default:
      return false;
  }
  return true;
}

// The frame pushed or squeezed out while the target comes in behind it. The other effects: false.
bool DrawMoves(const TEffectFrame& F, TCanvas* C, TBitmap* T) {
  const int W = F.W, H = F.H, PW = F.PW, PH = F.PH;
  switch (F.V) {
    // Move has to come first: it reads the canvas, and would otherwise carry the new strip along.
    // Its offsets are measured from the start of the effect, so at every step the canvas must hold
    // the outgoing picture in its original place, not the result of the step before.
    case 146: Move(C, {PW, 0, W, H}, {0, 0, W - PW, H}); Copy(C, T, {0, 0, PW, H}, {W - PW, 0, W, H}); break;
    case 147: Move(C, {0, 0, W - PW, H}, {PW, 0, W, H}); Copy(C, T, {W - PW, 0, W, H}, {0, 0, PW, H}); break;
    case 148: Move(C, {0, PH, W, H}, {0, 0, W, H - PH}); Copy(C, T, {0, 0, W, PH}, {0, H - PH, W, H}); break;
    case 149: Move(C, {0, 0, W, H - PH}, {0, PH, W, H}); Copy(C, T, {0, H - PH, W, H}, {0, 0, W, PH}); break;
    // Effects 150 to 153 differ from the four above in taking the whole frame as the source, so
    // the old picture is squeezed instead of pushed out.
    case 150: Move(C, {0, 0, W, H}, {0, 0, W - PW, H}); Copy(C, T, {0, 0, PW, H}, {W - PW, 0, W, H}); break;
    case 151: Move(C, {0, 0, W, H}, {PW, 0, W, H}); Copy(C, T, {W - PW, 0, W, H}, {0, 0, PW, H}); break;
    case 152: Move(C, {0, 0, W, H}, {0, 0, W, H - PH}); Copy(C, T, {0, 0, W, PH}, {0, H - PH, W, H}); break;
    case 153: Move(C, {0, 0, W, H}, {0, PH, W, H}); Copy(C, T, {0, H - PH, W, H}, {0, 0, W, PH}); break;
    default:
      return false;
  }
  return true;
}

// Curved and circular wipes: rounded rectangles. The other effects: false.
bool RoundShapeRegion(const TEffectFrame& F, TRegion& R) {
  const int W = F.W, H = F.H, PW = F.PW, PH = F.PH;
  switch (F.V) {
    // The shape starts far outside the frame, so only its rounded end is seen crossing it. The tip
    // is at 2 * PW and reaches the far side at half progress; the rest of the run brings the
    // curved corners past it. The 5 extra pixels keep the straight edges out of sight.
    case 77: R.Add(CreateRoundRectRgn(-2 * W, -5, 2 * PW, H + 5, 2 * W, 2 * W)); break;
    case 78: R.Add(CreateRoundRectRgn(W - 2 * PW, -5, 3 * W, H + 5, 2 * W, 2 * W)); break;
    case 79: R.Add(CreateRoundRectRgn(-5, -2 * H, W + 5, 2 * PH, 2 * H, 2 * H)); break;
    case 80: R.Add(CreateRoundRectRgn(-5, H - 2 * PH, W + 5, 3 * H, 2 * H, 2 * H)); break;
    case 111: R.Add(CreateRoundRectRgn(-2 * W, -2 * H, 2 * PW, 2 * PH, 2 * W, 2 * H)); break;
    case 112: R.Add(CreateRoundRectRgn(W - 2 * PW, -2 * H, 3 * W, 2 * PH, 2 * W, 2 * H)); break;
    case 113: R.Add(CreateRoundRectRgn(-2 * W, H - 2 * PH, 2 * PW, 3 * H, 2 * W, 2 * H)); break;
    case 114: R.Add(CreateRoundRectRgn(W - 2 * PW, H - 2 * PH, 3 * W, 3 * H, 2 * H, 2 * H)); break;
    case 115:
      // The corner ellipses measure nine tenths of the shape, which makes it nearly an ellipse. It
      // grows to twice the frame's size, so that its rounded corners end up outside: with W 200,
      // PW 100 already spans 0 to 200.
      R.Add(CreateRoundRectRgn(W / 2 - PW, H / 2 - PH, W / 2 + PW, H / 2 + PH, (PW * 9) / 5, (PH * 9) / 5));
      break;
    case 116:
      // The whole frame goes in first, since Add ignores the mode of the first region; the XOR
      // then cuts out the shrinking shape. While that shape is larger than the frame, the XOR also
      // adds area outside it, which ClipDraw's copy does not reach.
      R.Add(CreateRectRgn(0, 0, W, H));
      R.Add(CreateRoundRectRgn(PW - W / 2, PH - H / 2, (3 * W) / 2 - PW, (3 * H) / 2 - PH, ((W - PW) * 9) / 5,
                               ((H - PH) * 9) / 5),
            RGN_XOR);
      break;
    default:
      return false;
  }
  return true;
}

// Bars and crisscross wipes. The other effects: false.
bool BarsRegion(const TEffectFrame& F, TRegion& R) {
  const int W = F.W, H = F.H, PW = F.PW, PH = F.PH, U = F.U;
  switch (F.V) {
    case 81: IEBarsRegion(R, 2 * PW, 0, W, H, U, 2, 0); break;
    case 82: IEBarsRegion(R, 2 * PW, 0, W, H, U, 1, 0); break;
    case 85: IEBarsRegion(R, 2 * PW, 0, W, H, U, 4, 0); break;
    case 86: IEBarsRegion(R, 2 * PW, 0, W, H, U, 5, 0); break;
    case 83: IEBarsRegion(R, 0, 2 * PH, W, H, U, 0, 2); break;
    case 84: IEBarsRegion(R, 0, 2 * PH, W, H, U, 0, 1); break;
    case 87: IEBarsRegion(R, 0, 2 * PH, W, H, U, 0, 4); break;
    case 88: IEBarsRegion(R, 0, 2 * PH, W, H, U, 0, 5); break;
    // Mode 3 grows both sets at once and so takes PW, not 2 * PW; no snapping is asked for either.
    case 89: IEBarsRegion(R, PW, 0, W, H, 0, 3, 0); break;
    case 90: IEBarsRegion(R, 0, PH, W, H, 0, 0, 3); break;
    case 117: IEBarsRegion(R, 2 * PW, 2 * PH, W, H, U, 2, 2); break;
    case 118: IEBarsRegion(R, 2 * PW, 2 * PH, W, H, U, 1, 2); break;
    case 119: IEBarsRegion(R, 2 * PW, 2 * PH, W, H, U, 2, 1); break;
    case 120: IEBarsRegion(R, 2 * PW, 2 * PH, W, H, U, 1, 1); break;
    case 121: IEBarsRegion(R, 2 * PW, 2 * PH, W, H, U, 4, 4); break;
    case 122: IEBarsRegion(R, 2 * PW, 2 * PH, W, H, U, 5, 4); break;
    case 123: IEBarsRegion(R, 2 * PW, 2 * PH, W, H, U, 4, 5); break;
    case 124: IEBarsRegion(R, 2 * PW, 2 * PH, W, H, U, 5, 5); break;
    // With single extents the crossing bars, mode 1 or 2, only ever complete their first set. That
    // is enough, because the mode 3 bars fill the whole frame by themselves at full progress.
    case 125: IEBarsRegion(R, PW, PH, W, H, U, 3, 2); break;
    case 126: IEBarsRegion(R, PW, PH, W, H, U, 3, 1); break;
    case 127: IEBarsRegion(R, PW, PH, W, H, U, 2, 3); break;
    case 128: IEBarsRegion(R, PW, PH, W, H, 0, 3, 3); break;
    case 129: IEBarsRegion(R, PW, PH, W, H, U, 1, 3); break;
    case 130: {
      TRegion other;
      IEBarsRegion(R, 2 * PW, 2 * PH, W, H, U, 1, 1);
      IEBarsRegion(other, 2 * PW, 2 * PH, W, H, U, 2, 2);
      // At progress 0 neither pattern has a part. Add would then adopt a region instead of
      // intersecting it, so an empty rectangle stands in and ClipDraw shows nothing.
      if (R.H && other.H)
        R.Add(other.Take(), RGN_AND);
      else
        R.Add(CreateRectRgn(0, 0, 0, 0), RGN_AND);
      break;
    }
    default:
      return false;
  }
  return true;
}

// Shredded wipes and the rectangular and triangular shreds. The other effects: false.
bool ShredsRegion(const TEffectFrame& F, TRegion& R) {
  const int W = F.W, H = F.H, PW = F.PW, PH = F.PH, U = F.U;
  switch (F.V) {
    case 91: IEShredRegion(R, PW, PH, W, H, 2, 0); break;
    case 92: IEShredRegion(R, PW, PH, W, H, 1, 0); break;
    case 105: IEShredRegion(R, PW, PH, W, H, 0, 4); break;
    case 106: IEShredRegion(R, PW, PH, W, H, 4, 0); break;
    case 107: IEShredRegion(R, PW, PH, W, H, 0, 3); break;
    case 108: IEShredRegion(R, PW, PH, W, H, 3, 0); break;
    case 93: IEShredRegion(R, PW, PH, W, H, 0, 2); break;
    case 94: IEShredRegion(R, PW, PH, W, H, 0, 1); break;
    case 95: IEShredRegion(R, PW, PH, W, H, 2, 2); break;
    case 96: IEShredRegion(R, PW, PH, W, H, 1, 2); break;
    case 97: IEShredRegion(R, PW, PH, W, H, 2, 1); break;
    case 98: IEShredRegion(R, PW, PH, W, H, 1, 1); break;
    case 99: IEShredRegion(R, PW, PH, W, H, 2, 3); break;
    case 100: IEShredRegion(R, PW, PH, W, H, 1, 3); break;
    case 101: IEShredRegion(R, PW, PH, W, H, 3, 2); break;
    case 102: IEShredRegion(R, PW, PH, W, H, 3, 1); break;
    case 103: IEShredRegion(R, PW, PH, W, H, 4, 4); break;
    case 104: IEShredRegion(R, PW, PH, W, H, 3, 3); break;
    case 109: {
      int u = U;
      const int pw = PW / u, ph = PH / u;
      // The half sizes are taken before u is halved, the grid after it. With W 900 and U 10 the
      // centres are 180 apart and pw ends at 90, so neighbouring rectangles just meet.
      if (u > 1) u /= 2;
      const int w = W / u, h = H / u;
      for (int r = u; r >= 0; --r)
        for (int c = u; c >= 0; --c) R.Rect(c * w - pw, r * h - ph, c * w + pw, r * h + ph);
      break;
    }
    case 110: {
      int u = U;
      // Here u is halved first, so pw grows to a full grid step. Each triangle has its right angle
      // at the top left, and at 100 percent its long side passes through the grid point, so it
      // covers the whole cell above and to the left of that point.
      if (u > 1) u /= 2;
      const int pw = PW / u, ph = PH / u, w = W / u, h = H / u;
      for (int r = u; r >= 0; --r)
        for (int c = u; c >= 0; --c)
          IETriangleRegion(R, c * w - pw, r * h - ph, c * w + pw, r * h - ph, c * w - pw, r * h + ph);
      break;
    }
    default:
      return false;
  }
  return true;
}

// Diagonal wipes, sweeps, the starburst and the rotating rectangle and star. The other effects: false.
bool AngularRegion(const TEffectFrame& F, TRegion& R) {
  const int V = F.V, W = F.W, H = F.H, PW = F.PW, PH = F.PH, p = F.P;
  switch (F.V) {
    // The legs run to twice the frame's sides, because the long edge must pass through the
    // opposite corner for the frame to be covered: at full progress it crosses exactly (W, H).
    case 131: IETriangleRegion(R, 0, 0, 2 * PW, 0, 0, 2 * PH); break;
    case 132: IETriangleRegion(R, W, 0, W - 2 * PW, 0, W, 2 * PH); break;
    case 133: IETriangleRegion(R, 0, H, 2 * PW, H, 0, H - 2 * PH); break;
    case 134: IETriangleRegion(R, W, H, W - 2 * PW, H, W, H - 2 * PH); break;
    case 135:
      IETriangleRegion(R, W, 0, 0, 0, W, PH);
      IETriangleRegion(R, W, H, 0, H, 0, H - PH);
      break;
    case 136:
      IETriangleRegion(R, 0, H, 0, 0, PW, H);
      IETriangleRegion(R, W, H, W, 0, W - PW, 0);
      break;
    case 137:
    case 138: {
      // True although nothing was added: the number belongs here, and Draw sees the null region
      // and leaves the canvas as it is.
      if (p == 0) return true;
      const int hw = W / 2, hh = H / 2;
      // Half the diagonal, rounded up: a frame of 400 x 300 gives 250. The sweep starts at twelve
      // o'clock, -M_PI / 2 with y downwards, and p * M_PI / 50 makes a full turn at 100, so p 25
      // is a quarter turn.
      const int radius = IECeil(std::sqrt(double(hw) * hw + double(hh) * hh));
      const double start = -M_PI / 2, end = V == 137 ? start + p * M_PI / 50 : start - p * M_PI / 50;
      IEPieRegion(R, hw, hh, radius, p, end, start);
      break;
    }
    case 139: {
      const int cx = W / 2, cy = H / 2;
      IETriangleRegion(R, cx, cy, 0, H, 0, H - PH);
      IETriangleRegion(R, 0, 0, PW, 0, cx, cy);
      IETriangleRegion(R, W - PW, H, cx, cy, W, H);
      IETriangleRegion(R, cx, cy, W, 0, W, PH);
      break;
    }
    case 140: {
      const int cx = W / 2, cy = H / 2, g = PW / 2, h = PH / 2;
      std::vector<POINT> pts{{cx - g, cy - h}, {cx + g, cy - h}, {cx + g, cy + h}, {cx - g, cy + h}};
      // One full turn over the run, so at 100 percent the rectangle is upright again and equals
      // the frame.
      IERotatePointsRad(pts, cx, p * M_PI / 50, cy);
      R.Poly(pts);
      break;
    }
    case 141: {
      const int cx = W / 2, cy = H / 2, g = PW / 2, h = PH / 2;
      // Tips and inner corners alternate around the centre. The inner corners end on the frame's
      // own corners, and the tips reach four times as far along the axes, so the finished star
      // covers the frame.
      std::vector<POINT> pts{{cx - 2 * PW, cy}, {cx - g, cy - h}, {cx, cy - 2 * PH}, {cx + g, cy - h},
                             {cx + 2 * PW, cy}, {cx + g, cy + h}, {cx, cy + 2 * PH}, {cx - g, cy + h}};
      IERotatePointsRad(pts, cx, p * M_PI / 50, cy);
      R.Poly(pts);
      break;
    }
    default:
      return false;
  }
  return true;
}

// Speckled wipes, blinds and rectangles. The other effects: false.
bool SpecklesAndBlindsRegion(const TEffectFrame& F, TRegion& R) {
  const int V = F.V, W = F.W, H = F.H, PW = F.PW, PH = F.PH, U = F.U, p = F.P;
  switch (F.V) {
    case 142: IESpeckleRegion(R, PW, PH, W, H, 2, 0); break;
    case 143: IESpeckleRegion(R, PW, PH, W, H, 1, 0); break;
    case 144: IESpeckleRegion(R, PW, PH, W, H, 0, 2); break;
    case 145: IESpeckleRegion(R, PW, PH, W, H, 0, 1); break;
    case 154: Blinds(R, true, false, H / U, p, W, H); break;
    case 155: Blinds(R, false, false, W / U, p, W, H); break;
    case 156: Blinds(R, false, false, PW, p, W, H); break;
    case 157: Blinds(R, false, true, PW, p, W, H); break;
    case 158: Blinds(R, true, false, PH, p, W, H); break;
    case 159: Blinds(R, true, true, PH, p, W, H); break;
    case 160:
    case 161: {
      // Bands centred in each pitch open both ways: c 40 and p 50 give half 10 and rows 10 to 30,
      // 50 to 70 and so on. The lower limit of 1 lets the loop end when the frame is lower than U.
      // Upright slats are then added to the same region.
      const int c = std::max(H / U, 1), half = (p * c) / 200;
      for (int k = 0; c / 2 + k * c - half < H; ++k) R.Rect(0, c / 2 + k * c - half, W, c / 2 + k * c + half);
      Blinds(R, false, V == 161, PW, p, W, H);
      break;
    }
    case 162:
    case 163: {
      const int c = std::max(W / U, 1), half = (p * c) / 200;
      for (int k = 0; c / 2 + k * c - half < W; ++k) R.Rect(c / 2 + k * c - half, 0, c / 2 + k * c + half, H);
      Blinds(R, true, V == 163, PH, p, W, H);
      break;
    }
    default:
      return false;
  }
  return true;
}

// Tries the groups in turn; each returns true for the numbers it handles, and no number is in two
// groups. The first five paint directly, the others only fill R, which is painted once at the end.
// A number that none of them knows leaves the canvas untouched.
void Draw(int V, TCanvas* C, TBitmap* T, const RECT& Rect, int Param, int p) {
  TEffectFrame F;
  F.V = V;
  F.P = p;
  IETransitionExtents(Rect, Param, p, F.W, F.H, F.PW, F.PH, F.U);
  // Family A: rectangle copies; family B: moves of the frame.
  if (DrawStretchedCopies(F, C, T) || DrawUnscaledParts(F, C, T) || DrawUnroll(F, C, T) ||
      DrawSlidesAndShrinks(F, C, T) || DrawMoves(F, C, T))
    return;
  // Family C: clipped shapes.
  TRegion R;
  if (!(RoundShapeRegion(F, R) || BarsRegion(F, R) || ShredsRegion(F, R) || AngularRegion(F, R) ||
        SpecklesAndBlindsRegion(F, R)))
    return;
  if (R.H != nullptr) ClipDraw(C, T, R);
}

// A table entry is a plain function pointer with no place for the effect's number, so the number
// is built into the function as V. Source is not used: effects that need the old picture take it
// from Canvas.
template <int V>
void EffectRoutine(TCanvas* Canvas, TBitmap* /*Source*/, TBitmap* Target, const RECT& Rect, int Param,
                   int Progress) {
  Draw(V, Canvas, Target, Rect, Param, Progress);
}

template <size_t... I>
std::array<TEffect, IEEffectCount> BuildTable(std::index_sequence<I...>) {
  return {TEffect{kNames[I], I >= 30 ? &EffectRoutine<static_cast<int>(I) + 1> : nullptr}...};
}

}  // namespace

void IETransitionExtents(const RECT& Rect, int Param, int Progress, int& W, int& H, int& PW, int& PH, int& Unit) {
  W = Rect.right - Rect.left;
  H = Rect.bottom - Rect.top;
  const int L = std::max(W, H);
  // Progress is applied to the longer side and the shorter one follows from it, so the shape of
  // the frame is kept: 400 x 300 at 33 percent gives 132 x 99. At 100 both equal the frame
  // exactly. The test for W > 0 covers an empty frame, for which MulDiv would return -1.
  if (W >= H) {
    PW = W > 0 ? MulDiv(W, Progress, 100) : 0;
    PH = W > 0 ? MulDiv(PW, H, W) : 0;
  } else {
    PH = MulDiv(H, Progress, 100);
    PW = MulDiv(PH, W, H);
  }
  // Grows with the longer side and with Param: 900 pixels and Param 1 give 10. The routines use it
  // both as a number of divisions, as in W / U, and as the snapping distance of the bars in
  // pixels.
  Unit = MulDiv(L, Param, 90);
  // Frames whose sides are both below 45 pixels would give 0: the routines divide by it.
  if (Unit < 1) Unit = 1;
}

// The table is built at the first call and lives as long as the program, so the pointer stays
// valid and must not be freed. It has IEEffectCount entries, effect n at index n - 1.
const TEffect* IEEffects() {
  static const std::array<TEffect, IEEffectCount> table = BuildTable(std::make_index_sequence<IEEffectCount>{});
  return table.data();
}
