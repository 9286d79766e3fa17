// The designer's script debugger: runs the report from the code tab with or without the line
// hook of the report's script, stops at every executed line (or at the run-to line), marks the
// line in the code editor and waits in a nested message loop until the user steps, runs on or
// stops. The designer window keeps one and calls it from its code-toolbar commands and keys.
//
// State: running (a run started here is in progress), first stop pending (set when a run
// starts, cleared at its first stop) and waiting (paused at a line inside the nested loop).
// The state lives with the caller (the designer window's three flags), so a debugger object is
// cheap to make for each command. User-interface thread only.
#pragma once

#include <functional>
#include <string>

#include "script/sc_iinterpreter.h"

class TCustomForm;
class TWinControl;
class TrptReport;
class TrptSyntaxMemo;

class TrptScriptDebugger {
public:
  TrptScriptDebugger(TrptReport* AReport, TrptSyntaxMemo* ACode, TWinControl* AWindow, bool& ARunning,
                     bool& AFirstStopPending, bool& AWaiting);

  bool Running() const { return FRunning; }
  bool FirstStopPending() const { return FFirstStopPending; }
  bool Waiting() const { return FWaiting; }

  // Runs the report into its (modal) preview; returns when the preview has closed.
  std::function<void()> PreviewRun;
  // What is installed as the script's line hook while stepping (by default RunLine).
  TscRunLineEvent::Function LineHook;

  // The Run (Step false) or Step (Step true) command. While a run is in progress: Run removes
  // the line hook (the rest runs without stopping) and both release a paused line. Otherwise a
  // run starts (through PreviewRun) with the hook installed for Step, and this returns when the
  // run is over.
  void RunScript(bool Step);
  // Ends the run: the hook is removed, the script and the report are terminated, a paused line
  // is released.
  void Stop();
  // The line hook: pauses at the source position ("line:column") unless a run-to line is set
  // that differs. Lines reported by scripts that are not the report's (its expression functions)
  // are passed over.
  void RunLine(TscScript* Sender, const std::string& UnitName, const std::string& SourcePos);
  // True when Sender is the report's script or the local scope of one of its routines.
  bool IsReportScript(TscScript* Sender) const;

  // The two halves of the window's preview run.
  // Compiles the report's script. On failure ShowCode runs (the window shows its code tab), the
  // caret goes to the error's column and line and the error band shows the script's message;
  // the answer is false.
  bool CompileScript(const std::function<void()>& ShowCode);
  // Runs the report into a modal preview window of its own: the report's preview control is
  // detached, the preview options Modal (on) and MDIChild (off) and the engine option that
  // reloads the report after the run (on) are set for the run; whatever the run or the preview
  // raises is swallowed; then the items the report added to its script are removed and the
  // preview control and the three options are put back.
  void RunModalPreview();

private:
  TscScript* Script() const;
  void Finish();

  TrptReport* FReport;
  TrptSyntaxMemo* FCode;
  TWinControl* FWindow;
  bool& FRunning;
  bool& FFirstStopPending;
  bool& FWaiting;
};
