// The media graph's frames over the read budget's grid: clips written byte by byte (AVI,
// Matroska, MP4 and MPEG transport streams around raw pixels, motion JPEG, H.264 and MPEG-4 part
// 2, see mediaforge.h) whose headers declare sides from 2^10 to 2^31 pixels (as far as the
// coding's fields hold them), frame counts and rates that lie, key frames often or once, 1 to
// 8,192 packets, with 17 bytes to 1 MB of picture data, cases drawn from a fixed seed. Each clip
// is opened through the player, its last, middle and second frames sought and taken as bitmaps,
// in a process of its own, forked from the test's once that has loaded the media libraries (as a
// player loads them once for all its clips; the report prints that load beside the cases).
// Whatever a clip declares, the picture the player builds is one the read budget allows (its
// coding's density for the clip's bytes, within the memory limit the test holds at 256 MB), or the
// clip is refused with the budget's reason, and the process stays within 512 MB (not measured under the sanitizers, whose shadow memory is in every resident set).
//
// ORVANTA_MEDIA_BUDGET_CASES=N runs N drawn cases instead of the 8 of every test run (after the
// heaviest shapes, which every run has) and prints each case's processor time, peak memory and
// pages faulted in:
// the heavier sweep, by hand, since the pass or failure of a case never depends on the machine's
// speed. ORVANTA_MEDIA_BUDGET_ONLY=i,j,... plays only the cases of those numbers (as the report
// prints them), to look at one case alone.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/io/iedshow.h"
#include "imaging/io/iemediagraph.h"
#include "imaging/io/iemio.h"
#include "iotestcodecs.h"
#include "mediaforge.h"
#include "tests/support/budgetdraw.h"
#include "tests/support/imagegrid.h"
#include "tests/support/rerun.h"

namespace {

using mediaforge::TClipShape;
using mediaforge::TCoding;
using mediaforge::TContainer;

struct TMediaCase {
  std::string Name;
  TClipShape Shape;
  std::string Bytes;
};

TMediaCase MediaMakeCase(budgetdraw::TBudgetDraw& D, int Index) {
  TClipShape c;
  c.Coding = static_cast<TCoding>(D.Upto(4) - 1);
  c.Container = static_cast<TContainer>(D.Upto(4) - 1);
  c.Width = D.Side();
  c.Height = D.Side();
  // Now and then a side of an everyday clip beside a large one, or the picture of one.
  const int everyday = D.Upto(4);
  if (everyday <= 2) c.Height = 16u * uint32_t(D.Upto(135));
  if (everyday == 2) c.Width = 1024u + 64u * uint32_t(D.Upto(48));
  // What the coding's fields hold: MPEG-4 part 2 13 bits a side, JPEG 16; H.264 counts
  // macroblocks, held here to 2^14 pixels a side (more is refused by its decoder at once). A
  // transport stream carries the codings with start codes only.
  if (c.Container == TContainer::Ts && (c.Coding == TCoding::Raw || c.Coding == TCoding::Mjpeg))
    c.Coding = D.Coin() ? TCoding::H264 : TCoding::Mpeg4;
  const uint32_t most = c.Coding == TCoding::Mpeg4 ? 8191 : c.Coding == TCoding::Mjpeg ? 65535
                        : c.Coding == TCoding::H264 ? 16384 : 0xFFFFFFFFu;
  c.Width = std::min(c.Width, most);
  c.Height = std::min(c.Height, most);
  c.Data = D.Data();
  static const uint32_t packets[] = {1, 2, 3, 16, 64, 256, 1024, 8192};
  c.Packets = packets[D.Upto(8) - 1];
  if (c.Coding == TCoding::Raw || c.Coding == TCoding::Mjpeg) c.Packets = std::min<uint32_t>(c.Packets, 64);
  c.KeyEvery = D.Coin() ? 0 : uint32_t(D.Upto(64));
  if (D.Upto(3) == 1) c.DeclaredFrames = D.Coin() ? 0x7FFFFFFFu : uint32_t(D.Upto(1 << 20));
  if (D.Upto(3) == 1) {
    c.RateNum = D.Coin() ? 1000000000u : 1u;
    c.RateDen = D.Coin() ? 1u : 1000000u;
  }
  TMediaCase m;
  m.Shape = c;
  m.Bytes = mediaforge::MakeClip(c, 1000u + uint32_t(Index));
  m.Name = std::string(mediaforge::CodingName(c.Coding)) + " in " + mediaforge::ContainerName(c.Container) + ", " +
           std::to_string(c.Width) + " x " + std::to_string(c.Height) + ", " + std::to_string(c.Packets) +
           " packets (key every " + std::to_string(c.KeyEvery) + ") of " + std::to_string(c.Data) +
           " bytes, declaring " + std::to_string(c.DeclaredFrames) + " frames at " + std::to_string(c.RateNum) + "/" +
           std::to_string(c.RateDen);
  return m;
}

// The heaviest shapes, in every run before the drawn ones: the largest pictures each coding
// declares with little data behind them, and a long group of 4K pictures that skip every block.
std::vector<TMediaCase> MediaHeavyCases() {
  struct THeavy {
    TCoding Coding;
    TContainer Container;
    uint32_t Width, Height, Packets, Data, KeyEvery;
  };
  static const THeavy heavy[] = {{TCoding::Mpeg4, TContainer::Avi, 8191, 8191, 3, 200000, 0},
                                 {TCoding::H264, TContainer::Mkv, 16384, 8192, 64, 300000, 0},
                                 {TCoding::Mjpeg, TContainer::Mp4, 16384, 16384, 2, 100000, 1},
                                 {TCoding::Raw, TContainer::Avi, 8192, 8192, 1, 1000000, 0},
                                 {TCoding::H264, TContainer::Ts, 3840, 2160, 1024, 2000, 0}};
  std::vector<TMediaCase> cases;
  for (const THeavy& h : heavy) {
    TMediaCase m;
    m.Shape.Coding = h.Coding;
    m.Shape.Container = h.Container;
    m.Shape.Width = h.Width;
    m.Shape.Height = h.Height;
    m.Shape.Packets = h.Packets;
    m.Shape.Data = h.Data;
    m.Shape.KeyEvery = h.KeyEvery;
    m.Bytes = mediaforge::MakeClip(m.Shape, 7u);
    m.Name = std::string(mediaforge::CodingName(h.Coding)) + " in " + mediaforge::ContainerName(h.Container) + ", " +
             std::to_string(h.Width) + " x " + std::to_string(h.Height) + ", " + std::to_string(h.Packets) +
             " packets of " + std::to_string(h.Data) + " bytes";
    cases.push_back(m);
  }
  return cases;
}

// What playing a clip came to: whether it opened, its size and frames, or why it did not.
struct TMediaPlayed {
  bool Opened = false;
  int Width = 0, Height = 0;
  int64_t Frames = 0;
  std::string Error;
  // The times the player's process loaded the media libraries while playing (the child's own
  // loads, not its parent's).
  int64_t LibraryLoads = 0;
};

// Opens the clip through the media graph's player, takes its last, middle and second frames as
// bitmaps.
TMediaPlayed MediaPlay(const std::string& FileName) {
  TMediaPlayed r;
  TIEDirectShow ds;
  ds.FileInput = FileName;
  ds.EnableSampleGrabber = true;
  if (!ds.Connect()) {
    r.Error = ds.LastError();
    return r;
  }
  r.Opened = true;
  ds.Pause();
  ds.SetTimeFormat(tfFrame);
  r.Frames = ds.GetDuration();
  std::string format;
  ds.GetCurrentVideoFormat(r.Width, r.Height, format);
  TIEBitmap bmp;
  for (const int64_t f : {r.Frames - 1, r.Frames / 2, int64_t(1)})
    if (f >= 0 && f < r.Frames && ds.SetPosition(f)) ds.GetSample(&bmp);
  ds.Disconnect();
  return r;
}

// The processor time (user and system) of a resource usage.
double RusageSeconds(const rusage& U) {
  return double(U.ru_utime.tv_sec) + double(U.ru_utime.tv_usec) * 1e-6 + double(U.ru_stime.tv_sec) +
         double(U.ru_stime.tv_usec) * 1e-6;
}

// Runs Part in a process forked from this one (without exec: it has what this one loaded) and
// answers the line it wrote, empty when it wrote none or died; Usage (when given) gets the
// child's resource usage.
std::string RunApart(const std::function<std::string()>& Part, rusage* Usage = nullptr) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const std::string line = Part();
    ssize_t written = write(fds[1], line.data(), line.size());
    (void)written;
    close(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  std::string line;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) line.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  rusage u{};
  wait4(child, &status, 0, &u);
  if (Usage) *Usage = u;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? line : std::string();
}

// Plays the clip in a process of its own: what it came to, its processor time, its peak memory
// (the resident set's high-water mark, in KB) and the pages it faulted in (minor faults: memory
// the system mapped at the first touch).
TMediaPlayed MediaPlayApart(const std::string& FileName, double& Seconds, long& PeakKb, long& PagesFaulted) {
  TMediaPlayed r;
  rusage u{};
  const std::string line = RunApart(
      [&FileName] {
        const int64_t loadsBefore = TIEMediaGraph::LibraryLoads();
        const TMediaPlayed p = MediaPlay(FileName);
        return std::to_string(TIEMediaGraph::LibraryLoads() - loadsBefore) + " " + std::to_string(p.Opened) + " " +
               std::to_string(p.Width) + " " + std::to_string(p.Height) + " " + std::to_string(p.Frames) + " " +
               p.Error;
      },
      &u);
  Seconds = RusageSeconds(u);
  PeakKb = u.ru_maxrss;
  PagesFaulted = u.ru_minflt;
  if (line.empty()) {
    r.Error = "the player's process died";
    return r;
  }
  int opened = 0;
  long long frames = 0, loads = 0;
  int used = 0;
  if (std::sscanf(line.c_str(), "%lld %d %d %d %lld %n", &loads, &opened, &r.Width, &r.Height, &frames, &used) >= 5) {
    r.LibraryLoads = loads;
    r.Opened = opened != 0;
    r.Frames = frames;
    r.Error = line.substr(size_t(used));
  } else {
    r.Error = "no answer from the player's process";
  }
  return r;
}

// The sanitizers' shadow memory and quarantine are part of every process's resident set there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMeasuresMemory = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kMeasuresMemory = false;
#else
constexpr bool kMeasuresMemory = true;
#endif
#else
constexpr bool kMeasuresMemory = true;
#endif

// What the player builds for a pixel of a clip's picture, at the least: the converted frame, the
// scaler's rows and the bitmap taken (3 bytes each), and the decoder's pictures (a byte and a half
// each in 4:2:0: the one decoded, its reference, the one shown and the converter's input, and a
// few more).
constexpr double kPlayerBytesPerPixel = 16;

class MediaReadBudget : public ::testing::Test {
protected:
  void SetUp() override {
    // One decoding thread: the decoders' pictures, and so the memory they take, the same on every
    // machine.
    FSavedThreads = TIEMediaGraph::DecodingThreads;
    TIEMediaGraph::DecodingThreads = 1;
    // A memory limit of 256 MB (the processes forked for the cases keep it): the default of 2 GiB
    // would let a clip of a few bytes, as a genuine still one may, build that much.
    FLimit = std::make_unique<TIEReadBudget::TLimit>(int64_t(256) << 20);
  }
  void TearDown() override {
    FLimit.reset();
    TIEMediaGraph::DecodingThreads = FSavedThreads;
  }
  static std::string Write(const iotest::TTempDir& Dir, const std::string& Name, const std::string& Bytes) {
    const std::string path = Dir / Name;
    std::ofstream f(path, std::ios::binary);
    f.write(Bytes.data(), std::streamsize(Bytes.size()));
    return path;
  }

private:
  int FSavedThreads = 0;
  std::unique_ptr<TIEReadBudget::TLimit> FLimit;
};

// Every coding in every container the table writes plays as a clip of small pictures with data
// for all of them (so the forged streams are what their names say), and the table's draws reach
// every pair: a coding or container added to the forger fails here until it joins both.
TEST_F(MediaReadBudget, EveryCodingAndContainerIsInTheTable) {
  iotest::TTempDir dir;
  std::set<std::pair<int, int>> drawn;
  budgetdraw::TBudgetDraw draw(20261215u);
  for (int i = 0; i < 200; ++i) {
    const TMediaCase c = MediaMakeCase(draw, i);
    drawn.insert({int(c.Shape.Coding), int(c.Shape.Container)});
  }
  for (int coding = 0; coding < 4; ++coding)
    for (int container = 0; container < 4; ++container) {
      TClipShape shape;
      shape.Coding = TCoding(coding);
      shape.Container = TContainer(container);
      // Transport streams carry the codings of start codes only.
      if (shape.Container == TContainer::Ts && (shape.Coding == TCoding::Raw || shape.Coding == TCoding::Mjpeg))
        continue;
      SCOPED_TRACE(std::string(mediaforge::CodingName(shape.Coding)) + " in " +
                   mediaforge::ContainerName(shape.Container));
      EXPECT_TRUE(drawn.count({coding, container})) << "not drawn by the table";
      shape.Width = 64;
      shape.Height = 48;
      shape.Packets = 6;
      shape.KeyEvery = 1;
      shape.Data = 6 * 64 * 48 * 3;
      const std::string path =
          Write(dir, std::string("small.") + mediaforge::ContainerName(shape.Container), mediaforge::MakeClip(shape, 1));
      TIEMediaGraph graph;
      std::string error;
      ASSERT_TRUE(graph.Open(path, error)) << error;
      EXPECT_EQ(graph.Width(), 64);
      EXPECT_EQ(graph.Height(), 48);
      EXPECT_EQ(graph.FrameCount(), 6);
      EXPECT_TRUE(graph.SeekFrame(5));
      std::vector<uint8_t> pixels;
      EXPECT_TRUE(graph.CopyFrame(pixels));
      EXPECT_EQ(pixels.size(), size_t(64) * 48 * 3);
    }
}

// Whatever a clip declares, the picture the player builds for it is one the read budget allows
// within its memory limit, or the clip is refused and says so; and its player's process stays
// within 512 MB.
TEST_F(MediaReadBudget, NoClipBuildsMoreThanTheMemoryLimit) {
  const char* env = std::getenv("ORVANTA_MEDIA_BUDGET_CASES");
  const int cases = env != nullptr ? std::max(1, std::atoi(env)) : 8;
  const bool report = env != nullptr;
  iotest::TTempDir dir;
  budgetdraw::TBudgetDraw draw(20261215u);
  double slowest = 0;
  long biggest = 0;
  std::string slowestName, biggestName;
  int opened = 0, refused = 0;
  std::set<int> only;
  if (const char* o = std::getenv("ORVANTA_MEDIA_BUDGET_ONLY"))
    for (const char* s = o; *s != 0;) {
      char* end = nullptr;
      const long n = std::strtol(s, &end, 10);
      if (end == s) break;
      only.insert(int(n));
      s = *end == ',' ? end + 1 : end;
    }
  // The media libraries are loaded here, once, before the first case's process is forked, as a
  // player loads them once for all its clips: each case's figure is what playing its clip costs
  // once the player is up, not loading FFmpeg's hundred-odd libraries again in every child. That
  // load is printed beside the cases in the report; AFreshProcessLoadsTheLibrariesAndPlays plays a
  // clip in a process that loads them itself.
  rusage beforeLoad{}, afterLoad{};
  getrusage(RUSAGE_SELF, &beforeLoad);
  const bool loadedHere = TIEMediaGraph::LibraryLoads() == 0;
  ASSERT_TRUE(TIEMediaGraph::LoadLibraries());
  getrusage(RUSAGE_SELF, &afterLoad);
  if (report && loadedHere)
    std::printf("loading the media libraries: %.3f s of processor time, %ld pages faulted in\n",
                RusageSeconds(afterLoad) - RusageSeconds(beforeLoad), afterLoad.ru_minflt - beforeLoad.ru_minflt);
  const std::vector<TMediaCase> heavy = MediaHeavyCases();
  for (int i = 0; i < cases + int(heavy.size()); ++i) {
    const TMediaCase c = i < int(heavy.size()) ? heavy[size_t(i)] : MediaMakeCase(draw, i);
    if (!only.empty() && only.count(i) == 0) continue;
    SCOPED_TRACE("case " + std::to_string(i) + ": " + c.Name + ", " + std::to_string(c.Bytes.size()) + " bytes");
    const std::string path =
        Write(dir, "clip" + std::to_string(i) + "." + mediaforge::ContainerName(c.Shape.Container), c.Bytes);
    double seconds = 0;
    long peakKb = 0, faults = 0;
    const TMediaPlayed played = MediaPlayApart(path, seconds, peakKb, faults);
    std::remove(path.c_str());
    EXPECT_NE(played.Error, "the player's process died");
    EXPECT_EQ(played.LibraryLoads, 0) << "the case's process loaded the media libraries again";
    const double allowance = double(TIEReadBudget::MemoryLimit());
    if (played.Opened) {
      ++opened;
      EXPECT_LE(double(played.Width) * played.Height * kPlayerBytesPerPixel, allowance)
          << played.Width << " x " << played.Height;
    } else {
      EXPECT_FALSE(played.Error.empty());
      refused += played.Error.find("video frame: ") != std::string::npos;
    }
    if (kMeasuresMemory) {
      EXPECT_LE(peakKb, 512 * 1024);
    }
    if (seconds > slowest) slowest = seconds, slowestName = c.Name + ", " + std::to_string(c.Bytes.size()) + " bytes";
    if (peakKb > biggest) biggest = peakKb, biggestName = c.Name + ", " + std::to_string(c.Bytes.size()) + " bytes";
    if (report)
      std::printf("%4d %8.3f s %6ld MB %7ld pages  %s, %zu bytes: %s\n", i, seconds, peakKb / 1024, faults, c.Name.c_str(),
                  c.Bytes.size(),
                  played.Opened ? (std::to_string(played.Width) + " x " + std::to_string(played.Height) + ", " +
                                   std::to_string(played.Frames) + " frames")
                                      .c_str()
                                : played.Error.c_str());
  }
  // The cases reach both sides: clips that play and clips the budget refuses.
  if (only.empty()) {
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
  }
  if (report)
    std::printf("slowest %.3f s (%s)\nlargest %ld MB (%s)\n%d of %d opened, %d refused by the budget\n", slowest,
                slowestName.c_str(), biggest / 1024, biggestName.c_str(), opened, cases + int(heavy.size()), refused);
}

// The media libraries loaded by the process that plays clips, once: a process forked from it
// plays a clip without loading them again (each case of NoClipBuildsMoreThanItsBytesAllow counts
// so), and a process started afresh loads them at its first clip, once, and plays it as well: the
// frame it shows is the one this process shows.
TEST_F(MediaReadBudget, AFreshProcessLoadsTheLibrariesAndPlays) {
  const char* fresh = std::getenv("ORVANTA_MEDIA_FRESH_CLIP");
  TClipShape shape;
  shape.Coding = TCoding::H264;
  shape.Container = TContainer::Mkv;
  shape.Width = 320;
  shape.Height = 240;
  shape.Packets = 12;
  shape.KeyEvery = 6;
  shape.Data = 12 * 4000;
  auto play = [](const std::string& Path, std::vector<uint8_t>& Pixels) {
    TIEMediaGraph graph;
    std::string error;
    ASSERT_TRUE(graph.Open(Path, error)) << error;
    ASSERT_EQ(graph.FrameCount(), 12);
    ASSERT_TRUE(graph.SeekFrame(9));
    ASSERT_TRUE(graph.CopyFrame(Pixels));
  };
  if (fresh != nullptr) {
    // The process started below: nothing loaded until its first clip.
    EXPECT_EQ(TIEMediaGraph::LibraryLoads(), 0);
    std::vector<uint8_t> pixels;
    play(std::string(fresh) + "/fresh.mkv", pixels);
    EXPECT_EQ(TIEMediaGraph::LibraryLoads(), 1);
    std::ofstream(std::string(fresh) + "/frame", std::ios::binary)
        .write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
    return;
  }
  iotest::TTempDir dir;
  const std::string path = Write(dir, "fresh.mkv", mediaforge::MakeClip(shape, 11));
  ASSERT_TRUE(TIEMediaGraph::LoadLibraries());
  const int64_t loads = TIEMediaGraph::LibraryLoads();
  EXPECT_EQ(loads, 1);
  std::vector<uint8_t> here;
  play(path, here);
  // Forked, the libraries are there.
  const std::string forked = RunApart([&] {
    const int64_t before = TIEMediaGraph::LibraryLoads();
    std::vector<uint8_t> pixels;
    TIEMediaGraph graph;
    std::string error;
    const bool shown = graph.Open(path, error) && graph.SeekFrame(9) && graph.CopyFrame(pixels) && pixels == here;
    return std::to_string(TIEMediaGraph::LibraryLoads() - before) + " " + std::to_string(int(shown));
  });
  EXPECT_EQ(forked, "0 1") << "libraries loaded, frame shown as here";
  // Started afresh.
  const pid_t child = StartThisCaseAgain("ORVANTA_MEDIA_FRESH_CLIP", std::string(dir.Path), std::string(dir.Path));
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the fresh process's case failed";
  EXPECT_TRUE(iotest::ReadAll(dir / "frame") == here) << "the frame the fresh process showed";
  EXPECT_EQ(TIEMediaGraph::LibraryLoads(), loads);
}

// The system's huge pages, where it gives them on request (transparent huge pages, "always" or
// "madvise"): the setting chosen is the one in brackets.
bool HugePagesOnRequest() {
  std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
  const std::string text{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  return text.find("[always]") != std::string::npos || text.find("[madvise]") != std::string::npos;
}

// H.264 in TS of 8,192 x 1,632, 32 packets, a key picture every 15 of junk: a clip whose
// pictures are large enough to be seen in the process's pages.
std::string WideClip() {
  TClipShape shape;
  shape.Coding = TCoding::H264;
  shape.Container = TContainer::Ts;
  shape.Width = 8192;
  shape.Height = 1632;
  shape.Packets = 32;
  shape.KeyEvery = 15;
  shape.Data = 400000;
  return mediaforge::MakeClip(shape, 1249);
}

// Opening a clip of large pictures in a process of its own: FFmpeg's look at the stream decodes
// some pictures of its own and frees them, then the clip's decoders make theirs. Once the
// libraries are loaded, malloc keeps what is freed in a room of its heap marked for huge pages,
// and the pool's planes come from there: they take the memory the look freed rather than new
// pages. Before, the look's pictures were new memory mapped on their own and given back, each
// plane of the pool new memory again, and opening this clip (H.264 in TS, 8,192 x 1,632, a key
// picture every 15 of junk) faulted in some 21,000 pages of 4 KB; now fewer than one of its
// pictures' planes would take in pages of 4 KB. The process is this program started afresh,
// running this case alone: in a process forked from one that has played clips already, the
// memory they freed is shared with it, and each page written is copied (a fault of its own). The
// frames are the decoder's whichever memory holds them. Not measured under the sanitizers, whose
// malloc is their own and whose shadow memory is faulted in beside every page.
TEST_F(MediaReadBudget, TheClipsDecodersTakeTheMemoryTheStreamLookFreed) {
  if (!kMeasuresMemory) GTEST_SKIP() << "the sanitizers' malloc";
  if (const char* fresh = std::getenv("ORVANTA_MEDIA_FAULTS_DIR")) {
    // The process started below.
    ASSERT_TRUE(TIEMediaGraph::LoadLibraries());
    const int64_t planes = TIEMediaGraph::HeapPicturePlanes();
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    TIEMediaGraph graph;
    std::string error;
    ASSERT_TRUE(graph.Open(std::string(fresh) + "/wide.ts", error)) << error;
    getrusage(RUSAGE_SELF, &after);
    ASSERT_GT(TIEMediaGraph::HeapRoomBytes(), 0) << "the heap's room while a clip is open";
    std::ofstream(std::string(fresh) + "/faults")
        << (after.ru_minflt - before.ru_minflt) << " " << (TIEMediaGraph::HeapPicturePlanes() - planes) << " "
        << graph.Width() << " " << graph.Height();
    return;
  }
  iotest::TTempDir dir;
  Write(dir, "wide.ts", WideClip());
  const pid_t child = StartThisCaseAgain("ORVANTA_MEDIA_FAULTS_DIR", std::string(dir.Path), std::string(dir.Path));
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the fresh process's case failed";
  std::ifstream f(dir / "faults");
  long faults = -1, planes = -1;
  int width = 0, height = 0;
  ASSERT_TRUE(f >> faults >> planes >> width >> height);
  ASSERT_GE(width, 8192);
  // The planes of the clip's pool (luma and two chroma of the picture the reading at opening
  // decodes, where malloc gives them in the room) from the room.
  EXPECT_GE(planes, 2) << "planes of the pool taken from the heap's room";
  // Where the system gives huge pages: fewer pages faulted in than one picture's planes are in
  // pages of 4 KB.
  const long picturePages = long(width) * height * 3 / 2 / 4096;
  if (HugePagesOnRequest()) {
    EXPECT_LT(faults, picturePages) << "pages faulted in to open the clip";
  }
  std::printf("opening: %ld pages faulted in, %ld planes from the heap's room (a picture is %ld pages)\n", faults,
              planes, picturePages);
}

// The room is the clips' while one is open: a second clip shares it, and when the last closes the
// heap is trimmed back, so a program that played a clip does not keep the memory its decoders
// took (the heap would otherwise keep up to 512 MB freed at its top). Counted by the resident
// set: the clip's pictures, decoded into the room, leave it when the last clip closes. The process
// is this program started afresh, running this case alone: the planes come from the room where
// malloc gives them there, and after other clips in the same process (this case repeated, or run
// after the other suites) the heap's free blocks lie elsewhere. A plane that only partly lies in
// the room (its first megabyte at the room's start, below its first whole 2 MB page) is made in
// memory of its own in huge pages instead, and one or two planes came from the room where a
// picture is three.
TEST_F(MediaReadBudget, TheHeapsRoomIsGivenBackWhenTheLastClipCloses) {
  if (!kMeasuresMemory) GTEST_SKIP() << "the sanitizers' malloc";
  const char* fresh = std::getenv("ORVANTA_MEDIA_ROOM_DIR");
  if (!fresh) {
    iotest::TTempDir dir;
    Write(dir, "wide.ts", WideClip());
    const std::string output = dir / "output";
    const pid_t child = StartThisCaseAgain("ORVANTA_MEDIA_ROOM_DIR", std::string(dir.Path), std::string(dir.Path), output);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::ifstream said(output);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the fresh process's case failed:\n"
        << std::string(std::istreambuf_iterator<char>(said), std::istreambuf_iterator<char>());
    return;
  }
  // The process started above.
  const std::string clip = std::string(fresh) + "/wide.ts";
  auto resident = [] {
    long pages = 0, rss = 0;
    std::ifstream("/proc/self/statm") >> pages >> rss;
    return int64_t(rss) * sysconf(_SC_PAGESIZE);
  };
  ASSERT_TRUE(TIEMediaGraph::LoadLibraries());
  EXPECT_EQ(TIEMediaGraph::HeapRoomBytes(), 0) << "no clip open";
  const int64_t planes = TIEMediaGraph::HeapPicturePlanes();
  const int64_t before = resident();
  std::string error;
  auto first = std::make_unique<TIEMediaGraph>();
  ASSERT_TRUE(first->Open(clip, error)) << error;
  const int64_t room = TIEMediaGraph::HeapRoomBytes();
  ASSERT_GT(room, 0) << "the heap's room while a clip is open";
  {
    TIEMediaGraph second;
    ASSERT_TRUE(second.Open(clip, error)) << error;
    EXPECT_EQ(TIEMediaGraph::HeapRoomBytes(), room) << "the second clip shares the room";
  }
  EXPECT_EQ(TIEMediaGraph::HeapRoomBytes(), room) << "the first clip is still open";
  ASSERT_TRUE(first->SeekFrame(first->FrameCount() - 1));
  const int64_t open = resident();
  const int64_t taken = TIEMediaGraph::HeapPicturePlanes() - planes;
  first.reset();
  EXPECT_EQ(TIEMediaGraph::HeapRoomBytes(), 0) << "the last clip closed";
  const int64_t closed = resident();
  const int64_t picture = int64_t(8192) * 1632 * 3 / 2;
  std::printf("resident %lld MB before the clip, %lld MB with it open, %lld MB after; %lld planes from the room\n",
              static_cast<long long>(before >> 20), static_cast<long long>(open >> 20),
              static_cast<long long>(closed >> 20), static_cast<long long>(taken));
  // The pools took planes from the room (a picture is three), and the process is back within a
  // picture of where it was before the clip (the decoder's tables made once a process aside).
  EXPECT_GE(taken, 3) << "planes of the pool taken from the heap's room";
  EXPECT_LT(closed - before, picture) << "resident " << before << " before the clip, " << open
                                      << " with it open, " << closed << " after";
}

// While a clip is open malloc takes blocks up to 32 MB from its heap and keeps what is freed at
// its top (see TheHeapsRoomIsGivenBackWhenTheLastClipCloses); the settings are the whole process's,
// and when the last clip closes they are as before the first opened. Before, the heap kept 64 MB
// freed at its top and every block up to 32 MB came from it for the rest of the process. Seen in
// a process started afresh with the thresholds given in its environment (glibc's tunables): a
// block of 512 KB is mapped on its own (past the 256 KB threshold; asked on a thread of its own,
// whose arena holds no free block it could come from), and blocks under the threshold freed at
// the heap's top are given back past 1 MB.
TEST_F(MediaReadBudget, MallocsThresholdsAreAsBeforeOnceTheLastClipCloses) {
  if (!kMeasuresMemory) GTEST_SKIP() << "the sanitizers' malloc";
  if (const char* fresh = std::getenv("ORVANTA_MEDIA_MALLOC_DIR")) {
    // The process started below: its thresholds before a clip, while two are open, after both.
    const auto mapped = [](size_t Size) {
      const size_t blocks = mallinfo2().hblks;
      void* p = std::malloc(Size);
      const bool own = mallinfo2().hblks > blocks;
      std::free(p);
      return own;
    };
    const auto mappedApart = [&mapped](size_t Size) {
      bool own = false;
      std::thread([&] { own = mapped(Size); }).join();
      return own;
    };
    // Blocks of 100 KB, more than the heap holds free, freed again: some at least from its top,
    // which is then given back (1) or kept (0).
    const auto givenBack = [] {
      const size_t block = size_t(100) << 10;
      std::vector<void*> blocks((mallinfo2().fordblks + (size_t(4) << 20)) / block + 1);
      for (void*& p : blocks) p = std::malloc(block);
      for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) std::free(*it);
      return mallinfo2().keepcost < (size_t(1) << 20);
    };
    ASSERT_TRUE(TIEMediaGraph::LoadLibraries());
    const std::string before = std::to_string(int(mappedApart(size_t(512) << 10))) + std::to_string(int(givenBack()));
    std::string error, during;
    {
      TIEMediaGraph first, second;
      ASSERT_TRUE(first.Open(std::string(fresh) + "/clip.mkv", error)) << error;
      ASSERT_TRUE(second.Open(std::string(fresh) + "/clip.mkv", error)) << error;
      during = std::to_string(int(mapped(size_t(512) << 10)));
      first.Close();
      during += std::to_string(int(mapped(size_t(512) << 10)));
    }
    const std::string after = std::to_string(int(mappedApart(size_t(512) << 10))) + std::to_string(int(givenBack()));
    std::ofstream(std::string(fresh) + "/thresholds") << before << " " << during << " " << after << "\n";
    return;
  }
  iotest::TTempDir dir;
  TClipShape shape;
  shape.Coding = TCoding::H264;
  shape.Container = TContainer::Mkv;
  shape.Width = 320;
  shape.Height = 240;
  shape.Packets = 8;
  Write(dir, "clip.mkv", mediaforge::MakeClip(shape, 3));
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  const std::string kept = tunables ? tunables : "";
  ::setenv("GLIBC_TUNABLES", "glibc.malloc.mmap_threshold=262144:glibc.malloc.trim_threshold=1048576", 1);
  const pid_t child = StartThisCaseAgain("ORVANTA_MEDIA_MALLOC_DIR", std::string(dir.Path), std::string(dir.Path));
  if (tunables) ::setenv("GLIBC_TUNABLES", kept.c_str(), 1);
  else ::unsetenv("GLIBC_TUNABLES");
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the fresh process's case failed";
  std::ifstream f(dir / "thresholds");
  std::string before, during, after;
  ASSERT_TRUE(f >> before >> during >> after);
  EXPECT_EQ(before, "11") << "512 KB mapped on its own, freed blocks given back, before the first clip";
  EXPECT_EQ(during, "00") << "512 KB from the heap while a clip is open";
  EXPECT_EQ(after, before) << "once the last clip closed";
}

// Every decoder of a clip takes its pictures from one pool kept for the clip: a seek back into
// the first group of pictures makes a new decoder, and before, each new decoder made its own
// pictures (a 4K picture is 12 MB of new memory for the system to clear and map). After the
// first seek, seeks back and forth make no picture buffer; the frames are the ones the first
// seeks gave.
TEST_F(MediaReadBudget, SeeksMakeNoPictureBuffersOnceTheFirstDecoderHasThem) {
  iotest::TTempDir dir;
  struct TPoolCase {
    TCoding Coding;
    TContainer Container;
    uint32_t KeyEvery;
  };
  const TPoolCase cases[] = {{TCoding::H264, TContainer::Mkv, 16}, {TCoding::H264, TContainer::Ts, 0},
                             {TCoding::H264, TContainer::Avi, 24}};
  for (const TPoolCase& pc : cases) {
    TClipShape shape;
    shape.Coding = pc.Coding;
    shape.Container = pc.Container;
    shape.Width = 320;
    shape.Height = 240;
    shape.Packets = 48;
    shape.KeyEvery = pc.KeyEvery;
    shape.Data = 20000;
    SCOPED_TRACE(std::string(mediaforge::CodingName(shape.Coding)) + " in " + mediaforge::ContainerName(shape.Container));
    const std::string path =
        Write(dir, std::string("pool.") + mediaforge::ContainerName(shape.Container), mediaforge::MakeClip(shape, 5));
    TIEMediaGraph graph;
    std::string error;
    ASSERT_TRUE(graph.Open(path, error)) << error;
    ASSERT_GT(graph.FrameCount(), 12);
    // Back and forth in the first group: every seek back restarts at the first packet.
    const int64_t seeks[] = {9, 2, 11, 1, 12, 3, 10, 0, 8, 4};
    std::vector<std::vector<uint8_t>> first(13);
    ASSERT_TRUE(graph.SeekFrame(seeks[0]));
    ASSERT_TRUE(graph.CopyFrame(first[size_t(seeks[0])]));
    const int64_t made = graph.PictureBuffersMade();
    EXPECT_GT(made, 0) << "the decoders take their pictures from the pool";
    for (size_t k = 1; k < std::size(seeks); ++k) {
      SCOPED_TRACE("seek to " + std::to_string(seeks[k]));
      ASSERT_TRUE(graph.SeekFrame(seeks[k]));
      std::vector<uint8_t> px;
      ASSERT_TRUE(graph.CopyFrame(px));
      std::vector<uint8_t>& seen = first[size_t(seeks[k])];
      if (seen.empty()) seen = px;
      EXPECT_EQ(px, seen);
      EXPECT_EQ(graph.PictureBuffersMade(), made) << "picture buffers made anew";
    }
    // Again, the same frames.
    for (const int64_t f : {int64_t(2), int64_t(11)}) {
      std::vector<uint8_t> px;
      ASSERT_TRUE(graph.SeekFrame(f) && graph.CopyFrame(px));
      EXPECT_EQ(px, first[size_t(f)]) << "frame " << f;
    }
    EXPECT_EQ(graph.PictureBuffersMade(), made);
  }
}

// A long group of 4K pictures that skip every block, behind a damaged key picture: the first seek
// far into it reads it from its first packet (at opening before, when the reading there met the
// damage and went on) until the bound on one operation's pictures stops that reading, and a later
// seek to a frame past where it stopped, which a decoder restarted at the first packet would
// decode to the same bound and give up, is refused without decoding a picture (before, each such
// seek decoded some seventy 4K pictures again). A frame within the bound is still decoded and
// shown.
TEST_F(MediaReadBudget, SeeksPastWhereTheBoundStoppedTheReadingDecodeNothing) {
  iotest::TTempDir dir;
  TClipShape shape;
  shape.Coding = TCoding::H264;
  shape.Container = TContainer::Ts;
  shape.Width = 3840;
  shape.Height = 2160;
  shape.Packets = 1024;
  shape.Data = 2000;
  const std::string path = Write(dir, "long4k.ts", mediaforge::MakeClip(shape, 7));
  TIEMediaGraph graph;
  std::string error;
  ASSERT_TRUE(graph.Open(path, error)) << error;
  ASSERT_EQ(graph.FrameCount(), 1024);
  EXPECT_EQ(graph.PicturesDecoded(), 1) << "the reading from the first packet at opening, to frame 0";
  for (const int64_t far : {int64_t(1023), int64_t(512), int64_t(600)}) {
    const int64_t before = graph.PicturesDecoded();
    EXPECT_FALSE(graph.SeekFrame(far)) << far << ": past the bound, as before";
    // The first reads on to the bound: the pictures of one operation, and no more.
    if (far == 1023) EXPECT_LE(graph.PicturesDecoded() - before, 80) << "pictures decoded for frame " << far;
    else EXPECT_EQ(graph.PicturesDecoded() - before, 0) << "pictures decoded for frame " << far;
  }
  const int64_t before = graph.PicturesDecoded();
  EXPECT_TRUE(graph.SeekFrame(1));
  EXPECT_EQ(graph.CurrentFrame(), 1);
  EXPECT_LE(graph.PicturesDecoded() - before, 3) << "pictures decoded for frame 1";
  std::vector<uint8_t> pixels;
  EXPECT_TRUE(graph.CopyFrame(pixels));
  EXPECT_EQ(pixels.size(), size_t(3840) * 2160 * 3);
}

// The multi-image input keeps every frame of a clip in its grid: a long group of pictures that
// skip every block holds thousands of frames in a few kilobytes, and the grid's copies of them are
// kept within the clip's read budget, the load stopping (Aborting set) at the first frame past it.
int64_t gGridStorage = 0, gGridStorageLimit = 0;
void GridObserve(int64_t Bytes) {
  gGridStorage += std::max<int64_t>(Bytes, 0);
  if (gGridStorage > gGridStorageLimit) throw std::bad_alloc();
}

TEST_F(MediaReadBudget, TheGridKeepsWhatTheMemoryLimitAllows) {
  iotest::TTempDir dir;
  TClipShape shape;
  shape.Coding = TCoding::H264;
  shape.Container = TContainer::Mkv;
  shape.Width = shape.Height = 1024;
  shape.Packets = 4096;
  shape.Data = 1000;
  const std::string bytes = mediaforge::MakeClip(shape, 3);
  const std::string path = Write(dir, "long.mkv", bytes);
  const double allowance = double(TIEReadBudget::MemoryLimit());
  imagegrid::TGrid grid;
  TImageryMIO mio(nullptr);
  mio.SetAttachedMView(&grid);
  gGridStorage = 0;
  gGridStorageLimit = int64_t(3 * allowance);
  IEStorageObserver = &GridObserve;
  try {
    mio.LoadFromMediaFile(path);
  } catch (const std::bad_alloc&) {
    ADD_FAILURE() << "storage past three times the allowance of " << allowance << " bytes";
  }
  IEStorageObserver = nullptr;
  mio.SetAttachedMView(nullptr);
  // Frames were loaded, as many as the budget allows beside the player's own picture, and the
  // load says it stopped.
  EXPECT_TRUE(mio.Aborting.load());
  EXPECT_GT(grid.Items.size(), size_t(10));
  EXPECT_LE(double(grid.Items.size()) * 1024 * 1024 * 3, allowance);
  EXPECT_LT(grid.Items.size(), size_t(shape.Packets));
}

}  // namespace
