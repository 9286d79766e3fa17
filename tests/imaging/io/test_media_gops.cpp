// Video frames of real-length clips: several groups of pictures with B-frames across each, made
// at test time by ffmpeg's encoders (MPEG-4 part 2 from libxvid, packed as its AVI files store
// it and unpacked, and from ffmpeg's own encoder; H.264, H.265 and VP9) in AVI, Matroska, MP4
// and WebM (and MPEG-2 in MPEG program and transport streams), whole and cut at a frame that is
// not a key frame. Frame N, loaded by the AVI route and by the media-file route, in order and in
// a scrambled order, is the N-th frame ffmpeg shows (`-fps_mode passthrough`), and every route
// counts the frames ffmpeg shows.
#include <gtest/gtest.h>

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

#include "imaging/core/iebitmap.h"
#include "imaging/io/imageryio.h"
#include "iotestcodecs.h"

using namespace iotest;

// A namespace of its own: the folder's test files are compiled together in unity batches.
namespace media_gops {
namespace {

constexpr int kW = 96, kH = 64;
constexpr size_t kFrameBytes = size_t(kW) * kH * 3;
// The mean difference per channel from ffmpeg's frame that a frame loaded may have (the
// conversions agree to the bit at this size; any two frames of the clips differ by more than 1.5).
constexpr double kTolerance = 0.5;

int Shell(const std::string& Cmd) { return std::system(Cmd.c_str()); }

// Whether the installed ffmpeg has the encoder (its list is read once: iotest::FfmpegEncoderList).
bool HasEncoder(const std::string& Name) { return FfmpegEncoderList().find(" " + Name + " ") != std::string::npos; }

enum TPost {
  kAsMade,   // the file as the encoder and muxer wrote it
  kUnpack,   // an MPEG-4 part 2 stream with its packed B-frames moved into their own packets
  kCutInGop  // copied from inside a group of pictures on, with the frames before the next key frame
};

struct TGopClip {
  const char* Name;      // the case's name
  const char* Encoders;  // the ffmpeg encoders it needs, separated by spaces
  const char* Ext;       // its container, by the file name's extension
  const char* Video;     // ffmpeg's video options
  const char* Audio;     // an audio track's options, or none
  int Frames;            // frames encoded
  TPost Post;
  double CutAt = 0.28;   // kCutInGop: the first second copied
};

void PrintTo(const TGopClip& C, std::ostream* Os) { *Os << C.Name; }

// Four groups of pictures of twelve frames (a cut clip: about four and a half, starting inside one).
const TGopClip kXvid[] = {
    {"XvidB0Avi", "libxvid", "avi", "-c:v libxvid -bf 0 -g 12 -q:v 3", "", 48, kAsMade},
    {"XvidB1PackedAvi", "libxvid", "avi", "-c:v libxvid -bf 1 -g 12 -q:v 3", "", 48, kAsMade},
    {"XvidB2PackedAvi", "libxvid", "avi", "-c:v libxvid -bf 2 -g 12 -q:v 3", "", 48, kAsMade},
    {"XvidB3PackedAvi", "libxvid", "avi", "-c:v libxvid -bf 3 -g 12 -q:v 3", "", 48, kAsMade},
    {"XvidB2PackedQpelAvi", "libxvid", "avi", "-c:v libxvid -bf 2 -g 12 -q:v 3 -flags +qpel", "", 48, kAsMade},
    {"XvidB2PackedGmcAvi", "libxvid", "avi", "-c:v libxvid -bf 2 -g 12 -q:v 3 -gmc 1", "", 48, kAsMade},
    {"XvidB2PackedInterlacedAvi", "libxvid", "avi", "-c:v libxvid -bf 2 -g 12 -q:v 3 -flags +ildct+ilme", "", 48, kAsMade},
    {"XvidB2PackedPcmAvi", "libxvid", "avi", "-c:v libxvid -bf 2 -g 12 -q:v 3", "-c:a pcm_s16le", 48, kAsMade},
    {"XvidB2PackedMp3Avi", "libxvid libmp3lame", "avi", "-c:v libxvid -bf 2 -g 12 -q:v 3", "-c:a libmp3lame -b:a 64k", 48, kAsMade},
    {"XvidB2UnpackedAvi", "libxvid", "avi", "-c:v libxvid -bf 2 -g 12 -q:v 3", "", 48, kUnpack},
    {"XvidB3UnpackedAvi", "libxvid", "avi", "-c:v libxvid -bf 3 -g 12 -q:v 3", "", 48, kUnpack},
    {"XvidB2Mkv", "libxvid", "mkv", "-c:v libxvid -bf 2 -g 12 -q:v 3", "", 48, kAsMade},
    {"XvidB2Mp4", "libxvid", "mp4", "-c:v libxvid -bf 2 -g 12 -q:v 3", "", 48, kAsMade},
    {"XvidB1Mkv", "libxvid", "mkv", "-c:v libxvid -bf 1 -g 12 -q:v 3", "", 48, kAsMade},
    {"XvidB3Mp4", "libxvid", "mp4", "-c:v libxvid -bf 3 -g 12 -q:v 3", "", 48, kAsMade},
    {"XvidB2PackedAviCut", "libxvid", "avi", "-c:v libxvid -bf 2 -g 12 -q:v 3", "", 60, kCutInGop},
};
const TGopClip kMpeg4[] = {
    {"Mpeg4B2Avi", "mpeg4", "avi", "-c:v mpeg4 -bf 2 -g 12 -q:v 3", "", 48, kAsMade},
    {"Mpeg4B2InterlacedAvi", "mpeg4", "avi", "-c:v mpeg4 -bf 2 -g 12 -q:v 3 -flags +ildct+ilme", "", 48, kAsMade},
    {"Mpeg4B3Mkv", "mpeg4", "mkv", "-c:v mpeg4 -bf 3 -g 12 -q:v 3", "", 48, kAsMade},
    {"Mpeg4B2Mp4", "mpeg4", "mp4", "-c:v mpeg4 -bf 2 -g 12 -q:v 3", "", 48, kAsMade},
    {"Mpeg4B2AviCut", "mpeg4", "avi", "-c:v mpeg4 -bf 2 -g 12 -q:v 3", "", 60, kCutInGop},
    {"Mpeg4B2InterlacedAviCut", "mpeg4", "avi", "-c:v mpeg4 -bf 2 -g 12 -q:v 3 -flags +ildct+ilme", "", 60, kCutInGop},
};
const TGopClip kH264[] = {
    {"H264B0Mkv", "libx264", "mkv", "-c:v libx264 -bf 0 -g 12 -crf 18", "", 48, kAsMade},
    {"H264B1Mkv", "libx264", "mkv", "-c:v libx264 -bf 1 -g 12 -crf 18", "", 48, kAsMade},
    {"H264B2Mp4", "libx264", "mp4", "-c:v libx264 -bf 2 -g 12 -crf 18", "", 48, kAsMade},
    {"H264B3Avi", "libx264", "avi", "-c:v libx264 -bf 3 -g 12 -crf 18", "", 48, kAsMade},
    {"H264B3MkvCut", "libx264", "mkv", "-c:v libx264 -bf 3 -g 12 -crf 18", "", 60, kCutInGop},
    {"H264B3AviCut", "libx264", "avi", "-c:v libx264 -bf 3 -g 12 -crf 18", "", 60, kCutInGop},
    {"H264B2Mp4Cut", "libx264", "mp4", "-c:v libx264 -bf 2 -g 12 -crf 18", "", 60, kCutInGop},
};
const TGopClip kOthers[] = {
    {"H265B3Mkv", "libx265", "mkv", "-c:v libx265 -x265-params bframes=3:keyint=12:min-keyint=12:log-level=none -crf 20", "", 48, kAsMade},
    {"H265B3Mp4", "libx265", "mp4", "-c:v libx265 -x265-params bframes=3:keyint=12:min-keyint=12:log-level=none -crf 20", "", 48, kAsMade},
    {"H265B4OpenGopMkvCut", "libx265", "mkv", "-c:v libx265 -x265-params bframes=4:keyint=15:open-gop=1:log-level=none", "", 60, kCutInGop, 0.5},
    {"Mpeg2B2Vob", "mpeg2video", "vob", "-c:v mpeg2video -bf 2 -g 12 -q:v 3", "", 48, kAsMade},
    {"Mpeg2B2TsCut", "mpeg2video", "ts", "-c:v mpeg2video -bf 2 -g 12 -q:v 3", "", 60, kCutInGop},
    {"Vp9Webm", "libvpx-vp9", "webm", "-c:v libvpx-vp9 -g 12 -crf 30 -b:v 0 -deadline realtime -cpu-used 8", "", 48, kAsMade},
    {"Vp9AltRefMkv", "libvpx-vp9", "mkv", "-c:v libvpx-vp9 -g 12 -crf 30 -b:v 0 -auto-alt-ref 1 -lag-in-frames 8", "", 48, kAsMade},
};

// The tables, so that the first case of a table makes the clips of all its cases.
struct TGopTable {
  const TGopClip* Clips;
  size_t Count;
};
const TGopTable kTables[] = {{kXvid, std::size(kXvid)}, {kMpeg4, std::size(kMpeg4)}, {kH264, std::size(kH264)}, {kOthers, std::size(kOthers)}};

// A clip made and ffmpeg's frames of it, in the order it shows them.
struct TMadeClip {
  std::string Clip;
  std::vector<std::vector<uint8_t>> Refs;
};

bool EncodersPresent(const TGopClip& C) {
  std::istringstream encoders(C.Encoders);
  for (std::string e; encoders >> e;)
    if (!HasEncoder(e)) return false;
  return true;
}

class MediaGops : public ::testing::TestWithParam<TGopClip> {
protected:
  static TTempDir* Dir;
  static std::map<std::string, TMadeClip>* Made;  // by case name
  std::vector<std::vector<uint8_t>> Refs;  // ffmpeg's frames of the case's clip

  static void TearDownTestSuite() {
    delete Made;
    delete Dir;
    Made = nullptr;
    Dir = nullptr;
  }

  // Makes the clips of C's table whose encoders ffmpeg has (each ffmpeg run serves all of them:
  // one encodes, one decodes), and ffmpeg's frames of them; C's clip, or nil (with a failure).
  static const TMadeClip* Make(const TGopClip& C) {
    if (!Dir) {
      Dir = new TTempDir;
      Made = new std::map<std::string, TMadeClip>;
    }
    auto it = Made->find(C.Name);
    if (it != Made->end()) return &it->second;
    const TGopTable* table = nullptr;
    for (const TGopTable& t : kTables)
      for (size_t i = 0; i < t.Count; ++i)
        if (std::string(t.Clips[i].Name) == C.Name) table = &t;
    if (!table) return nullptr;
    std::vector<const TGopClip*> clips;
    bool audio = false;
    for (size_t i = 0; i < table->Count; ++i)
      if (EncodersPresent(table->Clips[i])) {
        clips.push_back(&table->Clips[i]);
        audio = audio || *table->Clips[i].Audio;
      }
    auto made = [](const TGopClip* K) { return *Dir / (std::string(K->Name) + "_made." + K->Ext); };
    auto clip = [](const TGopClip* K) { return *Dir / (std::string(K->Name) + "." + K->Ext); };
    auto raw = [](const TGopClip* K) { return *Dir / (std::string(K->Name) + ".raw"); };
    std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(kW) + "x" +
                      std::to_string(kH) + ":rate=25";
    if (audio) cmd += " -f lavfi -i sine=frequency=440:sample_rate=44100";
    for (const TGopClip* k : clips) {
      cmd += std::string(" -map 0:v") + (*k->Audio ? " -map 1:a " : " ") + k->Audio + " -frames:v " + std::to_string(k->Frames) +
             " " + k->Video + " -pix_fmt yuv420p" + (*k->Audio ? " -shortest " : " ") + (k->Post == kAsMade ? clip(k) : made(k));
    }
    EXPECT_EQ(Shell(cmd), 0) << cmd;
    for (const TGopClip* k : clips) {
      if (k->Post == kUnpack) cmd = "ffmpeg -nostdin -v error -y -i " + made(k) + " -c copy -bsf:v mpeg4_unpack_bframes " + clip(k);
      else if (k->Post == kCutInGop)
        cmd = "ffmpeg -nostdin -v error -y -i " + made(k) + " -ss " + std::to_string(k->CutAt) + " -c copy -copyinkf " + clip(k);
      else continue;
      EXPECT_EQ(Shell(cmd), 0) << cmd;
    }
    // One decoding thread: ffmpeg's frames of interlaced MPEG-4 part 2 B-frames depend on the
    // number of its threads (its decoder takes their field times from the first B-frame each
    // thread meets); read on one thread they are the same on every machine.
    cmd = "ffmpeg -nostdin -v error -y";
    for (const TGopClip* k : clips) cmd += " -threads 1 -i " + clip(k);
    for (size_t i = 0; i < clips.size(); ++i)
      cmd += " -map " + std::to_string(i) + ":v:0 -fps_mode passthrough -pix_fmt bgr24 -f rawvideo " + raw(clips[i]);
    EXPECT_EQ(Shell(cmd), 0) << cmd;
    for (const TGopClip* k : clips) {
      TMadeClip& m = (*Made)[k->Name];
      m.Clip = clip(k);
      const std::vector<uint8_t> all = ReadAll(raw(k));
      EXPECT_EQ(all.size() % kFrameBytes, 0u) << k->Name;
      for (size_t at = 0; at + kFrameBytes <= all.size(); at += kFrameBytes)
        m.Refs.emplace_back(all.begin() + long(at), all.begin() + long(at + kFrameBytes));
    }
    it = Made->find(C.Name);
    return it != Made->end() && it->second.Refs.size() >= 20 ? &it->second : nullptr;
  }

  static std::vector<uint8_t> Pixels(TIEBitmap* B) {
    std::vector<uint8_t> px;
    if (B->Width() != kW || B->Height() != kH) return px;
    px.resize(kFrameBytes);
    for (int y = 0; y < kH; ++y) std::memcpy(px.data() + size_t(y) * kW * 3, B->Scanline(y), size_t(kW) * 3);
    return px;
  }
  static double Diff(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B) {
    if (A.size() != B.size() || A.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < A.size(); ++i) sum += std::abs(int(A[i]) - int(B[i]));
    return sum / double(A.size());
  }
  // The mean difference of A from B, or a value above Limit once it is sure to exceed it.
  static double DiffUpTo(const std::vector<uint8_t>& A, const std::vector<uint8_t>& B, double Limit) {
    if (A.size() != B.size() || A.empty()) return 1e9;
    const double most = Limit * double(A.size());
    double sum = 0;
    for (size_t i = 0; i < A.size(); ++i)
      if ((sum += std::abs(int(A[i]) - int(B[i]))) > most) return Limit + 1;
    return sum / double(A.size());
  }
  // Whether Px is ffmpeg's frame K: within the tolerance of it and nearer to it than to any other.
  bool IsFrame(const std::vector<uint8_t>& Px, int K) const {
    const double own = Diff(Px, Refs[size_t(K)]);
    if (own > kTolerance) return false;
    for (size_t j = 0; j < Refs.size(); ++j)
      if (int(j) != K && DiffUpTo(Px, Refs[j], own) <= own) return false;
    return true;
  }
  // The index of ffmpeg's frame closest to Px.
  int Closest(const std::vector<uint8_t>& Px, double& Best) const {
    int best = -1;
    Best = 1e9;
    for (size_t k = 0; k < Refs.size(); ++k) {
      const double d = Diff(Px, Refs[k]);
      if (d < Best) {
        Best = d;
        best = int(k);
      }
    }
    return best;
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

// A fixed scrambled order of 0 .. N-1 (the same in every run).
std::vector<int> Scrambled(int N) {
  std::vector<int> order(static_cast<size_t>(N));
  for (int k = 0; k < N; ++k) order[size_t(k)] = k;
  uint32_t state = 12345;
  for (int k = N - 1; k > 0; --k) {
    state = state * 1103515245u + 12345u;
    std::swap(order[size_t(k)], order[size_t((state >> 8) % uint32_t(k + 1))]);
  }
  return order;
}

TEST_P(MediaGops, EveryFrameByBothRoutesInOrderAndScrambledIsFfmpegsFrame) {
  const TGopClip& c = GetParam();
  if (!EncodersPresent(c)) GTEST_SKIP() << "ffmpeg lacks an encoder of " << c.Encoders;
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  Refs = made->Refs;
  const std::string& Clip = made->Clip;
  const int n = int(Refs.size());
  for (bool avi : {true, false}) {
    SCOPED_TRACE(avi ? "OpenAVIFile / LoadFromAVI" : "OpenMediaFile / LoadFromMediaFile");
    // In order: each frame is ffmpeg's frame of that number.
    std::vector<std::vector<uint8_t>> inOrder(static_cast<size_t>(n));
    {
      TImageryIO io(nullptr);
      ASSERT_EQ(Open(io, avi, Clip), n) << "the frames ffmpeg shows";
      std::ostringstream wrong;
      int bad = 0;
      for (int k = 0; k < n; ++k) {
        if (!Load(io, avi, k)) {
          wrong << " " << k << ":fails";
          ++bad;
          continue;
        }
        inOrder[size_t(k)] = Pixels(io.IEBitmap());
        if (IsFrame(inOrder[size_t(k)], k)) continue;
        double diff = 0;
        const int closest = Closest(inOrder[size_t(k)], diff);
        wrong << " " << k << ":is" << closest << "(" << diff << ")";
        ++bad;
      }
      EXPECT_EQ(bad, 0) << "frames loaded in order that are not ffmpeg's:" << wrong.str();
      // Past the last frame: refused.
      EXPECT_FALSE(Load(io, avi, n));
    }
    // Scrambled, in a fresh component: each frame is the one read in order, to the bit.
    {
      TImageryIO io(nullptr);
      ASSERT_EQ(Open(io, avi, Clip), n);
      std::ostringstream wrong;
      int bad = 0;
      for (int k : Scrambled(n)) {
        if (!Load(io, avi, k)) {
          wrong << " " << k << ":fails";
          ++bad;
          continue;
        }
        const std::vector<uint8_t> px = Pixels(io.IEBitmap());
        if (px != inOrder[size_t(k)]) {
          double diff = 0;
          const int closest = Closest(px, diff);
          wrong << " " << k << ":is" << closest << "(" << diff << ")";
          ++bad;
        }
      }
      EXPECT_EQ(bad, 0) << "frames loaded in a scrambled order that differ from the frames read in order:" << wrong.str();
    }
  }
}

TTempDir* MediaGops::Dir = nullptr;
std::map<std::string, TMadeClip>* MediaGops::Made = nullptr;

std::string CaseName(const ::testing::TestParamInfo<TGopClip>& Info) { return Info.param.Name; }

INSTANTIATE_TEST_SUITE_P(Xvid, MediaGops, ::testing::ValuesIn(kXvid), CaseName);
INSTANTIATE_TEST_SUITE_P(Mpeg4, MediaGops, ::testing::ValuesIn(kMpeg4), CaseName);
INSTANTIATE_TEST_SUITE_P(H264, MediaGops, ::testing::ValuesIn(kH264), CaseName);
INSTANTIATE_TEST_SUITE_P(Others, MediaGops, ::testing::ValuesIn(kOthers), CaseName);

}  // namespace
}  // namespace media_gops
