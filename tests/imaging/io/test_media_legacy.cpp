// Video frames of clips of the H.263 family, whose key frames their packets' picture headers tell:
// H.263 (AVI and MOV), H.263 version 2 (AVI), Flash Video's (FLV) and the second MPEG-4 variant
// (AVI), made by ffmpeg's encoders with a key frame every 24 frames; also damaged: noise on whole
// packets (ffmpeg's noise filter: some headers broken, which their decoder refuses, the frames
// after one on), noise in the pictures' data only (their headers whole: the decoder conceals the
// damage from the picture before and says so), and a plain H.263 header made into one the decoder
// reads as version 2's extended header (whose rounding it keeps for the plain pictures after,
// those after the next key frame too). Every frame, sought in orders drawn from fixed seeds, on one
// decoding thread and on eight, in a clip read whole at opening and in one read as its frames are
// asked for, is the frame ffmpeg shows on one thread, to the bit. A clip read as its frames are
// asked for reaches a far frame from the key frame before it, not from its first packet (before,
// the first seek to frame 3900 of a 4000-frame clip at 320x240 decoded 3901 pictures, 0.33 s to
// 0.47 s of processor time; a long or large clip's passed the reader's bound on one operation and
// failed); in a clip damaged in its pictures' data, where the frame lies past the damage, too; and
// a first seek into a damaged group, whose run from the key frame meets the damage its decoder
// reports, is ffmpeg's frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "imaging/io/iemediagraph.h"
#include "iotestcodecs.h"
#include "mediaseeks.h"

using namespace iotest;

// A namespace of its own: the folder's test files are compiled together in unity batches.
namespace media_legacy {
namespace {

constexpr int kW = 128, kH = 96, kFrames = 160, kGroup = 24;
constexpr size_t kFrameBytes = size_t(kW) * kH * 3;

// How a clip is damaged after it is made, at the packets kDamaged.
enum TDamage {
  kWhole,      // as made
  kNoise,      // ffmpeg's noise filter on each packet (headers and data alike)
  kDataNoise,  // bytes of each picture's data changed, its first 16 bytes (the header) whole
  kExtended    // packet 113's plain H.263 header read as version 2's extended one (intra, rounding set)
};

struct TLegacyClip {
  const char* Name;
  const char* Encoder;  // the ffmpeg encoder it needs
  const char* Ext;
  TDamage Damage = kWhole;
  // The first far seek starts at the key frame before the frame (false where damage in a header
  // before it leaves the decoder keeping what no key frame after sets again).
  bool Far = true;
};

void PrintTo(const TLegacyClip& C, std::ostream* Os) { *Os << C.Name; }

// The packets damaged: apart, and far from the end (the far seeks land past them). Packet 113 is
// an inter picture, the key frames at multiples of 24.
const std::vector<int> kDamaged = {37, 80, 81, 113};

const TLegacyClip kLegacy[] = {
    {"H263Avi", "h263", "avi"},     {"H263Mov", "h263", "mov"},           {"H263pAvi", "h263p", "avi"},
    {"Flv1Flv", "flv", "flv"},      {"Msmpeg4v2Avi", "msmpeg4v2", "avi"},
};
const TLegacyClip kDamagedLegacy[] = {
    {"H263NoiseAvi", "h263", "avi", kNoise, false},
    {"H263pNoiseAvi", "h263p", "avi", kNoise, false},
    {"Flv1NoiseFlv", "flv", "flv", kNoise},
    {"Msmpeg4v2NoiseAvi", "msmpeg4v2", "avi", kNoise},
    {"H263ExtendedAvi", "h263", "avi", kExtended, false},
};
const TLegacyClip kDataNoiseLegacy[] = {
    {"H263DataNoiseAvi", "h263", "avi", kDataNoise},
    {"H263pDataNoiseAvi", "h263p", "avi", kDataNoise},
    {"Flv1DataNoiseFlv", "flv", "flv", kDataNoise},
    {"Msmpeg4v2DataNoiseAvi", "msmpeg4v2", "avi", kDataNoise},
};

// The ffmpeg video options of an encoder's clips.
std::string Video(const std::string& Encoder) {
  const std::string codec = Encoder == "flv" ? "flv1" : Encoder;
  return "-c:v " + codec + " -g " + std::to_string(kGroup) + " -pix_fmt yuv420p";
}

// Damages the pictures of Clip where they stand (found where ffprobe places them) as Damage
// says; false when a packet is not found or not as expected.
bool DamagePictures(const std::string& Clip, TDamage Damage) {
  std::vector<uint8_t> bytes = ReadAll(Clip);
  std::vector<std::pair<size_t, size_t>> where;  // position, size
  if (!mediaseeks::PacketPlaces(Clip, bytes.size(), where)) return false;
  if (Damage == kExtended) {
    // A plain header's PTYPE (its fifth byte: three flags, the source format, the kind and the
    // motion vector mode) made source format 6, intra: the decoder reads the rest as an extended
    // header without its full part, whose rounding bit (set in these headers' next byte) it keeps.
    const size_t at = where.size() > 113 ? where[113].first : bytes.size();
    if (at + 8 > bytes.size() || bytes[at] != 0 || bytes[at + 1] != 0 || (bytes[at + 2] & 0xFC) != 0x80) return false;
    bytes[at + 4] = 0x18;
    bytes[at + 5] = 0x0B;
  } else {
    for (const int k : kDamaged) {
      if (size_t(k) >= where.size()) return false;
      const size_t from = where[size_t(k)].first, to = from + where[size_t(k)].second;
      for (size_t i = from + 16; i + 16 < to; i += 7) bytes[i] ^= 0x5A;
    }
  }
  return mediaseeks::WriteBytes(Clip, bytes);
}

bool HasEncoder(const std::string& Name) { return mediaseeks::FfmpegHasEncoder(" " + Name + " "); }

using mediaseeks::TMadeClip;

class MediaLegacy : public mediaseeks::TMadeClipSuite<TLegacyClip> {
protected:
  // The clips of C's table (those whose encoder ffmpeg has), each encoded, the damaged ones
  // damaged, then ffmpeg's frames of all of them in one run; C's, nil where it is missing.
  static const TMadeClip* Make(const TLegacyClip& C) {
    return MadeFrom(C,
                    {{std::begin(kLegacy), std::end(kLegacy)},
                     {std::begin(kDamagedLegacy), std::end(kDamagedLegacy)},
                     {std::begin(kDataNoiseLegacy), std::end(kDataNoiseLegacy)}},
                    kFrames / 2, [](const TLegacyClip& K, const std::string& Clip) -> size_t {
                      if (!HasEncoder(K.Encoder)) return 0;
                      const std::string make = mediaseeks::MakeClipCommand(kW, kH, kFrames, Video(K.Encoder),
                                                                           K.Damage == kNoise ? kDamaged : std::vector<int>{});
                      EXPECT_EQ(std::system((make + " " + Clip).c_str()), 0) << make;
                      if (K.Damage == kDataNoise || K.Damage == kExtended) {
                        EXPECT_TRUE(DamagePictures(Clip, K.Damage)) << K.Name;
                      }
                      return kFrameBytes;
                    });
  }
};

TEST_P(MediaLegacy, EveryFrameSoughtAnyWayIsFfmpegsOneThreadFrame) {
  const TLegacyClip& c = GetParam();
  if (!HasEncoder(c.Encoder)) GTEST_SKIP() << "ffmpeg lacks the encoder " << c.Encoder;
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(made->Clip, made->Frames, kFrameBytes, made->N, kGroup, double(kW) * kH * 40, 223u, 29u, 40),
            "")
      << "frames that are not ffmpeg's on one thread, by the way they were sought";
}

// The first seek of a clip read as its frames are asked for decodes from the key frame before the
// frame, and reads the packets from there: at most a group and the decoder's delay (a reading from
// the first packet would read some 130 to 160 packets for these frames, as every one of these
// clips did before). In a damaged clip the frames sought lie past the damage.
TEST_P(MediaLegacy, FirstFarSeekReadsFromTheKeyFrameBefore) {
  const TLegacyClip& c = GetParam();
  if (!HasEncoder(c.Encoder)) GTEST_SKIP() << "ffmpeg lacks the encoder " << c.Encoder;
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const int n = made->N;
  TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 40;
  const std::vector<int> far = {n - 1, n - 20, n - 31, 130};
  if (!c.Far) {
    // Damage in a header the decoder keeps something of: from the first packet, ffmpeg's frames.
    const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(*made, kFrameBytes, {121, 122, 130, n - 1}, n * 2, n * 2);
    EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
    return;
  }
  const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(*made, kFrameBytes, far, kGroup + 12, kGroup + 24);
  EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
  EXPECT_EQ(seeks.Costly, "") << "first seeks that decoded more than a group (frame/threads:pictures)";
  EXPECT_EQ(seeks.Read, "") << "first seeks that read more than a group's packets (frame/threads:packets)";
}

// A first seek into a group whose pictures met damage: the decoder, started at the key frame
// before, conceals it from the picture before and says so, and the seek reads from the first
// packet: ffmpeg's frame, on one thread and on eight.
TEST_P(MediaLegacy, FirstSeekIntoDamageIsFfmpegs) {
  const TLegacyClip& c = GetParam();
  if (c.Damage == kWhole) GTEST_SKIP() << "no damage";
  if (!HasEncoder(c.Encoder)) GTEST_SKIP() << "ffmpeg lacks the encoder " << c.Encoder;
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 40;
  const mediaseeks::TFirstSeeks seeks =
      mediaseeks::FirstSeeks(*made, kFrameBytes, {37, 40, 47, 81, 90, 113, 116, 119}, made->N * 2, made->N * 2);
  EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
}

// H.263's decoder guesses from the pictures it decoded whether the encoder padded each picture's
// data (a score it keeps): one started at a key frame guesses anew and took junk after the data of
// a damaged picture just after it for padding, without a word, where a reading from the first
// packet conceals it and says so. The first seek to such a picture, or one after it in its group,
// of a clip read as its frames are asked for is ffmpeg's frame (before the decoders of runs from a
// key frame were made without the guess, picture 121 of this clip, damaged, and those after it
// were the run's). A clip of its own: the damage that shows it, found by trying, is of this size.
TEST(MediaLegacyPadding, FirstSeekPastJunkAfterAKeyFrameIsFfmpegs) {
  if (!HasEncoder("h263")) GTEST_SKIP() << "ffmpeg lacks the encoder h263";
  constexpr int w = 176, h = 144;
  constexpr size_t frameBytes = size_t(w) * h * 3;
  TTempDir dir;
  TMadeClip made;
  made.Clip = dir / "junk.avi";
  const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=176x144:rate=25 -frames:v 150 -c:v h263 -g 12"
                           " -bsf:v \"noise=amount=(eq(mod(n+4\\,5)\\,0))*40\" " + made.Clip;
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  const std::string raw = dir / "junk.raw";
  const std::string decode = "ffmpeg -nostdin -v error -y -threads 1 -i " + made.Clip + " -fps_mode passthrough -pix_fmt bgr24 -f rawvideo " + raw;
  ASSERT_EQ(std::system(decode.c_str()), 0) << decode;
  made.Frames = ReadAll(raw);
  made.N = int(made.Frames.size() / frameBytes);
  ASSERT_GT(made.N, 130);
  const double savedWhole = TIEMediaGraph::WholeDecodePixels;
  TIEMediaGraph::WholeDecodePixels = double(w) * h * 40;
  const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(made, frameBytes, {121, 122, 125, 131}, made.N * 2, made.N * 2);
  TIEMediaGraph::WholeDecodePixels = savedWhole;
  TIEMediaGraph::DecodingThreads = 0;
  EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
}

std::string CaseName(const ::testing::TestParamInfo<TLegacyClip>& Info) { return Info.param.Name; }

// A suite of each table, that CTest runs side by side (each makes its table's clips once).
INSTANTIATE_TEST_SUITE_P(Legacy, MediaLegacy, ::testing::ValuesIn(kLegacy), CaseName);
INSTANTIATE_TEST_SUITE_P(DamagedLegacy, MediaLegacy, ::testing::ValuesIn(kDamagedLegacy), CaseName);
INSTANTIATE_TEST_SUITE_P(DataNoiseLegacy, MediaLegacy, ::testing::ValuesIn(kDataNoiseLegacy), CaseName);

}  // namespace
}  // namespace media_legacy
