// The PDF export filter and the helpers the export filters share.
#include "report/output/rptexportpdf.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/rtl/fileutils.h"
#include "platform/rtl/typinfo.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/dialogs.h"
#include "platform/win/shellapi.h"
#include "platform/win/shlobj.h"
#include "platform/win/winuser.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/core/rptres.h"
#include "report/core/rptutils.h"
#include "report/core/rptview.h"
#include "platform/vcl/stdctrls.h"
#include "report/output/rptexportdialogs.h"
#include "report/output/rptexptexts.h"
#include "report/output/rptpdffile.h"

ORV_CLASS_IMPL(TrptPDFExport, TrptCustomExportFilter)

std::string rptExportFullName(const std::string& FileName, const std::string& DefaultPath) {
  if (FileName.empty() || ExtractFilePath(FileName) != "" || DefaultPath.empty()) return FileName;
  return IncludeTrailingPathDelimiter(DefaultPath) + FileName;
}

void rptExportError(TrptReport* Report, const std::string& Message) {
  if (Report && Report->EngineOptions()->SilentMode) Report->AddError(Message);
  else rptShowError(Message);
}

std::string rptDocumentsFolder() {
  // The documents folder the desktop names (XDG_DOCUMENTS_DIR of the user's folders, by default
  // ~/Documents) when it is there; else the one $XDG_DOCUMENTS_DIR names; else the home folder.
  // Always a folder of the user's: without it an export would be offered beside the report,
  // which for a program's own report is its installation.
  std::vector<std::string> tries;
  LPITEMIDLIST pidl = nullptr;
  char path[MAX_PATH] = {};
  if (SHGetSpecialFolderLocation(nullptr, CSIDL_PERSONAL, &pidl) == S_OK && pidl) {
    if (SHGetPathFromIDList(pidl, path)) tries.push_back(path);
    ILFree(pidl);
  }
  const char* xdg = std::getenv("XDG_DOCUMENTS_DIR");
  if (xdg && *xdg == '/') tries.push_back(xdg);
  const char* home = std::getenv("HOME");
  if (home && *home == '/') tries.push_back(home);
  for (const std::string& folder : tries)
    if (DirectoryExists(folder)) return folder;
  return std::string();
}

void rptOfferExportFile(TrptCustomExportFilter* Filter, TSaveDialog* Dialog, const std::string& DefaultExt) {
  TrptReport* report = Filter->Report;
  const std::string reportFile = report ? report->FileName : std::string();
  // The folder: DefaultPath, else that of a file named before, else the report's own.
  std::string folder = Filter->DefaultPath;
  if (folder.empty()) folder = ExtractFilePath(Filter->FileName);
  if (folder.empty() && !reportFile.empty()) folder = ExtractFilePath(ExpandFileName(reportFile));
  if (!folder.empty()) Dialog->SetInitialDir(ExcludeTrailingPathDelimiter(folder));
  // The name: that of a file named before, else the report's with the export's extension (a
  // report never saved: its name), without what a file name cannot hold.
  std::string name = ExtractFileName(Filter->FileName);
  if (name.empty()) {
    const std::string title = !reportFile.empty() ? ChangeFileExt(ExtractFileName(reportFile), "")
                              : report && report->ReportOptions() ? report->ReportOptions()->Name
                                                                  : std::string();
    for (char ch : title) name += (ch == '/' || static_cast<unsigned char>(ch) < 0x20) ? '_' : ch;
    name = Trim(name);
    while (!name.empty() && name.front() == '.') name.erase(name.begin());
    if (!name.empty() && !DefaultExt.empty()) name += DefaultExt[0] == '.' ? DefaultExt : "." + DefaultExt;
  }
  Dialog->SetFileName(name);
}

int rptExportedPageCount(TrptCustomExportFilter* Filter) {
  TrptReport* report = Filter->Report;
  const int count = report && report->PreviewPages() ? report->PreviewPages()->PageCount() : 1;
  if (Filter->CurPage) return 1;
  if (Trim(Filter->PageNumbers).empty()) return count;
  TStringList list;
  rptParsePageNumbers(Filter->PageNumbers, &list, count);
  std::vector<bool> chosen(static_cast<size_t>(std::max(count, 0)), false);
  for (int i = 0; i < list.Count(); ++i) {
    const int n = StrToIntDef(list.Strings(i), 0);
    if (n >= 1 && n <= count) chosen[static_cast<size_t>(n - 1)] = true;
  }
  return static_cast<int>(std::count(chosen.begin(), chosen.end(), true));
}

void rptExportFailed(TrptCustomExportFilter* Filter, const std::string& Message) {
  Filter->Failed = true;
  rptExportError(Filter->Report, Message);
}

TrptExportTarget::TrptExportTarget(const std::string& FileName) : FName(FileName), FFile(FileName) {
  // Beside the file (through a link, the file it names), as every file of the system is replaced.
  if (!FFile.Begin()) throw EFCreateError("Cannot create file \"" + ExpandFileName(FName) + "\". " + FFile.ErrorText());
}

TrptExportTarget::~TrptExportTarget() = default;

void TrptExportTarget::Commit() {
  auto fail = [&](const std::string& Reason) {
    throw EFCreateError("Cannot create file \"" + ExpandFileName(FName) + "\". " + Reason);
  };
  if (FileExists(FName)) {
    try {
      TFileStream probe(FName, fmOpenWrite);  // refused while another holds the file
    } catch (const EFOpenError& e) {
      const std::string m = e.Message();
      const size_t dot = m.find("\". ");
      fail(dot == std::string::npos ? m : m.substr(dot + 3));
    }
  }
  if (!FFile.Commit()) fail(FFile.ErrorText());
}

namespace {

// Raises the refusal of a file another holds against writing, as creating it would be refused.
void rptExportCheckNotHeld(const std::string& Name) {
  if (!FileExists(Name)) return;
  try {
    TFileStream probe(Name, fmOpenWrite);
  } catch (const EFOpenError& e) {
    const std::string m = e.Message();
    const size_t dot = m.find("\". ");
    throw EFCreateError("Cannot create file \"" + ExpandFileName(Name) + "\". " +
                        (dot == std::string::npos ? m : m.substr(dot + 3)));
  }
}

}  // namespace

void TrptExportFiles::Write(const std::string& Name, const std::function<void(TStream*)>& Write) {
  TFileReplacement* file = FSet.Add(Name);
  if (!file) throw EFCreateError("Cannot create file \"" + ExpandFileName(Name) + "\". " + FSet.ErrorText());
  {
    THandleStream out(file->Handle());
    Write(&out);
  }
  if (!FSet.Written(file))
    throw EFCreateError("Cannot create file \"" + ExpandFileName(Name) + "\". " + FSet.ErrorText());
}

void TrptExportFiles::Commit(TrptCustomExportFilter* Filter) {
  for (const std::string& name : FSet.FileNames()) rptExportCheckNotHeld(name);
  TrptReport* report = Filter ? Filter->Report : nullptr;
  if (!FSet.Commit([report](const std::string& Text) { rptExportError(report, Text); }))
    throw EFCreateError("Cannot create file \"" + ExpandFileName(FSet.ErrorFile()) + "\". " + FSet.ErrorText());
}

int rptExportSaveDialog(TrptCustomExportFilter* Filter, const std::string& FilterText, const std::string& DefaultExt) {
  if (Filter->Stream) return mrOk;
  TSaveDialog dlg(nullptr);
  rptLocalizeFileDialog(&dlg);
  dlg.SetFilter(FilterText);
  dlg.SetDefaultExt(DefaultExt);
  dlg.Options() += ofOverwritePrompt;
  rptOfferExportFile(Filter, &dlg, DefaultExt);
  if (!dlg.Execute()) return mrCancel;
  Filter->FileName = dlg.FileName();
  return mrOk;
}

void rptExportOpenFile(const std::string& FileName) {
  ShellExecuteA(GetDesktopWindow(), "open", FileName.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

namespace {
const char* const kLibraryName = "Orvanta Report\xC2\xAE";

// Whether the prepared pages carry an outline: the entries that the outline texts of the
// report's pages, groups and rows made while it was prepared.
bool rptexportpdfHasOutline(TrptReport* Report) {
  TrptCustomPreviewPages* pages = Report ? Report->PreviewPages() : nullptr;
  TrptCustomOutline* outline = pages ? pages->Outline() : nullptr;
  if (!outline) return false;
  outline->LevelRoot();
  return outline->ItemCount() > 0;
}

// The document's title: the report's name (the preview window's caption), else the name of its
// file without folder and extension.
std::string rptexportpdfTitle(TrptReport* Report) {
  if (!Report) return std::string();
  if (Report->ReportOptions() && !Trim(Report->ReportOptions()->Name).empty()) return Report->ReportOptions()->Name;
  return Report->FileName.empty() ? std::string() : ChangeFileExt(ExtractFileName(Report->FileName), "");
}
}  // namespace

TrptPDFExport::TrptPDFExport(TComponent* AOwner) : TrptCustomExportFilter(AOwner) { Init(); }

TrptPDFExport::TrptPDFExport(TUnregistered U) : TrptCustomExportFilter(U) { Init(); }

TrptPDFExport::~TrptPDFExport() = default;

void TrptPDFExport::Init() {
  rptAddExportTexts();
  Author = kLibraryName;
  Subject = std::string(kLibraryName) + " PDF export";
  Creator = std::string(kLibraryName) + " (https://orvanta.invalid)";
}

void TrptPDFExport::Publish(TPublisher<TrptPDFExport>& P) {
  P.Prop("Compressed", &TrptPDFExport::Compressed).Default(true);
  P.Prop("EmbeddedFonts", &TrptPDFExport::EmbeddedFonts).Default(false);
  P.Prop("OpenAfterExport", &TrptPDFExport::OpenAfterExport).Default(false);
  P.Prop("PrintOptimized", &TrptPDFExport::PrintOptimized);
  P.Prop("Outline", &TrptPDFExport::Outline);
  P.Prop("Author", &TrptPDFExport::Author);
  P.Prop("Subject", &TrptPDFExport::Subject);
  P.Prop("Background", &TrptPDFExport::Background);
  P.Prop("Creator", &TrptPDFExport::Creator);
  P.Prop("HTMLTags", &TrptPDFExport::HTMLTags);
}

std::string TrptPDFExport::GetMenuCaption() { return rptGet("PDFexport"); }

int TrptPDFExport::ShowOptionsDialog() {
  if (Stream) return mrOk;
  // A report with an outline exports it unless the user turns it off; the box is offered only
  // when there is one. (Following whether the preview showed the outline, a report whose groups
  // made one exported none: the preview hides it unless the report says otherwise.)
  const bool hasOutline = rptexportpdfHasOutline(Report);
  Outline = hasOutline;
  TrptPDFExportDialog dlg(nullptr);
  const std::vector<TrptExportBinding> b = {{dlg.OpenCB, &OpenAfterExport}, {dlg.CompressedCB, &Compressed},
                                            {dlg.EmbeddedCB, &EmbeddedFonts}, {dlg.PrintOptCB, &PrintOptimized},
                                            {dlg.OutlineCB, &Outline},         {dlg.BackgrCB, &Background}};
  return rptRunExportDialog(
      this, &dlg,
      [&] {
        rptFillBindings(b);
        dlg.OutlineCB->SetEnabled(hasOutline);
      },
      [&] {
        dlg.ReadRange(this);
        rptReadBindings(b);
      },
      rptTextById(8707), rptTextById(8708));
}

bool TrptPDFExport::Start() {
  if (FileName.empty() && !Stream) return false;
  FileName = rptExportFullName(FileName, DefaultPath);
  FPDF = std::make_unique<TrptPDFFile>(UseFileCache, Report ? Report->EngineOptions()->TempDir : std::string());
  FPDF->Compressed = Compressed;
  FPDF->EmbeddedFonts = EmbeddedFonts;
  FPDF->PrintOptimized = PrintOptimized;
  FPDF->Outline = Outline;
  FPDF->Background = Background;
  FPDF->Author = Author;
  FPDF->Subject = Subject;
  FPDF->Producer = Creator;
  FPDF->HTMLTags = HTMLTags;
  if (Outline && Report && Report->PreviewPages()) FPDF->OutlineSource = Report->PreviewPages()->Outline();
  return true;
}

void TrptPDFExport::StartPage(TrptPage* Page, int Index) {
  // Index: the prepared page's, where the outline's entries point.
  if (FPDF) FPage = FPDF->AddPage(static_cast<TrptReportPage*>(Page), Index);
}

void TrptPDFExport::ExportObject(TrptComponent* Obj) {
  auto* v = dynamic_cast<TrptView*>(Obj);
  if (v && FPage && (ExportNotPrintable || v->Printable)) FPage->AddObject(v);
}

void TrptPDFExport::FinishPage(TrptPage*, int) {}

void TrptPDFExport::Finish() {
  if (!FPDF) return;
  if (Failed) {  // the pages broke off: no document
    FPDF.reset();
    FPage = nullptr;
    return;
  }
  try {
    std::unique_ptr<TrptExportTarget> target;
    std::unique_ptr<TrptBufferedFileStream> file;
    TStream* out = Stream;
    if (!out) {
      target = std::make_unique<TrptExportTarget>(FileName);
      file = std::make_unique<TrptBufferedFileStream>(target->TempName(), fmCreate);
      out = file.get();
    }
    FPDF->Title = rptexportpdfTitle(Report);
    FPDF->SaveToStream(out);
    if (file) file->Flush();
    file.reset();
    if (target) target->Commit();
    if (OpenAfterExport && !Stream) rptExportOpenFile(FileName);
  } catch (const Exception& e) {
    rptExportFailed(this, e.Message());
  } catch (const std::exception& e) {
    FPDF.reset();
    FPage = nullptr;
    throw;
  }
  FPDF.reset();
  FPage = nullptr;
}
