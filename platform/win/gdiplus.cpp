// The flat anti-aliased drawing interface over cairo.
//
// Each drawing call builds its path, bounds it by the box of its points grown by the pen's
// reach, and draws it on a transparent ARGB surface over that box's part of the clip box. That
// surface is then blended (premultiplied "over") onto the DC's pixels, span by span inside the
// DC's clip region.
#include "platform/win/gdiplus.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/win/gdi_coverage.h"
#include "platform/win/gdi_internal.h"

struct GpGraphics {
  HDC Dc = nullptr;
  GpSmoothingMode Smoothing = SmoothingModeNone;
};
struct GpPen {
  ARGB Color = 0xFF000000;
  REAL Width = 1;
  GpDashStyle Dash = DashStyleSolid;
  std::vector<REAL> Custom;
  GpLineJoin Join = LineJoinMiter;
};
struct GpBrush {
  bool Hatch = false;
  ARGB Fore = 0xFF000000, Back = 0;
  GpHatchStyle Style = 0;
};
struct GpSolidFill : GpBrush {};
struct GpHatch : GpBrush {};
struct GpPath {
  GpFillMode Mode = FillModeAlternate;
  struct Seg {
    enum { Line, Arc, Close } Kind;
    REAL A[6];
  };
  std::vector<Seg> Segs;
};

namespace {

std::atomic<int> gStarted{0};
std::atomic<unsigned long long> gDashPeriods{0};

bool Started() { return gStarted.load() > 0; }

void SetColour(cairo_t* cr, ARGB c) {
  cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, (c >> 24) / 255.0);
}

// Hatch pattern: 8x8 tiles of the two colours, anchored at the surface origin.
cairo_pattern_t* HatchPattern(const GpBrush& b, double ox, double oy) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  cairo_surface_flush(s);
  auto* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  auto premul = [](ARGB c) {
    uint32_t a = c >> 24;
    auto ch = [&](int sh) { return (((c >> sh) & 0xFF) * a + 127) / 255; };
    return (a << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
  };
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      bool on;
      switch (b.Style) {
        case HatchStyleHorizontal: on = y == 0; break;
        case HatchStyleVertical: on = x == 0; break;
        case HatchStyleForwardDiagonal: on = x == y; break;
        case HatchStyleBackwardDiagonal: on = x + y == 7; break;
        case HatchStyleCross: on = x == 0 || y == 0; break;
        default: on = x == y || x + y == 7; break;
      }
      reinterpret_cast<uint32_t*>(data + y * stride)[x] = premul(on ? b.Fore : b.Back);
    }
  cairo_surface_mark_dirty(s);
  cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
  cairo_surface_destroy(s);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(p, CAIRO_FILTER_NEAREST);
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, ox, oy);
  cairo_pattern_set_matrix(p, &m);
  return p;
}

struct TMapping {
  double OX, OY, SX, SY;  // device = O + logical * S (pixel centres on whole numbers)
};

TMapping MappingOf(HDC dc) {
  TMapping m;
  m.OX = dc->MapX(0);
  m.OY = dc->MapY(0);
  m.SX = (dc->MapX(10000) - m.OX) / 10000.0;
  m.SY = (dc->MapY(10000) - m.OY) / 10000.0;
  return m;
}

// A path as the drawing calls build it, in user units, kept before cairo sees any of it: cairo
// holds coordinates in fixed point (24.8 bits in device units) and fails on points beyond that
// range, so a path reaching far beyond the surface is cut first (see CutFar).
class TPathRec {
public:
  enum TKind : uint8_t { Move, Line, Close, NewSub, Rect, Arc };
  struct TOp {
    TKind Kind;
    double A[6];  // Move, Line: x, y; Rect: x, y, w, h; Arc: centre x, y, radii a, b, from and to (radians)
    bool Negative;  // Arc: drawn with decreasing angles
  };
  std::vector<TOp> Ops;

  // Room for Count more operations at once: a path of many points grows no copy after copy. An
  // eighth more is made, so that room kept from a drawing of a path and of its cut form (see
  // TPathRoom) takes the next drawing's, whose counts differ by a few, without making it anew.
  void Reserve(size_t Count) {
    const size_t want = Ops.size() + Count;
    if (want > Ops.capacity()) Ops.reserve(want + want / 8);
  }
  void MoveTo(double X, double Y) { Ops.push_back(TOp{Move, {X, Y, 0, 0, 0, 0}, false}); }
  void LineTo(double X, double Y) { Ops.push_back(TOp{Line, {X, Y, 0, 0, 0, 0}, false}); }
  void ClosePath() { Ops.push_back(TOp{Close, {}, false}); }
  void NewSubPath() { Ops.push_back(TOp{NewSub, {}, false}); }
  void Rectangle(double X, double Y, double W, double H) { Ops.push_back(TOp{Rect, {X, Y, W, H, 0, 0}, false}); }
  // An arc of the ellipse of centre (Cx, Cy) and radii (Ra, Rb) from parameter P0 to P1.
  void ArcTo(double Cx, double Cy, double Ra, double Rb, double P0, double P1, bool Negative) {
    Ops.push_back(TOp{Arc, {Cx, Cy, Ra, Rb, P0, P1}, Negative});
  }

  // Hands the path to cairo as it was built.
  void Replay(cairo_t* Cr) const {
    for (const TOp& o : Ops) switch (o.Kind) {
        case Move: cairo_move_to(Cr, o.A[0], o.A[1]); break;
        case Line: cairo_line_to(Cr, o.A[0], o.A[1]); break;
        case Close: cairo_close_path(Cr); break;
        case NewSub: cairo_new_sub_path(Cr); break;
        case Rect: cairo_rectangle(Cr, o.A[0], o.A[1], o.A[2], o.A[3]); break;
        case Arc:
          cairo_save(Cr);
          cairo_translate(Cr, o.A[0], o.A[1]);
          cairo_scale(Cr, o.A[2], o.A[3]);
          if (o.Negative) cairo_arc_negative(Cr, 0, 0, 1, o.A[4], o.A[5]);
          else cairo_arc(Cr, 0, 0, 1, o.A[4], o.A[5]);
          cairo_restore(Cr);
          break;
      }
  }
};

using TBuild = std::function<void(TPathRec&)>;

// A pen never drawn wider than this many device pixels: wider ones cover any surface anyway,
// and what cairo works out around them stays within its coordinate range.
constexpr double kWidestPen = 1 << 18;

// The pen's width in user units: never thinner than a pixel.
double PenUserWidth(const GpPen& p, const TMapping& m) {
  double scale = std::max(std::fabs(m.SX), 1e-6);
  return std::clamp<double>(p.Width, 1.0 / scale, kWidestPen / scale);
}

// The pen's dash pattern in user units (empty for a solid pen).
std::vector<double> DashOf(const GpPen& p, const TMapping& m) {
  std::vector<double> d;
  switch (p.Dash) {
    case DashStyleDash: d = {3, 1}; break;
    case DashStyleDot: d = {1, 1}; break;
    case DashStyleDashDot: d = {3, 1, 1, 1}; break;
    case DashStyleDashDotDot: d = {3, 1, 1, 1, 1, 1}; break;
    case DashStyleCustom: d.assign(p.Custom.begin(), p.Custom.end()); break;
    default: break;
  }
  const double w = PenUserWidth(p, m);
  for (double& v : d) v *= w;
  return d;
}

// How many half widths a miter join may reach out from its corner (cairo's own default);
// sharper corners are bevelled.
constexpr double kMiterLimit = 10;

void ApplyPen(cairo_t* cr, const GpPen& p, const TMapping& m) {
  cairo_set_line_width(cr, PenUserWidth(p, m));
  cairo_set_miter_limit(cr, kMiterLimit);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, p.Join == LineJoinRound ? CAIRO_LINE_JOIN_ROUND : p.Join == LineJoinBevel ? CAIRO_LINE_JOIN_BEVEL : CAIRO_LINE_JOIN_MITER);
  const std::vector<double> d = DashOf(p, m);
  cairo_set_dash(cr, d.empty() ? nullptr : d.data(), static_cast<int>(d.size()), 0);
}

// ---- Dashed outlines reaching far beyond the clip box ----
//
// cairo lays a dash pattern along the whole path, dash by dash: a dotted outline millions of
// pixels long is millions of dashes, however little of it is seen. A dashed path reaching far
// beyond the clip box is therefore drawn through a stand-in that is the same inside the box
// grown by a margin wider than anything the pen draws around a point (half its width, a miter
// tip): every part of the path there is kept as it is, and each stretch outside is replaced by a
// short detour around the grown box whose length is that of the stretch modulo the dash period.
// The dash pattern thus reaches every kept part at the phase it had, each sub-path keeps its
// start and closing, and nothing of the detours can be seen.

struct TDashPoint {
  double X, Y;
};

// The part T0..T1 (within the T0..T1 given) of the segment from A along (Dx, Dy) inside the box
// L, T, R, B (Liang-Barsky); false when none of it is.
bool ClipToBox(const TDashPoint& A, double Dx, double Dy, double L, double T, double R, double B, double& T0,
               double& T1) {
  const double pq[4][2] = {{-Dx, A.X - L}, {Dx, R - A.X}, {-Dy, A.Y - T}, {Dy, B - A.Y}};
  for (const auto& e : pq) {
    if (e[0] == 0) {
      if (e[1] < 0) return false;
      continue;
    }
    const double t = e[1] / e[0];
    if (e[0] < 0) T0 = std::max(T0, t);
    else T1 = std::min(T1, t);
  }
  return T0 <= T1;
}

// A path beyond this many device pixels from the clip box takes the stand-in.
constexpr double kFarDash = 4096;

class TDashCut {
public:
  // B: the box kept (user units), Period: the dash pattern's length, Gap: how far outside B the
  // detours run.
  TDashCut(double L, double T, double R, double B, double Period, double Gap)
      : FL(L), FT(T), FR(R), FB(B), FPeriod(Period), FGap(Gap) {}

  // The stand-in of one sub-path (flattened points; Closed: it ends with a closing segment back
  // to its first point). Appends its points to Out; returns false when none of it is kept.
  bool SubPath(const std::vector<TDashPoint>& P, bool Closed, std::vector<TDashPoint>& Out, bool& OutClosed) {
    Out.clear();
    OutClosed = Closed;
    const size_t n = P.size();
    if (n == 0) return false;
    const size_t segs = Closed ? n : n - 1;
    bool inside = Inside(P[0]);
    // While outside: where the path left the box (or, before the first entry, none) and at what
    // length along the path.
    bool haveExit = false;
    TDashPoint exitAt{};
    double exitLen = 0;
    TDashPoint start{};  // the stand-in's first point when the path starts outside
    bool haveStart = false;
    if (inside) Out.push_back(P[0]);
    double cum = 0;
    for (size_t i = 0; i < segs; ++i) {
      const TDashPoint a = P[i], b = P[(i + 1) % n];
      const double dx = b.X - a.X, dy = b.Y - a.Y, len = std::hypot(dx, dy);
      double t0 = 0, t1 = 1;
      const bool seen = Clip(a, dx, dy, t0, t1);
      if (inside) {
        if (t1 >= 1) {
          Out.push_back(b);
        } else {
          exitAt = TDashPoint{a.X + t1 * dx, a.Y + t1 * dy};
          Out.push_back(exitAt);
          exitLen = cum + t1 * len;
          haveExit = true;
          inside = false;
        }
      } else if (seen) {
        const TDashPoint entry{a.X + t0 * dx, a.Y + t0 * dy};
        const double entryLen = cum + t0 * len;
        if (haveExit) {
          Detour(exitAt, entry, entryLen - exitLen, Out);
        } else {
          // The first entry of a path starting outside: it starts on a lead-in of the length
          // the path had to here, modulo the period.
          LeadIn(entry, entryLen, Out);
          start = Out.front();
          haveStart = true;
        }
        Out.push_back(entry);
        if (t1 >= 1) {
          Out.push_back(b);
          inside = true;
        } else {
          exitAt = TDashPoint{a.X + t1 * dx, a.Y + t1 * dy};
          Out.push_back(exitAt);
          exitLen = cum + t1 * len;
          haveExit = true;
        }
      }
      cum += len;
    }
    if (Out.empty()) return false;
    if (Closed) {
      if (haveStart) {
        // Started outside: back to the stand-in's first point by a detour as long (modulo the
        // period) as the rest of the path, then closed there, out of sight.
        Detour(exitAt, start, cum - exitLen, Out, /*ToLeadIn=*/true);
        Out.push_back(start);
      }
      // The closing segment is the path's own: its last point is its first again.
      if (Out.size() > 1 && Out.back().X == Out.front().X && Out.back().Y == Out.front().Y) Out.pop_back();
    }
    return true;
  }

private:
  bool Inside(const TDashPoint& p) const { return p.X >= FL && p.X <= FR && p.Y >= FT && p.Y <= FB; }

  // The part t0..t1 of the segment from A along (Dx, Dy) inside the box (Liang-Barsky).
  bool Clip(const TDashPoint& A, double Dx, double Dy, double& T0, double& T1) const {
    return ClipToBox(A, Dx, Dy, FL, FT, FR, FB, T0, T1);
  }

  // The outward direction of the box side P lies on.
  TDashPoint Normal(const TDashPoint& P) const {
    const double d[4] = {std::fabs(P.X - FL), std::fabs(P.X - FR), std::fabs(P.Y - FT), std::fabs(P.Y - FB)};
    const int k = static_cast<int>(std::min_element(d, d + 4) - d);
    static const TDashPoint n[4] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    return n[k];
  }
  TDashPoint Outward(const TDashPoint& P, double By) const {
    const TDashPoint n = Normal(P);
    return TDashPoint{P.X + n.X * By, P.Y + n.Y * By};
  }
  // Position along the ring (the box grown by the gap), clockwise from its top left corner.
  double RingPos(const TDashPoint& Q) const {
    const double l = FL - FGap, t = FT - FGap, r = FR + FGap, b = FB + FGap, w = r - l, h = b - t;
    const double d[4] = {std::fabs(Q.Y - t), std::fabs(Q.X - r), std::fabs(Q.Y - b), std::fabs(Q.X - l)};
    switch (static_cast<int>(std::min_element(d, d + 4) - d)) {
      case 0: return std::clamp(Q.X - l, 0.0, w);
      case 1: return w + std::clamp(Q.Y - t, 0.0, h);
      case 2: return w + h + std::clamp(r - Q.X, 0.0, w);
      default: return 2 * w + h + std::clamp(b - Q.Y, 0.0, h);
    }
  }
  // Along the ring from ring point A to ring point B, clockwise: the corners passed, then B.
  // Returns the length travelled.
  double AlongRing(const TDashPoint& A, const TDashPoint& B, std::vector<TDashPoint>& Out) const {
    const double l = FL - FGap, t = FT - FGap, r = FR + FGap, b = FB + FGap, w = r - l, h = b - t;
    const double per = 2 * (w + h);
    const double corners[4] = {0, w, w + h, 2 * w + h};
    const TDashPoint cp[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
    const double sa = RingPos(A);
    double sb = RingPos(B);
    if (sb < sa) sb += per;
    for (int lap = 0; lap < 2; ++lap)
      for (int k = 0; k < 4; ++k) {
        const double c = corners[k] + lap * per;
        if (c > sa && c < sb) Out.push_back(cp[k]);
      }
    Out.push_back(B);
    return sb - sa;
  }
  // A stretch of length Want (modulo the period) rounded off to a whole stretch of the ring's
  // detour: the spike out and back that makes up the difference, from ring point At.
  void Spike(const TDashPoint& At, const TDashPoint& Normal, double Extra, std::vector<TDashPoint>& Out) const {
    if (Extra <= 0) return;
    Out.push_back(TDashPoint{At.X + Normal.X * Extra / 2, At.Y + Normal.Y * Extra / 2});
    Out.push_back(At);
  }
  double Rest(double Want) const {
    if (!(FPeriod > 0)) return 0;  // a solid pen: any length will do
    const double r = std::fmod(Want, FPeriod);
    return r < 0 ? r + FPeriod : r;
  }

  // From exit point E (already in Out) to entry point R (added by the caller), Want long modulo
  // the period, outside the box. ToLeadIn: R is the lead-in's first point, off the ring already.
  void Detour(const TDashPoint& E, const TDashPoint& R, double Want, std::vector<TDashPoint>& O, bool ToLeadIn = false) {
    const TDashPoint e1 = Outward(E, FGap);
    const TDashPoint r1 = ToLeadIn ? FLeadRing : Outward(R, FGap);
    const double tail = ToLeadIn ? FLeadTail : FGap;
    O.push_back(e1);
    std::vector<TDashPoint> ring;
    const double along = AlongRing(e1, r1, ring);
    const double extra = Rest(Want - (FGap + along + tail));
    Spike(e1, Normal(E), extra, O);
    O.insert(O.end(), ring.begin(), ring.end());
  }
  // The start of a path that enters the box first at R, Want along it: a point straight out
  // from R, past the ring, as far as the pattern needs.
  void LeadIn(const TDashPoint& R, double Want, std::vector<TDashPoint>& O) {
    const double extra = Rest(Want - FGap);
    const TDashPoint n = Normal(R);
    FLeadRing = Outward(R, FGap);
    FLeadTail = extra;
    O.push_back(TDashPoint{FLeadRing.X + n.X * extra, FLeadRing.Y + n.Y * extra});
    O.push_back(FLeadRing);
  }

  double FL, FT, FR, FB, FPeriod, FGap;
  TDashPoint FLeadRing{};
  double FLeadTail = 0;
};

// Blends the premultiplied ARGB rectangle (device rect r) onto the DC inside its clip.
void Blend(HDC dc, cairo_surface_t* s, const RECT& r) {
  const TGdiSurface& d = *dc->Surf;
  if (dc->Rec) MetaRecordRaster(dc, r);
  cairo_surface_flush(s);
  const uint8_t* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  bool deep = d.BitCount >= 24;
  for (int y = r.top; y < r.bottom; ++y) {
    const auto* src = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y - r.top) * stride);
    ForClipSpans(dc, y, r.left, r.right, [&](int x0, int x1) {
      for (int x = x0; x < x1; ++x) {
        uint32_t p = src[x - r.left];
        uint32_t a = p >> 24;
        if (a == 0) continue;
        uint32_t dv = GetNative(d, x, y);
        uint32_t drgb = deep ? dv : [&] {
          COLORREF c = FromNative(d, dv);
          return (uint32_t(GetRValue(c)) << 16) | (GetGValue(c) << 8) | GetBValue(c);
        }();
        uint32_t out = 0;
        for (int k = 0; k < 3; ++k) {
          uint32_t sc = (p >> (8 * k)) & 0xFF, dc2 = (drgb >> (8 * k)) & 0xFF;
          out |= std::min<uint32_t>(255, sc + (dc2 * (255 - a) + 127) / 255) << (8 * k);
        }
        if (deep) {
          if (d.BitCount == 32) out |= dv & 0xFF000000u;
          PutNative(d, x, y, out);
        } else {
          PutNative(d, x, y, ToNative(d, RGB((out >> 16) & 0xFF, (out >> 8) & 0xFF, out & 0xFF)));
        }
      }
    });
  }
}

// The dash pattern's period in user units (0 for a solid pen).
double DashPeriod(const GpPen& Pen, const TMapping& M) {
  const std::vector<double> dash = DashOf(Pen, M);
  double period = 0;
  for (double d : dash) period += d;
  if (dash.size() % 2) period *= 2;  // an odd pattern runs twice, on and off swapped
  return period;
}

// Adds the dash periods along the path on Cr to the process's count.
void CountDashPeriods(cairo_t* Cr, const GpPen& Pen, const TMapping& M) {
  const double period = DashPeriod(Pen, M);
  if (!(period > 0)) return;
  cairo_path_t* flat = cairo_copy_path_flat(Cr);
  double length = 0, x0 = 0, y0 = 0, sx = 0, sy = 0;
  for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
    const cairo_path_data_t& d = flat->data[i];
    if (d.header.type == CAIRO_PATH_MOVE_TO) {
      x0 = sx = flat->data[i + 1].point.x;
      y0 = sy = flat->data[i + 1].point.y;
    } else if (d.header.type == CAIRO_PATH_LINE_TO) {
      const double x = flat->data[i + 1].point.x, y = flat->data[i + 1].point.y;
      length += std::hypot(x - x0, y - y0);
      x0 = x;
      y0 = y;
    } else if (d.header.type == CAIRO_PATH_CLOSE_PATH) {
      length += std::hypot(sx - x0, sy - y0);
      x0 = sx;
      y0 = sy;
    }
  }
  cairo_path_destroy(flat);
  gDashPeriods += static_cast<unsigned long long>(std::ceil(std::min(length / period, 1e18)));
}

// ---- Paths reaching far beyond the clip box ----
//
// A path reaching more than kFarDash device pixels beyond the clip box is cut before cairo sees
// it: an outline through the stand-in of TDashCut (solid or dashed, the same inside the kept
// box), a fill by clipping each sub-path to the box grown by a few pixels (the parts outside are
// replaced by stretches along the box's sides, which leaves every point inside covered as
// before, under either fill rule). Curves are flattened there, finely enough for the device.

struct TFlatSub {
  std::vector<TDashPoint> Points;
  bool Closed;
};

// The sub-paths of Rec as polygons (user units). ArcStep: the angle step of a flattened arc of
// the radius given (user units) whose chords stray at most the tolerance given (device pixels)
// from it. Near: whether the box of a chord grown by a distance (user units) meets the box kept.
// Arcs are flattened to a pixel, and to cairo's own precision (1/256 pixel) near the box kept.
std::vector<TFlatSub> Flatten(const TPathRec& Rec, const std::function<double(double, double)>& ArcStep,
                              const std::function<bool(const TDashPoint&, const TDashPoint&, double)>& Near) {
  std::vector<TFlatSub> subs;
  bool current = false;  // a current point (after a close: the sub-path's start)
  bool open = false;     // the last sub-path takes further lines
  TDashPoint at{}, first{};
  auto lineTo = [&](TDashPoint p) {
    if (!current) {
      subs.push_back(TFlatSub{{p}, false});
      first = p;
    } else if (!open) {
      subs.push_back(TFlatSub{{at, p}, false});
      first = at;
    } else {
      subs.back().Points.push_back(p);
    }
    at = p;
    current = open = true;
  };
  auto moveTo = [&](TDashPoint p) {
    subs.push_back(TFlatSub{{p}, false});
    at = first = p;
    current = open = true;
  };
  for (const TPathRec::TOp& o : Rec.Ops) {
    switch (o.Kind) {
      case TPathRec::Move: moveTo(TDashPoint{o.A[0], o.A[1]}); break;
      case TPathRec::Line: lineTo(TDashPoint{o.A[0], o.A[1]}); break;
      case TPathRec::Close:
        if (open) subs.back().Closed = true;
        at = first;
        open = false;
        break;
      case TPathRec::NewSub: current = open = false; break;
      case TPathRec::Rect:
        moveTo(TDashPoint{o.A[0], o.A[1]});
        lineTo(TDashPoint{o.A[0] + o.A[2], o.A[1]});
        lineTo(TDashPoint{o.A[0] + o.A[2], o.A[1] + o.A[3]});
        lineTo(TDashPoint{o.A[0], o.A[1] + o.A[3]});
        subs.back().Closed = true;
        at = first;
        open = false;
        break;
      case TPathRec::Arc: {
        const double cx = o.A[0], cy = o.A[1], a = o.A[2], b = o.A[3], p0 = o.A[4];
        // As cairo draws it: an arc running the wrong way turns whole turns more (at most two
        // turns are drawn: more would cover the same ring again).
        double span = o.A[5] - p0;
        if (!o.Negative && span < 0) span += 2 * M_PI * std::ceil(-span / (2 * M_PI));
        if (o.Negative && span > 0) span -= 2 * M_PI * std::ceil(span / (2 * M_PI));
        span = std::clamp(span, -4 * M_PI, 4 * M_PI);
        const double radius = std::max(std::fabs(a), std::fabs(b));
        const double coarse = ArcStep(radius, 1), fine = ArcStep(radius, 1.0 / 256);
        const int n = static_cast<int>(std::clamp(std::ceil(std::fabs(span) / coarse), 1.0, 65536.0));
        const double piece = span / n;
        // How far an arc piece strays from its chord.
        const double sagitta = radius * (1 - std::cos(std::min(std::fabs(piece), M_PI) / 2));
        const int m = static_cast<int>(std::clamp(std::ceil(std::fabs(piece) / fine), 1.0, 4096.0));
        auto at = [&](double t) { return TDashPoint{cx + a * std::cos(t), cy + b * std::sin(t)}; };
        TDashPoint prev = at(p0);
        lineTo(prev);
        for (int i = 1; i <= n; ++i) {
          const double t0 = p0 + piece * (i - 1), t1 = p0 + piece * i;
          const TDashPoint q = at(t1);
          if (m > 1 && Near(prev, q, sagitta))
            for (int j = 1; j < m; ++j) lineTo(at(t0 + (t1 - t0) * j / m));
          lineTo(q);
          prev = q;
        }
        break;
      }
    }
  }
  return subs;
}

// The part of polygon P inside the box L..R x T..B (Sutherland-Hodgman, one side at a time).
std::vector<TDashPoint> ClipPolygon(std::vector<TDashPoint> P, double L, double T, double R, double B) {
  auto side = [&](auto inside, auto cross) {
    std::vector<TDashPoint> out;
    out.reserve(P.size() + P.size() / 2 + 4);
    for (size_t i = 0; i < P.size(); ++i) {
      const TDashPoint& a = P[i];
      const TDashPoint& b = P[(i + 1) % P.size()];
      const bool ia = inside(a), ib = inside(b);
      if (ia) out.push_back(a);
      if (ia != ib) out.push_back(cross(a, b));
    }
    P = std::move(out);
  };
  auto atX = [](double X) {
    return [X](const TDashPoint& a, const TDashPoint& b) { return TDashPoint{X, a.Y + (b.Y - a.Y) * (X - a.X) / (b.X - a.X)}; };
  };
  auto atY = [](double Y) {
    return [Y](const TDashPoint& a, const TDashPoint& b) { return TDashPoint{a.X + (b.X - a.X) * (Y - a.Y) / (b.Y - a.Y), Y}; };
  };
  side([L](const TDashPoint& p) { return p.X >= L; }, atX(L));
  side([R](const TDashPoint& p) { return p.X <= R; }, atX(R));
  side([T](const TDashPoint& p) { return p.Y >= T; }, atY(T));
  side([B](const TDashPoint& p) { return p.Y <= B; }, atY(B));
  return P;
}

// The box of the path's points in device pixels (an arc's: its whole ellipse's), which holds
// everything a fill of it covers. Empty (x1 > x2) for a path without points. False when a point
// or an arc's angle is no number (or infinite).
bool PathBox(const TPathRec& Path, const TMapping& M, double& X1, double& Y1, double& X2, double& Y2) {
  X1 = Y1 = HUGE_VAL;
  X2 = Y2 = -HUGE_VAL;
  bool finite = true;
  auto grow = [&](double X, double Y) {
    const double dx = M.OX + 0.5 + X * M.SX, dy = M.OY + 0.5 + Y * M.SY;
    finite = finite && std::isfinite(dx) && std::isfinite(dy);
    X1 = std::min(X1, dx), X2 = std::max(X2, dx), Y1 = std::min(Y1, dy), Y2 = std::max(Y2, dy);
  };
  for (const TPathRec::TOp& o : Path.Ops) {
    switch (o.Kind) {
      case TPathRec::Move:
      case TPathRec::Line: grow(o.A[0], o.A[1]); break;
      case TPathRec::Rect:
        grow(o.A[0], o.A[1]);
        grow(o.A[0] + o.A[2], o.A[1] + o.A[3]);
        break;
      case TPathRec::Arc:
        grow(o.A[0] - o.A[2], o.A[1] - o.A[3]);
        grow(o.A[0] + o.A[2], o.A[1] + o.A[3]);
        finite = finite && std::isfinite(o.A[4]) && std::isfinite(o.A[5]);
        break;
      default: break;
    }
  }
  return finite;
}

// When the path of Rec reaches far beyond the DC's clip box (or holds a point that is no
// number), makes Out its cut form (empty when nothing of it can show) and answers true. Pen:
// the outline's pen, or null for a fill.
bool CutFar(const TPathRec& Rec, HDC Dc, const GpPen* Pen, const TMapping& M, TPathRec& Out) {
  const RECT clip = Dc->Clip().Box();
  double x1, y1, x2, y2;
  const bool finite = PathBox(Rec, M, x1, y1, x2, y2);
  Out.Ops.clear();
  if (!finite || !(std::fabs(M.SX) > 1e-9) || !(std::fabs(M.SY) > 1e-9)) return true;
  if (x1 >= clip.left - kFarDash && y1 >= clip.top - kFarDash && x2 <= clip.right + kFarDash && y2 <= clip.bottom + kFarDash)
    return false;
  // The kept box in device pixels: the clip box grown by more than the pen draws around any
  // point of the path (half its width, or a miter tip of up to ten half widths), or by a few
  // pixels for a fill; then in user units.
  const double scale = std::min(std::fabs(M.SX), std::fabs(M.SY));
  const double w = Pen ? PenUserWidth(*Pen, M) * std::max(std::fabs(M.SX), std::fabs(M.SY)) : 0;
  const double margin = Pen ? 6 * w + 8 : 4;
  const double ux[2] = {(clip.left - margin - M.OX - 0.5) / M.SX, (clip.right + margin - M.OX - 0.5) / M.SX};
  const double uy[2] = {(clip.top - margin - M.OY - 0.5) / M.SY, (clip.bottom + margin - M.OY - 0.5) / M.SY};
  const double L = std::min(ux[0], ux[1]), R = std::max(ux[0], ux[1]), T = std::min(uy[0], uy[1]), B = std::max(uy[0], uy[1]);
  const std::vector<TFlatSub> subs = Flatten(
      Rec,
      [&](double Radius, double Tolerance) {
        const double r = Radius * std::max(std::fabs(M.SX), std::fabs(M.SY));
        return r > Tolerance ? 2 * std::acos(1 - Tolerance / r) : M_PI / 2;
      },
      [&](const TDashPoint& P, const TDashPoint& Q, double Pad) {
        return std::min(P.X, Q.X) - Pad <= R && std::max(P.X, Q.X) + Pad >= L && std::min(P.Y, Q.Y) - Pad <= B &&
               std::max(P.Y, Q.Y) + Pad >= T;
      });
  auto emit = [&](const std::vector<TDashPoint>& P, bool Closed) {
    if (P.empty()) return;
    Out.MoveTo(P[0].X, P[0].Y);
    for (size_t i = 1; i < P.size(); ++i) Out.LineTo(P[i].X, P[i].Y);
    if (Closed) Out.ClosePath();
  };
  if (!Pen) {
    // Clipped first, then the path made once at its size (a fill of a hundred thousand points
    // grew it step by step, copying it each time).
    std::vector<std::vector<TDashPoint>> kept;
    size_t ops = 0;
    for (const TFlatSub& sub : subs) {
      kept.push_back(ClipPolygon(sub.Points, L, T, R, B));
      ops += kept.back().size() + 1;
    }
    Out.Reserve(ops);
    for (const std::vector<TDashPoint>& k : kept) emit(k, true);
    return true;
  }
  // The stand-ins first, then the path made once at its size: a dense path crossing the box a
  // hundred thousand times has a stand-in of most of a million points.
  TDashCut cutter(L, T, R, B, DashPeriod(*Pen, M), margin / scale);
  std::vector<TFlatSub> kept;
  size_t ops = 0;
  for (const TFlatSub& sub : subs) {
    TFlatSub k;
    if (!cutter.SubPath(sub.Points, sub.Closed, k.Points, k.Closed)) continue;
    ops += k.Points.size() + 1;
    kept.push_back(std::move(k));
  }
  Out.Reserve(ops);
  for (const TFlatSub& k : kept) emit(k.Points, k.Closed);
  return true;
}

// How far in device pixels a stroke with the pen reaches beyond the path's points: half the
// pen's width (its widest across, under a mapping that stretches one axis), or for miter joins
// the miter's tip, at most kMiterLimit half widths out; butt caps reach no farther than the
// sides. A pixel more for the smoothing.
double PenReach(const GpPen& Pen, const TMapping& M) {
  const double half = PenUserWidth(Pen, M) * std::max(std::fabs(M.SX), std::fabs(M.SY)) / 2;
  const bool miter = Pen.Join != LineJoinRound && Pen.Join != LineJoinBevel;
  return half * (miter ? kMiterLimit : 1) + 1;
}

// ---- Dense paths ----
//
// cairo's scan conversion keeps the edges of each of a pixel row's fifteen sample rows in order
// along it, so its time grows with the rows each edge passes times the edges passing them, and
// with the number of times edges staying across rows cross one another: a zig-zag of 10,000
// points, each segment across the whole picture, crossing itself fifty million times, took
// seconds. A path of many operations whose edges two rows high or more pass more than
// kDenseEdgeRows pixel rows in all, or cross more than kDenseCrossings times, is painted
// through a coverage mask made by
// TAreaCoverage instead, whose time grows with those rows alone: a fill by its fill rule, an
// outline as the union of what cairo's stroke is made of (each segment's band of the pen's
// width, each join's wedge, miter or disc, each dash with butt ends). Where pieces of an outline
// overlap within a pixel its coverage is their sum held to the whole pixel, so such edges may
// come out a little darker than cairo's.

constexpr size_t kDenseOps = 1024;  // a path of fewer operations is always cairo's
constexpr double kDenseCrossings = 1 << 22;
constexpr double kDenseEdgeRows = 1 << 19;

// The sub-paths of Path flattened (a tenth of a pixel at most off every arc), in the pixels of a
// surface whose top left is device pixel (Left, Top), as cairo sees them there.
std::vector<TFlatSub> SurfaceSubs(const TPathRec& Path, const TMapping& M, int Left, int Top) {
  const double scale = std::max(std::fabs(M.SX), std::fabs(M.SY));
  auto device = [&](double X, double Y) { return TDashPoint{M.OX + 0.5 + X * M.SX - Left, M.OY + 0.5 + Y * M.SY - Top}; };
  // A path of one line after another (the dense ones are), closed or not, is taken over point by
  // point.
  const std::vector<TPathRec::TOp>& ops = Path.Ops;
  auto isLine = [](const TPathRec::TOp& o) { return o.Kind == TPathRec::Line; };
  if (ops.size() >= 2 && ops[0].Kind == TPathRec::Move && std::all_of(ops.begin() + 1, ops.end() - 1, isLine) &&
      (isLine(ops.back()) || ops.back().Kind == TPathRec::Close)) {
    TFlatSub sub{{}, ops.back().Kind == TPathRec::Close};
    sub.Points.reserve(ops.size());
    for (const TPathRec::TOp& o : ops)
      if (o.Kind != TPathRec::Close) sub.Points.push_back(device(o.A[0], o.A[1]));
    std::vector<TFlatSub> one;
    one.push_back(std::move(sub));
    return one;
  }
  std::vector<TFlatSub> subs = Flatten(
      Path,
      [&](double Radius, double) {
        const double r = Radius * scale;
        return r > 0.1 ? 2 * std::acos(1 - 0.1 / r) : M_PI / 2;
      },
      [](const TDashPoint&, const TDashPoint&, double) { return false; });
  for (TFlatSub& sub : subs)
    for (TDashPoint& p : sub.Points) p = device(p.X, p.Y);
  return subs;
}

// The number of pairs of A's values out of order (greater before smaller), sorting A.
double Inversions(std::vector<double>& A, std::vector<double>& Tmp, size_t Lo, size_t Hi) {
  if (Hi - Lo < 2) return 0;
  const size_t mid = Lo + (Hi - Lo) / 2;
  double n = Inversions(A, Tmp, Lo, mid) + Inversions(A, Tmp, mid, Hi);
  size_t i = Lo, j = mid, k = Lo;
  while (i < mid && j < Hi) {
    if (A[j] < A[i]) {
      n += static_cast<double>(mid - i);
      Tmp[k++] = A[j++];
    } else {
      Tmp[k++] = A[i++];
    }
  }
  while (i < mid) Tmp[k++] = A[i++];
  while (j < Hi) Tmp[k++] = A[j++];
  std::copy(Tmp.begin() + static_cast<ptrdiff_t>(Lo), Tmp.begin() + static_cast<ptrdiff_t>(Hi),
            A.begin() + static_cast<ptrdiff_t>(Lo));
  return n;
}

// Whether cairo would spend too long on these sub-paths (surface pixels) over Rows rows: their
// segments, widened by Reach, pass more than kDenseEdgeRows rows (an outline's two sides count
// twice; segments under two rows high too, for hundreds of them in one row crossing one another
// there cost cairo seconds as well), or those two rows high or more cross more than
// kDenseCrossings times. Crossings are counted row by row as the pairs of such segments whose
// order along the row changes from its top to its bottom, and no further than the bound; a few
// such segments are not counted at all.
bool TooDenseForCairo(const std::vector<TFlatSub>& Subs, bool Stroke, double Reach, int Rows) {
  struct TSeg {
    double X0, Y0, X1, Y1;  // Y0 < Y1
    double XAt(double Y) const { return X0 + (X1 - X0) * (Y - Y0) / (Y1 - Y0); }
  };
  // The segments of the sub-paths, each with its ends in order of height, that meet the rows.
  auto forEach = [&](auto&& Put) {
    for (const TFlatSub& sub : Subs) {
      const size_t n = sub.Points.size();
      const size_t count = (Stroke && !sub.Closed) ? (n > 0 ? n - 1 : 0) : n;
      for (size_t i = 0; i < count; ++i) {
        TDashPoint a = sub.Points[i], b = sub.Points[(i + 1) % n];
        if (a.Y > b.Y) std::swap(a, b);
        Put(a, b);
      }
    }
  };
  // cairo merges the edges starting in a row into those already in order, so their crossings
  // there are not counted; edges staying across rows cost it in each sample row they pass and
  // each time they swap places, and every edge in the rows it passes.
  double edgeRows = 0;
  size_t tall = 0;
  forEach([&](const TDashPoint& a, const TDashPoint& b) {
    const double y0 = std::max(a.Y - Reach, 0.0), y1 = std::min(b.Y + Reach, static_cast<double>(Rows));
    if (y1 <= y0) return;
    edgeRows += (y1 - y0 + 1) * (Stroke ? 2 : 1);
    if (b.Y > a.Y) ++tall;
  });
  if (edgeRows > kDenseEdgeRows) return true;
  if (static_cast<double>(tall) * static_cast<double>(tall) / 2 <= kDenseCrossings) return false;
  std::vector<TSeg> segs;
  segs.reserve(tall);
  forEach([&](const TDashPoint& a, const TDashPoint& b) {
    if (b.Y > a.Y && b.Y > 0 && a.Y < Rows) segs.push_back(TSeg{a.X, a.Y, b.X, b.Y});
  });
  const double bound = kDenseCrossings;
  std::sort(segs.begin(), segs.end(), [](const TSeg& a, const TSeg& b) { return a.Y0 < b.Y0; });
  std::vector<size_t> active;
  std::vector<std::pair<double, double>> ends;
  std::vector<double> order, tmp;
  double crossings = 0;
  size_t next = 0;
  for (int row = 0; row < Rows; ++row) {
    const double top = row, bottom = row + 1.0;
    while (next < segs.size() && segs[next].Y0 < bottom) active.push_back(next++);
    active.erase(std::remove_if(active.begin(), active.end(), [&](size_t i) { return segs[i].Y1 <= top; }), active.end());
    if (active.size() < 2) continue;
    ends.clear();
    for (size_t i : active) {
      const TSeg& g = segs[i];
      ends.emplace_back(g.XAt(std::max(top, g.Y0)), g.XAt(std::min(bottom, g.Y1)));
    }
    std::sort(ends.begin(), ends.end());
    order.resize(ends.size());
    tmp.resize(ends.size());
    for (size_t i = 0; i < ends.size(); ++i) order[i] = ends[i].second;
    crossings += Inversions(order, tmp, 0, order.size());
    if (crossings > bound) return true;
  }
  return false;
}

// A polygon (x, y pairs) added to the coverage turning the same way as every other, so that
// where they overlap their windings add up rather than cancel.
template <class TCoverage>
void AddTurned(TCoverage& Cov, std::vector<double>& XY, int RowFrom = INT_MIN, int RowEnd = INT_MAX) {
  const size_t n = XY.size() / 2;
  double area = 0;
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    area += XY[2 * i] * XY[2 * j + 1] - XY[2 * j] * XY[2 * i + 1];
  }
  if (area < 0)
    for (size_t i = 0, j = n - 1; i < j; ++i, --j) {
      std::swap(XY[2 * i], XY[2 * j]);
      std::swap(XY[2 * i + 1], XY[2 * j + 1]);
    }
  if constexpr (std::is_same_v<TCoverage, TAreaCoverage>) {
    // Some quarter rows of the band only (see TAreaCoverage::Polygon).
    if (RowFrom != INT_MIN || RowEnd != INT_MAX) return Cov.Polygon(XY.data(), n, RowFrom, RowEnd);
  }
  Cov.Polygon(XY.data(), n);
}

// The rows of a band of the coverage (surface pixels): a piece of an outline reaching none of them
// is passed over before its polygon is made, each band costing little more than a look at each
// point for the pieces it does not hold.
struct TBandRows {
  double Top, Bottom;
  // Whether what lies within Reach of the rows Y0 .. Y1 misses the band (a polygon only touching
  // its top or bottom changes none of its pixels either).
  bool Misses(double Y0, double Y1, double Reach) const { return Y1 + Reach <= Top || Y0 - Reach >= Bottom; }
};

// How many polygons are marked as whole cells before the marks are counted up again (see
// TWholeCells::Done), for a band of a surface W pixels wide: the counting costs about eight cells
// a polygon marked.
size_t MarkEvery(int W, const TBandRows& Band) {
  return std::max<size_t>(512, static_cast<size_t>(std::max(W, 0)) * static_cast<size_t>(Band.Bottom - Band.Top) / 2);
}

// The whole cells a solid outline's pieces mark as they are laid by exact area (see
// StrokeCoverage). Marking costs each piece about what laying it does, and pays only where the
// pieces come to lie on each other: it begins once as many pieces are laid as the band has
// pixels, so that an outline of a few thousand pieces costs what it did.
struct TStrokeMarks {
  TWholeCells* Whole;
  size_t Every;  // polygons marked between countings (MarkEvery)
  size_t Start;  // the pieces laid before marking begins
  size_t Laid = 0;
};

// The polyline In without points repeating the one before (closed: without a last point on its
// first).
void WithoutRepeats(const TDashPoint* In, size_t Count, bool Closed, std::vector<TDashPoint>& P) {
  P.clear();
  P.reserve(Count);
  for (size_t i = 0; i < Count; ++i)
    if (P.empty() || In[i].X != P.back().X || In[i].Y != P.back().Y) P.push_back(In[i]);
  if (Closed && P.size() > 1 && P.front().X == P.back().X && P.front().Y == P.back().Y) P.pop_back();
}

// A hash of the bits of N doubles (equal bits, equal hash), every bit of them reaching the low
// bits that pick a table's slot.
uint64_t HashBits(const double* V, size_t N) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < N; ++i) {
    uint64_t w;
    std::memcpy(&w, &V[i], sizeof w);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 29;
  return h;
}

// The segments and corners one band of a stroke has added already. The pieces are turned alike
// and their union is what is drawn, so the same segment again (either way along it) or the same
// corner adds nothing and is passed over: a dense path going back and forth along a few lines (a
// star of a hundred thousand points, each segment crossing the picture) costs what its distinct
// pieces cost rather than a pass over every row for each of its points.
class TStrokeSeen {
public:
  // True the first time these values (a kind, then the points) are asked about.
  bool First(double Kind, double A, double B, double C, double D, double E = 0, double F = 0) {
    ++FLookups;
    const TKey k{{Kind, A, B, C, D, E, F}};
    if ((FCount + 1) * 2 > FSlots.size()) Grow();
    const size_t mask = FSlots.size() - 1;
    const uint64_t h = Hash(k), tag = h & kTagMask;
    for (size_t i = static_cast<size_t>(h) & mask;; i = (i + 1) & mask) {
      const uint64_t s = FSlots[i];
      if (s == 0) {
        // A block of keys is not cleared: each key is written before it is read.
        if (FCount == FChunks.size() * kChunk) FChunks.push_back(std::make_unique_for_overwrite<TKey[]>(kChunk));
        Key(FCount++) = k;
        FSlots[i] = tag | FCount;
        return true;
      }
      if ((s & kTagMask) == tag && Key((s & ~kTagMask) - 1) == k) return false;
    }
  }
  // The memory its tables hold.
  size_t Bytes() const { return FSlots.capacity() * sizeof(uint64_t) + FChunks.size() * kChunk * sizeof(TKey); }
  // The times it was asked so far (the work of looking pieces up).
  unsigned long long Lookups() const { return FLookups; }
  // Forgets every piece, keeping the room made for them (for the next band).
  void Clear() {
    if (FCount == 0) return;
    // A table kept from a larger drawing is emptied key by key: its size is not this one's cost.
    if (FCount * 8 < FSlots.size()) {
      const size_t mask = FSlots.size() - 1;
      for (size_t k = 0; k < FCount; ++k) {
        size_t i = static_cast<size_t>(Hash(Key(k))) & mask;
        while ((FSlots[i] & ~kTagMask) != k + 1) i = (i + 1) & mask;
        FSlots[i] = 0;
      }
    } else {
      std::fill(FSlots.begin(), FSlots.end(), uint64_t{0});
    }
    FCount = 0;
  }

private:
  // The keys in the order first asked about, in blocks that never move, and an open table of
  // their places (0: empty, else the key's index plus one in the low half and the high half of
  // its hash above it): a dense dotted path asks about hundreds of thousands of pieces, so each
  // costs a look into the table rather than an allocation, a key is read only when the halves
  // of the hashes agree, and the keys are never copied as they grow.
  static constexpr size_t kChunk = 4096;
  static constexpr uint64_t kTagMask = 0xFFFFFFFF00000000ull;
  struct TKey {
    double V[7];
    bool operator==(const TKey& O) const { return std::memcmp(V, O.V, sizeof V) == 0; }
  };
  static uint64_t Hash(const TKey& K) { return HashBits(K.V, std::size(K.V)); }
  void Grow() {
    std::vector<uint64_t> slots(std::max<size_t>(64, FSlots.size() * 2), 0);
    const size_t mask = slots.size() - 1;
    for (size_t k = 0; k < FCount; ++k) {
      const uint64_t h = Hash(Key(k));
      size_t i = static_cast<size_t>(h) & mask;
      while (slots[i] != 0) i = (i + 1) & mask;
      slots[i] = (h & kTagMask) | (k + 1);
    }
    FSlots = std::move(slots);
  }
  TKey& Key(size_t I) { return FChunks[I / kChunk][I % kChunk]; }
  std::vector<std::unique_ptr<TKey[]>> FChunks;
  size_t FCount = 0;
  unsigned long long FLookups = 0;
  std::vector<uint64_t> FSlots;
};

// Adds what a pen of half width Hw strokes along the polyline p (no point repeating the one
// before; closed: joined back to its first point) in the band's rows, with butt ends: each
// segment's band, and at each corner the join's wedge on the outer side (a miter up to
// kMiterLimit half widths long, else a bevel) or a disc. Seen holds the pieces the band has
// already (of this polyline and of others of the same pen); a piece there is passed over.
template <class TCoverage>
void StrokeCoverage(TCoverage& Cov, const std::vector<TDashPoint>& p, bool Closed, double Hw, GpLineJoin Join,
                    const TBandRows& Band, TStrokeSeen& Seen, TStrokeMarks* Marks = nullptr) {
  thread_local std::vector<double> xy;
  // With Marks, once it has laid its first pieces: a piece lying wholly on cells marked already is
  // passed over, and the cells each piece laid covers wholly are marked.
  TWholeCells* Whole = Marks && Marks->Laid >= Marks->Start ? Marks->Whole : nullptr;
  auto covered = [&] {
    if (!Whole) return false;
    double x0 = xy[0], x1 = xy[0], y0 = xy[1], y1 = xy[1];
    for (size_t k = 2; k < xy.size(); k += 2)
      x0 = std::min(x0, xy[k]), x1 = std::max(x1, xy[k]), y0 = std::min(y0, xy[k + 1]), y1 = std::max(y1, xy[k + 1]);
    return Whole->Covers(x0, y0, x1, y1);
  };
  auto mark = [&] {
    if (Marks && ++Marks->Laid >= Marks->Start) Whole = Marks->Whole;
    if (!Whole) return;
    Whole->Convex(xy.data(), xy.size() / 2);
    if (Whole->MarkedSinceDone() >= Marks->Every) Whole->Done();
  };
  // How far a piece reaches from its points: half the pen's width, a miter's tip kMiterLimit
  // half widths (a little more, for the rounding of its corners).
  const double slack = 1e-9 * (1 + Hw);
  const double segReach = Hw + slack;
  const double joinReach = (Join == LineJoinRound || Join == LineJoinBevel ? Hw : Hw * kMiterLimit) + slack;
  const size_t n = p.size();
  if (n < 2) return;
  const size_t segs = Closed && n > 2 ? n : n - 1;
  for (size_t i = 0; i < segs; ++i) {
    const TDashPoint a = p[i], b = p[(i + 1) % n];
    if (Band.Misses(std::min(a.Y, b.Y), std::max(a.Y, b.Y), segReach)) continue;
    const bool forward = a.X < b.X || (a.X == b.X && a.Y <= b.Y);
    auto first = [&] { return forward ? Seen.First(1, a.X, a.Y, b.X, b.Y) : Seen.First(1, b.X, b.Y, a.X, a.Y); };
    // A piece added already is passed over before its polygon is made; with marks, one on marked
    // cells before it is looked up.
    if (!Whole && !first()) continue;
    const double len = std::hypot(b.X - a.X, b.Y - a.Y);
    const double nx = -(b.Y - a.Y) / len * Hw, ny = (b.X - a.X) / len * Hw;
    xy = {a.X + nx, a.Y + ny, b.X + nx, b.Y + ny, b.X - nx, b.Y - ny, a.X - nx, a.Y - ny};
    if (Whole && (covered() || !first())) continue;
    AddTurned(Cov, xy);
    mark();
  }
  const size_t first = Closed && n > 2 ? 0 : 1, last = Closed && n > 2 ? n : n - 1;
  for (size_t i = first; i < last; ++i) {
    const TDashPoint a = p[(i + n - 1) % n], c = p[i], b = p[(i + 1) % n];
    if (Band.Misses(c.Y, c.Y, joinReach)) continue;
    if (Whole) {
      // What a join may cover at most: its corner and the pen's reach around it.
      xy = {c.X - joinReach, c.Y - joinReach, c.X + joinReach, c.Y + joinReach};
      if (covered()) continue;
    }
    if (!(Join == LineJoinRound ? Seen.First(2, c.X, c.Y, 0, 0) : Seen.First(3, a.X, a.Y, c.X, c.Y, b.X, b.Y)))
      continue;
    if (Join == LineJoinRound) {
      // A disc: its polygon strays at most a twentieth of a pixel inside the circle.
      thread_local std::vector<double> circle;
      thread_local double circleHw = -1;
      if (circleHw != Hw) {
        const int k = std::max(8, static_cast<int>(std::ceil(M_PI / std::acos(std::max(-1.0, 1 - 0.05 / std::max(Hw, 0.05))))));
        circle.clear();
        for (int j = 0; j < k; ++j) circle.push_back(std::cos(2 * M_PI * j / k)), circle.push_back(std::sin(2 * M_PI * j / k));
        circleHw = Hw;
      }
      xy.resize(circle.size());
      for (size_t j = 0; j < circle.size(); j += 2) xy[j] = c.X + Hw * circle[j], xy[j + 1] = c.Y + Hw * circle[j + 1];
      Cov.Polygon(xy.data(), xy.size() / 2);  // turning as every other polygon added
      mark();
      continue;
    }
    const double la = std::hypot(c.X - a.X, c.Y - a.Y), lb = std::hypot(b.X - c.X, b.Y - c.Y);
    const double u1x = (c.X - a.X) / la, u1y = (c.Y - a.Y) / la, u2x = (b.X - c.X) / lb, u2y = (b.Y - c.Y) / lb;
    const double cross = u1x * u2y - u1y * u2x, dot = u1x * u2x + u1y * u2y;
    if (cross == 0 && dot > 0) continue;  // straight on
    const double s = cross > 0 ? -1 : 1;  // the outer side of the turn
    const double n1x = -u1y * Hw * s, n1y = u1x * Hw * s, n2x = -u2y * Hw * s, n2y = u2x * Hw * s;
    // A miter's length over the pen's width is 1 / sin of half the corner's angle.
    const double sinHalf = std::sqrt(std::max(0.0, (1 + dot) / 2));
    if (Join != LineJoinBevel && sinHalf * kMiterLimit >= 1) {
      const double mx = n1x + n2x, my = n1y + n2y, ml = std::hypot(mx, my);
      const double k = ml > 0 ? Hw / sinHalf / ml : 0;
      xy = {c.X, c.Y, c.X + n1x, c.Y + n1y, c.X + mx * k, c.Y + my * k, c.X + n2x, c.Y + n2y};
    } else {
      xy = {c.X, c.Y, c.X + n1x, c.Y + n1y, c.X + n2x, c.Y + n2y};
    }
    AddTurned(Cov, xy);
    mark();
  }
}

// The box of the surface (surface pixels) widened by as far as any piece of a stroke reaches
// from its points: a piece of the path beyond it changes no pixel of the surface.
struct TStrokeBox {
  double L, T, R, B;
};

// Whether stroked dashes are laid only inside the stroke's box (see DashesAlong).
std::atomic<bool> gDashesOnlyInBox{true};

// The part of the segment from A to B (Len long) inside Box, as lengths S0..S1 along it from A;
// false when none of it is. A segment with both ends inside is whole (0..Len exactly).
bool SegmentInBox(const TDashPoint& A, const TDashPoint& B, double Len, const TStrokeBox& Box, double& S0, double& S1) {
  auto inside = [&](const TDashPoint& P) { return P.X >= Box.L && P.X <= Box.R && P.Y >= Box.T && P.Y <= Box.B; };
  S0 = 0;
  S1 = Len;
  if (inside(A) && inside(B)) return true;
  double t0 = 0, t1 = 1;
  if (!ClipToBox(A, B.X - A.X, B.Y - A.Y, Box.L, Box.T, Box.R, Box.B, t0, t1) || !(t0 < t1)) return false;
  if (t0 > 0) S0 = t0 * Len;
  if (t1 < 1) S1 = t1 * Len;
  return S0 < S1;
}

// The dash pattern's state along a path: the stretch it is in (even: on), and what is left of it.
struct TDashPhase {
  const std::vector<double>& Dash;
  double Period;
  size_t K = 0;
  double Rest;
  bool On = true;
  TDashPhase(const std::vector<double>& D, double P) : Dash(D), Period(P), Rest(D[0]) {}
  void Next() {
    K = (K + 1) % Dash.size();
    Rest = Dash[K];
    On = K % 2 == 0;
  }
  // Moves on by Length without laying anything: at most one period is walked stretch by stretch,
  // whatever the length.
  void Pass(double Length) {
    if (Length < Rest) {
      Rest -= Length;
      return;
    }
    Length -= Rest;
    Next();
    Length = std::fmod(Length, Period);
    for (size_t i = 0; i < Dash.size() && Length >= Rest; ++i) {
      Length -= Rest;
      Next();
    }
    Rest = std::max(Rest - Length, 0.0);
    if (Rest <= 0) Next();
  }
};

// Hands each dash along the polyline P (closed: on round its closing segment) to Put as a
// polyline, the pattern starting afresh at its first point as cairo starts it at each sub-path.
// Only the parts of the segments inside Box are laid: each stretch outside moves the pattern on
// by its length at once, so the dashes inside keep their places and a path reaching far beyond
// the surface costs what lies near it. A dash leaving the box ends where it leaves (its butt end
// and all beyond lie farther from the surface than the pen reaches). A dash lying within one
// segment goes to PutIn instead, as the segment's index, the dash's distances along it from its
// start, the segment's length and the dash's ends, when PutIn takes it (returns true); no
// polyline is made for it then. A segment inside the box for which Quiet(A, B, the pattern's
// state at A) says so lays
// nothing: the dash reaching it ends where it begins, the pattern is stepped along it just as
// when its dashes are laid (so that those after it keep their places to the bit), and the next
// segment begins a dash where one is on (the caller knows nothing laid there would show).
// A dash beginning and ending inside one segment's walk is first offered to PassOver (the
// segment's index, its distances along it, the segment's length): when it says the dash would be
// taken by PutIn and add nothing, the dash is passed over before its ends are worked out. A dense
// outline going back and forth along the same lines walks millions of such dashes, nearly all of
// them on what the dashes before them covered; each costs the pattern's step along the segment
// and that question. The ends of every other dash are the same to the bit as when each is made.
template <class TPut, class TPutIn, class TQuiet, class TPassOver>
void DashesAlong(const std::vector<TDashPoint>& P, bool Closed, const std::vector<double>& Dash, const TStrokeBox& Box,
                 TPut&& Put, TPutIn&& PutIn, TQuiet&& Quiet, TPassOver&& PassOver) {
  const size_t n = P.size();
  if (n < 2 || Dash.empty()) return;
  double period = 0;
  for (double d : Dash) period += d;
  if (!(period > 0)) return;
  const bool cut = gDashesOnlyInBox.load(std::memory_order_relaxed);
  TDashPhase ph(Dash, period);
  thread_local std::vector<TDashPoint> piece;
  piece.assign(1, P[0]);
  const size_t segs = Closed ? n : n - 1;
  // Where the dash being made began: its segment and distance along it.
  size_t fromSeg = SIZE_MAX;
  double fromT = 0;
  auto end = [&] {
    if (ph.On && piece.size() > 1) Put(piece);
    piece.clear();
  };
  // Ends the dash at T along segment I: handed to PutIn when it began on that segment.
  double len = 0;
  auto endAt = [&](size_t I, double T) {
    if (ph.On && piece.size() == 2 && fromSeg == I && PutIn(I, fromT, T, len, piece[0], piece[1])) piece.clear();
    end();
  };
  auto begin = [&](size_t I, double T, const TDashPoint& Q) {
    piece.push_back(Q);
    fromSeg = I;
    fromT = T;
  };
  for (size_t i = 0; i < segs; ++i) {
    const TDashPoint a = P[i], b = P[(i + 1) % n];
    len = std::hypot(b.X - a.X, b.Y - a.Y);
    double s0 = 0, s1 = len;
    if (cut && !SegmentInBox(a, b, len, Box, s0, s1)) {
      end();
      ph.Pass(len);
      continue;
    }
    const bool quiet = Quiet(a, b, ph);
    if (quiet) end();
    auto at = [&](double t) { return TDashPoint{a.X + (b.X - a.X) * t / len, a.Y + (b.Y - a.Y) * t / len}; };
    if (s0 > 0) {
      end();
      ph.Pass(s0);
      if (ph.On && !quiet) begin(i, s0, at(s0));
    } else if (ph.On && piece.empty() && !quiet) {
      begin(i, 0, a);  // back inside the box at this segment's start
    }
    double t = s0;
    if (quiet) {
      while (t < s1) {
        const double step = std::min(ph.Rest, s1 - t);
        t += step;
        ph.Rest -= step;
        if (ph.Rest <= 0) ph.Next();
      }
    }
    // A dash begun inside this walk of the segment (at fromT) whose start is not made yet: only
    // its first step tells whether it ends inside the segment (and may be passed over) or goes on.
    bool unmade = false;
    while (t < s1) {
      const double step = std::min(ph.Rest, s1 - t);
      t += step;
      ph.Rest -= step;
      if (unmade) {
        unmade = false;
        if (ph.Rest > 0) {
          // The segment's walk ends inside the dash: its points as each step makes them.
          piece.push_back(at(fromT));
          piece.push_back(at(t));
          continue;
        }
        if (!PassOver(i, fromT, t, len)) {
          piece.push_back(at(fromT));
          piece.push_back(at(t));
          endAt(i, t);
        }
        ph.Next();
        if (ph.On) fromSeg = i, fromT = t, unmade = true;
        continue;
      }
      if (!ph.On && ph.Rest > 0) continue;  // inside a gap: nothing to make
      const TDashPoint q = at(t);
      if (ph.On) piece.push_back(q);
      if (ph.Rest <= 0) {
        endAt(i, t);
        ph.Next();
        if (ph.On) fromSeg = i, fromT = t, unmade = true;
      }
    }
    if (unmade) piece.push_back(at(fromT));
    if (s1 < len) {
      if (!quiet) endAt(i, s1);
      ph.Pass(len - s1);
      continue;
    }
    if (quiet) continue;
    if (ph.On && !piece.empty() && (piece.back().X != b.X || piece.back().Y != b.Y)) piece.push_back(b);
  }
  end();
}

// The length of the sub-paths' segments inside Box.
double LengthInBox(const std::vector<TFlatSub>& Subs, const TStrokeBox& Box) {
  double length = 0;
  for (const TFlatSub& sub : Subs) {
    const size_t n = sub.Points.size();
    for (size_t i = 0; i + 1 < n + (sub.Closed ? 1 : 0); ++i) {
      const TDashPoint a = sub.Points[i], b = sub.Points[(i + 1) % n];
      const double len = std::hypot(b.X - a.X, b.Y - a.Y);
      double s0, s1;
      if (SegmentInBox(a, b, len, Box, s0, s1)) length += s1 - s0;
    }
  }
  return length;
}

// How many dashes cairo's stroke of a path may lay before it goes through the coverage instead:
// cairo strokes each dash as an outline of its own (four edges and more, each set in order along
// the rows it passes), so a dotted star of a few thousand points laying its spokes on the same
// lines again and again, or a dashed zig-zag, costs it microseconds a dash however few of its
// segments cross: tens of thousands of dots took it a fifth of a second a draw. The coverage lays
// such dashes gathered by the line they lie on, or each at the cost of the cells it touches.
constexpr double kDenseDashes = 4096;

// The number of dashes of the pattern Dash (surface pixels; odd patterns as given, run twice)
// that cairo lays along the sub-paths (surface pixels) within Box: the length inside over the
// period, times the dashes a period holds.
double DashesInBox(const std::vector<TFlatSub>& Subs, std::vector<double> Dash, const TStrokeBox& Box) {
  if (Dash.size() % 2) Dash.insert(Dash.end(), Dash.begin(), Dash.end());
  double period = 0;
  for (double d : Dash) period += d;
  if (Dash.empty() || !(period > 0)) return 0;
  return LengthInBox(Subs, Box) / period * static_cast<double>(Dash.size() / 2);
}

// Whether the dashes of a dense outline lying within one segment are gathered by the line they
// lie on and laid as the runs they make (see TDashRuns).
std::atomic<bool> gDashesGathered{true};
std::atomic<unsigned long long> gDashPieces{0};
// The dashes of such outlines laid as polygons of their own.
std::atomic<unsigned long long> gDashesAlone{0};
// The dashes of such outlines handed out to be gathered or laid, and the pieces looked up in the
// table of those laid already (see TStrokeSeen).
std::atomic<unsigned long long> gDashesWalked{0};
std::atomic<unsigned long long> gPiecesLookedUp{0};
// The rows of sample points or quarter pixel rows the edges of coverage masks passed.
std::atomic<unsigned long long> gCoverageRows{0};
// The dots looked at cell by cell (see TDashBand::DotCovered).
std::atomic<unsigned long long> gDotsLookedAt{0};
// The dashes whose ends were worked out and handed out (see DashesAlong's PassOver).
std::atomic<unsigned long long> gDashesMade{0};

// The dashes of one band lying within one segment each, gathered by the segment they lie on (its
// ends in a fixed order, whichever way the path went along it), as distances along it. A dense
// dotted outline going back and forth along a few lines lays hundreds of thousands of dots that
// overlap one another thousands of times; gathered, each line's dots are laid as the runs they
// make, one polygon a run instead of one a dot, so the coverage work follows what is drawn. For
// coverage sampled at points, whose pixels are the union of the dots' polygons: a run of
// overlapping dots covers the points they cover. Dots that only touch stay two polygons. For
// coverage by exact area the runs only mark the cells they cover wholly (see TCoverageSource).
class TDashRuns {
public:
  void Clear() {
    // The lines' own room is kept for the next band (their runs and dashes emptied).
    for (size_t i = 0; i < FUsed; ++i) FLines[i].Runs.clear(), FLines[i].Pending.clear();
    // A table kept from a larger drawing is emptied line by line: its size is not this one's cost.
    if (FUsed * 8 < FSlots.size()) {
      const size_t mask = FSlots.size() - 1;
      for (size_t k = 0; k < FUsed; ++k) {
        size_t i = Hash(FLines[k].A, FLines[k].B) & mask;
        while (FSlots[i] != k + 1) i = (i + 1) & mask;
        FSlots[i] = 0;
      }
    } else {
      std::fill(FSlots.begin(), FSlots.end(), 0u);
    }
    FUsed = 0;
    FAdded = 0;
  }
  // The dashes added since the last Clear.
  size_t Added() const { return FAdded; }
  // The memory its tables hold (roughly: the lines' dashes and runs as they stand).
  size_t Bytes() const {
    size_t n = FSlots.capacity() * sizeof(uint32_t) + FLines.capacity() * sizeof(TLine) + FMerged.capacity() * sizeof(FMerged[0]);
    for (const TLine& l : FLines) n += (l.Runs.capacity() + l.Pending.capacity()) * sizeof(l.Runs[0]);
    return n;
  }
  // The line from A to B (A first in the fixed order); its index.
  uint32_t Line(const TDashPoint& A, const TDashPoint& B) {
    if ((FUsed + 1) * 2 > FSlots.size()) Grow();
    const size_t mask = FSlots.size() - 1;
    for (size_t i = Hash(A, B) & mask;; i = (i + 1) & mask) {
      const uint32_t s = FSlots[i];
      if (s == 0) {
        if (FUsed == FLines.size()) FLines.emplace_back();
        TLine& l = FLines[FUsed++];
        l.A = A, l.B = B, l.Len = std::hypot(B.X - A.X, B.Y - A.Y);
        FSlots[i] = static_cast<uint32_t>(FUsed);
        return static_cast<uint32_t>(FUsed - 1);
      }
      const TLine& l = FLines[s - 1];
      if (Same(l.A, A) && Same(l.B, B)) return s - 1;
    }
  }
  // A dash from T0 to T1 along the segment the path went along (from B to A when Reversed).
  void Add(uint32_t Line, bool Reversed, double T0, double T1) {
    if (!(T1 > T0)) return;
    ++FAdded;
    TLine& l = FLines[Line];
    if (Reversed) l.Pending.emplace_back(l.Len - T1, l.Len - T0);
    else l.Pending.emplace_back(T0, T1);
    // Folded into the runs once they are as many as the runs so far: each dash is sorted once and
    // each run passed over about as often as dashes are added, however many dashes a line holds
    // (a dotted path going back and forth along a line thousands of times keeps a few runs).
    if (l.Pending.size() >= std::max<size_t>(256, 2 * l.Runs.size())) Fold(l);
  }
  // Whether adding the dash from T0 to T1 (as Add takes it) would change no run of the line: it
  // has no length, or lies within one run folded already (a dash inside a run is swept into it
  // whichever comes first, and leaves it as it was). Such a dash is counted as added.
  bool Holds(uint32_t Line, bool Reversed, double T0, double T1) {
    if (!(T1 > T0)) return true;
    const TLine& l = FLines[Line];
    const double from = Reversed ? l.Len - T1 : T0, to = Reversed ? l.Len - T0 : T1;
    auto it = std::upper_bound(l.Runs.begin(), l.Runs.end(), std::make_pair(from, HUGE_VAL));
    if (it == l.Runs.begin() || std::prev(it)->second < to) return false;
    ++FAdded;
    return true;
  }
  // Adds the runs to Cov.
  template <class TCoverage>
  void Lay(TCoverage& Cov, double Hw, const TBandRows& Band) {
    Runs(Hw, Band, [&](std::vector<double>& XY) {
      AddTurned(Cov, XY);
      ++gDashPieces;
    });
  }
  // Marks the cells wholly inside a run. A run lying wholly on cells marked already marks nothing
  // more and is passed over: the marks are counted up again after every few hundred runs, so that
  // a dense outline whose hundreds of thousands of dashes lie on each other over a small surface
  // marks what they cover rather than each of them (the counting costs about eight cells a run).
  void MarkWhole(TWholeCells& Whole, double Hw, const TBandRows& Band, int W) {
    const size_t every = MarkEvery(W, Band);
    Runs(Hw, Band, [&](std::vector<double>& XY) {
      double x0 = XY[0], x1 = XY[0], y0 = XY[1], y1 = XY[1];
      for (size_t i = 2; i < XY.size(); i += 2)
        x0 = std::min(x0, XY[i]), x1 = std::max(x1, XY[i]), y0 = std::min(y0, XY[i + 1]), y1 = std::max(y1, XY[i + 1]);
      if (Whole.Covers(x0, y0, x1, y1)) return;
      Whole.Convex(XY.data(), XY.size() / 2);
      if (Whole.MarkedSinceDone() >= every) Whole.Done();
    });
  }

private:
  // Hands each run reaching the band's rows to Put as a polygon (x, y pairs).
  template <class TPut>
  void Runs(double Hw, const TBandRows& Band, TPut&& Put) {
    const double segReach = Hw + 1e-9 * (1 + Hw);
    thread_local std::vector<double> xy;
    auto run = [&](const TLine& L, double T0, double T1) {
      auto at = [&](double t) { return TDashPoint{L.A.X + (L.B.X - L.A.X) * t / L.Len, L.A.Y + (L.B.Y - L.A.Y) * t / L.Len}; };
      const TDashPoint a = at(T0), b = at(T1);
      if (a.X == b.X && a.Y == b.Y) return;
      if (Band.Misses(std::min(a.Y, b.Y), std::max(a.Y, b.Y), segReach)) return;
      const double len = std::hypot(b.X - a.X, b.Y - a.Y);
      const double nx = -(b.Y - a.Y) / len * Hw, ny = (b.X - a.X) / len * Hw;
      xy = {a.X + nx, a.Y + ny, b.X + nx, b.Y + ny, b.X - nx, b.Y - ny, a.X - nx, a.Y - ny};
      Put(xy);
    };
    for (size_t i = 0; i < FUsed; ++i) {
      TLine& l = FLines[i];
      Fold(l);
      for (const auto& [from, to] : l.Runs) run(l, from, to);
    }
  }

  struct TLine {
    TDashPoint A, B;
    double Len;
    std::vector<std::pair<double, double>> Runs;     // the runs so far, in order along the line
    std::vector<std::pair<double, double>> Pending;  // the dashes added since, as distances along it
  };
  // Puts the line's pending dashes into its runs: in order of where they start, swept once with
  // the runs so far: a run starts where a dash starts beyond the end of every one before it, and
  // ends at the farthest end of the dashes it holds (dashes only touching stay apart). A run holds
  // no gap between its dashes, so a dash overlapping it is one it would have been swept with.
  void Fold(TLine& L) {
    if (L.Pending.empty()) return;
    std::sort(L.Pending.begin(), L.Pending.end());
    if (L.Runs.empty()) {
      // The first dashes of the line: swept where they lie and copied, each list keeping its room
      // for the next band and drawing (a dense outline of distinct segments folds a line for each).
      size_t k = 0;
      for (const std::pair<double, double>& d : L.Pending) {
        if (k > 0 && d.first < L.Pending[k - 1].second) L.Pending[k - 1].second = std::max(L.Pending[k - 1].second, d.second);
        else L.Pending[k++] = d;
      }
      L.Runs.assign(L.Pending.begin(), L.Pending.begin() + static_cast<ptrdiff_t>(k));
      L.Pending.clear();
      return;
    }
    FMerged.clear();
    auto put = [&](const std::pair<double, double>& D) {
      if (!FMerged.empty() && D.first < FMerged.back().second) FMerged.back().second = std::max(FMerged.back().second, D.second);
      else FMerged.push_back(D);
    };
    size_t i = 0, j = 0;
    while (i < L.Runs.size() || j < L.Pending.size())
      put(j == L.Pending.size() || (i < L.Runs.size() && L.Runs[i] < L.Pending[j]) ? L.Runs[i++] : L.Pending[j++]);
    L.Runs.swap(FMerged);
    L.Pending.clear();
  }

  // Whether two points are the same to the bit (as the lines' keys compare).
  static bool Same(const TDashPoint& P, const TDashPoint& Q) { return std::memcmp(&P, &Q, sizeof P) == 0; }
  static size_t Hash(const TDashPoint& A, const TDashPoint& B) {
    const double v[] = {A.X, A.Y, B.X, B.Y};
    return static_cast<size_t>(HashBits(v, std::size(v)));
  }
  void Grow() {
    std::vector<uint32_t> slots(std::max<size_t>(64, FSlots.size() * 2), 0);
    const size_t mask = slots.size() - 1;
    for (size_t k = 0; k < FUsed; ++k) {
      size_t i = Hash(FLines[k].A, FLines[k].B) & mask;
      while (slots[i] != 0) i = (i + 1) & mask;
      slots[i] = static_cast<uint32_t>(k + 1);
    }
    FSlots = std::move(slots);
  }
  // The band's lines are the first FUsed (those after them are room kept from earlier bands), and
  // an open table of their places (0: empty, else the line's index plus one): a dense outline of
  // distinct segments adds a line for each, at the cost of a look into the table.
  std::vector<TLine> FLines;
  size_t FUsed = 0;
  size_t FAdded = 0;
  std::vector<uint32_t> FSlots;
  std::vector<std::pair<double, double>> FMerged;  // room for a line's runs being made
};

// The edges of a fill's sub-paths (surface pixels, each closed), each distinct edge once with the
// number of times the sub-paths pass it downwards less the times upwards: sampled windings add up
// edge by edge, so the distinct edges with these weights mark every point as all of them do. A
// dense fill going back and forth between a few hundred points (a far polygon of 194,000 points
// cut to a stripe of the picture, each edge passing every sample row) costs its distinct edges,
// and edges passed up and down as often change no winding and are left out.
class TFillEdges {
public:
  struct TEdge {
    double X0, Y0, X1, Y1;  // Y0 < Y1
    int32_t Weight;
  };
  explicit TFillEdges(const std::vector<TFlatSub>& Subs) {
    size_t n = 0;
    for (const TFlatSub& sub : Subs) n += sub.Points.size();
    FSlots.assign(std::bit_ceil(std::max<size_t>(64, 2 * n)), 0);
    for (const TFlatSub& sub : Subs) {
      const size_t count = sub.Points.size();
      if (count < 3) continue;  // as a polygon of fewer points is passed over
      for (size_t i = 0; i < count; ++i) {
        TDashPoint a = sub.Points[i], b = sub.Points[(i + 1) % count];
        if (!(std::isfinite(a.X) && std::isfinite(a.Y) && std::isfinite(b.X) && std::isfinite(b.Y)) || a.Y == b.Y) continue;
        int32_t dir = 1;
        if (a.Y > b.Y) std::swap(a, b), dir = -1;
        Add(TEdge{a.X, a.Y, b.X, b.Y, dir});
      }
    }
    std::erase_if(FEdges, [](const TEdge& E) { return E.Weight == 0; });
  }
  const std::vector<TEdge>& Edges() const { return FEdges; }

private:
  void Add(const TEdge& E) {
    const double v[] = {E.X0, E.Y0, E.X1, E.Y1};
    const size_t mask = FSlots.size() - 1;
    for (size_t i = static_cast<size_t>(HashBits(v, std::size(v))) & mask;; i = (i + 1) & mask) {
      const uint32_t s = FSlots[i];
      if (s == 0) {
        FEdges.push_back(E);
        FSlots[i] = static_cast<uint32_t>(FEdges.size());
        return;
      }
      TEdge& o = FEdges[s - 1];
      if (std::memcmp(&o, &E, 4 * sizeof(double)) == 0) {
        o.Weight += E.Weight;
        return;
      }
    }
  }
  std::vector<TEdge> FEdges;
  std::vector<uint32_t> FSlots;  // 0: empty, else the edge's index plus one
};

// The sub-paths (surface pixels) a coverage is made of, band by band: as polygons for a fill,
// else what the pen strokes along them. What does not change from band to band (the points of a
// solid outline without repeats, the pen's half width and dashes) is worked out once.
class TCoverageSource {
public:
  // W x H: the surface's size in pixels.
  TCoverageSource(const std::vector<TFlatSub>& Subs, const GpPen* Pen, const TMapping& M, int W, int H)
      : FSubs(Subs), FPen(Pen) {
    FW = W;
    if (!Pen) {
      FFill.emplace(Subs);
      return;
    }
    const double scale = std::max(std::fabs(M.SX), std::fabs(M.SY));
    FHw = PenUserWidth(*Pen, M) * scale / 2;
    FDash = DashOf(*Pen, M);
    for (double& d : FDash) d *= scale;
    if (FDash.size() % 2) FDash.insert(FDash.end(), FDash.begin(), FDash.end());  // on and off swapped the second time
    // Dashes are laid within a pixel more than a miter's tip reaches around the surface.
    const double reach = FHw * kMiterLimit + 1;
    FBox = TStrokeBox{-reach, -reach, W + reach, H + reach};
    if (!FDash.empty()) {
      double period = 0;
      for (double d : FDash) period += d;
      const double laid = gDashesOnlyInBox.load(std::memory_order_relaxed) ? LengthInBox(Subs, FBox)
                                                                            : LengthInBox(Subs, TStrokeBox{-HUGE_VAL, -HUGE_VAL, HUGE_VAL, HUGE_VAL});
      const double periods = std::ceil(std::min(laid / period, 1e18));
      gDashPeriods += static_cast<unsigned long long>(periods);
      return;
    }
    FSolid.resize(Subs.size());
    for (size_t i = 0; i < Subs.size(); ++i)
      WithoutRepeats(Subs[i].Points.data(), Subs[i].Points.size(), Subs[i].Closed, FSolid[i]);
  }

  // Adds what lies in the rows of Band. Whole (for an outline's exact areas): the band's cells
  // wholly covered, which a dashed outline marks first (those wholly inside the runs its dashes
  // make) and Cov's caller counts as covered; a dash lying wholly on them is then passed over.
  template <class TCoverage>
  void Add(TCoverage& Cov, const TBandRows& Band, TWholeCells* Whole = nullptr) const {
    if (!FPen) return AddFill(Cov, Band);
    TStrokeSeen& seen = FSeen;
    seen.Clear();
    // Counted once a band, the work of each dash and piece adding up in the band's own counters.
    struct TCounted {
      const TStrokeSeen& Seen;
      unsigned long long From, Walked = 0;
      ~TCounted() {
        gPiecesLookedUp += Seen.Lookups() - From;
        gDashesWalked += Walked;
      }
    } counted{seen, seen.Lookups()};
    if (FDash.empty()) return AddSolid(Cov, Band, Whole, seen);
    TDashBand<TCoverage> dashes(*this, Cov, Band, Whole, seen, counted.Walked);
    dashes.Add();
  }

private:
  // A fill: its distinct edges (sampled at points), or each sub-path as a polygon (exact areas).
  template <class TCoverage>
  void AddFill(TCoverage& Cov, const TBandRows& Band) const {
    if constexpr (std::is_same_v<TCoverage, TSampledCoverage>) {
      for (const TFillEdges::TEdge& e : FFill->Edges())
        if (!Band.Misses(e.Y0, e.Y1, 0)) Cov.Edge(e.X0, e.Y0, e.X1, e.Y1, e.Weight);
      return;
    }
    std::vector<double> xy;
    for (const TFlatSub& sub : FSubs) {
      xy.clear();
      for (const TDashPoint& p : sub.Points) xy.push_back(p.X), xy.push_back(p.Y);
      Cov.Polygon(xy.data(), sub.Points.size());
    }
  }

  // A solid outline. By exact area, the cells each piece covers wholly are marked as it is laid,
  // and a piece lying wholly on marked cells is passed over: a solid outline of a hundred
  // thousand segments across a small surface lays what is left to cover rather than every
  // segment.
  template <class TCoverage>
  void AddSolid(TCoverage& Cov, const TBandRows& Band, TWholeCells* Whole, TStrokeSeen& Seen) const {
    TStrokeMarks marks{Whole, MarkEvery(FW, Band), static_cast<size_t>(std::max(FW, 0)) * static_cast<size_t>(Band.Bottom - Band.Top)};
    for (size_t i = 0; i < FSubs.size(); ++i)
      StrokeCoverage(Cov, FSolid[i], FSubs[i].Closed, FHw, FPen->Join, Band, Seen, Whole ? &marks : nullptr);
    if (Whole) Whole->Done();
  }

  // The dashes of a dashed outline in one band. Sampled at points, a run of overlapping dots
  // covers what the dots cover, and the runs are laid instead of the dots. By exact area the
  // dots' shares are summed where they overlap, which takes each dot's own polygon; but a cell
  // wholly inside a run is wholly inside the dots' union, so covered whatever their sum: the runs
  // mark such cells first, and only the dots reaching a cell not marked are laid.
  template <class TCoverage>
  class TDashBand {
  public:
    TDashBand(const TCoverageSource& Source, TCoverage& Cov, const TBandRows& Band, TWholeCells* Whole, TStrokeSeen& Seen,
              unsigned long long& Walked)
        : S(Source), Cov(Cov), Band(Band), Whole(Whole), Seen(Seen), Walked(Walked), Runs(Source.FRuns),
          Reach(Source.FHw * kMiterLimit + 1e-9 * (1 + Source.FHw)), SegReach(Source.FHw + 1e-9 * (1 + Source.FHw)),
          GatherEnabled(gDashesGathered.load(std::memory_order_relaxed)), NextMark(MarkEvery(Source.FW, Band)),
          SaturateEvery(std::max<size_t>(4096, static_cast<size_t>(std::max(Source.FW, 0)) *
                                                   static_cast<size_t>(Band.Bottom - Band.Top) * TAreaCoverage::kSubRows / 2)) {}

    void Add() {
      Runs.Clear();
      if (Whole && GatherEnabled && Smooth(Cov)) MarkRunsThenLayDots();
      else GatherAndLay();
      gDashesAlone += Alone;
      gDotsLookedAt += LookedAt;
      gDashesMade += Made;
    }

  private:
    // The segments met while laying, by a hash of their ends: the ends in order, and the
    // stretches of it (distances from the first end, in order, apart) its dots were found
    // covered over.
    struct TInside {
      double Key[4] = {0, 0, 0, 0};
      std::vector<std::pair<double, double>> Covered;
    };

    // By exact area: the dashes within one segment gathered into runs, which mark the cells they
    // cover wholly, then every dash walked again and laid unless it lies on marked cells. While
    // laying, the cells whose summed shares reach a whole pixel's are marked every few thousand
    // dashes (Laid): a dotted star of a few thin spokes whose hundreds of thousands of dots lie
    // on each other lays the dots reaching cells not yet full.
    void MarkRunsThenLayDots() {
      Walk(true, false, true);
      Runs.MarkWhole(*Whole, S.FHw, Band, S.FW);
      Whole->Done();
      Runs.Clear();
      Skip = Whole;
      Saturate = true;
      Walk(false, true, false);
    }

    // Sampled at points: the dashes within one segment gathered and laid as the runs they make
    // (when gathering is on), the others laid as they come.
    void GatherAndLay() {
      Walk(GatherEnabled && !Smooth(Cov), true, false);
      Runs.Lay(Cov, S.FHw, Band);
    }

    // Walks the dashes of every sub-path: those within one segment gathered into the runs
    // (Gather), the others laid, or with Lay, every dash laid (a dash wholly on Skip's cells
    // passed over). With Marking (gathering by exact area), the runs gathered so far mark Whole
    // each time the dashes gathered have doubled, and a segment lying wholly on its marked cells
    // gathers nothing more; laying, a segment lying wholly on Skip's cells, the corners at its
    // ends included, lays nothing: a dense outline whose dashes soon cover the surface costs a
    // look at each segment beyond that, not a look at each of its dashes.
    void Walk(bool Gather, bool Lay, bool Marking) {
      for (const TFlatSub& sub : S.FSubs) {
        Sub = &sub;
        LastSeg = SIZE_MAX;
        DashesAlong(
            sub.Points, sub.Closed, S.FDash, S.FBox, [&](const std::vector<TDashPoint>& D) { Piece(D, Lay); },
            [&](size_t Seg, double T0, double T1, double Len, const TDashPoint& P0, const TDashPoint& P1) {
              ++Walked;
              ++Made;
              return Gather ? GatherDash(Seg, T0, T1) : LayDot(Lay, T0, T1, Len, P0, P1);
            },
            [&](const TDashPoint& A, const TDashPoint& B, const TDashPhase& Ph) { return Segment(A, B, Ph, Marking); },
            [&](size_t Seg, double T0, double T1, double Len) {
              if (!(Gather ? GatheredAlready(Seg, T0, T1) : Lay && CoveredAlready(T0, T1, Len))) return false;
              ++Walked;
              return true;
            });
      }
    }

    // A dash of more than one segment (or any dash, laying every one): laid unless it lies beside
    // the band or wholly on cells covered anyway.
    void Piece(const std::vector<TDashPoint>& D, bool Lay) {
      ++Walked;
      ++Made;
      if (!Lay) return;
      double x0 = D[0].X, x1 = D[0].X, y0 = D[0].Y, y1 = D[0].Y;
      for (const TDashPoint& q : D) x0 = std::min(x0, q.X), x1 = std::max(x1, q.X), y0 = std::min(y0, q.Y), y1 = std::max(y1, q.Y);
      if (Band.Misses(y0, y1, Reach)) return;
      if (Skip) {
        const double r = D.size() > 2 ? Reach : SegReach;  // no corner in a dash of one segment
        if (Skip->Covers(x0 - r, y0 - r, x1 + r, y1 + r)) return;
      }
      thread_local std::vector<TDashPoint> piece;
      WithoutRepeats(D.data(), D.size(), false, piece);
      StrokeCoverage(Cov, piece, false, S.FHw, S.FPen->Join, Band, Seen);
      ++Alone;
      Laid();
    }

    // A dash lying within one segment, gathered into the runs of the line the segment lies on.
    bool GatherDash(size_t Seg, double T0, double T1) {
      if (!SegmentLine(Seg)) return true;
      Runs.Add(LastLine, LastReversed, T0, T1);
      return true;
    }

    // Whether gathering the dash from T0 to T1 along segment Seg would change no run: it lies
    // beside the band, or inside a run of its line already (then counted as added, as it would
    // be). A segment walked again and again along a line its dashes cover from end to end
    // gathers nothing more, and its dashes need no points.
    bool GatheredAlready(size_t Seg, double T0, double T1) {
      if (!SegmentLine(Seg)) return true;
      return Runs.Holds(LastLine, LastReversed, T0, T1);
    }

    // The line of the runs the segment Seg lies on (LastLine, LastReversed), or false when the
    // segment lies beside the band.
    bool SegmentLine(size_t Seg) {
      if (Seg != LastSeg) {
        const size_t n = Sub->Points.size();
        const TDashPoint a = Sub->Points[Seg], b = Sub->Points[(Seg + 1) % n];
        LastSeg = Seg;
        LastMisses = Band.Misses(std::min(a.Y, b.Y), std::max(a.Y, b.Y), SegReach);
        if (LastMisses) return false;
        LastReversed = !(a.X < b.X || (a.X == b.X && a.Y <= b.Y));
        LastLine = LastReversed ? Runs.Line(b, a) : Runs.Line(a, b);
      }
      return !LastMisses;
    }

    // Whether the dot from T0 to T1 inside the pass's segment (Len long) lies within a stretch
    // of it found covered before (see DotCovered): LayDot would pass it over at once.
    bool CoveredAlready(double T0, double T1, double Len) const {
      if (!(T0 > 0 && T1 < Len) || !Skip || !Saturate || !Pass.Stretches) return false;
      const double a = Pass.Reversed ? Len - T1 : T0, b = Pass.Reversed ? Len - T0 : T1;
      const auto& c = Pass.Stretches->Covered;
      auto it = std::upper_bound(c.begin(), c.end(), std::make_pair(a, HUGE_VAL));
      return it != c.begin() && std::prev(it)->second >= b;
    }

    // A dash lying inside its segment, its ends at neither corner, is laid here, not looked up
    // among the pieces: no piece of another dash but one lying on it from the same place in the
    // pattern can be the same, and a pass along the segment from the same place is passed over
    // whole (Pass.Again). A dense dotted outline lays hundreds of thousands of such dots, each a
    // look into a table of megabytes. False: the dash is handed out as a piece instead.
    bool LayDot(bool Lay, double T0, double T1, double Len, const TDashPoint& P0, const TDashPoint& P1) {
      if (!Lay || !(T0 > 0 && T1 < Len)) return false;
      const double x0 = std::min(P0.X, P1.X), x1 = std::max(P0.X, P1.X), y0 = std::min(P0.Y, P1.Y), y1 = std::max(P0.Y, P1.Y);
      if (Band.Misses(y0, y1, Reach)) return true;
      if (Skip && Skip->Covers(x0 - SegReach, y0 - SegReach, x1 + SegReach, y1 + SegReach)) return true;
      if (P0.X == P1.X && P0.Y == P1.Y) return true;
      double dot[8];
      Strip(P0, P1, S.FHw, dot);
      // A dot along a thin slanting line reaches cells its box does not: the cells it reaches are
      // looked at row by row, unless a stretch of the segment found covered before holds it. Only
      // its rows reaching a cell not marked are laid: in the others it adds to cells counted as
      // covered whatever their sums (the rows' shares are summed apart).
      int openFrom = INT_MIN, openEnd = INT_MAX;
      if (Skip && Saturate && DotCovered(T0, T1, Len, dot, openFrom, openEnd)) return true;
      // The pass is looked up once it has a dot to lay (the same pass again has the same).
      if (!Pass.Asked) {
        Pass.Asked = true;
        Pass.Again = !Seen.First(4, Pass.A.X, Pass.A.Y, Pass.B.X, Pass.B.Y, static_cast<double>(Pass.K), Pass.Rest);
      }
      if (Pass.Again) return true;
      thread_local std::vector<double> xy;
      xy.assign(std::begin(dot), std::end(dot));
      AddTurned(Cov, xy, openFrom, openEnd);
      ++Alone;
      Laid();
      return true;
    }

    // The start of a segment's pass: whether it lays nothing (it lies wholly on marked cells).
    bool Segment(const TDashPoint& A, const TDashPoint& B, const TDashPhase& Ph, bool Marking) {
      Pass = TPass{A, B, Ph.K, Ph.Rest};
      if (Marking && Runs.Added() >= NextMark) {
        Runs.MarkWhole(*Whole, S.FHw, Band, S.FW);
        Whole->Done();
        NextMark = 2 * Runs.Added();
      }
      const TWholeCells* marks = Marking ? Whole : Skip;
      // Gathered dashes reach no farther than the pen's half width from their segment.
      const double r = Marking ? SegReach : Reach;
      if (marks && marks->Covers(std::min(A.X, B.X) - r, std::min(A.Y, B.Y) - r, std::max(A.X, B.X) + r, std::max(A.Y, B.Y) + r))
        return true;
      if (!Marking && Skip && Saturate) {
        Pass.Stretches = StretchesOf(A, B);
        Pass.Reversed = !(A.X < B.X || (A.X == B.X && A.Y <= B.Y));
      }
      return false;
    }

    // The stretches of the segment from A to B (either way along it) whose dots were found lying
    // on marked cells, for a segment walked again, or null. Marks are only ever added, so a
    // stretch found covered stays so; stretches overlapping or touching make one (the cells a
    // dot over their union reaches are those a dot over one of them reaches). A star going back
    // and forth along four spokes 25,000 times each, its dots in another place each time, looks
    // its millions of dots up among a few stretches, where each was looked at row by row. A
    // segment met once costs a slot of a small table.
    TInside* StretchesOf(const TDashPoint& A, const TDashPoint& B) {
      if (A.X == B.X && A.Y == B.Y) return nullptr;
      const bool ordered = A.X < B.X || (A.X == B.X && A.Y <= B.Y);
      const TDashPoint& p = ordered ? A : B;
      const TDashPoint& q = ordered ? B : A;
      const double key[] = {p.X, p.Y, q.X, q.Y};
      if (InsideOf.empty()) InsideOf.resize(kInsideSlots);
      TInside& known = InsideOf[HashBits(key, 4) & (kInsideSlots - 1)];
      if (std::memcmp(known.Key, key, sizeof key) != 0) {
        std::memcpy(known.Key, key, sizeof key);  // met for the first time, or its slot taken since
        known.Covered.clear();
        return nullptr;
      }
      return &known;
    }

    // Whether the dot from T0 to T1 along the pass's segment (Len long), whose polygon is Dot,
    // lies wholly on marked cells: within a stretch known covered, or found so now (and kept).
    bool DotCovered(double T0, double T1, double Len, const double* Dot, int& OpenFrom, int& OpenEnd) {
      TInside* known = Pass.Stretches;
      // Distances along the segment from its first end in the table's order.
      const double a = Pass.Reversed ? Len - T1 : T0, b = Pass.Reversed ? Len - T0 : T1;
      if (known) {
        auto& c = known->Covered;
        auto it = std::upper_bound(c.begin(), c.end(), std::make_pair(a, HUGE_VAL));
        if (it != c.begin() && std::prev(it)->second >= b) return true;
      }
      ++LookedAt;
      if (!Skip->CoversConvex(Dot, 4, &OpenFrom, &OpenEnd)) return false;
      if (known) {
        auto& c = known->Covered;
        double from = a, to = b;
        auto it = std::lower_bound(c.begin(), c.end(), std::make_pair(a, -HUGE_VAL));
        if (it != c.begin() && std::prev(it)->second >= a) --it;
        auto last = it;
        while (last != c.end() && last->first <= to) from = std::min(from, last->first), to = std::max(to, last->second), ++last;
        it = c.erase(it, last);
        c.insert(it, std::make_pair(from, to));
      }
      return true;
    }

    // Every few thousand dashes laid by exact area after the runs marked Whole (Saturate), the
    // cells whose summed shares reach a whole pixel's are marked too (the shares of dots turned
    // alike only add up, so such a cell is covered whatever is laid on it later), and a dot lying
    // wholly on marked cells is passed over.
    void Laid() {
      if constexpr (std::is_same_v<TCoverage, TAreaCoverage>) {
        if (!Saturate || ++LaidSince < SaturateEvery) return;
        LaidSince = 0;
        Cov.MarkCovered(*Whole, 1 + 1e-6);
      }
    }

    // The rectangle Hw either side of the segment P0..P1 (not of no length), as four points.
    static void Strip(const TDashPoint& P0, const TDashPoint& P1, double Hw, double* XY) {
      const double len = std::hypot(P1.X - P0.X, P1.Y - P0.Y);
      const double nx = -(P1.Y - P0.Y) / len * Hw, ny = (P1.X - P0.X) / len * Hw;
      const double r[8] = {P0.X + nx, P0.Y + ny, P1.X + nx, P1.Y + ny, P1.X - nx, P1.Y - ny, P0.X - nx, P0.Y - ny};
      std::copy(std::begin(r), std::end(r), XY);
    }

    const TCoverageSource& S;
    TCoverage& Cov;
    const TBandRows& Band;
    TWholeCells* Whole;
    TStrokeSeen& Seen;
    unsigned long long& Walked;
    TDashRuns& Runs;
    const double Reach, SegReach;
    const bool GatherEnabled;
    const TWholeCells* Skip = nullptr;
    bool Saturate = false;
    unsigned long long Alone = 0, LookedAt = 0, Made = 0;
    // While the runs mark Whole: the dashes gathered when they are marked next.
    size_t NextMark;
    const size_t SaturateEvery;
    size_t LaidSince = 0;
    // The sub-path walked, and the segment the last dash within one segment lay on (its line in
    // the runs, and the way the path goes along it).
    const TFlatSub* Sub = nullptr;
    size_t LastSeg = SIZE_MAX;
    uint32_t LastLine = 0;
    bool LastReversed = false, LastMisses = false;
    // The segment being walked (laying), the way it goes and the pattern's state at its start:
    // the same segment, the same way, from the same place in the pattern lays the same dashes.
    // Asked: looked up among the pieces laid; Again: found there (its dots are laid already);
    // Stretches: those of the segment found covered (walking it again), Reversed: the pass goes
    // against the table's order of its ends.
    struct TPass {
      TDashPoint A, B;
      size_t K;
      double Rest;
      bool Asked = false, Again = false;
      TInside* Stretches = nullptr;
      bool Reversed = false;
    } Pass{};
    static constexpr size_t kInsideSlots = 1024;
    std::vector<TInside> InsideOf;
  };

private:
  const std::vector<TFlatSub>& FSubs;
  const GpPen* FPen;
  std::optional<TFillEdges> FFill;  // a fill's distinct edges
  double FHw = 0;
  std::vector<double> FDash;
  TStrokeBox FBox{};
  int FW = 0;  // the surface's width
  std::vector<std::vector<TDashPoint>> FSolid;
  // Each band's pieces and its dashes within one segment, in tables the thread keeps from band to
  // band and from drawing to drawing: a dense outline fills them with hundreds of thousands of
  // entries, tens of megabytes whose pages were found and cleared anew for every drawing (most
  // of a dotted outline's time). Tables grown beyond kKeptTables are given back after a drawing.
  static constexpr size_t kKeptTables = size_t{64} << 20;
  struct TTables {
    TStrokeSeen Seen;
    TDashRuns Runs;
    bool Busy = false;
  };
  static TTables& ThreadTables() {
    thread_local TTables tables;
    return tables;
  }
  // The thread's tables, or tables of this drawing's own while they are in use.
  std::unique_ptr<TTables> FOwn;
  TTables& FTables = Tables(FOwn);
  static TTables& Tables(std::unique_ptr<TTables>& Own) {
    TTables& t = ThreadTables();
    if (!t.Busy) {
      t.Busy = true;
      return t;
    }
    Own = std::make_unique<TTables>();
    return *Own;
  }
  TStrokeSeen& FSeen = FTables.Seen;
  TDashRuns& FRuns = FTables.Runs;

public:
  ~TCoverageSource() {
    if (FOwn) return;
    FTables.Busy = false;
    if (FSeen.Bytes() + FRuns.Bytes() > kKeptTables) FTables.Seen = TStrokeSeen(), FTables.Runs = TDashRuns();
  }
  TCoverageSource(const TCoverageSource&) = delete;
  TCoverageSource& operator=(const TCoverageSource&) = delete;
  static bool Smooth(const TAreaCoverage&) { return true; }
  static bool Smooth(const TSampledCoverage&) { return false; }
};

// Paints the source of Cr (a surface of W x H pixels) through the coverage of the sub-paths
// (surface pixels): filled by the fill rule, or stroked with the pen. A fill's coverage is its
// winding at 4 x 4 points a pixel (smoothed) or at each pixel's centre, as cairo samples without
// smoothing; an outline's, the union of its pieces, by their exact area (or at the centres).
// Made 64 rows at a time, so its memory stays small however large the surface.
void PaintCoverage(cairo_t* Cr, const std::vector<TFlatSub>& Subs, const GpPen* Pen, bool EvenOdd, bool Smooth,
                   const TMapping& M, int W, int H) {
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, W, H);
  if (cairo_surface_status(mask) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(mask);
    uint8_t* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    constexpr int kBand = 64;
    const TCoverageSource source(Subs, Pen, M, W, H);
    for (int top = 0; top < H; top += kBand) {
      const int rows = std::min(kBand, H - top);
      const TBandRows band{static_cast<double>(top), static_cast<double>(top + rows)};
      std::vector<uint8_t> c;
      if (Pen && Smooth) {
        TAreaCoverage cov(W, rows, top);
        TWholeCells whole(W, rows, top);
        source.Add(cov, band, &whole);
        c = cov.Resolve(false, false, &whole);
        gCoverageRows += cov.RowsPassed();
      } else {
        TSampledCoverage cov(W, rows, top, Smooth ? 4 : 1);
        source.Add(cov, band);
        c = cov.Resolve(EvenOdd && !Pen);
        gCoverageRows += cov.RowsPassed();
      }
      for (int y = 0; y < rows; ++y)
        std::copy(c.begin() + static_cast<ptrdiff_t>(y) * W, c.begin() + static_cast<ptrdiff_t>(y + 1) * W,
                  data + static_cast<ptrdiff_t>(top + y) * stride);
    }
    cairo_surface_mark_dirty(mask);
    cairo_mask_surface(Cr, mask, 0, 0);
  }
  cairo_surface_destroy(mask);
}

// The room of two paths' operations, taken from what the thread kept of earlier drawings and
// given back to it after: a dense path of a hundred thousand points and its cut form are megabytes
// each, whose pages were found and cleared anew for every drawing (a fifth of a dense fill's
// time). Room beyond kKeptPath operations is given back to the system.
class TPathRoom {
public:
  TPathRoom(TPathRec& A, TPathRec& B) : FA(A), FB(B) {
    Take(A);
    Take(B);
  }
  ~TPathRoom() {
    Give(FA);
    Give(FB);
  }
  TPathRoom(const TPathRoom&) = delete;
  TPathRoom& operator=(const TPathRoom&) = delete;

private:
  static constexpr size_t kKeptPath = (size_t{32} << 20) / sizeof(TPathRec::TOp);
  static std::vector<std::vector<TPathRec::TOp>>& Kept() {
    thread_local std::vector<std::vector<TPathRec::TOp>> kept;
    return kept;
  }
  static void Take(TPathRec& P) {
    std::vector<std::vector<TPathRec::TOp>>& kept = Kept();
    if (kept.empty()) return;
    P.Ops.swap(kept.back());
    kept.pop_back();
    P.Ops.clear();
  }
  static void Give(TPathRec& P) {
    std::vector<std::vector<TPathRec::TOp>>& kept = Kept();
    if (P.Ops.capacity() == 0 || P.Ops.capacity() > kKeptPath || kept.size() >= 2) return;
    P.Ops.clear();
    kept.push_back(std::move(P.Ops));
  }
  TPathRec& FA;
  TPathRec& FB;
};

// Draws one path: filled with the brush or stroked with the pen.
GpStatus Render(GpGraphics* g, const GpPen* pen, const GpBrush* brush, GpFillMode mode, TBuild build) {
  if (!Started()) return GdiplusNotInitialized;
  if (!g || (!pen && !brush)) return InvalidParameter;
  HDC dc = g->Dc;
  if (!ValidDC(dc) || !dc->Surf) return WrongState;
  TMapping m = MappingOf(dc);
  TPathRec path, cut;
  const TPathRoom room(path, cut);
  build(path);
  const double reach = pen ? PenReach(*pen, m) : 0;
  RECT r{};
  bool seen = false;
  std::vector<TFlatSub> dense;
  // Whether cairo would stroke more than kDenseDashes dashes of the pen on the surface R (the
  // path's sub-paths in dense): those within the pen's reach of it.
  auto TooManyDashes = [&](const RECT& R) {
    if (!pen || pen->Dash == DashStyleSolid) return false;
    std::vector<double> dash = DashOf(*pen, m);
    const double scale = std::max(std::fabs(m.SX), std::fabs(m.SY));
    for (double& d : dash) d *= scale;
    const TStrokeBox box{-reach, -reach, R.right - R.left + reach, R.bottom - R.top + reach};
    return DashesInBox(dense, std::move(dash), box) > kDenseDashes;
  };
  // Where the drawing can cover: the path's own box, grown by the pen's reach, inside the clip
  // box (cairo's exact extents tessellate the whole path first, which takes time growing with
  // the square of its crossings: a dense zig-zag of a few thousand points took seconds); and
  // whether a path of many operations is dense, to go through a coverage mask (see
  // TooDenseForCairo). False when the path's box holds a point that is no number.
  auto place = [&](const TPathRec& P) {
    double x1, y1, x2, y2;
    const bool finite = PathBox(P, m, x1, y1, x2, y2);
    x1 -= reach, y1 -= reach, x2 += reach, y2 += reach;
    seen = false;
    dense.clear();
    if (!(x1 <= x2) || !(y1 <= y2)) return finite;
    RECT want{static_cast<LONG>(std::floor(std::max(x1, -1e9))) - 1, static_cast<LONG>(std::floor(std::max(y1, -1e9))) - 1,
              static_cast<LONG>(std::ceil(std::min(x2, 1e9))) + 1, static_cast<LONG>(std::ceil(std::min(y2, 1e9))) + 1};
    RECT clip = dc->Clip().Box();
    seen = IntersectRect(&r, &want, &clip);
    if (seen && P.Ops.size() >= kDenseOps) {
      dense = SurfaceSubs(P, m, r.left, r.top);
      if (!TooDenseForCairo(dense, pen != nullptr, pen ? reach : 0, r.bottom - r.top) && !TooManyDashes(r)) dense.clear();
    }
    return finite;
  };
  // A dense outline is stroked through the coverage, which lays only what lies near the surface,
  // as its path is: cutting it first to the clip box would build a stand-in as large as the path
  // for nothing. Anything else reaching far beyond the clip box is cut first.
  const bool denseAsBuilt = pen && path.Ops.size() >= kDenseOps && std::fabs(m.SX) > 1e-9 && std::fabs(m.SY) > 1e-9 &&
                            place(path) && !dense.empty();
  if (!denseAsBuilt) {
    if (CutFar(path, dc, pen, m, cut)) {
      if (cut.Ops.empty()) return Ok;
      // Swapped, not moved: the room of both stays with the thread for its next drawing (a move
      // gave back the room of a dense path of a hundred thousand points, megabytes found and
      // cleared anew every time).
      path.Ops.swap(cut.Ops);
    }
    place(path);
  }
  auto setup = [&](cairo_t* cr, double dx, double dy) {
    cairo_translate(cr, m.OX + 0.5 - dx, m.OY + 0.5 - dy);
    cairo_scale(cr, m.SX, m.SY);
    cairo_set_fill_rule(cr, mode == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    if (pen) ApplyPen(cr, *pen, m);
    cairo_new_path(cr);
    path.Replay(cr);
  };
  if (pen && pen->Dash != DashStyleSolid) {
    if (dense.empty()) {
      cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
      cairo_t* cr = cairo_create(scratch);
      setup(cr, 0, 0);
      CountDashPeriods(cr, *pen, m);
      cairo_destroy(cr);
      cairo_surface_destroy(scratch);
    }
  }
  if (!seen) return Ok;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, r.right - r.left, r.bottom - r.top);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return OutOfMemory;
  }
  cairo_t* cr = cairo_create(s);
  bool smooth = g->Smoothing == SmoothingModeAntiAlias || g->Smoothing == SmoothingModeHighQuality;
  cairo_set_antialias(cr, smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  if (dense.empty()) setup(cr, r.left, r.top);
  if (pen) {
    SetColour(cr, pen->Color);
  } else if (brush->Hatch) {
    cairo_pattern_t* p = HatchPattern(*brush, r.left, r.top);
    cairo_identity_matrix(cr);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
  } else {
    SetColour(cr, brush->Fore);
  }
  if (!dense.empty()) {
    PaintCoverage(cr, dense, pen, mode != FillModeWinding, smooth, m, r.right - r.left, r.bottom - r.top);
  } else if (pen) {
    cairo_stroke(cr);
  } else {
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  Blend(dc, s, r);
  cairo_surface_destroy(s);
  return Ok;
}

// An arc of the ellipse in (x, y, w, h): angles are geometric, clockwise, in degrees.
void ArcPath(TPathRec& cr, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep, bool connect) {
  double a = w / 2.0, b = h / 2.0;
  if (a <= 0 || b <= 0) return;
  auto param = [&](double deg) {
    double t = deg * M_PI / 180.0;
    // The parameter of the point seen at geometric angle t from the centre.
    double p = std::atan2(a * std::sin(t), b * std::cos(t));
    // Keep whole turns so long sweeps stay long.
    double turns = std::floor(t / (2 * M_PI) + 0.5);
    p += turns * 2 * M_PI;
    while (p - t > M_PI) p -= 2 * M_PI;
    while (t - p > M_PI) p += 2 * M_PI;
    return p;
  };
  double p0 = param(start), p1 = std::fabs(sweep) >= 360 ? p0 + (sweep > 0 ? 2 * M_PI : -2 * M_PI) : param(start + sweep);
  if (sweep > 0 && p1 < p0) p1 += 2 * M_PI;
  if (sweep < 0 && p1 > p0) p1 -= 2 * M_PI;
  if (!connect) cr.NewSubPath();
  cr.ArcTo(x + a, y + b, a, b, p0, p1, sweep < 0);
}

}  // namespace

unsigned long long GdipDashPeriodsLaid() { return gDashPeriods.load(); }

void GdipLayDashesOnlyNearSurface(bool On) { gDashesOnlyInBox = On; }

void GdipGatherDashesByLine(bool On) { gDashesGathered = On; }

unsigned long long GdipDashPiecesLaid() { return gDashPieces.load(); }

unsigned long long GdipDashesLaidAlone() { return gDashesAlone.load(); }

unsigned long long GdipDashesWalked() { return gDashesWalked.load(); }

unsigned long long GdipPiecesLookedUp() { return gPiecesLookedUp.load(); }

unsigned long long GdipCoverageRowsPassed() { return gCoverageRows.load(); }

unsigned long long GdipDotsLookedAtCellByCell() { return gDotsLookedAt.load(); }

unsigned long long GdipDashesMade() { return gDashesMade.load(); }

GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, void*) {
  if (!token || !input) return InvalidParameter;
  if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
  *token = static_cast<ULONG_PTR>(++gStarted);
  return Ok;
}

void GdiplusShutdown(ULONG_PTR) {
  if (gStarted.load() > 0) --gStarted;
}

GpStatus GdipCreateFromHDC(HDC hdc, GpGraphics** graphics) {
  if (!graphics) return InvalidParameter;
  *graphics = nullptr;
  if (!Started()) return GdiplusNotInitialized;
  if (!ValidDC(hdc)) return InvalidParameter;
  if (!hdc->Surf) return GenericError;
  *graphics = new GpGraphics{hdc, SmoothingModeNone};
  return Ok;
}

GpStatus GdipDeleteGraphics(GpGraphics* graphics) {
  if (!graphics) return InvalidParameter;
  delete graphics;
  return Ok;
}

GpStatus GdipSetSmoothingMode(GpGraphics* g, GpSmoothingMode mode) {
  if (!g || mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias) return InvalidParameter;
  g->Smoothing = mode == SmoothingModeDefault ? SmoothingModeNone : mode;
  return Ok;
}

GpStatus GdipGetSmoothingMode(GpGraphics* g, GpSmoothingMode* mode) {
  if (!g || !mode) return InvalidParameter;
  *mode = g->Smoothing;
  return Ok;
}

GpStatus GdipCreatePen1(ARGB color, REAL width, GpUnit, GpPen** pen) {
  if (!pen) return InvalidParameter;
  if (!Started()) return GdiplusNotInitialized;
  *pen = new GpPen{color, width, DashStyleSolid, {}, LineJoinMiter};
  return Ok;
}
GpStatus GdipDeletePen(GpPen* pen) {
  if (!pen) return InvalidParameter;
  delete pen;
  return Ok;
}
GpStatus GdipSetPenWidth(GpPen* pen, REAL width) {
  if (!pen) return InvalidParameter;
  pen->Width = width;
  return Ok;
}
GpStatus GdipSetPenColor(GpPen* pen, ARGB color) {
  if (!pen) return InvalidParameter;
  pen->Color = color;
  return Ok;
}
GpStatus GdipSetPenDashStyle(GpPen* pen, GpDashStyle style) {
  if (!pen || style < DashStyleSolid || style > DashStyleCustom) return InvalidParameter;
  pen->Dash = style;
  return Ok;
}
GpStatus GdipSetPenDashArray(GpPen* pen, const REAL* dashes, INT count) {
  if (!pen || !dashes || count <= 0) return InvalidParameter;
  for (INT i = 0; i < count; ++i)
    if (dashes[i] <= 0) return InvalidParameter;
  pen->Custom.assign(dashes, dashes + count);
  pen->Dash = DashStyleCustom;
  return Ok;
}
GpStatus GdipSetPenLineJoin(GpPen* pen, GpLineJoin join) {
  if (!pen) return InvalidParameter;
  pen->Join = join;
  return Ok;
}

GpStatus GdipCreateSolidFill(ARGB color, GpSolidFill** brush) {
  if (!brush) return InvalidParameter;
  if (!Started()) return GdiplusNotInitialized;
  auto* b = new GpSolidFill;
  b->Fore = color;
  *brush = b;
  return Ok;
}
GpStatus GdipCreateHatchBrush(GpHatchStyle style, ARGB fore, ARGB back, GpHatch** brush) {
  if (!brush || style < HatchStyleHorizontal || style > HatchStyleDiagonalCross) return InvalidParameter;
  if (!Started()) return GdiplusNotInitialized;
  auto* b = new GpHatch;
  b->Hatch = true;
  b->Fore = fore;
  b->Back = back;
  b->Style = style;
  *brush = b;
  return Ok;
}
GpStatus GdipDeleteBrush(GpBrush* brush) {
  if (!brush) return InvalidParameter;
  delete brush;
  return Ok;
}

GpStatus GdipDrawLine(GpGraphics* g, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
  if (!pen) return InvalidParameter;
  return Render(g, pen, nullptr, FillModeAlternate, [&](TPathRec& cr) {
    cr.MoveTo(x1, y1);
    cr.LineTo(x2, y2);
  });
}

GpStatus GdipDrawLinesI(GpGraphics* g, GpPen* pen, const GpPoint* pts, INT count) {
  if (!pen || !pts || count < 2) return InvalidParameter;
  return Render(g, pen, nullptr, FillModeAlternate, [&](TPathRec& cr) {
    cr.Reserve(static_cast<size_t>(count) + 1);
    cr.MoveTo(pts[0].X, pts[0].Y);
    for (INT i = 1; i < count; ++i) cr.LineTo(pts[i].X, pts[i].Y);
  });
}

GpStatus GdipDrawRectangle(GpGraphics* g, GpPen* pen, REAL x, REAL y, REAL w, REAL h) {
  if (!pen) return InvalidParameter;
  return Render(g, pen, nullptr, FillModeAlternate, [&](TPathRec& cr) { cr.Rectangle(x, y, w, h); });
}

GpStatus GdipFillRectangle(GpGraphics* g, GpBrush* brush, REAL x, REAL y, REAL w, REAL h) {
  if (!brush) return InvalidParameter;
  // Fills cover pixel areas: shift back by half a pixel so (x, y, w, h) covers w x h pixels.
  return Render(g, nullptr, brush, FillModeAlternate, [&](TPathRec& cr) { cr.Rectangle(x - 0.5, y - 0.5, w, h); });
}

GpStatus GdipDrawEllipse(GpGraphics* g, GpPen* pen, REAL x, REAL y, REAL w, REAL h) {
  if (!pen) return InvalidParameter;
  return Render(g, pen, nullptr, FillModeAlternate, [&](TPathRec& cr) { ArcPath(cr, x, y, w, h, 0, 360, false); cr.ClosePath(); });
}

GpStatus GdipFillEllipse(GpGraphics* g, GpBrush* brush, REAL x, REAL y, REAL w, REAL h) {
  if (!brush) return InvalidParameter;
  return Render(g, nullptr, brush, FillModeAlternate, [&](TPathRec& cr) { ArcPath(cr, x - 0.5f, y - 0.5f, w, h, 0, 360, false); });
}

GpStatus GdipDrawPolygonI(GpGraphics* g, GpPen* pen, const GpPoint* pts, INT count) {
  if (!pen || !pts || count < 2) return InvalidParameter;
  return Render(g, pen, nullptr, FillModeAlternate, [&](TPathRec& cr) {
    cr.Reserve(static_cast<size_t>(count) + 1);
    cr.MoveTo(pts[0].X, pts[0].Y);
    for (INT i = 1; i < count; ++i) cr.LineTo(pts[i].X, pts[i].Y);
    cr.ClosePath();
  });
}

GpStatus GdipFillPolygonI(GpGraphics* g, GpBrush* brush, const GpPoint* pts, INT count, GpFillMode mode) {
  if (!brush || !pts || count < 3) return InvalidParameter;
  return Render(g, nullptr, brush, mode, [&](TPathRec& cr) {
    cr.Reserve(static_cast<size_t>(count) + 1);
    cr.MoveTo(pts[0].X - 0.5, pts[0].Y - 0.5);
    for (INT i = 1; i < count; ++i) cr.LineTo(pts[i].X - 0.5, pts[i].Y - 0.5);
    cr.ClosePath();
  });
}

GpStatus GdipDrawArc(GpGraphics* g, GpPen* pen, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep) {
  if (!pen) return InvalidParameter;
  return Render(g, pen, nullptr, FillModeAlternate, [&](TPathRec& cr) { ArcPath(cr, x, y, w, h, start, sweep, false); });
}

GpStatus GdipCreatePath(GpFillMode mode, GpPath** path) {
  if (!path) return InvalidParameter;
  if (!Started()) return GdiplusNotInitialized;
  *path = new GpPath;
  (*path)->Mode = mode;
  return Ok;
}
GpStatus GdipDeletePath(GpPath* path) {
  if (!path) return InvalidParameter;
  delete path;
  return Ok;
}
GpStatus GdipAddPathArc(GpPath* path, REAL x, REAL y, REAL w, REAL h, REAL start, REAL sweep) {
  if (!path) return InvalidParameter;
  path->Segs.push_back(GpPath::Seg{GpPath::Seg::Arc, {x, y, w, h, start, sweep}});
  return Ok;
}
GpStatus GdipAddPathLine(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2) {
  if (!path) return InvalidParameter;
  path->Segs.push_back(GpPath::Seg{GpPath::Seg::Line, {x1, y1, x2, y2, 0, 0}});
  return Ok;
}
GpStatus GdipClosePathFigure(GpPath* path) {
  if (!path) return InvalidParameter;
  path->Segs.push_back(GpPath::Seg{GpPath::Seg::Close, {0, 0, 0, 0, 0, 0}});
  return Ok;
}

namespace {
void BuildPath(TPathRec& cr, const GpPath& p, double shift) {
  cr.Reserve(2 * p.Segs.size());
  bool open = false;
  for (const GpPath::Seg& s : p.Segs) {
    switch (s.Kind) {
      case GpPath::Seg::Line:
        if (open) cr.LineTo(s.A[0] + shift, s.A[1] + shift);
        else cr.MoveTo(s.A[0] + shift, s.A[1] + shift);
        cr.LineTo(s.A[2] + shift, s.A[3] + shift);
        open = true;
        break;
      case GpPath::Seg::Arc:
        ArcPath(cr, s.A[0] + static_cast<REAL>(shift), s.A[1] + static_cast<REAL>(shift), s.A[2], s.A[3], s.A[4], s.A[5], open);
        open = true;
        break;
      case GpPath::Seg::Close:
        cr.ClosePath();
        open = false;
        break;
    }
  }
}
}  // namespace

GpStatus GdipFillPath(GpGraphics* g, GpBrush* brush, GpPath* path) {
  if (!brush || !path) return InvalidParameter;
  return Render(g, nullptr, brush, path->Mode, [&](TPathRec& cr) { BuildPath(cr, *path, -0.5); });
}

GpStatus GdipDrawPath(GpGraphics* g, GpPen* pen, GpPath* path) {
  if (!pen || !path) return InvalidParameter;
  return Render(g, pen, nullptr, path->Mode, [&](TPathRec& cr) { BuildPath(cr, *path, 0); });
}
