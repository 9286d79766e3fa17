// Grids: layout, painting, navigation and scrolling of TCustomGrid; the texts of TStringGrid.
#include "platform/vcl/grids.h"

#include <algorithm>

#include "platform/rtl/typinfo.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

// Lays out, paints and navigates a table of cells whose first rows and columns stay fixed while
// the rest scroll. The lengths of the width and height vectors are the table's size; the current
// cell, the selection's anchor and the first scrollable cell are indexes into it, clamped again
// whenever a count changes. Keys, mouse, wheel and the in-place edit box move the current cell
// through FocusCell, which stores any open edit first, asks SelectCell, then scrolls. MoveTopLeft
// sets the scroll position for those moves and for the scroll bars. Painting and hit testing skip
// the same scrolled-off cells, so the two must change together. The string grid keeps its texts in
// rows grown on demand.
ORV_CLASS_IMPL(TCustomGrid, TCustomControl)
ORV_CLASS_IMPL(TDrawGrid, TCustomGrid)
ORV_CLASS_IMPL(TStringGrid, TDrawGrid)

// The grid's in-place edit box: a borderless edit over the current cell.
class TInplaceEdit : public TCustomEdit {
public:
  // The box starts hidden; ShowEditor shows it once it has its text and its place over the cell.
  explicit TInplaceEdit(TCustomGrid* Grid) : TCustomEdit(Grid), FGrid(Grid) { SetVisible(false); }
  // True while ShowEditor loads the cell's own text, so that Change does not report the loading as
  // an edit.
  bool FLoading = false;

  // Up, Down, Page Up, Page Down and Tab store the text and are then replayed on the grid, which
  // does the actual move. If SetEditText throws, the replay is not reached and the editor stays on
  // its cell.
  void KeyDown(WORD& Key, TShiftState Shift) override {
    TCustomEdit::KeyDown(Key, Shift);
    switch (Key) {
      case VK_RETURN: FGrid->HideEditor(true); Key = 0; break;
      case VK_ESCAPE: FGrid->HideEditor(false); Key = 0; break;
      case VK_UP: case VK_DOWN: case VK_PRIOR: case VK_NEXT: case VK_TAB:
        FGrid->HideEditor(true);
        if (!FGrid->FEditorShowing) FGrid->KeyDown(Key, Shift);
        Key = 0;
        break;
      default: break;
    }
  }
  void WndProc(TMessage& M) override {
    if (M.Msg == WM_GETDLGCODE) {
      // Asks for Enter, Escape and Tab as well, which the dialog keyboard handling would otherwise
      // take before KeyDown sees them.
      M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTALLKEYS;
      return;
    }
    // KeyDown has already acted on these keys, but their WM_CHAR still arrives, and a single-line
    // edit control answers it with a beep.
    if (M.Msg == WM_CHAR && (M.WParam == '\r' || M.WParam == 27 || M.WParam == '\t')) return;
    TCustomEdit::WndProc(M);
    // Focus going elsewhere keeps what was typed.
    // A text the cell refuses is reported like any error of a user action; the editor closes
    // without it, since the focus is already on its way elsewhere.
    if (M.Msg == WM_KILLFOCUS && FGrid->FEditorShowing && reinterpret_cast<HWND>(M.WParam) != FGrid->Handle()) {
      try {
        FGrid->HideEditor(true);
      } catch (const Exception& E) {
        // The failed store left FEditorShowing true, so this second call still finds an editor to
        // close; without Commit it does not call SetEditText again.
        FGrid->HideEditor(false);
        Application()->HandleException(FGrid, E);
      }
    }
  }

protected:
  void CreateParams(TCreateParams& P) override {
    TCustomEdit::CreateParams(P);
    P.ExStyle &= ~static_cast<DWORD>(WS_EX_CLIENTEDGE);
    P.Style &= ~static_cast<DWORD>(WS_BORDER);
  }
  void Change() override {
    TCustomEdit::Change();
    // A derived grid learns here that the user has begun to change the cell.
    if (!FLoading) FGrid->EditorChanged();
  }

private:
  TCustomGrid* FGrid;
};

TCustomGrid::TCustomGrid(TComponent* AOwner) : TCustomControl(AOwner) {
  FWidth = 320;
  FHeight = 120;
  FTabStop = true;
  SetColor(clWindow);
  // The vectors hold the table's size as well as the widths and heights: ColCount and RowCount are
  // their lengths.
  FColWidths.assign(5, FDefaultColWidth);
  FRowHeights.assign(5, FDefaultRowHeight);
  // Cell 1,1 is the first one that is not fixed, because one column and one row are fixed by
  // default.
  FCurrent = FAnchor = FTopLeft = TGridCoord{1, 1};
}

TCustomGrid::~TCustomGrid() = default;

// The defaults given here repeat the starting values from the constructor and the field
// initialisers, so a change to one needs the same change in the other. The counts stand before the
// fixed counts, because SetFixedCols and SetFixedRows throw when the count is still too small.
void TCustomGrid::Publish(TPublisher<TCustomGrid>& P) {
  P.Prop("ColCount", &TCustomGrid::ColCount, &TCustomGrid::SetColCount).Default(5);
  P.Prop("RowCount", &TCustomGrid::RowCount, &TCustomGrid::SetRowCount).Default(5);
  P.Prop("FixedCols", &TCustomGrid::FixedCols, &TCustomGrid::SetFixedCols).Default(1);
  P.Prop("FixedRows", &TCustomGrid::FixedRows, &TCustomGrid::SetFixedRows).Default(1);
  P.Prop("DefaultColWidth", &TCustomGrid::DefaultColWidth, &TCustomGrid::SetDefaultColWidth).Default(64);
  P.Prop("DefaultRowHeight", &TCustomGrid::DefaultRowHeight, &TCustomGrid::SetDefaultRowHeight).Default(24);
  P.Prop("GridLineWidth", &TCustomGrid::GridLineWidth, &TCustomGrid::SetGridLineWidth).Default(1);
  P.Prop("FixedColor", &TCustomGrid::FixedColor, &TCustomGrid::SetFixedColor).Type("TColor");
  P.Prop("ScrollBars", &TCustomGrid::ScrollBars, &TCustomGrid::SetScrollBars).Default(ssBoth);
  P.Prop("DefaultDrawing", &TCustomGrid::DefaultDrawing, &TCustomGrid::SetDefaultDrawing).Default(true);
}

void TCustomGrid::CreateParams(TCreateParams& P) {
  TCustomControl::CreateParams(P);
  P.ExStyle |= WS_EX_CLIENTEDGE;
  // The scroll bars are window styles fixed here at creation, which is why SetScrollBars recreates
  // the window.
  if (FScrollBars == ssVertical || FScrollBars == ssBoth) P.Style |= WS_VSCROLL;
  if (FScrollBars == ssHorizontal || FScrollBars == ssBoth) P.Style |= WS_HSCROLL;
}

void TCustomGrid::CreateWindowHandle(const TCreateParams& P) {
  TCustomControl::CreateWindowHandle(P);
  // UpdateScrollRange does nothing without a handle, so sizes set before this moment reach the
  // scroll bars only now.
  UpdateScrollRange();
}

// ---- Size of the table ----

void TCustomGrid::SetColCount(int Value) {
  // A grid keeps at least one column; zero or a negative count becomes 1.
  Value = std::max(1, Value);
  if (Value == ColCount()) return;
  const int old = ColCount();
  FColWidths.resize(static_cast<size_t>(Value), FDefaultColWidth);
  // Leaves at least one column that is not fixed, which ClampCurrent and FocusCell rely on for a
  // valid range. With 3 fixed columns, a new count of 2 leaves 1 fixed, and a count of 1 leaves
  // none.
  if (FFixedCols >= Value) FFixedCols = Value - 1;
  ClampCurrent();
  // Runs when the new count and the clamped cells are in place: an override reads the new size
  // from ColCount and RowCount and gets the old one as arguments.
  SizeChanged(old, RowCount());
  UpdateScrollRange();
  Invalidate();
}

void TCustomGrid::SetRowCount(int Value) {
  Value = std::max(1, Value);
  if (Value == RowCount()) return;
  const int old = RowCount();
  FRowHeights.resize(static_cast<size_t>(Value), FDefaultRowHeight);
  // The same rule as for columns: at least one row must stay scrollable.
  if (FFixedRows >= Value) FFixedRows = Value - 1;
  ClampCurrent();
  SizeChanged(ColCount(), old);
  UpdateScrollRange();
  Invalidate();
}

void TCustomGrid::SetFixedCols(int Value) {
  // A bad fixed count is refused here, whereas SetColCount lowers the fixed count itself when the
  // table shrinks.
  if (Value < 0 || Value >= ColCount()) throw EInvalidGridOperation("Fixed column count must be less than column count");
  FFixedCols = Value;
  // Moves the current cell, the anchor and the scroll position out of columns that have just
  // become fixed.
  ClampCurrent();
  UpdateScrollRange();
  Invalidate();
}

void TCustomGrid::SetFixedRows(int Value) {
  if (Value < 0 || Value >= RowCount()) throw EInvalidGridOperation("Fixed row count must be less than row count");
  FFixedRows = Value;
  ClampCurrent();
  UpdateScrollRange();
  Invalidate();
}

void TCustomGrid::SetDefaultColWidth(int Value) {
  // Zero is allowed and gives the columns no width, though each still takes up its grid line.
  FDefaultColWidth = std::max(0, Value);
  std::fill(FColWidths.begin(), FColWidths.end(), FDefaultColWidth);
  ColWidthsChanged();
  UpdateScrollRange();
  Invalidate();
}

void TCustomGrid::SetDefaultRowHeight(int Value) {
  FDefaultRowHeight = std::max(0, Value);
  std::fill(FRowHeights.begin(), FRowHeights.end(), FDefaultRowHeight);
  RowHeightsChanged();
  UpdateScrollRange();
  Invalidate();
}

int TCustomGrid::ColWidths(int Index) const {
  // Reading outside the table gives the default width, while SetColWidths throws for the same
  // index.
  if (Index < 0 || Index >= ColCount()) return FDefaultColWidth;
  return FColWidths[static_cast<size_t>(Index)];
}

void TCustomGrid::SetColWidths(int Index, int Value) {
  if (Index < 0 || Index >= ColCount()) throw EInvalidGridOperation("Grid index out of range");
  FColWidths[static_cast<size_t>(Index)] = std::max(0, Value);
  ColWidthsChanged();
  UpdateScrollRange();
  Invalidate();
}

int TCustomGrid::RowHeights(int Index) const {
  if (Index < 0 || Index >= RowCount()) return FDefaultRowHeight;
  return FRowHeights[static_cast<size_t>(Index)];
}

void TCustomGrid::SetRowHeights(int Index, int Value) {
  if (Index < 0 || Index >= RowCount()) throw EInvalidGridOperation("Grid index out of range");
  FRowHeights[static_cast<size_t>(Index)] = std::max(0, Value);
  RowHeightsChanged();
  UpdateScrollRange();
  Invalidate();
}

void TCustomGrid::SetGridLineWidth(int Value) {
  FGridLineWidth = std::max(0, Value);
  UpdateScrollRange();
  Invalidate();
}

void TCustomGrid::SetOptions(TGridOptions Value) {
  FOptions = Value;
  // Selection spans the rows from the anchor to the current cell, so a range left over from before
  // would otherwise turn into several whole selected rows.
  if (FOptions.Contains(goRowSelect)) FAnchor = FCurrent;
  Invalidate();
}

void TCustomGrid::SetFixedColor(TColor Value) {
  if (Value == FFixedColor) return;
  FFixedColor = Value;
  Invalidate();
}

void TCustomGrid::SetScrollBars(TScrollStyle Value) {
  if (Value == FScrollBars) return;
  FScrollBars = Value;
  // Without a window nothing more is needed, as CreateParams reads the new value when one is made.
  if (HandleAllocated()) RecreateWnd();
}

// Pulls the three stored cells into the range from the fixed count to the last index. With the
// current column at 4, cutting 5 columns to 3 moves it to 2. The fields are written directly, so
// neither SelectCell nor TopLeftChanged is called.
void TCustomGrid::ClampCurrent() {
  auto clamp = [](int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); };
  FCurrent.X = clamp(FCurrent.X, FFixedCols, ColCount() - 1);
  FCurrent.Y = clamp(FCurrent.Y, FFixedRows, RowCount() - 1);
  FAnchor.X = clamp(FAnchor.X, FFixedCols, ColCount() - 1);
  FAnchor.Y = clamp(FAnchor.Y, FFixedRows, RowCount() - 1);
  FTopLeft.X = clamp(FTopLeft.X, FFixedCols, ColCount() - 1);
  FTopLeft.Y = clamp(FTopLeft.Y, FFixedRows, RowCount() - 1);
}

// ---- Geometry ----

int TCustomGrid::FixedWidth() const {
  int w = 0;
  // Each fixed column brings its own grid line: one default column takes 64 + 1 = 65 pixels.
  for (int c = 0; c < FFixedCols; ++c) w += ColWidths(c) + FGridLineWidth;
  return w;
}

int TCustomGrid::FixedHeight() const {
  int h = 0;
  for (int r = 0; r < FFixedRows; ++r) h += RowHeights(r) + FGridLineWidth;
  return h;
}

// The last cell, from From on, that fits wholly in the client area (From itself at least).
int TCustomGrid::LastFullyVisible(bool Cols, int From) const {
  auto* self = const_cast<TCustomGrid*>(this);
  int limit = Cols ? self->ClientWidth() : self->ClientHeight();
  // Scrollable cells start after the fixed ones, so the fixed extent is used up before the first
  // is counted.
  int pos = Cols ? FixedWidth() : FixedHeight();
  const int count = Cols ? ColCount() : RowCount();
  int last = From;
  for (int i = From; i < count; ++i) {
    pos += (Cols ? ColWidths(i) : RowHeights(i)) + FGridLineWidth;
    // The grid line after a cell must fit too. In a client area 320 wide with one fixed column and
    // default widths, starting at column 1 the ends lie at 130, 195, 260 and 325, so column 3 is
    // the last.
    if (pos > limit) break;
    last = i;
  }
  return last;
}

// Continuing that example, columns 1 to 3 fit, which makes VisibleColCount 3 - 1 + 1 = 3. Page
// keys and scroll bars use these counts as their step.
int TCustomGrid::VisibleRowCount() { return LastFullyVisible(false, FTopLeft.Y) - FTopLeft.Y + 1; }
int TCustomGrid::VisibleColCount() { return LastFullyVisible(true, FTopLeft.X) - FTopLeft.X + 1; }

RECT TCustomGrid::CellRect(int ACol, int ARow) {
  RECT r{0, 0, 0, 0};
  if (ACol < 0 || ARow < 0 || ACol >= ColCount() || ARow >= RowCount()) return r;
  // Scrollable cells before FTopLeft are scrolled off and have no place on the screen.
  if ((ACol >= FFixedCols && ACol < FTopLeft.X) || (ARow >= FFixedRows && ARow < FTopLeft.Y)) return r;
  int x = 0;
  for (int c = 0; c < ACol; ++c) {
    // Scrolled-off columns take no space. With one fixed column, FTopLeft.X at 3 and default
    // widths, column 4 starts after columns 0 and 3, at 130.
    if (c >= FFixedCols && c < FTopLeft.X) continue;
    x += ColWidths(c) + FGridLineWidth;
  }
  int y = 0;
  for (int rr = 0; rr < ARow; ++rr) {
    if (rr >= FFixedRows && rr < FTopLeft.Y) continue;
    y += RowHeights(rr) + FGridLineWidth;
  }
  // A cell that starts inside the client area keeps its full size even when its far edge lies
  // outside.
  if (x >= ClientWidth() || y >= ClientHeight()) return r;
  return RECT{x, y, x + ColWidths(ACol), y + RowHeights(ARow)};
}

TGridCoord TCustomGrid::MouseCoord(int X, int Y) {
  TGridCoord g{-1, -1};
  auto find = [&](bool cols, int p) {
    if (p < 0) return -1;
    const int count = cols ? ColCount() : RowCount();
    const int fixed = cols ? FFixedCols : FFixedRows;
    const int first = cols ? FTopLeft.X : FTopLeft.Y;
    int pos = 0;
    for (int i = 0; i < count; ++i) {
      if (i >= fixed && i < first) continue;
      pos += (cols ? ColWidths(i) : RowHeights(i)) + FGridLineWidth;
      // The grid line belongs to the cell before it: with a first column of 64 pixels and a line
      // of 1, point 64 is still column 0 and 65 is the next visible column.
      if (p < pos) return i;
    }
    return -1;
  };
  if (X >= ClientWidth() || Y >= ClientHeight()) return g;
  g.X = find(true, X);
  g.Y = find(false, Y);
  // A miss in one direction clears both, so a point below the last row reports no column either.
  // Callers can then test both against the fixed counts, since -1 is below any of them.
  if (g.X < 0 || g.Y < 0) g = TGridCoord{-1, -1};
  return g;
}

void TCustomGrid::MouseToCell(int X, int Y, int& ACol, int& ARow) {
  TGridCoord g = MouseCoord(X, Y);
  ACol = g.X;
  ARow = g.Y;
}

// ---- Selection and scrolling ----

TGridRect TCustomGrid::Selection() const {
  TGridRect s;
  s.Left = std::min(FAnchor.X, FCurrent.X);
  s.Right = std::max(FAnchor.X, FCurrent.X);
  s.Top = std::min(FAnchor.Y, FCurrent.Y);
  s.Bottom = std::max(FAnchor.Y, FCurrent.Y);
  if (FOptions.Contains(goRowSelect)) {
    s.Left = FFixedCols;
    s.Right = ColCount() - 1;
  }
  return s;
}

// The right bottom corner becomes the current cell and the left top one the anchor. SelectCell is
// not asked, and the corners are clamped before scrolling uses them as indexes.
void TCustomGrid::SetSelection(const TGridRect& Value) {
  FAnchor = TGridCoord{Value.Left, Value.Top};
  FCurrent = TGridCoord{Value.Right, Value.Bottom};
  ClampCurrent();
  ScrollIntoView(FCurrent.X, FCurrent.Y);
  Invalidate();
}

bool TCustomGrid::SelectCell(int ACol, int ARow) {
  // Without a handler the move is allowed.
  bool can = true;
  if (OnSelectCell) OnSelectCell(this, ACol, ARow, can);
  return can;
}

// ---- Editing in place ----

TCustomEdit* TCustomGrid::InplaceEditor() const { return FEditor; }

bool TCustomGrid::CanEditShow() {
  return FOptions.Contains(goEditing) && !FOptions.Contains(goRowSelect) && FCurrent.X >= FFixedCols &&
         FCurrent.Y >= FFixedRows;
}

void TCustomGrid::SetEditorMode(bool Value) {
  if (Value) ShowEditor(nullptr);
  else HideEditor(true);
}

void TCustomGrid::PlaceEditor() {
  RECT r = CellRect(FCurrent.X, FCurrent.Y);
  // The rectangle is empty when the current cell is scrolled off or has no width. The edit is then
  // stored and closed, so callers must check FEditorShowing afterwards.
  if (r.right <= r.left) {
    HideEditor(true);
    return;
  }
  FEditor->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void TCustomGrid::ShowEditor(const std::string* Initial) {
  if (FEditorShowing || !CanEditShow()) return;
  if (!FEditor) {
    FEditor = new TInplaceEdit(this);
    FEditor->SetParent(this);
  }
  FEditor->FLoading = true;
  FEditor->SetText(GetEditText(FCurrent.X, FCurrent.Y));
  FEditor->FLoading = false;
  // HideEditor stores only a modified text, so opening and closing without typing leaves the cell
  // alone.
  FEditor->SetModified(false);
  // Must be set before PlaceEditor, whose call of HideEditor would otherwise return at once.
  FEditorShowing = true;
  PlaceEditor();
  // PlaceEditor has closed the editor again because the cell has no visible place.
  if (!FEditorShowing) return;
  FEditor->SetFont(Font());
  FEditor->Show();
  if (HandleAllocated() && Showing()) FEditor->SetFocus();
  if (Initial) {
    // The typed character replaces the text.
    FEditor->SetText(*Initial);
    // Counts the typed character as an edit, so it is stored even if nothing more is typed.
    FEditor->SetModified(true);
  } else {
    FEditor->SelectAll();
  }
  const int n = static_cast<int>(FEditor->Text().size());
  // Puts the caret after the typed character, so that the next one is appended.
  if (Initial) FEditor->SetSelStart(n);
}

void TCustomGrid::HideEditor(bool Commit) {
  if (!FEditorShowing) return;
  if (Commit && FEditor->Modified()) {
    SetEditText(FCurrent.X, FCurrent.Y, FEditor->Text());  // may throw: the editor stays
    FEditor->SetModified(false);
  }
  // Cleared before Hide, because hiding a focused box sends it WM_KILLFOCUS, and its WndProc would
  // otherwise try to store and close a second time.
  FEditorShowing = false;
  // Has to be read before Hide, which takes the focus away.
  const bool hadFocus = FEditor->Focused();
  FEditor->Hide();
  if (hadFocus && CanFocus()) SetFocus();
  InvalidateCell(FCurrent.X, FCurrent.Y);
}

void TCustomGrid::FocusCell(int ACol, int ARow, bool MoveAnchor) {
  // The text must be stored while FCurrent still names the cell it was typed in. If the store
  // throws, the move does not take place.
  HideEditor(true);
  ACol = std::clamp(ACol, FFixedCols, ColCount() - 1);
  ARow = std::clamp(ARow, FFixedRows, RowCount() - 1);
  if (ACol < FFixedCols || ARow < FFixedRows) return;  // nothing but fixed cells
  // SelectCell is asked only about a different cell. Choosing the current cell again still resets
  // the anchor and scrolls it back into view.
  if ((ACol != FCurrent.X || ARow != FCurrent.Y) && !SelectCell(ACol, ARow)) return;
  FCurrent = TGridCoord{ACol, ARow};
  // Keeping the anchor in place is what extends a range; without goRangeSelect it follows, and the
  // range stays one cell.
  if (MoveAnchor || !FOptions.Contains(goRangeSelect)) FAnchor = FCurrent;
  ScrollIntoView(ACol, ARow);
  Invalidate();
}

// Scrolls no further than needed: back to the cell when it lies before the first one, or forward
// one step at a time until it fits. In the 320-pixel example, going to column 4 moves the first
// column from 1 to 2. A cell larger than the space ends up first.
void TCustomGrid::ScrollIntoView(int ACol, int ARow) {
  int left = FTopLeft.X, top = FTopLeft.Y;
  if (ACol < left) left = ACol;
  else
    while (left < ACol && LastFullyVisible(true, left) < ACol) ++left;
  if (ARow < top) top = ARow;
  else
    while (top < ARow && LastFullyVisible(false, top) < ARow) ++top;
  MoveTopLeft(left, top);
}

// Takes any position and clamps it, so callers may pass values beyond either end.
void TCustomGrid::MoveTopLeft(int ALeft, int ATop) {
  // The last scroll position leaves the last cell at the bottom/right edge.
  auto maxFirst = [&](bool cols) {
    const int count = cols ? ColCount() : RowCount();
    const int fixed = cols ? FFixedCols : FFixedRows;
    const int limit = (cols ? ClientWidth() : ClientHeight()) - (cols ? FixedWidth() : FixedHeight());
    // Walks back from the last cell while the cells still fit. With 320 pixels less 65 fixed, 255
    // remain: columns 4, 3 and 2 use 195, a fourth would need 260, so column 2 is the furthest
    // first column. A last cell too large to fit remains a valid first one.
    int used = 0, first = count - 1;
    for (int i = count - 1; i >= fixed; --i) {
      used += (cols ? ColWidths(i) : RowHeights(i)) + FGridLineWidth;
      if (used > limit) break;
      first = i;
    }
    return std::max(fixed, first);
  };
  ALeft = std::clamp(ALeft, FFixedCols, std::max(FFixedCols, maxFirst(true)));
  ATop = std::clamp(ATop, FFixedRows, std::max(FFixedRows, maxFirst(false)));
  // Scrolling against an end stops here, with no repaint and no OnTopLeftChanged.
  if (ALeft == FTopLeft.X && ATop == FTopLeft.Y) return;
  FTopLeft = TGridCoord{ALeft, ATop};
  // Comes after FTopLeft is set, since CellRect works from it; the editor follows its cell or
  // closes when the cell leaves the view.
  if (FEditorShowing) PlaceEditor();
  UpdateScrollRange();
  Invalidate();
  TopLeftChanged();
}

void TCustomGrid::TopLeftChanged() {
  if (OnTopLeftChanged) OnTopLeftChanged(this);
}

void TCustomGrid::UpdateScrollRange() {
  if (!HandleAllocated()) return;
  auto set = [&](int bar, int fixed, int count, int first, int page) {
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    // Positions count scrollable cells from 0. With 5 columns, 1 fixed and a page of 3, the
    // maximum is 3, and Windows stops the thumb at 3 - 3 + 1 = 1, which is column 2, the same
    // limit MoveTopLeft finds.
    si.nMax = std::max(0, count - fixed - 1);
    si.nPage = static_cast<UINT>(std::max(1, page));
    si.nPos = first - fixed;
    SetScrollInfo(FHandle, bar, &si, TRUE);
  };
  if (FScrollBars == ssVertical || FScrollBars == ssBoth)
    set(SB_VERT, FFixedRows, RowCount(), FTopLeft.Y, VisibleRowCount());
  if (FScrollBars == ssHorizontal || FScrollBars == ssBoth)
    set(SB_HORZ, FFixedCols, ColCount(), FTopLeft.X, VisibleColCount());
}

// Turns a scroll bar request into a new first row or column. The result may lie outside the table,
// as SB_BOTTOM shows by passing the count itself; MoveTopLeft clamps it.
void TCustomGrid::Scroll(bool Vertical, WPARAM Code) {
  int first = Vertical ? FTopLeft.Y : FTopLeft.X;
  const int fixed = Vertical ? FFixedRows : FFixedCols;
  const int page = Vertical ? VisibleRowCount() : VisibleColCount();
  switch (LOWORD(Code)) {
    case SB_LINEUP: --first; break;
    case SB_LINEDOWN: ++first; break;
    case SB_PAGEUP: first -= page; break;
    case SB_PAGEDOWN: first += page; break;
    case SB_THUMBTRACK:
      // Without goThumbTracking the grid waits for SB_THUMBPOSITION, which comes when the thumb is
      // released.
      if (!FOptions.Contains(goThumbTracking)) return;
      // Adds back the fixed count that UpdateScrollRange took off the position.
      first = fixed + HIWORD(Code);
      break;
    case SB_THUMBPOSITION: first = fixed + HIWORD(Code); break;
    case SB_TOP: first = fixed; break;
    case SB_BOTTOM: first = Vertical ? RowCount() : ColCount(); break;
    default: return;
  }
  if (Vertical) MoveTopLeft(FTopLeft.X, first);
  else MoveTopLeft(first, FTopLeft.Y);
}

void TCustomGrid::InvalidateCell(int ACol, int ARow) {
  if (!HandleAllocated()) return;
  RECT r = CellRect(ACol, ARow);
  // Includes the lines right of and below the cell, which Paint draws together with it.
  r.right += FGridLineWidth;
  r.bottom += FGridLineWidth;
  InvalidateRect(FHandle, &r, FALSE);
}

void TCustomGrid::InvalidateRow(int ARow) {
  if (!HandleAllocated()) return;
  RECT r = CellRect(0, ARow);
  r.right = ClientWidth();
  r.bottom += FGridLineWidth;
  InvalidateRect(FHandle, &r, FALSE);
}

// ---- Painting ----

void TCustomGrid::DrawCell(int ACol, int ARow, const RECT& ARect, TGridDrawState AState) {
  // With DefaultDrawing, Paint has already filled the background and set the font, so a handler
  // draws on top of that.
  if (OnDrawCell) OnDrawCell(this, ACol, ARow, ARect, AState);
}

void TCustomGrid::Paint() {
  TCanvas* c = Canvas();
  RECT client = ClientRect();
  const TGridRect sel = Selection();
  const bool focused = Focused();
  int y = 0;
  for (int r = 0; r < RowCount() && y < client.bottom; ++r) {
    // Skips scrolled-off rows without advancing y, just as CellRect does.
    if (r >= FFixedRows && r < FTopLeft.Y) continue;
    const int h = RowHeights(r);
    int x = 0;
    for (int col = 0; col < ColCount() && x < client.right; ++col) {
      if (col >= FFixedCols && col < FTopLeft.X) continue;
      const int w = ColWidths(col);
      const bool fixed = col < FFixedCols || r < FFixedRows;
      RECT cell{x, y, x + w, y + h};
      TGridDrawState state;
      if (fixed) state += gdFixed;
      bool isCurrent = col == FCurrent.X && r == FCurrent.Y;
      // The current cell carries gdSelected as well, even where the rule below leaves it without
      // the highlight colours.
      if (!fixed && col >= sel.Left && col <= sel.Right && r >= sel.Top && r <= sel.Bottom) state += gdSelected;
      if (isCurrent && focused) state += gdFocused;
      // The current cell of a grid that does not select whole rows shows as focused, not
      // highlighted, unless goDrawFocusSelected.
      bool highlight = state.Contains(gdSelected) &&
                       (FOptions.Contains(goDrawFocusSelected) || FOptions.Contains(goRowSelect) || !isCurrent);
      // Grid lines: the strip right of and below the cell.
      const bool vline = FOptions.Contains(fixed ? goFixedVertLine : goVertLine);
      const bool hline = FOptions.Contains(fixed ? goFixedHorzLine : goHorzLine);
      if (FGridLineWidth > 0) {
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(fixed ? clBlack : clSilver);
        // Both strips reach across the corner where they meet, so it is covered when only one of
        // the two lines is on.
        if (vline) c->FillRect(RECT{cell.right, cell.top, cell.right + FGridLineWidth, cell.bottom + FGridLineWidth});
        if (hline) c->FillRect(RECT{cell.left, cell.bottom, cell.right + FGridLineWidth, cell.bottom + FGridLineWidth});
        // Without a line the cell's own colour fills the gap.
        if (!vline) cell.right += FGridLineWidth;
        if (!hline) cell.bottom += FGridLineWidth;
      }
      if (FDefaultDrawing) {
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(fixed ? FFixedColor : highlight ? clHighlight : Color());
        // Assigned anew for each cell, so that the highlight's text colour or a handler's font
        // does not carry over to the next one.
        c->Font()->Assign(Font());
        if (highlight) c->Font()->SetColor(clHighlightText);
        c->FillRect(cell);
        if (fixed) {
          RECT e = cell;
          DrawEdge(c->Handle(), &e, BDR_RAISEDINNER, BF_TOPLEFT);
        }
      }
      if (highlight) state += gdSelected;
      // The handler gets the cell without its grid lines, even when the fill above was widened
      // over the gap.
      DrawCell(col, r, RECT{x, y, x + w, y + h}, state);
      // Drawn after DrawCell, or the cell's contents would cover it. With goRowSelect one
      // rectangle around the whole row, drawn after its last cell, takes its place.
      if (FDefaultDrawing && state.Contains(gdFocused) && !FOptions.Contains(goRowSelect)) c->DrawFocusRect(RECT{x, y, x + w, y + h});
      x += w + FGridLineWidth;
    }
    // WM_ERASEBKGND is answered without erasing, so the space right of the last column has to be
    // filled here, and the space below the last row after the loop.
    if (x < client.right) {
      c->Brush()->SetColor(Color());
      c->FillRect(RECT{x, y, client.right, y + h + FGridLineWidth});
    }
    if (FDefaultDrawing && focused && FOptions.Contains(goRowSelect) && r == FCurrent.Y)
      c->DrawFocusRect(RECT{FixedWidth(), y, std::min<int>(x - FGridLineWidth, client.right), y + h});
    y += h + FGridLineWidth;
  }
  if (y < client.bottom) {
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(Color());
    c->FillRect(RECT{0, y, client.right, client.bottom});
  }
}

// ---- Input ----

void TCustomGrid::KeyDown(WORD& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  // The inherited call may have used up the key by setting it to 0.
  if (Key == 0) return;
  const bool ctrl = Shift.Contains(ssCtrl);
  const bool extend = Shift.Contains(ssShift) && FOptions.Contains(goRangeSelect) && !FOptions.Contains(goRowSelect);
  int col = FCurrent.X, row = FCurrent.Y;
  const int page = VisibleRowCount();
  switch (Key) {
    case VK_UP: --row; break;
    case VK_DOWN: ++row; break;
    // With whole rows selected there is no cell to step to sideways, so Left and Right scroll the
    // view instead.
    case VK_LEFT: if (FOptions.Contains(goRowSelect)) { MoveTopLeft(FTopLeft.X - 1, FTopLeft.Y); Key = 0; return; } --col; break;
    case VK_RIGHT: if (FOptions.Contains(goRowSelect)) { MoveTopLeft(FTopLeft.X + 1, FTopLeft.Y); Key = 0; return; } ++col; break;
    // The view moves by the same page as the cell, which keeps the cell at about the same height
    // on the screen. FocusCell then clamps the row.
    case VK_PRIOR: row -= page; MoveTopLeft(FTopLeft.X, FTopLeft.Y - page); break;
    case VK_NEXT: row += page; MoveTopLeft(FTopLeft.X, FTopLeft.Y + page); break;
    // Only the row depends on Ctrl: Home alone goes to the first scrollable column of the same
    // row, Ctrl+Home to the first scrollable cell of the grid. End works the same way.
    case VK_HOME: if (ctrl) row = FFixedRows; col = FFixedCols; break;
    case VK_END: if (ctrl) row = RowCount() - 1; col = ColCount() - 1; break;
    case VK_F2:
      ShowEditor(nullptr);
      Key = 0;
      return;
    case VK_RETURN:
      // Leaves Key unchanged when the cell cannot be edited, so that Enter is not used up here.
      if (!CanEditShow()) return;
      ShowEditor(nullptr);
      Key = 0;
      return;
    case VK_TAB:
      if (!FOptions.Contains(goTabs) || FOptions.Contains(goRowSelect) || ctrl) return;
      if (Shift.Contains(ssShift)) {
        // Tab runs through the rows like text: with 5 columns, 1 of them fixed, Tab from column 4
        // goes to column 1 of the next row, and Shift+Tab goes back.
        if (--col < FFixedCols) { col = ColCount() - 1; --row; }
      } else if (++col >= ColCount()) {
        col = FFixedCols;
        ++row;
      }
      // Before the first cell or past the last, Tab is used up but the current cell stays.
      if (row < FFixedRows || row >= RowCount()) { Key = 0; return; }
      break;
    default: return;
  }
  // Clamping in FocusCell makes an arrow key at the edge stay on its cell; the key counts as used
  // even when SelectCell refuses the move.
  FocusCell(col, row, !extend);
  Key = 0;
}

int TCustomGrid::SizingColAt(int X, int Y) {
  // Columns are sized only from the title rows, so without a fixed row there is nothing to grab.
  if (!FOptions.Contains(goColSizing) || FFixedRows == 0 || Y < 0 || Y >= FixedHeight()) return -1;
  int x = 0;
  for (int c = 0; c < ColCount() && x < ClientWidth(); ++c) {
    if (c >= FFixedCols && c < FTopLeft.X) continue;
    x += ColWidths(c);
    // For a first column of 64 pixels and a line of 1, points 62 to 66 match: the line and two
    // pixels on either side.
    if (X >= x - 2 && X <= x + FGridLineWidth + 1) return c;
    x += FGridLineWidth;
  }
  return -1;
}

void TCustomGrid::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // The editor's WndProc does not store its text when the focus goes to the grid itself; FocusCell
  // does that when a cell is clicked.
  if (CanFocus() && !Focused()) SetFocus();
  if (Button == mbLeft && (FSizingCol = SizingColAt(X, Y)) >= 0) {
    // Row 0 has a visible rectangle here, because SizingColAt finds a column only when there are
    // fixed rows.
    FSizingStart = CellRect(FSizingCol, 0).left;
    TCustomControl::MouseDown(Button, Shift, X, Y);
    return;
  }
  if (Button == mbLeft) {
    TGridCoord g = MouseCoord(X, Y);
    // A click on a title cell, or outside the cells where both are -1, does not move the current
    // cell.
    if (g.X >= FFixedCols && g.Y >= FFixedRows) {
      const bool extend = Shift.Contains(ssShift) && FOptions.Contains(goRangeSelect);
      FocusCell(g.X, g.Y, !extend);
      FSelecting = FOptions.Contains(goRangeSelect) && !FOptions.Contains(goRowSelect);
    }
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomGrid::MouseMove(TShiftState Shift, int X, int Y) {
  if (FSizingCol >= 0) {
    // The width follows the mouse from the column's left edge: with the edge at 65, a mouse at 165
    // gives 100. At least one pixel remains.
    if (Shift.Contains(ssLeft)) SetColWidths(FSizingCol, std::max(1, X - FSizingStart));
    TCustomControl::MouseMove(Shift, X, Y);
    return;
  }
  if (FSelecting && Shift.Contains(ssLeft)) {
    TGridCoord g = MouseCoord(X, Y);
    // Moves within the same cell are ignored, so SelectCell is not asked and the grid is not
    // repainted at every mouse step. The anchor stays where the button went down.
    if (g.X >= FFixedCols && g.Y >= FFixedRows && (g.X != FCurrent.X || g.Y != FCurrent.Y)) FocusCell(g.X, g.Y, false);
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void TCustomGrid::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // Releasing any button ends both kinds of drag.
  FSelecting = false;
  FSizingCol = -1;
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TCustomGrid::WndProc(TMessage& M) {
  switch (M.Msg) {
    case WM_GETDLGCODE:
      // Tab moves between cells; a grid that selects whole rows has no cells to step through,
      // so Tab leaves it for the next control of the form.
      M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS |
                 (FOptions.Contains(goTabs) && !FOptions.Contains(goRowSelect) ? static_cast<LRESULT>(DLGC_WANTTAB) : 0);
      return;
    case WM_ERASEBKGND:
      M.Result = 1;  // Paint covers every pixel
      return;
    case WM_SIZE:
      TCustomControl::WndProc(M);
      // Passing the same position clamps it again: a larger window can show more cells, and the
      // first one then moves back so that no needless gap follows the last.
      MoveTopLeft(FTopLeft.X, FTopLeft.Y);
      // MoveTopLeft returns early when the position holds, yet the page size may have changed with
      // the window.
      UpdateScrollRange();
      return;
    case WM_VSCROLL:
    case WM_HSCROLL:
      Scroll(M.Msg == WM_VSCROLL, M.WParam);
      M.Result = 0;
      return;
    case WM_MOUSEWHEEL: {
      const int delta = GET_WHEEL_DELTA_WPARAM(M.WParam);
      if (!DoMouseWheel(KeysToShiftState(LOWORD(M.WParam)), delta, POINT{0, 0})) {
        // The wheel moves the current cell, not just the view: one notch forward is 120 and gives
        // -1, a row up; -240 gives two rows down.
        const int rows = -delta / WHEEL_DELTA;
        FocusCell(FCurrent.X, FCurrent.Y + rows, true);
      }
      M.Result = 1;
      return;
    }
    case WM_CHAR:
      TCustomControl::WndProc(M);
      // Control characters, such as those from Enter, Escape and Backspace, do not open the
      // editor. M is read after the inherited call, so a change made there counts.
      if (M.WParam >= 32 && M.WParam != 127 && !FEditorShowing && CanEditShow()) {
        const std::string typed(1, static_cast<char>(M.WParam));
        ShowEditor(&typed);
      }
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The focus rectangle and gdFocused depend on the focus, so the cells are painted again.
      Invalidate();
      break;
  }
  TCustomControl::WndProc(M);
}

// ---- TStringGrid ----

const TStringGrid::TCellData* TStringGrid::Find(int ACol, int ARow) const {
  if (ARow < 0 || ACol < 0 || static_cast<size_t>(ARow) >= FData.size()) return nullptr;
  const auto& row = FData[static_cast<size_t>(ARow)];
  if (static_cast<size_t>(ACol) >= row.size()) return nullptr;
  return &row[static_cast<size_t>(ACol)];
}

std::string TStringGrid::Cells(int ACol, int ARow) const {
  const TCellData* d = Find(ACol, ARow);
  // Reading outside the table gives an empty text, while SetCells throws there.
  return d ? d->Text : std::string();
}

void TStringGrid::SetCells(int ACol, int ARow, const std::string& Value) {
  if (ACol < 0 || ARow < 0 || ACol >= ColCount() || ARow >= RowCount())
    throw EInvalidGridOperation("Grid index out of range");
  // Grows just far enough: in an empty grid, storing column 2 of row 3 makes four rows, the first
  // three empty and the last with three cells.
  if (FData.size() <= static_cast<size_t>(ARow)) FData.resize(static_cast<size_t>(ARow) + 1);
  auto& row = FData[static_cast<size_t>(ARow)];
  if (row.size() <= static_cast<size_t>(ACol)) row.resize(static_cast<size_t>(ACol) + 1);
  row[static_cast<size_t>(ACol)].Text = Value;
  InvalidateCell(ACol, ARow);
}

TObject* TStringGrid::Objects(int ACol, int ARow) const {
  const TCellData* d = Find(ACol, ARow);
  return d ? d->Object : nullptr;
}

void TStringGrid::SetObjects(int ACol, int ARow, TObject* Value) {
  if (ACol < 0 || ARow < 0 || ACol >= ColCount() || ARow >= RowCount())
    throw EInvalidGridOperation("Grid index out of range");
  if (FData.size() <= static_cast<size_t>(ARow)) FData.resize(static_cast<size_t>(ARow) + 1);
  auto& row = FData[static_cast<size_t>(ARow)];
  if (row.size() <= static_cast<size_t>(ACol)) row.resize(static_cast<size_t>(ACol) + 1);
  // Objects are not drawn, so nothing is repainted. The grid keeps just the pointer and does not
  // delete the object.
  row[static_cast<size_t>(ACol)].Object = Value;
}

// Gives one entry per row of the grid, with empty texts for cells not stored, so the positions
// match the row indexes.
std::vector<std::string> TStringGrid::Cols(int Index) const {
  std::vector<std::string> out;
  for (int r = 0; r < RowCount(); ++r) out.push_back(Cells(Index, r));
  return out;
}

std::vector<std::string> TStringGrid::Rows(int Index) const {
  std::vector<std::string> out;
  for (int c = 0; c < ColCount(); ++c) out.push_back(Cells(c, Index));
  return out;
}

void TStringGrid::SizeChanged(int, int) {
  // Cells outside the new size are forgotten.
  if (FData.size() > static_cast<size_t>(RowCount())) FData.resize(static_cast<size_t>(RowCount()));
  // Only ever shortens: texts and object pointers cut off here do not come back when the table
  // grows again.
  for (auto& row : FData)
    if (row.size() > static_cast<size_t>(ColCount())) row.resize(static_cast<size_t>(ColCount()));
}

void TStringGrid::DrawCell(int ACol, int ARow, const RECT& ARect, TGridDrawState AState) {
  if (DefaultDrawing()) {
    TCanvas* c = Canvas();
    // A clear brush lets the fill that Paint made, highlight included, show behind the text.
    c->Brush()->SetStyle(bsClear);
    c->TextRect(ARect, ARect.left + 2, ARect.top + 2, Cells(ACol, ARow));
    c->Brush()->SetStyle(bsSolid);
  }
  // Comes last, so an OnDrawCell handler can paint over the text.
  TDrawGrid::DrawCell(ACol, ARow, ARect, AState);
}

void TDrawGrid::Publish(TPublisher<TDrawGrid>& P) {
  P.Redeclare("TabStop").Default(true);
  // The default set repeats the initialiser of FOptions and has to be kept equal to it.
  P.Prop("Options", &TDrawGrid::Options, &TDrawGrid::SetOptions).Type(SetTypeInfo("TGridOptions", TypeInfo<TGridOption>())).Default(TGridOptions{goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine, goRangeSelect});
  P.Event<TDrawCellEvent>("OnDrawCell", &TDrawGrid::OnDrawCell).Type("TDrawCellEvent");
  P.Event<TSelectCellEvent>("OnSelectCell", &TDrawGrid::OnSelectCell).Type("TSelectCellEvent");
  P.Event<TNotifyEvent>("OnTopLeftChanged", &TDrawGrid::OnTopLeftChanged).Type("TNotifyEvent");
}
