// report_bench_sheet_pdf <pages> <file> [<header text>]: the picking sheet prepared and exported to a PDF file as a
// program of its own, as the application does it: the whole-process side of the sheet benchmark.
// Prints the process CPU milliseconds at three points: before the sheet is built (start-up),
// after preparing, and after the export.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "bench/report/picksheet.h"
#include "report/core/rptpreviewpages.h"
#include "report/output/rptexportpdf.h"

namespace {

double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <pages> <file> [<header text>]\n", argv[0]);
    return 2;
  }
  const double started = CpuMs();
  // 54 rows a page, as the cairo program draws them.
  const char* header = argc > 3 ? argv[3] : "Picking sheet - page [Page#]";
  auto r = MakePickingSheet(std::atoi(argv[1]), 54, header);
  if (!r->PrepareReport()) return 1;
  const double prepared = CpuMs();
  TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
  pdf.ShowDialog = false;
  pdf.FileName = argv[2];
  if (!r->PreviewPages()->Export(&pdf)) return 1;
  const double exported = CpuMs();
  std::printf("start %.3f prepare %.3f export %.3f\n", started, prepared - started, exported - prepared);
  return 0;
}
