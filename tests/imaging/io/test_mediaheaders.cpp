// The start codes the media graph's header readers find in coded pictures (MPEG-4 part 2, and
// H.264 and H.265 after start codes): the first at or after a place, as a byte-by-byte search
// finds it, in data drawn from fixed seeds (sparse and dense start codes, runs of zeros, codes
// across every alignment and at both ends), from every place. And what the MPEG-2 reader makes of
// small streams built here: the kinds of their pictures, their key frames and leading B-pictures
// in open and closed groups, and each kind of damage its checks find.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/io/iemediaheaders.h"
#include "imaging/io/iemediampeg2.h"

namespace test_mediaheaders {
namespace {

size_t ByteByByte(const std::vector<uint8_t>& D, size_t From) {
  for (size_t i = From; i + 2 < D.size(); ++i)
    if (D[i] == 0 && D[i + 1] == 0 && D[i + 2] == 1) return i;
  return D.size();
}

TEST(MediaHeaders, StartCodesAreFoundAsByteByByteFromEveryPlace) {
  std::mt19937 rng(20261216u);
  std::ostringstream wrong;
  for (int round = 0; round < 400; ++round) {
    const size_t size = rng() % 300;
    std::vector<uint8_t> d(size);
    // Bytes mostly 0 and 1 in some rounds (codes and near-codes everywhere), coded data in others.
    const unsigned spread = round % 3 == 0 ? 3u : round % 3 == 1 ? 16u : 256u;
    for (uint8_t& b : d) b = static_cast<uint8_t>(rng() % spread);
    for (int k = 0; size >= 3 && k < int(rng() % 4); ++k) {
      const size_t at = rng() % (size - 2);
      d[at] = 0, d[at + 1] = 0, d[at + 2] = 1;
    }
    for (size_t from = 0; from <= size + 2; ++from) {
      const size_t want = ByteByByte(d, from), got = iemedia::FindStartCode(d.data(), d.size(), from);
      if (got != want) wrong << " round " << round << " from " << from << ": " << got << " not " << want << ";";
    }
  }
  EXPECT_EQ(wrong.str(), "");
}

// MPEG-2 headers written a field at a time, after their start codes.
struct TMpeg2Writer {
  std::vector<uint8_t> Out;
  int Used = 8;
  void Code(uint8_t C) {
    Out.insert(Out.end(), {0, 0, 1, C});
    Used = 8;
  }
  void Put(uint32_t V, int N) {
    for (int i = N - 1; i >= 0; --i) {
      if (Used == 8) {
        Out.push_back(0);
        Used = 0;
      }
      Out.back() = static_cast<uint8_t>(Out.back() | (((V >> i) & 1u) << (7 - Used)));
      ++Used;
    }
  }
};

// How a packet of the stream below is written: its kind (1 I, 2 P, 3 B), whether a sequence header
// and a group's header come before it, and what is changed in it.
struct TMpeg2Packet {
  int Kind;
  bool Sequence = false;
  bool Closed = false;
  int Width = 32;        // the sequence header's (a picture of two rows of macroblocks)
  int Type = -1;         // the picture coding type written, -1 Kind's
  int Structure = 3;     // a frame picture
  int Quantiser = 8;     // the first slice's
  std::vector<int> Rows = {1, 2};  // the slices' rows, in their order
  bool StraySequence = false;      // a sequence header after the slices
};

std::vector<uint8_t> Mpeg2Packet(const TMpeg2Packet& P) {
  TMpeg2Writer w;
  if (P.Sequence) {
    w.Code(0xB3);
    w.Put(uint32_t(P.Width), 12), w.Put(32, 12), w.Put(1, 4), w.Put(3, 4), w.Put(1000, 18), w.Put(1, 1), w.Put(10, 10), w.Put(0, 3);
    w.Code(0xB5);
    w.Put(1, 4), w.Put(0x48, 8), w.Put(1, 1), w.Put(1, 2), w.Put(0, 16), w.Put(1, 1), w.Put(0, 16);
    w.Code(0xB8);
    w.Put(0, 12), w.Put(1, 1), w.Put(0, 12), w.Put(P.Closed ? 2 : 0, 2);
  }
  w.Code(0x00);
  w.Put(0, 10), w.Put(uint32_t(P.Type >= 0 ? P.Type : P.Kind), 3), w.Put(0xFFFF, 16);
  for (int d = 1; d < P.Kind; ++d) w.Put(7, 4);
  w.Code(0xB5);
  w.Put(8, 4), w.Put(P.Kind > 1 ? 0x11 : 0xFF, 8), w.Put(P.Kind == 3 ? 0x11 : 0xFF, 8), w.Put(0, 2), w.Put(uint32_t(P.Structure), 2);
  w.Put(0x106, 10);
  for (size_t i = 0; i < P.Rows.size(); ++i) {
    w.Code(uint8_t(P.Rows[i]));
    w.Put(uint32_t(i == 0 ? P.Quantiser : 8), 5), w.Put(0, 1);
    w.Out.insert(w.Out.end(), {0x3C, 0x81, 0x42});
    w.Used = 8;
  }
  if (P.StraySequence) {
    w.Code(0xB3);
    w.Put(32, 12), w.Put(32, 12), w.Put(1, 4), w.Put(3, 4), w.Put(1000, 18), w.Put(1, 1), w.Put(10, 10), w.Put(0, 3);
  }
  return w.Out;
}

// The packets as the reader reads them in turn, and whether it found the stream steady.
std::vector<iemedia::TMpeg2Picture> ReadMpeg2(std::vector<TMpeg2Packet> Packets, bool& Steady) {
  iemedia::TMpeg2Headers headers;
  std::vector<iemedia::TMpeg2Picture> read;
  for (const TMpeg2Packet& p : Packets) {
    const std::vector<uint8_t> bytes = Mpeg2Packet(p);
    read.push_back(headers.Read(bytes.data(), bytes.size()));
  }
  Steady = headers.Steady();
  return read;
}

TEST(MediaHeaders, Mpeg2KindsKeysAndLeadingPicturesOfOpenAndClosedGroups) {
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed groups" : "open groups");
    // I P B B P B B, then the next group: I B B P (decode order).
    const std::vector<TMpeg2Packet> packets = {{1, true, closed}, {2}, {3}, {3}, {2}, {3}, {3}, {1, true, closed}, {3}, {3}, {2}};
    bool steady = false;
    const std::vector<iemedia::TMpeg2Picture> read = ReadMpeg2(packets, steady);
    std::string kinds;
    for (const iemedia::TMpeg2Picture& p : read) {
      kinds += p.Kind;
      EXPECT_TRUE(p.Whole);
      EXPECT_FALSE(p.Field);
    }
    EXPECT_EQ(kinds, "IPBBPBBIBBP");
    EXPECT_TRUE(steady) << "every sequence header alike";
    EXPECT_TRUE(read[7].Sequence && read[7].Group && read[7].Closed == closed && !read[7].BrokenLink);
    std::vector<signed char> keys;
    std::vector<char> leading;
    iemedia::Mpeg2Keys(read, steady, keys, leading);
    EXPECT_EQ(keys, (std::vector<signed char>{1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
    // The B-pictures right after the second I-picture refer to the group before, unless closed.
    const char l = closed ? 0 : 1;
    EXPECT_EQ(leading, (std::vector<char>{0, 0, 0, 0, 0, 0, 0, 0, l, l, 0}));
  }
}

TEST(MediaHeaders, Mpeg2DamageTheChecksFind) {
  struct TCase {
    const char* Name;
    std::function<void(TMpeg2Packet&)> Change;
    bool Field = false;
  };
  const TCase cases[] = {
      {"a picture kind no decoder takes", [](TMpeg2Packet& P) { P.Type = 0; }},
      {"a quantiser of 0", [](TMpeg2Packet& P) { P.Quantiser = 0; }},
      {"a row without a slice", [](TMpeg2Packet& P) { P.Rows = {1}; }},
      {"slices up the picture", [](TMpeg2Packet& P) { P.Rows = {2, 1}; }},
      {"a slice below the picture", [](TMpeg2Packet& P) { P.Rows = {1, 2, 3}; }},
      {"no slice", [](TMpeg2Packet& P) { P.Rows = {}; }},
      {"a sequence header after the slices", [](TMpeg2Packet& P) { P.StraySequence = true; }},
      {"a field picture", [](TMpeg2Packet& P) { P.Structure = 1; }, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TMpeg2Packet> packets = {{1, true}, {2}, {3}, {3}};
    c.Change(packets[1]);
    bool steady = false;
    const std::vector<iemedia::TMpeg2Picture> read = ReadMpeg2(packets, steady);
    EXPECT_TRUE(read[0].Whole && read[2].Whole && read[3].Whole) << "the packets around it";
    EXPECT_FALSE(read[1].Whole);
    EXPECT_EQ(read[1].Field, c.Field);
  }
  // A sequence header of another size: an I-picture without a sequence header of its own is no
  // key frame then (a decoder keeps what the last one it read set), one with it is.
  bool steady = true;
  const std::vector<iemedia::TMpeg2Picture> read = ReadMpeg2({{1, true}, {2}, {1, true, false, 48}, {2}, {1}, {2}}, steady);
  EXPECT_FALSE(steady);
  std::vector<signed char> keys;
  std::vector<char> leading;
  iemedia::Mpeg2Keys(read, steady, keys, leading);
  EXPECT_EQ(keys, (std::vector<signed char>{1, 0, 1, 0, 0, 0}));
}

}  // namespace
}  // namespace test_mediaheaders
