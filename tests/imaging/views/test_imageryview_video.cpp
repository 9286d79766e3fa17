// The view's handlers of the media graph's messages: a new frame (8025) raises OnDShowNewFrame
// with the graph holding back further announcements meanwhile; a graph event (8026) raises
// OnDShowEvent; messages of a graph that is not connected, or no longer exists, raise nothing.
// With the render-video flag on, the view paints the graph's current frame fitted into its client
// area.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "imaging/io/iedshow.h"
#include "imaging/io/imageryio.h"
#include "viewtest.h"
#include "tests/support/tempfolder.h"

namespace {

using viewtest::ViewFixture;

class ImageryViewVideo : public ViewFixture {
protected:
  void SetUp() override {
    ViewFixture::SetUp();
    ASSERT_TRUE(Folder.Made());
    Dir = Folder.Path();
    Clip = Dir + "/clip.mkv";
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=32x24:rate=25 -frames:v 6 -c:v ffv1 " + Clip;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void TearDown() override {
    ViewFixture::TearDown();
  }
  // Pumps messages until Done (bounded generously: the graph plays at the clip's pace).
  template <class F>
  bool RunUntil(F Done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!Done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      Run();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Run();
    return true;
  }
  TTestFolder Folder{"orv_viewvideo_"};
  std::string Dir, Clip;
};

TEST_F(ImageryViewVideo, NewFramesAndTheEndReachTheViewsEvents) {
  TIEDirectShow* ds = View->GetIO()->GetDShowParams();
  ASSERT_EQ(ds->NotifyWindow(), View->Handle());
  EXPECT_EQ(ds->NewFrameMessage(), 8025u);
  EXPECT_EQ(ds->EventMessage(), 8026u);
  ds->FileInput = Clip;
  ds->EnableSampleGrabber = true;
  ASSERT_TRUE(ds->Connect()) << ds->LastError();
  int frames = 0, events = 0;
  bool acceptedInside = true;
  View->OnDShowNewFrame = [&](TObject* Sender) {
    EXPECT_EQ(Sender, View);
    acceptedInside = acceptedInside && ds->AcceptNextFrame.load();
    ++frames;
  };
  View->OnDShowEvent = [&](TObject* Sender) {
    EXPECT_EQ(Sender, View);
    ++events;
  };
  ds->Run();
  ASSERT_TRUE(RunUntil([&] { return events > 0; }));
  EXPECT_EQ(frames, 5);  // the frames after the current one
  EXPECT_EQ(events, 1);
  EXPECT_FALSE(acceptedInside);  // held back while the handler ran
  EXPECT_TRUE(ds->AcceptNextFrame.load());

  // Not connected: the messages raise nothing, and frames are accepted again afterwards.
  ds->Disconnect();
  PostMessage(View->Handle(), 8025, 0, reinterpret_cast<LPARAM>(ds));
  PostMessage(View->Handle(), 8026, 0, reinterpret_cast<LPARAM>(ds));
  Run();
  EXPECT_EQ(frames, 5);
  EXPECT_EQ(events, 1);
  EXPECT_TRUE(ds->AcceptNextFrame.load());
}

TEST_F(ImageryViewVideo, MessagesOfAGraphThatIsGoneAreDropped) {
  int frames = 0, events = 0;
  View->OnDShowNewFrame = [&](TObject*) { ++frames; };
  View->OnDShowEvent = [&](TObject*) { ++events; };
  auto* ds = new TIEDirectShow();
  ds->FileInput = Clip;
  ASSERT_TRUE(ds->Connect());
  const LPARAM gone = reinterpret_cast<LPARAM>(ds);
  PostMessage(View->Handle(), 8025, 0, gone);
  delete ds;
  PostMessage(View->Handle(), 8026, 0, gone);
  int local = 0;
  PostMessage(View->Handle(), 8025, 0, reinterpret_cast<LPARAM>(&local));
  Run();
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(events, 0);
}

// A clip of two halves: red | blue for frames 0 to 2, green | yellow for 3 to 5 (lossless RGB).
class ImageryViewRenderer : public ImageryViewVideo {
protected:
  void SetUp() override {
    ImageryViewVideo::SetUp();
    Halves = Dir + "/halves.mkv";
    const std::string cmd =
        "ffmpeg -nostdin -v error -y -filter_complex \"color=c=red:s=32x24:r=25:d=0.12[a];"
        "color=c=blue:s=32x24:r=25:d=0.12[b];[a][b]hstack[t];color=c=lime:s=32x24:r=25:d=0.12[c];"
        "color=c=yellow:s=32x24:r=25:d=0.12[d];[c][d]hstack[u];[t][u]concat=n=2\" -c:v ffv1 -pix_fmt bgr0 " +
        Halves;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  static bool Is(TIERGBPixel p, int r, int g, int b) { return p.r == r && p.g == g && p.b == b; }
  std::string Halves;
};

TEST_F(ImageryViewRenderer, PaintsTheFrameFittedIntoTheView) {
  Load(40, 30);  // the view's own picture, covered by the video
  TIEDirectShow* ds = View->GetIO()->GetDShowParams();
  ds->FileInput = Halves;
  ds->RenderVideo = true;
  ASSERT_TRUE(ds->Connect()) << ds->LastError();
  // 64 x 24 in 400 x 300: 400 x 150 from row 75.
  PaintNow();
  EXPECT_TRUE(Is(Screen(0, 75), 255, 0, 0));
  EXPECT_TRUE(Is(Screen(199, 224), 255, 0, 0));
  EXPECT_TRUE(Is(Screen(200, 75), 0, 0, 255));
  EXPECT_TRUE(Is(Screen(399, 224), 0, 0, 255));
  for (int y : {74, 225}) {
    EXPECT_FALSE(Is(Screen(100, y), 255, 0, 0)) << y;
    EXPECT_FALSE(Is(Screen(300, y), 0, 0, 255)) << y;
  }

  // A seek shows its frame.
  ds->SetTimeFormat(tfFrame);
  ASSERT_TRUE(ds->SetPosition(3));
  EXPECT_TRUE(Is(Screen(100, 150), 0, 255, 0));
  EXPECT_TRUE(Is(Screen(300, 150), 255, 255, 0));

  // Played to its end: the last frame.
  ASSERT_TRUE(ds->SetPosition(0));
  int events = 0;
  View->OnDShowEvent = [&](TObject*) { ++events; };
  ds->Run();
  ASSERT_TRUE(RunUntil([&] { return events > 0; }));
  EXPECT_EQ(ds->GetPosition(), 5);
  EXPECT_TRUE(Is(Screen(100, 150), 0, 255, 0));
  EXPECT_TRUE(Is(Screen(300, 150), 255, 255, 0));
}

TEST_F(ImageryViewRenderer, WithoutTheRenderFlagOrAGraphTheViewShowsItsPicture) {
  Load(40, 30);
  const TIERGBPixel own = Screen(100, 150);
  ASSERT_FALSE(Is(own, 255, 0, 0));
  TIEDirectShow* ds = View->GetIO()->GetDShowParams();
  ds->FileInput = Halves;
  ds->EnableSampleGrabber = true;
  ASSERT_TRUE(ds->Connect());  // render flag off
  const TIERGBPixel p = Screen(100, 150);
  EXPECT_TRUE(p.r == own.r && p.g == own.g && p.b == own.b);
  ds->RenderVideo = true;  // set after the graph was built: no renderer in it
  EXPECT_FALSE(Is(Screen(100, 150), 255, 0, 0));
  ASSERT_TRUE(ds->Connect());
  EXPECT_TRUE(Is(Screen(100, 150), 255, 0, 0));
  ds->Disconnect();  // the video leaves the view
  const TIERGBPixel q = Screen(100, 150);
  EXPECT_TRUE(q.r == own.r && q.g == own.g && q.b == own.b);
}

}  // namespace
