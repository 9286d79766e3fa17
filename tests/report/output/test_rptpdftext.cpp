// The text of an exported PDF as its readers take it: pdftotext keeps the blanks between the
// words. It skips the blank characters and infers the blanks from the gaps between the glyphs;
// a line of single characters spaced by blanks narrower than a third of the font size it took
// for one widely spaced word ("M A" read "MA") until such lines carried their text.
#include <gtest/gtest.h>

#include <random>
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

// A one-page report of the given texts, one above the other in a column, each in its face and
// size; exported to File and read back by pdftotext, line by line.
std::vector<std::string> PdfTextReadBack(const std::vector<std::string>& Texts, const std::vector<std::string>& Faces,
                                         const std::vector<int>& Sizes, const std::string& File) {
  rptInstallEngine();
  TrptReport report(nullptr);
  report.EngineOptions()->SilentMode = true;
  auto* page = new TrptReportPage(&report);
  page->SetName("Page1");
  page->SetParent(&report);
  auto* title = new TrptReportTitle(&report);
  title->SetName("Title1");
  title->SetParent(page);
  title->SetBounds(0, 0, 718, 1080);
  for (size_t i = 0; i < Texts.size(); ++i) {
    auto* m = new TrptMemoView(&report);
    m->SetName("Text" + std::to_string(i + 1));
    m->SetParent(title);
    m->SetBounds(10, 26.0 * static_cast<double>(i), 600, 24);
    m->SetText(Texts[i]);
    m->Font()->SetName(Faces[i % Faces.size()]);
    m->Font()->SetSize(Sizes[i % Sizes.size()]);
  }
  std::vector<std::string> lines;
  if (!report.PrepareReport()) {
    ADD_FAILURE() << report.Errors()->Text();
    return lines;
  }
  TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
  pdf.ShowDialog = false;
  pdf.FileName = File;
  if (!report.PreviewPages()->Export(&pdf)) {
    ADD_FAILURE() << report.Errors()->Text();
    return lines;
  }
  std::string out;
  EXPECT_EQ(RunTool("pdftotext '" + File + "' -", &out), 0) << out;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!Trim(line).empty()) lines.push_back(line);
  return lines;
}

// The words of a text with single blanks between them (a line comes back with one blank or
// more between its words).
std::string PdfTextWords(const std::string& Text) {
  std::string out;
  std::istringstream in(Text);
  for (std::string w; in >> w;) out += (out.empty() ? "" : " ") + w;
  return out;
}

}  // namespace

TEST(RptPdfText, BlanksBetweenWordsAreReadBack) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  TTestFolder folder("rptpdftext");
  ASSERT_TRUE(folder.Made());
  const std::vector<std::string> texts = {"M A", "  d 1", "two  blanks", "\xE4\xB8\xAD \xE6\x96\x87 x"};
  for (const char* face : {"Liberation Sans", "Courier New", "Arial"}) {
    SCOPED_TRACE(face);
    std::vector<std::string> got = PdfTextReadBack(texts, {face}, {10}, folder / "text.pdf");
    // The words in order (a reader may set the fixed-pitch face's double blank as a column gap,
    // putting "blanks" on a line of its own).
    std::string read, written;
    for (const std::string& g : got) read += g + "\n";
    for (const std::string& t : texts) written += t + "\n";
    EXPECT_EQ(PdfTextWords(read), PdfTextWords(written)) << read;
  }
}

// Lines of random words of one to three characters (Latin, digits, Chinese, punctuation), one
// or two blanks apart, in three faces and seven sizes: every line comes back word for word,
// with blanks between its words.
TEST(RptPdfText, GeneratedLinesKeepTheirBlanks) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  TTestFolder folder("rptpdftext");
  ASSERT_TRUE(folder.Made());
  const std::vector<std::string> alphabet = {"a", "M", "W", "i", "l", "1", "7", "0", "x", "Q", "e", ".", "-",
                                             "\xE4\xB8\xAD", "\xE6\x96\x87", "\xE5\xAD\x97"};
  std::mt19937 rng(20261214);
  auto pick = [&](int N) { return static_cast<int>(rng() % static_cast<unsigned>(N)); };
  std::vector<std::string> texts;
  std::set<std::string> seen;
  while (texts.size() < 40) {
    std::string t;
    const int words = 2 + pick(4);
    // Most lines of single characters, the shape readers join.
    const int longest = pick(3) == 0 ? 3 : 1;
    for (int w = 0; w < words; ++w) {
      if (w > 0) t += pick(5) == 0 ? "  " : " ";
      const int len = 1 + pick(longest);
      for (int c = 0; c < len; ++c) t += alphabet[static_cast<size_t>(pick(static_cast<int>(alphabet.size())))];
    }
    if (seen.insert(PdfTextWords(t)).second) texts.push_back(t);
  }
  const std::vector<std::string> got =
      PdfTextReadBack(texts, {"Liberation Sans", "Courier New", "Arial"}, {8, 9, 10, 11, 12, 14, 16},
                      folder / "lines.pdf");
  ASSERT_EQ(got.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(PdfTextWords(got[i]), PdfTextWords(texts[i])) << "line " << i + 1;
}
