// Vector objects whose dashed or dotted outlines reach far beyond the canvas: the two stored
// files of the fuzz target (a closed polyline with a vertex 3.6 million pixels off, a memo 786,462
// pixels tall with a dotted border) drawn into a 1920 x 1080 picture, smoothed and not. Each
// should take a few milliseconds at most: only the dashes near the canvas are laid (the counter
// "dash periods" is what the drawing layer laid per draw).
//
// Run from a Release build.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "imaging/codecs/iecodecs.h"
#include "imaging/core/iebitmap.h"
#include "imaging/views/imageryvect.h"
#include "platform/rtl/streams.h"
#include "platform/win/gdi_surface.h"
#include "platform/win/gdiplus.h"

namespace {

const bool kHeadless = (setenv("ORVANTA_DISPLAY", "headless", 1), true);

const char* const kFiles[] = {"dashed-polygon-vertex-far-off.iev", "dotted-memo-border-786k-rows.iev"};

// Arguments: the file (0, 1), smoothing (0, 1).
void BM_DrawFarDashedObject(benchmark::State& State) {
  (void)kHeadless;
  static const bool started = (IEImagingStartup(), true);
  (void)started;
  const std::filesystem::path file =
      std::filesystem::path(__FILE__).parent_path() / "../../../fuzz/regressions/iev" / kFiles[State.range(0)];
  State.SetLabel(kFiles[State.range(0)]);
  TImageryVect view(nullptr);
  view.GetIEBitmap()->Allocate(1920, 1080, ie24RGB);
  try {
    TFileStream f(file.string(), fmOpenRead);
    if (!view.LoadFromStreamIEV(&f)) return State.SkipWithError("the file did not load");
  } catch (const std::exception& e) {
    return State.SkipWithError(e.what());
  }
  view.SetObjAntialias(State.range(1) != 0);
  TIEBitmap canvas;
  canvas.Allocate(1920, 1080, ie24RGB);
  const unsigned long long periods = GdipDashPeriodsLaid() + GdiDashRingPixels();
  for (auto _ : State) {
    State.PauseTiming();
    canvas.Fill(0xFFFFFF);
    State.ResumeTiming();
    view.CopyObjectsToBitmap(&canvas, false);
  }
  State.counters["dash periods"] = benchmark::Counter(
      static_cast<double>(GdipDashPeriodsLaid() + GdiDashRingPixels() - periods), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DrawFarDashedObject)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond);

}  // namespace
