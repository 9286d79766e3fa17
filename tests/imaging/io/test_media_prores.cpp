// Video frames of ProRes clips, whose packets the media graph reads while indexing (each its own
// random-access point; its frame, picture and slice headers and slice tables read, and the codes
// of a slice of each picture walked): made by ffmpeg's encoders in MOV and Matroska, progressive
// and interlaced, 4:2:2 and 4:4:4, with alpha (8- and 16-bit) and without, and damaged after they
// are made: noise on whole packets (ffmpeg's noise filter), noise in the coefficient data of
// every slice of some packets (its decoder reports the frame damaged and leaves the slices that
// fail as the memory it reuses held, or refuses the frame where every slice fails), every slice's
// data zeroed (refused), a broken slice table (refused), noise in the alpha data only (decoded as
// written, nothing told), empty alpha data (its slices' alpha left as reused memory, nothing
// told: suspects). Every frame, sought any way, is the frame ffmpeg shows on one thread and
// the frames counted are ffmpeg's; a clip read as its frames are asked for reaches a far frame
// from its own packet, past the damage too (before, its first seek read every packet from the
// first: 130 and more pictures for these frames, 5,035 and 10 s of processor time for frame 5500
// of a 4-minute 1280x720 clip). The reading of a packet's structure is checked against what the
// decoder does: bytes of each header field changed, every packet ffmpeg refuses is a suspect; and
// every slice of every packet an encoder writes walks clean. The frames are bgr24, as the graph
// gives them, which do not see alpha: the key frames' alpha is checked against ffmpeg's decoder
// apart (MediaProResAlphaPackets).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "imaging/io/iemediagraph.h"
#include "imaging/io/iemediaintra.h"
#include "imaging/io/iemediaprores.h"
#include "iotestcodecs.h"
#include "mediaseeks.h"

using namespace iotest;

// A namespace of its own: the folder's test files are compiled together in unity batches.
namespace media_prores {
namespace {

// Sides not a multiple of 16: two slices a row (eight macroblocks and one).
constexpr int kW = 136, kH = 88, kFrames = 160;
constexpr size_t kFrameBytes = size_t(kW) * kH * 3;

int Shell(const std::string& Cmd) { return std::system(Cmd.c_str()); }

uint32_t Be16(const std::vector<uint8_t>& B, size_t At) { return (uint32_t(B[At]) << 8) | B[At + 1]; }

// The slices of the ProRes packet at From (its first picture's): where each begins, and its size.
std::vector<std::pair<size_t, size_t>> SlicesOf(const std::vector<uint8_t>& Bytes, size_t From) {
  const size_t picture = From + 8 + Be16(Bytes, From + 8);
  const size_t header = Bytes[picture] >> 3;
  const unsigned mbWidth = (kW + 15) / 16, log2Width = Bytes[picture + 7] >> 4;
  // As the decoder counts them (the first picture of a progressive or interlaced frame).
  const bool interlaced = ((Bytes[From + 8 + 12] >> 2) & 3) != 0;
  const unsigned rows = interlaced ? (kH + 31) / 32 : (kH + 15) / 16;
  unsigned perRow = mbWidth >> log2Width;
  for (unsigned k = 0; k < log2Width; ++k) perRow += (mbWidth >> k) & 1;
  std::vector<std::pair<size_t, size_t>> slices;
  size_t at = picture + header + 2 * size_t(perRow) * rows;
  for (size_t s = 0; s < size_t(perRow) * rows && at < Bytes.size(); ++s) {
    const size_t size = Be16(Bytes, picture + header + 2 * s);
    slices.emplace_back(at, std::min(size, Bytes.size() - at));
    at += size;
  }
  return slices;
}

// How a clip is damaged after it is made, at packets kDamaged.
enum TDamage {
  kWhole,       // as made
  kNoise,       // ffmpeg's noise filter on each packet (headers and data alike)
  kSliceNoise,  // bytes of the coefficient data of every slice changed
  kZeroSlices,  // every slice's coefficient data zeroed: no slice decodes, the frame is refused
  kBrokenTable, // the first entry of the slice table made larger than the picture
  kAlphaNoise,  // bytes of the alpha data of every slice changed (decoded as written, no damage told)
  kAlphaEmpty   // every other slice's alpha data given to the slice after it: left empty, its alpha
                // is the memory the decoder reuses (without a word)
};

struct TProResClip {
  const char* Name;
  const char* Ext;
  const char* Video;  // ffmpeg's video options
  TDamage Damage = kWhole;
};

void PrintTo(const TProResClip& C, std::ostream* Os) { *Os << C.Name; }

// The encoder a clip's options name is missing from ffmpeg.
bool EncoderMissing(const std::string& Video) {
  return !mediaseeks::FfmpegHasEncoder(Video.find("prores_aw") != std::string::npos ? " prores_aw " : " prores_ks ");
}

// The packets damaged: apart, and far from the end (the far seeks land past them).
const std::vector<int> kDamaged = {37, 80, 81, 113};

constexpr const char* kProxy = "-c:v prores_ks -profile:v 0 -pix_fmt yuv422p10le";
// Clips with alpha: testsrc2's own alpha is one value, so its luma is made its alpha too (flat
// runs and steps alike), 16-bit (prores_ks's default and prores_aw's) or 8-bit.
constexpr const char* kAlphaKs = "-vf \"split[c][m];[m]extractplanes=y[a];[c][a]alphamerge\" -pix_fmt yuva444p10le -c:v prores_ks -profile:v 4";
constexpr const char* kAlphaAw = "-vf \"split[c][m];[m]extractplanes=y[a];[c][a]alphamerge\" -pix_fmt yuva444p10le -c:v prores_aw -profile:v 4";
const TProResClip kProRes[] = {
    {"ProxyMov", "mov", kProxy},
    {"StandardMkv", "mkv", "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le"},
    {"HqInterlacedMov", "mov", "-c:v prores_ks -profile:v 3 -flags +ildct -pix_fmt yuv422p10le"},
    {"FourFourMkv", "mkv", "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le"},
};
const TProResClip kDamagedProRes[] = {
    {"NoiseMov", "mov", kProxy, kNoise},
    {"SliceNoiseMov", "mov", kProxy, kSliceNoise},
    {"SliceNoiseMkv", "mkv", kProxy, kSliceNoise},
    {"ZeroSlicesMov", "mov", kProxy, kZeroSlices},
    {"BrokenTableMkv", "mkv", kProxy, kBrokenTable},
};
const TProResClip kAlphaProRes[] = {
    {"AlphaMov", "mov", kAlphaKs},
    {"AlphaXqEightBitMkv", "mkv", "-vf \"split[c][m];[m]extractplanes=y[a];[c][a]alphamerge\" -pix_fmt yuva444p10le -c:v prores_ks -profile:v 5 -alpha_bits 8"},
    {"AlphaInterlacedMov", "mov", "-vf \"split[c][m];[m]extractplanes=y[a];[c][a]alphamerge\" -pix_fmt yuva444p10le -c:v prores_ks -profile:v 4 -flags +ildct"},
    {"AlphaAwMov", "mov", kAlphaAw},
};
const TProResClip kDamagedAlphaProRes[] = {
    {"AlphaNoiseMov", "mov", kAlphaKs, kNoise},
    {"AlphaDataNoiseMov", "mov", kAlphaKs, kAlphaNoise},
    {"AlphaDataNoiseAwMkv", "mkv", kAlphaAw, kAlphaNoise},
    {"AlphaEmptyMov", "mov", kAlphaKs, kAlphaEmpty},
    {"AlphaSliceNoiseAwMov", "mov", kAlphaAw, kSliceNoise},
};

// Where the alpha data of the slice at At begins (after its header, its luma and chroma data).
size_t AlphaOf(const std::vector<uint8_t>& Bytes, size_t At) {
  return At + (Bytes[At] >> 3) + Be16(Bytes, At + 2) + Be16(Bytes, At + 4) + Be16(Bytes, At + 6);
}

// Gives the alpha data of every other slice of the ProRes packet at From (its first picture's) to
// the slice after it, where it stands: the slice's size in the table made smaller by it, the next
// slice's bytes moved up over it and its size made larger (the bytes left at its end are more
// alpha data past what its alpha needs, which the decoder does not read). False when a slice of
// the packet has no alpha data.
bool EmptyAlphas(std::vector<uint8_t>& Bytes, size_t From) {
  const size_t picture = From + 8 + Be16(Bytes, From + 8);
  const size_t table = picture + (Bytes[picture] >> 3);
  const auto slices = SlicesOf(Bytes, From);
  for (size_t s = 0; s + 1 < slices.size(); s += 2) {
    const auto [at, size] = slices[s];
    const size_t alpha = at + size - AlphaOf(Bytes, at);
    if (alpha == 0 || alpha >= size) return false;
    const auto [next, nextSize] = slices[s + 1];
    std::copy(Bytes.begin() + std::ptrdiff_t(next), Bytes.begin() + std::ptrdiff_t(next + nextSize),
              Bytes.begin() + std::ptrdiff_t(next - alpha));
    const size_t smaller = size - alpha, larger = nextSize + alpha;
    Bytes[table + 2 * s] = uint8_t(smaller >> 8), Bytes[table + 2 * s + 1] = uint8_t(smaller);
    Bytes[table + 2 * s + 2] = uint8_t(larger >> 8), Bytes[table + 2 * s + 3] = uint8_t(larger);
  }
  return true;
}

// Damages the packets At of Clip where they stand (found where ffprobe places them) as Damage
// says; false when a packet is not found.
bool DamagePackets(const std::string& Clip, const std::vector<int>& At, TDamage Damage) {
  std::vector<uint8_t> bytes = ReadAll(Clip);
  std::vector<std::pair<size_t, size_t>> where;  // position, size
  if (!mediaseeks::PacketPlaces(Clip, bytes.size(), where)) return false;
  for (const int k : At) {
    if (size_t(k) >= where.size() || where[size_t(k)].second < 200) return false;
    // Matroska keeps a frame without its size and tag (its demuxer puts them back), after the
    // block's track number, time and flags where ffprobe places it: the offsets below count from
    // where they would stand.
    size_t from = where[size_t(k)].first;
    if (bytes[from + 4] != 'i' || bytes[from + 5] != 'c' || bytes[from + 6] != 'p' || bytes[from + 7] != 'f') from -= 4;
    if (Damage == kBrokenTable) {
      const size_t picture = from + 8 + Be16(bytes, from + 8);
      const size_t table = picture + (bytes[picture] >> 3);
      bytes[table] = 0xFF;
      continue;
    }
    if (Damage == kAlphaEmpty) {
      if (!EmptyAlphas(bytes, from)) return false;
      continue;
    }
    for (const auto& [at, size] : SlicesOf(bytes, from)) {
      if (Damage == kAlphaNoise) {
        for (size_t i = AlphaOf(bytes, at), k = 0; i < at + size; ++i, ++k)
          if (k % 5 == 2) bytes[i] ^= 0xA5;
        continue;
      }
      const size_t data = at + (bytes[at] >> 3);
      for (size_t i = data; i < at + size; ++i)
        if (Damage == kZeroSlices) bytes[i] = 0;
        else if ((i - data) % 5 == 2) bytes[i] ^= 0xA5;
    }
  }
  return mediaseeks::WriteBytes(Clip, bytes);
}

using mediaseeks::TMadeClip;

class MediaProRes : public mediaseeks::TMadeClipSuite<TProResClip> {
protected:
  // The clips of C's table, each encoded, the damaged ones damaged, then ffmpeg's frames of all
  // of them in one run; C's, nil where it is missing.
  static const TMadeClip* Make(const TProResClip& C) {
    return MadeFrom(C,
                    {{std::begin(kProRes), std::end(kProRes)},
                     {std::begin(kDamagedProRes), std::end(kDamagedProRes)},
                     {std::begin(kAlphaProRes), std::end(kAlphaProRes)},
                     {std::begin(kDamagedAlphaProRes), std::end(kDamagedAlphaProRes)}},
                    kFrames / 2, [](const TProResClip& K, const std::string& Clip) -> size_t {
                      if (EncoderMissing(K.Video)) return 0;
                      const std::string make = mediaseeks::MakeClipCommand(kW, kH, kFrames, K.Video,
                                                                           K.Damage == kNoise ? kDamaged : std::vector<int>{});
                      EXPECT_EQ(Shell(make + " " + Clip), 0) << make;
                      if (K.Damage != kWhole && K.Damage != kNoise) {
                        EXPECT_TRUE(DamagePackets(Clip, kDamaged, K.Damage)) << K.Name;
                      }
                      return kFrameBytes;
                    });
  }
};

TEST_P(MediaProRes, EveryFrameSoughtAnyWayIsFfmpegsOneThreadFrame) {
  if (EncoderMissing(GetParam().Video)) GTEST_SKIP() << "ffmpeg lacks the encoder of " << GetParam().Video;
  const TMadeClip* made = Make(GetParam());
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(made->Clip, made->Frames, kFrameBytes, made->N, 8, double(kW) * kH * 40, 223u, 29u, 40), "")
      << "frames that are not ffmpeg's on one thread, by the way they were sought";
}

// A decoder on several threads that reports no damage at all (see
// TIEMediaGraph::ThreadedDamageUnreported) still gives ffmpeg's one-thread frames: a packet a seek
// sends it whose slices do not all walk clean sends the seek to the reading from the first packet.
TEST_P(MediaProRes, DamageThatThreadedDecodersLeaveUnreportedStillGivesTheOneThreadFrames) {
  if (EncoderMissing(GetParam().Video)) GTEST_SKIP() << "ffmpeg lacks the encoder of " << GetParam().Video;
  if (GetParam().Damage == kWhole) GTEST_SKIP() << "an undamaged clip";
  const TMadeClip* made = Make(GetParam());
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  TIEMediaGraph::ThreadedDamageUnreported = true;
  const std::string wrong = mediaseeks::NotFfmpegsAnyWay(made->Clip, made->Frames, kFrameBytes, made->N, 8, double(kW) * kH * 40, 71u, 5u, 60);
  TIEMediaGraph::ThreadedDamageUnreported = false;
  EXPECT_EQ(wrong, "") << "frames that are not ffmpeg's on one thread, by the way they were sought";
}

// The first seek of a clip read as its frames are asked for decodes the frame's own packet and
// reads it (and one more where the demuxer lands before it): on one decoding thread one picture;
// on eight, the pictures frame threading holds back (the packets after the frame's, up to eight,
// sent before the frame comes). In a damaged clip the frames sought lie past the damage, whose
// packets were found suspect and decoded at opening, or whose damage the decoder reports. A
// reading from the first packet would read some 100 to 160 packets for these frames, as every one
// of these clips did before.
TEST_P(MediaProRes, FirstFarSeekDecodesTheFramesOwnPacket) {
  if (EncoderMissing(GetParam().Video)) GTEST_SKIP() << "ffmpeg lacks the encoder of " << GetParam().Video;
  const TMadeClip* made = Make(GetParam());
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const int n = made->N;
  TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 40;
  const std::vector<int> far = {n - 1, n - 20, n - 31, 130};
  const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(*made, kFrameBytes, far, 8, 16);
  EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
  EXPECT_EQ(seeks.Costly, "") << "first seeks that decoded more than the frame threads hold (frame/threads:pictures)";
  EXPECT_EQ(seeks.Read, "") << "first seeks that read more packets than the frame threads hold (frame/threads:packets)";
  EXPECT_EQ(mediaseeks::OwnPacketSeeksCostlier(made->Clip, far), "")
      << "first seeks on one thread that decoded other than one picture (frame:pictures/packets)";
}

std::string CaseName(const ::testing::TestParamInfo<TProResClip>& Info) { return Info.param.Name; }

// A suite of each table, that CTest runs side by side (each makes its table's clips once).
INSTANTIATE_TEST_SUITE_P(ProRes, MediaProRes, ::testing::ValuesIn(kProRes), CaseName);
INSTANTIATE_TEST_SUITE_P(DamagedProRes, MediaProRes, ::testing::ValuesIn(kDamagedProRes), CaseName);
INSTANTIATE_TEST_SUITE_P(AlphaProRes, MediaProRes, ::testing::ValuesIn(kAlphaProRes), CaseName);
INSTANTIATE_TEST_SUITE_P(DamagedAlphaProRes, MediaProRes, ::testing::ValuesIn(kDamagedAlphaProRes), CaseName);

// ---- the reading of a packet's structure against the decoder ----

// A clip of N frames made with Video, its bytes and its packets' places; false when it is not made.
bool MakeClip(const TTempDir& Dir, const std::string& Name, const std::string& Video, int N, std::string& Clip,
              std::vector<uint8_t>& Bytes, std::vector<std::pair<size_t, size_t>>& Packets) {
  Clip = Dir / Name;
  const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" +
                           std::to_string(kH) + ":rate=25 -frames:v " + std::to_string(N) + " " + Video + " " + Clip;
  if (Shell(make) != 0) return false;
  Bytes = ReadAll(Clip);
  return mediaseeks::PacketPlaces(Clip, Bytes.size(), Packets) && Packets.size() == size_t(N);
}

// Every slice of every packet of clips ffmpeg's encoders make (each profile, 4:2:2 and 4:4:4,
// progressive and interlaced) walks clean: a slice that does not is the walker's fault.
TEST(MediaProResPackets, EverySliceAnEncoderWritesWalksClean) {
  if (!mediaseeks::FfmpegHasEncoder(" prores_ks ") || !mediaseeks::FfmpegHasEncoder(" prores_aw "))
    GTEST_SKIP() << "ffmpeg lacks the encoder prores_ks or prores_aw";
  TTempDir dir;
  const char* const videos[] = {
      "-c:v prores_ks -profile:v 0", "-c:v prores_ks -profile:v 1", "-c:v prores_ks -profile:v 2",
      "-c:v prores_ks -profile:v 3", "-c:v prores_ks -profile:v 3 -flags +ildct", "-c:v prores_ks -profile:v 1 -flags +ildct",
      "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le", "-c:v prores_ks -profile:v 5 -pix_fmt yuv444p10le -flags +ildct",
      "-c:v prores_ks -profile:v 3 -qscale:v 1", "-c:v prores_ks -profile:v 0 -qscale:v 31",
      "-c:v prores_aw -profile:v 3", "-c:v prores_aw -profile:v 1 -flags +ildct",
      // With alpha: 16-bit and 8-bit, progressive and interlaced, of both encoders.
      kAlphaKs, kAlphaAw,
      "-vf \"split[c][m];[m]extractplanes=y[a];[c][a]alphamerge\" -pix_fmt yuva444p10le -c:v prores_ks -profile:v 5 -alpha_bits 8 -flags +ildct",
      "-vf \"split[c][m];[m]extractplanes=y[a];[c][a]alphamerge\" -pix_fmt yuva444p10le -c:v prores_aw -profile:v 5 -flags +ildct"};
  // One run of ffmpeg makes them all.
  std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" + std::to_string(kH) + ":rate=25";
  for (size_t k = 0; k < std::size(videos); ++k)
    make += std::string(" -frames:v 12 ") + videos[k] + " " + (dir / ("walk" + std::to_string(k) + ".mov"));
  ASSERT_EQ(Shell(make), 0) << make;
  for (size_t k = 0; k < std::size(videos); ++k) {
    const char* video = videos[k];
    const std::string clip = dir / ("walk" + std::to_string(k) + ".mov");
    const std::vector<uint8_t> bytes = ReadAll(clip);
    std::vector<std::pair<size_t, size_t>> packets;
    ASSERT_TRUE(mediaseeks::PacketPlaces(clip, bytes.size(), packets) && packets.size() == 12) << video;
    std::ostringstream wrong;
    const bool alpha = std::string(video).find("yuva") != std::string::npos;
    for (size_t p = 0; p < packets.size(); ++p) {
      int slices = 0, clean = 0;
      const bool read = iemedia::ProResSlicesWalk(bytes.data() + packets[p].first, packets[p].second, slices, clean);
      if (!read || slices == 0 || clean != slices) wrong << " " << p << ":" << read << "/" << clean << "/" << slices;
      const iemedia::TProResFrame frame = iemedia::ProResFrame(bytes.data() + packets[p].first, packets[p].second);
      if (!frame.Whole) wrong << " " << p << ":suspect";
      if (frame.Alpha != alpha) wrong << " " << p << ":alpha " << frame.Alpha;
    }
    EXPECT_EQ(wrong.str(), "") << video << ": packets (read/clean/slices) that do not walk clean";
  }
}

// A field of a packet changed: where it lies (the packet's bytes, its place), and whether the
// reader must find the packet a suspect.
struct TFieldCase {
  const char* Name;
  std::function<void(std::vector<uint8_t>&, size_t)> Change;
  bool Suspect;
  bool SuspectIn444 = Suspect;  // in a 4:4:4 clip
};

// The places of a packet's fields: its frame header, its first picture header, that picture's
// slice table and its first slice.
size_t FrameHeader(size_t P) { return P + 8; }
size_t Picture(const std::vector<uint8_t>& B, size_t P) { return P + 8 + Be16(B, P + 8); }
size_t Table(const std::vector<uint8_t>& B, size_t P) { return Picture(B, P) + (B[Picture(B, P)] >> 3); }

void EachSliceData(std::vector<uint8_t>& B, size_t P, size_t First, size_t Last, uint8_t Value) {
  const auto slices = SlicesOf(B, P);
  for (size_t s = First; s < std::min(Last, slices.size()); ++s)
    for (size_t i = slices[s].first + (B[slices[s].first] >> 3); i < slices[s].first + slices[s].second; ++i) B[i] = Value;
}

const TFieldCase kFields[] = {
    {"FrameSizeField", [](auto& B, size_t P) { B[P + 3] ^= 1; }, true},
    {"Tag", [](auto& B, size_t P) { B[P + 4] = 'x'; }, true},
    {"FrameHeaderSizeLarge", [](auto& B, size_t P) { B[FrameHeader(P)] = 0x7F; }, true},
    {"FrameHeaderSizeSmall", [](auto& B, size_t P) { B[FrameHeader(P) + 1] = 8; B[FrameHeader(P)] = 0; }, true},
    {"Version", [](auto& B, size_t P) { B[FrameHeader(P) + 3] = 2; }, true},
    {"Width", [](auto& B, size_t P) { B[FrameHeader(P) + 9] ^= 0x10; }, true},
    {"Height", [](auto& B, size_t P) { B[FrameHeader(P) + 11] ^= 0x20; }, true},
    {"Interlaced", [](auto& B, size_t P) { B[FrameHeader(P) + 12] |= 0x04; }, true},
    {"ChromaFormat", [](auto& B, size_t P) { B[FrameHeader(P) + 12] &= 0x3F; }, true},
    {"Alpha", [](auto& B, size_t P) { B[FrameHeader(P) + 17] |= 0x03; }, true},
    {"MatrixFlags", [](auto& B, size_t P) { B[FrameHeader(P) + 19] ^= 0x01; }, false},
    {"PictureHeaderSize", [](auto& B, size_t P) { B[Picture(B, P)] = 0x20; }, true},
    {"PictureSizeLarge", [](auto& B, size_t P) { B[Picture(B, P) + 1] = 0x40; }, true},
    {"PictureSizeSmall", [](auto& B, size_t P) { B[Picture(B, P) + 3] ^= 0x01; }, true},
    {"SliceWidth", [](auto& B, size_t P) { B[Picture(B, P) + 7] = 0x40; }, true},
    {"SliceHeight", [](auto& B, size_t P) { B[Picture(B, P) + 7] |= 0x01; }, true},
    {"SliceTableLarge", [](auto& B, size_t P) { B[Table(B, P)] = 0xFF; }, true},
    {"SliceHeaderSize", [](auto& B, size_t P) { B[SlicesOf(B, P)[0].first] = 0x08; }, true},
    {"SliceQuantiser", [](auto& B, size_t P) { B[SlicesOf(B, P)[0].first + 1] = 0; }, true},
    {"SliceLumaSize", [](auto& B, size_t P) { B[SlicesOf(B, P)[0].first + 2] = 0xFF; }, true},
    {"SliceChromaSize", [](auto& B, size_t P) { B[SlicesOf(B, P)[0].first + 4] = 0xFF; }, true},
    {"SliceChromaEmpty", [](auto& B, size_t P) {
       const size_t s = SlicesOf(B, P)[0].first;
       B[s + 2] = B[s + 3] = 0;
       B[s + 4] = B[s + 5] = 0;
     }, true},
    // A slice whose codes fail: the decoder reports the frame damaged (the reading from the first
    // packet), the next slice walks clean.
    {"FirstSliceZeroed", [](auto& B, size_t P) { EachSliceData(B, P, 0, 1, 0); }, false},
    {"FirstSliceNoise", [](auto& B, size_t P) { EachSliceData(B, P, 0, 1, 0x5A); }, false},
    // No slice walked decodes: a suspect (the decoder refuses the frame where none decodes).
    {"WalkedSlicesZeroed", [](auto& B, size_t P) { EachSliceData(B, P, 0, 4, 0); }, true},
    {"EverySliceZeroed", [](auto& B, size_t P) { EachSliceData(B, P, 0, 1000, 0); }, true},
    // In 4:4:4 some slice of all ones walks clean (and decodes: ffmpeg shows the frame).
    {"EverySliceOnes", [](auto& B, size_t P) { EachSliceData(B, P, 0, 1000, 0xFF); }, true, false},
};

void EachSliceAlpha(std::vector<uint8_t>& B, size_t P, const std::function<uint8_t(uint8_t, size_t)>& Value) {
  for (const auto& [at, size] : SlicesOf(B, P))
    for (size_t i = AlphaOf(B, at); i < at + size; ++i) B[i] = Value(B[i], i - AlphaOf(B, at));
}

// The fields of a frame with alpha: its alpha data is decoded as written whatever it holds (no
// damage told, nothing left of other memory) unless it is empty.
const TFieldCase kAlphaFields[] = {
    {"AlphaDataNoise", [](auto& B, size_t P) { EachSliceAlpha(B, P, [](uint8_t V, size_t I) { return I % 5 == 2 ? uint8_t(V ^ 0xA5) : V; }); }, false},
    {"AlphaDataZeroed", [](auto& B, size_t P) { EachSliceAlpha(B, P, [](uint8_t, size_t) { return uint8_t(0); }); }, false},
    {"AlphaDataOnes", [](auto& B, size_t P) { EachSliceAlpha(B, P, [](uint8_t, size_t) { return uint8_t(0xFF); }); }, false},
    {"AlphaEightBit", [](auto& B, size_t P) { B[FrameHeader(P) + 17] = uint8_t((B[FrameHeader(P) + 17] & 0xF0) | 1); }, false},
    // A frame without alpha in a clip with: another kind of picture.
    {"AlphaNone", [](auto& B, size_t P) { B[FrameHeader(P) + 17] &= 0xF0; }, true},
    // Slices with empty alpha data: their alpha is left as other memory without a word.
    {"SliceAlphaEmpty", [](auto& B, size_t P) { EmptyAlphas(B, P); }, true},
    {"SliceHeaderWithoutChromaSize", [](auto& B, size_t P) { B[SlicesOf(B, P)[0].first] = uint8_t((6 << 3) | (B[SlicesOf(B, P)[0].first] & 7)); }, true},
};

// Each field of the table changed in a packet of its own (and in a clip with alpha, each of the
// alpha table), in clips made with each of Videos: every packet ffmpeg refuses (shows no frame of)
// is a suspect, and so is each packet the table says must be.
void EveryPacketRefusedIsASuspect(const std::vector<const char*>& Videos) {
  TTempDir dir;
  for (const char* video : Videos) {
    std::vector<TFieldCase> fields(std::begin(kFields), std::end(kFields));
    if (std::string(video).find("yuva") != std::string::npos) fields.insert(fields.end(), std::begin(kAlphaFields), std::end(kAlphaFields));
    const int n = int(fields.size()) * 2 + 4;
    const bool fourFour = std::string(video).find("444") != std::string::npos;
    std::string clip;
    std::vector<uint8_t> bytes;
    std::vector<std::pair<size_t, size_t>> packets;
    ASSERT_TRUE(MakeClip(dir, "fields.mov", video, n, clip, bytes, packets)) << video;
    for (size_t c = 0; c < fields.size(); ++c) fields[c].Change(bytes, packets[2 + 2 * c].first);
    {
      std::ofstream out(clip, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The packets ffmpeg shows a frame of, by their places.
    std::set<size_t> shown;
    std::istringstream frames(mediaseeks::CommandOutput("ffprobe -v quiet -threads 1 -select_streams v:0 -show_entries frame=pkt_pos -of csv=p=0 " + clip));
    for (std::string line; std::getline(frames, line);)
      if (!line.empty() && line[0] != 'N') shown.insert(size_t(std::stoull(line)));
    const std::unique_ptr<iemedia::TKeyHeaders> keys = iemedia::TKeyHeaders::Make(iemedia::TKeyCoding::ProRes, kW, kH);
    std::ostringstream loose, missed;
    int refused = 0;
    for (size_t p = 0; p < packets.size(); ++p) {
      const iemedia::TKeyPicture picture = keys->Read(bytes.data() + packets[p].first, packets[p].second, true);
      const bool suspect = !picture.Whole;
      if (!shown.count(packets[p].first)) {
        ++refused;
        if (!suspect) loose << " " << p;
      }
      const bool changed = p >= 2 && p % 2 == 0 && (p - 2) / 2 < fields.size();
      const bool must = changed && (fourFour ? fields[(p - 2) / 2].SuspectIn444 : fields[(p - 2) / 2].Suspect);
      if (suspect != must) missed << " " << (changed ? fields[(p - 2) / 2].Name : "unchanged") << (suspect ? "(suspect)" : "(whole)");
      if (picture.Whole != picture.Key) missed << " " << p << ":not a key frame";
    }
    EXPECT_TRUE(keys->Any()) << video;
    EXPECT_EQ(loose.str(), "") << video << ": packets ffmpeg refuses that the reader finds whole";
    EXPECT_EQ(missed.str(), "") << video << ": packets the reader reads otherwise than the table says";
    EXPECT_GE(refused, 10) << video << ": the changes should make ffmpeg refuse a good many packets";
  }
}

TEST(MediaProResPackets, EveryPacketTheDecoderRefusesIsASuspect) {
  if (!mediaseeks::FfmpegHasEncoder(" prores_ks ")) GTEST_SKIP() << "ffmpeg lacks the encoder prores_ks";
  EveryPacketRefusedIsASuspect({"-c:v prores_ks -profile:v 0", "-c:v prores_ks -profile:v 3 -flags +ildct"});
}

// The same of clips with alpha (a suite of their own, which CTest runs beside the other).
TEST(MediaProResAlphaPackets, EveryPacketTheDecoderRefusesIsASuspect) {
  if (!mediaseeks::FfmpegHasEncoder(" prores_ks ") || !mediaseeks::FfmpegHasEncoder(" prores_aw "))
    GTEST_SKIP() << "ffmpeg lacks the encoder prores_ks or prores_aw";
  EveryPacketRefusedIsASuspect({kAlphaKs, kAlphaAw});
}

// The graph gives frames as bgr24 (converted as ffmpeg converts them, without their alpha), and
// so do the suites' frame MD5s: they do not see alpha. Here it is seen: each packet of damaged
// clips with alpha that the reader takes as a key frame and finds to decode whole decodes, started
// there (ffmpeg's decoder on one thread, sought to it), to the picture a reading from the first
// packet gives, alpha included (the decoder's own 12-bit YUV and alpha, to the bit); and the
// packets with empty alpha data are suspects (a decoder started there leaves their alpha as the
// memory it happened to hold, which a reading from the first packet holds otherwise).
TEST(MediaProResAlphaPackets, KeyFramesDecodeAsFromTheFirstPacketAlphaIncluded) {
  if (!mediaseeks::FfmpegHasEncoder(" prores_ks ") || !mediaseeks::FfmpegHasEncoder(" prores_aw "))
    GTEST_SKIP() << "ffmpeg lacks the encoder prores_ks or prores_aw";
  TTempDir dir;
  constexpr int n = 16;
  constexpr size_t frameBytes = size_t(kW) * kH * 2 * 4;
  // Packets damaged: noise in the alpha data, alpha data of ones, empty alpha data, noise in
  // every slice's coefficients (luma, chroma and alpha), noise on the whole packet.
  const std::set<size_t> noise = {3, 4}, ones = {6}, empty = {8, 9}, slices = {11}, whole = {13};
  for (const char* video : {kAlphaKs, kAlphaAw,
                            "-vf \"split[c][m];[m]extractplanes=y[a];[c][a]alphamerge\" -pix_fmt yuva444p10le "
                            "-c:v prores_ks -profile:v 4 -alpha_bits 8"}) {
    std::string clip;
    std::vector<uint8_t> bytes;
    std::vector<std::pair<size_t, size_t>> packets;
    ASSERT_TRUE(MakeClip(dir, "alpha.mov", video, n, clip, bytes, packets)) << video;
    uint32_t state = 7;
    for (size_t p = 0; p < packets.size(); ++p) {
      const size_t at = packets[p].first;
      if (noise.count(p)) EachSliceAlpha(bytes, at, [](uint8_t V, size_t I) { return I % 5 == 2 ? uint8_t(V ^ 0xA5) : V; });
      if (ones.count(p)) EachSliceAlpha(bytes, at, [](uint8_t, size_t) { return uint8_t(0xFF); });
      if (empty.count(p)) {
        ASSERT_TRUE(EmptyAlphas(bytes, at)) << video;
      }
      if (slices.count(p)) EachSliceData(bytes, at, 0, 1000, 0x5A);
      if (whole.count(p)) {
        for (size_t i = at + 40; i < at + packets[p].second; i += 1 + (state = state * 1103515245u + 12345u) % 97) bytes[i] ^= uint8_t(state >> 16);
      }
    }
    {
      std::ofstream out(clip, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const std::unique_ptr<iemedia::TKeyHeaders> keys = iemedia::TKeyHeaders::Make(iemedia::TKeyCoding::ProRes, kW, kH);
    std::vector<size_t> key;
    std::ostringstream loose;
    for (size_t p = 0; p < packets.size(); ++p) {
      const uint8_t* data = bytes.data() + packets[p].first;
      const iemedia::TKeyPicture picture = keys->Read(data, packets[p].second, true);
      if (picture.Key && keys->DecodesWhole(data, packets[p].second)) key.push_back(p);
      if (empty.count(p) && picture.Whole) loose << " " << p;
    }
    EXPECT_TRUE(keys->Any()) << video;
    EXPECT_EQ(loose.str(), "") << video << ": packets with empty alpha data the reader finds whole";
    // Ffmpeg's frames from the first packet, and each key packet's frame from its own, in one run.
    const std::string first = dir / "first.raw";
    std::string decode = "ffmpeg -nostdin -v error -y -threads 1 -i " + clip, outputs =
        " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt yuva444p12le " + first;
    for (size_t k = 0; k < key.size(); ++k) {
      char at[32];
      std::snprintf(at, sizeof at, "%.2f", double(key[k]) / 25);
      decode += std::string(" -threads 1 -ss ") + at + " -i " + clip;
      outputs += " -map " + std::to_string(k + 1) + ":v:0 -frames:v 1 -f rawvideo -pix_fmt yuva444p12le " +
                 (dir / ("own" + std::to_string(k) + ".raw"));
    }
    ASSERT_EQ(Shell(decode + outputs), 0) << decode + outputs;
    const std::vector<uint8_t> frames = ReadAll(first);
    ASSERT_EQ(frames.size(), frameBytes * n) << video;
    std::ostringstream wrong;
    for (size_t k = 0; k < key.size(); ++k) {
      const std::vector<uint8_t> own = ReadAll(dir / ("own" + std::to_string(k) + ".raw"));
      if (own.size() != frameBytes || !std::equal(own.begin(), own.end(), frames.begin() + std::ptrdiff_t(key[k] * frameBytes)))
        wrong << " " << key[k];
    }
    EXPECT_GE(key.size(), size_t(n - 6)) << video << ": the reader should take the undamaged packets as key frames";
    EXPECT_EQ(wrong.str(), "") << video << ": key packets whose frame from themselves is not the first packet's reading's";
  }
}

}  // namespace
}  // namespace media_prores
