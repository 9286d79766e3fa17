// Replacing files: 2,000 saves one after another into an empty folder and into a folder of
// 20,000 other files (a shoot's folder of photos). The two processor times should be close: a
// save does not read the whole folder (its sweep of what killed writers left runs when the
// folder changed by another's hand, not at every save).
//
// Release build, on a shared machine under load (processor time of the 2,000 saves):
//   sweeping at every save:           0.60 s empty,  11.59 s beside 20,000 files
//   sweeping when the folder changed: 0.37 s empty,   0.42 s beside 20,000 files (its one sweep)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/rtl/filereplace.h"
#include "platform/rtl/fileutils.h"

namespace {

const int kBenchSaves = 2000;

// A folder of Count files under the temporary folder, removed when the benchmark ends.
class TBenchFolder {
public:
  explicit TBenchFolder(int Count) {
    std::string name = GetTempPath() + "orv-bench-replace-XXXXXX";
    if (::mkdtemp(name.data()) == nullptr) return;
    FPath = name + "/";
    for (int i = 0; i < Count; ++i) std::ofstream(FPath + "IMG_" + std::to_string(i) + ".jpg") << "p";
  }
  ~TBenchFolder() {
    std::error_code ec;
    if (!FPath.empty()) std::filesystem::remove_all(FPath, ec);
  }
  const std::string& Path() const { return FPath; }

private:
  std::string FPath;
};

// The processor time of kBenchSaves saves of a small file into a folder of state.range(0) other
// files.
void BM_SavesIntoAFolder(benchmark::State& state) {
  // The flushes to the disk are waits, not processor time; they are left out as in the tests.
  setenv("ORVANTA_FILE_FLUSH", "0", 1);
  TBenchFolder folder(static_cast<int>(state.range(0)));
  if (folder.Path().empty()) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string file = folder.Path() + "r.rp3";
  const std::string content(4000, 'x');
  for (auto _ : state)
    for (int i = 0; i < kBenchSaves; ++i)
      if (!ReplaceFileContent(file, content)) {
        state.SkipWithError("a save failed");
        return;
      }
  state.SetItemsProcessed(state.iterations() * kBenchSaves);
}
BENCHMARK(BM_SavesIntoAFolder)->Arg(0)->Arg(20000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

