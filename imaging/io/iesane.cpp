// Scanners through SANE: see iesane.h.
#include "imaging/io/iesane.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sane/sane.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "imaging/core/iebitmap.h"
#include "platform/rtl/dynlib.h"

namespace {

// The scanner library is opened at the first session (dlopen), not linked: programs that never
// scan (a report exported to a file) do not load it and the dozen libraries it stands on at
// their start.
#define ORV_SANE_FUNCTIONS(X)                                                                          \
  X(sane_init) X(sane_exit) X(sane_get_devices) X(sane_open) X(sane_close) X(sane_get_option_descriptor) \
  X(sane_control_option) X(sane_get_parameters) X(sane_start) X(sane_read) X(sane_cancel) X(sane_strstatus)

struct TSaneApi {
#define X(name) decltype(&::name) name = nullptr;
  ORV_SANE_FUNCTIONS(X)
#undef X
};

TSaneApi Sane;

// Opens the library and resolves every function once (under SessionLock); false when the library
// or any of its functions is missing. The library stays mapped once loaded: its backends' threads
// and exit handlers point into it.
bool LoadSane() {
  static bool loaded = false;
  if (loaded) return true;
  const std::string file = "libsane.so." + std::to_string(SANE_CURRENT_MAJOR);
  TSaneApi api;
  if (ORV_OPEN_LIBRARY(file.c_str(), ORV_SANE_FUNCTIONS, api) == nullptr) return false;
  Sane = api;
  loaded = true;
  return true;
}

// The library is started by the first user and ended by the last one.
std::mutex SessionLock;
int SessionUsers = 0;

bool StartSession() {
  std::lock_guard<std::mutex> lock(SessionLock);
  if (SessionUsers == 0) {
    SANE_Int version = 0;
    if (!LoadSane() || Sane.sane_init(&version, nullptr) != SANE_STATUS_GOOD) return false;
  }
  ++SessionUsers;
  return true;
}

void EndSession() {
  std::lock_guard<std::mutex> lock(SessionLock);
  if (SessionUsers > 0 && --SessionUsers == 0) Sane.sane_exit();
}

std::string Text(SANE_String_Const S) { return S ? std::string(S) : std::string(); }

// One sample of a frame as 8 bits.
inline uint8_t Sample(const uint8_t* Row, int Index, int Depth) {
  switch (Depth) {
    case 1:
      return ((Row[Index >> 3] >> (7 - (Index & 7))) & 1) ? 255 : 0;
    case 16: {
      uint16_t v;
      std::memcpy(&v, Row + 2 * Index, 2);  // samples are in the machine's byte order
      return static_cast<uint8_t>(v >> 8);
    }
    default:
      return Row[Index];
  }
}

struct TFrame {
  SANE_Parameters P{};
  std::vector<uint8_t> Data;
};

std::atomic<int> DeferredCancelRequests{0};

}  // namespace

// The scanner library's backends read a page in a thread of their own, which asks for
// asynchronous cancellation, and stop it with pthread_cancel when the page ends (in the
// sane_read that meets its end) or is cancelled. A thread stopped that way inside malloc or free
// keeps the lock of its allocator arena, and the next use of that arena waits for ever: first
// of all the thread's own exit, which gives its cached blocks back to the arena, so the
// backend's join never returns and the scan hangs. How often depends on the arena's state (seen
// after the media suites had run in the same process). Asynchronous cancellation is safe only in
// code that calls nothing but a handful of system functions, so in this program every request
// for it is taken as deferred: such a thread stops at its next cancellation point (the reader's
// next write to its pipe, or while it waits there for room), never half way through a library
// call. The programs export this definition (CMakeLists.txt), so the libraries opened later
// bind to it before the C library's; it lives beside the only code that opens the scanner
// library, so no program can scan without it.
extern "C" int pthread_setcanceltype(int Type, int* OldType) {
  using TSetCancelType = int (*)(int, int*);
  static const TSetCancelType next = reinterpret_cast<TSetCancelType>(::dlsym(RTLD_NEXT, "pthread_setcanceltype"));
  if (!next) return ENOSYS;
  if (Type == PTHREAD_CANCEL_ASYNCHRONOUS) {
    DeferredCancelRequests.fetch_add(1, std::memory_order_relaxed);
    Type = PTHREAD_CANCEL_DEFERRED;
  }
  return next(Type, OldType);
}

int IESaneDeferredCancelRequests() { return DeferredCancelRequests.load(std::memory_order_relaxed); }

std::vector<TIESaneDevice> IESaneDevices() {
  std::vector<TIESaneDevice> list;
  if (!StartSession()) return list;
  const SANE_Device** devices = nullptr;
  if (Sane.sane_get_devices(&devices, SANE_FALSE) == SANE_STATUS_GOOD && devices)
    for (int i = 0; devices[i]; ++i)
      list.push_back({Text(devices[i]->name), Text(devices[i]->vendor), Text(devices[i]->model), Text(devices[i]->type)});
  EndSession();
  return list;
}

TIESaneScanner::~TIESaneScanner() { Close(); }

bool TIESaneScanner::Open(const std::string& DeviceName, std::string& Error) {
  Close();
  if (!StartSession()) {
    Error = "The scanner library cannot start";
    return false;
  }
  FStarted = true;
  SANE_Handle h = nullptr;
  SANE_Status s = Sane.sane_open(DeviceName.c_str(), &h);
  if (s != SANE_STATUS_GOOD || !h) {
    Error = "Cannot open the scanner \"" + DeviceName + "\": " + Sane.sane_strstatus(s);
    Close();
    return false;
  }
  FHandle = h;
  return true;
}

void TIESaneScanner::Close() {
  if (FHandle) {
    Sane.sane_cancel(FHandle);
    Sane.sane_close(FHandle);
    FHandle = nullptr;
  }
  if (FStarted) {
    FStarted = false;
    EndSession();
  }
}

int TIESaneScanner::FindOption(const std::string& Name) const {
  if (!FHandle) return -1;
  SANE_Int count = 0;
  if (Sane.sane_control_option(FHandle, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD) return -1;
  for (SANE_Int i = 1; i < count; ++i) {
    const SANE_Option_Descriptor* d = Sane.sane_get_option_descriptor(FHandle, i);
    if (!d || !d->name || Name != d->name) continue;
    if (!SANE_OPTION_IS_ACTIVE(d->cap) || !SANE_OPTION_IS_SETTABLE(d->cap)) return -1;
    return i;
  }
  return -1;
}

bool TIESaneScanner::HasOption(const std::string& Name) const { return FindOption(Name) >= 0; }

bool TIESaneScanner::GetNumber(const std::string& Name, double& Value) const {
  int i = FindOption(Name);
  if (i < 0) return false;
  const SANE_Option_Descriptor* d = Sane.sane_get_option_descriptor(FHandle, i);
  if ((d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED) || d->size != sizeof(SANE_Word)) return false;
  SANE_Word w = 0;
  if (Sane.sane_control_option(FHandle, i, SANE_ACTION_GET_VALUE, &w, nullptr) != SANE_STATUS_GOOD) return false;
  Value = d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : static_cast<double>(w);
  return true;
}

bool TIESaneScanner::GetConstraint(const std::string& Name, TIESaneConstraint& C) const {
  int i = FindOption(Name);
  if (i < 0) return false;
  const SANE_Option_Descriptor* d = Sane.sane_get_option_descriptor(FHandle, i);
  C = TIESaneConstraint{};
  auto num = [d](SANE_Word w) { return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : static_cast<double>(w); };
  switch (d->constraint_type) {
    case SANE_CONSTRAINT_RANGE:
      C.IsRange = true;
      C.Min = num(d->constraint.range->min);
      C.Max = num(d->constraint.range->max);
      C.Step = num(d->constraint.range->quant);
      break;
    case SANE_CONSTRAINT_WORD_LIST:
      for (SANE_Int k = 1; k <= d->constraint.word_list[0]; ++k) C.Values.push_back(num(d->constraint.word_list[k]));
      break;
    case SANE_CONSTRAINT_STRING_LIST:
      for (int k = 0; d->constraint.string_list[k]; ++k) C.Strings.push_back(d->constraint.string_list[k]);
      break;
    default:
      break;
  }
  return true;
}

bool TIESaneScanner::SetNumber(const std::string& Name, double Value) {
  int i = FindOption(Name);
  if (i < 0) return false;
  const SANE_Option_Descriptor* d = Sane.sane_get_option_descriptor(FHandle, i);
  if (d->size != sizeof(SANE_Word)) return false;
  TIESaneConstraint c;
  GetConstraint(Name, c);
  if (c.IsRange) {
    Value = std::clamp(Value, c.Min, c.Max);
  } else if (!c.Values.empty()) {
    double best = c.Values.front();
    for (double v : c.Values)
      if (std::fabs(v - Value) < std::fabs(best - Value)) best = v;
    Value = best;
  }
  SANE_Word w;
  switch (d->type) {
    case SANE_TYPE_INT:
    case SANE_TYPE_BOOL:
      w = static_cast<SANE_Word>(std::lround(Value));
      break;
    case SANE_TYPE_FIXED:
      w = SANE_FIX(Value);
      break;
    default:
      return false;
  }
  return Sane.sane_control_option(FHandle, i, SANE_ACTION_SET_VALUE, &w, nullptr) == SANE_STATUS_GOOD;
}

bool TIESaneScanner::SetString(const std::string& Name, const std::string& Value) {
  int i = FindOption(Name);
  if (i < 0) return false;
  const SANE_Option_Descriptor* d = Sane.sane_get_option_descriptor(FHandle, i);
  if (d->type != SANE_TYPE_STRING || d->size <= 0 || Value.size() >= static_cast<size_t>(d->size)) return false;
  std::vector<char> buf(static_cast<size_t>(d->size), 0);
  std::memcpy(buf.data(), Value.data(), Value.size());
  return Sane.sane_control_option(FHandle, i, SANE_ACTION_SET_VALUE, buf.data(), nullptr) == SANE_STATUS_GOOD;
}

bool TIESaneScanner::IsMillimetres(const std::string& Name) const {
  int i = FindOption(Name);
  return i >= 0 && Sane.sane_get_option_descriptor(FHandle, i)->unit == SANE_UNIT_MM;
}

TIESaneScanner::TResult TIESaneScanner::ScanPage(TIEBitmap* Bitmap, const std::function<bool(int)>& Progress,
                                                 std::string& Error) {
  if (!FHandle || !Bitmap) {
    Error = "No scanner is open";
    return srError;
  }
  std::vector<TFrame> frames;
  int lastPercent = -1;
  auto report = [&](int Percent) {
    if (Percent == lastPercent || !Progress) return true;
    lastPercent = Percent;
    return Progress(Percent);
  };
  for (;;) {
    SANE_Status s = Sane.sane_start(FHandle);
    if (s == SANE_STATUS_NO_DOCS) {
      Sane.sane_cancel(FHandle);
      return frames.empty() ? srNoDocs : srError;
    }
    if (s != SANE_STATUS_GOOD) {
      Error = std::string("The scan does not start: ") + Sane.sane_strstatus(s);
      Sane.sane_cancel(FHandle);
      return srError;
    }
    TFrame f;
    if (Sane.sane_get_parameters(FHandle, &f.P) != SANE_STATUS_GOOD || f.P.bytes_per_line <= 0 ||
        f.P.pixels_per_line <= 0 || (f.P.depth != 1 && f.P.depth != 8 && f.P.depth != 16)) {
      Error = "The scanner describes a page this program cannot take";
      Sane.sane_cancel(FHandle);
      return srError;
    }
    // A colour page in three frames counts each frame as a third of the work.
    const bool single = f.P.format == SANE_FRAME_GRAY || f.P.format == SANE_FRAME_RGB;
    const int parts = single ? 1 : 3, part = static_cast<int>(frames.size());
    const int64_t total = f.P.lines > 0 ? static_cast<int64_t>(f.P.lines) * f.P.bytes_per_line : -1;
    if (total > 0) f.Data.reserve(static_cast<size_t>(total));
    // Reads of a few rows each, so progress moves (and an abort is seen) during the page.
    std::vector<uint8_t> chunk(static_cast<size_t>(std::max(f.P.bytes_per_line * 8, 4096)));
    for (;;) {
      SANE_Int got = 0;
      s = Sane.sane_read(FHandle, chunk.data(), static_cast<SANE_Int>(chunk.size()), &got);
      if (s == SANE_STATUS_EOF) break;
      if (s != SANE_STATUS_GOOD) {
        Error = std::string("The scan failed: ") + Sane.sane_strstatus(s);
        Sane.sane_cancel(FHandle);
        return s == SANE_STATUS_CANCELLED ? srCancelled : srError;
      }
      f.Data.insert(f.Data.end(), chunk.begin(), chunk.begin() + got);
      if (total > 0) {
        const int64_t done = std::min<int64_t>(static_cast<int64_t>(f.Data.size()), total);
        if (!report(static_cast<int>((part * 100 + done * 100 / total) / parts))) {
          Sane.sane_cancel(FHandle);
          return srCancelled;
        }
      }
    }
    const bool last = f.P.last_frame != 0;
    frames.push_back(std::move(f));
    if (last || single || frames.size() >= 3) break;
  }
  // The page is complete. No cancel here: the next page of a batch starts with the next
  // ScanPage, and Close ends the batch.

  const SANE_Parameters& p0 = frames.front().P;
  const int w = p0.pixels_per_line;
  int h = static_cast<int>(frames.front().Data.size() / static_cast<size_t>(p0.bytes_per_line));
  for (const TFrame& f : frames)
    h = std::min(h, static_cast<int>(f.Data.size() / static_cast<size_t>(f.P.bytes_per_line)));
  if (h <= 0) {
    Error = "The scanner sent no image";
    return srError;
  }
  TIEPixelFormat pf = p0.format == SANE_FRAME_GRAY ? (p0.depth == 1 ? ie1g : ie8g) : ie24RGB;
  if (!Bitmap->Allocate(w, h, pf)) {
    Error = "Out of memory";
    return srError;
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* dst = Bitmap->Scanline(y);
    if (pf == ie1g) {
      // The scanner's set bits are black; ours are white.
      const uint8_t* src = frames[0].Data.data() + static_cast<size_t>(y) * p0.bytes_per_line;
      const int bytes = (w + 7) / 8;
      for (int b = 0; b < bytes; ++b) dst[b] = static_cast<uint8_t>(~src[b]);
      if (w % 8) dst[bytes - 1] &= static_cast<uint8_t>(0xFF << (8 - w % 8));
    } else if (pf == ie8g) {
      const uint8_t* src = frames[0].Data.data() + static_cast<size_t>(y) * p0.bytes_per_line;
      for (int x = 0; x < w; ++x) dst[x] = Sample(src, x, p0.depth);
    } else if (p0.format == SANE_FRAME_RGB) {
      const uint8_t* src = frames[0].Data.data() + static_cast<size_t>(y) * p0.bytes_per_line;
      for (int x = 0; x < w; ++x) {
        dst[3 * x + 2] = Sample(src, 3 * x, p0.depth);
        dst[3 * x + 1] = Sample(src, 3 * x + 1, p0.depth);
        dst[3 * x + 0] = Sample(src, 3 * x + 2, p0.depth);
      }
    } else {
      std::memset(dst, 0, static_cast<size_t>(w) * 3);
      for (const TFrame& f : frames) {
        const int channel = f.P.format == SANE_FRAME_RED ? 2 : f.P.format == SANE_FRAME_GREEN ? 1 : 0;
        const uint8_t* src = f.Data.data() + static_cast<size_t>(y) * f.P.bytes_per_line;
        const int fw = std::min(w, f.P.pixels_per_line);
        for (int x = 0; x < fw; ++x) dst[3 * x + channel] = Sample(src, x, f.P.depth);
      }
    }
  }
  report(100);
  return srOK;
}
