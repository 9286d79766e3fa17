/*
 * Extends the base design surface with column lines, guides, a drop-down field list, the hand,
 * zoom, text and format tools, and drops from the data tree and the rulers. Mouse positions arrive
 * in surface pixels and are divided by Scale to get page units, in which objects and guides are
 * kept. A press picks Mode or the tool's state, moves work on that state, and MouseUp finishes the
 * tool's part before the base class ends the gesture. Handlers raise ModifiedInGesture when they
 * change something. Several mouse calls name the base class outright, which bypasses the tool
 * handling here.
 */
#include "report/designer/rptreportworkspace.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/gdi_user.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptdmp.h"
#include "report/core/rptres.h"
#include "report/core/rptutils.h"
#include "report/core/rptview.h"
#include "report/designer/rptdatatree.h"
#include "report/designer/rptdesigner.h"
#include "report/designer/rptdesignrulers.h"
#include "report/designer/rptnewnames.h"

ORV_CLASS_IMPL(TDesignerWorkspace, TrptDesignerWorkspace)

namespace {

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int RwRound(Extended V) { return static_cast<int>(std::llrint(static_cast<double>(V))); }
Extended RwRound8(Extended V) { return std::nearbyint(static_cast<double>(V) * 1e8) / 1e8; }
Extended RwAbs(Extended V) { return std::fabs(static_cast<double>(V)); }

// Snaps a value against a guide list: the first guide g with |v + step - g| < 6 makes the step
// g - v.
void RwSnap(TStringList* Guides, Extended V, Extended& Step) {
  if (!Guides) return;
  // With V = 100, Step = 3 and a guide at 105, the distance is 2, so Step becomes 5 and the edge
  // lands exactly on the guide. The first guide near enough wins, even when a later one is closer.
  for (int i = 0; i < Guides->Count(); ++i) {
    Extended g = rptTextToFloat(Guides->Strings(i));
    if (RwAbs(V + Step - g) < 6) {
      Step = g - V;
      return;
    }
  }
}

std::string RwFloatText(Extended V) { return FloatToStr(RwRound8(V)); }

// The report library's 16 x 16 button images, or none while the program carries no strip.
TImageList* RwButtonImages() {
  try {
    return rptGlobalResources()->ButtonImageList();
  } catch (const EResNotFound&) {
    return nullptr;
  }
}

// The data set of the data band a text object lies in, when it has fields; else null.
TrptDataSet* RwFieldsOfBand(TrptComponent* C) {
  // Only a direct child of a data band qualifies; an object nested deeper has another parent and
  // gives null.
  auto* band = C ? dynamic_cast<TrptDataBand*>(C->Parent()) : nullptr;
  if (!band || !band->DataSet()) return nullptr;
  return band->DataSet()->FieldsCount() > 0 ? band->DataSet() : nullptr;
}

}  // namespace

TDesignerWorkspace::TDesignerWorkspace(TComponent* AOwner) : TrptDesignerWorkspace(AOwner) {
  // Stays null when the owner is not the designer window; the methods below test for that and fall
  // back to the page or to fixed defaults.
  FDesigner = dynamic_cast<TrptDesignerForm*>(AOwner);
  FFieldList = new TListBox(this);
  FFieldList->SetParent(this);
  FFieldList->SetVisible(false);
  FFieldList->SetStyle(lbOwnerDrawFixed);
  FFieldList->SetItemHeight(16);
  FFieldList->OnClick = [this](TObject*) { FieldListClick(); };
  FFieldList->OnDrawItem = [this](TWinControl*, int Index, RECT Rect, TOwnerDrawState) {
    FieldListDrawItem(Index, Rect);
  };
}

TDesignerWorkspace::~TDesignerWorkspace() {
  FDropDownTarget = nullptr;
  FFieldList->OnClick = nullptr;
  FFieldList->OnDrawItem = nullptr;
}

// ---- What the designer window provides ----

bool TDesignerWorkspace::OnReportPage() const { return dynamic_cast<TrptReportPage*>(Page) != nullptr; }

TrptReport* TDesignerWorkspace::Report() const {
  if (FDesigner && FDesigner->Report) return FDesigner->Report;
  return Page ? Page->GetReport() : nullptr;
}

TrptDataTreeForm* TDesignerWorkspace::DataTree() const { return FDesigner ? FDesigner->DataTree : nullptr; }

bool TDesignerWorkspace::DropFieldsOn() const { return FDesigner && FDesigner->DropFields; }

Extended TDesignerWorkspace::DefaultObjectHeight() const {
  return FDesigner ? FDesigner->GetDefaultObjectSize().Y : 18.89765;
}

// ZoomRelease reads Scale again after this call to place the scroll bars, so the new scale must be
// in force on return.
void TDesignerWorkspace::SetDesignerScale(Extended Value) {
  if (FDesigner)
    FDesigner->SetScale(Value);
  else
    SetScale(Value);
}

TStringList* TDesignerWorkspace::HGuides() const {
  auto* p = dynamic_cast<TrptReportPage*>(Page);
  return p ? p->HGuides() : nullptr;
}

TStringList* TDesignerWorkspace::VGuides() const {
  auto* p = dynamic_cast<TrptReportPage*>(Page);
  return p ? p->VGuides() : nullptr;
}

// ---- Settings ----

void TDesignerWorkspace::SetShowGuides(bool Value) {
  ShowGuides = Value;
  Invalidate();
}

// Clamped before the narrowing cast: -1 would otherwise turn into 255 in the uint8_t.
void TDesignerWorkspace::SetToolMode(int Value) { ToolMode = static_cast<uint8_t>(std::clamp(Value, 0, 4)); }

// ---- Painting ----

void TDesignerWorkspace::DrawObjects() {
  TCanvas* C = PaintCanvas;
  if (!C) return;
  auto* rp = dynamic_cast<TrptReportPage*>(Page);
  if (rp && rp->Columns() > 1) {
    C->Pen()->SetMode(pmCopy);
    C->Pen()->SetStyle(psSolid);
    C->Pen()->SetWidth(1);
    C->Pen()->SetColor(TColor(0xC0C0C0));
    TStringList* pos = rp->ColumnPositions();
    for (int i = 0; i < rp->Columns() && i < pos->Count(); ++i) {
      // Column positions are multiplied by 3.77953 and guides are not, so the two lists hold
      // different units. At scale 1 a column position of 50 is drawn at 189.
      int x = RwRound(rptTextToFloat(pos->Strings(i)) * 3.77953 * Scale);
      // A column that starts at the left edge needs no dividing line.
      if (x == 0) continue;
      C->MoveTo(x, 0);
      C->LineTo(x, Height());
    }
  }
  if (ShowGuides && rp) {
    C->Pen()->SetMode(pmCopy);
    C->Pen()->SetStyle(psSolid);
    C->Pen()->SetWidth(1);
    C->Pen()->SetColor(TColor(0xFFCC00));  // #00CCFF
    for (int i = 0; i < rp->HGuides()->Count(); ++i) {
      int y = RwRound(rptTextToFloat(rp->HGuides()->Strings(i)) * Scale);
      C->MoveTo(0, y);
      C->LineTo(Width(), y);
    }
    for (int i = 0; i < rp->VGuides()->Count(); ++i) {
      int x = RwRound(rptTextToFloat(rp->VGuides()->Strings(i)) * Scale);
      C->MoveTo(x, 0);
      C->LineTo(x, Height());
    }
  }
  // The base call draws the objects over the column lines and guides. The drop-down button and the
  // ruler line come after it and so stay on top.
  TrptDesignerWorkspace::DrawObjects();
  if (TrptComponent* t = Target(); t && DropFieldsOn()) {
    int x = RwRound((t->Left() + t->Width()) * Scale) - 16;
    int y = RwRound(t->GetAbsTop() * Scale) + 2;
    RECT r{x, y, x + 16, y + 16};
    DrawFrameControl(C->Handle(), &r, DFC_BUTTON, DFCS_BUTTONPUSH);
    C->Pen()->SetColor(clBlack);
    C->Pen()->SetStyle(psSolid);
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(clBlack);
    C->Polygon({POINT{x + 4, y + 6}, POINT{x + 7, y + 9}, POINT{x + 10, y + 6}});
  }
  // The line a ruler drag shows where the new guide will go.
  if (FRulerLine >= 0 && FRulerSource && FRulerSource->Dragging()) {
    C->Pen()->SetMode(pmCopy);
    C->Pen()->SetStyle(psSolid);
    C->Pen()->SetColor(clBlack);
    if (FRulerLineVertical) {
      C->MoveTo(FRulerLine, 0);
      C->LineTo(FRulerLine, Height());
    } else {
      C->MoveTo(0, FRulerLine);
      C->LineTo(Width(), FRulerLine);
    }
  }
}

// ---- The drop-down field list ----

TrptComponent* TDesignerWorkspace::Target() {
  // The target may have gone with a reload, an undo or a deletion made elsewhere.
  if (FDropDownTarget && (!Objects || std::find(Objects->begin(), Objects->end(), FDropDownTarget) == Objects->end()))
    FDropDownTarget = nullptr;
  // The search above compares addresses only, so a target that has been freed is dropped without
  // being read. Callers should come through here and not use FDropDownTarget directly.
  return FDropDownTarget;
}

// X and Y are page units, as the object's bounds are, so callers divide mouse positions by Scale
// first.
bool TDesignerWorkspace::OnDropDownButton(Extended X, Extended Y) {
  TrptComponent* t = Target();
  if (!t) return false;
  Extended right = t->Left() + t->Width(), top = t->GetAbsTop();
  return right - 16 <= X && X <= right && top <= Y && Y <= top + 16;
}

void TDesignerWorkspace::OpenFieldList() {
  TrptComponent* t = Target();
  TrptDataSet* ds = RwFieldsOfBand(t);
  if (!ds) return;
  int top = RwRound(t->GetAbsTop() * Scale) + 18;
  int right = RwRound((t->Left() + t->Width()) * Scale);
  // The list is 140 pixels wide and lines up with the object's right edge. An object ending at 100
  // would put it at -40, so it is moved to span 0 to 140.
  int left = right - 140;
  if (left < 0) {
    left = 0;
    right = 140;
  }
  FFieldList->SetBounds(left, top, right - left, 162);
  TStringList fields;
  ds->GetFieldList(&fields);
  FFieldList->Items()->Assign(&fields);
  auto* view = dynamic_cast<TrptView*>(t);
  // Preselects the field already bound; a name that is not in the list gives -1, which selects
  // nothing.
  FFieldList->SetItemIndex(view ? fields.IndexOf(view->DataField) : -1);
  FFieldList->SetVisible(true);
  FFieldList->BringToFront();
}

void TDesignerWorkspace::FieldListClick() {
  auto* view = dynamic_cast<TrptView*>(Target());
  int i = FFieldList->ItemIndex();
  if (view && i >= 0 && i < FFieldList->Items()->Count()) {
    // The data set is assigned together with the field, so an object that was bound elsewhere now
    // reads from the band it lies in.
    view->SetDataSet(RwFieldsOfBand(view));
    view->DataField = FFieldList->Items()->Strings(i);
  }
  FFieldList->SetVisible(false);
  ModifiedInGesture = true;
  DoModify();
  Invalidate();
}

void TDesignerWorkspace::FieldListDrawItem(int Index, RECT Rect) {
  TCanvas* c = FFieldList->Canvas();
  c->FillRect(Rect);
  // Without images only the picture is missing; the text keeps its 20 pixel indent.
  if (TImageList* images = RwButtonImages()) images->Draw(c, Rect.left, Rect.top + 1, 54);
  c->TextOut(Rect.left + 20, Rect.top + 1, FFieldList->Items()->Strings(Index));
}

void TDesignerWorkspace::UpdateDropDownTarget(Extended X, Extended Y) {
  TrptComponent* found = nullptr;
  // Walks from the back of Objects, so where two texts overlap the later one is found. The last 4
  // units before the right edge do not count as a hit.
  for (auto it = Objects->rbegin(); it != Objects->rend(); ++it) {
    auto* m = dynamic_cast<TrptMemoView*>(*it);
    if (!m || !RwFieldsOfBand(m)) continue;
    Extended top = m->GetAbsTop();
    if (m->Left() <= X && X <= m->Left() + m->Width() - 4 && top <= Y && Y <= top + m->Height()) {
      found = m;
      break;
    }
  }
  // Repaints only when the target changes, since this runs on mouse moves.
  if (found != FDropDownTarget) {
    FDropDownTarget = found;
    Invalidate();
  }
}

// ---- Mouse ----

void TDesignerWorkspace::MouseMove(TShiftState Shift, int X, int Y) {
  TrptDesignerWorkspace::MouseMove(Shift, X, Y);
  if (Locked) return;
  Extended x = X / Scale, y = Y / Scale;
  switch (ToolMode) {
    case dtmHand:
      SetCursorTo(crHand);
      if (MousePressed) {
        if (auto* box = dynamic_cast<TScrollingWinControl*>(Parent())) {
          int hp = box->HorzPosition(), vp = box->VertPosition();
          // The content follows the hand: with the scroll position at 100, a pointer moving 10 to
          // the right sets it to 90.
          box->SetHorzPosition(hp - (X - FHandPoint.x));
          box->SetVertPosition(vp - (Y - FHandPoint.y));
          // Where the box scrolled, the surface moved under the mouse and the old point holds.
          if (box->HorzPosition() == hp) FHandPoint.x = X;
          if (box->VertPosition() == vp) FHandPoint.y = Y;
        }
      }
      break;
    case dtmZoom: SetCursorTo(crZoom); break;
    case dtmText: SetCursorTo(crIBeam); break;
    case dtmFormatCopy: SetCursorTo(crFormat); break;
    default: break;
  }

  // Looks for guides only while the pointer is free: no button down, nothing being inserted and
  // the field list closed. Mode is set while hovering, so that a press that follows can already
  // drag the guide.
  if (!MousePressed && !Inserting && (Mode == wsmNone || Mode == wsmMoveGuide) && !FFieldList->Visible()) {
    if (OnReportPage()) {
      TStringList* h = HGuides();
      for (int i = 0; i < h->Count(); ++i) {
        Extended v = rptTextToFloat(h->Strings(i));
        // A guide is caught within 5 page units on either side. Neither loop stops at a hit, so
        // the last match wins, and a vertical guide takes precedence over a horizontal one where
        // they cross.
        if (v - 5 < y && y < v + 5) {
          Mode = wsmMoveGuide;
          SetCursorTo(crVSplit);
          FGuideIndex = i;
          FGuideVertical = false;
        }
      }
      TStringList* vg = VGuides();
      for (int i = 0; i < vg->Count(); ++i) {
        Extended v = rptTextToFloat(vg->Strings(i));
        if (v - 5 < x && x < v + 5) {
          Mode = wsmMoveGuide;
          SetCursorTo(crHSplit);
          FGuideIndex = i;
          FGuideVertical = true;
        }
      }
    }
    if (Mode == wsmNone) UpdateDropDownTarget(x, y);
  }

  if (MousePressed && Mode == wsmMoveGuide && OnReportPage()) {
    TStringList* list = FGuideVertical ? VGuides() : HGuides();
    // GuideRelease sets the index to -1 and may delete the guide, so the index is checked against
    // the list on each move.
    if (FGuideIndex < 0 || FGuideIndex >= list->Count()) return;
    Extended step = FGuideVertical ? x - LastX : y - LastY;
    Extended grid = FGuideVertical ? GridX : GridY;
    if (GridAlign) {
      // Moves shorter than a grid step are held back. With a grid of 10 a step of 14 becomes 10,
      // and since LastX or LastY advances only by the applied 10, the other 4 count towards the
      // next move.
      if (RwAbs(step) < grid) return;
      step = RwRound(step / grid) * grid;
    }
    // Guides are stored as text, so the sum is rounded to 8 decimals to keep floating point noise
    // from building up over many moves.
    Extended v = RwRound8(rptTextToFloat(list->Strings(FGuideIndex)) + step);
    list->SetStrings(FGuideIndex, RwFloatText(v));
    if (FGuideVertical)
      LastX += step;
    else
      LastY += step;
    ModifiedInGesture = true;
    Invalidate();
  }
}

void TDesignerWorkspace::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Locked) return;
  if (FFieldList->Visible()) FFieldList->SetVisible(false);
  // The hand tool keeps the press to itself and does not call the base class, so nothing is
  // selected or moved. The capture keeps the moves coming when the pointer leaves the surface;
  // MouseUp releases it.
  if (ToolMode == dtmHand) {
    Mode = wsmNone;
    MousePressed = Button == mbLeft;
    FHandPoint = POINT{X, Y};
    if (MousePressed) SetMouseCapture(true);
    return;
  }
  // The press is not passed on, which leaves the selection alone: FormatCopyRelease takes its
  // first object as the sample.
  if (ToolMode == dtmFormatCopy) {
    Mode = wsmNone;
    return;
  }
  if (ToolMode == dtmZoom || ToolMode == dtmText) {
    Mode = wsmSelect;
    // The rubber band starts empty at the pointer and is kept in surface pixels, not page units;
    // the release methods divide by the scale.
    RubberBand = rptMakeFloatRect(X, Y, X, Y);
  }
  Extended x = X / Scale, y = Y / Scale;
  // Tested before the base press, which would otherwise treat a click on the button as a click on
  // the object. Mode and MousePressed are cleared so that no drag starts from it.
  if (!Inserting && DropFieldsOn() && OnDropDownButton(x, y)) {
    OpenFieldList();
    Mode = wsmNone;
    MousePressed = false;
    return;
  }
  // The right button acts on release only, through WndProc and ZoomRelease.
  if (ToolMode == dtmZoom && Button == mbRight) return;
  TrptDesignerWorkspace::MouseDown(Button, Shift, X, Y);
}

void TDesignerWorkspace::ZoomRelease(TMouseButton Button, int X, int Y) {
  Mode = wsmNone;
  TrptRect rb = RubberBand;
  // The band may have been dragged up or to the left, so its edges are put in order before widths
  // are taken.
  if (rb.Right < rb.Left) std::swap(rb.Left, rb.Right);
  if (rb.Bottom < rb.Top) std::swap(rb.Top, rb.Bottom);
  RubberBand = rb;
  auto* box = dynamic_cast<TScrollingWinControl*>(Parent());
  // The old scale is kept because the band and the click were measured with it, while the scroll
  // positions need the new one.
  Extended s0 = Scale;
  int cw = (box ? box->ClientWidth() : Width()) - 16, ch = (box ? box->ClientHeight() : Height()) - 16;
  auto* rp = dynamic_cast<TrptReportPage*>(Page);
  Extended ml = rp ? rp->LeftMargin * 3.77953 : 0, mt = rp ? rp->TopMargin * 3.77953 : 0;
  Extended bw = rb.Right - rb.Left, bh = rb.Bottom - rb.Top;
  if (bw > 5 && bh > 5 && cw > 0 && ch > 0) {
    // The side that fills more of the window decides, so the whole band fits. In a view of 800 by
    // 600 a band of 200 by 100 takes 0.25 and 0.17 of it; the width wins and the scale is
    // multiplied by 4, which shows the band as 800 by 400.
    Extended s = bw / cw >= bh / ch ? s0 * (cw / bw) : s0 * (ch / bh);
    SetDesignerScale(s);
    if (box) {
      // The band's corner goes back to page units with the old scale, gets the margin added and is
      // scaled anew, which brings it to the top left of the view.
      box->SetHorzPosition(RwRound((rb.Left / s0 + ml) * Scale));
      box->SetVertPosition(RwRound((rb.Top / s0 + mt) * Scale));
    }
  } else {
    Extended s = s0;
    // A click, or a band of 5 pixels or less on a side, zooms by a step. The left button goes from
    // 0.5 to 0.75 and from 1 to 2; the right goes from 3 to 2 and from 1 to 0.75. At 0.4 or below
    // the right button changes nothing.
    if (Button == mbLeft)
      s = s0 >= 1 ? s0 + 1 : s0 + 0.25;
    else if (Button == mbRight)
      s = s0 >= 2 ? s0 - 1 : (s0 > 0.4 ? s0 - 0.25 : s0);
    SetDesignerScale(s);
    if (box) {
      // Subtracting half the client size puts the clicked point in the middle of the view.
      box->SetHorzPosition(RwRound((X / s0 + ml) * Scale - cw / 2.0));
      box->SetVertPosition(RwRound((Y / s0 + mt) * Scale - ch / 2.0));
    }
  }
}

// The new object has a parent and a name but no bounds, and is not yet in Objects; the caller sees
// to both.
TrptComponent* TDesignerWorkspace::NewTextObject() {
  TClass cls = dynamic_cast<TrptDMPPage*>(Page) ? TrptDMPMemoView::StaticClass() : TrptMemoView::StaticClass();
  TrptComponent* obj = TrptComponent::DesignCreate(cls, Page, 0);
  obj->SetParent(Page);
  rptGiveNewName(obj);
  obj->IsDesigning = true;
  return obj;
}

// Returns true when a text object was found or created and its editor opened.
bool TDesignerWorkspace::TextRelease() {
  Mode = wsmNone;
  MousePressed = false;
  TrptRect rb = RubberBand;
  if (rb.Right < rb.Left) std::swap(rb.Left, rb.Right);
  if (rb.Bottom < rb.Top) std::swap(rb.Top, rb.Bottom);
  RubberBand = rb;
  // An edit still open is closed first, before the target is looked for and a new editor is shown.
  FinishInplaceEdit();
  TrptComponent* target = nullptr;
  if (rb.Right - rb.Left >= 5 && rb.Bottom - rb.Top >= 5) {
    if (GridAlign) {
      // The band's edges go to whole grid steps.
      Extended gx = GridX * Scale, gy = GridY * Scale;
      // Edges are in pixels, so the grid step is scaled too. With GridX = 4 at scale 2 the step is
      // 8 pixels: an edge at 21 goes to 24, which is 12 page units, or three whole steps.
      rb.Left = RwRound(rb.Left / gx) * gx;
      rb.Right = RwRound(rb.Right / gx) * gx;
      rb.Top = RwRound(rb.Top / gy) * gy;
      rb.Bottom = RwRound(rb.Bottom / gy) * gy;
    }
    InsertLeft = rb.Left / Scale;
    InsertTop = rb.Top / Scale;
    InsertWidth = (rb.Right - rb.Left) / Scale;
    InsertHeight = (rb.Bottom - rb.Top) / Scale;
    InsertClass = dynamic_cast<TrptDMPPage*>(Page) ? TrptDMPMemoView::StaticClass() : TrptMemoView::StaticClass();
    // OnInsert does the inserting and returns nothing, so the growth of Objects is what tells
    // whether an object was added.
    const size_t before = Objects->size();
    if (OnInsert) OnInsert(this);
    AdjustBands();
    // A refused insertion (no room for another object) leaves nothing to edit in place.
    if (Objects->size() > before && !SelectedObjects->empty() &&
        dynamic_cast<TrptCustomMemoView*>(SelectedObjects->front()))
      target = SelectedObjects->front();
  } else {
    // A click or a very small band picks an existing text object instead of creating one. The loop
    // runs to the end, so of several touched objects the last in the list is taken.
    TrptRect d = rptMakeFloatRect(rb.Left / Scale, rb.Top / Scale, rb.Right / Scale, rb.Bottom / Scale);
    for (TrptComponent* o : *Objects) {
      if (!dynamic_cast<TrptCustomMemoView*>(o)) continue;
      Extended l = o->GetAbsLeft(), t = o->GetAbsTop();
      if (l <= d.Right && d.Left <= l + o->Width() && t <= d.Bottom && d.Top <= t + o->Height()) target = o;
    }
  }
  if (!target) return false;
  SelectOnly(target);
  SelectionChanged();
  ShowInplaceEditor(target);
  return true;
}

void TDesignerWorkspace::FormatCopyRelease(int X, int Y) {
  auto& sel = *SelectedObjects;
  auto* sample = sel.empty() ? nullptr : dynamic_cast<TrptCustomMemoView*>(sel.front());
  if (!sample) return;
  // The click is tested as a square of one surface pixel converted to page units.
  Extended x0 = X / Scale, y0 = Y / Scale, x1 = (X + 1) / Scale, y1 = (Y + 1) / Scale;
  TrptMemoView* hit = nullptr;
  for (auto it = Objects->rbegin(); it != Objects->rend(); ++it) {
    auto* m = dynamic_cast<TrptMemoView*>(*it);
    // The sample itself and objects that must not be modified are passed over, so the search goes
    // on to an object behind them.
    if (!m || m == sample || m->Restrictions.Contains(rfDontModify)) continue;
    Extended l = m->GetAbsLeft(), t = m->GetAbsTop();
    if (l <= x1 && x0 <= l + m->Width() && t <= y1 && y0 <= t + m->Height()) {
      hit = m;
      break;
    }
  }
  if (!hit) return;
  // Only the look is transferred: colour, font, frame, brush style and alignment. Text, data
  // binding and bounds stay as they are.
  hit->Color = sample->Color;
  hit->SetFont(sample->Font());
  hit->SetFrame(sample->Frame());
  hit->BrushStyle = sample->BrushStyle;
  hit->HAlign = sample->HAlign;
  hit->VAlign = sample->VAlign;
  ModifiedInGesture = true;
}

void TDesignerWorkspace::GuideRelease() {
  TStringList* list = FGuideVertical ? VGuides() : HGuides();
  if (list && FGuideIndex >= 0 && FGuideIndex < list->Count()) {
    Extended v = rptTextToFloat(list->Strings(FGuideIndex));
    // The limit is in page units: a surface 1400 pixels wide at scale 2 is 700 units, so a
    // vertical guide past 697 is removed, as is one before 3.
    Extended limit = (FGuideVertical ? Width() : Height()) / Scale - 3;
    // A guide dragged off the page goes.
    if (v < 3 || v > limit) {
      list->Delete(FGuideIndex);
      ModifiedInGesture = true;
    }
  }
  FGuideIndex = -1;
  Invalidate();
}

void TDesignerWorkspace::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // Released before the Locked test, so a surface that was locked during a drag does not keep the
  // mouse.
  if (Button == mbLeft) SetMouseCapture(false);
  if (Locked) return;
  FMovingAfterPaste = false;
  if (ToolMode == dtmZoom) {
    ZoomRelease(Button, X, Y);
  } else if (ToolMode == dtmText && MousePressed && Button == mbLeft) {
    // The text tool has ended its own gesture and may just have opened an editor, so the base
    // release is skipped. The other branches fall through to it, and ModifiedInGesture is raised
    // by then.
    TextRelease();
    return;
  } else if (ToolMode == dtmFormatCopy && Button == mbLeft) {
    FormatCopyRelease(X, Y);
  } else if (Mode == wsmMoveGuide && Button == mbLeft) {
    GuideRelease();
  }
  TrptDesignerWorkspace::MouseUp(Button, Shift, X, Y);
}

void TDesignerWorkspace::WndProc(TMessage& Message) {
  // The zoom tool's right button zooms out; it opens no context menu.
  if (Message.Msg == WM_RBUTTONUP && ToolMode == dtmZoom && !Locked) {
    MouseUp(mbRight, KeysToShiftState(static_cast<WORD>(Message.WParam)), GET_X_LPARAM(Message.LParam),
            GET_Y_LPARAM(Message.LParam));
    // Windows' default handling of WM_RBUTTONUP sends WM_CONTEXTMENU, so the message must not be
    // passed on.
    return;
  }
  TrptDesignerWorkspace::WndProc(Message);
}

void TDesignerWorkspace::DblClick() {
  if (ToolMode == dtmSelect) TrptDesignerWorkspace::DblClick();
}

void TDesignerWorkspace::BeginMoveAfterPaste() {
  TrptRect b = GetSelectionBounds();
  // A left press is simulated in move mode, so the pasted objects follow the mouse with no button
  // held. The next MouseUp, whether from a click, Enter or Escape, ends the move and clears the
  // flag.
  Mode = wsmMove;
  MouseDown(mbLeft, TShiftState(), RwRound(b.Left / Scale) + 20, RwRound(b.Top / Scale) + 20);
  FMovingAfterPaste = true;
}

void TDesignerWorkspace::KeyDown(WORD& Key, TShiftState Shift) {
  if (Key == VK_RETURN && FMovingAfterPaste) {
    // Enter drops the pasted objects where they stand, so that a paste is finished by the
    // keyboard alone (the editor of a text object is not opened over it).
    MouseUp(mbLeft, TShiftState(), 0, 0);
    Key = 0;
    return;
  }
  if (Key == VK_ESCAPE && FMovingAfterPaste) {
    // Escape drops the pasted objects that follow the mouse.
    MouseUp(mbLeft, TShiftState(), 0, 0);
    // The key is handed on as Delete while the pasted objects are still the selection, so the base
    // class treats them as it would for a real Delete.
    Key = VK_DELETE;
  }
  TrptDesignerWorkspace::KeyDown(Key, Shift);
}

// ---- Guides ----

void TDesignerWorkspace::CheckGuides(Extended& DX, Extended& DY, bool& Skip) {
  (void)Skip;
  // DX and DY come in as the planned step and are changed in place. Each call starts from what the
  // one before it left, so a later hit overrides an earlier one. For an object from 100 to 150, DX
  // = 2 and guides at 105 and 150, the left edge makes DX 5, then the right edge (155, within 6 of
  // 150) makes it 0.
  if (!OnReportPage() || !ShowGuides) return;
  TStringList* h = HGuides();
  TStringList* v = VGuides();
  if (MousePressed && Mode == wsmSizeBand && SizedBand) {
    RwSnap(h, SizedBand->Top() + SizedBand->Height(), DY);
  } else if (!MousePressed && (Mode == wsmInsertObject || Mode == wsmInsertLine)) {
    // Before the press the whole outline moves with the pointer, so all four edges can snap. Once
    // the button is down only the starting corner is tested.
    RwSnap(v, InsertLeft, DX);
    RwSnap(v, InsertLeft + InsertWidth, DX);
    RwSnap(h, InsertTop, DY);
    RwSnap(h, InsertTop + InsertHeight, DY);
  } else if (MousePressed && (Mode == wsmInsertObject || Mode == wsmInsertLine)) {
    RwSnap(v, InsertLeft, DX);
    RwSnap(h, InsertTop, DY);
  } else if (MousePressed && Mode == wsmMove) {
    for (TrptComponent* c : *SelectedObjects) {
      if (c == Page) continue;
      RwSnap(v, c->Left(), DX);
      RwSnap(h, c->GetAbsTop(), DY);
      RwSnap(h, c->Top(), DY);
      RwSnap(v, c->Left() + c->Width(), DX);
      RwSnap(h, c->GetAbsTop() + c->Height(), DY);
    }
  } else if (MousePressed && Mode == wsmSize && !SelectedObjects->empty()) {
    TrptComponent* c = SelectedObjects->front();
    int hd = Handle_;
    // Only the edges a handle moves are tested. Handles 1 to 4 move two edges each (left and top,
    // right and bottom, right and top, left and bottom); 5 to 8 move one (right, left, top,
    // bottom).
    if (hd == 1 || hd == 4 || hd == 6) RwSnap(v, c->Left(), DX);
    if (hd == 1 || hd == 3 || hd == 7) RwSnap(h, c->GetAbsTop(), DY);
    if (hd == 2 || hd == 3 || hd == 5) RwSnap(v, c->Left() + c->Width(), DX);
    if (hd == 2 || hd == 4 || hd == 8) RwSnap(h, c->GetAbsTop() + c->Height(), DY);
  }
}

// ---- Deleting ----

void TDesignerWorkspace::DeleteObjects() {
  // Noted before the base call, because the selected objects may no longer exist after it. A
  // subreport that is protected from deletion does not count.
  bool subreport = false;
  for (TrptComponent* c : *SelectedObjects)
    if (dynamic_cast<TrptSubreport*>(c) && !c->Restrictions.Contains(rfDontDelete)) subreport = true;
  FDropDownTarget = nullptr;
  TrptDesignerWorkspace::DeleteObjects();
  if (subreport && FDesigner) {
    TrptReport* r = Report();
    // Falls back to the first page if the current one is no longer in the report.
    int index = 0;
    for (int i = 0; r && i < r->PageCount(); ++i)
      if (r->PageAt(i) == Page) index = i;
    FDesigner->RebuildPageTabs(index);
  }
}

// ---- Drag and drop ----

void TDesignerWorkspace::DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept) {
  (void)State;
  TrptDataTreeForm* tree = DataTree();
  auto* ruler = dynamic_cast<TrptRuler*>(Source);
  // A drag is taken on report pages only, and from the data tree only when it names a field.
  bool fromTree = tree && tree->IsTree(Source) && !tree->GetFieldName().empty();
  Accept = OnReportPage() && (fromTree || ruler);
  if (!Accept) return;
  if (ruler) {
    int x = X, y = Y;
    if (GridAlign) {
      Extended gx = GridX * Scale, gy = GridY * Scale;
      // Snaps in pixels for display only; DragDrop works out the guide's position again from the
      // drop point.
      x = RwRound(RwRound(X / gx) * gx);
      y = RwRound(RwRound(Y / gy) * gy);
    }
    FRulerSource = ruler;
    FRulerLineVertical = ruler->Vertical();
    FRulerLine = FRulerLineVertical ? x : y;
    Invalidate();
    TrptDesignerWorkspace::MouseMove(TShiftState(), x, y);
    return;
  }
  bool wanted = tree->InsFieldCB->Checked() || tree->InsCaptionCB->Checked() || !tree->IsDataField();
  // The insertion is set up on the first call that wants one; later calls find it running and only
  // move it.
  if (!(Inserting && InsertClass) && wanted) {
    std::string text = tree->GetFieldName();
    // Cuts off the first and last character, the brackets of a reference: "<Orders.Name>" gives
    // "Orders.Name". Text shorter than two characters gives an empty string.
    std::string inner = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string();
    TrptDataSet* ds = nullptr;
    std::string field;
    if (TrptReport* r = Report()) r->SplitFieldReference(inner, ds, field);
    int chars = 10;
    if (ds && !field.empty()) {
      try {
        chars = ds->GetDisplayWidth(field);
      } catch (const std::exception&) {
        chars = 10;
      }
    }
    // Allows 8 units a character and rounds to whole grid steps: 9 characters make 72, which a
    // GridX of 10 turns into 70. The width stays at 10 characters when no field is known or its
    // width cannot be read.
    SetInsertion(TrptMemoView::StaticClass(), 0, RwRound(8.0 * chars / GridX) * GridX, DefaultObjectHeight());
  }
  TrptDesignerWorkspace::MouseMove(TShiftState(), X - 8, Y - 8);
}

bool TDesignerWorkspace::DataTreeDrop(int X, int Y) {
  (void)X;
  (void)Y;
  TrptDataTreeForm* tree = DataTree();
  bool dataTab = tree->IsDataField();
  // The two check boxes matter only for a data field. Anything else is inserted as a single object
  // without a caption.
  if (!(tree->InsFieldCB->Checked() || tree->InsCaptionCB->Checked() || !dataTab)) return false;
  const bool insField = !dataTab || tree->InsFieldCB->Checked(), insCaption = dataTab && tree->InsCaptionCB->Checked();
  // Room is asked for field and caption together, before either is created, so a refusal cannot
  // leave half of the pair. The pending insertion is ended in that case too.
  if (FDesigner && !FDesigner->CheckObjectRoom(int(insField) + int(insCaption))) {
    SetInsertion(nullptr, 0, 0, 0);
    return false;
  }
  auto& sel = *SelectedObjects;
  sel.clear();
  std::string text = tree->GetFieldName();
  std::string inner = text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string();
  TrptDataSet* ds = nullptr;
  std::string field;
  if (TrptReport* r = Report()) r->SplitFieldReference(inner, ds, field);
  // Takes the bounds from the insertion rectangle that DragOver kept moving, then adds the object
  // to the page's list and to the selection, which was emptied above.
  auto place = [this](TrptComponent* Obj) {
    Obj->SetBounds(RwRound8(InsertLeft), RwRound8(InsertTop), RwRound8(InsertWidth), RwRound8(InsertHeight));
    Objects->push_back(Obj);
    SelectedObjects->push_back(Obj);
  };
  if (insField) {
    TrptComponent* obj = NewTextObject();
    if (auto* view = dynamic_cast<TrptView*>(obj)) {
      view->SetDataSet(ds);
      view->DataField = field;
    }
    if (!ds && field.empty()) {
      // What resolves to no data set or field is shown as an expression: "<Date>" loses its angle
      // brackets and becomes "[Date]", while text without them is wrapped whole.
      std::string shown = !text.empty() && text[0] == '<' ? inner : text;
      if (auto* memo = dynamic_cast<TrptCustomMemoView*>(obj)) memo->SetText("[" + shown + "]");
    }
    place(obj);
    // Moves the rectangle up by its own height for the caption: a field at 100 with a height of 20
    // puts the caption at 80, directly above it.
    InsertTop -= InsertHeight;
  }
  if (insCaption) {
    TrptComponent* caption = NewTextObject();
    if (auto* memo = dynamic_cast<TrptCustomMemoView*>(caption)) memo->SetText(field);
    place(caption);
  }
  SetInsertion(nullptr, 0, 0, 0);
  return true;
}

void TDesignerWorkspace::DragDrop(TObject* Source, int X, int Y) {
  auto* ruler = dynamic_cast<TrptRuler*>(Source);
  bool changed = true;
  // Cleared whatever the source, so the line of a ruler drag is not painted again after the drop.
  FRulerLine = -1;
  FRulerSource = nullptr;
  if (ruler && OnReportPage()) {
    Extended v = (ruler->Vertical() ? X : Y) / Scale;
    if (GridAlign) {
      Extended g = ruler->Vertical() ? GridX : GridY;
      v = RwRound(v / g) * g;
    }
    (ruler->Vertical() ? VGuides() : HGuides())->Add(RwFloatText(v));
  } else if (DataTree() && DataTree()->IsTree(Source)) {
    // A drop that adds nothing (refused, or nothing to insert) records no change.
    changed = DataTreeDrop(X, Y);
  }
  if (changed) ModifiedInGesture = true;
  // A drop brings no button release of its own, so the base release is called to end the gesture;
  // naming the base class keeps the active tool's release from running.
  TrptDesignerWorkspace::MouseUp(mbLeft, TShiftState(), X, Y);
  SelectionChanged();
}
