// The SDL display leaves the ending signals to the program: a terminate or interrupt signal ends
// a program that shows windows, as it ends any other. A click that gives a window the focus
// reaches the window. Alt with a letter types nothing. Posts from other threads never reach
// the library.
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "platform/win/display_x11.h"
#include "platform/win/gdi_surface.h"
#include "platform/win/winuser.h"
#include "platform/win/wnd_internal.h"

namespace {

// Ends a case run in a child process by the child's exit code: 0 when it did all it should, 3
// skips the case (no SDL display driver without a server), any other code fails it, with Codes
// saying what each means.
void ExpectChildPassed(pid_t Pid, const char* Codes) {
  int status = 0;
  ASSERT_EQ(waitpid(Pid, &status, 0), Pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no SDL display driver without a server";
  EXPECT_EQ(WEXITSTATUS(status), 0) << Codes;
}

// A function of the display library the back end loaded, or null.
template <typename F>
F LoadedSdl(const char* Name) {
  void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
  return lib ? reinterpret_cast<F>(dlsym(lib, Name)) : nullptr;
}

// A shown popup window of a class of its own.
HWND ShowPopup(const char* ClassName) {
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = ClassName;
  RegisterClass(&wc);
  return CreateWindowEx(0, ClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
}

class SdlDisplaySignals : public ::testing::TestWithParam<int> {};

TEST_P(SdlDisplaySignals, EndTheProgram) {
  const int sig = GetParam();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The library's display-less driver: the display is made as on a screen, with no server.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    auto display = CreateSdlBackend();
    if (!display) _exit(3);
    raise(sig);
    _exit(0);  // still here: the signal was taken and the program went on
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "no SDL display driver without a server";
  ASSERT_TRUE(WIFSIGNALED(status)) << "the program went on after signal " << sig;
  EXPECT_EQ(WTERMSIG(status), sig);
}

INSTANTIATE_TEST_SUITE_P(Ending, SdlDisplaySignals, ::testing::Values(SIGTERM, SIGINT));

// The library drops a press read just after the window's focus event unless told otherwise; a
// program busy when its window appears reads both at once, and the first click did nothing.
TEST(SdlDisplayClicks, AClickThatFocusesAWindowIsDelivered) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    unsetenv("SDL_MOUSE_FOCUS_CLICKTHROUGH");
    auto display = CreateSdlBackend();
    if (!display) _exit(3);
    auto getHint = LoadedSdl<const char* (*)(const char*)>("SDL_GetHint");
    if (!getHint) _exit(4);
    const char* v = getHint("SDL_MOUSE_FOCUS_CLICKTHROUGH");
    _exit(v && v[0] == '1' ? 0 : 5);
  }
  ExpectChildPassed(pid, "4: the library is not loaded; 5: presses that focus a window are dropped");
}

// The display's text of a key pressed with Alt is not typed: Alt+letter is the system character
// that menus and accelerators take (the key-down translation makes it). Ctrl+Alt, the AltGr
// combination, still types.
TEST(SdlDisplayText, TextTypedWithAltAloneIsNotTyped) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    auto display = CreateSdlBackend();
    if (!display) _exit(3);
    auto push = LoadedSdl<int (*)(SDL_Event*)>("SDL_PushEvent");
    if (!push) _exit(4);
    TDisplayBackend* sdl = display.get();
    auto old = ReplaceDisplayBackend(std::move(display));
    HWND w = ShowPopup("OrvSdlText");
    SetFocus(w);
    auto key = [&](SDL_Keycode k, bool down) {
      SDL_Event e{};
      e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
      e.key.keysym.sym = k;
      push(&e);
    };
    auto text = [&](const char* t) {
      SDL_Event e{};
      e.type = SDL_TEXTINPUT;
      snprintf(e.text.text, sizeof e.text.text, "%s", t);
      push(&e);
    };
    key(SDLK_LALT, true);
    text("f");  // Alt+F
    key(SDLK_LCTRL, true);
    text("e");  // Ctrl+Alt+E
    key(SDLK_LCTRL, false);
    key(SDLK_LALT, false);
    text("g");
    sdl->Pump(0);
    std::string typed;
    MSG m;
    while (PeekMessage(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE))
      if (m.message == WM_CHAR) typed += static_cast<char>(m.wParam);
    _exit(typed == "eg" ? 0 : 5);
  }
  ExpectChildPassed(pid, "4: the library is not loaded; 5: the wrong characters were typed");
}

// Only the main thread calls the display library. A post from another thread used to wake the
// main thread's wait through the library, which sends an X event to one of its windows over a
// second connection; when the main thread had destroyed that window meanwhile (a menu closed by
// its click while a folder watch posted a change), the server's error ended the program. The
// post is now seen when the main thread's wait ends (within 10 ms), and the library gets no event.
TEST(SdlDisplayWake, PostsFromOtherThreadsLeaveTheLibraryAlone) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    auto display = CreateSdlBackend();
    if (!display) _exit(3);
    auto peep = LoadedSdl<int (*)(SDL_Event*, int, SDL_eventaction, Uint32, Uint32)>("SDL_PeepEvents");
    if (!peep) _exit(4);
    auto old = ReplaceDisplayBackend(std::move(display));
    HWND w = ShowPopup("OrvSdlWake");
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    std::thread([w] { PostMessage(w, WM_APP + 7, 7, 0); }).join();
    SDL_Event e;
    if (peep(&e, 1, SDL_PEEKEVENT, SDL_USEREVENT, SDL_LASTEVENT) != 0) _exit(5);
    // The main thread still gets the message from its own wait.
    if (!GetMessage(&m, nullptr, WM_APP + 7, WM_APP + 7) || m.wParam != 7) _exit(6);
    _exit(0);
  }
  ExpectChildPassed(pid, "4: the library is not loaded; 5: another thread called the library; 6: the post was lost");
}

// X errors about a window already gone: the handler survives them (and only them).
TEST(SdlDisplayXErrors, OnlyErrorsAboutGoneWindowsAreSurvived) {
  struct TCase {
    int Error, Request;
    bool Survived;
  } cases[] = {
      {3, 25, true},    // BadWindow, X_SendEvent
      {3, 8, true},     // BadWindow, X_MapWindow
      {9, 62, true},    // BadDrawable, X_CopyArea
      {8, 42, true},    // BadMatch, X_SetInputFocus: the window was unmapped meanwhile
      {8, 12, false},   // BadMatch, X_ConfigureWindow
      {11, 53, false},  // BadAlloc, X_CreatePixmap
  };
  for (const TCase& c : cases) EXPECT_EQ(IsGoneWindowXError(c.Error, c.Request), c.Survived) << c.Error << "/" << c.Request;
}

// A private X server for one case: Xvfb chooses a free display number and says it when ready.
class TPrivateXServer {
public:
  TPrivateXServer() {
    int ready[2];
    if (pipe(ready) != 0) return;
    FPid = fork();
    if (FPid == 0) {
      close(ready[0]);
      const std::string fd = std::to_string(ready[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    char buffer[32] = {};
    size_t got = 0;
    while (got < sizeof buffer - 1) {
      const ssize_t n = read(ready[0], buffer + got, 1);
      if (n <= 0 || buffer[got] == '\n') break;
      ++got;
    }
    close(ready[0]);
    if (got > 0) FDisplay = ":" + std::string(buffer, got);
  }
  ~TPrivateXServer() {
    if (FPid <= 0) return;
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
  }
  const std::string& Display() const { return FDisplay; }  // empty: no server

private:
  pid_t FPid = -1;
  std::string FDisplay;
};

// Runs Body in a child process whose SDL display is on a private X server, and ends the case by
// the child's exit code (Body's result; see ExpectChildPassed, with Codes saying what each
// means). Skipped without Xvfb.
void OnPrivateX(const std::function<int(TDisplayBackend*)>& Body, const char* Codes) {
  TPrivateXServer server;
  if (server.Display().empty()) GTEST_SKIP() << "no Xvfb";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("DISPLAY", server.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    auto display = CreateSdlBackend();
    if (!display) _exit(3);
    TDisplayBackend* sdl = display.get();
    auto old = ReplaceDisplayBackend(std::move(display));
    _exit(Body(sdl));
  }
  ExpectChildPassed(pid, Codes);
}

// A request about a window already destroyed gets BadWindow from the server; Xlib's default
// would end the program. On X the display survives it, and a run of popups shown and destroyed
// while the display's events are waited for sends nothing to a window that is gone.
TEST(SdlDisplayXErrors, AnErrorAboutAGoneWindowDoesNotEndTheProgram) {
  OnPrivateX(
      [](TDisplayBackend* sdl) {
        // Popups shown and destroyed while the display is pumped, as menus and hints come and go.
        auto warp = LoadedSdl<void (*)(int, int)>("SDL_WarpMouseGlobal");
        if (!warp) return 4;
        for (int i = 0; i < 25; ++i) {
          HWND w = ShowPopup("OrvSdlXStress");
          warp(10 + i % 40, 10 + i % 30);
          sdl->Pump(2);
          DestroyWindow(w);
          warp(40 - i % 40, 30 - i % 30);
          sdl->Pump(1);
        }
        if (SurvivedDisplayXErrors() != 0) return 5;
        // A window of its own connection, destroyed, then named in a sent event.
        void* x = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        if (!x) return 4;
        auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(x, "XOpenDisplay"));
        auto root = reinterpret_cast<unsigned long (*)(void*)>(dlsym(x, "XDefaultRootWindow"));
        auto create = reinterpret_cast<unsigned long (*)(void*, unsigned long, int, int, unsigned, unsigned,
                                                         unsigned, unsigned long, unsigned long)>(
            dlsym(x, "XCreateSimpleWindow"));
        auto destroy = reinterpret_cast<int (*)(void*, unsigned long)>(dlsym(x, "XDestroyWindow"));
        auto send = reinterpret_cast<int (*)(void*, unsigned long, int, long, void*)>(dlsym(x, "XSendEvent"));
        auto sync = reinterpret_cast<int (*)(void*, int)>(dlsym(x, "XSync"));
        if (!open || !root || !create || !destroy || !send || !sync) return 4;
        void* d = open(nullptr);
        if (!d) return 4;
        const unsigned long gone = create(d, root(d), 0, 0, 10, 10, 0, 0, 0);
        destroy(d, gone);
        long event[24] = {};
        event[0] = 33;  // ClientMessage
        event[4] = static_cast<long>(gone);
        event[6] = 32;  // format
        send(d, gone, 0, 0, event);
        sync(d, 0);
        return SurvivedDisplayXErrors() == 1 ? 0 : 6;
      },
      "1: the X error ended the program; 4: no libX11; 5: a window already gone was named; 6: the error was not "
      "seen");
}

// Without a window manager the display library gives each window it shows the keyboard; a dialog
// shown and closed before the library read its focus event took the keyboard with it, and the
// keys went nowhere until a click. The keyboard goes back to the active window.
TEST(SdlDisplayXErrors, TheKeyboardGoesBackToTheActiveWindowWhenADialogCloses) {
  OnPrivateX(
      [](TDisplayBackend* sdl) {
        auto focus = LoadedSdl<SDL_Window* (*)()>("SDL_GetKeyboardFocus");
        if (!focus) return 4;
        auto settle = [&] {
          for (int i = 0; i < 30; ++i) sdl->Pump(10);
        };
        ShowPopup("OrvSdlFocusMain");
        settle();
        SDL_Window* main = focus();
        if (!main) return 5;
        for (int i = 0; i < 3; ++i) {
          HWND dialog = ShowPopup("OrvSdlFocusDialog");
          DestroyWindow(dialog);  // before its focus event is read
          settle();
          if (focus() != main) return 6;
        }
        return 0;
      },
      "4: the library is not loaded; 5: the first window never had the keyboard; 6: the keyboard did not come "
      "back");
}

// A window's pixels reach the display only where they may have been drawn since the last time:
// the part a DC could draw on is shown; a change made beside the DCs is not handed to the display
// (a whole present would show it). Window surfaces are the display's own images, never an OpenGL texture (without a GPU the
// library loaded a software OpenGL stack to try one for every window).
TEST(SdlDisplayPresent, OnlyWhatWasDrawnIsShownThroughTheDisplaysOwnImages) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
    auto display = CreateSdlBackend();
    if (!display) _exit(3);
    auto getHint = LoadedSdl<const char* (*)(const char*)>("SDL_GetHint");
    auto fromId = LoadedSdl<SDL_Window* (*)(Uint32)>("SDL_GetWindowFromID");
    auto windowSurface = LoadedSdl<SDL_Surface* (*)(SDL_Window*)>("SDL_GetWindowSurface");
    auto getRgb = LoadedSdl<void (*)(Uint32, const SDL_PixelFormat*, Uint8*, Uint8*, Uint8*)>("SDL_GetRGB");
    if (!getHint || !fromId || !windowSurface || !getRgb) _exit(4);
    const char* accel = getHint(SDL_HINT_FRAMEBUFFER_ACCELERATION);
    if (!accel || std::string(accel) != "0") _exit(5);
    auto old = ReplaceDisplayBackend(std::move(display));
    HWND w = ShowPopup("OrvSdlPresent");
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    PresentDirtyWindows();
    SDL_Window* sw = nullptr;
    for (Uint32 id = 1; id < 64 && !sw; ++id) sw = fromId(id);
    SDL_Surface* shown = sw ? windowSurface(sw) : nullptr;
    if (!shown || shown->format->BytesPerPixel != 4) _exit(6);
    auto colour = [&](int x, int y) {
      const Uint32 v = *reinterpret_cast<const Uint32*>(static_cast<const uint8_t*>(shown->pixels) + y * shown->pitch + x * 4);
      Uint8 r = 0, g = 0, b = 0;
      getRgb(v, shown->format, &r, &g, &b);
      return RGB(r, g, b);
    };
    if (colour(5, 5) != RGB(255, 255, 255) || colour(40, 40) != RGB(255, 255, 255)) _exit(7);
    // A DC limited to a part of the window paints all of it red: only the part is drawn.
    HRGN part = CreateRectRgn(10, 10, 20, 20);
    HDC dc = GetDCEx(w, part, DCX_INTERSECTRGN);
    const RECT all{0, 0, 50, 50};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, red);
    DeleteObject(red);
    ReleaseDC(w, dc);
    DeleteObject(part);
    TGdiSurface* pixels = GetWindowSurface(w);
    *reinterpret_cast<uint32_t*>(pixels->Row(40) + 40 * 4) = 0x0000FF;  // blue, beside every DC
    const uint64_t presented = WindowPixelsPresented();
    PresentDirtyWindows();
    if (colour(15, 15) != RGB(255, 0, 0)) _exit(8);
    // The window draws into the display's image itself, so the blue pixel is in it; only the
    // DC's part (10 x 10) is handed to the display to be shown.
    if (WindowPixelsPresented() - presented != 100 || colour(5, 5) != RGB(255, 255, 255) ||
        colour(25, 25) != RGB(255, 255, 255))
      _exit(9);
    DestroyWindow(w);
    _exit(0);
  }
  ExpectChildPassed(pid,
                    "4: the library is not loaded; 5: window surfaces may be OpenGL textures; 6: no display surface; "
                    "7: the window was not shown; 8: the part drawn was not shown; 9: more than the part drawn was shown");
}

}  // namespace

// A shown popup of the kind menus are (a captionless tool window that never takes the focus).
HWND ShowMenuLikePopup(const char* ClassName, int X, int Y, int Width, int Height, COLORREF Colour) {
  WNDCLASS wc{};
  wc.lpfnWndProc = DefWindowProc;
  wc.lpszClassName = ClassName;
  RegisterClass(&wc);
  HWND w = CreateWindowEx(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, ClassName, "", WS_POPUP, X, Y, Width, Height, nullptr,
                          nullptr, nullptr, nullptr);
  ShowWindow(w, SW_SHOWNA);
  HDC dc = GetDC(w);
  const RECT all{0, 0, Width, Height};
  HBRUSH b = CreateSolidBrush(Colour);
  FillRect(dc, &all, b);
  DeleteObject(b);
  SetPixel(dc, 1, 2, RGB(1, 2, 3));
  ReleaseDC(w, dc);
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  PresentDirtyWindows();
  return w;
}

// The display window showing HWND's popup (the only one shown), or null.
SDL_Window* ShownDisplayWindow() {
  auto fromId = LoadedSdl<SDL_Window* (*)(Uint32)>("SDL_GetWindowFromID");
  auto flags = LoadedSdl<Uint32 (*)(SDL_Window*)>("SDL_GetWindowFlags");
  SDL_Window* shown = nullptr;
  for (Uint32 id = 1; id < 256; ++id)
    if (SDL_Window* sw = fromId(id); sw && (flags(sw) & SDL_WINDOW_SHOWN) != 0) shown = sw;
  return shown;
}

// Whether the display window shows exactly the window's pixels, at the window's place.
bool ShowsWindow(SDL_Window* Shown, HWND W) {
  auto windowSurface = LoadedSdl<SDL_Surface* (*)(SDL_Window*)>("SDL_GetWindowSurface");
  auto getRgb = LoadedSdl<void (*)(Uint32, const SDL_PixelFormat*, Uint8*, Uint8*, Uint8*)>("SDL_GetRGB");
  auto position = LoadedSdl<void (*)(SDL_Window*, int*, int*)>("SDL_GetWindowPosition");
  SDL_Surface* s = Shown ? windowSurface(Shown) : nullptr;
  TGdiSurface* pixels = GetWindowSurface(W);
  if (!s || !pixels || s->w != pixels->Width || s->h != pixels->Height || s->format->BytesPerPixel != 4) return false;
  int x = 0, y = 0;
  position(Shown, &x, &y);
  if (x != W->Rect.left || y != W->Rect.top) return false;
  for (int row = 0; row < s->h; ++row)
    for (int col = 0; col < s->w; ++col) {
      const Uint32 v = *reinterpret_cast<const Uint32*>(static_cast<const uint8_t*>(s->pixels) + row * s->pitch + col * 4);
      Uint8 r = 0, g = 0, b = 0;
      getRgb(v, s->format, &r, &g, &b);
      const uint8_t* p = pixels->Row(row) + col * 4;  // blue, green, red
      if (r != p[2] || g != p[1] || b != p[0]) return false;
    }
  return true;
}

// A menu opened again (a new popup window each time) is shown in the display window of the one
// closed before, hidden meanwhile: making a display window and its image each time took round
// trips to the display server and fresh pages. The pixels shown are the new popup's, at its
// place; a popup of another size takes a kept display window too, resized.
TEST(SdlDisplayPopups, APopupShownAfterAnotherReusesItsDisplayWindow) {
  OnPrivateX(
      [](TDisplayBackend*) {
        auto id = LoadedSdl<Uint32 (*)(SDL_Window*)>("SDL_GetWindowID");
        auto size = LoadedSdl<void (*)(SDL_Window*, int*, int*)>("SDL_GetWindowSize");
        if (!id || !size || !LoadedSdl<void*>("SDL_GetWindowFromID")) return 4;
        HWND first = ShowMenuLikePopup("OrvSdlMenuA", 20, 30, 120, 90, RGB(200, 10, 10));
        SDL_Window* a = ShownDisplayWindow();
        if (!a || !ShowsWindow(a, first)) return 5;
        const Uint32 firstId = id(a);
        DestroyWindow(first);
        if (ShownDisplayWindow() != nullptr) return 6;
        HWND second = ShowMenuLikePopup("OrvSdlMenuB", 60, 40, 120, 90, RGB(10, 200, 10));
        SDL_Window* b = ShownDisplayWindow();
        if (!b || id(b) != firstId) return 7;
        if (!ShowsWindow(b, second)) return 8;
        DestroyWindow(second);
        HWND third = ShowMenuLikePopup("OrvSdlMenuC", 10, 10, 80, 150, RGB(10, 10, 200));
        SDL_Window* c = ShownDisplayWindow();
        if (!c || id(c) != firstId) return 7;
        int w = 0, h = 0;
        size(c, &w, &h);
        if (w != 80 || h != 150 || !ShowsWindow(c, third)) return 9;
        DestroyWindow(third);
        return 0;
      },
      "4: the library is not loaded; 5: the first popup was not shown; 6: a destroyed popup stayed on screen; "
      "7: a new display window was made; 8: the reused window showed other pixels or another place; 9: the "
      "reused window was not resized to the new popup");
}

// A shown window draws straight into the image the display shows: its first showing, its paints
// and its presents copy no pixels (a window's own block and a copy into the display's image at
// every present were two full-window blocks of fresh pages and a copy of eight megabytes at a
// full-screen window's first showing). A move keeps the image; a new size moves the window's
// pixels into the new image once. Menus that reuse a kept display window draw into its image too.
TEST(SdlDisplayPresent, AWindowDrawsStraightIntoTheDisplaysImage) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    auto display = CreateSdlBackend();
    if (!display) _exit(3);
    auto windowSurface = LoadedSdl<SDL_Surface* (*)(SDL_Window*)>("SDL_GetWindowSurface");
    if (!windowSurface || !LoadedSdl<void*>("SDL_GetWindowFromID")) _exit(4);
    auto old = ReplaceDisplayBackend(std::move(display));
    auto settle = [] {
      MSG m;
      while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
      PresentDirtyWindows();
    };
    auto drawsIntoImage = [&](HWND w, SDL_Window* sw) {
      SDL_Surface* img = sw ? windowSurface(sw) : nullptr;
      return img && GetWindowSurface(w) && GetWindowSurface(w)->Top == img->pixels && ShowsWindow(sw, w);
    };
    const uint64_t copied = WindowPixelBytesCopied();
    HWND w = ShowMenuLikePopup("OrvSdlShared", 20, 30, 120, 90, RGB(200, 10, 10));
    SDL_Window* sw = ShownDisplayWindow();
    if (!drawsIntoImage(w, sw)) _exit(5);
    if (WindowPixelBytesCopied() != copied) _exit(6);
    SetWindowPos(w, nullptr, 60, 70, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    settle();
    if (!drawsIntoImage(w, sw) || WindowPixelBytesCopied() != copied) _exit(7);
    SetWindowPos(w, nullptr, 0, 0, 160, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    settle();
    const uint64_t once = uint64_t{160} * 100 * 4;
    if (!drawsIntoImage(w, sw) || windowSurface(sw)->w != 160 || WindowPixelBytesCopied() - copied != once) _exit(8);
    DestroyWindow(w);
    HWND menu = ShowMenuLikePopup("OrvSdlSharedMenu", 10, 10, 160, 100, RGB(10, 200, 10));
    if (ShownDisplayWindow() != sw || !drawsIntoImage(menu, sw) || WindowPixelBytesCopied() - copied != once) _exit(9);
    DestroyWindow(menu);
    _exit(0);
  }
  ExpectChildPassed(pid,
                    "4: the library is not loaded; 5: the window does not draw into the display's image; 6: the "
                    "showing copied pixels; 7: a move copied pixels or left the image; 8: a new size did not move "
                    "the pixels into the new image once; 9: a menu in a kept display window does not draw into its "
                    "image");
}

// A message posted from another thread ends the main thread's wait on the display at once, not
// when the wait's time is up (the library is still not called from that thread).
TEST(SdlDisplayWake, APostFromAnotherThreadEndsTheDisplaysWait) {
  OnPrivateX(
      [](TDisplayBackend* sdl) {
        HWND w = ShowPopup("OrvSdlWakeWait");
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
        sdl->Pump(0);
        // A wait that never ended would be ended by the alarm, and the case fails.
        alarm(60);
        std::thread poster([w] { PostMessage(w, WM_APP + 9, 9, 0); });
        while (!PeekMessage(&m, nullptr, WM_APP + 9, WM_APP + 9, PM_REMOVE)) sdl->Pump(24 * 3600 * 1000);
        poster.join();
        alarm(0);
        return m.wParam == 9 ? 0 : 5;
      },
      "5: the post was lost; the case killed by its alarm: the wait did not end");
}

// A tool types a character the keyboard has no key for by binding it to a spare key, pressing
// that key and unbinding it again. A program busy meanwhile (a paint of a slow build) read the
// press when the key typed nothing any more, or the next character: characters were lost,
// doubled and swapped. Here the whole burst is typed while the program reads nothing; every
// character arrives once and in order, the ordinary key among them as well.
TEST(SdlDisplayText, CharactersBoundToASpareKeyArriveAsTypedWhileTheProgramIsBusy) {
  OnPrivateX(
      [](TDisplayBackend* sdl) {
        void* x = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
        if (!x || !xtst) return 4;
        using TKeySym = unsigned long;
        auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(x, "XOpenDisplay"));
        auto closeDisplay = reinterpret_cast<int (*)(void*)>(dlsym(x, "XCloseDisplay"));
        auto keycodes = reinterpret_cast<int (*)(void*, int*, int*)>(dlsym(x, "XDisplayKeycodes"));
        auto getMap = reinterpret_cast<TKeySym* (*)(void*, unsigned char, int, int*)>(dlsym(x, "XGetKeyboardMapping"));
        auto changeMap = reinterpret_cast<int (*)(void*, int, int, TKeySym*, int)>(dlsym(x, "XChangeKeyboardMapping"));
        auto toKeycode = reinterpret_cast<unsigned char (*)(void*, TKeySym)>(dlsym(x, "XKeysymToKeycode"));
        auto xfree = reinterpret_cast<int (*)(void*)>(dlsym(x, "XFree"));
        auto sync = reinterpret_cast<int (*)(void*, int)>(dlsym(x, "XSync"));
        auto fake = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(xtst, "XTestFakeKeyEvent"));
        if (!open || !closeDisplay || !keycodes || !getMap || !changeMap || !toKeycode || !xfree || !sync || !fake) return 4;

        static std::u32string typed;
        WNDCLASS wc{};
        wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
          if (m == WM_CHAR) typed += static_cast<char32_t>(wp);
          return DefWindowProc(w, m, wp, lp);
        };
        wc.lpszClassName = "OrvSdlSpareKeys";
        RegisterClass(&wc);
        HWND w = CreateWindowEx(0, "OrvSdlSpareKeys", "", WS_POPUP | WS_VISIBLE, 0, 0, 80, 40, nullptr, nullptr,
                                nullptr, nullptr);
        SetFocus(w);
        auto focus = LoadedSdl<SDL_Window* (*)()>("SDL_GetKeyboardFocus");
        for (int i = 0; i < 300 && focus && !focus(); ++i) sdl->Pump(10);
        if (!focus || !focus()) return 5;

        // The typing tool: its own connection, a key without keysyms.
        void* d = open(nullptr);
        if (!d) return 4;
        int lo = 0, hi = 0;
        keycodes(d, &lo, &hi);
        int perKey = 0;
        TKeySym* map = getMap(d, static_cast<unsigned char>(lo), hi - lo + 1, &perKey);
        int spare = 0;
        for (int k = hi; k >= lo && spare == 0; --k) {
          bool none = true;
          for (int l = 0; l < perKey; ++l) none = none && map[(k - lo) * perKey + l] == 0;
          if (none) spare = k;
        }
        xfree(map);
        const unsigned keyA = toKeycode(d, 'a');
        if (spare == 0 || keyA == 0) return 4;
        auto press = [&](unsigned key) {
          fake(d, key, 1, 0);
          fake(d, key, 0, 0);
          sync(d, 0);
        };
        // The first key of the tool's own device makes it the keyboard in use, which the server
        // announces as a change of the whole map: a Shift press does that before the burst.
        const unsigned shift = toKeycode(d, 0xFFE1);  // Shift_L
        if (shift == 0) return 4;
        press(shift);
        if (!SettleDisplayKeymapWatch()) return 6;
        const std::u32string text = U"王五a销售\u00e9报表\U0002000B";
        for (char32_t c : text) {
          if (c == U'a') {
            press(keyA);
            continue;
          }
          TKeySym sym = c < 0x100 ? c : 0x01000000 + c;
          changeMap(d, spare, 1, &sym, 1);
          sync(d, 0);
          // The watch is a thread with nothing else to do; here it is let to take the new map
          // before the key goes down, as it does on its own while a tool waits between keys.
          if (!SettleDisplayKeymapWatch()) return 6;
          press(static_cast<unsigned>(spare));
          TKeySym none = 0;
          changeMap(d, spare, 1, &none, 1);
          sync(d, 0);
        }
        closeDisplay(d);
        // Only now does the program read its input.
        MSG m;
        for (int i = 0; i < 300 && typed.size() < text.size(); ++i) {
          sdl->Pump(10);
          while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
          }
        }
        for (int i = 0; i < 5; ++i) {  // nothing more comes (no character doubled)
          sdl->Pump(10);
          while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
          }
        }
        if (typed != text) {
          for (char32_t c : typed) std::fprintf(stderr, "U+%04X ", static_cast<unsigned>(c));
          std::fprintf(stderr, "\n");
          return 7;
        }
        return 0;
      },
      "4: no libX11, libXtst or spare key; 5: the window never had the keyboard; 6: no keyboard map watch; 7: the "
      "characters typed differ (written to stderr)");
}

// Whether a program of that name is on the search path.
bool OnPath(const char* Name) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string file = dirs.substr(at, end - at) + "/" + Name;
    if (end > at && access(file.c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// Waits until the process Pid is stopped (its state in /proc says so).
void AwaitStopped(pid_t Pid) {
  const std::string stat = "/proc/" + std::to_string(Pid) + "/stat";
  for (;;) {
    const int fd = open(stat.c_str(), O_RDONLY);
    if (fd < 0) return;
    char b[512] = {};
    const ssize_t n = read(fd, b, sizeof b - 1);
    close(fd);
    // "pid (name) S ...": the state follows the last parenthesis.
    const char* close = n > 0 ? strrchr(b, ')') : nullptr;
    if (close == nullptr || close[1] == 0 || close[2] == 'T' || close[2] == 't') return;
    sched_yield();
  }
}

// A typing tool types a character the keyboard has no key for by binding it to a spare key,
// pressing it and binding the next character. On a loaded machine the program (every thread of
// it) was not run for longer than a binding lasted: 4 of 600 Chinese characters typed into the
// report designer's code editor were lost at load 70. Here the program is stopped whole while
// the tool types a burst of 600 characters with no pause, Chinese ones through spare keys and
// now and then a letter the keyboard has: once it runs again, every character arrives once and
// in order.
TEST(SdlDisplayText, ATypedBurstArrivesWhileTheWholeProgramIsStopped) {
  if (!OnPath("xdotool")) GTEST_SKIP() << "no xdotool";
  OnPrivateX(
      [](TDisplayBackend* sdl) {
        std::u32string text;
        for (int i = 0; text.size() < 600; ++i) text += i % 50 == 49 ? U'k' : static_cast<char32_t>(0x4E00 + (i * 37) % 20000);
        static std::u32string typed;
        WNDCLASS wc{};
        wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
          if (m == WM_CHAR) typed += static_cast<char32_t>(wp);
          return DefWindowProc(w, m, wp, lp);
        };
        wc.lpszClassName = "OrvSdlStoppedBurst";
        RegisterClass(&wc);
        HWND w = CreateWindowEx(0, "OrvSdlStoppedBurst", "", WS_POPUP | WS_VISIBLE, 0, 0, 80, 40, nullptr, nullptr,
                                nullptr, nullptr);
        SetFocus(w);
        auto focus = LoadedSdl<SDL_Window* (*)()>("SDL_GetKeyboardFocus");
        for (int i = 0; i < 300 && focus && !focus(); ++i) sdl->Pump(10);
        if (!focus || !focus()) return 5;
        if (!SettleDisplayKeymapWatch()) return 6;
        if (!DisplayKeymapWatchRecords()) return 8;
        SDL_Window* window = focus();
        void* getWMInfo = LoadedSdl<void*>("SDL_GetWindowWMInfo");
        if (DisplayXConnectionFd(window, getWMInfo) < 0) return 4;

        // The tool runs from a process of the program's that stops the program first and lets it
        // go on when the tool is done (made ready before: nothing but system calls after fork).
        std::string utf8;
        for (char32_t c : text) utf8 += Utf8Of(c);
        const std::string display = std::string("DISPLAY=") + getenv("DISPLAY");
        char* argv[] = {const_cast<char*>("xdotool"), const_cast<char*>("type"), const_cast<char*>("--delay"),
                        const_cast<char*>("0"), utf8.data(), nullptr};
        char* envp[] = {const_cast<char*>(display.c_str()), const_cast<char*>("LC_ALL=C.UTF-8"), nullptr};
        int done[2];
        if (pipe(done) != 0) return 4;
        const pid_t program = getpid();
        const pid_t typist = fork();
        if (typist < 0) return 4;
        if (typist == 0) {
          kill(program, SIGSTOP);
          AwaitStopped(program);
          const pid_t tool = fork();
          if (tool == 0) {
            execvpe("xdotool", argv, envp);
            _exit(127);
          }
          int status = -1;
          while (tool > 0 && waitpid(tool, &status, 0) < 0 && errno == EINTR) {
          }
          kill(program, SIGCONT);
          const char r = tool > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 'y' : 'n';
          (void)!write(done[1], &r, 1);
          _exit(0);
        }
        char r = 0;
        while (read(done[0], &r, 1) < 0 && errno == EINTR) {
        }
        waitpid(typist, nullptr, 0);
        if (r != 'y') return 9;
        // Every event the server sent the program while it was stopped is in its queue after a
        // round trip; the display then hands them all over.
        if (!SyncDisplayXConnection(window, getWMInfo)) return 4;
        MSG m;
        for (int i = 0; i < 3; ++i) {
          sdl->Pump(0);
          while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
          }
        }
        if (typed != text) {
          size_t same = 0;
          while (same < typed.size() && same < text.size() && typed[same] == text[same]) ++same;
          std::fprintf(stderr, "%zu of %zu characters arrived; the first %zu as typed\n", typed.size(), text.size(), same);
          return 7;
        }
        return 0;
      },
      "4: no libX11 or no fork; 5: the window never had the keyboard; 6: no keyboard map watch; 7: the characters "
      "typed differ (written to stderr); 8: the watch is not handed the server's recording; 9: the typing tool failed");
}

// The display in use with the presents of the windows told to a listener: every call goes on to
// the display as it was.
struct TPresentHearingDisplay : TDisplayBackend {
  explicit TPresentHearingDisplay(std::unique_ptr<TDisplayBackend> D) : Display(std::move(D)) {}
  const char* Name() const override { return Display->Name(); }
  void WindowShown(HWND W, bool Shown) override { Display->WindowShown(W, Shown); }
  void WindowDestroyed(HWND W) override { Display->WindowDestroyed(W); }
  void WindowMoved(HWND W) override { Display->WindowMoved(W); }
  void WindowTextChanged(HWND W) override { Display->WindowTextChanged(W); }
  void ActivationPassed(HWND W) override { Display->ActivationPassed(W); }
  void WindowRaised(HWND W) override { Display->WindowRaised(W); }
  void Present(HWND W, const RECT& Area) override {
    Display->Present(W, Area);
    if (Heard) Heard(W);
  }
  uint8_t* WindowPixels(HWND W, int Width, int Height, ptrdiff_t* Stride) override {
    return Display->WindowPixels(W, Width, Height, Stride);
  }
  bool Pump(int TimeoutMs) override { return Display->Pump(TimeoutMs); }
  bool InputWaiting() override { return Display->InputWaiting(); }
  void Wake() override { Display->Wake(); }
  void SetCursor(HCURSOR C) override { Display->SetCursor(C); }
  bool GetText(std::string* Out) override { return Display->GetText(Out); }
  bool SetText(const std::string& Text) override { return Display->SetText(Text); }
  bool ScreenSize(int* W, int* H) override { return Display->ScreenSize(W, H); }
  bool Monitors(std::vector<TMonitorLayout>* Out) override { return Display->Monitors(Out); }
  bool TextInputFromBackend() const override { return Display->TextInputFromBackend(); }
  std::unique_ptr<TDisplayBackend> Display;
  std::function<void(HWND)> Heard;
};

// Paints what the window's update region holds in one colour.
void PaintFilled(HWND W, COLORREF Colour) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(W, &ps);
  HBRUSH b = CreateSolidBrush(Colour);
  FillRect(dc, &ps.rcPaint, b);
  DeleteObject(b);
  EndPaint(W, &ps);
}

// Wheel clicks that reach the display faster than the window paints its answers (here a burst
// sent through the X server's test extension while the program reads nothing): the first click's
// paint is shown before the next click is taken, and the clicks waiting behind it are painted
// together, for the position they make. The display's events were read in all at once and every
// click was taken before the window painted once: a turned wheel left the window standing still
// until its last click. Then each click was painted and shown in turn: on a busy machine the
// window settled a paint per click after the wheel stopped.
TEST(SdlDisplayWheel, AFirstClickIsShownAtOnceAndTheClicksWaitingBehindItArePaintedTogether) {
  OnPrivateX(
      [](TDisplayBackend*) {
        void* x = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
        if (!x || !xtst) return 4;
        auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(x, "XOpenDisplay"));
        auto closeDisplay = reinterpret_cast<int (*)(void*)>(dlsym(x, "XCloseDisplay"));
        auto sync = reinterpret_cast<int (*)(void*, int)>(dlsym(x, "XSync"));
        auto motion = reinterpret_cast<int (*)(void*, int, int, int, unsigned long)>(dlsym(xtst, "XTestFakeMotionEvent"));
        auto button = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(xtst, "XTestFakeButtonEvent"));
        auto focus = LoadedSdl<SDL_Window* (*)()>("SDL_GetKeyboardFocus");
        auto mouseFocus = LoadedSdl<SDL_Window* (*)()>("SDL_GetMouseFocus");
        if (!open || !closeDisplay || !sync || !motion || !button || !focus || !mouseFocus) return 4;

        // The events in the order the program met them: "wheel N" when it took the Nth click,
        // "paint N" when the wheel's window painted what N clicks make, "present" when its
        // top-level window was shown. The top-level window has a status line of its own that
        // each click changes too, and which it paints before its child (parents come first).
        static std::vector<std::string> events;
        static int clicks = 0;
        static HWND frame = nullptr;
        auto hearing = std::make_unique<TPresentHearingDisplay>(nullptr);
        TPresentHearingDisplay* display = hearing.get();
        display->Display = ReplaceDisplayBackend(std::move(hearing));
        WNDCLASS fc{};
        fc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
          if (m != WM_PAINT) return DefWindowProc(w, m, wp, lp);
          PaintFilled(w, RGB(200, clicks * 40 % 256, 40));
          events.push_back("status " + std::to_string(clicks));
          return 0;
        };
        fc.lpszClassName = "OrvSdlWheelFrame";
        RegisterClass(&fc);
        WNDCLASS wc{};
        wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
          if (m == WM_MOUSEWHEEL) {
            events.push_back("wheel " + std::to_string(++clicks));
            const RECT status{0, 0, 120, 10};
            InvalidateRect(frame, &status, FALSE);
            InvalidateRect(w, nullptr, FALSE);
            return 0;
          }
          if (m == WM_PAINT) {
            PaintFilled(w, RGB(clicks * 40 % 256, 80, 160));
            events.push_back("paint " + std::to_string(clicks));
            return 0;
          }
          return DefWindowProc(w, m, wp, lp);
        };
        wc.lpszClassName = "OrvSdlWheelBurst";
        RegisterClass(&wc);
        frame = CreateWindowEx(0, "OrvSdlWheelFrame", "", WS_POPUP | WS_VISIBLE, 0, 0, 120, 90, nullptr, nullptr,
                               nullptr, nullptr);
        HWND w = CreateWindowEx(0, "OrvSdlWheelBurst", "", WS_CHILD | WS_VISIBLE, 0, 10, 120, 80, frame, nullptr,
                                nullptr, nullptr);
        display->Heard = [](HWND Shown) {
          if (Shown == frame) events.push_back("present");
        };
        SetFocus(w);
        void* d = open(nullptr);
        if (!d) return 4;
        // The pointer over the window, which the display has shown and knows to be under it.
        motion(d, -1, 60, 45, 0);
        sync(d, 0);
        MSG m;
        auto handle = [&] {
          while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
          }
        };
        for (int i = 0; i < 600 && (!focus() || !mouseFocus()); ++i) {
          Backend()->Pump(10);
          handle();
        }
        if (!focus() || !mouseFocus()) return 5;
        handle();
        events.clear();
        clicks = 0;
        // The burst: every click is at the display before the program reads any.
        constexpr int kClicks = 6;
        for (int i = 0; i < kClicks; ++i) {
          button(d, 5, 1, 0);
          button(d, 5, 0, 0);
        }
        sync(d, 0);
        closeDisplay(d);
        // The program's loop, as the class library's: messages while there are, then the wait.
        // A click lost would leave it waiting: the alarm ends the case then.
        alarm(60);
        auto answered = [&] {
          return clicks == kClicks && !events.empty() && events.back() == "present";
        };
        while (!answered()) {
          if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
          } else if (!answered()) {
            WaitMessage();  // the queue ran dry: the windows were presented first
          }
        }
        alarm(0);
        // Between the first click and the second: the paint of one click, then a present. At the
        // end the paint of every click, presented. Fewer paints than clicks: those read together
        // were painted once.
        std::string seen;
        for (const std::string& e : events) seen += e + "; ";
        const auto first = std::find(events.begin(), events.end(), "wheel 1");
        const auto second = std::find(first, events.end(), "wheel 2");
        const auto painted = std::find(first, second, "paint 1");
        if (first == events.end() || painted == second || std::find(painted, second, "present") == second) {
          std::fprintf(stderr, "the first click was not shown before the next was taken: %s\n", seen.c_str());
          return 6;
        }
        const auto last = std::find(events.begin(), events.end(), "paint " + std::to_string(kClicks));
        if (last == events.end() || std::find(last, events.end(), "present") == events.end()) {
          std::fprintf(stderr, "the last click was not shown: %s\n", seen.c_str());
          return 7;
        }
        const auto paints =
            std::count_if(events.begin(), events.end(), [](const std::string& e) { return e.rfind("paint ", 0) == 0; });
        if (paints >= kClicks) {
          std::fprintf(stderr, "every click was painted on its own: %s\n", seen.c_str());
          return 8;
        }
        DestroyWindow(frame);
        return 0;
      },
      "4: no libX11 or libXtst; 5: the window was never shown under the pointer; 6: the second click was taken "
      "before the answer to the first was shown; 7: the last click's paint was not shown; 8: every click was "
      "painted on its own (the events written to stderr); the case killed by its alarm: a click was lost");
}
