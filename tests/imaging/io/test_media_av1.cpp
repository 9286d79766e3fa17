// Video frames of AV1 clips, which the media graph reads from the first packet to the frame a far
// seek asks for (their packets' headers are not read for key frames): its decoder (the one
// avcodec picks for AV1, on one thread) refuses frames for damage inside the tiles' data of a
// packet, which no header shows, and the frames of later packets whose own bytes are whole (no
// frame out: the frames after them in a reading from the first packet are one on), up to the
// next key frame, where it decodes as the clip was made again. A decoder started at a key frame
// past such damage cannot know how many frames were refused before it, and would give the picture
// of a packet before ffmpeg's frame for every frame past the damage. The clips are made by
// ffmpeg's encoders (libaom with its hidden alternate references and without, SVT and rav1e, a key
// frame every 24) in Matroska, WebM, MP4 and IVF, and damaged after they are made: bytes of
// packets' tile data changed (every fifth byte of a part of each, a key frame's among them, the
// headers left whole: ffmpeg's noise filter breaks the units' headers, which its muxers then
// refuse to write), and the size of a unit made to run past its packet. Every frame, sought any way, is the frame ffmpeg shows on one
// thread, the first far seek past the damage gives ffmpeg's frame, and the frame count a long clip
// gives once it has been read is ffmpeg's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "imaging/io/iemediagraph.h"
#include "iotestcodecs.h"
#include "mediaseeks.h"

using namespace iotest;

// A namespace of its own: the folder's test files are compiled together in unity batches.
namespace media_av1 {
namespace {

constexpr int kW = 128, kH = 96, kFrames = 96, kGroup = 24;
constexpr size_t kFrameBytes = size_t(kW) * kH * 3;

int Shell(const std::string& Cmd) { return std::system(Cmd.c_str()); }

// How a clip is damaged after it is made, at packets kDamaged.
enum TDamage {
  kWhole,      // as made
  kTiles,      // every fifth byte of the last half of each packet changed: its tiles' data
  kTileStart,  // every fifth byte from a tenth of each packet on, a key frame (72) among them
  kShowsSize   // the size of the one unit of the first packet from 80 on that shows a frame decoded
               // before (three bytes) made larger than the packet: its decoder refuses the packet
               // (the frames after it one on)
};

struct TAv1Clip {
  const char* Name;
  const char* Ext;
  const char* Encoder;  // the encoder ffmpeg must have, with its spaces
  const char* Video;    // ffmpeg's video options
  TDamage Damage = kWhole;
};

void PrintTo(const TAv1Clip& C, std::ostream* Os) { *Os << C.Name; }

// The packets damaged: apart, and before the far frames sought. A packet of fewer than 64 bytes
// (one that shows a frame decoded before) is passed over for the next one.
const std::vector<int> kDamaged = {4, 30, 55, 80};
const std::vector<int> kDamagedKey = {4, 30, 72, 80};

constexpr const char* kAom = " libaom-av1 ";
constexpr const char* kSvt = " libsvtav1 ";
constexpr const char* kRav1e = " librav1e ";
// libaom with its hidden alternate references (a packet holding a hidden frame and a shown one,
// the hidden one shown later by a packet of its own).
constexpr const char* kAomVideo = "-c:v libaom-av1 -cpu-used 8 -g 24 -b:v 150k -threads 1";
constexpr const char* kSvtVideo = "-c:v libsvtav1 -preset 12 -g 24 -svtav1-params lp=1";
constexpr const char* kRav1eVideo = "-c:v librav1e -speed 10 -g 24";
const TAv1Clip kAv1[] = {
    {"AomMkv", "mkv", kAom, kAomVideo},
    {"AomNoHiddenWebm", "webm", kAom, "-c:v libaom-av1 -cpu-used 8 -g 24 -lag-in-frames 0 -b:v 150k -threads 1"},
    {"SvtMp4", "mp4", kSvt, kSvtVideo},
    {"Rav1eIvf", "ivf", kRav1e, kRav1eVideo},
};
const TAv1Clip kDamagedAv1[] = {
    {"TilesAomMkv", "mkv", kAom, kAomVideo, kTiles},
    {"TileStartAomWebm", "webm", kAom, kAomVideo, kTileStart},
    {"TilesSvtMkv", "mkv", kSvt, kSvtVideo, kTiles},
    {"TileStartSvtMp4", "mp4", kSvt, kSvtVideo, kTileStart},
    {"TilesRav1eMkv", "mkv", kRav1e, kRav1eVideo, kTiles},
    {"ShowsSizeAomMkv", "mkv", kAom, kAomVideo, kShowsSize},
};

// Damages the packets At of Clip where they stand (found where ffprobe places them), each from
// From (a fraction of its size) to its end, every fifth byte; a packet of fewer than 64 bytes is
// passed over for the next one. Damaged: the packets damaged. False when a packet is not found.
bool DamagePackets(const std::string& Clip, const std::vector<int>& At, double From, std::vector<int>* Damaged = nullptr) {
  std::vector<uint8_t> bytes = ReadAll(Clip);
  std::vector<std::pair<size_t, size_t>> where;  // position, size
  if (!mediaseeks::PacketPlaces(Clip, bytes.size(), where)) return false;
  for (int k : At) {
    while (size_t(k) < where.size() && where[size_t(k)].second < 64) ++k;
    if (size_t(k) >= where.size()) return false;
    const auto [place, size] = where[size_t(k)];
    for (size_t i = place + size_t(double(size) * From); i < place + size && i < bytes.size(); i += 5) bytes[i] ^= 0xA5;
    if (Damaged) Damaged->push_back(k);
  }
  return mediaseeks::WriteBytes(Clip, bytes);
}

// Makes the size of the unit of the first three-byte packet of Clip from packet At on that is a
// frame header unit of one byte (one that shows a frame decoded before: 0x1A, 1, and that byte,
// where ffprobe places the packet or, in Matroska, after its block's header) 0x56; false when
// none is found.
bool DamageShowsSize(const std::string& Clip, int At) {
  std::vector<uint8_t> bytes = ReadAll(Clip);
  std::vector<std::pair<size_t, size_t>> where;  // position, size
  if (!mediaseeks::PacketPlaces(Clip, bytes.size(), where)) return false;
  for (size_t k = size_t(At); k < where.size(); ++k) {
    if (where[k].second != 3) continue;
    for (const size_t from : {where[k].first, where[k].first + 4})
      if (from + 3 <= bytes.size() && bytes[from] == 0x1A && bytes[from + 1] == 1) {
        bytes[from + 1] = 0x56;
        return mediaseeks::WriteBytes(Clip, bytes);
      }
  }
  return false;
}

using mediaseeks::TMadeClip;

class MediaAV1 : public mediaseeks::TMadeClipSuite<TAv1Clip> {
protected:
  // The clips of C's table, each encoded, the damaged ones damaged, then ffmpeg's frames of all
  // of them in one run; C's, nil where it is missing (ffmpeg lacks its encoder).
  static const TMadeClip* Make(const TAv1Clip& C) {
    return MadeFrom(C,
                    {{std::begin(kAv1), std::end(kAv1)},
                     {std::begin(kDamagedAv1), std::end(kDamagedAv1)}},
                    kFrames / 2, [](const TAv1Clip& K, const std::string& Clip) -> size_t {
                      if (!mediaseeks::FfmpegHasEncoder(K.Encoder)) return 0;
                      const std::string make = mediaseeks::MakeClipCommand(kW, kH, kFrames, K.Video, {});
                      EXPECT_EQ(Shell(make + " " + Clip), 0) << make;
                      if (K.Damage == kTiles) {
                        EXPECT_TRUE(DamagePackets(Clip, kDamaged, 0.5)) << K.Name;
                      }
                      if (K.Damage == kTileStart) {
                        EXPECT_TRUE(DamagePackets(Clip, kDamagedKey, 0.1)) << K.Name;
                      }
                      if (K.Damage == kShowsSize) {
                        EXPECT_TRUE(DamageShowsSize(Clip, 80)) << K.Name;
                      }
                      return kFrameBytes;
                    });
  }
};

// Every frame sought any way (read whole at opening and as its frames are asked for, on one
// decoding thread and on eight; as a person scrubs and in a scrambled order) is ffmpeg's, and a
// clip read as its frames are asked for counts ffmpeg's frames once it has been read to its end
// (at opening it counts its packets' frames: the refused ones are not known before they are
// decoded).
TEST_P(MediaAV1, EveryFrameSoughtAnyWayIsFfmpegsOneThreadFrame) {
  if (!mediaseeks::FfmpegHasEncoder(GetParam().Encoder)) GTEST_SKIP() << "ffmpeg lacks the encoder" << GetParam().Encoder;
  const TMadeClip* made = Make(GetParam());
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(made->Clip, made->Frames, kFrameBytes, made->N, kGroup, double(kW) * kH * 40, 311u, 17u, 24,
                                         GetParam().Damage != kWhole),
            "")
      << "frames that are not ffmpeg's on one thread, by the way they were sought";
}

// The first seek of a clip read as its frames are asked for, to frames past the damage (and near
// the end), gives ffmpeg's frame on one decoding thread and on eight. A decoder started at the key
// frame before the frame of a damaged clip would give the picture of a packet one or more on from
// ffmpeg's: each frame its decoder refused before moves ffmpeg's frames one on.
TEST_P(MediaAV1, FirstFarSeekIsFfmpegsFrame) {
  if (!mediaseeks::FfmpegHasEncoder(GetParam().Encoder)) GTEST_SKIP() << "ffmpeg lacks the encoder" << GetParam().Encoder;
  const TMadeClip* made = Make(GetParam());
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const int n = made->N;
  TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 40;
  const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(*made, kFrameBytes, {n - 1, n - 10, 75, 50}, kFrames + 8, kFrames + 8);
  EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
}

std::string CaseName(const ::testing::TestParamInfo<TAv1Clip>& Info) { return Info.param.Name; }

// A suite of each table, that CTest runs side by side (each makes its table's clips once).
INSTANTIATE_TEST_SUITE_P(AV1, MediaAV1, ::testing::ValuesIn(kAv1), CaseName);
INSTANTIATE_TEST_SUITE_P(DamagedAV1, MediaAV1, ::testing::ValuesIn(kDamagedAv1), CaseName);

// ---- why a far seek reads from the first packet ----

// The presentation times of the frames ffmpeg shows of Clip on one thread.
std::set<int64_t> ShownTimes(const std::string& Clip) {
  std::set<int64_t> times;
  std::istringstream frames(
      mediaseeks::CommandOutput("ffprobe -v quiet -threads 1 -select_streams v:0 -show_entries frame=pts -of csv=p=0 " + Clip));
  for (std::string line; std::getline(frames, line);)
    if (!line.empty() && line[0] != 'N') times.insert(std::stoll(line));
  return times;
}

// A libaom clip (a key frame every 24, hidden alternate references) whose packets' tile data is
// changed at one place, the headers left whole: ffmpeg's decoder refuses frames of packets after
// it whose bytes are whole (the damaged frame's state carried on to them), and decodes every
// frame from the next key frame on. The graph's first far seek past them gives ffmpeg's frame (a
// picture of a packet after the frame's own), as does one to a frame of that key frame's group.
TEST(MediaAV1Packets, TileDamageRefusesFramesOfWholePacketsAfterIt) {
  if (!mediaseeks::FfmpegHasEncoder(kAom)) GTEST_SKIP() << "ffmpeg lacks the encoder libaom-av1";
  constexpr int n = 72;
  TTempDir dir;
  const double whole = TIEMediaGraph::WholeDecodePixels;
  TMadeClip made;
  made.Clip = dir / "tiles.mkv";
  const std::string make = mediaseeks::MakeClipCommand(kW, kH, n, kAomVideo, {}) + " " + made.Clip;
  ASSERT_EQ(Shell(make), 0) << make;
  const std::set<int64_t> clean = ShownTimes(made.Clip);
  ASSERT_EQ(clean.size(), size_t(n)) << "the frames of the clip as made";
  std::vector<int> damaged;
  ASSERT_TRUE(DamagePackets(made.Clip, {30}, 0.5, &damaged) && damaged.size() == 1);
  // Matroska's times are milliseconds: frame k at 40 k.
  const std::set<int64_t> shown = ShownTimes(made.Clip);
  std::ostringstream refusedWhole, refusedAfterKey;
  for (int k = 0; k < n; ++k) {
    if (shown.count(40 * k)) continue;
    if (k > damaged[0] && k < 48) refusedWhole << " " << k;
    if (k >= 48) refusedAfterKey << " " << k;
  }
  EXPECT_NE(refusedWhole.str(), "") << "frames after the damaged packet " << damaged[0] << " that ffmpeg refuses";
  EXPECT_EQ(refusedAfterKey.str(), "") << "frames from the next key frame on that ffmpeg refuses";
  const std::string raw = dir / "tiles.raw";
  const std::string decode = "ffmpeg -nostdin -v quiet -y -threads 1 -i " + made.Clip + " -fps_mode passthrough -pix_fmt bgr24 -f rawvideo " + raw;
  ASSERT_EQ(Shell(decode), 0) << decode;
  made.Frames = ReadAll(raw);
  made.N = int(made.Frames.size() / kFrameBytes);
  ASSERT_EQ(size_t(made.N), shown.size());
  ASSERT_LT(made.N, n);
  TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 20;
  const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(made, kFrameBytes, {made.N - 1, made.N - 20}, n + 8, n + 8);
  TIEMediaGraph::WholeDecodePixels = whole;
  TIEMediaGraph::DecodingThreads = 0;
  EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
}

}  // namespace
}  // namespace media_av1
