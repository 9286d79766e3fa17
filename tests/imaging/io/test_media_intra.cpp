// Video frames of clips whose key frames their packets' headers tell: Motion JPEG (whose markers
// are read), ProRes (its headers, also with noise on whole packets, some of which its decoder
// refuses: see test_media_prores.cpp for its own suites), VP9 and VP8 (whose frame headers are
// read; also with hidden alternate reference frames, in VP9's superframes and in VP8 packets of
// their own), and uncompressed video (raw video of several pixel formats and the other
// uncompressed codings ffmpeg has encoders for; grey ones of unstated range; 8-bit ones with a
// palette, and QuickTime Graphics, read from the first packet, whose palette their demuxer gives
// once), made by ffmpeg's encoders in AVI, Matroska, MOV, NUT, WebM, MP4 and IVF; uncompressed video also damaged: frames dropped (AVI's empty chunks),
// chunks' sizes rewritten (packets short of a frame, which its decoders refuse, and longer), and
// the last packet cut short; Motion JPEG also damaged: noise on whole packets (ffmpeg's noise
// filter), noise in the entropy-coded data of scans only, and a broken frame header, end marker or
// quantisation-table marker; VP9 and VP8 with noise on whole packets (some of which their decoders
// refuse: the frames after are one on); VP8 with noise in the modes of four inter frames and in
// the tokens of every hidden frame, which make its decoder leave rows undecoded without a word.
// Every frame, sought in orders drawn from fixed seeds (far ahead, back, and scrambled), on one
// decoding thread and on eight, in a clip read whole at opening and in one read as its frames are
// asked for, is the frame ffmpeg shows on one thread, to the bit, and the frames counted are
// ffmpeg's (before, a Motion JPEG frame whose scan's codes do not decode, which its decoder passes
// over without a word, was decoded from its own packet, the rest of its picture left as other
// memory held: not ffmpeg's picture, in a clip read whole at opening too; and a damaged long clip
// counted its packets at opening; a VP8 frame whose rows were left undecoded came from a run from
// the key frame before with other memory in them, and the frames of a VP8 clip whose hidden
// frames' tokens ran out, read from the first packet, held what earlier runs left in the clip's
// buffers). A clip read as its frames are asked for reaches a far frame from the key frame before
// it (an intra-only coding: the frame's own packet), not from its first packet (before, the first
// seek to frame 5500 of a 4-minute Motion JPEG clip read 5500 pictures, 2.8 s of processor time
// against ffmpeg's 0.26 s for its whole seek; a VP8 clip's read 130 to 160 packets); in a damaged
// clip, where the frame lies past the damage, too (before, uncompressed video read from the first
// packet, and a damaged clip of it counted its packets at opening). (AV1 is not read so: damage
// inside its tiles' data, which no header shows, makes its decoder refuse frames, so its far seeks
// still read from the first packet.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
namespace media_intra {
namespace {

constexpr int kW = 128, kH = 96, kFrames = 160;
constexpr size_t kFrameBytes = size_t(kW) * kH * 3;

int Shell(const std::string& Cmd) { return std::system(Cmd.c_str()); }

// How a clip is damaged after it is made, at packets Damaged.
enum TDamage {
  kWhole,      // as made
  kNoise,      // ffmpeg's noise filter on each packet (markers and data alike)
  kScanNoise,  // bytes of the entropy-coded data of each picture's scan changed (never to 0xFF)
  kBrokenSof,  // the length of each picture's frame header changed
  kBrokenEoi,  // each picture's end marker changed into another byte
  kBrokenDqt,  // each picture's quantisation-table marker made a stuffed zero (the tables unread)
  kModeNoise,  // VP8 in IVF: the last two thirds of each frame's first partition made noise
  kHiddenNoise, // VP8 in IVF: the last two thirds of every hidden frame's token partition made noise
  kChunkSizes,  // AVI: the sizes of the chunks of the packets damaged rewritten (see RewriteChunkSizes)
  kCutLast      // the file cut in the middle of its last packet
};

struct TIntraClip {
  const char* Name;
  const char* Encoder;  // the ffmpeg encoder it needs
  const char* Ext;
  const char* Video;  // ffmpeg's video options
  int Group;          // the frames from a key frame to the next (1: every packet one)
  TDamage Damage = kWhole;
  // Its key frames are read from its packets' headers (else it is read from the first packet as
  // before).
  bool Keyed = true;
  // Encoded in two passes (libvpx's VP8 makes hidden alternate reference frames only so).
  bool TwoPass = false;
};

void PrintTo(const TIntraClip& C, std::ostream* Os) { *Os << C.Name; }

// The packets damaged: apart, and far from the end (the far seeks land past them).
const std::vector<int> kDamaged = {37, 80, 81, 113};

constexpr const char* kMjpeg = "-c:v mjpeg -q:v 5 -pix_fmt yuvj420p";
const TIntraClip kIntra[] = {
    {"MjpegAvi", "mjpeg", "avi", kMjpeg, 1},
    {"MjpegMkv", "mjpeg", "mkv", kMjpeg, 1},
    {"MjpegMov", "mjpeg", "mov", kMjpeg, 1},
    {"ProresMov", "prores_ks", "mov", "-c:v prores_ks -profile:v 0 -pix_fmt yuv422p10le", 1},
    {"ProresNoiseMov", "prores_ks", "mov", "-c:v prores_ks -profile:v 0 -pix_fmt yuv422p10le", 1, kNoise},
    {"RawAvi", "rawvideo", "avi", "-c:v rawvideo -pix_fmt bgr24", 1},
};
// Uncompressed video: raw video of several pixel formats (24-bit AVI's rows bottom-up) in AVI,
// Matroska, NUT and MOV, and the other uncompressed codings ffmpeg has encoders for (see
// test_media_raw.cpp for their packets' sizes and the palettes not read so).
const TIntraClip kRaw[] = {
    {"RawYuvMkv", "rawvideo", "mkv", "-c:v rawvideo -pix_fmt yuv420p", 1},
    {"RawYuyvNut", "rawvideo", "nut", "-c:v rawvideo -pix_fmt yuyv422", 1},
    {"RawRgbMov", "rawvideo", "mov", "-c:v rawvideo -pix_fmt rgb24", 1},
    {"Raw555Avi", "rawvideo", "avi", "-c:v rawvideo -pix_fmt rgb555le", 1},
    {"RawYuv10Nut", "rawvideo", "nut", "-c:v rawvideo -pix_fmt yuv420p10le", 1},
    {"RawBgraMov", "rawvideo", "mov", "-c:v rawvideo -pix_fmt bgra", 1},
    {"V210Mov", "v210", "mov", "-c:v v210 -pix_fmt yuv422p10le", 1},
    {"V410Mkv", "v410", "mkv", "-c:v v410 -pix_fmt yuv444p10le", 1},
    {"R210Avi", "r210", "avi", "-c:v r210 -pix_fmt rgb48le", 1},
    {"R10kMov", "r10k", "mov", "-c:v r10k -pix_fmt rgb48le", 1},
    {"AvrpMkv", "avrp", "mkv", "-c:v avrp -pix_fmt rgb48le", 1},
    {"V308Mov", "v308", "mov", "-c:v v308 -pix_fmt yuv444p", 1},
    {"V408Avi", "v408", "avi", "-c:v v408 -pix_fmt yuva444p", 1},
    {"AyuvMkv", "ayuv", "mkv", "-c:v ayuv -pix_fmt yuva444p", 1},
    {"Y41pMov", "y41p", "mov", "-c:v y41p -pix_fmt yuv411p", 1},
    {"Yuv4Avi", "yuv4", "avi", "-c:v yuv4 -pix_fmt yuv420p", 1},
    // Grey pictures whose range the stream does not state: full range, as ffmpeg converts them
    // (before, 10- and 16-bit ones came out as limited range).
    {"RawGrey16Nut", "rawvideo", "nut", "-c:v rawvideo -pix_fmt gray16le", 1},
    {"RawGrey10Nut", "rawvideo", "nut", "-c:v rawvideo -pix_fmt gray10le", 1},
    // 8-bit clips whose palette their demuxer gives with the first packet only (read from the
    // first packet: before, every frame came out without it, in the colours of an empty palette,
    // once opening had read that packet).
    {"RawPal8Avi", "rawvideo", "avi", "-c:v rawvideo -pix_fmt pal8", 1, kWhole, false},
    {"RawPal8Mov", "rawvideo", "mov", "-c:v rawvideo -pix_fmt pal8", 1, kWhole, false},
    {"SmcMov", "smc", "mov", "-c:v smc -pix_fmt pal8 -g 24", 24, kWhole, false},
};
// Uncompressed video damaged: frames dropped (AVI's empty chunks, which its reader passes over),
// chunks' sizes rewritten (packets shorter than a frame, which the decoders refuse, one longer,
// whose first frame of bytes they read), and the last packet cut short.
constexpr const char* kDropped = "-c:v rawvideo -pix_fmt yuv420p -bsf:v \"noise=drop=eq(n\\,37)+eq(n\\,80)+eq(n\\,81)+eq(n\\,113)\"";
const TIntraClip kDamagedRaw[] = {
    {"RawDroppedAvi", "rawvideo", "avi", kDropped, 1},
    {"RawChunkSizesAvi", "rawvideo", "avi", "-c:v rawvideo -pix_fmt bgr24", 1, kChunkSizes},
    {"V210ChunkSizesAvi", "v210", "avi", "-c:v v210 -pix_fmt yuv422p10le", 1, kChunkSizes},
    {"RawCutAvi", "rawvideo", "avi", "-c:v rawvideo -pix_fmt yuv420p", 1, kCutLast},
};
constexpr const char* kVp9 = "-c:v libvpx-vp9 -g 24 -crf 30 -b:v 0 -deadline realtime -cpu-used 8 -pix_fmt yuv420p";
constexpr const char* kVp9AltRef = "-c:v libvpx-vp9 -g 24 -crf 30 -b:v 0 -auto-alt-ref 1 -lag-in-frames 8 -cpu-used 8 -pix_fmt yuv420p";
const TIntraClip kVpx[] = {
    {"Vp9Webm", "libvpx-vp9", "webm", kVp9, 24},
    {"Vp9AltRefMkv", "libvpx-vp9", "mkv", kVp9AltRef, 24},
    {"Vp9Ivf", "libvpx-vp9", "ivf", kVp9, 24},
    {"Vp9NoiseWebm", "libvpx-vp9", "webm", kVp9, 24, kNoise},
    {"Vp9AltRefNoiseMkv", "libvpx-vp9", "mkv", kVp9AltRef, 24, kNoise},
    {"Vp9NoiseMp4", "libvpx-vp9", "mp4", kVp9, 24, kNoise},
};
constexpr const char* kVp8 = "-c:v libvpx -g 24 -b:v 300k -deadline realtime -cpu-used 8 -pix_fmt yuv420p";
constexpr const char* kVp8AltRef = "-c:v libvpx -g 24 -b:v 300k -auto-alt-ref 1 -lag-in-frames 8 -cpu-used 5 -pix_fmt yuv420p";
const TIntraClip kVp8Clips[] = {
    {"Vp8Webm", "libvpx", "webm", kVp8, 24},
    {"Vp8Mkv", "libvpx", "mkv", kVp8, 24},
    {"Vp8Ivf", "libvpx", "ivf", kVp8, 24},
};
const TIntraClip kDamagedVp8[] = {
    {"Vp8NoiseWebm", "libvpx", "webm", kVp8, 24, kNoise},
    {"Vp8AltRefWebm", "libvpx", "webm", kVp8AltRef, 24, kWhole, true, true},
    {"Vp8ModeNoiseIvf", "libvpx", "ivf", kVp8, 24, kModeNoise},
    {"Vp8AltRefTokenNoiseIvf", "libvpx", "ivf", kVp8AltRef, 24, kHiddenNoise, true, true},
};
const TIntraClip kDamagedMjpeg[] = {
    {"MjpegNoiseAvi", "mjpeg", "avi", kMjpeg, 1, kNoise},
    {"MjpegScanNoiseAvi", "mjpeg", "avi", kMjpeg, 1, kScanNoise},
    {"MjpegBrokenSofAvi", "mjpeg", "avi", kMjpeg, 1, kBrokenSof},
    {"MjpegBrokenEoiMov", "mjpeg", "mov", kMjpeg, 1, kBrokenEoi},
    {"MjpegBrokenDqtAvi", "mjpeg", "avi", kMjpeg, 1, kBrokenDqt},
};

// The first Marker (0xFF, Marker) in [From, To) of Bytes, To when none.
size_t FindMarker(const std::vector<uint8_t>& Bytes, size_t From, size_t To, uint8_t Marker) {
  for (size_t i = From; i + 1 < To; ++i)
    if (Bytes[i] == 0xFF && Bytes[i + 1] == Marker) return i;
  return To;
}

// Damages the Motion JPEG pictures of the packets At of Clip where they stand (found where ffprobe
// places them) as Damage says; false when a packet or its marker is not found.
bool DamagePictures(const std::string& Clip, const std::vector<int>& At, TDamage Damage) {
  std::vector<uint8_t> bytes = ReadAll(Clip);
  std::vector<std::pair<size_t, size_t>> where;  // position, size
  if (!mediaseeks::PacketPlaces(Clip, bytes.size(), where)) return false;
  uint32_t noise = 12345;
  std::vector<int> at = At;
  if (Damage == kHiddenNoise) {  // every hidden VP8 frame (show_frame 0 in its tag) of the IVF clip
    at.clear();
    for (size_t k = 0; k < where.size(); ++k)
      if (where[k].first + 12 < bytes.size() && ((bytes[where[k].first + 12] >> 4) & 1) == 0) at.push_back(int(k));
    if (at.empty()) return false;
  }
  for (const int k : at) {
    if (size_t(k) >= where.size()) return false;
    const size_t from = where[size_t(k)].first, to = from + where[size_t(k)].second;
    if (Damage == kModeNoise || Damage == kHiddenNoise) {
      // An IVF frame: its 12-byte header (the frame's size first), then the frame, whose tag gives
      // its first partition's size. Noise after the partition's first third (past the header
      // fields the reader reads) makes its modes run out before the last rows; in a hidden frame,
      // noise in the last two thirds of its token partition (libvpx's one) makes its tokens run
      // out (its header whole: no suspect).
      if (to + 12 > bytes.size()) return false;
      const size_t size = bytes[from] | (size_t(bytes[from + 1]) << 8) | (size_t(bytes[from + 2]) << 16);
      const uint8_t* f = bytes.data() + from + 12;
      const size_t first = (f[0] | (size_t(f[1]) << 8) | (size_t(f[2]) << 16)) >> 5;
      if (size != where[size_t(k)].second || (f[0] & 1) == 0 || 3 + first > size) return false;
      const size_t tokens = size - 3 - first;
      const size_t a = Damage == kModeNoise ? 3 + first / 3 : 3 + first + tokens / 3;
      const size_t b = Damage == kModeNoise ? 3 + first : size;
      for (size_t i = from + 12 + a; i < from + 12 + b; ++i) {
        noise = noise * 1103515245u + 12345u;
        bytes[i] = uint8_t(noise >> 16);
      }
    } else if (Damage == kScanNoise) {
      const size_t sos = FindMarker(bytes, from, to, 0xDA);
      if (sos + 4 >= to) return false;
      const size_t data = sos + 2 + ((size_t(bytes[sos + 2]) << 8) | bytes[sos + 3]);
      for (size_t i = data + 16; i + 32 < to; i += 7)
        if (bytes[i] != 0xFF && bytes[i - 1] != 0xFF && (bytes[i] ^ 0x5A) != 0xFF) bytes[i] ^= 0x5A;
    } else {
      const uint8_t marker = Damage == kBrokenSof ? 0xC0 : Damage == kBrokenEoi ? 0xD9 : 0xDB;
      const size_t at = FindMarker(bytes, from, to, marker);
      if (at + 4 >= to && Damage != kBrokenEoi) return false;
      if (at + 2 > to) return false;
      if (Damage == kBrokenSof) bytes[at + 3] ^= 0x40;
      else if (Damage == kBrokenEoi) bytes[at + 1] = 0x12;
      else bytes[at + 1] = 0x00;
    }
  }
  return mediaseeks::WriteBytes(Clip, bytes);
}

// Rewrites the sizes of the chunks of the AVI Clip's packets At (where ffprobe places them: each
// chunk's size stands in the four bytes before its data), one by one: a frame less 1000 bytes, none
// (the reader passes over an empty chunk), 500 bytes more (the index still places the next chunk),
// a byte less; false when a packet is not found or is not a chunk.
bool RewriteChunkSizes(const std::string& Clip, const std::vector<int>& At) {
  std::vector<uint8_t> bytes = ReadAll(Clip);
  std::vector<std::pair<size_t, size_t>> where;  // position, size
  if (!mediaseeks::PacketPlaces(Clip, bytes.size(), where)) return false;
  const long change[] = {-1000, 0, 500, -1};
  for (size_t i = 0; i < At.size(); ++i) {
    const size_t k = size_t(At[i]);
    if (k >= where.size() || where[k].first < 8) return false;
    const size_t at = where[k].first - 4;
    if (bytes[at - 2] != 'd' && bytes[at - 2] != 'b') return false;  // ..dc, ..db
    const long size = i % 4 == 1 ? 0 : long(where[k].second) + change[i % 4];
    for (int b = 0; b < 4; ++b) bytes[at + size_t(b)] = uint8_t(size >> (8 * b));
  }
  return mediaseeks::WriteBytes(Clip, bytes);
}

// Cuts Clip in the middle of its last packet; false when its packets are not found.
bool CutLastPacket(const std::string& Clip) {
  std::vector<uint8_t> bytes = ReadAll(Clip);
  std::vector<std::pair<size_t, size_t>> where;
  if (!mediaseeks::PacketPlaces(Clip, bytes.size(), where) || where.empty()) return false;
  bytes.resize(where.back().first + where.back().second / 2);
  return mediaseeks::WriteBytes(Clip, bytes);
}

// Whether ffmpeg lists the encoder (its list read once).
bool HasEncoder(const std::string& Name) {
  return mediaseeks::FfmpegHasEncoder(" " + Name + " ");
}

using mediaseeks::TMadeClip;

class MediaIntra : public mediaseeks::TMadeClipSuite<TIntraClip> {
protected:
  // The clips of C's table (those whose encoder ffmpeg has), each encoded, the damaged ones
  // damaged, then ffmpeg's frames of all of them in one run; C's, nil where it is missing.
  static const TMadeClip* Make(const TIntraClip& C) {
    return MadeFrom(C,
                    {{std::begin(kIntra), std::end(kIntra)},
                     {std::begin(kVpx), std::end(kVpx)},
                     {std::begin(kVp8Clips), std::end(kVp8Clips)},
                     {std::begin(kDamagedVp8), std::end(kDamagedVp8)},
                     {std::begin(kDamagedMjpeg), std::end(kDamagedMjpeg)},
                     {std::begin(kRaw), std::end(kRaw)},
                     {std::begin(kDamagedRaw), std::end(kDamagedRaw)}},
                    kFrames / 2, [](const TIntraClip& K, const std::string& Clip) -> size_t {
                      if (!HasEncoder(K.Encoder)) return 0;
                      std::string make = mediaseeks::MakeClipCommand(kW, kH, kFrames, K.Video,
                                                                     K.Damage == kNoise ? kDamaged : std::vector<int>{});
                      if (K.TwoPass) {
                        const std::string log = Clip + "-pass";
                        EXPECT_EQ(Shell(make + " -pass 1 -passlogfile " + log + " -f null -"), 0) << make;
                        make += " -pass 2 -passlogfile " + log;
                      }
                      EXPECT_EQ(Shell(make + " " + Clip), 0) << make;
                      if (K.Damage == kChunkSizes) {
                        EXPECT_TRUE(RewriteChunkSizes(Clip, kDamaged)) << K.Name;
                      } else if (K.Damage == kCutLast) {
                        EXPECT_TRUE(CutLastPacket(Clip)) << K.Name;
                      } else if (K.Damage != kWhole && K.Damage != kNoise) {
                        EXPECT_TRUE(DamagePictures(Clip, kDamaged, K.Damage)) << K.Name;
                      }
                      return kFrameBytes;
                    });
  }
};

TEST_P(MediaIntra, EveryFrameSoughtAnyWayIsFfmpegsOneThreadFrame) {
  const TIntraClip& c = GetParam();
  if (!HasEncoder(c.Encoder)) GTEST_SKIP() << "ffmpeg lacks the encoder " << c.Encoder;
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  if (!c.Keyed && c.Damage != kWhole) {
    // A damaged clip read from its first packet counts its packets at opening, and ffmpeg's frames
    // once that reading met the damage: the first seek of each graph, far past the damage, is
    // ffmpeg's frame (a seek from the frame's own packet gave the frame after it), and so is
    // every frame after.
    TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 40;
    std::ostringstream wrong;
    std::vector<uint8_t> px;
    for (const int k : {made->N - 1, made->N - 20, 100, 50}) {
      TIEMediaGraph graph;
      std::string error;
      ASSERT_TRUE(graph.Open(made->Clip, error)) << error;
      if (!mediaseeks::IsFfmpegs(graph, made->Frames, kFrameBytes, k, px)) wrong << " " << k;
      EXPECT_EQ(graph.FrameCount(), made->N) << "after seeking frame " << k;
    }
    EXPECT_EQ(wrong.str(), "") << "first seeks that did not give ffmpeg's frame";
    return;
  }
  EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(made->Clip, made->Frames, kFrameBytes, made->N, std::max(c.Group, 8),
                                         double(kW) * kH * 40, 223u, 29u, 40),
            "")
      << "frames that are not ffmpeg's on one thread, by the way they were sought";
}

// The first seek of a clip read as its frames are asked for decodes from the key frame before the
// frame, and reads the packets from there: of an intra-only coding, the frame's own packet (and
// one more where the demuxer lands before it), of the others at most a group and the decoder's
// delay. A reading from the first packet would read some 100 to 160 packets for these frames, as
// every one of these clips did before. In a damaged clip the frames sought lie past the damage:
// the packets found suspect at opening were decoded there, and those whose damage no header shows
// decode as they do in a reading from the first packet.
TEST_P(MediaIntra, FirstFarSeekReadsFromTheKeyFrameBefore) {
  const TIntraClip& c = GetParam();
  if (!HasEncoder(c.Encoder)) GTEST_SKIP() << "ffmpeg lacks the encoder " << c.Encoder;
  if (!c.Keyed) GTEST_SKIP() << "a coding read from the first packet";
  if (c.Damage == kHiddenNoise) GTEST_SKIP() << "every group damaged";
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const int n = made->N;
  TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 40;
  const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(*made, kFrameBytes, {n - 1, n - 20, n - 31, 130}, c.Group + 12, c.Group + 24);
  EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
  EXPECT_EQ(seeks.Costly, "") << "first seeks that decoded more than a group (frame/threads:pictures)";
  EXPECT_EQ(seeks.Read, "") << "first seeks that read more than a group's packets (frame/threads:packets)";
}

// A VP8 frame whose modes run out of its first partition: its decoder leaves the rows after as
// the memory it reuses held, without a word, and so a run from the key frame before gives another
// picture for it and the frames made from it than a reading from the first packet. The first seek
// of a clip read as its frames are asked for, to such a frame or one after it in its group, sees
// the rows left undecoded (the pattern its pictures were filled with) and reads from the first
// packet: ffmpeg's frame (before, the run from the key frame's picture), on one thread and on eight.
// Also where the frame is a hidden one (an alternate reference) whose tokens run out: its picture,
// which never comes out, is looked at once a later one does.
TEST_P(MediaIntra, FirstSeekPastRowsLeftUndecodedIsFfmpegs) {
  const TIntraClip& c = GetParam();
  if (c.Damage != kModeNoise && c.Damage != kHiddenNoise) GTEST_SKIP() << "no rows left undecoded";
  if (!HasEncoder(c.Encoder)) GTEST_SKIP() << "ffmpeg lacks the encoder " << c.Encoder;
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 40;
  const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(*made, kFrameBytes, {113, 115, 119, 84, 40}, made->N * 2, made->N * 2);
  EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
}

std::string CaseName(const ::testing::TestParamInfo<TIntraClip>& Info) { return Info.param.Name; }

// A suite of each table, that CTest runs side by side (each makes every table's clips once).
INSTANTIATE_TEST_SUITE_P(Intra, MediaIntra, ::testing::ValuesIn(kIntra), CaseName);
INSTANTIATE_TEST_SUITE_P(DamagedMjpeg, MediaIntra, ::testing::ValuesIn(kDamagedMjpeg), CaseName);
INSTANTIATE_TEST_SUITE_P(Vpx, MediaIntra, ::testing::ValuesIn(kVpx), CaseName);
INSTANTIATE_TEST_SUITE_P(Vp8, MediaIntra, ::testing::ValuesIn(kVp8Clips), CaseName);
INSTANTIATE_TEST_SUITE_P(DamagedVp8, MediaIntra, ::testing::ValuesIn(kDamagedVp8), CaseName);
INSTANTIATE_TEST_SUITE_P(Raw, MediaIntra, ::testing::ValuesIn(kRaw), CaseName);
INSTANTIATE_TEST_SUITE_P(DamagedRaw, MediaIntra, ::testing::ValuesIn(kDamagedRaw), CaseName);

}  // namespace
}  // namespace media_intra
