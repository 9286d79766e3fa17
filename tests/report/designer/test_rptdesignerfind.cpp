// Find and replace of the designer window, on the code tab and on a page's text objects: every
// route ends after one pass over the text, also when the replacement holds the searched text
// (it is never searched again), replaces exactly what a plain left-to-right replacement gives,
// and an undo brings back the text from before a whole "All" in one step.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "platform/rtl/textsearch.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/menus.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/core/rptres.h"
#include "report/core/rptview.h"
#include "report/designer/rptcodeeditor.h"
#include "report/designer/rptdesigner.h"
#include "tests/report/designer/designerwindowtest.h"
#include "tests/report/designer/settingshome.h"
#include "tests/support/keys.h"

namespace {

// The characters of a UTF-8 text, each as its bytes (a byte that starts no character alone).
std::vector<std::string> FindTestChars(const std::string& S) {
  std::vector<std::string> r;
  for (size_t i = 0; i < S.size();) {
    const unsigned char c = static_cast<unsigned char>(S[i]);
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (i + n > S.size()) n = 1;
    r.push_back(S.substr(i, n));
    i += n;
  }
  return r;
}

// What replacing every match from the left, each after the previous one, makes of Text, and
// how many matches there were: character by character, each character upper-cased on its own
// when the case does not matter.
struct FindTestReplaced {
  std::string Text;
  int Matches = 0;
};
FindTestReplaced FindTestReference(const std::string& Text, const std::string& What, const std::string& With,
                                   bool MatchCase) {
  auto fold = [MatchCase](const std::string& C) { return MatchCase ? C : AnsiUpperCase(C); };
  const std::vector<std::string> t = FindTestChars(Text), w = FindTestChars(What);
  FindTestReplaced r;
  for (size_t i = 0; i < t.size();) {
    bool match = i + w.size() <= t.size();
    for (size_t k = 0; match && k < w.size(); ++k) match = fold(t[i + k]) == fold(w[k]);
    if (match) {
      r.Text += With;
      ++r.Matches;
      i += w.size();
    } else {
      r.Text += t[i++];
    }
  }
  return r;
}

struct FindTestCase {
  const char* Text;
  const char* What;
  const char* With;  // holds What (in its case or another) in every case
  bool MatchCase;
};

// Replacements holding their search text, in Latin, Chinese and emoji, across line ends, with a
// character whose upper case is shorter than itself before the match, and case-blind ones where
// the replacement matches only when folded.
const FindTestCase kFindTestCases[] = {
    {"aaa", "a", "aa", true},
    {"aaa", "a", "aa", false},
    {"xAxa ya", "a", "aA", false},
    {"abab\r\nbaba", "ab", "abab", true},
    {"中文中文\r\n中", "中", "中中", true},
    {"中文，中文。", "文", "文中文", false},
    {"表情😀表😀", "😀", "😀😀", true},
    {"one b\r\na two b\r\na", "b\r\na", "b\r\nab\r\na", true},
    {"ıxa ıXa", "A", "AA", false},
    {"Straße strasse", "s", "ss", false},
};

class DesignerFindTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetInputState();
    Settings = std::make_unique<TSettingsHome>();
    Report = std::make_unique<TrptReport>(nullptr);
    Report->EngineOptions()->SilentMode = true;
    auto* page = new TrptReportPage(Report.get());
    page->SetName("Page1");
    page->SetParent(Report.get());
    auto* band = new TrptMasterData(Report.get());
    band->SetName("Rows");
    band->SetParent(page);
    band->SetBounds(0, 40, 700, 100);
    for (int i = 1; i <= 3; ++i) {
      auto* m = new TrptMemoView(Report.get());
      m->SetName("Memo" + std::to_string(i));
      m->SetParent(band);
      m->SetBounds(10, 2 + 30 * (i - 1), 300, 20);
    }
    Form = std::make_unique<TrptDesignerForm>(nullptr, Report.get());
    Form->SetBounds(0, 0, 1100, 900);
    Form->Show();
    Pump();
    // Every edit of the code editor is counted; past the bound a replace-all is stopped, so a
    // pass that does not end fails here instead of running for ever.
    const TNotifyEvent previous = Form->CodeWindow->OnTextEdit;
    Form->CodeWindow->OnTextEdit = [this, previous](TObject* Sender) {
      if (previous) previous(Sender);
      if (++Edits > EditBound) Form->FindReplaceAll = false;
    };
  }
  void TearDown() override {
    for (TTimer* t : DesignerLaterTimers()) delete t;
    DesignerLaterTimers().clear();
    Form.reset();
    Report.reset();
    Pump();
    ResetInputState();
    Settings.reset();
  }
  void Pump() { Application()->ProcessMessages(); }
  TrptMemoView* Memo(int I) { return dynamic_cast<TrptMemoView*>(Report->FindObject("Memo" + std::to_string(I))); }

  // Starts a search as the dialog's OK does.
  void Start(const FindTestCase& C, bool All) {
    Form->FindTextValue = C.What;
    Form->ReplaceTextValue = C.With;
    Form->FindCaseSensitive = C.MatchCase;
    Form->FindReplace = true;
    Form->FindReplaceAll = All;
    Form->FindPosition = 0;
    Form->FindNextMI->SetEnabled(true);
  }
  // Answers the next box with Enter (its text into *Text) once it is up: a loop turned before
  // the box shows (a busy machine) waits for the next turn instead of sending the Enter to the
  // design surface, where it would open the text editor and wait for ever.
  void AnswerBox(std::string* Text) {
    DesignerLater([this, Text] {
      if (Screen()->ActiveForm() == Form.get()) {
        AnswerBox(Text);
        return;
      }
      *Text = ActiveBoxText();
      Key(VK_RETURN);
    });
  }
  // Replacing one by one: Find Next, each question answered Yes, until the not-found box or
  // Bound steps. Answers the steps that found something.
  int OneByOne(int Bound) {
    const std::string notFound = Format(rptGet("dsTextNotFound"), {Form->FindTextValue});
    int steps = 0;
    for (; steps <= Bound; ++steps) {
      std::string box;
      AnswerBox(&box);
      Form->FindNextMIClick();
      Pump();
      if (box == notFound) break;
    }
    return steps;
  }

  std::unique_ptr<TSettingsHome> Settings;
  std::unique_ptr<TrptReport> Report;
  std::unique_ptr<TrptDesignerForm> Form;
  int Edits = 0;
  int EditBound = 0;
};

// The code tab: "All" from the top, "All" from a caret inside the text, and Yes one match at a
// time; each replaces every match once and ends: "All" in one edit, Yes in one per match.
TEST_F(DesignerFindTest, ReplacingOnTheCodeTabEndsAfterOnePass) {
  Form->SetPage(nullptr);
  ASSERT_EQ(Form->Page, nullptr);
  for (const FindTestCase& c : kFindTestCases) {
    const std::vector<std::string> chars = FindTestChars(c.Text);
    // From the top, and from the caret at the text's middle character (its 1-based byte).
    std::string head;
    for (size_t i = 0; i < chars.size() / 2; ++i) head += chars[i];
    for (const std::string& before : {std::string(), head}) {
      const std::string rest = std::string(c.Text).substr(before.size());
      const FindTestReplaced want = FindTestReference(rest, c.What, c.With, c.MatchCase);
      ASSERT_GT(want.Matches, 0) << c.Text;
      for (bool all : {true, false}) {
        SCOPED_TRACE(std::string(c.Text) + " / " + c.What + " -> " + c.With + (all ? ", All" : ", one by one") +
                     (before.empty() ? ", from the top" : ", from the caret"));
        Form->CodeWindow->SetLinesText(c.Text);
        ASSERT_EQ(Form->CodeWindow->Text(), c.Text);
        Start(c, all);
        Form->FindPosition = static_cast<int>(before.size()) + 1;
        Edits = 0;
        EditBound = static_cast<int>(chars.size()) + 1;
        if (all) {
          Form->FindText();
          Pump();
        } else {
          EXPECT_EQ(OneByOne(EditBound), want.Matches);
        }
        // "All" writes the text back once; Yes once per match.
        EXPECT_EQ(Edits, all ? 1 : want.Matches);
        EXPECT_EQ(Form->CodeWindow->Text(), before + want.Text);
      }
    }
  }
}

// A page's text objects: "All" and Yes one object at a time replace every match of each object
// once, and the search ends after the last object.
TEST_F(DesignerFindTest, ReplacingInTheTextObjectsOfAPageEndsAfterOnePass) {
  // A text object's lines end in LF.
  auto lf = [](std::string S) {
    for (size_t at; (at = S.find("\r\n")) != std::string::npos;) S.erase(at, 1);
    return S;
  };
  for (const FindTestCase& crlf : kFindTestCases) {
    const std::string text = lf(crlf.Text), what = lf(crlf.What), with = lf(crlf.With);
    const FindTestCase c{text.c_str(), what.c_str(), with.c_str(), crlf.MatchCase};
    for (bool all : {true, false}) {
      SCOPED_TRACE(std::string(c.Text) + " / " + c.What + " -> " + c.With + (all ? ", All" : ", one by one"));
      Form->SetPage(Report->PageAt(0));
      ASSERT_NE(Form->Page, nullptr);
      // Two objects hold the text, the one between them does not.
      Memo(1)->SetText(c.Text);
      Memo(2)->SetText("-");
      Memo(3)->SetText(std::string(c.Text) + "\n" + c.Text);
      std::vector<FindTestReplaced> want;
      for (int i = 1; i <= 3; ++i) want.push_back(FindTestReference(Memo(i)->Text(), c.What, c.With, c.MatchCase));
      ASSERT_GT(want[0].Matches, 0);
      Start(c, all);
      if (all) {
        // A box shown by mistake (nothing found) is answered rather than waited for.
        DesignerLater([this] {
          if (Screen()->ActiveForm() != Form.get()) Key(VK_RETURN);
        });
        Form->FindText();
        Pump();
      } else {
        EXPECT_EQ(OneByOne(static_cast<int>(Form->Objects.size()) + 1), 2);
      }
      for (int i = 1; i <= 3; ++i) EXPECT_EQ(Memo(i)->Text(), want[static_cast<size_t>(i - 1)].Text) << i;
    }
  }
}

// One undo after a whole "All" brings back the text from before it: on the code tab (the
// editor's undo) and on a page (the designer's undo of the report).
TEST_F(DesignerFindTest, OneUndoTakesBackAWholeReplaceAll) {
  const FindTestCase c{"aaa\r\nb 中a", "a", "aa", true};
  Form->SetPage(nullptr);
  Form->CodeWindow->SetLinesText(c.Text);
  Start(c, true);
  EditBound = 100;
  Form->FindText();
  Pump();
  ASSERT_EQ(Form->CodeWindow->Text(), FindTestReference(c.Text, c.What, c.With, true).Text);
  Form->UndoCmdExecute();
  EXPECT_EQ(Form->CodeWindow->Text(), c.Text);

  Form->SetPage(Report->PageAt(0));
  Memo(1)->SetText(c.Text);
  Memo(3)->SetText(c.Text);
  Form->SetModified(true);
  const std::string one = Memo(1)->Text(), three = Memo(3)->Text();
  Start(c, true);
  Form->FindText();
  Pump();
  ASSERT_NE(Memo(1)->Text(), one);
  ASSERT_NE(Memo(3)->Text(), three);
  Form->UndoCmdExecute();
  Pump();
  EXPECT_EQ(Memo(1)->Text(), one);
  EXPECT_EQ(Memo(3)->Text(), three);
}

// Text typed into the code editor is one undo step and a replacement made after it another: a
// search moves the caret as a navigation key does. One undo after "All" gives back what was
// typed, the next one what was there before the typing; a replacement answered Yes is its own
// step too, and typing over a found match does not join the typing before the search.
TEST_F(DesignerFindTest, ReplacingAfterTypingIsAnUndoStepOfItsOwn) {
  Form->SetPage(nullptr);
  struct Step {
    const char* Typed;
    const char* What;
    const char* With;
    bool All;
  } steps[] = {{"aaa", "a", "aa", true}, {"中😀中", "中", "中中", true}, {"ab ab", "ab", "xab", false}};
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.Typed) + (s.All ? ", All" : ", Yes"));
    Form->CodeWindow->SetLinesText("begin");
    Form->CodeWindow->PlaceCaret(6, 1);
    Form->CodeWindow->SetFocus();
    InjectText(s.Typed);
    Pump();
    const std::string typed = std::string("begin") + s.Typed;
    ASSERT_EQ(Form->CodeWindow->Text(), typed);
    Start(FindTestCase{s.What, s.What, s.With, true}, s.All);
    Form->FindPosition = 1;
    EditBound = 100;
    if (s.All) {
      Form->FindText();
    } else {
      std::string box;
      AnswerBox(&box);
      Form->FindNextMIClick();
    }
    Pump();
    ASSERT_NE(Form->CodeWindow->Text(), typed);
    Form->UndoCmdExecute();
    EXPECT_EQ(Form->CodeWindow->Text(), typed);
    Form->UndoCmdExecute();
    EXPECT_EQ(Form->CodeWindow->Text(), "begin");
  }
  // Find (no replacement), then a character typed over the match.
  Form->CodeWindow->SetLinesText("x");
  Form->CodeWindow->PlaceCaret(2, 1);
  Form->CodeWindow->SetFocus();
  InjectText("yz");
  Pump();
  int at = 1;
  ASSERT_TRUE(Form->CodeWindow->Find("y", true, at));
  InjectText("Q");
  Pump();
  ASSERT_EQ(Form->CodeWindow->Text(), "xQz");
  Form->CodeWindow->Undo();
  EXPECT_EQ(Form->CodeWindow->Text(), "xyz");
}

// As a person does it on the code tab: Ctrl+R, the search text, Tab, a replacement holding it,
// Enter, and "All" to the question. The window comes back with every match replaced once.
TEST_F(DesignerFindTest, ReplaceAllFromTheDialogOnTheCodeTab) {
  Form->SetPage(nullptr);
  struct Typed {
    const char* Text;
    const char* What;
    const char* With;
  } typed[] = {{"aaa", "a", "aa"}, {"中文中文", "中", "中中"}};
  for (const Typed& t : typed) {
    SCOPED_TRACE(t.Text);
    Form->CodeWindow->SetLinesText(t.Text);
    Form->CodeWindow->PlaceCaret(1, 1);
    Edits = 0;
    EditBound = static_cast<int>(FindTestChars(t.Text).size()) + 1;
    DesignerLater([&t] {
      InjectText(t.What);
      Key(VK_TAB);
      InjectText(t.With);
      Key(VK_RETURN);
      DesignerLater([] {
        for (int i = 0; i < 3; ++i) Key(VK_TAB);
        Key(VK_SPACE);
      });
    });
    InjectKey(VK_CONTROL, true);
    Key('R');
    InjectKey(VK_CONTROL, false);
    Pump();
    const FindTestReplaced want = FindTestReference(t.Text, t.What, t.With, true);
    EXPECT_EQ(Edits, 1);
    EXPECT_EQ(Form->CodeWindow->Text(), want.Text);
  }
}

// ---- every route against a plain reference, with full case folding ----

// The characters of a UTF-8 text as the well-formed sequences they are (the texts here are
// well formed).
std::vector<std::string> RouteTestChars(const std::string& S) { return FindTestChars(S); }

// The plain reference: from the left, at each character the shortest run of whole characters
// whose folding (each character folded alone) equals the folded search text is replaced.
FindTestReplaced RouteTestReference(const std::string& Text, const std::string& What, const std::string& With,
                                    bool MatchCase) {
  const std::vector<std::string> t = RouteTestChars(Text);
  const std::string what = MatchCase ? What : CaseFolded(What);
  FindTestReplaced r;
  for (size_t i = 0; i < t.size();) {
    std::string run;
    size_t j = i;
    bool match = false;
    while (j < t.size() && run.size() < what.size()) {
      run += MatchCase ? t[j] : CaseFolded(t[j]);
      ++j;
      match = run == what;
    }
    if (match && !what.empty()) {
      r.Text += With;
      ++r.Matches;
      i = j;
    } else {
      r.Text += t[i++];
    }
  }
  return r;
}

class DesignerFindRoutesTest : public DesignerFindTest {
protected:
  void TearDown() override {
    DesignerFindTest::TearDown();
    std::error_code ec;
    if (!Dir.empty()) std::filesystem::remove_all(Dir, ec);
  }
  // A copy of a report of the tests' data in a folder of the test's own, opened in the window.
  std::string OpenCopy(const std::string& Name) {
    if (Dir.empty()) {
      Dir = std::filesystem::temp_directory_path() /
            ("rptfind_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
      std::filesystem::create_directories(Dir);
    }
    const char* src = std::getenv("ORVANTA_SOURCE_DIR");
    EXPECT_NE(src, nullptr);
    const std::filesystem::path file = Dir / Name;
    std::filesystem::copy_file(std::filesystem::path(src ? src : ".") / "tests/report/designer/data" / Name, file,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    Form->OpenReport(file.string(), false);
    Pump();
    return file.string();
  }
  std::filesystem::path Dir;
};

// The lines of a report's script, joined by CR LF.
std::string RouteTestScript(TrptReport* R) {
  std::string s;
  for (int i = 0; i < R->ScriptText()->Count(); ++i) s += (i ? "\r\n" : "") + R->ScriptText()->Get(i);
  return s;
}

// The reports of the issue, each replaced as a user does it and saved: the file read back
// holds what a plain replacement gives. Letters whose folding differs in length from them
// (a dotted capital I, a capital sharp s, a final sigma), an "e" with an accent written after
// it, and a caret in the space past the end of the first line.
TEST_F(DesignerFindRoutesTest, ReportsReplacedAndSavedHoldWhatAPlainReplacementGives) {
  struct Case {
    const char* File;
    bool OnPage;
    const char* What;
    const char* With;
    bool MatchCase;
    int Right;  // on the code tab: Ctrl+Home, End and Right this often before the search
    std::vector<std::pair<std::string, std::string>> Want;  // object and text ("" the script)
  };
  const std::string e = "e\xCC\x81";  // an "e" with the accent written after it
  const Case cases[] = {
      {"find-case-folding.rp3", true, "ärger", "X", false, -1,
       {{"M1", "İstanbul X"}, {"M2", "STRAẞE X"}, {"M3", "ὁδός Σ"}, {"M4", "5 K Käse X"},
        {"M5", "ſoll X"}, {"M6", "ǅ X"}}},
      {"find-case-folding.rp3", true, "σ", "s", false, -1, {{"M3", "ὁδόs s"}, {"M1", "İstanbul Ärger"}}},
      {"find-case-folding.rp3", true, "ss", "_", false, -1, {{"M2", "STRA_E Ärger"}}},
      {"find-case-folding.rp3", false, "ärger", "X", false, -1,
       {{"", "İstanbul X\r\nSTRAẞE X\r\nὁδός Σ\r\n5 K Käse X\r\nſoll X\r\nǅ X\r\nend."}}},
      {"find-case-folding.rp3", false, "Σ", "s", false, -1,
       {{"", "İstanbul Ärger\r\nSTRAẞE Ärger\r\nὁδόs s\r\n5 K Käse ärger\r\nſoll Ärger\r\nǅ Ärger\r\nend."}}},
      {"replace-combining-marks.rp3", false, "e", "e", true, -1, {{"", "caf" + e + " n" + e + "e\r\nplain e\r\nend."}}},
      {"replace-combining-marks.rp3", false, "\xCC\x81", "", true, -1, {{"", "cafe nee\r\nplain e\r\nend."}}},
      {"replace-combining-marks.rp3", false, "e", "E", true, -1,
       {{"", "cafE\xCC\x81 nE\xCC\x81" "E\r\nplain E\r\nEnd."}}},
      {"replace-caret-past-line-end.rp3", false, "a", "Z", true, 10, {{"", "x\r\nZb\r\nZb\r\nZb\r\nend."}}},
      {"replace-caret-past-line-end.rp3", false, "a", "Z", true, 4, {{"", "x\r\nZb\r\nZb\r\nZb\r\nend."}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.File) + ": " + c.What + " -> " + c.With);
    const std::string file = OpenCopy(c.File);
    ASSERT_EQ(Report->FileName, file);
    if (c.OnPage) {
      Form->SetPage(Report->PageAt(0));
    } else {
      Form->SetPage(nullptr);
      Form->CodeWindow->SetFocus();
      Pump();
    }
    if (c.Right >= 0) {
      InjectKey(VK_CONTROL, true);
      Key(VK_HOME);
      InjectKey(VK_CONTROL, false);
      Key(VK_END);
      for (int i = 0; i < c.Right; ++i) Key(VK_RIGHT);
      Pump();
      ASSERT_EQ(Form->CodeWindow->CaretPos().x, 2 + c.Right);
      // Find alone from there finds the first line after it.
      Start(FindTestCase{c.What, c.What, c.With, c.MatchCase}, false);
      Form->FindReplace = false;
      Form->FindPosition = Form->CodeWindow->CaretOffset();
      Form->FindText();
      EXPECT_EQ(Form->CodeWindow->CaretPos().y, 2);
      EXPECT_EQ(Form->CodeWindow->SelText(), c.What);
      Form->CodeWindow->PlaceCaret(2 + c.Right, 1);
    }
    // Replace, All, as the dialog's OK starts it: from the caret on the code tab.
    Start(FindTestCase{c.What, c.What, c.With, c.MatchCase}, true);
    if (!c.OnPage) Form->FindPosition = c.Right >= 0 ? Form->CodeWindow->CaretOffset() : 0;
    Form->FindText();
    Pump();
    ASSERT_TRUE(Form->SaveReport(false, false));
    TrptReport saved(nullptr);
    ASSERT_TRUE(saved.LoadFromFile(file));
    for (const auto& [name, text] : c.Want) {
      if (name.empty()) {
        EXPECT_EQ(RouteTestScript(&saved), text);
      } else {
        auto* m = dynamic_cast<TrptMemoView*>(saved.FindObject(name));
        ASSERT_NE(m, nullptr) << name;
        std::string got = m->Text();  // its lines, each ending in LF
        if (!got.empty() && got.back() == '\n') got.pop_back();
        EXPECT_EQ(got, text) << name;
      }
    }
  }
}

// Blanks at a line's end are text: each is replaced, by "All" and by Yes, on the code tab and in
// a text object.
TEST_F(DesignerFindRoutesTest, BlanksAtALineEndAreAllReplaced) {
  for (bool all : {true, false}) {
    SCOPED_TRACE(all ? "All" : "Yes");
    Form->SetPage(nullptr);
    Form->CodeWindow->SetLinesText("a  \r\nb \r\nc");
    Start(FindTestCase{"", " ", "_", true}, all);
    EditBound = 100;
    if (all) Form->FindText();
    else EXPECT_EQ(OneByOne(10), 3);
    Pump();
    EXPECT_EQ(Form->CodeWindow->Text(), "a__\r\nb_\r\nc");

    Form->SetPage(Report->PageAt(0));
    Memo(1)->SetText("a  \nb ");
    Memo(2)->SetText("-");
    Memo(3)->SetText("-");
    const std::string before = Memo(1)->Text();  // the object's lines each end in LF
    ASSERT_EQ(before.substr(0, 6), "a  \nb ");
    Start(FindTestCase{"", " ", "_", true}, all);
    if (all) Form->FindText();
    else EXPECT_EQ(OneByOne(10), 1);
    Pump();
    EXPECT_EQ(Memo(1)->Text(), "a__\nb_" + before.substr(6));
  }
}

// Generated texts (Latin letters in both cases, letters whose folding is longer, Chinese, emoji,
// combining marks, blanks, line ends) and search texts from fixed seeds, replaced by "All" on
// the code tab and in a page's text objects, and one by one on the code tab: each route gives
// what the plain reference gives, "All" in one edit of the script and Yes in one per match.
TEST_F(DesignerFindRoutesTest, GeneratedTextsOnEveryRouteMatchThePlainReference) {
  const std::vector<std::string> alphabet = {
      "a", "A", "b", "e", "E", "s", "S", "i", "I", " ", " ", "\r\n", "ß", "ẞ", "İ", "ı", "σ", "ς", "Σ", "Ä",
      "ä", "中", "文", "😀", "👍", "\xCC\x81", "\xCC\x88", "ﬁ", "ǅ"};
  auto lf = [](std::string S) {
    for (size_t at; (at = S.find("\r\n")) != std::string::npos;) S.erase(at, 1);
    return S;
  };
  for (unsigned seed = 1; seed <= 48; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](size_t N) { return std::uniform_int_distribution<size_t>(0, N - 1)(rng); };
    std::string text = "x";
    for (size_t k = 0, n = 1 + pick(30); k < n; ++k) text += alphabet[pick(alphabet.size())];
    text += ".";  // a script's last line is never empty
    std::string what;
    if (pick(3) > 0) {
      // Characters of the text, a line end as one.
      std::vector<std::string> chars;
      for (const std::string& ch : RouteTestChars(text)) {
        if (ch == "\n" && !chars.empty() && chars.back() == "\r") chars.back() += ch;
        else chars.push_back(ch);
      }
      const size_t at = pick(chars.size());
      for (size_t k = at; k < chars.size() && k < at + 1 + pick(3); ++k) what += chars[k];
    } else {
      for (size_t k = 0, n = 1 + pick(2); k < n; ++k) what += alphabet[pick(alphabet.size())];
    }
    const std::string with = pick(3) == 0 ? std::string() : pick(2) ? what + "+" : std::string("-");
    const bool matchCase = pick(2) == 0;
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + text + " / " + what + " -> " + with);
    const FindTestReplaced want = RouteTestReference(text, what, with, matchCase);
    const FindTestCase c{text.c_str(), what.c_str(), with.c_str(), matchCase};

    // The code tab, All and one by one (the first seeds: each Yes is a question box).
    Form->SetPage(nullptr);
    for (bool all : {true, false}) {
      if (!all && seed > 16) break;
      SCOPED_TRACE(all ? "code tab, All" : "code tab, one by one");
      Form->CodeWindow->SetLinesText(text);
      ASSERT_EQ(Form->CodeWindow->Text(), text);
      Start(c, all);
      Edits = 0;
      EditBound = static_cast<int>(text.size()) + 2;
      if (want.Matches == 0) DesignerLater([this] {
          if (Screen()->ActiveForm() != Form.get()) Key(VK_RETURN);
        });
      if (all) {
        Form->FindText();
      } else {
        EXPECT_EQ(OneByOne(EditBound), want.Matches);
      }
      Pump();
      EXPECT_EQ(Form->CodeWindow->Text(), want.Text);
      EXPECT_EQ(Edits, all ? std::min(want.Matches, 1) : want.Matches);
    }

    // A page: the text in the first and the last object, All.
    SCOPED_TRACE("page, All");
    Form->SetPage(Report->PageAt(0));
    Memo(1)->SetText(lf(text));
    Memo(2)->SetText("-");
    Memo(3)->SetText(lf(text));
    const std::string whatLf = lf(what), withLf = lf(with);
    Start(FindTestCase{"", whatLf.c_str(), withLf.c_str(), matchCase}, true);
    const FindTestReplaced wantLf = RouteTestReference(Memo(1)->Text(), lf(what), lf(with), matchCase);
    if (wantLf.Matches == 0) DesignerLater([this] {
        if (Screen()->ActiveForm() != Form.get()) Key(VK_RETURN);
      });
    Form->FindText();
    Pump();
    // The replaced text as an object keeps it (its lines each ending in LF).
    TrptMemoView kept(nullptr);
    kept.SetText(wantLf.Text);
    EXPECT_EQ(Memo(1)->Text(), kept.Text());
    EXPECT_EQ(Memo(3)->Text(), kept.Text());
  }
}

// A long "All" looks for Escape now and then: an Escape waiting stops it with the text whole as
// it was (nothing written, not modified); another key waiting does not stop it and is typed
// after the whole replacement. On a page of many objects likewise.
TEST_F(DesignerFindRoutesTest, EscapeStopsALongReplacementWithTheTextWhole) {
  Form->SetPage(nullptr);
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "a b\r\n";
  text += "end.";
  Form->CodeWindow->SetLinesText(text);
  Form->CodeWindow->SetFocus();
  Pump();
  Form->SetModified(false);
  Start(FindTestCase{"", "a", "xa", true}, true);
  EditBound = 10;
  Key(VK_ESCAPE);
  Form->FindText();
  EXPECT_TRUE(Form->FindStopped);
  EXPECT_EQ(Edits, 0);
  EXPECT_FALSE(Form->Modified);
  Pump();
  EXPECT_EQ(Form->CodeWindow->Text(), text);

  InjectText("Q");
  Start(FindTestCase{"", "a", "xa", true}, true);
  Form->FindText();
  EXPECT_FALSE(Form->FindStopped);
  EXPECT_EQ(Edits, 1);
  std::string want = RouteTestReference(text, "a", "xa", true).Text;
  ASSERT_EQ(Form->CodeWindow->Text(), want);  // the Q still waits
  Pump();
  want.insert(want.rfind("xa") + 2, "Q");
  EXPECT_EQ(Form->CodeWindow->Text(), want);

  // A page of 700 text objects.
  Form->SetPage(Report->PageAt(0));
  auto* band = Memo(1)->Parent();
  for (int i = 4; i <= 700; ++i) {
    auto* m = new TrptMemoView(Report.get());
    m->SetName("Memo" + std::to_string(i));
    m->SetParent(band);
    m->SetBounds(10, 2, 300, 20);
  }
  Form->SetPage(nullptr);
  Form->SetPage(Report->PageAt(0));
  for (int i = 1; i <= 700; ++i) Memo(i)->SetText("a b");
  Form->SetModified(false);
  Form->Workspace->SetFocus();
  Pump();
  Start(FindTestCase{"", "a", "xa", true}, true);
  Key(VK_ESCAPE);
  Form->FindText();
  EXPECT_TRUE(Form->FindStopped);
  EXPECT_FALSE(Form->Modified);
  for (int i = 1; i <= 700; ++i) ASSERT_EQ(Memo(i)->Text(), "a b\n") << i;
  Pump();
  Start(FindTestCase{"", "a", "xa", true}, true);
  Form->FindText();
  EXPECT_FALSE(Form->FindStopped);
  EXPECT_TRUE(Form->Modified);
  for (int i = 1; i <= 700; ++i) ASSERT_EQ(Memo(i)->Text(), "xa b\n") << i;
}

// An "All" on the code tab whose search is short (a text of less than one step of the search's
// progress) but whose written text is long: an Escape waiting while the new text is made (as
// the only key, or behind another) stops the write-back, and the text is exactly what it was,
// not modified, with no undo step; the key typed before the Escape is typed after. Without an
// Escape the same "All" is written back whole.
TEST_F(DesignerFindRoutesTest, EscapeStopsTheWriteBackOfALongReplacement) {
  Form->SetPage(nullptr);
  std::string text = "begin\r\n";
  for (int i = 0; i < 600; ++i) text += std::string(90, 'a') + "\r\n";
  text += "end.";
  ASSERT_LT(text.size(), size_t(1) << 16);  // the search itself never stops to look
  Form->CodeWindow->SetLinesText(text);
  Form->CodeWindow->SetFocus();
  Pump();
  const char* const with = "[0123456789abcdef]";
  const int undoSteps = Form->CodeWindow->UndoCount();
  for (const bool keyFirst : {false, true}) {
    SCOPED_TRACE(keyFirst ? "a key before the Escape" : "the Escape alone");
    Form->SetModified(false);
    Edits = 0;
    Start(FindTestCase{"", "a", with, true}, true);
    EditBound = 10;
    if (keyFirst) Key(VK_F11);  // a key that types nothing
    Key(VK_ESCAPE);
    Form->FindText();
    EXPECT_TRUE(Form->FindStopped);
    EXPECT_EQ(Edits, 0);
    EXPECT_FALSE(Form->Modified);
    EXPECT_EQ(Form->CodeWindow->Text(), text);
    EXPECT_EQ(Form->CodeWindow->UndoCount(), undoSteps);
    MSG m;
    EXPECT_EQ(PeekMessage(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE) == TRUE, keyFirst);
    if (keyFirst) {
      EXPECT_EQ(m.wParam, static_cast<WPARAM>(VK_F11));
    }
    Pump();
    EXPECT_EQ(Form->CodeWindow->Text(), text);
  }
  Start(FindTestCase{"", "a", with, true}, true);
  Form->FindText();
  EXPECT_FALSE(Form->FindStopped);
  EXPECT_EQ(Edits, 1);
  EXPECT_TRUE(Form->Modified);
  EXPECT_EQ(Form->CodeWindow->Text(), RouteTestReference(text, "a", with, true).Text);
}

// A replace-all of the code editor stopped at any of the times it asks whether to go on (in the
// search, while its write-back is made, or as that is put in place) leaves the text, caret and
// undo steps exactly as they were; never stopped, it writes the whole replacement back.
TEST_F(DesignerFindRoutesTest, AReplaceAllStoppedAnywhereLeavesTheTextAsItWas) {
  Form->SetPage(nullptr);
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "abc d \xE6\x96\x87 ab\r\n";
  text += "end.";
  TrptSyntaxMemo* code = Form->CodeWindow;
  code->SetLinesText(text);
  Pump();
  code->PlaceCaret(3, 2);
  const POINT caret = code->CaretPos();
  const std::vector<std::string> colours = code->ClassMap();
  TTextSearch search("ab", true);
  search.ProgressStep = 4096;
  int asked = 0, stopAt = 0;
  search.Progress = [&](size_t, size_t) { return ++asked != stopAt; };
  // Never stopped: how often it asks.
  EXPECT_EQ(code->ReplaceAll(search, "[x]", 1), 6000);
  const int times = asked;
  ASSERT_GT(times, 10);
  const std::string replaced = code->Text();
  EXPECT_EQ(replaced, RouteTestReference(text, "ab", "[x]", true).Text);
  for (int at = 1; at <= times; ++at) {
    SCOPED_TRACE(at);
    code->SetLinesText(text);
    code->PlaceCaret(caret.x, caret.y);
    code->Modified = false;
    asked = 0;
    stopAt = at;
    ASSERT_EQ(code->ReplaceAll(search, "[x]", 1), -1);
    ASSERT_EQ(code->Text(), text);
    EXPECT_FALSE(code->Modified);
    EXPECT_EQ(code->UndoCount(), 0);  // the text was set anew: no steps
    EXPECT_EQ(code->CaretPos().x, caret.x);
    EXPECT_EQ(code->CaretPos().y, caret.y);
    ASSERT_EQ(code->ClassMap(), colours);  // coloured as it shows
  }
}

// A long search's step: the status bar shows how far it is and the window is painted; an Escape
// waiting as the first key is taken and answers stop; after the search the status bar shows
// what it showed before.
TEST_F(DesignerFindRoutesTest, ALongSearchShowsHowFarItIsAndStopsOnEscape) {
  Form->SetPage(nullptr);
  Form->CodeWindow->SetFocus();
  Pump();
  Form->FindTextValue = "abc";
  Form->CodeWindow->Invalidate();
  EXPECT_TRUE(Form->FindWorkGoesOn(25, 100));
  EXPECT_EQ(Form->StatusBar->Panels(2).Text, "abc: 25%");
  EXPECT_FALSE(Form->FindStopped);
  // Painted: nothing waits to be painted any more.
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  Key(VK_ESCAPE);
  EXPECT_FALSE(Form->FindWorkGoesOn(50, 100));
  EXPECT_TRUE(Form->FindStopped);
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
  // Another key first: the search goes on and the key waits.
  Key('Q');
  EXPECT_TRUE(Form->FindWorkGoesOn(75, 100));
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
  EXPECT_EQ(m.wParam, static_cast<WPARAM>('Q'));
  // An Escape behind it is seen and taken; the key before it still waits, alone.
  Form->FindStopped = false;
  Key(VK_ESCAPE);
  EXPECT_FALSE(Form->FindWorkGoesOn(80, 100));
  EXPECT_TRUE(Form->FindStopped);
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
  EXPECT_EQ(m.wParam, static_cast<WPARAM>('Q'));
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
  Form->FindStopped = false;
  Pump();
  // A whole search puts the status bar back.
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "abc d\r\n";
  Form->CodeWindow->SetLinesText(text + "end.");
  Form->StatusBar->Panels(2).Text = "shown before";
  Start(FindTestCase{"", "abc", "x", true}, true);
  Form->FindText();
  EXPECT_FALSE(Form->FindStopped);
  EXPECT_EQ(Form->StatusBar->Panels(2).Text, "shown before");
  EXPECT_EQ(Form->CodeWindow->Text().substr(0, 5), "x d\r\n");
}

}  // namespace
