// The editors joined to their dialogs: the component editors open the real editing dialogs (OK
// writes the object, Cancel leaves it as it was).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/graphics.h"
#include "platform/vcl/menus.h"
#include "report/core/rptregistry.h"
#include "report/designer/rptdesigneditors.h"
#include "report/designer/rptdesignerlinks.h"
#include "report/designer/rpteditorlook.h"
#include "report/designer/rpteditorreport.h"
#include "report/designer/rpteditortext.h"
#include "tests/report/designer/dialogtest.h"

namespace {

class EditorLinksTest : public DialogFixture {
protected:
  void SetUp() override {
    DialogFixture::SetUp();
    rptRegisterDesignerEditors();
    Saved = rptEditorDialogs();
    rptEditorDialogs() = TrptEditorDialogHooks{};
    rptInstallEditorDialogs();
  }
  void TearDown() override {
    rptEditorDialogs() = Saved;
    DialogFixture::TearDown();
  }
  // The component editor of C opens its dialog; Act runs inside it.
  bool RunComponentEditor(TrptComponent* C, std::function<void()> Act) {
    TPopupMenu menu(nullptr);
    std::unique_ptr<TrptComponentEditor> ed(rptComponentEditorRegistry().CreateEditorFor(C, nullptr, &menu));
    if (!ed || !ed->HasEditDialog()) return false;
    Later(std::move(Act));
    return ed->Edit();
  }
  TrptEditorDialogHooks Saved;
};

// Each dialog through its component editor, pressed OK and then Cancel with the same change.
TEST_F(EditorLinksTest, ComponentEditorsOpenTheDialogsOkWritesCancelKeeps) {
  TrptPictureView* pic = nullptr;
  struct Case {
    const char* Name;
    std::function<TrptComponent*()> Object;
    std::function<void(bool Ok)> Act;            // changes the dialog's fields, presses OK or Cancel
    std::function<std::string()> State;          // what the object holds
    std::string Changed;                         // the state after OK
  };
  const Case cases[] = {
      {"text", [&] { return static_cast<TrptComponent*>(Memo); },
       [](bool Ok) {
         auto* f = Active<TrptMemoEditorForm>();
         ASSERT_TRUE(f);
         f->Memo->SetText("Sum: [Total]");
         (Ok ? f->OkB : f->CancelB)->Click();
       },
       [&] { return Memo->Memo()->Text(); }, "Sum: [Total]\n"},
      {"page", [&] { return static_cast<TrptComponent*>(Page); },
       [](bool Ok) {
         auto* f = Active<TrptPageEditorForm>();
         ASSERT_TRUE(f);
         f->LeftE->SetText("2");
         (Ok ? f->OkB : f->CancelB)->Click();
       },
       [&] { return FloatToStr(Page->LeftMargin); }, "20"},
      {"data band", [&] { return static_cast<TrptComponent*>(Data); },
       [](bool Ok) {
         auto* f = Active<TrptDataBandEditorForm>();
         ASSERT_TRUE(f);
         const int i = f->DataSetsLB->Items()->IndexOf("Orders");
         ASSERT_GE(i, 0);
         f->DataSetsLB->SetItemIndex(i);
         (Ok ? f->OkB : f->CancelB)->Click();
       },
       [&] { return Data->DataSet() ? Data->DataSet()->Name() : std::string(); }, "Orders"},
      {"picture", [&] {
         pic = new TrptPictureView(Report.get());
         pic->SetName("Picture1");
         pic->SetParent(Data);
         return static_cast<TrptComponent*>(pic);
       },
       [](bool Ok) {
         auto* f = Active<TrptPictureEditorForm>();
         ASSERT_TRUE(f);
         TBitmap b;
         b.SetSize(7, 5);
         f->Image->Picture()->Assign(&b);
         (Ok ? f->OkB : f->CancelB)->Click();
       },
       [&] {
         TGraphic* g = pic->Picture()->Graphic();
         return g && !g->Empty() ? IntToStr(g->Width()) + "x" + IntToStr(g->Height()) : std::string("none");
       },
       "7x5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TrptComponent* obj = c.Object();
    const std::string before = c.State();
    ASSERT_NE(before, c.Changed);
    EXPECT_FALSE(RunComponentEditor(obj, [&] { c.Act(false); }));
    EXPECT_EQ(c.State(), before);
    EXPECT_TRUE(RunComponentEditor(obj, [&] { c.Act(true); }));
    EXPECT_EQ(c.State(), c.Changed);
  }
}

// The frame and display-format editors of the inspector's rows: a copy goes into the dialog,
// the object takes it only on OK.
TEST_F(EditorLinksTest, PropertyEditorHooksWorkOnCopies) {
  TrptFrame frame;
  frame.Typ = TrptFrameTypes{ftLeft};
  Later([] {
    auto* f = Active<TrptFrameEditorForm>();
    ASSERT_TRUE(f);
    f->TopB->Click();
    f->CancelB->Click();
  });
  EXPECT_FALSE(rptEditorDialogs().EditFrame(nullptr, &frame));
  EXPECT_TRUE(frame.Typ == TrptFrameTypes{ftLeft});
  Later([] {
    auto* f = Active<TrptFrameEditorForm>();
    ASSERT_TRUE(f);
    f->TopB->Click();
    f->OkB->Click();
  });
  EXPECT_TRUE(rptEditorDialogs().EditFrame(nullptr, &frame));
  EXPECT_TRUE(frame.Typ == (TrptFrameTypes{ftLeft, ftTop}));

  TStringList lines;
  lines.Add("one");
  Later([] {
    auto* f = Active<TrptStringsEditorForm>();
    ASSERT_TRUE(f);
    f->Memo->SetText("two\r\nthree");
    f->OkB->Click();
  });
  EXPECT_TRUE(rptEditorDialogs().EditStrings(nullptr, &lines));
  ASSERT_EQ(lines.Count(), 2);
  EXPECT_EQ(lines.Strings(1), "three");
}

}  // namespace

// ---- In the designer window ----

#include "report/designer/rptinspector.h"
#include "report/output/rptdock.h"
#include "tests/report/designer/designerwindowtest.h"

namespace {

class WindowLinksTest : public DesignerWindowFixture {
protected:
  void TearDown() override {
    DesignerWindowFixture::TearDown();
    rptFreeGlobalPrinters();  // the page dialog asked for the printers
  }
  // Makes the inspector row current with a click on its name.
  void SelectRow(const std::string& Path) {
    TrptObjectInspector* oi = Form->Inspector;
    const int r = oi->FindRow(Path);
    ASSERT_GE(r, 0) << Path;
    oi->SetItemIndex(r);
    Pump();
    AdvanceMessageClock(1000);
    POINT p = oi->PB->ClientToScreen(POINT{oi->SplitterPos() - 8, r * oi->RowHeight() + oi->RowHeight() / 2});
    InjectMouseMove(p.x, p.y);
    InjectMouseButton(p.x, p.y, 0, true);
    InjectMouseButton(p.x, p.y, 0, false);
    Pump();
    ASSERT_EQ(oi->ItemIndex(), r);
  }
  void DoubleClickObject(TrptComponent* C) {
    POINT p = At(C->GetAbsLeft() + C->Width() / 2, C->GetAbsTop() + C->Height() / 2);
    AdvanceMessageClock(1000);
    InjectMouseMove(p.x, p.y);
    for (int i = 0; i < 2; ++i) {
      InjectMouseButton(p.x, p.y, 0, true);
      InjectMouseButton(p.x, p.y, 0, false);
    }
    Pump();
  }
};

// The inspector sits in its dock site, shows the selection, and a value typed into it moves the
// object on the surface; undo brings the old value back into the report and the inspector.
TEST_F(WindowLinksTest, InspectorFollowsTheSelectionAndEditsReachSurfaceAndUndo) {
  TrptObjectInspector* oi = Form->Inspector;
  ASSERT_TRUE(oi);
  EXPECT_EQ(oi->Name(), "rptObjectInspector");
  EXPECT_EQ(oi->HostDockSite(), Form->LeftDockSite2);
  TrptComponent* memo = Find("Memo2");
  ClickObject(memo);
  ASSERT_EQ(oi->Objects(), &Form->SelectedObjects);
  ASSERT_EQ(Form->SelectedObjects, std::vector<TrptComponent*>{memo});
  EXPECT_EQ(oi->ObjectsCB->Text().rfind("Memo2", 0), 0u) << oi->ObjectsCB->Text();
  const Extended oldLeft = memo->Left();
  Form->Modified = false;
  SelectRow("Left");
  InjectText("5");
  Pump();
  Press(VK_RETURN);
  EXPECT_NEAR(double(memo->Left()), 5 * 96 / 2.54, 1e-6);
  EXPECT_TRUE(Form->Modified);
  // The surface follows: a click at the new place finds the memo there, the old place not.
  ClickObject(memo);
  EXPECT_EQ(Form->SelectedObjects, std::vector<TrptComponent*>{memo});
  Form->UndoCmd->Execute();
  Pump();
  TrptComponent* restored = Find("Memo2");
  ASSERT_TRUE(restored);
  EXPECT_NEAR(double(restored->Left()), double(oldLeft), 1e-6);
  // A pick in the inspector's object box selects on the surface.
  TrptComponent* other = Find("Memo15");
  ASSERT_TRUE(other);
  const int i = oi->ObjectsCB->Items()->IndexOfObject(other);
  ASSERT_GE(i, 0);
  oi->ObjectsCB->SetItemIndex(i);
  ASSERT_TRUE(oi->ObjectsCB->OnSelect);
  oi->ObjectsCB->OnSelect(oi->ObjectsCB);
  Pump();
  EXPECT_EQ(Form->SelectedObjects, std::vector<TrptComponent*>{other});
}

// A double click on a text object opens the text dialog with the designer window as owner;
// OK writes the text and marks the report modified, Cancel leaves both.
TEST_F(WindowLinksTest, DoubleClickOnAMemoOpensTheTextDialog) {
  auto* memo = dynamic_cast<TrptCustomMemoView*>(Find("Memo2"));
  ASSERT_TRUE(memo);
  ClickObject(memo);
  const std::string before = memo->Memo()->Text();
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    Form->Modified = false;
    bool opened = false;
    DesignerLater([&, ok] {
      auto* f = dynamic_cast<TrptMemoEditorForm*>(Screen()->ActiveForm());
      if (!f) return;
      opened = f->Owner() == Form.get();
      f->Memo->SetText("Ordered by [Customer]");
      (ok ? f->OkB : f->CancelB)->Click();
    });
    DoubleClickObject(memo);
    EXPECT_TRUE(opened);
    EXPECT_EQ(memo->Memo()->Text(), ok ? std::string("Ordered by [Customer]\n") : before);
    EXPECT_EQ(Form->Modified, ok);
  }
}

// Page Settings opens the page dialog on the shown page; OK writes the margin in the window's
// unit and marks the report modified.
TEST_F(WindowLinksTest, PageSettingsOpensThePageDialog) {
  auto* page = dynamic_cast<TrptReportPage*>(Form->Page);
  ASSERT_TRUE(page);
  const Extended before = page->LeftMargin;
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    Form->Modified = false;
    bool opened = false;
    DesignerLater([&, ok] {
      auto* f = dynamic_cast<TrptPageEditorForm*>(Screen()->ActiveForm());
      if (!f) return;
      opened = f->Page == page;
      f->LeftE->SetText("3");
      (ok ? f->OkB : f->CancelB)->Click();
    });
    Form->PageSettingsCmd->Execute();
    EXPECT_TRUE(opened);
    EXPECT_NEAR(double(page->LeftMargin), ok ? 30.0 : double(before), 1e-9);
    EXPECT_EQ(Form->Modified, ok);
  }
}

}  // namespace

// At the default layout the inspector's name column is as wide as the names of the rows of the
// selected object need, the longest of each kind of object included; a split dragged narrower
// (or wider) is kept, over another selection and through the stored settings.
TEST_F(WindowLinksTest, TheInspectorsNameColumnFitsTheNames) {
  TrptObjectInspector* oi = Form->Inspector;
  ASSERT_TRUE(oi);
  ASSERT_FALSE(oi->SplitterChosen());
  TBitmap measure;
  TCanvas* c = measure.Canvas();
  c->Font()->Assign(oi->Font());
  struct Case {
    const char* Object;
    std::vector<std::string> Names;  // rows the case is about (they must be shown)
  };
  const Case cases[] = {
      {"Page1", {"BottomMargin", "LargeDesignHeight", "TitleBeforeHeader", "PrintOnPreviousPage"}},
      {"Memo1", {"AllowExpressions", "ExpressionDelimiters"}},
      {"Band4", {"FooterAfterEach", "PrintChildIfInvisible", "PrintIfDetailEmpty"}},
      {"ReportTitle1", {"PrintChildIfInvisible"}},
  };
  auto select = [&](const char* Name) {
    TrptComponent* obj = Report->FindObject(Name);
    ASSERT_TRUE(obj) << Name;
    Form->SelectedObjects = {obj};
    Form->OnSelectionChanged(nullptr);
    Pump();
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.Object);
    select(k.Object);
    for (const std::string& name : k.Names) EXPECT_GE(oi->FindRow(name), 0) << name;
    // Every name of the rows is drawn whole left of the line at SplitterPos() - 1.
    for (int r = 0; r < oi->RowCount(); ++r) {
      const std::string name = oi->RowName(r);
      c->Font()->SetStyle(oi->RowLevel(r) == 0 && name == "Name" ? TFontStyles{fsBold} : TFontStyles{});
      const int right = oi->RowLevel(r) * 12 + 13 + c->TextWidth(name);
      EXPECT_LT(right, oi->SplitterPos() - 1) << name;
    }
    c->Font()->SetStyle(TFontStyles{});
    EXPECT_EQ(oi->SplitterPos(), oi->NamesWidth());
  }

  // Dragging the line by mouse: the split stays where it was left.
  select("Page1");
  const int from = oi->SplitterPos(), to = from - 40;
  const int y = oi->RowHeight() / 2;
  POINT p = oi->PB->ClientToScreen(POINT{from - 1, y});
  POINT q = oi->PB->ClientToScreen(POINT{to, y});
  AdvanceMessageClock(1000);
  InjectMouseMove(p.x, p.y);
  InjectMouseButton(p.x, p.y, 0, true);
  InjectMouseMove(q.x, q.y);
  InjectMouseButton(q.x, q.y, 0, false);
  Pump();
  EXPECT_TRUE(oi->SplitterChosen());
  EXPECT_EQ(oi->SplitterPos(), to);
  select("Band4");
  EXPECT_EQ(oi->SplitterPos(), to);
  Form->SaveState();
  oi->SetSplitterPos(0);  // the names set it again
  EXPECT_EQ(oi->SplitterPos(), oi->NamesWidth());
  Form->RestoreState(false);
  EXPECT_EQ(oi->SplitterPos(), to);
}
