// The start codes the media graph's header readers find in coded pictures (MPEG-4 part 2, and
// H.264 and H.265 after start codes): the first at or after a place, as a byte-by-byte search
// finds it, in data drawn from fixed seeds (sparse and dense start codes, runs of zeros, codes
// across every alignment and at both ends), from every place. And what the MPEG-2 reader makes of
// small streams built here: the kinds of their pictures, their key frames and leading B-pictures
// in open and closed groups, and each kind of damage its checks find. And what the VP8 reader makes
// of frames built here with a boolean encoder: key frames (not one that keeps the segment map of
// the frame before), hidden frames, and the packets its decoder refuses (partitions past the end).
// And which MPEG-4 part 2 packets its header reader makes suspect for headers that changed, the
// length of time increment it reads a picture with, and the encoder user data names. And
// which H.265 slices the reader finds its decoder refuses for their reference pictures, lists,
// weights or quantiser, in a stream built here whose every field its decoder takes. And which
// length-prefixed H.265 packets its decoder refuses whole, none of their units taken, or shows
// nothing for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "imaging/io/iemediaheaders.h"
#include "imaging/io/iemediaintra.h"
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
  int Reference = 0;               // the picture's temporal reference
  bool Colours = false;            // a display extension after the sequence extension states BT.709 colours
};

std::vector<uint8_t> Mpeg2Packet(const TMpeg2Packet& P) {
  TMpeg2Writer w;
  if (P.Sequence) {
    w.Code(0xB3);
    w.Put(uint32_t(P.Width), 12), w.Put(32, 12), w.Put(1, 4), w.Put(3, 4), w.Put(1000, 18), w.Put(1, 1), w.Put(10, 10), w.Put(0, 3);
    w.Code(0xB5);
    w.Put(1, 4), w.Put(0x48, 8), w.Put(1, 1), w.Put(1, 2), w.Put(0, 16), w.Put(1, 1), w.Put(0, 16);
    if (P.Colours) {
      w.Code(0xB5);
      w.Put(2, 4), w.Put(5, 3), w.Put(1, 1), w.Put(1, 8), w.Put(1, 8), w.Put(1, 8), w.Put(uint32_t(P.Width), 14), w.Put(1, 1), w.Put(32, 14);
    }
    w.Code(0xB8);
    w.Put(0, 12), w.Put(1, 1), w.Put(0, 12), w.Put(P.Closed ? 2 : 0, 2);
  }
  w.Code(0x00);
  w.Put(uint32_t(P.Reference), 10), w.Put(uint32_t(P.Type >= 0 ? P.Type : P.Kind), 3), w.Put(0xFFFF, 16);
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

// The temporal references of a stream of MPEG-2 pictures, a group's header lost (with its packet
// header, its bytes run into the packet before, in a transport stream) and the pictures after it
// counted from its first: those pictures count as a group of their own from where a temporal
// reference falls back, the first of them a suspect; before, they were counted in the group before
// by their headers, sharing its pictures' places or coming before them, and a time damaged among
// them was not put right (seeds 247 and 259 of the damage table's transport stream rows).
TEST(MediaHeaders, Mpeg2GroupWhoseHeaderWasLostCountsOnItsOwn) {
  // A picture of Kind (1 I, 2 P, 3 B) and temporal reference Reference, after a sequence header
  // and a group's header where Headers.
  const auto At = [](int Kind, int Reference, bool Headers = false) {
    TMpeg2Packet p{Kind, Headers};
    p.Reference = Reference;
    return p;
  };
  struct TCase {
    const char* Name;
    std::vector<TMpeg2Packet> Packets;  // the first of each group with its headers, but the lost one
    std::vector<int64_t> Groups, Suspects;
  };
  const TCase cases[] = {
      {"I- and P-pictures: a P-picture counts from 1 again",
       {At(1, 0, true), At(2, 1), At(2, 2), At(2, 1), At(2, 2), At(1, 0, true), At(2, 1)},
       {1, 1, 1, 2, 2, 3, 3},
       {3}},
      {"B-pictures after the group's I-picture: a B-picture counts from 0 again",
       {At(1, 2, true), At(3, 0), At(3, 1), At(3, 0), At(3, 1), At(1, 2, true), At(3, 0)},
       {1, 1, 1, 2, 2, 3, 3},
       {3}},
      {"no header lost",
       {At(1, 2, true), At(3, 0), At(3, 1), At(2, 5), At(3, 3), At(1, 2, true), At(3, 0)},
       {1, 1, 1, 1, 1, 2, 2},
       {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    bool steady = false;
    const std::vector<iemedia::TMpeg2Picture> read = ReadMpeg2(c.Packets, steady);
    for (const iemedia::TMpeg2Picture& p : read) EXPECT_TRUE(p.Whole);
    std::vector<int64_t> groups, suspects;
    iemedia::Mpeg2Order(read, groups, suspects);
    EXPECT_EQ(groups, c.Groups);
    EXPECT_EQ(suspects, c.Suspects);
  }
}

// A B-picture whose packet does not read whole (its slices damaged) but whose picture header read
// places it still, where its temporal reference lies between its references': its decoder shows
// it as it decodes it, and a time damaged near its decode position is put between the times of the
// pictures around that place (before, such a time, among the group before's, was left: seed 797 of
// the damage table's MPEG-2 transport stream with its packet headers damaged). One out of line,
// or whole, or before any reference of its group, is not placed so.
TEST(MediaHeaders, Mpeg2BPictureWhoseSlicesDoNotReadKeepsItsPlace) {
  const auto At = [](int Kind, int Reference, bool Headers = false, bool Damaged = false) {
    TMpeg2Packet p{Kind, Headers};
    p.Reference = Reference;
    if (Damaged) p.Quantiser = 0;
    return p;
  };
  bool steady = false;
  const std::vector<iemedia::TMpeg2Picture> read = ReadMpeg2(
      {At(1, 2, true), At(3, 0, false, true), At(3, 1), At(2, 5), At(3, 3, false, true), At(3, 7, false, true), At(3, 0, true, true)}, steady);
  EXPECT_EQ(read[1].Kind, 'B');
  EXPECT_FALSE(read[1].Whole || read[4].Whole || read[5].Whole || read[6].Whole);
  std::vector<int64_t> groups, suspects;
  std::vector<char> placed;
  iemedia::Mpeg2Order(read, groups, suspects, &placed);
  EXPECT_EQ(placed, (std::vector<char>{0, 1, 0, 0, 1, 0, 0}));
  EXPECT_TRUE(suspects.empty()) << "a packet that does not read whole is a suspect already";
}

// A sequence display extension stating a colour description, which its decoder keeps through the
// sequence headers after it that state none, and through a flush: an I-picture after it whose own
// headers do not state it is shown in other colours by a decoder started there than by a reading
// from the first packet (before, a long clip's seek started at such a key frame: seed 300 of the
// damage table's MPEG-2 row, its sequence extension damaged into such a display extension).
TEST(MediaHeaders, Mpeg2ColoursStatedBeforeAKeyFrame) {
  std::vector<TMpeg2Packet> packets = {{1, true}, {2}, {1, true}, {2}, {1, true}, {2}};
  bool steady = false;
  std::vector<iemedia::TMpeg2Picture> read = ReadMpeg2(packets, steady);
  for (const iemedia::TMpeg2Picture& p : read) EXPECT_FALSE(p.ColourFromBefore);
  packets[2].Colours = true;
  iemedia::TMpeg2Headers headers;
  std::vector<char> fromBefore;
  for (const TMpeg2Packet& p : packets) {
    const std::vector<uint8_t> bytes = Mpeg2Packet(p);
    const iemedia::TMpeg2Picture picture = headers.Read(bytes.data(), bytes.size());
    EXPECT_TRUE(picture.Whole);
    fromBefore.push_back(picture.ColourFromBefore);
  }
  EXPECT_EQ(fromBefore, (std::vector<char>{0, 0, 0, 1, 1, 1})) << "from the packet after the one that states them";
  EXPECT_TRUE(headers.OtherColours());
}

// An MPEG-4 part 2 packet: the sequence, object and layer headers (a picture Width wide) where
// Headers, then a picture of Kind ('I', 'P'; 0 none) at time increment Increment (of 25 a second),
// written in IncrementBits bits.
std::vector<uint8_t> Mpeg4Packet(bool Headers, int Width, char Kind, uint32_t Increment, uint32_t Resolution = 25, bool Coded = true,
                                 int IncrementBits = 5) {
  TMpeg2Writer w;
  if (Headers) {
    w.Code(0xB0), w.Put(1, 8);
    w.Code(0xB5), w.Put(0, 1), w.Put(1, 4), w.Put(0, 1), w.Put(1, 2);
    w.Code(0x00);
    w.Code(0x20);
    w.Put(0, 1), w.Put(1, 8), w.Put(0, 1), w.Put(1, 4), w.Put(0, 1), w.Put(0, 2);  // a rectangle
    w.Put(1, 1), w.Put(Resolution, 16), w.Put(1, 1), w.Put(0, 1);                  // 25 ticks a second
    w.Put(1, 1), w.Put(uint32_t(Width), 13), w.Put(1, 1), w.Put(48, 13), w.Put(1, 1);
    w.Put(0, 1), w.Put(1, 1), w.Put(0, 1), w.Put(0, 1), w.Put(0, 1), w.Put(1, 1), w.Put(0, 7);
  }
  if (Kind != 0) {
    w.Code(0xB6);
    w.Put(Kind == 'I' ? 0 : 1, 2), w.Put(0, 1), w.Put(1, 1), w.Put(Increment, IncrementBits), w.Put(1, 1), w.Put(Coded ? 1 : 0, 1);
    if (Kind == 'P') w.Put(0, 1);
    w.Put(0, 3), w.Put(8, 5);
    if (Kind == 'P') w.Put(1, 3);
    w.Out.insert(w.Out.end(), {0x3C, 0x81, 0x42});
  }
  return w.Out;
}

// Headers that are not the ones before them (a picture size the damage changed) make every packet
// suspect from there up to the next ones, which are not those either; the first ones are checked
// against the ones the container keeps apart (the first packet's taken as they are), and a packet
// of a layer header alone, where the container keeps it, is found too. An undamaged stream that
// repeats its headers has no suspect.
TEST(MediaHeaders, Mpeg4HeadersOtherThanTheOnesBeforeAreSuspectUpToTheNext) {
  struct TPacket {
    bool Headers;
    int Width;
    char Kind;
  };
  const auto suspects = [](const std::vector<TPacket>& Packets, bool Apart) {
    iemedia::TMpeg4Times times;
    const std::vector<uint8_t> extra = Mpeg4Packet(true, 64, 0, 0);
    const iemedia::TMpeg4Vop kept = iemedia::Mpeg4Picture(extra.data(), extra.size(), times);
    std::vector<iemedia::TMpeg4Vop> vops;
    uint32_t increment = 0;
    for (const TPacket& p : Packets) {
      const std::vector<uint8_t> bytes = Mpeg4Packet(p.Headers, p.Width, p.Kind, increment);
      vops.push_back(iemedia::Mpeg4Picture(bytes.data(), bytes.size(), times));
      increment += p.Kind != 0;
    }
    std::vector<int64_t> found;
    iemedia::Mpeg4TimeSuspects(vops, found, Apart ? kept.Layer : 0, Apart ? kept.Object : 0);
    return found;
  };
  using TFound = std::vector<int64_t>;
  const TPacket key{true, 64, 'I'}, other{true, 80, 'I'}, p{false, 0, 'P'}, layerAlone{true, 80, 0};
  EXPECT_EQ(suspects({key, p, p, key, p, key, p}, true), TFound{});
  EXPECT_EQ(suspects({key, p, p, other, p, key, p}, false), (TFound{3, 4, 5, 6}));
  EXPECT_EQ(suspects({key, p, p, other, p, key, p, key, p}, true), (TFound{3, 4, 5, 6}));
  EXPECT_EQ(suspects({{false, 0, 'I'}, p, p, layerAlone, p, p}, true), (TFound{3, 4, 5}));
  EXPECT_EQ(suspects({{false, 0, 'I'}, p, p, layerAlone, p, p}, false), TFound{}) << "nothing to tell it from";
  EXPECT_EQ(suspects({other, p, p, other, p}, true), TFound{}) << "the first packet's headers taken as they are";
}

// A layer header whose time resolution the damage changed (1 tick a second: an increment of 1 bit)
// before pictures whose increments are 5 bits long, as the layer before said: its decoder, finding
// no marker after a 1-bit increment, takes the length at which the bits after the increment read
// as a picture of its kind starts (a marker, the coded flag, a P-picture's rounding type, an intra
// DC threshold of 0), and keeps it for the pictures after, up to the next layer header. Read with
// 1 bit, a P-picture of increment 8 (01000) read as not coded, where its decoder shows it (seed 101
// of the damage table's AVI row without B-frames).
TEST(MediaHeaders, Mpeg4IncrementLengthReadFromThePictureWhereTheLayerSaysAnother) {
  struct TPacket {
    bool Headers;
    char Kind;
    uint32_t Increment, Resolution;
    bool Coded;
  };
  const std::vector<TPacket> packets = {{true, 'I', 5, 25, true},  {false, 'P', 6, 25, true}, {true, 'I', 6, 1, true},
                                        {false, 'P', 8, 1, true},  {false, 'P', 9, 1, false}, {true, 'P', 6, 1, true},
                                        {false, 'P', 8, 1, true},  {true, 'I', 10, 25, true}, {false, 'P', 8, 25, true}};
  const std::string kinds = "IPIPNPPIP";
  iemedia::TMpeg4Times times;
  for (size_t k = 0; k < packets.size(); ++k) {
    SCOPED_TRACE(k);
    const TPacket& p = packets[k];
    const std::vector<uint8_t> bytes = Mpeg4Packet(p.Headers, 64, p.Kind, p.Increment, p.Resolution, p.Coded);
    const iemedia::TMpeg4Vop vop = iemedia::Mpeg4Picture(bytes.data(), bytes.size(), times);
    EXPECT_EQ(vop.Kind, kinds[k]);
    EXPECT_TRUE(vop.Clean);
    EXPECT_EQ(vop.Increment, int64_t(p.Increment));
    EXPECT_EQ(times.TimeBits, 5);
  }
}

// A picture whose increment is 16 bits long where the layer (kept apart, as Matroska keeps it)
// says 5: its decoder, finding no marker after 5 bits, takes 16 from the picture's bits, and from
// then on counts 65536 ticks a second, though the next picture's bits bring its length back to 5.
// A reading from the first packet comes to every picture after with that clock, up to a layer
// header; a decoder started at a key frame among them holds the layer's 25 (seed 168 of the damage
// table's Matroska row: a B-picture after a refused key frame, which a reading from the first
// packet shows, passed over by a decoder started at the key frame before).
TEST(MediaHeaders, Mpeg4ClockAnIncrementsLengthRaisedIsHeldUpToALayerHeader) {
  struct TPacket {
    bool Headers;
    char Kind;
    int IncrementBits;
    bool FromBefore;  // comes to the picture with a clock other than the layer's
    int Bits;         // the increment's length after it
    int64_t Clock;    // the ticks a second after it
  };
  const std::vector<TPacket> packets = {{false, 'I', 5, false, 5, 25},  {false, 'P', 16, false, 16, 65536},
                                        {false, 'P', 5, true, 5, 65536}, {false, 'I', 5, true, 5, 65536},
                                        {true, 'I', 5, false, 5, 25},    {false, 'P', 5, false, 5, 25}};
  iemedia::TMpeg4Times times;
  const std::vector<uint8_t> extra = Mpeg4Packet(true, 64, 0, 0);
  iemedia::Mpeg4Picture(extra.data(), extra.size(), times);
  ASSERT_EQ(times.Clock, 25);
  for (size_t k = 0; k < packets.size(); ++k) {
    SCOPED_TRACE(k);
    const TPacket& p = packets[k];
    const std::vector<uint8_t> bytes = Mpeg4Packet(p.Headers, 64, p.Kind, p.IncrementBits == 5 ? 6 : 0, 25, true, p.IncrementBits);
    const iemedia::TMpeg4Vop vop = iemedia::Mpeg4Picture(bytes.data(), bytes.size(), times);
    EXPECT_EQ(vop.Kind, p.Kind);
    EXPECT_TRUE(vop.Clean);
    EXPECT_EQ(vop.ClockFromBefore, p.FromBefore);
    EXPECT_EQ(times.TimeBits, p.Bits);
    EXPECT_EQ(times.Clock, p.Clock);
  }
}

// The whole seconds a decoder counts from, where an encoder writes a group of pictures' header (its
// time code) before each I-picture: an I-picture without one (a P-picture's kind damaged into an
// I-picture's, seed 308 of the damage table's B-frames' rows) comes with the seconds of the reading
// from the first packet, where a decoder started at it counts from 0; one with it, with its time
// code, whatever came before.
TEST(MediaHeaders, Mpeg4PictureWithoutAGroupHeaderKeepsTheSecondsFromBefore) {
  struct TPacket {
    int Group;  // the time code's seconds, -1 no header
    char Kind;
    bool FromBefore;
  };
  const std::vector<TPacket> packets = {{0, 'I', false}, {-1, 'P', false}, {1, 'I', false},
                                        {-1, 'P', true}, {-1, 'I', true},  {1, 'I', false}};
  iemedia::TMpeg4Times times;
  const std::vector<uint8_t> extra = Mpeg4Packet(true, 64, 0, 0);
  iemedia::Mpeg4Picture(extra.data(), extra.size(), times);
  for (size_t k = 0; k < packets.size(); ++k) {
    SCOPED_TRACE(k);
    const TPacket& p = packets[k];
    std::vector<uint8_t> bytes;
    // Hours and minutes 0, a marker, the seconds, closed and broken flags 0.
    if (p.Group >= 0) bytes = {0x00, 0x00, 0x01, 0xB3, 0x00, 0x10, uint8_t(p.Group << 6), 0x00};
    const std::vector<uint8_t> picture = Mpeg4Packet(false, 64, p.Kind, uint32_t(k));
    bytes.insert(bytes.end(), picture.begin(), picture.end());
    const iemedia::TMpeg4Vop vop = iemedia::Mpeg4Picture(bytes.data(), bytes.size(), times);
    EXPECT_EQ(vop.Kind, p.Kind);
    EXPECT_EQ(vop.Group, p.Group);
    EXPECT_EQ(vop.SecondsFromBefore, p.FromBefore);
    EXPECT_EQ(times.Seconds, std::max(p.Group, k >= 2 ? 1 : 0));
  }
}

// The encoder the user data before a picture names: ffmpeg's with its major version (a seek's
// decoder of such a stream is made without the decoder's guesses, its padding's the only one it
// would make), 0 another's its decoder knows, -1 where there is none or the name is one its
// decoder passes over (seed 687 of the damage table's B-frames' AVI row); two of them, the least.
TEST(MediaHeaders, Mpeg4UserDataNamesItsEncoder) {
  const auto named = [](const std::vector<std::string>& Names) {
    std::vector<uint8_t> bytes;
    for (const std::string& n : Names) {
      bytes.insert(bytes.end(), {0x00, 0x00, 0x01, 0xB2});
      bytes.insert(bytes.end(), n.begin(), n.end());
    }
    const std::vector<uint8_t> picture = Mpeg4Packet(true, 64, 'I', 0);
    bytes.insert(bytes.end(), picture.begin(), picture.end());
    iemedia::TMpeg4Times times;
    return iemedia::Mpeg4Picture(bytes.data(), bytes.size(), times).Lavc;
  };
  EXPECT_EQ(named({"Lavc59.37.100"}), 59);
  EXPECT_EQ(named({"Lavc57.107.100"}), 57);
  EXPECT_EQ(named({"XviD0050"}), 0);
  EXPECT_EQ(named({"DivX503b1393p", "Lavc59.37.100"}), 0);
  EXPECT_EQ(named({"FFmpeg v0.4.9-pre1 / libavcodec build: 4718"}), 0);
  EXPECT_EQ(named({}), -1);
  // A name its decoder does not take (ffmpeg's damaged, or its version) names none.
  EXPECT_EQ(named({"Kavc59.37.100"}), -1);
  EXPECT_EQ(named({"Kavc59.37.100", "Lavc59.37.100"}), 59);
  EXPECT_EQ(named({"Lavc", "Lavc59.37.100"}), 59);
  EXPECT_EQ(named({"Lavc59.37"}), -1);
  EXPECT_EQ(named({"Lavc5x.37.100"}), -1);
  EXPECT_EQ(named({"Lavc57.107.100", "Lavc59.37"}), 57);
  EXPECT_EQ(named({"ffmpeg"}), 0);
}

// A VP8 boolean encoder: bits at a probability, the bytes a decoder reads them from.
struct TVp8Writer {
  std::vector<uint8_t> Out;
  uint32_t Range = 255, Bottom = 0;
  int Count = 24;
  void Bool(bool Bit, uint32_t Probability = 128) {
    const uint32_t split = 1 + (((Range - 1) * Probability) >> 8);
    if (Bit) {
      Bottom += split;
      Range -= split;
    } else {
      Range = split;
    }
    while (Range < 128) {
      Range <<= 1;
      if (Bottom & (1u << 31))  // the carry into the bytes written
        for (size_t i = Out.size(); i-- > 0 && ++Out[i] == 0;) {
        }
      Bottom <<= 1;
      if (--Count == 0) {
        Out.push_back(static_cast<uint8_t>(Bottom >> 24));
        Bottom &= (1u << 24) - 1;
        Count = 8;
      }
    }
  }
  void Literal(uint32_t V, int Bits) {
    while (Bits-- > 0) Bool(((V >> Bits) & 1) != 0);
  }
  std::vector<uint8_t> Done() {
    for (int i = 0; i < 32; ++i) Bool(false);
    return Out;
  }
};

// A VP8 frame: its tag, a key frame's start code and size, the first partition's header fields
// (segmentation on with or without its map, the count of token partitions), the sizes of the
// token partitions but the last, and the partitions (Tokens bytes each, Sizes as written).
struct TVp8Frame {
  bool Key = true, Shown = true;
  int Width = 128, Height = 96;
  bool Segmentation = false, SegmentMap = false;
  int Log2Partitions = 0;
  size_t Tokens = 4;
  size_t SizeSaid = 0;  // the size a partition's entry says (0: Tokens)
  std::vector<uint8_t> Bytes() const {
    TVp8Writer w;
    if (Key) w.Literal(0, 2);
    w.Bool(Segmentation);
    if (Segmentation) {
      w.Bool(SegmentMap);
      w.Bool(false);  // no segment values
      if (SegmentMap) w.Literal(0, 3);
    }
    w.Literal(0, 1 + 6 + 3);
    w.Bool(false);  // no loop filter deltas
    w.Literal(uint32_t(Log2Partitions), 2);
    for (int i = 0; i < 40; ++i) w.Bool(i % 3 == 0, 200);  // modes, of sorts
    const std::vector<uint8_t> first = w.Done();
    const uint32_t tag = uint32_t(first.size()) << 5 | (Shown ? 0x10u : 0u) | (Key ? 0u : 1u);
    std::vector<uint8_t> v{uint8_t(tag), uint8_t(tag >> 8), uint8_t(tag >> 16)};
    if (Key) v.insert(v.end(), {0x9D, 0x01, 0x2A, uint8_t(Width), uint8_t(Width >> 8), uint8_t(Height), uint8_t(Height >> 8)});
    v.insert(v.end(), first.begin(), first.end());
    const size_t partitions = size_t(1) << Log2Partitions, said = SizeSaid ? SizeSaid : Tokens;
    for (size_t k = 0; k + 1 < partitions; ++k) v.insert(v.end(), {uint8_t(said), uint8_t(said >> 8), uint8_t(said >> 16)});
    v.insert(v.end(), partitions * Tokens, 0x5A);
    return v;
  }
};

TEST(MediaHeaders, Vp8KeyFramesHiddenFramesAndRefusedOnes) {
  struct TCase {
    const char* Name;
    TVp8Frame Frame;
    bool Whole, Key, Shown;
  };
  const auto frame = [](auto Change) {
    TVp8Frame f;
    Change(f);
    return f;
  };
  const TCase cases[] = {
      {"a key frame", TVp8Frame{}, true, true, true},
      {"a key frame sending its segment map", frame([](TVp8Frame& F) { F.Segmentation = F.SegmentMap = true; }), true, true, true},
      {"a key frame keeping the segment map before", frame([](TVp8Frame& F) { F.Segmentation = true; }), true, false, true},
      {"a hidden key frame", frame([](TVp8Frame& F) { F.Shown = false; }), true, false, false},
      {"an inter frame", frame([](TVp8Frame& F) { F.Key = false; }), true, false, true},
      {"a hidden inter frame", frame([](TVp8Frame& F) { F.Key = F.Shown = false; }), true, false, false},
      {"eight token partitions", frame([](TVp8Frame& F) { F.Key = false, F.Log2Partitions = 3; }), true, false, true},
      {"a token partition past the end", frame([](TVp8Frame& F) { F.Key = false, F.Log2Partitions = 2, F.SizeSaid = 20; }), false, false, true},
      {"an empty last token partition", frame([](TVp8Frame& F) { F.Key = false, F.Tokens = 0; }), false, false, true},
      {"a key frame of another size", frame([](TVp8Frame& F) { F.Width = 64; }), false, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::unique_ptr<iemedia::TKeyHeaders> keys = iemedia::TKeyHeaders::Make(iemedia::TKeyCoding::Vp8, 128, 96);
    const std::vector<uint8_t> key = TVp8Frame{}.Bytes(), bytes = c.Frame.Bytes();
    ASSERT_TRUE(keys->Read(key.data(), key.size(), true).Key);
    const iemedia::TKeyPicture p = keys->Read(bytes.data(), bytes.size(), false);
    EXPECT_EQ(p.Whole, c.Whole);
    EXPECT_EQ(p.Key, c.Key);
    EXPECT_EQ(p.Shown, c.Shown);
    EXPECT_TRUE(keys->Any());
    EXPECT_EQ(keys->MarksPictures(), iemedia::TPictureMarks::RowEnds);
  }
  // A first partition past the packet's end, or a frame cut inside its tag or start code.
  const std::vector<uint8_t> key = TVp8Frame{}.Bytes();
  for (const size_t cut : {size_t(2), size_t(8), size_t(12)}) {
    const std::unique_ptr<iemedia::TKeyHeaders> keys = iemedia::TKeyHeaders::Make(iemedia::TKeyCoding::Vp8, 128, 96);
    keys->Read(key.data(), key.size(), true);
    EXPECT_FALSE(keys->Read(key.data(), cut, false).Whole) << "cut at " << cut;
  }
  // A clip whose first packet is no key frame is not read: the container's key frames stand.
  const std::unique_ptr<iemedia::TKeyHeaders> keys = iemedia::TKeyHeaders::Make(iemedia::TKeyCoding::Vp8, 128, 96);
  const std::vector<uint8_t> inter = frame([](TVp8Frame& F) { F.Key = false; }).Bytes();
  EXPECT_TRUE(keys->Read(inter.data(), inter.size(), true).Key);
  EXPECT_FALSE(keys->Read(key.data(), key.size(), false).Key);
  EXPECT_FALSE(keys->Any());
}

// H.265 units written a field at a time (the bits of the unit's payload), then escaped after
// a start code as a stream carries them.
struct TH265Writer {
  std::vector<uint8_t> Bits;  // one a bit
  void Put(uint32_t V, int N) {
    for (int i = N - 1; i >= 0; --i) Bits.push_back(uint8_t((V >> i) & 1u));
  }
  void Ue(uint32_t V) {
    int n = 0;
    while ((uint64_t(V) + 1) >> (n + 1)) ++n;
    Put(0, n);
    Put(V + 1, n + 1);
  }
  void Se(int32_t V) { Ue(V > 0 ? uint32_t(2 * V - 1) : uint32_t(-2 * V)); }
  // The unit of kind Type: its two header bytes, the payload ended by its stop bit, and (a slice
  // segment) a few bytes of coded data.
  void Unit(int Type, std::vector<uint8_t>& Out) {
    Put(1, 1);
    while (Bits.size() % 8) Put(0, 1);
    if (Type < 32) Put(0xA55A, 16);
    std::vector<uint8_t> raw{uint8_t(Type << 1), 1};
    for (size_t i = 0; i < Bits.size(); i += 8) {
      uint8_t b = 0;
      for (size_t k = 0; k < 8; ++k) b = uint8_t(b << 1 | Bits[i + k]);
      raw.push_back(b);
    }
    Out.insert(Out.end(), {0, 0, 0, 1});
    int zeros = 0;
    for (const uint8_t b : raw) {
      if (zeros >= 2 && b <= 3) {
        Out.push_back(3);
        zeros = 0;
      }
      Out.push_back(b);
      zeros = b == 0 ? zeros + 1 : 0;
    }
    Bits.clear();
  }
};

// What is changed in the stream below: each makes a slice its decoder refuses for its reference
// pictures, its lists or its weights.
enum class EH265Damage {
  None,
  SetIndexPastSets,       // the P slice names a set the sequence does not have
  CollocatedPastList,     // the P slice's collocated picture past its list
  ListTooLong,            // the P slice's list of sixteen pictures
  NoPictureReferredTo,    // the P slice's own set refers to no picture
  OwnSetTooLarge,         // the P slice's own set keeps more pictures than a decoder does
  LongTermPastList,       // the P slice names more long-term pictures than the sequence lists
  WeightDenominator,      // the P slice's weights of a denominator past 2^7
  MergeCandidates,        // the P slice's merging candidates fewer than none
  Quantiser,              // the P slice's quantiser past 51
  PredictedPastSets,      // the B slice's own set predicted from a set before the first
  CollocatedPastFirst,    // the B slice's collocated picture past its first list
  SecondListTooLong,      // the B slice's second list of sixteen pictures
};

// A stream of three packets: parameter sets and an IDR picture (order count 0), a P picture (2)
// naming the sequence's second set, and a B picture (1) with its own set (-1, +1), predicted from
// the sequence's second set, and a long-term picture of its own it keeps; each refers to pictures
// decoded before it only. The sequence's sets: (-1, -3, +1), then (-2) predicted from it one
// picture back (the others let go), then (+2) predicted from that two pictures on; two long-term
// pictures listed, tiles, lists reordered, weights in both lists.
std::vector<std::vector<uint8_t>> H265Stream(EH265Damage D) {
  using E = EH265Damage;
  std::vector<std::vector<uint8_t>> packets(3);
  TH265Writer w;
  // The end of a slice header after its quantiser: the deblocking filter as the picture's set
  // says, filtering across slices, no entry points into its tiles.
  const auto tail = [&w] { w.Put(0, 1), w.Put(1, 1), w.Ue(0); };
  // The sequence parameter set.
  w.Put(0, 4), w.Put(0, 3), w.Put(1, 1);
  w.Put(1, 8), w.Put(0x60000000, 32), w.Put(0x9000, 16), w.Put(0, 32), w.Put(90, 8);
  w.Ue(0), w.Ue(1), w.Ue(64), w.Ue(64), w.Put(0, 1), w.Ue(0), w.Ue(0), w.Ue(4);
  w.Put(1, 1), w.Ue(4), w.Ue(2), w.Ue(0);  // five pictures kept
  w.Ue(0), w.Ue(1), w.Ue(0), w.Ue(2), w.Ue(1), w.Ue(1);
  w.Put(0, 1), w.Put(0, 1), w.Put(1, 1), w.Put(0, 1);  // no scaling lists, no AMP, SAO, no PCM
  w.Ue(3);  // three sets
  w.Ue(2), w.Ue(1), w.Ue(0), w.Put(1, 1), w.Ue(1), w.Put(1, 1), w.Ue(0), w.Put(1, 1);
  w.Put(1, 1), w.Put(1, 1), w.Ue(0), w.Put(1, 1), w.Put(0, 2), w.Put(0, 2), w.Put(0, 2);  // moved by -1
  w.Put(1, 1), w.Put(0, 1), w.Ue(1), w.Put(1, 2), w.Put(1, 1);                         // moved by +2
  w.Put(1, 1), w.Ue(2), w.Put(5, 8), w.Put(1, 1), w.Put(9, 8), w.Put(0, 1);  // two long-term pictures listed
  w.Put(1, 1), w.Put(0, 1), w.Put(0, 1), w.Put(0, 1);  // temporal motion vectors
  w.Unit(33, packets[0]);
  // The picture parameter set.
  w.Ue(0), w.Ue(0), w.Put(0, 1), w.Put(0, 1), w.Put(0, 3), w.Put(0, 1), w.Put(1, 1), w.Ue(1), w.Ue(0), w.Se(0);
  w.Put(0, 3), w.Se(0), w.Se(0), w.Put(0, 1), w.Put(1, 1), w.Put(1, 1), w.Put(0, 1);
  w.Put(1, 1), w.Put(0, 1), w.Ue(1), w.Ue(1), w.Put(0, 1), w.Ue(0), w.Ue(0), w.Put(1, 1);  // tiles of their own sizes
  w.Put(1, 1), w.Put(1, 1), w.Put(1, 1), w.Put(0, 1), w.Se(0), w.Se(0), w.Put(0, 1);
  w.Put(1, 1), w.Ue(0), w.Put(0, 1), w.Put(0, 1);  // lists reordered
  w.Unit(34, packets[0]);
  // The IDR picture.
  w.Put(1, 1), w.Put(0, 1), w.Ue(0), w.Ue(2), w.Put(3, 2), w.Se(0), tail();
  w.Unit(19, packets[0]);
  // The P picture.
  w.Put(1, 1), w.Ue(0), w.Ue(1), w.Put(2, 8);
  if (D == E::NoPictureReferredTo || D == E::OwnSetTooLarge) {
    w.Put(0, 1), w.Put(0, 1);  // its own set
    const uint32_t before = D == E::OwnSetTooLarge ? 16 : 1;
    w.Ue(before), w.Ue(0);
    for (uint32_t i = 0; i < before; ++i) w.Ue(0), w.Put(D == E::OwnSetTooLarge && i == 0, 1);
    w.Ue(0), w.Ue(0);  // no long-term picture
  } else {
    w.Put(1, 1), w.Put(D == E::SetIndexPastSets ? 3 : 1, 2);
    w.Ue(D == E::LongTermPastList ? 3 : 0), w.Ue(0);
  }
  w.Put(1, 1), w.Put(3, 2);                          // temporal motion vectors, SAO
  w.Put(1, 1), w.Ue(D == E::ListTooLong ? 15 : 2);  // a list of three
  w.Put(0, 1), w.Ue(D == E::CollocatedPastList ? 3 : 2);
  w.Ue(D == E::WeightDenominator ? 8 : 6), w.Se(-1), w.Put(4, 3), w.Put(2, 3), w.Se(3), w.Se(-2);
  for (int c = 0; c < 2; ++c) w.Se(1), w.Se(-100);
  w.Ue(D == E::MergeCandidates ? 5 : 2), w.Se(D == E::Quantiser ? 26 : -3), tail();
  w.Unit(1, packets[1]);
  // The B picture.
  w.Put(1, 1), w.Ue(0), w.Ue(0), w.Put(1, 8);
  w.Put(0, 1), w.Put(1, 1), w.Ue(D == E::PredictedPastSets ? 3 : 1), w.Put(0, 1), w.Ue(0), w.Put(3, 2);
  w.Ue(0), w.Ue(1), w.Put(200, 8), w.Put(0, 1), w.Put(1, 1), w.Ue(1);  // its own long-term picture
  w.Put(1, 1), w.Put(1, 2);                                               // temporal motion vectors, SAO
  if (D == E::SecondListTooLong) w.Put(1, 1), w.Ue(1), w.Ue(15);
  else w.Put(0, 1);
  w.Put(1, 1), w.Put(1, 1), w.Put(0, 1), w.Put(0, 1);  // the first list reordered
  w.Put(1, 1), w.Put(1, 1);
  if (D == E::CollocatedPastFirst) w.Put(1, 1), w.Ue(2);
  else w.Put(0, 1);
  w.Ue(7), w.Se(0), w.Put(1, 2), w.Put(0, 2), w.Se(-128), w.Se(127);
  w.Put(0, 1), w.Put(1, 1);
  for (int c = 0; c < 2; ++c) w.Se(-128), w.Se(511);
  w.Ue(4), w.Se(25), tail();
  w.Unit(1, packets[2]);
  return packets;
}

TEST(MediaHeaders, H265SlicesItsDecoderRefusesForTheirReferencePictures) {
  using E = EH265Damage;
  const std::vector<std::pair<E, const char*>> cases = {
      {E::None, "111"},
      {E::SetIndexPastSets, "101"},
      {E::CollocatedPastList, "101"},
      {E::ListTooLong, "101"},
      {E::NoPictureReferredTo, "101"},
      {E::OwnSetTooLarge, "101"},
      {E::LongTermPastList, "101"},
      {E::WeightDenominator, "101"},
      {E::MergeCandidates, "101"},
      {E::Quantiser, "101"},
      {E::PredictedPastSets, "110"},
      {E::CollocatedPastFirst, "110"},
      {E::SecondListTooLong, "110"},
  };
  for (const auto& [damage, want] : cases) {
    SCOPED_TRACE(static_cast<int>(damage));
    iemedia::TH265Headers headers;
    std::string whole;
    for (const std::vector<uint8_t>& p : H265Stream(damage)) whole += headers.Read(p.data(), p.size(), 0).Whole ? '1' : '0';
    EXPECT_EQ(whole, want);
  }
}

// What is changed in the stream below: each leaves the headers whole, but for LostPicture.
enum class EH265Held {
  None,
  NamesOneNotDecoded,  // the B picture's set names order count 3 (not its decoder's yet)
  NamesMadeUp,         // and so does it; the last picture (4) names that made-up picture
  CountTwice,          // the last picture has the order count of the P picture before (2)
  LongTermSequence,    // NamesOneNotDecoded in a sequence that names long-term pictures
  StartsAtCra,         // the stream starts at a CRA picture (8) whose set names a picture before it
  LostPicture,         // the P picture's slice of a kind its decoder does not know
  WaitsLong,           // after them, an intra picture of count 40 (the others let go), then 19 of
                       // counts 4 to 22 each referring to the one before, and one of 40 again
};

// A stream of four packets: parameter sets and a random-access picture (an IDR picture of order
// count 0, or a CRA picture of 8), a P picture (two on) referring to it, a B picture (one on)
// referring to both, and a P picture (three on) referring to the one before; every slice names a
// set of its own (the sequence has none).
std::vector<std::vector<uint8_t>> H265HeldStream(EH265Held D) {
  using E = EH265Held;
  std::vector<std::vector<uint8_t>> packets(4);
  TH265Writer w;
  const bool longTerm = D == E::LongTermSequence, cra = D == E::StartsAtCra;
  const uint32_t base = cra ? 8 : 0;
  // The sequence parameter set: 64x64, order counts of 8 bits, five pictures kept, no sets.
  w.Put(0, 4), w.Put(0, 3), w.Put(1, 1);
  w.Put(1, 8), w.Put(0x60000000, 32), w.Put(0x9000, 16), w.Put(0, 32), w.Put(90, 8);
  w.Ue(0), w.Ue(1), w.Ue(64), w.Ue(64), w.Put(0, 1), w.Ue(0), w.Ue(0), w.Ue(4);
  w.Put(1, 1), w.Ue(4), w.Ue(2), w.Ue(0);
  w.Ue(0), w.Ue(1), w.Ue(0), w.Ue(2), w.Ue(1), w.Ue(1);
  w.Put(0, 4), w.Ue(0);  // no scaling lists, AMP, SAO or PCM; no sets
  w.Put(longTerm, 1);
  if (longTerm) w.Ue(0);
  w.Put(0, 4);  // no temporal motion vectors, strong smoothing, usability or extension
  w.Unit(33, packets[0]);
  // The picture parameter set: one picture in each list, nothing more.
  w.Ue(0), w.Ue(0), w.Put(0, 2), w.Put(0, 3), w.Put(0, 2), w.Ue(0), w.Ue(0), w.Se(0), w.Put(0, 3), w.Se(0), w.Se(0);
  w.Put(0, 10), w.Ue(0), w.Put(0, 2);
  w.Unit(34, packets[0]);
  // A slice: its kind (0 B, 1 P, 2 I), order count and set (distances, each referred to or not).
  const auto slice = [&](int Type, uint32_t Kind, uint32_t Poc, const std::vector<std::pair<int, bool>>& Set, std::vector<uint8_t>& Out) {
    w.Put(1, 1);
    if (Type >= 16) w.Put(0, 1);
    w.Ue(0), w.Ue(Kind);
    if (Type != 19) {
      w.Put(Poc & 0xFF, 8), w.Put(0, 1);
      uint32_t before = 0;
      for (const auto& [d, used] : Set) before += d < 0;
      w.Ue(before), w.Ue(uint32_t(Set.size()) - before);
      int at = 0;
      for (const auto& [d, used] : Set) {
        if (d > 0 && at < 0) at = 0;
        w.Ue(uint32_t(std::abs(d - at)) - 1), w.Put(used, 1);
        at = d;
      }
      if (longTerm) w.Ue(0);
    }
    if (Kind != 2) {
      w.Put(0, 1);
      if (Kind == 0) w.Put(0, 1);
      w.Ue(0);
    }
    w.Se(0);
    w.Unit(Type, Out);
  };
  slice(cra ? 21 : 19, 2, base, {{-8, false}}, packets[0]);
  slice(1, D == E::LostPicture ? 5 : 1, base + 2, {{-2, true}}, packets[1]);
  std::vector<std::pair<int, bool>> b{{-1, true}, {1, true}};
  if (D == E::NamesOneNotDecoded || D == E::NamesMadeUp || D == E::LongTermSequence) b.push_back({2, false});
  slice(1, 0, base + 1, b, packets[2]);
  if (D == E::NamesMadeUp) slice(1, 1, base + 4, {{-1, true}, {-2, true}}, packets[3]);
  else slice(1, 1, base + (D == E::CountTwice ? 2 : 3), {{-1, true}}, packets[3]);
  if (D == E::WaitsLong) {
    slice(1, 2, 40, {{-37, false}}, packets.emplace_back());
    for (uint32_t poc = 4; poc <= 22; ++poc) slice(1, 1, poc, {{-1, true}}, packets.emplace_back());
    slice(1, 1, 40, {{-18, true}}, packets.emplace_back());
  }
  return packets;
}

// Its decoder makes up a picture a slice's set names that it does not hold, without a word, and
// refuses a later picture of that order count (or of any it holds): the headers read whole, but
// the packets are damaged all the same.
TEST(MediaHeaders, H265PicturesWhoseReferencesItsDecoderDoesNotHold) {
  using E = EH265Held;
  const std::vector<std::tuple<E, const char*, const char*>> cases = {
      {E::None, "1111", "0000"},
      {E::NamesOneNotDecoded, "1111", "0011"},
      {E::NamesMadeUp, "1111", "0011"},
      {E::CountTwice, "1111", "0001"},
      {E::LongTermSequence, "1111", "0000"},
      {E::StartsAtCra, "1111", "0000"},
      {E::LostPicture, "1011", "0000"},
      // Shown after every picture of a lower count, the first of 40 still waits there, 20
      // pictures on.
      {E::WaitsLong, "1111111111111111111111111", "0000000000000000000000001"},
  };
  for (const auto& [damage, whole, missing] : cases) {
    SCOPED_TRACE(static_cast<int>(damage));
    iemedia::TH265Headers headers;
    std::string w, m, pocs;
    for (const std::vector<uint8_t>& p : H265HeldStream(damage)) {
      const iemedia::TH264Picture picture = headers.Read(p.data(), p.size(), 0);
      w += picture.Whole ? '1' : '0';
      m += picture.MissingReference ? '1' : '0';
      if (picture.Whole) pocs += std::to_string(picture.Poc) + " ";
    }
    EXPECT_EQ(w, whole) << pocs;
    EXPECT_EQ(m, missing) << pocs;
  }
}

// What is changed in the stream below, each in the units of one packet.
enum class EH265Lengths {
  None,
  PastP,        // the P picture's unit one byte longer than the packet holds
  EmptyAfterP,  // a unit of length zero after the P picture's
  TailAfterP,   // three bytes after the P picture's unit: too few for a length
  PastIdr,      // the IDR picture's unit, after the parameter sets, one byte longer than the packet
  ReservedP,    // the P picture's unit of a reserved kind (11), which its decoder passes over
  ForbiddenP,   // the P picture's unit with its forbidden bit set, passed over too
};

// The packets of H265HeldStream(None) in the layout MP4 and Matroska keep: each unit after its
// length in four bytes.
std::vector<std::vector<uint8_t>> H265LengthStream(EH265Lengths D) {
  using E = EH265Lengths;
  std::vector<std::vector<uint8_t>> packets;
  const uint8_t code[] = {0, 0, 0, 1};  // the writer's escaped units hold no start code
  for (const std::vector<uint8_t>& annexB : H265HeldStream(EH265Held::None)) {
    std::vector<uint8_t>& p = packets.emplace_back();
    for (auto at = annexB.begin(); at != annexB.end();) {
      const auto begin = at + 4, end = std::search(begin, annexB.end(), code, code + 4);
      const size_t length = size_t(end - begin);
      p.insert(p.end(), {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)});
      p.insert(p.end(), begin, end);
      at = end;
    }
  }
  // (The units are short: a length's last byte holds all of it.)
  if (D == E::PastP) ++packets[1][3];  // the P picture's packet: its unit alone
  if (D == E::EmptyAfterP) packets[1].insert(packets[1].end(), {0, 0, 0, 0});
  if (D == E::TailAfterP) packets[1].insert(packets[1].end(), {0, 0, 0});
  if (D == E::ReservedP) packets[1][4] = uint8_t(11 << 1);
  if (D == E::ForbiddenP) packets[1][4] |= 0x80;
  if (D == E::PastIdr) {
    size_t at = 0, last = 0;  // the IDR picture's unit: the last of the first packet
    while (at < packets[0].size()) {
      last = at;
      at += 4 + packets[0][at + 3];
    }
    ++packets[0][last + 3];
  }
  return packets;
}

// A length that runs past the packet's end, or of zero, makes its decoder refuse the packet whole
// (its split into units fails) before it takes any unit of it: the pictures after a refused P
// picture name one it makes up, and after a refused first packet no parameter set is known.
// Bytes too few for a length at the packet's end it passes over: the picture is still decoded.
// A packet whose only slice unit its decoder passes over shows nothing either, refused or not.
TEST(MediaHeaders, H265PacketsItsDecoderRefusesWholeForTheirUnitsLengths) {
  using E = EH265Lengths;
  const std::vector<std::tuple<E, const char*, const char*, const char*, const char*>> cases = {
      {E::None, "0000", "0000", "1111", "0000"},
      {E::PastP, "0100", "0100", "1011", "0011"},
      {E::EmptyAfterP, "0100", "0100", "1011", "0011"},
      {E::TailAfterP, "0000", "0000", "1011", "0000"},
      {E::PastIdr, "1000", "1000", "0000", "0000"},
      {E::ReservedP, "0000", "0100", "1011", "0011"},
      {E::ForbiddenP, "0000", "0100", "1011", "0011"},
  };
  for (const auto& [damage, refused, nothing, whole, missing] : cases) {
    SCOPED_TRACE(static_cast<int>(damage));
    iemedia::TH265Headers headers;
    std::string r, n, w, m;
    for (const std::vector<uint8_t>& p : H265LengthStream(damage)) {
      const iemedia::TH264Picture picture = headers.Read(p.data(), p.size(), 4);
      r += picture.Refused ? '1' : '0';
      n += picture.NoPicture ? '1' : '0';
      w += picture.Whole ? '1' : '0';
      m += picture.MissingReference ? '1' : '0';
    }
    EXPECT_EQ(r, refused);
    EXPECT_EQ(n, nothing);
    EXPECT_EQ(w, whole);
    EXPECT_EQ(m, missing);
  }
}

}  // namespace
}  // namespace test_mediaheaders
