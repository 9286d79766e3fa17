// Exports that fail: every filter's failure path leaves no file behind (nor a half-written or
// temporary one), keeps an older file of the same name as it was, and reports the failure as a
// failure.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/automation.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/win/spreadsheet.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptview.h"
#include "report/output/rptexporthtml.h"
#include "report/output/rptexportimage.h"
#include "report/output/rptexportpdf.h"
#include "report/output/rptexportrtf.h"
#include "report/output/rptexporttxt.h"
#include "report/output/rptexportxls.h"
#include "report/output/rptexportxml.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/rerun.h"
#include "tests/support/tempfolder.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFailureFile(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Every file under a folder, by its path relative to the folder, sorted.
std::vector<std::string> FilesUnder(const std::string& Dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(Dir, ec); !ec && it != fs::end(it); it.increment(ec))
    out.push_back(fs::relative(it->path(), Dir).string() + (it->is_directory() ? "/" : ""));
  std::sort(out.begin(), out.end());
  return out;
}

// A filter that breaks off on the second page, as a filter whose page cannot be made does.
template <class F> class TBrokenExport : public F {
public:
  TBrokenExport() : F(TrptCustomExportFilter::TUnregistered{}) {}
  void StartPage(TrptPage* Page, int Index) override {
    F::StartPage(Page, Index);
    FPage = Index;
  }
  void ExportObject(TrptComponent* Obj) override {
    if (FPage == 1) throw Exception("The page could not be exported");
    F::ExportObject(Obj);
  }

private:
  int FPage = 0;
};

// One way of exporting: the filter made and set up, and the files a whole export writes.
struct TFailureCase {
  const char* What;
  std::function<std::unique_ptr<TrptCustomExportFilter>(bool Broken)> Make;
  const char* Name;                  // the file name given
  std::vector<std::string> Written;  // what a whole export writes into the folder
};

template <class F> std::unique_ptr<TrptCustomExportFilter> MakeFilter(bool Broken) {
  if (Broken) return std::make_unique<TBrokenExport<F>>();
  return std::make_unique<F>(TrptCustomExportFilter::TUnregistered{});
}

template <class F> std::function<std::unique_ptr<TrptCustomExportFilter>(bool)> Filter(
    std::function<void(F&)> Set = nullptr) {
  return [Set](bool Broken) {
    std::unique_ptr<TrptCustomExportFilter> f = MakeFilter<F>(Broken);
    if (Set) Set(*static_cast<F*>(f.get()));
    return f;
  };
}

const std::vector<TFailureCase>& FailureCases() {
  static const std::vector<TFailureCase> cases = {
      {"PDF", Filter<TrptPDFExport>(), "r.pdf", {"r.pdf"}},
      {"RTF", Filter<TrptRTFExport>(), "r.rtf", {"r.rtf"}},
      {"SpreadsheetML", Filter<TrptXMLExport>(), "r.xml", {"r.xml"}},
      {"text", Filter<TrptTXTExport>(), "r.txt", {"r.txt"}},
      {"HTML", Filter<TrptHTMLExport>(), "r.html", {"r.files/", "r.files/img0.jpg", "r.files/img1.jpg", "r.files/img2.jpg", "r.html"}},
      {"HTML, one file a page",
       Filter<TrptHTMLExport>([](TrptHTMLExport& H) { H.Multipage = true; }),
       "r.html",
       {"r.files/", "r.files/1.html", "r.files/2.html", "r.files/3.html", "r.files/img0.jpg", "r.files/img1.jpg",
        "r.files/img2.jpg"}},
      {"HTML with a navigator",
       Filter<TrptHTMLExport>([](TrptHTMLExport& H) { H.Navigator = true; }),
       "r.html",
       {"r.files/", "r.files/img0.jpg", "r.files/img1.jpg", "r.files/img2.jpg", "r.files/main.html",
        "r.files/nav.html", "r.html"}},
      {"BMP, one file a page", Filter<TrptBMPExport>(), "r.bmp", {"r.1.bmp", "r.2.bmp", "r.3.bmp"}},
      {"JPEG, one file a page", Filter<TrptJPEGExport>(), "r.jpg", {"r.1.jpg", "r.2.jpg", "r.3.jpg"}},
      {"TIFF, one image",
       Filter<TrptTIFFExport>([](TrptTIFFExport& T) { T.SeparateFiles = false; }),
       "r.tif",
       {"r.tif"}},
      {"spreadsheet",
       Filter<TrptXLSExport>([](TrptXLSExport& X) { X.ShowProgress = false; }),
       "r.xlsx",
       {"r.xlsx"}},
  };
  return cases;
}

class RptExportFailures : public ::testing::Test {
protected:
  void SetUp() override {
    rptInstallEngine();
    ASSERT_TRUE(Folder.Made());
    Dir = Folder.Path() + "/out";
    Sheets = Folder.Path() + "/sheets";
    fs::create_directories(Dir);
    fs::create_directories(Sheets);
    SetSpreadsheetFolder(Sheets);
    Report = std::make_unique<TrptReport>(nullptr);
    Report->EngineOptions()->SilentMode = true;
  }
  void TearDown() override {
    Report.reset();
    SetSpreadsheetFolder("");
  }
  // Pages of a text and a filled ellipse each (a picture for the writers that make them), one
  // page per row.
  void Pages(int Count, Extended PaperWidth = 210, Extended PaperHeight = 297) {
    auto* page = new TrptReportPage(Report.get());
    page->SetName("Page1");
    page->SetParent(Report.get());
    page->SetPaperWidth(PaperWidth);
    page->SetPaperHeight(PaperHeight);
    auto* rows = new TrptMasterData(Report.get());
    rows->SetName("Rows");
    rows->SetParent(page);
    rows->SetBounds(0, 0, 300, 60);
    rows->SetRowCount(Count);
    rows->StartNewPage = true;
    auto* m = new TrptMemoView(Report.get());
    m->SetName("Text");
    m->SetParent(rows);
    m->SetBounds(10, 10, 200, 20);
    m->SetText("Page [Line]");
    m->Font()->SetName("Liberation Sans");
    auto* e = new TrptShapeView(Report.get());
    e->SetName("Ellipse");
    e->SetParent(rows);
    e->SetBounds(220, 10, 30, 30);
    e->Shape = skEllipse;
    e->Color = 0x0000FF;
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
    ASSERT_EQ(Report->PreviewPages()->PageCount(), Count);
  }
  bool Export(TrptCustomExportFilter& F, const std::string& Name) {
    F.ShowDialog = false;
    F.FileName = Dir + "/" + Name;
    return Report->PreviewPages()->Export(&F);
  }
  TTestFolder Folder{"rptfail"};
  std::string Dir, Sheets;
  std::unique_ptr<TrptReport> Report;
};

}  // namespace

// Each filter whole, then broken off on the second of three pages: the whole export writes its
// files and nothing else; the broken one reports the failure, writes none (no part, no
// temporary file, no workbook left to the spreadsheet folder) and leaves an older file of the
// document's name as it was.
TEST_F(RptExportFailures, ABrokenOffExportLeavesNoFile) {
  Pages(3);
  for (const TFailureCase& c : FailureCases()) {
    SCOPED_TRACE(c.What);
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    std::unique_ptr<TrptCustomExportFilter> whole = c.Make(false);
    Report->Errors()->Clear();
    ASSERT_TRUE(Export(*whole, c.Name)) << Report->Errors()->Text();
    EXPECT_EQ(FilesUnder(Dir), c.Written);
    EXPECT_EQ(FilesUnder(Sheets), std::vector<std::string>());
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    // An older document of the name, from an export before.
    const std::string older = Dir + "/" + c.Written.back();
    fs::create_directories(fs::path(older).parent_path());
    { std::ofstream(older, std::ios::binary) << "an older export"; }
    std::unique_ptr<TrptCustomExportFilter> broken = c.Make(true);
    Report->Errors()->Clear();
    EXPECT_FALSE(Export(*broken, c.Name));
    EXPECT_NE(Report->Errors()->Text().find("The page could not be exported"), std::string::npos)
        << Report->Errors()->Text();
    std::vector<std::string> left = {fs::relative(older, Dir).string()};
    if (left[0].find('/') != std::string::npos) left.insert(left.begin(), left[0].substr(0, left[0].find('/') + 1));
    EXPECT_EQ(FilesUnder(Dir), left);
    EXPECT_EQ(ReadFailureFile(older), "an older export");
    EXPECT_EQ(FilesUnder(Sheets), std::vector<std::string>());
  }
}

// A document that cannot be written where it is asked for (its name is a folder) is reported,
// the export fails, and nothing is left beside it.
TEST_F(RptExportFailures, ADocumentThatCannotBeWrittenIsAFailure) {
  Pages(2);
  for (const TFailureCase& c : FailureCases()) {
    SCOPED_TRACE(c.What);
    fs::remove_all(Dir);
    for (const std::string& f : c.Written)
      if (f.back() != '/') fs::create_directories(Dir + "/" + f);  // a folder in each file's place
    const std::vector<std::string> before = FilesUnder(Dir);
    std::unique_ptr<TrptCustomExportFilter> f = c.Make(false);
    Report->Errors()->Clear();
    EXPECT_FALSE(Export(*f, c.Name));
    EXPECT_NE(Report->Errors()->Text(), "");
    EXPECT_EQ(FilesUnder(Dir), before);
  }
}

// The export a user reported: 89 pages as one TIFF image are more than one picture can hold ("Out of
// system resources"). The failure is reported and no file is left (it left an empty 0 x 0 TIFF
// of 228 bytes); the same for the other image formats.
TEST_F(RptExportFailures, AnImageTooLargeLeavesNoFile) {
  Pages(89);
  for (const char* ext : {"tif", "bmp", "jpg"}) {
    SCOPED_TRACE(ext);
    std::unique_ptr<TrptCustomImageExport> f;
    if (std::string(ext) == "tif") f = std::make_unique<TrptTIFFExport>(TrptCustomExportFilter::TUnregistered{});
    else if (std::string(ext) == "bmp") f = std::make_unique<TrptBMPExport>(TrptCustomExportFilter::TUnregistered{});
    else f = std::make_unique<TrptJPEGExport>(TrptCustomExportFilter::TUnregistered{});
    f->SeparateFiles = false;
    Report->Errors()->Clear();
    EXPECT_FALSE(Export(*f, std::string("all.") + ext));
    EXPECT_NE(Report->Errors()->Text().find("Out of system resources"), std::string::npos) << Report->Errors()->Text();
    EXPECT_EQ(FilesUnder(Dir), std::vector<std::string>());
  }
}

// The spreadsheet program's Close: False drops a workbook unwritten (what a failed export
// does), otherwise an unsaved workbook is written as when the program lets go of it; a closed
// workbook leaves the application's Workbooks.
TEST_F(RptExportFailures, ClosingAWorkbookWithoutSavingWritesNothing) {
  RegisterSpreadsheetAutomation();
  for (bool save : {false, true}) {
    SCOPED_TRACE(save ? "saving" : "not saving");
    fs::remove_all(Sheets);
    fs::create_directories(Sheets);
    {
      Variant excel = CreateOleObject("Excel.Application");
      Variant books = DispInvoke(excel, "Workbooks", DISPATCH_PROPERTYGET);
      Variant book = DispInvoke(books, "Add", DISPATCH_METHOD);
      DispInvoke(books, "Add", DISPATCH_METHOD);
      EXPECT_EQ(DispInvoke(books, "Count", DISPATCH_PROPERTYGET).AsInteger(), 2);
      DispInvoke(book, "Close", DISPATCH_METHOD, {Variant(save)});
      EXPECT_EQ(DispInvoke(books, "Count", DISPATCH_PROPERTYGET).AsInteger(), 1);
      EXPECT_EQ(FilesUnder(Sheets), save ? std::vector<std::string>{"Book1.xlsx"} : std::vector<std::string>());
    }
    // The other workbook is written when the program lets go.
    EXPECT_EQ(FilesUnder(Sheets), save ? (std::vector<std::string>{"Book1.xlsx", "Book2.xlsx"})
                                       : std::vector<std::string>{"Book1.xlsx"});
  }
}

// A document name that is a symbolic link (to a file in another folder): the export writes the
// file the link names, in that file's folder and with its permissions, and the link stays.
TEST_F(RptExportFailures, ExportingOntoALinkWritesTheFileItNames) {
  Pages(2);
  const std::string real = Folder.Path() + "/real";
  for (const TFailureCase& c : FailureCases()) {
    if (c.Written.size() != 1) continue;  // the writers of one file
    SCOPED_TRACE(c.What);
    fs::remove_all(Dir);
    fs::remove_all(real);
    fs::create_directories(Dir);
    fs::create_directories(real);
    const std::string target = real + "/" + c.Written[0];
    { std::ofstream(target, std::ios::binary) << "an older export"; }
    // A file of another user (the tests run as the superuser, who may give it away).
    const bool root = ::geteuid() == 0;
    if (root) {
      ASSERT_EQ(::chown(target.c_str(), 12345, 12345), 0);
    }
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(target, Dir + "/" + c.Written[0]);
    std::unique_ptr<TrptCustomExportFilter> f = c.Make(false);
    Report->Errors()->Clear();
    ASSERT_TRUE(Export(*f, c.Name)) << Report->Errors()->Text();
    EXPECT_TRUE(fs::is_symlink(Dir + "/" + c.Written[0]));
    std::vector<std::string> names;  // the entries themselves, links not followed
    for (const auto& e : fs::directory_iterator(Dir)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, c.Written);
    EXPECT_EQ(FilesUnder(real), c.Written);
    const std::string written = ReadFailureFile(target);
    EXPECT_NE(written, "an older export");
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    if (root) {
      EXPECT_EQ(st.st_uid, 12345u);
      EXPECT_EQ(st.st_gid, 12345u);
    }
  }
}

// A document whose older file has another name too (a hard link) is not written: replacing it
// would part the names and leave the other with the old content. The failure says so, both
// names keep the older file, and nothing is left beside them; the same through a loop of links,
// whose failure says that the link cannot be followed.
TEST_F(RptExportFailures, AnExportOntoAFileWithOtherNamesOrALoopIsRefused) {
  Pages(2);
  const std::string other = Folder.Path() + "/other";
  for (const TFailureCase& c : FailureCases()) {
    if (c.Written.size() != 1) continue;  // the writers of one file
    SCOPED_TRACE(c.What);
    fs::remove_all(Dir);
    fs::remove_all(other);
    fs::create_directories(Dir);
    fs::create_directories(other);
    const std::string file = Dir + "/" + c.Written[0];
    { std::ofstream(file, std::ios::binary) << "an older export"; }
    fs::create_hard_link(file, other + "/second");
    std::unique_ptr<TrptCustomExportFilter> f = c.Make(false);
    Report->Errors()->Clear();
    EXPECT_FALSE(Export(*f, c.Name));
    EXPECT_NE(Report->Errors()->Text().find("has other names"), std::string::npos) << Report->Errors()->Text();
    EXPECT_EQ(FilesUnder(Dir), c.Written);
    EXPECT_EQ(ReadFailureFile(file), "an older export");
    EXPECT_EQ(ReadFailureFile(other + "/second"), "an older export");
    fs::remove(file);
    fs::create_symlink("loop", file);
    fs::create_symlink(c.Written[0], Dir + "/loop");
    std::unique_ptr<TrptCustomExportFilter> g = c.Make(false);
    Report->Errors()->Clear();
    EXPECT_FALSE(Export(*g, c.Name));
    EXPECT_NE(Report->Errors()->Text().find("cannot be followed"), std::string::npos) << Report->Errors()->Text();
    EXPECT_TRUE(fs::is_symlink(file));
    std::vector<std::string> names;  // the entries themselves, links not followed
    for (const auto& e : fs::directory_iterator(Dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"loop", c.Written[0]}));
  }
}

// Every export killed while it writes (kill -9, as a crash or a user ending the process would,
// in a child process at the first write past so many bytes of a file): under the document's own
// names stand only whole files (an older document as it was, or the whole new one); what the
// killed export had begun lies only under its temporary names, and the next export of the
// document removes it, so nothing is left behind.
TEST_F(RptExportFailures, AnExportKilledWhileItWritesLeavesOnlyWholeFiles) {
  if (const char* order = std::getenv("ORVANTA_KILLED_EXPORT")) {
    // The child: this program again, running this case alone (a process forked from the
    // program's threads could find a lock held forever).
    const std::string o = order;
    const size_t bar = o.find('|');
    const TFailureCase& c = FailureCases()[std::stoul(o.substr(0, bar))];
    Pages(3);
    Dir = o.substr(o.find('|', bar + 1) + 1);
    std::unique_ptr<TrptCustomExportFilter> f = c.Make(false);
    KillThisProcessPastFileSize(std::stoul(o.substr(bar + 1, o.find('|', bar + 1) - bar - 1)));
    Export(*f, c.Name);
    ::_exit(0);
  }
  Pages(3);
  // A whole file: as long as a whole export's, or, for a workbook (whose parts carry the time
  // it was written), a zip archive that ends with its directory.
  auto Whole = [](const std::string& Name, const std::string& Content, uintmax_t Size) {
    if (Name.size() > 5 && Name.compare(Name.size() - 5, 5, ".xlsx") == 0)
      return Content.size() >= 22 && Content.compare(Content.size() - 22, 4, "PK\x05\x06") == 0;
    return Content.size() == Size;
  };
  for (size_t i = 0; i < FailureCases().size(); ++i) {
    const TFailureCase& c = FailureCases()[i];
    // The sizes of a whole export's files.
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    {
      std::unique_ptr<TrptCustomExportFilter> whole = c.Make(false);
      ASSERT_TRUE(Export(*whole, c.Name)) << c.What << Report->Errors()->Text();
    }
    std::map<std::string, uintmax_t> wholeSize;
    for (const std::string& f : c.Written)
      if (f.back() != '/') wholeSize[f] = fs::file_size(Dir + "/" + f);
    for (const rlim_t limit : {rlim_t(1), rlim_t(700), rlim_t(6000)}) {
      SCOPED_TRACE(std::string(c.What) + ", killed past " + std::to_string(limit) + " bytes");
      // An older document under each of the names.
      fs::remove_all(Dir);
      fs::create_directories(Dir);
      for (const std::string& f : c.Written) {
        if (f.back() == '/') fs::create_directories(Dir + "/" + f);
        else std::ofstream(Dir + "/" + f, std::ios::binary) << "an older export";
      }
      const std::string childTemp = Folder.Path() + "/child";
      fs::remove_all(childTemp);
      fs::create_directories(childTemp);
      const pid_t child = StartThisCaseAgain(
          "ORVANTA_KILLED_EXPORT", std::to_string(i) + "|" + std::to_string(limit) + "|" + Dir, childTemp);
      ASSERT_GE(child, 0);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
      // The first byte of the first file kills every export.
      if (limit == 1) {
        EXPECT_TRUE(killed);
      }
      // Under the document's names: the older file or a whole new one, nothing cut.
      size_t parts = 0;
      for (const std::string& f : FilesUnder(Dir)) {
        if (fs::path(f).filename().string().rfind(".orvanta-part-" + std::to_string(child) + "-", 0) == 0) {
          ++parts;
          continue;
        }
        if (f.back() == '/') continue;
        ASSERT_TRUE(wholeSize.count(f)) << f;
        const std::string content = ReadFailureFile(Dir + "/" + f);
        EXPECT_TRUE(content == "an older export" || Whole(f, content, wholeSize[f])) << f << ": " << content.size();
      }
      // What the killed export had begun lies only under temporary names beside the files.
      if (!killed) {
        EXPECT_EQ(parts, 0u);
      }
      // The temporary folder holds only the killed child's own test folder: no scratch file of
      // the export (the PDF's content, the workbook library's) stays there.
      for (const auto& e : fs::directory_iterator(childTemp))
        EXPECT_EQ(e.path().filename().string().rfind("rptfail", 0), 0u) << e.path();
      // The next export writes the document whole and leaves nothing else.
      std::unique_ptr<TrptCustomExportFilter> again = c.Make(false);
      Report->Errors()->Clear();
      ASSERT_TRUE(Export(*again, c.Name)) << Report->Errors()->Text();
      EXPECT_EQ(FilesUnder(Dir), c.Written);
      for (const auto& [f, size] : wholeSize) EXPECT_TRUE(Whole(f, ReadFailureFile(Dir + "/" + f), size)) << f;
      fs::remove_all(childTemp);
    }
  }
}

// The spreadsheet program cannot start where its workbook folder cannot be written (a file
// stands in its place; for a user other than the superuser also a read-only folder): the
// export fails and says which folder and why.
TEST_F(RptExportFailures, AWorkbookFolderThatCannotBeWrittenIsNamed) {
  Pages(1);
  const std::string blocked = Folder.Path() + "/blocked";
  { std::ofstream(blocked) << "a file, not a folder"; }
  std::vector<std::string> folders = {blocked};
  const std::string readOnly = Folder.Path() + "/read-only";
  if (::geteuid() != 0) {
    fs::create_directories(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    folders.push_back(readOnly);
  }
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    SetSpreadsheetFolder(folder);
    TrptXLSExport x(TrptCustomExportFilter::TUnregistered{});
    x.ShowProgress = false;
    Report->Errors()->Clear();
    EXPECT_FALSE(Export(x, "r.xlsx"));
    const std::string text = Report->Errors()->Text();
    EXPECT_NE(text.find("The spreadsheet program cannot be started: The folder \"" + folder + "\" cannot be written: "),
              std::string::npos)
        << text;
    EXPECT_EQ(FilesUnder(Dir), std::vector<std::string>());
  }
  std::error_code ec;
  fs::permissions(readOnly, fs::perms::owner_all, std::filesystem::perm_options::add, ec);
}

// A disk that refuses the document partway (here a file may not grow past 2,000 bytes): the
// export fails naming the system's cause, and nothing is left, nor in the temporary folder.
TEST_F(RptExportFailures, ADocumentTheDiskRefusesSaysWhy) {
  Pages(3);
  for (const TFailureCase& c : FailureCases()) {
    if (std::string(c.What) != "PDF" && std::string(c.What) != "RTF") continue;
    SCOPED_TRACE(c.What);
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    std::unique_ptr<TrptCustomExportFilter> f = c.Make(false);
    Report->Errors()->Clear();
    bool ok = true;
    {
      TFileSizeLimit limit(2000);
      ASSERT_TRUE(limit.Set());
      ok = Export(*f, c.Name);
    }
    EXPECT_FALSE(ok);
    EXPECT_NE(Report->Errors()->Text().find("File too large"), std::string::npos) << Report->Errors()->Text();
    EXPECT_EQ(FilesUnder(Dir), std::vector<std::string>());
  }
}
