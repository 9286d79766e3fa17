// The evaluate window: values shown in their written form, Enter evaluating in the script the
// window was given, the selection kept on the expression, Escape closing it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/vcl/extctrls.h"
#include "platform/win/winuser.h"
#include "report/core/rptres.h"
#include "report/designer/rptdesigntexts.h"
#include "report/designer/rptevaluate.h"
#include "script/sc_iinterpreter.h"

namespace {

// Runs F once the modal loop is running.
void EvalLater(std::function<void()> F) {
  // The application owns the timer, so it lives on after this function returns and can fire inside
  // the modal loop.
  auto* t = new TTimer(Application());
  t->SetInterval(1);
  t->SetOnTimer([t, F](TObject*) {
    // A timer repeats until it is disabled, so it is switched off before F, which may itself take
    // time or queue the next step.
    t->SetEnabled(false);
    F();
  });
}

void Press(UINT Vk) {
  InjectKey(Vk, true);
  InjectKey(Vk, false);
}

class EvaluateTest : public ::testing::Test {
protected:
  // The script is compiled and run once so that its variables hold values for the window to read:
  // a and b are equal and s is 'pic'.
  void SetUp() override {
    ResetInputState();
    Script.Parent = scGlobalScript();
    Script.SetText("var a, b: Integer; s: String; begin a := 5; b := 5; s := 'pic'; end.");
    ASSERT_TRUE(Script.Compile()) << Script.ErrorText;
    Script.Execute();
  }
  void TearDown() override {
    // Messages still waiting are handled before the input state is reset, so that they do not
    // reach the next test.
    Application()->ProcessMessages();
    ResetInputState();
  }
  TscScript Script;
};

}  // namespace

TEST(EvaluateResultText, ShowsEachKindOfValueInItsWrittenForm) {
  struct Case {
    Variant Value;
    std::string Text;
  } cases[] = {
      {Variant(true), "True"},        {Variant(false), "False"},   {Variant(std::string("ab")), "'ab'"},
      {Variant(std::string()), "''"}, {Null(), "Null"},            {Variant(42), "42"},
      {Variant(2.5), VarToStr(Variant(2.5))},
  };
  for (const Case& c : cases) EXPECT_EQ(TrptEvaluateForm::ResultText(c.Value), c.Text) << c.Text;
}

TEST_F(EvaluateTest, LayoutAndCaptionsComeFromTheTextTable) {
  // The texts have to be installed before the form is built, because its captions are looked up in
  // them.
  rptInstallDesignerTexts();
  TrptEvaluateForm f(nullptr, &Script);
  EXPECT_EQ(f.Caption(), rptGet("5500"));
  EXPECT_EQ(f.Label1->Caption(), rptGet("5501"));
  EXPECT_EQ(f.Label2->Caption(), rptGet("5502"));
  // The comparisons above would also hold if both sides were empty, so this makes sure a text was
  // found.
  EXPECT_FALSE(f.Caption().empty());
  EXPECT_EQ(f.ClientWidth(), 281);
  EXPECT_EQ(f.ClientHeight(), 163);
  EXPECT_EQ(f.BorderStyle(), bsToolWindow);
  EXPECT_TRUE(f.KeyPreview());
  EXPECT_EQ(f.Script, &Script);
}

TEST_F(EvaluateTest, EnterEvaluatesInTheScriptAndEscapeCloses) {
  TrptEvaluateForm f(nullptr, &Script);
  f.ExpressionE->SetText("a = b");
  // Both variables are 5, so the comparison gives True. The "stale" result must be gone when the
  // window opens.
  f.ResultM->SetText("stale");
  std::string shownAtStart, first, second, third;
  int selStart = -1, selLength = -1;
  // Each step queues the next one, so a result is read only after the loop has handled the key
  // pressed before it. The first step is queued before ShowModal, which blocks until Escape.
  EvalLater([&] {
    shownAtStart = f.ResultM->Text();
    Press(VK_RETURN);
    EvalLater([&] {
      first = f.ResultM->Text();
      // The expression stays selected: typing replaces it.
      InjectText("s + '.jpg'");
      Press(VK_RETURN);
      EvalLater([&] {
        second = f.ResultM->Text();
        selStart = f.ExpressionE->SelStart();
        selLength = f.ExpressionE->SelLength();
        InjectText("a +* 2");
        Press(VK_RETURN);
        EvalLater([&] {
          third = f.ResultM->Text();
          Press(VK_ESCAPE);
        });
      });
    });
  });
  EXPECT_EQ(f.ShowModal(), mrCancel);
  EXPECT_EQ(shownAtStart, "");
  EXPECT_EQ(first, "True");
  EXPECT_EQ(second, "'pic.jpg'");
  // The selection runs from 0 over all 10 characters of the expression.
  EXPECT_EQ(selStart, 0);
  EXPECT_EQ(selLength, static_cast<int>(std::string("s + '.jpg'").size()));
  // An expression that does not compile shows the compiler's message.
  Variant error = Script.Evaluate("a +* 2");
  ASSERT_TRUE(error.IsString());
  EXPECT_FALSE(error.AsString().empty());
  EXPECT_EQ(third, "'" + error.AsString() + "'");
}
