// ShellControls: what the folder tree does with its nodes: the shell's context menu and verbs,
// keys, mouse, in-place rename, check boxes, OLE drag and drop in both directions (and files
// dropped from the desktop), and the reports of OnOperation.
#include <algorithm>
#include <memory>
#include <vector>

#include "controls/shellcontrols.h"
#include "platform/rtl/fileutils.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/menus.h"

// Turns user input on tree nodes into shell actions and reports the outcome. Keys, double clicks
// and menu messages lead to ExecuteVerb or ShowContextMenu; these, like renames and drags, go
// through ShellActionAllowed before they touch the shell. All of them share the one FBrowser,
// which holds a current folder and item, so each action points it at its node's PIDL before asking
// it anything. During a drag, DragEnter, DragOver and then DragLeave or Drop must run in that
// order, because they hand FDragData, FDropNode and FShellTarget to one another. Lists for
// OnOperation are gathered before a verb runs and end in DoOperation, which frees them.
ORV_CLASS_IMPL(TNavSelectionStateImageList, TImageList)

namespace {

// The flag a paste adds: 1 (move) when the first file is gone from where it was, else 0.
TNavShellOperations PasteFlags(TStrings* List, bool NoListCountsAsCopy) {
  TNavShellOperations f{noPaste, noInserted};
  // A cut "C:\a.txt" is gone from its old place after the paste, which gives noPaste, noInserted,
  // noMove; a copied one still exists and gives noCopy. The test is therefore meaningful only
  // after the paste has run. A null list means the clipboard held no files.
  if (!List) {
    if (NoListCountsAsCopy) f += noCopy;
  } else if (List->Count() == 0 || FileExists(List->Strings(0))) {
    f += noCopy;
  } else {
    f += noMove;
  }
  return f;
}

}  // namespace

// ---- State images ----
TNavSelectionStateImageList::TNavSelectionStateImageList(TComponent* AOwner) : TImageList(AOwner) {
  SetWidth(16);
  SetHeight(16);
  TBitmap bm;
  bm.SetPixelFormat(pf32bit);
  bm.SetSize(16, 16);
  // Image 0 ("TNAVSELECTIONSTATE_DUMMY") is never shown: state index 0 means no state image.
  bm.Canvas()->Brush()->SetColor(clWhite);
  bm.Canvas()->FillRect(RECT{0, 0, 16, 16});
  // White is the mask colour, so the placeholder is wholly transparent.
  AddMasked(&bm, clWhite);
  // The order is fixed: NodeState's value is used directly as the image index, so the first entry
  // here becomes image 1 and the last image 4. Reordering them would show the wrong box for a
  // state.
  const UINT states[] = {DFCS_BUTTONCHECK | DFCS_INACTIVE, DFCS_BUTTONCHECK | DFCS_CHECKED,
                         DFCS_BUTTONCHECK, DFCS_BUTTONCHECK | DFCS_CHECKED | DFCS_INACTIVE};
  for (UINT s : states) {
    bm.Canvas()->Brush()->SetColor(clWhite);
    bm.Canvas()->FillRect(RECT{0, 0, 16, 16});
    // The box is 13 x 13, set 2 pixels in from the top left of the 16 x 16 image.
    RECT r{2, 2, 15, 15};
    DrawFrameControl(bm.Canvas()->Handle(), &r, DFC_BUTTON, s);
    Add(&bm, nullptr);
  }
}

// ---- Lists for the reports ----
TStringList* TNavShellTree::ClipboardList() {
  size_t n = 0;
  // No file list on the clipboard gives null rather than an empty list. The caller owns the list
  // it gets.
  if (!GetClipboardBytes(CF_HDROP, nullptr, &n)) return nullptr;
  auto* l = new TStringList();
  for (const auto& f : GetClipboardFiles()) l->Add(f);
  return l;
}

// Makes a list of a single path, which the caller owns.
TStringList* TNavShellTree::OneEntry(const std::string& Text) {
  auto* l = new TStringList();
  l->Add(Text);
  return l;
}

void TNavShellTree::DoOperation(TNavShellOperations Flags, TStrings* Files,
                                const std::string& Destination) {
  // Ownership is taken before anything else, so the list is freed also when no handler is set,
  // when it is empty and when the handler throws.
  std::unique_ptr<TStrings> owned(Files);
  if (OnOperation && Files && Files->Count() > 0) OnOperation(this, Flags, Files, Destination);
}

// ---- Verbs and the context menu ----
bool TNavShellTree::ShellActionAllowed(TTreeNode* Node) {
  bool allow = true;
  if (!OnShellAction) return allow;
  // The path is published just for the length of the question. A null node, or one without shell
  // data, is asked about with an empty path.
  FShellActionPath = ItemOf(Node) ? NodePath(Node) : std::string();
  try {
    OnShellAction(this, allow);
  } catch (...) {
    // A throwing handler must not leave its path behind for later readers of ShellActionPath.
    FShellActionPath.clear();
    throw;
  }
  FShellActionPath.clear();
  return allow;
}

void TNavShellTree::StartEdit(TObject*) {
  // The parameter exists so that this can serve as the browser's OnRename callback; the node
  // edited is the selected one.
  if (TTreeNode* n = Selected()) n->EditText();
}

bool TNavShellTree::ExecuteVerb(const std::string& Verb) {
  TTreeNode* n = Selected();
  if (!n) return false;
  if (!ShellActionAllowed(n)) return false;
  // The rename verb comes back through OnRename to open the in-place editor. A read-only tree
  // gives the browser no handler, so no edit starts that way.
  if (ReadOnly())
    FBrowser->OnRename = nullptr;
  else
    FBrowser->OnRename = [this](TObject* S) { StartEdit(S); };
  // Gathered before the verb runs: afterwards a deleted folder may no longer be selected, and a
  // paste may have changed the clipboard.
  std::unique_ptr<TStringList> list(SameText(Verb, "paste") ? ClipboardList()
                                                            : OneEntry(GetSelectedFolder()));
  bool ok = true;
  if (TNavShellTreeItem* d = ItemOf(n)) {
    FBrowser->SetItemFullPidl(d->AbsolutePidl);
    ok = FBrowser->ExecuteVerb(Verb);
  }
  if (!ok) return false;
  if (SameText(Verb, "delete")) {
    FImmediateNotice = true;
    DoOperation(TNavShellOperations{noDelete, noRemoved}, list.release(), "");
  } else if (SameText(Verb, "paste")) {
    // Messages already waiting are handled first, so the refresh and the report that follow see
    // the tree after them.
    Application()->ProcessMessages();
    RefreshSelected();
    // The flags are worked out in their own statement because release() empties the pointer they
    // are read from.
    TNavShellOperations f = PasteFlags(list.get(), false);
    DoOperation(f, list.release(), GetSelectedFolder());
  } else if (SameText(Verb, "cut")) {
    // The selection is read again instead of using n, since running the verb may have changed it.
    if (Selected()) Selected()->SetCut(true);
  }
  return true;
}

std::string TNavShellTree::ShowContextMenu(POINT P) {
  TTreeNode* n = Selected();
  TNavShellTreeItem* d = ItemOf(n);
  if (!d) return "";
  if (!ShellActionAllowed(n)) return "";
  // The menu needs a folder and an item within it. A child node takes its parent's folder and its
  // own relative PIDL; a root node has no parent node, so the browser opens the root itself and
  // steps up one level.
  if (TNavShellTreeItem* parent = ItemOf(n->Parent())) {
    FBrowser->SetFolderIDList(parent->AbsolutePidl);
    FBrowser->SetItem(d->RelativePidl);
  } else {
    FBrowser->SetFolderIDList(d->AbsolutePidl);
    FBrowser->GoUp();
  }
  if (ReadOnly())
    FBrowser->OnRename = nullptr;
  else
    FBrowser->OnRename = [this](TObject* S) { StartEdit(S); };
  FBrowser->SetReadOnly(ReadOnly());
  FBrowser->SetShowContextMenuOnTop(FShowOptions.Contains(soShowContextMenuOnTop));
  // Which verb will be picked is unknown until the menu closes, so both possible lists are
  // gathered beforehand: the clipboard's files for a paste, the selected path for a delete. The
  // unused one is freed on return.
  std::unique_ptr<TStringList> clip(ClipboardList());
  std::unique_ptr<TStringList> one(OneEntry(GetSelectedFolder()));
  std::string verb = FBrowser->ShowContextMenu(P, PopupMenu());
  if (SameText(verb, "delete")) {
    FImmediateNotice = true;
    DoOperation(TNavShellOperations{noDelete, noRemoved}, one.release(), "");
  } else if (SameText(verb, "cut")) {
    if (Selected()) Selected()->SetCut(true);
  } else if (SameText(verb, "paste")) {
    Application()->ProcessMessages();
    RefreshSelected();
    TNavShellOperations f = PasteFlags(clip.get(), true);
    DoOperation(f, clip.release(), GetSelectedFolder());
  }
  return verb;
}

// ---- Check boxes ----
void TNavShellTree::SetCheckBoxes(bool Value) {
  FCheckBoxes = Value;
  if (!Value) {
    // Only the tree's own image list is detached, and that before it is deleted, so the tree is
    // not left pointing at a freed list. A list set by the application stays.
    if (FStateList && StateImages() == FStateList) SetStateImages(nullptr);
    delete FStateList;
    FStateList = nullptr;
    // The index -1 takes the state image off; GetNext walks through the nodes of all levels.
    for (TTreeNode* n = Items()->GetFirstNode(); n; n = n->GetNext()) n->SetStateIndex(-1);
  } else if (!StateImages()) {
    FStateList = new TNavSelectionStateImageList(this);
    SetStateImages(FStateList);
  }
  if (TTreeNode* first = Items()->GetFirstNode()) {
    // The nodes are read again from the first root down. That root then gets its own state image
    // here.
    RefreshNode(first, true);
    if (FShellLink && FCheckBoxes) ApplyStateImage(first);
  }
}

TNavSelectionState TNavShellTree::NodeState(TTreeNode* Node) {
  TNavShellTreeItem* d = ItemOf(Node);
  // Without shell data or a link there is no selection list to ask, so the node counts as
  // unavailable.
  if (!d || !FShellLink) return nsUnavailable;
  bool covered;
  return FShellLink->SelectionList()->GetStatePidl(d->AbsolutePidl, covered);
}

void TNavShellTree::ApplyStateImage(TTreeNode* Node) { Node->SetStateIndex(NodeState(Node)); }

void TNavShellTree::UpdateAncestorStates(TTreeNode* Node) {
  if (!Node || !FShellLink || !FCheckBoxes) return;
  ApplyStateImage(Node);
  // The walk stops below the root: for root > A > B > C, a call with C updates C, B and A. A root
  // gets its image here only when it is itself the node passed in.
  for (TTreeNode* p = Node->Parent(); p && p->Parent(); p = p->Parent()) ApplyStateImage(p);
}

void TNavShellTree::UpdateSubtreeStates(TTreeNode* Node) {
  if (!Node || !FShellLink || !FCheckBoxes) return;
  ApplyStateImage(Node);
  // Children of a closed node are skipped, so the cost follows what is open rather than the whole
  // loaded tree.
  if (!Node->Expanded()) return;
  for (int i = 0; i < Node->Count(); ++i) UpdateSubtreeStates(Node->Item(i));
}

bool TNavShellTree::CheckBoxClick(int X, int Y) {
  TTreeNode* n = GetNodeAt(X, Y);
  if (!n || !StateImages() || !ItemOf(n)) return false;
  RECT row = n->DisplayRect(false);
  // The state image starts after the indentation, which is one step deeper when root lines are
  // shown. A level 1 node with ShowRoot, an indent of 19 and row.left 0 starts at 2 * 19 = 38, so
  // a 16 pixel image takes x from 38 to 53.
  int left = (ShowRoot() ? n->Level() + 1 : n->Level()) * Indent() + row.left;
  if (X < left || X >= left + StateImages()->Width() || Y < row.top ||
      Y >= row.top + StateImages()->Height())
    return false;
  TNavWaitCursor wait;
  TNavSelectionList* sel = FShellLink->SelectionList();
  const std::string path = NodePath(n);
  // A click on an unavailable box is used up without effect. A ticked node is removed, and every
  // other state, also a partial one, becomes ticked.
  switch (NodeState(n)) {
    case nsUnavailable:
      return true;
    case nsTicked:
      sel->Remove(path);
      break;
    default:
      sel->Add(path);
      sel->Add(sel->CollapsedPath(path));  // fully ticked siblings fold into their folder
      break;
  }
  // A tick changes the state both above and below the node, so both directions are redrawn before
  // the link is told.
  UpdateAncestorStates(n);
  UpdateSubtreeStates(n);
  RefreshSelected();
  FShellLink->CheckStatesChanged(HandleAllocated() ? FHandle : nullptr);
  // The refresh may have removed the node, so it is looked up by its item id before it is
  // reported.
  if (OnCheckStateChanged && Items()->GetNode(n->ItemId()))
    OnCheckStateChanged(this, n->AbsoluteIndex(), NodePath(n), NodeState(n));
  return true;
}

// ---- Keys and mouse ----
void TNavShellTree::KeyDown(WORD& Key, TShiftState Shift) {
  // While a name is being edited, these keys belong to the editor, so Delete or Ctrl+C must not
  // act on the folder.
  if (!IsEditing()) {
    const bool alt = Shift.Contains(ssAlt), ctrl = Shift.Contains(ssCtrl),
               shift = Shift.Contains(ssShift);
    HWND self = HandleAllocated() ? FHandle : nullptr;
    switch (Key) {
      case VK_RETURN:
        if (alt) {
          ExecuteVerb("properties");
          // A key set to 0 is used up; the base handler called at the end then finds nothing to
          // act on.
          Key = 0;
        }
        break;
      case VK_DELETE:
        if (!ReadOnly()) ExecuteVerb("delete");
        break;
      case 'A':
        if (ctrl) {
          if (FShellLink) FShellLink->SelectAll(self);
          Key = 0;
        }
        break;
      case 'C':
        if (ctrl) {
          ExecuteVerb("copy");
          Key = 0;
        }
        break;
      case 'V':
        if (ctrl && !ReadOnly()) {
          // The paste reports its files once (the verb's report, with copy or move).
          ExecuteVerb("paste");
          Key = 0;
        }
        break;
      case 'X':
        if (ctrl && !ReadOnly()) {
          ExecuteVerb("cut");
          Key = 0;
        }
        break;
      case VK_F2:
        if (Selected()) ExecuteVerb("rename");
        Key = 0;  // the edit is started through the browser, not a second time by the base
        break;
      case VK_F5:
        RefreshNodes();
        if (FShellLink) FShellLink->Refresh(self);
        break;
      case VK_F10:
        if (shift && FShellContextMenu && Selected()) {
          RECT t = Selected()->DisplayRect(true);
          ShowContextMenu(ClientToScreen(POINT{t.right, t.bottom}));
          Key = 0;
        }
        break;
    }
  }
  // Keys ask for a longer delay than mouse clicks (800 ms against 100).
  SetNoticeDelay(800);
  TTreeView::KeyDown(Key, Shift);
}

void TNavShellTree::KeyPress(char& Key) {
  if (Key == 3 || Key == 22 || Key == 24) Key = 0;  // Ctrl+C, Ctrl+V, Ctrl+X are verbs
  SetNoticeDelay(800);
  TTreeView::KeyPress(Key);
}

void TNavShellTree::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // The second press of a double click is left out, since it would undo the tick made by the
  // first. The base handler runs whether or not a box was hit.
  if (Button == mbLeft && !Shift.Contains(ssDouble) && FShellLink && FCheckBoxes)
    CheckBoxClick(X, Y);
  TTreeView::MouseDown(Button, Shift, X, Y);
}

void TNavShellTree::WndProc(TMessage& M) {
  switch (M.Msg) {
    case WM_NAV_FOLDERSELECTED: {
      auto p = reinterpret_cast<LPCITEMIDLIST>(M.WParam);
      if (p) {
        // The desktop is reached by changing the special folder instead of searching the nodes for
        // its PIDL.
        if (ComparePidls(p, DesktopPidl) == 0)
          SetSpecialFolder(SF_DESKTOP);
        else
          LocatePidl(p, 0);
      }
      M.Result = 0;
      return;
    }
    case WM_NAV_REREAD:
      ReadNotedFolders();
      M.Result = 0;
      return;
    case WM_NAV_REFRESH:
      RefreshNodes();
      M.Result = 0;
      return;
    case WM_NAV_CHECKSTATES:
      RefreshSelected();
      M.Result = 0;
      return;
    case WM_NAV_SELECTPARENT:
      // The short delay is set before the selection moves, so it is in force when the change
      // happens.
      SetNoticeDelay(100);
      if (Selected() && Selected()->Parent()) SetSelected(Selected()->Parent());
      M.Result = 1;
      return;
    case WM_LBUTTONDOWN:
      SetNoticeDelay(100);
      break;
    case WM_RBUTTONUP:
      if (FShellContextMenu && ItemOf(Selected())) {
        int x = GET_X_LPARAM(M.LParam), y = GET_Y_LPARAM(M.LParam);
        // MouseUp is called by hand because the message is not passed on. On Windows the default
        // handling would turn it into WM_CONTEXTMENU and open a second menu.
        MouseUp(mbRight, KeysToShiftState(static_cast<WORD>(M.WParam)), x, y);
        ShowContextMenu(ClientToScreen(POINT{x, y}));
        M.Result = 0;
        return;
      }
      break;
    case WM_CONTEXTMENU:
      if (FShellContextMenu && Selected()) {
        POINT p{GET_X_LPARAM(M.LParam), GET_Y_LPARAM(M.LParam)};
        if (p.x <= 0) {
          // From the keyboard: at the bottom right of the selected node's text.
          RECT t = Selected()->DisplayRect(true);
          p = ClientToScreen(POINT{t.right, t.bottom});
        }
        ShowContextMenu(p);
        M.Result = 0;
        return;
      }
      break;
    case WM_LBUTTONDBLCLK: {
      // The base handles the double click first, then an application handler, if set, replaces the
      // default action. Otherwise only a file is opened with its default verb; folders are left to
      // what the base has done.
      TTreeView::WndProc(M);
      if (OnDblClick) return;
      TTreeNode* n = GetNodeAt(GET_X_LPARAM(M.LParam), GET_Y_LPARAM(M.LParam));
      if (TNavShellTreeItem* d = ItemOf(n)) {
        FBrowser->SetItemFullPidl(d->AbsolutePidl);
        if (FShowOptions.Contains(soShowFiles) && !FBrowser->IsFolder()) ExecuteVerb("default");
      }
      return;
    }
    case WM_DROPFILES:
      DroppedFiles(reinterpret_cast<HDROP>(M.WParam));
      M.Result = 0;
      return;
  }
  TTreeView::WndProc(M);
}

// ---- In-place rename ----
bool TNavShellTree::CanEdit(TTreeNode* Node) {
  if (!TTreeView::CanEdit(Node)) return false;
  // The base's refusal comes first, so the application is not asked about an edit that cannot
  // start. The shell's own answer, CanRename, comes last.
  if (!ShellActionAllowed(Node)) return false;
  TNavShellTreeItem* d = ItemOf(Node);
  if (!d) return true;
  FBrowser->SetItemFullPidl(d->AbsolutePidl);
  return FBrowser->CanRename();
}

void TNavShellTree::Edit(TTreeNode* Node, std::string S) {
  // An edit started before the rename was refused ends with the old name.
  if (S != Node->Text() && ItemOf(Node) && !ShellActionAllowed(Node)) return;
  // The base may alter or refuse the text, so the names are compared after it has run, not by
  // looking at S.
  const std::string before = Node->Text();
  TTreeView::Edit(Node, S);
  TNavShellTreeItem* d = ItemOf(Node);
  if (!d || Node->Text() == before) return;  // no new text: nothing is renamed
  std::string newName = Node->Text();
  // The old path is taken before the shell renames the item, because the report needs it.
  auto* old = OneEntry(NodePath(Node));
  FBrowser->SetItemFullPidl(d->AbsolutePidl);
  FBrowser->Rename(newName);
  // The node shows the shell's display name, which can differ from the typed text, for example
  // when extensions are hidden.
  Node->SetText(FBrowser->DisplayName());
  DoOperation(TNavShellOperations{noRename}, old, newName);
  LPITEMIDLIST rel = FBrowser->ItemPidl();
  LPITEMIDLIST abs = ConcatPidls(FBrowser->FolderIDList(), rel);
  // The node owns both PIDLs. The new ones are built first, then the old ones are freed and
  // replaced, so d again describes the item under its new name.
  FreePidl(d->RelativePidl);
  FreePidl(d->AbsolutePidl);
  d->RelativePidl = rel;
  d->AbsolutePidl = abs;
  Unwatch(Node);  // the old name is no longer there to watch
  const bool expanded = Node->Expanded();
  // The children's absolute PIDLs still lead through the old name, so they are dropped and read
  // again instead of kept.
  Node->DeleteChildren();
  RefreshNode(Node, true);
  Node->SetHasChildren(true);
  if (expanded) Node->Expand(false);
  if (FShellLink)
    FShellLink->FolderSelected(HandleAllocated() ? FHandle : nullptr, d->AbsolutePidl);
}

// ---- Custom drawing ----
bool TNavShellTree::IsCustomDrawn() {
  // Asks for item by item drawing when compressed items are to be coloured, even if the base has
  // no need of it.
  return FShowOptions.Contains(soColorCompressed) || TTreeView::IsCustomDrawn();
}

bool TNavShellTree::CustomDrawItem(TTreeNode* Node, TCustomDrawState State) {
  if (FShowOptions.Contains(soColorCompressed))
    if (TNavShellTreeItem* d = ItemOf(Node)) {
      FBrowser->SetItemFullPidl(d->AbsolutePidl);
      // TColor keeps blue in its high byte, so 0xFF0000 draws compressed items in blue.
      if (FBrowser->GetAttributes(SFGAO_COMPRESSED) & SFGAO_COMPRESSED)
        Canvas()->Font()->SetColor(static_cast<TColor>(0xFF0000));
    }
  return TTreeView::CustomDrawItem(Node, State);
}

// ---- OLE drag and drop ----
void TNavShellTree::SetOleDragDrop(bool Value) {
  FOleDragDrop = Value;
  if (Designing()) return;
  // A drop target is registered on a window, so before the handle exists only the drag mode is
  // set.
  if (HandleAllocated())
    RegisterDropTarget();
  else
    SetDragMode(Value ? dmAutomatic : dmManual);
}

uint32_t TNavShellTree::DragClock() { return GetTickCount(); }

HRESULT TNavShellTree::QueryInterface(REFIID IID, void** Obj) {
  if (!Obj) return E_POINTER;
  // Each interface is a separate base with its own pointer, so the casts matter. IUnknown is
  // answered through IDropTarget to give the same identity each time.
  if (IID == IID_IUnknown || IID == IID_IDropTarget)
    *Obj = static_cast<IDropTarget*>(this);
  else if (IID == IID_IDropSource)
    *Obj = static_cast<IDropSource*>(this);
  else
    *Obj = nullptr;
  return *Obj ? S_OK : E_NOINTERFACE;
}

void TNavShellTree::BeginDragNode(TTreeNode* Node, TMouseButton Button) {
  if (!FOleDragDrop) {
    TTreeView::BeginDragNode(Node, Button);
    return;
  }
  if (!Node->Parent()) return;  // root nodes are not dragged
  // Hands the dragged node to BeginOleDrag, which otherwise takes the selected one; the two can
  // differ.
  FDragSourceNode = Node;
  BeginOleDrag(Button);
  FDragSourceNode = nullptr;
}

void TNavShellTree::BeginOleDrag(TMouseButton Button) {
  TTreeNode* n = FDragSourceNode ? FDragSourceNode : Selected();
  TNavShellTreeItem* d = ItemOf(n);
  if (!d) return;
  if (!ShellActionAllowed(n)) return;
  FBrowser->SetItemFullPidl(d->AbsolutePidl);
  // The shell's CANCOPY, CANMOVE and CANLINK bits have the same values as the drop effects (1, 2
  // and 4), so the masked attributes serve directly as allowed effects. An item that can be copied
  // and linked gives 5.
  DWORD allowed = FBrowser->GetAttributes(SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANLINK) &
                  (DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK);
  FDragButtons = Button == mbRight ? MK_RBUTTON : MK_LBUTTON;
  // The parent is refreshed because the dragged node may be gone after a move.
  TTreeNode* refresh = n->Parent() ? n->Parent() : n;
  IDataObject* data = nullptr;
  DWORD effect = DROPEFFECT_NONE;
  LPCITEMIDLIST one[1] = {d->RelativePidl};
  if (IShellFolder* f = FBrowser->ShellFolder();
      f &&
      Succeeded(f->GetUIObjectOf(Handle(), 1, one, IID_IDataObject, nullptr,
                                 reinterpret_cast<void**>(&data))) &&
      data) {
    // This blocks until the drop or the cancel, calling QueryContinueDrag and GiveFeedback
    // meanwhile. Anything but a completed drop counts as no effect.
    if (DoDragDrop(data, static_cast<IDropSource*>(this), allowed, &effect) != DRAGDROP_S_DROP)
      effect = DROPEFFECT_NONE;
  }
  FDragButtons = 0;
  Application()->ProcessMessages();
  if (Items()->GetNode(refresh->ItemId())) RefreshNode(refresh, true);
  if (data) {
    if (effect != DROPEFFECT_NONE) {
      TNavShellOperations f{noDragSource};
      // Move is tested before copy, so an effect with both bits is reported as a move.
      if (effect & DROPEFFECT_MOVE)
        f += noMove, f += noRemoved;
      else if (effect & DROPEFFECT_COPY)
        f += noCopy;
      auto* files = new TStringList();
      for (const auto& s : DataObjectFiles(data)) files->Add(s);
      DoOperation(f, files, "");
    }
    data->Release();
  }
}

HRESULT TNavShellTree::QueryContinueDrag(BOOL EscapePressed, DWORD KeyState) {
  const DWORD buttons = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON;
  // For a left drag FDragButtons is MK_LBUTTON (1): key state 1 goes on, 0 means the button was
  // let go and drops, and 3 has the right button pressed as well and cancels.
  if (EscapePressed || (KeyState & buttons & ~FDragButtons)) return DRAGDROP_S_CANCEL;
  return (KeyState & FDragButtons) ? S_OK : DRAGDROP_S_DROP;
}

HRESULT TNavShellTree::GiveFeedback(DWORD) { return DRAGDROP_S_USEDEFAULTCURSORS; }

HRESULT TNavShellTree::DragEnter(IDataObject* Data, DWORD, POINT, DWORD* Effect) {
  if (Effect) *Effect = DROPEFFECT_NONE;
  // The new object gets its reference before the old one is released, so entering again with the
  // same object cannot free it.
  if (Data) Data->AddRef();
  if (FDragData) FDragData->Release();
  FDragData = Data;
  // Asked once as the drag comes in; a refused drag shows no effect over any node.
  FDropRefused = !ShellActionAllowed(nullptr);
  FLastEffect = DROPEFFECT_NONE;
  FLastScroll = DragClock();
  return S_OK;
}

void TNavShellTree::ReleaseShellTarget() {
  if (FShellTarget) {
    // The target must hear that the drag has left before its reference goes. Drop does not come
    // through here for a target that took the drop, since the drop itself ends its drag.
    FShellTarget->DragLeave();
    FShellTarget->Release();
  }
  FShellTarget = nullptr;
}

HRESULT TNavShellTree::DragOver(DWORD KeyState, POINT P, DWORD* Effect) {
  if (!Effect) return E_INVALIDARG;
  if (ReadOnly() || FDropRefused) {
    *Effect = DROPEFFECT_NONE;
    return S_OK;
  }
  // Alt held down is how shell drop targets are told to make a link, so the option acts as if the
  // user held it.
  if (FCreateLinkOnDrop) KeyState |= MK_ALT;
  const POINT client = ScreenToClient(P);
  TTreeNode* node = GetNodeAt(client.x, client.y);
  // Effect is both input and output; the allowed set is kept because the steps below overwrite it.
  const DWORD allowed = *Effect;
  // Reaching another node ends the drag on the old node's shell target and starts it on the new
  // one's, so FShellTarget belongs to FDropNode.
  if (node != FDropNode) {
    Items()->BeginUpdate();
    if (FDropNode && Items()->GetNode(FDropNode->ItemId())) FDropNode->SetDropTarget(false);
    ReleaseShellTarget();
    FDropNode = node;
    if (TNavShellTreeItem* d = ItemOf(node)) {
      FBrowser->SetItemFullPidl(d->AbsolutePidl);
      LPCITEMIDLIST one[1] = {FBrowser->Item()};
      IShellFolder* f = FBrowser->ShellFolder();
      DWORD e = allowed;
      if (!f || !one[0] ||
          Failed(f->GetUIObjectOf(Handle(), 1, one, IID_IDropTarget, nullptr,
                                  reinterpret_cast<void**>(&FShellTarget))) ||
          !FShellTarget || Failed(FShellTarget->DragEnter(FDragData, KeyState, P, &e))) {
        *Effect = DROPEFFECT_NONE;
      }
      node->SetDropTarget(true);
    }
    FTargetTime = DragClock();
    Items()->EndUpdate();
  }
  const uint32_t now = DragClock();
  // Scrolls at most once in more than 100 ms: after a scroll at 1000, 1100 does nothing and 1101
  // scrolls. The unsigned subtraction also holds when the clock wraps: from 0xFFFFFFF0 to 0x60
  // gives 112.
  if (now - FLastScroll > 100) {
    AutoScroll(client);
    FLastScroll = now;
  }
  // A closed node opens after the drag has rested on it for more than two seconds; moving to
  // another node restarts the time.
  if (FDropNode && now - FTargetTime > 2000 && !FDropNode->Expanded() && FDropNode->HasChildren())
    FDropNode->Expand(false);
  HRESULT hr = E_FAIL;
  if (FShellTarget) {
    *Effect = allowed;
    // The target picks one effect from the allowed set, and that becomes the drag's feedback.
    hr = FShellTarget->DragOver(KeyState, P, Effect);
  } else {
    *Effect = DROPEFFECT_NONE;
  }
  // A changed effect is only remembered: the drag goes on showing it.
  if (*Effect != FLastEffect) FLastEffect = *Effect;
  return hr;
}

// Ends a drag in whatever state it is. It also serves Drop as clean-up, so it copes with members
// that are already null.
HRESULT TNavShellTree::DragLeave() {
  FDropRefused = false;
  if (FDropNode && Items()->GetNode(FDropNode->ItemId())) FDropNode->SetDropTarget(false);
  if (FDragData) FDragData->Release();
  FDragData = nullptr;
  ReleaseShellTarget();
  FDropNode = nullptr;
  return S_OK;
}

HRESULT TNavShellTree::Drop(IDataObject* Data, DWORD KeyState, POINT P, DWORD* Effect) {
  if (!Effect) return E_INVALIDARG;
  // The application is asked again because the node is known only now; DragEnter could not name
  // it.
  if (FDropRefused || !ShellActionAllowed(FDropNode)) {
    *Effect = DROPEFFECT_NONE;
    DragLeave();
    return S_OK;
  }
  if (FCreateLinkOnDrop) KeyState |= MK_ALT;
  HRESULT hr = E_UNEXPECTED;
  TTreeNode* target = FDropNode;
  if (FShellTarget) {
    hr = FShellTarget->Drop(Data, KeyState, P, Effect);
    // A drop ends the target's drag, so it is released without DragLeave, and clearing the pointer
    // keeps the clean-up below from touching it again.
    FShellTarget->Release();
    FShellTarget = nullptr;
  }
  Application()->ProcessMessages();
  // Messages handled above can delete nodes, for example through a change report, so the target is
  // looked up before it is used.
  if (target && !Items()->GetNode(target->ItemId())) target = nullptr;
  if (Succeeded(hr) && target) {
    std::vector<std::string> files = DataObjectFiles(Data);
    TNavShellOperations f{noDropTarget};
    bool report = true;
    if (*Effect == DROPEFFECT_NONE) {
      // A move the shell did itself reports no effect; the source being gone tells it.
      report = ShellIsNT && !files.empty() && !FileExists(files[0]);
      // With no effect reported and the first file still in place nothing is reported. If that
      // file is gone, the drop is reported as a move and the caller receives DROPEFFECT_MOVE.
      if (report) {
        f += noMove;
        *Effect = DROPEFFECT_MOVE;
      }
    } else if (*Effect & DROPEFFECT_MOVE) {
      f += noMove;
    } else if (*Effect & DROPEFFECT_COPY) {
      f += noCopy;
    }
    if (report) {
      auto* list = new TStringList();
      for (const auto& s : files) list->Add(s);
      DoOperation(f, list, NodePath(target));
    }
    // A node with loaded children is read again to show what arrived.
    if (target->Count() > 0) {
      RefreshNode(target, true);
    } else if (TNavShellTreeItem* d = ItemOf(target)) {
      // Not opened yet: at least its "+" tells that something is in it now.
      FBrowser->SetItemFullPidl(d->AbsolutePidl);
      target->SetHasChildren(FShowOptions.Contains(soShowFiles) ? FBrowser->IsFolder()
                                                                : FBrowser->HasSubFolder());
    }
  }
  DragLeave();
  return hr;
}

void TNavShellTree::AutoScroll(POINT P) {
  if (!HandleAllocated()) return;
  auto scrolls = [this](int bar) {
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    if (!GetScrollInfo(FHandle, bar, &si)) return false;
    // A bar scrolls only when its range is longer than a page: 0 to 99 is 100 units, so a page of
    // 40 scrolls and a page of 100 does not.
    return si.nMax - si.nMin + 1 > static_cast<int>(si.nPage);
  };
  const int w = ClientWidth(), h = ClientHeight();
  // The active edges are 25 pixels wide at the sides and 20 high at top and bottom. With a client
  // width of 200, x below 25 scrolls left and x above 175 scrolls right.
  if (P.x < 25 && scrolls(SB_HORZ))
    Perform(WM_HSCROLL, SB_LINEUP, 0);
  else if (P.x > w - 25 && scrolls(SB_HORZ))
    Perform(WM_HSCROLL, SB_LINEDOWN, 0);
  if (P.y < 20 && scrolls(SB_VERT))
    Perform(WM_VSCROLL, SB_LINEUP, 0);
  else if (P.y > h - 20 && scrolls(SB_VERT))
    Perform(WM_VSCROLL, SB_LINEDOWN, 0);
}

// Files dropped from the desktop: the same path as an OLE drop of their list at that point.
void TNavShellTree::DroppedFiles(HDROP Drop) {
  // The names and the point are copied out first, because DragFinish frees the handle.
  std::vector<std::string> files = DropHandleFiles(Drop);
  POINT p{0, 0};
  DragQueryPoint(Drop, &p);
  DragFinish(Drop);
  if (files.empty() || !FOleDragDrop) return;
  const POINT screen = ClientToScreen(p);
  IDataObject* data = CreateFileDataObject(files);
  const DWORD all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  DWORD e = all;
  DragEnter(data, 0, screen, &e);
  // DragEnter has set the effect to none, so the full set is offered again before DragOver chooses
  // from it.
  e = all;
  DragOver(0, screen, &e);
  if (e != DROPEFFECT_NONE) {
    e = all;
    // The parameter named Drop hides the method, hence this->. DragOver has already found the node
    // and its shell target, which Drop relies on.
    this->Drop(data, 0, screen, &e);
  } else {
    DragLeave();
  }
  // Gives up the reference from the creation; the one taken by DragEnter was released in
  // DragLeave, which Drop also runs.
  data->Release();
}
