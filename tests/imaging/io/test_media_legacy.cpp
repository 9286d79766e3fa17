// Video frames of clips of the H.263 family, whose key frames their packets' picture headers tell:
// H.263 (AVI and MOV), H.263 version 2 (AVI), Flash Video's (FLV), the second MPEG-4 variant (AVI)
// and Windows Media Video 7 and 8 (AVI, ASF, Matroska), made by ffmpeg's encoders with a key frame
// every 24 frames; also damaged: noise on whole packets (ffmpeg's noise filter: some headers
// broken, which their decoder refuses, the frames after one on), noise in the pictures' data only
// (their headers whole: the decoder conceals the damage from the picture before and says so, or
// decodes it from the packet's own bytes), a plain H.263 header made into one the decoder reads
// as version 2's extended header (whose rounding it keeps for the plain pictures after, those
// after the next key frame too), and a Windows Media Video 8 inter picture made one whose every
// row of macroblocks is skipped (its decoder gives no frame for it). Every frame, sought in orders
// drawn from fixed seeds, on one decoding thread and on eight, in a clip read whole at opening and
// in one read as its frames are asked for, is the frame ffmpeg shows on one thread, to the bit. A
// clip read as its frames are asked for reaches a far frame from the key frame before it, not from
// its first packet (before, the first seek to frame 3900 of a 4000-frame clip at 320x240 decoded
// 3901 pictures, 0.33 s to 0.47 s of processor time; a long or large clip's passed the reader's
// bound on one operation and failed); in a clip damaged in its pictures' data, where the frame
// lies past the damage, too; and a first seek into a damaged group, whose run from the key frame
// meets the damage its decoder reports, is ffmpeg's frame. Also the third MPEG-4 variant, read
// from its first packet, with its key frames damaged (MediaLegacyRounding), and the picture
// headers of Windows Media Video 7 and 8 read from packets made by hand (MediaLegacyHeaders).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "imaging/io/iemediagraph.h"
#include "imaging/io/iemediah263.h"
#include "imaging/io/iemediaintra.h"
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
  kExtended,   // packet 113's plain H.263 header read as version 2's extended one (intra, rounding set)
  kSkipped     // packet 113's Windows Media Video 8 inter header made to skip every row of macroblocks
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
    {"Flv1Flv", "flv", "flv"},      {"Msmpeg4v2Avi", "msmpeg4v2", "avi"}, {"Wmv1Avi", "wmv1", "avi"},
    {"Wmv1Mkv", "wmv1", "mkv"},     {"Wmv2Asf", "wmv2", "asf"},           {"Wmv2Avi", "wmv2", "avi"},
};
const TLegacyClip kDamagedLegacy[] = {
    {"H263NoiseAvi", "h263", "avi", kNoise, false},
    {"H263pNoiseAvi", "h263p", "avi", kNoise, false},
    {"Flv1NoiseFlv", "flv", "flv", kNoise},
    {"Msmpeg4v2NoiseAvi", "msmpeg4v2", "avi", kNoise},
    {"H263ExtendedAvi", "h263", "avi", kExtended, false},
    {"Wmv1NoiseAsf", "wmv1", "asf", kNoise},
    {"Wmv2NoiseAvi", "wmv2", "avi", kNoise},
    {"Wmv2SkippedAvi", "wmv2", "avi", kSkipped},
};
const TLegacyClip kDataNoiseLegacy[] = {
    {"H263DataNoiseAvi", "h263", "avi", kDataNoise},
    {"H263pDataNoiseAvi", "h263p", "avi", kDataNoise},
    {"Flv1DataNoiseFlv", "flv", "flv", kDataNoise},
    {"Msmpeg4v2DataNoiseAvi", "msmpeg4v2", "avi", kDataNoise},
    {"Wmv1DataNoiseAvi", "wmv1", "avi", kDataNoise},
    {"Wmv2DataNoiseAsf", "wmv2", "asf", kDataNoise},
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
  } else if (Damage == kSkipped) {
    // The inter header's kind and quantiser kept, then skipped macroblocks by rows, and each of
    // the 6 rows skipped.
    const size_t at = where.size() > 113 ? where[113].first : bytes.size();
    if (at + 2 > bytes.size() || (bytes[at] & 0x80) == 0) return false;
    bytes[at] = uint8_t((bytes[at] & 0xFC) | 0x02);
    bytes[at + 1] = uint8_t(0xFC | (bytes[at + 1] & 0x03));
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
                      if (K.Damage == kDataNoise || K.Damage == kExtended || K.Damage == kSkipped) {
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

// The third MPEG-4 variant is read from the first packet: its decoder reads, after an intra
// picture's data, a header whose rounding mode holds for the inter pictures after, and where damage
// in the data (which it does not report) moves the data's end away from it, passes it over without
// a word and keeps the mode of the intra picture before. A decoder started at such a key frame has
// another mode, and gives the second inter picture after it otherwise (as a reader of its picture
// headers, tried, did for frames 98, 122 and 146 of this clip). The first seek to each of the two
// frames after every key frame of a clip with noise on its key frames reads from the first packet
// and is ffmpeg's frame, on one thread and on eight.
TEST(MediaLegacyRounding, FirstSeekPastADamagedIntraPictureIsFfmpegs) {
  if (!HasEncoder("msmpeg4")) GTEST_SKIP() << "ffmpeg lacks the encoder msmpeg4";
  TTempDir dir;
  TMadeClip made;
  made.Clip = dir / "rounding.avi";
  const std::string make = mediaseeks::MakeClipCommand(kW, kH, kFrames, Video("msmpeg4"), {}) +
                           " -bsf:v \"noise=amount=eq(mod(n\\,24)\\,0)*1000\" " + made.Clip;
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  const std::string raw = dir / "rounding.raw";
  const std::string decode =
      "ffmpeg -nostdin -v error -y -threads 1 -i " + made.Clip + " -fps_mode passthrough -pix_fmt bgr24 -f rawvideo " + raw;
  ASSERT_EQ(std::system(decode.c_str()), 0) << decode;
  made.Frames = ReadAll(raw);
  made.N = int(made.Frames.size() / kFrameBytes);
  ASSERT_EQ(made.N, kFrames);
  const double savedWhole = TIEMediaGraph::WholeDecodePixels;
  TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 40;
  std::vector<int> frames;
  for (int k = kGroup; k + 2 < kFrames; k += kGroup) frames.insert(frames.end(), {k + 1, k + 2});
  const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(made, kFrameBytes, frames, made.N * 2, made.N * 2, 0);
  // The same seeks where no packet's header is read, as a coding no reader knows is sought: the
  // container marks every intra picture a key frame, and a run from one on one thread must still
  // give ffmpeg's picture (the reading from the first packet has given its fingerprint already).
  TIEMediaGraph::HeadersPlaceFrames = false;
  const mediaseeks::TFirstSeeks unread = mediaseeks::FirstSeeks(made, kFrameBytes, frames, made.N * 2, made.N * 2, -1);
  TIEMediaGraph::HeadersPlaceFrames = true;
  TIEMediaGraph::WholeDecodePixels = savedWhole;
  TIEMediaGraph::DecodingThreads = 0;
  EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
  EXPECT_EQ(seeks.Few, "") << "first seeks that did not read from the first packet (frame/threads:packets)";
  EXPECT_EQ(unread.Wrong, "") << "frames that are not ffmpeg's, no header read (frame/threads)";
}

// A packet made by hand: Bits ('0' and '1', spaces passed over) then Pad bytes of 0x55.
std::vector<uint8_t> Packet(const std::string& Bits, size_t Pad) {
  std::vector<uint8_t> bytes;
  int n = 0;
  for (const char c : Bits) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) bytes.push_back(0);
    if (c == '1') bytes.back() |= uint8_t(0x80 >> (n % 8));
    ++n;
  }
  bytes.insert(bytes.end(), Pad, 0x55);
  return bytes;
}

struct TWmvHeader {
  const char* Name;
  int Version;  // 7 or 8
  const char* Bits;
  size_t Pad;
  bool Whole, Intra;
  int BitRate = 0;  // Windows Media Video 7's before (an inter header's) and after (an intra one's), kbit/s
};

void PrintTo(const TWmvHeader& C, std::ostream* Os) { *Os << C.Name; }

// Windows Media Video 7: the kind (2 bits), the quantiser (5), an intra picture's slice code (5),
// frame rate (5), bit rate (11), rounding (1), the flag of tables named by each macroblock (above
// 50 kbit/s), two tables (1 or 2 bits each) and the DC table (1); an inter picture's skip flag,
// that flag, a table and the DC and vector tables. 8 (the extra data of ffmpeg's encoder: quarter
// pels, transforms, the other intra coding and tables named by each macroblock flagged, 1 slice):
// the kind (1), an intra picture's 7 bits, the quantiser, the other intra coding's flag, that flag,
// two tables, the DC table; an inter picture's skipped macroblocks (2 bits of mode, then each
// row's bit, and each macroblock's in a row not skipped), the coded-block table, the quarter pel
// flag, the transform flag, that flag, a table, the DC and vector tables. Which of them the
// decoder refuses was found by changing headers in ffmpeg's clips (128x96: 8 x 6 macroblocks).
const TWmvHeader kWmvHeaders[] = {
    {"Wmv1Intra", 7, "00 00011 10111 11001 00011000011 1 0 0 0 0", 8, true, true, 195},
    {"Wmv1IntraSlowRate", 7, "00 00011 10111 11001 00000101000 1 0 0 0", 8, true, true, 40},
    {"Wmv1IntraSixSlices", 7, "00 00011 11100 11001 00011000011 1 0 0 0 0", 8, true, true, 195},
    {"Wmv1Inter", 7, "01 00011 0 0 0 00", 8, true, false, 195},
    {"Wmv1InterSlowRate", 7, "01 00011 1 0 00", 8, true, false, 40},
    {"Wmv1KindB", 7, "10 00011 0 0 0 00", 8, false, false, 195},
    {"Wmv1KindS", 7, "11 00011 0 0 0 00", 8, false, false, 195},
    {"Wmv1NoQuantiser", 7, "01 00000 0 0 0 00", 8, false, false, 195},
    {"Wmv1SliceCodeLow", 7, "00 00011 10110 11001 00011000011 1 0 0 0 0", 8, false, true, 0},
    {"Wmv1MoreSlicesThanRows", 7, "00 00011 11101 11001 00011000011 1 0 0 0 0", 8, false, true, 0},
    {"Wmv1IntraCut", 7, "00 00011 10111 11001 000", 0, false, true, 0},
    {"Wmv1InterCut", 7, "01 00011 0", 0, false, false, 195},
    {"Wmv2Intra", 8, "0 0000000 00011 0 0 0 0 0", 8, true, true},
    {"Wmv2IntraOtherCoding", 8, "0 0000000 00011 1 0 0 0 0", 8, false, true},
    {"Wmv2IntraNoQuantiser", 8, "0 0000000 00000 0 0 0 0 0", 8, false, true},
    {"Wmv2IntraFewerBytesThanMacroblocks", 8, "0 0000000 00011 0 0 10 0 0 00000", 0, false, true},
    {"Wmv2IntraBytesForItsMacroblocks", 8, "0 0000000 00011 0 0 0 0 0 000000", 0, true, true},
    {"Wmv2Inter", 8, "1 00011 00 0 0 0 0 0 00", 8, true, false},
    {"Wmv2InterNoQuantiser", 8, "1 00000 00 0 0 0 0 0 00", 8, false, false},
    {"Wmv2InterEveryRowSkipped", 8, "1 00011 10 111111 0 0 0 0 0 00", 8, false, false},
    {"Wmv2InterEveryColumnSkipped", 8, "1 00011 11 11111111 0 0 0 0 0 00", 8, false, false},
    {"Wmv2InterOneRowCoded", 8, "1 00011 10 111110 00000000 0 0 0 0 0 00", 8, true, false},
    {"Wmv2InterOneColumnCoded", 8, "1 00011 11 11111110 000000 0 0 0 0 0 00", 8, true, false},
    {"Wmv2InterEachMacroblockCut", 8, "1 00011 01 0000000000", 0, false, false},
    // Every macroblock coded, fewer bits after the skipped ones than macroblocks.
    {"Wmv2InterFewerBitsThanCodedMacroblocks", 8, "1 00011 00 0 0 0 0 0 00", 4, false, false},
};

class MediaLegacyHeaders : public ::testing::TestWithParam<TWmvHeader> {};

TEST_P(MediaLegacyHeaders, ReadsAsItsDecoderDoes) {
  const TWmvHeader& c = GetParam();
  const std::vector<uint8_t> packet = Packet(c.Bits, c.Pad);
  iemedia::TH263Picture h;
  int rate = c.Intra ? 0 : c.BitRate * 1024;
  if (c.Version == 7) {
    h = iemedia::Wmv1Header(packet.data(), packet.size(), kW, kH, rate);
  } else {
    const uint8_t extra[4] = {0xC8, 0xC3, 0xB4, 0x80};  // ffmpeg's encoder's
    const iemedia::TWmv2Flags flags = iemedia::Wmv2Flags(extra, sizeof extra);
    ASSERT_TRUE(flags.Whole && flags.Quarter && flags.Transforms && flags.OtherIntra && flags.MacroblockRuns && flags.Slices == 1);
    h = iemedia::Wmv2Header(packet.data(), packet.size(), kW, kH, flags);
  }
  EXPECT_EQ(h.Whole, c.Whole);
  if (c.Whole) {
    EXPECT_EQ(h.Intra, c.Intra);
    EXPECT_EQ(h.Width, kW);
    EXPECT_EQ(h.Height, kH);
  }
  if (c.Version == 7 && c.Intra && c.Whole) {
    EXPECT_EQ(rate, c.BitRate * 1024) << "the bit rate an intra header sets";
  }
}

INSTANTIATE_TEST_SUITE_P(Wmv, MediaLegacyHeaders, ::testing::ValuesIn(kWmvHeaders),
                         [](const ::testing::TestParamInfo<TWmvHeader>& Info) { return std::string(Info.param.Name); });

// Windows Media Video 8's extra data: ffmpeg's encoder's, no slices (the decoder's extra data does
// not read), too short; a stream whose extra data does not read is not read for its key frames.
TEST(MediaLegacyHeaders, Wmv2ExtraData) {
  const uint8_t ffmpegs[4] = {0xC8, 0xC3, 0xB4, 0x80}, noSlices[4] = {0xC8, 0xC3, 0xB4, 0x00}, plain[4] = {0xC8, 0xC3, 0x01, 0x00};
  EXPECT_TRUE(iemedia::Wmv2Flags(ffmpegs, 4).Whole);
  EXPECT_FALSE(iemedia::Wmv2Flags(noSlices, 4).Whole);
  EXPECT_FALSE(iemedia::Wmv2Flags(ffmpegs, 3).Whole);
  EXPECT_FALSE(iemedia::Wmv2Flags(nullptr, 0).Whole);
  const iemedia::TWmv2Flags p = iemedia::Wmv2Flags(plain, 4);
  EXPECT_TRUE(p.Whole && !p.Quarter && !p.Transforms && !p.OtherIntra && !p.MacroblockRuns && p.Slices == 2);
  // Without those flags an inter header has no fields for them.
  const std::vector<uint8_t> inter = Packet("1 00011 00 0 0 00", 8);
  EXPECT_TRUE(iemedia::Wmv2Header(inter.data(), inter.size(), kW, kH, p).Whole);
  EXPECT_TRUE(iemedia::TKeyHeaders::For(AV_CODEC_ID_WMV2, kW, kH, ffmpegs, 4) != nullptr);
  EXPECT_TRUE(iemedia::TKeyHeaders::For(AV_CODEC_ID_WMV2, kW, kH, noSlices, 4) == nullptr);
  EXPECT_TRUE(iemedia::TKeyHeaders::For(AV_CODEC_ID_WMV2, kW, kH, nullptr, 0) == nullptr);
  EXPECT_TRUE(iemedia::TKeyHeaders::For(AV_CODEC_ID_WMV1, kW, kH) != nullptr);
  // The third MPEG-4 variant: its first intra picture a key frame, the next one not.
  const std::unique_ptr<iemedia::TKeyHeaders> v3 = iemedia::TKeyHeaders::For(AV_CODEC_ID_MSMPEG4V3, kW, kH);
  ASSERT_TRUE(v3 != nullptr);
  const std::vector<uint8_t> intra = Packet("00 00011 10111 0 0 0", 8), v3Inter = Packet("01 00011 0 0 00", 8);
  const std::vector<uint8_t> broken = Packet("10 00011 0 0 00", 8);
  EXPECT_TRUE(v3->Read(intra.data(), intra.size(), true).Key);
  EXPECT_TRUE(v3->Read(v3Inter.data(), v3Inter.size(), false).Whole);
  EXPECT_FALSE(v3->Read(broken.data(), broken.size(), false).Whole);
  const iemedia::TKeyPicture later = v3->Read(intra.data(), intra.size(), true);
  EXPECT_TRUE(later.Whole && !later.Key);
}

std::string CaseName(const ::testing::TestParamInfo<TLegacyClip>& Info) { return Info.param.Name; }

// A suite of each table, that CTest runs side by side (each makes its table's clips once).
INSTANTIATE_TEST_SUITE_P(Legacy, MediaLegacy, ::testing::ValuesIn(kLegacy), CaseName);
INSTANTIATE_TEST_SUITE_P(DamagedLegacy, MediaLegacy, ::testing::ValuesIn(kDamagedLegacy), CaseName);
INSTANTIATE_TEST_SUITE_P(DataNoiseLegacy, MediaLegacy, ::testing::ValuesIn(kDataNoiseLegacy), CaseName);

}  // namespace
}  // namespace media_legacy
