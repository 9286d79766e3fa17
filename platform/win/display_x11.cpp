// The X connection under the SDL display back end: the error handler that outlives errors about
// windows already gone, and the connection's descriptor. Compiled outside the unity batches:
// the X headers define names (None, Bool, Status, Window) the window manager's files use.
#include "platform/win/display_x11.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rtl/sysutils.h"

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

// ---- The keyboard map watch ----
namespace {

// libxcb is reached through the copy libX11 brought into the process; it is safe to use from
// more than one thread, so the program's thread may ask the watch's connection as well.
#define ORV_XCB_FUNCTIONS(X)              \
  X(xcb_change_window_attributes)         \
  X(xcb_connect)                          \
  X(xcb_connection_has_error)             \
  X(xcb_disconnect)                       \
  X(xcb_flush)                            \
  X(xcb_get_file_descriptor)              \
  X(xcb_get_input_focus)                  \
  X(xcb_get_input_focus_reply)            \
  X(xcb_get_keyboard_mapping)             \
  X(xcb_get_keyboard_mapping_keysyms)     \
  X(xcb_get_keyboard_mapping_keysyms_length) \
  X(xcb_get_keyboard_mapping_reply)       \
  X(xcb_get_setup)                        \
  X(xcb_poll_for_event)                   \
  X(xcb_poll_for_queued_event)

struct TXcbApi {
  void* Lib = nullptr;
#define X(name) decltype(&::name) name = nullptr;
  ORV_XCB_FUNCTIONS(X)
#undef X
};

// The functions of the libxcb in the process; false when it is not there. The handle keeps it
// mapped while the watch lives.
bool LoadXcb(TXcbApi* Api) {
  void* lib = dlopen("libxcb.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (lib == nullptr) return false;
  bool all = true;
#define X(name)                                                     \
  Api->name = reinterpret_cast<decltype(&::name)>(dlsym(lib, #name)); \
  all = all && Api->name != nullptr;
  ORV_XCB_FUNCTIONS(X)
#undef X
  if (!all) {
    dlclose(lib);
    return false;
  }
  Api->Lib = lib;
  return true;
}

class TXKeymapWatch;
std::mutex gWatchLock;
TXKeymapWatch* gWatch = nullptr;  // the live watch (one per process: the display's)

// The keysyms of the keys from the lowest key code on, as the server has them.
struct TXKeymap {
  int PerKey = 0;
  std::vector<uint32_t> Syms;
};

// The characters a keysym types: Latin-1 and the Unicode keysyms (what a tool binds a character
// to). false for any other keysym, which the display library knows better.
bool KeysymText(uint32_t Sym, std::string* Text) {
  uint32_t cp = 0;
  if ((Sym >= 0x20 && Sym <= 0x7E) || (Sym >= 0xA0 && Sym <= 0xFF)) cp = Sym;
  else if (Sym >= 0x01000100 && Sym <= 0x0110FFFF) cp = Sym - 0x01000000;
  else return false;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  *Text = Utf8Of(static_cast<char32_t>(cp));
  return true;
}

// Whether an event the server made when it had processed requests up to EventSequence came
// before it processed the request Request (sequence numbers compared in their 16 bits, as events
// carry them).
bool MadeBefore(uint16_t EventSequence, unsigned Request) {
  return static_cast<int16_t>(static_cast<uint16_t>(EventSequence - static_cast<uint16_t>(Request))) < 0;
}

class TXKeymapWatch final : public TDisplayKeymapWatch {
public:
  ~TXKeymapWatch() override {
    {
      std::lock_guard<std::mutex> g(gWatchLock);
      if (gWatch == this) gWatch = nullptr;
    }
    if (FThread.joinable()) {
      {
        std::lock_guard<std::mutex> g(FLock);
        FStop = true;
      }
      Wake();
      FThread.join();
    }
    if (FConn != nullptr) FXcb.xcb_disconnect(FConn);
    for (int fd : FWake)
      if (fd >= 0) close(fd);
    if (FXcb.Lib != nullptr) dlclose(FXcb.Lib);
  }

  bool Start(const char* DisplayName, void* GetWMInfo) {
    FGetWMInfo = GetWMInfo;
    if (!LoadXcb(&FXcb)) return false;
    FConn = FXcb.xcb_connect(DisplayName, nullptr);
    if (FConn == nullptr || FXcb.xcb_connection_has_error(FConn) != 0) return false;
    const xcb_setup_t* setup = FXcb.xcb_get_setup(FConn);
    FMinKey = setup->min_keycode;
    FMaxKey = setup->max_keycode;
    unsigned sequence = 0;
    if (!Fetch(&FMap, &sequence)) return false;
    // The spare keys: those that type nothing now. Only their presses are looked up here; every
    // other key keeps the display library's lookup (dead keys, Caps Lock, input methods).
    for (int k = FMinKey; k <= FMaxKey; ++k) {
      bool none = true;
      for (int l = 0; l < FMap.PerKey; ++l) none = none && SymAt(FMap, k, l) == 0;
      FSpare[static_cast<size_t>(k)] = none;
    }
    if (pipe2(FWake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    FThread = std::thread([this] { Run(); });
    std::lock_guard<std::mutex> g(gWatchLock);
    gWatch = this;
    return true;
  }

  // Waits until the thread has taken every event sent before the call (at most 2 s).
  bool Settle() {
    std::unique_lock<std::mutex> g(FLock);
    const unsigned want = ++FSyncWanted;
    g.unlock();
    Wake();
    g.lock();
    return FCv.wait_for(g, std::chrono::seconds(2), [&] { return FSynced >= want || FDead; }) && !FDead;
  }

  void Watch(void* Window) override {
    auto get = reinterpret_cast<SDL_bool (*)(SDL_Window*, SDL_SysWMinfo*)>(FGetWMInfo);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (Window == nullptr || !get(static_cast<SDL_Window*>(Window), &info) || info.subsystem != SDL_SYSWM_X11) return;
    // Key presses are one of the events any number of connections may take on a window; an
    // error (the window gone meanwhile) comes back as an event the watch passes over.
    const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS;
    FXcb.xcb_change_window_attributes(FConn, static_cast<xcb_window_t>(info.info.x11.window), XCB_CW_EVENT_MASK, &mask);
    FXcb.xcb_flush(FConn);
    // Sending may read what the server sent meanwhile into the connection's queue, where the
    // watch's wait on the socket would not see it: the watch looks.
    Wake();
  }

  bool TextOf(const void* Message, std::string* Text) override {
    const auto* m = static_cast<const SDL_SysWMmsg*>(Message);
    if (m == nullptr || m->subsystem != SDL_SYSWM_X11) return false;
    const XEvent& e = m->msg.x11.event;
    if (e.type != KeyPress || e.xkey.keycode > 255 || !FSpare[e.xkey.keycode]) return false;
    const auto key = static_cast<uint8_t>(e.xkey.keycode);
    const auto time = static_cast<uint32_t>(e.xkey.time);
    std::unique_lock<std::mutex> g(FLock);
    auto find = [&] {
      for (auto it = FPresses.begin(); it != FPresses.end(); ++it)
        if (it->Key == key && it->Time == time) return it;
      return FPresses.end();
    };
    auto it = find();
    // Not read by the watch yet: it is waited for a moment (the watch is sent the press when
    // the program is); a question to the server now would only delay the watch's next look at
    // the map. Still missing, the watch asks the server once more, which answers after every
    // event it sent before, this press among them when the watch was sent it at all.
    if (it == FPresses.end() && !FDead) {
      FCv.wait_for(g, std::chrono::milliseconds(50), [&] { return find() != FPresses.end() || FDead; });
      it = find();
    }
    if (it == FPresses.end() && !FDead) {
      g.unlock();
      Settle();
      g.lock();
      it = find();
    }
    if (it == FPresses.end()) return NoteUnplaced(key);
    // The presses before this one were matched already or are not the program's.
    const TPress p = *it;
    FPresses.erase(FPresses.begin(), it + 1);
    if (!p.Placed) return NoteUnplaced(key);
    *Text = p.Text;
    return true;
  }

  int Unplaced() const override {
    std::lock_guard<std::mutex> g(FLock);
    return FUnplaced;
  }

private:
  // A press the watch could not place: said on standard error (the character may be missing or
  // another), and left to the library.
  bool NoteUnplaced(int Key) {
    ++FUnplaced;
    std::fprintf(stderr, "orvanta: key %d was bound to another character before its press was read; typed as read\n", Key);
    return false;
  }

  struct TPress {
    uint32_t Time = 0;
    uint8_t Key = 0;
    bool Placed = false;  // the map at the press was read
    std::string Text;
  };

  uint32_t SymAt(const TXKeymap& M, int Key, int Level) const {
    const size_t i = static_cast<size_t>(Key - FMinKey) * static_cast<size_t>(M.PerKey) + static_cast<size_t>(Level);
    return Key >= FMinKey && Level < M.PerKey && i < M.Syms.size() ? M.Syms[i] : 0;
  }

  // The whole map as the server has it when it takes the request; *Sequence is the request's.
  bool Fetch(TXKeymap* Map, unsigned* Sequence) {
    const int count = FMaxKey - FMinKey + 1;
    const xcb_get_keyboard_mapping_cookie_t c =
        FXcb.xcb_get_keyboard_mapping(FConn, static_cast<xcb_keycode_t>(FMinKey), static_cast<uint8_t>(count));
    *Sequence = c.sequence;
    xcb_get_keyboard_mapping_reply_t* r = FXcb.xcb_get_keyboard_mapping_reply(FConn, c, nullptr);
    if (r == nullptr) return false;
    const xcb_keysym_t* syms = FXcb.xcb_get_keyboard_mapping_keysyms(r);
    const int n = FXcb.xcb_get_keyboard_mapping_keysyms_length(r);
    Map->PerKey = r->keysyms_per_keycode;
    Map->Syms.assign(syms, syms + std::max(0, n));
    std::free(r);
    return Map->PerKey > 0;
  }

  void Wake() {
    const char b = 1;
    if (FWake[1] >= 0) (void)!write(FWake[1], &b, 1);
  }

  static bool IsKeymapChange(const xcb_generic_event_t* E) {
    return (E->response_type & 0x7F) == XCB_MAPPING_NOTIFY &&
           reinterpret_cast<const xcb_mapping_notify_event_t*>(E)->request == XCB_MAPPING_KEYBOARD;
  }

  // Takes the events in the order the server made them: a map change is followed at once by
  // the question for the new map; a press of a spare key is looked up in the map of that moment.
  void Process(std::deque<xcb_generic_event_t*>* Pending) {
    while (!Pending->empty()) {
      xcb_generic_event_t* e = Pending->front();
      Pending->pop_front();
      if (IsKeymapChange(e)) {
        auto after = FMapAfter.find(e);
        if (after != FMapAfter.end()) {
          // A question asked at an earlier change was answered with the map after this one.
          FMap = std::move(after->second);
          FMapAfter.erase(after);
          FKnown = true;
        } else {
          FKnown = false;
          TXKeymap m;
          unsigned sequence = 0;
          if (Fetch(&m, &sequence)) {
            // Every event the server made before it answered is read by now; the answer is
            // the map after the last change among them.
            while (xcb_generic_event_t* q = FXcb.xcb_poll_for_queued_event(FConn)) Pending->push_back(q);
            xcb_generic_event_t* last = nullptr;
            for (xcb_generic_event_t* q : *Pending)
              if (IsKeymapChange(q) && MadeBefore(q->sequence, sequence)) last = q;
            if (last == nullptr) {
              FMap = std::move(m);
              FKnown = true;
            } else {
              FMapAfter[last] = std::move(m);
            }
          }
        }
      } else if ((e->response_type & 0x7F) == XCB_KEY_PRESS) {
        const auto* k = reinterpret_cast<const xcb_key_press_event_t*>(e);
        if (FSpare[k->detail]) {
          TPress p;
          p.Time = k->time;
          p.Key = k->detail;
          if (FKnown) {
            // The second keysym with Shift when the key has one, else the first; no keysym
            // types nothing.
            uint32_t sym = (k->state & XCB_MOD_MASK_SHIFT) != 0 ? SymAt(FMap, k->detail, 1) : 0;
            if (sym == 0) sym = SymAt(FMap, k->detail, 0);
            p.Placed = sym == 0 || KeysymText(sym, &p.Text);
          }
          std::lock_guard<std::mutex> g(FLock);
          FPresses.push_back(p);
          if (FPresses.size() > 512) FPresses.pop_front();
          FCv.notify_all();
        }
      }
      std::free(e);
    }
  }

  void Run() {
    std::deque<xcb_generic_event_t*> pending;
    RunOn(&pending);
    for (xcb_generic_event_t* e : pending) std::free(e);
  }
  void RunOn(std::deque<xcb_generic_event_t*>* Pending) {
    std::deque<xcb_generic_event_t*>& pending = *Pending;
    const int fd = FXcb.xcb_get_file_descriptor(FConn);
    unsigned synced = 0;
    for (;;) {
      // Events read while an answer was awaited wait in the connection, not in the socket.
      while (xcb_generic_event_t* q = FXcb.xcb_poll_for_queued_event(FConn)) pending.push_back(q);
      Process(&pending);
      unsigned want = 0;
      {
        std::lock_guard<std::mutex> g(FLock);
        if (FStop) return;
        want = FSyncWanted;
      }
      if (want != synced) {
        // A round trip: every event sent before the answer is read and taken first.
        xcb_get_input_focus_reply_t* r = FXcb.xcb_get_input_focus_reply(FConn, FXcb.xcb_get_input_focus(FConn), nullptr);
        std::free(r);
        while (xcb_generic_event_t* q = FXcb.xcb_poll_for_queued_event(FConn)) pending.push_back(q);
        Process(&pending);
        synced = want;
        std::lock_guard<std::mutex> g(FLock);
        FSynced = want;
        FCv.notify_all();
        continue;
      }
      pollfd p[2] = {{fd, POLLIN, 0}, {FWake[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) continue;
      if (p[1].revents != 0) {
        char b[64];
        while (read(FWake[0], b, sizeof b) > 0) {
        }
      }
      while (xcb_generic_event_t* q = FXcb.xcb_poll_for_event(FConn)) pending.push_back(q);
      if (FXcb.xcb_connection_has_error(FConn) != 0) {
        Process(&pending);
        std::lock_guard<std::mutex> g(FLock);
        FDead = true;
        FCv.notify_all();
        return;
      }
    }
  }

  TXcbApi FXcb;
  xcb_connection_t* FConn = nullptr;
  void* FGetWMInfo = nullptr;
  int FMinKey = 8, FMaxKey = 255;
  bool FSpare[256] = {};
  int FWake[2] = {-1, -1};
  std::thread FThread;
  // The watch's thread alone:
  TXKeymap FMap;
  bool FKnown = true;                                    // FMap is the map of this moment
  std::map<xcb_generic_event_t*, TXKeymap> FMapAfter;    // a change and the map read after it
  // Shared, under FLock:
  mutable std::mutex FLock;
  std::condition_variable FCv;
  std::deque<TPress> FPresses;
  unsigned FSyncWanted = 0, FSynced = 0;
  bool FStop = false, FDead = false;
  int FUnplaced = 0;
};

}  // namespace

std::unique_ptr<TDisplayKeymapWatch> StartDisplayKeymapWatch(void* Window, void* GetWMInfo) {
  if (Window == nullptr || GetWMInfo == nullptr) return nullptr;
  auto get = reinterpret_cast<SDL_bool (*)(SDL_Window*, SDL_SysWMinfo*)>(GetWMInfo);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!get(static_cast<SDL_Window*>(Window), &info) || info.subsystem != SDL_SYSWM_X11 ||
      info.info.x11.display == nullptr)
    return nullptr;
  auto w = std::make_unique<TXKeymapWatch>();
  if (!w->Start(DisplayString(info.info.x11.display), GetWMInfo)) return nullptr;
  w->Watch(Window);
  return w;
}

bool SettleDisplayKeymapWatch() {
  std::lock_guard<std::mutex> g(gWatchLock);
  return gWatch != nullptr && gWatch->Settle();
}
