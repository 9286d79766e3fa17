// The window object of skinned dialogs and other windows that are not forms (swskinwnd.h).
#include <algorithm>
#include <cctype>
#include <memory>

#include "platform/win/gdi_user.h"
#include "platform/win/wingdi.h"
#include "skins/swskinengine.h"
#include "skins/swskinwnd.h"

// Skins a plain window by replacing its window procedure and hanging the object on the window as a
// property. Messages enter through SubclassProc and go to WndProc, with the dialog's own handling
// in BeforeMessage and AfterMessage, while CallDefaultProc leads back to the procedure the window
// had before. ApplySkinState switches style, menu and size between the skinned and the earlier
// state. It works from the values SaveMetrics read, so those must be taken while the window is
// still unskinned.
ORV_CLASS_IMPL(TswSkinWindowWnd, TswSkinWindow)

namespace {

// Window properties that lead a subclassed dialog (and its inner dialog) to the window object.
constexpr const char* kSwDialogProp = "OrvSwSkinWindow";
constexpr const char* kSwInnerDialogProp = "OrvSwSkinInnerDialog";

// Upper-cases the class name because window class names are case-insensitive, so InspectChildren
// can compare with ==. The buffer holds 100 characters and the terminator; a longer name arrives
// cut off.
std::string SwDialogUpperClass(HWND Wnd) {
  char cls[101] = {};
  GetClassNameA(Wnd, cls, sizeof cls);
  std::string s = cls;
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Makes the system recalculate the frame without moving, resizing, restacking or activating the
// window.
constexpr UINT kSwDialogFrameFlags =
    SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;

}  // namespace

TswSkinWindowWnd::TswSkinWindowWnd(HWND Wnd, TswSkinEngine* Engine, bool Dialog)
    : TswSkinWindow(nullptr, Engine, Dialog), FWnd(Wnd) {
  Attach();
  SkinControls();
  SetSkinActive(FSkinOn);
}

// FDestroying goes first so that ApplySkinState leaves the child controls alone. The object leaves
// the engine's list before the skin goes off, so FindWindow cannot return a half-destroyed object,
// and the procedure is handed back last.
TswSkinWindowWnd::~TswSkinWindowWnd() {
  FDestroying = true;
  FEngine->RemoveWindow(this);
  SetSkinActive(false);
  ReleaseWndControls();
  Detach();
}

// The returned pointer stays owned by FWndSkinners and dies in ReleaseWndControls; a child that
// has no skinner gives null.
TswSkinControlWnd* TswSkinWindowWnd::WndSkinnerOf(HWND Child) const {
  for (const auto& s : FWndSkinners)
    if (s->GetHandle() == Child) return s.get();
  return nullptr;
}

LRESULT TswSkinWindowWnd::SubclassProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  auto* self = static_cast<TswSkinWindowWnd*>(GetProp(Wnd, kSwDialogProp));
  if (!self) return DefWindowProc(Wnd, Msg, W, L);
  if (Msg == WM_DESTROY) {
    // The window object goes with the dialog in every state of the skin (also while it is off
    // or not yet applied), so nothing is left routed to a window that no longer exists. The
    // dialog's own procedure still hears of its destruction.
    const WNDPROC old = self->FOldProc;
    // The engine and the old procedure are copied to locals because both branches below delete
    // self. The plain delete covers an object that is not in the engine's list, as while its
    // constructor runs, since SkinHandle adds it only afterwards.
    TswSkinEngine* engine = self->FEngine;
    if (engine->FindWindow(Wnd) == self)
      engine->UnskinHandle(Wnd);
    else
      delete self;
    // The activation hook compares against this handle, so a dialog that is activated once more
    // while it goes down is not skinned again.
    TswSkinEngine::SetLastDestroyedDialog(Wnd);
    return old ? CallWindowProc(old, Wnd, Msg, W, L) : DefWindowProc(Wnd, Msg, W, L);
  }
  TMessage M{Msg, W, L, 0};
  self->WndProc(M);
  return M.Result;
}

LRESULT TswSkinWindowWnd::InnerDialogProc(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  auto* owner = static_cast<TswSkinWindowWnd*>(GetProp(Wnd, kSwInnerDialogProp));
  if (!owner) return DefWindowProc(Wnd, Msg, W, L);
  // Read before the switch, since WM_DESTROY clears FInnerOldProc and the call at the end still
  // needs the procedure.
  const WNDPROC old = owner->FInnerOldProc;
  switch (Msg) {
    case WM_CTLCOLORDLG:
      // The brush stays the engine's property; the system does not delete a brush returned from a
      // colour message.
      return reinterpret_cast<LRESULT>(owner->FEngine->FormBrush());
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
      SetBkMode(reinterpret_cast<HDC>(W), TRANSPARENT);
      return reinterpret_cast<LRESULT>(owner->FEngine->FormBrush());
    case WM_DESTROY:
      // The inner dialog goes first: it gets its own procedure back.
      SetWindowLongPtr(Wnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(old));
      RemoveProp(Wnd, kSwInnerDialogProp);
      owner->FInner = nullptr;
      owner->FInnerOldProc = nullptr;
      break;
    default:
      break;
  }
  return CallWindowProc(old, Wnd, Msg, W, L);
}

void TswSkinWindowWnd::Attach() {
  FErased = FResizedOnce = FExplorer = FHasAnimation = FFolderBrowser = false;
  // The property must be in place before the procedure is replaced, because SubclassProc finds the
  // object through nothing else.
  SetProp(FWnd, kSwDialogProp, reinterpret_cast<HANDLE>(this));
  FOldProc = reinterpret_cast<WNDPROC>(GetWindowLongPtr(FWnd, GWL_WNDPROC));
  SetWindowLongPtr(FWnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&TswSkinWindowWnd::SubclassProc));
}

void TswSkinWindowWnd::Detach() {
  if (FInner && IsWindow(FInner)) {
    SetWindowLongPtr(FInner, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(FInnerOldProc));
    RemoveProp(FInner, kSwInnerDialogProp);
    SetWindowPos(FInner, nullptr, 0, 0, 0, 0, kSwDialogFrameFlags);
  }
  FInner = nullptr;
  if (!IsWindow(FWnd)) return;
  // The old procedure goes back only while ours is still the current one. If something else has
  // subclassed the window since, writing FOldProc here would cut that procedure out of the chain.
  if (reinterpret_cast<WNDPROC>(GetWindowLongPtr(FWnd, GWL_WNDPROC)) ==
      &TswSkinWindowWnd::SubclassProc)
    SetWindowLongPtr(FWnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(FOldProc));
  RemoveProp(FWnd, kSwDialogProp);
  SetWindowPos(FWnd, nullptr, 0, 0, 0, 0, kSwDialogFrameFlags);
}

void TswSkinWindowWnd::CallDefaultProc(TMessage& M) {
  M.Result = FOldProc ? CallWindowProc(FOldProc, FWnd, M.Msg, M.WParam, M.LParam)
                      : DefWindowProc(FWnd, M.Msg, M.WParam, M.LParam);
}

// FTopFrame is the distance from the window's top edge to its client area, with the caption and a
// menu bar included: a window top at 100 and a client origin at 131 give 31.
void TswSkinWindowWnd::SaveMetrics() {
  FStyleBefore = GetWindowLongPtr(FWnd, GWL_STYLE);
  RECT wr{}, cr{};
  GetWindowRect(FWnd, &wr);
  GetClientRect(FWnd, &cr);
  POINT o{0, 0};
  ClientToScreen(FWnd, &o);
  FSavedClientWidth = cr.right;
  FSavedClientHeight = cr.bottom;
  FTopFrame = o.y - wr.top;
  FBottomFrame = 4;
  FSideFrame = 4;
}

void TswSkinWindowWnd::SkinControls() {
  for (HWND c = GetTopWindow(FWnd); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (!(GetWindowLongPtr(c, GWL_STYLE) & WS_CHILD)) continue;
    // A child that answers 1 already has a skin, and a second subclassing on top of it is avoided.
    if (SendMessage(c, SWM_ISSKINNED, 0, 0) == 1) continue;
    if (std::unique_ptr<TswSkinControlWnd> s = FindWndSkinner(c, this))
      FWndSkinners.push_back(std::move(s));
  }
}

void TswSkinWindowWnd::ReleaseWndControls() {
  while (!FWndSkinners.empty()) {
    // Taken out of the list before it is released, so WndSkinnerOf no longer finds it if messages
    // arrive meanwhile.
    std::unique_ptr<TswSkinControlWnd> s = std::move(FWndSkinners.back());
    FWndSkinners.pop_back();
    s->Release();
    s.reset();  // gives the child its procedure back
  }
}

// FApplied makes repeated calls harmless: the frame is changed only when FSkinOn differs from what
// is already applied.
void TswSkinWindowWnd::ApplySkinState() {
  if (!FDestroying)
    for (const auto& s : FWndSkinners) {
      s->Update();
      InvalidateRect(s->GetHandle(), nullptr, TRUE);
    }
  if (!IsWindow(FWnd)) return;
  RECT wr{};
  GetWindowRect(FWnd, &wr);
  const int w = wr.right - wr.left, h = wr.bottom - wr.top;
  // Visibility comes from the current style and not from FStyleBefore, so a show or hide that
  // happened since SaveMetrics is not undone.
  const LONG_PTR visible = GetWindowLongPtr(FWnd, GWL_STYLE) & WS_VISIBLE;
  if (FSkinOn && !FApplied) {
    SetWindowLongPtr(FWnd, GWL_STYLE, ((FStyleBefore & ~static_cast<LONG_PTR>(WS_SYSMENU | WS_VISIBLE)) | visible));
    FSavedMenu = GetMenu(FWnd);
    if (FSavedMenu) SetMenu(FWnd, nullptr);
    // The skinned frame goes around the client area the dialog had.
    const TswSkinMetrics& m = FEngine->Metrics();
    const int top = FTopFrame > 0 ? std::max(CaptionHeight(), FTopFrame) : CaptionHeight();
    // Each side border counts at least 4 pixels: a client width of 300 with borders of 3 and 6
    // gives 300 + 4 + 6 = 310.
    const int nw = FSavedClientWidth + std::max(m.LeftBorder, 4) + std::max(m.RightBorder, 4);
    const int nh = FSavedClientHeight + top + std::max(m.BottomBorder, 4);
    // Only the difference is remembered, so a resize made while skinned survives the skin's
    // removal. From 306 to 310 stores 4; if the user then widens the window to 400, it goes back
    // to 396.
    FAddedWidth = nw - w;
    FAddedHeight = nh - h;
    // Set before SetWindowPos, which sends its messages at once; a nested call must find the skin
    // applied already.
    FApplied = true;
    SetWindowPos(FWnd, nullptr, wr.left, wr.top, nw, nh,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  } else if (!FSkinOn && FApplied) {
    // The style before skinning comes back (whether or not the dialog was erased yet), with the
    // dialog's current visibility.
    FApplied = false;
    SetWindowLongPtr(FWnd, GWL_STYLE, (FStyleBefore & ~static_cast<LONG_PTR>(WS_VISIBLE)) | visible);
    // The menu may have been destroyed while it was off the window, hence the IsMenu test.
    if (FSavedMenu && IsMenu(FSavedMenu)) SetMenu(FWnd, FSavedMenu);
    FSavedMenu = nullptr;
    SetWindowRgn(FWnd, nullptr, TRUE);
    SetWindowPos(FWnd, nullptr, wr.left, wr.top, std::max(w - FAddedWidth, 1),
                 std::max(h - FAddedHeight, 1), SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    FAddedWidth = FAddedHeight = 0;
  }
}

bool TswSkinWindowWnd::BeforeMessage(TMessage& M) {
  switch (M.Msg) {
    case WM_ERASEBKGND: {
      if (!FErased) {
        FErased = true;
        FStyleAtErase = GetWindowLongPtr(FWnd, GWL_STYLE);
      }
      // The dialog's background in the skin's form colour.
      RECT r{};
      GetClientRect(FWnd, &r);
      FillRect(reinterpret_cast<HDC>(M.WParam), &r, FEngine->FormBrush());
      M.Result = 1;
      return false;
    }
    case WM_SYSCOMMAND:
      // The system uses the low four bits of the command itself, so they are masked off. The close
      // becomes a posted Cancel command, which runs the dialog's own cancel handling after this
      // message has finished.
      if ((M.WParam & 0xFFF0) == SC_CLOSE) {
        PostMessage(FWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
        M.Result = 0;
        return false;
      }
      return true;
    case WM_SHOWWINDOW:
      InspectChildren();
      return true;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
      SetBkMode(reinterpret_cast<HDC>(M.WParam), TRANSPARENT);
      M.Result = reinterpret_cast<LRESULT>(FEngine->FormBrush());
      return false;
    case WM_SIZE:
      if (FFolderBrowser) {
        SetRegion();
        return false;
      }
      return true;
    default:
      return true;
  }
}

void TswSkinWindowWnd::AfterMessage(TMessage& M) {
  if (M.Msg != WM_SIZE) return;
  RECT cr{};
  GetClientRect(FWnd, &cr);
  // Wider means more than one and a half times: from 300 x 200 to 460 x 150 qualifies, as 150 <
  // 200 and 920 > 900. FResizedOnce is set before the resize because SetWindowPos brings another
  // WM_SIZE back here.
  if (!IsZoomed(FWnd) && cr.bottom < FSavedClientHeight && cr.right * 2 > FSavedClientWidth * 3 &&
      !FResizedOnce) {
    // A dialog that laid itself out wider and lower than it was gets its height once.
    FResizedOnce = true;
    RECT wr{};
    GetWindowRect(FWnd, &wr);
    const TswSkinMetrics& m = FEngine->Metrics();
    const int h = wr.bottom - wr.top + CaptionHeight() + m.BottomBorder - FTopFrame;
    SetWindowPos(FWnd, nullptr, 0, 0, wr.right - wr.left, std::max(h, 1),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SetRegion();
}

// Recognises shell dialogs by the classes of their direct children, walked in Z order. The walk
// ends at the first inner dialog, so siblings behind it are not looked at, and scroll bars are
// hidden only if they come after the folder tree.
void TswSkinWindowWnd::InspectChildren() {
  bool defView = false, toolBar = false, listBox = false;
  for (HWND c = GetWindow(FWnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    const std::string cls = SwDialogUpperClass(c);
    if (cls == "SHELLDLL_DEFVIEW") defView = true;
    if (cls == "TOOLBARWINDOW32") toolBar = true;
    if (cls == "LISTBOX") listBox = true;
    if (cls == "SHBROWSEFORFOLDER SHELLNAMESPACE CONTROL") FFolderBrowser = true;
    if (FFolderBrowser && cls == "SCROLLBAR") ShowWindow(c, SW_HIDE);
    if (cls == "#32770") {
      // WM_SHOWWINDOW can arrive repeatedly. Without this test a second pass would store
      // InnerDialogProc as its own old procedure, and it would then call itself without end.
      if (!FInner) {
        FInner = c;
        SetProp(c, kSwInnerDialogProp, reinterpret_cast<HANDLE>(this));
        FInnerOldProc = reinterpret_cast<WNDPROC>(GetWindowLongPtr(c, GWL_WNDPROC));
        SetWindowLongPtr(c, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&TswSkinWindowWnd::InnerDialogProc));
      }
      break;
    }
  }
  FExplorer = defView && toolBar && listBox;
}
