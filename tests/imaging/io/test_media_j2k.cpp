// Video frames of JPEG 2000 clips, whose packets the media graph reads while indexing (each its
// own random-access point; its JP2 boxes, main header, tile-parts and the headers of the packets
// within each tile read, see iemediaj2k.h): made by ffmpeg's encoder (and the OpenJPEG one where
// ffmpeg has it, its digital cinema coding too, and OpenJPEG's command-line encoder where it is
// installed, for precincts of any size) in MOV, Matroska, AVI and MXF, one tile and several, one
// quality layer and several, each progression order and changes of it, precincts the size of the
// resolutions and smaller, a tile-part a tile and several, and damaged after they are made: noise on whole packets
// (ffmpeg's noise filter), bytes of the code-blocks' data at the end of the tile changed (decoded
// as written: key frames), a packet header's lengths run past the tile (refused), a tile-part
// made shorter than its data (refused). Every frame, sought any way, is the frame ffmpeg shows on
// one thread and the frames counted are ffmpeg's; a clip read as its frames are asked for reaches
// a far frame from its own packet, past the damage too (before, its first seek read every packet
// from the first). Clips with a start-of-packet marker before each packet, whose encoder writes
// packet headers its decoder refuses now and then, are read around their suspects. The reading of
// a packet's structure is checked against what the decoder does: fields of each part changed,
// every packet ffmpeg refuses is a suspect; every packet an encoder writes reads whole; and
// pictures of precinct styles are read as the decoder takes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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
#include "imaging/io/iemediaj2k.h"
#include "iotestcodecs.h"
#include "mediaseeks.h"

using namespace iotest;

// A namespace of its own: the folder's test files are compiled together in unity batches.
namespace media_j2k {
namespace {

// Small pictures and few of them: the decoder costs some milliseconds a picture whatever its size.
constexpr int kW = 64, kH = 48, kFrames = 80;
constexpr size_t kFrameBytes = size_t(kW) * kH * 3;

int Shell(const std::string& Cmd) { return std::system(Cmd.c_str()); }

uint32_t Be16(const std::vector<uint8_t>& B, size_t At) { return (uint32_t(B[At]) << 8) | B[At + 1]; }
uint32_t Be32(const std::vector<uint8_t>& B, size_t At) { return (Be16(B, At) << 16) | Be16(B, At + 2); }

// Where the code stream of the packet ffprobe places at Place begins (its SOC and SIZ, within the
// packet's first bytes: after a JP2 file's boxes, or a container's own header); Place + Size where
// none is.
size_t CodeStreamAt(const std::vector<uint8_t>& B, size_t Place, size_t Size) {
  for (size_t at = Place; at + 4 <= Place + Size && at < Place + 256; ++at)
    if (B[at] == 0xFF && B[at + 1] == 0x4F && B[at + 2] == 0xFF && B[at + 3] == 0x51) return at;
  return Place + Size;
}

// Where the main header's segment of Marker lies (its marker), in the code stream at Soc; 0 where
// none is before the first tile-part.
size_t Segment(const std::vector<uint8_t>& B, size_t Soc, uint32_t Marker) {
  for (size_t at = Soc + 2; at + 4 <= B.size() && Be16(B, at) != 0xFF90; at += 2 + Be16(B, at + 2))
    if (Be16(B, at) == Marker) return at;
  return 0;
}

// The code stream's first tile-part: where its SOT is (past the main header's segments) and where
// its data begins (past SOD) and ends (by its Psot).
struct TTilePart {
  size_t Sot = 0, Data = 0, End = 0;
};
TTilePart FirstTilePart(const std::vector<uint8_t>& B, size_t Soc) {
  TTilePart t;
  size_t at = Soc + 2;
  while (at + 4 <= B.size() && Be16(B, at) != 0xFF90) at += 2 + Be16(B, at + 2);
  t.Sot = at;
  t.End = at + Be32(B, at + 6);
  at += 12;
  while (at + 4 <= B.size() && Be16(B, at) != 0xFF93) at += 2 + Be16(B, at + 2);
  t.Data = at + 2;
  return t;
}

// Where the code stream at Soc has its EOC: past its tile-parts, by their Psot.
size_t CodeStreamEnd(const std::vector<uint8_t>& B, size_t Soc) {
  size_t at = FirstTilePart(B, Soc).Sot;
  while (at + 10 <= B.size() && Be16(B, at) == 0xFF90 && Be32(B, at + 6) != 0) at += Be32(B, at + 6);
  return at;
}

// How a clip is damaged after it is made, at packets kDamaged.
enum TDamage {
  kWhole,         // as made
  kNoise,         // ffmpeg's noise filter on each packet (boxes, headers and data alike)
  kBlockData,     // bytes of the code-blocks' data at the end of the last tile changed: decoded as written
  kLongLengths,   // the first packet header of the first tile all ones: lengths past the tile, refused
  kShortTilePart  // the first tile-part's Psot 40 short of its data: refused
};

struct TJ2kClip {
  const char* Name;
  const char* Ext;
  const char* Video;  // ffmpeg's video options
  TDamage Damage = kWhole;
  bool Keys = true;   // its far frames are decoded from their own packets
  // Where set, the pictures are coded by OpenJPEG's command-line encoder with these options (the
  // encoder that writes precincts of any size, tile-parts and their lengths) and ffmpeg puts them
  // in the container as they are (Video then -c:v copy).
  const char* Opj = nullptr;
};

void PrintTo(const TJ2kClip& C, std::ostream* Os) { *Os << C.Name; }

// OpenJPEG's command-line encoder is installed (the tools of the library the project reads JPEG
// 2000 files with).
bool OpjMissing() {
  static const bool missing = std::system("command -v opj_compress >/dev/null 2>&1") != 0;
  return missing;
}

// The encoder a clip's options name is missing from ffmpeg.
bool EncoderMissing(const std::string& Video) {
  if (Video.find("-c:v copy") != std::string::npos) return OpjMissing();
  return !mediaseeks::FfmpegHasEncoder(Video.find("libopenjpeg") != std::string::npos ? " libopenjpeg " : " jpeg2000 ");
}

// The command that makes a clip of Frames pictures W x H coded by OpenJPEG's encoder with Opj in
// the folder Dir (its pictures left there), put in the clip named after it by ffmpeg with Video
// (-c:v copy).
std::string OpjClipCommand(int W, int H, int Frames, const std::string& Opj, const std::string& Video, const std::string& Dir) {
  return "mkdir -p " + Dir + " && ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(W) + "x" +
         std::to_string(H) + ":rate=25 -frames:v " + std::to_string(Frames) + " " + Dir + "/%03d.ppm && opj_compress -ImgDir " +
         Dir + " -OutFor J2K " + Opj + " >/dev/null 2>&1 && ffmpeg -nostdin -v error -y -framerate 25 -i " + Dir + "/%03d.J2K " +
         Video;
}

// The packets damaged: apart, and far from the end (the far seeks land past them).
const std::vector<int> kDamaged = {23, 37, 38, 45};

constexpr const char* kPlain = "-c:v jpeg2000";
constexpr const char* kCopy = "-c:v copy";
const TJ2kClip kJ2k[] = {
    {"Mov", "mov", kPlain},
    {"TiledRgbCodeStreamMkv", "mkv", "-c:v jpeg2000 -format j2k -pix_fmt rgb24 -tile_width 48 -tile_height 40"},
    {"LayersRpclEphAvi", "avi", "-c:v jpeg2000 -prog rpcl -layer_rates 40,10,1 -pred dwt53 -eph 1"},
    {"CprlFourFourFourMxf", "mxf", "-c:v jpeg2000 -prog cprl -pix_fmt yuv444p -tile_width 32 -tile_height 32"},
    {"OpenJpegMov", "mov", "-c:v libopenjpeg"},
};
// The styles of digital cinema and of precincts, in a suite of their own (CTest runs the suites
// side by side).
const TJ2kClip kJ2kPrecincts[] = {
    // Digital cinema's coding (2K): precincts of their own size, the progression by component,
    // a tile-part a component and their lengths in the main header.
    {"CinemaMov", "mov", "-c:v libopenjpeg -cinema_mode 2k_24"},
    // 4K: the same, the top resolution in a progression volume of its own (POC), a tile-part a
    // component of each volume.
    {"Cinema4kMkv", "mkv", "-c:v libopenjpeg -cinema_mode 4k_24"},
    // Precincts smaller than each resolution, in each progression order; quality layers,
    // start-of-packet and end-of-header markers; tiles; tile-parts a component.
    {"PrecinctsRpclMkv", "mkv", kCopy, kWhole, true, "-p RPCL -c [16,16],[8,8] -n 4"},
    {"PrecinctsLayersLrcpAvi", "avi", kCopy, kWhole, true, "-p LRCP -c [32,32],[16,16] -n 4 -r 20,5,1 -SOP -EPH"},
    {"PrecinctsRlcpMov", "mov", kCopy, kWhole, true, "-p RLCP -c [16,8],[8,8] -b 8,8 -n 3 -r 30,4"},
    {"PrecinctsTiledPcrlMxf", "mxf", kCopy, kWhole, true, "-p PCRL -c [16,16],[8,8] -n 3 -t 48,32"},
    {"PrecinctsCprlTilePartsMov", "mov", kCopy, kWhole, true, "-p CPRL -c [16,16] -n 4 -TP C -TLM"},
};
const TJ2kClip kDamagedJ2k[] = {
    {"NoiseMov", "mov", kPlain, kNoise},
    {"BlockDataMkv", "mkv", kPlain, kBlockData},
    {"BlockDataTiledAvi", "avi", "-c:v jpeg2000 -tile_width 48 -tile_height 40", kBlockData},
    {"LongLengthsMov", "mov", kPlain, kLongLengths},
    {"ShortTilePartMxf", "mxf", kPlain, kShortTilePart},
    // Start-of-packet markers: the encoder's packet headers after the first picture's do not read
    // as their lengths say, and the decoder refuses some of those pictures: suspects, read around.
    {"StartOfPacketMkv", "mkv", "-c:v jpeg2000 -sop 1", kWhole, false},
};
const TJ2kClip kDamagedJ2kPrecincts[] = {
    {"PrecinctsLongLengthsMov", "mov", kCopy, kLongLengths, true, "-p RPCL -c [16,16],[8,8] -n 4"},
    {"PrecinctsBlockDataMkv", "mkv", kCopy, kBlockData, true, "-p PCRL -c [16,16],[8,8] -n 4 -r 10,1"},
    {"PrecinctsShortTilePartAvi", "avi", kCopy, kShortTilePart, true, "-p CPRL -c [32,32],[16,16] -n 4 -TP C -TLM"},
    {"CinemaLongLengthsMkv", "mkv", "-c:v libopenjpeg -cinema_mode 2k_24", kLongLengths},
};

// Damages the packets At of Clip where they stand (found where ffprobe places them) as Damage
// says; false when a packet is not found.
bool DamagePackets(const std::string& Clip, const std::vector<int>& At, TDamage Damage) {
  std::vector<uint8_t> bytes = ReadAll(Clip);
  std::vector<std::pair<size_t, size_t>> where;
  if (!mediaseeks::PacketPlaces(Clip, bytes.size(), where)) return false;
  for (const int k : At) {
    if (size_t(k) >= where.size()) return false;
    const auto [place, size] = where[size_t(k)];
    const size_t soc = CodeStreamAt(bytes, place, size);
    if (soc >= place + size) return false;
    const TTilePart t = FirstTilePart(bytes, soc);
    if (t.End > bytes.size() || t.Data + 64 > t.End) return false;
    if (Damage == kBlockData) {
      // The last bytes before EOC: the last packet's code-block data.
      const size_t eoc = CodeStreamEnd(bytes, soc);
      if (eoc + 2 > bytes.size() || Be16(bytes, eoc) != 0xFFD9) return false;
      for (size_t j = 0; j < 4; ++j) bytes[eoc - 1 - 7 * j] ^= 0x5A;
    } else if (Damage == kLongLengths) {
      for (size_t j = 0; j < 6; ++j) bytes[t.Data + j] = j % 2 ? 0x7F : 0xFF;
    } else if (Damage == kShortTilePart) {
      const uint32_t psot = Be32(bytes, t.Sot + 6) - 40;
      for (size_t j = 0; j < 4; ++j) bytes[t.Sot + 6 + j] = uint8_t(psot >> (24 - 8 * j));
    }
  }
  return mediaseeks::WriteBytes(Clip, bytes);
}

using mediaseeks::TMadeClip;

class MediaJpeg2000 : public mediaseeks::TMadeClipSuite<TJ2kClip> {
protected:
  // The clips of C's table, each encoded, the damaged ones damaged, then ffmpeg's frames of all
  // of them in one run; C's, nil where it is missing.
  static const TMadeClip* Make(const TJ2kClip& C) {
    return MadeFrom(C,
                    {{std::begin(kJ2k), std::end(kJ2k)},
                     {std::begin(kJ2kPrecincts), std::end(kJ2kPrecincts)},
                     {std::begin(kDamagedJ2k), std::end(kDamagedJ2k)},
                     {std::begin(kDamagedJ2kPrecincts), std::end(kDamagedJ2kPrecincts)}},
                    kFrames / 2,
                    [](const TJ2kClip& K, const std::string& Clip) -> size_t {
                      if (EncoderMissing(K.Video)) return 0;
                      const std::vector<int> noise = K.Damage == kNoise ? kDamaged : std::vector<int>{};
                      const std::string make = K.Opj ? OpjClipCommand(kW, kH, kFrames, K.Opj, K.Video, Clip + ".pictures")
                                                     : mediaseeks::MakeClipCommand(kW, kH, kFrames, K.Video, noise);
                      EXPECT_EQ(Shell(make + " " + Clip), 0) << make;
                      if (K.Damage != kWhole && K.Damage != kNoise) {
                        EXPECT_TRUE(DamagePackets(Clip, kDamaged, K.Damage)) << K.Name;
                      }
                      return kFrameBytes;
                    });
  }
};

TEST_P(MediaJpeg2000, EveryFrameSoughtAnyWayIsFfmpegsOneThreadFrame) {
  if (EncoderMissing(GetParam().Video)) GTEST_SKIP() << "ffmpeg lacks the encoder of " << GetParam().Video;
  const TMadeClip* made = Make(GetParam());
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(made->Clip, made->Frames, kFrameBytes, made->N, 8, double(kW) * kH * 40, 311u, 17u, 16), "")
      << "frames that are not ffmpeg's on one thread, by the way they were sought";
}

// The first seek of a clip read as its frames are asked for decodes the frame's own packet (on
// eight threads, the pictures frame threading holds back too). In a damaged clip the frames sought
// lie past the damage, whose packets were found suspect and decoded at opening. A reading from the
// first packet would read some 50 to 80 packets for these frames, as every one of these clips did
// before. A clip whose packets are mostly suspects reads from its first packet, ffmpeg's frames.
TEST_P(MediaJpeg2000, FirstFarSeekDecodesTheFramesOwnPacket) {
  if (EncoderMissing(GetParam().Video)) GTEST_SKIP() << "ffmpeg lacks the encoder of " << GetParam().Video;
  const TMadeClip* made = Make(GetParam());
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const int n = made->N;
  TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 40;
  const std::vector<int> far = {n - 1, n - 12, n - 20, n - 31};
  if (!GetParam().Keys) {
    const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(*made, kFrameBytes, far, 1000, 1000, 2);
    EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
    EXPECT_EQ(seeks.Few, "") << "first seeks that did not read from the first packet (frame/threads:packets)";
    return;
  }
  const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(*made, kFrameBytes, far, 8, 16);
  EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
  EXPECT_EQ(seeks.Costly, "") << "first seeks that decoded more than the frame threads hold (frame/threads:pictures)";
  EXPECT_EQ(seeks.Read, "") << "first seeks that read more packets than the frame threads hold (frame/threads:packets)";
  EXPECT_EQ(mediaseeks::OwnPacketSeeksCostlier(made->Clip, far), "")
      << "first seeks on one thread that decoded other than one picture (frame:pictures/packets)";
}

std::string CaseName(const ::testing::TestParamInfo<TJ2kClip>& Info) { return Info.param.Name; }

// A suite of each table, that CTest runs side by side (each makes its table's clips once).
INSTANTIATE_TEST_SUITE_P(Jpeg2000, MediaJpeg2000, ::testing::ValuesIn(kJ2k), CaseName);
INSTANTIATE_TEST_SUITE_P(Jpeg2000Precincts, MediaJpeg2000, ::testing::ValuesIn(kJ2kPrecincts), CaseName);
INSTANTIATE_TEST_SUITE_P(DamagedJpeg2000, MediaJpeg2000, ::testing::ValuesIn(kDamagedJ2k), CaseName);
INSTANTIATE_TEST_SUITE_P(DamagedJpeg2000Precincts, MediaJpeg2000, ::testing::ValuesIn(kDamagedJ2kPrecincts), CaseName);

// ---- the reading of a packet's structure against the decoder ----

// A clip of N frames made with Video, its bytes and its packets' places; false when it is not made.
bool MakeClip(const TTempDir& Dir, const std::string& Name, const std::string& Video, int N, std::string& Clip,
              std::vector<uint8_t>& Bytes, std::vector<std::pair<size_t, size_t>>& Packets, const std::string& Size = std::to_string(kW) + "x" + std::to_string(kH)) {
  Clip = Dir / Name;
  const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + Size + ":rate=25 -frames:v " +
                           std::to_string(N) + " " + Video + " " + Clip;
  if (Shell(make) != 0) return false;
  Bytes = ReadAll(Clip);
  return mediaseeks::PacketPlaces(Clip, Bytes.size(), Packets) && Packets.size() == size_t(N);
}

// Every packet of clips the encoders make (both containers, tiles of other sizes than the
// picture's, quality layers, each progression order, grey, 4:2:0, 4:2:2, 4:4:4, RGB of 8 and 16
// bits, both wavelets, end-of-header markers, sides that are no multiple of anything, digital
// cinema's precincts, tile-parts, their lengths and progression changes) reads whole: a packet
// that does not is the reader's fault.
TEST(MediaJpeg2000Packets, EveryPacketAnEncoderWritesReadsWhole) {
  TTempDir dir;
  const std::pair<const char*, const char*> videos[] = {
      {"-c:v jpeg2000", "128x96"},
      {"-c:v jpeg2000 -format j2k -pix_fmt rgb24 -tile_width 48 -tile_height 40", "128x96"},
      {"-c:v jpeg2000 -prog rlcp -pix_fmt rgb48le -layer_rates 30,8,2", "128x96"},
      {"-c:v jpeg2000 -prog rpcl -layer_rates 40,10,1 -pred dwt53 -eph 1", "128x96"},
      {"-c:v jpeg2000 -prog pcrl -pix_fmt yuv444p -tile_width 64 -tile_height 64", "128x96"},
      {"-c:v jpeg2000 -prog cprl -pix_fmt gray -layer_rates 20,5", "128x96"},
      {"-c:v jpeg2000 -pix_fmt yuv422p -tile_width 32 -tile_height 24 -eph 1", "97x71"},
      {"-c:v jpeg2000 -pix_fmt gray16le -pred dwt53", "97x71"},
      {"-c:v libopenjpeg", "128x96"},
      {"-c:v libopenjpeg -prog_order rpcl -numresolution 3 -pix_fmt yuv422p", "128x96"},
      {"-c:v libopenjpeg -prog_order cprl -pix_fmt rgb24", "97x71"},
      {"-c:v libopenjpeg -format j2k -prog_order pcrl -pix_fmt yuv420p", "97x71"},
      {"-c:v libopenjpeg -cinema_mode 2k_24", "640x352"},
      {"-c:v libopenjpeg -cinema_mode 4k_24", "640x352"},
      {"-c:v libopenjpeg -cinema_mode 2k_24 -pix_fmt rgb24", "97x71"}};
  // One run of ffmpeg a picture size makes them all.
  for (const char* size : {"128x96", "97x71", "640x352"}) {
    std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::string(size) + ":rate=25";
    for (size_t k = 0; k < std::size(videos); ++k)
      if (std::string(videos[k].second) == size && !EncoderMissing(videos[k].first))
        make += std::string(" -frames:v 6 ") + videos[k].first + " " + (dir / ("walk" + std::to_string(k) + ".mov"));
    ASSERT_EQ(Shell(make), 0) << make;
  }
  for (size_t k = 0; k < std::size(videos); ++k) {
    const char* video = videos[k].first;
    if (EncoderMissing(video)) continue;
    const std::string clip = dir / ("walk" + std::to_string(k) + ".mov");
    const std::vector<uint8_t> bytes = ReadAll(clip);
    std::vector<std::pair<size_t, size_t>> packets;
    ASSERT_TRUE(mediaseeks::PacketPlaces(clip, bytes.size(), packets) && packets.size() == 6) << video;
    std::ostringstream wrong;
    for (size_t p = 0; p < packets.size(); ++p) {
      const iemedia::TJ2kFrame frame = iemedia::J2kFrame(bytes.data() + packets[p].first, packets[p].second);
      if (!frame.Whole || !frame.Walked) wrong << " " << p << ":" << frame.Whole << "/" << frame.Walked;
    }
    EXPECT_EQ(wrong.str(), "") << video << ": packets (whole/walked) that do not read whole";
  }
}

// How the decoder takes a picture of a coding style OpenJPEG's encoder writes, and so how the
// reader must read it.
enum TStyleRead {
  kReadsWhole,  // decoded; read whole
  kRefused,     // refused (no frame); a suspect, its style walked
  kNotWalked    // a style the reader does not walk (refused or not): a clip of it read from its first packet
};
struct TOpjStyle {
  const char* Opj;   // the encoder's options
  const char* Size;  // the picture's
  TStyleRead Read;
};
const TOpjStyle kOpjStyles[] = {
    // Precincts smaller than the resolutions in each progression order: of several sizes, not
    // square, of a sample or two at the lowest resolutions (code-blocks clipped to them), with
    // the picture off the grid's origin, subsampled, quality layers, markers, tiles, tile-parts a
    // component and their lengths.
    {"-p LRCP -c [32,32],[16,16] -n 4", "97x71", kReadsWhole},
    {"-p LRCP -c [4,4],[2,2] -b 4,4 -n 2 -d 3,5 -r 10,1", "97x71", kReadsWhole},
    {"-p RLCP -c [16,16],[8,8] -b 8,8 -n 4 -r 40,10,1", "97x71", kReadsWhole},
    {"-p RPCL -c [64,32],[16,8],[8,4] -n 4 -SOP -EPH", "128x96", kReadsWhole},
    {"-p PCRL -c [16,16],[16,16] -n 4 -d 7,9 -s 2,1", "97x71", kReadsWhole},
    {"-p CPRL -c [32,32],[16,16] -t 48,40 -n 3 -TP C -TLM", "128x96", kReadsWhole},
    // The last precinct of the top resolution holds one sample, the lower resolution's: no
    // code-block in any band, and still its packet (each packet's start-of-packet marker counts it).
    {"-p RLCP -c [8,8],[8,8] -n 2 -SOP", "97x65", kReadsWhole},
    // Progression changes (POC): volumes of resolutions, of components, of layers, each packet in
    // the first volume that reaches it.
    {"-n 4 -c [32,32],[16,16] -POC T0=0,0,1,2,3,LRCP/T0=2,0,1,4,3,RPCL", "97x71", kReadsWhole},
    {"-n 4 -r 20,5,1 -c [16,16],[16,16] -POC T0=0,0,1,4,3,PCRL/T0=0,0,3,4,3,RPCL", "128x96", kReadsWhole},
    {"-n 3 -c [16,16] -POC T0=0,0,1,3,1,LRCP/T0=0,1,1,3,3,CPRL", "128x96", kReadsWhole},
    // Precincts halved to none at a resolution above the lowest: refused.
    {"-p LRCP -c [16,16],[8,8] -n 6", "97x71", kRefused},
    // A tile-part a position, more than the decoder takes: refused.
    {"-p PCRL -c [16,16] -n 3 -TP P", "128x96", kRefused},
    // Tile-parts split within the progression's outermost loop (a tile-part a packet).
    {"-p RPCL -c [32,32] -n 3 -TP C", "128x96", kNotWalked},
    // Tiles whose first precinct rows begin past the tile's edge at some resolutions: the decoder
    // refuses these by component first, decodes them by position first; neither walked.
    {"-p CPRL -c [16,16] -t 40,30 -n 3", "97x71", kNotWalked},
    {"-p PCRL -c [16,16] -t 40,30 -n 3", "97x71", kNotWalked},
};

// Each style of the table coded in a picture of its own: the reader reads it as the table says,
// and a picture ffmpeg refuses (shows no frame of) is never read whole.
TEST(MediaJpeg2000Packets, PrecinctStylesReadAsTheDecoderTakesThem) {
  if (OpjMissing()) GTEST_SKIP() << "OpenJPEG's encoder opj_compress is not installed";
  TTempDir dir;
  for (const char* size : {"97x71", "128x96", "97x65"}) {
    // (testsrc: RGB, sides of any size kept)
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" + std::string(size) + " -frames:v 1 " + (dir / size) + ".ppm";
    ASSERT_EQ(Shell(make), 0) << make;
  }
  for (size_t k = 0; k < std::size(kOpjStyles); ++k) {
    const TOpjStyle& style = kOpjStyles[k];
    const std::string make = "opj_compress -i " + (dir / style.Size) + ".ppm -o " + (dir / ("style" + std::to_string(k) + ".j2k")) + " " +
                             style.Opj + " >/dev/null";
    ASSERT_EQ(Shell(make), 0) << make;
  }
  // ffmpeg's frames of every picture in one run (an input and an output of its own for each, each
  // picture's frame checksums in a file of its own), as a run for each started ffmpeg fifteen
  // times; where that run fails, a run for each picture.
  std::string decodeAll = "ffmpeg -nostdin -v quiet -y", outputs;
  for (size_t k = 0; k < std::size(kOpjStyles); ++k) {
    decodeAll += " -threads 1 -i " + (dir / ("style" + std::to_string(k) + ".j2k"));
    outputs += " -map " + std::to_string(k) + " -f framecrc " + (dir / ("style" + std::to_string(k) + ".crc"));
  }
  const bool together = Shell(decodeAll + outputs) == 0;
  std::ostringstream wrong;
  for (size_t k = 0; k < std::size(kOpjStyles); ++k) {
    const TOpjStyle& style = kOpjStyles[k];
    const std::string picture = dir / ("style" + std::to_string(k) + ".j2k");
    const std::vector<uint8_t> crcs = together ? ReadAll(dir / ("style" + std::to_string(k) + ".crc")) : std::vector<uint8_t>{};
    const std::string frames = together ? std::string(crcs.begin(), crcs.end())
                                        : mediaseeks::CommandOutput("ffmpeg -nostdin -v quiet -threads 1 -i " + picture + " -f framecrc -");
    const bool decoded = frames.find("\n0,") != std::string::npos;
    const std::vector<uint8_t> bytes = ReadAll(picture);
    const iemedia::TJ2kFrame frame = iemedia::J2kFrame(bytes.data(), bytes.size());
    const TStyleRead read = !frame.Walked ? kNotWalked : frame.Whole ? kReadsWhole : kRefused;
    if (read != style.Read || (!decoded && frame.Whole) || (decoded && style.Read == kRefused))
      wrong << "\n  " << style.Opj << " (" << style.Size << "): read " << int(read) << ", decoded " << decoded;
  }
  EXPECT_EQ(wrong.str(), "") << "styles read otherwise than the table says (0 whole, 1 refused, 2 not walked)";
}

// A field of a packet changed (the packet's bytes, where its code stream begins, its first
// tile-part), and whether the reader must find the packet a suspect.
struct TFieldCase {
  const char* Name;
  std::function<void(std::vector<uint8_t>&, size_t, const TTilePart&)> Change;
  bool Suspect;
};

const TFieldCase kFields[] = {
    {"Signature", [](auto& B, size_t S, const TTilePart&) { B[S + 1] = 0x4E; }, true},
    // A SIZ longer than it is: the decoder gives a picture that holds memory it reused.
    {"SizLength", [](auto& B, size_t S, const TTilePart&) { B[S + 4] = 0xDF; }, true},
    {"Width", [](auto& B, size_t S, const TTilePart&) { B[S + 9] ^= 0x10; }, true},
    {"TileWidth", [](auto& B, size_t S, const TTilePart&) { B[S + 25] ^= 0x40; }, true},
    {"Components", [](auto& B, size_t S, const TTilePart&) { B[S + 41] = 2; }, true},
    {"Subsampling", [](auto& B, size_t S, const TTilePart&) { B[S + 47] = 1; }, true},
    // The coding style (COD): its layers, levels and code-block width; the quantisation (QCD).
    {"Layers", [](auto& B, size_t S, const TTilePart&) { B[Segment(B, S, 0xFF52) + 7] = 2; }, true},
    {"Levels", [](auto& B, size_t S, const TTilePart&) { B[Segment(B, S, 0xFF52) + 9] = 3; }, true},
    {"CodeBlockWidth", [](auto& B, size_t S, const TTilePart&) { B[Segment(B, S, 0xFF52) + 10] = 3; }, true},
    {"Quantisation", [](auto& B, size_t S, const TTilePart&) { B[Segment(B, S, 0xFF5C) + 5] ^= 0x08; }, true},
    {"TileIndex", [](auto& B, size_t, const TTilePart& T) { B[T.Sot + 5] = 1; }, true},
    {"TilePartLong", [](auto& B, size_t, const TTilePart& T) { B[T.Sot + 9] += 9; }, true},
    {"TilePartShort", [](auto& B, size_t, const TTilePart& T) { B[T.Sot + 9] -= 40; }, true},
    {"TileParts", [](auto& B, size_t, const TTilePart& T) { B[T.Sot + 11] = 2; }, true},
    {"StartOfData", [](auto& B, size_t, const TTilePart& T) { B[T.Data - 1] = 0x92; }, true},
    {"LongLengths", [](auto& B, size_t, const TTilePart& T) {
       for (size_t j = 0; j < 6; ++j) B[T.Data + j] = j % 2 ? 0x7F : 0xFF;
     }, true},
    {"EmptyFirstPackets", [](auto& B, size_t, const TTilePart& T) { B[T.Data] = B[T.Data + 1] = 0; }, true},
    {"EndOfCodeStream", [](auto& B, size_t, const TTilePart& T) { B[T.End + 1] = 0xD8; }, true},
    // The comment the encoder writes: nothing of the picture.
    {"Comment", [](auto& B, size_t S, const TTilePart&) { B[Segment(B, S, 0xFF64) + 8] ^= 0x01; }, false},
    // The last code-block's data: decoded as written, from the packet's own bytes.
    {"BlockData", [](auto& B, size_t, const TTilePart& T) {
       for (size_t j = 0; j < 4; ++j) B[T.End - 1 - 7 * j] ^= 0x5A;
     }, false},
    {"BlockDataOnes", [](auto& B, size_t, const TTilePart& T) {
       for (size_t j = T.End - 12; j < T.End; j += 2) B[j] = 0xFF;
     }, false},
};

// Each field of the table changed in a packet of its own, in clips made with each of Videos (one
// tile of the picture, a JP2 file or a bare code stream): every packet ffmpeg refuses (shows no
// frame of) is a suspect, and so is each packet the table says must be.
TEST(MediaJpeg2000Packets, EveryPacketTheDecoderRefusesIsASuspect) {
  if (!mediaseeks::FfmpegHasEncoder(" jpeg2000 ")) GTEST_SKIP() << "ffmpeg lacks the encoder jpeg2000";
  TTempDir dir;
  for (const char* video : {"-c:v jpeg2000", "-c:v jpeg2000 -format j2k -pred dwt53"}) {
    const int n = int(std::size(kFields)) * 2 + 4;
    std::string clip;
    std::vector<uint8_t> bytes;
    std::vector<std::pair<size_t, size_t>> packets;
    ASSERT_TRUE(MakeClip(dir, "fields.mov", video, n, clip, bytes, packets)) << video;
    for (size_t c = 0; c < std::size(kFields); ++c) {
      const auto [place, size] = packets[2 + 2 * c];
      const size_t soc = CodeStreamAt(bytes, place, size);
      ASSERT_LT(soc, place + size) << video;
      ASSERT_TRUE(Segment(bytes, soc, 0xFF52) && Segment(bytes, soc, 0xFF5C) && Segment(bytes, soc, 0xFF64)) << video;
      kFields[c].Change(bytes, soc, FirstTilePart(bytes, soc));
    }
    ASSERT_TRUE(mediaseeks::WriteBytes(clip, bytes));
    // The packets ffmpeg shows a frame of, by their places.
    std::set<size_t> shown;
    std::istringstream frames(mediaseeks::CommandOutput("ffprobe -v quiet -threads 1 -select_streams v:0 -show_entries frame=pkt_pos -of csv=p=0 " + clip));
    for (std::string line; std::getline(frames, line);)
      if (!line.empty() && line[0] != 'N') shown.insert(size_t(std::stoull(line)));
    const std::unique_ptr<iemedia::TKeyHeaders> keys = iemedia::TKeyHeaders::Make(iemedia::TKeyCoding::Jpeg2000, kW, kH);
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
    EXPECT_GE(refused, 8) << video << ": the changes should make ffmpeg refuse a good many packets";
  }
}

// A clip of coding styles the reader does not walk (here the code-blocks' termination at every
// pass, which gives each pass a length of its own in the packet headers, set in every packet's
// coding style) is read from its first packet as before: the reader gives up at the first packet,
// and the first far seek reads from there, ffmpeg's frame.
TEST(MediaJpeg2000Packets, StylesNotWalkedAreReadFromTheFirstPacket) {
  if (!mediaseeks::FfmpegHasEncoder(" jpeg2000 ")) GTEST_SKIP() << "ffmpeg lacks the encoder jpeg2000";
  TTempDir dir;
  constexpr int n = 60;
  std::string clip;
  std::vector<uint8_t> bytes;
  std::vector<std::pair<size_t, size_t>> packets;
  ASSERT_TRUE(MakeClip(dir, "styles.mov", "-c:v jpeg2000", n, clip, bytes, packets));
  for (const auto& [place, size] : packets) {
    const size_t soc = CodeStreamAt(bytes, place, size);
    ASSERT_LT(soc, place + size);
    const size_t cod = Segment(bytes, soc, 0xFF52);
    ASSERT_NE(cod, 0u) << "a coding style segment";
    bytes[cod + 12] |= 0x04;  // the code-block style's flags
  }
  ASSERT_TRUE(mediaseeks::WriteBytes(clip, bytes));
  const std::unique_ptr<iemedia::TKeyHeaders> keys = iemedia::TKeyHeaders::Make(iemedia::TKeyCoding::Jpeg2000, kW, kH);
  for (const auto& [place, size] : packets) keys->Read(bytes.data() + place, size, true);
  EXPECT_FALSE(keys->Any()) << "a clip of styles not walked is read from its first packet";
  EXPECT_FALSE(iemedia::J2kFrame(bytes.data() + packets[0].first, packets[0].second).Walked);
  const std::string decode = "ffmpeg -nostdin -v error -y -threads 1 -i " + clip + " -fps_mode passthrough -pix_fmt bgr24 -f rawvideo " +
                             (dir / "styles.raw");
  ASSERT_EQ(Shell(decode), 0) << decode;
  mediaseeks::TMadeClip made{clip, ReadAll(dir / "styles.raw"), 0};
  made.N = int(made.Frames.size() / kFrameBytes);
  ASSERT_GT(made.N, 40);
  const double saved = TIEMediaGraph::WholeDecodePixels;
  TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 20;
  const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(made, kFrameBytes, {made.N - 2}, 1000, 1000, 2);
  TIEMediaGraph::WholeDecodePixels = saved;
  TIEMediaGraph::DecodingThreads = 0;
  EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
  EXPECT_EQ(seeks.Few, "") << "first seeks that did not read from the first packet (frame/threads:packets)";
}

}  // namespace
}  // namespace media_j2k
