// The text export of Chinese text with the printer's code page (OEM) and without it: the same
// amount of text (Rows rows of 100 characters) drawn from 2,500 to 20,000 distinct characters.
// With the code page each character is looked up among what the code page shows and those it
// lacks are reported once each, so the time should stay level as the distinct characters grow
// and grow with the text only (4,000, 8,000 and 16,000 rows of 20,000 distinct characters).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/rtl/strings.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptview.h"
#include "report/output/rptexporttxt.h"

namespace {

std::string BenchTxtUtf8(char32_t C) {
  std::string s;
  s += static_cast<char>(0xE0 | (C >> 12));
  s += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
  s += static_cast<char>(0x80 | (C & 0x3F));
  return s;
}

// Rows rows of one memo of 100 Chinese characters, taken in turn from Distinct ideographs from
// U+4E00 on.
std::unique_ptr<TrptReport> MakeChineseRows(int Rows, int Distinct) {
  rptInstallEngine();
  auto r = std::make_unique<TrptReport>(nullptr);
  r->EngineOptions()->SilentMode = true;
  auto* data = new TrptUserDataSet(r.get());
  data->SetName("Data");
  data->Fields()->Add("text");
  data->RangeEnd = reCount;
  data->RangeEndCount = Rows;
  data->OnGetValue = [data, Distinct](const std::string&, Variant& V) {
    std::string text;
    for (int i = 0; i < 100; ++i)
      text += BenchTxtUtf8(static_cast<char32_t>(0x4E00 + (data->RecNo * 100 + i) % Distinct));
    V = Variant(text);
  };
  r->DataSets()->Add(data);
  auto* page = new TrptReportPage(r.get());
  page->SetParent(r.get());
  auto* master = new TrptMasterData(r.get());
  master->SetParent(page);
  master->SetBounds(0, 60, 700, 20);
  master->SetDataSet(data);
  auto* m = new TrptMemoView(r.get());
  m->SetParent(master);
  m->SetBounds(0, 0, 700, 18);
  m->SetText("[Data.\"text\"]");
  return r;
}

void BM_TxtExportChinese(benchmark::State& State) {
  const int rows = static_cast<int>(State.range(0));
  const int distinct = static_cast<int>(State.range(1));
  auto r = MakeChineseRows(rows, distinct);
  r->PrepareReport();
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/txtbenchXXXXXX";
  if (!::mkdtemp(folder.data())) {
    State.SkipWithError("no temporary folder");
    return;
  }
  for (auto _ : State) {
    TrptTXTExport txt(TrptCustomExportFilter::TUnregistered{});
    txt.ShowDialog = false;
    txt.ShowProgress = false;
    txt.OEMCodepage = State.range(2) != 0;
    txt.FileName = folder + "/chinese.txt";
    r->PreviewPages()->Export(&txt);
    if (txt.OEMCodepage && txt.Unrepresentable.size() != static_cast<size_t>(distinct) * 3)
      State.SkipWithError("not every character was reported once");
  }
  std::filesystem::remove_all(folder);
  State.counters["rows"] = rows;
  State.counters["distinct"] = distinct;
}
BENCHMARK(BM_TxtExportChinese)
    ->ArgsProduct({{4000}, {2500, 5000, 10000, 20000}, {1, 0}})
    ->Args({8000, 20000, 1})
    ->Args({16000, 20000, 1})
    ->Args({8000, 20000, 0})
    ->Args({16000, 20000, 0})
    ->ArgNames({"rows", "distinct", "oem"})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(1);

}  // namespace
