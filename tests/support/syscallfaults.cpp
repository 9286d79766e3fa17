// The program's own stat, fchmod, fsync and unlink (see syscallfaults.h): each asks whether a
// fault is armed for it and the file it names, fails with that fault's error when one is, and
// otherwise calls the next definition (the sanitizer's or the C library's).
#include "tests/support/syscallfaults.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <utility>

namespace {

struct TArmedFault {
  bool Armed = false;
  TFaultedCall Call = TFaultedCall::Stat;
  int Error = 0;
  int Left = 0;  // -1: no end
  std::function<bool(const std::string&)> Matches;
};

std::mutex& FaultLock() {
  static std::mutex m;
  return m;
}
TArmedFault gFault;
int gMet = 0;
// Set while a fault's Matches runs, so that what it calls itself is never failed.
thread_local bool tAsking = false;

template <class F>
F NextCall(const char* Name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, Name));
}

std::string PathOfHandle(int Fd) {
  char buf[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(Fd);
  const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Whether this call fails: errno is set to the fault's error when it does.
bool Faulted(TFaultedCall Call, const std::string& Path) {
  if (tAsking) return false;
  std::lock_guard<std::mutex> lock(FaultLock());
  if (!gFault.Armed || gFault.Call != Call || gFault.Left == 0) return false;
  tAsking = true;
  const bool matches = gFault.Matches && gFault.Matches(Path);
  tAsking = false;
  if (!matches) return false;
  if (gFault.Left > 0) --gFault.Left;
  ++gMet;
  errno = gFault.Error;
  return true;
}

bool Armed(TFaultedCall Call) {
  if (tAsking) return false;
  std::lock_guard<std::mutex> lock(FaultLock());
  return gFault.Armed && gFault.Call == Call;
}

}  // namespace

void ArmSyscallFault(TFaultedCall Call, int Error, std::function<bool(const std::string& Path)> Matches, int Times) {
  std::lock_guard<std::mutex> lock(FaultLock());
  gFault = TArmedFault{true, Call, Error, Times, std::move(Matches)};
  gMet = 0;
}

void DisarmSyscallFaults() {
  std::lock_guard<std::mutex> lock(FaultLock());
  gFault = TArmedFault{};
}

int SyscallFaultsMet() {
  std::lock_guard<std::mutex> lock(FaultLock());
  return gMet;
}

extern "C" int stat(const char* File, struct stat* Buf) noexcept {
  static const auto next = NextCall<int (*)(const char*, struct stat*)>("stat");
  if (Armed(TFaultedCall::Stat) && Faulted(TFaultedCall::Stat, File)) return -1;
  return next(File, Buf);
}

extern "C" int fchmod(int Fd, mode_t Mode) noexcept {
  static const auto next = NextCall<int (*)(int, mode_t)>("fchmod");
  if (Armed(TFaultedCall::Fchmod) && Faulted(TFaultedCall::Fchmod, PathOfHandle(Fd))) return -1;
  return next(Fd, Mode);
}

extern "C" int fsync(int Fd) {
  static const auto next = NextCall<int (*)(int)>("fsync");
  if (Armed(TFaultedCall::Fsync) && Faulted(TFaultedCall::Fsync, PathOfHandle(Fd))) return -1;
  return next(Fd);
}

extern "C" int unlink(const char* Name) noexcept {
  static const auto next = NextCall<int (*)(const char*)>("unlink");
  if (Armed(TFaultedCall::Unlink) && Faulted(TFaultedCall::Unlink, Name)) return -1;
  return next(Name);
}
