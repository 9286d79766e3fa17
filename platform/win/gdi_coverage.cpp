// Coverage of polygons by exact area, accumulated cell by cell (see gdi_coverage.h).
#include "platform/win/gdi_coverage.h"

#include <algorithm>
#include <cmath>

TAreaCoverage::TAreaCoverage(int Width, int Height, int Top)
    : FW(std::max(Width, 0)), FH(std::max(Height, 0)), FTop(Top), FStride(static_cast<size_t>(FW) + 2),
      FCells(FStride * static_cast<size_t>(FH) * kSubRows, 0.0), FRamps(FCells.size(), 0.0) {}

void TAreaCoverage::Edge(double X0, double Y0, double X1, double Y1) {
  EdgeInRows(X0, Y0, X1, Y1, 0, static_cast<double>(FH) * kSubRows);
}

void TAreaCoverage::EdgeInRows(double X0, double Y0, double X1, double Y1, const double Top, const double Bottom) {
  if (!(std::isfinite(X0) && std::isfinite(Y0) && std::isfinite(X1) && std::isfinite(Y1))) return;
  if (Y0 == Y1) return;  // a level edge changes no winding
  // In sub-rows of the band from here on.
  Y0 = (Y0 - FTop) * kSubRows;
  Y1 = (Y1 - FTop) * kSubRows;
  if (!(std::isfinite(Y0) && std::isfinite(Y1))) return;
  // Above and below the surface (or the rows asked for) nothing is seen: the edge is cut to them.
  const double top = Top, bottom = Bottom;
  if ((Y0 <= top && Y1 <= top) || (Y0 >= bottom && Y1 >= bottom)) return;
  auto xAt = [&](double Y) { return X0 + (X1 - X0) * (Y - Y0) / (Y1 - Y0); };
  if (Y0 < top) X0 = xAt(top), Y0 = top;
  else if (Y0 > bottom) X0 = xAt(bottom), Y0 = bottom;
  if (Y1 < top) X1 = xAt(top), Y1 = top;
  else if (Y1 > bottom) X1 = xAt(bottom), Y1 = bottom;
  if (Y0 == Y1) return;
  // Left of the surface an edge counts as the same rise along its left side (its winding reaches
  // every pixel to its right); right of it, along the right side, where it reaches nothing seen.
  const double left = 0, right = FW;
  auto yAt = [&](double X) { return Y0 + (Y1 - Y0) * (X - X0) / (X1 - X0); };
  double xs[4] = {X0, 0, 0, X1}, ys[4] = {Y0, 0, 0, Y1};
  int n = 1;
  // The points where the edge crosses the sides, in its own order.
  double cuts[2];
  int k = 0;
  for (double side : {left, right})
    if ((X0 < side) != (X1 < side) && X0 != X1) cuts[k++] = side;
  if (k == 2 && (X0 > X1)) std::swap(cuts[0], cuts[1]);
  for (int i = 0; i < k; ++i) {
    xs[n] = cuts[i];
    ys[n] = yAt(cuts[i]);
    ++n;
  }
  xs[n] = X1;
  ys[n] = Y1;
  for (int i = 0; i < n; ++i) {
    const double ax = std::clamp(xs[i], left, right), bx = std::clamp(xs[i + 1], left, right);
    EdgeInside(ax, ys[i], bx, ys[i + 1]);
  }
}

// An edge within the surface (0 <= x <= width, 0 <= y <= height): its share of each row it
// crosses, spread over the cells it passes by the area to their right it leaves.
//
// Every cell index comes from an x between the edge's own ends, held to the surface: stepped
// from row to row, x gathers rounding (an edge clamped to x = 0 stepped to -4e-16, whose floor is
// cell -1, before the first row's cells), so each step is held between the ends and the last row
// ends on the edge's own end.
void TAreaCoverage::EdgeInside(double X0, double Y0, double X1, double Y1) {
  // A point that is no number (or outside the surface) never becomes an index.
  if (!(std::isfinite(X0) && std::isfinite(Y0) && std::isfinite(X1) && std::isfinite(Y1)) || Y0 == Y1) return;
  const double width = FW, height = static_cast<double>(FH) * kSubRows;
  X0 = std::clamp(X0, 0.0, width);
  X1 = std::clamp(X1, 0.0, width);
  Y0 = std::clamp(Y0, 0.0, height);
  Y1 = std::clamp(Y1, 0.0, height);
  if (Y0 == Y1) return;
  double dir = 1;
  if (Y0 > Y1) {
    std::swap(X0, X1);
    std::swap(Y0, Y1);
    dir = -1;
  }
  const double dxdy = (X1 - X0) / (Y1 - Y0);
  const double xLo = std::min(X0, X1), xHi = std::max(X0, X1);
  double x = X0;
  const int rowFirst = static_cast<int>(std::floor(Y0));
  const int rowEnd = std::min(FH * kSubRows, static_cast<int>(std::ceil(Y1)));
  if (rowEnd > std::max(rowFirst, 0)) FRowsPassed += static_cast<size_t>(rowEnd - std::max(rowFirst, 0));
  for (int row = std::max(rowFirst, 0); row < rowEnd; ++row) {
    double* cells = FCells.data() + static_cast<size_t>(row) * FStride;
    double* ramps = FRamps.data() + static_cast<size_t>(row) * FStride;
    const double dy = std::min<double>(row + 1, Y1) - std::max<double>(row, Y0);
    const double xNext = row + 1 >= Y1 ? X1 : std::clamp(x + dxdy * dy, xLo, xHi);
    const double d = dy * dir;
    const double xa = std::min(x, xNext), xb = std::max(x, xNext);
    // Both lie in 0 .. width: their cells by conversion, which for such values is what
    // floor and ceil give (and costs no call).
    const int ia = static_cast<int>(xa);
    const double xaFloor = ia;
    const int ib = static_cast<int>(xb) + (static_cast<int>(xb) < xb);
    const double xbCeil = ib;
    if (ib <= ia + 1) {
      // Within one cell: the share right of the edge's middle in it goes to the next cell.
      const double mid = 0.5 * (x + xNext) - xaFloor;
      cells[ia] += d - d * mid;
      cells[ia + 1] += d * mid;
    } else {
      const double s = 1 / (xb - xa);
      const double fa = xa - xaFloor;
      const double a0 = 0.5 * s * (1 - fa) * (1 - fa);
      const double fb = xb - xbCeil + 1;
      const double am = 0.5 * s * fb * fb;
      cells[ia] += d * a0;
      if (ib == ia + 2) {
        cells[ia + 1] += d * (1 - a0 - am);
      } else {
        const double a1 = s * (1.5 - fa);
        cells[ia + 1] += d * (a1 - a0);
        // The cells the edge crosses whole each take the same share: added once for the run.
        ramps[ia + 2] += d * s;
        ramps[ib - 1] -= d * s;
        const double a2 = a1 + (ib - ia - 3) * s;
        cells[ib - 1] += d * (1 - a2 - am);
      }
      cells[ib] += d * am;
    }
    x = xNext;
  }
}

void TAreaCoverage::Polygon(const double* XY, size_t Count) {
  if (Count < 3) return;
  double x0 = XY[0], x1 = XY[0], y0 = XY[1], y1 = XY[1];
  for (size_t i = 1; i < Count; ++i) {
    x0 = std::min(x0, XY[2 * i]), x1 = std::max(x1, XY[2 * i]);
    y0 = std::min(y0, XY[2 * i + 1]), y1 = std::max(y1, XY[2 * i + 1]);
  }
  // Wholly left of the surface a closed polygon's edges rise and fall along its side alike;
  // anywhere else outside it they reach nothing.
  if (!(x1 > 0 && x0 < FW && y1 > FTop && y0 < FTop + FH)) return;
  for (size_t i = 0; i < Count; ++i) {
    const size_t j = (i + 1) % Count;
    Edge(XY[2 * i], XY[2 * i + 1], XY[2 * j], XY[2 * j + 1]);
  }
}

void TAreaCoverage::Polygon(const double* XY, size_t Count, int RowFrom, int RowEnd) {
  RowFrom = std::max(RowFrom, 0);
  RowEnd = std::min(RowEnd, FH * kSubRows);
  if (Count < 3 || RowFrom >= RowEnd) return;
  double x0 = XY[0], x1 = XY[0], y0 = XY[1], y1 = XY[1];
  for (size_t i = 1; i < Count; ++i) {
    x0 = std::min(x0, XY[2 * i]), x1 = std::max(x1, XY[2 * i]);
    y0 = std::min(y0, XY[2 * i + 1]), y1 = std::max(y1, XY[2 * i + 1]);
  }
  if (!(x1 > 0 && x0 < FW && y1 > FTop && y0 < FTop + FH)) return;  // as Polygon passes it over
  for (size_t i = 0; i < Count; ++i) {
    const size_t j = (i + 1) % Count;
    EdgeInRows(XY[2 * i], XY[2 * i + 1], XY[2 * j], XY[2 * j + 1], RowFrom, RowEnd);
  }
}

std::vector<uint8_t> TAreaCoverage::Resolve(bool EvenOdd, bool Binary, const TWholeCells* Whole) const {
  if (Whole && !Whole->Any()) Whole = nullptr;
  std::vector<uint8_t> out(static_cast<size_t>(FW) * static_cast<size_t>(FH), 0);
  std::vector<double> sum(static_cast<size_t>(FW));
  for (int row = 0; row < FH; ++row) {
    std::fill(sum.begin(), sum.end(), 0.0);
    for (int sub = 0; sub < kSubRows; ++sub) {
      const size_t at = (static_cast<size_t>(row) * kSubRows + static_cast<size_t>(sub)) * FStride;
      const double* cells = FCells.data() + at;
      const double* ramps = FRamps.data() + at;
      double winding = 0, ramp = 0;
      for (int x = 0; x < FW; ++x) {
        ramp += ramps[x];
        winding += cells[x] + ramp;
        double c = std::fabs(winding);
        if (EvenOdd) {
          c = std::fmod(c, 2.0);
          if (c > 1) c = 2 - c;
        } else {
          c = Whole && Whole->Whole(x, row * kSubRows + sub) ? 1.0 : std::min(c, 1.0);
        }
        sum[static_cast<size_t>(x)] += c;
      }
    }
    uint8_t* o = out.data() + static_cast<size_t>(row) * static_cast<size_t>(FW);
    for (int x = 0; x < FW; ++x) {
      const double c = sum[static_cast<size_t>(x)] / kSubRows;
      o[x] = Binary ? (c >= 0.5 ? 255 : 0) : static_cast<uint8_t>(std::lround(std::min(c, 1.0) * 255));
    }
  }
  return out;
}

void TAreaCoverage::MarkCovered(TWholeCells& Whole, double Least) const {
  for (int row = 0; row < FH * kSubRows; ++row) {
    const size_t at = static_cast<size_t>(row) * FStride;
    const double* cells = FCells.data() + at;
    const double* ramps = FRamps.data() + at;
    double winding = 0, ramp = 0;
    int from = -1;  // where the run of such cells being passed began
    for (int x = 0; x < FW; ++x) {
      ramp += ramps[x];
      winding += cells[x] + ramp;
      if (std::fabs(winding) >= Least) {
        if (from < 0) from = x;
      } else if (from >= 0) {
        Whole.MarkRun(row, from, x);
        from = -1;
      }
    }
    if (from >= 0) Whole.MarkRun(row, from, FW);
  }
  Whole.Done();
}

TWholeCells::TWholeCells(int Width, int Height, int Top)
    : FW(std::max(Width, 0)), FH(std::max(Height, 0)), FTop(Top), FRows(FH * TAreaCoverage::kSubRows),
      FStride(static_cast<size_t>(FW) + 1), FBegun(FStride * static_cast<size_t>(FRows), 0), FCount(FBegun.size(), 0) {}

void TWholeCells::Convex(const double* XY, size_t Count) {
  ++FSinceDone;
  if (Count < 3) return;
  constexpr double kSub = TAreaCoverage::kSubRows;
  // The sides in quarter rows of the band, each once: a dense dashed outline marks hundreds of
  // thousands of dashes, and each side is looked at on every quarter row the dash passes.
  struct TSide {
    double Ax, Ay, Bx, By, Lo, Hi;
  };
  thread_local std::vector<TSide> sides;
  sides.resize(Count);
  double y0 = HUGE_VAL, y1 = -HUGE_VAL;
  for (size_t i = 0; i < Count; ++i) {
    const double x = XY[2 * i], y = (XY[2 * i + 1] - FTop) * kSub;
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  // The quarter rows whose top and bottom both lie within the polygon's height.
  const int first = std::max(0, static_cast<int>(std::ceil(std::max(y0, -1.0))));
  const int end = std::min(FRows, static_cast<int>(std::floor(std::min(y1, static_cast<double>(FRows) + 1))));
  if (first + 1 > end) return;
  for (size_t i = 0; i < Count; ++i) {
    const size_t j = (i + 1) % Count;
    TSide& s = sides[i];
    s.Ax = XY[2 * i], s.Ay = (XY[2 * i + 1] - FTop) * kSub, s.Bx = XY[2 * j], s.By = (XY[2 * j + 1] - FTop) * kSub;
    s.Lo = std::min(s.Ay, s.By), s.Hi = std::max(s.Ay, s.By);
  }
  // The polygon's extent along the line at Y (quarter rows of the band): its sides' crossings.
  auto span = [&](double Y, double& L, double& R) {
    L = HUGE_VAL, R = -HUGE_VAL;
    for (const TSide& s : sides) {
      if (Y < s.Lo || Y > s.Hi) continue;
      if (s.Ay == s.By) {
        L = std::min({L, s.Ax, s.Bx}), R = std::max({R, s.Ax, s.Bx});
      } else {
        const double x = s.Ax + (s.Bx - s.Ax) * (Y - s.Ay) / (s.By - s.Ay);
        L = std::min(L, x), R = std::max(R, x);
      }
    }
  };
  // Across a quarter row the left side of a convex polygon lies at most as far left as at the
  // row's top or bottom, its right side as far right: the cells between both rows' inner ends are
  // wholly inside (a hair narrower, for the rounding of the crossings). Each row's bottom is the
  // next one's top.
  double l0, r0;
  span(first, l0, r0);
  for (int row = first; row + 1 <= end; ++row) {
    double l1, r1;
    span(row + 1.0, l1, r1);
    const double lo = std::max(l0, l1) + 1e-9, hi = std::min(r0, r1) - 1e-9;
    l0 = l1, r0 = r1;
    if (!(lo < hi)) continue;
    const int a = static_cast<int>(std::max(0.0, std::ceil(lo)));
    const int b = static_cast<int>(std::min(static_cast<double>(FW), std::floor(hi)));
    if (a >= b) continue;
    int32_t* begun = FBegun.data() + static_cast<size_t>(row) * FStride;
    ++begun[a];
    --begun[b];
    FAny = true;
  }
}

void TWholeCells::MarkRun(int Row, int A, int B) {
  if (Row < 0 || Row >= FRows) return;
  A = std::max(A, 0), B = std::min(B, FW);
  if (A >= B) return;
  int32_t* begun = FBegun.data() + static_cast<size_t>(Row) * FStride;
  ++begun[A];
  --begun[B];
  FAny = true;
}

bool TWholeCells::CoversConvex(const double* XY, size_t Count, int* OpenFrom, int* OpenEnd) const {
  if (Count < 3) return false;
  constexpr double kSub = TAreaCoverage::kSubRows;
  thread_local std::vector<double> ys;
  ys.resize(Count);
  double y0 = HUGE_VAL, y1 = -HUGE_VAL;
  for (size_t i = 0; i < Count; ++i) {
    const double y = (XY[2 * i + 1] - FTop) * kSub;
    if (!std::isfinite(XY[2 * i]) || !std::isfinite(y)) return false;
    ys[i] = y;
    y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  const int first = static_cast<int>(std::max(0.0, std::floor(y0)));
  const int end = static_cast<int>(std::min(static_cast<double>(FRows), std::ceil(y1)));
  if (first >= end) return true;  // reaching no row of the band
  if (!FAny || FOpen.empty()) return false;
  // The polygon's extent along each quarter row's top and bottom (its sides' crossings, worked
  // out once for the two rows each line bounds), then along each row: those of its top and
  // bottom and of its points inside it.
  const size_t lines = static_cast<size_t>(end - first) + 1;
  thread_local std::vector<double> lo, hi;
  lo.assign(2 * lines, HUGE_VAL);
  hi.assign(2 * lines, -HUGE_VAL);
  double* rowLo = lo.data() + lines;
  double* rowHi = hi.data() + lines;
  for (size_t i = 0; i < Count; ++i) {
    const size_t j = (i + 1) % Count;
    const double ax = XY[2 * i], ay = ys[i], bx = XY[2 * j], by = ys[j];
    const double ya = std::min(ay, by), yb = std::max(ay, by);
    const int k0 = std::max(first, static_cast<int>(std::ceil(ya))), k1 = std::min(end, static_cast<int>(std::floor(yb)));
    for (int k = k0; k <= k1; ++k) {
      const double x = ay == by ? std::min(ax, bx) : ax + (bx - ax) * (k - ay) / (by - ay);
      const double x2 = ay == by ? std::max(ax, bx) : x;
      const size_t at = static_cast<size_t>(k - first);
      lo[at] = std::min(lo[at], x), hi[at] = std::max(hi[at], x2);
    }
    // A point inside a row (not on its lines, whose crossings hold it).
    const double row = std::floor(ay);
    if (row != ay && row >= first && row < end) {
      const size_t at = static_cast<size_t>(row - first);
      rowLo[at] = std::min(rowLo[at], ax), rowHi[at] = std::max(rowHi[at], ax);
    }
  }
  auto at = [&](size_t R, size_t C) { return FOpen[R * FStride + C]; };
  // Whether the polygon reaches a cell not marked in the row.
  auto open = [&](int Row) {
    const size_t k = static_cast<size_t>(Row - first);
    const double l = std::min({lo[k], lo[k + 1], rowLo[k]}), r = std::max({hi[k], hi[k + 1], rowHi[k]});
    if (!(l <= r)) return false;  // touching the row nowhere
    // The cells the extent reaches, a hair wider for the rounding of the crossings.
    const size_t c0 = static_cast<size_t>(std::clamp(std::floor(l - 1e-9), 0.0, static_cast<double>(FW)));
    const size_t c1 = static_cast<size_t>(std::clamp(std::floor(r + 1e-9) + 1, 0.0, static_cast<double>(FW)));
    if (c0 >= c1) return false;
    const size_t r0 = static_cast<size_t>(Row), r1 = r0 + 1;
    return at(r1, c1) - at(r0, c1) - at(r1, c0) + at(r0, c0) != 0;
  };
  int from = first;
  while (from < end && !open(from)) ++from;
  if (from == end) return true;
  if (OpenFrom) {
    // The last such row, looked for from the bottom.
    int last = end - 1;
    while (last > from && !open(last)) --last;
    *OpenFrom = from;
    *OpenEnd = last + 1;
  }
  return false;
}

void TWholeCells::Done() {
  FSinceDone = 0;
  FOpen.assign(static_cast<size_t>(FRows + 1) * FStride, 0);
  for (int row = 0; row < FRows; ++row) {
    const int32_t* begun = FBegun.data() + static_cast<size_t>(row) * FStride;
    int32_t* counts = FCount.data() + static_cast<size_t>(row) * FStride;
    const int32_t* above = FOpen.data() + static_cast<size_t>(row) * FStride;
    int32_t* open = FOpen.data() + static_cast<size_t>(row + 1) * FStride;
    int32_t marks = 0, left = 0;
    for (int x = 0; x < FW; ++x) {
      marks += begun[x];
      counts[x] = marks;
      left += marks > 0 ? 0 : 1;
      open[x + 1] = above[x + 1] + left;
    }
  }
}

bool TWholeCells::Covers(double X0, double Y0, double X1, double Y1) const {
  if (!(std::isfinite(X0) && std::isfinite(Y0) && std::isfinite(X1) && std::isfinite(Y1))) return false;
  constexpr double kSub = TAreaCoverage::kSubRows;
  auto held = [](double V, int Hi) { return static_cast<size_t>(std::clamp(V, 0.0, static_cast<double>(Hi))); };
  const size_t c0 = held(std::floor(X0), FW), c1 = held(std::ceil(X1), FW);
  const size_t r0 = held(std::floor((Y0 - FTop) * kSub), FRows), r1 = held(std::ceil((Y1 - FTop) * kSub), FRows);
  if (c0 >= c1 || r0 >= r1) return true;
  if (!FAny || FOpen.empty()) return false;
  auto at = [&](size_t R, size_t C) { return FOpen[R * FStride + C]; };
  return at(r1, c1) - at(r0, c1) - at(r1, c0) + at(r0, c0) == 0;
}

TSampledCoverage::TSampledCoverage(int Width, int Height, int Top, int Grid)
    : FW(std::max(Width, 0)), FH(std::max(Height, 0)), FTop(Top), FGrid(std::max(Grid, 1)),
      FStride(static_cast<size_t>(FW) * static_cast<size_t>(FGrid) + 1),
      FMarks(FStride * static_cast<size_t>(FH) * static_cast<size_t>(FGrid), 0) {}

void TSampledCoverage::Edge(double X0, double Y0, double X1, double Y1, int32_t Weight) {
  if (!(std::isfinite(X0) && std::isfinite(Y0) && std::isfinite(X1) && std::isfinite(Y1)) || Y0 == Y1 || Weight == 0) return;
  int32_t dir = Weight;
  if (Y0 > Y1) {
    std::swap(X0, X1);
    std::swap(Y0, Y1);
    dir = -Weight;
  }
  // Point rows in the band's own units: row j lies at (j + 0.5) / Grid; an edge from Y0 down to
  // Y1 passes the rows whose points lie at or below Y0 and above Y1.
  const double g = FGrid, top = static_cast<double>(FTop) * g;
  const double first = std::ceil(std::max(Y0 * g - top - 0.5, 0.0)), end = std::min(std::ceil(Y1 * g - top - 0.5), static_cast<double>(FH) * g);
  const double dxdy = (X1 - X0) / (Y1 - Y0);
  const double columns = static_cast<double>(FStride - 1);
  if (end > first) FRowsPassed += static_cast<size_t>(end - first);
  for (double j = first; j < end; ++j) {
    const double y = (j + 0.5 + top) / g;
    const double x = X0 + (y - Y0) * dxdy;
    // The first point at or right of the edge: from it on the winding changes. A crossing that
    // is no number (an edge of coordinates near the ends of double) counts at the left side, so
    // the row's windings still balance.
    const double at = std::ceil(x * g - 0.5);
    const double column = at >= 0 ? std::min(at, columns) : 0.0;
    FMarks[static_cast<size_t>(j) * FStride + static_cast<size_t>(column)] += dir;
  }
}

void TSampledCoverage::Polygon(const double* XY, size_t Count) {
  if (Count < 3) return;
  double x1 = XY[0], y0 = XY[1], y1 = XY[1];
  for (size_t i = 1; i < Count; ++i) x1 = std::max(x1, XY[2 * i]), y0 = std::min(y0, XY[2 * i + 1]), y1 = std::max(y1, XY[2 * i + 1]);
  // Right of the surface, above or below the band, no point's winding changes; left of it every
  // point's changes by as much up as down.
  if (!(x1 > 0 && y1 > FTop && y0 < FTop + FH)) return;
  for (size_t i = 0; i < Count; ++i) {
    const size_t j = (i + 1) % Count;
    Edge(XY[2 * i], XY[2 * i + 1], XY[2 * j], XY[2 * j + 1]);
  }
}

std::vector<uint8_t> TSampledCoverage::Resolve(bool EvenOdd) const {
  std::vector<uint8_t> out(static_cast<size_t>(FW) * static_cast<size_t>(FH), 0);
  std::vector<int> count(static_cast<size_t>(FW));
  const int samples = FGrid * FGrid;
  for (int row = 0; row < FH; ++row) {
    std::fill(count.begin(), count.end(), 0);
    for (int sub = 0; sub < FGrid; ++sub) {
      const int32_t* marks = FMarks.data() + (static_cast<size_t>(row) * FGrid + static_cast<size_t>(sub)) * FStride;
      int winding = 0;
      for (size_t k = 0; k + 1 < FStride; ++k) {
        winding += marks[k];
        count[k / static_cast<size_t>(FGrid)] += EvenOdd ? (winding & 1) : (winding != 0);
      }
    }
    uint8_t* o = out.data() + static_cast<size_t>(row) * static_cast<size_t>(FW);
    for (int x = 0; x < FW; ++x) o[x] = static_cast<uint8_t>((count[static_cast<size_t>(x)] * 255 + samples / 2) / samples);
  }
  return out;
}
