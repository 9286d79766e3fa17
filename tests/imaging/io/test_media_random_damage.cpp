// Video frames of clips damaged at random, a seed a clip: the codings whose packets' headers the
// media graph reads for its key frames and whose decoders leave damage unsaid (FFV1 of its first
// two versions, Golomb and range coded; VP8, with its hidden alternate references and without), in
// groups of five, each clip damaged at three packets, key frames among them one time in two:
// bytes of a frame's first 40 (its headers, its first bit, the start of its coded data), or of the
// container's block that holds it (its time among them). Every frame, sought any way (read whole
// at opening and as its frames are asked for, on one decoding thread and on eight, as a person
// scrubs and in a scrambled order), is the frame ffmpeg shows on one thread (`-fps_mode
// passthrough`: in the order its decoder gives them, whatever times the container stored).
// Before, a long clip's reading from the first packet took pictures from the pool a run from a key
// frame had filled with its pattern (FFV1: frame 14 of seed 6), a block's time damaged moved its
// frame to the end of a long clip (VP8: every frame after it one off), a VP8 frame whose headers
// do not read whole decoded on eight threads to a picture none of ffmpeg's (seed 14 of the
// blocks), and so did the frames after a VP8 key frame whose clamping type the damage changed
// (seed 17 of the frames' bytes). 40 seeds of each passed by hand (ORVANTA_TEST_SEEDS=40).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "imaging/io/iemediagraph.h"
#include "iotestcodecs.h"
#include "mediaseeks.h"

using namespace iotest;

// A namespace of its own: the folder's test files are compiled together in unity batches.
namespace media_random_damage {
namespace {

constexpr int kW = 64, kH = 48, kFrames = 60, kGroup = 5;
constexpr size_t kFrameBytes = size_t(kW) * kH * 3;

struct TCoding {
  const char* Name;
  const char* Ext;
  const char* Video;    // ffmpeg's video options (a key frame every kGroup)
  const char* Encoder;  // as ffmpeg lists it
  bool Block;           // the container's block damaged too, not only the frame's bytes
  int Seeds = 8;        // clips, a seed each
};

void PrintTo(const TCoding& C, std::ostream* Os) { *Os << C.Name; }

const TCoding kCodings[] = {
    {"Ffv1Golomb", "mkv", "-c:v ffv1 -level 0 -g 5", " ffv1 ", false},
    {"Ffv1RangeTable", "mkv", "-c:v ffv1 -level 1 -g 5 -coder range_tab", " ffv1 ", false},
    {"Ffv1Blocks", "mkv", "-c:v ffv1 -level 1 -g 5 -coder range_def", " ffv1 ", true},
    {"Vp8", "webm", "-c:v libvpx -g 5 -b:v 200k -auto-alt-ref 0", " libvpx ", false, 18},
    {"Vp8AltRef", "webm", "-c:v libvpx -g 5 -b:v 200k", " libvpx ", false},
    {"Vp8Blocks", "webm", "-c:v libvpx -g 5 -b:v 200k -auto-alt-ref 0", " libvpx ", true, 16},
};

class MediaRandomDamage : public ::testing::TestWithParam<TCoding> {};

// The clips a coding's case makes: its own count, or ORVANTA_TEST_SEEDS of them (more by hand).
int SeedsOf(const TCoding& C) {
  const char* more = std::getenv("ORVANTA_TEST_SEEDS");
  return more && std::atoi(more) > 0 ? std::atoi(more) : C.Seeds;
}

TEST_P(MediaRandomDamage, EveryFrameSoughtAnyWayIsFfmpegsOneThreadFrame) {
  const TCoding& c = GetParam();
  if (!mediaseeks::FfmpegHasEncoder(c.Encoder)) GTEST_SKIP() << "ffmpeg lacks the encoder" << c.Encoder;
  const int seeds = SeedsOf(c);
  TTempDir dir;
  std::vector<std::string> clips;
  std::string decode = "ffmpeg -nostdin -v error -y", outputs;
  for (int seed = 0; seed < seeds; ++seed) {
    const std::string clip = dir / ("damaged" + std::to_string(seed) + "." + c.Ext);
    const std::string make = mediaseeks::MakeClipCommand(kW, kH, kFrames, c.Video, {}) + " " + clip;
    ASSERT_EQ(std::system(make.c_str()), 0) << make;
    std::vector<uint8_t> bytes = ReadAll(clip);
    std::vector<std::pair<size_t, size_t>> packets;
    ASSERT_TRUE(mediaseeks::PacketPlaces(clip, bytes.size(), packets));
    ASSERT_GE(packets.size(), size_t(kFrames) - 2) << clip;  // a hidden frame or two more, or fewer
    std::mt19937 random(uint32_t(seed) * 7919u + 17u);
    for (int k = 0; k < 3; ++k) {
      // One time in two a key frame (a group's first packet), never the clip's first packet.
      const size_t at = random() % 2 ? (1 + random() % (kFrames / kGroup - 1)) * kGroup : 1 + random() % (packets.size() - 1);
      // Where ffprobe places a Matroska packet is its block: the track number, time and flags,
      // then the frame.
      const size_t block = packets[at].first, size = packets[at].second, from = c.Block ? block : block + 4;
      for (int b = 0, n = 1 + int(random() % 3); b < n; ++b) bytes[from + random() % std::min<size_t>(size, 40)] ^= uint8_t(1 + random() % 255);
    }
    ASSERT_TRUE(mediaseeks::WriteBytes(clip, bytes));
    clips.push_back(clip);
    decode += " -threads 1 -i " + clip;
    outputs += " -map " + std::to_string(seed) + ":v:0 -fps_mode passthrough -pix_fmt bgr24 -f rawvideo " + clip + ".raw";
  }
  const std::string all = decode + outputs;
  ASSERT_EQ(std::system(all.c_str()), 0) << all;
  for (int seed = 0; seed < seeds; ++seed) {
    SCOPED_TRACE(clips[size_t(seed)]);
    const std::vector<uint8_t> shown = ReadAll(clips[size_t(seed)] + ".raw");
    const int n = int(shown.size() / kFrameBytes);
    if (n < 2) continue;
    EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(clips[size_t(seed)], shown, kFrameBytes, n, kGroup, double(kW) * kH * 20, 31u + uint32_t(seed),
                                           7u, 20),
              "")
        << "frames that are not ffmpeg's on one thread, by the way they were sought";
  }
}

std::string CaseName(const ::testing::TestParamInfo<TCoding>& Info) { return Info.param.Name; }

// A suite of each coding, that CTest runs side by side.
INSTANTIATE_TEST_SUITE_P(Ffv1Golomb, MediaRandomDamage, ::testing::Values(kCodings[0]), CaseName);
INSTANTIATE_TEST_SUITE_P(Ffv1RangeTable, MediaRandomDamage, ::testing::Values(kCodings[1]), CaseName);
INSTANTIATE_TEST_SUITE_P(Ffv1Blocks, MediaRandomDamage, ::testing::Values(kCodings[2]), CaseName);
INSTANTIATE_TEST_SUITE_P(Vp8, MediaRandomDamage, ::testing::Values(kCodings[3]), CaseName);
INSTANTIATE_TEST_SUITE_P(Vp8AltRef, MediaRandomDamage, ::testing::Values(kCodings[4]), CaseName);
INSTANTIATE_TEST_SUITE_P(Vp8Blocks, MediaRandomDamage, ::testing::Values(kCodings[5]), CaseName);

}  // namespace
}  // namespace media_random_damage
