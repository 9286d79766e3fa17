// Dense polylines stroked with wide dashed, dotted and solid pens: the stored zig-zag of 100,000
// points drawn with a 9 pixel dotted pen inside a picture of 96 x 64 (the vector-object fuzz
// target's), the same zig-zag dashed and solid, and the same again with every vertex moved out
// to a reach beyond the picture's top and bottom, so each segment crosses the picture from far
// above to far below. Each should cost what is drawn on the picture: the far zig-zags about what
// the near ones cost whatever the reach (the counter "dash periods" is what the drawing layer
// laid per draw, "runs" the polygons laid for the runs the dots make along each line, "dashes
// alone" the dashes laid each as a polygon of its own), the dotted and dashed ones a few times
// the solid one (their dots overlap where the solid pen's repeated segments are drawn once). A
// stored dashed star of 100,000 points laying its four spokes 25,000 times each (a 7.4 KB file)
// should cost about what a few passes of each spoke cost.
//
// Run from a Release build.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "imaging/codecs/iecodecs.h"
#include "imaging/core/iebitmap.h"
#include "imaging/views/imageryvect.h"
#include "platform/rtl/streams.h"
#include "platform/win/gdiplus.h"

namespace {

const bool kHeadless = (setenv("ORVANTA_DISPLAY", "headless", 1), true);

const char* const kPens[] = {"dotted", "dashed", "solid"};

// Arguments: the pen (0 dotted, 1 dashed, 2 solid), the reach beyond the picture (0: the stored
// zig-zag inside it), smoothing (0, 1).
void BM_DenseZigZag(benchmark::State& State) {
  (void)kHeadless;
  static const bool started = (IEImagingStartup(), true);
  (void)started;
  const int reach = static_cast<int>(State.range(1));
  State.SetLabel(std::string(kPens[State.range(0)]) + (reach ? ", reaching " + std::to_string(reach) : ", inside"));
  TImageryVect view(nullptr);
  view.GetIEBitmap()->Allocate(96, 64, ie24RGB);
  const std::filesystem::path file =
      std::filesystem::path(__FILE__).parent_path() / "data/dense-zigzag-100k-points-dotted-9px-pen.iev";
  try {
    TFileStream f(file.string(), fmOpenRead);
    if (!view.LoadFromStreamIEV(&f) || view.ObjectsCount() != 1) return State.SkipWithError("the file did not load");
  } catch (const std::exception& e) {
    return State.SkipWithError(e.what());
  }
  TIEVObject* o = view.GetObjectRecord(view.GetObjectAtDrawingOrder(0));
  o->PenStyle = State.range(0) == 0 ? psDot : State.range(0) == 1 ? psDash : psSolid;
  if (reach) {
    // The vertices on the top row go to the reach above the picture, the others as far below.
    int x1 = o->Points[0].X, x2 = x1;
    for (TIEPoint& p : o->Points) {
      p.Y = p.Y < 32 ? -reach : 64 + reach;
      x1 = std::min(x1, p.X), x2 = std::max(x2, p.X);
    }
    o->PointsBounds = TIERect{x1, -reach, x2, 64 + reach};
    o->X1 = x1, o->X2 = x2, o->Y1 = -reach, o->Y2 = 64 + reach;
  }
  view.SetObjAntialias(State.range(2) != 0);
  TIEBitmap canvas;
  canvas.Allocate(96, 64, ie24RGB);
  const unsigned long long periods = GdipDashPeriodsLaid(), pieces = GdipDashPiecesLaid(), alone = GdipDashesLaidAlone();
  for (auto _ : State) {
    State.PauseTiming();
    canvas.Fill(0xFFFFFF);
    State.ResumeTiming();
    view.CopyObjectsToBitmap(&canvas, false);
  }
  State.counters["dash periods"] =
      benchmark::Counter(static_cast<double>(GdipDashPeriodsLaid() - periods), benchmark::Counter::kAvgIterations);
  State.counters["runs"] =
      benchmark::Counter(static_cast<double>(GdipDashPiecesLaid() - pieces), benchmark::Counter::kAvgIterations);
  State.counters["dashes alone"] =
      benchmark::Counter(static_cast<double>(GdipDashesLaidAlone() - alone), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DenseZigZag)
    ->ArgsProduct({{0, 1, 2}, {0, 300, 3000, 30000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// A stored 7 KB file: a dashed polygon of 100,000 points going back and forth along four spokes
// of a star, from the middle of the picture of 96 x 64 to beyond its corners, each spoke passed
// 25,000 times with its dashes in another place each time. It should cost about what one pass of
// each spoke costs, as the spokes cover the same pixels every time. Argument: smoothing (0, 1).
void BM_DashedStarOfFourSpokes(benchmark::State& State) {
  (void)kHeadless;
  static const bool started = (IEImagingStartup(), true);
  (void)started;
  TImageryVect view(nullptr);
  view.GetIEBitmap()->Allocate(96, 64, ie24RGB);
  const std::filesystem::path file =
      std::filesystem::path(__FILE__).parent_path() / "data/dashed-star-polygon-100k-points-on-four-spokes.iev";
  try {
    TFileStream f(file.string(), fmOpenRead);
    if (!view.LoadFromStreamIEV(&f) || view.ObjectsCount() != 1) return State.SkipWithError("the file did not load");
  } catch (const std::exception& e) {
    return State.SkipWithError(e.what());
  }
  view.SetObjAntialias(State.range(0) != 0);
  State.SetLabel(State.range(0) ? "smoothed" : "not smoothed");
  TIEBitmap canvas;
  canvas.Allocate(96, 64, ie24RGB);
  const unsigned long long alone = GdipDashesLaidAlone(), walked = GdipDashesWalked();
  for (auto _ : State) {
    State.PauseTiming();
    canvas.Fill(0xFFFFFF);
    State.ResumeTiming();
    view.CopyObjectsToBitmap(&canvas, false);
  }
  State.counters["dashes walked"] =
      benchmark::Counter(static_cast<double>(GdipDashesWalked() - walked), benchmark::Counter::kAvgIterations);
  State.counters["dashes alone"] =
      benchmark::Counter(static_cast<double>(GdipDashesLaidAlone() - alone), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DashedStarOfFourSpokes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
