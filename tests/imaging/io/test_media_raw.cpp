// The packets of uncompressed video as the media graph reads them while indexing (see
// imaging/io/iemediaraw.h): the frame sizes it expects are those ffmpeg's encoders write, for each
// coding at several sizes (odd widths among them, whose rows some codings align); raw video with a
// palette or of packed bits is not read so. In AVI clips whose chunks' sizes were rewritten
// (shorter than a frame by a byte or by a thousand, longer, and, in 24-bit rows of an odd width,
// the size of the frame's rows without their alignment), every packet ffmpeg's decoder refuses is
// a suspect, and so is every packet changed; the others are key frames. In such a clip, of 24-bit
// rows of an odd width (bottom-up, aligned to four bytes), the first far seek of a clip read as its
// frames are asked for decodes the frame's own packet and shows ffmpeg's frame, before and after
// the damage and at it (before, it read from the first packet).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavformat/avformat.h>
#include <libavutil/pixfmt.h>
}

#include "imaging/io/iemediaffmpeg.h"
#include "imaging/io/iemediagraph.h"
#include "imaging/io/iemediaintra.h"
#include "imaging/io/iemediaraw.h"
#include "iotestcodecs.h"
#include "mediaseeks.h"

using namespace iotest;

// A namespace of its own: the folder's test files are compiled together in unity batches.
namespace media_raw {
namespace {

int Shell(const std::string& Cmd) { return std::system(Cmd.c_str()); }

// A coding, its encoder and the pixel format it is given (and raw video's stream format after).
struct TRawCoding {
  const char* Encoder;
  const char* PixFmt;
  const char* Ext;
  int Codec;
  int Format;
};
const TRawCoding kCodings[] = {
    {"rawvideo", "yuv420p", "nut", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_YUV420P},
    {"rawvideo", "bgr24", "nut", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_BGR24},
    {"rawvideo", "bgr24", "avi", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_BGR24},
    {"rawvideo", "rgb555le", "avi", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_RGB555LE},
    {"rawvideo", "yuv420p10le", "nut", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_YUV420P10LE},
    {"rawvideo", "nv12", "nut", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_NV12},
    {"v210", "yuv422p10le", "mov", AV_CODEC_ID_V210, -1},
    {"v410", "yuv444p10le", "mov", AV_CODEC_ID_V410, -1},
    {"r210", "rgb48le", "mov", AV_CODEC_ID_R210, -1},
    {"r10k", "rgb48le", "mov", AV_CODEC_ID_R10K, -1},
    {"avrp", "rgb48le", "mov", AV_CODEC_ID_AVRP, -1},
    {"v308", "yuv444p", "mov", AV_CODEC_ID_V308, -1},
    {"v408", "yuva444p", "mov", AV_CODEC_ID_V408, -1},
    {"ayuv", "yuva444p", "mkv", AV_CODEC_ID_AYUV, -1},
    {"y41p", "yuv411p", "mov", AV_CODEC_ID_Y41P, -1},
    {"yuv4", "yuv420p", "mov", AV_CODEC_ID_YUV4, -1},
};

// The size of the first video packet of Clip, read as the media graph's demuxer reads it; 0 when
// none is read.
size_t FirstPacketSize(const std::string& Clip) {
  using iemedia::FF;
  AVFormatContext* format = nullptr;
  if (FF.avformat_open_input(&format, Clip.c_str(), nullptr, nullptr) < 0) return 0;
  size_t size = 0;
  AVPacket* p = FF.av_packet_alloc();
  const int stream = FF.av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  while (p && stream >= 0 && FF.av_read_frame(format, p) >= 0) {
    const bool video = p->stream_index == stream;
    if (video) size = size_t(std::max(p->size, 0));
    FF.av_packet_unref(p);
    if (video) break;
  }
  FF.av_packet_free(&p);
  FF.avformat_close_input(&format);
  return size;
}

// The frame bytes the reader expects are the sizes of the packets each encoder writes (raw video:
// at most those, whose rows a container may align past their pixels), at two sizes of an odd width.
TEST(MediaRawPackets, FrameBytesAreTheSizesTheEncodersWrite) {
  ASSERT_TRUE(iemedia::FFmpegLoad());
  TTempDir dir;
  std::ostringstream wrong;
  int compared = 0;
  for (const TRawCoding& c : kCodings) {
    if (!mediaseeks::FfmpegHasEncoder(std::string(" ") + c.Encoder + " ")) continue;
    // Two sizes of an odd width (y41p's encoder writes widths of whole eight pixels only), each
    // clip one output of one run of ffmpeg (scaled to its size).
    const bool eights = std::string(c.Encoder) == "y41p";
    const std::pair<int, int> sizes[] = {{eights ? 120 : 126, 94}, {eights ? 48 : 50, 30}};
    std::string make = mediaseeks::MakeClipCommand(128, 96, 2, "", {});
    std::vector<std::string> clips;
    for (const auto& [w, h] : sizes) {
      clips.push_back(dir / (std::string(c.Encoder) + "-" + c.PixFmt + "-" + std::to_string(w) + "." + c.Ext));
      make += std::string(" -map 0 -frames:v 2 -c:v ") + c.Encoder + " -pix_fmt " + c.PixFmt + " -s " + std::to_string(w) + "x" +
              std::to_string(h) + " " + clips.back();
    }
    if (Shell(make) != 0) {
      wrong << " " << c.Encoder << "/" << c.PixFmt << "/" << c.Ext << ":unmade";
      continue;
    }
    for (size_t k = 0; k < clips.size(); ++k) {
      const auto [w, h] = sizes[k];
      const size_t size = FirstPacketSize(clips[k]);
      bool exact = false;
      const size_t expected = iemedia::RawFrameBytes(c.Codec, c.Format, w, h, exact);
      ++compared;
      if (size == 0 || expected == 0 || (exact ? size != expected : size < expected) || exact != (c.Codec != AV_CODEC_ID_RAWVIDEO))
        wrong << " " << c.Encoder << "/" << c.PixFmt << "/" << c.Ext << "@" << w << "x" << h << ":" << size << "/" << expected;
      std::remove(clips[k].c_str());
    }
  }
  EXPECT_EQ(wrong.str(), "") << "codings whose packets are not of the frame bytes expected (packet/expected)";
  EXPECT_GE(compared, 2 * int(std::size(kCodings)) - 4) << "clips compared";
}

// Raw video with a palette (which its decoder keeps from packet to packet) or of packed bits, a
// y41p width its encoder does not write, and a coding not uncompressed are not read so; a clip whose
// first packet is not a frame is read as before.
TEST(MediaRawPackets, WhatIsNotReadSo) {
  ASSERT_TRUE(iemedia::FFmpegLoad());
  bool exact = false;
  EXPECT_EQ(iemedia::RawFrameBytes(AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_PAL8, 128, 96, exact), 0u);
  EXPECT_EQ(iemedia::RawFrameBytes(AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_MONOWHITE, 128, 96, exact), 0u);
  EXPECT_EQ(iemedia::RawFrameBytes(AV_CODEC_ID_RAWVIDEO, -1, 128, 96, exact), 0u);
  EXPECT_EQ(iemedia::RawFrameBytes(AV_CODEC_ID_Y41P, -1, 126, 96, exact), 0u);
  EXPECT_EQ(iemedia::RawFrameBytes(AV_CODEC_ID_V210, -1, 0, 96, exact), 0u);
  EXPECT_EQ(iemedia::TKeyHeaders::For(AV_CODEC_ID_RAWVIDEO, 128, 96, nullptr, 0, AV_PIX_FMT_PAL8), nullptr);
  EXPECT_NE(iemedia::TKeyHeaders::For(AV_CODEC_ID_RAWVIDEO, 128, 96, nullptr, 0, AV_PIX_FMT_BGR24), nullptr);
  EXPECT_EQ(iemedia::TKeyHeaders::For(AV_CODEC_ID_UTVIDEO, 128, 96, nullptr, 0, AV_PIX_FMT_YUV422P), nullptr);
  for (const auto& [codec, first] : {std::pair{int(AV_CODEC_ID_RAWVIDEO), size_t(128 * 96 * 3 - 1)},
                                     std::pair{int(AV_CODEC_ID_V210), size_t(36864 + 1)}}) {
    const std::unique_ptr<iemedia::TKeyHeaders> keys = iemedia::TKeyHeaders::For(codec, 128, 96, nullptr, 0, AV_PIX_FMT_BGR24);
    ASSERT_NE(keys, nullptr);
    const std::vector<uint8_t> data(first + 1);
    keys->Read(data.data(), first, true);
    const iemedia::TKeyPicture p = keys->Read(data.data(), first + 1, false);
    EXPECT_FALSE(keys->Any()) << codec;
    EXPECT_TRUE(p.Whole) << codec;
    EXPECT_FALSE(p.Key) << codec << ": as its container marks it";
  }
}

// Rewrites the sizes of the chunks of the AVI Clip's packets At (where ffprobe places them: each
// chunk's size stands in the four bytes before its data) to Sizes; false when a packet is not a
// chunk.
bool RewriteChunks(const std::string& Clip, const std::vector<int>& At, const std::vector<long>& Sizes) {
  std::vector<uint8_t> bytes = ReadAll(Clip);
  std::vector<std::pair<size_t, size_t>> where;
  if (!mediaseeks::PacketPlaces(Clip, bytes.size(), where)) return false;
  for (size_t i = 0; i < At.size(); ++i) {
    const size_t k = size_t(At[i]);
    if (k >= where.size() || where[k].first < 8 || bytes[where[k].first - 6] != 'd') return false;
    for (int b = 0; b < 4; ++b) bytes[where[k].first - 4 + size_t(b)] = uint8_t(Sizes[i] >> (8 * b));
  }
  return mediaseeks::WriteBytes(Clip, bytes);
}

// A clip of the AVI damage: packets 9 and 25 a byte and a thousand bytes short, 17 longer by 500
// (the demuxer reads the next chunk's header into it and passes over the rest of that chunk), and,
// where Unaligned is set, 33 of the frame's rows without their alignment (which its decoder reads
// as rows end to end).
bool MakeDamagedAvi(const std::string& Clip, int W, int H, int Frames, const std::string& Video, size_t Unaligned) {
  if (Shell(mediaseeks::MakeClipCommand(W, H, Frames, Video, {}) + " " + Clip) != 0) return false;
  std::vector<std::pair<size_t, size_t>> packets;
  if (!mediaseeks::PacketPlaces(Clip, ReadAll(Clip).size(), packets) || packets.size() < 40) return false;
  const long frame = long(packets[0].second);
  std::vector<int> at = {9, 17, 25};
  std::vector<long> sizes = {frame - 1, frame + 500, frame - 1000};
  if (Unaligned > 0) at.push_back(33), sizes.push_back(long(Unaligned));
  return RewriteChunks(Clip, at, sizes);
}

TEST(MediaRawPackets, EveryPacketTheDecoderRefusesIsASuspect) {
  ASSERT_TRUE(iemedia::FFmpegLoad());
  TTempDir dir;
  struct TCase {
    const char* Video;
    int Codec, Format, W, H;
    size_t Unaligned;
    int Refused;  // packets ffmpeg refuses: those shorter than the rows without their alignment
  };
  const TCase cases[] = {
      {"-c:v rawvideo -pix_fmt bgr24", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_BGR24, 126, 94, 126 * 94 * 3, 1},
      {"-c:v rawvideo -pix_fmt yuv420p", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_YUV420P, 128, 96, 0, 2},
      {"-c:v v210 -pix_fmt yuv422p10le", AV_CODEC_ID_V210, -1, 128, 96, 0, 2},
  };
  for (const TCase& c : cases) {
    const std::string clip = dir / "chunks.avi";
    ASSERT_TRUE(MakeDamagedAvi(clip, c.W, c.H, 40, c.Video, c.Unaligned)) << c.Video;
    const std::vector<uint8_t> bytes = ReadAll(clip);
    std::vector<std::pair<size_t, size_t>> packets;
    ASSERT_TRUE(mediaseeks::PacketPlaces(clip, bytes.size(), packets)) << c.Video;
    // The packets ffmpeg shows a frame of, by their places.
    std::set<size_t> shown;
    std::istringstream frames(
        mediaseeks::CommandOutput("ffprobe -v quiet -threads 1 -select_streams v:0 -show_entries frame=pkt_pos -of csv=p=0 " + clip));
    for (std::string line; std::getline(frames, line);)
      if (!line.empty() && line[0] != 'N') shown.insert(size_t(std::stoull(line)));
    const std::unique_ptr<iemedia::TKeyHeaders> keys = iemedia::TKeyHeaders::For(c.Codec, c.W, c.H, nullptr, 0, c.Format);
    ASSERT_NE(keys, nullptr) << c.Video;
    std::ostringstream loose, missed;
    int refused = 0, suspects = 0;
    for (size_t p = 0; p < packets.size(); ++p) {
      const iemedia::TKeyPicture picture = keys->Read(bytes.data() + packets[p].first, packets[p].second, true);
      if (!shown.count(packets[p].first)) {
        ++refused;
        if (picture.Whole) loose << " " << p;
      }
      suspects += !picture.Whole;
      const bool changed = packets[p].second != packets[0].second;
      if (picture.Whole == changed || picture.Key != picture.Whole) missed << " " << p;
    }
    EXPECT_TRUE(keys->Any()) << c.Video;
    EXPECT_EQ(loose.str(), "") << c.Video << ": packets ffmpeg refuses that the reader finds whole";
    EXPECT_EQ(missed.str(), "") << c.Video << ": packets changed that are whole, or not changed and suspects";
    EXPECT_EQ(refused, c.Refused) << c.Video << ": the short packets";
    EXPECT_EQ(suspects, c.Unaligned ? 4 : 3) << c.Video;
  }
}

// The odd-width 24-bit AVI, damaged: each far frame sought first decodes its own packet and is
// ffmpeg's. The frames of the suspects (the packet a byte short, the longer one and the unaligned
// one) are ffmpeg's too, read from the first packet, and so is the frame after the longer packet,
// whose chunk the demuxer passes over in order but places by its index after a seek.
TEST(MediaRawPackets, OddWidthAviSeeksFromTheFramesOwnPacket) {
  TTempDir dir;
  const double savedWhole = TIEMediaGraph::WholeDecodePixels;
  constexpr int kW = 126, kH = 94;
  constexpr size_t kFrameBytes = size_t(kW) * kH * 3;
  mediaseeks::TMadeClip made;
  made.Clip = dir / "odd.avi";
  ASSERT_TRUE(MakeDamagedAvi(made.Clip, kW, kH, 60, "-c:v rawvideo -pix_fmt bgr24", kFrameBytes));
  const std::string raw = dir / "odd.raw";
  ASSERT_EQ(Shell("ffmpeg -nostdin -v quiet -y -threads 1 -i " + made.Clip + " -fps_mode passthrough -pix_fmt bgr24 -f rawvideo " + raw), 0);
  made.Frames = ReadAll(raw);
  made.N = int(made.Frames.size() / kFrameBytes);
  ASSERT_EQ(made.N, 58) << "two packets refused";
  TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 20;
  // Packet 9 (a byte short: its rows read without their alignment) is frame 9, 17 (longer) frame
  // 17, whose chunk runs into packet 18's, which a reading in order passes over: packet 19 is frame
  // 18. Packet 25 (a thousand bytes short) is refused: frames 23 and 24 are packets 24 and 26. The
  // unaligned packet 33 is frame 31.
  const mediaseeks::TFirstSeeks far = mediaseeks::FirstSeeks(made, kFrameBytes, {57, 40, 24, 23, 10, 8}, 1, 3);
  EXPECT_EQ(far.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
  EXPECT_EQ(far.Costly, "") << "first seeks that decoded more than the frame's packet (frame/threads:pictures)";
  EXPECT_EQ(far.Read, "") << "first seeks that read more than a few packets (frame/threads:packets)";
  const mediaseeks::TFirstSeeks damaged = mediaseeks::FirstSeeks(made, kFrameBytes, {31, 18, 17, 9}, 60, 60);
  EXPECT_EQ(damaged.Wrong, "") << "frames of suspect packets that are not ffmpeg's (frame/threads)";
  TIEMediaGraph::DecodingThreads = 0;
  TIEMediaGraph::WholeDecodePixels = savedWhole;
}

}  // namespace
}  // namespace media_raw
