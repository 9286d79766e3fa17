// Video frames of Theora clips, whose packets the media graph reads while indexing (each data
// packet's frame header, and the structure of its frame before the AC coefficients' tokens:
// coded flags, modes, motion vectors, quantiser indices, the DC tokens): made by ffmpeg's encoder
// (a key frame every 30) in Ogg, Matroska, AVI and NUT, 4:2:0, 4:2:2 and 4:4:4, of a size that
// leaves super blocks part outside the frame, and damaged after they are made: noise on whole
// packets (ffmpeg's noise filter: its decoder refuses some, a key frame among them), packets cut
// short (cut to a few bytes: refused; cut in their tokens: decoded without a word, the blocks the
// tokens do not reach left as the memory the decoder reuses held), and data packets made header
// packets (refused; an identity header that does not read makes the decoder refuse every packet
// after, through a flush too), some with the identification header's version made 3.2.0 (read
// as 3.2.1). Every frame, sought any way, is the frame ffmpeg shows on one thread, and a
// clip read as its frames are asked for reaches a far frame from the key frame before it (before,
// its first seek read every packet from the first: 130 and more pictures for these frames, 3,911
// and some 1.4 s of processor time for frame 3910 of a 4000-frame 320x240 clip). The packet
// reader is checked against what the decoder does: every packet of the encoder's clips reads
// whole, its tokens walked to its last byte; every packet ffmpeg refuses is a suspect; and packets
// made by hand read as the table says.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "imaging/io/iemediatheora.h"
#include "iotestcodecs.h"
#include "mediaseeks.h"

using namespace iotest;

// A namespace of its own: the folder's test files are compiled together in unity batches.
namespace media_theora {
namespace {

// Sides not a multiple of 32: super blocks at the right and top edges part outside the frame.
constexpr int kW = 136, kH = 88, kFrames = 160, kGroup = 30;
constexpr size_t kFrameBytes = size_t(kW) * kH * 3;

int Shell(const std::string& Cmd) { return std::system(Cmd.c_str()); }

bool HasTheora() { return mediaseeks::FfmpegHasEncoder(" libtheora "); }

// How a clip is damaged after it is made, at packets kDamaged.
enum TDamage {
  kWhole,   // as made
  kNoise,   // ffmpeg's noise filter on each packet (headers and data alike)
  kCut,     // the first cut to 3 bytes (refused), the others to a third (their tokens run out)
  kHeaders,  // the first byte of each made 0x81, a header packet (refused)
  kIdentity  // packet 150 made an identity header (0x80) that does not read: the decoder refuses it
             // and every packet after, and keeps that through a flush
};

struct TTheoraClip {
  const char* Name;
  const char* Ext;
  const char* Video;  // ffmpeg's video options
  TDamage Damage = kWhole;
  // The identification header's version made 3.2.0 (320) after it is made (its decoder reads it
  // as the encoder's 3.2.1); 0 as made.
  int Version = 0;
};

void PrintTo(const TTheoraClip& C, std::ostream* Os) { *Os << C.Name; }

// The packets damaged: apart, a key frame (90) among them, and before the far frames sought.
const std::vector<int> kDamaged = {37, 80, 81, 90, 113};

constexpr const char* kQuality = "-c:v libtheora -g 30 -q:v 6 -pix_fmt yuv420p";
const TTheoraClip kTheora[] = {
    {"Ogg", "ogg", kQuality},
    {"Mkv", "mkv", kQuality},
    {"FourFourFourOgg", "ogg", "-c:v libtheora -g 30 -q:v 8 -pix_fmt yuv444p"},
    {"FourTwoTwoRateAvi", "avi", "-c:v libtheora -g 30 -b:v 300k -pix_fmt yuv422p"},
    {"Nut", "nut", kQuality},
    {"Version320Mkv", "mkv", kQuality, kWhole, 320},
};
const TTheoraClip kDamagedTheora[] = {
    {"NoiseOgg", "ogg", kQuality, kNoise},
    {"NoiseMkv", "mkv", kQuality, kNoise},
    {"CutMkv", "mkv", kQuality, kCut},
    {"CutOgg", "ogg", kQuality, kCut},
    {"HeadersMkv", "mkv", kQuality, kHeaders},
    {"IdentityHeaderOgg", "ogg", kQuality, kIdentity},
    {"Version320NoiseOgg", "ogg", kQuality, kNoise, 320},
};

// Where the data of the Matroska packet ffprobe places at Place (Size bytes) begins: after its
// block's track number, time and flags, the block's ID (a simple block's, or a block's of a
// group) and its size (of one byte, or two) before them; 0 where the bytes there are not such a
// block. Short the size's bytes.
bool IsBlockId(uint8_t B) { return B == 0xA3 || B == 0xA1; }
size_t BlockData(const std::vector<uint8_t>& B, size_t Place, size_t Size, int* Short = nullptr) {
  if (Place < 3 || Place + 4 + Size > B.size()) return 0;
  const size_t block = Size + 4;
  if (IsBlockId(B[Place - 2]) && B[Place - 1] == (0x80 | block) && block < 127) {
    if (Short) *Short = 1;
    return Place + 4;
  }
  if (IsBlockId(B[Place - 3]) && (B[Place - 2] & 0xC0) == 0x40 && ((size_t(B[Place - 2] & 0x3F) << 8) | B[Place - 1]) == block) {
    if (Short) *Short = 2;
    return Place + 4;
  }
  return 0;
}

// Cuts the Matroska packet at Place (Size bytes) to Left bytes (at least 1, at most Size - 2):
// its block's size made smaller, the bytes after it a Void element; false where it is not found.
bool CutBlock(std::vector<uint8_t>& B, size_t Place, size_t Size, size_t Left) {
  int sizeBytes = 0;
  const size_t data = BlockData(B, Place, Size, &sizeBytes);
  if (data == 0 || Left == 0 || Left + 2 > Size) return false;
  const size_t block = Left + 4, freed = Size - Left;
  if (sizeBytes == 1) {
    B[Place - 1] = uint8_t(0x80 | block);
  } else {
    B[Place - 2] = uint8_t(0x40 | (block >> 8));
    B[Place - 1] = uint8_t(block);
  }
  B[data + Left] = 0xEC;  // Void
  if (freed == 2) {
    B[data + Left + 1] = 0x80;
  } else {
    B[data + Left + 1] = uint8_t(0x40 | ((freed - 3) >> 8));
    B[data + Left + 2] = uint8_t(freed - 3);
  }
  return true;
}

// Damages the packets At of the Matroska clip Clip where they stand as Damage says; false when a
// packet is not found.
bool DamagePackets(const std::string& Clip, const std::vector<int>& At, TDamage Damage) {
  std::vector<uint8_t> bytes = ReadAll(Clip);
  std::vector<std::pair<size_t, size_t>> where;  // position, size
  if (!mediaseeks::PacketPlaces(Clip, bytes.size(), where)) return false;
  for (size_t i = 0; i < At.size(); ++i) {
    if (size_t(At[i]) >= where.size()) return false;
    const auto [place, size] = where[size_t(At[i])];
    const size_t data = BlockData(bytes, place, size);
    if (data == 0) return false;
    if (Damage == kHeaders) bytes[data] = 0x81;
    if (Damage == kIdentity) bytes[data] = 0x80;
    if (Damage == kCut && !CutBlock(bytes, place, size, i == 0 ? 3 : size / 3)) return false;
  }
  return mediaseeks::WriteBytes(Clip, bytes);
}

// Makes the version of the identification header in the Matroska clip Clip's extra data Version
// (320: 3.2.0); false where it is not found.
bool SetVersion(const std::string& Clip, int Version) {
  std::vector<uint8_t> bytes = ReadAll(Clip);
  static const uint8_t kIdentity[7] = {0x80, 't', 'h', 'e', 'o', 'r', 'a'};
  const auto at = std::search(bytes.begin(), bytes.end(), std::begin(kIdentity), std::end(kIdentity));
  if (at == bytes.end() || bytes.end() - at < 10) return false;
  at[7] = uint8_t(Version / 100), at[8] = uint8_t(Version / 10 % 10), at[9] = uint8_t(Version % 10);
  return mediaseeks::WriteBytes(Clip, bytes);
}

using mediaseeks::TMadeClip;

class MediaTheora : public mediaseeks::TMadeClipSuite<TTheoraClip> {
protected:
  // The clips of C's table, each encoded, the damaged ones damaged (an Ogg clip's bytes in a
  // Matroska clip first, then copied into Ogg), then ffmpeg's frames of all of them in one run;
  // C's, nil where it is missing.
  static const TMadeClip* Make(const TTheoraClip& C) {
    return MadeFrom(C,
                    {{std::begin(kTheora), std::end(kTheora)},
                     {std::begin(kDamagedTheora), std::end(kDamagedTheora)}},
                    kFrames / 2, [](const TTheoraClip& K, const std::string& Clip) -> size_t {
                      const std::string make = mediaseeks::MakeClipCommand(kW, kH, kFrames, K.Video,
                                                                           K.Damage == kNoise ? kDamaged : std::vector<int>{});
                      const bool edited = K.Damage == kCut || K.Damage == kHeaders || K.Damage == kIdentity || K.Version != 0;
                      const bool copied = edited && std::string(K.Ext) != "mkv";
                      const std::string first = copied ? Clip + ".mkv" : Clip;
                      EXPECT_EQ(Shell(make + " " + first), 0) << make;
                      if (K.Version != 0) {
                        EXPECT_TRUE(SetVersion(first, K.Version)) << K.Name;
                      }
                      if (edited && K.Damage != kWhole && K.Damage != kNoise) {
                        EXPECT_TRUE(DamagePackets(first, K.Damage == kIdentity ? std::vector<int>{150} : kDamaged, K.Damage)) << K.Name;
                      }
                      if (copied) {
                        const std::string copy = "ffmpeg -nostdin -v error -y -i " + first + " -c copy " + Clip;
                        EXPECT_EQ(Shell(copy), 0) << copy;
                      }
                      return kFrameBytes;
                    });
  }
};

// Every frame sought any way (read whole at opening and as its frames are asked for, on one
// decoding thread and on eight; as a person scrubs and in a scrambled order) is ffmpeg's, and the
// clip counts ffmpeg's frames.
TEST_P(MediaTheora, EveryFrameSoughtAnyWayIsFfmpegsOneThreadFrame) {
  if (!HasTheora()) GTEST_SKIP() << "ffmpeg lacks the encoder libtheora";
  const TMadeClip* made = Make(GetParam());
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(made->Clip, made->Frames, kFrameBytes, made->N, kGroup, double(kW) * kH * 40, 223u, 29u, 40),
            "")
      << "frames that are not ffmpeg's on one thread, by the way they were sought";
}

// The first seek of a clip read as its frames are asked for decodes from the key frame before the
// frame, and reads the packets from there: at most a group. A reading from the first packet would
// read some 130 to 160 packets for these frames, as every one of these clips did before. In a
// damaged clip the frames sought lie past the damage: the packets found suspect at opening were
// decoded there.
TEST_P(MediaTheora, FirstFarSeekReadsFromTheKeyFrameBefore) {
  if (!HasTheora()) GTEST_SKIP() << "ffmpeg lacks the encoder libtheora";
  const TMadeClip* made = Make(GetParam());
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const int n = made->N;
  TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 40;
  // A decoder on several threads is sent packets after the frame before it gives it: one that
  // would meet the identity header after the last frame's group (a suspect: frames 140 to 149)
  // reads from the first packet instead, as it must.
  const int last = GetParam().Damage == kIdentity ? 125 : n - 1;
  const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(*made, kFrameBytes, {last, n - 20, n - 31, 130}, kGroup + 12, kGroup + 24);
  EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
  EXPECT_EQ(seeks.Costly, "") << "first seeks that decoded more than a group (frame/threads:pictures)";
  EXPECT_EQ(seeks.Read, "") << "first seeks that read more than a group's packets (frame/threads:packets)";
}

// A packet whose tokens run out of bits decodes without a word, the blocks its tokens did not
// reach left as the memory the decoder reuses held, which differs between a run from a key frame
// and a reading from the first packet. The first seek of a clip read as its frames are asked for,
// to such a frame or one after it in its group, finds the packet's tokens do not walk and reads
// from the first packet: ffmpeg's frame (before, the run from the key frame's picture), on one
// thread and on eight.
TEST_P(MediaTheora, FirstSeekPastTokensCutShortIsFfmpegs) {
  if (GetParam().Damage != kCut) GTEST_SKIP() << "no tokens cut short";
  if (!HasTheora()) GTEST_SKIP() << "ffmpeg lacks the encoder libtheora";
  const TMadeClip* made = Make(GetParam());
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 40;
  // Packet 37 is refused: frame k is packet k + 1's from there on.
  const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(*made, kFrameBytes, {79, 80, 85, 88, 112, 117}, made->N * 2, made->N * 2);
  EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
}

std::string CaseName(const ::testing::TestParamInfo<TTheoraClip>& Info) { return Info.param.Name; }

// A suite of each table, that CTest runs side by side (each makes its table's clips once).
INSTANTIATE_TEST_SUITE_P(Theora, MediaTheora, ::testing::ValuesIn(kTheora), CaseName);
INSTANTIATE_TEST_SUITE_P(DamagedTheora, MediaTheora, ::testing::ValuesIn(kDamagedTheora), CaseName);

// ---- the packet reader against the decoder ----

// A clip made with Video (N frames at W x H, Matroska), its bytes, its packets' places and the
// data of each packet (where it begins, its size); false where it was not made.
struct TPackets {
  std::string Clip;
  std::vector<uint8_t> Bytes;
  std::vector<std::pair<size_t, size_t>> Places, Data;
  std::vector<uint8_t> Extra;  // the stream's extra data (ffprobe's)
};
bool MakePackets(TTempDir& Dir, const std::string& Name, const std::string& Video, int W, int H, int N, TPackets& P) {
  P.Clip = Dir / Name;
  const std::string make = mediaseeks::MakeClipCommand(W, H, N, Video, {}) + " " + P.Clip;
  if (Shell(make) != 0) return false;
  P.Bytes = ReadAll(P.Clip);
  // (An encoder leaves out a frame that repeats the one before: no packet.)
  if (!mediaseeks::PacketPlaces(P.Clip, P.Bytes.size(), P.Places) || P.Places.size() < size_t(N) / 2) return false;
  P.Data.clear();
  for (const auto& [place, size] : P.Places) {
    const size_t data = BlockData(P.Bytes, place, size);
    if (data == 0) return false;
    P.Data.emplace_back(data, size);
  }
  // The extra data as the demuxer gives it: the stream's codec private data, after its ID (63 A2)
  // and size.
  const std::string hex = mediaseeks::CommandOutput("ffprobe -v quiet -select_streams v:0 -show_entries stream=extradata_size -of csv=p=0 " + P.Clip);
  const size_t extra = size_t(std::strtoul(hex.c_str(), nullptr, 10));
  for (size_t i = 0; i + 4 < P.Bytes.size() && P.Extra.empty(); ++i) {
    if (P.Bytes[i] != 0x63 || P.Bytes[i + 1] != 0xA2) continue;
    // An EBML size of one to four bytes.
    const uint8_t first = P.Bytes[i + 2];
    const int length = first & 0x80 ? 1 : first & 0x40 ? 2 : first & 0x20 ? 3 : first & 0x10 ? 4 : 0;
    if (length == 0 || i + 2 + size_t(length) + extra > P.Bytes.size()) continue;
    size_t size = first & (0xFF >> length);
    for (int k = 1; k < length; ++k) size = (size << 8) | P.Bytes[i + 2 + size_t(k)];
    if (size == extra) P.Extra.assign(P.Bytes.begin() + std::ptrdiff_t(i + 2 + size_t(length)), P.Bytes.begin() + std::ptrdiff_t(i + 2 + size_t(length) + extra));
  }
  return !P.Extra.empty();
}

// Every packet of the encoder's clips (sizes whose super blocks lie part outside the frame, each
// chroma format, a quality and a bit rate, a key frame every 30 and every 7) reads whole, its
// tokens walked to its last byte (the walk ending in the packet's padding: it follows the
// decoder's reading bit for bit), and is a key frame exactly where its frame header says intra.
// The extra data read both as Matroska keeps it (Xiph-laced) and as the Ogg demuxer gives it.
TEST(MediaTheoraPackets, EveryEncoderPacketWalksToItsEnd) {
  if (!HasTheora()) GTEST_SKIP() << "ffmpeg lacks the encoder libtheora";
  TTempDir dir;
  struct TCase {
    int W, H;
    const char* Video;
  } cases[] = {{136, 88, "-c:v libtheora -g 30 -q:v 6 -pix_fmt yuv420p"},
               {200, 120, "-c:v libtheora -g 7 -b:v 200k -pix_fmt yuv422p"},
               {72, 40, "-c:v libtheora -g 30 -q:v 10 -pix_fmt yuv444p"},
               {320, 240, "-c:v libtheora -g 30 -q:v 2 -pix_fmt yuv420p"}};
  for (const TCase& c : cases) {
    TPackets p;
    ASSERT_TRUE(MakePackets(dir, "walk.mkv", c.Video, c.W, c.H, 40, p)) << c.Video;
    const iemedia::TTheoraStream stream = iemedia::TheoraStream(p.Extra.data(), p.Extra.size());
    ASSERT_TRUE(stream.Read) << c.Video;
    EXPECT_EQ(stream.MbWidth, (c.W + 15) / 16) << c.Video;
    EXPECT_EQ(stream.MbHeight, (c.H + 15) / 16) << c.Video;
    // The same headers, each after its 16-bit length.
    const uint8_t* e = p.Extra.data();
    size_t lengths[3] = {}, at = 1;
    for (int i = 0; i < 2; ++i) {
      while (e[at] == 255) lengths[i] += 255, ++at;
      lengths[i] += e[at++];
    }
    lengths[2] = p.Extra.size() - at - lengths[0] - lengths[1];
    std::vector<uint8_t> ogg;
    for (int i = 0; i < 3; ++i) {
      ogg.push_back(uint8_t(lengths[i] >> 8));
      ogg.push_back(uint8_t(lengths[i]));
      ogg.insert(ogg.end(), e + at, e + at + lengths[i]);
      at += lengths[i];
    }
    EXPECT_TRUE(iemedia::TheoraStream(ogg.data(), ogg.size()).Read) << c.Video;
    const std::unique_ptr<iemedia::TKeyHeaders> keys = iemedia::TKeyHeaders::For(AV_CODEC_ID_THEORA, c.W, c.H, ogg.data(), ogg.size());
    ASSERT_TRUE(keys != nullptr) << c.Video;
    std::ostringstream wrong;
    for (size_t k = 0; k < p.Data.size(); ++k) {
      const uint8_t* data = p.Bytes.data() + p.Data[k].first;
      const size_t size = p.Data[k].second;
      const iemedia::TTheoraFrame f = iemedia::TheoraFrame(stream, data, size, true);
      if (!f.Whole || !f.TokensWalk || f.TokensEnd > size * 8 || f.TokensEnd + 8 <= size * 8)
        wrong << " " << k << ":" << f.Whole << f.TokensWalk << "/" << f.TokensEnd << "of" << size * 8;
      const iemedia::TKeyPicture key = keys->Read(data, size, (data[0] & 0x40) == 0);
      if (!key.Whole || key.Key != ((data[0] & 0x40) == 0) || !keys->DecodesWhole(data, size)) wrong << " " << k << ":key";
    }
    EXPECT_TRUE(keys->Any()) << c.Video;
    EXPECT_FALSE(keys->FreshDecoder()) << c.Video << ": a seek's decoder is flushed";
    EXPECT_EQ(wrong.str(), "") << c.Video << ": packets (whole, walked / bits) that do not read as the encoder wrote them";
  }
}

// Clips with noise on many packets (ffmpeg's noise filter, several amounts) and packets cut short:
// every packet ffmpeg refuses (shows no frame of) is a suspect.
TEST(MediaTheoraPackets, EveryPacketTheDecoderRefusesIsASuspect) {
  if (!HasTheora()) GTEST_SKIP() << "ffmpeg lacks the encoder libtheora";
  TTempDir dir;
  int refused = 0;
  for (const char* noise : {"20", "100", "400"}) {
    TPackets p;
    const std::string video = std::string("-c:v libtheora -g 10 -q:v 6 -bsf:v \"noise=amount=not(eq(mod(n\\,3)\\,0))*") + noise + "\"";
    ASSERT_TRUE(MakePackets(dir, "noise.mkv", video, kW, kH, 60, p)) << video;
    // And every fourth packet cut short, to a few bytes up to all but its last two.
    for (size_t k = 3; k < p.Places.size(); k += 4) {
      const size_t left = std::max<size_t>(1, p.Places[k].second * (k % 7) / 7);
      ASSERT_TRUE(CutBlock(p.Bytes, p.Places[k].first, p.Places[k].second, std::min(left, p.Places[k].second - 2))) << k;
      p.Data[k].second = std::min(left, p.Places[k].second - 2);
    }
    ASSERT_TRUE(mediaseeks::WriteBytes(p.Clip, p.Bytes));
    std::set<size_t> shown;
    std::istringstream frames(mediaseeks::CommandOutput("ffprobe -v quiet -threads 1 -select_streams v:0 -show_entries frame=pkt_pos -of csv=p=0 " + p.Clip));
    for (std::string line; std::getline(frames, line);)
      if (!line.empty() && line[0] != 'N') shown.insert(size_t(std::stoull(line)));
    const iemedia::TTheoraStream stream = iemedia::TheoraStream(p.Extra.data(), p.Extra.size());
    ASSERT_TRUE(stream.Read);
    std::ostringstream loose;
    for (size_t k = 0; k < p.Data.size(); ++k) {
      if (shown.count(p.Places[k].first)) continue;
      ++refused;
      if (iemedia::TheoraFrame(stream, p.Bytes.data() + p.Data[k].first, p.Data[k].second, false).Whole) loose << " " << k;
    }
    EXPECT_EQ(loose.str(), "") << noise << ": packets ffmpeg refuses that the reader finds whole";
  }
  EXPECT_GE(refused, 15) << "the damage should make ffmpeg refuse a good many packets";
}

// Packets made by hand from an intra and an inter packet of an encoder's clip, read in turn by one
// reader: whether each reads whole, is a key frame, and has tokens that walk.
TEST(MediaTheoraPackets, HandMadePacketsReadAsTheirBytesSay) {
  if (!HasTheora()) GTEST_SKIP() << "ffmpeg lacks the encoder libtheora";
  TTempDir dir;
  TPackets p;
  ASSERT_TRUE(MakePackets(dir, "hand.mkv", "-c:v libtheora -g 4 -q:v 6", kW, kH, 8, p) && p.Data.size() == 8);
  const auto packet = [&p](size_t K) {
    return std::vector<uint8_t>(p.Bytes.begin() + std::ptrdiff_t(p.Data[K].first), p.Bytes.begin() + std::ptrdiff_t(p.Data[K].first + p.Data[K].second));
  };
  const std::vector<uint8_t> intra = packet(4), inter = packet(5);
  ASSERT_EQ(intra[0] & 0xC0, 0);
  ASSERT_EQ(inter[0] & 0xC0, 0x40);
  // The bit after an intra packet's quantiser indices (up to three, each but the third followed
  // by a bit that says whether another follows): its three reserved bits.
  size_t reserved = 8;
  int indices = 1;
  while (indices < 3 && ((intra[reserved / 8] >> (7 - reserved % 8)) & 1)) reserved += 7, ++indices;
  if (indices < 3) ++reserved;
  const auto cut = [](std::vector<uint8_t> B, size_t N) { return B.resize(N), B; };
  const auto with = [](std::vector<uint8_t> B, size_t At, uint8_t V) { return B[At] = V, B; };
  auto reservedSet = intra;
  for (size_t b = reserved; b < reserved + 3; ++b) reservedSet[b / 8] |= uint8_t(0x80 >> (b % 8));
  struct THand {
    const char* Name;
    std::vector<uint8_t> Bytes;
    bool Whole, Key, Walks;
  } hands[] = {
      {"Intra", intra, true, true, true},
      {"Inter", inter, true, false, true},
      {"Empty", {}, false, false, false},
      {"OneByte", cut(intra, 1), false, false, false},
      // The decoder does not look at an intra frame's reserved bits.
      {"ReservedBitsSet", reservedSet, true, true, true},
      // Cut in its tokens: read whole (the decoder shows a frame), the tokens do not walk.
      {"IntraCutInTokens", cut(intra, intra.size() / 2), true, true, false},
      {"InterCutInTokens", cut(inter, inter.size() - inter.size() / 4), true, false, false},
      {"InterCutInItsFlags", cut(inter, 4), false, false, false},
      {"CommentHeader", with(intra, 0, 0x81), false, false, false},
      {"IntraAfterComment", intra, true, true, true},
      // An identity header: the decoder takes the stream anew (refusing all after where it does
      // not read): no key frame after it.
      {"IdentityHeader", with(inter, 0, 0x80), false, false, false},
      {"IntraAfterIdentity", intra, true, false, true},
  };
  const std::unique_ptr<iemedia::TKeyHeaders> keys = iemedia::TKeyHeaders::Make(iemedia::TKeyCoding::Theora, kW, kH, p.Extra.data(), p.Extra.size());
  ASSERT_TRUE(keys != nullptr);
  for (const THand& h : hands) {
    const iemedia::TKeyPicture key = keys->Read(h.Bytes.data(), h.Bytes.size(), false);
    EXPECT_EQ(key.Whole, h.Whole) << h.Name;
    EXPECT_EQ(key.Key, h.Key) << h.Name;
    EXPECT_EQ(keys->DecodesWhole(h.Bytes.data(), h.Bytes.size()), h.Walks) << h.Name;
  }
  EXPECT_TRUE(keys->Any());
  // The decoder keeps what it made of the identity header through a flush: seeks' decoders are new.
  EXPECT_TRUE(keys->FreshDecoder());
  // Headers that do not read: no reader (the clip is read from its first packet).
  static const uint8_t kIdentity[7] = {0x80, 't', 'h', 'e', 'o', 'r', 'a'};
  const size_t identity = size_t(std::search(p.Extra.begin(), p.Extra.end(), std::begin(kIdentity), std::end(kIdentity)) - p.Extra.begin());
  ASSERT_LT(identity + 9, p.Extra.size());
  const std::vector<uint8_t> broken = with(p.Extra, identity + 8, 0x07);  // the version 3.7
  EXPECT_TRUE(iemedia::TKeyHeaders::Make(iemedia::TKeyCoding::Theora, kW, kH, broken.data(), broken.size()) == nullptr);
  EXPECT_TRUE(iemedia::TKeyHeaders::Make(iemedia::TKeyCoding::Theora, kW, kH, p.Extra.data(), 20) == nullptr);
  EXPECT_TRUE(iemedia::TKeyHeaders::Make(iemedia::TKeyCoding::Theora, kW, kH) == nullptr);
  // A first packet that is not an intra frame: the container's key frames.
  const std::unique_ptr<iemedia::TKeyHeaders> late = iemedia::TKeyHeaders::Make(iemedia::TKeyCoding::Theora, kW, kH, p.Extra.data(), p.Extra.size());
  EXPECT_FALSE(late->Read(inter.data(), inter.size(), false).Key);
  EXPECT_TRUE(late->Read(inter.data(), inter.size(), true).Key);
  EXPECT_FALSE(late->Any());
}

// The identification header's version: its decoder reads an encoder's frames of 3.2.0 as those of
// 3.2.1 (the same frames, whole and damaged), so such a stream is read the same, packet for
// packet; a version before 3.2 it reads otherwise (one quantiser index a frame, an identification
// header of fewer fields): no reader, the clip is read from its first packet (before, 3.2.0 was
// not read either).
TEST(MediaTheoraPackets, VersionThreeTwoZeroReadsAsThreeTwoOne) {
  if (!HasTheora()) GTEST_SKIP() << "ffmpeg lacks the encoder libtheora";
  TTempDir dir;
  TPackets p;
  ASSERT_TRUE(MakePackets(dir, "version.mkv", "-c:v libtheora -g 7 -q:v 6", kW, kH, 30, p));
  static const uint8_t kIdentity[7] = {0x80, 't', 'h', 'e', 'o', 'r', 'a'};
  const size_t identity = size_t(std::search(p.Extra.begin(), p.Extra.end(), std::begin(kIdentity), std::end(kIdentity)) - p.Extra.begin());
  ASSERT_LT(identity + 9, p.Extra.size());
  ASSERT_EQ(p.Extra[identity + 9], 1) << "the encoder writes 3.2.1";
  const auto version = [&](int Minor, int Revision) {
    std::vector<uint8_t> e = p.Extra;
    e[identity + 8] = uint8_t(Minor), e[identity + 9] = uint8_t(Revision);
    return e;
  };
  const std::vector<uint8_t> zero = version(2, 0);
  const auto made = iemedia::TKeyHeaders::For(AV_CODEC_ID_THEORA, kW, kH, p.Extra.data(), p.Extra.size());
  const auto renamed = iemedia::TKeyHeaders::For(AV_CODEC_ID_THEORA, kW, kH, zero.data(), zero.size());
  ASSERT_TRUE(made != nullptr);
  ASSERT_TRUE(renamed != nullptr) << "3.2.0";
  std::ostringstream other;
  int keys = 0;
  for (size_t k = 0; k < p.Data.size(); ++k) {
    const uint8_t* data = p.Bytes.data() + p.Data[k].first;
    const iemedia::TKeyPicture a = made->Read(data, p.Data[k].second, false), b = renamed->Read(data, p.Data[k].second, false);
    if (a.Whole != b.Whole || a.Key != b.Key || !b.Whole) other << " " << k;
    keys += b.Key ? 1 : 0;
  }
  EXPECT_EQ(other.str(), "") << "packets 3.2.0 reads otherwise than 3.2.1, or not whole";
  EXPECT_EQ(keys, 5) << "a key frame every 7 of 30 frames";
  for (const auto& [minor, revision] : {std::pair{1, 0}, std::pair{0, 0}, std::pair{1, 1}}) {
    const std::vector<uint8_t> old = version(minor, revision);
    EXPECT_TRUE(iemedia::TKeyHeaders::For(AV_CODEC_ID_THEORA, kW, kH, old.data(), old.size()) == nullptr) << "3." << minor << "." << revision;
  }
}

}  // namespace
}  // namespace media_theora
