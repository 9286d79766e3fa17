// Window objects of the form skin engine (swskinwindow.h).
#include "skins/swskinwindow.h"

#include <algorithm>
#include <cstring>

#include "platform/vcl/forms.h"
#include "platform/vcl/grids.h"
#include "platform/vcl/menus.h"
#include "platform/win/wingdi.h"
#include "skins/swskinctrls.h"
#include "skins/swskinengine.h"
#include "skins/swskinmdi.h"
#include "skins/swskinmenubar.h"
#include "skins/swskinres.h"

// Replaces a form's system frame with one drawn from skin images, by standing in front of the
// form's window procedure. WndProc handles some messages itself, passes others to the old
// procedure and then corrects the results, such as the client rectangle and the hit test.
// PaintFrame draws the caption and borders and also records where the caption elements lie and
// which is under the mouse, so the mouse handlers repaint before they read FHot. SaveMetrics has
// to measure the unskinned frame before ApplySkinState changes it. The form subclass moves the
// main menu to a skinned bar, holds the control skinners and undoes this when the skin goes off.
ORV_CLASS_IMPL(TswSkinWindow, TComponent)
ORV_CLASS_IMPL(TswSkinWindowVCL, TswSkinWindow)

namespace {

// Skin flag numbers.
enum { flFiveSect = 0, flBottomThree, flTitleRegion, flBottomRegion, flTitleButtonTrans };

// A missing or empty image counts as zero wide, so the layout sums in PaintFrame need no separate
// tests for images the skin lacks.
int W_(const TBitmap* B) { return B && !B->Empty() ? B->Width() : 0; }
int H_(const TBitmap* B) { return B && !B->Empty() ? B->Height() : 0; }

void Put(TCanvas* C, TBitmap* B, int X, int Y) {
  if (!B || B->Empty()) return;
  BitBlt(C->Handle(), X, Y, B->Width(), B->Height(), B->Canvas()->Handle(), 0, 0, SRCCOPY);
}

// Callers pass spans that can come out empty or inverted in a narrow window. These are dropped
// here, because StretchBlt would draw a negative extent mirrored.
void StretchTo(TCanvas* C, TBitmap* B, const RECT& R) {
  if (!B || B->Empty() || R.right <= R.left || R.bottom <= R.top) return;
  StretchBlt(C->Handle(), R.left, R.top, R.right - R.left, R.bottom - R.top, B->Canvas()->Handle(),
             0, 0, B->Width(), B->Height(), SRCCOPY);
}

// The fixed mode makes the bitmap use the transparent colour assigned in UpdateSkin instead of one
// taken from its own pixels.
std::unique_ptr<TBitmap> NewBitmap() {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetTransparentMode(tmFixed);
  return b;
}

}  // namespace

// ---- TswSkinWindow ----
TswSkinWindow::TswSkinWindow(TComponent* AOwner, TswSkinEngine* Engine, bool Dialog)
    : TComponent(AOwner), FEngine(Engine), FIsDialog(Dialog) {
  FCaptionBitmap = NewBitmap();
  FBottomBitmap = NewBitmap();
  FSkinOn = Engine->IsSkinActive();
}

// The shared flag is cleared first: a WndProc call still on the stack holds its own copy and
// learns from it that the object is gone.
TswSkinWindow::~TswSkinWindow() {
  *FAlive = false;
  FDestroying = true;
  ReleaseControls();
}

TswSkinControl* TswSkinWindow::SkinnerOf(const TControl* Control) const {
  for (const auto& s : FSkinners)
    if (s->Control() == Control) return s.get();
  return nullptr;
}

// Each skinner leaves the list before its Release runs, so SkinnerOf no longer finds it if a
// message arrives meanwhile. A skinner whose control is already gone is just dropped. A second
// call finds an empty list and does nothing, which lets both destructors call it.
void TswSkinWindow::ReleaseControls() {
  while (!FSkinners.empty()) {
    std::unique_ptr<TswSkinControl> s = std::move(FSkinners.back());
    FSkinners.pop_back();
    if (TControl* c = s->Control()) {
      c->RemoveFreeNotification(this);
      s->Release();
      c->Invalidate();
    }
  }
}

// RDW_FRAME is needed for windowed controls because their borders are skinned along with their
// client area, and Invalidate alone covers only the latter. Controls without a handle can only be
// invalidated.
void TswSkinWindow::UpdateControls() {
  for (const auto& s : FSkinners) {
    s->Update();
    s->SyncParentColor();
    if (auto* c = dynamic_cast<TWinControl*>(s->Control()); c && c->HandleAllocated())
      RedrawWindow(c->Handle(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE);
    else if (TControl* g = s->Control())
      g->Invalidate();
  }
}

// Zero means that no caption band is reserved, painted or hit-tested; the size calculation,
// PaintFrame and WM_NCHITTEST must agree on this value.
int TswSkinWindow::CaptionHeight() const {
  return FHasCaption && FSkinOn ? FEngine->Metrics().CaptionHeight : 0;
}

// Before the first initialization the wish may only be stored in FSkinOn. If the window is
// visible, or may start at once, the unskinned frame is measured, FInitialized is set, and the
// nested call then takes the first branch. Otherwise WndProc completes this at the first WM_PAINT.
// Measuring after ApplySkinState would record the skin's frame instead of the original one.
void TswSkinWindow::SetSkinActive(bool On) {
  FSkinOn = On && FAllowed;
  if (FInitialized) {
    ApplySkinState();
    if (FSkinOn) SetRegion();
    return;
  }
  HWND h = GetHandle();
  if ((h && IsWindowVisible(h)) || InitializeAtOnce()) {
    SaveMetrics();
    FInitialized = true;
    SetSkinActive(FSkinOn);
  }
}

void TswSkinWindow::UpdateSkin() {
  FCaptionRegion = FEngine->SkinFlag(flTitleRegion);
  FBottomRegion = FEngine->SkinFlag(flBottomRegion);
  for (TBitmap* b : {FCaptionBitmap.get(), FBottomBitmap.get()}) {
    b->SetTransparentColor(FEngine->Metrics().TransColor);
  }
  FCaptionBitmap->SetTransparent(FCaptionRegion);
  FBottomBitmap->SetTransparent(FBottomRegion);
  if (FEngine->IsSkinActive() && FSkinOn) {
    // The order matters: the region is cut from the caption and bottom bitmaps, and SetRegion
    // redraws them itself only when their width differs from the window's. A new skin at the same
    // width would otherwise be cut from the old images.
    PaintFrame();
    SetRegion();
  }
}

// The commands are posted, not sent, so the current mouse message finishes before the window
// closes or changes size. The icon and "no element" fall to the default branch and do nothing.
void TswSkinWindow::Command(int Element) {
  HWND h = GetHandle();
  switch (Element) {
    case swHotClose:
      PostMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
      break;
    case swHotHelp:
      PostMessage(h, WM_SYSCOMMAND, SC_CONTEXTHELP, 0);
      break;
    // Acts as a toggle: a minimized window is maximized, a maximized one is restored. A normal
    // window is maximized only if PaintFrame last showed the button, which matters because a
    // double click on the caption also comes here.
    case swHotMax:
      if (IsIconic(h))
        PostMessage(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
      else if (IsZoomed(h))
        PostMessage(h, WM_SYSCOMMAND, SC_RESTORE, 0);
      else if (FShowsMax)
        PostMessage(h, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
      break;
    case swHotMin:
      PostMessage(h, WM_SYSCOMMAND, IsIconic(h) ? SC_RESTORE : SC_MINIMIZE, 0);
      break;
    default:
      break;
  }
}

// Takes window coordinates and tests the rectangles left by the last PaintFrame. Right and bottom
// edges are exclusive, and an element that was not placed has an empty rectangle and cannot be
// hit.
int TswSkinWindow::ElementAt(int X, int Y) const {
  for (int e = 0; e < 5; ++e) {
    const RECT& r = FElementRect[e];
    if (r.right > r.left && X >= r.left && X < r.right && Y >= r.top && Y < r.bottom) return e;
  }
  return swHotNone;
}

void TswSkinWindow::WndProc(TMessage& M) {
  // Late start for a window that was not visible when the skin was switched on: by its first
  // WM_PAINT the real frame exists and can be measured.
  if (!FInitialized && !InitializeAtOnce() && M.Msg == WM_PAINT) {
    SaveMetrics();
    FInitialized = true;
    SetSkinActive(FSkinOn);
  }
  if (M.Msg == WM_NULL) return;
  if (!FEngine->IsSkinActive() || !FAllowed || !FSkinOn) {
    CallDefaultProc(M);
    return;
  }
  HWND h = GetHandle();
  RECT proposed{};
  switch (M.Msg) {
    case WM_NCPAINT:
      // A window with a menu bar of the window layer lets it paint that bar first (the skin's
      // own menu bar is not built); the skin's caption and borders go over the rest.
      if (GetMenu(h)) CallDefaultProc(M);
      PaintFrame();
      M.Result = 0;
      return;
    case WM_NCACTIVATE:
      // Set before painting, since the caption text colour depends on it.
      FActive = M.WParam != 0;
      PaintFrame();
      // An MDI form lets its own procedure pass the activation on to its active document.
      if (HandlesNCActivate() && !IsMDIForm()) {
        // For WM_NCACTIVATE a nonzero result lets the change of activation go ahead. The old
        // procedure is skipped, so it cannot draw the system caption over the skin.
        M.Result = 1;
        return;
      }
      break;
    case WM_NCLBUTTONDOWN:
      // FPressed is set before PaintFrame so that the button under the mouse is drawn pressed; the
      // same call refreshes FHot for the test below.
      FPressed = true;
      PaintFrame();
      // A press on a caption element, or on the caption of a maximized window, becomes HTNOWHERE
      // so that the system starts no move or button tracking. The caption of a normal window keeps
      // HTCAPTION and can be dragged, and a sizing edge keeps its code and can be sized.
      if (FHot != swHotNone || M.WParam != HTCAPTION || IsZoomed(h)) {
        if (M.WParam == HTCAPTION || FHot != swHotNone) M.WParam = HTNOWHERE;
      }
      SetActiveWindow(h);
      break;
    case WM_NCLBUTTONDBLCLK:
      PaintFrame();
      if (FHot == swHotNone && M.WParam == HTCAPTION) {
        Command(swHotMax);
        FPressed = false;
        PaintFrame();
        return;
      }
      // A double click on the icon closes the window, as with a system caption. What remains after
      // this test is turned into HTNOWHERE so that the old procedure does not act on it as well.
      if (FHot == swHotIcon) {
        Command(swHotClose);
        FPressed = false;
        return;
      }
      M.WParam = HTNOWHERE;
      break;
    case WM_CTLCOLORDLG:
      M.Result = reinterpret_cast<LRESULT>(FEngine->FormBrush());
      return;
    // These private messages let other code question the window by handle alone. SkinOwnedControls
    // reads a result of 1 here as "already skinned".
    case SWM_ISSKINNED:
      M.Result = 1;
      return;
    case SWM_CAPTIONSTATE:
      // Inactive is 2 rather than 0, so it differs from the 0 that a window without this handler
      // would normally return. The shortcut handler in Attach tests for 1.
      M.Result = FActive ? 1 : 2;
      return;
    case SWM_MENUBARHEIGHT:
      M.Result = GetMenuBarHeight();
      return;
    case SWM_MDIFRAMEREPAINT:
      if (IsMDIForm()) PaintFrame();
      M.Result = 0;
      return;
    case WM_NCCALCSIZE:
      if (M.WParam && M.LParam)
        proposed = reinterpret_cast<NCCALCSIZE_PARAMS*>(M.LParam)->rgrc[0];
      break;
    default:
      break;
  }
  // The old procedure can run code that destroys this object. The local shared pointer outlives
  // it, so the flag can be tested after each call without touching a member.
  const std::shared_ptr<bool> alive = FAlive;
  if (!BeforeMessage(M)) return;
  if (!*alive) return;
  CallDefaultProc(M);
  if (!*alive) return;
  switch (M.Msg) {
    case WM_DESTROY:
    case WM_ACTIVATEAPP:
    case WM_COMMAND:
    case WM_SYSCOMMAND:
    case CM_RELEASE:
      // The window may be closing or gone after these messages, so neither AfterMessage nor the
      // frame painting below runs for them.
      return;
    default:
      break;
  }
  AfterMessage(M);
  switch (M.Msg) {
    case WM_ACTIVATE:
      FActive = LOWORD(M.WParam) != WA_INACTIVE;
      PaintFrame();
      SetRegion();
      break;
    case WM_NCACTIVATE:
      // Reached only when the window's own procedure answered it: the skin goes over its frame.
      FActive = M.WParam != 0;
      PaintFrame();
      break;
    case WM_SIZE:
      // The region and the frame follow the new size.
      PaintFrame();
      SetRegion();
      break;
    case WM_NCCALCSIZE:
      // Rebuilds the client rectangle from the saved proposal instead of correcting the old
      // procedure's answer. A dialog whose frame has not been measured yet keeps the system's
      // rectangle.
      if (M.WParam && M.LParam && !(FIsDialog && !FInitialized)) {
        auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(M.LParam);
        const int x = proposed.left, y = proposed.top;
        const int cx = proposed.right - proposed.left, cy = proposed.bottom - proposed.top;
        const TswSkinMetrics& m = FEngine->Metrics();
        const int hc = CaptionHeight(), t = FTopFrame;
        RECT r = p->rgrc[0];
        const bool mdiMax = IsMaximizedMDIChild();
        if (mdiMax) {
          r.top = 0;  // the caption lies above the client window
        } else if (hc == 0) {
          r.top = y;
        } else if (t > 0) {
          // The client area starts below the taller of the skin's caption and the original top
          // frame. With hc 24 and t 30 it starts at y + 30 and FMenuZoneOffset is 6; with hc 30
          // and t 24 it starts at y + 30 and the offset is 0.
          r.top = y + std::max(hc, t);
          FMenuZoneOffset = t > hc ? t - hc : 0;
        }
        if (FHasBorder && (IsMDIForm() || IsMDIChild()) && FSideFrame > 0) {
          // MDI windows keep the frames they had before the skin (the client window fits them).
          r.left = x + std::max(m.LeftBorder, FSideFrame);
          r.right = x + cx - std::max(m.RightBorder, FSideFrame);
          r.bottom = y + cy - std::max(m.BottomBorder, FBottomFrame);
        } else if (FHasBorder) {
          // At least 4 pixels remain on each side even for thinner skin borders, and PaintFrame
          // fills the difference using the same minimum. A window at x 100, 400 wide, with borders
          // of 6 and 3, gets a client area from 106 to 496.
          r.left = x + std::max(m.LeftBorder, 4);
          r.right = x + cx - std::max(m.RightBorder, 4);
          r.bottom = y + cy - std::max(m.BottomBorder, 4);
        } else {
          r.left = x;
          r.right = x + cx;
          if (t > 0) r.bottom = y + cy;
        }
        // A window smaller than its own frame would give an inverted rectangle; it becomes an
        // empty one.
        if (r.bottom < r.top) r.bottom = r.top;
        if (r.right < r.left) r.right = r.left;
        p->rgrc[0] = r;
        // With WVR_VALIDRECTS the system reads rgrc[1] as the destination of the content it keeps,
        // so it must name the new client area too.
        p->rgrc[1] = r;
        M.Result = WVR_VALIDRECTS;
      } else if (!M.WParam) {
        M.Result = 0;
      }
      break;
    case WM_NCMOUSEMOVE:
      if (M.WParam == HTCAPTION) {
        // While the button is held, leaving the caption elements ends the pressed state, so coming
        // back shows the element as hot but not pressed. The repaint must come first because it
        // updates FHot.
        if (FPressed) {
          PaintFrame();
          if (FHot == swHotNone) FPressed = false;
        }
        PaintFrame();
      }
      break;
    case WM_NCLBUTTONUP: {
      // The repaint after clearing FPressed finds the element under the mouse at release, and that
      // element acts, not the one where the press began. Command ignores the case of no element.
      FPressed = false;
      PaintFrame();
      if (FHot == swHotIcon) {
        // The system menu under the icon, at the client origin.
        POINT o{0, 0};
        ClientToScreen(h, &o);
        RECT wr;
        GetWindowRect(h, &wr);
        FEngine->PopupSystemMenu(this, std::max<int>(wr.left, 0), o.y);
      } else {
        Command(FHot);
      }
      break;
    }
    case WM_NCRBUTTONUP:
      PaintFrame();
      // The signed casts keep screen positions left of or above the primary monitor: a low word of
      // 0xFFF6 is -10, not 65526.
      if (M.WParam == HTCAPTION && FHot == swHotNone)
        FEngine->PopupSystemMenu(this, static_cast<int16_t>(LOWORD(M.LParam)),
                                 static_cast<int16_t>(HIWORD(M.LParam)));
      break;
    case WM_SETTEXT:
    case CM_TEXTCHANGED:
      PaintFrame();
      SetRegion();
      break;
    case WM_NCHITTEST: {
      // Inside the skin's caption band the caption (or its buttons) answers, except on the
      // sizing edges the system reports.
      POINT pt{static_cast<int16_t>(LOWORD(M.LParam)), static_cast<int16_t>(HIWORD(M.LParam))};
      RECT wr;
      GetWindowRect(h, &wr);
      const int x = pt.x - wr.left, y = pt.y - wr.top;
      const int hc = CaptionHeight();
      const int by = FEngine->Metrics().ButtonY;
      // Buttons placed within 3 pixels of the top overlap the sizing edge. Over the button strip
      // that edge is reported as caption so the buttons get their clicks: with ButtonY 2, rows 2
      // to 7 are caption and rows 0 and 1 still size the window.
      if (by <= 3 && (M.Result == HTTOP || M.Result == HTTOPRIGHT) && y < 8 && y >= by &&
          x >= FButtonStripLeft && x <= (wr.right - wr.left) - FEngine->Metrics().ButtonX)
        M.Result = HTCAPTION;
      else if (y >= 0 && y < hc && M.Result != HTTOP && M.Result != HTTOPLEFT &&
               M.Result != HTTOPRIGHT && M.Result != HTLEFT && M.Result != HTRIGHT)
        M.Result = HTCAPTION;
      break;
    }
    default:
      break;
  }
}

void TswSkinWindow::SetHasCaption(bool Value) {
  FHasCaption = Value;
  FrameChanged();
}

void TswSkinWindow::SetHasBorder(bool Value) {
  FHasBorder = Value;
  FrameChanged();
}

// Without a handle there is no frame to refresh; the stored flags are read when the window is
// later measured and painted.
void TswSkinWindow::FrameChanged() {
  HWND h = GetHandle();
  if (!h) return;
  SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  PaintFrame();
}

// Besides drawing, this recomputes the element rectangles, FHot, the button strip and the FShows
// flags from the current mouse position. Callers rely on that, so an early return leaves those
// values as they were.
void TswSkinWindow::PaintFrame() {
  if (!FEngine->IsSkinActive() || !FSkinOn || !FAllowed) return;
  HWND h = GetHandle();
  if (!h) return;
  RECT wr;
  GetWindowRect(h, &wr);
  const int W = wr.right - wr.left, H = wr.bottom - wr.top;
  if (W <= 0 || H <= 0) return;
  const TswSkinMetrics& m = *&FEngine->Metrics();
  const int Hc = CaptionHeight(), T = FTopFrame, L = m.LeftBorder, R = m.RightBorder;
  const int B = m.BottomBorder;
  const bool iconic = IsIconic(h), zoomed = IsZoomed(h);
  const bool five = FEngine->SkinFlag(flFiveSect);
  TBitmap* buttons = FEngine->SkinBitmap(bmButtons);
  // The button image holds 18 cells side by side, so one cell is an eighteenth of its width.
  const int cw = W_(buttons) / 18, ch = H_(buttons);
  const int n = (HasCloseButton() ? 1 : 0) + (HasMaximizeButton() ? 1 : 0) +
                (HasMinimizeButton() ? 1 : 0);
  // Width kept free at the right for the buttons: with three buttons of 20 pixels it is 60 + 4 +
  // 15 = 79, and with none it is 13.
  int Wb = n > 0 ? n * cw + 2 * (n - 1) + 15 : 13;
  HDC dc = GetWindowDC(h);
  if (!dc) return;
  TCanvas win;
  win.SetHandle(dc);
  const TColor formColor = FEngine->FormColor();

  // Mouse position in window coordinates.
  POINT mouse{-1, -1};
  GetCursorPos(&mouse);
  mouse.x -= wr.left;
  mouse.y -= wr.top;
  // Cleared first so that an element not placed in this pass cannot still be hit at its old
  // position.
  for (RECT& r : FElementRect) r = RECT{0, 0, 0, 0};
  FShowsMax = FShowsMin = FShowsClose = false;

  if (IsMaximizedMDIChild()) {
    // Its caption is hidden above the client window: the MDI form shows the buttons instead.
    if (TCustomForm* mf = Application()->MainForm(); mf && mf->HandleAllocated())
      PostMessage(mf->Handle(), SWM_MDIFRAMEREPAINT, 0, 0);
  } else if (FHasCaption) {
    RECT menuRow{};
    const bool menuBar = GetMenuBarRect(h, &menuRow) != FALSE;
    const int CB = iconic ? H : menuBar ? Hc : std::max(Hc, T);
    FCaptionBitmap->SetSize(W, std::max(CB, 1));
    TCanvas* c = FCaptionBitmap->Canvas();
    FillRectColor(c, RECT{0, 0, W, CB}, formColor);
    const int iconX = std::max(m.IconX, 0);
    int iconY = m.IconY <= 3 ? 4 : m.IconY;
    int buttonY = m.ButtonY;
    // A minimized window centres the row in 26 pixels, then lowers it if it ends too high: for
    // cells 16 high, iconY is 5, and since 5 + 16 is below 22 it becomes 7.
    if (iconic) {
      iconY = std::max((26 - ch) / 2, 0);
      if (iconY + ch < 22) iconY += 2;
      buttonY = iconY;
    }
    const int textX = HasIcon() ? iconX + 20 : iconX;
    char text[260] = {};
    GetWindowTextA(h, text, sizeof text);
    // Caption font: the system caption font.
    NONCLIENTMETRICSA ncm;
    if (SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0))
      c->Font()->SetLogFont(ncm.lfCaptionFont);
    TBitmap* t1 = FEngine->SkinBitmap(bmTitle1);
    TBitmap* right = FEngine->SkinBitmap(five ? bmTitle5 : bmTitle3);
    // The middle piece of a five-part caption stands to the right of the text, so its width is
    // also taken from the space the text may use.
    if (five) Wb += W_(FEngine->SkinBitmap(bmTitle3));
    const std::string shown = EllipsizeText(c, text, W - textX - Wb - 4);
    int lastPieceH = Hc;
    if (iconic) {
      StretchTo(c, FEngine->SkinBitmap(bmMinimized), RECT{0, 0, W, H});
    } else if (W - Wb < W_(t1)) {
      // Narrow window: the right end piece and the stretched left piece.
      const int wr_ = W_(right);
      // The end piece goes at the right edge if it fits beside the left border. Otherwise only its
      // right part shows: with L 4, W 60 and a piece 80 wide, 56 pixels are copied starting at
      // source column 24, and the left piece gets an empty span.
      if (W - wr_ > L) {
        Put(c, right, W - wr_, 0);
      } else if (right) {
        BitBlt(c->Handle(), L, 0, W - L, H_(right), right->Canvas()->Handle(), wr_ - (W - L), 0,
               SRCCOPY);
      }
      StretchTo(c, t1, RECT{L, 0, std::max(L, W - wr_), H_(t1)});
      lastPieceH = H_(t1);
    } else if (!five) {
      Put(c, right, W - W_(right), 0);
      Put(c, t1, 0, 0);
      if (W - W_(right) > W_(t1))
        StretchTo(c, FEngine->SkinBitmap(bmTitle2), RECT{W_(t1), 0, W - W_(right), H_(t1)});
      lastPieceH = H_(right);
    } else {
      Put(c, t1, 0, 0);
      Put(c, right, W - W_(right), 0);
      TBitmap* t3 = FEngine->SkinBitmap(bmTitle3);
      // The second piece reaches just past the text but never ends before the first one does:
      // textX 24 and a text width of 100 give 126, or 140 if the first piece is 140 wide.
      const int textEnd = std::max(textX + c->TextWidth(shown) + 2, W_(t1));
      StretchTo(c, FEngine->SkinBitmap(bmTitle2), RECT{W_(t1), 0, textEnd, H_(t1)});
      Put(c, t3, textEnd, 0);
      StretchTo(c, FEngine->SkinBitmap(bmTitle4),
                RECT{textEnd + W_(t3), 0, W - W_(right), H_(t1)});
      lastPieceH = H_(right);
    }
    if (!iconic && lastPieceH < CB) {
      if (!FHasBorder)
        FillRectColor(c, RECT{0, lastPieceH, W, CB}, formColor);
      else
        FillRectColor(c, RECT{L, lastPieceH + FMenuZoneOffset, W - R, CB}, formColor);
    }
    // Caption elements, hot one from the mouse.
    if (HasIcon()) FElementRect[swHotIcon] = RECT{iconX, iconY, iconX + 16, iconY + 16};
    // Buttons are placed from right to left, 2 pixels apart. With W 300, ButtonX 6 and cells of
    // 20, the first covers 274 to 294 and the second 252 to 272.
    int x = iconic ? W - 5 - cw : W - m.ButtonX - cw;
    auto place = [&](int Element) {
      FElementRect[Element] = RECT{x, buttonY, x + cw, buttonY + ch};
      x -= cw + 2;
    };
    if (HasCloseButton()) place(swHotClose);
    if (HasMaximizeButton()) place(swHotMax);
    if (HasMinimizeButton()) place(swHotMin);
    if (HasHelpButton()) place(swHotHelp);
    // Undoes the last step of place, giving the left edge of the leftmost button, 252 in that
    // example. With no button placed it lies beyond the right limit used in WM_NCHITTEST, so the
    // strip is empty.
    FButtonStripLeft = x + cw + 2;
    // Must follow the placing and precede the drawing, because cell picks each image by comparing
    // with FHot.
    FHot = ElementAt(mouse.x, mouse.y);
    const bool trans = FEngine->SkinFlag(flTitleButtonTrans);
    auto cell = [&](int Element, int First) {
      const RECT& r = FElementRect[Element];
      if (r.right <= r.left) return;
      // Three neighbouring cells show the normal, hot and pressed states: the close button uses
      // 16, 17 and 18. Pressed shows only while the mouse is over the element.
      const int k = FHot == Element ? (FPressed ? First + 2 : First + 1) : First;
      TBitmap b;
      if (!FEngine->SkinBitmapCell(bmButtons, k, 18, &b)) return;
      if (trans)
        TransparentBlt(c->Handle(), r.left, r.top, cw, ch, b.Canvas()->Handle(), 0, 0, cw, ch,
                       static_cast<UINT>(m.TransColor));
      else
        BitBlt(c->Handle(), r.left, r.top, cw, ch, b.Canvas()->Handle(), 0, 0, SRCCOPY);
    };
    if (HasCloseButton()) {
      cell(swHotClose, 16);
      FShowsClose = true;
    }
    if (HasMaximizeButton()) {
      // Cells from 10 on serve both a maximized window's maximize button and a minimized window's
      // minimize button, since each of them then restores the window.
      cell(swHotMax, zoomed ? 10 : 7);
      FShowsMax = true;
    }
    if (HasMinimizeButton()) {
      cell(swHotMin, iconic ? 10 : 13);
      FShowsMin = true;
    }
    if (HasHelpButton()) cell(swHotHelp, 4);
    if (HasIcon()) DrawCaptionIcon(c, iconX, iconY);
    // Caption text.
    c->Brush()->SetStyle(bsClear);
    c->Font()->SetColor(FActive ? m.CaptionFontColor : clInactiveCaption);
    c->TextOut(textX, iconic ? 4 : m.CaptionTop, shown);
    c->Brush()->SetStyle(bsSolid);
    // Transparent pixels are replaced by the form colour in a copy only. FCaptionBitmap must keep
    // them, because SetRegion uses that colour to cut the window's shape.
    if (FCaptionRegion) {
      TBitmap shownCopy;
      shownCopy.SetPixelFormat(pf24bit);
      shownCopy.SetSize(W, CB);
      FillRectColor(shownCopy.Canvas(), RECT{0, 0, W, CB}, formColor);
      TransparentBlt(shownCopy.Canvas()->Handle(), 0, 0, W, CB, c->Handle(), 0, 0, W, CB,
                     static_cast<UINT>(m.TransColor));
      Put(&win, &shownCopy, 0, 0);
    } else {
      Put(&win, FCaptionBitmap.get(), 0, 0);
    }
  }
  if (FHasBorder && !iconic) {
    StretchTo(&win, FEngine->SkinBitmap(bmLeft), RECT{0, Hc, W_(FEngine->SkinBitmap(bmLeft)), H - B});
    TBitmap* rb = FEngine->SkinBitmap(bmRight);
    StretchTo(&win, rb, RECT{W - W_(rb), Hc, W, H - B});
    // The strips between the skin's borders and the client area.
    const bool mdiFrames = (IsMDIForm() || IsMDIChild()) && FSideFrame > 0;
    // These widths must match the ones used in WM_NCCALCSIZE; otherwise a strip would stay
    // unpainted or the fill would run into the client area. With a left border of 2, columns 2 and
    // 3 are filled.
    const int cl = std::max(L, mdiFrames ? FSideFrame : 4), cr = std::max(R, mdiFrames ? FSideFrame : 4);
    const int cb = std::max(B, mdiFrames ? FBottomFrame : 4);
    if (cl > L) FillRectColor(&win, RECT{L, Hc, cl, H - cb}, formColor);
    if (cr > R) FillRectColor(&win, RECT{W - cr, Hc, W - R, H - cb}, formColor);
    if (cb > B) FillRectColor(&win, RECT{cl, H - cb, W - cr, H - B}, formColor);
    if (mdiFrames && GetMenuBarHeight() > 0) {
      // Beside the menu bar the wider frame of an MDI window carries the bar's background.
      const int y0 = Hc + FMenuZoneOffset, y1 = y0 + GetMenuBarHeight();
      // Uses the bar's image if the skin has one, else a gradient when the two colours differ,
      // else the plain colour.
      auto band = [&](const RECT& r) {
        if (r.right <= r.left) return;
        TBitmap* bar = FEngine->SkinBitmap(14);
        const TColor start = FEngine->SkinColor(3), end = FEngine->SkinColor(4);
        if (bar && !bar->Empty()) StretchTo(&win, bar, r);
        else if (start != end) GradientVertical(&win, r, start, end);
        else FillRectColor(&win, r, start);
      };
      if (cl > L) band(RECT{L, y0, cl, y1});
      if (cr > R) band(RECT{W - cr, y0, W - R, y1});
    }
    FBottomBitmap->SetSize(W, std::max(B, 1));
    TCanvas* bc = FBottomBitmap->Canvas();
    FillRectColor(bc, RECT{0, 0, W, B}, formColor);
    if (FEngine->SkinFlag(flBottomThree)) {
      TBitmap* b1 = FEngine->SkinBitmap(bmBottom1);
      TBitmap* b3 = FEngine->SkinBitmap(bmBottom3);
      Put(bc, b1, 0, 0);
      Put(bc, b3, W - W_(b3), 0);
      StretchTo(bc, FEngine->SkinBitmap(bmBottom2), RECT{W_(b1), 0, W - W_(b3), B});
    } else {
      DrawThreeFramesH(FEngine->SkinBitmap(bmBottom1), bc, RECT{0, 0, W, B}, m.TransColor, false);
    }
    if (FBottomRegion) {
      TBitmap shownCopy;
      shownCopy.SetPixelFormat(pf24bit);
      shownCopy.SetSize(W, B);
      FillRectColor(shownCopy.Canvas(), RECT{0, 0, W, B}, formColor);
      TransparentBlt(shownCopy.Canvas()->Handle(), 0, 0, W, B, bc->Handle(), 0, 0, W, B,
                     static_cast<UINT>(m.TransColor));
      Put(&win, &shownCopy, 0, H - B);
    } else {
      Put(&win, FBottomBitmap.get(), 0, H - B);
    }
  }
  // The canvas must let go of the handle before ReleaseDC, since the canvas itself is destroyed
  // only when the method ends.
  win.SetHandle(nullptr);
  ReleaseDC(h, dc);
}

void TswSkinWindow::SetRegion() {
  HWND h = GetHandle();
  if (!h || !FSkinOn || !FEngine->IsSkinActive()) return;
  RECT wr;
  GetWindowRect(h, &wr);
  const int W = wr.right - wr.left, H = wr.bottom - wr.top;
  // Without shaped parts the window gets a plain rectangle of its full size. The system owns a
  // region once SetWindowRgn has taken it, so it is not deleted here.
  if (!FCaptionRegion && !FBottomRegion) {
    SetWindowRgn(h, CreateRectRgn(0, 0, W, H), TRUE);
    return;
  }
  const TswSkinMetrics& m = FEngine->Metrics();
  // The caption and bottom images must be those of the current size.
  if (FCaptionBitmap->Width() != W || FBottomBitmap->Width() != W) PaintFrame();
  SkinSetWindowRegion(h, FCaptionBitmap.get(), FBottomBitmap.get(), FCaptionRegion,
                      FBottomRegion, m.TitleRegionMin, m.TitleRegionMax, m.BottomRegionMin,
                      m.BottomRegionMax, m.TransColor, H, W);
}

// ---- TswSkinWindowVCL ----
TswSkinWindowVCL::TswSkinWindowVCL(TCustomForm* Form, TswSkinEngine* Engine, bool Dialog)
    : TswSkinWindow(Form == Engine->Owner() ? nullptr : Form, Engine, Dialog), FForm(Form) {
  FAllowed = Form->Tag() != Engine->DisabledTag();
  // In this case the object was created without an owner, so this notification is what tells it
  // that the form is being destroyed.
  if (Form == Engine->Owner()) Form->FreeNotification(this);
  // Attach comes first because applying the skin needs the menu bar and the hooked window
  // procedure. SetSkinActive comes last, as it may apply the skin at once to the controls
  // collected before it.
  Attach();
  SkinControls();
  SetSkinActive(FSkinOn);
}

// The undoing happens here and not in the base destructor, where virtual calls would no longer
// reach this class's ApplySkinState and GetHandle. The skin is removed while the menu bar and hook
// still exist, then the controls are released and the hook is taken out. If the form is already
// gone, these steps are skipped.
TswSkinWindowVCL::~TswSkinWindowVCL() {
  FDestroying = true;
  FEngine->RemoveWindow(this);
  if (FForm) {
    SetSkinActive(false);
    ReleaseControls();
    Detach();
    FForm->RemoveFreeNotification(this);
  }
}

// Drops the pointers to a component that is being destroyed, so that later painting, shortcuts and
// unskinning do not reach it.
void TswSkinWindowVCL::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FForm) FForm = nullptr;
  if (AComponent == FMenuBar) FMenuBar = nullptr;
  // Multiple-document parts.
  for (auto*& b : FMDIButtons)
    if (AComponent == b) b = nullptr;
  FWindowItems.erase(std::remove(FWindowItems.begin(), FWindowItems.end(), AComponent), FWindowItems.end());
  if (AComponent == FSavedWindowMenu) {
    FSavedWindowMenu = nullptr;
    FWindowItems.clear();  // they went with it
  }
  if (AComponent == FChildMenu) {
    FChildMenu = nullptr;
    if (FSavedMenu && FMenuBar) BuildMenuBar();
  }
  FShifted.erase(std::remove_if(FShifted.begin(), FShifted.end(),
                                [AComponent](const auto& e) { return e.first == AComponent; }),
                 FShifted.end());
  if (AComponent == FSavedMenu) {
    // The menu goes: so do the bar's buttons that stood for its items.
    FSavedMenu = nullptr;
    if (FMenuBar) FMenuBar->Build({});
  }
  FMenus.erase(std::remove(FMenus.begin(), FMenus.end(), AComponent), FMenus.end());
  // A control freed while skinned takes its skinner along; nothing routes to it any more.
  for (auto it = FSkinners.begin(); it != FSkinners.end(); ++it)
    if ((*it)->Control() == AComponent) {
      (*it)->ControlGone();
      // ControlGone has run before this, so the skinner is destroyed knowing its control is no
      // longer there. The loop must stop, since erase invalidates the iterator.
      FSkinners.erase(it);
      break;
    }
}

void TswSkinWindowVCL::AfterMessage(TMessage& M) {
  if (MDIAfterMessage(M)) return;
  // The main form's engine skins every open form when the main form is first shown.
  if (M.Msg == WM_SHOWWINDOW && M.WParam && !FSwept && FForm &&
      FForm == Application()->MainForm() && FEngine->SkinAllForms() && FEngine->Owner() == FForm) {
    // Set before the sweep so that a show message arriving during it cannot start another.
    FSwept = true;
    FEngine->SkinAllScreenForms();
  }
}

void TswSkinWindowVCL::SkinControls() { SkinOwnedControls(FForm); }

// Walks ownership, not parentage, and can run again because controls with a skinner are passed
// over. A control for which no skinner is found is skipped together with the controls it owns.
void TswSkinWindowVCL::SkinOwnedControls(TComponent* Owner) {
  const int tag = FEngine->DisabledTag();
  for (int i = 0; i < Owner->ComponentCount(); ++i) {
    auto* c = dynamic_cast<TControl*>(Owner->Components(i));
    // A disabled tag of 0 excludes nothing here, because 0 is the usual Tag of a component.
    // Controls without a parent are left out.
    if (!c || (tag != 0 && c->Tag() == tag) || SkinnerOf(c) || !c->Parent()) continue;
    // The engine's own helper controls are skinned only where they stand for a control.
    const std::string cls = c->ClassName();
    if (cls.rfind("Tsw", 0) == 0 && cls != "TswSkinInternalUpDown") continue;
    auto* wc = dynamic_cast<TWinControl*>(c);
    if (wc && wc->HandleAllocated() && wc->Perform(SWM_ISSKINNED, 0, 0) == 1) continue;
    std::unique_ptr<TswSkinControl> s = FindControlSkinner(c, this, FEngine);
    if (!s) continue;
    c->FreeNotification(this);
    // The pointer stays valid after the move, which transfers ownership and not the object. The
    // skinner is listed before Start so that SkinnerOf can already find it.
    TswSkinControl* raw = s.get();
    FSkinners.push_back(std::move(s));
    raw->Start();
    // The controls a control owns (a picker's spin buttons) are skinned too; a grid's are not.
    if (!dynamic_cast<TCustomGrid*>(c)) SkinOwnedControls(c);
  }
}

HWND TswSkinWindowVCL::GetHandle() const {
  // The allocation test matters because asking a form for Handle creates its window if there is
  // none.
  return FForm && FForm->HandleAllocated() ? FForm->Handle() : nullptr;
}

void TswSkinWindowVCL::Attach() {
  // The menu bar that shows the form's main menu while skinned: first among the top-aligned
  // controls, hidden until a menu is built on it.
  FMenuBar = new TswSkinMenuBar(this, FEngine);
  FMenuBar->FreeNotification(this);
  FMenuBar->SetTop(-100);
  FMenuBar->SetParent(FForm);
  // Top-aligned controls are laid out in their order: the bar goes first, above tool bars.
  FMenuBar->SendToBack();
  FMenuBar->OnCustomDraw = [this](TToolBar* S, const RECT& R, bool& D) { PaintMenuBar(S, R, D); };
  FMenuBar->OnCustomDrawButton = [this](TToolBar* S, TToolButton* B, TCustomDrawState St, bool& D) {
    PaintMenuButton(S, B, St, D);
  };
  AttachMDI();
  // The hidden main menu's shortcuts still work while the form is active (a document's go
  // through the MDI form's merged menu).
  if (!IsMDIChild()) FAppEvents = new TApplicationEvents(nullptr);
  if (FAppEvents)
  FAppEvents->OnMessage = [this](MSG& Msg, bool& Handled) {
    if (Handled || !FSavedMenu || !FForm || !FEngine->IsSkinActive() || !FSkinOn) return;
    if (Msg.message != WM_KEYDOWN && Msg.message != WM_SYSKEYDOWN) return;
    if (!FForm->HandleAllocated() || SendMessage(FForm->Handle(), SWM_CAPTIONSTATE, 0, 0) != 1 ||
        GetActiveWindow() != FForm->Handle())
      return;
    const WORD key = static_cast<WORD>(Msg.wParam);
    // A modifier pressed alone is no shortcut; it shows up in the shift state of the key that
    // follows.
    if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU) return;
    // The active document's menu gets the key before the form's own. IsShortCut also runs the
    // matching item, so the message is marked handled and goes no further.
    if (FChildMenu && FChildMenu->IsShortCut(::ShortCut(key, KeyDataToShiftState(Msg.lParam)))) {
      Handled = true;
      return;
    }
    if (FSavedMenu->IsShortCut(::ShortCut(key, KeyDataToShiftState(Msg.lParam)))) {
      Handled = true;
      return;
    }
    // Alt with an item's accelerator opens that item of the bar, as on the menu row it left.
    if (Msg.message == WM_SYSKEYDOWN && FMenuBar && FMenuBar->Visible())
      if (TswSkinMenuBarButton* b = FMenuBar->ButtonOfAccelerator(key)) {
        FMenuBar->PostOpen(b);
        Handled = true;
      }
  };
  // The old procedure must be stored before it is replaced: CallDefaultProc forwards to it and
  // Detach puts it back.
  FOldWindowProc = FForm->WindowProc;
  FForm->WindowProc = [this](TMessage& M) { WndProc(M); };
  // A form without a border keeps none under the skin; a form inside another has no caption.
  SetHasCaption(!FForm->Parent() && FForm->BorderStyle() != bsNone);
  SetHasBorder(FForm->BorderStyle() != bsNone);
}

// The window procedure is restored before the helpers are deleted, so messages sent meanwhile no
// longer arrive here. FMenuBar is cleared and its notification removed before the delete, so
// Notification is not called for it.
void TswSkinWindowVCL::Detach() {
  DetachMDI();
  if (FForm) FForm->WindowProc = FOldWindowProc;
  delete FAppEvents;
  FAppEvents = nullptr;
  if (FMenuBar) {
    TswSkinMenuBar* bar = FMenuBar;
    FMenuBar = nullptr;
    bar->RemoveFreeNotification(this);
    delete bar;
  }
}

int TswSkinWindowVCL::GetMenuBarHeight() const {
  return FMenuBar && FMenuBar->Visible() ? FMenuBar->Height() : 0;
}

void TswSkinWindowVCL::BuildMenuBar() {
  if (!FMenuBar) return;
  std::vector<TMenuItem*> items;
  CollectMenuBarItems(items);
  FMenuBar->SetColor(FEngine->SkinColor(3));
  FMenuBar->Build(items);
  // A document's menu shows merged on its MDI form's bar, not on a bar of its own.
  if (IsMDIChild()) FMenuBar->SetVisible(false);
  if (IsMDIForm()) RebuildWindowList();
}

// Records only controls without alignment; the form lays out aligned ones itself around the bar.
// The notification lets an entry be dropped if its control is freed.
void TswSkinWindowVCL::SaveControlBounds() {
  FShifted.clear();
  for (int i = 0; i < FForm->ControlCount(); ++i) {
    TControl* c = FForm->Controls(i);
    if (c == FMenuBar || c->Align() != alNone) continue;
    c->FreeNotification(this);
    FShifted.emplace_back(c, c->BoundsRect());
  }
}

void TswSkinWindowVCL::PlaceControls(int Height) {
  // The client area grew by the bar's height, so every control keeps its size and its distance
  // from whichever edges it is anchored to by moving down by that height.
  for (const auto& [c, r] : FShifted)
    c->SetBounds(r.left, r.top + Height, r.right - r.left, r.bottom - r.top);
  // Positions are computed from the saved bounds, so repeated calls do not add up: a top of 10
  // becomes 34 for a height of 24 and 10 again for 0. Height 0 also ends the tracking, but a
  // control with a skinner keeps its notification because the skinner still needs it.
  if (Height != 0) return;
  for (const auto& entry : FShifted)
    if (!SkinnerOf(dynamic_cast<TWinControl*>(entry.first))) entry.first->RemoveFreeNotification(this);
  FShifted.clear();
}

void TswSkinWindowVCL::CallDefaultProc(TMessage& M) {
  const TWndMethod old = FOldWindowProc;  // stays callable if this object goes meanwhile
  if (old) old(M);
}

void TswSkinWindowVCL::SaveMetrics() {
  HWND h = FForm->Handle();
  RECT wr, cr;
  GetWindowRect(h, &wr);
  GetClientRect(h, &cr);
  POINT o{0, 0};
  ClientToScreen(h, &o);
  // The top frame without the window layer's menu row: the menu goes to the skinned bar.
  RECT row{};
  const bool moves = FForm->Menu() && FForm->Menu()->Tag() != FEngine->DisabledTag();
  const int menuRow = moves && GetMenuBarRect(h, &row) ? row.bottom - row.top : 0;
  // With the window's top at 100, the client origin at 150 and a menu row of 20, the top frame is
  // 30. Counting the row would leave a gap once the menu has moved to the bar.
  FTopFrame = o.y - wr.top - menuRow;
  FSideFrame = o.x - wr.left;
  FBottomFrame = wr.bottom - (o.y + cr.bottom);
  FSavedClientWidth = cr.right;
  FSavedClientHeight = cr.bottom;
  TCustomForm* mf = Application()->MainForm();
  if (IsMDIChild() && mf && mf->ClientHandle()) {
    // A document keeps the frames of its MDI form, whose client window tells them.
    FTopFrame = static_cast<int>(SendMessage(mf->ClientHandle(), SWM_MDITOPFRAME, 0, 0));
    FBottomFrame = std::max(4, static_cast<int>(SendMessage(mf->ClientHandle(), SWM_MDIBOTTOMFRAME, 0, 0)));
    FSideFrame = std::max(4, static_cast<int>(SendMessage(mf->ClientHandle(), SWM_MDISIDEFRAME, 0, 0)));
    // During the engine's sweep over the forms, a document announces its menu only if it is the
    // sole document; outside the sweep it does so whenever it is measured.
    if (!FEngine->FSweeping || mf->MDIChildCount() == 1)
      PostMessage(mf->Handle(), SWM_MDICHILDMENU, reinterpret_cast<WPARAM>(h),
                  reinterpret_cast<LPARAM>(FForm->Menu()));
  }
}

bool TswSkinWindowVCL::HasIcon() const {
  return FForm && FForm->BorderIcons().Contains(biSystemMenu) &&
         (FForm->BorderStyle() == bsSingle || FForm->BorderStyle() == bsSizeable);
}
bool TswSkinWindowVCL::HasCloseButton() const {
  return FForm && FForm->BorderIcons().Contains(biSystemMenu);
}
// Maximize and minimize buttons: also with the system menu, and not on dialog or tool frames.
static bool SwWindowHasSizeButton(const TCustomForm* F, TBorderIcon Icon) {
  // The system menu is a condition too, because without it the caption shows no buttons at all.
  return F && F->BorderIcons().Contains(biSystemMenu) && F->BorderIcons().Contains(Icon) &&
         F->BorderStyle() != bsDialog && F->BorderStyle() != bsToolWindow &&
         F->BorderStyle() != bsSizeToolWin;
}
bool TswSkinWindowVCL::HasMaximizeButton() const { return SwWindowHasSizeButton(FForm, biMaximize); }
bool TswSkinWindowVCL::HasMinimizeButton() const { return SwWindowHasSizeButton(FForm, biMinimize); }

// Switches the form between its own look and the skinned one. FApplied records the state reached,
// so saved values are taken and restored once per change, and a repeated "on" only has the frame
// recalculated.
void TswSkinWindowVCL::ApplySkinState() {
  if (!FForm || !FForm->HandleAllocated()) return;
  HWND h = FForm->Handle();
  const bool on = FSkinOn && FEngine->IsSkinActive();
  if (on == FApplied) {
    if (on) SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER |
                                                   SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return;
  }
  const int cw = FSavedClientWidth, chh = FSavedClientHeight;
  const int tag = FEngine->DisabledTag();
  const bool dying = FForm->ComponentState().Contains(csDestroying);
  int barHeight = 0;
  if (on) {
    // Saved before the skin's colour replaces it; switching off writes it back.
    FSavedColor = FForm->Color();
    FForm->SetColor(FEngine->FormColor());
    FApplied = true;
    // The main menu leaves the form for the skinned menu bar.
    if (TMainMenu* menu = FForm->Menu(); menu && menu->Tag() != tag) {
      // Must come before the menu leaves the form, as that changes the client area and can move
      // anchored controls.
      SaveControlBounds();
      FSavedMenu = menu;
      FSavedMenu->FreeNotification(this);
      FForm->SetMenu(nullptr);
      FEngine->SkinMenu(FSavedMenu);
      BuildMenuBar();
      barHeight = GetMenuBarHeight();
    }
    for (int i = 0; i < FForm->ComponentCount(); ++i) {
      auto* m = dynamic_cast<TPopupMenu*>(FForm->Components(i));
      if (!m || m->Tag() == tag) continue;
      m->FreeNotification(this);
      FMenus.push_back(m);
      FEngine->SkinMenu(m);
    }
  } else {
    FForm->SetColor(FSavedColor);
    FApplied = false;
    SetWindowRgn(h, nullptr, TRUE);
    // The bar gives up the menu's items before the form gets the menu back.
    if (FMenuBar) FMenuBar->Build({});
    if (FSavedMenu) {
      TMainMenu* menu = FSavedMenu;
      FSavedMenu = nullptr;
      menu->RemoveFreeNotification(this);
      FEngine->UnskinMenu(menu);
      // A form being destroyed is not given its menu again.
      if (!dying) FForm->SetMenu(menu);
    }
    for (TMenu* m : FMenus) {
      FEngine->UnskinMenu(m);
      m->RemoveFreeNotification(this);
    }
    FMenus.clear();
  }
  // The size does not change, so SWP_FRAMECHANGED is needed to make the system ask for the client
  // area again with the new frame.
  SetWindowPos(h, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  // The client area keeps its size.
  if (cw > 0 && chh > 0 && FForm->WindowState() == wsNormal) {
    // The frame may now be thicker or thinner, so the window is resized around the saved client
    // size. A client area of 400 by 300 with a bar of 24 becomes 400 by 324. Maximized and
    // minimized windows are left alone, as their size is not the form's to choose.
    FForm->SetClientWidth(cw);
    FForm->SetClientHeight(chh + barHeight);
  }
  // Has to follow the resizing, which moves anchored controls; setting the saved bounds afterwards
  // overrides that. Switching off passes 0 and so restores the original places.
  if (!on || barHeight > 0) PlaceControls(barHeight);
  MDIApplySkin(on);
  UpdateControls();
  if (on) {
    PaintFrame();
  } else {
    RedrawWindow(h, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  }
}
