// The designer window's formatting toolbars and object palette: buttons and boxes change the
// selected objects (and Undo takes the change back), the states follow the selection, the
// palette inserts objects and bands and shows what fits the page kind.
#include "tests/report/designer/designerwindowtest.h"

#include <cmath>

#include "platform/rtl/strings.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/menus.h"
#include "report/core/rptdmp.h"
#include "report/core/rptregistry.h"
#include "report/core/rptstyles.h"
#include "report/designer/rptdesignertoolbars.h"
#include "report/designer/rptdesignselectors.h"
#include "report/designer/rptreportworkspace.h"
#include "report/output/rptuicontrols.h"

namespace {

class DesignerToolbarTest : public DesignerWindowFixture {
protected:
  void SetUp() override {
    DesignerWindowFixture::SetUp();
    // The first-start settings open the editor of every inserted object; these tests look at
    // the inserted objects themselves.
    Form->EditAfterInsert = false;
  }
  // A click with the left button at the middle of a control (a toolbar or palette button).
  void ClickControl(TControl* C, int X = -1, int Y = -1) {
    ASSERT_TRUE(C->Visible());
    AdvanceMessageClock(1000);
    POINT p = C->ClientToScreen(POINT{X < 0 ? C->Width() / 2 : X, Y < 0 ? C->Height() / 2 : Y});
    InjectMouseMove(p.x, p.y);
    InjectMouseButton(p.x, p.y, 0, true);
    InjectMouseButton(p.x, p.y, 0, false);
    Pump();
  }
  // Adds an object to the selection (Shift and a click).
  void ShiftClickObject(TrptComponent* C) {
    InjectKey(VK_SHIFT, true);
    ClickObject(C);
    InjectKey(VK_SHIFT, false);
    Pump();
  }
  // Clicks the picker that a colour or line button opened (the active pop-up form's panel).
  void PickInPopup(int X, int Y) {
    TCustomForm* f = Screen()->ActiveForm();
    ASSERT_TRUE(f && dynamic_cast<TrptPopupForm*>(f)) << "no pop-up open";
    TControl* sel = f->Controls(0);
    ClickControl(sel, X, Y);
  }
  // Chooses item Index of a box with the keyboard (the item before it first, then Down).
  void ChooseItem(TComboBox* CB, int Index) {
    ASSERT_GE(Index, 0);
    CB->SetFocus();
    CB->SetItemIndex(Index - 1);
    Pump();
    Key(VK_DOWN);
    Pump();
  }
  struct Case {
    const char* Name;
    std::function<void()> Act;
    std::function<void(TrptMemoView*)> Check;
  };
  // Each case on two selected text objects changes both; Undo brings the report back.
  template <size_t N>
  void RunCases(const Case (&cases)[N]) {
    const std::string original = ReportText(Report.get());
    for (const Case& c : cases) {
      SCOPED_TRACE(c.Name);
      // (after the window opens and after each Undo nothing is selected)
      ClickObject(Memo("Memo15"));
      ShiftClickObject(Memo("Memo16"));
      ASSERT_EQ(Form->SelectedObjects.size(), 2u);
      c.Act();
      c.Check(Memo("Memo15"));
      c.Check(Memo("Memo16"));
      EXPECT_TRUE(Form->Modified);
      EXPECT_TRUE(Form->UndoCmd->Enabled());
      Press('Z', TShiftState{ssCtrl});
      EXPECT_EQ(ReportText(Report.get()), original);
    }
  }
  TrptMemoView* Memo(const std::string& Name) { return dynamic_cast<TrptMemoView*>(Find(Name)); }
  // The palette button of a registered class (its first entry without a category).
  TSpeedButton* PaletteButton(TClass C) {
    for (TSpeedButton* b : Form->ObjectButtons) {
      const TrptObjectItem& e = rptObjectRegistry().GetItems(b->Tag());
      if (e.ClassRef == C && e.CategoryName.empty()) return b;
    }
    return nullptr;
  }
  TSpeedButton* CategoryButton(const std::string& Name) {
    for (TSpeedButton* b : Form->ObjectButtons) {
      const TrptObjectItem& e = rptObjectRegistry().GetItems(b->Tag());
      if (!e.ClassRef && e.CategoryName == Name) return b;
    }
    return nullptr;
  }
};

}  // namespace

// Each toolbar action on two selected text objects changes both; Undo brings the report back.
TEST_F(DesignerToolbarTest, TextActionsChangeEverySelectedObjectAndUndoRestores) {
  const Case cases[] = {
      {"font name",
       [&] {
         TComboBox* cb = Form->FontNameCB;
         int i = 0;
         while (i < cb->Items()->Count() && (cb->Items()->Strings(i) == "Arial" || cb->Items()->Strings(i).empty())) ++i;
         ASSERT_LT(i, cb->Items()->Count());
         ChooseItem(cb, i);
       },
       [&](TrptMemoView* m) { EXPECT_NE(m->Font()->Name(), "Arial"); }},
      {"font size",
       [&] {
         ClickControl(Form->FontSizeCB, 10);
         ASSERT_TRUE(Form->FontSizeCB->Focused());
         for (int k = 0; k < 3; ++k) Key(VK_BACK);
         InjectText("14");
         Press(VK_RETURN);
       },
       [](TrptMemoView* m) { EXPECT_EQ(m->Font()->Size(), 14); }},
      {"bold", [&] { ClickControl(Form->BoldB); }, [](TrptMemoView* m) { EXPECT_TRUE(m->Font()->Style().Contains(fsBold)); }},
      {"italic", [&] { ClickControl(Form->ItalicB); },
       [](TrptMemoView* m) { EXPECT_TRUE(m->Font()->Style().Contains(fsItalic)); }},
      {"underline", [&] { ClickControl(Form->UnderlineB); },
       [](TrptMemoView* m) { EXPECT_TRUE(m->Font()->Style().Contains(fsUnderline)); }},
      {"centre", [&] { ClickControl(Form->TextAlignCenterB); }, [](TrptMemoView* m) { EXPECT_EQ(m->HAlign, haCenter); }},
      {"right", [&] { ClickControl(Form->TextAlignRightB); }, [](TrptMemoView* m) { EXPECT_EQ(m->HAlign, haRight); }},
      {"block", [&] { ClickControl(Form->TextAlignBlockB); }, [](TrptMemoView* m) { EXPECT_EQ(m->HAlign, haBlock); }},
      {"bottom", [&] { ClickControl(Form->TextAlignBottomB); }, [](TrptMemoView* m) { EXPECT_EQ(m->VAlign, vaBottom); }},
      {"middle", [&] { ClickControl(Form->TextAlignMiddleB); }, [](TrptMemoView* m) { EXPECT_EQ(m->VAlign, vaCenter); }},
  };
  RunCases(cases);
}

TEST_F(DesignerToolbarTest, FrameColourAndStyleActionsChangeEverySelectedObjectAndUndoRestores) {
  Form.reset();
  Report->Styles()->Add()->SetName("Heading");
  Report->Styles()->Items(0)->Font()->SetName("Courier New");
  Report->Styles()->Items(0)->Color = 0x00FFFF;
  Open();
  const Case cases[] = {
      {"top line", [&] { ClickControl(Form->FrameTopB); },
       [](TrptMemoView* m) { EXPECT_EQ(m->Frame()->Typ, TrptFrameTypes{ftTop}); }},
      {"left line", [&] { ClickControl(Form->FrameLeftB); },
       [](TrptMemoView* m) { EXPECT_EQ(m->Frame()->Typ, TrptFrameTypes{ftLeft}); }},
      {"all lines", [&] { ClickControl(Form->FrameAllB); },
       [](TrptMemoView* m) { EXPECT_EQ(m->Frame()->Typ, (TrptFrameTypes{ftLeft, ftRight, ftTop, ftBottom})); }},
      {"shadow", [&] { ClickControl(Form->ShadowB); }, [](TrptMemoView* m) { EXPECT_TRUE(m->Frame()->DropShadow); }},
      {"frame width",
       [&] {
         ChooseItem(Form->FrameWidthCB, Form->FrameWidthCB->Items()->IndexOf("1,5"));
       },
       [](TrptMemoView* m) { EXPECT_DOUBLE_EQ(m->Frame()->Width, 1.5); }},
      {"frame style",
       [&] {
         ClickControl(Form->FrameStyleB);
         PickInPopup(40, 12 + 16 * 2);
       },
       [](TrptMemoView* m) { EXPECT_EQ(m->Frame()->Style, fsDot); }},
      {"fill colour",
       [&] {
         ClickControl(Form->FillColorB);
         PickInPopup(8 + 18 * 3 + 4, 8 + 4);
       },
       [](TrptMemoView* m) { EXPECT_EQ(m->Color, int32_t(RGB(128, 0, 0))); }},
      {"font colour",
       [&] {
         ClickControl(Form->FontColorB);
         PickInPopup(8 + 18 * 3 + 4, 8 + 4);
       },
       [](TrptMemoView* m) { EXPECT_EQ(m->Font()->Color(), TColor(RGB(128, 0, 0))); }},
      {"frame colour",
       [&] {
         ClickControl(Form->FrameColorB);
         PickInPopup(8 + 18 * 3 + 4, 8 + 4);
       },
       [](TrptMemoView* m) { EXPECT_EQ(m->Frame()->Color, int32_t(RGB(128, 0, 0))); }},
      {"style",
       [&] {
         ChooseItem(Form->StyleCB, 1);
       },
       [](TrptMemoView* m) {
         EXPECT_EQ(m->Style(), "Heading");
         EXPECT_EQ(m->Font()->Name(), "Courier New");
         EXPECT_EQ(m->Color, 0x00FFFF);
       }},
      {"rotation",
       [&] {
         DesignerLater([] {
           Key(VK_DOWN);
           Key(VK_DOWN);
           Key(VK_DOWN);
           Key(VK_RETURN);
         });
         ClickControl(Form->RotateB);
       },
       [](TrptMemoView* m) { EXPECT_EQ(m->Rotation(), 90); }},
  };
  RunCases(cases);
}

// Sizes no font or frame can have, typed in the toolbar's boxes, are refused with the value
// named, as the inspector refuses them; neither selected object changes.
TEST_F(DesignerToolbarTest, ImpossibleFontAndFrameSizesAreRefusedByName) {
  ClickObject(Memo("Memo15"));
  ShiftClickObject(Memo("Memo16"));
  const std::string original = ReportText(Report.get());
  struct Case {
    bool Font;  // the font size box, else the frame width box
    const char* Typed;
  };
  const Case cases[] = {{true, "0"}, {true, "-1"}, {true, "100000"}, {false, "1000000"}, {false, "101"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    ASSERT_EQ(Form->SelectedObjects.size(), 2u);
    TComboBox* box = c.Font ? static_cast<TComboBox*>(Form->FontSizeCB) : static_cast<TComboBox*>(Form->FrameWidthCB);
    box->SetFocus();
    box->SetText("");
    Pump();
    // The message box is answered from its own modal loop; its text is kept.
    std::vector<std::string> texts;
    auto* t = new TTimer(Form.get());
    t->SetInterval(1);
    t->SetOnTimer([t, &texts](TObject*) {
      TCustomForm* f = Screen()->ActiveForm();
      if (!f || f->ClassName() != std::string("TForm")) return;
      std::string text;
      for (int i = 0; i < f->ControlCount(); ++i)
        if (auto* l = dynamic_cast<TLabel*>(f->Controls(i))) text = l->Caption();
      if (text.empty()) return;
      texts.push_back(text);
      t->SetEnabled(false);
      InjectKey(VK_RETURN, true);
      InjectKey(VK_RETURN, false);
    });
    InjectText(c.Typed);
    Press(VK_RETURN);
    Pump();
    t->SetEnabled(false);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(std::string("'") + c.Typed + "'"), std::string::npos) << texts[0];
    EXPECT_EQ(ReportText(Report.get()), original);
  }
}

// An object that may not be modified keeps its look while the others of the selection change;
// direct formatting detaches a text object from its style.
TEST_F(DesignerToolbarTest, ProtectedObjectsKeepTheirFormatAndFormattingDropsTheStyle) {
  Memo("Memo16")->Restrictions.Include(rfDontModify);
  Memo("Memo15")->SetStyle("Any");
  ClickObject(Memo("Memo15"));
  ShiftClickObject(Memo("Memo16"));
  ClickControl(Form->BoldB);
  EXPECT_TRUE(Memo("Memo15")->Font()->Style().Contains(fsBold));
  EXPECT_FALSE(Memo("Memo16")->Font()->Style().Contains(fsBold));
  EXPECT_EQ(Memo("Memo15")->Style(), "");
}

// The toolbar shows the one selected object's format and empties for several; what an object
// cannot take is disabled.
TEST_F(DesignerToolbarTest, StatesFollowTheSelection) {
  ClickObject(Memo("Memo2"));
  EXPECT_EQ(Form->FontNameCB->Text(), "Arial");
  EXPECT_EQ(Form->FontSizeCB->Text(), "14");
  EXPECT_TRUE(Form->BoldB->Down());
  EXPECT_FALSE(Form->ItalicB->Down());
  EXPECT_TRUE(Form->TextAlignCenterB->Down());
  EXPECT_FALSE(Form->TextAlignLeftB->Down());
  EXPECT_TRUE(Form->TextAlignTopB->Down());
  EXPECT_EQ(Form->StyleCB->ItemIndex(), 0);
  EXPECT_TRUE(Form->SampleFormatB->Enabled());
  EXPECT_TRUE(Form->FormatToolB->Enabled());
  // Two objects: empty boxes, buttons up, formatting still possible.
  ShiftClickObject(Memo("Memo15"));
  ASSERT_EQ(Form->SelectedObjects.size(), 2u);
  EXPECT_EQ(Form->FontNameCB->Text(), "");
  EXPECT_EQ(Form->FontSizeCB->Text(), "");
  EXPECT_FALSE(Form->BoldB->Down());
  EXPECT_FALSE(Form->TextAlignCenterB->Down());
  EXPECT_TRUE(Form->BoldB->Enabled());
  EXPECT_TRUE(Form->TextAlignLeftB->Enabled());
  EXPECT_FALSE(Form->SampleFormatB->Enabled());
  EXPECT_FALSE(Form->FormatToolB->Enabled());
  // A band: frame, fill and font, but no text alignment and no style.
  // (a click on the band's caption strip above it)
  Down(5, Find("MasterData2")->GetAbsTop() - 8);
  Up(5, Find("MasterData2")->GetAbsTop() - 8);
  ASSERT_EQ(Form->SelectedObjects.front(), Find("MasterData2"));
  EXPECT_FALSE(Form->TextAlignLeftB->Enabled());
  EXPECT_FALSE(Form->StyleCB->Enabled());
  EXPECT_FALSE(Form->HighlightB->Enabled());
  // A picture: a frame but no font.
  ClickObject(Find("Picture1"));
  ASSERT_EQ(Form->SelectedObjects.front(), Find("Picture1"));
  EXPECT_FALSE(Form->FontNameCB->Enabled());
  EXPECT_FALSE(Form->BoldB->Enabled());
  EXPECT_TRUE(Form->FrameTopB->Enabled());
  // The code tab: nothing to format.
  Press('E', TShiftState{ssCtrl});
  EXPECT_FALSE(Form->BoldB->Enabled());
  EXPECT_FALSE(Form->FillColorB->Enabled());
}

// A click of the palette's text button and a click on a band insert a text object at the default
// size into the band; it takes the copy-format sample.
TEST_F(DesignerToolbarTest, PaletteInsertsAnObjectOnABandAtTheDefaultSizeWithTheSample) {
  ClickObject(Memo("Memo2"));
  ClickControl(Form->SampleFormatB);
  TSpeedButton* memoB = PaletteButton(TrptMemoView::StaticClass());
  ASSERT_TRUE(memoB);
  ClickControl(memoB);
  EXPECT_TRUE(memoB->Down());
  EXPECT_EQ(Form->Workspace->InsertClass, TrptMemoView::StaticClass());
  TrptComponent* band = Find("MasterData2");
  const size_t before = band->Objects.size();
  const double x = 200, y = band->GetAbsTop() + 5;
  Down(x, y);
  Up(x, y);
  ASSERT_EQ(band->Objects.size(), before + 1);
  auto* m = dynamic_cast<TrptMemoView*>(band->Objects.back());
  ASSERT_TRUE(m);
  EXPECT_EQ(Form->SelectedObjects.front(), m);
  const TrptPoint size = Form->GetDefaultObjectSize();
  EXPECT_NEAR(m->Width(), size.X, 1e-6);
  EXPECT_NEAR(m->Height(), size.Y, 1e-6);
  EXPECT_EQ(m->Font()->Height(), -19);
  EXPECT_TRUE(m->Font()->Style().Contains(fsBold));
  EXPECT_EQ(m->HAlign, haCenter);
  EXPECT_TRUE(Form->SelectToolB->Down());
  EXPECT_EQ(Form->Workspace->InsertClass, nullptr);
  EXPECT_TRUE(Form->Modified);
  // A shape of the "Draw" category, picked from the category's menu, keeps its kind.
  TSpeedButton* draw = CategoryButton("Draw");
  ASSERT_TRUE(draw);
  DesignerLater([] {
    Key(VK_DOWN);
    Key(VK_DOWN);
    Key(VK_DOWN);
    Key(VK_DOWN);
    Key(VK_RETURN);  // the fourth entry of the category: the ellipse
  });
  ClickControl(draw);
  ASSERT_EQ(Form->Workspace->InsertClass, TrptShapeView::StaticClass());
  Drag(300, band->GetAbsTop() + 2, 360, band->GetAbsTop() + 16);
  auto* shape = dynamic_cast<TrptShapeView*>(band->Objects.back());
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->Shape, skEllipse);
  // A line leaves the line tool armed for the next one.
  TSpeedButton* lineB = PaletteButton(TrptLineView::StaticClass());
  ASSERT_TRUE(lineB);
  ClickControl(lineB);
  Drag(400, band->GetAbsTop() + 10, 480, band->GetAbsTop() + 10);
  ASSERT_TRUE(dynamic_cast<TrptLineView*>(band->Objects.back()));
  EXPECT_EQ(Form->Workspace->InsertClass, TrptLineView::StaticClass());
  EXPECT_TRUE(lineB->Down());
}

// The band button's menu inserts bands; bands of which a page holds one are disabled there.
TEST_F(DesignerToolbarTest, BandMenuInsertsBands) {
  Form->BandsPopupPopup();
  EXPECT_FALSE(Form->BandItems[3]->Enabled()) << "the page has a page footer";
  EXPECT_FALSE(Form->BandItems[0]->Enabled()) << "the page has a report title";
  EXPECT_TRUE(Form->BandItems[2]->Enabled()) << "no page header yet";
  Form->InsertBandClick(Form->BandItems[2]);
  auto* header = dynamic_cast<TrptPageHeader*>(Form->SelectedObjects.front());
  ASSERT_TRUE(header);
  EXPECT_NEAR(header->Height(), 22.67718, 1e-6);
  auto* page = dynamic_cast<TrptReportPage*>(Form->Page);
  EXPECT_NEAR(header->Width(), (page->PaperWidth() - page->LeftMargin - page->RightMargin) * 3.77953, 1e-6);
  EXPECT_LT(header->Top(), 10000) << "the surface stacks the new band";
  Form->BandsPopupPopup();
  EXPECT_FALSE(Form->BandItems[2]->Enabled());
  // A vertical master data band.
  TMenuItem* vertical = Form->VerticalBandsMI->Items(2);
  ASSERT_EQ(vertical->Tag(), 106);
  Form->InsertBandClick(vertical);
  auto* v = dynamic_cast<TrptMasterData*>(Form->SelectedObjects.front());
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->Vertical);
  EXPECT_NEAR(v->Left(), 22.67718, 1e-6);
  EXPECT_NEAR(v->Width(), 22.67718, 1e-6);
}

// Fit to grid rounds position and size to the grid; an object narrower than half a step gets one.
TEST_F(DesignerToolbarTest, FitToGrid) {
  TrptComponent* m = Memo("Memo15");
  ClickObject(Memo("Memo16"));
  ClickObject(m);
  ASSERT_EQ(Form->SelectedObjects.front(), m);
  // Made narrow once selected: a one-pixel object is hard to hit with the mouse at small scales.
  m->SetWidth(1);
  m->SetLeft(5.5);
  ClickControl(Form->SetToGridB);
  const Extended g = Form->Workspace->GridX;
  EXPECT_NEAR(m->Width(), g, 1e-9);
  EXPECT_NEAR(m->Left(), std::nearbyint(5.5 / g) * g, 1e-9);
}

// The palette shows what the page kind can hold: no report objects, bands or tools on a dialog
// page, no dot-matrix objects on a report page and no ordinary text or pictures on a dot-matrix
// page.
TEST_F(DesignerToolbarTest, PaletteFollowsThePageKind) {
  TSpeedButton* memoB = PaletteButton(TrptMemoView::StaticClass());
  TSpeedButton* dmpB = PaletteButton(TrptDMPMemoView::StaticClass());
  ASSERT_TRUE(memoB && dmpB);
  EXPECT_TRUE(memoB->Visible());
  EXPECT_FALSE(dmpB->Visible());
  EXPECT_TRUE(Form->ObjectBandB->Visible());
  EXPECT_TRUE(Form->HandToolB->Visible());
  EXPECT_TRUE(CategoryButton("Draw")->Visible());
  Form->NewDialogCmd->Execute();
  Pump();
  ASSERT_TRUE(dynamic_cast<TrptDialogPage*>(Form->Page));
  EXPECT_TRUE(Form->SelectToolB->Visible());
  EXPECT_TRUE(Form->SelectToolB->Down());
  for (TSpeedButton* b : Form->ObjectButtons) {
    const TrptObjectItem& e = rptObjectRegistry().GetItems(b->Tag());
    TClass c = e.ClassRef;
    const bool dialogKind = c && (c->InheritsFrom(TrptDialogControl::StaticClass()) ||
                                  c->InheritsFrom(TrptDialogComponent::StaticClass()));
    if (!e.ClassRef) continue;
    EXPECT_EQ(b->Visible(), dialogKind) << c->Name;
  }
  EXPECT_FALSE(Form->ObjectBandB->Visible());
  EXPECT_FALSE(Form->HandToolB->Visible());
  // A dot-matrix page.
  auto* dmp = new TrptDMPPage(Report.get());
  dmp->SetParent(Report.get());
  dmp->SetName("DMP1");
  Form->RebuildPageTabs(Report->PageCount() - 1);
  ASSERT_EQ(Form->Page, dmp);
  EXPECT_FALSE(memoB->Visible());
  EXPECT_TRUE(dmpB->Visible());
  EXPECT_FALSE(CategoryButton("Draw")->Visible());
  EXPECT_TRUE(Form->ObjectBandB->Visible());
}

// The flat boxes of the toolbars (font name, font size, frame width) cover the platform box's own
// drop-down button whole: the columns where that button begins show the box's window colour,
// not the button's edge (a light line ending in a dark dot under the text).
TEST_F(DesignerToolbarTest, TheFlatBoxesShowNothingOfThePlatformButton) {
  ClickObject(Find("Memo2"));
  UpdateAllWindows();
  const int bw = GetSystemMetrics(SM_CXVSCROLL);
  const COLORREF window = GetSysColor(COLOR_WINDOW);
  for (TComboBox* box : {static_cast<TComboBox*>(Form->FontNameCB), Form->FontSizeCB, Form->FrameWidthCB}) {
    SCOPED_TRACE(box->Name());
    HWND h = box->Handle();
    RECT wr;
    GetWindowRect(h, &wr);
    POINT origin{0, 0};
    ClientToScreen(h, &origin);
    const int ox = origin.x - wr.left, oy = origin.y - wr.top;
    HBITMAP shot = RenderWindowToBitmap(h);
    ASSERT_TRUE(shot);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, shot);
    int stray = 0;
    for (int x = box->ClientWidth() - bw; x < box->ClientWidth() - bw + 2; ++x)
      for (int y = 2; y < box->ClientHeight() - 2; ++y)
        if (GetPixel(dc, ox + x, oy + y) != window) ++stray;
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(shot);
    EXPECT_EQ(stray, 0);
  }
}
