// The fonts of an exported PDF as its readers see them: every character of the report extracts
// (characters beyond the basic plane too, also one that no installed face has), every font the
// document names is embedded, and no font is named that shows no text.
#include <gtest/gtest.h>

#include <memory>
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

// One row of pdffonts: the font's name (with its subset tag), type and whether it is embedded.
struct TPdfFontRow {
  std::string Name, Type, Embedded;
};

// The rows of pdffonts, cut at the columns its dashed line marks.
std::vector<TPdfFontRow> PdfFontRows(const std::string& Listing) {
  std::vector<TPdfFontRow> rows;
  std::istringstream in(Listing);
  std::vector<std::pair<size_t, size_t>> cols;
  for (std::string line; std::getline(in, line);) {
    if (cols.empty()) {
      if (line.rfind("---", 0) != 0) continue;
      for (size_t at = 0; at < line.size();) {
        const size_t end = line.find(' ', at);
        cols.emplace_back(at, (end == std::string::npos ? line.size() : end) - at);
        if (end == std::string::npos) break;
        at = end + 1;
      }
      continue;
    }
    if (cols.size() < 4 || line.size() < cols[3].first) continue;
    auto col = [&](size_t i) { return Trim(line.substr(cols[i].first, cols[i].second)); };
    rows.push_back({col(0), col(1), col(3)});
  }
  return rows;
}

}  // namespace

TEST(RptPdfFonts, EveryCharacterExtractsAndEveryNamedFontIsEmbeddedAndUsed) {
  if (!HaveTool("pdftotext") || !HaveTool("pdffonts")) GTEST_SKIP() << "poppler-utils missing";
  TTestFolder folder{"rptpdffonts"};
  ASSERT_TRUE(folder.Made());
  rptInstallEngine();
  TrptReport report(nullptr);
  report.EngineOptions()->SilentMode = true;
  auto* page = new TrptReportPage(&report);
  page->SetName("Page1");
  page->SetParent(&report);
  auto* title = new TrptReportTitle(&report);
  title->SetName("Title");
  title->SetParent(page);
  title->SetBounds(0, 0, 718, 300);
  const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600
  const std::string name = "\xF0\xA0\xAE\xB7";   // U+20BB7, which no installed face has
  struct TText {
    const char* Name;
    std::string Text;
    TFontStyles Style;
  };
  const std::vector<TText> texts = {
      {"Plain", "Plain Latin line", TFontStyles()},
      {"Second", "Second line \xC3\xA4\xC3\xB6 " + emoji, TFontStyles()},
      {"Bold", "Bold heading", TFontStyles{fsBold}},
      {"Empty", "", TFontStyles{fsItalic}},  // shows nothing: its font is not named
      {"Family", "Customer " + name + "\xE9\x87\x8E\xE5\xAE\xB6 " + emoji, TFontStyles()},
  };
  int top = 0;
  for (const TText& t : texts) {
    auto* m = new TrptMemoView(&report);
    m->SetName(t.Name);
    m->SetParent(title);
    m->SetBounds(10, top, 500, 24);
    m->SetText(t.Text);
    m->Font()->SetName("Arial");
    m->Font()->SetStyle(t.Style);
    top += 40;
  }
  ASSERT_TRUE(report.PrepareReport()) << report.Errors()->Text();
  for (const bool embedded : {false, true}) {
    SCOPED_TRACE(embedded ? "whole fonts embedded" : "subsets");
    TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
    pdf.ShowDialog = false;
    pdf.EmbeddedFonts = embedded;
    pdf.FileName = folder / (embedded ? "whole.pdf" : "subset.pdf");
    ASSERT_TRUE(report.PreviewPages()->Export(&pdf));
    std::string out;
    if (HaveTool("qpdf")) {
      EXPECT_EQ(RunTool("qpdf --check '" + pdf.FileName + "'", &out), 0) << out;
    }
    ASSERT_EQ(RunTool("pdftotext '" + pdf.FileName + "' -", &out), 0) << out;
    for (const TText& t : texts) {
      if (!t.Text.empty()) {
        EXPECT_NE(out.find(t.Text), std::string::npos) << t.Text << "\n" << out;
      }
    }
    ASSERT_EQ(RunTool("pdffonts '" + pdf.FileName + "'", &out), 0) << out;
    const std::vector<TPdfFontRow> rows = PdfFontRows(out);
    EXPECT_FALSE(rows.empty()) << out;
    for (const TPdfFontRow& r : rows) {
      EXPECT_EQ(r.Embedded, "yes") << r.Name << "\n" << out;
      EXPECT_EQ(r.Name.find("Italic"), std::string::npos) << r.Name << "\n" << out;
    }
  }
}
