// Video frames: a 1920 x 1080 H.264 clip of 120 frames (made by ffmpeg at start) read frame after
// frame through TIEDirectShow into one TIEBitmap (decode, conversion to 24-bit RGB, copy), and
// the same clip decoded by ffmpeg to its null output (decode only, plus the process start). Both
// decode with as many threads as there are processors. Run both to compare.
//
// Random access: a 1280 x 720 H.264 clip of 120 frames (B-frames, a key frame every 24) and the
// same clip with three packets damaged, each frame of it made current once in a scrambled order
// through TIEMediaGraph (decode from the key frame it needs, conversion, copy); and the opening
// of each, which reads the whole clip once. Both decode on one thread (a damaged clip always
// does), so that the processor times compare. The same encoding as a raw stream put in MP4 as it
// comes (every presentation time its decode time), scrambled likewise.
//
// The first seek far into a long clip: BM_LastFrameLong* below (400 frames of 720p); and, by
// hand, any clip: ORVANTA_BENCH_LONG_CLIP names it and ORVANTA_BENCH_FAR_FRAME the frame
// (BM_FirstFarSeekGiven: a graph opened and the frame made current, each iteration).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/io/iedshow.h"
#include "imaging/io/iemediagraph.h"

namespace {

constexpr int kVideoFrames = 120;

struct TVideoBenchClip {
  std::filesystem::path Dir;
  std::string File;
  bool Ready = false;
  TVideoBenchClip() {
    Dir = std::filesystem::temp_directory_path() / ("orv_bench_video_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    File = (Dir / "clip1080.mp4").string();
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v " +
                            std::to_string(kVideoFrames) + " -c:v libx264 -preset veryfast -pix_fmt yuv420p " + File;
    Ready = std::system(cmd.c_str()) == 0;
  }
  ~TVideoBenchClip() { std::filesystem::remove_all(Dir); }
};

TVideoBenchClip& Clip() {
  static TVideoBenchClip clip;
  return clip;
}

constexpr int kSeekFrames = 120;

// The random-access clips: undamaged, and with packets 13, 50 and 90 damaged by ffmpeg's noise
// filter (the encoder on four threads, which decide its slices and so what the damage hits); and
// the undamaged one as a raw stream put in MP4 as it comes.
struct TSeekBenchClips {
  std::filesystem::path Dir;
  std::string Clean, Damaged, Raw;
  bool Ready = false;
  TSeekBenchClips() {
    Dir = std::filesystem::temp_directory_path() / ("orv_bench_seek_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    Clean = (Dir / "clean.mkv").string();
    Damaged = (Dir / "damaged.mkv").string();
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v " +
                             std::to_string(kSeekFrames) + " -c:v libx264 -threads 4 -bf 3 -g 24 -crf 22 -pix_fmt yuv420p " + Clean;
    const std::string damage = "ffmpeg -nostdin -v error -y -i " + Clean +
                               " -c copy -bsf:v \"noise=amount=(eq(n\\,13)+eq(n\\,50)+eq(n\\,90))*20\" " + Damaged;
    const std::string stream = (Dir / "clean.h264").string();
    Raw = (Dir / "raw.mp4").string();
    const std::string raw = "ffmpeg -nostdin -v error -y -i " + Clean + " -c copy -bsf:v h264_mp4toannexb -f h264 " + stream +
                            " && ffmpeg -nostdin -v error -y -fflags +genpts -r 25 -i " + stream + " -c copy " + Raw;
    Ready = std::system(make.c_str()) == 0 && std::system(damage.c_str()) == 0 && std::system(raw.c_str()) == 0;
  }
  ~TSeekBenchClips() { std::filesystem::remove_all(Dir); }
};

TSeekBenchClips& SeekClips() {
  static TSeekBenchClips clips;
  return clips;
}

// Every frame once, in a scrambled order fixed for every run.
void ScrambledSeeks(benchmark::State& state, const std::string& File) {
  if (!SeekClips().Ready) return state.SkipWithError("ffmpeg could not make the clips");
  TIEMediaGraph::DecodingThreads = 1;
  TIEMediaGraph graph;
  std::string error;
  if (!graph.Open(File, error)) return state.SkipWithError(error.c_str());
  const int64_t n = graph.FrameCount();
  std::vector<int64_t> order(static_cast<size_t>(n));
  for (int64_t k = 0; k < n; ++k) order[static_cast<size_t>(k)] = k;
  uint32_t seed = 2024;
  for (int64_t k = n - 1; k > 0; --k) {
    seed = seed * 1103515245u + 12345u;
    std::swap(order[static_cast<size_t>(k)], order[(seed >> 8) % static_cast<uint32_t>(k + 1)]);
  }
  std::vector<uint8_t> pixels;
  for (auto _ : state) {
    for (const int64_t k : order)
      if (!graph.SeekFrame(k) || !graph.CopyFrame(pixels)) return state.SkipWithError("a frame failed");
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
void BM_ScrambledFramesUndamaged(benchmark::State& state) { ScrambledSeeks(state, SeekClips().Clean); }
void BM_ScrambledFramesDamaged(benchmark::State& state) { ScrambledSeeks(state, SeekClips().Damaged); }
void BM_ScrambledFramesRawMp4(benchmark::State& state) { ScrambledSeeks(state, SeekClips().Raw); }
BENCHMARK(BM_ScrambledFramesUndamaged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrambledFramesDamaged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrambledFramesRawMp4)->Unit(benchmark::kMillisecond);

void OpenClip(benchmark::State& state, const std::string& File) {
  if (!SeekClips().Ready) return state.SkipWithError("ffmpeg could not make the clips");
  TIEMediaGraph::DecodingThreads = 1;
  for (auto _ : state) {
    TIEMediaGraph graph;
    std::string error;
    if (!graph.Open(File, error)) return state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(graph.FrameCount());
  }
}
void BM_OpenUndamaged(benchmark::State& state) { OpenClip(state, SeekClips().Clean); }
void BM_OpenDamaged(benchmark::State& state) { OpenClip(state, SeekClips().Damaged); }
BENCHMARK(BM_OpenUndamaged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenDamaged)->Unit(benchmark::kMillisecond);

// Long clips: 1280 x 720 H.264 of 400 frames (over the 256 million pixels read whole at Open),
// undamaged and with packets 30, 200 and 330 damaged. Opening, and opening then making the last
// frame current (the clip read from its first packet to there, a damaged clip to its end).
constexpr int kLongFrames = 400;

struct TLongBenchClips {
  std::filesystem::path Dir;
  std::string Clean, Damaged;
  bool Ready = false;
  TLongBenchClips() {
    Dir = std::filesystem::temp_directory_path() / ("orv_bench_long_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    Clean = (Dir / "clean.mkv").string();
    Damaged = (Dir / "damaged.mkv").string();
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v " +
                             std::to_string(kLongFrames) + " -c:v libx264 -threads 4 -bf 3 -g 24 -crf 22 -pix_fmt yuv420p " + Clean;
    const std::string damage = "ffmpeg -nostdin -v error -y -i " + Clean +
                               " -c copy -bsf:v \"noise=amount=(eq(n\\,30)+eq(n\\,200)+eq(n\\,330))*20\" " + Damaged;
    Ready = std::system(make.c_str()) == 0 && std::system(damage.c_str()) == 0;
  }
  ~TLongBenchClips() { std::filesystem::remove_all(Dir); }
};

TLongBenchClips& LongClips() {
  static TLongBenchClips clips;
  return clips;
}

void OpenLong(benchmark::State& state, const std::string& File, bool LastFrame) {
  if (!LongClips().Ready) return state.SkipWithError("ffmpeg could not make the clips");
  TIEMediaGraph::DecodingThreads = 1;
  for (auto _ : state) {
    TIEMediaGraph graph;
    std::string error;
    if (!graph.Open(File, error)) return state.SkipWithError(error.c_str());
    // The frames counted at Open are the places' ones: the last of a damaged clip may be gone
    // once the clip was read past its damage.
    if (LastFrame && !graph.SeekFrame(graph.FrameCount() - 1) && !graph.SeekFrame(graph.FrameCount() - 1))
      return state.SkipWithError("the last frame failed");
    benchmark::DoNotOptimize(graph.FrameCount());
  }
}
void BM_OpenLongUndamaged(benchmark::State& state) { OpenLong(state, LongClips().Clean, false); }
void BM_OpenLongDamaged(benchmark::State& state) { OpenLong(state, LongClips().Damaged, false); }
void BM_LastFrameLongUndamaged(benchmark::State& state) { OpenLong(state, LongClips().Clean, true); }
void BM_LastFrameLongDamaged(benchmark::State& state) { OpenLong(state, LongClips().Damaged, true); }
BENCHMARK(BM_OpenLongUndamaged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenLongDamaged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LastFrameLongUndamaged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LastFrameLongDamaged)->Unit(benchmark::kMillisecond);

// By hand: the clip ORVANTA_BENCH_LONG_CLIP opened and its frame ORVANTA_BENCH_FAR_FRAME made
// current in a new graph each iteration, on as many decoding threads as processors.
void BM_FirstFarSeekGiven(benchmark::State& state) {
  const char* clip = std::getenv("ORVANTA_BENCH_LONG_CLIP");
  const char* frame = std::getenv("ORVANTA_BENCH_FAR_FRAME");
  if (!clip || !frame) return state.SkipWithError("ORVANTA_BENCH_LONG_CLIP and ORVANTA_BENCH_FAR_FRAME name the clip and frame");
  TIEMediaGraph::DecodingThreads = 0;
  for (auto _ : state) {
    TIEMediaGraph graph;
    std::string error;
    if (!graph.Open(clip, error)) return state.SkipWithError(error.c_str());
    if (!graph.SeekFrame(std::atoll(frame))) return state.SkipWithError("the frame failed");
    benchmark::DoNotOptimize(graph.CurrentFrame());
  }
}
BENCHMARK(BM_FirstFarSeekGiven)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime();

void BM_VideoFramesToBitmaps(benchmark::State& state) {
  if (!Clip().Ready) return state.SkipWithError("ffmpeg could not make the clip");
  TIEBitmap bmp;
  for (auto _ : state) {
    TIEDirectShow ds;
    ds.FileInput = Clip().File;
    ds.EnableSampleGrabber = true;
    if (!ds.Connect()) return state.SkipWithError("the clip does not play");
    ds.SetTimeFormat(tfFrame);
    const int64_t n = ds.GetDuration();
    for (int64_t k = 0; k < n; ++k) {
      if (!ds.SetPosition(k) || !ds.GetSample(&bmp)) return state.SkipWithError("a frame failed");
    }
    benchmark::DoNotOptimize(bmp.Scanline(0));
  }
  state.SetItemsProcessed(state.iterations() * kVideoFrames);
}
BENCHMARK(BM_VideoFramesToBitmaps)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegNullOutput(benchmark::State& state) {
  if (!Clip().Ready) return state.SkipWithError("ffmpeg could not make the clip");
  const std::string cmd = "ffmpeg -nostdin -v error -i " + Clip().File + " -f null -";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) return state.SkipWithError("ffmpeg failed");
  }
  state.SetItemsProcessed(state.iterations() * kVideoFrames);
}
BENCHMARK(BM_FfmpegNullOutput)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
