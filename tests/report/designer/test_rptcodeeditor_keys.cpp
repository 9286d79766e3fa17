// The script editor's editing commands driven by injected keys and mouse: one table of (text,
// caret, keys) -> (text, caret), then bookmarks, paging, mouse selection, undo bounds and the
// search.
#include <string>

#include "codeeditortest.h"
#include "platform/vcl/clipbrd.h"

namespace {

struct CodeKeysCase {
  const char* Text;
  int Col, Line;
  const char* Keys;
  const char* Want;
  int WantCol, WantLine;
};

// Lines are separated by "\n"; trailing blanks are kept as the editor leaves them.
const CodeKeysCase kCodeKeysCases[] = {
    // typing and undo
    {"", 1, 1, "abc", "abc", 4, 1},
    {"x", 2, 1, "abc{C-Z}", "x", 2, 1},
    {"x", 2, 1, "ab{Left}c{C-Z}", "xab", 3, 1},
    {"x", 2, 1, "ab{Left}c{C-Z}{C-Z}", "x", 2, 1},
    {"ab", 5, 1, "c", "ab  c", 6, 1},
    // Tab: to the next multiple of eight, seven blanks from column 1
    {"", 1, 1, "{Tab}", "       ", 8, 1},
    {"abcdefgh", 9, 1, "{Tab}", "abcdefgh       ", 16, 1},
    {"abcdefg", 8, 1, "{Tab}", "abcdefg        ", 16, 1},
    // Enter keeps the indentation; with a modifier it is swallowed
    {"  abc", 6, 1, "{Enter}", "  abc\n  ", 3, 2},
    {"abcdef", 4, 1, "{Enter}", "abc\ndef", 1, 2},
    {"    foo", 5, 1, "{Enter}", "    \n    foo", 5, 2},
    {"ab", 2, 1, "{C-Enter}", "ab", 2, 1},
    {"ab", 3, 1, "{Enter}{C-Z}", "ab", 3, 1},
    // Backspace
    {"abc", 3, 1, "{Back}", "ac", 2, 1},
    {"ab  \ncd", 1, 2, "{Back}", "abcd", 3, 1},
    {"a\n  b\n      c", 7, 3, "{Back}", "a\n  b\n  c", 3, 3},
    {"a\n  b\n      c", 7, 3, "{Back}{Back}", "a\n  b\nc", 1, 3},
    {"ab", 6, 1, "{Back}", "ab", 5, 1},
    {"abc", 1, 1, "{Back}", "abc", 1, 1},
    {"abc", 3, 1, "{Back}{Back}{C-Z}", "ac", 2, 1},
    // Delete
    {"abc", 2, 1, "{Del}", "ac", 2, 1},
    {"ab\ncd", 5, 1, "{Del}", "ab  cd", 5, 1},
    {"hello", 1, 1, "{S-Right}{S-Right}{Del}", "llo", 1, 1},
    {"abc", 4, 1, "{Del}", "abc", 4, 1},
    // Ctrl+Y deletes the line
    {"a\nb\nc", 1, 2, "{C-Y}", "a\nc", 1, 2},
    {"a\nb", 2, 2, "{C-Y}", "a\n", 1, 2},
    {"a\nb\nc", 1, 2, "{C-Y}{C-Z}", "a\nb\nc", 1, 2},
    // navigation
    {"  abc  ", 3, 1, "{End}", "  abc  ", 6, 1},
    {"  abc", 4, 1, "{Home}", "  abc", 1, 1},
    {"a\nbcd", 1, 1, "{C-End}", "a\nbcd", 4, 2},
    {"a\nbcd", 3, 2, "{C-Home}", "a\nbcd", 1, 1},
    {"abc", 1, 1, "{Left}", "abc", 1, 1},
    {"abc", 1, 1, "{Right}{Right}{Right}{Right}", "abc", 5, 1},
    {"abcdef\na\nabcdef", 5, 1, "{Down}{Down}", "abcdef\na\nabcdef", 5, 3},
    {"a\nb", 1, 2, "{Down}{Up}{Up}{Up}", "a\nb", 1, 1},
    {"foo bar_1 baz", 14, 1, "{C-Left}", "foo bar_1 baz", 11, 1},
    {"foo bar_1 baz", 14, 1, "{C-Left}{C-Left}", "foo bar_1 baz", 5, 1},
    {"foo bar_1 baz", 1, 1, "{C-Right}", "foo bar_1 baz", 5, 1},
    {"foo bar_1 baz", 1, 1, "{C-Right}{C-Right}", "foo bar_1 baz", 11, 1},
    {"foo\n  bar", 4, 1, "{C-Right}", "foo\n  bar", 3, 2},
    {"ab cd", 20, 1, "{C-Left}", "ab cd", 4, 1},
    // selections replaced by typing
    {"hello", 1, 1, "{S-Right}{S-Right}X", "Xllo", 2, 1},
    {"hello", 6, 1, "{S-Home}X", "X", 2, 1},
    {"ab\ncd", 2, 1, "{S-Down}X", "aXd", 3, 1},
    {"ab\ncd", 1, 1, "{C-A}x", "x", 2, 1},
    {"ab\ncd", 3, 2, "{S-Up}{S-Left}{Back}", "a", 2, 1},
    // block indent (Ctrl+I) and unindent (Ctrl+U); a selection ending in column 1 leaves its
    // last line alone; Tab replaces a selection with blanks
    {"a\nb\nc", 1, 1, "{S-Down}{S-Down}{C-I}", "  a\n  b\nc", 1, 3},
    {"a\nb\nc", 1, 1, "{S-Down}{S-Down}{S-Right}{C-I}", "  a\n  b\n  c", 2, 3},
    {"    a\n  b", 1, 1, "{S-Down}{S-End}{C-U}", "  a\nb", 4, 2},
    {"   a\n\n b", 1, 1, "{C-End}{CS-Home}{C-U}", "  a\n\nb", 1, 1},
    {"a\nb", 1, 1, "{S-Down}{C-I}{C-Z}", "a\nb", 1, 2},
    {"ab", 1, 1, "{S-Right}{Tab}", "      b", 7, 1},
    // clipboard
    {"abc", 1, 1, "{S-Right}{C-C}{End}{C-V}", "abca", 5, 1},
    {"abc", 1, 1, "{S-Right}{C-X}{End}{C-V}", "bca", 4, 1},
    {"abc", 1, 1, "{S-Right}{C-Ins}{End}{S-Ins}", "abca", 5, 1},
    {"abc", 1, 1, "{S-Right}{S-Del}{End}{S-Ins}", "bca", 4, 1},
    {"ab\ncd", 2, 1, "{S-Down}{C-C}{C-End}{C-V}", "ab\ncdb\nc", 2, 3},
    // Ctrl+digit moves to a bookmark and types nothing
    {"a\nb\nc", 1, 3, "{CS-4}{C-Home}{C-4}", "a\nb\nc", 1, 3},
    {"a\nb\nc", 2, 1, "{C-4}", "a\nb\nc", 2, 1},
};

}  // namespace

TEST_F(CodeEditorTest, CommandsTable) {
  for (const CodeKeysCase& c : kCodeKeysCases) {
    Clipboard()->Clear();
    SetText(c.Text);
    Ed->PlaceCaret(c.Col, c.Line);
    for (int n = 0; n <= 9; ++n) Ed->SetBookmark(n, -1);
    Play(c.Keys);
    EXPECT_EQ(GetText(), c.Want) << "text \"" << c.Text << "\" keys " << c.Keys;
    EXPECT_EQ(Ed->CaretPos().x, c.WantCol) << "text \"" << c.Text << "\" keys " << c.Keys;
    EXPECT_EQ(Ed->CaretPos().y, c.WantLine) << "text \"" << c.Text << "\" keys " << c.Keys;
  }
}

TEST_F(CodeEditorTest, BookmarksSetMoveAndToggle) {
  SetText("one\ntwo\nthree\nfour");
  Ed->PlaceCaret(1, 2);
  Play("{CS-3}");
  EXPECT_EQ(Ed->Bookmark(3), 1);
  // Another slot on a line that has one already changes nothing; the same slot removes it.
  Play("{CS-5}");
  EXPECT_EQ(Ed->Bookmark(5), -1);
  EXPECT_EQ(Ed->Bookmark(3), 1);
  Play("{CS-3}");
  EXPECT_EQ(Ed->Bookmark(3), -1);
  // Setting a slot on another line moves it there.
  Play("{CS-3}");
  Ed->PlaceCaret(2, 4);
  Play("{CS-3}");
  EXPECT_EQ(Ed->Bookmark(3), 3);
  // Lines added above move it down; lines removed move it up.
  Ed->PlaceCaret(1, 1);
  Play("{End}{Enter}");
  EXPECT_EQ(Ed->Bookmark(3), 4);
  Ed->PlaceCaret(1, 2);
  Play("{C-Y}");
  EXPECT_EQ(Ed->Bookmark(3), 3);
  Ed->PlaceCaret(1, 3);
  Play("{Back}");
  EXPECT_EQ(Ed->Bookmark(3), 2);
  Ed->PlaceCaret(1, 1);
  Play("{C-3}");
  EXPECT_EQ(Ed->CaretPos().y, 3);
  // Slots above 9 do nothing.
  Ed->SetBookmark(10, 1);
  EXPECT_EQ(Ed->Bookmark(10), -1);
}

TEST_F(CodeEditorTest, PageUpAndPageDownMoveByAWindowOfLines) {
  std::string t;
  for (int i = 1; i <= 100; ++i) t += "line " + std::to_string(i) + (i < 100 ? "\n" : "");
  SetText(t);
  const int page = Ed->WindowSize().y;
  ASSERT_GT(page, 3);
  Play("{PgDn}");
  EXPECT_EQ(Ed->CaretPos().y, page);
  EXPECT_EQ(Ed->ScrollOffset().y, page - 1);
  Play("{PgDn}");
  EXPECT_EQ(Ed->CaretPos().y, 2 * page - 1);
  Play("{PgUp}");
  EXPECT_EQ(Ed->CaretPos().y, page);
  EXPECT_EQ(Ed->ScrollOffset().y, page - 1);
  Play("{PgUp}");
  EXPECT_EQ(Ed->CaretPos().y, 1);
  EXPECT_EQ(Ed->ScrollOffset().y, 0);
  // At the end both go to the last line.
  for (int i = 0; i < 20; ++i) Play("{PgDn}");
  EXPECT_EQ(Ed->CaretPos().y, 100);
  EXPECT_EQ(Ed->ScrollOffset().y, 99);
  // Shift extends the selection from where the caret was.
  Play("{C-Home}{S-PgDn}");
  EXPECT_TRUE(Ed->HasSelection());
  EXPECT_EQ(Ed->SelAnchor().y, 1);
  EXPECT_EQ(Ed->SelEndPoint().y, page);
}

TEST_F(CodeEditorTest, MouseClickDragAndDoubleClick) {
  SetText("alpha beta_2 gamma\nsecond line");
  Click(CellCentre(3, 2), true);
  Click(CellCentre(3, 2), false);
  EXPECT_EQ(Ed->CaretPos().x, 3);
  EXPECT_EQ(Ed->CaretPos().y, 2);
  EXPECT_FALSE(Ed->HasSelection());
  // Dragging selects from the press to the release.
  Click(CellCentre(2, 1), true);
  MoveTo(CellCentre(5, 1));
  MoveTo(CellCentre(7, 1));
  Click(CellCentre(7, 1), false);
  EXPECT_EQ(Ed->SelText(), "lpha ");
  // A double click on a word selects it, from any of its letters.
  AdvanceMessageClock(1000);
  Click(CellCentre(9, 1), true);
  Click(CellCentre(9, 1), false);
  Click(CellCentre(9, 1), true);
  Click(CellCentre(9, 1), false);
  EXPECT_EQ(Ed->SelText(), "beta_2");
  AdvanceMessageClock(1000);
  Click(CellCentre(7, 1), true);
  Click(CellCentre(7, 1), false);
  Click(CellCentre(7, 1), true);
  Click(CellCentre(7, 1), false);
  EXPECT_EQ(Ed->SelText(), "beta_2");
  // Typing replaces it.
  Play("x");
  EXPECT_EQ(GetText(), "alpha x gamma\nsecond line");
}

TEST_F(CodeEditorTest, UndoKeepsAtMostThirtyTwoSteps) {
  SetText("");
  for (int i = 0; i < 40; ++i) Play("a{Left}{Right}");
  EXPECT_EQ(Ed->UndoCount(), 32);
  for (int i = 0; i < 40; ++i) Play("{C-Z}");
  // The eight oldest steps are gone: the text of the ninth remains.
  EXPECT_EQ(GetText(), std::string(8, 'a'));
}

TEST_F(CodeEditorTest, FindSelectsEachMatchInTurn) {
  SetText("abab\nxABy");
  int start = 0;
  ASSERT_TRUE(Ed->Find("ab", true, start));
  EXPECT_EQ(Ed->CaretPos().x, 1);
  EXPECT_EQ(Ed->SelText(), "ab");
  // The adjacent second match is found too.
  ASSERT_TRUE(Ed->Find("ab", true, start));
  EXPECT_EQ(Ed->CaretPos().x, 3);
  EXPECT_EQ(Ed->CaretPos().y, 1);
  EXPECT_FALSE(Ed->Find("ab", true, start));
  start = 0;
  int found = 0;
  while (Ed->Find("ab", false, start)) ++found;
  EXPECT_EQ(found, 3);
  EXPECT_EQ(Ed->CaretPos().x, 2);
  EXPECT_EQ(Ed->CaretPos().y, 2);
  EXPECT_EQ(Ed->SelText(), "AB");
  // Find and replace as the designer does it.
  start = Ed->CaretOffset();
  Ed->SetSelText("cd");
  EXPECT_EQ(GetText(), "abab\nxcdy");
  // A text of one line is searched too.
  SetText("only one line");
  start = 0;
  ASSERT_TRUE(Ed->Find("ONE", false, start));
  EXPECT_EQ(Ed->CaretPos().x, 6);
  EXPECT_EQ(start, 9);
  EXPECT_FALSE(Ed->Find("missing", false, start));
}

// The selection is the text's own characters that matched: also when upper-casing changes the
// length of a character before the match (a dotless i becomes I), for a match that runs over a
// line end, and for Chinese and emoji; the next search starts right after the match.
TEST_F(CodeEditorTest, FindSelectsExactlyTheMatchedCharacters) {
  struct Case {
    const char* Text;
    const char* What;
    bool MatchCase;
    const char* Selected;
    int Column, Line;  // where the match starts
  } cases[] = {
      {"\xC4\xB1x\xC4\xB1ya", "A", false, "a", 5, 1},
      {"\xC4\xB1\xC4\xB1\xC4\xB1 ab", "B", false, "b", 6, 1},
      {"one b\na two", "b\r\na", true, "b\r\na", 5, 1},
      {"x\nline ONE\nline two", "E\r\nLINE", false, "E\r\nline", 8, 2},
      {"\xE4\xB8\xAD\xE6\x96\x87\xE4\xB8\xAD", "\xE6\x96\x87", true, "\xE6\x96\x87", 2, 1},
      {"a\xF0\x9F\x98\x80" "b", "\xF0\x9F\x98\x80" "B", false, "\xF0\x9F\x98\x80" "b", 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    SetText(c.Text);
    const std::string text = Ed->Text();
    int start = 0;
    ASSERT_TRUE(Ed->Find(c.What, c.MatchCase, start));
    EXPECT_EQ(Ed->SelText(), c.Selected);
    EXPECT_EQ(Ed->CaretPos().x, c.Column);
    EXPECT_EQ(Ed->CaretPos().y, c.Line);
    const int at = static_cast<int>(text.find(c.Selected)) + 1;
    EXPECT_EQ(Ed->CaretOffset(), at);
    EXPECT_EQ(start, at + static_cast<int>(std::string(c.Selected).size()));
    // Replacing the selection replaces the match, nothing beside it.
    Ed->SetSelText("<>");
    EXPECT_EQ(Ed->Text(), text.substr(0, static_cast<size_t>(at - 1)) + "<>" +
                              text.substr(static_cast<size_t>(at - 1) + std::string(c.Selected).size()));
  }
}

// Characters beyond ASCII typed from the keyboard (one WM_CHAR per character, its code point) go
// into the text whole, as pasting them does: Chinese, an accented letter and a character beyond
// the basic plane; typing over a selection replaces it and Ctrl+Z takes the typing back.
TEST_F(CodeEditorTest, TypedCharactersOfAnyScriptGoInWhole) {
  struct Case {
    const char* Typed;
    const char* Want;
  };
  const Case cases[] = {
      {"'Scripted \xE7\x8E\x8B\xE4\xBA\x94'", "'Scripted \xE7\x8E\x8B\xE4\xBA\x94'"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Want);
    SetText("");
    Ed->PlaceCaret(1, 1);
    InjectText(c.Typed);
    Run();
    EXPECT_EQ(GetText(), c.Want);
    // One column per character, whatever its bytes.
    int characters = 0;
    for (char ch : std::string(c.Want)) characters += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    EXPECT_EQ(Ed->CaretPos().x, 1 + characters);
  }
  SetText("x = 'old';");
  Ed->PlaceCaret(6, 1);
  Play("{S-Right}{S-Right}{S-Right}");
  InjectText("\xE5\xBC\xA0\xE4\xB8\x89");
  Run();
  EXPECT_EQ(GetText(), "x = '\xE5\xBC\xA0\xE4\xB8\x89';");
  Play("{C-Z}");
  EXPECT_EQ(GetText(), "x = 'old';");
}

// Editing text with characters of several bytes never splits one: every character is one column,
// so Backspace and Delete take the whole character, the arrows step over it, and Up, Down and
// Enter keep to the columns of characters.
TEST_F(CodeEditorTest, EditingKeysTakeWholeCharacters) {
  const std::string wang = "\xE7\x8E\x8B", wu = "\xE4\xBA\x94";
  struct Case {
    std::string Text;
    int Col, Line;
    const char* Keys;
    std::string Want;
    int WantCol, WantLine;
  };
  const Case cases[] = {
      {wang + wu, 3, 1, "{Back}", wang, 2, 1},
      {wang + wu, 3, 1, "{Back}{Back}", "", 1, 1},
      {wang + wu, 1, 1, "{Del}", wu, 1, 1},
      {"a" + wang + "b", 2, 1, "{Del}", "ab", 2, 1},
      {wang + wu, 3, 1, "{Left}", wang + wu, 2, 1},
      {wang + wu, 1, 1, "{Right}{Right}", wang + wu, 3, 1},
      {wang + wu, 1, 1, "{S-Right}{Del}", wu, 1, 1},
      {wang + wu, 1, 1, "{End}", wang + wu, 3, 1},
      {"abcdef\n" + wang + wu, 2, 1, "{Down}", "abcdef\n" + wang + wu, 2, 2},
      {"abcdef\n" + wang + wu, 2, 1, "{Down}x", "abcdef\n" + wang + "x" + wu, 3, 2},
      {wang + wu + "z", 2, 1, "{Enter}", wang + "\n" + wu + "z", 1, 2},
      {"x " + wang + wu + " y", 6, 1, "{C-Left}", "x " + wang + wu + " y", 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys);
    SetText(c.Text);
    Ed->PlaceCaret(c.Col, c.Line);
    Play(c.Keys);
    EXPECT_EQ(GetText(), c.Want);
    EXPECT_EQ(Ed->CaretPos().x, c.WantCol);
    EXPECT_EQ(Ed->CaretPos().y, c.WantLine);
  }
}
