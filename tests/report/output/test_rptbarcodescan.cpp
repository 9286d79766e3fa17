// Barcodes scan from every export at every zoom and rotation: the kinds with text beside their
// bars and with centred text, at Zoom 1, 2 and 3 and every right angle, from the PDF rendered at
// 300 dpi (and at 600 dpi at Zoom 1), the page images, and the pictures of the HTML export and
// of the workbook. A picture of a barcode is exactly its place: drawn into a place a pixel
// smaller (or half a pixel off) its bars were stretched by a pixel, and EAN-13, UPC-A and
// Codabar no longer scanned at Zoom 1. Every picture is read by one run of zbar, to keep the
// suite cheap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/vcl/graphics.h"
#include "platform/win/spreadsheet.h"
#include "report/core/rptbands.h"
#include "report/core/rptbarcode.h"
#include "report/core/rptbarcodeview.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/output/rptexporthtml.h"
#include "report/output/rptexportimage.h"
#include "report/output/rptexportpdf.h"
#include "report/output/rptexportxls.h"
#include "tests/support/tempfolder.h"
#include "tests/support/tools.h"

namespace {

// A kind, its data, and what zbar reads from it.
struct TScanKind {
  TrptBarcodeType Type;
  const char* Text;
  bool Checksum;
  const char* Read;
};

const std::vector<TScanKind> kScanKinds = {
    {bcCodeEAN13, "400638133393", true, "4006381333931"},
    {bcCodeEAN8, "1234567", true, "12345670"},
    {bcCodeUPC_A, "036000291450", true, "0036000291452"},
    {bcCodeUPC_E0, "123456", true, "0001234000057"},
    {bcCode39, "ORV-42", false, "ORV-42"},
    {bcCode128B, "Pick 42", false, "Pick 42"},
    {bcCodeCodabar, "40156", false, "A40156B"},
};

struct TScanCase {
  TScanKind Kind;
  int Rotation, Zoom;
  std::string Name() const {
    return "kind " + std::to_string(Kind.Type) + " " + Kind.Text + " at " + std::to_string(Rotation) + " zoom " +
           std::to_string(Zoom);
  }
};

std::vector<TScanCase> ScanCases() {
  std::vector<TScanCase> r;
  for (int zoom : {1, 2, 3})
    for (const TScanKind& k : kScanKinds)
      for (int rot : {0, 90, 180, 270}) r.push_back({k, rot, zoom});
  return r;
}

// The cases of Zoom 1 come first.
const size_t kZoomOneCases = kScanKinds.size() * 4;

int ScanModules(const TScanKind& K) {
  TrptBarcode b(nullptr);
  b.Typ = K.Type;
  b.Text = K.Text;
  b.Checksum = K.Checksum;
  return b.Width();
}

// One page per case, just large enough for its barcode with a quiet zone of 40 units around it:
// bars 90 units long at (40, 40).
std::unique_ptr<TrptReport> ScanReport() {
  rptInstallEngine();
  auto report = std::make_unique<TrptReport>(nullptr);
  report->EngineOptions()->SilentMode = true;
  int n = 0;
  for (const TScanCase& c : ScanCases()) {
    ++n;
    const bool across = c.Rotation == 90 || c.Rotation == 270;
    const int along = ScanModules(c.Kind) * c.Zoom + 16 * c.Zoom + 80, thick = 90 + 80;
    const int pageW = across ? thick : along, pageH = across ? along : thick;
    auto* page = new TrptReportPage(report.get());
    page->SetName("Page" + std::to_string(n));
    page->SetParent(report.get());
    page->SetPaperSize(256);
    page->SetPaperWidth(std::ceil(pageW * 25.4 / 96) + 2);
    page->SetPaperHeight(std::ceil(pageH * 25.4 / 96) + 2);
    auto* title = new TrptReportTitle(report.get());
    title->SetName("Title" + std::to_string(n));
    title->SetParent(page);
    title->SetBounds(0, 0, pageW, pageH);
    auto* bar = new TrptBarCodeView(report.get());
    bar->SetName("Bar" + std::to_string(n));
    bar->SetParent(title);
    // A barcode turned across the page is as long as its bars, within its page: the title it
    // lies in prints on one page (a band whose objects reach past the foot is split over pages).
    bar->SetBounds(40 + 8 * c.Zoom * !across, 40 + 8 * c.Zoom * across, across ? 90 : 200,
                   across ? ScanModules(c.Kind) * c.Zoom : 90);
    bar->BarType = c.Kind.Type;
    bar->Text = c.Kind.Text;
    bar->CalcCheckSum = c.Kind.Checksum;
    bar->Rotation = c.Rotation;
    bar->Zoom = c.Zoom;
  }
  if (!report->PrepareReport()) ADD_FAILURE() << report->Errors()->Text();
  return report;
}

bool ScanExport(TrptReport* R, TrptCustomExportFilter& F, const std::string& File) {
  F.ShowDialog = false;
  F.FileName = File;
  return R->PreviewPages()->Export(&F);
}

// A picture's pixels in grey (the mean of the channels, 0 black to 255 white), read once: the
// padded copies and the runs of the bars are made from the same pictures.
struct TScanGray {
  int W = 0, H = 0;
  std::vector<uint8_t> Px;
};
std::map<std::string, TScanGray> gScanGrays;

const TScanGray& ScanGray(const std::string& Picture) {
  auto it = gScanGrays.find(Picture);
  if (it != gScanGrays.end()) return it->second;
  TScanGray& g = gScanGrays[Picture];
  TPicture pic;
  pic.LoadFromFile(Picture);
  if (pic.Width() <= 0 || pic.Height() <= 0) return g;
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(pic.Width(), pic.Height());
  bmp.Canvas()->Draw(0, 0, pic.Graphic());
  g.W = bmp.Width();
  g.H = bmp.Height();
  g.Px.resize(static_cast<size_t>(g.W) * g.H);
  for (int y = 0; y < g.H; ++y) {
    const auto* row = static_cast<const unsigned char*>(bmp.ScanLine(y));
    for (int x = 0; x < g.W; ++x)
      g.Px[static_cast<size_t>(y) * g.W + x] = static_cast<uint8_t>((row[3 * x] + row[3 * x + 1] + row[3 * x + 2]) / 3);
  }
  return g;
}

// A picture of the screen's resolution as printed at three times it (each pixel three by three,
// as a printer at about 300 dpi puts it), on a white ground with a quiet zone around it, as a
// reader scans a barcode on a page: at one pixel a module zbar reads neither UPC-A nor Codabar,
// whatever draws them. Written as a grey PGM file, row by row.
bool ScanPadded(const std::string& Picture, const std::string& Out) {
  constexpr int kPrint = 3, kQuiet = 60;
  const TScanGray& g = ScanGray(Picture);
  if (g.W <= 0 || g.H <= 0) return false;
  const int w = g.W * kPrint + 2 * kQuiet, h = g.H * kPrint + 2 * kQuiet;
  std::ofstream out(Out, std::ios::binary);
  out << "P5\n" << w << " " << h << "\n255\n";
  const std::string white(static_cast<size_t>(w), static_cast<char>(255));
  for (int y = 0; y < kQuiet; ++y) out.write(white.data(), w);
  std::string row = white;
  for (int y = 0; y < g.H; ++y) {
    for (int x = 0; x < g.W; ++x)
      row.replace(static_cast<size_t>(kQuiet + x * kPrint), kPrint, kPrint,
                  static_cast<char>(g.Px[static_cast<size_t>(y) * g.W + x]));
    for (int k = 0; k < kPrint; ++k) out.write(row.data(), w);
  }
  for (int y = 0; y < kQuiet; ++y) out.write(white.data(), w);
  return static_cast<bool>(out);
}

// The run lengths of dark and light pixels across a picture's bars, from the first dark pixel to
// the last: the sequence most lines across the picture have (the lines through the bars; those
// through the text differ from one another, and lines with nothing dark are left out).
std::vector<int> ScanRuns(const std::string& Picture, bool Across) {
  const TScanGray& g = ScanGray(Picture);
  const int w = g.W, h = g.H;
  const int n = Across ? h : w, lines = Across ? w : h;
  std::map<std::vector<int>, int> seen;
  std::vector<bool> dark;
  std::vector<int> runs;
  for (int at = 0; at < lines; ++at) {
    dark.clear();
    for (int i = 0; i < n; ++i)
      dark.push_back((Across ? g.Px[static_cast<size_t>(i) * w + at] : g.Px[static_cast<size_t>(at) * w + i]) < 128);
    runs.clear();
    const auto first = std::find(dark.begin(), dark.end(), true);
    const auto last = std::find(dark.rbegin(), dark.rend(), true).base();
    for (auto it = first; it < last;) {
      const auto end = std::find(it, last, !*it);
      runs.push_back(static_cast<int>(end - it));
      it = end;
    }
    if (!runs.empty()) ++seen[runs];
  }
  std::vector<int> best;
  int most = 0;
  for (const auto& [r, count] : seen)
    if (count > most) best = r, most = count;
  return best;
}

class RptBarcodeScan : public ::testing::Test {
protected:
  // The report, its exports and one run of zbar over every picture, made once for the suite.
  static void SetUpTestSuite() {
    if (!HaveTool("zbarimg") || !HaveTool("pdftoppm")) return;
    Folder = std::make_unique<TTestFolder>("rptbarscan");
    if (!Folder->Made()) return;
    Report = ScanReport();
    const size_t count = ScanCases().size();
    TTestFolder& f = *Folder;
    // The PDF, rendered in gray at both print resolutions.
    TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
    if (!ScanExport(Report.get(), pdf, f / "bars.pdf")) return;
    // At 600 dpi the pages of Zoom 1 (the first ones), whose modules are the narrowest: the
    // larger zooms at 600 dpi cost two thirds of the suite's time and were never the ones that
    // failed.
    RunTool("pdftoppm -r 300 -gray '" + (f / "bars.pdf") + "' '" + (f / "pdf300") + "'");
    RunTool("pdftoppm -r 600 -gray -l " + std::to_string(kZoomOneCases) + " '" + (f / "bars.pdf") + "' '" +
            (f / "pdf600") + "'");
    // The page images, whole.
    TrptBMPExport bmp(TrptCustomExportFilter::TUnregistered{});
    bmp.CropImages = false;
    if (!ScanExport(Report.get(), bmp, f / "page.bmp")) return;
    // The HTML export's pictures, in page order.
    TrptHTMLExport html(TrptCustomExportFilter::TUnregistered{});
    html.UseJpeg = false;
    if (!ScanExport(Report.get(), html, f / "bars.html")) return;
    std::ifstream in(f / "bars.html");
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::regex img(R"re(<img src="([^"]+)")re");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), img); it != std::sregex_iterator(); ++it)
      HtmlPictures.push_back(f / (*it)[1].str());
    // The workbook's pictures: image1 ... imageN in the order they were placed.
    TrptXLSExport xls(TrptCustomExportFilter::TUnregistered{});
    xls.ShowProgress = false;
    SetSpreadsheetFolder(f / "sheets");
    const bool written = ScanExport(Report.get(), xls, f / "bars.xlsx");
    SetSpreadsheetFolder("");
    if (!written || RunTool("unzip -o -q -j '" + (f / "bars.xlsx") + "' 'xl/media/*' -d '" + (f / "media") + "'") != 0)
      return;
    // Every file zbar reads: the PDF's pages as rendered, the others set on a quiet zone.
    std::string files;
    auto add = [&](const std::string& Key, const std::string& File) {
      Files[Key] = File;
      files += " '" + File + "'";
    };
    // The workbook's pictures by name without extension ("image7" -> "image7.png").
    std::map<std::string, std::string> mediaFiles;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(f / "media", ec)) {
      const std::string name = e.path().filename().string();
      mediaFiles[name.substr(0, name.find('.'))] = name;
    }
    const int digits = count >= 100 ? 3 : 2;
    XlsxPictures.assign(count, std::string());
    for (size_t i = 0; i < count; ++i) {
      std::string n = std::to_string(i + 1);
      const std::string padded = std::string(static_cast<size_t>(std::max(0, digits - static_cast<int>(n.size()))), '0') + n;
      add("pdf300/" + n, f / ("pdf300-" + padded + ".pgm"));
      if (i < kZoomOneCases) add("pdf600/" + n, f / ("pdf600-" + padded + ".pgm"));
      const std::string pageFile = f / ("page." + n + ".bmp"), pagePad = f / ("zpage" + n + ".pgm");
      if (ScanPadded(pageFile, pagePad)) add("page/" + n, pagePad);
      if (i < HtmlPictures.size() && ScanPadded(HtmlPictures[i], f / ("zhtml" + n + ".pgm")))
        add("html/" + n, f / ("zhtml" + n + ".pgm"));
      const auto media = mediaFiles.find("image" + n);
      if (media == mediaFiles.end()) continue;
      XlsxPictures[i] = f / ("media/" + media->second);
      if (ScanPadded(XlsxPictures[i], f / ("zxls" + n + ".pgm"))) add("xlsx/" + n, f / ("zxls" + n + ".pgm"));
    }
    std::string xml;
    // zbar scans every fourth line each way, not every one: the bars run across hundreds of
    // lines, and reading fewer lines can only miss a barcode, never read a broken one.
    RunTool("zbarimg --xml -q -Sx-density=4 -Sy-density=4" + files + " 2>/dev/null | cat", &xml);
    // <source href='FILE'> ... <data><![CDATA[TEXT]]></data> ... </source>
    const std::regex source(R"re(<source href='([^']*)'>([\s\S]*?)</source>)re");
    const std::regex data(R"re(<data><!\[CDATA\[([\s\S]*?)\]\]></data>)re");
    std::map<std::string, std::string> byFile;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), source); it != std::sregex_iterator(); ++it) {
      const std::string body = (*it)[2].str();
      std::string read;
      for (auto d = std::sregex_iterator(body.begin(), body.end(), data); d != std::sregex_iterator(); ++d)
        read += (read.empty() ? "" : "|") + (*d)[1].str();
      byFile[(*it)[1].str()] = read;
    }
    for (const auto& [key, file] : Files) Reads[key] = byFile.count(file) ? byFile[file] : std::string();
  }
  static void TearDownTestSuite() {
    Report.reset();
    Folder.reset();
    Files.clear();
    Reads.clear();
    HtmlPictures.clear();
    XlsxPictures.clear();
    gScanGrays.clear();
  }
  void SetUp() override {
    if (!HaveTool("zbarimg") || !HaveTool("pdftoppm")) GTEST_SKIP() << "zbar or poppler-utils missing";
    if (!HaveTool("unzip")) GTEST_SKIP() << "unzip missing";
    ASSERT_TRUE(Folder && Folder->Made());
    ASSERT_EQ(Report->PreviewPages()->PageCount(), static_cast<int>(Cases.size()));
  }
  // Every case (up to Count) read back from the export's pictures.
  void ExpectEveryCaseScans(const std::string& Export, size_t Count = SIZE_MAX) {
    for (size_t i = 0; i < Cases.size() && i < Count; ++i) {
      const std::string key = Export + "/" + std::to_string(i + 1);
      SCOPED_TRACE(Cases[i].Name() + " from " + key);
      ASSERT_TRUE(Files.count(key)) << "no picture";
      EXPECT_EQ(Reads[key], Cases[i].Kind.Read);
    }
  }
  static std::unique_ptr<TTestFolder> Folder;
  static std::unique_ptr<TrptReport> Report;
  static std::map<std::string, std::string> Files, Reads;
  static std::vector<std::string> HtmlPictures, XlsxPictures;
  const std::vector<TScanCase> Cases = ScanCases();
};
std::unique_ptr<TTestFolder> RptBarcodeScan::Folder;
std::unique_ptr<TrptReport> RptBarcodeScan::Report;
std::map<std::string, std::string> RptBarcodeScan::Files, RptBarcodeScan::Reads;
std::vector<std::string> RptBarcodeScan::HtmlPictures, RptBarcodeScan::XlsxPictures;

}  // namespace

TEST_F(RptBarcodeScan, PdfScansAt300Dpi) { ExpectEveryCaseScans("pdf300"); }
TEST_F(RptBarcodeScan, PdfScansAt600DpiAtZoom1) {
  ASSERT_EQ(Cases[kZoomOneCases - 1].Zoom, 1);
  ASSERT_EQ(Cases[kZoomOneCases].Zoom, 2);
  ExpectEveryCaseScans("pdf600", kZoomOneCases);
}
TEST_F(RptBarcodeScan, PageImagesScan) { ExpectEveryCaseScans("page"); }
TEST_F(RptBarcodeScan, HtmlPicturesScan) { ExpectEveryCaseScans("html"); }
TEST_F(RptBarcodeScan, WorkbookPicturesScan) { ExpectEveryCaseScans("xlsx"); }

// The PDF's pictures of barcodes are exactly their place: one pixel a unit (96 to the inch).
TEST_F(RptBarcodeScan, PdfPicturesAreExactlyTheirPlace) {
  if (!HaveTool("pdfimages")) GTEST_SKIP() << "poppler-utils missing";
  std::string list;
  ASSERT_EQ(RunTool("pdfimages -list '" + (*Folder / "bars.pdf") + "'", &list), 0) << list;
  // page num type width height color comp bpc enc interp object ID x-ppi y-ppi size ratio
  // (an inline picture has "[inline]" for its object and ID)
  const std::regex row(
      R"re(\n\s*(\d+)\s+\d+\s+\w+\s+(\d+)\s+(\d+)\s+\w+\s+\d+\s+\d+\s+\w+\s+\w+\s+(?:\[inline\]|\d+\s+\d+)\s+(\d+)\s+(\d+))re");
  int rows = 0;
  for (auto it = std::sregex_iterator(list.begin(), list.end(), row); it != std::sregex_iterator(); ++it) {
    ++rows;
    SCOPED_TRACE(Cases[static_cast<size_t>(std::stoi((*it)[1].str()) - 1)].Name() + ": " + (*it)[2].str() + " x " +
                 (*it)[3].str());
    EXPECT_EQ((*it)[4].str(), "96");
    EXPECT_EQ((*it)[5].str(), "96");
  }
  EXPECT_EQ(rows, static_cast<int>(Cases.size())) << list;
}

// The HTML pictures and the workbook's are drawn pixel for pixel as the page image draws the
// bars: the same runs of bars and spaces (a bar or space a pixel wider than its modules made a
// default EAN-13 read with a module too many after its centre guard).
TEST_F(RptBarcodeScan, PicturesHoldTheBarsPixelForPixel) {
  for (size_t i = 0; i < Cases.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    SCOPED_TRACE(Cases[i].Name());
    const bool across = Cases[i].Rotation == 90 || Cases[i].Rotation == 270;
    const std::vector<int> want = ScanRuns(*Folder / ("page." + n + ".bmp"), across);
    ASSERT_FALSE(want.empty());
    ASSERT_LT(i, HtmlPictures.size());
    EXPECT_EQ(ScanRuns(HtmlPictures[i], across), want) << "HTML";
    ASSERT_LT(i, XlsxPictures.size());
    ASSERT_FALSE(XlsxPictures[i].empty());
    EXPECT_EQ(ScanRuns(XlsxPictures[i], across), want) << "workbook";
  }
}

namespace {

// A report of one page per kind, each barcode at Zoom, upright, with a quiet zone around it.
std::unique_ptr<TrptReport> ScanZoomReport(double Zoom) {
  rptInstallEngine();
  auto report = std::make_unique<TrptReport>(nullptr);
  report->EngineOptions()->SilentMode = true;
  int n = 0;
  for (const TScanKind& k : kScanKinds) {
    ++n;
    const int along = static_cast<int>(std::ceil((ScanModules(k) + 16) * Zoom)) + 80, thick = 90 + 80;
    auto* page = new TrptReportPage(report.get());
    page->SetName("Page" + std::to_string(n));
    page->SetParent(report.get());
    page->SetPaperSize(256);
    page->SetPaperWidth(std::ceil(along * 25.4 / 96) + 2);
    page->SetPaperHeight(std::ceil(thick * 25.4 / 96) + 2);
    auto* title = new TrptReportTitle(report.get());
    title->SetName("Title" + std::to_string(n));
    title->SetParent(page);
    title->SetBounds(0, 0, along, thick);
    auto* bar = new TrptBarCodeView(report.get());
    bar->SetName("Bar" + std::to_string(n));
    bar->SetParent(title);
    bar->SetBounds(40 + 8 * Zoom, 40, 200, 90);
    bar->BarType = k.Type;
    bar->Text = k.Text;
    bar->CalcCheckSum = k.Checksum;
    bar->Zoom = Zoom;
  }
  if (!report->PrepareReport()) ADD_FAILURE() << report->Errors()->Text();
  return report;
}

}  // namespace

// A zoom between whole numbers (the barcode editor and the inspector take 1.5) still scans from
// the PDF at 300 dpi: at one pixel a unit its modules were rounded to bars and spaces of uneven
// widths, and Code 128 B, EAN-13, UPC-E and Codabar did not scan at 1.5.
TEST(RptBarcodeScanZoom, PdfScansAtZoomsBetweenWholeNumbers) {
  if (!HaveTool("zbarimg") || !HaveTool("pdftoppm")) GTEST_SKIP() << "zbar or poppler-utils missing";
  TTestFolder f("rptbarzoom");
  ASSERT_TRUE(f.Made());
  for (const double zoom : {1.5, 1.25}) {
    SCOPED_TRACE("zoom " + std::to_string(zoom));
    std::unique_ptr<TrptReport> report = ScanZoomReport(zoom);
    ASSERT_EQ(report->PreviewPages()->PageCount(), static_cast<int>(kScanKinds.size()));
    TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
    const std::string name = "z" + std::to_string(static_cast<int>(zoom * 100));
    ASSERT_TRUE(ScanExport(report.get(), pdf, f / (name + ".pdf")));
    ASSERT_EQ(RunTool("pdftoppm -r 300 -gray '" + (f / (name + ".pdf")) + "' '" + (f / name) + "'"), 0);
    std::string files;
    for (size_t i = 0; i < kScanKinds.size(); ++i) files += " '" + (f / (name + "-" + std::to_string(i + 1) + ".pgm")) + "'";
    std::string out;
    RunTool("zbarimg --raw -q" + files + " 2>/dev/null | cat", &out);
    // One line a page, in page order.
    std::vector<std::string> read;
    for (size_t at = 0; at < out.size();) {
      const size_t end = out.find('\n', at);
      read.push_back(out.substr(at, end == std::string::npos ? std::string::npos : end - at));
      at = end == std::string::npos ? out.size() : end + 1;
    }
    std::vector<std::string> want;
    for (const TScanKind& k : kScanKinds) want.push_back(k.Read);
    EXPECT_EQ(read, want);
  }
}
