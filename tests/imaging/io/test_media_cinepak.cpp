// Video frames of Cinepak and MS Video 1 clips, whose packets the media graph reads while
// indexing (their structure read and their blocks' codes walked as the decoders walk them: a
// packet that codes every block of its picture from its own bytes, and in Cinepak from codebook
// entries it sets itself, is a key frame): made by ffmpeg's encoders in AVI and MOV (Cinepak
// colour and grey, of few strips and of many; MS Video 1 15-bit) and, for MS Video 1's 8-bit form
// with its palette, written here over an 8-bit raw AVI's packets; Cinepak's 8-bit form, a grey
// clip's AVI header made one of 8 bits a pixel with a palette; clips of sides not multiples of
// four (made at multiples of four, their AVI headers given these); then damaged: noise on whole
// packets (ffmpeg's noise filter, or here), Cinepak's codebook chunks of frames after key frames
// made chunks the decoder passes over (their blocks then use entries of frames before, which a
// decoder started at the key frame lacks: suspects), strip headers and chunks edited (some
// refused, some decoded in part over the picture before), and blocks kept from the picture before
// in MS Video 1 frames that were key frames. Every frame, sought any way, is the frame ffmpeg
// shows on one thread and the frames counted are ffmpeg's; a clip read as its frames are asked for
// reaches a far frame from the key frame before it (before, its first seek read every packet from
// the first: about 90 to 110 pictures for these frames). The reading of a packet's structure is
// checked against what the decoder does (each field changed: every packet ffmpeg refuses is found
// refused) and on packets made by hand.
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

#include "imaging/io/iemediacinepak.h"
#include "imaging/io/iemediagraph.h"
#include "imaging/io/iemediaintra.h"
#include "iotestcodecs.h"
#include "mediaseeks.h"

using namespace iotest;

// A namespace of its own: the folder's test files are compiled together in unity batches.
namespace media_cinepak {
namespace {

constexpr int kW = 128, kH = 96, kFrames = 120;
constexpr size_t kFrameBytes = size_t(kW) * kH * 3;

int Shell(const std::string& Cmd) { return std::system(Cmd.c_str()); }

uint32_t Be16(const std::vector<uint8_t>& B, size_t At) { return (uint32_t(B[At]) << 8) | B[At + 1]; }
uint32_t Be24(const std::vector<uint8_t>& B, size_t At) { return (uint32_t(B[At]) << 16) | Be16(B, At + 1); }
void PutBe16(std::vector<uint8_t>& B, size_t At, uint32_t V) { B[At] = uint8_t(V >> 8), B[At + 1] = uint8_t(V); }
void PutBe24(std::vector<uint8_t>& B, size_t At, uint32_t V) { B[At] = uint8_t(V >> 16), PutBe16(B, At + 1, V); }

// How a clip is damaged after it is made.
enum TDamage {
  kWhole,        // as made
  kNoise,        // noise on packets kDamaged (ffmpeg's noise filter; the 8-bit clip's here)
  kUnreadBooks,  // Cinepak: the codebook chunks of packets after key frames made chunks its
                 // decoder passes over (see DamageCinepak)
  kStripEdits,   // Cinepak: at packets kDamaged, the strip count zeroed (refused), the first
                 // strip made wider than the picture (decoded in part), its vectors' chunk cut
                 // short (decoded in part), its length made past the frame's (refused)
  kKeptBlock     // MS Video 1: a block of the key frames kKeptAt kept from the picture before
};

struct TCinepakClip {
  const char* Name;
  const char* Encoder;  // the ffmpeg encoder it needs
  const char* Ext;
  const char* Video;  // ffmpeg's video options
  TDamage Damage = kWhole;
  // MS Video 1's 8-bit form, written here over the packets of an 8-bit raw AVI Video makes.
  bool EightBit = false;
  // Cinepak's 8-bit form: the AVI's stream made one of 8 bits a pixel with a palette (its decoder
  // then draws palette indices; see WithPalette).
  bool Palette = false;
  // Sides not multiples of four (0: kW x kH): the clip made at sides of multiples of four (rounded
  // up for Cinepak, whose decoder draws the part blocks; down for MS Video 1, whose decoder draws
  // none) and its AVI's headers given these (see Relabel).
  int Width = 0, Height = 0;
};

int WidthOf(const TCinepakClip& C) { return C.Width ? C.Width : kW; }
int HeightOf(const TCinepakClip& C) { return C.Height ? C.Height : kH; }
size_t FrameBytesOf(const TCinepakClip& C) { return size_t(WidthOf(C)) * size_t(HeightOf(C)) * 3; }

void PrintTo(const TCinepakClip& C, std::ostream* Os) { *Os << C.Name; }

// The packets damaged: apart, and before the far frames sought.
const std::vector<int> kDamaged = {37, 50, 51, 63};
const std::vector<int> kKeptAt = {30, 60};

// A key frame every 30 (and where the encoder finds one pays); the encoder's codebooks in one pass.
constexpr const char* kCinepak = "-c:v cinepak -g 30 -max_extra_cb_iterations 0";
constexpr const char* kMsVideo1 = "-c:v msvideo1 -g 30";
constexpr const char* kPal8 = "-c:v rawvideo -pix_fmt pal8";
const TCinepakClip kCinepakClips[] = {
    {"CinepakAvi", "cinepak", "avi", kCinepak},
    {"CinepakMov", "cinepak", "mov", kCinepak},
    {"CinepakGreyAvi", "cinepak", "avi", "-c:v cinepak -g 30 -max_extra_cb_iterations 0 -max_strips 1 -pix_fmt gray"},
    {"CinepakStripsMov", "cinepak", "mov", "-c:v cinepak -g 30 -max_extra_cb_iterations 0 -min_strips 4 -max_strips 4"},
};
const TCinepakClip kDamagedCinepak[] = {
    {"CinepakNoiseAvi", "cinepak", "avi", kCinepak, kNoise},
    {"CinepakNoiseMov", "cinepak", "mov", kCinepak, kNoise},
    {"CinepakUnreadBooksAvi", "cinepak", "avi", kCinepak, kUnreadBooks},
    {"CinepakStripEditsMov", "cinepak", "mov", kCinepak, kStripEdits},
};
// Cinepak's 8-bit form and sides not multiples of four: Cinepak's decoder draws a picture of the
// sides rounded up to multiples of four and shows its part; MS Video 1's draws only the whole
// blocks within the picture and never writes its last columns and rows (black in every frame).
constexpr const char* kCinepakGrey = "-c:v cinepak -g 30 -max_extra_cb_iterations 0 -pix_fmt gray";
const TCinepakClip kOtherCinepak[] = {
    {"Cinepak8BitAvi", "cinepak", "avi", kCinepakGrey, kWhole, false, true},
    {"Cinepak8BitNoiseAvi", "cinepak", "avi", kCinepakGrey, kNoise, false, true},
    {"Cinepak8BitSidesAvi", "cinepak", "avi", kCinepakGrey, kWhole, false, true, 131, 99},
    {"CinepakSidesAvi", "cinepak", "avi", kCinepak, kWhole, false, false, 130, 98},
    {"CinepakSidesNoiseAvi", "cinepak", "avi", kCinepak, kNoise, false, false, 129, 97},
    {"MsVideo1SidesAvi", "msvideo1", "avi", kMsVideo1, kWhole, false, false, 130, 98},
    {"MsVideo1SidesNoiseAvi", "msvideo1", "avi", kMsVideo1, kNoise, false, false, 129, 99},
};
const TCinepakClip kMsVideo1Clips[] = {
    {"MsVideo1Avi", "msvideo1", "avi", kMsVideo1},
    {"MsVideo1Mov", "msvideo1", "mov", kMsVideo1},
    {"MsVideo1Pal8Avi", "rawvideo", "avi", kPal8, kWhole, true},
    {"MsVideo1NoiseAvi", "msvideo1", "avi", kMsVideo1, kNoise},
    {"MsVideo1NoiseMov", "msvideo1", "mov", kMsVideo1, kNoise},
    {"MsVideo1Pal8NoiseAvi", "rawvideo", "avi", kPal8, kNoise, true},
    {"MsVideo1Pal8KeptAvi", "rawvideo", "avi", kPal8, kKeptBlock, true},
};

// The chunks of the Cinepak strip at At in Bytes: each one's place and id.
std::vector<std::pair<size_t, uint8_t>> ChunksOf(const std::vector<uint8_t>& Bytes, size_t At) {
  std::vector<std::pair<size_t, uint8_t>> chunks;
  const size_t end = At + Be24(Bytes, At + 1);
  for (size_t c = At + 12; c + 4 <= end && c + 4 <= Bytes.size() && Be24(Bytes, c + 1) >= 4; c += Be24(Bytes, c + 1))
    chunks.emplace_back(c, Bytes[c]);
  return chunks;
}

// The strips of the Cinepak frame at From: where each begins.
std::vector<size_t> StripsOf(const std::vector<uint8_t>& Bytes, size_t From) {
  std::vector<size_t> strips;
  size_t at = From + 10;
  for (uint32_t s = 0; s < Be16(Bytes, From + 8) && at + 12 <= Bytes.size() && Be24(Bytes, at + 1) >= 12; ++s) {
    strips.push_back(at);
    at += Be24(Bytes, at + 1);
  }
  return strips;
}

// The packets of a Cinepak clip (its bytes, its packets' places) before frame Before that are the
// first of their group (from a frame whose flags' lowest bit is clear, a key frame of the
// encoder's) with more strips than every frame of the group before them: their last strip's
// codebooks are those of frames before the key frame (where the frame's own updates do not set
// them).
std::vector<int> FirstOfMoreStrips(const std::vector<uint8_t>& Bytes, const std::vector<std::pair<size_t, size_t>>& Where, size_t Before) {
  std::vector<int> at;
  uint32_t most = 0;
  bool found = false;
  for (size_t k = 0; k < std::min(Before, Where.size()); ++k) {
    const size_t from = Where[k].first;
    const uint32_t strips = Be16(Bytes, from + 8);
    if ((Bytes[from] & 1) == 0) {
      most = strips, found = false;
    } else if (strips > most) {
      if (!found) at.push_back(int(k));
      most = strips, found = true;
    }
  }
  return at;
}

// Damages the Cinepak packets of Clip where they stand (found where ffprobe places them) as
// Damage says: kUnreadBooks those FirstOfMoreStrips finds before frame 90 (so the far frames'
// runs from the key frame at 90 meet none), kStripEdits kDamaged; false when a packet or its
// strips are not found.
bool DamageCinepak(const std::string& Clip, TDamage Damage) {
  std::vector<uint8_t> bytes = ReadAll(Clip);
  std::vector<std::pair<size_t, size_t>> where;  // position, size
  if (!mediaseeks::PacketPlaces(Clip, bytes.size(), where)) return false;
  const std::vector<int> at = Damage == kUnreadBooks ? FirstOfMoreStrips(bytes, where, 90) : kDamaged;
  if (at.empty()) return false;
  for (size_t i = 0; i < at.size(); ++i) {
    const size_t k = size_t(at[i]);
    if (k >= where.size() || where[k].second < 40) return false;
    const size_t from = where[k].first;
    const std::vector<size_t> strips = StripsOf(bytes, from);
    if (strips.empty()) return false;
    if (Damage == kUnreadBooks) {
      for (const size_t s : strips)
        for (const auto& [c, id] : ChunksOf(bytes, s))
          if (id >= 0x20 && id <= 0x27) bytes[c] = uint8_t(id | 0x08);
      continue;
    }
    switch (i % 4) {
      case 0: PutBe16(bytes, from + 8, 0); break;
      case 1: PutBe16(bytes, strips[0] + 10, kW + 4); break;
      case 2: {
        const auto chunks = ChunksOf(bytes, strips[0]);
        if (chunks.empty() || chunks.back().second < 0x30) return false;
        PutBe24(bytes, chunks.back().first + 1, 8);
        break;
      }
      default: PutBe24(bytes, strips[0] + 1, uint32_t(where[k].second + 1)); break;
    }
  }
  return mediaseeks::WriteBytes(Clip, bytes);
}

// The code of an MS Video 1 8-bit block of the 4 x 4 pixels Px (indices, rows top down): one
// colour where they are one, else two (the first pixel's and the first other one, each pixel the
// nearer in index), or in every seventh column of blocks eight (two a quarter).
std::vector<uint8_t> Pal8BlockCode(const uint8_t (&Px)[16], int Column) {
  int other = -1;
  for (int i = 1; i < 16 && other < 0; ++i)
    if (Px[i] != Px[0]) other = i;
  if (other < 0) return {Px[0], 0x80};
  if (Column % 7 == 3) {
    uint32_t flags = 0;
    for (int i = 0; i < 12; ++i) flags |= uint32_t(Px[i] % 2) << i;
    return {uint8_t(flags), uint8_t(0x90 | (flags >> 8)), Px[0], Px[1], Px[2], Px[3], Px[8], Px[9], Px[10], Px[11]};
  }
  uint32_t flags = 0;
  for (int i = 0; i < 15; ++i) flags |= uint32_t(std::abs(Px[i] - Px[other]) < std::abs(Px[i] - Px[0])) << i;
  return {uint8_t(flags), uint8_t(flags >> 8), Px[0], Px[other]};
}

// Rewrites the 8-bit raw AVI Clip (rows bottom up, a frame a packet, its palette in its header)
// as MS Video 1's 8-bit form where it stands: the stream's coding named so, and each packet's
// bytes the codes of its blocks, from the bottom row of blocks up, then zeros to the packet's end
// (which the decoder does not read). Every 30th packet codes every block (a key frame); the others
// keep the blocks whose code is the one the packet before gave them (runs of kept blocks). With
// Damage, noise on packets kDamaged (every 23rd byte from the 5th) or a first block kept in the
// key frames kKeptAt. False where the clip is not such an AVI.
bool RewritePal8(const std::string& Clip, TDamage Damage) {
  std::vector<uint8_t> bytes = ReadAll(Clip);
  std::vector<std::pair<size_t, size_t>> where;
  if (!mediaseeks::PacketPlaces(Clip, bytes.size(), where) || where.empty()) return false;
  const std::string text(bytes.begin(), bytes.end());
  const size_t strh = text.find("strh"), strf = text.find("strf");
  if (strh == std::string::npos || strf == std::string::npos || strf + 28 > bytes.size()) return false;
  for (int k = 0; k < 4; ++k) bytes[strh + 12 + size_t(k)] = bytes[strf + 24 + size_t(k)] = uint8_t("CRAM"[k]);
  const size_t blocksWide = kW / 4, blocks = blocksWide * (kH / 4);
  std::vector<std::vector<uint8_t>> before(blocks);
  uint32_t noise = 4321;
  for (size_t p = 0; p < where.size(); ++p) {
    const auto [at, size] = where[p];
    if (size != size_t(kW) * kH) return false;
    std::vector<uint8_t> codes;
    size_t kept = 0;
    const auto keep = [&codes, &kept] {
      for (; kept > 0; kept -= std::min<size_t>(kept, 1023)) {
        const size_t run = std::min<size_t>(kept, 1023);
        codes.push_back(uint8_t(run));
        codes.push_back(uint8_t(0x84 + (run >> 8)));
      }
    };
    for (size_t b = 0; b < blocks; ++b) {
      // The file's rows are bottom up, as the decoder's blocks are.
      uint8_t px[16];
      for (size_t i = 0; i < 16; ++i) px[i] = bytes[at + (b / blocksWide * 4 + 3 - i / 4) * kW + b % blocksWide * 4 + i % 4];
      std::vector<uint8_t> code = Pal8BlockCode(px, int(b % blocksWide));
      const bool key = p % 30 == 0;
      if (Damage == kKeptBlock && b == 0 && std::find(kKeptAt.begin(), kKeptAt.end(), int(p)) != kKeptAt.end()) {
        ++kept;
      } else if (!key && code == before[b]) {
        ++kept;
      } else {
        keep();
        codes.insert(codes.end(), code.begin(), code.end());
      }
      before[b] = std::move(code);
    }
    keep();
    if (codes.size() > size) return false;
    codes.resize(size, 0);
    if (Damage == kNoise && std::find(kDamaged.begin(), kDamaged.end(), int(p)) != kDamaged.end())
      for (size_t i = 5; i < size; i += 23) codes[i] ^= uint8_t((noise = noise * 1103515245u + 12345u) >> 16);
    std::copy(codes.begin(), codes.end(), bytes.begin() + std::ptrdiff_t(at));
  }
  return mediaseeks::WriteBytes(Clip, bytes);
}

// The AVI Bytes with its sides (the main header's and the picture header's) made Width x Height.
bool Relabel(std::vector<uint8_t>& Bytes, int Width, int Height) {
  const std::string text(Bytes.begin(), Bytes.end());
  const size_t avih = text.find("avih"), strf = text.find("strf");
  if (avih == std::string::npos || strf == std::string::npos || strf + 20 > Bytes.size()) return false;
  for (const size_t at : {avih + 8 + 32, strf + 8 + 4})
    for (int k = 0; k < 4; ++k) {
      Bytes[at + size_t(k)] = uint8_t(uint32_t(Width) >> (8 * k));
      Bytes[at + 4 + size_t(k)] = uint8_t(uint32_t(Height) >> (8 * k));
    }
  return true;
}

// The AVI Bytes (as ffmpeg writes it: a picture header of 40 bytes followed by room kept free in
// the stream's header list) made a stream of 8 bits a pixel with a palette of 256 colours, written
// into that room so that nothing after it moves: the demuxer gives the palette with the first
// packet, and Cinepak's decoder draws palette indices.
bool WithPalette(std::vector<uint8_t>& Bytes) {
  const std::string text(Bytes.begin(), Bytes.end());
  const size_t strf = text.find("strf");
  if (strf == std::string::npos || strf + 56 > Bytes.size() || Bytes[strf + 4] != 40 || text.compare(strf + 48, 4, "JUNK") != 0)
    return false;
  const uint32_t room = uint32_t(Bytes[strf + 52]) | uint32_t(Bytes[strf + 53]) << 8 | uint32_t(Bytes[strf + 54]) << 16;
  if (room < 1024 + 8) return false;
  std::vector<uint8_t> palette;
  for (int k = 0; k < 256; ++k) palette.insert(palette.end(), {uint8_t(k * 7), uint8_t(k * 3), uint8_t(255 - k), 0});
  constexpr uint32_t kHeader = 40 + 1024;  // the picture header and its palette
  Bytes[strf + 4] = uint8_t(kHeader), Bytes[strf + 5] = uint8_t(kHeader >> 8);
  Bytes[strf + 8 + 14] = 8;
  Bytes[strf + 8 + 32] = 0, Bytes[strf + 8 + 33] = 1;  // 256 colours used
  std::copy(palette.begin(), palette.end(), Bytes.begin() + std::ptrdiff_t(strf + 48));
  const size_t junk = strf + 48 + 1024;
  const uint32_t left = room - 1024;
  const uint8_t head[8] = {'J', 'U', 'N', 'K', uint8_t(left), uint8_t(left >> 8), uint8_t(left >> 16), uint8_t(left >> 24)};
  std::copy(std::begin(head), std::end(head), Bytes.begin() + std::ptrdiff_t(junk));
  return true;
}

using mediaseeks::TMadeClip;

class MediaCinepak : public mediaseeks::TMadeClipSuite<TCinepakClip> {
protected:
  // The clips of C's table (those whose encoder ffmpeg has): each encoding made once (in AVI) and
  // copied into each clip's container, with ffmpeg's noise filter where it is damaged so, then
  // damaged where it stands; then ffmpeg's frames of all of them in one run. C's, nil where it is
  // missing.
  static const TMadeClip* Make(const TCinepakClip& C) {
    return MadeFrom(C,
                    {{std::begin(kCinepakClips), std::end(kCinepakClips)},
                     {std::begin(kDamagedCinepak), std::end(kDamagedCinepak)},
                     {std::begin(kMsVideo1Clips), std::end(kMsVideo1Clips)},
                     {std::begin(kOtherCinepak), std::end(kOtherCinepak)}},
                    kFrames / 2, [](const TCinepakClip& K, const std::string& Clip) -> size_t {
                      if (!mediaseeks::FfmpegHasEncoder(std::string(" ") + K.Encoder + " ")) return 0;
                      if (K.EightBit) {
                        const std::string make = mediaseeks::MakeClipCommand(kW, kH, kFrames, K.Video, {});
                        EXPECT_EQ(iotest::MadeOnceARun(make, Clip), 0) << make << " " << Clip;
                        EXPECT_TRUE(RewritePal8(Clip, K.Damage)) << K.Name;
                        return kFrameBytes;
                      }
                      // Sides not multiples of four: Cinepak's encoded rounded up (its decoder draws
                      // the part blocks), MS Video 1's rounded down (its decoder draws none).
                      const int up = std::string(K.Encoder) == "cinepak" ? 3 : 0;
                      const int w = (WidthOf(K) + up) / 4 * 4, h = (HeightOf(K) + up) / 4 * 4;
                      const std::string base =
                          *Dir / ("base" + std::to_string(std::hash<std::string>{}(K.Video)) + "-" + std::to_string(w) + "x" + std::to_string(h) + ".avi");
                      if (ReadAll(base).empty()) {
                        const std::string make = mediaseeks::MakeClipCommand(w, h, kFrames, K.Video, {});
                        EXPECT_EQ(iotest::MadeOnceARun(make, base), 0) << make << " " << base;
                      }
                      std::string copy = "ffmpeg -nostdin -v error -y -i " + base + " -c:v copy";
                      if (K.Damage == kNoise) {
                        std::string at;
                        for (const int p : kDamaged) at += (at.empty() ? "eq(n\\," : "+eq(n\\,") + std::to_string(p) + ")";
                        copy += " -bsf:v \"noise=amount=(" + at + ")*20\"";
                      }
                      EXPECT_EQ(Shell(copy + " " + Clip), 0) << copy;
                      if (K.Damage == kUnreadBooks || K.Damage == kStripEdits) {
                        EXPECT_TRUE(DamageCinepak(Clip, K.Damage)) << K.Name;
                      }
                      if (K.Palette || K.Width) {
                        std::vector<uint8_t> bytes = ReadAll(Clip);
                        EXPECT_TRUE(!K.Palette || WithPalette(bytes)) << K.Name;
                        EXPECT_TRUE(!K.Width || Relabel(bytes, K.Width, K.Height)) << K.Name;
                        EXPECT_TRUE(mediaseeks::WriteBytes(Clip, bytes)) << K.Name;
                      }
                      return FrameBytesOf(K);
                    });
  }
};

TEST_P(MediaCinepak, EveryFrameSoughtAnyWayIsFfmpegsOneThreadFrame) {
  const TCinepakClip& c = GetParam();
  if (!mediaseeks::FfmpegHasEncoder(std::string(" ") + c.Encoder + " ")) GTEST_SKIP() << "ffmpeg lacks the encoder " << c.Encoder;
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(made->Clip, made->Frames, FrameBytesOf(c), made->N, 30, double(kW) * kH * 40, 223u, 29u, 40), "")
      << "frames that are not ffmpeg's on one thread, by the way they were sought";
}

// The first seek of a clip read as its frames are asked for decodes from the key frame before the
// frame: at most a group of 30 pictures (the encoders' key frames), and reads as many packets. A
// reading from the first packet would decode some 90 to 120 for these frames, as every one of
// these clips did before. In a damaged clip the frames sought lie past the damage, whose packets
// were found suspect and decoded at opening.
TEST_P(MediaCinepak, FirstFarSeekDecodesFromTheKeyFrameBefore) {
  const TCinepakClip& c = GetParam();
  if (!mediaseeks::FfmpegHasEncoder(std::string(" ") + c.Encoder + " ")) GTEST_SKIP() << "ffmpeg lacks the encoder " << c.Encoder;
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const int n = made->N;
  TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 40;
  const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(*made, FrameBytesOf(c), {n - 1, n - 6, n - 20, 100}, 30, 32);
  EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
  EXPECT_EQ(seeks.Costly, "") << "first seeks that decoded more than a group (frame/threads:pictures)";
  EXPECT_EQ(seeks.Read, "") << "first seeks that read more than a group's packets (frame/threads:packets)";
}

// Cinepak's codebook chunks passed over in packets after key frames: some of those packets' blocks
// use entries that only frames before the key frame set (the strips of a frame of more strips than
// the key frame keep their codebooks from frames before it), which a decoder started at the key
// frame lacks: the reader finds them suspects, though their structure reads whole, and a run from
// a key frame that meets one is sent to the reading from the first packet (DecodesWhole; before,
// frames after them in their group, sought in a clip read whole at opening, were not ffmpeg's).
TEST_P(MediaCinepak, BlocksUsingEntriesFromBeforeTheKeyFrameAreSuspects) {
  const TCinepakClip& c = GetParam();
  if (c.Damage != kUnreadBooks) GTEST_SKIP() << "no codebooks passed over";
  if (!mediaseeks::FfmpegHasEncoder(std::string(" ") + c.Encoder + " ")) GTEST_SKIP() << "ffmpeg lacks the encoder " << c.Encoder;
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const std::vector<uint8_t> bytes = ReadAll(made->Clip);
  std::vector<std::pair<size_t, size_t>> packets;
  ASSERT_TRUE(mediaseeks::PacketPlaces(made->Clip, bytes.size(), packets));
  const std::unique_ptr<iemedia::TKeyHeaders> keys = iemedia::TKeyHeaders::Make(iemedia::TKeyCoding::Cinepak, kW, kH);
  iemedia::TCinepakBooks books;
  std::ostringstream used;
  for (size_t p = 0; p < packets.size(); ++p) {
    bool inBooks = true;
    const iemedia::TCinepakFrame f = iemedia::CinepakFrame(bytes.data() + packets[p].first, packets[p].second, kW, kH, &books, &inBooks);
    const iemedia::TKeyPicture k = keys->Read(bytes.data() + packets[p].first, packets[p].second, false);
    if (f.Whole && !inBooks) {
      used << " " << p;
      EXPECT_FALSE(k.Whole) << p;
      EXPECT_FALSE(keys->DecodesWhole(bytes.data() + packets[p].first, packets[p].second)) << p;
    } else if (k.Whole) {
      EXPECT_TRUE(keys->DecodesWhole(bytes.data() + packets[p].first, packets[p].second)) << p;
    }
  }
  EXPECT_NE(used.str(), "") << "packets whose blocks use entries set before the key frame";
}

std::string CaseName(const ::testing::TestParamInfo<TCinepakClip>& Info) { return Info.param.Name; }

// A suite of each table, that CTest runs side by side (each makes its table's clips once).
INSTANTIATE_TEST_SUITE_P(Cinepak, MediaCinepak, ::testing::ValuesIn(kCinepakClips), CaseName);
INSTANTIATE_TEST_SUITE_P(DamagedCinepak, MediaCinepak, ::testing::ValuesIn(kDamagedCinepak), CaseName);
INSTANTIATE_TEST_SUITE_P(MsVideo1, MediaCinepak, ::testing::ValuesIn(kMsVideo1Clips), CaseName);
INSTANTIATE_TEST_SUITE_P(OtherCinepak, MediaCinepak, ::testing::ValuesIn(kOtherCinepak), CaseName);

// ---- the reading of a packet's structure against the decoder ----

// A field of a Cinepak packet changed (the packet's bytes, its place and size), and whether the
// decoder refuses the packet and whether the reader must find it a suspect.
struct TFieldCase {
  const char* Name;
  std::function<void(std::vector<uint8_t>&, size_t, size_t)> Change;
  bool Refused;
  bool Suspect;
};

const TFieldCase kFields[] = {
    {"StripsZero", [](auto& B, size_t P, size_t) { PutBe16(B, P + 8, 0); }, true, true},
    {"StripHeadersPastPacket", [](auto& B, size_t P, size_t S) { PutBe16(B, P + 8, uint32_t((S - 10) / 12 + 1)); }, true, true},
    {"StripHeadersWithinPacket", [](auto& B, size_t P, size_t) { PutBe16(B, P + 8, Be16(B, P + 8) + 1); }, false, true},
    {"LengthOverTwentyPackets", [](auto& B, size_t P, size_t S) { PutBe24(B, P + 1, uint32_t(S * 21)); }, true, true},
    {"LengthLonger", [](auto& B, size_t P, size_t S) { PutBe24(B, P + 1, uint32_t(S + 1)); }, false, true},
    {"FirstStripShort", [](auto& B, size_t P, size_t) { PutBe24(B, P + 11, 11); }, true, true},
    {"FirstStripPastFrame", [](auto& B, size_t P, size_t S) { PutBe24(B, P + 11, uint32_t(S + 1)); }, true, true},
    {"FirstStripWider", [](auto& B, size_t P, size_t) { PutBe16(B, P + 20, kW + 4); }, false, true},
    {"FirstStripEmpty", [](auto& B, size_t P, size_t) { PutBe16(B, P + 18, 0); }, false, true},
    {"FirstStripId", [](auto& B, size_t P, size_t) { B[P + 10] = 0x55; }, false, false},
    {"FrameSize", [](auto& B, size_t P, size_t) { PutBe16(B, P + 4, 2 * kW); PutBe16(B, P + 6, 2 * kH); }, false, false},
    {"VectorsUnknown", [](auto& B, size_t P, size_t) { B[ChunksOf(B, P + 10).back().first] = 0x40; }, false, true},
    {"VectorsShort", [](auto& B, size_t P, size_t) { PutBe24(B, ChunksOf(B, P + 10).back().first + 1, 6); }, false, true},
    {"ChunkPastStrip", [](auto& B, size_t P, size_t) { PutBe24(B, P + 10 + 12 + 1, 0xFFFF); }, false, true},
};

// Each field of the table changed in a packet of its own, in clips of one strip and of several:
// every packet ffmpeg refuses (shows no frame of) is one the reader finds refused and a suspect,
// and each packet is found refused, whole or a suspect as the table says.
TEST(MediaCinepakPackets, EveryPacketTheDecoderRefusesIsFoundRefused) {
  if (!mediaseeks::FfmpegHasEncoder(" cinepak ")) GTEST_SKIP() << "ffmpeg lacks the encoder cinepak";
  TTempDir dir;
  for (const char* strips : {"-max_strips 1", "-min_strips 3 -max_strips 3"}) {
    const int n = int(std::size(kFields)) * 2 + 4;
    const std::string clip = dir / "fields.avi";
    const std::string make = mediaseeks::MakeClipCommand(kW, kH, n, std::string(kCinepak) + " " + strips, {});
    ASSERT_EQ(Shell(make + " " + clip), 0) << make;
    std::vector<uint8_t> bytes = ReadAll(clip);
    std::vector<std::pair<size_t, size_t>> packets;
    ASSERT_TRUE(mediaseeks::PacketPlaces(clip, bytes.size(), packets) && packets.size() == size_t(n)) << strips;
    for (size_t c = 0; c < std::size(kFields); ++c) kFields[c].Change(bytes, packets[2 + 2 * c].first, packets[2 + 2 * c].second);
    ASSERT_TRUE(mediaseeks::WriteBytes(clip, bytes));
    std::set<size_t> shown;
    std::istringstream frames(mediaseeks::CommandOutput("ffprobe -v quiet -threads 1 -select_streams v:0 -show_entries frame=pkt_pos -of csv=p=0 " + clip));
    for (std::string line; std::getline(frames, line);)
      if (!line.empty() && line[0] != 'N') shown.insert(size_t(std::stoull(line)));
    const std::unique_ptr<iemedia::TKeyHeaders> keys = iemedia::TKeyHeaders::Make(iemedia::TKeyCoding::Cinepak, kW, kH);
    std::ostringstream wrong;
    int refused = 0;
    for (size_t p = 0; p < packets.size(); ++p) {
      const uint8_t* data = bytes.data() + packets[p].first;
      const iemedia::TKeyPicture picture = keys->Read(data, packets[p].second, p == 0);
      const iemedia::TCinepakFrame frame = iemedia::CinepakFrame(data, packets[p].second, kW, kH);
      const bool changed = p >= 2 && p % 2 == 0 && (p - 2) / 2 < std::size(kFields);
      const char* name = changed ? kFields[(p - 2) / 2].Name : "unchanged";
      const bool refusedHere = !shown.count(packets[p].first);
      refused += refusedHere;
      if (refusedHere != !frame.Shown) wrong << " " << name << (refusedHere ? "(refused, found shown)" : "(shown, found refused)");
      if (refusedHere && picture.Whole) wrong << " " << name << "(refused, whole)";
      if (changed && refusedHere != kFields[(p - 2) / 2].Refused) wrong << " " << name << "(refused " << refusedHere << ")";
      const bool must = changed && kFields[(p - 2) / 2].Suspect;
      if (picture.Whole == must) wrong << " " << name << (picture.Whole ? "(whole)" : "(suspect)");
    }
    EXPECT_TRUE(keys->Any()) << strips;
    EXPECT_EQ(wrong.str(), "") << strips << ": packets the reader reads otherwise than the decoder and the table";
    EXPECT_EQ(refused, 5) << strips;
  }
}

// ---- packets made by hand ----

// A Cinepak packet of Width x Height: its flags and strips, each given as its chunks (id and data).
struct TStripSpec {
  uint8_t Id;  // 0x10 intra, 0x11 inter (the decoder does not read it)
  uint16_t Y1, X1, Y2, X2;
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> Chunks;
};
std::vector<uint8_t> CinepakPacket(uint8_t Flags, int Width, int Height, const std::vector<TStripSpec>& Strips) {
  std::vector<uint8_t> p(10, 0);
  p[0] = Flags;
  PutBe16(p, 4, uint32_t(Width));
  PutBe16(p, 6, uint32_t(Height));
  PutBe16(p, 8, uint32_t(Strips.size()));
  for (const TStripSpec& s : Strips) {
    const size_t at = p.size();
    p.resize(at + 12, 0);
    p[at] = s.Id;
    PutBe16(p, at + 4, s.Y1), PutBe16(p, at + 6, s.X1), PutBe16(p, at + 8, s.Y2), PutBe16(p, at + 10, s.X2);
    for (const auto& [id, data] : s.Chunks) {
      const size_t c = p.size();
      p.resize(c + 4, 0);
      p[c] = id;
      PutBe24(p, c + 1, uint32_t(data.size() + 4));
      p.insert(p.end(), data.begin(), data.end());
    }
    PutBe24(p, at + 1, uint32_t(p.size() - at));
  }
  PutBe24(p, 1, uint32_t(p.size()));
  return p;
}

// A full codebook update of N colour entries (six bytes each).
std::vector<uint8_t> Book(int N) { return std::vector<uint8_t>(size_t(N) * 6, 0x40); }
// Vectors of whole-block codes only (0x32), each block the entry Index.
std::vector<uint8_t> V1Only(int Blocks, uint8_t Index) { return std::vector<uint8_t>(size_t(Blocks), Index); }
// Intra vectors (0x30) of Blocks blocks all coded by four v4 entries from Index.
std::vector<uint8_t> IntraV4(int Blocks, uint8_t Index) {
  std::vector<uint8_t> v;
  for (int b = 0; b < Blocks; ++b) {
    if (b % 32 == 0) v.insert(v.end(), {0xFF, 0xFF, 0xFF, 0xFF});
    v.insert(v.end(), {Index, Index, Index, Index});
  }
  return v;
}

constexpr int kHandW = 16, kHandH = 8, kHandBlocks = 8;  // a picture of two rows of four blocks

struct TCinepakHandCase {
  const char* Name;
  std::vector<uint8_t> Packet;
  bool Shown, Whole, Intra;
};

TEST(MediaCinepakPackets, HandMadePacketsReadAsTheDecoderReadsThem) {
  const auto whole = [](uint8_t Flags, std::vector<TStripSpec> S) { return CinepakPacket(Flags, kHandW, kHandH, S); };
  std::vector<uint8_t> shortOne = whole(0, {{0x10, 0, 0, 8, 16, {{0x22, Book(4)}, {0x32, V1Only(kHandBlocks, 3)}}}});
  shortOne.resize(9);
  std::vector<uint8_t> longer = whole(0, {{0x10, 0, 0, 8, 16, {{0x22, Book(4)}, {0x32, V1Only(kHandBlocks, 3)}}}});
  PutBe24(longer, 1, uint32_t(longer.size() * 20));
  std::vector<uint8_t> tooLong = longer;
  PutBe24(tooLong, 1, uint32_t(longer.size() * 20 + 20));
  const TCinepakHandCase cases[] = {
      // One strip, the whole-block codebook's first four entries set, the blocks using entry 3.
      {"IntraOwnEntries", whole(0, {{0x10, 0, 0, 8, 16, {{0x22, Book(4)}, {0x32, V1Only(kHandBlocks, 3)}}}}), true, true, true},
      // An entry the packet does not set: whole, but not a key frame.
      {"EntryNotSet", whole(0, {{0x10, 0, 0, 8, 16, {{0x22, Book(4)}, {0x32, V1Only(kHandBlocks, 4)}}}}), true, true, false},
      // Four-entry blocks from a full update; from a partial one setting only the entries flagged.
      {"IntraV4", whole(0, {{0x10, 0, 0, 8, 16, {{0x20, Book(9)}, {0x30, IntraV4(kHandBlocks, 8)}}}}), true, true, true},
      {"PartialSetsFlagged", whole(0, {{0x10, 0, 0, 8, 16, {{0x21, {0x00, 0x80, 0x00, 0x00, 1, 2, 3, 4, 5, 6}}, {0x30, IntraV4(kHandBlocks, 8)}}}}),
       true, true, true},
      {"PartialSetsOnlyFlagged", whole(0, {{0x10, 0, 0, 8, 16, {{0x21, {0x00, 0x80, 0x00, 0x00, 1, 2, 3, 4, 5, 6}}, {0x30, IntraV4(kHandBlocks, 7)}}}}),
       true, true, false},
      // Grey entries (four bytes) count as colour ones do.
      {"GreyEntries", whole(0, {{0x10, 0, 0, 8, 16, {{0x26, std::vector<uint8_t>(16, 9)}, {0x32, V1Only(kHandBlocks, 3)}}}}), true, true, true},
      // A book's data cut within an entry sets the entries before it only.
      {"BookCut", whole(0, {{0x10, 0, 0, 8, 16, {{0x22, std::vector<uint8_t>(23, 1)}, {0x32, V1Only(kHandBlocks, 3)}}}}), true, true, false},
      // Two strips of a row each, the second starting from the first's codebooks (flags' lowest
      // bit clear) or from its own of the frame before (set).
      {"StripsInherit", whole(0, {{0x10, 0, 0, 4, 16, {{0x22, Book(4)}, {0x32, V1Only(4, 3)}}}, {0x10, 0, 0, 4, 16, {{0x32, V1Only(4, 2)}}}}),
       true, true, true},
      {"StripsOwnBooks", whole(1, {{0x10, 0, 0, 4, 16, {{0x22, Book(4)}, {0x32, V1Only(4, 3)}}}, {0x10, 0, 0, 4, 16, {{0x32, V1Only(4, 2)}}}}),
       true, true, false},
      // Strips that leave rows or columns of the picture to the frame before.
      {"StripOneRow", whole(0, {{0x10, 0, 0, 4, 16, {{0x22, Book(4)}, {0x32, V1Only(4, 3)}}}}), true, true, false},
      {"StripNarrow", whole(0, {{0x10, 0, 0, 8, 12, {{0x22, Book(4)}, {0x32, V1Only(6, 3)}}}}), true, true, false},
      // Inter vectors (two flags a block: coded, then whole-block or four-entry) coding every
      // block from the packet's entries: as good as intra ones.
      {"InterAllCoded", whole(0, {{0x11, 0, 0, 8, 16, {{0x22, Book(4)}, {0x31, {0xAA, 0xAA, 0xAA, 0xAA, 1, 1, 1, 1, 1, 1, 1, 1}}}}}),
       true, true, true},
      // A block kept (its first flag clear) is the picture before's.
      {"InterKept", whole(0, {{0x11, 0, 0, 8, 16, {{0x22, Book(4)}, {0x31, {0x00, 0x00, 0x00, 0x00}}}}}), true, true, false},
      // Damage the decoder passes over, drawing in part: vectors that run out, no vectors, a
      // strip outside the picture, a chunk past its strip, strips that do not reach the frame's end.
      {"VectorsRunOut", whole(0, {{0x10, 0, 0, 8, 16, {{0x22, Book(4)}, {0x32, V1Only(kHandBlocks - 1, 3)}}}}), true, false, false},
      {"NoVectors", whole(0, {{0x10, 0, 0, 8, 16, {{0x22, Book(4)}}}}), true, false, false},
      {"StripBelowPicture", whole(0, {{0x10, 0, 0, 12, 16, {{0x22, Book(4)}, {0x32, V1Only(12, 3)}}}}), true, false, false},
      {"StripEmpty", whole(0, {{0x10, 4, 0, 4, 16, {{0x22, Book(4)}, {0x32, V1Only(4, 3)}}}}), true, false, false},
      // Refused: shorter than a header, a frame length over twenty packets (up to twenty read).
      {"Short", shortOne, false, false, false},
      {"LengthTwentyPackets", longer, true, false, false},
      {"LengthOverTwentyPackets", tooLong, false, false, false},
      {"NoStrips", whole(0, {}), false, false, false},
  };
  std::ostringstream wrong;
  for (const TCinepakHandCase& c : cases) {
    const iemedia::TCinepakFrame f = iemedia::CinepakFrame(c.Packet.data(), c.Packet.size(), kHandW, kHandH);
    if (f.Shown != c.Shown || f.Whole != c.Whole || f.Intra != c.Intra)
      wrong << " " << c.Name << "(" << f.Shown << f.Whole << f.Intra << ")";
  }
  EXPECT_EQ(wrong.str(), "") << "packets read otherwise (shown, whole, intra)";

  // The entries set since a key frame: a frame of two strips after a key frame of one uses the
  // second strip's entries, which no packet since the key frame set: a suspect; once a packet
  // sets them, whole.
  const std::unique_ptr<iemedia::TKeyHeaders> keys = iemedia::TKeyHeaders::Make(iemedia::TKeyCoding::Cinepak, kHandW, kHandH);
  const std::vector<uint8_t> key = whole(0, {{0x10, 0, 0, 8, 16, {{0x22, Book(4)}, {0x32, V1Only(kHandBlocks, 3)}}}});
  const std::vector<uint8_t> two = whole(1, {{0x11, 0, 0, 4, 16, {{0x32, V1Only(4, 3)}}}, {0x11, 0, 0, 4, 16, {{0x32, V1Only(4, 3)}}}});
  const std::vector<uint8_t> sets = whole(1, {{0x11, 0, 0, 4, 16, {{0x32, V1Only(4, 3)}}}, {0x11, 0, 0, 4, 16, {{0x22, Book(4)}, {0x32, V1Only(4, 3)}}}});
  const iemedia::TKeyPicture first = keys->Read(key.data(), key.size(), true);
  EXPECT_TRUE(first.Whole && first.Key);
  const iemedia::TKeyPicture second = keys->Read(two.data(), two.size(), false);
  EXPECT_FALSE(second.Whole) << "blocks using entries set before the key frame";
  EXPECT_FALSE(keys->DecodesWhole(two.data(), two.size())) << "a suspect drawn is not sent to a run from a key frame";
  EXPECT_TRUE(keys->DecodesWhole(sets.data(), sets.size()));
  const iemedia::TKeyPicture third = keys->Read(sets.data(), sets.size(), false);
  EXPECT_TRUE(third.Whole && !third.Key);
  const iemedia::TKeyPicture fourth = keys->Read(two.data(), two.size(), false);
  EXPECT_TRUE(fourth.Whole && !fourth.Key) << "entries set since the key frame";
  const iemedia::TKeyPicture again = keys->Read(key.data(), key.size(), false);
  EXPECT_TRUE(again.Whole && again.Key);
  const iemedia::TKeyPicture after = keys->Read(two.data(), two.size(), false);
  EXPECT_FALSE(after.Whole) << "the entries are counted from the latest key frame";
  EXPECT_TRUE(keys->Any());
  EXPECT_TRUE(keys->FreshDecoder());

  // A clip whose first packet is not a key frame is read from its first packet.
  const std::unique_ptr<iemedia::TKeyHeaders> late = iemedia::TKeyHeaders::Make(iemedia::TKeyCoding::Cinepak, kHandW, kHandH);
  late->Read(two.data(), two.size(), true);
  EXPECT_FALSE(late->Any());
  // Sides not multiples of four: the decoder draws whole blocks over the sides rounded up to
  // multiples of four, so a packet whose strips cover those is a key frame; strips past them, or
  // short of them, are read as in any picture.
  const std::unique_ptr<iemedia::TKeyHeaders> odd = iemedia::TKeyHeaders::Make(iemedia::TKeyCoding::Cinepak, 13, 6);
  ASSERT_NE(odd, nullptr);
  const iemedia::TKeyPicture oddKey = odd->Read(key.data(), key.size(), true);
  EXPECT_TRUE(oddKey.Whole && oddKey.Key);
  EXPECT_TRUE(odd->Any());
  const iemedia::TCinepakFrame oddFrame = iemedia::CinepakFrame(key.data(), key.size(), 14, 5);
  EXPECT_TRUE(oddFrame.Shown && oddFrame.Whole && oddFrame.Intra);
  const iemedia::TCinepakFrame past = iemedia::CinepakFrame(key.data(), key.size(), 12, 5);
  EXPECT_TRUE(past.Shown && !past.Whole) << "a strip past the sides rounded up";
  const iemedia::TCinepakFrame shortOf = iemedia::CinepakFrame(key.data(), key.size(), 17, 8);
  EXPECT_TRUE(shortOf.Whole && !shortOf.Intra) << "strips short of the sides rounded up";
}

// MS Video 1 packets of a 16 x 8 picture (eight blocks): the codes of one, two and eight colours,
// in both forms, runs of kept blocks, codes that run past the packet, and too few bytes.
TEST(MediaMsVideo1Packets, HandMadePacketsReadAsTheDecoderReadsThem) {
  struct TCase {
    const char* Name;
    bool EightBit;
    std::vector<uint8_t> Packet;
    bool Shown, Whole;
    int Kept;
  };
  const auto repeat = [](std::vector<uint8_t> Code, int N) {
    std::vector<uint8_t> p;
    for (int i = 0; i < N; ++i) p.insert(p.end(), Code.begin(), Code.end());
    return p;
  };
  std::vector<uint8_t> skipThenOne = {0x03, 0x84};
  const std::vector<uint8_t> five = repeat({0x10, 0x80}, 5);
  skipThenOne.insert(skipThenOne.end(), five.begin(), five.end());
  const TCase cases[] = {
      {"OneColour15", false, repeat({0x34, 0x92}, 8), true, true, 0},
      {"TwoColours15", false, repeat({0x12, 0x34, 0x00, 0x10, 0x1F, 0x00}, 8), true, true, 0},
      {"EightColours15", false, repeat({0x12, 0x34, 0x00, 0x90, 0x1F, 0x00, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0}, 8), true, true, 0},
      {"EightColoursShort15", false, repeat({0x12, 0x34, 0x00, 0x90, 0x1F, 0x00}, 8), true, false, 0},
      {"OneColour8", true, repeat({0x07, 0x80}, 8), true, true, 0},
      {"OneColourHigh8", true, repeat({0x07, 0x8C}, 8), true, true, 0},
      {"TwoColours8", true, repeat({0x12, 0x34, 5, 6}, 8), true, true, 0},
      {"EightColours8", true, repeat({0x12, 0x94, 1, 2, 3, 4, 5, 6, 7, 8}, 8), true, true, 0},
      {"EightColoursShort8", true, repeat({0x12, 0x94, 1, 2}, 8), true, false, 0},
      // A run of three kept blocks (the code's own block among them), then five coded.
      {"KeptRun", true, skipThenOne, true, true, 3},
      // A run of zero keeps every block left.
      {"KeptRest", false, {0x34, 0x92, 0x00, 0x84}, true, true, 7},
      {"CodesRunOut", false, repeat({0x34, 0x92}, 7), true, false, 0},
      {"Empty", false, {}, true, false, 0},
  };
  std::ostringstream wrong;
  for (const TCase& c : cases) {
    const iemedia::TMsVideo1Frame f = iemedia::MsVideo1Frame(c.Packet.data(), c.Packet.size(), 16, 8, c.EightBit);
    if (f.Shown != c.Shown || f.Whole != c.Whole || (f.Whole && f.Kept != c.Kept))
      wrong << " " << c.Name << "(" << f.Shown << f.Whole << ":" << f.Kept << ")";
  }
  // A picture of 2048 x 2048 (262,144 blocks): a packet of fewer than 512 bytes is refused.
  const std::vector<uint8_t> few(511, 0x84), enough(512, 0x84);
  if (iemedia::MsVideo1Frame(few.data(), few.size(), 2048, 2048, false).Shown) wrong << " TooFew(shown)";
  if (!iemedia::MsVideo1Frame(enough.data(), enough.size(), 2048, 2048, false).Shown) wrong << " Enough(refused)";
  EXPECT_EQ(wrong.str(), "") << "packets read otherwise (shown, whole:kept)";

  // The reader: a key frame where every block is coded, a frame with kept blocks whole but not a
  // key frame, one whose codes run out a suspect.
  const std::unique_ptr<iemedia::TKeyHeaders> keys = iemedia::TKeyHeaders::Make(iemedia::TKeyCoding::MsVideo1Pal8, 16, 8);
  const std::vector<uint8_t> key = repeat({0x07, 0x80}, 8), out = repeat({0x07, 0x80}, 7);
  const iemedia::TKeyPicture a = keys->Read(key.data(), key.size(), true);
  const iemedia::TKeyPicture b = keys->Read(skipThenOne.data(), skipThenOne.size(), false);
  const iemedia::TKeyPicture c = keys->Read(out.data(), out.size(), false);
  EXPECT_TRUE(a.Whole && a.Key);
  EXPECT_TRUE(b.Whole && !b.Key);
  EXPECT_FALSE(c.Whole);
  EXPECT_TRUE(keys->Any());
  const std::unique_ptr<iemedia::TKeyHeaders> late = iemedia::TKeyHeaders::Make(iemedia::TKeyCoding::MsVideo1, 16, 8);
  late->Read(skipThenOne.data(), skipThenOne.size(), true);
  EXPECT_FALSE(late->Any()) << "a clip whose first packet keeps blocks is read from its first packet";
  // Sides not multiples of four: the whole blocks within the picture only.
  const std::vector<uint8_t> wholeBlocks = repeat({0x07, 0x80}, 8);
  const iemedia::TMsVideo1Frame odd = iemedia::MsVideo1Frame(wholeBlocks.data(), wholeBlocks.size(), 19, 11, true);
  EXPECT_TRUE(odd.Whole && odd.Kept == 0);
  const std::unique_ptr<iemedia::TKeyHeaders> oddKeys = iemedia::TKeyHeaders::Make(iemedia::TKeyCoding::MsVideo1, 18, 10);
  ASSERT_NE(oddKeys, nullptr);
  const iemedia::TKeyPicture oddKey = oddKeys->Read(key.data(), key.size(), true);
  EXPECT_TRUE(oddKey.Whole && oddKey.Key);
}

}  // namespace
}  // namespace media_cinepak
