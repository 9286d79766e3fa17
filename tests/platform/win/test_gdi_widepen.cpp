// Wide pens (and regions painted through a mapping) over a table of figures: the pixels each
// drawing leaves are folded into one checksum a figure, recorded from the routine that made a
// region for every segment, cap and join and united them, so a rasteriser that handles all the
// pieces in one pass must leave exactly the same pixels: widths 1 to 50, every cap and join,
// open and closed figures, self-crossing zig-zags, far-off and huge coordinates, and zig-zags of
// 10 to 100,000 points across the whole picture.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gdi_test_util.h"

namespace {

// FNV-1a over the canvas's pixels, folded into a running value.
uint64_t Fold(uint64_t h, const TCanvasDC& c) {
  for (int i = 0; i < c.w * c.h; ++i) {
    uint32_t v = c.bits[i] & 0xFFFFFF;
    for (int k = 0; k < 3; ++k) {
      h ^= (v >> (8 * k)) & 0xFF;
      h *= 1099511628211ull;
    }
  }
  return h;
}

void Clear(TCanvasDC& c) {
  for (int i = 0; i < c.w * c.h; ++i) c.bits[i] = 0xFFFFFF;
}

// The pens a figure is drawn with: the plain kinds of CreatePen (round caps and joins; a dashed
// one draws solid when wide, an inside-frame one as a solid one for lines) and the geometric pens
// of every cap and join.
struct TPenKind {
  bool Ext;
  DWORD Style;
};
std::vector<TPenKind> AllPens() {
  std::vector<TPenKind> v{{false, PS_SOLID}, {false, PS_DASH}, {false, PS_INSIDEFRAME}};
  for (DWORD cap : {PS_ENDCAP_ROUND, PS_ENDCAP_SQUARE, PS_ENDCAP_FLAT})
    for (DWORD join : {PS_JOIN_ROUND, PS_JOIN_BEVEL, PS_JOIN_MITER}) v.push_back({true, PS_GEOMETRIC | PS_SOLID | cap | join});
  return v;
}

HPEN MakePen(const TPenKind& k, int w) {
  if (!k.Ext) return CreatePen(static_cast<int>(k.Style), w, RGB(0, 0, 0));
  LOGBRUSH lb{BS_SOLID, RGB(0, 0, 0), 0};
  return ExtCreatePen(k.Style, static_cast<DWORD>(w), &lb, 0, nullptr);
}

// A small linear congruential generator, the same on every machine.
struct TLcg {
  uint32_t s;
  int Next(int lo, int hi) {
    s = s * 1664525u + 1013904223u;
    return lo + static_cast<int>((s >> 8) % static_cast<uint32_t>(hi - lo));
  }
};

// A zig-zag of n points across the whole canvas: left to right, alternately above and below it.
std::vector<POINT> ZigZag(int n, int w, int h) {
  std::vector<POINT> p(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    p[i] = POINT{static_cast<LONG>(-6 + (int64_t{w} + 12) * i / std::max(1, n - 1)), i % 2 ? h + 5 : -5};
  return p;
}

// A zig-zag of n points from x0 to x1, alternately above and below the canvas.
std::vector<POINT> WideZigZag(int n, int x0, int x1, int h) {
  std::vector<POINT> p(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) p[i] = POINT{static_cast<LONG>(x0 + (int64_t{x1} - x0) * i / std::max(1, n - 1)), i % 2 ? h + 5 : -5};
  return p;
}

// A zig-zag whose columns jump back and forth, so its segments cross one another.
std::vector<POINT> CrossingZigZag(int n, int w, int h, uint32_t seed) {
  TLcg g{seed};
  std::vector<POINT> p(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) p[i] = POINT{g.Next(-8, w + 8), i % 2 ? g.Next(h - 6, h + 8) : g.Next(-8, 6)};
  return p;
}

struct TFigure {
  const char* Name;
  int W, H;
  std::vector<std::vector<POINT>> Lines;  // each drawn by one call
  std::vector<int> Widths;
  std::vector<TPenKind> Pens;
  bool Closed;                             // drawn both open (Polyline) and closed (Polygon)
  std::function<void(HDC)> Setup;          // clip, mapping, raster operation
  std::function<void(HDC, bool)> Paint = nullptr;  // other calls, instead of Lines
};

std::vector<int> Widths1To50() {
  std::vector<int> v;
  for (int w = 1; w <= 50; ++w) v.push_back(w);
  return v;
}

uint64_t Draw(const TFigure& f) {
  TCanvasDC c(f.W, f.H);
  uint64_t h = 1469598103934665603ull;
  SelectObject(c.dc, GetStockObject(NULL_BRUSH));
  if (f.Setup) f.Setup(c.dc);
  for (int w : f.Widths)
    for (const TPenKind& k : f.Pens)
      for (int closed = 0; closed <= (f.Closed ? 1 : 0); ++closed) {
        Clear(c);
        HPEN pen = MakePen(k, w);
        HGDIOBJ old = SelectObject(c.dc, pen);
        if (f.Paint) f.Paint(c.dc, closed != 0);
        for (const auto& line : f.Lines) {
          if (closed) Polygon(c.dc, line.data(), static_cast<int>(line.size()));
          else Polyline(c.dc, line.data(), static_cast<int>(line.size()));
        }
        SelectObject(c.dc, old);
        DeleteObject(pen);
        h = Fold(h, c);
      }
  return h;
}

std::vector<TFigure> Figures() {
  std::vector<TFigure> v;
  const auto all = AllPens();
  const std::vector<TPenKind> few{{false, PS_SOLID}, {true, PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_JOIN_MITER},
                                  {true, PS_GEOMETRIC | PS_ENDCAP_SQUARE | PS_JOIN_BEVEL}};
  {
    // Two-point lines from the centre in every direction, and one of zero length.
    TFigure f{"fan of two-point lines", 96, 72, {}, Widths1To50(), all, false, nullptr};
    for (int a = 0; a < 16; ++a) {
      const double t = a * 3.14159265358979323846 / 8;
      f.Lines.push_back({POINT{48, 36}, POINT{static_cast<LONG>(48 + 30 * std::cos(t)), static_cast<LONG>(36 + 30 * std::sin(t))}});
    }
    f.Lines.push_back({POINT{10, 10}, POINT{10, 10}});
    v.push_back(std::move(f));
  }
  v.push_back(TFigure{"self-crossing zig-zag of 10 points", 96, 72, {CrossingZigZag(10, 96, 72, 7)}, Widths1To50(), all, true, nullptr});
  v.push_back(TFigure{"spiky star",
                      96,
                      72,
                      {{{48, 2}, {52, 34}, {94, 36}, {52, 38}, {48, 70}, {44, 38}, {2, 36}, {44, 34}}},
                      Widths1To50(),
                      all,
                      true,
                      nullptr});
  v.push_back(TFigure{"repeated, back-tracking and collinear points",
                      96,
                      72,
                      {{{10, 10}, {10, 10}, {60, 10}, {30, 10}, {80, 10}, {80, 60}, {80, 60}, {80, 20}, {20, 60}, {50, 40}, {80, 20}}},
                      Widths1To50(),
                      all,
                      true,
                      nullptr});
  {
    // Far off: segments between points a million and a billion pixels away crossing the canvas,
    // and the ends of the coordinate range.
    TFigure f{"far-off and huge coordinates", 80, 60, {}, Widths1To50(), all, true, nullptr};
    f.Lines.push_back({{-1000000, 30}, {1000000, 31}, {40, -1000000}, {41, 1000000}});
    f.Lines.push_back({{-(1 << 29), -(1 << 29)}, {1 << 29, 1 << 29}, {(1 << 29) + 3, -(1 << 29)}});
    f.Lines.push_back({{INT_MIN, 10}, {INT_MAX, 50}, {INT_MAX, INT_MIN}, {20, 20}});
    f.Lines.push_back({{3000000, 3000000}, {3000100, 3000050}, {-3000000, 3000000}});
    v.push_back(std::move(f));
  }
  {
    // A random walk under a clip region, a moved and scaled mapping, and an XOR pen, which must
    // touch each pixel once.
    TFigure f{"random walk, clipped, mapped, XOR", 96, 72, {}, {1, 2, 3, 4, 5, 6, 7, 9, 12, 17, 24, 33, 50}, all, true,
              [](HDC dc) {
                HRGN clip = CreateEllipticRgn(5, 3, 90, 70);
                SelectClipRgn(dc, clip);
                DeleteObject(clip);
                SetMapMode(dc, MM_ANISOTROPIC);
                SetWindowExtEx(dc, 4, 4, nullptr);
                SetViewportExtEx(dc, 3, 5, nullptr);
                SetViewportOrgEx(dc, 7, -4, nullptr);
                SetROP2(dc, R2_NOT);
              }};
    TLcg g{99};
    std::vector<POINT> walk{{60, 40}};
    for (int i = 0; i < 200; ++i) walk.push_back(POINT{walk.back().x + g.Next(-25, 26), walk.back().y + g.Next(-20, 21)});
    f.Lines.push_back(std::move(walk));
    v.push_back(std::move(f));
  }
  {
    // Curves, several lines or polygons in one call.
    TFigure f{"curves, poly-polylines and poly-polygons", 96, 72, {}, {1, 2, 3, 4, 6, 9, 14, 22, 35, 50}, all, true, nullptr};
    f.Paint = [](HDC dc, bool closed) {
      const POINT bez[] = {{5, 60}, {30, -40}, {70, 120}, {90, 10}, {60, 5}, {-20, 50}, {40, 40}};
      const POINT many[] = {{10, 10}, {80, 60}, {20, 60}, {80, 10}, {5, 35}, {90, 35}, {48, 2}, {48, 70}, {30, 30}, {60, 30}, {45, 55}};
      if (closed) {
        const INT counts[] = {4, 2, 2, 3};
        PolyPolygon(dc, many, counts, 4);
      } else {
        PolyBezier(dc, bez, 7);
        const DWORD counts[] = {4, 2, 2, 3};
        PolyPolyline(dc, many, counts, 4);
      }
    };
    v.push_back(std::move(f));
  }
  v.push_back(TFigure{"zig-zag of 1,000 points", 96, 72, {ZigZag(1000, 96, 72)}, {1, 2, 3, 5, 8, 13, 25, 50}, few, true, nullptr});
  v.push_back(TFigure{"self-crossing zig-zag of 1,000 points", 96, 72, {CrossingZigZag(1000, 96, 72, 3)}, {2, 7, 30}, few, true, nullptr});
  v.push_back(TFigure{"zig-zag of 10,000 points", 64, 48, {ZigZag(10000, 64, 48)}, {2, 7, 50}, few, true, nullptr});
  v.push_back(TFigure{"zig-zag of 100,000 points", 64, 48, {ZigZag(100000, 64, 48)}, {3, 50}, {{false, PS_SOLID}}, false, nullptr});
  v.push_back(TFigure{"zig-zag of 10,000 points, most of it beside the canvas", 96, 72, {WideZigZag(10000, -4000, 4000, 72)}, {2, 5, 11, 50}, few, true, nullptr});
  v.push_back(TFigure{"zig-zag of 100,000 points, most of it beside the canvas", 96, 72, {WideZigZag(100000, -60000, 60000, 72)}, {3, 20}, few, false, nullptr});
  {
    // Rows already covered by earlier pieces: a zig-zag inside the canvas, its joins and caps in
    // view, that sweeps right, comes back over itself and goes right again with a slant.
    std::vector<POINT> sweep;
    for (int i = 0; i < 3000; ++i) {
      const int k = i % 1000, x = i / 1000 == 1 ? 85 - k * 75 / 999 : 10 + k * 75 / 999;
      sweep.push_back(POINT{x + (i / 1000 == 2 ? (i % 2) * 7 : 0), i % 2 ? 55 : 18});
    }
    v.push_back(TFigure{"zig-zag of 3,000 points there and back inside the canvas", 96, 72, {sweep}, {2, 5, 9, 16, 31}, all, true, nullptr});
  }
  return v;
}

const std::vector<std::pair<std::string, uint64_t>> kWant = {
    {"fan of two-point lines", 16467010292533886987ull},
    {"self-crossing zig-zag of 10 points", 11467105775222074057ull},
    {"spiky star", 17443255866176596073ull},
    {"repeated, back-tracking and collinear points", 539212892982624641ull},
    {"far-off and huge coordinates", 3186793153245098427ull},
    {"random walk, clipped, mapped, XOR", 11028883920331786938ull},
    {"curves, poly-polylines and poly-polygons", 16807599432754873773ull},
    {"zig-zag of 1,000 points", 16402091757204095875ull},
    {"self-crossing zig-zag of 1,000 points", 18044801502409391759ull},
    {"zig-zag of 10,000 points", 771907498394477443ull},
    {"zig-zag of 100,000 points", 10496634777315599235ull},
    {"zig-zag of 10,000 points, most of it beside the canvas", 5572389207060978202ull},
    {"zig-zag of 100,000 points, most of it beside the canvas", 4566988281643387779ull},
    {"zig-zag of 3,000 points there and back inside the canvas", 17669851945973153833ull},
};

TEST(GdiWidePen, FiguresKeepTheirPixels) {
  const auto figures = Figures();
  ASSERT_EQ(figures.size(), kWant.size());
  for (size_t i = 0; i < figures.size(); ++i) {
    ASSERT_EQ(figures[i].Name, kWant[i].first);
    EXPECT_EQ(Draw(figures[i]), kWant[i].second) << figures[i].Name;
  }
}

// Filled polygons (no outline) in both fill modes keep their pixels, whatever order their
// crossings come in row after row: checksums recorded from the rasteriser that sorted each row's
// crossings anew. Zig-zags whose edges meet at one pixel and part (ties), self-crossing ones,
// random walks, several polygons in one call, and edges reaching far off.
TEST(GdiPolygonFill, FilledFiguresKeepTheirPixels) {
  struct TFill {
    const char* Name;
    int W, H;
    std::vector<std::vector<POINT>> Polys;  // drawn by one PolyPolygon call
    uint64_t Want;
  };
  std::vector<POINT> walk{{48, 36}};
  TLcg g{7};
  for (int i = 0; i < 3000; ++i) walk.push_back(POINT{std::clamp(walk.back().x + g.Next(-30, 31), -20, 116), std::clamp(walk.back().y + g.Next(-25, 26), -20, 92)});
  std::vector<POINT> star;
  for (int i = 0; i < 501; ++i) {
    const double a = i * 3.14159265358979 * 2 * 250 / 501;
    star.push_back(POINT{static_cast<LONG>(48 + 60 * std::cos(a)), static_cast<LONG>(36 + 45 * std::sin(a))});
  }
  const std::vector<TFill> fills = {
      {"zig-zag of 1,000 points", 96, 72, {ZigZag(1000, 96, 72)}, 13144764853947199955ull},
      {"zig-zag of 100,000 points", 64, 48, {ZigZag(100000, 64, 48)}, 5214661609918806923ull},
      {"self-crossing zig-zag of 5,000 points", 96, 72, {CrossingZigZag(5000, 96, 72, 11)}, 996568053263280863ull},
      {"random walk of 3,000 points", 96, 72, {walk}, 1286762411070089051ull},
      {"star of 501 points", 96, 72, {star}, 2195870029798719743ull},
      {"zig-zags and a star in one call", 96, 72, {ZigZag(400, 96, 72), CrossingZigZag(300, 96, 72, 5), star}, 3006271111339307136ull},
      {"zig-zag mostly beside the canvas", 96, 72, {WideZigZag(20000, -9000, 9000, 72)}, 13614714610924318083ull},
      {"edges reaching far off", 96, 72, {{{-1000000, 30}, {1000000, 31}, {40, -1000000}, {41, 1000000}, {INT_MAX, 50}, {INT_MIN, 10}}}, 16639036398149290454ull},
  };
  for (const TFill& f : fills) {
    uint64_t h = 1469598103934665603ull;
    for (const int mode : {ALTERNATE, WINDING}) {
      TCanvasDC c(f.W, f.H);
      Clear(c);
      SelectObject(c.dc, GetStockObject(NULL_PEN));
      SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
      SetPolyFillMode(c.dc, mode);
      std::vector<POINT> all;
      std::vector<INT> counts;
      for (const auto& p : f.Polys) {
        all.insert(all.end(), p.begin(), p.end());
        counts.push_back(static_cast<INT>(p.size()));
      }
      PolyPolygon(c.dc, all.data(), counts.data(), static_cast<int>(counts.size()));
      h = Fold(h, c);
    }
    EXPECT_EQ(h, f.Want) << f.Name;
  }
}

// A wide line's segments, caps and joins are rasterised together: drawing one makes no more
// region combinations for 100,000 points than for 10, whatever its caps and joins.
TEST(GdiWidePen, OutlinesAreMadeWithoutARegionForEachPiece) {
  TCanvasDC c(64, 48);
  for (const TPenKind& k : AllPens()) {
    HPEN pen = MakePen(k, 9);
    HGDIOBJ old = SelectObject(c.dc, pen);
    unsigned long long fewest = 0;
    // The longest only for a few pens: it costs a second or so under the sanitizers.
    const bool longest = !k.Ext || (k.Style & PS_JOIN_MASK) == PS_JOIN_MITER;
    for (int n : {10, 1000, 10000, 100000}) {
      if (n == 100000 && !longest) continue;
      const std::vector<POINT> zz = ZigZag(n, 64, 48);
      for (int closed = 0; closed <= 1; ++closed) {
        if (n == 100000 && closed) continue;
        const unsigned long long before = GdiRegionCombines();
        if (closed) Polygon(c.dc, zz.data(), n);
        else Polyline(c.dc, zz.data(), n);
        const unsigned long long made = GdiRegionCombines() - before;
        if (n == 10 && !closed) fewest = made;
        EXPECT_LE(made, fewest + 2) << n << " points, style " << k.Style << (closed ? ", closed" : "");
      }
    }
    SelectObject(c.dc, old);
    DeleteObject(pen);
  }
}

// Regions filled, framed and inverted through mappings that move, scale and turn them over.
TEST(GdiWidePen, RegionsThroughAMappingKeepTheirPixels) {
  const POINT star[] = {{30, 2}, {40, 60}, {2, 20}, {60, 20}, {20, 60}};
  HRGN rgn = CreatePolygonRgn(star, 5, WINDING);
  HRGN disc = CreateEllipticRgn(20, 15, 58, 50);
  CombineRgn(rgn, rgn, disc, RGN_XOR);
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 8; ++j) {
      HRGN dot = CreateRectRgn(3 * i, 40 + 3 * j, 3 * i + 2, 41 + 3 * j);
      CombineRgn(rgn, rgn, dot, RGN_OR);
      DeleteObject(dot);
    }
  struct TMap {
    int wx, wy, vx, vy, ox, oy;
  };
  const TMap maps[] = {{1, 1, 1, 1, 0, 0},   {1, 1, 1, 1, 9, -7}, {2, 2, 3, 3, 0, 0},    {3, 3, 2, 2, 5, 5},
                       {4, 4, -5, 4, 80, 0}, {4, 4, 4, -3, 0, 70}, {5, 5, -7, -6, 90, 72}, {1, 1, 40, 40, -400, -900}};
  TCanvasDC c(96, 72);
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  uint64_t h = 1469598103934665603ull;
  for (const TMap& m : maps)
    for (int call = 0; call < 5; ++call) {
      Clear(c);
      const int saved = SaveDC(c.dc);
      SetMapMode(c.dc, MM_ANISOTROPIC);
      SetWindowExtEx(c.dc, m.wx, m.wy, nullptr);
      SetViewportExtEx(c.dc, m.vx, m.vy, nullptr);
      SetViewportOrgEx(c.dc, m.ox, m.oy, nullptr);
      switch (call) {
        case 0: FillRgn(c.dc, rgn, black); break;
        case 1: InvertRgn(c.dc, rgn); break;
        case 2: FrameRgn(c.dc, rgn, black, 1, 1); break;
        case 3: FrameRgn(c.dc, rgn, black, 3, 2); break;
        default: FrameRgn(c.dc, rgn, black, 9, 9); break;
      }
      RestoreDC(c.dc, saved);
      h = Fold(h, c);
    }
  DeleteObject(disc);
  DeleteObject(rgn);
  EXPECT_EQ(h, 9251833107551698766ull);
}

}  // namespace
