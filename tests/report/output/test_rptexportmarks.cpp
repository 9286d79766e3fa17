// Combining marks on every route a report's text takes to paper: the page picture (image
// exports and the preview), the PDF export and printing (the PDF printer). A decomposed "é" is
// drawn with its accent over its letter and takes no room of its own, as the precomposed letter
// does: read back as pixels (the picture as written, the PDFs rasterised by pdftoppm) and as
// text (pdftotext). Right-to-left text is drawn in its stored order on every route.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "report/output/rptexportimage.h"
#include "report/output/rptexportpdf.h"
#include "report/output/rptprintdlg.h"
#include "report/output/rptprinters.h"
#include "report/output/rptuitexts.h"
#include "tests/support/tempfolder.h"
#include "tests/support/tools.h"

namespace fs = std::filesystem;

namespace {

// A grey picture as ImageMagick or pdftoppm writes it (binary PGM).
struct TMarkPicture {
  int W = 0, H = 0;
  std::vector<unsigned char> Px;
  bool Ink(int X, int Y) const { return Px[static_cast<size_t>(Y) * static_cast<size_t>(W) + static_cast<size_t>(X)] < 160; }
};

TMarkPicture MarkReadPgm(const std::string& File) {
  TMarkPicture p;
  std::ifstream f(File, std::ios::binary);
  std::string magic;
  int maxval = 0;
  f >> magic >> p.W >> p.H >> maxval;
  f.get();
  if (magic != "P5" || maxval != 255 || p.W <= 0 || p.H <= 0) {
    ADD_FAILURE() << File << " is no 8-bit PGM";
    return TMarkPicture{};
  }
  p.Px.resize(static_cast<size_t>(p.W) * static_cast<size_t>(p.H));
  f.read(reinterpret_cast<char*>(p.Px.data()), static_cast<std::streamsize>(p.Px.size()));
  return p;
}

// The box of ink in a rectangle: columns and rows, right and bottom exclusive; empty (R <= L)
// when there is none.
struct TMarkInkBox {
  int L = 0, T = 0, R = 0, B = 0;
  bool Empty() const { return R <= L; }
};
TMarkInkBox MarkInkIn(const TMarkPicture& P, int L, int T, int R, int B) {
  TMarkInkBox box{R, B, L, T};
  for (int y = std::max(T, 0); y < std::min(B, P.H); ++y)
    for (int x = std::max(L, 0); x < std::min(R, P.W); ++x)
      if (P.Ink(x, y)) {
        box.L = std::min(box.L, x);
        box.R = std::max(box.R, x + 1);
        box.T = std::min(box.T, y);
        box.B = std::max(box.B, y + 1);
      }
  if (box.R <= box.L) return TMarkInkBox{};
  return box;
}

// Memos of the report, one above another, each Pitch units below the one before from Top.
constexpr int kMarkLeft = 40, kMarkTop = 40, kMarkPitch = 60, kMarkWidth = 400, kMarkHeight = 50;
const std::string kMarkAcute = "\xCC\x81";  // U+0301 COMBINING ACUTE ACCENT
const std::string kMarkHebrew = "\xD7\x90\xD7\x91";  // alef, bet

struct TMarkFont {
  const char* Name;
  bool Bold;
  double Spacing;
};
// Fonts where the accent went wrong: a made-up bold (WenQuanYi has no bold; the accent comes from
// another face), character spacing, a face of marks placed for wider letters.
const TMarkFont kMarkFonts[] = {
    {"Arial", true, 0}, {"Arial", false, 3}, {"Courier New", false, 0}, {"WenQuanYi Zen Hei", true, 0}};

class RptExportMarks : public ::testing::Test {
protected:
  void SetUp() override {
    rptInstallEngine();
    ASSERT_TRUE(Folder.Made());
  }
  // The memos in a font: one above another, each the same size.
  void Make(const TMarkFont& F) {
    Report = std::make_unique<TrptReport>(nullptr);
    Report->EngineOptions()->SilentMode = true;
    auto* page = new TrptReportPage(Report.get());
    page->SetParent(Report.get());
    auto* band = new TrptReportTitle(Report.get());
    band->SetParent(page);
    band->SetBounds(0, 0, 700, kMarkTop + kMarkPitch * static_cast<int>(Texts.size()) + 20);
    for (size_t i = 0; i < Texts.size(); ++i) {
      auto* m = new TrptMemoView(Report.get());
      m->SetParent(band);
      m->SetBounds(kMarkLeft, kMarkTop + kMarkPitch * static_cast<int>(i), kMarkWidth, kMarkHeight);
      m->Font()->SetName(F.Name);
      m->Font()->SetSize(28);
      if (F.Bold) m->Font()->SetStyle(TFontStyles{fsBold});
      m->CharSpacing = F.Spacing;
      m->SetText(Texts[i]);
      m->RTLReading = i == 4;
    }
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  }
  // The rows of memo I: half a pitch around the top of the first memo's "e", moved down by I
  // pitches (the page's margins and the route's offsets need not be known).
  TMarkInkBox MemoInk(const TMarkPicture& P, size_t I, double Scale) const {
    const TMarkInkBox all = MarkInkIn(P, 0, 0, P.W, P.H);
    const int top = all.T + static_cast<int>(I * kMarkPitch * Scale), half = static_cast<int>(kMarkPitch * Scale / 2);
    return MarkInkIn(P, 0, top - half, P.W, top + half);
  }
  // Checks a route's page picture: the accent's ink lies over the "e" and the "x" after it
  // stands where it stands after a plain "e"; right-to-left text is drawn as stored.
  void CheckPicture(const TMarkPicture& P, double Scale, const std::string& Route) {
    SCOPED_TRACE(Route);
    ASSERT_GT(P.W, 0);
    const TMarkInkBox e = MemoInk(P, 0, Scale), ex = MemoInk(P, 1, Scale), marked = MemoInk(P, 2, Scale),
                  precomposed = MemoInk(P, 3, Scale);
    ASSERT_FALSE(e.Empty());
    ASSERT_FALSE(ex.Empty());
    ASSERT_FALSE(marked.Empty());
    const int tol = std::max(2, static_cast<int>(Scale + 0.5));
    // The "x" is the ink of "ex" right of the "e".
    const TMarkInkBox xPlain = MarkInkIn(P, e.R + 1, ex.T, ex.R + 1, ex.B);
    const TMarkInkBox xMarked = MarkInkIn(P, e.R + 1, marked.B - (ex.B - ex.T), marked.R + 1, marked.B);
    ASSERT_FALSE(xPlain.Empty());
    ASSERT_FALSE(xMarked.Empty());
    EXPECT_LE(std::abs(xMarked.L - xPlain.L), tol) << "the mark moved the letter after it";
    EXPECT_LE(std::abs(marked.R - ex.R), tol) << "the mark took room of its own";
    // The accent: ink of the marked line above the letters' top.
    const int letterTop = marked.B - (ex.B - ex.T);
    const TMarkInkBox accent = MarkInkIn(P, marked.L - 2 * tol, marked.T, marked.R + 2 * tol, letterTop - tol);
    ASSERT_FALSE(accent.Empty()) << "no accent drawn";
    EXPECT_GE(accent.L, e.L - tol) << "the accent starts left of its letter";
    EXPECT_LE(accent.R, e.R + tol) << "the accent lies past its letter (" << accent.L << ".." << accent.R << ", letter "
                                   << e.L << ".." << e.R << ")";
    // The precomposed letter takes the room of the plain one.
    if (!precomposed.Empty()) {
      EXPECT_LE(std::abs(precomposed.R - ex.R), tol);
    }
    // Right to left: the same stored text drawn with and without right-to-left reading has its
    // ink in the same columns (reordered, the Latin letters would stand left of the Hebrew).
    const TMarkInkBox rtl = MemoInk(P, 4, Scale), ltr = MemoInk(P, 5, Scale);
    ASSERT_FALSE(rtl.Empty());
    ASSERT_FALSE(ltr.Empty());
    EXPECT_LE(std::abs(rtl.L - ltr.L), tol) << "right-to-left text reordered";
    EXPECT_LE(std::abs(rtl.R - ltr.R), tol) << "right-to-left text reordered";
    int differing = 0;
    for (int x = std::min(rtl.L, ltr.L); x < std::max(rtl.R, ltr.R); ++x) {
      bool a = false, b = false;
      for (int y = rtl.T; y < rtl.B && !a; ++y) a = P.Ink(x, y);
      for (int y = ltr.T; y < ltr.B && !b; ++y) b = P.Ink(x, y);
      differing += a != b;
    }
    EXPECT_LE(differing, (ltr.R - ltr.L) / 10 + tol) << "right-to-left text drawn otherwise than as stored";
  }
  std::string Pgm(const std::string& Pdf, int Dpi) {
    std::string log;
    const std::string base = Folder / (fs::path(Pdf).stem().string() + "-page");
    EXPECT_EQ(RunTool("pdftoppm -r " + std::to_string(Dpi) + " -gray -singlefile '" + Pdf + "' '" + base + "'", &log), 0)
        << log;
    // pdftoppm writes -gray as PGM.
    return base + ".pgm";
  }
  // The marked line extracts as "e" with its accent, then "x" (composed or not).
  void CheckText(const std::string& Pdf) {
    std::string text;
    ASSERT_EQ(RunTool("pdftotext -enc UTF-8 '" + Pdf + "' -", &text), 0) << text;
    EXPECT_TRUE(text.find("e" + kMarkAcute + "x") != std::string::npos || text.find("\xC3\xA9x") != std::string::npos)
        << text;
  }
  // e, ex, e + accent + x, precomposed é + x; right to left: Hebrew then Latin, and the same
  // stored text left to right.
  const std::vector<std::string> Texts = {"e", "ex", "e" + kMarkAcute + "x", "\xC3\xA9x", kMarkHebrew + "xy", kMarkHebrew + "xy"};
  TTestFolder Folder{"rptmarks"};
  std::unique_ptr<TrptReport> Report;
};

}  // namespace

// The route's page as a grey picture, for each font: the picture as written, or the PDF as
// pdftoppm rasterises it at 192 dpi (checked as text with pdftotext too).
TEST_F(RptExportMarks, PagePictureDrawsTheMarkOnItsLetter) {
  for (const TMarkFont& font : kMarkFonts) {
    SCOPED_TRACE(std::string(font.Name) + (font.Bold ? " bold" : "") + " spacing " + std::to_string(font.Spacing));
    Make(font);
    TrptBMPExport bmp(TrptCustomExportFilter::TUnregistered{});
    bmp.ShowDialog = false;
    bmp.CropImages = false;
    bmp.Resolution = 96;
    bmp.FileName = Folder / "page.bmp";
    ASSERT_TRUE(Report->PreviewPages()->Export(&bmp)) << Report->Errors()->Text();
    std::string file = Folder / "page.bmp";
    if (!fs::exists(file)) file = Folder / "page.1.bmp";
    ASSERT_TRUE(fs::exists(file));
    std::string log;
    ASSERT_EQ(RunTool("convert '" + file + "' -colorspace Gray -depth 8 'pgm:" + (Folder / "page.pgm") + "'", &log), 0)
        << log;
    CheckPicture(MarkReadPgm(Folder / "page.pgm"), 1, "page picture");  // 96 dpi: a unit a pixel
  }
}

TEST_F(RptExportMarks, PdfExportDrawsTheMarkOnItsLetter) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  for (const TMarkFont& font : kMarkFonts) {
    SCOPED_TRACE(std::string(font.Name) + (font.Bold ? " bold" : "") + " spacing " + std::to_string(font.Spacing));
    Make(font);
    TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
    pdf.ShowDialog = false;
    pdf.FileName = Folder / "marks.pdf";
    ASSERT_TRUE(Report->PreviewPages()->Export(&pdf)) << Report->Errors()->Text();
    CheckText(Folder / "marks.pdf");
    CheckPicture(MarkReadPgm(Pgm(Folder / "marks.pdf", 192)), 2, "PDF export");
  }
}

// Printing on the PDF printer (the page drawn, recorded and written as vectors).
TEST_F(RptExportMarks, PrintingDrawsTheMarkOnItsLetter) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  // A private settings and documents folder: the profile names the default printer.
  const std::string oldHome = getenv("HOME") ? getenv("HOME") : "";
  const fs::path dir = Folder.Path();
  fs::create_directories(dir / "home" / "Documents");
  fs::create_directories(dir / "config");
  setenv("HOME", (dir / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  rptFreeGlobalPrinters();
  rptInstallPreviewTexts();
  for (const TMarkFont& font : kMarkFonts) {
    SCOPED_TRACE(std::string(font.Name) + (font.Bold ? " bold" : "") + " spacing " + std::to_string(font.Spacing));
    Make(font);
    TrptPrinters* printers = rptGlobalPrinters();
    printers->SetPrinterIndex(printers->IndexOf("PDF file"));
    printers->GetPrinter()->FileName = Folder / "printed.pdf";
    ASSERT_TRUE(rptPrintPreparedPages(Report->PreviewPages(), Report.get(), TrptPrintSettings{}));
    CheckText(Folder / "printed.pdf");
    CheckPicture(MarkReadPgm(Pgm(Folder / "printed.pdf", 192)), 2, "printing");
  }
  rptFreeGlobalPrinters();
  setenv("HOME", oldHome.c_str(), 1);
  unsetenv("XDG_CONFIG_HOME");
}
