// The thumbnail grid: selection, mouse, keys, drag and play (see iemview.h).
//
// OnImageSelect, OnImageDeselect and OnViewChange are raised only inside a user action (a mouse,
// wheel, key or scroll-bar handler, the class library's events it raises first included), so
// selections made by program raise none.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "imaging/views/iemview.h"
#include "imaging/views/iemview_internal.h"
#include "imaging/views/ievirtualimagelist.h"
#include "platform/win/winuser.h"

namespace {

// Saves a flag and restores it at the end of the scope.
class TRestore {
public:
  // Holds a reference, so the flag must outlive this object. The old value also comes back on an
  // early return or an exception.
  explicit TRestore(bool& Flag) : FFlag(Flag), FSaved(Flag) {}
  ~TRestore() { FFlag = FSaved; }

private:
  bool& FFlag;
  bool FSaved;
};

}  // namespace

// ---------------------------------------------------------------- selection

void TImageryMView::FreeFetchedSelection() {
  // Looks the entry up by FSelectedItem, so callers run this before they change that index; later
  // the entry whose bitmap was handed out could not be found.
  if (FSelectedItem < 0 || FSelectedBitmap == nullptr) return;
  TIELock lock(FThreadCS);
  TIEImageInfo* info = ImageInfo(FSelectedItem);
  // Edits made through GetIEBitmap or the processing companion reach the store.
  if (info != nullptr && info->Image != nullptr && info->Image->Fetched)
    FImageList->ReleaseEntryBitmap(info->Image, true);
  FSelectedBitmap = nullptr;
}

// SetSelectedImage, SelectAll, SelectAtPos and SelectRangeFrom go through here. Without FAddMode
// the multi-selection is replaced; with it idx is toggled, unless FKeepMode holds it in.
// FSelectionChanged tells MouseUp whether the index was accepted.
void TImageryMView::SelectIndex(int idx) {
  FSelectionChanged = false;
  if (FPlaying || idx < 0 || idx >= GetImageCount()) return;
  FreeFetchedSelection();
  if (FEnableMultiSelect) {
    auto listed = std::find(FMultiSelectedImages.begin(), FMultiSelectedImages.end(), idx);
    if (!FAddMode) {
      // The list is emptied before the events go out, so an OnImageDeselect handler does not find
      // the old entries in it.
      std::vector<int> old;
      old.swap(FMultiSelectedImages);
      for (int i : old) DoImageDeselect(i);
    } else if (listed != FMultiSelectedImages.end()) {
      // With FKeepMode the image is taken out here and pushed again below, so it moves to the end:
      // 1, 2, 3 with idx 2 becomes 1, 3, 2, with a deselect event followed by a select event.
      FMultiSelectedImages.erase(listed);
      DoImageDeselect(idx);
      if (!FKeepMode) {
        // A second selection of a listed image takes it off.
        FSelectedItem = -1;
        FSelectionChanged = true;
        return;
      }
    }
    FMultiSelectedImages.push_back(idx);
  }
  FSelectedItem = idx;
  FSelectedBitmap = nullptr;
  FSelectionChanged = true;
  CallListeners();
  DoImageSelect(idx);
}

void TImageryMView::SetSelectedImage(int idx) {
  // MoveSelection relies on this check to stop at both ends: it passes -1 from the first image or
  // the image count from the last, and the selection stays.
  if (FPlaying || idx < 0 || idx >= GetImageCount()) return;
  if (idx == FSelectedItem && !FAddMode) return;
  const std::vector<int> before = SelectionCells();
  SelectIndex(idx);
  RelayoutSelection(before);
}

void TImageryMView::ClearSelection() {
  if (FSelectedItem >= 0) FreeFetchedSelection();
  if (FEnableMultiSelect) {
    std::vector<int> old;
    old.swap(FMultiSelectedImages);
    for (int i : old) DoImageDeselect(i);
  } else if (FSelectedItem >= 0) {
    DoImageDeselect(FSelectedItem);
  }
  // Also empties the list in single-selection mode, and drops what a deselect handler may have
  // added during the loop.
  FMultiSelectedImages.clear();
  FSelectedItem = -1;
}

void TImageryMView::DeselectNone() {
  const std::vector<int> before = SelectionCells();
  ClearSelection();
  RelayoutSelection(before);
}

void TImageryMView::SelectAll() {
  if (!FEnableMultiSelect) return;
  ClearSelection();
  TRestore add(FAddMode);
  FAddMode = true;
  const int count = GetImageCount();
  // The indexes before the last go straight into the list without events; the last goes through
  // SelectIndex and becomes the selected item. Four images give the list 0, 1, 2, 3 with item 3
  // selected.
  for (int i = 0; i + 1 < count; ++i) FMultiSelectedImages.push_back(i);
  if (count > 0) SelectIndex(count - 1);
  Relayout(false);
}

bool TImageryMView::IsSelected(int idx) const {
  return idx == FSelectedItem || std::find(FMultiSelectedImages.begin(), FMultiSelectedImages.end(),
                                           idx) != FMultiSelectedImages.end();
}

int TImageryMView::GetMultiSelectedImage(int i) const {
  if (i < 0 || i >= GetMultiSelectedImagesCount()) return -1;
  return FMultiSelectedImages[static_cast<size_t>(i)];
}

void TImageryMView::DoImageSelect(int idx) {
  if (OnImageSelect && FUserAction > 0) OnImageSelect(this, idx);
}

void TImageryMView::DoImageDeselect(int idx) {
  if (OnImageDeselect && FUserAction > 0 && !FDestroying) OnImageDeselect(this, idx);
}

void TImageryMView::DoViewChange(int Change) {
  if (OnViewChange && FUserAction > 0) OnViewChange(this, Change);
}

void TImageryMView::SelectAtPos(int x, int y, TShiftState Shift) {
  TRestore add(FAddMode);
  if (Shift.Contains(ssCtrl) || Shift.Contains(ssShift)) FAddMode = true;
  const int idx = ImageAtPos(x, y);
  if (idx < 0) return;
  const std::vector<int> before = SelectionCells();
  auto listed = [&](int i) {
    return std::find(FMultiSelectedImages.begin(), FMultiSelectedImages.end(), i) !=
           FMultiSelectedImages.end();
  };
  if (FEnableMultiSelect && Shift.Contains(ssShift)) {
    // Copied first, because each SelectIndex call below moves FSelectedItem.
    const int s = FSelectedItem;
    if (FMultiSelectionOptions.Contains(iemoRegion)) {
      const int r1 = std::min(GetImageRow(s), GetImageRow(idx)),
                r2 = std::max(GetImageRow(s), GetImageRow(idx));
      const int c1 = std::min(GetImageCol(s), GetImageCol(idx)),
                c2 = std::max(GetImageCol(s), GetImageCol(idx));
      // Covers the rectangle with both images as corners. The corner s is already selected and idx
      // is left for the last call, so that it ends as the selected item.
      for (int r = r1; r <= r2; ++r)
        for (int c = c1; c <= c2; ++c) {
          const int i = ImageAtGridPos(r, c);
          if (i != s && i != idx && !listed(i)) SelectIndex(i);
        }
    } else if (s < idx) {
      // From 2 to 5 this adds 3 and 4; the loop below goes from 5 to 2 by adding 4 and 3. Images
      // already listed are skipped, since a second selection would toggle them off.
      for (int i = s + 1; i < idx; ++i)
        if (!listed(i)) SelectIndex(i);
    } else {
      for (int i = s - 1; i > idx; --i)
        if (!listed(i)) SelectIndex(i);
    }
  }
  SelectIndex(idx);
  if (FVisibleSelection) RelayoutSelection(before);
  CallListeners();
}

void TImageryMView::MoveSelection(WORD Direction) {
  const int count = GetImageCount();
  if (count == 0) return;
  const int C = ColumnCount();
  // Images in the rows that fit the window. With 4 columns, a client height of 500, a border of 4
  // and thumbnails 120 high, 496 / 124 gives 4 rows and a page of 16.
  const int page = C * ((ClientHeight() - FVertBorder) / (FVertBorder + FThumbHeight));
  const int s = FSelectedItem;
  enum { kLeft, kRight, kUp, kDown, kHome } scroll = kDown;
  switch (Direction) {
    case VK_LEFT:
      if (s == -1) return;
      SetSelectedImage(s - 1);
      scroll = kLeft;
      break;
    case VK_RIGHT:
      SetSelectedImage(s == -1 ? 0 : s + 1);
      scroll = kRight;
      break;
    case VK_UP:
      if (s == -1) return;
      // With FGridWidth 0 the up and down keys step by one image, otherwise by a row. A step past
      // the first or last row changes nothing: with 10 images in 4 columns, down from 7 would be
      // 11.
      if (FGridWidth == 0)
        SetSelectedImage(s - 1);
      else if (s - C >= 0)
        SetSelectedImage(s - C);
      scroll = kUp;
      break;
    case VK_DOWN:
      if (FGridWidth == 0)
        SetSelectedImage(s + 1);
      else if (s == -1)
        SetSelectedImage(C - 1);
      else if (s + C < count)
        SetSelectedImage(s + C);
      scroll = kDown;
      break;
    case VK_HOME:
      SetSelectedImage(0);
      scroll = kHome;
      break;
    case VK_END:
      SetSelectedImage(count - 1);
      scroll = kDown;
      break;
    case VK_NEXT:
      SetSelectedImage(s == -1 ? std::min(page - 1, count - 1) : std::min(s + page, count - 1));
      scroll = kDown;
      break;
    case VK_PRIOR:
      if (s == -1) return;
      SetSelectedImage(std::max(s - page, 0));
      scroll = kUp;
      break;
    default:
      return;
  }
  TIEImageInfo* info = ImageInfo(FSelectedItem);
  // The selection may have been refused above, in which case the old item is still the one brought
  // into view.
  if (info == nullptr || CellVisibility(FSelectedItem) == 2) return;
  const int x = info->X, y = info->Y;
  switch (scroll) {
    case kLeft:
      SetViewXY(x - FHorizBorder, y - FVertBorder);
      break;
    case kRight:
      // Lines up the far corner of the cell with that of the window. For x 600, width 100, border
      // 4 and client width 500 the view starts at 204.
      SetViewXY(x + FThumbWidth + FHorizBorder - ClientWidth(),
                y + FThumbHeight + FVertBorder - ClientHeight());
      break;
    case kUp:
      SetViewY(y - FVertBorder);
      if (CellVisibility(FSelectedItem) != 2) SetViewX(x - FHorizBorder);
      break;
    case kDown:
      // Scrolls vertically first and touches the horizontal position only when that was not
      // enough.
      SetViewY(y + FThumbHeight + FVertBorder - ClientHeight());
      if (CellVisibility(FSelectedItem) != 2)
        SetViewX(x + FThumbWidth + FHorizBorder - ClientWidth());
      break;
    case kHome:
      SetViewXY(0, 0);
      break;
  }
}

// ---------------------------------------------------------------- mouse

void TImageryMView::SelectRangeFrom(int From, int X, int Y) {
  // FKeepMode keeps From selected when the pointer is on From itself, where SelectAtPos would
  // otherwise toggle it off. FAddMode must be false so that From starts a new selection. Over
  // empty space From alone stays selected.
  const bool add = FAddMode, keep = FKeepMode;
  FAddMode = false;
  FKeepMode = true;
  ClearSelection();
  SelectIndex(From);
  FAddMode = add;
  SelectAtPos(X, Y, TShiftState{ssShift});
  FKeepMode = keep;
  FShiftRangeDone = true;
}

void TImageryMView::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // Comes before the base call, so that events raised in there count as part of the user action.
  TUserAction action(this);
  TIEView::MouseDown(Button, Shift, X, Y);
  if (FDblClickPending) {
    // The press that comes with a double click selects nothing.
    FDblClickPending = false;
    return;
  }
  if (CanFocus() && !Focused()) SetFocus();
  if (ControlStyle().Contains(csCaptureMouse) && !MouseCapture()) SetMouseCapture(true);
  FDownX = X;
  FDownY = Y;
  FDownViewX = FViewX;
  FDownViewY = FViewY;
  FDownImage = FLastImage = ImageAtPos(X, Y);
  // State of this press, read by MouseMove and MouseUp; a flag left from the press before would
  // suppress or repeat a selection.
  FShiftRangeDone = false;
  FMouseDownPending = true;
  FSelectionChanged = false;
  FDragStarted = false;
  FDownOnSelected = false;
  FMovedSinceDown = false;
  if (FMultiSelectionOptions.Contains(iemoSelectOnMouseUp) || Button != mbLeft ||
      !FMouseInteract.Contains(mmiSelect))
    return;
  if (Shift.Contains(ssShift) && FEnableMultiSelect) {
    // FAnchor is not moved here, so successive Shift-clicks extend from the same image. Without an
    // anchor the range starts at image 0.
    SelectRangeFrom(FAnchor == -1 ? 0 : FAnchor, X, Y);
  } else if (FDownImage >= 0 && IsSelected(FDownImage)) {
    FAnchor = FDownImage;  // a multi-selection stays, so that it can be dragged
    FDownOnSelected = true;
  } else {
    FAnchor = FDownImage;
    SelectAtPos(X, Y, Shift);
  }
}

void TImageryMView::MouseMove(TShiftState Shift, int X, int Y) {
  TUserAction action(this);
  TIEView::MouseMove(Shift, X, Y);
  // Stays set until the next press, because the drag itself may be over when MouseUp looks.
  if (Dragging() || FDragging) FDragStarted = true;
  if (!MouseCapture() || !FMouseDownPending) return;
  if (std::abs(X - FDownX) > GetSystemMetrics(SM_CXDRAG) ||
      std::abs(Y - FDownY) > GetSystemMetrics(SM_CYDRAG))
    FMovedSinceDown = true;
  // A press on a selected image holds the selection as it is (as a file manager does): moving
  // from there drags the selection, it does not select a range.
  if (FMouseInteract.Contains(mmiSelect) && FEnableMultiSelect && !FDownOnSelected) {
    const int i = ImageAtPos(X, Y);
    if (i != -1 && i != FLastImage) {
      // The selection becomes the range from the image under the press to this one.
      FLastImage = i;
      SelectRangeFrom(FDownImage == -1 ? 0 : FDownImage, X, Y);
    }
  }
  // Measured from the press and not from the last move, so rounding or clamping does not add up. A
  // view at 100, pressed at 50 and moved to 30, goes to 120.
  if (FMouseInteract.Contains(mmiScroll) && (X != FDownX || Y != FDownY)) {
    SetViewXY(FDownViewX + FDownX - X, FDownViewY + FDownY - Y);
    DoViewChange(0);
  }
}

void TImageryMView::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TUserAction action(this);
  TIEView::MouseUp(Button, Shift, X, Y);
  const bool dragged = FDragStarted || FDragging || Dragging();
  if (MouseCapture() && !Dragging()) SetMouseCapture(false);
  if (!FMouseDownPending) return;
  FMouseDownPending = false;
  // A drag that began during this press (the application's moving of photos) ends the press
  // here, although its drop already ran before this handler.
  if (dragged || FPlaying || Button != mbLeft) return;
  if (FMultiSelectionOptions.Contains(iemoSelectOnMouseUp)) {
    // A range drawn during the move is kept; selecting here again would replace it with the one
    // image under the pointer.
    if (!FShiftRangeDone && FMouseInteract.Contains(mmiSelect)) SelectAtPos(X, Y, Shift);
  } else if (FMouseInteract.Contains(mmiSelect) && !FSelectionChanged &&
             !(FDownOnSelected && FMovedSinceDown)) {
    // A plain click on an image of a multi-selection reduces it to that image; a Ctrl-click
    // takes it off. A press there that moved away before the release was a drag of the
    // selection (whether or not a drop took it), and the selection stays.
    SelectAtPos(X, Y, Shift);
  }
  if (FMouseInteract.Contains(mmiScroll))
    SetViewXY(FDownViewX + FDownX - X, FDownViewY + FDownY - Y);
}

bool TImageryMView::BeginDrag(bool Immediate, int Threshold) {
  // Set before the base call so that handlers running inside it already see a drag; afterwards the
  // base decides whether one is going on.
  FDragging = true;
  FDragStarted = true;
  TIEView::BeginDrag(Immediate, Threshold);
  FDragging = TIEView::Dragging();
  return FDragging;
}

void TImageryMView::EndDrag() {
  TIEView::EndDrag(true);
  FDragging = false;
}

// ---------------------------------------------------------------- keys

void TImageryMView::KeyDown(WORD& Key, TShiftState Shift) {
  TUserAction action(this);
  TIEView::KeyDown(Key, Shift);
  if (FPlaying || !FKeyInteract.Contains(mkiMoveSelected)) return;
  // This key range holds exactly the eight keys MoveSelection handles, from Page Up to Down. A
  // handler that set Key to 0 in the base call stops the move here.
  if (Key < VK_PRIOR || Key > VK_DOWN) return;
  TRestore add(FAddMode), keep(FKeepMode);
  if (FEnableMultiSelect && (Shift.Contains(ssCtrl) || Shift.Contains(ssShift))) {
    // Both flags together extend the selection: an image reached again by key stays in it.
    FAddMode = true;
    FKeepMode = true;
  }
  const std::vector<int> before = SelectionCells();
  MoveSelection(Key);
  DoViewChange(0);
  RelayoutSelection(before);
}

void TImageryMView::KeyUp(WORD& Key, TShiftState Shift) { TIEView::KeyUp(Key, Shift); }

// ---------------------------------------------------------------- play

void TImageryMView::SetPlaying(bool Value) {
  if (Value == FPlaying) return;
  if (Value) {
    // The index must be saved before DeselectNone sets it to -1.
    FSavedDisplayMode = FDisplayMode;
    FSavedSelectedItem = FSelectedItem;
    DeselectNone();
    FPlaying = true;
    PlayStep();
    return;
  }
  // Must be cleared first: PlayStep then just removes the timer, and SetSelectedImage refuses
  // while FPlaying is set.
  FPlaying = false;
  PlayStep();
  SetDisplayMode(FSavedDisplayMode);
  SetSelectedImage(FSavedSelectedItem);
}

void TImageryMView::PlayStep() {
  if (FPlayStepRunning || FDestroying) return;
  // Update, OnPlayFrame and CallListeners can lead back here; the flag keeps a nested call from
  // starting a second step.
  TRestore running(FPlayStepRunning);
  FPlayStepRunning = true;
  // Each step sets its own timer, so the old one goes first; that lets the delay differ from frame
  // to frame.
  if (FPlayTimer != 0) {
    if (HandleAllocated()) KillTimer(FHandle, FPlayTimer);
    FPlayTimer = 0;
  }
  if (!FPlaying) return;
  if (FDisplayMode != mdSingle) {
    FDisplayMode = mdSingle;
    Update();
  }
  const int count = GetImageCount();
  const int frame = std::min(FFrame, count - 1);
  if (frame < 0) return;  // an empty grid: nothing to show, and no timer
  FFrame = frame;
  if (OnPlayFrame) OnPlayFrame(this, FFrame);
  if (HandleAllocated()) {
    // Painted now; nothing is left for a second paint.
    InvalidateRect(FHandle, nullptr, FALSE);
    UpdateWindow(FHandle);
    ValidateRect(FHandle, nullptr);
  }
  // FFrame moves on before the timer is set, but the delay is that of the frame on screen. After
  // frame 2 of 3, FFrame is 0 and the delay of frame 2 applies.
  const int shown = FFrame;
  if (FFrame == count - 1) {
    FFrame = 0;
    CallListeners();
    if (!FPlayLoop) {
      FPlaying = false;
      return;
    }
  } else {
    ++FFrame;
  }
  // Ten milliseconds is the shortest wait, which also covers a zero or negative delay.
  if (HandleAllocated())
    FPlayTimer =
        SetTimer(FHandle, 1, static_cast<UINT>(std::max(GetImageDelay(shown), 10)), nullptr);
}
