#include "report/designer/rptscriptdebug.h"

#include <vector>

#include "platform/vcl/forms.h"
#include "platform/win/winuser.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/designer/rptcodeeditor.h"
#include "script/sc_itools.h"

TrptScriptDebugger::TrptScriptDebugger(TrptReport* AReport, TrptSyntaxMemo* ACode, TWinControl* AWindow,
                                       bool& ARunning, bool& AFirstStopPending, bool& AWaiting)
    : FReport(AReport),
      FCode(ACode),
      FWindow(AWindow),
      FRunning(ARunning),
      FFirstStopPending(AFirstStopPending),
      FWaiting(AWaiting) {
  LineHook = [this](TscScript* Sender, const std::string& UnitName, const std::string& SourcePos) {
    RunLine(Sender, UnitName, SourcePos);
  };
}

TscScript* TrptScriptDebugger::Script() const { return FReport ? FReport->Script() : nullptr; }

void TrptScriptDebugger::Finish() {
  FRunning = false;
  FFirstStopPending = false;
  FWaiting = false;
  if (Script()) Script()->OnRunLine = nullptr;
  if (FCode) FCode->SetDebugLine(-1);
}

void TrptScriptDebugger::RunScript(bool Step) {
  TscScript* script = Script();
  if (!script) return;
  if (FRunning) {
    if (!Step) script->OnRunLine = nullptr;
    FWaiting = false;
    return;
  }
  if (Step)
    script->OnRunLine = LineHook;
  else
    script->OnRunLine = nullptr;
  FRunning = true;
  FFirstStopPending = true;
  try {
    if (PreviewRun) PreviewRun();
  } catch (...) {
    Finish();
    throw;
  }
  Finish();
}

void TrptScriptDebugger::Stop() {
  if (TscScript* script = Script()) {
    script->OnRunLine = nullptr;
    script->Terminate();
  }
  if (FReport) FReport->SetTerminated(true);
  FWaiting = false;
}

bool TrptScriptDebugger::IsReportScript(TscScript* Sender) const {
  TscScript* main = Script();
  // Climb from a routine's local scope to the script that declares the routine; a scope that
  // is no routine's (an expression function's cache script) ends the climb.
  for (TscScript* s = Sender; s; s = s->Parent) {
    if (s == main) return true;
    TscScript* parent = s->Parent;
    if (!parent) return false;
    bool isLocalScope = false;
    parent->ForEachItem([&](const std::string&, TscCustomVariable* Item) {
      if (!isLocalScope)
        if (auto* proc = dynamic_cast<TscProcVariable*>(Item)) isLocalScope = proc->LocalScope == s;
    });
    if (!isLocalScope) return false;
  }
  return false;
}

void TrptScriptDebugger::RunLine(TscScript* Sender, const std::string&, const std::string& SourcePos) {
  if (!FCode || !IsReportScript(Sender)) return;
  TscPoint pos = scParsePosition(SourcePos);
  const int line = pos.Y, column = pos.X;
  if (FCode->RunToLine() >= 1 && FCode->RunToLine() != line) return;
  FCode->SetRunToLine(0);
  if (FFirstStopPending) {
    TscScript* script = Script();
    const int count = script ? static_cast<int>(script->Lines.size()) : 0;
    for (int i = 1; i <= count; ++i) FCode->SetLineExecutable(i, script->IsExecutableLine(i));
    FFirstStopPending = false;
  }

  TCustomForm* active = Screen()->ActiveForm();
  // While the line waits the designer window is the one to use, as a modal window would be: the
  // other windows of the program (the preview that is being built) are disabled until the line
  // is released. The display may report the preview's activation only now (a window that has
  // just been shown), and a disabled window is not made active: the keys stay with the designer.
  std::vector<TCustomForm*> held;
  for (int i = 0; i < Screen()->FormCount(); ++i) {
    TCustomForm* f = Screen()->Forms(i);
    if (!f || f == FWindow || f->Parent() || !f->HandleAllocated() || !f->Visible()) continue;
    bool ours = false;
    for (TComponent* o = f->Owner(); o && !ours; o = o->Owner()) ours = o == FWindow;
    if (ours || !IsWindowEnabled(f->Handle())) continue;
    EnableWindow(f->Handle(), FALSE);
    held.push_back(f);
  }
  if (FWindow && FWindow->HandleAllocated()) {
    EnableWindow(FWindow->Handle(), TRUE);
    // In front as well, so that the display gives it the keyboard.
    BringWindowToTop(FWindow->Handle());
    if (FWindow->CanFocus()) FWindow->SetFocus();
  }
  FCode->SetDebugLine(line);
  FCode->PlaceCaret(FCode->ColumnOfByte(line, column), line);

  FWaiting = true;
  while (FWaiting) {
    Application()->HandleMessage();
    // The program is ending: nothing will release the line any more.
    if (Application()->Terminated()) Stop();
  }

  auto alive = [](TCustomForm* F) {
    for (int i = 0; F && i < Screen()->FormCount(); ++i)
      if (Screen()->Forms(i) == F) return true;
    return false;
  };
  for (TCustomForm* f : held)
    if (alive(f) && f->HandleAllocated()) EnableWindow(f->Handle(), TRUE);
  // The form that was active (the preview) takes the focus back, when it still exists; when the
  // designer was active at the stop, the first window held (the preview shown meanwhile).
  if ((!active || active == FWindow) && !held.empty()) active = held.front();
  if (active && active != FWindow && alive(active) && active->CanFocus()) {
    BringWindowToTop(active->Handle());
    active->SetFocus();
  }
}

bool TrptScriptDebugger::CompileScript(const std::function<void()>& ShowCode) {
  if (!FReport) return false;
  if (FReport->CompileReportScript()) return true;
  TscScript* script = Script();
  TscPoint pos = scParsePosition(script->ErrorPosition);
  if (ShowCode) ShowCode();
  if (FCode) {
    FCode->PlaceCaret(FCode->ColumnOfByte(pos.Y, pos.X), pos.Y);
    // Placing the caret clears the band: the message goes in after it.
    FCode->SetErrorBandText(script->ErrorText);
  }
  return false;
}

void TrptScriptDebugger::RunModalPreview() {
  if (!FReport) return;
  TrptPreviewOptions* preview = FReport->PreviewOptions();
  TrptEngineOptions* engine = FReport->EngineOptions();
  const bool modal = preview->Modal, mdiChild = preview->MDIChild, destroyForms = engine->DestroyForms;
  TrptCustomPreview* attached = FReport->Preview();
  FReport->SetPreview(nullptr);
  preview->Modal = true;
  engine->DestroyForms = true;
  preview->MDIChild = false;
  try {
    FReport->ShowReport(true);
  } catch (...) {
    // The designer goes on whatever the run or the preview raised.
  }
  if (TscScript* script = Script()) script->ClearItems(FReport);
  FReport->SetPreview(attached);
  preview->Modal = modal;
  preview->MDIChild = mdiChild;
  engine->DestroyForms = destroyForms;
}
