// Video frames: a 1920 x 1080 H.264 clip of 120 frames (made by ffmpeg at start) read frame after
// frame through TIEDirectShow into one TIEBitmap (decode, conversion to 24-bit RGB, copy), and
// the same clip decoded by ffmpeg to its null output (decode only, plus the process start). Both
// decode with as many threads as there are processors. Run both to compare.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "imaging/core/iebitmap.h"
#include "imaging/io/iedshow.h"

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
