// Video frames of packed MPEG-4 part 2 AVI files (a B-picture packed into the packet of the
// reference picture before it, a placeholder packet of a picture not coded after it, as libxvid's
// AVI files store them), which the media graph reads from the first packet to the frame a first
// far seek asks for. ffmpeg's decoder started at a key frame (an I-picture with the layer's
// headers, packed with the B-picture before it) passes over that B-picture (and with two B-frames
// in a row the one after), and gives the frames from the I-picture on as a reading from the
// first packet does: the places the pictures' headers give map onto such a run. But damage in the
// data of a packed packet's first picture (which no picture header shows) that its decoder meets
// before the picture's last macroblock makes it lose the B-picture packed behind it: the picture
// is shown concealed, its B-picture never, and every frame after it in a reading from the first
// packet is one on. Damage in the packed B-picture's data is concealed and moves no frame. Which it is only a decoding of
// the picture's macroblocks tells, so a decoder started at the key frame before a far frame cannot
// know how many pictures were lost before it: such a seek, tried, gave ffmpeg's frames in the
// whole clips and another frame than ffmpeg's for every far frame of the clips damaged in a
// packed picture's data. The clips are made by ffmpeg (libxvid, one and two B-frames in a row,
// 128x96) and damaged after they are made: the data of packed pictures changed with their headers
// left whole, and noise on whole packets. Every frame, sought any way, is the frame ffmpeg shows
// on one thread, the first far seek past the damage gives ffmpeg's frame, a clip read as its
// frames are asked for counts ffmpeg's frames once it has been read to its end, and a later seek
// into the part read starts at a key frame before the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
namespace media_packed {
namespace {

constexpr int kW = 128, kH = 96, kFrames = 240, kGroup = 24;
constexpr size_t kFrameBytes = size_t(kW) * kH * 3;
// Above this many pixels in all its pictures a clip is read as its frames are asked for.
constexpr double kLongPixels = double(kW) * kH * 30;

// Where the pictures (picture start codes, 00 00 01 B6) of the packet at Place of Size bytes begin.
std::vector<size_t> PicturesIn(const std::vector<uint8_t>& B, size_t Place, size_t Size) {
  std::vector<size_t> at;
  for (size_t i = Place; i + 4 <= Place + Size; ++i)
    if (B[i] == 0 && B[i + 1] == 0 && B[i + 2] == 1 && B[i + 3] == 0xB6) at.push_back(i);
  return at;
}

// The kind of a picture whose start code is at At: 0 I, 1 P, 2 B.
int KindAt(const std::vector<uint8_t>& B, size_t At) { return B[At + 4] >> 6; }

// How a clip is damaged after it is made.
enum TDamage {
  kWhole,           // as made
  kPictureData,     // the data of the P-picture of a packet packed with a B-picture, its headers whole
  kKeyPictureData,  // the data of the I-picture of a key frame's packet packed with a B-picture
  kPackedBData,     // the data of the B-picture packed behind a P-picture
  kNoise            // ffmpeg's noise filter on each packet at Near (headers and data alike)
};

struct TPackedClip {
  const char* Name;
  const char* Video;  // ffmpeg's video options (libxvid, stored as AVI)
  TDamage Damage = kWhole;
  std::vector<int> Near = {};  // the packets damaged: the first of the kind at or after each
  bool Loses = false;          // ffmpeg shows fewer frames than of the whole clip
  const char* Ext = "avi";
};

void PrintTo(const TPackedClip& C, std::ostream* Os) { *Os << C.Name; }

constexpr const char* kBf1 = "-c:v libxvid -bf 1 -g 24 -q:v 3 -f avi";
constexpr const char* kBf2 = "-c:v libxvid -bf 2 -g 24 -q:v 3 -f avi";
const TPackedClip kPacked[] = {
    {"Bf1Avi", kBf1},
    {"Bf2Avi", kBf2},
};
const TPackedClip kDamagedPacked[] = {
    {"PictureDataAvi", kBf1, kPictureData, {30, 101, 170}, true},
    {"PictureDataBf2Avi", kBf2, kPictureData, {50, 150}, true},
    {"KeyPictureDataAvi", kBf1, kKeyPictureData, {30, 130}, true},
    {"PackedBDataAvi", kBf1, kPackedBData, {30, 101, 170}, false},
    {"NoiseBf2Avi", kBf2, kNoise, {33, 101, 160}},
};

// Damages Clip where it stands as Damage says, at the first packet of two pictures (the first of
// the kind the damage names) at or after each of Near: every 23rd byte of the picture's data
// changed, from its ninth byte to its last but eight. False when no such packet is found.
bool DamagePackets(const std::string& Clip, const std::vector<int>& Near, TDamage Damage) {
  std::vector<uint8_t> bytes = ReadAll(Clip);
  std::vector<std::pair<size_t, size_t>> where;  // position, size
  if (!mediaseeks::PacketPlaces(Clip, bytes.size(), where)) return false;
  const int kind = Damage == kKeyPictureData ? 0 : 1;
  for (const int near : Near) {
    size_t p = size_t(near);
    std::vector<size_t> pictures;
    for (; p < where.size(); ++p) {
      pictures = PicturesIn(bytes, where[p].first, where[p].second);
      if (pictures.size() == 2 && KindAt(bytes, pictures[0]) == kind && KindAt(bytes, pictures[1]) == 2) break;
    }
    if (p == where.size()) return false;
    const bool second = Damage == kPackedBData;
    const size_t from = pictures[second ? 1 : 0] + 8;
    const size_t to = second ? where[p].first + where[p].second : pictures[1];
    for (size_t i = from; i + 8 < to; i += 23) bytes[i] ^= 0xA5;
  }
  return mediaseeks::WriteBytes(Clip, bytes);
}

using mediaseeks::TMadeClip;

class MediaPacked : public mediaseeks::TMadeClipSuite<TPackedClip> {
protected:
  // The clips of C's table, each encoded, the damaged ones damaged, then ffmpeg's frames of all
  // of them in one run; C's, nil where it is missing.
  static const TMadeClip* Make(const TPackedClip& C) {
    return MadeFrom(C,
                    {{std::begin(kPacked), std::end(kPacked)},
                     {std::begin(kDamagedPacked), std::end(kDamagedPacked)}},
                    kFrames / 2, [](const TPackedClip& K, const std::string& Clip) -> size_t {
                      const std::string make = mediaseeks::MakeClipCommand(kW, kH, kFrames, K.Video,
                                                                           K.Damage == kNoise ? K.Near : std::vector<int>{});
                      EXPECT_EQ(iotest::MadeOnceARun(make, Clip), 0) << make << " " << Clip;
                      if (K.Damage != kWhole && K.Damage != kNoise) {
                        EXPECT_TRUE(DamagePackets(Clip, K.Near, K.Damage)) << K.Name;
                      }
                      return kFrameBytes;
                    });
  }
  // ffmpeg's frames of the clip made with the video options Video and not damaged: its count,
  // made once for each options.
  static int WholeFrames(const std::string& Video) {
    static std::map<std::string, int> counts;
    if (const auto it = counts.find(Video); it != counts.end()) return it->second;
    TTempDir dir;
    const std::string whole = dir / "whole.avi";
    const std::string make = mediaseeks::MakeClipCommand(kW, kH, kFrames, Video, {});
    EXPECT_EQ(iotest::MadeOnceARun(make, whole), 0) << make << " " << whole;
    // Both suites of the file count them: where the run has a cache the count is kept there too,
    // under the name of the clip's making (the clip is the one made once a run).
    const std::string count = "ffmpeg -nostdin -v quiet -threads 1 -i " + whole + " -f framemd5 - | grep -vc '^#'";
    const std::string frames = iotest::RunCacheFolder().empty()
                                   ? mediaseeks::CommandOutput(count)
                                   : iotest::OutputOnceARun(count, "counted/" + iotest::RunCacheName(make + "\n" + iotest::FfmpegVersion()) + ".txt");
    return counts[Video] = std::atoi(frames.c_str());
  }
  void SetUp() override {
    if (!mediaseeks::FfmpegHasEncoder(" libxvid ")) GTEST_SKIP() << "ffmpeg lacks the encoder libxvid";
  }
};

// Every frame sought any way (read whole at opening and as its frames are asked for, on one
// decoding thread and on eight; as a person scrubs and in a scrambled order) is ffmpeg's, and a
// damaged clip read as its frames are asked for counts ffmpeg's frames once it has been read to
// its end (at opening it counts the pictures its headers name: the B-pictures its decoder loses
// are not known before it decodes the pictures they are packed behind).
TEST_P(MediaPacked, EveryFrameSoughtAnyWayIsFfmpegsOneThreadFrame) {
  const TPackedClip& c = GetParam();
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(made->Clip, made->Frames, kFrameBytes, made->N, kGroup, kLongPixels, 41u, 7u, 40,
                                         c.Damage != kWhole),
            "")
      << "frames that are not ffmpeg's on one thread, by the way they were sought";
}

// The first seek of a clip read as its frames are asked for, to frames past the damage (and near
// the end), gives ffmpeg's frame on one decoding thread and on eight, read from the first packet.
// A decoder started at the key frame before the frame would give the picture of the frame one on
// for each B-picture lost before it (the frames of a damaged clip's far places are each another
// picture than the frame before's, so such a seek would be seen).
TEST_P(MediaPacked, FirstFarSeekIsFfmpegsFrameReadFromTheFirstPacket) {
  const TPackedClip& c = GetParam();
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const int n = made->N;
  const std::vector<int> far = {n - 1, n - 30, n / 2 + 5};
  for (const int k : far)
    ASSERT_NE(std::memcmp(made->Frames.data() + size_t(k) * kFrameBytes, made->Frames.data() + size_t(k - 1) * kFrameBytes, kFrameBytes), 0)
        << "frame " << k << " shows the picture of the frame before";
  TIEMediaGraph::WholeDecodePixels = kLongPixels;
  const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(*made, kFrameBytes, far, 2 * n + 16, 2 * n + 16, 8);
  EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
  EXPECT_EQ(seeks.Few, "") << "first far seeks not read from the first packet (frame/threads:packets)";
}

// ffmpeg's decoder loses the B-picture packed behind a picture whose data damage it meets before
// the picture's last macroblock (it shows one frame fewer for each than of the clip as made), and
// conceals damage in the B-picture's own data (as many frames); noise loses some or none.
TEST_P(MediaPacked, DamageInAPackedPicturesDataLosesTheBPictureBehindIt) {
  const TPackedClip& c = GetParam();
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const int wholeN = WholeFrames(c.Video);
  ASSERT_GT(wholeN, kFrames / 2) << "ffmpeg's frames of the clip as made";
  if (c.Damage == kNoise) {
    EXPECT_LE(made->N, wholeN) << "ffmpeg's frames";
  } else {
    EXPECT_EQ(made->N, wholeN - (c.Loses ? int(c.Near.size()) : 0)) << "ffmpeg's frames, with one B-picture lost at each damaged packet where it loses one";
  }
}

// A clip read as its frames are asked for: once a seek has read it from the first packet past a
// frame's key frame, a seek to that frame decodes from the key frame before it (a group of pictures
// and the one the decoder holds back; in a damaged clip, read then to its end, from the key frame
// before that where the damage made the decoder conceal a picture of the frame's group otherwise
// than the reading did), and gives ffmpeg's frame.
TEST_P(MediaPacked, LaterSeeksIntoThePartReadStartAtTheKeyFrame) {
  const TPackedClip& c = GetParam();
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const int n = made->N;
  TIEMediaGraph::WholeDecodePixels = kLongPixels;
  TIEMediaGraph::DecodingThreads = 1;
  TIEMediaGraph graph;
  std::string error;
  ASSERT_TRUE(graph.Open(made->Clip, error)) << error;
  std::vector<uint8_t> px;
  EXPECT_TRUE(mediaseeks::IsFfmpegs(graph, made->Frames, kFrameBytes, n - 1, px)) << "the last frame";
  std::ostringstream costly, wrong;
  for (const int k : {n / 2, 40, n - 50, n / 3 + 7}) {
    const int64_t before = graph.PicturesDecoded();
    if (!mediaseeks::IsFfmpegs(graph, made->Frames, kFrameBytes, k, px)) wrong << " " << k;
    if (graph.PicturesDecoded() - before > (c.Damage == kWhole ? 1 : 3) * kGroup + 8) costly << " " << k << ":" << graph.PicturesDecoded() - before;
  }
  EXPECT_EQ(wrong.str(), "") << "frames that are not ffmpeg's";
  EXPECT_EQ(costly.str(), "") << "seeks that decoded more than a group of pictures (frame:pictures)";
}

std::string CaseName(const ::testing::TestParamInfo<TPackedClip>& Info) { return Info.param.Name; }

// A suite of each table, that CTest runs side by side (each makes its table's clips once).
INSTANTIATE_TEST_SUITE_P(Packed, MediaPacked, ::testing::ValuesIn(kPacked), CaseName);
INSTANTIATE_TEST_SUITE_P(DamagedPacked, MediaPacked, ::testing::ValuesIn(kDamagedPacked), CaseName);

}  // namespace
}  // namespace media_packed
