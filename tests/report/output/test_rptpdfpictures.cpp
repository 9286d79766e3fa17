// Pictures in an exported PDF: a view drawn alike on every row and page (a logo, a thumbnail) is
// one image object that every page shows, as pdfimages lists it; views drawn differently are
// images of their own; the file passes qpdf's check and shows each picture at its place.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/strings.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptview.h"
#include "report/output/rptexportpdf.h"
#include "tests/support/tempfolder.h"
#include "tests/support/tools.h"

namespace {

// One line of pdfimages -list: the page and the image object it shows.
struct TListedImage {
  int Page = 0, Width = 0, Height = 0, Object = 0;
};

std::vector<TListedImage> ListImages(const std::string& File) {
  std::string out;
  std::vector<TListedImage> list;
  if (RunTool("pdfimages -list '" + File + "'", &out) != 0) return list;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    TListedImage i;
    std::string num, type, color, comp, bpc, enc, interp;
    if (!(f >> i.Page >> num >> type >> i.Width >> i.Height >> color >> comp >> bpc >> enc >> interp >> i.Object))
      continue;  // the heading lines
    list.push_back(i);
  }
  return list;
}

// Whether the colour ImageMagick's txt: output gives for a pixel ("0,0: (r,g,b) ...") is near
// the one asked for (the pictures are JPEG).
bool NearColour(const std::string& Txt, int R, int G, int B) {
  int r = -1, g = -1, b = -1;
  const size_t at = Txt.find(": (");
  if (at == std::string::npos || std::sscanf(Txt.c_str() + at + 3, "%d,%d,%d", &r, &g, &b) != 3) return false;
  return std::abs(r - R) < 24 && std::abs(g - G) < 24 && std::abs(b - B) < 24;
}

TrptShapeView* Shape(TrptReport* R, TrptComponent* Band, TrptShapeKind Kind, TColor Color, Extended L, Extended W,
                     Extended H) {
  auto* s = new TrptShapeView(R);
  s->SetParent(Band);
  s->Shape = Kind;
  s->Color = Color;
  s->SetBounds(L, 0, W, H);
  return s;
}

TEST(RptPdfPictures, ViewsDrawnAlikeShareOneImageObject) {
  if (!HaveTool("pdfimages") || !HaveTool("qpdf") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler or qpdf missing";
  TTestFolder dir;
  rptInstallEngine();
  TrptReport report(nullptr);
  report.EngineOptions()->SilentMode = true;
  auto* page = new TrptReportPage(&report);
  page->SetParent(&report);
  auto* title = new TrptReportTitle(&report);
  title->SetParent(page);
  title->SetBounds(0, 0, 700, 40);
  Shape(&report, title, skTriangle, clGreen, 0, 60, 30);
  auto* header = new TrptPageHeader(&report);
  header->SetParent(page);
  header->SetBounds(0, 50, 700, 40);
  Shape(&report, header, skEllipse, clBlue, 600, 40, 30);
  auto* rows = new TrptMasterData(&report);
  rows->SetParent(page);
  rows->SetBounds(0, 100, 700, 40);
  rows->SetRowCount(60);
  Shape(&report, rows, skEllipse, clRed, 0, 50, 36);        // the same on every row
  Shape(&report, rows, skEllipse, clRed, 100, 70, 36);      // wider: a picture of its own
  auto* text = new TrptMemoView(&report);
  text->SetParent(rows);
  text->SetBounds(200, 0, 200, 20);
  text->SetText("Row [Line]");
  // Preparing reloads the report from its saved form, which frees these objects: the margins
  // are read first.
  const Extended leftMargin = page->LeftMargin, topMargin = page->TopMargin;
  ASSERT_TRUE(report.PrepareReport());
  const int pages = report.PreviewPages()->PageCount();
  ASSERT_GE(pages, 2);

  const std::string file = dir.Path() + "/pictures.pdf";
  TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
  pdf.ShowDialog = false;
  pdf.FileName = file;
  ASSERT_TRUE(report.PreviewPages()->Export(&pdf));
  std::string check;
  EXPECT_EQ(RunTool("qpdf --check '" + file + "'", &check), 0) << check;

  // Every drawing is listed on its page; the objects behind them are the four pictures.
  const std::vector<TListedImage> listed = ListImages(file);
  EXPECT_EQ(static_cast<int>(listed.size()), 1 + pages + 2 * 60);
  std::map<int, std::set<int>> sizesByObject;
  std::set<int> objects;
  for (const TListedImage& i : listed) {
    objects.insert(i.Object);
    sizesByObject[i.Object].insert(i.Width * 10000 + i.Height);
  }
  EXPECT_EQ(objects.size(), 4u);
  for (const auto& [object, sizes] : sizesByObject) EXPECT_EQ(sizes.size(), 1u) << "object " << object;
  // Each page lists the row ellipses of its rows, all from the same two objects.
  std::map<int, std::set<int>> objectsByPage;
  for (const TListedImage& i : listed) objectsByPage[i.Page].insert(i.Object);
  for (int p = 2; p <= pages; ++p) EXPECT_EQ(objectsByPage[p].size(), 3u) << "page " << p;
  EXPECT_NE(PdfPageText(file, pages).find("Row 60"), std::string::npos);

  // The last page shows a red row ellipse at the place of its first row and the blue header
  // ellipse: the shared image is drawn where each view is.
  const std::string ppm = dir.Path() + "/page";
  ASSERT_EQ(RunTool("pdftoppm -r 96 -f " + IntToStr(pages) + " -l " + IntToStr(pages) + " -singlefile '" + file +
                    "' '" + ppm + "'"),
            0);
  std::string pixels;
  ASSERT_EQ(RunTool("convert '" + ppm + ".ppm' -crop 1x1+" + IntToStr(static_cast<int>(leftMargin * 96 / 25.4) + 25) +
                        "+" + IntToStr(static_cast<int>(topMargin * 96 / 25.4) + 50 + 18) +
                        " -depth 8 txt:- | tail -1",
                    &pixels),
            0);
  EXPECT_TRUE(NearColour(pixels, 255, 0, 0)) << pixels;
  ASSERT_EQ(RunTool("convert '" + ppm + ".ppm' -crop 1x1+" + IntToStr(static_cast<int>(leftMargin * 96 / 25.4) + 620) +
                        "+" + IntToStr(static_cast<int>(topMargin * 96 / 25.4) + 15) +
                        " -depth 8 txt:- | tail -1",
                    &pixels),
            0);
  EXPECT_TRUE(NearColour(pixels, 0, 0, 255)) << pixels;
}

}  // namespace
