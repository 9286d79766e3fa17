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

#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/comctrls_misc.h"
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
#include "report/output/rptdock.h"
#include "tests/report/designer/settingshome.h"
#include "report/designer/rptdesignrulers.h"
#include "report/designer/rptreportworkspace.h"

namespace {

// Puts one page, one data band bound to Customers and one memo into a real designer window, with
// helpers that turn document points into screen input. Tests reach the surface through Ws and the
// data tree through Tree.
class ReportWorkspaceTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetInputState();
    // The list of collapsed datasets is shared by all tests, so it is emptied before and after
    // each one. A collapsed Customers left behind would change the data tree of the next test.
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
    // Placed at 20 to 140 across and 10 to 30 down inside the band. Many of the expected numbers
    // below follow from these bounds.
    Memo = AddMemo(Data, "Memo1", 20, 10, 120, 20);
    Form = std::make_unique<TrptDesignerForm>(nullptr, Report.get());
    // The cases measure at 100% and insert objects without opening their editors (the first
    // start's settings are 75% and the editor after inserting).
    Form->SetScale(1);
    Form->EditAfterInsert = false;
    Form->SetBounds(0, 0, 1300, 900);
    // The cases' points were laid out with the left dock site 159 pixels wide.
    Form->LeftDockSite2->SetWidth(159);
    Form->Show();
    Pump();
    // The window's data tree, floating beside the window where its entries are in sight, and
    // the window's surface.
    Tree = Form->DataTree;
    ASSERT_NE(Tree, nullptr);
    // As long as the tree is docked its place belongs to the dock site, so it is floated before
    // its bounds are set.
    if (Tree->HostDockSite()) Tree->ManualFloat(RECT{1010, 40, 1200, 381});
    Tree->SetBounds(1010, 40, 190, 341);
    Tree->Show();
    Tree->UpdateItems();
    // The form holds its surface as the base type. The guides, tools and field list tested here
    // need the derived one.
    Ws = dynamic_cast<TDesignerWorkspace*>(Form->Workspace);
    ASSERT_NE(Ws, nullptr);
    Form->SetPage(Page);
    Pump();
  }
  // The form points into the report and the report points to the dataset, so they are released in
  // that order. CustomersOwned is a member and goes after this method has run.
  void TearDown() override {
    Form.reset();
    Report.reset();
    Pump();
    rptCollapsedDataSets.clear();
    ResetInputState();
  }

  // Sets IsDesigning by hand, because the object does not come in through the designer. Tests that
  // add memos while the window is up call SetPage afterwards, so that the designer takes them in.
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
  // Handles each move before the next input is sent, so the surface sees every step of a drag on
  // its own.
  void MoveTo(POINT P) {
    InjectMouseMove(P.x, P.y);
    Pump();
  }
  void Press(POINT P, int Button = 0) {
    // Moving the clock keeps this press from joining the previous one into a double click. The
    // move that follows lets hovering arm a guide or a handle before the button goes down.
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
    // A short first move starts the drag close to its source, and the loop then covers the way in
    // equal parts. From 203 to 253 in four steps gives 215, 228, 240 and 253: integer division
    // cuts the fractions, but the last step lands exactly on To.
    MoveTo(POINT{From.x + 6, From.y + 6});
    for (int i = 1; i <= Steps; ++i)
      MoveTo(POINT{From.x + (To.x - From.x) * i / Steps, From.y + (To.y - From.y) * i / Steps});
    Release(To);
  }
  // Returns the first node with exactly this text, or null, so a text that occurs twice finds the
  // upper one.
  TTreeNode* Node(TTreeView* T, const std::string& Text) {
    for (int i = 0; i < T->Items()->Count(); ++i)
      if (T->Items()->Item(i)->Text() == Text) return T->Items()->Item(i);
    return nullptr;
  }
  POINT NodePoint(TTreeView* T, const std::string& Text) {
    TTreeNode* n = Node(T, Text);
    EXPECT_NE(n, nullptr) << Text;
    // A missing node has already been reported by the line above. The fixed point lets the test
    // run on without reading a null node.
    if (!n) return POINT{0, 0};
    n->MakeVisible();
    RECT r = n->DisplayRect(true);
    return T->ClientToScreen(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }
  // Drags the tree entry with that text onto a document point of the surface.
  void DropEntry(TTabSheet* Sheet, TTreeView* T, const std::string& Text, double X, double Y) {
    // The sheet has to be in front before the node's rectangle is asked for and the mouse is sent
    // there.
    Tree->Tabs->SetActivePage(Sheet);
    Pump();
    DragScreen(NodePoint(T, Text), Screen(X, Y));
  }
  // The grid position the insertion frame takes for a device coordinate of a drop.
  Extended Snapped(int Device, Extended Grid) {
    // The offset of 8 is in pixels and comes off before dividing by the zoom, so the same document
    // point can snap differently per zoom. With a grid of 4, pixel 210 at 100% gives 202 / 4 =
    // 50.5, rounded to even as 50, so 200. At 200% pixel 420 gives 206 / 4 = 51.5, so 208.
    Extended doc = (Device - 8) / Ws->Scale;
    return std::nearbyint(static_cast<double>(doc / Grid)) * Grid;
  }
  std::vector<TrptMemoView*> NewMemos() {
    std::vector<TrptMemoView*> v;
    // Collects every memo of the page except the fixture's own, which is told apart by its
    // pointer. The result is a copy, so callers may delete the objects while looping over it.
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
  TSettingsHome Settings;  // the window reads and stores its settings here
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
      // The designer's object list must let go of the memo before it is deleted, or it would keep
      // a dangling pointer.
      Form->Objects.erase(std::remove(Form->Objects.begin(), Form->Objects.end(), m), Form->Objects.end());
      delete m;
    }
    // The pass before ended with its dropped memo selected, and that memo has just been deleted.
    // The selection is replaced before any further input can read it.
    Form->SelectedObjects.assign({Page});
    // The point is 40 down in a band 150 high, so the band becomes the parent, and 210 across is
    // clear of the fixture's memo, which ends at 140.
    double x = 210, y = Data->Top() + 40;
    POINT drop = Screen(x, y);
    DropEntry(Tree->DataTS, Tree->DataTree, "Name", x, y);
    std::vector<TrptMemoView*> made = NewMemos();
    ASSERT_EQ(made.size(), 1u);
    TrptMemoView* m = made[0];
    EXPECT_EQ(m->DataSet(), Customers);
    EXPECT_EQ(m->DataField, "Name");
    EXPECT_EQ(m->Parent(), Data);
    // Takes the rounded screen point back to surface pixels, so the expected position starts from
    // the same whole pixel the drop used.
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
    // The order matters: with both options on, the bound object is expected first and its caption
    // second.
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
    // Both expected positions derive from these two values: a field lands at top, and its caption
    // at top - h.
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
  // A variable belongs to no dataset, so the new object carries an expression but no binding.
  EXPECT_EQ(made[0]->DataSet(), nullptr);
  TTreeNode* fn = nullptr;
  for (int i = 0; i < Tree->FunctionsTree->Items()->Count() && !fn; ++i) {
    TTreeNode* n = Tree->FunctionsTree->Items()->Item(i);
    // The entry shows the function with its parameters, so it is found by its beginning. Dropping
    // it leaves the parameters out and gives empty brackets.
    if (n->Text().rfind("IntToStr(", 0) == 0) fn = n;
  }
  ASSERT_NE(fn, nullptr);
  std::string text = fn->Text();
  // Dropped 200 further right, away from the first object, so both stay on the band and this one
  // is the second in the list.
  DropEntry(Tree->FunctionsTS, Tree->FunctionsTree, text, x + 200, y);
  made = NewMemos();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(Trim(made[1]->Memo()->Text()), "[IntToStr()]");
}

TEST_F(ReportWorkspaceTest, NothingInsertableIsRefused) {
  Tree->Tabs->SetActivePage(Tree->DataTS);
  Tree->DataTree->SetSelected(Node(Tree->DataTree, "Customers"));
  // Starting from true proves that the refusal is written by DragOver. The next call starts from
  // the false left here, so the acceptance is proven in the same way.
  bool accept = true;
  Ws->DragOver(Tree->DataTree, 50, 50, dsDragMove, accept);
  EXPECT_FALSE(accept);
  Tree->DataTree->SetSelected(Node(Tree->DataTree, "City"));
  Ws->DragOver(Tree->DataTree, 50, 50, dsDragMove, accept);
  EXPECT_TRUE(accept);
  // City is still selected in the data tree, so this refusal comes from the source being the form.
  Ws->DragOver(Form.get(), 50, 50, dsDragMove, accept);
  EXPECT_FALSE(accept);
}

// ---- Guides ----

TEST_F(ReportWorkspaceTest, ADragFromARulerShowsALineAndMakesAGuide) {
  struct Case {
    bool Left;  // the left ruler makes vertical guides
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Left ? "left ruler" : "top ruler");
    TrptRuler* ruler = c.Left ? Form->LeftRuler : Form->TopRuler;
    POINT from = ruler->ClientToScreen(POINT{ruler->Width() / 2, ruler->Height() / 2});
    POINT to = Screen(151.3, 302.6);
    Press(from);
    MoveTo(POINT{from.x + 6, from.y + 6});
    MoveTo(POINT{(from.x + to.x) / 2, (from.y + to.y) / 2});
    MoveTo(to);
    // While dragging, a black line marks the guide-to-be on the grid.
    POINT client = Ws->ScreenToClient(to);
    Extended g = c.Left ? Ws->GridX : Ws->GridY;
    int device = c.Left ? client.x : client.y;
    // Rounds in surface pixels to the nearest grid line. With a grid of 4 at 100%, pixel 151 gives
    // 37.75, rounded to 38, so the line stands at 152.
    int line = static_cast<int>(std::lround(std::nearbyint(device / (g * Ws->Scale)) * g * Ws->Scale));
    TBitmap shot;
    shot.SetPixelFormat(pf24bit);
    shot.SetSize(Ws->Width(), Ws->Height());
    Ws->PaintTo(shot.Canvas(), RECT{0, 0, Ws->Width(), Ws->Height()});
    int px = c.Left ? line : 40, py = c.Left ? 40 : line;
    EXPECT_EQ(shot.Canvas()->Pixels(px, py), 0u);
    Release(to);
    Ws->PaintTo(shot.Canvas(), RECT{0, 0, Ws->Width(), Ws->Height()});
    // Asks just for a pixel that is not black, because the finished guide may now be drawn there
    // in its own colour.
    EXPECT_NE(shot.Canvas()->Pixels(px, py), 0u);  // gone with the drag
    TStringList* guides = c.Left ? Page->VGuides() : Page->HGuides();
    ASSERT_EQ(guides->Count(), 1);
    // The same rounding as for the line, but in document units, since a guide is stored
    // independently of the zoom.
    Extended want = std::nearbyint(static_cast<double>(device / Ws->Scale / g)) * g;
    EXPECT_NEAR(static_cast<double>(rptTextToFloat(guides->Strings(0))), static_cast<double>(want), 1e-6);
    EXPECT_TRUE(Form->Modified);
  }
  // Guides are stored with the page.
  TMemoryStream m;
  // Saves and loads through a stream rewound in between, then compares the guide lists as text,
  // which covers count, order and values at once.
  Report->SaveToStream(&m);
  m.SetPosition(0);
  TrptReport again(nullptr);
  again.LoadFromStream(&m);
  auto* p = dynamic_cast<TrptReportPage*>(again.PageAt(0));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->VGuides()->Text(), Page->VGuides()->Text());
  EXPECT_EQ(p->HGuides()->Text(), Page->HGuides()->Text());
}

TEST_F(ReportWorkspaceTest, GuidesAreDrawnDraggedAndDraggedOff) {
  Ws->SetShowGuides(true);
  // Without the grid the guides follow the mouse exactly, so the positions below can be compared
  // as plain texts.
  Ws->GridAlign = false;
  Page->VGuides()->Add("200");
  Page->HGuides()->Add("400");
  TBitmap shot;
  shot.SetPixelFormat(pf24bit);
  shot.SetSize(Ws->Width(), Ws->Height());
  Ws->PaintTo(shot.Canvas(), RECT{0, 0, Ws->Width(), Ws->Height()});
  // The window is at 100%, so document positions and pixels are the same numbers here.
  EXPECT_EQ(shot.Canvas()->Pixels(200, 30), TColor(0xFFCC00));
  EXPECT_EQ(shot.Canvas()->Pixels(30, 400), TColor(0xFFCC00));
  // Hovering near a guide arms its drag with the split cursor across it.
  MoveTo(Screen(203, 30));
  // The mouse is 3 units off the guide at 200 and still takes hold of it. At (30, 30) both guides
  // are far away and the mode falls back.
  EXPECT_EQ(Ws->Mode, wsmMoveGuide);
  EXPECT_EQ(Ws->Cursor(), crHSplit);
  MoveTo(Screen(30, 397));
  EXPECT_EQ(Ws->Mode, wsmMoveGuide);
  EXPECT_EQ(Ws->Cursor(), crVSplit);
  MoveTo(Screen(30, 30));
  EXPECT_EQ(Ws->Mode, wsmNone);
  // Dragging moves the guide along its own axis only.
  DragScreen(Screen(203, 30), Screen(253, 90));
  // The guide was held 3 units beside its position and moved by 50, so it ends at 250 and does not
  // jump to the mouse at 253. The 60 units the mouse went down change nothing.
  EXPECT_EQ(Page->VGuides()->Strings(0), "250");
  EXPECT_EQ(Page->HGuides()->Strings(0), "400");
  EXPECT_TRUE(Form->Modified);
  // With the grid on, the guide moves in whole grid steps.
  Ws->GridAlign = true;
  DragScreen(Screen(30, 401), Screen(30, 431));
  Extended v = rptTextToFloat(Page->HGuides()->Strings(0));
  // Counts the steps from the starting position 400, so the test holds whether or not 400 itself
  // lies on the grid.
  Extended steps = (v - 400) / Ws->GridY;
  EXPECT_NEAR(static_cast<double>(steps), std::nearbyint(static_cast<double>(steps)), 1e-6);
  EXPECT_NEAR(static_cast<double>(v), 430, static_cast<double>(Ws->GridY));
  Ws->GridAlign = false;
  // Dragged to within 3 units of the edge, a guide is deleted.
  DragScreen(Screen(250, 30), Screen(1, 30));
  EXPECT_EQ(Page->VGuides()->Count(), 0);
  Page->VGuides()->Add("300");
  // The far edge is the surface width in pixels taken back to document units. One unit short of it
  // is within the range that deletes.
  double right = Ws->Width() / Ws->Scale - 1;
  DragScreen(Screen(300, 30), Screen(right, 30));
  EXPECT_EQ(Page->VGuides()->Count(), 0);
  // The guide no longer stands at 400 after the grid drag, so it is taken up at the position read
  // into v.
  DragScreen(Screen(30, v), Screen(30, 1));
  EXPECT_EQ(Page->HGuides()->Count(), 0);
  // Off the surface altogether: the release still ends the drag here.
  Page->VGuides()->Add("100");
  // The drag ends at a negative position outside the surface, so the release arrives here only if
  // the surface kept the mouse captured.
  DragScreen(Screen(100, 30), Screen(-8, 30));
  EXPECT_EQ(Page->VGuides()->Count(), 0);
  EXPECT_FALSE(Ws->MousePressed);
}

TEST_F(ReportWorkspaceTest, MovedObjectsSnapToGuides) {
  struct Case {
    bool Show;
    double Left;
  } cases[] = {{false, 195}, {true, 200}};
  // Dragging from 30 to 205 moves the memo by 175, from 20 to 195. With guides shown, its left
  // edge is 5 units short of the guide and snaps to 200. With guides hidden it stays at 195.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Show);
    // Puts the memo back, since the pass before has moved it and the expected values count from
    // 20.
    Memo->SetLeft(20);
    Ws->SetShowGuides(c.Show);
    Ws->GridAlign = false;
    Page->VGuides()->Clear();
    Page->VGuides()->Add("200");
    double y = Memo->GetAbsTop() + 5;
    DragScreen(Screen(30, y), Screen(205, y));
    EXPECT_NEAR(static_cast<double>(Memo->Left()), c.Left, 1e-6);
  }
}

TEST_F(ReportWorkspaceTest, AResizedObjectSnapsToAGuide) {
  Ws->SetShowGuides(true);
  Ws->GridAlign = false;
  Page->VGuides()->Add("200");
  // The handle exists on a selected object, so the memo is selected before the mouse goes there.
  Form->SelectedObjects.assign({Memo});
  // The right middle handle, dragged to 3 units short of the guide.
  double y = Memo->GetAbsTop() + Memo->Height() / 2;
  double right = Memo->Left() + Memo->Width();
  MoveTo(Screen(right, y));
  DragScreen(Screen(right, y), Screen(197, y));
  // The right edge goes from 140 to 197 and snaps to 200, so the width becomes 180. The left edge
  // must stay at 20, or the object was moved instead of resized.
  EXPECT_NEAR(static_cast<double>(Memo->Left() + Memo->Width()), 200, 1e-6);
  EXPECT_NEAR(static_cast<double>(Memo->Left()), 20, 1e-6);
}

TEST_F(ReportWorkspaceTest, ColumnLinesOfAPageWithColumns) {
  Page->SetColumns(3);
  TStringList pos;
  pos.Add("0");
  pos.Add("60");  // millimetres; the third column has no position and draws nothing
  Page->SetColumnPositions(&pos);
  for (Extended zoom : {Extended(1), Extended(1.5)}) {
    Form->SetScale(zoom);
    TBitmap shot;
    shot.SetPixelFormat(pf24bit);
    shot.SetSize(Ws->Width(), Ws->Height());
    Ws->PaintTo(shot.Canvas(), RECT{0, 0, Ws->Width(), Ws->Height()});
    // The millimetre position becomes pixels and then takes the zoom: 60 * 3.77953 is 226.77, so
    // 227 at 100%, and 340.16, so 340, at 150%.
    int x = static_cast<int>(std::lrint(60 * 3.77953 * static_cast<double>(zoom)));
    // Read 20 pixels above the bottom, well below the band, so the band's drawing cannot hide the
    // line. The pixel 3 to the right shows that it is a line and not a filled area.
    EXPECT_EQ(shot.Canvas()->Pixels(x, Ws->Height() - 20), TColor(0xC0C0C0)) << static_cast<double>(zoom);
    EXPECT_NE(shot.Canvas()->Pixels(x + 3, Ws->Height() - 20), TColor(0xC0C0C0));
  }
}

// ---- Tools ----

TEST_F(ReportWorkspaceTest, ZoomToolClicks) {
  struct Case {
    double From;
    int Button;  // 0 left, 1 right
    // A left click goes up to the next step and a right click goes down. The last case holds an
    // exception: 0.4 stays as it is on a right click, although 0.5 goes down to 0.25.
    double To;
  } cases[] = {{1, 0, 2}, {0.5, 0, 0.75}, {3, 1, 2}, {1.5, 1, 1.25}, {0.5, 1, 0.25}, {0.4, 1, 0.4}};
  Ws->SetToolMode(dtmZoom);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.From) + " button " + std::to_string(c.Button));
    Form->SetScale(c.From);
    Pump();
    ClickAt(Screen(60, 60), c.Button);
    EXPECT_DOUBLE_EQ(static_cast<double>(Form->Scale()), c.To);
    EXPECT_DOUBLE_EQ(static_cast<double>(Ws->Scale), c.To);
    // The cursor is checked after a further move, because the tool sets it as the mouse passes
    // over the surface.
    MoveTo(Screen(70, 70));
    EXPECT_EQ(Ws->Cursor(), crZoom);
  }
}

TEST_F(ReportWorkspaceTest, ZoomToolBandFillsTheView) {
  Ws->SetToolMode(dtmZoom);
  Form->SetScale(1);
  Pump();
  int cw = Form->ScrollBox->ClientWidth() - 16, ch = Form->ScrollBox->ClientHeight() - 16;
  DragScreen(Screen(100, 100), Screen(300, 200));
  double bw = 200, bh = 100;
  // Takes the smaller of the two ratios, so that the whole band fits. In a view of 800 by 600, the
  // band of 200 by 100 could grow 4 times across and 6 times down, so the result is 4.
  double want = bw / cw >= bh / ch ? cw / bw : ch / bh;
  EXPECT_NEAR(static_cast<double>(Form->Scale()), want, 1e-9);
  // Rounded half to even, as every rounding of the surface.
  EXPECT_EQ(Form->ScrollBox->HorzPosition(),
            std::lrint((100 + static_cast<double>(Page->LeftMargin) * 3.77953) * want));
  // The scroll position is the band's corner plus the page margin, both taken to the new zoom.
  // Millimetres of margin are converted with the same factor as column positions.
  EXPECT_EQ(Form->ScrollBox->VertPosition(), std::lrint((100 + static_cast<double>(Page->TopMargin) * 3.77953) * want));
}

TEST_F(ReportWorkspaceTest, HandToolScrollsTheView) {
  // At three times the size the surface is larger than the view, which leaves room to scroll to
  // the positions set below.
  Form->SetScale(3);
  Pump();
  Form->ScrollBox->SetHorzPosition(200);
  Form->ScrollBox->SetVertPosition(300);
  Pump();
  Ws->SetToolMode(dtmHand);
  std::vector<TrptComponent*> before = Form->SelectedObjects;
  // The point is taken from the scroll box, which stays in place, and not from the surface, which
  // moves under the mouse during the drag.
  POINT s = Form->ScrollBox->ClientToScreen(POINT{300, 300});
  Press(s);
  MoveTo(POINT{s.x - 30, s.y - 20});
  // Pulling 30 to the left and 20 up raises the positions by the same amounts, from 200 to 230 and
  // from 300 to 320.
  EXPECT_EQ(Form->ScrollBox->HorzPosition(), 230);
  EXPECT_EQ(Form->ScrollBox->VertPosition(), 320);
  EXPECT_EQ(Ws->Cursor(), crHand);
  MoveTo(s);
  // Going back to the starting point restores the first position exactly, so no error builds up
  // between moves.
  EXPECT_EQ(Form->ScrollBox->HorzPosition(), 200);
  EXPECT_EQ(Form->ScrollBox->VertPosition(), 300);
  Release(s);
  EXPECT_EQ(Form->SelectedObjects, before);
}

TEST_F(ReportWorkspaceTest, TextToolEditsOrDrawsATextObject) {
  Ws->SetToolMode(dtmText);
  MoveTo(Screen(400, 30));
  EXPECT_EQ(Ws->Cursor(), crIBeam);
  // A click on a text object edits it in place.
  ClickAt(Screen(40, Memo->GetAbsTop() + 5));
  EXPECT_EQ(Form->SelectedObjects, (std::vector<TrptComponent*>{Memo}));
  EXPECT_TRUE(Ws->InplaceMemo()->Visible());
  EXPECT_EQ(Ws->InplaceMemo()->Target, Memo);
  // A click on nothing does nothing more.
  ClickAt(Screen(600, 300));
  EXPECT_FALSE(Ws->InplaceMemo()->Visible());
  // A band draws a new text object on the grid and edits it.
  size_t count = NewMemos().size();
  // Starts 60 down in the band, below the fixture's memo, so the drag begins on empty band and
  // draws instead of editing.
  double top = Data->Top() + 60;
  DragScreen(Screen(300, top), Screen(400, top + 30));
  std::vector<TrptMemoView*> made = NewMemos();
  ASSERT_EQ(made.size(), count + 1);
  TrptMemoView* m = made.back();
  EXPECT_EQ(m->Parent(), Data);
  Extended gx = Ws->GridX;
  // A whole number of grid steps shows that the edge is on the grid. The next two checks allow one
  // step of rounding around the drawn 300 and 100.
  EXPECT_NEAR(static_cast<double>(m->GetAbsLeft() / gx), std::nearbyint(static_cast<double>(m->GetAbsLeft() / gx)), 1e-6);
  EXPECT_NEAR(static_cast<double>(m->GetAbsLeft()), 300, static_cast<double>(gx));
  EXPECT_NEAR(static_cast<double>(m->Width()), 100, static_cast<double>(gx));
  EXPECT_TRUE(Ws->InplaceMemo()->Visible());
  EXPECT_EQ(Ws->InplaceMemo()->Target, m);
  EXPECT_FALSE(Ws->MouseCapture());  // the gesture ended
}

TEST_F(ReportWorkspaceTest, FormatCopyToolCopiesTheLook) {
  TrptMemoView* other = AddMemo(Data, "Memo2", 200, 10, 120, 20);
  TrptMemoView* locked = AddMemo(Data, "Memo3", 400, 10, 120, 20);
  locked->Restrictions = TrptRestrictions{rfDontModify};
  // The new memos were added behind the designer's back, so the page is set again before they are
  // clicked.
  Form->SetPage(Page);
  Memo->Color = 0x0000FF;
  Memo->Font()->SetStyle(TFontStyles{fsBold});
  Memo->HAlign = haCenter;
  Memo->VAlign = vaBottom;
  Memo->BrushStyle = bsClear;
  Memo->Frame()->Typ = TrptFrameTypes{ftLeft, ftTop};
  Form->SelectedObjects.assign({Memo});
  // Setup may already have marked the report as modified, so the flag is cleared to make the later
  // check speak for the tool.
  Form->SetModified(false);
  Ws->SetToolMode(dtmFormatCopy);
  ClickAt(Screen(250, other->GetAbsTop() + 5));
  EXPECT_EQ(other->Color, 0x0000FF);
  EXPECT_TRUE(other->Font()->Style().Contains(fsBold));
  EXPECT_EQ(other->HAlign, haCenter);
  EXPECT_EQ(other->VAlign, vaBottom);
  EXPECT_EQ(other->BrushStyle, bsClear);
  EXPECT_TRUE(other->Frame()->Typ.Contains(ftTop));
  EXPECT_TRUE(Form->Modified);
  ClickAt(Screen(450, locked->GetAbsTop() + 5));
  EXPECT_NE(locked->HAlign, haCenter);
  // The source stays selected after both clicks, so the same look can be passed on to several
  // objects in a row.
  EXPECT_EQ(Form->SelectedObjects, (std::vector<TrptComponent*>{Memo}));
}

TEST_F(ReportWorkspaceTest, DoubleClickEditsOnlyWithTheSelectTool) {
  int edits = 0;
  // Replaces the window's own handler, so a double click is counted and opens no editor.
  Ws->OnEdit = [&](TrptDesignerWorkspace*) { ++edits; };
  Form->SelectedObjects.assign({Memo});
  for (int tool : {dtmText, dtmSelect}) {
    Ws->SetToolMode(tool);
    POINT p = Screen(40, Memo->GetAbsTop() + 5);
    // The clock moves once, before the pair, so that the two clicks count as a double click.
    // ClickAt would move it between them and keep them apart.
    AdvanceMessageClock(1000);
    MoveTo(p);
    for (int i = 0; i < 2; ++i) {
      InjectMouseButton(p.x, p.y, 0, true);
      InjectMouseButton(p.x, p.y, 0, false);
    }
    Pump();
    // Closes an in-place editor the text tool may have left open, so that it does not take the
    // clicks of the next pass.
    Ws->FinishInplaceEdit(true);
  }
  // The text tool runs first and must add nothing, so the single edit comes from the select tool.
  EXPECT_EQ(edits, 1);
}

// ---- The drop-down field list ----

TEST_F(ReportWorkspaceTest, DropDownFieldListBindsATextObject) {
  TrptPageHeader* header = new TrptPageHeader(Report.get());
  header->SetParent(Page);
  header->SetBounds(0, 0, 700, 40);
  TrptMemoView* title = AddMemo(header, "Title", 20, 5, 120, 20);
  Form->SetPage(Page);
  // The added header may shift the data band, so the bands are arranged first and the positions
  // below are read from the objects afterwards.
  Ws->AdjustBands();
  Pump();
  MoveTo(Screen(30, title->GetAbsTop() + 5));
  EXPECT_EQ(Ws->DropDownTarget(), nullptr);  // not in a data band
  MoveTo(Screen(30, Memo->GetAbsTop() + 5));
  EXPECT_EQ(Ws->DropDownTarget(), Memo);
  // The button: a down arrow at the right end of the object.
  int bx = static_cast<int>(std::lround(static_cast<double>((Memo->Left() + Memo->Width()) * Ws->Scale))) - 16;
  // At 100% the button starts at 140 - 16 = 124. The arrow is read 7 pixels in, at 131, and the
  // click below at 140 - 6 = 134 falls within the button as well.
  int by = static_cast<int>(std::lround(static_cast<double>(Memo->GetAbsTop() * Ws->Scale))) + 2;
  TBitmap shot;
  shot.SetPixelFormat(pf24bit);
  shot.SetSize(Ws->Width(), Ws->Height());
  Ws->PaintTo(shot.Canvas(), RECT{0, 0, Ws->Width(), Ws->Height()});
  EXPECT_EQ(shot.Canvas()->Pixels(bx + 7, by + 7), 0u);
  ClickAt(Screen(Memo->Left() + Memo->Width() - 6, Memo->GetAbsTop() + 6));
  TListBox* list = Ws->FieldListBox();
  ASSERT_TRUE(list->Visible());
  ASSERT_EQ(list->Items()->Count(), 2);
  EXPECT_EQ(list->Items()->Strings(0), "Name");
  EXPECT_EQ(list->Items()->Strings(1), "City");
  // The memo is not bound yet, so no entry is marked. After the choice of City the list opens with
  // entry 1 marked.
  EXPECT_EQ(list->ItemIndex(), -1);
  EXPECT_EQ(list->Width(), 140);
  Form->SetModified(false);
  RECT r = list->ItemRect(1);
  ClickAt(list->ClientToScreen(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}));
  EXPECT_FALSE(list->Visible());
  EXPECT_EQ(Memo->DataSet(), Customers);
  EXPECT_EQ(Memo->DataField, "City");
  EXPECT_TRUE(Form->Modified);
  // Opened again, the list marks the bound field; a press elsewhere closes it.
  MoveTo(Screen(30, Memo->GetAbsTop() + 5));
  ClickAt(Screen(Memo->Left() + Memo->Width() - 6, Memo->GetAbsTop() + 6));
  ASSERT_TRUE(list->Visible());
  EXPECT_EQ(list->ItemIndex(), 1);
  ClickAt(Screen(500, 300));
  EXPECT_FALSE(list->Visible());
  // Without the setting there is no button.
  Form->DropFields = false;
  MoveTo(Screen(30, Memo->GetAbsTop() + 5));
  // The same click that opened the list before now meets just the memo.
  ClickAt(Screen(Memo->Left() + Memo->Width() - 6, Memo->GetAbsTop() + 6));
  EXPECT_FALSE(list->Visible());
  // A target freed by a reload (undo, a new report) is forgotten, not drawn.
  Form->DropFields = true;
  MoveTo(Screen(30, Memo->GetAbsTop() + 5));
  ASSERT_EQ(Ws->DropDownTarget(), Memo);
  // The surface is told of the reload while the memo still exists, so it can drop its pointer. The
  // paint that follows the delete would otherwise read freed memory.
  Form->BeginReload();
  delete Memo;
  Memo = nullptr;
  Form->SetPage(Page);
  Ws->PaintTo(shot.Canvas(), RECT{0, 0, Ws->Width(), Ws->Height()});
  EXPECT_EQ(Ws->DropDownTarget(), nullptr);
}

// ---- Pasted objects, subreports ----

TEST_F(ReportWorkspaceTest, PastedObjectsFollowTheMouseUntilAReleaseOrEscape) {
  TrptMemoView* other = AddMemo(Data, "Memo2", 200, 10, 120, 20);
  Form->SetPage(Page);
  Ws->GridAlign = false;
  // The first pass ends the move with a click and keeps the memo. The second cancels it with
  // Escape and loses the other one, so each pass needs its own object.
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape);
    TrptMemoView* pasted = escape ? other : Memo;
    Form->SelectedObjects.assign({pasted});
    Extended left = pasted->Left();
    MoveTo(Screen(50, 50));
    Ws->BeginMoveAfterPaste();
    EXPECT_TRUE(Ws->MovingAfterPaste());
    EXPECT_EQ(Ws->Mode, wsmMove);
    POINT start = Ws->ClientToScreen(POINT{static_cast<int>(std::lround(static_cast<double>(pasted->Left() / Ws->Scale))) + 20,
                                           static_cast<int>(std::lround(static_cast<double>(pasted->GetAbsTop() / Ws->Scale))) + 20});
    // The move counts from a point 20 pixels inside the object, not from where the mouse was. For
    // the memo at 20 that point is 40 across, so the mouse at 80 moves it by 40 to 60, though it
    // came from 50.
    MoveTo(POINT{start.x + 40, start.y});
    EXPECT_NEAR(static_cast<double>(pasted->Left()), static_cast<double>(left) + 40, 1e-6);
    if (escape) {
      // Keys go to the control with the focus, so the surface takes it before Escape is sent.
      if (Ws->CanFocus()) Ws->SetFocus();
      InjectKey(VK_ESCAPE, true);
      InjectKey(VK_ESCAPE, false);
      Pump();
      const auto& all = Page->GetAllObjects();
      // Escape has removed the pasted object, so its pointer is compared here but no longer
      // followed.
      EXPECT_EQ(std::find(all.begin(), all.end(), static_cast<TrptComponent*>(pasted)), all.end());
    } else {
      ClickAt(POINT{start.x + 40, start.y});
      EXPECT_FALSE(Ws->MovingAfterPaste());
      EXPECT_NEAR(static_cast<double>(pasted->Left()), static_cast<double>(left) + 40, 1e-6);
    }
  }
}

TEST_F(ReportWorkspaceTest, DeletingASubreportRebuildsThePageTabs) {
  auto* page2 = new TrptReportPage(Report.get());
  page2->SetName("Page2");
  page2->SetParent(Report.get());
  auto* sub = new TrptSubreport(Report.get());
  sub->SetName("Subreport1");
  sub->SetParent(Data);
  sub->SetBounds(300, 40, 100, 40);
  sub->IsDesigning = true;
  sub->SetPage(page2);
  // The page and the subreport were created directly, so the tabs are rebuilt by hand before they
  // are checked.
  Form->RebuildPageTabs(0);
  Pump();
  ASSERT_EQ(Form->Tab->Tabs()->Count(), 3);
  // The tab of a page that belongs to a subreport carries the subreport's name.
  EXPECT_EQ(Form->Tab->Tabs()->Strings(2), "Subreport1");
  ClickAt(Screen(320, sub->GetAbsTop() + 10));
  // Must hold before the key is sent, since Delete acts on whatever is selected.
  ASSERT_EQ(Form->SelectedObjects, (std::vector<TrptComponent*>{sub}));
  InjectKey(VK_DELETE, true);
  InjectKey(VK_DELETE, false);
  Pump();
  // The page outlives its subreport and its tab goes back to the page's own name, while the page
  // on show stays the same.
  EXPECT_EQ(Form->Tab->Tabs()->Strings(2), "Page2");
  EXPECT_EQ(Form->Page, Page);
  EXPECT_EQ(Ws->DropDownTarget(), nullptr);
}
