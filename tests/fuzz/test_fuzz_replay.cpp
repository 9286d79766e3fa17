// Replays the stored inputs of every fuzz target (fuzz/regressions/<target>/) and the seeds the
// seed generator writes for it (fuzz_mkseeds, run by the CTest fixture before these cases) through
// the same entry points the fuzzers run. An input that once crashed a parser must now pass under
// the sanitizers, within a bound of processor time: a slow input fails, and one that runs on far
// past the bound (a hang) ends the program with its name. Every stored folder must belong to a
// target, so none is silently skipped.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#define ORV_FUZZ_ENTRY(name) extern "C" int orvFuzz_##name(const uint8_t* Data, size_t Size);
#include "fuzz_entries.inc"
#undef ORV_FUZZ_ENTRY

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

// The processor time one input may take under the test build's sanitizers. The slowest stored
// input or seed takes under a tenth of a second; one taking ten times that is a fault to look at
// (ORVANTA_FUZZ_REPLAY_TIMES=1 lists the times).
constexpr double kInputBound = 1.0;
// An input still running at this many times the bound (the fuzzers' own time-out of 10 seconds)
// is taken as a hang: the program ends, naming it, rather than waiting for the run's time-out.
constexpr double kHangFactor = 10.0;

// Watches the input being replayed from a thread of its own.
class TReplayWatch {
public:
  TReplayWatch() : FThread([this] { Watch(); }) {}
  ~TReplayWatch() {
    {
      std::lock_guard<std::mutex> g(FLock);
      FQuit = true;
    }
    FWake.notify_all();
    FThread.join();
  }
  // Runs one input; returns the processor time it took.
  template <class F>
  double Run(const std::string& Name, F&& Replay) {
    {
      std::lock_guard<std::mutex> g(FLock);
      FName = Name;
      FStart = ProcessSeconds();
      FBusy = true;
    }
    Replay();
    std::lock_guard<std::mutex> g(FLock);
    FBusy = false;
    return ProcessSeconds() - FStart;
  }

private:
  void Watch() {
    std::unique_lock<std::mutex> g(FLock);
    while (!FQuit) {
      FWake.wait_for(g, std::chrono::milliseconds(100));
      if (FBusy && ProcessSeconds() - FStart > kInputBound * kHangFactor) {
        std::fprintf(stderr, "fuzz replay: %s still running after %.0f s of processor time: a hang\n", FName.c_str(),
                     kInputBound * kHangFactor);
        std::fflush(stderr);
        std::_Exit(3);
      }
    }
  }
  std::mutex FLock;
  std::condition_variable FWake;
  std::string FName;
  double FStart = 0;
  bool FBusy = false;
  bool FQuit = false;
  std::thread FThread;
};

// Replays every file of Files through E, each within the bound.
void ReplayFiles(const FuzzEntry& E, const std::vector<std::filesystem::path>& Files, const char* Kind) {
  TReplayWatch watch;
  for (const auto& f : Files) {
    const std::string name = std::string(E.Name) + " " + Kind + " " + f.filename().string();
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = ReadBytes(f);
    int result = -1;
    const double took = watch.Run(name, [&] { result = E.Run(bytes.data(), bytes.size()); });
    EXPECT_EQ(result, 0);
    EXPECT_LE(took, kInputBound) << name << " took " << took << " s of processor time";
    // ORVANTA_FUZZ_REPLAY_TIMES=1 lists every input's processor time.
    if (std::getenv("ORVANTA_FUZZ_REPLAY_TIMES") != nullptr) std::printf("%8.3f s  %s\n", took, name.c_str());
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

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(Entries()),
                         [](const ::testing::TestParamInfo<FuzzEntry>& I) {
                           return std::string(I.param.Name);
                         });

TEST(FuzzReplayFolders, EveryStoredFolderBelongsToATarget) {
  ASSERT_TRUE(std::filesystem::is_directory(RegressionsFolder()));
  for (const auto& d : std::filesystem::directory_iterator(RegressionsFolder())) {
    if (!d.is_directory()) continue;
    bool known = false;
    for (const FuzzEntry& e : Entries()) known = known || d.path().filename() == e.Name;
    EXPECT_TRUE(known) << d.path().filename() << " is no fuzz target";
  }
}
