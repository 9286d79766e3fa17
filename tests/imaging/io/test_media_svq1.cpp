// Video frames of Sorenson Video 1 (SVQ1) clips, whose packets the media graph reads while
// indexing (each picture's header, and the codes of all its blocks walked: a packet whose codes
// walk within it is whole, a whole intra picture a key frame; see iemediasvq1.h): made by ffmpeg's
// encoder (a key frame every 30) in MOV, AVI and Matroska, and damaged after they are made: noise
// on whole packets (ffmpeg's noise filter: its decoder refuses most, a key frame among them),
// bytes of the blocks' codes changed (the header left), and one bit of them changed (its decoder
// refuses some such pictures and draws the others, as their codes say). Every frame, sought any
// way, is the frame ffmpeg shows on one thread, and a clip read as its frames are asked for
// reaches a far frame from the key frame before it (before, its first seek read every packet from
// the first: 100 and more pictures for these frames). The packet reader is checked against what
// the decoder does: every packet of the encoder's clips walks to its end, every packet ffmpeg
// refuses is a suspect, every other it shows, and packets made by hand read as the table says.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "imaging/io/iemediagraph.h"
#include "imaging/io/iemediaintra.h"
#include "imaging/io/iemediasvq1.h"
#include "iotestcodecs.h"
#include "mediaseeks.h"

using namespace iotest;

// A namespace of its own: the folder's test files are compiled together in unity batches.
namespace media_svq1 {
namespace {

constexpr int kW = 160, kH = 120, kFrames = 120, kGroup = 30;
constexpr size_t kFrameBytes = size_t(kW) * kH * 3;

int Shell(const std::string& Cmd) { return std::system(Cmd.c_str()); }

bool HasSvq1() { return mediaseeks::FfmpegHasEncoder(" svq1 "); }

// How a clip is damaged after it is made, at packets kDamaged.
enum TDamage {
  kWhole,       // as made
  kNoise,       // ffmpeg's noise filter on each packet (header and codes alike)
  kBlockNoise,  // bytes of the blocks' codes changed, the header left: refused
  kOneBit,      // one bit of the blocks' codes changed: refused or drawn, as the codes say
};

struct TSvq1Clip {
  const char* Name;
  const char* Ext;
  TDamage Damage = kWhole;
};

void PrintTo(const TSvq1Clip& C, std::ostream* Os) { *Os << C.Name; }

// The packets damaged: a key frame (30) and others apart, before the far frames sought.
const std::vector<int> kDamaged = {30, 47, 48, 61, 77};

constexpr const char* kVideo = "-c:v svq1 -g 30";
const TSvq1Clip kSvq1[] = {
    {"Mov", "mov"},
    {"Avi", "avi"},
    {"Mkv", "mkv"},
};
const TSvq1Clip kDamagedSvq1[] = {
    {"NoiseMov", "mov", kNoise},
    {"NoiseMkv", "mkv", kNoise},
    {"BlockNoiseMov", "mov", kBlockNoise},
    {"BlockNoiseMkv", "mkv", kBlockNoise},
    {"OneBitMov", "mov", kOneBit},
};

// Damages the packets At of Clip where they stand (ffprobe places a MOV packet at its data, a
// Matroska one a few bytes before it) as Damage says; false when a packet is not found.
bool DamagePackets(const std::string& Clip, const std::vector<int>& At, TDamage Damage) {
  std::vector<uint8_t> bytes = ReadAll(Clip);
  std::vector<std::pair<size_t, size_t>> where;  // position, size
  if (!mediaseeks::PacketPlaces(Clip, bytes.size(), where)) return false;
  for (size_t i = 0; i < At.size(); ++i) {
    const int k = At[i];
    if (size_t(k) >= where.size() || where[size_t(k)].second < 100) return false;
    const auto [from, size] = where[size_t(k)];
    if (Damage == kBlockNoise) {
      for (size_t b = from + 12; b < from + size; b += 37) bytes[b] ^= 0xA5;
    } else if (Damage == kOneBit) {
      // Bits apart in the blocks' codes, from the first bytes to the last.
      const size_t bit = 96 + (size * 8 - 128) * (i + 1) / (At.size() + 1);
      bytes[from + bit / 8] ^= uint8_t(0x80 >> (bit % 8));
    }
  }
  return mediaseeks::WriteBytes(Clip, bytes);
}

using mediaseeks::TMadeClip;

class MediaSvq1 : public mediaseeks::TMadeClipSuite<TSvq1Clip> {
protected:
  // The clips of C's table, each encoded and damaged, then ffmpeg's frames of all of them in one
  // run; C's, nil where it is missing.
  static const TMadeClip* Make(const TSvq1Clip& C) {
    return MadeFrom(C, {{std::begin(kSvq1), std::end(kSvq1)}, {std::begin(kDamagedSvq1), std::end(kDamagedSvq1)}}, kFrames / 2,
                    [](const TSvq1Clip& K, const std::string& Clip) -> size_t {
                      const std::string make =
                          mediaseeks::MakeClipCommand(kW, kH, kFrames, kVideo, K.Damage == kNoise ? kDamaged : std::vector<int>{});
                      EXPECT_EQ(Shell(make + " " + Clip), 0) << make;
                      if (K.Damage == kBlockNoise || K.Damage == kOneBit) {
                        EXPECT_TRUE(DamagePackets(Clip, kDamaged, K.Damage)) << K.Name;
                      }
                      return kFrameBytes;
                    });
  }
};

// Every frame sought any way (read whole at opening and as its frames are asked for, on one
// decoding thread and on eight; as a person scrubs and in a scrambled order) is ffmpeg's, and the
// clip counts ffmpeg's frames.
TEST_P(MediaSvq1, EveryFrameSoughtAnyWayIsFfmpegsOneThreadFrame) {
  if (!HasSvq1()) GTEST_SKIP() << "ffmpeg lacks the encoder svq1";
  const TMadeClip* made = Make(GetParam());
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(made->Clip, made->Frames, kFrameBytes, made->N, kGroup, double(kW) * kH * 40, 97u, 13u, 40), "")
      << "frames that are not ffmpeg's on one thread, by the way they were sought";
}

// The first seek of a clip read as its frames are asked for decodes from the key frame before the
// frame, and reads the packets from there: at most a group. A reading from the first packet would
// decode some 76 to 120 pictures for these frames, as every one of these clips did before. In a
// damaged clip the frames sought lie past the damage: the packets found suspect at opening were
// decoded there.
TEST_P(MediaSvq1, FirstFarSeekReadsFromTheKeyFrameBefore) {
  if (!HasSvq1()) GTEST_SKIP() << "ffmpeg lacks the encoder svq1";
  const TMadeClip* made = Make(GetParam());
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const int n = made->N;
  TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 40;
  const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(*made, kFrameBytes, {n - 1, n - 20, n - 31, 91, 75}, kGroup + 1, kGroup + 3);
  EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
  // One bit changed: the groups decoded around its refused pictures at opening (with pictures the
  // decoder drew changed among them) keep their places unknown, so a seek past them reads from the
  // first packet, as before.
  if (GetParam().Damage == kOneBit) return;
  EXPECT_EQ(seeks.Costly, "") << "first seeks that decoded more than from the key frame before (frame/threads:pictures)";
  EXPECT_EQ(seeks.Read, "") << "first seeks that read more than from the key frame before (frame/threads:packets)";
}

std::string CaseName(const ::testing::TestParamInfo<TSvq1Clip>& Info) { return Info.param.Name; }

// A suite of each table, that CTest runs side by side (each makes its table's clips once).
INSTANTIATE_TEST_SUITE_P(Svq1, MediaSvq1, ::testing::ValuesIn(kSvq1), CaseName);
INSTANTIATE_TEST_SUITE_P(DamagedSvq1, MediaSvq1, ::testing::ValuesIn(kDamagedSvq1), CaseName);

// ---- the packet reader against the decoder ----

// A MOV clip made with Video (N frames at W x H), its bytes and its packets' places (a MOV
// packet's place is its data); false where it was not made.
struct TPackets {
  std::string Clip;
  std::vector<uint8_t> Bytes;
  std::vector<std::pair<size_t, size_t>> Places;
  std::vector<uint8_t> Packet(size_t K) const {
    return {Bytes.begin() + std::ptrdiff_t(Places[K].first), Bytes.begin() + std::ptrdiff_t(Places[K].first + Places[K].second)};
  }
};
bool MakePackets(TTempDir& Dir, const std::string& Video, int W, int H, int N, TPackets& P) {
  P.Clip = Dir / "packets.mov";
  const std::string make = mediaseeks::MakeClipCommand(W, H, N, Video, {}) + " " + P.Clip;
  if (Shell(make) != 0) return false;
  P.Bytes = ReadAll(P.Clip);
  return mediaseeks::PacketPlaces(P.Clip, P.Bytes.size(), P.Places) && P.Places.size() == size_t(N);
}

// The places of the packets of Clip that ffmpeg shows a frame of, on one thread.
std::set<size_t> ShownPackets(const std::string& Clip) {
  std::set<size_t> shown;
  std::istringstream frames(mediaseeks::CommandOutput("ffprobe -v quiet -threads 1 -select_streams v:0 -show_entries frame=pkt_pos -of csv=p=0 " + Clip));
  for (std::string line; std::getline(frames, line);)
    if (!line.empty() && line[0] != 'N') shown.insert(size_t(std::stoull(line)));
  return shown;
}

// Every packet of the encoder's clips (fixed sizes its header names by a code, a size of its own,
// one whose chroma planes' side is not a whole quarter of the luma's, a key frame every 30 and
// every 7) reads whole, its codes walked to its last 32 bits (the encoder pads a picture to
// 32 bits: the walk follows the decoder's reading bit for bit), and is a key frame exactly where it
// is intra.
TEST(MediaSvq1Packets, EveryEncoderPacketWalksToItsEnd) {
  if (!HasSvq1()) GTEST_SKIP() << "ffmpeg lacks the encoder svq1";
  TTempDir dir;
  struct TCase {
    int W, H, Group;
  } cases[] = {{160, 120, 30}, {128, 96, 7}, {320, 240, 7}, {136, 88, 30}, {66, 50, 7}};
  for (const TCase& c : cases) {
    TPackets p;
    const std::string video = "-c:v svq1 -g " + std::to_string(c.Group);
    ASSERT_TRUE(MakePackets(dir, video, c.W, c.H, 16, p)) << c.W << "x" << c.H;
    const std::unique_ptr<iemedia::TKeyHeaders> keys = iemedia::TKeyHeaders::For(AV_CODEC_ID_SVQ1, c.W, c.H);
    ASSERT_TRUE(keys != nullptr);
    std::ostringstream wrong;
    for (size_t k = 0; k < p.Places.size(); ++k) {
      const std::vector<uint8_t> packet = p.Packet(k);
      const iemedia::TSvq1Frame f = iemedia::Svq1Frame(packet.data(), packet.size(), c.W, c.H);
      const bool intra = k % size_t(c.Group) == 0;
      if (!f.Whole || f.Kind != (intra ? 0 : 1) || f.End > packet.size() * 8 || f.End + 32 <= packet.size() * 8)
        wrong << " " << k << ":" << f.Whole << f.Kind << "/" << f.End << "of" << packet.size() * 8;
      const iemedia::TKeyPicture key = keys->Read(packet.data(), packet.size(), intra);
      if (!key.Whole || key.Key != intra || !keys->DecodesWhole(packet.data(), packet.size())) wrong << " " << k << ":key";
    }
    EXPECT_TRUE(keys->Any());
    EXPECT_EQ(wrong.str(), "") << c.W << "x" << c.H << ": packets (whole, kind / bits) that do not read as the encoder wrote them";
  }
}

// Clips with noise on many packets (ffmpeg's noise filter, several amounts) and one bit changed in
// others, intra and inter: every packet ffmpeg refuses (shows no frame of) is a suspect, and every
// other it shows but a few whose codes run past the packet (the decoder reads zeros there) or
// leave an intra block undrawn, which the reader takes for suspects too.
TEST(MediaSvq1Packets, EveryPacketTheDecoderRefusesIsASuspect) {
  if (!HasSvq1()) GTEST_SKIP() << "ffmpeg lacks the encoder svq1";
  TTempDir dir;
  constexpr int kSmallW = 128, kSmallH = 96, kN = 60;
  int refused = 0, shownSuspects = 0, shownDamaged = 0;
  for (const char* noise : {"20", "100", "1000"}) {
    TPackets p;
    const std::string video = std::string("-c:v svq1 -g 10 -bsf:v \"noise=amount=eq(mod(n\\,3)\\,1)*") + noise + "\"";
    ASSERT_TRUE(MakePackets(dir, video, kSmallW, kSmallH, kN, p)) << video;
    // And one bit changed in every third packet (the others), at a place of its own.
    for (size_t k = 2; k < p.Places.size(); k += 3) {
      const size_t bits = p.Places[k].second * 8, bit = 44 + (k * 7919) % (bits - 44);
      p.Bytes[p.Places[k].first + bit / 8] ^= uint8_t(0x80 >> (bit % 8));
    }
    ASSERT_TRUE(mediaseeks::WriteBytes(p.Clip, p.Bytes));
    const std::set<size_t> shown = ShownPackets(p.Clip);
    std::ostringstream loose;
    for (size_t k = 0; k < p.Places.size(); ++k) {
      const std::vector<uint8_t> packet = p.Packet(k);
      const bool whole = iemedia::Svq1Frame(packet.data(), packet.size(), kSmallW, kSmallH).Whole;
      if (!shown.count(p.Places[k].first)) {
        ++refused;
        if (whole) loose << " " << k;
      } else {
        shownDamaged += k % 3 != 0 ? 1 : 0;
        shownSuspects += whole ? 0 : 1;
      }
    }
    EXPECT_EQ(loose.str(), "") << noise << ": packets ffmpeg refuses that the reader finds whole";
  }
  EXPECT_GE(refused, 30) << "the damage should make ffmpeg refuse a good many packets";
  EXPECT_GE(shownDamaged, 10) << "and show others it changed";
  EXPECT_LE(shownSuspects, 6) << "packets ffmpeg shows that the reader finds suspect";
}

// Packets made by hand from an intra and an inter packet of an encoder's clip, read in turn by one
// reader: whether each reads whole and is a key frame.
TEST(MediaSvq1Packets, HandMadePacketsReadAsTheirBytesSay) {
  if (!HasSvq1()) GTEST_SKIP() << "ffmpeg lacks the encoder svq1";
  TTempDir dir;
  TPackets p;
  // A size of its own: the intra header's width and height (bits 40 to 63).
  ASSERT_TRUE(MakePackets(dir, "-c:v svq1 -g 4", 136, 88, 8, p));
  const std::vector<uint8_t> intra = p.Packet(4), inter = p.Packet(5);
  // The kind: bits 30 and 31.
  ASSERT_EQ(intra[3] & 3, 0);
  ASSERT_EQ(inter[3] & 3, 1);
  const auto cut = [](std::vector<uint8_t> B, size_t N) { return B.resize(N), B; };
  const auto flip = [](std::vector<uint8_t> B, size_t Bit) { return B[Bit / 8] ^= uint8_t(0x80 >> (Bit % 8)), B; };
  const auto kind = [](std::vector<uint8_t> B, int K) { return B[3] = uint8_t((B[3] & ~3) | K), B; };
  struct THand {
    const char* Name;
    std::vector<uint8_t> Bytes;
    bool Whole, Key;
  } hands[] = {
      {"Intra", intra, true, true},
      {"Inter", inter, true, false},
      // Droppable: drawn, not a reference.
      {"Droppable", kind(inter, 2), true, false},
      {"FourthKind", kind(inter, 3), false, false},
      {"Empty", {}, false, false},
      {"FrameCode", flip(intra, 10), false, false},
      // The temporal reference and the five bits after an intra picture's kind are not looked at.
      {"TemporalReference", flip(intra, 25), true, true},
      {"BitsAfterKind", flip(intra, 34), true, true},
      // A width of 200 rather than 136 (larger than the stream's: refused).
      {"OtherSize", flip(intra, 45), false, false},
      // The first of the two bits after the header (an intra picture's at 64, an inter one's at 32).
      {"IntraFlag", flip(intra, 64), false, false},
      {"InterFlag", flip(inter, 32), false, false},
      {"IntraCutShort", cut(intra, intra.size() / 2), false, false},
      {"InterCutShort", cut(inter, inter.size() / 2), false, false},
      {"IntraAgain", intra, true, true},
  };
  const std::unique_ptr<iemedia::TKeyHeaders> keys = iemedia::TKeyHeaders::Make(iemedia::TKeyCoding::Svq1, 136, 88);
  ASSERT_TRUE(keys != nullptr);
  for (const THand& h : hands) {
    const iemedia::TKeyPicture key = keys->Read(h.Bytes.data(), h.Bytes.size(), false);
    EXPECT_EQ(key.Whole, h.Whole) << h.Name;
    EXPECT_EQ(key.Key, h.Key) << h.Name;
  }
  EXPECT_TRUE(keys->Any());
  // A first packet that is not an intra picture: the container's key frames.
  const std::unique_ptr<iemedia::TKeyHeaders> late = iemedia::TKeyHeaders::For(AV_CODEC_ID_SVQ1, 136, 88);
  EXPECT_FALSE(late->Read(inter.data(), inter.size(), false).Key);
  EXPECT_TRUE(late->Read(inter.data(), inter.size(), true).Key);
  EXPECT_FALSE(late->Any());
  // Pictures too small for a chroma plane: no reader.
  EXPECT_TRUE(iemedia::TKeyHeaders::For(AV_CODEC_ID_SVQ1, 3, 88) == nullptr);
}

}  // namespace
}  // namespace media_svq1
