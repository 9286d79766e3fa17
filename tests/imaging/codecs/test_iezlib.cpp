// Deflate and inflate streams: round trips, positions, seeks, misuse and damaged data.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/codecs/iezlib.h"

namespace {

// The generator starts from a fixed seed and wraps in unsigned arithmetic, so every run gets the
// same bytes and sizes can be compared.
std::vector<uint8_t> Sample(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t s = 12345;
  for (size_t i = 0; i < n; ++i) {
    s = s * 1103515245 + 12345;
    // A ramp of period 97 gives deflate repeats to find, and two pseudo-random bits disturb them:
    // at i = 98 the ramp is 1 and the byte falls between 0 and 3.
    v[i] = static_cast<uint8_t>((i % 97) ^ ((s >> 16) & 3));  // compressible, not trivial
  }
  return v;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& data, int level) {
  TMemoryStream out;
  {
    // The inner block destroys the compressor before the output is measured. No other call
    // finishes the stream, so reading the size inside the block could miss its end.
    TZCompressionStream z(&out, level);
    if (!data.empty()) z.Write(data.data(), static_cast<int64_t>(data.size()));
  }
  std::vector<uint8_t> v(static_cast<size_t>(out.Size()));
  std::memcpy(v.data(), out.Memory(), v.size());
  return v;
}

std::vector<uint8_t> ZlibInflate(const std::vector<uint8_t>& packed, size_t expected) {
  // The 16 spare bytes let slightly too long an output show up as a wrong size, and give zlib a
  // real buffer when nothing is expected.
  std::vector<uint8_t> out(expected + 16);
  uLongf len = static_cast<uLongf>(out.size());
  EXPECT_EQ(uncompress(out.data(), &len, packed.data(), static_cast<uLong>(packed.size())), Z_OK);
  out.resize(len);
  return out;
}

}  // namespace

TEST(ZStreams, CompressionLevelsRoundTripThroughZlib) {
  auto data = Sample(200000);
  // Levels 0 to 3 map to zlib's 0, 1, 6 and 9, and a level above 3, such as 7, is treated as 3.
  struct Case { int level; int zlevel; } cases[] = {{0, 0}, {1, 1}, {2, 6}, {3, 9}, {7, 9}};
  for (auto c : cases) {
    auto packed = Compress(data, c.level);
    EXPECT_EQ(ZlibInflate(packed, data.size()), data) << c.level;
    if (c.level == 0) continue;  // stored blocks depend on how the input arrives
    // Same bytes as zlib's own compress2 at the mapped level.
    std::vector<uint8_t> ref(compressBound(data.size()));
    uLongf len = static_cast<uLongf>(ref.size());
    ASSERT_EQ(compress2(ref.data(), &len, data.data(), data.size(), c.zlevel), Z_OK);
    ref.resize(len);
    EXPECT_EQ(packed, ref) << c.level;
  }
  // Level 0 stores: the output is larger than the input.
  EXPECT_GT(Compress(data, 0).size(), data.size());
}

TEST(ZStreams, EmptyInputGivesCompleteStream) {
  auto packed = Compress({}, 2);
  EXPECT_FALSE(packed.empty());
  // uncompress reports Z_OK only for a stream with its proper end, so this also proves that a
  // compressor which was never written to still closes its output.
  EXPECT_TRUE(ZlibInflate(packed, 0).empty());
}

TEST(ZStreams, CompressionPositionCountsInputAndReadIsMisuse) {
  TMemoryStream out;
  TZCompressionStream z(&out, 2);
  auto data = Sample(100000);
  z.Write(data.data(), 100000);
  EXPECT_EQ(z.Position(), 100000);
  // The request for position 5 is not honoured: the result is still the number of bytes written so
  // far.
  EXPECT_EQ(z.Seek(5, soBeginning), 100000);
  char b;
  try {
    z.Read(&b, 1);
    FAIL();
  } catch (const EZCompressionError& e) {
    EXPECT_STREQ(e.what(), "Invalid ZStream operation!");
  }
}

TEST(ZStreams, DecompressionStopsAtStreamEndAndLeavesSourceBehindIt) {
  auto data = Sample(150000);
  auto packed = Compress(data, 2);
  TMemoryStream src;
  src.Write("abc", 3);
  src.Write(packed.data(), packed.size());
  src.Write("TRAILER", 7);
  // Decompression begins where the source stands, here after the three leading bytes.
  src.SetPosition(3);
  TZDecompressionStream z(&src);
  std::vector<uint8_t> got(data.size() + 100);
  int64_t n = 0, r;
  while ((r = z.Read(got.data() + n, 4096)) > 0) n += r;
  EXPECT_EQ(n, static_cast<int64_t>(data.size()));
  got.resize(n);
  EXPECT_EQ(got, data);
  EXPECT_EQ(z.Read(got.data(), 10), 0);
  // Any input taken from the source beyond the end of the zlib data has to be given back, or a
  // caller could not go on reading what follows.
  EXPECT_EQ(src.Position(), static_cast<int64_t>(3 + packed.size()));
  // Eight zeroed bytes keep the seven read ones terminated for the string comparison.
  char tail[8] = {};
  src.Read(tail, 7);
  EXPECT_STREQ(tail, "TRAILER");
}

TEST(ZStreams, DecompressionSeeks) {
  auto data = Sample(60000);
  auto packed = Compress(data, 1);
  TMemoryStream src;
  src.Write(packed.data(), packed.size());
  src.SetPosition(0);
  TZDecompressionStream z(&src);
  EXPECT_EQ(z.Seek(20000, soCurrent), 20000);
  uint8_t b[4];
  ASSERT_EQ(z.Read(b, 4), 4);
  EXPECT_EQ(0, std::memcmp(b, &data[20000], 4));
  // The position is 20004 after the four bytes read, so this skips 9,996 bytes of output.
  EXPECT_EQ(z.Seek(30000, soBeginning), 30000);  // forward from the beginning: discards
  ASSERT_EQ(z.Read(b, 1), 1);
  EXPECT_EQ(b[0], data[30000]);
  EXPECT_EQ(z.Position(), 30001);
  // From position 30001 these are a step back, a target already passed, and a non-zero offset from
  // the end. The stream must stay usable after each refusal, as the calls below go on with it.
  for (auto [off, org] : std::vector<std::pair<int64_t, TSeekOrigin>>{{-1, soCurrent}, {10, soBeginning}, {5, soEnd}}) {
    try {
      z.Seek(off, org);
      ADD_FAILURE() << off;
    } catch (const EZDecompressionError& e) {
      EXPECT_STREQ(e.what(), "Invalid ZStream operation!");
    }
  }
  EXPECT_EQ(z.Seek(0, soBeginning), 0);  // restart at the source's position 0
  ASSERT_EQ(z.Read(b, 4), 4);
  EXPECT_EQ(0, std::memcmp(b, data.data(), 4));
  // Only four bytes have been read since the restart, so the total comes from inflating the rest.
  EXPECT_EQ(z.Seek(0, soEnd), 60000);
  EXPECT_THROW(z.Write(b, 1), EZDecompressionError);
}

TEST(ZStreams, DamagedSourceRaisesDataErrorAndShortSourceDeliversLess) {
  auto data = Sample(50000);
  auto packed = Compress(data, 2);
  {
    auto bad = packed;
    // The damage starts at byte 10, leaving the two-byte zlib header intact, so the error arises
    // in the compressed data.
    for (size_t i = 10; i < 40; ++i) bad[i] ^= 0x5A;
    TMemoryStream src;
    src.Write(bad.data(), bad.size());
    src.SetPosition(0);
    TZDecompressionStream z(&src);
    std::vector<uint8_t> got(data.size());
    try {
      z.Read(got.data(), got.size());
      FAIL();
    } catch (const EZDecompressionError& e) {
      EXPECT_STREQ(e.what(), "data error");
    }
  }
  TMemoryStream src;
  // With half of the input, Read returns what could be inflated and does not throw.
  // ZDecompressBuffer, in the next test, treats a cut stream as an error.
  src.Write(packed.data(), packed.size() / 2);
  src.SetPosition(0);
  TZDecompressionStream z(&src);
  std::vector<uint8_t> got(data.size());
  int64_t n = z.Read(got.data(), got.size());
  EXPECT_GT(n, 0);
  EXPECT_LT(n, static_cast<int64_t>(data.size()));
}

TEST(ZStreams, DecompressBufferGrowsAndFailsCleanly) {
  auto data = Sample(300000);
  auto packed = Compress(data, 3);
  void* out = nullptr;
  int outSize = 0;
  ZDecompressBuffer(packed.data(), static_cast<int>(packed.size()), out, 0, outSize);
  ASSERT_EQ(outSize, static_cast<int>(data.size()));
  EXPECT_EQ(0, std::memcmp(out, data.data(), data.size()));
  // The buffer belongs to the caller and is released with free, not delete.
  std::free(out);
  struct Case { std::vector<uint8_t> input; const char* text; } cases[] = {
      {{0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF}, "data error"},
      {std::vector<uint8_t>(packed.begin(), packed.begin() + packed.size() / 3), "buffer error"},
  };
  for (auto& c : cases) {
    // A non-null start value proves that a failing call itself sets the pointer to null, so a
    // caller can't free a stale one.
    out = reinterpret_cast<void*>(1);
    try {
      ZDecompressBuffer(c.input.data(), static_cast<int>(c.input.size()), out, 0, outSize);
      ADD_FAILURE() << c.text;
    } catch (const EZDecompressionError& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
    EXPECT_EQ(out, nullptr);
  }
}

// A zlib stream whose header asks for a preset dictionary: none of the project's streams has
// one, and inflate would ask again for ever. Both readers refuse it at once.
TEST(ZStreams, AStreamAskingForAPresetDictionaryIsRefused) {
  const std::vector<uint8_t> packed = {0x78, 0xBB, 0x12, 0x34, 0x56, 0x78, 0x4B, 0x4C, 0x4A, 0x06, 0x00};
  TMemoryStream src;
  src.Write(packed.data(), static_cast<int64_t>(packed.size()));
  src.SetPosition(0);
  TZDecompressionStream z(&src);
  uint8_t got[16];
  // The stream is constructed outside the check, so the refusal has to come from the first Read
  // and not from the constructor.
  EXPECT_THROW(z.Read(got, sizeof got), EZDecompressionError);
  void* out = nullptr;
  int outSize = 0;
  EXPECT_THROW(ZDecompressBuffer(packed.data(), static_cast<int>(packed.size()), out, 0, outSize),
               EZDecompressionError);
  EXPECT_EQ(out, nullptr);
}
