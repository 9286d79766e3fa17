// Data that is no text a document can hold, in every export, each read by its outside reader:
// U+FFFE, U+FFFF, control characters, encoded surrogates, overlong forms, values past U+10FFFF,
// sequences cut short and stray bytes become U+FFFD (HTML and SpreadsheetML pass xmllint, the
// workbook's parts are well formed and openpyxl reads every row, RTF reads with unrtf, PDF and
// the text export extract as valid UTF-8), while Chinese and emoji come through. The report and
// prepared-pages files stay well formed and give the data back as it was. A text longer than a
// spreadsheet cell holds is written in part, the cell named and the export no success.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/win/spreadsheet.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptview.h"
#include "report/output/rptexporthtml.h"
#include "report/output/rptexportpdf.h"
#include "report/output/rptexportrtf.h"
#include "report/output/rptexporttxt.h"
#include "report/output/rptexportxls.h"
#include "report/output/rptexportxml.h"
#include "tests/support/tempfolder.h"
#include "tests/support/tools.h"

namespace {

struct TBadTextCase {
  const char* Name;
  std::string Text;
};

const std::vector<TBadTextCase> kBadTexts = {
    {"U+FFFE", "\xEF\xBF\xBE"},
    {"U+FFFF", "\xEF\xBF\xBF"},
    {"C0 controls", "\x02\x1D\x0B\x1F"},
    {"encoded high surrogate", "\xED\xA0\x80"},
    {"encoded low surrogate", "\xED\xBF\xBF"},
    {"encoded surrogate pair", "\xED\xA0\xBD\xED\xB8\x80"},
    {"overlong two bytes", "\xC0\xAF"},
    {"overlong three bytes", "\xE0\x80\xAF"},
    {"overlong four bytes", "\xF0\x80\x80\xAF"},
    {"past U+10FFFF", "\xF4\x90\x80\x80"},
    {"five-byte form", "\xF8\x88\x80\x80\x80"},
    {"cut three-byte sequence", "\xE4\xB8"},
    {"cut four-byte sequence", "\xF0\x9F\x98"},
    {"stray continuation byte", "\x80"},
    {"Latin-1 byte", "caf\xE9"},
};

const std::string kChinese = "\xE4\xB8\xAD\xE6\x96\x87";  // must survive
const std::string kEmoji = "\xF0\x9F\x98\x80";

std::string ReadText(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Whether a file is valid UTF-8 without U+FFFE or U+FFFF, as a strict decoder reads it.
bool StrictUtf8(const std::string& File, std::string& Log) {
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  return RunTool(python + " -c \"import sys; t = open(sys.argv[1], 'rb').read().decode('utf-8'); "
                          "sys.exit(1 if '\\ufffe' in t or '\\uffff' in t else 0)\" '" + File + "'",
                 &Log) == 0;
}

// One memo a case: "Case<n> <text> end", in a face with Chinese.
class RptExportCharacters : public ::testing::Test {
protected:
  void SetUp() override {
    rptInstallEngine();
    ASSERT_TRUE(Folder.Made());
    Report = std::make_unique<TrptReport>(nullptr);
    Report->EngineOptions()->SilentMode = true;
    auto* page = new TrptReportPage(Report.get());
    page->SetName("Page1");
    page->SetParent(Report.get());
    auto* band = new TrptReportTitle(Report.get());
    band->SetName("Title1");
    band->SetParent(page);
    band->SetBounds(0, 0, 718, 40 + 25 * (kBadTexts.size() + 1));
    for (size_t i = 0; i <= kBadTexts.size(); ++i) {
      auto* m = new TrptMemoView(Report.get());
      m->SetName("Memo" + std::to_string(i + 1));
      m->SetParent(band);
      m->SetBounds(10, 10 + 25 * static_cast<int>(i), 600, 20);
      m->Font()->SetName("WenQuanYi Zen Hei");
      m->SetText(Text(i));
    }
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  }
  // The last memo holds the characters that must survive.
  static std::string Text(size_t I) {
    return "Case" + std::to_string(I + 1) + " " + (I < kBadTexts.size() ? kBadTexts[I].Text : kChinese + kEmoji) +
           " end";
  }
  bool Export(TrptCustomExportFilter& F, const std::string& Name) {
    F.ShowDialog = false;
    F.FileName = Folder / Name;
    return Report->PreviewPages()->Export(&F);
  }
  // Every case's memo reached the document (as "CaseN "), and the good characters are there.
  void ExpectEveryCase(const std::string& Text, bool Emoji = true) {
    for (size_t i = 0; i <= kBadTexts.size(); ++i)
      EXPECT_NE(Text.find("Case" + std::to_string(i + 1) + " "), std::string::npos) << "case " << i + 1;
    EXPECT_NE(Text.find(kChinese), std::string::npos);
    if (Emoji) {
      EXPECT_NE(Text.find(kEmoji), std::string::npos);
    }
  }
  TTestFolder Folder{"rptchars"};
  std::unique_ptr<TrptReport> Report;
};

}  // namespace

TEST_F(RptExportCharacters, HtmlAndSpreadsheetMLPassXmllint) {
  TrptHTMLExport html(TrptCustomExportFilter::TUnregistered{});
  ASSERT_TRUE(Export(html, "c.html")) << Report->Errors()->Text();
  TrptXMLExport xml(TrptCustomExportFilter::TUnregistered{});
  ASSERT_TRUE(Export(xml, "c.xml")) << Report->Errors()->Text();
  std::string log;
  EXPECT_TRUE(StrictUtf8(Folder / "c.html", log)) << log;
  EXPECT_TRUE(StrictUtf8(Folder / "c.xml", log)) << log;
  ExpectEveryCase(ReadText(Folder / "c.html"));
  // SpreadsheetML writes digits as references.
  std::string xmlText = ReadText(Folder / "c.xml");
  for (char d = '0'; d <= '9'; ++d)
    for (size_t at; (at = xmlText.find("&#" + std::to_string(d) + ";")) != std::string::npos;)
      xmlText.replace(at, 5, std::string(1, d));
  ExpectEveryCase(xmlText);
  if (!HaveTool("xmllint")) GTEST_SKIP() << "xmllint missing";
  EXPECT_EQ(RunTool("xmllint --noout '" + (Folder / "c.xml") + "'", &log), 0) << log;
  EXPECT_EQ(RunTool("xmllint --html --noout '" + (Folder / "c.html") + "'", &log), 0) << log;
  EXPECT_EQ(log.find("error"), std::string::npos) << log;
}

TEST_F(RptExportCharacters, WorkbookIsWellFormedAndKeepsEveryRow) {
  SetSpreadsheetFolder(Folder / "sheets");
  for (const bool fast : {true, false}) {
    TrptXLSExport xls(TrptCustomExportFilter::TUnregistered{});
    xls.FastExport = fast;
    xls.ShowProgress = false;
    EXPECT_TRUE(Export(xls, fast ? "fast.xlsx" : "slow.xlsx")) << Report->Errors()->Text();
  }
  SetSpreadsheetFolder("");
  if (!HaveTool("unzip") || !HaveTool("xmllint")) GTEST_SKIP() << "unzip or xmllint missing";
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  const bool openpyxl = RunTool(python + " -c 'import openpyxl'") == 0;
  for (const char* book : {"fast.xlsx", "slow.xlsx"}) {
    SCOPED_TRACE(book);
    const std::string file = Folder / book;
    std::string log;
    for (const char* part : {"xl/sharedStrings.xml", "xl/worksheets/sheet1.xml", "xl/styles.xml"})
      EXPECT_EQ(RunTool("unzip -p '" + file + "' " + part + " | xmllint --noout -", &log), 0) << part << ": " << log;
    ASSERT_EQ(RunTool("unzip -p '" + file + "' xl/sharedStrings.xml > '" + (Folder / "strings.xml") + "'", &log), 0);
    EXPECT_TRUE(StrictUtf8(Folder / "strings.xml", log)) << log;
    if (!openpyxl) continue;
    // Every row is there, as openpyxl reads it.
    ASSERT_EQ(RunTool(python + " -c \"import sys, openpyxl; wb = openpyxl.load_workbook(sys.argv[1]); "
                               "vals = [c.value for ws in wb for row in ws.iter_rows() for c in row "
                               "if isinstance(c.value, str)]; "
                               "sys.stdout.buffer.write('\\n'.join(vals).encode('utf-8'))\" '" + file + "'",
                      &log),
              0)
        << log;
    ExpectEveryCase(log);
  }
  std::string log;
  // LibreOffice, where it is installed, reads every row too (as UTF-8 text).
  if (LibreOfficeConvert(Folder / "fast.xlsx", "csv:Text\\ -\\ txt\\ -\\ csv\\ \\(StarCalc\\):44,34,76", Folder.Path(),
                         &log))
    ExpectEveryCase(ReadText(Folder / "fast.csv"));
}

TEST_F(RptExportCharacters, RtfReadsWithUnrtf) {
  TrptRTFExport rtf(TrptCustomExportFilter::TUnregistered{});
  ASSERT_TRUE(Export(rtf, "c.rtf")) << Report->Errors()->Text();
  // RTF is seven-bit text: every other character is a Unicode escape.
  for (unsigned char c : ReadText(Folder / "c.rtf")) ASSERT_LT(c, 0x80);
  if (!HaveTool("unrtf")) GTEST_SKIP() << "unrtf missing";
  // unrtf's HTML gives each escape as a character reference (a pair as its two halves).
  std::string out;
  ASSERT_EQ(RunTool("unrtf --html '" + (Folder / "c.rtf") + "' 2>/dev/null > '" + (Folder / "rtf.html") + "'", &out), 0)
      << out;
  const std::string text = ReadText(Folder / "rtf.html");
  for (size_t i = 0; i <= kBadTexts.size(); ++i)
    EXPECT_NE(text.find("Case" + std::to_string(i + 1) + " "), std::string::npos) << "case " << i + 1;
  EXPECT_NE(text.find("&#20013;&#25991;"), std::string::npos) << text;
  EXPECT_NE(text.find("&#55357;&#56832;"), std::string::npos) << text;
  // The stand-in shows where each bad character stood, one for each byte that is no UTF-8.
  EXPECT_NE(text.find("Case1 &#65533; end"), std::string::npos) << text;
  EXPECT_NE(text.find("Case7 &#65533;&#65533; end"), std::string::npos) << text;
  EXPECT_NE(text.find("Case15 caf&#65533; end"), std::string::npos) << text;
  if (HaveTool("xmllint")) {
    std::string log;
    EXPECT_EQ(RunTool("xmllint --html --noout '" + (Folder / "rtf.html") + "'", &log), 0) << log;
  }
}

TEST_F(RptExportCharacters, PdfTextExtractsAsCharacters) {
  TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
  ASSERT_TRUE(Export(pdf, "c.pdf")) << Report->Errors()->Text();
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  std::string out;
  ASSERT_EQ(RunTool("pdftotext -enc UTF-8 '" + (Folder / "c.pdf") + "' '" + (Folder / "pdf.txt") + "'", &out), 0) << out;
  std::string log;
  EXPECT_TRUE(StrictUtf8(Folder / "pdf.txt", log)) << log;
  const std::string text = ReadText(Folder / "pdf.txt");
  ExpectEveryCase(text);
  EXPECT_NE(text.find("Case1 \xEF\xBF\xBD end"), std::string::npos) << text;
  // An overlong slash is no slash.
  EXPECT_EQ(text.find("Case7 /"), std::string::npos) << text;
}

TEST_F(RptExportCharacters, TextExportIsValidUtf8) {
  TrptTXTExport txt(TrptCustomExportFilter::TUnregistered{});
  ASSERT_TRUE(Export(txt, "c.txt")) << Report->Errors()->Text();
  std::string log;
  EXPECT_TRUE(StrictUtf8(Folder / "c.txt", log)) << log;
  ExpectEveryCase(ReadText(Folder / "c.txt"));
}

// The report's file and the prepared pages' file stay well formed and give every text back as
// it was.
TEST_F(RptExportCharacters, ReportAndPreparedPagesFilesKeepTheData) {
  const std::string pages = Folder / "c.pp3", report = Folder / "c.rp3";
  Report->PreviewPages()->SaveToFile(pages);
  Report->SaveToFile(report);
  if (HaveTool("xmllint")) {
    std::string log;
    EXPECT_EQ(RunTool("xmllint --noout '" + pages + "'", &log), 0) << log;
    EXPECT_EQ(RunTool("xmllint --noout '" + report + "'", &log), 0) << log;
  }
  TrptReport fromPages(nullptr), fromReport(nullptr);
  ASSERT_TRUE(fromPages.PreviewPages()->LoadFromFile(pages));
  ASSERT_TRUE(fromReport.LoadFromFile(report));
  std::vector<std::string> printed;
  for (TrptComponent* c : fromPages.PreviewPages()->PageAt(0)->Objects)
    if (auto* m = dynamic_cast<TrptCustomMemoView*>(c)) printed.push_back(m->Text());
  ASSERT_EQ(printed.size(), kBadTexts.size() + 1);
  for (size_t i = 0; i <= kBadTexts.size(); ++i) {
    SCOPED_TRACE(i < kBadTexts.size() ? kBadTexts[i].Name : "Chinese and emoji");
    std::string shown = printed[i];
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    EXPECT_EQ(shown, Text(i));
    auto* m = dynamic_cast<TrptCustomMemoView*>(fromReport.FindObject("Memo" + std::to_string(i + 1)));
    ASSERT_NE(m, nullptr);
    std::string designed = m->Text();
    while (!designed.empty() && (designed.back() == '\n' || designed.back() == '\r')) designed.pop_back();
    EXPECT_EQ(designed, Text(i));
  }
}

// A text longer than a spreadsheet cell holds: the workbook holds its first 32,767 characters
// (UTF-16 units), the cell is named to the user with the characters it kept as the user counts
// them (16,383 emoji, not 32,767) and the export is no success; a text that fits is written
// whole and the export succeeds.
TEST_F(RptExportCharacters, WorkbookCellOverTheLimitIsCutNamedAndNoSuccess) {
  const std::string smile = "\xF0\x9F\x98\x80";  // two UTF-16 units
  auto emoji = [&](size_t N) {
    std::string r;
    for (size_t i = 0; i < N; ++i) r += smile;
    return r;
  };
  struct TCase {
    std::string Text, Kept;
    const char* Said;  // the count the message tells ("" when the text fits)
  };
  // A page holds at most about half a megabyte of text: the megabyte case is the automation's.
  const std::vector<TCase> cases = {
      {std::string(32767, 'x'), std::string(32767, 'x'), ""},
      {std::string(32768, 'x'), std::string(32767, 'x'), "only the first 32,767 were written of Sheet1!"},
      {std::string(40 * 1024, 'x'), std::string(32767, 'x'), "only the first 32,767 were written of Sheet1!"},
      {std::string(500 * 1024, 'x'), std::string(32767, 'x'), "only the first 32,767 were written of Sheet1!"},
      {emoji(16383), emoji(16383), ""},
      {emoji(20000), emoji(16383), "only the first 16,383 were written of Sheet1!"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text.size());
    auto* m = dynamic_cast<TrptMemoView*>(Report->FindObject("Memo1"));
    ASSERT_NE(m, nullptr);
    m->SetText(c.Text);
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
    Report->Errors()->Clear();
    SetSpreadsheetFolder(Folder / "sheets");
    TrptXLSExport xls(TrptCustomExportFilter::TUnregistered{});
    xls.ShowProgress = false;
    const bool ok = Export(xls, "long.xlsx");
    SetSpreadsheetFolder("");
    const std::string errors = Report->Errors()->Text();
    EXPECT_EQ(ok, *c.Said == 0) << errors;
    if (*c.Said) {
      EXPECT_NE(errors.find(c.Said), std::string::npos) << errors;
    }
    if (!HaveTool("unzip")) continue;
    // The workbook is there with the text's first part.
    std::string strings;
    ASSERT_EQ(RunTool("unzip -p '" + (Folder / "long.xlsx") + "' xl/sharedStrings.xml", &strings), 0) << strings;
    EXPECT_NE(strings.find(">" + c.Kept + "<"), std::string::npos);
  }
}
