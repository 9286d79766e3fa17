// What a barcode covers of the objects under it: the PDF, rendered at three times the screen's
// resolution, shows the red ground under and around every barcode exactly where the page image
// shows it, unit for unit.
// The barcode paints its bars and spaces and the boxes of its text; the PDF's picture of it
// once covered the box around all of that, white beside the bars above the text strip of
// EAN-13 and UPC-A and half a unit past its last bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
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
#include "report/core/rptview.h"
#include "report/output/rptexportimage.h"
#include "report/output/rptexportpdf.h"
#include "tests/support/tempfolder.h"
#include "tests/support/tools.h"

namespace {

struct TCoverCase {
  TrptBarcodeType Type;
  const char* Text;
  int Rotation, Zoom;
  bool ShowText;
};

std::vector<TCoverCase> CoverCases() {
  const struct {
    TrptBarcodeType Type;
    const char* Text;
  } kinds[] = {{bcCodeEAN13, "400638133393"}, {bcCodeUPC_A, "036000291450"}, {bcCodeUPC_E0, "123456"},
               {bcCodeEAN8, "1234567"},       {bcCode128B, "Pick 42"},      {bcCodePostNet, "12345"}};
  std::vector<TCoverCase> r;
  for (const auto& k : kinds)
    for (int rot : {0, 90, 180, 270})
      for (int zoom : {1, 2}) r.push_back({k.Type, k.Text, rot, zoom, true});
  // Without text the bars alone.
  r.push_back({bcCodeEAN13, "400638133393", 0, 1, false});
  r.push_back({bcCodeUPC_A, "036000291450", 90, 2, false});
  return r;
}

// One page per case, without margins: a red rectangle 24 units past the barcode's place on each
// side, and the barcode on it at (40, 40), its bars 90 units long.
std::unique_ptr<TrptReport> CoverReport(const std::vector<TCoverCase>& Cases) {
  rptInstallEngine();
  auto report = std::make_unique<TrptReport>(nullptr);
  report->EngineOptions()->SilentMode = true;
  int n = 0;
  for (const TCoverCase& c : Cases) {
    ++n;
    TrptBarcode b(nullptr);
    b.Typ = c.Type;
    b.Text = c.Text;
    b.Checksum = true;
    const bool across = c.Rotation == 90 || c.Rotation == 270;
    const int along = b.Width() * c.Zoom, thick = 90;
    const int barW = across ? thick : along, barH = across ? along : thick;
    auto* page = new TrptReportPage(report.get());
    page->SetName("Page" + std::to_string(n));
    page->SetParent(report.get());
    page->SetPaperSize(256);
    // Whole units: the page's width and height in millimetres of a whole number of units.
    page->SetPaperWidth((barW + 80) * 25.4 / 96);
    page->SetPaperHeight((barH + 80) * 25.4 / 96);
    page->LeftMargin = page->TopMargin = page->RightMargin = page->BottomMargin = 0;
    auto* title = new TrptReportTitle(report.get());
    title->SetName("Title" + std::to_string(n));
    title->SetParent(page);
    title->SetBounds(0, 0, barW + 80, barH + 80);
    auto* ground = new TrptShapeView(report.get());
    ground->SetName("Ground" + std::to_string(n));
    ground->SetParent(title);
    ground->SetBounds(16, 16, barW + 48, barH + 48);
    ground->Color = clRed;
    ground->Frame()->Color = clRed;  // its outline red too
    auto* bar = new TrptBarCodeView(report.get());
    bar->SetName("Bar" + std::to_string(n));
    bar->SetParent(title);
    bar->SetBounds(40, 40, barW, barH);
    bar->BarType = c.Type;
    bar->Text = c.Text;
    bar->CalcCheckSum = true;
    bar->Rotation = c.Rotation;
    bar->Zoom = c.Zoom;
    bar->ShowText = c.ShowText;
  }
  if (!report->PrepareReport()) ADD_FAILURE() << report->Errors()->Text();
  return report;
}

// The pixels of a picture file, red or not.
struct TCoverPicture {
  int W = 0, H = 0;
  std::vector<bool> Red, Pure;  // reddish; the ground's own red, untouched
};

bool CoverIsRed(int R, int G, int B) { return R > 160 && G < 96 && B < 96; }

// A page image (BMP).
TCoverPicture CoverReadImage(const std::string& File) {
  TCoverPicture r;
  TPicture pic;
  pic.LoadFromFile(File);
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(pic.Width(), pic.Height());
  bmp.Canvas()->Draw(0, 0, pic.Graphic());
  r.W = bmp.Width();
  r.H = bmp.Height();
  r.Red.resize(static_cast<size_t>(r.W) * r.H);
  r.Pure.resize(r.Red.size());
  for (int y = 0; y < r.H; ++y) {
    const auto* row = static_cast<const unsigned char*>(bmp.ScanLine(y));
    for (int x = 0; x < r.W; ++x) {  // blue, green, red
      const size_t p = static_cast<size_t>(y) * r.W + x;
      r.Red[p] = CoverIsRed(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
      r.Pure[p] = row[3 * x + 2] == 255 && row[3 * x + 1] == 0 && row[3 * x] == 0;
    }
  }
  return r;
}

// A page as pdftoppm renders it (binary PPM: "P6", width, height, 255, then the pixels).
TCoverPicture CoverReadPpm(const std::string& File) {
  TCoverPicture r;
  std::ifstream in(File, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> r.W >> r.H >> maxval;
  in.get();
  if (magic != "P6" || maxval != 255 || r.W <= 0 || r.H <= 0) return TCoverPicture{};
  std::vector<unsigned char> px(static_cast<size_t>(r.W) * r.H * 3);
  in.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size()));
  r.Red.resize(static_cast<size_t>(r.W) * r.H);
  for (size_t p = 0; p < r.Red.size(); ++p) r.Red[p] = CoverIsRed(px[3 * p], px[3 * p + 1], px[3 * p + 2]);
  return r;
}

}  // namespace

TEST(RptBarcodeCover, PdfCoversWhatThePageImageCovers) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  TTestFolder folder("rptbarcover");
  ASSERT_TRUE(folder.Made());
  const std::vector<TCoverCase> cases = CoverCases();
  std::unique_ptr<TrptReport> report = CoverReport(cases);
  ASSERT_EQ(report->PreviewPages()->PageCount(), static_cast<int>(cases.size()));
  TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
  pdf.ShowDialog = false;
  pdf.FileName = folder / "cover.pdf";
  ASSERT_TRUE(report->PreviewPages()->Export(&pdf)) << report->Errors()->Text();
  TrptBMPExport bmp(TrptCustomExportFilter::TUnregistered{});
  bmp.ShowDialog = false;
  bmp.CropImages = false;
  bmp.FileName = folder / "page.bmp";
  ASSERT_TRUE(report->PreviewPages()->Export(&bmp)) << report->Errors()->Text();
  // Three pixels a unit: 288 dpi is four pixels a point, so that every place and size of the
  // PDF is a whole number of pixels, exactly (at 96 dpi a picture 105 pixels wide at 31 pixels
  // came out 106 wide, its placement's thirds rounded).
  std::string out;
  ASSERT_EQ(RunTool("pdftoppm -r 288 '" + (folder / "cover.pdf") + "' '" + (folder / "pdf") + "'", &out), 0) << out;
  const int digits = cases.size() >= 100 ? 3 : 2;
  for (size_t i = 0; i < cases.size(); ++i) {
    const TCoverCase& c = cases[i];
    SCOPED_TRACE("kind " + std::to_string(c.Type) + " at " + std::to_string(c.Rotation) + " zoom " +
                 std::to_string(c.Zoom) + (c.ShowText ? "" : " without text"));
    std::string n = std::to_string(i + 1);
    n.insert(0, static_cast<size_t>(std::max(0, digits - static_cast<int>(n.size()))), '0');
    const TCoverPicture page = CoverReadImage(folder / ("page." + std::to_string(i + 1) + ".bmp"));
    const TCoverPicture rendered = CoverReadPpm(folder / ("pdf-" + n + ".ppm"));
    ASSERT_GT(page.W, 0);
    ASSERT_EQ(rendered.W, 3 * page.W);
    ASSERT_EQ(rendered.H, 3 * page.H);
    // The rendered pixel at the centre of each unit.
    auto renderedRed = [&](int X, int Y) {
      return rendered.Red[static_cast<size_t>(3 * Y + 1) * rendered.W + static_cast<size_t>(3 * X + 1)];
    };
    // Pixels where the ground shows on one and not on the other: in the PDF under the white of
    // the barcode's picture where the page image shows the ground untouched, and the other way
    // round. (Where the page image blends the edge of a glyph into the ground, the PDF blends it
    // into the picture's white: the picture is shown through a mask of whole pixels.) The
    // ground's own edges (three pixels in) are left out: its outline is drawn by each route's
    // own pen, and the barcode reaches less than 24 units past its place.
    // A pixel next to one of the other kind is left out too: the picture is drawn at another
    // place than the page's, and a glyph's edge or a short bar's end may fall a pixel apart.
    auto around = [&](int X, int Y, const std::vector<bool>& Kind, bool Want) {
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (Kind[static_cast<size_t>(Y + dy) * page.W + static_cast<size_t>(X + dx)] != Want) return false;
      return true;
    };
    int hidden = 0, bared = 0, ground = 0;
    for (int y = 16 + 3; y < page.H - 16 - 3; ++y)
      for (int x = 16 + 3; x < page.W - 16 - 3; ++x) {
        const size_t p = static_cast<size_t>(y) * page.W + x;
        ground += page.Pure[p];
        hidden += around(x, y, page.Pure, true) && !renderedRed(x, y);
        bared += around(x, y, page.Red, false) && renderedRed(x, y);
      }
    EXPECT_GT(ground, 0);
    EXPECT_EQ(hidden, 0);
    EXPECT_EQ(bared, 0);
  }
}
