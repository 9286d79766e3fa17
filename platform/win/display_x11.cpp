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
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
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

bool SyncDisplayXConnection(void* Window, void* GetWMInfo) {
  if (Window == nullptr || GetWMInfo == nullptr) return false;
  auto get = reinterpret_cast<SDL_bool (*)(SDL_Window*, SDL_SysWMinfo*)>(GetWMInfo);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!get(static_cast<SDL_Window*>(Window), &info) || info.subsystem != SDL_SYSWM_X11 ||
      info.info.x11.display == nullptr)
    return false;
  void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (lib == nullptr) return false;
  auto sync = reinterpret_cast<int (*)(Display*, Bool)>(dlsym(lib, "XSync"));
  if (sync != nullptr) sync(info.info.x11.display, False);
  dlclose(lib);  // the display library keeps it loaded
  return sync != nullptr;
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
  X(xcb_no_operation)                     \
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

// The recording extension, through the libXtst of the system and the libX11 the display library
// loaded: it hands a client the requests and device events of every client in the order the
// server takes them, each change of the keyboard map with the keysyms it binds. The types are
// the library's (declared here: its header is not needed to build).
using XRecordContext = unsigned long;
using XRecordClientSpec = unsigned long;
struct XRecordRange8 {
  unsigned char first, last;
};
struct XRecordRange16 {
  unsigned short first, last;
};
struct XRecordExtRange {
  XRecordRange8 ext_major;
  XRecordRange16 ext_minor;
};
struct XRecordRange {
  XRecordRange8 core_requests, core_replies;
  XRecordExtRange ext_requests, ext_replies;
  XRecordRange8 delivered_events, device_events, errors;
  Bool client_started, client_died;
};
struct XRecordInterceptData {
  XID id_base;
  Time server_time;
  unsigned long client_seq;
  int category;
  Bool client_swapped;
  unsigned char* data;
  unsigned long data_len;  // in units of four bytes
};
using XRecordInterceptProc = void (*)(XPointer, XRecordInterceptData*);
constexpr int kRecordFromServer = 0, kRecordFromClient = 1, kRecordStartOfData = 4;
constexpr XRecordClientSpec kRecordAllClients = 3;
constexpr unsigned char kChangeKeyboardMapping = 100, kNoOperation = 127;
constexpr unsigned short kXkbSetMap = 9, kXTestFakeInput = 2;
constexpr int kRecordFromServerTime = 0x01, kRecordFromClientTime = 0x02, kRecordFromClientSequence = 0x04;

struct TRecordApi {
  void* Tst = nullptr;
  void* X11 = nullptr;
  Display* (*OpenDisplay)(const char*) = nullptr;
  int (*CloseDisplay)(Display*) = nullptr;
  int (*Sync)(Display*, Bool) = nullptr;
  int (*Free)(void*) = nullptr;
  Bool (*QueryExtension)(Display*, const char*, int*, int*, int*) = nullptr;
  Status (*QueryVersion)(Display*, int*, int*) = nullptr;
  XRecordRange* (*AllocRange)() = nullptr;
  XRecordContext (*CreateContext)(Display*, int, XRecordClientSpec*, int, XRecordRange**, int) = nullptr;
  Status (*EnableContext)(Display*, XRecordContext, XRecordInterceptProc, XPointer) = nullptr;
  void (*FreeData)(XRecordInterceptData*) = nullptr;
  Status (*DisableContext)(Display*, XRecordContext) = nullptr;
  Status (*FreeContext)(Display*, XRecordContext) = nullptr;
};

// The functions; false when libXtst is not installed or libX11 not in the process.
bool LoadRecord(TRecordApi* Api) {
  Api->X11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (Api->X11 == nullptr) return false;
  Api->Tst = dlopen("libXtst.so.6", RTLD_NOW);
  if (Api->Tst == nullptr) return false;
  bool all = true;
  auto get = [&](auto* F, void* Lib, const char* Name) {
    *F = reinterpret_cast<std::remove_pointer_t<decltype(F)>>(dlsym(Lib, Name));
    all = all && *F != nullptr;
  };
  get(&Api->OpenDisplay, Api->X11, "XOpenDisplay");
  get(&Api->CloseDisplay, Api->X11, "XCloseDisplay");
  get(&Api->Sync, Api->X11, "XSync");
  get(&Api->Free, Api->X11, "XFree");
  get(&Api->QueryExtension, Api->X11, "XQueryExtension");
  get(&Api->QueryVersion, Api->Tst, "XRecordQueryVersion");
  get(&Api->AllocRange, Api->Tst, "XRecordAllocRange");
  get(&Api->CreateContext, Api->Tst, "XRecordCreateContext");
  get(&Api->EnableContext, Api->Tst, "XRecordEnableContext");
  get(&Api->FreeData, Api->Tst, "XRecordFreeData");
  get(&Api->DisableContext, Api->Tst, "XRecordDisableContext");
  get(&Api->FreeContext, Api->Tst, "XRecordFreeContext");
  return all;
}

void UnloadRecord(TRecordApi* Api) {
  if (Api->Tst != nullptr) dlclose(Api->Tst);
  if (Api->X11 != nullptr) dlclose(Api->X11);
  *Api = TRecordApi{};
}

class TXKeymapWatch;
std::mutex gWatchLock;
constexpr size_t kMaxPresses = 65536;  // spare-key presses kept for the program to read
// A tool's press is recorded with the time the server took its request; its event carries the
// time the server made it, a moment later (milliseconds of the server's clock, compared modulo
// 2^32). Both times come from the server, so the machine's load does not widen the gap: it is
// the server's own work between taking the request and making the event, a few milliseconds.
// The key alone would not do: a recorded press that went to another window (recording sees the
// device, whichever window has the keyboard) stays in the list, and a later press of the same
// spare key must not take its text. The window is what tells them apart: a press of the same
// key more than this long before the event is not its press.
constexpr uint32_t kPressLag = 250;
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
    StopRecording();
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
    FIdBase = setup->resource_id_base;
    FRecording = StartRecording(DisplayName);
    FThread = std::thread([this] { Run(); });
    std::lock_guard<std::mutex> g(gWatchLock);
    gWatch = this;
    return true;
  }

  // Waits until the watch has taken every press and change the server made before the call:
  // the wait ends on an event (the watch's mark recorded, or its round trip answered), and Limit
  // only bounds it against a server or watch thread that stopped answering (false then; the
  // caller leaves the press to the library, said on standard error, never a wrong character).
  bool Settle(std::chrono::milliseconds Limit = std::chrono::seconds(2)) {
    std::unique_lock<std::mutex> g(FLock);
    const unsigned want = ++FSyncWanted;
    if (FRecording) {
      // A request of the watch's own that does nothing, recorded after everything the server
      // took before it. A mark sent later by another caller also follows this call's presses.
      // The mark is known by its sequence number; one recorded settles every mark sent before.
      FMarks.push_back({want, FXcb.xcb_no_operation(FConn).sequence});
      g.unlock();
      // The server hands its recording over when it next sends anything: a question it answers
      // makes it hand the mark over too.
      std::free(FXcb.xcb_get_input_focus_reply(FConn, FXcb.xcb_get_input_focus(FConn), nullptr));
    } else {
      g.unlock();
      Wake();
    }
    g.lock();
    return FCv.wait_for(g, Limit, [&] { return FSynced >= want || FDead; }) && !FDead;
  }

  void Watch(void* Window) override {
    // Recorded, the presses come from the device, whichever window has the keyboard.
    if (FRecording) return;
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
        if (it->Key == key && time - it->Time <= kPressLag) return it;
      return FPresses.end();
    };
    auto it = find();
    // Not read by the watch yet: it is waited for a moment (the watch is sent the press when
    // the program is); a question to the server now would only delay the watch's next look at
    // the map. Still missing, the watch asks the server once more, which answers after every
    // event it sent before, this press among them when the watch was sent it at all. The 50 ms
    // decide only which of the two waits ends it, not what is found: the second is tied to the
    // server's answer (bounded against a hang, 10 s recorded and 2 s not: without the recording
    // the press may never come, when the watch's window lost the keyboard, and the program
    // waits that long for a press the library then types as read).
    if (it == FPresses.end() && !FDead) {
      FCv.wait_for(g, std::chrono::milliseconds(50), [&] { return find() != FPresses.end() || FDead; });
      it = find();
    }
    if (it == FPresses.end() && !FDead) {
      g.unlock();
      // Recorded, the press is in the recording for certain (the server sent it to the
      // program): only a thread kept from running for long makes it late.
      Settle(FRecording ? std::chrono::seconds(10) : std::chrono::seconds(2));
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

  bool Recording() const { return FRecording; }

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
      if (FRecording) {
        // The recording hands the changes and the presses over; these come too late.
      } else if (IsKeymapChange(e)) {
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
        Pressed(k->detail, k->time, k->state);
      }
      std::free(e);
    }
  }

  // A press of key Key at server time Time with modifiers State, taken in the server's order.
  void Pressed(uint8_t Key, uint32_t Time, uint16_t State) {
    if (!FSpare[Key]) return;
    TPress p;
    p.Time = Time;
    p.Key = Key;
    if (FKnown) {
      // The second keysym with Shift when the key has one, else the first; no keysym types
      // nothing.
      uint32_t sym = (State & XCB_MOD_MASK_SHIFT) != 0 ? SymAt(FMap, Key, 1) : 0;
      if (sym == 0) sym = SymAt(FMap, Key, 0);
      p.Placed = sym == 0 || KeysymText(sym, &p.Text);
    }
    std::lock_guard<std::mutex> g(FLock);
    FPresses.push_back(p);
    // The presses the program has not read yet: a program stopped for a long burst reads them
    // all later. Presses on other programs' windows go when a later one is matched.
    if (FPresses.size() > kMaxPresses) FPresses.pop_front();
    FCv.notify_all();
  }

  // ---- Recording ----
  // With the recording extension the watch does not ask for the map after a change: it is
  // handed every request that changes the map, with the keysyms it binds, and every key press,
  // in the order the server took them, however late it reads them. A thread kept from running
  // for longer than a binding lasts still places every press. Without the extension (or
  // libXtst) the watch asks for the map at each change it is told of, as below.
  bool StartRecording(const char* DisplayName) {
    if (!LoadRecord(&FRec)) {
      UnloadRecord(&FRec);
      return false;
    }
    FRecControl = FRec.OpenDisplay(DisplayName);
    FRecData = FRecControl != nullptr ? FRec.OpenDisplay(DisplayName) : nullptr;
    int op = 0, event = 0, error = 0, major = 0, minor = 0;
    if (FRecData == nullptr || !FRec.QueryExtension(FRecControl, "RECORD", &op, &event, &error) ||
        !FRec.QueryVersion(FRecControl, &major, &minor)) {
      StopRecording();
      return false;
    }
    // A map the keyboard extension sets is read from the server when it is seen.
    FXkbOpcode = FRec.QueryExtension(FRecControl, "XKEYBOARD", &op, &event, &error) ? op : -1;
    // The keys a typing tool presses come as its requests to the test extension. Requests are
    // recorded whatever the load; key presses recorded as the device's went missing (one in ten)
    // while both the program and its recording were kept from reading (a stopped program).
    FXTestOpcode = FRec.QueryExtension(FRecControl, "XTEST", &op, &event, &error) ? op : -1;
    std::vector<XRecordRange*> ranges;
    bool made = true;
    auto range = [&] {
      ranges.push_back(FRec.AllocRange());
      made = made && ranges.back() != nullptr;
      return ranges.back();
    };
    if (XRecordRange* r = range()) {
      r->core_requests = {kChangeKeyboardMapping, kChangeKeyboardMapping};
      // Releases too: recording the presses alone, the server was seen to drop tools' release
      // requests along with the presses it dropped.
      r->device_events = {KeyPress, KeyRelease};
    }
    if (XRecordRange* r = range()) r->core_requests = {kNoOperation, kNoOperation};  // Settle's marks
    if (FXkbOpcode >= 0)
      if (XRecordRange* r = range()) {
        const auto xkb = static_cast<unsigned char>(FXkbOpcode);
        r->ext_requests = {{xkb, xkb}, {kXkbSetMap, kXkbSetMap}};
      }
    if (FXTestOpcode >= 0)
      if (XRecordRange* r = range()) {
        const auto xtest = static_cast<unsigned char>(FXTestOpcode);
        r->ext_requests = {{xtest, xtest}, {kXTestFakeInput, kXTestFakeInput}};
      }
    if (made) {
      XRecordClientSpec clients = kRecordAllClients;
      const int headers = kRecordFromServerTime | kRecordFromClientTime | kRecordFromClientSequence;
      FRecContext = FRec.CreateContext(FRecControl, headers, &clients, 1,
                                       ranges.data(), static_cast<int>(ranges.size()));
      FRec.Sync(FRecControl, False);
    }
    for (XRecordRange* r : ranges)
      if (r != nullptr) FRec.Free(r);
    if (FRecContext == 0) {
      StopRecording();
      return false;
    }
    // The recording has a thread of its own, which waits in the library's call for as long as
    // the server records and takes each change and press as it comes: nothing recorded waits
    // behind other work, and whatever the thread could not take yet waits in the connection.
    FRecThread = std::thread([this] {
      FRec.EnableContext(FRecData, FRecContext, &TXKeymapWatch::OnRecorded, reinterpret_cast<XPointer>(this));
      std::lock_guard<std::mutex> g(FLock);
      FRecordEnded = true;
      // The recording ended before the watch did (the server refused or went): presses are no
      // longer placed.
      if (!FStop) FDead = true;
      FCv.notify_all();
    });
    // The server says first that it records (or ends the recording at once when it refuses);
    // the 5 s only bound the start against a server that does neither, and the watch then
    // goes without the recording.
    std::unique_lock<std::mutex> g(FLock);
    FCv.wait_for(g, std::chrono::seconds(5), [&] { return FRecordStarted || FRecordEnded; });
    const bool started = FRecordStarted && !FRecordEnded;
    g.unlock();
    if (!started) {
      StopRecording();
      return false;
    }
    return true;
  }

  void StopRecording() {
    if (FRecContext != 0) {
      // Ending the recording answers the recording's call, which then returns; freeing the
      // context ends a recording not started yet.
      FRec.DisableContext(FRecControl, FRecContext);
      FRec.Sync(FRecControl, False);
      bool started = false;
      {
        std::lock_guard<std::mutex> g(FLock);
        started = FRecordStarted;
      }
      if (started && FRecThread.joinable()) FRecThread.join();
      FRec.FreeContext(FRecControl, FRecContext);
      FRec.Sync(FRecControl, False);
      if (FRecThread.joinable()) FRecThread.join();
      FRecContext = 0;
    }
    if (FRecData != nullptr) FRec.CloseDisplay(FRecData);
    if (FRecControl != nullptr) FRec.CloseDisplay(FRecControl);
    FRecData = FRecControl = nullptr;
    UnloadRecord(&FRec);
  }

  static void OnRecorded(XPointer Self, XRecordInterceptData* Data) {
    reinterpret_cast<TXKeymapWatch*>(Self)->Recorded(*Data);
    reinterpret_cast<TXKeymapWatch*>(Self)->FRec.FreeData(Data);
  }

  void Recorded(const XRecordInterceptData& D) {
    const size_t size = static_cast<size_t>(D.data_len) * 4;
    if (D.category == kRecordStartOfData) {
      std::lock_guard<std::mutex> g(FLock);
      FRecordStarted = true;
      FCv.notify_all();
    }
    if (D.data == nullptr || size < 4) return;
    const unsigned char* b = D.data;
    auto card32 = [&](size_t At) {
      uint32_t v = 0;
      std::memcpy(&v, b + At, 4);
      return D.client_swapped ? __builtin_bswap32(v) : v;
    };
    auto card16 = [&](size_t At) {
      uint16_t v = 0;
      std::memcpy(&v, b + At, 2);
      return D.client_swapped ? __builtin_bswap16(v) : v;
    };
    if (D.category == kRecordFromServer) {
      // A key the device pressed. The press a tool's request makes is recorded right after the
      // request, before any other request: it was taken from the request already.
      if ((b[0] & 0x7F) == KeyPress && size >= 32) {
        if (b[1] == FToolPending) FToolPending = -1;
        else Pressed(b[1], card32(4), card16(28));
      }
      return;
    }
    if (D.category != kRecordFromClient) return;
    FToolPending = -1;
    if (FXTestOpcode >= 0 && b[0] == FXTestOpcode && b[1] == kXTestFakeInput && size >= 36) {
      // A tool's key: pressed when the server takes the request (a delay of 0), with the Shift
      // keys the tool holds down.
      const int type = b[4], key = b[5];
      const bool shift = IsShiftKey(key);
      if (type == KeyPress && shift) ++FToolShift;
      if (type == KeyRelease && shift && FToolShift > 0) --FToolShift;
      if (type == KeyPress && card32(8) == 0) {
        const auto time = static_cast<uint32_t>(D.server_time);
        Pressed(static_cast<uint8_t>(key), time, FToolShift > 0 ? XCB_MOD_MASK_SHIFT : 0);
        FToolPending = key;
      }
      return;
    }
    if (b[0] == kChangeKeyboardMapping && size >= 8) {
      const int keys = b[1], first = b[4], per = b[5];
      if (per == 0 || size < 8 + static_cast<size_t>(keys) * static_cast<size_t>(per) * 4) return;
      Widen(&FMap, per);
      for (int k = 0; k < keys; ++k)
        for (int l = 0; l < FMap.PerKey; ++l) {
          const int key = first + k;
          if (key < FMinKey || key > FMaxKey) continue;
          const size_t at = static_cast<size_t>(key - FMinKey) * static_cast<size_t>(FMap.PerKey) + static_cast<size_t>(l);
          if (at < FMap.Syms.size())
            FMap.Syms[at] = l < per ? card32(8 + (static_cast<size_t>(k) * static_cast<size_t>(per) + static_cast<size_t>(l)) * 4) : 0;
        }
    } else if (b[0] == kNoOperation) {
      // A mark of Settle's: every press the server took before it was taken before it.
      if (D.id_base != FIdBase) return;
      std::lock_guard<std::mutex> g(FLock);
      const auto sequence = static_cast<unsigned>(D.client_seq);
      while (!FMarks.empty() && static_cast<int>(sequence - FMarks.front().second) >= 0) {
        FSynced = std::max(FSynced, FMarks.front().first);
        FMarks.pop_front();
      }
      FCv.notify_all();
    } else if (FXkbOpcode >= 0 && b[0] == FXkbOpcode && b[1] == kXkbSetMap) {
      // The keyboard extension's map is its own to read: the map is asked for now.
      TXKeymap m;
      unsigned sequence = 0;
      if (Fetch(&m, &sequence)) FMap = std::move(m);
    }
  }

  bool IsShiftKey(int Key) const {
    for (int l = 0; l < FMap.PerKey; ++l) {
      const uint32_t sym = SymAt(FMap, Key, l);
      if (sym == 0xFFE1 || sym == 0xFFE2) return true;  // Shift_L, Shift_R
    }
    return false;
  }

  // Gives every key of Map at least Per keysyms (a change may bind more than the map had).
  void Widen(TXKeymap* Map, int Per) const {
    if (Per <= Map->PerKey) return;
    const int keys = FMaxKey - FMinKey + 1;
    std::vector<uint32_t> syms(static_cast<size_t>(keys) * static_cast<size_t>(Per), 0);
    for (int k = 0; k < keys; ++k)
      for (int l = 0; l < Map->PerKey; ++l) {
        const size_t from = static_cast<size_t>(k) * static_cast<size_t>(Map->PerKey) + static_cast<size_t>(l);
        if (from < Map->Syms.size()) syms[static_cast<size_t>(k) * static_cast<size_t>(Per) + static_cast<size_t>(l)] = Map->Syms[from];
      }
    Map->PerKey = Per;
    Map->Syms = std::move(syms);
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
      // Recorded, Settle's marks in the recording say what was taken.
      if (want != synced && !FRecording) {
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
  // The thread that places the presses alone (the recording's, else the watch's):
  TXKeymap FMap;
  int FToolPending = -1;  // the key of the tool's press recorded last, its event not yet
  int FToolShift = 0;     // Shift keys a tool holds down
  bool FKnown = true;                                    // FMap is the map of this moment
  std::map<xcb_generic_event_t*, TXKeymap> FMapAfter;    // a change and the map read after it
  // Set before the threads start:
  TRecordApi FRec;
  Display* FRecControl = nullptr;  // makes and ends the recording (the program's thread)
  Display* FRecData = nullptr;     // the recording's data (the recording's thread alone)
  XRecordContext FRecContext = 0;
  bool FRecording = false;
  int FXkbOpcode = -1, FXTestOpcode = -1;
  uint32_t FIdBase = 0;  // the resource base of the watch's connection: its marks
  std::thread FRecThread;
  // Shared, under FLock:
  mutable std::mutex FLock;
  std::condition_variable FCv;
  std::deque<TPress> FPresses;
  std::deque<std::pair<unsigned, unsigned>> FMarks;  // Settle's marks not yet recorded: want, sequence
  unsigned FSyncWanted = 0, FSynced = 0;
  bool FRecordStarted = false;  // the server said it records
  bool FRecordEnded = false;    // the recording's call returned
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

bool DisplayKeymapWatchRecords() {
  std::lock_guard<std::mutex> g(gWatchLock);
  return gWatch != nullptr && gWatch->Recording();
}
