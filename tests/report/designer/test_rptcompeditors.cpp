// The component editors: which editor an object gets, the context-menu items each offers (and
// when), what a click on an item changes and answers, and the editing dialogs.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/vcl/menus.h"
#include "report/core/rptbarcodeview.h"
#include "report/core/rptres.h"
#include "report/designer/rptcompeditors.h"
#include "inspectortest.h"

namespace {

// A dialog control with a click event, as the dialog controls publish it.
class TTestButtonControl : public TrptDialogControl {
  ORV_CLASS(TTestButtonControl, TrptDialogControl)
public:
  explicit TTestButtonControl(TComponent* AOwner) : TrptDialogControl(AOwner) {}
  static void Publish(TPublisher<TTestButtonControl>& P) {
    P.Prop("OnClick", &TTestButtonControl::OnClick).Type("TrptNotifyEvent");
  }
  std::string OnClick;
};
ORV_CLASS_IMPL(TTestButtonControl, TrptDialogControl)

class ComponentEditorTest : public ::testing::Test, public ReportObjects {
protected:
  void SetUp() override {
    rptRegisterDesignerEditors();
    Designer = std::make_unique<TTestDesigner>(Report.get());
    Menu = std::make_unique<TPopupMenu>(nullptr);
  }
  void TearDown() override {
    Menu.reset();
    Designer.reset();
    Application()->ProcessMessages();
  }
  std::unique_ptr<TrptComponentEditor> EditorFor(TrptComponent* C) {
    return std::unique_ptr<TrptComponentEditor>(rptComponentEditorRegistry().CreateEditorFor(C, Designer.get(), Menu.get()));
  }
  // The menu of the first selected object: "caption key:tag" with "*" for checked items.
  std::vector<std::string> MenuOf(TrptComponent* C) {
    Menu = std::make_unique<TPopupMenu>(nullptr);  // a fresh scratch menu
    EditorFor(C)->AddMenuItems();
    std::vector<std::string> r;
    for (int i = 0; i < Menu->Items()->Count(); ++i) {
      TMenuItem* m = Menu->Items()->Items(i);
      r.push_back(m->Caption() + ":" + std::to_string(m->Tag()) + (m->Checked() ? "*" : ""));
    }
    return r;
  }
  // A click on the item of this tag: the editor runs it with the opposite checked state.
  bool Run(TrptComponent* C, int Tag, bool NewState) {
    TMenuItem item(nullptr);
    item.SetTag(Tag);
    item.SetChecked(NewState);
    return EditorFor(C)->RunMenuItem(&item);
  }
  static std::string T(const char* Key) { return rptGet(Key); }

  std::unique_ptr<TTestDesigner> Designer;
  std::unique_ptr<TPopupMenu> Menu;
};

TEST_F(ComponentEditorTest, RegistryPicksTheNearestEditor) {
  auto* shape = new TrptShapeView(Report.get());
  auto* footer = new TrptPageFooter(Report.get());
  auto* code = new TrptBarCodeView(Report.get());
  struct Case {
    TrptComponent* Object;
    const char* Editor;
    bool Dialog;
  };
  for (const Case& c : {Case{Memo, "TrptMemoEditor", true}, Case{shape, "TrptViewEditor", false},
                        Case{Band, "TrptDataBandEditor", true}, Case{footer, "TrptPageFooterEditor", false},
                        Case{Page, "TrptPageEditor", true}, Case{code, "TrptBarcodeEditor", true}}) {
    auto e = EditorFor(c.Object);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->ClassName(), std::string(c.Editor));
    EXPECT_EQ(e->HasEditDialog(), c.Dialog) << c.Editor;
  }
}

// With a text object and a shape selected, "Shift" on the text object's menu sets both; "Word
// Wrap" changes only the text object; objects that may not be modified are skipped.
TEST_F(ComponentEditorTest, ViewAndTextItemsApplyToTheSelection) {
  auto* shape = new TrptShapeView(Report.get());
  shape->SetParent(Band);
  auto* locked = new TrptMemoView(Report.get());
  locked->SetParent(Band);
  locked->Restrictions = TrptRestrictions{rfDontModify};
  Memo->ShiftMode = smDontShift;
  shape->ShiftMode = smDontShift;
  Designer->SelectedObjects = {Memo, shape, locked};
  const std::vector<std::string> menu = MenuOf(Memo);
  const std::vector<std::string> want = {
      T("mvFormat") + ":1",       T("mvClear") + ":2",      "-:-1",
      T("mvAutoWidth") + ":3",    T("mvWWrap") + ":4*",     T("mvSuppress") + ":5",
      T("mvHideZ") + ":6",        T("mvExpr") + ":7*",      T("mvHTML") + ":8",
      "-:-1",                     T("mvStretch") + ":40",   T("mvStretchToMax") + ":41",
      T("mvShift") + ":50",       T("mvShiftOver") + ":51", T("mvVisible") + ":52*",
      T("mvPrintable") + ":53*"};
  EXPECT_EQ(menu, want);

  EXPECT_TRUE(Run(Memo, 50, true));
  EXPECT_EQ(Memo->ShiftMode, smAlways);
  EXPECT_EQ(shape->ShiftMode, smAlways);
  locked->ShiftMode = smDontShift;
  EXPECT_TRUE(Run(Memo, 51, true));
  EXPECT_EQ(shape->ShiftMode, smWhenOverlapped);
  EXPECT_EQ(locked->ShiftMode, smDontShift);

  EXPECT_TRUE(Run(Memo, 4, false));
  EXPECT_FALSE(Memo->WordWrap);
  EXPECT_TRUE(locked->WordWrap);
  EXPECT_TRUE(Run(Memo, 41, true));
  EXPECT_EQ(Memo->StretchMode, smMaxHeight);
  EXPECT_TRUE(Run(Memo, 2, true));
  EXPECT_EQ(Memo->Text(), "");

  // The shape's own menu: the view items only; a text item changes nothing there.
  EXPECT_EQ(MenuOf(shape).size(), 4u);
  Designer->SelectedObjects = {shape};
  EXPECT_FALSE(Run(shape, 4, true));
}

TEST_F(ComponentEditorTest, BandMenusFollowTheBandKindAndTheSelection) {
  auto* header = new TrptPageHeader(Report.get());
  header->SetParent(Page);
  auto* footer = new TrptPageFooter(Report.get());
  footer->SetParent(Page);
  Designer->SelectedObjects = {Band};
  EXPECT_EQ(MenuOf(Band), (std::vector<std::string>{T("mvStretch") + ":10", T("bvSplit") + ":11",
                                                      T("bvKeepChild") + ":12", T("bvPrintChild") + ":13",
                                                      T("bvStartPage") + ":14", T("bvPrintIfEmpty") + ":0",
                                                      T("bvFooterAfterEach") + ":1", T("bvKeepDetail") + ":2",
                                                      T("bvKeepFooter") + ":3", T("bvKeepHeader") + ":4"}));
  Designer->SelectedObjects = {header};
  EXPECT_EQ(MenuOf(header), (std::vector<std::string>{T("mvStretch") + ":10", T("bvPrintChild") + ":13",
                                                        T("bvOnFirst") + ":0*"}));
  Designer->SelectedObjects = {footer};
  EXPECT_EQ(MenuOf(footer), (std::vector<std::string>{T("bvOnFirst") + ":0*", T("bvOnLast") + ":1*"}));
  EXPECT_TRUE(Run(footer, 1, false));
  EXPECT_FALSE(footer->PrintOnLastPage);

  Designer->SelectedObjects = {Band, header};
  EXPECT_TRUE(MenuOf(Band).empty());
  EXPECT_TRUE(MenuOf(footer).empty());

  Designer->SelectedObjects = {Band};
  EXPECT_TRUE(Run(Band, 11, true));
  EXPECT_TRUE(Band->AllowSplit);
  EXPECT_TRUE(Run(Band, 3, true));
  EXPECT_TRUE(Band->KeepFooter);
  Band->Restrictions = TrptRestrictions{rfDontModify};
  EXPECT_FALSE(Run(Band, 0, true));
  EXPECT_FALSE(Band->PrintIfDetailEmpty);
}

// Dialogs: OK writes (the text editor also clears the data field), Cancel changes nothing.
TEST_F(ComponentEditorTest, DialogEditorsWriteOnlyOnOK) {
  TrptEditorDialogHooks saved = rptEditorDialogs();
  bool answer = false;
  rptEditorDialogs().EditMemo = [&](TrptCustomDesigner*, TrptComponent*, TStrings* Lines) {
    Lines->SetText("[Total]");
    return answer;
  };
  int pages = 0;
  rptEditorDialogs().EditPage = [&](TrptCustomDesigner*, TrptReportPage*) {
    ++pages;
    return answer;
  };
  Memo->DataField = "qty";
  for (bool ok : {false, true}) {
    answer = ok;
    EXPECT_EQ(EditorFor(Memo)->Edit(), ok);
    EXPECT_EQ(Memo->Memo()->Strings(0), ok ? "[Total]" : "Hello");
    EXPECT_EQ(Memo->DataField.empty(), ok);
    EXPECT_EQ(EditorFor(Page)->Edit(), ok);
  }
  EXPECT_EQ(pages, 2);
  // The page of a subreport has no page dialog.
  auto* sub = new TrptSubreport(Report.get());
  sub->SetParent(Band);
  auto* subPage = new TrptReportPage(Report.get());
  subPage->SetParent(Report.get());
  sub->SetPage(subPage);
  EXPECT_FALSE(EditorFor(subPage)->Edit());
  EXPECT_EQ(pages, 2);
  // The subreport's editor goes to its page.
  EXPECT_FALSE(EditorFor(sub)->Edit());
  EXPECT_EQ(Designer->Page, subPage);
  rptEditorDialogs() = saved;
}

// Double-clicking a dialog control with no click handler names one after the control, writes it
// into the script and puts the caret inside; a second double click only goes to it.
TEST_F(ComponentEditorTest, DialogControlGoesToItsClickHandler) {
  auto* button = new TTestButtonControl(Report.get());
  button->SetName("Button1");
  Report->ScriptLanguage = "PascalScript";
  Designer->Code->SetLinesText("begin\n\nend.");
  EXPECT_TRUE(EditorFor(button)->Edit());
  EXPECT_EQ(button->OnClick, "Button1OnClick");
  EXPECT_EQ(Designer->Code->Line(0), "procedure Button1OnClick(Sender: TrptComponent);");
  EXPECT_EQ(Designer->Code->CaretPos().x, 3);
  EXPECT_EQ(Designer->Code->CaretPos().y, 3);
  EXPECT_EQ(Designer->CodeTabShown, 1);
  Designer->Code->PlaceCaret(1, 8);
  EXPECT_FALSE(EditorFor(button)->Edit());
  EXPECT_EQ(Designer->Code->LineCount(), 8);
  EXPECT_EQ(Designer->Code->CaretPos().x, 1);
  EXPECT_EQ(Designer->Code->CaretPos().y, 3);
}

}  // namespace
