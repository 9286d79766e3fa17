// The X connection under the SDL display back end: the error handler that outlives errors about
// windows already gone, and the connection's descriptor. Compiled outside the unity batches:
// the X headers define names (None, Bool, Status, Window) the window manager's files use.
#include "platform/win/display_x11.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

using TXErrorHandler = int (*)(Display*, XErrorEvent*);

std::mutex gXErrorLock;
TXErrorHandler gPreviousXErrorHandler = nullptr;
bool gXErrorHandlerInstalled = false;
std::atomic<int> gSurvivedXErrors{0};

int DisplayXErrorHandler(Display* D, XErrorEvent* E) {
  if (E != nullptr && IsGoneWindowXError(E->error_code, E->request_code)) {
    gSurvivedXErrors.fetch_add(1);
    std::fprintf(stderr, "orvanta: X error %d of request %d about window 0x%lx, which is gone; ignored\n",
                 int(E->error_code), int(E->request_code), static_cast<unsigned long>(E->resourceid));
    return 0;
  }
  TXErrorHandler previous = nullptr;
  {
    std::lock_guard<std::mutex> g(gXErrorLock);
    previous = gPreviousXErrorHandler;
  }
  return previous != nullptr ? previous(D, E) : 0;
}

}  // namespace

bool IsGoneWindowXError(int ErrorCode, int RequestCode) {
  if (ErrorCode == BadWindow || ErrorCode == BadDrawable) return true;
  return ErrorCode == BadMatch && RequestCode == X_SetInputFocus;
}

bool InstallDisplayXErrorHandler() {
  // Only the libX11 the display library loaded: the program itself never brings X in.
  void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (lib == nullptr) return false;
  auto set = reinterpret_cast<TXErrorHandler (*)(TXErrorHandler)>(dlsym(lib, "XSetErrorHandler"));
  dlclose(lib);  // the display library keeps it loaded
  if (set == nullptr) return false;
  std::lock_guard<std::mutex> g(gXErrorLock);
  if (gXErrorHandlerInstalled) return true;
  // The handler before ours (the display library's, or Xlib's own) still gets every other error.
  gPreviousXErrorHandler = set(DisplayXErrorHandler);
  gXErrorHandlerInstalled = true;
  return true;
}

int SurvivedDisplayXErrors() { return gSurvivedXErrors.load(); }

int RunDisplayXErrorHandler(void* D, void* Event) {
  return DisplayXErrorHandler(static_cast<Display*>(D), static_cast<XErrorEvent*>(Event));
}

int DisplayXConnectionFd(void* Window, void* GetWMInfo) {
  if (Window == nullptr || GetWMInfo == nullptr) return -1;
  auto get = reinterpret_cast<SDL_bool (*)(SDL_Window*, SDL_SysWMinfo*)>(GetWMInfo);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!get(static_cast<SDL_Window*>(Window), &info) || info.subsystem != SDL_SYSWM_X11 ||
      info.info.x11.display == nullptr)
    return -1;
  return ConnectionNumber(info.info.x11.display);
}
