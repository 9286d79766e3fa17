// The run's cache of what the media suites ask ffmpeg alike (iotest::MadeOnceARun): a file made
// once a run, each suite given a copy of its own, and every suite making its own where the run has
// no cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "iotestcodecs.h"

namespace {

using iotest::ReadAll;

// ORVANTA_RUN_CACHE set to a folder (or unset, Folder empty) for the life of the object, as it was after.
class TCacheVariable {
public:
  explicit TCacheVariable(const std::string& Folder) {
    const char* now = std::getenv("ORVANTA_RUN_CACHE");
    FHad = now != nullptr;
    if (FHad) FSaved = now;
    if (Folder.empty()) {
      ::unsetenv("ORVANTA_RUN_CACHE");
    } else {
      ::setenv("ORVANTA_RUN_CACHE", Folder.c_str(), 1);
    }
  }
  ~TCacheVariable() {
    if (FHad) {
      ::setenv("ORVANTA_RUN_CACHE", FSaved.c_str(), 1);
    } else {
      ::unsetenv("ORVANTA_RUN_CACHE");
    }
  }

private:
  bool FHad = false;
  std::string FSaved;
};

size_t Lines(const std::string& Name) {
  const std::vector<uint8_t> bytes = ReadAll(Name);
  return size_t(std::count(bytes.begin(), bytes.end(), uint8_t('\n')));
}

size_t Entries(const std::string& Folder) {
  std::error_code ec;
  size_t n = 0;
  for (std::filesystem::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

// A command that counts its runs in a file and copies a source to the file named last: made once
// with a cache, each caller given a copy of its own (one damaged where it stands leaves the next
// whole), nothing kept of a command that fails and no temporary file left; without a cache, run
// at each call.
TEST(RunCache, AFileIsMadeOnceARunAndEachCallerGetsACopy) {
  if (iotest::FfmpegVersion().empty()) GTEST_SKIP() << "ffmpeg cannot run: the cache keys by its version";
  iotest::TTempDir dir;
  const std::string source = dir / "source.bin", counter = dir / "runs.txt", cache = dir / "cache";
  iotest::WriteFile(source, {'c', 'l', 'i', 'p'});
  const std::string make = "echo >> " + counter + " && cp " + source;
  const std::vector<uint8_t> clip = ReadAll(source);
  {
    TCacheVariable variable(cache);
    ASSERT_EQ(iotest::MadeOnceARun(make, dir / "a.mkv"), 0);
    ASSERT_EQ(iotest::MadeOnceARun(make, dir / "b.mkv"), 0);
    EXPECT_EQ(Lines(counter), 1u) << "runs of the command";
    EXPECT_EQ(ReadAll(dir / "a.mkv"), clip);
    EXPECT_EQ(ReadAll(dir / "b.mkv"), clip);
    iotest::WriteFile(dir / "a.mkv", {'x'});
    ASSERT_EQ(iotest::MadeOnceARun(make, dir / "c.mkv"), 0);
    EXPECT_EQ(ReadAll(dir / "c.mkv"), clip) << "a copy damaged by its caller changed the kept file";
    EXPECT_EQ(Lines(counter), 1u) << "runs of the command";
    // Another extension is another file (ffmpeg chooses the container by it).
    ASSERT_EQ(iotest::MadeOnceARun(make, dir / "d.avi"), 0);
    EXPECT_EQ(Lines(counter), 2u) << "runs of the command";
    EXPECT_EQ(Entries(cache + "/made"), 2u) << "files in the cache: the two kept, no temporary one";
    const std::string fails = "false && cp " + source;
    EXPECT_NE(iotest::MadeOnceARun(fails, dir / "e.mkv"), 0);
    EXPECT_NE(iotest::MadeOnceARun(fails, dir / "e.mkv"), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "e.mkv"));
    EXPECT_EQ(Entries(cache + "/made"), 2u) << "files in the cache after a command that failed";
  }
  TCacheVariable variable("");
  ASSERT_EQ(iotest::MadeOnceARun(make, dir / "f.mkv"), 0);
  ASSERT_EQ(iotest::MadeOnceARun(make, dir / "g.mkv"), 0);
  EXPECT_EQ(Lines(counter), 4u) << "runs of the command without a cache";
  EXPECT_EQ(ReadAll(dir / "g.mkv"), clip);
}

}  // namespace
