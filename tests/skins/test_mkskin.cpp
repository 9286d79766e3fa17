// mkskin writes the skin kept in data/skins: the same folder, the same stored skin.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "skins/ksskindata.h"
#include "skinstest.h"
#include "tests/support/tempfolder.h"

namespace {

// A file that cannot be opened gives an empty string, not an exception.
std::string FileBytes(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Unpacks a stored skin file to its raw bytes, so that two files can be compared by content.
std::string Inflated(const std::string& CompressedFile) {
  TksCompressedStoredSkin s(nullptr);
  s.LoadFromCompressedFile(CompressedFile);
  TMemoryStream raw;
  s.DeCompress(&raw);
  return std::string(static_cast<const char*>(raw.Memory()), static_cast<size_t>(raw.Size()));
}

}  // namespace

TEST(MkSkin, WritesTheSkinKeptInTheRepository) {
  TTestFolder folder("orv_mkskin_");
  ASSERT_TRUE(folder.Made());
  const std::string dir = folder.Path();
  const std::string cmd = BinaryDir() + "/tools/mkskin " + dir + "/slate " + dir + "/slate.skn";
  // An assertion, since the comparisons below need the files that a successful run writes.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  for (const char* name : {"slate.ini", "slate.bmp", "slatemask.bmp"}) {
    const std::string made = FileBytes(dir + "/slate/" + name);
    // Without this check, two unreadable files would compare equal as empty strings.
    EXPECT_FALSE(made.empty()) << name;
    EXPECT_EQ(made, FileBytes(SourceDir() + "/data/skins/slate/" + name))
        << name << " differs from data/skins";
  }
  // Different zlib builds may pack the same data into different bytes, so the inflated skins are
  // compared, not the files.
  EXPECT_EQ(Inflated(dir + "/slate.skn"), Inflated(ShippedSkin()));
}

TEST(MkSkin, RefusesWrongArguments) {
  // Run without arguments, the tool must exit with a nonzero status; its error output is discarded
  // to keep the test log readable.
  EXPECT_NE(std::system((BinaryDir() + "/tools/mkskin 2>/dev/null").c_str()), 0);
}
