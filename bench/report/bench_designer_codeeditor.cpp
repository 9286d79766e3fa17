// The script editor's speed: opening a 5,000-line PascalScript script (colouring it whole and
// painting the window), and typing one character at its end (the whole text written back,
// recoloured, and the window painted), the designer's per-key cost.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/vcl/forms.h"
#include "platform/win/winuser.h"
#include "report/designer/rptcodeeditor.h"

namespace {

// A script of Lines lines in the shapes a report script has: handlers with comments, strings,
// numbers and statements.
std::string BenchScript(int Lines) {
  std::string s;
  int n = 0;
  while (n + 8 <= Lines - 3) {
    const std::string k = std::to_string(n);
    s += "procedure Memo" + k + "OnBeforePrint(Sender: TrptComponent);\n";
    s += "var\n  Total: Integer;  { running total of the band }\n";
    s += "begin\n";
    s += "  Total := Total + " + k + " * $1F;  // scaled\n";
    s += "  Memo" + k + ".Text := 'Total: ' + IntToStr(Total);\n";
    s += "end;\n\n";
    n += 8;
  }
  s += "begin\n";
  n += 1;
  while (n < Lines - 1) {
    s += "  ShowMessage('line " + std::to_string(n) + "');\n";
    ++n;
  }
  s += "end.";
  return s;
}

struct BenchEditor {
  BenchEditor() {
    Form = new TForm(nullptr);
    Form->SetBounds(0, 0, 900, 700);
    Ed = new TrptSyntaxMemo(Form);
    Ed->SetParent(Form);
    Ed->SetAlign(alClient);
    Form->Show();
    Application()->ProcessMessages();
    Ed->SetFocus();
    Ed->SetHighlightLanguage("PascalScript");
  }
  ~BenchEditor() {
    delete Form;
    Application()->ProcessMessages();
  }
  TForm* Form;
  TrptSyntaxMemo* Ed;
};

void BM_CodeEditorOpen5000Lines(benchmark::State& State) {
  BenchEditor b;
  const std::string script = BenchScript(5000);
  for (auto _ : State) {
    b.Ed->SetLinesText(script);
    UpdateWindow(b.Ed->Handle());
  }
  State.counters["lines"] = b.Ed->LineCount();
}
BENCHMARK(BM_CodeEditorOpen5000Lines)->Unit(benchmark::kMillisecond);

void BM_CodeEditorTypeAtEnd(benchmark::State& State) {
  BenchEditor b;
  b.Ed->SetLinesText(BenchScript(5000));
  const int last = b.Ed->LineCount();
  b.Ed->PlaceCaret(1, last);
  SendMessage(b.Ed->Handle(), WM_KEYDOWN, VK_END, 0);
  UpdateWindow(b.Ed->Handle());
  int typed = 0;
  for (auto _ : State) {
    SendMessage(b.Ed->Handle(), WM_CHAR, 'x', 0);
    UpdateWindow(b.Ed->Handle());
    if (++typed % 60 == 0) {
      // Keep the line short: a new line now and then, as a person writes.
      State.PauseTiming();
      SendMessage(b.Ed->Handle(), WM_KEYDOWN, VK_RETURN, 0);
      UpdateWindow(b.Ed->Handle());
      State.ResumeTiming();
    }
  }
  State.counters["lines"] = b.Ed->LineCount();
}
BENCHMARK(BM_CodeEditorTypeAtEnd)->Unit(benchmark::kMillisecond);

}  // namespace
