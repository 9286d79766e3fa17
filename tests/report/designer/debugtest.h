// Driving a script debug run from inside its nested message loops. The run itself (and the
// modal preview it opens) blocks the test, so a one-millisecond timer acts from inside the
// loops: at each pause of the debugger it runs the next step of a list (each step ends by
// releasing the pause: step, run on or stop); while the report is still to be prepared it moves
// the pretend clock on; once every step is used and the report is prepared it closes the preview.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/win/winuser.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/core/rptservices.h"
#include "report/core/rptview.h"
#include "report/output/rptoutputhooks.h"
#include "report/output/rptpreview.h"
#include "report/output/rptpreviewform.h"
#include "script/sc_iinterpreter.h"

// A script in one of the four languages, with the lines the tests stop at.
struct TDebugScript {
  std::string Language;
  std::vector<std::string> Lines;
  int First;   // the first executed line of the main program: n := 1
  int Second;  // n := n + 1
  int Third;   // n := n * 10
};

// n starts at 1, becomes 2, then 20.
inline std::vector<TDebugScript> DebugScripts() {
  return {
      {"PascalScript", {"var n: Integer;", "begin", "  n := 1;", "  n := n + 1;", "  n := n * 10;", "end."}, 3, 4, 5},
      {"JScript", {"var n;", "n = 1;", "n = n + 1;", "n = n * 10;"}, 2, 3, 4},
      {"C++Script", {"int n;", "{", "  n = 1;", "  n = n + 1;", "  n = n * 10;", "}"}, 3, 4, 5},
      {"BasicScript", {"dim n", "n = 1", "n = n + 1", "n = n * 10"}, 2, 3, 4},
  };
}

class TDebugDriver {
public:
  std::vector<std::function<void()>> Steps;
  std::function<bool()> Paused;   // the debugger waits at a line
  std::function<void()> Release;  // runs on from a pause no step was written for
  // Asked first at every turn; true when it acted (a window opened from a step, say).
  std::function<bool()> Interject;
  TrptReport* Report = nullptr;
  size_t Used = 0;
  int Unexpected = 0;
  bool GaveUp = false;
  int ShownPages = -1;  // the pages the preview window listed when it was closed

  void Start() {
    FTimer = std::make_unique<TTimer>(nullptr);
    FTimer->SetInterval(1);
    FTimer->SetOnTimer([this](TObject*) { Tick(); });
  }
  void Stop() { FTimer.reset(); }

  static TrptPreviewForm* OpenPreview() {
    for (int i = 0; i < Screen()->FormCount(); ++i)
      if (auto* f = dynamic_cast<TrptPreviewForm*>(Screen()->Forms(i)))
        if (f->Visible()) return f;
    return nullptr;
  }

private:
  void Tick() {
    if (Interject && Interject()) return;
    if (Paused && Paused()) {
      if (Used < Steps.size()) {
        Steps[Used++]();
      } else {
        ++Unexpected;
        if (Release) Release();
      }
      return;
    }
    TrptPreviewForm* f = OpenPreview();
    // Prepared, or ended by a stop (the preview then shows what was built, maybe nothing).
    bool prepared = Report && ((Report->PreviewPages() && Report->PreviewPages()->PageCount() > 0) ||
                               Report->Terminated());
    if (f && !f->Preview->Running() && ((Used == Steps.size() && prepared) || ++FIdle > 2000)) {
      GaveUp = FIdle > 2000;
      ShownPages = f->Preview->Workspace()->PageList()->Count();
      f->Close();
      return;
    }
    // Every other turn only: the clock moved on in this timer makes this timer due again at
    // once, and the queue hands out the first due timer, so the report's own timer gets its turn
    // in between.
    FAdvance = !FAdvance;
    if (FAdvance) AdvanceMessageClock(60);
  }
  std::unique_ptr<TTimer> FTimer;
  int FIdle = 0;
  bool FAdvance = false;
};

// A report with one page, a data band of one row holding Memo1, run silently without a
// progress window; the preview is the modal preview window.
class ScriptReportFixture : public ::testing::Test {
protected:
  void SetUp() override {
    rptInstallReportOutput();
    ResetInputState();
    Report = std::make_unique<TrptReport>(nullptr);
    auto* page = new TrptReportPage(Report.get());
    page->SetName("Page1");
    page->SetParent(Report.get());
    page->SetDefaults();
    auto* data = new TrptMasterData(Report.get());
    data->SetName("MasterData1");
    data->SetParent(page);
    data->SetBounds(0, 40, 700, 30);
    data->SetRowCount(1);
    Memo1 = new TrptMemoView(Report.get());
    Memo1->SetName("Memo1");
    Memo1->SetParent(data);
    Memo1->SetBounds(10, 5, 200, 20);
    Memo1->SetText("Sheet");
    Report->ShowProgress = false;
    Report->EngineOptions()->SilentMode = true;
    Driver.Report = Report.get();
    // The script's variables are gone once the run is over (the report is reloaded): the value
    // of n is read when the report is complete.
    Report->OnEndDoc = [this](TObject*) { Final = VarToStr(Report->Script()->Evaluate("n")); };
  }
  void TearDown() override {
    Driver.Stop();
    Application()->ProcessMessages();
    ResetInputState();
  }
  void SetScript(const TDebugScript& S) {
    Report->ScriptLanguage = S.Language;
    Report->ScriptText()->Clear();
    for (const std::string& l : S.Lines) Report->ScriptText()->Add(l);
  }

  std::unique_ptr<TrptReport> Report;
  TrptMemoView* Memo1 = nullptr;
  TDebugDriver Driver;
  std::string Final;  // n when the report was complete
};
