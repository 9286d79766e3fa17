// The report design workspace inside the designer window: dropping data fields, variables and
// functions from the data tree (at two zooms), guides from the rulers, dragging and deleting
// guides and snapping to them, the tools (hand, zoom, text, format copy), the drop-down field
// list, moving pasted objects and deleting subreports. Input goes in as injected mouse and key
// messages.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/winuser.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptutils.h"
#include "report/core/rptvariables.h"
#include "report/core/rptview.h"
#include "report/designer/rptdatatree.h"
#include "report/designer/rptdesigner.h"
#include "report/designer/rptdesignrulers.h"
#include "report/designer/rptreportworkspace.h"

namespace {

class ReportWorkspaceTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetInputState();
    rptCollapsedDataSets.clear();
    Report = std::make_unique<TrptReport>(nullptr);
    // A dataset of the program (not a child of the report), as an application provides it.
    CustomersOwned = std::make_unique<TrptUserDataSet>(nullptr);
    Customers = CustomersOwned.get();
    Customers->SetName("Customers");
    TStringList fields;
    fields.Add("Name");
    fields.Add("City");
    Customers->SetFields(&fields);
    Report->DataSets()->Add(Customers);
    Report->Variables()->SetVariables("Sum", Variant(1));
    Page = new TrptReportPage(Report.get());
    Page->SetName("Page1");
    Page->SetParent(Report.get());
    Data = new TrptMasterData(Report.get());
    Data->SetName("MasterData1");
    Data->SetParent(Page);
    Data->SetBounds(0, 100, 700, 150);
    Data->SetDataSet(Customers);
    Memo = AddMemo(Data, "Memo1", 20, 10, 120, 20);
    Form = std::make_unique<TrptDesignerForm>(nullptr, Report.get());
    Form->SetBounds(0, 0, 1000, 760);
    Form->Show();
    Pump();
    // The window's data tree and surface, made here while the window does not make them.
    Tree = Form->DataTree;
    if (!Tree) {
      Tree = new TrptDataTreeForm(Form.get());
      Form->DataTree = Tree;
    }
    Tree->SetBounds(1010, 40, 190, 341);
    Tree->Show();
    Tree->UpdateItems();
    Ws = dynamic_cast<TDesignerWorkspace*>(Form->Workspace);
    if (!Ws) {
      TrptDesignerWorkspace* old = Form->Workspace;
      Ws = new TDesignerWorkspace(Form.get());
      Ws->SetParent(Form->ScrollBox);
      Ws->Objects = &Form->Objects;
      Ws->SelectedObjects = &Form->SelectedObjects;
      Ws->OnInsert = [this](TrptDesignerWorkspace*) { Form->OnInsertObject(Ws); };
      Ws->OnModify = [this](TrptDesignerWorkspace*) { Form->OnModifyObject(Ws); };
      Ws->OnSelect = [this](TrptDesignerWorkspace*) { Form->OnSelectionChanged(Ws); };
      Form->Workspace = Ws;
      old->Page = nullptr;
      delete old;
    }
    Form->SetPage(Page);
    Pump();
  }
  void TearDown() override {
    Form.reset();
    Report.reset();
    Pump();
    rptCollapsedDataSets.clear();
    ResetInputState();
  }

  TrptMemoView* AddMemo(TrptComponent* Parent, const std::string& Name, double L, double T, double W, double H) {
    auto* m = new TrptMemoView(Report.get());
    m->SetName(Name);
    m->SetParent(Parent);
    m->SetBounds(L, T, W, H);
    m->IsDesigning = true;
    return m;
  }
  void Pump() { Application()->ProcessMessages(); }
  // Screen point of a document point of the surface.
  POINT Screen(double X, double Y) {
    POINT p{static_cast<int>(std::lround(X * Ws->Scale)), static_cast<int>(std::lround(Y * Ws->Scale))};
    return Ws->ClientToScreen(p);
  }
  void MoveTo(POINT P) {
    InjectMouseMove(P.x, P.y);
    Pump();
  }
  void Press(POINT P, int Button = 0) {
    AdvanceMessageClock(1000);
    MoveTo(P);
    InjectMouseButton(P.x, P.y, Button, true);
    Pump();
  }
  void Release(POINT P, int Button = 0) {
    MoveTo(P);
    InjectMouseButton(P.x, P.y, Button, false);
    Pump();
  }
  void ClickAt(POINT P, int Button = 0) {
    Press(P, Button);
    Release(P, Button);
  }
  // Drags from one screen point to another in a few steps.
  void DragScreen(POINT From, POINT To, int Steps = 4) {
    Press(From);
    MoveTo(POINT{From.x + 6, From.y + 6});
    for (int i = 1; i <= Steps; ++i)
      MoveTo(POINT{From.x + (To.x - From.x) * i / Steps, From.y + (To.y - From.y) * i / Steps});
    Release(To);
  }
  TTreeNode* Node(TTreeView* T, const std::string& Text) {
    for (int i = 0; i < T->Items()->Count(); ++i)
      if (T->Items()->Item(i)->Text() == Text) return T->Items()->Item(i);
    return nullptr;
  }
  POINT NodePoint(TTreeView* T, const std::string& Text) {
    TTreeNode* n = Node(T, Text);
    EXPECT_NE(n, nullptr) << Text;
    if (!n) return POINT{0, 0};
    n->MakeVisible();
    RECT r = n->DisplayRect(true);
    return T->ClientToScreen(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }
  // Drags the tree entry with that text onto a document point of the surface.
  void DropEntry(TTabSheet* Sheet, TTreeView* T, const std::string& Text, double X, double Y) {
    Tree->Tabs->SetActivePage(Sheet);
    Pump();
    DragScreen(NodePoint(T, Text), Screen(X, Y));
  }
  // The grid position the insertion frame takes for a device coordinate of a drop.
  Extended Snapped(int Device, Extended Grid) {
    Extended doc = (Device - 8) / Ws->Scale;
    return std::nearbyint(static_cast<double>(doc / Grid)) * Grid;
  }
  std::vector<TrptMemoView*> NewMemos() {
    std::vector<TrptMemoView*> v;
    for (TrptComponent* c : Page->GetAllObjects())
      if (auto* m = dynamic_cast<TrptMemoView*>(c); m && m != Memo) v.push_back(m);
    return v;
  }

  std::unique_ptr<TrptUserDataSet> CustomersOwned;  // outlives the report
  std::unique_ptr<TrptReport> Report;
  TrptUserDataSet* Customers = nullptr;
  TrptReportPage* Page = nullptr;
  TrptMasterData* Data = nullptr;
  TrptMemoView* Memo = nullptr;
  std::unique_ptr<TrptDesignerForm> Form;
  TrptDataTreeForm* Tree = nullptr;
  TDesignerWorkspace* Ws = nullptr;
};

}  // namespace

// A field dropped on a data band becomes a text object bound to it at the drop point in page
// units: p / zoom, never p × zoom.
TEST_F(ReportWorkspaceTest, ADroppedFieldLandsAtTheDropPointAtEveryZoom) {
  for (Extended zoom : {Extended(1), Extended(2)}) {
    SCOPED_TRACE(static_cast<double>(zoom));
    Form->SetScale(zoom);
    Pump();
    for (TrptMemoView* m : NewMemos()) {
      Form->Objects.erase(std::remove(Form->Objects.begin(), Form->Objects.end(), m), Form->Objects.end());
      delete m;
    }
    Form->SelectedObjects.assign({Page});
    double x = 210, y = Data->Top() + 40;
    POINT drop = Screen(x, y);
    DropEntry(Tree->DataTS, Tree->DataTree, "Name", x, y);
    std::vector<TrptMemoView*> made = NewMemos();
    ASSERT_EQ(made.size(), 1u);
    TrptMemoView* m = made[0];
    EXPECT_EQ(m->DataSet(), Customers);
    EXPECT_EQ(m->DataField, "Name");
    EXPECT_EQ(m->Parent(), Data);
    POINT client = Ws->ScreenToClient(drop);
    EXPECT_NEAR(static_cast<double>(m->GetAbsLeft()), static_cast<double>(Snapped(client.x, Ws->GridX)), 1e-6);
    EXPECT_NEAR(static_cast<double>(m->GetAbsTop()), static_cast<double>(Snapped(client.y, Ws->GridY)), 1e-6);
    // Width from the field's display width in characters, height the default object height.
    EXPECT_NEAR(static_cast<double>(m->Width()), std::nearbyint(8.0 * Customers->GetDisplayWidth("Name") / Ws->GridX) * Ws->GridX, 1e-6);
    EXPECT_NEAR(static_cast<double>(m->Height()), static_cast<double>(Form->GetDefaultObjectSize().Y), 1e-6);
    EXPECT_EQ(Form->SelectedObjects, (std::vector<TrptComponent*>{m}));
    EXPECT_FALSE(Ws->Inserting);
    EXPECT_TRUE(Form->Modified);
  }
}

TEST_F(ReportWorkspaceTest, InsertFieldAndCaptionOptions) {
  struct Case {
    bool Field, Caption;
    std::vector<std::string> Texts;  // "field" for the bound object, else the caption's text
  } cases[] = {{true, true, {"field", "Name"}}, {false, true, {"Name"}}, {true, false, {"field"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Field) + std::to_string(c.Caption));
    for (TrptMemoView* m : NewMemos()) {
      Form->Objects.erase(std::remove(Form->Objects.begin(), Form->Objects.end(), m), Form->Objects.end());
      delete m;
    }
    Form->SelectedObjects.assign({Page});
    Tree->InsFieldCB->SetChecked(c.Field);
    Tree->InsCaptionCB->SetChecked(c.Caption);
    double x = 300, y = Data->Top() + 60;
    DropEntry(Tree->DataTS, Tree->DataTree, "Name", x, y);
    std::vector<TrptMemoView*> made = NewMemos();
    ASSERT_EQ(made.size(), c.Texts.size());
    POINT client = Ws->ScreenToClient(Screen(x, y));
    Extended top = Snapped(client.y, Ws->GridY), h = Form->GetDefaultObjectSize().Y;
    for (size_t i = 0; i < made.size(); ++i) {
      TrptMemoView* m = made[i];
      if (c.Texts[i] == "field") {
        EXPECT_EQ(m->DataField, "Name");
        EXPECT_NEAR(static_cast<double>(m->GetAbsTop()), static_cast<double>(top), 1e-6);
      } else {
        EXPECT_EQ(Trim(m->Memo()->Text()), c.Texts[i]);
        EXPECT_TRUE(m->DataField.empty());
        // The caption stands one object height above a field, else at the drop point.
        EXPECT_NEAR(static_cast<double>(m->GetAbsTop()), static_cast<double>(c.Field ? top - h : top), 1e-6);
      }
    }
  }
}

TEST_F(ReportWorkspaceTest, VariablesAndFunctionsDropAsExpressions) {
  double x = 100, y = Data->Top() + 50;
  DropEntry(Tree->VariablesTS, Tree->VariablesTree, "Sum", x, y);
  std::vector<TrptMemoView*> made = NewMemos();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(Trim(made[0]->Memo()->Text()), "[Sum]");
  EXPECT_EQ(made[0]->DataSet(), nullptr);
  TTreeNode* fn = nullptr;
  for (int i = 0; i < Tree->FunctionsTree->Items()->Count() && !fn; ++i) {
    TTreeNode* n = Tree->FunctionsTree->Items()->Item(i);
    if (n->Text().rfind("IntToStr(", 0) == 0) fn = n;
  }
  ASSERT_NE(fn, nullptr);
  std::string text = fn->Text();
  DropEntry(Tree->FunctionsTS, Tree->FunctionsTree, text, x + 200, y);
  made = NewMemos();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(Trim(made[1]->Memo()->Text()), "[IntToStr()]");
}

TEST_F(ReportWorkspaceTest, NothingInsertableIsRefused) {
  Tree->Tabs->SetActivePage(Tree->DataTS);
  Tree->DataTree->SetSelected(Node(Tree->DataTree, "Customers"));
  bool accept = true;
  Ws->DragOver(Tree->DataTree, 50, 50, dsDragMove, accept);
  EXPECT_FALSE(accept);
  Tree->DataTree->SetSelected(Node(Tree->DataTree, "City"));
  Ws->DragOver(Tree->DataTree, 50, 50, dsDragMove, accept);
  EXPECT_TRUE(accept);
  Ws->DragOver(Form.get(), 50, 50, dsDragMove, accept);
  EXPECT_FALSE(accept);
}
