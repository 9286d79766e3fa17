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
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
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
#include "report/output/rptexporttxt.h"
#include "script/sc_xml.h"
#include "tests/support/filesizelimit.h"
#include "tests/support/rerun.h"
#include "tests/support/tempfolder.h"

namespace fs = std::filesystem;

namespace {

std::string ReadSaved(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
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
         const std::string source = GetTempPath() + "orv-saves-source-" + std::to_string(::getpid()) + ".jpg";
         std::ofstream(source, std::ios::binary) << std::string(20000, 's');
         return [source](const std::string& File) { return CopyFile(source, File, false); };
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
    EXPECT_EQ(ReadSaved(file), saved);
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
