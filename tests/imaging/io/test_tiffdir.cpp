// The in-memory TIFF structure walker: header, entry counts cut to the data, next links, and
// offsets that would wrap around.
#include <gtest/gtest.h>

#include <vector>

#include "imaging/io/ietiffdir.h"

namespace {

// A TIFF structure of Size bytes with a header in the given order naming directory Dir, and at
// Dir a directory that states Count entries (entry i has tag 100 + i), then Next as its link.
std::vector<uint8_t> Structure(bool Little, size_t Size, uint32_t Dir, uint16_t Count, uint32_t Next) {
  std::vector<uint8_t> b(Size, 0);
  TMutableByteView v(b.data(), b.size(), Little);
  b[0] = b[1] = Little ? 'I' : 'M';
  v.Put16(2, 42);
  v.Put32(4, Dir);
  v.Put16(Dir, Count);
  for (uint32_t i = 0; i < Count; ++i) {
    v.Put16(Dir + 2 + 12 * uint64_t(i), 100 + i);
    v.Put16(Dir + 4 + 12 * uint64_t(i), 3);
    v.Put32(Dir + 6 + 12 * uint64_t(i), 1);
  }
  v.Put32(Dir + 2 + 12 * uint64_t(Count), Next);
  return b;
}

}  // namespace

TEST(TiffDirectoryWalk, CountsAreCutToTheData) {
  struct Case {
    const char* Name;
    bool Little;
    size_t Size;
    uint32_t Dir;     // where the walk starts
    uint16_t Stated;  // entries the directory states
    bool Whole;
    uint32_t WantCount, WantNext;
  } cases[] = {
      {"fits, little-endian", true, 8 + 2 + 24 + 4, 8, 2, true, 2, 77},
      {"fits, big-endian", false, 8 + 2 + 24 + 4, 8, 2, true, 2, 77},
      {"link cut off", true, 8 + 2 + 24 + 2, 8, 2, false, 2, 0},
      {"last entry cut off", true, 8 + 2 + 12 + 3, 8, 2, false, 1, 0},
      {"count far past the end", true, 8 + 2 + 48, 8, 0xFFFF, false, 4, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = Structure(c.Little, c.Size, c.Dir, c.Stated, 77);
    TIETiffView t(b.data(), b.size());
    uint32_t first = 0;
    ASSERT_TRUE(t.OpenHeader(first)) << c.Name;
    EXPECT_EQ(first, c.Dir) << c.Name;
    EXPECT_EQ(t.Little(), c.Little) << c.Name;
    EXPECT_EQ(t.WholeDirectory(c.Dir), c.Whole) << c.Name;
    EXPECT_EQ(t.EntryCount(c.Dir), c.WantCount) << c.Name;
    std::vector<uint16_t> tags;
    const uint32_t next = t.Walk(c.Dir, [&](const TIETiffDirEntry& e) {
      tags.push_back(e.Tag);
      EXPECT_EQ(e.Type, 3) << c.Name;
      EXPECT_EQ(e.At, c.Dir + 2 + 12 * (tags.size() - 1)) << c.Name;
    });
    EXPECT_EQ(tags.size(), c.WantCount) << c.Name;
    for (size_t i = 0; i < tags.size(); ++i) EXPECT_EQ(tags[i], 100 + i) << c.Name;
    EXPECT_EQ(next, c.WantNext) << c.Name;
  }
}

TEST(TiffDirectoryWalk, NoDirectoryOutsideTheDataOrInTheHeader) {
  std::vector<uint8_t> b = Structure(true, 40, 8, 1, 0);
  TIETiffView t(b.data(), b.size());
  for (uint64_t dir : {uint64_t(0), uint64_t(7), uint64_t(39), uint64_t(40), uint64_t(0xFFFFFFFF),
                       uint64_t(0xFFFFFFFE), ~uint64_t(0)}) {
    EXPECT_FALSE(t.DirectoryStarts(dir)) << dir;
    EXPECT_FALSE(t.WholeDirectory(dir)) << dir;
    EXPECT_EQ(t.EntryCount(dir), 0u) << dir;
    EXPECT_EQ(t.NextDirectory(dir), 0u) << dir;
  }
}

TEST(TiffDirectoryWalk, HeadersOtherThanTiffAreRefused) {
  struct Case {
    std::vector<uint8_t> Bytes;
    bool Want;
  } cases[] = {{{'I', 'I', 42, 0, 8, 0, 0, 0}, true},  {{'M', 'M', 0, 42, 0, 0, 0, 8}, true},
               {{'I', 'M', 42, 0, 8, 0, 0, 0}, false}, {{'I', 'I', 0, 42, 8, 0, 0, 0}, false},
               {{'I', 'I', 42, 0, 8, 0, 0}, false},    {{}, false}};
  for (const Case& c : cases) {
    TIETiffView t(c.Bytes.data(), c.Bytes.size());
    uint32_t first = 0;
    EXPECT_EQ(t.OpenHeader(first), c.Want) << c.Bytes.size();
    if (c.Want) {
      EXPECT_EQ(first, 8u);
    }
  }
}
