// The designer window's report file commands: open, save, save as, new report, the recent-file
// list, the caption and the save-changes question.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/dateutils.h"
#include "platform/rtl/filereplace.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/strutils.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/menus.h"
#include "report/core/rptbands.h"
#include "report/core/rptlimits.h"
#include "report/core/rptnewerfile.h"
#include "report/core/rptoptions.h"
#include "report/core/rptres.h"
#include "report/core/rptutils.h"
#include "report/core/rptview.h"
#include "report/core/rptxmlserializer.h"
#include "report/designer/rptcodeeditor.h"
#include "report/designer/rptdesigner.h"
#include "report/designer/rptdesigntexts.h"
#include "report/designer/rptdesignworkspace.h"
#include "report/designer/rptundo.h"

namespace {

// Switches the engine's silent mode off for the life of the object and restores it after.
class TSilentModeOff {
public:
  explicit TSilentModeOff(TrptReport* R) : FReport(R), FOld(R->EngineOptions()->SilentMode) {
    R->EngineOptions()->SilentMode = false;
  }
  ~TSilentModeOff() { FReport->EngineOptions()->SilentMode = FOld; }

private:
  TrptReport* FReport;
  bool FOld;
};

}  // namespace

std::string TrptDesignerForm::ReportName() const {
  return Report && !Report->FileName.empty() ? ExtractFileName(Report->FileName) : std::string("Untitled.rp3");
}

void TrptDesignerForm::UpdateCaption() { SetCaption("ZozoDezidu - " + ReportName()); }

int TrptDesignerForm::AskSaveChanges() {
  const std::string text = IsPreviewDesigner ? rptGet("dsSavePreviewChanges")
                                             : rptGet("dsSaveChangesTo") + " " + ReportName() + "?";
  const int answer = rptShowConfirm(text, MB_YESNOCANCEL);
  if (answer == IDYES) return saYes;
  if (answer == IDNO) return saNo;
  return saCancel;
}

void TrptDesignerForm::UpdateRecentFiles(const std::string& AFileName) {
  if (!AFileName.empty()) {
    const int i = RecentFiles->IndexOf(AFileName);
    if (i >= 0) RecentFiles->Delete(i);
    RecentFiles->Add(AFileName);
    while (RecentFiles->Count() > 8) RecentFiles->Delete(0);
  }
  UpdateRecentMenu();
}

void TrptDesignerForm::UpdateRecentMenu() {
  if (!FileMenu) return;
  for (TMenuItem* m : FRecentItems) {
    FileMenu->Remove(m);
    delete m;
  }
  FRecentItems.clear();
  for (int i = 0; i < RecentFiles->Count(); ++i) {
    const std::string name = RecentFiles->Get(i);
    auto* m = new TMenuItem(this);
    m->SetCaption(name);
    m->OnClick = [this, name](TObject*) { OpenReport(name, false); };
    FileMenu->Insert(FileMenu->IndexOf(SepMIExit), m);
    FRecentItems.push_back(m);
  }
  SepMI11->SetVisible(RecentFiles->Count() > 0);
}

void TrptDesignerForm::OpenReport(const std::string& AFileName, bool FromCommand) {
  if (!Report || !CheckOp(drDontLoadReport)) return;
  TSilentModeOff silent(Report);
  std::string name = AFileName;
  if (name.empty()) {
    if (FromCommand && rptDesignerComp && rptDesignerComp->OnLoadReport) {
      BeginReload();
      if (rptDesignerComp->OnLoadReport(Report))
        RebuildFromReport();
      else
        RebuildPageTabs(0);
      return;
    }
    if (rptDesignerComp) OpenDialog->SetInitialDir(rptDesignerComp->OpenDir);
    if (!OpenDialog->Execute() || OpenDialog->FileName().empty()) return;
    name = OpenDialog->FileName();
  }
  // Unsaved changes: saved on Yes; a Cancel leaves everything as it is.
  if (Modified) {
    const int answer = AskSaveChanges();
    if (answer == saCancel) return;
    if (answer == saYes && !SaveReport(false, false)) return;
  }
  // The report as it stands, with its file, to come back to when the file cannot be read.
  const TrptReportState before(Report);
  const int oldPage = CurrentPageIndex();
  const bool oldModified = Modified;
  BeginReload();
  std::string error;
  try {
    Report->LoadFromFile(name, true);
  } catch (const Exception& e) {
    error = e.Message();
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (error.empty()) {
    // Scraps of saves killed before they renamed their file.
    DeleteReplaceLeftovers(ExtractFilePath(name));
    RebuildFromReport();
    return;
  }
  // The file could not be read: the report that was open comes back untouched.
  before.Restore(Report);
  RebuildPageTabs(oldPage);
  Modified = oldModified;
  Report->Modified = oldModified;
  SaveCmd->SetEnabled(Modified && CheckOp(drDontSaveReport));
  rptShowError(rptGet("dsCantLoad") + " " + name + "\r\n" + error);
}

bool TrptDesignerForm::SaveReport(bool SaveAs, bool FromCommand) {
  if (!Report) return false;
  std::unique_ptr<TStringList> lines(new TStringList());
  for (const std::string& l : CodeLines()) lines->Add(l);
  Report->SetScriptText(lines.get());
  Report->ReportOptions()->LastChange = Now();
  if (FromCommand && rptDesignerComp && rptDesignerComp->OnSaveReport) {
    if (!rptDesignerComp->OnSaveReport(Report, SaveAs)) return false;
    UpdateRecentFiles(Report->FileName);
    UpdateCaption();
    SetModified(false);
    return true;
  }
  std::string target = Report->FileName;
  bool chosen = true;
  if (SaveAs || target.empty()) {
    // No compressor is registered with the report core, so only the plain filter is offered.
    SaveDialog->SetFilter(rptGet("dsRepFilter"));
    SaveDialog->SetFilterIndex(Report->ReportOptions()->Compressed ? 2 : 1);
    if (rptDesignerComp) SaveDialog->SetInitialDir(rptDesignerComp->SaveDir);
    // A report never saved is offered under the name its caption shows.
    SaveDialog->SetFileName(target.empty() ? ReportName() : target);
    chosen = SaveDialog->Execute() && !SaveDialog->FileName().empty();
    if (chosen) {
      Report->ReportOptions()->Compressed = SaveDialog->FilterIndex() == 2;
      // The dialog gave the name its ".rp3" before it asked whether to replace that file.
      target = SaveDialog->FileName();
    }
  }
  if (!chosen) {
    UpdateCaption();
    return false;
  }
  std::string text, error;
  try {
    // A report of more objects than its file gives back would load cut: not written.
    rptCheckObjectsToSave(Report);
    TStringStream written;
    Report->SaveToStream(&written);
    text = written.DataString();
  } catch (const Exception& e) {
    error = e.Message();
  }
  if (error.empty() && !NewerFileMayBeReplaced(target, text)) return false;
  // The whole file is written beside the old one and renamed over it, so a failed save leaves
  // the old file whole (through links to the file they name, owner and mode kept; a read-only
  // file, one with other names or a link that cannot be followed is kept as it is, and the
  // error says which).
  TFileReplacement file(target);
  const bool saved = error.empty() && file.Begin() && file.Write(text.data(), text.size()) && file.Commit();
  if (error.empty() && !saved) error = file.ErrorText();
  // Once the new file has its name, the report is that file (a Save As is done), whatever came
  // after: a folder that could not be flushed leaves the file with its new content.
  const bool placed = saved || file.Committed();
  if (placed) Report->FileName = target;
  UpdateRecentFiles(Report->FileName);
  UpdateCaption();
  if (placed) SetModified(false);
  // The box says what happened: the file in place whose folder was not flushed, or no save.
  if (placed && !saved)
    Application()->MessageBox(error, rptGet("mbError"), MB_ICONWARNING | MB_OK);
  else if (!saved)
    rptShowError(rptGet("dsCantSave") + " " + target + "\r\n" + error);
  return placed;
}

bool TrptDesignerForm::NewerFileMayBeReplaced(const std::string& Target, const std::string& Text) {
  // Only the file the report was read from is of that version; another is replaced whole, as
  // the save dialog asked.
  if (Report->FileName.empty() || !SameFileName(ExpandFileName(Target), ExpandFileName(Report->FileName)) ||
      !FileExists(Target))
    return true;
  std::string held;
  try {
    TFileStream f(Target, fmOpenRead | fmShareDenyWrite);
    held.resize(static_cast<size_t>(f.Size()));
    f.ReadBuffer(held.data(), static_cast<int64_t>(held.size()));
  } catch (const std::exception&) {
    return true;  // what cannot be read is replaced as any file is (or the save says why not)
  }
  const TrptNewerFileLosses losses = rptNewerFileLosses(held, Text);
  if (losses.Lost.empty()) return true;
  std::string lost;
  const size_t shown = std::min<size_t>(losses.Lost.size(), 10);
  for (size_t i = 0; i < shown; ++i) lost += losses.Lost[i] + "\r\n";
  if (shown < losses.Lost.size())
    lost += "\xE2\x80\xA6 (" + IntToStr(static_cast<int>(losses.Lost.size() - shown)) + ")\r\n";
  const std::string question = Format(rptGet("dsNewerFile"), {ExtractFileName(Target), losses.Version}) + "\r\n" +
                               lost + rptGet("dsNewerFileSave");
  return rptShowConfirm(question, MB_YESNO) == IDYES;
}

bool TrptDesignerForm::FormCloseQuery() {
  if (ScriptRunning) return false;
  if (Report) {
    std::unique_ptr<TStringList> lines(new TStringList());
    for (const std::string& l : CodeLines()) lines->Add(l);
    Report->SetScriptText(lines.get());
  }
  if ((rptDesignerComp && !rptDesignerComp->CloseQuery) || !Modified ||
      (Report && Report->ComponentState().Contains(csDesigning)) || !CheckOp(drDontSaveReport))
    return true;
  const int answer = AskSaveChanges();
  if (answer == saCancel) return false;
  if (IsPreviewDesigner) {
    if (answer == saNo) SetModified(false);
    return true;
  }
  if (answer == saYes && !SaveReport(false, true)) return false;
  SetModified(answer != saNo);
  return true;
}

void TrptDesignerForm::OpenCmdExecute() { OpenReport("", true); }

void TrptDesignerForm::SaveCmdExecute() {
  if (CheckOp(drDontSaveReport)) SaveReport(false, true);
}

void TrptDesignerForm::SaveAsCmdExecute() {
  if (CheckOp(drDontSaveReport)) SaveReport(true, true);
}

void TrptDesignerForm::NewReportCmdExecute() {
  if (!Report || !CheckOp(drDontCreateReport)) return;
  if (Modified) {
    const int answer = AskSaveChanges();
    if (answer == saCancel) return;
    // A save that failed (the box said why) keeps the work open with its name, as for Open.
    if (answer == saYes && !SaveReport(false, false)) return;
  }
  const Extended g = Workspace->BandHeader;
  const Extended heights[] = {22.67718, 28.8, 20, 17};
  const Extended h = heights[std::clamp(Units(), 0, 3)];
  Workspace->SetInsertion(nullptr, 0, 0, 0);
  BeginReload();
  Report->Clear();
  Report->FileName.clear();
  Report->FileVersion.clear();
  // The states from here on are of the new report; Undo past them brings back the old one with
  // its file (its name and the version it stated).
  UndoBuffer->NewReport();
  CodeWindow->SetLines(Report->ScriptText());
  auto* page = new TrptReportPage(Report);
  page->SetName("Page1");
  page->SetDefaults();
  page->SetParent(Report);
  auto* title = new TrptReportTitle(Report);
  title->SetName("ReportTitle1");
  title->SetParent(page);
  title->SetTop(g);
  title->SetHeight(h);
  auto* data = new TrptMasterData(Report);
  data->SetName("MasterData1");
  data->SetParent(page);
  data->SetHeight(h);
  data->SetTop(2 * g + 2 * h);
  auto* footer = new TrptPageFooter(Report);
  footer->SetName("PageFooter1");
  footer->SetParent(page);
  footer->SetHeight(h);
  footer->SetTop(3 * g + 4 * h);
  auto* memo = new TrptMemoView(Report);
  memo->SetName("Memo1");
  memo->SetParent(footer);
  memo->SetBounds((page->PaperWidth() - page->LeftMargin - page->RightMargin - 20) * 3.77953, 0, 75.5906,
                  18.89765);
  memo->HAlign = haRight;
  memo->SetText("[Page#]");
  for (TrptComponent* c : page->GetAllObjects()) c->IsDesigning = true;
  RebuildPageTabs(0);
  UpdateCaption();
  SetModified(false);
}

bool rptOpenReportFile(TrptReport* Report, const std::string& FileName) {
  if (!FileExists(FileName)) {
    Report->FileName = FileName;
    return true;
  }
  std::string error;
  try {
    if (Report->LoadFromFile(FileName, true)) {
      DeleteReplaceLeftovers(ExtractFilePath(FileName));
      return true;
    }
    error = SysErrorMessage(errno);
  } catch (const Exception& e) {
    error = e.Message();
  } catch (const std::exception& e) {
    error = e.what();
  }
  rptInstallDesignerTexts();
  Report->Clear();
  // An empty report of no file (the file read so far said its version).
  Report->FileName.clear();
  Report->FileVersion.clear();
  Report->LoadLog()->Clear();
  auto* page = new TrptReportPage(Report);
  page->SetName("Page1");
  page->SetDefaults();
  page->SetParent(Report);
  rptShowError(rptGet("dsCantLoad") + " " + FileName + "\r\n" + error);
  return false;
}

