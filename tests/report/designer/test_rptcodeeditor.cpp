// The script editor's state and look: colouring from each language's lexer settings, the line
// list and outside changes, caret placement, the debugger's marks and the error band, and a
// golden picture of all of them.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "codeeditortest.h"
#include "platform/win/gdi_surface.h"
#include "platform/win/pngsnap.h"
#include "report/designer/rptcodetemplates.h"
#include "script/sc_iparser.h"

namespace fs = std::filesystem;

namespace {

// The class map of line 1 as digits, one per column.
std::string CodeEdClasses(TrptSyntaxMemo* Ed, int Line = 1) {
  std::string r;
  const std::string& m = Ed->ClassMap()[static_cast<size_t>(Line - 1)];
  for (char c : m) r += static_cast<char>('0' + c);
  return r;
}

}  // namespace

TEST_F(CodeEditorTest, ColouringFollowsEachLanguagesLexer) {
  struct Case {
    const char* Language;
    const char* Text;
    const char* Classes;
  };
  const Case cases[] = {
      // keyword, blanks, identifier, operator, string, number, comment
      {"PascalScript", "begin x:='a'+12; // c", "444443111555166133333"},
      {"PascalScript", "{c} End $1F", "33334443666"},
      {"C++Script", "if (a) /* c */ \"s\" 0x1f", "44311133333333355536666"},
      {"BasicScript", "Dim s = \"x\" ' c", "444313135553333"},
      {"JScript", "var f = function // x", "444313134444444433333"},
      {"SQL", "select * from t -- all", "4444443134444313333333"},
      {"SQL", "SELECT \"Name\" /* c */", "444444355555533333333"},
      // an unknown name: no keywords, the settings of the language before stay
      {"Nothing", "select 1 -- c", "1111113633333"},
  };
  for (const Case& c : cases) {
    Ed->SetHighlightLanguage(c.Language);
    SetText(c.Text);
    EXPECT_EQ(CodeEdClasses(Ed), c.Classes) << c.Language << ": " << c.Text;
  }
  // Keywords come from the grammar and are matched without regard to case.
  Ed->SetHighlightLanguage("pascalscript");
  EXPECT_TRUE(Ed->Lexer()->IsKeyword("BEGIN"));
  EXPECT_FALSE(Ed->Lexer()->IsKeyword("select"));
  Ed->SetHighlightLanguage("sql");
  EXPECT_TRUE(Ed->Lexer()->IsKeyword("SELECT"));
  EXPECT_EQ(Ed->Lexer()->Keywords().size(), 128u);
  // A comment over several lines colours every line; the map has one entry per line and an
  // extra one of a blank.
  Ed->SetHighlightLanguage("PascalScript");
  SetText("a { one\ntwo } b");
  EXPECT_EQ(CodeEdClasses(Ed, 1), "1333333");
  EXPECT_EQ(CodeEdClasses(Ed, 2), "3333331");
  EXPECT_EQ(Ed->ClassMap().size(), 3u);
  EXPECT_EQ(Ed->ClassMap().back(), " ");
  // Typing recolours.
  Ed->PlaceCaret(1, 1);
  Play("x");
  EXPECT_EQ(CodeEdClasses(Ed, 1), "11333333");
}

TEST_F(CodeEditorTest, LinesReadTrimsAndOutsideChangesResetTheView) {
  // A fresh editor has one empty line.
  ASSERT_EQ(Ed->Lines()->Count(), 1);
  EXPECT_EQ(Ed->Lines()->Get(0), "");
  SetText("one  \ntwo\nthree ");
  Ed->PlaceCaret(3, 2);
  Play("X");
  EXPECT_EQ(Ed->UndoCount(), 1);
  TStrings* l = Ed->Lines();
  EXPECT_EQ(l->Get(0), "one");
  EXPECT_EQ(l->Get(2), "three");
  // Reading alone resets nothing.
  EXPECT_EQ(Ed->CaretPos().x, 4);
  EXPECT_EQ(Ed->UndoCount(), 1);
  // A change of the returned list does: caret home, no selection, no undo.
  l->Add("four");
  EXPECT_EQ(Ed->CaretPos().x, 1);
  EXPECT_EQ(Ed->CaretPos().y, 1);
  EXPECT_EQ(Ed->UndoCount(), 0);
  EXPECT_EQ(Ed->ClassMap().size(), 5u);
  // Its own list written back keeps the text.
  Ed->SetLines(Ed->Lines());
  EXPECT_EQ(GetText(), "one\ntwXo\nthree\nfour");
  // Emptied from outside, the editor keeps one empty line.
  Ed->Lines()->Clear();
  EXPECT_EQ(Ed->LineCount(), 1);
}

TEST_F(CodeEditorTest, OwnEditsAfterReadingLinesKeepTheCaretAndUndo) {
  // The designer reads Lines after every edit; the editor's next edit, from a menu command and
  // not from a key, must still be its own edit and not an outside change.
  SetText("abc\ndef");
  Ed->PlaceCaret(2, 2);
  Ed->SetSelText("X");
  Ed->Lines();
  Ed->SetSelText("Y");
  EXPECT_EQ(GetText(), "abc\ndXYef");
  EXPECT_EQ(Ed->CaretPos().x, 4);
  EXPECT_EQ(Ed->CaretPos().y, 2);
  Ed->Lines();
  Ed->Undo();
  EXPECT_EQ(GetText(), "abc\ndef");
}

TEST_F(CodeEditorTest, CaretPlacementClampsScrollsAndClearsTheBand) {
  std::string t;
  for (int i = 1; i <= 60; ++i) t += "line " + std::to_string(i) + "\n";
  SetText(t);
  Ed->SetErrorBandText("Error");
  Ed->PlaceCaret(5000, 500);
  EXPECT_EQ(Ed->CaretPos().x, 1024);
  EXPECT_EQ(Ed->CaretPos().y, 60);
  EXPECT_EQ(Ed->ErrorBandText(), "");
  EXPECT_EQ(Ed->ScrollOffset().x, 1024 - Ed->WindowSize().x);
  EXPECT_EQ(Ed->ScrollOffset().y, 60 - Ed->WindowSize().y);
  Ed->PlaceCaret(0, 0);
  EXPECT_EQ(Ed->CaretPos().x, 1);
  EXPECT_EQ(Ed->CaretPos().y, 1);
  EXPECT_EQ(Ed->ScrollOffset().x, 0);
  EXPECT_EQ(Ed->ScrollOffset().y, 0);
  // Offsets count CR LF line ends.
  Ed->PlaceCaret(3, 2);
  EXPECT_EQ(Ed->CaretOffset(), 8 + 3);
  // Backspace and Delete clear the band too.
  Ed->SetErrorBandText("Error");
  Play("{Del}");
  EXPECT_EQ(Ed->ErrorBandText(), "");
  // The cell grid: one cell per character of the bold face.
  EXPECT_TRUE(Ed->CourierDrawing());
  EXPECT_GT(Ed->CharWidth(), 4);
  EXPECT_EQ(Ed->WindowSize().x, (Ed->ClientWidth() - 30) / Ed->CharWidth());
  EXPECT_EQ(Ed->WindowSize().y, Ed->ClientHeight() / Ed->CharHeight());
}

TEST_F(CodeEditorTest, ExecutableLinesAndTheirLoss) {
  SetText("a\nb\nc");
  Ed->SetLineExecutable(2, true);
  Ed->SetLineExecutable(9, true);
  EXPECT_TRUE(Ed->IsLineExecutable(2));
  EXPECT_FALSE(Ed->IsLineExecutable(1));
  EXPECT_FALSE(Ed->IsLineExecutable(9));
  EXPECT_FALSE(Ed->IsLineExecutable(0));
  // Typing writes the whole text back and drops the marks.
  Ed->PlaceCaret(1, 1);
  Play("x");
  EXPECT_FALSE(Ed->IsLineExecutable(2));
}

TEST_F(CodeEditorTest, SelectedTextReadAcrossLinesAndBeyondTheirEnds) {
  SetText("ab  \ncd\nef");
  Ed->SetSelection(POINT{2, 1}, POINT{2, 3});
  EXPECT_EQ(Ed->SelText(), "b  \r\ncd\r\ne");
  // A start beyond the end of its line starts at the next line.
  Ed->SetSelection(POINT{9, 1}, POINT{3, 2});
  EXPECT_EQ(Ed->SelText(), "cd");
  // An end beyond the end of its line stops there; the points may come in either order.
  Ed->SetSelection(POINT{30, 2}, POINT{1, 2});
  EXPECT_EQ(Ed->SelText(), "cd");
  Ed->ClearSelection();
  EXPECT_EQ(Ed->SelText(), "");
  // Written text with any line ends becomes lines.
  Ed->PlaceCaret(3, 3);
  Ed->SetSelText("1\n2\r3");
  EXPECT_EQ(GetText(), "ab  \ncd\nef1\n2\n3");
  EXPECT_EQ(Ed->CaretPos().y, 5);
  EXPECT_EQ(Ed->CaretPos().x, 2);
  EXPECT_TRUE(Ed->Modified);
}

// The designer's way of giving an event a handler: through the editor's line list, then the
// caret in the empty body line.
TEST_F(CodeEditorTest, HandlerInsertedThroughTheEditorsLines) {
  Ed->SetHighlightLanguage("PascalScript");
  rptEmptyScript(Ed->Lines(), "PascalScript");
  EXPECT_EQ(GetText(), "begin\n\nend.");
  Ed->PlaceCaret(1, 2);
  Play("x");
  const int header = rptLocateEventHandler(Ed->Lines(), "PascalScript", "Memo1OnAfterPrint");
  ASSERT_EQ(header, -1);
  const int body = rptAddEventHandler(Ed->Lines(), "PascalScript", "TrptNotifyEvent", "Memo1OnAfterPrint");
  EXPECT_EQ(body, 3);
  // The outside change reset the view and the undo steps.
  EXPECT_EQ(Ed->UndoCount(), 0);
  EXPECT_EQ(Ed->CaretPos().y, 1);
  Ed->PlaceCaret(3, body);
  Play("Beep;");
  EXPECT_EQ(GetText(),
            "procedure Memo1OnAfterPrint(Sender: TrptComponent);\nbegin\n  Beep;\nend;\n\nbegin\nx\nend.");
  EXPECT_EQ(CodeEdClasses(Ed, 1).substr(0, 9), "444444444");
  // The handler is found again: nothing is inserted twice.
  EXPECT_EQ(rptLocateEventHandler(Ed->Lines(), "PascalScript", "Memo1OnAfterPrint"), 0);
  // Switching the language empties the script into the new language's main program.
  rptEmptyScript(Ed->Lines(), "BasicScript");
  EXPECT_EQ(Ed->LineCount(), 1);
  EXPECT_EQ(GetText(), "");
}

// The editor with colouring, a selection, bookmarks, executable-line dots, the run-to mark, the
// debugger's line and the error band, compared with its golden picture (written anew with
// ORVANTA_UPDATE_GOLDEN).
TEST_F(CodeEditorTest, GoldenPicture) {
  Ed->SetHighlightLanguage("PascalScript");
  SetText(
      "// Totals of the page\n"
      "procedure Memo1OnBeforePrint(Sender: TrptComponent);\n"
      "var\n"
      "  s: String;\n"
      "begin\n"
      "  s := 'Page ' + IntToStr(12);  { shown }\n"
      "  Memo1.Text := s;\n"
      "end;\n"
      "\n"
      "begin\n"
      "  x := $FF;\n"
      "end.");
  for (int l : {4, 6, 7, 11}) Ed->SetLineExecutable(l, true);
  Ed->SetBookmark(1, 1);
  Ed->SetBookmark(2, 9);
  Ed->SetRunToLine(11);
  Ed->SetDebugLine(7);
  Ed->SetSelection(POINT{3, 4}, POINT{4, 5});
  Ed->SetErrorBandText("Undeclared identifier: 'x'");
  Run();
  HideCaret(Ed->Handle());  // the blinking caret is not part of the picture
  HBITMAP shot = RenderWindowToBitmap(Form->Handle());
  ASSERT_TRUE(shot);
  const char* src = std::getenv("ORVANTA_SOURCE_DIR");
  const std::string golden = std::string(src ? src : ".") + "/tests/report/designer/golden/codeeditor.png";
  if (std::getenv("ORVANTA_UPDATE_GOLDEN")) {
    fs::create_directories(fs::path(golden).parent_path());
    SaveBitmapToPng(shot, golden);
  }
  HBITMAP want = LoadPngToBitmap(golden);
  ASSERT_TRUE(want) << "missing golden image " << golden;
  EXPECT_LE(ComparePixels(*GetBitmapSurface(shot), *GetBitmapSurface(want), 24), 20);
  DeleteObject(want);
  DeleteObject(shot);
}

// Every character takes one cell, a Chinese one too: it is drawn within its cell and what follows
// it stands in the next cell, where the caret and the mouse place it, without a gap, in the
// Courier New drawing (the default) and in the cell-by-cell drawing alike.
TEST_F(CodeEditorTest, TextAfterAWideCharacterIsDrawnInItsOwnCells) {
  for (const char* font : {"Courier New", "DejaVu Sans Mono"}) {
    SCOPED_TRACE(font);
    Ed->Font()->SetName(font);
    // "中文X" and "abX": the X is in column 3 in both lines.
    SetText("\xE4\xB8\xAD\xE6\x96\x87X\nabX");
    Run();
    HideCaret(Ed->Handle());
    HBITMAP shot = RenderWindowToBitmap(Ed->Handle());
    ASSERT_TRUE(shot);
    const TGdiSurface& s = *GetBitmapSurface(shot);
    // The picture holds the window with its edge: the client area starts at its offset.
    RECT wr{};
    GetWindowRect(Ed->Handle(), &wr);
    const POINT client = Ed->ClientToScreen(POINT{0, 0});
    const int ox = client.x - wr.left, oy = client.y - wr.top;
    // The rightmost inked column of a text row (client coordinates), right of the gutter.
    auto rightInk = [&](int Row) {
      int right = -1;
      for (int y = Row * Ed->CharHeight(); y < (Row + 1) * Ed->CharHeight() && oy + y < s.Height; ++y) {
        const auto* px = reinterpret_cast<const uint32_t*>(s.Row(oy + y));
        for (int x = Ed->GutterWidth(); x < Ed->GutterWidth() + 12 * Ed->CharWidth() && ox + x < s.Width; ++x)
          if ((px[ox + x] & 0xFFFFFF) != 0xFFFFFF) right = std::max(right, x);
      }
      return right;
    };
    const int wide = rightInk(0), plain = rightInk(1);
    EXPECT_GT(plain, Ed->GutterWidth() + 2 * Ed->CharWidth());
    EXPECT_LT(plain, Ed->GutterWidth() + 3 * Ed->CharWidth());
    EXPECT_EQ(wide, plain);
    // The Chinese characters ink their own two cells, the second one too (no gap after the
    // first), and nothing of them reaches the cell of the X.
    auto inkIn = [&](int Row, int Cell) {
      int n = 0;
      for (int y = Row * Ed->CharHeight(); y < (Row + 1) * Ed->CharHeight() && oy + y < s.Height; ++y) {
        const auto* px = reinterpret_cast<const uint32_t*>(s.Row(oy + y));
        for (int x = Ed->GutterWidth() + Cell * Ed->CharWidth(); x < Ed->GutterWidth() + (Cell + 1) * Ed->CharWidth(); ++x)
          n += (px[ox + x] & 0xFFFFFF) != 0xFFFFFF;
      }
      return n;
    };
    EXPECT_GT(inkIn(0, 0), 3);
    EXPECT_GT(inkIn(0, 1), 3);
    EXPECT_EQ(inkIn(0, 2), inkIn(1, 2));  // the X alone, as in the plain line
    DeleteObject(shot);
  }
}

namespace {

// The pixels of the cell of (0-based) Cell on text Row of the editor as it shows now: one
// string of 'x' (ink) and '.' (background) per pixel row.
std::vector<std::string> CodeEdCellPixels(TrptSyntaxMemo* Ed, int Row, int Cell) {
  HBITMAP shot = RenderWindowToBitmap(Ed->Handle());
  std::vector<std::string> r;
  if (!shot) return r;
  const TGdiSurface& s = *GetBitmapSurface(shot);
  RECT wr{};
  GetWindowRect(Ed->Handle(), &wr);
  const POINT client = Ed->ClientToScreen(POINT{0, 0});
  const int ox = client.x - wr.left, oy = client.y - wr.top;
  for (int y = Row * Ed->CharHeight(); y < (Row + 1) * Ed->CharHeight() && oy + y < s.Height; ++y) {
    const auto* px = reinterpret_cast<const uint32_t*>(s.Row(oy + y));
    std::string line;
    for (int x = Ed->GutterWidth() + Cell * Ed->CharWidth(); x < Ed->GutterWidth() + (Cell + 1) * Ed->CharWidth(); ++x)
      line += (px[ox + x] & 0xFFFFFF) != 0xFFFFFF ? 'x' : '.';
    r.push_back(line);
  }
  DeleteObject(shot);
  return r;
}

int CodeEdInk(const std::vector<std::string>& Cell) {
  int n = 0;
  for (const std::string& l : Cell) n += static_cast<int>(std::count(l.begin(), l.end(), 'x'));
  return n;
}

}  // namespace

// A letter with a combining accent is one cell: the accent is drawn on the letter, what follows
// stands in the next cell, and the caret, the arrows, Backspace and typing treat the two as one.
TEST_F(CodeEditorTest, ACombiningMarkIsDrawnOnItsLettersCell) {
  for (const char* font : {"Courier New", "DejaVu Sans Mono"}) {
    SCOPED_TRACE(font);
    Ed->Font()->SetName(font);
    // "éx" with the accent as a mark of its own, over "ex".
    SetText("e\xCC\x81x\nex");
    Run();
    HideCaret(Ed->Handle());
    const std::vector<std::string> accented = CodeEdCellPixels(Ed, 0, 0), plain = CodeEdCellPixels(Ed, 1, 0);
    EXPECT_GT(CodeEdInk(accented), CodeEdInk(plain)) << "no accent on the letter's cell";
    EXPECT_EQ(CodeEdCellPixels(Ed, 0, 1), CodeEdCellPixels(Ed, 1, 1)) << "the x is not in the second cell";
    Ed->PlaceCaret(1, 1);
    Play("{End}");
    EXPECT_EQ(Ed->CaretPos().x, 3);
    Play("{Left}{Back}");
    EXPECT_EQ(Ed->Line(0), "x");
    EXPECT_EQ(Ed->CaretPos().x, 1);
    // A mark typed after a letter joins its cell; the caret stands after both.
    InjectText("a");
    InjectText("\xCC\x88");
    Run();
    EXPECT_EQ(Ed->Line(0), "a\xCC\x88x");
    EXPECT_EQ(Ed->CaretPos().x, 2);
    Play("{S-Left}{C-C}");
    EXPECT_EQ(Ed->SelText(), "a\xCC\x88");
  }
}

// An emoji is drawn from an installed face that has it, within its cell, not as the box of a
// character no face has.
TEST_F(CodeEditorTest, AnEmojiIsDrawnFromAFaceThatHasIt) {
  for (const char* font : {"Courier New", "DejaVu Sans Mono"}) {
    SCOPED_TRACE(font);
    Ed->Font()->SetName(font);
    // U+1F600 and U+1F609 (of the installed faces only DejaVu Sans has them), then a private-use
    // character of plane 16 that no face has.
    SetText("\xF0\x9F\x98\x80x\n\xF0\x9F\x98\x89x\n\xF4\x8F\xBF\xBDx\nxx");
    Run();
    HideCaret(Ed->Handle());
    const std::vector<std::string> none = CodeEdCellPixels(Ed, 2, 0);
    for (int row : {0, 1}) {
      SCOPED_TRACE(row);
      const std::vector<std::string> emoji = CodeEdCellPixels(Ed, row, 0);
      EXPECT_GT(CodeEdInk(emoji), 10);
      EXPECT_NE(emoji, none) << "drawn as the missing-character box";
      EXPECT_EQ(CodeEdCellPixels(Ed, row, 1), CodeEdCellPixels(Ed, 3, 1)) << "the x is not in the second cell";
    }
  }
}
