// What the media graph does to open a clip and seek in it, counted in pictures decoded
// (TIEMediaGraph::PicturesDecoded) and in the memory pages the system had to fault in: clips
// forged byte by byte (see mediaforge.h) whose pictures are junk, so that their decoder conceals
// damage in every key picture, as long clips (a lowered TIEMediaGraph::WholeDecodePixels) and as
// short ones read whole at opening. Whatever the work saved, every frame is the one the short
// clip's reading from its first packet gives.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "imaging/io/iemediagraph.h"
#include "iotestcodecs.h"
#include "mediaforge.h"

// A namespace of its own: the folder's test files are compiled together in unity batches.
namespace media_readings {
namespace {

using mediaforge::TClipShape;
using mediaforge::TCoding;
using mediaforge::TContainer;

class MediaReadings : public ::testing::Test {
protected:
  void SetUp() override {
    FSavedThreads = TIEMediaGraph::DecodingThreads;
    FSavedWhole = TIEMediaGraph::WholeDecodePixels;
    FSavedWholeForCases = FSavedWhole;
    TIEMediaGraph::DecodingThreads = 1;
  }
  void TearDown() override {
    TIEMediaGraph::DecodingThreads = FSavedThreads;
    TIEMediaGraph::WholeDecodePixels = FSavedWhole;
  }
  static std::string Write(const iotest::TTempDir& Dir, const std::string& Name, const std::string& Bytes) {
    const std::string path = Dir / Name;
    std::ofstream f(path, std::ios::binary);
    f.write(Bytes.data(), std::streamsize(Bytes.size()));
    return path;
  }
  // Every frame of the clip, sought in order, as the graph shows it (empty where a seek fails).
  static std::vector<std::vector<uint8_t>> Frames(TIEMediaGraph& Graph) {
    std::vector<std::vector<uint8_t>> frames(size_t(Graph.FrameCount()));
    for (int64_t f = 0; f < Graph.FrameCount(); ++f)
      if (Graph.SeekFrame(f)) Graph.CopyFrame(frames[size_t(f)]);
    return frames;
  }
  double FSavedWholeForCases = 0;  // the pixels of a clip read whole, as the graph has them

private:
  int FSavedThreads = 0;
  double FSavedWhole = 0;
};

// An MPEG-4 part 2 clip of intra pictures of junk every 28 packets between pictures not coded,
// whose times run back every 25 packets: its packets are suspect all over, so its groups of
// pictures are decoded around them at opening in one window from the first packet to the end.
// For a long clip that reading was made a second time by the clip's reader from the first packet
// (every picture twice); it is now taken as the reading it is, as a short clip's is.
TEST_F(MediaReadings, ALongClipReadWholeAroundItsSuspectsIsNotReadAgain) {
  iotest::TTempDir dir;
  TClipShape shape;
  shape.Coding = TCoding::Mpeg4;
  shape.Container = TContainer::Mkv;
  shape.Width = 320;
  shape.Height = 240;
  shape.Packets = 1024;
  shape.KeyEvery = 28;
  shape.Data = 200000;
  const std::string path = Write(dir, "suspects.mkv", mediaforge::MakeClip(shape, 11));
  const int64_t pictures = (shape.Packets + shape.KeyEvery - 1) / shape.KeyEvery;  // the intra ones

  // Short: read whole at opening.
  TIEMediaGraph whole;
  std::string error;
  ASSERT_TRUE(whole.Open(path, error)) << error;
  ASSERT_EQ(whole.FrameCount(), pictures);
  const std::vector<std::vector<uint8_t>> expected = Frames(whole);

  // Long: the same clip past the pixels read whole.
  TIEMediaGraph::WholeDecodePixels = 1e6;
  TIEMediaGraph graph;
  ASSERT_TRUE(graph.Open(path, error)) << error;
  ASSERT_EQ(graph.FrameCount(), pictures);
  // The reading around the suspects and the first frame; before, the reading from the first
  // packet again besides.
  EXPECT_LE(graph.PicturesDecoded(), pictures + 2) << "pictures decoded at opening";
  const int64_t opened = graph.PicturesDecoded();
  const std::vector<std::vector<uint8_t>> frames = Frames(graph);
  ASSERT_EQ(frames.size(), expected.size());
  for (size_t f = 0; f < frames.size(); ++f) {
    EXPECT_FALSE(frames[f].empty()) << "frame " << f;
    EXPECT_TRUE(frames[f] == expected[f]) << "frame " << f;
  }
  // Each frame in order is its own intra picture.
  EXPECT_LE(graph.PicturesDecoded() - opened, pictures) << "pictures decoded for the frames in order";
}

// Long groups of 4K pictures that skip every block, behind key pictures of junk. The first seek far
// into the clip reads it from its first packet until the bound on one operation's pictures stops
// that reading (at opening before, when the reading there met the damaged first key picture and
// went on); a seek into a later group restarts a decoder at the group's key picture, which it
// conceals: a frame decoded past that damage is not taken, and the frame is sought from the first
// packet instead, where the bound refuses it at once (see
// SeeksPastWhereTheBoundStoppedTheReadingDecodeNothing). Before, the decoder first went on to the
// frame through the rest of the group, a group's worth of 4K pictures for nothing; it now turns to
// the first packet at the damaged picture. The frames refused are the ones refused before.
TEST_F(MediaReadings, ASeekIntoAGroupWithADamagedKeyGoesToTheFirstPacketAtTheDamage) {
  iotest::TTempDir dir;
  for (const TContainer container : {TContainer::Ts, TContainer::Avi}) {
    TClipShape shape;
    shape.Coding = TCoding::H264;
    shape.Container = container;
    shape.Width = 3840;
    shape.Height = 2160;
    shape.Packets = 1024;
    shape.KeyEvery = 27;
    shape.Data = 2000;
    SCOPED_TRACE(mediaforge::ContainerName(shape.Container));
    const std::string path =
        Write(dir, std::string("junkkeys.") + mediaforge::ContainerName(shape.Container), mediaforge::MakeClip(shape, 13));
    TIEMediaGraph graph;
    std::string error;
    ASSERT_TRUE(graph.Open(path, error)) << error;
    ASSERT_EQ(graph.FrameCount(), 1024);
    // Frames deep in groups whose key pictures stand 24 and 26 pictures before them: the first
    // seek makes the reading from the first packet besides, some seventy pictures to the bound.
    for (const int64_t far : {int64_t(1023), int64_t(512)}) {
      const int64_t before = graph.PicturesDecoded();
      EXPECT_FALSE(graph.SeekFrame(far)) << far << ": past the bound, as before";
      EXPECT_LE(graph.PicturesDecoded() - before, (far == 1023 ? 80 : 0) + 2) << "pictures decoded for frame " << far;
    }
  }
}

// The first frame at opening: a short clip is read whole from its first packet on one thread,
// a long one by its own reader until it gives frame 0; the graph's decoder then restarted at the first packet and decoded that picture a
// second time. The frame is now the picture the reading gave: every picture decoded at opening
// is the reading's (before, one more), and the frames are those of the clip read whole.
TEST_F(MediaReadings, TheFirstFrameIsThePictureTheReadingAtOpeningGave) {
  iotest::TTempDir dir;
  struct TFirstCase {
    TCoding Coding;
    TContainer Container;
    uint32_t KeyEvery;
  };
  // Junk pictures (the reading meets damage at once and reads to the end), and raw ones (no damage:
  // the reading stops at frame 0).
  const TFirstCase cases[] = {{TCoding::H264, TContainer::Mkv, 16}, {TCoding::H264, TContainer::Ts, 0},
                              {TCoding::H264, TContainer::Avi, 8}, {TCoding::Raw, TContainer::Avi, 1}};
  for (const TFirstCase& fc : cases) {
    TClipShape shape;
    shape.Coding = fc.Coding;
    shape.Container = fc.Container;
    shape.Width = 320;
    shape.Height = 240;
    shape.Packets = 48;
    shape.KeyEvery = fc.KeyEvery;
    shape.Data = fc.Coding == TCoding::Raw ? 48 * 320 * 240 * 3 : 30000;
    SCOPED_TRACE(std::string(mediaforge::CodingName(shape.Coding)) + " in " + mediaforge::ContainerName(shape.Container));
    const std::string path =
        Write(dir, std::string("first.") + mediaforge::ContainerName(shape.Container), mediaforge::MakeClip(shape, 17));
    TIEMediaGraph::WholeDecodePixels = FSavedWholeForCases;
    TIEMediaGraph whole;
    std::string error;
    ASSERT_TRUE(whole.Open(path, error)) << error;
    EXPECT_EQ(whole.PicturesDecoded(), whole.FrameCount()) << "pictures decoded at opening, read whole";
    const std::vector<std::vector<uint8_t>> expected = Frames(whole);
    ASSERT_FALSE(expected.empty());

    TIEMediaGraph::WholeDecodePixels = 1e6;  // past 13 pictures: long
    TIEMediaGraph graph;
    ASSERT_TRUE(graph.Open(path, error)) << error;
    ASSERT_EQ(graph.FrameCount(), whole.FrameCount());
    const int64_t opened = graph.PicturesDecoded();
    std::vector<uint8_t> first;
    ASSERT_TRUE(graph.CopyFrame(first));
    EXPECT_TRUE(first == expected[0]) << "frame 0 at opening";
    // The reading's pictures: to frame 0. (Before the headers of H.264 pictures were read to
    // place the frames, a reading that met damage went on to the end: one picture a frame.)
    EXPECT_EQ(opened, 1) << "pictures decoded at opening, long";
    const std::vector<std::vector<uint8_t>> frames = Frames(graph);
    ASSERT_EQ(frames.size(), expected.size());
    for (size_t f = 0; f < frames.size(); ++f) EXPECT_TRUE(frames[f] == expected[f]) << "frame " << f;
  }
}

// The system's huge pages, where it gives them on request (transparent huge pages, "always" or
// "madvise"): the setting chosen is the one in brackets.
bool HugePagesOnRequest() {
  std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
  std::stringstream text;
  text << f.rdbuf();
  return text.str().find("[always]") != std::string::npos || text.str().find("[madvise]") != std::string::npos;
}

// The process's anonymous memory held in huge pages, in KB (0 where the system does not say).
int64_t AnonHugeKb() {
  std::ifstream f("/proc/self/smaps_rollup");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("AnonHugePages:", 0) == 0) return std::strtoll(line.c_str() + 14, nullptr, 10);
  return 0;
}

// The minor page faults of the calling thread so far.
int64_t ThreadPageFaults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return int64_t(u.ru_minflt);
}

// The picture buffers of a clip's decoders and the rows its frame is converted into are mapped
// in the system's huge pages where it gives them: a 4K picture's rows are some 6,000 pages of
// 4 KB, each faulted in the first time it is written (on a virtual machine some 5 to 10 ms a
// megabyte), a picture's planes some 3,000 more. Opening a 4K clip on one decoding thread
// faulted in some 21,000 pages (the rows, the decoder's pictures, FFmpeg's own tables and its
// look at the stream); now some 11,000, under twice the rows' pages. The frame is the same
// whichever pages hold it. Not counted under the sanitizers, whose shadow memory is faulted in
// beside every page.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kCountsFaults = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kCountsFaults = false;
#else
constexpr bool kCountsFaults = true;
#endif
#else
constexpr bool kCountsFaults = true;
#endif

TEST_F(MediaReadings, LargePicturesAndTheirRowsAreMappedInHugePages) {
  if (!HugePagesOnRequest()) GTEST_SKIP() << "the system gives no huge pages on request";
  iotest::TTempDir dir;
  TClipShape shape;
  shape.Coding = TCoding::H264;
  shape.Container = TContainer::Mkv;
  shape.Width = 3840;
  shape.Height = 2160;
  shape.Packets = 4;
  shape.Data = 2000;
  const std::string path = Write(dir, "fourk.mkv", mediaforge::MakeClip(shape, 17));
  // FFmpeg loaded and its tables made before counting.
  {
    TIEMediaGraph warm;
    std::string error;
    ASSERT_TRUE(warm.Open(path, error)) << error;
  }
  TIEMediaGraph graph;
  std::string error;
  const int64_t blocks = TIEMediaGraph::HugePageBlocks();
  const int64_t heapPlanes = TIEMediaGraph::HeapPicturePlanes();
  const int64_t hugeKb = AnonHugeKb();
  const int64_t before = ThreadPageFaults();
  ASSERT_TRUE(graph.Open(path, error)) << error;
  const int64_t faults = ThreadPageFaults() - before;
  // The rows and the planes of the pictures are asked of the system in huge pages: the rows in a
  // block of their own, the planes in blocks of their own or, where malloc gives them there, in
  // the room of its heap marked for huge pages when the media libraries were loaded.
  const int64_t ownBlocks = TIEMediaGraph::HugePageBlocks() - blocks;
  EXPECT_GE(ownBlocks, 1) << "blocks asked in huge pages to open the clip";
  EXPECT_GE(ownBlocks - 1 + TIEMediaGraph::HeapPicturePlanes() - heapPlanes, 1) << "planes in huge pages";
  // The system may still give small pages (its memory too broken up for 2 MB ones, or held by
  // others): the faults are counted only when it gave the huge pages asked for, some 20 MB of
  // them (the rows alone are 24 MB).
  const int64_t rowPages = int64_t(3840) * 2160 * 3 / 4096;
  if (kCountsFaults && AnonHugeKb() - hugeKb >= 16 * 1024) {
    EXPECT_LT(faults, 2 * rowPages) << "pages faulted in to open the clip and convert its first frame";
  }
  std::vector<uint8_t> first;
  ASSERT_TRUE(graph.CopyFrame(first));
  ASSERT_TRUE(graph.SeekFrame(3) && graph.SeekFrame(0));
  std::vector<uint8_t> again;
  ASSERT_TRUE(graph.CopyFrame(again));
  EXPECT_TRUE(first == again);
}

}  // namespace
}  // namespace media_readings
