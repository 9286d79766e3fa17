// Replays inputs through one fuzz entry point without libFuzzer, printing each input's processor
// time (the process's and its child processes', so the HD Photo decoder's child counts). Built as
// fuzz_replay_<target> with -DORVANTA_FUZZ_REPLAY=ON in any build, usually an optimised one
// without sanitizers: a unit the fuzzer wrote as slow is a finding only when it is slow there too.
//   fuzz_replay_TARGET FILE_OR_FOLDER...
// A folder's files are replayed in name order. The libraries' start-up (the entry point's first
// call) is done before the first input and not counted.
#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size);
// The custom mutators' byte mutation (fuzz_iev.cpp, fuzz_metafile.cpp): never called here.
extern "C" size_t LLVMFuzzerMutate(uint8_t*, size_t Size, size_t) { return Size; }

namespace {

double SecondsOf(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

// User and system time of this process and of its children that ended.
double ProcessorSeconds() {
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  return SecondsOf(self.ru_utime) + SecondsOf(self.ru_stime) + SecondsOf(children.ru_utime) +
         SecondsOf(children.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
    return 2;
  }
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    std::error_code ec;
    if (std::filesystem::is_directory(argv[i], ec)) {
      std::vector<std::filesystem::path> in;
      for (const auto& e : std::filesystem::directory_iterator(argv[i], ec))
        if (e.is_regular_file()) in.push_back(e.path());
      std::sort(in.begin(), in.end());
      files.insert(files.end(), in.begin(), in.end());
    } else {
      files.emplace_back(argv[i]);
    }
  }
  {
    const uint8_t none = 0;
    LLVMFuzzerTestOneInput(&none, 0);
  }
  double slowest = 0;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", f.c_str());
      return 1;
    }
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    const double from = ProcessorSeconds();
    LLVMFuzzerTestOneInput(data.data(), data.size());
    const double took = ProcessorSeconds() - from;
    slowest = std::max(slowest, took);
    std::printf("%8.3f s  %s\n", took, f.c_str());
    std::fflush(stdout);
  }
  std::printf("%8.3f s  slowest of %zu\n", slowest, files.size());
  return 0;
}
