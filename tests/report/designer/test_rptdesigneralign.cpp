// The alignment palette of the designer window, driven by clicks on its buttons: aligning,
// spacing, centring and sizing the selection; and sorting objects by position.
#include "tests/report/designer/designerwindowtest.h"

#include "platform/vcl/buttons.h"
#include "platform/vcl/menus.h"
#include "report/designer/rptundo.h"
#include "report/output/rptdock.h"

namespace {

class DesignerAlignTest : public DesignerWindowFixture {
protected:
  void SetUp() override {
    DesignerWindowFixture::SetUp();
    // The palette is hidden at first: View > Toolbars > Alignment shows it.
    Form->ToolbarsMI->Click();
    Form->AlignmentMI->Click();
    Pump();
    ASSERT_TRUE(Form->AlignTB->IsVisible());
  }
  // Selects the objects through the designer's selection, as the surface or the tree would.
  void Select(std::initializer_list<const char*> Names) {
    Form->SelectedObjects.clear();
    for (const char* n : Names) Form->SelectedObjects.push_back(Find(n));
    Form->OnSelectionChanged(nullptr);
    Pump();
  }
  void ClickButton(TSpeedButton* B) {
    ASSERT_TRUE(B->Enabled()) << B->Name();
    POINT p = B->ClientToScreen(POINT{B->Width() / 2, B->Height() / 2});
    AdvanceMessageClock(1000);
    InjectMouseMove(p.x, p.y);
    InjectMouseButton(p.x, p.y, 0, true);
    InjectMouseButton(p.x, p.y, 0, false);
    Pump();
  }
  void Place(const char* Name, double L, double T, double W, double H) { Find(Name)->SetBounds(L, T, W, H); }
};

}  // namespace

TEST(DesignerSortTest, SortsByPositionForAnySignAndSize) {
  TrptReport report(nullptr);
  std::vector<TrptComponent*> list;
  const double lefts[] = {12000.4, -5, 999, 10000, -120, 0.4, 7};
  for (double l : lefts) {
    auto* m = new TrptMemoView(&report);
    m->SetLeft(l);
    m->SetTop(-l);
    list.push_back(m);
  }
  rptSortByPosition(list, true);
  std::vector<double> got;
  for (TrptComponent* c : list) got.push_back(c->Left());
  EXPECT_EQ(got, (std::vector<double>{-120, -5, 0.4, 7, 999, 10000, 12000.4}));
  rptSortByPosition(list, false);
  got.clear();
  for (TrptComponent* c : list) got.push_back(c->Top());
  EXPECT_EQ(got, (std::vector<double>{-12000.4, -10000, -999, -7, -0.4, 5, 120}));
  // Equal rounded keys keep their order.
  list[0]->SetLeft(3.2);
  list[1]->SetLeft(2.9);
  rptSortByPosition(list, true);
  got.clear();
  for (TrptComponent* c : list) got.push_back(c->Left());
  EXPECT_EQ(got, (std::vector<double>{-120, -5, 0.4, 3.2, 2.9, 7, 999}));
}

TEST_F(DesignerAlignTest, AlignsToTheFirstSelectedObject) {
  // Memo15 and Memo16 lie on one band; Memo14 on the band above (Header1).
  Place("Memo15", 10, 2, 100, 20);
  Place("Memo16", 300, 0, 60, 10);
  Select({"Memo15", "Memo16"});
  ClickButton(Form->AlignLeftsB);
  EXPECT_DOUBLE_EQ(Find("Memo16")->Left(), 10);
  ClickButton(Form->AlignRightsB);
  EXPECT_DOUBLE_EQ(Find("Memo16")->Left(), 50);
  ClickButton(Form->AlignHorzCentersB);
  EXPECT_DOUBLE_EQ(Find("Memo16")->Left(), 30);
  // The tops are worked out on the page, below a band whose Top is not a whole number.
  ClickButton(Form->AlignBottomsB);
  EXPECT_NEAR(Find("Memo16")->Top(), 12, 1e-9);
  ClickButton(Form->AlignVertCentersB);
  EXPECT_NEAR(Find("Memo16")->Top(), 7, 1e-9);
  ClickButton(Form->SameWidthB);
  EXPECT_DOUBLE_EQ(Find("Memo16")->Width(), 100);
  ClickButton(Form->SameHeightB);
  EXPECT_DOUBLE_EQ(Find("Memo16")->Height(), 20);
  EXPECT_TRUE(Form->Modified);
  // Tops across bands: the second moves to the first one's height on the page, expressed
  // relative to its own band; vertical centres use the relative tops unchanged.
  TrptComponent* memo14 = Find("Memo14");
  TrptComponent* memo15 = Find("Memo15");
  ASSERT_NE(memo14->Parent(), memo15->Parent());
  Select({"Memo14", "Memo15"});
  ClickButton(Form->AlignTopsB);
  EXPECT_NEAR(memo15->GetAbsTop(), memo14->GetAbsTop(), 1e-9);
  ClickButton(Form->AlignVertCentersB);
  EXPECT_NEAR(memo15->Top(), memo14->Height() / 2 + memo14->Top() - memo15->Height() / 2, 1e-9);
  // rfDontSize keeps its width while the others change.
  Place("Memo17", 400, 0, 30, 20);
  Find("Memo16")->Restrictions.Include(rfDontSize);
  Select({"Memo15", "Memo16", "Memo17"});
  Find("Memo15")->SetWidth(77);
  ClickButton(Form->SameWidthB);
  EXPECT_DOUBLE_EQ(Find("Memo16")->Width(), 100);
  EXPECT_DOUBLE_EQ(Find("Memo17")->Width(), 77);
}

TEST_F(DesignerAlignTest, SpacesCentresAndRecordsOneUndoStep) {
  Place("Memo15", 10, 0, 20, 20);
  Place("Memo16", 50, 0, 20, 20);
  Place("Memo17", 30, 0, 20, 20);
  // Two objects: the spacing tools do nothing.
  Select({"Memo15", "Memo16"});
  ClickButton(Form->SpaceHorzB);
  EXPECT_DOUBLE_EQ(Find("Memo16")->Left(), 50);
  EXPECT_FALSE(Form->Modified);
  // Three at 10, 50, 30: first 10, last 50, step 20, the middle one at 30.
  Find("Memo17")->SetLeft(44);
  Select({"Memo15", "Memo16", "Memo17"});
  const int undo = Form->UndoBuffer->UndoCount();
  ClickButton(Form->SpaceHorzB);
  EXPECT_DOUBLE_EQ(Find("Memo15")->Left(), 10);
  EXPECT_DOUBLE_EQ(Find("Memo17")->Left(), 30);
  EXPECT_DOUBLE_EQ(Find("Memo16")->Left(), 50);
  EXPECT_EQ(Form->UndoBuffer->UndoCount(), undo + 1);
  // Far out and negative positions are spaced in their order on the page.
  Place("Memo15", -40, 0, 20, 20);
  Place("Memo16", 12000, 0, 20, 20);
  Place("Memo17", 9000, 0, 20, 20);
  ClickButton(Form->SpaceHorzB);
  EXPECT_DOUBLE_EQ(Find("Memo17")->Left(), 5980);
  // Centring in the band: band width the printable width 190 mm x 3.77953, memo width 20.
  Select({"Memo15"});
  ClickButton(Form->CenterHorzB);
  EXPECT_NEAR(Find("Memo15")->Left(), (190 * 3.77953 - 20) / 2, 1e-9);
  ClickButton(Form->CenterVertB);
  EXPECT_NEAR(Find("Memo15")->Top(), 0, 1e-9);  // band height 20, memo height 20
}
