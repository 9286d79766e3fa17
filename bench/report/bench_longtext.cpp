// Long texts: one text object holding 128 KB, 512 KB and 1 MB of running text in one paragraph,
// laid out alone (the 600-dpi layout that wraps it into lines) and as a whole report (prepared,
// the object stretched and split over as many pages as it needs, and exported to PDF); the
// report also with Chinese text of no spaces and words broken. The time per kilobyte ("per KB")
// stays level while the cost grows with the text, and the reported complexity says how it grows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "platform/rtl/streams.h"
#include "platform/vcl/graphics.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptdrawtext.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptview.h"
#include "report/output/rptexportpdf.h"

namespace {

// Words of 1 to 12 letters separated by single spaces, from a fixed seed, Bytes long.
std::string RunningText(size_t Bytes) {
  std::mt19937 rnd(7);
  std::string s;
  s.reserve(Bytes + 16);
  while (s.size() < Bytes) {
    const int n = 1 + static_cast<int>(rnd() % 12);
    for (int i = 0; i < n; ++i) s += static_cast<char>('a' + rnd() % 26);
    s += ' ';
  }
  s.resize(Bytes);
  return s;
}

// Chinese characters and their commas and full stops, no spaces, from a fixed seed, about Bytes
// long.
std::string ChineseText(size_t Bytes) {
  static const char* const kHan[] = {"\xE4\xB8\xAD", "\xE6\x96\x87", "\xE5\xAD\x97", "\xE7\xAC\xA6",
                                     "\xE8\xA1\x8C", "\xE6\x9C\xAC", "\xEF\xBC\x8C", "\xE3\x80\x82"};
  std::mt19937 rnd(8);
  std::string s;
  s.reserve(Bytes + 16);
  while (s.size() < Bytes) s += kHan[rnd() % 8];
  return s;
}

void Report(benchmark::State& State, size_t Bytes) {
  State.SetComplexityN(static_cast<int64_t>(Bytes));
  // The time of an iteration per kilobyte of text.
  State.counters["per KB"] =
      benchmark::Counter(Bytes / 1024.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The layout alone: the renderer wraps the paragraph into lines of a 700-unit wide object.
void BM_LongTextLayout(benchmark::State& State) {
  const size_t bytes = static_cast<size_t>(State.range(0)) * 1024;
  const std::string text = RunningText(bytes);
  TFont font;
  font.SetName("Arial");
  font.SetSize(10);
  TrptDrawText* r = rptDrawText();
  size_t lines = 0;
  for (auto _ : State) {
    r->Acquire();
    r->AssignFont(&font);
    r->SetOptions(true, false, false, false, true, 0);
    r->SetSpacing(0, 0, 2);
    r->SetDimensions(1, 1, RECT{0, 0, 700, 1000}, RECT{0, 0, 700, 1000});
    r->SetText(std::vector<std::string>{text});
    lines = r->Lines().size();
    r->Release();
  }
  State.counters["lines"] = static_cast<double>(lines);
  Report(State, bytes);
}
BENCHMARK(BM_LongTextLayout)->Arg(128)->Arg(512)->Arg(1024)->Complexity()->Unit(benchmark::kMillisecond);

// The whole route: a report whose one data row holds the text in a stretching object that the
// band splits over pages, prepared and exported to PDF.
void LongTextToPdf(benchmark::State& State, const std::string& Text, bool WordBreak, const char* FontName) {
  const size_t bytes = Text.size();
  rptInstallEngine();
  int pages = 0;
  int64_t size = 0;
  for (auto _ : State) {
    auto r = std::make_unique<TrptReport>(nullptr);
    r->EngineOptions()->SilentMode = true;
    auto* data = new TrptUserDataSet(r.get());
    data->SetName("Data");
    data->RangeEnd = reCount;
    data->RangeEndCount = 1;
    r->DataSets()->Add(data);
    auto* page = new TrptReportPage(r.get());
    page->SetParent(r.get());
    auto* master = new TrptMasterData(r.get());
    master->SetParent(page);
    master->SetBounds(0, 0, 700, 20);
    master->SetDataSet(data);
    master->Stretched = true;
    master->AllowSplit = true;
    auto* m = new TrptMemoView(r.get());
    m->SetParent(master);
    m->SetBounds(0, 0, 700, 20);
    m->StretchMode = smActualHeight;
    m->AllowExpressions = false;
    m->WordBreak = WordBreak;
    m->Font()->SetName(FontName);
    m->SetText(Text);
    r->PrepareReport();
    TMemoryStream out;
    TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
    pdf.ShowDialog = false;
    pdf.Stream = &out;
    r->PreviewPages()->Export(&pdf);
    pages = r->PreviewPages()->PageCount();
    size = out.Size();
  }
  State.counters["pages"] = pages;
  State.counters["bytes"] = static_cast<double>(size);
  Report(State, bytes);
}
void BM_LongTextToPdf(benchmark::State& State) {
  LongTextToPdf(State, RunningText(static_cast<size_t>(State.range(0)) * 1024), false, "Arial");
}
BENCHMARK(BM_LongTextToPdf)->Arg(128)->Arg(512)->Arg(1024)->Complexity()->Unit(benchmark::kMillisecond)->Iterations(1);

// The same route with Chinese text (no spaces) and words broken, as a Chinese memo is set.
void BM_LongChineseToPdf(benchmark::State& State) {
  LongTextToPdf(State, ChineseText(static_cast<size_t>(State.range(0)) * 1024), true, "WenQuanYi Zen Hei");
}
BENCHMARK(BM_LongChineseToPdf)->Arg(128)->Arg(512)->Arg(1024)->Complexity()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
