// Regions: construction, boolean operations, rasterisation rules, data round trips, painting.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gdi_test_util.h"

namespace {

long Area(HRGN r) {
  DWORD n = GetRegionData(r, 0, nullptr);
  std::vector<char> buf(n);
  auto* d = reinterpret_cast<RGNDATA*>(buf.data());
  GetRegionData(r, n, d);
  const RECT* rects = reinterpret_cast<const RECT*>(buf.data() + d->rdh.dwSize);
  long a = 0;
  for (DWORD i = 0; i < d->rdh.nCount; ++i) a += long(rects[i].right - rects[i].left) * (rects[i].bottom - rects[i].top);
  return a;
}

TEST(GdiRegion, CombineModesGiveTheExpectedKindsBoxesAndAreas) {
  struct Case { int mode; int kind; RECT box; long area; };
  const Case cases[] = {
      {RGN_AND, SIMPLEREGION, {5, 5, 10, 10}, 25},
      {RGN_OR, COMPLEXREGION, {0, 0, 15, 15}, 175},
      {RGN_XOR, COMPLEXREGION, {0, 0, 15, 15}, 150},
      {RGN_DIFF, COMPLEXREGION, {0, 0, 10, 10}, 75},
      {RGN_COPY, SIMPLEREGION, {0, 0, 10, 10}, 100},
  };
  for (const Case& k : cases) {
    HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), d = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(d, a, b, k.mode), k.kind) << k.mode;
    RECT box;
    GetRgnBox(d, &box);
    EXPECT_EQ(box, k.box) << k.mode;
    EXPECT_EQ(Area(d), k.area) << k.mode;
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(d);
  }
}

TEST(GdiRegion, DisjointAndEmptyOperands) {
  HRGN a = CreateRectRgn(0, 0, 4, 4), e = CreateRectRgn(3, 3, 3, 9), d = CreateRectRgn(0, 0, 1, 1);
  RECT box;
  EXPECT_EQ(GetRgnBox(e, &box), NULLREGION);
  EXPECT_EQ(CombineRgn(d, a, e, RGN_AND), NULLREGION);
  EXPECT_EQ(CombineRgn(d, a, e, RGN_OR), SIMPLEREGION);
  EXPECT_TRUE(EqualRgn(d, a));
  HRGN far = CreateRectRgn(100, 100, 102, 102);
  EXPECT_EQ(CombineRgn(d, a, far, RGN_OR), COMPLEXREGION);
  EXPECT_EQ(CombineRgn(d, d, far, RGN_DIFF), SIMPLEREGION);
  EXPECT_TRUE(EqualRgn(d, a));
  EXPECT_EQ(CombineRgn(d, a, nullptr, RGN_OR), ERROR);
  EXPECT_EQ(CombineRgn(d, a, a, 99), ERROR);
  for (HRGN r : {a, e, d, far}) DeleteObject(r);
}

TEST(GdiRegion, PointsOnTheRightAndBottomEdgesAreOutside) {
  HRGN r = CreateRectRgn(2, 3, 6, 8);
  const std::pair<POINT, bool> cases[] = {{{2, 3}, true}, {{5, 7}, true}, {{6, 7}, false}, {{5, 8}, false}, {{1, 3}, false}};
  for (auto [p, in] : cases) EXPECT_EQ(PtInRegion(r, p.x, p.y) != 0, in) << p.x << "," << p.y;
  RECT touching{6, 3, 9, 8}, overlapping{5, 7, 9, 9};
  EXPECT_FALSE(RectInRegion(r, &touching));
  EXPECT_TRUE(RectInRegion(r, &overlapping));
  EXPECT_EQ(OffsetRgn(r, -2, -3), SIMPLEREGION);
  EXPECT_TRUE(PtInRegion(r, 0, 0));
  EXPECT_FALSE(PtInRegion(r, 4, 0));
  DeleteObject(r);
}

TEST(GdiRegion, PolygonFillModes) {
  POINT star[] = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
  HRGN alt = CreatePolygonRgn(star, 5, ALTERNATE), wind = CreatePolygonRgn(star, 5, WINDING);
  EXPECT_FALSE(PtInRegion(alt, 10, 10));
  EXPECT_TRUE(PtInRegion(wind, 10, 10));
  EXPECT_TRUE(PtInRegion(alt, 10, 3));
  EXPECT_GT(Area(wind), Area(alt));
  // A polygon that is a rectangle is exactly that rectangle.
  POINT sq[] = {{1, 1}, {5, 1}, {5, 4}, {1, 4}};
  HRGN p = CreatePolygonRgn(sq, 4, ALTERNATE), r = CreateRectRgn(1, 1, 5, 4);
  EXPECT_TRUE(EqualRgn(p, r));
  EXPECT_EQ(CreatePolygonRgn(sq, 1, ALTERNATE), nullptr);
  for (HRGN h : {alt, wind, p, r}) DeleteObject(h);
}

// Which pixel centres of row Y, from column X0 to X1 (exclusive), lie inside the polygons by
// the fill rule, counted from the edges alone: an edge from (x1, y1) down to (x2, y2) passes the
// centre row when y1 <= Y < y2 and counts for every pixel whose centre lies at or right of where
// it crosses, x1 + (Y + 1/2 - y1)(x2 - x1) / (y2 - y1) <= X + 1/2, the least such X found
// exactly in whole numbers.
std::vector<bool> CentresInside(const std::vector<POINT>& P, const std::vector<int>& Counts, int Mode, int Y, int X0, int X1) {
  std::vector<std::pair<int64_t, int>> from;  // the first pixel each crossing counts for, its direction
  size_t first = 0;
  for (int n : Counts) {
    for (int i = 0; i < n; ++i) {
      POINT a = P[first + static_cast<size_t>(i)], b = P[first + static_cast<size_t>((i + 1) % n)];
      if (a.y == b.y) continue;
      const int dir = a.y < b.y ? 1 : -1;
      if (a.y > b.y) std::swap(a, b);
      if (Y < a.y || Y >= b.y) continue;
      // (2X + 1) d >= 2 a.x d + (2Y + 1 - 2 a.y)(b.x - a.x): X >= (that - d) / 2d, rounded up.
      const int64_t d = int64_t{b.y} - a.y;
      const int64_t num = 2 * int64_t{a.x} * d + (2 * int64_t{Y} + 1 - 2 * int64_t{a.y}) * (int64_t{b.x} - a.x) - d;
      int64_t least = num / (2 * d);
      if (num % (2 * d) != 0 && num > 0) ++least;
      from.emplace_back(least, dir);
    }
    first += static_cast<size_t>(n);
  }
  std::sort(from.begin(), from.end());
  std::vector<bool> out;
  int64_t wind = 0, crossings = 0;
  size_t k = 0;
  for (int x = X0; x < X1; ++x) {
    for (; k < from.size() && from[k].first <= x; ++k) {
      wind += from[k].second;
      ++crossings;
    }
    out.push_back(Mode == WINDING ? wind != 0 : (crossings & 1) != 0);
  }
  return out;
}

}  // namespace

// Polygons crossing themselves all over, whose rows hold many crossings over few columns (each
// row counted into its columns rather than sorted), and sparse ones beside them: every pixel is
// the centre rule's, as a region of its own and drawn through a clip box, under either rule.
TEST(GdiRegion, SelfCrossingPolygonsKeepTheCentreRuleInEveryRow) {
  uint64_t seed = 77;
  auto next = [&seed](uint32_t Below) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((seed >> 33) % Below);
  };
  constexpr int kW = 70, kH = 50;
  for (int k = 0; k < 6; ++k) {
    std::vector<POINT> pts;
    std::vector<int> counts;
    // Dense ones of hundreds of points, and a few of a handful, some reaching past the canvas.
    const int polys = 1 + next(2);
    for (int q = 0; q < polys; ++q) {
      const int n = k % 3 == 2 ? 3 + next(5) : 250 + next(100);
      const int reach = k % 2 == 0 ? 30 : 0;
      for (int i = 0; i < n; ++i) pts.push_back(POINT{next(kW + 2 * reach) - reach, next(kH + 2 * reach) - reach});
      counts.push_back(n);
    }
    for (int mode : {ALTERNATE, WINDING}) {
      SCOPED_TRACE("polygons " + std::to_string(k) + (mode == WINDING ? ", winding" : ", alternate"));
      HRGN rgn = CreatePolyPolygonRgn(pts.data(), counts.data(), static_cast<int>(counts.size()), mode);
      ASSERT_NE(rgn, nullptr);
      // Drawn on a canvas clipped to part of it: the polygon rasterised within the clip box.
      TCanvasDC c(kW, kH);
      HRGN clip = CreateRectRgn(7, 5, kW - 11, kH - 3);
      SelectClipRgn(c.dc, clip);
      SelectObject(c.dc, GetStockObject(NULL_PEN));
      SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
      SetPolyFillMode(c.dc, mode);
      PolyPolygon(c.dc, pts.data(), counts.data(), static_cast<int>(counts.size()));
      int wrongRegion = 0, wrongDrawn = 0, inside = 0;
      for (int y = -8; y < kH + 8; ++y) {
        const std::vector<bool> row = CentresInside(pts, counts, mode, y, -8, kW + 8);
        for (int x = -8; x < kW + 8; ++x) {
          const bool want = row[static_cast<size_t>(x + 8)];
          inside += want;
          wrongRegion += (PtInRegion(rgn, x, y) != FALSE) != want;
          if (x >= 0 && x < kW && y >= 0 && y < kH) {
            const bool shown = x >= 7 && x < kW - 11 && y >= 5 && y < kH - 3 && want;
            wrongDrawn += ((c.bits[static_cast<size_t>(y) * kW + x] & 0xFFFFFF) == 0) != shown;
          }
        }
      }
      EXPECT_GT(inside, 20);
      EXPECT_EQ(wrongRegion, 0);
      EXPECT_EQ(wrongDrawn, 0);
      DeleteObject(clip);
      DeleteObject(rgn);
    }
  }
}

namespace {

TEST(GdiRegion, EllipticAndRoundRectRegions) {
  HRGN e = CreateEllipticRgn(0, 0, 20, 10);
  RECT box;
  EXPECT_EQ(GetRgnBox(e, &box), COMPLEXREGION);
  EXPECT_EQ(box, (RECT{0, 0, 20, 10}));
  EXPECT_FALSE(PtInRegion(e, 0, 0));
  EXPECT_TRUE(PtInRegion(e, 10, 5));
  EXPECT_TRUE(PtInRegion(e, 0, 5));
  EXPECT_TRUE(PtInRegion(e, 19, 4));
  HRGN rr = CreateRoundRectRgn(0, 0, 20, 20, 8, 8);
  EXPECT_FALSE(PtInRegion(rr, 0, 0));
  EXPECT_TRUE(PtInRegion(rr, 10, 0));
  EXPECT_TRUE(PtInRegion(rr, 0, 10));
  EXPECT_FALSE(PtInRegion(rr, 19, 19));
  // Corners no bigger than a pixel: a plain rectangle.
  HRGN sharp = CreateRoundRectRgn(0, 0, 5, 5, 0, 0), rect = CreateRectRgn(0, 0, 5, 5);
  EXPECT_TRUE(EqualRgn(sharp, rect));
  for (HRGN h : {e, rr, sharp, rect}) DeleteObject(h);
}

TEST(GdiRegion, RegionDataRoundTripsThroughExtCreateRegion) {
  HRGN a = CreateEllipticRgn(3, 4, 30, 22);
  DWORD n = GetRegionData(a, 0, nullptr);
  ASSERT_GT(n, sizeof(RGNDATAHEADER));
  std::vector<char> buf(n);
  EXPECT_EQ(GetRegionData(a, n - 1, reinterpret_cast<RGNDATA*>(buf.data())), 0u);
  ASSERT_EQ(GetRegionData(a, n, reinterpret_cast<RGNDATA*>(buf.data())), n);
  HRGN b = ExtCreateRegion(nullptr, n, reinterpret_cast<RGNDATA*>(buf.data()));
  EXPECT_TRUE(EqualRgn(a, b));
  XFORM shift{1, 0, 0, 1, 5, -2};
  HRGN c = ExtCreateRegion(&shift, n, reinterpret_cast<RGNDATA*>(buf.data()));
  OffsetRgn(b, 5, -2);
  EXPECT_TRUE(EqualRgn(b, c));
  // A count that runs past the data is refused.
  reinterpret_cast<RGNDATA*>(buf.data())->rdh.nCount += 10;
  EXPECT_EQ(ExtCreateRegion(nullptr, n, reinterpret_cast<RGNDATA*>(buf.data())), nullptr);
  for (HRGN h : {a, b, c}) DeleteObject(h);
}

TEST(GdiRegion, FillFrameAndInvertPaintExactlyTheRegion) {
  TCanvasDC c(10, 8);
  HRGN r = CreateRectRgn(1, 1, 7, 6);
  HRGN hole = CreateRectRgn(3, 3, 5, 4);
  CombineRgn(r, r, hole, RGN_DIFF);
  FrameRgn(c.dc, r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), 1, 1);
  EXPECT_EQ(c.Art({0, 0, 10, 8}), Pic({"..........",
                                       ".######...",
                                       ".#.##.#...",
                                       ".##..##...",
                                       ".#.##.#...",
                                       ".######...",
                                       "..........",
                                       ".........."}));
  InvertRgn(c.dc, r);
  InvertRgn(c.dc, r);
  FillRgn(c.dc, hole, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(c.Count(0), 24 + 2);  // the hole's rim is frame too
  DeleteObject(r);
  DeleteObject(hole);
}

// FrameRgn paints every pixel of the region with a pixel outside it within w columns or h rows
// (the pixel-by-pixel rule), for shapes with holes, curves and notches and widths from one pixel
// to past the shape's own size, where the whole shape is frame.
TEST(GdiRegion, FrameRgnPaintsThePixelsWithAnOutsidePixelWithinTheWidth) {
  auto shape = [](int k) {
    switch (k) {
      case 0: return CreateRectRgn(4, 3, 40, 30);
      case 1: return CreateEllipticRgn(2, 2, 44, 34);
      case 2: {  // a ring: a rectangle less an ellipse
        HRGN r = CreateRectRgn(1, 1, 45, 35), e = CreateEllipticRgn(10, 8, 36, 28);
        CombineRgn(r, r, e, RGN_DIFF);
        DeleteObject(e);
        return r;
      }
      default: {  // an L with a notch
        const POINT p[] = {{3, 3}, {20, 3}, {20, 12}, {30, 12}, {30, 20}, {42, 20}, {42, 33}, {3, 33}, {3, 18}, {8, 18}, {8, 14}, {3, 14}};
        return CreatePolygonRgn(p, 12, ALTERNATE);
      }
    }
  };
  const std::pair<int, int> widths[] = {{1, 1}, {2, 1}, {1, 3}, {3, 3}, {4, 7}, {9, 2}, {13, 13}, {21, 5}, {50, 60}, {1 << 30, 1}, {1, 1 << 30}};
  for (int k = 0; k < 4; ++k)
    for (auto [w, h] : widths) {
      HRGN r = shape(k);
      TCanvasDC c(48, 38);
      FrameRgn(c.dc, r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), w, h);
      auto outside = [&](int x, int y) { return !PtInRegion(r, x, y); };
      int wrong = 0;
      for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
          bool frame = false;
          if (!outside(x, y)) {
            for (int d = 1; d <= std::min(w, 64) && !frame; ++d) frame = outside(x - d, y) || outside(x + d, y);
            for (int d = 1; d <= std::min(h, 64) && !frame; ++d) frame = outside(x, y - d) || outside(x, y + d);
          }
          wrong += (c.At(x, y) == RGB(0, 0, 0)) != frame;
        }
      EXPECT_EQ(wrong, 0) << "shape " << k << ", width " << w << " x " << h;
      DeleteObject(r);
    }
}

// A frame width far past the region's size, or one a huge mapping scale makes so, costs what the
// region holds: it is the whole region (these ran for ever, one erosion a pixel of width).
TEST(GdiRegion, FrameRgnOfAHugeWidthIsTheWholeRegion) {
  TCanvasDC c(40, 30);
  HRGN r = CreateRectRgn(5, 5, 30, 20);
  FrameRgn(c.dc, r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), INT_MAX, INT_MAX);
  EXPECT_EQ(c.Count(RGB(0, 0, 0)), 25 * 15);
  TCanvasDC s(40, 30);
  SetMapMode(s.dc, MM_ANISOTROPIC);
  SetWindowExtEx(s.dc, 1, 1, nullptr);
  SetViewportExtEx(s.dc, 1000000000, 1000000000, nullptr);
  HRGN dot = CreateRectRgn(0, 0, 1, 1);
  FrameRgn(s.dc, dot, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), 2, 2);
  EXPECT_EQ(s.Count(RGB(0, 0, 0)), 40 * 30);
  DeleteObject(r);
  DeleteObject(dot);
}

// Shapes over the whole coordinate range (+-2^30) keep their shape: their width alone passes the
// range of int, which made them empty. (Rows are made only within +-65536 of the origin.)
TEST(GdiRegion, EllipsesAndRoundRectanglesOverTheWholeRangeKeepTheirShape) {
  constexpr int L = 1 << 30;
  struct Case {
    const char* Name;
    HRGN Rgn;
    POINT Out;  // a point of the box outside the curved shape (or, with x = 0, none)
  };
  const Case cases[] = {
      {"ellipse", CreateEllipticRgn(-L, -L, L, L), {0, 0}},
      {"ellipse, corners given the wrong way round", CreateEllipticRgn(L, L, -L, -L), {0, 0}},
      {"wide flat ellipse", CreateEllipticRgn(-L, -10, L, 10), {-L + 100, -10}},
      {"round rectangle, small corners", CreateRoundRectRgn(-L, -L, L, L, 8, 8), {0, 0}},
      {"round rectangle, corners the whole box", CreateRoundRectRgn(-L, -L, L, L, INT_MAX, INT_MAX), {0, 0}},
      {"round rectangle, corners of INT_MIN", CreateRoundRectRgn(-L, -L, L, L, INT_MIN, INT_MIN), {0, 0}},
      {"flat round rectangle, corners the whole box", CreateRoundRectRgn(-L, -10, L, 10, INT_MIN, INT_MIN), {-L + 100, -10}},
  };
  for (const Case& k : cases) {
    RECT box;
    EXPECT_NE(GetRgnBox(k.Rgn, &box), NULLREGION) << k.Name;
    // The tall shapes' middle rows reach the box's sides.
    if (k.Out.x == 0) {
      EXPECT_EQ(box.left, -L) << k.Name;
      EXPECT_EQ(box.right, L) << k.Name;
    }
    EXPECT_TRUE(PtInRegion(k.Rgn, 0, 0)) << k.Name;
    EXPECT_TRUE(PtInRegion(k.Rgn, -5, 3)) << k.Name;
    if (k.Out.x != 0) {
      EXPECT_FALSE(PtInRegion(k.Rgn, k.Out.x, k.Out.y)) << k.Name;
      EXPECT_TRUE(PtInRegion(k.Rgn, 0, k.Out.y)) << k.Name;
    }
    DeleteObject(k.Rgn);
  }
}

// ExtCreateRegion over many rectangles gives their union (checked against the same rectangles
// united by CombineRgn), and a scale that throws corners past the range stops them at +-2^30
// rather than wrapping them to the other side.
TEST(GdiRegion, ExtCreateRegionUnitesManyRectanglesAndClampsItsScale) {
  for (const int count : {1, 2, 3, 17, 1000, 100000}) {
    std::vector<char> buf(sizeof(RGNDATAHEADER) + sizeof(RECT) * static_cast<size_t>(count));
    auto* d = reinterpret_cast<RGNDATA*>(buf.data());
    d->rdh = RGNDATAHEADER{sizeof(RGNDATAHEADER), RDH_RECTANGLES, static_cast<DWORD>(count), 0, {}};
    auto* rects = reinterpret_cast<RECT*>(buf.data() + sizeof(RGNDATAHEADER));
    HRGN expect = CreateRectRgn(0, 0, 0, 0);
    unsigned seed = 7;
    for (int i = 0; i < count; ++i) {
      // Overlapping rectangles scattered over a 300 x 300 area.
      seed = seed * 1103515245u + 12345u;
      const int x = static_cast<int>(seed >> 8) % 290, y = static_cast<int>(seed >> 16) % 290;
      rects[i] = RECT{x, y, x + 1 + static_cast<int>(seed % 9), y + 1 + static_cast<int>((seed >> 4) % 7)};
      if (count <= 1000) {
        HRGN one = CreateRectRgnIndirect(&rects[i]);
        CombineRgn(expect, expect, one, RGN_OR);
        DeleteObject(one);
      }
    }
    HRGN got = ExtCreateRegion(nullptr, static_cast<DWORD>(buf.size()), d);
    ASSERT_NE(got, nullptr) << count;
    if (count <= 1000) {
      EXPECT_TRUE(EqualRgn(got, expect)) << count;
    } else {
      for (int i = 0; i < count; i += 997) EXPECT_TRUE(PtInRegion(got, rects[i].left, rects[i].top)) << i;
      EXPECT_FALSE(PtInRegion(got, 400, 400));
    }
    DeleteObject(got);
    DeleteObject(expect);
  }
  struct {
    RGNDATAHEADER h;
    RECT r;
  } one{{sizeof(RGNDATAHEADER), RDH_RECTANGLES, 1, 0, {}}, {-2, -3, 4, 5}};
  XFORM scale{1e9f, 0, 0, 1e9f, 0, 0};
  HRGN big = ExtCreateRegion(&scale, sizeof one, reinterpret_cast<RGNDATA*>(&one));
  RECT box;
  ASSERT_EQ(GetRgnBox(big, &box), SIMPLEREGION);
  EXPECT_EQ(box, (RECT{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30}));
  EXPECT_TRUE(PtInRegion(big, 0, 0));
  DeleteObject(big);
}

// The rectangles of a region's data, band by band, are joined in one pass, and a region painted
// through a mapping is mapped band by band: neither makes a region for each rectangle, so a
// region of 40,000 rectangles costs no more combinations than one of a single rectangle.
TEST(GdiRegion, RegionDataAndMappedRegionsAreJoinedBandByBand) {
  constexpr int kSide = 200;  // a grid of 200 x 200 squares of 2 x 2 pixels, 3 pixels apart
  std::vector<char> buf(sizeof(RGNDATAHEADER) + sizeof(RECT) * kSide * kSide);
  auto* d = reinterpret_cast<RGNDATA*>(buf.data());
  d->rdh = RGNDATAHEADER{sizeof(RGNDATAHEADER), RDH_RECTANGLES, kSide * kSide, 0, {}};
  auto* rects = reinterpret_cast<RECT*>(buf.data() + sizeof(RGNDATAHEADER));
  for (int j = 0; j < kSide; ++j)
    for (int i = 0; i < kSide; ++i) rects[j * kSide + i] = RECT{3 * i, 3 * j, 3 * i + 2, 3 * j + 2};
  unsigned long long before = GdiRegionCombines();
  HRGN grid = ExtCreateRegion(nullptr, static_cast<DWORD>(buf.size()), d);
  EXPECT_LE(GdiRegionCombines() - before, 2u);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(Area(grid), 4L * kSide * kSide);
  EXPECT_EQ(GetRegionData(grid, 0, nullptr), buf.size());
  EXPECT_TRUE(PtInRegion(grid, 3 * 57 + 1, 3 * 101 + 1));
  EXPECT_FALSE(PtInRegion(grid, 3 * 57 + 2, 3 * 101 + 1));

  HRGN one = CreateRectRgn(10, 10, 500, 500);
  TCanvasDC c(300, 200);
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  auto combinations = [&](HRGN rgn, int call) {
    const int saved = SaveDC(c.dc);
    SetMapMode(c.dc, MM_ANISOTROPIC);
    SetWindowExtEx(c.dc, 2, 2, nullptr);
    SetViewportExtEx(c.dc, 3, -3, nullptr);
    SetViewportOrgEx(c.dc, 0, 600, nullptr);
    const unsigned long long at = GdiRegionCombines();
    switch (call) {
      case 0: FillRgn(c.dc, rgn, black); break;
      case 1: InvertRgn(c.dc, rgn); break;
      default: FrameRgn(c.dc, rgn, black, 2, 3); break;
    }
    RestoreDC(c.dc, saved);
    return GdiRegionCombines() - at;
  };
  for (int call = 0; call < 3; ++call) EXPECT_LE(combinations(grid, call), combinations(one, call) + 2) << call;
  DeleteObject(one);
  DeleteObject(grid);
}

TEST(GdiRegion, StaleHandlesFailCleanly) {
  HRGN r = CreateRectRgn(0, 0, 2, 2);
  DeleteObject(r);
  RECT box;
  EXPECT_EQ(GetRgnBox(r, &box), ERROR);
  EXPECT_FALSE(PtInRegion(r, 0, 0));
  EXPECT_EQ(OffsetRgn(r, 1, 1), ERROR);
  EXPECT_FALSE(DeleteObject(r));
}

}  // namespace
