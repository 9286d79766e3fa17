// Byte-order reads and writes, and the bounded reads of TByteView.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/rtl/byteorder.h"

namespace {
// The fifth byte lets the 32-bit reads run from offset 1 as well as 0. Its top bit is set, so a
// read that widened it as a signed value would give a wrong result.
constexpr uint8_t kBytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
}

TEST(ByteOrder, ReadsBothOrders) {
  EXPECT_EQ(ReadLE16(kBytes), 0x3412);
  EXPECT_EQ(ReadBE16(kBytes), 0x1234);
  EXPECT_EQ(ReadLE32(kBytes), 0x78563412u);
  EXPECT_EQ(ReadBE32(kBytes), 0x12345678u);
  EXPECT_EQ(ReadLE32(kBytes + 1), 0x9A785634u);  // the top byte is not sign-extended
  EXPECT_EQ(Read16(kBytes, true), ReadLE16(kBytes));
  EXPECT_EQ(Read32(kBytes, false), ReadBE32(kBytes));
  static_assert(ReadBE32(kBytes) == 0x12345678u, "usable in constant expressions");
}

TEST(ByteOrder, WritesReadBack) {
  struct Case {
    bool Little;
    uint32_t Value;
    uint8_t Want[4];
  } cases[] = {{true, 0xA1B2C3D4u, {0xD4, 0xC3, 0xB2, 0xA1}}, {false, 0xA1B2C3D4u, {0xA1, 0xB2, 0xC3, 0xD4}}};
  for (const Case& c : cases) {
    uint8_t b[4] = {};
    Write32(b, c.Value, c.Little);
    // Checking the stored bytes one by one matters: a writer and reader that both swapped the
    // orders would still agree with each other.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(b[i], c.Want[i]) << c.Little << i;
    EXPECT_EQ(Read32(b, c.Little), c.Value);
    uint8_t h[2] = {};
    Write16(h, c.Value, c.Little);  // the low 16 bits
    EXPECT_EQ(Read16(h, c.Little), 0xC3D4);
  }
}

TEST(ByteOrder, ViewReadsOnlyInside) {
  const TByteView le(kBytes, sizeof kBytes, true), be(kBytes, sizeof kBytes, false);
  // Added to a width, this offset wraps: huge + 2 is 1, which a plain "offset + width <= size"
  // test would accept.
  constexpr uint64_t huge = std::numeric_limits<uint64_t>::max();
  struct Case {
    // With five bytes the last readable offset is 5 - Width, so 4, 3 and 1 for widths 1, 2 and 4.
    // One step further reads as 0. The offset 1 << 40 would become 0, and read 0x12, if it were
    // cut to 32 bits.
    uint64_t Offset;
    int Width;          // 1, 2 or 4
    uint32_t WantLE, WantBE;
  } cases[] = {
      {0, 1, 0x12, 0x12},          {4, 1, 0x9A, 0x9A},          {5, 1, 0, 0},
      {3, 2, 0x9A78, 0x789A},      {4, 2, 0, 0},                {1, 4, 0x9A785634u, 0x3456789Au},
      {2, 4, 0, 0},                {huge, 2, 0, 0},             {huge - 1, 4, 0, 0},
      {uint64_t(1) << 40, 1, 0, 0},
  };
  for (const Case& c : cases) {
    auto get = [&](const TByteView& v) -> uint32_t {
      return c.Width == 1 ? v.U8(c.Offset) : c.Width == 2 ? v.U16(c.Offset) : v.U32(c.Offset);
    };
    EXPECT_EQ(get(le), c.WantLE) << c.Offset << " " << c.Width;
    EXPECT_EQ(get(be), c.WantBE) << c.Offset << " " << c.Width;
  }
  EXPECT_TRUE(le.Has(5, 0));
  // An empty range may start at the end of the span, but not beyond it.
  EXPECT_FALSE(le.Has(6, 0));
  EXPECT_FALSE(le.Has(1, huge));
  EXPECT_EQ(TByteView().U8(0), 0);
}

TEST(ByteOrder, MutableViewWritesOnlyInside) {
  uint8_t b[6] = {};
  // The view is const but the bytes it refers to are not, so the Put calls change b itself.
  const TMutableByteView v(b, sizeof b, false);
  v.Put32(2, 0x01020304u);
  v.Put32(3, 0xFFFFFFFFu);  // would end past the span: not written
  v.Put16(5, 0xFFFF);
  v.Put16(std::numeric_limits<uint64_t>::max(), 0xFFFF);
  // A refused write leaves nothing behind: had the bytes that still fitted been stored, 0xFF would
  // show in bytes 3 to 5.
  const uint8_t want[6] = {0, 0, 1, 2, 3, 4};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(b[i], want[i]) << i;
  v.Put16(0, 0xBEEF);
  EXPECT_EQ(v.U16(0), 0xBEEF);
  EXPECT_EQ(b[0], 0xBE);
}
