// The report tree: the report's components as nodes with their images, a node selected for the
// designer's selection without a selection event, and a node picked by the user becoming the
// designer's selection.
#include <gtest/gtest.h>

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
#include "report/designer/rptreporttree.h"

namespace {

// A designer that only keeps the report, the page and the selection.
class TreeTestDesigner : public TrptCustomDesigner {
public:
  explicit TreeTestDesigner(TrptReport* R) : TrptCustomDesigner(nullptr, R, false) {}
  std::vector<std::string> CodeLines() override { return {}; }
  bool EditExpression(std::string&) override { return false; }
  void BeginReload() override {}
  void RebuildPageTabs(int) override {}
  void RebuildFromReport() override {}
  void RefreshDataTree() override {}
  void RepaintWorkspace() override {}
};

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
    Designer->SelectedObjects.assign({Page1});
    Tree = new TrptReportTreeForm(Designer.get());
    Tree->OnSelectionChanged = [this](TObject* S) { Sources.push_back(S); };
  }
  void TearDown() override {
    Designer.reset();
    Report.reset();
    Application()->ProcessMessages();
    ResetInputState();
  }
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
    EXPECT_EQ(n->Data(), c.C);
  }
  EXPECT_TRUE(Tree->NodeOf(Band)->Expanded());
  EXPECT_EQ(Tree->Caption(), rptGet("2200"));
}

TEST_F(ReportTreeTest, TheTreeFollowsTheDesignersSelectionSilently) {
  Tree->UpdateItems();
  EXPECT_EQ(Tree->Tree->Selected(), Tree->NodeOf(Page1));
  Designer->SelectedObjects.assign({Memo, Band});
  Tree->UpdateSelection();
  EXPECT_EQ(Tree->Tree->Selected(), Tree->NodeOf(Memo));
  EXPECT_TRUE(Sources.empty());
  EXPECT_EQ(Designer->SelectedObjects, (std::vector<TrptComponent*>{Memo, Band}));
  // An object the tree does not know leaves the tree as it is.
  TrptMemoView stray(nullptr);
  Designer->SelectedObjects.assign({&stray});
  Tree->UpdateSelection();
  EXPECT_EQ(Tree->Tree->Selected(), Tree->NodeOf(Memo));
}

TEST_F(ReportTreeTest, PickingANodeSelectsItsComponent) {
  Tree->SetBounds(0, 0, 179, 319);
  Tree->Show();
  Application()->ProcessMessages();
  ASSERT_EQ(Tree->Tree->Items()->Count(), 5);  // filled on show
  for (TrptComponent* c : std::vector<TrptComponent*>{Memo, Report.get(), Dialog}) {
    Sources.clear();
    RECT r = Tree->NodeOf(c)->DisplayRect(true);
    POINT p = Tree->Tree->ClientToScreen(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    AdvanceMessageClock(1000);
    InjectMouseMove(p.x, p.y);
    InjectMouseButton(p.x, p.y, 0, true);
    InjectMouseButton(p.x, p.y, 0, false);
    Application()->ProcessMessages();
    EXPECT_EQ(Designer->SelectedObjects, (std::vector<TrptComponent*>{c})) << c->Name();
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
  EXPECT_EQ(Texts().size(), 5u);
}
