// The page pictures of a report (BMP, JPEG and TIFF exports, the preview's page picture) read
// back by ImageMagick: texts in faces this machine lacks drawn in the substitute the font
// configuration names, with the Chinese fallback and emoji; cropped pictures; and exports that
// fail leaving no file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/vcl/graphics.h"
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
#include "report/output/rptexportxml.h"
#include "report/output/rptprintdlg.h"
#include "report/output/rptprinters.h"
#include "report/output/rptuitexts.h"
#include "tests/support/tempfolder.h"
#include "tests/support/tools.h"

namespace fs = std::filesystem;

namespace {

// An RGB picture as ImageMagick decodes a file.
struct TExportPicture {
  int W = 0, H = 0;
  std::vector<unsigned char> Rgb;
  int Gray(int X, int Y) const {
    const size_t at = (static_cast<size_t>(Y) * static_cast<size_t>(W) + static_cast<size_t>(X)) * 3;
    return (Rgb[at] + Rgb[at + 1] + Rgb[at + 2]) / 3;
  }
};

// Reads any picture file through ImageMagick ("convert ... ppm:"); an empty picture when it
// cannot.
TExportPicture ReadPicture(const std::string& File) {
  TExportPicture p;
  const std::string ppm = File + ".ppm";
  std::string log;
  if (RunTool("convert '" + File + "' -depth 8 'ppm:" + ppm + "'", &log) != 0) {
    ADD_FAILURE() << File << ": " << log;
    return p;
  }
  std::ifstream f(ppm, std::ios::binary);
  std::string magic;
  int maxval = 0;
  f >> magic >> p.W >> p.H >> maxval;
  f.get();
  if (magic != "P6" || maxval != 255 || p.W <= 0 || p.H <= 0) return TExportPicture{};
  p.Rgb.resize(static_cast<size_t>(p.W) * static_cast<size_t>(p.H) * 3);
  f.read(reinterpret_cast<char*>(p.Rgb.data()), static_cast<std::streamsize>(p.Rgb.size()));
  fs::remove(ppm);
  return p;
}

// The size of a picture file as ImageMagick's identify reads it ("WxH"; empty when it cannot).
std::string IdentifySize(const std::string& File) {
  std::string out;
  if (RunTool("identify -format '%wx%h' '" + File + "'", &out) != 0) return {};
  return out;
}

// The box of ink (darker than light grey) in a rectangle of a picture: left, top, right, bottom
// (exclusive); empty (right <= left) when there is none.
struct TInkBox {
  int L = 0, T = 0, R = 0, B = 0;
  bool Empty() const { return R <= L || B <= T; }
};
TInkBox InkBox(const TExportPicture& P, int X, int Y, int W, int H) {
  TInkBox b{X + W, Y + H, X, Y};
  for (int y = Y; y < std::min(Y + H, P.H); ++y)
    for (int x = X; x < std::min(X + W, P.W); ++x)
      if (P.Gray(x, y) < 160) {
        b.L = std::min(b.L, x);
        b.T = std::min(b.T, y);
        b.R = std::max(b.R, x + 1);
        b.B = std::max(b.B, y + 1);
      }
  return b;
}

// How much two drawings differ, laid over each other by the top left of their ink: the share
// of the pixels of the larger box whose grey differs by more than 96 (1 when either is empty).
double InkDifference(const TExportPicture& P, const TInkBox& A, const TInkBox& B) {
  if (A.Empty() || B.Empty()) return 1;
  const int w = std::max(A.R - A.L, B.R - B.L), h = std::max(A.B - A.T, B.B - B.T);
  auto at = [&](const TInkBox& K, int X, int Y) {
    const int x = K.L + X, y = K.T + Y;
    return x < K.R && y < K.B ? P.Gray(x, y) : 255;
  };
  int differ = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) differ += std::abs(at(A, x, y) - at(B, x, y)) > 96;
  return static_cast<double>(differ) / (static_cast<double>(w) * h);
}

// One text of the fonts report: drawn in a family this machine may lack, and, beside it, the
// same text in the face the font configuration gives for that family.
struct TFontCase {
  const char* What;
  const char* Family;
  const char* Text;
  const char* Substitute;
};

const TFontCase kFontCases[] = {
    {"missing family", "NoSuchFont", "Missing Wg", "Liberation Sans"},
    {"Chinese face by its English name", "Microsoft YaHei", "\xE9\x9B\x85\xE9\xBB\x91 YaHei", "WenQuanYi Zen Hei"},
    {"Chinese face by its Chinese name", "\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91",
     "\xE4\xB8\xAD\xE6\x96\x87 Name", "WenQuanYi Zen Hei"},
    {"Chinese text in a Latin face", "Liberation Sans", "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97", "WenQuanYi Zen Hei"},
    {"emoji in a Latin face", "Liberation Sans", "\xF0\x9F\x98\x80\xF0\x9F\x98\x83", "DejaVu Sans"},
    {"emoji in a missing family", "NoSuchFont", "\xF0\x9F\x98\x80\xF0\x9F\x98\x83", "DejaVu Sans"},
};

constexpr int kFontRowTop = 10, kFontRowPitch = 70, kFontLeft = 10, kSubstituteLeft = 370, kFontBoxW = 340,
              kFontBoxH = 50;

class RptExportImages : public ::testing::Test {
protected:
  void SetUp() override {
    rptInstallEngine();
    ASSERT_TRUE(Folder.Made());
    Dir = Folder.Path();
    Report = std::make_unique<TrptReport>(nullptr);
    Report->EngineOptions()->SilentMode = true;
  }
  TrptReportPage* NewPage(Extended Margin, Extended PaperWidth = 210, Extended PaperHeight = 297) {
    auto* page = new TrptReportPage(Report.get());
    page->SetName("Page" + std::to_string(++Pages));
    page->SetParent(Report.get());
    page->SetPaperWidth(PaperWidth);
    page->SetPaperHeight(PaperHeight);
    page->LeftMargin = page->RightMargin = page->TopMargin = page->BottomMargin = Margin;
    return page;
  }
  template <class T> T* NewBand(TrptReportPage* Page, const std::string& Name, Extended Top, Extended Height) {
    auto* b = new T(Report.get());
    b->SetName(Name);
    b->SetParent(Page);
    b->SetBounds(0, Top, 718, Height);
    return b;
  }
  TrptMemoView* Memo(TrptComponent* Band, const std::string& Name, const std::string& Text, Extended L, Extended T,
                     Extended W, Extended H, const std::string& Family = "Liberation Sans", int Size = 10) {
    auto* m = new TrptMemoView(Report.get());
    m->SetName(Name);
    m->SetParent(Band);
    m->SetBounds(L, T, W, H);
    m->SetText(Text);
    m->Font()->SetName(Family);
    m->Font()->SetSize(Size);
    return m;
  }
  bool Export(TrptCustomExportFilter& F, const std::string& Name) {
    F.ShowDialog = false;
    F.FileName = Dir + "/" + Name;
    return Report->PreviewPages()->Export(&F);
  }
  // The report of the font cases: one page of 190 x 130 mm without margins, each case a row of
  // two texts.
  void FontsReport() {
    TrptReportPage* page = NewPage(0, 190, 130);
    auto* band = NewBand<TrptPageHeader>(page, "Texts", 0, 440);
    int row = 0;
    for (const TFontCase& c : kFontCases) {
      const Extended top = kFontRowTop + row * kFontRowPitch;
      Memo(band, "Case" + std::to_string(row), c.Text, kFontLeft, top, kFontBoxW, kFontBoxH, c.Family, 20);
      Memo(band, "Substitute" + std::to_string(row), c.Text, kSubstituteLeft, top, kFontBoxW, kFontBoxH, c.Substitute,
           20);
      ++row;
    }
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  }
  // Each case's text drawn, and as its substitute draws it.
  static void ExpectSubstitutesDrawn(const std::string& What, const TExportPicture& P, double Scale,
                                     bool Reader = false) {
    ASSERT_GT(P.W, 0) << What;
    int row = 0;
    for (const TFontCase& c : kFontCases) {
      SCOPED_TRACE(What + ": " + c.What);
      auto px = [&](int V) { return static_cast<int>(V * Scale); };
      const int top = px(kFontRowTop + row * kFontRowPitch), h = px(kFontBoxH);
      const TInkBox drawn = InkBox(P, px(kFontLeft), top, px(kFontBoxW), h);
      const TInkBox substitute = InkBox(P, px(kSubstituteLeft), top, px(kFontBoxW), h);
      ASSERT_FALSE(substitute.Empty());
      EXPECT_FALSE(drawn.Empty()) << "nothing drawn";
      // A reader's rasteriser places each glyph to a fraction of a pixel: the same text may
      // differ by a pixel at its edges there.
      const int slack = Reader ? 2 : 1;
      EXPECT_NEAR(drawn.R - drawn.L, substitute.R - substitute.L, slack);
      EXPECT_NEAR(drawn.B - drawn.T, substitute.B - substitute.T, slack);
      if (!Reader) {
        EXPECT_LT(InkDifference(P, drawn, substitute), 0.03);
      }
      ++row;
    }
  }
  TTestFolder Folder{"rptimg"};
  std::string Dir;
  std::unique_ptr<TrptReport> Report;
  int Pages = 0;
};

// The font cases as a suite of their own, so that it runs beside the cropping cases.
class RptExportImageFonts : public RptExportImages {};

}  // namespace

// Every picture of the page draws each text in the face the font configuration gives for its
// family (a missing Latin family, a Chinese face named in English or Chinese), Chinese characters
// of a Latin face from the Chinese face, and emoji from a face that has them: each text looks as
// the same text in that face does beside it.
TEST_F(RptExportImageFonts, TextsInMissingFacesDrawTheirSubstituteEverywhere) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  FontsReport();
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(std::to_string(dpi) + " dpi");
    const double scale = dpi / 96.0;
    const std::string tag = std::to_string(dpi);
    TrptBMPExport bmp(TrptCustomExportFilter::TUnregistered{});
    bmp.CropImages = false;
    bmp.Resolution = dpi;
    ASSERT_TRUE(Export(bmp, "fonts" + tag + ".bmp")) << Report->Errors()->Text();
    ExpectSubstitutesDrawn("BMP", ReadPicture(Dir + "/fonts" + tag + ".1.bmp"), scale);
    TrptTIFFExport tif(TrptCustomExportFilter::TUnregistered{});
    tif.CropImages = false;
    tif.Resolution = dpi;
    ASSERT_TRUE(Export(tif, "fonts" + tag + ".tif")) << Report->Errors()->Text();
    ExpectSubstitutesDrawn("TIFF", ReadPicture(Dir + "/fonts" + tag + ".1.tif"), scale);
    TrptJPEGExport jpg(TrptCustomExportFilter::TUnregistered{});
    jpg.CropImages = false;
    jpg.Resolution = dpi;
    jpg.JPEGQuality = 100;
    ASSERT_TRUE(Export(jpg, "fonts" + tag + ".jpg")) << Report->Errors()->Text();
    ExpectSubstitutesDrawn("JPEG", ReadPicture(Dir + "/fonts" + tag + ".1.jpg"), scale);
    // The preview's page picture: the page drawn on a bitmap as the preview draws it.
    int w = 0, h = 0;
    Report->PreviewPages()->PageSizeAt(0, w, h);
    TBitmap page;
    page.SetPixelFormat(pf24bit);
    page.SetSize(static_cast<int>(w * scale), static_cast<int>(h * scale));
    page.Canvas()->Brush()->SetColor(clWhite);
    page.Canvas()->FillRect(RECT{0, 0, page.Width(), page.Height()});
    Report->PreviewPages()->DrawPage(0, page.Canvas(), scale, scale, 0, 0);
    page.SaveToFile(Dir + "/preview" + tag + ".bmp");
    ExpectSubstitutesDrawn("preview", ReadPicture(Dir + "/preview" + tag + ".bmp"), scale);
    // The PDF, as a reader draws it, shows each text in the same faces: its ink is as wide and
    // tall as the page picture's (a reader's rasteriser places glyphs a little differently).
    if (!HaveTool("pdftoppm")) continue;
    TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
    ASSERT_TRUE(Export(pdf, "fonts" + tag + ".pdf")) << Report->Errors()->Text();
    std::string log;
    ASSERT_EQ(RunTool("pdftoppm -r " + tag + " -png -singlefile '" + Dir + "/fonts" + tag + ".pdf' '" + Dir + "/pdf" +
                          tag + "'",
                      &log),
              0)
        << log;
    ExpectSubstitutesDrawn("PDF", ReadPicture(Dir + "/pdf" + tag + ".png"), scale, true);
    const TExportPicture reader = ReadPicture(Dir + "/pdf" + tag + ".png"), own = ReadPicture(Dir + "/preview" + tag + ".bmp");
    int row = 0;
    for (const TFontCase& c : kFontCases) {
      SCOPED_TRACE(std::string("PDF against the page picture: ") + c.What);
      auto px = [&](int V) { return static_cast<int>(V * scale); };
      const int top = px(kFontRowTop + row * kFontRowPitch);
      const TInkBox a = InkBox(reader, px(kFontLeft), top, px(kFontBoxW), px(kFontBoxH));
      const TInkBox b = InkBox(own, px(kFontLeft), top, px(kFontBoxW), px(kFontBoxH));
      EXPECT_NEAR(a.R - a.L, b.R - b.L, 2 * scale);
      EXPECT_NEAR(a.B - a.T, b.B - b.T, 2 * scale);
      ++row;
    }
  }
}

// Printing draws through the printer's own text output (the glyphs of the faces the screen
// uses, as text of a PDF on the PDF printer): the printed page, as a reader draws it, shows each
// text as its substitute beside it.
TEST_F(RptExportImageFonts, PrintingDrawsTheSameSubstitutes) {
  if (!HaveTool("convert") || !HaveTool("pdftoppm")) GTEST_SKIP() << "ImageMagick or poppler-utils missing";
  FontsReport();
  // A settings folder of the test's own: the profile names the default printer.
  const std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  const char* xdg = getenv("XDG_CONFIG_HOME");
  const bool hadXdg = xdg != nullptr;
  const std::string oldXdg = hadXdg ? xdg : "";
  fs::create_directories(Dir + "/home/Documents");
  fs::create_directories(Dir + "/config");
  setenv("HOME", (Dir + "/home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (Dir + "/config").c_str(), 1);
  rptFreeGlobalPrinters();
  rptInstallPreviewTexts();
  TrptPrinters* printers = rptGlobalPrinters();
  printers->SetPrinterIndex(printers->IndexOf("PDF file"));
  printers->GetPrinter()->FileName = Dir + "/printed.pdf";
  const bool printed = rptPrintPreparedPages(Report->PreviewPages(), Report.get(), TrptPrintSettings{});
  rptFreeGlobalPrinters();
  setenv("HOME", oldHome.c_str(), 1);
  if (hadXdg) setenv("XDG_CONFIG_HOME", oldXdg.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(printed);
  std::string log;
  ASSERT_EQ(RunTool("pdftoppm -r 96 -png -singlefile '" + Dir + "/printed.pdf' '" + Dir + "/printed'", &log), 0) << log;
  ExpectSubstitutesDrawn("printed", ReadPicture(Dir + "/printed.png"), 1, true);
}

namespace {

// A filled rectangle of a band.
TrptShapeView* Block(TrptReport* Report, TrptComponent* Band, const std::string& Name, Extended L, Extended T, Extended W,
                     Extended H) {
  auto* s = new TrptShapeView(Report);
  s->SetName(Name);
  s->SetParent(Band);
  s->SetBounds(L, T, W, H);
  s->Color = clBlack;
  return s;
}

}  // namespace

// A cropped page picture holds what the page draws and no more: with objects away from the
// page's corner, each page's file is as wide and tall as its objects reach from the leftmost
// and topmost one (an empty page background does not count; a coloured one is what it draws),
// at 96 and 300 dpi, in every image format.
TEST_F(RptExportImages, CroppedPicturesHoldWhatThePageDraws) {
  if (!HaveTool("identify") || !HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
  const Extended margin = 10 * rptMM;
  // Pages of 120 x 160 mm. Page 1: a block at (100, 200) and a framed text reaching to
  // (400, 430); page 2: one small block low on the page; page 3 (coloured): a block, but the
  // colour covers the printable area.
  TrptReportPage* first = NewPage(10, 120, 160);
  auto* band1 = NewBand<TrptPageHeader>(first, "Band1", 0, 500);
  Block(Report.get(), band1, "Block1", 100, 200, 150, 80);
  auto* framed = Memo(band1, "Framed", "Framed text", 300, 400, 100, 30);
  framed->Frame()->Typ = TrptFrameTypes{ftLeft, ftRight, ftTop, ftBottom};
  TrptReportPage* second = NewPage(10, 120, 160);
  auto* band2 = NewBand<TrptPageHeader>(second, "Band2", 0, 440);
  Block(Report.get(), band2, "Block2", 50, 400, 40, 40);
  TrptReportPage* third = NewPage(10, 120, 160);
  third->SetColor(clYellow);
  auto* band3 = NewBand<TrptPageHeader>(third, "Band3", 0, 440);
  Block(Report.get(), band3, "Block3", 50, 400, 40, 40);
  ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  ASSERT_EQ(Report->PreviewPages()->PageCount(), 3);
  const Extended pageW = Report->PreviewPages()->PageAt(2)->Width(), pageH = Report->PreviewPages()->PageAt(2)->Height();
  // What each page draws: left, top, right, bottom on the page.
  const Extended drawn[3][4] = {{margin + 100, margin + 200, margin + 400, margin + 430},
                                {margin + 50, margin + 400, margin + 90, margin + 440},
                                {margin, margin, pageW - margin, pageH - margin}};
  for (int dpi : {96, 300})
    for (const char* format : {"bmp", "tif", "jpg"}) {
      SCOPED_TRACE(std::string(format) + " at " + std::to_string(dpi) + " dpi");
      std::unique_ptr<TrptCustomImageExport> f;
      if (std::string(format) == "bmp") f = std::make_unique<TrptBMPExport>(TrptCustomExportFilter::TUnregistered{});
      else if (std::string(format) == "tif") f = std::make_unique<TrptTIFFExport>(TrptCustomExportFilter::TUnregistered{});
      else f = std::make_unique<TrptJPEGExport>(TrptCustomExportFilter::TUnregistered{});
      f->Resolution = dpi;
      ASSERT_TRUE(f->CropImages);
      const std::string name = "crop" + std::to_string(dpi);
      ASSERT_TRUE(Export(*f, name + "." + format)) << Report->Errors()->Text();
      const double s = dpi / 96.0;
      for (int p = 0; p < 3; ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        const std::string file = Dir + "/" + name + "." + std::to_string(p + 1) + "." + format;
        const int w = rptRound(drawn[p][2] * s) + 1 - rptRound(drawn[p][0] * s);
        const int h = rptRound(drawn[p][3] * s) + 1 - rptRound(drawn[p][1] * s);
        EXPECT_EQ(IdentifySize(file), std::to_string(w) + "x" + std::to_string(h));
        // The block of the page's top left lies at the picture's top left corner.
        const TExportPicture pic = ReadPicture(file);
        ASSERT_GT(pic.W, 4);
        ASSERT_GT(pic.H, 4);
        const TInkBox ink = InkBox(pic, 0, 0, pic.W, pic.H);
        if (p == 2) {
          // The page's colour from corner to corner.
          for (const auto& [x, y] : {std::pair{2, 2}, std::pair{pic.W - 3, pic.H - 3}}) {
            const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(pic.W) + static_cast<size_t>(x)) * 3;
            EXPECT_GT(pic.Rgb[at], 200) << x << "," << y;
            EXPECT_GT(pic.Rgb[at + 1], 200) << x << "," << y;
            EXPECT_LT(pic.Rgb[at + 2], 64) << x << "," << y;
          }
        } else {
          EXPECT_LT(pic.Gray(2, 2), 64) << "the block at the corner";
          EXPECT_EQ(ink.L, 0);
          EXPECT_EQ(ink.T, 0);
          EXPECT_GE(ink.R, pic.W - 2 - dpi / 96);
          EXPECT_GE(ink.B, pic.H - 2 - dpi / 96);
        }
      }
    }
}
