// Docks, toolbars, float windows, spacer panels, dock sites and the placement store.
#include "report/output/rptdock.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/rtl/inifiles.h"
#include "platform/rtl/streams.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/dock.h"
#include "platform/vcl/graphics.h"
#include "platform/win/winuser.h"
#include "report/core/rptutils.h"

// Moves toolbars between docks and floating windows, hosts docked forms beside a sizer and stores
// where everything stands. A grip passes its mouse to its toolbar, whose MouseMove asks MoveTo for
// a new place; MoveTo slides the bar within its dock and has ArrangeToolbars close up the rows, or
// floats it. The float window then takes the mouse and offers the toolbar to the docks through
// TryDock, which ends in DockAt and hands the drag back. Toolbar and float window point at each
// other, and whichever is destroyed first clears the other's pointer.
ORV_CLASS_IMPL(TrptDock, TPanel)
ORV_CLASS_IMPL(TrptDragBox, TGraphicControl)
ORV_CLASS_IMPL(TrptFloatWindow, TForm)
ORV_CLASS_IMPL(TrptToolBar, TPanel)
ORV_CLASS_IMPL(TrptTBPanel, TPanel)
ORV_CLASS_IMPL(TrptDockSite, TPanel)

namespace {

// Follows the dock's child order, not the position on screen. Hidden toolbars are left out, so
// they neither hold a row nor block a move.
std::vector<TrptToolBar*> VisibleToolBars(TWinControl* Dock, TrptToolBar* Except = nullptr) {
  std::vector<TrptToolBar*> list;
  for (int i = 0; i < Dock->ControlCount(); ++i)
    if (auto* t = dynamic_cast<TrptToolBar*>(Dock->Controls(i)))
      if (t->Visible() && t != Except) list.push_back(t);
  return list;
}

// The across coordinate and size of a toolbar in a dock.
int Near(TControl* C, bool Horz) { return Horz ? C->Top() : C->Left(); }
int Far(TControl* C, bool Horz) { return Horz ? C->Top() + C->Height() : C->Left() + C->Width(); }
void MoveAcross(TControl* C, bool Horz, int Delta) {
  if (Horz)
    C->SetTop(C->Top() + Delta);
  else
    C->SetLeft(C->Left() + Delta);
}

}  // namespace

// ---- dock ----

TrptDock::TrptDock(TComponent* AOwner) : TPanel(AOwner) {
  SetAlign(alTop);
  SetBevelOuter(bvNone);
  SetCaption("");
  SetHeight(1);
}

void TrptDock::Paint() {
  Canvas()->Brush()->SetColor(clBtnFace);
  Canvas()->FillRect(ClientRect());
}

// Works from the places the toolbars already have: a row line that no visible toolbar covers is
// removed by shifting the toolbars beyond it, then the dock is sized to what remains. A toolbar
// must therefore be visible and placed before the call. Bottom and right docks count their rows
// from the far edge.
void TrptDock::ArrangeToolbars() {
  const bool horz = Horizontal();
  const bool nearSide = Align() == alTop || Align() == alLeft || Align() == alNone;
  std::vector<TrptToolBar*> bars = VisibleToolBars(this);
  bool any = false;
  for (int i = 0; i < ControlCount(); ++i)
    if (dynamic_cast<TrptToolBar*>(Controls(i))) any = true;
  if (!any) {
    if (horz)
      SetHeight(1);
    else
      SetWidth(1);
    return;
  }
  const int across = horz ? Height() : Width();
  // A dock is its rows plus one pixel, so a height of 79 with RowSize 26 gives 3 rows. A RowSize
  // of 0 gives no rows instead of a division by zero.
  int rows = RowSize > 0 ? across / RowSize : 0;
  int extent = rows * RowSize + 1;
  if (nearSide) {
    int line = 0;
    for (int r = 0; r < rows;) {
      bool occupied = false;
      for (TrptToolBar* t : bars)
        if (Near(t, horz) == line || (line > Near(t, horz) && line < Far(t, horz))) occupied = true;
      if (occupied) {
        line += RowSize;
        ++r;
        continue;
      }
      for (TrptToolBar* t : bars)
        if (Near(t, horz) > line) MoveAcross(t, horz, -RowSize);
      --rows;
      extent -= RowSize;
    }
    for (TrptToolBar* t : bars)
      if (Far(t, horz) > extent) {
        extent = Far(t, horz) + 1;
        break;
      }
  } else {
    int line = across;
    for (int r = 0; r < rows; ++r, line -= RowSize) {
      bool occupied = false;
      for (TrptToolBar* t : bars)
        if (Far(t, horz) == line || (line > Near(t, horz) && line < Far(t, horz))) occupied = true;
      if (occupied) continue;
      for (TrptToolBar* t : bars)
        if (Far(t, horz) > line) MoveAcross(t, horz, -RowSize);
      extent -= RowSize;
    }
    // A toolbar put before the dock's start has a negative coordinate, and all are shifted until
    // the lowest stands at 1. One of size 26 dropped at -25 moves by 26 to 1, its far edge is 27,
    // and the dock grows from 1 to 27.
    int lowest = 0;
    for (TrptToolBar* t : bars) lowest = std::min(lowest, Near(t, horz));
    if (lowest < 0) {
      for (TrptToolBar* t : bars) MoveAcross(t, horz, 1 - lowest);
      extent += 1 - lowest;
    }
    for (TrptToolBar* t : bars) extent = std::max(extent, Far(t, horz));
  }
  extent = std::max(extent, 1);
  if (horz) {
    const int grow = extent - Height();
    // A bottom dock keeps its lower edge in place, so its top goes up by as much as the height
    // grows.
    if (Align() == alBottom) SetTop(Top() - grow);
    SetHeight(extent);
  } else {
    const int grow = extent - Width();
    if (Align() == alRight) SetLeft(Left() - grow);
    SetWidth(extent);
  }
}

// ---- grip ----

TrptDragBox::TrptDragBox(TComponent* AOwner) : TGraphicControl(AOwner) { SetBounds(0, 0, 8, 8); }

void TrptDragBox::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(RECT{0, 0, Width(), Height()});
  c->Pen()->SetColor(clBtnShadow);
  auto* bar = dynamic_cast<TrptToolBar*>(Parent());
  const bool horz = !bar || bar->IsHorizontal();
  if (horz) {
    for (int y = 1; y < Height(); y += 2) {
      c->MoveTo(2, y);
      c->LineTo(5, y);
    }
  } else {
    for (int x = 1; x < Width(); x += 2) {
      c->MoveTo(x, 2);
      c->LineTo(x, 5);
    }
  }
}

void TrptDragBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (auto* bar = dynamic_cast<TrptToolBar*>(Parent())) bar->MouseDown(Button, Shift, X + Left(), Y + Top());
}
void TrptDragBox::MouseMove(TShiftState Shift, int X, int Y) {
  if (auto* bar = dynamic_cast<TrptToolBar*>(Parent())) bar->MouseMove(Shift, X + Left(), Y + Top());
}
void TrptDragBox::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (auto* bar = dynamic_cast<TrptToolBar*>(Parent())) bar->MouseUp(Button, Shift, X + Left(), Y + Top());
}

// ---- float window ----

TrptFloatWindow::TrptFloatWindow(TComponent* AOwner) : TForm(AOwner) {
  SetBorderStyle(bsNone);
  SetColor(clBtnFace);
  Font()->SetName("Tahoma");
  auto* close = new TSpeedButton(this);
  close->SetParent(this);
  close->SetFlat(true);
  close->SetCaption("x");
  close->SetBounds(Width() - 14, 4, 11, 11);
  close->SetAnchors(TAnchors{akTop, akRight});
  close->OnClick = [this](TObject*) { Close(); };
}

TrptFloatWindow::~TrptFloatWindow() {
  if (ToolBar) ToolBar->FFloatWindow = nullptr;
}

// A pen three pixels wide, centred one pixel in, covers the outer three pixels, and the title
// fills 3 to 18. MakeFloat relies on these sizes when it puts the toolbar at 3, 18.
void TrptFloatWindow::PaintWindow(HDC DC) {
  TForm::PaintWindow(DC);
  TCanvas* c = Canvas();
  c->Brush()->SetStyle(bsClear);
  c->Pen()->SetColor(0x00808080);
  c->Pen()->SetWidth(3);
  c->Rectangle(1, 1, Width() - 1, Height() - 1);
  c->Pen()->SetWidth(1);
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(0x00808080);
  c->FillRect(RECT{3, 3, Width() - 3, 18});
  c->Brush()->SetStyle(bsClear);
  c->Font()->SetStyle(TFontStyles{fsBold});
  c->Font()->SetColor(clCaptionText);
  c->TextOut(6, 3, Caption());
  c->Brush()->SetStyle(bsSolid);
}

void TrptFloatWindow::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TForm::MouseDown(Button, Shift, X, Y);
  GetCursorPos(&LastPos);
  Moving = true;
}

void TrptFloatWindow::MouseMove(TShiftState Shift, int X, int Y) {
  TForm::MouseMove(Shift, X, Y);
  if (!Moving || !Shift.Contains(ssLeft)) return;
  POINT p;
  GetCursorPos(&p);
  SetBounds(Left() + p.x - LastPos.x, Top() + p.y - LastPos.y, Width(), Height());
  LastPos = p;
  // The toolbar is offered to the owner form's docks at each step. If one takes it, DockAt has
  // cleared ToolBar and called Release, which defers the deletion so that this handler can still
  // finish.
  if (ToolBar) {
    if (auto* form = dynamic_cast<TCustomForm*>(Owner())) ToolBar->TryDock(form, form->ScreenToClient(p));
  }
}

void TrptFloatWindow::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TForm::MouseUp(Button, Shift, X, Y);
  Moving = false;
  if (MouseCapture()) SetMouseCapture(false);  // taken when a drag by the grip floated the toolbar
}

// ---- toolbar ----

TrptToolBar::TrptToolBar(TComponent* AOwner) : TPanel(AOwner) {
  SetBevelOuter(bvNone);
  SetCaption("");
  SetHeight(26);
  FDragBox = new TrptDragBox(nullptr);
  FDragBox->SetParent(this);
  FDragBox->SetAlign(alLeft);
}

TrptToolBar::~TrptToolBar() {
  delete FDragBox;
  FDragBox = nullptr;
  if (FFloatWindow) {
    // The link is cut first, so the window's destructor does not write back into this object. The
    // toolbar then leaves the window before it is deleted, because a parent destroys the controls
    // still in it.
    FFloatWindow->ToolBar = nullptr;
    FFloatWindow->Hide();
    TrptFloatWindow* w = FFloatWindow;
    FFloatWindow = nullptr;
    SetParent(nullptr);
    delete w;
  }
}

bool TrptToolBar::IsHorizontal() const {
  auto* dock = dynamic_cast<TrptDock*>(Parent());
  return !dock || dock->Horizontal();
}

void TrptToolBar::Paint() {
  TCanvas* c = Canvas();
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(RECT{0, 0, Width(), Height()});
  if (FFloating) return;
  c->Pen()->SetColor(clBtnHighlight);
  c->MoveTo(0, Height() - 1);
  c->LineTo(0, 0);
  c->LineTo(Width() - 1, 0);
  c->Pen()->SetColor(clBtnShadow);
  c->LineTo(Width() - 1, Height() - 1);
  c->LineTo(0, Height() - 1);
}

void TrptToolBar::Resize() {
  TPanel::Resize();
  if (FDragBox) {
    FDragBox->SetBounds(0, 0, 8, 8);
    FDragBox->SetAlign(IsHorizontal() ? alLeft : alTop);
  }
}

// Turns the toolbar and its children to suit its parent, which must be set beforehand as
// IsHorizontal reads it. FitToControls comes afterwards to set the length.
void TrptToolBar::AdjustControls() {
  const bool horz = IsHorizontal();
  if (FDragBox) FDragBox->SetBounds(0, 0, 8, 8);
  std::vector<TControl*> kids;
  for (int i = 0; i < ControlCount(); ++i)
    if (Controls(i) != FDragBox) kids.push_back(Controls(i));
  std::stable_sort(kids.begin(), kids.end(),
                   [horz](TControl* a, TControl* b) { return horz ? a->Left() < b->Left() : a->Top() < b->Top(); });
  if (horz ? Width() < Height() : Height() < Width()) SetBounds(Left(), Top(), Height(), Width());
  // With aligning off, changing one child's Align does not move the others before their positions
  // have been read.
  DisableAlign();
  for (TControl* c : kids) {
    if (!c->Visible()) continue;
    if (horz) {
      if (c->Align() != alLeft && c->Align() != alRight) {
        // The place down a vertical bar becomes the place along the horizontal one, which keeps
        // the order: a child at Top 40 goes to Left 40.
        const int pos = c->Top();
        c->SetAlign(c->Align() == alBottom ? alRight : alLeft);
        c->SetLeft(pos);
      }
    } else if (c->Align() != alTop && c->Align() != alBottom) {
      const int pos = c->Left();
      c->SetAlign(c->Align() == alRight ? alBottom : alTop);
      c->SetTop(pos);
    }
  }
  if (FDragBox) FDragBox->SetAlign(horz ? alLeft : alTop);
  EnableAlign();
}

// Adds up the visible children along the bar, grip included, plus 4 pixels: a grip of 8 and two
// buttons of 23 give 58. With the grip alone the sum is 12, and a thickness of 26 wins.
void TrptToolBar::FitToControls() {
  Realign();
  const bool horz = IsHorizontal();
  int length = 0;
  for (int i = 0; i < ControlCount(); ++i)
    if (Controls(i)->Visible()) length += horz ? Controls(i)->Width() : Controls(i)->Height();
  // Never shorter than it is thick: a toolbar with nothing but its grip stays a square of its
  // row's size instead of a sliver that the next arrangement would turn on its side (its row
  // size lost, the dock would grow a partial row at every step of a drag out of it).
  length = std::max(length + 4, horz ? Height() : Width());
  if (horz)
    SetWidth(length);
  else
    SetHeight(length);
}

// Moves the toolbar from a dock or a float window into Dock, with X and Y in the dock's
// coordinates. The order matters: the old parent is read before SetParent, AdjustControls needs
// the new one, and the toolbar must be shown before ArrangeToolbars, which looks only at visible
// toolbars.
void TrptToolBar::DockAt(TrptDock* Dock, int X, int Y) {
  Hide();
  if (FFloating && FFloatWindow) {
    FFloatWindow->Hide();
    FFloatWindow->ToolBar = nullptr;
    FFloatWindow->Release();
    FFloatWindow = nullptr;
  }
  auto* previous = dynamic_cast<TrptDock*>(Parent());
  SetParent(Dock);
  if (previous && previous != Dock) previous->ArrangeToolbars();
  FFloating = false;
  if (FDragBox) FDragBox->Show();
  AdjustControls();
  SetBounds(X, Y, Width(), Height());
  Show();
  FitToControls();
  Dock->ArrangeToolbars();
}

// Places the toolbar in a new row at the dock's inner edge. In a top dock 27 high y is 26; in a
// bottom dock a toolbar of 26 goes to -25, and ArrangeToolbars then shifts the rows to make room.
void TrptToolBar::DockTo(TrptDock* Dock) {
  int x = 0, y = 0;
  switch (Dock->Align()) {
    case alBottom: y = 1 - Height(); break;
    case alLeft: x = Dock->Width() - 1; break;
    case alRight: x = 1 - Width(); break;
    default: y = Dock->Height() - 1; break;
  }
  DockAt(Dock, x, y);
}

void TrptToolBar::MakeFloat(int X, int Y) {
  FFloating = true;
  if (FFloatWindow) {
    FFloatWindow->SetBounds(X, Y, FFloatWindow->Width(), FFloatWindow->Height());
    return;
  }
  Hide();
  if (FDragBox) FDragBox->Hide();
  auto* previous = dynamic_cast<TrptDock*>(Parent());
  // Read while the toolbar is still in the form, as after SetParent the nearest form would be the
  // float window. The window's MouseMove looks for docks on this form, its owner.
  TCustomForm* form = GetParentForm();
  FFloatWindow = new TrptFloatWindow(form);
  FFloatWindow->ToolBar = this;
  FFloatWindow->SetCaption(Caption());
  FFloatWindow->SetBounds(X, Y, 100, 40);
  SetParent(FFloatWindow);
  AdjustControls();
  FitToControls();
  if (previous) previous->ArrangeToolbars();
  // The frame takes 3 pixels on each side, the title and lower frame 21 together, so a bar of 100
  // by 26 gets a client area of 106 by 47.
  FFloatWindow->SetClientWidth(Width() + 6);
  FFloatWindow->SetClientHeight(Height() + 21);
  SetBounds(3, 18, Width(), Height());
  Show();
  FFloatWindow->Show();
}

// Returns true when the toolbar was moved or floats, and false when it has no dock or finds no
// free place. X and Y are the wanted corner in the dock's coordinates.
bool TrptToolBar::MoveTo(int X, int Y) {
  if (FFloating) return true;
  auto* dock = dynamic_cast<TrptDock*>(Parent());
  if (!dock) return false;
  const bool horz = dock->Horizontal();
  const int len = horz ? Width() : Height();
  const int dockLen = horz ? dock->Width() : dock->Height();
  int along = horz ? X : Y;
  const int acrossSize = horz ? Height() : Width();
  bool floatIt = false;
  // A move across that passes the row just beyond the dock's rows at once (a busy program reads
  // the pointer several rows on) stands for the single-row steps it skipped: the first would grow
  // the dock by that row, the next leave it, and the toolbar floats. The rows arranged below only
  // close up those inside the dock, so the toolbar taken there grew the dock to its far edge,
  // every row between left empty.
  const int oldAcross = horz ? dock->Height() : dock->Width();
  const bool nearSide = dock->Align() == alTop || dock->Align() == alLeft || dock->Align() == alNone;
  int across = horz ? Y : X;
  // Floating at the cursor, the float window goes on moving with the mouse: it takes the mouse,
  // which the grip held (the moves went on to the toolbar, which does nothing while floating).
  auto floatMoving = [this] {
    POINT p;
    GetCursorPos(&p);
    MakeFloat(p.x, p.y);
    if (FFloatWindow) {
      FFloatWindow->LastPos = p;
      FFloatWindow->Moving = true;
      FFloatWindow->SetMouseCapture(true);
    }
  };
  if (nearSide ? across > oldAcross - 1 : across + acrossSize < 1) {
    if (CanFloat) {
      floatMoving();
      return true;
    }
    across = nearSide ? oldAcross - 1 : 1 - acrossSize;
  }
  int settledPass = 0;
  // Each pass corrects the place along the row, first for the dock's ends, then for toolbars
  // sharing the row. Dragging a bar 100 long to 30, over one at 20 to 80, sets along to 80; the
  // second pass finds nothing to correct and settles. Places that need more than two passes are
  // refused below.
  for (int pass = 1; pass <= 4; ++pass) {
    bool adjusted = false;
    if (along < -20) {
      floatIt = true;
    } else if (along < 0) {
      along = 0;
      adjusted = true;
    } else if (along + len > dockLen) {
      along = std::max(0, dockLen - len);
      adjusted = true;
    }
    if (!floatIt) {
      for (TrptToolBar* t : VisibleToolBars(dock, this)) {
        const int tNear = horz ? t->Top() : t->Left(), tFar = tNear + (horz ? t->Height() : t->Width());
        if (tFar <= across || tNear >= across + acrossSize) continue;
        const int tStart = horz ? t->Left() : t->Top(), tEnd = tStart + (horz ? t->Width() : t->Height());
        if (along >= tStart && along < tEnd) {
          along = tEnd;
          adjusted = true;
        } else if (tStart > along && tStart < along + len) {
          along = tStart - len;
          adjusted = true;
        }
      }
    }
    if (!adjusted || floatIt) {
      settledPass = pass;
      break;
    }
  }
  if (floatIt && !CanFloat) floatIt = false;
  if (!floatIt && (settledPass == 0 || settledPass > 2)) return false;
  if (floatIt) {
    POINT p;
    GetCursorPos(&p);
    MakeFloat(p.x, p.y);
    return true;
  }
  SetBounds(horz ? along : across, horz ? across : along, Width(), Height());
  dock->ArrangeToolbars();
  // A toolbar alone in the last row cannot make a new one by moving outwards. Taken from 0 to 26
  // in a dock of 27, it leaves row 0 empty, the row is closed up, the dock is 27 again, and the
  // toolbar floats. Had another toolbar stayed in the row, the dock would grow to 53.
  const bool outside = across < 0 || across + acrossSize > oldAcross;
  if (outside && CanFloat && (horz ? dock->Height() : dock->Width()) == oldAcross) floatMoving();
  return true;
}

// P is in the form's client coordinates, and only docks placed directly on the form are tried. The
// first dock under P decides: if its direction does not suit Orientation, the search ends.
bool TrptToolBar::TryDock(TCustomForm* Form, POINT P) {
  for (int i = 0; i < Form->ControlCount(); ++i) {
    auto* dock = dynamic_cast<TrptDock*>(Form->Controls(i));
    if (!dock) continue;
    RECT r = dock->BoundsRect();
    if (P.x < r.left || P.x >= r.right || P.y < r.top || P.y >= r.bottom) continue;
    const bool horzDock = dock->Horizontal();
    if (Orientation == toHorzOnly && !horzDock) return false;
    if (Orientation == toVertOnly && horzDock) return false;
    int x, y;
    if (horzDock) {
      // The inner max keeps the upper bound from falling below 0 for a toolbar longer than the
      // dock, which std::clamp does not allow.
      x = std::clamp(static_cast<int>(P.x - dock->Left()), 0, std::max(0, dock->Width() - Width()));
      y = dock->Align() == alBottom ? 1 - Height() : dock->Height() - 1;
    } else {
      y = std::clamp(static_cast<int>(P.y - dock->Top()), 0, std::max(0, dock->Height() - Height()));
      // A floating toolbar lies horizontally, so its height is the width it will have once turned
      // into a right dock.
      x = dock->Align() == alRight ? 1 - Height() : dock->Width() - 1;
    }
    DockAt(dock, x, y);
    // The drag goes on inside the dock, with the toolbar now holding the mouse in place of the
    // float window.
    SetMouseCapture(true);
    GetCursorPos(&FLastPos);
    FDragging = true;
    return true;
  }
  return false;
}

bool TrptToolBar::IsVisible() const { return FFloating && FFloatWindow ? FFloatWindow->Visible() : Visible(); }

void TrptToolBar::SetIsVisible(bool Value) {
  if (FFloating && FFloatWindow)
    FFloatWindow->SetVisible(Value);
  else
    SetVisible(Value);
}

void TrptToolBar::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TPanel::MouseDown(Button, Shift, X, Y);
  GetCursorPos(&FLastPos);
  FDragging = true;
}

void TrptToolBar::MouseMove(TShiftState Shift, int X, int Y) {
  TPanel::MouseMove(Shift, X, Y);
  if (!FDragging) return;
  if (FFloating) {
    FDragging = false;
    return;
  }
  auto* dock = dynamic_cast<TrptDock*>(Parent());
  if (!dock) return;
  POINT p;
  GetCursorPos(&p);
  int dx = p.x - FLastPos.x, dy = p.y - FLastPos.y;
  // Across the rows the distance is cut to whole rows, rounding towards zero: with rows of 26, 30
  // becomes 26 and 20 becomes 0. RowSize must not be 0 here.
  if (dock->Horizontal())
    dy = dy / dock->RowSize * dock->RowSize;
  else
    dx = dx / dock->RowSize * dock->RowSize;
  // The origin moves on only by the distance used: after 30 pixels down, 4 are left over and count
  // towards the next row. When MoveTo refuses, the whole distance is tried again at the next move.
  if ((dx || dy) && MoveTo(Left() + dx, Top() + dy)) {
    if (dx) FLastPos.x += dx;
    if (dy) FLastPos.y += dy;
  }
}

void TrptToolBar::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TPanel::MouseUp(Button, Shift, X, Y);
  FDragging = false;
}

// ---- spacer panel ----

TrptTBPanel::TrptTBPanel(TComponent* AOwner) : TPanel(AOwner) {
  SetBevelOuter(bvNone);
  SetCaption("");
  SetBounds(0, 0, 8, 8);
  SetAlign(alLeft);
}

void TrptTBPanel::SetParent(TWinControl* AParent) {
  TPanel::SetParent(AParent);
  if (auto* bar = dynamic_cast<TrptToolBar*>(AParent)) SetAlign(bar->IsHorizontal() ? alLeft : alTop);
}

void TrptTBPanel::Paint() {
  Canvas()->Brush()->SetColor(clBtnFace);
  Canvas()->FillRect(ClientRect());
}

// ---- dock site ----

namespace {
class TrptDockSizer : public TGraphicControl {
public:
  explicit TrptDockSizer(TrptDockSite* ASite) : TGraphicControl(ASite), Site(ASite) {
    SetCursor(crHSplit);
    SetWidth(3);
  }
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override {
    TGraphicControl::MouseDown(Button, Shift, X, Y);
    Sizing = true;
    LastX = X;
  }
  void MouseMove(TShiftState Shift, int X, int Y) override {
    TGraphicControl::MouseMove(Shift, X, Y);
    if (!Sizing) return;
    // X is measured from the sizer, which PlaceSizer moves along with the site's edge, so LastX
    // stays the point where it was grabbed.
    const int dx = X - LastX;
    Site->SetWidth(std::max(1, Site->Width() + (Site->Align() == alLeft ? dx : -dx)));
    Site->PlaceSizer();
  }
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override {
    TGraphicControl::MouseUp(Button, Shift, X, Y);
    Sizing = false;
  }
  TrptDockSite* Site;
  bool Sizing = false;
  int LastX = 0;
};
}  // namespace

TrptDockSite::TrptDockSite(TComponent* AOwner) : TPanel(AOwner) {
  SetAlign(alLeft);
  SetCaption(" ");
  SetBevelOuter(bvNone);
  SetBevelInner(bvNone);
  SetWidth(10);
  SetDockSite(true);
  FSizer = new TrptDockSizer(this);
  FSizer->SetVisible(false);
}

void TrptDockSite::SetParent(TWinControl* AParent) {
  TPanel::SetParent(AParent);
  if (FSizer) {
    FSizer->SetParent(AParent);
    PlaceSizer();
  }
}

void TrptDockSite::PlaceSizer() {
  if (!FSizer || !FSizer->Parent()) return;
  FSizer->SetAlign(Align());
  // Controls of the same alignment are laid out in order of position, so a place just past the
  // site's inner edge puts the sizer between the site and the rest of the form.
  FSizer->SetLeft(Align() == alLeft ? Left() + Width() + 3 : Left() - 3);
}

void TrptDockSite::DockOver(TDragDockObject* Source, int X, int Y, TDragState State, bool& Accept) {
  if (Source && Source->Control) FDraggedWidth = Source->Control->Width();
  TPanel::DockOver(Source, X, Y, State, Accept);
}

void TrptDockSite::DockDrop(TDragDockObject* Source, int X, int Y) {
  // The width is taken before docking: the site's layout may resize the control.
  const int wanted = Source && Source->Control ? std::max(FDraggedWidth, 0) : 0;
  TPanel::DockDrop(Source, X, Y);
  if (Source && Source->Control && Width() < wanted) Source->Control->SetWidth(wanted);
  if (FSizer) {
    PlaceSizer();
    FSizer->SetVisible(true);
  }
}

bool TrptDockSite::DoUnDock(TWinControl* NewTarget, TControl* Client) {
  if (!TPanel::DoUnDock(NewTarget, Client)) return false;
  // The leaving control may still be listed among the clients, so it is not counted.
  int remaining = 0;
  for (int i = 0; i < DockClientCount(); ++i)
    if (DockClients(i) != Client) ++remaining;
  if (FSizer && remaining <= 1) FSizer->SetVisible(false);
  return true;
}

// ---- placement store ----

void rptWriteToolbarPlacement(TCustomIniFile* Ini, TrptToolBar* ToolBar) {
  const std::string s = "ToolBar." + ToolBar->Name();
  Ini->WriteBool(s, "Float", ToolBar->Floating());
  Ini->WriteBool(s, "Visible", ToolBar->IsVisible());
  // Inside a float window the toolbar sits at a fixed offset, so the window's position is the one
  // worth storing.
  TControl* placed = ToolBar->Floating() && ToolBar->FloatWindow() ? static_cast<TControl*>(ToolBar->FloatWindow())
                                                                   : static_cast<TControl*>(ToolBar);
  Ini->WriteInteger(s, "Left", placed->Left());
  Ini->WriteInteger(s, "Top", placed->Top());
  Ini->WriteInteger(s, "Width", ToolBar->Width());
  Ini->WriteInteger(s, "Height", ToolBar->Height());
  if (auto* dock = dynamic_cast<TrptDock*>(ToolBar->Parent())) Ini->WriteString(s, "Dock", dock->Name());
}

// Missing position and size entries keep the toolbar's present values, while Visible defaults to
// true. FitToControls sets the length again from the children, so of the stored size only the
// thickness lasts.
void rptReadToolbarPlacement(TCustomIniFile* Ini, TrptToolBar* ToolBar) {
  const std::string s = "ToolBar." + ToolBar->Name();
  ToolBar->Hide();
  const int x = Ini->ReadInteger(s, "Left", ToolBar->Left());
  const int y = Ini->ReadInteger(s, "Top", ToolBar->Top());
  if (Ini->ReadBool(s, "Float", false)) {
    ToolBar->MakeFloat(x, y);
  } else {
    ToolBar->SetBounds(x, y, ToolBar->Width(), ToolBar->Height());
    const std::string current = ToolBar->Parent() ? ToolBar->Parent()->Name() : std::string();
    const std::string name = Ini->ReadString(s, "Dock", current);
    if (ToolBar->Owner()) {
      auto* dock = dynamic_cast<TrptDock*>(ToolBar->Owner()->FindComponent(name));
      if (dock && dock != ToolBar->Parent()) ToolBar->DockAt(dock, x, y);
    }
  }
  ToolBar->SetBounds(ToolBar->Left(), ToolBar->Top(), Ini->ReadInteger(s, "Width", ToolBar->Width()),
                     Ini->ReadInteger(s, "Height", ToolBar->Height()));
  ToolBar->FitToControls();
  if (ToolBar->Floating()) {
    ToolBar->SetIsVisible(Ini->ReadBool(s, "Visible", true));
    return;
  }
  // A stored place can lie on another toolbar of the dock (a layout written when the toolbars
  // had other sizes, or edited by hand): the toolbar is pushed along its row as a drag would
  // push it, and goes to a row of its own below the others when the row has no room.
  auto* dock = dynamic_cast<TrptDock*>(ToolBar->Parent());
  auto overlapping = [&] {
    const RECT mine = ToolBar->BoundsRect();
    for (TrptToolBar* t : VisibleToolBars(dock, ToolBar)) {
      const RECT other = t->BoundsRect();
      RECT common{};
      if (IntersectRect(&common, &mine, &other)) return true;
    }
    return false;
  };
  // MoveTo is called with the toolbar's own position, which makes it step aside from what it
  // covers. The second check reads the bounds afresh, as MoveTo and the arranging it does may have
  // changed them.
  if (dock && overlapping() && (!ToolBar->MoveTo(ToolBar->Left(), ToolBar->Top()) || overlapping())) {
    const bool horz = dock->Horizontal();
    int free = 0;
    for (TrptToolBar* t : VisibleToolBars(dock, ToolBar)) free = std::max(free, Far(t, horz));
    if (horz)
      ToolBar->SetBounds(0, free, ToolBar->Width(), ToolBar->Height());
    else
      ToolBar->SetBounds(free, 0, ToolBar->Width(), ToolBar->Height());
    // Shown before arranging, because ArrangeToolbars gives no room to hidden toolbars.
    ToolBar->SetIsVisible(Ini->ReadBool(s, "Visible", true));
    dock->ArrangeToolbars();
    return;
  }
  ToolBar->SetIsVisible(Ini->ReadBool(s, "Visible", true));
}

void rptWriteDockSiteLayout(TCustomIniFile* Ini, TrptDockSite* Site) {
  if (!Site->DockManager()) return;
  TMemoryStream stream;
  Site->DockManager()->SaveToStream(&stream);
  Ini->WriteString("Dock." + Site->Name(), "Data", rptStreamToHex(&stream));
}

void rptReadDockSiteLayout(TCustomIniFile* Ini, TrptDockSite* Site) {
  const std::string data = Ini->ReadString("Dock." + Site->Name(), "Data", "");
  TMemoryStream stream;
  rptHexToStream(data, &stream);
  // When no stored data is found, the site keeps the layout it has.
  if (stream.Size() == 0 || !Site->DockManager()) return;
  stream.SetPosition(0);
  Site->DockManager()->LoadFromStream(&stream);
}

void rptWriteFormPlacement(TCustomIniFile* Ini, TCustomForm* Form) {
  // The section is named by class, so forms of the same class share one entry.
  const std::string s = "Form." + Form->ClassName();
  Ini->WriteInteger(s, "Left", Form->Left());
  Ini->WriteInteger(s, "Top", Form->Top());
  Ini->WriteInteger(s, "Width", Form->Width());
  Ini->WriteInteger(s, "Height", Form->Height());
  Ini->WriteBool(s, "Maximized", Form->WindowState() == wsMaximized);
  Ini->WriteBool(s, "Visible", Form->Visible());
  Ini->WriteString(s, "Dock", Form->HostDockSite() ? Form->HostDockSite()->Name() : std::string());
}

void rptReadFormPlacement(TCustomIniFile* Ini, TCustomForm* Form) {
  const std::string s = "Form." + Form->ClassName();
  if (Ini->ReadBool(s, "Maximized", false)) {
    Form->SetWindowState(wsMaximized);
  } else {
    Form->SetBounds(Ini->ReadInteger(s, "Left", Form->Left()), Ini->ReadInteger(s, "Top", Form->Top()),
                    Ini->ReadInteger(s, "Width", Form->Width()), Ini->ReadInteger(s, "Height", Form->Height()));
  }
  const std::string dock = Ini->ReadString(s, "Dock", "");
  if (!dock.empty() && Form->Owner()) {
    if (auto* site = dynamic_cast<TWinControl*>(rptComponentByPath(Form->Owner(), dock))) Form->ManualDock(site);
  }
  // Only a change of visibility is applied: a form that reads its placement while it is being
  // shown (its show handler) and is to stay visible is not shown a second time from inside its
  // own showing.
  const bool visible = Ini->ReadBool(s, "Visible", true);
  if (visible != Form->Visible()) Form->SetVisible(visible);
}
