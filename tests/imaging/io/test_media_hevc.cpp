// Video frames of H.265 clips made by x265: closed groups (IDR pictures) and open groups (CRA
// pictures with leading pictures that refer to the group before, B-frames in a pyramid), in
// Matroska, MP4, a transport stream and a raw stream, and an open-group clip cut inside a group.
// Every frame, sought in orders drawn from fixed seeds (far ahead, back, and scrambled), on one
// decoding thread and on eight, in a clip read whole at opening and in one read as its frames are
// asked for, is the frame ffmpeg shows on one thread, to the bit. A clip read as its frames are
// asked for reaches a far frame from the random-access point before it, not from its first packet
// (before, the first seek to frame 9000 of a 10-minute 720p clip read some 9000 pictures); a
// frame among a CRA picture's leading pictures that refer to the group before comes from the
// random-access point before that one.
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
namespace media_hevc {
namespace {

constexpr int kW = 160, kH = 96, kFrames = 300, kGroup = 48;
constexpr size_t kFrameBytes = size_t(kW) * kH * 3;

int Shell(const std::string& Cmd) { return std::system(Cmd.c_str()); }

bool HasLibx265() {
  static const bool has = mediaseeks::FfmpegHasEncoder(" libx265 ");
  return has;
}

struct THevcClip {
  const char* Name;
  const char* Ext;
  bool OpenGop;
  // Copied from the clip of its kind in Matroska: a raw stream, or cut at its 82nd
  // frame (at the CRA picture before it: a clip that starts with leading pictures its decoder
  // passes over).
  const char* Copy;
  int Frames;  // as ffmpeg counts them
};

void PrintTo(const THevcClip& C, std::ostream* Os) { *Os << C.Name; }

const THevcClip kClips[] = {
    {"ClosedMkv", "mkv", false, "", kFrames},
    {"ClosedMp4", "mp4", false, "", kFrames},
    {"ClosedTs", "ts", false, "", kFrames},
    {"ClosedRaw", "hevc", false, "-bsf:v hevc_mp4toannexb", kFrames},
    {"OpenMkv", "mkv", true, "", kFrames},
    {"OpenMp4", "mp4", true, "", kFrames},
    {"OpenTs", "ts", true, "", kFrames},
    {"OpenRaw", "hevc", true, "-bsf:v hevc_mp4toannexb", kFrames},
    {"OpenCutMkv", "mkv", true, "-ss 3.3", kFrames - kGroup},
};
constexpr size_t kClosed = 4;

using mediaseeks::TMadeClip;

class MediaHevc : public mediaseeks::TMadeClipSuite<THevcClip> {
protected:
  // The two encodings in one ffmpeg run, the copies in one more, and ffmpeg's frames of every
  // clip in another.
  static const TMadeClip* Make(const THevcClip& C) {
    if (!Dir) {
      Dir = new TTempDir;
      Made = new std::map<std::string, TMadeClip>;
      std::string encode = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" +
                           std::to_string(kH) + ":rate=25";
      for (const bool open : {false, true})
        encode += " -map 0:v -frames:v " + std::to_string(kFrames) +
                  " -c:v libx265 -pix_fmt yuv420p -x265-params keyint=" + std::to_string(kGroup) +
                  ":min-keyint=" + std::to_string(kGroup) + ":bframes=4:b-pyramid=1:open-gop=" + (open ? "1" : "0") +
                  ":log-level=none " + (*Dir / (open ? "open.mkv" : "closed.mkv"));
      std::string copy = "ffmpeg -nostdin -v error -y";
      std::string decode = "ffmpeg -nostdin -v error -y";
      std::string outputs;
      int i = 0;
      for (const THevcClip& k : kClips) {
        const std::string clip = *Dir / (std::string(k.Name) + "." + k.Ext);
        const std::string source = *Dir / (k.OpenGop ? "open.mkv" : "closed.mkv");
        std::string options = k.Copy;
        const bool seeks = options.rfind("-ss ", 0) == 0;
        copy += (seeks ? " " + options : std::string()) + " -i " + source;
        outputs += " -map " + std::to_string(i) + ":v -c copy " + (seeks ? std::string() : options + " ") + clip;
        decode += " -threads 1 -i " + clip;
        (*Made)[k.Name].Clip = clip;
        ++i;
      }
      copy += outputs;
      i = 0;
      for (const THevcClip& k : kClips)
        decode += " -map " + std::to_string(i++) + ":v:0 -fps_mode passthrough -pix_fmt bgr24 -f rawvideo " +
                  (*Dir / (std::string(k.Name) + ".raw"));
      EXPECT_EQ(Shell(encode), 0) << encode;
      EXPECT_EQ(Shell(copy), 0) << copy;
      EXPECT_EQ(Shell(decode), 0) << decode;
      for (const THevcClip& k : kClips) {
        TMadeClip& m = (*Made)[k.Name];
        m.Frames = ReadAll(*Dir / (std::string(k.Name) + ".raw"));
        m.N = int(m.Frames.size() / kFrameBytes);
      }
    }
    const TMadeClip& m = (*Made)[C.Name];
    return m.N == C.Frames ? &m : nullptr;
  }
  // Frame K as the graph shows it is ffmpeg's, to the bit.
  static bool IsFfmpegs(TIEMediaGraph& Graph, const TMadeClip& M, int K, std::vector<uint8_t>& Px) {
    return mediaseeks::IsFfmpegs(Graph, M.Frames, kFrameBytes, K, Px);
  }
};

TEST_P(MediaHevc, EveryFrameSoughtAnyWayIsFfmpegsOneThreadFrame) {
  const THevcClip& c = GetParam();
  if (!HasLibx265()) GTEST_SKIP() << "ffmpeg lacks libx265";
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(made->Clip, made->Frames, kFrameBytes, made->N, kGroup, double(kW) * kH * 40, 211u, 17u, 40), "")
      << "frames that are not ffmpeg's on one thread, by the way they were sought";
}

// The first seek of a clip read as its frames are asked for decodes from the random-access point
// before the frame: at most a group of pictures and the decoder's delay, whether the frame is the
// last of the clip, a group's key picture, or (open groups) one of the leading pictures shown
// before a CRA picture, which come from the random-access point before. A reading from the first
// packet would decode some 200 to 300 pictures for these frames. It reads the packets from there
// too: in a transport stream the picture a seek lands on holds the zero byte of its start code,
// which the index's reading gave to the packet before, and it was taken for a piece of a packet,
// so the file was read from its first packet to the frame (not decoded: 240 to 300 packets here,
// some 9,000 in a 10-minute clip). A raw stream, without times to seek by, is read from its first
// packet; the demuxers of the others land at most a group before the random-access point (and a
// decoder on eight threads takes a few packets more before it gives a picture).
TEST_P(MediaHevc, FirstFarSeekDecodesFromTheRandomAccessPointBefore) {
  const THevcClip& c = GetParam();
  if (!HasLibx265()) GTEST_SKIP() << "ffmpeg lacks libx265";
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const int n = made->N;
  TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 40;
  std::ostringstream costly, wrong, read;
  const bool raw = std::string(c.Ext) == "hevc";  // no times to seek by: read from the first packet
  for (const int threads : {1, 8}) {
    TIEMediaGraph::DecodingThreads = threads;
    // The last group's key picture (a clip made or cut at its key pictures has one every kGroup
    // frames), the leading picture shown before it, the last frame, and frames of the group before.
    const int last = (n - 1) / kGroup * kGroup;
    for (const int k : {n - 1, last, last - 1, last - kGroup - 2, last - kGroup + 10}) {
      TIEMediaGraph graph;
      std::string error;
      ASSERT_TRUE(graph.Open(made->Clip, error)) << error;
      const int64_t before = graph.PicturesDecoded(), packetsBefore = graph.VideoPacketsRead();
      std::vector<uint8_t> px;
      if (!IsFfmpegs(graph, *made, k, px)) wrong << " " << k << "/" << threads;
      const int64_t pictures = graph.PicturesDecoded() - before;
      if (pictures > kGroup + 12) costly << " " << k << "/" << threads << ":" << pictures;
      const int64_t packets = graph.VideoPacketsRead() - packetsBefore;
      if (packets > 3 * kGroup && !raw) read << " " << k << "/" << threads << ":" << packets;
    }
  }
  EXPECT_EQ(wrong.str(), "") << "frames that are not ffmpeg's (frame/threads)";
  EXPECT_EQ(costly.str(), "") << "first seeks that decoded more than a group (frame/threads:pictures)";
  EXPECT_EQ(read.str(), "") << "first seeks that read more than a group's packets (frame/threads:packets)";
}

std::string CaseName(const ::testing::TestParamInfo<THevcClip>& Info) { return Info.param.Name; }

// The closed groups and the open ones, as two suites that CTest runs side by side.
INSTANTIATE_TEST_SUITE_P(ClosedGops, MediaHevc, ::testing::ValuesIn(std::begin(kClips), std::begin(kClips) + kClosed), CaseName);
INSTANTIATE_TEST_SUITE_P(OpenGops, MediaHevc, ::testing::ValuesIn(std::begin(kClips) + kClosed, std::end(kClips)), CaseName);

}  // namespace
}  // namespace media_hevc
