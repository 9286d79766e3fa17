// Menus and popup menus over the API menus: each item with sub-items keeps an API popup menu
// in step with them, popup menus run TrackPopupMenu, and a main menu is the bar of its form's
// window. Owner-drawn rows come back here as WM_MEASUREITEM/WM_DRAWITEM and run the items'
// events.
#include "platform/vcl/menus.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <utility>

#include "platform/rtl/typinfo.h"
#include "platform/vcl/forms.h"

// Data runs one way and messages the other: a setter changes a field, then patches or refills the
// API menu, while messages find their item again through a process-wide map from command number to
// item. API menus are made on first use, so until then changes touch fields only. The root item of
// a menu stands for the whole menu and is the one that knows its TMenu; other items reach it by
// climbing their parents. Choosing a row, pressing a shortcut or opening the bar by key all end in
// the item's Click. The last part turns shortcuts into text and back through one table of key
// names.
ORV_CLASS_IMPL(TMenuItem, TComponent)
ORV_CLASS_IMPL(TMenu, TComponent)
ORV_CLASS_IMPL(TPopupMenu, TMenu)
ORV_CLASS_IMPL(TMainMenu, TMenu)

namespace {

// Live items by command. Commands are 16-bit (WM_COMMAND carries the low word); a freed
// item's number is given out again.
std::map<int, TMenuItem*>& Commands() {
  // A function-local static exists from its first use, so items built during static initialisation
  // of other units can register too.
  static std::map<int, TMenuItem*> m;
  return m;
}

// Numbers run from 1 to 65535 and then wrap: at 65535 the expression gives 65535 % 65535 + 1 = 1.
// Zero is left out because TrackPopupMenu returns it for "nothing chosen" and Popup relies on
// that. Counting on from the last number, rather than taking the lowest free one, delays the reuse
// of a freed item's number.
int NewCommand(TMenuItem* Item) {
  static int next = 0;
  for (int k = 0; k < 0xFFFF; ++k) {
    next = next % 0xFFFF + 1;
    if (!Commands().count(next)) {
      Commands()[next] = Item;
      return next;
    }
  }
  return 0;  // every number in use: the item cannot be chosen from a menu
}

}  // namespace

TMenuItem::TMenuItem(TComponent* AOwner)
    : TComponent(AOwner), FCommand(NewCommand(this)), FActionLink(this, [this](TAction* A) {
        // When CheckDefaults is true, a field takes the action's value only while it still holds
        // its own default. An item stored with the caption "Open" keeps it, while one with an
        // empty caption gets the action's. Otherwise the action overwrites all six fields.
        const bool keep = FActionLink.CheckDefaults();  // loading: what was stored wins
        if (!keep || FCaption.empty()) FCaption = A->Caption();
        if (!keep || FEnabled) FEnabled = A->Enabled();
        if (!keep || !FChecked) FChecked = A->Checked();
        if (!keep || FVisible) FVisible = A->Visible();
        if (!keep || FShortCut == 0) FShortCut = A->ShortCut();
        if (!keep || FImageIndex == -1) FImageIndex = A->ImageIndex();
        // The fields are written directly instead of through their setters, so the API row is
        // refreshed once for all of them.
        MenuChanged();
      }) {}

// The defaults for Enabled, Checked, Visible, ShortCut and ImageIndex are the same values the
// action link tests to see whether a field was set. Change one here and the test in the
// constructor has to change with it.
void TMenuItem::Publish(TPublisher<TMenuItem>& P) {
  P.Prop("Action", &TMenuItem::Action, &TMenuItem::SetAction);
  P.Prop("AutoCheck", &TMenuItem::AutoCheck, &TMenuItem::SetAutoCheck).Default(false);
  P.Prop("Bitmap", &TMenuItem::Bitmap, &TMenuItem::SetBitmap).Stored(&TMenuItem::HasBitmap);
  P.Prop("Break", &TMenuItem::Break, &TMenuItem::SetBreak).Default(mbNone);
  P.Prop("Caption", &TMenuItem::Caption, &TMenuItem::SetCaption).Type("TCaption");
  P.Prop("Checked", &TMenuItem::Checked, &TMenuItem::SetChecked).Default(false);
  P.Prop("Default", &TMenuItem::Default, &TMenuItem::SetDefault).Default(false);
  P.Prop("Enabled", &TMenuItem::Enabled, &TMenuItem::SetEnabled).Default(true);
  P.Prop("GroupIndex", &TMenuItem::GroupIndex, &TMenuItem::SetGroupIndex).Default(0);
  P.Prop("HelpContext", &TMenuItem::HelpContext, &TMenuItem::SetHelpContext)
      .Type("THelpContext")
      .Default(0);
  P.Prop("Hint", &TMenuItem::Hint, &TMenuItem::SetHint);
  P.Prop("ImageIndex", &TMenuItem::ImageIndex, &TMenuItem::SetImageIndex).Default(-1);
  P.Prop("RadioItem", &TMenuItem::RadioItem, &TMenuItem::SetRadioItem).Default(false);
  P.Prop("ShortCut", &TMenuItem::ShortCut, &TMenuItem::SetShortCut).Type("TShortCut").Default(0);
  P.Prop("SubMenuImages", &TMenuItem::SubMenuImages, &TMenuItem::SetSubMenuImages);
  P.Prop("Visible", &TMenuItem::Visible, &TMenuItem::SetVisible).Default(true);
  P.Event("OnClick", &TMenuItem::OnClick).Type("TNotifyEvent");
  P.Event("OnMeasureItem", &TMenuItem::OnMeasureItem).Type("TMenuMeasureItemEvent");
  P.Event("OnDrawItem", &TMenuItem::OnDrawItem).Type("TMenuDrawItemEvent");
  P.Event("OnAdvancedDrawItem", &TMenuItem::OnAdvancedDrawItem).Type("TAdvancedMenuDrawItemEvent");
}

// The root item is internal to its menu, so a top-level item reports the TMenu as its parent;
// deeper items report the item above them.
TComponent* TMenuItem::GetParentComponent() const {
  if (FParent && FParent->FMenu) return FParent->FMenu;
  return FParent;
}

// The item leaves its old parent first. A value that is neither a menu nor an item, null included,
// therefore leaves it without a parent.
void TMenuItem::SetParentComponent(TComponent* Value) {
  if (FParent) FParent->Remove(this);
  if (auto* menu = dynamic_cast<TMenu*>(Value)) menu->Items()->Add(this);
  else if (auto* item = dynamic_cast<TMenuItem*>(Value)) item->Add(this);
}

void TMenuItem::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  // Walks a copy of the list, so Proc may move or remove items during the walk without
  // invalidating the iterator.
  for (TMenuItem* i : std::vector<TMenuItem*>(FItems))
    if (i->Owner() == Root) Proc(i);
}

// The image list is not owned here; its pointer is dropped when the list goes away.
// SetSubMenuImages asked for this notice through FreeNotification.
void TMenuItem::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  FActionLink.Removed(AComponent);
  if (AComponent == FSubMenuImages) FSubMenuImages = nullptr;
}

TMenuItem::~TMenuItem() {
  // Leaving the parent comes first: it refills the parent's API menu, which then no longer refers
  // to the FHandle destroyed below.
  if (FParent) FParent->Remove(this);
  // Sub-items are not deleted, only cut loose, since the list does not own them. Without this
  // their own destructors would call Remove on a dead parent.
  for (TMenuItem* i : FItems) i->FParent = nullptr;
  // From here on a late message carrying this command finds no item.
  if (FCommand) Commands().erase(FCommand);
  // The API menu goes without its sub-menus: they belong to the sub-items.
  if (FHandle) {
    while (GetMenuItemCount(FHandle) > 0) RemoveMenu(FHandle, 0, MF_BYPOSITION);
    DestroyMenu(FHandle);
  }
}

void TMenuItem::SetCaption(const std::string& Value) {
  FCaption = Value;
  MenuChanged();
}
void TMenuItem::SetEnabled(bool Value) {
  FEnabled = Value;
  MenuChanged();
}
void TMenuItem::SetVisible(bool Value) {
  FVisible = Value;
  // A hidden item has no row at all, so showing or hiding it means refilling the parent's menu; an
  // in-place change cannot add or remove a row.
  MenuChanged(true);
}
// Checking a radio item unchecks its checked radio siblings with the same GroupIndex. With
// siblings A and B in group 1 and C in group 2, checking B clears A and leaves C alone. Unchecking
// touches no sibling, so a group may end up with nothing checked.
void TMenuItem::SetChecked(bool Value) {
  FChecked = Value;
  if (Value && FRadioItem && FParent)
    for (TMenuItem* i : FParent->FItems)
      if (i != this && i->FRadioItem && i->FGroupIndex == FGroupIndex && i->FChecked) {
        // Set directly rather than through SetChecked, as the sibling needs just its own row
        // refreshed.
        i->FChecked = false;
        i->MenuChanged(false);
      }
  MenuChanged();
}
void TMenuItem::SetShortCut(TShortCut Value) {
  FShortCut = Value;
  MenuChanged();
}

void TMenuItem::SetBreak(TMenuBreak Value) {
  FBreak = Value;
  MenuChanged();
}
void TMenuItem::SetDefault(bool Value) {
  FDefault = Value;
  MenuChanged();
}
void TMenuItem::SetRadioItem(bool Value) {
  FRadioItem = Value;
  MenuChanged();
}
// A new index can also change who paints the row, as an index within the image list makes it
// owner-drawn; EntryOf works the row type out again.
void TMenuItem::SetImageIndex(int Value) {
  FImageIndex = Value;
  MenuChanged();
}

// The list is used for the rows below this item, so it is this item's own API menu that is
// refilled, not its row in the parent.
void TMenuItem::SetSubMenuImages(TImageList* Value) {
  FSubMenuImages = Value;
  if (Value) Value->FreeNotification(this);
  RebuildHandle();
}

// Creates the bitmap on first access, so the result is not null. To ask whether there is a picture
// without creating one, use HasBitmap.
TBitmap* TMenuItem::Bitmap() {
  if (!FBitmap) FBitmap = std::make_unique<TBitmap>();
  return FBitmap.get();
}

// The item keeps its own TBitmap and assigns Value into it, so the caller still owns Value. Null
// drops the item's bitmap.
void TMenuItem::SetBitmap(TBitmap* Value) {
  if (Value) Bitmap()->Assign(Value);
  else FBitmap.reset();
  MenuChanged();
}

bool TMenuItem::HasBitmap() const { return FBitmap && !FBitmap->Empty(); }

// The nearest ancestor with SubMenuImages wins, then the menu's Images. The search starts at the
// parent because an item's own SubMenuImages serve its sub-items, not itself.
TImageList* TMenuItem::GetImageList() const {
  for (const TMenuItem* p = FParent; p; p = p->FParent)
    if (p->FSubMenuImages) return p->FSubMenuImages;
  TMenu* m = GetParentMenu();
  return m ? m->Images() : nullptr;
}

void TMenuItem::Add(TMenuItem* Item) { Insert(Count(), Item); }

// Moves the item if it already has a parent. Null and the item itself are ignored.
void TMenuItem::Insert(int Index, TMenuItem* Item) {
  if (!Item || Item == this) return;
  if (Item->FParent) Item->FParent->Remove(Item);
  Item->FParent = this;
  // Clamped only after the item has left its old parent, which may be this one. Adding an item
  // already in a list of three passes Index 3; the removal leaves two, and 3 becomes 2, the new
  // end.
  Index = std::clamp(Index, 0, Count());
  FItems.insert(FItems.begin() + Index, Item);
  RebuildHandle();
  MenuChanged(false);  // the item may just have become a sub-menu
}

// Detaches without deleting; an item that is not in the list is left untouched.
void TMenuItem::Remove(TMenuItem* Item) {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  if (it == FItems.end()) return;
  FItems.erase(it);
  Item->FParent = nullptr;
  RebuildHandle();
  // This item's own row is refreshed as well: once the last sub-item is gone, EntryOf no longer
  // gives it a sub-menu.
  MenuChanged();
}

int TMenuItem::IndexOf(TMenuItem* Item) const {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

TMenu* TMenuItem::GetParentMenu() const {
  const TMenuItem* i = this;
  while (i->FParent) i = i->FParent;
  return i->FMenu;
}

TMenuItem* TMenuItem::FindCommand(int Command) {
  auto it = Commands().find(Command);
  return it == Commands().end() ? nullptr : it->second;
}

// Makes the API menu on first call. FHandle has to be set before RebuildHandle, which returns at
// once without one. Filling the menu asks sub-items that have children for their handles, so a
// single call builds the whole visible tree below.
HMENU TMenuItem::Handle() {
  if (!FHandle) {
    FHandle = (FMenu && FMenu->IsBar()) ? CreateMenu() : CreatePopupMenu();
    RebuildHandle();
  }
  return FHandle;
}

// Describes Item's row as it appears in this item's menu. The result points into Text, so the
// caller's string must stay alive and unchanged until the API call has been made.
MENUITEMINFOA TMenuItem::EntryOf(TMenuItem* Item, std::string& Text) {
  TMenu* menu = GetParentMenu();
  MENUITEMINFOA mii{};
  mii.cbSize = sizeof mii;
  mii.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_DATA | MIIM_STRING | MIIM_SUBMENU;
  // Separators stay separators even in owner-drawn menus.
  bool separator = Item->FCaption == "-";
  mii.fType = separator ? MFT_SEPARATOR : (menu && menu->IsOwnerDrawItem(Item)) ? MFT_OWNERDRAW : MFT_STRING;
  if (Item->FRadioItem) mii.fType |= MFT_RADIOCHECK;
  if (Item->FBreak != mbNone) mii.fType |= Item->FBreak == mbBreak ? MFT_MENUBREAK : MFT_MENUBARBREAK;
  mii.fState = (Item->FEnabled ? 0u : UINT(MFS_GRAYED)) | (Item->FChecked ? UINT(MFS_CHECKED) : 0u) |
               (Item->FDefault ? UINT(MFS_DEFAULT) : 0u);
  // The command goes in twice: wID comes back in WM_COMMAND, and dwItemData comes back in the
  // measure and draw messages. MenuChanged compares both to recognise its own row.
  mii.wID = static_cast<UINT>(Item->FCommand);
  mii.dwItemData = static_cast<ULONG_PTR>(Item->FCommand);
  // Rows of popups show the shortcut after a tab; the bar shows captions only.
  Text = Item->FCaption;
  std::string keys = ShortCutToText(Item->FShortCut);
  // FMenu is set on the root only, so this drops the shortcut just for top items of a bar.
  // Elsewhere "&Open" with Ctrl+O becomes "&Open", a tab, then "Ctrl+O".
  if (!(FMenu && FMenu->IsBar()) && !keys.empty()) Text += "\t" + keys;
  mii.dwTypeData = Text.data();
  mii.hSubMenu = Item->FItems.empty() ? nullptr : Item->Handle();
  return mii;
}

// A window does not repaint its bar when the attached menu changes, so DrawMenuBar is called, but
// only if this API menu is the one the window shows now.
void TMenuItem::RedrawBar() const {
  auto* mm = dynamic_cast<TMainMenu*>(FMenu);
  if (mm && mm->WindowHandle() && GetMenu(mm->WindowHandle()) == FHandle) DrawMenuBar(mm->WindowHandle());
}

// Brings this item's row in the parent's API menu up to date. If the parent has no API menu yet
// there is nothing to do, as Handle fills it from the current fields later.
void TMenuItem::MenuChanged(bool Rebuild) {
  if (!FParent || !FParent->FHandle) return;
  if (Rebuild || !FVisible) {
    FParent->RebuildHandle();
    return;
  }
  // The entry is changed where it is, so items others put into the same API menu stay.
  HMENU h = FParent->FHandle;
  for (int pos = 0; pos < GetMenuItemCount(h); ++pos) {
    MENUITEMINFOA q{};
    q.cbSize = sizeof q;
    q.fMask = MIIM_DATA | MIIM_ID;
    // Looked up by position, because other rows may use the same command number; a row that cannot
    // be read is passed over.
    if (!GetMenuItemInfo(h, static_cast<UINT>(pos), TRUE, &q)) continue;
    if (q.dwItemData != static_cast<ULONG_PTR>(FCommand) || q.wID != static_cast<UINT>(FCommand)) continue;
    std::string text;
    MENUITEMINFOA mii = FParent->EntryOf(this, text);
    SetMenuItemInfo(h, static_cast<UINT>(pos), TRUE, &mii);
    FParent->RedrawBar();
    return;
  }
  FParent->RebuildHandle();  // not in the menu yet (it was hidden)
}

// Refills this level only. Rows are taken out with RemoveMenu, which leaves their sub-menus alive
// for the items that own them; DeleteMenu would destroy those too.
void TMenuItem::RebuildHandle() {
  if (!FHandle) return;
  while (GetMenuItemCount(FHandle) > 0) RemoveMenu(FHandle, 0, MF_BYPOSITION);
  // A main menu's bar with a document form's menu merged in shows the merged top items; each is
  // described by its own menu's root.
  auto* bar = dynamic_cast<TMainMenu*>(FMenu);
  const bool merged = bar && bar->Merged() && this == bar->Items();
  std::vector<TMenuItem*> top = merged ? bar->MergedTopItems() : FItems;
  for (TMenuItem* it : top) {
    if (!it->FVisible) continue;
    std::string text;
    // A merged item is described by its own parent, which can belong to the other menu, so its
    // owner-draw choice and images come from there.
    TMenuItem* root = it->FParent ? it->FParent : this;
    MENUITEMINFOA mii = root->EntryOf(it, text);
    // Position -1 appends, so rows keep the order of the list with hidden items left out.
    InsertMenuItem(FHandle, static_cast<UINT>(-1), TRUE, &mii);
  }
  RedrawBar();
}

// Searches depth first, an item before its sub-items. A disabled or hidden item shuts off its
// whole subtree, so shortcuts below it do not fire. Zero means "no shortcut" and would otherwise
// match the items that have none.
TMenuItem* TMenuItem::FindShortCut(TShortCut ShortCut) const {
  if (ShortCut == 0) return nullptr;
  for (TMenuItem* i : FItems) {
    if (!i->FEnabled || !i->FVisible) continue;
    if (i->FShortCut == ShortCut) return i;
    if (TMenuItem* sub = i->FindShortCut(ShortCut)) return sub;
  }
  return nullptr;
}

void TMenuItem::Click() {
  if (!FEnabled) return;
  // The check changes before the event, so the handler sees the new state. A radio item goes to
  // checked whatever it was; other items toggle.
  if (FAutoCheck) SetChecked(FRadioItem || !FChecked);
  // An OnClick handler takes the place of the linked action; the action runs only when there is
  // none.
  if (OnClick) OnClick(this);
  else FActionLink.Execute();
}

// Each '&' is dropped and the character after it kept: "&File" gives "File" and "A&&B" gives
// "A&B". A lone '&' at the very end stays.
std::string StripHotkey(const std::string& Text) {
  std::string out;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '&' && i + 1 < Text.size()) ++i;
    out += Text[i];
  }
  return out;
}

// ---- TMenu ----
TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), FItems(std::make_unique<TMenuItem>(nullptr)) {
  // Marks the root. GetParentMenu and the tests for a bar depend on this pointer being set on the
  // root item.
  FItems->FMenu = this;
}

TMenu::~TMenu() = default;

void TMenu::Publish(TPublisher<TMenu>& P) {
  P.Prop("AutoHotkeys", &TMenu::AutoHotkeys, &TMenu::SetAutoHotkeys).Default(maAutomatic);
  P.Prop("BiDiMode", &TMenu::BiDiMode, &TMenu::SetBiDiMode).Default(bdLeftToRight).Stored(&TMenu::IsBiDiModeStored);
  P.Prop("Images", &TMenu::Images, &TMenu::SetImages);
  P.Prop("OwnerDraw", &TMenu::OwnerDraw, &TMenu::SetOwnerDraw).Default(false);
  P.Prop("ParentBiDiMode", &TMenu::ParentBiDiMode, &TMenu::SetParentBiDiMode).Default(true);
}

// With ParentBiDiMode on, the owner's mode is used if the owner is a control; any other owner
// falls back to the menu's own value.
TBiDiMode TMenu::BiDiMode() const {
  if (!FParentBiDiMode) return FBiDiMode;
  if (auto* c = dynamic_cast<const TControl*>(Owner())) return c->BiDiMode();
  return FBiDiMode;
}

// The root item is passed over and its sub-items are reported as the menu's children, which
// matches what GetParentComponent says of them.
void TMenu::GetChildren(const TGetChildProc& Proc, TComponent* Root) {
  FItems->GetChildren(Proc, Root);
}

void TPopupMenu::Publish(TPublisher<TPopupMenu>& P) {
  P.Prop("Alignment", &TPopupMenu::Alignment, &TPopupMenu::SetAlignment).Default(paLeft);
  P.Event("OnPopup", &TPopupMenu::OnPopup).Type("TNotifyEvent");
}

void TMenu::SetOwnerDraw(bool Value) {
  FOwnerDraw = Value;
  // Whether a row is owner-drawn is fixed in its API entry, so existing rows have to be entered
  // again.
  Rebuild();
}

void TMenu::SetImages(TImageList* Value) {
  FImages = Value;
  if (Value) Value->FreeNotification(this);
  Rebuild();
}

void TMenu::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FImages) {
    FImages = nullptr;
    Rebuild();
  }
}

// Rows with an image are drawn here (the window manager draws text only).
bool TMenu::IsOwnerDrawItem(const TMenuItem* Item) const {
  // An index past the end of the list does not count: with three images, index 3 leaves the row to
  // the window manager unless OwnerDraw or a bitmap says otherwise.
  TImageList* images = Item->GetImageList();
  return FOwnerDraw || (images && Item->ImageIndex() >= 0 && Item->ImageIndex() < images->Count()) ||
         Item->HasBitmap();
}

void TMenu::Rebuild() {
  // Depth first, so each level's sub-menus are up to date when it is refilled.
  std::function<void(TMenuItem*)> walk = [&walk](TMenuItem* i) {
    for (int k = 0; k < i->Count(); ++k) walk(i->Items(k));
    // Does nothing for items that have no API menu yet, so a rebuild creates menus only where a
    // filled level needs a sub-menu.
    i->RebuildHandle();
  };
  walk(FItems.get());
}

// Searches depth first and, unlike FindShortCut, also finds disabled and hidden items. A zero
// handle or shortcut matches nothing.
TMenuItem* TMenu::FindItem(intptr_t Value, TFindItemKind Kind) const {
  std::function<TMenuItem*(TMenuItem*)> walk = [&](TMenuItem* i) -> TMenuItem* {
    for (int k = 0; k < i->Count(); ++k) {
      TMenuItem* it = i->Items(k);
      bool hit = Kind == fkCommand    ? it->FCommand == Value
                 : Kind == fkHandle   ? it->FHandle && reinterpret_cast<intptr_t>(it->FHandle) == Value
                                      : Value != 0 && it->FShortCut == Value;
      if (hit) return it;
      if (TMenuItem* sub = walk(it)) return sub;
    }
    return nullptr;
  };
  // The walk visits sub-items only, so the root's own handle is compared here.
  if (Kind == fkHandle && FItems->FHandle && reinterpret_cast<intptr_t>(FItems->FHandle) == Value) return FItems.get();
  return walk(FItems.get());
}

// True means the command belongs to this menu, even when the item is disabled and Click does
// nothing.
bool TMenu::DispatchCommand(WORD ACommand) {
  TMenuItem* it = FindItem(ACommand, fkCommand);
  if (!it) return false;
  it->Click();
  return true;
}

// A shortcut whose item is disabled or hidden gives false, leaving the key to the caller.
bool TMenu::IsShortCut(TShortCut ShortCut) {
  TMenuItem* it = FItems->FindShortCut(ShortCut);
  if (!it) return false;
  it->Click();
  return true;
}

namespace {

TOwnerDrawState StateOf(UINT s) {
  TOwnerDrawState st;
  const std::pair<UINT, TOwnerDrawStateItem> map[] = {
      {ODS_SELECTED, odSelected}, {ODS_GRAYED, odGrayed},   {ODS_DISABLED, odDisabled},   {ODS_CHECKED, odChecked},
      {ODS_FOCUS, odFocused},     {ODS_DEFAULT, odDefault}, {ODS_HOTLIGHT, odHotLight},   {ODS_INACTIVE, odInactive},
      {ODS_NOACCEL, odNoAccel},   {ODS_NOFOCUSRECT, odNoFocusRect}};
  for (const auto& [bit, item] : map)
    if (s & bit) st += item;
  return st;
}

bool IsTopOfBar(const TMenuItem* Item) {
  TMenu* m = Item->GetParentMenu();
  return dynamic_cast<TMainMenu*>(m) && Item->Parent() == m->Items();
}

// The row as the menu paints it, for owner-drawn items without a draw event.
void DrawDefault(TMenuItem* Item, TCanvas* C, RECT R, TOwnerDrawState State) {
  bool top = IsTopOfBar(Item);
  // A disabled row stays unhighlighted even when selected.
  bool hot = (State.Contains(odSelected) || State.Contains(odHotLight)) && Item->Enabled();
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(hot ? clHighlight : clMenu);
  C->FillRect(R);
  C->Brush()->SetStyle(bsClear);
  C->Font()->SetColor(!Item->Enabled() ? clGrayText : hot ? clHighlightText : clMenuText);
  UINT prefix = State.Contains(odNoAccel) ? UINT(DT_HIDEPREFIX) : 0u;
  RECT t = R;
  if (top) {
    C->TextExtent("");  // the font and text colour into the DC (see below)
    DrawText(C->Handle(), Item->Caption().c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER | DT_CENTER | prefix);
    return;
  }
  TImageList* images = Item->GetImageList();
  int index = Item->ImageIndex();
  if (images && index >= 0 && index < images->Count()) {
    // Centred vertically: a 16-pixel image in a 22-pixel row starts (22 - 16) / 2 = 3 pixels down.
    // The caption then starts at least 20 pixels in, or at the image width plus 6: 22 for a
    // 16-pixel image.
    images->Draw(C, R.left + 2, R.top + (R.bottom - R.top - images->Height()) / 2, index, Item->Enabled());
    t.left += std::max(20, images->Width() + 6);
  } else if (Item->HasBitmap()) {
    int top = R.top + (R.bottom - R.top - 16) / 2;
    // The bitmap is scaled to 16 by 16 whatever its own size.
    C->StretchDraw(RECT{R.left + 2, top, R.left + 18, top + 16}, Item->Bitmap());
    t.left += 20;
  } else {
    t.left += 20;
    // The check mark shares the space of the picture, so it is drawn only for rows without an
    // image or bitmap.
    if (Item->Checked()) C->TextOut(R.left + 5, R.top + 3, Item->RadioItem() ? "o" : "v");
  }
  // Set for each row in both directions, so the bold of a default item does not carry over. It has
  // to come before TextExtent, which puts the font into the DC.
  C->Font()->SetStyle(Item->Default() ? TFontStyles{fsBold} : TFontStyles{});
  // DrawText on the canvas's DC uses what the DC holds: the canvas's font and text colour are
  // put into it first (else a row keeps the colour of the row drawn before it, the white of a
  // highlighted row when the menu was opened from the keyboard).
  C->TextExtent("");
  DrawText(C->Handle(), Item->Caption().c_str(), -1, &t, DT_SINGLELINE | DT_VCENTER | prefix);
  std::string sc = ShortCutToText(Item->ShortCut());
  if (!sc.empty()) {
    RECT k = R;
    k.right -= 16;
    // The shortcut is plain text, so prefix handling is off and an ampersand would be drawn as it
    // is.
    DrawText(C->Handle(), sc.c_str(), -1, &k, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
  }
}

// A canvas over a DC with the menu font and colours, given back on scope exit.
struct TMenuCanvas {
  TCanvas Canvas;
  explicit TMenuCanvas(HDC DC) {
    Canvas.SetHandle(DC);
    // The menu font, so default sizes match the rows the window manager measures itself.
    LOGFONTA lf{};
    if (GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf) == sizeof lf) Canvas.Font()->SetLogFont(lf);
    Canvas.Font()->SetColor(clMenuText);
    Canvas.Brush()->SetColor(clMenu);
  }
  // The DC belongs to the caller, so the canvas lets go of it before it is destroyed.
  ~TMenuCanvas() { Canvas.SetHandle(nullptr); }
};

}  // namespace

// Returns true when the message was handled and M.Result is set; false leaves it to the caller's
// default handling. Besides window procedures, Popup, OpenItem and KeyMenu use it with a
// WM_COMMAND of their own making.
bool MenuOwnerMessage(TMessage& M) {
  switch (M.Msg) {
    case WM_COMMAND: {
      // A menu choice has zero in both places; a control's notification carries its window in
      // LParam, and an accelerator has 1 in the high word.
      if (M.LParam != 0 || HIWORD(M.WParam) != 0) return false;
      TMenuItem* it = TMenuItem::FindCommand(LOWORD(M.WParam));
      if (!it || !it->GetParentMenu()) return false;
      it->Click();
      M.Result = 0;
      return true;
    }
    case WM_MENUSELECT: {
      // This pair of values means the menu has closed, so the hint is cleared.
      if (HIWORD(M.WParam) == 0xFFFF && M.LParam == 0) {
        Application()->SetHint("");
        return false;
      }
      // A sub-menu item comes by its position in the menu, any other by its command.
      TMenuItem* it = nullptr;
      HMENU menu = reinterpret_cast<HMENU>(M.LParam);
      if (HIWORD(M.WParam) & MF_POPUP) {
        // The position is turned into the sub-menu's handle, and the item owning that handle is
        // the selected one.
        HMENU sub = GetSubMenu(menu, LOWORD(M.WParam));
        for (const auto& [cmd, item] : Commands())
          if (sub && item->FHandle == sub) it = item;
      } else {
        it = TMenuItem::FindCommand(LOWORD(M.WParam));
      }
      if (it) Application()->SetHint(GetLongHint(it->Hint()));
      return false;  // others may want it too
    }
    // The window manager asks here when a typed key matches no row it knows; it cannot read the
    // captions of owner-drawn rows, so they are searched for their marked letter.
    case WM_MENUCHAR: {
      // The item whose API menu this is; its visible sub-items are the menu's rows.
      HMENU menu = reinterpret_cast<HMENU>(M.LParam);
      TMenuItem* parent = nullptr;
      for (const auto& [cmd, item] : Commands())
        if (item->FHandle && item->FHandle == menu) parent = item;
      if (!parent) return false;
      char key = static_cast<char>(std::tolower(LOWORD(M.WParam) & 0xFF));
      int pos = 0;
      for (TMenuItem* it : parent->FItems) {
        if (!it->FVisible) continue;
        std::string c = it->FCaption;
        // Passes over "&&", a literal ampersand: in "A&&B &C" the search goes from index 1 to
        // index 5, and the key is C.
        size_t amp = c.find('&');
        while (amp != std::string::npos && amp + 1 < c.size() && c[amp + 1] == '&') amp = c.find('&', amp + 2);
        if (amp != std::string::npos && amp + 1 < c.size() &&
            std::tolower(static_cast<unsigned char>(c[amp + 1])) == static_cast<unsigned char>(key)) {
          // The answer is a row position, so only visible items are counted. With "&Open", a
          // hidden "&Save" and "E&xit", the key x gives position 1.
          M.Result = MAKELRESULT(static_cast<WORD>(pos), MNC_EXECUTE);
          return true;
        }
        ++pos;
      }
      return false;
    }
    case WM_MEASUREITEM: {
      auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(M.LParam);
      if (!mis || mis->CtlType != ODT_MENU) return false;
      TMenuItem* it = TMenuItem::FindCommand(static_cast<int>(mis->itemData));
      if (!it) return false;
      HDC dc = GetDC(nullptr);
      {
        TMenuCanvas mc(dc);
        // The row starts at the size the menu would give it; the event may change it.
        int w = mc.Canvas.TextWidth(StripHotkey(it->Caption())) + (IsTopOfBar(it) ? 16 : 40);
        std::string sc = ShortCutToText(it->ShortCut());
        if (!sc.empty() && !IsTopOfBar(it)) w += 16 + mc.Canvas.TextWidth(sc);
        int h = static_cast<int>(mis->itemHeight);
        if (it->OnMeasureItem) it->OnMeasureItem(it, &mc.Canvas, w, h);
        // Kept at 1 or more, since a negative size from the event would turn into a huge unsigned
        // one.
        mis->itemWidth = static_cast<UINT>(std::max(w, 1));
        mis->itemHeight = static_cast<UINT>(std::max(h, 1));
      }
      ReleaseDC(nullptr, dc);
      M.Result = TRUE;
      return true;
    }
    case WM_DRAWITEM: {
      auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(M.LParam);
      if (!dis || dis->CtlType != ODT_MENU) return false;
      TMenuItem* it = TMenuItem::FindCommand(static_cast<int>(dis->itemData));
      if (!it) return false;
      TMenuCanvas mc(dis->hDC);
      TOwnerDrawState st = StateOf(dis->itemState);
      // One painter runs per row: the advanced event first, then the plain one, then the built-in
      // drawing.
      if (it->OnAdvancedDrawItem) it->OnAdvancedDrawItem(it, &mc.Canvas, dis->rcItem, st);
      else if (it->OnDrawItem) it->OnDrawItem(it, &mc.Canvas, dis->rcItem, st.Contains(odSelected) || st.Contains(odHotLight));
      else DrawDefault(it, &mc.Canvas, dis->rcItem, st);
      M.Result = TRUE;
      return true;
    }
  }
  return false;
}

// ---- TPopupMenu ----
namespace {

// The hidden window that owns tracked popup menus and hands their messages to the items.
LRESULT PopupListProc(HWND W, UINT Msg, WPARAM WP, LPARAM LP) {
  TMessage m{Msg, WP, LP, 0};
  if (MenuOwnerMessage(m)) return m.Result;
  return DefWindowProc(W, Msg, WP, LP);
}

}  // namespace

// One window per thread, because a window's messages go to the thread that created it. It is made
// on first use and again if it has been destroyed; the class is registered only when it is not
// found.
HWND PopupListWindow() {
  static thread_local HWND wnd = nullptr;
  if (wnd && IsWindow(wnd)) return wnd;
  WNDCLASSA existing;
  if (!GetClassInfo(nullptr, "TPUtilWindow", &existing)) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = PopupListProc;
    wc.lpszClassName = "TPUtilWindow";
    RegisterClass(&wc);
  }
  wnd = CreateWindowEx(0, "TPUtilWindow", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  return wnd;
}

TPopupMenu::TPopupMenu(TComponent* AOwner) : TMenu(AOwner) {}
TPopupMenu::~TPopupMenu() = default;

void TPopupMenu::Popup(int X, int Y) {
  // Runs before the rebuild, so the handler can still add, hide or change items for this showing.
  if (OnPopup) OnPopup(this);
  Rebuild();
  UINT align = FAlignment == paRight ? UINT(TPM_RIGHTALIGN) : FAlignment == paCenter ? UINT(TPM_CENTERALIGN) : 0u;
  // TPM_RETURNCMD makes the call return the chosen command instead of posting it; 0 means the menu
  // was closed without a choice.
  UINT id = static_cast<UINT>(
      TrackPopupMenu(Handle(), align | TPM_RIGHTBUTTON | TPM_RETURNCMD, X, Y, 0, PopupListWindow(), nullptr));
  // The item runs after the menu has closed, as a posted WM_COMMAND would.
  TMessage m{WM_COMMAND, id, 0, 0};
  if (id) MenuOwnerMessage(m);
}

void PopupMenuAt(TPopupMenu* Menu, TControl* PopupComponent, int X, int Y) {
  if (!Menu) return;
  // Set before Popup, so an OnPopup handler can already read which control the menu is for.
  Menu->SetPopupComponent(PopupComponent);
  Menu->Popup(X, Y);
}

// ---- TMainMenu ----
TMainMenu::TMainMenu(TComponent* AOwner) : TMenu(AOwner) {}
TMainMenu::~TMainMenu() {
  // The bar is taken off the window while the API menu still exists; the root item, which destroys
  // that menu, goes after this body.
  if (FWindowHandle && IsWindow(FWindowHandle) && GetMenu(FWindowHandle) == FItems->Handle()) ::SetMenu(FWindowHandle, nullptr);
}

// On the bar, an image or bitmap alone does not make an item owner-drawn; it takes OwnerDraw or a
// draw event. Rows below the bar follow the general rule.
bool TMainMenu::IsOwnerDrawItem(const TMenuItem* Item) const {
  if (Item->Parent() == FItems.get()) return FOwnerDraw || Item->OnDrawItem || Item->OnAdvancedDrawItem;
  return TMenu::IsOwnerDrawItem(Item);
}

namespace {

// The position of top item Index among the visible ones (the API menu holds only those), or -1.
int VisiblePos(const std::vector<TMenuItem*>& Top, int Index) {
  // A hidden item has no position. With three items and the middle one hidden, Index 2 gives
  // position 1.
  if (Index < 0 || Index >= static_cast<int>(Top.size()) || !Top[Index]->Visible()) return -1;
  int pos = 0;
  for (int i = 0; i < Index; ++i)
    if (Top[i]->Visible()) ++pos;
  return pos;
}

}  // namespace

// Merging a menu with itself counts as no merge, and repeating the current one does nothing. The
// merged menu is not owned; FreeNotification lets Notification drop it when it is destroyed.
void TMainMenu::Merge(TMainMenu* Menu) {
  if (Menu == this) Menu = nullptr;
  if (FMerged == Menu) return;
  if (FMerged) FMerged->RemoveFreeNotification(this);
  FMerged = Menu;
  if (Menu) Menu->FreeNotification(this);
  FItems->RebuildHandle();
}

void TMainMenu::Unmerge(TMainMenu* Menu) {
  // Ignored unless Menu is the one merged now, so a late call for an earlier menu cannot undo a
  // newer merge.
  if (Menu && Menu == FMerged) Merge(nullptr);
}

void TMainMenu::Notification(TComponent* AComponent, TOperation Operation) {
  TMenu::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FMerged) {
    FMerged = nullptr;
    FItems->RebuildHandle();
  }
}

// An own item is replaced when the merged menu has any top item with its GroupIndex. With own File
// 0, Window 5, Help 9 and merged File 0, Edit 1, the own File drops out and the result is File,
// Edit, Window, Help.
std::vector<TMenuItem*> TMainMenu::MergedTopItems() const {
  std::vector<TMenuItem*> out;
  std::vector<int> childGroups;
  if (FMerged)
    for (int i = 0; i < FMerged->Items()->Count(); ++i) childGroups.push_back(FMerged->Items()->Items(i)->GroupIndex());
  for (int i = 0; i < FItems->Count(); ++i) {
    TMenuItem* it = FItems->Items(i);
    if (std::find(childGroups.begin(), childGroups.end(), it->GroupIndex()) == childGroups.end()) out.push_back(it);
  }
  if (!FMerged) return out;
  for (int i = 0; i < FMerged->Items()->Count(); ++i) {
    TMenuItem* it = FMerged->Items()->Items(i);
    // Inserting before the first larger GroupIndex keeps merged items of equal index in their own
    // order.
    auto at = std::find_if(out.begin(), out.end(), [it](TMenuItem* o) { return o->GroupIndex() > it->GroupIndex(); });
    out.insert(at, it);
  }
  return out;
}

// Index counts the merged top items, hidden ones included. A hidden item or a failed call gives an
// empty rectangle.
RECT TMainMenu::ItemRect(HWND Wnd, int Index) const {
  int pos = VisiblePos(MergedTopItems(), Index);
  RECT r{0, 0, 0, 0}, wr;
  if (pos < 0 || !GetMenuItemRect(Wnd, FItems->Handle(), static_cast<UINT>(pos), &r)) return RECT{0, 0, 0, 0};
  GetWindowRect(Wnd, &wr);
  // GetMenuItemRect answers in screen coordinates; this makes them relative to the window's top
  // left corner, as ItemAt expects.
  OffsetRect(&r, -wr.left, -wr.top);
  return r;
}

int TMainMenu::ItemAt(HWND Wnd, POINT WindowPt) const {
  const int n = static_cast<int>(MergedTopItems().size());
  for (int i = 0; i < n; ++i) {
    RECT r = ItemRect(Wnd, i);
    // The empty rectangle of a hidden item contains no point, so it needs no test of its own.
    if (PtInRect(&r, WindowPt)) return i;
  }
  return -1;
}

void TMainMenu::OpenItem(HWND Wnd, int Index, bool ByKeyboard) {
  std::vector<TMenuItem*> top = MergedTopItems();
  int pos = VisiblePos(top, Index);
  if (pos < 0) return;
  TMenuItem* it = top[Index];
  if (!it->Enabled()) return;
  // From the keyboard, an item without sub-items has nothing to drop down and is run straight
  // away.
  if (it->Count() == 0 && ByKeyboard) {
    it->Click();
    return;
  }
  // Positions are valid only for the bar the window shows now, so another menu there ends the
  // call.
  if (GetMenu(Wnd) != FItems->Handle()) return;
  UINT_PTR id = TrackMenuBar(Wnd, pos, TRUE, ByKeyboard);
  TMessage m{WM_COMMAND, id, 0, 0};
  if (id) MenuOwnerMessage(m);
}

bool TMainMenu::KeyMenu(HWND Wnd, char Key) {
  // Zero stands for no letter: tracking starts at the first position of the bar. It fails if the
  // window shows another menu or the bar is empty.
  if (Key == 0) {
    if (GetMenu(Wnd) != FItems->Handle() || GetMenuItemCount(FItems->Handle()) <= 0) return false;
    UINT_PTR id = TrackMenuBar(Wnd, 0, FALSE, TRUE);
    TMessage m{WM_COMMAND, id, 0, 0};
    if (id) MenuOwnerMessage(m);
    return true;
  }
  // The first visible, enabled item whose caption marks Key ("&F" in "&File", any case; "&&"
  // is a literal ampersand).
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  std::vector<TMenuItem*> top = MergedTopItems();
  for (int i = 0; i < static_cast<int>(top.size()); ++i) {
    TMenuItem* it = top[i];
    if (!it->Visible() || !it->Enabled()) continue;
    const std::string& c = it->Caption();
    for (size_t k = 0; k + 1 < c.size(); ++k) {
      if (c[k] != '&') continue;
      if (c[k + 1] == '&') {
        // Steps over the second ampersand too, so that it is not taken for the start of a mark.
        ++k;
        continue;
      }
      if (lower(c[k + 1]) == lower(Key)) {
        OpenItem(Wnd, i, true);
        return true;
      }
      // Only the first marked letter of a caption counts.
      break;
    }
  }
  return false;
}

// ---- Shortcuts ----
namespace {

struct TKeyName {
  WORD Key;
  const char* Name;
};
// Used in both directions: changing a name changes what ShortCutToText writes and what
// TextToShortCut accepts, so text stored under the old name would no longer be read.
const TKeyName kKeyNames[] = {
    {VK_BACK, "BkSp"},  {VK_TAB, "Tab"},    {VK_ESCAPE, "Esc"}, {VK_RETURN, "Enter"}, {VK_SPACE, "Space"},
    {VK_PRIOR, "PgUp"}, {VK_NEXT, "PgDn"},  {VK_END, "End"},    {VK_HOME, "Home"},    {VK_LEFT, "Left"},
    {VK_UP, "Up"},      {VK_RIGHT, "Right"}, {VK_DOWN, "Down"}, {VK_INSERT, "Ins"},   {VK_DELETE, "Del"},
};

std::string KeyName(WORD Key) {
  // The virtual key codes of letters and digits are their ASCII codes, so the code is the name.
  if ((Key >= 'A' && Key <= 'Z') || (Key >= '0' && Key <= '9')) return std::string(1, static_cast<char>(Key));
  // F1 to F12 only; an unnamed key gives an empty string, which callers take as "no text".
  if (Key >= VK_F1 && Key <= VK_F1 + 11) return "F" + std::to_string(Key - VK_F1 + 1);
  for (const TKeyName& k : kKeyNames)
    if (k.Key == Key) return k.Name;
  return {};
}

bool SameText(const std::string& A, const char* B) {
  size_t n = std::char_traits<char>::length(B);
  if (A.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(A[i])) != std::tolower(static_cast<unsigned char>(B[i]))) return false;
  return true;
}

}  // namespace

// The low byte holds the key and the modifiers are added as flag bits. A key of 0 or above 0xFF
// gives 0, which means no shortcut.
TShortCut ShortCut(WORD Key, TShiftState Shift) {
  if (Key == 0 || Key > 0xFF) return 0;
  TShortCut s = Key;
  if (Shift.Contains(ssShift)) s |= scShift;
  if (Shift.Contains(ssCtrl)) s |= scCtrl;
  if (Shift.Contains(ssAlt)) s |= scAlt;
  return s;
}

void ShortCutToKey(TShortCut ShortCut, WORD& Key, TShiftState& Shift) {
  Key = static_cast<WORD>(ShortCut & 0xFF);
  Shift = TShiftState();
  if (ShortCut & scShift) Shift += ssShift;
  if (ShortCut & scCtrl) Shift += ssCtrl;
  if (ShortCut & scAlt) Shift += ssAlt;
}

// A key without a name gives an empty text, modifiers included, so no row shows a bare "Ctrl+".
// The order is fixed, as in "Shift+Ctrl+S".
std::string ShortCutToText(TShortCut ShortCut) {
  std::string name = KeyName(static_cast<WORD>(ShortCut & 0xFF));
  if (name.empty()) return {};
  std::string out;
  if (ShortCut & scShift) out += "Shift+";
  if (ShortCut & scCtrl) out += "Ctrl+";
  if (ShortCut & scAlt) out += "Alt+";
  return out + name;
}

// Takes modifiers in any order and any letter case; an unknown word or key gives 0. For "Ctrl+S"
// the '+' at index 4 ends the word "Ctrl", and "S" from index 5 is the key.
TShortCut TextToShortCut(const std::string& Text) {
  TShortCut mods = 0;
  size_t pos = 0;
  // Modifier words end with '+'; the last part is the key (which may itself be "+" only as a
  // character key, which has no name here).
  for (;;) {
    size_t plus = Text.find('+', pos);
    // A '+' at the very end does not close a modifier, so "Ctrl+" is looked up whole as a key name
    // and gives 0.
    if (plus == std::string::npos || plus + 1 >= Text.size()) break;
    std::string word = Text.substr(pos, plus - pos);
    if (SameText(word, "Shift")) mods |= scShift;
    else if (SameText(word, "Ctrl")) mods |= scCtrl;
    else if (SameText(word, "Alt")) mods |= scAlt;
    else return 0;
    pos = plus + 1;
  }
  std::string key = Text.substr(pos);
  if (key.empty()) return 0;
  // Tries each key code through KeyName instead of keeping a reverse table, so both directions
  // agree.
  for (int k = 1; k <= 0xFF; ++k) {
    std::string name = KeyName(static_cast<WORD>(k));
    if (!name.empty() && SameText(key, name.c_str())) return mods | k;
  }
  return 0;
}
