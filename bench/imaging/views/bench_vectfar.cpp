// Vector objects whose dashed or dotted outlines reach far beyond the canvas: the two stored
// files of the fuzz target (a closed polyline with a vertex 3.6 million pixels off, a memo 786,462
// pixels tall with a dotted border) drawn into a picture of 96 x 64 (the fuzz target's) or
// 1920 x 1080, smoothed and not, beside ordinary dotted boxes drawn the same way: one of 100 x 100
// pixels, and one filled, covering the whole picture as the two files' objects do. Each should
// take about what the box of its size takes: only the dashes near the canvas are laid (the
// counter "dash periods" is what the drawing layer laid per draw). Burning objects into a large
// picture copies the picture a few times whatever the objects are.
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

const char* const kFiles[] = {"dashed-polygon-vertex-far-off.iev", "dotted-memo-border-786k-rows.iev",
                              "(a dotted box of 100 x 100)", "(a filled dotted box over the picture)"};

// Arguments: the object (0, 1: the files; 2, 3: the boxes), smoothing (0, 1), the picture (0:
// 96 x 64, 1: 1920 x 1080).
void BM_DrawFarDashedObject(benchmark::State& State) {
  (void)kHeadless;
  static const bool started = (IEImagingStartup(), true);
  (void)started;
  const int w = State.range(2) ? 1920 : 96, h = State.range(2) ? 1080 : 64;
  State.SetLabel(kFiles[State.range(0)]);
  TImageryVect view(nullptr);
  view.GetIEBitmap()->Allocate(w, h, ie24RGB);
  if (State.range(0) >= 2) {
    TIEVObject* t = view.GetObjectRecord(IEV_TEMPLATE);
    const TIEVObjectKind kept = t->Kind;
    t->Kind = iekBOX;
    TIEVObject* o = view.GetObjectRecord(view.AddObjectRecord(*t));
    t->Kind = kept;
    const bool whole = State.range(0) == 3;
    o->X1 = o->Y1 = whole ? -2 : 10;
    o->X2 = whole ? w + 2 : 110;
    o->Y2 = whole ? h + 2 : 110;
    o->PenStyle = psDot;
    if (whole) {
      o->BrushStyle = bsSolid;
      o->BrushColor = 0x80C0FF;
    }
  } else {
    const std::filesystem::path file =
        std::filesystem::path(__FILE__).parent_path() / "../../../fuzz/regressions/iev" / kFiles[State.range(0)];
    try {
      TFileStream f(file.string(), fmOpenRead);
      if (!view.LoadFromStreamIEV(&f)) return State.SkipWithError("the file did not load");
    } catch (const std::exception& e) {
      return State.SkipWithError(e.what());
    }
  }
  view.SetObjAntialias(State.range(1) != 0);
  TIEBitmap canvas;
  canvas.Allocate(w, h, ie24RGB);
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
BENCHMARK(BM_DrawFarDashedObject)->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace
