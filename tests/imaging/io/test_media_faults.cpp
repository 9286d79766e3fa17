// Video frames of files as they come from the world, made at test time by ffmpeg: clips of two or
// three sources joined by its concat demuxer (MPEG-4 part 2 from libxvid, packed as its AVI files
// store it and unpacked, and from ffmpeg's own encoder; H.264; the older MPEG-4 variant and
// H.263), clips with damaged, dropped or duplicated packets at several points, and clips whose
// packets share presentation times. Frame N, loaded by the AVI route and by the media-file route,
// in order and in a scrambled order, is the N-th frame ffmpeg shows (`-fps_mode passthrough`), to
// the bit, and every route counts the frames ffmpeg shows. ffmpeg decodes on one thread: how a
// decoder running several pictures at once conceals damage depends on how many it runs, and the
// reader decodes a damaged clip on one thread whatever the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/io/iemediagraph.h"
#include "imaging/io/imageryio.h"
#include "iotestcodecs.h"

using namespace iotest;

// A namespace of its own: the folder's test files are compiled together in unity batches.
namespace media_faults {
namespace {

int Shell(const std::string& Cmd) { return std::system(Cmd.c_str()); }

bool WriteAll(const std::string& Name, const std::vector<uint8_t>& Bytes) {
  std::ofstream f(Name, std::ios::binary);
  f.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
  return bool(f);
}

// Whether the installed ffmpeg has the encoder (its list is read once: iotest::FfmpegEncoderList).
bool HasEncoder(const std::string& Name) { return FfmpegEncoderList().find(" " + Name + " ") != std::string::npos; }

enum TFault {
  kJoined,     // sources joined by the concat demuxer, each made with Video (Sources of them)
  kNoise,      // the packets At damaged by ffmpeg's noise filter
  kDropped,    // the packets At left out
  kSharedPts,  // every 17th packet from the sixth on given the presentation time of the one before
  kDuplicated,  // the pictures At each stored twice (the elementary stream written again)
  kDamagedData,  // bytes of the pictures At changed past their headers (the elementary stream written again)
  kDoubledPackets  // the AVI packets At each stored twice, as stored (packed B-frames stay packed)
};

struct TFaultClip {
  const char* Name;
  const char* Encoder;  // the ffmpeg encoder it needs
  const char* Ext;      // its container, by the file name's extension
  const char* Video;    // ffmpeg's video options
  TFault Fault;
  std::vector<int> At;  // kNoise, kDropped, kDuplicated: the packets or pictures
  int Sources = 2;      // kJoined
  int Frames = 100;     // frames encoded (of each source)
  int W = 96, H = 64;
  const char* Others = "";  // kJoined: ffmpeg's options for the sources after the first, after Video
  // MPEG-4 part 2: the encoder's threads, which cut its pictures into as many slices.
  int EncoderThreads = 8;
};

void PrintTo(const TFaultClip& C, std::ostream* Os) { *Os << C.Name; }

// Count distinct packets in [From, Below), rising, drawn from Seed (the same in every run).
std::vector<int> ScatteredPackets(uint32_t Seed, int Count, int From, int Below) {
  std::vector<int> at;
  uint32_t state = Seed;
  while (static_cast<int>(at.size()) < Count && static_cast<int>(at.size()) < Below - From) {
    state = state * 1103515245u + 12345u;
    const int k = From + static_cast<int>((state >> 8) % uint32_t(Below - From));
    if (std::find(at.begin(), at.end(), k) == at.end()) at.push_back(k);
  }
  std::sort(at.begin(), at.end());
  return at;
}

// The joined clips in two tables (MPEG-4 part 2, the others), each a suite of its own.
const TFaultClip kJoinsMpeg4[] = {
    {"XvidPackedAvi2", "libxvid", "avi", "-c:v libxvid -bf 2 -g 24 -q:v 3", kJoined, {}, 2, 70},
    {"XvidPackedAvi3", "libxvid", "avi", "-c:v libxvid -bf 1 -g 20 -q:v 3", kJoined, {}, 3, 45},
    {"XvidB3PackedAvi2", "libxvid", "avi", "-c:v libxvid -bf 3 -g 30 -q:v 3", kJoined, {}, 2, 61},
    {"XvidMkv2", "libxvid", "mkv", "-c:v libxvid -bf 2 -g 24 -q:v 3", kJoined, {}, 2, 60},
    {"Mpeg4Avi3", "mpeg4", "avi", "-c:v mpeg4 -bf 2 -g 12 -q:v 3", kJoined, {}, 3, 40},
};
const TFaultClip kJoins[] = {
    {"H264Mkv3", "libx264", "mkv", "-c:v libx264 -bf 3 -g 12 -crf 18", kJoined, {}, 3, 20},
    {"H264Mp42", "libx264", "mp4", "-c:v libx264 -bf 2 -g 12 -crf 18", kJoined, {}, 2, 30},
    {"H264Avi2", "libx264", "avi", "-c:v libx264 -bf 2 -g 12 -crf 18", kJoined, {}, 2, 30},
    {"Msmpeg4Avi2", "msmpeg4", "avi", "-c:v msmpeg4 -g 24 -q:v 3", kJoined, {}, 2, 60},
    {"H263Avi2", "h263", "avi", "-c:v h263 -g 24 -q:v 3", kJoined, {}, 2, 60, 128, 96},
};
// The damaged clips in two tables (MPEG-4 part 2, H.264), each a suite of its own.
const TFaultClip kDamaged[] = {
    {"XvidPackedNoiseAvi", "libxvid", "avi", "-c:v libxvid -bf 2 -g 24 -q:v 3", kNoise, {17, 60, 101}, 0, 130},
    {"XvidPackedDropAvi", "libxvid", "avi", "-c:v libxvid -bf 2 -g 24 -q:v 3", kDropped, {25, 40, 88}, 0, 130},
    {"XvidUnpackedDuplicateAvi", "libxvid", "m4v", "-c:v libxvid -bf 2 -g 24 -q:v 3 -f m4v", kDuplicated, {19, 40, 41, 75}, 0, 110},
    {"Mpeg4NoiseAvi", "mpeg4", "avi", "-c:v mpeg4 -bf 2 -g 24 -q:v 3", kNoise, {17, 40, 77, 101}, 0, 130},
    {"Mpeg4DropMkv", "mpeg4", "mkv", "-c:v mpeg4 -bf 2 -g 24 -q:v 3", kDropped, {25, 40, 88}, 0, 130},
};
const TFaultClip kDamagedH264[] = {
    {"H264NoiseMkv", "libx264", "mkv", "-c:v libx264 -bf 2 -g 24 -crf 18", kNoise, {12, 30, 44}, 0, 50},
    {"H264NoiseMp4", "libx264", "mp4", "-c:v libx264 -bf 3 -g 24 -crf 18", kNoise, {8, 21, 35}, 0, 50},
    {"H264DuplicateAvi", "libx264", "h264", "-c:v libx264 -bf 2 -g 24 -crf 18 -x264-params aud=1 -f h264", kDuplicated, {12, 30, 44}, 0, 50},
    {"H264SharedPtsMkv", "libx264", "mkv", "-c:v libx264 -bf 2 -g 24 -crf 18", kSharedPts, {}, 0, 50},
    {"H264SharedPtsMp4", "libx264", "mp4", "-c:v libx264 -bf 3 -g 24 -crf 18", kSharedPts, {}, 0, 50},
};
// Damage at many points, drawn from fixed seeds, in groups of pictures one after another: in the
// pictures' data past their headers (the decoder conceals it, and how hangs on what it read
// before), and anywhere (headers too: pictures refused, times, kinds and sizes changed, slices
// lost; in H.264 and H.265 streams whose units are not length-prefixed as well).
const TFaultClip kScattered[] = {
    {"XvidDataScatteredAvi", "libxvid", "m4v", "-c:v libxvid -bf 2 -g 24 -q:v 3 -f m4v", kDamagedData, ScatteredPackets(7, 12, 1, 128), 0, 130},
    {"Mpeg4DataScatteredAvi", "mpeg4", "m4v", "-c:v mpeg4 -bf 2 -g 24 -q:v 3 -f m4v", kDamagedData, ScatteredPackets(11, 12, 1, 128), 0, 130},
    {"Mpeg4NoiseScatteredAvi", "mpeg4", "avi", "-c:v mpeg4 -bf 2 -g 24 -q:v 3", kNoise, ScatteredPackets(11, 12, 1, 128), 0, 130},
    {"H264NoiseScatteredAvi", "libx264", "avi", "-c:v libx264 -bf 2 -g 24 -crf 18", kNoise, ScatteredPackets(17, 8, 1, 48), 0, 50},
    {"H264NoiseScatteredTs", "libx264", "ts", "-c:v libx264 -bf 2 -g 24 -crf 18", kNoise, ScatteredPackets(19, 8, 1, 48), 0, 50},
    {"H265NoiseScatteredMkv", "libx265", "mkv", "-c:v libx265 -bf 2 -g 24 -crf 18", kNoise, ScatteredPackets(23, 8, 1, 48), 0, 50},
    {"H265NoiseScatteredTs", "libx265", "ts", "-c:v libx265 -bf 2 -g 24 -crf 18", kNoise, ScatteredPackets(29, 8, 1, 48), 0, 50},
};

// Sources configured differently joined (other sizes, frame rates and so time resolutions, kinds
// of motion compensation, interlacing, B-frames): ffmpeg shows the pictures of another size scaled
// to the first source's.
const TFaultClip kMixedJoins[] = {
    {"XvidSizesAvi2", "libxvid", "avi", "-c:v libxvid -bf 2 -g 24 -q:v 3", kJoined, {}, 2, 40, 96, 64, "-s 128x80"},
    {"XvidGmcRateAvi3", "libxvid", "avi", "-c:v libxvid -bf 2 -g 20 -q:v 3", kJoined, {}, 3, 40, 96, 64, "-r 30 -gmc 1 -bf 1"},
    {"Mpeg4MixedMkv2", "mpeg4", "mkv", "-c:v mpeg4 -bf 1 -g 12 -q:v 3", kJoined, {}, 2, 40, 96, 64, "-flags +mv4+qpel -bf 0 -s 112x64 -r 50"},
};

// Cases drawn from fixed seeds (the same in every run): packed Xvid AVIs (a B-frame packed into
// the packet before its placeholder) with damaged, dropped and doubled packets at several points;
// single-slice MPEG-4 part 2 (one encoder thread) damaged alike; three sources joined, each with
// its own groups, B-frames and length, in the order the seed draws.
std::vector<TFaultClip> SeededClips() {
  static std::vector<std::string> texts;
  texts.reserve(64);  // the clips point into it
  auto keep = [](std::string Text) {
    texts.push_back(std::move(Text));
    return texts.back().c_str();
  };
  std::vector<TFaultClip> out;
  const char* packed = "-c:v libxvid -bf 2 -g 24 -q:v 3";
  for (uint32_t seed : {31u, 47u}) {
    const std::string s = std::to_string(seed);
    out.push_back({keep("XvidPackedNoise" + s + "Avi"), "libxvid", "avi", packed, kNoise, ScatteredPackets(seed, 6, 1, 128), 0, 130});
    out.push_back({keep("XvidPackedDrop" + s + "Avi"), "libxvid", "avi", packed, kDropped, ScatteredPackets(seed + 1, 5, 1, 128), 0, 130});
    out.push_back({keep("XvidPackedDouble" + s + "Avi"), "libxvid", "avi", packed, kDoubledPackets, ScatteredPackets(seed + 2, 4, 1, 128), 0, 130});
    TFaultClip single{keep("Mpeg4SingleSliceNoise" + s + "Avi"), "mpeg4", "avi", "-c:v mpeg4 -bf 2 -g 24 -q:v 3", kNoise,
                      ScatteredPackets(seed + 3, 8, 1, 128), 0, 130};
    single.EncoderThreads = 1;
    out.push_back(single);
  }
  uint32_t state = 2027;
  auto draw = [&state](int Below) {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 8) % uint32_t(Below));
  };
  for (int k = 0; k < 8; ++k) {
    const bool xvid = k % 2 == 1;
    // The first source's options, then the others' (each its own groups and B-frames).
    const std::string video = std::string(xvid ? "-c:v libxvid" : "-c:v mpeg4") + " -q:v 3 -bf " + std::to_string(draw(4)) +
                              " -g " + std::to_string(8 + draw(24));
    const std::string others = "-bf " + std::to_string(draw(4)) + " -g " + std::to_string(8 + draw(24));
    TFaultClip c{keep(std::string(xvid ? "Xvid" : "Mpeg4") + "Join3_" + std::to_string(k) + "Avi"), xvid ? "libxvid" : "mpeg4", "avi",
                 keep(video), kJoined, {}, 3, 30 + draw(30)};
    c.Others = keep(others);
    c.EncoderThreads = draw(2) ? 1 : 8;
    out.push_back(c);
  }
  return out;
}
const std::vector<TFaultClip> kSeeded = SeededClips();

// Packed Xvid AVIs of 400 frames damaged at eight packets, the first as a tester made it: there
// the damage to an I-picture's packet wiped its sequence's start codes and left a layer header
// that reads as 165x6240, and ffmpeg decodes that group at that size, scaled to the clip's, and
// loses 13 of its pictures; and in other packets' data the decoder of packed streams loses the
// B-picture packed behind a damaged one. The second damaged at that I-picture only, the third
// (ffmpeg's encoder's, not packed) at the same packet; the others at packets drawn from fixed
// seeds.
std::vector<TFaultClip> LayerNoiseClips() {
  static std::vector<std::string> texts;
  texts.reserve(8);  // the clips point into it
  const char* packed = "-c:v libxvid -bf 2 -g 24 -q:v 3";
  std::vector<TFaultClip> out;
  out.push_back({"XvidLayerNoiseAvi", "libxvid", "avi", packed, kNoise, {67, 122, 190, 243, 279, 304, 310, 321}, 0, 400, 160, 96});
  out.push_back({"XvidLayerNoiseAt190Avi", "libxvid", "avi", packed, kNoise, {190}, 0, 400, 160, 96});
  out.push_back({"Mpeg4LayerNoiseAt190Avi", "mpeg4", "avi", "-c:v mpeg4 -bf 2 -g 24 -q:v 3", kNoise, {190}, 0, 400, 160, 96});
  for (uint32_t seed : {3u, 61u, 89u}) {
    texts.push_back("XvidLayerNoise" + std::to_string(seed) + "Avi");
    out.push_back({texts.back().c_str(), "libxvid", "avi", packed, kNoise, ScatteredPackets(seed, 8, 1, 398), 0, 400, 160, 96});
  }
  return out;
}
const std::vector<TFaultClip> kLayerNoise = LayerNoiseClips();

// Damaged H.264 and H.265 clips whose decoders run several pictures at once: loaded with the
// reader's decoders forced to one thread and to eight.
const TFaultClip kThreadCases[] = {
    {"H264ThreadsNoiseMkv", "libx264", "mkv", "-c:v libx264 -bf 2 -g 16 -crf 18", kNoise, ScatteredPackets(41, 5, 1, 48), 0, 50},
    {"H264ThreadsDataAvi", "libx264", "h264", "-c:v libx264 -bf 3 -g 16 -crf 18 -x264-params aud=1 -f h264", kDamagedData, ScatteredPackets(53, 5, 1, 48), 0, 50},
    {"H265ThreadsNoiseMkv", "libx265", "mkv", "-c:v libx265 -bf 2 -g 16 -crf 18", kNoise, ScatteredPackets(43, 5, 1, 48), 0, 50},
};

// The tables, so that the first case of a table makes the clips of all its cases.
struct TFaultTable {
  const TFaultClip* Clips;
  size_t Count;
};
const TFaultTable kTables[] = {
    {kJoinsMpeg4, std::size(kJoinsMpeg4)}, {kJoins, std::size(kJoins)}, {kDamaged, std::size(kDamaged)},
    {kDamagedH264, std::size(kDamagedH264)}, {kScattered, std::size(kScattered)},
    {kMixedJoins, std::size(kMixedJoins)}, {kSeeded.data(), kSeeded.size()}, {kThreadCases, std::size(kThreadCases)},
    {kLayerNoise.data(), kLayerNoise.size()}};

// A clip made and ffmpeg's frames of it (decoding on one thread) in the order it shows them.
struct TMadeClip {
  std::string Clip;
  size_t FrameBytes = 0;
  std::vector<std::vector<uint8_t>> Refs;
};

// ffmpeg's filter expression that is 1 for the packets At.
std::string AtPackets(const std::vector<int>& At) {
  std::string e;
  for (int n : At) e += (e.empty() ? "" : "+") + std::string("eq(n\\,") + std::to_string(n) + ")";
  return e;
}

// Stores the pictures At of an elementary stream twice, each right after itself: a picture runs
// from one Marker (the start of each picture's data) to the next.
bool DuplicatePictures(const std::string& From, const std::string& To, const std::vector<uint8_t>& Marker, const std::vector<int>& At) {
  const std::vector<uint8_t> in = ReadAll(From);
  std::vector<size_t> starts;
  for (auto it = in.begin(); (it = std::search(it, in.end(), Marker.begin(), Marker.end())) != in.end(); ++it)
    starts.push_back(size_t(it - in.begin()));
  starts.push_back(in.size());
  std::vector<uint8_t> out;
  size_t copied = 0;
  for (int k : At) {
    if (k < 0 || size_t(k) + 1 >= starts.size()) return false;
    const size_t b = starts[size_t(k)], e = starts[size_t(k) + 1];
    out.insert(out.end(), in.begin() + long(copied), in.begin() + long(e));
    out.insert(out.end(), in.begin() + long(b), in.begin() + long(e));
    copied = e;
  }
  out.insert(out.end(), in.begin() + long(copied), in.end());
  return WriteAll(To, out);
}

// Changes a few bytes in the second half of the data of the pictures At of an elementary stream
// (a picture runs from one Marker to the next), each by a value drawn from its number: the
// headers stay whole, so the decoder shows every picture and conceals the damage.
bool DamagePictureData(const std::string& From, const std::string& To, const std::vector<uint8_t>& Marker, const std::vector<int>& At) {
  std::vector<uint8_t> bytes = ReadAll(From);
  std::vector<size_t> starts;
  for (auto it = bytes.begin(); (it = std::search(it, bytes.end(), Marker.begin(), Marker.end())) != bytes.end(); ++it)
    starts.push_back(size_t(it - bytes.begin()));
  starts.push_back(bytes.size());
  for (int k : At) {
    if (k < 0 || size_t(k) + 1 >= starts.size()) return false;
    const size_t b = starts[size_t(k)], e = starts[size_t(k) + 1];
    uint32_t state = uint32_t(k) * 2654435761u + 1u;
    for (size_t j = 0, at = b + (e - b) / 2; j < 4 && at < e; ++j, at += 5) {
      state = state * 1103515245u + 12345u;
      bytes[at] ^= uint8_t(1 + (state >> 16) % 255);
    }
  }
  return WriteAll(To, bytes);
}

// Stores the video packets At of an AVI file twice, each right after itself, as they are (a packed
// B-frame stays packed), with the file's index and sizes made to match.
bool DoublePackets(const std::string& From, const std::string& To, const std::vector<int>& At) {
  const std::vector<uint8_t> in = ReadAll(From);
  auto le32 = [&in](size_t At) { return uint32_t(in[At]) | uint32_t(in[At + 1]) << 8 | uint32_t(in[At + 2]) << 16 | uint32_t(in[At + 3]) << 24; };
  auto put32 = [](std::vector<uint8_t>& B, size_t At, uint32_t V) {
    for (int i = 0; i < 4; ++i) B[At + size_t(i)] = uint8_t(V >> (8 * i));
  };
  // The movi list and the index after it.
  size_t movi = 0, idx = 0;
  for (size_t o = 12; o + 12 <= in.size();) {
    const uint32_t size = le32(o + 4);
    if (std::memcmp(&in[o], "LIST", 4) == 0 && std::memcmp(&in[o + 8], "movi", 4) == 0) movi = o;
    if (std::memcmp(&in[o], "idx1", 4) == 0) idx = o;
    o += 8 + size + (size & 1);
  }
  if (!movi || !idx || idx < movi) return false;
  std::vector<uint8_t> out(in.begin(), in.begin() + long(movi + 12));
  std::vector<std::pair<size_t, size_t>> chunks;  // the chunks of the movi list: start, length with padding
  for (size_t o = movi + 12; o + 8 <= movi + 8 + le32(movi + 4);) {
    const uint32_t size = le32(o + 4);
    chunks.emplace_back(o, 8 + size + (size & 1));
    o += 8 + size + (size & 1);
  }
  // The index names the chunks in order; a doubled chunk's entry is doubled too.
  std::vector<uint8_t> index;
  int video = -1;
  for (size_t c = 0, e = idx + 8; c < chunks.size(); ++c) {
    const auto [at, length] = chunks[c];
    const bool isVideo = in[at + 2] == 'd' && (in[at + 3] == 'c' || in[at + 3] == 'b');
    video += isVideo;
    const int times = isVideo && std::find(At.begin(), At.end(), video) != At.end() ? 2 : 1;
    for (int t = 0; t < times; ++t) {
      if (e + 16 <= idx + 8 + le32(idx + 4) && std::memcmp(&in[e], &in[at], 4) == 0) {
        index.insert(index.end(), in.begin() + long(e), in.begin() + long(e + 16));
        put32(index, index.size() - 8, uint32_t(out.size() - (movi + 8)));
      }
      out.insert(out.end(), in.begin() + long(at), in.begin() + long(at + length));
    }
    if (e + 16 <= idx + 8 + le32(idx + 4) && std::memcmp(&in[e], &in[at], 4) == 0) e += 16;
  }
  put32(out, movi + 4, uint32_t(out.size() - movi - 8));
  out.insert(out.end(), {'i', 'd', 'x', '1', 0, 0, 0, 0});
  put32(out, out.size() - 4, uint32_t(index.size()));
  out.insert(out.end(), index.begin(), index.end());
  put32(out, 4, uint32_t(out.size() - 8));
  return WriteAll(To, out);
}

// Whether an encoder's options choose MPEG-4 part 2 ("-c:v mpeg4" or libxvid).
bool IsMpeg4Part2(const std::string& Video) {
  return Video.find("mpeg4") != std::string::npos || Video.find("xvid") != std::string::npos;
}

class MediaFaults : public ::testing::TestWithParam<TFaultClip> {
protected:
  static TTempDir* Dir;
  static std::map<std::string, TMadeClip>* Made;  // by case name

  static void TearDownTestSuite() {
    delete Made;
    delete Dir;
    Made = nullptr;
    Dir = nullptr;
  }

  // Makes the clips of C's table whose encoders ffmpeg has (one ffmpeg run encodes every source,
  // one each makes the faults, one decodes them all), and ffmpeg's frames of them; C's clip, or
  // nil (with a failure).
  static const TMadeClip* Make(const TFaultClip& C) {
    if (!Dir) {
      Dir = new TTempDir;
      Made = new std::map<std::string, TMadeClip>;
    }
    auto it = Made->find(C.Name);
    if (it != Made->end()) return &it->second;
    const TFaultTable* table = nullptr;
    for (const TFaultTable& t : kTables)
      for (size_t i = 0; i < t.Count; ++i)
        if (std::string(t.Clips[i].Name) == C.Name) table = &t;
    if (!table) return nullptr;
    std::vector<const TFaultClip*> clips;
    for (size_t i = 0; i < table->Count; ++i)
      if (HasEncoder(table->Clips[i].Encoder)) clips.push_back(&table->Clips[i]);
    // The sources: each a different picture (three of lavfi's test sources, each as long as its
    // frames: ffmpeg goes on reading endless inputs), so that a frame of one is not taken for a frame of another.
    auto source = [](const TFaultClip* K, int S) { return *Dir / (std::string(K->Name) + "_" + std::to_string(S) + "." + K->Ext); };
    auto clip = [](const TFaultClip* K) {
      return *Dir / (std::string(K->Name) + "." + (K->Fault == kDuplicated || K->Fault == kDamagedData ? "avi" : K->Ext));
    };
    auto raw = [](const TFaultClip* K, int Threads) { return *Dir / (std::string(K->Name) + std::to_string(Threads) + ".raw"); };
    const char* pictures[] = {"testsrc2", "testsrc", "smptebars"};
    std::string cmd = "ffmpeg -nostdin -v error -y";
    int inputs = 0;
    std::vector<std::pair<const TFaultClip*, int>> made;  // clip, its first input
    for (const TFaultClip* k : clips) {
      const int sources = k->Fault == kJoined ? k->Sources : 1;
      made.emplace_back(k, inputs);
      for (int s = 0; s < sources; ++s, ++inputs)
        cmd += std::string(" -f lavfi -i ") + pictures[s] + "=size=" + std::to_string(k->W) + "x" + std::to_string(k->H) +
               ":rate=25:duration=" + std::to_string(k->Frames * 40) + "ms";
    }
    // The MPEG-4 part 2 encoders run eight threads whatever the machine: they cut their
    // pictures into slices by their threads, and a clip (and where its damage falls) would
    // differ from machine to machine.
    for (const auto& [k, first] : made) {
      const int sources = k->Fault == kJoined ? k->Sources : 1;
      for (int s = 0; s < sources; ++s)
        cmd += " -map " + std::to_string(first + s) + ":v -frames:v " + std::to_string(k->Frames) + " " + k->Video +
               (s > 0 ? std::string(" ") + k->Others : std::string()) + (IsMpeg4Part2(k->Video) ? " -threads " + std::to_string(k->EncoderThreads) : std::string()) + " -pix_fmt yuv420p " + source(k, s);
    }
    EXPECT_EQ(Shell(cmd), 0) << cmd;
    // Every clip's fault made in one ffmpeg run (each starts in a tenth of a second or more, most
    // of it loading its libraries): an input and an output of its own for each, its bitstream
    // filter the output's.
    std::string inputsOf, outputsOf;
    int faultInput = 0;
    for (const TFaultClip* k : clips) {
      const std::string in = source(k, 0);
      std::string input = "-i " + in, filter;
      if (k->Fault == kJoined) {
        const std::string list = *Dir / (std::string(k->Name) + ".txt");
        std::ofstream l(list);
        for (int s = 0; s < k->Sources; ++s) l << "file '" << source(k, s) << "'\n";
        l.close();
        input = "-f concat -safe 0 -i " + list;
      } else if (k->Fault == kNoise) {
        filter = " -bsf:v \"noise=amount=(" + AtPackets(k->At) + ")*20\"";
      } else if (k->Fault == kDropped) {
        filter = " -bsf:v \"noise=drop=" + AtPackets(k->At) + "\"";
      } else if (k->Fault == kDoubledPackets) {
        const std::string twice = *Dir / (std::string(k->Name) + "_twice.avi");
        EXPECT_TRUE(DoublePackets(in, twice, k->At)) << k->Name;
        input = "-i " + twice;
      } else if (k->Fault == kSharedPts) {
        filter = " -bsf:v \"setts=pts=if(eq(mod(N\\,17)\\,5)\\,PREV_OUTPTS\\,PTS)\"";
      } else {
        // H.264 with access unit delimiters, MPEG-4 part 2 by its picture start codes.
        const bool h264 = std::string(k->Ext) == "h264";
        const std::string twice = *Dir / (std::string(k->Name) + "_twice." + k->Ext);
        const std::vector<uint8_t> marker = h264 ? std::vector<uint8_t>{0, 0, 0, 1, 0x09} : std::vector<uint8_t>{0, 0, 1, 0xB6};
        EXPECT_TRUE(k->Fault == kDuplicated ? DuplicatePictures(in, twice, marker, k->At) : DamagePictureData(in, twice, marker, k->At))
            << k->Name;
        input = std::string("-f ") + k->Ext + " -r 25 -i " + twice;
      }
      inputsOf += " " + input;
      outputsOf += " -map " + std::to_string(faultInput++) + " -c copy" + filter + " " + clip(k);
    }
    cmd = "ffmpeg -nostdin -v error -y" + inputsOf + outputsOf;
    EXPECT_EQ(Shell(cmd), 0) << cmd;
    // ffmpeg's frames with one decoding thread: the frames of interlaced MPEG-4 part 2 need it
    // (see the group-of-pictures tests), and how a decoder running several pictures at once
    // conceals damage depends on how many it runs.
    cmd = "ffmpeg -nostdin -v error -y";
    std::string maps;
    int input = 0;
    for (const TFaultClip* k : clips) {
      cmd += " -threads 1 -i " + clip(k);
      maps += " -map " + std::to_string(input++) + ":v:0 -fps_mode passthrough -pix_fmt bgr24 -f rawvideo " + raw(k, 1);
    }
    cmd += maps;
    EXPECT_EQ(Shell(cmd), 0) << cmd;
    for (const TFaultClip* k : clips) {
      TMadeClip& m = (*Made)[k->Name];
      m.Clip = clip(k);
      m.FrameBytes = size_t(k->W) * size_t(k->H) * 3;
      const std::vector<uint8_t> all = ReadAll(raw(k, 1));
      EXPECT_EQ(all.size() % m.FrameBytes, 0u) << k->Name;
      for (size_t at = 0; at + m.FrameBytes <= all.size(); at += m.FrameBytes)
        m.Refs.emplace_back(all.begin() + long(at), all.begin() + long(at + m.FrameBytes));
    }
    it = Made->find(C.Name);
    return it != Made->end() && it->second.Refs.size() >= 20 ? &it->second : nullptr;
  }

  static int Open(TImageryIO& Io, bool Avi, const std::string& Name) {
    return Avi ? Io.OpenAVIFile(Name) : Io.OpenMediaFile(Name);
  }
  static bool Load(TImageryIO& Io, bool Avi, int Index) {
    if (Avi) Io.LoadFromAVI(Index);
    else Io.LoadFromMediaFile(Index);
    return !Io.Aborting.load();
  }
};

TTempDir* MediaFaults::Dir = nullptr;
std::map<std::string, TMadeClip>* MediaFaults::Made = nullptr;

// A fixed scrambled order of 0 .. N-1 (the same in every run).
std::vector<int> Scrambled(int N) {
  std::vector<int> order(static_cast<size_t>(N));
  for (int k = 0; k < N; ++k) order[size_t(k)] = k;
  uint32_t state = 2024;
  for (int k = N - 1; k > 0; --k) {
    state = state * 1103515245u + 12345u;
    std::swap(order[size_t(k)], order[size_t((state >> 8) % uint32_t(k + 1))]);
  }
  return order;
}

TEST_P(MediaFaults, EveryFrameByBothRoutesInOrderAndScrambledIsFfmpegsFrame) {
  const TFaultClip& c = GetParam();
  if (!HasEncoder(c.Encoder)) GTEST_SKIP() << "ffmpeg lacks the encoder " << c.Encoder;
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const int n = int(made->Refs.size());
  // The frame ffmpeg shows that Px is, as "is<N>", or "none".
  auto which = [&](const std::vector<uint8_t>& Px) {
    for (int k = 0; k < n; ++k)
      if (Px == made->Refs[size_t(k)]) return "is" + std::to_string(k);
    return std::string("none");
  };
  for (bool avi : {true, false}) {
    SCOPED_TRACE(avi ? "OpenAVIFile / LoadFromAVI" : "OpenMediaFile / LoadFromMediaFile");
    for (bool scrambled : {false, true}) {
      SCOPED_TRACE(scrambled ? "scrambled" : "in order");
      std::vector<int> order = scrambled ? Scrambled(n) : std::vector<int>();
      for (int k = 0; !scrambled && k < n; ++k) order.push_back(k);
      TImageryIO io(nullptr);
      ASSERT_EQ(Open(io, avi, made->Clip), n) << "the frames ffmpeg shows";
      std::ostringstream wrong;
      int bad = 0;
      for (int k : order) {
        if (!Load(io, avi, k)) {
          wrong << " " << k << ":fails";
          ++bad;
          continue;
        }
        TIEBitmap* b = io.IEBitmap();
        ASSERT_EQ(b->Width(), c.W);
        ASSERT_EQ(b->Height(), c.H);
        std::vector<uint8_t> px(made->FrameBytes);
        for (int y = 0; y < c.H; ++y) std::memcpy(px.data() + size_t(y) * size_t(c.W) * 3, b->Scanline(y), size_t(c.W) * 3);
        if (px == made->Refs[size_t(k)]) continue;
        wrong << " " << k << ":" << which(px);
        ++bad;
      }
      EXPECT_EQ(bad, 0) << "frames that are not ffmpeg's:" << wrong.str();
      EXPECT_FALSE(Load(io, avi, n)) << "past the last frame";
    }
  }
}

// The layer-noise clips damaged at one I-picture. In the packed Xvid clip ffmpeg decodes some
// pictures at another size than the clip's (the layer header the damage made) and scales them to
// it, and every route gives those frames as ffmpeg's blue-green-red ones (EveryFrameByBothRoutes...
// above checks each frame). Read as a long clip, each counts at opening as ffmpeg counts (the
// group the damage is in, and the one before, decoded there: the packed clip's loses 13 pictures),
// its frames are ffmpeg's, and none is offered past the last. In the clip that is not packed, a
// frame before the damage is sought from the I-picture before it (a group of pictures, 24 here,
// and what the decoder holds back); in the packed one it is read from the first packet, as damage
// only in a picture's data may have made the decoder lose a packed B-picture before it. Before, a
// seek to any frame of a long packed Xvid clip decoded it from the first packet (the size of a
// packed packet failed the check of where the demuxer landed), and the packed clip was counted 13
// frames too many at opening.
class MediaLayerNoise : public MediaFaults {
protected:
  void TearDown() override { TIEMediaGraph::WholeDecodePixels = Saved; }
  double Saved = TIEMediaGraph::WholeDecodePixels;
};

TEST_P(MediaLayerNoise, PicturesOfADamagedLayerSizeAreScaledAndCountedAsFfmpegDoes) {
  const TFaultClip& c = GetParam();
  if (!HasEncoder(c.Encoder)) GTEST_SKIP() << "ffmpeg lacks the encoder " << c.Encoder;
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const std::string sizes = *Dir / "sizes.txt";
  ASSERT_EQ(Shell("ffprobe -v error -threads 1 -select_streams v -show_entries frame=width,height -of csv=p=0 " + made->Clip +
                  " > " + sizes),
            0);
  std::ifstream in(sizes);
  int other = 0;
  for (std::string line; std::getline(in, line);) other += line != std::to_string(c.W) + "," + std::to_string(c.H);
  const bool packed = std::string(c.Encoder) == "libxvid";
  if (packed) {
    EXPECT_GT(other, 0) << "pictures ffmpeg decodes at another size";
  }
  const int n = int(made->Refs.size());
  TIEMediaGraph::WholeDecodePixels = double(c.W) * c.H * 40;
  TIEMediaGraph graph;
  std::string error;
  ASSERT_TRUE(graph.Open(made->Clip, error)) << error;
  EXPECT_EQ(graph.FrameCount(), n) << "the frames ffmpeg shows, at opening";
  std::vector<uint8_t> px;
  for (const int k : {150, 40, 100, 60}) {
    const int64_t before = graph.PicturesDecoded();
    EXPECT_TRUE(graph.SeekFrame(k) && graph.CopyFrame(px) && px == made->Refs[size_t(k)]) << "frame " << k;
    if (!packed) {
      EXPECT_LE(graph.PicturesDecoded() - before, 24 + 8) << "pictures decoded for frame " << k;
    }
  }
  for (const int k : {n - 1, 200, 190, 170}) EXPECT_TRUE(graph.SeekFrame(k) && graph.CopyFrame(px) && px == made->Refs[size_t(k)]) << "frame " << k;
  EXPECT_EQ(graph.FrameCount(), n) << "the frames ffmpeg shows, once read";
  EXPECT_FALSE(graph.SeekFrame(n)) << "past the last frame";
}

// The packed layer-noise clips read as long clips: every seventh frame, scrambled, is ffmpeg's,
// and once read the count is ffmpeg's and no frame past the last is offered. Damage in a packed
// picture's data, which no header shows, makes the decoder lose the B-picture packed behind it
// and every later frame one on: a frame sought from the I-picture before it (not read from the
// first packet) would be the picture of the frame after ffmpeg's.
class MediaLayerNoiseLong : public MediaLayerNoise {};

TEST_P(MediaLayerNoiseLong, FramesPastDamageNoHeaderShowsAreFfmpegs) {
  const TFaultClip& c = GetParam();
  if (!HasEncoder(c.Encoder)) GTEST_SKIP() << "ffmpeg lacks the encoder " << c.Encoder;
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const int n = int(made->Refs.size());
  TIEMediaGraph::WholeDecodePixels = double(c.W) * c.H * 40;
  TIEMediaGraph graph;
  std::string error;
  ASSERT_TRUE(graph.Open(made->Clip, error)) << error;
  std::vector<uint8_t> px;
  std::ostringstream wrong;
  for (const int k : Scrambled(n))
    if (k % 7 == 0 && !(graph.SeekFrame(k) && graph.CopyFrame(px) && px == made->Refs[size_t(k)])) wrong << " " << k;
  EXPECT_EQ(wrong.str(), "") << "frames that are not ffmpeg's";
  EXPECT_TRUE(graph.SeekFrame(n - 1) && graph.CopyFrame(px) && px == made->Refs[size_t(n - 1)]) << "the last frame";
  EXPECT_EQ(graph.FrameCount(), n) << "the frames ffmpeg shows, once read";
  EXPECT_FALSE(graph.SeekFrame(n)) << "past the last frame";
}

// The reader's frames of a damaged clip do not hang on how many threads its decoders run (and so
// on the machine): forced to one thread and to eight, every frame is ffmpeg's on one thread.
class MediaFaultThreads : public MediaFaults {
protected:
  void TearDown() override {
    TIEMediaGraph::DecodingThreads = 0;
    TIEMediaGraph::ThreadedDamageUnreported = false;
  }
  // Opens the clip through the media file route and reads every frame, in order or scrambled:
  // the numbers of the frames that are not ffmpeg's on one thread ("" when every one is).
  static std::string FramesNotFfmpegs(const TFaultClip& C, const TMadeClip& Made, bool InScrambledOrder) {
    const int n = int(Made.Refs.size());
    std::vector<int> order = InScrambledOrder ? Scrambled(n) : std::vector<int>();
    for (int k = 0; !InScrambledOrder && k < n; ++k) order.push_back(k);
    TImageryIO io(nullptr);
    EXPECT_EQ(Open(io, false, Made.Clip), n) << "the frames ffmpeg shows";
    std::ostringstream wrong;
    for (int k : order) {
      std::vector<uint8_t> px(Made.FrameBytes);
      if (Load(io, false, k)) {
        TIEBitmap* b = io.IEBitmap();
        EXPECT_EQ(b->Width(), C.W);
        EXPECT_EQ(b->Height(), C.H);
        if (b->Width() != C.W || b->Height() != C.H) return "every frame: the size is not the clip's";
        for (int y = 0; y < C.H; ++y) std::memcpy(px.data() + size_t(y) * size_t(C.W) * 3, b->Scanline(y), size_t(C.W) * 3);
      }
      if (px != Made.Refs[size_t(k)]) wrong << " " << k;
    }
    return wrong.str();
  }
};

TEST_P(MediaFaultThreads, DamagedClipsGiveTheOneThreadFramesWhateverTheDecodingThreads) {
  const TFaultClip& c = GetParam();
  if (!HasEncoder(c.Encoder)) GTEST_SKIP() << "ffmpeg lacks the encoder " << c.Encoder;
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  // Scrambled with the decoders on eight threads, in order on one.
  for (const auto& [threads, scrambled] : {std::pair{8, true}, std::pair{1, false}}) {
    SCOPED_TRACE(threads);
    SCOPED_TRACE(scrambled ? "scrambled" : "in order");
    TIEMediaGraph::DecodingThreads = threads;
    EXPECT_EQ(FramesNotFfmpegs(c, *made, scrambled), "") << "frames that are not ffmpeg's on one thread";
  }
}

// Whether a clip is damaged is told by decoders on one thread: a decoder on several reports the
// damage it meets or not as its threads happen to go (on a busy machine often not). Here the
// decoders on eight threads report none, the worst their threads can do, and still every frame,
// in order and scrambled, is ffmpeg's on one thread.
TEST_P(MediaFaultThreads, DamageThatThreadedDecodersLeaveUnreportedStillGivesTheOneThreadFrames) {
  const TFaultClip& c = GetParam();
  if (!HasEncoder(c.Encoder)) GTEST_SKIP() << "ffmpeg lacks the encoder " << c.Encoder;
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  TIEMediaGraph::DecodingThreads = 8;
  TIEMediaGraph::ThreadedDamageUnreported = true;
  for (bool scrambled : {false, true}) {
    SCOPED_TRACE(scrambled ? "scrambled" : "in order");
    EXPECT_EQ(FramesNotFfmpegs(c, *made, scrambled), "") << "frames that are not ffmpeg's on one thread";
  }
}

// Damaged H.264 clips of 1280 x 720, longer than the reader ever decoded whole at Open: one
// kept in the source tree (40 frames, its 14th packet damaged so that its decoder shows 39), one
// made here (75 frames, three packets damaged). Every frame, scrambled with the decoders on eight
// threads and in order on one, is the frame ffmpeg shows on one thread; its frames are read from
// its raw output one at a time (a clip is some 200 MB of them).
struct TLongDamage {
  const char* Name;
  const char* Stored;  // a clip under tests/imaging/io/clips, or nil: made by ffmpeg
  std::vector<int> At;   // made: the packets damaged
  int Frames = 0;        // made: the frames encoded
  int FirstDamaged = 0;  // the first packet damaged
};

class MediaLongDamage : public ::testing::TestWithParam<TLongDamage> {
protected:
  void TearDown() override {
    TIEMediaGraph::DecodingThreads = 0;
    TIEMediaGraph::ThreadedDamageUnreported = false;
    TIEMediaGraph::WholeDecodePixels = FSavedWhole;
  }
  static void TearDownTestSuite() {
    delete Prepared;
    Prepared = nullptr;
  }
  static constexpr int W = 1280, H = 720;
  static constexpr size_t kFrameBytes = size_t(W) * H * 3;
  // A case's clip (kept, or made in Dir) and ffmpeg's frames of it on one thread (Raw), N their
  // count: made once for every case of the suite.
  struct TPrepared {
    TTempDir Dir;
    std::string Clip, Raw;
    int N = 0;
  };
  static std::map<std::string, TPrepared>* Prepared;  // by case name
  static void Prepare(const TLongDamage& C, std::string& Clip, std::ifstream& Refs, int& N) {
    if (!Prepared) Prepared = new std::map<std::string, TPrepared>;
    TPrepared& p = (*Prepared)[C.Name];
    if (p.N == 0) {
      Make(C, p);
      if (::testing::Test::HasFatalFailure()) return;
    }
    Clip = p.Clip;
    N = p.N;
    Refs.open(p.Raw, std::ios::binary);
    ASSERT_TRUE(Refs.good());
  }
  static void Make(const TLongDamage& C, TPrepared& P) {
    if (C.Stored) {
      const char* src = std::getenv("ORVANTA_SOURCE_DIR");
      P.Clip = std::string(src ? src : ".") + "/tests/imaging/io/clips/" + C.Stored;
    } else {
      // The encoder's threads fixed: they decide its slices and so what the damage hits.
      const std::string source = P.Dir / "source.mkv";
      P.Clip = P.Dir / "clip.mkv";
      ASSERT_EQ(Shell("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v " + std::to_string(C.Frames) +
                      " -c:v libx264 -threads 4 -bf 3 -g 24 -crf 22 -pix_fmt yuv420p " + source),
                0);
      ASSERT_EQ(Shell("ffmpeg -nostdin -v error -y -i " + source + " -c copy -bsf:v \"noise=amount=(" + AtPackets(C.At) + ")*20\" " + P.Clip), 0);
    }
    P.Raw = P.Dir / "frames.raw";
    ASSERT_EQ(Shell("ffmpeg -nostdin -v quiet -y -threads 1 -i " + P.Clip + " -map 0:v:0 -fps_mode passthrough -pix_fmt bgr24 -f rawvideo " + P.Raw), 0);
    std::ifstream refs(P.Raw, std::ios::binary | std::ios::ate);
    ASSERT_TRUE(refs.good());
    const int64_t bytes = int64_t(refs.tellg());
    ASSERT_EQ(bytes % int64_t(kFrameBytes), 0);
    const int n = int(bytes / int64_t(kFrameBytes));
    ASSERT_GE(n, 20);
    P.N = n;
  }
  // Frame K of ffmpeg's into Px (of the size of a frame: a buffer of some megabytes is not made
  // anew for every frame compared).
  static void Ref(std::ifstream& Refs, int K, std::vector<uint8_t>& Px) {
    Px.resize(kFrameBytes);
    Refs.seekg(std::streamoff(K) * std::streamoff(kFrameBytes));
    Refs.read(reinterpret_cast<char*>(Px.data()), std::streamsize(kFrameBytes));
  }
  // Makes the frames of Order current one after another in a graph of Clip: the ones that are
  // not ffmpeg's on one thread ("" when every one is).
  static std::string FramesNotFfmpegs(const std::string& Clip, std::ifstream& Refs, int N, const std::vector<int>& Order) {
    TIEMediaGraph graph;
    std::string error;
    if (!graph.Open(Clip, error)) return "the clip does not open: " + error;
    EXPECT_EQ(graph.Width(), W);
    EXPECT_EQ(graph.Height(), H);
    std::ostringstream wrong;
    std::vector<uint8_t> px, ref;
    for (int k : Order) {
      if (!graph.SeekFrame(k) || !graph.CopyFrame(px)) {
        wrong << " " << k << ":fails";
        continue;
      }
      Ref(Refs, k, ref);
      if (px != ref) wrong << " " << k;
    }
    EXPECT_EQ(graph.FrameCount(), N) << "the frames ffmpeg shows";
    return wrong.str();
  }

private:
  double FSavedWhole = TIEMediaGraph::WholeDecodePixels;
};

std::map<std::string, MediaLongDamage::TPrepared>* MediaLongDamage::Prepared = nullptr;

TEST_P(MediaLongDamage, EveryFrameInOrderAndScrambledIsFfmpegsOneThreadFrame) {
  const TLongDamage& c = GetParam();
  if (!c.Stored && !HasEncoder("libx264")) GTEST_SKIP() << "ffmpeg lacks the encoder libx264";
  std::string clip;
  std::ifstream refs;
  int n = 0;
  Prepare(c, clip, refs, n);
  if (HasFatalFailure()) return;
  // Scrambled with the decoders on eight threads, in order on one.
  for (const auto& [threads, scrambled] : {std::pair{8, true}, std::pair{1, false}}) {
    SCOPED_TRACE(threads);
    TIEMediaGraph::DecodingThreads = threads;
    {
      SCOPED_TRACE(scrambled ? "scrambled" : "in order");
      std::vector<int> order = scrambled ? Scrambled(n) : std::vector<int>();
      for (int k = 0; !scrambled && k < n; ++k) order.push_back(k);
      TIEMediaGraph graph;
      std::string error;
      ASSERT_TRUE(graph.Open(clip, error)) << error;
      ASSERT_EQ(graph.Width(), W);
      ASSERT_EQ(graph.Height(), H);
      ASSERT_EQ(graph.FrameCount(), n) << "the frames ffmpeg shows";
      std::ostringstream wrong;
      std::vector<uint8_t> px, ref;
      for (int k : order) {
        if (!graph.SeekFrame(k) || !graph.CopyFrame(px)) {
          wrong << " " << k << ":fails";
          continue;
        }
        Ref(refs, k, ref);
        if (px != ref) wrong << " " << k;
      }
      EXPECT_EQ(wrong.str(), "") << "frames that are not ffmpeg's on one thread";
    }
  }
}

// A long clip (here one of more than eight of its pictures) is read from its first packet on one
// thread only as far as its frames are asked for, so a frame before its first damage is sought
// before that reading met any damage: on eight threads that report no damage, the frames before,
// at and after the damage, sought in that order, and the frames before again, are ffmpeg's on
// one thread.
TEST_P(MediaLongDamage, FramesBeforeAtAndAfterTheDamageOfALongClipOnThreadsThatReportNoDamage) {
  const TLongDamage& c = GetParam();
  if (!c.Stored && !HasEncoder("libx264")) GTEST_SKIP() << "ffmpeg lacks the encoder libx264";
  std::string clip;
  std::ifstream refs;
  int n = 0;
  Prepare(c, clip, refs, n);
  if (HasFatalFailure()) return;
  TIEMediaGraph::WholeDecodePixels = double(W) * H * 8;
  TIEMediaGraph::DecodingThreads = 8;
  TIEMediaGraph::ThreadedDamageUnreported = true;
  const int d = c.FirstDamaged;
  // Every frame from well before the damaged packet to after it, one after another (the frames
  // shown before it may be made from it), then back and to the end.
  std::vector<int> onward;
  for (int k = d - 9; k <= d + 6; ++k) onward.push_back(k);
  onward.insert(onward.end(), {d - 3, n - 1, d - 6});
  const std::vector<std::vector<int>> orders = {
      onward,
      {d - 9, d - 5, d - 2, d - 1, d, d + 1, d + 2, d + 6},  // leaping on
      {d - 1, d + 1, d - 4},                                 // across the damage and back
      {d + 3, d - 2, d, 0},                                  // after it first
  };
  for (const std::vector<int>& order : orders) {
    std::ostringstream seeks;
    for (int k : order) seeks << " " << k;
    SCOPED_TRACE("seeks" + seeks.str());
    EXPECT_EQ(FramesNotFfmpegs(clip, refs, n, order), "") << "frames that are not ffmpeg's on one thread";
  }
}

const TLongDamage kLongDamage[] = {
    {"Stored40", "h264-720p-damaged-packet-13.mkv", {}, 0, 13},
    {"Made75", nullptr, {20, 45, 65}, 75, 20},
};

std::string LongCaseName(const ::testing::TestParamInfo<TLongDamage>& Info) { return Info.param.Name; }

// A suite each, so that CTest runs them side by side.
INSTANTIATE_TEST_SUITE_P(LongStored, MediaLongDamage, ::testing::Values(kLongDamage[0]), LongCaseName);
INSTANTIATE_TEST_SUITE_P(LongMade, MediaLongDamage, ::testing::Values(kLongDamage[1]), LongCaseName);

// Long clips of every codec the reader handles, damaged at packets drawn from fixed seeds: the
// clips are small in pixels, and the bound on the clips read whole at Open is lowered to 40 of
// their pictures, so that they are read from their first packet as their frames are asked for.
// Every frame, scrambled with the decoders on eight threads and in order on one, is the frame
// ffmpeg shows on one thread, and once they were read the frames counted are ffmpeg's. An H.264
// clip's frames are placed by its pictures' headers: its count is ffmpeg's at opening already
// (a transport stream or AVI whose damaged packets show nothing counted them before), and the
// frame before its end loads right after opening.
// H.264 clips are also made as a raw stream put in MP4 as it comes (`-f h264`, then
// `-fflags +genpts -r 25 -c copy`: every presentation time its decode time), with a picture
// stored twice in some: their frames are placed by the order their headers give.
struct TLongClip {
  const char* Name;
  const char* Encoder;
  const char* Ext;
  const char* Video;  // ffmpeg's video options
  int Damaged;        // packets damaged by ffmpeg's noise filter (drawn from the seed)
  uint32_t Seed;
  int Frames = 240;
  int W = 96, H = 64;
  bool Raw = false;    // encoded as a raw H.264 stream (with access unit delimiters), put in MP4 as it comes
  int Doubled = -1;    // Raw: the picture stored twice (by its access unit delimiter), or none
};

void PrintTo(const TLongClip& C, std::ostream* Os) { *Os << C.Name; }

constexpr const char* kRawH264 = "-c:v libx264 -bf 3 -g 24 -crf 22 -x264-params aud=1 -f h264";

const TLongClip kLongClips[] = {
    {"H264Mkv", "libx264", "mkv", "-c:v libx264 -bf 3 -g 24 -crf 22", 6, 211, 200, 320, 192},
    {"H264Mp4", "libx264", "mp4", "-c:v libx264 -bf 2 -g 30 -crf 22", 8, 223},
    {"H264Avi", "libx264", "avi", "-c:v libx264 -bf 2 -g 24 -crf 22", 5, 107},
    {"H264CleanMkv", "libx264", "mkv", "-c:v libx264 -bf 3 -g 24 -crf 22", 0, 0},
    {"Mpeg4Avi", "mpeg4", "avi", "-c:v mpeg4 -bf 2 -g 24 -q:v 3 -threads 1", 8, 227},
    {"XvidPackedAvi", "libxvid", "avi", "-c:v libxvid -bf 2 -g 24 -q:v 3 -threads 1", 5, 113},
    {"XvidMkv", "libxvid", "mkv", "-c:v libxvid -bf 1 -g 20 -q:v 3 -threads 1", 8, 229},
    {"Msmpeg4Avi", "msmpeg4", "avi", "-c:v msmpeg4 -g 24 -q:v 3", 8, 233},
    {"H263Avi", "h263", "avi", "-c:v h263 -g 24 -q:v 3", 8, 239, 240, 128, 96},
};

// Short H.264 clips (60 frames, a few of their groups), longer than the pictures read whole at
// Open, with noise on several packets, in every container and as a raw stream put in MP4 as it
// comes; and (kLongH264Plain) undamaged ones of three groups, for the first seek far into them:
// raw streams put in MP4 as they come, one with a picture stored twice, the containers, and open
// groups of pictures (their key frames after the first intra pictures, not IDR ones).
const TLongClip kLongH264Noise[] = {
    {"NoiseTs", "libx264", "ts", "-c:v libx264 -bf 3 -g 12 -crf 22", 4, 307, 60, 128, 96},
    {"NoiseAvi", "libx264", "avi", "-c:v libx264 -bf 3 -g 12 -crf 22", 4, 311, 60, 128, 96},
    {"NoiseMkv", "libx264", "mkv", "-c:v libx264 -bf 3 -g 12 -crf 22", 4, 313, 60, 128, 96},
    {"NoiseMp4", "libx264", "mp4", "-c:v libx264 -bf 3 -g 12 -crf 22", 4, 317, 60, 128, 96},
    {"RawNoiseMp4", "libx264", "mp4", kRawH264, 3, 331, 60, 128, 96, true},
};
const TLongClip kLongH264Plain[] = {
    {"RawMp4", "libx264", "mp4", kRawH264, 0, 0, 72, 128, 96, true},
    {"RawDoubledMp4", "libx264", "mp4", kRawH264, 0, 0, 72, 128, 96, true, 50},
    {"CleanTs", "libx264", "ts", "-c:v libx264 -bf 3 -g 24 -crf 22", 0, 0, 72, 128, 96},
    {"CleanAvi", "libx264", "avi", "-c:v libx264 -bf 3 -g 24 -crf 22", 0, 0, 72, 128, 96},
    {"CleanMp4", "libx264", "mp4", "-c:v libx264 -bf 3 -g 24 -crf 22", 0, 0, 72, 128, 96},
    {"OpenGopMkv", "libx264", "mkv", "-c:v libx264 -bf 3 -g 24 -crf 22 -x264-params open-gop=1", 0, 0, 72, 128, 96},
    {"OpenGopMp4", "libx264", "mp4", "-c:v libx264 -bf 2 -g 24 -crf 22 -x264-params open-gop=1", 0, 0, 72, 128, 96},
};

// H.265 clips as the noisy H.264 ones: closed groups and open ones (CRA pictures whose leading
// pictures refer to the group before), their headers read as H.264's are.
constexpr const char* kH265Closed = "-c:v libx265 -g 12 -crf 22 -x265-params bframes=3:min-keyint=12:open-gop=0:log-level=none";
constexpr const char* kH265Open = "-c:v libx265 -g 12 -crf 22 -x265-params bframes=3:min-keyint=12:open-gop=1:log-level=none";
const TLongClip kLongH265Noise[] = {
    {"H265NoiseMkv", "libx265", "mkv", kH265Closed, 4, 337, 60, 128, 96},
    {"H265NoiseTs", "libx265", "ts", kH265Closed, 4, 347, 60, 128, 96},
    {"H265OpenNoiseMp4", "libx265", "mp4", kH265Open, 4, 349, 60, 128, 96},
    {"H265OpenNoiseTs", "libx265", "ts", kH265Open, 3, 353, 60, 128, 96},
};

// Undamaged MPEG-4 part 2 clips: packed Xvid in AVI and Xvid in Matroska of five or six groups,
// ffmpeg's encoder's in AVI. Their frames' places come from the kinds of their pictures, and a far
// seek into one not packed starts at the I-picture before the frame (a packed one is read from
// the first packet: damage no header shows may have lost a packed picture). ffmpeg's encoder's
// clip (groups of 12) runs past ten seconds: the encoder writes a group header with a time code
// before its I-pictures, which restarts the decoder's whole seconds (before, its pictures' times
// were taken for damage from the tenth second on, and its frames from there were read from the
// first packet).
const TLongClip kLongMpeg4Plain[] = {
    {"XvidPackedCleanAvi", "libxvid", "avi", "-c:v libxvid -bf 2 -g 24 -q:v 3 -threads 1", 0, 0, 120, 128, 96},
    {"Mpeg4CleanAvi", "mpeg4", "avi", "-c:v mpeg4 -bf 2 -g 12 -q:v 3 -threads 1", 0, 0, 320, 96, 64},
    {"XvidCleanMkv", "libxvid", "mkv", "-c:v libxvid -bf 1 -g 20 -q:v 3 -threads 1", 0, 0, 120, 128, 96},
};

class MediaLongClips : public ::testing::TestWithParam<TLongClip> {
protected:
  void TearDown() override {
    TIEMediaGraph::DecodingThreads = 0;
    TIEMediaGraph::WholeDecodePixels = Saved;
    TIEMediaGraph::ThreadedDamageUnreported = false;
  }
  static void TearDownTestSuite() {
    delete Made;
    Made = nullptr;
  }
  double Saved = TIEMediaGraph::WholeDecodePixels;
  // A case's clip and ffmpeg's frames of it on one thread: made once for every test of the suite.
  struct TLongMade {
    TTempDir Dir;
    std::string Clip;
    std::vector<uint8_t> Frames;
    size_t FrameBytes = 0;
    int N = 0;
  };
  static std::map<std::string, TLongMade>* Made;  // by case name
  static const TLongMade* Make(const TLongClip& C) {
    if (!Made) Made = new std::map<std::string, TLongMade>;
    TLongMade& m = (*Made)[C.Name];
    if (m.N > 0) return &m;
    const std::string source = m.Dir / (std::string("source.") + (C.Raw ? "h264" : C.Ext));
    m.Clip = m.Dir / (std::string("clip.") + C.Ext);
    EXPECT_EQ(Shell("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(C.W) + "x" + std::to_string(C.H) +
                    ":rate=25 -frames:v " + std::to_string(C.Frames) + " " + C.Video + " -pix_fmt yuv420p " + source),
              0);
    std::string stored = source;  // the stream the clip is made from
    if (C.Raw && C.Doubled >= 0) {
      stored = m.Dir / "doubled.h264";
      EXPECT_TRUE(DuplicatePictures(source, stored, {0, 0, 0, 1, 0x09}, {C.Doubled}));
    }
    const std::vector<int> at = ScatteredPackets(C.Seed, C.Damaged, 1, C.Frames - 1);
    const std::string noise = at.empty() ? "" : " -bsf:v \"noise=amount=(" + AtPackets(at) + ")*20\"";
    if (C.Raw) {
      std::string raw = stored;
      if (!noise.empty()) {
        raw = m.Dir / "damaged.h264";
        EXPECT_EQ(Shell("ffmpeg -nostdin -v error -y -f h264 -i " + stored + " -c copy" + noise + " -f h264 " + raw), 0);
      }
      EXPECT_EQ(Shell("ffmpeg -nostdin -v error -y -fflags +genpts -r 25 -f h264 -i " + raw + " -c copy " + m.Clip), 0);
    } else if (noise.empty()) {
      EXPECT_EQ(Shell("cp " + source + " " + m.Clip), 0);
    } else {
      EXPECT_EQ(Shell("ffmpeg -nostdin -v error -y -i " + source + " -c copy" + noise + " " + m.Clip), 0);
    }
    const std::string raw = m.Dir / "frames.raw";
    EXPECT_EQ(Shell("ffmpeg -nostdin -v quiet -y -threads 1 -i " + m.Clip + " -map 0:v:0 -fps_mode passthrough -pix_fmt bgr24 -f rawvideo " + raw), 0);
    m.Frames = ReadAll(raw);
    m.FrameBytes = size_t(C.W) * size_t(C.H) * 3;
    EXPECT_EQ(m.Frames.size() % m.FrameBytes, 0u);
    m.N = int(m.Frames.size() / m.FrameBytes);
    EXPECT_GE(m.N, C.Frames * 3 / 4);
    return ::testing::Test::HasFailure() ? nullptr : &m;
  }
  // Whether the graph reads the clip's picture headers to place its frames (H.264, H.265).
  static bool HeadersRead(const TLongClip& C) { return std::string(C.Encoder) == "libx264" || std::string(C.Encoder) == "libx265"; }
  // Whether a far seek into the clip, undamaged, starts at the key frame before the frame: H.264
  // and H.265 by their headers, MPEG-4 part 2 by the kinds of its pictures where it is not packed (Xvid's AVI
  // files are: see TIEMediaGraph::SeeksFromKey).
  static bool SeeksFromKeys(const TLongClip& C) {
    const std::string encoder = C.Encoder;
    return HeadersRead(C) || encoder == "mpeg4" || (encoder == "libxvid" && std::string(C.Ext) != "avi");
  }
  // Why a case about the frames at the damage of a small clip whose headers are read does not
  // apply to clip C (empty where it does).
  static std::string NotAtTheDamage(const TLongClip& C) {
    if (!HasEncoder(C.Encoder)) return std::string("ffmpeg lacks the encoder ") + C.Encoder;
    if (C.Damaged == 0 || !HeadersRead(C)) return "a damaged clip whose headers are read";
    if (C.W * C.H > 128 * 96) return "large pictures: the smaller clips show it";
    return "";
  }
  // Clip C and ffmpeg's frames of it (nil where it or its group of pictures is missing), read as
  // a long clip on one decoding thread.
  static const TLongMade* MakeAtTheDamage(const TLongClip& C) {
    TIEMediaGraph::WholeDecodePixels = double(C.W) * C.H * 40;
    TIEMediaGraph::DecodingThreads = 1;
    return GroupOf(C) > 0 ? Make(C) : nullptr;
  }
  // The group of pictures the clip was made with (its "-g"), 0 where its options do not say.
  static int GroupOf(const TLongClip& C) {
    const char* g = std::strstr(C.Video, "-g ");
    return g ? std::atoi(g + 3) : 0;
  }
  // Frame K of the clip as the graph shows it is ffmpeg's.
  static bool IsFfmpegs(TIEMediaGraph& Graph, const TLongMade& M, int K, std::vector<uint8_t>& Px) {
    return Graph.SeekFrame(K) && Graph.CopyFrame(Px) && Px.size() == M.FrameBytes &&
           std::memcmp(Px.data(), M.Frames.data() + size_t(K) * M.FrameBytes, M.FrameBytes) == 0;
  }
};

std::map<std::string, MediaLongClips::TLongMade>* MediaLongClips::Made = nullptr;

TEST_P(MediaLongClips, EveryFrameAndTheCountAreFfmpegsOneThreadOnes) {
  const TLongClip& c = GetParam();
  if (!HasEncoder(c.Encoder)) GTEST_SKIP() << "ffmpeg lacks the encoder " << c.Encoder;
  const TLongMade* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const int n = made->N;
  TIEMediaGraph::WholeDecodePixels = double(c.W) * c.H * 40;
  for (const auto& [threads, scrambled] : {std::pair{8, true}, std::pair{1, false}}) {
    SCOPED_TRACE(threads);
    TIEMediaGraph::DecodingThreads = threads;
    std::vector<int> order = scrambled ? Scrambled(n) : std::vector<int>();
    for (int k = 0; !scrambled && k < n; ++k) order.push_back(k);
    TIEMediaGraph graph;
    std::string error;
    ASSERT_TRUE(graph.Open(made->Clip, error)) << error;
    std::vector<uint8_t> px;
    if (HeadersRead(c) || (SeeksFromKeys(c) && c.Damaged == 0)) {
      EXPECT_EQ(graph.FrameCount(), n) << "the frames ffmpeg shows, at opening";
      EXPECT_TRUE(IsFfmpegs(graph, *made, n - 1, px)) << "the last frame right after opening";
    }
    std::ostringstream wrong;
    for (int k : order)
      if (!IsFfmpegs(graph, *made, k, px)) wrong << " " << k << (graph.CurrentFrame() == k ? "" : ":fails");
    EXPECT_EQ(wrong.str(), "") << "frames that are not ffmpeg's on one thread";
    EXPECT_EQ(graph.FrameCount(), n) << "the frames ffmpeg shows";
    EXPECT_FALSE(graph.SeekFrame(n)) << "past the last frame";
  }
}

// A clip whose headers give its frames' places is not read from its first packet to reach a
// frame far into it: the frame is read from the IDR picture before it, as a player seeks by the
// key frames, its place checked against the frames the headers gave (in a clip of open groups,
// from the intra picture before it, which the first seek far into a 1080p clip read from the
// first packet before, some 10 s). Before, the first seek far
// into a long clip read it from its first packet to there (a 10-minute clip: some ten seconds),
// and a short clip whose presentation times were its decode times (a raw stream put in MP4) was
// decoded from its first packet at every seek. Counted in pictures decoded: the last frame after
// opening takes at most a group of pictures (24 here) and what the decoder holds back to show
// them in order; then so does each frame of a few others far apart. An MPEG-4 part 2 clip is read
// from the I-picture before the frame alike (before, every frame past its first group was read
// from the first packet; in a packed Xvid clip no key frame was taken at all).
TEST_P(MediaLongClips, AFarSeekDecodesFromTheKeyFrameBeforeIt) {
  const TLongClip& c = GetParam();
  if (!HasEncoder(c.Encoder)) GTEST_SKIP() << "ffmpeg lacks the encoder " << c.Encoder;
  if (c.Damaged > 0 || !SeeksFromKeys(c)) GTEST_SKIP() << "an undamaged clip sought from its key frames";
  const TLongMade* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const int n = made->N;
  for (const bool whole : {false, true}) {
    SCOPED_TRACE(whole ? "read whole at opening" : "long");
    TIEMediaGraph::WholeDecodePixels = whole ? Saved : double(c.W) * c.H * 40;
    TIEMediaGraph::DecodingThreads = 1;
    TIEMediaGraph graph;
    std::string error;
    ASSERT_TRUE(graph.Open(made->Clip, error)) << error;
    std::vector<uint8_t> px;
    for (const int k : {n - 1, 10, n / 2, n - 20}) {
      const int64_t before = graph.PicturesDecoded();
      EXPECT_TRUE(IsFfmpegs(graph, *made, k, px)) << "frame " << k;
      EXPECT_LE(graph.PicturesDecoded() - before, 24 + 8) << "pictures decoded for frame " << k;
    }
  }
}

// Processor time that passes only as the graph looks at it (some three times a packet read): a
// whole operation (10 s) is 150 looks, so a reading of a group of pictures fits in one and a
// reading of the clip from its first packet to a frame far into it does not.
int64_t gLooks = 0;
int64_t CountedWork(bool Process) { return ++gLooks * (Process ? 8 : 1) * (TIEMediaGraph::OperationTimeoutMs / 150); }

// A frame made from a picture its decoder concealed is ffmpeg's only as a reading from the first
// packet gives it: a decoder restarted at a key frame conceals it otherwise (it reuses other
// memory). Where that reading cannot be made within the bound on one operation, such a frame is
// refused, never shown as a decoder started elsewhere makes it; here on decoders of eight threads
// that report no damage (see ThreadedDamageUnreported), which only a fingerprint known from a
// reading on one thread could tell. Before, a frame a reading from the first packet gave up on
// was decoded from its key frame and shown. Frames of undamaged clips are each read within one
// operation from the key frame before them.
TEST_P(MediaLongClips, FramesOfConcealedPicturesAreFfmpegsOrRefused) {
  const TLongClip& c = GetParam();
  if (!HasEncoder(c.Encoder)) GTEST_SKIP() << "ffmpeg lacks the encoder " << c.Encoder;
  if (!HeadersRead(c)) GTEST_SKIP() << "a clip whose headers are read";
  const auto plain = std::find_if(std::begin(kLongH264Plain), std::end(kLongH264Plain),
                                  [&c](const TLongClip& P) { return std::string(P.Name) == c.Name; });
  if (plain != std::end(kLongH264Plain)) GTEST_SKIP() << "a short undamaged clip: see AFarSeekDecodesFromTheKeyFrameBeforeIt";
  if (c.W * c.H > 128 * 96) GTEST_SKIP() << "large pictures: the smaller clips show it";
  const TLongMade* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const int n = made->N;
  TIEMediaGraph::WholeDecodePixels = double(c.W) * c.H * 40;
  TIEMediaGraph::DecodingThreads = 8;
  TIEMediaGraph::ThreadedDamageUnreported = true;
  int64_t (*const work)(bool) = TIEMediaGraph::WorkMs;
  TIEMediaGraph graph;
  std::string error;
  ASSERT_TRUE(graph.Open(made->Clip, error)) << error;
  TIEMediaGraph::WorkMs = &CountedWork;
  std::ostringstream wrong;
  int shown = 0;
  std::vector<uint8_t> px;
  for (const int k : Scrambled(n)) {
    gLooks = 0;
    if (!graph.SeekFrame(k)) continue;
    ++shown;
    if (!graph.CopyFrame(px) || px.size() != made->FrameBytes ||
        std::memcmp(px.data(), made->Frames.data() + size_t(k) * made->FrameBytes, made->FrameBytes) != 0)
      wrong << " " << k;
  }
  TIEMediaGraph::WorkMs = work;
  TIEMediaGraph::ThreadedDamageUnreported = false;
  EXPECT_EQ(wrong.str(), "") << "frames shown that are not ffmpeg's on one thread";
  if (c.Damaged == 0) EXPECT_EQ(shown, n) << "frames of an undamaged clip shown";
  else EXPECT_GT(shown, n / 4) << "frames shown";
}

// The frames at the damage, sought one after another onward: each is shown only as a reading
// from the first packet on one thread gives it, and the clip keeps that reading where it stopped,
// so the next such frame reads on from there. The pictures decoded for each are those between it
// and the frame before, and a group's where a reading from the IDR picture before it is tried
// first (its group not yet known to be concealed), never a reading from the first packet again.
// Before, a frame past the next IDR picture dropped that reading for one from the IDR picture and,
// finding a picture concealed there, read the clip again from its first packet. The frames at the
// damage are the ones whose first seek in a clip just opened reads from the first packet (more
// pictures than the frame's number). The last of them sought again decodes nothing: it is shown
// already (before, it was read from the first packet once more, at every such seek). A seek back
// to the first of them reads from the first packet anew, and the next one after it reads on from
// there (before, from the first packet again).
TEST_P(MediaLongClips, FramesAtTheDamageSoughtOnwardReadOnFromWhereTheReadingStopped) {
  const TLongClip& c = GetParam();
  if (const std::string why = NotAtTheDamage(c); !why.empty()) GTEST_SKIP() << why;
  const TLongMade* made = MakeAtTheDamage(c);
  ASSERT_TRUE(made != nullptr) << "the clip, ffmpeg's frames of it and its group of pictures";
  const int n = made->N, group = GroupOf(c);
  std::string error;
  // The graph examined is opened first and stays open while the probes open and close theirs: the
  // last clip of the process closed trims the heap back (see ReleaseHeapRoom), and the next one
  // opened faults its memory in again, most of a probe's cost where each was the last.
  TIEMediaGraph graph;
  ASSERT_TRUE(graph.Open(made->Clip, error)) << error;
  std::vector<int> damaged;
  for (int k = 0; k < n; ++k) {
    TIEMediaGraph first;
    ASSERT_TRUE(first.Open(made->Clip, error)) << error;
    const int64_t before = first.PicturesDecoded();
    first.SeekFrame(k);
    if (first.PicturesDecoded() - before > k + 1) damaged.push_back(k);
  }
  std::ostringstream at;
  for (int k : damaged) at << " " << k;
  SCOPED_TRACE("frames at the damage:" + at.str());
  if (damaged.empty()) GTEST_SKIP() << "no frame at the damage";
  std::ostringstream wrong, again;
  std::vector<uint8_t> px;
  for (size_t j = 0; j < damaged.size(); ++j) {
    const int k = damaged[j];
    const int64_t before = graph.PicturesDecoded();
    if (!IsFfmpegs(graph, *made, k, px)) wrong << " " << k;
    const int64_t pictures = graph.PicturesDecoded() - before;
    if (j > 0 && pictures > (k - damaged[j - 1]) + group + 8) again << " " << k << ":" << pictures;
  }
  // The last of them again: it is shown already.
  const int64_t before = graph.PicturesDecoded();
  EXPECT_TRUE(IsFfmpegs(graph, *made, damaged.back(), px)) << "frame " << damaged.back() << " again";
  EXPECT_EQ(graph.PicturesDecoded() - before, 0) << "pictures decoded for frame " << damaged.back() << " again";
  // Back to the first of them, which starts a reading from the first packet anew, then on to the
  // next: that decoder reads on.
  if (damaged.size() >= 2) {
    EXPECT_TRUE(IsFfmpegs(graph, *made, damaged[0], px)) << "frame " << damaged[0] << " again";
    const int64_t back = graph.PicturesDecoded();
    EXPECT_TRUE(IsFfmpegs(graph, *made, damaged[1], px)) << "frame " << damaged[1] << " again";
    EXPECT_LE(graph.PicturesDecoded() - back, (damaged[1] - damaged[0]) + 8) << "pictures decoded for frame " << damaged[1] << " again";
  }
  EXPECT_EQ(wrong.str(), "") << "frames that are not ffmpeg's on one thread";
  EXPECT_EQ(again.str(), "") << "frames read from the first packet again (frame:pictures decoded)";
}

// A frame made from a concealed picture that only a reading from the first packet gives as ffmpeg
// shows it, where that reading cannot be made within the bound on one operation (here the pretend
// work clock's 150 looks), is refused, and what the clip learned of it is kept: once a seek met
// the bound so, every later frame refused for that reason costs at most a group of pictures (a
// reading from its IDR picture that finds it concealed; none once its group is known so), and
// each refusal says why (SeekError). Before, every such frame decoded to the bound
// again (10 s of processor time a frame in a 10-minute 1080p clip) and only answered false.
// Frames shown are still ffmpeg's.
TEST_P(MediaLongClips, FramesPastWhereTheBoundStoppedAreRefusedAtOnceWithTheirReason) {
  const TLongClip& c = GetParam();
  if (const std::string why = NotAtTheDamage(c); !why.empty()) GTEST_SKIP() << why;
  const TLongMade* made = MakeAtTheDamage(c);
  ASSERT_TRUE(made != nullptr) << "the clip, ffmpeg's frames of it and its group of pictures";
  const int n = made->N, group = GroupOf(c);
  int64_t (*const work)(bool) = TIEMediaGraph::WorkMs;
  TIEMediaGraph graph;
  std::string error;
  ASSERT_TRUE(graph.Open(made->Clip, error)) << error;
  TIEMediaGraph::WorkMs = &CountedWork;
  std::ostringstream wrong, costly, unexplained;
  std::vector<uint8_t> px;
  int refused = 0;
  bool metBound = false;
  std::set<std::string> met;  // the reasons refused for so far
  for (int k = n - 1; k >= 0; --k) {  // backward: each frame a seek
    gLooks = 0;
    const int64_t before = graph.PicturesDecoded();
    if (graph.SeekFrame(k)) {
      if (!graph.CopyFrame(px) || px.size() != made->FrameBytes ||
          std::memcmp(px.data(), made->Frames.data() + size_t(k) * made->FrameBytes, made->FrameBytes) != 0)
        wrong << " " << k;
      continue;
    }
    ++refused;
    const std::string why = graph.SeekError();
    if (why.find("Frame " + std::to_string(k) + " of ") != 0 || why.find("cannot be shown") == std::string::npos)
      unexplained << " " << k << ":\"" << why << "\"";
    // The reason without the frame's name: once a refusal for it met the bound, it is known.
    const size_t colon = why.find("cannot be shown: ");
    const std::string reason = colon == std::string::npos ? why : why.substr(colon);
    if (met.count(reason) != 0 && graph.PicturesDecoded() - before > group + 8)
      costly << " " << k << ":" << graph.PicturesDecoded() - before << "(" << why << ")";
    met.insert(reason);
    metBound = metBound || why.find("damaged") != std::string::npos;
  }
  TIEMediaGraph::WorkMs = work;
  EXPECT_EQ(wrong.str(), "") << "frames shown that are not ffmpeg's on one thread";
  EXPECT_EQ(unexplained.str(), "") << "refusals without their reason";
  EXPECT_EQ(costly.str(), "") << "refusals for a reason met before that decoded more than a group (frame:pictures)";
  if (refused > 0) {
    EXPECT_TRUE(metBound) << "a frame refused for the bound on a reading from the first packet";
  }
}

// Playing goes on past damage as a player does: frames it cannot give are passed over (those
// refused at once cost nothing), and the completion is posted at the clip's last frame that can
// be shown, never at the damage. Before, a run reaching three frames in a row that did not decode
// posted the completion there (a 10-minute clip ended at 4:40).
TEST_P(MediaLongClips, PlayingGoesOnPastTheDamageToTheEnd) {
  const TLongClip& c = GetParam();
  if (!HasEncoder(c.Encoder)) GTEST_SKIP() << "ffmpeg lacks the encoder " << c.Encoder;
  if (c.Damaged == 0 || !HeadersRead(c) || c.Frames > 60) GTEST_SKIP() << "a short damaged clip whose headers are read";
  const TLongMade* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const int n = made->N;
  TIEMediaGraph::WholeDecodePixels = double(c.W) * c.H * 40;
  TIEMediaGraph::DecodingThreads = 1;
  int64_t (*const work)(bool) = TIEMediaGraph::WorkMs;
  // The frames a seek shows, and the one before the first it refuses: playing starts there, on a
  // decoder started at the key frame before it, and meets the damage.
  std::vector<int> showable;
  int start = -1;
  {
    TIEMediaGraph graph;
    std::string error;
    ASSERT_TRUE(graph.Open(made->Clip, error)) << error;
    TIEMediaGraph::WorkMs = &CountedWork;
    for (int k = 0; k < n; ++k) {
      gLooks = 0;
      if (graph.SeekFrame(k)) showable.push_back(k);
      else if (start < 0 && !showable.empty()) start = showable.back();
    }
    TIEMediaGraph::WorkMs = work;
  }
  ASSERT_FALSE(showable.empty());
  if (start < 0) start = showable.front();
  TIEMediaGraph graph;
  std::string error;
  ASSERT_TRUE(graph.Open(made->Clip, error)) << error;
  std::mutex lock;
  std::condition_variable done;
  std::vector<int64_t> shown;
  bool complete = false;
  std::ostringstream wrong;
  std::vector<uint8_t> px;
  graph.OnNewFrame = [&] {
    const int64_t k = graph.CurrentFrame();
    if (!graph.CopyFrame(px) || px.size() != made->FrameBytes ||
        std::memcmp(px.data(), made->Frames.data() + size_t(k) * made->FrameBytes, made->FrameBytes) != 0)
      wrong << " " << k;
    std::lock_guard<std::mutex> g(lock);
    shown.push_back(k);
  };
  graph.OnEvent = [&](long Code) {
    std::lock_guard<std::mutex> g(lock);
    complete = complete || Code == IEMediaEventComplete;
    done.notify_all();
  };
  ASSERT_TRUE(graph.SeekFrame(start));
  TIEMediaGraph::WorkMs = &CountedWork;
  gLooks = 0;
  graph.Run();
  {
    std::unique_lock<std::mutex> g(lock);
    done.wait_for(g, std::chrono::minutes(2), [&] { return complete; });  // a guard against a hang only
  }
  graph.Stop();
  TIEMediaGraph::WorkMs = work;
  EXPECT_TRUE(complete) << "the completion";
  ASSERT_FALSE(shown.empty());
  EXPECT_GE(shown.back(), showable.back()) << "the last frame shown before the completion, from " << start;
  EXPECT_EQ(wrong.str(), "") << "frames shown that are not ffmpeg's on one thread";
}

std::string LongClipName(const ::testing::TestParamInfo<TLongClip>& Info) { return Info.param.Name; }

// The H.264 clips (the first kLongH264: the large one, then the others) and the others in
// suites of their own, so that CTest runs them side by side; the short H.264 clips in more. The
// small long H.264 clips and the short damaged ones a suite each: each costs some 10 to 25
// processor seconds (most of it the frames at the damage probed each in a clip just opened), so
// that two together on a busy machine came near the bound on one test.
constexpr long kLongH264 = 4;
INSTANTIATE_TEST_SUITE_P(LongH264, MediaLongClips, ::testing::ValuesIn(std::begin(kLongClips), std::begin(kLongClips) + 1),
                         LongClipName);
INSTANTIATE_TEST_SUITE_P(LongH264SmallMp4, MediaLongClips, ::testing::Values(kLongClips[1]), LongClipName);
INSTANTIATE_TEST_SUITE_P(LongH264SmallAvi, MediaLongClips, ::testing::Values(kLongClips[2]), LongClipName);
INSTANTIATE_TEST_SUITE_P(LongH264SmallClean, MediaLongClips, ::testing::Values(kLongClips[3]), LongClipName);
static_assert(kLongH264 == 4, "the small long H.264 clips are the second to the fourth");
INSTANTIATE_TEST_SUITE_P(LongOthers, MediaLongClips, ::testing::ValuesIn(std::begin(kLongClips) + kLongH264, std::end(kLongClips)),
                         LongClipName);
INSTANTIATE_TEST_SUITE_P(LongH264NoiseTs, MediaLongClips, ::testing::Values(kLongH264Noise[0]), LongClipName);
INSTANTIATE_TEST_SUITE_P(LongH264NoiseAvi, MediaLongClips, ::testing::Values(kLongH264Noise[1]), LongClipName);
INSTANTIATE_TEST_SUITE_P(LongH264NoiseMkv, MediaLongClips, ::testing::Values(kLongH264Noise[2]), LongClipName);
INSTANTIATE_TEST_SUITE_P(LongH264NoiseMp4, MediaLongClips, ::testing::ValuesIn(std::begin(kLongH264Noise) + 3, std::end(kLongH264Noise)),
                         LongClipName);
// The undamaged H.264 clips as three suites (raw streams, the containers, open groups), each case
// making its own clip: as one suite they took up to 105 s under the sanitizer on a busy machine.
INSTANTIATE_TEST_SUITE_P(LongH264PlainRaw, MediaLongClips, ::testing::ValuesIn(std::begin(kLongH264Plain), std::begin(kLongH264Plain) + 2),
                         LongClipName);
INSTANTIATE_TEST_SUITE_P(LongH264Plain, MediaLongClips, ::testing::ValuesIn(std::begin(kLongH264Plain) + 2, std::begin(kLongH264Plain) + 5),
                         LongClipName);
INSTANTIATE_TEST_SUITE_P(LongH264OpenGop, MediaLongClips, ::testing::ValuesIn(std::begin(kLongH264Plain) + 5, std::end(kLongH264Plain)),
                         LongClipName);
INSTANTIATE_TEST_SUITE_P(LongH265Noise, MediaLongClips, ::testing::ValuesIn(std::begin(kLongH265Noise), std::begin(kLongH265Noise) + 2),
                         LongClipName);
INSTANTIATE_TEST_SUITE_P(LongH265OpenNoise, MediaLongClips, ::testing::ValuesIn(std::begin(kLongH265Noise) + 2, std::end(kLongH265Noise)),
                         LongClipName);
INSTANTIATE_TEST_SUITE_P(LongMpeg4Plain, MediaLongClips, ::testing::ValuesIn(kLongMpeg4Plain), LongClipName);

std::string CaseName(const ::testing::TestParamInfo<TFaultClip>& Info) { return Info.param.Name; }

// Each table a suite, so that CTest runs them side by side and each makes only its own clips.
INSTANTIATE_TEST_SUITE_P(JoinedMpeg4, MediaFaults, ::testing::ValuesIn(kJoinsMpeg4), CaseName);
INSTANTIATE_TEST_SUITE_P(Joined, MediaFaults, ::testing::ValuesIn(kJoins), CaseName);
INSTANTIATE_TEST_SUITE_P(Damaged, MediaFaults, ::testing::ValuesIn(kDamaged), CaseName);
INSTANTIATE_TEST_SUITE_P(DamagedH264, MediaFaults, ::testing::ValuesIn(kDamagedH264), CaseName);
INSTANTIATE_TEST_SUITE_P(MixedJoins, MediaFaults, ::testing::ValuesIn(kMixedJoins), CaseName);
INSTANTIATE_TEST_SUITE_P(Scattered, MediaFaults, ::testing::ValuesIn(kScattered), CaseName);
INSTANTIATE_TEST_SUITE_P(Seeded, MediaFaults, ::testing::ValuesIn(kSeeded), CaseName);
INSTANTIATE_TEST_SUITE_P(LayerNoise, MediaFaults, ::testing::ValuesIn(kLayerNoise), CaseName);
INSTANTIATE_TEST_SUITE_P(LayerNoise, MediaLayerNoise, ::testing::Values(kLayerNoise[1], kLayerNoise[2]), CaseName);
INSTANTIATE_TEST_SUITE_P(LayerNoise, MediaLayerNoiseLong,
                         ::testing::Values(kLayerNoise[0], kLayerNoise[3], kLayerNoise[4], kLayerNoise[5]), CaseName);
INSTANTIATE_TEST_SUITE_P(Threads, MediaFaultThreads, ::testing::ValuesIn(kThreadCases), CaseName);

}  // namespace
}  // namespace media_faults
