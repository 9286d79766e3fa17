// Find and replace of the designer window, on the code tab and on a page's text objects: every
// route ends after one pass over the text, also when the replacement holds the searched text
// (it is never searched again), replaces exactly what a plain left-to-right replacement gives,
// and an undo brings back the text from before a whole "All" in one step.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"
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

}  // namespace
