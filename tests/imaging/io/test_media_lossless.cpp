// Video frames of clips in the lossless intra-only codings a capture or archive tool writes, whose
// packets the media graph reads while indexing (see iemedialossless.h): HuffYUV and its extended
// form (each packet its own key frame where its size says its decoder decodes it from its own
// bytes, and in the extended form's context mode where the tables it begins with read), FFV1 with slice CRCs (a key frame each packet, or in groups, each packet whose CRCs hold
// read whole), FFV1 of its first two versions (key frames whose headers its decoder takes; the
// lines a damaged packet leaves undecoded looked for), PNG (each packet its own key frame where
// its chunks' CRCs hold) and UT Video (each packet its own key frame where its planes read and
// every slice's codes fit its bits), made by ffmpeg's encoders and damaged after they are made:
// noise on whole packets (ffmpeg's noise filter: HuffYUV's decoder decodes them, FFV1's fills the
// slices whose CRCs fail from the picture before, PNG's refuses them, UT Video's refuses most),
// bytes changed inside the coded data only, and an FFV1 key frame's header changed. The coding
// left on the reading from the first packet (FFV1 of its third version without slice CRCs,
// damaged too) is sought too. Every frame, sought any way, is the frame ffmpeg shows on one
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

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
}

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
  kData,   // bytes of the packet's second quarter changed (its coded data)
  kCodes,  // a byte of a one-slice UT Video packet's first plane's codes changed (its lengths and ends whole)
  kHeader  // bytes 2 to 5 of the packet changed (an FFV1 key frame's header, its first bit whole)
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
  std::vector<int> At = {};  // the packets damaged where not kDamaged
};

void PrintTo(const TLosslessClip& C, std::ostream* Os) { *Os << C.Name; }

// The packets damaged: apart, and far from the end (the far seeks land past them).
const std::vector<int> kDamaged = {31, 62, 63, 79};
const std::vector<int>& DamagedAt(const TLosslessClip& C) { return C.At.empty() ? kDamaged : C.At; }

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
const TLosslessClip kUtVideos[] = {
    {"UtVideoMkv", "mkv", "-c:v utvideo", kWhole, 1, TKeyCoding::UtVideo},
    {"UtVideoNoiseMkv", "mkv", "-c:v utvideo -pix_fmt yuv422p -pred median -slices 2", kNoise, 1, TKeyCoding::UtVideo},
    {"UtVideoDataAvi", "avi", "-c:v utvideo -pix_fmt gbrap -pred none -slices 5", kData, 1, TKeyCoding::UtVideo},
    {"UtVideoCodesMkv", "mkv", "-c:v utvideo -pix_fmt yuv444p -slices 1", kCodes, 1, TKeyCoding::UtVideo},
};
// The extended HuffYUV's context mode: each packet its own tables (its decoder refuses a packet
// whose tables do not read, as noise on them makes them; damage past them it decodes): three of
// 256 lengths in the 8-bit formats, four with alpha, one of grey, and tables of 2^bits lengths
// (2^14 for 16 bits) in the wider formats.
const TLosslessClip kHuffyuvContext[] = {
    {"FfvhuffContextMkv", "mkv", "-c:v ffvhuff -context 1"},
    {"FfvhuffContextNoiseMkv", "mkv", "-c:v ffvhuff -context 1", kNoise},
    {"FfvhuffContextRgbNoiseAvi", "avi", "-c:v ffvhuff -context 1 -pix_fmt rgb24", kNoise},
    {"FfvhuffContextDataMkv", "mkv", "-c:v ffvhuff -context 1 -pix_fmt yuv420p -pred median", kData},
};
// Alpha and grey, and the wider formats, in suites of their own (CTest runs the suites side by
// side).
const TLosslessClip kHuffyuvContextAlpha[] = {
    {"FfvhuffContextAlphaNoiseMkv", "mkv", "-c:v ffvhuff -context 1 -pix_fmt yuva420p", kNoise},
    {"FfvhuffContextGbrapDataAvi", "avi", "-c:v ffvhuff -context 1 -pix_fmt gbrap", kData},
    {"FfvhuffContextGreyDataMkv", "mkv", "-c:v ffvhuff -context 1 -pix_fmt gray -pred median", kData},
};
const TLosslessClip kHuffyuvContextWide[] = {
    {"FfvhuffContext10BitMkv", "mkv", "-c:v ffvhuff -context 1 -pix_fmt yuv420p10le"},
    {"FfvhuffContext12BitDataMkv", "mkv", "-c:v ffvhuff -context 1 -pix_fmt yuv422p12le", kData},
    {"FfvhuffContextGrey16NoiseMkv", "mkv", "-c:v ffvhuff -context 1 -pix_fmt gray16le", kNoise},
    {"FfvhuffContextAlpha10BitNoiseMkv", "mkv", "-c:v ffvhuff -context 1 -pix_fmt yuva420p10le -pred plane", kNoise},
};
// FFV1 of its first two versions (no slice CRCs, the encoder's default): key frames where the
// decoder takes their headers, the lines a damaged packet's decoder leaves undecoded looked for
// in each run from a key frame (Golomb and range coding, a custom table of the coder's states,
// RGB, more than 8 bits, alpha; each packet its own key frame, and in groups).
const TLosslessClip kFfv1NoCrc[] = {
    {"Ffv1NoCrcMkv", "mkv", "-c:v ffv1 -g 1", kWhole, 1, TKeyCoding::Ffv1},
    {"Ffv1Version0DataAvi", "avi", "-c:v ffv1 -level 0 -g 1", kData, 1, TKeyCoding::Ffv1},
    {"Ffv1Version0NoiseMkv", "mkv", "-c:v ffv1 -level 0 -g 1", kNoise, 1, TKeyCoding::Ffv1},
    {"Ffv1Version1TenBitsNoiseAvi", "avi", "-c:v ffv1 -level 1 -g 1 -pix_fmt yuv422p10", kNoise, 1, TKeyCoding::Ffv1},
    {"Ffv1Version1AlphaDataMkv", "mkv", "-c:v ffv1 -level 1 -g 1 -pix_fmt yuva420p", kData, 1, TKeyCoding::Ffv1},
};
const TLosslessClip kFfv1NoCrcGroups[] = {
    {"Ffv1Version1GroupsNoiseMkv", "mkv", "-c:v ffv1 -level 1 -g 12 -coder range_def", kNoise, 12, TKeyCoding::Ffv1},
    {"Ffv1Version1GroupsDataMkv", "mkv", "-c:v ffv1 -level 1 -g 12 -coder range_tab -context 1", kData, 12, TKeyCoding::Ffv1},
    {"Ffv1Version1RgbDataMkv", "mkv", "-c:v ffv1 -level 1 -g 12 -pix_fmt bgr0", kData, 12, TKeyCoding::Ffv1},
    // A key frame's header damaged (40): the decoder refuses it and every packet after it up to
    // the next key frame (60); the first line's data of another (73).
    {"Ffv1Version1KeyHeaderMkv", "mkv", "-c:v ffv1 -level 1 -g 20", kHeader, 20, TKeyCoding::Ffv1, {40, 73}},
};
// Read from the first packet as before, damaged too: FFV1 of its third version written without
// slice CRCs, whose decoder gives a damaged packet's picture, key frames' too, from what came
// before without a word, and refuses some.
const TLosslessClip kFromFirst[] = {
    {"Ffv1NoSliceCrcDataNut", "nut", "-c:v ffv1 -level 3 -g 1 -slicecrc 0 -slices 4", kData, 0, TKeyCoding::Ffv1},
    {"Ffv1NoSliceCrcGroupsNoiseMkv", "mkv", "-c:v ffv1 -level 3 -g 12 -slicecrc 0 -slices 6", kNoise, 0, TKeyCoding::Ffv1},
};

// Whether C is of the extended HuffYUV's context mode (its packets' tables read).
bool ContextMode(const TLosslessClip& C) {
  return C.Coding == TKeyCoding::Huffyuv && std::string(C.Video).find("-context 1") != std::string::npos;
}
// Whether C is FFV1 of its first two versions (its key frames' headers read by its decoder).
bool NoCrc(const TLosslessClip& C) {
  return C.Coding == TKeyCoding::Ffv1 && std::string(C.Video).find("-level 3") == std::string::npos;
}

// Where a packet's bytes begin, ffprobe's place of it in Ext: Matroska's place is its block's
// (the track number, time and flags before the frame).
size_t DataAt(const std::string& Ext, size_t Place) { return Ext == "mkv" ? Place + 4 : Place; }

// Changes bytes of the second quarter of each packet At of Clip where it stands (found where
// ffprobe places it); false when a packet is not found.
// With kCodes, changes instead one byte of the codes of the first plane of each (one slice a plane
// of UT Video: its lengths, then the slice's end and data), a byte further on in each; with
// kHeader, its bytes 2 to 5.
bool DamagePackets(const std::string& Clip, const std::string& Ext, const std::vector<int>& At, TDamage Kind) {
  std::vector<uint8_t> bytes = ReadAll(Clip);
  std::vector<std::pair<size_t, size_t>> where;  // position, size
  if (!mediaseeks::PacketPlaces(Clip, bytes.size(), where)) return false;
  for (const int k : At) {
    if (size_t(k) >= where.size() || where[size_t(k)].second < 200) return false;
    const size_t from = DataAt(Ext, where[size_t(k)].first), size = where[size_t(k)].second;
    if (Kind == kHeader) {
      for (size_t i = from + 2; i < from + 6; ++i) bytes[i] ^= 0x5A;
      continue;
    }
    if (Kind == kCodes) {
      const uint8_t* end = bytes.data() + from + 256;
      const size_t codes = size_t(end[0]) | size_t(end[1]) << 8 | size_t(end[2]) << 16 | size_t(end[3]) << 24;
      if (codes < 64 || 260 + codes > size) return false;
      bytes[from + 260 + codes / 3 + size_t(k) * 5] ^= uint8_t(0x11 * (k % 15 + 1));
      continue;
    }
    for (size_t i = from + size / 4; i < from + size / 2; i += 7) bytes[i] ^= 0x5A;
  }
  return mediaseeks::WriteBytes(Clip, bytes);
}

using mediaseeks::TMadeClip;

// The reader of Clip's stream of Codec (kW x kH) as the media graph makes it, from the extra data
// and pixel format ffprobe tells; nil where there is none.
std::unique_ptr<iemedia::TKeyHeaders> StreamReader(const std::string& Clip, int Codec) {
  std::istringstream lines(mediaseeks::CommandOutput("ffprobe -v quiet -select_streams v:0 -show_data -show_entries "
                                                     "stream=extradata,pix_fmt -of default=nw=1 " + Clip));
  const std::map<std::string, int> formats = {
      {"yuv420p", AV_PIX_FMT_YUV420P},        {"yuv422p", AV_PIX_FMT_YUV422P},   {"yuv444p", AV_PIX_FMT_YUV444P},
      {"gbrp", AV_PIX_FMT_GBRP},              {"gbrap", AV_PIX_FMT_GBRAP},       {"bgr0", AV_PIX_FMT_BGR0},
      {"bgra", AV_PIX_FMT_BGRA},              {"yuva420p", AV_PIX_FMT_YUVA420P}, {"gray", AV_PIX_FMT_GRAY8},
      {"gray16le", AV_PIX_FMT_GRAY16LE},      {"yuv420p10le", AV_PIX_FMT_YUV420P10LE}, {"yuv422p12le", AV_PIX_FMT_YUV422P12LE},
      {"yuva420p10le", AV_PIX_FMT_YUVA420P10LE}};
  int format = -1;
  std::vector<uint8_t> extra;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("pix_fmt=", 0) == 0 && formats.count(line.substr(8))) format = formats.at(line.substr(8));
    // A line of the dump: its place, then up to eight groups of four hex digits.
    if (line.size() > 10 && line[8] == ':') {
      std::istringstream groups(line.substr(10, 40));
      for (std::string g; groups >> g;)
        for (size_t i = 0; i + 1 < g.size(); i += 2) extra.push_back(uint8_t(std::stoi(g.substr(i, 2), nullptr, 16)));
    }
  }
  return iemedia::TKeyHeaders::For(Codec, kW, kH, extra.data(), extra.size(), format);
}

class MediaLossless : public mediaseeks::TMadeClipSuite<TLosslessClip> {
protected:
  // The clips of C's table, each encoded, the damaged ones damaged, then ffmpeg's frames of all
  // of them in one run; C's, nil where it is missing.
  static const TMadeClip* Make(const TLosslessClip& C) {
    return MadeFrom(C,
                    {{std::begin(kHuffyuv), std::end(kHuffyuv)},
                     {std::begin(kFfv1s), std::end(kFfv1s)},
                     {std::begin(kFfv1Groups), std::end(kFfv1Groups)},
                     {std::begin(kFfv1NoCrc), std::end(kFfv1NoCrc)},
                     {std::begin(kFfv1NoCrcGroups), std::end(kFfv1NoCrcGroups)},
                     {std::begin(kPngs), std::end(kPngs)},
                     {std::begin(kUtVideos), std::end(kUtVideos)},
                     {std::begin(kHuffyuvContext), std::end(kHuffyuvContext)},
                     {std::begin(kHuffyuvContextAlpha), std::end(kHuffyuvContextAlpha)},
                     {std::begin(kHuffyuvContextWide), std::end(kHuffyuvContextWide)},
                     {std::begin(kFromFirst), std::end(kFromFirst)}},
                    kFrames / 2, [](const TLosslessClip& K, const std::string& Clip) -> size_t {
                      const std::string make = mediaseeks::MakeClipCommand(kW, kH, kFrames, K.Video,
                                                                           K.Damage == kNoise ? DamagedAt(K) : std::vector<int>{});
                      EXPECT_EQ(Shell(make + " " + Clip), 0) << make;
                      if (K.Damage == kData || K.Damage == kCodes || K.Damage == kHeader) {
                        EXPECT_TRUE(DamagePackets(Clip, K.Ext, DamagedAt(K), K.Damage)) << K.Name;
                      }
                      return kFrameBytes;
                    });
  }
};

TEST_P(MediaLossless, EveryFrameSoughtAnyWayIsFfmpegsOneThreadFrame) {
  const TMadeClip* made = Make(GetParam());
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  if (GetParam().Group == 0 && GetParam().Damage != kWhole) {
    EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(made->Clip, made->Frames, kFrameBytes, made->N, 12, double(kW) * kH * 40, 223u, 29u, 40, true),
              "")
        << "frames that are not ffmpeg's on one thread, by the way they were sought";
    return;
  }
  EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(made->Clip, made->Frames, kFrameBytes, made->N, 12, double(kW) * kH * 40, 223u, 29u, 40), "")
      << "frames that are not ffmpeg's on one thread, by the way they were sought";
}

// A decoder on several threads that reports no damage at all (see
// TIEMediaGraph::ThreadedDamageUnreported) still gives ffmpeg's one-thread frames.
TEST_P(MediaLossless, DamageThatThreadedDecodersLeaveUnreportedStillGivesTheOneThreadFrames) {
  if (GetParam().Damage == kWhole) GTEST_SKIP() << "an undamaged clip";
  if (GetParam().Group == 0) GTEST_SKIP() << "a clip read from its first packet (see EveryFrameSought...)";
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
// (FFV1 and PNG); HuffYUV's decoder decodes its damaged packets whole from their own bytes (in the
// extended form's context mode, those whose tables read: its reader finds whole exactly the
// packets ffmpeg decodes, as UT Video's does). An FFV1 clip's key frames are its groups' first
// frames.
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
  const bool utVideo = c.Coding == TKeyCoding::UtVideo, ffv1 = c.Coding == TKeyCoding::Ffv1;
  const bool exact = utVideo || ContextMode(c) || NoCrc(c);
  const std::unique_ptr<iemedia::TKeyHeaders> keys =
      utVideo ? StreamReader(made->Clip, AV_CODEC_ID_UTVIDEO)
              : ContextMode(c) ? StreamReader(made->Clip, AV_CODEC_ID_FFVHUFF)
                               : ffv1 ? StreamReader(made->Clip, AV_CODEC_ID_FFV1) : iemedia::TKeyHeaders::Make(c.Coding, kW, kH);
  ASSERT_TRUE(keys != nullptr);
  std::ostringstream loose, missed;
  int refused = 0;
  for (size_t p = 0; p < packets.size(); ++p) {
    const iemedia::TKeyPicture picture = keys->Read(bytes.data() + DataAt(c.Ext, packets[p].first), packets[p].second, true);
    if (!shown.count(packets[p].first)) {
      ++refused;
      if (picture.Whole) loose << " " << p;
    }
    const bool damaged = c.Damage != kWhole && std::count(DamagedAt(c).begin(), DamagedAt(c).end(), int(p)) != 0;
    // UT Video's reader finds whole exactly the packets its decoder decodes (from their own bytes:
    // a damaged one whose codes still fit its slices too).
    if (exact ? picture.Whole != (shown.count(packets[p].first) != 0) : picture.Whole == (damaged && c.Coding != TKeyCoding::Huffyuv))
      missed << " " << p << (picture.Whole ? ":whole" : ":suspect");
    if (picture.Whole && picture.Key != (c.Group == 1 || p % size_t(c.Group) == 0)) missed << " " << p << ":key " << picture.Key;
  }
  EXPECT_TRUE(keys->Any());
  EXPECT_EQ(loose.str(), "") << "packets ffmpeg refuses that the reader finds whole";
  EXPECT_EQ(missed.str(), "") << "packets the reader reads otherwise than their damage says";
  if (c.Damage == kCodes) {
    // Damage to the codes alone: a slice that then runs out of bits refused, one whose codes still
    // fit decoded (other pixels, from the packet's own bytes).
    EXPECT_GE(refused, 1) << "the damage should make ffmpeg refuse packets";
    EXPECT_LT(refused, int(kDamaged.size())) << "ffmpeg should decode a packet whose damaged codes still fit";
  } else if (c.Damage == kHeader) {
    EXPECT_EQ(refused, c.Group) << "the decoder should refuse the damaged key frame and the packets after it up to the next";
  } else if ((c.Coding == TKeyCoding::Png || utVideo || ContextMode(c)) && c.Damage == kNoise) {
    EXPECT_GE(refused, 3) << "the damage should make ffmpeg refuse packets";
  }
}

std::string CaseName(const ::testing::TestParamInfo<TLosslessClip>& Info) { return Info.param.Name; }

// A suite of each table, that CTest runs side by side (each makes its table's clips once).
INSTANTIATE_TEST_SUITE_P(Huffyuv, MediaLossless, ::testing::ValuesIn(kHuffyuv), CaseName);
INSTANTIATE_TEST_SUITE_P(Ffv1, MediaLossless, ::testing::ValuesIn(kFfv1s), CaseName);
INSTANTIATE_TEST_SUITE_P(Ffv1Groups, MediaLossless, ::testing::ValuesIn(kFfv1Groups), CaseName);
INSTANTIATE_TEST_SUITE_P(Ffv1NoCrc, MediaLossless, ::testing::ValuesIn(kFfv1NoCrc), CaseName);
INSTANTIATE_TEST_SUITE_P(Ffv1NoCrcGroups, MediaLossless, ::testing::ValuesIn(kFfv1NoCrcGroups), CaseName);
INSTANTIATE_TEST_SUITE_P(Png, MediaLossless, ::testing::ValuesIn(kPngs), CaseName);
INSTANTIATE_TEST_SUITE_P(UtVideo, MediaLossless, ::testing::ValuesIn(kUtVideos), CaseName);
INSTANTIATE_TEST_SUITE_P(HuffyuvContext, MediaLossless, ::testing::ValuesIn(kHuffyuvContext), CaseName);
INSTANTIATE_TEST_SUITE_P(HuffyuvContextAlpha, MediaLossless, ::testing::ValuesIn(kHuffyuvContextAlpha), CaseName);
INSTANTIATE_TEST_SUITE_P(HuffyuvContextWide, MediaLossless, ::testing::ValuesIn(kHuffyuvContextWide), CaseName);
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
  // The extended form's context mode (tables in every packet) is read in the formats its encoder
  // writes: a table of each plane, of 2^bits lengths (2^14 for 16 bits).
  const uint8_t context[4] = {0x00, 0x0C, 0x60, 0x00}, plain[4] = {0x00, 0x0C, 0x20, 0x00};
  EXPECT_EQ(iemedia::TKeyHeaders::Make(TKeyCoding::Huffyuv, 128, 96, context, 4), nullptr) << "no pixel format";
  EXPECT_NE(iemedia::TKeyHeaders::Make(TKeyCoding::Huffyuv, 128, 96, context, 4, AV_PIX_FMT_YUV422P), nullptr);
  EXPECT_NE(iemedia::TKeyHeaders::Make(TKeyCoding::Huffyuv, 128, 96, context, 4, AV_PIX_FMT_BGR0), nullptr);
  EXPECT_NE(iemedia::TKeyHeaders::Make(TKeyCoding::Huffyuv, 128, 96, context, 4, AV_PIX_FMT_YUVA420P), nullptr);
  EXPECT_NE(iemedia::TKeyHeaders::Make(TKeyCoding::Huffyuv, 128, 96, context, 4, AV_PIX_FMT_YUV420P10LE), nullptr);
  EXPECT_EQ(iemedia::TKeyHeaders::Make(TKeyCoding::Huffyuv, 128, 96, context, 4, AV_PIX_FMT_YUV420P10BE), nullptr)
      << "a format its encoder does not write";
  EXPECT_EQ(iemedia::TKeyHeaders::Make(TKeyCoding::Huffyuv, 128, 96, context, 4, AV_PIX_FMT_RGB48LE), nullptr)
      << "a format its encoder does not write";
  EXPECT_NE(iemedia::TKeyHeaders::Make(TKeyCoding::Huffyuv, 128, 96, plain, 4), nullptr);
  const std::pair<int, iemedia::THuffyuvContextTables> shapes[] = {
      {AV_PIX_FMT_YUV420P, {3, 256}},          {AV_PIX_FMT_YUV410P, {3, 256}},         {AV_PIX_FMT_BGRA, {3, 256}},
      {AV_PIX_FMT_GBRAP, {4, 256}},            {AV_PIX_FMT_YUVA422P, {4, 256}},        {AV_PIX_FMT_GRAY8, {1, 256}},
      {AV_PIX_FMT_GBRP9LE, {3, 512}},          {AV_PIX_FMT_YUV444P12LE, {3, 4096}},    {AV_PIX_FMT_YUV422P14LE, {3, 16384}},
      {AV_PIX_FMT_YUV420P16LE, {3, 16384}},    {AV_PIX_FMT_YUVA420P10LE, {4, 1024}},   {AV_PIX_FMT_YUVA444P16LE, {4, 16384}},
      {AV_PIX_FMT_GRAY16LE, {1, 16384}},       {AV_PIX_FMT_GRAY10LE, {0, 0}},          {AV_PIX_FMT_NONE, {0, 0}}};
  for (const auto& [format, tables] : shapes) {
    const iemedia::THuffyuvContextTables t = iemedia::HuffyuvContextTables(format);
    EXPECT_TRUE(t.Tables == tables.Tables && t.Lengths == tables.Lengths) << "format " << format << ": " << t.Tables << "x" << t.Lengths;
  }
}

// Packets of the extended HuffYUV's context mode made by hand: tables of runs of lengths, then
// picture bytes, in 32-bit words whose bytes are stored least significant first.
struct THuffyuvRun {
  int Repeat, Length;
};
std::vector<uint8_t> HuffyuvTablesPacket(const std::vector<std::vector<THuffyuvRun>>& Tables, size_t Size) {
  std::vector<int> bits;
  auto put = [&](int V, int N) {
    for (int k = N - 1; k >= 0; --k) bits.push_back((V >> k) & 1);
  };
  for (const auto& table : Tables)
    for (const THuffyuvRun& run : table) {
      put(run.Repeat < 8 ? run.Repeat : 0, 3);
      put(run.Length, 5);
      if (run.Repeat >= 8) put(run.Repeat, 8);
    }
  std::vector<uint8_t> out(Size, 0x5A);
  for (size_t w = 0; w * 32 < bits.size() && w * 4 + 4 <= Size; ++w) {
    uint32_t v = 0;
    for (size_t k = 0; k < 32; ++k) v = (v << 1) | uint32_t(w * 32 + k < bits.size() ? bits[w * 32 + k] : 0);
    for (int b = 0; b < 4; ++b) out[w * 4 + size_t(b)] = uint8_t(v >> (8 * b));
  }
  return out;
}

TEST(MediaLosslessPackets, HuffyuvContextTables) {
  // Three complete codes: 256 lengths of 8 bits; 128 of 7 and 128 symbols absent (length 0); one
  // of each length from 1 to 15 and a second of 15, the other 240 absent.
  const std::vector<THuffyuvRun> flat = {{255, 8}, {1, 8}};
  const std::vector<THuffyuvRun> halves = {{128, 7}, {128, 0}};
  const std::vector<THuffyuvRun> falling = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}, {1, 9}, {1, 10},
                                            {1, 11}, {1, 12}, {1, 13}, {1, 14}, {1, 15}, {1, 15}, {240, 0}};
  auto whole = [](const std::vector<uint8_t>& P) { return iemedia::HuffyuvPacketTables(P.data(), P.size(), 3); };
  EXPECT_TRUE(whole(HuffyuvTablesPacket({flat, halves, falling}, 2048)));
  EXPECT_FALSE(iemedia::HuffyuvPacketTables(HuffyuvTablesPacket({flat, halves, falling}, 2048).data(), 2048, 4)) << "a fourth table";
  const std::vector<THuffyuvRun> gap = {{127, 7}, {129, 0}}, over = {{129, 7}, {127, 0}};
  EXPECT_FALSE(whole(HuffyuvTablesPacket({flat, gap, falling}, 2048))) << "a code with a gap";
  EXPECT_FALSE(whole(HuffyuvTablesPacket({flat, over, falling}, 2048))) << "more codes than room";
  const std::vector<THuffyuvRun> longer = {{128, 7}, {129, 0}};
  EXPECT_FALSE(whole(HuffyuvTablesPacket({flat, longer, falling}, 2048))) << "a run past the table's 256 lengths";
  const std::vector<THuffyuvRun> none = {{255, 0}, {1, 0}};
  EXPECT_FALSE(whole(HuffyuvTablesPacket({flat, halves, none}, 2048))) << "no code at all";
  EXPECT_FALSE(whole(HuffyuvTablesPacket({flat, halves, falling}, 24))) << "tables past the packet";
  // The words' bytes in the other order read otherwise.
  std::vector<uint8_t> swapped = HuffyuvTablesPacket({flat, halves, falling}, 2048);
  for (size_t w = 0; w < swapped.size(); w += 4) std::reverse(swapped.begin() + long(w), swapped.begin() + long(w) + 4);
  EXPECT_FALSE(whole(swapped));

  // Wider tables (1,024 lengths of 10-bit samples; grey's one of 2^14): the same runs, longer.
  const std::vector<THuffyuvRun> flat10 = {{255, 10}, {255, 10}, {255, 10}, {255, 10}, {4, 10}};
  const std::vector<THuffyuvRun> deep10 = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}, {1, 9}, {1, 10},
                                           {1, 11}, {1, 12}, {1, 13}, {1, 14}, {1, 15}, {1, 16}, {1, 17}, {1, 18}, {1, 19},
                                           {1, 20}, {1, 21}, {1, 22}, {1, 23}, {1, 24}, {1, 25}, {1, 26}, {1, 27}, {1, 28},
                                           {1, 29}, {1, 30}, {1, 31}, {1, 31}, {255, 0}, {255, 0}, {255, 0}, {227, 0}};
  const auto wide = [](const std::vector<uint8_t>& P, int Tables, int Lengths) {
    return iemedia::HuffyuvPacketTables(P.data(), P.size(), Tables, Lengths);
  };
  EXPECT_TRUE(wide(HuffyuvTablesPacket({flat10, deep10, flat10}, 4096), 3, 1024)) << "codes of lengths up to 31";
  EXPECT_FALSE(wide(HuffyuvTablesPacket({flat10, deep10, flat10}, 4096), 3, 256)) << "read as 256 lengths a table";
  EXPECT_FALSE(wide(HuffyuvTablesPacket({flat10, deep10, flat10}, 4096), 3, 512)) << "read as 512 lengths a table";
  const std::vector<THuffyuvRun> short10 = {{255, 10}, {255, 10}, {255, 10}, {255, 10}, {3, 10}, {1, 0}};
  EXPECT_FALSE(wide(HuffyuvTablesPacket({flat10, short10, flat10}, 4096), 3, 1024)) << "a code with a gap";
  std::vector<THuffyuvRun> grey16;
  for (int k = 0; k < 64; ++k) grey16.push_back({255, 14});
  grey16.push_back({64, 14});
  EXPECT_TRUE(wide(HuffyuvTablesPacket({grey16}, 4096), 1, 16384));
  EXPECT_FALSE(wide(HuffyuvTablesPacket({grey16}, 128), 1, 16384)) << "a table past the packet";
  std::vector<THuffyuvRun> empty16;
  for (int k = 0; k < 64; ++k) empty16.push_back({255, 0});
  empty16.push_back({64, 0});
  EXPECT_FALSE(wide(HuffyuvTablesPacket({empty16}, 4096), 1, 16384)) << "no code at all (taken by the decoder: a suspect)";
}

// UT Video packets made by hand: 32x16 pictures of three 4:4:4 planes in two slices of 256 samples
// each, coded with lengths a case chooses. The codes are canonical (the longest first from all
// zeros, each length's codes in falling order of their symbols), each slice's bits in 32-bit
// little-endian words, most significant bit first. What the decoder refuses (or decodes) was
// found by giving it such packets.
struct TUtPlane {
  std::vector<uint8_t> Lengths = std::vector<uint8_t>(256, 255);
  std::vector<std::vector<uint8_t>> Slices;
};

// The code of each symbol of Lengths: {length, bits}.
std::map<int, std::pair<int, uint32_t>> UtCodes(const std::vector<uint8_t>& Lengths) {
  std::vector<std::pair<int, int>> order;  // length, symbol
  for (int s = 0; s < 256; ++s)
    if (Lengths[size_t(s)] != 255) order.emplace_back(Lengths[size_t(s)], s);
  std::sort(order.rbegin(), order.rend());
  std::map<int, std::pair<int, uint32_t>> codes;
  uint64_t code = 0;
  int last = order.empty() ? 0 : order.front().first;
  for (const auto& [length, symbol] : order) {
    code >>= (last - length);
    last = length;
    codes[symbol] = {length, uint32_t(code)};
    ++code;
  }
  return codes;
}

// Symbols coded with Lengths, Extra zero bits after them, in Bytes bytes (0: whole words).
std::vector<uint8_t> UtSlice(const std::vector<uint8_t>& Lengths, const std::vector<int>& Symbols, size_t Bytes = 0) {
  const auto codes = UtCodes(Lengths);
  std::vector<int> bits;
  for (const int s : Symbols)
    for (int k = codes.at(s).first - 1; k >= 0; --k) bits.push_back(int((codes.at(s).second >> k) & 1));
  while (bits.size() % 32) bits.push_back(0);
  std::vector<uint8_t> out;
  for (size_t w = 0; w < bits.size(); w += 32) {
    uint32_t v = 0;
    for (size_t k = 0; k < 32; ++k) v = (v << 1) | uint32_t(bits[w + k]);
    for (int b = 0; b < 4; ++b) out.push_back(uint8_t(v >> (8 * b)));
  }
  if (Bytes) out.resize(Bytes, 0);
  return out;
}

void UtLe32(std::vector<uint8_t>& Out, uint32_t V) {
  for (int b = 0; b < 4; ++b) Out.push_back(uint8_t(V >> (8 * b)));
}

// A packet of Planes and frame information Info; Ends, where given, the first plane's slice ends.
std::vector<uint8_t> UtPacket(const std::vector<TUtPlane>& Planes, uint32_t Info, const std::vector<uint32_t>& Ends = {}) {
  std::vector<uint8_t> out;
  for (size_t p = 0; p < Planes.size(); ++p) {
    out.insert(out.end(), Planes[p].Lengths.begin(), Planes[p].Lengths.end());
    uint32_t end = 0;
    for (size_t i = 0; i < Planes[p].Slices.size(); ++i) {
      end += uint32_t(Planes[p].Slices[i].size());
      UtLe32(out, p == 0 && !Ends.empty() ? Ends[i] : end);
    }
    for (const auto& slice : Planes[p].Slices) out.insert(out.end(), slice.begin(), slice.end());
  }
  UtLe32(out, Info);
  return out;
}

TEST(MediaLosslessPackets, UtVideoSlicesCodes) {
  // The encoder's extra data for two slices, Huffman-coded.
  const uint8_t extra[16] = {0xF0, 0, 0, 1, 'Y', 'V', '2', '4', 4, 0, 0, 0, 1, 0, 0, 1};
  const iemedia::TUtVideoShape shape = iemedia::UtVideoShape(32, 16, AV_PIX_FMT_YUV444P, extra, sizeof extra);
  ASSERT_EQ(shape.Planes, 3);
  ASSERT_EQ(shape.Slices, 2);
  EXPECT_EQ(iemedia::UtVideoShape(32, 16, AV_PIX_FMT_YUV420P10LE, extra, sizeof extra).Planes, 0) << "another pixel format";
  EXPECT_EQ(iemedia::UtVideoShape(32, 16, AV_PIX_FMT_YUV444P, extra, 12).Planes, 0) << "short extra data";
  EXPECT_EQ(iemedia::TKeyHeaders::For(AV_CODEC_ID_UTVIDEO, 32, 16, extra, sizeof extra, AV_PIX_FMT_YUV444P) != nullptr, true);

  // Lengths 1, 2, 2 (symbols 10, 20, 30): a slice of 256 samples takes 256 bits and one more for
  // each sample of 20.
  TUtPlane plane;
  plane.Lengths[10] = 1;
  plane.Lengths[20] = 2;
  plane.Lengths[30] = 2;
  auto samples = [](int Longer) {
    std::vector<int> s(256, 10);
    std::fill(s.begin(), s.begin() + Longer, 20);
    return s;
  };
  auto coded = [&](int Longer, size_t Bytes = 0) { return UtSlice(plane.Lengths, samples(Longer), Bytes); };
  plane.Slices = {coded(32), coded(32)};  // 288 bits: 36 bytes exactly
  const std::vector<TUtPlane> whole = {plane, plane, plane};
  auto with = [&](const TUtPlane& First) { return std::vector<TUtPlane>{First, plane, plane}; };
  auto packetWhole = [&](const std::vector<uint8_t>& Packet) { return iemedia::UtVideoPacketWhole(Packet.data(), Packet.size(), shape); };

  EXPECT_TRUE(packetWhole(UtPacket(whole, 0x100))) << "codes that fill their slices exactly";
  std::vector<uint8_t> longer = UtPacket(whole, 0x100);
  longer.insert(longer.end(), {1, 2, 3, 4});
  EXPECT_TRUE(packetWhole(longer)) << "bytes after the frame information";
  for (const uint32_t info : {0x000u, 0x200u, 0x300u}) EXPECT_TRUE(packetWhole(UtPacket(whole, info))) << "prediction " << info;
  EXPECT_FALSE(packetWhole(UtPacket(whole, 0x800))) << "frame information naming something else";
  const std::vector<uint8_t> noInfo = UtPacket(whole, 0);
  EXPECT_FALSE(packetWhole({noInfo.begin(), noInfo.end() - 1})) << "no room for the frame information";

  TUtPlane changed = plane;
  changed.Slices[0] = coded(33, 36);  // 289 bits in 288: the decoder runs out of bits
  EXPECT_FALSE(packetWhole(UtPacket(with(changed), 0x100))) << "a slice one bit short";
  changed.Slices[0] = coded(0, 64);  // 256 bits in 512: passed over
  EXPECT_TRUE(packetWhole(UtPacket(with(changed), 0x100))) << "a slice with words to spare";
  changed.Slices[0] = coded(0, 35);  // 256 bits in 35 bytes: the last word read past the slice
  EXPECT_FALSE(packetWhole(UtPacket(with(changed), 0x100))) << "a slice not of whole words";
  changed.Slices[0] = {};
  EXPECT_FALSE(packetWhole(UtPacket(with(changed), 0x100))) << "an empty slice of a coded plane";
  EXPECT_FALSE(packetWhole(UtPacket(whole, 0x100, {40, 36}))) << "slice ends out of order";
  EXPECT_FALSE(packetWhole(UtPacket(whole, 0x100, {36, 4000}))) << "a slice past the packet";
  EXPECT_FALSE(packetWhole(UtPacket(whole, 0x100, {36, 68}))) << "a plane whose slices end before its data";

  // Lengths that make no complete code: the decoder refuses them.
  TUtPlane gaps = plane;
  gaps.Lengths[30] = 255;
  gaps.Slices = {UtSlice(gaps.Lengths, std::vector<int>(256, 10)), UtSlice(gaps.Lengths, std::vector<int>(256, 10))};
  EXPECT_FALSE(packetWhole(UtPacket(with(gaps), 0x100))) << "a code with a gap";
  TUtPlane over = plane;
  over.Lengths[20] = 1;
  EXPECT_FALSE(packetWhole(UtPacket(with(over), 0x100))) << "more codes than room";
  TUtPlane single;
  single.Lengths[5] = 1;
  single.Slices = {UtSlice(single.Lengths, std::vector<int>(256, 5)), UtSlice(single.Lengths, std::vector<int>(256, 5))};
  EXPECT_FALSE(packetWhole(UtPacket(with(single), 0x100))) << "a code of one symbol (refused unless its bits are all zeros)";

  // A length of zero: a plane of that one value, its slices not read, unless a length of 33 to 254
  // comes before it.
  TUtPlane flat;
  flat.Lengths[77] = 0;
  flat.Slices = {{}, {}};
  EXPECT_TRUE(packetWhole(UtPacket(with(flat), 0x100))) << "a plane of one value";
  flat.Lengths[200] = 33;
  flat.Lengths[78] = 1;
  EXPECT_TRUE(packetWhole(UtPacket(with(flat), 0x100))) << "a plane of one value, lengths after it of no account";
  flat.Lengths[5] = 33;
  EXPECT_FALSE(packetWhole(UtPacket(with(flat), 0x100))) << "a length past 32 before the zero";
  flat.Lengths[5] = 255;
  flat.Slices = {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 9, 9, 9}};
  EXPECT_TRUE(packetWhole(UtPacket(with(flat), 0x100))) << "a plane of one value with bytes in its slices";
  EXPECT_FALSE(packetWhole(UtPacket(with(flat), 0x100, {8, 4}))) << "a plane of one value whose slice ends are out of order";

  // Codes of every length to 32, longer than the reader's table: walked one at a time.
  TUtPlane deep;
  for (int l = 1; l <= 32; ++l) deep.Lengths[size_t(l)] = uint8_t(l);
  deep.Lengths[100] = 32;
  std::vector<int> symbols(256, 1);
  for (int k = 0; k < 24; ++k) symbols[size_t(k * 10)] = k % 2 ? 100 : 14 + k / 2;
  deep.Slices = {UtSlice(deep.Lengths, symbols), UtSlice(deep.Lengths, symbols)};
  EXPECT_TRUE(packetWhole(UtPacket(with(deep), 0x100))) << "long codes that fit";
  deep.Slices[1].resize(deep.Slices[1].size() - 4);
  EXPECT_FALSE(packetWhole(UtPacket(with(deep), 0x100))) << "long codes a word short";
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
