// TImageryVect: editing the objects with the mouse and the keys (creating every kind, polylines
// vertex by vertex and angles point by point, click and rubber-band selection, moving and resizing
// by the grips, vertex editing) and the in-place editors of texts and memos.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/iegeom.h"
#include "imaging/views/ietextcontrol.h"
#include "imaging/views/imageryvect.h"
#include "platform/vcl/forms.h"
#include "platform/win/winuser.h"

namespace {

// Creation kinds by their bits, in the order the press looks at them.
struct TVectCreateBit {
  TIEMouseInteractVtItems Bit;
  TIEVObjectKind Kind;
};
// The first entry whose bit is set wins, so this order decides when the interaction mode holds
// several creation bits. mivMeasureDrag borrows iekLINE to get the rubber line and the 45 degree
// snapping; MouseUp tests that bit before it creates anything, so a measuring drag leaves no
// object behind.
constexpr TVectCreateBit kVectCreateBits[] = {
    {mivNewLine, iekLINE},     {mivNewLineLabel, iekLINELABEL}, {mivNewRuler, iekRULER},
    {mivNewBox, iekBOX},       {mivNewEllipse, iekELLIPSE},     {mivNewBitmap, iekBITMAP},
    {mivNewText, iekTEXT},     {mivNewMemo, iekMEMO},           {mivMeasureDrag, iekLINE},
    {mivNewExtended, iekEXTENDED},
};

// Drawing on the control's canvas outside a paint takes a window DC: it goes back at once.
void VectReleaseCanvas(TCanvas* C) {
  // The cast gives null for a null pointer and for other canvas classes, which are then left
  // alone.
  if (auto* cc = dynamic_cast<TControlCanvas*>(C)) cc->FreeHandle();
}

// These kinds are defined by a start and an end, not by a box. Their corners are therefore not
// sorted at the release, they get no side or extra corner grips, and Ctrl snaps their direction.
bool VectTwoPointKind(TIEVObjectKind k) { return k == iekLINE || k == iekRULER || k == iekLINELABEL; }

// Distance of a point to a segment, widened by a pen: 0 inside half the pen width.
double VectPenSegmentDistance(int x, int y, int x1, int y1, int x2, int y2, int PenWidth) {
  const double d = IEPointToSegmentDistance(x, y, x1, y1, x2, y2);
  // With PenWidth 5 the half width is 2.5: a point 4 away from the centre line is at distance 1.5,
  // and one 2 away is at 0. Pens of width 1 or less leave the distance as it is.
  if (PenWidth > 1) return d < PenWidth / 2.0 ? 0.0 : d - PenWidth / 2.0;
  return d;
}

// Even-odd test of a point against a polygon.
bool VectInsidePolygon(int x, int y, const std::vector<TIEPoint>& P) {
  bool in = false;
  const size_t n = P.size();
  // An empty polygon makes j wrap round, but the loop then never runs, so j is not used and the
  // answer is false.
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const double xi = P[i].X, yi = P[i].Y, xj = P[j].X, yj = P[j].Y;
    // The first comparison is true only when the edge's ends lie on different sides of y, so yj -
    // yi cannot be 0 in the division. Horizontal edges are skipped by the same test, and a vertex
    // shared by two edges is not counted twice when the outline passes through it.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
}

}  // namespace

// ================================================================ hit tests

namespace {
// The vertices of a polyline mapped into its box (image pixels).
std::vector<TIEPoint> VectMappedPoints(const TIEVObject& o) {
  std::vector<TIEPoint> r;
  const TIERect pb = o.PointsBounds;
  // Points keep their own coordinate space, whose extent is PointsBounds; X1..Y2 is where that
  // extent lies in the image. With bounds 0..50 and X1 = 100, X2 = 200 the factor is 2, so a point
  // at 25 maps to 150. A flat extent uses 1 to avoid dividing by zero, and X1 > X2 gives a
  // negative factor that mirrors the shape.
  const double sx = pb.Right != pb.Left ? (double(o.X2) - o.X1) / (double(pb.Right) - pb.Left) : 1.0;
  const double sy = pb.Bottom != pb.Top ? (double(o.Y2) - o.Y1) / (double(pb.Bottom) - pb.Top) : 1.0;
  r.reserve(o.Points.size());
  for (const TIEPoint& p : o.Points)
    r.push_back(TIEPoint{o.X1 + static_cast<int>(std::nearbyint((double(p.X) - pb.Left) * sx)),
                         o.Y1 + static_cast<int>(std::nearbyint((double(p.Y) - pb.Top) * sy))});
  return r;
}
}  // namespace

// Works in image pixels. A result of 0 means the point is on the object, 1000000 means there is no
// geometry to measure yet, and -1 marks a kind that cannot be hit, which FindObjectAt skips.
double TImageryVect::ObjectDistance(TIEVObject& O, int x, int y) {
  const int pw = O.PenWidth;
  switch (O.Kind) {
    case iekLINE:
    case iekLINELABEL: {
      double d = VectPenSegmentDistance(x, y, O.X1, O.Y1, O.X2, O.Y2, pw);
      if (O.Kind == iekLINELABEL)
        d = std::min(d, IEPointToRectDistance(x, y, O.LabelRect.Left, O.LabelRect.Top, O.LabelRect.Right,
                                              O.LabelRect.Bottom, 1, true));
      return d;
    }
    case iekBOX:
      return IEPointToRectDistance(x, y, O.X1, O.Y1, O.X2, O.Y2, pw,
                                   O.BrushStyle != bsClear || HitInsideClearBoxes);
    case iekELLIPSE: return IEPointToEllipseDistance(x, y, O.X1, O.Y1, O.X2, O.Y2, pw, O.BrushStyle != bsClear);
    case iekARC: return IEPointToEllipseDistance(x, y, O.X1, O.Y1, O.X2, O.Y2, pw, false);
    case iekBITMAP:
    case iekTEXT:
    case iekMEMO:
    case iekEXTENDED: return IEPointToRectDistance(x, y, O.X1, O.Y1, O.X2, O.Y2, 1, true);
    case iekRULER: return IEPointToSegmentDistance(x, y, O.X1, O.Y1, O.X2, O.Y2);
    case iekPOLYLINE: {
      if (O.Points.empty()) return 1000000;
      const std::vector<TIEPoint> m = VectMappedPoints(O);
      // The inside of a closed, filled polyline counts as a direct hit. Without a fill only the
      // outline can be hit, through the segment distances below.
      if (O.Closed && O.BrushStyle != bsClear && m.size() > 2 && VectInsidePolygon(x, y, m)) return 0;
      double best = 1000000;
      for (size_t i = 0; i + 1 < m.size(); ++i)
        best = std::min(best, VectPenSegmentDistance(x, y, m[i].X, m[i].Y, m[i + 1].X, m[i + 1].Y, pw));
      if (O.Closed && m.size() > 2)
        best = std::min(best, VectPenSegmentDistance(x, y, m.back().X, m.back().Y, m[0].X, m[0].Y, pw));
      // A single vertex has no segment, so the loop above leaves best at 1000000; the distance to
      // the point itself is used instead.
      if (m.size() == 1) best = IEDistance(x, y, m[0].X, m[0].Y);
      return best;
    }
    case iekANGLE: {
      double best = 1000000;
      for (int i = 0; i < 2; ++i) {
        const TIEPoint& a = O.AnglePoints[i];
        const TIEPoint& b = O.AnglePoints[i + 1];
        // An angle still being placed has unset points at its end. With two points set only the
        // first arm is measured, and with one point the result stays at 1000000.
        if (a.X == IEV_UNSET || b.X == IEV_UNSET) break;
        best = std::min(best, IEPointToSegmentDistance(x, y, a.X, a.Y, b.X, b.Y));
      }
      return best;
    }
    default: return -1;
  }
}

int TImageryVect::FindObjectAt(int x, int y, double& Distance, bool SelectableOnly) {
  // The visible part of the image limits the search.
  int vx1 = ScreenToBitmapX(0), vy1 = ScreenToBitmapY(0);
  int vx2 = ScreenToBitmapX(ClientWidth()), vy2 = ScreenToBitmapY(ClientHeight());
  // A right or bottom edge that maps to 0 is taken as unlimited; otherwise the visible area would
  // be empty and the test below could reject objects.
  if (vx2 == 0) vx2 = 2147483647;
  if (vy2 == 0) vy2 = 2147483647;
  int best = IEV_ALL_OBJECTS;
  double bestD = 2147483647;
  // The walk goes backwards through the drawing order and a later candidate must be strictly
  // nearer. When two objects overlap and both are at distance 0, the one later in the drawing
  // order is therefore returned.
  for (int i = DrawingOrderCount() - 1; i >= 0; --i) {
    const int h = GetObjectAtDrawingOrder(i);
    TIEVObject& o = FObjects[static_cast<size_t>(h)];
    if (!(o.Style & ievsVisible)) continue;
    if (SelectableOnly && !(o.Style & ievsSelectable)) continue;
    // Angles skip the visibility test because their box holds only placeholder values until the
    // third point is placed.
    if (!IESegmentBoxIntersectsRect(o.X1, o.Y1, o.X2, o.Y2, vx1, vy1, vx2, vy2) && o.Kind != iekANGLE) continue;
    const double d = ObjectDistance(o, x, y);
    if (d < 0) continue;
    if (d < bestD) {
      bestD = d;
      best = h;
    }
  }
  Distance = bestD;
  // MaxHitDistance is in screen pixels and bestD in image pixels: a limit of 10 at zoom 200 allows
  // 5 image pixels. A negative limit switches the test off. Distance has been set by now, so it
  // holds the measured value even when the object is refused. Callers recognise a miss by a
  // negative handle.
  if (best >= 0 && MaxHitDistance >= 0 && bestD > MaxHitDistance * 100.0 / ZoomX()) return IEV_ALL_OBJECTS;
  return best;
}

// Takes client coordinates and also finds objects that are not selectable, unlike the search in
// SelectObjectAt. Clicks, hovering and the events of extended objects go through here.
int TImageryVect::FindObjectAtClient(int x, int y, double& Distance) {
  return FindObjectAt(ScreenToBitmapX(x), ScreenToBitmapY(y), Distance, false);
}

bool TImageryVect::PointInGrip(const TIEPoint& G, int x, int y) const {
  // The square is half open: with GripSize 4 a grip at 100 covers 96 to 103.
  return x >= G.X - GripSize && x < G.X + GripSize && y >= G.Y - GripSize && y < G.Y + GripSize;
}

// Returns an index into the selection, not an object handle, and puts the kind of grip in Grip. 0
// is none, 1 and 2 are the defining corners or ends, 3 is a move, 4 and 5 the other corners, 6 to
// 9 the middles of the sides, and 10 to 12 the points of an angle. The first selected object that
// yields a grip ends the search.
int TImageryVect::FindGripAt(int x, int y, int& Grip) {
  Grip = 0;
  for (int i = 0; i < SelectedObjectsCount(); ++i) {
    TIEVObject& o = FObjects[static_cast<size_t>(GetSelectedObject(i))];
    const int x1 = BitmapToScreenX(o.X1), y1 = BitmapToScreenY(o.Y1);
    const int x2 = BitmapToScreenX(o.X2), y2 = BitmapToScreenY(o.Y2);
    const int bx1 = std::min(x1, x2), bx2 = std::max(x1, x2), by1 = std::min(y1, y2), by2 = std::max(y1, y2);
    if (o.Kind != iekANGLE && (bx2 + GripSize < 0 || by2 + GripSize < 0 || bx1 - GripSize > ClientWidth() ||
                               by1 - GripSize > ClientHeight()))
      continue;
    int g = 0;
    if (PointInGrip(TIEPoint{x1, y1}, x, y))
      g = 1;
    else if (PointInGrip(TIEPoint{x2, y2}, x, y))
      g = 2;
    else if (CenterGripMove) {
      // With CenterGripMove the body no longer starts a move, only the grip in the middle does.
      // Without it any place less than one image pixel from the object counts as 3.
      if (PointInGrip(TIEPoint{(bx1 + bx2) / 2, (by1 + by2) / 2}, x, y)) g = 3;
    } else if (ObjectDistance(o, ScreenToBitmapX(x), ScreenToBitmapY(y)) < 1) {
      g = 3;
    }
    // These tests come after the body test and overwrite its 3, since the side and corner grips
    // lie on the object's outline and would otherwise start a move.
    if (!VectTwoPointKind(o.Kind) && o.Kind != iekANGLE) {
      const int mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
      if (PointInGrip(TIEPoint{x2, y1}, x, y)) g = 4;
      else if (PointInGrip(TIEPoint{x1, y2}, x, y)) g = 5;
      else if (PointInGrip(TIEPoint{x1, my}, x, y)) g = 6;
      else if (PointInGrip(TIEPoint{x2, my}, x, y)) g = 7;
      else if (PointInGrip(TIEPoint{mx, y1}, x, y)) g = 8;
      else if (PointInGrip(TIEPoint{mx, y2}, x, y)) g = 9;
    }
    if (o.Kind == iekLINELABEL) {
      const int lx1 = BitmapToScreenX(o.LabelRect.Left), ly1 = BitmapToScreenY(o.LabelRect.Top);
      const int lx2 = BitmapToScreenX(o.LabelRect.Right), ly2 = BitmapToScreenY(o.LabelRect.Bottom);
      // The label acts as a handle of the line's second end, so dragging it changes X2 and Y2. The
      // width test leaves out a label rectangle that has no extent yet.
      if (IEPointInRectAnyOrder(x, y, lx1, ly1, lx2, ly2) && o.LabelRect.Right > o.LabelRect.Left) g = 2;
    }
    if (o.Kind == iekANGLE) {
      g = 3;
      for (int k = 0; k < 3; ++k) {
        const TIEPoint& p = o.AnglePoints[k];
        if (p.X != IEV_UNSET && PointInGrip(TIEPoint{BitmapToScreenX(p.X), BitmapToScreenY(p.Y)}, x, y)) {
          // ResizeObject subtracts 10 again to find the point, so the two must change together.
          g = 10 + k;
          break;
        }
      }
    }
    // An object that may not be resized turns every grip into a move; whether it may move at all
    // is checked later, in MouseMove.
    if (g != 0 && !(o.Style & ievsSizeable)) g = 3;
    if (g != 0) {
      Grip = g;
      return i;
    }
  }
  return IEV_NO_OBJECT;
}

// Needs exactly one selected object, a polyline. The comparison is made on the screen, so the 3
// pixel tolerance stays the same at every zoom. Where vertices overlap the lowest index is
// returned.
int TImageryVect::FindVertexAt(int x, int y) {
  if (SelectedObjectsCount() != 1) return -1;
  TIEVObject& o = FObjects[static_cast<size_t>(GetSelectedObject(0))];
  if (o.Kind != iekPOLYLINE) return -1;
  const std::vector<TIEPoint> m = VectMappedPoints(o);
  for (size_t i = 0; i < m.size(); ++i) {
    const int sx = BitmapToScreenX(m[i].X), sy = BitmapToScreenY(m[i].Y);
    if (std::abs(sx - x) <= 3 && std::abs(sy - y) <= 3) return static_cast<int>(i);
  }
  return -1;
}

int TImageryVect::FindSegmentAt(int x, int y) {
  if (SelectedObjectsCount() != 1) return -1;
  TIEVObject& o = FObjects[static_cast<size_t>(GetSelectedObject(0))];
  if (o.Kind != iekPOLYLINE || o.Points.size() < 2) return -1;
  const std::vector<TIEPoint> m = VectMappedPoints(o);
  const size_t n = m.size();
  // A closed polyline has one segment more, from the last vertex back to the first. With 4 points
  // it has 4 segments instead of 3, and the modulo below makes segment 3 end at vertex 0.
  const size_t segments = o.Closed ? n : n - 1;
  for (size_t i = 0; i < segments; ++i) {
    const TIEPoint& a = m[i];
    const TIEPoint& b = m[(i + 1) % n];
    const double d = IEPointToSegmentDistance(x, y, BitmapToScreenX(a.X), BitmapToScreenY(a.Y), BitmapToScreenX(b.X),
                                              BitmapToScreenY(b.Y));
    if (d < 1.5) return static_cast<int>(i);
  }
  return -1;
}

// ================================================================ selection and geometry

void TImageryVect::SelectObjectAt(bool Shift, int x, int y, bool AtPress) {
  double d = 0;
  const int h = FindObjectAt(ScreenToBitmapX(x), ScreenToBitmapY(y), d, true);
  if (h < 0) {
    if (!Shift) {
      // The loop runs over a copy, so it stays valid even if the selection changes while the
      // deselections are being reported.
      const std::vector<int> was = FSelection;
      for (int s : was) DoUserDeselectObject(s);
      ClearSelection();
    }
    Invalidate();
    return;
  }
  const bool selected = IsObjectSelected(h);
  // A press on an object that is already selected decides nothing yet. Narrowing the selection at
  // once would break up a group the user is about to drag, so MouseUp calls this method again with
  // AtPress false if the press turns out to be a click.
  if (selected && SelectOnMouseDown && AtPress) {
    FPendingSelect = true;
    return;
  }
  if (!selected) {
    if (!Shift) {
      const std::vector<int> was = FSelection;
      for (int s : was) DoUserDeselectObject(s);
      ClearSelection();
    }
    SelectObject(h);
    DoUserSelectObject(h);
  } else if (Shift) {
    // Shift on a selected object toggles it off and leaves the rest of the selection alone.
    DoUserDeselectObject(h);
    DeselectObject(h);
  } else {
    // A plain click on one object of a group keeps just that object. It was selected before, so
    // only the others are reported, as deselected.
    const std::vector<int> was = FSelection;
    for (int s : was)
      if (s != h) DoUserDeselectObject(s);
    ClearSelection();
    SelectObject(h);
  }
  Invalidate();
}

// Adds a step in image pixels to the edges that belong to the grip; the opposite edges stay put. A
// drag past the opposite edge leaves X1 > X2 or Y1 > Y2, which MouseUp puts in order for the box
// kinds. Grip 3 changes nothing here, since moves go through MoveObject.
void TImageryVect::ResizeObject(int hobj, int Grip, bool KeepAspect, int dx, int dy) {
  TIEVObject& o = Rec(hobj);
  switch (Grip) {
    case 1: o.X1 += dx, o.Y1 += dy; break;
    case 2: o.X2 += dx, o.Y2 += dy; break;
    case 4: o.X2 += dx, o.Y1 += dy; break;
    case 5: o.X1 += dx, o.Y2 += dy; break;
    case 6: o.X1 += dx; break;
    case 7: o.X2 += dx; break;
    case 8: o.Y1 += dy; break;
    case 9: o.Y2 += dy; break;
    case 10:
    case 11:
    case 12: {
      TIEPoint& p = o.AnglePoints[Grip - 10];
      // Moves one point of the angle and returns before the ratio step, which needs a box. Unset
      // points must keep their marker value, so they are not shifted.
      if (p.X != IEV_UNSET) p.X += dx, p.Y += dy;
      return;
    }
    default: return;
  }
  if (KeepAspect && (Grip == 1 || Grip == 2 || Grip == 4 || Grip == 5)) {
    // The height follows the new width by the ratio of the box stored at the press, so rounding
    // does not add up from step to step. Starting from 200 x 100 and dragged to a width of 300, m
    // is 30000 and w is 200, which gives a height of 150. Grips 1 and 4 move the top edge, 2 and 5
    // the bottom edge. A start width of 0 has no ratio and is skipped.
    const double m = (double(o.X2) - o.X1) * (double(o.DragStartBox.Bottom) - o.DragStartBox.Top);
    const double w = double(o.DragStartBox.Right) - o.DragStartBox.Left;
    if (m != 0 && w != 0) {
      if (Grip == 1 || Grip == 4)
        o.Y1 = static_cast<int32_t>(std::nearbyint(o.Y2 - m / w));
      else
        o.Y2 = static_cast<int32_t>(std::nearbyint(o.Y1 + m / w));
    }
  }
}

// Keeps x on the part of the image that shows in the client area. In a client 800 wide, an image
// drawn from 50 up to 450 gives the range 50 to 449. When no such part exists hi is below lo, a
// range std::clamp does not accept, so x is returned unchanged.
int TImageryVect::ClampClientX(int x) {
  const int lo = std::max(0, BitmapToScreenX(0));
  const int hi = std::min(ClientWidth() - 1, BitmapToScreenX(ImageWidth()) - 1);
  return hi < lo ? x : std::clamp(x, lo, hi);
}

int TImageryVect::ClampClientY(int y) {
  const int lo = std::max(0, BitmapToScreenY(0));
  const int hi = std::min(ClientHeight() - 1, BitmapToScreenY(ImageHeight()) - 1);
  return hi < lo ? y : std::clamp(y, lo, hi);
}

// Ctrl constrains a drag from the press point: lines to 0, 45 or 90 degrees, boxes and extended
// objects to squares (both coordinates move by the larger signed displacement), ellipses to
// circles; Alt or the template's KeepAspect make a bitmap follow its picture's ratio.
void TImageryVect::ConstrainPoint(TIEVObjectKind Kind, TShiftState Shift, int& x, int& y) {
  const bool ctrl = Shift.Contains(ssCtrl);
  if (VectTwoPointKind(Kind)) {
    if (ctrl) IESnapTo45Degrees(FPressX, FPressY, x, y);
    return;
  }
  if (Kind == iekBITMAP) {
    TIEBitmap* b = GetObjectBitmap(IEV_TEMPLATE);
    // The mouse's y is ignored and follows from x: with a 400 x 200 picture and a press at (10,
    // 10), x = 110 gives y = 60. The width test guards the division.
    if ((Shift.Contains(ssAlt) || FTemplate.KeepAspect) && b != nullptr && b->Width() > 0)
      y = FPressY + static_cast<int>(double(b->Height()) / b->Width() * (x - FPressX));
    return;
  }
  if (ctrl && (Kind == iekBOX || Kind == iekELLIPSE || Kind == iekEXTENDED)) {
    const int dx = x - FPressX, dy = y - FPressY;
    // A drag of 40 across and 25 down uses 40 for both, giving a square of side 40. Equal
    // distances take dy.
    const int m = std::abs(dx) > std::abs(dy) ? dx : dy;
    x = FPressX + m;
    y = FPressY + m;
  }
}

// ================================================================ rubber bands

void TImageryVect::DrawRubber() {
  // The selection band comes first because no creation kind is set while it is drawn, so the
  // switch below would not choose a box.
  if (FRubberBand) {
    DrawRubberBox();
  } else {
    switch (FNewObjectKind) {
      case iekLINE:
      case iekLINELABEL: DrawRubberLine(); break;
      case iekELLIPSE: DrawRubberEllipse(); break;
      case iekBOX:
      case iekBITMAP:
      case iekTEXT:
      case iekMEMO:
      case iekEXTENDED: DrawRubberBox(); break;
      default:
        // A polyline in progress has no creation kind either; its rubber line runs from the last
        // vertex to the mouse.
        if (FNewPolyline >= 0) DrawRubberLine();
        break;
    }
  }
  FRubberShown = true;
  VectReleaseCanvas(Canvas());
}

// Must be called while the rubber points are still the ones last drawn. MouseMove therefore erases
// first, then calls SetRubberPoints, then draws; another order would leave the old shape on the
// screen.
void TImageryVect::EraseRubber() {
  // The rubber bands are drawn inverted: drawing again takes them off.
  if (FRubberShown) DrawRubber();
  // DrawRubber sets the flag again, so it can only be cleared after the call.
  FRubberShown = false;
}

// ================================================================ press

void TImageryVect::FinishPress() {
  // FAppliedDX and FAppliedDY hold how much of the current drag, in image pixels, has already
  // reached the objects. Every press has to start them at 0.
  FAppliedDX = FAppliedDY = 0;
  FCurX = FPressX;
  FCurY = FPressY;
}

// The modes are tried in a fixed order: creation kinds, angle, polyline, then vertex editing or
// selection. The first three return early, so a press that creates does not select as well. For
// the creation kinds it only records the start; MouseUp adds the object.
void TImageryVect::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TImageryView::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || GetIEBitmap() == nullptr || GetIEBitmap()->IsEmpty()) return;
  FButtonDown = true;
  FMoved = false;
  FDblClick = Shift.Contains(ssDouble);
  // After a double click the next MouseMove goes to the base class alone, so a move arriving with
  // it does not start a drag.
  FSkipMove = FDblClick;
  // The raw position is kept only to recognise a move that stayed in place; geometry uses the
  // position clamped to the image.
  FRawPressX = X;
  FRawPressY = Y;
  FPressX = ClampClientX(X);
  FPressY = ClampClientY(Y);
  // The open editor is closed before the undo snapshot below, so the snapshot already holds the
  // edited text. EndTextEdit does not reset FTextEditing, which is why the callers do.
  if (FTextEditing >= 0) {
    EndTextEdit();
    FTextEditing = -1;
  }
  FPressedVertex = FPressedSegment = -1;
  FPendingSelect = false;
  FRubberShown = false;
  FRubberBand = false;
  FChangedMark = false;
  FChangedOnceRaised = false;
  // A snapshot is requested on every press, before it is known whether anything will change.
  // MouseUp drops it again if FChangedMark is still false, so the code that changes objects must
  // set or raise the change in time.
  AutoUndoSnapshot();
  const TIEMouseInteractVt mi = FMouseInteractVt;
  const int ix = ScreenToBitmapX(FPressX), iy = ScreenToBitmapY(FPressY);
  FNewObjectKind = iekNONE;
  for (const TVectCreateBit& b : kVectCreateBits)
    if (mi.Contains(b.Bit)) {
      FNewObjectKind = b.Kind;
      break;
    }
  if (FNewObjectKind != iekNONE) {
    SetRubberPoints(FPressX, FPressY, FPressX, FPressY);
    if (mi.Contains(mivMeasureDrag)) SetMeasurePoints(FPressX, FPressY, FPressX, FPressY);
    FinishPress();
    return;
  }
  if (mi.Contains(mivNewAngle)) {
    if (!FDblClick) {
      if (FNewAngle < 0) {
        // The template is borrowed as the new record so that the angle takes over its pen, font
        // and style. Its kind, points and box are saved first and restored right after the record
        // has been added.
        TIEVObject& t = FTemplate;
        const TIEVObjectKind kind = t.Kind;
        const TIEPoint keep[3] = {t.AnglePoints[0], t.AnglePoints[1], t.AnglePoints[2]};
        const int32_t box[4] = {t.X1, t.Y1, t.X2, t.Y2};
        t.Kind = iekANGLE;
        t.AnglePoints[0] = TIEPoint{ix, iy};
        t.AnglePoints[1] = t.AnglePoints[2] = TIEPoint{IEV_UNSET, IEV_UNSET};
        t.X1 = t.Y1 = IEV_NO_MIN;
        t.X2 = t.Y2 = IEV_UNSET;
        FNewAngle = AddObjectRecord(t);
        t.Kind = kind;
        for (int k = 0; k < 3; ++k) t.AnglePoints[k] = keep[k];
        t.X1 = box[0], t.Y1 = box[1], t.X2 = box[2], t.Y2 = box[3];
        ClearSelection();
      } else {
        TIEVObject& o = FObjects[static_cast<size_t>(FNewAngle)];
        // The first press created the record with point 0, the second sets point 1, the vertex,
        // and the third sets point 2 and completes the angle. In between, FNewAngle keeps the
        // object across presses and releases.
        const int k = o.AnglePoints[1].X == IEV_UNSET ? 1 : 2;
        int px = FPressX, py = FPressY;
        if (Shift.Contains(ssCtrl)) {
          const TIEPoint& a = o.AnglePoints[k - 1];
          // Snapping is done on the screen, from the previously placed point rather than from the
          // press.
          IESnapTo45Degrees(BitmapToScreenX(a.X), BitmapToScreenY(a.Y), px, py);
          FPressX = px;
          FPressY = py;
        }
        o.AnglePoints[k] = TIEPoint{ScreenToBitmapX(px), ScreenToBitmapY(py)};
        if (k == 2) {
          const TIEPoint& v = o.AnglePoints[1];
          const int hx = std::abs(v.X - std::max(o.AnglePoints[0].X, o.AnglePoints[2].X));
          const int hy = std::abs(v.Y - std::max(o.AnglePoints[0].Y, o.AnglePoints[2].Y));
          o.X1 = v.X - hx;
          o.Y1 = v.Y - hy;
          o.X2 = v.X + hx;
          o.Y2 = v.Y + hy;
          FTemplate.X1 = o.X1, FTemplate.Y1 = o.Y1, FTemplate.X2 = o.X2, FTemplate.Y2 = o.Y2;
          const int h = FNewAngle;
          FNewAngle = -1;
          SelectObject(IEV_LAST_ADDED);
          DoVectorialChanged();
          DoNewObject(h);
        }
      }
      Invalidate();
    }
    FinishPress();
    return;
  }
  if (mi.Contains(mivNewPolyline)) {
    // With PolylineOutsideImage the unclamped mouse position is used, so vertices can lie beyond
    // the image's edge.
    int px = PolylineOutsideImage ? X : FPressX, py = PolylineOutsideImage ? Y : FPressY;
    if (FNewPolyline < 0) {
      TIEVObject& t = FTemplate;
      const TIEVObjectKind kind = t.Kind;
      const int32_t box[4] = {t.X1, t.Y1, t.X2, t.Y2};
      t.Kind = iekPOLYLINE;
      t.X1 = t.Y1 = IEV_NO_MIN;
      t.X2 = t.Y2 = IEV_UNSET;
      FChangedMark = true;
      FNewPolyline = AddObjectRecord(t);
      t.Kind = kind;
      t.X1 = box[0], t.Y1 = box[1], t.X2 = box[2], t.Y2 = box[3];
      // The record was copied from the template and may bring points along; the polyline must
      // start with the pressed point alone.
      FObjects[static_cast<size_t>(FNewPolyline)].Points.clear();
      AddPolylinePoint(FNewPolyline, ScreenToBitmapX(px), ScreenToBitmapY(py));
      ClearSelection();
    } else if (FDblClick && PolylineEndMode == 0) {
      // The first press of the double click has already placed the last vertex, so this one adds
      // none and only completes the object.
      const int h = FNewPolyline;
      TIEVObject& o = FObjects[static_cast<size_t>(h)];
      // The template remembers the finished box. A later creation by a plain click takes its width
      // and height from there.
      FTemplate.X1 = o.X1, FTemplate.Y1 = o.Y1, FTemplate.X2 = o.X2, FTemplate.Y2 = o.Y2;
      FNewPolyline = -1;
      SelectObject(h);
      DoVectorialChanged();
      FChangedMark = false;  // the snapshot of this press goes at the release
      DoNewObject(h);
    } else {
      if (Shift.Contains(ssCtrl)) IESnapTo45Degrees(FLastVertexX, FLastVertexY, px, py);
      AddPolylinePoint(FNewPolyline, ScreenToBitmapX(px), ScreenToBitmapY(py));
      FChangedMark = true;
    }
    FLastVertexX = px;
    FLastVertexY = py;
    Invalidate();
    FinishPress();
    return;
  }
  if (mi.Contains(mivEditVertices)) {
    const int px = PolylineOutsideImage ? X : FPressX, py = PolylineOutsideImage ? Y : FPressY;
    FPressedVertex = FindVertexAt(px, py);
    // Vertices go first: each lies on its segments too, so the other order would make them
    // impossible to grab.
    if (FPressedVertex < 0) FPressedSegment = FindSegmentAt(px, py);
  } else if (mi.Contains(mivSelectObjects)) {
    if (!FDblClick) {
      int grip = 0;
      FindGripAt(X, Y, grip);
      // A press on nothing or on an object's body may change the selection first, while a press on
      // a resize grip may not, even if another object lies under it. The grips are then searched
      // again, so one gesture can select an object and drag it.
      if ((grip == 0 || (grip == 3 && !CenterGripMove)) && SelectOnMouseDown) {
        SelectObjectAt(Shift.Contains(ssShift), X, Y, true);
        FindGripAt(X, Y, grip);
      }
      FDragGrip = grip;
      if (grip != 0)
        for (int h : FSelection) {
          TIEVObject& o = FObjects[static_cast<size_t>(h)];
          // The starting box gives ResizeObject the ratio to keep during the whole drag.
          o.DragStartBox = TIERect{o.X1, o.Y1, o.X2, o.Y2};
        }
      else
        FRubberBand = RubberBandSelect;
    } else {
      double d = 0;
      const int h = FindObjectAt(ScreenToBitmapX(X), ScreenToBitmapY(Y), d, true);
      if (h >= 0) {
        DoObjectDblClick(h);
        TIEVObject& o = FObjects[static_cast<size_t>(h)];
        // FindObjectAt can return an object that is merely near, so the text opens only when the
        // double click is right on it. It becomes the sole selection first, and the select event
        // is raised only if it was not selected before.
        if ((o.Kind == iekTEXT || o.Kind == iekMEMO) && d == 0) {
          const bool was = IsObjectSelected(h);
          const std::vector<int> sel = FSelection;
          for (int s : sel)
            if (s != h) DoUserDeselectObject(s);
          ClearSelection();
          SelectObject(h);
          if (!was) DoUserSelectObject(h);
          EditObjectText(h);
        }
      }
    }
  }
  // Runs after the selection has been handled. The press is passed to the extended object only
  // when it lies on it, at distance 0.
  if (mi.Contains(mivSelectObjects)) {
    double d = 0;
    const int h = FindObjectAtClient(X, Y, d);
    if (h >= 0 && d == 0 && FObjects[static_cast<size_t>(h)].Extended)
      FObjects[static_cast<size_t>(h)].Extended->MouseDown(Button, Shift, X, Y);
  }
  FinishPress();
}

// ================================================================ move

void TImageryVect::MouseMove(TShiftState Shift, int X, int Y) {
  if (FSkipMove) {
    FSkipMove = false;
    TImageryView::MouseMove(Shift, X, Y);
    return;
  }
  // The hint is taken off before anything else draws, because hiding copies back the background
  // saved when it was shown. It is drawn again near the end of this method.
  if (FMeasureHintOn) HideMeasureHint();
  TImageryView::MouseMove(Shift, X, Y);
  const bool down = FButtonDown;
  // A move that reports the press position does not count as movement, so FMoved stays false and
  // the release is still a click.
  if (down && X == FRawPressX && Y == FRawPressY && !FMoved) return;
  FMouseX = X;
  FMouseY = Y;
  int x = ClampClientX(X), y = ClampClientY(Y);
  const TIEMouseInteractVt mi = FMouseInteractVt;
  if (down) {
    FMoved = true;
    if (FNewObjectKind != iekNONE) {
      FDragging = true;
      const bool sizeable = (FTemplate.Style & ievsSizeable) != 0;
      // An object that may not be sized has nothing to stretch: the press point follows the mouse
      // instead, and MouseUp places the template's box there.
      if (!sizeable) {
        FPressX = x;
        FPressY = y;
      } else {
        EraseRubber();
        if (mi.Contains(mivMeasureDrag)) {
          // Measuring is not held to the image, so the unclamped mouse position replaces the
          // clamped one.
          x = X;
          y = Y;
        }
        ConstrainPoint(FNewObjectKind, Shift, x, y);
        FCurX = x;
        FCurY = y;
        SetRubberPoints(FPressX, FPressY, x, y);
        // DrawRubber has no shape for rulers. The view is repainted to remove the previous one and
        // the ruler is drawn directly.
        if (FNewObjectKind == iekRULER) {
          Repaint();
          DrawNewLineObject();
          VectReleaseCanvas(Canvas());
        } else {
          DrawRubber();
        }
        if (mi.Contains(mivMeasureDrag)) {
          SetMeasurePoints(FPressX, FPressY, x, y);
          FMeasureHintOn = true;
        }
      }
      AutoScroll();
    } else if (FNewPolyline >= 0) {
      // A drag while placing a polyline draws it freehand: a vertex per move.
      const int px = PolylineOutsideImage ? X : x, py = PolylineOutsideImage ? Y : y;
      AddPolylinePoint(FNewPolyline, ScreenToBitmapX(px), ScreenToBitmapY(py));
      FLastVertexX = px;
      FLastVertexY = py;
      FChangedMark = true;
      Update();
    } else if (FDragGrip != 0 && !FSelection.empty()) {
      FDragging = true;
      DoVectorialChangedOnce();
      TIEVObject& first = FObjects[static_cast<size_t>(FSelection[0])];
      // Each end snaps relative to the opposite end, which stays fixed. The first selected object
      // decides for the whole selection.
      if (Shift.Contains(ssCtrl) && VectTwoPointKind(first.Kind)) {
        if (FDragGrip == 1) IESnapTo45Degrees(BitmapToScreenX(first.X2), BitmapToScreenY(first.Y2), x, y);
        if (FDragGrip == 2) IESnapTo45Degrees(BitmapToScreenX(first.X1), BitmapToScreenY(first.Y1), x, y);
      }
      const int ox = static_cast<int>((x - FPressX) * 100.0 / ZoomX());
      const int oy = static_cast<int>((y - FPressY) * 100.0 / ZoomY());
      // The step is the whole drag so far minus what was already applied, not the difference
      // between two mouse positions. At zoom 200, mouse offsets of 1, 2 and 3 pixels give totals
      // of 0, 1 and 1, hence steps of 0, 1 and 0. Converting each pixel separately would give 0
      // every time and the object would never move.
      const int stepX = ox - FAppliedDX, stepY = oy - FAppliedDY;
      // Measured once before the loop, so each object is checked against the group's box as it
      // stood before this step and not against a group that is partly moved.
      const RECT bounds = GetSelectionBounds();
      int movedX = 0, movedY = 0;
      for (int h : std::vector<int>(FSelection)) {
        int dx = stepX, dy = stepY;
        DoObjectMoveResize(h, FDragGrip, dx, dy);
        TIEVObject& o = FObjects[static_cast<size_t>(h)];
        if (FDragGrip != 3 && (o.Style & ievsSizeable)) {
          ResizeObject(h, FDragGrip, Shift.Contains(ssAlt) || o.KeepAspect, dx, dy);
        } else if (FDragGrip == 3 && (o.Style & ievsMoveable)) {
          const bool inside = bounds.left + dx >= 0 && bounds.top + dy >= 0 && bounds.right + dx < ImageWidth() &&
                              bounds.bottom + dy < ImageHeight();
          if (inside || AllowOutsideImage) MoveObject(h, dx, dy);
        }
        movedX = dx;
        movedY = dy;
      }
      (void)movedX;
      (void)movedY;
      FAppliedDX = ox;
      FAppliedDY = oy;
      FCurX = x;
      FCurY = y;
      Update();
    } else if (mi.Contains(mivEditVertices) && FPressedVertex >= 0 && SelectedObjectsCount() == 1) {
      TIEVObject& o = FObjects[static_cast<size_t>(FSelection[0])];
      if (FPressedVertex < static_cast<int>(o.Points.size())) {
        const int px = PolylineOutsideImage ? X : x, py = PolylineOutsideImage ? Y : y;
        const int ox = static_cast<int>((px - FPressX) * 100.0 / ZoomX());
        const int oy = static_cast<int>((py - FPressY) * 100.0 / ZoomY());
        const TIERect pb = o.PointsBounds;
        const double sx = pb.Right != pb.Left ? (double(o.X2) - o.X1) / (double(pb.Right) - pb.Left) : 1.0;
        const double sy = pb.Bottom != pb.Top ? (double(o.Y2) - o.Y1) / (double(pb.Bottom) - pb.Top) : 1.0;
        DoVectorialChangedOnce();
        // The step in image pixels, taken into the vertex's own point space.
        TIEPoint& v = o.Points[static_cast<size_t>(FPressedVertex)];
        // The vertex is stored in the polyline's own space, so the step is divided by the scale:
        // 10 image pixels at a factor of 2 move it by 5. RefitPolyline has to follow, because the
        // point may now lie outside the stored bounds or have left them smaller.
        v.X += static_cast<int>(std::nearbyint((ox - FAppliedDX) / (sx != 0 ? sx : 1.0)));
        v.Y += static_cast<int>(std::nearbyint((oy - FAppliedDY) / (sy != 0 ? sy : 1.0)));
        FAppliedDX = ox;
        FAppliedDY = oy;
        RefitPolyline(o);
        Update();
      }
    } else if (mi.Contains(mivSelectObjects) && FRubberBand) {
      EraseRubber();
      SetRubberPoints(FPressX, FPressY, x, y);
      DrawRubber();
      // Without Shift the selection is rebuilt on every move, so objects the band no longer covers
      // drop out. With Shift the earlier selection stays.
      if (!Shift.Contains(ssShift)) FSelection.clear();
      // The band can be pulled in any direction, so its corners are sorted before they are
      // converted.
      const int ax = ScreenToBitmapX(std::min(FPressX, x)), bx = ScreenToBitmapX(std::max(FPressX, x));
      const int ay = ScreenToBitmapY(std::min(FPressY, y)), by = ScreenToBitmapY(std::max(FPressY, y));
      SelectObjectsInRect(IEV_ALL_OBJECTS, ax, ay, bx, by);
      if (OnSelectObject) OnSelectObject(this);
      FDragging = true;
    }
  } else {
    if (FNewPolyline >= 0) {
      EraseRubber();
      int px = X, py = Y;
      if (Shift.Contains(ssCtrl)) IESnapTo45Degrees(FLastVertexX, FLastVertexY, px, py);
      SetRubberPoints(FLastVertexX, FLastVertexY, px, py);
      DrawRubber();
    } else if (FNewAngle >= 0) {
      SetRubberPoints(FPressX, FPressY, X, Y);
      Repaint();
      DrawNewThreePointObject();
      VectReleaseCanvas(Canvas());
    } else {
      double d = 0;
      const int h = FindObjectAtClient(X, Y, d);
      if (h >= 0) DoObjectOver(h);
    }
    if (mi.Contains(mivEditVertices)) {
      if (FindVertexAt(X, Y) >= 0)
        SetTempCursor(Shift.Contains(ssCtrl) ? 1792 : 1790);
      else if (FindSegmentAt(X, Y) >= 0)
        SetTempCursor(1791);
      else
        RestoreCursor();
    } else if (mi.Contains(mivSelectObjects)) {
      int grip = 0;
      FindGripAt(X, Y, grip);
      // Indexed by the grip code from FindGripAt, 0 to 12. A new code needs an entry here, and
      // entry 0 is not used because no grip restores the cursor.
      static constexpr TCursor cursors[13] = {0, 1786, 1786, 1790, 1788, 1788, 1789, 1789, 1787, 1787, 1788, 1788, 1788};
      if (grip > 0)
        SetTempCursor(cursors[grip]);
      else
        RestoreCursor();
    }
  }
  if (FMeasureHintOn) ShowMeasureHint(FMouseX, FMouseY);
  // Extended objects under the mouse: enter, leave and move.
  double d = 0;
  int h = FindObjectAtClient(X, Y, d);
  // Only an extended object exactly under the mouse counts; a near miss or another kind is treated
  // as nothing.
  if (h >= 0 && (d != 0 || !FObjects[static_cast<size_t>(h)].Extended)) h = -1;
  if (h != FExtendedUnderMouse) {
    // Objects may have been removed since the last move, so the remembered handle is checked
    // against the count before it is used. The old object is told of the leave before the new one
    // gets its enter.
    if (FExtendedUnderMouse >= 0 && FExtendedUnderMouse < ObjectsCount() &&
        FObjects[static_cast<size_t>(FExtendedUnderMouse)].Extended)
      FObjects[static_cast<size_t>(FExtendedUnderMouse)].Extended->MouseLeave();
    FExtendedUnderMouse = h;
    if (h >= 0) FObjects[static_cast<size_t>(h)].Extended->MouseEnter();
  }
  if (h >= 0) FObjects[static_cast<size_t>(h)].Extended->MouseMove(Shift, X, Y);
}

// ================================================================ release

void TImageryVect::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TImageryView::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft || !FButtonDown) return;
  FButtonDown = false;
  FDblClick = Shift.Contains(ssDouble);
  int x = ClampClientX(X), y = ClampClientY(Y);
  // A click needs both: the same clamped position and no movement in between, so a drag that
  // returns to its start is not a click.
  const bool click = x == FPressX && y == FPressY && !FMoved;
  const TIEMouseInteractVt mi = FMouseInteractVt;
  EraseRubber();
  // An angle, and a polyline unless PolylineEndMode is 2, stays open across several presses. Their
  // releases skip the whole block below, which would otherwise finish or select something.
  const bool placing = (FNewPolyline >= 0 && PolylineEndMode != 2) || FNewAngle >= 0;
  const bool selectOrMeasure =
      mi.Contains(mivSelectObjects) || mi.Contains(mivMeasurePath) || mi.Contains(mivMeasureArea);
  bool stop = false;
  if (!placing && (!click || !mi.Contains(mivNoClickCreate) || selectOrMeasure)) {
    // The double click branch of MouseDown can open an editor during the press. The release then
    // leaves the editor and the selection alone.
    if (FTextEditing >= 0) {
      stop = true;
    } else if (FNewObjectKind != iekNONE || FNewPolyline >= 0) {
      if (mi.Contains(mivMeasureDrag)) {
        FMeasureHintOn = false;
        HideMeasureHint();
        if (OnDragLenEnd) OnDragLenEnd(this, GetDragLength(FCurX, FCurY, FPressX, FPressY));
      } else if (FNewObjectKind != iekNONE && !(click && mi.Contains(mivNoClickCreate))) {
        TIEVObject& t = FTemplate;
        const int32_t box[4] = {t.X1, t.Y1, t.X2, t.Y2};
        const TIEVObjectKind kind = t.Kind;
        if (click) {
          // A click gives the new object the template's size. With a template of 80 x 40 and a
          // click at image point (100, 100), a centred object spans 60 to 140 and 80 to 120;
          // otherwise its first corner is at the click.
          const int w = t.X2 - t.X1, h = t.Y2 - t.Y1;
          int px = ScreenToBitmapX(FPressX), py = ScreenToBitmapY(FPressY);
          if (CenterNewObjects) px -= w / 2, py -= h / 2;
          t.X1 = px, t.Y1 = py, t.X2 = px + w, t.Y2 = py + h;
        } else {
          int ex = x, ey = y;
          if ((t.Style & ievsSizeable) == 0) {
            ex = FPressX, ey = FPressY;
          } else {
            ConstrainPoint(FNewObjectKind, Shift, ex, ey);
          }
          t.X1 = ScreenToBitmapX(FPressX), t.Y1 = ScreenToBitmapY(FPressY);
          t.X2 = ScreenToBitmapX(ex), t.Y2 = ScreenToBitmapY(ey);
          if ((t.Style & ievsSizeable) == 0) {
            t.X2 = t.X1 + (box[2] - box[0]);
            t.Y2 = t.Y1 + (box[3] - box[1]);
          }
        }
        // Boxes dragged up or to the left get their corners sorted. Two-point kinds keep them,
        // since the order is the direction of the line.
        if (!VectTwoPointKind(FNewObjectKind)) {
          if (t.X1 > t.X2) std::swap(t.X1, t.X2);
          if (t.Y1 > t.Y2) std::swap(t.Y1, t.Y2);
        }
        t.Kind = FNewObjectKind;
        DoVectorialChangedOnce();
        const int h = AddObjectRecord(t);
        // The extended object can learn its handle only now, after the record has been added.
        if (FNewObjectKind == iekEXTENDED && t.Extended) FObjects[static_cast<size_t>(h)].Extended->SetHandle(h);
        t.Kind = kind;
        if (!click) t.X1 = box[0], t.Y1 = box[1], t.X2 = box[2], t.Y2 = box[3];
        else t.X1 = box[0], t.Y1 = box[1], t.X2 = box[2], t.Y2 = box[3];
        ClearSelection();
        DoNewObject(h);
        SelectObject(h);
        FChangedMark = true;
        TIEVObject& o = FObjects[static_cast<size_t>(h)];
        // When the text is edited at once, the change is not reported here; EndTextEdit reports it
        // when the editing is done.
        if (EditNewText && (o.Kind == iekTEXT || o.Kind == iekMEMO))
          EditObjectText(h);
        else
          DoVectorialChanged();
      } else if (FNewPolyline >= 0 && PolylineEndMode == 2) {
        const int h = FNewPolyline;
        FNewPolyline = -1;
        DoVectorialChangedOnce();
        ClearSelection();
        DoNewObject(h);
        SelectObject(h);
        DoVectorialChanged();
      }
    } else {
      const bool inModes = mi.Contains(mivSelectObjects) || mi.Contains(mivEditVertices);
      if ((FDragGrip != 0 && (FMoved || FDragGrip != 3)) || !inModes || FMoved) {
        if (FDragGrip != 0) {
          for (int h : FSelection) {
            TIEVObject& o = FObjects[static_cast<size_t>(h)];
            // A polyline keeps reversed corners because they mirror its points, as the negative
            // scale in VectMappedPoints shows. Sorting them would undo a flip the user has just
            // made.
            if (VectTwoPointKind(o.Kind) || o.Kind == iekPOLYLINE) continue;
            if (o.X1 > o.X2) std::swap(o.X1, o.X2);
            if (o.Y1 > o.Y2) std::swap(o.Y1, o.Y2);
          }
          if (FMoved) DoVectorialChanged();
        } else if (FMoved && FPressedVertex >= 0) {
          DoVectorialChanged();
        }
      }
      // Selects at the release either because selection is not done at the press at all, or
      // because the press put it off. Clicks on a vertex or a segment are left to the editing
      // below.
      if (click && inModes && (!SelectOnMouseDown || FPendingSelect) && FPressedVertex < 0 && FPressedSegment < 0)
        SelectObjectAt(Shift.Contains(ssShift), x, y, false);
      if (FPressedVertex >= 0 && click && Shift.Contains(ssCtrl) && SelectedObjectsCount() == 1) {
        TIEVObject& o = FObjects[static_cast<size_t>(FSelection[0])];
        // Ctrl and a click remove the vertex, but at least two must remain.
        if (o.Points.size() > 2 && FPressedVertex < static_cast<int>(o.Points.size())) {
          o.Points.erase(o.Points.begin() + FPressedVertex);
          RefitPolyline(o);
          DoVectorialChanged();
        }
      } else if (FPressedSegment >= 0 && SelectedObjectsCount() == 1) {
        TIEVObject& o = FObjects[static_cast<size_t>(FSelection[0])];
        const TIERect pb = o.PointsBounds;
        const double sx = pb.Right != pb.Left ? (double(o.X2) - o.X1) / (double(pb.Right) - pb.Left) : 1.0;
        const double sy = pb.Bottom != pb.Top ? (double(o.Y2) - o.Y1) / (double(pb.Bottom) - pb.Top) : 1.0;
        const int px = PolylineOutsideImage ? X : x, py = PolylineOutsideImage ? Y : y;
        // The inverse of the mapping in VectMappedPoints: with pb.Left = 0, X1 = 100 and sx = 2,
        // image position 150 becomes 25 in the polyline's space. The new vertex goes in behind the
        // segment's first point, so on the closing segment it ends up last.
        const int vx = static_cast<int>(std::nearbyint((ScreenToBitmapX(px) + pb.Left * sx - o.X1) / (sx != 0 ? sx : 1)));
        const int vy = static_cast<int>(std::nearbyint((ScreenToBitmapY(py) + pb.Top * sy - o.Y1) / (sy != 0 ? sy : 1)));
        if (FPressedSegment < static_cast<int>(o.Points.size()))
          o.Points.insert(o.Points.begin() + FPressedSegment + 1, TIEPoint{vx, vy});
        RefitPolyline(o);
        DoVectorialChanged();
      }
    }
    if (!stop) {
      const bool dragged = FDragging;
      FNewObjectKind = iekNONE;
      FDragGrip = 0;
      FDragging = false;
      if (dragged) Invalidate();
      Update();
      if (mi.Contains(mivSelectObjects)) {
        double d = 0;
        const int h = FindObjectAtClient(x, y, d);
        if (h >= 0) DoObjectClick(h);
      }
    }
  }
  if (stop) return;
  // These resets also run when the block above was skipped for an angle or polyline in progress.
  // FNewAngle and FNewPolyline are left as they are, since they carry the placing on to the next
  // press.
  FNewObjectKind = iekNONE;
  FDragGrip = 0;
  FDragging = false;
  FPressedVertex = FPressedSegment = -1;
  FPendingSelect = false;
  if (!FChangedMark && ObjAutoUndo && FUndoSnapshotTaken) DropAutoUndoSnapshot();
  double d = 0;
  const int h = FindObjectAtClient(X, Y, d);
  if (h >= 0 && d == 0 && FObjects[static_cast<size_t>(h)].Extended)
    FObjects[static_cast<size_t>(h)].Extended->MouseUp(Button, Shift, X, Y);
  if (FMeasureHintOn) ShowMeasureHint(X, Y);
}

// ================================================================ keys

void TImageryVect::KeyDown(WORD& Key, TShiftState Shift) {
  if (Key == VK_ESCAPE) {
    // The typed text is kept: EndTextEdit copies it into the object. Escape pressed inside the
    // text editor itself goes to TextEditKeyDown, which undoes first.
    if (FTextEditing >= 0) {
      EndTextEdit();
      FTextEditing = -1;
    }
  } else if (Key == VK_F2 && !FSelection.empty()) {
    const int h = FSelection[0];
    const TIEVObject& o = FObjects[static_cast<size_t>(h)];
    if (o.Kind == iekTEXT || o.Kind == iekMEMO) EditObjectText(h);
  }
  TImageryView::KeyDown(Key, Shift);
  if (SelectedObjectsCount() == 1) {
    TIEVObject& o = FObjects[static_cast<size_t>(FSelection[0])];
    if (o.Kind == iekEXTENDED && o.Extended) o.Extended->KeyDown(Key, Shift);
  }
}

// ================================================================ in-place editing

void TImageryVect::EditObjectText(int hobj) {
  if (FTextEditing >= 0) {
    EndTextEdit();
    FTextEditing = -1;
  }
  FTextEditing = hobj;
  StartTextEdit();
}

void TImageryVect::StartTextEdit() {
  // Each refusal sets FTextEditing back to -1, because the other methods take any value from 0 up
  // as an edit in progress.
  if (FTextEditing < 0 || FTextEditing >= ObjectsCount()) {
    FTextEditing = -1;
    return;
  }
  TIEVObject& o = FObjects[static_cast<size_t>(FTextEditing)];
  if (!o.TextEditable || (o.Kind != iekTEXT && o.Kind != iekMEMO)) {
    FTextEditing = -1;
    return;
  }
  if (o.Kind == iekTEXT) {
    // The editor is created on first use and then only hidden, so later edits reuse it and have to
    // load all of its settings again.
    if (FTextEditor == nullptr) {
      FTextEditor = new TIEEdit(this);
      FTextEditor->SetVisible(false);
      FTextEditor->Borderless = true;
    }
    FTextEditor->SetParent(this);
    UpdateTextEditor();
    FTextEditor->OnKeyDown = [this](TObject* S, WORD& K, TShiftState Sh) { TextEditKeyDown(S, K, Sh); };
    // The handler is off while the text is loaded; otherwise TextEditChange would run for it and
    // resize the object before the user typed anything. Clearing the undo history keeps a later
    // Escape from going back beyond the loaded text.
    FTextEditor->OnChange = nullptr;
    FTextEditor->SetText(o.Text);
    FTextEditor->ResetUndo();
    FTextEditor->OnChange = [this](TObject* S) { TextEditChange(S); };
    FTextEditor->SetVisible(true);
    if (FTextEditor->CanFocus()) FTextEditor->SetFocus();
    FTextEditor->SetSelStart(1 << 30);  // the caret after the text, nothing selected
  } else {
    if (FMemoEditor == nullptr) {
      FMemoEditor = new TIETextControl(this);
      FMemoEditor->SetVisible(false);
    }
    FMemoEditor->BackgroundPicture = GetBackBuffer();
    FMemoEditor->SetParent(this);
    UpdateTextEditor();
    FMemoEditor->OnKeyDown = [this](TObject* S, WORD& K, TShiftState Sh) { MemoEditKeyDown(S, K, Sh); };
    // The editor works on the object's text and formats.
    if (o.MemoCharFormat.size() != o.Text.size()) o.MemoCharFormat.assign(o.Text.size(), 0);
    // The character formats are indexes into MemoFormats, and a fresh array is filled with 0. A
    // text without formats therefore needs one entry, built from the object's own font, colours
    // and alignment.
    if (o.MemoFormats.empty() && !o.Text.empty()) {
      TIECharFormat f{};
      if (o.Font) {
        char face[LF_FACESIZE + 1] = {};
        std::memcpy(face, o.Font->lfFaceName, LF_FACESIZE);
        f.Name = face;
        f.Height = o.Font->lfHeight;
      }
      f.Color = o.PenColor;
      f.BackColor = o.BrushColor;
      f.BrushStyle = o.MemoTextBrushStyle;
      f.Align = o.TextAlign;
      o.MemoFormats.push_back(f);
    }
    // The memo editor changes the object's fields in place. The record must not move or go away
    // until EndTextEdit has set these pointers back to null.
    FMemoEditor->TextBuffer = &o.Text;
    FMemoEditor->CharFormats = &o.MemoCharFormat;
    FMemoEditor->FormatList = &o.MemoFormats;
    FMemoEditor->Prepare();
    FMemoEditor->SetVisible(true);
    if (FMemoEditor->CanFocus()) FMemoEditor->SetFocus();
  }
  if (OnActivateTextEdit) OnActivateTextEdit(this);
  Invalidate();
}

void TImageryVect::EndTextEdit() {
  // Writes the result into the object and hides the editor. A second call does nothing: the text
  // editor is no longer visible and the memo editor no longer points at the text.
  if (FTextEditing < 0 || FTextEditing >= ObjectsCount()) return;
  TIEVObject& o = FObjects[static_cast<size_t>(FTextEditing)];
  if (o.Kind == iekTEXT && FTextEditor != nullptr && FTextEditor->Visible()) {
    o.Text = FTextEditor->GetText();
    if (!FDestroying && o.AutoSize) {
      TCanvas* c = Canvas();
      c->Font()->Assign(FTextEditor->Font());
      const int w = c->TextWidth(o.Text);
      VectReleaseCanvas(c);
      // The text was measured in the editor's zoomed font, so the width is divided by the zoom: 60
      // screen pixels at zoom 50 become 120 image pixels.
      o.X2 = o.X1 + static_cast<int>(w / (ZoomX() / 100.0));
    }
    FTextEditor->OnChange = nullptr;
    FTextEditor->SetVisible(false);
    if (OnDeactivateTextEdit) OnDeactivateTextEdit(this);
  } else if (o.Kind == iekMEMO && FMemoEditor != nullptr && FMemoEditor->TextBuffer == &o.Text) {
    FMemoEditor->PurgeFormats();
    if (!FDestroying && o.AutoSize)
      o.Y2 = o.Y1 + static_cast<int>(FMemoEditor->ClientHeight() / (ZoomY() / 100.0));
    // There must be one format index for each character, so the array is brought to the text's
    // final length before the pointers are released.
    if (o.MemoCharFormat.size() != o.Text.size()) o.MemoCharFormat.resize(o.Text.size(), 0);
    FMemoEditor->TextBuffer = nullptr;
    FMemoEditor->CharFormats = nullptr;
    FMemoEditor->FormatList = nullptr;
    FMemoEditor->TextLength = 0;
    FMemoEditor->SetVisible(false);
    if (OnDeactivateTextEdit) OnDeactivateTextEdit(this);
  } else {
    return;
  }
  if (!FDestroying) {
    if (CanFocus() && GetParentForm() != nullptr && GetParentForm()->Visible()) SetFocus();
    DoVectorialChanged();
    Invalidate();
  }
}

void TImageryVect::UpdateTextEditor() {
  if (FTextEditing < 0 || FTextEditing >= ObjectsCount()) return;
  TIEVObject& o = FObjects[static_cast<size_t>(FTextEditing)];
  // Sorted first, because an object being dragged can have its corners reversed.
  const int l = BitmapToScreenX(std::min(o.X1, o.X2)), t = BitmapToScreenY(std::min(o.Y1, o.Y2));
  const int r = BitmapToScreenX(std::max(o.X1, o.X2)), b = BitmapToScreenY(std::max(o.Y1, o.Y2));
  if (o.Kind == iekTEXT && FTextEditor != nullptr) {
    TFont* f = FTextEditor->Font();
    if (o.Font) {
      LOGFONTA lf = *o.Font;
      // A font height of 0 fills the object's box. Other heights are scaled and keep their sign:
      // -20 at zoom 150 becomes -30.
      lf.lfHeight = lf.lfHeight == 0 ? b - t : static_cast<int>(lf.lfHeight * ZoomY() / 100.0);
      f->SetLogFont(lf);
    } else {
      f->SetHeight(b - t);
    }
    f->SetColor(o.PenColor);
    FTextEditor->SetColor(o.BrushStyle != bsSolid ? Background() : o.BrushColor);
    FTextEditor->SetBounds(l, t, std::max(1, r - l), std::max(1, b - t));
  } else if (o.Kind == iekMEMO && FMemoEditor != nullptr) {
    TIETextControl* m = FMemoEditor;
    m->MarginLeft = o.MemoMargins[0];
    m->MarginTop = o.MemoMargins[1];
    m->MarginRight = o.MemoMargins[2];
    m->MarginBottom = o.MemoMargins[3];
    if (o.Font) {
      LOGFONTA lf = *o.Font;
      m->DefaultFont->SetLogFont(lf);
    }
    m->DefaultFont->SetColor(o.PenColor);
    m->CharBrush->SetColor(o.BrushColor);
    m->CharBrush->SetStyle(o.MemoTextBrushStyle);
    m->BackgroundBrush->SetColor(o.BrushColor);
    m->BackgroundBrush->SetStyle(o.BrushStyle);
    m->DefaultAlignment = o.TextAlign;
    m->SingleFont = o.MemoFixedFont;
    m->AutoGrow = o.AutoSize;
    m->LineSpacing = o.MemoLineSpacing;
    m->BorderPen->SetColor(o.MemoBorderColor);
    m->BorderPen->SetStyle(o.MemoBorderStyle);
    m->FixedCharHeight = o.MemoLineHeight;
    // The memo gets its font unscaled and zooms by this factor, unlike the text editor, whose font
    // height is scaled above.
    m->ZoomFactor = ZoomY() / 100.0;
    m->SetBounds(l, t, r - l + 1, b - t + 1);
    m->Update();
  }
}

void TImageryVect::TextEditChange(TObject*) {
  if (FTextEditing < 0 || FTextEditor == nullptr) return;
  TIEVObject& o = FObjects[static_cast<size_t>(FTextEditing)];
  if (!o.AutoSize) return;
  TCanvas* c = Canvas();
  c->Font()->Assign(FTextEditor->Font());
  const std::string text = FTextEditor->GetText();
  const int w = c->TextWidth(text), m = c->TextWidth("M");
  VectReleaseCanvas(c);
  FTextEditor->SetWidth(std::max(1, w));
  // The object gets the width of one M more than the text. At zoom 200 a text of 90 and an M of 10
  // screen pixels make it 50 image pixels wide.
  o.X2 = o.X1 + static_cast<int>((w + m) / (ZoomX() / 100.0));
  Update();
}

void TImageryVect::TextEditKeyDown(TObject* Sender, WORD& Key, TShiftState Shift) {
  if (OnTextKeyDown) OnTextKeyDown(Sender, Key, Shift);
  if (Key == VK_RETURN) {
    Key = 0;
    CancelInteraction();
    DoVectorialChanged();
  } else if (Key == VK_ESCAPE) {
    Key = 0;
    // The undo comes before CancelInteraction, while the editor still holds the typed text.
    if (FTextEditor != nullptr) FTextEditor->Perform(WM_UNDO, 0, 0);
    CancelInteraction();
  }
}

void TImageryVect::MemoEditKeyDown(TObject* Sender, WORD& Key, TShiftState Shift) {
  if (OnTextKeyDown) OnTextKeyDown(Sender, Key, Shift);
  // Return is not caught here, so it still reaches the memo. Escape does not undo, since the
  // editor has been writing straight into the object's text.
  if (Key == VK_ESCAPE) {
    Key = 0;
    CancelInteraction();
  }
}
