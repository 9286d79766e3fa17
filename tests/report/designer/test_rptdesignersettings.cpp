// The designer window's settings between runs (the settings store of the report, a file of the
// test's own), the built-in default layout, and the options dialog.
#include <algorithm>
#include <functional>

#include "platform/rtl/inifiles.h"
#include "platform/vcl/menus.h"
#include "platform/vcl/stdctrls.h"
#include "report/designer/rptcodeeditor.h"
#include "report/designer/rptdatatree.h"
#include "report/designer/rptdesignrulers.h"
#include "report/designer/rptdialogservices.h"
#include "report/designer/rptinspector.h"
#include "report/designer/rptoptionseditor.h"
#include "report/designer/rptreporttree.h"
#include "report/output/rptdock.h"
#include "tests/report/designer/designerwindowtest.h"

namespace {

class DesignerSettings : public DesignerWindowFixture {
protected:
  void SetUp() override {
    DesignerWindowFixture::SetUp();
    Ini = (Dir / "designer.ini").string();
    Report->IniFile = Ini;
    rptDialogServices().ShowError = [this](const std::string& M) { Errors.push_back(M); };
  }
  void TearDown() override {
    rptResetDialogServices();
    DesignerWindowFixture::TearDown();
  }
  // Opens the designer as the program does (the report's DesignReport) and runs Act in it; the
  // window then closes with Exit.
  void Session(std::function<void(TrptDesignerForm*)> Act) {
    Form.reset();
    rptInstallDesigner();
    bool ran = false;
    DesignerLater([&] {
      auto* f = dynamic_cast<TrptDesignerForm*>(Screen()->ActiveForm());
      ASSERT_TRUE(f);
      Act(f);
      ran = true;
      f->ExitCmd->Execute();
    });
    Report->DesignReport();
    EXPECT_TRUE(ran);
  }
  void Store(const std::string& Section, const std::string& Key, const std::string& Value) {
    TIniFile ini(Ini);
    ini.WriteString(Section, Key, Value);
  }
  std::string Ini;
  std::vector<std::string> Errors;
};

// The layout of the first start: the trees and the inspector docked, two toolbars hidden.
void ExpectDefaultLayout(TrptDesignerForm* F) {
  EXPECT_DOUBLE_EQ(F->Scale(), 0.75);
  EXPECT_TRUE(F->EditAfterInsert);
  EXPECT_EQ(F->Inspector->HostDockSite(), F->LeftDockSite2);
  EXPECT_EQ(F->ReportTree->HostDockSite(), F->LeftDockSite2);
  EXPECT_EQ(F->DataTree->HostDockSite(), F->RightDockSite);
  EXPECT_LT(F->ReportTree->Top(), F->Inspector->Top());  // the report tree above the inspector
  EXPECT_FALSE(F->AlignTB->Visible());
  EXPECT_FALSE(F->ExtraToolsTB->Visible());
  EXPECT_TRUE(F->StandardTB->Visible());
}

}  // namespace

TEST_F(DesignerSettings, OptionsAndLayoutSurviveARestart) {
  Session([](TrptDesignerForm* F) {
    ExpectDefaultLayout(F);
    // A person's changes: zoom, units and grid, fonts, band gap, colours, a tree moved, a toolbar.
    F->SetScale(1.5);
    F->SetUnits(1);
    F->SetUserUnits(1);
    F->Grid2 = 0.25;
    F->ShowGrid = false;
    F->MemoFontSize = 12;
    F->CodeWindow->Font()->SetSize(14);
    F->Workspace->GapBetweenBands = 8;
    F->SetToolsColor(TColor(0xE0FFFF));
    F->DropFields = false;
    F->DataTree->ManualDock(F->LeftDockSite2);
    F->AlignTB->SetVisible(true);
    F->RecentFiles->Add("/tmp/a.rp3");
  });
  Session([](TrptDesignerForm* F) {
    EXPECT_DOUBLE_EQ(F->Scale(), 1.5);
    EXPECT_EQ(F->Units(), 1);
    EXPECT_EQ(F->UserUnits(), 1);
    EXPECT_EQ(F->TopRuler->Units(), ruInches);
    EXPECT_DOUBLE_EQ(F->Grid2, 0.25);
    EXPECT_FALSE(F->ShowGrid);
    EXPECT_EQ(F->MemoFontSize, 12);
    EXPECT_EQ(F->CodeWindow->Font()->Size(), 14);
    EXPECT_EQ(F->Workspace->GapBetweenBands, 8);
    EXPECT_EQ(F->ToolsColor, TColor(0xE0FFFF));
    EXPECT_EQ(F->DataTree->DataTree->Color(), TColor(0xE0FFFF));
    EXPECT_FALSE(F->DropFields);
    EXPECT_TRUE(F->EditAfterInsert);  // the default layout's value, kept
    EXPECT_EQ(F->DataTree->HostDockSite(), F->LeftDockSite2);
    EXPECT_EQ(F->Inspector->HostDockSite(), F->LeftDockSite2);
    EXPECT_TRUE(F->AlignTB->Visible());
    EXPECT_FALSE(F->ExtraToolsTB->Visible());
    EXPECT_GE(F->RecentFiles->IndexOf("/tmp/a.rp3"), 0);
  });
  TIniFile ini(Ini);
  EXPECT_FALSE(ini.ReadBool("Form.TrptDesignerForm", "LocalizedOI", true));
  EXPECT_EQ(ini.ReadString("Dock.LeftDockSite2", "Data", "").empty(), false);
}

// A window made by code (not through the designer hook) reads the settings when it is made and
// stores them when it is freed.
TEST_F(DesignerSettings, TheWindowReadsTheSettingsWhenMadeAndStoresThemWhenFreed) {
  Form.reset();
  std::filesystem::remove(Ini);
  Store("Form.TrptDesignerForm", "Scale", "1.25");
  Store("Form.TrptDesignerForm", "WorkspaceColor", "16777215");
  Store("Form.TrptDesignerForm", "Units", "2");
  Store("Form.TrptDesignerForm", "EditAfterInsert", "0");
  Open();
  EXPECT_DOUBLE_EQ(Form->Scale(), 1.25);
  EXPECT_EQ(Form->UserUnits(), 2);
  EXPECT_FALSE(Form->EditAfterInsert);
  Form->SetScale(2);
  Form.reset();
  TIniFile ini(Ini);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Form.TrptDesignerForm", "Scale", 0), 2);
  EXPECT_EQ(ini.ReadInteger("Form.TrptDesignerForm", "Units", -1), 2);
}

TEST_F(DesignerSettings, UnusableStoresFallBackToTheDefaultLayout) {
  struct Case {
    const char* Key;
    const char* Value;
  };
  // Nothing stored; a scale that is no number; a black workspace (never a saved state).
  for (const Case& c : {Case{nullptr, nullptr}, Case{"Scale", "abc"}, Case{"WorkspaceColor", "0"}}) {
    std::filesystem::remove(Ini);
    if (c.Key) {
      Store("Form.TrptDesignerForm", "Scale", "2");
      Store("Form.TrptDesignerForm", "WorkspaceColor", "16777215");
      Store("Form.TrptDesignerForm", "EditAfterInsert", "0");
      Store("Form.TrptDesignerForm", c.Key, c.Value);
    }
    Session([&](TrptDesignerForm* F) {
      SCOPED_TRACE(c.Key ? c.Key : "empty store");
      ExpectDefaultLayout(F);
    });
  }
}

TEST_F(DesignerSettings, DefaultLayoutDocksTheWindowsOwnToolWindowsWhateverTheirNames) {
  // The default layout names the tool windows the window really has: renamed and floated, they
  // come back to their sites.
  Form->ReportTree->SetName("TreeOfTheReport");
  Form->Inspector->SetName("PropertiesWindow");
  Form->DataTree->SetName("FieldsWindow");
  for (TForm* f : {static_cast<TForm*>(Form->ReportTree), static_cast<TForm*>(Form->Inspector), static_cast<TForm*>(Form->DataTree)})
    f->ManualDock(nullptr);
  ASSERT_EQ(Form->Inspector->HostDockSite(), nullptr);
  Form->RestoreState(true);
  Pump();
  ExpectDefaultLayout(Form.get());
}

TEST_F(DesignerSettings, OptionsDialogAppliesOnOkAndNamesTheFieldThatDoesNotRead) {
  const Extended grid4 = Form->Grid4;
  const int units = Form->Units(), gap = Form->Workspace->GapBetweenBands;
  const bool showGrid = Form->ShowGrid;
  struct Bad {
    std::function<TCustomEdit*(TrptOptionsEditor*)> Field;
    const char* Text;
  };
  const Bad bad[] = {{[](TrptOptionsEditor* D) { return D->DialogGridE; }, "1,2,3"},
                     {[](TrptOptionsEditor* D) { return D->InchesE; }, "x"},
                     {[](TrptOptionsEditor* D) { return D->GapE; }, "4.5"},
                     {[](TrptOptionsEditor* D) { return D->CodeSizeCB; }, "big"}};
  for (const Bad& b : bad) {
    Errors.clear();
    bool stayedOpen = false;
    DesignerLater([&] {
      auto* d = dynamic_cast<TrptOptionsEditor*>(Screen()->ActiveForm());
      ASSERT_TRUE(d);
      d->ShowGridCB->SetChecked(!showGrid);  // applied only with the rest
      d->InchesRB->SetChecked(true);
      b.Field(d)->SetText(b.Text);
      d->OkB->Click();
      stayedOpen = d->Visible() && d->ModalResult() == mrNone;
      d->CancelB->Click();
    });
    Form->OptionsMIClick();
    EXPECT_TRUE(stayedOpen) << b.Text;
    ASSERT_EQ(Errors.size(), 1u) << b.Text;
    EXPECT_NE(Errors[0].find(b.Text), std::string::npos) << Errors[0];
    EXPECT_EQ(Form->ShowGrid, showGrid);
    EXPECT_EQ(Form->Grid4, grid4);
    EXPECT_EQ(Form->Units(), units);
    EXPECT_EQ(Form->Workspace->GapBetweenBands, gap);
  }
  // Good values: inches, a larger code font, a band gap; OK applies them at once.
  DesignerLater([] {
    auto* d = dynamic_cast<TrptOptionsEditor*>(Screen()->ActiveForm());
    ASSERT_TRUE(d);
    d->InchesRB->SetChecked(true);
    d->InchesE->SetText("0,2");
    d->CodeSizeCB->SetText("14");
    d->GapE->SetText("6");
    d->OkB->Click();
  });
  Form->OptionsMIClick();
  EXPECT_EQ(Form->Units(), 1);
  EXPECT_EQ(Form->UserUnits(), 1);
  EXPECT_EQ(Form->TopRuler->Units(), ruInches);
  EXPECT_DOUBLE_EQ(Form->Grid2, 0.2);
  EXPECT_EQ(Form->CodeWindow->Font()->Size(), 14);
  EXPECT_EQ(Form->Workspace->GapBetweenBands, 6);
}

// The options dialog speaks the language of the designer's other texts: the band gap's label
// and the restore button are Chinese like the rest, as is the Connections item of the menu.
TEST_F(DesignerSettings, OptionsDialogTextsAreTranslatedLikeTheRest) {
  std::vector<std::string> captions;
  std::function<void(TWinControl*)> collect = [&](TWinControl* W) {
    for (int i = 0; i < W->ControlCount(); ++i) {
      TControl* c = W->Controls(i);
      if (auto* l = dynamic_cast<TLabel*>(c)) captions.push_back(l->Caption());
      if (auto* b = dynamic_cast<TButton*>(c)) captions.push_back(b->Caption());
      if (auto* w = dynamic_cast<TWinControl*>(c)) collect(w);
    }
  };
  DesignerLater([&] {
    auto* d = dynamic_cast<TrptOptionsEditor*>(Screen()->ActiveForm());
    ASSERT_TRUE(d);
    collect(d);
    d->CancelB->Click();
  });
  Form->OptionsMIClick();
  for (const char* text : {"带区间距:", "恢复默认值"})
    EXPECT_NE(std::find(captions.begin(), captions.end(), text), captions.end()) << text;
  for (const char* text : {"Gap between bands:", "Restore defaults"})
    EXPECT_EQ(std::find(captions.begin(), captions.end(), text), captions.end()) << text;
  EXPECT_EQ(Form->ConnectionsMI->Caption(), "连接...");
}
