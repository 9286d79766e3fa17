// The report tree: the report's components as nodes with their images, a node selected for the
// designer's selection without a selection event, and a node picked by the user becoming the
// designer's selection.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/forms.h"
#include "platform/win/winuser.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptservices.h"
#include "report/core/rptview.h"
#include "report/core/rptres.h"
#include "report/designer/rptdesigner.h"
#include "tests/report/designer/settingshome.h"
#include "report/designer/rptdesignworkspace.h"
#include "report/designer/rptreporttree.h"

namespace {

// A designer that only keeps the report, the page and the selection.
class TreeTestDesigner : public TrptCustomDesigner {
public:
  // The base class gets no owner, and the overrides below answer with nothing or do nothing, so
  // calls to them need no window, tabs or surface.
  explicit TreeTestDesigner(TrptReport* R) : TrptCustomDesigner(nullptr, R, false) {}
  std::vector<std::string> CodeLines() override { return {}; }
  bool EditExpression(std::string&) override { return false; }
  void BeginReload() override {}
  void RebuildPageTabs(int) override {}
  void RebuildFromReport() override {}
  void RefreshDataTree() override {}
  void RepaintWorkspace() override {}
};

// Builds Report with two children, Page1 and Dialog1, and a band and a memo nested under Page1.
// That gives a branch three levels deep beside a leaf.
class ReportTreeTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetInputState();
    Report = std::make_unique<TrptReport>(nullptr);
    Page1 = new TrptReportPage(Report.get());
    Page1->SetName("Page1");
    Page1->SetParent(Report.get());
    Band = new TrptMasterData(Report.get());
    Band->SetName("MasterData1");
    Band->SetParent(Page1);
    Band->SetBounds(0, 20, 700, 40);
    Memo = new TrptMemoView(Report.get());
    Memo->SetName("Memo1");
    Memo->SetParent(Band);
    Memo->SetBounds(10, 5, 100, 20);
    Dialog = new TrptDialogPage(Report.get());
    Dialog->SetName("Dialog1");
    Dialog->SetParent(Report.get());
    Designer = std::make_unique<TreeTestDesigner>(Report.get());
    // The selection is set before the tree is filled, so the first UpdateItems has Page1 to mark.
    Designer->SelectedObjects.assign({Page1});
    // The tree form gets the designer as its owner, so TearDown resets the designer and does not
    // delete the tree itself.
    Tree = new TrptReportTreeForm(Designer.get());
    // Records the sender of each selection event. An empty Sources therefore proves that an update
    // was silent.
    Tree->OnSelectionChanged = [this](TObject* S) { Sources.push_back(S); };
  }
  // The designer and its tree point into the report, so they go first. Messages still queued are
  // then handled before the input state is cleared for the next test.
  void TearDown() override {
    Designer.reset();
    Report.reset();
    Application()->ProcessMessages();
    ResetInputState();
  }
  // Flattens the tree into one string per node, indented by one space per level: Memo1 sits at
  // level 3 and reads "   Memo1". Comparing the list checks order and nesting together.
  std::vector<std::string> Texts() {
    std::vector<std::string> v;
    for (int i = 0; i < Tree->Tree->Items()->Count(); ++i) {
      TTreeNode* n = Tree->Tree->Items()->Item(i);
      v.push_back(std::string(static_cast<size_t>(n->Level()), ' ') + n->Text());
    }
    return v;
  }

  std::unique_ptr<TrptReport> Report;
  TrptReportPage* Page1 = nullptr;
  TrptMasterData* Band = nullptr;
  TrptMemoView* Memo = nullptr;
  TrptDialogPage* Dialog = nullptr;
  std::unique_ptr<TreeTestDesigner> Designer;
  TrptReportTreeForm* Tree = nullptr;
  std::vector<TObject*> Sources;
};

}  // namespace

TEST_F(ReportTreeTest, NodesFollowTheComponentTree) {
  Tree->UpdateItems();
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Report", " Page1", "  MasterData1", "   Memo1", " Dialog1"}));
  struct Case {
    TrptComponent* C;
    int Image;
  } cases[] = {{Report.get(), 76}, {Page1, 77}, {Dialog, 78}, {Band, 79}, {Memo, 75}};
  for (const Case& c : cases) {
    TTreeNode* n = Tree->NodeOf(c.C);
    ASSERT_NE(n, nullptr) << c.C->Name();
    EXPECT_EQ(n->ImageIndex(), c.Image) << c.C->Name();
    // Data holds the component itself, which links a node back to the object it stands for.
    EXPECT_EQ(n->Data(), c.C);
  }
  EXPECT_TRUE(Tree->NodeOf(Band)->Expanded());
  EXPECT_EQ(Tree->Caption(), rptGet("2200"));
}

TEST_F(ReportTreeTest, TheTreeFollowsTheDesignersSelectionSilently) {
  Tree->UpdateItems();
  EXPECT_EQ(Tree->Tree->Selected(), Tree->NodeOf(Page1));
  // With two objects selected, the tree marks the first of the list, so Memo comes before Band on
  // purpose.
  Designer->SelectedObjects.assign({Memo, Band});
  Tree->UpdateSelection();
  EXPECT_EQ(Tree->Tree->Selected(), Tree->NodeOf(Memo));
  EXPECT_TRUE(Sources.empty());
  // The list must still hold both objects. Had the tree written its single node back, Band would
  // be gone.
  EXPECT_EQ(Designer->SelectedObjects, (std::vector<TrptComponent*>{Memo, Band}));
  // An object the tree does not know leaves the tree as it is.
  TrptMemoView stray(nullptr);
  Designer->SelectedObjects.assign({&stray});
  Tree->UpdateSelection();
  EXPECT_EQ(Tree->Tree->Selected(), Tree->NodeOf(Memo));
}

TEST_F(ReportTreeTest, PickingANodeSelectsItsComponent) {
  // The clicks below need real node rectangles, so the form gets a size and is shown before any
  // are asked for.
  Tree->SetBounds(0, 0, 179, 319);
  Tree->Show();
  Application()->ProcessMessages();
  ASSERT_EQ(Tree->Tree->Items()->Count(), 5);  // filled on show
  // Page1 is selected at the start and no component follows itself here, so each click is a real
  // change of selection.
  for (TrptComponent* c : std::vector<TrptComponent*>{Memo, Report.get(), Dialog}) {
    Sources.clear();
    RECT r = Tree->NodeOf(c)->DisplayRect(true);
    POINT p = Tree->Tree->ClientToScreen(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    // Moves the message clock on between clicks, so that two presses in a row are not taken for a
    // double click.
    AdvanceMessageClock(1000);
    InjectMouseMove(p.x, p.y);
    InjectMouseButton(p.x, p.y, 0, true);
    InjectMouseButton(p.x, p.y, 0, false);
    Application()->ProcessMessages();
    EXPECT_EQ(Designer->SelectedObjects, (std::vector<TrptComponent*>{c})) << c->Name();
    // One click must raise exactly one event, and its sender is the tree form, not the tree view
    // inside it.
    EXPECT_EQ(Sources, (std::vector<TObject*>{Tree})) << c->Name();
  }
}

TEST_F(ReportTreeTest, ARebuildShowsANewName) {
  Tree->UpdateItems();
  Memo->SetName("Total");
  Tree->UpdateItems();
  EXPECT_EQ(Tree->NodeOf(Memo)->Text(), "Total");
  Tree->SetColor(TColor(0x00FFEE));
  EXPECT_EQ(Tree->Tree->Color(), TColor(0x00FFEE));
  // UpdateItems ran twice, so a count of five shows that the second run replaced the nodes instead
  // of adding to them.
  EXPECT_EQ(Texts().size(), 5u);
}

// ---- In the designer window ----

namespace {

// Uses the real designer window and the report tree it owns. Two pages with a band and a memo each
// make it possible to pick an object that is not on the page shown.
class ReportTreeWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetInputState();
    Report = std::make_unique<TrptReport>(nullptr);
    for (int i = 1; i <= 2; ++i) {
      auto* p = new TrptReportPage(Report.get());
      p->SetName("Page" + std::to_string(i));
      auto* b = new TrptMasterData(Report.get());
      b->SetName("MasterData" + std::to_string(i));
      b->SetParent(p);
      b->SetBounds(0, 40, 700, 80);
      auto* m = new TrptMemoView(Report.get());
      m->SetName("Memo" + std::to_string(i));
      m->SetParent(b);
      m->SetBounds(20, 10, 120, 20);
      Pages.push_back(p);
      Memos.push_back(m);
    }
    Form = std::make_unique<TrptDesignerForm>(nullptr, Report.get());
    Form->SetBounds(0, 0, 1300, 900);
    Form->Show();
    Application()->ProcessMessages();
    Tree = Form->ReportTree;
    ASSERT_NE(Tree, nullptr);
    // A docked tree is floated first, so that the bounds set next are screen coordinates. Both
    // calls describe the same place: 1200 - 1010 = 190 wide and 400 - 40 = 360 high.
    if (Tree->HostDockSite()) Tree->ManualFloat(RECT{1010, 40, 1200, 400});
    Tree->SetBounds(1010, 40, 190, 360);
    Tree->Show();
    Application()->ProcessMessages();
    Tree->UpdateItems();
  }
  void TearDown() override {
    Form.reset();
    Report.reset();
    Application()->ProcessMessages();
    ResetInputState();
  }
  // The assertion leaves this helper alone: with a missing node the test is marked as failed, but
  // the caller goes on.
  void ClickNode(TrptComponent* C) {
    TTreeNode* n = Tree->NodeOf(C);
    ASSERT_NE(n, nullptr);
    // The node may be scrolled out of sight, so it is brought into view and messages are handled
    // before its rectangle is read.
    n->MakeVisible();
    Application()->ProcessMessages();
    RECT r = n->DisplayRect(true);
    POINT p = Tree->Tree->ClientToScreen(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    AdvanceMessageClock(1000);
    InjectMouseMove(p.x, p.y);
    InjectMouseButton(p.x, p.y, 0, true);
    InjectMouseButton(p.x, p.y, 0, false);
    Application()->ProcessMessages();
  }

  std::unique_ptr<TrptReport> Report;
  std::vector<TrptReportPage*> Pages;
  std::vector<TrptMemoView*> Memos;
  TSettingsHome Settings;  // the window reads and stores its settings here
  std::unique_ptr<TrptDesignerForm> Form;
  TrptReportTreeForm* Tree = nullptr;
};

}  // namespace

TEST_F(ReportTreeWindowTest, PickingAnObjectOnAnotherPageShowsThatPage) {
  ASSERT_EQ(Form->Page, Pages[0]);
  ClickNode(Memos[1]);
  EXPECT_EQ(Form->Page, Pages[1]);
  ASSERT_FALSE(Form->SelectedObjects.empty());
  EXPECT_EQ(Form->SelectedObjects.front(), Memos[1]);
  // Changing the page must not cost the tree its mark on the node that was picked.
  EXPECT_EQ(Tree->Tree->Selected(), Tree->NodeOf(Memos[1]));
}

TEST_F(ReportTreeWindowTest, PickingTheReportKeepsThePage) {
  ClickNode(Memos[0]);
  ASSERT_EQ(Form->Page, Pages[0]);
  // The report lies on no page, so picking it changes the selection and leaves the page alone.
  ClickNode(Report.get());
  EXPECT_EQ(Form->Page, Pages[0]);
  EXPECT_EQ(Form->SelectedObjects, (std::vector<TrptComponent*>{Report.get()}));
}

TEST_F(ReportTreeWindowTest, TheTreeFollowsAClickOnTheSurface) {
  TrptDesignerWorkspace* ws = Form->Workspace;
  // A point 10 right and 5 down from the memo's corner lies inside its 120 by 20 area. Multiplying
  // by Scale turns it into surface pixels at whatever zoom the window opened with.
  POINT p{static_cast<int>(std::lround(static_cast<double>((Memos[0]->GetAbsLeft() + 10) * ws->Scale))),
          static_cast<int>(std::lround(static_cast<double>((Memos[0]->GetAbsTop() + 5) * ws->Scale)))};
  p = ws->ClientToScreen(p);
  AdvanceMessageClock(1000);
  InjectMouseMove(p.x, p.y);
  InjectMouseButton(p.x, p.y, 0, true);
  InjectMouseButton(p.x, p.y, 0, false);
  Application()->ProcessMessages();
  ASSERT_EQ(Form->SelectedObjects, (std::vector<TrptComponent*>{Memos[0]}));
  EXPECT_EQ(Tree->Tree->Selected(), Tree->NodeOf(Memos[0]));
  // A rename shows after the next modification.
  Memos[0]->SetName("Total");
  // The test does not call UpdateItems itself. Marking the report as modified is what makes the
  // window refresh the tree.
  Form->SetModified(true);
  EXPECT_EQ(Tree->NodeOf(Memos[0])->Text(), "Total");
}
