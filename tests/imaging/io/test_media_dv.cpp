// Video frames of DV clips, whose packets the media graph reads while indexing (each its own
// random-access point; the fields its decoder takes the frame's system from read): made by
// ffmpeg's encoder, 625 lines 4:2:0 and 4:1:1 and 525 lines 4:1:1, in raw DV, AVI and MOV, and
// damaged after they are made: noise on whole packets (ffmpeg's noise filter), noise in the coded
// data of every video block of some packets (the decoder conceals it within the frame, without a
// word), and the fields that name the system changed (a system larger than the packet: the frame
// refused and the frames after one on; another sampling: another picture; no system known: the
// decoder takes the system of the frame before). Every frame, sought any way, is the frame ffmpeg
// shows on one thread and the frames counted are ffmpeg's; a clip read as its frames are asked for
// reaches a far frame from its own packet, past the damage too (before, its first seek read every
// packet from the first: 34 to 48 pictures for these frames, 1,451 and 1.6 s of processor time
// for frame 1450 of a 1-minute clip). The reading of a packet's header is checked against what the
// decoder does: fields changed one at a time, every packet ffmpeg refuses is a suspect.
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

#include "imaging/io/iemediadv.h"
#include "imaging/io/iemediagraph.h"
#include "imaging/io/iemediaintra.h"
#include "iotestcodecs.h"
#include "mediaseeks.h"

using namespace iotest;

// A namespace of its own: the folder's test files are compiled together in unity batches.
namespace media_dv {
namespace {

// DV's pictures are of fixed sizes: few frames, so that ffmpeg's frames of a table's clips stay
// some 60 MB each.
constexpr int kFrames = 48;

int Shell(const std::string& Cmd) { return std::system(Cmd.c_str()); }

// How a clip is damaged after it is made, at packets kDamaged.
enum TDamage {
  kWhole,        // as made
  kNoise,        // ffmpeg's noise filter on each packet (headers and data alike)
  kBlockNoise,   // bytes of the coded data of every video block changed, and their status nibbles
  kSystemFields  // the fields naming the system changed: a larger system, another sampling, none known
};

struct TDvClip {
  const char* Name;
  const char* Ext;
  int W, H;
  const char* Video;  // ffmpeg's video options
  TDamage Damage = kWhole;
  size_t FrameBytes() const { return size_t(W) * size_t(H) * 3; }
};

void PrintTo(const TDvClip& C, std::ostream* Os) { *Os << C.Name; }

// The packets damaged: apart, and far from the end (the far seeks land past them).
const std::vector<int> kDamaged = {9, 20, 21, 30};

constexpr const char* kPal = "-c:v dvvideo -pix_fmt yuv420p";
constexpr const char* kNtsc = "-r 30000/1001 -c:v dvvideo -pix_fmt yuv411p";
const TDvClip kDv[] = {
    {"PalDv", "dv", 720, 576, kPal},
    {"PalAvi", "avi", 720, 576, kPal},
    {"Pal411Mov", "mov", 720, 576, "-c:v dvvideo -pix_fmt yuv411p"},
    {"NtscAvi", "avi", 720, 480, kNtsc},
};
const TDvClip kDamagedDv[] = {
    {"NoiseAvi", "avi", 720, 576, kPal, kNoise},
    {"BlockNoiseDv", "dv", 720, 576, kPal, kBlockNoise},
    {"BlockNoiseNtscMov", "mov", 720, 480, kNtsc, kBlockNoise},
    {"SystemFieldsMov", "mov", 720, 576, kPal, kSystemFields},
};

// A frame's DIF sequences of 150 blocks of 80 bytes: a header, two subcode and three video
// auxiliary blocks, then nine times an audio block and fifteen video blocks.
constexpr size_t kBlock = 80, kSequence = 150 * kBlock;
// The byte of a frame holding the signal type of its video auxiliary source pack.
constexpr size_t kSignalType = 5 * kBlock + 48 + 3;

// Where the video blocks of the frame of Size bytes at From begin.
std::vector<size_t> VideoBlocks(size_t From, size_t Size) {
  std::vector<size_t> blocks;
  for (size_t s = 0; s + kSequence <= Size; s += kSequence)
    for (size_t a = 0; a < 9; ++a)
      for (size_t v = 0; v < 15; ++v) blocks.push_back(From + s + (7 + 16 * a + v) * kBlock);
  return blocks;
}

// Changes the fields naming the system of the damaged packet K of a 625-line 4:2:0 clip (the
// frame at From): a 50 Mbit/s signal type (larger than the packet: refused), 4:1:1 sampling
// (another picture), a signal type naming no system (the system of the frame before: the 4:1:1
// one), and the 50-field flag cleared.
void ChangeSystem(std::vector<uint8_t>& Bytes, size_t From, int K) {
  if (K == kDamaged[0]) Bytes[From + kSignalType] = uint8_t((Bytes[From + kSignalType] & 0xE0) | 0x04);
  if (K == kDamaged[1]) Bytes[From + 4] |= 0x01;
  if (K == kDamaged[2]) Bytes[From + kSignalType] |= 0x1F;
  if (K == kDamaged[3]) Bytes[From + 3] &= 0x7F;
}

// Damages the packets At of Clip where they stand (found where ffprobe places them) as Damage
// says; false when a packet is not found.
bool DamagePackets(const std::string& Clip, const std::vector<int>& At, TDamage Damage) {
  std::vector<uint8_t> bytes = ReadAll(Clip);
  std::vector<std::pair<size_t, size_t>> where;  // position, size
  if (!mediaseeks::PacketPlaces(Clip, bytes.size(), where)) return false;
  for (const int k : At) {
    if (size_t(k) >= where.size() || where[size_t(k)].second < kSequence) return false;
    const auto [from, size] = where[size_t(k)];
    if (Damage == kSystemFields) {
      ChangeSystem(bytes, from, k);
      continue;
    }
    for (const size_t block : VideoBlocks(from, size)) {
      bytes[block + 3] ^= 0xF0;  // the status nibble
      for (size_t i = 4; i < kBlock; i += 5) bytes[block + i] ^= 0xA5;
    }
  }
  return mediaseeks::WriteBytes(Clip, bytes);
}

using mediaseeks::TMadeClip;

class MediaDv : public mediaseeks::TMadeClipSuite<TDvClip> {
protected:
  // The clips of C's table, each encoded, the damaged ones damaged, then ffmpeg's frames of all
  // of them in one run (each clip's frames of its own size); C's, nil where it is missing.
  static const TMadeClip* Make(const TDvClip& C) {
    return MadeFrom(C,
                    {{std::begin(kDv), std::end(kDv)},
                     {std::begin(kDamagedDv), std::end(kDamagedDv)}},
                    kFrames / 2, [](const TDvClip& K, const std::string& Clip) -> size_t {
                      const std::string make = mediaseeks::MakeClipCommand(K.W, K.H, kFrames, K.Video,
                                                                           K.Damage == kNoise ? kDamaged : std::vector<int>{});
                      EXPECT_EQ(Shell(make + " " + Clip), 0) << make;
                      if (K.Damage == kBlockNoise || K.Damage == kSystemFields) {
                        EXPECT_TRUE(DamagePackets(Clip, kDamaged, K.Damage)) << K.Name;
                      }
                      return K.FrameBytes();  // the clips' sizes differ
                    });
  }
};

TEST_P(MediaDv, EveryFrameSoughtAnyWayIsFfmpegsOneThreadFrame) {
  if (!mediaseeks::FfmpegHasEncoder(" dvvideo ")) GTEST_SKIP() << "ffmpeg lacks the encoder dvvideo";
  const TDvClip& c = GetParam();
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(made->Clip, made->Frames, c.FrameBytes(), made->N, 4, double(c.W) * c.H * 12, 223u, 29u, 16), "")
      << "frames that are not ffmpeg's on one thread, by the way they were sought";
}

// The first seek of a clip read as its frames are asked for decodes the frame's own packet and
// reads it (and one more where the demuxer lands before it): on one decoding thread one picture;
// on eight, the pictures frame threading holds back. In a damaged clip the frames sought lie past
// the damage, whose packets were found suspect and decoded at opening, or whose damage the decoder
// conceals within the frame. A reading from the first packet would read some 30 to 48 packets for
// these frames, as every one of these clips did before.
TEST_P(MediaDv, FirstFarSeekDecodesTheFramesOwnPacket) {
  if (!mediaseeks::FfmpegHasEncoder(" dvvideo ")) GTEST_SKIP() << "ffmpeg lacks the encoder dvvideo";
  const TDvClip& c = GetParam();
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const int n = made->N;
  TIEMediaGraph::WholeDecodePixels = double(c.W) * c.H * 12;
  const std::vector<int> far = {n - 1, n - 6, n - 11, 33};
  const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(*made, c.FrameBytes(), far, 8, 16);
  EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
  EXPECT_EQ(seeks.Costly, "") << "first seeks that decoded more than the frame threads hold (frame/threads:pictures)";
  EXPECT_EQ(seeks.Read, "") << "first seeks that read more packets than the frame threads hold (frame/threads:packets)";
  EXPECT_EQ(mediaseeks::OwnPacketSeeksCostlier(made->Clip, far), "")
      << "first seeks on one thread that decoded other than one picture (frame:pictures/packets)";
}

std::string CaseName(const ::testing::TestParamInfo<TDvClip>& Info) { return Info.param.Name; }

// A suite of each table, that CTest runs side by side (each makes its table's clips once).
INSTANTIATE_TEST_SUITE_P(Dv, MediaDv, ::testing::ValuesIn(kDv), CaseName);
INSTANTIATE_TEST_SUITE_P(DamagedDv, MediaDv, ::testing::ValuesIn(kDamagedDv), CaseName);

// ---- the reading of a packet's header against the decoder ----

// A field of a packet changed, and whether the reader must find the packet a suspect.
struct TFieldCase {
  const char* Name;
  std::function<void(std::vector<uint8_t>&, size_t, size_t)> Change;  // bytes, the packet's place, its size
  bool Suspect;
};

const TFieldCase kFields[] = {
    {"FiftyFieldFlag", [](auto& B, size_t P, size_t) { B[P + 3] ^= 0x80; }, true},
    {"SamplingBits", [](auto& B, size_t P, size_t) { B[P + 4] ^= 0x02; }, true},
    {"SignalType50", [](auto& B, size_t P, size_t) { B[P + kSignalType] = uint8_t((B[P + kSignalType] & 0xE0) | 0x04); }, true},
    {"SignalType720", [](auto& B, size_t P, size_t) { B[P + kSignalType] = uint8_t((B[P + kSignalType] & 0xE0) | 0x18); }, true},
    {"SignalType1080", [](auto& B, size_t P, size_t) { B[P + kSignalType] = uint8_t((B[P + kSignalType] & 0xE0) | 0x14); }, true},
    {"SignalTypeNone", [](auto& B, size_t P, size_t) { B[P + kSignalType] |= 0x1F; }, true},
    // What the decoder does not take the system from: the frame decodes from its own packet.
    {"SignalTypeHighBits", [](auto& B, size_t P, size_t) { B[P + kSignalType] ^= 0x80; }, false},
    {"HeaderBlockId", [](auto& B, size_t P, size_t) { B[P] = B[P + 1] = B[P + 2] = 0xFF; }, false},
    {"HeaderRest", [](auto& B, size_t P, size_t) { for (size_t i = 5; i < kBlock; ++i) B[P + i] ^= 0x5A; }, false},
    {"Subcode", [](auto& B, size_t P, size_t) { for (size_t i = kBlock; i < 3 * kBlock; ++i) B[P + i] = 0; }, false},
    {"VideoBlockIds", [](auto& B, size_t P, size_t S) { for (const size_t b : VideoBlocks(P, S)) B[b] = B[b + 1] = B[b + 2] = 0; }, false},
    {"VideoBlocksOnes", [](auto& B, size_t P, size_t S) { for (const size_t b : VideoBlocks(P, S)) std::fill(B.begin() + std::ptrdiff_t(b + 3), B.begin() + std::ptrdiff_t(b + kBlock), uint8_t(0xFF)); }, false},
    {"LaterSequenceHeader", [](auto& B, size_t P, size_t) { B[P + kSequence + 3] ^= 0x80; B[P + kSequence + kSignalType] |= 0x1F; }, false},
};

// Each field of the table changed in a packet of its own, in clips of each system: every packet
// ffmpeg refuses (shows no frame of) is a suspect, and so is each packet the table says must be.
TEST(MediaDvPackets, EveryPacketTheDecoderRefusesIsASuspect) {
  if (!mediaseeks::FfmpegHasEncoder(" dvvideo ")) GTEST_SKIP() << "ffmpeg lacks the encoder dvvideo";
  TTempDir dir;
  for (const char* video : {"-s 720x576 -c:v dvvideo -pix_fmt yuv420p", "-s 720x480 -r 30000/1001 -c:v dvvideo -pix_fmt yuv411p"}) {
    const int n = int(std::size(kFields)) * 2 + 2;
    // In MOV, whose index keeps each packet's place and size (a raw DV file's demuxer finds them
    // again from the damaged headers).
    const std::string mov = dir / "fields.mov";
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v " + std::to_string(n) + " " + video + " " + mov;
    ASSERT_EQ(Shell(make), 0) << make;
    std::vector<uint8_t> bytes = ReadAll(mov);
    std::vector<std::pair<size_t, size_t>> packets;
    ASSERT_TRUE(mediaseeks::PacketPlaces(mov, bytes.size(), packets) && packets.size() == size_t(n)) << video;
    for (size_t c = 0; c < std::size(kFields); ++c) kFields[c].Change(bytes, packets[2 + 2 * c].first, packets[2 + 2 * c].second);
    {
      std::ofstream out(mov, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The packets ffmpeg shows a frame of, by their places.
    std::set<size_t> shown;
    std::istringstream frames(mediaseeks::CommandOutput("ffprobe -v quiet -threads 1 -select_streams v:0 -show_entries frame=pkt_pos -of csv=p=0 " + mov));
    for (std::string line; std::getline(frames, line);)
      if (!line.empty() && line[0] != 'N') shown.insert(size_t(std::stoull(line)));
    const std::unique_ptr<iemedia::TKeyHeaders> keys = iemedia::TKeyHeaders::Make(iemedia::TKeyCoding::Dv, 0, 0);
    std::ostringstream loose, missed;
    int refused = 0;
    for (size_t p = 0; p < packets.size(); ++p) {
      const iemedia::TKeyPicture picture = keys->Read(bytes.data() + packets[p].first, packets[p].second, true);
      const bool suspect = !picture.Whole;
      if (!shown.count(packets[p].first)) {
        ++refused;
        if (!suspect) loose << " " << p;
      }
      const bool changed = p >= 2 && p % 2 == 0 && (p - 2) / 2 < std::size(kFields);
      const bool must = changed && kFields[(p - 2) / 2].Suspect;
      if (suspect != must) missed << " " << (changed ? kFields[(p - 2) / 2].Name : "unchanged") << (suspect ? "(suspect)" : "(whole)");
      if (picture.Whole != picture.Key) missed << " " << p << ":not a key frame";
    }
    EXPECT_TRUE(keys->Any()) << video;
    EXPECT_EQ(loose.str(), "") << video << ": packets ffmpeg refuses that the reader finds whole";
    EXPECT_EQ(missed.str(), "") << video << ": packets the reader reads otherwise than the table says";
    EXPECT_GE(refused, 2) << video << ": the changes should make ffmpeg refuse some packets";
  }
}

// The systems ffmpeg's encoder writes are known, each packet the size of its system: a packet of
// another size is not a key frame.
TEST(MediaDvPackets, EachSystemTheEncoderWritesIsKnown) {
  if (!mediaseeks::FfmpegHasEncoder(" dvvideo ")) GTEST_SKIP() << "ffmpeg lacks the encoder dvvideo";
  TTempDir dir;
  const char* const videos[] = {
      "-s 720x576 -pix_fmt yuv420p", "-s 720x576 -pix_fmt yuv411p", "-s 720x480 -r 30000/1001 -pix_fmt yuv411p",
      "-s 720x576 -pix_fmt yuv422p", "-s 720x480 -r 30000/1001 -pix_fmt yuv422p", "-s 960x720 -r 60000/1001 -pix_fmt yuv422p",
      "-s 960x720 -r 50 -pix_fmt yuv422p", "-s 1280x1080 -r 30000/1001 -pix_fmt yuv422p", "-s 1440x1080 -pix_fmt yuv422p"};
  std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x576:rate=25";
  for (size_t k = 0; k < std::size(videos); ++k)
    make += std::string(" -frames:v 2 -c:v dvvideo ") + videos[k] + " " + (dir / ("system" + std::to_string(k) + ".dv"));
  ASSERT_EQ(Shell(make), 0) << make;
  for (size_t k = 0; k < std::size(videos); ++k) {
    std::vector<uint8_t> bytes = ReadAll(dir / ("system" + std::to_string(k) + ".dv"));
    ASSERT_TRUE(bytes.size() % 2 == 0 && !bytes.empty()) << videos[k];
    const size_t size = bytes.size() / 2;
    const iemedia::TDvFrame f = iemedia::DvFrame(bytes.data(), size);
    EXPECT_TRUE(f.Known && f.FrameBytes == size) << videos[k];
    EXPECT_FALSE(iemedia::DvFrame(bytes.data(), size - kBlock).Known) << videos[k] << ": cut short";
    const std::unique_ptr<iemedia::TKeyHeaders> keys = iemedia::TKeyHeaders::Make(iemedia::TKeyCoding::Dv, 0, 0);
    EXPECT_TRUE(keys->Read(bytes.data(), size, true).Key) << videos[k];
    EXPECT_TRUE(keys->Read(bytes.data() + size, size, true).Key) << videos[k];
    EXPECT_FALSE(keys->Read(bytes.data() + size, size - kBlock, true).Whole) << videos[k] << ": cut short";
    EXPECT_TRUE(keys->Any()) << videos[k];
    // A clip whose first packet names no known system is read from its first packet, its
    // packets as the container marks them.
    bytes[kSignalType] |= 0x1F;
    const std::unique_ptr<iemedia::TKeyHeaders> unknown = iemedia::TKeyHeaders::Make(iemedia::TKeyCoding::Dv, 0, 0);
    const iemedia::TKeyPicture first = unknown->Read(bytes.data(), size, true);
    EXPECT_TRUE(first.Whole && first.Key && !unknown->Any()) << videos[k];
    EXPECT_FALSE(unknown->Read(bytes.data() + size, size, false).Key) << videos[k];
  }
}

}  // namespace
}  // namespace media_dv
