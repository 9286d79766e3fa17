// The design surface: painting, hit tests, mouse and key gestures, band stacking, in-place text
// editing, and the paper sheet behind it.
#include "report/designer/rptdesignworkspace.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "platform/vcl/forms.h"
#include "platform/rtl/strings.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/menus.h"
#include "platform/win/gdi_user.h"
#include "platform/win/winuser.h"
#include "report/core/rptbands.h"
#include "report/core/rptdmp.h"
#include "report/core/rptstyles.h"
#include "report/core/rptview.h"

namespace {

// Nearest whole number, halves to the even neighbour.
long long WsRound(Extended V) { return std::llrint(static_cast<double>(V)); }
// Halves go to the even neighbour here too: 2.5 gives 2 and 3.5 gives 4. Values beyond one
// thousand million either way are cut to that limit first, so the conversion to int cannot
// overflow when a coordinate or scale is extreme.
int WsRoundI(Extended V) {
  double d = static_cast<double>(V);
  if (d > 1e9) return 1000000000;
  if (d < -1e9) return -1000000000;
  return static_cast<int>(std::lrint(d));
}
// Rounded to 8 decimal places.
Extended WsRound8(Extended V) { return std::nearbyint(static_cast<double>(V) * 1e8) / 1e8; }

bool WsIsBand(TrptComponent* C) { return dynamic_cast<TrptBand*>(C) != nullptr; }
bool WsIsHBand(TrptComponent* C) {
  auto* b = dynamic_cast<TrptBand*>(C);
  return b && !b->Vertical;
}
bool WsIsVBand(TrptComponent* C) {
  auto* b = dynamic_cast<TrptBand*>(C);
  return b && b->Vertical;
}
bool WsIsReportComponent(TrptComponent* C) { return dynamic_cast<TrptReportComponent*>(C) != nullptr; }
bool WsIsLine(TrptComponent* C) { return dynamic_cast<TrptCustomLineView*>(C) != nullptr; }
bool WsIsDiagonal(TrptComponent* C) {
  auto* l = dynamic_cast<TrptCustomLineView*>(C);
  return l && l->Diagonal;
}
// Works on a class reference, because an insertion has to choose its mode and cursor before an
// object exists. A null class counts as no line.
bool WsIsLineClass(TClass C) { return C && C->InheritsFrom(TrptCustomLineView::StaticClass()); }
bool WsIsMemo(TrptComponent* C) { return dynamic_cast<TrptCustomMemoView*>(C) != nullptr; }
bool WsIsDialogThing(TrptComponent* C) {
  return dynamic_cast<TrptDialogControl*>(C) || dynamic_cast<TrptDialogComponent*>(C);
}
// Together with WsIsFooterKind this tells rptStackBands where the header group ends and the footer
// group begins, which is where it puts the wider gap.
bool WsIsHeaderKind(TrptComponent* C) {
  return dynamic_cast<TrptPageHeader*>(C) || dynamic_cast<TrptReportTitle*>(C) ||
         dynamic_cast<TrptColumnHeader*>(C);
}
bool WsIsFooterKind(TrptComponent* C) {
  return dynamic_cast<TrptPageFooter*>(C) || dynamic_cast<TrptReportSummary*>(C) ||
         dynamic_cast<TrptColumnFooter*>(C);
}

// Absolute box of an object, normalised.
TrptRect WsAbsBox(TrptComponent* C) {
  // Width and height can be negative, as for a diagonal line drawn up or to the left, so the edges
  // are swapped into order. Left 100 with width -30 gives the box 70 to 100. Comparisons such as
  // hit tests need this ordered form.
  Extended l = C->GetAbsLeft(), t = C->GetAbsTop();
  Extended r = l + C->Width(), b = t + C->Height();
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  return rptMakeFloatRect(l, t, r, b);
}

// Runs F with the object's restrictions lifted, then puts them back.
template <class F>
void WsUnrestricted(TrptComponent* C, F&& Fn) {
  // The setters are called with an empty restriction set, so layout code can place objects the
  // user has locked against moving or sizing. The saved set is written back afterwards, so a
  // change Fn itself made to Restrictions would be lost.
  TrptRestrictions saved = C->Restrictions;
  C->Restrictions = TrptRestrictions();
  Fn();
  C->Restrictions = saved;
}

// The handle points 1..8 of an object's box.
void WsHandlePoint(TrptComponent* C, int H, Extended& X, Extended& Y) {
  Extended l = C->GetAbsLeft(), t = C->GetAbsTop(), w = C->Width(), h = C->Height();
  // The numbering is shared with WsHandleCursor, ResizeByHandle and the hover test in MouseMove: 1
  // top left, 2 bottom right, 3 top right, 4 bottom left, 5 right, 6 left, 7 top, 8 bottom. The
  // signed width and height are used, so handle 2 of a diagonal line is its end point even when
  // that lies left of or above its start.
  switch (H) {
    case 1: X = l; Y = t; break;
    case 2: X = l + w; Y = t + h; break;
    case 3: X = l + w; Y = t; break;
    case 4: X = l; Y = t + h; break;
    case 5: X = l + w; Y = t + h / 2; break;
    case 6: X = l; Y = t + h / 2; break;
    case 7: X = l + w / 2; Y = t; break;
    default: X = l + w / 2; Y = t + h; break;
  }
}

// The distances are page units, not pixels: a handle at 100 answers from 98 to 103, and at Scale 2
// that zone is twice as wide on the screen.
bool WsOnHandle(Extended HX, Extended HY, Extended X, Extended Y) {
  return HX - 2 <= X && X <= HX + 3 && HY - 2 <= Y && Y <= HY + 3;
}

// Numbers 9 and 10 are the two ends of a diagonal line, assigned in MouseMove instead of 1 and 2.
// Handle 0, meaning no handle, gets the default cursor.
TCursor WsHandleCursor(int H) {
  switch (H) {
    case 1: case 2: return crSizeNWSE;
    case 3: case 4: return crSizeNESW;
    case 5: case 6: return crSizeWE;
    case 7: case 8: return crSizeNS;
    case 9: case 10: return crCross;
    default: return crDefault;
  }
}

// The pencil cursor: a slanted pencil drawn in code, its point (the hot spot) at the bottom left.
HCURSOR WsMakePencilCursor() {
  TBitmap color;
  color.SetPixelFormat(pf24bit);
  color.SetSize(32, 32);
  TCanvas* c = color.Canvas();
  c->Brush()->SetColor(clBlack);
  c->FillRect(RECT{0, 0, 32, 32});
  TBitmap mask;
  mask.SetMonochrome(true);
  mask.SetSize(32, 32);
  TCanvas* m = mask.Canvas();
  // In a cursor mask a white pixel over a black colour pixel leaves the screen as it is, and a
  // black mask pixel shows the colour bitmap. So both bitmaps start out fully transparent, and a
  // stroke becomes visible when it is drawn black into the mask.
  m->Brush()->SetColor(clWhite);
  m->FillRect(RECT{0, 0, 32, 32});
  // Body from the point (1, 16) up to the top end (13, 4), three pixels wide.
  m->Pen()->SetColor(clBlack);
  c->Pen()->SetColor(clWhite);
  for (int k = -1; k <= 1; ++k) {
    m->MoveTo(2 + k + 1, 15 + k + 1);
    m->LineTo(14 + k + 1, 3 + k + 1);
  }
  // The mask is opened for five parallel strokes. The outer two are also drawn white in the colour
  // bitmap; the inner three need no colour stroke, since that bitmap was filled black. The white
  // rim keeps the pencil visible on dark ground.
  for (int k = -2; k <= 2; ++k) {
    c->Pen()->SetColor(k == -2 || k == 2 ? clWhite : clBlack);
    m->MoveTo(3 + k, 14 + k);
    m->LineTo(14 + k, 3 + k);
    if (k == -2 || k == 2) {
      c->MoveTo(3 + k, 14 + k);
      c->LineTo(14 + k, 3 + k);
    }
  }
  m->MoveTo(0, 17);
  m->LineTo(4, 13);
  // FALSE asks for a cursor instead of an icon, with the hot spot at x 0, y 16. CreateIconIndirect
  // makes its own copies of both bitmaps, so the local ones may be destroyed on return.
  ICONINFO ii{FALSE, 0, 16, mask.Handle(), color.Handle()};
  return CreateIconIndirect(&ii);
}

// A small band picture: a table of three rows.
std::unique_ptr<TBitmap> WsMakeBandBitmap() {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(12, 10);
  TCanvas* c = b->Canvas();
  c->Brush()->SetColor(clFuchsia);
  c->FillRect(RECT{0, 0, 12, 10});
  c->Brush()->SetColor(clWhite);
  c->Pen()->SetColor(TColor(0x404040));
  c->Rectangle(0, 0, 12, 10);
  c->MoveTo(1, 3); c->LineTo(11, 3);
  c->MoveTo(1, 6); c->LineTo(11, 6);
  c->MoveTo(5, 1); c->LineTo(5, 9);
  b->SetTransparentColor(clFuchsia);
  b->SetTransparent(true);
  return b;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TMarginsPanel

ORV_CLASS_IMPL(TMarginsPanel, TPanel)

TMarginsPanel::TMarginsPanel(TComponent* AOwner) : TPanel(AOwner) {
  SetBevelInner(bvNone);
  SetBevelOuter(bvNone);
  SetShowCaption(false);
  TPanel::SetColor(clWindow);
}

// The sheet and the workspace can be destroyed in either order. Whichever goes first clears the
// other's pointer to it, and the workspace tests FMarginsPanel before it uses it.
TMarginsPanel::~TMarginsPanel() {
  if (Workspace) Workspace->FMarginsPanel = nullptr;
}

void TMarginsPanel::Paint() {
  TCanvas* c = Canvas();
  int w = Width(), h = Height();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(TControl::Color());
  c->Pen()->SetColor(TColor(0x505050));
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(1);
  c->Rectangle(0, 0, w, h);
  c->MoveTo(1, h - 1);
  c->LineTo(w - 1, h - 1);
  c->LineTo(w - 1, 0);
  c->SetPixels(0, h - 1, TColor(0x808080));
  c->SetPixels(w - 1, 0, TColor(0x808080));
  // A sheet whose workspace is gone still paints its border; the margin frame needs the
  // workspace's scale and margins.
  if (!Workspace) return;
  Extended s = Workspace->Scale;
  // The dotted frame runs one pixel outside the printable area on each side. With a left margin of
  // 40 at Scale 1 it is drawn at 39, just beside the workspace that starts at 40, so the workspace
  // does not cover it.
  int l = WsRoundI(Workspace->MarginLeft * s) - 1, t = WsRoundI(Workspace->MarginTop * s) - 1;
  int r = w - WsRoundI(Workspace->MarginRight * s) + 1, b = h - WsRoundI(Workspace->MarginBottom * s) + 1;
  c->Pen()->SetStyle(psDot);
  c->Pen()->SetColor(TColor(0xC0C0C0));
  c->Brush()->SetStyle(bsClear);
  c->Polyline({POINT{l, t}, POINT{r, t}, POINT{r, b}, POINT{l, b}, POINT{l, t}});
  c->Pen()->SetStyle(psSolid);
  c->Brush()->SetStyle(bsSolid);
}

// The sheet and the workspace are children of the same parent, so adding the sheet's position and
// subtracting the workspace's turns sheet coordinates into workspace ones. With the sheet at 10
// and the workspace at 50, a press at 20 arrives as -20. A selection rectangle can thus start in
// the margin.
void TMarginsPanel::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TPanel::MouseDown(Button, Shift, X, Y);
  if (Workspace) Workspace->MouseDown(Button, Shift, X - Workspace->Left() + Left(), Y - Workspace->Top() + Top());
}

void TMarginsPanel::MouseMove(TShiftState Shift, int X, int Y) {
  TPanel::MouseMove(Shift, X, Y);
  if (!Workspace) return;
  SetCursor(Workspace->Cursor());
  // Before the button is pressed, an insertion frame has no place in the margin, so it is parked
  // out of sight. Once a drag has begun, the moves are forwarded like others and the gesture
  // continues over the margin.
  if (Workspace->Inserting && !Workspace->MousePressed) {
    Workspace->ParkInsertion();
    return;
  }
  Workspace->MouseMove(Shift, X - Workspace->Left() + Left(), Y - Workspace->Top() + Top());
}

void TMarginsPanel::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TPanel::MouseUp(Button, Shift, X, Y);
  if (Workspace) Workspace->MouseUp(Button, Shift, X - Workspace->Left() + Left(), Y - Workspace->Top() + Top());
}

void TMarginsPanel::WndProc(TMessage& Message) {
  // Paint covers the whole panel itself, so the erase request is answered as done. Letting Windows
  // clear the background first would make the sheet flicker.
  if (Message.Msg == WM_ERASEBKGND) {
    Message.Result = 1;
    return;
  }
  TPanel::WndProc(Message);
}

// ---------------------------------------------------------------------------------------------
// TInplaceMemo

ORV_CLASS_IMPL(TInplaceMemo, TMemo)

TInplaceMemo::TInplaceMemo(TComponent* AOwner) : TMemo(AOwner) {
  SetVisible(false);
  SetWordWrap(false);
  // The change handler marks the text as edited and lets the workspace enlarge the editor. Loading
  // a text may raise it as well, which is why ShowInplaceEditor clears TextChanged after it has
  // set the text.
  OnChange = [this](TObject*) {
    TextChanged = true;
    if (Workspace) Workspace->InplaceMemoChanged();
  };
}

void TInplaceMemo::KeyDown(WORD& Key, TShiftState Shift) {
  // Escape closes the editor without storing the text. The key is zeroed before that, so it is not
  // handled a second time, for instance as a cancel key of the form.
  if (Key == VK_ESCAPE && Workspace) {
    Key = 0;
    Workspace->FinishInplaceEdit(true);
    return;
  }
  TMemo::KeyDown(Key, Shift);
}

// ---------------------------------------------------------------------------------------------
// TrptDesignerWorkspace

ORV_CLASS_IMPL(TrptDesignerWorkspace, TPanel)

TrptDesignerWorkspace::TrptDesignerWorkspace(TComponent* AOwner) : TPanel(AOwner) {
  // Both list pointers start on the surface's own lists, because methods here dereference them
  // without a test. They can be pointed at other lists later, so code must go through the pointers
  // and not through the own lists.
  Objects = &FOwnObjects;
  SelectedObjects = &FOwnSelected;
  SetBevelInner(bvNone);
  SetBevelOuter(bvNone);
  SetShowCaption(false);
  SetTabStop(true);
  // Cursors are registered in the screen object, which the whole process shares, so the pencil is
  // made once for the first surface. If it cannot be created, the cross cursor takes its number
  // and line insertion still has a visible cursor.
  static bool pencilMade = false;
  if (!pencilMade) {
    pencilMade = true;
    HCURSOR pencil = WsMakePencilCursor();
    Screen()->SetCursors(crPencil, pencil ? pencil : Screen()->Cursors(crCross));
  }
  // The sheet belongs to AOwner, not to this surface, so their lifetimes are separate and each
  // destructor has to break the link. The in-place editor belongs to the surface and goes with it.
  FMarginsPanel = new TMarginsPanel(AOwner);
  FMarginsPanel->Workspace = this;
  FInplaceMemo = new TInplaceMemo(this);
  FInplaceMemo->Workspace = this;
  FBandBitmap = WsMakeBandBitmap();
  TPanel::SetColor(clWhite);
}

TrptDesignerWorkspace::~TrptDesignerWorkspace() {
  // The flag and the cleared pointer keep SetParent from reaching for the sheet during teardown.
  // The editor is an owned component, freed after this body has run, so its pointer back is
  // cleared now and a late change event finds no workspace to call.
  FDestroying = true;
  if (FMarginsPanel) FMarginsPanel->Workspace = nullptr;
  FMarginsPanel = nullptr;
  if (FInplaceMemo) {
    FInplaceMemo->Workspace = nullptr;
    FInplaceMemo->Target = nullptr;
  }
}

void TrptDesignerWorkspace::SetParent(TWinControl* AParent) {
  // The sheet follows the surface into the same parent and is sent behind it. The mouse forwarding
  // in TMarginsPanel relies on the two being siblings, and painting relies on the sheet lying
  // below.
  TPanel::SetParent(AParent);
  if (!FDestroying && FMarginsPanel && FMarginsPanel->Workspace) {
    FMarginsPanel->SetParent(AParent);
    if (AParent) {
      FMarginsPanel->SendToBack();
    }
  }
}

// A lone page or report counts as nothing selected although the list holds it. Code that wants
// objects to move, size or delete tests this count; code that also accepts the page, such as
// EditObject, looks at the list's size.
int TrptDesignerWorkspace::SelectedCount() const {
  const auto& s = *SelectedObjects;
  if (s.size() == 1 && (s[0] == Page || dynamic_cast<TrptReport*>(s[0]))) return 0;
  return static_cast<int>(s.size());
}

bool TrptDesignerWorkspace::IsReportPage() const { return dynamic_cast<TrptReportPage*>(Page) != nullptr; }

// Locking ends an insertion and drops the current mode. While locked, the mouse and key handlers
// return early and PaintTo draws just the background and the grid, so the object lists are not
// touched. Unlock does not bring back the old mode.
void TrptDesignerWorkspace::Lock() {
  Locked = true;
  Inserting = false;
  Mode = wsmNone;
}

void TrptDesignerWorkspace::Unlock() { Locked = false; }

void TrptDesignerWorkspace::ShowPosition(const TrptRect& R) {
  if (OnShowPosition) OnShowPosition(R);
}

void TrptDesignerWorkspace::UpdateView() {
  Invalidate();
  if (SelectedCount() > 0)
    ShowPosition(GetSelectionBounds());
  else
    ShowPosition(rptMakeFloatRect(0, 0, 0, 0));
}

void TrptDesignerWorkspace::SetCursorTo(TCursor C) {
  if (Cursor() != C) SetCursor(C);
  if (FMarginsPanel && FMarginsPanel->Cursor() != C) FMarginsPanel->SetCursor(C);
}

// Moves the insertion preview outside the visible area. The parking place matters for snapping,
// since SnapStep moves the preview in whole grid steps from where it is. A place that is a
// multiple of the grid keeps later positions on the grid; with grid type 4, a line parked half a
// cell off runs through the middle of the cells.
void TrptDesignerWorkspace::ParkInsertion() {
  if (Mode == wsmInsertObject) {
    InsertLeft = -1000 * GridX;
    InsertTop = -1000 * GridY;
  } else if (Mode == wsmInsertLine) {
    if (GridType == 4) {
      InsertLeft = -GridX / 2;
      InsertTop = -GridY / 2;
    } else {
      InsertLeft = -GridX;
      InsertTop = -GridY;
    }
  }
  Invalidate();
}

void TrptDesignerWorkspace::SetInsertion(TClass AClass, int Flags, Extended AWidth, Extended AHeight) {
  // A null class ends the insertion and returns to plain selecting.
  if (!AClass) {
    Inserting = false;
    InsertClass = nullptr;
    Mode = wsmNone;
    SetCursorTo(crDefault);
    Invalidate();
    return;
  }
  InsertClass = AClass;
  InsertFlags = Flags;
  InsertWidth = AWidth;
  InsertHeight = AHeight;
  // The default size is kept apart because a drag overwrites InsertWidth and InsertHeight.
  // CompleteInsertion goes back to it when the drag was too short to mean a size.
  DefaultInsertWidth = AWidth;
  DefaultInsertHeight = AHeight;
  Inserting = true;
  if (WsIsLineClass(AClass)) {
    SetCursorTo(crPencil);
    Mode = wsmInsertLine;
  } else {
    SetCursorTo(crCross);
    Mode = wsmInsertObject;
  }
  // This comes last because the parking place depends on the Mode chosen just above.
  ParkInsertion();
}

void TrptDesignerWorkspace::SetScale(Extended Value) {
  Scale = Value;
  int pw = WsRoundI(PageWidth * Scale), ph = WsRoundI(PageHeight * Scale);
  if (!FMarginsPanel) return;
  // The sheet takes the scaled page size, and the workspace is laid over it inside the margins,
  // one page unit larger than the printable area. A page 800 wide with margins of 40 at Scale 1
  // gives a workspace 721 wide at 40, so the right border of a band 720 wide, drawn in column 720,
  // still fits.
  FMarginsPanel->SetBounds(FMarginsPanel->Left(), FMarginsPanel->Top(), pw, ph);
  SetBounds(FMarginsPanel->Left() + WsRoundI(MarginLeft * Scale), FMarginsPanel->Top() + WsRoundI(MarginTop * Scale),
            pw - WsRoundI((MarginLeft + MarginRight - 1) * Scale),
            ph - WsRoundI((MarginTop + MarginBottom - 1) * Scale));
  FMarginsPanel->Invalidate();
  Invalidate();
}

void TrptDesignerWorkspace::SetPageDimensions(int AWidth, int AHeight, const RECT& Margins) {
  PageWidth = AWidth;
  PageHeight = AHeight;
  MarginLeft = Margins.left;
  MarginTop = Margins.top;
  MarginRight = Margins.right;
  MarginBottom = Margins.bottom;
  // The sizes and margins have to be stored first, since SetScale computes both windows from them.
  // The bands are then stacked again for the new page.
  SetScale(Scale);
  AdjustBands();
}

void TrptDesignerWorkspace::SetOrigin(POINT P) {
  if (!FMarginsPanel) return;
  FMarginsPanel->SetBounds(P.x, P.y, FMarginsPanel->Width(), FMarginsPanel->Height());
  // Moving the sheet alone would leave the workspace behind; SetScale with the unchanged scale
  // places it over the sheet again.
  SetScale(Scale);
}

void TrptDesignerWorkspace::SetColor(TColor Value) {
  Color = Value;
  TPanel::SetColor(Value);
  if (FMarginsPanel) FMarginsPanel->SetColor(Value);
  Invalidate();
}

// Height in page units of the caption strip above a band, or its width beside a vertical band;
// zero when captions are hidden. For types 1 and 2 it is a whole number of the steps DrawGrid
// uses: 18.89765 is 5 times 3.77953, and 19.2 is 2 times 9.6, so the strip fits the drawn grid.
Extended rptBandHeaderFor(int GridType, bool Show) {
  if (!Show) return 0;
  switch (GridType) {
    case 1: return 18.89765;
    case 2: return 19.2;
    case 4: return 17;
    default: return 16;
  }
}

void TrptDesignerWorkspace::SetGridType(int Value) {
  GridType = Value;
  // BandHeader has to be current before AdjustBands runs, because stacking leaves this much room
  // above each band.
  BandHeader = rptBandHeaderFor(GridType, ShowBandCaptions);
  if (!SelectedObjects->empty()) MouseMove(TShiftState(), 0, 0);
  AdjustBands();
  Invalidate();
}

void TrptDesignerWorkspace::SetShowBandCaptions(bool Value) {
  ShowBandCaptions = Value;
  BandHeader = rptBandHeaderFor(GridType, ShowBandCaptions);
  AdjustBands();
  Invalidate();
}

void TrptDesignerWorkspace::SetShowGrid(bool Value) {
  ShowGrid = Value;
  Invalidate();
}

// The gesture code sets the flag at each step, and the listener hears of it here, when the button
// or key is released. A long drag thus counts as one change. The flag is cleared even when no
// handler is set.
void TrptDesignerWorkspace::DoModify() {
  if (ModifiedInGesture && OnModify) OnModify(this);
  ModifiedInGesture = false;
}

void TrptDesignerWorkspace::SelectionChanged() {
  auto& sel = *SelectedObjects;
  // An index is used because the list grows inside the loop and an iterator would become invalid.
  // Selecting one member brings in the rest of its group; the members added are visited later but
  // find nobody new to add. Group 0 means ungrouped. The listener is told after this, so it sees
  // the completed selection.
  for (size_t i = 0; i < sel.size(); ++i) {
    TrptComponent* s = sel[i];
    if (!WsIsReportComponent(s) || s->GroupIndex == 0) continue;
    for (TrptComponent* o : *Objects)
      if (WsIsReportComponent(o) && o->GroupIndex == s->GroupIndex &&
          std::find(sel.begin(), sel.end(), o) == sel.end())
        sel.push_back(o);
  }
  if (OnSelect) OnSelect(this);
  Invalidate();
}

// The result holds left, top, width and height, not right and bottom. For one object, left and top
// are relative to its parent; for several they are page positions. MouseDown adds the size to the
// position when it needs true edges for scaling.
TrptRect TrptDesignerWorkspace::GetSelectionBounds() {
  auto& sel = *SelectedObjects;
  if (SelectedCount() == 1) {
    TrptComponent* c = sel[0];
    return rptMakeFloatRect(c->Left(), c->Top(), c->Width(), c->Height());
  }
  if (SelectedCount() == 0) return rptMakeFloatRect(0, 0, 0, 0);
  Extended l = 1e300, t = 1e300, r = -1e300, b = -1e300;
  for (TrptComponent* c : sel) {
    Extended al = c->GetAbsLeft(), at = c->GetAbsTop();
    l = std::min(l, al);
    t = std::min(t, at);
    r = std::max(r, al + c->Width());
    b = std::max(b, at + c->Height());
  }
  return rptMakeFloatRect(l, t, r - l, b - t);
}

void TrptDesignerWorkspace::GroupSelection() {
  // The selection gives up its old numbers first, so a number it used may be taken again. The
  // search then finds the lowest one free on the surface: with groups 1 and 3 in use by others,
  // the new group is 2.
  for (TrptComponent* c : *SelectedObjects) c->GroupIndex = 0;
  int n = 1;
  for (;;) {
    bool used = false;
    for (TrptComponent* o : *Objects)
      if (o->GroupIndex == n) { used = true; break; }
    if (!used) break;
    ++n;
  }
  for (TrptComponent* c : *SelectedObjects) c->GroupIndex = n;
}

void TrptDesignerWorkspace::UngroupSelection() {
  for (TrptComponent* c : *SelectedObjects) c->GroupIndex = 0;
}

// Picks the object whose lower right handle scales a multiple selection: the one reaching furthest
// right and, among equals, furthest down. Objects whose right edge is at or left of 0 are passed
// over, so the result can be null, also for an empty selection.
TrptComponent* TrptDesignerWorkspace::GroupHandleObject() const {
  TrptComponent* best = nullptr;
  Extended br = 0, bb = 0;
  for (TrptComponent* c : *SelectedObjects) {
    Extended r = c->GetAbsLeft() + c->Width(), b = c->GetAbsTop() + c->Height();
    if (r <= 0) continue;
    if (!best || r > br || (r == br && b > bb)) {
      best = c;
      br = r;
      bb = b;
    }
  }
  return best;
}

// ---- Hit tests ----

bool TrptDesignerWorkspace::HitTest(TrptComponent* Obj, Extended X, Extended Y) const {
  Extended l = Obj->GetAbsLeft(), t = Obj->GetAbsTop(), w = Obj->Width(), h = Obj->Height();
  if (WsIsDiagonal(Obj) && w != 0 && h != 0) {
    TrptRect b = WsAbsBox(Obj);
    // The distance below is measured to an endless line, so the box, widened by 5, first rules out
    // points beyond the two ends.
    if (X < b.Left - 5 || X > b.Right + 5 || Y < b.Top - 5 || Y > b.Bottom + 5) return false;
    // The slope gives the vertical distance, and the cosine turns it into the perpendicular one.
    // For a line from 0,0 with width and height 100, the point 50,56 is 6 off vertically and about
    // 4.2 off in truth, which is a hit. A zero width, which would divide by zero, goes to the box
    // test instead.
    double k = static_cast<double>(h / w);
    double d = std::fabs((k * static_cast<double>(X - l) - static_cast<double>(Y - t)) * std::cos(std::atan(k)));
    return d < 5;
  }
  TrptRect b = WsAbsBox(Obj);
  Extended tl = 0, tr = 0, tt = 0, tb = 0;
  // A straight line has no thickness to click on, so it gets 4 page units on both sides across its
  // length.
  if (w == 0) {
    tl = tr = 4;
  } else if (h == 0) {
    tt = tb = 4;
  }
  // The caption lies outside the band's own box, above a horizontal band and left of a vertical
  // one. Widening the box by the strip makes a click on the caption select the band.
  if (WsIsHBand(Obj)) tt = BandHeader;
  if (WsIsVBand(Obj)) tl = BandHeader;
  return b.Left - tl <= X && X <= b.Right + tr && b.Top - tt <= Y && Y <= b.Bottom + tb;
}

// ---- Painting ----

void TrptDesignerWorkspace::DrawGrid(TCanvas* C, const RECT& Area) {
  int w = ClientWidth(), h = ClientHeight();
  if (GridType == 1 || GridType == 2) {
    Extended step = Scale * (GridType == 1 ? 3.77953 : 9.6);
    // With a step of zero the position would stay at 0 and the loop below would not end.
    if (step <= 0) return;
    TColor base = GridLCD ? TColor(0xE2E2E2) : TColor(0xE8E8E8);
    TColor light = GridLCD ? TColor(0xF2F2F2) : TColor(0xF8F8F8);
    int limit = std::max(w, h);
    C->Pen()->SetStyle(psSolid);
    C->Pen()->SetWidth(1);
    for (int n = 0;; ++n) {
      int p = WsRoundI(n * step);
      if (p > limit) break;
      bool major = n % 10 == 0;
      // Type 1 has a fine step, so it draws each fifth line, with each tenth in the stronger
      // colour. Type 2 draws each step.
      if (GridType == 1 && !major && n % 5 != 0) continue;
      C->Pen()->SetColor(major ? base : light);
      if (p >= Area.left && p < Area.right) {
        C->MoveTo(p, std::max<int>(0, Area.top));
        C->LineTo(p, std::min<int>(h, Area.bottom));
      }
      if (p >= Area.top && p < Area.bottom) {
        C->MoveTo(std::max<int>(0, Area.left), p);
        C->LineTo(std::min<int>(w, Area.right), p);
      }
    }
    return;
  }
  Extended sx = GridX * Scale, sy = GridY * Scale;
  // Dots two pixels apart or closer would merge into a grey area, so the grid is left out. This
  // also covers a step of zero, for which the loops below would not end.
  if (sx <= 2 || sy <= 2) return;
  TColor dot = GridType == 3 ? clBlack : TColor(0x808080);
  // One prepared pixel row (the background with the dots), copied at every vertical step.
  int x0 = std::max<int>(0, Area.left), x1 = std::min<int>(w, Area.right);
  if (x1 <= x0) return;
  TBitmap row;
  row.SetPixelFormat(pf24bit);
  row.SetSize(x1 - x0, 1);
  row.Canvas()->Brush()->SetColor(Color);
  row.Canvas()->FillRect(RECT{0, 0, x1 - x0, 1});
  // The dots are counted from the surface's origin and shifted by the left edge of the area, so a
  // partial repaint puts them exactly where the neighbouring, older part has them.
  for (int n = 0;; ++n) {
    int x = WsRoundI(n * sx);
    if (x >= x1) break;
    if (x >= x0) row.Canvas()->SetPixels(x - x0, 0, dot);
  }
  for (int n = 0;; ++n) {
    int y = WsRoundI(n * sy);
    if (y >= std::min<int>(h, Area.bottom)) break;
    if (y < Area.top) continue;
    C->CopyRect(RECT{x0, y, x1, y + 1}, row.Canvas(), RECT{0, 0, x1 - x0, 1});
  }
}

// The cast is unchecked: the caller must pass a TrptReportComponent, as DrawObjects does after
// testing each object.
void TrptDesignerWorkspace::DrawOneObject(TCanvas* C, TrptComponent* Obj) {
  auto* rc = static_cast<TrptReportComponent*>(Obj);
  Obj->IsDesigning = true;
  auto* band = dynamic_cast<TrptBand*>(Obj);
  // Horizontal bands are pinned to the left edge and vertical ones to the top at each painting,
  // whatever their restrictions. A drag that moved a band in the other direction is undone here.
  if (band && !band->Vertical) WsUnrestricted(band, [&] { band->SetLeft(0); });
  if (band && band->Vertical) WsUnrestricted(band, [&] { band->SetTop(0); });
  rc->Draw(C, Scale, Scale, 0, 0);
  if (band && !band->Vertical) {
    C->Pen()->SetColor(TColor(0x808080));
    C->Pen()->SetStyle(psSolid);
    C->Pen()->SetWidth(1);
    C->Brush()->SetStyle(bsClear);
    // The frame starts at the caption strip, which lies above the band's Top. The extra 1 on the
    // right and bottom is there because Rectangle leaves out those last edges.
    int y1 = WsRoundI((band->Top() - BandHeader) * Scale);
    int right = WsRoundI(band->Width() * Scale);
    C->Rectangle(0, y1, right + 1, WsRoundI((band->Top() + band->Height()) * Scale) + 1);
    auto* data = dynamic_cast<TrptDataBand*>(band);
    if (ShowBandCaptions) {
      C->Brush()->SetStyle(bsSolid);
      C->Brush()->SetColor(data ? TColor(0xEEBA00) : clBtnFace);
      C->FillRect(RECT{1, y1 + 1, right, WsRoundI(band->Top() * Scale)});
      C->Brush()->SetStyle(bsClear);
      C->Font()->SetName("Tahoma");
      C->Font()->SetSize(static_cast<int>(WsRound(8 * Scale)));
      C->Font()->SetColor(clBlack);
      C->Font()->SetStyle(TFontStyles{fsBold});
      std::string kind = band->GetBandName();
      C->TextOut(6, y1 + 2, kind);
      // The width is measured while the font is still bold, since the name continues right after
      // the bold text. Measured in the regular style it would come out too small and the name
      // would overlap.
      int kw = C->TextWidth(kind);
      C->Font()->SetStyle(TFontStyles());
      C->TextOut(6 + kw, y1 + 2, ": " + band->Name());
      std::string right_text;
      if (data) {
        TrptReport* rep = band->GetReport();
        if (data->DataSet() && rep)
          right_text = rep->DataSetUserName(data->DataSet());
        else if (data->RowCount() != 0)
          right_text = std::to_string(data->RowCount());
        int tw = C->TextWidth(right_text);
        // Picture and text are placed from the right edge. For a band 700 wide at Scale 1 and a
        // text 60 wide, the picture starts at 620 and the text at 637. At Scale 0.7 or less the
        // picture, whose size does not shrink with the scale, is left out.
        if (Scale > 0.7 && FBandBitmap)
          rptDrawMaskedBitmap(C, WsRoundI(band->Width() * Scale - tw - 20), WsRoundI(4 * Scale) + y1, FBandBitmap.get());
        C->TextOut(WsRoundI(band->Width() * Scale - tw - 3), y1 + 3, right_text);
      } else if (auto* g = dynamic_cast<TrptGroupHeader*>(band); g && !g->Condition.empty()) {
        int tw = C->TextWidth(g->Condition);
        C->TextOut(WsRoundI(band->Width() * Scale - tw - 3), y1 + 3, g->Condition);
      }
    }
    // A data band with several columns shows where each will print. Two columns of 340 with a gap
    // of 20 give dotted boxes from 0 to 340 and from 360 to 700.
    if (data && data->Columns > 1) {
      C->Pen()->SetColor(clBlack);
      C->Pen()->SetStyle(psDot);
      C->Brush()->SetStyle(bsClear);
      for (int i = 0; i < data->Columns; ++i) {
        Extended l = i * (data->ColumnWidth + data->ColumnGap);
        C->Rectangle(WsRoundI(l * Scale), WsRoundI(band->Top() * Scale), WsRoundI((l + data->ColumnWidth) * Scale),
                     WsRoundI((band->Top() + band->Height()) * Scale));
      }
      C->Pen()->SetStyle(psSolid);
    }
  } else if (band) {
    C->Pen()->SetColor(TColor(0x808080));
    C->Pen()->SetStyle(psSolid);
    C->Pen()->SetWidth(1);
    C->Brush()->SetStyle(bsClear);
    // The vertical band mirrors the horizontal one: its caption strip lies left of Left, and its
    // text is turned to run upwards.
    int x1 = WsRoundI((band->Left() - BandHeader) * Scale);
    C->Rectangle(x1, 0, WsRoundI((band->Left() + band->Width()) * Scale) + 1, WsRoundI(band->Height() * Scale));
    if (ShowBandCaptions) {
      C->Brush()->SetStyle(bsSolid);
      C->Brush()->SetColor(dynamic_cast<TrptDataBand*>(band) ? TColor(0xEEBA00) : clBtnFace);
      C->FillRect(RECT{x1 + 1, 1, WsRoundI(band->Left() * Scale), WsRoundI(band->Height() * Scale)});
      C->Brush()->SetStyle(bsClear);
      C->Font()->SetName("Tahoma");
      C->Font()->SetSize(static_cast<int>(WsRound(8 * Scale)));
      C->Font()->SetColor(clBlack);
      C->Font()->SetOrientation(900);
      C->Font()->SetStyle(TFontStyles());
      int nw = C->TextWidth(band->Name());
      // Turned text starts at its lower end, so the start lies the text's length below the top.
      // With a name 40 long and a caption 50 long, the name starts at 44 and the caption at 96.
      // Read from the bottom up, the band kind comes first and the name follows.
      C->TextOut(x1 + 2, nw + 4, band->Name());
      C->Font()->SetStyle(TFontStyles{fsBold});
      std::string cap = band->GetBandName() + ": ";
      int cw = C->TextWidth(cap);
      C->TextOut(x1 + 2, nw + 4 + cw + 2, cap);
      // The canvas font is shared with whatever is drawn next, which would otherwise come out
      // turned as well.
      C->Font()->SetOrientation(0);
      C->Font()->SetStyle(TFontStyles());
    }
  } else if (auto* v = dynamic_cast<TrptView*>(Obj); v && !WsIsLine(Obj) && !WsIsDialogThing(Obj) && ShowEdges) {
    TrptFrameTypes typ = v->Frame()->Typ;
    // An object without a complete frame would have no visible outline in the designer, so its
    // four corners are marked with short angles. With frame lines on four sides the marks would
    // add nothing.
    if (!(typ.Contains(ftLeft) && typ.Contains(ftRight) && typ.Contains(ftTop) && typ.Contains(ftBottom))) {
      int L = WsRoundI(v->GetAbsLeft() * Scale), T = WsRoundI(v->GetAbsTop() * Scale);
      int R = WsRoundI((v->GetAbsLeft() + v->Width()) * Scale), B = WsRoundI((v->GetAbsTop() + v->Height()) * Scale);
      int a3 = WsRoundI(3 * Scale), a4 = WsRoundI(4 * Scale);
      C->Pen()->SetColor(clBlack);
      C->Pen()->SetStyle(psSolid);
      C->Pen()->SetWidth(1);
      C->Polyline({POINT{L, T + a3}, POINT{L, T}, POINT{L + a4, T}});
      C->Polyline({POINT{L, B - a3}, POINT{L, B}, POINT{L + a4, B}});
      C->Polyline({POINT{R - a3, T}, POINT{R, T}, POINT{R, T + a4}});
      C->Polyline({POINT{R - a3, B}, POINT{R, B}, POINT{R, B - a4}});
    }
  }
  // The event mark: a small red flag when the object has event handlers.
  bool events = !rc->OnBeforePrint.empty() || !rc->OnAfterPrint.empty() || !rc->OnAfterData.empty() ||
                !rc->OnPreviewClick.empty();
  if (band && !band->OnAfterCalcHeight.empty()) events = true;
  if (events) {
    // For a horizontal band the flag moves up into the caption strip. Other objects carry it in
    // their top left corner.
    Extended d = band && !band->Vertical ? 2 - BandHeader : 0;
    Extended al = Obj->GetAbsLeft(), at = Obj->GetAbsTop();
    const int lens[4] = {7, 5, 3, 1};
    C->Pen()->SetColor(clRed);
    C->Pen()->SetStyle(psSolid);
    C->Pen()->SetWidth(1);
    // Four vertical strokes of 7, 5, 3 and 1, each starting one unit lower than the one before,
    // form a triangle that points right.
    for (int i = 0; i < 4; ++i) {
      Extended x = al + 2 + i, y = at + 1 + i + d;
      C->MoveTo(WsRoundI(x * Scale), WsRoundI(y * Scale));
      C->LineTo(WsRoundI(x * Scale), WsRoundI((y + lens[i]) * Scale));
    }
  }
}

void TrptDesignerWorkspace::DrawSelectionMarks(TCanvas* C) {
  int sc = SelectedCount();
  if (sc == 0) return;
  // The sizes are odd so that a mark is centred on its point: size 5 covers two pixels on either
  // side. They grow in three steps with the scale and not in proportion to it.
  int size = Scale < 0.7 ? 3 : (Scale <= 1.7 ? 5 : 7);
  TrptComponent* groupObj = sc > 1 ? GroupHandleObject() : nullptr;
  // Drawn in xor mode, a white mark inverts what lies below and shows on light and dark objects
  // alike. The mode has to go back to copy at the end, or later drawing would be inverted too.
  C->Pen()->SetMode(pmXor);
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetWidth(1);
  C->Brush()->SetStyle(bsSolid);
  auto mark = [&](Extended x, Extended y, TColor col) {
    int px = WsRoundI(x * Scale), py = WsRoundI(y * Scale);
    int lo = -(size / 2);
    C->Pen()->SetColor(col);
    C->Brush()->SetColor(col);
    C->Rectangle(px + lo, py + lo, px + lo + size, py + lo + size);
  };
  for (TrptComponent* c : *SelectedObjects) {
    bool line = WsIsLine(c);
    Extended x, y;
    WsHandlePoint(c, 1, x, y);
    mark(x, y, clWhite);
    // A line shows marks just at its two ends. The middle handles 5 to 8 appear for a single
    // object that is not a line, since several objects are scaled together through one corner,
    // which is marked in another colour.
    if (!line) {
      WsHandlePoint(c, 3, x, y);
      mark(x, y, clWhite);
      WsHandlePoint(c, 4, x, y);
      mark(x, y, clWhite);
    }
    WsHandlePoint(c, 2, x, y);
    mark(x, y, c == groupObj ? TColor(0x808000) : clWhite);
    if (sc == 1 && !line)
      for (int h = 5; h <= 8; ++h) {
        WsHandlePoint(c, h, x, y);
        mark(x, y, clWhite);
      }
  }
  C->Pen()->SetMode(pmCopy);
}

// The list is painted from front to back of the vector, so later objects cover earlier ones.
// AdjustBands keeps the bands first, and the hit test in MouseDown searches from the end to find
// what is seen on top. Selection marks are left out during a drag.
void TrptDesignerWorkspace::DrawObjects() {
  TCanvas* C = PaintCanvas;
  if (!C) return;
  if (IsReportPage()) Page->AlignChildren();
  for (TrptComponent* o : *Objects)
    if (WsIsReportComponent(o)) DrawOneObject(C, o);
  if (!MousePressed) DrawSelectionMarks(C);
}

void TrptDesignerWorkspace::DrawInsertionXor() {
  TCanvas* C = PaintCanvas;
  Extended l = InsertLeft, t = InsertTop, r = InsertLeft + InsertWidth, b = InsertTop + InsertHeight;
  // Dragging up or left makes the size negative. Local copies are put in order here, while the
  // fields stay signed for the rest of the gesture.
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  C->Pen()->SetMode(pmXor);
  C->Pen()->SetColor(TColor(0xC0C0C0));
  C->Pen()->SetStyle(psSolid);
  C->Brush()->SetStyle(bsClear);
  C->Rectangle(WsRoundI(l * Scale), WsRoundI(t * Scale), WsRoundI(r * Scale) + 1, WsRoundI(b * Scale) + 1);
  C->Pen()->SetMode(pmCopy);
  C->Brush()->SetStyle(bsSolid);
}

void TrptDesignerWorkspace::DrawLineCrossXor() {
  TCanvas* C = PaintCanvas;
  C->Pen()->SetMode(pmXor);
  C->Pen()->SetColor(TColor(0xC0C0C0));
  C->Pen()->SetStyle(psSolid);
  int sx = WsRoundI(InsertLeft * Scale), sy = WsRoundI(InsertTop * Scale);
  int ex = sx, ey = sy;
  if (MousePressed) {
    Extended w = InsertWidth, h = InsertHeight;
    // With InsertFlags zero the line will be straight, so the preview follows the longer of the
    // two extents, as CompleteInsertion will decide it. A drag of 30 across and -50 down shows a
    // vertical line. With other flags both extents count and the line is free.
    if (InsertFlags != 0) {
      ex = WsRoundI((InsertLeft + w) * Scale);
      ey = WsRoundI((InsertTop + h) * Scale);
    } else if (std::fabs(static_cast<double>(w)) > std::fabs(static_cast<double>(h))) {
      ex = WsRoundI((InsertLeft + w) * Scale);
    } else {
      ey = WsRoundI((InsertTop + h) * Scale);
    }
    C->MoveTo(sx, sy);
    C->LineTo(ex, ey);
  }
  // LineTo leaves out its end point, so the arms run from -4 to +4. Until the button is pressed
  // this cross is the whole preview; afterwards it marks the moving end.
  C->MoveTo(ex - 4, ey);
  C->LineTo(ex + 5, ey);
  C->MoveTo(ex, ey - 4);
  C->LineTo(ex, ey + 5);
  C->Pen()->SetMode(pmCopy);
}

void TrptDesignerWorkspace::DrawRubberBandXor() {
  TCanvas* C = PaintCanvas;
  C->Pen()->SetMode(pmXor);
  C->Pen()->SetColor(TColor(0xC0C0C0));
  C->Pen()->SetStyle(psDot);
  C->Brush()->SetStyle(bsClear);
  // The selection rectangle is kept in pixels, as MouseDown and MouseMove store it, so it is not
  // multiplied by Scale as the insertion frame is.
  C->Rectangle(WsRoundI(RubberBand.Left), WsRoundI(RubberBand.Top), WsRoundI(RubberBand.Right),
               WsRoundI(RubberBand.Bottom));
  C->Pen()->SetMode(pmCopy);
  C->Pen()->SetStyle(psSolid);
  C->Brush()->SetStyle(bsSolid);
}

void TrptDesignerWorkspace::PaintTo(TCanvas* ACanvas, const RECT& Clip) {
  TCanvas* C = ACanvas;
  // The drawing helpers take their canvas from this field, which is valid just for the length of
  // this call. They must not be used outside it.
  PaintCanvas = C;
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(Color);
  C->FillRect(Clip);
  if (ShowGrid) DrawGrid(C, Clip);
  if (!Locked) {
    if (auto* rp = dynamic_cast<TrptReportPage*>(Page))
      rp->Draw(C, Scale, Scale, -MarginLeft * Scale, -MarginTop * Scale);
    DrawObjects();
    // The gesture drawings: the insertion frame or line cross, and the rubber band.
    if (Inserting && Mode == wsmInsertObject) DrawInsertionXor();
    if (Inserting && Mode == wsmInsertLine) DrawLineCrossXor();
    if (MousePressed && Mode == wsmSelect) DrawRubberBandXor();
  }
  PaintCanvas = nullptr;
}

void TrptDesignerWorkspace::Paint() {
  TCanvas* dst = Canvas();
  RECT clip = dst->ClipRect();
  RECT client = ClientRect();
  IntersectRect(&clip, &clip, &client);
  int w = clip.right - clip.left, h = clip.bottom - clip.top;
  if (w <= 0 || h <= 0) return;
  TBitmap buffer;
  buffer.SetPixelFormat(pf24bit);
  buffer.SetSize(w, h);
  // The buffer is just as large as the part to repaint. Shifting its origin lets PaintTo work in
  // surface coordinates: with the part starting at 100,200, surface point 100,200 lands on buffer
  // pixel 0,0. The origin is put back before the copy, which reads the buffer from 0,0. Drawing
  // off screen keeps xor marks and the grid from flickering.
  SetViewportOrgEx(buffer.Canvas()->Handle(), -clip.left, -clip.top, nullptr);
  PaintTo(buffer.Canvas(), clip);
  SetViewportOrgEx(buffer.Canvas()->Handle(), 0, 0, nullptr);
  dst->CopyRect(clip, buffer.Canvas(), RECT{0, 0, w, h});
}

void TrptDesignerWorkspace::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_ERASEBKGND:
      Message.Result = 1;
      return;
    case WM_MOVE:
      TPanel::WndProc(Message);
      if (OnMove) OnMove(this);
      return;
    case WM_MOUSELEAVE:
    case CM_MOUSELEAVE:
      TPanel::WndProc(Message);
      // When the pointer leaves before the press, the preview would otherwise stay behind at the
      // last place. During a drag it remains, since the gesture continues outside.
      if (!MousePressed && Inserting) ParkInsertion();
      return;
    default:
      TPanel::WndProc(Message);
  }
}

// ---- Mouse ----

bool TrptDesignerWorkspace::SnapStep(Extended& DX, Extended& DY, TShiftState Shift) {
  // Alt reverses the grid setting for the moment it is held: it turns snapping off when GridAlign
  // is on, and on when it is off.
  bool snap = GridAlign != Shift.Contains(ssAlt);
  if (snap) {
    // False tells the caller to do nothing and leave its last position alone, so small movements
    // add up until they reach a step. With a grid of 4, a movement of 3 and 1 is refused, while 5
    // and 1 becomes 4 and 0. The caller advances by the snapped amount, so the remaining 1 counts
    // in the next move.
    if (std::fabs(static_cast<double>(DX)) < GridX && std::fabs(static_cast<double>(DY)) < GridY) return false;
    DX = static_cast<Extended>(WsRound(DX / GridX)) * GridX;
    DY = static_cast<Extended>(WsRound(DY / GridY)) * GridY;
  }
  bool skip = false;
  CheckGuides(DX, DY, skip);
  return !skip;
}

// This body changes neither the step nor the skip flag, so SnapStep goes on with the values the
// grid gave it.
void TrptDesignerWorkspace::CheckGuides(Extended&, Extended&, bool&) {}

void TrptDesignerWorkspace::SelectOnly(TrptComponent* Obj) {
  SelectedObjects->clear();
  SelectedObjects->push_back(Obj);
}

void TrptDesignerWorkspace::AutoScroll(int X, int Y) {
  auto* box = dynamic_cast<TScrollingWinControl*>(Parent());
  if (!box) return;
  int px = X + Left(), py = Y + Top();
  int hp = box->HorzPosition(), vp = box->VertPosition();
  // The pointer is turned into a position in the scrolled content, then the box scrolls just far
  // enough to include it. With a view 500 wide scrolled to 100, a pointer at content position 630
  // gives the new scroll position 130.
  px += hp;  // the workspace's own position already moved with the scroll
  py += vp;
  int cw = box->ClientWidth(), ch = box->ClientHeight();
  if (px > cw + hp) box->SetHorzPosition(hp + (px - cw - hp));
  else if (px < hp) box->SetHorzPosition(std::max(0, px));
  if (py > ch + vp) box->SetVertPosition(vp + (py - ch - vp));
  else if (py < vp) box->SetVertPosition(std::max(0, py));
}

void TrptDesignerWorkspace::FitBandToObjects(TrptComponent* Band) {
  Extended maxBottom = 0, minTop = 0;
  for (TrptComponent* c : Band->Objects) {
    // Views aligned to the bottom or filling the band take their place from the band's height.
    // Counting them would hold the band at its present size and keep it from being made smaller.
    if (c->IsView() && (c->GetAlign() == baBottom || c->GetAlign() == baClient)) continue;
    maxBottom = std::max(maxBottom, c->Top() + c->Height());
    minTop = std::min(minTop, c->Top());
  }
  // The band grows to hold its objects but is not shrunk here, so dragging its edge up stops at
  // the lowest object. Objects above the band's top push everything down: with tops down to -10
  // and bottoms down to 50 the band needs 60, and its objects move down by 10.
  if (Band->Height() < maxBottom - minTop) WsUnrestricted(Band, [&] { Band->SetHeight(maxBottom - minTop); });
  if (minTop < 0)
    for (TrptComponent* c : Band->Objects) c->SetTop(c->Top() - minTop);
}

void TrptDesignerWorkspace::ResizeByHandle(TrptComponent* Obj, Extended dx, Extended dy) {
  switch (Handle_) {
    // A handle on the left or top moves the position and takes the same amount from the size, so
    // the opposite edge stays where it is. Handles 9 and 10 do this for the ends of a diagonal
    // line.
    case 1: case 9:
      Obj->SetLeft(Obj->Left() + dx); Obj->SetWidth(Obj->Width() - dx);
      Obj->SetTop(Obj->Top() + dy); Obj->SetHeight(Obj->Height() - dy);
      break;
    case 2: case 10:
      Obj->SetWidth(Obj->Width() + dx); Obj->SetHeight(Obj->Height() + dy);
      break;
    case 3:
      Obj->SetTop(Obj->Top() + dy); Obj->SetWidth(Obj->Width() + dx); Obj->SetHeight(Obj->Height() - dy);
      break;
    case 4:
      Obj->SetLeft(Obj->Left() + dx); Obj->SetWidth(Obj->Width() - dx); Obj->SetHeight(Obj->Height() + dy);
      break;
    case 5: Obj->SetWidth(Obj->Width() + dx); break;
    case 6: Obj->SetLeft(Obj->Left() + dx); Obj->SetWidth(Obj->Width() - dx); break;
    case 7: Obj->SetTop(Obj->Top() + dy); Obj->SetHeight(Obj->Height() - dy); break;
    case 8: Obj->SetHeight(Obj->Height() + dy); break;
    default: break;
  }
  // Dragging an edge past the opposite one makes the size negative. The handle changes to its
  // mirror image and the box is put in order, so the drag continues smoothly. Left 100, width 20,
  // handle 5 moved by -30 gives width -10, which becomes left 90, width 10 and handle 6. A
  // diagonal line keeps its sign, since that is its direction.
  if (!WsIsDiagonal(Obj)) {
    bool nw = Obj->Width() < 0, nh = Obj->Height() < 0;
    if (nw && nh) {
      if (Handle_ == 1) Handle_ = 2; else if (Handle_ == 2) Handle_ = 1;
      else if (Handle_ == 3) Handle_ = 4; else if (Handle_ == 4) Handle_ = 3;
    } else if (nw) {
      if (Handle_ == 1) Handle_ = 3; else if (Handle_ == 3) Handle_ = 1;
      else if (Handle_ == 2) Handle_ = 4; else if (Handle_ == 4) Handle_ = 2;
      else if (Handle_ == 5) Handle_ = 6; else if (Handle_ == 6) Handle_ = 5;
    } else if (nh) {
      if (Handle_ == 1) Handle_ = 4; else if (Handle_ == 4) Handle_ = 1;
      else if (Handle_ == 2) Handle_ = 3; else if (Handle_ == 3) Handle_ = 2;
      else if (Handle_ == 7) Handle_ = 8; else if (Handle_ == 8) Handle_ = 7;
    }
    if (nw) {
      Extended w = -Obj->Width();
      Obj->SetWidth(w);
      Obj->SetLeft(Obj->Left() - w);
    }
    if (nh) {
      Extended h = -Obj->Height();
      Obj->SetHeight(h);
      Obj->SetTop(Obj->Top() - h);
    }
    SetCursorTo(WsHandleCursor(Handle_));
  }
  if (Obj->Left() < 0) Obj->SetLeft(0);
  if (WsIsBand(Obj)) {
    // Object tops are relative to the band. When the band's upper edge moves by dy, its objects
    // move by the opposite amount and so stay at their place on the page. Then the band is fitted
    // around them and the stack is rebuilt.
    if (Handle_ == 1 || Handle_ == 3 || Handle_ == 7)
      for (TrptComponent* c : Obj->Objects) c->SetTop(c->Top() - dy);
    FitBandToObjects(Obj);
    AdjustBands();
  }
}

void TrptDesignerWorkspace::MouseMove(TShiftState Shift, int X, int Y) {
  TPanel::MouseMove(Shift, X, Y);
  if (Locked) return;
  // Gestures are computed in page units, so grid steps and tolerances mean the same at any scale.
  // The exception is the selection rectangle, which stays in pixels.
  Extended x = X / Scale, y = Y / Scale;
  auto& sel = *SelectedObjects;
  int sc = SelectedCount();
  TrptRect feedback = sc > 0 ? GetSelectionBounds() : rptMakeFloatRect(x, y, 0, 0);

  // While no button is down, hovering decides what a press would start: it sets Mode, the handle
  // or the band border and the matching cursor. MouseDown acts on what was left here, and the
  // branches for a pressed button below carry it out.
  if (!MousePressed && !Inserting) {
    if (sc == 1) {
      TrptComponent* c = sel[0];
      Mode = wsmSize;
      Handle_ = 0;
      // The corners come first in the numbering, so on a small object, where the zones overlap, a
      // corner wins over the middle of an edge.
      for (int h = 1; h <= 8; ++h) {
        Extended hx, hy;
        WsHandlePoint(c, h, hx, hy);
        if (WsOnHandle(hx, hy, x, y)) {
          Handle_ = h;
          break;
        }
      }
      if (WsIsLine(c)) {
        int h = Handle_;
        if (WsIsDiagonal(c)) {
          Handle_ = h == 1 ? 9 : (h == 2 ? 10 : 0);
        } else {
          // A straight line may be stretched just along its length. On a vertical line the left
          // and right corners coincide, so a hit at the top becomes handle 7 and one at the bottom
          // 8; on a horizontal line the ends become 6 and 5. A diagonal line gets 9 or 10, which
          // move both coordinates.
          if (c->Width() == 0) {
            Handle_ = (h == 1 || h == 3) ? 7 : ((h == 2 || h == 4) ? 8 : 0);
            h = Handle_;
          }
          if (c->Height() == 0) {
            int g = c->Width() == 0 ? h : Handle_;
            Handle_ = (g == 1 || g == 4) ? 6 : ((g == 2 || g == 3) ? 5 : 0);
          }
        }
      }
      if (Handle_ == 0) Mode = wsmNone;
      SetCursorTo(WsHandleCursor(Handle_));
    } else if (sc == 0) {
      // A sizing or scaling mode left from an earlier selection does not outlive it.
      Mode = wsmNone;
      SetCursorTo(crDefault);
    } else {
      TrptComponent* g = GroupHandleObject();
      Extended hx = 0, hy = 0;
      if (g) WsHandlePoint(g, 2, hx, hy);
      if (g && WsOnHandle(hx, hy, x, y)) {
        Mode = wsmScale;
        SetCursorTo(crSizeNWSE);
      } else {
        Mode = wsmNone;
        SetCursorTo(crDefault);
      }
    }
    // Band borders are tried when no handle was hit, so the handles of a selected object keep
    // priority. The border answers within 2 page units, at the lower edge of a horizontal band and
    // the right edge of a vertical one, whether or not the band is selected.
    if (Mode != wsmSize && Mode != wsmScale) {
      Mode = wsmNone;
      SetCursorTo(crDefault);
      for (TrptComponent* o : *Objects) {
        if (WsIsVBand(o) && std::fabs(static_cast<double>(o->Left() + o->Width() - x)) <= 2) {
          SetCursorTo(crHSplit);
          Mode = wsmSizeBand;
          SizedBand = o;
          break;
        }
        if (WsIsHBand(o) && std::fabs(static_cast<double>(o->Top() + o->Height() - y)) <= 2) {
          SetCursorTo(crVSplit);
          Mode = wsmSizeBand;
          SizedBand = o;
          break;
        }
      }
    }
  }

  if (MousePressed && Mode == wsmSizeBand && SizedBand) {
    Extended dx = x - LastX, dy = y - LastY;
    if (!SnapStep(dx, dy, Shift)) return;
    ModifiedInGesture = true;
    TrptComponent* b = SizedBand;
    if (WsIsVBand(b))
      b->SetWidth(b->Width() + dx);
    else
      b->SetHeight(b->Height() + dy);
    FitBandToObjects(b);
    AdjustBands();
    // The last position advances by the step actually made, not to the pointer, so what snapping
    // cut off is carried into the next move. The move and size branches below do the same.
    LastX += dx;
    LastY += dy;
    Invalidate();
    feedback = rptMakeFloatRect(b->Left(), b->Top(), b->Width(), b->Height());
  }

  // With Alt held, a memo under the pointer takes precedence over the mode found above. The press
  // leaves this mode alone, and MouseUp opens the editor on MemoUnderMouse. Among overlapping
  // memos the first in the list is taken.
  if (!MousePressed && Shift.Contains(ssAlt)) {
    SetCursorTo(crDefault);
    Mode = wsmNone;
    MemoUnderMouse = nullptr;
    for (TrptComponent* o : *Objects) {
      if (!WsIsMemo(o)) continue;
      TrptRect b = WsAbsBox(o);
      Extended tx = o->Width() == 0 ? 4 : 0, ty = o->Height() == 0 ? 4 : 0;
      if (b.Left - tx <= x && x <= b.Right + tx && b.Top - ty <= y && y <= b.Bottom + ty) {
        MemoUnderMouse = o;
        SetCursorTo(crIBeam);
        Mode = wsmInplaceEdit;
        break;
      }
    }
  }

  if (!MousePressed && Mode == wsmInsertObject) {
    Extended dx = x - InsertLeft, dy = y - InsertTop;
    if (!SnapStep(dx, dy, Shift)) return;
    InsertLeft += dx;
    InsertTop += dy;
    Invalidate();
    feedback = rptMakeFloatRect(InsertLeft, InsertTop, InsertWidth, InsertHeight);
  }

  if (MousePressed && Mode == wsmInsertObject) {
    Extended dx = x - InsertLeft, dy = y - InsertTop;
    if (!SnapStep(dx, dy, Shift)) return;
    // The size is measured from the fixed corner each time and not added up, so it is a whole
    // number of grid steps while snapping is on. It is negative when the drag goes left or up.
    InsertWidth = dx;
    InsertHeight = dy;
    Invalidate();
    feedback = rptMakeFloatRect(InsertLeft, InsertTop, InsertWidth, InsertHeight);
  }

  if (MousePressed && Mode == wsmMove) {
    Extended dx = x - LastX, dy = y - LastY;
    if (!SnapStep(dx, dy, Shift)) return;
    // A vertical band takes the views of its column along. They are not its children, so at the
    // first step of the drag those lying wholly within its width join the selection.
    // ModifiedInGesture is still false at that point, which keeps this from being repeated once
    // the band has moved over others.
    if (!ModifiedInGesture && sc == 1 && WsIsVBand(sel[0])) {
      TrptComponent* vb = sel[0];
      for (TrptComponent* o : *Objects)
        if (o->IsView() && o->Left() >= vb->Left() - 0.0001 &&
            o->Left() + o->Width() <= vb->Left() + vb->Width() + 0.0001 &&
            std::find(sel.begin(), sel.end(), o) == sel.end())
          sel.push_back(o);
    }
    // A vertical band is pinned to the top, so it and what moves with it travel sideways.
    if (!sel.empty() && WsIsVBand(sel[0])) dy = 0;
    ModifiedInGesture = true;
    for (TrptComponent* c : sel) {
      if (c == Page) continue;
      c->SetLeft(c->Left() + dx);
      // The Top of an object is relative to its parent, so if the parent is selected too, the
      // object already goes down with it and would move twice. Left is still changed, because a
      // horizontal band is put back to 0 at painting and does not carry its objects sideways.
      bool parentSelected = std::find(sel.begin(), sel.end(), c->Parent()) != sel.end();
      if (!parentSelected) c->SetTop(c->Top() + dy);
    }
    LastX += dx;
    LastY += dy;
    Invalidate();
    feedback = GetSelectionBounds();
  }

  if (MousePressed && Mode == wsmSize && sc == 1) {
    Extended dx = x - LastX, dy = y - LastY;
    if (!SnapStep(dx, dy, Shift)) return;
    ModifiedInGesture = true;
    TrptComponent* c = sel[0];
    ResizeByHandle(c, dx, dy);
    LastX += dx;
    LastY += dy;
    Invalidate();
    feedback = rptMakeFloatRect(c->Left(), c->Top(), c->Width(), c->Height());
  }

  if (MousePressed && Mode == wsmScale) {
    Extended dx = x - LastX, dy = y - LastY;
    if (!SnapStep(dx, dy, Shift)) return;
    ModifiedInGesture = true;
    // The frame may shrink to nothing but not turn over, so the factors below are not negative. A
    // step that would cross the opposite edge leaves the frame as it was.
    if (FScaleRect.Right + dx >= FScaleRect.Left && FScaleRect.Bottom + dy >= FScaleRect.Top) {
      FScaleRect.Right += dx;
      FScaleRect.Bottom += dy;
    }
    Extended w0 = FScaleRect0.Right - FScaleRect0.Left, h0 = FScaleRect0.Bottom - FScaleRect0.Top;
    Extended kx = w0 != 0 ? (FScaleRect.Right - FScaleRect.Left) / w0 : 1;
    Extended ky = h0 != 0 ? (FScaleRect.Bottom - FScaleRect.Top) / h0 : 1;
    // Objects are placed from the boxes saved at the press, so rounding does not build up from
    // step to step. With a selection from 100 to 300 widened by 50 the factor is 1.25, and an
    // object at 180 with width 40 goes to 200 with width 50.
    for (size_t i = 0; i < sel.size() && i < FScaleStart.size(); ++i) {
      TrptComponent* c = sel[i];
      const TrptRect& r = FScaleStart[i];  // left, top, width, height
      c->SetLeft((r.Left - FScaleRect0.Left) * kx + FScaleRect0.Left);
      Extended t = (r.Top - FScaleRect0.Top) * ky + FScaleRect0.Top;
      // The saved boxes are page positions, while the Top of an object on a band counts from the
      // band.
      if (c->Parent() && WsIsBand(c->Parent())) t -= c->Parent()->Top();
      c->SetTop(t);
      c->SetWidth(r.Right * kx);
      c->SetHeight(r.Bottom * ky);
    }
    LastX += dx;
    LastY += dy;
    Invalidate();
    feedback = rptMakeFloatRect(FScaleRect.Right - FScaleRect.Left, FScaleRect.Bottom - FScaleRect.Top, kx, ky);
  }

  if (MousePressed && Mode == wsmSelect) {
    RubberBand.Right = X;
    RubberBand.Bottom = Y;
    Invalidate();
  }

  if (!MousePressed && Mode == wsmInsertLine) {
    Extended dx = x - InsertLeft, dy = y - InsertTop;
    if (!SnapStep(dx, dy, Shift)) return;
    InsertLeft += dx;
    InsertTop += dy;
    Invalidate();
    feedback = rptMakeFloatRect(InsertLeft, InsertTop, 0, 0);
  }

  if (MousePressed && Mode == wsmInsertLine) {
    // The step is taken from the line's present end and added to its size, so the end moves in
    // grid steps from a start point that lies on the grid.
    Extended dx = x - (InsertLeft + InsertWidth), dy = y - (InsertTop + InsertHeight);
    if (!SnapStep(dx, dy, Shift)) return;
    InsertWidth += dx;
    InsertHeight += dy;
    Invalidate();
    feedback = rptMakeFloatRect(InsertLeft, InsertTop, InsertWidth, InsertHeight);
  }

  if (MousePressed && Cursor() != 50) AutoScroll(X, Y);

  // Hovering over the surface with objects selected leaves their position on display. During a
  // gesture, or with nothing selected, the values gathered above are shown.
  if (!(SelectedCount() > 0 && !MousePressed)) ShowPosition(feedback);
}

void TrptDesignerWorkspace::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TPanel::MouseDown(Button, Shift, X, Y);
  if (Locked) return;
  // DblClick sets this flag, and the press that belongs to the double click arrives after it.
  // Taking that press as a normal one would begin a move just after the object was edited.
  if (SkipNextPress) {
    SkipNextPress = false;
    return;
  }
  // An open editor stores its text before the selection can change.
  if (FInplaceMemo->Visible()) FinishInplaceEdit();
  // The old selection is compared at the end, so the listener is called when the press changed it
  // and not for a press on something already selected.
  std::vector<TrptComponent*> before = *SelectedObjects;
  TakeKeyboard();
  Extended x = X / Scale, y = Y / Scale;
  MousePressed = true;
  LastX = x;
  LastY = y;
  bool selecting = false;
  auto& sel = *SelectedObjects;
  auto startRubber = [&] {
    SelectOnly(Page);
    Mode = wsmSelect;
    RubberBand = rptMakeFloatRect(X, Y, X, Y);
  };
  if (Button == mbLeft) {
    // Ctrl starts the selection rectangle even over an object, which is the way to draw one on a
    // surface covered with bands. It changes Mode, so the object search below is passed over.
    if (Mode == wsmNone && Shift.Contains(ssCtrl)) {
      startRubber();
      selecting = true;
    }
    if (Mode == wsmNone) {
      selecting = true;
      TrptComponent* hit = nullptr;
      // Searching from the end of the list finds the object painted on top first.
      for (auto it = Objects->rbegin(); it != Objects->rend(); ++it)
        if (WsIsReportComponent(*it) && HitTest(*it, x, y)) {
          hit = *it;
          break;
        }
      if (hit) {
        if (sel.size() == 1 && sel[0] == Page) sel.clear();
        auto at = std::find(sel.begin(), sel.end(), hit);
        // Shift adds the object or takes it out. A plain press on an object that is already
        // selected keeps the whole selection, so several can be dragged by any one of them.
        if (Shift.Contains(ssShift)) {
          if (at != sel.end())
            sel.erase(at);
          else
            sel.push_back(hit);
        } else if (at == sel.end()) {
          SelectOnly(hit);
        }
        // The list is not left empty: taking out the last object selects the page, and there is
        // nothing to move.
        if (sel.empty()) {
          SelectOnly(Page);
          Mode = wsmNone;
        } else {
          Mode = wsmMove;
        }
      } else {
        startRubber();
      }
    }
    if (Mode == wsmScale) {
      TrptRect b = GetSelectionBounds();
      // GetSelectionBounds returns a size in its last two values; here they become real edges.
      // FScaleRect follows the drag, FScaleRect0 keeps the start, and FScaleStart holds the page
      // position and size of each object in the order of the selection.
      FScaleRect = rptMakeFloatRect(b.Left, b.Top, b.Left + b.Right, b.Top + b.Bottom);
      FScaleRect0 = FScaleRect;
      FScaleStart.clear();
      for (TrptComponent* c : sel)
        FScaleStart.push_back(rptMakeFloatRect(c->GetAbsLeft(), c->GetAbsTop(), c->Width(), c->Height()));
    }
    if (Mode == wsmInsertLine) {
      InsertWidth = 0;
      InsertHeight = 0;
    }
  }
  if (selecting) {
    if (before == sel)
      Invalidate();
    else
      SelectionChanged();
  } else {
    Invalidate();
  }
  if (Button == mbRight && PopupMenu()) {
    // The gesture is ended before the menu opens, since the menu may take the mouse and the
    // release might not come here. Otherwise later movements would count as a drag.
    Mode = wsmNone;
    MousePressed = false;
    Invalidate();
    POINT p{X, Y};
    ::ClientToScreen(Handle(), &p);
    PopupMenu()->Popup(p.x, p.y);
  }
  if (Button != mbLeft) MousePressed = false;
  // A drag goes on outside the surface (auto-scroll, guides dragged off the page) and its
  // release comes back here.
  if (MousePressed) SetMouseCapture(true);
}

void TrptDesignerWorkspace::CompleteInsertion() {
  Extended l = InsertLeft, t = InsertTop, r = InsertLeft + InsertWidth, b = InsertTop + InsertHeight;
  Extended w = InsertWidth, h = InsertHeight;
  bool lineClass = WsIsLineClass(InsertClass);
  bool freeLine = InsertClass && InsertClass->InheritsFrom(TrptLineView::StaticClass()) && InsertFlags != 0;
  if (lineClass && InsertFlags == 0) {
    // A straight line runs along its longer extent.
    if (w < 0) {
      r = InsertLeft - w;
      if (std::fabs(static_cast<double>(w)) > std::fabs(static_cast<double>(h))) {
        l = InsertLeft + w;
        r = InsertLeft;
      }
    }
    if (h < 0) {
      b = InsertTop - h;
      if (std::fabs(static_cast<double>(h)) > std::fabs(static_cast<double>(w))) {
        t = InsertTop + h;
        b = InsertTop;
      }
    }
    // The shorter extent is dropped. A drag from 100 with w -50 and h 10 has become 50 to 100
    // above, and the line is horizontal at the starting height. With w -10 and h 50 the line is
    // vertical at the starting x.
    if (std::fabs(static_cast<double>(w)) > std::fabs(static_cast<double>(h)))
      b = t;
    else
      r = l;
  } else if (!freeLine) {
    // A drag of less than 4 units means a click that slipped, so both sides take the default size,
    // also when just one was too short. Without any movement the preview's own size is still in
    // the fields and is used as it is.
    if ((w >= 0 && w < 4) || (h > 0 && h < 4)) {
      r = l + DefaultInsertWidth;
      b = t + DefaultInsertHeight;
    }
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
  }
  // A free line keeps the signs of its size, which give its direction; the others are stored as
  // ordered boxes. The fields are rounded to remove the noise of repeated floating point steps
  // before OnInsert is raised.
  if (freeLine) {
    InsertLeft = WsRound8(InsertLeft);
    InsertTop = WsRound8(InsertTop);
    InsertWidth = WsRound8(w);
    InsertHeight = WsRound8(h);
  } else {
    InsertLeft = WsRound8(l);
    InsertTop = WsRound8(t);
    InsertWidth = WsRound8(r - l);
    InsertHeight = WsRound8(b - t);
  }
  if (OnInsert) OnInsert(this);
}

void TrptDesignerWorkspace::RubberBandSelect() {
  TrptRect rb = RubberBand;
  if (rb.Right < rb.Left) std::swap(rb.Left, rb.Right);
  if (rb.Bottom < rb.Top) std::swap(rb.Top, rb.Bottom);
  // The rectangle is put in order first, as it may have been drawn from any corner, and then goes
  // from pixels to page units. Touching it is enough to be selected. Bands are left out, or a
  // rectangle around a few objects would take the band below them as well.
  TrptRect d = rptMakeFloatRect(rb.Left / Scale, rb.Top / Scale, rb.Right / Scale, rb.Bottom / Scale);
  auto& sel = *SelectedObjects;
  sel.clear();
  for (TrptComponent* o : *Objects) {
    if (!WsIsReportComponent(o) || WsIsBand(o)) continue;
    TrptRect b = WsAbsBox(o);
    if (b.Right < d.Left || b.Left > d.Right || b.Bottom < d.Top || b.Top > d.Bottom) continue;
    if (WsIsDiagonal(o) && o->Width() != 0 && o->Height() != 0) {
      // Taken only when the line passes between the corners of the rectangle.
      Extended l = o->GetAbsLeft(), t = o->GetAbsTop(), w = o->Width(), h = o->Height();
      auto side = [&](Extended px, Extended py) {
        // The sign tells on which side of the line a point lies. Equal signs for the four corners
        // mean the line passes the rectangle by. For a line from 0,0 to 100,100 and a rectangle
        // from 60,0 to 80,20 the values are 6000, 8000, 4000 and 6000, so it is not taken although
        // the boxes overlap.
        Extended v = (px - l) * h - (py - t) * w;
        return v > 0 ? 1 : (v < 0 ? -1 : 0);
      };
      int s1 = side(d.Left, d.Top), s2 = side(d.Right, d.Top), s3 = side(d.Left, d.Bottom), s4 = side(d.Right, d.Bottom);
      if (s1 == s2 && s2 == s3 && s3 == s4 && s1 != 0) continue;
    }
    sel.push_back(o);
  }
  if (sel.empty()) sel.push_back(Page);
}

void TrptDesignerWorkspace::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TPanel::MouseUp(Button, Shift, X, Y);
  // The capture is released before the test for a locked surface, so a surface locked in the
  // middle of a drag does not keep the mouse.
  if (Button == mbLeft) SetMouseCapture(false);
  if (Locked || Button != mbLeft) return;
  Extended x = X / Scale, y = Y / Scale;
  std::vector<TrptComponent*> before = *SelectedObjects;
  bool wasPressed = MousePressed;
  MousePressed = false;
  // The press must have been seen here as well; a release alone, as after a dropped press, inserts
  // nothing.
  if (Inserting && InsertClass && wasPressed && (Mode == wsmInsertObject || Mode == wsmInsertLine)) {
    CompleteInsertion();
  } else if (Mode == wsmSelect) {
    RubberBandSelect();
  } else if (Mode == wsmInplaceEdit && MemoUnderMouse) {
    SelectOnly(MemoUnderMouse);
    SelectionChanged();
    ShowInplaceEditor(MemoUnderMouse);
    Mode = wsmNone;
  } else if (Mode == wsmMove || Mode == wsmSize) {
    for (TrptComponent* c : *SelectedObjects) {
      if (c == Page) continue;
      // Many small steps leave differences in the last digits. Rounding at the end of the gesture
      // gives clean numbers to show and save.
      c->SetLeft(WsRound8(c->Left()));
      c->SetTop(WsRound8(c->Top()));
      c->SetWidth(WsRound8(c->Width()));
      c->SetHeight(WsRound8(c->Height()));
    }
  } else if (Mode == wsmSizeBand && SizedBand) {
    SizedBand->SetHeight(WsRound8(SizedBand->Height()));
  }
  // Objects dropped over another band change their parent here. This comes before the listeners
  // are called, so they see the final layout and not the one in the middle of the drag.
  AdjustBands();
  if (before == *SelectedObjects)
    Invalidate();
  else
    SelectionChanged();
  DoModify();
  Handle_ = 0;
  // As long as the insertion has not been ended, for instance by a handler calling SetInsertion
  // with a null class, the mode stays and another object can be placed. The preview is parked
  // until the pointer moves again.
  if (!(Inserting && InsertClass)) Mode = wsmNone;
  if (Inserting && InsertClass) ParkInsertion();
  if (SelectedCount() > 0)
    ShowPosition(GetSelectionBounds());
  else
    ShowPosition(rptMakeFloatRect(x, y, 0, 0));
}

void TrptDesignerWorkspace::DblClick() {
  TPanel::DblClick();
  if (Locked) return;
  EditObject();
  SkipNextPress = true;
}

void TrptDesignerWorkspace::EditObject() {
  // The list's size is tested and not SelectedCount, so the page alone can be edited too.
  if (SelectedObjects->size() == 1 && OnEdit) OnEdit(this);
}

// ---- Keys ----

void TrptDesignerWorkspace::KeyMoveSelection(int DX, int DY) {
  for (TrptComponent* c : *SelectedObjects) {
    if (c == Page) continue;
    // The object moves by one grid step from where it is and is not pulled onto the grid. The
    // change is reported at KeyUp, so a key held down counts as one modification.
    c->SetLeft(c->Left() + DX * GridX);
    c->SetTop(c->Top() + DY * GridY);
  }
  ModifiedInGesture = true;
  ShowPosition(GetSelectionBounds());
  Invalidate();
}

void TrptDesignerWorkspace::KeyResizeSelection(int DX, int DY) {
  for (TrptComponent* c : *SelectedObjects) {
    if (c == Page) continue;
    c->SetWidth(c->Width() + DX * GridX);
    // A step that would make the size negative is taken back: width 3 with a grid of 4 would
    // become -1 and stays 3. The height below is treated the same way.
    if (c->Width() < 0) c->SetWidth(c->Width() - DX * GridX);
    c->SetHeight(c->Height() + DY * GridY);
    if (c->Height() < 0) c->SetHeight(c->Height() - DY * GridY);
  }
  ModifiedInGesture = true;
  ShowPosition(GetSelectionBounds());
  Invalidate();
}

void TrptDesignerWorkspace::SelectNeighbour(int DX, int DY, bool MoveAgainst) {
  if (SelectedCount() != 1) return;
  TrptComponent* s = (*SelectedObjects)[0];
  const Extended big = 1e10;
  TrptRect sb = WsAbsBox(s);
  // The strip is the object's own row or column extended in the direction of the arrow; half is
  // the whole area on that side. Objects in the strip are preferred, and those elsewhere in the
  // half are considered just for selecting, not for moving against.
  TrptRect strip, half;
  if (DX > 0) {
    strip = rptMakeFloatRect(sb.Left, sb.Top, big, sb.Bottom);
    half = rptMakeFloatRect(sb.Left, 0, big, big);
  } else if (DX < 0) {
    strip = rptMakeFloatRect(-big, sb.Top, sb.Right, sb.Bottom);
    half = rptMakeFloatRect(0, 0, sb.Right, big);
  } else if (DY > 0) {
    strip = rptMakeFloatRect(sb.Left, sb.Top, sb.Right, big);
    half = rptMakeFloatRect(0, sb.Top, big, big);
  } else {
    strip = rptMakeFloatRect(sb.Left, -big, sb.Right, sb.Bottom);
    half = rptMakeFloatRect(0, 0, big, sb.Bottom);
  }
  auto intersects = [](const TrptRect& a, const TrptRect& b) {
    return a.Left <= b.Right && b.Left <= a.Right && a.Top <= b.Bottom && b.Top <= a.Bottom;
  };
  Extended bestScore = big;
  TrptComponent* best = nullptr;
  Extended span = ClientWidth() + ClientHeight();
  for (TrptComponent* c : *Objects) {
    if (c == s || !WsIsReportComponent(c) || WsIsBand(c)) continue;
    TrptRect cb = WsAbsBox(c);
    Extended dist, hgap, vgap;
    if (DX > 0) {
      dist = cb.Left - sb.Left;
      hgap = cb.Left - sb.Right;
      vgap = std::max(cb.Top - sb.Bottom, sb.Top - cb.Bottom);
    } else if (DX < 0) {
      dist = sb.Right - cb.Right;
      hgap = sb.Left - cb.Right;
      vgap = std::max(cb.Top - sb.Bottom, sb.Top - cb.Bottom);
    } else if (DY > 0) {
      dist = cb.Top - sb.Top;
      vgap = cb.Top - sb.Bottom;
      hgap = std::max(cb.Left - sb.Right, sb.Left - cb.Right);
    } else {
      dist = sb.Bottom - cb.Bottom;
      vgap = sb.Top - cb.Bottom;
      hgap = std::max(cb.Left - sb.Right, sb.Left - cb.Right);
    }
    // An object that starts behind the selected one (it overlaps it from the other side) is no
    // neighbour in that direction: it would win with a negative distance, and moving against it
    // would throw the selection back past it, off the page.
    if (dist < 0) continue;
    Extended score;
    if (intersects(cb, strip)) {
      score = dist;
    } else if (!MoveAgainst && intersects(cb, half)) {
      // An object off to the side counts for the direction in which it lies further away. One that
      // is 30 to the right and 50 below is ignored by the right arrow and found by the down arrow.
      if (DX != 0 && hgap < vgap) continue;
      if (DY != 0 && vgap < hgap) continue;
      if (hgap == 0 && vgap == 0) continue;
      // Multiplying by the size of the view puts such objects behind those in the strip: a
      // distance of 5 in a view of 800 by 600 scores 7000, so a strip object nearer than that
      // wins.
      score = std::sqrt(static_cast<double>(hgap * hgap + vgap * vgap)) * span;
    } else {
      continue;
    }
    if (score < bestScore) {
      bestScore = score;
      best = c;
    }
  }
  if (!best) return;
  if (!MoveAgainst) {
    SelectOnly(best);
    ScrollIntoView(best);
    ShowPosition(GetSelectionBounds());
    SelectionChanged();
    return;
  }
  Extended gap = 0;
  auto* a = dynamic_cast<TrptDMPMemoView*>(s);
  auto* w = dynamic_cast<TrptDMPMemoView*>(best);
  // The edges normally touch after the move. Between two TrptDMPMemoView objects room is kept when
  // either has a frame line on the facing side: 9.6 across or 17 down.
  if (a && w) {
    const TrptFrameTypes& at = a->Frame()->Typ;
    const TrptFrameTypes& wt = w->Frame()->Typ;
    if (DX < 0 && (at.Contains(ftLeft) || wt.Contains(ftRight))) gap = 9.6;
    if (DX > 0 && (at.Contains(ftRight) || wt.Contains(ftLeft))) gap = 9.6;
    if (DY < 0 && (at.Contains(ftTop) || wt.Contains(ftBottom))) gap = 17;
    if (DY > 0 && (at.Contains(ftBottom) || wt.Contains(ftTop))) gap = 17;
  }
  if (DX > 0) s->SetLeft(best->Left() - s->Width() - gap);
  if (DX < 0) s->SetLeft(best->Left() + best->Width() + gap);
  if (DY > 0) s->SetTop(best->Top() - s->Height() - gap);
  if (DY < 0) s->SetTop(best->Top() + best->Height() + gap);
  ModifiedInGesture = true;
  ShowPosition(GetSelectionBounds());
  Invalidate();
}

// Tab and Shift+Tab: the selection steps through the page's objects (bands, the objects in
// them, a dialog page's controls and components) in the order of the page's list, the order they
// were made in and the report tree shows, wrapping at either end. A group is one stop, at its
// first member in the list (selecting it selects the group). From the page itself (nothing
// selected) Tab takes the first stop and Shift+Tab the last; from a selection the step starts at
// the stop of its first object. The arrows, Ctrl and Shift then act on the object as on a
// clicked one.
void TrptDesignerWorkspace::SelectNextObject(bool Forward) {
  auto groupOf = [](TrptComponent* C) { return WsIsReportComponent(C) ? C->GroupIndex : 0; };
  std::vector<TrptComponent*> stops;
  std::vector<int> groups;  // the groups that have their stop already
  for (TrptComponent* c : *Objects) {
    if (c == Page || dynamic_cast<TrptReport*>(c)) continue;  // the window's list holds the report too
    const int g = groupOf(c);
    if (g != 0) {
      if (std::find(groups.begin(), groups.end(), g) != groups.end()) continue;
      groups.push_back(g);
    }
    stops.push_back(c);
  }
  if (stops.empty()) return;
  const int n = static_cast<int>(stops.size());
  int at = Forward ? -1 : n;  // from the page: before the first, after the last
  const auto& sel = *SelectedObjects;
  if (!sel.empty() && sel.front() != Page) {
    TrptComponent* s = sel.front();
    for (int i = 0; i < n; ++i) {
      TrptComponent* c = stops[static_cast<size_t>(i)];
      // A selected group matches its one stop whichever of its members comes first in the
      // selection.
      if (c == s || (groupOf(s) != 0 && groupOf(c) == groupOf(s))) at = i;
    }
  }
  // The remainder can be negative, so n is added and the remainder taken again. With 5 stops,
  // going back from 0 gives -1 and then 4; going back from the page starts at 5 and gives 4, and
  // going forward from it starts at -1 and gives 0.
  TrptComponent* next = stops[static_cast<size_t>(((at + (Forward ? 1 : -1)) % n + n) % n)];
  SelectOnly(next);
  ScrollIntoView(next);
  ShowPosition(GetSelectionBounds());
  SelectionChanged();
}

// Scrolls the box around the surface so that Obj's box (its top left corner first, when it is
// larger than the box's view) can be seen.
void TrptDesignerWorkspace::ScrollIntoView(TrptComponent* Obj) {
  auto* box = dynamic_cast<TScrollingWinControl*>(Parent());
  if (!box || !Obj) return;
  TrptRect b = WsAbsBox(Obj);
  if (WsIsHBand(Obj)) b.Top -= BandHeader;  // a band with its caption
  if (WsIsVBand(Obj)) b.Left -= BandHeader;
  const int hp = box->HorzPosition(), vp = box->VertPosition();
  // The box's positions of the object's edges (the surface's left and top move with the scroll).
  const int left = Left() + hp + static_cast<int>(std::floor(static_cast<double>(b.Left * Scale)));
  const int top = Top() + vp + static_cast<int>(std::floor(static_cast<double>(b.Top * Scale)));
  const int right = Left() + hp + static_cast<int>(std::ceil(static_cast<double>(b.Right * Scale)));
  const int bottom = Top() + vp + static_cast<int>(std::ceil(static_cast<double>(b.Bottom * Scale)));
  const int cw = box->ClientWidth(), ch = box->ClientHeight();
  // The far edge is brought into view first and the near edge second, so the near one wins when
  // the object does not fit. With a view of 400 and an object from 300 to 800, position 0 becomes
  // 400 and then 300. An object already in view leaves the position unchanged.
  auto place = [](int Pos, int Lo, int Hi, int View) {
    if (Hi > Pos + View) Pos = Hi - View;
    if (Lo < Pos) Pos = Lo;
    return std::max(0, Pos);
  };
  const int nh = place(hp, left, right, cw), nv = place(vp, top, bottom, ch);
  if (nh != hp) box->SetHorzPosition(nh);
  if (nv != vp) box->SetVertPosition(nv);
}

void TrptDesignerWorkspace::KeyDown(WORD& Key, TShiftState Shift) {
  TPanel::KeyDown(Key, Shift);
  if (Locked) return;
  // Pressing Alt does not move the mouse, so the hover test is run by hand at the present pointer
  // position. The memo below then gets its text cursor at once.
  if (Shift.Contains(ssAlt)) {
    POINT p{};
    GetCursorPos(&p);
    ::ScreenToClient(Handle(), &p);
    MouseMove(Shift, p.x, p.y);
  }
  int dx = 0, dy = 0;
  switch (Key) {
    case VK_LEFT: dx = -1; break;
    case VK_RIGHT: dx = 1; break;
    case VK_UP: dy = -1; break;
    case VK_DOWN: dy = 1; break;
    case VK_RETURN: EditObject(); return;
    case VK_DELETE: DeleteObjects(); return;
    case VK_TAB:
      // With Ctrl or Alt the key is left as it is, for other handlers such as window or page
      // switching.
      if (Shift.Contains(ssCtrl) || Shift.Contains(ssAlt)) return;
      SelectNextObject(!Shift.Contains(ssShift));
      Key = 0;
      return;
    default: return;
  }
  // Ctrl is tested first, so Ctrl with Shift moves. Zeroing the key afterwards keeps the form from
  // using the arrows to change the focus.
  if (Shift.Contains(ssCtrl))
    KeyMoveSelection(dx, dy);
  else if (Shift.Contains(ssShift))
    KeyResizeSelection(dx, dy);
  else if (Shift.Contains(ssAlt))
    SelectNeighbour(dx, dy, true);
  else
    SelectNeighbour(dx, dy, false);
  Key = 0;
}

void TrptDesignerWorkspace::KeyUp(WORD& Key, TShiftState Shift) {
  TPanel::KeyUp(Key, Shift);
  // Ends a keyboard gesture: the moves or sizes made while the key was held are reported once.
  if (!Locked) DoModify();
}

// ---- Deleting ----

void TrptDesignerWorkspace::DeleteObjects() {
  if (SelectedCount() == 0) return;
  auto& sel = *SelectedObjects;
  auto& objs = *Objects;
  // The selected objects that may go (not the page, nor one kept from deleting), each with
  // everything on it; one on another that goes goes with it. All leave the lists in one pass and
  // are freed together: one by one, each taken out of the lists and freed on its own, a
  // selection of thousands took time growing as their count squared.
  std::unordered_set<TrptComponent*> chosen;
  for (TrptComponent* c : sel)
    if (c != Page && !c->Restrictions.Contains(rfDontDelete)) chosen.insert(c);
  std::vector<TrptComponent*> roots;
  std::unordered_set<TrptComponent*> going;
  for (TrptComponent* c : sel) {
    if (!chosen.count(c) || going.count(c)) continue;
    bool within = false;
    // The walk up the parents finds out whether something the object lies on goes as well. With a
    // band and a memo on it selected, the band alone is a root, and the memo is freed through it,
    // not twice.
    for (TrptComponent* p = c->Parent(); p && !within; p = p->Parent()) within = chosen.count(p) > 0;
    if (within) continue;
    roots.push_back(c);
    going.insert(c);
  }
  for (TrptComponent* c : roots)
    for (TrptComponent* child : c->GetAllObjects()) going.insert(child);
  auto gone = [&](TrptComponent* c) { return going.count(c) > 0; };
  sel.erase(std::remove_if(sel.begin(), sel.end(), gone), sel.end());
  objs.erase(std::remove_if(objs.begin(), objs.end(), gone), objs.end());
  // The lists and these remembered pointers are cleared before the objects are freed, so nothing
  // here is left pointing at a freed object.
  if (gone(MemoUnderMouse)) MemoUnderMouse = nullptr;
  if (gone(SizedBand)) SizedBand = nullptr;
  TrptComponent::FreeObjects(roots);
  if (sel.empty()) sel.push_back(Page);
  AdjustBands();
  ModifiedInGesture = true;
  DoModify();
  SelectionChanged();
}

// ---- Band stacking ----

namespace {
// Order of stacked bands: header kinds first (page header and report title in the page's order,
// then the column header), then every other band by its Top as a number (so negative and very
// large tops keep their order), then report summary, column footer and page footer.
std::tuple<int, double> WsBandOrder(TrptComponent* Band, bool TitleBeforeHeader) {
  // Tuples compare by the first number and then by the second, so the top matters just within rank
  // 3. TitleBeforeHeader swaps ranks 0 and 1.
  if (dynamic_cast<TrptPageHeader*>(Band)) return {TitleBeforeHeader ? 1 : 0, 0};
  if (dynamic_cast<TrptReportTitle*>(Band)) return {TitleBeforeHeader ? 0 : 1, 0};
  if (dynamic_cast<TrptColumnHeader*>(Band)) return {2, 0};
  if (dynamic_cast<TrptReportSummary*>(Band)) return {4, 0};
  if (dynamic_cast<TrptColumnFooter*>(Band)) return {5, 0};
  if (dynamic_cast<TrptPageFooter*>(Band)) return {6, 0};
  return {3, static_cast<double>(Band->Top())};
}
}  // namespace

void rptSortBandsForStacking(std::vector<TrptComponent*>& Bands, bool TitleBeforeHeader) {
  // The sort is stable, so bands with equal rank and top keep the order of the list and do not
  // change places each time the stack is rebuilt.
  std::stable_sort(Bands.begin(), Bands.end(), [&](TrptComponent* a, TrptComponent* b) {
    return WsBandOrder(a, TitleBeforeHeader) < WsBandOrder(b, TitleBeforeHeader);
  });
}

void rptStackBands(const std::vector<TrptComponent*>& Bands, int GridType, Extended BandHeader, Extended GridY,
                   Extended GapBetweenBands) {
  if (Bands.empty()) return;
  Extended gapUnit = 0;
  switch (GridType) {
    case 0: gapUnit = 40; break;
    case 1: gapUnit = 37.7953; break;
    case 2: gapUnit = 38.4; break;
    case 4: gapUnit = 17; break;
    default: gapUnit = 0; break;
  }
  // The first band starts one caption height down, which leaves room for its caption at the top of
  // the page.
  WsUnrestricted(Bands[0], [&] { Bands[0]->SetTop(WsRound8(BandHeader)); });
  for (size_t i = 1; i < Bands.size(); ++i) {
    TrptComponent* p = Bands[i - 1];
    TrptComponent* b = Bands[i];
    Extended gap = 0;
    // The wider gap appears where the headers end and where the footers begin, but not between two
    // headers or two footers.
    if ((WsIsHeaderKind(p) && !WsIsHeaderKind(b)) || (WsIsFooterKind(b) && !WsIsFooterKind(p))) gap = gapUnit;
    // A top is the end of the band above plus caption and gap, rounded to the nearest grid line.
    // With a caption of 16, a grid of 4 and no gap, a band at 16 with height 30 puts the next at
    // 62, rounded to 64. The wider gap is added after that, so for grid type 0 behind a header it
    // is 104.
    Extended top = GridY > 0 ? static_cast<Extended>(WsRound((p->Top() + p->Height() + BandHeader + GapBetweenBands) / GridY)) * GridY
                             : p->Top() + p->Height() + BandHeader + GapBetweenBands;
    top += gap;
    WsUnrestricted(b, [&] { b->SetTop(WsRound8(top)); });
  }
}

void TrptDesignerWorkspace::AdjustBands() {
  if (!Objects || Objects->empty()) return;
  // The bands span the printable width before they are stacked, as drawing will align them: the
  // inspector and a save made before the first paint see the widths the page shows.
  if (IsReportPage()) Page->AlignChildren();
  auto& objs = *Objects;
  auto* rp = dynamic_cast<TrptReportPage*>(Page);
  bool titleFirst = rp ? rp->TitleBeforeHeader : false;
  std::vector<TrptComponent*> bands;
  for (TrptComponent* o : objs)
    if (WsIsHBand(o)) bands.push_back(o);
  rptSortBandsForStacking(bands, titleFirst);
  // With FreeBandsPlacement the bands stay where the user put them; sorting, parenting and list
  // order are still handled.
  if (!FreeBandsPlacement) rptStackBands(bands, GridType, BandHeader, GridY, GapBetweenBands);
  // Re-parent: every band lets its objects go to its parent, then takes the views under it. An
  // object taken back by the band it came from gets its own Top again rather than one computed
  // back from the page (which would differ in the last digits whenever the band's Top is not a
  // whole number), so objects that stay where they are keep their numbers exactly.
  std::map<TrptComponent*, std::pair<TrptComponent*, Extended>> released;
  for (TrptComponent* b : objs) {
    if (!WsIsHBand(b)) continue;
    TrptComponent* owner = b->Parent();
    // The loop runs over a copy, because SetParent changes the band's own list. The object keeps
    // its place on the page: its position is taken before the change and rewritten relative to the
    // new parent.
    for (TrptComponent* c : std::vector<TrptComponent*>(b->Objects)) {
      released[c] = {b, c->Top()};
      WsUnrestricted(c, [&] {
        Extended at = c->GetAbsTop();
        c->SetParent(owner);
        c->SetTop(at - (owner ? owner->GetAbsTop() : 0));
      });
    }
    Extended bt = b->GetAbsTop();
    for (TrptComponent* c : objs) {
      if (!c->IsView() || c == b) continue;
      // Objects lying directly on the owner or on a horizontal band may be taken; those inside
      // some other container stay there.
      if (c->Parent() != owner && !WsIsHBand(c->Parent())) continue;
      Extended at = c->GetAbsTop();
      // The upper edge of the object decides. A band at 64 with height 30 takes tops from 64 to
      // 94, with a small tolerance for rounding. An object may reach below its band, and one over
      // no band stays with the owner.
      if (at >= bt - 0.0001 && at < bt + b->Height() + 0.0001) {
        auto was = released.find(c);
        const Extended top = was != released.end() && was->second.first == b ? was->second.second : at - bt;
        WsUnrestricted(c, [&] {
          c->SetParent(b);
          c->SetTop(top);
        });
      }
    }
  }
  // Dialog controls go into the container control that holds their top-left corner.
  for (size_t i = 0; i < objs.size(); ++i) {
    auto* dc = dynamic_cast<TrptDialogControl*>(objs[i]);
    if (!dc || !dc->Control()) continue;
    Extended al = dc->GetAbsLeft(), at = dc->GetAbsTop();
    // The search goes backwards from the control itself, so the nearest earlier container in the
    // list wins. A control placed in a panel within another thus goes to the inner one when that
    // was added later. The parent and position are changed just when the container is a different
    // one.
    for (size_t j = i; j-- > 0;) {
      auto* host = dynamic_cast<TrptDialogControl*>(objs[j]);
      if (!host || !host->Control() || !host->Control()->ControlStyle().Contains(csAcceptsControls)) continue;
      Extended hl = host->GetAbsLeft(), ht = host->GetAbsTop();
      if (al >= hl && al < hl + host->Width() && at >= ht && at < ht + host->Height()) {
        if (dc->Parent() != host) {
          dc->SetParent(host);
          dc->SetLeft(al - hl);
          dc->SetTop(at - ht);
        }
        break;
      }
    }
  }
  // Bands go to the front so they are painted below the other objects and found last by the hit
  // test. The partition is stable and leaves the order within both parts alone.
  std::stable_partition(objs.begin(), objs.end(), [](TrptComponent* c) { return WsIsBand(c); });
}

// ---- In-place editing ----

void TrptDesignerWorkspace::ShowInplaceEditor(TrptComponent* Memo) {
  auto* m = dynamic_cast<TrptCustomMemoView*>(Memo);
  if (!m) return;
  TInplaceMemo* e = FInplaceMemo;
  e->Target = Memo;
  std::string text = m->Memo()->Text();
  // One line break at the end is removed, or the editor would show an empty last line. Further
  // ones belong to the text and stay.
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
    text.erase(text.size() - 2);
  else if (!text.empty() && text.back() == '\n')
    text.pop_back();
  e->SetParent(this);
  int w = WsRoundI(m->Width() * Scale) + 1, h = WsRoundI(m->Height() * Scale) + 1;
  e->SetBounds(WsRoundI(m->GetAbsLeft() * Scale), WsRoundI(m->GetAbsTop() * Scale), w, h);
  // The starting size is remembered so that FinishInplaceEdit can tell whether the editor grew and
  // the memo has to grow with it.
  e->StartWidth = w;
  e->StartHeight = h;
  e->Font()->Assign(m->Font());
  e->Font()->SetHeight(WsRoundI(m->Font()->Height() * Scale));
  e->SetColor((m->Color == clNone || m->Color == 0x1FFFFFFF) ? clWhite : TColor(m->Color));
  e->SetText(text);
  e->TextChanged = false;
  e->SetVisible(true);
  if (e->CanFocus()) e->SetFocus();
  e->SelectAll();
}

void TrptDesignerWorkspace::InplaceMemoChanged() {
  TInplaceMemo* e = FInplaceMemo;
  // The text is loaded while the editor is hidden, so that change is ignored and the editor opens
  // at the memo's size.
  if (!e->Visible()) return;
  TCanvas* c = Canvas();
  c->Font()->Assign(e->Font());
  int fh = std::abs(e->Font()->Height());
  if (fh == 0) fh = c->TextHeight("Wg");
  TStrings* lines = e->Lines();
  int n = std::max(1, lines->Count());
  int wantH = n * (3 + fh) + 4;
  // The editor grows when it lacks more than one line's height and does not shrink. With a font
  // height of 13, three lines want 52: an editor 41 high stays as it is, one 31 high becomes 52.
  if (wantH > e->Height() + fh) e->SetHeight(wantH);
  int widest = 0;
  for (int i = 0; i < lines->Count(); ++i) widest = std::max(widest, c->TextWidth(lines->Strings(i)));
  if (widest + 6 > e->Width()) e->SetWidth(widest + 6);
}

void TrptDesignerWorkspace::FinishInplaceEdit(bool Discard) {
  TInplaceMemo* e = FInplaceMemo;
  if (!e->Visible()) return;
  // Clearing the flag makes the block below pass over the text and the size, so the memo remains
  // untouched.
  if (Discard) e->TextChanged = false;
  auto* m = dynamic_cast<TrptCustomMemoView*>(e->Target);
  if (m && e->TextChanged) {
    m->SetMemo(e->Lines());
    // The size is written when the editor was enlarged and goes from pixels back to page units. A
    // memo whose editor kept its size is not changed by rounding.
    if (e->Width() != e->StartWidth) m->SetWidth((e->Width() + 5) / Scale);
    if (e->Height() != e->StartHeight) m->SetHeight((e->Height() + 5) / Scale);
    ModifiedInGesture = true;
    DoModify();
  }
  e->SetVisible(false);
  // The target is dropped so that the hidden editor does not hold on to an object that may be
  // deleted later.
  e->Target = nullptr;
  e->TextChanged = false;
  Invalidate();
  SetCursorTo(crDefault);
  TakeKeyboard();
}

void TrptDesignerWorkspace::TakeKeyboard() {
  TCustomForm* f = GetParentForm();
  if (!f || !Page) return;
  if (dynamic_cast<TrptReportPage*>(Page)) {
    // On a report page the keyboard goes to the box around the surface, unless the parent is the
    // form itself or cannot take the focus. On other pages the form gives up its active control
    // and takes the focus itself.
    if (Parent() && Parent() != f && Parent()->CanFocus()) Parent()->SetFocus();
    return;
  }
  f->SetActiveControl(nullptr);
  if (f->CanFocus()) f->SetFocus();
}
