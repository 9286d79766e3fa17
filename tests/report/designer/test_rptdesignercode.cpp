// The designer window's code tab: the script keys and buttons driving the debugger through the
// window's messages, evaluating in a paused script, compile errors in the error band, the
// language box and the script files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "debugtest.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/comctrls_misc.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/stdctrls.h"
#include "report/core/rptres.h"
#include "report/core/rptvariables.h"
#include "report/designer/rptcodeeditor.h"
#include "report/designer/rptcodetemplates.h"
#include "report/designer/rptdatatree.h"
#include "report/designer/rptdesigner.h"
#include "report/designer/rptevaluate.h"
#include "script/sc_iinterpreter.h"
#include "tests/report/designer/settingshome.h"

namespace fs = std::filesystem;

namespace {

void CodeKey(UINT Vk) {
  InjectKey(Vk, true);
  InjectKey(Vk, false);
}

// Vk with the modifier keys held (VK_SHIFT, VK_CONTROL, VK_MENU).
void Chord(std::vector<UINT> Mods, UINT Vk) {
  for (UINT m : Mods) InjectKey(m, true);
  CodeKey(Vk);
  for (auto it = Mods.rbegin(); it != Mods.rend(); ++it) InjectKey(*it, false);
}

void CodeLater(std::function<void()> F) {
  auto* t = new TTimer(Application());
  t->SetInterval(1);
  t->SetOnTimer([t, F](TObject*) {
    t->SetEnabled(false);
    F();
  });
}

TrptEvaluateForm* OpenEvaluateForm() {
  for (int i = 0; i < Screen()->FormCount(); ++i)
    if (auto* f = dynamic_cast<TrptEvaluateForm*>(Screen()->Forms(i)))
      if (f->Visible()) return f;
  return nullptr;
}

class DesignerCodeTest : public ScriptReportFixture {
protected:
  void SetUp() override {
    ScriptReportFixture::SetUp();
    Form = std::make_unique<TrptDesignerForm>(nullptr, Report.get());
    Form->Show();
    Pump();
    Driver.Paused = [this] { return Form->ScriptWaiting; };
    Driver.Release = [this] { Form->RunScriptBClick(Form->RunScriptB); };
    // The evaluate window: the expression typed and Enter, then the result read and Escape.
    Driver.Interject = [this] {
      TrptEvaluateForm* f = OpenEvaluateForm();
      if (!f) return false;
      if (f->ResultM->Text().empty()) {
        Shown.push_back(f->ExpressionE->Text());
        if (!Expression.empty()) f->ExpressionE->SetText(Expression);
        CodeKey(VK_RETURN);
      } else {
        Evaluated.push_back(f->ResultM->Text());
        CodeKey(VK_ESCAPE);
      }
      return true;
    };
  }
  void TearDown() override {
    Driver.Stop();
    Form.reset();
    ScriptReportFixture::TearDown();
  }
  void Pump() { Application()->ProcessMessages(); }
  void Load(const TDebugScript& S) {
    SetScript(S);
    Form->RebuildFromReport();
    Form->ShowCodeTab();
    Pump();
  }
  TrptSyntaxMemo* Code() const { return Form->CodeWindow; }
  // A run started by keys: the driver acts inside it; the keys return when it is over.
  void RunByKeys(const std::function<void()>& Keys) {
    Driver.Start();
    Keys();
    Pump();
    Driver.Stop();
    EXPECT_FALSE(Driver.GaveUp);
    EXPECT_EQ(TDebugDriver::OpenPreview(), nullptr);
  }
  std::function<void()> Record(const std::function<void()>& Then) {
    return [this, Then] {
      Stops.push_back(Code()->DebugLine());
      Then();
    };
  }

  TSettingsHome Settings;  // the window reads and stores its settings here
  std::unique_ptr<TrptDesignerForm> Form;
  std::vector<int> Stops;
  std::vector<std::string> Evaluated;
  std::string Expression = "n";    // typed into the evaluate window (empty: kept as shown)
  std::vector<std::string> Shown;  // the expression the evaluate window showed
};

}  // namespace

TEST_F(DesignerCodeTest, BreakpointStepEvaluateAndGoOnInPascalAndJScript) {
  for (const TDebugScript& s : DebugScripts()) {
    if (s.Language != "PascalScript" && s.Language != "JScript") continue;
    SCOPED_TRACE(s.Language);
    Stops.clear();
    Evaluated.clear();
    Final.clear();
    Driver.Used = 0;
    Load(s);
    bool runningAtStop = false, closeRefused = false;
    Driver.Steps = {
        Record([&] {
          runningAtStop = Form->ScriptRunning;
          closeRefused = !Form->FormCloseQuery();
          Chord({VK_CONTROL}, VK_F7);  // evaluate; the pause goes on
        }),
        [&] { CodeKey(VK_F8); },  // step
        Record([&] {
          Chord({VK_CONTROL}, VK_F7);
        }),
        [&] { CodeKey(VK_F9); },  // run on to the end
    };
    // The breakpoint: the caret on the second statement, F4.
    Code()->PlaceCaret(1, s.Second);
    RunByKeys([] { CodeKey(VK_F4); });
    EXPECT_EQ(Stops, (std::vector<int>{s.Second, s.Third}));
    EXPECT_EQ(Evaluated, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(Driver.Unexpected, 0);
    EXPECT_EQ(Final, "20");
    EXPECT_TRUE(runningAtStop);
    EXPECT_TRUE(closeRefused);
    EXPECT_FALSE(Form->ScriptRunning);
    EXPECT_FALSE(Form->ScriptWaiting);
    EXPECT_EQ(Code()->DebugLine(), -1);
    EXPECT_TRUE(Code()->IsLineExecutable(s.Second));
    // Back on the code tab, which the run started from.
    EXPECT_EQ(Form->Page, nullptr);
    EXPECT_EQ(Form->Tab->TabIndex(), 0);
    EXPECT_TRUE(Form->FormCloseQuery());
  }
}

// A stop of a JScript main program comes while the preview is shown; the display may report the
// preview's activation only then. The designer window stays the active one and keeps the keys
// (Ctrl+F7 evaluates), and after the run goes on the preview has them back.
TEST_F(DesignerCodeTest, AStopWithThePreviewShownKeepsTheKeysOnTheDesigner) {
  const TDebugScript s = DebugScripts()[1];
  ASSERT_EQ(s.Language, "JScript");
  Load(s);
  bool previewRefused = false;
  HWND preview = nullptr, activeAtStop = nullptr, activeAfter = nullptr;
  Driver.Steps = {
      Record([&] {
        if (TrptPreviewForm* p = TDebugDriver::OpenPreview()) {
          preview = p->Handle();
          previewRefused = !InjectActivate(preview);
        }
        Pump();
        activeAtStop = GetActiveWindow();
        Chord({VK_CONTROL}, VK_F7);
      }),
      [&] { CodeKey(VK_F9); },  // run on to the end
  };
  // Once the run goes on, the window active while the preview is still shown.
  Driver.Interject = [this, &preview, &activeAfter, inner = Driver.Interject] {
    if (inner && inner()) return true;
    TrptPreviewForm* p = TDebugDriver::OpenPreview();
    if (!activeAfter && !Form->ScriptWaiting && Driver.Used == Driver.Steps.size() && p && p->Handle() == preview)
      activeAfter = GetActiveWindow();
    return false;
  };
  RunByKeys([] { CodeKey(VK_F7); });
  ASSERT_NE(preview, nullptr);
  EXPECT_TRUE(previewRefused);
  EXPECT_EQ(activeAtStop, Form->Handle());
  EXPECT_EQ(Evaluated.size(), 1u);
  EXPECT_EQ(Driver.Unexpected, 0);
  EXPECT_EQ(Final, "20");
  EXPECT_EQ(activeAfter, preview);
}

TEST_F(DesignerCodeTest, StopInTheMiddleEndsTheRunWithoutAnActiveLine) {
  const TDebugScript s = DebugScripts()[0];
  Load(s);
  int debugLineAtStop = 0;
  Driver.Steps = {Record([] { CodeKey(VK_F8); }), Record([&] {
                    debugLineAtStop = Code()->DebugLine();
                    Chord({VK_CONTROL}, VK_F2);
                  })};
  RunByKeys([] { CodeKey(VK_F8); });
  EXPECT_EQ(Stops, (std::vector<int>{s.First, s.Second}));
  EXPECT_EQ(debugLineAtStop, s.Second);
  EXPECT_EQ(Driver.Unexpected, 0);
  EXPECT_EQ(Final, "");  // the report never completed
  EXPECT_EQ(Code()->DebugLine(), -1);
  EXPECT_FALSE(Form->ScriptRunning);
}

TEST_F(DesignerCodeTest, CppAndBasicRunAndStep) {
  for (const TDebugScript& s : DebugScripts()) {
    if (s.Language != "C++Script" && s.Language != "BasicScript") continue;
    SCOPED_TRACE(s.Language);
    Stops.clear();
    Final.clear();
    Driver.Used = 0;
    Load(s);
    // A plain run never stops.
    Driver.Steps.clear();
    RunByKeys([this] { Form->RunScriptBClick(Form->RunScriptB); });
    EXPECT_EQ(Final, "20");
    EXPECT_EQ(Driver.Unexpected, 0);
    // Stepping stops at each statement.
    Final.clear();
    Driver.Used = 0;
    std::vector<std::string> values;
    auto step = Record([&] {
      values.push_back(VarToStr(Report->Script()->Evaluate("n")));
      Form->RunScriptBClick(Form->StepScriptB);
    });
    Driver.Steps = {step, step, step};
    RunByKeys([this] { Form->RunScriptBClick(Form->StepScriptB); });
    EXPECT_EQ(Stops, (std::vector<int>{s.First, s.Second, s.Third}));
    EXPECT_EQ(values[1], "1");
    EXPECT_EQ(values[2], "2");
    EXPECT_EQ(Final, "20");
    EXPECT_EQ(Driver.Unexpected, 0);
  }
}

TEST_F(DesignerCodeTest, ACompileErrorShowsInTheErrorBandOfTheCodeTab) {
  struct Case {
    std::string Language;
    std::vector<std::string> Lines;
    int Line;
  } cases[] = {
      {"PascalScript", {"var n: Integer;", "begin", "  n := 1;", "  n := n +;", "end."}, 4},
      {"JScript", {"var n;", "", "n = (1;"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Language);
    Load(TDebugScript{c.Language, c.Lines, 0, 0, 0});
    // Started from a page: the code tab comes forward.
    Form->SetPage(Report->PageAt(0));
    Pump();
    Driver.Steps.clear();
    RunByKeys([] { CodeKey(VK_F9); });
    EXPECT_EQ(Form->Page, nullptr);
    EXPECT_EQ(Form->Tab->TabIndex(), 0);
    EXPECT_EQ(Code()->CaretPos().y, c.Line);
    EXPECT_FALSE(Code()->ErrorBandText().empty());
    EXPECT_EQ(Code()->ErrorBandText(), Report->Script()->ErrorText);
    EXPECT_FALSE(Form->ScriptRunning);
  }
}

TEST_F(DesignerCodeTest, TheScriptKeysAndTheirModifiers) {
  // One statement on line 3; "begin" on line 2 never runs.
  const TDebugScript s{"PascalScript", {"var n: Integer;", "begin", "  n := 20;", "end."}, 3, 0, 0};
  struct Case {
    const char* Name;
    std::vector<UINT> Mods;
    UINT Vk;
    int CaretLine;
    bool Runs;
    int Pauses;
  } cases[] = {
      {"F9", {}, VK_F9, 1, true, 0},
      {"Shift+F9", {VK_SHIFT}, VK_F9, 1, true, 0},
      {"F7", {}, VK_F7, 1, true, 1},
      {"Shift+F7", {VK_SHIFT}, VK_F7, 1, true, 1},
      {"F8", {}, VK_F8, 1, true, 1},
      {"Ctrl+F8", {VK_CONTROL}, VK_F8, 1, true, 1},
      {"F4 on the statement", {}, VK_F4, 3, true, 1},
      {"F5 on begin", {}, VK_F5, 2, true, 0},
      {"Shift+F4", {VK_SHIFT}, VK_F4, 3, false, 0},
      {"Ctrl+F5", {VK_CONTROL}, VK_F5, 3, false, 0},
      {"F2", {}, VK_F2, 1, false, 0},
  };
  Load(s);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Stops.clear();
    Final.clear();
    Driver.Used = 0;
    Driver.Unexpected = 0;
    Code()->SetRunToLine(0);
    Code()->PlaceCaret(1, c.CaretLine);
    Driver.Steps.assign(static_cast<size_t>(c.Pauses), Record([this] { CodeKey(VK_F9); }));
    RunByKeys([&] { Chord(c.Mods, c.Vk); });
    EXPECT_EQ(Final, c.Runs ? "20" : "");
    EXPECT_EQ(static_cast<int>(Stops.size()), c.Pauses);
    EXPECT_EQ(Driver.Unexpected, 0);
    if (c.Pauses) { EXPECT_EQ(Stops[0], 3); }
  }
  // F5 on a line that never runs leaves the run-to line set for the next stop.
  EXPECT_EQ(Code()->RunToLine(), 0);
  Code()->PlaceCaret(1, 2);
  RunByKeys([] { CodeKey(VK_F5); });
  EXPECT_EQ(Code()->RunToLine(), 2);
  // Ctrl+F7 opens the evaluate window, here with the selected text as the expression.
  Code()->SetSelection(POINT{8, 3}, POINT{10, 3});  // "20"
  ASSERT_EQ(Code()->SelText(), "20");
  Expression.clear();
  Evaluated.clear();
  Shown.clear();
  Driver.Start();
  Chord({VK_CONTROL}, VK_F7);
  Pump();
  Driver.Stop();
  EXPECT_EQ(Shown, std::vector<std::string>{"20"});
  EXPECT_EQ(Evaluated, std::vector<std::string>{"20"});
}

TEST_F(DesignerCodeTest, TheLanguageSetsTheHighlightingAndTheScriptDialogs) {
  struct Case {
    std::string Language;
    int FilterIndex;
    std::string Ext;
  } cases[] = {{"PascalScript", 1, "pas"}, {"c++script", 2, "cpp"}, {"JScript", 3, "js"},
               {"BASICSCRIPT", 4, "vb"},   {"Lua", 5, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Language);
    Report->ScriptLanguage = c.Language;
    Form->UpdateScriptLanguage();
    EXPECT_EQ(Code()->HighlightLanguage(), c.Language);
    EXPECT_EQ(Form->OpenScriptDialog->FilterIndex(), c.FilterIndex);
    EXPECT_EQ(Form->SaveScriptDialog->FilterIndex(), c.FilterIndex);
    EXPECT_EQ(Form->OpenScriptDialog->DefaultExt(), c.Ext);
    EXPECT_EQ(Form->SaveScriptDialog->DefaultExt(), c.Ext);
  }
  EXPECT_TRUE(Form->SaveScriptDialog->Options().Contains(ofOverwritePrompt));
}

TEST_F(DesignerCodeTest, SwitchingTheLanguageAsksFirst) {
  Load(DebugScripts()[0]);
  const std::string before = Code()->Text();
  Form->Modified = false;
  // No keeps the script and the language.
  Form->LangCB->SetItemIndex(Form->LangCB->Items()->IndexOf("JScript"));
  CodeLater([] {
    CodeKey(VK_TAB);  // to "No"
    CodeKey(VK_SPACE);
  });
  Form->LangCBClick();
  EXPECT_EQ(Report->ScriptLanguage, "PascalScript");
  EXPECT_EQ(Form->LangCB->Items()->Get(Form->LangCB->ItemIndex()), "PascalScript");
  EXPECT_EQ(Code()->Text(), before);
  EXPECT_FALSE(Form->Modified);
  // Yes (the default button) empties the script into the new language's main program.
  Form->LangCB->SetItemIndex(Form->LangCB->Items()->IndexOf("JScript"));
  CodeLater([] { CodeKey(VK_RETURN); });
  Form->LangCBClick();
  EXPECT_EQ(Report->ScriptLanguage, "JScript");
  TStringList empty;
  rptEmptyScript(&empty, "JScript");
  EXPECT_EQ(Code()->Text(), empty.Text().substr(0, empty.Text().size() - 2));
  EXPECT_EQ(Code()->HighlightLanguage(), "JScript");
  EXPECT_EQ(Form->SaveScriptDialog->DefaultExt(), "js");
  EXPECT_TRUE(Form->Modified);
}

// A step run started with the mouse on the code toolbar's button: while it waits at a line, a
// click into the editor places the caret there (the button does not keep the mouse), and the
// run goes on to its end.
TEST_F(DesignerCodeTest, AStepRunStartedFromTheToolbarLeavesTheMouseToTheEditor) {
  const TDebugScript s = DebugScripts()[0];
  Load(s);
  POINT caret{};
  Driver.Steps = {
      Record([&] {
        // A click in the middle of the third statement's text.
        const POINT at = Code()->ClientToScreen(POINT{Code()->GutterWidth() + 4 * Code()->CharWidth() + 2,
                                                      (s.Third - 1) * Code()->CharHeight() + Code()->CharHeight() / 2});
        InjectMouseMove(at.x, at.y);
        InjectMouseButton(at.x, at.y, 0, true);
        InjectMouseButton(at.x, at.y, 0, false);
        Pump();
        caret = Code()->CaretPos();
        CodeKey(VK_F9);  // run on to the end
      }),
  };
  Driver.Start();
  const POINT b = Form->StepScriptB->ClientToScreen(POINT{Form->StepScriptB->Width() / 2, Form->StepScriptB->Height() / 2});
  InjectMouseMove(b.x, b.y);
  InjectMouseButton(b.x, b.y, 0, true);
  InjectMouseButton(b.x, b.y, 0, false);
  Pump();
  Driver.Stop();
  EXPECT_FALSE(Driver.GaveUp);
  EXPECT_EQ(Stops, (std::vector<int>{s.First}));
  EXPECT_EQ(caret.y, s.Third);
  EXPECT_EQ(Final, "20");
  EXPECT_FALSE(Form->ScriptRunning);
}

// A language picked from the box's list, confirmed with Yes, leaves the focus in the editor:
// typing goes on into the new language's empty program.
TEST_F(DesignerCodeTest, ALanguagePickedFromTheListLeavesTheFocusInTheEditor) {
  Load(DebugScripts()[0]);
  Form->LangCB->SetFocus();
  Pump();
  const int target = Form->LangCB->Items()->IndexOf("JScript");
  ASSERT_GT(target, Form->LangCB->ItemIndex());
  const int steps = target - Form->LangCB->ItemIndex();
  CodeLater([steps] {
    for (int i = 0; i < steps; ++i) CodeKey(VK_DOWN);
    CodeLater([] { CodeKey(VK_RETURN); });  // Yes in the question that follows
    CodeKey(VK_RETURN);
  });
  Form->LangCB->DropDown();
  Pump();
  EXPECT_EQ(Report->ScriptLanguage, "JScript");
  EXPECT_TRUE(Code()->Focused());
  EXPECT_FALSE(Form->LangCB->Focused());
}

TEST_F(DesignerCodeTest, ScriptFilesAreSavedAndOpened) {
  const fs::path dir = fs::temp_directory_path() / ("orv_code_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  Load(DebugScripts()[1]);  // JScript: the save dialog adds ".js"
  const std::string typed = (dir / "sheet").string();
  CodeLater([typed] {
    InjectText(typed);
    CodeKey(VK_RETURN);
  });
  Form->SaveScriptBClick();
  const fs::path saved = dir / "sheet.js";
  ASSERT_TRUE(fs::exists(saved));
  TStringList file;
  file.LoadFromFile(saved.string());
  EXPECT_EQ(file.ToVector(), DebugScripts()[1].Lines);

  Code()->SetLinesText("n = 0;");
  Form->Modified = false;
  CodeLater([saved] {
    InjectText(saved.string());
    CodeKey(VK_RETURN);
  });
  Form->OpenScriptBClick();
  EXPECT_EQ(Code()->Lines()->ToVector(), DebugScripts()[1].Lines);
  EXPECT_TRUE(Form->Modified);
  // Cancelled: nothing changes.
  Form->Modified = false;
  CodeLater([] { CodeKey(VK_ESCAPE); });
  Form->OpenScriptBClick();
  EXPECT_EQ(Code()->Lines()->ToVector(), DebugScripts()[1].Lines);
  EXPECT_FALSE(Form->Modified);
  fs::remove_all(dir);
}

TEST_F(DesignerCodeTest, PreviewFromAPageComesBackToThePage) {
  Load(DebugScripts()[0]);
  Form->SetPage(Report->PageAt(0));
  Pump();
  Driver.Steps.clear();
  RunByKeys([] { Chord({VK_CONTROL}, 'P'); });
  EXPECT_EQ(Final, "20");
  // The preview window listed the page as it was prepared.
  EXPECT_EQ(Driver.ShownPages, 1);
  ASSERT_EQ(Report->PageCount(), 1);
  EXPECT_EQ(Form->Page, Report->PageAt(0));
  EXPECT_EQ(Form->Tab->TabIndex(), 1);
}

// A report variable dragged from the data tree's variables page onto the code goes in at the
// caret; a drag whose selection gives no text, or from any other tree, is refused.
TEST_F(DesignerCodeTest, DropsFromTheDataTreeGoInAtTheCaret) {
  Report->Variables()->SetVariables("Sum", Variant(1));
  Load(DebugScripts()[0]);
  Form->SetBounds(0, 0, 900, 600);
  TrptDataTreeForm* tree = Form->DataTree;
  if (!tree) {
    tree = new TrptDataTreeForm(Form.get(), Report.get());
    Form->DataTree = tree;
  }
  tree->SetBounds(910, 40, 190, 341);
  tree->Show();
  tree->UpdateItems();
  tree->Tabs->SetActivePage(tree->VariablesTS);
  Pump();
  auto nodePoint = [](TTreeView* T, const std::string& Text) {
    for (int i = 0; i < T->Items()->Count(); ++i)
      if (T->Items()->Item(i)->Text() == Text) {
        TTreeNode* n = T->Items()->Item(i);
        n->MakeVisible();
        RECT r = n->DisplayRect(true);
        return T->ClientToScreen(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
      }
    ADD_FAILURE() << Text;
    return POINT{0, 0};
  };
  auto drag = [this](POINT From) {
    POINT to = Code()->ClientToScreen(POINT{Code()->Width() / 2, Code()->Height() / 2});
    AdvanceMessageClock(1000);
    InjectMouseMove(From.x, From.y);
    InjectMouseButton(From.x, From.y, 0, true);
    Pump();
    InjectMouseMove(From.x + 6, From.y + 6);
    Pump();
    for (int i = 1; i <= 4; ++i) {
      InjectMouseMove(From.x + (to.x - From.x) * i / 4, From.y + (to.y - From.y) * i / 4);
      Pump();
    }
    InjectMouseButton(to.x, to.y, 0, false);
    Pump();
  };
  Code()->PlaceCaret(8, 4);  // after "  n := "
  drag(nodePoint(tree->VariablesTree, "Sum"));
  EXPECT_EQ(Code()->Line(3), "  n := <Sum>n + 1;");
  EXPECT_EQ(Screen()->ActiveControl(), Code());
  // A category gives no text: nothing is dropped.
  const std::string before = Code()->Text();
  TTreeNode* category = tree->VariablesTree->Items()->Count() ? tree->VariablesTree->Items()->Item(0) : nullptr;
  ASSERT_NE(category, nullptr);
  ASSERT_TRUE(category->HasChildren());
  drag(nodePoint(tree->VariablesTree, category->Text()));
  EXPECT_EQ(Code()->Text(), before);
  // Another tree is no source.
  TTreeView other(Form.get());
  bool accept = true;
  Form->CodeWindowDragOver(Code(), &other, 5, 5, dsDragMove, accept);
  EXPECT_FALSE(accept);
  Form->CodeWindowDragDrop(Code(), &other, 5, 5);
  EXPECT_EQ(Code()->Text(), before);
}

TEST_F(DesignerCodeTest, StepWithNothingToRunJustShowsThePreview) {
  Load(TDebugScript{"PascalScript", {"begin", "", "end."}, 0, 0, 0});
  Driver.Steps.clear();
  RunByKeys([] { CodeKey(VK_F8); });
  EXPECT_EQ(Driver.Unexpected, 0);
  EXPECT_EQ(Driver.ShownPages, 1);
  EXPECT_FALSE(Form->ScriptRunning);
  for (int line = 1; line <= 3; ++line) EXPECT_FALSE(Code()->IsLineExecutable(line)) << line;
}
