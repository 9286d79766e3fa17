// "Print Selected": the staging database with its thumbnails, the picking sheet prepared from the
// shipped template, the print window's status, commands and lifetime, and where the staging
// database is written.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <tuple>

#include "app/formdayin2.h"
#include "app/printstaging.h"
#include "app/programfiles.h"
#include "platform/rtl/streams.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptservices.h"
#include "report/core/rptview.h"
#include "report/output/rptexportdialogs.h"
#include "report/output/rptexporthtml.h"
#include "report/output/rptexportimage.h"
#include "report/output/rptexportpdf.h"
#include "report/output/rptexportrtf.h"
#include "report/output/rptexporttxt.h"
#include "report/output/rptexportxls.h"
#include "report/output/rptpagesetup.h"
#include "report/output/rptpreview.h"
#include "report/output/rptprintdlg.h"
#include "windowtest.h"
#include "tests/support/tempfolder.h"
#include "tests/support/tools.h"
#include "tests/support/unprivileged.h"

using namespace apptest;
using namespace windowtest;

namespace {

const std::string kAlbumRequirement = "Album  [Quantity]2  [Size]8x10";
const std::string kPrintRequirement = "Print  [Quantity]1  [Size]5x7";

// The print windows that exist now.
std::vector<TFormdayin2*> PrintWindows() {
  std::vector<TFormdayin2*> out;
  for (int i = 0; i < Screen()->FormCount(); ++i)
    if (auto* f = dynamic_cast<TFormdayin2*>(Screen()->Forms(i))) out.push_back(f);
  return out;
}

// The decoded picture of a JPEG file held in memory.
struct TDecoded {
  int Width = 0, Height = 0;
  TIERGBPixel Centre{};
};
TDecoded Decode(const std::string& Jpeg) {
  TIEBitmap b;
  TImageryIO io(nullptr);
  io.AttachBitmap(&b);
  TStringStream s(Jpeg);
  io.LoadFromStreamJpeg(&s);
  TDecoded d{b.Width(), b.Height(), {}};
  if (d.Width > 0) d.Centre = reinterpret_cast<TIERGBPixel*>(b.Scanline(d.Height / 2))[d.Width / 2];
  return d;
}

// The first value of the first quantisation table of a JPEG file (the DC step of the
// luminance table: 13 for quality 60 on the standard table), -1 when there is none.
int FirstQuantStep(const std::string& Jpeg) {
  for (size_t i = 2; i + 5 < Jpeg.size(); ++i)
    if (static_cast<uint8_t>(Jpeg[i]) == 0xFF && static_cast<uint8_t>(Jpeg[i + 1]) == 0xDB)
      return static_cast<uint8_t>(Jpeg[i + 5]);
  return -1;
}

class PrintTest : public ShootWindow {
protected:
  void SetUp() override {
    ShootWindow::SetUp();
    Install({"dayin.dll", "rose.rp3"});
  }
  // Catalog rows: fname, yongtu ("" null), xiugai ("" null).
  void AddRows(const std::vector<std::vector<std::string>>& Rows) {
    auto c = Open(Shoot + "/ImageTag.dll");
    for (const auto& r : Rows) {
      auto text = [](const std::string& S) { return S.empty() ? std::string("null") : "'" + S + "'"; };
      const std::string type = r[1].empty() ? "" : r[1].substr(0, r[1].find("  ["));
      c->Execute("insert into pic (fname, yongtu, xiugai, dalei) values ('" + r[0] + "', " + text(r[1]) +
                 ", " + text(r[2]) + ", " + text(type) + ")");
    }
  }
  // Presses "Print Selected" and returns the print window it opened (nullptr when none); the
  // message boxes it showed are answered and kept in Boxes.
  TFormdayin2* PrintSelected() {
    const size_t before = PrintWindows().size();
    TMessageBoxes boxes;
    Form->BitBtn3Click(nullptr);
    Application()->ProcessMessages();
    Boxes = boxes.Texts;
    auto windows = PrintWindows();
    return windows.size() > before ? windows.back() : nullptr;
  }
  // A shoot of 60 photos, all in one requirement (more than one page), printed: the print window.
  TFormdayin2* PrintSixtyInOneRequirement() {
    OpenShoot(60, 64, 48);
    std::vector<std::vector<std::string>> rows;
    for (const std::string& n : Names) rows.push_back({n, kAlbumRequirement, ""});
    AddRows(rows);
    return PrintSelected();
  }
  // Staging rows: fname, yongtu, xiugai (null as "<null>"), logo bytes; in id order.
  struct TRow {
    std::string Name, Type, Design, Logo;
  };
  std::vector<TRow> Staged(const std::string& File) {
    auto c = Open(File);
    TADOQuery q;
    q.SetConnection(c.get());
    q.SetSQLText("select * from pic order by id");
    q.Open();
    std::vector<TRow> rows;
    auto text = [&q](const char* F) {
      TField* f = q.FieldByName(F);
      return f->IsNull() ? std::string("<null>") : f->AsString();
    };
    for (; !q.Eof(); q.Next())
      rows.push_back({text("fname"), text("yongtu"), text("xiugai"), q.FieldByName("logo")->AsString()});
    return rows;
  }
  // The texts of every memo on prepared page Page of a window.
  static std::vector<std::string> PageTexts(TFormdayin2* W, int Page) {
    std::vector<std::string> out;
    auto* pages = static_cast<TrptPreviewPages*>(W->fr1->PreviewPages());
    TrptPage* p = pages->PageAt(Page);
    for (TrptComponent* c : p->Objects)
      if (auto* m = dynamic_cast<TrptCustomMemoView*>(c)) out.push_back(Trim(m->Text()));
    return out;
  }
  static std::vector<std::string> AllTexts(TFormdayin2* W) {
    std::vector<std::string> out;
    for (int p = 0; p < W->rptP1->GetPageCount(); ++p)
      for (auto& t : PageTexts(W, p)) out.push_back(t);
    return out;
  }
  std::vector<std::string> Boxes;
  static bool Has(const std::vector<std::string>& Texts, const std::string& T) {
    return std::find(Texts.begin(), Texts.end(), T) != Texts.end();
  }
};

}  // namespace

TEST_F(PrintTest, PrintStagingHoldsEveryPickedRowWithItsThumbnail) {
  OpenShoot(5, 400, 300);
  // IMG_0001 has two requirements, IMG_0002 is a bare pick, IMG_0003 has a design requirement,
  // a row of a removed photo lies between them and IMG_0005.
  AddRows({{"IMG_0001.jpg", kAlbumRequirement, ""},
           {"IMG_0002.jpg", "", ""},
           {"IMG_0001.jpg", kPrintRequirement, ""},
           {"IMG_0003.jpg", kPrintRequirement, "Slim face"},
           {"IMG_0099.jpg", kAlbumRequirement, ""},
           {"img_0005.JPG", kAlbumRequirement, ""}});
  TFormdayin2* w = PrintSelected();
  ASSERT_NE(w, nullptr) << (Boxes.empty() ? "" : Boxes[0]);

  auto rows = Staged(WritableFile(kStagingDbFileName));
  ASSERT_EQ(rows.size(), 5u);
  const std::vector<std::vector<std::string>> want = {{"IMG_0001.jpg", kAlbumRequirement, "<null>"},
                                                      {"IMG_0002.jpg", "<null>", "<null>"},
                                                      {"IMG_0001.jpg", kPrintRequirement, "<null>"},
                                                      {"IMG_0003.jpg", kPrintRequirement, "Slim face"},
                                                      {"img_0005.JPG", kAlbumRequirement, "<null>"}};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].Name, want[i][0]) << i;
    EXPECT_EQ(rows[i].Type, want[i][1]) << i;
    EXPECT_EQ(rows[i].Design, want[i][2]) << i;
    // A complete JPEG file at quality 60, within 150 x 150 with the photo's proportions.
    ASSERT_GE(rows[i].Logo.size(), 4u) << i;
    EXPECT_EQ(rows[i].Logo.substr(0, 2), "\xFF\xD8") << i;
    EXPECT_EQ(FirstQuantStep(rows[i].Logo), 13) << i;
    TDecoded d = Decode(rows[i].Logo);
    EXPECT_EQ(d.Width, 150) << i;
    EXPECT_NEAR(d.Height, 112, 1) << i;
  }
  // The photo staged twice has the same thumbnail; each thumbnail is its own photo (red, lime,
  // blue, ..., fuchsia), also after the removed photo's row.
  TDecoded once = Decode(rows[0].Logo), twice = Decode(rows[2].Logo);
  EXPECT_EQ(once.Width, twice.Width);
  EXPECT_EQ(once.Height, twice.Height);
  EXPECT_NEAR(once.Centre.r, twice.Centre.r, 4);
  EXPECT_NEAR(once.Centre.g, twice.Centre.g, 4);
  EXPECT_NEAR(once.Centre.b, twice.Centre.b, 4);
  auto dominant = [](const TIERGBPixel& P) { return P.r > 150 ? 'r' : P.g > 150 ? 'g' : 'b'; };
  EXPECT_EQ(dominant(Decode(rows[0].Logo).Centre), 'r');
  EXPECT_EQ(dominant(Decode(rows[1].Logo).Centre), 'g');
  EXPECT_EQ(dominant(Decode(rows[3].Logo).Centre), 'b');
  TIERGBPixel fuchsia = Decode(rows[4].Logo).Centre;
  EXPECT_GT(fuchsia.r, 150);
  EXPECT_GT(fuchsia.b, 150);
  EXPECT_LT(fuchsia.g, 60);
  // The progress bar is back at 0.
  EXPECT_EQ(Form->pb->Position(), 0);
}

TEST_F(PrintTest, PrintSheetShowsStudioCustomerGroupsAndPageStatus) {
  OpenShoot(4, 300, 200);
  AddRows({{"IMG_0001.jpg", kAlbumRequirement, ""},
           {"IMG_0002.jpg", kAlbumRequirement, ""},
           {"IMG_0003.jpg", kPrintRequirement, "Slim face"},
           {"IMG_0004.jpg", "", ""}});
  {
    auto c = Open(Shoot + "/ImageTag.dll");
    c->Execute("insert into beizhu (beizhu) values ('Deliver by Friday')");
  }
  TFormdayin2* w = PrintSelected();
  ASSERT_NE(w, nullptr) << (Boxes.empty() ? "" : Boxes[0]);
  EXPECT_TRUE(Boxes.empty()) << Boxes[0];
  EXPECT_TRUE(w->Visible());
  EXPECT_EQ(w->Caption(), "Print");
  ASSERT_EQ(w->rptP1->GetPageCount(), 1);
  auto texts = AllTexts(w);
  for (const char* t : {"Photo Studio", "Selected Photos", "Studio address", "Telephone:000-00000000",
                        "Customer Name:John", "Telephone:80013578", "Branch store:", "Total: 2", "Total: 1",
                        "Special needs", "Slim face", "Deliver by Friday", "Customer Signature:",
                        "Shop Signature:", "IMG_0001.jpg", "IMG_0004.jpg"})
    EXPECT_TRUE(Has(texts, t)) << t;
  EXPECT_TRUE(Has(texts, kAlbumRequirement));
  EXPECT_TRUE(Has(texts, kPrintRequirement));
  // The bare pick has its group (empty requirement), listed first by the sort.
  auto first = std::find(texts.begin(), texts.end(), "IMG_0004.jpg");
  auto album = std::find(texts.begin(), texts.end(), kAlbumRequirement);
  EXPECT_LT(first - texts.begin(), album - texts.begin());
  // The status panel shows the page.
  EXPECT_EQ(w->StatusBar1->Panels(0).Text, "1page  Total1pages");
  EXPECT_EQ(w->StatusBar1->Panels(0).Width, 250);
  EXPECT_EQ(w->StatusBar1->Panels(1).Width, 50);
}

TEST_F(PrintTest, PrintWindowPagesThroughAndShowsTheStatus) {
  // 60 photos in one requirement need more than one page.
  TFormdayin2* w = PrintSixtyInOneRequirement();
  ASSERT_NE(w, nullptr);
  const int count = w->rptP1->GetPageCount();
  ASSERT_GE(count, 2);
  const std::string total = std::to_string(count);
  EXPECT_EQ(w->StatusBar1->Panels(0).Text, "1page  Total" + total + "pages");
  w->BitBtn5Click(nullptr);  // "Next"
  Application()->ProcessMessages();
  EXPECT_EQ(w->StatusBar1->Panels(0).Text, "2page  Total" + total + "pages");
  w->BitBtn6Click(nullptr);  // "End"
  Application()->ProcessMessages();
  EXPECT_EQ(w->StatusBar1->Panels(0).Text, total + "page  Total" + total + "pages");
  w->BitBtn3Click(nullptr);  // "First"
  Application()->ProcessMessages();
  EXPECT_EQ(w->StatusBar1->Panels(0).Text, "1page  Total" + total + "pages");
  EXPECT_TRUE(Has(PageTexts(w, 1), "2Pages   Total[TotalPages#]Pages") ||
              Has(PageTexts(w, 1), "2Pages   Total" + total + "Pages"));
}

TEST_F(PrintTest, LongTextsGrowTheirRowsAndNothingPrintsOverAnything) {
  // A file name too long for its thumbnail's cell, design requirements and a folder memo of
  // several lines, in Chinese and Latin: every text gets the room it needs, and no text or
  // picture of the sheet lies over another.
  const std::string longName = "Garden_Portrait_\xE8\x8A\xB1\xE5\x9B\xAD_0024_wedding.jpg";
  std::filesystem::create_directories(Root + "/shoots/80013578-John");
  WriteJpeg(Root + "/shoots/80013578-John/" + longName, 64, 48, clGreen);
  OpenShoot(2, 64, 48);
  std::string design;
  for (int i = 0; i < 6; ++i) design += "\xE7\x9A\xAE\xE8\x82\xA4\xE7\xBE\x8E\xE7\x99\xBD retouch the skin gently ";
  std::string memo;
  for (int i = 0; i < 8; ++i) memo += "\xE5\xAE\xA2\xE6\x88\xB7 wants everything before October ";
  AddRows({{longName, kAlbumRequirement, design}, {"IMG_0001.jpg", kAlbumRequirement, design},
           {"IMG_0002.jpg", kPrintRequirement, "Slim face"}});
  {
    auto c = Open(Shoot + "/ImageTag.dll");
    c->Execute("insert into beizhu (beizhu) values ('" + memo + "')");
  }
  TFormdayin2* w = PrintSelected();
  ASSERT_NE(w, nullptr) << (Boxes.empty() ? "" : Boxes[0]);
  auto* pages = static_cast<TrptPreviewPages*>(w->fr1->PreviewPages());
  auto Label = [](TrptView* V) {
    auto* m = dynamic_cast<TrptCustomMemoView*>(V);
    return m ? "\"" + Trim(m->Text()).substr(0, 40) + "\"" : std::string("a picture");
  };
  int grown = 0;
  for (int p = 0; p < w->rptP1->GetPageCount(); ++p) {
    std::vector<TrptView*> views;
    for (TrptComponent* c : pages->PageAt(p)->Objects)
      if (dynamic_cast<TrptCustomMemoView*>(c) || dynamic_cast<TrptPictureView*>(c))
        views.push_back(static_cast<TrptView*>(c));
    for (TrptView* v : views) {
      auto* m = dynamic_cast<TrptCustomMemoView*>(v);
      if (!m) continue;
      const std::string text = Trim(m->Text());
      if (text == longName || text == Trim(design) || text == Trim(memo)) {
        // The printed box holds every line of its text.
        EXPECT_GE(v->Height() + 0.01, m->CalcHeight()) << text;
        ++grown;
      }
    }
    for (size_t i = 0; i < views.size(); ++i)
      for (size_t j = i + 1; j < views.size(); ++j) {
        TrptView* a = views[i];
        TrptView* b = views[j];
        const bool across = a->Left() < b->Left() + b->Width() - 0.01 && b->Left() < a->Left() + a->Width() - 0.01;
        const bool down = a->Top() < b->Top() + b->Height() - 0.01 && b->Top() < a->Top() + a->Height() - 0.01;
        EXPECT_FALSE(across && down) << "page " << p << ": " << Label(a) << " and " << Label(b) << " overlap";
      }
  }
  EXPECT_EQ(grown, 5);  // the long name under its thumbnail and in its needs row, two design requirements, the memo
}

TEST_F(PrintTest, AGroupHeaderStaysWithItsThumbnails) {
  // Seven full rows of album photos fill the first page nearly to its foot: the next group's
  // header would fit there, its first row of thumbnails (long Chinese and Latin names) not. The
  // header goes to the next page with its group: no header ends a page, and every header has
  // its group's first thumbnails right under it.
  const std::vector<std::string> prints = {"\xE5\xA9\x9A\xE7\xBA\xB1\xE7\x85\xA7_\xE8\x8A\xB1\xE5\x9B\xAD_0001.jpg",
                                           "Wedding_Ceremony_at_the_Lake_Side_final_version.jpg", "Garden_Portrait_0003.jpg"};
  std::filesystem::create_directories(Root + "/shoots/80013578-John");
  for (const std::string& n : prints) WriteJpeg(Root + "/shoots/80013578-John/" + n, 64, 48, clGreen);
  OpenShoot(49, 64, 48);
  std::vector<std::vector<std::string>> rows;
  for (const std::string& n : Names) rows.push_back({n, kAlbumRequirement, ""});
  for (const std::string& n : prints) rows.push_back({n, kPrintRequirement, ""});
  AddRows(rows);
  TFormdayin2* w = PrintSelected();
  ASSERT_NE(w, nullptr) << (Boxes.empty() ? "" : Boxes[0]);
  auto* pages = static_cast<TrptPreviewPages*>(w->fr1->PreviewPages());
  int headers = 0;
  for (int p = 0; p < w->rptP1->GetPageCount(); ++p) {
    std::vector<TrptView*> views;
    for (TrptComponent* c : pages->PageAt(p)->Objects)
      if (auto* v = dynamic_cast<TrptView*>(c)) views.push_back(v);
    for (TrptView* v : views) {
      auto* m = dynamic_cast<TrptCustomMemoView*>(v);
      const std::string text = m ? Trim(m->Text()) : std::string();
      // A group header: a requirement across the whole width.
      if ((text != kAlbumRequirement && text != kPrintRequirement) || v->Width() < 600) continue;
      ++headers;
      const Extended bottom = v->GetAbsTop() + v->Height();
      bool below = false;
      for (TrptView* o : views)
        if (dynamic_cast<TrptPictureView*>(o) && o->GetAbsTop() >= bottom - 0.01 && o->GetAbsTop() < bottom + 10)
          below = true;
      EXPECT_TRUE(below) << "page " << p + 1 << ": \"" << text << "\" has no thumbnail under it";
    }
  }
  EXPECT_EQ(headers, 2);
}

TEST_F(PrintTest, TheSheetsExportsReadWholeInTheirReaders) {
  // A sheet of several pages: sixty album photos, and three long names (Chinese and Latin), each
  // the only photo of its requirement. The RTF export opens in a word processor with the
  // sheet's pages, each with its own page footer; the text export shows each long name whole;
  // the HTML and spreadsheet exports hold every name.
  const std::vector<std::pair<std::string, std::string>> singles = {
      {"Garden_Portrait_\xE8\x8A\xB1\xE5\x9B\xAD_0023.jpg", kPrintRequirement},
      {"\xE5\xA9\x9A\xE7\xBA\xB1\xE7\x85\xA7_\xE8\x8A\xB1\xE5\x9B\xAD\xE5\xA4\x96\xE6\x99\xAF_0001.jpg",
       "\xE7\x9B\xB8\xE5\x86\x8C  [Quantity]1  [Size]10x12"},
      {"Wedding_Ceremony_at_the_Lake_Side_final_version.jpg", "Canvas  [Quantity]3  [Size]16x20"}};
  std::filesystem::create_directories(Root + "/shoots/80013578-John");
  for (const auto& s : singles) WriteJpeg(Root + "/shoots/80013578-John/" + s.first, 64, 48, clGreen);
  OpenShoot(60, 64, 48);
  std::vector<std::vector<std::string>> rows;
  for (const std::string& n : Names) rows.push_back({n, kAlbumRequirement, ""});
  for (const auto& s : singles) rows.push_back({s.first, s.second, ""});
  AddRows(rows);
  TFormdayin2* w = PrintSelected();
  ASSERT_NE(w, nullptr) << (Boxes.empty() ? "" : Boxes[0]);
  const int pages = w->rptP1->GetPageCount();
  ASSERT_GE(pages, 2);
  const std::string out = Shoot + "/exports";
  std::filesystem::create_directories(out);
  for (auto [item, filter, ext] : {std::tuple{w->RTF2, static_cast<TrptCustomExportFilter*>(w->rptRTFExport1), "rtf"},
                                   std::tuple{w->txt2, static_cast<TrptCustomExportFilter*>(w->rptTXTExport1), "txt"},
                                   std::tuple{w->html2, static_cast<TrptCustomExportFilter*>(w->rptHTMLExport1), "html"}}) {
    filter->ShowDialog = false;
    filter->FileName = out + "/sheet." + ext;
    item->Click();
    Application()->ProcessMessages();
  }
  // The text: the lines under each single photo's header, up to its count, put together.
  const std::string text = ReadFile(out + "/sheet.txt");
  for (const auto& [name, requirement] : singles) {
    std::istringstream lines(text);
    std::string line, joined;
    bool in = false;
    while (std::getline(lines, line)) {
      if (line.find("Total: 1") != std::string::npos && in) break;
      if (in) {
        std::istringstream words(line);
        std::string word;
        while (words >> word) joined += word;
      }
      if (line.find(requirement) != std::string::npos) in = true;
    }
    EXPECT_EQ(joined, name) << text;
  }
  const std::string html = ReadFile(out + "/sheet.html");
  for (const auto& s : singles) EXPECT_NE(html.find(s.first), std::string::npos) << s.first;
  EXPECT_NE(html.find("IMG_0060.jpg"), std::string::npos);
  // The RTF document as a word processor lays it out.
  if (!HaveTool("pdfinfo") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  std::string log;
  if (!LibreOfficeConvert(out + "/sheet.rtf", "pdf", out, &log)) GTEST_SKIP() << "LibreOffice missing or failed: " << log;
  EXPECT_EQ(PdfPageCount(out + "/sheet.pdf"), pages);
  for (int p = 1; p <= PdfPageCount(out + "/sheet.pdf"); ++p) {
    const std::string page = PdfPageText(out + "/sheet.pdf", p);
    EXPECT_NE(page.find(std::to_string(p) + "Pages"), std::string::npos) << "page " << p << ":\n" << page;
  }
}

TEST(PrintStatusText, PagesReadAsTheWindowShowsThem) {
  const struct {
    int Page, Count;
    const char* Text;
  } cases[] = {{1, 3, "1page  Total3pages"}, {2, 5, "2page  Total5pages"}, {12, 120, "12page  Total120pages"}};
  for (const auto& c : cases) EXPECT_EQ(PageStatusText(c.Page, c.Count), c.Text);
}

TEST_F(PrintTest, WithoutAPickedPhotoTheUserIsToldAndNoWindowOpens) {
  OpenShoot(2);
  // Only a row of a photo that is no longer in the folder.
  AddRows({{"IMG_0099.jpg", kAlbumRequirement, ""}});
  EXPECT_EQ(PrintSelected(), nullptr);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0], kNoPickedPhotoMessage);
  EXPECT_TRUE(Staged(WritableFile(kStagingDbFileName)).empty());
}

TEST_F(PrintTest, AMissingTemplateGivesAnEmptyPreviewWithoutError) {
  OpenShoot(2);
  AddRows({{"IMG_0001.jpg", kAlbumRequirement, ""}});
  ChangeInstallation([&] { std::filesystem::remove(Prog + "rose.rp3"); });
  TFormdayin2* w = PrintSelected();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(Boxes.empty());
  EXPECT_EQ(w->rptP1->GetPageCount(), 0);
  EXPECT_EQ(Staged(WritableFile(kStagingDbFileName)).size(), 1u);
}

TEST_F(PrintTest, ATemplateWithoutTheFilledMemosPrintsWithoutThem) {
  OpenShoot(2);
  AddRows({{"IMG_0001.jpg", kAlbumRequirement, ""}});
  {
    TrptReport r(nullptr);
    auto* page = new TrptReportPage(&r);
    page->SetName("Page1");
    page->SetParent(&r);
    auto* title = new TrptReportTitle(&r);
    title->SetName("ReportTitle1");
    title->SetParent(page);
    title->SetBounds(0, 0, 700, 40);
    auto* m = new TrptMemoView(&r);
    m->SetName("Caption1");
    m->SetParent(title);
    m->SetBounds(0, 0, 300, 20);
    m->SetText("Plain sheet");
    ChangeInstallation([&] { r.SaveToFile(Prog + "rose.rp3"); });
  }
  TFormdayin2* w = PrintSelected();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(Boxes.empty());
  ASSERT_EQ(w->rptP1->GetPageCount(), 1);
  EXPECT_EQ(PageTexts(w, 0), std::vector<std::string>{"Plain sheet"});
}

TEST_F(PrintTest, ClosingAPrintWindowFreesIt) {
  OpenShoot(2);
  AddRows({{"IMG_0001.jpg", kAlbumRequirement, ""}});
  TFormdayin2* first = PrintSelected();
  TFormdayin2* second = PrintSelected();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(PrintWindows().size(), 2u);
  second->BitBtn13Click(nullptr);  // "Close"
  Application()->ProcessMessages();
  EXPECT_EQ(PrintWindows(), std::vector<TFormdayin2*>{first});
  // Escape presses "Close" too.
  first->SetFocus();
  Key(VK_ESCAPE);
  Application()->ProcessMessages();
  EXPECT_TRUE(PrintWindows().empty());
}

// Each print window shows the sheet of its own press, and prepares it again from the same photos,
// requirements, memo and customer when its page settings change for all pages: also after a
// later "Print Selected" replaced the staging and the main window opened another customer's
// shoot, with three print windows open.
TEST_F(PrintTest, EachPrintWindowShowsTheStagingOfItsOwnPress) {
  OpenShoot(3);
  AddRows({{"IMG_0001.jpg", kAlbumRequirement, "Slim face"}});
  Open(Shoot + "/ImageTag.dll")->Execute("insert into beizhu (beizhu) values ('Deliver by Friday')");
  TFormdayin2* first = PrintSelected();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(Has(AllTexts(first), "IMG_0001.jpg"));
  AddRows({{"IMG_0003.jpg", kPrintRequirement, ""}});
  TFormdayin2* second = PrintSelected();
  ASSERT_NE(second, nullptr);
  auto texts = AllTexts(second);
  EXPECT_TRUE(Has(texts, "IMG_0001.jpg"));
  EXPECT_TRUE(Has(texts, "IMG_0003.jpg"));
  // The older window keeps the pages it prepared.
  EXPECT_FALSE(Has(AllTexts(first), "IMG_0003.jpg"));

  // Another customer's shoot, with its own picks, design requirement and memo, printed too.
  const std::string mary = Root + "/shoots/80099999-Mary";
  std::filesystem::create_directories(mary);
  for (const char* n : {"M_0001.jpg", "M_0002.jpg"}) WriteJpeg(mary + "/" + n, 240, 160, clAqua);
  TreeSetSelectedFolder(Form->dir1, mary);
  Application()->ProcessMessages();
  ASSERT_EQ(Form->CurrentFolder(), mary);
  {
    auto c = Open(mary + "/ImageTag.dll");
    c->Execute("insert into pic (fname, yongtu, xiugai, dalei) values ('M_0002.jpg', '" + kPrintRequirement +
               "', 'Soft light', 'Print')");
    c->Execute("insert into beizhu (beizhu) values ('Ring Mary first')");
  }
  TFormdayin2* third = PrintSelected();
  ASSERT_NE(third, nullptr);

  const struct {
    TFormdayin2* Window;
    std::vector<std::string> Shown, NotShown;
  } windows[] = {
      {first,
       {"IMG_0001.jpg", "Slim face", "Deliver by Friday", "Customer Name:John", "Telephone:80013578"},
       {"IMG_0003.jpg", "M_0002.jpg", "Soft light", "Ring Mary first", "Customer Name:Mary"}},
      {second,
       {"IMG_0001.jpg", "IMG_0003.jpg", "Slim face", "Deliver by Friday", "Customer Name:John"},
       {"M_0002.jpg", "Soft light", "Ring Mary first", "Customer Name:Mary"}},
      {third,
       {"M_0002.jpg", "Soft light", "Ring Mary first", "Customer Name:Mary", "Telephone:80099999"},
       {"IMG_0001.jpg", "IMG_0003.jpg", "Slim face", "Deliver by Friday", "Customer Name:John"}},
  };
  for (const auto& w : windows) {
    SCOPED_TRACE("print window " + std::to_string(&w - windows + 1));
    // "Set": landscape, for all pages.
    Later([] {
      auto* d = dynamic_cast<TrptPageSettingsForm*>(Screen()->ActiveForm());
      ASSERT_NE(d, nullptr);
      d->LandscapeRB->SetChecked(true);
      d->ApplyToAllRB->SetChecked(true);
      d->OKB->Click();
    });
    w.Window->BitBtn11->Click();
    Application()->ProcessMessages();
    auto* pages = static_cast<TrptPreviewPages*>(w.Window->fr1->PreviewPages());
    ASSERT_GE(w.Window->rptP1->GetPageCount(), 1);
    auto* page = dynamic_cast<TrptReportPage*>(pages->PageAt(0));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Orientation(), poLandscape) << "the sheet was not prepared again";
    const std::vector<std::string> shown = AllTexts(w.Window);
    for (const std::string& t : w.Shown) EXPECT_TRUE(Has(shown, t)) << t;
    for (const std::string& t : w.NotShown) EXPECT_FALSE(Has(shown, t)) << t;
  }
}

TEST_F(PrintTest, TheExportMenuWritesEveryFormat) {
  OpenShoot(2);
  AddRows({{"IMG_0001.jpg", kAlbumRequirement, ""}, {"IMG_0002.jpg", kAlbumRequirement, ""}});
  TFormdayin2* w = PrintSelected();
  ASSERT_NE(w, nullptr);
  const std::vector<std::string> captions = {"Excel", "RTF-Word ", "Html", "PDF", "BMP", "JPG", "TIF", "Txt"};
  ASSERT_EQ(w->PopupMenu1->Items()->Count(), static_cast<int>(captions.size()));
  for (int i = 0; i < w->PopupMenu1->Items()->Count(); ++i)
    EXPECT_EQ(w->PopupMenu1->Items()->Items(i)->Caption(), captions[static_cast<size_t>(i)]);
  // Each item exports the prepared sheet with its filter, here to a named file without asking.
  const std::string out = Shoot + "/exports";
  std::filesystem::create_directories(out);
  struct Case {
    TMenuItem* Item;
    TrptCustomExportFilter* Filter;
    const char* Ext;
  } cases[] = {{w->EXCEL2, w->rptXLSExport1, "xlsx"}, {w->RTF2, w->rptRTFExport1, "rtf"},
               {w->html2, w->rptHTMLExport1, "html"}, {w->PDF2, w->rptPDFExport1, "pdf"},
               {w->BMP2, w->rptBMPExport1, "bmp"},    {w->JPG2, w->rptJPEGExport1, "jpg"},
               {w->tif2, w->rptTIFFExport1, "tif"},   {w->txt2, w->rptTXTExport1, "txt"}};
  for (const Case& c : cases) {
    ASSERT_NE(c.Filter, nullptr) << c.Ext;
    c.Filter->ShowDialog = false;
    c.Filter->FileName = out + "/sheet." + c.Ext;
    c.Item->Click();
    Application()->ProcessMessages();
    bool found = false;
    for (const auto& e : std::filesystem::directory_iterator(out))
      if (e.path().extension() == std::string(".") + c.Ext && std::filesystem::file_size(e.path()) > 0) found = true;
    EXPECT_TRUE(found) << c.Ext;
  }
  // The PDF has the sheet's pages; the text export has the picked names.
  FILE* p = popen(("pdfinfo '" + out + "/sheet.pdf' 2>/dev/null").c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string info;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) info += buf;
  pclose(p);
  const size_t at = info.find("Pages:");
  ASSERT_NE(at, std::string::npos) << "pdfinfo cannot read the export";
  EXPECT_EQ(std::atoi(info.c_str() + at + 6), w->rptP1->GetPageCount()) << info;
  std::ifstream txt(out + "/sheet.txt");
  std::string text((std::istreambuf_iterator<char>(txt)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("IMG_0002.jpg"), std::string::npos);
}

TEST_F(PrintTest, TheExportMenuAsksForOptionsThenForTheFile) {
  OpenShoot(2);
  AddRows({{"IMG_0001.jpg", kAlbumRequirement, ""}, {"IMG_0002.jpg", kAlbumRequirement, ""}});
  TFormdayin2* w = PrintSelected();
  ASSERT_NE(w, nullptr);
  const std::string out = Shoot + "/asked";
  std::filesystem::create_directories(out);
  // The text export: its options dialog, then the save dialog in the default folder.
  w->rptTXTExport1->ShowDialog = true;
  w->rptTXTExport1->DefaultPath = out;
  std::string caption;
  Later([&] {
    auto* d = dynamic_cast<TrptTXTExportDialog*>(Screen()->ActiveForm());
    ASSERT_NE(d, nullptr);
    caption = d->Caption();
    d->RB_Simple->SetChecked(true);
    Later([] {
      InjectKey(VK_CONTROL, true);
      Key('A');
      InjectKey(VK_CONTROL, false);
      InjectText("picked");
      Key(VK_RETURN);
    });
    d->OkB->Click();
  });
  w->txt2->Click();
  Application()->ProcessMessages();
  EXPECT_FALSE(caption.empty());
  EXPECT_TRUE(w->rptTXTExport1->Borders);
  std::ifstream txt(out + "/picked.prn");
  std::string text((std::istreambuf_iterator<char>(txt)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("IMG_0002.jpg"), std::string::npos);
  EXPECT_EQ(w->rptTXTExport1->FileName, out + "/picked.prn");
  // The same name again: the save dialog asks before it replaces the file, as Save As does; No
  // (then Cancel) exports nothing and leaves the file as it was.
  std::string question;
  Later([&] {
    auto* d = dynamic_cast<TrptTXTExportDialog*>(Screen()->ActiveForm());
    ASSERT_NE(d, nullptr);
    d->RB_NoneFrames->SetChecked(true);
    Later([&] {
      InjectKey(VK_CONTROL, true);
      Key('A');
      InjectKey(VK_CONTROL, false);
      InjectText("picked");
      Key(VK_RETURN);
      Later([&] {
        if (TCustomForm* box = Screen()->ActiveForm())
          for (int i = 0; i < box->ControlCount(); ++i)
            if (auto* l = dynamic_cast<TLabel*>(box->Controls(i))) question = l->Caption();
        Key('N');
        Later([] { Key(VK_ESCAPE); });
      });
    });
    d->OkB->Click();
  });
  w->txt2->Click();
  Application()->ProcessMessages();
  EXPECT_EQ(question.rfind(out + "/picked.prn ", 0), 0u) << question;
  std::ifstream again(out + "/picked.prn");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), text);
  // The spreadsheet through its dialogs too; the window takes clicks again afterwards.
  w->rptXLSExport1->ShowDialog = true;
  w->rptXLSExport1->DefaultPath = out;
  Later([&] {
    auto* d = dynamic_cast<TrptXLSExportDialog*>(Screen()->ActiveForm());
    ASSERT_NE(d, nullptr);
    Later([] {
      InjectKey(VK_CONTROL, true);
      Key('A');
      InjectKey(VK_CONTROL, false);
      InjectText("picked.xlsx");
      Key(VK_RETURN);
    });
    d->OkB->Click();
  });
  w->EXCEL2->Click();
  Application()->ProcessMessages();
  EXPECT_TRUE(std::filesystem::exists(out + "/picked.xlsx"));
  EXPECT_TRUE(IsWindowEnabled(w->Handle()));
  EXPECT_TRUE(IsWindowEnabled(Form->Handle()));
}

// The exports offer the user's documents folder, never the installation the template is read from
// (the report's own folder, which they offered before).
TEST_F(PrintTest, TheExportsOfferTheDocumentsFolderNotTheInstallation) {
  const std::string documents = Root + "/home/Documents";
  std::filesystem::create_directories(documents);
  OpenShoot(2);
  AddRows({{"IMG_0001.jpg", kAlbumRequirement, ""}});
  TFormdayin2* w = PrintSelected();
  ASSERT_NE(w, nullptr);
  for (TrptCustomExportFilter* f :
       {static_cast<TrptCustomExportFilter*>(w->rptXLSExport1), static_cast<TrptCustomExportFilter*>(w->rptRTFExport1),
        static_cast<TrptCustomExportFilter*>(w->rptHTMLExport1), static_cast<TrptCustomExportFilter*>(w->rptPDFExport1),
        static_cast<TrptCustomExportFilter*>(w->rptBMPExport1), static_cast<TrptCustomExportFilter*>(w->rptJPEGExport1),
        static_cast<TrptCustomExportFilter*>(w->rptTIFFExport1),
        static_cast<TrptCustomExportFilter*>(w->rptTXTExport1)}) {
    // As an export of the window's report offers its file.
    f->Report = w->fr1;
    TSaveDialog dialog(nullptr);
    rptOfferExportFile(f, &dialog, ".pdf");
    EXPECT_EQ(dialog.InitialDir(), documents) << f->Name();
  }
}

// Without a documents folder the exports and the print-to-file dialog offer the documents folder
// $XDG_DOCUMENTS_DIR names, else the home folder: never the installation the template is read
// from, nor a folder that is not there.
TEST_F(PrintTest, WithoutADocumentsFolderTheExportsOfferTheHomeFolder) {
  OpenShoot(2);
  AddRows({{"IMG_0001.jpg", kAlbumRequirement, ""}});
  const std::string home = Root + "/home", other = Root + "/papers";
  std::filesystem::create_directories(other);
  struct TCase {
    const char* Variable;  // $XDG_DOCUMENTS_DIR, or none
    std::string Offered;
  };
  for (const TCase& c : {TCase{nullptr, home}, TCase{"/papers", other}, TCase{"/gone", home}}) {
    SCOPED_TRACE(c.Variable ? c.Variable : "no variable");
    if (c.Variable)
      setenv("XDG_DOCUMENTS_DIR", (Root + c.Variable).c_str(), 1);
    else
      unsetenv("XDG_DOCUMENTS_DIR");
    TFormdayin2* w = PrintSelected();
    ASSERT_NE(w, nullptr);
    for (TrptCustomExportFilter* f :
         {static_cast<TrptCustomExportFilter*>(w->rptPDFExport1), static_cast<TrptCustomExportFilter*>(w->rptXLSExport1),
          static_cast<TrptCustomExportFilter*>(w->rptTXTExport1)}) {
      f->Report = w->fr1;
      TSaveDialog dialog(nullptr);
      rptOfferExportFile(f, &dialog, ".pdf");
      EXPECT_EQ(dialog.InitialDir(), c.Offered) << f->Name();
    }
    // The print dialog's "print to file".
    TrptPrintDialog print(nullptr);
    EXPECT_EQ(print.FileDlg->InitialDir(), c.Offered);
    w->Close();
    Application()->ProcessMessages();
  }
  unsetenv("XDG_DOCUMENTS_DIR");
}

// A work folder whose disk is full is told with the folder, not with the database's words alone
// ("database or disk is full."); nothing is staged and no print window opens. The work folder
// lies on a small file system of its own, filled up (where this process may mount one).
TEST_F(PrintTest, AFullWorkFolderIsToldWithTheFolder) {
  const std::string runtime = Root + "/runtime";
  if (::mount("tmpfs", runtime.c_str(), "tmpfs", 0, "size=512k,mode=0700") != 0)
    GTEST_SKIP() << "no small file system can be mounted here: " << std::strerror(errno);
  struct TUnmount {
    std::string Path;
    ~TUnmount() {
      EndWorkFolder();
      ::umount2(Path.c_str(), MNT_DETACH);
    }
  } unmount{runtime};
  OpenShoot(3);
  AddRows({{"IMG_0001.jpg", kAlbumRequirement, ""}, {"IMG_0002.jpg", kAlbumRequirement, ""},
           {"IMG_0003.jpg", kAlbumRequirement, ""}});
  const std::string work = ProgramPlaceFolder(TProgramPlace::Work);
  WritableFile(kStagingDbFileName);
  // The rest of the disk filled.
  {
    const int fd = ::open((work + "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }
  TFormdayin2* w = PrintSelected();
  EXPECT_EQ(w, nullptr);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].rfind("The print staging database in the work folder " + work + " cannot be written: ", 0), 0u)
      << Boxes[0];
  EXPECT_NE(Boxes[0].find("full"), std::string::npos) << Boxes[0];
  EXPECT_EQ(Form->pb->Position(), 0);
}

// A staging database the program may not write (run as an ordinary user) is told the same way.
TEST_F(PrintTest, AStagingDatabaseThatCannotBeWrittenIsToldWithTheWorkFolder) {
  if (!RunsWithoutPassingOverPermissions()) return;
  OpenShoot(2);
  AddRows({{"IMG_0001.jpg", kAlbumRequirement, ""}});
  const std::string staging = WritableFile(kStagingDbFileName);
  ASSERT_EQ(::chmod(staging.c_str(), 0444), 0);
  EXPECT_EQ(PrintSelected(), nullptr);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].rfind("The print staging database in the work folder " + ProgramPlaceFolder(TProgramPlace::Work) +
                               " cannot be written: ",
                           0),
            0u)
      << Boxes[0];
}

// The staging database is the program's own copy of the installed one, in its work folder; the
// installed one is only read (the installation is read-only in every test).
TEST_F(PrintTest, PhotosAreStagedInTheProgramsOwnCopyOfTheStagingDatabase) {
  OpenShoot(2);
  AddRows({{"IMG_0001.jpg", kAlbumRequirement, ""}});
  const std::string shipped = ReadFile(Prog + "dayin.dll");
  TFormdayin2* w = PrintSelected();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(Boxes.empty());
  const std::string own = WritableFile(kStagingDbFileName);
  EXPECT_EQ(own, ProgramPlaceFolder(TProgramPlace::Work) + "dayin.dll");
  EXPECT_EQ(own.rfind(Root + "/runtime/orvanta/work-" + std::to_string(getpid()) + "/", 0), 0u) << own;
  ASSERT_EQ(Staged(own).size(), 1u);
  EXPECT_EQ(Staged(own)[0].Name, "IMG_0001.jpg");
  EXPECT_EQ(ReadFile(Prog + "dayin.dll"), shipped);
  EXPECT_TRUE(Has(AllTexts(w), "IMG_0001.jpg"));
  // The work folder goes with the program.
  EndWorkFolder();
  EXPECT_FALSE(std::filesystem::exists(own));
}

TEST_F(PrintTest, AStagingDatabaseThatIsNeitherBesideNorCopiedIsReported) {
  OpenShoot(2);
  AddRows({{"IMG_0001.jpg", kAlbumRequirement, ""}});
  ChangeInstallation([&] { std::filesystem::remove(Prog + "dayin.dll"); });
  EXPECT_EQ(PrintSelected(), nullptr);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_NE(Boxes[0].find("dayin.dll"), std::string::npos) << Boxes[0];
  EXPECT_EQ(Form->pb->Position(), 0);
}

// A damaged photo is left out of the sheet and named with what the decoder says of it; the
// photos before and after it are on the sheet.
TEST_F(PrintTest, APhotoThatCannotBeReadIsLeftOutAndNamedAndTheOthersArePrinted) {
  OpenShoot(3);
  WriteFile(Photo(1), "not a picture");
  AddRows({{"IMG_0001.jpg", kAlbumRequirement, ""},
           {"IMG_0002.jpg", kAlbumRequirement, ""},
           {"IMG_0003.jpg", kAlbumRequirement, ""}});
  TFormdayin2* w = PrintSelected();
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0], "These picked photos are not on the picking sheet:\r\nIMG_0002.jpg: it cannot be read: "
                      "it is damaged or holds no picture this program reads");
  const std::vector<std::string> texts = AllTexts(w);
  EXPECT_TRUE(Has(texts, "IMG_0001.jpg"));
  EXPECT_FALSE(Has(texts, "IMG_0002.jpg"));
  EXPECT_TRUE(Has(texts, "IMG_0003.jpg"));
  EXPECT_EQ(Form->pb->Position(), 0);
}

TEST_F(PrintTest, TheMouseWheelOverThePrintWindowScrollsThePreview) {
  OpenShoot(20, 64, 48);
  std::vector<std::vector<std::string>> rows;
  for (const std::string& n : Names) rows.push_back({n, kAlbumRequirement, ""});
  AddRows(rows);
  TFormdayin2* w = PrintSelected();
  ASSERT_NE(w, nullptr);
  w->BitBtn7Click(nullptr);  // "100%": the page is taller than the window
  Application()->ProcessMessages();
  const int top = w->rptP1->Workspace()->VertPosition();
  auto wheel = [w](int Delta) {
    TMessage m;
    m.Msg = 522;
    m.WParam = static_cast<WPARAM>(static_cast<uint16_t>(static_cast<int16_t>(Delta))) << 16;
    w->WndProc(m);
    Application()->ProcessMessages();
  };
  wheel(-120);  // down by one notch of 20 pixels
  EXPECT_EQ(w->rptP1->Workspace()->VertPosition(), top + 20);
  wheel(-240);  // still one notch
  EXPECT_EQ(w->rptP1->Workspace()->VertPosition(), top + 40);
  wheel(120);
  EXPECT_EQ(w->rptP1->Workspace()->VertPosition(), top + 20);
}

// As a person does it: a click into the page, then wheel notches at the mouse. The wheel
// messages go to the window with the focus (the preview's page), and each notch scrolls 20
// pixels.
TEST_F(PrintTest, WheelNotchesAfterAClickIntoThePageScrollThePreview) {
  OpenShoot(20, 64, 48);
  std::vector<std::vector<std::string>> rows;
  for (const std::string& n : Names) rows.push_back({n, kAlbumRequirement, ""});
  AddRows(rows);
  TFormdayin2* w = PrintSelected();
  ASSERT_NE(w, nullptr);
  w->BitBtn7Click(nullptr);  // "100%": the page is taller than the window
  Application()->ProcessMessages();
  TControl* page = w->rptP1->Workspace();
  ClickAt(page, page->Width() / 2, page->Height() / 3);
  Application()->ProcessMessages();
  const int top = w->rptP1->Workspace()->VertPosition();
  const POINT at = page->ClientToScreen(POINT{page->Width() / 2, page->Height() / 3});
  for (int i = 0; i < 3; ++i) InjectMouseWheel(at.x, at.y, -120);
  Application()->ProcessMessages();
  EXPECT_EQ(w->rptP1->Workspace()->VertPosition(), top + 60);
  for (int i = 0; i < 5; ++i) InjectMouseWheel(at.x, at.y, 120);
  Application()->ProcessMessages();
  EXPECT_EQ(w->rptP1->Workspace()->VertPosition(), std::max(0, top - 40));
}

// As a person does it: a click into the page, then the preview's keys (Ctrl+Page Down the next
// page, End the last, Home the first, Page Down a step down the page).
TEST_F(PrintTest, KeysAfterAClickIntoThePageMoveThroughThePreview) {
  TFormdayin2* w = PrintSixtyInOneRequirement();
  ASSERT_NE(w, nullptr);
  const int count = w->rptP1->GetPageCount();
  ASSERT_GE(count, 2);
  w->BitBtn7Click(nullptr);  // "100%"
  Application()->ProcessMessages();
  TControl* page = w->rptP1->Workspace();
  ClickAt(page, page->Width() / 2, page->Height() / 3);
  Application()->ProcessMessages();
  auto press = [](UINT Vk, bool Ctrl) {
    if (Ctrl) InjectKey(VK_CONTROL, true);
    Key(Vk);
    if (Ctrl) InjectKey(VK_CONTROL, false);
    Application()->ProcessMessages();
  };
  press(VK_END, false);
  EXPECT_EQ(w->rptP1->PageNo(), count);
  EXPECT_EQ(w->StatusBar1->Panels(0).Text, std::to_string(count) + "page  Total" + std::to_string(count) + "pages");
  press(VK_HOME, false);
  EXPECT_EQ(w->rptP1->PageNo(), 1);
  press(VK_NEXT, true);
  EXPECT_EQ(w->rptP1->PageNo(), 2);
  press(VK_HOME, false);
  const int top = w->rptP1->Workspace()->VertPosition();
  press(VK_NEXT, false);
  EXPECT_EQ(w->rptP1->Workspace()->VertPosition(), top + 300);
}

// A picked photo another program deleted after the folder was listed is left out of the staging
// and named with that cause; the other picked photos are staged and the sheet is prepared.
TEST_F(PrintTest, APickedPhotoDeletedByAnotherProgramIsLeftOutAndNamed) {
  OpenShoot(4, 400, 300);
  AddRows({{"IMG_0001.jpg", kAlbumRequirement, ""},
           {"IMG_0002.jpg", "", ""},
           {"IMG_0002.jpg", kPrintRequirement, ""},
           {"IMG_0003.jpg", kPrintRequirement, ""}});
  std::filesystem::remove(Shoot + "/IMG_0002.jpg");
  TFormdayin2* w = PrintSelected();
  ASSERT_NE(w, nullptr) << (Boxes.empty() ? "" : Boxes[0]);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0], "These picked photos are not on the picking sheet:\r\nIMG_0002.jpg: it is no longer in the "
                      "folder (deleted or renamed by another program)");
  const auto rows = Staged(WritableFile(kStagingDbFileName));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Name, "IMG_0001.jpg");
  EXPECT_EQ(rows[1].Name, "IMG_0003.jpg");
  EXPECT_EQ(Form->ListBox2->Items()->ToVector(), (std::vector<std::string>{"IMG_0001.jpg", "IMG_0003.jpg"}));
  // Every picked photo gone: nothing is staged, no window opens, and each is named.
  std::filesystem::remove(Shoot + "/IMG_0001.jpg");
  std::filesystem::remove(Shoot + "/IMG_0003.jpg");
  EXPECT_EQ(PrintSelected(), nullptr);
  ASSERT_EQ(Boxes.size(), 1u);
  EXPECT_EQ(Boxes[0].rfind("No picked photo can be put on the picking sheet:", 0), 0u) << Boxes[0];
  for (const char* n : {"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg"})
    EXPECT_NE(Boxes[0].find(n), std::string::npos) << n;
}
