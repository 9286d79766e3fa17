// Video frames of H.264 clips without IDR pictures after the first: x264's periodic intra refresh
// (a column of intra blocks sweeping the picture), as video calls and low-latency cameras write
// them, with B-frames and without (`-tune zerolatency`), in Matroska, MP4, AVI and a transport
// stream. Their key frames are recovery points: a decoder started at one gives pictures that
// depend on what it held before, for a while (x264's first recovery point after the IDR picture,
// say, until past the next one). Every frame, sought in orders drawn from fixed seeds (far ahead,
// back, and scrambled), on one decoding thread and on eight, in a clip read whole at opening and
// in one read as its frames are asked for, is the frame ffmpeg shows on one thread, to the bit.
// Before, a seek back gave a picture decoded from the recovery point before the frame (a smear
// at the bottom left, 40 dB from ffmpeg's), or none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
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
namespace media_recovery {
namespace {

constexpr int kW = 160, kH = 96, kFrames = 300, kGroup = 48;
constexpr size_t kFrameBytes = size_t(kW) * kH * 3;

int Shell(const std::string& Cmd) { return std::system(Cmd.c_str()); }

bool HasLibx264() {
  static const bool has = mediaseeks::FfmpegHasEncoder(" libx264 ");
  return has;
}

struct TRefreshClip {
  const char* Name;
  const char* Ext;
  const char* Video;  // x264's options beside the intra refresh
  int Suite;          // the suite that seeks it (see the instantiations below)
};

void PrintTo(const TRefreshClip& C, std::ostream* Os) { *Os << C.Name; }

const TRefreshClip kClips[] = {
    {"BFramesMkv", "mkv", "-bf 3 -g 48", 0},
    {"BFramesMp4", "mp4", "-bf 2 -g 48 -x264-params ref=3", 0},
    {"BFramesAvi", "avi", "-bf 3 -g 48", 1},
    {"BFramesTs", "ts", "-bf 2 -g 48", 1},
    {"ZeroLatencyMkv", "mkv", "-tune zerolatency -g 48", 2},
    {"ZeroLatencyMp4", "mp4", "-tune zerolatency -g 48", 2},
    {"ZeroLatencyAvi", "avi", "-tune zerolatency -g 48", 3},
    {"ZeroLatencyTs", "ts", "-tune zerolatency -g 48", 3},
};

using mediaseeks::TMadeClip;

class MediaRecovery : public mediaseeks::TMadeClipSuite<TRefreshClip> {
protected:
  // Every clip of C's suite in one ffmpeg run, and ffmpeg's frames of them in another (a suite
  // runs in a process of its own, which makes only the clips it seeks).
  static const TMadeClip* Make(const TRefreshClip& C) {
    if (!Dir) {
      Dir = new TTempDir;
      Made = new std::map<std::string, TMadeClip>;
      std::string encode = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" +
                           std::to_string(kH) + ":rate=25";
      std::vector<std::string> names;
      for (const TRefreshClip& k : kClips) {
        if (k.Suite != C.Suite) continue;
        const std::string clip = *Dir / (std::string(k.Name) + "." + k.Ext);
        std::string video = k.Video;
        const size_t params = video.find("-x264-params ");
        video = params == std::string::npos ? video + " -x264-params intra-refresh=1"
                                            : video.insert(params + 13, "intra-refresh=1:");
        encode += " -map 0:v -frames:v " + std::to_string(kFrames) + " -c:v libx264 " + video + " -pix_fmt yuv420p " + clip;
        (*Made)[k.Name].Clip = clip;
        names.push_back(k.Name);
      }
      EXPECT_EQ(Shell(encode), 0) << encode;
      DecodeMade(names, kFrameBytes);
    }
    const TMadeClip& m = (*Made)[C.Name];
    return m.N == kFrames ? &m : nullptr;
  }
  // Frame K as the graph shows it is ffmpeg's, to the bit.
  static bool IsFfmpegs(TIEMediaGraph& Graph, const TMadeClip& M, int K, std::vector<uint8_t>& Px) {
    return mediaseeks::IsFfmpegs(Graph, M.Frames, kFrameBytes, K, Px);
  }
};

TEST_P(MediaRecovery, EveryFrameSoughtAnyWayIsFfmpegsOneThreadFrame) {
  const TRefreshClip& c = GetParam();
  if (!HasLibx264()) GTEST_SKIP() << "ffmpeg lacks libx264";
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(made->Clip, made->Frames, kFrameBytes, made->N, kGroup, double(kW) * kH * 40, 101u, 7u, 32), "")
      << "frames that are not ffmpeg's on one thread, by the way they were sought";
}

// What a seek learned of a recovery point is kept for the clip: once a frame of a group was
// sought (its run compared with one from the start before, or with the picture a reading from the
// first packet gave), the frames after it in its group are each decoded in one run, from the
// recovery point where its pictures were found whole there, else from the one before: at most
// two groups of pictures and the decoder's delay, and still ffmpeg's.
TEST_P(MediaRecovery, LaterFramesOfAGroupCostOneRunFromItsRecoveryPoint) {
  const TRefreshClip& c = GetParam();
  if (!HasLibx264()) GTEST_SKIP() << "ffmpeg lacks libx264";
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 40;
  TIEMediaGraph::DecodingThreads = 1;
  TIEMediaGraph graph;
  std::string error;
  ASSERT_TRUE(graph.Open(made->Clip, error)) << error;
  std::vector<uint8_t> px;
  std::ostringstream costly;
  for (const int first : {kFrames - 20, 3 * kGroup + 30, 2 * kGroup + 40}) {
    EXPECT_TRUE(IsFfmpegs(graph, *made, first, px)) << "frame " << first;
    ASSERT_TRUE(IsFfmpegs(graph, *made, 0, px));  // elsewhere, so that the next seek starts anew
    for (const int k : {first + 2, first + 6}) {
      const int64_t before = graph.PicturesDecoded();
      EXPECT_TRUE(IsFfmpegs(graph, *made, k, px)) << "frame " << k;
      const int64_t pictures = graph.PicturesDecoded() - before;
      if (pictures > 2 * kGroup + 8) costly << " " << k << ":" << pictures;
      ASSERT_TRUE(IsFfmpegs(graph, *made, 0, px));
    }
  }
  EXPECT_EQ(costly.str(), "") << "frames that decoded more than two groups (frame:pictures)";
}

std::string CaseName(const ::testing::TestParamInfo<TRefreshClip>& Info) { return Info.param.Name; }

// The clips with B-frames and those without, two containers a suite, as four suites that CTest
// runs side by side (each clip is sought some 400 times from fresh decoders of eight threads,
// which under the address sanitizer take most of a suite's time).
INSTANTIATE_TEST_SUITE_P(IntraRefreshBFrames, MediaRecovery, ::testing::ValuesIn(std::begin(kClips), std::begin(kClips) + 2), CaseName);
INSTANTIATE_TEST_SUITE_P(IntraRefreshBFramesAviTs, MediaRecovery, ::testing::ValuesIn(std::begin(kClips) + 2, std::begin(kClips) + 4),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(IntraRefreshZeroLatency, MediaRecovery, ::testing::ValuesIn(std::begin(kClips) + 4, std::begin(kClips) + 6),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(IntraRefreshZeroLatencyAviTs, MediaRecovery, ::testing::ValuesIn(std::begin(kClips) + 6, std::end(kClips)),
                         CaseName);

}  // namespace
}  // namespace media_recovery
