// Every saver the libraries and the program offer, over a good file saved before: a save whose
// writes fail after none, half or all of its bytes (as on a full disk or a quota), and one killed
// at the same points (as kill -9 would), leave the old file whole under its name, and what a
// killed save left is only its temporary file, which the next run's sweep takes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <regex>
#include <string>
#include <vector>

#include "imaging/codecs/iecodecs.h"
#include "imaging/core/iebitmap.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/imageryio.h"
#include "imaging/views/imageryvect.h"
#include "platform/rtl/filereplace.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/graphics.h"
#include "platform/win/wingdi.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptstyles.h"
#include "report/core/rptvariables.h"
#include "report/core/rptview.h"
#include "report/core/rptxml.h"
#include "report/output/rptexporthtml.h"
#include "report/output/rptexportimage.h"
#include "report/output/rptexportpdf.h"
#include "report/output/rptexportrtf.h"
#include "report/output/rptexportxml.h"
#include "report/output/rptexporttxt.h"
#include "script/sc_xml.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/rerun.h"
#include "tests/support/syscallfaults.h"
#include "tests/support/tempfolder.h"

namespace fs = std::filesystem;

namespace {

std::string ReadSaved(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A save's content with the clock's marks blanked (a PDF's dates, a PostScript file's creation
// line): two saves of the same thing a second apart differ only there.
std::string WithoutTimes(std::string Content) {
  static const std::regex pdfDate("D:[0-9]{14}"), psDate("%%CreationDate: [^\n]*");
  Content = std::regex_replace(Content, pdfDate, "D:--------------");
  return std::regex_replace(Content, psDate, "%%CreationDate: -");
}

std::vector<std::string> SavedEntries(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A report of Rows rows, each a page of a text and a shape, prepared.
std::unique_ptr<TrptReport> SavesReport(int Rows) {
  auto report = std::make_unique<TrptReport>(nullptr);
  report->EngineOptions()->SilentMode = true;
  auto* page = new TrptReportPage(report.get());
  page->SetName("Page1");
  page->SetParent(report.get());
  auto* rows = new TrptMasterData(report.get());
  rows->SetName("Rows");
  rows->SetParent(page);
  rows->SetBounds(0, 0, 300, 60);
  rows->SetRowCount(Rows);
  for (int i = 0; i < 12; ++i) {
    auto* m = new TrptMemoView(report.get());
    m->SetName("Text" + std::to_string(i));
    m->SetParent(rows);
    m->SetBounds(10, 10 + i * 2, 200, 20);
    m->SetText("Row [Line] of the picking sheet, text " + std::to_string(i));
  }
  if (!report->PrepareReport()) return nullptr;
  return report;
}

// One saver: Make readies what it saves (before any failure is set up, so that only the save
// itself meets it) and gives the save, which writes the file named and answers whether it
// succeeded (an exception is a failure too).
struct TSaver {
  const char* What;
  const char* Extension;
  std::function<std::function<bool(const std::string&)>()> Make;
};

// An imaging component holding a 60 x 40 picture of a varied pattern, so that its pages do not
// compress to nothing.
std::shared_ptr<TImageryIO> PatternedPicture() {
  IERegisterCodecs();
  auto io = std::make_shared<TImageryIO>(nullptr);
  io->IEBitmap()->Allocate(60, 40, ie24RGB);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60 * 3; ++x) io->IEBitmap()->Scanline(y)[x] = static_cast<uint8_t>(x * y + x);
  return io;
}

const std::vector<TSaver>& Savers() {
  static const std::vector<TSaver> savers = {
      {"a list of lines (TStrings, the designer's code window)", ".pas",
       [] {
         auto list = std::make_shared<TStringList>();
         for (int i = 0; i < 600; ++i) list->Add("  Memo" + std::to_string(i) + ".Text := 'line of the script';");
         return [list](const std::string& File) {
           list->SaveToFile(File);
           return true;
         };
       }},
      {"a memory stream", ".bin",
       [] {
         auto m = std::make_shared<TMemoryStream>();
         for (int i = 0; i < 5000; ++i) m->WriteBuffer(&i, sizeof i);
         return [m](const std::string& File) {
           m->SaveToFile(File);
           return true;
         };
       }},
      {"a text (ReplaceFileContent)", ".ini",
       [] {
         return [](const std::string& File) { return ReplaceFileContent(File, std::string(20000, 'n')); };
       }},
      {"a copy over a file (CopyFile)", ".jpg",
       [] {
         // The file copied, made for each saver and removed with it.
         struct TSource {
           std::string Name;
           TSource() {
             static int made = 0;
             Name = GetTempPath() + "orv-saves-source-" + std::to_string(::getpid()) + "-" + std::to_string(made++) +
                    ".jpg";
             std::ofstream(Name, std::ios::binary) << std::string(20000, 's');
           }
           TSource(const TSource&) = delete;
           TSource& operator=(const TSource&) = delete;
           ~TSource() { std::remove(Name.c_str()); }
         };
         auto source = std::make_shared<TSource>();
         return [source](const std::string& File) { return CopyFile(source->Name, File, false); };
       }},
      {"a picture (TBitmap)", ".bmp",
       [] {
         auto b = std::make_shared<TBitmap>();
         b->SetPixelFormat(pf24bit);
         b->SetSize(80, 60);
         return [b](const std::string& File) {
           b->SaveToFile(File);
           return true;
         };
       }},
      {"a report (TrptReport)", ".rp3",
       [] {
         std::shared_ptr<TrptReport> r = SavesReport(2);
         return [r](const std::string& File) {
           if (!r) return false;
           r->SaveToFile(File);
           return true;
         };
       }},
      {"prepared pages (the preview's Save)", ".pp3",
       [] {
         std::shared_ptr<TrptReport> r = SavesReport(3);
         return [r](const std::string& File) {
           if (!r) return false;
           r->PreviewPages()->SaveToFile(File);
           return true;
         };
       }},
      {"styles (the styles editor's Save)", ".fs3",
       [] {
         auto s = std::make_shared<TrptStyles>(nullptr);
         for (int i = 0; i < 40; ++i) s->Add()->SetName("Style of the sheet " + std::to_string(i));
         return [s](const std::string& File) {
           s->SaveToFile(File);
           return true;
         };
       }},
      {"variables (the variables editor's Save)", ".fd3",
       [] {
         auto v = std::make_shared<TrptVariables>();
         for (int i = 0; i < 150; ++i) v->AddVariable("Sheet", "Variable" + std::to_string(i), "'a value of the sheet'");
         return [v](const std::string& File) {
           v->SaveToFile(File);
           return true;
         };
       }},
      {"a report XML document", ".xml",
       [] {
         auto d = std::make_shared<TrptXMLDocument>();
         d->Root()->ElementName = "sheet";
         for (int i = 0; i < 300; ++i) {
           TrptXMLItem* row = d->Root()->AddChild();
           row->ElementName = "row";
           row->SetProp("Name", "row of the sheet " + std::to_string(i));
         }
         return [d](const std::string& File) {
           d->SaveToFile(File);
           return true;
         };
       }},
      {"a script XML document", ".xml",
       [] {
         auto d = std::make_shared<TscXMLDocument>();
         d->Root()->Name = "sheet";
         for (int i = 0; i < 300; ++i) d->Root()->Add()->Name = "row" + std::to_string(i);
         return [d](const std::string& File) {
           d->SaveToFile(File);
           return true;
         };
       }},
      {"a photo (TImageryIO, JPEG)", ".jpg",
       [] {
         IERegisterCodecs();
         auto io = std::make_shared<TImageryIO>(nullptr);
         io->IEBitmap()->Allocate(120, 90, ie24RGB);
         for (int y = 0; y < 90; ++y)
           for (int x = 0; x < 120 * 3; ++x) io->IEBitmap()->Scanline(y)[x] = static_cast<uint8_t>(x * y);
         return [io](const std::string& File) {
           io->SaveToFile(File);
           return !io->Aborting.load();
         };
       }},
      {"a photo (TImageryIO, BMP)", ".bmp",
       [] {
         IERegisterCodecs();
         auto io = std::make_shared<TImageryIO>(nullptr);
         io->IEBitmap()->Allocate(120, 90, ie24RGB);
         return [io](const std::string& File) {
           io->SaveToFile(File);
           return !io->Aborting.load();
         };
       }},
      {"a PostScript document of pages (TImageryIO)", ".ps",
       [] {
         auto io = PatternedPicture();
         return [io](const std::string& File) {
           io->CreatePSFile(File);
           for (int page = 0; page < 3; ++page) io->SaveToPSFile();
           io->ClosePSFile();
           return !io->Aborting.load();
         };
       }},
      {"a PDF document of pages (TImageryIO)", ".pdf",
       [] {
         auto io = PatternedPicture();
         return [io](const std::string& File) {
           io->CreatePDFFile(File);
           for (int page = 0; page < 3; ++page) io->SaveToPDFFile();
           io->ClosePDFFile();
           return !io->Aborting.load();
         };
       }},
      {"a photo as text (TImageryIO)", ".txt",
       [] {
         IERegisterCodecs();
         auto io = std::make_shared<TImageryIO>(nullptr);
         io->IEBitmap()->Allocate(60, 40, ie24RGB);
         return [io](const std::string& File) {
           io->SaveToText(File, ioBMP, 1);
           return true;
         };
       }},
      {"layers and objects (TImageryVect)", ".iev",
       [] {
         auto v = std::make_shared<TImageryVect>(nullptr);
         for (int i = 0; i < 40; ++i) {
           TIEVObject o;
           o.Kind = iekTEXT;
           o.X1 = i;
           o.Y1 = i;
           o.X2 = i + 50;
           o.Y2 = i + 40;
           o.Text = "a note on the photo " + std::to_string(i);
           v->AddObjectRecord(o);
         }
         return [v](const std::string& File) {
           v->SaveToFileIEV(File);
           return true;
         };
       }},
      {"a metafile (CopyEnhMetaFile)", ".emf",
       [] {
         HDC dc = CreateEnhMetaFile(nullptr, nullptr, nullptr, nullptr);
         for (int i = 0; i < 200; ++i) Rectangle(dc, i, i, i + 20, i + 30);
         auto mf = std::shared_ptr<void>(CloseEnhMetaFile(dc), [](void* M) { DeleteEnhMetaFile(static_cast<HENHMETAFILE>(M)); });
         return [mf](const std::string& File) {
           HENHMETAFILE copy = CopyEnhMetaFile(static_cast<HENHMETAFILE>(mf.get()), File.c_str());
           if (!copy) return false;
           DeleteEnhMetaFile(copy);
           return true;
         };
       }},
      {"the text export's printer settings", ".prn",
       [] {
         auto e = std::make_shared<TrptTXTExport>(nullptr);
         TrptPrinterType printer;
         printer.Name = "A dot matrix printer";
         for (int i = 0; i < 12; ++i) printer.Commands.push_back({"Command " + std::to_string(i), "", "", i % 2 == 0});
         e->PrinterTypes = {printer};
         e->SelectedType = 0;
         return [e](const std::string& File) {
           e->SavePrinterInit(File);
           return true;
         };
       }},
  };
  return savers;
}

// Where a save meets its failure: after none of its bytes, after half of them, or after all (the
// write done, the last step failing).
enum TFailPoint { fpNone, fpHalf, fpAll };
const char* const kFailPointNames[] = {"after no byte", "after half the bytes", "after all the bytes"};

// The step hook that fails a replacement after all its bytes are written, just before the file
// would take its name (as a disk failing on the last flush).
void FailTheLastStep(int Step) {
  if (Step == 1) throw std::runtime_error("the disk failed");
}
void KillAtTheLastStep(int Step) {
  if (Step == 1) ::kill(::getpid(), SIGKILL);
}

bool SaveSafely(const std::function<bool(const std::string&)>& Save, const std::string& File) {
  try {
    return Save(File);
  } catch (...) {
    return false;
  }
}

class SavesTest : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(Folder.Made()); }
  // The old file of a saver: a good save of it, marked so that it differs from the new one,
  // and larger than the new one so that a cut-off file shows.
  static std::string OldContent(const std::string& Saved) { return "an older save\n" + Saved + Saved; }
  TTestFolder Folder{"orv-saves-"};
};

}  // namespace

// Each saver over a good old file whose new save fails after none, half or all of its bytes:
// the save says it failed, the old file stands whole and alone in its folder.
TEST_F(SavesTest, AFailedSaveLeavesTheOldFileWhole) {
  for (const TSaver& saver : Savers()) {
    SCOPED_TRACE(saver.What);
    const std::function<bool(const std::string&)> save = saver.Make();
    const std::string dir = Folder.Path() + "/" + std::to_string(&saver - Savers().data()) + "/";
    fs::create_directories(dir + "measure");
    const std::string file = dir + "saved" + saver.Extension;
    ASSERT_TRUE(SaveSafely(save, dir + "measure/saved" + saver.Extension));
    const std::string saved = ReadSaved(dir + "measure/saved" + saver.Extension);
    ASSERT_GT(saved.size(), 16u);
    fs::remove_all(dir + "measure");
    const std::string old = OldContent(saved);
    for (const TFailPoint point : {fpNone, fpHalf, fpAll}) {
      SCOPED_TRACE(kFailPointNames[point]);
      std::ofstream(file, std::ios::binary | std::ios::trunc) << old;
      bool ok = true;
      if (point == fpAll) {
        SetFileReplaceStepHook(FailTheLastStep);
        ok = SaveSafely(save, file);
        SetFileReplaceStepHook(nullptr);
      } else {
        TFileSizeLimit limit(point == fpNone ? 0 : saved.size() / 2);
        ASSERT_TRUE(limit.Set());
        ok = SaveSafely(save, file);
      }
      EXPECT_FALSE(ok);
      EXPECT_EQ(ReadSaved(file), old) << ReadSaved(file).size() << " of " << old.size() << " bytes";
      EXPECT_EQ(SavedEntries(dir), std::vector<std::string>{"saved" + std::string(saver.Extension)});
    }
    // And the save itself still works over it.
    ASSERT_TRUE(SaveSafely(save, file));
    EXPECT_EQ(WithoutTimes(ReadSaved(file)), WithoutTimes(saved));
  }
}

// Each saver killed (as kill -9 would) after none, half or all of its bytes: the old file stands
// whole under its name; beside it only the killed save's temporary file, which the next run's
// sweep takes, leaving the old file alone.
TEST_F(SavesTest, AKilledSaveLeavesTheOldFileWhole) {
  if (const char* order = std::getenv("ORVANTA_KILLED_SAVE")) {
    // The child's part: "saver|point|size|file".
    const std::string o = order;
    const size_t a = o.find('|'), b = o.find('|', a + 1), c = o.find('|', b + 1);
    const TSaver& saver = Savers()[std::stoul(o.substr(0, a))];
    const auto point = static_cast<TFailPoint>(std::stoi(o.substr(a + 1, b - a - 1)));
    const size_t size = std::stoul(o.substr(b + 1, c - b - 1));
    const std::function<bool(const std::string&)> save = saver.Make();
    if (point == fpAll) {
      SetFileReplaceStepHook(KillAtTheLastStep);
    } else {
      KillThisProcessPastFileSize(point == fpNone ? 0 : size / 2);
    }
    SaveSafely(save, o.substr(c + 1));
    ::_exit(0);
  }
  for (const TSaver& saver : Savers()) {
    SCOPED_TRACE(saver.What);
    const size_t index = static_cast<size_t>(&saver - Savers().data());
    const std::string dir = Folder.Path() + "/" + std::to_string(index) + "/", childTemp = Folder.Path() + "/child";
    fs::create_directories(dir + "measure");
    const std::string file = dir + "saved" + saver.Extension;
    ASSERT_TRUE(SaveSafely(saver.Make(), dir + "measure/saved" + saver.Extension));
    const std::string saved = ReadSaved(dir + "measure/saved" + saver.Extension);
    fs::remove_all(dir + "measure");
    const std::string old = OldContent(saved);
    for (const TFailPoint point : {fpNone, fpHalf, fpAll}) {
      SCOPED_TRACE(kFailPointNames[point]);
      std::ofstream(file, std::ios::binary | std::ios::trunc) << old;
      fs::create_directories(childTemp);
      const pid_t child = StartThisCaseAgain(
          "ORVANTA_KILLED_SAVE",
          std::to_string(index) + "|" + std::to_string(point) + "|" + std::to_string(saved.size()) + "|" + file,
          childTemp);
      ASSERT_GE(child, 0);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      EXPECT_EQ(ReadSaved(file), old) << ReadSaved(file).size() << " of " << old.size() << " bytes";
      for (const std::string& n : SavedEntries(dir))
        EXPECT_TRUE(n == "saved" + std::string(saver.Extension) ||
                    n.rfind(".orvanta-part-" + std::to_string(child) + "-", 0) == 0)
            << n;
      DeleteReplaceLeftovers(dir);
      EXPECT_EQ(SavedEntries(dir), std::vector<std::string>{"saved" + std::string(saver.Extension)});
      fs::remove_all(childTemp);
    }
  }
}

namespace {

// A prepared report of three pages, each a text with Chinese and an emoji and a filled ellipse
// (a picture for the HTML export).
std::shared_ptr<TrptReport> SetsReport() {
  auto report = std::make_shared<TrptReport>(nullptr);
  report->EngineOptions()->SilentMode = true;
  auto* page = new TrptReportPage(report.get());
  page->SetName("Page1");
  page->SetParent(report.get());
  auto* rows = new TrptMasterData(report.get());
  rows->SetName("Rows");
  rows->SetParent(page);
  rows->SetBounds(0, 0, 300, 60);
  rows->SetRowCount(3);
  rows->StartNewPage = true;
  auto* m = new TrptMemoView(report.get());
  m->SetName("Text");
  m->SetParent(rows);
  m->SetBounds(10, 10, 200, 20);
  m->SetText("\xE9\x94\x80\xE5\x94\xAE \xF0\x9F\x93\xB7 page [Line]");
  auto* e = new TrptShapeView(report.get());
  e->SetName("Ellipse");
  e->SetParent(rows);
  e->SetBounds(220, 10, 30, 30);
  e->Shape = skEllipse;
  e->Color = 0x0000FF;
  if (!report->PrepareReport() || report->PreviewPages()->PageCount() != 3) return nullptr;
  return report;
}

// An export that writes several files (the pictures of its pages, a document with what stands
// beside it) over the name given.
struct TSetSaver {
  const char* What;
  const char* Name;
  std::function<std::unique_ptr<TrptCustomExportFilter>()> Make;
};

template <class F> std::function<std::unique_ptr<TrptCustomExportFilter>()> SetFilter(std::function<void(F&)> Set = nullptr) {
  return [Set] {
    auto f = std::make_unique<F>(TrptCustomExportFilter::TUnregistered{});
    if (Set) Set(*f);
    return std::unique_ptr<TrptCustomExportFilter>(std::move(f));
  };
}

const std::vector<TSetSaver>& SetSavers() {
  static const std::vector<TSetSaver> savers = {
      {"BMP, a picture a page", "saved.bmp", SetFilter<TrptBMPExport>()},
      {"JPEG, a picture a page", "saved.jpg", SetFilter<TrptJPEGExport>()},
      {"TIFF, a picture a page", "saved.tif", SetFilter<TrptTIFFExport>()},
      {"HTML with its pictures", "saved.html", SetFilter<TrptHTMLExport>([](TrptHTMLExport& H) { H.ShowProgress = false; })},
      {"HTML, a file a page", "saved.html", SetFilter<TrptHTMLExport>([](TrptHTMLExport& H) {
         H.ShowProgress = false;
         H.Multipage = true;
       })},
      {"HTML with a navigator", "saved.html", SetFilter<TrptHTMLExport>([](TrptHTMLExport& H) {
         H.ShowProgress = false;
         H.Navigator = true;
       })},
      {"HTML, pictures beside the document", "saved.html", SetFilter<TrptHTMLExport>([](TrptHTMLExport& H) {
         H.ShowProgress = false;
         H.PicsInSameFolder = true;
       })},
      // The exports of one file the preview offers beside them, at the same points (from
      // kOneFileSaversFrom on).
      {"PDF", "saved.pdf", SetFilter<TrptPDFExport>()},
      {"RTF", "saved.rtf", SetFilter<TrptRTFExport>()},
      {"SpreadsheetML", "saved.xml", SetFilter<TrptXMLExport>()},
      {"text", "saved.txt", SetFilter<TrptTXTExport>()},
      {"TIFF, one picture of all pages", "saved.tif",
       SetFilter<TrptTIFFExport>([](TrptTIFFExport& T) { T.SeparateFiles = false; })},
  };
  return savers;
}

// Where the exports of one file begin in the table.
const size_t kOneFileSaversFrom = 7;

bool ExportSet(const TSetSaver& Saver, TrptReport* Report, const std::string& Folder) {
  if (!Report) return false;
  try {
    std::unique_ptr<TrptCustomExportFilter> f = Saver.Make();
    f->ShowDialog = false;
    f->FileName = Folder + Saver.Name;
    Report->Errors()->Clear();
    return Report->PreviewPages()->Export(f.get());
  } catch (...) {
    return false;
  }
}

// Every file under Folder (in its side folders too), relative, with its content.
std::map<std::string, std::string> FilesOfSet(const std::string& Folder) {
  std::map<std::string, std::string> files;
  for (auto it = fs::recursive_directory_iterator(Folder); it != fs::recursive_directory_iterator(); ++it)
    files[fs::relative(it->path(), Folder).string() + (it->is_directory() ? "/" : "")] =
        it->is_directory() ? std::string() : ReadSaved(it->path().string());
  return files;
}

// The order in which a set's export makes its files: at each temporary file made (step 0), the
// name of the file whose temporary it is.
std::string gSetFolder;
std::vector<std::string> gSetOrder;
void NoteSetOrder(int Step) {
  if (Step != 0) return;
  for (auto it = fs::recursive_directory_iterator(gSetFolder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string n = it->path().filename().string();
    if (n.rfind(".orvanta-part-", 0) != 0) continue;
    // ".orvanta-part-" pid "-" count "-" name (a temporary's own temporary: the name once more)
    std::string name = n;
    while (name.rfind(".orvanta-part-", 0) == 0) {
      const size_t a = name.find('-', 14), b = name.find('-', a + 1);
      name = name.substr(b + 1);
    }
    const std::string rel = fs::relative(it->path().parent_path() / name, gSetFolder).string();
    if (std::find(gSetOrder.begin(), gSetOrder.end(), rel) == gSetOrder.end()) gSetOrder.push_back(rel);
  }
}

// Where a set's export meets its failure: within the Nth file it makes (after none or half of
// its bytes), as that file is readied (all its bytes written), or as it is to take its name
// after those before it took theirs.
enum TSetPoint { spNone, spHalf, spAll, spPlacing };
const char* const kSetPointNames[] = {"after no byte", "after half the bytes", "after all the bytes",
                                      "as it takes its name"};
// The first, middle and last of an export's files, each once.
std::vector<int> SetNths(int Last) {
  std::vector<int> nths = {0};
  if (Last / 2 > 0) nths.push_back(Last / 2);
  if (Last > Last / 2) nths.push_back(Last);
  return nths;
}
// The points of an export: a file alone takes its name as it is readied (no set to put in place).
std::vector<TSetPoint> SetPoints(size_t Files) {
  if (Files == 1) return {spNone, spHalf, spAll};
  return {spNone, spHalf, spAll, spPlacing};
}
int gSetNth = 0, gSetSeen0 = 0, gSetSeen1 = 0, gSetSeen3 = 0;
TSetPoint gSetPoint = spNone;
bool gSetKill = false;
rlim_t gSetLimit = 0;
std::unique_ptr<TFileSizeLimit> gSetSizeLimit;
void SetFailureHook(int Step) {
  if (Step == 0 && gSetSeen0++ == gSetNth && (gSetPoint == spNone || gSetPoint == spHalf)) {
    if (gSetKill) KillThisProcessPastFileSize(gSetLimit);
    else gSetSizeLimit = std::make_unique<TFileSizeLimit>(gSetLimit);
  }
  if ((Step == 1 && gSetPoint == spAll && gSetSeen1++ == gSetNth) ||
      (Step == 3 && gSetPoint == spPlacing && gSetSeen3++ == gSetNth)) {
    if (gSetKill) ::kill(::getpid(), SIGKILL);
    throw std::runtime_error("the disk failed");
  }
}
void ArmSetFailure(int Nth, TSetPoint Point, rlim_t Limit, bool Kill) {
  gSetNth = Nth;
  gSetPoint = Point;
  gSetLimit = Limit;
  gSetKill = Kill;
  gSetSeen0 = gSetSeen1 = gSetSeen3 = 0;
  SetFileReplaceStepHook(SetFailureHook);
}

// An older export under every name the export writes, each marked so that it differs.
std::map<std::string, std::string> OlderSet(const std::map<std::string, std::string>& Written) {
  std::map<std::string, std::string> old;
  for (const auto& [name, content] : Written) old[name] = name.back() == '/' ? std::string() : "an older " + name + "\n";
  return old;
}
void WriteOlderSet(const std::string& Folder, const std::map<std::string, std::string>& Old) {
  fs::remove_all(Folder);
  fs::create_directories(Folder);
  for (const auto& [name, content] : Old) {
    if (name.back() == '/') fs::create_directories(Folder + name);
    else std::ofstream(Folder + name, std::ios::binary) << content;
  }
}

class SetSavesTest : public ::testing::Test {
protected:
  void SetUp() override {
    rptInstallEngine();
    ASSERT_TRUE(Folder.Made());
  }
  // The files a whole export writes and the order in which it makes them.
  void Measure(const TSetSaver& Saver, TrptReport* Report, std::map<std::string, std::string>& Written,
               std::vector<std::string>& Order) {
    gSetFolder = Folder.Path() + "/measure/";
    fs::remove_all(gSetFolder);
    fs::create_directories(gSetFolder);
    gSetOrder.clear();
    SetFileReplaceStepHook(NoteSetOrder);
    const bool ok = ExportSet(Saver, Report, gSetFolder);
    SetFileReplaceStepHook(nullptr);
    ASSERT_TRUE(ok) << Report->Errors()->Text();
    Written = FilesOfSet(gSetFolder);
    Order = gSetOrder;
    fs::remove_all(gSetFolder);
    ASSERT_GE(Order.size(), 1u);
    for (const std::string& f : Order) ASSERT_TRUE(Written.count(f)) << f;
  }
  // The child's part of a kill (when the environment names one), else the kills of the savers
  // From up to To.
  void KillEach(size_t From, size_t To);
  TTestFolder Folder{"orv-setsaves-"};
};

}  // namespace

// Each export of several files (and, beside them, each export of one file the preview offers)
// over an older export of the same names, failing within its
// first, middle or last file after none, half or all of that file's bytes, or as that file is to
// take its name after the others before it took theirs: the export says it failed, every older
// file stands as it was and nothing else is left; and the export itself still works over them.
TEST_F(SetSavesTest, AFailedExportOfSeveralFilesLeavesEveryOldFileWhole) {
  const std::shared_ptr<TrptReport> report = SetsReport();
  ASSERT_TRUE(report);
  for (const TSetSaver& saver : SetSavers()) {
    SCOPED_TRACE(saver.What);
    std::map<std::string, std::string> written;
    std::vector<std::string> order;
    Measure(saver, report.get(), written, order);
    if (HasFatalFailure()) return;
    const std::map<std::string, std::string> old = OlderSet(written);
    const std::string dir = Folder.Path() + "/out/";
    const int last = static_cast<int>(order.size()) - 1;
    for (const int nth : SetNths(last))
      for (const TSetPoint point : SetPoints(order.size())) {
        SCOPED_TRACE("file " + order[static_cast<size_t>(nth)] + ", " + kSetPointNames[point]);
        WriteOlderSet(dir, old);
        ArmSetFailure(nth, point, point == spHalf ? written[order[static_cast<size_t>(nth)]].size() / 2 : 0, false);
        const bool ok = ExportSet(saver, report.get(), dir);
        SetFileReplaceStepHook(nullptr);
        gSetSizeLimit.reset();
        EXPECT_FALSE(ok);
        EXPECT_EQ(FilesOfSet(dir), old);
      }
    ASSERT_TRUE(ExportSet(saver, report.get(), dir)) << report->Errors()->Text();
    // The same files, each as long as before (a document may carry the time it was made).
    const std::map<std::string, std::string> again = FilesOfSet(dir);
    ASSERT_EQ(again.size(), written.size());
    for (const auto& [name, content] : written) {
      ASSERT_TRUE(again.count(name)) << name;
      EXPECT_EQ(again.at(name).size(), content.size()) << name;
    }
  }
}

// Each export of several files over an older export, whose copies of the old contents cannot be
// removed once the new files are in place: the export is done (every new file in place) and the
// user is told of every hidden copy that stays, each named (the report's errors, as the export
// is silent); no copy stays untold.
TEST_F(SetSavesTest, AnOldContentThatStaysHiddenIsToldOf) {
  TSyscallFaultsArmed disarm;
  const std::shared_ptr<TrptReport> report = SetsReport();
  ASSERT_TRUE(report);
  for (size_t index = 0; index < kOneFileSaversFrom; ++index) {
    const TSetSaver& saver = SetSavers()[index];
    SCOPED_TRACE(saver.What);
    std::map<std::string, std::string> written;
    std::vector<std::string> order;
    Measure(saver, report.get(), written, order);
    if (HasFatalFailure()) return;
    const std::string dir = Folder.Path() + "/out/";
    WriteOlderSet(dir, OlderSet(written));
    // As the first file is about to take its name: from then on no copy of an old content goes.
    SetFileReplaceStepHook([](int Step) {
      if (Step == 3)
        ArmSyscallFault(TFaultedCall::Unlink, EBUSY,
                        [](const std::string& Path) { return Path.find("/.orvanta-part-") != std::string::npos; });
    });
    const bool ok = ExportSet(saver, report.get(), dir);
    SetFileReplaceStepHook(nullptr);
    EXPECT_GT(SyscallFaultsMet(), 0);
    DisarmSyscallFaults();
    EXPECT_TRUE(ok);
    const std::string told = report->Errors()->Text();
    size_t copies = 0;
    for (const auto& [name, content] : FilesOfSet(dir)) {
      const std::string file = fs::path(name).filename().string();
      if (file.rfind(".orvanta-part-", 0) != 0) {
        ASSERT_TRUE(written.count(name)) << name;
        if (name.back() != '/') {
          EXPECT_EQ(content.size(), written.at(name).size()) << name;
        }
        continue;
      }
      ++copies;
      EXPECT_NE(told.find(dir + name + " could not be removed"), std::string::npos) << name << "\n" << told;
      fs::remove(dir + name);
    }
    EXPECT_EQ(copies, order.size());
  }
}

// The savers of the table from From up to To killed (as kill -9 would) at the same points as
// they fail above, each in a child: every name holds its older file, or its whole new one where
// the kill came after it took its name; beside them only the killed export's temporary files,
// which the next sweep takes.
void SetSavesTest::KillEach(size_t From, size_t To) {
  if (const char* order = std::getenv("ORVANTA_KILLED_SET_EXPORT")) {
    // The child's part: "saver|nth|point|limit|folder".
    std::vector<std::string> f;
    std::string o = order;
    for (size_t at; (at = o.find('|')) != std::string::npos && f.size() < 4; o = o.substr(at + 1)) f.push_back(o.substr(0, at));
    const std::shared_ptr<TrptReport> report = SetsReport();
    ArmSetFailure(std::stoi(f[1]), static_cast<TSetPoint>(std::stoi(f[2])), std::stoul(f[3]), true);
    ExportSet(SetSavers()[std::stoul(f[0])], report.get(), o);
    ::_exit(0);
  }
  const std::shared_ptr<TrptReport> report = SetsReport();
  ASSERT_TRUE(report);
  for (size_t index = From; index < To && index < SetSavers().size(); ++index) {
    const TSetSaver& saver = SetSavers()[index];
    SCOPED_TRACE(saver.What);
    std::map<std::string, std::string> written;
    std::vector<std::string> order;
    Measure(saver, report.get(), written, order);
    if (HasFatalFailure()) return;
    const std::map<std::string, std::string> old = OlderSet(written);
    const std::string dir = Folder.Path() + "/out/", childTemp = Folder.Path() + "/child";
    const int last = static_cast<int>(order.size()) - 1;
    for (const int nth : SetNths(last))
      for (const TSetPoint point : SetPoints(order.size())) {
        SCOPED_TRACE("file " + order[static_cast<size_t>(nth)] + ", " + kSetPointNames[point]);
        WriteOlderSet(dir, old);
        fs::create_directories(childTemp);
        const rlim_t limit = point == spHalf ? written[order[static_cast<size_t>(nth)]].size() / 2 : 0;
        const pid_t child = StartThisCaseAgain(
            "ORVANTA_KILLED_SET_EXPORT",
            std::to_string(index) + "|" + std::to_string(nth) + "|" + std::to_string(point) + "|" +
                std::to_string(limit) + "|" + dir,
            childTemp);
        ASSERT_GE(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        // Which files were in place before the kill: those the set put before the Nth.
        // The set puts its files in place in the order it made them.
        std::vector<std::string> placed;
        if (point == spPlacing) placed.assign(order.begin(), order.begin() + nth);
        for (const auto& [name, content] : FilesOfSet(dir)) {
          const std::string file = fs::path(name).filename().string();
          if (file.rfind(".orvanta-part-" + std::to_string(child) + "-", 0) == 0) continue;
          ASSERT_TRUE(old.count(name)) << name;
          if (name.back() == '/') continue;
          const bool isNew = std::find(placed.begin(), placed.end(), name) != placed.end();
          EXPECT_EQ(content, isNew ? written.at(name) : old.at(name)) << name;
        }
        for (const auto& [name, content] : old)
          if (name.back() == '/') DeleteReplaceLeftovers(dir + name);
        DeleteReplaceLeftovers(dir);
        std::map<std::string, std::string> now = FilesOfSet(dir);
        EXPECT_EQ(now.size(), old.size());
        for (const auto& [name, content] : old) EXPECT_TRUE(now.count(name)) << name;
        fs::remove_all(childTemp);
      }
  }
}

// The exports of several files killed; the exports of one file in a suite of their own (below),
// so that the two run side by side.
TEST_F(SetSavesTest, AKilledExportOfSeveralFilesLeavesOnlyWholeFiles) { KillEach(0, kOneFileSaversFrom); }

namespace {
class SetSavesOneFileTest : public SetSavesTest {};
}  // namespace

TEST_F(SetSavesOneFileTest, AKilledExportOfOneFileLeavesOnlyWholeFiles) { KillEach(kOneFileSaversFrom, SetSavers().size()); }
