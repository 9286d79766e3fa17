#include "fuzz/fuzz_common.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/rtl/readbudget.h"

namespace orvfuzz {

// The pictures of one input may build no more than 64 MB (the read budget's limit is 2 GiB): a
// fuzzer's process has a memory limit of its own (libFuzzer's is 2 GB, the sanitizers' shadow
// besides), and an input of a few bytes may honestly declare a flat picture of hundreds of
// megapixels, which is no finding. The budget's limit itself, at its edges, is the tests' to
// check.
const TReadBudget::TLimit kFuzzPictureMemory(int64_t(64) << 20);

const std::string& ScratchFolder() {
  // Never destroyed: the exit handler below still needs the name.
  static const std::string* folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path p = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
                              ("orvfuzz-" + std::to_string(getpid()));
    std::filesystem::create_directories(p);
    auto* name = new std::string(p.string());
    // The folder goes with the process (libFuzzer ends a run through exit).
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchFolder(), ec);
    });
    return name;
  }();
  return *folder;
}

std::string WriteScratchFile(const std::string& Name, const uint8_t* Data, size_t Size) {
  const std::string path = ScratchFolder() + "/" + Name;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (Size) std::fwrite(Data, 1, Size, f);
    std::fclose(f);
  }
  return path;
}

}  // namespace orvfuzz
