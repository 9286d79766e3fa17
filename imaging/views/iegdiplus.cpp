// The anti-aliased canvas (see iegdiplus.h).
#include "imaging/views/iegdiplus.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "imaging/core/iegeom.h"
#include "imaging/core/iehint.h"
#include "imaging/core/iestreams.h"
#include "imaging/core/ieutils.h"
#include "imaging/io/ieinit.h"
#include "platform/win/gdiplus.h"

// Shapes go either to the flat anti-aliased interface or to the class-library canvas, and
// TIECanvas settles which in its constructor, from the process-wide state kept by GdiPlusLoad and
// GdiPlusUnload. Loading must therefore come before the canvas is made. TIEPen and TIEBrush hold
// an object of the interface beside the canvas' own pen or brush, and their setters pass a value
// to both where both can take it. Ellipses and arcs that reach far beyond the canvas are first
// turned into points and cut to a box around it.
ORV_CLASS_IMPL(TIEPen, TObject)
ORV_CLASS_IMPL(TIEBrush, TObject)
ORV_CLASS_IMPL(TIECanvas, TObject)

namespace {

// Process-wide state of the drawing interface.
bool gAllowed = true;
// Can be false while gLoadCount is above 0: the start may have failed or been disallowed, and the
// next GdiPlusLoad tries again.
bool gLoaded = false;
int gLoadCount = 0;
// Set by GdiplusStartup and needed by GdiplusShutdown; meaningful only while gLoaded is true.
ULONG_PTR gToken = 0;

// The library start-up runs IEGdiPlusInit first of all its steps.
const bool kGdiPlusStepInstalled = (IESetLibraryStep(lsGdiPlus, &IEGdiPlusInit, &IEGdiPlusFree), true);

// 180 / pi: the interface's arc calls take degrees, EllipsePoints takes radians.
constexpr double kDegreesPerRadian = 57.29577951308232;

// A curve whose box reaches farther than this beyond the canvas is drawn as a polygon of
// bounded vertex count: flattened to the usual tenth of a pixel, the curve of an ellipse millions
// of pixels across would take seconds to lay out, for the few pixels of it the canvas shows.
constexpr int64_t kFarCurve = 1 << 15;

// The corners may come in either order, and the sums are made in 64 bits so that extreme
// coordinates cannot overflow. With a clip box ending at 800 on the right, x = 33568 is still near
// and 33569 is far.
bool CurveReachesFar(TCanvas* C, int X1, int Y1, int X2, int Y2) {
  const RECT c = C->ClipRect();
  return std::min<int64_t>(X1, X2) < int64_t{c.left} - kFarCurve || std::max<int64_t>(X1, X2) > int64_t{c.right} + kFarCurve ||
         std::min<int64_t>(Y1, Y2) < int64_t{c.top} - kFarCurve || std::max<int64_t>(Y1, Y2) > int64_t{c.bottom} + kFarCurve;
}

// Points along the ellipse inscribed in (X1, Y1, X2, Y2), from parameter T0 through Sweep
// (radians, counter-clockwise on the screen for positive sweeps), within a quarter pixel of the
// curve for radii up to a hundred million pixels.
std::vector<std::pair<double, double>> EllipsePoints(int X1, int Y1, int X2, int Y2, double T0, double Sweep) {
  const double cx = (double(X1) + X2) / 2, cy = (double(Y1) + Y2) / 2;
  const double a = std::abs(double(X2) - X1) / 2, b = std::abs(double(Y2) - Y1) / 2;
  const double r = std::max({a, b, 1.0});
  // A chord of an n-sided polygon strays from a circle of radius r by about r * pi^2 / (2 * n^2),
  // which is a quarter pixel for n = pi * sqrt(2 * r). A radius of 20000 gives 629 sides for the
  // whole turn.
  const double whole = std::clamp(std::ceil(std::numbers::pi * std::sqrt(r / 0.5)), 32.0, 65536.0);
  // The share of the whole turn that Sweep covers: a quarter of 629 sides becomes 158. The minimum
  // of 2 also keeps the division by n below valid for a zero sweep.
  const int n = std::max(2, static_cast<int>(std::ceil(whole * std::abs(Sweep) / (2 * std::numbers::pi))));
  std::vector<std::pair<double, double>> p;
  p.reserve(static_cast<size_t>(n) + 1);
  // Both ends are included, so a full turn repeats its first point at the end.
  for (int i = 0; i <= n; ++i) {
    const double t = T0 + Sweep * i / n;
    // The sine is subtracted because y grows downwards on the screen.
    p.emplace_back(cx + a * std::cos(t), cy - b * std::sin(t));
  }
  return p;
}

// The box a far curve is cut to: the canvas grown by Margin pixels on every side.
struct TCutBox {
  double L, T, R, B;
};

// The closed polygon P cut to the box (each edge of the box in turn keeps what lies inside): the
// same pixels inside the box, with edges along the box where the polygon leaves it.
std::vector<GpPoint> CutPolygon(std::vector<std::pair<double, double>> P, const TCutBox& Box) {
  // Each pass clips the result of the pass before against one more edge; once nothing is left the
  // remaining edges are skipped.
  for (int side = 0; side < 4 && !P.empty(); ++side) {
    auto inside = [&](const std::pair<double, double>& q) {
      switch (side) {
        case 0: return q.first >= Box.L;
        case 1: return q.first <= Box.R;
        case 2: return q.second >= Box.T;
        default: return q.second <= Box.B;
      }
    };
    auto cross = [&](const std::pair<double, double>& u, const std::pair<double, double>& v) {
      const double edge = side == 0 ? Box.L : side == 1 ? Box.R : side == 2 ? Box.T : Box.B;
      // The divisor cannot be zero: cross is called only for two points on different sides of the
      // edge. With the left edge at -5, going from x = -15 to x = 5 gives t = 10 / 20 = 0.5.
      const double t = side < 2 ? (edge - u.first) / (v.first - u.first) : (edge - u.second) / (v.second - u.second);
      return std::pair<double, double>{u.first + t * (v.first - u.first), u.second + t * (v.second - u.second)};
    };
    std::vector<std::pair<double, double>> out;
    out.reserve(P.size());
    for (size_t i = 0; i < P.size(); ++i) {
      const auto& cur = P[i];
      // For the first point this wraps round to the last one, which handles the closing edge of
      // the polygon.
      const auto& prev = P[(i + P.size() - 1) % P.size()];
      const bool ci = inside(cur), pi = inside(prev);
      // The crossing goes in before the current point, to keep the vertices in order along the
      // outline.
      if (ci != pi) out.push_back(cross(prev, cur));
      if (ci) out.push_back(cur);
    }
    P = std::move(out);
  }
  std::vector<GpPoint> g;
  g.reserve(P.size());
  for (const auto& q : P) {
    const GpPoint v{static_cast<INT>(std::lround(q.first)), static_cast<INT>(std::lround(q.second))};
    // Rounding can put neighbours on the same pixel; such repeats are dropped, so the result may
    // have fewer than three points.
    if (g.empty() || g.back().X != v.X || g.back().Y != v.Y) g.push_back(v);
  }
  return g;
}

// The open polyline P cut to the box: the runs of its segments that cross the box, each
// segment cut at the box's edges.
std::vector<std::vector<GpPoint>> CutPolyline(const std::vector<std::pair<double, double>>& P, const TCutBox& Box) {
  std::vector<std::vector<GpPoint>> runs;
  std::vector<GpPoint> run;
  auto at = [](double x, double y) { return GpPoint{static_cast<INT>(std::lround(x)), static_cast<INT>(std::lround(y))}; };
  bool joined = false;  // the last segment kept ended inside the box, where the next one starts
  for (size_t i = 0; i + 1 < P.size(); ++i) {
    const double x0 = P[i].first, y0 = P[i].second, dx = P[i + 1].first - x0, dy = P[i + 1].second - y0;
    // The part of the segment inside the box, as parameters t0..t1 of 0..1.
    double t0 = 0, t1 = 1;
    // For each edge of the box a pair (p, q): the point at parameter t is on the inner side while
    // t * p <= q.
    const double pq[4][2] = {{-dx, x0 - Box.L}, {dx, Box.R - x0}, {-dy, y0 - Box.T}, {dy, Box.B - y0}};
    bool visible = true;
    for (const auto& e : pq) {
      // The segment runs parallel to this edge and never crosses it, so it is either wholly on the
      // inner side or not visible at all.
      if (e[0] == 0) {
        if (e[1] < 0) visible = false;
        continue;
      }
      const double t = e[1] / e[0];
      // A negative p means the segment enters across this edge, a positive one that it leaves.
      // From x = -50 to 150 in a box from 0 to 100, the left edge gives t0 = 0.25 and the right
      // edge t1 = 0.75.
      if (e[0] < 0)
        t0 = std::max(t0, t);
      else
        t1 = std::min(t1, t);
    }
    // The segment misses the box, so the run in progress ends here. The clear after the move puts
    // the vector back into a known empty state.
    if (!visible || t0 > t1) {
      if (!run.empty()) runs.push_back(std::move(run));
      run.clear();
      joined = false;
      continue;
    }
    // A new run starts unless this segment continues from the end point already stored; when it
    // does, the shared point is not added twice.
    if (!joined || t0 > 0) {
      if (!run.empty()) runs.push_back(std::move(run));
      run.clear();
      run.push_back(at(x0 + t0 * dx, y0 + t0 * dy));
    }
    run.push_back(at(x0 + t1 * dx, y0 + t1 * dy));
    // With t1 below 1 the segment left the box before its end, so whatever comes next belongs to
    // another run.
    joined = t1 >= 1;
  }
  if (!run.empty()) runs.push_back(std::move(run));
  return runs;
}

// The margin is the pen width plus 4, more than the half width a pen reaches to each side, so
// lines along the cut stay off the canvas. A pen of width 3 gives 7 pixels.
TCutBox CutBoxOf(TCanvas* C, float PenWidth) {
  const RECT c = C->ClipRect();
  const double m = std::max(4.0, static_cast<double>(PenWidth) + 4);
  return TCutBox{c.left - m, c.top - m, c.right + m, c.bottom + m};
}

}  // namespace

// This only resets the variables and stops nothing, so it has to run before the first GdiPlusLoad;
// afterwards it would forget a running interface.
void IEGdiPlusInit() {
  (void)kGdiPlusStepInstalled;
  gAllowed = true;
  gLoaded = false;
  gLoadCount = 0;
}

// Stopping the interface is left to the last GdiPlusUnload.
void IEGdiPlusFree() {}

void GdiPlusLoad() {
  // Counted even when the start is disallowed or fails, so that each load still pairs with one
  // unload.
  ++gLoadCount;
  if (!gAllowed || gLoaded) return;
  GdiplusStartupInput input;
  gLoaded = GdiplusStartup(&gToken, &input, nullptr) == Ok;
}

void GdiPlusUnload() {
  // A surplus unload leaves the count at 0 instead of making it negative, which would upset the
  // next load.
  if (gLoadCount > 0) --gLoadCount;
  // gAllowed is not consulted, so an interface started earlier is still stopped if its use was
  // disallowed meanwhile.
  if (gLoaded && gLoadCount == 0) {
    GdiplusShutdown(gToken);
    gLoaded = false;
  }
}

bool IEGdiPlusLoaded() { return gLoaded; }
bool IEGdiPlusUsable() { return gAllowed && gLoaded; }
// Clearing this does not stop a running interface, and a TIECanvas already made keeps the mode it
// was built with.
void IESetGdiPlusAllowed(bool Value) { gAllowed = Value; }
int IEGdiPlusLoadCount() { return gLoadCount; }

// ---------------------------------------------------------------- TIEPen

TIEPen::TIEPen(TPen* Pen) : FPen(Pen) {
  FColor = Pen->Color();
  FWidth = static_cast<float>(Pen->Width());
  FStyle = Pen->Style();
  FMode = Pen->Mode();
  if (IEGdiPlusUsable()) Recreate();
}

TIEPen::~TIEPen() {
  // Only the interface's pen is owned; FPen is borrowed.
  if (FGPen != nullptr) GdipDeletePen(FGPen);
}

uint32_t TIEPen::GetARGB() const {
  return IEColorToARGB(
      FColor, static_cast<uint8_t>(FStyle == psClear ? 0 : std::clamp(FTransparency, 0, 255)));
}

void TIEPen::Recreate() {
  if (FGPen != nullptr) GdipDeletePen(FGPen);
  // Cleared at once, so that a failed creation leaves no deleted pen for the destructor to delete
  // again.
  FGPen = nullptr;
  if (GdipCreatePen1(GetARGB(), FWidth, UnitPixel, &FGPen) != Ok || FGPen == nullptr) {
    FGPen = nullptr;
    throw EIEException("Cannot create TIEPen. GdipCreatePen1 failed.");
  }
  // The new pen knows only colour, width and unit, so style and line join have to be applied
  // again.
  SetStyle(FStyle);
  SetLineJoin(FLineJoin);
}

void TIEPen::SetColor(TColor Value) {
  FColor = Value;
  if (FGPen != nullptr) GdipSetPenColor(FGPen, GetARGB());
  FPen->SetColor(Value);
}

void TIEPen::SetTransparency(int32_t Value) {
  FTransparency = Value;
  if (FGPen != nullptr) GdipSetPenColor(FGPen, GetARGB());
}

void TIEPen::SetWidth(float Value) {
  FWidth = Value;
  if (FGPen != nullptr) GdipSetPenWidth(FGPen, Value);
  // The canvas pen takes whole pixels: a width of 2.7 becomes 2 there, while the interface's pen
  // keeps the fraction.
  FPen->SetWidth(static_cast<int>(Value));
}

void TIEPen::SetStyle(TPenStyle Value) {
  FStyle = Value;
  if (FGPen != nullptr) {
    // A clear pen becomes transparent; going back to a visible style keeps that transparency
    // until the colour or the transparency is set again (the callers set the colour after the
    // style).
    if (Value == psClear) {
      // FStyle was stored above, so GetARGB already gives alpha 0 here.
      GdipSetPenColor(FGPen, GetARGB());
      GdipSetPenDashStyle(FGPen, DashStyleSolid);
    } else if (Value == psInsideFrame) {
      // This style has no dash counterpart in the interface, hence the solid line.
      GdipSetPenDashStyle(FGPen, DashStyleSolid);
    } else {
      // The cast relies on both enumerations listing solid, dash, dot, dash-dot and dash-dot-dot
      // in the same order from 0.
      GdipSetPenDashStyle(FGPen, static_cast<GpDashStyle>(Value));
    }
  }
  FPen->SetStyle(Value);
}

void TIEPen::SetMode(TPenMode Value) {
  FMode = Value;
  FPen->SetMode(Value);
}

void TIEPen::SetLineJoin(uint8_t Value) {
  FLineJoin = Value;
  if (FGPen != nullptr) GdipSetPenLineJoin(FGPen, Value);
}

// ---------------------------------------------------------------- TIEBrush

TIEBrush::TIEBrush(TBrush* Brush) : FBrush(Brush) {
  FColor = Brush->Color();
  FStyle = Brush->Style();
  if (IEGdiPlusUsable()) Recreate();
}

TIEBrush::~TIEBrush() {
  if (FGBrush != nullptr) GdipDeleteBrush(FGBrush);
}

uint32_t TIEBrush::GetARGB() const {
  return IEColorToARGB(
      FColor, static_cast<uint8_t>(FStyle == bsClear ? 0 : std::clamp(FTransparency, 0, 255)));
}

// Solid and hatched brushes are different kinds of object in the interface, so the brush is
// replaced as a whole rather than changed in place.
void TIEBrush::Recreate() {
  if (FGBrush != nullptr) GdipDeleteBrush(FGBrush);
  FGBrush = nullptr;
  // A clear brush is made as a solid fill of alpha 0, so the drawing methods can fill with it
  // without a special case.
  if (FStyle == bsSolid || FStyle == bsClear) {
    GpSolidFill* b = nullptr;
    if (GdipCreateSolidFill(GetARGB(), &b) != Ok || b == nullptr)
      throw EIEException("Cannot create TIEBrush. GdipCreateSolidFill failed.");
    FGBrush = AsBrush(b);
  } else {
    GpHatch* b = nullptr;
    // The colour between the hatch lines; with the default back transparency of 0 the picture
    // below shows there.
    const uint32_t back =
        IEColorToARGB(FBackColor, static_cast<uint8_t>(std::clamp(FBackTransparency, 0, 255)));
    // Hatched styles follow bsSolid (0) and bsClear (1), so bsHorizontal, 2, maps to the
    // interface's first hatch style, 0.
    if (GdipCreateHatchBrush(static_cast<GpHatchStyle>(FStyle - 2), GetARGB(), back, &b) != Ok ||
        b == nullptr)
      throw EIEException("Cannot create TIEBrush. GdipCreateHatchBrush failed.");
    FGBrush = AsBrush(b);
  }
}

void TIEBrush::SetColor(TColor Value) {
  FColor = Value;
  // A rebuild that fails throws here, before the canvas brush is changed.
  if (IEGdiPlusUsable()) Recreate();
  FBrush->SetColor(Value);
}

void TIEBrush::SetTransparency(int32_t Value) {
  // The canvas brush has no alpha, so this value reaches the interface's brush only.
  FTransparency = Value;
  if (IEGdiPlusUsable()) Recreate();
}

void TIEBrush::SetStyle(TBrushStyle Value) {
  FStyle = Value;
  if (IEGdiPlusUsable()) Recreate();
  FBrush->SetStyle(Value);
}

void TIEBrush::SetBackColor(TColor Value) {
  FBackColor = Value;
  if (IEGdiPlusUsable()) Recreate();
}

void TIEBrush::SetBackTransparency(int32_t Value) {
  FBackTransparency = Value;
  if (IEGdiPlusUsable()) Recreate();
}

// ---------------------------------------------------------------- TIECanvas

TIECanvas::TIECanvas(TCanvas* Canvas, bool UseGDIPlus, bool Antialias) : FCanvas(Canvas) {
  // Both are made in either mode, since callers set colours and styles through them even when the
  // canvas itself does the drawing.
  FPen = new TIEPen(Canvas->Pen());
  FBrush = new TIEBrush(Canvas->Brush());
  FUseGDIPlus = UseGDIPlus && IEGdiPlusUsable();
  if (FUseGDIPlus) {
    if (GdipCreateFromHDC(Canvas->Handle(), &FGraphics) != Ok || FGraphics == nullptr) {
      FGraphics = nullptr;
      // The destructor does not run for an object whose constructor throws, so pen and brush are
      // freed by hand.
      delete FBrush;
      delete FPen;
      throw EIEException("Cannot create TIECanvas. GdipCreateFromHDC failed.");
    }
    SetSmoothingMode(Antialias ? 5 : 2);
  }
}

TIECanvas::~TIECanvas() {
  delete FBrush;
  delete FPen;
  if (FGraphics != nullptr) GdipDeleteGraphics(FGraphics);
}

void TIECanvas::SetSmoothingMode(int Mode) {
  if (FUseGDIPlus) GdipSetSmoothingMode(FGraphics, Mode - 1);
}

HDC TIECanvas::GetHandle() { return FCanvas->Handle(); }

void TIECanvas::MoveTo(int X, int Y) {
  // The flat interface has no current position of its own; these fields supply the start of the
  // next LineTo.
  FPenX = X;
  FPenY = Y;
  if (!FUseGDIPlus) FCanvas->MoveTo(X, Y);
}

void TIECanvas::SetPenPos(POINT P) { MoveTo(P.x, P.y); }

void TIECanvas::LineTo(int X, int Y) {
  if (FUseGDIPlus) {
    GdipDrawLine(FGraphics, FPen->GdiPen(), FPenX, FPenY, X, Y);
    FPenX = X;
    FPenY = Y;
  } else {
    FCanvas->LineTo(X, Y);
  }
}

// Neither way moves the pen position. The two-point polygon also draws the end pixel, which a
// canvas LineTo leaves out.
void TIECanvas::Line(int X1, int Y1, int X2, int Y2) {
  if (FUseGDIPlus)
    GdipDrawLine(FGraphics, FPen->GdiPen(), X1, Y1, X2, Y2);
  else
    FCanvas->Polygon({POINT{X1, Y1}, POINT{X2, Y2}});
}

void TIECanvas::FillRect(const RECT& R) {
  if (!FUseGDIPlus) {
    FCanvas->FillRect(R);
    return;
  }
  int x1 = R.left, y1 = R.top, x2 = R.right, y2 = R.bottom;
  IEOrderRect(x1, y1, x2, y2);
  GdipFillRectangle(FGraphics, FBrush->GdiBrush(), x1, y1, x2 - x1 - 1, y2 - y1 - 1);
}

void TIECanvas::Rectangle(const RECT& R) { Rectangle(R.left, R.top, R.right, R.bottom); }

void TIECanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
  if (!FUseGDIPlus) {
    FCanvas->Rectangle(X1, Y1, X2, Y2);
    return;
  }
  IEOrderRect(X1, Y1, X2, Y2);
  GdipFillRectangle(FGraphics, FBrush->GdiBrush(), X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1);
  // The drawn width is one less than the difference: from 10 to 20 it is 9, which puts the right
  // edge at 19, the last column before X2.
  GdipDrawRectangle(FGraphics, FPen->GdiPen(), X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1);
}

void IEAdjustEllipseRect(int& x1, int& y1, int& x2, int& y2, float PenWidth) {
  if (PenWidth == 1.0f) return;
  // Half the pen width, with halves going to the even number in the default rounding mode: widths
  // 3 and 5 both give 2.
  const int e = static_cast<int>(std::nearbyint(PenWidth / 2.0));
  // The same three steps for each axis.
  auto axis = [e](int& a1, int& a2) {
    if (a1 > a2) a1 = a1 + e;
    if (a1 <= a2 && e >= a2 - a1 - 1) a2 = a1 + e;
    if (a1 > a2 && e >= a1 - a2 - 1) a2 = a1 - e;
  };
  axis(x1, x2);
  axis(y1, y2);
  if (x1 == x2 - e) x1 -= e;
  if (y1 == y2 - e) y1 -= e;
  if (x1 == x2) {
    x1 -= e + 1;
    x2 -= e + 1;
  }
  if (y1 == y2) {
    y1 -= e + 1;
    y2 -= e + 1;
  }
  if (x1 > x2) {
    x1 -= e;
    x2 = x2 - e + 1;
  }
}

void TIECanvas::Ellipse(const RECT& R) { Ellipse(R.left, R.top, R.right, R.bottom); }

void TIECanvas::Ellipse(int X1, int Y1, int X2, int Y2) {
  if (!FUseGDIPlus) {
    FCanvas->Ellipse(X1, Y1, X2, Y2);
    return;
  }
  IEAdjustEllipseRect(X1, Y1, X2, Y2, FPen->Width());
  if (CurveReachesFar(FCanvas, X1, Y1, X2, Y2)) {
    // Cut to the canvas: a fill and outline the same there, with its edges along the cut lying
    // beyond the canvas by more than the pen reaches.
    auto whole = EllipsePoints(X1, Y1, X2 - 1, Y2 - 1, 0, 2 * std::numbers::pi);
    // The polygon closes itself, so the repeated first point goes.
    whole.pop_back();
    // An ellipse that encloses the whole box is cut down to the box itself, and its fill still
    // covers the canvas.
    const std::vector<GpPoint> p = CutPolygon(std::move(whole), CutBoxOf(FCanvas, FPen->Width()));
    // Nothing of the ellipse lies within the box, or what does is too small to form an area.
    if (p.size() < 3) return;
    GdipFillPolygonI(FGraphics, FBrush->GdiBrush(), p.data(), static_cast<INT>(p.size()), FillModeAlternate);
    GdipDrawPolygonI(FGraphics, FPen->GdiPen(), p.data(), static_cast<INT>(p.size()));
    return;
  }
  GdipFillEllipse(FGraphics, FBrush->GdiBrush(), X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1);
  GdipDrawEllipse(FGraphics, FPen->GdiPen(), X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1);
}

void TIECanvas::Polygon(const POINT* Points, int HighIndex) {
  if (Points == nullptr || HighIndex < 0) return;
  if (!FUseGDIPlus) {
    // HighIndex is the last index and not a count: 2 copies three points.
    FCanvas->Polygon(std::vector<POINT>(Points, Points + HighIndex + 1));
    return;
  }
  std::vector<GpPoint> p;
  for (int i = 0; i <= HighIndex; ++i) p.push_back(GpPoint{Points[i].x, Points[i].y});
  GdipDrawPolygonI(FGraphics, FPen->GdiPen(), p.data(), static_cast<INT>(p.size()));
  GdipFillPolygonI(FGraphics, FBrush->GdiBrush(), p.data(), static_cast<INT>(p.size()),
                   FillModeAlternate);
}

void TIECanvas::Polyline(const POINT* Points, int HighIndex) {
  if (Points == nullptr || HighIndex < 0) return;
  if (!FUseGDIPlus) {
    FCanvas->Polyline(std::vector<POINT>(Points, Points + HighIndex + 1));
    return;
  }
  std::vector<GpPoint> p;
  for (int i = 0; i <= HighIndex; ++i) p.push_back(GpPoint{Points[i].x, Points[i].y});
  GdipDrawLinesI(FGraphics, FPen->GdiPen(), p.data(), static_cast<INT>(p.size()));
}

void TIECanvas::Arc(int X1, int Y1, int X2, int Y2, int X3, int Y3, int X4, int Y4) {
  if (!FUseGDIPlus) {
    FCanvas->Arc(X1, Y1, X2, Y2, X3, Y3, X4, Y4);
    return;
  }
  const int cx = (X1 + X2) / 2, cy = (Y1 + Y2) / 2;
  const double a1 = IEDirectionAngle(cx, cy, X4, Y4) * kDegreesPerRadian;
  const double a2 = IEAngleAt(X3, Y3, cx, cy, X4, Y4) * kDegreesPerRadian;
  if (CurveReachesFar(FCanvas, X1, Y1, X2, Y2)) {
    // The arc runs from the direction a1 back by a2 degrees, as the call below draws it.
    const auto p = EllipsePoints(X1, Y1, X2, Y2, a1 / kDegreesPerRadian, -a2 / kDegreesPerRadian);
    // An arc is open, so it is cut as a polyline; cutting it as a polygon would add lines along
    // the box. Runs of a single point have no line to draw.
    for (const std::vector<GpPoint>& run : CutPolyline(p, CutBoxOf(FCanvas, FPen->Width())))
      if (run.size() >= 2) GdipDrawLinesI(FGraphics, FPen->GdiPen(), run.data(), static_cast<INT>(run.size()));
    return;
  }
  // Angles of the interface grow clockwise, hence the minus sign. With a1 = 90 and a2 = 90 the arc
  // starts at the top and sweeps clockwise to the right-hand side.
  GdipDrawArc(FGraphics, FPen->GdiPen(), X1, Y1, X2 - X1 + 1, Y2 - Y1 + 1, static_cast<REAL>(-a1),
              static_cast<REAL>(a2));
}

void TIECanvas::RoundRect(int X1, int Y1, int X2, int Y2, int X3, int Y3) {
  if (!FUseGDIPlus) {
    FCanvas->RoundRect(X1, Y1, X2, Y2, X3, Y3);
    return;
  }
  IEOrderRect(X1, Y1, X2, Y2);
  const int w = X2 - X1, h = Y2 - Y1;
  // X3 and Y3 are the full width and height of the corner ellipses, not radii; capping them at the
  // box keeps each corner inside it.
  X3 = std::min(X3, w);
  Y3 = std::min(Y3, h);
  GpPath* path = nullptr;
  if (GdipCreatePath(FillModeAlternate, &path) != Ok || path == nullptr) return;
  // The corners go clockwise from the left end of the top-left one, and the path joins successive
  // arcs with straight lines. With w = 100 and X3 = 20 the right-hand corners start at X1 + 80.
  GdipAddPathArc(path, X1, Y1, X3, Y3, 180, 90);
  GdipAddPathArc(path, X1 + w - X3, Y1, X3, Y3, 270, 90);
  GdipAddPathArc(path, X1 + w - X3, Y1 + h - Y3, X3, Y3, 0, 90);
  GdipAddPathArc(path, X1, Y1 + h - Y3, X3, Y3, 90, 90);
  // The path is not closed by itself; this line brings it up the left side to where the first arc
  // began, so the outline has no gap.
  GdipAddPathLine(path, X1, Y1 + h - Y3, X1, Y1 + Y3 / 2.0f);
  GdipFillPath(FGraphics, FBrush->GdiBrush(), path);
  GdipDrawPath(FGraphics, FPen->GdiPen(), path);
  GdipDeletePath(path);
}

int TIECanvas::TextWidth(const std::string& Text) { return FCanvas->TextWidth(Text); }
int TIECanvas::TextHeight(const std::string& Text) { return FCanvas->TextHeight(Text); }
void TIECanvas::TextOut(int X, int Y, const std::string& Text) { FCanvas->TextOut(X, Y, Text); }
void TIECanvas::TextRect(const RECT& R, int X, int Y, const std::string& Text) {
  FCanvas->TextRect(R, X, Y, Text);
}
TFont* TIECanvas::GetFont() { return FCanvas->Font(); }

// Note the order of the last two parameters, y2 before x2. The pen's mode, style and width are not
// put back afterwards.
void IEDrawEdgeRectEx(TIECanvas* Canvas, int x1, int y1, TColor BottomRightColor, TColor TopLeftColor, int y2, int x2) {
  if (Canvas == nullptr) return;
  TIEPen* pen = Canvas->Pen();
  pen->SetMode(pmCopy);
  pen->SetStyle(psSolid);
  pen->SetWidth(1);
  IEDrawEdgeLines(Canvas, x1, y1, BottomRightColor, TopLeftColor, y2, x2);
}

void IEDrawAlphaHintBox(TCanvas* Canvas, int& x, int& y, const std::string& SizingText, const std::string& Text) {
  if (Canvas == nullptr) return;
  // While the interface is not usable this draws on the plain canvas, where the brush transparency
  // has no effect and the box is opaque. The font and brush settings below stay on Canvas
  // afterwards.
  TIECanvas ic(Canvas, true, true);
  TFont* font = ic.GetFont();
  font->SetName("Arial");
  font->SetSize(9);
  font->SetColor(clBlack);
  ic.Brush()->SetColor(0x60FFFF);
  ic.Brush()->SetStyle(bsSolid);
  ic.Brush()->SetTransparency(128);
  // Texts 80 and 100 pixels wide give w = 112: the box runs from x + 6 to x + 112, and the wider
  // text from x + 9 to x + 109, with 3 pixels free on each side.
  const int w = std::max(ic.TextWidth(Text), ic.TextWidth(SizingText)) + 12;
  const int h = ic.TextHeight(Text) + 12;
  x = std::max(x, 0);
  y = std::max(y, 0);
  ic.FillRect(RECT{x + 6, y + 6, x + w, y + h});
  IEDrawEdgeRectEx(&ic, x + 6, y + 6, 0x808080, 0xFFFFFF, y + h - 1, x + w - 1);
  // With a clear brush the text is drawn without a background block of its own over the
  // translucent fill.
  ic.Brush()->SetStyle(bsClear);
  ic.TextOut(x + 9, y + 9, Text);
}
