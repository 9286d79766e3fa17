// Video frames of QuickTime RLE clips, whose packets the media graph reads while indexing (a packet
// that writes every pixel of every line a key frame; see iemediaqtrle.h). They are made by ffmpeg's encoder in each
// depth it writes (24-bit, 16-bit, 32-bit with alpha, 8-bit greys, which its demuxer gives as a
// palette), a key frame every 30 frames, and an 8-bit clip with the coding's default palette (the
// greys' depth changed in the sample description), frames held for five frames (packets of seven
// bytes: the frame before again) and frames of which only a band of lines changes (a header that
// names them), and 2- and 4-bit clips (of a palette and of greys), which no encoder at hand writes,
// written here over a 24-bit clip's packets; and damaged after they are made: noise on whole
// packets (ffmpeg's noise filter, or here),
// a chunk size far larger than the packet (refused), the first line's skip byte changed (a key
// frame no more) and the header's flag of lines set over the codes. Every frame, sought any way,
// is the frame ffmpeg shows on one thread, and the first far seek decodes from the key frame
// before it (before, it read every packet from the first: 100 and more pictures for these
// frames). (Sorenson Video 1 clips, once here, are test_media_svq1.cpp's.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "imaging/io/iemediagraph.h"
#include "imaging/io/iemediaintra.h"
#include "imaging/io/iemediaqtrle.h"
#include "iotestcodecs.h"
#include "mediaseeks.h"

using namespace iotest;

// A namespace of its own: the folder's test files are compiled together in unity batches.
namespace media_qtrle {
namespace {

constexpr int kW = 160, kH = 120, kFrames = 120;
constexpr size_t kFrameBytes = size_t(kW) * kH * 3;

int Shell(const std::string& Cmd) { return std::system(Cmd.c_str()); }

// How a clip is damaged after it is made, at packets kDamaged.
enum TDamage {
  kWhole,       // as made
  kNoise,       // ffmpeg's noise filter on each packet (headers and codes alike)
  kChunkSize,   // the chunk size made 64 times the packet's: refused
  kSkipByte,    // the first line's skip byte made 2 (a pixel passed over, kept from the frame before)
  kLinesFlag,   // the header's flag of lines set: the first codes read as the first line and count
};

struct TRleClip {
  const char* Name;
  const char* Ext;
  const char* Video;  // ffmpeg's video options
  TDamage Damage = kWhole;
  bool Palette = false;  // the greys' depth (40) made 8: the coding's default palette
  // The 2- or 4-bit coding (34, 36: its greys) written here over the packets of ffmpeg's 24-bit
  // clip (see FewerBits); 0 none.
  int Bits = 0;
};

void PrintTo(const TRleClip& C, std::ostream* Os) { *Os << C.Name; }

// The packets damaged: a key frame and others apart, before the far frames sought.
const std::vector<int> kDamaged = {30, 47, 48, 61};

constexpr const char* kRgb = "-c:v qtrle -g 30 -pix_fmt rgb24";
constexpr const char* kGray = "-c:v qtrle -g 30 -pix_fmt gray";
const TRleClip kQtrle[] = {
    {"Rgb24Mov", "mov", kRgb},
    {"Rgb555Mov", "mov", "-c:v qtrle -g 30 -pix_fmt rgb555be"},
    {"ArgbMov", "mov", "-c:v qtrle -g 30 -pix_fmt argb"},
    {"GrayMov", "mov", kGray},
    {"PaletteMov", "mov", kGray, kWhole, true},
    // Each picture held for five frames: the packets between are the frame before again.
    {"HeldMov", "mov", "-vf fps=5,fps=25 -c:v qtrle -g 30 -pix_fmt rgb24"},
    // A band of 20 lines changes every frame, the rest twice a second: headers that name lines.
    {"BandMov", "mov", "-vf \"split[a][b];[a]fps=2,fps=25[s];[b]crop=160:20:0:50[m];[s][m]overlay=0:50\" -c:v qtrle -g 30 -pix_fmt rgb555be"},
};
const TRleClip kDamagedQtrle[] = {
    {"NoiseMov", "mov", kRgb, kNoise},
    {"NoiseGrayMov", "mov", kGray, kNoise},
    {"ChunkSizeMov", "mov", kRgb, kChunkSize},
    {"SkipByteMov", "mov", "-c:v qtrle -g 30 -pix_fmt argb", kSkipByte},
    {"LinesFlagMov", "mov", kRgb, kLinesFlag},
};
// The 2- and 4-bit codings, which no encoder at hand writes: written here (FewerBits), damaged
// after they are written as the others.
const TRleClip kFewerBits[] = {
    {"Bits4Mov", "mov", kRgb, kWhole, false, 4},
    {"Bits2Mov", "mov", kRgb, kWhole, false, 2},
    {"Bits4GreyMov", "mov", kRgb, kWhole, false, 36},
    {"Bits2GreyMov", "mov", kRgb, kWhole, false, 34},
    {"Bits4NoiseMov", "mov", kRgb, kNoise, false, 4},
    {"Bits2ChunkSizeMov", "mov", kRgb, kChunkSize, false, 2},
    {"Bits4SkipByteMov", "mov", kRgb, kSkipByte, false, 4},
    {"Bits2LinesFlagMov", "mov", kRgb, kLinesFlag, false, 34},
};

// The encoder a clip's options name is missing from ffmpeg.
bool EncoderMissing(const TRleClip&) { return !mediaseeks::FfmpegHasEncoder(" qtrle "); }

// Damages the packets At of Clip where they stand (found where ffprobe places them) as Damage
// says; false when a packet is not found.
bool DamagePackets(const std::string& Clip, const std::vector<int>& At, TDamage Damage) {
  std::vector<uint8_t> bytes = ReadAll(Clip);
  std::vector<std::pair<size_t, size_t>> where;  // position, size
  if (!mediaseeks::PacketPlaces(Clip, bytes.size(), where)) return false;
  for (const int k : At) {
    if (size_t(k) >= where.size() || where[size_t(k)].second < 100) return false;
    const auto [from, size] = where[size_t(k)];
    if (Damage == kChunkSize) {
      const size_t large = size * 64;
      for (int b = 0; b < 4; ++b) bytes[from + size_t(b)] = uint8_t(large >> (24 - 8 * b));
    } else if (Damage == kSkipByte) {
      bytes[from + ((bytes[from + 5] & 8) ? 14 : 6)] = 2;
    } else if (Damage == kLinesFlag) {
      bytes[from + 5] |= 8;
    } else if (Damage == kNoise) {
      // Noise here, over a clip written here (ffmpeg's filter ran before it was written).
      uint32_t noise = 4321u + uint32_t(k);
      for (size_t i = from + 5; i < from + size; i += 23) bytes[i] ^= uint8_t((noise = noise * 1103515245u + 12345u) >> 16);
    }
  }
  return mediaseeks::WriteBytes(Clip, bytes);
}

// Changes the depth of the QuickTime RLE clip's sample description from 40 (greys) to 8 (a
// palette), its colour table the coding's default; false where it is not found.
bool GreysToPalette(const std::string& Clip) {
  std::vector<uint8_t> bytes = ReadAll(Clip);
  const uint8_t tag[] = {'s', 't', 's', 'd'}, depth[] = {0, 40, 0xFF, 0xFF};
  const auto stsd = std::search(bytes.begin(), bytes.end(), std::begin(tag), std::end(tag));
  const auto at = std::search(stsd, bytes.end(), std::begin(depth), std::end(depth));
  if (stsd == bytes.end() || at == bytes.end()) return false;
  at[1] = 8, at[2] = 0, at[3] = 0;
  return mediaseeks::WriteBytes(Clip, bytes);
}

// Rewrites the 24-bit QuickTime RLE clip Clip where it stands as one of Bits bits a pixel (2 or 4,
// or 34 or 36 for the greys of those): the depth of its sample description changed, and each
// packet's bytes the codes of a picture of palette indices that move with the frame, then zeros
// to the packet's end (which the decoder does not read). Every 30th packet, from the first, writes
// every line whole, each a skip byte of one and codes of up to 127 units (four bytes: 16 or 8
// pixels), runs of one unit or units written as they stand; the others name a band of lines (the header's flag of lines)
// that starts further down each frame and holds as many lines as fit the packet (at least one).
// False where the clip is not such a clip or a packet is too short.
bool FewerBits(const std::string& Clip, int Bits) {
  std::vector<uint8_t> bytes = ReadAll(Clip);
  std::vector<std::pair<size_t, size_t>> where;
  if (!mediaseeks::PacketPlaces(Clip, bytes.size(), where) || where.empty()) return false;
  const uint8_t tag[] = {'s', 't', 's', 'd'}, depth[] = {0, 24, 0xFF, 0xFF};
  const auto stsd = std::search(bytes.begin(), bytes.end(), std::begin(tag), std::end(tag));
  const auto at = std::search(stsd, bytes.end(), std::begin(depth), std::end(depth));
  if (stsd == bytes.end() || at == bytes.end()) return false;
  at[1] = uint8_t(Bits);
  const int bits = Bits > 32 ? Bits - 32 : Bits, perUnit = 32 / bits, units = kW / perUnit;
  // The codes of line Y of frame P: the line's pixels, bits each, most significant first (bands of
  // 16 pixels, the index one on from band to band and from frame to frame), equal units in runs.
  const auto line = [&](int P, int Y) {
    std::vector<uint8_t> packed;
    for (int x = 0; x < kW; x += 8 / bits) {
      uint8_t b = 0;
      for (int i = 0; i < 8 / bits; ++i) b = uint8_t(b << bits | (((x + i) / 16 * 3 + Y / 5 + P) & ((1 << bits) - 1)));
      packed.push_back(b);
    }
    const auto same = [&packed](int A, int B) { return std::equal(&packed[size_t(A) * 4], &packed[size_t(A) * 4 + 4], &packed[size_t(B) * 4]); };
    std::vector<uint8_t> codes = {1};
    for (int u = 0; u < units;) {
      int n = 1;
      while (u + n < units && n < 127 && same(u, u + n)) ++n;
      if (n > 1) {
        codes.push_back(uint8_t(256 - n));
        codes.insert(codes.end(), &packed[size_t(u) * 4], &packed[size_t(u) * 4 + 4]);
      } else {
        while (u + n < units && n < 127 && !(u + n + 1 < units && same(u + n, u + n + 1))) ++n;
        codes.push_back(uint8_t(n));
        codes.insert(codes.end(), &packed[size_t(u) * 4], &packed[size_t(u + n) * 4 - 1] + 1);
      }
      u += n;
    }
    codes.push_back(0xFF);
    return codes;
  };
  for (size_t p = 0; p < where.size(); ++p) {
    const auto [from, size] = where[p];
    const bool key = p % 30 == 0;
    std::vector<uint8_t> packet = {0, 0, 0, 0, 0, uint8_t(key ? 0 : 8)};
    const int first = key ? 0 : int(p * 7) % kH;
    int count = key ? kH : 0;
    std::vector<uint8_t> codes;
    for (int y = first; y < kH; ++y) {
      const std::vector<uint8_t> l = line(int(p), y);
      if (!key && count > 0 && 6 + 8 + codes.size() + l.size() + 1 > size) break;
      codes.insert(codes.end(), l.begin(), l.end());
      count += !key;
    }
    if (!key) packet.insert(packet.end(), {uint8_t(first >> 8), uint8_t(first), 0, 0, uint8_t(count >> 8), uint8_t(count), 0, 0});
    packet.insert(packet.end(), codes.begin(), codes.end());
    packet.push_back(0);
    if (packet.size() > size) return false;
    for (int b = 0; b < 4; ++b) packet[size_t(b)] = uint8_t(packet.size() >> (24 - 8 * b));
    packet.resize(size, 0);
    std::copy(packet.begin(), packet.end(), bytes.begin() + std::ptrdiff_t(from));
  }
  return mediaseeks::WriteBytes(Clip, bytes);
}

using mediaseeks::TMadeClip;

class MediaQtrle : public mediaseeks::TMadeClipSuite<TRleClip> {
protected:
  // The clips of C's table, each encoded, the damaged ones damaged, then ffmpeg's frames of all
  // of them in one run; C's, nil where it is missing.
  static const TMadeClip* Make(const TRleClip& C) {
    return MadeFrom(C,
                    {{std::begin(kQtrle), std::end(kQtrle)},
                     {std::begin(kDamagedQtrle), std::end(kDamagedQtrle)},
                     {std::begin(kFewerBits), std::end(kFewerBits)}},
                    kFrames / 2, [](const TRleClip& K, const std::string& Clip) -> size_t {
                      if (EncoderMissing(K)) return 0;
                      const std::string make = mediaseeks::MakeClipCommand(
                          kW, kH, kFrames, K.Video, K.Damage == kNoise && !K.Bits ? kDamaged : std::vector<int>{});
                      EXPECT_EQ(Shell(make + " " + Clip), 0) << make;
                      if (K.Bits) {
                        EXPECT_TRUE(FewerBits(Clip, K.Bits)) << K.Name;
                      }
                      if (K.Damage != kWhole && (K.Damage != kNoise || K.Bits)) {
                        EXPECT_TRUE(DamagePackets(Clip, kDamaged, K.Damage)) << K.Name;
                      }
                      if (K.Palette) {
                        EXPECT_TRUE(GreysToPalette(Clip)) << K.Name;
                      }
                      return kFrameBytes;
                    });
  }
};

TEST_P(MediaQtrle, EveryFrameSoughtAnyWayIsFfmpegsOneThreadFrame) {
  if (EncoderMissing(GetParam())) GTEST_SKIP() << "ffmpeg lacks the encoder of " << GetParam().Video;
  const TMadeClip* made = Make(GetParam());
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(made->Clip, made->Frames, kFrameBytes, made->N, 8, double(kW) * kH * 40, 223u, 29u, 40), "")
      << "frames that are not ffmpeg's on one thread, by the way they were sought";
}

// The first seek of a clip read as its frames are asked for decodes from the key frame before the
// frame (30 pictures at most; the decoder has no frame threads), past the damage too, where the
// packets a key frame no more or refused were found at opening.
TEST_P(MediaQtrle, FirstFarSeekDecodesFromTheKeyFrameBefore) {
  if (EncoderMissing(GetParam())) GTEST_SKIP() << "ffmpeg lacks the encoder of " << GetParam().Video;
  const TMadeClip* made = Make(GetParam());
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const int n = made->N;
  TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 40;
  const std::vector<int> far = {n - 1, n - 20, n - 31, 91, 75};
  const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(*made, kFrameBytes, far, 31, 33);
  EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
  EXPECT_EQ(seeks.Costly, "") << "first seeks that decoded more than from the key frame before (frame/threads:pictures)";
  EXPECT_EQ(seeks.Read, "") << "first seeks that read more than from the key frame before (frame/threads:packets)";
}

std::string CaseName(const ::testing::TestParamInfo<TRleClip>& Info) { return Info.param.Name; }

// A suite of each table, that CTest runs side by side (each makes its table's clips once).
INSTANTIATE_TEST_SUITE_P(Qtrle, MediaQtrle, ::testing::ValuesIn(kQtrle), CaseName);
INSTANTIATE_TEST_SUITE_P(DamagedQtrle, MediaQtrle, ::testing::ValuesIn(kDamagedQtrle), CaseName);
INSTANTIATE_TEST_SUITE_P(FewerBitsQtrle, MediaQtrle, ::testing::ValuesIn(kFewerBits), CaseName);

// ---- the reading of a packet against the decoder ----

// A hand-made 24-bit packet of a 4 x 3 picture: its chunk size (the packet's), a header (Lines:
// the flag of lines, First and Count), then Codes.
std::vector<uint8_t> Packet(const std::vector<uint8_t>& Codes, bool Lines = false, int First = 0, int Count = 0) {
  std::vector<uint8_t> p = {0, 0, 0, 0, 0, uint8_t(Lines ? 8 : 0)};
  if (Lines) p.insert(p.end(), {uint8_t(First >> 8), uint8_t(First), 0, 0, uint8_t(Count >> 8), uint8_t(Count), 0, 0});
  p.insert(p.end(), Codes.begin(), Codes.end());
  p[2] = uint8_t(p.size() >> 8), p[3] = uint8_t(p.size());
  return p;
}

// Codes of a line of the 4 x 3 picture: a skip byte, a run of two pixels, two written as they stand, the end code.
std::vector<uint8_t> Line(uint8_t Skip = 1) { return {Skip, 0xFE, 1, 2, 3, 2, 4, 5, 6, 7, 8, 9, 0xFF}; }
std::vector<uint8_t> Lines(int N, const std::vector<uint8_t>& Codes = Line()) {
  std::vector<uint8_t> all;
  for (int k = 0; k < N; ++k) all.insert(all.end(), Codes.begin(), Codes.end());
  return all;
}
std::vector<uint8_t> Then(std::vector<uint8_t> A, const std::vector<uint8_t>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

struct TPacketCase {
  const char* Name;
  std::vector<uint8_t> Bytes;
  bool Whole, Again, Key;
};

TEST(MediaQtrlePackets, HandMadePacketsReadAsTheDecoderTakesThem) {
  std::vector<uint8_t> large = Packet(Then(Lines(3), {0}));
  large[1] = 1;  // a chunk size larger than the packet
  std::vector<uint8_t> masked = Packet(Then(Lines(3), {0}));
  masked[0] |= 0xC0;  // its top two bits are not read
  const TPacketCase cases[] = {
      {"Key", Packet(Then(Lines(3), {0})), true, false, true},
      {"KeyWithoutTheLastZero", Packet(Lines(3)), true, false, true},
      {"KeyNamingEveryLine", Packet(Lines(3), true, 0, 3), true, false, true},
      {"KeyTopBitsOfTheChunkSize", masked, true, false, true},
      {"Empty", {}, false, false, false},
      {"SevenBytes", {0, 0, 0, 7, 0, 0, 0}, true, true, false},
      {"FourBytes", {0, 0, 0, 4}, true, true, false},
      {"ChunkSizeLarger", large, false, false, false},
      {"LinesHeaderShort", {0, 0, 0, 13, 0, 8, 0, 0, 0, 0, 0, 3, 0}, true, true, false},
      {"LinesPastTheLast", Packet(Lines(3), true, 1, 3), true, true, false},
      {"SomeLines", Packet(Lines(2), true, 1, 2), true, false, false},
      {"NoLines", Packet({}, true, 0, 0), true, false, false},
      {"SkipByte", Packet(Then(Line(2), Lines(2))), true, false, false},
      {"SkipByteZero", Packet(Then(Line(0), Lines(2))), true, false, false},
      {"SkipCodeOfNothing", Packet(Then({1, 0xFE, 1, 2, 3, 0, 1, 2, 4, 5, 6, 7, 8, 9, 0xFF}, Lines(2))), true, false, true},
      {"SkipCode", Packet(Then({1, 0xFE, 1, 2, 3, 0, 2, 1, 4, 5, 6, 0xFF}, Lines(2))), true, false, false},
      {"LineShort", Packet(Then({1, 0xFD, 1, 2, 3, 0xFF}, Lines(2))), true, false, false},
      {"LineLong", Packet(Then({1, 0xFB, 1, 2, 3, 0xFF}, Lines(2))), true, false, false},
      {"LiteralPastThePacket", Packet(Then(Lines(2), {1, 0xFE, 1, 2, 3, 2, 4, 5, 6, 7})), true, false, false},
      {"NoEndCode", Packet(Then(Lines(2), {1, 0xFE, 1, 2, 3, 2, 4, 5, 6, 7, 8, 9})), true, false, false},
      {"LinesMissing", Packet(Lines(2)), true, false, false},
  };
  std::ostringstream wrong;
  for (const TPacketCase& c : cases) {
    const iemedia::TQtrleFrame f = iemedia::QtrleFrame(c.Bytes.data(), c.Bytes.size(), 24, 4, 3);
    if (f.Whole != c.Whole || f.Again != c.Again || f.Key != c.Key)
      wrong << " " << c.Name << "(" << f.Whole << f.Again << f.Key << ")";
  }
  EXPECT_EQ(wrong.str(), "") << "packets read otherwise (whole, again, key)";
  // Units of the 8-bit codes are four pixels: a line of a picture six wide is two.
  const std::vector<uint8_t> eight = Packet({1, 1, 1, 2, 3, 4, 1, 5, 6, 7, 8, 0xFF});
  EXPECT_TRUE(iemedia::QtrleFrame(eight.data(), eight.size(), 40, 6, 1).Key);
  EXPECT_TRUE(iemedia::QtrleFrame(eight.data(), eight.size(), 8, 8, 1).Key);
  EXPECT_FALSE(iemedia::QtrleFrame(eight.data(), eight.size(), 8, 9, 1).Key);
  // 16- and 32-bit units, two and four bytes a pixel.
  const std::vector<uint8_t> sixteen = Packet({1, 0xFE, 1, 2, 1, 3, 4, 0xFF});
  EXPECT_TRUE(iemedia::QtrleFrame(sixteen.data(), sixteen.size(), 16, 3, 1).Key);
  EXPECT_TRUE(iemedia::QtrleFrame(sixteen.data(), sixteen.size(), 32, 3, 1).Key == false);
  const std::vector<uint8_t> thirtyTwo = Packet({1, 0xFE, 1, 2, 3, 4, 1, 5, 6, 7, 8, 0xFF});
  EXPECT_TRUE(iemedia::QtrleFrame(thirtyTwo.data(), thirtyTwo.size(), 32, 3, 1).Key);
  // The 2- and 4-bit codings (and their greys): four bytes a unit, 16 and 8 pixels.
  const std::vector<uint8_t> fewer = Packet({1, 0xFE, 1, 2, 3, 4, 1, 5, 6, 7, 8, 0xFF});
  EXPECT_TRUE(iemedia::QtrleFrame(fewer.data(), fewer.size(), 2, 48, 1).Key);
  EXPECT_TRUE(iemedia::QtrleFrame(fewer.data(), fewer.size(), 34, 47, 1).Key);
  EXPECT_FALSE(iemedia::QtrleFrame(fewer.data(), fewer.size(), 2, 49, 1).Key);
  EXPECT_TRUE(iemedia::QtrleFrame(fewer.data(), fewer.size(), 4, 24, 1).Key);
  EXPECT_TRUE(iemedia::QtrleFrame(fewer.data(), fewer.size(), 36, 24, 1).Key);
  EXPECT_FALSE(iemedia::QtrleFrame(fewer.data(), fewer.size(), 4, 32, 1).Key);
  // The 1-bit coding is not read: its streams are read from the first packet.
  for (const int depth : {1, 33}) {
    EXPECT_FALSE(iemedia::QtrleDepthRead(depth)) << depth;
    EXPECT_EQ(iemedia::QtrleKeys(depth, 4, 3), nullptr) << depth;
  }
  // A stream whose first packet is not a key frame is read from the first packet.
  const std::unique_ptr<iemedia::TKeyHeaders> keys = iemedia::TKeyHeaders::Make(iemedia::TKeyCoding::Qtrle, 4, 3);
  const std::vector<uint8_t> partial = Packet(Lines(2), true, 1, 2);
  keys->Read(partial.data(), partial.size(), true);
  EXPECT_FALSE(keys->Any());
}

// Packets of clips ffmpeg's encoder makes, in each depth it writes: those it marks key frames are
// key frames here, the others not, and none is a suspect.
TEST(MediaQtrlePackets, TheEncodersKeyFramesAreKeyFrames) {
  if (!mediaseeks::FfmpegHasEncoder(" qtrle ")) GTEST_SKIP() << "ffmpeg lacks the encoder qtrle";
  TTempDir dir;
  const std::pair<const char*, int> formats[] = {{"rgb24", 24}, {"rgb555be", 16}, {"argb", 32}, {"gray", 40}};
  std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" + std::to_string(kH) + ":rate=25";
  for (const auto& [format, depth] : formats)
    make += std::string(" -frames:v 40 -c:v qtrle -g 15 -pix_fmt ") + format + " " + (dir / (std::string(format) + ".mov"));
  ASSERT_EQ(Shell(make), 0) << make;
  for (const auto& [format, depth] : formats) {
    const std::string clip = dir / (std::string(format) + ".mov");
    const std::vector<uint8_t> bytes = ReadAll(clip);
    std::vector<std::pair<size_t, size_t>> packets;
    ASSERT_TRUE(mediaseeks::PacketPlaces(clip, bytes.size(), packets) && packets.size() == 40) << format;
    const std::unique_ptr<iemedia::TKeyHeaders> keys = iemedia::TKeyHeaders::For(AV_CODEC_ID_QTRLE, kW, kH, nullptr, 0, -1, depth);
    ASSERT_TRUE(keys != nullptr) << format;
    std::ostringstream wrong;
    for (size_t p = 0; p < packets.size(); ++p) {
      const iemedia::TKeyPicture picture = keys->Read(bytes.data() + packets[p].first, packets[p].second, p % 15 == 0);
      if (!picture.Whole || picture.Key != (p % 15 == 0)) wrong << " " << p << ":" << picture.Whole << picture.Key;
    }
    EXPECT_TRUE(keys->Any()) << format;
    EXPECT_EQ(wrong.str(), "") << format << ": packets (whole, key) read otherwise than the encoder wrote them";
  }
}

// A field of a packet changed in place (the packet's bytes, its place and size), and whether the
// reader must find the packet a suspect.
struct TFieldCase {
  const char* Name;
  std::function<void(std::vector<uint8_t>&, size_t, size_t)> Change;
  bool Suspect;
};

void SetBe32(std::vector<uint8_t>& B, size_t At, size_t V) {
  for (int b = 0; b < 4; ++b) B[At + size_t(b)] = uint8_t(V >> (24 - 8 * b));
}

const TFieldCase kFields[] = {
    // The decoder refuses a packet whose chunk size is more than twenty times its length; the
    // reader takes any larger than the packet for a suspect.
    {"ChunkSizeNineteenTimes", [](auto& B, size_t P, size_t S) { SetBe32(B, P, S * 19); }, true},
    {"ChunkSizeTwentyOneTimes", [](auto& B, size_t P, size_t S) { SetBe32(B, P, S * 21); }, true},
    {"ChunkSizeHuge", [](auto& B, size_t P, size_t) { SetBe32(B, P, 0x3FFFFFFF); }, true},
    {"ChunkSizeOneMore", [](auto& B, size_t P, size_t S) { SetBe32(B, P, S + 1); }, true},
    {"ChunkSizeZero", [](auto& B, size_t P, size_t) { SetBe32(B, P, 0); }, false},
    {"ChunkSizeTopBits", [](auto& B, size_t P, size_t) { B[P] |= 0xC0; }, false},
    {"ChunkSizeSmaller", [](auto& B, size_t P, size_t S) { SetBe32(B, P, S / 2); }, false},
    // The header's flag of lines over the codes, lines past the picture's last, none.
    {"LinesFlag", [](auto& B, size_t P, size_t) { B[P + 5] |= 8; }, false},
    {"LinesPast", [](auto& B, size_t P, size_t) {
       B[P + 5] = 8;
       B[P + 6] = 0, B[P + 7] = 0, B[P + 10] = 0, B[P + 11] = kH + 1;
     }, false},
    {"LinesFromPast", [](auto& B, size_t P, size_t) {
       B[P + 5] = 8;
       B[P + 6] = 0, B[P + 7] = kH, B[P + 10] = 0, B[P + 11] = 1;
     }, false},
    {"LinesNone", [](auto& B, size_t P, size_t) {
       B[P + 5] = 8;
       B[P + 6] = 0, B[P + 7] = 0, B[P + 10] = 0, B[P + 11] = 0;
     }, false},
    {"SkipByte", [](auto& B, size_t P, size_t) { B[P + 6] = 2; }, false},
    {"SkipByteZero", [](auto& B, size_t P, size_t) { B[P + 6] = 0; }, false},
    {"CodesNoise", [](auto& B, size_t P, size_t S) {
       for (size_t i = P + 20; i < P + S; i += 23) B[i] ^= 0x5A;
     }, false},
    {"CodesOnes", [](auto& B, size_t P, size_t S) {
       for (size_t i = P + S / 2; i < P + S; ++i) B[i] = 0xFF;
     }, false},
};

// Each field of the table changed in a packet of its own of a 24-bit clip: every packet ffmpeg
// refuses (shows no frame of) is a suspect, each the table says must be is one, and every packet
// the reader finds gives the frame before again shows ffmpeg's frame before it again.
TEST(MediaQtrlePackets, EveryPacketTheDecoderRefusesIsASuspect) {
  if (!mediaseeks::FfmpegHasEncoder(" qtrle ")) GTEST_SKIP() << "ffmpeg lacks the encoder qtrle";
  TTempDir dir;
  const int n = int(std::size(kFields)) * 2 + 4;
  const std::string clip = dir / "fields.mov";
  const std::string make = mediaseeks::MakeClipCommand(kW, kH, n, "-c:v qtrle -g 1000 -pix_fmt rgb24", {}) + " " + clip;
  ASSERT_EQ(Shell(make), 0) << make;
  std::vector<uint8_t> bytes = ReadAll(clip);
  std::vector<std::pair<size_t, size_t>> packets;
  ASSERT_TRUE(mediaseeks::PacketPlaces(clip, bytes.size(), packets) && packets.size() == size_t(n));
  for (size_t c = 0; c < std::size(kFields); ++c) kFields[c].Change(bytes, packets[2 + 2 * c].first, packets[2 + 2 * c].second);
  ASSERT_TRUE(mediaseeks::WriteBytes(clip, bytes));
  // Ffmpeg's frames and the packets it shows them of, in the same order.
  const std::string raw = dir / "fields.raw";
  const std::string decode = "ffmpeg -nostdin -v quiet -y -threads 1 -i " + clip + " -fps_mode passthrough -pix_fmt bgr24 -f rawvideo " + raw;
  ASSERT_EQ(Shell(decode), 0) << decode;
  const std::vector<uint8_t> frames = ReadAll(raw);
  std::vector<size_t> shownAt;
  std::istringstream shown(mediaseeks::CommandOutput("ffprobe -v quiet -threads 1 -select_streams v:0 -show_entries frame=pkt_pos -of csv=p=0 " + clip));
  for (std::string line; std::getline(shown, line);)
    if (!line.empty() && line[0] != 'N') shownAt.push_back(size_t(std::stoull(line)));
  ASSERT_EQ(frames.size(), shownAt.size() * kFrameBytes);
  const std::unique_ptr<iemedia::TKeyHeaders> keys = iemedia::TKeyHeaders::For(AV_CODEC_ID_QTRLE, kW, kH, nullptr, 0, -1, 24);
  std::ostringstream loose, missed, again;
  int refused = 0, agains = 0;
  for (size_t p = 0; p < packets.size(); ++p) {
    const uint8_t* data = bytes.data() + packets[p].first;
    const iemedia::TKeyPicture picture = keys->Read(data, packets[p].second, p == 0);
    const bool changed = p >= 2 && p % 2 == 0 && (p - 2) / 2 < std::size(kFields);
    const char* name = changed ? kFields[(p - 2) / 2].Name : "unchanged";
    const auto frame = std::find(shownAt.begin(), shownAt.end(), packets[p].first);
    if (frame == shownAt.end()) {
      ++refused;
      if (picture.Whole) loose << " " << name;
    }
    if (!picture.Whole != (changed && kFields[(p - 2) / 2].Suspect)) missed << " " << name << (picture.Whole ? "(whole)" : "(suspect)");
    if (picture.Key != (p == 0)) missed << " " << name << "(key " << picture.Key << ")";
    if (iemedia::QtrleFrame(data, packets[p].second, 24, kW, kH).Again) {
      ++agains;
      const size_t f = size_t(frame - shownAt.begin());
      if (frame == shownAt.end() || f == 0 ||
          !std::equal(frames.begin() + std::ptrdiff_t(f * kFrameBytes), frames.begin() + std::ptrdiff_t((f + 1) * kFrameBytes),
                      frames.begin() + std::ptrdiff_t((f - 1) * kFrameBytes)))
        again << " " << name;
    }
  }
  EXPECT_TRUE(keys->Any());
  EXPECT_EQ(loose.str(), "") << "packets ffmpeg refuses that the reader finds whole";
  EXPECT_EQ(missed.str(), "") << "packets the reader reads otherwise than the table says";
  EXPECT_EQ(again.str(), "") << "packets read as the frame before again that ffmpeg shows otherwise";
  EXPECT_EQ(refused, 2) << "the chunk sizes more than twenty times the packet's";
  EXPECT_GE(agains, 2) << "the lines past the picture's last (and the flag's, where the codes it reads name such lines)";
}

}  // namespace
}  // namespace media_qtrle
