// The view's handlers of the media graph's messages: a new frame (8025) raises OnDShowNewFrame
// with the graph holding back further announcements meanwhile; a graph event (8026) raises
// OnDShowEvent; messages of a graph that is not connected, or no longer exists, raise nothing.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "imaging/io/iedshow.h"
#include "imaging/io/imageryio.h"
#include "viewtest.h"

namespace {

using viewtest::ViewFixture;

class ImageryViewVideo : public ViewFixture {
protected:
  void SetUp() override {
    ViewFixture::SetUp();
    char tmpl[] = "/tmp/orv_viewvideo_XXXXXX";
    Dir = ::mkdtemp(tmpl);
    Clip = Dir + "/clip.mkv";
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=32x24:rate=25 -frames:v 6 -c:v ffv1 " + Clip;
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void TearDown() override {
    std::filesystem::remove_all(Dir);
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

}  // namespace
