// The anti-aliased flat interface over cairo: start-up, pixel coverage of fills, smoothing,
// transparency, clipping, hatches, dashes and paths, on DIB sections of either row order.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "gdi_test_util.h"
#include "platform/win/gdiplus.h"

namespace {

struct TGdiplusFixture : ::testing::Test {
  ULONG_PTR token = 0;
  void SetUp() override {
    GdiplusStartupInput in;
    ASSERT_EQ(GdiplusStartup(&token, &in, nullptr), Ok);
  }
  void TearDown() override { GdiplusShutdown(token); }
};

struct TGraphicsOn {
  GpGraphics* g = nullptr;
  explicit TGraphicsOn(HDC dc, GpSmoothingMode mode = SmoothingModeNone) {
    EXPECT_EQ(GdipCreateFromHDC(dc, &g), Ok);
    GdipSetSmoothingMode(g, mode);
  }
  ~TGraphicsOn() { GdipDeleteGraphics(g); }
};

int Greys(const TCanvasDC& c, COLORREF a, COLORREF b) {
  int n = 0;
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x) {
      COLORREF v = c.At(x, y);
      n += v != a && v != b;
    }
  return n;
}

TEST(Gdiplus, NothingWorksBeforeStartUp) {
  GpGraphics* g = reinterpret_cast<GpGraphics*>(1);
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GdipCreateFromHDC(dc, &g), GdiplusNotInitialized);
  EXPECT_EQ(g, nullptr);
  GpPen* pen = nullptr;
  EXPECT_EQ(GdipCreatePen1(0xFF000000, 1, UnitPixel, &pen), GdiplusNotInitialized);
  DeleteDC(dc);
  ULONG_PTR t;
  GdiplusStartupInput bad;
  bad.GdiplusVersion = 7;
  EXPECT_EQ(GdiplusStartup(&t, &bad, nullptr), UnsupportedGdiplusVersion);
}

TEST_F(TGdiplusFixture, GraphicsNeedADCWithPixels) {
  GpGraphics* g = nullptr;
  HDC meta = CreateEnhMetaFile(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(GdipCreateFromHDC(meta, &g), GenericError);
  EXPECT_EQ(g, nullptr);
  DeleteEnhMetaFile(CloseEnhMetaFile(meta));
  EXPECT_EQ(GdipCreateFromHDC(nullptr, &g), InvalidParameter);
}

TEST_F(TGdiplusFixture, FillRectangleCoversWholePixelsWithoutSmoothing) {
  for (bool topDown : {true, false}) {
    TCanvasDC c(10, 8, 24, topDown);
    TGraphicsOn gr(c.dc);
    GpSolidFill* b;
    GdipCreateSolidFill(0xFF0000FF, &b);
    ASSERT_EQ(GdipFillRectangle(gr.g, AsBrush(b), 2, 2, 4, 3), Ok);
    EXPECT_EQ(c.Count(RGB(0, 0, 255)), 12) << topDown;
    EXPECT_EQ(c.At(2, 2), RGB(0, 0, 255));
    EXPECT_EQ(c.At(5, 4), RGB(0, 0, 255));
    EXPECT_EQ(c.At(6, 4), RGB(255, 255, 255));
    GdipDeleteBrush(AsBrush(b));
  }
}

TEST_F(TGdiplusFixture, SmoothingDecidesWhetherEdgesAreBlended) {
  for (GpSmoothingMode mode : {SmoothingModeNone, SmoothingModeAntiAlias}) {
    TCanvasDC c(40, 40);
    TGraphicsOn gr(c.dc, mode);
    GpPen* pen;
    GdipCreatePen1(0xFF000000, 2, UnitPixel, &pen);
    GdipDrawLine(gr.g, pen, 3, 5, 35, 30);
    GpSolidFill* b;
    GdipCreateSolidFill(0xFF000000, &b);
    GdipFillEllipse(gr.g, AsBrush(b), 5, 20, 15, 12);
    int greys = Greys(c, RGB(0, 0, 0), RGB(255, 255, 255));
    if (mode == SmoothingModeNone) EXPECT_EQ(greys, 0);
    else EXPECT_GT(greys, 20);
    GdipDeletePen(pen);
    GdipDeleteBrush(AsBrush(b));
  }
}

TEST_F(TGdiplusFixture, TranslucentColoursBlendOverTheDestination) {
  TCanvasDC c(4, 4);
  TGraphicsOn gr(c.dc);
  GpSolidFill* b;
  GdipCreateSolidFill(0x80FF0000, &b);
  GdipFillRectangle(gr.g, AsBrush(b), 0, 0, 4, 4);
  COLORREF v = c.At(1, 1);
  EXPECT_EQ(GetRValue(v), 255);
  EXPECT_NEAR(GetGValue(v), 127, 1);
  EXPECT_NEAR(GetBValue(v), 127, 1);
  GdipDeleteBrush(AsBrush(b));
}

TEST_F(TGdiplusFixture, DrawingStaysInsideTheClipRegion) {
  TCanvasDC c(20, 20);
  ExcludeClipRect(c.dc, 5, 5, 15, 15);
  SetViewportOrgEx(c.dc, 1, 0, nullptr);
  TGraphicsOn gr(c.dc, SmoothingModeAntiAlias);
  GpSolidFill* b;
  GdipCreateSolidFill(0xFF00FF00, &b);
  GdipFillRectangle(gr.g, AsBrush(b), -1, 0, 20, 20);
  EXPECT_EQ(c.At(10, 10), RGB(255, 255, 255));
  EXPECT_EQ(c.At(2, 2), RGB(0, 255, 0));
  EXPECT_EQ(c.Count(RGB(0, 255, 0)), 400 - 100);
  GdipDeleteBrush(AsBrush(b));
}

TEST_F(TGdiplusFixture, HatchBrushesUseBothColoursAndDashedPensLeaveGaps) {
  TCanvasDC c(40, 20);
  TGraphicsOn gr(c.dc);
  GpHatch* h;
  ASSERT_EQ(GdipCreateHatchBrush(HatchStyleCross, 0xFFFF0000, 0xFF0000FF, &h), Ok);
  GdipFillRectangle(gr.g, AsBrush(h), 0, 0, 16, 16);
  // Two 8x8 tiles each way, each with one row and one column of the fore colour: 15 per tile.
  EXPECT_EQ(c.Count(RGB(255, 0, 0)), 4 * 15);
  EXPECT_EQ(c.Count(RGB(255, 0, 0)) + c.Count(RGB(0, 0, 255)), 256);
  GpHatch* bad;
  EXPECT_EQ(GdipCreateHatchBrush(77, 0, 0, &bad), InvalidParameter);
  GpPen* pen;
  GdipCreatePen1(0xFF000000, 1, UnitPixel, &pen);
  GdipSetPenDashStyle(pen, DashStyleDash);
  GdipDrawLine(gr.g, pen, 20, 18, 39, 18);
  int on = 0;
  for (int x = 20; x < 40; ++x) on += c.At(x, 18) == 0;
  EXPECT_GT(on, 8);
  EXPECT_LT(on, 19);
  GdipDeletePen(pen);
  GdipDeleteBrush(AsBrush(h));
}

TEST_F(TGdiplusFixture, RoundedRectanglePathLeavesTheCornersOut) {
  TCanvasDC c(30, 30);
  TGraphicsOn gr(c.dc);
  GpPath* p;
  GdipCreatePath(FillModeAlternate, &p);
  // A 20x20 box with corners of radius 5 at (5, 5): arcs joined by lines.
  GdipAddPathArc(p, 5, 5, 10, 10, 180, 90);
  GdipAddPathArc(p, 15, 5, 10, 10, 270, 90);
  GdipAddPathArc(p, 15, 15, 10, 10, 0, 90);
  GdipAddPathArc(p, 5, 15, 10, 10, 90, 90);
  GdipClosePathFigure(p);
  GpSolidFill* b;
  GdipCreateSolidFill(0xFF000000, &b);
  ASSERT_EQ(GdipFillPath(gr.g, AsBrush(b), p), Ok);
  EXPECT_EQ(c.At(15, 15), 0u);
  EXPECT_EQ(c.At(15, 5), 0u);
  EXPECT_EQ(c.At(5, 15), 0u);
  EXPECT_EQ(c.At(5, 5), RGB(255, 255, 255));
  EXPECT_EQ(c.At(24, 24), RGB(255, 255, 255));
  EXPECT_EQ(c.At(26, 15), RGB(255, 255, 255));
  GpPen* pen;
  GdipCreatePen1(0xFFFF0000, 1, UnitPixel, &pen);
  EXPECT_EQ(GdipDrawPath(gr.g, pen, p), Ok);
  EXPECT_EQ(c.At(15, 5), RGB(255, 0, 0));
  GdipDeletePen(pen);
  GdipDeleteBrush(AsBrush(b));
  GdipDeletePath(p);
}

TEST_F(TGdiplusFixture, PolygonsArcsAndLines) {
  TCanvasDC c(30, 30);
  TGraphicsOn gr(c.dc);
  GpPoint tri[] = {{2, 2}, {20, 2}, {2, 20}};
  GpSolidFill* b;
  GdipCreateSolidFill(0xFF000000, &b);
  EXPECT_EQ(GdipFillPolygonI(gr.g, AsBrush(b), tri, 3, FillModeAlternate), Ok);
  EXPECT_EQ(c.At(5, 5), 0u);
  EXPECT_EQ(c.At(18, 18), RGB(255, 255, 255));
  EXPECT_EQ(GdipFillPolygonI(gr.g, AsBrush(b), tri, 2, FillModeAlternate), InvalidParameter);
  GpPen* pen;
  GdipCreatePen1(0xFFFF0000, 1, UnitPixel, &pen);
  // The upper half of a circle: from 180 degrees clockwise through 270 (the top).
  GdipDrawArc(gr.g, pen, 10, 10, 16, 16, 180, 180);
  EXPECT_EQ(c.At(18, 10), RGB(255, 0, 0));
  EXPECT_EQ(c.At(18, 26), RGB(255, 255, 255));
  GpPoint zig[] = {{0, 28}, {10, 28}, {10, 25}};
  GdipDrawLinesI(gr.g, pen, zig, 3);
  EXPECT_EQ(c.At(5, 28), RGB(255, 0, 0));
  EXPECT_EQ(c.At(10, 26), RGB(255, 0, 0));
  GdipDeletePen(pen);
  GdipDeleteBrush(AsBrush(b));
}

}  // namespace

namespace {

// A dashed outline reaching millions of pixels beyond the clip box is cut to the box before it is
// dashed: the dashes laid are those near the canvas, not the millions along the whole outline,
// and the canvas shows what the whole outline would.
struct TFarDash {
  const char* Name;
  GpDashStyle Dash;
  REAL Width;
  GpSmoothingMode Smoothing;
  bool Closed;
  std::vector<GpPoint> Points;  // with the far vertex at FAR (replaced by the distance)
};

std::vector<GpPoint> WithFar(const std::vector<GpPoint>& P, INT Far) {
  std::vector<GpPoint> q = P;
  for (GpPoint& p : q) {
    if (p.X == -1) p.X = Far;
    if (p.Y == -1) p.Y = Far;
  }
  return q;
}

void DrawDashed(HDC Dc, const TFarDash& K, const std::vector<GpPoint>& P) {
  TGraphicsOn g(Dc, K.Smoothing);
  GpPen* pen = nullptr;
  ASSERT_EQ(GdipCreatePen1(0xFF103060, K.Width, UnitPixel, &pen), Ok);
  GdipSetPenDashStyle(pen, K.Dash);
  if (K.Closed) EXPECT_EQ(GdipDrawPolygonI(g.g, pen, P.data(), static_cast<INT>(P.size())), Ok);
  else EXPECT_EQ(GdipDrawLinesI(g.g, pen, P.data(), static_cast<INT>(P.size())), Ok);
  GdipDeletePen(pen);
}

}  // namespace

TEST_F(TGdiplusFixture, DashedOutlinesReachingFarOffAreCutBeforeDashing) {
  // -1 marks the far coordinate.
  const TFarDash cases[] = {
      {"polygon, a far vertex", DashStyleDot, 1, SmoothingModeNone, true, {{10, 10}, {90, 12}, {-1, 50}, {12, 88}}},
      {"polygon, wide dashes", DashStyleDashDot, 3, SmoothingModeAntiAlias, true, {{10, 10}, {90, 12}, {-1, 50}, {12, 88}}},
      {"polygon starting far off", DashStyleDash, 2, SmoothingModeAntiAlias, true, {{50, -1}, {20, 30}, {85, 40}, {60, 90}}},
      {"lines in and out and in", DashStyleDot, 1, SmoothingModeAntiAlias, false, {{5, 5}, {-1, 20}, {50, 50}, {-1, 70}, {95, 95}}},
      {"lines starting far off", DashStyleDashDotDot, 2, SmoothingModeNone, false, {{-1, 30}, {40, 60}, {70, 20}}},
  };
  for (const TFarDash& k : cases) {
    SCOPED_TRACE(k.Name);
    // Millions of pixels off: only the dashes near the canvas are laid.
    {
      TCanvasDC c(100, 100);
      const unsigned long long before = GdipDashPeriodsLaid();
      DrawDashed(c.dc, k, WithFar(k.Points, 3604531));
      const unsigned long long laid = GdipDashPeriodsLaid() - before;
      EXPECT_GT(laid, 0u);
      EXPECT_LT(laid, 2000u);
    }
    // 6,000 pixels off, far enough to be cut: the canvas shows what a canvas reaching the far
    // vertex (where nothing is cut) shows in the same place.
    const std::vector<GpPoint> far = WithFar(k.Points, 6000);
    int wide = 100, tall = 100;
    for (const GpPoint& p : far) {
      wide = std::max(wide, static_cast<int>(p.X) + 100);
      tall = std::max(tall, static_cast<int>(p.Y) + 100);
    }
    TCanvasDC cut(100, 100), whole(wide, tall);
    const unsigned long long before = GdipDashPeriodsLaid();
    DrawDashed(cut.dc, k, far);
    const unsigned long long cutLaid = GdipDashPeriodsLaid() - before;
    DrawDashed(whole.dc, k, far);
    const unsigned long long wholeLaid = GdipDashPeriodsLaid() - before - cutLaid;
    EXPECT_LT(cutLaid * 4, wholeLaid);
    int differ = 0, inked = 0, exact = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) {
        const COLORREF a = cut.At(x, y), b = whole.At(x, y);
        inked += a != RGB(255, 255, 255);
        const int d = std::max({std::abs(GetRValue(a) - GetRValue(b)), std::abs(GetGValue(a) - GetGValue(b)),
                                std::abs(GetBValue(a) - GetBValue(b))});
        // cairo rounds the points of every dash to 1/256 pixel, computed along a segment cut
        // short rather than the whole one: smoothed, a dash end may move by such a fraction of a
        // pixel, a few levels of its edge.
        differ += d > 16;
        exact += d == 0;
      }
    EXPECT_GT(inked, 50);
    EXPECT_EQ(differ, 0);
    if (k.Smoothing == SmoothingModeNone) EXPECT_EQ(exact, 100 * 100);
    else EXPECT_GT(exact, 100 * 100 * 97 / 100);
  }
}

// Every path reaching far beyond the canvas is cut to it before cairo sees it, solid or dashed,
// drawn or filled: cairo holds points in fixed point and fails on those beyond 2^23 pixels. The
// canvas shows what the same shapes reaching less far show: straight ones only 3,000 pixels off,
// where nothing is cut; curved ones 2^20 pixels off, whose curves look the same on the canvas.
TEST_F(TGdiplusFixture, PathsReachingPastTheDrawingLimitAreCutFirst) {
  struct TCase {
    const char* Name;
    REAL Near;
    GpStatus (*Draw)(GpGraphics*, GpPen*, GpBrush*, REAL Far);
  };
  constexpr REAL kStraight = 3000, kCurved = 1 << 20;
  static const TCase cases[] = {
      {"solid rectangle", kStraight, [](GpGraphics* g, GpPen* p, GpBrush*, REAL f) { return GdipDrawRectangle(g, p, 10, 20, 60, f); }},
      {"filled rectangle", kStraight, [](GpGraphics* g, GpPen*, GpBrush* b, REAL f) { return GdipFillRectangle(g, b, -f, 30, f + 50, f); }},
      {"solid line", kStraight, [](GpGraphics* g, GpPen* p, GpBrush*, REAL f) { return GdipDrawLine(g, p, -f, 40, 50, 40); }},
      {"ellipse", kCurved, [](GpGraphics* g, GpPen* p, GpBrush*, REAL f) { return GdipDrawEllipse(g, p, -f + 50, 30, 2 * f, 2 * f); }},
      {"filled ellipse", kCurved, [](GpGraphics* g, GpPen*, GpBrush* b, REAL f) { return GdipFillEllipse(g, b, -f + 60, 10, 2 * f, 2 * f); }},
      {"arc", kCurved, [](GpGraphics* g, GpPen* p, GpBrush*, REAL f) { return GdipDrawArc(g, p, -f + 50, 10, 2 * f, 2 * f, 180, 90); }},
      {"filled polygon", kStraight, [](GpGraphics* g, GpPen*, GpBrush* b, REAL f) {
         const INT far = static_cast<INT>(f);
         const GpPoint pts[] = {{10, 10}, {far, 10}, {far, 88}, {60, 88}, {30, 50}};
         return GdipFillPolygonI(g, b, pts, 5, FillModeAlternate);
       }},
      {"path", kCurved, [](GpGraphics* g, GpPen* p, GpBrush*, REAL f) {
         GpPath* path = nullptr;
         GdipCreatePath(FillModeAlternate, &path);
         GdipAddPathLine(path, 5, 5, 80, 10);
         GdipAddPathArc(path, 40, 10, f, f, 270, 90);
         GdipClosePathFigure(path);
         const GpStatus st = GdipDrawPath(g, p, path);
         GdipDeletePath(path);
         return st;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (GpSmoothingMode mode : {SmoothingModeNone, SmoothingModeAntiAlias}) {
      TCanvasDC far(100, 100), near(100, 100);
      for (auto [dc, reach] : {std::pair{far.dc, REAL(15204300)}, std::pair{near.dc, c.Near}}) {
        TGraphicsOn g(dc, mode);
        GpPen* pen = nullptr;
        GpSolidFill* brush = nullptr;
        ASSERT_EQ(GdipCreatePen1(0xFF103060, 3, UnitPixel, &pen), Ok);
        ASSERT_EQ(GdipCreateSolidFill(0xFF206010, &brush), Ok);
        EXPECT_EQ(c.Draw(g.g, pen, AsBrush(brush), reach), Ok);
        GdipDeletePen(pen);
        GdipDeleteBrush(AsBrush(brush));
      }
      int inked = 0, differ = 0;
      for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
          const COLORREF a = far.At(x, y), b = near.At(x, y);
          inked += a != RGB(255, 255, 255);
          differ += std::max({std::abs(GetRValue(a) - GetRValue(b)), std::abs(GetGValue(a) - GetGValue(b)),
                              std::abs(GetBValue(a) - GetBValue(b))}) > 16;
        }
      EXPECT_GT(inked, 20);
      EXPECT_EQ(differ, 0);
    }
  }
}
