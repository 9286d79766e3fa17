// Video frames of clips in the lossless intra-only codings a capture or archive tool writes, whose
// packets the media graph reads while indexing (see iemedialossless.h): HuffYUV and its extended
// form (each packet its own key frame where its size says its decoder decodes it from its own
// bytes), FFV1 with slice CRCs (a key frame each packet, or in groups, each packet whose CRCs hold
// read whole) and PNG (each packet its own key frame where its chunks' CRCs hold), made by
// ffmpeg's encoders and damaged after they are made: noise on whole packets (ffmpeg's noise
// filter: HuffYUV's decoder decodes them, FFV1's fills the slices whose CRCs fail from the picture
// before, PNG's refuses them) and bytes changed inside the coded data only. The codings left on
// the reading from the first packet (UT Video, FFV1 without slice CRCs, the extended HuffYUV's
// context mode) are sought too. Every frame, sought any way, is the frame ffmpeg shows on one
// thread and the frames counted are ffmpeg's; a clip read as its frames are asked for reaches a far
// frame from its own packet or its group's key frame, past the damage too (before, its first seek
// read every packet from the first: 40 and more for these frames, and 3,901 pictures and 2.1 s of
// processor time for frame 3900 of a 320x240 HuffYUV clip). Every packet ffmpeg refuses is a
// suspect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "imaging/io/iemediagraph.h"
#include "imaging/io/iemediaintra.h"
#include "imaging/io/iemedialossless.h"
#include "iotestcodecs.h"
#include "mediaseeks.h"

using namespace iotest;

// A namespace of its own: the folder's test files are compiled together in unity batches.
namespace media_lossless {
namespace {

constexpr int kW = 128, kH = 96, kFrames = 100;
constexpr size_t kFrameBytes = size_t(kW) * kH * 3;

int Shell(const std::string& Cmd) { return std::system(Cmd.c_str()); }

// How a clip is damaged after it is made, at packets kDamaged.
enum TDamage {
  kWhole,  // as made
  kNoise,  // ffmpeg's noise filter on each packet (headers and data alike)
  kData    // bytes of the packet's second quarter changed (its coded data)
};

struct TLosslessClip {
  const char* Name;
  const char* Ext;
  const char* Video;  // ffmpeg's video options
  TDamage Damage = kWhole;
  // Frames from a key frame to the next (1: every packet its own); 0 where the clip is read from
  // its first packet (a coding or form not read so).
  int Group = 1;
  iemedia::TKeyCoding Coding = iemedia::TKeyCoding::Huffyuv;
};

void PrintTo(const TLosslessClip& C, std::ostream* Os) { *Os << C.Name; }

// The packets damaged: apart, and far from the end (the far seeks land past them).
const std::vector<int> kDamaged = {31, 62, 63, 79};

using iemedia::TKeyCoding;
constexpr const char* kFfv1 = "-c:v ffv1 -level 3 -g 1 -slices 4";
constexpr const char* kFfv1InGroups = "-c:v ffv1 -level 3 -g 12 -slices 6";
// A table of each coding (and one of those read from the first packet), undamaged and damaged.
const TLosslessClip kHuffyuv[] = {
    {"HuffyuvAvi", "avi", "-c:v huffyuv"},
    {"FfvhuffMkv", "mkv", "-c:v ffvhuff -pix_fmt yuv420p"},
    {"HuffyuvNoiseAvi", "avi", "-c:v huffyuv", kNoise},
    {"FfvhuffDataMkv", "mkv", "-c:v ffvhuff -pix_fmt yuv420p", kData},
};
const TLosslessClip kFfv1s[] = {
    {"Ffv1Mkv", "mkv", kFfv1, kWhole, 1, TKeyCoding::Ffv1},
    {"Ffv1NoiseMkv", "mkv", kFfv1, kNoise, 1, TKeyCoding::Ffv1},
    {"Ffv1DataMkv", "mkv", kFfv1, kData, 1, TKeyCoding::Ffv1},
};
const TLosslessClip kFfv1Groups[] = {
    {"Ffv1GroupsMkv", "mkv", kFfv1InGroups, kWhole, 12, TKeyCoding::Ffv1},
    {"Ffv1GroupsNoiseMkv", "mkv", kFfv1InGroups, kNoise, 12, TKeyCoding::Ffv1},
    {"Ffv1GroupsDataMkv", "mkv", kFfv1InGroups, kData, 12, TKeyCoding::Ffv1},
};
const TLosslessClip kPngs[] = {
    {"PngMov", "mov", "-c:v png", kWhole, 1, TKeyCoding::Png},
    {"PngRgbaMov", "mov", "-c:v png -pix_fmt rgba", kWhole, 1, TKeyCoding::Png},
    {"PngNoiseMov", "mov", "-c:v png", kNoise, 1, TKeyCoding::Png},
    {"PngDataMov", "mov", "-c:v png", kData, 1, TKeyCoding::Png},
};
// Read from the first packet as before.
const TLosslessClip kFromFirst[] = {
    {"UtVideoMkv", "mkv", "-c:v utvideo", kWhole, 0},
    {"Ffv1NoCrcMkv", "mkv", "-c:v ffv1 -g 1", kWhole, 0, TKeyCoding::Ffv1},
    {"FfvhuffContextMkv", "mkv", "-c:v ffvhuff -context 1", kWhole, 0},
};

// Where a packet's bytes begin, ffprobe's place of it in Ext: Matroska's place is its block's
// (the track number, time and flags before the frame).
size_t DataAt(const std::string& Ext, size_t Place) { return Ext == "mkv" ? Place + 4 : Place; }

// Changes bytes of the second quarter of each packet At of Clip where it stands (found where
// ffprobe places it); false when a packet is not found.
bool DamagePackets(const std::string& Clip, const std::string& Ext, const std::vector<int>& At) {
  std::vector<uint8_t> bytes = ReadAll(Clip);
  std::vector<std::pair<size_t, size_t>> where;  // position, size
  if (!mediaseeks::PacketPlaces(Clip, bytes.size(), where)) return false;
  for (const int k : At) {
    if (size_t(k) >= where.size() || where[size_t(k)].second < 200) return false;
    const size_t from = DataAt(Ext, where[size_t(k)].first), size = where[size_t(k)].second;
    for (size_t i = from + size / 4; i < from + size / 2; i += 7) bytes[i] ^= 0x5A;
  }
  return mediaseeks::WriteBytes(Clip, bytes);
}

using mediaseeks::TMadeClip;

class MediaLossless : public mediaseeks::TMadeClipSuite<TLosslessClip> {
protected:
  // The clips of C's table, each encoded, the damaged ones damaged, then ffmpeg's frames of all
  // of them in one run; C's, nil where it is missing.
  static const TMadeClip* Make(const TLosslessClip& C) {
    return MadeFrom(C,
                    {{std::begin(kHuffyuv), std::end(kHuffyuv)},
                     {std::begin(kFfv1s), std::end(kFfv1s)},
                     {std::begin(kFfv1Groups), std::end(kFfv1Groups)},
                     {std::begin(kPngs), std::end(kPngs)},
                     {std::begin(kFromFirst), std::end(kFromFirst)}},
                    kFrames / 2, [](const TLosslessClip& K, const std::string& Clip) -> size_t {
                      const std::string make = mediaseeks::MakeClipCommand(kW, kH, kFrames, K.Video,
                                                                           K.Damage == kNoise ? kDamaged : std::vector<int>{});
                      EXPECT_EQ(Shell(make + " " + Clip), 0) << make;
                      if (K.Damage == kData) {
                        EXPECT_TRUE(DamagePackets(Clip, K.Ext, kDamaged)) << K.Name;
                      }
                      return kFrameBytes;
                    });
  }
};

TEST_P(MediaLossless, EveryFrameSoughtAnyWayIsFfmpegsOneThreadFrame) {
  const TMadeClip* made = Make(GetParam());
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(made->Clip, made->Frames, kFrameBytes, made->N, 12, double(kW) * kH * 40, 223u, 29u, 40), "")
      << "frames that are not ffmpeg's on one thread, by the way they were sought";
}

// A decoder on several threads that reports no damage at all (see
// TIEMediaGraph::ThreadedDamageUnreported) still gives ffmpeg's one-thread frames.
TEST_P(MediaLossless, DamageThatThreadedDecodersLeaveUnreportedStillGivesTheOneThreadFrames) {
  if (GetParam().Damage == kWhole) GTEST_SKIP() << "an undamaged clip";
  const TMadeClip* made = Make(GetParam());
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  TIEMediaGraph::ThreadedDamageUnreported = true;
  const std::string wrong = mediaseeks::NotFfmpegsAnyWay(made->Clip, made->Frames, kFrameBytes, made->N, 12, double(kW) * kH * 40, 71u, 5u, 60);
  TIEMediaGraph::ThreadedDamageUnreported = false;
  EXPECT_EQ(wrong, "") << "frames that are not ffmpeg's on one thread, by the way they were sought";
}

// The first seek of a clip read as its frames are asked for decodes from the frame's own packet,
// or its group's key frame, and reads those packets (and one more where the demuxer lands before
// the first): on one decoding thread the pictures from the key frame to the frame; on eight, up to
// eight more that frame threading holds back. In a damaged clip the frames sought lie past the
// damage, whose packets were found suspect and decoded at opening. A clip of a coding or form not
// read so reads from its first packet (some 40 packets and more for these frames), as every one of
// these clips did before.
TEST_P(MediaLossless, FirstFarSeekDecodesFromTheFramesOwnPacketOrKeyFrame) {
  const TLosslessClip& c = GetParam();
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const int n = made->N;
  TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 40;
  // Far from the damage after them too: a decoder on eight threads is sent the eight packets after
  // the frame's before it gives the frame.
  const std::vector<int> far = {n - 1, n - 8, 42, 12};
  if (c.Group == 0) {
    const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(*made, kFrameBytes, far, n + 64, n + 64, 2);
    EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
    EXPECT_EQ(seeks.Few, "") << "first seeks that did not read from the first packet (frame/threads:packets)";
    return;
  }
  const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(*made, kFrameBytes, far, c.Group + 8, c.Group + 16);
  EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
  EXPECT_EQ(seeks.Costly, "") << "first seeks that decoded more than the group and the frame threads hold (frame/threads:pictures)";
  EXPECT_EQ(seeks.Read, "") << "first seeks that read more packets than the group and the frame threads hold (frame/threads:packets)";
  TIEMediaGraph::DecodingThreads = 1;
  std::ostringstream costly;
  for (const int k : far) {
    TIEMediaGraph graph;
    std::string error;
    ASSERT_TRUE(graph.Open(made->Clip, error)) << error;
    const int64_t pictures = graph.PicturesDecoded(), packets = graph.VideoPacketsRead();
    ASSERT_TRUE(graph.SeekFrame(k)) << graph.SeekError();
    if (graph.PicturesDecoded() - pictures > c.Group || graph.VideoPacketsRead() - packets > c.Group + 1)
      costly << " " << k << ":" << graph.PicturesDecoded() - pictures << "/" << graph.VideoPacketsRead() - packets;
  }
  EXPECT_EQ(costly.str(), "") << "first seeks on one thread that decoded more than the group (frame:pictures/packets)";
}

// Every packet ffmpeg refuses (shows no frame of) is a suspect to the clip's reader, and every
// packet damaged is one where the coding's decoder may refuse it or fill it from other pictures
// (FFV1 and PNG); HuffYUV's decoder decodes its damaged packets whole from their own bytes. An
// FFV1 clip's key frames are its groups' first frames.
TEST_P(MediaLossless, EveryPacketTheDecoderRefusesIsASuspect) {
  const TLosslessClip& c = GetParam();
  if (c.Group == 0) GTEST_SKIP() << "a clip read from its first packet";
  if (c.Damage == kWhole && c.Group == 1) GTEST_SKIP() << "an undamaged clip of single key frames (every packet whole: see FirstFarSeek...)";
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const std::vector<uint8_t> bytes = ReadAll(made->Clip);
  std::vector<std::pair<size_t, size_t>> packets;
  ASSERT_TRUE(mediaseeks::PacketPlaces(made->Clip, bytes.size(), packets));
  std::set<size_t> shown;
  std::istringstream frames(mediaseeks::CommandOutput("ffprobe -v quiet -threads 1 -select_streams v:0 -show_entries frame=pkt_pos -of csv=p=0 " + made->Clip));
  for (std::string line; std::getline(frames, line);)
    if (!line.empty() && line[0] != 'N') shown.insert(size_t(std::stoull(line)));
  const std::unique_ptr<iemedia::TKeyHeaders> keys = iemedia::TKeyHeaders::Make(c.Coding, kW, kH);
  ASSERT_TRUE(keys != nullptr);
  std::ostringstream loose, missed;
  int refused = 0;
  for (size_t p = 0; p < packets.size(); ++p) {
    const iemedia::TKeyPicture picture = keys->Read(bytes.data() + DataAt(c.Ext, packets[p].first), packets[p].second, true);
    if (!shown.count(packets[p].first)) {
      ++refused;
      if (picture.Whole) loose << " " << p;
    }
    const bool damaged = c.Damage != kWhole && std::count(kDamaged.begin(), kDamaged.end(), int(p)) != 0;
    if (picture.Whole == (damaged && c.Coding != TKeyCoding::Huffyuv)) missed << " " << p << (picture.Whole ? ":whole" : ":suspect");
    if (picture.Whole && picture.Key != (c.Group == 1 || p % size_t(c.Group) == 0)) missed << " " << p << ":key " << picture.Key;
  }
  EXPECT_TRUE(keys->Any());
  EXPECT_EQ(loose.str(), "") << "packets ffmpeg refuses that the reader finds whole";
  EXPECT_EQ(missed.str(), "") << "packets the reader reads otherwise than their damage says";
  if (c.Coding == TKeyCoding::Png && c.Damage != kWhole) {
    EXPECT_GE(refused, 3) << "the damage should make ffmpeg refuse packets";
  }
}

std::string CaseName(const ::testing::TestParamInfo<TLosslessClip>& Info) { return Info.param.Name; }

// A suite of each table, that CTest runs side by side (each makes its table's clips once).
INSTANTIATE_TEST_SUITE_P(Huffyuv, MediaLossless, ::testing::ValuesIn(kHuffyuv), CaseName);
INSTANTIATE_TEST_SUITE_P(Ffv1, MediaLossless, ::testing::ValuesIn(kFfv1s), CaseName);
INSTANTIATE_TEST_SUITE_P(Ffv1Groups, MediaLossless, ::testing::ValuesIn(kFfv1Groups), CaseName);
INSTANTIATE_TEST_SUITE_P(Png, MediaLossless, ::testing::ValuesIn(kPngs), CaseName);
INSTANTIATE_TEST_SUITE_P(LosslessFromFirst, MediaLossless, ::testing::ValuesIn(kFromFirst), CaseName);

// ---- the structure a reader reads ----

// HuffYUV's decoder refuses a packet of fewer bytes than an eighth of a byte a pixel, and reads
// the bytes past a multiple of four from other memory.
TEST(MediaLosslessPackets, HuffyuvPacketSizes) {
  EXPECT_TRUE(iemedia::HuffyuvPacketWhole(1536, 128, 96));
  EXPECT_FALSE(iemedia::HuffyuvPacketWhole(1532, 128, 96));
  EXPECT_FALSE(iemedia::HuffyuvPacketWhole(1537, 128, 96));
  EXPECT_FALSE(iemedia::HuffyuvPacketWhole(0, 128, 96));
  EXPECT_TRUE(iemedia::HuffyuvPacketWhole(1264, 202, 50));
  EXPECT_FALSE(iemedia::HuffyuvPacketWhole(1260, 202, 50));
  // The extended form's context mode (tables in every packet) is not read.
  const uint8_t context[4] = {0x00, 0x0C, 0x60, 0x00}, plain[4] = {0x00, 0x0C, 0x20, 0x00};
  EXPECT_EQ(iemedia::TKeyHeaders::Make(TKeyCoding::Huffyuv, 128, 96, context, 4), nullptr);
  EXPECT_NE(iemedia::TKeyHeaders::Make(TKeyCoding::Huffyuv, 128, 96, plain, 4), nullptr);
}

// A PNG picture made by hand: its chunks, their CRCs; each changed byte makes it a suspect.
TEST(MediaLosslessPackets, PngChunks) {
  // A 1x1 grey picture (its compressed row: a filter byte and one sample), CRCs as written.
  const std::vector<uint8_t> png = {
      0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A,                                                 // signature
      0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0, 0x3A, 0x7E, 0x9B, 0x55,  // header
      0, 0, 0, 10, 'I', 'D', 'A', 'T', 0x78, 0x9C, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01,
      0x48, 0xAF, 0xA4, 0x71,                                                                    // data
      0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};                                   // end
  EXPECT_TRUE(iemedia::PngPicture(png.data(), png.size()).Whole);
  std::ostringstream loose;
  for (size_t i = 0; i < png.size(); ++i) {
    std::vector<uint8_t> changed = png;
    changed[i] ^= 0x01;
    if (iemedia::PngPicture(changed.data(), changed.size()).Whole) loose << " " << i;
  }
  EXPECT_EQ(loose.str(), "") << "bytes whose change leaves the picture whole";
  EXPECT_FALSE(iemedia::PngPicture(png.data(), png.size() - 12).Whole) << "no end chunk";
  std::vector<uint8_t> longer = png;
  longer.push_back(0);
  EXPECT_FALSE(iemedia::PngPicture(longer.data(), longer.size()).Whole) << "bytes after the end chunk";
}

}  // namespace
}  // namespace media_lossless
