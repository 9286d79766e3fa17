// The data-aware grid: layout from the columns, rows from the link's window, navigation through
// the data set, painting of titles, indicator and field texts.
#include <algorithm>
#include <memory>

#include "platform/rtl/typinfo.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/dbgrids.h"

// Shows the rows of a data set as a grid and turns grid navigation into data set moves. Keys,
// clicks, the wheel and the vertical scroll bar go to FDataLink or the data set, whose
// notifications come back through the handlers set in the constructor. LayoutChanged rebuilds the
// columns and ends in DataChanged, which copies the link's row count and current row into the
// grid. Both raise FUpdating while they work, so that the setters they call do not start them
// again or move the data set. Painting and editing find their field through FColMap, which leaves
// out hidden columns.
ORV_CLASS_IMPL(TDBGrid, TCustomGrid)

namespace {
constexpr int kIndicatorWidth = 11;

// Numeric fields are drawn against the right edge of the cell, all other types against the left.
bool RightAligned(TField* F) {
  switch (F->DataType()) {
    case ftSmallint: case ftInteger: case ftWord: case ftFloat: case ftCurrency: case ftBCD:
    case ftAutoInc: case ftLargeint:
      return true;
    default:
      return false;
  }
}
}  // namespace

TDBGrid::TDBGrid(TComponent* AOwner)
    : TCustomGrid(AOwner), FColumns(std::make_unique<TDBGridColumns>(this)),
      FDataLink(std::make_unique<TGridDataLink>(FColumns.get())), FTitleFont(std::make_unique<TFont>()) {
  // Any change of the title font counts as the program's own choice, except the copy TitleFont
  // makes itself, which it marks with FSyncingTitle.
  FTitleFont->OnChange = [this](TObject*) {
    if (FSyncingTitle) return;
    FTitleFontSet = true;
    Invalidate();
  };
  FWidth = 320;
  FHeight = 120;
  SetDefaultRowHeight(18);
  FDataLink->OnChanged = [this] { DataChanged(); };
  FDataLink->OnScrolled = [this](int) { DataChanged(); };
  FDataLink->OnLayoutChanged = [this] { LayoutChanged(); };
  FDataLink->OnEditingChanged = [this] { Invalidate(); };
  FColumns->OnColumnsChanged = [this] { LayoutChanged(); };
  // Runs last because it ends in LayoutChanged, which needs the columns, the link and the row
  // height in place.
  SetOptions(FDBOptions);
}

// The handlers are cleared before the data source is detached: detaching can notify the link, and
// a handler would then lay out a grid that is being destroyed.
TDBGrid::~TDBGrid() {
  FColumns->OnColumnsChanged = nullptr;
  FDataLink->OnChanged = nullptr;
  FDataLink->OnScrolled = nullptr;
  FDataLink->OnLayoutChanged = nullptr;
  FDataLink->OnEditingChanged = nullptr;
  FDataLink->SetDataSource(nullptr);
}

void TDBGrid::Publish(TPublisher<TDBGrid>& P) {
  P.Prop("DataSource", &TDBGrid::DataSource, &TDBGrid::SetDataSource);
  P.Prop("ReadOnly", &TDBGrid::ReadOnly, &TDBGrid::SetReadOnly);
}

// The layout is redone here whether or not the link reported a change of its own.
void TDBGrid::SetDataSource(TDataSource* Value) {
  FDataLink->SetDataSource(Value);
  LayoutChanged();
}

// Translates the data grid's options into those of the base grid. dgTitles and dgIndicator have no
// counterpart there: they act through TitleOffset and IndicatorOffset, which is why the layout is
// redone at the end.
void TDBGrid::SetOptions(TDBGridOptions Value) {
  FDBOptions = Value;
  TGridOptions g;
  if (Value.Contains(dgColLines)) g += TGridOptions{goFixedVertLine, goVertLine};
  if (Value.Contains(dgRowLines)) g += TGridOptions{goFixedHorzLine, goHorzLine};
  if (Value.Contains(dgTabs)) g += goTabs;
  if (Value.Contains(dgRowSelect)) g += goRowSelect;
  if (Value.Contains(dgAlwaysShowSelection)) g += goDrawFocusSelected;
  if (Value.Contains(dgColumnResize)) g += goColSizing;
  if (Value.Contains(dgEditing)) g += goEditing;
  TCustomGrid::SetOptions(g);
  // One width serves both directions, so either kind of line is enough to make it 1.
  SetGridLineWidth(Value.Contains(dgColLines) || Value.Contains(dgRowLines) ? 1 : 0);
  LayoutChanged();
}

void TDBGrid::SetReadOnly(bool Value) {
  if (Value) HideEditor(false);
  FReadOnly = Value;
  FDataLink->SetReadOnly(Value);
}

// Goes from grid column to column object by way of FColMap. With an indicator and the second of
// three columns hidden, FColMap is {0, 2}, so grid column 2 gives entry 1, which is column 2.
TColumn* TDBGrid::ColumnAt(int ACol) const {
  const int i = ACol - IndicatorOffset();
  if (i < 0 || i >= static_cast<int>(FColMap.size())) return nullptr;
  return FColumns->Items(FColMap[static_cast<size_t>(i)]);
}

int TDBGrid::SelectedIndex() const {
  TColumn* c = ColumnAt(Col());
  return c ? c->Index() : -1;
}

// Value is an index among all columns, so it is searched for in FColMap; a hidden or unknown
// column leaves the selection alone.
void TDBGrid::SetSelectedIndex(int Value) {
  for (size_t i = 0; i < FColMap.size(); ++i)
    if (FColMap[i] == Value) {
      SetCol(static_cast<int>(i) + IndicatorOffset());
      return;
    }
}

TField* TDBGrid::SelectedField() const {
  TColumn* c = ColumnAt(Col());
  return c ? c->Field() : nullptr;
}

// Until the program changes the title font, each call copies the grid's font afresh, so later
// changes of that font carry over to the titles.
TFont* TDBGrid::TitleFont() {
  if (!FTitleFontSet) {
    FSyncingTitle = true;
    FTitleFont->Assign(Font());
    FSyncingTitle = false;
  }
  return FTitleFont.get();
}

int TDBGrid::RowAt(int Y) {
  const int r = MouseCoord(0, Y).Y - TitleOffset();
  if (r < 0 || !FDataLink->Active() || r >= FDataLink->RowCount()) return -1;
  return r;
}

// The title and the grid lines take their share first. With a client height of 120, rows of 18 and
// lines of 1, the title uses 19 and (120 - 19) / 19 gives 5 rows. The result is at least 1, even
// in a grid too low for a row.
int TDBGrid::VisibleDataRows() {
  const int line = GridLineWidth();
  const int title = TitleOffset() ? RowHeights(0) + line : 0;
  return std::max(1, (ClientHeight() - title) / std::max(1, DefaultRowHeight() + line));
}

// The link's window follows the grid's height. Without a window handle nothing is set; WM_SIZE and
// each new layout come through here again.
void TDBGrid::UpdateBufferCount() {
  if (!HandleAllocated()) return;
  FDataLink->SetBufferCount(VisibleDataRows());
}

// Columns, widths and fixed parts follow the column set and the options.
void TDBGrid::LayoutChanged() {
  if (FUpdating) return;
  ++FUpdating;
  try {
    FColMap.clear();
    for (int i = 0; i < FColumns->Count(); ++i)
      if (FColumns->Items(i)->Visible()) FColMap.push_back(i);
    const int ind = IndicatorOffset();
    // Fixed parts go first so that the counts never fall to them.
    SetFixedCols(0);
    SetFixedRows(0);
    // At least one column stays beside the indicator when no column is visible. DataChanged relies
    // on this: its clamp needs ColCount() - 1 to be no less than IndicatorOffset().
    SetColCount(ind + std::max<int>(1, static_cast<int>(FColMap.size())));
    if (ind) SetColWidths(0, kIndicatorWidth);
    for (size_t i = 0; i < FColMap.size(); ++i)
      SetColWidths(ind + static_cast<int>(i), FColumns->Items(FColMap[i])->Width());
    if (FColMap.empty()) SetColWidths(ind, DefaultColWidth());
    // Makes room for the title row plus one data row before the title is fixed; DataChanged sets
    // the real count afterwards.
    SetRowCount(std::max(RowCount(), TitleOffset() + 1));
    SetFixedCols(ind);
    SetFixedRows(TitleOffset());
  } catch (...) {
    --FUpdating;
    throw;
  }
  // The guard must be down before DataChanged is called, which otherwise returns at once.
  --FUpdating;
  UpdateBufferCount();
  DataChanged();
}

// Rows follow the link's window; the grid's current row is the data set's.
void TDBGrid::DataChanged() {
  if (FUpdating) return;
  ++FUpdating;
  const int title = TitleOffset();
  const bool active = FDataLink->Active();
  // The data set moved under an open editor: its text belonged to the old row.
  if (EditorMode() && (!active || title + std::max(0, FDataLink->CurrentRow()) != Row())) HideEditor(false);
  // A closed or empty data set still shows one blank row, so the grid has a row below the title.
  SetRowCount(title + (active ? std::max(1, FDataLink->RowCount()) : 1));
  // The position is written directly and not through SelectCell, which would send the move back to
  // the data set.
  FCurrent.Y = title + (active ? std::max(0, FDataLink->CurrentRow()) : 0);
  FCurrent.X = std::clamp(FCurrent.X, IndicatorOffset(), ColCount() - 1);
  FAnchor = FCurrent;
  // The grid itself stays at its first data row; scrolling through the rows happens in the link's
  // window.
  FTopLeft.Y = title;
  --FUpdating;
  UpdateScrollRange();
  Invalidate();
}

void TDBGrid::UpdateScrollRange() {
  if (!HandleAllocated()) return;
  // Horizontal: the grid's columns. Vertical: the current row within the whole result.
  TScrollStyle keep = ScrollBars();
  if (keep == ssHorizontal || keep == ssBoth) {
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMax = std::max(0, ColCount() - FixedCols() - 1);
    si.nPage = static_cast<UINT>(std::max(1, VisibleColCount()));
    si.nPos = LeftCol() - FixedCols();
    SetScrollInfo(FHandle, SB_HORZ, &si, TRUE);
  }
  if (keep == ssVertical || keep == ssBoth) {
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    TDataSet* ds = FDataLink->DataSet();
    const bool active = FDataLink->Active() && ds;
    const int count = active ? ds->RecordCount() : 0;
    si.nMax = std::max(0, count - 1);
    si.nPage = 1;
    // RecNo counts from 1 and the bar from 0: record 10 of 50 gives position 9 in a range of 0 to
    // 49. SB_THUMBPOSITION in WndProc adds the 1 back.
    si.nPos = active ? std::max(0, ds->RecNo() - 1) : 0;
    SetScrollInfo(FHandle, SB_VERT, &si, TRUE);
  }
}

// The grid, the link, the column and the field must all allow editing before the base grid is
// asked.
bool TDBGrid::CanEditShow() {
  if (FReadOnly || !FDBOptions.Contains(dgEditing) || !FDataLink->Active()) return false;
  TColumn* c = ColumnAt(Col());
  TField* f = c ? c->Field() : nullptr;
  return f && !c->ReadOnly() && f->CanModify() && TCustomGrid::CanEditShow();
}

std::string TDBGrid::GetEditText(int ACol, int) {
  TColumn* c = ColumnAt(ACol);
  TField* f = c ? c->Field() : nullptr;
  return f ? f->AsString() : std::string();
}

void TDBGrid::EditorChanged() {
  // The first change of the text: the row goes into edit mode (an empty result gets a new row).
  if (!FDataLink->Editing() && !FDataLink->Edit()) HideEditor(false);
}

// Stores the editor's text in the field, putting the row into edit mode first if needed. If the
// data set refuses that, the text is not stored.
void TDBGrid::SetEditText(int ACol, int, const std::string& Value) {
  TColumn* c = ColumnAt(ACol);
  TField* f = c ? c->Field() : nullptr;
  if (!f) return;
  if (!FDataLink->Editing() && !FDataLink->Edit()) return;
  f->SetAsString(Value);
}

// Copies the grid's widths back to the columns. The guard matters both ways: widths set by
// LayoutChanged are not copied back, and SetWidth, which reports a column change, does not start a
// new layout in the middle of the loop.
void TDBGrid::ColWidthsChanged() {
  if (FUpdating) return;
  ++FUpdating;
  for (size_t i = 0; i < FColMap.size(); ++i)
    FColumns->Items(FColMap[i])->SetWidth(ColWidths(IndicatorOffset() + static_cast<int>(i)));
  --FUpdating;
}

// Another row is first asked of the data set, and the cell is accepted only if the link then
// stands on that row. While FUpdating is set the data set is left alone.
bool TDBGrid::SelectCell(int ACol, int ARow) {
  if (!FUpdating && FDataLink->Active() && ARow - TitleOffset() != FDataLink->CurrentRow()) {
    FDataLink->SelectRow(ARow - TitleOffset());
    // The data set decides where it stands (a failed move leaves the row).
    if (FDataLink->CurrentRow() != ARow - TitleOffset()) return false;
  }
  return TCustomGrid::SelectCell(ACol, ARow);
}

void TDBGrid::KeyDown(WORD& Key, TShiftState Shift) {
  TDataSet* ds = FDataLink->Active() ? FDataLink->DataSet() : nullptr;
  const bool ctrl = Shift.Contains(ssCtrl);
  if (ds) {
    // Rows may be added and deleted from the keyboard in an editing grid.
    const bool canChange = !FReadOnly && FDBOptions.Contains(dgEditing) && ds->CanModify();
    // Taken before any key acts, since the moves below can end the insert state.
    const bool blankNew = ds->State() == dsInsert && !ds->Modified();
    bool handled = true;
    switch (Key) {
      case VK_UP: FDataLink->MoveRows(-1); break;
      case VK_DOWN:
        // Down from the last row starts a new one (not from a new row still untouched).
        if (blankNew) FDataLink->MoveRows(1);
        else if (ds->MoveBy(1) == 0 && ds->Eof() && canChange) ds->Append();
        break;
      case VK_INSERT:
        if (canChange && !ctrl && !Shift.Contains(ssShift)) ds->Insert();
        else handled = false;
        break;
      case VK_DELETE:
        if (!ctrl || !canChange) {
          // Once Ctrl+Delete is allowed, the key counts as handled even if the set is empty or the
          // user declines, so it does not reach the base grid.
          handled = false;
        } else if (!ds->IsEmpty() &&
                   (!FDBOptions.Contains(dgConfirmDelete) ||
                    MessageDlg("Delete record?", mtConfirmation, TMsgDlgButtons{mbOK, mbCancel}, 0) == mrOk)) {
          ds->Delete();
        }
        break;
      case VK_PRIOR: FDataLink->MoveRows(-VisibleDataRows()); break;
      case VK_NEXT: FDataLink->MoveRows(VisibleDataRows()); break;
      case VK_HOME: if (ctrl) ds->First(); else handled = false; break;
      case VK_END: if (ctrl) ds->Last(); else handled = false; break;
      case VK_ESCAPE:
        if (ds->State() == dsEdit || ds->State() == dsInsert) ds->Cancel();
        else handled = false;
        break;
      default: handled = false;
    }
    // A handled key skips the base method, so OnKeyDown is raised here, after the data set has
    // acted, and the key is then cleared.
    if (handled) {
      if (OnKeyDown) OnKeyDown(this, Key, Shift);
      Key = 0;
      return;
    }
  }
  TCustomGrid::KeyDown(Key, Shift);
}

// The indicator has no column, so a click there moves the row but raises no OnCellClick; neither
// does a click on the titles.
void TDBGrid::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGridCoord g = MouseCoord(X, Y);
  // A click on the indicator selects its row.
  if (Button == mbLeft && g.X >= 0 && g.X < IndicatorOffset() && g.Y >= TitleOffset() && FDataLink->Active())
    FDataLink->SelectRow(g.Y - TitleOffset());
  TCustomGrid::MouseDown(Button, Shift, X, Y);
  if (Button == mbLeft && OnCellClick && g.Y >= FixedRows())
    if (TColumn* c = ColumnAt(g.X)) OnCellClick(c);
}

void TDBGrid::WndProc(TMessage& M) {
  switch (M.Msg) {
    case WM_SIZE:
      TCustomGrid::WndProc(M);
      UpdateBufferCount();
      DataChanged();
      return;
    // Handled completely here, because the bar stands for the whole result and not for the grid's
    // own rows. Dragging the thumb moves nothing until it is released.
    case WM_VSCROLL: {
      TDataSet* ds = FDataLink->Active() ? FDataLink->DataSet() : nullptr;
      if (ds) {
        switch (LOWORD(M.WParam)) {
          case SB_LINEUP: FDataLink->MoveRows(-1); break;
          case SB_LINEDOWN: FDataLink->MoveRows(1); break;
          case SB_PAGEUP: FDataLink->MoveRows(-VisibleDataRows()); break;
          case SB_PAGEDOWN: FDataLink->MoveRows(VisibleDataRows()); break;
          case SB_TOP: ds->First(); break;
          case SB_BOTTOM: ds->Last(); break;
          case SB_THUMBPOSITION: ds->SetRecNo(HIWORD(M.WParam) + 1); break;
          default: break;
        }
      }
      M.Result = 0;
      return;
    }
    case WM_MOUSEWHEEL: {
      const int delta = GET_WHEEL_DELTA_WPARAM(M.WParam);
      TDataSet* ds = FDataLink->Active() ? FDataLink->DataSet() : nullptr;
      if (!DoMouseWheel(KeysToShiftState(LOWORD(M.WParam)), delta, POINT{0, 0}) && ds)
        FDataLink->MoveRows(-delta / WHEEL_DELTA);
      M.Result = 1;
      return;
    }
    case CM_EXIT:
      // Leaving the grid drops a new row nobody typed into (not when the grid's own editor
      // takes the focus).
      if (!EditorMode() && FDBOptions.Contains(dgCancelOnExit) && FDataLink->Active() &&
          FDataLink->DataSet()->State() == dsInsert && !FDataLink->DataSet()->Modified())
        FDataLink->DataSet()->Cancel();
      break;
    case WM_GETDLGCODE:
      // As every grid: a grid of whole rows leaves Tab to the form (no cell to step to).
      M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS |
                 (FDBOptions.Contains(dgTabs) && !FDBOptions.Contains(dgRowSelect)
                      ? static_cast<LRESULT>(DLGC_WANTTAB)
                      : 0);
      return;
  }
  TCustomGrid::WndProc(M);
}

// With titles shown, grid row 0 becomes row -1, so a negative row means the title and other rows
// match the link's window.
void TDBGrid::DrawCell(int ACol, int ARow, const RECT& ARect, TGridDrawState AState) {
  TCanvas* c = Canvas();
  const int row = ARow - TitleOffset();
  if (ACol < IndicatorOffset()) {
    // The indicator: a triangle at the current row, "I" while editing, "*" while inserting.
    if (row < 0 || !FDataLink->Active() || row != FDataLink->CurrentRow()) return;
    TDataSetState st = FDataLink->DataSet()->State();
    c->Brush()->SetStyle(bsClear);
    c->Font()->SetColor(clWindowText);
    if (st == dsEdit || st == dsInsert) {
      const std::string mark = st == dsEdit ? "I" : "*";
      SIZE sz = c->TextExtent(mark);
      c->TextOut(ARect.left + (ARect.right - ARect.left - sz.cx) / 2,
                 ARect.top + (ARect.bottom - ARect.top - sz.cy) / 2, mark);
    } else {
      const int cy = (ARect.top + ARect.bottom) / 2;
      const int x = ARect.left + 3;
      c->Pen()->SetColor(clBlack);
      c->Brush()->SetStyle(bsSolid);
      c->Brush()->SetColor(clBlack);
      c->Polygon({POINT{x, cy - 4}, POINT{x + 4, cy}, POINT{x, cy + 4}});
    }
    // The brush is set back to solid for whatever is painted next, here and after each text below.
    c->Brush()->SetStyle(bsSolid);
    return;
  }
  TColumn* col = ColumnAt(ACol);
  if (!col) return;
  if (row < 0) {
    c->Brush()->SetStyle(bsClear);
    c->Font()->Assign(TitleFont());
    c->TextRect(ARect, ARect.left + 2, ARect.top + 2, col->Title()->Caption());
    c->Brush()->SetStyle(bsSolid);
    return;
  }
  // The blank row kept for a closed or empty data set fails this test and gets no text.
  if (FDataLink->Active() && row < FDataLink->RowCount()) {
    const std::string text = FDataLink->CellText(row, col->Index());
    TField* f = col->Field();
    int x = ARect.left + 2;
    // The text ends 2 pixels before the right edge: in a cell from 0 to 64, a text 20 wide starts
    // at 42.
    if (f && RightAligned(f)) x = ARect.right - 2 - c->TextWidth(text);
    c->Brush()->SetStyle(bsClear);
    c->TextRect(ARect, x, ARect.top + 2, text);
    c->Brush()->SetStyle(bsSolid);
    if (OnDrawColumnCell) {
      // The handler reads the fields of the row it draws.
      FDataLink->SetActiveRecord(row);
      try {
        OnDrawColumnCell(this, ARect, col->Index(), col, AState);
      } catch (...) {
        FDataLink->SetActiveRecord(-1);
        throw;
      }
      FDataLink->SetActiveRecord(-1);
    }
  }
}
