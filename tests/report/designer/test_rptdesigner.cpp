// The designer window: its tabs and pages, moving an object and saving, the commands and
// their restrictions, units and scale.
#include "tests/report/designer/designerwindowtest.h"

#include "platform/rtl/fileutils.h"
#include "platform/vcl/actnlist.h"
#include "platform/vcl/comctrls_misc.h"
#include "report/designer/rptcodeeditor.h"

using DesignerWindowTest = DesignerWindowFixture;

TEST_F(DesignerWindowTest, OpensWithTheCodeTabAndOneTabPerPage) {
  ASSERT_EQ(Form->Tab->Tabs()->Count(), 2);
  EXPECT_EQ(Form->Tab->Tabs()->Get(0), rptGet("dsCode"));
  EXPECT_EQ(Form->Tab->Tabs()->Get(1), "Page1");
  EXPECT_EQ(Form->Page, Report->PageAt(0));
  EXPECT_EQ(Form->Tab->TabIndex(), 1);
  EXPECT_TRUE(Form->ScrollBoxPanel->Visible());
  EXPECT_FALSE(Form->CodePanel->Visible());
  // Every object of the page, then the report, then the page; the page stands for no selection.
  EXPECT_EQ(Form->Objects.size(), Report->PageAt(0)->GetAllObjects().size() + 2);
  EXPECT_EQ(Form->Objects[Form->Objects.size() - 2], Report.get());
  ASSERT_EQ(Form->SelectedObjects.size(), 1u);
  EXPECT_EQ(Form->SelectedObjects.front(), Report->PageAt(0));
  EXPECT_EQ(Form->Caption(), "ZozoDezidu - rose.rp3");
  EXPECT_FALSE(Form->SaveCmd->Enabled());
  // Ctrl+E shows the code tab with the script.
  Press('E', TShiftState{ssCtrl});
  EXPECT_EQ(Form->Page, nullptr);
  EXPECT_TRUE(Form->CodePanel->Visible());
  EXPECT_EQ(Form->CodeWindow->Line(0), "begin");
}

TEST_F(DesignerWindowTest, MovedMemoIsSavedAndEverythingElseIsUnchanged) {
  TrptComponent* memo = Find("Memo12");
  ASSERT_NE(memo, nullptr);
  const double left = memo->Left(), top = memo->Top();
  ClickObject(memo);
  ASSERT_EQ(Form->SelectedObjects.front(), memo);
  const double x = memo->GetAbsLeft() + 50, y = memo->GetAbsTop() + 9;
  Drag(x, y, x + 37.7953, y);  // one centimetre to the right, ten grid steps
  EXPECT_NEAR(memo->Left(), left + 37.7953, 0.01);
  EXPECT_DOUBLE_EQ(memo->Top(), top);
  EXPECT_TRUE(Form->Modified);
  EXPECT_TRUE(Form->SaveCmd->Enabled());
  Press('S', TShiftState{ssCtrl});
  EXPECT_FALSE(Form->Modified);

  auto after = std::make_unique<TrptReport>(nullptr);
  ASSERT_TRUE(after->LoadFromFile(Rose.string()));
  TrptComponent* saved = after->FindObject("Memo12");
  ASSERT_NE(saved, nullptr);
  EXPECT_NEAR(saved->Left(), left + 37.7953, 0.01);
  EXPECT_EQ(saved->Parent()->Name(), "Band4");

  // What the file must hold otherwise: the template as the design surface shows it (every
  // gesture stacks the bands under their captions), with nothing else changed.
  Form.reset();
  const char* src = std::getenv("ORVANTA_SOURCE_DIR");
  Report = std::make_unique<TrptReport>(nullptr);
  ASSERT_TRUE(Report->LoadFromFile((fs::path(src) / "data" / "rose.rp3").string()));
  Open();
  Form->Workspace->AdjustBands();
  TrptComponent* expected = Find("Memo12");
  expected->SetBounds(saved->Left(), saved->Top(), saved->Width(), saved->Height());
  Report->ReportOptions()->LastChange = after->ReportOptions()->LastChange;
  Report->FileName = after->FileName;
  EXPECT_EQ(ReportText(after.get()), ReportText(Report.get()));
}
