// The PDF export filter: runs the export protocol into a PDF document writer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/filereplace.h"
#include "report/core/rptservices.h"

class TSaveDialog;
class TrptPDFFile;
class TrptPDFPage;

class TrptPDFExport : public TrptCustomExportFilter {
  ORV_CLASS(TrptPDFExport, TrptCustomExportFilter)
public:
  explicit TrptPDFExport(TComponent* AOwner);
  explicit TrptPDFExport(TUnregistered U);
  ~TrptPDFExport() override;
  static void Publish(TPublisher<TrptPDFExport>& P);

  std::string GetMenuCaption() override;
  int ShowOptionsDialog() override;
  bool Start() override;
  void StartPage(TrptPage* Page, int Index) override;
  void ExportObject(TrptComponent* Obj) override;
  void FinishPage(TrptPage* Page, int Index) override;
  void Finish() override;

  bool Compressed = true;
  bool EmbeddedFonts = false;
  bool OpenAfterExport = false;
  bool PrintOptimized = false;
  bool Outline = false;
  std::string Author;
  std::string Subject;
  bool Background = false;
  std::string Creator;
  bool HTMLTags = true;

private:
  void Init();
  std::unique_ptr<TrptPDFFile> FPDF;
  TrptPDFPage* FPage = nullptr;
};

// Shared by the filters: a FileName without a folder gets DefaultPath in front.
std::string rptExportFullName(const std::string& FileName, const std::string& DefaultPath);
// Reports an export's trouble: into the report's error list in silent mode, otherwise in an
// error box.
void rptExportError(TrptReport* Report, const std::string& Message);
// What a save dialog of an export offers: the folder DefaultPath, else that of the file named
// before, else the report file's; the name of the file named before, else the report file's (a
// report without a file: its Name) with the export's extension DefaultExt.
void rptOfferExportFile(TrptCustomExportFilter* Filter, TSaveDialog* Dialog, const std::string& DefaultExt);
// The user's documents folder, which printing to a file and the exports offer first: the
// desktop's documents folder, else $XDG_DOCUMENTS_DIR, else the home folder, the first that is
// there ("" when none is).
std::string rptDocumentsFolder();

// How many pages an export of Filter goes through with its page range set now (the current page,
// the page numbers given, or all prepared pages).
int rptExportedPageCount(TrptCustomExportFilter* Filter);

// Reports that the export failed (as rptExportError) and marks the filter failed: it writes no
// further file, removes what it wrote, and the export is reported failed.
void rptExportFailed(TrptCustomExportFilter* Filter, const std::string& Message);

// A file an export writes: made under a temporary name beside it (a TFileReplacement: through a
// link the file it names, owner, group and mode kept), which Commit gives the file's own name
// (replacing an older file of that name). Made, it raises EFCreateError when the file cannot be
// written there (with the cause: a folder that cannot be written, a link that cannot be followed,
// a read-only file, one with other names). A target that ends without Commit (the export failed)
// removes its temporary file, so a failed export leaves no file, and an older file of the name
// stays as it was.
class TrptExportTarget {
public:
  explicit TrptExportTarget(const std::string& FileName);
  ~TrptExportTarget();
  TrptExportTarget(const TrptExportTarget&) = delete;
  TrptExportTarget& operator=(const TrptExportTarget&) = delete;
  // Where to write.
  const std::string& TempName() const { return FFile.TempName(); }
  const std::string& FileName() const { return FName; }
  // The written file takes its name. Raises EFCreateError when it cannot (the name is a folder,
  // or another holds the file of that name against writing, as creating it would have been
  // refused); the temporary file then goes when the target ends.
  void Commit();

private:
  std::string FName;  // the name given
  TFileReplacement FFile;
};
// The files of an export that writes more than one (a picture per page, a document with the
// pictures and pages beside it): each written under a temporary name beside it, and all given
// their names together when the export is done (Commit), or none of them (a TFileReplacementSet:
// should one fail, every older file of those names stays as it was, and nothing is left). An
// export that fails, or ends without Commit, leaves every older file as it was and no file of
// its own.
class TrptExportFiles {
public:
  // Writes the file Name through Write, which writes its content into the stream given (a
  // stream on the file's temporary). A name written before is written afresh. Raises
  // EFCreateError "Cannot create file ..." with the cause when the file cannot be written
  // there; a write that fails raises EWriteError as a file stream's does.
  void Write(const std::string& Name, const std::function<void(TStream*)>& Write);
  // Every file written takes its name, or none does: raises EFCreateError with the cause (a file
  // another holds against writing, as creating it would have been refused; a name that became
  // a folder). What stays once they are in place (an old file's content kept under a hidden
  // name that could not be removed) is told to the user as Filter's errors are
  // (rptExportError), and the export still succeeds.
  void Commit(TrptCustomExportFilter* Filter);
  // Drops every file written (the older files stay as they were).
  void Abandon() { FSet.Abandon(); }
  bool Empty() const { return FSet.Empty(); }
  // The files written, as named, in order.
  std::vector<std::string> FileNames() const { return FSet.FileNames(); }

private:
  TFileReplacementSet FSet;
};

// The save dialog of an export: starts in DefaultPath with the filter and default extension
// given; mrOk with the chosen FileName, mrCancel when cancelled. A filter writing into a stream
// needs no file: mrOk at once.
int rptExportSaveDialog(TrptCustomExportFilter* Filter, const std::string& FilterText, const std::string& DefaultExt);
// Opens an exported file with the system's viewer.
void rptExportOpenFile(const std::string& FileName);
