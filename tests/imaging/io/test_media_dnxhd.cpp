// Video frames of DNxHD and DNxHR clips, which the media graph reads from the first packet to the
// frame a far seek asks for, though each packet is its own random-access point: its decoder
// refuses a packet (no frame out: the frames after it in a reading from the first packet are one
// on) for damage in the coded data of any of its rows of macroblocks, which no reading of the
// packet's headers, row table and sizes shows. A decoder started at the frame's own packet cannot
// know which packets before were refused, and would give the picture of a packet before ffmpeg's
// frame for every frame past such damage (a reader of the headers alone, tried, gave the wrong
// frame for every far frame of each damaged clip here). The clips are made by ffmpeg's encoder
// (DNxHR at 256x144, DNxHD at its fixed 1280x720) in MOV, MXF, Matroska and AVI, and damaged after
// they are made: noise on whole packets (ffmpeg's noise filter), and the coded data of every row,
// or of one row, changed with the headers left whole (each such packet refused). Every frame,
// sought any way, is the frame ffmpeg shows on one thread, the first far seek past the damage
// gives ffmpeg's frame, and the frame count a long clip gives once it has been read is ffmpeg's.
// Where that reading is given up at the bound on one operation, a frame past the packets known to
// give their pictures is refused, saying why, never shown as another frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "imaging/io/iemediagraph.h"
#include "iotestcodecs.h"
#include "mediaseeks.h"

using namespace iotest;

// A namespace of its own: the folder's test files are compiled together in unity batches.
namespace media_dnxhd {
namespace {

constexpr int kW = 256, kH = 144, kFrames = 100;
constexpr size_t kFrameBytes = size_t(kW) * kH * 3;

int Shell(const std::string& Cmd) { return std::system(Cmd.c_str()); }

uint32_t Be16(const std::vector<uint8_t>& B, size_t At) { return (uint32_t(B[At]) << 8) | B[At + 1]; }
uint32_t Be32(const std::vector<uint8_t>& B, size_t At) { return (Be16(B, At) << 16) | Be16(B, At + 2); }

// Where the DNxHD frame of the packet ffprobe places at Place begins: at its header's prefix
// (MXF and Matroska place the packet at their own header before it); Place + Size when none is
// within the packet's first bytes.
size_t FrameAt(const std::vector<uint8_t>& B, size_t Place, size_t Size) {
  for (size_t at = Place; at + 640 <= Place + Size && at < Place + 64; ++at)
    if (B[at] == 0 && B[at + 1] == 0 && B[at + 2] == 2 && B[at + 3] == 0x80) return at;
  return Place + Size;
}

// The rows of macroblocks of the DNxHD frame at From whose data ends where the next row's begins
// (every row but the last): where each begins, and where it ends. The frame's header (640 bytes)
// gives the count of rows at 0x16C and a table of where each row's data begins, from the header's
// end, at 0x170.
std::vector<std::pair<size_t, size_t>> RowsOf(const std::vector<uint8_t>& B, size_t From) {
  const size_t rows = Be16(B, From + 0x16C);
  std::vector<std::pair<size_t, size_t>> spans;
  for (size_t r = 0; r + 1 < rows; ++r)
    spans.emplace_back(From + 640 + Be32(B, From + 0x170 + 4 * r), From + 640 + Be32(B, From + 0x174 + 4 * r));
  return spans;
}

// How a clip is damaged after it is made, at packets kDamaged.
enum TDamage {
  kWhole,      // as made
  kNoise,      // ffmpeg's noise filter on each packet (headers and data alike)
  kRowsNoise,  // bytes of every row's coded data changed, the headers left whole: refused
  kOneRow      // bytes of a middle row's coded data changed: refused all the same
};

struct TDnxClip {
  const char* Name;
  const char* Ext;
  const char* Video;  // ffmpeg's video options
  TDamage Damage = kWhole;
};

void PrintTo(const TDnxClip& C, std::ostream* Os) { *Os << C.Name; }

// The packets damaged: apart, and before the far frames sought.
const std::vector<int> kDamaged = {17, 40, 41, 63};

constexpr const char* kLb = "-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p";
const TDnxClip kDnx[] = {
    {"LbMov", "mov", kLb},
    {"SqMxf", "mxf", "-c:v dnxhd -profile:v dnxhr_sq -pix_fmt yuv422p"},
    {"HqxMkv", "mkv", "-c:v dnxhd -profile:v dnxhr_hqx -pix_fmt yuv422p10le"},
    {"HqAvi", "avi", "-c:v dnxhd -profile:v dnxhr_hq -pix_fmt yuv422p"},
};
const TDnxClip kDamagedDnx[] = {
    {"NoiseMov", "mov", kLb, kNoise},
    {"RowsNoiseMov", "mov", kLb, kRowsNoise},
    {"RowsNoiseMxf", "mxf", kLb, kRowsNoise},
    {"OneRowMkv", "mkv", kLb, kOneRow},
};

// Damages the packets At of Clip where they stand (found where ffprobe places them) as Damage
// says; false when a packet or its rows are not found.
bool DamagePackets(const std::string& Clip, const std::vector<int>& At, TDamage Damage) {
  std::vector<uint8_t> bytes = ReadAll(Clip);
  std::vector<std::pair<size_t, size_t>> where;  // position, size
  if (!mediaseeks::PacketPlaces(Clip, bytes.size(), where)) return false;
  for (const int k : At) {
    if (size_t(k) >= where.size()) return false;
    const size_t from = FrameAt(bytes, where[size_t(k)].first, where[size_t(k)].second);
    if (from + 640 > where[size_t(k)].first + where[size_t(k)].second) return false;
    const auto rows = RowsOf(bytes, from);
    if (rows.size() < 3) return false;
    for (size_t r = 0; r < rows.size(); ++r) {
      if (Damage == kOneRow && r != rows.size() / 2) continue;
      for (size_t i = rows[r].first + 2; i < std::min(rows[r].second, bytes.size()); i += 5) bytes[i] ^= 0xA5;
    }
  }
  return mediaseeks::WriteBytes(Clip, bytes);
}

using mediaseeks::TMadeClip;

class MediaDnxhd : public mediaseeks::TMadeClipSuite<TDnxClip> {
protected:
  // The clips of C's table, each encoded, the damaged ones damaged, then ffmpeg's frames of all
  // of them in one run; C's, nil where it is missing.
  static const TMadeClip* Make(const TDnxClip& C) {
    return MadeFrom(C,
                    {{std::begin(kDnx), std::end(kDnx)},
                     {std::begin(kDamagedDnx), std::end(kDamagedDnx)}},
                    kFrames / 2, [](const TDnxClip& K, const std::string& Clip) -> size_t {
                      const std::string make = mediaseeks::MakeClipCommand(kW, kH, kFrames, K.Video,
                                                                           K.Damage == kNoise ? kDamaged : std::vector<int>{});
                      EXPECT_EQ(Shell(make + " " + Clip), 0) << make;
                      if (K.Damage != kWhole && K.Damage != kNoise) {
                        EXPECT_TRUE(DamagePackets(Clip, kDamaged, K.Damage)) << K.Name;
                      }
                      return kFrameBytes;
                    });
  }
};

// Every frame sought any way (read whole at opening and as its frames are asked for, on one
// decoding thread and on eight; as a person scrubs and in a scrambled order) is ffmpeg's, and a
// clip read as its frames are asked for counts ffmpeg's frames once it has been read to its end
// (at opening it counts its packets: the refused ones are not known before they are decoded).
TEST_P(MediaDnxhd, EveryFrameSoughtAnyWayIsFfmpegsOneThreadFrame) {
  if (!mediaseeks::FfmpegHasEncoder(" dnxhd ")) GTEST_SKIP() << "ffmpeg lacks the encoder dnxhd";
  const TMadeClip* made = Make(GetParam());
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  EXPECT_EQ(mediaseeks::NotFfmpegsAnyWay(made->Clip, made->Frames, kFrameBytes, made->N, 8, double(kW) * kH * 30, 97u, 13u, 40, true),
            "")
      << "frames that are not ffmpeg's on one thread, by the way they were sought";
}

// The first seek of a clip read as its frames are asked for, to frames past the damage (and near
// the end), gives ffmpeg's frame on one decoding thread and on eight. A decoder started at the
// frame's own packet of a damaged clip would give the picture of the packet one, two or four
// packets on: each packet its decoder refused before the frame moves ffmpeg's frames one on.
TEST_P(MediaDnxhd, FirstFarSeekIsFfmpegsFrame) {
  if (!mediaseeks::FfmpegHasEncoder(" dnxhd ")) GTEST_SKIP() << "ffmpeg lacks the encoder dnxhd";
  const TMadeClip* made = Make(GetParam());
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const int n = made->N;
  TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 30;
  const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(*made, kFrameBytes, {n - 1, n - 10, 50, 30}, n + 8, n + 8);
  EXPECT_EQ(seeks.Wrong, "") << "frames that are not ffmpeg's (frame/threads)";
}

// Processor time that passes only as the graph looks at it (some three times a packet read): an
// operation's 10 s are 150 looks, so a reading from the first packet stops some 50 packets in,
// before the damage at packet 63 and past that at 17, 40 and 41.
int64_t gLooks = 0;
int64_t CountedWork(bool Process) { return ++gLooks * (Process ? 8 : 1) * (TIEMediaGraph::OperationTimeoutMs / 150); }

// Where the clip's reading from the first packet is given up at the bound on one operation, every
// frame a seek shows is ffmpeg's, on one decoding thread and on eight: sought from the last frame
// back to the first (the first of them far past where that reading stops, which gives it up) and
// then one after another from the first, and one after another in a clip just opened (whose
// reading gives up once it meets the damage and reads on); a frame refused says why. Frames before
// the first damaged packet are shown whatever the order, and every frame of an undamaged clip
// sought one after another (each run from its own packet confirms the packet gives its picture,
// so the frames known to be placed right reach on). Before, a frame past where that reading
// departed from the places or stopped was decoded from its own packet, which the container marks a
// key frame, and in a damaged clip showed the picture of a packet before ffmpeg's frame.
TEST_P(MediaDnxhd, FramesPastWhereTheReadingStopsAreFfmpegsOrRefused) {
  if (!mediaseeks::FfmpegHasEncoder(" dnxhd ")) GTEST_SKIP() << "ffmpeg lacks the encoder dnxhd";
  const TDnxClip& c = GetParam();
  const TMadeClip* made = Make(c);
  ASSERT_TRUE(made != nullptr) << "the clip and ffmpeg's frames of it";
  const int n = made->N;
  TIEMediaGraph::WholeDecodePixels = double(kW) * kH * 30;
  int64_t (*const work)(bool) = TIEMediaGraph::WorkMs;
  std::vector<uint8_t> px;
  for (const int threads : {1, 8}) {
    for (const bool fresh : {false, true}) {
      TIEMediaGraph::DecodingThreads = threads;
      TIEMediaGraph graph;
      std::string error;
      ASSERT_TRUE(graph.Open(made->Clip, error)) << error;
      TIEMediaGraph::WorkMs = &CountedWork;
      for (const bool backward : fresh ? std::vector<bool>{false} : std::vector<bool>{true, false}) {
        SCOPED_TRACE(std::string(backward ? "backward" : fresh ? "onward" : "then onward") + ", threads " + std::to_string(threads));
        std::ostringstream wrong, unexplained, refused;
        int refusals = 0;
        for (int j = 0; j < n; ++j) {
          const int k = backward ? n - 1 - j : j;
          gLooks = 0;
          if (graph.SeekFrame(k)) {
            if (!graph.CopyFrame(px) || px.size() != kFrameBytes ||
                std::memcmp(px.data(), made->Frames.data() + size_t(k) * kFrameBytes, kFrameBytes) != 0)
              wrong << " " << k;
            continue;
          }
          ++refusals;
          const std::string why = graph.SeekError();
          if (why.find("Frame " + std::to_string(k) + " of ") != 0 || why.find("cannot be shown: ") == std::string::npos)
            unexplained << " " << k << ":\"" << why << "\"";
          if (c.Damage == kWhole ? !backward : k < kDamaged.front()) refused << " " << k;
        }
        EXPECT_EQ(wrong.str(), "") << "frames shown that are not ffmpeg's on one thread";
        EXPECT_EQ(unexplained.str(), "") << "refusals without their reason";
        EXPECT_EQ(refused.str(), "") << (c.Damage == kWhole ? "frames refused" : "frames before the damage refused");
        // The reading was given up: the far frames sought first are past where it stopped.
        if (backward) {
          EXPECT_GT(refusals, 0) << "frames refused";
        }
      }
      TIEMediaGraph::WorkMs = work;
    }
  }
}

std::string CaseName(const ::testing::TestParamInfo<TDnxClip>& Info) { return Info.param.Name; }

// A suite of each table, that CTest runs side by side (each makes its table's clips once).
INSTANTIATE_TEST_SUITE_P(Dnxhd, MediaDnxhd, ::testing::ValuesIn(kDnx), CaseName);
INSTANTIATE_TEST_SUITE_P(DamagedDnxhd, MediaDnxhd, ::testing::ValuesIn(kDamagedDnx), CaseName);

// ---- why a far seek reads from the first packet ----

// A DNxHD clip at 1280x720 (one of the coding's fixed sizes) whose packets' coded row data is
// changed, their headers left whole: ffmpeg's decoder shows no frame of them, and so the graph,
// whose first far seek past them gives ffmpeg's frame (the picture of a packet after the frame's
// own).
TEST(MediaDnxhdPackets, RowDamageTheHeadersDoNotShowIsRefused) {
  if (!mediaseeks::FfmpegHasEncoder(" dnxhd ")) GTEST_SKIP() << "ffmpeg lacks the encoder dnxhd";
  constexpr int w = 1280, h = 720, n = 24;
  constexpr size_t frameBytes = size_t(w) * h * 3;
  TTempDir dir;
  const double whole = TIEMediaGraph::WholeDecodePixels;
  for (const char* video : {"-c:v dnxhd -b:v 60M -pix_fmt yuv422p"}) {
    TMadeClip made;
    made.Clip = dir / "rows.mov";
    const std::string make = mediaseeks::MakeClipCommand(w, h, n, video, {}) + " " + made.Clip;
    ASSERT_EQ(Shell(make), 0) << make;
    const std::vector<int> damaged = {5, 6, 12};
    ASSERT_TRUE(DamagePackets(made.Clip, damaged, kOneRow)) << video;
    // The packets ffmpeg shows a frame of, by their places.
    std::vector<uint8_t> bytes = ReadAll(made.Clip);
    std::vector<std::pair<size_t, size_t>> packets;
    ASSERT_TRUE(mediaseeks::PacketPlaces(made.Clip, bytes.size(), packets) && packets.size() == size_t(n)) << video;
    std::set<size_t> shown;
    std::istringstream frames(mediaseeks::CommandOutput("ffprobe -v quiet -threads 1 -select_streams v:0 -show_entries frame=pkt_pos -of csv=p=0 " + made.Clip));
    for (std::string line; std::getline(frames, line);)
      if (!line.empty() && line[0] != 'N') shown.insert(size_t(std::stoull(line)));
    std::ostringstream refused;
    for (size_t p = 0; p < packets.size(); ++p)
      if (!shown.count(packets[p].first)) refused << " " << p;
    EXPECT_EQ(refused.str(), " 5 6 12") << video << ": the packets ffmpeg shows no frame of";
    const std::string raw = dir / "rows.raw";
    const std::string decode = "ffmpeg -nostdin -v quiet -y -threads 1 -i " + made.Clip + " -fps_mode passthrough -pix_fmt bgr24 -f rawvideo " + raw;
    ASSERT_EQ(Shell(decode), 0) << decode;
    made.Frames = ReadAll(raw);
    made.N = int(made.Frames.size() / frameBytes);
    ASSERT_EQ(made.N, n - 3) << video;
    TIEMediaGraph::WholeDecodePixels = double(w) * h * 10;
    const mediaseeks::TFirstSeeks seeks = mediaseeks::FirstSeeks(made, frameBytes, {made.N - 1, 15}, n, n);
    TIEMediaGraph::WholeDecodePixels = whole;
    TIEMediaGraph::DecodingThreads = 0;
    EXPECT_EQ(seeks.Wrong, "") << video << ": frames that are not ffmpeg's (frame/threads)";
  }
}

}  // namespace
}  // namespace media_dnxhd
