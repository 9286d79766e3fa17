// The skinned menu bar (swskinmenubar.h).
#include "skins/swskinmenubar.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/vcl/menus.h"
#include "platform/win/gdi_user.h"
#include "platform/win/wingdi.h"
#include "skins/swskinengine.h"
#include "skins/swskinres.h"
#include "skins/swskinutils.h"

// Shows a form's top-level menu items as a row of toolbar buttons and opens their sub-menus as
// popup menus. Build makes the buttons anew from a list of items, and AlignControls sets them side
// by side. A mouse press opens a menu directly, while a key goes through ButtonOfAccelerator and
// PostOpen, whose posted message comes back to the bar's WndProc. The button's open and hover
// flags feed DrawState, and its tag marks the hot button for the bar's Enter key and popup
// handling.
ORV_CLASS_IMPL(TswSkinMenuBarButton, TToolButton)
ORV_CLASS_IMPL(TswSkinMenuBar, TToolBar)

namespace {

// Posted to the bar to open the button with the index in wParam (after an accelerator key).
constexpr UINT kSwBarOpenButton = WM_APP + 0x357;

void SwBarMenuFont(TCanvas* C) {
  NONCLIENTMETRICSA ncm;
  if (SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0))
    C->Font()->SetLogFont(ncm.lfMenuFont);
}

}  // namespace

// ---- TswSkinMenuBarButton ----
TswSkinMenuBarButton::TswSkinMenuBarButton(TComponent* AOwner, TMenuItem* Item,
                                           TswSkinEngine* Engine)
    : TToolButton(AOwner), FItem(Item), FEngine(Engine) {
  SetGrouped(true);
  SetCaption(Item->Caption());
  SetEnabled(Item->Enabled());
}

void TswSkinMenuBarButton::WndProc(TMessage& M) {
  if (M.Msg == CM_MOUSEENTER || M.Msg == CM_MOUSELEAVE) {
    FHotTrack = M.Msg == CM_MOUSEENTER;
    Invalidate();
  }
  TToolButton::WndProc(M);
}

void TswSkinMenuBarButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft && Enabled() && FItem->Count() > 0) {
    // The press ends here: with csClicked cleared, letting the mouse button go does not count as a
    // click as well.
    ControlState() -= csClicked;
    OpenMenu();
    return;
  }
  TToolButton::MouseDown(Button, Shift, X, Y);
}

// Runs the whole life of the sub-menu: TrackPopupMenu returns only once the menu has closed. The
// open flag and the tag are therefore set before it, with Repaint drawing the hot look at once,
// and taken back after it.
void TswSkinMenuBarButton::OpenMenu() {
  if (FItem->Count() == 0 || !Enabled()) return;
  FOpen = true;
  SetTag(HotTag);
  Repaint();
  const POINT p = ClientToScreen(POINT{0, Height()});
  // TPM_RETURNCMD makes the call return the chosen item's id instead of sending WM_COMMAND; 0
  // means nothing was chosen.
  const UINT id = static_cast<UINT>(TrackPopupMenu(FItem->Handle(), TPM_LEFTALIGN | TPM_RETURNCMD,
                                                   p.x, p.y, 0, PopupListWindow(), nullptr));
  FOpen = false;
  // The mouse may have left or entered meanwhile, so the hover flag decides whether the button
  // stays hot.
  SetTag(FHotTrack ? HotTag : 0);
  Invalidate();
  // The chosen item runs after the menu has closed.
  TMessage m{WM_COMMAND, id, 0, 0};
  if (id) MenuOwnerMessage(m);
}

// Only items without sub-items run from here; the others open through MouseDown or OpenMenu.
void TswSkinMenuBarButton::Click() {
  if (FItem->Count() == 0 && Enabled()) FItem->Click();
}

TCustomDrawState TswSkinMenuBarButton::DrawState() const {
  TCustomDrawState s = TToolButton::DrawState();
  // An open button counts as hot even when the mouse is away over its menu.
  if (FOpen || FHotTrack) s += cdsHot;
  if (FOpen) s += cdsSelected;
  return s;
}

// ---- TswSkinMenuBar ----
TswSkinMenuBar::TswSkinMenuBar(TswSkinWindowVCL* Window, TswSkinEngine* Engine)
    : TToolBar(nullptr), FWindow(Window), FEngine(Engine) {
  SetEdgeBorders(TEdgeBorders{});
  SetParentColor(false);
  SetFlat(true);
  SetVisible(false);
}

TswSkinMenuBarButton* TswSkinMenuBar::ButtonOf(const TMenuItem* Item) const {
  for (int i = 0; i < ControlCount(); ++i)
    if (auto* b = dynamic_cast<TswSkinMenuBarButton*>(Controls(i)); b && b->MenuItem() == Item)
      return b;
  return nullptr;
}

void TswSkinMenuBar::Build(const std::vector<TMenuItem*>& Items) {
  // Backwards, because each deleted button leaves the control list and moves the later ones down.
  for (int i = ControlCount() - 1; i >= 0; --i) delete Controls(i);
  if (Items.empty()) {
    SetVisible(false);
    return;
  }
  // A scratch bitmap's canvas measures the text, so the bar needs no window of its own yet.
  TBitmap measure;
  SwBarMenuFont(measure.Canvas());
  SetFont(measure.Canvas()->Font());
  // For text 15 high the buttons get 21 and the bar 23, which leaves one pixel above and below, as
  // AlignControls places them at top + 1.
  const int h = measure.Canvas()->TextHeight("Wg") + 6;
  SetButtonHeight(h);
  SetHeight(h + 2);
  for (TMenuItem* item : Items) {
    if (!item->Visible()) continue;
    auto* b = new TswSkinMenuBarButton(this, item, FEngine);
    // Measured without the accelerator marks, which take no room when drawn. A caption 30 wide
    // gives a button of 44.
    b->SetWidth(measure.Canvas()->TextWidth(RemoveAmpersands(item->Caption())) + 14);
    b->SetParent(this);
  }
  Realign();
  SetVisible(true);
}

// Compares Key, ignoring case, with the letter after the first single ampersand of each enabled
// button's caption. "A&&B &Copy" skips the pair and answers to C. An ampersand at the very end
// marks nothing, and the first matching button wins.
TswSkinMenuBarButton* TswSkinMenuBar::ButtonOfAccelerator(WORD Key) const {
  const int want = std::toupper(static_cast<unsigned char>(Key));
  for (int i = 0; i < ControlCount(); ++i) {
    auto* b = dynamic_cast<TswSkinMenuBarButton*>(Controls(i));
    if (!b || !b->Enabled()) continue;
    const std::string& c = b->MenuItem()->Caption();
    for (size_t k = 0; k + 1 < c.size(); ++k) {
      if (c[k] != '&') continue;
      if (c[k + 1] == '&') {
        ++k;  // "&&" is a plain ampersand
        continue;
      }
      if (std::toupper(static_cast<unsigned char>(c[k + 1])) == want) return b;
      break;
    }
  }
  return nullptr;
}

// Posts the button's index, not its pointer: the bar may be rebuilt before the message arrives,
// and WndProc looks the index up again. Without a window handle nothing is posted.
void TswSkinMenuBar::PostOpen(TswSkinMenuBarButton* Button) {
  for (int i = 0; i < ControlCount(); ++i)
    if (Controls(i) == Button && HandleAllocated()) PostMessage(Handle(), kSwBarOpenButton, i, 0);
}

void TswSkinMenuBar::AlignControls(TControl*, RECT& Rect) {
  // Buttons side by side from the left, each as wide as its caption asks.
  int x = Rect.left;
  for (int i = 0; i < ControlCount(); ++i) {
    auto* b = dynamic_cast<TswSkinMenuBarButton*>(Controls(i));
    if (!b) continue;
    // Keeps the width Build gave each button: widths 44 and 50 from left 0 put the buttons at 0
    // and 44.
    b->SetBounds(x, Rect.top + 1, b->Width(), ButtonHeight());
    x += b->Width();
  }
}

void TswSkinMenuBar::WndProc(TMessage& M) {
  if (M.Msg == SWM_ISSKINNED) {
    // A part of the skin itself.
    M.Result = 1;
    return;
  }
  if (M.Msg == kSwBarOpenButton) {
    const int i = static_cast<int>(M.WParam);
    if (i < ControlCount())
      if (auto* b = dynamic_cast<TswSkinMenuBarButton*>(Controls(i)); b && b->Enabled()) {
        if (b->MenuItem()->Count() > 0)
          b->OpenMenu();
        else
          b->Click();
      }
    return;
  }
  if (M.Msg == WM_KEYUP && M.WParam == VK_RETURN) {
    // Enter on a hot item without sub-items runs it (once).
    for (int i = 0; i < ControlCount(); ++i)
      if (auto* b = dynamic_cast<TswSkinMenuBarButton*>(Controls(i));
          b && b->Tag() == TswSkinMenuBarButton::HotTag && b->MenuItem()->Count() == 0) {
        b->Click();
        // Returning before the inherited WndProc keeps the key from being handled a second time.
        return;
      }
  }
  TToolBar::WndProc(M);
}

void TswSkinMenuBar::Notification(TComponent* AComponent, TOperation Operation) {
  TToolBar::Notification(AComponent, Operation);
  if (Operation != opInsert) return;
  auto* popup = dynamic_cast<TPopupMenu*>(AComponent);
  if (!popup) return;
  // Each popup menu inserted into the bar takes over, just before it shows, the automatic hotkey
  // setting of the menu the hot button's item belongs to. The first button with HotTag decides;
  // with none hot the popup keeps its own setting.
  popup->OnPopup = [this, popup](TObject*) {
    for (int i = 0; i < ControlCount(); ++i) {
      auto* b = dynamic_cast<TswSkinMenuBarButton*>(Controls(i));
      if (!b || b->Tag() != TswSkinMenuBarButton::HotTag) continue;
      if (b->MenuItem())
        if (TMenu* menu = b->MenuItem()->GetParentMenu()) popup->SetAutoHotkeys(menu->AutoHotkeys());
      return;
    }
  };
}
