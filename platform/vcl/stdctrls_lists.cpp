// The list controls of the standard set: list box, combo box, memo.
#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/rtl/typinfo.h"
#include "platform/vcl/ctlcolor.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

// Implements the list box, combo box, memo, check list box and masked edit, which draw themselves
// and take their keys and mouse in WndProc. Each list-based control holds its strings in its own
// string list, whose OnChange calls back into the control, so the constructors hook it and the
// destructors of the controls that do so unhook it. User actions pass through methods that also
// raise events, while most property setters only change state and ask for a repaint. The combo box
// runs its list as a modal form and takes the choice when that form ends. The memo works out its
// display lines again at each paint, and the masked edit keeps its value in slots instead of a
// plain string.
ORV_CLASS_IMPL(TCustomListBox, TWinControl)
ORV_CLASS_IMPL(TListBox, TCustomListBox)
ORV_CLASS_IMPL(TComboBox, TCustomEdit)
ORV_CLASS_IMPL(TMemo, TCustomEdit)

// ---- TCustomListBox ----
TCustomListBox::TCustomListBox(TComponent* AOwner)
    : TWinControl(AOwner), FCanvas(std::make_unique<TControlCanvas>()), FItems(std::make_unique<TStringList>()) {
  FCanvas->SetControl(this);
  FWidth = 121;
  FHeight = 97;
  FTabStop = true;
  SetColor(clWindow);
  // The call goes through the virtual ItemsChanged, so a descendant such as the check list box
  // keeps its own data in step with the strings.
  FItems->OnChange = [this](TObject*) { ItemsChanged(); };
}

TCustomListBox::~TCustomListBox() {
  // The callback holds a bare pointer to this control, so it is removed before the members are
  // destroyed; a change raised during teardown can then no longer reach it.
  FItems->OnChange = nullptr;
  FCanvas->SetControl(nullptr);
}

TStrings* TCustomListBox::Items() const { return FItems.get(); }
void TCustomListBox::SetItems(TStrings* Value) { FItems->Assign(Value); }
int TCustomListBox::Count() const { return FItems->Count(); }
bool TCustomListBox::Sorted() const { return FItems->Sorted(); }
void TCustomListBox::SetSorted(bool Value) { FItems->SetSorted(Value); }

void TCustomListBox::Clear() {
  FItems->Clear();
  FItemIndex = -1;
}

void TCustomListBox::CreateParams(TCreateParams& P) {
  TWinControl::CreateParams(P);
  P.ExStyle |= WS_EX_CLIENTEDGE;
}

void TCustomListBox::ItemsChanged() {
  // The selection is kept by position, not by string. With five items and index 4 selected,
  // deleting one moves the selection to 3; an emptied list gives -1, which is the value for no
  // selection.
  if (FItemIndex >= Count()) FItemIndex = Count() - 1;
  UpdateScroll();
  Invalidate();
}

int TCustomListBox::VisibleRows() const {
  int h = const_cast<TCustomListBox*>(this)->ClientHeight();
  // Counts whole rows only, rounding down: a client height of 93 with 16-pixel items gives 5. It
  // never returns less than 1, so paging moves and the scroll limits work even in a box lower than
  // one item.
  return std::max(1, h / std::max(1, FItemHeight));
}

void TCustomListBox::UpdateScroll() {
  if (!HandleAllocated()) return;
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = std::max(0, Count() - 1);
  si.nPage = static_cast<UINT>(VisibleRows());
  si.nPos = FTopIndex;
  SetScrollInfo(FHandle, SB_VERT, &si, TRUE);
  FTopIndex = GetScrollPos(FHandle, SB_VERT);
}

void TCustomListBox::SetItemHeight(int Value) {
  // Keeps the row height at 1 or more, since it is the divisor that turns pixels into rows.
  FItemHeight = std::max(1, Value);
  UpdateScroll();
  Invalidate();
}

void TCustomListBox::SetTopIndex(int Value) {
  // The last allowed top row is the one that still fills the box: 20 items with 5 visible rows
  // allow 0 to 15. A list shorter than the box allows only 0. Callers rely on this clamp and may
  // pass values past either end.
  FTopIndex = std::clamp(Value, 0, std::max(0, Count() - VisibleRows()));
  UpdateScroll();
  Invalidate();
}

void TCustomListBox::SetItemIndex(int Value) {
  // An index out of range clears the selection instead of raising an error. No event runs here;
  // the mouse and key handlers call Click themselves after a change.
  if (Value < -1 || Value >= Count()) Value = -1;
  FItemIndex = Value;
  if (Value >= 0) {
    // Scrolls by the least amount that shows the item. With top row 0 and 5 visible rows,
    // selecting item 7 makes row 3 the top, so rows 3 to 7 show and the new item is the last of
    // them.
    if (Value < FTopIndex) SetTopIndex(Value);
    else if (Value >= FTopIndex + VisibleRows()) SetTopIndex(Value - VisibleRows() + 1);
  }
  Invalidate();
}

int TCustomListBox::ItemAtPos(POINT Pos, bool Existing) const {
  int i = FTopIndex + Pos.y / std::max(1, FItemHeight);
  // A point above the client area needs its own test, because integer division rounds towards
  // zero: y = -5 with 16-pixel rows gives 0 and would otherwise hit the top row.
  if (Pos.y < 0) return -1;
  // Below the last item the caller chooses the answer: -1 when it needs a real item, or Count as
  // the place after the end.
  if (i >= Count()) return Existing ? -1 : Count();
  return i;
}

RECT TCustomListBox::ItemRect(int Index) const {
  // Relative to the top row, so items scrolled off above get negative coordinates. Item 5 with top
  // row 3 and height 16 lies from y 32 to 48.
  int y = (Index - FTopIndex) * FItemHeight;
  return RECT{0, y, const_cast<TCustomListBox*>(this)->ClientWidth(), y + FItemHeight};
}

void TCustomListBox::PaintWindow(HDC DC) {
  // An owner-draw style without an OnDrawItem handler falls back to the plain drawing below, so
  // the items still show.
  bool owner = (FStyle == lbOwnerDrawFixed || FStyle == lbOwnerDrawVariable) && OnDrawItem;
  // The parent chooses the background and the text colour of the items.
  RECT all = ClientRect();
  ParentCtlColor(Handle(), WM_CTLCOLORLISTBOX, DC, owner ? nullptr : &all);
  // Read after the parent has had its say, because it may set the text colour in the DC. The value
  // is kept so that unselected rows can return to it after a highlighted row has changed the
  // colour.
  const COLORREF text = GetTextColor(DC);
  HGDIOBJ old = SelectObject(DC, Font()->Handle());
  SetBkMode(DC, TRANSPARENT);
  if (owner) {
    // The canvas borrows the paint DC for the length of this call. It is detached again at the
    // end, since the DC does not outlive the painting.
    FCanvas->SetHandle(DC);
    FCanvas->Font()->Assign(Font());
  }
  // One row more than VisibleRows is drawn, because that count leaves out a row partly visible at
  // the bottom.
  for (int i = FTopIndex; i < Count() && i < FTopIndex + VisibleRows() + 1; ++i) {
    RECT r = ItemRect(i);
    bool sel = i == FItemIndex;
    if (owner) {
      TOwnerDrawState st;
      if (sel) st += odSelected;
      if (sel && Focused()) st += odFocused;
      if (!Enabled()) st += odDisabled;
      // Brush and font colours are set again for each item, so whatever the handler did to them
      // while drawing one row does not carry over to the next.
      FCanvas->Brush()->SetColor(sel ? clHighlight : Color());
      FCanvas->Font()->SetColor(sel ? clHighlightText : Font()->Color());
      OnDrawItem(this, i, r, st);
      continue;
    }
    if (sel) FillRect(DC, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(DC, sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text);
    RECT t = r;
    t.left += 2;
    DrawText(DC, FItems->Strings(i).c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (sel && Focused()) DrawFocusRect(DC, &r);
  }
  // Focused without a selected item in view: the focus rectangle stands on the top row, so the
  // list shows it has the keys (Down then selects from there).
  const bool selectedShown = FItemIndex >= FTopIndex && FItemIndex < FTopIndex + VisibleRows() + 1 &&
                             FItemIndex < Count();
  if (!owner && Focused() && !selectedShown) {
    RECT r = ItemRect(std::max(FTopIndex, 0));
    DrawFocusRect(DC, &r);
  }
  if (owner) FCanvas->SetHandle(nullptr);
  SelectObject(DC, old);
}

void TCustomListBox::WndProc(TMessage& M) {
  switch (M.Msg) {
    case WM_GETDLGCODE:
      // Asks the dialog navigation to leave arrow keys and characters to the list, which needs
      // them to move the selection.
      M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
      return;
    case WM_SIZE:
      TWinControl::WndProc(M);
      UpdateScroll();
      return;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (CanFocus() && !Focused()) SetFocus();
      int i = ItemAtPos(POINT{GET_X_LPARAM(M.LParam), GET_Y_LPARAM(M.LParam)}, true);
      // Click runs only when the selection really changes. Pressing on the item already selected,
      // or below the last one, changes nothing and raises no click, also because csClicked is
      // taken off further down.
      if (i >= 0 && i != FItemIndex) {
        SetItemIndex(i);
        Click();
      }
      TWinControl::WndProc(M);
      // The click already ran for the new selection.
      ControlState() -= csClicked;
      return;
    }
    case WM_KEYDOWN: {
      // The key event goes first, and a handler that consumes the key stops the move.
      if (DoKeyDown(M)) return;
      // With nothing selected the index starts at -1: Down gives 0, Up is raised to 0, and Page
      // Down with 5 visible rows gives 4 if the list is that long.
      int i = FItemIndex;
      switch (M.WParam) {
        case VK_UP: i = std::max(0, i - 1); break;
        case VK_DOWN: i = std::min(Count() - 1, i + 1); break;
        case VK_HOME: i = 0; break;
        case VK_END: i = Count() - 1; break;
        case VK_PRIOR: i = std::max(0, i - VisibleRows()); break;
        case VK_NEXT: i = std::min(Count() - 1, i + VisibleRows()); break;
        default: TWinControl::WndProc(M); return;
      }
      // The count must be tested as well: in an empty list Home gives 0, which differs from -1 and
      // would otherwise raise a click with no item behind it.
      if (Count() > 0 && i != FItemIndex) {
        SetItemIndex(i);
        Click();
      }
      return;
    }
    case WM_VSCROLL: {
      int top = FTopIndex;
      switch (LOWORD(M.WParam)) {
        case SB_LINEUP: --top; break;
        case SB_LINEDOWN: ++top; break;
        case SB_PAGEUP: top -= VisibleRows(); break;
        case SB_PAGEDOWN: top += VisibleRows(); break;
        case SB_THUMBTRACK: case SB_THUMBPOSITION: top = HIWORD(M.WParam); break;
        case SB_TOP: top = 0; break;
        // Deliberately past the end; SetTopIndex brings it back to the last full page.
        case SB_BOTTOM: top = Count(); break;
        default: return;
      }
      SetTopIndex(top);
      return;
    }
    case WM_MOUSEWHEEL:
      // When no handler takes the wheel, one notch moves three rows: a delta of 120 with top row
      // 10 gives 10 - 120 / 120 * 3 = 7. Turning the other way gives 13, and SetTopIndex keeps the
      // result in range.
      if (!DoMouseWheel(KeysToShiftState(LOWORD(M.WParam)), GET_WHEEL_DELTA_WPARAM(M.WParam), POINT{0, 0}))
        SetTopIndex(FTopIndex - GET_WHEEL_DELTA_WPARAM(M.WParam) / WHEEL_DELTA * 3);
      M.Result = 1;
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The selected row is drawn with a focus rectangle only while the list has the focus, so
      // gaining or losing it needs a repaint.
      Invalidate();
      break;
  }
  TWinControl::WndProc(M);
}

// ---- TComboBox ----
namespace {

// The dropped-down list: a borderless form with a list box, closed by a choice, Escape, or
// losing the activation.
class TDropForm : public TForm {
public:
  explicit TDropForm(TStrings* Items, int Index) : TForm(nullptr) {
    SetBorderStyle(bsNone);
    List = new TListBox(this);
    List->SetParent(this);
    List->SetAlign(alClient);
    // The form works on its own copy of the strings, and the caller gets back only an index. That
    // index is meaningful as long as the box's items keep the same order while the list is down.
    List->Items()->Assign(Items);
    List->SetItemIndex(Index);
    // Click runs for the arrow keys as well as for the mouse. The held left button tells them
    // apart, so moving through the list with the keys leaves it open.
    List->OnClick = [this](TObject*) {
      if (GetKeyState(VK_LBUTTON) < 0 || FByMouse) SetModalResult(mrOk);
    };
    // Pressing on the item already selected raises no click, so the release of the button ends the
    // list in that case. The index is then unchanged and TComboBox::Select ignores it.
    List->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int, int) { SetModalResult(mrOk); };
    List->OnKeyDown = [this](TObject*, WORD& Key, TShiftState) {
      if (Key == VK_RETURN) SetModalResult(mrOk);
      if (Key == VK_ESCAPE) SetModalResult(mrCancel);
    };
    OnDeactivate = [this](TObject*) {
      // A result already set is kept. Closing after a choice can itself deactivate the form, and
      // that must not turn mrOk into mrCancel.
      if (ModalResult() == mrNone) SetModalResult(mrCancel);
    };
    SetActiveControl(List);
  }
  TListBox* List;

private:
  bool FByMouse = false;
};

}  // namespace

namespace {

// The combo box kind as the window style carries it.
DWORD ComboStyleBits(TComboBoxStyle s) {
  // The owner-drawn styles share CBS_DROPDOWNLIST with csDropDownList, because they too only allow
  // items from the list.
  switch (s) {
    case csSimple: return CBS_SIMPLE;
    case csDropDown: return CBS_DROPDOWN;
    default: return CBS_DROPDOWNLIST;
  }
}

}  // namespace

TComboBox::TComboBox(TComponent* AOwner)
    : TCustomEdit(AOwner), FItems(std::make_unique<TStringList>()), FCanvas(std::make_unique<TControlCanvas>()) {
  FCanvas->SetControl(this);
  FWidth = 145;
  FHeight = 21;
  FItems->OnChange = [this](TObject*) {
    // Unlike the list box, an index past the end becomes -1 here instead of moving to the last
    // item. The text in the box is left as it is.
    if (FItemIndex >= FItems->Count()) FItemIndex = -1;
  };
}

TComboBox::~TComboBox() {
  FItems->OnChange = nullptr;
  FCanvas->SetControl(nullptr);
}

TStrings* TComboBox::Items() const { return FItems.get(); }

void TComboBox::SetStyle(TComboBoxStyle Value) {
  FStyle = Value;
  if (HandleAllocated()) {
    DWORD st = static_cast<DWORD>(GetWindowLongPtr(Handle(), GWL_STYLE));
    // The kind is a number from 1 to 3 in the two lowest style bits, so both are cleared first.
    // Otherwise a change from CBS_DROPDOWN (2) to CBS_SIMPLE (1) would combine to 3, which is
    // CBS_DROPDOWNLIST.
    SetWindowLongPtr(Handle(), GWL_STYLE, static_cast<LONG_PTR>((st & ~DWORD(3)) | ComboStyleBits(Value)));
  }
  Invalidate();
}

void TComboBox::SetItemIndex(int Value) {
  if (Value < -1 || Value >= FItems->Count()) Value = -1;
  FItemIndex = Value;
  // While this is set, Change neither looks the text up nor reports it. Without it, duplicates
  // would go wrong: with items a, b, a and index 2, the lookup would find the first a and set the
  // index back to 0.
  FSelecting = true;
  SetText(Value >= 0 ? FItems->Strings(Value) : std::string());
  FSelecting = false;
  SelectAll();
}

void TComboBox::Select(int Index) {
  // This is the path for choices by the user, and it raises the events that SetItemIndex does not.
  // Choosing the current item again, or an index out of range, does nothing.
  if (Index < 0 || Index >= FItems->Count() || Index == FItemIndex) return;
  SetItemIndex(Index);
  if (OnSelect) OnSelect(this);
  // Calls the base version on purpose: the override would look the text up again and could move
  // the index to an earlier item with the same text.
  TCustomEdit::Change();
  Click();
}

// The index is brought up to date before the base Change runs, so that code reacting to the change
// reads the matching item, or -1 for text that is not in the list.
void TComboBox::Change() {
  // Free text typed into a drop-down box: the item index follows an exact match.
  if (!FSelecting) FItemIndex = FItems->IndexOf(GetText());
  if (!FSelecting) TCustomEdit::Change();
}

void TComboBox::DropDown() {
  // FDropped also guards against a second call while ShowModal is still running below, as messages
  // keep being handled during that time.
  if (FDropped || FItems->Count() == 0) return;
  if (OnDropDown) OnDropDown(this);
  FDropped = true;
  // Created after OnDropDown has run, so changes that handler makes to the items are in the copy.
  // The form lives on the stack, and the call does not return until the list is closed.
  TDropForm f(FItems.get(), FItemIndex);
  if ((FStyle == csOwnerDrawFixed || FStyle == csOwnerDrawVariable || FListOwnerDraw) && OnDrawItem) {
    // The dropped list draws its items through this box's OnDrawItem, on the list's canvas.
    f.List->SetStyle(lbOwnerDrawFixed);
    f.List->SetItemHeight(FItemHeight);
    // Handlers written for this box draw on its Canvas, so that canvas is attached to the list's
    // DC for one item, with the brush and font the list has set up for the row's state. Capturing
    // f by reference is valid because the form outlives its modal loop.
    f.List->OnDrawItem = [this, &f](TWinControl*, int Index, RECT R, TOwnerDrawState State) {
      TCanvas* mine = FCanvas.get();
      HDC dc = f.List->Canvas()->Handle();
      mine->SetHandle(dc);
      mine->Brush()->Assign(f.List->Canvas()->Brush());
      mine->Font()->Assign(f.List->Canvas()->Font());
      mine->FillRect(R);
      OnDrawItem(this, Index, R, State);
      mine->SetHandle(nullptr);
    };
  }
  // Asked only after the item height has been set, since the height of the list is worked out from
  // it.
  const RECT b = DropDownBounds(f.List->ItemHeight());
  f.SetBounds(b.left, b.top, b.right - b.left, b.bottom - b.top);
  int r = f.ShowModal();
  int chosen = f.List->ItemIndex();
  FDropped = false;
  // The focus comes back to the box before the pick is reported: a handler that moves it on
  // (to what the choice is for) keeps it there.
  if (CanFocus()) SetFocus();
  // A cancelled list leaves index and text untouched, even if the keys moved the selection inside
  // it.
  if (r == mrOk) Select(chosen);
}

RECT TComboBox::DropDownBounds(int ListItemHeight) {
  // For a box whose client area starts two pixels inside its window, the 2s cancel that border:
  // with Height 21, client y 19 is the window's lower edge, and x - 2 is its left edge.
  POINT p = ClientToScreen(POINT{0, Height() - 2});
  int rows = std::min(FDropDownCount, FItems->Count());
  // With 20 items, a DropDownCount of 8 and 16-pixel rows the list is 8 * 16 + 4 = 132 pixels
  // high. The extra 4 make room for the list box's own edge, two pixels at the top and two at the
  // bottom.
  return RECT{p.x - 2, p.y, p.x - 2 + Width(), p.y + rows * ListItemHeight + 4};
}

void TComboBox::PaintWindow(HDC DC) {
  RECT r = ClientRect();
  // The button is as wide as a vertical scroll bar. The hit test in WM_LBUTTONDOWN and the
  // rectangles given for CB_GETCOMBOBOXINFO use the same metric, so the three must change
  // together.
  int bw = GetSystemMetrics(SM_CXVSCROLL);
  RECT button{r.right - bw, 0, r.right, r.bottom};
  bool owner = (FStyle == csOwnerDrawFixed || FStyle == csOwnerDrawVariable) && OnDrawItem;
  if (owner) {
    // The edit part shows the selected item the way the list draws it.
    RECT text{0, 0, r.right - bw, r.bottom};
    TOwnerDrawState st{odComboBoxEdit};
    if (Focused()) st += odSelected, st += odFocused;
    FCanvas->SetHandle(DC);
    FCanvas->Font()->Assign(Font());
    FCanvas->Brush()->SetColor(Focused() ? clHighlight : Color());
    FCanvas->Font()->SetColor(Focused() ? clHighlightText : Font()->Color());
    FCanvas->FillRect(text);
    if (FItemIndex >= 0) OnDrawItem(this, FItemIndex, text, st);
    FCanvas->SetHandle(nullptr);
  } else if (FStyle == csDropDownList) {
    RECT text{0, 0, r.right - bw, r.bottom};
    bool sel = Focused();
    ParentCtlColor(Handle(), WM_CTLCOLOREDIT, DC, &text);  // the parent's colours
    if (sel) FillRect(DC, &text, GetSysColorBrush(COLOR_HIGHLIGHT));
    HGDIOBJ old = SelectObject(DC, Font()->Handle());
    SetBkMode(DC, TRANSPARENT);
    if (sel) SetTextColor(DC, GetSysColor(COLOR_HIGHLIGHTTEXT));
    text.left += 2;
    DrawText(DC, GetText().c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SelectObject(DC, old);
  } else {
    // The clip keeps the edit box's painting, which knows nothing of the button, out of the
    // button's strip. The DC is restored before the picture and the button are drawn.
    int saved = SaveDC(DC);
    IntersectClipRect(DC, 0, 0, r.right - bw, r.bottom);
    TCustomEdit::PaintWindow(DC);
    RestoreDC(DC, saved);
    if (FTextLeft > 2 && FListOwnerDraw && OnDrawItem && FItemIndex >= 0) {
      // The room before the text shows the chosen item's picture, drawn by the owner.
      FCanvas->SetHandle(DC);
      OnDrawItem(this, FItemIndex, RECT{0, 0, FTextLeft - 2, r.bottom}, TOwnerDrawState{odComboBoxEdit});
      FCanvas->SetHandle(nullptr);
    }
  }
  DrawFrameControl(DC, &button, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | (FDropped ? UINT(DFCS_PUSHED) : 0u));
}

void TComboBox::WndProc(TMessage& M) {
  switch (M.Msg) {
    case CB_GETCOMBOBOXINFO: {
      // The parts of the box in client coordinates: the text area and the drop-down button.
      auto* info = reinterpret_cast<COMBOBOXINFO*>(M.LParam);
      RECT r = ClientRect();
      int bw = GetSystemMetrics(SM_CXVSCROLL);
      // In a box narrower than the button the text area becomes empty instead of negative: a
      // client width of 10 with a 17-pixel button gives 0 to 0 for the text and 0 to 10 for the
      // button.
      info->rcItem = RECT{0, 0, std::max<LONG>(0, r.right - bw), r.bottom};
      info->rcButton = RECT{std::max<LONG>(0, r.right - bw), 0, r.right, r.bottom};
      info->stateButton = FDropped ? DWORD(STATE_SYSTEM_PRESSED) : DWORD(0);
      info->hwndCombo = Handle();
      info->hwndItem = Handle();  // the text area is part of the box itself
      info->hwndList = nullptr;   // the list exists only while it is down
      M.Result = 1;
      return;
    }
    case WM_SYSKEYDOWN:
      // Alt+Down and Alt+Up drop the list as F4 does (with Alt held they come as system keys).
      if (M.WParam == VK_DOWN || M.WParam == VK_UP) {
        DropDown();
        return;
      }
      break;
    case WM_KEYDOWN: {
      if (M.WParam == VK_DOWN && GetKeyState(VK_MENU) < 0) {
        DropDown();
        return;
      }
      if (M.WParam == VK_UP || M.WParam == VK_DOWN) {
        if (DoKeyDown(M)) return;
        int i = FItemIndex < 0 ? (M.WParam == VK_DOWN ? 0 : -1) : FItemIndex + (M.WParam == VK_DOWN ? 1 : -1);
        Select(std::clamp(i, 0, FItems->Count() - 1));
        return;
      }
      if (M.WParam == VK_F4) {
        DropDown();
        return;
      }
      break;
    }
    case WM_CHAR:
      if (FStyle == csDropDownList || FStyle == csOwnerDrawFixed || FStyle == csOwnerDrawVariable) {
        if (DoKeyPress(M)) return;
        // Typing a letter selects the next item starting with it.
        char c = static_cast<char>(std::tolower(static_cast<int>(M.WParam & 0x7F)));
        // The search starts after the current item and wraps round, so pressing the same letter
        // again goes on to the next match. With 4 items and index 3 it tries 0, 1, 2, 3; with no
        // selection it starts at 0. An empty list skips the loop, and with it the division by its
        // count.
        for (int k = 1; k <= FItems->Count(); ++k) {
          int i = (FItemIndex + k) % FItems->Count();
          const std::string& s = FItems->Strings(i);
          if (!s.empty() && std::tolower(static_cast<unsigned char>(s[0])) == c) {
            Select(i);
            break;
          }
        }
        return;
      }
      break;
    case WM_LBUTTONDOWN: {
      int x = GET_X_LPARAM(M.LParam);
      // In the styles without free text the whole box acts as the button. In the others only the
      // strip at the right does, and a click in the text goes to the edit box to place the caret.
      if (FStyle == csDropDownList || FStyle == csOwnerDrawFixed || FStyle == csOwnerDrawVariable || x >= ClientWidth() - GetSystemMetrics(SM_CXVSCROLL)) {
        if (CanFocus() && !Focused()) SetFocus();
        DropDown();
        return;
      }
      break;
    }
  }
  TCustomEdit::WndProc(M);
}

// ---- TMemo ----
TMemo::TMemo(TComponent* AOwner) : TCustomEdit(AOwner), FLines(std::make_unique<TStringList>()) {
  FWidth = 185;
  FHeight = 89;
  // A change made through Lines only repaints the memo; this callback does not call Change.
  FLines->OnChange = [this](TObject*) { Invalidate(); };
}

TMemo::~TMemo() { FLines->OnChange = nullptr; }

TStrings* TMemo::Lines() const { return FLines.get(); }

std::string TMemo::GetText() const {
  std::string t;
  for (int i = 0; i < FLines->Count(); ++i) {
    // Breaks stand between lines and not after the last, so a and b give "a\r\nb". CaretPlace
    // depends on each break counting as two characters.
    if (i) t += "\r\n";
    t += FLines->Strings(i);
  }
  return t;
}

void TMemo::SetTextBuf(const std::string& Value) {
  auto saved = FLines->OnChange;
  // Silenced while the lines are replaced in up to two steps, so nothing reacts to the state
  // before the empty last line is added. With that line, "a\r\n" becomes the lines "a" and "", and
  // GetText gives the same text back.
  FLines->OnChange = nullptr;
  FLines->SetText(Value);
  // A text ending in a line break has an empty last line being typed.
  if (!Value.empty() && (Value.back() == '\n' || Value.back() == '\r')) FLines->Add("");
  FLines->OnChange = saved;
}

void TMemo::CreateParams(TCreateParams& P) {
  TCustomEdit::CreateParams(P);
  if (FScrollBars == ssVertical || FScrollBars == ssBoth) P.Style |= WS_VSCROLL;
  if (FScrollBars == ssHorizontal || FScrollBars == ssBoth) P.Style |= WS_HSCROLL;
}

void TMemo::SetScrollBars(TScrollStyle Value) {
  if (FScrollBars == Value) return;
  FScrollBars = Value;
  if (HandleAllocated()) {
    ShowScrollBar(Handle(), SB_VERT, Value == ssVertical || Value == ssBoth);
    ShowScrollBar(Handle(), SB_HORZ, Value == ssHorizontal || Value == ssBoth);
    // Forgets what the bar showed, because UpdateScrollBar skips the work when the numbers are
    // unchanged, and a bar just switched on has to be set up at the next paint.
    FScrollCount = FScrollVisible = -1;
  }
  Invalidate();
}

void TMemo::SetWordWrap(bool Value) {
  if (FWordWrap == Value) return;
  FWordWrap = Value;
  // FTopLine counts display lines, and turning wrapping on or off changes what those numbers refer
  // to.
  FTopLine = 0;
  Invalidate();
}

int TMemo::LineHeight(HDC DC) const {
  TEXTMETRICA tm{};
  GetTextMetrics(DC, &tm);
  // At least 1, because painting divides by it.
  return std::max(1, static_cast<int>(tm.tmHeight));
}

// Greedy breaking: as many words as fit, the spaces after a word staying on its line; a word
// wider than the whole width is broken between characters (never inside a UTF-8 sequence).
std::vector<std::string> TMemo::WrapLines(HDC DC, int Width) const {
  std::vector<std::string> out;
  auto width = [&](const std::string& s) {
    SIZE sz{0, 0};
    GetTextExtentPoint32(DC, s.c_str(), static_cast<int>(s.size()), &sz);
    return static_cast<int>(sz.cx);
  };
  const bool wrap = FWordWrap && FScrollBars != ssHorizontal && FScrollBars != ssBoth;
  for (int i = 0; i < FLines->Count(); ++i) {
    std::string rest = FLines->Strings(i);
    // Without wrapping, or when the box has no width to wrap to, each text line is shown as one
    // display line.
    if (!wrap || Width <= 0) {
      out.push_back(rest);
      continue;
    }
    do {
      // An empty line has no width and is added here as an empty piece. Each text line therefore
      // gives at least one display line, which CaretPlace relies on to match the two.
      if (width(rest) <= Width) {
        out.push_back(rest);
        break;
      }
      // The longest prefix that ends after a space and fits; else the longest that fits.
      size_t cut = 0, fit = 0;
      // k is the length of the prefix being tried, and lengths that would split a character are
      // passed over. With room for 7 equally wide characters, "ab cd ef" ends with fit 7 and cut
      // 6, giving the lines "ab cd " and "ef".
      for (size_t k = 1; k <= rest.size(); ++k) {
        if (k < rest.size() && (static_cast<unsigned char>(rest[k]) & 0xC0) == 0x80) continue;
        if (width(rest.substr(0, k)) > Width) break;
        fit = k;
        // Within a run of spaces only its end counts as a break, so the run is not split and the
        // next line starts with a word.
        if (rest[k - 1] == ' ' && (k == rest.size() || rest[k] != ' ')) cut = k;
      }
      // No space fits, so the word itself is broken. At least one byte is taken even when a single
      // character is wider than the box, as otherwise the loop would never end; the next step
      // completes that character.
      if (cut == 0) cut = std::max<size_t>(fit, 1);
      while (cut < rest.size() && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) ++cut;
      out.push_back(rest.substr(0, cut));
      rest.erase(0, cut);
    } while (!rest.empty());
  }
  return out;
}

std::vector<std::string> TMemo::DisplayLines() {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, Font()->Handle());
  // The 4 pixels are the margins of 2 at each side. PaintWindow takes off the same amount, so both
  // must agree for these lines to be the ones painted.
  std::vector<std::string> lines = WrapLines(dc, ClientWidth() - 4);
  SelectObject(dc, old);
  DeleteDC(dc);
  return lines;
}

void TMemo::UpdateScrollBar(int Count, int Visible) {
  if (!HandleAllocated() || !(FScrollBars == ssVertical || FScrollBars == ssBoth)) return;
  if (Count == FScrollCount && Visible == FScrollVisible) return;
  FScrollCount = Count;
  FScrollVisible = Visible;
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  // SIF_DISABLENOSCROLL keeps the bar in place but disabled when all lines fit. If it vanished,
  // the client width would change and the lines could wrap differently.
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  si.nMin = 0;
  // Both ends of the range belong to it, and Windows limits the position to nMax - nPage + 1. With
  // 20 lines and 5 visible that is 19 - 5 + 1 = 15, the same limit the memo uses for FTopLine.
  si.nMax = std::max(0, Count - 1);
  si.nPage = static_cast<UINT>(std::max(1, Visible));
  si.nPos = FTopLine;
  SetScrollInfo(Handle(), SB_VERT, &si, TRUE);
}

namespace {

// Characters of UTF-8 text, and the byte where character Index starts (clamped to the end).
int MemoCharsIn(const std::string& S) {
  int n = 0;
  // UTF-8 continuation bytes have 10 as their top two bits and are not counted, so a two-byte
  // letter such as é adds one.
  for (unsigned char c : S) n += (c & 0xC0) != 0x80;
  return n;
}

size_t MemoByteOfChar(const std::string& S, int Index) {
  // In "aéb", index 2 gives byte 3, because é takes bytes 1 and 2. A negative index gives 0.
  size_t b = 0;
  for (int n = 0; n < Index && b < S.size(); ++n) {
    ++b;
    while (b < S.size() && (static_cast<unsigned char>(S[b]) & 0xC0) == 0x80) ++b;
  }
  return b;
}

}  // namespace

void TMemo::CaretPlace(HDC DC, const std::vector<std::string>& Lines, int& Line, int& X) const {
  // Finds the caret by walking the text lines and their display pieces side by side, so Lines must
  // come from WrapLines with the text as it is now. An empty memo leaves both results at 0.
  Line = 0;
  X = 0;
  // Characters before the caret in the text, whose lines are joined by CR LF.
  int p = FSelStart + FSelLength;
  size_t d = 0;  // the first display line of text line i
  for (int i = 0; i < FLines->Count() && d < Lines.size(); ++i) {
    const std::string& full = FLines->Strings(i);
    const int n = MemoCharsIn(full);
    // The display lines of this text line: its pieces, which together make the line.
    const size_t first = d;
    size_t bytes = 0;
    // The pieces of a line add up to its exact bytes, spaces included, so their sizes show where
    // the next text line begins. The test comes last so that an empty line still uses up its one
    // empty piece.
    do bytes += Lines[d++].size();
    while (d < Lines.size() && bytes < full.size());
    // A caret right at the end of a line stays on it. For the lines "ab" and "cd", caret 5 is past
    // the 2 characters of the first, so 5 - (2 + 2) = 1 puts it after the c. A caret between CR
    // and LF comes out as -1 and is shown at the start of the next line.
    if (p > n && i + 1 < FLines->Count()) {
      p -= n + 2;
      continue;
    }
    size_t k = first;
    // The pieces are then passed one by one. A caret exactly at a wrap belongs to the start of the
    // following piece: with "ab cd " and "ef", position 6 is shown before the e.
    int left = std::min(p, n);
    while (k + 1 < d && left >= MemoCharsIn(Lines[k]) && MemoCharsIn(Lines[k]) > 0) left -= MemoCharsIn(Lines[k++]);
    Line = static_cast<int>(k);
    SIZE sz{0, 0};
    GetTextExtentPoint32(DC, Lines[k].c_str(), static_cast<int>(MemoByteOfChar(Lines[k], left)), &sz);
    X = sz.cx;
    return;
  }
}

void TMemo::PaintWindow(HDC DC) {
  RECT all = ClientRect();
  ParentCtlColor(Handle(), CtlColorMessage(), DC, &all);  // the parent's colours
  HGDIOBJ old = SelectObject(DC, Font()->Handle());
  SetBkMode(DC, TRANSPARENT);
  const int lh = LineHeight(DC);
  std::vector<std::string> lines = WrapLines(DC, static_cast<int>(all.right) - 4);
  // Whole lines only, less the one pixel left free at the top: a client height of 85 with 16-pixel
  // lines gives 84 / 16 = 5.
  const int visible = std::max(1, static_cast<int>(all.bottom - 1) / lh);
  int caretLine = 0, caretX = 0;
  CaretPlace(DC, lines, caretLine, caretX);
  // A caret moved since the last paint (typing, keys, a click) is brought into view, a quarter
  // of the width beyond the edge it crossed; scrolling by the bar alone leaves it where it is.
  const int width = std::max(1, static_cast<int>(all.right) - 4);
  const int caret = FSelStart + FSelLength;
  if (caret != FShownCaret) {
    FShownCaret = caret;
    // With a width of 100, no offset and the caret at 120, the offset becomes 120 - 100 + 1 + 25 =
    // 46. The caret then shows at 74, leaving room to type on before the text has to move again.
    if (caretX - FLeftOffset > width - 1) FLeftOffset = caretX - width + 1 + width / 4;
    else if (caretX < FLeftOffset) FLeftOffset = std::max(0, caretX - width / 4);
    if (caretLine < FTopLine) FTopLine = caretLine;
    else if (caretLine >= FTopLine + visible) FTopLine = caretLine - visible + 1;
  }
  // Wrapped lines fit the width, so an offset left from unwrapped text is dropped.
  if (FWordWrap && FScrollBars != ssHorizontal && FScrollBars != ssBoth) FLeftOffset = 0;
  // Done on each paint, since deleting text or widening the box can leave fewer lines than the old
  // top line assumed.
  FTopLine = std::clamp(FTopLine, 0, std::max(0, static_cast<int>(lines.size()) - visible));
  for (size_t i = static_cast<size_t>(FTopLine); i < lines.size(); ++i) {
    const int y = 1 + static_cast<int>(i - static_cast<size_t>(FTopLine)) * lh;
    if (y >= all.bottom) break;
    TextOut(DC, 2 - FLeftOffset, y, lines[i].c_str(), static_cast<int>(lines[i].size()));
  }
  // The window manager draws and blinks the caret; the memo places it in its line.
  if (Focused()) {
    // A caret scrolled out of view is parked at -100 instead of being destroyed, so it comes back
    // when its line does.
    const bool shown = caretLine >= FTopLine && caretLine < FTopLine + visible;
    SetCaretPos(shown ? 2 + caretX - FLeftOffset : -100, shown ? 1 + (caretLine - FTopLine) * lh : -100);
  }
  SelectObject(DC, old);
  UpdateScrollBar(static_cast<int>(lines.size()), visible);
}

void TMemo::WndProc(TMessage& M) {
  // A window's own scroll bar sends no handle in LParam; messages from a separate scroll bar
  // control carry one and go to the base class.
  if (M.Msg == WM_VSCROLL && !M.LParam) {
    // The memo's own vertical bar moves the first shown line.
    const int page = std::max(1, FScrollVisible);
    switch (LOWORD(M.WParam)) {
      case SB_LINEUP: --FTopLine; break;
      case SB_LINEDOWN: ++FTopLine; break;
      case SB_PAGEUP: FTopLine -= page; break;
      case SB_PAGEDOWN: FTopLine += page; break;
      case SB_TOP: FTopLine = 0; break;
      case SB_BOTTOM: FTopLine = std::max(0, FScrollCount - page); break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION: FTopLine = static_cast<short>(HIWORD(M.WParam)); break;
      default: return;
    }
    FTopLine = std::clamp(FTopLine, 0, std::max(0, FScrollCount - page));
    if (HandleAllocated()) SetScrollPos(Handle(), SB_VERT, FTopLine, TRUE);
    Invalidate();
    M.Result = 0;
    return;
  }
  if (M.Msg == WM_SETFOCUS) {
    // The base class goes first, because a window has one caret and the CreateCaret below replaces
    // whatever was set up before it.
    TCustomEdit::WndProc(M);
    // The caret is one line high, not the height of the box.
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, Font()->Handle());
    CreateCaret(Handle(), nullptr, 1, LineHeight(dc));
    SelectObject(dc, old);
    DeleteDC(dc);
    ShowCaret(Handle());
    // No caret position is -1, so the next paint treats the caret as moved and scrolls it into
    // view.
    FShownCaret = -1;
    Invalidate();
    return;
  }
  if (M.Msg == WM_GETDLGCODE) {
    // Per key: Enter only with WantReturns, Tab only with WantTabs (else Tab leaves the memo);
    // asked without a key, all that the memo may want.
    const UINT key = static_cast<UINT>(M.WParam);
    M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_HASSETSEL | (FWantTabs ? DLGC_WANTTAB : 0u);
    if (FWantReturns && (key == VK_RETURN || key == 0)) M.Result |= DLGC_WANTALLKEYS;
    return;
  }
  if (M.Msg == WM_CHAR && M.WParam == VK_RETURN) {
    if (DoKeyPress(M)) return;
    // Enter is used up here even when no line is added, so it does not reach the edit box's
    // character handling. Tab is treated the same way below.
    if (FWantReturns && !FReadOnly) ReplaceSelection("\r\n");
    return;
  }
  if (M.Msg == WM_CHAR && M.WParam == VK_TAB) {
    if (DoKeyPress(M)) return;
    if (FWantTabs && !FReadOnly) ReplaceSelection("\t");
    return;
  }
  TCustomEdit::WndProc(M);
}

// ---- TCheckListBox ----
ORV_CLASS_IMPL(TCheckListBox, TCustomListBox)

void TCheckListBox::ItemsChanged() {
  // Flags belong to positions, not to strings: new places at the end start unchecked, and removing
  // items cuts flags off the end.
  FChecked.resize(static_cast<size_t>(Count()), false);
  TCustomListBox::ItemsChanged();
}

bool TCheckListBox::Checked(int Index) const {
  // Any index out of range reads as unchecked, so Toggle and the painting need no tests of their
  // own, while SetChecked raises an error for it.
  return Index >= 0 && static_cast<size_t>(Index) < FChecked.size() && FChecked[static_cast<size_t>(Index)];
}

void TCheckListBox::SetChecked(int Index, bool Value) {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  // Sized again here so that the write below is in range even if the strings changed without
  // ItemsChanged having run.
  FChecked.resize(static_cast<size_t>(Count()), false);
  FChecked[static_cast<size_t>(Index)] = Value;
  Invalidate();
}

void TCheckListBox::Toggle(int Index) {
  // Reached from the user's click and space bar, and only here does OnClickCheck run; setting a
  // check from code stays silent. The range test covers the space bar with nothing selected, when
  // the index is -1.
  if (Index < 0 || Index >= Count()) return;
  SetChecked(Index, !Checked(Index));
  if (OnClickCheck) OnClickCheck(this);
}

void TCheckListBox::PaintWindow(HDC DC) {
  // Items are drawn shifted right; the boxes go in the space left free.
  HGDIOBJ old = SelectObject(DC, Font()->Handle());
  SetBkMode(DC, TRANSPARENT);
  for (int i = FTopIndex; i < Count() && i < FTopIndex + VisibleRows() + 1; ++i) {
    RECT r = ItemRect(i);
    // The box is 13 pixels square and centred in the row: in a 16-pixel row it goes from 1 to 14.
    // The text background starts at 18, and WndProc takes clicks left of 17 as meant for the box,
    // so the three numbers belong together.
    RECT box{r.left + 2, r.top + (FItemHeight - 13) / 2, r.left + 15, r.top + (FItemHeight - 13) / 2 + 13};
    DrawFrameControl(DC, &box, DFC_BUTTON, DFCS_BUTTONCHECK | (Checked(i) ? UINT(DFCS_CHECKED) : 0u));
    RECT t = r;
    t.left += 18;
    bool sel = i == FItemIndex;
    if (sel) FillRect(DC, &t, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(DC, sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : ColorToRGB(Font()->Color()));
    t.left += 2;
    DrawText(DC, FItems->Strings(i).c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  SelectObject(DC, old);
}

void TCheckListBox::WndProc(TMessage& M) {
  if (M.Msg == WM_LBUTTONDOWN) {
    int x = GET_X_LPARAM(M.LParam);
    // The item is looked up before the base class handles the click, because selecting a partly
    // visible row scrolls the list and the same point would then lie on another item.
    int i = ItemAtPos(POINT{x, GET_Y_LPARAM(M.LParam)}, true);
    TCustomListBox::WndProc(M);
    if (i >= 0 && x < 17) Toggle(i);
    return;
  }
  if (M.Msg == WM_CHAR && M.WParam == ' ') {
    if (DoKeyPress(M)) return;
    Toggle(FItemIndex);
    return;
  }
  TCustomListBox::WndProc(M);
}

// ---- TMaskEdit ----
ORV_CLASS_IMPL(TMaskEdit, TCustomEdit)

void TMaskEdit::SetEditMask(const std::string& Value) {
  FEditMask = Value;
  // A new mask discards what was typed, since the characters are stored in the slots.
  FSlots.clear();
  std::string picture = Value;
  FSaveLiterals = true;
  FBlank = '_';
  // The fields are the picture, whether literals are part of the text, and the blank. "00/00;0;*"
  // gives the picture 00/00, a text without literals and * for empty places. Any second field
  // other than 0 keeps the literals, as does leaving it out.
  size_t semi = Value.find(';');
  if (semi != std::string::npos) {
    picture = Value.substr(0, semi);
    std::string rest = Value.substr(semi + 1);
    size_t semi2 = rest.find(';');
    FSaveLiterals = rest.substr(0, semi2) != "0";
    if (semi2 != std::string::npos && semi2 + 1 < rest.size()) FBlank = rest[semi2 + 1];
  }
  int cs = 0;
  for (size_t i = 0; i < picture.size(); ++i) {
    char c = picture[i];
    // The pair must be tested before the single signs, or it would be read as lower case followed
    // by upper case.
    if (c == '<' && i + 1 < picture.size() && picture[i + 1] == '>') { cs = 0; ++i; continue; }
    if (c == '>') { cs = 1; continue; }
    if (c == '<') { cs = -1; continue; }
    if (c == '!') continue;
    // From here on the sign stands for one place in the box; the case signs above only affect the
    // places after them. ">LL-00" gives two upper-case letters, a fixed hyphen and two digits,
    // five slots in all.
    TSlot s;
    if (c == '\\' && i + 1 < picture.size()) s.Literal = picture[++i];
    else if (std::string("09#LlAaCc").find(c) != std::string::npos) s.Kind = c, s.Case = cs;
    else s.Literal = c == '_' ? ' ' : c;
    FSlots.push_back(s);
  }
  FSelStart = NextEditable(0);
  FSelLength = 0;
  Invalidate();
}

bool TMaskEdit::Accepts(const TSlot& S, char C) const {
  // The character functions need an unsigned value; a negative char would be outside their range.
  unsigned char u = static_cast<unsigned char>(C);
  switch (S.Kind) {
    case '0': case '9': return std::isdigit(u);
    case '#': return std::isdigit(u) || C == '+' || C == '-';
    case 'L': case 'l': return std::isalpha(u);
    case 'A': case 'a': return std::isalnum(u);
    default: return u >= 32;
  }
}

int TMaskEdit::NextEditable(int From) const {
  // Returns the number of slots when no editable place is left, so callers must compare with it
  // before using the result as an index.
  for (int i = std::max(0, From); i < static_cast<int>(FSlots.size()); ++i)
    if (!FSlots[static_cast<size_t>(i)].Literal) return i;
  return static_cast<int>(FSlots.size());
}

std::string TMaskEdit::RawValue() const {
  std::string out;
  for (const TSlot& s : FSlots)
    if (!s.Literal && s.Value) out += s.Value;
  return out;
}

std::string TMaskEdit::DisplayTextOf() const {
  std::string out;
  for (const TSlot& s : FSlots) out += s.Literal ? s.Literal : (s.Value ? s.Value : FBlank);
  return out;
}

std::string TMaskEdit::GetText() const {
  if (FSlots.empty()) return TCustomEdit::GetText();
  if (!FSaveLiterals) return RawValue();
  std::string out;
  // Empty places become spaces, so the text is as long as the mask and SetTextBuf can put each
  // character back in its place. With the mask 00/00 and only 12 typed, the result is "12/"
  // followed by two spaces.
  for (const TSlot& s : FSlots) out += s.Literal ? s.Literal : (s.Value ? s.Value : ' ');
  return out;
}

void TMaskEdit::SetTextBuf(const std::string& Value) {
  if (FSlots.empty()) {
    TCustomEdit::SetTextBuf(Value);
    return;
  }
  // A value with literals fills place by place; one without fills the editable places in turn.
  bool withLiterals = Value.size() == FSlots.size();
  size_t k = 0;
  for (TSlot& s : FSlots) {
    if (s.Literal) {
      if (withLiterals) ++k;
      continue;
    }
    char c = k < Value.size() ? Value[k++] : 0;
    if (s.Case > 0) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (s.Case < 0) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A space, a missing character or one the place does not accept leaves the place empty without
    // an error.
    s.Value = (c && c != ' ' && Accepts(s, c)) ? c : 0;
  }
}

void TMaskEdit::WndProc(TMessage& M) {
  if (FSlots.empty()) {
    TCustomEdit::WndProc(M);
    return;
  }
  if (M.Msg == WM_CHAR) {
    if (DoKeyPress(M)) return;
    // Only 7-bit characters are taken, because a slot holds a single byte. Others become 0 and are
    // dropped by the test for control characters below.
    char c = M.WParam < 0x80 ? static_cast<char>(M.WParam) : 0;
    if (FReadOnly) return;
    if (c == VK_BACK) {
      // Backspace steps over literals to the nearest editable place on the left. In 12/34 with the
      // caret at 3, it passes the slash, clears the 2 and leaves the caret at 1. The later
      // characters keep their places.
      int i = FSelStart - 1;
      while (i >= 0 && FSlots[static_cast<size_t>(i)].Literal) --i;
      if (i < 0) return;
      FSlots[static_cast<size_t>(i)].Value = 0;
      FSelStart = i;
      FModified = true;
      Perform(CM_TEXTCHANGED, 0, 0);
      return;
    }
    // A character typed while the caret stands on a literal goes to the next editable place; at
    // the end of the mask it is ignored.
    int i = NextEditable(FSelStart);
    if (c < 32 || i >= static_cast<int>(FSlots.size())) return;
    TSlot& s = FSlots[static_cast<size_t>(i)];
    // The case is changed before the test, so what is checked is exactly what will be stored.
    if (s.Case > 0) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (s.Case < 0) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!Accepts(s, c)) {
      MessageBeep(0);
      return;
    }
    s.Value = c;
    // Moves on past literals: in 00/00, after the second digit the caret goes from place 1 to
    // place 3.
    FSelStart = NextEditable(i + 1);
    FSelLength = 0;
    FModified = true;
    // Sent as a message and handled below, so typing repaints and reports through the same code as
    // any other text change.
    Perform(CM_TEXTCHANGED, 0, 0);
    return;
  }
  if (M.Msg == CM_TEXTCHANGED) {
    Invalidate();
    Change();
    return;
  }
  TCustomEdit::WndProc(M);
}

// Window class "COMBOBOX", the name other code (the skinners) looks for.
void TComboBox::CreateParams(TCreateParams& P) {
  TCustomEdit::CreateParams(P);
  // Set after the base class has filled in the parameters, so that this name is the one that
  // counts.
  P.WinClassName = "COMBOBOX";
  P.Style |= ComboStyleBits(FStyle);
}

// ---- Published properties ----

namespace {
// What the list boxes a form describes have in common (the file list box fills its items
// itself and does not publish them).
template <class T> void PublishListBox(TPublisher<T>& P) {
  P.Redeclare("TabStop").Default(true);
  // Items comes before ItemIndex, because SetItemIndex turns an index without an item into -1.
  P.Prop("Items", &T::Items, &T::SetItems);
  // The default repeats the initial value of the field, as the other defaults for fields do here,
  // so the two must be changed together.
  P.Prop("ItemHeight", &T::ItemHeight, &T::SetItemHeight).Default(16);
  P.Prop("ItemIndex", &T::ItemIndex, &T::SetItemIndex).Default(-1);
  P.Prop("Sorted", &T::Sorted, &T::SetSorted).Default(false);
  P.Prop("Style", &T::Style, &T::SetStyle).Default(lbStandard);
  P.template Event<TDrawItemEvent>("OnDrawItem", &T::OnDrawItem).Type("TDrawItemEvent");
}
}  // namespace

void TListBox::Publish(TPublisher<TListBox>& P) { PublishListBox(P); }

void TCheckListBox::Publish(TPublisher<TCheckListBox>& P) {
  PublishListBox(P);
  P.Event("OnClickCheck", &TCheckListBox::OnClickCheck).Type("TNotifyEvent");
}

void TComboBox::Publish(TPublisher<TComboBox>& P) {
  P.Redeclare("TabStop").Default(true);
  P.Redeclare("Caption").Stored(false);
  P.Redeclare("Cursor").Default(crIBeam);
  P.Prop("Style", &TComboBox::Style, &TComboBox::SetStyle).Default(csDropDown);
  P.Prop("DropDownCount", &TComboBox::DropDownCount, &TComboBox::SetDropDownCount).Default(8);
  P.Prop("ItemHeight", &TComboBox::ItemHeight, &TComboBox::SetItemHeight).Default(16);
  P.Prop("MaxLength", &TComboBox::MaxLength, &TComboBox::SetMaxLength).Default(0);
  P.Prop("Items", &TComboBox::Items);
  // After the items, so that the index finds its item when a form is read.
  P.Prop("ItemIndex", &TComboBox::ItemIndex, &TComboBox::SetItemIndex).Default(-1);
  // Comes after ItemIndex, because setting the index also sets the text: with -1 it would clear
  // free text that had been read before.
  P.Prop("Text", &TComboBox::Text, &TComboBox::SetText).Type("TCaption");
  P.Event<TNotifyEvent>("OnChange", &TComboBox::OnChange).Type("TNotifyEvent");
  P.Event("OnDrawItem", &TComboBox::OnDrawItem).Type("TDrawItemEvent");
  P.Event("OnDropDown", &TComboBox::OnDropDown).Type("TNotifyEvent");
  P.Event("OnMeasureItem", &TComboBox::OnMeasureItem).Type("TMeasureItemEvent");
  P.Event("OnSelect", &TComboBox::OnSelect).Type("TNotifyEvent");
}

void TMemo::Publish(TPublisher<TMemo>& P) {
  P.Redeclare("TabStop").Default(true);
  P.Redeclare("Caption").Stored(false);
  P.Redeclare("Cursor").Default(crIBeam);
  P.Prop("Lines", &TMemo::Lines);
  P.Prop("MaxLength", &TMemo::MaxLength, &TMemo::SetMaxLength).Default(0);
  P.Prop("ReadOnly", &TMemo::ReadOnly, &TMemo::SetReadOnly).Default(false);
  P.Prop("ScrollBars", &TMemo::ScrollBars, &TMemo::SetScrollBars).Default(ssNone);
  P.Prop("WantReturns", &TMemo::WantReturns, &TMemo::SetWantReturns).Default(true);
  P.Prop("WantTabs", &TMemo::WantTabs, &TMemo::SetWantTabs).Default(false);
  P.Prop("WordWrap", &TMemo::WordWrap, &TMemo::SetWordWrap).Default(true);
  P.Event<TNotifyEvent>("OnChange", &TMemo::OnChange).Type("TNotifyEvent");
}

void TMaskEdit::Publish(TPublisher<TMaskEdit>& P) {
  P.Redeclare("TabStop").Default(true);
  P.Redeclare("Caption").Stored(false);
  P.Redeclare("Cursor").Default(crIBeam);
  // Comes before Text, because setting the mask empties the slots that the text then fills.
  P.Prop("EditMask", &TMaskEdit::EditMask, &TMaskEdit::SetEditMask).Type("TEditMask");
  P.Prop("MaxLength", &TMaskEdit::MaxLength, &TMaskEdit::SetMaxLength).Default(0);
  P.Prop("ReadOnly", &TMaskEdit::ReadOnly, &TMaskEdit::SetReadOnly).Default(false);
  P.Prop("Text", &TMaskEdit::Text, &TMaskEdit::SetText).Type("TMaskedText");
  P.Event<TNotifyEvent>("OnChange", &TMaskEdit::OnChange).Type("TNotifyEvent");
}
