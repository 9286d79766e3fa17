// The variables editor: the tree of categories and variables, adding, renaming, deleting, the
// value memo, the dictionary as lines, files, and OK and Cancel.
#include <gtest/gtest.h>

#include "report/core/rptres.h"
#include "report/core/rptvariables.h"
#include "report/designer/rpteditorvars.h"
#include "tests/report/designer/dialogtest.h"

namespace {

// In the dictionary a leading space marks a category, and the variables that follow belong to it
// up to the next category. The order of entries therefore carries the grouping, and the tests
// compare whole name lists.
class VarDialogs : public DialogFixture {
protected:
  // " Sales" with Total and Tax, then " Dates" with Start.
  void FillDictionary() {
    TrptVariables* v = Report->Variables();
    v->SetVariables(" Sales", "");
    v->SetVariables("Total", "<Orders.\"Total\">");
    v->SetVariables("Tax", "Total * 0.2");
    v->SetVariables(" Dates", "");
    v->SetVariables("Start", "Date");
  }
  // The names keep their leading spaces, so one comparison checks the order, the grouping and
  // which entries are categories.
  static std::vector<std::string> Names(TrptVariables* V) {
    std::vector<std::string> out;
    for (int i = 0; i < V->Count(); ++i) out.push_back(V->Items(i)->Name);
    return out;
  }
  // A null value is shown as "<null>" so that it cannot be mistaken for an empty string.
  static std::string Value(TrptVariables* V, const std::string& Name) {
    const Variant v = V->GetVariables(Name);
    return v.IsNull() ? "<null>" : v.AsString();
  }
};

TEST_F(VarDialogs, EmptyDictionaryShowsNoVariablesAndInsertMakesACategory) {
  TrptVarEditorForm f(nullptr, Report.get());
  RunModal(&f, [&] {
    EXPECT_EQ(f.Root()->Text(), rptGet("vaNoVar"));
    EXPECT_EQ(f.Root()->Count(), 0);
    // The Insert key is handled by the tree, so the tree needs the focus before the key is sent.
    f.VarTree->SetFocus();
    InjectKey(VK_INSERT, true);
    InjectKey(VK_INSERT, false);
    Pump();
    ASSERT_EQ(f.Root()->Count(), 1);
    EXPECT_EQ(f.Root()->Item(0)->Text(), "New Category1");
    // The root's caption changes from the "no variables" text as soon as there is an entry.
    EXPECT_EQ(f.Root()->Text(), rptGet("vaVar"));
    f.OkB->Click();
  });
  // The tree shows the category without its marker, and the leading space is back in the stored
  // name.
  EXPECT_EQ(Names(Report->Variables()), std::vector<std::string>{" New Category1"});
}

TEST_F(VarDialogs, NewVariablesFollowTheirCategoryAndValuesStayUntilCancel) {
  FillDictionary();
  TrptVarEditorForm f(nullptr, Report.get());
  RunModal(&f, [&] {
    ASSERT_EQ(f.Root()->Count(), 2);
    TTreeNode* sales = f.Root()->Item(0);
    EXPECT_EQ(sales->Text(), "Sales");
    f.VarTree->SetSelected(sales);
    f.AddVariable();
    f.AddVariable();
    // Total and Tax were there already, and the two new variables go after them with numbers that
    // keep their names distinct.
    ASSERT_EQ(sales->Count(), 4);
    EXPECT_EQ(sales->Item(3)->Text(), "New Variable2");
    // A value typed into the memo is kept when another node is chosen.
    f.VarTree->SetSelected(sales->Item(1));
    EXPECT_EQ(f.ExprMemo->Text(), "Total * 0.2");
    f.ExprMemo->SetText("Total * 0.25");
    // Text set from code has to be marked as modified to count as typed. Moving the selection then
    // stores it under the variable being left.
    f.ExprMemo->SetModified(true);
    f.VarTree->SetSelected(f.Root()->Item(1)->Item(0));
    EXPECT_EQ(f.ExprMemo->Text(), "Date");
    // f.Variables() is the dialog's working copy. The report's own dictionary changes only on OK.
    EXPECT_EQ(Value(f.Variables(), "Tax"), "Total * 0.25");
    f.CancelB->Click();
  });
  // Cancel: the report's dictionary is untouched.
  EXPECT_EQ(Names(Report->Variables()), (std::vector<std::string>{" Sales", "Total", "Tax", " Dates", "Start"}));
  EXPECT_EQ(Value(Report->Variables(), "Tax"), "Total * 0.2");

  TrptVarEditorForm g(nullptr, Report.get());
  RunModal(&g, [&] {
    TTreeNode* sales = g.Root()->Item(0);
    g.VarTree->SetSelected(sales->Item(0));
    g.AddVariable();  // into the category of the selected variable
    // The new variable was added at the end of the category, after Total and Tax, so it is item 2.
    g.VarTree->SetSelected(sales->Item(2));
    g.ExprMemo->SetText("1 + 1");
    g.ExprMemo->SetModified(true);
    // No other node is chosen after the edit, so OK itself has to write the memo's text to the
    // variable.
    g.OkB->Click();  // stores the pending edit first
  });
  EXPECT_EQ(Names(Report->Variables()),
            (std::vector<std::string>{" Sales", "Total", "Tax", "New Variable1", " Dates", "Start"}));
  EXPECT_EQ(Value(Report->Variables(), "New Variable1"), "1 + 1");
}

TEST_F(VarDialogs, RenameRefusesDuplicatesAndDeleteTakesWholeCategories) {
  FillDictionary();
  TrptVarEditorForm f(nullptr, Report.get());
  RunModal(&f, [&] {
    TTreeNode* sales = f.Root()->Item(0);
    // Names must be unique across categories: Start belongs to Dates and still blocks the renaming
    // of Tax.
    EXPECT_FALSE(f.RenameNode(sales->Item(1), "Start"));
    EXPECT_EQ(sales->Item(1)->Text(), "Tax");
    EXPECT_TRUE(f.RenameNode(sales->Item(1), "VAT"));
    EXPECT_TRUE(f.RenameNode(f.Root()->Item(1), "Calendar"));
    // Category names are checked against each other too, and a refused renaming leaves the node as
    // it was.
    EXPECT_FALSE(f.RenameNode(f.Root()->Item(1), "Sales"));
    f.VarTree->SetSelected(sales);
    // Deleting a category also removes its variables, here Total and VAT.
    f.DeleteSelected();
    EXPECT_EQ(f.Root()->Count(), 1);
    f.OkB->Click();
  });
  // Each of the two refused renamings reports one message, and the accepted ones report none.
  EXPECT_EQ(Errors, (std::vector<std::string>{rptGet("vaDupName"), rptGet("vaDupName")}));
  EXPECT_EQ(Names(Report->Variables()), (std::vector<std::string>{" Calendar", "Start"}));
}

TEST_F(VarDialogs, ListEditKeepsSurvivingValuesAndFilesRoundTrip) {
  FillDictionary();
  TrptVarEditorForm f(nullptr, Report.get());
  RunModal(&f, [&] {
    // The line form turns the marking round: categories start at the margin and variables are
    // indented by one space.
    EXPECT_EQ(f.DictionaryLines(), "Sales\r\n Total\r\n Tax\r\nDates\r\n Start\r\n");
    TStringList lines;
    // Net replaces Tax, Extra replaces Dates and takes over Start, and the blank line in between
    // must not create an entry.
    lines.SetText("Sales\r\n Total\r\n Net\r\n\r\nExtra\r\n Start\r\n");
    f.ApplyLines(&lines);
    EXPECT_EQ(Names(f.Variables()), (std::vector<std::string>{" Sales", "Total", "Net", " Extra", "Start"}));
    // Values are matched by name, so Total and Start keep theirs, even though Start is now in
    // another category. Net is new and starts empty.
    EXPECT_EQ(Value(f.Variables(), "Total"), "<Orders.\"Total\">");
    EXPECT_EQ(Value(f.Variables(), "Net"), "");
    EXPECT_EQ(Value(f.Variables(), "Start"), "Date");
    const std::string file = (Dir / "dict.fd3").string();
    f.SaveFile(file);
    f.VarTree->SetSelected(f.Root()->Item(0));
    f.DeleteSelected();
    f.LoadFile(file);
    // Loading replaces the dictionary. Sales was deleted after saving, and adding the file to the
    // remaining Extra would not give back exactly these two categories.
    EXPECT_EQ(f.Root()->Count(), 2);
    EXPECT_EQ(f.Root()->Item(1)->Text(), "Extra");
    f.OkB->Click();
  });
  EXPECT_EQ(Names(Report->Variables()), (std::vector<std::string>{" Sales", "Total", "Net", " Extra", "Start"}));
  EXPECT_EQ(TrptVarEditorForm::FileFilter(), "Dictionary (*.fd3)|*.fd3");
}

// Variables without any category sit under the root, where their values are edited as any
// other variable's and the entries stay intact.
TEST_F(VarDialogs, UncategorisedVariablesAreEditedInPlace) {
  Report->Variables()->SetVariables("Alone", "1");
  TrptVarEditorForm f(nullptr, Report.get());
  RunModal(&f, [&] {
    ASSERT_EQ(f.Root()->Count(), 1);
    f.VarTree->SetSelected(f.Root()->Item(0));
    EXPECT_EQ(f.ExprMemo->Text(), "1");
    f.ExprMemo->SetText("2");
    f.ExprMemo->SetModified(true);
    // The selected variable has no category, so the new one also goes directly under the root,
    // after it.
    f.AddVariable();
    EXPECT_EQ(f.Root()->Count(), 2);
    f.OkB->Click();
  });
  EXPECT_EQ(Names(Report->Variables()), (std::vector<std::string>{"Alone", "New Variable1"}));
  // The edit was still pending when the variable was added, and it must end up with Alone and not
  // with the new entry.
  EXPECT_EQ(Value(Report->Variables(), "Alone"), "2");
}

// The tree takes the room the memo and the toolbar leave.
TEST_F(VarDialogs, TreeFillsTheDialog) {
  FillDictionary();
  TrptVarEditorForm f(nullptr, Report.get());
  RunModal(&f, [&] {
    // The 10 pixels leave room for borders and gaps between the controls.
    EXPECT_GT(f.VarTree->Height(), f.ClientHeight() - f.ToolBar->Height() - f.MemoPanel->Height() - 10);
    EXPECT_EQ(f.VarTree->Width(), f.ClientWidth());
    f.CancelB->Click();
  });
}

}  // namespace
