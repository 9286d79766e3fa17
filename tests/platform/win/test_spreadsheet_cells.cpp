// What the spreadsheet automation writes into a cell, read back by an outside reader (openpyxl):
// a text longer than a cell holds keeps its first 32,767 characters, counted in UTF-16 units as
// the spreadsheet program counts them (a character beyond the basic plane counts two, and a pair
// is never split), and the cell is named to the caller; before, such a cell was left empty and
// the workbook was reported written. Text that is no valid UTF-8, U+FFFE and U+FFFF come out as
// U+FFFD, so the workbook stays well formed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <random>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/rtl/automation.h"
#include "platform/rtl/filereplace.h"
#include "platform/rtl/variant.h"
#include "platform/win/spreadsheet.h"
#include "tests/support/tempfolder.h"
#include "tests/support/tools.h"

namespace {

std::string Repeat(const std::string& S, size_t N) {
  std::string r;
  r.reserve(S.size() * N);
  for (size_t i = 0; i < N; ++i) r += S;
  return r;
}

const std::string kHan = "\xE4\xB8\xAD";       // one UTF-16 unit, three bytes
const std::string kSmile = "\xF0\x9F\x98\x80";  // two UTF-16 units (a pair), four bytes

struct TCellLimitCase {
  const char* Name;
  std::string In, Kept;  // the text given and what the cell holds
};

std::vector<TCellLimitCase> CellLimitCases() {
  return {
      {"32,767 ASCII characters, whole", std::string(32767, 'a'), std::string(32767, 'a')},
      {"32,768 ASCII characters", std::string(32768, 'b'), std::string(32767, 'b')},
      {"40 KB", std::string(40 * 1024, 'c'), std::string(32767, 'c')},
      {"1 MB", std::string(1024 * 1024, 'd'), std::string(32767, 'd')},
      {"32,767 Chinese characters, whole", Repeat(kHan, 32767), Repeat(kHan, 32767)},
      {"32,768 Chinese characters", Repeat(kHan, 32768), Repeat(kHan, 32767)},
      {"16,383 emoji (32,766 units), whole", Repeat(kSmile, 16383), Repeat(kSmile, 16383)},
      // 32,768 units: the last pair does not fit whole and is left out.
      {"16,384 emoji", Repeat(kSmile, 16384), Repeat(kSmile, 16383)},
      {"an emoji across the limit", "x" + Repeat(kSmile, 16384), "x" + Repeat(kSmile, 16383)},
      {"not UTF-8, U+FFFE", "a\xC0\xAF" "b\xEF\xBF\xBE" "c\xED\xA0\x80", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c" +
       Repeat("\xEF\xBF\xBD", 3)},
  };
}

// The characters (code points) of valid UTF-8 text.
size_t CodePoints(const std::string& S) {
  size_t n = 0;
  for (unsigned char c : S)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The string cells of a workbook as openpyxl reads them, one file per cell (A1.txt ...).
bool ReadCells(const std::string& Book, const std::string& Dir, std::string& Log) {
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  {
    std::ofstream py(Dir + "/cells.py");
    py << "import sys, openpyxl\n"
          "wb = openpyxl.load_workbook(sys.argv[1])\n"
          "for row in wb.worksheets[0].iter_rows():\n"
          "  for c in row:\n"
          "    if isinstance(c.value, str):\n"
          "      open(sys.argv[2] + '/' + c.coordinate + '.txt', 'wb').write(c.value.encode('utf-8', 'surrogatepass'))\n";
  }
  return RunTool(python + " '" + Dir + "/cells.py' '" + Book + "' '" + Dir + "'", &Log) == 0;
}

std::string ReadFile(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

// The message of cut cells: the first twenty named, grouped by the characters they kept.
TEST(SpreadsheetCells, CutMessageNamesTheCharactersEachCellKept) {
  const std::string head =
      "A spreadsheet cell holds at most 32,767 characters, an emoji or another character beyond the basic plane "
      "counting two: ";
  struct TCase {
    std::vector<std::string> Cells;
    std::vector<size_t> Kept;
    std::string Said;  // after the head; "" for no message at all
  };
  std::vector<std::string> many, twenty;
  std::vector<size_t> manyKept;
  for (int i = 1; i <= 23; ++i) {
    many.push_back("Sheet1!B" + std::to_string(i));
    manyKept.push_back(32767);
    if (i <= 20) twenty.push_back("Sheet1!B" + std::to_string(i));
  }
  std::string twentyNames;
  for (const std::string& n : twenty) twentyNames += (twentyNames.empty() ? "" : ", ") + n;
  const std::vector<TCase> cases = {
      {{}, {}, ""},
      {{"Sheet1!B3"}, {32767}, "only the first 32,767 were written of Sheet1!B3"},
      {{"Sheet1!B3"}, {16383}, "only the first 16,383 were written of Sheet1!B3"},
      {{"Sheet1!B3", "Sheet1!C4", "Sheet2!A1"}, {16383, 32767, 16383},
       "only the first 16,383 were written of Sheet1!B3, Sheet2!A1; the first 32,767 of Sheet1!C4"},
      {many, manyKept, "only the first 32,767 were written of " + twentyNames + " and 3 more"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Said);
    EXPECT_EQ(SpreadsheetCutCellsMessage(c.Cells, c.Kept), c.Said.empty() ? "" : head + c.Said);
  }
}

TEST(SpreadsheetCells, TextLongerThanACellHoldsKeepsItsFirst32767Characters) {
  TTestFolder folder("sheetcells");
  ASSERT_TRUE(folder.Made());
  SetSpreadsheetFolder(folder.Path());
  RegisterSpreadsheetAutomation();
  const std::vector<TCellLimitCase> cases = CellLimitCases();
  const std::string book = folder / "cells.xlsx";
  {
    Variant excel = CreateOleObject("Excel.Application");
    Variant wb = DispInvoke(DispInvoke(excel, "Workbooks", DISPATCH_PROPERTYGET), "Add", DISPATCH_METHOD);
    Variant cells = DispInvoke(DispInvoke(wb, "Worksheets", DISPATCH_PROPERTYGET, {Variant(1)}), "Cells",
                               DISPATCH_PROPERTYGET);
    for (size_t i = 0; i < cases.size(); ++i)
      DispInvoke(cells, "Item", DISPATCH_PROPERTYPUT,
                 {Variant(static_cast<int>(i) + 1), Variant(1), Variant(cases[i].In)});
    DispInvoke(wb, "SaveAs", DISPATCH_METHOD, {Variant(book)});
    DispInvoke(wb, "Close", DISPATCH_METHOD, {Variant(false)});
  }
  SetSpreadsheetFolder("");
  // The cells cut are named, and only those.
  std::vector<std::string> cut;
  std::vector<size_t> kept;  // the characters (code points) each cut cell kept
  for (size_t i = 0; i < cases.size(); ++i)
    if (cases[i].In != cases[i].Kept && cases[i].Kept.find("\xEF\xBF\xBD") == std::string::npos) {
      cut.push_back("Sheet1!A" + std::to_string(i + 1));
      kept.push_back(CodePoints(cases[i].Kept));
    }
  EXPECT_EQ(LastSpreadsheetCutCells(), cut);
  EXPECT_EQ(LastSpreadsheetCutKept(), kept);
  // The user is told the characters as they count them: the emoji cells kept 16,383 (and the
  // one with a letter before them 16,384), not 32,767.
  EXPECT_EQ(LastSpreadsheetCutMessage(),
            "A spreadsheet cell holds at most 32,767 characters, an emoji or another character beyond the basic "
            "plane counting two: only the first 32,767 were written of Sheet1!A2, Sheet1!A3, Sheet1!A4, Sheet1!A6; "
            "the first 16,383 of Sheet1!A8; the first 16,384 of Sheet1!A9");
  if (!HaveTool("unzip")) GTEST_SKIP() << "unzip missing";
  std::string log;
  if (HaveTool("xmllint")) {
    EXPECT_EQ(RunTool("unzip -p '" + book + "' xl/sharedStrings.xml | xmllint --noout -", &log), 0) << log;
  }
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  if (RunTool(python + " -c 'import openpyxl'") != 0) GTEST_SKIP() << "openpyxl missing";
  ASSERT_TRUE(ReadCells(book, folder.Path(), log)) << log;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    const std::string got = ReadFile(folder / ("A" + std::to_string(i + 1) + ".txt"));
    EXPECT_EQ(got.size(), cases[i].Kept.size());
    EXPECT_TRUE(got == cases[i].Kept) << "the cell holds another text";
  }
}

namespace {

// Merged ranges, generated from a fixed seed (small ones in rows, some tall ones): a merge that
// overlaps one made before is refused, any other is made, as a check against every merge made
// finds; the workbook written holds exactly the merges made, as openpyxl reads them.
TEST(SpreadsheetCells, MergesOverlappingEarlierOnesAreRefused) {
  TTestFolder folder("sheetmerges");
  ASSERT_TRUE(folder.Made());
  SetSpreadsheetFolder(folder.Path());
  RegisterSpreadsheetAutomation();
  const std::string book = folder / "merges.xlsx";
  std::mt19937 rng(4242);
  auto pick = [&](int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(rng); };
  std::vector<std::array<int, 4>> made;
  int refused = 0;
  {
    Variant excel = CreateOleObject("Excel.Application");
    Variant wb = DispInvoke(DispInvoke(excel, "Workbooks", DISPATCH_PROPERTYGET), "Add", DISPATCH_METHOD);
    Variant sheet = DispInvoke(wb, "Worksheets", DISPATCH_PROPERTYGET, {Variant(1)});
    for (int i = 0; i < 600; ++i) {
      const int r1 = pick(1, 300), c1 = pick(1, 12);
      const int r2 = r1 + (pick(0, 9) == 0 ? pick(5, 60) : pick(0, 1)), c2 = c1 + pick(0, 2);
      if (r1 == r2 && c1 == c2) continue;
      bool overlaps = false;
      for (const auto& m : made)
        if (r1 <= m[2] && m[0] <= r2 && c1 <= m[3] && m[1] <= c2) overlaps = true;
      const std::string address = "R" + std::to_string(r1) + "C" + std::to_string(c1);
      Variant range = DispInvoke(sheet, "Range", DISPATCH_METHOD,
                                 {Variant(DispInvoke(DispInvoke(sheet, "Cells", DISPATCH_PROPERTYGET), "Item",
                                                     DISPATCH_PROPERTYGET, {Variant(r1), Variant(c1)})),
                                  Variant(DispInvoke(DispInvoke(sheet, "Cells", DISPATCH_PROPERTYGET), "Item",
                                                     DISPATCH_PROPERTYGET, {Variant(r2), Variant(c2)}))});
      bool threw = false;
      try {
        DispInvoke(range, "MergeCells", DISPATCH_PROPERTYPUT, {Variant(true)});
      } catch (const std::exception&) {
        threw = true;
      }
      EXPECT_EQ(threw, overlaps) << address << " to R" << r2 << "C" << c2;
      if (!threw) made.push_back({r1, c1, r2, c2});
      refused += threw ? 1 : 0;
    }
    DispInvoke(wb, "SaveAs", DISPATCH_METHOD, {Variant(book)});
    DispInvoke(wb, "Close", DISPATCH_METHOD, {Variant(false)});
  }
  SetSpreadsheetFolder("");
  EXPECT_GT(refused, 50);
  EXPECT_GT(made.size(), 100u);
  const std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
  if (RunTool(python + " -c 'import openpyxl'") != 0) GTEST_SKIP() << "openpyxl missing";
  std::string out;
  ASSERT_EQ(RunTool(python + " -c 'import openpyxl,sys; ws=openpyxl.load_workbook(sys.argv[1]).active; "
                             "print(len(ws.merged_cells.ranges))' '" + book + "'",
                    &out),
            0)
      << out;
  EXPECT_EQ(std::stoi(out), static_cast<int>(made.size())) << out;
}

}  // namespace

namespace {

std::string gSheetOtherBook;  // the workbook another program writes meanwhile

}  // namespace

// A workbook never saved under a name takes the first "BookN.xlsx" still free when it takes the
// name: another program that wrote "Book1.xlsx" meanwhile (here while this workbook's temporary
// file is readied) keeps its file, and this workbook becomes "Book2.xlsx"; nothing else is left.
TEST(SpreadsheetNames, AnUnsavedWorkbookTakesANameStillFreeWhenWritten) {
  TTestFolder folder("sheetnames");
  ASSERT_TRUE(folder.Made());
  SetSpreadsheetFolder(folder.Path());
  RegisterSpreadsheetAutomation();
  gSheetOtherBook = folder / "Book1.xlsx";
  SetFileReplaceStepHook([](int Step) {
    if (Step == 1 && !std::filesystem::exists(gSheetOtherBook)) std::ofstream(gSheetOtherBook) << "another program's";
  });
  {
    Variant excel = CreateOleObject("Excel.Application");
    Variant wb = DispInvoke(DispInvoke(excel, "Workbooks", DISPATCH_PROPERTYGET), "Add", DISPATCH_METHOD);
    Variant cells = DispInvoke(DispInvoke(wb, "Worksheets", DISPATCH_PROPERTYGET, {Variant(1)}), "Cells",
                               DISPATCH_PROPERTYGET);
    DispInvoke(cells, "Item", DISPATCH_PROPERTYPUT, {Variant(1), Variant(1), Variant(std::string("mine"))});
  }  // let go of: written
  SetFileReplaceStepHook(nullptr);
  SetSpreadsheetFolder("");
  EXPECT_TRUE(ReadFile(folder / "Book1.xlsx") == "another program's") << "the other program's workbook was replaced";
  EXPECT_EQ(LastSpreadsheetFile(), folder / "Book2.xlsx");
  EXPECT_EQ(LastSpreadsheetError(), "");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder.Path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Book1.xlsx", "Book2.xlsx"}));
}
