// Video frames of clips whose pictures' colour range and matrix an earlier part of the stream
// stated: three H.264 encodings joined, the middle one stating full range and BT.709 in its
// sequence parameter sets, the others stating nothing. Its decoder keeps what was stated last
// through sets that state nothing, so ffmpeg reading from the first packet shows the third part's
// frames in full range and BT.709, where a decoder started at one of its IDR pictures shows them
// as the stream's first part (the colours the stream's parameters give). Every frame, sought
// every way (read whole at opening and as its frames are asked for, one decoding thread and
// eight, as a person scrubs and scrambled), is ffmpeg's on one thread. Before, a far seek into
// the third part decoded from the IDR picture before the frame and gave its colours otherwise
// (the same planes, another conversion), and a fingerprint of the planes alone took that picture
// for the reading's. The same fault, found with random damage: a sequence parameter set damaged
// to state full range (H.264 in AVI, seed 36 of 60) turned every frame after it to full range in
// ffmpeg's reading, and far seeks showed frames 45 to 58 otherwise.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/io/iemediagraph.h"
#include "iotestcodecs.h"
#include "mediaseeks.h"

using namespace iotest;

// A namespace of its own: the folder's test files are compiled together in unity batches.
namespace media_colours {
namespace {

constexpr int kW = 64, kH = 48, kPart = 20, kGroup = 5;

struct TJoined {
  const char* Name;
  const char* Ext;  // the container the joined stream is copied into
};

void PrintTo(const TJoined& J, std::ostream* Os) { *Os << J.Name; }

class MediaJoinedColours : public ::testing::TestWithParam<TJoined> {};

TEST_P(MediaJoinedColours, EveryFrameSoughtAnyWayIsFfmpegsOneThreadFrame) {
  if (!mediaseeks::FfmpegHasEncoder(" libx264 ")) GTEST_SKIP() << "ffmpeg lacks libx264";
  const TJoined& j = GetParam();
  TTempDir dir;
  const std::string first = dir / "first.h264", second = dir / "second.h264", third = dir / "third.h264";
  const std::string joined = dir / "joined.h264", clip = dir / ("joined." + std::string(j.Ext));
  // Three parts of other pictures (mirrored, turned), a key frame every five, with B-frames.
  const std::string x264 = " -c:v libx264 -g 5 -bf 2 -f h264 ";
  const std::string make =
      mediaseeks::MakeClipCommand(kW, kH, kPart, x264, {}) + first + " && " +
      mediaseeks::MakeClipCommand(kW, kH, kPart, "-vf hflip -color_range pc -colorspace bt709" + x264, {}) + second + " && " +
      mediaseeks::MakeClipCommand(kW, kH, kPart, "-vf vflip" + x264, {}) + third + " && cat " + first + " " + second + " " + third +
      " > " + joined + " && ffmpeg -nostdin -v error -y -fflags +genpts -r 25 -i " + joined + " -c copy " + clip +
      " && ffmpeg -nostdin -v error -y -threads 1 -i " + clip + " -fps_mode passthrough -pix_fmt bgr24 -f rawvideo " + clip + ".raw";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  const size_t frameBytes = size_t(kW) * kH * 3;
  const std::vector<uint8_t> shown = ReadAll(clip + ".raw");
  const int n = int(shown.size() / frameBytes);
  ASSERT_GE(n, 3 * kPart - 3);
  // ffmpeg's last frames are the third part's, in the second part's colours: a decoder started in
  // the third part shows them otherwise (else the clip tells nothing).
  const std::string alone = dir / "third.raw";
  const std::string decodeAlone = "ffmpeg -nostdin -v error -y -threads 1 -i " + third + " -fps_mode passthrough -pix_fmt bgr24 -f rawvideo " + alone;
  ASSERT_EQ(std::system(decodeAlone.c_str()), 0);
  const std::vector<uint8_t> own = ReadAll(alone);
  ASSERT_GE(own.size(), frameBytes);
  ASSERT_NE(std::vector<uint8_t>(own.end() - std::ptrdiff_t(frameBytes), own.end()),
            std::vector<uint8_t>(shown.end() - std::ptrdiff_t(frameBytes), shown.end()));
  EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(clip, shown, frameBytes, n, kGroup, double(kW) * kH * 20, 5u, 11u, 30), "")
      << "frames that are not ffmpeg's on one thread, by the way they were sought";
}

std::string CaseName(const ::testing::TestParamInfo<TJoined>& Info) { return Info.param.Name; }

INSTANTIATE_TEST_SUITE_P(H264, MediaJoinedColours, ::testing::Values(TJoined{"Avi", "avi"}, TJoined{"Mp4", "mp4"}), CaseName);

}  // namespace
}  // namespace media_colours
