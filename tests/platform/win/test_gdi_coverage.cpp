// The exact-area coverage of polygons: each pixel's share of a polygon's area against the area
// clipped out of the pixel, wherever the polygon lies, and the fill rules where polygons overlap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/win/gdi_coverage.h"

namespace {

struct TPt {
  double X, Y;
};

// The area of a simple polygon inside the pixel (Px, Py), by clipping it to the pixel's square.
double AreaInPixel(const std::vector<TPt>& Poly, int Px, int Py) {
  std::vector<TPt> p = Poly;
  auto side = [&](auto inside, auto cross) {
    std::vector<TPt> out;
    for (size_t i = 0; i < p.size(); ++i) {
      const TPt a = p[i], b = p[(i + 1) % p.size()];
      if (inside(a)) out.push_back(a);
      if (inside(a) != inside(b)) out.push_back(cross(a, b));
    }
    p = out;
  };
  const double l = Px, r = Px + 1, t = Py, b = Py + 1;
  auto atX = [](double X) { return [X](TPt a, TPt c) { return TPt{X, a.Y + (c.Y - a.Y) * (X - a.X) / (c.X - a.X)}; }; };
  auto atY = [](double Y) { return [Y](TPt a, TPt c) { return TPt{a.X + (c.X - a.X) * (Y - a.Y) / (c.Y - a.Y), Y}; }; };
  side([l](TPt q) { return q.X >= l; }, atX(l));
  side([r](TPt q) { return q.X <= r; }, atX(r));
  side([t](TPt q) { return q.Y >= t; }, atY(t));
  side([b](TPt q) { return q.Y <= b; }, atY(b));
  double area = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const TPt a = p[i], c = p[(i + 1) % p.size()];
    area += a.X * c.Y - c.X * a.Y;
  }
  return std::fabs(area) / 2;
}

std::vector<double> Flat(const std::vector<TPt>& P) {
  std::vector<double> xy;
  for (const TPt& p : P) xy.push_back(p.X), xy.push_back(p.Y);
  return xy;
}

}  // namespace

// Every pixel of a 16 x 12 surface has the share of each polygon's area it holds, whether the
// polygon lies inside, crosses any side, lies wholly outside, is a sliver or turns either way.
TEST(AreaCoverage, EachPixelHasItsShareOfThePolygonsArea) {
  constexpr int kW = 16, kH = 12;
  struct TCase {
    const char* Name;
    std::vector<TPt> Poly;
  };
  const TCase cases[] = {
      {"square on the grid", {{3, 2}, {7, 2}, {7, 6}, {3, 6}}},
      {"square off the grid", {{3.3, 2.6}, {7.45, 2.6}, {7.45, 6.1}, {3.3, 6.1}}},
      {"square turning the other way", {{3.3, 6.1}, {7.45, 6.1}, {7.45, 2.6}, {3.3, 2.6}}},
      {"triangle", {{1.2, 0.7}, {14.6, 3.3}, {5.1, 11.4}}},
      {"steep sliver", {{8.1, 0.2}, {8.4, 0.2}, {9.9, 11.7}}},
      {"flat sliver", {{0.2, 5.1}, {15.8, 5.6}, {0.2, 5.3}}},
      {"crossing the left side", {{-7.3, 1.5}, {5.5, 3.2}, {2.2, 9.9}}},
      {"crossing the right and bottom sides", {{9.5, 4.2}, {22.5, 8.7}, {11.1, 19.4}}},
      {"crossing the top", {{4.4, -9.1}, {12.6, 6.6}, {2.5, 3.3}}},
      {"round every side", {{-3.5, -2.5}, {20.5, -1.5}, {19.5, 15.5}, {-4.5, 14.5}}},
      {"wholly left", {{-9, 2}, {-3, 3}, {-5, 9}}},
      {"wholly right", {{19, 2}, {23, 3}, {21, 9}}},
      {"wholly below", {{2, 14}, {9, 15}, {4, 19}}},
      {"concave", {{1.5, 1.5}, {14.5, 1.5}, {14.5, 10.5}, {8.2, 4.1}, {1.5, 10.5}}},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    TAreaCoverage cov(kW, kH);
    const std::vector<double> xy = Flat(k.Poly);
    cov.Polygon(xy.data(), k.Poly.size());
    const std::vector<uint8_t> c = cov.Resolve(false, false), binary = cov.Resolve(false, true);
    ASSERT_EQ(c.size(), static_cast<size_t>(kW * kH));
    int wrong = 0, wrongBinary = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const double a = AreaInPixel(k.Poly, x, y);
        const int got = c[static_cast<size_t>(y) * kW + x];
        wrong += std::abs(got - static_cast<int>(std::lround(a * 255))) > 1;
        // Halfway is a matter of rounding: only the pixels clearly on one side are checked.
        if (std::fabs(a - 0.5) > 0.01) wrongBinary += binary[static_cast<size_t>(y) * kW + x] != (a >= 0.5 ? 255 : 0);
      }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(wrongBinary, 0);
  }
}

// Where polygons overlap, the winding decides: turning the same way both count once under the
// non-zero rule and cancel under the even-odd rule; turning opposite ways they cancel under both.
TEST(AreaCoverage, OverlapsFollowTheFillRule) {
  const std::vector<TPt> a = {{1, 1}, {9, 1}, {9, 7}, {1, 7}}, b = {{5, 3}, {13, 3}, {13, 9}, {5, 9}};
  std::vector<TPt> bReversed(b.rbegin(), b.rend());
  struct TCase {
    const char* Name;
    const std::vector<TPt>* Second;
    bool EvenOdd;
    int Overlap, OnlyOne;  // the coverage where both lie and where one lies
  };
  const TCase cases[] = {
      {"same way, non-zero", &b, false, 255, 255},
      {"same way, even-odd", &b, true, 0, 255},
      {"opposite ways, non-zero", &bReversed, false, 0, 255},
      {"opposite ways, even-odd", &bReversed, true, 0, 255},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    TAreaCoverage cov(16, 12);
    const std::vector<double> xa = Flat(a), xb = Flat(*k.Second);
    cov.Polygon(xa.data(), a.size());
    cov.Polygon(xb.data(), k.Second->size());
    const std::vector<uint8_t> c = cov.Resolve(k.EvenOdd, false);
    EXPECT_EQ(c[4 * 16 + 6], k.Overlap);  // pixel (6, 4)
    EXPECT_EQ(c[2 * 16 + 2], k.OnlyOne);  // pixel (2, 2): only the first
    EXPECT_EQ(c[8 * 16 + 11], k.OnlyOne); // pixel (11, 8): only the second
    EXPECT_EQ(c[10 * 16 + 1], 0);         // pixel (1, 10): neither
  }
}

namespace {

// A fixed pseudo-random sequence.
struct TCoverageRandom {
  uint64_t S;
  uint32_t Next() {
    S = S * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(S >> 33);
  }
  double Pick(std::initializer_list<double> From) { return From.begin()[Next() % From.size()]; }
};

}  // namespace

// Every cell the coverage of a band computes lies in the band, however its edges meet its sides:
// triangles with corners on and about the left and right sides (x = 0 and x = width), the band's
// top and bottom and the quarter rows between, off by nothing, by rounding's worth or by parts of
// a pixel, and reaching far past them, turning either way. Each pixel holds its share of the
// triangle's area. (Stepped from row to row, an edge ending on the left side came out a rounding
// below 0, and in the band's first quarter row its cell lay before the coverage's memory.)
TEST(AreaCoverage, EdgesAtEverySideOfTheBandStayInsideIt) {
  TCoverageRandom r{20261214};
  int checked = 0;
  for (int k = 0; k < 600; ++k) {
    const int w = static_cast<int>(r.Pick({1, 2, 5, 16, 37})), h = static_cast<int>(r.Pick({1, 3, 16, 64}));
    const int top = static_cast<int>(r.Pick({0, 64, -37, 1000}));
    auto offset = [&] {
      return r.Pick({0.0, 0.0, 4.4e-16, -4.4e-16, 1e-9, -1e-9, 0.25, -0.25, 0.5, -0.5, 0.75, -0.75, 1.3, -1.3, 0.1 * (r.Next() % 10), -40.0, 40.0});
    };
    auto coordX = [&] {
      switch (r.Next() % 3) {
        case 0: return offset();
        case 1: return w + offset();
        default: return (r.Next() % 1000) / 1000.0 * (w + 4) - 2;
      }
    };
    auto coordY = [&] {
      switch (r.Next() % 4) {
        case 0: return top + offset();
        case 1: return top + h + offset();
        case 2: return top + 0.25 * (r.Next() % (4 * h + 1)) + r.Pick({0.0, 4.4e-16, -4.4e-16, 0.01});
        default: return top - 2 + (r.Next() % 1000) / 1000.0 * (h + 4);
      }
    };
    const std::vector<TPt> tri = {{coordX(), coordY()}, {coordX(), coordY()}, {coordX(), coordY()}};
    SCOPED_TRACE("case " + std::to_string(k) + ": " + std::to_string(w) + " x " + std::to_string(h) + " at " +
                 std::to_string(top) + ", (" + std::to_string(tri[0].X) + ", " + std::to_string(tri[0].Y) + ") (" +
                 std::to_string(tri[1].X) + ", " + std::to_string(tri[1].Y) + ") (" + std::to_string(tri[2].X) + ", " +
                 std::to_string(tri[2].Y) + ")");
    TAreaCoverage cov(w, h, top);
    const std::vector<double> xy = Flat(tri);
    cov.Polygon(xy.data(), 3);
    const std::vector<uint8_t> c = cov.Resolve(false, false);
    ASSERT_EQ(c.size(), static_cast<size_t>(w) * h);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const double a = AreaInPixel(tri, x, top + y);
        wrong += std::abs(c[static_cast<size_t>(y) * w + x] - static_cast<int>(std::lround(a * 255))) > 1;
      }
    EXPECT_EQ(wrong, 0);
    ++checked;
  }
  EXPECT_EQ(checked, 600);
}

// Edges whose points are no numbers, infinite or near the ends of double index nothing outside
// the coverage: each drawn there and back again leaves every pixel as it was.
TEST(AreaCoverage, EdgesOfPointsBeyondAnyPixelIndexNothingOutside) {
  const double inf = HUGE_VAL, nan = std::nan(""), big = 1e308;
  const double edges[][4] = {
      {nan, 1, 3, 2}, {1, nan, 3, 2}, {inf, 1, 3, 2}, {-inf, 1, 3, 4}, {1, -inf, 3, inf},
      {-big, 0.5, big, 3.5}, {big, 0.1, -big, 3.9}, {1, -big, 2, big}, {-big, -big, big, big},
  };
  for (const auto& e : edges) {
    TAreaCoverage area(8, 4, 0);
    area.Edge(e[0], e[1], e[2], e[3]);
    area.Edge(e[2], e[3], e[0], e[1]);
    const std::vector<uint8_t> a = area.Resolve(false, false);
    EXPECT_EQ(std::count(a.begin(), a.end(), 0), 32);
    TSampledCoverage sampled(8, 4, 0, 4);
    sampled.Edge(e[0], e[1], e[2], e[3]);
    sampled.Edge(e[2], e[3], e[0], e[1]);
    const std::vector<uint8_t> s = sampled.Resolve(false);
    EXPECT_EQ(std::count(s.begin(), s.end(), 0), 32);
  }
}

// The cells marked wholly inside convex polygons are those whose four corners lie inside one of
// them (but for a hair at their sides), and a box is covered when every cell of the band it reaches
// is marked. Generated from a fixed seed: rectangles at every angle, of every size from a tenth of
// a pixel to larger than the band, partly beyond its sides, in a band not at the surface's top.
TEST(WholeCells, MarkedCellsLieWhollyInsideAPolygonAndBoxesOnThemAreCovered) {
  uint64_t seed = 911;
  auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(seed >> 11) / 9007199254740992.0;
  };
  constexpr int kW = 40, kH = 12, kTop = 64;
  constexpr int kRows = kH * TAreaCoverage::kSubRows;
  for (int round = 0; round < 60; ++round) {
    TWholeCells whole(kW, kH, kTop);
    std::vector<std::vector<TPt>> polys;
    const int count = 1 + static_cast<int>(next() * 4);
    for (int k = 0; k < count; ++k) {
      const double cx = next() * (kW + 20) - 10, cy = kTop + next() * (kH + 20) - 10;
      const double len = 0.1 + next() * 50, hw = 0.05 + next() * 8, a = next() * 2 * M_PI;
      const double ux = std::cos(a), uy = std::sin(a);
      std::vector<TPt> p = {{cx - ux * len / 2 - uy * hw, cy - uy * len / 2 + ux * hw},
                            {cx + ux * len / 2 - uy * hw, cy + uy * len / 2 + ux * hw},
                            {cx + ux * len / 2 + uy * hw, cy + uy * len / 2 - ux * hw},
                            {cx - ux * len / 2 + uy * hw, cy - uy * len / 2 - ux * hw}};
      std::vector<double> xy;
      for (const TPt& q : p) xy.push_back(q.X), xy.push_back(q.Y);
      whole.Convex(xy.data(), p.size());
      polys.push_back(p);
      // Every other round counts the marks up after each polygon as well: the later polygons'
      // marks join the earlier ones'.
      if (round % 2) {
        EXPECT_EQ(whole.MarkedSinceDone(), 1u);
        whole.Done();
        EXPECT_EQ(whole.MarkedSinceDone(), 0u);
      }
    }
    whole.Done();
    // How far inside the polygon a point lies (negative: outside), the least over its sides.
    auto depth = [](const std::vector<TPt>& P, double X, double Y) {
      double area = 0;
      for (size_t i = 0; i < P.size(); ++i) {
        const TPt a = P[i], b = P[(i + 1) % P.size()];
        area += a.X * b.Y - b.X * a.Y;
      }
      double d = HUGE_VAL;
      for (size_t i = 0; i < P.size(); ++i) {
        const TPt a = P[i], b = P[(i + 1) % P.size()];
        const double len = std::hypot(b.X - a.X, b.Y - a.Y);
        d = std::min(d, ((b.X - a.X) * (Y - a.Y) - (b.Y - a.Y) * (X - a.X)) / len * (area < 0 ? -1 : 1));
      }
      return d;
    };
    std::vector<bool> inside(static_cast<size_t>(kW) * kRows);
    for (int row = 0; row < kRows; ++row)
      for (int x = 0; x < kW; ++x) {
        const double y0 = kTop + row / 4.0, y1 = kTop + (row + 1) / 4.0;
        double best = -HUGE_VAL;
        for (const auto& p : polys)
          best = std::max(best, std::min({depth(p, x, y0), depth(p, x + 1, y0), depth(p, x, y1), depth(p, x + 1, y1)}));
        const bool marked = whole.Whole(x, row);
        inside[static_cast<size_t>(row) * kW + x] = marked;
        if (marked) {
          EXPECT_GE(best, -1e-9) << "cell " << x << ", " << row;
        } else {
          EXPECT_LT(best, 1e-6) << "cell " << x << ", " << row;
        }
      }
    for (int k = 0; k < 200; ++k) {
      const double x0 = next() * (kW + 10) - 5, y0 = kTop + next() * (kH + 10) - 5;
      const double x1 = x0 + next() * 12, y1 = y0 + next() * 6;
      bool all = true;
      for (int row = 0; row < kRows; ++row)
        for (int x = 0; x < kW; ++x) {
          const double cy0 = kTop + row / 4.0, cy1 = kTop + (row + 1) / 4.0;
          if (x + 1 > x0 && x < x1 && cy1 > y0 && cy0 < y1) all = all && inside[static_cast<size_t>(row) * kW + x];
        }
      EXPECT_EQ(whole.Covers(x0, y0, x1, y1), all) << x0 << ", " << y0 << " .. " << x1 << ", " << y1;
    }
  }
}
