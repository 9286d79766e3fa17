// The designer window: its tabs and pages, moving an object and saving, the commands and
// their restrictions, units and scale.
#include "tests/report/designer/designerwindowtest.h"

#include <cmath>
#include <functional>
#include <string>

#include "platform/rtl/fileutils.h"
#include "platform/vcl/actnlist.h"
#include "platform/vcl/comctrls_misc.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/gdi_surface.h"
#include "platform/win/pngsnap.h"
#include "report/core/rptres.h"
#include "platform/vcl/comctrls.h"
#include "report/designer/rptcodeeditor.h"
#include "report/designer/rptdatatree.h"
#include "report/designer/rptdesignrulers.h"
#include "report/designer/rptinspector.h"
#include "report/designer/rptreporttree.h"
#include "report/output/rptdock.h"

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

  // What the file must hold otherwise: the template as it was (its bands are where the design
  // surface stacks them), with nothing else changed.
  Form.reset();
  const char* src = std::getenv("ORVANTA_SOURCE_DIR");
  Report = std::make_unique<TrptReport>(nullptr);
  ASSERT_TRUE(Report->LoadFromFile((fs::path(src) / "data" / "rose.rp3").string()));
  Open();
  TrptComponent* expected = Find("Memo12");
  expected->SetBounds(saved->Left(), saved->Top(), saved->Width(), saved->Height());
  Report->ReportOptions()->LastChange = after->ReportOptions()->LastChange;
  Report->FileName = after->FileName;
  EXPECT_EQ(FirstDifference(ReportText(after.get()), ReportText(Report.get())), "");
}

// The template opens as its file holds it (its bands stacked as the surface stacks them, its
// Chinese texts whole), and saving it unchanged under another name writes the same report.
TEST_F(DesignerWindowTest, TheTemplateOpensAndSavesAsItsFileHoldsIt) {
  const std::string text = ReadWholeFile(Rose);
  EXPECT_EQ(FirstDifference(ReportText(Report.get()), text), "");
  Form->Workspace->AdjustBands();
  EXPECT_EQ(FirstDifference(ReportText(Report.get()), text), "");
  EXPECT_EQ(Report->PrintOptions()->Printer, "\xE9\xA2\x84\xE8\xAE\xBE");
  auto* memo = dynamic_cast<TrptMemoView*>(Find("Memo18"));
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->Text().substr(0, memo->Text().find_last_not_of("\r\n") + 1), "Whole Memo\xEF\xBC\x9A");

  const fs::path copy = Dir / "copy.rp3";
  DesignerLater([&] { TypeFileName(copy.string()); });
  Form->SaveAsCmd->Execute();
  // The same file but for the time of the last change.
  auto lastChange = [](std::string T) {
    const size_t at = T.find("ReportOptions.LastChange=\"");
    return at == std::string::npos ? T : T.erase(at, T.find('"', at + 26) - at);
  };
  EXPECT_EQ(FirstDifference(lastChange(ReadWholeFile(copy)), lastChange(text)), "");
}

// A report whose bands are not stacked is shown stacked; then a gesture moves only what it
// moves: no band and no other object changes.
TEST_F(DesignerWindowTest, BandsAreStackedWhenShownAndAnEditMovesOnlyItsObject) {
  Form.reset();
  double top = 0;
  for (const char* name : {"ReportTitle1", "GroupHeader1", "Band4", "GroupFooter1", "Header1", "MasterData2", "Header2",
                           "MasterData3", "ReportSummary1", "PageFooter1"}) {
    Find(name)->SetTop(top);
    top += Find(name)->Height() + 13.5;
  }
  const std::string unstacked = ReportText(Report.get());
  Open();
  EXPECT_NE(ReportText(Report.get()), unstacked);
  EXPECT_NEAR(Find("ReportTitle1")->Top(), Form->Workspace->BandHeader, 1e-9);
  EXPECT_GT(Find("GroupHeader1")->Top(), Find("ReportTitle1")->Top() + Find("ReportTitle1")->Height());
  EXPECT_FALSE(Form->Modified);

  TrptComponent* memo = Find("Memo12");
  const double left = memo->Left(), width = memo->Width();
  const std::string shown = ReportText(Report.get());
  ClickObject(memo);
  const double x = memo->GetAbsLeft() + 50, y = memo->GetAbsTop() + 9;
  Drag(x, y, x + 37.7953, y);
  ASSERT_NEAR(memo->Left(), left + 37.7953, 0.01);
  ASSERT_TRUE(Form->Modified);
  // Put back (the gesture also rounds the moved object's size), nothing else differs.
  memo->SetLeft(left);
  memo->SetWidth(width);
  EXPECT_EQ(FirstDifference(ReportText(Report.get()), shown), "");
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

// The page tabs: captions of named, unnamed and subreport pages; new report and dialog pages,
// deleting a page; dragging a tab moves the page, a drop on the code tab or beside the tabs
// changes nothing.
TEST_F(DesignerWindowTest, PageTabsFollowThePagesAndMoveThem) {
  Form->NewPageCmd->Execute();
  ASSERT_EQ(Report->PageCount(), 2);
  EXPECT_EQ(Form->Page, Report->PageAt(1));
  EXPECT_EQ(Form->Tab->TabIndex(), 2);
  EXPECT_EQ(Report->PageAt(1)->Name(), "Page2");
  EXPECT_TRUE(Form->Modified);
  Report->PageAt(1)->SetName("");
  Form->RebuildPageTabs(0);
  EXPECT_EQ(Form->Tab->Tabs()->Get(2), rptGet("dsPage") + "2");
  Form->NewDialogCmd->Execute();
  ASSERT_EQ(Report->PageCount(), 3);
  auto* dialog = dynamic_cast<TrptDialogPage*>(Report->PageAt(2));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->Left(), 265);
  EXPECT_EQ(dialog->Width(), 300);
  EXPECT_EQ(Form->Page, dialog);
  EXPECT_EQ(Form->Units(), 2);  // pixels on a dialog page
  EXPECT_EQ(Form->Workspace->GridType, 3);
  EXPECT_FALSE(Form->ScrollBoxPanel->Visible());
  // The surface sits in the dialog's form, which sits in the window.
  ASSERT_NE(Form->DialogForm, nullptr);
  EXPECT_EQ(Form->Workspace->Parent(), Form->DialogForm);
  EXPECT_TRUE(IsWindowVisible(Form->Workspace->Handle()));
  EXPECT_EQ(::GetParent(Form->Workspace->Handle()), Form->DialogForm->Handle());
  // Back on the report page the surface takes clicks again.
  Form->SetPage(Report->PageAt(0));
  Pump();
  EXPECT_EQ(Form->DialogForm, nullptr);
  ClickObject(Find("Memo15"));
  EXPECT_EQ(Form->SelectedObjects.front(), Find("Memo15"));
  Form->SetPage(dialog);
  Pump();

  // Drag tab 3 (the dialog) onto tab 1: it becomes the first page.
  auto drag = [this](int From, POINT To) {
    RECT f = Form->Tab->TabRect(From);
    POINT a = Form->Tab->ClientToScreen(POINT{(f.left + f.right) / 2, (f.top + f.bottom) / 2});
    POINT b = Form->Tab->ClientToScreen(To);
    AdvanceMessageClock(1000);
    InjectMouseMove(a.x, a.y);
    InjectMouseButton(a.x, a.y, 0, true);
    Pump();
    InjectMouseMove((a.x + b.x) / 2, (a.y + b.y) / 2);
    InjectMouseMove(b.x, b.y);
    InjectMouseButton(b.x, b.y, 0, false);
    Pump();
  };
  auto centre = [this](int Tab) {
    RECT r = Form->Tab->TabRect(Tab);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  };
  drag(3, centre(1));
  EXPECT_EQ(Report->PageAt(0), dialog);
  EXPECT_EQ(Form->Tab->Tabs()->Get(1), dialog->Name());
  EXPECT_EQ(Form->Tab->Tabs()->Get(2), "Page1");
  // Onto the code tab, or beside every tab: nothing moves.
  drag(2, centre(0));
  drag(2, POINT{Form->Tab->Width() - 5, centre(0).y});
  EXPECT_EQ(Report->PageAt(0), dialog);
  EXPECT_EQ(Report->PageAt(1)->Name(), "Page1");

  // Deleting the shown page shows the first one.
  Form->SetPage(dialog);
  Form->DeletePageCmd->Execute();
  EXPECT_EQ(Report->PageCount(), 2);
  EXPECT_EQ(Form->Page, Report->PageAt(0));
  EXPECT_EQ(Form->Tab->Tabs()->Count(), 3);
}

// File > New Page and New Dialog from the keyboard name the pages by their base names, with the
// smallest free number: the picking sheet has Page1, so its new pages are Page2 and Page3 (a
// freed number is taken again), its first dialog DialogPage1.
TEST_F(DesignerWindowTest, NewPagesAreNamedByTheirBaseNames) {
  // The File menu's rows: New..., New Report, New Page, New Dialog.
  auto fileItem = [this](int Row) {
    InjectKey(VK_MENU, true);
    Key('F');
    InjectKey(VK_MENU, false);
    for (int i = 0; i < Row; ++i) Key(VK_DOWN);
    Key(VK_RETURN);
    Pump();
  };
  fileItem(2);
  ASSERT_EQ(Report->PageCount(), 2);
  EXPECT_EQ(Report->PageAt(1)->Name(), "Page2");
  EXPECT_EQ(Form->Tab->Tabs()->Get(2), "Page2");
  fileItem(2);
  ASSERT_EQ(Report->PageCount(), 3);
  EXPECT_EQ(Report->PageAt(2)->Name(), "Page3");
  fileItem(3);
  ASSERT_EQ(Report->PageCount(), 4);
  EXPECT_EQ(Report->PageAt(3)->Name(), "DialogPage1");
  // Page2 deleted: the next new page is Page2 again.
  Form->SetPage(Report->PageAt(1));
  Form->DeletePageCmd->Execute();
  fileItem(2);
  EXPECT_EQ(Report->PageAt(Report->PageCount() - 1)->Name(), "Page2");
}

// View > Toolbars follows what is shown. At the first start the submenu opens (from the
// keyboard) with Standard, Text, Frame, Inspector, Data tree and Report tree checked; clicking a
// shown item hides its bar or window and clicking it again brings it back; F11 toggles the
// inspector. Tool windows stay in their dock sites throughout, so the layout the next window
// reads is the one the first start had.
TEST_F(DesignerWindowTest, ViewToolbarsFollowsWhatIsShown) {
  // The keys of the Toolbars submenu: the menu bar, View (the fourth menu), Toolbars (its first
  // row) opened, then Row rows down and Enter, or Escape out of everything when Row is -1.
  auto toolbars = [this](int Row) {
    Key(VK_F10);
    for (int i = 0; i < 3; ++i) Key(VK_RIGHT);
    Key(VK_DOWN);
    Key(VK_RIGHT);
    if (Row < 0) {
      for (int i = 0; i < 3; ++i) Key(VK_ESCAPE);
    } else {
      for (int i = 0; i < Row; ++i) Key(VK_DOWN);
      Key(VK_RETURN);
    }
    Pump();
  };
  TMenuItem* items[] = {Form->StandardMI, Form->TextMI, Form->FrameMI, Form->AlignmentMI,
                        Form->ToolsMI, Form->InspectorMI, Form->DataTreeMI, Form->ReportTreeMI};
  toolbars(-1);
  const bool shown[] = {true, true, true, false, false, true, true, true};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(items[i]->Checked(), shown[i]) << i;

  // A bar hidden and shown again is back where it was, the others too: Standard has a row of
  // its own (which closes meanwhile), Text shares its row with Frame.
  TrptToolBar* bars[] = {Form->StandardTB, Form->TextTB, Form->FrameTB};
  auto places = [&bars] {
    std::vector<std::vector<int>> p;
    for (TrptToolBar* b : bars) p.push_back({b->Left(), b->Top(), b->Width(), b->Height()});
    return p;
  };
  const auto before = places();
  const int dockHeight = Form->DockTop->Height();
  for (int row : {0, 1}) {
    SCOPED_TRACE(row);
    toolbars(row);  // off
    EXPECT_FALSE(bars[row]->IsVisible());
    EXPECT_FALSE(bars[row]->Floating());
    EXPECT_EQ(bars[row]->Parent(), Form->DockTop);
    if (row == 0) { EXPECT_LT(Form->DockTop->Height(), dockHeight); }
    toolbars(row);  // and on again, docked
    EXPECT_TRUE(bars[row]->IsVisible());
    EXPECT_FALSE(bars[row]->Floating());
    EXPECT_EQ(bars[row]->Parent(), Form->DockTop);
    EXPECT_EQ(places(), before);
    EXPECT_EQ(Form->DockTop->Height(), dockHeight);
  }

  Press(VK_F11);
  EXPECT_FALSE(Form->Inspector->Visible());
  EXPECT_EQ(Form->Inspector->HostDockSite(), Form->LeftDockSite2);
  Press(VK_F11);
  EXPECT_TRUE(Form->Inspector->Visible());
  EXPECT_EQ(Form->Inspector->HostDockSite(), Form->LeftDockSite2);
  toolbars(6);  // Data tree off
  EXPECT_FALSE(Form->DataTree->Visible());
  EXPECT_EQ(Form->DataTree->HostDockSite(), Form->RightDockSite);
  toolbars(6);
  EXPECT_TRUE(Form->DataTree->Visible());
  EXPECT_EQ(Form->DataTree->HostDockSite(), Form->RightDockSite);
  toolbars(-1);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(items[i]->Checked(), shown[i]) << i;

  // The next window has the tool windows where the first start put them; one hidden by F11 comes
  // back hidden, in its dock site, and F11 shows it there.
  Press(VK_F11);
  Form.reset();
  Open();
  EXPECT_FALSE(Form->Inspector->Visible());
  EXPECT_EQ(Form->Inspector->HostDockSite(), Form->LeftDockSite2);
  EXPECT_EQ(Form->ReportTree->HostDockSite(), Form->LeftDockSite2);
  EXPECT_EQ(Form->DataTree->HostDockSite(), Form->RightDockSite);
  EXPECT_TRUE(Form->DataTree->Visible());
  EXPECT_TRUE(Form->ReportTree->Visible());
  Press(VK_F11);
  EXPECT_TRUE(Form->Inspector->Visible());
  EXPECT_EQ(Form->Inspector->HostDockSite(), Form->LeftDockSite2);
}

// A report without pages gets one page "Page1".
TEST_F(DesignerWindowTest, AReportWithoutPagesGetsPage1) {
  Form.reset();
  Report->Clear();
  ASSERT_EQ(Report->PageCount(), 0);
  Open();
  Form->RebuildFromReport();
  ASSERT_EQ(Report->PageCount(), 1);
  EXPECT_EQ(Report->PageAt(0)->Name(), "Page1");
  EXPECT_EQ(Form->Tab->Tabs()->Count(), 2);
  EXPECT_FALSE(Form->Modified);
}

// Typed scales: blanks and a "%" are dropped, "," reads as ".", 0 becomes 100% and anything
// above 2000% becomes 2000%; the scale reaches the surface and the rulers.
TEST_F(DesignerWindowTest, ScaleBoxReadsTypedValues) {
  struct Case {
    std::string Typed;
    double Scale;
  };
  const Case cases[] = {{"150%", 1.5}, {" 7 5 ", 0.75}, {"0", 1}, {"2500", 20}, {"62,5%", 0.625}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    Form->ScaleCB->SetFocus();
    Form->ScaleCB->SetText("");
    InjectText(c.Typed);
    Press(VK_RETURN);
    EXPECT_DOUBLE_EQ(Form->Scale(), c.Scale);
    EXPECT_DOUBLE_EQ(Form->Workspace->Scale, c.Scale);
    EXPECT_DOUBLE_EQ(Form->TopRuler->Scale(), c.Scale);
    EXPECT_EQ(Form->ScaleCB->Text(), std::to_string(static_cast<int>(std::nearbyint(c.Scale * 100))) + "%");
  }
}

// A double click on the units panel goes centimetres, inches, pixels, centimetres; the grid
// follows; on a dialog page it does nothing.
TEST_F(DesignerWindowTest, UnitsPanelCyclesTheUnits) {
  auto dblClick = [this](int X) {
    POINT p = Form->StatusBar->ClientToScreen(POINT{X, Form->StatusBar->Height() / 2});
    AdvanceMessageClock(1000);
    InjectMouseMove(p.x, p.y);
    for (int i = 0; i < 2; ++i) {
      InjectMouseButton(p.x, p.y, 0, true);
      InjectMouseButton(p.x, p.y, 0, false);
    }
    Pump();
  };
  EXPECT_EQ(Form->Units(), 0);
  EXPECT_EQ(Form->StatusBar->Panels(0).Text, rptGet("dsCm"));
  EXPECT_NEAR(Form->Workspace->GridX, 0.1 * 37.7953, 1e-9);
  dblClick(20);
  EXPECT_EQ(Form->Units(), 1);
  EXPECT_EQ(Form->StatusBar->Panels(0).Text, rptGet("dsInch"));
  EXPECT_NEAR(Form->Workspace->GridX, 9.6, 1e-9);
  EXPECT_EQ(Form->TopRuler->Units(), ruInches);
  dblClick(20);
  EXPECT_EQ(Form->Units(), 2);
  EXPECT_EQ(Form->Workspace->GridX, 4);
  dblClick(200);  // outside the units panel
  EXPECT_EQ(Form->Units(), 2);
  dblClick(20);
  EXPECT_EQ(Form->Units(), 0);
  EXPECT_EQ(Form->UserUnits(), 0);
  Form->NewDialogCmd->Execute();
  dblClick(20);
  EXPECT_EQ(Form->Units(), 2);
  // Unit conversions of the page editor.
  Form->SetUnits(1);
  EXPECT_DOUBLE_EQ(Form->MMToUnits(true, 25.4), 1);
  EXPECT_DOUBLE_EQ(Form->UnitsToMM(false, 2), 50.8);
  Form->SetUnits(3);
  EXPECT_DOUBLE_EQ(Form->MMToUnits(true, 25.4), 10);   // 96 / 9.6
  EXPECT_DOUBLE_EQ(Form->GetDefaultObjectSize().Y, 17);
}

// Ctrl+Insert and Shift+Insert copy and paste on a page only; Ctrl+C and Ctrl+V work on both
// tabs; Select All takes the band's objects, then Delete and Undo.
TEST_F(DesignerWindowTest, ClipboardKeysSelectAllDeleteAndUndo) {
  TrptComponent* memo = Find("Memo15");
  ClickObject(memo);
  ASSERT_EQ(Form->SelectedObjects.front(), memo);
  const size_t before = Form->Objects.size();
  Press(VK_INSERT, TShiftState{ssCtrl});
  Form->Modified = false;
  Press(VK_INSERT, TShiftState{ssShift});
  EXPECT_EQ(Form->Objects.size(), before + 1);
  // The pasted memo follows the mouse until a click drops it; then the change is recorded.
  EXPECT_FALSE(Form->Modified);
  MoveTo(500, 30);
  Up(500, 30);
  EXPECT_TRUE(Form->Modified);
  EXPECT_NE(Form->SelectedObjects.front(), memo);
  Press('C', TShiftState{ssCtrl});
  Press('V', TShiftState{ssCtrl});
  EXPECT_EQ(Form->Objects.size(), before + 2);
  Up(600, 30);
  // On the code tab the keys edit the script.
  Press('E', TShiftState{ssCtrl});
  Form->CodeWindow->PlaceCaret(1, 1);
  Press(VK_END, TShiftState{ssShift});
  Press('C', TShiftState{ssCtrl});
  Press(VK_END);
  Press('V', TShiftState{ssCtrl});
  EXPECT_EQ(Form->CodeWindow->Line(0), "beginbegin");
  // Back on the page: Select All with one object of a band selects the band's objects.
  RECT tab = Form->Tab->TabRect(1);
  POINT t = Form->Tab->ClientToScreen(POINT{(tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2});
  AdvanceMessageClock(1000);
  InjectMouseMove(t.x, t.y);
  InjectMouseButton(t.x, t.y, 0, true);
  InjectMouseButton(t.x, t.y, 0, false);
  Pump();
  ASSERT_EQ(Form->Page, Report->PageAt(0));
  ClickObject(Find("Memo16"));
  ASSERT_EQ(Form->SelectedObjects.front(), Find("Memo16"));
  Press('A', TShiftState{ssCtrl});
  EXPECT_EQ(Form->SelectedObjects, Find("MasterData2")->Objects);
  EXPECT_EQ(Form->SelectedObjects.size(), 3u);
  Form->DeleteCmd->Execute();
  EXPECT_EQ(Find("Memo16"), nullptr);
  EXPECT_EQ(Find("Memo17"), nullptr);
  Press('Z', TShiftState{ssCtrl});
  EXPECT_NE(Find("Memo16"), nullptr);
  EXPECT_TRUE(Form->RedoCmd->Enabled());
  Form->RedoCmd->Execute();
  EXPECT_EQ(Find("Memo16"), nullptr);
}

// Bring to front and send to back change the order among the parent's children.
TEST_F(DesignerWindowTest, ZOrderCommands) {
  TrptComponent* memo = Find("Memo15");
  TrptComponent* band = memo->Parent();
  ClickObject(memo);
  Form->BringToFrontCmd->Execute();
  EXPECT_EQ(band->Objects.back()->Name(), "Memo15");
  ClickObject(Find("Memo15"));
  Form->SendToBackCmd->Execute();
  EXPECT_EQ(band->Objects.front()->Name(), "Memo15");
  EXPECT_TRUE(Form->Modified);
}

// Find selects the next text object holding the text; Replace with "All" replaces in every one.
TEST_F(DesignerWindowTest, FindAndReplaceOnThePage) {
  DesignerLater([] {
    InjectText("signature");
    Key(VK_RETURN);
  });
  Press('F', TShiftState{ssCtrl});
  ASSERT_EQ(Form->SelectedObjects.size(), 1u);
  EXPECT_EQ(Form->SelectedObjects.front()->Name(), "Memo22");
  Press(VK_F3);
  EXPECT_EQ(Form->SelectedObjects.front()->Name(), "Memo23");
  std::string notFound;
  DesignerLater([&notFound] {
    notFound = ActiveBoxText();
    Key(VK_RETURN);
  });
  Press(VK_F3);
  EXPECT_EQ(notFound, Format(rptGet("dsTextNotFound"), {std::string("signature")}));
  // Replace: the first question is answered "All" (the fourth button).
  DesignerLater([] {
    InjectText("Signature");
    Key(VK_TAB);
    InjectText("Name");
    Key(VK_RETURN);
    DesignerLater([] {
      for (int i = 0; i < 3; ++i) Key(VK_TAB);
      Key(VK_SPACE);
    });
  });
  Press('R', TShiftState{ssCtrl});
  auto text = [this](const char* Name) { return dynamic_cast<TrptMemoView*>(Find(Name))->Text(); };
  EXPECT_EQ(text("Memo22").substr(0, 14), "Customer Name:");
  EXPECT_EQ(text("Memo23").substr(0, 10), "Shop Name:");
  EXPECT_TRUE(Form->Modified);
}

// An object selected elsewhere than on the surface (report tree, the inspector's object box,
// Find) has its own position and size in the status bar, as a click on it shows them, not those
// of the object the surface reported last.
TEST_F(DesignerWindowTest, TheStatusBarShowsTheObjectSelectedByTreeBoxOrFind) {
  TrptComponent* target = Find("Memo22");
  TrptComponent* other = Find("Memo12");
  ClickObject(target);
  ASSERT_EQ(Form->SelectedObjects.front(), target);
  const std::string shown = Form->StatusBar->Panels(1).Text;
  struct Route {
    const char* Name;
    std::function<void()> Select;
  } routes[] = {
      {"report tree",
       [&] {
         Form->ReportTree->Tree->SetSelected(Form->ReportTree->NodeOf(target));
         Pump();
       }},
      {"inspector's object box",
       [&] {
         TComboBox* box = Form->Inspector->ObjectsCB;
         const int steps = box->Items()->IndexOfObject(target);
         ASSERT_GE(steps, 0);
         DesignerLater([steps] {
           Key(VK_HOME);
           for (int i = 0; i < steps; ++i) Key(VK_DOWN);
           Key(VK_RETURN);
         });
         box->DropDown();
         Pump();
       }},
      {"find",
       [&] {
         DesignerLater([] {
           InjectText("Customer Signature");
           Key(VK_RETURN);
         });
         Press('F', TShiftState{ssCtrl});
       }},
  };
  for (const Route& r : routes) {
    SCOPED_TRACE(r.Name);
    ClickObject(other);
    ASSERT_EQ(Form->SelectedObjects.front(), other);
    ASSERT_NE(Form->StatusBar->Panels(1).Text, shown);
    r.Select();
    ASSERT_EQ(Form->SelectedObjects.size(), 1u);
    EXPECT_EQ(Form->SelectedObjects.front(), target);
    EXPECT_EQ(Form->StatusBar->Panels(1).Text, shown);
  }
}

// DesignReport opens the window and waits in its own message loop until the window closes; the
// report's modified flag is the window's.
TEST_F(DesignerWindowTest, DesignReportRunsUntilTheWindowCloses) {
  Form.reset();
  rptInstallDesigner();
  TrptDesignerForm* seen = nullptr;
  int pagesSeen = 0;
  DesignerLater([&] {
    seen = dynamic_cast<TrptDesignerForm*>(Screen()->ActiveForm());
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->Report, Report.get());
    EXPECT_EQ(Report->Designer, seen);
    seen->NewPageCmd->Execute();
    pagesSeen = Report->PageCount();
    DesignerLater([] {  // "Save changes to rose.rp3?" No
      Key(VK_TAB);
      Key(VK_SPACE);
    });
    seen->ExitCmd->Execute();
  });
  Report->DesignReport();
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(pagesSeen, 2);
  EXPECT_EQ(Report->Designer, nullptr);
  EXPECT_FALSE(Report->Modified);  // the changes were not kept: No
  EXPECT_EQ(ReadWholeFile(Rose), ReadWholeFile(SourceRose()));
}

// A window on a prepared page: restricted, no undo, no tab change, and its own close question.
TEST_F(DesignerWindowTest, PreparedPageDesignerIsRestricted) {
  Form.reset();
  TrptDesigner* before = rptDesignerComp;
  Form = std::make_unique<TrptDesignerForm>(nullptr, Report.get(), true);
  Form->SetBounds(0, 0, 1100, 900);
  Form->Show();
  Pump();
  EXPECT_NE(rptDesignerComp, nullptr);
  for (TrptDesignerRestriction r : {drDontDeletePage, drDontCreatePage, drDontCreateReport, drDontLoadReport,
                                    drDontPreviewReport, drDontEditVariables, drDontChangeReportOptions})
    EXPECT_FALSE(TrptDesignerForm::CheckOp(r)) << static_cast<int>(r);
  EXPECT_TRUE(TrptDesignerForm::CheckOp(drDontSaveReport));
  EXPECT_FALSE(Form->OpenCmd->Enabled());
  EXPECT_FALSE(Form->PreviewCmd->Enabled());
  // The code tab cannot be reached.
  RECT tab = Form->Tab->TabRect(0);
  POINT t = Form->Tab->ClientToScreen(POINT{(tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2});
  AdvanceMessageClock(1000);
  InjectMouseMove(t.x, t.y);
  InjectMouseButton(t.x, t.y, 0, true);
  InjectMouseButton(t.x, t.y, 0, false);
  Pump();
  EXPECT_EQ(Form->Page, Report->PageAt(0));
  EXPECT_EQ(Form->Tab->TabIndex(), 1);
  // Edit, then Undo does nothing.
  TrptComponent* memo = Find("Memo15");
  ClickObject(memo);
  const double x = memo->GetAbsLeft() + 50, y = memo->GetAbsTop() + 9;
  Drag(x, y, x + 37.7953, y);
  const double moved = memo->Left();
  ASSERT_TRUE(Form->Modified);
  Press('Z', TShiftState{ssCtrl});
  EXPECT_EQ(Find("Memo15")->Left(), moved);
  // Closing asks the preview question; No forgets the changes.
  std::string box;
  DesignerLater([&box] {
    box = ActiveBoxText();
    Key(VK_TAB);
    Key(VK_SPACE);
  });
  Form->Close();
  Pump();
  EXPECT_EQ(box, rptGet("dsSavePreviewChanges"));
  EXPECT_TRUE(Form->Finished);
  EXPECT_FALSE(Form->Modified);
  Form.reset();
  EXPECT_EQ(rptDesignerComp, before);
}

// Chinese typed into the code tab faster than the window handles it (every character queued
// before the first is taken) arrives whole and in order, one column per character: the status
// bar counts characters, "王xy" ending in column 4.
TEST_F(DesignerWindowTest, ChineseTypedInABurstOnTheCodeTabArrivesWholeOneColumnEach) {
  Press('E', TShiftState{ssCtrl});
  TrptSyntaxMemo* code = Form->CodeWindow;
  ASSERT_EQ(GetFocus(), code->Handle());
  struct Case {
    std::string Typed;
    std::string Status;
  };
  const Case cases[] = {{"// \"王五\" 王五 \"王五\" 销售报表", "1; 21"}, {"王xy", "1; 4"}, {"é€𝄞x", "1; 5"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    code->SetLinesText("");
    code->PlaceCaret(1, 1);
    InjectText(c.Typed);
    Pump();
    EXPECT_EQ(code->Line(0), c.Typed);
    EXPECT_EQ(Form->StatusBar->Panels(1).Text, c.Status);
  }
  // The status bar follows the caret placed by keys in columns of characters too.
  Press(VK_LEFT);
  EXPECT_EQ(Form->StatusBar->Panels(1).Text, "1; 4");
  Press(VK_HOME);
  Press(VK_RIGHT);
  EXPECT_EQ(Form->StatusBar->Panels(1).Text, "1; 2");
}
