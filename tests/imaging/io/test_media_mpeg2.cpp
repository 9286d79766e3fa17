// Video frames of MPEG-1 and MPEG-2 clips made by ffmpeg's encoders: open groups of pictures (the
// B-pictures decoded right after each I-picture and shown before it refer to the group before),
// closed groups, no B-pictures, and MPEG-1, in a transport stream, a program stream, Matroska, MP4
// and AVI; an open-group clip cut at an I-picture, so that it starts with leading B-pictures that
// have nothing to refer to; and damaged copies of the open-group clip: noise in the slice data of a
// few pictures (no header shows it), picture headers broken (their kind one no decoder takes), and
// groups marked as after a cut (their leading B-pictures refer to pictures of another stream:
// ffmpeg's decoder shows them all the same, made from the pictures before, as in any open group).
// Every frame, sought every way (see mediaseeks::NotFfmpegsAnyWay, every frame of a scrambled
// order among them) and in order, is the frame ffmpeg shows on one thread, to the bit. The first
// seek far into an undamaged clip read as its frames are asked for decodes from the I-picture
// before the frame and reads the packets from there (so does a far seek past a damaged group);
// before, a clip of these codings was read and decoded from its first packet to the frame (some
// 150 packets here, 5,500 for frame 5,500 of a 4-minute clip). The clips open groups cut into
// start with B-pictures that ffmpeg's decoder drops (they refer to pictures it never had), as a
// decoder started at an I-picture in the middle of a clip does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/io/iemediagraph.h"
#include "iotestcodecs.h"
#include "mediaseeks.h"

using namespace iotest;

// A namespace of its own: the folder's test files are compiled together in unity batches.
namespace media_mpeg2 {
namespace {

constexpr int kW = 128, kH = 96, kFrames = 150, kGroup = 15;
constexpr size_t kFrameBytes = size_t(kW) * kH * 3;

int Shell(const std::string& Cmd) { return std::system(Cmd.c_str()); }

// What is done to a clip's source before it is copied into its container: nothing, noise in the
// slice data of some pictures, the picture kind of some picture headers made 0, the group headers
// of some I-pictures marked as after a cut (broken link: as a splicer marks them), some
// P-pictures' headers marking them B (their decoder shows each at once, before the B-pictures
// decoded before it, rather than at the next reference picture: other pictures in those places
// than the packets' times say, and nothing the decoder reports), or a picture's start code made a
// slice's below the picture (its picture header lost: a transport stream's parser joins the
// header's first bytes to the packet before, and the decoder shows neither that picture nor the
// reference picture it held back).
enum TDamage { kPlain, kSliceNoise, kBrokenHeader, kBrokenLink, kPAsB, kLostStart };

struct TMpeg2Clip {
  const char* Name;
  const char* Source;  // the encoding it is copied from (see Encodings)
  const char* Ext;
  const char* Copy;    // ffmpeg's options before the input of the copy ("-ss 2.1": cut there)
  TDamage Damage;
};

void PrintTo(const TMpeg2Clip& C, std::ostream* Os) { *Os << C.Name; }

// ffmpeg's options of each encoding (groups of kGroup frames, every picture I, P or B).
const std::map<std::string, std::string> kEncodings = {
    {"open", "-c:v mpeg2video -bf 2 -g 15 -q:v 4 -sc_threshold 1000000000"},
    {"closed", "-c:v mpeg2video -bf 2 -g 15 -q:v 4 -sc_threshold 1000000000 -flags +cgop"},
    {"nob", "-c:v mpeg2video -bf 0 -g 15 -q:v 4 -sc_threshold 1000000000"},
    {"mpeg1", "-c:v mpeg1video -bf 2 -g 15 -q:v 4 -sc_threshold 1000000000"},
};

const TMpeg2Clip kOpen[] = {
    {"OpenTs", "open", "ts", "", kPlain},   {"OpenMpg", "open", "mpg", "", kPlain}, {"OpenMkv", "open", "mkv", "", kPlain},
    {"OpenMp4", "open", "mp4", "", kPlain}, {"OpenAvi", "open", "avi", "", kPlain}, {"OpenCutTs", "open", "ts", "-ss 2.1", kPlain},
};
const TMpeg2Clip kOthers[] = {
    {"ClosedTs", "closed", "ts", "", kPlain}, {"ClosedMkv", "closed", "mkv", "", kPlain}, {"NoBTs", "nob", "ts", "", kPlain},
    {"NoBMpg", "nob", "mpg", "", kPlain},     {"Mpeg1Mpg", "mpeg1", "mpg", "", kPlain},   {"Mpeg1Ts", "mpeg1", "ts", "", kPlain},
    {"Mpeg1Mkv", "mpeg1", "mkv", "", kPlain},
};
const TMpeg2Clip kDamaged[] = {
    {"SliceNoiseTs", "open", "ts", "", kSliceNoise},     {"SliceNoiseMkv", "open", "mkv", "", kSliceNoise},
    {"SliceNoiseMpg", "open", "mpg", "", kSliceNoise},   {"BrokenHeaderTs", "open", "ts", "", kBrokenHeader},
    {"BrokenHeaderMkv", "open", "mkv", "", kBrokenHeader}, {"BrokenHeaderMp4", "open", "mp4", "", kBrokenHeader},
    {"BrokenLinkTs", "open", "ts", "", kBrokenLink},     {"PAsBMpg", "open", "mpg", "", kPAsB},
    {"LostStartTs", "open", "ts", "", kLostStart},
};

// Damages the packets At (decode indices) of an MPEG-2 clip in MP4, where ffprobe places them:
// noise on a few bytes of its slice data from some way past its first slice's start code, its
// picture header's kind made 0 (3, B, for kPAsB), or its picture start code a slice's of row 106.
// False when a packet is not found as one.
bool Damage(const std::string& Clip, TDamage How, const std::vector<int>& At) {
  std::vector<uint8_t> bytes = ReadAll(Clip);
  std::vector<std::pair<size_t, size_t>> places;
  if (!mediaseeks::PacketPlaces(Clip, bytes.size(), places)) return false;
  int d = -1, done = 0;
  for (auto [at, size] : places) {
    if (std::find(At.begin(), At.end(), ++d) == At.end()) continue;
    const uint8_t* begin = bytes.data() + at;
    const uint8_t* end = begin + size;
    const uint8_t slice[] = {0, 0, 1, 1}, picture[] = {0, 0, 1, 0}, group[] = {0, 0, 1, 0xB8};
    if (How == kBrokenLink) {
      const uint8_t* g = std::search(begin, end, std::begin(group), std::end(group));
      if (end - g < 8) return false;
      bytes[size_t(g - bytes.data()) + 7] |= 0x20;  // broken_link
    } else if (How == kSliceNoise) {
      const uint8_t* s = std::search(begin, end, std::begin(slice), std::end(slice));
      if (end - s < 80) return false;
      for (size_t i = 0; i < 12; ++i) bytes[size_t(s - bytes.data()) + 24 + 5 * i] ^= 0x5A;
    } else if (How == kLostStart) {
      const uint8_t* p = std::search(begin, end, std::begin(picture), std::end(picture));
      if (end - p < 8) return false;
      bytes[size_t(p - bytes.data()) + 3] = 0x6A;
    } else {
      const uint8_t* p = std::search(begin, end, std::begin(picture), std::end(picture));
      if (end - p < 8) return false;
      uint8_t& kind = bytes[size_t(p - bytes.data()) + 5];  // the picture coding type
      kind = uint8_t((kind & ~0x38) | (How == kPAsB ? 3 << 3 : 0));
    }
    ++done;
  }
  return mediaseeks::WriteBytes(Clip, bytes) && done == int(At.size());
}

using mediaseeks::TMadeClip;

class MediaMpeg2 : public mediaseeks::TMadeClipSuite<TMpeg2Clip> {
protected:
  // Clip C and ffmpeg's frames of it on one thread (nil where making them failed): its encoding
  // made in MP4 (damaged there, where ffprobe tells where each packet lies), then copied.
  static const TMadeClip* Make(const TMpeg2Clip& C) {
    if (!Dir) {
      Dir = new TTempDir;
      Made = new std::map<std::string, TMadeClip>;
    }
    if (Made->count(C.Name)) {
      const TMadeClip& m = (*Made)[C.Name];
      return m.N > 0 ? &m : nullptr;
    }
    static const char* const kDamageNames[] = {"", "-noise", "-broken", "-link", "-pasb", "-lost"};
    const std::string source = *Dir / (std::string(C.Source) + kDamageNames[C.Damage] + ".mp4");
    if (!std::ifstream(source)) {
      const std::string encode = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" + std::to_string(kH) +
                                 ":rate=25 -frames:v " + std::to_string(kFrames) + " " + kEncodings.at(C.Source) + " -pix_fmt yuv420p " + source;
      EXPECT_EQ(Shell(encode), 0) << encode;
      if (C.Damage != kPlain) {
        // The I-pictures' packets are the first, the 14th and every kGroup-th after it (73, 88,
        // 103 ...): some of each kind. The P-pictures are the 4th, 7th and 10th after each. The
        // B-picture decoded right after the second I-picture (kLostStart): the decoding around it
        // at opening starts at the first packet, and the P-picture lost lies before its group.
        const std::vector<int> at = C.Damage == kSliceNoise     ? std::vector<int>{37, 61, 73, 104, 128}
                                    : C.Damage == kBrokenHeader ? std::vector<int>{52, 88}
                                    : C.Damage == kPAsB         ? std::vector<int>{52, 97}
                                    : C.Damage == kLostStart    ? std::vector<int>{14}
                                                                : std::vector<int>{43, 103};
        EXPECT_TRUE(Damage(source, C.Damage, at)) << "damage in " << source;
      }
    }
    TMadeClip& m = (*Made)[C.Name];
    m.Clip = *Dir / (std::string(C.Name) + "." + C.Ext);
    const std::string copy = "ffmpeg -nostdin -v error -y " + std::string(C.Copy) + " -i " + source + " -map 0:v -c copy " + m.Clip;
    EXPECT_EQ(Shell(copy), 0) << copy;
    DecodeMade({C.Name}, kFrameBytes);
    return m.N > 0 ? &m : nullptr;
  }
};

TEST_P(MediaMpeg2, EveryFrameSoughtAnyWayIsFfmpegsOneThreadFrame) {
  const TMpeg2Clip& c = GetParam();
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  if (c.Damage == kPlain && std::string(c.Copy).empty()) {
    EXPECT_EQ(made->N, kFrames);
  }
  EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(made->Clip, made->Frames, kFrameBytes, made->N, kGroup, double(kW) * kH * 40, 401u, 23u, kFrames), "")
      << "frames that are not ffmpeg's on one thread, by the way they were sought";
  // And every frame in order, as playing steps through them, in the clip read as they are asked for.
  TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 40;
  TIEMediaGraph::DecodingThreads = 1;
  TIEMediaGraph graph;
  std::string error;
  ASSERT_TRUE(graph.Open(made->Clip, error)) << error;
  std::vector<int> order;
  for (int k = 0; k < made->N; ++k) order.push_back(k);
  EXPECT_EQ(mediaseeks::NotFfmpegs(graph, made->Frames, kFrameBytes, order), "") << "frames in order that are not ffmpeg's";
}

// The first seek of a clip read as its frames are asked for decodes from the I-picture before the
// frame: at most a group of pictures and the decoder's delay, whether the frame is the last of the
// clip, an I-picture's, a leading B-picture shown before it (from the I-picture before that one),
// or one in the middle of a group; and it reads the packets from there, give or take where the
// demuxer lands. Before, it read and decoded every packet from the first one to the frame.
TEST_P(MediaMpeg2, FirstFarSeekDecodesFromTheIPictureBefore) {
  const TMpeg2Clip& c = GetParam();
  if (c.Damage != kPlain && c.Damage != kBrokenLink) GTEST_SKIP() << "an undamaged clip";
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const int n = made->N;
  TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 40;
  const int last = (n - 1) / kGroup * kGroup;
  const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(
      *made, kFrameBytes, {n - 1, last, last - 1, last - kGroup + 7, 2 * kGroup, 2 * kGroup - 1, n / 2}, 2 * kGroup + 4, 3 * kGroup);
  EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
  EXPECT_EQ(seeks.Costly, "") << "first seeks that decoded more than the groups from the I-picture before (frame/threads:pictures)";
  EXPECT_EQ(seeks.Read, "") << "first seeks that read more than a few groups' packets (frame/threads:packets)";
}

// In a clip whose headers show damage, a frame far past it is decoded from the I-picture before it
// all the same: the pictures from there are made from none before (the leading B-pictures that
// refer to the group before aside), and the frames after the damaged group took their places
// from its decoding at opening. A frame whose decoding from its I-picture meets a suspect packet
// is read from the first packet (every frame is ffmpeg's: see above). Before, every frame from the
// damaged group on was read from the first packet. So too where a lost picture header made the
// decoder drop the P-picture before the damaged group, which its decoding at opening from the
// first packet showed: before, that picture kept its place, and every far frame showed the one
// before its own.
TEST_P(MediaMpeg2, FarSeeksPastDamageTheHeadersShowDecodeFromTheIPictureBefore) {
  const TMpeg2Clip& c = GetParam();
  if (c.Damage != kBrokenHeader && c.Damage != kLostStart) GTEST_SKIP() << "a clip whose headers show damage";
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const int n = made->N;
  TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 40;
  const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(*made, kFrameBytes, {n - 1, n - 10, n - 20}, 2 * kGroup + 4, INT64_MAX);
  EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
  EXPECT_EQ(seeks.Costly, "") << "first seeks that decoded more than the groups from the I-picture before (frame/threads:pictures)";
}

// The graph's switch of whether the headers place the frames, off for a case and put back after it.
struct THeadersUnread {
  const bool Saved = TIEMediaGraph::HeadersPlaceFrames;
  THeadersUnread() { TIEMediaGraph::HeadersPlaceFrames = false; }
  ~THeadersUnread() { TIEMediaGraph::HeadersPlaceFrames = Saved; }
};

// A program stream's demuxer makes its streams as it reads packets: the file opened again for a
// long clip's reading from its first packet has none at first, and reads on until the stream
// appears, then goes back to the first byte. With the headers not read (as for MPEG-2 with field
// pictures), a far seek into a long clip is checked against that reading: a clean clip's first
// far seek reads every packet from the first, and every frame of a damaged clip (P-pictures marked
// B, which its decoder shows out of their places), sought every way and far first, is ffmpeg's.
// Before, no such reading was made in a program stream: a far seek decoded from the I-picture
// before the frame, and in the damaged groups it showed frames other than ffmpeg's.
TEST_P(MediaMpeg2, ProgramStreamWithHeadersUnreadIsReadFromTheFirstPacket) {
  const TMpeg2Clip& c = GetParam();
  if (std::string(c.Ext) != "mpg" || !std::string(c.Copy).empty()) GTEST_SKIP() << "a program stream";
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const THeadersUnread unread;
  const int n = made->N;
  const double longPixels = double(kW) * kH * 40;
  if (c.Damage != kPlain) {
    EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(made->Clip, made->Frames, kFrameBytes, n, kGroup, longPixels, 409u, 29u, n), "")
        << "frames that are not ffmpeg's on one thread, by the way they were sought";
  }
  TIEMediaGraph::WholeDecodePixels = longPixels;
  // The reading from the first packet reads every packet up to the frame's, the decoder's delay
  // aside.
  const mediaseeks::TFirstSeeks seeks =
      mediaseeks::FirstSeeks(*made, kFrameBytes, {n - 1, n / 2, 53, 98}, INT64_MAX, INT64_MAX, c.Damage == kPlain ? 2 : -1);
  EXPECT_EQ(seeks.Wrong, "") << "far seeks made first whose frames are not ffmpeg's (frame/threads)";
  EXPECT_EQ(seeks.Few, "") << "far seeks that did not read from the first packet (frame/threads:packets)";
}

// MPEG-1 video in a transport stream, whose stream type says MPEG-2 (ffmpeg's muxer writes it so):
// only the first opening's look at the packets, which reads a sequence header, tells MPEG-1. The
// file opened again for a long clip's reading from its first packet finds the stream all the
// same: with the headers not read, a far seek into a clean clip reads every packet from the first.
// Before, the stream opened again was taken for another coding and no such reading was made: a
// far seek decoded from the I-picture before the frame, and a damaged clip's frames that the
// places did not give were never counted again (MPEG-1 in MPEG-TS with its TS and PES headers
// damaged, seeds 4 and 6 of 30: a frame refused and the frames after it one off).
TEST_P(MediaMpeg2, Mpeg1InATransportStreamIsReadFromTheFirstPacket) {
  const TMpeg2Clip& c = GetParam();
  if (std::string(c.Source) != "mpeg1" || std::string(c.Ext) != "ts") GTEST_SKIP() << "MPEG-1 in a transport stream";
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const THeadersUnread unread;
  const int n = made->N;
  TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 40;
  const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(*made, kFrameBytes, {n - 1, n / 2, 98}, INT64_MAX, INT64_MAX, 2);
  EXPECT_EQ(seeks.Wrong, "") << "far seeks made first whose frames are not ffmpeg's (frame/threads)";
  EXPECT_EQ(seeks.Few, "") << "far seeks that did not read from the first packet (frame/threads:packets)";
}

std::string CaseName(const ::testing::TestParamInfo<TMpeg2Clip>& Info) { return Info.param.Name; }

// A suite of each kind, that CTest runs side by side.
INSTANTIATE_TEST_SUITE_P(OpenGops, MediaMpeg2, ::testing::ValuesIn(kOpen), CaseName);
INSTANTIATE_TEST_SUITE_P(OtherGops, MediaMpeg2, ::testing::ValuesIn(kOthers), CaseName);
INSTANTIATE_TEST_SUITE_P(Damaged, MediaMpeg2, ::testing::ValuesIn(kDamaged), CaseName);

}  // namespace
}  // namespace media_mpeg2
