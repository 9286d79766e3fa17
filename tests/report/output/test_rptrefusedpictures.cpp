// A picture the read budget refuses to decode (a valid JPEG of 694 scans over a flat frame, whose
// decoding passes what its pixels and bytes allow) on every row of a report: every export writes
// its file, the rest of the report in it and the picture drawn as a refused picture naming why,
// and the report's errors name the picture once; printing prints the pages and names it too,
// rather than failing with the decoder's error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/readbudget.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/graphics_jpeg.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptres.h"
#include "report/core/rptview.h"
#include "report/output/rptexporthtml.h"
#include "report/output/rptexportimage.h"
#include "report/output/rptexportpdf.h"
#include "report/output/rptexportrtf.h"
#include "report/output/rptexporttxt.h"
#include "report/output/rptexportxls.h"
#include "report/output/rptexportxml.h"
#include "report/output/rptprintdlg.h"
#include "report/output/rptprinters.h"
#include "report/output/rptuitexts.h"
#include "tests/report/output/printfolder.h"
#include "tests/report/output/threepagereport.h"
#include "tests/support/manyscans.h"
#include "tests/support/pdfwords.h"
#include "tests/support/tempfolder.h"
#include "tests/support/tools.h"

namespace fs = std::filesystem;

namespace {

// Two rows, each with a text and the refused picture beside it (red where the refused picture's
// cross is drawn, as the page images show).
std::unique_ptr<TrptReport> RefusedPictureReport() {
  TrptMasterData* rows = nullptr;
  auto report = RowsReport(2, 700, 220, rows);
  auto* text = new TrptMemoView(report.get());
  text->SetName("Text");
  text->SetParent(rows);
  text->SetBounds(10, 10, 300, 20);
  text->SetText("Row[Line] beside");
  text->Font()->SetName("Liberation Sans");
  auto* picture = new TrptPictureView(report.get());
  picture->SetName("Photo");
  picture->SetParent(rows);
  picture->SetBounds(320, 10, 200, 200);
  const std::vector<uint8_t> data = ManyScanJpeg(1024, 1024, 0x80, 10);
  TJPEGImage jpeg;
  TBytesStream in(data);
  jpeg.LoadFromStream(&in);
  picture->Picture()->SetGraphic(&jpeg);
  return report;
}

// An export of the report: the filter, the file name given and the files it writes.
struct TRefusedCase {
  const char* What;
  std::function<std::unique_ptr<TrptCustomExportFilter>()> Make;
  const char* Name;
  std::vector<std::string> Files;  // written into the folder
};

template <class F> std::function<std::unique_ptr<TrptCustomExportFilter>()> RefusedFilter(
    std::function<void(F&)> Set = nullptr) {
  return [Set] {
    auto f = std::make_unique<F>(TrptCustomExportFilter::TUnregistered{});
    if (Set) Set(*f);
    return std::unique_ptr<TrptCustomExportFilter>(std::move(f));
  };
}

const std::vector<TRefusedCase>& RefusedCases() {
  static const std::vector<TRefusedCase> cases = {
      {"PDF", RefusedFilter<TrptPDFExport>(), "r.pdf", {"r.pdf"}},
      {"RTF", RefusedFilter<TrptRTFExport>(), "r.rtf", {"r.rtf"}},
      {"SpreadsheetML", RefusedFilter<TrptXMLExport>(), "r.xml", {"r.xml"}},
      {"text", RefusedFilter<TrptTXTExport>(), "r.txt", {"r.txt"}},
      {"HTML", RefusedFilter<TrptHTMLExport>(), "r.html", {"r.html"}},
      {"BMP", RefusedFilter<TrptBMPExport>(), "r.bmp", {"r.1.bmp"}},
      {"JPEG", RefusedFilter<TrptJPEGExport>(), "r.jpg", {"r.1.jpg"}},
      {"TIFF", RefusedFilter<TrptTIFFExport>([](TrptTIFFExport& T) { T.SeparateFiles = false; }), "r.tif", {"r.tif"}},
      {"spreadsheet", RefusedFilter<TrptXLSExport>([](TrptXLSExport& X) { X.ShowProgress = false; }), "r.xlsx",
       {"r.xlsx"}},
  };
  return cases;
}

// The lines of the report's errors that name the picture left out (on the prepared page, whose
// objects have no names, by its page), each once however many rows show it.
int RefusedLines(TrptReport* Report) {
  int n = 0;
  for (int i = 0; i < Report->Errors()->Count(); ++i)
    if (Report->Errors()->Strings(i).find("Page 1: the picture is left out: JPEG picture: decoding it takes") == 0) ++n;
  return n;
}

}  // namespace

// The picture alone, drawn: the refused picture with its reason in its place, no exception.
TEST(RptRefusedPicture, APictureTheBudgetRefusesIsDrawnRefused) {
  auto report = RefusedPictureReport();
  auto* picture = dynamic_cast<TrptPictureView*>(report->FindObject("Photo"));
  ASSERT_TRUE(picture);
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(600, 260);
  bmp.Canvas()->Brush()->SetColor(clWhite);
  bmp.Canvas()->FillRect(RECT{0, 0, 600, 260});
  TrptRefusedPictures refused;
  ASSERT_NO_THROW(picture->Draw(bmp.Canvas(), 1, 1, 0, 0));
  ASSERT_EQ(refused.Lines().size(), 1u);
  EXPECT_EQ(refused.Lines()[0].find("Photo: the picture is left out: "), 0u) << refused.Lines()[0];
  EXPECT_NE(refused.Lines()[0].find("bytes of picture data allow"), std::string::npos) << refused.Lines()[0];
  // The box is pale, crossed out in red through its middle.
  const auto* row = static_cast<const uint8_t*>(bmp.ScanLine(200));
  EXPECT_EQ(row[420 * 3], 0xF0);
  const auto* middle = static_cast<const uint8_t*>(bmp.ScanLine(110));
  EXPECT_GT(middle[420 * 3 + 2], 0xA0);  // red (blue, green, red in each pixel)
  EXPECT_LT(middle[420 * 3 + 1], 0x40);
  // Drawn again, the same refusal is kept once.
  ASSERT_NO_THROW(picture->Draw(bmp.Canvas(), 1, 1, 0, 0));
  EXPECT_EQ(refused.Lines().size(), 1u);
}

// Every export writes its whole file with the rest of the report, and names the picture once.
TEST(RptRefusedPicture, EveryExportWritesTheRestOfTheReport) {
  TTestFolder folder("rptrefused");
  ASSERT_TRUE(folder.Made());
  auto report = RefusedPictureReport();
  ASSERT_TRUE(report->PrepareReport()) << report->Errors()->Text();
  for (const TRefusedCase& c : RefusedCases()) {
    SCOPED_TRACE(c.What);
    const std::string dir = folder.Path() + "/" + c.Name + ".out";
    fs::create_directories(dir);
    report->Errors()->Clear();
    std::unique_ptr<TrptCustomExportFilter> filter = c.Make();
    filter->ShowDialog = false;
    filter->FileName = dir + "/" + c.Name;
    EXPECT_TRUE(report->PreviewPages()->Export(filter.get())) << report->Errors()->Text();
    for (const std::string& f : c.Files) EXPECT_TRUE(fs::exists(dir + "/" + f)) << f;
    // Text exports hold no pictures: nothing is refused there.
    const bool pictures = std::string(c.What) != "text";
    EXPECT_EQ(RefusedLines(report.get()), pictures ? 1 : 0) << report->Errors()->Text();
  }
  // The PDF holds both rows' texts where a reader finds them.
  if (HaveTool("pdftotext")) {
    int pages = 0;
    const std::vector<TPdfWord> words = PdfWords(folder.Path() + "/r.pdf.out/r.pdf", &pages);
    EXPECT_EQ(pages, 1);
    for (const char* w : {"Row1", "Row2"})
      EXPECT_EQ(std::count_if(words.begin(), words.end(), [&](const TPdfWord& W) { return W.Text == w; }), 1) << w;
  }
  // The page image shows the refused picture: red on its cross through the middle of the first.
  TBitmap page;
  page.LoadFromFile(folder.Path() + "/r.bmp.out/r.1.bmp");
  ASSERT_GT(page.Height(), 0);
  bool red = false;
  for (int y = 0; y < page.Height() && !red; ++y) {
    const auto* row = static_cast<const uint8_t*>(page.ScanLine(y));
    for (int x = 0; x < page.Width() && !red; ++x) red = row[x * 3 + 2] > 0xA0 && row[x * 3 + 1] < 0x40;
  }
  EXPECT_TRUE(red);
}

// Printing to the PDF printer prints the page and names the picture, where the decoder's error
// ended the job.
TEST(RptRefusedPicture, PrintingPrintsTheRestOfTheReport) {
  const TPrintFolder print;
  ASSERT_TRUE(print.Made());
  const fs::path dir = print.Path();
  auto report = RefusedPictureReport();
  ASSERT_TRUE(report->PrepareReport()) << report->Errors()->Text();
  TrptPrinters* printers = rptGlobalPrinters();
  printers->SetPrinterIndex(printers->IndexOf("PDF file"));
  const fs::path out = dir / "printed.pdf";
  printers->GetPrinter()->FileName = out.string();
  bool printed = false;
  EXPECT_NO_THROW(printed = rptPrintPreparedPages(report->PreviewPages(), report.get(), TrptPrintSettings{}));
  EXPECT_TRUE(printed);
  EXPECT_TRUE(fs::exists(out));
  EXPECT_EQ(RefusedLines(report.get()), 1) << report->Errors()->Text();
  if (HaveTool("pdftotext")) {
    const std::vector<TPdfWord> words = PdfWords(out.string());
    for (const char* w : {"Row1", "Row2"})
      EXPECT_EQ(std::count_if(words.begin(), words.end(), [&](const TPdfWord& W) { return W.Text == w; }), 1) << w;
  }
}
