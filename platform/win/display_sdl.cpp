// The SDL2 display back end: each visible top-level window is a real window showing its
// surface; mouse, keyboard, text input, file drops, the clipboard text, cursors and the
// monitors (display bounds and usable bounds) come from SDL2. Runs on the main thread, and only
// the main thread calls the library. A message posted from another thread ends the main
// thread's wait for the display at once: on X the wait is on the display connection and on a
// wake-up descriptor of the back end's own, which any thread may signal (off X, where the
// library waits, the wait ends within 10 ms). The library's own wake-up from another thread is
// not used: it sends an X event to one of its windows over a second connection, which could
// reach the server after the main thread had destroyed that window (a menu closed by its click
// while a folder watch posted a change), and the server's error then ended the program.
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rtl/dynlib.h"
#include "platform/win/display_x11.h"
#include "platform/win/wnd_internal.h"

namespace {

// SDL2 is opened the first time the display is made, not linked: a program that never shows a
// window (the tests, the command-line tools) then never maps it nor the dozens of libraries it
// pulls in (X11, Wayland, sound), which were half of every process's start. The header gives
// the types and constants; every function goes through this table.
#define ORV_SDL_FUNCTIONS(X)        \
  X(ConvertPixels)                  \
  X(CreateColorCursor)              \
  X(CreateRGBSurfaceWithFormatFrom) \
  X(CreateSystemCursor)             \
  X(CreateWindow)                   \
  X(DestroyWindow)                  \
  X(EventState)                     \
  X(FreeCursor)                     \
  X(FreeSurface)                    \
  X(GetClipboardText)               \
  X(GetDisplayBounds)               \
  X(GetDisplayUsableBounds)         \
  X(GetGlobalMouseState)            \
  X(GetKeyboardFocus)               \
  X(GetMouseState)                  \
  X(GetNumVideoDisplays)            \
  X(GetWindowFlags)                 \
  X(GetWindowFromID)                \
  X(GetWindowSize)                  \
  X(GetWindowSurface)               \
  X(HasClipboardText)               \
  X(HasEvents)                      \
  X(HideWindow)                     \
  X(Init)                           \
  X(PollEvent)                      \
  X(PumpEvents)                     \
  X(Quit)                           \
  X(RaiseWindow)                    \
  X(SetClipboardText)               \
  X(SetCursor)                      \
  X(SetHint)                        \
  X(SetWindowInputFocus)            \
  X(SetWindowPosition)              \
  X(SetWindowSize)                  \
  X(SetWindowTitle)                 \
  X(ShowCursor)                     \
  X(ShowWindow)                     \
  X(StartTextInput)                 \
  X(UpdateWindowSurfaceRects)       \
  X(WaitEventTimeout)               \
  X(free)

struct TSdlApi {
  void* Lib = nullptr;
#define X(name) decltype(&::SDL_##name) name = nullptr;
  ORV_SDL_FUNCTIONS(X)
#undef X
};
TSdlApi gSdl;

// Opens the library and resolves every function once; false (and nothing kept) when the
// library or any of its functions is missing. The library stays mapped once loaded: threads
// and exit handlers it starts point into it.
bool SdlLoad() {
  static std::mutex lock;
  std::lock_guard<std::mutex> g(lock);
  if (gSdl.Lib) return true;
  void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  TSdlApi api;
  bool all = true;
#define X(name) all = ResolveLibraryFunction(lib, &api.name, "SDL_" #name) && all;
  ORV_SDL_FUNCTIONS(X)
#undef X
  if (!all) {
    dlclose(lib);
    return false;
  }
  api.Lib = lib;
  gSdl = api;
  return true;
}

UINT VkFromSdl(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return static_cast<UINT>('A' + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return static_cast<UINT>('0' + (k - SDLK_0));
  if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<UINT>(VK_F1 + (k - SDLK_F1));
  switch (k) {
    case SDLK_RETURN: case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL: case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT: case SDLK_RALT: return VK_MENU;
    case SDLK_APPLICATION: case SDLK_MENU: return VK_APPS;
  }
  return 0;
}

SDL_SystemCursor SdlCursor(uintptr_t id) {
  switch (id) {
    case IDC_IBEAM_ID: return SDL_SYSTEM_CURSOR_IBEAM;
    case IDC_WAIT_ID: return SDL_SYSTEM_CURSOR_WAIT;
    case IDC_CROSS_ID: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case IDC_SIZENWSE_ID: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case IDC_SIZENESW_ID: return SDL_SYSTEM_CURSOR_SIZENESW;
    case IDC_SIZEWE_ID: return SDL_SYSTEM_CURSOR_SIZEWE;
    case IDC_SIZENS_ID: return SDL_SYSTEM_CURSOR_SIZENS;
    case IDC_SIZEALL_ID: return SDL_SYSTEM_CURSOR_SIZEALL;
    case IDC_NO_ID: return SDL_SYSTEM_CURSOR_NO;
    case IDC_HAND_ID: return SDL_SYSTEM_CURSOR_HAND;
    case IDC_APPSTARTING_ID: return SDL_SYSTEM_CURSOR_WAITARROW;
  }
  return SDL_SYSTEM_CURSOR_ARROW;
}

// A shown window and the display surface it was last presented into: a new one (the window's
// size changed) holds nothing yet and gets the whole picture. Shared: the display surface whose
// pixels are the window's own surface (it draws straight into them), or null.
struct TSdlWindow {
  SDL_Window* Window = nullptr;
  SDL_Surface* Shown = nullptr;
  int ShownW = 0, ShownH = 0;
  SDL_Surface* Shared = nullptr;
};

class TSdlBackend : public TDisplayBackend {
  // A popup without caption that is a tool window or says it does not activate (menus, the
  // lists of combo boxes, hints).
  static bool NeverActive(HWND w) {
    if ((w->Style & WS_POPUP) == 0 || (w->Style & WS_CAPTION) == WS_CAPTION) return false;
    return (w->ExStyle & (WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE)) != 0;
  }

public:
  bool Init() {
    // Interrupt and terminate signals keep their default action and end the program, as they
    // do any other: left to the library they only queue a quit event, which windows close on
    // their own window events instead, so the program could not be stopped by a signal.
    gSdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A click that gives a window the focus is a click like any other (the window is activated
    // and gets the press). Left to the library, a press read within a few milliseconds of the
    // window's focus event is dropped: a click on a window that a busy program has just shown
    // (its focus and press events read in one batch) did nothing.
    gSdl.SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Windows show their pixels through the display's own shared-memory images. Left to itself
    // the library tries an OpenGL context for every window surface it makes, to see whether a
    // GPU would be faster: without one that loads a software OpenGL stack (over 50 MB, most of a
    // window's first showing and of every menu's) only to find it is not.
    gSdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (gSdl.Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
    // On X, an error about a window already gone is logged and survived, not the end.
    InstallDisplayXErrorHandler();
    gSdl.StartTextInput();
    FWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Each X event is passed on before the library translates it, for the keyboard map watch.
    gSdl.EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return true;
  }
  ~TSdlBackend() override {
    FKeymap.reset();  // its thread and connection go before the library's
    for (auto& [w, s] : FWindows) {
      if (s.Shared && ValidWnd(w) && Sharing(w, s)) DetachWindowPixels(w);
      Drop(s);
    }
    for (TSdlWindow& s : FSparePopups) Drop(s);
    for (auto& [id, c] : FCursors) gSdl.FreeCursor(c);
    gSdl.Quit();
    if (FWakeFd >= 0) close(FWakeFd);
  }
  const char* Name() const override { return "sdl"; }
  bool TextInputFromBackend() const override { return true; }

  void WindowShown(HWND w, bool shown) override {
    if (!shown) {
      auto it = FWindows.find(w);
      if (it == FWindows.end() || !it->second.Window) return;
      const bool focused = gSdl.GetKeyboardFocus() == it->second.Window;
      gSdl.HideWindow(it->second.Window);
      if (focused || !NeverActive(w)) FocusActive(w);
      return;
    }
    TSdlWindow& s = FWindows[w];
    if (!MakeWindow(w, s)) return;
    gSdl.ShowWindow(s.Window);
    MarkPresentable(w, nullptr);
  }
  // The display surface of the window about to be shown, when its pixels are laid out as the
  // window's surface (32 bits: blue, green, red, unused): the window draws into it and Present
  // copies nothing. The display window is made (hidden) for it.
  uint8_t* WindowPixels(HWND w, int Width, int Height, ptrdiff_t* Stride) override {
    TSdlWindow& s = FWindows[w];
    if (!MakeWindow(w, s)) return nullptr;
    int cw = 0, ch = 0;
    gSdl.GetWindowSize(s.Window, &cw, &ch);
    if (cw != Width || ch != Height) return nullptr;
    SDL_Surface* ws = gSdl.GetWindowSurface(s.Window);
    if (!Fits(ws, Width, Height)) return nullptr;
    s.Shared = ws;
    *Stride = ws->pitch;
    return static_cast<uint8_t*>(ws->pixels);
  }
  void WindowDestroyed(HWND w) override {
    auto it = FWindows.find(w);
    if (it == FWindows.end()) return;
    const bool focused = it->second.Window && gSdl.GetKeyboardFocus() == it->second.Window;
    const bool mayHaveFocus = focused || !NeverActive(w);
    it->second.Shared = nullptr;  // the window's surface goes with it
    if (NeverActive(w))
      KeepSparePopup(it->second);
    else
      Drop(it->second);
    FWindows.erase(it);
    if (mayHaveFocus) FocusActive(w);
  }
  // A display without window manager leaves the keyboard with no window when the window that had
  // it goes (a popup that was given the focus when shown); it goes back to the active window.
  // A window that can be active may have the keyboard although the library does not know it yet
  // (a dialog shown and closed before its focus event was read): the keyboard goes back then too.
  void FocusActive(HWND gone) {
    HWND a = GetActiveWindow();
    if (!a || a == gone) return;
    auto it = FWindows.find(a);
    if (it != FWindows.end() && it->second.Window && (gSdl.GetWindowFlags(it->second.Window) & SDL_WINDOW_SHOWN))
      gSdl.SetWindowInputFocus(it->second.Window);
  }
  // The window that had the keyboard is hidden or gone by now; without a window manager the
  // display would leave the keyboard with no window, so it goes to the newly active one.
  void ActivationPassed(HWND w) override {
    auto it = FWindows.find(w);
    if (it == FWindows.end() || !it->second.Window || NeverActive(w)) return;
    SDL_Window* focus = gSdl.GetKeyboardFocus();
    if (focus == it->second.Window) return;
    if (focus && (gSdl.GetWindowFlags(focus) & SDL_WINDOW_SHOWN)) return;  // another shown window has it
    if (gSdl.GetWindowFlags(it->second.Window) & SDL_WINDOW_SHOWN) gSdl.SetWindowInputFocus(it->second.Window);
  }
  // The display's windows are stacked as the window manager has them: w comes up, then the
  // windows the window manager keeps in front of it (topmost ones, open menus) go above it again.
  void WindowRaised(HWND w) override {
    std::vector<HWND> front;  // front first
    {
      std::lock_guard<std::recursive_mutex> g(WmLock());
      for (HWND t : Desktop()->Children) {
        if (t == w) break;
        if (t->Style & WS_VISIBLE) front.push_back(t);
      }
    }
    Raise(w);
    for (auto it = front.rbegin(); it != front.rend(); ++it) Raise(*it);
  }
  void Raise(HWND w) {
    auto it = FWindows.find(w);
    if (it != FWindows.end() && it->second.Window && (gSdl.GetWindowFlags(it->second.Window) & SDL_WINDOW_SHOWN))
      gSdl.RaiseWindow(it->second.Window);
  }
  void WindowMoved(HWND w) override {
    auto it = FWindows.find(w);
    if (it == FWindows.end() || !it->second.Window) return;
    TSdlWindow& s = it->second;
    gSdl.SetWindowPosition(s.Window, w->Rect.left, w->Rect.top);
    // A new size (also the same one, set again) makes the library let the window's image go at
    // the next present and make a new one: only a window that changed size gets one, and a
    // window drawing into the old image takes its pixels back first.
    const int width = std::max(1, int(w->Rect.right - w->Rect.left)), height = std::max(1, int(w->Rect.bottom - w->Rect.top));
    int cw = 0, ch = 0;
    gSdl.GetWindowSize(s.Window, &cw, &ch);
    if (cw != width || ch != height) {
      if (Sharing(w, s)) DetachWindowPixels(w);
      s.Shared = nullptr;
      gSdl.SetWindowSize(s.Window, width, height);
    }
    MarkPresentable(w, nullptr);
  }
  void WindowTextChanged(HWND w) override {
    auto it = FWindows.find(w);
    if (it != FWindows.end() && it->second.Window) gSdl.SetWindowTitle(it->second.Window, w->Text.c_str());
  }
  // Copies the part Area of the window's pixels into its display surface and shows that part
  // alone (all of it into a surface not presented into before).
  void Present(HWND w, const RECT& Area) override {
    // The display's input is read before the copy: a key read late is looked up in the
    // keyboard map of that moment (the events wait in the library's queue, already translated).
    gSdl.PumpEvents();
    auto it = FWindows.find(w);
    if (it == FWindows.end() || !it->second.Window || !w->Surface) return;
    TSdlWindow& s = it->second;
    const bool sharing = Sharing(w, s);
    // The library lets the image of a window whose size changed go (at the GetWindowSurface
    // below); a window drawing into it takes its pixels back first.
    if (sharing) {
      int cw = 0, ch = 0;
      gSdl.GetWindowSize(s.Window, &cw, &ch);
      if (cw != s.Shared->w || ch != s.Shared->h) {
        DetachWindowPixels(w);
        s.Shared = nullptr;
      }
    }
    SDL_Surface* ws = gSdl.GetWindowSurface(s.Window);
    if (s.Shared && (ws != s.Shared || !ws || ws->pixels != w->Surface->Top)) {
      // A new image although the window kept its size: the old one, which the window drew into,
      // is gone; the window is painted again into the new one (or pixels of its own).
      const bool fits = Fits(ws, w->Surface->Width, w->Surface->Height);
      if (fits) AdoptWindowPixels(w, static_cast<uint8_t*>(ws->pixels), ws->pitch, true);
      else DetachWindowPixels(w, true);
      s.Shared = fits ? ws : nullptr;
    }
    if (!ws || !ws->pixels) return;
    const TGdiSurface& sf = *w->Surface;
    RECT r = Area;
    const bool fresh = ws != s.Shown || ws->w != s.ShownW || ws->h != s.ShownH;
    if (fresh) r = RECT{0, 0, ws->w, ws->h};
    s.Shown = ws;
    s.ShownW = ws->w;
    s.ShownH = ws->h;
    const RECT both{0, 0, std::min(sf.Width, ws->w), std::min(sf.Height, ws->h)};
    if (!IntersectRect(&r, &r, &both)) return;
    const int rw = r.right - r.left, rh = r.bottom - r.top;
    if (!s.Shared && fresh && Fits(ws, sf.Width, sf.Height)) {
      // A new image (the window's size changed) gets the whole picture anyway: the window moves
      // its pixels into it and draws there from now on.
      AdoptWindowPixels(w, static_cast<uint8_t*>(ws->pixels), ws->pitch, false);
      s.Shared = ws;
    } else if (!s.Shared) {
      const uint8_t* src = sf.Row(r.top) + static_cast<ptrdiff_t>(r.left) * 4;
      uint8_t* dst = static_cast<uint8_t*>(ws->pixels) + static_cast<ptrdiff_t>(r.top) * ws->pitch +
                     static_cast<ptrdiff_t>(r.left) * ws->format->BytesPerPixel;
      if (gSdl.ConvertPixels(rw, rh, SDL_PIXELFORMAT_RGB888, src, static_cast<int>(sf.Stride), ws->format->format, dst,
                             ws->pitch) != 0)
        return;
      NoteWindowPixelsCopied(static_cast<uint64_t>(rw) * static_cast<uint64_t>(rh) * 4);
    }
    const SDL_Rect sr{r.left, r.top, rw, rh};
    gSdl.UpdateWindowSurfaceRects(s.Window, &sr, 1);
  }
  // Any thread: ends the main thread's wait on the display (the library is not called). A wake
  // given while the main thread is busy is kept and ends its next wait at once.
  void Wake() override {
    if (FWakeFd < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(FWakeFd, &one, sizeof one);
  }
  // The display's input is read into the library's queue (nothing is handed on) and looked at
  // there: keys, buttons and the wheel, not pointer moves.
  bool InputWaiting() override {
    gSdl.PumpEvents();
    return gSdl.HasEvents(SDL_KEYDOWN, SDL_KEYUP) == SDL_TRUE ||
           gSdl.HasEvents(SDL_MOUSEBUTTONDOWN, SDL_MOUSEWHEEL) == SDL_TRUE;
  }
  bool Pump(int timeoutMs) override {
    SDL_Event e;
    bool any = false;
    if (!WaitEvent(&e, timeoutMs)) return true;
    do {
      any = true;
      Handle(e);
    } while (gSdl.PollEvent(&e));
    return any;
  }
  void SetCursor(HCURSOR c) override {
    TCursorInfo info;
    if (!c || !GetCursorInfoOf(c, &info)) {
      gSdl.ShowCursor(SDL_DISABLE);
      return;
    }
    gSdl.ShowCursor(SDL_ENABLE);
    auto key = reinterpret_cast<uintptr_t>(c);
    SDL_Cursor*& sc = FCursors[key];
    if (!sc) {
      if (info.Pixels) {
        SDL_Surface* s = gSdl.CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(info.Pixels), info.Width, info.Height, 32,
                                                            info.Width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (s) {
          sc = gSdl.CreateColorCursor(s, info.HotX, info.HotY);
          gSdl.FreeSurface(s);
        }
      } else {
        sc = gSdl.CreateSystemCursor(SdlCursor(info.StandardId));
      }
    }
    if (sc) gSdl.SetCursor(sc);
  }
  bool GetText(std::string* out) override {
    if (!gSdl.HasClipboardText()) return false;
    char* t = gSdl.GetClipboardText();
    if (!t) return false;
    *out = t;
    gSdl.free(t);
    return true;
  }
  bool SetText(const std::string& text) override { return gSdl.SetClipboardText(text.c_str()) == 0; }
  bool ScreenSize(int* w, int* h) override {
    SDL_Rect r;
    if (gSdl.GetDisplayBounds(0, &r) != 0) return false;
    *w = r.w;
    *h = r.h;
    return true;
  }

  bool Monitors(std::vector<TMonitorLayout>* out) override {
    int n = gSdl.GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
      SDL_Rect b, u;
      if (gSdl.GetDisplayBounds(i, &b) != 0) continue;
      if (gSdl.GetDisplayUsableBounds(i, &u) != 0) u = b;
      out->push_back(TMonitorLayout{RECT{b.x, b.y, b.x + b.w, b.y + b.h}, RECT{u.x, u.y, u.x + u.w, u.y + u.h}});
    }
    return !out->empty();
  }

private:
  // The next event within TimeoutMs. On X the wait is on the connection itself: the library's
  // own wait names a shown window to be woken through, and every event queued during it (also
  // by this thread, while it reads the connection) sends an X event to that window over a
  // second connection; a window destroyed just after (a menu closed by a key) could be named in
  // a request the server saw only once it was gone, and the server's error ended the program.
  // A wake-up (Wake) ends the wait as well; off X the library waits, at most 10 ms at a time, as
  // nothing but its own events would end its wait.
  bool WaitEvent(SDL_Event* E, int TimeoutMs) {
    if (gSdl.PollEvent(E)) return true;
    if (TimeoutMs <= 0) return false;
    const int fd = XConnectionFd();
    if (fd < 0) return gSdl.WaitEventTimeout(E, std::min(TimeoutMs, 10));
    pollfd p[2] = {{fd, POLLIN, 0}, {FWakeFd, POLLIN, 0}};
    ::poll(p, FWakeFd >= 0 ? 2 : 1, TimeoutMs);
    if (FWakeFd >= 0 && (p[1].revents & POLLIN) != 0) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = read(FWakeFd, &count, sizeof count);
    }
    return gSdl.PollEvent(E);
  }
  // The X connection's descriptor, learnt from the first display window (-1 off X).
  int XConnectionFd() {
    if (FXFd != -2) return FXFd;
    for (auto& [w, s] : FWindows) {
      if (!s.Window) continue;
      void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
      void* get = lib ? dlsym(lib, "SDL_GetWindowWMInfo") : nullptr;
      if (lib) dlclose(lib);
      FXFd = DisplayXConnectionFd(s.Window, get);
      return FXFd;
    }
    return -1;  // no display window yet: the library waits (it has none to wake either)
  }
  // The display window of w, made hidden if it has none yet. Menus, drop-down lists and hints
  // never take the focus from the window they belong to: they become popups of the display,
  // which stay out of the keyboard's way (a kept one of those is taken first).
  bool MakeWindow(HWND w, TSdlWindow& s) {
    if (s.Window) return true;
    const int width = std::max(1, int(w->Rect.right - w->Rect.left)), height = std::max(1, int(w->Rect.bottom - w->Rect.top));
    if (NeverActive(w) && TakeSparePopup(&s, width, height)) {
      gSdl.SetWindowTitle(s.Window, w->Text.c_str());
      gSdl.SetWindowPosition(s.Window, w->Rect.left, w->Rect.top);
      return true;
    }
    Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN;
    if (NeverActive(w)) flags |= SDL_WINDOW_POPUP_MENU | SDL_WINDOW_SKIP_TASKBAR;
    s.Window = gSdl.CreateWindow(w->Text.c_str(), w->Rect.left, w->Rect.top, width, height, flags);
    if (!s.Window) return false;
    WatchKeys(s.Window);
    return true;
  }
  // A display surface the window's surface can lie in: its size, 32 bits laid out as ours.
  static bool Fits(const SDL_Surface* ws, int Width, int Height) {
    return ws && ws->pixels && ws->format && ws->format->format == SDL_PIXELFORMAT_RGB888 && ws->w == Width &&
           ws->h == Height && ws->pitch >= Width * 4 && ws->pitch % 4 == 0;
  }
  // Whether w draws into its display surface now (its surface may have been given pixels of its
  // own since, when its size changed).
  static bool Sharing(HWND w, TSdlWindow& s) {
    if (s.Shared && !(w->DisplayPixels && w->Surface && w->Surface->Top == s.Shared->pixels)) s.Shared = nullptr;
    return s.Shared != nullptr;
  }
  void Drop(TSdlWindow& s) {
    if (s.Window) gSdl.DestroyWindow(s.Window);
    s = TSdlWindow{};
  }
  // The display window of a popup that went (a menu closed, a hint gone) is hidden and kept for
  // the next popup: making a display window and its image takes several round trips to the
  // display server and fresh pages for the image, every time a menu opens. A few are kept (a
  // menu and its open sub-menus); the one of the same size is taken first, whose image is
  // reused as it is.
  static constexpr size_t kSparePopups = 4;
  void KeepSparePopup(TSdlWindow& s) {
    if (!s.Window) return;
    if (FSparePopups.size() >= kSparePopups) {
      Drop(FSparePopups.front());
      FSparePopups.erase(FSparePopups.begin());
    }
    if (gSdl.GetWindowFlags(s.Window) & SDL_WINDOW_SHOWN) gSdl.HideWindow(s.Window);
    FSparePopups.push_back(s);
    s = TSdlWindow{};
  }
  bool TakeSparePopup(TSdlWindow* Out, int Width, int Height) {
    if (FSparePopups.empty()) return false;
    auto sameSize = [&](const TSdlWindow& s) {
      int w = 0, h = 0;
      gSdl.GetWindowSize(s.Window, &w, &h);
      return w == Width && h == Height;
    };
    auto it = std::find_if(FSparePopups.begin(), FSparePopups.end(), sameSize);
    const bool resize = it == FSparePopups.end();
    if (resize) it = FSparePopups.end() - 1;
    *Out = *it;
    FSparePopups.erase(it);
    if (resize) gSdl.SetWindowSize(Out->Window, Width, Height);
    return true;
  }
  HWND FromId(Uint32 id) {
    SDL_Window* sw = gSdl.GetWindowFromID(id);
    // Events of a window already gone carry an unknown id; they belong to no window (not to one
    // whose display window was never made).
    if (!sw) return nullptr;
    for (auto& [w, s] : FWindows)
      if (s.Window == sw) return w;
    return nullptr;
  }
  POINT ToScreen(HWND w, int x, int y) {
    if (!w) return POINT{x, y};
    return POINT{w->Rect.left + x, w->Rect.top + y};
  }
  void Handle(const SDL_Event& e) {
    switch (e.type) {
      case SDL_MOUSEMOTION: {
        POINT p = ToScreen(FromId(e.motion.windowID), e.motion.x, e.motion.y);
        InjectMouseMove(p.x, p.y);
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        HWND made = FromId(e.button.windowID);
        // The display names the window a press was made on. Read only now, it may find that
        // window disabled since: a modal window opened over it by input read before it (the
        // first of two double clicks opened the viewer). The press is dropped, as a disabled
        // window takes none; the window now lying under the pointer was not there to be
        // clicked. Input held by a capture goes on as before.
        if (made && !IsWindowEnabled(made) && !GetCapture()) break;
        POINT p = ToScreen(made, e.button.x, e.button.y);
        int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
        InjectMouseButton(p.x, p.y, b, e.type == SDL_MOUSEBUTTONDOWN);
        break;
      }
      case SDL_MOUSEWHEEL: {
        int x = 0, y = 0;
        gSdl.GetMouseState(&x, &y);
        POINT p = ToScreen(FromId(e.wheel.windowID), x, y);
        InjectMouseWheel(p.x, p.y, e.wheel.y * WHEEL_DELTA);
        break;
      }
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        if (UINT vk = VkFromSdl(e.key.keysym.sym)) InjectKey(vk, e.type == SDL_KEYDOWN);
        break;
      case SDL_SYSWMEVENT: {
        // The text of a spare key's press is the watch's, looked up when it was pressed; the
        // library's, looked up now, is dropped.
        std::string text;
        FWatchedText = FKeymap && FKeymap->TextOf(e.syswm.msg, &text);
        if (FWatchedText) TypeText(text);
        break;
      }
      case SDL_TEXTINPUT:
        if (!FWatchedText) TypeText(e.text.text);
        break;
      case SDL_DROPFILE: {
        int x = 0, y = 0;
        gSdl.GetGlobalMouseState(&x, &y);
        InjectDropFiles(x, y, {e.drop.file});
        gSdl.free(e.drop.file);
        break;
      }
      case SDL_WINDOWEVENT: {
        HWND w = FromId(e.window.windowID);
        if (!w) break;
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) PostMessage(w, WM_SYSCOMMAND, SC_CLOSE, 0);
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED) MarkPresentable(w, nullptr);
        // A window hidden or disabled meanwhile (under a modal or progress window) is not made
        // active; the keyboard goes back to the window that is.
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && GetActiveWindow() != w && !NeverActive(w) &&
            !InjectActivate(w))
          FocusActive(w);
        break;
      }
      case SDL_QUIT: break;
    }
  }
  void TypeText(const std::string& Text) {
    // Ctrl or Alt with a printable key types nothing, as the key-down translation has it
    // (Alt+key becomes the system character there); Ctrl+Alt, the AltGr combination, types.
    if (((GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0) != ((GetAsyncKeyState(VK_MENU) & 0x8000) != 0)) return;
    if (!Text.empty()) InjectText(Text);
  }
  // The keyboard map watch starts with the first display window, on its connection.
  void WatchKeys(SDL_Window* Window) {
    if (FKeymap) {
      FKeymap->Watch(Window);
      return;
    }
    if (FKeymapTried) return;
    FKeymapTried = true;
    void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    void* get = lib ? dlsym(lib, "SDL_GetWindowWMInfo") : nullptr;
    if (lib) dlclose(lib);
    FKeymap = StartDisplayKeymapWatch(Window, get);
  }
  std::map<HWND, TSdlWindow> FWindows;
  std::vector<TSdlWindow> FSparePopups;  // hidden display windows of popups that went, oldest first
  std::map<uintptr_t, SDL_Cursor*> FCursors;
  int FXFd = -2;  // not looked up yet
  int FWakeFd = -1;  // the wake-up descriptor (an event counter)
  std::unique_ptr<TDisplayKeymapWatch> FKeymap;
  bool FKeymapTried = false;
  bool FWatchedText = false;  // the last X event was a spare key's press whose text the watch had
};

}  // namespace

std::unique_ptr<TDisplayBackend> CreateSdlBackend() {
  if (!SdlLoad()) return nullptr;
  auto b = std::make_unique<TSdlBackend>();
  if (!b->Init()) return nullptr;
  return b;
}
