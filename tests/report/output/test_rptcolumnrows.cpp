// Rows of a multi-column data band whose cells have child bands, at the foot of the page: a row
// and its children stay together, moving to the next page whole when they do not fit. Checked
// where a reader of the PDF finds the words (pdftotext -bbox).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/strings.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptview.h"
#include "report/output/rptexportpdf.h"
#include "tests/support/pdfwords.h"
#include "tests/support/tempfolder.h"
#include "tests/support/tools.h"

namespace {

// The words of a PDF file by their text (each text occurs once in these reports).
std::map<std::string, TPdfWord> ColumnRowsWords(const std::string& File, int* Pages) {
  std::map<std::string, TPdfWord> words;
  for (const TPdfWord& w : PdfWords(File, Pages)) words[w.Text] = w;
  return words;
}

struct TColumnRowsCase {
  int Columns;
  Extended ChildHeight;
  Extended TitleHeight;
  bool KeepChild;
};

}  // namespace

// A4 with 10 mm margins (1,046.9 pixels of page), a report title of varying height, and a data
// band of 20-pixel cells in 2 to 4 columns, each cell with a child band 10, 50 or 130 pixels
// tall, over rows enough for three pages and more, the last row not full. The titles put the
// page's foot at every place in a row: under the cell with room for its child, for part of it,
// or for none of the cell. On every page each row lies whole with its children under its cells,
// nothing lies below the page's foot, and a page ends only where the next row would not fit:
// no page is left nearly empty and no cell is parted from its child.
TEST(RptColumnRows, ARowAndItsChildrenMoveToTheNextPageTogether) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  rptInstallEngine();
  TTestFolder folder("rptcolrows");
  ASSERT_TRUE(folder.Made());
  const Extended limit = (297 - 20) * rptMM;
  std::vector<TColumnRowsCase> cases;
  int n = 0;
  for (int columns : {2, 3, 4})
    for (Extended child : {10.0, 50.0, 130.0})
      for (Extended title : {20.0, 33.0, 47.0, 61.0}) cases.push_back({columns, child, title, (n++ % 3) == 2});
  for (const TColumnRowsCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Columns) + " columns, child " + std::to_string(static_cast<int>(c.ChildHeight)) +
                 ", title " + std::to_string(static_cast<int>(c.TitleHeight)) + (c.KeepChild ? ", KeepChild" : ""));
    TrptReport report(nullptr);
    report.EngineOptions()->SilentMode = true;
    auto* page = new TrptReportPage(&report);
    page->SetName("Page1");
    page->SetParent(&report);
    page->LeftMargin = page->RightMargin = page->TopMargin = page->BottomMargin = 10;
    auto memo = [&](TrptBand* Band, const std::string& Name, const std::string& Text, Extended H) {
      auto* m = new TrptMemoView(&report);
      m->SetName(Name);
      m->SetParent(Band);
      m->SetBounds(2, 0, 60, H);
      m->SetText(Text);
      m->Font()->SetName("Liberation Sans");
      m->Font()->SetSize(7);
    };
    auto* title = new TrptReportTitle(&report);
    title->SetName("Title");
    title->SetParent(page);
    title->SetBounds(0, 0, 718, c.TitleHeight);
    memo(title, "TitleText", "Title", 10);
    const Extended pitch = 20 + c.ChildHeight;
    const int rowsPerPage = static_cast<int>(std::floor((limit + 0.0001) / pitch));
    const int firstPageRows = static_cast<int>(std::floor((limit - c.TitleHeight + 0.0001) / pitch));
    const int rows = firstPageRows + 2 * rowsPerPage + 1;
    const int cellsCount = rows * c.Columns - 1;
    const Extended columnWidth = std::floor(718.0 / c.Columns);
    auto* cells = new TrptMasterData(&report);
    cells->SetName("Cells");
    cells->SetParent(page);
    cells->SetBounds(0, 100, 718, 20);
    cells->SetRowCount(cellsCount);
    cells->Columns = c.Columns;
    cells->ColumnWidth = columnWidth;
    cells->KeepChild = c.KeepChild;
    memo(cells, "Cell", "R[Line]", 10);
    auto* child = new TrptChild(&report);
    child->SetName("Under");
    child->SetParent(page);
    child->SetBounds(0, 200, 718, c.ChildHeight);
    memo(child, "UnderText", "C[Line]", std::min<Extended>(10, c.ChildHeight));
    cells->SetChild(child);
    ASSERT_TRUE(report.PrepareReport()) << report.Errors()->Text();
    TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
    pdf.ShowDialog = false;
    pdf.FileName = folder / "rows.pdf";
    ASSERT_TRUE(report.PreviewPages()->Export(&pdf)) << report.Errors()->Text();
    int pages = 0;
    const std::map<std::string, TPdfWord> words = ColumnRowsWords(pdf.FileName, &pages);
    ASSERT_EQ(words.count("Title"), 1u);
    const TPdfWord origin = words.at("Title");  // the printable area's top left, as text
    const int expectedPages = 1 + (rows - firstPageRows + rowsPerPage - 1) / rowsPerPage;
    EXPECT_EQ(pages, expectedPages);
    const double foot = origin.Y + (limit + 0.5) * 0.75;
    for (int i = 1; i <= cellsCount; ++i) {
      const std::string cellName = "R" + std::to_string(i), childName = "C" + std::to_string(i);
      ASSERT_EQ(words.count(cellName), 1u) << cellName;
      ASSERT_EQ(words.count(childName), 1u) << childName;
      const TPdfWord& cell = words.at(cellName);
      const TPdfWord& under = words.at(childName);
      // The row of the cell, and where it belongs: the first page's rows under the title, each
      // later page's from its top.
      const int row = (i - 1) / c.Columns, column = (i - 1) % c.Columns;
      const int pageOfRow = row < firstPageRows ? 0 : 1 + (row - firstPageRows) / rowsPerPage;
      const int rowOnPage = row < firstPageRows ? row : (row - firstPageRows) % rowsPerPage;
      const double top = origin.Y + ((pageOfRow == 0 ? c.TitleHeight : 0) + rowOnPage * pitch) * 0.75;
      EXPECT_EQ(cell.Page, pageOfRow) << cellName;
      EXPECT_NEAR(cell.Y, top, 0.1) << cellName;
      EXPECT_NEAR(cell.X, origin.X + column * columnWidth * 0.75, 0.1) << cellName;
      // Its child under it, on its page.
      EXPECT_EQ(under.Page, cell.Page) << childName;
      EXPECT_NEAR(under.Y, cell.Y + 20 * 0.75, 0.1) << childName;
      EXPECT_NEAR(under.X, cell.X, 0.1) << childName;
      EXPECT_LE(under.Bottom, foot) << childName;
    }
  }
}
