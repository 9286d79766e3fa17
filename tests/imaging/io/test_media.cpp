// Video frames: the media graph and TIEDirectShow over clips that ffmpeg makes at test time
// (AVI with MJPEG, MP4 with MPEG-4 part 2, Matroska with FFV1), checked against ffmpeg's own
// decode; the new-frame and event messages of a running graph; the IO component's media-file
// and AVI entry points; files that are not media files or are cut short.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/io/iedshow.h"
#include "imaging/io/iemediagraph.h"
#include "imaging/io/imageryio.h"
#include "iotestcodecs.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/msgwnd.h"
#include "platform/win/gdi_surface.h"
#include "platform/win/wingdi.h"

using namespace iotest;

namespace {

constexpr int kW = 64, kH = 48, kFrames = 12, kRate = 25;  // 400000 units per frame

struct TClip {
  const char* Name;
  const char* Codec;
  double Tolerance;  // mean absolute difference per channel against ffmpeg's decode
};
const TClip kClips[] = {{"clip.avi", "-c:v mjpeg -q:v 2", 3.0},
                        {"clip.mp4", "-c:v mpeg4 -q:v 2", 3.0},
                        {"clip.mkv", "-c:v ffv1", 1.0}};

int Shell(const std::string& Cmd) { return std::system(Cmd.c_str()); }

class Media : public ::testing::Test {
protected:
  static TTempDir* Dir;
  static void SetUpTestSuite() {
    Dir = new TTempDir;
    for (const TClip& c : kClips) {
      std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" + std::to_string(kW) + "x" +
                        std::to_string(kH) + ":rate=" + std::to_string(kRate) + " -frames:v " +
                        std::to_string(kFrames) + " " + c.Codec + " -pix_fmt " +
                        (std::string(c.Codec).find("mjpeg") != std::string::npos ? "yuvj420p" : "yuv420p");
      ASSERT_EQ(MadeOnceARun(cmd, *Dir / c.Name), 0) << cmd << " " << (*Dir / c.Name);
    }
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  static std::string Path(const std::string& Name) { return *Dir / Name; }
  // ffmpeg's decode of frame Index as blue-green-red rows, top row first (empty where ffmpeg shows
  // no such frame). Each clip is decoded whole once, all its frames kept: the cases ask for several
  // frames of each clip, and a run of ffmpeg for each frame decoded the clip up to it each time. A
  // clip is decoded anew where its bytes are not those decoded before (a case wrote it again).
  static std::vector<uint8_t> Reference(const std::string& Clip, int Index) {
    struct TDecoded {
      std::vector<uint8_t> Bytes, Frames;
    };
    static std::map<std::string, TDecoded> decoded;
    const std::string clip = Path(Clip);
    std::vector<uint8_t> bytes = ReadAll(clip);
    TDecoded& d = decoded[clip];
    if (d.Bytes.empty() || d.Bytes != bytes) {
      const std::string out = Path("ref.raw");
      const std::string cmd = "ffmpeg -nostdin -v error -y -i " + clip + " -vsync 0 -pix_fmt bgr24 -f rawvideo " + out;
      EXPECT_EQ(Shell(cmd), 0) << cmd;
      d.Bytes = std::move(bytes);
      d.Frames = ReadAll(out);
    }
    const size_t frame = size_t(kW) * kH * 3;
    if (Index < 0 || d.Frames.size() < (size_t(Index) + 1) * frame) return {};
    return std::vector<uint8_t>(d.Frames.begin() + std::ptrdiff_t(size_t(Index) * frame),
                                d.Frames.begin() + std::ptrdiff_t((size_t(Index) + 1) * frame));
  }
  static double MeanDiff(TIEBitmap* B, const std::vector<uint8_t>& Ref) {
    if (B->Width() != kW || B->Height() != kH || Ref.size() != size_t(kW) * kH * 3) return 1e9;
    double sum = 0;
    for (int y = 0; y < kH; ++y) {
      auto* row = static_cast<const uint8_t*>(B->Scanline(y));
      for (int i = 0; i < kW * 3; ++i) sum += std::abs(int(row[i]) - int(Ref[size_t(y) * kW * 3 + i]));
    }
    return sum / (kW * kH * 3);
  }
};
TTempDir* Media::Dir = nullptr;

TEST_F(Media, CountsDurationsAndSeeksInBothTimeFormats) {
  for (const TClip& c : kClips) {
    SCOPED_TRACE(c.Name);
    TIEDirectShow ds;
    ds.FileInput = Path(c.Name);
    ds.EnableSampleGrabber = true;
    ASSERT_TRUE(ds.Connect()) << ds.LastError();
    ASSERT_TRUE(ds.IsConnected());
    ds.Pause();
    EXPECT_EQ(ds.GetState(), 1);
    EXPECT_EQ(ds.GetTimeFormat(), tfMediaTime);
    EXPECT_EQ(ds.GetDuration(), int64_t(kFrames) * 10000000 / kRate);
    EXPECT_EQ(ds.GetFrameDuration(), 10000000 / kRate);
    ds.SetTimeFormat(tfFrame);
    EXPECT_EQ(ds.GetTimeFormat(), tfFrame);
    ds.SetTimeFormat(tfByte);  // not available: the frame format stays
    EXPECT_EQ(ds.GetTimeFormat(), tfFrame);
    EXPECT_EQ(ds.GetDuration(), kFrames);
    int w = 0, h = 0;
    std::string fmt;
    ds.GetCurrentVideoFormat(w, h, fmt);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    EXPECT_EQ(fmt, "RGB24");

    ASSERT_TRUE(ds.SetPosition(7));
    EXPECT_EQ(ds.GetPosition(), 7);
    ds.SetTimeFormat(tfMediaTime);
    EXPECT_EQ(ds.GetPosition(), 7 * 10000000 / kRate);
    // A media time inside frame 3 shows frame 3.
    ASSERT_TRUE(ds.SetPosition(3 * 10000000 / kRate + 100000));
    EXPECT_EQ(ds.GetPosition(), 3 * 10000000 / kRate);
    // Past the end: refused, the position stays.
    EXPECT_FALSE(ds.SetPosition(ds.GetDuration()));
    ds.SetTimeFormat(tfFrame);
    EXPECT_FALSE(ds.SetPosition(kFrames));
    EXPECT_FALSE(ds.SetPosition(-1));
    EXPECT_EQ(ds.GetPosition(), 3);
    ds.Disconnect();
    EXPECT_FALSE(ds.IsConnected());
    EXPECT_EQ(ds.GetState(), 0);
    EXPECT_EQ(ds.GetDuration(), 0);
  }
}

TEST_F(Media, SamplesMatchFfmpegsDecodeInPlace) {
  for (const TClip& c : kClips) {
    SCOPED_TRACE(c.Name);
    TIEDirectShow ds;
    ds.FileInput = Path(c.Name);
    ds.EnableSampleGrabber = true;
    ASSERT_TRUE(ds.Connect()) << ds.LastError();
    ds.SetTimeFormat(tfFrame);
    TIEBitmap bmp;
    bmp.Allocate(kW, kH, ie24RGB);
    void* before = bmp.Scanline(0);
    // Forward, backward and the last frame: each seek lands on exactly that frame.
    for (int index : {5, 2, kFrames - 1, 0}) {
      SCOPED_TRACE(index);
      ASSERT_TRUE(ds.SetPosition(index));
      ASSERT_TRUE(ds.GetSample(&bmp));
      EXPECT_EQ(bmp.Scanline(0), before);  // already the right size: filled in place
      EXPECT_LT(MeanDiff(&bmp, Reference(c.Name, index)), c.Tolerance);
    }
    // Neighbouring frames of testsrc differ, so a wrong frame does not pass.
    ASSERT_TRUE(ds.SetPosition(4));
    ASSERT_TRUE(ds.GetSample(&bmp));
    EXPECT_GT(MeanDiff(&bmp, Reference(c.Name, 9)), c.Tolerance);
  }
}

// Reading frame after frame decodes on; going back seeks to a key frame. Both give the same frame.
TEST_F(Media, SequentialReadsMatchSoughtFrames) {
  for (const TClip& c : kClips) {
    SCOPED_TRACE(c.Name);
    TIEDirectShow seq, sought;
    for (TIEDirectShow* ds : {&seq, &sought}) {
      ds->FileInput = Path(c.Name);
      ds->EnableSampleGrabber = true;
      ASSERT_TRUE(ds->Connect());
      ds->SetTimeFormat(tfFrame);
    }
    TIEBitmap a, b;
    for (int k = 0; k < kFrames; ++k) {
      SCOPED_TRACE(k);
      ASSERT_TRUE(seq.SetPosition(k));
      ASSERT_TRUE(seq.GetSample(&a));
      ASSERT_TRUE(sought.SetPosition(kFrames - 1));
      ASSERT_TRUE(sought.SetPosition(k));
      ASSERT_TRUE(sought.GetSample(&b));
      for (int y = 0; y < kH; ++y) ASSERT_EQ(std::memcmp(a.Scanline(y), b.Scanline(y), kW * 3), 0);
    }
  }
}

TEST_F(Media, SampleReallocatesAnotherFormatAndNeedsTheGrabber) {
  TIEDirectShow ds;
  ds.FileInput = Path("clip.mkv");
  ASSERT_TRUE(ds.Connect());
  TIEBitmap bmp;
  bmp.Allocate(5, 5, ie8g);
  EXPECT_FALSE(ds.GetSample(&bmp));  // no sample grabber
  ds.Disconnect();
  ds.EnableSampleGrabber = true;
  ASSERT_TRUE(ds.Connect());
  ASSERT_TRUE(ds.GetSample(&bmp));
  EXPECT_EQ(bmp.PixelFormat(), ie24RGB);
  EXPECT_EQ(bmp.Width(), kW);
  EXPECT_EQ(bmp.Height(), kH);
}

TEST_F(Media, NotMediaAndDamagedFilesFailCleanly) {
  WriteFile(Path("text.avi"), std::vector<uint8_t>(5000, 'x'));
  WriteFile(Path("empty.mp4"), {});
  std::vector<uint8_t> mp4 = ReadAll(Path("clip.mp4"));
  mp4.resize(mp4.size() / 2);  // the index at the end is lost
  WriteFile(Path("cut.mp4"), mp4);
  // A pipe nobody writes to and an endless device would block a reader for ever: refused.
  ASSERT_EQ(::mkfifo(Path("pipe.avi").c_str(), 0600), 0);
  for (const std::string& name : {Path("text.avi"), Path("empty.mp4"), Path("cut.mp4"), Path("missing.mkv"),
                                  Path("pipe.avi"), std::string("/dev/zero"), Dir->Path}) {
    SCOPED_TRACE(name);
    TIEDirectShow ds;
    ds.FileInput = name;
    ds.EnableSampleGrabber = true;
    EXPECT_FALSE(ds.Connect());
    EXPECT_FALSE(ds.IsConnected());
    EXPECT_FALSE(ds.LastError().empty());
    TIEBitmap bmp;
    EXPECT_FALSE(ds.GetSample(&bmp));
    TImageryIO io(nullptr);
    EXPECT_EQ(io.OpenMediaFile(name), 0);
    EXPECT_TRUE(io.Aborting.load());
    EXPECT_EQ(io.OpenAVIFile(name), 0);
    EXPECT_TRUE(io.Aborting.load());
  }
  // An AVI cut in the middle keeps the frames it still has; what is past them is refused.
  std::vector<uint8_t> avi = ReadAll(Path("clip.avi"));
  avi.resize(avi.size() * 2 / 3);
  WriteFile(Path("cut.avi"), avi);
  TImageryIO io(nullptr);
  int n = io.OpenAVIFile(Path("cut.avi"));
  EXPECT_LT(n, kFrames);
  if (n > 0) {
    io.LoadFromAVI(0);
    EXPECT_FALSE(io.Aborting.load());
  }
  io.LoadFromAVI(n);
  EXPECT_TRUE(io.Aborting.load());
}

TEST_F(Media, ADvdPathBuildsNothing) {
  TIEDirectShow ds;
  ds.DVDInputPath = u"Default";
  EXPECT_FALSE(ds.Connect());
  EXPECT_FALSE(ds.IsConnected());
}

// Collects the messages a graph posts to a hidden window.
struct TMessageSink {
  std::vector<std::pair<UINT, LPARAM>> Seen;
  HWND Wnd = nullptr;
  TMessageSink() {
    Wnd = AllocateHWnd([this](TMessage& M) {
      if (M.Msg == IEM_DSHOWNEWFRAME || M.Msg == IEM_DSHOWEVENT || M.Msg == IEM_UPDATE)
        Seen.push_back({M.Msg, M.LParam});
      else M.Result = DefWindowProc(nullptr, M.Msg, M.WParam, M.LParam);
    });
  }
  ~TMessageSink() { DeallocateHWnd(Wnd); }
  int Count(UINT Msg) const {
    int n = 0;
    for (auto& s : Seen) n += s.first == Msg;
    return n;
  }
  // Pumps messages until the event message arrived (bounded generously).
  bool WaitForEvent() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (Count(IEM_DSHOWEVENT) == 0) {
      if (std::chrono::steady_clock::now() > until) return false;
      Application()->ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Application()->ProcessMessages();
    return true;
  }
};

TEST_F(Media, RunningGraphPostsEachFrameAndTheEnd) {
  TMessageSink sink;
  TIEDirectShow ds;
  ds.FileInput = Path("clip.avi");
  ds.EnableSampleGrabber = true;
  ds.SetNotifyWindow(sink.Wnd, IEM_DSHOWNEWFRAME, IEM_DSHOWEVENT);
  ASSERT_TRUE(ds.Connect());
  ds.SetTimeFormat(tfFrame);
  ASSERT_TRUE(ds.SetPosition(8));
  ds.Run();
  EXPECT_EQ(ds.GetState(), 2);
  ASSERT_TRUE(sink.WaitForEvent());
  // Frames 9, 10 and 11 follow frame 8, then the end of the stream.
  EXPECT_EQ(sink.Count(IEM_DSHOWNEWFRAME), kFrames - 1 - 8);
  EXPECT_EQ(sink.Seen.back().first, IEM_DSHOWEVENT);
  for (auto& s : sink.Seen) EXPECT_EQ(s.second, reinterpret_cast<LPARAM>(&ds));
  EXPECT_EQ(ds.GetPosition(), kFrames - 1);
  ds.Pause();
  EXPECT_EQ(ds.GetState(), 1);
}

TEST_F(Media, NoNewFrameMessagesWhileFramesAreNotAccepted) {
  TMessageSink sink;
  TIEDirectShow ds;
  ds.FileInput = Path("clip.mkv");
  ds.EnableSampleGrabber = true;
  ds.SetNotifyWindow(sink.Wnd, IEM_DSHOWNEWFRAME, IEM_DSHOWEVENT);
  ASSERT_TRUE(ds.Connect());
  ds.SetTimeFormat(tfFrame);
  ASSERT_TRUE(ds.SetPosition(6));
  ds.AcceptNextFrame = false;
  ds.Run();
  ASSERT_TRUE(sink.WaitForEvent());
  EXPECT_EQ(sink.Count(IEM_DSHOWNEWFRAME), 0);
  EXPECT_EQ(sink.Count(IEM_DSHOWEVENT), 1);
  // The frames were still decoded: the graph stands on the last one.
  EXPECT_EQ(ds.GetPosition(), kFrames - 1);
}

TEST_F(Media, NoNotifyWindowNoMessages) {
  TMessageSink sink;
  TIEDirectShow ds;
  ds.FileInput = Path("clip.mkv");
  ds.EnableSampleGrabber = true;
  ASSERT_TRUE(ds.Connect());
  ds.SetTimeFormat(tfFrame);
  ASSERT_TRUE(ds.SetPosition(9));
  ds.Run();
  // Wait until the graph reached the last frame, then stop it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (ds.GetPosition() != kFrames - 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ds.Stop();
  EXPECT_EQ(ds.GetState(), 0);
  Application()->ProcessMessages();
  EXPECT_TRUE(sink.Seen.empty());
}

TEST_F(Media, MediaFileFramesIntoTheComponent) {
  for (const TClip& c : kClips) {
    SCOPED_TRACE(c.Name);
    TImageryIO io(nullptr);
    EXPECT_FALSE(io.IsOpenMediaFile());
    ASSERT_EQ(io.OpenMediaFile(Path(c.Name)), kFrames);
    EXPECT_TRUE(io.IsOpenMediaFile());
    EXPECT_FALSE(io.Aborting.load());
    EXPECT_EQ(io.Params->MEDIAFILE_FrameCount, kFrames);
    EXPECT_EQ(io.Params->Width, kW);
    EXPECT_EQ(io.Params->Height, kH);
    EXPECT_EQ(io.Params->FileName, Path(c.Name));
    io.LoadFromMediaFile(6);
    EXPECT_FALSE(io.Aborting.load());
    EXPECT_EQ(io.Params->ImageIndex, 6);
    EXPECT_EQ(io.Params->MEDIAFILE_FrameDelayTime, 1000 / kRate);
    EXPECT_LT(MeanDiff(io.IEBitmap(), Reference(c.Name, 6)), c.Tolerance);
    // Past the end: an error, and frame 6 stays in the target.
    io.LoadFromMediaFile(kFrames);
    EXPECT_TRUE(io.Aborting.load());
    EXPECT_LT(MeanDiff(io.IEBitmap(), Reference(c.Name, 6)), c.Tolerance);
    io.CloseMediaFile();
    EXPECT_FALSE(io.IsOpenMediaFile());
    io.LoadFromMediaFile(0);
    EXPECT_TRUE(io.Aborting.load());
  }
}

TEST_F(Media, AviFramesIntoTheComponent) {
  TImageryIO io(nullptr);
  int finishes = 0;
  io.OnFinishWork = [&](TObject*) { ++finishes; };
  ASSERT_EQ(io.OpenAVIFile(Path("clip.avi")), kFrames);
  EXPECT_EQ(io.Params->AVI_FrameCount, kFrames);
  io.LoadFromAVI(kFrames - 1);
  EXPECT_FALSE(io.Aborting.load());
  EXPECT_EQ(finishes, 1);
  EXPECT_EQ(io.Params->FileType, ioAVI);
  EXPECT_EQ(io.Params->AVI_FrameDelayTime, 1000 / kRate);
  EXPECT_LT(MeanDiff(io.IEBitmap(), Reference("clip.avi", kFrames - 1)), 3.0);
  // An index equal to the frame count is an error, and the last frame loaded stays.
  io.LoadFromAVI(kFrames);
  EXPECT_TRUE(io.Aborting.load());
  EXPECT_EQ(finishes, 2);
  EXPECT_LT(MeanDiff(io.IEBitmap(), Reference("clip.avi", kFrames - 1)), 3.0);
  io.CloseAVIFile();
  io.LoadFromAVI(0);
  EXPECT_TRUE(io.Aborting.load());
  EXPECT_EQ(finishes, 3);
}

TEST_F(Media, LoadFromFileTakesTheAviFrameOfImageIndex) {
  for (bool async : {false, true}) {
    SCOPED_TRACE(async);
    TImageryIO io(nullptr);
    int finishes = 0;
    io.OnFinishWork = [&](TObject*) { ++finishes; };
    io.AsyncMode = async;
    io.Params->SetImageIndex(4);
    io.LoadFromFile(Path("clip.avi"));
    io.WaitThreads(false);
    EXPECT_FALSE(io.Aborting.load());
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(io.Params->FileType, ioAVI);
    EXPECT_EQ(io.Params->FileName, Path("clip.avi"));
    EXPECT_LT(MeanDiff(io.IEBitmap(), Reference("clip.avi", 4)), 3.0);
    io.Params->SetImageIndex(kFrames);
    io.LoadFromFile(Path("clip.avi"));
    io.WaitThreads(false);
    EXPECT_TRUE(io.Aborting.load());
    EXPECT_EQ(finishes, 2);
  }
}

// Clips with B-frames, whose frames are decoded in another order than they are shown: MPEG-4 part
// 2 with two B-frames and open groups of pictures (leading B-frames after a key frame that are
// shown before it) in AVI, which stores no presentation times, in MP4 and in Matroska; H.264 with
// a pyramid of three B-frames in AVI, with no presentation time at all, and in MP4 cut by an edit
// list in the middle of a group (five packets decoded but not shown); the 10-frame clip whose
// frames were once each shown one late; and MPEG-4 part 2 in AVI with one and with two B-frames
// packed into the packets before them (as some encoders store them, leaving a small placeholder
// packet), read by the AVI route and by the media-file route. Frame N must be the N-th frame
// ffmpeg's decoder shows, whether reached at random in a fresh component or in order.
class MediaBFrames : public ::testing::TestWithParam<int> {
protected:
  static constexpr int W = 96, H = 72;
  struct TBClip {
    const char* Name;
    const char* Codec;
    int Frames;       // the frames shown
    bool Cut;        // copied from 0.2 s on, with an edit list
    int Made;        // the frames encoded, when not the frames shown (0)
    int Group;       // the suite it is in: 0 MPEG-4 part 2 as stored, 1 H.264 and packed MPEG-4 part 2
  };
  static constexpr TBClip kBClips[] = {{"b.avi", "-c:v mpeg4 -bf 2 -g 6 -q:v 2", 24, false, 0, 0},
                                       {"b.mp4", "-c:v mpeg4 -bf 2 -g 6 -q:v 2", 24, false, 0, 0},
                                       {"b.mkv", "-c:v mpeg4 -bf 2 -g 6 -q:v 2", 24, false, 0, 0},
                                       {"h.avi", "-c:v libx264 -bf 3 -g 8 -crf 10", 24, false, 0, 1},
                                       {"cut.mp4", "-c:v libx264 -bf 3 -g 8 -crf 10", 19, true, 0, 1},
                                       {"b10.avi", "-c:v mpeg4 -bf 2 -q:v 2", 10, false, 0, 0},
                                       {"packed1.avi", "-c:v libxvid -bf 1 -q:v 2", 11, false, 12, 1},
                                       {"packed2.avi", "-c:v libxvid -bf 2 -q:v 2", 10, false, 12, 1},
                                       {"packed2.vid", "-c:v libxvid -bf 2 -q:v 2 -f avi", 10, false, 12, 1}};
  static TTempDir* Dir;
  // Every frame ffmpeg decodes from each clip, in the order it shows them.
  static std::map<std::string, std::vector<std::vector<uint8_t>>>* Refs;
  // The clips of this suite's group and ffmpeg's frames of them: made by the first case, in one
  // ffmpeg run for the encodings, one for the cut and one for the frames (each run starts in a
  // tenth of a second or more, most of it loading ffmpeg's libraries).
  void SetUp() override {
    if (Dir) return;
    Dir = new TTempDir;
    Refs = new std::map<std::string, std::vector<std::vector<uint8_t>>>;
    std::string encode = "ffmpeg -nostdin -v error -y", encodings, cut, frames = "ffmpeg -nostdin -v error -y", framesOut;
    int input = 0;
    for (const TBClip& c : kBClips) {
      if (c.Group != GetParam()) continue;
      const std::string clip = *Dir / c.Name;
      // Each source as long as its clip: ffmpeg goes on reading an endless input.
      const int encoded = c.Cut ? 24 : c.Made ? c.Made : c.Frames;
      encode += " -f lavfi -i testsrc2=size=" + std::to_string(W) + "x" + std::to_string(H) +
                ":rate=25:duration=" + std::to_string(encoded * 40) + "ms";
      encodings += " -map " + std::to_string(input) + " -frames:v " + std::to_string(encoded) + " " +
                   c.Codec + " -pix_fmt yuv420p " + (c.Cut ? clip + ".whole.mp4" : clip);
      if (c.Cut) cut = "ffmpeg -nostdin -v error -y -ss 0.2 -i " + clip + ".whole.mp4 -c copy " + clip;
      frames += " -i " + clip;
      framesOut += " -map " + std::to_string(input) + ":v -vsync 0 -pix_fmt bgr24 -f rawvideo " + clip + ".raw";
      ++input;
    }
    ASSERT_EQ(Shell(encode + encodings), 0) << encode + encodings;
    if (!cut.empty()) {
      ASSERT_EQ(Shell(cut), 0) << cut;
    }
    ASSERT_EQ(Shell(frames + framesOut), 0) << frames + framesOut;
    for (const TBClip& c : kBClips) {
      if (c.Group != GetParam()) continue;
      const std::vector<uint8_t> all = ReadAll(*Dir / (std::string(c.Name) + ".raw"));
      const size_t frame = size_t(W) * H * 3;
      ASSERT_EQ(all.size(), frame * size_t(c.Frames)) << c.Name;
      auto& shown = (*Refs)[c.Name];
      for (int k = 0; k < c.Frames; ++k)
        shown.emplace_back(all.begin() + long(frame * k), all.begin() + long(frame * (k + 1)));
    }
  }
  static void TearDownTestSuite() {
    delete Refs;
    delete Dir;
    Refs = nullptr;
    Dir = nullptr;
  }
  static bool InGroup(const TBClip& C) { return C.Group == GetParam(); }
  static double Diff(TIEBitmap* B, const std::vector<uint8_t>& Ref) {
    if (B->Width() != W || B->Height() != H || Ref.size() != size_t(W) * H * 3) return 1e9;
    double sum = 0;
    for (int y = 0; y < H; ++y) {
      auto* row = static_cast<const uint8_t*>(B->Scanline(y));
      for (int i = 0; i < W * 3; ++i) sum += std::abs(int(row[i]) - int(Ref[size_t(y) * W * 3 + i]));
    }
    return sum / (W * H * 3);
  }
  // Whether B is Ref to the byte.
  static bool Same(TIEBitmap* B, const std::vector<uint8_t>& Ref) {
    if (B->Width() != W || B->Height() != H || Ref.size() != size_t(W) * H * 3) return false;
    for (int y = 0; y < H; ++y)
      if (std::memcmp(B->Scanline(y), Ref.data() + size_t(y) * W * 3, size_t(W) * 3) != 0) return false;
    return true;
  }
  // The index of ffmpeg's frame closest to B (its neighbours differ by several levels per channel):
  // Expected where B is that frame to the byte (the frames of a clip all differ), else the one of
  // least difference.
  static int Closest(TIEBitmap* B, const std::string& Clip, int Expected, double* Best = nullptr) {
    const auto& frames = (*Refs)[Clip];
    if (Expected >= 0 && size_t(Expected) < frames.size() && Same(B, frames[size_t(Expected)])) {
      if (Best) *Best = 0;
      return Expected;
    }
    int best = -1;
    double bestDiff = 1e9;
    for (size_t k = 0; k < frames.size(); ++k) {
      const double d = Diff(B, frames[k]);
      if (d < bestDiff) {
        bestDiff = d;
        best = int(k);
      }
    }
    if (Best) *Best = bestDiff;
    return best;
  }
  // Opens Clip in Io by its route (AVI frames or media-file frames); the frame count.
  static int Open(TImageryIO& Io, const std::string& Clip) {
    const bool avi = Clip.size() > 4 && Clip.compare(Clip.size() - 4, 4, ".avi") == 0;
    return avi ? Io.OpenAVIFile(*Dir / Clip) : Io.OpenMediaFile(*Dir / Clip);
  }
  static void Load(TImageryIO& Io, const std::string& Clip, int Index) {
    const bool avi = Clip.size() > 4 && Clip.compare(Clip.size() - 4, 4, ".avi") == 0;
    if (avi) Io.LoadFromAVI(Index);
    else Io.LoadFromMediaFile(Index);
  }
};
TTempDir* MediaBFrames::Dir = nullptr;
std::map<std::string, std::vector<std::vector<uint8_t>>>* MediaBFrames::Refs = nullptr;

TEST_P(MediaBFrames, EachFrameAtRandomInAFreshComponentIsFfmpegsFrame) {
  for (const TBClip& c : kBClips) {
    if (!InGroup(c)) continue;
    SCOPED_TRACE(c.Name);
    for (int index = 0; index < c.Frames; ++index) {
      SCOPED_TRACE(index);
      TImageryIO io(nullptr);
      ASSERT_EQ(Open(io, c.Name), c.Frames);
      Load(io, c.Name, index);
      ASSERT_FALSE(io.Aborting.load());
      double diff = 0;
      EXPECT_EQ(Closest(io.IEBitmap(), c.Name, index, &diff), index);
      EXPECT_LT(diff, 1.5);
    }
  }
}

TEST_P(MediaBFrames, FramesInOrderBackwardsAndByJumpsAreFfmpegsFrames) {
  for (const TBClip& c : kBClips) {
    if (!InGroup(c)) continue;
    SCOPED_TRACE(c.Name);
    std::vector<int> order;
    for (int k = 0; k < c.Frames; ++k) order.push_back(k);  // decoding on
    for (int k = c.Frames - 1; k >= 0; --k) order.push_back(k);  // a seek each
    for (int k : {5, 1, 8, 9, 2, 7, 0, c.Frames - 1, 3, 4}) order.push_back(k % c.Frames);
    TImageryIO io(nullptr);
    ASSERT_EQ(Open(io, c.Name), c.Frames);
    for (size_t i = 0; i < order.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "step " << i << ", frame " << order[i]);
      Load(io, c.Name, order[i]);
      ASSERT_FALSE(io.Aborting.load());
      double diff = 0;
      EXPECT_EQ(Closest(io.IEBitmap(), c.Name, order[i], &diff), order[i]);
      EXPECT_LT(diff, 1.5);
    }
    // Past the last frame: refused.
    Load(io, c.Name, c.Frames);
    EXPECT_TRUE(io.Aborting.load());
  }
}

// A running graph shows every frame once, in presentation order, up to the last.
TEST_P(MediaBFrames, PlayingShowsEveryFrameInOrder) {
  for (const TBClip& c : kBClips) {
    if (!InGroup(c)) continue;
    SCOPED_TRACE(c.Name);
    TIEMediaGraph g;
    std::string error;
    ASSERT_TRUE(g.Open(*Dir / c.Name, error)) << error;
    ASSERT_EQ(g.FrameCount(), c.Frames);
    // Frame times rise by one frame (40 ms) each.
    for (int k = 0; k < c.Frames; ++k) EXPECT_EQ(g.FrameTime(k), int64_t(k) * 400000) << k;
    std::mutex lock;
    std::vector<int64_t> shown;
    std::vector<int> closest;
    std::atomic<bool> done{false};
    TIEBitmap b;
    g.OnNewFrame = [&] {
      std::lock_guard<std::mutex> l(lock);
      shown.push_back(g.CurrentFrame());
      std::vector<uint8_t> px;
      if (g.CopyFrame(px)) {
        b.Allocate(W, H, ie24RGB);
        for (int y = 0; y < H; ++y) std::memcpy(b.Scanline(y), px.data() + size_t(y) * W * 3, W * 3);
        closest.push_back(Closest(&b, c.Name, int(shown.back())));
      }
    };
    std::condition_variable ended;
    g.OnEvent = [&](long) {
      std::lock_guard<std::mutex> l(lock);
      done = true;
      ended.notify_all();
    };
    g.Run();
    {
      // Bounded only against a hang: the event comes after about one second of playing.
      std::unique_lock<std::mutex> l(lock);
      ended.wait_for(l, std::chrono::seconds(120), [&] { return done.load(); });
    }
    g.Stop();
    ASSERT_TRUE(done.load());
    std::vector<int64_t> want;
    std::vector<int> wantClosest;
    for (int k = 1; k < c.Frames; ++k) {
      want.push_back(k);
      wantClosest.push_back(k);
    }
    EXPECT_EQ(shown, want);
    EXPECT_EQ(closest, wantClosest);
  }
}

// The clips in two suites, so that CTest runs them side by side.
INSTANTIATE_TEST_SUITE_P(Mpeg4Part2, MediaBFrames, ::testing::Values(0));
INSTANTIATE_TEST_SUITE_P(H264AndPacked, MediaBFrames, ::testing::Values(1));

// The peak signal-to-noise ratio in dB of a loaded frame against ffmpeg's blue-green-red rows of
// the same size (99 where they are the same).
double FramePsnr(TIEBitmap* B, const uint8_t* Ref, int W, int H) {
  double squares = 0;
  for (int y = 0; y < H; ++y) {
    auto* row = static_cast<const uint8_t*>(B->Scanline(y));
    for (int i = 0; i < W * 3; ++i) {
      const double d = double(row[i]) - double(Ref[size_t(y) * W * 3 + i]);
      squares += d * d;
    }
  }
  const double mse = squares / (double(W) * H * 3);
  return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

// Whether this machine's ffmpeg has the encoder.
bool HasEncoder(const std::string& Name) {
  return Shell("ffmpeg -nostdin -v quiet -hide_banner -h encoder=" + Name + " | grep -q 'Supported pixel formats'") == 0;
}

// Clips that state their colour matrix and range: each frame is converted as ffmpeg converts it
// (H.264 made from the same picture with BT.601, BT.709 and BT.2020, limited and full range, and
// with none stated, which is taken as BT.601 limited).
TEST(MediaColour, FramesAreConvertedWithTheMatrixAndRangeTheStreamStates) {
  struct TCase {
    const char* Name;
    const char* Matrix;  // of the conversion to YUV, and stated in the stream
    const char* Range;   // tv (limited) or pc (full)
    bool Stated;
  };
  const TCase cases[] = {{"none", "bt601", "tv", false},      {"bt601", "bt601", "tv", true},
                         {"bt709", "bt709", "tv", true},      {"bt709-full", "bt709", "pc", true},
                         {"bt2020", "bt2020", "tv", true},    {"bt601-full", "bt601", "pc", true}};
  constexpr int w = 96, h = 64;
  TTempDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string clip = dir / (std::string(c.Name) + ".mp4"), raw = dir / (std::string(c.Name) + ".raw");
    const std::string stated = std::string(c.Matrix) == "bt601" ? "smpte170m" : std::string(c.Matrix) == "bt2020" ? "bt2020nc" : c.Matrix;
    std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
                      ":rate=25 -frames:v 2 -vf scale=out_color_matrix=" + c.Matrix + ":out_range=" + c.Range +
                      ",format=yuv420p -c:v libx264 -qp 0 ";
    if (c.Stated) cmd += "-colorspace " + stated + " -color_range " + c.Range + " ";
    cmd += clip;
    ASSERT_EQ(Shell(cmd), 0) << cmd;
    cmd = "ffmpeg -nostdin -v error -y -i " + clip + " -frames:v 1 -pix_fmt bgr24 -f rawvideo " + raw;
    ASSERT_EQ(Shell(cmd), 0) << cmd;
    const std::vector<uint8_t> ref = ReadAll(raw);
    ASSERT_EQ(ref.size(), size_t(w) * h * 3);
    TImageryIO io(nullptr);
    ASSERT_EQ(io.OpenMediaFile(clip), 2);
    io.LoadFromMediaFile(0);
    ASSERT_FALSE(io.Aborting.load());
    TIEBitmap* b = io.IEBitmap();
    ASSERT_EQ(b->Width(), w);
    ASSERT_EQ(b->Height(), h);
    EXPECT_GT(FramePsnr(b, ref.data(), w, h), 40) << "against ffmpeg's conversion";
  }
}

// The stated matrix and range decide the colour of every layout and depth: clips made losslessly
// by H.264, VP9, HEVC and FFV1 in 4:2:0, 4:2:2, 4:4:4 and the rarer layouts, at 8, 10 and 12
// bits, converted to YUV with BT.709, BT.601 and BT.2020 in limited and full range and stating
// what they were made with. Every frame is within 40 dB of ffmpeg's own conversion of the clip
// (4:4:4 frames once came out as BT.601 limited whatever they stated, and 10-bit 4:2:0 frames had
// their chroma interpolated otherwise than ffmpeg does, 28-30 dB from it). The AVI route and the
// media-file route take turns, so that each matrix and range is read by both.
TEST(MediaColour, EveryLayoutAndDepthFollowsItsStatedMatrixAndRange) {
  struct TCodec {
    const char* Encoder;
    const char* Ext;
    const char* Video;  // lossless encoding options
    std::vector<const char*> Layouts;
    std::vector<const char*> Stated;  // the matrices stated (and converted with)
  };
  const TCodec codecs[] = {
      {"libx264", "mkv", "-c:v libx264 -qp 0 -bf 2 -g 2",
       {"yuv420p", "yuv422p", "yuv444p", "yuv420p10le", "yuv422p10le", "yuv444p10le"},
       {"bt709", "smpte170m"}},
      {"libvpx-vp9", "webm", "-c:v libvpx-vp9 -lossless 1 -deadline realtime -cpu-used 8",
       {"yuv444p", "yuv420p10le", "yuv444p10le"},
       {"bt709", "bt470bg"}},
      {"libx265", "mp4", "-c:v libx265 -x265-params lossless=1:log-level=error", {"yuv444p", "yuv420p10le"}, {"bt2020nc"}},
      {"ffv1", "mkv", "-c:v ffv1", {"yuv440p", "yuv411p", "yuva444p", "yuv420p12le", "yuv444p12le"}, {"bt709"}},
  };
  constexpr int w = 96, h = 64, frames = 3;
  TTempDir dir;
  struct TMade {
    std::string Name, Clip, Raw;
  };
  std::vector<TMade> made;
  // One ffmpeg run makes every clip, one converts them all as ffmpeg does by default.
  std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25";
  std::string decode = "ffmpeg -nostdin -v error -y";
  for (const TCodec& c : codecs) {
    if (!HasEncoder(c.Encoder)) {
      std::printf("[  SKIPPED ] %s clips: this ffmpeg has no %s encoder\n", c.Ext, c.Encoder);
      continue;
    }
    for (const char* layout : c.Layouts)
      for (const char* stated : c.Stated)
        for (const char* range : {"tv", "pc"}) {
          const std::string s = stated;
          const std::string matrix = s == "bt709" ? "bt709" : s == "bt2020nc" ? "bt2020" : "bt601";
          const std::string name = std::string(c.Encoder) + "_" + layout + "_" + s + "_" + range;
          made.push_back({name, dir / (name + "." + c.Ext), dir / (name + ".raw")});
          make += " -map 0:v -vf scale=out_color_matrix=" + matrix + ":out_range=" + range + ",format=" + layout +
                  " -frames:v " + std::to_string(frames) + " " + c.Video + " -colorspace " + s + " -color_range " + range +
                  " " + made.back().Clip;
          decode += " -i " + made.back().Clip;
        }
  }
  if (made.empty()) GTEST_SKIP() << "this ffmpeg has none of the encoders";
  for (size_t i = 0; i < made.size(); ++i)
    decode += " -map " + std::to_string(i) + ":v:0 -fps_mode passthrough -pix_fmt bgr24 -f rawvideo " + made[i].Raw;
  ASSERT_EQ(Shell(make), 0) << make;
  ASSERT_EQ(Shell(decode), 0) << decode;
  std::ostringstream low;  // the clips and frames below 40 dB
  for (size_t i = 0; i < made.size(); ++i) {
    const TMade& m = made[i];
    SCOPED_TRACE(m.Name);
    const std::vector<uint8_t> all = ReadAll(m.Raw);
    const size_t frame = size_t(w) * h * 3;
    ASSERT_EQ(all.size(), frame * frames);
    const bool avi = (i + i / 2) % 2 == 0;  // limited and full range change routes by turns
    TImageryIO io(nullptr);
    ASSERT_EQ(avi ? io.OpenAVIFile(m.Clip) : io.OpenMediaFile(m.Clip), frames);
    for (int k = 0; k < frames; ++k) {
      if (avi) io.LoadFromAVI(k);
      else io.LoadFromMediaFile(k);
      ASSERT_FALSE(io.Aborting.load()) << "frame " << k;
      TIEBitmap* b = io.IEBitmap();
      ASSERT_EQ(b->Width(), w);
      ASSERT_EQ(b->Height(), h);
      const double psnr = FramePsnr(b, all.data() + frame * size_t(k), w, h);
      if (psnr < 40) low << "\n  " << m.Name << (avi ? " (AVI route)" : " (media route)") << " frame " << k << ": " << psnr << " dB";
    }
  }
  EXPECT_EQ(low.str(), "") << "frames further than 40 dB from ffmpeg's conversion";
}

// Frames of every width, odd ones included, over codecs, containers, pixel layouts and depths:
// every column of every frame, loaded by the AVI route and by the media-file route, is ffmpeg's
// (widths whose rows of blue-green-red bytes are not a multiple of the scaler's block once lost
// their right-hand columns to black; 10- and 12-bit 4:2:0 chroma was once interpolated otherwise).
TEST(MediaWidths, EveryColumnOfEveryWidthIsFfmpegs) {
  struct TCase {
    const char* Encoder;
    const char* Ext;
    const char* Video;  // ffmpeg's encoding options, with the pixel layout
    std::vector<int> Widths;
  };
  const TCase cases[] = {
      {"libx264", "mkv", "-c:v libx264 -bf 2 -crf 18 -pix_fmt yuv420p", {854, 162, 164, 170}},
      {"libx264", "mp4", "-c:v libx264 -crf 18 -pix_fmt yuv444p", {853, 161}},
      {"libx264", "mkv", "-c:v libx264 -bf 2 -crf 18 -pix_fmt yuv420p10le", {858, 166}},
      {"libx264", "mp4", "-c:v libx264 -crf 18 -pix_fmt yuv444p10le", {167}},
      {"mpeg4", "avi", "-c:v mpeg4 -bf 2 -q:v 3 -pix_fmt yuv420p", {163}},
      {"libvpx-vp9", "webm", "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -pix_fmt yuv420p", {165}},
      {"ffv1", "mkv", "-c:v ffv1 -pix_fmt yuv420p", {161}},
      {"ffv1", "mkv", "-c:v ffv1 -pix_fmt yuv420p12le", {165}},
      {"mjpeg", "avi", "-c:v mjpeg -q:v 3 -pix_fmt yuvj422p", {162, 853}},
      {"rawvideo", "avi", "-c:v rawvideo -pix_fmt bgr24", {161}},
  };
  constexpr int h = 16, frames = 3;
  TTempDir dir;
  struct TMade {
    const TCase* Case;
    int Width;
    std::string Clip, Raw;
  };
  std::vector<TMade> made;
  for (const TCase& c : cases)
    for (int w : c.Widths) {
      const std::string name = std::string(c.Encoder) + "_" + std::to_string(w);
      made.push_back({&c, w, dir / (name + "." + c.Ext), dir / (name + ".raw")});
    }
  // One ffmpeg run makes every clip, one decodes them all. The test source is drawn wider and
  // scaled to the width: it rounds its own width to an even one.
  std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=880x" + std::to_string(h) + ":rate=25";
  std::string decode = "ffmpeg -nostdin -v error -y";
  for (const TMade& m : made) {
    make += " -map 0:v -vf scale=" + std::to_string(m.Width) + ":" + std::to_string(h) + " -frames:v " +
            std::to_string(frames) + " " + m.Case->Video + " " + m.Clip;
    decode += " -i " + m.Clip;
  }
  for (size_t i = 0; i < made.size(); ++i)
    decode += " -map " + std::to_string(i) + ":v:0 -fps_mode passthrough -pix_fmt bgr24 -f rawvideo " + made[i].Raw;
  ASSERT_EQ(Shell(make), 0) << make;
  ASSERT_EQ(Shell(decode), 0) << decode;
  for (const TMade& m : made) {
    const int w = m.Width;
    SCOPED_TRACE(::testing::Message() << m.Case->Video << ", " << w << " wide");
    const std::vector<uint8_t> all = ReadAll(m.Raw);
    const size_t row = size_t(w) * 3, frame = row * h;
    ASSERT_EQ(all.size(), frame * frames);
    for (bool avi : {true, false}) {
      SCOPED_TRACE(avi ? "OpenAVIFile / LoadFromAVI" : "OpenMediaFile / LoadFromMediaFile");
      TImageryIO io(nullptr);
      ASSERT_EQ(avi ? io.OpenAVIFile(m.Clip) : io.OpenMediaFile(m.Clip), frames);
      std::ostringstream wrong;  // per frame, the columns where a row differs by more than a level
      for (int k = 0; k < frames; ++k) {
        if (avi) io.LoadFromAVI(k);
        else io.LoadFromMediaFile(k);
        ASSERT_FALSE(io.Aborting.load()) << "frame " << k;
        TIEBitmap* b = io.IEBitmap();
        ASSERT_EQ(b->Width(), w);
        ASSERT_EQ(b->Height(), h);
        int count = 0, first = -1, last = -1;
        for (int x = 0; x < w; ++x) {
          int most = 0;
          for (int y = 0; y < h; ++y) {
            auto* px = static_cast<const uint8_t*>(b->Scanline(y)) + size_t(x) * 3;
            const uint8_t* ref = all.data() + frame * size_t(k) + row * size_t(y) + size_t(x) * 3;
            for (int i = 0; i < 3; ++i) most = std::max(most, std::abs(int(px[i]) - int(ref[i])));
          }
          if (most > 1) {
            ++count;
            if (first < 0) first = x;
            last = x;
          }
        }
        if (count) wrong << " frame " << k << ": " << count << " columns from " << first << " to " << last << ";";
      }
      EXPECT_EQ(wrong.str(), "") << "columns not ffmpeg's";
    }
  }
}

// A clip whose index comes first (MP4 with the index at the start) cut short: its index names
// packets the file no longer holds. The frame count is the frames ffmpeg's decoder shows, and
// every counted frame loads as ffmpeg's frame of that number, in order and at random.
TEST(MediaCut, ACutClipCountsTheFramesThatDecodeAndLoadsEachOfThem) {
  constexpr int w = 96, h = 72;
  const char* codecs[] = {"-c:v libx264 -bf 3 -g 8 -crf 10", "-c:v mpeg4 -bf 2 -g 6 -q:v 2"};
  TTempDir dir;
  for (const char* codec : codecs) {
    SCOPED_TRACE(codec);
    const std::string whole = dir / "whole.mp4", clip = dir / "cut.mp4", raw = dir / "cut.raw";
    std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) +
                      ":rate=25 -frames:v 24 " + codec + " -pix_fmt yuv420p -movflags +faststart " + whole;
    ASSERT_EQ(Shell(cmd), 0) << cmd;
    std::vector<uint8_t> bytes = ReadAll(whole);
    bytes.resize(bytes.size() * 65 / 100);
    std::ofstream(clip, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    cmd = "ffmpeg -nostdin -v quiet -y -i " + clip + " -fps_mode passthrough -pix_fmt bgr24 -f rawvideo " + raw;
    Shell(cmd);  // ffmpeg reports the cut as an error after the frames it shows
    const std::vector<uint8_t> all = ReadAll(raw);
    const size_t frame = size_t(w) * h * 3;
    const int shown = int(all.size() / frame);
    ASSERT_GT(shown, 4);
    ASSERT_LT(shown, 24);
    auto diff = [&](TIEBitmap* B, int K) {
      if (B->Width() != w || B->Height() != h) return 1e9;
      double sum = 0;
      for (int y = 0; y < h; ++y) {
        auto* row = static_cast<const uint8_t*>(B->Scanline(y));
        for (int i = 0; i < w * 3; ++i) sum += std::abs(int(row[i]) - int(all[frame * size_t(K) + size_t(y) * w * 3 + i]));
      }
      return sum / (w * h * 3);
    };
    std::vector<int> order;
    for (int k = 0; k < shown; ++k) order.push_back(k);
    for (int k = shown - 1; k >= 0; --k) order.push_back(k);
    TImageryIO io(nullptr);
    ASSERT_EQ(io.OpenMediaFile(clip), shown);
    for (size_t i = 0; i < order.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "step " << i << ", frame " << order[i]);
      io.LoadFromMediaFile(order[i]);
      ASSERT_FALSE(io.Aborting.load());
      EXPECT_LT(diff(io.IEBitmap(), order[i]), 1.5);
    }
    io.LoadFromMediaFile(shown);
    EXPECT_TRUE(io.Aborting.load());
  }
}

TEST_F(Media, LiveVideoParametersAreMadeOnce) {
  TTestView view;  // a view outside any window: nothing to post to, and no failure
  TImageryIO io(nullptr);
  io.SetAttachedImagery(&view);
  TIEDirectShow* p = io.GetDShowParams();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(io.GetDShowParams(), p);
  EXPECT_EQ(p->NotifyWindow(), nullptr);
  EXPECT_FALSE(p->IsConnected());
}

}  // namespace

// A running graph with a file output writes the frames it shows: uncompressed into an AVI file,
// Windows Media Video into an ASF file (the extension in any letter case); other extensions
// write nothing. Checked by reading the written file back and by ffmpeg's decode of it.
TEST_F(Media, RunningGraphWritesItsFramesToTheOutputFile) {
  struct {
    const char* Name;
    bool Written;
    double Tolerance;  // against the source frame
    std::vector<uint8_t> Magic;
  } const cases[] = {
      {"out.avi", true, 0.01, {'R', 'I', 'F', 'F'}},
      {"OUT.ASF", true, 6.0, {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11}},
      {"out.mpg", false, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string out = Path(c.Name);
    TMessageSink sink;
    {
      TIEDirectShow ds;
      ds.FileInput = Path("clip.mkv");
      ds.FileOutput = out;
      ds.EnableSampleGrabber = true;
      ds.SetNotifyWindow(sink.Wnd, IEM_DSHOWNEWFRAME, IEM_DSHOWEVENT);
      ASSERT_TRUE(ds.Connect()) << ds.LastError();
      ds.Run();
      ASSERT_TRUE(sink.WaitForEvent());
      ds.Stop();  // finishes the file
      EXPECT_EQ(ds.OutputError(), "");
    }
    std::vector<uint8_t> bytes = ReadAll(out);
    if (!c.Written) {
      EXPECT_TRUE(bytes.empty());
      continue;
    }
    ASSERT_GT(bytes.size(), c.Magic.size());
    EXPECT_TRUE(std::equal(c.Magic.begin(), c.Magic.end(), bytes.begin()));
    // Read back: every frame, in order, each like the source's.
    TIEDirectShow src, back;
    src.FileInput = Path("clip.mkv");
    back.FileInput = out;
    src.EnableSampleGrabber = back.EnableSampleGrabber = true;
    ASSERT_TRUE(src.Connect());
    ASSERT_TRUE(back.Connect()) << back.LastError();
    src.SetTimeFormat(tfFrame);
    back.SetTimeFormat(tfFrame);
    ASSERT_EQ(back.GetDuration(), kFrames);
    EXPECT_EQ(back.GetFrameDuration(), 10000000 / kRate);
    for (int k = 0; k < kFrames; ++k) {
      SCOPED_TRACE(k);
      TIEBitmap a, b;
      ASSERT_TRUE(src.SetPosition(k) && src.GetSample(&a));
      ASSERT_TRUE(back.SetPosition(k) && back.GetSample(&b));
      std::vector<uint8_t> px;
      for (int y = 0; y < kH; ++y) px.insert(px.end(), a.Scanline(y), a.Scanline(y) + kW * 3);
      EXPECT_LE(MeanDiff(&b, px), c.Tolerance);
      // ffmpeg reads the same frames from the file.
      if (k == 0 || k == 6 || k == kFrames - 1) { EXPECT_LE(MeanDiff(&b, Reference(c.Name, k)), 0.5); }
    }
  }
}

// Video input sources: the capture devices among the "video<n>" nodes of a folder, in the order
// of n. Over a folder of ordinary files the device query finds none, as on a machine without
// capture hardware.
TEST_F(Media, VideoInputSourcesFromCaptureDeviceNodes) {
  TTempDir dev;
  for (const char* n : {"video0", "video10", "video2", "video3", "video", "videoX", "vbi0", "video1a"})
    WriteFile(dev / n, {1, 2, 3});
  std::vector<std::string> asked;
  auto fake = [&](const std::string& Path, std::string& Name) {
    const std::string base = Path.substr(Path.rfind('/') + 1);
    asked.push_back(base);
    if (base == "video3") return false;  // a node that does not capture
    Name = "camera " + base;
    return true;
  };
  EXPECT_EQ(IEListVideoCaptureDevices(dev.Path, fake),
            (std::vector<std::string>{"camera video0", "camera video2", "camera video10"}));
  EXPECT_EQ(asked, (std::vector<std::string>{"video0", "video2", "video3", "video10"}));
  EXPECT_TRUE(IEListVideoCaptureDevices(dev.Path).empty());
  EXPECT_TRUE(IEListVideoCaptureDevices(dev / "missing").empty());
  std::string name;
  EXPECT_FALSE(IEQueryV4L2Device(dev / "video0", name));

  TIEDirectShow ds;
  ds.VideoInputSources = {"stale"};
  ds.FileInput = Path("clip.avi");
  ASSERT_TRUE(ds.Connect());
  EXPECT_EQ(ds.VideoInputSources, IEListVideoCaptureDevices("/dev"));
}

// Every wait of the graph is bounded by the work it does, not by the time on the clock: on pretend
// clocks that move at every look (the time on the clock, the reading thread's processor time, the
// process's), a reader the machine starves for minutes while it does nothing opens the clip and
// seeks, one that works past the bound gives up (opening fails, a seek of a connected graph keeps
// its frame), and one that waits without end gives up against a hang. While the decoder runs on
// several threads their work is the process's; on one thread, only the reading thread's counts.
namespace {
struct TPretendClocks {
  int64_t WallStep, WallLooks;  // ms added at each look, for at most WallLooks looks (-1 for ever)
  int64_t ThreadStep, ProcessStep;  // ms of processor time added at each look
  int64_t Looks = 0, Wall = 0, Thread = 0, Process = 0;
};
TPretendClocks PretendClocks{};
int64_t PretendWall() {
  TPretendClocks& c = PretendClocks;
  if (c.WallLooks < 0 || c.Looks < c.WallLooks) c.Wall += c.WallStep;
  ++c.Looks;
  return c.Wall;
}
int64_t PretendWork(bool Process) {
  TPretendClocks& c = PretendClocks;
  return Process ? (c.Process += c.ProcessStep) : (c.Thread += c.ThreadStep);
}

struct TBoundCase {
  const char* Name;
  TPretendClocks Clocks;
  int DecodingThreads;
  bool GivesUp;
};
void PrintTo(const TBoundCase& C, std::ostream* Os) { *Os << C.Name; }
const TBoundCase kBoundCases[] = {
    // 20 s on the clock at each of the first 8 looks: 160 s of waiting, no work
    {"starved", {20000, 8, 0, 0}, 0, false},
    {"working on the reading thread", {0, -1, 1000000, 1000000}, 0, true},
    {"the process busy beside a decoder on one thread", {0, -1, 0, 1000000}, 1, false},
    {"working on a decoder of two threads", {0, -1, 0, 1000000}, 2, true},
    {"hung", {200000, -1, 0, 0}, 0, true},
};

class MediaBound : public Media, public ::testing::WithParamInterface<TBoundCase> {
protected:
  void TearDown() override { Real(); }
  void Pretend() {
    PretendClocks = GetParam().Clocks;
    TIEMediaGraph::ClockMs = &PretendWall;
    TIEMediaGraph::WorkMs = &PretendWork;
  }
  void Real() {
    TIEMediaGraph::ClockMs = FSteady;
    TIEMediaGraph::WorkMs = FWork;
    TIEMediaGraph::DecodingThreads = 0;
  }
  int64_t (*FSteady)() = TIEMediaGraph::ClockMs;
  int64_t (*FWork)(bool) = TIEMediaGraph::WorkMs;
};
}  // namespace

TEST_P(MediaBound, WaitsForFramesGiveUpAfterTheBoundOnWork) {
  const TBoundCase& c = GetParam();
  TIEMediaGraph::DecodingThreads = c.DecodingThreads;
  TIEDirectShow ds;
  ds.FileInput = Path("clip.mkv");  // decoded on the threads asked for (MPEG-4 part 2 takes one)
  ds.EnableSampleGrabber = true;
  Pretend();
  EXPECT_EQ(ds.Connect(), !c.GivesUp) << ds.LastError();
  if (c.GivesUp) {
    EXPECT_NE(ds.LastError().find("too long"), std::string::npos) << ds.LastError();
  } else {
    EXPECT_GE(PretendClocks.Wall, c.Clocks.WallStep * c.Clocks.WallLooks);  // the reader waited
  }
  Real();
  TIEMediaGraph::DecodingThreads = c.DecodingThreads;
  if (c.GivesUp) {
    ASSERT_TRUE(ds.Connect()) << ds.LastError();
  }
  ds.SetTimeFormat(tfFrame);
  ASSERT_TRUE(ds.SetPosition(2));
  Pretend();
  EXPECT_EQ(ds.SetPosition(9), !c.GivesUp);
  Real();
  EXPECT_EQ(ds.GetPosition(), c.GivesUp ? 2 : 9);
  TIEBitmap bmp;
  ASSERT_TRUE(ds.GetSample(&bmp));
  EXPECT_LT(MeanDiff(&bmp, Reference("clip.mkv", c.GivesUp ? 2 : 9)), 1.0);
  // With work to spare the same seek works.
  EXPECT_TRUE(ds.SetPosition(9));
  EXPECT_EQ(ds.GetPosition(), 9);
}

INSTANTIATE_TEST_SUITE_P(Cases, MediaBound, ::testing::ValuesIn(kBoundCases),
                         [](const ::testing::TestParamInfo<TBoundCase>& I) {
                           std::string n;
                           for (const char* p = I.param.Name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
                           return n;
                         });

// The video renderer: a clip of two halves (red | blue for frames 0 to 2, green | yellow for 3 to
// 5, stored losslessly as RGB) drawn into a device context over a surface of our own.
namespace {

struct TCanvasSurface {
  std::vector<uint8_t> Bits;
  TGdiSurface S;
  HDC DC = nullptr;
  TCanvasSurface(int W, int H) : Bits(size_t(W) * H * 4, 0x80) {
    S.Width = W;
    S.Height = H;
    S.Top = Bits.data();
    S.Stride = W * 4;
    DC = CreateSurfaceDC(&S, POINT{0, 0}, nullptr);
  }
  ~TCanvasSurface() { DeleteDC(DC); }
  // Red, green, blue of pixel (x, y).
  std::array<int, 3> At(int x, int y) const {
    const uint8_t* p = S.Row(y) + 4 * x;
    return {p[2], p[1], p[0]};
  }
};
using RGB = std::array<int, 3>;
const RGB kGrey{0x80, 0x80, 0x80}, kRed{255, 0, 0}, kBlue{0, 0, 255}, kGreen{0, 255, 0}, kYellow{255, 255, 0};

class Renderer : public Media {
protected:
  static void SetUpTestSuite() {
    Media::SetUpTestSuite();
    const std::string cmd =
        "ffmpeg -nostdin -v error -y -filter_complex \"color=c=red:s=32x24:r=25:d=0.12[a];"
        "color=c=blue:s=32x24:r=25:d=0.12[b];[a][b]hstack[t];color=c=lime:s=32x24:r=25:d=0.12[c];"
        "color=c=yellow:s=32x24:r=25:d=0.12[d];[c][d]hstack[u];[t][u]concat=n=2\" -c:v ffv1 -pix_fmt bgr0 " +
        Path("halves.mkv");
    ASSERT_EQ(Shell(cmd), 0) << cmd;
  }
};

TEST_F(Renderer, DrawsTheCurrentFrameAtTheVideoPosition) {
  TIEDirectShow ds;
  ds.FileInput = Path("halves.mkv");
  ds.RenderVideo = true;
  ASSERT_TRUE(ds.Connect()) << ds.LastError();
  int w = -1, h = -1;
  ds.GetNativeVideoSize(w, h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 24);

  // The whole frame scaled to 128 x 48 at (10, 20).
  TCanvasSurface c(160, 90);
  ds.SetVideoPosition(RECT{0, 0, 64, 24}, RECT{10, 20, 138, 68});
  ds.RepaintVideo(nullptr, c.DC);
  EXPECT_EQ(c.At(10, 20), kRed);
  EXPECT_EQ(c.At(73, 67), kRed);
  EXPECT_EQ(c.At(74, 20), kBlue);
  EXPECT_EQ(c.At(137, 67), kBlue);
  for (auto [x, y] : {std::pair{9, 20}, {10, 19}, {138, 40}, {70, 68}}) EXPECT_EQ(c.At(x, y), kGrey) << x << "," << y;

  // Another frame after a seek; the source rectangle picks the right half.
  ds.SetTimeFormat(tfFrame);
  ASSERT_TRUE(ds.SetPosition(4));
  TCanvasSurface d(100, 50);
  ds.SetVideoPosition(RECT{32, 0, 64, 24}, RECT{0, 0, 100, 50});
  ds.RepaintVideo(nullptr, d.DC);
  EXPECT_EQ(d.At(0, 0), kYellow);
  EXPECT_EQ(d.At(99, 49), kYellow);
  ds.SetVideoPosition(RECT{0, 0, 0, 0}, RECT{0, 0, 100, 50});  // empty source: the whole frame
  ds.RepaintVideo(nullptr, d.DC);
  EXPECT_EQ(d.At(49, 25), kGreen);
  EXPECT_EQ(d.At(50, 25), kYellow);
}

TEST_F(Renderer, NothingWithoutARenderer) {
  struct TCase {
    const char* Name;
    bool Render, Connect;
  };
  for (const TCase& t : {TCase{"render flag off", false, true}, TCase{"not connected", true, false}}) {
    SCOPED_TRACE(t.Name);
    TIEDirectShow ds;
    ds.FileInput = Path("halves.mkv");
    ds.EnableSampleGrabber = true;
    ds.RenderVideo = t.Render;
    if (t.Connect) {
      ASSERT_TRUE(ds.Connect());
    }
    int w = -1, h = -1;
    ds.GetNativeVideoSize(w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    TCanvasSurface c(40, 30);
    ds.SetVideoPosition(RECT{0, 0, 64, 24}, RECT{0, 0, 40, 30});
    ds.RepaintVideo(nullptr, c.DC);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) ASSERT_EQ(c.At(x, y), kGrey) << x << "," << y;
  }
  // A graph disconnected after drawing draws no more.
  TIEDirectShow ds;
  ds.FileInput = Path("halves.mkv");
  ds.RenderVideo = true;
  ASSERT_TRUE(ds.Connect());
  ds.SetVideoPosition(RECT{0, 0, 64, 24}, RECT{0, 0, 40, 30});
  ds.Disconnect();
  TCanvasSurface c(40, 30);
  ds.RepaintVideo(nullptr, c.DC);
  EXPECT_EQ(c.At(5, 5), kGrey);
  int w = -1, h = -1;
  ds.GetNativeVideoSize(w, h);
  EXPECT_EQ(w, 0);
}

// A running graph with a renderer asks its window to repaint for the frames it shows (at most one
// request waiting: a repaint serves it); without the render flag it asks nothing.
TEST_F(Renderer, RunningGraphAsksItsWindowToRepaint) {
  for (bool render : {true, false}) {
    SCOPED_TRACE(render);
    TMessageSink sink;
    TIEDirectShow ds;
    ds.FileInput = Path("halves.mkv");
    ds.RenderVideo = render;
    ds.SetNotifyWindow(sink.Wnd, IEM_DSHOWNEWFRAME, IEM_DSHOWEVENT);
    ASSERT_TRUE(ds.Connect());
    ds.Run();
    ASSERT_TRUE(sink.WaitForEvent());
    const int repaints = sink.Count(IEM_UPDATE);
    if (!render) {
      EXPECT_EQ(repaints, 0);
      continue;
    }
    // Nobody repainted, so the first request is the only one.
    EXPECT_EQ(repaints, 1);
    TCanvasSurface c(64, 24);
    ds.SetVideoPosition(RECT{0, 0, 64, 24}, RECT{0, 0, 64, 24});
    ds.RepaintVideo(sink.Wnd, c.DC);  // the last frame
    EXPECT_EQ(c.At(0, 0), kGreen);
    EXPECT_EQ(c.At(63, 23), kYellow);
    // After a repaint the next frame asks again.
    ds.Pause();
    ds.SetTimeFormat(tfFrame);
    ASSERT_TRUE(ds.SetPosition(3));
    sink.Seen.clear();
    ds.Run();
    ASSERT_TRUE(sink.WaitForEvent());
    EXPECT_EQ(sink.Count(IEM_UPDATE), 1);
  }
}

}  // namespace
