// Long lines in the script editor: lines of 300 to 5000 columns in ASCII, Chinese, emoji and
// letters with combining accents, split by Return at every kind of cut (reached by keys, by
// placing the caret, at the start, in the middle, around column 1024 and at the end), typed
// into past column 1024, pasted, selected across, scrolled to and undone. No edit loses a
// character or cuts one in two.
#include <algorithm>
#include <string>
#include <vector>

#include "codeeditortest.h"
#include "platform/vcl/clipbrd.h"

namespace {

// One cell of each script, in turn: what a line of that script is made of.
struct LongLineScript {
  const char* Name;
  std::vector<std::string> Cells;
};

const LongLineScript kLongLineScripts[] = {
    {"ascii", {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}},
    {"chinese", {"汉", "字", "测", "试", "报", "表", "王", "五", "销", "售"}},
    {"emoji", {"😀", "👍", "🎉", "🌏", "🍜"}},
    {"combining", {"e\xCC\x81", "a\xCC\x88", "o\xCC\x82", "n\xCC\x83", "u\xCC\x8A"}},
    {"mixed", {"a", "汉", "😀", "e\xCC\x81", "1", "字"}},
};

const int kLongLineLengths[] = {300, 1023, 1024, 1025, 5000};

// The cells of a line of Count columns.
std::vector<std::string> LongLineCells(const LongLineScript& S, int Count) {
  std::vector<std::string> r;
  for (int i = 0; i < Count; ++i) r.push_back(S.Cells[static_cast<size_t>(i) % S.Cells.size()]);
  return r;
}

// The text of cells From..To (0-based, To excluded).
std::string LongLineJoin(const std::vector<std::string>& Cells, int From, int To) {
  std::string r;
  for (int i = From; i < To; ++i) r += Cells[static_cast<size_t>(i)];
  return r;
}

// Long texts compared without printing them: their byte lengths and where they part.
::testing::AssertionResult LongLineSame(const std::string& Got, const std::string& Want) {
  if (Got == Want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < Got.size() && at < Want.size() && Got[at] == Want[at]) ++at;
  return ::testing::AssertionFailure() << "got " << Got.size() << " bytes, want " << Want.size()
                                       << " bytes; they part at byte " << at;
}

class CodeEditorLongLineTest : public CodeEditorTest {
protected:
  // Expects the two lines that a split at Column (1-based) of Cells leaves, the caret at the
  // start of the second, and Ctrl+Z to bring the line back whole.
  void ExpectSplit(const std::vector<std::string>& Cells, int Column, const std::string& Trace) {
    const int n = static_cast<int>(Cells.size());
    const int cut = std::min(Column, n + 1) - 1;
    ASSERT_EQ(Ed->LineCount(), 2) << Trace;
    EXPECT_TRUE(LongLineSame(Ed->Line(0), LongLineJoin(Cells, 0, cut))) << Trace;
    EXPECT_TRUE(LongLineSame(Ed->Line(1), LongLineJoin(Cells, cut, n))) << Trace;
    EXPECT_EQ(Ed->CaretPos().x, 1) << Trace;
    EXPECT_EQ(Ed->CaretPos().y, 2) << Trace;
    Play("{C-Z}");
    ASSERT_EQ(Ed->LineCount(), 1) << Trace;
    EXPECT_TRUE(LongLineSame(Ed->Line(0), LongLineJoin(Cells, 0, n))) << Trace;
  }
};

}  // namespace

// A line pasted whole, then Return at its start (Home), after its first cell, and at its end:
// the route a user reported (400 Chinese characters, Home, Return) for every length and script.
TEST_F(CodeEditorLongLineTest, ReturnAfterAPasteKeepsTheWholeLine) {
  struct Route {
    const char* Keys;
    int Column;  // the cut the keys reach; 0: the end of the line
  };
  const Route routes[] = {{"{Home}", 1}, {"{Home}{Right}", 2}, {"{End}", 0}, {"{End}{Left}", -1}};
  for (const LongLineScript& s : kLongLineScripts)
    for (int n : kLongLineLengths)
      for (const Route& r : routes) {
        const std::vector<std::string> cells = LongLineCells(s, n);
        const std::string trace = std::string(s.Name) + " " + std::to_string(n) + " " + r.Keys;
        SetText("");
        Clipboard()->SetAsText(LongLineJoin(cells, 0, n));
        Play("{C-V}");
        ASSERT_TRUE(LongLineSame(Ed->Line(0), LongLineJoin(cells, 0, n))) << trace;
        EXPECT_EQ(Ed->CaretPos().x, n + 1) << trace;
        Play(r.Keys);
        const int column = r.Column > 0 ? r.Column : n + 1 + r.Column;
        EXPECT_EQ(Ed->CaretPos().x, column) << trace;
        Play("{Enter}");
        ExpectSplit(cells, column, trace);
      }
}

// Return with the caret placed at a column (as the designer places it on an error or a handler):
// the cuts around column 1024 and in the middle of each script's multi-byte characters.
TEST_F(CodeEditorLongLineTest, ReturnAtAPlacedCaretKeepsBothParts) {
  const int columns[] = {1, 2, 341, 342, 1023, 1024, 1025, 1026, 2500, 4999, 5000, 5001};
  for (const LongLineScript& s : kLongLineScripts)
    for (int n : kLongLineLengths)
      for (int column : columns) {
        if (column > n + 1) continue;
        const std::vector<std::string> cells = LongLineCells(s, n);
        const std::string trace = std::string(s.Name) + " " + std::to_string(n) + " at " + std::to_string(column);
        SetText(LongLineJoin(cells, 0, n));
        Ed->PlaceCaret(column, 1);
        ASSERT_EQ(Ed->CaretPos().x, column) << trace;
        Play("{Enter}");
        ExpectSplit(cells, column, trace);
      }
}

// Typing and pasting at the end of a line of about 1024 columns and beyond: what is typed goes
// on in order at the end, and the caret follows it past column 1024.
TEST_F(CodeEditorLongLineTest, TypingAndPastingPastColumn1024GoOnAtTheEnd) {
  const int lengths[] = {1020, 1023, 1024, 1030, 5000};
  for (const LongLineScript& s : kLongLineScripts)
    for (int n : lengths) {
      const std::vector<std::string> cells = LongLineCells(s, n);
      const std::string line = LongLineJoin(cells, 0, n);
      const std::string trace = std::string(s.Name) + " " + std::to_string(n);
      SetText(line);
      Play("{End}xyz");
      InjectText("王五");
      Run();
      EXPECT_TRUE(LongLineSame(Ed->Line(0), line + "xyz王五")) << trace;
      EXPECT_EQ(Ed->CaretPos().x, n + 6) << trace;
      Clipboard()->SetAsText(line);
      Play("{C-V}q");
      EXPECT_TRUE(LongLineSame(Ed->Line(0), line + "xyz王五" + line + "q")) << trace;
      EXPECT_EQ(Ed->CaretPos().x, 2 * n + 7) << trace;
      // The arrows move over every column of it and stop one past its end.
      Play("{Left}{Left}{Right}{Right}{Right}");
      EXPECT_EQ(Ed->CaretPos().x, 2 * n + 7) << trace;
    }
}

// A selection from column 1500 of a long line into the next line, made with Shift and the arrows,
// copies and replaces exactly the cells between its two ends; Shift+End selects a long line to
// its end.
TEST_F(CodeEditorLongLineTest, SelectionsOverLongLinesTakeTheirExactRange) {
  for (const LongLineScript& s : kLongLineScripts) {
    const std::vector<std::string> cells = LongLineCells(s, 2000);
    const std::string line = LongLineJoin(cells, 0, 2000);
    SCOPED_TRACE(s.Name);
    SetText(line + "\nabcdef");
    Ed->PlaceCaret(1500, 1);
    Play("{S-Down}{S-Home}{S-Right}{S-Right}");
    EXPECT_TRUE(LongLineSame(Ed->SelText(), LongLineJoin(cells, 1499, 2000) + "\r\nab"));
    Play("X");
    EXPECT_EQ(Ed->LineCount(), 1);
    EXPECT_TRUE(LongLineSame(Ed->Line(0), LongLineJoin(cells, 0, 1499) + "Xcdef"));
    EXPECT_EQ(Ed->CaretPos().x, 1501);
    SetText(line + "\nabcdef");
    Ed->PlaceCaret(1, 1);
    Play("{S-End}{C-C}");
    EXPECT_TRUE(LongLineSame(Clipboard()->AsText(), line));
    Play("{Del}");
    EXPECT_EQ(GetText(), "\nabcdef");
  }
}

// The horizontal scroll range and the caret reach the end of the longest line, by keys and by
// the scroll bar.
TEST_F(CodeEditorLongLineTest, TheViewScrollsToTheEndOfTheLongestLine) {
  const std::vector<std::string> cells = LongLineCells(kLongLineScripts[1], 5000);
  SetText("short\n" + LongLineJoin(cells, 0, 5000) + "\nend");
  EXPECT_GE(Ed->HorzRange(), 5001);
  Ed->PlaceCaret(1, 2);
  Play("{End}");
  EXPECT_EQ(Ed->CaretPos().x, 5001);
  EXPECT_GT(Ed->ScrollOffset().x, 5001 - Ed->WindowSize().x - 1);
  Play("{C-Home}");
  EXPECT_EQ(Ed->ScrollOffset().x, 0);
  Ed->SetHPos(4500);
  EXPECT_EQ(Ed->ScrollOffset().x, 4500);
  // A line that grows past the widest one widens the range.
  Ed->PlaceCaret(1, 3);
  Play("{End}");
  Clipboard()->SetAsText(LongLineJoin(cells, 0, 5000) + LongLineJoin(cells, 0, 1000));
  Play("{C-V}");
  EXPECT_GE(Ed->HorzRange(), 6004);
  EXPECT_EQ(Ed->CaretPos().x, 6004);
}

// Undo brings back the text and the caret exactly when the caret's column or line has more than
// five digits.
TEST_F(CodeEditorLongLineTest, UndoKeepsTheTextWhenTheCaretHasManyDigits) {
  struct Case {
    int Columns, Lines;
  };
  const Case cases[] = {{3, 100001}, {100500, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Columns) + " x " + std::to_string(c.Lines));
    std::string text;
    for (int i = 0; i < c.Lines; ++i) {
      if (i > 0) text += "\n";
      text += std::string(static_cast<size_t>(c.Columns), 'a');
    }
    SetText(text);
    Ed->PlaceCaret(c.Columns + 1, c.Lines);
    ASSERT_EQ(Ed->CaretPos().x, c.Columns + 1);
    ASSERT_EQ(Ed->CaretPos().y, c.Lines);
    Play("xy");
    Play("{C-Z}");
    EXPECT_TRUE(LongLineSame(GetText(), text));
    EXPECT_EQ(Ed->LineCount(), c.Lines);
    EXPECT_EQ(Ed->CaretPos().x, c.Columns + 1);
    EXPECT_EQ(Ed->CaretPos().y, c.Lines);
  }
}
