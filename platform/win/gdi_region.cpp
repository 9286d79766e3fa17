// Regions: y-banded span lists, their boolean operations, rasterised shapes and the region API.
//
// A region is a list of bands (rows top..bottom-1 sharing the same sorted, disjoint x-spans).
// Every operation produces the canonical form (adjacent equal bands merged), so two regions
// covering the same pixels compare equal.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/win/gdi_internal.h"

namespace {

void NormaliseSpans(std::vector<TSpan>& v) {
  if (v.size() < 2) {
    if (v.size() == 1 && v[0].x0 >= v[0].x1) v.clear();
    return;
  }
  std::sort(v.begin(), v.end(), [](const TSpan& a, const TSpan& b) { return a.x0 < b.x0; });
  size_t o = 0;
  for (const TSpan& s : v) {
    if (s.x0 >= s.x1) continue;
    if (o > 0 && s.x0 <= v[o - 1].x1) {
      v[o - 1].x1 = std::max(v[o - 1].x1, s.x1);
    } else {
      v[o++] = s;
    }
  }
  v.resize(o);
}

bool SameSpans(const std::vector<TSpan>& a, const std::vector<TSpan>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].x0 != b[i].x0 || a[i].x1 != b[i].x1) return false;
  return true;
}

void AppendBand(std::vector<TBand>& out, int top, int bottom, std::vector<TSpan>&& spans) {
  if (spans.empty() || top >= bottom) return;
  if (!out.empty() && out.back().bottom == top && SameSpans(out.back().spans, spans)) {
    out.back().bottom = bottom;
    return;
  }
  out.push_back(TBand{top, bottom, std::move(spans)});
}

bool OpKeeps(int mode, bool a, bool b) {
  switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    case RGN_DIFF: return a && !b;
    default: return a;
  }
}

std::vector<TSpan> CombineSpans(const std::vector<TSpan>* a, const std::vector<TSpan>* b, int mode) {
  static const std::vector<TSpan> none;
  const std::vector<TSpan>& A = a ? *a : none;
  const std::vector<TSpan>& B = b ? *b : none;
  std::vector<TSpan> out;
  if (mode == RGN_AND && (A.empty() || B.empty())) return out;
  if (B.empty() && mode != RGN_AND) return A;
  if (A.empty() && (mode == RGN_OR || mode == RGN_XOR)) return B;
  // Sweep over the span boundaries of both lists.
  size_t i = 0, j = 0;
  bool inA = false, inB = false;
  int x = INT_MIN;
  bool cur = false;
  int start = 0;
  while (i < 2 * A.size() || j < 2 * B.size()) {
    int xa = i < 2 * A.size() ? (i % 2 ? A[i / 2].x1 : A[i / 2].x0) : INT_MAX;
    int xb = j < 2 * B.size() ? (j % 2 ? B[j / 2].x1 : B[j / 2].x0) : INT_MAX;
    x = std::min(xa, xb);
    if (xa == x) { inA = !(i % 2); ++i; }
    if (xb == x) { inB = !(j % 2); ++j; }
    bool now = OpKeeps(mode, inA, inB);
    if (now != cur) {
      if (now) start = x;
      else out.push_back(TSpan{start, x});
      cur = now;
    }
  }
  return out;
}

int64_t FloorDiv(__int128 a, __int128 b) {
  __int128 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  if (q > INT_MAX) return INT_MAX;
  if (q < INT_MIN) return INT_MIN;
  return static_cast<int64_t>(q);
}
int64_t CeilDiv(__int128 a, __int128 b) { return -FloorDiv(-a, b); }

// Rows a shape may cover when the caller gives no tighter bound: keeps hostile coordinates from
// allocating gigabytes of rows.
constexpr int kRowLimit = 1 << 16;

std::atomic<unsigned long long> gRegionCombines{0};

}  // namespace

TRegion TRegion::FromRect(int l, int t, int r, int b) {
  TRegion g;
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  if (l < r && t < b) g.Bands.push_back(TBand{t, b, {TSpan{l, r}}});
  return g;
}

TRegion TRegion::FromRows(int top, std::vector<std::vector<TSpan>>& rows) {
  TRegion g;
  for (size_t i = 0; i < rows.size(); ++i) {
    NormaliseSpans(rows[i]);
    int y = top + static_cast<int>(i);
    AppendBand(g.Bands, y, y + 1, std::move(rows[i]));
  }
  return g;
}

TRegion TRegion::Combine(const TRegion& a, const TRegion& b, int mode) {
  if (mode == RGN_COPY) return a;
  gRegionCombines.fetch_add(1, std::memory_order_relaxed);
  TRegion out;
  std::vector<int> ys;
  ys.reserve(2 * (a.Bands.size() + b.Bands.size()));
  for (const TBand& x : a.Bands) { ys.push_back(x.top); ys.push_back(x.bottom); }
  for (const TBand& x : b.Bands) { ys.push_back(x.top); ys.push_back(x.bottom); }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  size_t ia = 0, ib = 0;
  for (size_t k = 0; k + 1 < ys.size(); ++k) {
    int y0 = ys[k], y1 = ys[k + 1];
    while (ia < a.Bands.size() && a.Bands[ia].bottom <= y0) ++ia;
    while (ib < b.Bands.size() && b.Bands[ib].bottom <= y0) ++ib;
    const std::vector<TSpan>* sa = ia < a.Bands.size() && a.Bands[ia].top <= y0 ? &a.Bands[ia].spans : nullptr;
    const std::vector<TSpan>* sb = ib < b.Bands.size() && b.Bands[ib].top <= y0 ? &b.Bands[ib].spans : nullptr;
    if (!sa && !sb) continue;
    AppendBand(out.Bands, y0, y1, CombineSpans(sa, sb, mode));
  }
  return out;
}

TRegion TRegion::UnionOf(std::vector<TRegion> parts) {
  while (parts.size() > 1) {
    size_t k = 0;
    for (size_t i = 0; i < parts.size(); i += 2)
      parts[k++] = i + 1 < parts.size() ? Combine(parts[i], parts[i + 1], RGN_OR) : std::move(parts[i]);
    parts.resize(k);
  }
  return parts.empty() ? TRegion{} : std::move(parts.front());
}

TRegion TRegion::FromBands(std::vector<TBand> bands) {
  std::erase_if(bands, [](const TBand& b) { return b.top >= b.bottom; });
  std::sort(bands.begin(), bands.end(), [](const TBand& a, const TBand& b) { return a.top < b.top; });
  bool disjoint = true;
  for (size_t i = 1; i < bands.size() && disjoint; ++i) disjoint = bands[i].top >= bands[i - 1].bottom;
  if (!disjoint) {
    std::vector<TRegion> parts(bands.size());
    for (size_t i = 0; i < bands.size(); ++i) parts[i] = FromBands({std::move(bands[i])});
    return UnionOf(std::move(parts));
  }
  TRegion g;
  for (TBand& b : bands) {
    NormaliseSpans(b.spans);
    AppendBand(g.Bands, b.top, b.bottom, std::move(b.spans));
  }
  return g;
}

TRegion TRegion::FromRects(std::vector<RECT> rects) {
  for (RECT& r : rects) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
  }
  std::erase_if(rects, [](const RECT& r) { return r.left >= r.right || r.top >= r.bottom; });
  std::stable_sort(rects.begin(), rects.end(), [](const RECT& a, const RECT& b) {
    return a.top != b.top ? a.top < b.top : a.bottom < b.bottom;
  });
  std::vector<TBand> bands;
  for (const RECT& r : rects) {
    if (bands.empty() || bands.back().top != r.top || bands.back().bottom != r.bottom) bands.push_back(TBand{r.top, r.bottom, {}});
    bands.back().spans.push_back(TSpan{r.left, r.right});
  }
  return FromBands(std::move(bands));
}

RECT TRegion::Box() const {
  if (Bands.empty()) return RECT{0, 0, 0, 0};
  RECT r{INT_MAX, Bands.front().top, INT_MIN, Bands.back().bottom};
  for (const TBand& b : Bands) {
    r.left = std::min(r.left, b.spans.front().x0);
    r.right = std::max(r.right, b.spans.back().x1);
  }
  return r;
}

int64_t RegionParts(const TRegion& R) {
  int64_t n = static_cast<int64_t>(R.Bands.size());
  for (const TBand& b : R.Bands) n += static_cast<int64_t>(b.spans.size());
  return n;
}

int TRegion::Kind() const {
  if (Bands.empty()) return NULLREGION;
  return Bands.size() == 1 && Bands[0].spans.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

void TRegion::Offset(int dx, int dy) {
  // Coordinates stop at the ends of int rather than wrap round to the other side.
  bool cut = false;
  auto moved = [&cut](int v, int d) {
    const int64_t m = int64_t(v) + d;
    cut |= m < INT_MIN || m > INT_MAX;
    return static_cast<int>(std::clamp<int64_t>(m, INT_MIN, INT_MAX));
  };
  for (TBand& b : Bands) {
    b.top = moved(b.top, dy);
    b.bottom = moved(b.bottom, dy);
    for (TSpan& s : b.spans) { s.x0 = moved(s.x0, dx); s.x1 = moved(s.x1, dx); }
  }
  if (!cut) return;
  // What was pressed against an end of int has no size left: drop it.
  for (TBand& b : Bands)
    std::erase_if(b.spans, [](const TSpan& s) { return s.x0 >= s.x1; });
  std::erase_if(Bands, [](const TBand& b) { return b.top >= b.bottom || b.spans.empty(); });
}

const TBand* TRegion::BandAt(int y) const {
  auto it = std::upper_bound(Bands.begin(), Bands.end(), y,
                             [](int v, const TBand& b) { return v < b.bottom; });
  if (it == Bands.end() || it->top > y) return nullptr;
  return &*it;
}

bool TRegion::Contains(int x, int y) const {
  const TBand* b = BandAt(y);
  if (!b) return false;
  for (const TSpan& s : b->spans)
    if (x >= s.x0 && x < s.x1) return true;
  return false;
}

bool TRegion::Intersects(const RECT& r) const {
  if (r.left >= r.right || r.top >= r.bottom) return false;
  for (const TBand& b : Bands) {
    if (b.bottom <= r.top) continue;
    if (b.top >= r.bottom) break;
    for (const TSpan& s : b.spans)
      if (s.x0 < r.right && s.x1 > r.left) return true;
  }
  return false;
}

std::vector<RECT> TRegion::Rects() const {
  std::vector<RECT> v;
  for (const TBand& b : Bands)
    for (const TSpan& s : b.spans) v.push_back(RECT{s.x0, b.top, s.x1, b.bottom});
  return v;
}

bool TRegion::operator==(const TRegion& o) const {
  if (Bands.size() != o.Bands.size()) return false;
  for (size_t i = 0; i < Bands.size(); ++i)
    if (Bands[i].top != o.Bands[i].top || Bands[i].bottom != o.Bands[i].bottom ||
        !SameSpans(Bands[i].spans, o.Bands[i].spans))
      return false;
  return true;
}

namespace {
using TEdge = TPolyEdge;
struct TCross {
  int64_t px;
  int dir;
};

// The first pixel whose centre lies at or right of where edge e crosses the centre line of row
// y (y1 <= y < y2): the crossing is x = x1 + (2y + 1 - 2y1)(x2 - x1) / (2(y2 - y1)), the pixel
// ceil(x - 1/2).
// The numerator and denominator of that crossing's pixel, ceil(a / b), in 64 bits: false when
// they overflow (coordinates far apart near the ends of int).
bool CrossingTerms(const TEdge& e, int64_t y, int64_t& a, int64_t& b) {
  const int64_t d = 2 * (e.y2 - e.y1), dy = 2 * y + 1 - 2 * e.y1, dx = e.x2 - e.x1;
  int64_t n1, n2, n, n2x;
  return !__builtin_mul_overflow(e.x1, d, &n1) && !__builtin_mul_overflow(dy, dx, &n2) &&
         !__builtin_add_overflow(n1, n2, &n) && !__builtin_mul_overflow(n, int64_t{2}, &n2x) &&
         !__builtin_sub_overflow(n2x, d, &a) && !__builtin_mul_overflow(d, int64_t{2}, &b);
}

// ceil(q + r / b) cut to the same ends as CeilDiv's: -INT_MAX .. INT_MAX + 1.
int64_t CrossingPixel(int64_t q, int64_t r) { return std::clamp<int64_t>(q + (r != 0), -int64_t{INT_MAX}, -int64_t{INT_MIN}); }

int64_t CrossingOf(const TEdge& e, int64_t y) {
  int64_t a, b;
  if (CrossingTerms(e, y, a, b)) {  // the usual case, several times faster than in 128 bits
    int64_t q = a / b, r = a % b;   // b > 0
    if (r < 0) {
      r += b;
      --q;
    }
    return CrossingPixel(q, r);
  }
  const __int128 D = 2 * (e.y2 - e.y1);
  const __int128 N = static_cast<__int128>(e.x1) * D + static_cast<__int128>(2 * y + 1 - 2 * e.y1) * (e.x2 - e.x1);
  return CeilDiv(2 * N - D, 2 * D);
}

// An edge's crossings row after row, exactly as CrossingOf finds them, with one division at the
// first row: from one row to the next the numerator grows by 4 (x2 - x1).
struct TCrossSteps {
  int64_t Q = 0, R = 0, B = 1, SQ = 0, SR = 0;
  // Rows first .. last; false when their terms pass 64 bits (CrossingOf then does each row).
  bool Start(const TEdge& e, int64_t first, int64_t last) {
    int64_t a, b, aLast, bLast;
    if (!CrossingTerms(e, first, a, b) || !CrossingTerms(e, last, aLast, bLast)) return false;
    B = b;
    Q = a / b;
    R = a % b;
    if (R < 0) {
      R += b;
      --Q;
    }
    const int64_t step = 4 * (e.x2 - e.x1);
    SQ = step / b;
    SR = step % b;
    if (SR < 0) {
      SR += b;
      --SQ;
    }
    return true;
  }
  int64_t Next() {
    const int64_t px = CrossingPixel(Q, R);
    Q += SQ;
    R += SR;
    if (R >= B) {
      R -= B;
      ++Q;
    }
    return px;
  }
};

// The spans of one row given the crossings of the edges over it, cut to [xmin, xmax), appended
// to out (not yet sorted or merged).
void SpansOfCrossings(TCross* cr, size_t n, int mode, int64_t xmin, int64_t xmax, std::vector<TSpan>& out) {
  // Crossings often come in order (a path's neighbouring edges, a row's order kept from the row
  // before): a sort only when they are not.
  auto byX = [](const TCross& a, const TCross& b) { return a.px < b.px; };
  if (!std::is_sorted(cr, cr + n, byX)) std::sort(cr, cr + n, byX);
  int wind = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    wind += cr[i].dir;
    const bool inside = mode == WINDING ? wind != 0 : (i % 2) == 0;
    const int64_t x0 = std::max(cr[i].px, xmin), x1 = std::min(cr[i + 1].px, xmax);
    if (inside && x0 < x1) out.push_back(TSpan{static_cast<int>(x0), static_cast<int>(x1)});
  }
}

// The edge from a to b, pointing down; false for a level one, which crosses no row.
bool EdgeOf(const POINT& a, const POINT& b, TEdge& e) {
  if (a.y == b.y) return false;
  e = a.y < b.y ? TEdge{a.x, a.y, b.x, b.y, 1} : TEdge{b.x, b.y, a.x, a.y, -1};
  return true;
}

// The rows a shape whose points lie between ymin and ymax (inclusive) is rasterised in.
void RowsOf(int64_t ymin, int64_t ymax, const RECT* Within, int64_t& top, int64_t& bottom) {
  top = std::max<int64_t>(ymin, -kRowLimit);
  bottom = std::min<int64_t>(ymax, kRowLimit);
  if (Within) {
    top = std::max<int64_t>(top, Within->top);
    bottom = std::min<int64_t>(bottom, Within->bottom);
  }
}
}  // namespace

// Rows over which at least kCountedCrossings edges lie, within kColumnsPerCrossing columns an
// edge (the columns the polygon can reach), are made by counting their crossings into their
// columns rather than sorting them, up to 64 rows at a time.
constexpr size_t kCountedCrossings = 64;
constexpr int64_t kColumnsPerCrossing = 4;

TRegion PolygonRegion(const POINT* pts, const int* counts, int polys, int mode, const RECT* Within) {
  std::vector<TEdge> edges;
  size_t total = 0;
  for (int k = 0; k < polys; ++k) total += static_cast<size_t>(std::max(0, counts[k]));
  edges.reserve(total);
  int64_t ymin = INT64_MAX, ymax = INT64_MIN;
  const POINT* p = pts;
  for (int k = 0; k < polys; ++k) {
    int n = counts[k];
    for (int i = 0; i < n; ++i) {
      POINT a = p[i], b = p[(i + 1) % n];
      ymin = std::min<int64_t>(ymin, a.y);
      ymax = std::max<int64_t>(ymax, a.y);
      TEdge e;
      if (EdgeOf(a, b, e)) edges.push_back(e);
    }
    p += n;
  }
  TRegion g;
  if (edges.empty()) return g;
  int64_t top, bottom;
  RowsOf(ymin, ymax, Within, top, bottom);
  const int64_t xmin = Within ? Within->left : INT_MIN, xmax = Within ? Within->right : INT_MAX;
  if (top >= bottom || xmin >= xmax) return g;
  // The edges over a row are kept in the order of their crossings in the row before: crossings
  // move little from row to row, so most rows find them in order or nearly (a dense zig-zag of
  // 100,000 edges over every row sorted each row's crossings anew, half of its time).
  std::stable_sort(edges.begin(), edges.end(), [](const TEdge& a, const TEdge& b) { return a.y1 < b.y1; });
  struct TActiveEdge {
    const TEdge* E;
    TCrossSteps Steps;
    bool Stepped;
  };
  std::vector<TCross> cr;
  std::vector<TSpan> spans;
  size_t next = 0;
  std::vector<TActiveEdge> active, moved;
  std::vector<TCross> crMoved;
  std::vector<size_t> order;
  // The columns any crossing kept can lie in: a crossing lies between its edge's ends.
  int64_t colLo = INT64_MAX, colHi = INT64_MIN;
  for (const TEdge& e : edges) {
    colLo = std::min({colLo, e.x1, e.x2});
    colHi = std::max({colHi, e.x1, e.x2});
  }
  const int64_t colFrom = std::max(colLo, xmin), colTo = std::min(colHi + 1, xmax);
  const int64_t columns = std::max<int64_t>(colTo - colFrom, 0);
  std::vector<int> marks, leftOf;
  auto inside = [mode](int w) { return mode == WINDING ? w != 0 : (w & 1) != 0; };
  // Row y's spans from the windings counted into its columns (marks) and left of them (Wind).
  auto countedRow = [&](int64_t y, const int* Marks, int Wind) {
    spans.clear();
    int64_t start = INT64_MIN;
    for (int64_t x = colFrom; x < colTo; ++x) {
      Wind += Marks[x - colFrom];
      if (inside(Wind)) {
        if (start == INT64_MIN) start = x;
      } else if (start != INT64_MIN) {
        spans.push_back(TSpan{static_cast<int>(start), static_cast<int>(x)});
        start = INT64_MIN;
      }
    }
    if (start != INT64_MIN) spans.push_back(TSpan{static_cast<int>(start), static_cast<int>(colTo)});
    AppendBand(g.Bands, static_cast<int>(y), static_cast<int>(y) + 1, std::move(spans));
    spans = {};
  };
  auto activate = [&](int64_t y) {
    TActiveEdge a{&edges[next++], {}, false};
    a.Stepped = a.Steps.Start(*a.E, y, std::min(bottom, a.E->y2) - 1);
    active.push_back(a);
  };
  for (int64_t y = top; y < bottom;) {
    // Sample at the pixel centre row y + 0.5; an edge covers rows y1 <= y < y2. Each edge's
    // crossings are stepped along from the first row it is used in.
    while (next < edges.size() && edges[next].y1 <= y) activate(y);
    std::erase_if(active, [y](const TActiveEdge& a) { return a.E->y2 <= y; });
    // Many crossings over few columns (a polygon crossing itself all over, every row's crossings
    // in another order): a block of rows is made at once, each edge's crossings in it counted
    // into a table of the block's rows and the columns (no sorting, and each edge read once a
    // block, not once a row). The edges keep the order they had; a row sorted by crossings
    // later mends it as it would.
    if (active.size() >= kCountedCrossings && columns <= kColumnsPerCrossing * static_cast<int64_t>(active.size())) {
      const int64_t rows = std::clamp<int64_t>(std::min<int64_t>((int64_t{1} << 18) / (columns + 1), bottom - y), 1, 64);
      const int64_t end = y + rows;
      while (next < edges.size() && edges[next].y1 < end) activate(edges[next].y1);
      marks.assign(static_cast<size_t>(rows * columns), 0);
      leftOf.assign(static_cast<size_t>(rows), 0);
      for (TActiveEdge& a : active) {
        const int step = mode == WINDING ? a.E->dir : 1;
        for (int64_t r = std::max(y, a.E->y1), last = std::min(end, a.E->y2); r < last; ++r) {
          const int64_t px = a.Stepped ? a.Steps.Next() : CrossingOf(*a.E, r);
          if (px <= colFrom) leftOf[static_cast<size_t>(r - y)] += step;
          else if (px < colTo) marks[static_cast<size_t>((r - y) * columns + (px - colFrom))] += step;
        }
      }
      for (int64_t r = y; r < end; ++r)
        countedRow(r, marks.data() + (r - y) * columns, leftOf[static_cast<size_t>(r - y)]);
      y = end;
      continue;
    }
    cr.resize(active.size());
    for (size_t i = 0; i < active.size(); ++i)
      cr[i] = TCross{active[i].Stepped ? active[i].Steps.Next() : CrossingOf(*active[i].E, y), active[i].E->dir};
    // In the order of the crossings, edges crossing at one pixel in the order they go on in (by
    // slope): an insertion sort over the row before's order, which moves few, or a full sort
    // when it would move many.
    auto before = [&](size_t i, size_t j) {
      if (cr[i].px != cr[j].px) return cr[i].px < cr[j].px;
      const TEdge& a = *active[i].E;
      const TEdge& b = *active[j].E;
      return static_cast<__int128>(a.x2 - a.x1) * (b.y2 - b.y1) < static_cast<__int128>(b.x2 - b.x1) * (a.y2 - a.y1);
    };
    size_t moves = 0;
    const size_t budget = 4 * cr.size() + 64;
    for (size_t i = 1; i < cr.size() && moves <= budget; ++i)
      for (size_t j = i; j > 0 && before(j, j - 1) && moves <= budget; --j, ++moves) {
        std::swap(cr[j], cr[j - 1]);
        std::swap(active[j], active[j - 1]);
      }
    if (moves > budget) {
      order.resize(cr.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::sort(order.begin(), order.end(), before);
      moved.clear();
      crMoved.clear();
      for (size_t i : order) {
        moved.push_back(active[i]);
        crMoved.push_back(cr[i]);
      }
      active.swap(moved);
      cr.swap(crMoved);
    }
    spans.clear();
    SpansOfCrossings(cr.data(), cr.size(), mode, xmin, xmax, spans);
    NormaliseSpans(spans);
    AppendBand(g.Bands, static_cast<int>(y), static_cast<int>(y) + 1, std::move(spans));
    spans = {};
    ++y;
  }
  return g;
}

namespace {
// Half-width of an ellipse of radii (a, b) at vertical distance dy from its centre.
double HalfWidth(double a, double b, double dy) {
  double t = 1.0 - (dy * dy) / (b * b);
  return t <= 0 ? -1 : a * std::sqrt(t);
}
}  // namespace

// Rows of a rounded rectangle (an ellipse when the corners span the whole box). The shape is
// made exactly symmetric: each row's right end mirrors its left end, each lower row the upper.
TRoundRows::TRoundRows(int l, int t, int r, int b, int64_t w, int64_t h, const RECT* Within) {
  // Coordinates beyond a billion pixels are cut; sums and differences of them are taken in 64
  // bits, since the box's width alone may pass the range of int.
  const int lim = 1 << 30;
  l = std::clamp(l, -lim, lim);
  t = std::clamp(t, -lim, lim);
  r = std::clamp(r, -lim, lim);
  b = std::clamp(b, -lim, lim);
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  L = l;
  T = t;
  R = r;
  B = b;
  const int64_t boxW = int64_t(r) - l, boxH = int64_t(b) - t;
  if (boxW <= 0 || boxH <= 0) return;  // no rows
  w = std::clamp<int64_t>(w, 0, boxW);
  h = std::clamp<int64_t>(h, 0, boxH);
  Plain = w <= 1 || h <= 1;
  if (Plain && !Within) {
    Whole = true;
    return;
  }
  XMin = INT_MIN;
  XMax = INT_MAX;
  int top = std::max(t, -kRowLimit), bot = std::min(b, kRowLimit);
  if (Within) {
    XMin = Within->left;
    XMax = Within->right;
    top = std::max<int>(top, Within->top);
    bot = std::min<int>(bot, Within->bottom);
  }
  if (Plain) {
    L = std::max<int64_t>(l, XMin);
    R = static_cast<int>(std::min<int64_t>(r, XMax));
    if (L >= R) return;
  } else if (XMin >= XMax) {
    return;
  }
  if (top >= bot) return;
  Top = top;
  Bottom = bot;
  A = w / 2.0;
  Bb = h / 2.0;
}

void TRoundRows::Row(int y, std::vector<TSpan>& out) const {
  if (Plain) {
    out.push_back(TSpan{L, R});
    return;
  }
  // Mirror rows of the lower half onto the upper half for symmetry.
  const int64_t ym = (int64_t(y) - T) < (int64_t(B) - 1 - y) ? y : (int64_t(T) + B - 1 - y);
  const double yc = ym + 0.5, cyTop = T + Bb;
  int64_t x0 = L;
  if (yc < cyTop) {
    const double hw = HalfWidth(A, Bb, yc - cyTop);
    if (hw < 0) return;
    x0 = static_cast<int64_t>(std::ceil(L + A - hw - 0.5 - 1e-9));
  }
  const int64_t x1 = std::min<int64_t>(int64_t(L) + R - x0, XMax);
  x0 = std::max<int64_t>(x0, XMin);
  if (x0 < x1) out.push_back(TSpan{static_cast<int>(x0), static_cast<int>(x1)});
}

namespace {
TRegion RoundShape(int l, int t, int r, int b, int64_t w, int64_t h, const RECT* Within) {
  const TRoundRows s(l, t, r, b, w, h, Within);
  if (s.Whole) return TRegion::FromRect(s.L, s.T, s.R, s.B);
  if (s.Top >= s.Bottom) return TRegion{};
  if (s.Plain) return TRegion::FromRect(s.L, s.Top, s.R, s.Bottom);
  std::vector<std::vector<TSpan>> rows(static_cast<size_t>(s.Bottom - s.Top));
  for (int y = s.Top; y < s.Bottom; ++y) s.Row(y, rows[static_cast<size_t>(y - s.Top)]);
  return TRegion::FromRows(s.Top, rows);
}
}  // namespace

TRegion EllipseRegion(int l, int t, int r, int b, const RECT* Within) {
  // The corners' ellipse spans the whole box, however wide.
  return RoundShape(l, t, r, b, INT64_MAX, INT64_MAX, Within);
}

TRegion RoundRectRegion(int l, int t, int r, int b, int w, int h, const RECT* Within) {
  return RoundShape(l, t, r, b, std::llabs(int64_t(w)), std::llabs(int64_t(h)), Within);
}

void TShapeUnion::Reserve(size_t polygons, size_t edges, size_t ellipses) {
  Pieces.reserve(polygons + ellipses);
  Edges.reserve(edges);
  Ellipses.reserve(ellipses);
}

void TShapeUnion::AddPolygon(const POINT* pts, int n) {
  int64_t ymin = INT64_MAX, ymax = INT64_MIN;
  for (int i = 0; i < n; ++i) {
    ymin = std::min<int64_t>(ymin, pts[i].y);
    ymax = std::max<int64_t>(ymax, pts[i].y);
  }
  int64_t top, bottom;
  RowsOf(ymin, ymax, &W, top, bottom);
  if (top >= bottom || W.left >= W.right) return;
  const size_t first = Edges.size();
  int64_t xmin = INT64_MAX, xmax = INT64_MIN;
  for (int i = 0; i < n; ++i) {
    TEdge e;
    if (EdgeOf(pts[i], pts[(i + 1) % n], e)) Edges.push_back(e);
    xmin = std::min<int64_t>(xmin, pts[i].x);
    xmax = std::max<int64_t>(xmax, pts[i].x);
  }
  if (Edges.size() > first) {
    Pieces.push_back(TPiece{static_cast<int>(top), static_cast<int>(bottom), first, static_cast<int>(Edges.size() - first), xmin, xmax});
    // Its spans lie between its points' columns.
    XLo = std::min(XLo, xmin);
    XHi = std::max(XHi, xmax + 1);
  }
}

void TShapeUnion::AddEllipse(int l, int t, int r, int b) {
  TRoundRows e(l, t, r, b, INT64_MAX, INT64_MAX, &W);
  if (e.Top >= e.Bottom) return;
  Pieces.push_back(TPiece{e.Top, e.Bottom, Ellipses.size(), 0, e.L, e.R});
  Ellipses.push_back(e);
  XLo = std::min<int64_t>(XLo, e.L);
  XHi = std::max<int64_t>(XHi, int64_t{e.R} + 1);
}

TRegion TShapeUnion::Region() {
  TRegion g;
  if (Pieces.empty()) return g;
  // Pieces keep the order they were added in among equal tops: a path's neighbouring pieces
  // touch, so each row's covered run (below) grows piece by piece.
  std::stable_sort(Pieces.begin(), Pieces.end(), [](const TPiece& a, const TPiece& b) { return a.Top < b.Top; });
  // Rows are made a block at a time: each shape over the block gives its spans in every row of
  // it (its edges read once a block, not once a row), counted into a table of the block's
  // columns (+1 where a span starts, -1 where it ends), so no row's spans are ever sorted, and
  // each row is read back over the columns its spans touched.
  // The table covers the columns the shapes reach inside the box, and no more rows than they
  // do: a short line costs a small table.
  const int64_t left = std::max<int64_t>(W.left, XLo), right = std::min<int64_t>(W.right, XHi);
  if (left >= right) return g;
  const int64_t width = right - left;
  int64_t top = Pieces.front().Top, bottom = top;
  for (const TPiece& p : Pieces) bottom = std::max<int64_t>(bottom, p.Bottom);
  const int block = static_cast<int>(std::clamp<int64_t>(std::min<int64_t>((int64_t{1} << 20) / (width + 1), bottom - top), 1, 64));
  std::vector<int> count(static_cast<size_t>(block) * static_cast<size_t>(width + 1), 0);
  std::vector<int64_t> lo(static_cast<size_t>(block)), hi(static_cast<size_t>(block));
  // Each row of the block keeps one run of columns [runL, runR) its spans so far are known to
  // cover. A piece whose columns lie inside the run of every row it crosses adds no pixel and is
  // not rasterised: a dense wide zig-zag, whose every segment crosses every row, costs its first
  // pieces, not all of them.
  std::vector<int64_t> runL(static_cast<size_t>(block)), runR(static_cast<size_t>(block));
  std::vector<const TPiece*> active;
  std::vector<TSpan> spans;
  std::vector<TCross> many;
  size_t next = 0;
  int64_t y0 = Pieces.front().Top;
  for (;;) {
    if (active.empty()) {
      if (next == Pieces.size()) break;
      y0 = std::max<int64_t>(y0, Pieces[next].Top);  // rows no shape covers are skipped
    }
    const int64_t y1 = y0 + block;
    while (next < Pieces.size() && Pieces[next].Top < y1) active.push_back(&Pieces[next++]);
    std::erase_if(active, [y0](const TPiece* p) { return p->Bottom <= y0; });
    std::fill(lo.begin(), lo.end(), INT64_MAX);
    std::fill(hi.begin(), hi.end(), INT64_MIN);
    std::fill(runL.begin(), runL.end(), 0);
    std::fill(runR.begin(), runR.end(), 0);
    int64_t allL = 0, allR = 0;  // the columns every row's run covers
    for (const TPiece* p : active) {
      const int64_t from = std::max<int64_t>(y0, p->Top), to = std::min<int64_t>(y1, p->Bottom);
      {
        const int64_t a = std::max<int64_t>(p->XL, left) - left, b = std::min<int64_t>(p->XR, right) - left;
        if (allL <= a && b <= allR) continue;
        int64_t y = from;
        while (y < to && runL[static_cast<size_t>(y - y0)] <= a && b <= runR[static_cast<size_t>(y - y0)]) ++y;
        if (y == to) continue;
      }
      const TEdge* e = p->Count ? Edges.data() + p->First : nullptr;
      // Each edge's crossings are stepped along from the first row it crosses in the block.
      constexpr int kStepped = 8;
      TCrossSteps step[kStepped];
      bool started[kStepped] = {}, stepped[kStepped] = {};
      TCross few[kStepped];
      TCross* cr = few;
      if (p->Count > kStepped) {
        many.resize(static_cast<size_t>(p->Count));
        cr = many.data();
      }
      for (int64_t y = from; y < to; ++y) {
        spans.clear();
        if (!e) {
          Ellipses[p->First].Row(static_cast<int>(y), spans);
        } else {
          // The polygon's own spans in this row, under the winding rule, as PolygonRegion
          // finds them.
          size_t n = 0;
          for (int i = 0; i < p->Count; ++i) {
            if (e[i].y1 > y || y >= e[i].y2) continue;
            int64_t px;
            if (i >= kStepped) {
              px = CrossingOf(e[i], y);
            } else {
              if (!started[i]) {
                started[i] = true;
                stepped[i] = step[i].Start(e[i], y, std::min(to, e[i].y2) - 1);
              }
              px = stepped[i] ? step[i].Next() : CrossingOf(e[i], y);
            }
            cr[n++] = TCross{px, e[i].dir};
          }
          SpansOfCrossings(cr, n, WINDING, W.left, W.right, spans);
        }
        const size_t r = static_cast<size_t>(y - y0);
        int* c = count.data() + r * static_cast<size_t>(width + 1);
        for (const TSpan& s : spans) {
          const int64_t a = std::max<int64_t>(s.x0, left) - left, b = std::min<int64_t>(s.x1, right) - left;
          if (a >= b) continue;
          ++c[a];
          --c[b];
          lo[r] = std::min(lo[r], a);
          hi[r] = std::max(hi[r], b);
          if (runL[r] >= runR[r]) {
            runL[r] = a;
            runR[r] = b;
          } else if (a <= runR[r] && b >= runL[r]) {
            runL[r] = std::min(runL[r], a);
            runR[r] = std::max(runR[r], b);
          }
        }
      }
      allL = runL[0];
      allR = runR[0];
      for (size_t r = 1; r < runL.size() && allL < allR; ++r) {
        allL = std::max(allL, runL[r]);
        allR = std::min(allR, runR[r]);
      }
    }
    for (int64_t y = y0; y < y1; ++y) {
      const size_t r = static_cast<size_t>(y - y0);
      if (lo[r] > hi[r]) continue;
      int* c = count.data() + r * static_cast<size_t>(width + 1);
      std::vector<TSpan> row;
      int depth = 0;
      for (int64_t i = lo[r]; i <= hi[r]; ++i) {
        const int before = depth;
        depth += c[i];
        c[i] = 0;
        const int x = static_cast<int>(left + i);
        if (before == 0 && depth > 0) row.push_back(TSpan{x, x});
        else if (before > 0 && depth == 0) row.back().x1 = x;
      }
      AppendBand(g.Bands, static_cast<int>(y), static_cast<int>(y) + 1, std::move(row));
    }
    y0 = y1;
  }
  return g;
}

TRegion FrameOf(const TRegion& r, int w, int h) {
  // The frame is every pixel of r that has a pixel outside r within w columns or h rows: r less
  // the pixels whose whole row segment of +-w and column segment of +-h lie in r. Each segment's
  // erosion grows by doubling: a set eroded by +-a, cut with itself moved by +-s (s <= 2a + 1),
  // is eroded by +-(a + s), so a width costs about log3(width) combinations, not one a column.
  // A width past the region's own size leaves no inner pixel, so it is cut to that size first.
  if (r.Empty()) return r;
  const RECT box = r.Box();
  const int64_t boxW = int64_t(box.right) - box.left, boxH = int64_t(box.bottom) - box.top;
  auto eroded = [&r](int64_t reach, int64_t size, bool across) {
    if (reach <= 0) return r;
    if (reach >= size) return TRegion{};
    TRegion e = r;
    for (int64_t a = 0; a < reach;) {
      const int s = static_cast<int>(std::min(2 * a + 1, reach - a));
      TRegion fwd = e, back = e;
      fwd.Offset(across ? s : 0, across ? 0 : s);
      back.Offset(across ? -s : 0, across ? 0 : -s);
      e = TRegion::Combine(TRegion::Combine(e, fwd, RGN_AND), back, RGN_AND);
      if (e.Empty()) break;
      a += s;
    }
    return e;
  };
  const TRegion inner = TRegion::Combine(eroded(w, boxW, true), eroded(h, boxH, false), RGN_AND);
  return TRegion::Combine(r, inner, RGN_DIFF);
}

unsigned long long GdiRegionCombines() { return gRegionCombines.load(); }

// ---- The region API ----
namespace {
TGdiRegionObj* Rgn(HRGN h) { return GdiAs<TGdiRegionObj>(h, OBJ_REGION); }
HRGN NewRgn(TRegion&& g) {
  auto* o = new TGdiRegionObj;
  o->Rgn = std::move(g);
  return static_cast<HRGN>(GdiRegister(o, OBJ_REGION));
}
}  // namespace

HRGN CreateRectRgn(int l, int t, int r, int b) { return NewRgn(TRegion::FromRect(l, t, r, b)); }
HRGN CreateRectRgnIndirect(const RECT* r) {
  return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr;
}
HRGN CreateRoundRectRgn(int l, int t, int r, int b, int w, int h) {
  return NewRgn(RoundRectRegion(l, t, r, b, w, h));
}
HRGN CreateEllipticRgn(int l, int t, int r, int b) { return NewRgn(EllipseRegion(l, t, r, b)); }
HRGN CreateEllipticRgnIndirect(const RECT* r) {
  return r ? CreateEllipticRgn(r->left, r->top, r->right, r->bottom) : nullptr;
}
HRGN CreatePolygonRgn(const POINT* pts, int count, int mode) {
  if (!pts || count < 2) return nullptr;
  return NewRgn(PolygonRegion(pts, &count, 1, mode));
}
HRGN CreatePolyPolygonRgn(const POINT* pts, const INT* counts, int polys, int mode) {
  if (!pts || !counts || polys <= 0) return nullptr;
  for (int i = 0; i < polys; ++i)
    if (counts[i] < 2) return nullptr;
  return NewRgn(PolygonRegion(pts, counts, polys, mode));
}

HRGN ExtCreateRegion(const XFORM* xf, DWORD size, const RGNDATA* data) {
  if (!data || size < sizeof(RGNDATAHEADER) || data->rdh.iType != RDH_RECTANGLES) return nullptr;
  DWORD n = data->rdh.nCount;
  if (static_cast<uint64_t>(n) * sizeof(RECT) + data->rdh.dwSize > size) return nullptr;
  const auto* rects = reinterpret_cast<const RECT*>(reinterpret_cast<const char*>(data) + data->rdh.dwSize);
  // A transformed corner that lands past the coordinate range stops at its end (+-2^30, as the
  // shapes are cut) instead of wrapping round to the other side.
  auto place = [](double v) {
    constexpr double lim = 1 << 30;
    return static_cast<LONG>(std::isnan(v) ? 0 : std::lround(std::clamp(v, -lim, lim)));
  };
  std::vector<RECT> all(n);
  for (DWORD i = 0; i < n; ++i) {
    RECT r;
    std::memcpy(&r, rects + i, sizeof r);
    if (xf) {
      // Translation and scaling only; rotation has no banded form.
      auto tx = [&](double x, double y) { return x * xf->eM11 + y * xf->eM21 + xf->eDx; };
      auto ty = [&](double x, double y) { return x * xf->eM12 + y * xf->eM22 + xf->eDy; };
      r = RECT{place(tx(r.left, r.top)), place(ty(r.left, r.top)), place(tx(r.right, r.bottom)),
               place(ty(r.right, r.bottom))};
    }
    all[i] = r;
  }
  return NewRgn(TRegion::FromRects(std::move(all)));
}

DWORD GetRegionData(HRGN rgn, DWORD size, RGNDATA* out) {
  TGdiRegionObj* o = Rgn(rgn);
  if (!o) return 0;
  std::vector<RECT> rects = o->Rgn.Rects();
  DWORD need = sizeof(RGNDATAHEADER) + static_cast<DWORD>(rects.size() * sizeof(RECT));
  if (!out) return need;
  if (size < need) return 0;
  out->rdh.dwSize = sizeof(RGNDATAHEADER);
  out->rdh.iType = RDH_RECTANGLES;
  out->rdh.nCount = static_cast<DWORD>(rects.size());
  out->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
  out->rdh.rcBound = o->Rgn.Box();
  if (!rects.empty())
    std::memcpy(reinterpret_cast<char*>(out) + sizeof(RGNDATAHEADER), rects.data(), rects.size() * sizeof(RECT));
  return need;
}

int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
  TGdiRegionObj* d = Rgn(dst);
  TGdiRegionObj* ra = Rgn(a);
  if (!d || !ra || mode < RGN_AND || mode > RGN_COPY) return ERROR;
  if (mode == RGN_COPY) {
    d->Rgn = ra->Rgn;
    return d->Rgn.Kind();
  }
  TGdiRegionObj* rb = Rgn(b);
  if (!rb) return ERROR;
  d->Rgn = TRegion::Combine(ra->Rgn, rb->Rgn, mode);
  return d->Rgn.Kind();
}

BOOL EqualRgn(HRGN a, HRGN b) {
  TGdiRegionObj *ra = Rgn(a), *rb = Rgn(b);
  if (!ra || !rb) return FALSE;
  return ra->Rgn == rb->Rgn;
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
  TGdiRegionObj* o = Rgn(rgn);
  if (!o) return ERROR;
  o->Rgn.Offset(dx, dy);
  return o->Rgn.Kind();
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
  TGdiRegionObj* o = Rgn(rgn);
  return o && o->Rgn.Contains(x, y);
}

BOOL RectInRegion(HRGN rgn, const RECT* r) {
  TGdiRegionObj* o = Rgn(rgn);
  if (!o || !r) return FALSE;
  RECT n = *r;
  if (n.left > n.right) std::swap(n.left, n.right);
  if (n.top > n.bottom) std::swap(n.top, n.bottom);
  return o->Rgn.Intersects(n);
}

int GetRgnBox(HRGN rgn, RECT* r) {
  TGdiRegionObj* o = Rgn(rgn);
  if (!o || !r) return ERROR;
  *r = o->Rgn.Box();
  return o->Rgn.Kind();
}

BOOL SetRectRgn(HRGN rgn, int l, int t, int r, int b) {
  TGdiRegionObj* o = Rgn(rgn);
  if (!o) return FALSE;
  o->Rgn = TRegion::FromRect(l, t, r, b);
  return TRUE;
}
