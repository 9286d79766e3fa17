// The export filters' option dialogs, driven through their controls headless: what they show,
// what they refuse, and that an export through the dialogs writes what the direct export writes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/pngsnap.h"
#include "platform/win/winuser.h"
#include "report/core/rptres.h"
#include "report/output/rptexportdialogs.h"
#include "report/output/rptexporthtml.h"
#include "report/output/rptexportrtf.h"
#include "report/output/rptexportimage.h"
#include "report/output/rptexportpdf.h"
#include "report/output/rptexportset.h"
#include "report/output/rptexportxml.h"
#include "report/output/rptexporttxt.h"
#include "report/output/rptexportxls.h"
#include "report/output/rptuicontrols.h"
#include "threepagereport.h"
#include "tests/support/tempfolder.h"

namespace fs = std::filesystem;

namespace {

void ExpDlgKey(UINT vk) {
  InjectKey(vk, true);
  InjectKey(vk, false);
}

// Runs F from a timer once the modal loop that is about to start gets to it.
void ExpDlgLater(std::function<void()> F) {
  auto* t = new TTimer(Application());
  t->SetInterval(1);
  t->SetOnTimer([t, F](TObject*) {
    t->SetEnabled(false);
    F();
  });
}

std::string ExpDlgRead(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Types a file name into the save dialog that is showing and accepts it.
void ExpDlgTypeSaveName(const std::string& Name) {
  InjectKey(VK_CONTROL, true);
  ExpDlgKey('A');
  InjectKey(VK_CONTROL, false);
  InjectText(Name);
  ExpDlgKey(VK_RETURN);
}

// Compares a dialog's look with its golden image (written anew with ORVANTA_UPDATE_GOLDEN).
void ExpDlgLooksLike(TForm* Form, const std::string& Name) {
  Form->Show();
  Application()->ProcessMessages();
  HBITMAP shot = RenderWindowToBitmap(Form->Handle());
  ASSERT_TRUE(shot);
  const char* src = std::getenv("ORVANTA_SOURCE_DIR");
  const std::string golden = std::string(src ? src : ".") + "/tests/report/output/golden/" + Name;
  if (std::getenv("ORVANTA_UPDATE_GOLDEN")) {
    fs::create_directories(fs::path(golden).parent_path());
    SaveBitmapToPng(shot, golden);
  }
  HBITMAP want = LoadPngToBitmap(golden);
  ASSERT_TRUE(want) << "missing golden image " << golden;
  EXPECT_LE(ComparePixels(*GetBitmapSurface(shot), *GetBitmapSurface(want), 24), 20) << Name;
  DeleteObject(want);
  DeleteObject(shot);
  Form->Hide();
}

class RptExportDialogs : public ::testing::Test {
protected:
  void SetUp() override {
    ResetInputState();
    ASSERT_TRUE(Folder.Made());
    Dir = Folder.Path();
    Report = ThreePageReport();
    ASSERT_TRUE(Report->PrepareReport());
  }
  void TearDown() override {
    Report.reset();
    Application()->ProcessMessages();
    DestroyAllThreadWindows();
  }
  TTestFolder Folder{"rptexpdlg"};
  std::string Dir;
  std::unique_ptr<TrptReport> Report;
};

}  // namespace

TEST_F(RptExportDialogs, CaptionsAndOptionsFromTheTextTable) {
  const struct {
    std::function<TrptExportDialog*()> Make;
    int Caption;
    size_t Options;
    int FirstOption;
  } cases[] = {
      {[] { return new TrptPDFExportDialog(nullptr); }, 8700, 6, 8701},
      {[] { return new TrptXLSExportDialog(nullptr); }, 8000, 9, 8001},
      {[] { return new TrptXMLExportDialog(nullptr); }, 8100, 5, 8101},
      {[] { return new TrptHTMLExportDialog(nullptr); }, 8200, 9, 8201},
      {[] { return new TrptRTFExportDialog(nullptr); }, 8500, 4, 8501},
  };
  for (const auto& c : cases) {
    std::unique_ptr<TrptExportDialog> d(c.Make());
    SCOPED_TRACE(d->ClassName());
    EXPECT_EQ(d->Caption(), rptTextById(c.Caption));
    ASSERT_EQ(d->Options.size(), c.Options);
    EXPECT_EQ(d->Options[0]->Caption(), rptTextById(c.FirstOption));
    EXPECT_TRUE(d->AllRB->Checked());
    EXPECT_EQ(d->OkB->Caption(), rptTextById(1));
    // Typing a page list chooses "Pages:".
    d->PageNumbersE->SetText("2");
    EXPECT_TRUE(d->PageNumbersRB->Checked());
  }
}

TEST_F(RptExportDialogs, PageListsAndNumbersAreCheckedBeforeOk) {
  TrptIMGExportDialog d(nullptr);
  const struct {
    bool PageList;
    const char* Pages;
    const char* Quality;
    bool QualityOn;
    const char* Resolution;
    bool Valid;
  } cases[] = {{false, "x", "90", true, "96", true},   {true, "1,3-5", "90", true, "96", true},
               {true, "", "90", true, "96", false},    {true, "1;2", "90", true, "96", false},
               {false, "", "0", true, "96", false},    {false, "", "101", true, "96", false},
               {false, "", "abc", false, "96", true},  {false, "", "90", true, "0", false},
               {false, "", "90", true, "3000", false}, {false, "", "90", true, " 300 ", true}};
  for (const auto& c : cases) {
    d.PageNumbersE->SetText(c.Pages);
    if (c.PageList) d.PageNumbersRB->SetChecked(true);
    else d.AllRB->SetChecked(true);
    d.Quality->SetText(c.Quality);
    d.Quality->SetEnabled(c.QualityOn);
    d.Resolution->SetText(c.Resolution);
    std::string error;
    EXPECT_EQ(d.Validate(error), c.Valid) << c.Pages << " " << c.Quality << " " << c.Resolution;
    EXPECT_EQ(error.empty(), c.Valid);
  }
  TrptTXTExportDialog t(nullptr);
  EXPECT_EQ(t.E_ScaleX->Text(), "100");
  const struct {
    const char* ScaleX;
    const char* Range;
    bool Valid;
  } txt[] = {{"100", "", true}, {"500", "1-2", true}, {"5", "", false}, {"510", "", false}, {"1o0", "", false},
             {"100", "a", false}};
  for (const auto& c : txt) {
    t.E_ScaleX->SetText(c.ScaleX);
    t.E_Range->SetText(c.Range);
    std::string error;
    EXPECT_EQ(t.Validate(error), c.Valid) << c.ScaleX << " " << c.Range;
  }
}

TEST_F(RptExportDialogs, TextDialogGraphicFramesOnlyWithTheOemCodePage) {
  TrptTXTExportDialog d(nullptr);
  d.CB_OEM->SetChecked(true);
  d.CB_OEMClick();
  d.RB_Graph->SetChecked(true);
  EXPECT_TRUE(d.RB_Graph->Enabled());
  d.CB_OEM->SetChecked(false);
  d.CB_OEMClick();
  EXPECT_FALSE(d.RB_Graph->Enabled());
  EXPECT_TRUE(d.RB_Simple->Checked());
  EXPECT_FALSE(d.RB_Graph->Checked());
}

TEST_F(RptExportDialogs, TextPreviewFollowsTheFrameChoice) {
  // Framed rows, so that the frame choice shows.
  auto* memo = dynamic_cast<TrptMemoView*>(Report->FindObject("RowText"));
  ASSERT_NE(memo, nullptr);
  memo->Frame()->Typ = TrptFrameTypes{ftLeft, ftRight, ftTop, ftBottom};
  ASSERT_TRUE(Report->PrepareReport());
  TrptTXTExport owner(TrptCustomExportFilter::TUnregistered{});
  TrptTXTExportDialog d(nullptr);
  d.Report = Report.get();
  d.Export = &owner;
  d.SetPagesCount(Report->PreviewPages()->PageCount());
  d.RB_Simple->SetChecked(true);
  const int narrow = d.ClientWidth();
  d.BtnPreview->SetDown(true);
  d.BtnPreviewClick();
  ASSERT_TRUE(d.PreviewShown());
  EXPECT_EQ(d.ClientWidth(), 631);
  EXPECT_TRUE(d.Panel2->Visible());
  const std::string framed = d.Preview->Text();
  EXPECT_NE(framed.find("Row 1"), std::string::npos) << framed;
  EXPECT_EQ(framed.find("Row 4"), std::string::npos) << framed;  // page 1 only
  EXPECT_NE(framed.find("+-"), std::string::npos) << framed;
  const std::string framedHeight = d.PgHeight->Caption();
  EXPECT_NE(d.PgWidth->Caption(), "0");
  // "None": the same rows without frame characters, and fewer lines.
  d.RB_NoneFrames->SetChecked(true);
  d.RefreshPreview();
  const std::string plain = d.Preview->Text();
  EXPECT_NE(plain.find("Row 1"), std::string::npos) << plain;
  EXPECT_EQ(plain.find("+-"), std::string::npos) << plain;
  EXPECT_EQ(plain.find('|'), std::string::npos) << plain;
  EXPECT_NE(d.PgHeight->Caption(), framedHeight);
  // Page 2 shows rows 4 to 6.
  d.EPage->SetText("2");
  d.RefreshPreview();
  EXPECT_NE(d.Preview->Text().find("Row 4"), std::string::npos);
  d.BtnPreview->SetDown(false);
  d.BtnPreviewClick();
  EXPECT_EQ(d.ClientWidth(), narrow);
  EXPECT_FALSE(d.Panel2->Visible());
}

TEST_F(RptExportDialogs, TextExportThroughTheDialogWritesWhatTheDirectExportWrites) {
  // Directly, with the options set on the filter.
  TrptTXTExport direct(TrptCustomExportFilter::TUnregistered{});
  direct.ShowDialog = false;
  direct.Borders = true;
  direct.LeadSpaces = true;
  direct.ScaleWidth = 1.5;
  direct.PageNumbers = "2";
  direct.FileName = Dir + "/direct.prn";
  ASSERT_TRUE(Report->PreviewPages()->Export(&direct));
  // Through the dialog: the same choices made with its controls, then the file named.
  TrptTXTExport viaDialog(TrptCustomExportFilter::TUnregistered{});
  viaDialog.DefaultPath = Dir;
  std::string shownCaption;
  ExpDlgLater([&] {
    auto* d = dynamic_cast<TrptTXTExportDialog*>(Screen()->ActiveForm());
    ASSERT_NE(d, nullptr);
    shownCaption = d->Caption();
    d->RB_Simple->SetChecked(true);
    d->CB_LeadSpaces->SetChecked(true);
    d->E_ScaleX->SetText("150");
    d->E_Range->SetText("2");
    ExpDlgLater([] { ExpDlgTypeSaveName("dialog"); });
    d->OkB->Click();
  });
  ASSERT_TRUE(Report->PreviewPages()->Export(&viaDialog));
  EXPECT_EQ(shownCaption, rptTextById(8300));
  EXPECT_EQ(viaDialog.FileName, Dir + "/dialog.prn");
  EXPECT_DOUBLE_EQ(viaDialog.ScaleWidth, 1.5);
  const std::string a = ExpDlgRead(Dir + "/direct.prn"), b = ExpDlgRead(Dir + "/dialog.prn");
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a.find("Row 4"), std::string::npos) << a;
  EXPECT_EQ(a.find("Row 1"), std::string::npos) << a;
  EXPECT_EQ(a, b);
}

TEST_F(RptExportDialogs, HtmlExportThroughTheDialogWritesWhatTheDirectExportWrites) {
  TrptHTMLExport direct(TrptCustomExportFilter::TUnregistered{});
  direct.ShowDialog = false;
  direct.ShowProgress = false;
  direct.ExportStyles = false;
  direct.FixedWidth = false;
  direct.CurPage = false;
  direct.PageNumbers = "1,3";
  direct.FileName = Dir + "/same.html";
  ASSERT_TRUE(Report->PreviewPages()->Export(&direct));
  const std::string a = ExpDlgRead(Dir + "/same.html");
  fs::remove(Dir + "/same.html");
  TrptHTMLExport viaDialog(TrptCustomExportFilter::TUnregistered{});
  viaDialog.ShowProgress = false;
  viaDialog.DefaultPath = Dir;
  bool stylesShown = false;
  ExpDlgLater([&] {
    auto* d = dynamic_cast<TrptHTMLExportDialog*>(Screen()->ActiveForm());
    ASSERT_NE(d, nullptr);
    stylesShown = d->StylesCB->Checked();
    d->StylesCB->SetChecked(false);
    d->FixedWidthCB->SetChecked(false);
    d->PageNumbersE->SetText("1,3");
    ExpDlgLater([] { ExpDlgTypeSaveName("same"); });
    d->OkB->Click();
  });
  ASSERT_TRUE(Report->PreviewPages()->Export(&viaDialog));
  EXPECT_TRUE(stylesShown);  // filled from the filter
  EXPECT_FALSE(viaDialog.ExportStyles);
  EXPECT_EQ(viaDialog.PageNumbers, "1,3");
  const std::string b = ExpDlgRead(Dir + "/same.html");
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a.find("Row 7"), std::string::npos);
  EXPECT_EQ(a.find("Row 4"), std::string::npos);
  EXPECT_EQ(a, b);
}

TEST_F(RptExportDialogs, CancelInTheOptionsDialogExportsNothing) {
  TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
  pdf.FileName = Dir + "/never.pdf";
  bool outlineEnabled = true;
  ExpDlgLater([&] {
    auto* d = dynamic_cast<TrptPDFExportDialog*>(Screen()->ActiveForm());
    ASSERT_NE(d, nullptr);
    outlineEnabled = d->OutlineCB->Enabled();
    ExpDlgKey(VK_ESCAPE);
  });
  EXPECT_FALSE(Report->PreviewPages()->Export(&pdf));
  EXPECT_FALSE(outlineEnabled);  // the report has no outline
  EXPECT_FALSE(fs::exists(Dir + "/never.pdf"));
}

TEST_F(RptExportDialogs, ImageDialogSetsTheFilter) {
  TrptJPEGExport jpg(TrptCustomExportFilter::TUnregistered{});
  jpg.DefaultPath = Dir;
  ExpDlgLater([&] {
    auto* d = dynamic_cast<TrptIMGExportDialog*>(Screen()->ActiveForm());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Quality->Text(), "90");
    EXPECT_TRUE(d->Quality->Enabled());
    EXPECT_TRUE(d->SeparateCB->Checked());
    d->Quality->SetText("55");
    d->Resolution->SetText("48");
    d->SeparateCB->SetChecked(false);
    d->PageNumbersE->SetText("1-2");
    ExpDlgLater([] { ExpDlgTypeSaveName("pages"); });
    d->OkB->Click();
  });
  ASSERT_TRUE(Report->PreviewPages()->Export(&jpg));
  EXPECT_EQ(jpg.JPEGQuality, 55);
  EXPECT_EQ(jpg.Resolution, 48);
  EXPECT_FALSE(jpg.SeparateFiles);
  EXPECT_EQ(jpg.PageNumbers, "1-2");
  EXPECT_TRUE(fs::exists(Dir + "/pages.jpg"));
}

TEST_F(RptExportDialogs, EveryControlOfAGroupStaysInsideItsFrame) {
  TrptXLSExportDialog xls(nullptr);
  TrptIMGExportDialog img(nullptr);
  TrptTXTExportDialog txt(nullptr);
  int groups = 0;
  for (TForm* f : std::initializer_list<TForm*>{&xls, &img, &txt})
    for (int i = 0; i < f->ComponentCount(); ++i) {
      auto* g = dynamic_cast<TGroupBox*>(f->Components(i));
      if (!g) continue;
      ++groups;
      for (int k = 0; k < g->ControlCount(); ++k) {
        TControl* c = g->Controls(k);
        if (!c->Visible()) continue;
        // The frame's lines are the group's outermost two pixels on the right and at the bottom.
        EXPECT_LE(c->Left() + c->Width(), g->Width() - 2) << g->Caption() << ": " << c->ClassName() << " at " << c->Left() << "," << c->Top();
        EXPECT_LE(c->Top() + c->Height(), g->Height() - 2) << g->Caption() << ": " << c->ClassName() << " at " << c->Left() << "," << c->Top();
        EXPECT_GE(c->Left(), 2) << g->Caption() << ": " << c->ClassName() << " at " << c->Left() << "," << c->Top();
      }
    }
  EXPECT_GE(groups, 8);
}

TEST_F(RptExportDialogs, DialogsLookAsBefore) {
  TrptXLSExportDialog xls(nullptr);
  ExpDlgLooksLike(&xls, "export_xls.png");
  TrptIMGExportDialog img(nullptr);
  img.Quality->SetText("90");
  img.Resolution->SetText("96");
  ExpDlgLooksLike(&img, "export_img.png");
  TrptTXTExportDialog txt(nullptr);
  ExpDlgLooksLike(&txt, "export_txt.png");
}

TEST(RptFlatComboBoxTest, FlatFrameAndButtonLookAsBefore) {
  ResetInputState();
  TForm host(nullptr);
  host.SetBounds(0, 0, 240, 110);
  host.SetColor(clBtnFace);
  auto* normal = new TrptComboBox(&host);
  normal->SetParent(&host);
  normal->SetBounds(10, 10, 120, 21);
  normal->Items()->Add("100%");
  normal->SetItemIndex(0);
  auto* disabled = new TrptComboBox(&host);
  disabled->SetParent(&host);
  disabled->SetBounds(10, 40, 120, 21);
  disabled->SetEnabled(false);
  ExpDlgLooksLike(&host, "flat_combo.png");
  // Under the mouse the box is active: its button is raised, so the look changes.
  EXPECT_FALSE(normal->Active());
  normal->Perform(CM_MOUSEENTER, 0, 0);
  EXPECT_TRUE(normal->Active());
  normal->Perform(CM_MOUSELEAVE, 0, 0);
  EXPECT_FALSE(normal->Active());
}

TEST(RptFlatComboBoxTest, FontSampleWindowBesideTheBox) {
  TForm host(nullptr);
  host.SetBounds(20, 20, 300, 120);
  auto* box = new TrptFontComboBox(&host);
  box->SetParent(&host);
  box->SetBounds(10, 10, 150, 21);
  box->RefreshFonts();
  ASSERT_GT(box->Items()->Count(), 0);
  box->SetItemIndex(0);
  host.Show();
  box->PlacePreview();
  TrptFontPreview* p = box->Preview();
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(p->Visible());
  EXPECT_EQ(p->Width(), 200);
  EXPECT_EQ(p->Height(), 50);
  const POINT corner = box->ClientToScreen(POINT{box->Width(), box->Height()});
  EXPECT_EQ(p->Left(), corner.x);
  EXPECT_EQ(p->Top(), corner.y);
  EXPECT_EQ(p->Panel->Caption(), box->Items()->Strings(0));
  EXPECT_EQ(p->Panel->Font()->Name(), box->Items()->Strings(0));
  // Near the screen's right edge the sample goes left of the box.
  host.SetLeft(GetSystemMetrics(SM_CXSCREEN) - host.Width());
  box->PlacePreview();
  EXPECT_EQ(p->Left() + p->Width() + 1, box->ClientToScreen(POINT{0, 0}).x);
  p->Hide();
}

TEST(RptPrnInitTest, TypesCommandsSettingsFilesAndCopies) {
  TTestFolder folder("rptprninit");
  ASSERT_TRUE(folder.Made());
  const std::string dir = folder.Path();
  TrptTXTExport txt(TrptCustomExportFilter::TUnregistered{});
  {
    TrptPrnInit d(nullptr, &txt);
    EXPECT_EQ(d.Caption(), rptTextById(8400));
    EXPECT_EQ(d.E1->Text(), "1");
    EXPECT_EQ(d.ComboBox1->Items()->Count(), static_cast<int>(txt.PrinterTypes.size()));
    EXPECT_EQ(d.CheckListBox1->Items()->Count(), 0);  // "NONE" has no commands
    // Another type lists its commands; checking one sets its flag in the export.
    d.ComboBox1->SetItemIndex(2);
    d.ComboBox1Change();
    EXPECT_EQ(txt.SelectedType, 2);
    ASSERT_EQ(d.CheckListBox1->Items()->Count(), static_cast<int>(txt.PrinterTypes[2].Commands.size()));
    EXPECT_EQ(d.CheckListBox1->Items()->Strings(0), "Reset");
    d.CheckListBox1->SetChecked(1, true);
    d.CheckListBox1ClickCheck();
    EXPECT_TRUE(txt.PrinterTypes[2].Commands[1].Trigger);
    // Saved, changed, loaded back.
    d.SaveSettings(dir + "/hp.fpi");
    txt.PrinterTypes[2].Commands[1].Trigger = false;
    d.ComboBox1->SetItemIndex(0);
    d.ComboBox1Change();
    d.LoadSettings(dir + "/hp.fpi");
    EXPECT_EQ(d.ComboBox1->ItemIndex(), 2);
    EXPECT_TRUE(d.CheckListBox1->Checked(1));
    // A file with fewer lines than commands leaves the others as they are.
    {
      std::ofstream f(dir + "/short.fpi");
      f << "2\r\nTrue\r\n";
    }
    d.LoadSettings(dir + "/short.fpi");
    EXPECT_TRUE(txt.PrinterTypes[2].Commands[0].Trigger);
    EXPECT_TRUE(txt.PrinterTypes[2].Commands[1].Trigger);
    const struct {
      const char* Copies;
      bool Valid;
    } cases[] = {{"1", true}, {"9999", true}, {"0", false}, {"x", false}, {"", false}};
    for (const auto& c : cases) {
      d.E1->SetText(c.Copies);
      std::string error;
      EXPECT_EQ(d.Validate(error), c.Valid) << c.Copies;
    }
  }
}

namespace {

struct FontBoxDropCase {
  const char* Name;
  bool NearBottom;
  int ListWidth;
};

// Colour of pixel (X, Y) of a bitmap as 0x00BBGGRR.
COLORREF FontBoxPixel(TBitmap& Bmp, int X, int Y) { return Bmp.Canvas()->Pixels(X, Y) & 0x00FFFFFF; }

bool FontBoxRowHas(TBitmap& Bmp, int X0, int X1, int Y0, int Y1, COLORREF Want) {
  for (int y = Y0; y < Y1; ++y)
    for (int x = X0; x < X1; ++x)
      if (FontBoxPixel(Bmp, x, y) == Want) return true;
  return false;
}

}  // namespace

TEST(RptFlatComboBoxTest, ListOpensUpwardOnlyWithoutRoomBelow) {
  const FontBoxDropCase cases[] = {
      {"top, box width", false, 0},
      {"bottom, box width", true, 0},
      {"bottom, own list width", true, 230},
  };
  for (const FontBoxDropCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TForm host(nullptr);
    host.SetBounds(20, 20, 300, 120);
    auto* box = new TrptComboBox(&host);
    box->SetParent(&host);
    box->SetBounds(10, 10, 150, 21);
    box->SetListWidth(c.ListWidth);
    for (int i = 0; i < 12; ++i) box->Items()->Add("item " + IntToStr(i));
    if (c.NearBottom) host.SetTop(GetSystemMetrics(SM_CYSCREEN) - host.Height());
    host.Show();
    const RECT r = box->DropDownBounds(16);
    const POINT top = box->ClientToScreen(POINT{0, 0});
    EXPECT_EQ(box->DroppedUp(), c.NearBottom);
    EXPECT_EQ(r.right - r.left, c.ListWidth > 0 ? c.ListWidth : box->Width() - 1);
    EXPECT_EQ(r.bottom - r.top, 16 * 8 + 4);  // DropDownCount items
    if (c.NearBottom) {
      EXPECT_EQ(r.bottom, top.y);
      EXPECT_GE(r.top, 0);
    } else {
      EXPECT_EQ(r.top, top.y + box->Height() - 2);
    }
    host.Hide();
  }
  // An empty list still has one row.
  TForm host(nullptr);
  auto* empty = new TrptComboBox(&host);
  empty->SetParent(&host);
  const RECT r = empty->DropDownBounds(16);
  EXPECT_EQ(r.bottom - r.top, 20);
}

TEST(RptFlatComboBoxTest, FontSampleAboveTheBoxWhenTheListOpensUpward) {
  TForm host(nullptr);
  host.SetBounds(20, 20, 300, 120);
  auto* box = new TrptFontComboBox(&host);
  box->SetParent(&host);
  box->SetBounds(10, 10, 150, 21);
  box->RefreshFonts();
  ASSERT_GT(box->Items()->Count(), 0);
  host.SetTop(GetSystemMetrics(SM_CYSCREEN) - host.Height());
  host.Show();
  box->DropDownBounds(box->ItemHeight());
  ASSERT_TRUE(box->DroppedUp());
  TrptFontPreview* p = box->Preview();
  EXPECT_TRUE(p->Visible());
  EXPECT_EQ(p->Top() + p->Height(), box->ClientToScreen(POINT{0, 0}).y);
  EXPECT_EQ(p->Left(), box->ClientToScreen(POINT{box->Width(), 0}).x);
  p->Hide();
}

TEST(RptFlatComboBoxTest, FontItemsShowTheTrueTypeMarkAndTheRecentBlockLine) {
  TForm host(nullptr);
  auto* box = new TrptFontComboBox(&host);
  box->SetParent(&host);
  EXPECT_GE(box->ItemHeight(), 12);  // the mark's height + 1 at least
  box->Items()->AddObject("Outline Face", reinterpret_cast<TObject*>(intptr_t{TRUETYPE_FONTTYPE}));
  box->Items()->AddObject("Raster Face", reinterpret_cast<TObject*>(intptr_t{RASTER_FONTTYPE}));
  box->Items()->AddObject("Other Face", reinterpret_cast<TObject*>(intptr_t{TRUETYPE_FONTTYPE}));
  box->MRUCount = 0;  // item 0 is a recently used name
  TBitmap bmp;
  bmp.SetWidth(150);
  bmp.SetHeight(60);
  TCanvas* c = bmp.Canvas();
  c->Brush()->SetColor(clWhite);
  c->Font()->SetColor(clBlack);
  const COLORREF black = 0, shadow = ColorToRGB(clBtnShadow) & 0x00FFFFFF;
  const RECT rows[] = {{0, 0, 150, 20}, {0, 20, 150, 40}, {0, 40, 150, 60}};
  for (int i = 0; i < 3; ++i) box->DrawFontItem(c, i, rows[i], false);
  // The mark (black, in the first 15 pixels) only on TrueType items; no olive key shows.
  EXPECT_TRUE(FontBoxRowHas(bmp, 1, 16, 4, 16, black));
  EXPECT_FALSE(FontBoxRowHas(bmp, 1, 16, 22, 36, black));
  EXPECT_TRUE(FontBoxRowHas(bmp, 1, 16, 44, 56, black));
  EXPECT_FALSE(FontBoxRowHas(bmp, 0, 150, 0, 60, 0x00008080));
  // The block's line: 2 pixels up from the foot of item 0 and at the head of item 1, not item 2.
  EXPECT_EQ(FontBoxPixel(bmp, 100, 18), shadow);
  EXPECT_EQ(FontBoxPixel(bmp, 100, 20), shadow);
  EXPECT_NE(FontBoxPixel(bmp, 100, 40), shadow);
  // Without a recent block there is no line.
  box->MRUCount = -1;
  box->DrawFontItem(c, 0, rows[0], false);
  EXPECT_NE(FontBoxPixel(bmp, 100, 18), shadow);
}

TEST(RptPrnInitTest, PrinterListShowsThePrinterPictureBeforeEachName) {
  TrptTXTExport txt(TrptCustomExportFilter::TUnregistered{});
  TrptPrnInit d(nullptr, &txt);
  ASSERT_GT(d.CB1->Items()->Count(), 0);  // the file printer is always there
  ASSERT_TRUE(d.CB1->OnDrawItem);
  EXPECT_EQ(d.Image1->Picture()->Bitmap()->Width(), 18);
  EXPECT_EQ(d.Image1->Picture()->Bitmap()->Height(), 16);
  TBitmap bmp;
  bmp.SetWidth(170);
  bmp.SetHeight(18);
  bmp.Canvas()->Brush()->SetColor(clWhite);
  bmp.Canvas()->FillRect(RECT{0, 0, 170, 18});
  d.CB1->Canvas()->SetHandle(bmp.Canvas()->Handle());
  d.CB1->Canvas()->Brush()->SetColor(clWhite);
  d.CB1->Canvas()->Font()->SetColor(clBlack);
  d.CB1->OnDrawItem(d.CB1, 0, RECT{0, 0, 170, 18}, TOwnerDrawState{});
  d.CB1->Canvas()->SetHandle(nullptr);
  // The picture's lamp at left + 2, its olive background left out, the name from x 24 on.
  EXPECT_EQ(FontBoxPixel(bmp, 2 + 13, 9), ColorToRGB(clGreen));
  EXPECT_FALSE(FontBoxRowHas(bmp, 0, 170, 0, 18, ColorToRGB(clOlive)));
  EXPECT_FALSE(FontBoxRowHas(bmp, 0, 2, 0, 18, 0));
  bool inked = false;  // the name's text (smoothed, so any colour but the white ground)
  for (int y = 1; y < 18 && !inked; ++y)
    for (int x = 24; x < 170 && !inked; ++x) inked = FontBoxPixel(bmp, x, y) != 0x00FFFFFF;
  EXPECT_TRUE(inked);
}

namespace {

// What the save dialog of an export shows when it comes: its caption, the folder it shows and
// the name it offers. The options dialog before it is confirmed with Enter, the save dialog
// cancelled.
struct ExpDlgOffer {
  std::string Caption, Folder, Name;
  bool Seen = false;
};

ExpDlgOffer ExpDlgOfferOf(TrptReport* Report, TrptCustomExportFilter* Filter) {
  ExpDlgOffer offer;
  ExpDlgLater([&offer] {
    ExpDlgKey(VK_RETURN);
    ExpDlgLater([&offer] {
      if (TCustomForm* f = Screen()->ActiveForm()) {
        offer.Caption = f->Caption();
        for (int i = 0; i < f->ControlCount(); ++i) {
          if (auto* l = dynamic_cast<TLabel*>(f->Controls(i))) offer.Folder = l->Caption();
          if (auto* e = dynamic_cast<TEdit*>(f->Controls(i))) {
            offer.Name = e->Text();
            offer.Seen = true;
          }
        }
      }
      ExpDlgKey(VK_ESCAPE);
    });
  });
  EXPECT_FALSE(Report->PreviewPages()->Export(Filter));
  return offer;
}

}  // namespace

// Every export of the preview offers, in its save dialog, the report's name with the export's
// extension in the report's folder (not an empty name in the working folder); a report never
// saved offers its Name; a DefaultPath set by the program and a file named before still win.
TEST_F(RptExportDialogs, TheSaveDialogOffersTheReportsNameAndFolder) {
  const std::string reports = Dir + "/reports", elsewhere = Dir + "/elsewhere";
  fs::create_directories(reports);
  fs::create_directories(elsewhere);
  // The working folder an earlier case's dialog left may be gone: this case leaves the process
  // in the temporary folder, never in its own, which is removed after it.
  fs::current_path(elsewhere);
  TComponent owner(nullptr);
  TrptExportFilterSet set = rptCreateExportFilters(&owner);
  auto* xml = new TrptXMLExport(&owner);
  struct Case {
    TrptCustomExportFilter* Filter;
    const char* Ext;
  };
  const Case cases[] = {{set.XLS, ".xlsx"}, {set.RTF, ".rtf"},  {set.HTML, ".html"}, {set.PDF, ".pdf"}, {set.BMP, ".bmp"},
                        {set.JPEG, ".jpg"}, {set.TIFF, ".tif"}, {set.TXT, ".prn"},   {xml, ".xls"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Filter->ClassName());
    Report->FileName = reports + "/picking sheet.rp3";
    Report->ReportOptions()->Name = "Three pages";
    c.Filter->FileName.clear();
    c.Filter->DefaultPath.clear();
    ExpDlgOffer offer = ExpDlgOfferOf(Report.get(), c.Filter);
    ASSERT_TRUE(offer.Seen);
    EXPECT_EQ(offer.Folder, reports);
    EXPECT_EQ(offer.Name, std::string("picking sheet") + c.Ext);
    EXPECT_EQ(offer.Caption, rptGet("fdSaveAs"));
    // A report without a file: its name, in the working folder.
    Report->FileName.clear();
    offer = ExpDlgOfferOf(Report.get(), c.Filter);
    EXPECT_EQ(offer.Folder, elsewhere);
    EXPECT_EQ(offer.Name, std::string("Three pages") + c.Ext);
    // The program's folder for exports, and a file named before.
    c.Filter->DefaultPath = Dir;
    offer = ExpDlgOfferOf(Report.get(), c.Filter);
    EXPECT_EQ(offer.Folder, Dir);
    c.Filter->DefaultPath.clear();
    c.Filter->FileName = reports + "/before" + c.Ext;
    offer = ExpDlgOfferOf(Report.get(), c.Filter);
    EXPECT_EQ(offer.Folder, reports);
    EXPECT_EQ(offer.Name, std::string("before") + c.Ext);
  }
  fs::current_path(fs::temp_directory_path());
}

namespace {

// An export through its dialogs with Typed given as the file's name: the options confirmed
// with Enter, the name typed; the question before replacing a file, when one comes, is kept and
// answered with Answer ('N': No, then the save dialog cancelled; Enter: Yes).
struct ExpDlgReplaceOutcome {
  std::string Question;
  bool Exported = false;
};

ExpDlgReplaceOutcome ExpDlgExportOnto(TrptReport* Report, TrptCustomExportFilter* Filter, const std::string& Typed,
                                      UINT Answer) {
  ExpDlgReplaceOutcome r;
  TComponent timers(nullptr);
  auto later = [&timers](std::function<void()> F) {
    auto* t = new TTimer(&timers);
    t->SetInterval(1);
    t->SetOnTimer([t, F](TObject*) {
      t->SetEnabled(false);
      F();
    });
  };
  later([&] {
    ExpDlgKey(VK_RETURN);
    later([&] {
      ExpDlgTypeSaveName(Typed);
      later([&] {
        TCustomForm* f = Screen()->ActiveForm();
        if (!f) return;
        std::string text;
        for (int i = 0; i < f->ControlCount(); ++i) {
          if (dynamic_cast<TEdit*>(f->Controls(i))) return;  // the save dialog, no question
          if (auto* l = dynamic_cast<TLabel*>(f->Controls(i))) text = l->Caption();
        }
        r.Question = text;
        ExpDlgKey(Answer);
        if (Answer == 'N') later([] { ExpDlgKey(VK_ESCAPE); });
      });
    });
  });
  r.Exported = Report->PreviewPages()->Export(Filter);
  return r;
}

}  // namespace

// Every export the preview offers, onto a file that exists: the save dialog asks before it
// replaces it, in the words of Save As, naming the file the export would write (a picture per
// page: the page's picture; a workbook typed ".xls": the ".xlsx" it is written as). No exports
// nothing and keeps the file; Yes replaces it.
TEST_F(RptExportDialogs, EveryExportAsksBeforeReplacingAFile) {
  TComponent owner(nullptr);
  TrptExportFilterSet set = rptCreateExportFilters(&owner);
  auto* xml = new TrptXMLExport(&owner);
  struct Case {
    TrptCustomExportFilter* Filter;
    const char* Typed;     // as typed in the save dialog
    const char* Replaced;  // the file that exists and would be written
    bool TryYes;           // answered Yes as well (the workbook needs the spreadsheet program)
  };
  const Case cases[] = {{set.XLS, "old", "old.xlsx", false},   {set.XLS, "old.xls", "old.xlsx", false},
                        {set.RTF, "old", "old.rtf", true},     {set.HTML, "old", "old.html", true},
                        {set.PDF, "old", "old.pdf", true},     {set.PDF, "old.final", "old.final", true},
                        {set.BMP, "old", "old.2.bmp", true},   {set.JPEG, "old.x", "old.2.jpg", true},
                        {set.TIFF, "old", "old.2.tif", true},  {set.TXT, "old", "old.prn", true},
                        {xml, "old", "old.xls", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Filter->ClassName()) + " " + c.Typed);
    const std::string folder = Dir + "/replace";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string replaced = folder + "/" + c.Replaced;
    std::ofstream(replaced, std::ios::binary) << "KEEP";
    c.Filter->FileName.clear();
    c.Filter->DefaultPath = folder;
    ExpDlgReplaceOutcome got = ExpDlgExportOnto(Report.get(), c.Filter, c.Typed, 'N');
    EXPECT_FALSE(got.Exported);
    // The question of Save As, in the report library's words, naming that file.
    EXPECT_EQ(got.Question, replaced + " " + rptGet("fdExists") + "\n" + rptGet("fdReplace"));
    EXPECT_EQ(ExpDlgRead(replaced), "KEEP");
    int files = 0;
    for (const auto& e : fs::directory_iterator(folder)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);  // nothing written beside it either
    if (!c.TryYes) continue;
    got = ExpDlgExportOnto(Report.get(), c.Filter, c.Typed, VK_RETURN);
    EXPECT_TRUE(got.Exported) << Report->Errors()->Text();
    EXPECT_NE(got.Question.find(replaced + " "), std::string::npos) << got.Question;
    EXPECT_NE(ExpDlgRead(replaced), "KEEP");
  }
}

// The HTML export asks before replacing the files it writes beside the document, named in the
// one question about the document: the pictures of its numbering that stand in its side folder
// (or beside it with the document's name in front), its frameset's and navigator's files. A No
// writes nothing, a Yes exports; a file of another pattern is neither named nor touched.
TEST_F(RptExportDialogs, TheHtmlExportAsksBeforeReplacingTheFilesBesideIt) {
  TComponent owner(nullptr);
  TrptExportFilterSet set = rptCreateExportFilters(&owner);
  auto* html = dynamic_cast<TrptHTMLExport*>(set.HTML);
  ASSERT_NE(html, nullptr);
  struct Case {
    const char* What;
    std::function<void(TrptHTMLExport&)> Set;
    std::vector<std::string> Existing;  // files that exist, relative to the folder
    std::vector<std::string> Named;     // those the question names, in its order
  };
  const Case cases[] = {
      {"pictures in the side folder", [](TrptHTMLExport&) {},
       {"old.files/img12.jpg", "old.files/img0.jpg", "old.files/notes.txt", "old.files/img.jpg", "other.html"},
       {"old.files/img0.jpg", "old.files/img12.jpg"}},
      {"a navigator", [](TrptHTMLExport& H) { H.Navigator = true; },
       {"old.html", "old.files/nav.html", "old.files/main.html"},
       {"old.html", "old.files/main.html", "old.files/nav.html"}},
      {"a file a page", [](TrptHTMLExport& H) { H.Multipage = true; },
       {"old.html", "old.files/1.html", "old.files/9.html"},
       {"old.files/1.html"}},
      {"pictures beside the document", [](TrptHTMLExport& H) { H.PicsInSameFolder = true; },
       {"old.img3.jpg", "old.files/img0.jpg"},
       {"old.img3.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    html->Navigator = html->Multipage = html->PicsInSameFolder = false;
    html->ExportPictures = true;
    html->OpenAfterExport = false;
    c.Set(*html);
    const std::string folder = Dir + "/replace";
    fs::remove_all(folder);
    for (const std::string& f : c.Existing) {
      fs::create_directories(fs::path(folder + "/" + f).parent_path());
      std::ofstream(folder + "/" + f, std::ios::binary) << "KEEP";
    }
    html->FileName.clear();
    html->DefaultPath = folder;
    ExpDlgReplaceOutcome got = ExpDlgExportOnto(Report.get(), html, "old", 'N');
    EXPECT_FALSE(got.Exported);
    std::string named;
    for (const std::string& f : c.Named) named += (named.empty() ? "" : "\n") + folder + "/" + f;
    EXPECT_EQ(got.Question, named + " " + rptGet("fdExists") + "\n" + rptGet("fdReplace"));
    std::vector<std::string> now;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
      if (it->is_regular_file()) {
        now.push_back(fs::relative(it->path(), folder).string());
        EXPECT_EQ(ExpDlgRead(it->path().string()), "KEEP") << now.back();
      }
    std::sort(now.begin(), now.end());
    std::vector<std::string> existing = c.Existing;
    std::sort(existing.begin(), existing.end());
    EXPECT_EQ(now, existing);
    got = ExpDlgExportOnto(Report.get(), html, "old", VK_RETURN);
    EXPECT_TRUE(got.Exported) << Report->Errors()->Text();
    EXPECT_NE(got.Question.find(folder + "/" + c.Named.front()), std::string::npos) << got.Question;
    EXPECT_EQ(ExpDlgRead(folder + "/old.files/notes.txt"), fs::exists(folder + "/old.files/notes.txt") ? "KEEP" : "");
  }
  html->Navigator = html->Multipage = html->PicsInSameFolder = false;
}
