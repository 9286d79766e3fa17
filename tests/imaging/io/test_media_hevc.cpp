// Video frames of H.265 clips made by x265: closed groups (IDR pictures), closed groups whose IDR
// pictures have leading pictures made from them (RADL, shown before them), and open groups (CRA
// pictures with leading pictures that refer to the group before, B-frames in a pyramid), in
// Matroska, MP4, a transport stream and a raw stream, an open-group clip cut inside a group, and
// open-group clips some of whose CRA pictures are marked BLA, as a splicer marks where it joined
// two streams (the leading pictures after a BLA picture that refer to the group before are never
// shown: every frame after the first one is a few frames on; and BLA pictures without them).
// Every frame, sought in orders drawn from fixed seeds (far ahead, back, and scrambled), on one
// decoding thread and on eight, in a clip read whole at opening and in one read as its frames are
// asked for, is the frame ffmpeg shows on one thread, to the bit. A clip read as its frames are
// asked for reaches a far frame from the random-access point before it, not from its first packet
// (before, the first seek to frame 9000 of a 10-minute 720p clip read some 9000 pictures); a
// frame among a CRA picture's leading pictures that refer to the group before comes from the
// random-access point before that one, and one among an IDR picture's leading pictures from that
// IDR picture.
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

// The clips a suite makes: the encodings and their copies in one ffmpeg run each. The BLA pictures
// with leading pictures and those without are two suites (together they took most of two minutes
// under the sanitizers on a busy machine).
enum THevcKind { kClosed, kOpen, kRadl, kBla, kBlaNoLeading };

struct THevcClip {
  const char* Name;
  const char* Ext;
  THevcKind Kind;
  // The source it is copied from (see Sources): a raw stream, or cut at its 82nd frame (at the
  // CRA picture before it: a clip that starts with leading pictures its decoder passes over).
  const char* Copy;
  // As ffmpeg counts them; 0: the pictures the rewrite of its source to BLA pictures left shown.
  int Frames;
  // The source: "closed" (IDR pictures), "open" (CRA pictures), "radl" (IDR pictures with two
  // leading pictures each), "bla" (the open one's second CRA picture marked BLA_W_LP: its
  // leading pictures are never shown), "bla-nolp" (the open one without its leading pictures, its
  // first CRA picture marked BLA_W_RADL and its third BLA_N_LP).
  const char* Source;
};

void PrintTo(const THevcClip& C, std::ostream* Os) { *Os << C.Name; }

constexpr const char* kRaw = "-bsf:v hevc_mp4toannexb";
const THevcClip kClips[] = {
    {"ClosedMkv", "mkv", kClosed, "", kFrames, "closed"},
    {"ClosedMp4", "mp4", kClosed, "", kFrames, "closed"},
    {"ClosedTs", "ts", kClosed, "", kFrames, "closed"},
    {"ClosedRaw", "hevc", kClosed, kRaw, kFrames, "closed"},
    {"OpenMkv", "mkv", kOpen, "", kFrames, "open"},
    {"OpenMp4", "mp4", kOpen, "", kFrames, "open"},
    {"OpenTs", "ts", kOpen, "", kFrames, "open"},
    {"OpenRaw", "hevc", kOpen, kRaw, kFrames, "open"},
    {"OpenCutMkv", "mkv", kOpen, "-ss 3.3", kFrames - kGroup, "open"},
    {"RadlMkv", "mkv", kRadl, "", kFrames, "radl"},
    {"RadlTs", "ts", kRadl, "", kFrames, "radl"},
    {"RadlRaw", "hevc", kRadl, kRaw, kFrames, "radl"},
    {"BlaMkv", "mkv", kBla, "", 0, "bla"},
    {"BlaMp4", "mp4", kBla, "", 0, "bla"},
    {"BlaTs", "ts", kBla, "", 0, "bla"},
    {"BlaRaw", "hevc", kBla, kRaw, 0, "bla"},
    {"BlaNoLeadingMkv", "mkv", kBlaNoLeading, "", 0, "bla-nolp"},
    {"BlaNoLeadingRaw", "hevc", kBlaNoLeading, kRaw, 0, "bla-nolp"},
};

// Marks CRA pictures of an H.265 clip in MP4 (units with 4-byte lengths) as BLA pictures where
// they stand, as a splicer marks where it joined two streams: the I-th CRA picture in decode order
// becomes a picture of NAL unit type Types[I] (16 BLA_W_LP, 17 BLA_W_RADL, 18 BLA_N_LP; 0 stays a
// CRA picture). Its packets are found where ffprobe places them. Returns the pictures a decoder
// shows (all but the leading pictures after a BLA picture that refer to pictures before it,
// RASL), and in Rasl those it does not; -1 when a packet does not read as whole units.
int MarkBla(const std::string& Clip, const std::vector<int>& Types, int& Rasl) {
  std::vector<uint8_t> bytes = ReadAll(Clip);
  std::vector<std::pair<size_t, size_t>> places;
  if (!mediaseeks::PacketPlaces(Clip, bytes.size(), places)) return -1;
  int cra = 0, shown = 0;
  bool afterBla = false;
  Rasl = 0;
  for (auto [at, size] : places) {
    const size_t end = at + size;
    bool picture = false, rasl = false;
    while (at < end) {
      if (end - at < 6) return -1;
      const size_t length = (size_t(bytes[at]) << 24) | (size_t(bytes[at + 1]) << 16) | (size_t(bytes[at + 2]) << 8) | bytes[at + 3];
      uint8_t& header = bytes[at + 4];
      if (length < 2 || length > end - at - 4) return -1;
      at += 4 + length;
      int type = (header >> 1) & 0x3F;
      if (type == 21 && size_t(cra) < Types.size() && Types[size_t(cra)] != 0) {
        header = uint8_t((header & 0x81) | (Types[size_t(cra)] << 1));
        type = Types[size_t(cra)];
      }
      if (type == 21 || (type >= 16 && type <= 18)) ++cra;
      if (type >= 32) continue;
      picture = true;
      if (type >= 16 && type <= 21) afterBla = type <= 18;
      rasl = type == 8 || type == 9;
    }
    if (!picture) continue;
    if (rasl && afterBla) ++Rasl;
    else ++shown;
  }
  return mediaseeks::WriteBytes(Clip, bytes) ? shown : -1;
}

std::vector<THevcClip> OfKind(THevcKind Kind) {
  std::vector<THevcClip> clips;
  for (const THevcClip& k : kClips)
    if (k.Kind == Kind) clips.push_back(k);
  return clips;
}

using mediaseeks::TMadeClip;

class MediaHevc : public mediaseeks::TMadeClipSuite<THevcClip> {
protected:
  // The clips of C's kind (the suite's): the encodings in one ffmpeg run, the sources marked with
  // BLA pictures made from the open one in another, the copies in one more, and ffmpeg's frames
  // of every clip in another.
  static const TMadeClip* Make(const THevcClip& C) {
    if (!Dir) {
      Dir = new TTempDir;
      Made = new std::map<std::string, TMadeClip>;
    }
    if (!Made->count(C.Name)) MakeKind(C.Kind);
    const TMadeClip& m = (*Made)[C.Name];
    return m.N == (C.Frames > 0 ? C.Frames : Shown[C.Source]) ? &m : nullptr;
  }
  static void MakeKind(THevcKind Kind) {
    const std::vector<THevcClip> clips = OfKind(Kind);
    std::string encode = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" +
                         std::to_string(kH) + ":rate=25";
    const bool bla = Kind == kBla || Kind == kBlaNoLeading;
    const char* encoded = Kind == kClosed ? "closed" : Kind == kRadl ? "radl" : "open";
    encode += " -map 0:v -frames:v " + std::to_string(kFrames) + " -c:v libx265 -pix_fmt yuv420p -x265-params keyint=" +
              std::to_string(kGroup) + ":min-keyint=" + std::to_string(kGroup) +
              ":bframes=4:b-pyramid=1:open-gop=" + (Kind == kOpen || bla ? "1" : "0") +
              (Kind == kRadl ? ":radl=2" : "") + ":log-level=none";
    EXPECT_EQ(iotest::MadeOnceARun(encode, *Dir / (std::string(encoded) + ".mkv")), 0) << encode;
    if (bla) {
      // Copied into MP4, where ffprobe tells where each packet lies (without its leading pictures,
      // for the suite of BLA pictures without them), each then marked where it stands.
      const bool leading = Kind == kBla;
      const std::string source = leading ? "bla" : "bla-nolp";
      const std::string mark = "ffmpeg -nostdin -v error -y -i " + (*Dir / "open.mkv") + " -map 0:v -c copy " +
                               (leading ? std::string() : std::string("-bsf:v filter_units=remove_types=8\\|9 ")) +
                               (*Dir / (source + ".mp4"));
      EXPECT_EQ(Shell(mark), 0) << mark;
      int rasl = 0;
      Shown[source] = MarkBla(*Dir / (source + ".mp4"), leading ? std::vector<int>{0, 16} : std::vector<int>{17, 0, 18}, rasl);
      if (leading) {
        EXPECT_GT(rasl, 0) << "leading pictures after the BLA picture that are never shown";
      } else {
        EXPECT_EQ(rasl, 0);
      }
    }
    std::string copy = "ffmpeg -nostdin -v error -y";
    std::string outputs;
    std::vector<std::string> names;
    int i = 0;
    for (const THevcClip& k : clips) {
      const std::string clip = *Dir / (std::string(k.Name) + "." + k.Ext);
      const std::string source = *Dir / (std::string(k.Source) + (bla ? ".mp4" : ".mkv"));
      const std::string options = k.Copy;
      const bool seeks = options.rfind("-ss ", 0) == 0;
      copy += (seeks ? " " + options : std::string()) + " -i " + source;
      outputs += " -map " + std::to_string(i) + ":v -c copy " + (seeks ? std::string() : options + " ") + clip;
      (*Made)[k.Name].Clip = clip;
      names.push_back(k.Name);
      ++i;
    }
    copy += outputs;
    EXPECT_EQ(Shell(copy), 0) << copy;
    DecodeMade(names, kFrameBytes);
  }
  // The pictures shown of each source marked with BLA pictures (see MarkBla).
  static inline std::map<std::string, int> Shown;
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
  const bool raw = std::string(c.Ext) == "hevc";  // no times to seek by: read from the first packet
  // The last group's key picture (a clip made or cut at its key pictures has one every kGroup
  // frames, as many frames back as were never shown before it: a cut, leading pictures after a BLA
  // picture), the leading picture shown before it, the last frame, frames of the group before, and
  // the second group's key picture and the frame before it (in "bla", the BLA picture, its leading
  // pictures not shown).
  const int gone = kFrames - n, last = (kFrames - 1) / kGroup * kGroup - gone;
  const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(
      *made, kFrameBytes, {n - 1, last, last - 1, last - kGroup - 2, last - kGroup + 10, 2 * kGroup - gone, 2 * kGroup - gone - 1},
      kGroup + 12, raw ? INT64_MAX : 3 * kGroup);
  EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
  EXPECT_EQ(seeks.Costly, "") << "first seeks that decoded more than a group (frame/threads:pictures)";
  EXPECT_EQ(seeks.Read, "") << "first seeks that read more than a group's packets (frame/threads:packets)";
}

std::string CaseName(const ::testing::TestParamInfo<THevcClip>& Info) { return Info.param.Name; }

// A suite of each kind, that CTest runs side by side.
INSTANTIATE_TEST_SUITE_P(ClosedGops, MediaHevc, ::testing::ValuesIn(OfKind(kClosed)), CaseName);
INSTANTIATE_TEST_SUITE_P(OpenGops, MediaHevc, ::testing::ValuesIn(OfKind(kOpen)), CaseName);
INSTANTIATE_TEST_SUITE_P(RadlGops, MediaHevc, ::testing::ValuesIn(OfKind(kRadl)), CaseName);
INSTANTIATE_TEST_SUITE_P(BlaGops, MediaHevc, ::testing::ValuesIn(OfKind(kBla)), CaseName);
INSTANTIATE_TEST_SUITE_P(BlaNoLeadingGops, MediaHevc, ::testing::ValuesIn(OfKind(kBlaNoLeading)), CaseName);

}  // namespace
}  // namespace media_hevc
