// Every barcode kind through every export that draws pictures (PDF, the page images BMP, TIFF
// and JPEG, HTML's pictures): each picture holds all the bars the view draws, which are wider
// than the view was designed, and zbar reads every kind it knows back from the file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/vcl/graphics.h"
#include "report/core/rptbands.h"
#include "report/core/rptbarcode.h"
#include "report/core/rptbarcodeview.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/output/rptexporthtml.h"
#include "report/output/rptexportimage.h"
#include "report/output/rptexportpdf.h"
#include "tests/support/tempfolder.h"
#include "tests/support/tools.h"

namespace {

// A kind, its text, and what zbar reads from it ("" for kinds zbar does not know).
struct TBarcodeExportCase {
  TrptBarcodeType Type;
  const char* Text;
  bool Checksum;
  const char* Read;
};

const std::vector<TBarcodeExportCase> kBarcodeExportCases = {
    {bcCode_2_5_interleaved, "123456", false, "123456"},
    {bcCode_2_5_industrial, "123456", false, ""},
    {bcCode_2_5_matrix, "123456", false, ""},
    {bcCode39, "ORVANTA-42", false, "ORVANTA-42"},
    {bcCode39Extended, "ABC 42", false, "ABC 42"},
    {bcCode128A, "ABC-123", false, "ABC-123"},
    {bcCode128B, "Picks 2026!", false, "Picks 2026!"},
    {bcCode128C, "123456", false, "123456"},
    {bcCode93, "CODE 93", false, "CODE 93"},
    {bcCode93Extended, "Photo#1", false, "Photo#1"},
    {bcCodeMSI, "123456", false, ""},
    {bcCodePostNet, "12345", false, ""},
    {bcCodeCodabar, "40156", false, "A40156B"},  // with its start and stop characters
    {bcCodeEAN8, "1234567", true, "12345670"},
    {bcCodeEAN13, "400638133393", true, "4006381333931"},
    {bcCodeUPC_A, "036000291450", true, "0036000291452"},  // read as EAN-13
    // The text padded to seven digits, "012345" encoded, read as its UPC-A expansion 00123400005
    // with its check digit, in EAN-13 form.
    {bcCodeUPC_E0, "123456", true, "0001234000057"},
    {bcCodeUPC_E1, "123456", true, ""},
    {bcCodeUPC_Supp2, "34", false, ""},
    {bcCodeUPC_Supp5, "12345", false, ""},
    {bcCodeEAN128A, "ABC", false, "ABC"},
    {bcCodeEAN128B, "Abc", false, "Abc"},
    {bcCodeEAN128C, "123456", false, "123456"},
};

// The width in pixels the bars of a case take at Zoom 3.
int BarcodeExportDrawnWidth(const TBarcodeExportCase& C) {
  TrptBarcode b(nullptr);
  b.Typ = C.Type;
  b.Text = C.Text;
  b.Checksum = C.Checksum;
  return b.Width() * 3;
}

// What zbar reads from a picture file, one symbol a line ("" when it reads nothing).
std::string BarcodeExportZbar(const std::string& File) {
  std::string out;
  RunTool("zbarimg --raw -q '" + File + "' 2>/dev/null | cat", &out);  // its complaints about the session bus aside
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// A picture (BMP or JPEG) set on a white ground with a quiet zone around it, as a reader scans a
// barcode on a page, and read by zbar.
std::string BarcodeExportZbarPadded(const std::string& Picture, const std::string& Dir, const std::string& Name) {
  TPicture pic;
  pic.LoadFromFile(Picture);
  TBitmap page;
  page.SetPixelFormat(pf24bit);
  page.SetSize(pic.Width() + 80, pic.Height() + 80);
  page.Canvas()->Brush()->SetColor(clWhite);
  page.Canvas()->FillRect(RECT{0, 0, page.Width(), page.Height()});
  page.Canvas()->Draw(40, 40, pic.Graphic());
  const std::string file = Dir + "/" + Name + ".bmp";
  page.SaveToFile(file);
  return BarcodeExportZbar(file);
}

// One report page per case: a barcode designed 300 x 80 at (20, 20) with Zoom 3, so that most
// kinds draw wider than designed.
class RptExportBarcodes : public ::testing::Test {
protected:
  void SetUp() override {
    rptInstallEngine();
    ASSERT_TRUE(Folder.Made());
    Report = std::make_unique<TrptReport>(nullptr);
    Report->EngineOptions()->SilentMode = true;
    int n = 0;
    for (const TBarcodeExportCase& c : kBarcodeExportCases) {
      ++n;
      auto* page = new TrptReportPage(Report.get());
      page->SetName("Page" + std::to_string(n));
      page->SetParent(Report.get());
      auto* title = new TrptReportTitle(Report.get());
      title->SetName("Title" + std::to_string(n));
      title->SetParent(page);
      title->SetBounds(0, 0, 718, 200);
      auto* bar = new TrptBarCodeView(Report.get());
      bar->SetName("Bar" + std::to_string(n));
      bar->SetParent(title);
      bar->SetBounds(20, 20, 300, 80);
      bar->BarType = c.Type;
      bar->Text = c.Text;
      bar->CalcCheckSum = c.Checksum;
      bar->Zoom = 3;
    }
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
    ASSERT_EQ(Report->PreviewPages()->PageCount(), static_cast<int>(kBarcodeExportCases.size()));
  }
  bool Export(TrptCustomExportFilter& F, const std::string& Name) {
    F.ShowDialog = false;
    F.FileName = Folder / Name;
    return Report->PreviewPages()->Export(&F);
  }
  TTestFolder Folder{"rptbarexp"};
  std::unique_ptr<TrptReport> Report;
  const bool Zbar = HaveTool("zbarimg");
};

// The page images' case, the suite's longest (three formats, each file converted and read by
// the tools), is a suite of its own so that CTest runs it beside the others.
class RptExportBarcodePages : public RptExportBarcodes {};

}  // namespace

TEST_F(RptExportBarcodes, PdfPicturesHoldTheWholeBarcode) {
  if (!HaveTool("pdfimages") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
  ASSERT_TRUE(Export(pdf, "bars.pdf")) << Report->Errors()->Text();
  const std::string file = Folder / "bars.pdf";
  // pdfimages -list: "page num type width height ...", one picture a page.
  std::string list;
  ASSERT_EQ(RunTool("pdfimages -list '" + file + "'", &list), 0) << list;
  std::map<int, int> widths;
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    int page = 0, num = 0, width = 0;
    std::string type;
    if (f >> page >> num >> type >> width) widths[page] = width;
  }
  for (size_t i = 0; i < kBarcodeExportCases.size(); ++i) {
    const TBarcodeExportCase& c = kBarcodeExportCases[i];
    SCOPED_TRACE(std::string("kind ") + std::to_string(c.Type) + " " + c.Text);
    const int page = static_cast<int>(i) + 1;
    ASSERT_TRUE(widths.count(page)) << list;
    EXPECT_GE(widths[page], BarcodeExportDrawnWidth(c));
    if (!Zbar || !*c.Read) continue;
    // The page as a reader shows it, two device pixels to a picture pixel.
    const std::string png = Folder / ("p" + std::to_string(page));
    std::string out;
    ASSERT_EQ(RunTool("pdftoppm -r 144 -f " + std::to_string(page) + " -l " + std::to_string(page) +
                          " -singlefile -png '" + file + "' '" + png + "'",
                      &out),
              0)
        << out;
    EXPECT_EQ(BarcodeExportZbar(png + ".png"), c.Read);
  }
}

TEST_F(RptExportBarcodePages, PageImagesHoldTheWholeBarcode) {
  for (const char* kind : {"bmp", "tif", "jpg"}) {
    SCOPED_TRACE(kind);
    for (const bool crop : {true, false}) {
      const TrptCustomExportFilter::TUnregistered unregistered{};
      std::unique_ptr<TrptCustomImageExport> img;
      if (kind == std::string("bmp")) img = std::make_unique<TrptBMPExport>(unregistered);
      else if (kind == std::string("tif")) img = std::make_unique<TrptTIFFExport>(unregistered);
      else img = std::make_unique<TrptJPEGExport>(unregistered);
      img->CropImages = crop;
      img->JPEGQuality = 100;
      const std::string base = std::string(crop ? "cut" : "page") + "." + kind;
      ASSERT_TRUE(Export(*img, base)) << Report->Errors()->Text();
      for (size_t i = 0; i < kBarcodeExportCases.size(); ++i) {
        const TBarcodeExportCase& c = kBarcodeExportCases[i];
        SCOPED_TRACE(std::string("kind ") + std::to_string(c.Type) + " " + c.Text);
        const std::string file =
            Folder / (std::string(crop ? "cut" : "page") + "." + std::to_string(i + 1) + "." + kind);
        if (crop) {
          // A cropped page is the barcode alone: all of its bars.
          if (kind != std::string("bmp")) continue;
          TBitmap bmp;
          bmp.LoadFromFile(file);
          EXPECT_GE(bmp.Width(), BarcodeExportDrawnWidth(c));
          if (Zbar && *c.Read) {
            EXPECT_EQ(BarcodeExportZbarPadded(file, Folder.Path(), "cut" + std::to_string(i)), c.Read);
          }
          continue;
        }
        if (Zbar && *c.Read) {
          EXPECT_EQ(BarcodeExportZbar(file), c.Read);
        }
      }
    }
  }
}

TEST_F(RptExportBarcodes, HtmlPicturesHoldTheWholeBarcode) {
  TrptHTMLExport html(TrptCustomExportFilter::TUnregistered{});
  html.UseJpeg = false;
  ASSERT_TRUE(Export(html, "bars.html")) << Report->Errors()->Text();
  // The pictures in page order, each with the size the page gives it.
  const std::string page = [&] {
    std::string out;
    RunTool("cat '" + Folder / "bars.html" + "'", &out);
    return out;
  }();
  const std::regex img(R"re(<img src="([^"]+)" width="([0-9]+)")re");
  std::vector<std::pair<std::string, int>> pictures;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), img); it != std::sregex_iterator(); ++it)
    pictures.emplace_back((*it)[1].str(), std::stoi((*it)[2].str()));
  ASSERT_EQ(pictures.size(), kBarcodeExportCases.size()) << page;
  for (size_t i = 0; i < kBarcodeExportCases.size(); ++i) {
    const TBarcodeExportCase& c = kBarcodeExportCases[i];
    SCOPED_TRACE(std::string("kind ") + std::to_string(c.Type) + " " + c.Text);
    EXPECT_GE(pictures[i].second, BarcodeExportDrawnWidth(c));
    if (Zbar && *c.Read) {
      EXPECT_EQ(BarcodeExportZbarPadded(Folder / pictures[i].first, Folder.Path(), "html" + std::to_string(i)), c.Read);
    }
  }
}
