// Replays the stored inputs of every fuzz target (fuzz/regressions/<target>/) and the seeds the
// seed generator writes for it (fuzz_mkseeds, run by the CTest fixture before these cases) through
// the same entry points the fuzzers run, at the program's own read budget (its memory limit of
// 2 GiB, not the fuzzers' 64 MB). An input that once crashed a parser must now pass under the
// sanitizers, and what it costs is bounded in the units the code itself counts, the same on every
// machine however busy: the read budget's bytes held at once and its work, the drawing work of a
// playback, and the picture storage held at once (every copy of a picture counts). No bound is a
// time. A replay still running far past any honest cost (processor time or time on the clock)
// is taken as a hang: the program ends, naming the input. The time counted is the whole
// process's and its children's (the HD Photo decoder runs in a child process), and a hang in a
// child ends that child too. Every stored folder must belong to a target, so none is silently
// skipped, and every target is replayed by one of the suites (each its own CTest test).
#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "platform/rtl/readbudget.h"
#include "platform/win/gdi_surface.h"

#define ORV_FUZZ_ENTRY(name) extern "C" int orvFuzz_##name(const uint8_t* Data, size_t Size);
#include "fuzz_entries.inc"
#undef ORV_FUZZ_ENTRY

// The sanitizer runtime's call that returns freed memory to the system; absent (null) in a
// build without the sanitizers.
extern "C" void __sanitizer_purge_allocator() __attribute__((weak));

namespace {

struct FuzzEntry {
  const char* Name;
  int (*Run)(const uint8_t* Data, size_t Size);
};

void PrintTo(const FuzzEntry& E, std::ostream* Out) { *Out << E.Name; }

const std::vector<FuzzEntry>& Entries() {
  static const std::vector<FuzzEntry> entries = {
#define ORV_FUZZ_ENTRY(name) {#name, orvFuzz_##name},
#include "fuzz_entries.inc"
#undef ORV_FUZZ_ENTRY
  };
  return entries;
}

std::filesystem::path RegressionsFolder() {
  const char* src = std::getenv("ORVANTA_SOURCE_DIR");
  return std::filesystem::path(src ? src : ".") / "fuzz" / "regressions";
}

// The seed generator's folder (written by the fixture that runs fuzz_mkseeds).
std::filesystem::path SeedsFolder() { return std::filesystem::path(ORVANTA_FUZZ_SEEDS_DIR); }

std::vector<uint8_t> ReadBytes(const std::filesystem::path& File) {
  std::ifstream in(File, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& Dir) {
  std::vector<std::filesystem::path> files;
  if (!std::filesystem::is_directory(Dir)) return files;
  for (const auto& f : std::filesystem::directory_iterator(Dir))
    if (f.is_regular_file()) files.push_back(f.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Processor time of the whole process (every thread), in seconds: unlike the time on the clock,
// it hardly depends on how busy the machine is.
double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Processor time of the child processes that ended and were waited for.
double EndedChildrenSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return sec(u.ru_utime) + sec(u.ru_stime);
}

// The child processes still running (or not yet waited for), with the processor time each has
// used so far, read from /proc: the children each of this process's threads made, as the
// threads' "children" files list them, or, where the system keeps no such list, from the status
// of every process.
struct TLiveChild {
  pid_t Pid;
  double Seconds;
};

// The user and system time a process's stat line gives, and its parent; false when the line
// cannot be read.
bool StatTimes(const std::string& Stat, long& Parent, double& Seconds) {
  // pid (name) state ppid ... with user and system time the 14th and 15th fields; the name
  // may hold spaces and parentheses, so the fields are counted from its last ')'.
  const size_t close = Stat.rfind(')');
  if (close == std::string::npos) return false;
  std::vector<std::string> f;
  std::string field;
  for (size_t i = close + 2; i <= Stat.size(); ++i) {
    if (i == Stat.size() || Stat[i] == ' ') {
      f.push_back(field);
      field.clear();
    } else {
      field += Stat[i];
    }
  }
  // f[0] is the state (field 3), so field n is f[n - 3].
  if (f.size() < 13) return false;
  static const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  Parent = std::atol(f[1].c_str());
  Seconds = (std::atof(f[11].c_str()) + std::atof(f[12].c_str())) / tick;
  return true;
}

std::string FirstLine(const std::string& File) {
  std::ifstream in(File);
  std::string line;
  std::getline(in, line);
  return line;
}

std::vector<TLiveChild> LiveChildren() {
  std::vector<TLiveChild> found;
  const pid_t self = getpid();
  auto add = [&](long Pid) {
    long parent = 0;
    double seconds = 0;
    if (StatTimes(FirstLine("/proc/" + std::to_string(Pid) + "/stat"), parent, seconds) && parent == self)
      found.push_back(TLiveChild{static_cast<pid_t>(Pid), seconds});
  };
  // The threads' own lists: a look costs this process's threads, not the whole machine's
  // processes.
  if (DIR* tasks = opendir("/proc/self/task")) {
    bool listed = false;
    while (const dirent* e = readdir(tasks)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/children");
      if (!in) continue;
      listed = true;
      long pid = 0;
      while (in >> pid) add(pid);
    }
    closedir(tasks);
    if (listed) return found;
  }
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* e = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != 0) continue;
    add(pid);
  }
  closedir(proc);
  return found;
}

// What one input may cost. Work: the read budget's units (a JPEG's passes over its blocks) and a
// playback's drawing work (each pixel a fill or a blit paints, each step of a thin line), which
// the budgets of the code hold each file to; no stored input or seed comes within a twentieth of
// it (ORVANTA_FUZZ_REPLAY_TIMES=1 lists what each costs: the costliest, a polygon of 16,384 points
// zig-zagging through a metafile's frame, draws 50 million units). Memory: the read budget holds every
// reading of the process to its limit together, and the pictures the input makes the libraries
// hold at once (counted as each bitmap's storage is set up and freed) are that limit at most,
// with room for the pictures no file declares (a target's canvases of a few pixels, a view's).
constexpr double kInputWork = double(int64_t(1) << 30);
constexpr int64_t kStorageBesideTheBudget = int64_t(64) << 20;
// An input still running after this much processor time (the process's and its children's) is
// taken as a hang, and the program ends naming it rather than waiting for the run's time-out: far
// above what the costliest stored input takes under the sanitizers on a machine busy many times
// over (building pictures of a gigabyte or more, some seconds).
constexpr double kHangSeconds = 60.0;
// An input that blocks (waits on a pipe, a lock or a child that never ends) uses no processor
// time, so the watch also bounds the time on the clock: far above what the slowest input takes on
// a machine busy many times over, and below the CI's time-out of a test, so the input is named.
constexpr double kWallBound = 100.0;

// How often the watch wakes, and after how many wakes it looks for children still running
// (reading /proc): once a second.
constexpr std::chrono::milliseconds kWatchTick{100};
constexpr int kTicksPerLook = 10;

// Processor time of one thread (the watch's), in seconds.
double ThreadSeconds(pthread_t Thread) {
  clockid_t clock;
  timespec t{};
  if (pthread_getcpuclockid(Thread, &clock) != 0 || clock_gettime(clock, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Watches the input being replayed from a thread of its own. Limit: the processor time (the
// process's and its children's) after which a replay is taken as a hang; WallLimit: the time on
// the clock after which it is taken as blocked. The watch's own work (waking, looking for
// children in /proc) is the process's processor time too, but never charged to the input.
class TReplayWatch {
public:
  using TLook = std::function<std::vector<TLiveChild>()>;
  explicit TReplayWatch(double Limit = kHangSeconds, double WallLimit = kWallBound,
                        std::chrono::milliseconds Tick = kWatchTick, int TicksPerLook = kTicksPerLook,
                        TLook Look = LiveChildren)
      : FLimit(Limit), FWallLimit(WallLimit), FTick(Tick), FTicksPerLook(TicksPerLook), FLook(std::move(Look)),
        FThread([this] { Watch(); }) {}
  ~TReplayWatch() {
    {
      std::lock_guard<std::mutex> g(FLock);
      FQuit = true;
    }
    FWake.notify_all();
    FThread.join();
  }
  // Runs one input; returns the processor time it took, its child processes' included (those it
  // waited for: a replay that leaves a child running is taken as a hang by the watch).
  template <class F>
  double Run(const std::string& Name, F&& Replay) {
    // The memory earlier inputs freed is given back first: the sanitizer's allocator keeps it
    // (its quarantine and caches), and a reader that decodes in a child process (HD Photo)
    // would pay for copying the page tables of all of it at every fork, more so on a busy
    // machine, so one input's time would depend on the inputs before it.
    if (__sanitizer_purge_allocator != nullptr) __sanitizer_purge_allocator();
    {
      std::lock_guard<std::mutex> g(FLock);
      FName = Name;
      FStart = ProcessSeconds();
      FWatchStart = ThreadSeconds(FThread.native_handle());
      FStartChildren = EndedChildrenSeconds();
      FWallStart = std::chrono::steady_clock::now();
      FTicks = 0;
      FLooks = 0;
      FBusy = true;
    }
    Replay();
    std::lock_guard<std::mutex> g(FLock);
    FBusy = false;
    return Took();
  }
  // The wakes and the looks for children during the last (or current) replay.
  int Ticks() {
    std::lock_guard<std::mutex> g(FLock);
    return FTicks;
  }
  int Looks() {
    std::lock_guard<std::mutex> g(FLock);
    return FLooks;
  }

private:
  // The processor time of the replay so far, less the watch's own. Caller holds FLock.
  double Took() {
    const double watch = ThreadSeconds(FThread.native_handle()) - FWatchStart;
    return ProcessSeconds() - FStart - watch + EndedChildrenSeconds() - FStartChildren;
  }
  void Watch() {
    std::unique_lock<std::mutex> g(FLock);
    while (!FQuit) {
      FWake.wait_for(g, FTick);
      if (!FBusy) continue;
      // Children still running are looked for once a second on the clock (not at every wake):
      // a look reads /proc.
      const double onClock = std::chrono::duration<double>(std::chrono::steady_clock::now() - FWallStart).count();
      const bool look = ++FTicks % FTicksPerLook == 0 || onClock > FWallLimit;
      std::vector<TLiveChild> live;
      if (look) {
        ++FLooks;
        live = FLook();
      }
      double took = Took();
      for (const TLiveChild& c : live) took += c.Seconds;
      if (took > FLimit || onClock > FWallLimit) {
        // The children go first: ended with the program, they would run on unwatched.
        for (const TLiveChild& c : live) kill(c.Pid, SIGKILL);
        if (took > FLimit)
          std::fprintf(stderr, "fuzz replay: %s still running after %.1f s of processor time: a hang\n", FName.c_str(), FLimit);
        else
          std::fprintf(stderr, "fuzz replay: %s still running after %.1f s on the clock: blocked\n", FName.c_str(), FWallLimit);
        std::fflush(stderr);
        std::_Exit(3);
      }
    }
  }
  const double FLimit, FWallLimit;
  const std::chrono::milliseconds FTick;
  const int FTicksPerLook;
  const TLook FLook;
  std::chrono::steady_clock::time_point FWallStart;
  std::mutex FLock;
  std::condition_variable FWake;
  std::string FName;
  double FStart = 0, FWatchStart = 0, FStartChildren = 0;
  int FTicks = 0, FLooks = 0;
  bool FBusy = false;
  bool FQuit = false;
  std::thread FThread;
};

// The picture storage the libraries hold while an input runs, and the most they held at once
// (IEStorageObserver, told of every bitmap's storage as it is set up and freed).
std::atomic<int64_t> gReplayStorage{0}, gReplayStoragePeak{0};
void ReplayObserveStorage(int64_t Bytes) {
  const int64_t now = gReplayStorage.fetch_add(Bytes) + Bytes;
  int64_t peak = gReplayStoragePeak.load();
  while (now > peak && !gReplayStoragePeak.compare_exchange_weak(peak, now)) {
  }
}

// What one input cost, in the code's own units.
struct TReplayCost {
  double Work = 0;          // the read budget's units and the drawing work
  int64_t Held = 0;         // the most bytes the read budget held at once
  int64_t Storage = 0;      // the most picture storage held at once
  double Seconds = 0;       // processor time, for the listing only
};

// Replays one input through E, watched against a hang, and counts what it cost.
TReplayCost ReplayOne(TReplayWatch& Watch, const FuzzEntry& E, const std::string& Name, const std::vector<uint8_t>& Bytes,
                      int& Result) {
  TReplayCost cost;
  TReadBudget::ResetProcessPeak();
  const double work = TReadBudget::WorkSpentInProcess();
  const unsigned long long drawn = GdiDrawnWork();
  gReplayStorage.store(0);
  gReplayStoragePeak.store(0);
  IEStorageObserver = &ReplayObserveStorage;
  cost.Seconds = Watch.Run(Name, [&] { Result = E.Run(Bytes.data(), Bytes.size()); });
  IEStorageObserver = nullptr;
  cost.Work = TReadBudget::WorkSpentInProcess() - work + static_cast<double>(GdiDrawnWork() - drawn);
  cost.Held = TReadBudget::ProcessPeakBytes();
  cost.Storage = gReplayStoragePeak.load();
  return cost;
}

// Replays every file of Files through E, each within the bounds.
void ReplayFiles(const FuzzEntry& E, const std::vector<std::filesystem::path>& Files, const char* Kind) {
  TReplayWatch watch;
  const int64_t limit = TReadBudget::MemoryLimit();
  ASSERT_EQ(limit, ReadBudgetMemoryLimitBytes) << "the inputs are replayed at the program's own limit";
  for (const auto& f : Files) {
    const std::string name = std::string(E.Name) + " " + Kind + " " + f.filename().string();
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = ReadBytes(f);
    int result = -1;
    const TReplayCost cost = ReplayOne(watch, E, name, bytes, result);
    EXPECT_EQ(result, 0);
    EXPECT_LE(cost.Held, limit) << name << ": the read budget held more than its limit";
    EXPECT_LE(cost.Storage, limit + kStorageBesideTheBudget)
        << name << " held " << cost.Storage << " bytes of pictures at once, more than the read budget allows";
    EXPECT_LE(cost.Work, kInputWork) << name << " cost " << cost.Work << " units of work";
    // ORVANTA_FUZZ_REPLAY_TIMES=1 lists every input's cost (and its processor time, which no
    // case bounds).
    if (std::getenv("ORVANTA_FUZZ_REPLAY_TIMES") != nullptr)
      std::printf("%14.0f units %6lld MB held %6lld MB pictures %8.3f s  %s\n", cost.Work,
                  static_cast<long long>(cost.Held >> 20), static_cast<long long>(cost.Storage >> 20), cost.Seconds,
                  name.c_str());
  }
}

class FuzzReplay : public ::testing::TestWithParam<FuzzEntry> {};

}  // namespace

TEST_P(FuzzReplay, StoredInputsPass) {
  const FuzzEntry& e = GetParam();
  // The empty input reaches every parser's shortest path.
  static const uint8_t none = 0;
  EXPECT_EQ(e.Run(&none, 0), 0);
  ReplayFiles(e, FilesIn(RegressionsFolder() / e.Name), "regression");
}

// The generated seeds of every target: the inputs each fuzzer starts from, made by the project's
// own writers, so each parser's ordinary paths run under the sanitizers too.
TEST_P(FuzzReplay, GeneratedSeedsPass) {
  const FuzzEntry& e = GetParam();
  ASSERT_TRUE(std::filesystem::is_directory(SeedsFolder()))
      << SeedsFolder() << " is missing: CTest writes it with fuzz_mkseeds before these cases";
  ReplayFiles(e, FilesIn(SeedsFolder() / e.Name), "seed");
}

// The targets whose inputs cost the most at the program's limit (pictures of a gigabyte from a
// few kilobytes: layer files of many large layers, JPEG 2000 code streams of 132 megapixels, PNGs
// of 539) have suites of their own, so that CTest runs them side by side and no suite takes long;
// every other target, a new one too, is replayed by OtherTargets.
namespace {

const std::vector<std::vector<std::string>> kReplayOwnSuites = {{"lyr", "iev"}, {"formats"}, {"jpeg2000", "hdphoto"}};

std::vector<FuzzEntry> EntriesOf(size_t Suite) {
  std::vector<FuzzEntry> of;
  for (const FuzzEntry& e : Entries()) {
    size_t suite = kReplayOwnSuites.size();
    for (size_t k = 0; k < kReplayOwnSuites.size(); ++k)
      for (const std::string& name : kReplayOwnSuites[k])
        if (name == e.Name) suite = k;
    if (suite == Suite) of.push_back(e);
  }
  return of;
}

std::string EntryName(const ::testing::TestParamInfo<FuzzEntry>& I) { return I.param.Name; }

}  // namespace

INSTANTIATE_TEST_SUITE_P(LayersAndObjects, FuzzReplay, ::testing::ValuesIn(EntriesOf(0)), EntryName);
INSTANTIATE_TEST_SUITE_P(NamedFormats, FuzzReplay, ::testing::ValuesIn(EntriesOf(1)), EntryName);
INSTANTIATE_TEST_SUITE_P(Jpeg2000AndHdPhoto, FuzzReplay, ::testing::ValuesIn(EntriesOf(2)), EntryName);
INSTANTIATE_TEST_SUITE_P(OtherTargets, FuzzReplay, ::testing::ValuesIn(EntriesOf(kReplayOwnSuites.size())), EntryName);

// Every target a suite of its own names is a target.
TEST(FuzzReplayFolders, EveryTargetASuiteNamesExists) {
  for (const auto& suite : kReplayOwnSuites)
    for (const std::string& name : suite) {
      bool known = false;
      for (const FuzzEntry& e : Entries()) known = known || name == e.Name;
      EXPECT_TRUE(known) << name << " is no fuzz target";
    }
}

TEST(FuzzReplayFolders, EveryStoredFolderBelongsToATarget) {
  ASSERT_TRUE(std::filesystem::is_directory(RegressionsFolder()));
  for (const auto& d : std::filesystem::directory_iterator(RegressionsFolder())) {
    if (!d.is_directory()) continue;
    bool known = false;
    for (const FuzzEntry& e : Entries()) known = known || d.path().filename() == e.Name;
    EXPECT_TRUE(known) << d.path().filename() << " is no fuzz target";
  }
}

namespace {

// Spends Seconds of this process's processor time.
void SpendProcessorTime(double Seconds) {
  const double from = ProcessSeconds();
  volatile unsigned long long sink = 0;
  while (ProcessSeconds() - from < Seconds)
    for (int i = 0; i < 100000; ++i) sink = sink + static_cast<unsigned long long>(i);
}

}  // namespace

// An input decoded in a child process (as the HD Photo decoder does) counts the child's
// processor time, not only the waiting parent's.
TEST(FuzzReplayWatch, CountsTheTimeOfAChildProcess) {
  TReplayWatch watch;
  const double took = watch.Run("work in a child", [] {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      SpendProcessorTime(0.3);
      _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) ASSERT_EQ(errno, EINTR);
  });
  EXPECT_GE(took, 0.3);
}

// What the watch does while an input runs (waking, reading /proc for children) is the process's
// processor time, but the input's time leaves it out: an input that waits while the watch works
// is charged none of that work. And the watch looks for children once every so many wakes, not
// at every wake once the first look is due.
TEST(FuzzReplayWatch, ItsOwnWorkIsNotChargedToTheInput) {
  constexpr double kLookCost = 0.02;
  constexpr int kTicksPerLook = 3, kLooks = 6;
  std::atomic<int> looks{0};
  TReplayWatch watch(1e6, 1e6, std::chrono::milliseconds(2), kTicksPerLook, [&] {
    SpendProcessorTime(kLookCost);
    ++looks;
    return LiveChildren();
  });
  const double took = watch.Run("an input waiting while the watch looks", [&] {
    // Waits for the looks (bounded against a hang), using next to no processor time itself.
    for (int i = 0; i < 120000 && looks.load() < kLooks; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_GE(looks.load(), kLooks);
  EXPECT_LT(took, kLooks * kLookCost / 2) << "charged " << took << " s for " << looks.load() << " looks";
  // Looks come every kTicksPerLook wakes, from the first wake on.
  EXPECT_LE(watch.Looks(), watch.Ticks() / kTicksPerLook);
  EXPECT_GE(watch.Looks(), watch.Ticks() / kTicksPerLook - 1);
}

// The watch ends a replay whose child runs on past the processor-time limit, or blocks past the
// limit on the clock without using the processor: the child is ended first, then the program,
// naming the input.
struct TStuckChild {
  const char* Name;
  bool Spins;          // uses the processor; otherwise waits for ever
  double CpuLimit, WallLimit;
  const char* Said;
};
void PrintTo(const TStuckChild& C, std::ostream* Out) { *Out << C.Name; }

class FuzzReplayWatchDeathTest : public ::testing::TestWithParam<TStuckChild> {};

TEST_P(FuzzReplayWatchDeathTest, EndsAChildThatRunsTooLong) {
  const TStuckChild& c = GetParam();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The file the stuck child's number is written to: named by this process, and handed to the
  // death test's process (which runs this body again) through the environment.
  constexpr const char* kPidFileVar = "ORVANTA_REPLAY_TEST_CHILD_PID_FILE";
  if (std::getenv(kPidFileVar) == nullptr) {
    const std::string made = (std::filesystem::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") /
                              ("fuzz-replay-child-" + std::to_string(getpid())))
                                 .string();
    setenv(kPidFileVar, made.c_str(), 1);
    std::filesystem::remove(made);
  }
  const std::filesystem::path pidFile = std::getenv(kPidFileVar);
  EXPECT_EXIT(
      {
        TReplayWatch watch(c.CpuLimit, c.WallLimit);
        watch.Run(c.Name, [&] {
          const pid_t pid = fork();
          if (pid == 0) {
            if (c.Spins) SpendProcessorTime(1e9);
            for (;;) pause();
          }
          std::ofstream(pidFile) << pid;
          int status = 0;
          while (waitpid(pid, &status, 0) < 0) {
          }
        });
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(3), std::string(c.Name) + " still running after .*" + c.Said);
  long pid = 0;
  std::ifstream(pidFile) >> pid;
  std::filesystem::remove(pidFile);
  unsetenv(kPidFileVar);
  ASSERT_GT(pid, 0);
  // The child was sent its end before the program ended: it is gone, or a zombie about to be
  // reaped; never running on.
  char state = 'X';
  for (int i = 0; i < 10000000; ++i) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) break;
    state = stat[stat.rfind(')') + 2];
    if (state == 'Z' || state == 'X') break;
    std::this_thread::yield();
  }
  if (state != 'Z' && state != 'X') kill(static_cast<pid_t>(pid), SIGKILL);
  EXPECT_TRUE(state == 'Z' || state == 'X') << "the child was left in state " << state;
}

// The spinning child's clock limit is far off, so its processor time ends it; the waiting child
// uses none, so only the clock can.
INSTANTIATE_TEST_SUITE_P(Children, FuzzReplayWatchDeathTest,
                         ::testing::Values(TStuckChild{"a_spinning_child", true, 0.3, 1e6, "processor time: a hang"},
                                           TStuckChild{"a_waiting_child", false, 1e6, 0.5, "on the clock: blocked"}),
                         [](const ::testing::TestParamInfo<TStuckChild>& I) { return std::string(I.param.Name); });
