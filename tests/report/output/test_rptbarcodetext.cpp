// A barcode's readable text in every export, for the kinds with text beside their bars and the
// kinds with centred text, at every right-angle rotation: the page image places the text where
// the layout puts it (along the bars, upside down at 180 degrees); the PDF, a cropped page
// image and the pictures of the HTML export and the workbook hold all of the drawing, digits outside the bars
// included; the bars rendered from the PDF at print resolutions decode; printed to the PDF
// printer, every character extracts and lies beside the bars.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/win/spreadsheet.h"
#include "report/core/rptbands.h"
#include "report/core/rptbarcode.h"
#include "report/core/rptbarcodeview.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptview.h"
#include "report/output/rptexporthtml.h"
#include "report/output/rptexportimage.h"
#include "report/output/rptexportpdf.h"
#include "report/output/rptexportxls.h"
#include "report/output/rptoutputhooks.h"
#include "report/output/rptprinters.h"
#include "tests/support/tempfolder.h"
#include "tests/support/tools.h"

namespace {

constexpr int kZoom = 3;

// A kind, its data, and what zbar reads from it ("" for kinds it does not read).
struct TBarcodeTextKind {
  TrptBarcodeType Type;
  const char* Text;
  bool Checksum;
  const char* Read;
};

const std::vector<TBarcodeTextKind> kKinds = {
    {bcCodeEAN13, "400638133393", true, "4006381333931"},
    {bcCodeEAN8, "1234567", true, "12345670"},
    {bcCodeUPC_A, "036000291450", true, "0036000291452"},
    {bcCodeUPC_E0, "123456", true, "0001234000057"},
    {bcCode39, "ORV-42", false, "ORV-42"},
    {bcCode128B, "Pick 42", false, "Pick 42"},
    {bcCodeCodabar, "40156", false, "A40156B"},
    // Lower case is no Code 39 character: start and stop alone, the text far wider than them.
    {bcCode39, "orvanta", false, ""},
};
const int kRotations[] = {0, 90, 180, 270};

struct TBarcodeTextCase {
  TBarcodeTextKind Kind;
  int Rotation;
  std::string Name() const {
    return "kind " + std::to_string(Kind.Type) + " " + Kind.Text + " at " + std::to_string(Rotation);
  }
};

std::vector<TBarcodeTextCase> AllCases() {
  std::vector<TBarcodeTextCase> r;
  for (const TBarcodeTextKind& k : kKinds)
    for (int rot : kRotations) r.push_back({k, rot});
  return r;
}

// The generator as the view sets it up: its width in modules and the text it shows.
std::unique_ptr<TrptBarcode> Generator(const TBarcodeTextKind& K) {
  auto b = std::make_unique<TrptBarcode>(nullptr);
  b->Typ = K.Type;
  b->Text = K.Text;
  b->Checksum = K.Checksum;
  return b;
}
int ModulesOf(const TBarcodeTextKind& K) { return Generator(K)->Width(); }
std::string ShownText(const TBarcodeTextKind& K) {
  auto b = Generator(K);
  b->Width();  // the encoders rewrite the text (zeros, check digit)
  return b->Text;
}

// A gray picture read through ImageMagick; Ink at a pixel darker than mid-gray.
struct TGray {
  int W = 0, H = 0;
  std::vector<unsigned char> Px;
  bool Ink(int X, int Y) const { return Px[static_cast<size_t>(Y) * W + X] < 128; }
};

// Reads a PGM file ImageMagick wrote.
bool ReadGray(const std::string& Pgm, TGray& Out) {
  std::ifstream in(Pgm, std::ios::binary);
  std::string magic;
  int maxValue = 0;
  in >> magic >> Out.W >> Out.H >> maxValue;
  in.get();
  if (magic != "P5" || Out.W <= 0 || Out.H <= 0 || maxValue != 255) return false;
  Out.Px.resize(static_cast<size_t>(Out.W) * Out.H);
  in.read(reinterpret_cast<char*>(Out.Px.data()), static_cast<std::streamsize>(Out.Px.size()));
  return static_cast<bool>(in);
}

// Pictures read through ImageMagick, all in one run of it: starting the program costs far more
// than converting one small picture, and the suite reads over a hundred. Each is flattened onto
// white and made grey in a folder of its own under Scratch (the pictures' names without their
// extensions must differ).
bool LoadGrays(const std::vector<std::string>& Files, const std::string& Scratch, std::vector<TGray>& Out) {
  std::error_code ec;
  std::filesystem::remove_all(Scratch, ec);
  std::filesystem::create_directories(Scratch, ec);
  std::string cmd = "mogrify -path '" + Scratch + "' -flatten -colorspace gray -depth 8 -format pgm";
  for (const std::string& f : Files) cmd += " '" + f + "'";
  std::string log;
  if (RunTool(cmd, &log) != 0) {
    ADD_FAILURE() << log;
    return false;
  }
  Out.assign(Files.size(), TGray{});
  bool ok = true;
  for (size_t i = 0; i < Files.size(); ++i)
    if (!ReadGray(Scratch + "/" + std::filesystem::path(Files[i]).stem().string() + ".pgm", Out[i])) {
      ADD_FAILURE() << "not read: " << Files[i];
      ok = false;
    }
  std::filesystem::remove_all(Scratch, ec);
  return ok;
}

// The box of the ink (right and bottom past the last inked pixel); empty when there is none.
struct TBox {
  int L = 0, T = 0, R = 0, B = 0;
  bool Empty() const { return R <= L || B <= T; }
};
TBox InkBox(const TGray& G) {
  TBox b{G.W, G.H, 0, 0};
  for (int y = 0; y < G.H; ++y)
    for (int x = 0; x < G.W; ++x)
      if (G.Ink(x, y)) {
        b.L = std::min(b.L, x);
        b.T = std::min(b.T, y);
        b.R = std::max(b.R, x + 1);
        b.B = std::max(b.B, y + 1);
      }
  return b;
}

// What zbar reads from a picture, one symbol a line.
std::string Zbar(const std::string& File) {
  std::string out;
  RunTool("zbarimg --raw -q '" + File + "' 2>/dev/null | cat", &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// One page per case: a barcode at Zoom 3 designed 240 x 90 at (40, 40) of a title band.
std::unique_ptr<TrptReport> BarcodeReport(bool ShowText) {
  rptInstallEngine();
  auto report = std::make_unique<TrptReport>(nullptr);
  report->EngineOptions()->SilentMode = true;
  int n = 0;
  for (const TBarcodeTextCase& c : AllCases()) {
    ++n;
    auto* page = new TrptReportPage(report.get());
    page->SetName("Page" + std::to_string(n));
    page->SetParent(report.get());
    // Small pages: every export is read whole.
    page->SetPaperSize(256);
    page->SetPaperWidth(110);
    page->SetPaperHeight(110);
    auto* title = new TrptReportTitle(report.get());
    title->SetName("Title" + std::to_string(n));
    title->SetParent(page);
    title->SetBounds(0, 0, 300, 360);
    auto* bar = new TrptBarCodeView(report.get());
    bar->SetName("Bar" + std::to_string(n));
    bar->SetParent(title);
    bar->SetBounds(40, 40, 240, 90);
    bar->BarType = c.Kind.Type;
    bar->Text = c.Kind.Text;
    bar->CalcCheckSum = c.Kind.Checksum;
    bar->Rotation = c.Rotation;
    bar->ShowText = ShowText;
    bar->Zoom = kZoom;
  }
  if (!report->PrepareReport()) ADD_FAILURE() << report->Errors()->Text();
  return report;
}

bool ExportTo(TrptReport* R, TrptCustomExportFilter& F, const std::string& File) {
  F.ShowDialog = false;
  F.FileName = File;
  return R->PreviewPages()->Export(&F);
}

// The pages as the BMP export draws them whole: straight onto the page, nothing cut.
std::vector<TGray> PageImages(TrptReport* R, const TTestFolder& Folder, const std::string& Name) {
  TrptBMPExport bmp(TrptCustomExportFilter::TUnregistered{});
  bmp.CropImages = false;
  EXPECT_TRUE(ExportTo(R, bmp, Folder / (Name + ".bmp"))) << R->Errors()->Text();
  std::vector<std::string> files;
  for (size_t i = 0; i < AllCases().size(); ++i) files.push_back(Folder / (Name + "." + std::to_string(i + 1) + ".bmp"));
  std::vector<TGray> pages;
  EXPECT_TRUE(LoadGrays(files, Folder / "g", pages));
  return pages;
}

// The report and its page images, made once for the suite.
class RptBarcodeText : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (!HaveTool("convert")) return;
    Folder = std::make_unique<TTestFolder>("rptbartext");
    if (!Folder->Made()) return;
    Report = BarcodeReport(true);
    Pages = PageImages(Report.get(), *Folder, "page");
  }
  static void TearDownTestSuite() {
    Pages.clear();
    Report.reset();
    Folder.reset();
  }
  void SetUp() override {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
    ASSERT_TRUE(Folder && Folder->Made());
    ASSERT_EQ(Report->PreviewPages()->PageCount(), static_cast<int>(Cases.size()));
    ASSERT_EQ(Pages.size(), Cases.size());
  }
  bool Export(TrptCustomExportFilter& F, const std::string& Name) { return ExportTo(Report.get(), F, *Folder / Name); }
  static std::unique_ptr<TTestFolder> Folder;
  static std::unique_ptr<TrptReport> Report;
  static std::vector<TGray> Pages;
  const std::vector<TBarcodeTextCase> Cases = AllCases();
};
std::unique_ptr<TTestFolder> RptBarcodeText::Folder;
std::unique_ptr<TrptReport> RptBarcodeText::Report;
std::vector<TGray> RptBarcodeText::Pages;

// The PDF rendered at print resolutions, the suite's longest case (a rendering and a decoding
// by the tools per barcode and resolution), is a suite of its own over the same report, so that
// CTest runs it beside the others.
class RptBarcodePdfBars : public RptBarcodeText {};

}  // namespace

// The text's place, from the page drawn with and without it: along the bars (in modules from
// the pattern's start, which lies right at 180 degrees, at the foot at 90 degrees), the digits
// of EAN and UPC stand where their boxes are, the leading and check digits outside the bars;
// other kinds' text is centred under the bars. Drawn turned, the characters follow one another
// along the bars (turned text that fell onto one place or ran the wrong way fails).
TEST_F(RptBarcodeText, PageImagesPlaceTheTextAlongTheBars) {
  auto barsOnly = BarcodeReport(false);
  const std::vector<TGray>& with = Pages;
  const std::vector<TGray> without = PageImages(barsOnly.get(), *Folder, "bars");
  for (size_t i = 0; i < Cases.size(); ++i) {
    const TBarcodeTextCase& c = Cases[i];
    SCOPED_TRACE(c.Name());
    const TGray &t = with[i], &b = without[i];
    ASSERT_EQ(t.W, b.W);
    const TBox bars = InkBox(b);
    ASSERT_FALSE(bars.Empty());
    const bool across = c.Rotation == 90 || c.Rotation == 270;  // the bars run down the page
    // The text's ink: inked with the text and not without it.
    int lo = 1 << 30, hi = -(1 << 30);
    for (int y = 0; y < t.H; ++y)
      for (int x = 0; x < t.W; ++x)
        if (t.Ink(x, y) && !b.Ink(x, y)) {
          const int p = across ? y : x;
          lo = std::min(lo, p);
          hi = std::max(hi, p + 1);
        }
    ASSERT_LT(lo, hi) << "no text drawn";
    // In modules from the pattern's start.
    const double first = across ? bars.T : bars.L, last = across ? bars.B : bars.R;
    const bool backwards = c.Rotation == 90 || c.Rotation == 180;
    double from = backwards ? (last - hi) / kZoom : (lo - first) / kZoom;
    double to = backwards ? (last - lo) / kZoom : (hi - first) / kZoom;
    const double w = ModulesOf(c.Kind);
    // Where the layout puts the text's boxes (the first and the last box's outer edges).
    double boxFrom = 0, boxTo = w;
    switch (c.Kind.Type) {
      case bcCodeEAN13: boxFrom = -8, boxTo = w - 4; break;
      case bcCodeEAN8: boxFrom = 3, boxTo = w - 4; break;
      case bcCodeUPC_A: boxFrom = -8, boxTo = w + 8; break;
      case bcCodeUPC_E0: boxFrom = 3, boxTo = w + 8; break;
      default: break;
    }
    const bool centred = boxFrom == 0 && boxTo == w;
    if (!centred || to - from <= w) {
      EXPECT_GE(from, boxFrom - 1.5);
      EXPECT_LE(to, boxTo + 1.5);
    }
    if (!centred) {
      // The first character starts at its box; the last group ends within a character of its
      // box's end.
      EXPECT_LE(from, boxFrom + 2);
      EXPECT_GE(to, boxTo - 9);
    } else {
      EXPECT_NEAR((from + to) / 2, w / 2, 2.5) << "centred under the bars";
      EXPECT_GE(to - from, 5.0 * static_cast<double>(ShownText(c.Kind).size())) << "its characters side by side";
    }
  }
}

// A cropped page image holds the whole drawing: its ink box is the whole page's.
TEST_F(RptBarcodeText, CroppedPageImagesHoldTheText) {
  const std::vector<TGray>& pages = Pages;
  TrptBMPExport bmp(TrptCustomExportFilter::TUnregistered{});
  bmp.CropImages = true;
  ASSERT_TRUE(Export(bmp, "cut.bmp")) << Report->Errors()->Text();
  std::vector<std::string> files;
  for (size_t i = 0; i < Cases.size(); ++i) files.push_back(*Folder / ("cut." + std::to_string(i + 1) + ".bmp"));
  std::vector<TGray> cuts;
  ASSERT_TRUE(LoadGrays(files, *Folder / "g", cuts));
  for (size_t i = 0; i < Cases.size(); ++i) {
    SCOPED_TRACE(Cases[i].Name());
    const TGray& cut = cuts[i];
    const TBox whole = InkBox(pages[i]), held = InkBox(cut);
    EXPECT_EQ(held.R - held.L, whole.R - whole.L);
    EXPECT_EQ(held.B - held.T, whole.B - whole.T);
    // Nothing of it touches the picture's edge but the bars' ends themselves.
    EXPECT_GE(cut.W, whole.R - whole.L);
    EXPECT_GE(cut.H, whole.B - whole.T);
  }
}

// The PDF export's pictures (rendered at the page images' resolution) hold the whole drawing:
// the ink box of each page is the page image's.
TEST_F(RptBarcodeText, PdfPicturesHoldTheText) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  const std::vector<TGray>& pages = Pages;
  TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
  ASSERT_TRUE(Export(pdf, "bars.pdf")) << Report->Errors()->Text();
  // Every page in one run: "p-01.png" ... (the page numbers padded to the width of the last).
  std::string out;
  ASSERT_EQ(RunTool("pdftoppm -r 96 -png '" + (*Folder / "bars.pdf") + "' '" + (*Folder / "p") + "'", &out), 0) << out;
  const size_t digits = std::to_string(Cases.size()).size();
  std::vector<std::string> files;
  for (size_t i = 0; i < Cases.size(); ++i) {
    std::string n = std::to_string(i + 1);
    files.push_back(*Folder / ("p-" + std::string(digits - n.size(), '0') + n + ".png"));
  }
  std::vector<TGray> rendered;
  ASSERT_TRUE(LoadGrays(files, *Folder / "g", rendered));
  for (size_t i = 0; i < Cases.size(); ++i) {
    SCOPED_TRACE(Cases[i].Name());
    const TGray& g = rendered[i];
    const TBox want = InkBox(pages[i]), got = InkBox(g);
    EXPECT_NEAR(got.L, want.L, 2);
    EXPECT_NEAR(got.T, want.T, 2);
    EXPECT_NEAR(got.R, want.R, 2);
    EXPECT_NEAR(got.B, want.B, 2);
  }
}

// The HTML export's pictures are made by the cell grid the workbook export shares: each holds
// the whole drawing, its ink box as large as the page image's.
TEST_F(RptBarcodeText, HtmlPicturesHoldTheText) {
  const std::vector<TGray>& pages = Pages;
  TrptHTMLExport html(TrptCustomExportFilter::TUnregistered{});
  html.UseJpeg = false;
  ASSERT_TRUE(Export(html, "bars.html")) << Report->Errors()->Text();
  std::ifstream in(*Folder / "bars.html");
  const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::regex img(R"re(<img src="([^"]+)")re");
  std::vector<std::string> pictures;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), img); it != std::sregex_iterator(); ++it)
    pictures.push_back((*it)[1].str());
  ASSERT_EQ(pictures.size(), Cases.size());
  for (std::string& p : pictures) p = *Folder / p;
  std::vector<TGray> read;
  ASSERT_TRUE(LoadGrays(pictures, *Folder / "g", read));
  for (size_t i = 0; i < Cases.size(); ++i) {
    SCOPED_TRACE(Cases[i].Name());
    const TGray& g = read[i];
    const TBox want = InkBox(pages[i]), got = InkBox(g);
    EXPECT_NEAR(got.R - got.L, want.R - want.L, 1);
    EXPECT_NEAR(got.B - got.T, want.B - want.T, 1);
  }
}

// The workbook's pictures, pasted from the same cell grid: each holds the whole drawing.
TEST_F(RptBarcodeText, WorkbookPicturesHoldTheText) {
  if (!HaveTool("unzip")) GTEST_SKIP() << "unzip missing";
  TrptXLSExport xls(TrptCustomExportFilter::TUnregistered{});
  xls.ShowProgress = false;
  SetSpreadsheetFolder(*Folder / "sheets");
  const bool written = Export(xls, "bars.xlsx");
  SetSpreadsheetFolder("");
  ASSERT_TRUE(written) << Report->Errors()->Text();
  const std::string media = *Folder / "media";
  std::string out;
  ASSERT_EQ(RunTool("unzip -o -q -j '" + (*Folder / "bars.xlsx") + "' 'xl/media/*' -d '" + media + "'", &out), 0) << out;
  // The pictures in the order they were placed: image1 ... imageN, whatever their extension.
  std::vector<std::string> files(Cases.size());
  for (const auto& e : std::filesystem::directory_iterator(media)) {
    const std::string name = e.path().filename().string(), stem = e.path().stem().string();
    if (stem.rfind("image", 0) != 0 || stem.size() == 5 || stem.find_first_not_of("0123456789", 5) != std::string::npos)
      continue;
    const size_t k = std::stoul(stem.substr(5));
    if (k >= 1 && k <= files.size()) files[k - 1] = media + "/" + name;
  }
  for (size_t i = 0; i < files.size(); ++i) ASSERT_FALSE(files[i].empty()) << "image" << i + 1;
  std::vector<TGray> read;
  ASSERT_TRUE(LoadGrays(files, *Folder / "g", read));
  for (size_t i = 0; i < Cases.size(); ++i) {
    SCOPED_TRACE(Cases[i].Name());
    const TGray& g = read[i];
    const TBox want = InkBox(Pages[i]), got = InkBox(g);
    EXPECT_NEAR(got.R - got.L, want.R - want.L, 1);
    EXPECT_NEAR(got.B - got.T, want.B - want.T, 1);
  }
}

// Rendered from the PDF at print resolutions, every kind zbar knows decodes, at every rotation
// (the region of the barcode with a quiet zone around it).
TEST_F(RptBarcodePdfBars, PdfBarsDecodeAtPrintResolutions) {
  if (!HaveTool("pdftoppm") || !HaveTool("zbarimg")) GTEST_SKIP() << "poppler-utils or zbar missing";
  const std::vector<TGray>& pages = Pages;
  TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
  ASSERT_TRUE(Export(pdf, "bars.pdf")) << Report->Errors()->Text();
  for (size_t i = 0; i < Cases.size(); ++i) {
    const TBarcodeTextCase& c = Cases[i];
    if (!*c.Kind.Read) continue;
    const TBox box = InkBox(pages[i]);
    for (const int dpi : {200, 300, 600}) {
      if (dpi != 300 && c.Rotation != 0) continue;  // the other rotations at one resolution
      SCOPED_TRACE(c.Name() + ", " + std::to_string(dpi) + " dpi");
      const double k = dpi / 96.0;
      const int x = static_cast<int>((box.L - 30) * k), y = static_cast<int>((box.T - 30) * k);
      const int w = static_cast<int>((box.R - box.L + 60) * k), h = static_cast<int>((box.B - box.T + 60) * k);
      const std::string n = std::to_string(i + 1), png = *Folder / ("z" + n);
      std::string out;
      ASSERT_EQ(RunTool("pdftoppm -r " + std::to_string(dpi) + " -f " + n + " -l " + n + " -x " + std::to_string(x) +
                            " -y " + std::to_string(y) + " -W " + std::to_string(w) + " -H " + std::to_string(h) +
                            " -singlefile -png '" + (*Folder / "bars.pdf") + "' '" + png + "'",
                        &out),
                0)
          << out;
      EXPECT_EQ(Zbar(png + ".png"), c.Kind.Read);
    }
  }
}

// Printed to the PDF printer (text as text): every character of each barcode's text extracts,
// and every word lies beside its bars, within the page image's ink box.
TEST_F(RptBarcodeText, PrintedPdfHasEveryCharacterBesideTheBars) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  const std::vector<TGray>& pages = Pages;
  // The printer's settings and documents in the test's folder.
  const char* home = std::getenv("HOME");
  const std::string oldHome = home ? home : "";
  setenv("HOME", Folder->Path().c_str(), 1);
  rptFreeGlobalPrinters();
  rptInstallReportOutput();
  TrptPrinters* printers = rptGlobalPrinters();
  printers->SetPrinterIndex(printers->IndexOf("PDF file"));
  const std::string file = *Folder / "printed.pdf";
  printers->GetPrinter()->FileName = file;
  Report->PrintOptions()->ShowDialog = false;
  const bool printed = Report->Print();
  rptFreeGlobalPrinters();
  setenv("HOME", oldHome.c_str(), 1);
  ASSERT_TRUE(printed);
  for (size_t i = 0; i < Cases.size(); ++i) {
    const TBarcodeTextCase& c = Cases[i];
    SCOPED_TRACE(c.Name());
    const std::string n = std::to_string(i + 1);
    std::string out;
    ASSERT_EQ(RunTool("pdftotext -bbox -f " + n + " -l " + n + " '" + file + "' -", &out), 0) << out;
    // <word xMin="..." yMin="..." xMax="..." yMax="...">text</word>, in points.
    const std::regex word(R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
    std::string chars;
    const TBox ink = InkBox(pages[i]);
    for (auto it = std::sregex_iterator(out.begin(), out.end(), word); it != std::sregex_iterator(); ++it) {
      chars += (*it)[5].str();
      // Points to page pixels; a word's box takes the font's whole cell, a little more than
      // its ink.
      const double x0 = std::stod((*it)[1].str()) / 0.75, y0 = std::stod((*it)[2].str()) / 0.75;
      const double x1 = std::stod((*it)[3].str()) / 0.75, y1 = std::stod((*it)[4].str()) / 0.75;
      constexpr double kCell = 12;
      EXPECT_GE(std::min(x0, x1), ink.L - kCell) << (*it)[5].str();
      EXPECT_LE(std::max(x0, x1), ink.R + kCell) << (*it)[5].str();
      EXPECT_GE(std::min(y0, y1), ink.T - kCell) << (*it)[5].str();
      EXPECT_LE(std::max(y0, y1), ink.B + kCell) << (*it)[5].str();
    }
    std::string want = ShownText(c.Kind);
    want.erase(std::remove(want.begin(), want.end(), ' '), want.end());
    std::sort(want.begin(), want.end());
    std::sort(chars.begin(), chars.end());
    EXPECT_EQ(chars, want);
  }
}
