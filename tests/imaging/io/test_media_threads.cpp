// The frame count and times of a long damaged clip asked on one thread while another decodes past
// the damage. A clip of a coding whose picture headers are not read is read from its first packet
// as its frames are asked for; until a frame past damage the checks of its packets did not see is
// asked for, its count is the one the container gives (40 here), and then it becomes the
// decoder's (39). (An H.264 clip's headers are read: here they are not, so that its frames change.) That change happens on the thread that decodes (the caller of a seek,
// or the graph's own thread while it plays) while a player or a window asks for the frame count
// and times; each answer must come from the frames before or after the change, never from half of
// it. Under the thread sanitizer a read not ordered with that change is reported whenever it
// happens; without it the checks below see half a change only when the threads meet inside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "imaging/io/iemediagraph.h"

namespace media_threads {
namespace {

// Set once; waited for (against a hang only) by another thread.
class TEvent {
public:
  void Set() {
    std::lock_guard<std::mutex> lock(FLock);
    FSet = true;
    FChanged.notify_all();
  }
  bool Wait() {
    std::unique_lock<std::mutex> lock(FLock);
    return FChanged.wait_for(lock, std::chrono::minutes(2), [this] { return FSet; });
  }

private:
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FSet = false;
};

// What a thread asking for the frame count and times in a loop saw.
struct TAsked {
  int64_t Turns = 0;
  bool SawHeaders = false, SawDecoders = false;  // the counts before and after the change
  int64_t Faults = 0;
  std::ostringstream Wrong, Dropped;  // the first few faults, the others
  std::ostream& Fault() {
    Dropped.str("");
    return ++Faults <= 8 ? Wrong : Dropped;
  }
};

// One turn of asking: the count is one of the two, and the times of the frames both counts have
// rise, each found again by its time (both give the frames the same times); the duration ends
// after the last frame of the count asked.
void AskOnce(const TIEMediaGraph& Graph, int64_t Before, int64_t After, TAsked& Asked) {
  const int64_t n = Graph.FrameCount();
  if (n == Before) Asked.SawHeaders = true;
  else if (n == After) Asked.SawDecoders = true;
  else Asked.Fault() << " count " << n << ";";
  const int64_t both = std::min(Before, After);
  int64_t previous = -1;
  for (int64_t k = 0; k < both; ++k) {
    const int64_t t = Graph.FrameTime(k);
    if (t <= previous) Asked.Fault() << " time of " << k << " " << t << " after " << previous << ";";
    if (Graph.FrameAtTime(t) != k) Asked.Fault() << " frame at " << t << " is " << Graph.FrameAtTime(t) << ";";
    previous = t;
  }
  const int64_t duration = Graph.Duration();
  if (duration <= Graph.FrameTime(both - 1)) Asked.Fault() << " duration " << duration << ";";
  ++Asked.Turns;
}

struct TThreadCase {
  const char* Name;
  bool Playing;  // the change on the graph's thread while it plays, else on the caller of a seek
};

class MediaFramesAcrossThreads : public ::testing::TestWithParam<TThreadCase> {
protected:
  void SetUp() override { TIEMediaGraph::HeadersPlaceFrames = false; }
  void TearDown() override {
    TIEMediaGraph::DecodingThreads = 0;
    TIEMediaGraph::WholeDecodePixels = FSaved;
    TIEMediaGraph::HeadersPlaceFrames = true;
  }
  double FSaved = TIEMediaGraph::WholeDecodePixels;
};

TEST_P(MediaFramesAcrossThreads, CountAndTimesAreWholeWhileTheFramesChange) {
  const TThreadCase& c = GetParam();
  const char* src = std::getenv("ORVANTA_SOURCE_DIR");
  const std::string clip = std::string(src ? src : ".") + "/tests/imaging/io/clips/h264-720p-damaged-packet-13.mkv";
  // 1280 x 720, 40 packets, the 14th damaged: its decoder shows 39 frames. Read as a long clip.
  constexpr int64_t kHeaders = 40, kDecoders = 39;
  TIEMediaGraph::WholeDecodePixels = 1280.0 * 720.0 * 8;
  TIEMediaGraph::DecodingThreads = 1;
  TIEMediaGraph graph;
  std::string error;
  ASSERT_TRUE(graph.Open(clip, error)) << error;
  ASSERT_EQ(graph.FrameCount(), kHeaders) << "no frame past the damage asked for yet";
  TEvent complete;
  graph.OnEvent = [&complete](long Code) {
    if (Code == IEMediaEventComplete) complete.Set();
  };

  // The asking thread: one whole turn before the frames may change, then on until told to stop,
  // and a last turn after that.
  TEvent asking;
  std::atomic<bool> stop{false};
  TAsked asked;
  std::thread asker([&] {
    AskOnce(graph, kHeaders, kDecoders, asked);
    asking.Set();
    while (!stop.load()) AskOnce(graph, kHeaders, kDecoders, asked);
    AskOnce(graph, kHeaders, kDecoders, asked);
  });
  ASSERT_TRUE(asking.Wait());
  if (c.Playing) {
    // From a frame before the damage to the end, at the clip's pace, on the graph's thread.
    EXPECT_TRUE(graph.SeekFrame(10));
    graph.Run();
    EXPECT_TRUE(complete.Wait()) << "the graph did not reach the end";
    graph.Stop();
  } else {
    EXPECT_TRUE(graph.SeekFrame(kDecoders - 1)) << "the last frame";
  }
  stop = true;
  asker.join();

  EXPECT_EQ(graph.FrameCount(), kDecoders);
  EXPECT_TRUE(asked.SawHeaders && asked.SawDecoders) << "the asking thread ran across the change";
  EXPECT_EQ(asked.Faults, 0) << "answers from half a change, in " << asked.Turns << " turns:" << asked.Wrong.str();
}

const TThreadCase kThreadCases[] = {
    {"Seeking", false},
    {"Playing", true},
};

std::string ThreadCaseName(const ::testing::TestParamInfo<TThreadCase>& Info) { return Info.param.Name; }

INSTANTIATE_TEST_SUITE_P(Cases, MediaFramesAcrossThreads, ::testing::ValuesIn(kThreadCases), ThreadCaseName);

}  // namespace
}  // namespace media_threads
