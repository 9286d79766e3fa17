// Many objects in one band: a report of one row whose master band holds 2,500 to 20,000 small
// text objects (a grid of 100 a line), prepared, and prepared and exported to PDF. The time should
// grow with the objects (twice for twice as many), not with their square: "us per object" stays
// level. The same report is also saved as a template, loaded and prepared.
#include <benchmark/benchmark.h>

#include <time.h>

#include <memory>
#include <string>

#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptview.h"
#include "report/output/rptexportpdf.h"

namespace {

constexpr int kPerLine = 100;

// A report over one row whose master band holds Objects text objects of 7 x 5 units, 100 a
// line, each with its own text (the band is as tall as its lines).
std::unique_ptr<TrptReport> MakeBand(int Objects) {
  rptInstallEngine();
  auto r = std::make_unique<TrptReport>(nullptr);
  r->EngineOptions()->SilentMode = true;
  auto* data = new TrptUserDataSet(r.get());
  data->SetName("Data");
  data->RangeEnd = reCount;
  data->RangeEndCount = 1;
  r->DataSets()->Add(data);
  auto* page = new TrptReportPage(r.get());
  page->SetParent(r.get());
  // A page tall enough for the band in one piece.
  page->SetPaperHeight(30 + (Objects / kPerLine + 1) * 6 * 25.4 / 96);
  auto* master = new TrptMasterData(r.get());
  master->SetParent(page);
  master->SetBounds(0, 0, 700, (Objects / kPerLine + 1) * 6);
  master->SetDataSet(data);
  for (int i = 0; i < Objects; ++i) {
    auto* m = new TrptMemoView(r.get());
    m->SetParent(master);
    m->SetName("M" + IntToStr(i + 1));
    m->SetBounds((i % kPerLine) * 7, (i / kPerLine) * 6, 7, 5);
    m->SetText(IntToStr(i % 10));
  }
  return r;
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Range(1): 0 prepares only, 1 prepares and exports to PDF.
void BM_ManyObjectsInBand(benchmark::State& State) {
  const int objects = static_cast<int>(State.range(0));
  auto r = MakeBand(objects);
  double cpu = 0;
  for (auto _ : State) {
    const double start = CpuSeconds();
    r->PrepareReport();
    if (State.range(1) != 0) {
      TMemoryStream out;
      TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
      pdf.ShowDialog = false;
      pdf.Stream = &out;
      r->PreviewPages()->Export(&pdf);
      benchmark::DoNotOptimize(out.Size());
    }
    cpu += CpuSeconds() - start;
  }
  State.counters["objects"] = objects;
  State.counters["pages"] = r->PreviewPages()->PageCount();
  State.counters["us per object"] = cpu * 1e6 / static_cast<double>(State.iterations()) / objects;
}
BENCHMARK(BM_ManyObjectsInBand)
    ->ArgsProduct({{2500, 5000, 10000, 20000}, {0, 1}})
    ->ArgNames({"objects", "pdf"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The same report saved as a template and loaded again (every object named as it is read),
// then prepared: as a report of many objects is opened and run (a template holds at most
// 10,000 objects, so the sizes stop below).
void BM_LoadManyObjects(benchmark::State& State) {
  const int objects = static_cast<int>(State.range(0));
  TMemoryStream saved;
  MakeBand(objects)->SaveToStream(&saved);
  double cpu = 0;
  for (auto _ : State) {
    const double start = CpuSeconds();
    TrptReport r(nullptr);
    r.EngineOptions()->SilentMode = true;
    saved.SetPosition(0);
    r.LoadFromStream(&saved);
    r.PrepareReport();
    cpu += CpuSeconds() - start;
    if (!r.FindObject("M" + IntToStr(objects))) State.SkipWithError("the last object was not loaded");
  }
  State.counters["objects"] = objects;
  State.counters["us per object"] = cpu * 1e6 / static_cast<double>(State.iterations()) / objects;
}
BENCHMARK(BM_LoadManyObjects)
    ->ArgName("objects")
    ->Arg(1200)
    ->Arg(2400)
    ->Arg(4800)
    ->Arg(9600)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
