// Linked into the libFuzzer programs only (fuzz/CMakeLists.txt), never into the replay of the
// stored inputs, which reads them at the program's own limit.
#include <cstdint>

#include "platform/rtl/readbudget.h"

namespace {

// The pictures an input reads may hold no more than 64 MB at once (the read budget's limit is
// 2 GiB): a fuzzer's process has a memory limit of its own (libFuzzer's is 2 GB, the
// sanitizers' shadow besides), and an input of a few bytes may honestly declare a flat picture
// of hundreds of megapixels, which is no finding. What the stored inputs cost at the program's
// limit is the replay's to check (tests/fuzz).
const TReadBudget::TLimit kFuzzLimitPictureMemory(int64_t(64) << 20);

}  // namespace
