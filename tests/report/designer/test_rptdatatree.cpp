// The data tree: datasets with their fields, variables, script globals, system variables and the
// function catalogue, the insertion text of each kind of entry, and the collapsed datasets that
// survive the window.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/vcl/forms.h"
#include "platform/win/winuser.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptres.h"
#include "report/core/rptvariables.h"
#include "report/designer/rptdatatree.h"
#include "report/designer/rptdesigntexts.h"
#include "script/sc_iinterpreter.h"

namespace {

// Fills the data tree window from a small report and checks its nodes, the text each one inserts
// and the state kept between windows. A test prepares the report first and then calls Open, which
// builds the window and fills its trees. Find and Children look at the result, while InsertionOf
// selects a node and asks the window for its insertion text. The collapsed dataset names live in a
// global string that outlasts the window, so it is cleared around each test.
class DataTreeTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetInputState();
    rptCollapsedDataSets.clear();
    rptInstallDesignerTexts();
    Report = std::make_unique<TrptReport>(nullptr);
  }
  void TearDown() override {
    // The window was built on a bare pointer to the report, so it goes first.
    Tree.reset();
    Report.reset();
    Application()->ProcessMessages();
    // Cleared after the window is gone, because a window with a collapsed dataset leaves its name
    // here, as in "Orders,".
    rptCollapsedDataSets.clear();
    ResetInputState();
  }
  // The report owns the dataset, so the returned pointer is valid until TearDown destroys the
  // report.
  TrptUserDataSet* AddDataSet(const std::string& Name, const std::vector<std::string>& Fields) {
    auto* d = new TrptUserDataSet(Report.get());
    d->SetName(Name);
    TStringList f;
    for (const auto& s : Fields) f.Add(s);
    d->SetFields(&f);
    Report->DataSets()->Add(d);
    return d;
  }
  void Open() {
    Tree = std::make_unique<TrptDataTreeForm>(nullptr, Report.get());
    Tree->UpdateItems();
  }
  // Returns the first node whose text matches exactly, whatever its level, or null. A text that
  // occurs twice yields the earlier node, so the tests look up texts that are unique in their
  // tree.
  static TTreeNode* Find(TTreeView* T, const std::string& Text) {
    for (int i = 0; i < T->Items()->Count(); ++i)
      if (T->Items()->Item(i)->Text() == Text) return T->Items()->Item(i);
    return nullptr;
  }
  // Lists direct children only. A null node gives an empty list, so a failed lookup shows up as a
  // mismatch instead of a crash.
  static std::vector<std::string> Children(TTreeNode* N) {
    std::vector<std::string> v;
    for (int i = 0; N && i < N->Count(); ++i) v.push_back(N->Item(i)->Text());
    return v;
  }
  // Selects the node with that text on the given page and returns the insertion text.
  std::string InsertionOf(TTabSheet* Page, TTreeView* T, const std::string& Text) {
    // GetFieldName takes no argument and answers for the active page, so the page has to be
    // switched before the selection counts.
    Tree->Tabs->SetActivePage(Page);
    TTreeNode* n = Find(T, Text);
    // The ASSERT macros need a function returning void, so a missing node is reported here and "?"
    // is returned, which matches no expected text.
    EXPECT_NE(n, nullptr) << Text;
    if (!n) return "?";
    T->SetSelected(n);
    return Tree->GetFieldName();
  }

  std::unique_ptr<TrptReport> Report;
  std::unique_ptr<TrptDataTreeForm> Tree;
};

}  // namespace

TEST_F(DataTreeTest, DataSetsWithTheirFields) {
  AddDataSet("Customers", {"Name", "City"});
  AddDataSet("Orders", {"No"});
  Open();
  TTreeNode* root = Tree->DataTree->Items()->GetFirstNode();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Text(), rptGet("dtData"));
  EXPECT_EQ(root->ImageIndex(), dtiDataSet);
  EXPECT_EQ(Children(root), (std::vector<std::string>{"Customers", "Orders"}));
  EXPECT_EQ(Children(root->Item(0)), (std::vector<std::string>{"Name", "City"}));
  EXPECT_EQ(root->Item(0)->Item(1)->ImageIndex(), dtiField);
  EXPECT_TRUE(root->Expanded());
  EXPECT_TRUE(root->Item(0)->Expanded());
  // No page has been chosen yet, so this also shows that a new window starts on the data page.
  EXPECT_TRUE(Tree->IsDataField());
  // A field is inserted as dataset, dot and quoted field name inside angle brackets.
  EXPECT_EQ(InsertionOf(Tree->DataTS, Tree->DataTree, "Name"), "<Customers.\"Name\">");
  // A dataset node or the root inserts nothing.
  EXPECT_EQ(InsertionOf(Tree->DataTS, Tree->DataTree, "Orders"), "");
  EXPECT_EQ(InsertionOf(Tree->DataTS, Tree->DataTree, rptGet("dtData")), "");
}

TEST_F(DataTreeTest, AReportWithoutDataSetsShowsOneNode) {
  Open();
  ASSERT_EQ(Tree->DataTree->Items()->Count(), 1);
  EXPECT_EQ(Tree->DataTree->Items()->GetFirstNode()->Text(), rptGet("dtNoData"));
  // Without this the check above would also pass if the lookup merely handed the key back for a
  // missing text.
  EXPECT_NE(rptGet("dtNoData"), "dtNoData");
}

TEST_F(DataTreeTest, ACollapsedDataSetStaysCollapsedInTheNextWindow) {
  AddDataSet("Customers", {"Name"});
  AddDataSet("Orders", {"No"});
  Open();
  Find(Tree->DataTree, "Orders")->Collapse(false);
  // A refill of the same window keeps the state.
  Tree->UpdateItems();
  EXPECT_FALSE(Find(Tree->DataTree, "Orders")->Expanded());
  EXPECT_TRUE(Find(Tree->DataTree, "Customers")->Expanded());
  // Reset explicitly because the assignment in Open constructs the new window before it destroys
  // the old one, and the new one has to see what the old one left behind.
  Tree.reset();
  // Each name is followed by a comma, the last one too.
  EXPECT_EQ(rptCollapsedDataSets, "Orders,");
  Open();
  EXPECT_FALSE(Find(Tree->DataTree, "Orders")->Expanded());
  EXPECT_TRUE(Find(Tree->DataTree, "Customers")->Expanded());
}

TEST_F(DataTreeTest, VariablesScriptGlobalsAndSystemVariables) {
  Report->Variables()->Add()->Name = " Totals";  // a category header
  // The category is named here without the leading space that its header entry carries, and its
  // tree node reads "Totals" as well.
  Report->Variables()->AddVariable("Totals", "Sum", Variant(1));
  Report->Variables()->AddVariable("Totals", "Count", Variant(2));
  Report->Script()->AddVariable("Counter", "Integer", Variant(0));
  Open();
  TTreeNode* root = Tree->VariablesTree->Items()->GetFirstNode();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Text(), rptGet("dtVar"));
  TTreeNode* totals = Find(Tree->VariablesTree, "Totals");
  ASSERT_NE(totals, nullptr);
  EXPECT_EQ(totals->Parent(), root);
  EXPECT_EQ(Children(totals), (std::vector<std::string>{"Sum", "Count"}));
  TTreeNode* sys = Find(Tree->VariablesTree, rptGet("dtSysVar"));
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(Children(sys), (std::vector<std::string>{"Date", "Time", "Page", "Page#", "TotalPages", "TotalPages#",
                                                      "Line", "Line#"}));
  TTreeNode* counter = Find(Tree->VariablesTree, "Counter");
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->Parent(), root);
  // Report and system variables are inserted in angle brackets, a script global by its bare name,
  // and a category inserts nothing.
  struct Case {
    const char* Node;
    const char* Insert;
  } cases[] = {{"Sum", "<Sum>"}, {"Page#", "<Page#>"}, {"Counter", "Counter"}, {"Totals", ""}};
  for (const Case& c : cases) EXPECT_EQ(InsertionOf(Tree->VariablesTS, Tree->VariablesTree, c.Node), c.Insert) << c.Node;
  // InsertionOf has left the variables page active, which is why the answer differs from that of a
  // new window.
  EXPECT_FALSE(Tree->IsDataField());
}

TEST_F(DataTreeTest, UncategorisedVariablesHangUnderTheRoot) {
  Report->Variables()->SetVariables("Alone", Variant(1));
  Open();
  TTreeNode* n = Find(Tree->VariablesTree, "Alone");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Parent(), Tree->VariablesTree->Items()->GetFirstNode());
}

TEST_F(DataTreeTest, FunctionCatalogueAndInsertionTexts) {
  // The tests look at the declarations, so one handler that returns 0 serves them all.
  auto none = [](TObject*, TClass, const std::string&, TscArgs&) { return Variant(0); };
  // The last argument is a text key: the hint below shows rptGet("IntToStr") as the description.
  Report->Script()->AddMethod("function ZzNoArgs: Integer", none, "ctOther", "IntToStr");
  Report->Script()->AddMethod("function ZzThree(a, b: Integer; c: String): String", none, "ctOther", "");
  Report->Script()->AddMethod("procedure ZzOne(a: Integer)", none, "ctOther", "");
  // Two entries that must stay out of the tree: this one has "hidden" as its name, the next one as
  // its category.
  Report->Script()->AddMethod("procedure hidden", none, "ctOther", "");
  Report->Script()->AddMethod("function ZzSecret: Integer", none, "hidden", "");
  Open();
  EXPECT_EQ(Tree->FunctionsTree->Items()->GetFirstNode()->Text(), rptGet("dtFunc"));
  TTreeNode* other = Find(Tree->FunctionsTree, rptGet("ctOther"));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->ImageIndex(), dtiGroup);
  ASSERT_NE(Find(Tree->FunctionsTree, "ZzNoArgs: Integer"), nullptr);
  EXPECT_EQ(Find(Tree->FunctionsTree, "hidden"), nullptr);
  EXPECT_EQ(Find(Tree->FunctionsTree, "ZzSecret: Integer"), nullptr);
  // The inserted call has one comma fewer than the function has parameters. For ZzThree, a, b and
  // c give "(,,)", the single parameter of ZzOne gives "()", and ZzNoArgs gets no brackets at all.
  struct Case {
    const char* Node;
    const char* Insert;
  } cases[] = {{"ZzNoArgs: Integer", "ZzNoArgs"},
               {"ZzThree(a, b: Integer; c: String): String", "ZzThree(,,)"},
               {"ZzOne(a: Integer)", "ZzOne()"}};
  for (const Case& c : cases)
    EXPECT_EQ(InsertionOf(Tree->FunctionsTS, Tree->FunctionsTree, c.Node), c.Insert) << c.Node;
  // The hint shows the declaration and the description's text.
  InsertionOf(Tree->FunctionsTS, Tree->FunctionsTree, "ZzNoArgs: Integer");
  EXPECT_EQ(Tree->FunctionNameL->Caption(), "function ZzNoArgs: Integer");
  EXPECT_EQ(Tree->FunctionDescL->Caption(), rptGet("IntToStr"));
  // Selecting a group must wipe the hint of the function selected before, and a group has nothing
  // to insert.
  Tree->FunctionsTree->SetSelected(other);
  EXPECT_EQ(Tree->FunctionNameL->Caption(), "");
  EXPECT_EQ(Tree->GetFieldName(), "");
  // The functions tree is filled once: later refills keep it.
  Report->Script()->AddMethod("function ZzLater: Integer", none, "ctOther", "");
  Tree->UpdateItems();
  EXPECT_EQ(Find(Tree->FunctionsTree, "ZzLater: Integer"), nullptr);
}

TEST_F(DataTreeTest, DoubleClickRunsTheCallBackWithTheTree) {
  AddDataSet("Customers", {"Name"});
  Open();
  Tree->SetBounds(0, 0, 190, 341);
  Tree->Show();
  Application()->ProcessMessages();
  TObject* sender = nullptr;
  std::string text;
  // The insertion text is read inside the callback, which proves that the clicked node is already
  // selected when the callback runs.
  Tree->OnDblClick = [&](TObject* S) {
    sender = S;
    text = Tree->GetFieldName();
  };
  TTreeNode* n = Find(Tree->DataTree, "Name");
  RECT r = n->DisplayRect(true);
  // The middle of the node's text, converted to screen coordinates because the injected mouse
  // input uses those.
  POINT p = Tree->DataTree->ClientToScreen(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  // The clock moves on once before the pair of clicks and not between them, so the two count as
  // one double click and do not join an earlier click.
  AdvanceMessageClock(1000);
  InjectMouseMove(p.x, p.y);
  for (int i = 0; i < 2; ++i) {
    InjectMouseButton(p.x, p.y, 0, true);
    InjectMouseButton(p.x, p.y, 0, false);
  }
  Application()->ProcessMessages();
  // The sender is the tree that was clicked, not the window.
  EXPECT_EQ(sender, Tree->DataTree);
  EXPECT_EQ(text, "<Customers.\"Name\">");
}

TEST_F(DataTreeTest, SetColorPaintsTheThreeTrees) {
  Open();
  Tree->SetColor(TColor(0x123456));
  for (TTreeView* t : {Tree->DataTree, Tree->VariablesTree, Tree->FunctionsTree}) EXPECT_EQ(t->Color(), TColor(0x123456));
  EXPECT_FALSE(Tree->CBPanel->Visible());
  EXPECT_TRUE(Tree->InsFieldCB->Checked());
  EXPECT_FALSE(Tree->InsCaptionCB->Checked());
}
