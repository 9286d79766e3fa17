// The workbook export of picking sheets of 12,500 to 100,000 rows, by both writers (grouped and
// cell by cell): its time should grow with the rows, not with their square. "us per row" is the
// time of one export over its rows.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/win/spreadsheet.h"
#include "report/core/rptclass.h"
#include "report/core/rptpreviewpages.h"
#include "report/output/rptexportxls.h"
#include "bench/report/picksheet.h"

namespace {

void BM_XlsxExport(benchmark::State& State) {
  const int rows = static_cast<int>(State.range(0));
  auto r = MakePickingSheet((rows + 51) / 52, 52, "Picking sheet - page [Page#]");
  r->PrepareReport();
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/xlsxbenchXXXXXX";
  if (!::mkdtemp(folder.data())) {
    State.SkipWithError("no temporary folder");
    return;
  }
  SetSpreadsheetFolder(folder);
  double seconds = 0;
  for (auto _ : State) {
    TrptXLSExport xls(TrptCustomExportFilter::TUnregistered{});
    xls.ShowDialog = false;
    xls.ShowProgress = false;
    xls.FastExport = State.range(1) != 0;
    xls.FileName = folder + "/sheet.xlsx";
    const auto start = std::chrono::steady_clock::now();
    if (!r->PreviewPages()->Export(&xls)) State.SkipWithError("the export failed");
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  SetSpreadsheetFolder("");
  std::filesystem::remove_all(folder);
  State.counters["rows"] = rows;
  State.counters["us per row"] = seconds * 1e6 / static_cast<double>(State.iterations()) / rows;
}
BENCHMARK(BM_XlsxExport)
    ->ArgsProduct({{12500, 25000, 50000, 100000}, {1, 0}})
    ->ArgNames({"rows", "fast"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
