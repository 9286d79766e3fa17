// Pictures in an exported PDF: a view drawn alike on every row and page (a logo, a thumbnail) is
// one image object that every page shows, as pdfimages lists it; views drawn differently are
// images of their own; the file passes qpdf's check and shows each picture at its place. The
// same holds for picture views of JPEG thumbnails, which the writer tells apart by their data
// without drawing them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/graphics_jpeg.h"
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

// A JPEG of W x H pixels of one colour, with a darker band down its left third (so that a
// picture drawn stretched differs from one drawn at its size), held as its coded data.
void MakeJpeg(TJPEGImage& Out, int W, int H, TColor Color) {
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(W, H);
  bmp.Canvas()->Brush()->SetColor(Color);
  bmp.Canvas()->FillRect(RECT{0, 0, W, H});
  bmp.Canvas()->Brush()->SetColor(clBlack);
  bmp.Canvas()->FillRect(RECT{0, 0, W / 3, H});
  TJPEGImage coder;
  coder.Assign(&bmp);
  TMemoryStream data;
  coder.SaveToStream(&data);
  data.SetPosition(0);
  Out.LoadFromStream(&data);
}

// Exports the prepared pages to File as PDF and has qpdf check the file.
void ExportAndCheck(TrptReport& Report, const std::string& File) {
  TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
  pdf.ShowDialog = false;
  pdf.FileName = File;
  ASSERT_TRUE(Report.PreviewPages()->Export(&pdf));
  std::string check;
  EXPECT_EQ(RunTool("qpdf --check '" + File + "'", &check), 0) << check;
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
  ASSERT_NO_FATAL_FAILURE(ExportAndCheck(report, file));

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

// Picture views of JPEG thumbnails, as the picking sheet shows them: the same thumbnail in every
// row is one image object; the same thumbnail in a view of another size or fitted otherwise, and
// different thumbnails in one view (set row by row), are objects of their own, each shown where
// its row is.
TEST(RptPdfPictures, ThumbnailsShareAnObjectByTheirData) {
  if (!HaveTool("pdfimages") || !HaveTool("qpdf") || !HaveTool("pdftoppm")) GTEST_SKIP() << "poppler or qpdf missing";
  TTestFolder dir;
  rptInstallEngine();
  TJPEGImage grey, cycled[3];
  MakeJpeg(grey, 40, 30, clSilver);
  const TColor colours[3] = {clRed, clLime, clBlue};
  for (int i = 0; i < 3; ++i) MakeJpeg(cycled[i], 40, 30, colours[i]);
  TrptReport report(nullptr);
  report.EngineOptions()->SilentMode = true;
  auto* page = new TrptReportPage(&report);
  page->SetParent(&report);
  auto* rows = new TrptMasterData(&report);
  rows->SetParent(page);
  rows->SetBounds(0, 20, 700, 50);
  rows->SetRowCount(40);
  // Name, left, width, fitted (stretched, keeping the aspect) or at its own size and centred.
  struct TCase {
    const char* Name;
    Extended Left, Width;
    bool Stretched;
  };
  const TCase cases[] = {
      {"Same", 0, 60, true},        // the grey thumbnail on every row
      {"Wider", 100, 90, true},     // the same in a wider view
      {"Centred", 250, 60, false},  // the same at its own size, centred
      {"Cycled", 400, 60, true},    // red, green, blue, red ... row by row
  };
  for (const TCase& c : cases) {
    auto* v = new TrptPictureView(&report);
    v->SetParent(rows);
    v->SetName(c.Name);
    v->SetBounds(c.Left, 0, c.Width, 45);
    v->Stretched = c.Stretched;
    v->Center = !c.Stretched;
    v->Picture()->Assign(&grey);
  }
  int shown = 0;
  report.OnBeforePrint = [&](TrptReportComponent* C) {
    if (auto* v = dynamic_cast<TrptPictureView*>(C); v && v->Name() == "Cycled") v->Picture()->Assign(&cycled[shown++ % 3]);
  };
  const Extended leftMargin = page->LeftMargin, topMargin = page->TopMargin;
  ASSERT_TRUE(report.PrepareReport());
  const int pages = report.PreviewPages()->PageCount();
  ASSERT_GE(pages, 2);
  ASSERT_EQ(shown, 40);

  const std::string file = dir.Path() + "/thumbnails.pdf";
  ASSERT_NO_FATAL_FAILURE(ExportAndCheck(report, file));

  // Each row shows four pictures; pdfimages lists them in the order they are drawn: the grey
  // one, the wider, the centred, the cycled one. The first three are one object each across all
  // pages, the cycled ones three objects taken in turn.
  const std::vector<TListedImage> listed = ListImages(file);
  ASSERT_EQ(listed.size(), 4u * 40);
  std::vector<std::set<int>> objectsOf(4);
  for (size_t i = 0; i < listed.size(); ++i) objectsOf[i % 4].insert(listed[i].Object);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(objectsOf[static_cast<size_t>(k)].size(), 1u) << cases[k].Name;
  EXPECT_EQ(objectsOf[3].size(), 3u);
  std::set<int> all;
  for (const auto& o : objectsOf) all.insert(o.begin(), o.end());
  EXPECT_EQ(all.size(), 6u) << "a picture drawn otherwise shares an object";
  for (size_t i = 3 + 12; i < listed.size(); i += 12) EXPECT_EQ(listed[i].Object, listed[3].Object) << "row " << i / 4;
  EXPECT_NE(listed[3].Object, listed[7].Object);
  EXPECT_NE(listed[7].Object, listed[11].Object);
  EXPECT_NE(listed[3].Object, listed[11].Object);

  // The first page shows the cycled thumbnails red, green and blue down its first three rows,
  // right of their dark band, and the grey one beside them.
  const std::string ppm = dir.Path() + "/page";
  ASSERT_EQ(RunTool("pdftoppm -r 96 -f 1 -l 1 -singlefile '" + file + "' '" + ppm + "'"), 0);
  auto pixelAt = [&](Extended X, Extended Y) {
    std::string out;
    RunTool("convert '" + ppm + ".ppm' -crop 1x1+" + IntToStr(static_cast<int>(leftMargin * 96 / 25.4 + X)) + "+" +
                IntToStr(static_cast<int>(topMargin * 96 / 25.4 + Y)) + " -depth 8 txt:- | tail -1",
            &out);
    return out;
  };
  const int rgb[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  for (int row = 0; row < 3; ++row) {
    const std::string px = pixelAt(400 + 45, 50 * row + 22);
    EXPECT_TRUE(NearColour(px, rgb[row][0], rgb[row][1], rgb[row][2])) << "row " << row << ": " << px;
    const std::string grey = pixelAt(45, 50 * row + 22);
    EXPECT_TRUE(NearColour(grey, 192, 192, 192)) << "row " << row << ": " << grey;
  }
}

}  // namespace
