// The anti-aliased flat interface over cairo: start-up, pixel coverage of fills, smoothing,
// transparency, clipping, hatches, dashes and paths, on DIB sections of either row order.
#include <cairo.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "gdi_test_util.h"
#include "platform/win/gdiplus.h"

namespace {
// The times cairo was asked for a path's exact extents: each is a tessellation of the whole path,
// whose time grows with the square of its crossings.
std::atomic<int> gExactExtents{0};
template <class F>
F NextCairo(const char* Name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, Name));
}
}  // namespace

// The program's own definitions come before the library's: they count the calls and pass them on.
extern "C" void cairo_stroke_extents(cairo_t* Cr, double* X1, double* Y1, double* X2, double* Y2) {
  ++gExactExtents;
  static const auto next = NextCairo<void (*)(cairo_t*, double*, double*, double*, double*)>("cairo_stroke_extents");
  next(Cr, X1, Y1, X2, Y2);
}
extern "C" void cairo_fill_extents(cairo_t* Cr, double* X1, double* Y1, double* X2, double* Y2) {
  ++gExactExtents;
  static const auto next = NextCairo<void (*)(cairo_t*, double*, double*, double*, double*)>("cairo_fill_extents");
  next(Cr, X1, Y1, X2, Y2);
}
// The times cairo was asked to stroke or fill a path (by the interface or by the test itself).
std::atomic<int> gScanConverted{0};
extern "C" void cairo_stroke(cairo_t* Cr) {
  ++gScanConverted;
  static const auto next = NextCairo<void (*)(cairo_t*)>("cairo_stroke");
  next(Cr);
}
extern "C" void cairo_fill(cairo_t* Cr) {
  ++gScanConverted;
  static const auto next = NextCairo<void (*)(cairo_t*)>("cairo_fill");
  next(Cr);
}

namespace {

// How two canvases of 0xRRGGBB pixels drawn the same two ways compare: the pixels the first inked
// (not white), the pixels that differ and the largest difference of one channel.
struct TCanvasDifference {
  int Inked = 0, Differ = 0, Apart = 0;
};
TCanvasDifference CompareCanvases(const std::vector<uint32_t>& A, const std::vector<uint32_t>& B) {
  TCanvasDifference d;
  for (size_t k = 0; k < A.size(); ++k) {
    d.Inked += (A[k] & 0xFFFFFF) != 0xFFFFFF;
    d.Differ += (A[k] & 0xFFFFFF) != (B[k] & 0xFFFFFF);
    for (int b = 0; b < 3; ++b)
      d.Apart = std::max(d.Apart, std::abs(static_cast<int>((A[k] >> (8 * b)) & 0xFF) -
                                           static_cast<int>((B[k] >> (8 * b)) & 0xFF)));
  }
  return d;
}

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

namespace {

// One polygonal shape drawn through the interface: an outline (open or closed) or a fill.
struct TPolyShape {
  const char* Name;
  std::vector<GpPoint> Points;
  bool Closed, Fill;
  GpFillMode Mode;
  REAL Width;
  GpLineJoin Join;
  GpDashStyle Dash;
};

// A zig-zag of Count points between two columns Apart pixels apart, rising Step pixels a point:
// every stroke crosses its neighbours' many times over.
std::vector<GpPoint> ZigZag(int Count, int Left, int Apart, int Top, double Step) {
  std::vector<GpPoint> p;
  for (int i = 0; i < Count; ++i)
    p.push_back(GpPoint{Left + (i % 2) * Apart, Top + static_cast<INT>(i * Step)});
  return p;
}

// The pixels the shape should leave on a white W x H canvas: drawn by cairo on a surface of the
// whole canvas, as the interface sets it up (pixel centres on whole numbers, fills shifted half
// a pixel, butt caps, dashes in pen widths), blended as the interface blends.
std::vector<uint32_t> CairoReference(const TPolyShape& S, ARGB Colour, bool Smooth, int W, int H) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, Smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_translate(cr, 0.5, 0.5);
  cairo_set_fill_rule(cr, S.Mode == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  const double w = std::max<double>(S.Width, 1), shift = S.Fill ? -0.5 : 0;
  cairo_set_line_width(cr, w);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, S.Join == LineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                          : S.Join == LineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                    : CAIRO_LINE_JOIN_MITER);
  std::vector<double> dash;
  if (S.Dash == DashStyleDash) dash = {3 * w, w};
  if (S.Dash == DashStyleDot) dash = {w, w};
  cairo_set_dash(cr, dash.empty() ? nullptr : dash.data(), static_cast<int>(dash.size()), 0);
  cairo_move_to(cr, S.Points[0].X + shift, S.Points[0].Y + shift);
  for (size_t i = 1; i < S.Points.size(); ++i) cairo_line_to(cr, S.Points[i].X + shift, S.Points[i].Y + shift);
  if (S.Closed) cairo_close_path(cr);
  cairo_set_source_rgba(cr, ((Colour >> 16) & 0xFF) / 255.0, ((Colour >> 8) & 0xFF) / 255.0, (Colour & 0xFF) / 255.0,
                        (Colour >> 24) / 255.0);
  if (S.Fill) cairo_fill(cr);
  else cairo_stroke(cr);
  cairo_surface_flush(surface);
  std::vector<uint32_t> out(static_cast<size_t>(W) * H);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint32_t p = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride)[x], a = p >> 24;
      uint32_t o = 0;
      for (int k = 0; k < 3; ++k)
        o |= std::min<uint32_t>(255, ((p >> (8 * k)) & 0xFF) + (255 * (255 - a) + 127) / 255) << (8 * k);
      out[static_cast<size_t>(y) * W + x] = o;
    }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return out;
}

}  // namespace

// A drawing covers no more than its path's own box grown by the pen's reach (half its width, a
// miter's tip, no cap beyond the sides), which is all it needs to know of the path: it never
// asks cairo for the path's exact extents, a tessellation of the whole path that took seconds on
// a dense zig-zag of a few thousand points. The canvas shows what cairo draws on a surface of
// the whole canvas, to the pixel, with miter tips reaching their farthest.
TEST_F(TGdiplusFixture, DrawingIsBoundedByThePathsBoxAndThePensReach) {
  constexpr int kW = 200, kH = 160;
  const TPolyShape shapes[] = {
      {"dense zig-zag, miter joins", ZigZag(4000, 20, 150, 10, 0.035), false, false, FillModeAlternate, 5, LineJoinMiter, DashStyleSolid},
      {"dense zig-zag, round joins", ZigZag(3000, 40, 120, 30, 0.03), false, false, FillModeAlternate, 9, LineJoinRound, DashStyleSolid},
      // Narrow, so that cairo lays a few thousand dashes along it (more go through the coverage).
      {"dense zig-zag, dashed", ZigZag(2000, 10, 12, 20, 0.06), false, false, FillModeAlternate, 3, LineJoinBevel, DashStyleDash},
      {"dense zig-zag, filled", ZigZag(3000, 30, 140, 5, 0.05), true, true, FillModeWinding, 1, LineJoinMiter, DashStyleSolid},
      // Corners whose miters reach nearly the limit's ten half widths out, towards every side.
      {"sharp miters", {{60, 40}, {150, 50}, {60, 60}, {150, 70}}, false, false, FillModeAlternate, 6, LineJoinMiter, DashStyleSolid},
      {"sharp miters, upright", {{80, 20}, {90, 110}, {100, 20}, {110, 110}}, true, false, FillModeAlternate, 5, LineJoinMiter, DashStyleSolid},
      {"star, even-odd fill", {{100, 10}, {130, 150}, {10, 60}, {190, 60}, {70, 150}}, true, true, FillModeAlternate, 1, LineJoinMiter, DashStyleSolid},
      {"star, dotted outline", {{100, 10}, {130, 150}, {10, 60}, {190, 60}, {70, 150}}, true, false, FillModeAlternate, 2, LineJoinMiter, DashStyleDot},
      {"small, wide pen", {{90, 70}, {110, 75}, {95, 90}}, true, false, FillModeAlternate, 14, LineJoinBevel, DashStyleSolid},
  };
  for (const TPolyShape& s : shapes) {
    SCOPED_TRACE(s.Name);
    for (GpSmoothingMode mode : {SmoothingModeNone, SmoothingModeAntiAlias}) {
      TCanvasDC c(kW, kH);
      const ARGB colour = s.Fill ? 0xC0208040 : 0xFF602010;
      const int asked = gExactExtents.load();
      {
        TGraphicsOn g(c.dc, mode);
        const INT n = static_cast<INT>(s.Points.size());
        if (s.Fill) {
          GpSolidFill* b = nullptr;
          ASSERT_EQ(GdipCreateSolidFill(colour, &b), Ok);
          EXPECT_EQ(GdipFillPolygonI(g.g, AsBrush(b), s.Points.data(), n, s.Mode), Ok);
          GdipDeleteBrush(AsBrush(b));
        } else {
          GpPen* pen = nullptr;
          ASSERT_EQ(GdipCreatePen1(colour, s.Width, UnitPixel, &pen), Ok);
          GdipSetPenLineJoin(pen, s.Join);
          GdipSetPenDashStyle(pen, s.Dash);
          EXPECT_EQ(s.Closed ? GdipDrawPolygonI(g.g, pen, s.Points.data(), n) : GdipDrawLinesI(g.g, pen, s.Points.data(), n), Ok);
          GdipDeletePen(pen);
        }
      }
      EXPECT_EQ(gExactExtents.load(), asked);
      const std::vector<uint32_t> want = CairoReference(s, colour, mode == SmoothingModeAntiAlias, kW, kH);
      int differ = 0, inked = 0;
      for (size_t i = 0; i < want.size(); ++i) {
        differ += (c.bits[i] & 0xFFFFFF) != want[i];
        inked += want[i] != 0xFFFFFF;
      }
      EXPECT_GT(inked, 100);
      EXPECT_EQ(differ, 0) << "smoothing " << mode;
    }
  }
}

// A path whose edges pass very many rows or cross one another very often is painted through the
// exact area it covers, not scan converted by cairo (whose time grows with every crossing: such a
// zig-zag of 10,000 points took seconds): the canvas shows what cairo draws there, but for the
// edges of overlapping pieces of an outline, which may come out a little darker.
TEST_F(TGdiplusFixture, DensePathsArePaintedThroughTheirCoverage) {
  constexpr int kW = 120, kH = 80;
  // 4,000 segments across the whole canvas: each crosses many others (and no two lie on each
  // other, where cairo's own rasterisers disagree).
  const std::vector<GpPoint> zigzag = [] {
    std::vector<GpPoint> p;
    for (int i = 0; i < 4000; ++i) p.push_back(GpPoint{5 + (i % 2) * 100 + i * 7 % 11, 4 + (i * 389) % 1000 * 72 / 1000});
    return p;
  }();
  // 10,000 segments across the canvas a row high each (but one in 71): cairo scan converts each
  // one in the row it starts in, but those of one row cross one another there, hundreds of them.
  const std::vector<GpPoint> shallow = [] {
    std::vector<GpPoint> p;
    for (int i = 0; i < 10000; ++i) p.push_back(GpPoint{i % 2 ? 105 + i * 5 % 13 : 5 + i * 7 % 11, 4 + i % 71});
    return p;
  }();
  // A star of 2,000 points laying its spokes on the same four lines 500 times: no segment crosses
  // another, but a dotted pen makes tens of thousands of dots on each other.
  const std::vector<GpPoint> star = [] {
    const GpPoint tips[] = {{6, 5}, {114, 9}, {110, 76}, {3, 70}};
    std::vector<GpPoint> p;
    for (int i = 0; i < 2000; ++i) p.push_back(i % 2 ? tips[(i / 2) % 4] : GpPoint{60, 40});
    return p;
  }();
  // A zig-zag of 5,000 points across the canvas going down a row every 70 points: no two segments
  // cross (those of one row lie on each other), but a dashed pen lays 70,000 dashes.
  const std::vector<GpPoint> falling = ZigZag(5000, 8, 104, 4, 0.014);
  const TPolyShape shapes[] = {
      {"solid, miter joins", zigzag, false, false, FillModeAlternate, 3, LineJoinMiter, DashStyleSolid},
      {"dotted star, spokes on four lines", star, false, false, FillModeAlternate, 1, LineJoinMiter, DashStyleDot},
      {"dotted star, wide pen", star, false, false, FillModeAlternate, 4, LineJoinRound, DashStyleDot},
      {"dashed zig-zag, segments on each other", falling, false, false, FillModeAlternate, 2, LineJoinMiter, DashStyleDash},
      {"dashed zig-zag across the canvas", ZigZag(2000, 10, 100, 4, 0.035), false, false, FillModeAlternate, 3, LineJoinBevel, DashStyleDash},
      {"solid, segments a row high", shallow, false, false, FillModeAlternate, 3, LineJoinMiter, DashStyleSolid},
      {"solid, round joins, closed", zigzag, true, false, FillModeAlternate, 5, LineJoinRound, DashStyleSolid},
      {"dashed, bevel joins", zigzag, false, false, FillModeAlternate, 2, LineJoinBevel, DashStyleDash},
      {"filled, even-odd", zigzag, true, true, FillModeAlternate, 1, LineJoinMiter, DashStyleSolid},
      {"filled, winding", zigzag, true, true, FillModeWinding, 1, LineJoinMiter, DashStyleSolid},
  };
  for (const TPolyShape& s : shapes) {
    SCOPED_TRACE(s.Name);
    for (GpSmoothingMode mode : {SmoothingModeNone, SmoothingModeAntiAlias}) {
      TCanvasDC c(kW, kH);
      const ARGB colour = s.Fill ? 0xFF208040 : 0xFF602010;
      const int converted = gScanConverted.load();
      {
        TGraphicsOn g(c.dc, mode);
        const INT n = static_cast<INT>(s.Points.size());
        if (s.Fill) {
          GpSolidFill* b = nullptr;
          ASSERT_EQ(GdipCreateSolidFill(colour, &b), Ok);
          EXPECT_EQ(GdipFillPolygonI(g.g, AsBrush(b), s.Points.data(), n, s.Mode), Ok);
          GdipDeleteBrush(AsBrush(b));
        } else {
          GpPen* pen = nullptr;
          ASSERT_EQ(GdipCreatePen1(colour, s.Width, UnitPixel, &pen), Ok);
          GdipSetPenLineJoin(pen, s.Join);
          GdipSetPenDashStyle(pen, s.Dash);
          EXPECT_EQ(s.Closed ? GdipDrawPolygonI(g.g, pen, s.Points.data(), n) : GdipDrawLinesI(g.g, pen, s.Points.data(), n), Ok);
          GdipDeletePen(pen);
        }
      }
      EXPECT_EQ(gScanConverted.load(), converted);
      std::vector<uint32_t> want = CairoReference(s, colour, mode == SmoothingModeAntiAlias, kW, kH);
      // On such a path cairo's sampling without smoothing disagrees with its own smoothed
      // coverage under the even-odd rule (inking twice as much): over blocks the smoothed
      // coverage is the reference.
      const bool againstSmoothed = s.Fill && s.Mode == FillModeAlternate && mode == SmoothingModeNone;
      if (againstSmoothed) want = CairoReference(s, colour, true, kW, kH);
      // How far the coverage lies from cairo's, in levels of the colour's red channel: pixel by
      // pixel for an outline; for a fill, whose edges cross every pixel dozens of times (both
      // rasterisers only estimate what is finer than their samples), over blocks of 8 x 8.
      const int block = s.Fill ? 8 : 1;
      double sum = 0;
      int far = 0, inked = 0, blocks = 0;
      for (int by = 0; by < kH; by += block)
        for (int bx = 0; bx < kW; bx += block) {
          double got = 0, expected = 0;
          for (int y = by; y < by + block; ++y)
            for (int x = bx; x < bx + block; ++x) {
              const size_t i = static_cast<size_t>(y) * kW + x;
              got += (c.bits[i] >> 16) & 0xFF;
              expected += (want[i] >> 16) & 0xFF;
              inked += (c.bits[i] & 0xFFFFFF) != 0xFFFFFF;
            }
          const double d = std::fabs(got - expected) / (block * block);
          sum += d;
          far += d > 96;
          ++blocks;
        }
      if (!s.Fill) {
        // The star's four spokes ink little of the canvas.
        const bool spokes = s.Points.size() == star.size() && s.Points[1].X == star[1].X && s.Points[1].Y == star[1].Y;
        EXPECT_GT(inked, spokes ? 200 : kW * kH / 4);
      }
      // One point a pixel against the smoothed coverage: a block's 64 points stray by sampling.
      EXPECT_LT(sum / blocks, againstSmoothed ? 16.0 : 4.0);
      EXPECT_LT(far, blocks / 50);
    }
  }
}

namespace {

// A fixed pseudo-random sequence.
struct TStrokeRandom {
  uint64_t S;
  uint32_t Next() {
    S = S * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(S >> 33);
  }
  template <class T>
  T Pick(std::initializer_list<T> From) {
    return From.begin()[Next() % From.size()];
  }
};

struct TRealPoint {
  double X, Y;
};

// What cairo strokes along the polyline P on a white W x H canvas, as the interface sets it up
// (pixel centres on whole numbers, butt caps, dashes in pen widths), blended as it blends.
std::vector<uint32_t> CairoStroke(const std::vector<TRealPoint>& P, double Width, GpLineJoin Join, bool Dashed,
                                  bool Smooth, int W, int H) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, Smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_translate(cr, 0.5, 0.5);
  cairo_set_line_width(cr, Width);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, Join == LineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                          : Join == LineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                  : CAIRO_LINE_JOIN_MITER);
  const double dash[2] = {3 * Width, Width};
  cairo_set_dash(cr, Dashed ? dash : nullptr, Dashed ? 2 : 0, 0);
  cairo_move_to(cr, P[0].X, P[0].Y);
  for (size_t i = 1; i < P.size(); ++i) cairo_line_to(cr, P[i].X, P[i].Y);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_stroke(cr);
  cairo_surface_flush(surface);
  std::vector<uint32_t> out(static_cast<size_t>(W) * H);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint32_t a = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride)[x] >> 24;
      const uint32_t v = (255 * (255 - a) + 127) / 255;
      out[static_cast<size_t>(y) * W + x] = (v << 16) | (v << 8) | v;
    }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return out;
}

}  // namespace

// A dashed or dotted path whose segments neither pass many rows nor cross one another is still
// too much for cairo when it lays tens of thousands of dashes (each stroked as an outline of its
// own: a dotted star of 2,000 points took it a fifth of a second): such a path goes through the
// coverage, which shows what cairo draws but for the edges of overlapping dots. Generated from a
// fixed seed: stars laying their spokes on the same few lines again and again, and zig-zags whose
// segments lie side by side, inside the canvas, with dashed and dotted pens of 1 to 3 pixels,
// every join, smoothed and not; the same path with a solid pen is cairo's (its segments alone are
// not dense), and so is a dashed one laying fewer than 4,096 dashes.
TEST_F(TGdiplusFixture, PathsOfManyDashesArePaintedThroughTheirCoverage) {
  constexpr int kW = 120, kH = 80;
  TStrokeRandom r{2207};
  for (int i = 0; i < 8; ++i) {
    const REAL width = static_cast<REAL>(1 + r.Next() % 3);
    const GpDashStyle dash = r.Pick({DashStyleDash, DashStyleDot});
    const GpLineJoin join = r.Pick({LineJoinMiter, LineJoinBevel, LineJoinRound});
    const GpSmoothingMode mode = r.Next() % 2 ? SmoothingModeAntiAlias : SmoothingModeNone;
    // The dashes cairo would lay along P: every point lies inside the canvas, so its whole length
    // over the period (a dash and its gap of three widths and one, a dot and its gap of a width
    // each).
    auto dashesOf = [&](const std::vector<GpPoint>& P) {
      double length = 0;
      for (size_t k = 1; k < P.size(); ++k) length += std::hypot(P[k].X - P[k - 1].X, P[k].Y - P[k - 1].Y);
      return length / ((dash == DashStyleDash ? 4 : 2) * width);
    };
    // Points are added until the path lays 10,000 dashes (at least 1,100 points).
    std::vector<GpPoint> p;
    if (i % 2 == 0) {
      const GpPoint centre{30 + static_cast<INT>(r.Next() % 60), 20 + static_cast<INT>(r.Next() % 40)};
      std::vector<GpPoint> tips;
      const int count = 3 + static_cast<int>(r.Next() % 4);
      for (int k = 0; k < count; ++k) tips.push_back(GpPoint{2 + static_cast<INT>(r.Next() % (kW - 4)), 2 + static_cast<INT>(r.Next() % (kH - 4))});
      for (size_t k = 0; k < 1100 || (k % 256 != 0 || dashesOf(p) < 10000); ++k)
        p.push_back(k % 2 ? tips[(k / 2) % tips.size()] : centre);
    } else {
      const int left = 2 + static_cast<int>(r.Next() % 20), apart = 60 + static_cast<int>(r.Next() % 36);
      for (int n = 1100;; n += 500) {
        p = ZigZag(n, left, apart, 3, 0.012);
        if (dashesOf(p) >= 10000) break;
      }
    }
    const double dashes = dashesOf(p);
    SCOPED_TRACE("case " + std::to_string(i) + ": " + std::to_string(p.size()) + " points, pen " +
                 std::to_string(static_cast<int>(width)) + ", dash " + std::to_string(static_cast<int>(dash)) + ", join " +
                 std::to_string(static_cast<int>(join)) + ", " + std::to_string(static_cast<int>(dashes)) + " dashes" +
                 (mode == SmoothingModeNone ? "" : ", smoothed"));
    const TPolyShape s{"generated", p, false, false, FillModeAlternate, width, join, dash};
    // Draws S with its pen or a solid one; the times cairo was asked to stroke.
    auto draw = [&](TCanvasDC& C, const std::vector<GpPoint>& P, GpDashStyle Style) {
      const int converted = gScanConverted.load();
      TGraphicsOn g(C.dc, mode);
      GpPen* pen = nullptr;
      EXPECT_EQ(GdipCreatePen1(0xFF602010, width, UnitPixel, &pen), Ok);
      GdipSetPenLineJoin(pen, join);
      GdipSetPenDashStyle(pen, Style);
      EXPECT_EQ(GdipDrawLinesI(g.g, pen, P.data(), static_cast<INT>(P.size())), Ok);
      GdipDeletePen(pen);
      return gScanConverted.load() - converted;
    };
    TCanvasDC c(kW, kH);
    EXPECT_EQ(draw(c, p, dash), 0) << "stroked by cairo";
    {
      TCanvasDC solid(kW, kH);
      EXPECT_EQ(draw(solid, p, DashStyleSolid), 1) << "the solid pen's path is cairo's";
      // A zig-zag of 1,100 points three periods across lays about 3,300 dashes: cairo's.
      if (i % 2) {
        const double period = (dash == DashStyleDash ? 4 : 2) * width;
        const std::vector<GpPoint> few = ZigZag(1100, 10, static_cast<int>(3 * period), 3, 0.012);
        EXPECT_LT(dashesOf(few), 4096);
        TCanvasDC some(kW, kH);
        EXPECT_EQ(draw(some, few, dash), 1) << "fewer dashes go to cairo";
      }
    }
    const std::vector<uint32_t> want = CairoReference(s, 0xFF602010, mode == SmoothingModeAntiAlias, kW, kH);
    // How far the coverage lies from cairo's, pixel by pixel in levels of the red channel.
    double sum = 0;
    int far = 0, inked = 0;
    for (int k = 0; k < kW * kH; ++k) {
      const int got = static_cast<int>((c.bits[k] >> 16) & 0xFF), expected = static_cast<int>((want[static_cast<size_t>(k)] >> 16) & 0xFF);
      sum += std::abs(got - expected);
      far += std::abs(got - expected) > 96;
      inked += (c.bits[k] & 0xFFFFFF) != 0xFFFFFF;
    }
    EXPECT_GT(inked, 100);
    EXPECT_LT(sum / (kW * kH), 4.0);
    EXPECT_LT(far, kW * kH / 50);
  }
}

// The coverage mask of a dense outline computes every cell from the pieces' coordinates; none
// may fall outside it, wherever the pieces meet its sides: generated polylines with points on
// and about the canvas's left and right sides and the top and bottom of every band of 64 rows the
// mask is made in, off by parts of a pixel, with pens of many widths, every join and dashes. Each
// ends in a long run of upright strokes far left of the canvas that makes it dense, so the mask
// draws it; cairo's own stroke of what the canvas shows is the reference. (An edge ending on the
// left side was stepped to a rounding below it, and in a band's first quarter row its cell lay
// before the mask's memory: a heap overflow that ended the program.)
TEST_F(TGdiplusFixture, DenseOutlinesAtTheMasksSidesAgreeWithCairo) {
  constexpr int kW = 130, kH = 200;  // bands of 64 rows: tops at 0, 64, 128 and 192
  TStrokeRandom r{1214};
  for (int k = 0; k < 48; ++k) {
    const double width = r.Pick({1.0, 1.5, 2.0, 3.0, 4.5, 7.0, 9.0, 16.0, 33.0});
    const GpLineJoin join = r.Pick({LineJoinMiter, LineJoinBevel, LineJoinRound});
    const bool dashed = r.Next() % 4 == 0;
    const bool smooth = r.Next() % 4 != 0;
    // Device pixel p's edge lies at logical p - 0.5.
    auto near = [&](double Side) {
      return Side - 0.5 + r.Pick({0.0, 0.0, 1e-7, -1e-7, 0.25, -0.25, 0.5, -0.5, 0.75, -0.75, 1.5, -1.5, 6.0, -6.0});
    };
    auto coordX = [&] {
      switch (r.Next() % 3) {
        case 0: return near(0);
        case 1: return near(kW);
        default: return (r.Next() % 1400) / 10.0 - 5;
      }
    };
    auto coordY = [&] {
      switch (r.Next() % 3) {
        case 0: return near(64.0 * (r.Next() % 4));
        case 1: return near(kH);
        default: return (r.Next() % 2100) / 10.0 - 5;
      }
    };
    std::vector<TRealPoint> seen;
    const int points = 3 + static_cast<int>(r.Next() % 6);
    for (int i = 0; i < points; ++i) seen.push_back(TRealPoint{coordX(), coordY()});
    // Hops to and fro across a side near the top or bottom of a band, each crossing it a
    // different part of a row away.
    const bool right = r.Next() % 2 != 0;
    const double side = right ? kW - 0.5 : -0.5, row = 64.0 * (r.Next() % 4) + (r.Next() % 2 ? -0.5 : 63.5);
    for (int i = 0; i < 12; ++i) {
      const double in = 0.1 + (r.Next() % 60) / 10.0, out = 0.1 + (r.Next() % 60) / 10.0;
      const double x = i % 2 ? side + (right ? out : -out) : side + (right ? -in : in);
      seen.push_back(TRealPoint{x, row + (static_cast<int>(r.Next() % 61) - 30) / 10.0});
    }
    // Then across the left side into the run of upright strokes, out of sight.
    seen.push_back(TRealPoint{-400, -60});
    std::vector<TRealPoint> path = seen;
    for (int i = 0; i < 1500; ++i) path.push_back(TRealPoint{-400 - 0.5 * i, i % 2 ? kH + 60.0 : -60.0});
    SCOPED_TRACE("case " + std::to_string(k) + ": width " + std::to_string(width) + ", join " + std::to_string(join) +
                 (dashed ? ", dashed" : "") + (smooth ? ", smoothed" : ""));
    TCanvasDC c(kW, kH);
    const int converted = gScanConverted.load();
    {
      TGraphicsOn g(c.dc, smooth ? SmoothingModeAntiAlias : SmoothingModeNone);
      GpPath* p = nullptr;
      ASSERT_EQ(GdipCreatePath(FillModeAlternate, &p), Ok);
      for (size_t i = 0; i + 1 < path.size(); ++i)
        GdipAddPathLine(p, static_cast<REAL>(path[i].X), static_cast<REAL>(path[i].Y), static_cast<REAL>(path[i + 1].X),
                        static_cast<REAL>(path[i + 1].Y));
      GpPen* pen = nullptr;
      ASSERT_EQ(GdipCreatePen1(0xFF000000, static_cast<REAL>(width), UnitPixel, &pen), Ok);
      GdipSetPenLineJoin(pen, join);
      if (dashed) GdipSetPenDashStyle(pen, DashStyleDash);
      EXPECT_EQ(GdipDrawPath(g.g, pen, p), Ok);
      GdipDeletePen(pen);
      GdipDeletePath(p);
    }
    EXPECT_EQ(gScanConverted.load(), converted) << "not painted through the mask";
    // The points as the path holds them (single precision), for cairo.
    for (TRealPoint& q : seen) q = TRealPoint{static_cast<REAL>(q.X), static_cast<REAL>(q.Y)};
    const std::vector<uint32_t> want = CairoStroke(seen, width, join, dashed, smooth, kW, kH);
    // Smoothed, the mask's edges are the exact area where cairo samples, and where pieces of
    // the outline overlap within a pixel their shares add up: a few pixels may differ much.
    // Without smoothing both take the pixels whose centres the outline covers, and differ where
    // a centre lies on its edge (a dash's end, the seam of two pieces): here, at points on
    // quarters of a pixel, many do.
    int inked = 0, far = 0;
    double sum = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      const int got = static_cast<int>(c.bits[i] & 0xFF), expected = static_cast<int>(want[i] & 0xFF);
      if (got == 255 && expected == 255) continue;
      ++inked;
      sum += std::abs(got - expected);
      far += std::abs(got - expected) > (smooth ? 96 : 0);
    }
    EXPECT_GT(inked, 0);
    if (smooth) {
      EXPECT_LE(far, std::max(2, inked / 50)) << "of " << inked;
      EXPECT_LT(sum / std::max(inked, 1), 12.0);
    } else {
      EXPECT_LE(far, std::max(4, inked / 8)) << "of " << inked;
    }
  }
}

// Dense outlines and fills painted through the mask leave the pixels they left when each band of
// the mask made every piece of the path (the hashes were taken so): a band makes only the pieces
// reaching its rows. (The smoothed solid outlines' hashes were taken again once a band added each
// segment and corner of the zig-zag once: its repeated pieces no longer darken their own
// anti-aliased edges.)
TEST_F(TGdiplusFixture, DensePathsLeaveThePixelsTheyLeft) {
  constexpr int kW = 200, kH = 150;  // three bands of the mask and part of a fourth
  const std::vector<GpPoint> zigzag = [] {
    std::vector<GpPoint> p;
    for (int i = 0; i < 6000; ++i) p.push_back(GpPoint{-8 + (i % 2) * 215 + i * 7 % 13, -5 + (i * 389) % 1000 * 160 / 1000});
    return p;
  }();
  struct TCase {
    TPolyShape Shape;
    bool Smooth;
    uint64_t Hash;
  };
  const TCase cases[] = {
      {{"solid, round joins", zigzag, false, false, FillModeAlternate, 9, LineJoinRound, DashStyleSolid}, true, 0xae0ac53ad8d6d693ull},
      {{"solid, miter joins, closed", zigzag, true, false, FillModeAlternate, 3, LineJoinMiter, DashStyleSolid}, true, 0x342467058dcc94ebull},
      {{"dashed, bevel joins", zigzag, false, false, FillModeAlternate, 2, LineJoinBevel, DashStyleDash}, true, 0xfa7752c062998332ull},
      {{"solid, round joins, unsmoothed", zigzag, false, false, FillModeAlternate, 5, LineJoinRound, DashStyleSolid}, false, 0x51118aa8bd22bcdull},
      {{"filled, winding", zigzag, true, true, FillModeWinding, 1, LineJoinMiter, DashStyleSolid}, true, 0x9d3fa38ca913934eull},
      {{"filled, even-odd, unsmoothed", zigzag, true, true, FillModeAlternate, 1, LineJoinMiter, DashStyleSolid}, false, 0x8098db4dd08892c1ull},
  };
  for (const TCase& k : cases) {
    const TPolyShape& s = k.Shape;
    SCOPED_TRACE(s.Name);
    TCanvasDC c(kW, kH);
    const int converted = gScanConverted.load();
    {
      TGraphicsOn g(c.dc, k.Smooth ? SmoothingModeAntiAlias : SmoothingModeNone);
      const INT n = static_cast<INT>(s.Points.size());
      if (s.Fill) {
        GpSolidFill* b = nullptr;
        ASSERT_EQ(GdipCreateSolidFill(0xFF208040, &b), Ok);
        EXPECT_EQ(GdipFillPolygonI(g.g, AsBrush(b), s.Points.data(), n, s.Mode), Ok);
        GdipDeleteBrush(AsBrush(b));
      } else {
        GpPen* pen = nullptr;
        ASSERT_EQ(GdipCreatePen1(0xFF602010, s.Width, UnitPixel, &pen), Ok);
        GdipSetPenLineJoin(pen, s.Join);
        GdipSetPenDashStyle(pen, s.Dash);
        EXPECT_EQ(s.Closed ? GdipDrawPolygonI(g.g, pen, s.Points.data(), n) : GdipDrawLinesI(g.g, pen, s.Points.data(), n), Ok);
        GdipDeletePen(pen);
      }
    }
    EXPECT_EQ(gScanConverted.load(), converted);
    uint64_t hash = 1469598103934665603ull;
    for (int i = 0; i < kW * kH; ++i)
      for (int b = 0; b < 3; ++b) {
        hash ^= (c.bits[i] >> (8 * b)) & 0xFF;
        hash *= 1099511628211ull;
      }
    EXPECT_EQ(hash, k.Hash) << "0x" << std::hex << hash;
  }
}

// A dense outline's dashes are laid only near the surface: each stretch of a segment beyond it
// moves the pattern on by its length at once, so the dashes drawn stay where laying every dash
// along the whole path puts them, and the dashes laid follow what lies near the surface rather
// than how far the path reaches (a dotted zig-zag 60,000 pixels high over a small picture laid
// every dot of it, seconds of work for the few hundred seen). Generated polylines: segments
// reaching out to an offset beyond the canvas on every side and crossing it, pens solid,
// dashed, dotted and dash-dotted of several widths, smoothed or not, each ending in a run of
// upright strokes beside the canvas that makes it dense; drawn with the dashes laid only
// near the surface and with every dash laid, the canvases are the same pixel for pixel (but for
// the rounding of a level here and there when smoothed).
TEST_F(TGdiplusFixture, DenseOutlinesFarBeyondTheCanvasDrawWhatEveryDashLaidDraws) {
  constexpr int kW = 100, kH = 140;  // bands of 64 rows: tops at 0, 64 and 128
  TStrokeRandom r{3021};
  const GpDashStyle styles[] = {DashStyleSolid, DashStyleDash, DashStyleDot, DashStyleDashDot};
  for (GpDashStyle style : styles)
    for (double width : {1.5, 4.0, 9.0})
      for (int offset : {500, 5000, 30000}) {
        const GpLineJoin join = r.Pick({LineJoinMiter, LineJoinBevel, LineJoinRound});
        const bool smooth = r.Next() % 3 != 0;
        std::vector<GpPoint> path;
        auto far = [&] { return static_cast<INT>(r.Next() % (2 * offset + 1)) - offset; };
        for (int i = 0; i < 14; ++i) {
          // Out to the offset on one side, then across the canvas towards the other.
          switch (r.Next() % 4) {
            case 0: path.push_back(GpPoint{-offset, far()}); break;
            case 1: path.push_back(GpPoint{kW + offset, far()}); break;
            case 2: path.push_back(GpPoint{far(), -offset}); break;
            default: path.push_back(GpPoint{far(), kH + offset}); break;
          }
          path.push_back(GpPoint{static_cast<INT>(r.Next() % kW), static_cast<INT>(r.Next() % kH)});
        }
        // Out of sight left of the canvas, farther than a miter's tip reaches (five widths) but
        // near enough that the cut of a path reaching far beyond the canvas keeps it.
        const INT runX = -static_cast<INT>(5.5 * width + 5);
        path.push_back(GpPoint{runX, -2});
        for (int i = 0; i < 2000; ++i) path.push_back(GpPoint{runX - i % 2, i % 2 ? kH + 2 : -2});
        SCOPED_TRACE("dash " + std::to_string(style) + ", width " + std::to_string(width) + ", offset " +
                     std::to_string(offset) + ", join " + std::to_string(join) + (smooth ? ", smoothed" : ""));
        std::vector<uint32_t> canvases[2];
        unsigned long long laid[2] = {0, 0};
        for (int everyDash = 0; everyDash < 2; ++everyDash) {
          GdipLayDashesOnlyNearSurface(everyDash == 0);
          TCanvasDC c(kW, kH);
          const int converted = gScanConverted.load();
          const unsigned long long periods = GdipDashPeriodsLaid();
          {
            TGraphicsOn g(c.dc, smooth ? SmoothingModeAntiAlias : SmoothingModeNone);
            GpPen* pen = nullptr;
            ASSERT_EQ(GdipCreatePen1(0xFF000000, static_cast<REAL>(width), UnitPixel, &pen), Ok);
            GdipSetPenLineJoin(pen, join);
            GdipSetPenDashStyle(pen, style);
            EXPECT_EQ(GdipDrawLinesI(g.g, pen, path.data(), static_cast<INT>(path.size())), Ok);
            GdipDeletePen(pen);
          }
          laid[everyDash] = GdipDashPeriodsLaid() - periods;
          EXPECT_EQ(gScanConverted.load(), converted) << "not painted through the mask";
          canvases[everyDash].assign(c.bits, c.bits + kW * kH);
        }
        GdipLayDashesOnlyNearSurface(true);
        // Laid one by one over tens of thousands of dashes, the dashes' ends gather rounding
        // (parts of a millionth of a pixel) that moving on by a stretch's length at once does
        // not: a smoothed pixel whose share lies on the edge of a level may round to the next.
        const TCanvasDifference d = CompareCanvases(canvases[0], canvases[1]);
        EXPECT_GT(d.Inked, 100);
        EXPECT_LE(d.Differ, smooth ? 2 : 0);
        EXPECT_LE(d.Apart, 1);
        if (style != DashStyleSolid) {
          // What is laid lies within a miter's tip (five widths) of the canvas, whatever the
          // offset: the parts of the 28 segments crossing that box, each a period or two more.
          // The shortest period is a dot and its gap, two widths.
          const double box = std::hypot(kW + 10 * width + 2, kH + 10 * width + 2);
          EXPECT_LT(static_cast<double>(laid[0]), 28 * (box / (2 * width) + 2)) << "of " << laid[1];
        }
      }
}

// A dense dashed outline going back and forth along a few lines lays its dots gathered by the
// line they lie on, one polygon for each run they make: the canvas is the one each dot laid as a
// polygon of its own leaves, and the polygons laid follow what is drawn, not the dots. Generated
// from a fixed seed: dense paths between a handful of points (zig-zags, stars, back and forth
// along one line), pens of 1 to 12 pixels, dotted, dashed, dash-dotted, every join, smoothed
// and not.
TEST_F(TGdiplusFixture, DenseDashesGatheredByLineLeaveTheSamePixels) {
  std::mt19937 rng(1402u);
  auto upto = [&](int N) { return std::uniform_int_distribution<int>(0, N - 1)(rng); };
  const GpDashStyle dashes[] = {DashStyleDot, DashStyleDash, DashStyleDashDot, DashStyleDashDotDot};
  const GpLineJoin joins[] = {LineJoinMiter, LineJoinBevel, LineJoinRound};
  constexpr int kW = 96, kH = 64;
  int gatheredCases = 0;
  for (int i = 0; i < 12; ++i) {
    // A few points inside the canvas and beside it, visited again and again.
    std::vector<GpPoint> corners;
    const int kinds = 2 + upto(4);
    for (int k = 0; k < kinds; ++k) corners.push_back(GpPoint{upto(kW + 40) - 20, upto(kH + 40) - 20});
    std::vector<GpPoint> p;
    const int count = 12000 + upto(12000);
    for (int k = 0; k < count; ++k) p.push_back(corners[upto(3) == 0 ? upto(kinds) : k % kinds]);
    const GpDashStyle dash = dashes[upto(4)];
    const GpLineJoin join = joins[upto(3)];
    const REAL width = static_cast<REAL>(1 + upto(12));
    const GpSmoothingMode smoothing = upto(2) ? SmoothingModeAntiAlias : SmoothingModeNone;
    SCOPED_TRACE("case " + std::to_string(i) + ": " + std::to_string(count) + " points between " +
                 std::to_string(kinds) + ", pen " + std::to_string(static_cast<int>(width)) + ", dash " +
                 std::to_string(static_cast<int>(dash)) + ", join " + std::to_string(static_cast<int>(join)) +
                 (smoothing == SmoothingModeNone ? ", not smoothed" : ", smoothed"));
    auto draw = [&](TCanvasDC& C) {
      TGraphicsOn g(C.dc, smoothing);
      GpPen* pen = nullptr;
      ASSERT_EQ(GdipCreatePen1(0xFF103060, width, UnitPixel, &pen), Ok);
      GdipSetPenDashStyle(pen, dash);
      GdipSetPenLineJoin(pen, join);
      EXPECT_EQ(GdipDrawLinesI(g.g, pen, p.data(), static_cast<INT>(p.size())), Ok);
      GdipDeletePen(pen);
    };
    TCanvasDC alone(kW, kH), gathered(kW, kH);
    GdipGatherDashesByLine(false);
    draw(alone);
    GdipGatherDashesByLine(true);
    const unsigned long long periods = GdipDashPeriodsLaid(), runs = GdipDashPiecesLaid();
    draw(gathered);
    const unsigned long long periodsLaid = GdipDashPeriodsLaid() - periods, runsLaid = GdipDashPiecesLaid() - runs;
    int differ = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) differ += alone.At(x, y) != gathered.At(x, y);
    EXPECT_EQ(differ, 0);
    // Tens of thousands of dashes along a handful of lines make a few runs each, where the path
    // went through the coverage (dense enough) and is not smoothed; smoothed, each dot's share
    // of its edge pixels counts, so each dot is laid.
    if (smoothing == SmoothingModeNone && runsLaid > 0) {
      ++gatheredCases;
      EXPECT_LT(runsLaid * 100, periodsLaid) << runsLaid << " runs for " << periodsLaid;
    }
    if (smoothing != SmoothingModeNone) {
      EXPECT_EQ(runsLaid, 0u);
    }
  }
  EXPECT_GE(gatheredCases, 3);
}

// Draws a smoothed outline twice on a canvas of W x H, its dashes laid one by one and then gathered
// by line (each time painted through the coverage mask, not scan converted): how the two canvases
// differ, and what Count counted for each way.
struct TDashWays {
  TCanvasDifference Difference;
  unsigned long long Counted[2] = {0, 0};
};
TDashWays DrawDashesBothWays(int W, int H, const std::vector<GpPoint>& p, REAL width, GpDashStyle dash, GpLineJoin join,
                             unsigned long long (*Count)()) {
  TDashWays ways;
  std::vector<uint32_t> canvases[2];
  for (int gathered = 0; gathered < 2; ++gathered) {
    GdipGatherDashesByLine(gathered != 0);
    TCanvasDC c(W, H);
    const int converted = gScanConverted.load();
    const unsigned long long before = Count();
    {
      TGraphicsOn g(c.dc, SmoothingModeAntiAlias);
      GpPen* pen = nullptr;
      EXPECT_EQ(GdipCreatePen1(0xFF103060, width, UnitPixel, &pen), Ok);
      GdipSetPenDashStyle(pen, dash);
      GdipSetPenLineJoin(pen, join);
      EXPECT_EQ(GdipDrawLinesI(g.g, pen, p.data(), static_cast<INT>(p.size())), Ok);
      GdipDeletePen(pen);
    }
    EXPECT_EQ(gScanConverted.load(), converted) << "not painted through the mask";
    ways.Counted[gathered] = Count() - before;
    canvases[gathered].assign(c.bits, c.bits + W * H);
  }
  GdipGatherDashesByLine(true);
  ways.Difference = CompareCanvases(canvases[0], canvases[1]);
  return ways;
}

// Smoothed, a dense dashed outline's dots are summed by their exact areas, so each dot reaching a
// pixel its dots cover only in part is laid as a polygon of its own; the runs the dots make along
// each line only mark the pixels' quarter rows they cover wholly, and a dot lying wholly on such
// cells (covered whatever is summed over them) is passed over. The canvas is the one every dot
// laid leaves, but for the rounding of a level here and there. Generated from a fixed seed: dense
// paths back and forth between a few points near the canvas, the same with some points 30,000
// pixels beyond it, and zig-zags across it between random points, pens of 1 to 64 pixels, dotted, dashed,
// dash-dotted, every join, over two bands of the mask.
TEST_F(TGdiplusFixture, SmoothedDenseDashesLayOnlyTheDotsOfPartlyCoveredPixels) {
  TStrokeRandom r{5417};
  constexpr int kW = 96, kH = 100;  // bands of 64 rows: tops at 0 and 64
  unsigned long long aloneAll[2] = {0, 0};
  for (int i = 0; i < 18; ++i) {
    const int kind = i % 3;  // 0: between points near the canvas, 1: some far beyond it, 2: a random zig-zag
    const REAL width = r.Pick<REAL>({1, 2, 3, 4.5, 7, 9, 12, 17, 24, 33, 48, 64});
    const GpDashStyle dash = r.Pick({DashStyleDot, DashStyleDash, DashStyleDashDot, DashStyleDashDotDot});
    const GpLineJoin join = r.Pick({LineJoinMiter, LineJoinBevel, LineJoinRound});
    auto near = [&](int Side) { return static_cast<INT>(r.Next() % (Side + 40)) - 20; };
    std::vector<GpPoint> p;
    if (kind < 2) {
      std::vector<GpPoint> corners;
      const int kinds = 2 + static_cast<int>(r.Next() % 4);
      // Each segment goes from a point of one kind to one of the other (but where the path goes
      // back to its first point, or a point is picked at random), so that most cross many rows
      // of the canvas and the path is dense: near the canvas, points at its top and at its
      // bottom; reaching far, points on it and points 30,000 pixels above or below it (or left
      // or right of it).
      for (int k = 0; k < kinds; ++k) {
        const INT x = near(kW);
        if (kind == 0) {
          corners.push_back(GpPoint{x, k % 2 ? kH - 5 + static_cast<INT>(r.Next() % 25) : static_cast<INT>(r.Next() % 25) - 20});
        } else if (k % 2) {
          corners.push_back(GpPoint{static_cast<INT>(r.Next() % kW), 20 + static_cast<INT>(r.Next() % (kH - 40))});
        } else {
          const INT away = r.Next() % 2 ? -30000 : 30000;
          corners.push_back(k == 4 ? GpPoint{away, near(kH)} : GpPoint{x, away});
        }
      }
      const int count = 6000 + static_cast<int>(r.Next() % 6000);
      for (int k = 0; k < count; ++k) p.push_back(corners[r.Next() % 3 == 0 ? r.Next() % kinds : k % kinds]);
    } else {
      // From above the canvas to below it and back, each point anywhere across a stripe.
      const int left = static_cast<int>(r.Next() % (kW / 2)), span = 4 + static_cast<int>(r.Next() % 30);
      for (int k = 0; k < 3500; ++k) p.push_back(GpPoint{left + static_cast<INT>(r.Next() % span), k % 2 ? kH + 10 : -10});
    }
    SCOPED_TRACE("case " + std::to_string(i) + ": kind " + std::to_string(kind) + ", pen " + std::to_string(width) +
                 ", dash " + std::to_string(static_cast<int>(dash)) + ", join " + std::to_string(static_cast<int>(join)));
    const TDashWays ways = DrawDashesBothWays(kW, kH, p, width, dash, join, &GdipDashesLaidAlone);
    const TCanvasDifference& d = ways.Difference;
    const unsigned long long* alone = ways.Counted;
    EXPECT_GT(d.Inked, 100);
    EXPECT_LE(d.Differ, 2);
    EXPECT_LE(d.Apart, 1);
    EXPECT_LE(alone[1], alone[0]);
    for (int k = 0; k < 2; ++k) aloneAll[k] += alone[k];
  }
  // The dots laid follow the pixels the dots cover in part, not the dots: on these small canvases
  // most pixels inked are at an edge, yet a good share of the dots is passed over.
  EXPECT_LT(aloneAll[1] * 4, aloneAll[0] * 3) << aloneAll[1] << " of " << aloneAll[0];
}

// A dense fill going back and forth between a few points (a polygon of thousands of points cut to
// a stripe of the canvas, each edge crossing every row of it) costs its distinct edges: each is
// passed once with the times the path passes it down less the times up, which marks every sample
// point as the path does. Cycles of a few points inside and far beyond the canvas, repeated an
// odd number of times (the same pixels as the cycle once under either fill rule), filled by
// either rule, smoothed and not: the canvas is cairo's fill of the cycle once but for the
// sampling of edge pixels, and the rows the mask's edges pass are at most those of the distinct
// edges crossing every sample row, where each of the repeated edges passed them before.
TEST_F(TGdiplusFixture, DenseFillsPassingTheSameEdgesCostTheirDistinctEdges) {
  constexpr int kW = 96, kH = 64;
  const std::vector<GpPoint> cycles[] = {
      // Up and down a stripe, its ends far above and below the canvas.
      {{40, -30000}, {44, 30000}, {48, -30000}, {52, 30000}, {46, -20}},
      // A star of five points, two far beyond the canvas, crossing itself.
      {{48, 2}, {80, 62}, {-9000, 20}, {9000, 24}, {16, 62}},
      // A few points inside the canvas, each edge from its top to its bottom.
      {{10, 2}, {86, 62}, {60, 2}, {20, 62}},
  };
  for (const std::vector<GpPoint>& cycle : cycles)
    for (GpFillMode rule : {FillModeAlternate, FillModeWinding})
      for (GpSmoothingMode mode : {SmoothingModeNone, SmoothingModeAntiAlias}) {
        SCOPED_TRACE("cycle of " + std::to_string(cycle.size()) + " from (" + std::to_string(cycle[0].X) + ", " +
                     std::to_string(cycle[0].Y) + "), rule " + std::to_string(static_cast<int>(rule)) + ", smoothing " +
                     std::to_string(static_cast<int>(mode)));
        std::vector<GpPoint> p;
        for (int k = 0; k < 4001; ++k) p.insert(p.end(), cycle.begin(), cycle.end());
        TCanvasDC c(kW, kH);
        const int converted = gScanConverted.load();
        const unsigned long long rows = GdipCoverageRowsPassed();
        {
          TGraphicsOn g(c.dc, mode);
          GpSolidFill* b = nullptr;
          ASSERT_EQ(GdipCreateSolidFill(0xFF208040, &b), Ok);
          EXPECT_EQ(GdipFillPolygonI(g.g, AsBrush(b), p.data(), static_cast<INT>(p.size()), rule), Ok);
          GdipDeleteBrush(AsBrush(b));
        }
        EXPECT_EQ(gScanConverted.load(), converted) << "not painted through the mask";
        const unsigned long long passed = GdipCoverageRowsPassed() - rows;
        // Cut to the canvas, the cycle has at most twice its edges and the canvas's four sides;
        // each passes at most every row of points (16 a pixel row smoothed).
        const unsigned long long sampleRows = kH * (mode == SmoothingModeNone ? 1 : 4);
        EXPECT_LE(passed, (2 * cycle.size() + 4) * sampleRows);
        EXPECT_GT(passed, 0u);
        const TPolyShape once{"once", cycle, true, true, rule, 1, LineJoinMiter, DashStyleSolid};
        const std::vector<uint32_t> want = CairoReference(once, 0xFF208040, mode == SmoothingModeAntiAlias, kW, kH);
        int inked = 0, far = 0;
        double sum = 0;
        for (size_t i = 0; i < want.size(); ++i) {
          const int d = std::abs(static_cast<int>((c.bits[i] >> 16) & 0xFF) - static_cast<int>((want[i] >> 16) & 0xFF));
          inked += (c.bits[i] & 0xFFFFFF) != 0xFFFFFF;
          sum += d;
          far += d > 48;
        }
        EXPECT_GT(inked, 200);
        EXPECT_LT(sum / static_cast<double>(want.size()), 1.0);
        EXPECT_LE(far, 8);
      }
}

// Smoothed, a dense dashed outline whose dashes soon cover the canvas hands out no dash along a
// segment lying wholly on pixels covered wholly already: the runs gathered so far mark them each
// time the dashes gathered double, and the pattern is stepped along such a segment as if its
// dashes were laid, so those after it keep their places. The canvas is the one every dash laid
// leaves (each dash a polygon of its own, nothing marked), but for the rounding of a level here
// and there, and the dashes handed out are a small share of those. Generated from a fixed seed:
// zig-zags of distinct segments across the canvas from above it to below it, and from far left
// of it to far right of it, and a pen wider than the canvas going up and down far beyond it,
// with every dash style and join.
TEST_F(TGdiplusFixture, SmoothedDashesOnCoveredPixelsAreNotHandedOut) {
  TStrokeRandom r{8117};
  constexpr int kW = 96, kH = 64;
  for (int i = 0; i < 9; ++i) {
    const int kind = i % 3;  // 0: a zig-zag down and up, 1: one from far left to far right, 2: a wide pen far up and down
    const GpDashStyle dash = r.Pick({DashStyleDot, DashStyleDash, DashStyleDashDot, DashStyleDashDotDot});
    const GpLineJoin join = r.Pick({LineJoinMiter, LineJoinBevel, LineJoinRound});
    REAL width = r.Pick<REAL>({2, 3, 5, 8});
    std::vector<GpPoint> p;
    auto across = [&](int Side) { return static_cast<INT>(r.Next() % (Side + 40)) - 20; };
    if (kind == 0) {
      for (int k = 0; k < 20000; ++k) p.push_back(GpPoint{across(kW), k % 2 ? kH + static_cast<INT>(r.Next() % 30) : -static_cast<INT>(r.Next() % 30)});
    } else if (kind == 1) {
      for (int k = 0; k < 20000; ++k)
        p.push_back(GpPoint{k % 2 ? kW + 10 + static_cast<INT>(r.Next() % 3000) : -10 - static_cast<INT>(r.Next() % 3000), across(kH)});
    } else {
      width = static_cast<REAL>(120 + r.Next() % 140);
      for (int k = 0; k < 20000; ++k)
        p.push_back(GpPoint{40 + static_cast<INT>(r.Next() % 10), (k % 2 ? 1 : -1) * (500 + static_cast<INT>(r.Next() % 60000))});
    }
    SCOPED_TRACE("case " + std::to_string(i) + ": kind " + std::to_string(kind) + ", pen " + std::to_string(width) +
                 ", dash " + std::to_string(static_cast<int>(dash)) + ", join " + std::to_string(static_cast<int>(join)));
    const TDashWays ways = DrawDashesBothWays(kW, kH, p, width, dash, join, &GdipDashesWalked);
    const TCanvasDifference& d = ways.Difference;
    const unsigned long long* walked = ways.Counted;
    EXPECT_GT(d.Inked, kW * kH / 2);
    EXPECT_LE(d.Differ, 2);
    EXPECT_LE(d.Apart, 1);
    EXPECT_GT(walked[0], 20000u);
    EXPECT_LT(walked[1] * 8, walked[0]) << walked[1] << " of " << walked[0];
  }
}

// A dense dotted outline's dots lying inside their segment, their ends at neither corner, are laid
// without looking each up among the pieces laid already (a table of megabytes for hundreds of
// thousands of dots): only a pass along a segment the same way from the same place in the
// pattern, whose dots are those of the earlier pass, is looked up, and passed over whole. The
// look-ups follow the segments and the dots reaching a corner, not the dots. Every few thousand
// dots laid, the cells whose summed shares reach a whole pixel's are marked (the dots' shares
// only add up: such a cell is covered whatever is laid on it later), and a dot reaching only
// marked cells is passed over: the canvas is the one every dot laid leaves, but for the rounding
// of a level here and there, and most dots are passed over. Smoothed dotted and dashed stars
// going back and forth along a few thin spokes, their tips beyond the canvas, and a zig-zag along
// a few lines. A triangle whose length is a whole number of periods goes round from
// the same place in the pattern each time: gone round 1,001 or 2,001 times it leaves the same
// canvas (each dot laid once, not summed again and again where it covers a pixel in part).
TEST_F(TGdiplusFixture, DotsOfThinDenseOutlinesAreLaidWithoutLookUpsWhereCellsAreNotFull) {
  constexpr int kW = 96, kH = 64;
  auto draw = [&](TCanvasDC& C, const std::vector<GpPoint>& P, REAL Width, GpDashStyle Dash) {
    const int converted = gScanConverted.load();
    TGraphicsOn g(C.dc, SmoothingModeAntiAlias);
    GpPen* pen = nullptr;
    ASSERT_EQ(GdipCreatePen1(0xFF103060, Width, UnitPixel, &pen), Ok);
    GdipSetPenDashStyle(pen, Dash);
    EXPECT_EQ(GdipDrawLinesI(g.g, pen, P.data(), static_cast<INT>(P.size())), Ok);
    GdipDeletePen(pen);
    EXPECT_EQ(gScanConverted.load(), converted) << "not painted through the mask";
  };
  struct TCase {
    const char* Name;
    std::vector<GpPoint> Tips;  // visited in turn, the centre between each two where it is set
    bool Centre;
    REAL Width;
    GpDashStyle Dash;
  };
  const TCase cases[] = {
      {"dotted star", {{-40, -40}, {88, -40}, {-40, 104}, {88, 104}}, true, 1, DashStyleDot},
      {"dashed star", {{-20, 30}, {120, -50}, {60, 130}}, true, 1, DashStyleDash},
      {"dotted zig-zag", {{2, 3}, {93, 20}, {5, 41}, {90, 60}}, false, 2, DashStyleDot},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    std::vector<GpPoint> p;
    for (size_t k = 0; p.size() < 20000; ++k) {
      if (t.Centre) p.push_back(GpPoint{48, 32});
      p.push_back(t.Tips[k % t.Tips.size()]);
    }
    // Each dot laid alone (nothing marked), then as the drawing lays them.
    std::vector<uint32_t> canvases[2];
    unsigned long long looked[2], laid[2];
    for (int gathered = 0; gathered < 2; ++gathered) {
      GdipGatherDashesByLine(gathered != 0);
      TCanvasDC c(kW, kH);
      const unsigned long long lookups = GdipPiecesLookedUp(), alone = GdipDashesLaidAlone();
      draw(c, p, t.Width, t.Dash);
      looked[gathered] = GdipPiecesLookedUp() - lookups;
      laid[gathered] = GdipDashesLaidAlone() - alone;
      canvases[gathered].assign(c.bits, c.bits + kW * kH);
    }
    GdipGatherDashesByLine(true);
    const TCanvasDifference d = CompareCanvases(canvases[0], canvases[1]);
    EXPECT_GT(d.Inked, 200);
    EXPECT_LE(d.Differ, 2);
    EXPECT_LE(d.Apart, 1);
    EXPECT_GT(laid[0], 10 * p.size());
    // A look-up for each pass along a segment, and at most three for each dot reaching a corner.
    EXPECT_LE(looked[1], 4 * p.size());
    // The dots lying wholly on cells whose shares add up to a whole pixel are passed over.
    EXPECT_LT(laid[1] * 4, laid[0]) << laid[1] << " of " << laid[0];
  }
  const std::vector<GpPoint> triangle = {{10, 10}, {40, 50}, {70, 10}};  // 50 + 50 + 60 pixels round
  for (GpDashStyle dash : {DashStyleDot, DashStyleDash}) {
    SCOPED_TRACE("triangle, dash " + std::to_string(static_cast<int>(dash)));
    std::vector<uint32_t> canvases[2];
    for (int k = 0; k < 2; ++k) {
      std::vector<GpPoint> p;
      for (int round = 0; round < (k ? 2001 : 1001); ++round) p.insert(p.end(), triangle.begin(), triangle.end());
      p.push_back(triangle[0]);
      TCanvasDC c(kW, kH);
      draw(c, p, 2, dash);  // periods of 4 and 8 pixels
      canvases[k].assign(c.bits, c.bits + kW * kH);
    }
    const TCanvasDifference d = CompareCanvases(canvases[0], canvases[1]);
    EXPECT_GT(d.Inked, 200);
    EXPECT_EQ(d.Differ, 0);
  }
}

namespace {
// Count points going back and forth from (48, 32) to each of the four tips in turn.
std::vector<GpPoint> StarOfFourSpokes(size_t Count, const GpPoint (&Tips)[4]) {
  std::vector<GpPoint> p;
  for (size_t k = 0; p.size() < Count; ++k) {
    p.push_back(GpPoint{48, 32});
    p.push_back(Tips[k % 4]);
  }
  return p;
}
}  // namespace

// A smoothed dashed star going back and forth along four spokes from the middle of the picture
// to far beyond its corners, 20,000 points (each spoke passed 5,000 times, its dashes in another
// place each time, as a 7 KB vector file drew it): its dots reach cells the spokes cover wholly
// soon, and each dot lying on such cells was looked at cell by cell, row by row. The stretches of
// a segment found covered are kept, so a dot within one is passed over at once: fewer dots are
// looked at, and the picture is the one every dot laid alone leaves.
TEST_F(TGdiplusFixture, DotsWithinStretchesFoundCoveredAreNotLookedAtAgain) {
  constexpr int kW = 96, kH = 64;
  const std::vector<GpPoint> p = StarOfFourSpokes(20000, {{-218, -218}, {220, -218}, {-218, 220}, {220, 220}});
  std::vector<uint32_t> canvases[2];
  unsigned long long looked[2], walked[2];
  for (int gathered = 0; gathered < 2; ++gathered) {
    GdipGatherDashesByLine(gathered != 0);
    TCanvasDC c(kW, kH);
    const unsigned long long before = GdipDotsLookedAtCellByCell(), walkedBefore = GdipDashesWalked();
    {
      TGraphicsOn g(c.dc, SmoothingModeAntiAlias);
      GpPen* pen = nullptr;
      ASSERT_EQ(GdipCreatePen1(0xFF103060, 2, UnitPixel, &pen), Ok);
      GdipSetPenDashStyle(pen, DashStyleDash);
      EXPECT_EQ(GdipDrawPolygonI(g.g, pen, p.data(), static_cast<INT>(p.size())), Ok);
      GdipDeletePen(pen);
    }
    looked[gathered] = GdipDotsLookedAtCellByCell() - before;
    walked[gathered] = GdipDashesWalked() - walkedBefore;
    canvases[gathered].assign(c.bits, c.bits + kW * kH);
  }
  GdipGatherDashesByLine(true);
  const TCanvasDifference d = CompareCanvases(canvases[0], canvases[1]);
  EXPECT_GT(d.Inked, 200);
  EXPECT_LE(d.Differ, 2);
  EXPECT_LE(d.Apart, 1);
  EXPECT_GT(walked[1], 100000u);
  // Dots reaching cells their neighbours cover in part only are still looked at and laid (the
  // shares they add count); the rest are passed over. Each dot was looked at before: 118,708.
  EXPECT_LT(looked[1] * 4, walked[1]) << looked[1] << " of " << walked[1];
}

// The same dashed star as a 7 KB vector file draws it (each spoke passed 5,000 times here, 25,000
// there, its dashes in another place each time), smoothed and not. Its dashes soon lie on what
// the dashes before them covered: gathered, on a run of their line that holds them; laid by exact
// area, within a stretch of their segment found covered. Such a dash is passed over by its
// distances along the segment, its ends never worked out; and a dot still laid (it reaches a cell
// whose summed shares are not whole yet) adds its edges only to the quarter rows where it reaches
// such a cell, the others being counted as covered whatever is added to them.
TEST_F(TGdiplusFixture, DashesOnWhatTheirLineCoversAreNotMade) {
  constexpr int kW = 96, kH = 64;
  const std::vector<GpPoint> p = StarOfFourSpokes(20000, {{-219, -219}, {219, -219}, {-219, 219}, {219, 219}});
  for (const bool smooth : {false, true}) {
    SCOPED_TRACE(smooth ? "smoothed" : "not smoothed");
    TCanvasDC c(kW, kH);
    const unsigned long long walked = GdipDashesWalked(), made = GdipDashesMade(), rows = GdipCoverageRowsPassed(),
                             alone = GdipDashesLaidAlone();
    {
      TGraphicsOn g(c.dc, smooth ? SmoothingModeAntiAlias : SmoothingModeNone);
      GpPen* pen = nullptr;
      ASSERT_EQ(GdipCreatePen1(0xFF103060, 2, UnitPixel, &pen), Ok);
      GdipSetPenDashStyle(pen, DashStyleDash);
      EXPECT_EQ(GdipDrawPolygonI(g.g, pen, p.data(), static_cast<INT>(p.size())), Ok);
      GdipDeletePen(pen);
    }
    const unsigned long long w = GdipDashesWalked() - walked, m = GdipDashesMade() - made,
                             r = GdipCoverageRowsPassed() - rows, a = GdipDashesLaidAlone() - alone;
    // Every dash was made before: 161,506 and 323,012 (walked twice smoothed: gathered, then laid).
    EXPECT_GT(w, 150000u);
    EXPECT_LT(m * 2, w) << m << " of " << w;
    if (smooth) {
      // A dash of 6 pixels along a slanting spoke with a pen of 2 reaches about 22 quarter rows,
      // and its four edges pass about twice as many: 50 a dot laid before (3,663,217 rows for
      // 73,765 dots), where it reaches a cell not whole in a few of them.
      EXPECT_GT(a, 20000u);
      EXPECT_LT(r, 24 * a) << r << " rows for " << a << " dots";
    }
  }
}
