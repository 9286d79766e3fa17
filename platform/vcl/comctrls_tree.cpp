// The tree view: nodes, their collection, drawing, keyboard and mouse.
#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/rtl/typinfo.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/comctrls_labeledit.h"
#include "platform/vcl/graphics.h"

// Shows a hierarchy of nodes as rows that the view draws, scrolls and edits itself. TTreeNodes
// holds the root nodes and each node owns its children; VisibleRows flattens the open part into
// the list that painting, hit testing and scrolling work from. A change of the nodes goes through
// TTreeNodes::Changed, which outside BeginUpdate and EndUpdate calls NodesChanged to repair the
// top row, the scroll bars and the picture. The vertical position is kept as a node, FTopItem, and
// the sideways one in pixels, FScrollX. Before a node is freed, NodeDeleting must run, since the
// view holds plain pointers to the selected, top, hot, clicked, dragged and edited nodes.
ORV_CLASS_IMPL(TTreeView, TWinControl)

namespace {
constexpr UINT_PTR kTreeEditTimer = 0x5456;  // a second click on the selected text waits for it
}  // namespace

// ---- TTreeNode ----
TTreeNode::~TTreeNode() {
  // Frees the branch without telling the view and without unlinking this node from its parent.
  // TTreeNodes::Delete does both first, so a single node is removed through it and not by a plain
  // delete.
  for (TTreeNode* c : FChildren) delete c;
}

TTreeView* TTreeNode::TreeView() const { return FOwner ? FOwner->Owner() : nullptr; }

void TTreeNode::SetText(const std::string& Value) {
  FText = Value;
  // 0 never matches FFontStamp after a font change, as the stamp skips it when it wraps, so
  // RowsWidth takes this text as unmeasured.
  FWidthStamp = 0;  // measured again
  FOwner->Changed();
}

// The place among the siblings is not stored but searched for, so a step costs time in proportion
// to the length of the level. With a null parent ListOf gives the root list.
TTreeNode* TTreeNode::GetNextSibling() const {
  auto& v = FOwner->ListOf(FParent);
  auto it = std::find(v.begin(), v.end(), this);
  return (it == v.end() || it + 1 == v.end()) ? nullptr : *(it + 1);
}

TTreeNode* TTreeNode::GetPrevSibling() const {
  auto& v = FOwner->ListOf(FParent);
  auto it = std::find(v.begin(), v.end(), this);
  return (it == v.end() || it == v.begin()) ? nullptr : *(it - 1);
}

// Walks the whole tree in order, closed branches included: children first, then the next sibling,
// then the next sibling of the nearest ancestor that has one. For A with children A1 and A2,
// followed by B, the order is A, A1, A2, B, and then null.
TTreeNode* TTreeNode::GetNext() const {
  if (!FChildren.empty()) return FChildren.front();
  for (const TTreeNode* n = this; n; n = n->FParent)
    if (TTreeNode* s = n->GetNextSibling()) return s;
  return nullptr;
}

// The same walk as GetNext, but the children of a closed node are passed over. It doesn't check
// that this node is itself in an open branch.
TTreeNode* TTreeNode::GetNextVisible() const {
  if (FExpanded && !FChildren.empty()) return FChildren.front();
  for (const TTreeNode* n = this; n; n = n->FParent)
    if (TTreeNode* s = n->GetNextSibling()) return s;
  return nullptr;
}

// The row above is the last open descendant of the previous sibling. With A open over A1 and A2,
// the row before B is A2; with A closed it is A. A first child gives its parent, and the first
// root gives null.
TTreeNode* TTreeNode::GetPrevVisible() const {
  TTreeNode* p = GetPrevSibling();
  if (!p) return FParent;
  while (p->FExpanded && !p->FChildren.empty()) p = p->FChildren.back();
  return p;
}

int TTreeNode::Index() const {
  auto& v = FOwner->ListOf(FParent);
  return static_cast<int>(std::find(v.begin(), v.end(), this) - v.begin());
}

int TTreeNode::Level() const {
  int l = 0;
  for (TTreeNode* p = FParent; p; p = p->FParent) ++l;
  return l;
}

void TTreeNode::SetHasChildren(bool Value) {
  FHasChildren = Value;
  FOwner->Changed();
}

void TTreeNode::SetExpanded(bool Value) {
  if (Value == FExpanded) return;
  TTreeView* tv = TreeView();
  if (Value) {
    // The view is asked before the children are looked at, so an OnExpanding handler can still
    // fill an empty node that is about to open.
    if (tv && !tv->CanExpand(this)) return;
    if (!HasChildren()) return;
  } else if (tv && !tv->CanCollapse(this)) {
    return;
  }
  // Set before the selection moves, because SetSelected walks the visible rows and this branch
  // must already count as closed. The event and the refresh come last, through
  // TTreeView::Expanded.
  FExpanded = Value;
  if (!Value && tv && tv->Selected()) {
    // A selection hidden by the collapse moves up to this node.
    for (TTreeNode* p = tv->Selected()->FParent; p; p = p->FParent)
      if (p == this) {
        // This goes through OnChanging, which may refuse; the selection then stays inside the
        // closed branch.
        tv->SetSelected(this);
        break;
      }
  }
  if (tv) tv->Expanded(this, Value);
}

// A whole branch opened or closed is one change of the rows: the view walks them once at the end,
// not once for each node (each walk takes every visible row, so a branch of n nodes took n * n
// steps).
void TTreeNode::Expand(bool Recurse) {
  if (!Recurse) {
    SetExpanded(true);
    return;
  }
  FOwner->BeginUpdate();
  SetExpanded(true);
  // Runs on a copy, as an expand handler may add nodes to the list being walked. The copy is taken
  // after this node has opened, so children added by its own OnExpanding are included.
  for (TTreeNode* c : std::vector<TTreeNode*>(FChildren)) c->Expand(true);
  FOwner->EndUpdate();
}

void TTreeNode::Collapse(bool Recurse) {
  if (!Recurse) {
    SetExpanded(false);
    return;
  }
  FOwner->BeginUpdate();
  // The inner nodes close first. A selected node under an open A1 in A therefore moves the
  // selection to A1 and then to A, with a change event for each step.
  for (TTreeNode* c : FChildren) c->Collapse(true);
  SetExpanded(false);
  FOwner->EndUpdate();
}

bool TTreeNode::Selected() const { return TreeView() && TreeView()->Selected() == this; }

void TTreeNode::SetSelected(bool Value) {
  if (TTreeView* tv = TreeView()) {
    // Clearing the flag on a node that is not the selected one leaves the selection alone.
    if (Value) tv->SetSelected(this);
    else if (tv->Selected() == this) tv->SetSelected(nullptr);
  }
}

// Tells whether the node has a row at all, not whether that row is scrolled into view. The node's
// own open or closed state plays no part.
bool TTreeNode::IsVisible() const {
  for (TTreeNode* p = FParent; p; p = p->FParent)
    if (!p->FExpanded) return false;
  return true;
}

void TTreeNode::Delete() { FOwner->Delete(this); }

bool TTreeNode::EditText() {
  TTreeView* tv = TreeView();
  if (!tv || !tv->HandleAllocated()) return false;
  // The message comes back to the view's own WndProc, which answers with the editor's window from
  // StartEdit, or null when the edit is refused.
  return TreeView_EditLabel(tv->Handle(), ItemId()) != nullptr;
}

void TTreeNode::EndEdit(bool Cancel) {
  TTreeView* tv = TreeView();
  if (tv && tv->FEditNode == this && tv->HandleAllocated()) TreeView_EndEditLabelNow(tv->Handle(), Cancel);
}

void TTreeNode::DeleteChildren() {
  while (!FChildren.empty()) FOwner->Delete(FChildren.back());
  // A node can be marked as having children while it has none; with the mark gone its button
  // disappears too.
  FHasChildren = false;
}

void TTreeNode::SetStateIndex(int Value) {
  if (Value == FStateIndex) return;
  FStateIndex = Value;
  FOwner->Changed();
}

void TTreeNode::SetOverlayIndex(int Value) {
  if (Value == FOverlayIndex) return;
  FOverlayIndex = Value;
  FOwner->Changed();
}

void TTreeNode::SetCut(bool Value) {
  if (Value == FCut) return;
  FCut = Value;
  FOwner->Changed();
}

void TTreeNode::SetDropTarget(bool Value) {
  if (Value == FDropTarget) return;
  FDropTarget = Value;
  FOwner->Changed();
}

// Counts in GetNext's order, so nodes in closed branches have a number too. TTreeNodes::Item is
// the reverse of it.
int TTreeNode::AbsoluteIndex() const {
  int i = 0;
  for (TTreeNode* n = FOwner->GetFirstNode(); n; n = n->GetNext(), ++i)
    if (n == this) return i;
  return -1;
}

RECT TTreeNode::DisplayRect(bool TextOnly) const {
  TTreeView* tv = TreeView();
  if (!tv) return RECT{};
  auto* self = const_cast<TTreeNode*>(this);
  return TextOnly ? tv->TextRect(self) : tv->RowRect(self);
}

// A negative answer from Compare puts a before b, and nodes it calls equal keep their order. An
// empty Compare changes nothing and gives false. The update bracket makes a sort of many levels
// one refresh.
bool TTreeNode::CustomSort(const TTVCompare& Compare, bool Recurse) {
  if (!Compare) return false;
  FOwner->BeginUpdate();
  std::stable_sort(FChildren.begin(), FChildren.end(), [&](TTreeNode* a, TTreeNode* b) { return Compare(a, b) < 0; });
  if (Recurse)
    for (TTreeNode* c : FChildren) c->CustomSort(Compare, true);
  FOwner->EndUpdate();
  return true;
}

// The comparison ignores case, so "Apple" and "apple" count as equal and stay in the order they
// had.
bool TTreeNode::AlphaSort(bool Recurse) {
  return CustomSort([](TTreeNode* a, TTreeNode* b) { return AnsiCompareText(a->Text(), b->Text()); }, Recurse);
}

void TTreeNode::MakeVisible() {
  if (TTreeView* tv = TreeView()) tv->MakeVisible(this);
}

// ---- TTreeNodes ----
TTreeNodes::~TTreeNodes() {
  for (TTreeNode* n : FRoots) delete n;
}

// Both ways of adding, at the end and at a position, come through here. A position past the end is
// cut to the end. The text is set on the field directly, so a new node causes one change and not
// two.
TTreeNode* TTreeNodes::InsertAt(TTreeNode* Parent, size_t Pos, const std::string& S, void* Data) {
  auto* n = new TTreeNode(this, Parent);
  n->FText = S;
  n->FData = Data;
  auto& v = ListOf(Parent);
  v.insert(v.begin() + static_cast<ptrdiff_t>(std::min(Pos, v.size())), n);
  Changed();
  return n;
}

TTreeNode* TTreeNodes::Add(TTreeNode* Sibling, const std::string& S) { return AddObject(Sibling, S, nullptr); }
// Sibling only names the level: the new node goes to the end of it, not next to Sibling. Null
// means the root level.
TTreeNode* TTreeNodes::AddObject(TTreeNode* Sibling, const std::string& S, void* Data) {
  TTreeNode* parent = Sibling ? Sibling->Parent() : nullptr;
  return InsertAt(parent, ListOf(parent).size(), S, Data);
}
TTreeNode* TTreeNodes::AddChild(TTreeNode* Parent, const std::string& S) { return AddChildObject(Parent, S, nullptr); }
TTreeNode* TTreeNodes::AddChildObject(TTreeNode* Parent, const std::string& S, void* Data) {
  return InsertAt(Parent, ListOf(Parent).size(), S, Data);
}
TTreeNode* TTreeNodes::AddChildFirst(TTreeNode* Parent, const std::string& S) { return InsertAt(Parent, 0, S, nullptr); }
// Goes just before Sibling, which moves down one place. Without a Sibling the node is added after
// the last root.
TTreeNode* TTreeNodes::Insert(TTreeNode* Sibling, const std::string& S) {
  if (!Sibling) return Add(nullptr, S);
  return InsertAt(Sibling->Parent(), static_cast<size_t>(Sibling->Index()), S, nullptr);
}

// Children go first, so OnDeletion is raised for a node after its descendants. The node is still
// linked and readable when the view is told, as NodeDeleting looks up its neighbours and parent;
// it is unlinked and freed after that.
void TTreeNodes::Delete(TTreeNode* Node) {
  if (!Node) return;
  while (!Node->FChildren.empty()) Delete(Node->FChildren.back());
  if (FOwner) FOwner->NodeDeleting(Node);
  // Looked for from the end: a node's children and a cleared tree go from their last node, so
  // each is found at once and a list of n nodes is emptied in n steps, not n * n / 2.
  auto& v = ListOf(Node->FParent);
  const auto at = std::find(v.rbegin(), v.rend(), Node);
  // A reverse iterator's base lies one place further on, hence the step before it: in a list of
  // three with the node last, next(at).base() is the third element.
  if (at != v.rend()) v.erase(std::next(at).base());
  delete Node;
  Changed();
}

void TTreeNodes::Clear() {
  BeginUpdate();
  // The view drops its selection and top row once, ahead of the loop. Otherwise each deleted node
  // could pass the selection to a neighbour and raise OnChange again. OnDeletion is still raised
  // for the single nodes.
  if (FOwner && !FRoots.empty()) FOwner->NodesClearing();
  while (!FRoots.empty()) Delete(FRoots.back());
  EndUpdate();
}

int TTreeNodes::Count() const {
  int n = 0;
  for (TTreeNode* r = GetFirstNode(); r; r = r->GetNext()) ++n;
  return n;
}

// Walks from the first node at every call, so a loop over Item(0) to Item(Count() - 1) takes a
// number of steps that grows with the square of the count.
TTreeNode* TTreeNodes::Item(int Index) const {
  int i = 0;
  for (TTreeNode* r = GetFirstNode(); r; r = r->GetNext())
    if (i++ == Index) return r;
  return nullptr;
}

// The id is only compared with those of the nodes in the tree, so one that belongs to none of them
// gives null.
TTreeNode* TTreeNodes::GetNode(HTREEITEM ItemId) const {
  for (TTreeNode* n = GetFirstNode(); n; n = n->GetNext())
    if (n->ItemId() == ItemId) return n;
  return nullptr;
}

// Brackets nest, and the refresh comes when the outermost one closes. An extra call is levelled
// off at 0, so that later changes are not held back by a negative count.
void TTreeNodes::EndUpdate() {
  if (--FUpdate <= 0) {
    FUpdate = 0;
    Changed();
  }
}

void TTreeNodes::Changed() {
  if (FUpdate == 0 && FOwner) FOwner->NodesChanged();
}

// ---- TTreeView ----
TTreeView::TTreeView(TComponent* AOwner)
    : TWinControl(AOwner), FCanvas(std::make_unique<TCanvas>()), FItems(std::make_unique<TTreeNodes>(this)) {
  FWidth = 121;
  FHeight = 97;
  FTabStop = true;
  SetColor(clWindow);
}

TTreeView::~TTreeView() {
  if (FEditor) FEditor->Abandon();
  FEditNode = FClickNode = nullptr;
  FHotNode = FDragNode = nullptr;
  // From here on NodeDeleting, NodesClearing and NodesChanged return at once, so letting the nodes
  // go below raises no events and repaints nothing. The setters still unhook the view from its
  // image lists, which may outlive it.
  FDestroying = true;
  SetImages(nullptr);
  SetStateImages(nullptr);
  OnDeletion = nullptr;
  FSelected = FTopItem = nullptr;
  FItems.reset();
}

void TTreeView::CreateParams(TCreateParams& P) {
  TWinControl::CreateParams(P);
  P.ExStyle |= WS_EX_CLIENTEDGE;
}

// Each call builds a new snapshot. Opening, adding or deleting a node makes an older one stale, so
// it is fetched again after such a step.
std::vector<TTreeNode*> TTreeView::VisibleRows() const {
  // The nodes in GetNextVisible's order, walked by index: a level of thousands of nodes costs
  // one step per node (GetNextSibling looks its node up among the siblings).
  std::vector<TTreeNode*> rows;
  if (!FItems) return rows;
  struct TWalk {
    std::vector<TTreeNode*>& Rows;
    void Add(TTreeNode* N) {
      Rows.push_back(N);
      if (N->Expanded())
        for (int i = 0; i < N->Count(); ++i) Add(N->Item(i));
    }
  } walk{rows};
  for (TTreeNode* r : FItems->Roots()) walk.Add(r);
  return rows;
}

// Whole rows only: 100 pixels with rows of 16 give 6. At least one, so that a very low window
// still has a page to scroll by.
int TTreeView::RowsOnScreen() { return std::max(1, ClientHeight() / FItemHeight); }

void TTreeView::UpdateScroll() {
  if (!HandleAllocated()) return;
  auto rows = VisibleRows();
  // A top node that is null or hidden is not found and counts as the first row. The other methods
  // that place rows read FTopItem the same way.
  int top = static_cast<int>(std::find(rows.begin(), rows.end(), FTopItem) - rows.begin());
  if (top >= static_cast<int>(rows.size())) top = 0;
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  // The bar counts rows, not pixels. With 50 rows and 10 on the screen the range is 0 to 49 and
  // the page 10, so the thumb reaches 40, the same limit SetTopItem sets.
  si.nMax = std::max(0, static_cast<int>(rows.size()) - 1);
  si.nPage = static_cast<UINT>(RowsOnScreen());
  si.nPos = top;
  SetScrollInfo(FHandle, SB_VERT, &si, TRUE);
  // Sideways: the bar shows while the widest visible row is wider than the client area (read
  // after the vertical bar came or went, as that changes the width).
  const int width = HorzScrolls() ? RowsWidth() : 0;
  // Pulls the view back when the rows have become narrower or the window wider: with rows 300 wide
  // and a client width of 200, an offset of 150 becomes 100.
  FScrollX = std::clamp(FScrollX, 0, std::max(0, width - ClientWidth()));
  SCROLLINFO hi;
  hi.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  hi.nMin = 0;
  hi.nMax = std::max(0, width - 1);
  hi.nPage = static_cast<UINT>(std::max(0, ClientWidth()));
  hi.nPos = FScrollX;
  SetScrollInfo(FHandle, SB_HORZ, &hi, TRUE);
}

// Without a window there is no style to ask, and scrolling counts as allowed.
bool TTreeView::HorzScrolls() const {
  return !HandleAllocated() || !(GetWindowLong(FHandle, GWL_STYLE) & TVS_NOHSCROLL);
}

int TTreeView::RowsWidth() {
  // Each text is measured once for the font, as the rows are walked again on every change.
  HDC dc = nullptr;
  HGDIOBJ old = nullptr;
  int width = 0;
  for (TTreeNode* n : VisibleRows()) {
    if (n->FWidthStamp != FFontStamp) {
      // The DC is fetched at the first row that needs measuring; when the widths are all known
      // none is taken.
      if (!dc) {
        dc = GetDC(HandleAllocated() ? FHandle : nullptr);
        old = SelectObject(dc, Font()->Handle());
      }
      SIZE sz{0, 0};
      GetTextExtentPoint32(dc, n->Text().c_str(), static_cast<int>(n->Text().size()), &sz);
      n->FTextWidth = sz.cx;
      n->FWidthStamp = FFontStamp;
    }
    // As painted: the text's box runs from TextLeft to 4 pixels past the text.
    width = std::max(width, TextLeft(n) + 4 + n->FTextWidth);
  }
  if (dc) {
    SelectObject(dc, old);
    ReleaseDC(HandleAllocated() ? FHandle : nullptr, dc);
  }
  return width;
}

// A request that ends where the view already stands returns early and leaves an open editor alone.
// With rows 300 wide in a client width of 200, a request for 250 gives 100.
void TTreeView::SetScrollX(int Value) {
  if (!HorzScrolls()) Value = 0;
  Value = std::clamp(Value, 0, std::max(0, (HorzScrolls() ? RowsWidth() : 0) - ClientWidth()));
  if (Value == FScrollX) return;
  if (IsEditing()) FEditor->Finish(true);  // the box would no longer sit on its node
  FScrollX = Value;
  UpdateScroll();
  Invalidate();
}

// A node without a visible row is ignored. Near the end the top is held back to keep the view
// full: with 30 rows and 10 on the screen, asking for row 25 puts row 20 at the top.
void TTreeView::SetTopItem(TTreeNode* Node) {
  auto rows = VisibleRows();
  int i = static_cast<int>(std::find(rows.begin(), rows.end(), Node) - rows.begin());
  if (i >= static_cast<int>(rows.size())) return;
  int maxTop = std::max(0, static_cast<int>(rows.size()) - RowsOnScreen());
  FTopItem = rows[static_cast<size_t>(std::min(i, maxTop))];
  UpdateScroll();
  Invalidate();
}

void TTreeView::MakeVisible(TTreeNode* Node, bool Horizontally) {
  // Done before the rows are read, since opening a parent inserts rows above or around the node.
  for (TTreeNode* p = Node->Parent(); p; p = p->Parent()) p->SetExpanded(true);
  auto rows = VisibleRows();
  int i = static_cast<int>(std::find(rows.begin(), rows.end(), Node) - rows.begin());
  int top = static_cast<int>(std::find(rows.begin(), rows.end(), FTopItem) - rows.begin());
  if (top >= static_cast<int>(rows.size())) top = 0;
  // Scrolls as little as needed: a node above the view becomes the top row, one below it the last
  // whole row. With 10 rows on the screen and top 0, row 14 makes row 5 the top.
  if (i < top) SetTopItem(Node);
  else if (i >= top + RowsOnScreen()) SetTopItem(rows[static_cast<size_t>(i - RowsOnScreen() + 1)]);
  if (!Horizontally || !HandleAllocated() || !HorzScrolls()) return;
  // Sideways: the end of the text comes into view, but never so far that its start (with the
  // node's button or image before it) leaves the view on the left.
  const int left = (FShowRoot ? FIndent : 0) + Node->Level() * FIndent - FIndent;  // the button's column
  // TextRect answers in window coordinates, so the offset is added back to compare with positions
  // in the unscrolled row.
  const int right = TextRect(Node).right + FScrollX;
  int x = FScrollX;
  if (right - x > ClientWidth()) x = right - ClientWidth();
  // The start wins over the end, so this test comes second. With a client width of 100, left 40
  // and right 200, the end asks for 100 and the start brings it back to 40.
  if (left < x) x = std::max(0, left);
  SetScrollX(x);
}

void TTreeView::SetSelected(TTreeNode* Node) { Select(Node, true); }

// OnChanging may refuse a node but is not asked when the selection is cleared. FSelected is set
// before the scrolling and the OnChange event, so a handler reads the new selection. Selecting the
// same node again does nothing and raises no event.
void TTreeView::Select(TTreeNode* Node, bool Horizontally) {
  if (Node == FSelected) return;
  if (Node && !CanChange(Node)) return;
  FSelected = Node;
  if (Node) MakeVisible(Node, Horizontally);
  Invalidate();
  Change(Node);
}

// Without a handler the answer stays true. CanExpand, CanCollapse and CanEdit work the same way,
// except that a read-only tree refuses an edit before asking.
bool TTreeView::CanChange(TTreeNode* Node) {
  bool allow = true;
  if (OnChanging) OnChanging(this, Node, allow);
  return allow;
}

void TTreeView::Change(TTreeNode* Node) {
  if (OnChange) OnChange(this, Node);
}

void TTreeView::Expand(TTreeNode* Node) {
  if (OnExpanded) OnExpanded(this, Node);
}

void TTreeView::Collapse(TTreeNode* Node) {
  if (OnCollapsed) OnCollapsed(this, Node);
}

void TTreeView::Delete(TTreeNode* Node) {
  if (OnDeletion) OnDeletion(this, Node);
}

bool TTreeView::CustomDrawItem(TTreeNode* Node, TCustomDrawState State) {
  bool defaultDraw = true;
  if (OnCustomDrawItem) OnCustomDrawItem(this, Node, State, defaultDraw);
  return defaultDraw;
}

void TTreeView::BeginDragNode(TTreeNode*, TMouseButton Button) {
  // The mouse has already moved past the drag threshold when WndProc calls this, so the drag
  // starts at once.
  if (Button == mbLeft) BeginDrag(true);
}

void TTreeView::SetImages(TImageList* Value) {
  if (Value == FImages) return;
  if (FImages) FImages->RemoveFreeNotification(this);
  FImages = Value;
  if (Value) Value->FreeNotification(this);
  UpdateScroll();  // the rows' width changes with the images before the texts
  Invalidate();
}

void TTreeView::SetStateImages(TImageList* Value) {
  if (Value == FStateImages) return;
  if (FStateImages) FStateImages->RemoveFreeNotification(this);
  FStateImages = Value;
  if (Value) Value->FreeNotification(this);
  UpdateScroll();
  Invalidate();
}

void TTreeView::Notification(TComponent* AComponent, TOperation Operation) {
  TWinControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  // The field is cleared directly, as SetImages would call the list that is being freed.
  if (AComponent == FImages) FImages = nullptr;
  if (AComponent == FStateImages) FStateImages = nullptr;
}

bool TTreeView::CustomSort(const TTVCompare& Compare, bool Recurse) {
  if (!Compare) return false;
  // Only the order of the roots changes here; no node is added or taken out.
  auto& roots = const_cast<std::vector<TTreeNode*>&>(FItems->Roots());
  FItems->BeginUpdate();
  std::stable_sort(roots.begin(), roots.end(), [&](TTreeNode* a, TTreeNode* b) { return Compare(a, b) < 0; });
  if (Recurse)
    for (TTreeNode* r : roots) r->CustomSort(Compare, true);
  FItems->EndUpdate();
  return true;
}

bool TTreeView::AlphaSort(bool Recurse) {
  return CustomSort([](TTreeNode* a, TTreeNode* b) { return AnsiCompareText(a->Text(), b->Text()); }, Recurse);
}

// The whole width of a row belongs to its node, so the horizontal position is ignored. With rows
// of 16 and row 3 at the top, Y 40 gives row 5.
TTreeNode* TTreeView::GetNodeAt(int, int Y) {
  auto rows = VisibleRows();
  int top = static_cast<int>(std::find(rows.begin(), rows.end(), FTopItem) - rows.begin());
  if (top >= static_cast<int>(rows.size())) top = 0;
  // Tested before the division, which rounds towards zero: -5 / 16 is 0 and would name the top
  // row.
  if (Y < 0) return nullptr;
  size_t i = static_cast<size_t>(top + Y / FItemHeight);
  return i < rows.size() ? rows[i] : nullptr;
}

void TTreeView::SetIndent(int Value) {
  FIndent = std::max(1, Value);
  UpdateScroll();
  Invalidate();
}

void TTreeView::FullExpand() {
  FItems->BeginUpdate();
  // A copy again, as the handlers called on the way may add root nodes.
  for (TTreeNode* r : std::vector<TTreeNode*>(FItems->Roots())) r->Expand(true);
  FItems->EndUpdate();
}

void TTreeView::FullCollapse() {
  FItems->BeginUpdate();
  for (TTreeNode* r : FItems->Roots()) r->Collapse(true);
  FItems->EndUpdate();
}

bool TTreeView::CanExpand(TTreeNode* Node) {
  bool allow = true;
  if (OnExpanding) OnExpanding(this, Node, allow);
  return allow;
}

bool TTreeView::CanCollapse(TTreeNode* Node) {
  bool allow = true;
  if (OnCollapsing) OnCollapsing(this, Node, allow);
  return allow;
}

void TTreeView::Expanded(TTreeNode* Node, bool Value) {
  if (Value) Expand(Node);
  else Collapse(Node);
  // Through the nodes' own change, so that inside BeginUpdate the rows are walked once, at the
  // end.
  FItems->Changed();
}

// Called with the node still linked and its children already gone. Each pointer the view keeps to
// the node is dropped or moved on before the node is freed.
void TTreeView::NodeDeleting(TTreeNode* Node) {
  if (FDestroying) return;
  if (FClickNode == Node) FClickNode = nullptr;
  if (FHotNode == Node) FHotNode = nullptr;
  if (FDragNode == Node) FDragNode = nullptr;
  if (FEditNode == Node) {
    // The node goes while its text is edited: the edit ends without a word.
    FEditNode = nullptr;
    // With FEditNode already null, EditDone returns before it raises OnEdited or OnCancelEdit or
    // writes to the node.
    if (FEditor) FEditor->Finish(false);
  }
  Delete(Node);
  if (FTopItem == Node) {
    // The rows below move up into the view: the row after the node (and its children) becomes
    // the top one, or the row before it when it was the last. Going back to the first row would
    // scroll the selection out of sight whenever the top row's folder was removed.
    TTreeNode* next = nullptr;
    for (TTreeNode* n = Node; n && !next; n = n->Parent()) next = n->GetNextSibling();
    // With A open over A1 and A2, followed by B, deleting A2 from the top makes B the top row.
    // Without B it is A1, the row before.
    FTopItem = next ? next : Node->GetPrevVisible();
  }
  if (FSelected == Node) {
    // The selection moves to a neighbour, as the original does.
    TTreeNode* next = Node->GetNextSibling() ? Node->GetNextSibling() : Node->GetPrevSibling() ? Node->GetPrevSibling() : Node->Parent();
    // Cleared first, so no handler finds the dying node as the selection. If OnChanging refuses
    // the neighbour, nothing is selected afterwards.
    FSelected = nullptr;
    if (next) SetSelected(next);
    else Change(nullptr);
  }
}

void TTreeView::NodesClearing() {
  if (FDestroying) return;
  // With both pointers null, the deletions that follow find no top row or selection to pass on,
  // and OnChange is raised once at most.
  FTopItem = nullptr;
  if (!FSelected) return;
  FSelected = nullptr;
  Change(nullptr);
}

// Runs after each change, or once after a bracketed group of them. A null FTopItem stands for the
// first row, so the climb to the parents below may end in null.
void TTreeView::NodesChanged() {
  if (FDestroying) return;
  auto rows = VisibleRows();
  // A top row hidden by closing a node above it leaves the top to that node, as on the screen.
  while (FTopItem && std::find(rows.begin(), rows.end(), FTopItem) == rows.end()) FTopItem = FTopItem->Parent();
  // Rows gone below the view: the last row stays at the bottom rather than leave the view short.
  if (FTopItem && HandleAllocated()) {
    const auto top = std::find(rows.begin(), rows.end(), FTopItem) - rows.begin();
    const auto maxTop = std::max<ptrdiff_t>(0, static_cast<ptrdiff_t>(rows.size()) - RowsOnScreen());
    // With 10 rows on the screen and the list shrunk to 12, a top at row 8 goes back to row 2.
    if (top > maxTop) FTopItem = rows[static_cast<size_t>(maxTop)];
  }
  UpdateScroll();
  Invalidate();
}

// ---- Editing node texts ----
bool TTreeView::IsEditing() const { return FEditor && FEditor->Active(); }

bool TTreeView::CanEdit(TTreeNode* Node) {
  if (FReadOnly) return false;
  bool allow = true;
  if (OnEditing) OnEditing(this, Node, allow);
  return allow;
}

void TTreeView::Edit(TTreeNode* Node, std::string S) {
  // The handler comes before SetText and gets the local copy of the text, so what it makes of S is
  // what the node receives.
  if (OnEdited) OnEdited(this, Node, S);
  Node->SetText(S);
}

// Opens the box on Node's text (its parents expanded, scrolled into view); answers the box's
// window, or null when refused.
HWND TTreeView::StartEdit(TTreeNode* Node) {
  if (!Node || !HandleAllocated()) return nullptr;
  if (IsEditing()) FEditor->Finish(true);  // one edit at a time; this may delete nodes
  if (!FItems->GetNode(Node->ItemId()) || !CanEdit(Node) || !FItems->GetNode(Node->ItemId())) return nullptr;
  MakeVisible(Node);
  // The editor is made at the first edit and used again later. However an edit ends, its OnDone
  // leads to EditDone.
  if (!FEditor) {
    FEditor = new TLabelEditor(this);
    FEditor->OnDone = [this](bool Accept, const std::string& Text) { EditDone(Accept, Text); };
  }
  FEditNode = Node;
  // Read after MakeVisible, which may have scrolled; an earlier rectangle could miss the row.
  RECT r = TextRect(Node);
  // Leaves room to type: 16 pixels past the text and at least 60 in all. A text from 40 to 70 gets
  // a box to 100.
  r.right = std::max(r.right + 16, r.left + 60);
  FEditor->Open(r, Node->Text());
  return FEditor->Handle();
}

void TTreeView::EditDone(bool Accept, const std::string& Text) {
  TTreeNode* n = FEditNode;
  // Cleared before the events, so a handler that deletes the node or starts another edit meets no
  // edit still marked as running.
  FEditNode = nullptr;
  Invalidate();
  if (!n) return;
  if (Accept) Edit(n, Text);
  else if (OnCancelEdit) OnCancelEdit(this, n);
}

// Gives the box that PaintWindow fills behind the text, so the two are kept equal, along with the
// width RowsWidth counts. With TextLeft 38, an offset of 10 and a text 50 wide it runs from 28 to
// 82. A node in a closed branch gives an empty rectangle; one above the view gives negative
// positions.
RECT TTreeView::TextRect(TTreeNode* Node) {
  auto rows = VisibleRows();
  int i = static_cast<int>(std::find(rows.begin(), rows.end(), Node) - rows.begin());
  int top = static_cast<int>(std::find(rows.begin(), rows.end(), FTopItem) - rows.begin());
  if (top >= static_cast<int>(rows.size())) top = 0;
  if (i >= static_cast<int>(rows.size())) return RECT{};
  int y = (i - top) * FItemHeight;
  int x = TextLeft(Node) - 2 - FScrollX;
  SIZE sz{0, 0};
  HDC dc = GetDC(HandleAllocated() ? FHandle : nullptr);
  HGDIOBJ old = SelectObject(dc, Font()->Handle());
  GetTextExtentPoint32(dc, Node->Text().c_str(), static_cast<int>(Node->Text().size()), &sz);
  SelectObject(dc, old);
  ReleaseDC(HandleAllocated() ? FHandle : nullptr, dc);
  return RECT{x + 2, y, x + 6 + sz.cx, y + FItemHeight};
}

// A position in the unscrolled row; callers subtract FScrollX. With an indent of 19, roots shown
// and images 16 wide, a node on level 1 has 19 + 19 + 17 + 2 = 57. The image's room is kept even
// for a node without an image, so texts on a level line up, while a state image takes room only
// for an index above 0.
int TTreeView::TextLeft(TTreeNode* Node) const {
  int x = (FShowRoot ? FIndent : 0) + Node->Level() * FIndent;
  if (FStateImages && Node->StateIndex() > 0) x += FStateImages->Width();
  if (FImages) x += FImages->Width() + 1;
  return x + 2;
}

RECT TTreeView::RowRect(TTreeNode* Node) {
  auto rows = VisibleRows();
  int i = static_cast<int>(std::find(rows.begin(), rows.end(), Node) - rows.begin());
  int top = static_cast<int>(std::find(rows.begin(), rows.end(), FTopItem) - rows.begin());
  if (top >= static_cast<int>(rows.size())) top = 0;
  if (i >= static_cast<int>(rows.size())) return RECT{};
  // Spans the client width and ignores the sideways offset, unlike TextRect.
  return RECT{0, (i - top) * FItemHeight, ClientWidth(), (i - top + 1) * FItemHeight};
}

// The state image at X, then the image (the selected one when selected), faded when cut, with
// its overlay.
void TTreeView::DrawNodeImages(HDC DC, TTreeNode* Node, int X, int Y, bool Selected) {
  FCanvas->SetHandle(DC);
  if (FStateImages && Node->StateIndex() > 0) {
    if (Node->StateIndex() < FStateImages->Count())
      FStateImages->Draw(FCanvas.get(), X, Y + (FItemHeight - FStateImages->Height()) / 2, Node->StateIndex());
    // The step is made even when the index lies past the list and nothing was drawn, as TextLeft
    // reserves the width in that case too.
    X += FStateImages->Width();
  }
  if (FImages) {
    // A negative selected index means the node has no separate image for that state and keeps its
    // normal one.
    int index = Selected && Node->SelectedIndex() >= 0 ? Node->SelectedIndex() : Node->ImageIndex();
    int y = Y + (FItemHeight - FImages->Height()) / 2;
    if (index >= 0 && index < FImages->Count()) {
      FImages->Draw(FCanvas.get(), X, y, index);
      int overlay = Node->OverlayIndex() >= 0 ? FImages->OverlayImage(Node->OverlayIndex()) : -1;
      if (overlay >= 0 && overlay < FImages->Count()) FImages->Draw(FCanvas.get(), X, y, overlay);
      if (Node->Cut()) {
        // Half of the window colour over the image.
        HDC mem = CreateCompatibleDC(DC);
        void* bits = nullptr;
        HBITMAP bm = CreateDIB32(FImages->Width(), FImages->Height(), &bits);
        HGDIOBJ old = SelectObject(mem, bm);
        HBRUSH b = CreateSolidBrush(ColorToRGB(Color()));
        RECT r{0, 0, FImages->Width(), FImages->Height()};
        FillRect(mem, &r, b);
        DeleteObject(b);
        // 128 of 255 is about half. The last 0 leaves the bitmap's own alpha bytes out of it,
        // which FillRect doesn't set.
        BLENDFUNCTION bf{AC_SRC_OVER, 0, 128, 0};
        AlphaBlend(DC, X, y, FImages->Width(), FImages->Height(), mem, 0, 0, FImages->Width(), FImages->Height(), bf);
        // The bitmap leaves the DC before it is deleted, as GDI does not delete one that is still
        // selected.
        SelectObject(mem, old);
        DeleteObject(bm);
        DeleteDC(mem);
      }
    }
  }
  FCanvas->SetHandle(nullptr);
}

void TTreeView::PaintWindow(HDC DC) {
  auto rows = VisibleRows();
  size_t top = static_cast<size_t>(std::find(rows.begin(), rows.end(), FTopItem) - rows.begin());
  if (top >= rows.size()) top = 0;
  HGDIOBJ old = SelectObject(DC, Font()->Handle());
  SetBkMode(DC, TRANSPARENT);
  HPEN dots = CreatePen(PS_DOT, 1, GetSysColor(COLOR_GRAYTEXT));
  HGDIOBJ oldPen = SelectObject(DC, dots);
  int base = FShowRoot ? FIndent : 0;
  for (size_t i = top; i < rows.size(); ++i) {
    int y = static_cast<int>(i - top) * FItemHeight;
    // Painting starts at the top row and stops below the window, so rows out of sight cost no
    // drawing.
    if (y > ClientHeight()) break;
    TTreeNode* n = rows[i];
    // The left end of the node's images. Its line and button are centred half an indent before it,
    // a column that a root lacks when ShowRoot is off.
    int x = base + n->Level() * FIndent - FScrollX;
    int cy = y + FItemHeight / 2;
    if (FShowLines && (n->Level() > 0 || FShowRoot)) {
      MoveToEx(DC, x - FIndent / 2, cy, nullptr);
      LineTo(DC, x, cy);
      MoveToEx(DC, x - FIndent / 2, y, nullptr);
      // The upright line goes on to the next row while a sibling follows; at the last sibling it
      // stops at the middle and makes a corner.
      LineTo(DC, x - FIndent / 2, n->GetNextSibling() ? y + FItemHeight : cy);
    }
    if (FShowButtons && n->HasChildren() && (n->Level() > 0 || FShowRoot)) {
      // A box of 9 by 9 around the line's centre: with x and the indent both 19 the centre is 10
      // and the box runs from 6 to 15. WndProc works out the same centre for its hit test.
      RECT b{x - FIndent / 2 - 4, cy - 4, x - FIndent / 2 + 5, cy + 5};
      FillRect(DC, &b, GetSysColorBrush(COLOR_WINDOW));
      FrameRect(DC, &b, GetSysColorBrush(COLOR_GRAYTEXT));
      RECT h{b.left + 2, cy, b.right - 2, cy + 1};
      FillRect(DC, &h, GetSysColorBrush(COLOR_WINDOWTEXT));
      if (!n->Expanded()) {
        // The upright stroke makes the minus of an open node into the plus of a closed one.
        RECT v{x - FIndent / 2, b.top + 2, x - FIndent / 2 + 1, b.bottom - 2};
        FillRect(DC, &v, GetSysColorBrush(COLOR_WINDOWTEXT));
      }
    }
    bool sel = n == FSelected && (Focused() || !FHideSelection);
    bool drop = n->DropTarget();
    TColor textColor = Font()->Color();
    HGDIOBJ textFont = Font()->Handle();
    if (IsCustomDrawn()) {
      // The handler sees the canvas the node is drawn with and may change its font (colour,
      // style, size) for the node's text.
      FCanvas->SetHandle(DC);
      // Starts from the tree's font at each node, so what a handler sets for one node does not
      // reach the next.
      FCanvas->Font()->Assign(Font());
      TCustomDrawState st;
      if (n == FSelected) st += cdsSelected;
      if (n == FSelected && Focused()) st += cdsFocused;
      if (n == FHotNode) st += cdsHot;
      bool draw = CustomDrawItem(n, st);
      textColor = FCanvas->Font()->Color();
      textFont = FCanvas->Font()->Handle();
      FCanvas->SetHandle(nullptr);
      // The handler may have left other objects selected in the DC, and the next row's lines need
      // the dotted pen again.
      SelectObject(DC, Font()->Handle());
      SelectObject(DC, dots);
      // The handler has drawn the node's images and text itself. The lines and the button are
      // already there, as they are painted before it is asked.
      if (!draw) continue;
    }
    // The selected image follows the selection itself, even while the highlight is hidden because
    // the tree lacks the focus.
    DrawNodeImages(DC, n, x, y, n == FSelected);
    SelectObject(DC, textFont);
    int tx = TextLeft(n) - FScrollX;
    SIZE sz{0, 0};
    GetTextExtentPoint32(DC, n->Text().c_str(), static_cast<int>(n->Text().size()), &sz);
    RECT t{tx, y, tx + 4 + sz.cx, y + FItemHeight};
    // A drop target is highlighted with or without the focus. A selected node without the focus
    // gets the button colour and keeps its own text colour.
    bool lit = drop || (sel && Focused());
    if (sel || drop) FillRect(DC, &t, GetSysColorBrush(lit ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
    COLORREF tc = ColorToRGB(textColor);
    // The highlight colour overrides the hot one, and both override the colour a handler chose.
    if (lit) tc = GetSysColor(COLOR_HIGHLIGHTTEXT);
    else if (FHotTrack && n == FHotNode) tc = GetSysColor(COLOR_HOTLIGHT);
    SetTextColor(DC, tc);
    RECT tt = t;
    tt.left += 2;
    DrawText(DC, n->Text().c_str(), -1, &tt, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (FHotTrack && n == FHotNode && !lit) {
      // The underline sits at the lower edge of the centred text: in a row of 16 with a text 13
      // high it is the pixel row 14 down.
      RECT u{tt.left, y + FItemHeight / 2 + sz.cy / 2, tt.left + sz.cx, y + FItemHeight / 2 + sz.cy / 2 + 1};
      HBRUSH ub = CreateSolidBrush(tc);
      FillRect(DC, &u, ub);
      DeleteObject(ub);
    }
    if (sel && Focused() && !drop) DrawFocusRect(DC, &t);
    // The handler's font may change for the next node: it leaves the DC first.
    SelectObject(DC, Font()->Handle());
  }
  SelectObject(DC, oldPen);
  DeleteObject(dots);
  SelectObject(DC, old);
}

void TTreeView::WndProc(TMessage& M) {
  switch (M.Msg) {
    case WM_GETDLGCODE:
      // Without this a dialog would take the arrow keys to move between its controls.
      M.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
      return;
    case WM_SIZE:
      // The inherited handling comes first, so the scroll bars are worked out from the new size.
      TWinControl::WndProc(M);
      UpdateScroll();
      return;
    case CM_FONTCHANGED:
      TWinControl::WndProc(M);
      // One step makes the stored width of every node stale without visiting them; RowsWidth
      // measures again as it meets them.
      if (++FFontStamp == 0) FFontStamp = 1;  // 0 is "never measured"
      UpdateScroll();  // the texts' widths follow the font
      return;
    case TVM_EDITLABEL:
      M.Result = reinterpret_cast<LRESULT>(StartEdit(FItems->GetNode(reinterpret_cast<HTREEITEM>(M.LParam))));
      return;
    case TVM_ENDEDITLABELNOW:
      // Read before Finish, which ends the edit. A WParam other than 0 cancels, and 0 keeps the
      // text.
      M.Result = IsEditing();
      if (FEditor) FEditor->Finish(M.WParam == 0);
      return;
    case TVM_GETEDITCONTROL:
      M.Result = IsEditing() ? reinterpret_cast<LRESULT>(FEditor->Handle()) : 0;
      return;
    case WM_TIMER:
      if (M.WParam == kTreeEditTimer) {
        // A window timer repeats until it is killed. The selection is compared again because it
        // may have moved while the timer ran, by a key for instance.
        KillTimer(FHandle, kTreeEditTimer);
        TTreeNode* n = FClickNode;
        FClickNode = nullptr;
        if (n && n == FSelected) StartEdit(n);
        return;
      }
      break;
    case WM_MOUSEMOVE: {
      int x = GET_X_LPARAM(M.LParam), y = GET_Y_LPARAM(M.LParam);
      if (FHotTrack) {
        TTreeNode* hot = GetNodeAt(x, y);
        if (hot != FHotNode) {
          FHotNode = hot;
          TRACKMOUSEEVENT tme;
          tme.dwFlags = TME_LEAVE;
          tme.hwndTrack = FHandle;
          // The system sends WM_MOUSELEAVE only on request and once for each request, so it is
          // asked for again as the hot node changes.
          TrackMouseEvent(&tme);
          Invalidate();
        }
      }
      if (FDragNode) {
        WPARAM need = FDragButton == mbLeft ? MK_LBUTTON : MK_RBUTTON;
        int t = GetSystemMetrics(SM_CXDRAG);
        // The button may have been released outside the window, where no button-up arrives here;
        // the waiting drag is then given up.
        if (!(M.WParam & need)) {
          FDragNode = nullptr;
        } else if (std::abs(x - FDragStart.x) >= t || std::abs(y - FDragStart.y) >= t) {
          TTreeNode* n = FDragNode;
          FDragNode = nullptr;
          // A press that turns into a drag is not the first half of a slow click: the label
          // edit it may have armed is dropped, or it would open in the middle of the drag.
          KillTimer(FHandle, kTreeEditTimer);
          FClickNode = nullptr;
          if (DragMode() == dmAutomatic) BeginDragNode(n, FDragButton);
        }
      }
      break;
    }
    case WM_MOUSELEAVE:
      if (FHotNode) {
        FHotNode = nullptr;
        Invalidate();
      }
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      FDragNode = nullptr;
      break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // Read before SetFocus, so the click that brings the focus to the tree does not also start
      // an edit.
      const bool wasFocused = Focused();
      if (CanFocus() && !Focused()) SetFocus();
      int x = GET_X_LPARAM(M.LParam), y = GET_Y_LPARAM(M.LParam);
      KillTimer(FHandle, kTreeEditTimer);
      FClickNode = nullptr;
      // A plain click on the text of the selected node, while the tree has the focus, edits it
      // once the double-click time has passed without a second click.
      if (TTreeNode* n = GetNodeAt(x, y); n && M.Msg == WM_LBUTTONDOWN && wasFocused && !FReadOnly && n == FSelected &&
                                           !(M.WParam & (MK_SHIFT | MK_CONTROL))) {
        RECT t = TextRect(n);
        if (PtInRect(&t, POINT{x, y})) {
          FClickNode = n;
          SetTimer(FHandle, kTreeEditTimer, GetDoubleClickTime(), nullptr);
        }
      }
      if (TTreeNode* n = GetNodeAt(x, y)) {
        int bx = (FShowRoot ? FIndent : 0) + n->Level() * FIndent - FIndent / 2 - FScrollX;
        // The target is a little wider than the drawn box: around a centre of 10 it takes 4 to 16.
        bool onButton = n->HasChildren() && std::abs(x - bx) <= 6;
        // A single press toggles the node on its button alone, a double click anywhere in its row.
        // A press on the button leaves the selection as it is and arms no drag.
        if (M.Msg == WM_LBUTTONDBLCLK || (onButton && M.Msg == WM_LBUTTONDOWN)) n->SetExpanded(!n->Expanded());
        // A node clicked is where the mouse is: the rows do not move sideways under it.
        if (!onButton && (M.Msg != WM_RBUTTONDOWN || FRightClickSelect)) Select(n, false);
        if (!onButton && M.Msg != WM_LBUTTONDBLCLK && FItems->GetNode(n->ItemId())) {
          FDragNode = n;
          FDragStart = POINT{x, y};
          FDragButton = M.Msg == WM_RBUTTONDOWN ? mbRight : mbLeft;
        }
      }
      // A drag starts from the node once the mouse moves (BeginDragNode), not at the press.
      if (DragMode() == dmAutomatic) {
        // The inherited handling of a press would begin an automatic drag at once, so the mode is
        // manual while it runs and is put back after.
        SetDragMode(dmManual);
        TWinControl::WndProc(M);
        SetDragMode(dmAutomatic);
        return;
      }
      break;
    }
    case WM_KEYDOWN: {
      if (DoKeyDown(M)) return;
      TTreeNode* s = FSelected;
      auto rows = VisibleRows();
      if (rows.empty()) break;
      switch (M.WParam) {
        // At either end the same node is passed again, and Select returns without an event. With
        // nothing selected, both arrows begin at the first row.
        case VK_UP: SetSelected(s ? (s->GetPrevVisible() ? s->GetPrevVisible() : s) : rows.front()); return;
        case VK_DOWN: SetSelected(s ? (s->GetNextVisible() ? s->GetNextVisible() : s) : rows.front()); return;
        case VK_HOME: SetSelected(rows.front()); return;
        case VK_END: SetSelected(rows.back()); return;
        case VK_LEFT:
        case VK_RIGHT:
          if (GetKeyState(VK_CONTROL) < 0) {
            // Ctrl and an arrow scroll sideways without changing the selection.
            Perform(WM_HSCROLL, M.WParam == VK_LEFT ? SB_LINELEFT : SB_LINERIGHT, 0);
            return;
          }
          if (M.WParam == VK_LEFT) {
            if (s) {
              // Left first closes an open node, and pressed again goes up to its parent. Right is
              // the mirror of it: it opens the node, then enters the first child.
              if (s->Expanded()) s->SetExpanded(false);
              else if (s->Parent()) SetSelected(s->Parent());
            }
            return;
          }
          if (s && s->HasChildren()) {
            if (!s->Expanded()) s->SetExpanded(true);
            else if (s->GetFirstChild()) SetSelected(s->GetFirstChild());
          }
          return;
        case VK_F2: if (s) StartEdit(s); return;
        case VK_ADD: if (s) s->SetExpanded(true); return;
        case VK_SUBTRACT: if (s) s->SetExpanded(false); return;
      }
      break;
    }
    case WM_VSCROLL: {
      if (IsEditing()) FEditor->Finish(true);  // the box would no longer sit on its node
      auto rows = VisibleRows();
      if (rows.empty()) return;
      int top = static_cast<int>(std::find(rows.begin(), rows.end(), FTopItem) - rows.begin());
      if (top >= static_cast<int>(rows.size())) top = 0;
      switch (LOWORD(M.WParam)) {
        case SB_LINEUP: --top; break;
        case SB_LINEDOWN: ++top; break;
        case SB_PAGEUP: top -= RowsOnScreen(); break;
        case SB_PAGEDOWN: top += RowsOnScreen(); break;
        case SB_THUMBTRACK: case SB_THUMBPOSITION: top = HIWORD(M.WParam); break;
        default: return;
      }
      // Keeps the row a valid index; SetTopItem then holds the top back further so that the last
      // page stays full.
      top = std::clamp(top, 0, static_cast<int>(rows.size()) - 1);
      SetTopItem(rows[static_cast<size_t>(top)]);
      return;
    }
    case WM_HSCROLL: {
      // One line is an average character; one page the client width.
      int x = FScrollX;
      TEXTMETRIC tm{};
      HDC dc = GetDC(FHandle);
      HGDIOBJ old = SelectObject(dc, Font()->Handle());
      GetTextMetrics(dc, &tm);
      SelectObject(dc, old);
      ReleaseDC(FHandle, dc);
      // At least one pixel, so the arrows still move the view if the metrics can't be read.
      const int line = std::max<int>(1, tm.tmAveCharWidth);
      switch (LOWORD(M.WParam)) {
        case SB_LINELEFT: x -= line; break;
        case SB_LINERIGHT: x += line; break;
        case SB_PAGELEFT: x -= std::max(1, ClientWidth()); break;
        case SB_PAGERIGHT: x += std::max(1, ClientWidth()); break;
        case SB_THUMBTRACK: case SB_THUMBPOSITION: x = HIWORD(M.WParam); break;
        case SB_LEFT: x = 0; break;
        // Further than the view can go; SetScrollX cuts it to the last full page.
        case SB_RIGHT: x = RowsWidth(); break;
        default: return;
      }
      SetScrollX(x);
      return;
    }
    case WM_MOUSEWHEEL: {
      // Unless an OnMouseWheel handler took it, each notch scrolls three rows.
      const int delta = GET_WHEEL_DELTA_WPARAM(M.WParam);
      M.Result = 1;
      if (DoMouseWheel(KeysToShiftState(LOWORD(M.WParam)), delta, POINT{0, 0})) return;
      if (IsEditing()) FEditor->Finish(true);
      auto rows = VisibleRows();
      if (rows.empty()) return;
      int top = static_cast<int>(std::find(rows.begin(), rows.end(), FTopItem) - rows.begin());
      if (top >= static_cast<int>(rows.size())) top = 0;
      // Whole notches count: a delta of 240 moves up six rows, and -120 moves down three.
      top = std::clamp(top - delta / WHEEL_DELTA * 3, 0, static_cast<int>(rows.size()) - 1);
      SetTopItem(rows[static_cast<size_t>(top)]);
      return;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The selection's colours and focus frame depend on the focus, so the rows are painted
      // again.
      Invalidate();
      break;
  }
  TWinControl::WndProc(M);
}

void TTreeView::Publish(TPublisher<TTreeView>& P) {
  // The constructor sets FTabStop, so the declared default is true as well.
  P.Redeclare("TabStop").Default(true);
  P.Prop("HideSelection", &TTreeView::HideSelection, &TTreeView::SetHideSelection).Default(true);
  P.Prop("HotTrack", &TTreeView::HotTrack, &TTreeView::SetHotTrack).Default(false);
  P.Prop("Images", &TTreeView::Images, &TTreeView::SetImages);
  P.Prop("Indent", &TTreeView::Indent, &TTreeView::SetIndent).Default(19);
  P.Prop("ReadOnly", &TTreeView::ReadOnly, &TTreeView::SetReadOnly).Default(false);
  P.Prop("RightClickSelect", &TTreeView::RightClickSelect, &TTreeView::SetRightClickSelect).Default(false);
  P.Prop("ShowButtons", &TTreeView::ShowButtons, &TTreeView::SetShowButtons).Default(true);
  P.Prop("ShowLines", &TTreeView::ShowLines, &TTreeView::SetShowLines).Default(true);
  P.Prop("ShowRoot", &TTreeView::ShowRoot, &TTreeView::SetShowRoot).Default(true);
  P.Prop("StateImages", &TTreeView::StateImages, &TTreeView::SetStateImages);
  P.Event("OnCancelEdit", &TTreeView::OnCancelEdit).Type("TTVChangedEvent");
  P.Event("OnChange", &TTreeView::OnChange).Type("TTVChangedEvent");
  P.Event("OnChanging", &TTreeView::OnChanging).Type("TTVChangingEvent");
  P.Event("OnCollapsed", &TTreeView::OnCollapsed).Type("TTVExpandedEvent");
  P.Event("OnCollapsing", &TTreeView::OnCollapsing).Type("TTVCollapsingEvent");
  P.Event("OnCustomDrawItem", &TTreeView::OnCustomDrawItem).Type("TTVCustomDrawItemEvent");
  P.Event("OnDeletion", &TTreeView::OnDeletion).Type("TTVExpandedEvent");
  P.Event("OnEdited", &TTreeView::OnEdited).Type("TTVEditedEvent");
  P.Event("OnEditing", &TTreeView::OnEditing).Type("TTVEditingEvent");
  P.Event("OnExpanded", &TTreeView::OnExpanded).Type("TTVExpandedEvent");
  P.Event("OnExpanding", &TTreeView::OnExpanding).Type("TTVExpandingEvent");
  P.Event("OnGetImageIndex", &TTreeView::OnGetImageIndex).Type("TTVExpandedEvent");
  P.Event("OnGetSelectedIndex", &TTreeView::OnGetSelectedIndex).Type("TTVExpandedEvent");
}
