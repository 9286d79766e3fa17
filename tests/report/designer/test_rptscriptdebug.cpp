// The script debugger over a report run into the modal preview: stops at each executed line or
// at the run-to line, in each of the four languages; run on, stop, and lines of expression
// functions passed over.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "debugtest.h"
#include "report/designer/rptcodeeditor.h"
#include "report/designer/rptscriptdebug.h"
#include "script/sc_iinterpreter.h"

namespace {

// The fixture puts a form with a script memo around the report and binds a debugger to both.
// RunAll starts the driver and then RunScript, which returns only when the preview run is over.
// Meanwhile the driver performs Driver.Steps at the pauses, and each step must resume or stop the
// run through Dbg. A test therefore loads a script and sets its steps before RunAll, and checks
// what they recorded after it.
class ScriptDebuggerTest : public ScriptReportFixture {
protected:
  void SetUp() override {
    ScriptReportFixture::SetUp();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBounds(0, 0, 600, 400);
    Code = new TrptSyntaxMemo(Form.get());
    Code->SetParent(Form.get());
    Code->SetAlign(alClient);
    Form->Show();
    Dbg = std::make_unique<TrptScriptDebugger>(Report.get(), Code, Form.get(), Running, FirstStop, Waiting);
    // The memo's text goes to the report first, so the script that is compiled and run is the one
    // whose lines the memo marks. The modal preview starts only when compilation succeeds.
    Dbg->PreviewRun = [this] {
      Report->SetScriptText(Code->Lines());
      if (Dbg->CompileScript([this] { ++CodeShown; })) Dbg->RunModalPreview();
    };
    Driver.Paused = [this] { return Dbg->Waiting(); };
    Driver.Release = [this] { Dbg->RunScript(false); };
  }
  // The order matters: the driver's hooks call through Dbg, Dbg was given the memo and the report,
  // and the form owns the memo. Each is released before what it depends on.
  void TearDown() override {
    Driver.Stop();
    Dbg.reset();
    Form.reset();
    ScriptReportFixture::TearDown();
  }
  void Load(const TDebugScript& S) {
    SetScript(S);
    Code->SetLines(Report->ScriptText());
  }
  // Records where a pause is, then releases it with Step (true) or Run (false).
  std::function<void()> Note(bool Step) {
    // Line and value are read before RunScript because that call resumes the script. A pause comes
    // before its line is executed, so n still holds the result of the line before.
    return [this, Step] {
      Stops.push_back(Code->DebugLine());
      Values.push_back(VarToStr(Report->Script()->Evaluate("n")));
      Dbg->RunScript(Step);
    };
  }
  void RunAll(bool Step) {
    Driver.Start();
    Dbg->RunScript(Step);
    Driver.Stop();
    EXPECT_FALSE(Driver.GaveUp);
    EXPECT_EQ(TDebugDriver::OpenPreview(), nullptr);
  }

  std::unique_ptr<TForm> Form;
  TrptSyntaxMemo* Code = nullptr;
  std::unique_ptr<TrptScriptDebugger> Dbg;
  std::vector<int> Stops;
  std::vector<std::string> Values;
  int CodeShown = 0;
  bool Running = false, FirstStop = false, Waiting = false;
};

}  // namespace

TEST_F(ScriptDebuggerTest, RunToLineStopsThereThenStepsAndRunsOnInEveryLanguage) {
  for (const TDebugScript& s : DebugScripts()) {
    SCOPED_TRACE(s.Language);
    Stops.clear();
    Values.clear();
    // All languages share one fixture, so the records and the driver's progress start afresh for
    // each script.
    Final.clear();
    Driver.Steps.clear();
    Driver.Used = 0;
    Load(s);
    Code->SetRunToLine(s.Second);
    // Both flags start at the opposite of the expected value, so a step that never ran fails the
    // checks below.
    bool runningAtStop = false, firstPendingAtStop = true;
    Driver.Steps = {[&] {
                      runningAtStop = Dbg->Running();
                      firstPendingAtStop = Dbg->FirstStopPending();
                      Note(true)();
                    },
                    Note(false)};
    RunAll(true);
    // The first line runs without a stop and sets n to 1. The run-to line stops with "1", one step
    // reaches the third line with "2", and running on ends with 20.
    EXPECT_EQ(Stops, (std::vector<int>{s.Second, s.Third}));
    EXPECT_EQ(Values, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(Driver.Unexpected, 0);
    EXPECT_TRUE(runningAtStop);
    EXPECT_FALSE(firstPendingAtStop);
    EXPECT_EQ(Final, "20");
    // The executable-line marks of the first stop stay; the paused line is gone.
    for (int line : {s.First, s.Second, s.Third}) EXPECT_TRUE(Code->IsLineExecutable(line)) << line;
    EXPECT_FALSE(Code->IsLineExecutable(static_cast<int>(s.Lines.size()) + 1));
    EXPECT_EQ(Code->DebugLine(), -1);
    // Reaching the run-to line clears it to 0; a line that is never reached stays set.
    EXPECT_EQ(Code->RunToLine(), 0);
    EXPECT_FALSE(Dbg->Running());
    EXPECT_FALSE(Dbg->Waiting());
    EXPECT_FALSE(Report->Script()->OnRunLine);
  }
}

TEST_F(ScriptDebuggerTest, StepStopsAtEveryLineAndPlacesTheCaret) {
  const TDebugScript s = DebugScripts()[0];
  Load(s);
  std::vector<int> carets;
  auto step = [&] {
    // The caret must be read before Note resumes the run and the next stop moves it.
    carets.push_back(Code->CaretPos().y);
    Note(true)();
  };
  Driver.Steps = {step, step, step};
  RunAll(true);
  EXPECT_EQ(Stops, (std::vector<int>{s.First, s.Second, s.Third}));
  EXPECT_EQ(carets, Stops);
  EXPECT_EQ(Values, (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_EQ(Driver.Unexpected, 0);
  EXPECT_FALSE(Code->IsLineExecutable(2));  // "begin"
}

TEST_F(ScriptDebuggerTest, RunWhilePausedStopsNoMore) {
  Load(DebugScripts()[1]);
  Driver.Steps = {Note(false)};
  RunAll(true);
  EXPECT_EQ(Stops, std::vector<int>{2});
  EXPECT_EQ(Driver.Unexpected, 0);
  EXPECT_EQ(Final, "20");
}

TEST_F(ScriptDebuggerTest, StopWhilePausedEndsTheRun) {
  const TDebugScript s = DebugScripts()[0];
  Load(s);
  Driver.Steps = {Note(true), [&] {
                    // Only the line is recorded here, not n, so Values has one entry for two
                    // stops.
                    Stops.push_back(Code->DebugLine());
                    Dbg->Stop();
                  }};
  RunAll(true);
  EXPECT_EQ(Stops, (std::vector<int>{s.First, s.Second}));
  EXPECT_EQ(Driver.Unexpected, 0);
  // The report was ended before it was complete.
  EXPECT_EQ(Values, (std::vector<std::string>{"0"}));
  EXPECT_EQ(Final, "");
  EXPECT_TRUE(Report->Terminated());
  EXPECT_EQ(Code->DebugLine(), -1);
  EXPECT_FALSE(Dbg->Running());
}

TEST_F(ScriptDebuggerTest, RunToALineThatNeverRunsDoesNotStop) {
  const TDebugScript s = DebugScripts()[0];
  Load(s);
  // This line holds no executable statement, so the run passes it and goes to its end.
  Code->SetRunToLine(2);  // "begin"
  RunAll(true);
  EXPECT_TRUE(Stops.empty());
  EXPECT_EQ(Driver.Unexpected, 0);
  EXPECT_EQ(Code->RunToLine(), 2);
  EXPECT_EQ(Final, "20");
}

TEST_F(ScriptDebuggerTest, RunWithoutStepNeverStops) {
  Load(DebugScripts()[3]);
  // A run-to line counts only when the run starts with Step true; here it is ignored.
  Code->SetRunToLine(3);
  RunAll(false);
  EXPECT_EQ(Driver.Unexpected, 0);
  EXPECT_EQ(Final, "20");
}

TEST_F(ScriptDebuggerTest, HandlersStopButExpressionFunctionsArePassedOver) {
  // The memo's bracketed expression runs as a function of the report's expression cache, a
  // script whose parent is the report's: its line 1 is not line 1 of the report's script.
  Memo1->SetText("[n + 1000]");
  Memo1->OnBeforePrint = "Memo1OnBeforePrint";
  Load(TDebugScript{"PascalScript",
                    {"var n: Integer;", "procedure Memo1OnBeforePrint(Sender: TrptComponent);", "begin",
                     "  n := n + 100;", "end;", "", "begin", "  n := 1;", "end."},
                    8, 4, 0});
  auto step = [&] {
    Stops.push_back(Code->DebugLine());
    Dbg->RunScript(true);
  };
  Driver.Steps = {step, step};
  RunAll(true);
  EXPECT_EQ(Stops, (std::vector<int>{8, 4}));
  EXPECT_EQ(Driver.Unexpected, 0);
  EXPECT_EQ(Final, "101");
  TscScript other(nullptr);
  // Having the report's script as parent is not enough: IsReportScript accepts the script itself,
  // not its children.
  other.Parent = Report->Script();
  EXPECT_TRUE(Dbg->IsReportScript(Report->Script()));
  EXPECT_FALSE(Dbg->IsReportScript(&other));
}

TEST_F(ScriptDebuggerTest, ACompileErrorShowsInTheErrorBandAtItsLine) {
  struct Case {
    std::string Language;
    std::vector<std::string> Lines;
    int Line;
  } cases[] = {
      {"PascalScript", {"var n: Integer;", "begin", "  n := 1;", "  n := (n + ;", "end."}, 4},
      {"JScript", {"var n;", "n = 1;", "", "n = n + * 2;"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Language);
    CodeShown = 0;
    // The three stop lines are 0 because a script that fails to compile never reaches a stop.
    Load(TDebugScript{c.Language, c.Lines, 0, 0, 0});
    RunAll(true);
    EXPECT_TRUE(Stops.empty());
    EXPECT_EQ(CodeShown, 1);
    EXPECT_EQ(Code->CaretPos().y, c.Line);
    EXPECT_FALSE(Code->ErrorBandText().empty());
    EXPECT_EQ(Code->ErrorBandText(), Report->Script()->ErrorText);
    EXPECT_FALSE(Dbg->Running());
  }
}

TEST_F(ScriptDebuggerTest, ThePreviewRunPutsTheReportsSettingsBack) {
  Load(DebugScripts()[2]);
  // These three settings are the reverse of what the debug run uses, so both the switch and the
  // return to the old values show.
  Report->PreviewOptions()->Modal = false;
  Report->PreviewOptions()->MDIChild = true;
  Report->EngineOptions()->DestroyForms = false;
  bool modalDuringRun = false, reloadDuringRun = false, mdiDuringRun = true;
  Driver.Steps = {[&] {
    modalDuringRun = Report->PreviewOptions()->Modal;
    mdiDuringRun = Report->PreviewOptions()->MDIChild;
    reloadDuringRun = Report->EngineOptions()->DestroyForms;
    Note(false)();
  }};
  RunAll(true);
  EXPECT_EQ(Stops, std::vector<int>{3});
  EXPECT_TRUE(modalDuringRun);
  EXPECT_FALSE(mdiDuringRun);
  EXPECT_TRUE(reloadDuringRun);
  EXPECT_FALSE(Report->PreviewOptions()->Modal);
  EXPECT_TRUE(Report->PreviewOptions()->MDIChild);
  EXPECT_FALSE(Report->EngineOptions()->DestroyForms);
  // The run also leaves no local named Memo1 behind in the report's script.
  EXPECT_EQ(Report->Script()->FindLocal("Memo1"), nullptr);
}
