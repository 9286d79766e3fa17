// Printers, the print and page-settings dialogs, and printing a prepared report to the PDF
// printer (checked with pdfinfo).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <functional>
#include <string>

#include "platform/rtl/inifiles.h"
#include "platform/rtl/strings.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/msgwnd.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/gdi_surface.h"
#include "platform/win/pngsnap.h"
#include "platform/win/winspool.h"
#include "platform/win/winuser.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptres.h"
#include "report/core/rptutils.h"
#include "report/core/rptview.h"
#include "report/output/rptexportdialogs.h"
#include "report/output/rptpagesetup.h"
#include "report/output/rptprintdlg.h"
#include "report/output/rptoutputhooks.h"
#include "report/output/rptprinters.h"
#include "report/output/rptuitexts.h"

namespace fs = std::filesystem;

#include "tests/report/output/printfolder.h"
#include "tests/report/output/threepagereport.h"
#include "tests/support/keys.h"
#include "tests/support/tempfolder.h"

namespace {

// A private settings and documents folder for each test: the profile (default printer) and the
// PDF printer's output live there.
class RptPrintingFixture : public ::testing::Test {
protected:
  void SetUp() override {
    Print = std::make_unique<TPrintFolder>();
    ASSERT_TRUE(Print->Made());
    Dir = Print->Path();
  }
  void TearDown() override { Print.reset(); }
  std::unique_ptr<TPrintFolder> Print;
  fs::path Dir;
};

// What pdfinfo says about a file ("" when it cannot read it).
std::string PdfInfo(const fs::path& File) {
  std::string out;
  FILE* p = popen(("pdfinfo '" + File.string() + "' 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  return out;
}

// The page count pdfinfo reads (-1 when it cannot read the file).
int PdfPages(const fs::path& File) {
  const std::string info = PdfInfo(File);
  const size_t at = info.find("Pages:");
  if (at == std::string::npos) return -1;
  return std::atoi(info.c_str() + at + 6);
}

}  // namespace

TEST(RptPrintersPaper, TableSizes) {
  Extended w = 1, h = 2;
  EXPECT_FALSE(rptPaperSizeMM(48, w, h));
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 2);
  ASSERT_TRUE(rptPaperSizeMM(9, w, h));
  EXPECT_DOUBLE_EQ(w, 210);
  EXPECT_DOUBLE_EQ(h, 297);
  ASSERT_TRUE(rptPaperSizeMM(4, w, h));
  EXPECT_GT(w, h);  // stored wider than high
  EXPECT_EQ(rptPaperTable().size(), 66u);
}

TEST(RptPrintersVirtual, A4At600DpiWithFiveMillimetreMargins) {
  TrptVirtualPrinter p("Virtual", "");
  p.Init();
  EXPECT_EQ(p.DPI.x, 600);
  EXPECT_EQ(p.DPI.y, 600);
  EXPECT_EQ(p.DefPaper, 9);
  EXPECT_DOUBLE_EQ(p.DefPaperWidth, 210);
  EXPECT_EQ(p.Papers->Count(), 67);  // the custom entry and the 66 table papers
  p.SetPaperForView(9, true, 0, 0);
  EXPECT_DOUBLE_EQ(p.PaperWidth, 297);
  EXPECT_DOUBLE_EQ(p.PaperHeight, 210);
  EXPECT_DOUBLE_EQ(p.LeftMargin, 5);
  p.SetPaperForView(256, false, 100, 50);
  EXPECT_EQ(p.Paper, 256);
  EXPECT_DOUBLE_EQ(p.PaperWidth, 100);
  EXPECT_EQ(p.PaperNumberOfName("no such paper"), 256);
  EXPECT_EQ(p.BinNumberOfName(rptGet("prDefault")), 7);
  EXPECT_EQ(p.IndexOfPaper(48), -1);
}

TEST_F(RptPrintingFixture, RptPrintersListThePdfPrinterAndItsPapers) {
  TrptPrinters* printers = rptGlobalPrinters();
  ASSERT_GE(printers->Count(), 1);
  EXPECT_TRUE(printers->HasPhysicalPrinters());
  const int pdf = printers->IndexOf("pdf FILE");
  ASSERT_GE(pdf, 0);
  printers->SetPrinterIndex(pdf);
  TrptCustomPrinter* p = printers->GetPrinter();
  EXPECT_TRUE(p->Initialized);
  EXPECT_GT(p->DPI.x, 0);
  EXPECT_GT(p->Papers->Count(), 1);
  EXPECT_GE(p->IndexOfPaper(9), 1);
  p->SetPaperForView(9, true, 0, 0);
  EXPECT_NEAR(p->PaperWidth, 297, 1);
  EXPECT_NEAR(p->PaperHeight, 210, 1);
}

TEST_F(RptPrintingFixture, RptPrintersUnknownOrLongDefaultNeverCrashes) {
  // A default printer that is not installed, and one whose name is far longer than any buffer.
  for (const std::string& name : {std::string("No such printer"), std::string(600, 'P')}) {
    ASSERT_TRUE(WriteProfileString("windows", "device", (name + ",driver,port").c_str()));
    rptFreeGlobalPrinters();
    TrptPrinters* printers = rptGlobalPrinters();
    ASSERT_GE(printers->PrinterIndex(), 0) << name.size();
    EXPECT_NE(printers->GetPrinter(), nullptr);
  }
  // A long default name that does exist is found whole.
  ASSERT_TRUE(WriteProfileString("windows", "device", "PDF file,driver,FILE:"));
  rptFreeGlobalPrinters();
  EXPECT_EQ(rptGlobalPrinters()->GetPrinter()->Name, "PDF file");
  EXPECT_THROW(rptGlobalPrinters()->GetItems(-1), Exception);
}

TEST_F(RptPrintingFixture, RptPrintsToThePdfPrinter) {
  auto report = ThreePageReport();
  ASSERT_TRUE(report->PrepareReport()) << report->Errors()->Text();
  report->ReportOptions()->Name = "Three pages";
  TrptPrinters* printers = rptGlobalPrinters();
  printers->SetPrinterIndex(printers->IndexOf("PDF file"));
  const fs::path out = Dir / "out.pdf";
  printers->GetPrinter()->FileName = out.string();
  ASSERT_TRUE(rptPrintPreparedPages(report->PreviewPages(), report.get(), TrptPrintSettings{}));
  std::string info = PdfInfo(out);
  EXPECT_EQ(PdfPages(out), 3) << info;

  // Two uncollated copies of pages 1 and 3.
  TrptPrintSettings s;
  s.Copies = 2;
  s.Collate = false;
  s.PageNumbers = "1,3";
  ASSERT_TRUE(rptPrintPreparedPages(report->PreviewPages(), report.get(), s));
  EXPECT_EQ(PdfPages(out), 4) << PdfInfo(out);
  // Even pages only: page 2.
  s = TrptPrintSettings{};
  s.PrintPages = 2;
  ASSERT_TRUE(rptPrintPreparedPages(report->PreviewPages(), report.get(), s));
  EXPECT_EQ(PdfPages(out), 1) << PdfInfo(out);
  // Nothing to print is no job.
  s.PageNumbers = "7";
  s.PrintPages = 0;
  EXPECT_FALSE(rptPrintPreparedPages(report->PreviewPages(), report.get(), s));
}

// Runs F from a timer once the current modal loop gets to it.
void LaterDo(std::function<void()> F) {
  auto* t = new TTimer(Application());
  t->SetInterval(1);
  t->SetOnTimer([t, F](TObject*) {
    t->SetEnabled(false);
    F();
  });
}

void PressKey(UINT Vk) {
  InjectKey(Vk, true);
  InjectKey(Vk, false);
}

// The first control of a class on the active form (nullptr when there is none).
template <class T> T* OnActiveForm() {
  TCustomForm* f = Screen()->ActiveForm();
  for (int i = 0; f && i < f->ControlCount(); ++i)
    if (auto* c = dynamic_cast<T*>(f->Controls(i))) return c;
  return nullptr;
}

TEST_F(RptPrintingFixture, ThePdfPrinterAsksWhereAndReplacesAFileOnlyWhenTold) {
  auto report = ThreePageReport();
  ASSERT_TRUE(report->PrepareReport()) << report->Errors()->Text();
  report->ReportOptions()->Name = "Three pages";
  TrptPrinters* printers = rptGlobalPrinters();
  printers->SetPrinterIndex(printers->IndexOf("PDF file"));
  ASSERT_TRUE(printers->GetPrinter()->FileName.empty());
  EXPECT_EQ(printers->GetPrinter()->Port, rptFilePort);
  report->EngineOptions()->SilentMode = false;  // a report a person prints
  const fs::path out = Dir / "picked.pdf";
  // The save dialog: the documents folder and the report's name offered; another name typed.
  std::string title, folder, offered;
  LaterDo([&] {
    if (TCustomForm* f = Screen()->ActiveForm()) title = f->Caption();
    if (auto* l = OnActiveForm<TLabel>()) folder = l->Caption();
    if (auto* e = OnActiveForm<TEdit>()) {
      offered = e->Text();
      e->SetText(out.string());
    }
    PressKey(VK_RETURN);
  });
  ASSERT_TRUE(rptPrintPreparedPages(report->PreviewPages(), report.get(), TrptPrintSettings{}));
  EXPECT_EQ(title, rptPrintToFileTitle);
  EXPECT_EQ(folder, (Dir / "home" / "Documents").string());
  EXPECT_EQ(offered, "Three pages.pdf");
  EXPECT_EQ(PdfPages(out), 3) << PdfInfo(out);
  EXPECT_TRUE(fs::is_empty(Dir / "home" / "Documents"));
  // The name served that job only: the next one asks again. The same name brings the question
  // whether to replace the file; No keeps the dialog, and Cancel then prints nothing.
  EXPECT_TRUE(printers->GetPrinter()->FileName.empty());
  const auto size = fs::file_size(out);
  bool asked = false;
  LaterDo([&] {
    if (auto* e = OnActiveForm<TEdit>()) e->SetText(out.string());
    PressKey(VK_RETURN);
    LaterDo([&] {
      TCustomForm* box = Screen()->ActiveForm();
      asked = box && box->Caption() == rptPrintToFileTitle && !OnActiveForm<TEdit>();
      PressKey(VK_TAB);  // "No"
      PressKey(VK_SPACE);
      LaterDo([&] { PressKey(VK_ESCAPE); });
    });
  });
  TrptPrintSettings even;
  even.PrintPages = 2;
  EXPECT_FALSE(rptPrintPreparedPages(report->PreviewPages(), report.get(), even));
  EXPECT_TRUE(asked);
  EXPECT_EQ(fs::file_size(out), size);
  EXPECT_EQ(PdfPages(out), 3);
  // A report that runs silently is not asked: a new file of its own in the documents folder.
  report->EngineOptions()->SilentMode = true;
  ASSERT_TRUE(rptPrintPreparedPages(report->PreviewPages(), report.get(), even));
  EXPECT_EQ(PdfPages(Dir / "home" / "Documents" / "Three pages.pdf"), 1);
  ASSERT_TRUE(rptPrintPreparedPages(report->PreviewPages(), report.get(), even));
  EXPECT_EQ(PdfPages(Dir / "home" / "Documents" / "Three pages (2).pdf"), 1);
  EXPECT_EQ(PdfPages(out), 3);
}

TEST_F(RptPrintingFixture, ThePageRangeHintsShowWhole) {
  // The print dialog's and the export dialogs' hints on page lists, in Chinese: each wraps inside
  // its group box; none runs on under the group's right border.
  TrptPrintDialog print(nullptr);
  TrptPDFExportDialog pdf(nullptr);
  TrptTXTExportDialog txt(nullptr);
  const struct {
    const char* What;
    TForm* Dialog;
    TLabel* Hint;
    TGroupBox* Group;
  } cases[] = {{"print", &print, print.DescrL, print.Label1},
               {"pdf export", &pdf, pdf.DescrL, pdf.GroupPageRange},
               {"text export", &txt, txt.Descr, txt.GroupPageRange}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    c.Dialog->Show();
    Application()->ProcessMessages();
    HBITMAP shot = RenderWindowToBitmap(c.Dialog->Handle());
    ASSERT_TRUE(shot);
    TGdiSurface* s = GetBitmapSurface(shot);
    RECT window;
    GetWindowRect(c.Dialog->Handle(), &window);
    const POINT label = c.Hint->ClientToScreen(POINT{0, 0});
    const POINT group = c.Group->ClientToScreen(POINT{0, 0});
    const int top = label.y - window.top, bottom = std::min(top + c.Hint->Height(), s->Height);
    const int groupRight = group.x - window.left + c.Group->Width();
    auto dark = [&](int X, int Y) {
      const uint8_t* p = s->Row(Y) + 4 * X;
      return p[0] < 128 && p[1] < 128 && p[2] < 128;
    };
    // Lines of the hint with text, and text in the columns just inside the group's border.
    int lines = 0, underBorder = 0;
    bool inLine = false;
    for (int y = top; y < bottom; ++y) {
      bool any = false;
      for (int x = label.x - window.left; x < groupRight - 2; ++x) {
        if (!dark(x, y)) continue;
        any = true;
        if (x >= groupRight - 10) ++underBorder;
      }
      if (any && !inLine) ++lines;
      inLine = any;
    }
    EXPECT_EQ(underBorder, 0);
    EXPECT_GE(lines, 2);  // wrapped: the closing part stands on a line of its own
    EXPECT_LE(c.Hint->Left() + c.Hint->Width(), c.Group->ClientWidth() - 4);
    EXPECT_LE(c.Hint->Top() + c.Hint->Height(), c.Group->ClientHeight() - 2);
    DeleteObject(shot);
    c.Dialog->Hide();
  }
}

TEST_F(RptPrintingFixture, RptPrintDialogValidatesAndRestoresThePrinter) {
  TrptPrintDialog dlg(nullptr);
  dlg.LoadPrinters();
  std::string error;
  const struct {
    const char* Copies;
    bool PageList;
    const char* Pages;
    bool Valid;
  } cases[] = {{"1", false, "", true},  {"3", true, "1,3-5", true}, {"x", false, "", false},
               {"0", false, "", false}, {"2", true, "1;a", false},  {"2", false, "1;a", true}};
  for (const auto& c : cases) {
    dlg.CopiesE->SetText(c.Copies);
    dlg.PageNumbersRB->SetChecked(c.PageList);
    if (!c.PageList) dlg.AllRB->SetChecked(true);
    dlg.PageNumbersE->SetText(c.Pages);
    EXPECT_EQ(dlg.Validate(error), c.Valid) << c.Copies << " " << c.Pages;
  }
  // Another printer chosen, then Cancel: the earlier one is current again.
  const int before = rptGlobalPrinters()->PrinterIndex();
  if (rptGlobalPrinters()->Count() > 1) {
    dlg.PrintersCB->SetItemIndex(before == 0 ? 1 : 0);
    dlg.PrintersCBClick();
    EXPECT_NE(rptGlobalPrinters()->PrinterIndex(), before);
  }
  EXPECT_FALSE(dlg.FinishDialog(false, ""));
  EXPECT_EQ(rptGlobalPrinters()->PrinterIndex(), before);
  // Print to file takes the chosen name with ".prn"; no name cancels.
  dlg.FileCB->SetChecked(true);
  EXPECT_FALSE(dlg.FinishDialog(true, ""));
  EXPECT_TRUE(dlg.FinishDialog(true, "/tmp/x/out.txt"));
  EXPECT_EQ(rptGlobalPrinters()->GetPrinter()->FileName, "/tmp/x/out.prn");
}

TEST_F(RptPrintingFixture, RptPageSettingsConvertAndNeverHalfApply) {
  auto report = ThreePageReport();
  report->IniFile = (Dir / "settings.ini").string();
  auto* page = dynamic_cast<TrptReportPage*>(report->PageAt(0));
  ASSERT_NE(page, nullptr);
  page->LeftMargin = 10;
  {
    std::unique_ptr<TCustomIniFile> ini(report->OpenSettingsStore());
    ini->WriteInteger("Form.TrptDesignerForm", "Units", 1);
  }
  TrptPageSettingsForm dlg(nullptr);
  dlg.Page = page;
  dlg.Report = report.get();
  dlg.LoadPage();
  EXPECT_EQ(dlg.WidthE->Text(), "8.27");
  EXPECT_EQ(dlg.UnitL1->Caption(), rptGet("uInch"));
  // A value that does not parse: nothing of the page changes, not even the fields before it.
  dlg.WidthE->SetText("8");
  dlg.MarginLeftE->SetText("1");
  dlg.MarginBottomE->SetText("abc");
  std::string error;
  EXPECT_FALSE(dlg.Validate(error));
  EXPECT_NE(error.find("abc"), std::string::npos);
  EXPECT_FALSE(dlg.ApplyToPage());
  EXPECT_DOUBLE_EQ(page->PaperWidth(), 210);
  EXPECT_DOUBLE_EQ(page->LeftMargin, 10);
  // Fixed: the page takes every value, converted from inches.
  dlg.MarginBottomE->SetText("0.5");
  dlg.SizeCB->SetItemIndex(0);  // the custom size
  ASSERT_TRUE(dlg.ApplyToPage());
  EXPECT_NEAR(page->PaperWidth(), 8 * 25.4, 1e-9);
  EXPECT_NEAR(page->LeftMargin, 25.4, 1e-9);
  EXPECT_NEAR(page->BottomMargin, 12.7, 1e-9);
  EXPECT_EQ(page->PaperSize(), 256);

  // A stored unit outside 0..3 shows no values to convert and changes nothing.
  {
    std::unique_ptr<TCustomIniFile> ini(report->OpenSettingsStore());
    ini->WriteInteger("Form.TrptDesignerForm", "Units", 7);
  }
  TrptPageSettingsForm other(nullptr);
  other.Page = page;
  other.Report = report.get();
  other.LoadPage();
  EXPECT_EQ(other.UnitL1->Caption(), "");
  EXPECT_FALSE(other.ApplyToPage());
  EXPECT_NEAR(page->PaperWidth(), 8 * 25.4, 1e-9);
  EXPECT_NEAR(page->LeftMargin, 25.4, 1e-9);
}

namespace {

// Runs Act from the next message loop that runs (the print dialog's modal loop).
HWND RunInNextLoop(std::function<void()> Act) {
  HWND poster = AllocateHWnd([Act](TMessage& M) {
    if (M.Msg == WM_USER + 57) Act();
  });
  ::PostMessage(poster, WM_USER + 57, 0, 0);
  return poster;
}

// A left click in the middle of a control, as the mouse gives it.
void ClickOn(TControl* C) {
  const POINT p = C->ClientToScreen(POINT{C->Width() / 2, C->Height() / 2});
  InjectMouseMove(p.x, p.y);
  InjectMouseButton(p.x, p.y, 0, true);
  InjectMouseButton(p.x, p.y, 0, false);
  Application()->ProcessMessages();
}

}  // namespace

// Printed from code (the report's Print) with PrintOptions.ShowDialog on, the report asks first
// with the print dialog, filled from PrintOptions: Cancel prints nothing; OK prints what the
// dialog then says, for this print only. With ShowDialog off nothing asks.
TEST_F(RptPrintingFixture, RptPrintFromCodeAsksWithThePrintDialogFirst) {
  rptInstallReportOutput();
  auto report = ThreePageReport();
  ASSERT_TRUE(report->PrepareReport()) << report->Errors()->Text();
  TrptPrinters* printers = rptGlobalPrinters();
  printers->SetPrinterIndex(printers->IndexOf("PDF file"));
  const fs::path out = Dir / "code.pdf";
  printers->GetPrinter()->FileName = out.string();
  TrptPrintOptions* po = report->PrintOptions();
  po->ShowDialog = true;
  po->Copies = 2;
  po->PageNumbers = "2-3";
  std::vector<HWND> posters;
  // Cancel (Escape): nothing is printed.
  bool shown = false;
  std::string copies, pages;
  posters.push_back(RunInNextLoop([&] {
    auto* dlg = dynamic_cast<TrptPrintDialog*>(Screen()->ActiveForm());
    if (!dlg) return;
    shown = true;
    copies = dlg->CopiesE->Text();
    pages = dlg->PageNumbersRB->Checked() ? dlg->PageNumbersE->Text() : std::string();
    Key(VK_ESCAPE);
  }));
  EXPECT_FALSE(report->Print());
  EXPECT_TRUE(shown);
  EXPECT_EQ(copies, "2");
  EXPECT_EQ(pages, "2-3");
  EXPECT_FALSE(fs::exists(out));
  // All pages, one copy, OK: three pages; PrintOptions keep their values. (The dialog leaves the
  // printer's file name to its print-to-file box: the PDF printer writes into the documents.)
  shown = false;
  posters.push_back(RunInNextLoop([&] {
    auto* dlg = dynamic_cast<TrptPrintDialog*>(Screen()->ActiveForm());
    if (!dlg) return;
    shown = true;
    ClickOn(dlg->AllRB);
    SendMessage(dlg->CopiesE->Handle(), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("1"));
    ClickOn(dlg->OkB);
  }));
  EXPECT_TRUE(report->Print());
  EXPECT_TRUE(shown);
  std::vector<fs::path> documents;
  for (const auto& e : fs::directory_iterator(Dir / "home" / "Documents"))
    if (e.path().extension() == ".pdf") documents.push_back(e.path());
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(PdfPages(documents[0]), 3) << PdfInfo(documents[0]);
  EXPECT_EQ(po->Copies, 2);
  EXPECT_EQ(po->PageNumbers, "2-3");
  // ShowDialog off: printed unasked with PrintOptions (pages 2 and 3, two collated copies). A
  // dialog that came all the same would be cancelled, and the print fail.
  printers->GetPrinter()->FileName = out.string();
  po->ShowDialog = false;
  shown = false;
  posters.push_back(RunInNextLoop([&] {
    if (!dynamic_cast<TrptPrintDialog*>(Screen()->ActiveForm())) return;
    shown = true;
    Key(VK_ESCAPE);
  }));
  EXPECT_TRUE(report->Print());
  Application()->ProcessMessages();
  EXPECT_FALSE(shown);
  EXPECT_EQ(PdfPages(out), 4) << PdfInfo(out);
  for (HWND h : posters) DeallocateHWnd(h);
  printers->GetPrinter()->FileName.clear();
  rptServices().PrintPreparedPages = nullptr;
}
