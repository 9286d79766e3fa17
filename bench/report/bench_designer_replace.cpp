// Replace All and Find in objects of the report designer, from 10^3 to 10^6 matches: the search
// and replacement alone (TTextSearch), the code tab's All (the script editor's text assembled,
// written back and coloured once), all matches on one line, and a page of 1,000 to 10,000 text
// objects searched and replaced by the designer window. "per match" (or per object) stays
// level while the work grows linearly.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/textsearch.h"
#include "platform/vcl/forms.h"
#include "platform/win/winuser.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/core/rptview.h"
#include "report/designer/rptcodeeditor.h"
#include "report/designer/rptdesigner.h"

namespace {

// Lines of "a b" with CR LF between them: one match of "a" a line.
std::string BenchReplaceLines(int64_t Lines) {
  std::string s;
  s.reserve(static_cast<size_t>(Lines) * 5);
  for (int64_t i = 0; i < Lines; ++i) s += i ? "\r\na b" : "a b";
  return s;
}

void BM_ReplaceAllText(benchmark::State& State) {
  const std::string text = BenchReplaceLines(State.range(0));
  const TTextSearch search("a", State.range(1) != 0);
  std::string out;
  size_t count = 0, last = 0;
  for (auto _ : State) {
    search.ReplaceAll(text, "xa", 0, out, count, last);
    benchmark::DoNotOptimize(out.data());
  }
  State.counters["matches"] = static_cast<double>(count);
  State.counters["per match"] = benchmark::Counter(static_cast<double>(count),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReplaceAllText)
    ->ArgsProduct({{1000, 10000, 100000, 1000000}, {1, 0}})
    ->ArgNames({"matches", "case"})
    ->Unit(benchmark::kMillisecond);

// All matches on one line of "a " pairs.
void BM_ReplaceAllOneLine(benchmark::State& State) {
  std::string text;
  for (int64_t i = 0; i < State.range(0); ++i) text += "a ";
  const TTextSearch search("a", true);
  std::string out;
  size_t count = 0, last = 0;
  for (auto _ : State) {
    search.ReplaceAll(text, "xa", 0, out, count, last);
    benchmark::DoNotOptimize(out.data());
  }
  State.counters["per match"] = benchmark::Counter(static_cast<double>(count),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReplaceAllOneLine)->Arg(30000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The script editor of the code tab: the script set, then All from its start (the text
// assembled, written back, coloured and the window painted once).
void BM_ReplaceAllCodeEditor(benchmark::State& State) {
  std::unique_ptr<TForm> form(new TForm(nullptr));
  form->SetBounds(0, 0, 900, 700);
  auto* ed = new TrptSyntaxMemo(form.get());
  ed->SetParent(form.get());
  ed->SetAlign(alClient);
  form->Show();
  Application()->ProcessMessages();
  ed->SetHighlightLanguage("PascalScript");
  const std::string text = BenchReplaceLines(State.range(0));
  const TTextSearch search("a", true);
  int count = 0;
  for (auto _ : State) {
    State.PauseTiming();
    ed->SetLinesText(text);
    State.ResumeTiming();
    count = ed->ReplaceAll(search, "xa", 1);
    UpdateWindow(ed->Handle());
  }
  State.counters["matches"] = count;
  State.counters["per match"] = benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate |
                                                                        benchmark::Counter::kInvert);
  form.reset();
  Application()->ProcessMessages();
}
BENCHMARK(BM_ReplaceAllCodeEditor)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The designer window on a page of N text objects "a b": Find in objects, Replace, All (every
// object replaced, the report marked modified once).
void BM_ReplaceAllInObjects(benchmark::State& State) {
  // The window's settings go to a folder of its own.
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("rptbenchfind_" + std::to_string(::getpid()));
  std::filesystem::create_directories(home / "config");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  const int n = static_cast<int>(State.range(0));
  {
    TrptReport report(nullptr);
    report.EngineOptions()->SilentMode = true;
    auto* page = new TrptReportPage(&report);
    page->SetName("Page1");
    page->SetParent(&report);
    auto* band = new TrptMasterData(&report);
    band->SetName("Rows");
    band->SetParent(page);
    band->SetBounds(0, 40, 700, 100);
    std::vector<TrptMemoView*> memos;
    for (int i = 0; i < n; ++i) {
      auto* m = new TrptMemoView(&report);
      memos.push_back(m);
      m->SetName("Memo" + std::to_string(i + 1));
      m->SetParent(band);
      m->SetBounds(10, 2, 300, 20);
    }
    std::unique_ptr<TrptDesignerForm> form(new TrptDesignerForm(nullptr, &report));
    form->Show();
    Application()->ProcessMessages();
    form->SetPage(report.PageAt(0));
    for (auto _ : State) {
      State.PauseTiming();
      for (TrptMemoView* m : memos) m->SetText("a b");
      form->FindTextValue = "a";
      form->ReplaceTextValue = "xa";
      form->FindCaseSensitive = false;
      form->FindReplace = true;
      form->FindReplaceAll = true;
      form->FindPosition = 0;
      State.ResumeTiming();
      form->FindText();
    }
    State.counters["per object"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate |
                                                                       benchmark::Counter::kInvert);
    form.reset();
    Application()->ProcessMessages();
  }
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
}
BENCHMARK(BM_ReplaceAllInObjects)->Arg(1000)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
