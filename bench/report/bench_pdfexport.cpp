// PDF export of picking-sheet reports of 100 and 1,000 pages, compressed or not, with fonts
// embedded or not: time per export, the peak memory of the process and the size of the file.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>

#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptview.h"
#include "report/output/rptexportpdf.h"
#include "bench/report/picksheet.h"

namespace {

// A picking sheet: page header with the page counter, and per row a framed line of five texts
// (number, photo file, size, copies, remark), 52 rows to a page.
std::unique_ptr<TrptReport> MakeSheet(int Pages) {
  auto r = MakePickingSheet(Pages, 52, "Picking sheet - page [Page#] of [TotalPages#]");
  r->PrepareReport();
  return r;
}

long PeakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_PdfExport(benchmark::State& State) {
  auto r = MakeSheet(static_cast<int>(State.range(0)));
  int64_t size = 0;
  for (auto _ : State) {
    TMemoryStream out;
    TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
    pdf.ShowDialog = false;
    pdf.Stream = &out;
    pdf.Compressed = State.range(1) != 0;
    pdf.EmbeddedFonts = State.range(2) != 0;
    r->PreviewPages()->Export(&pdf);
    size = out.Size();
  }
  State.counters["pages"] = r->PreviewPages()->PageCount();
  State.counters["bytes"] = static_cast<double>(size);
  State.counters["peak KiB"] = static_cast<double>(PeakKiB());
}
BENCHMARK(BM_PdfExport)
    ->ArgsProduct({{100, 1000}, {0, 1}, {0, 1}})
    ->ArgNames({"pages", "compressed", "embedded"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
