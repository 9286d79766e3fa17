// The designer's undo history (whole-report snapshots in the report file format) and its
// clipboard (selected objects as report-file text behind a fixed header, on the system
// clipboard as plain text).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/object.h"

class TrptReport;
class TrptReportState;
class TrptCustomDesigner;

// The header every designer clipboard text starts with (followed by LF CR).
extern const char* const rptClipboardHeader;

class TrptUndoBuffer : public TObject {
  ORV_CLASS(TrptUndoBuffer, TObject)
public:
  TrptUndoBuffer();
  ~TrptUndoBuffer() override;

  // Appends a snapshot of the report to the undo list (the current state), with the report's
  // file name. Saved: the state is the one its file holds (just saved or opened, or a new
  // report); it makes every earlier state of the same report unsaved, and the states of that
  // report take the file name it now has (Save As gave it another).
  void AddUndo(TrptReport* Report, bool Saved = false);
  // Appends a snapshot of the report to the redo list (file name and saved state as the
  // current state's).
  void AddRedo(TrptReport* Report);
  // Reloads the report from the snapshot before the last one and drops the last one; nothing
  // with fewer than two snapshots. The report takes back the file of that state: its name and
  // the version it stated (a New undone is the newer file it was).
  void Undo(TrptReport* Report);
  // Reloads the report from the last redo snapshot and drops it; nothing when there is none.
  // The report takes back the file of that state.
  void Redo(TrptReport* Report);
  // The states that follow are of another report (File > New): its file name and saved state
  // are its own, and undoing past it brings back the earlier report's.
  void NewReport() { FReport = ++FReportsMade; }
  // Whether the state the last Undo or Redo brought back is the one its file holds.
  bool RestoredSaved() const { return FRestoredSaved; }
  void ClearUndo();
  void ClearRedo();
  int UndoCount() const { return static_cast<int>(FUndo.size()); }
  int RedoCount() const { return static_cast<int>(FRedo.size()); }
  // Bytes held by the snapshots of both lists.
  int64_t MemoryUsed() const;
  // The objects (pages, bands and the objects on them) of the state an undo returns to, and of
  // the state a redo brings back; 0 when there is none. The designer asks before either step.
  int64_t UndoObjects() const;
  int64_t RedoObjects() const;

  // Bounds of the history: at most MaxCount snapshots per list and at most MaxMemory bytes
  // for both lists together; the oldest snapshots go first (redo states before undo states).
  // The current state is always kept, and while an undo is under way (AddRedo, then Undo) also
  // the state it returns to and the redo snapshot just taken.
  int MaxCount = 200;
  int64_t MaxMemory = int64_t(64) << 20;

private:
  void Trim(size_t KeepUndo, size_t KeepRedo);
  struct TSnapshot {
    std::unique_ptr<TrptReportState> State;  // the report with its file (name and version)
    int64_t Objects = 0;  // the report's objects when it was taken
    int Report = 0;       // which report (counted by NewReport) the state is of
    bool Saved = false;
  };
  void Restore(TSnapshot& S, TrptReport* Report);
  std::vector<TSnapshot> FUndo, FRedo;
  int FReport = 0, FReportsMade = 0;
  bool FRestoredSaved = false;
};

class TrptClipboard : public TObject {
  ORV_CLASS(TrptClipboard, TObject)
public:
  explicit TrptClipboard(TrptCustomDesigner* ADesigner);
  // The selection of the designer's page as clipboard text (header and elements).
  std::string CopyText();
  // Puts CopyText on the system clipboard.
  void Copy();
  // True when the system clipboard holds text that starts with the header; false on any error.
  bool PasteAvailable();
  // Creates objects from Text on the designer's page and selects them. All or none: when the
  // report has no room for every object admitted (the designer's CheckObjectRoom, which shows
  // the refusal), nothing is placed, the selection stays and the result is false.
  bool PasteText(const std::string& Text);
  // PasteText of the system clipboard's text; false when nothing was pasted.
  bool Paste();

private:
  TrptCustomDesigner* FDesigner;
};
