// Mouse and key interaction of the single-image view: click zoom, drag scrolling, selection
// gestures, moving, resizing and rotating layers, cursors, hints, automatic and smooth scrolling.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/core/iegeom.h"
#include "imaging/core/iehint.h"
#include "imaging/views/imageryview.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/win/winuser.h"

namespace {

// Any of these makes an idle MouseMove look for selection grips, and stops a press from acting on
// layers. miSelectZoom is not counted here, which is why MouseDown tests it separately.
bool HasSelectionItem(const TIEMouseInteract& m) {
  return m.Contains(miSelect) || m.Contains(miSelectPolygon) || m.Contains(miSelectCircle) ||
         m.Contains(miSelectMagicWand) || m.Contains(miSelectLasso);
}

bool HasLayerItem(const TIEMouseInteract& m) {
  return m.Contains(miMoveLayers) || m.Contains(miResizeLayers) || m.Contains(miRotateLayers);
}

// Opposite corners share a cursor, as do opposite sides. ResizeLayerByGrip shows the numbering: 1
// top left, 2 top right, 3 bottom right, 4 bottom left, 5 left, 6 right, 7 top, 8 bottom. Any
// other number gives 0.
TCursor GripCursor(int g) {
  switch (g) {
    case 2:
    case 4: return 1788;
    case 5:
    case 6: return 1789;
    case 7:
    case 8: return 1787;
    case 1:
    case 3: return 1786;
    default: return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------- settings

void TImageryView::SetMouseInteract(TIEMouseInteract Value) {
  if (Value == FMouseInteract) return;
  // A polygon still being drawn is closed before the tool changes: trailing break markers go, the
  // mask is emptied and EndSelection finishes the outline. Unlike EndPolygon, this path does not
  // fire OnSelectionChange.
  if (FPolyOpen && FMouseInteract.Contains(miSelectPolygon)) {
    while (!FSel.Points.empty() && FSel.Points.back().X == IESelBreak) FSel.Points.pop_back();
    FMask->Clear();
    EndSelection();
    FPolyOpen = false;
    if (HandleAllocated()) Invalidate();
  }
  // The newly added item decides which others may stay, and the order of the tests below settles
  // ties. With {miZoom, miSelect} active, asking for {miZoom, miSelect, miScroll} finds miScroll
  // new, so miSelect is dropped and {miZoom, miScroll} remains.
  auto added = [&](TIEMouseInteractItems i) { return Value.Contains(i) && !FMouseInteract.Contains(i); };
  const bool moving = Value.Contains(miMovingScroll);
  TIEMouseInteract r;
  if (added(miScroll))
    r = {miZoom, miScroll};
  else if (added(miSelect))
    r = {miZoom, miSelect};
  else if (added(miSelectPolygon))
    r = {miSelectPolygon};
  else if (added(miSelectCircle))
    r = {miZoom, miSelectCircle};
  else if (added(miSelectLasso))
    r = {miZoom, miSelectLasso};
  else if (added(miSelectZoom))
    r = {miZoom, miSelectZoom};
  else if (added(miZoom))
    r = {miZoom, miScroll, miSelect, miSelectCircle, miSelectZoom, miSelectLasso};
  else if (added(miSelectMagicWand))
    r = {miSelectMagicWand};
  else if (Value.Contains(miRotateLayers))
    r = {miMoveLayers, miRotateLayers};
  else if (Value.Contains(miMoveLayers)) {
    r = {miMoveLayers, miResizeLayers, miRotateLayers};
    if (Value.Contains(miResizeLayers)) r.Exclude(miRotateLayers);
  } else if (Value.Contains(miResizeLayers))
    r = {miMoveLayers, miResizeLayers};
  else
    r = TIEMouseInteract{};
  // Keep only what was asked among the kept items.
  TIEMouseInteract result;
  // The loop relies on the enumerators from miZoom to miRotateLayers being consecutive. An item
  // added to the enum outside that range would be dropped here, unless it is put back by hand as
  // miMovingScroll is below.
  for (int i = miZoom; i <= miRotateLayers; ++i) {
    const auto item = static_cast<TIEMouseInteractItems>(i);
    if (r.Contains(item) && Value.Contains(item)) result.Include(item);
  }
  if (moving) result.Include(miMovingScroll);
  if (!result.Contains(miRotateLayers))
    LayersFixRotations(-1);
  else
    LayersCropBorders(-1);
  FMouseInteract = result;
}

// Sets the cursor that RestoreCursor and the hover code return to, so a later SetTempCursor lasts
// only until one of them runs.
void TImageryView::SetViewCursor(TCursor Value) {
  FIdleCursor = Value;
  FCurrentCursor = Value;
  TIEView::SetCursor(Value);
}

// Changes the shown cursor but leaves FIdleCursor alone; that is what makes RestoreCursor
// possible. Without an owner nothing is changed.
void TImageryView::SetTempCursor(TCursor Value) {
  if (Owner() == nullptr) return;
  FCurrentCursor = Value;
  TIEView::SetCursor(Value);
}

void TImageryView::RestoreCursor() {
  FCurrentCursor = FIdleCursor;
  if (Owner() != nullptr) TIEView::SetCursor(FIdleCursor);
}

// Only stores the hint and asks for a repaint. SizingText is a template such as "X=000 Y=000",
// kept apart from the text itself. MouseUp ends the hint by clearing FHintText.
void TImageryView::SetHint(const std::string& Text, int x, const std::string& SizingText, int y) {
  FHintText = Text;
  FHintSizing = SizingText;
  FHintX = x;
  FHintY = y;
  if (HandleAllocated()) Invalidate();
}

// ---------------------------------------------------------------- helpers

void TImageryView::SetSelectionBaseTemp() {
  // Only the outermost call saves the caller's base; a nested call would otherwise save
  // iesbClientArea and the real value would be lost. Each call needs a matching
  // RestoreSelectionBase.
  if (FBaseDepth++ == 0) FSavedSelectionBase = SelectionBase;
  SelectionBase = iesbClientArea;
}

void TImageryView::RestoreSelectionBase() {
  // The base comes back when the last nested user leaves. A call without a matching
  // SetSelectionBaseTemp does nothing.
  if (FBaseDepth > 0 && --FBaseDepth == 0) SelectionBase = FSavedSelectionBase;
}

// The mouse code works with iesbClientArea, but a handler should see the base that was set on the
// view. The saved base is therefore put in place for the call, and the working one comes back
// afterwards so that the gesture can go on.
void TImageryView::FireSelectionEvent(const TNotifyEvent& E) {
  if (!E) return;
  const TIESelectionBase b = SelectionBase;
  if (FBaseDepth > 0) SelectionBase = FSavedSelectionBase;
  E(this);
  SelectionBase = b;
}

void TImageryView::ClampToLayer(int& x, int& y) {
  // The current layer's rectangle on the screen as the present zoom and origin place it (a paint
  // may not have run since the last change).
  TIELayer* l = GetCurrentLayer();
  // A rotated layer keeps its stored ClientRect; only an unrotated one is recomputed from its
  // bitmap size.
  RECT r = l->ClientRect;
  if (l->RotateAngle == 0) {
    r.left = LayerToScreenX(l, 0);
    r.top = LayerToScreenY(l, 0);
    r.right = LayerToScreenX(l, l->Bitmap->Width()) - 1;
    r.bottom = LayerToScreenY(l, l->Bitmap->Height()) - 1;
  }
  // The upper limit is one pixel past the last one, so a drag can reach the far edge. The inner
  // max keeps the limits in order when the rectangle is empty, because std::clamp needs low not
  // above high.
  x = std::clamp(x, static_cast<int>(r.left), static_cast<int>(std::max(r.left, r.right + 1)));
  y = std::clamp(y, static_cast<int>(r.top), static_cast<int>(std::max(r.top, r.bottom + 1)));
}

// When the view origin moves by dx, the same image point appears dx further left on the screen, so
// remembered positions must follow. A scroll of 15 turns FPrevX 200 into 185. The press position
// is not touched here; AutoScroll shifts it itself.
void TImageryView::ShiftMouseCoords(int dx, int dy) {
  FPrevX -= dx;
  FPrevY -= dy;
  FPrevCX -= dx;
  FPrevCY -= dy;
  FCurX -= dx;
  FCurY -= dy;
}

// Scrolls for as long as the pointer is outside the drawn image area, and returns whether the view
// moved. The position is read from the system on each round, since no mouse message is handled
// inside this loop.
bool TImageryView::AutoScroll() {
  FAutoScrolling = true;
  bool scrolled = false;
  for (int guard = 0; guard < 10000; ++guard) {
    POINT p{};
    GetCursorPos(&p);
    if (HandleAllocated()) ::ScreenToClient(FHandle, &p);
    int dx = 0, dy = 0;
    if (p.x < FOffsetX) dx = p.x - FOffsetX;
    // The step equals the overshoot, so a pointer further out scrolls faster. With FOffsetX 0 and
    // DstW 400 the last column is 399, and a pointer at 415 gives dx 16.
    if (p.x > FOffsetX + FVisible.DstW - 1) dx = p.x - (FOffsetX + FVisible.DstW - 1);
    if (p.y < FOffsetY) dy = p.y - FOffsetY;
    if (p.y > FOffsetY + FVisible.DstH - 1) dy = p.y - (FOffsetY + FVisible.DstH - 1);
    if (dx == 0 && dy == 0) break;
    const int ox = FViewX, oy = FViewY;
    SetViewOrigin(FViewX + dx, FViewY + dy);
    // An origin that no longer changes means there is nothing left to scroll; without this test
    // the loop would spin up to its 10000 rounds while the pointer stays outside.
    if (ox == FViewX && oy == FViewY) break;
    scrolled = true;
    // The anchor of the drag moves with the image, so a selection begun before the scroll still
    // starts at the same image point.
    FDownX -= FViewX - ox;
    FDownY -= FViewY - oy;
    FDownCX -= FViewX - ox;
    FDownCY -= FViewY - oy;
    ShiftMouseCoords(FViewX - ox, FViewY - oy);
  }
  FAutoScrolling = false;
  return scrolled;
}

// While the timer runs, a new call only replaces the target and the next tick heads there.
// Otherwise the timer is started and a first step is taken at once.
void TImageryView::SmoothScrollTo(int x, int y) {
  FSmoothX = x;
  FSmoothY = y;
  if (FSmoothTimer == nullptr || !FSmoothTimer->Enabled()) {
    if (FSmoothTimer == nullptr) {
      FSmoothTimer = new TTimer(nullptr);
      FSmoothTimer->SetInterval(30);
      FSmoothTimer->OnTimer = [this](TObject*) { SmoothScrollStep(); };
    }
    // Enable before stepping: SmoothScrollStep may find nothing to do and switch the timer off,
    // and that must be the last word.
    FSmoothTimer->SetEnabled(true);
    SmoothScrollStep();
  }
}

void TImageryView::SmoothScrollStep() {
  const int ox = FViewX, oy = FViewY;
  // Each tick covers an eighth of the remaining distance, so the motion slows down near the
  // target. From 100 towards 180 the origin goes to 110, then 118.75 is rounded to 119. Once a
  // step rounds to nothing the movement ends, which can be up to four pixels short.
  SetViewOrigin(static_cast<int>(std::nearbyint(FViewX - (FViewX - FSmoothX) / 8.0)),
                static_cast<int>(std::nearbyint(FViewY - (FViewY - FSmoothY) / 8.0)));
  // The target is reached (or the user drags): the timer stops; it is kept for the next target
  // because it cannot be freed from inside its own tick.
  if ((ox == FViewX && oy == FViewY) || IEIsPrimaryButtonDown()) {
    if (FSmoothTimer != nullptr) FSmoothTimer->SetEnabled(false);
  }
}

void TImageryView::EndPolygon(bool Add) {
  while (!FSel.Points.empty() && FSel.Points.back().X == IESelBreak) FSel.Points.pop_back();
  // With Add false the old mask is emptied first, so the new outline replaces it; with Add true
  // the outline joins what is already selected.
  if (!Add) FMask->Clear();
  EndSelection();
  FUpdateReason = 3;
  Update();
  // The flags are reset before the event, so a handler finds the polygon already closed.
  FPolyOpen = false;
  FLasso = false;
  FireSelectionEvent(OnSelectionChange);
}

void TImageryView::DragRectangle(int x, int y, bool Shift, bool Alt) {
  int x1 = FDownCX, y1 = FDownCY, x2 = x, y2 = y;
  // An aspect ratio of 0 means a fixed size: the rectangle is centred on the pointer and the press
  // position is ignored. With a width of 100, FZoomDX 0.5 and x 200, w is 50 and the rectangle
  // runs from 175 to 224, both ends included.
  if (FAspectRatio == 0) {
    const int w = static_cast<int>(FixedSelectionWidth * FZoomDX), h = static_cast<int>(FixedSelectionHeight * FZoomDY);
    x1 = x - w / 2;
    y1 = y - h / 2;
    x2 = x + w / 2 - 1;
    y2 = y + h / 2 - 1;
  }
  int op = 0;
  if (Shift) {
    // Each move draws the rectangle anew, so points added since the press are cut off first. With
    // 5 points at the press, the list returns to those 5 before SelectRectEx runs; otherwise every
    // move would leave its own rectangle behind.
    if (static_cast<int>(FSel.Points.size()) != FDownPointCount && FDownPointCount > 0) {
      FSel.Points.resize(static_cast<size_t>(FDownPointCount));
      std::vector<TIEPoint> keep = FSel.Points;
      FSel.Clear();
      for (const TIEPoint& p : keep) FSel.Add(p.X, p.Y);
    }
    op = FSel.Points.empty() ? 0 : 1;
  }
  SelectRectEx(x1, y1, x2, y2, op, Alt, !FSelectionOptions.Contains(iesoSizeable));
  FireSelectionEvent(OnSelectionChanging);
}

void TImageryView::LayerCursor(int x, int y) {
  TIELayer* cur = GetCurrentLayer();
  if (FMouseInteract.Contains(miRotateLayers)) {
    // In rotate mode a press outside the layer turns it, so only there is one of four cursors
    // shown, chosen by the quadrant around the centre of grip 9.
    if (PointInLayer(x, y, FLayersCurrent)) {
      SetTempCursor(FIdleCursor);
    } else {
      const RECT c = LayerGripRect(cur, 9);
      const int cx = (c.left + c.right) / 2, cy = (c.top + c.bottom) / 2;
      SetTempCursor(x < cx ? (y < cy ? 1814 : 1811) : (y < cy ? 1812 : 1813));
    }
    return;
  }
  if (FMouseInteract.Contains(miResizeLayers) && !cur->Locked) {
    // Grips are tested before the layer body because they win on a press as well. The first match
    // counts, so low numbers win where grips overlap on a small layer.
    for (int g = 1; g <= 8; ++g) {
      const RECT r = LayerGripRect(cur, g);
      if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) {
        SetTempCursor(GripCursor(g));
        return;
      }
    }
  }
  const int l = FindLayerAt(x, y, true);
  if (FMouseInteract.Contains(miMoveLayers) && l >= 0 && !GetLayer(l)->Locked)
    SetTempCursor(1790);
  else
    SetTempCursor(FIdleCursor);
}

void TImageryView::ResizeLayerByGrip(int x, int y, bool KeepAspect) {
  TIELayer* L = GetCurrentLayer();
  const int w0 = L->GetWidth(), h0 = L->GetHeight();
  const RECT s = FLayerDownRect;
  int grip = FLayerGrip;
  if (KeepAspect && L->Bitmap->Width() > 0) {
    // The bitmap's own proportions are used, not the layer's current ones. One pointer coordinate
    // is replaced by a value derived from the other: for grip 2 with a 200 by 100 bitmap, q is
    // 0.5, and a pointer 40 right of the old right edge puts y 20 above the old top.
    const double q = double(L->Bitmap->Height()) / L->Bitmap->Width();
    switch (grip) {
      case 2: y = s.top + static_cast<int>(std::trunc(q * (s.right - x))); break;
      case 4:
      case 5:
        y = s.bottom + static_cast<int>(std::trunc(q * (s.left - x)));
        grip = 4;
        break;
      case 1:
      case 3:
      case 6:
        y = s.top + static_cast<int>(std::trunc(q * (x - s.left)));
        if (grip == 6) grip = 3;
        break;
      case 7:
      case 8:
        x = s.left + static_cast<int>(std::trunc((y - s.top) / q));
        grip = grip == 7 ? 1 : 3;
        break;
      default: break;
    }
    // A side grip becomes a corner grip, since both dimensions now change: 5 turns into 4, 6 and 8
    // into 3, 7 into 1. Storing it makes the following moves of this drag continue from that
    // corner.
    FLayerGrip = grip;
  }
  const int f = ScreenToBitmapX(x), g = ScreenToBitmapY(y);
  const int pf = ScreenToBitmapX(FPrevX), pg = ScreenToBitmapY(FPrevY);
  const int sl = ScreenToBitmapX(s.left), st = ScreenToBitmapY(s.top);
  int w = w0, h = h0;
  switch (grip) {
    case 1:
      // The right edge is Left plus the old width, so the new width is its distance to the
      // pointer. With Left 10, width 100 and the pointer at 30, the width is 80 and Left becomes
      // 30, leaving the edge at 110. Left follows only while the result exceeds 1.
      w = L->Left + w0 - f;
      h = L->Top + h0 - g;
      if (w > 1) L->Left = f;
      if (h > 1) L->Top = g;
      break;
    case 2:
      w = f - L->Left;
      h = L->Top + h0 - g;
      if (h > 1) L->Top = g;
      break;
    case 3:
      w = f - sl;
      h = g - st;
      break;
    case 4:
      w = L->Left + w0 - f;
      h = g - st;
      if (w > 1) L->Left = f;
      break;
    case 5:
      // Sides 5 and 8 work with the change since the previous move rather than with an absolute
      // edge, so they depend on FPrevX and FPrevY being updated after each move.
      w = w0 + pf - f;
      if (w > 1) L->Left += f - pf;
      break;
    case 6: w = f - sl; break;
    case 7:
      h = L->Top + h0 - g;
      if (h > 1) L->Top = g;
      break;
    case 8: h = h0 + g - pg; break;
    default: break;
  }
  // A layer never gets smaller than one pixel, even when the pointer crosses the opposite edge and
  // w or h turns negative.
  L->Width = std::max(w, 1);
  L->Height = std::max(h, 1);
}

// ---------------------------------------------------------------- mouse down, move, up

void TImageryView::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TIEView::MouseDown(Button, Shift, X, Y);
  if (CanFocus() && GetParentForm() != nullptr && GetParentForm()->Visible()) SetFocus();
  FSavedZoomFilter = FZoomFilter;
  // A right press during a left drag must not restart the gesture, or the anchor positions below
  // would be overwritten.
  if (Button == mbRight && FButtonDown && FDownButton == mbLeft) return;
  if (Button != mbLeft && !FMouseInteract.Contains(miZoom) &&
      !(Button == mbRight && FSelectionOptions.Contains(iesoRightButtonSelectLayers)))
    return;
  FButtonDown = true;
  FDownButton = Button;
  FLayerMoved = false;
  FSelChanged = false;
  // Repaints during the gesture run without the zoom filter; MouseUp puts back FSavedZoomFilter.
  if (!FMouseInteract.Contains(miScroll) && DelayZoomFilter) FZoomFilter = rfNone;
  SetSelectionBaseTemp();
  FDownX = X;
  FDownY = Y;
  int cx = X, cy = Y;
  // Two versions of the press position are kept: the raw one for scrolling, and one clamped to the
  // current layer for selections.
  ClampToLayer(cx, cy);
  FDownCX = cx;
  FDownCY = cy;
  FPrevX = FCurX = X;
  FPrevY = FCurY = Y;
  FPrevCX = cx;
  FPrevCY = cy;
  FDownViewX = FViewX;
  FDownViewY = FViewY;
  // Remembered so that DragRectangle can return to the points that existed before this drag.
  FDownPointCount = static_cast<int>(FSel.Points.size());
  const bool shift = Shift.Contains(ssShift), alt = Shift.Contains(ssAlt);
  TIELayer* cur = GetCurrentLayer();
  // Decides whether the press picks up the existing selection instead of starting a new one.
  // FMoving 0 marks a running move and -1 none. Shift rules a move out because it adds to the
  // selection, and an unfinished shape does so too.
  auto moveTest = [&]() {
    if (shift || FMask->IsEmpty() || FRectDrag || FPolyOpen || FEllipseDrag) return false;
    const int lx = ScreenToLayerX(cur, X), ly = ScreenToLayerY(cur, Y);
    if (FMask->IsPointInside(lx, ly) && FSelectionOptions.Contains(iesoMoveable)) {
      FMoving = 0;
      FMovingRect = IsRectangleSelection();
      return true;
    }
    return false;
  };
  if (Button == mbLeft) {
    if (FMouseInteract.Contains(miSelectPolygon) || FMouseInteract.Contains(miSelectLasso)) {
      LayersFixRotations(-1);
      FireSelectionEvent(OnBeforeSelectionChange);
      if (!moveTest()) {
        int px = X, py = Y;
        if (alt && !FSel.Points.empty() && FSel.Points.back().X != IESelBreak) {
          const TIEPoint& l = FSel.Points.back();
          // Selection points are stored relative to the image, so the last one is converted to
          // client coordinates before snapping. With X 300, FOffsetX 10 and FViewX 100 it lies at
          // 210. A break marker is no real point and must not be used as a reference.
          IESnapTo45Degrees(l.X + FOffsetX - FViewX, l.Y + FOffsetY - FViewY, px, py);
        }
        if (!FPolyOpen) {
          // Shift starts another outline in the same list, separated by a break marker; otherwise
          // the old selection goes first. Later clicks of an open polygon skip this and only add a
          // point.
          if (shift && !FSel.Points.empty())
            FSel.Add(IESelBreak, IESelBreak);
          else
            Deselect();
        }
        AddSelectionPoint(px, py);
        FPolyOpen = true;
        FLasso = FMouseInteract.Contains(miSelectLasso);
        FireSelectionEvent(OnSelectionChanging);
      }
    } else if (FMouseInteract.Contains(miSelect)) {
      LayersFixRotations(-1);
      FireSelectionEvent(OnBeforeSelectionChange);
      // Grips are tested before the inside of the selection, because a grip can lie over it and
      // must then resize rather than move.
      FGrip = GetSelectionGrip(X, Y, shift);
      if (FGrip == 0 && !moveTest()) {
        FRectDrag = true;
        if (FAspectRatio == 0) DragRectangle(cx, cy, shift, alt);
        FireSelectionEvent(OnSelectionChanging);
      } else if (FGrip != 0) {
        FGripStartBox = TIERect{FSel.Left, FSel.Top, FSel.Right, FSel.Bottom};
      }
    } else if (FMouseInteract.Contains(miSelectZoom)) {
      FRectDrag = true;
      FireSelectionEvent(OnSelectionChanging);
      // The zoom gesture only borrows the selection: MouseUp zooms to the dragged rectangle and
      // then pops what was pushed here.
      PushSelection();
    } else if (FMouseInteract.Contains(miSelectCircle)) {
      LayersFixRotations(-1);
      FireSelectionEvent(OnBeforeSelectionChange);
      if (!moveTest()) {
        FEllipseDrag = true;
        FSel.Shown = true;
        if (FAspectRatio == 0) {
          const int w = static_cast<int>(FixedSelectionWidth * FZoomDX), h = static_cast<int>(FixedSelectionHeight * FZoomDY);
          SelectEllipseClient(cx, cy, cx + w / 2, cy + h / 2, shift, alt);
        }
        FireSelectionEvent(OnSelectionChanging);
      }
    } else if (FMouseInteract.Contains(miSelectMagicWand)) {
      LayersFixRotations(-1);
      FireSelectionEvent(OnBeforeSelectionChange);
      // Only the move is prepared here. MouseUp runs the wand if FMoving is still negative.
      moveTest();
    }
  }
  if ((Button == mbLeft || (Button == mbRight && FSelectionOptions.Contains(iesoRightButtonSelectLayers))) &&
      HasLayerItem(FMouseInteract) && !HasSelectionItem(FMouseInteract) &&
      !FMouseInteract.Contains(miSelectZoom)) {
    FLayerGrip = 0;
    if (FMouseInteract.Contains(miResizeLayers)) {
      for (int g = 1; g <= 9; ++g) {
        const RECT r = LayerGripRect(cur, g);
        if (X >= r.left && X <= r.right && Y >= r.top && Y <= r.bottom) {
          FLayerGrip = g;
          break;
        }
      }
      // Number 9 is the rotation centre, not a resize grip, so it is left to the tests below.
      if (FLayerGrip == 9) FLayerGrip = 0;
    }
    if (FLayerGrip != 0) {
      LayersFixRotations(-1);
      FLayerDownRect = GetCurrentLayer()->ClientRect;
    } else if (FMouseInteract.Contains(miRotateLayers) && [&] {
                 const RECT r = LayerGripRect(cur, 9);
                 return X >= r.left && X <= r.right && Y >= r.top && Y <= r.bottom;
               }()) {
      FRotCenterLayer = FLayersCurrent;
    } else if (FMouseInteract.Contains(miRotateLayers) && !PointInLayer(X, Y, FLayersCurrent)) {
      FRotatingLayer = FLayersCurrent;
      // Rotation continues from the present angle. The sum is kept apart from the layer so that
      // snapping does not swallow small movements.
      FRotateAccum = cur->RotateAngle;
    } else {
      const int l = FindLayerAt(X, Y, true);
      if (l >= 0) {
        FMovingLayer = l;
        SetLayersCurrent(l);
        // The second argument tells the stages apart: 0 goes with picking a layer, 3, 4 and 5 are
        // sent while moving, resizing and rotating, and 1, 2 and 6 after these end. A locked layer
        // can still become current.
        DoLayerNotify(FLayersCurrent, 0);
        if (!GetCurrentLayer()->Locked) SetTempCursor(1790);
      }
    }
  }
  if (Button == mbLeft && FMouseInteract.Contains(miScroll) && IsScrollable()) SetTempCursor(1782);
  RestoreSelectionBase();
}

void TImageryView::MouseMove(TShiftState Shift, int X, int Y) {
  TIEView::MouseMove(Shift, X, Y);
  SetSelectionBaseTemp();
  int cx = X, cy = Y;
  ClampToLayer(cx, cy);
  const bool shift = Shift.Contains(ssShift), alt = Shift.Contains(ssAlt);
  TIELayer* cur = GetCurrentLayer();
  const bool captured = FButtonDown;
  if (captured) {
    if (FMouseInteract.Contains(miScroll) && FDownButton == mbLeft) {
      // Computed from the press position and the origin at that time, not from the last move, so
      // no error builds up over a long drag.
      SetViewOrigin(FDownViewX - (X - FDownX), FDownViewY - (Y - FDownY));
    } else if (FGrip != 0) {
      if (FSelectionOptions.Contains(iesoCanScroll)) AutoScroll();
      FGrip = DragSelectionGrip(FGrip, ScreenToLayerX(cur, X), ScreenToLayerY(cur, Y), alt || FAspectRatio > 0);
      FSelChanged = true;
      FireSelectionEvent(OnSelectionChanging);
    } else if (FMoving < 0) {
      if (FRectDrag) {
        DragRectangle(cx, cy, shift, alt);
        FSelChanged = true;
      } else if (FPolyOpen && FLasso) {
        if (FSelectionOptions.Contains(iesoCanScroll)) AutoScroll();
        AddSelectionPoint(X, Y);
        FireSelectionEvent(OnSelectionChanging);
      } else if (FEllipseDrag) {
        // The first point stays at the press and the second follows the pointer. With a fixed size
        // the pointer gives the first point, and the second lies half the size away.
        int x1 = FDownCX, y1 = FDownCY, x2 = cx, y2 = cy;
        if (FAspectRatio == 0) {
          x1 = cx;
          y1 = cy;
          x2 = cx + static_cast<int>(FixedSelectionWidth * FZoomDX) / 2;
          y2 = cy + static_cast<int>(FixedSelectionHeight * FZoomDY) / 2;
        }
        SelectEllipseClient(x1, y1, x2, y2, shift, alt);
        FSelChanged = true;
        FireSelectionEvent(OnSelectionChanging);
      } else if (FMovingLayer >= 0 && !cur->Locked) {
        AutoScroll();
        // Both positions are converted before subtracting, so the rounding of successive moves
        // cancels out instead of adding up. AutoScroll has already shifted FPrevX and FPrevY to
        // match the new origin.
        const int dx = ScreenToBitmapX(X) - ScreenToBitmapX(FPrevX), dy = ScreenToBitmapY(Y) - ScreenToBitmapY(FPrevY);
        cur->Left += dx;
        cur->Top += dy;
        if (dx != 0 || dy != 0) FLayerMoved = true;
        SetHint("X=" + std::to_string(cur->Left) + " Y=" + std::to_string(cur->Top), X, "X=000 Y=000", Y);
        LayersDropCacheIndex = FLayersCurrent;
        Update();
        DoLayerNotify(FLayersCurrent, 3);
      } else if (FRotCenterLayer >= 0) {
        const int bw = std::max(cur->Bitmap->Width(), 1), bh = std::max(cur->Bitmap->Height(), 1);
        // The centre is stored as a fraction of the bitmap, so it holds at any layer size. Column
        // 50 of a 200 wide bitmap gives 0.25, which the hint shows as 100 for a layer 400 wide.
        cur->RotateCenterX = double(ScreenToLayerX(cur, X)) / bw;
        cur->RotateCenterY = double(ScreenToLayerY(cur, Y)) / bh;
        SetHint("X=" + std::to_string(static_cast<int>(cur->GetWidth() * cur->RotateCenterX)) +
                    " Y=" + std::to_string(static_cast<int>(cur->GetHeight() * cur->RotateCenterY)),
                X, "X=000 Y=000", Y);
        LayersDropCacheIndex = FLayersCurrent;
        Update();
      } else if (FRotatingLayer >= 0 && !cur->Locked) {
        // Four bitmap pixels make one degree. The signs depend on the side of the centre: right of
        // it b is flipped, above it a is. Below and to the right, a move of 8 right and 4 up gives
        // a 2 and b 1, so 3 degrees.
        double a = (ScreenToBitmapX(X) - ScreenToBitmapX(FPrevX)) / 4.0;
        double b = (ScreenToBitmapY(Y) - ScreenToBitmapY(FPrevY)) / 4.0;
        const RECT c = LayerGripRect(cur, 9);
        const int rcx = (c.left + c.right) / 2, rcy = (c.top + c.bottom) / 2;
        if (rcx < X) b = -b;
        if (Y < rcy) a = -a;
        FRotateAccum += a + b;
        // With Shift the angle falls to a multiple of 45 towards zero: 100 gives 90 and -100 gives
        // -90. FRotateAccum keeps the exact sum, so releasing Shift returns to it.
        cur->SetRotate(shift ? std::trunc(FRotateAccum / 45) * 45 : FRotateAccum);
        char text[64];
        std::snprintf(text, sizeof text, "%g\xC2\xB0", cur->RotateAngle);
        SetHint(text, X, "0000\xC2\xB0", Y);
        LayersDropCacheIndex = FLayersCurrent;
        Update();
        DoLayerNotify(FLayersCurrent, 5);
      } else if (FLayerGrip != 0 && !cur->Locked) {
        AutoScroll();
        ResizeLayerByGrip(X, Y, alt);
        SetHint(std::to_string(cur->GetWidth()) + " x " + std::to_string(cur->GetHeight()), X, "0000 x 0000", Y);
        LayersDropCacheIndex = FLayersCurrent;
        Update();
        DoLayerNotify(FLayersCurrent, 4);
      }
    } else {
      if (FSelectionOptions.Contains(iesoCanScroll)) AutoScroll();
      // Clamped positions are used, so the selection stops following once the pointer has left the
      // layer.
      const int dx = ScreenToLayerX(cur, cx) - ScreenToLayerX(cur, FPrevCX);
      const int dy = ScreenToLayerY(cur, cy) - ScreenToLayerY(cur, FPrevCY);
      MoveSelectionBy(dx, dy);
      FSelChanged = true;
      FireSelectionEvent(OnSelectionChanging);
    }
  } else {
    if (!FPolyOpen || FLasso) {
      if (HasSelectionItem(FMouseInteract)) {
        const int g = GetSelectionGrip(X, Y, shift);
        // Also called with 0, so a handler can notice that the pointer has left the grips.
        if (OnMouseInResizingGrip) OnMouseInResizingGrip(this, g);
        if (g != 0) {
          SetTempCursor(GripCursor(g));
        } else {
          const int lx = ScreenToLayerX(cur, X), ly = ScreenToLayerY(cur, Y);
          if (!shift && FSelectionOptions.Contains(iesoMoveable) && !FMask->IsEmpty() && FMask->IsPointInside(lx, ly))
            SetTempCursor(1790);
          else if (shift && FIdleCursor == 1785)
            SetTempCursor(1791);
          else if (shift && FIdleCursor == 1793)
            SetTempCursor(1794);
          else
            SetTempCursor(FIdleCursor);
        }
      } else if (HasLayerItem(FMouseInteract)) {
        LayerCursor(X, Y);
      }
    } else {
      int px = X, py = Y;
      if (alt && !FSel.Points.empty() && FSel.Points.back().X != IESelBreak) {
        const TIEPoint& l = FSel.Points.back();
        IESnapTo45Degrees(l.X + FOffsetX - FViewX, l.Y + FOffsetY - FViewY, px, py);
      }
      // Between clicks no point is added; FCurX and FCurY hold the loose end of the open polygon.
      // Only these fields change, hence the explicit repaint.
      FCurX = px;
      FCurY = py;
      if (HandleAllocated()) Invalidate();
      FireSelectionEvent(OnSelectionChanging);
    }
  }
  if (FMouseInteract.Contains(miMovingScroll) && (X != FPrevX || Y != FPrevY) && !captured) {
    int maxX = 0, maxY = 0;
    GetMaxViewOrigin(maxX, maxY);
    const int w = std::max(GetExtentX(), 1), h = std::max(GetExtentY(), 1);
    // Maps the pointer across the view to the scroll range, going slightly past both ends so they
    // are reached before the border. With w 500 and maxX 1000, X 0 gives -21, the middle about 504
    // and X 499 gives 1026.
    const int tx = static_cast<int>(std::trunc((double(std::min(std::max(X, 0), w - 1)) / w - 0.02) * 1.05 * maxX));
    const int ty = static_cast<int>(std::trunc((double(std::min(std::max(Y, 0), h - 1)) / h - 0.02) * 1.05 * maxY));
    SmoothScrollTo(tx, ty);
  }
  if (FMask->IsPointInside(ScreenToLayerX(cur, X), ScreenToLayerY(cur, Y))) FireSelectionEvent(OnMouseInSel);
  // Stored last, because the branches above need the previous position to work out how far the
  // pointer moved.
  FPrevX = X;
  FPrevY = Y;
  FPrevCX = cx;
  FPrevCY = cy;
  RestoreSelectionBase();
}

void TImageryView::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TIEView::MouseUp(Button, Shift, X, Y);
  FHintText.clear();
  int cx = X, cy = Y;
  ClampToLayer(cx, cy);
  SetSelectionBaseTemp();
  const bool shift = Shift.Contains(ssShift);
  const bool moved = cx != FDownCX || cy != FDownCY;
  bool changed = FSelChanged;
  const bool wasDown = FButtonDown;
  FButtonDown = false;
  // A click zooms only if the release matches the clamped press position, so neither a drag nor a
  // click outside the current layer counts.
  if (wasDown && FMouseInteract.Contains(miZoom) && X == FDownCX && Y == FDownCY && !IsEmpty()) {
    static const double steps[8] = {2, 5, 10, 25, 33, 50, 75, 100};
    if (Button == mbLeft) {
      if (FMouseInteract.Contains(miScroll)) RestoreCursor();
      // Below 100 the next larger step is taken, from 100 on 100 is added: 33 goes to 50, 60 to
      // 75, 100 to 200.
      double z = FZoomX + 100;
      if (FZoomX < 100)
        for (double s : steps)
          if (s > FZoomX) {
            z = s;
            break;
          }
      if (OnZoomIn) OnZoomIn(this, z);
      if (z != FZoomX || z != FZoomY) ZoomAt(X, Y, false, z);
    } else if (Button == mbRight) {
      // The reverse: from 200 on 100 is subtracted, below that the next smaller step is taken. 250
      // goes to 150, 150 to 100, and 2 stays at 2 because no step is smaller.
      double z = 2;
      if (FZoomX >= 200) {
        z = FZoomX - 100;
      } else {
        for (int i = 7; i >= 0; --i)
          if (steps[i] < FZoomX) {
            z = steps[i];
            break;
          }
      }
      if (OnZoomOut) OnZoomOut(this, z);
      if (z != FZoomX || z != FZoomY) ZoomAt(X, Y, false, z);
    }
    FPolyOpen = false;
  } else if (Button == mbLeft && FMouseInteract.Contains(miScroll) && IsScrollable()) {
    SetViewOrigin(FDownViewX - (X - FDownX), FDownViewY - (Y - FDownY));
    RestoreCursor();
  }
  if (Button == mbLeft && wasDown) {
    if (FMouseInteract.Contains(miSelectZoom)) {
      // Zoom first: PopSelection brings back the earlier selection, and the dragged rectangle
      // would be gone.
      ZoomSelection(true, true);
      FRectDrag = false;
      PopSelection(true, 1);
    }
    if (FMouseInteract.Contains(miSelect)) {
      if (moved || FGrip != 0 || FMoving >= 0) {
        if (FRectDrag || FGrip != 0) {
          // Without Shift the new shape replaces the mask; with Shift the mask stays and
          // EndSelection adds to it.
          if (!shift) FMask->Clear();
          EndSelection();
        }
        FRectDrag = false;
        FGrip = 0;
        if (FMoving >= 0) {
          if (FMovingRect) FMask->Clear();
          EndSelection();
        }
        FMoving = -1;
        FMovingRect = false;
        if (FIsNavigator) {
          if (HandleAllocated()) Invalidate();
        } else {
          FUpdateReason = 3;
          Update();
        }
        changed = true;
      } else {
        Deselect();
        changed = true;
      }
    }
    if (FMouseInteract.Contains(miSelectCircle)) {
      // A plain click removes the selection, but not with a fixed size, where the press alone has
      // already placed an ellipse.
      if (!moved && FMoving < 0 && FAspectRatio != 0) {
        Deselect();
      } else {
        if (FEllipseDrag) {
          if (!shift) FMask->Clear();
          EndSelection();
        } else if (FMoving >= 0) {
          EndSelection();
        }
      }
      FEllipseDrag = false;
      FMoving = -1;
      FUpdateReason = 3;
      Update();
      changed = true;
    }
    // Releasing the button leaves the polygon open, since each click adds a point; here only a
    // move of the selection is finished.
    if (FMouseInteract.Contains(miSelectPolygon) && !FLasso) {
      if (FMoving >= 0) {
        EndSelection();
        FMoving = -1;
        changed = true;
      }
      FUpdateReason = 3;
      Update();
    }
    if (FMouseInteract.Contains(miSelectMagicWand)) {
      if (FMoving < 0) {
        SetTempCursor(crHourGlass);
        SelectMagicWand(X, Y, shift);
        RestoreCursor();
      } else {
        EndSelection();
        FMoving = -1;
      }
      changed = true;
      FUpdateReason = 3;
      Update();
    }
    if (FMouseInteract.Contains(miSelectLasso)) {
      if (!moved && FMoving < 0) {
        Deselect();
      } else if (FLasso) {
        if (!shift) FMask->Clear();
        EndSelection();
      } else if (FMoving >= 0) {
        EndSelection();
      }
      FPolyOpen = FLasso = false;
      FMoving = -1;
      changed = true;
      FUpdateReason = 3;
      Update();
    }
    // Always for the left button.
    if (FMovingRect) {
      // The miSelect branch has already reset FMovingRect, so this covers a rectangular selection
      // moved with one of the other tools.
      FMask->Clear();
      EndSelection();
    }
    if (FMovingLayer >= 0) {
      RestoreCursor();
      if (FLayerMoved) DoLayerNotify(FLayersCurrent, 1);
      if (HandleAllocated()) Invalidate();
    }
    if (FRotatingLayer >= 0) {
      if (moved) DoLayerNotify(FLayersCurrent, 6);
      if (HandleAllocated()) Invalidate();
    }
    if (FLayerGrip != 0) {
      if (moved) DoLayerNotify(FLayersCurrent, 2);
      Update();
    }
    FMovingLayer = FRotatingLayer = FRotCenterLayer = -1;
    FLayerGrip = 0;
    FRectDrag = FEllipseDrag = false;
    FGrip = 0;
    // An open polygon keeps its state across clicks, so FLasso is reset only when none is open.
    if (!FPolyOpen) FLasso = false;
    FMoving = -1;
    FMovingRect = false;
    // Fired after the gesture state is cleared, so a handler sees the view at rest.
    if (changed) FireSelectionEvent(OnSelectionChange);
  }
  if (Button == mbRight && FSelectionOptions.Contains(iesoRightButtonTerminatePolySelect) && FPolyOpen)
    EndPolygon(shift);
  FZoomFilter = FSavedZoomFilter;
  RestoreSelectionBase();
}

void TImageryView::KeyDown(WORD& Key, TShiftState Shift) {
  TIEView::KeyDown(Key, Shift);
  if (Shift.Contains(ssShift)) {
    // Shows the Shift cursor at once instead of waiting for the next mouse move; the pairs match
    // those in MouseMove.
    if (FIdleCursor == 1785) SetTempCursor(1791);
    if (FIdleCursor == 1793) SetTempCursor(1794);
  }
}

void TImageryView::KeyUp(WORD& Key, TShiftState Shift) {
  TIEView::KeyUp(Key, Shift);
  // Runs for any released key, but while Shift is still held the cursor stays.
  if (!Shift.Contains(ssShift)) RestoreCursor();
}
