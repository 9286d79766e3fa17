// The designer window: its tabs and pages, moving an object and saving, the commands and
// their restrictions, units and scale.
#include "tests/report/designer/designerwindowtest.h"

#include "platform/rtl/fileutils.h"
#include "platform/vcl/actnlist.h"
#include "platform/vcl/comctrls_misc.h"
#include "platform/vcl/menus.h"
#include "platform/win/gdi_surface.h"
#include "platform/win/pngsnap.h"
#include "report/core/rptres.h"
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

namespace {

class DesignerComponentTest : public DesignerWindowFixture {
protected:
  void TearDown() override {
    DesignerWindowFixture::TearDown();
    Comp.reset();
  }
  // A designer component with the restrictions, then a new window under it.
  void Reopen(TrptDesignerRestrictions R) {
    Form.reset();
    Comp = std::make_unique<TrptDesigner>(nullptr);
    Comp->Restrictions = R;
    Open();
  }
  std::unique_ptr<TrptDesigner> Comp;
};

}  // namespace

// Each restriction disables its commands; without the component everything is allowed.
TEST_F(DesignerComponentTest, RestrictionsDisableTheirCommands) {
  EXPECT_TRUE(TrptDesignerForm::CheckOp(drDontSaveReport));
  struct Case {
    TrptDesignerRestriction R;
    std::vector<std::string> Disabled;
  };
  const Case cases[] = {
      {drDontCreateReport, {"NewReportCmd", "NewItemCmd"}},
      {drDontCreatePage, {"NewPageCmd", "NewDialogCmd"}},
      {drDontLoadReport, {"OpenCmd"}},
      {drDontSaveReport, {"SaveAsCmd"}},
      {drDontPreviewReport, {"PreviewCmd"}},
      {drDontEditVariables, {"VariablesCmd"}},
      {drDontChangePageOptions, {"PageSettingsCmd"}},
      {drDontEditReportData, {"ReportDataMI"}},
      {drDontChangeReportOptions, {"ReportStylesMI", "ReportSettingsMI"}},
  };
  const char* all[] = {"NewReportCmd", "NewItemCmd", "NewPageCmd", "NewDialogCmd", "OpenCmd", "SaveAsCmd",
                       "PreviewCmd", "VariablesCmd", "PageSettingsCmd", "ReportDataMI", "ReportStylesMI",
                       "ReportSettingsMI"};
  auto enabled = [this](const std::string& Name) {
    TComponent* c = Form->FindComponent(Name);
    if (auto* a = dynamic_cast<TAction*>(c)) return a->Enabled();
    if (auto* m = dynamic_cast<TMenuItem*>(c)) return m->Enabled();
    ADD_FAILURE() << "no component " << Name;
    return false;
  };
  for (const char* name : all) EXPECT_TRUE(enabled(name)) << name;
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.R));
    Reopen(TrptDesignerRestrictions{c.R});
    EXPECT_FALSE(TrptDesignerForm::CheckOp(c.R));
    for (const char* name : all) {
      const bool off = std::find(c.Disabled.begin(), c.Disabled.end(), name) != c.Disabled.end();
      EXPECT_EQ(enabled(name), !off) << name;
    }
  }
}

// Forbidden commands reached another way do nothing: no page is added or deleted, the report
// is not replaced, Ctrl+S writes nothing and closing asks nothing.
TEST_F(DesignerComponentTest, ForbiddenCommandsDoNothing) {
  Reopen(TrptDesignerRestrictions{drDontCreatePage, drDontDeletePage, drDontCreateReport, drDontSaveReport,
                                  drDontLoadReport});
  const std::string original = ReadWholeFile(Rose);
  TrptComponent* memo = Find("Memo12");
  ClickObject(memo);
  const double x = memo->GetAbsLeft() + 50, y = memo->GetAbsTop() + 9;
  Drag(x, y, x + 37.7953, y);
  ASSERT_TRUE(Form->Modified);
  EXPECT_FALSE(Form->SaveCmd->Enabled());
  Form->NewPageCmdExecute();
  Form->NewDialogCmdExecute();
  EXPECT_EQ(Report->PageCount(), 1);
  Form->NewReportCmdExecute();
  Form->OpenReport(SourceRose().string(), false);
  EXPECT_NE(Find("Memo12"), nullptr);
  EXPECT_TRUE(Form->Modified);
  Press('S', TShiftState{ssCtrl});
  EXPECT_EQ(ReadWholeFile(Rose), original);
  Form->Close();  // under drDontSaveReport there is no question
  Pump();
  EXPECT_TRUE(Form->Finished);
}

// The component's events replace the dialogs; OnShow fires with the window; CloseQuery off
// closes without a question; Connections... shows only for a standalone component.
TEST_F(DesignerComponentTest, EventsReplaceTheDialogs) {
  Comp = std::make_unique<TrptDesigner>(nullptr);
  TObject* shown = nullptr;
  Comp->OnShow = [&shown](TObject* Sender) { shown = Sender; };
  int loads = 0, saves = 0;
  bool lastSaveAs = false;
  Comp->OnLoadReport = [&](TrptReport* R) {
    ++loads;
    return R->LoadFromFile(SourceRose().string());
  };
  Comp->OnSaveReport = [&](TrptReport* R, bool SaveAs) {
    ++saves;
    lastSaveAs = SaveAs;
    R->FileName = (Dir / "by-event.rp3").string();
    return true;
  };
  Comp->CloseQuery = false;
  Form.reset();
  Open();
  EXPECT_EQ(shown, Form.get());
  EXPECT_FALSE(Form->ConnectionsMI->Visible());
  Press('O', TShiftState{ssCtrl});
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(Report->FileName, SourceRose().string());
  Press('E', TShiftState{ssCtrl});  // the code tab: type a line
  InjectText("x");
  Pump();
  ASSERT_TRUE(Form->Modified);
  Form->SaveAsCmd->Execute();
  EXPECT_EQ(saves, 1);
  EXPECT_TRUE(lastSaveAs);
  EXPECT_FALSE(Form->Modified);
  EXPECT_EQ(Form->Caption(), "ZozoDezidu - by-event.rp3");
  EXPECT_FALSE(fs::exists(Dir / "by-event.rp3"));  // the event did not write it
  InjectText("y");
  Pump();
  ASSERT_TRUE(Form->Modified);
  Form->Close();
  Pump();
  EXPECT_TRUE(Form->Finished);
  Comp->Standalone = true;
  Form.reset();
  Open();
  EXPECT_TRUE(Form->ConnectionsMI->Visible());
}

// The window with "rose.rp3" on its page tab, on its code tab, and with the alignment palette
// shown, against golden images (written anew with ORVANTA_UPDATE_GOLDEN).
TEST_F(DesignerWindowTest, GoldenPictures) {
  Form.reset();
  Open();
  Form->SetBounds(0, 0, 1031, 478);
  Pump();
  const char* src = std::getenv("ORVANTA_SOURCE_DIR");
  auto check = [&](const std::string& Name) {
    UpdateAllWindows();
    HBITMAP shot = RenderWindowToBitmap(Form->Handle());
    ASSERT_TRUE(shot);
    const std::string golden = std::string(src ? src : ".") + "/tests/report/designer/golden/" + Name;
    if (std::getenv("ORVANTA_UPDATE_GOLDEN")) SaveBitmapToPng(shot, golden);
    HBITMAP want = LoadPngToBitmap(golden);
    ASSERT_TRUE(want) << "missing golden image " << golden;
    EXPECT_LE(ComparePixels(*GetBitmapSurface(shot), *GetBitmapSurface(want), 24), 40) << Name;
    DeleteObject(want);
    DeleteObject(shot);
  };
  ClickObject(Find("Memo2"));
  check("designer_page.png");
  Form->ToolbarsMI->Click();
  Form->AlignmentMI->Click();
  Pump();
  check("designer_align.png");
  Press('E', TShiftState{ssCtrl});
  check("designer_code.png");
}
