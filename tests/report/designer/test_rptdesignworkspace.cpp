// The design surface driven by injected mouse and key input: selecting, moving, sizing,
// inserting and deleting objects, band stacking, in-place editing, and its look.
#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>

#include "platform/vcl/graphics.h"
#include "platform/win/gdi_surface.h"
#include "platform/win/pngsnap.h"
#include "report/core/rptdmp.h"
#include "tests/report/designer/designtest.h"

namespace fs = std::filesystem;

namespace {
constexpr double kStep = 3.77953;
double AbsL(TrptComponent* c) { return static_cast<double>(c->GetAbsLeft()); }
double AbsT(TrptComponent* c) { return static_cast<double>(c->GetAbsTop()); }
}  // namespace

TEST_F(DesignFixture, WsBandsAreStackedAndObjectsAdoptedIntoTheBandUnderThem) {
  EXPECT_NEAR(static_cast<double>(Header->Top()), 18.89765, 1e-9);
  // The data band follows the header on the grid, a centimetre further down after a header kind.
  double expect = std::nearbyint((18.89765 + 60 + 18.89765) / kStep) * kStep + 37.7953;
  EXPECT_NEAR(static_cast<double>(Data->Top()), expect, 1e-6);
  EXPECT_EQ(Memo->Parent(), Data);
  // Bands come first in the object list.
  EXPECT_TRUE((*Ws->Objects)[0]->IsBand());
  EXPECT_TRUE((*Ws->Objects)[1]->IsBand());
}

TEST_F(DesignFixture, WsClickShiftClickAndRubberBandSelect) {
  Click(AbsL(Memo) + 5, AbsT(Memo) + 5);
  ASSERT_EQ(Sel().size(), 1u);
  EXPECT_EQ(Sel()[0], Memo);
  // Shift adds, and Shift on a selected object takes it out again.
  Hold(VK_SHIFT, true);
  Click(AbsL(Memo2) + 5, AbsT(Memo2) + 5);
  EXPECT_EQ(Sel().size(), 2u);
  Click(AbsL(Memo2) + 5, AbsT(Memo2) + 5);
  Hold(VK_SHIFT, false);
  ASSERT_EQ(Sel().size(), 1u);
  EXPECT_EQ(Sel()[0], Memo);
  // Shift-click on the only selected object selects the page.
  Hold(VK_SHIFT, true);
  Click(AbsL(Memo) + 5, AbsT(Memo) + 5);
  Hold(VK_SHIFT, false);
  ASSERT_EQ(Sel().size(), 1u);
  EXPECT_EQ(Sel()[0], Page);
  EXPECT_EQ(Ws->SelectedCount(), 0);
  // A click on empty paper starts a rubber band; released without enclosing anything: the page.
  Click(600, 600);
  EXPECT_EQ(Sel()[0], Page);
  // A press inside a band takes the band; with Ctrl a rubber band over both memos selects them
  // (bands are never taken by a rubber band).
  Click(600, AbsT(Memo) + 40);
  ASSERT_EQ(Sel().size(), 1u);
  EXPECT_EQ(Sel()[0], Data);
  Hold(VK_CONTROL, true);
  Drag(10, AbsT(Memo) - 5, 400, AbsT(Memo) + 5);
  Hold(VK_CONTROL, false);
  ASSERT_EQ(Sel().size(), 2u);
  EXPECT_EQ(Sel()[0], Memo);
  EXPECT_EQ(Sel()[1], Memo2);
  // Ctrl starts a rubber band even over an object.
  Hold(VK_CONTROL, true);
  Drag(AbsL(Memo) + 5, AbsT(Memo) + 5, AbsL(Memo) + 10, AbsT(Memo) + 8);
  Hold(VK_CONTROL, false);
  ASSERT_EQ(Sel().size(), 1u);
  EXPECT_EQ(Sel()[0], Memo);
}

TEST_F(DesignFixture, WsDiagonalLineIsTakenByARubberBandOnlyWhenTheBandCrossesIt) {
  auto* line = new TrptLineView(Report.get());
  line->SetName("Line1");
  line->SetParent(Data);
  line->Diagonal = true;
  line->SetBounds(400, 10, 100, 100);
  Ws->Objects->push_back(line);
  double l = AbsL(line), t = AbsT(line);
  // The upper-right corner of its box lies off the line.
  Hold(VK_CONTROL, true);
  Drag(l + 80, t + 2, l + 98, t + 15);
  EXPECT_EQ(Sel()[0], Page);
  Drag(l + 40, t + 40, l + 60, t + 60);
  Hold(VK_CONTROL, false);
  ASSERT_EQ(Sel().size(), 1u);
  EXPECT_EQ(Sel()[0], line);
}

TEST_F(DesignFixture, WsMouseMoveSnapsToGridAccumulatesAndAltMovesFreely) {
  double l0 = static_cast<double>(Memo->Left()), t0 = static_cast<double>(Memo->Top());
  double x = AbsL(Memo) + 10, y = AbsT(Memo) + 10;
  Down(x, y);
  // Less than a grid step: nothing moves; the movement adds up until a whole step is reached.
  Move(x + 2, y);
  EXPECT_DOUBLE_EQ(static_cast<double>(Memo->Left()), l0);
  Move(x + 4, y);
  EXPECT_NEAR(static_cast<double>(Memo->Left()), l0 + kStep, 1e-6);
  Move(x + 4 * kStep + 0.5, y + 2 * kStep);
  Up(x + 4 * kStep + 0.5, y + 2 * kStep);
  EXPECT_NEAR(static_cast<double>(Memo->Left()), l0 + 4 * kStep, 1e-6);
  EXPECT_NEAR(static_cast<double>(Memo->Top()), t0 + 2 * kStep, 1e-6);
  EXPECT_EQ(Modifies, 1);
  // Holding Alt inverts grid alignment: the object follows the mouse exactly.
  double l1 = static_cast<double>(Memo->Left());
  x = AbsL(Memo) + 10;
  y = AbsT(Memo) + 10;
  Down(x, y);
  Hold(VK_MENU, true);
  Move(x + 3, y);
  Hold(VK_MENU, false);
  Up(x + 3, y);
  EXPECT_NEAR(static_cast<double>(Memo->Left()), l1 + 3, 1e-6);
  // The saved report keeps the moved memo in its band.
  auto r = SavedAndReloaded();
  auto* m = r->FindObject("Memo1");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Parent()->Name(), "MasterData1");
  EXPECT_NEAR(static_cast<double>(m->Left()), l1 + 3, 1e-6);
}

TEST_F(DesignFixture, WsDraggingTheTopLeftHandlePastTheBottomRightNormalises) {
  Click(AbsL(Memo) + 5, AbsT(Memo) + 5);
  double l = AbsL(Memo), t = AbsT(Memo), w = static_cast<double>(Memo->Width()), h = static_cast<double>(Memo->Height());
  Move(l, t);  // hover over the top-left handle
  EXPECT_EQ(Ws->Mode, wsmSize);
  EXPECT_EQ(Ws->Handle_, 1);
  EXPECT_EQ(Ws->Cursor(), crSizeNWSE);
  Move(l + w, t + h / 2);
  EXPECT_EQ(Ws->Handle_, 5);
  EXPECT_EQ(Ws->Cursor(), crSizeWE);
  Move(l + w / 2, t + h);
  EXPECT_EQ(Ws->Cursor(), crSizeNS);
  Move(l, t);
  Down(l, t);
  double dx = std::nearbyint((w + 40) / kStep) * kStep, dy = std::nearbyint((h + 40) / kStep) * kStep;
  Move(l + dx, t + dy);
  Up(l + dx, t + dy);
  // Handle 1 became handle 2; the object is normal again, its old corner now its top-left.
  EXPECT_GT(static_cast<double>(Memo->Width()), 0);
  EXPECT_GT(static_cast<double>(Memo->Height()), 0);
  EXPECT_NEAR(AbsL(Memo), l + w, 1e-6);
  EXPECT_NEAR(static_cast<double>(Memo->Width()), dx - w, 1e-6);
  EXPECT_NEAR(AbsT(Memo), t + h, 1e-6);
  EXPECT_NEAR(static_cast<double>(Memo->Height()), dy - h, 1e-6);
}

TEST_F(DesignFixture, WsKeysMoveResizeSelectNeighboursAndDelete) {
  Click(AbsL(Memo) + 5, AbsT(Memo) + 5);
  Ws->SetFocus();
  Pump();
  double l0 = static_cast<double>(Memo->Left()), w0 = static_cast<double>(Memo->Width());
  double h0 = static_cast<double>(Memo->Height());
  // Ctrl + arrow moves by one grid step, Shift + arrow sizes; each key reports one change.
  Hold(VK_CONTROL, true);
  Key(VK_RIGHT);
  Hold(VK_CONTROL, false);
  EXPECT_NEAR(static_cast<double>(Memo->Left()), l0 + kStep, 1e-9);
  EXPECT_EQ(Modifies, 1);
  Hold(VK_SHIFT, true);
  Key(VK_DOWN);
  Key(VK_LEFT);
  Hold(VK_SHIFT, false);
  EXPECT_NEAR(static_cast<double>(Memo->Height()), h0 + kStep, 1e-9);
  EXPECT_NEAR(static_cast<double>(Memo->Width()), w0 - kStep, 1e-9);
  EXPECT_EQ(Modifies, 3);
  // A plain arrow selects the neighbour in that direction.
  Key(VK_RIGHT);
  ASSERT_EQ(Sel().size(), 1u);
  EXPECT_EQ(Sel()[0], Memo2);
  Key(VK_LEFT);
  EXPECT_EQ(Sel()[0], Memo);
  // Alt + arrow moves the object against its neighbour.
  Hold(VK_MENU, true);
  Key(VK_RIGHT);
  Hold(VK_MENU, false);
  EXPECT_NEAR(static_cast<double>(Memo->Left() + Memo->Width()), static_cast<double>(Memo2->Left()), 1e-9);
  // Delete removes the selection; the page is selected and the file no longer has the memo.
  Key(VK_DELETE);
  EXPECT_EQ(Sel()[0], Page);
  auto r = SavedAndReloaded();
  EXPECT_EQ(r->FindObject("Memo1"), nullptr);
  EXPECT_NE(r->FindObject("Memo2"), nullptr);
}

// An object that overlaps the selected one from behind is no neighbour ahead of it: the arrow
// selects, and Alt + arrow moves against, the object that lies ahead in that direction (moving
// against the one behind threw the object back past it, off the page).
TEST_F(DesignFixture, WsNeighboursLieAheadOfTheSelection) {
  TrptMemoView* behind = AddMemo(Data, "Behind", 150, 10, 100, 20, "B");
  TrptMemoView* ahead = AddMemo(Data, "Ahead", 400, 10, 100, 20, "A");
  Ws->Objects->push_back(behind);
  Ws->Objects->push_back(ahead);
  Click(AbsL(Memo2) + 90, AbsT(Memo2) + 5);
  ASSERT_EQ(Sel(), std::vector<TrptComponent*>{Memo2});
  Key(VK_RIGHT);
  EXPECT_EQ(Sel(), std::vector<TrptComponent*>{ahead});
  Key(VK_LEFT);
  ASSERT_EQ(Sel(), std::vector<TrptComponent*>{Memo2});
  Hold(VK_MENU, true);
  Key(VK_RIGHT);
  Hold(VK_MENU, false);
  EXPECT_NEAR(static_cast<double>(Memo2->Left()), 400 - static_cast<double>(Memo2->Width()), 1e-9);
  // Moving left, the object that starts behind the selection's right edge is the one ahead.
  Hold(VK_MENU, true);
  Key(VK_LEFT);
  Hold(VK_MENU, false);
  EXPECT_NEAR(static_cast<double>(Memo2->Left()), 250, 1e-9);
}

// Tab and Shift+Tab from the keyboard alone step the selection through the page's objects in
// their list order, wrapping at both ends; a group is one stop (at its first member, the whole
// group selected). Checked over generated pages (objects in both bands at random places, some
// in groups, fixed seeds) against a model of the stops, in random walks of both keys starting
// from the page; the keys stay with the scroll box, and Ctrl+Tab and Alt+Tab select nothing.
TEST_F(DesignFixture, WsTabStepsTheSelectionThroughThePageInListOrder) {
  Box->SetFocus();
  Pump();
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::vector<TrptComponent*> made;
    const int count = static_cast<int>(rng() % 24);
    for (int i = 0; i < count; ++i) {
      TrptComponent* band = rng() % 3 == 0 ? static_cast<TrptComponent*>(Header) : Data;
      made.push_back(AddMemo(band, "Gen" + std::to_string(i), static_cast<double>(rng() % 600),
                             static_cast<double>(rng() % 40), 20 + static_cast<double>(rng() % 80), 16, "g"));
    }
    for (TrptComponent* c : Page->GetAllObjects())
      if (!c->IsBand()) c->GroupIndex = rng() % 3 == 0 ? static_cast<int>(1 + rng() % 3) : 0;
    Ws->Objects->clear();
    for (TrptComponent* c : Page->GetAllObjects()) Ws->Objects->push_back(c);
    Ws->SelectedObjects->assign({Page});
    // The model: the list's objects, a group at its first member.
    std::vector<TrptComponent*> stops;
    std::set<int> seen;
    for (TrptComponent* c : *Ws->Objects)
      if (c->GroupIndex == 0 || seen.insert(c->GroupIndex).second) stops.push_back(c);
    const int n = static_cast<int>(stops.size());
    int at = -1;  // the page
    for (int press = 0; press < 2 * n + 3; ++press) {
      const bool back = rng() % 3 == 0;
      if (back) Hold(VK_SHIFT, true);
      Key(VK_TAB);
      if (back) Hold(VK_SHIFT, false);
      at = at < 0 ? (back ? n - 1 : 0) : (at + (back ? n - 1 : 1)) % n;
      TrptComponent* want = stops[static_cast<size_t>(at)];
      ASSERT_FALSE(Sel().empty());
      ASSERT_EQ(Sel()[0], want) << "press " << press << ": " << Sel()[0]->Name() << " for " << want->Name();
      std::set<TrptComponent*> group{want};
      for (TrptComponent* c : *Ws->Objects)
        if (want->GroupIndex != 0 && c->GroupIndex == want->GroupIndex) group.insert(c);
      EXPECT_EQ(std::set<TrptComponent*>(Sel().begin(), Sel().end()), group);
    }
    EXPECT_EQ(GetFocus(), Box->Handle());
    const std::vector<TrptComponent*> before = Sel();
    for (UINT modifier : {VK_CONTROL, VK_MENU}) {
      Hold(modifier, true);
      Key(VK_TAB);
      Hold(modifier, false);
      EXPECT_EQ(Sel(), before);
    }
    for (TrptComponent* c : *Ws->Objects) c->GroupIndex = 0;
    Ws->SelectedObjects->assign({Page});
    for (TrptComponent* c : made) delete c;
    Ws->Objects->clear();
    for (TrptComponent* c : Page->GetAllObjects()) Ws->Objects->push_back(c);
  }
}

// An object the keys select out of the box's view is scrolled into it (Tab, and the arrows'
// neighbour), so the person sees what the keys now act on; Ctrl+arrow then moves it and
// Shift+arrow sizes it as it does a clicked one.
TEST_F(DesignFixture, WsAnObjectSelectedByTheKeysIsScrolledIntoView) {
  Box->SetFocus();
  Data->SetHeight(1000);
  TrptMemoView* low = AddMemo(Data, "Low", 300, 940, 120, 20, "low");
  Ws->Objects->clear();
  for (TrptComponent* c : Page->GetAllObjects()) Ws->Objects->push_back(c);
  Ws->SetPageDimensions(794, 1500, RECT{38, 38, 38, 38});
  Pump();
  ASSERT_EQ(Box->VertPosition(), 0);
  auto inView = [&](TrptComponent* C) {
    RECT view = Box->ClientRect();
    POINT a{static_cast<int>(AbsL(C)), static_cast<int>(AbsT(C))};
    POINT b{static_cast<int>(AbsL(C) + C->Width()), static_cast<int>(AbsT(C) + C->Height())};
    ::ClientToScreen(Ws->Handle(), &a);
    ::ClientToScreen(Ws->Handle(), &b);
    ::ScreenToClient(Box->Handle(), &a);
    ::ScreenToClient(Box->Handle(), &b);
    return a.x >= view.left && a.y >= view.top && b.x <= view.right && b.y <= view.bottom;
  };
  ASSERT_FALSE(inView(low));
  Hold(VK_SHIFT, true);
  Key(VK_TAB);  // the last object of the list
  Hold(VK_SHIFT, false);
  ASSERT_EQ(Sel(), std::vector<TrptComponent*>{low});
  EXPECT_GT(Box->VertPosition(), 0);
  EXPECT_TRUE(inView(low));
  const double top = static_cast<double>(low->Top()), width = static_cast<double>(low->Width());
  Hold(VK_CONTROL, true);
  Key(VK_UP);
  Hold(VK_CONTROL, false);
  Hold(VK_SHIFT, true);
  Key(VK_RIGHT);
  Hold(VK_SHIFT, false);
  EXPECT_NEAR(static_cast<double>(low->Top()), top - kStep, 1e-9);
  EXPECT_NEAR(static_cast<double>(low->Width()), width + kStep, 1e-9);
  const int down = Box->VertPosition();
  Key(VK_TAB);  // wraps to the page header at the top
  ASSERT_EQ(Sel(), std::vector<TrptComponent*>{Header});
  EXPECT_LT(Box->VertPosition(), down);
  EXPECT_TRUE(inView(Header));
  Key(VK_DOWN);  // bands are no neighbours: the first memo of the data band
  ASSERT_EQ(Sel(), std::vector<TrptComponent*>{Memo});
  Key(VK_DOWN);  // the memo far below, which comes into view
  ASSERT_EQ(Sel(), std::vector<TrptComponent*>{low});
  EXPECT_GT(Box->VertPosition(), 0);
  EXPECT_TRUE(inView(low));
}

TEST_F(DesignFixture, WsDeletingOnlyUndeletableObjectsKeepsThemAndStillReportsAChange) {
  Memo->Restrictions = TrptRestrictions{rfDontDelete};
  Click(AbsL(Memo) + 5, AbsT(Memo) + 5);
  Ws->DeleteObjects();
  ASSERT_EQ(Sel().size(), 1u);
  EXPECT_EQ(Sel()[0], Memo);
  EXPECT_EQ(Modifies, 1);
  // A band goes with all its objects.
  Ws->SelectedObjects->assign({Data});
  Ws->DeleteObjects();
  ASSERT_EQ(Ws->Objects->size(), 1u);
  EXPECT_EQ((*Ws->Objects)[0], Header);
  EXPECT_EQ(Sel()[0], Page);
}

TEST_F(DesignFixture, WsInsertsObjectsByClickAndByDragAndLinesAlongTheLongerSide) {
  // A click inserts an object of the default size at the grid point under the mouse.
  Ws->SetInsertion(TrptMemoView::StaticClass(), 0, 94.48825, 18.89765);
  EXPECT_EQ(Ws->Cursor(), crCross);
  double x = 40 * kStep, y = AbsT(Data) + 30;
  Move(x, y);
  Click(x, y);
  ASSERT_EQ(Ws->Objects->size(), 5u);
  TrptComponent* a = Ws->Objects->back();
  EXPECT_EQ(a->Parent(), Data);
  EXPECT_NEAR(static_cast<double>(a->Width()), 94.48825, 1e-6);
  EXPECT_NEAR(static_cast<double>(a->Height()), 18.89765, 1e-6);
  EXPECT_NEAR(std::remainder(static_cast<double>(a->GetAbsLeft()), kStep), 0, 1e-6);
  // A drag opens the frame from its top-left corner.
  Ws->SetInsertion(TrptMemoView::StaticClass(), 0, 94.48825, 18.89765);
  x = 100 * kStep;
  Move(x, y);
  Drag(x, y, x + 30 * kStep, y + 10 * kStep);
  TrptComponent* b = Ws->Objects->back();
  EXPECT_NE(a, b);
  EXPECT_NEAR(static_cast<double>(b->Width()), 30 * kStep, 1e-6);
  EXPECT_NEAR(static_cast<double>(b->Height()), 10 * kStep, 1e-6);
  // A straight line takes its longer extent only; the pencil stays armed.
  Ws->SetInsertion(TrptLineView::StaticClass(), 0, 0, 0);
  EXPECT_EQ(Ws->Cursor(), crPencil);
  x = 20 * kStep;
  y = AbsT(Data) + 20 * kStep;
  Move(x, y);
  Drag(x, y, x + 40 * kStep, y + 5 * kStep);
  TrptComponent* line = Ws->Objects->back();
  ASSERT_TRUE(dynamic_cast<TrptLineView*>(line));
  EXPECT_NEAR(static_cast<double>(line->Width()), 40 * kStep, 1e-6);
  EXPECT_EQ(static_cast<double>(line->Height()), 0);
  EXPECT_EQ(Ws->Mode, wsmInsertLine);
  Ws->SetInsertion(nullptr, 0, 0, 0);
  // All of it is in the saved report, inside the data band.
  auto r = SavedAndReloaded();
  EXPECT_EQ(r->FindObject(a->Name())->Parent()->Name(), "MasterData1");
  EXPECT_EQ(r->FindObject(b->Name())->Parent()->Name(), "MasterData1");
  EXPECT_EQ(r->FindObject(line->Name())->Parent()->Name(), "MasterData1");
}

TEST_F(DesignFixture, WsBandResizeByItsBottomEdgeAndGroupScaling) {
  double bottom = AbsT(Data) + static_cast<double>(Data->Height());
  Move(300, bottom);
  EXPECT_EQ(Ws->Mode, wsmSizeBand);
  EXPECT_EQ(Ws->Cursor(), crVSplit);
  Drag(300, bottom, 300, bottom + 10 * kStep);
  EXPECT_NEAR(static_cast<double>(Data->Height()), 120 + 10 * kStep, 1e-6);
  // Two objects scaled by the group handle of the rightmost one.
  Ws->SelectedObjects->assign({Memo, Memo2});
  Ws->SelectionChanged();
  EXPECT_EQ(Ws->GroupHandleObject(), Memo2);
  double gx = AbsL(Memo2) + static_cast<double>(Memo2->Width()), gy = AbsT(Memo2) + static_cast<double>(Memo2->Height());
  Move(gx, gy);
  EXPECT_EQ(Ws->Mode, wsmScale);
  double left = AbsL(Memo), width = gx - left;
  double dx = std::nearbyint(width / kStep) * kStep;  // about twice as wide
  Drag(gx, gy, gx + dx, gy);
  double k = (width + dx) / width;
  EXPECT_NEAR(static_cast<double>(Memo->Width()), 120 * k, 1e-6);
  EXPECT_NEAR(AbsL(Memo2), left + (200 - 20) * k, 1e-6);
}

TEST_F(DesignFixture, WsBandsSortByTopForNegativeAndLargeCoordinates) {
  // Bands far down a long page and above its top keep their numeric order; headers and
  // footers keep their fixed places.
  auto mk = [&](TClass C, const std::string& Name, double Top) {
    auto* b = dynamic_cast<TrptBand*>(C->Factory(Report.get()));
    b->SetName(Name);
    b->SetParent(Page);
    b->SetBounds(0, Top, 718, 20);
    return static_cast<TrptComponent*>(b);
  };
  std::vector<TrptComponent*> bands = {
      mk(TrptPageFooter::StaticClass(), "Foot", 5), mk(TrptMasterData::StaticClass(), "Big", 2500000),
      mk(TrptMasterData::StaticClass(), "Neg", -50), mk(TrptMasterData::StaticClass(), "Mid", 300000),
      mk(TrptMasterData::StaticClass(), "Small", 40), mk(TrptReportSummary::StaticClass(), "Sum", 1),
      mk(TrptPageHeader::StaticClass(), "Head", 900), mk(TrptReportTitle::StaticClass(), "Title", 800)};
  rptSortBandsForStacking(bands, true);
  std::vector<std::string> names;
  for (TrptComponent* b : bands) names.push_back(b->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"Title", "Head", "Neg", "Small", "Mid", "Big", "Sum", "Foot"}));
  rptSortBandsForStacking(bands, false);
  EXPECT_EQ(bands[0]->Name(), "Head");
  EXPECT_EQ(bands[1]->Name(), "Title");
}

TEST_F(DesignFixture, WsInplaceEditorAppliesTypedTextAndEscapeDiscards) {
  Ws->SetFocus();
  Pump();
  double x = AbsL(Memo) + 5, y = AbsT(Memo) + 5;
  // Alt over a text object arms the in-place edit; a click opens the editor on it.
  Hold(VK_MENU, true);
  Move(x, y);
  EXPECT_EQ(Ws->Mode, wsmInplaceEdit);
  EXPECT_EQ(Ws->Cursor(), crIBeam);
  Down(x, y);
  Up(x, y);
  Hold(VK_MENU, false);
  ASSERT_TRUE(Ws->InplaceMemo()->Visible());
  EXPECT_EQ(Ws->InplaceMemo()->Text(), "Hello");
  // Escape leaves the object as it was and reports nothing.
  Key(VK_ESCAPE);
  EXPECT_FALSE(Ws->InplaceMemo()->Visible());
  ASSERT_EQ(Memo->Memo()->Count(), 1);
  EXPECT_EQ(Memo->Memo()->Strings(0), "Hello");
  EXPECT_EQ(Modifies, 0);
  // Typing replaces the selected text; a press on the surface applies it.
  Ws->ShowInplaceEditor(Memo);
  Pump();
  InjectText("Goodbye, long text that needs a wider box");
  Pump();
  EXPECT_GT(Ws->InplaceMemo()->Width(), Ws->InplaceMemo()->StartWidth);
  Click(600, 600);
  EXPECT_FALSE(Ws->InplaceMemo()->Visible());
  EXPECT_EQ(Memo->Memo()->Strings(0), "Goodbye, long text that needs a wider box");
  EXPECT_GT(static_cast<double>(Memo->Width()), 120);
  EXPECT_EQ(Modifies, 1);
}

TEST_F(DesignFixture, WsGroupsSelectTogether) {
  Ws->SelectedObjects->assign({Memo, Memo2});
  Ws->GroupSelection();
  EXPECT_EQ(Memo->GroupIndex, 1);
  Click(600, 600);
  Click(AbsL(Memo) + 5, AbsT(Memo) + 5);
  EXPECT_EQ(Sel().size(), 2u);
  Ws->UngroupSelection();
  EXPECT_EQ(Memo2->GroupIndex, 0);
}

// The surface's look at two scales against golden images (written anew with
// ORVANTA_UPDATE_GOLDEN).
TEST_F(DesignFixture, WsPaintsPageBandsAndObjectsAtTwoScales) {
  auto* rect = new TrptShapeView(Report.get());
  rect->SetName("Shape1");
  rect->SetParent(Data);
  rect->SetBounds(360, 20, 80, 50);
  rect->OnBeforePrint = "Shape1OnBeforePrint";
  Ws->Objects->push_back(rect);
  Memo2->Frame()->Typ = TrptFrameTypes{ftLeft, ftRight, ftTop, ftBottom};
  Ws->AdjustBands();
  Ws->SelectedObjects->assign({Memo});
  const char* src = std::getenv("ORVANTA_SOURCE_DIR");
  for (double scale : {1.0, 1.5}) {
    Ws->SetScale(scale);
    TBitmap shot;
    shot.SetPixelFormat(pf32bit);
    shot.SetSize(420, 260);
    Ws->PaintTo(shot.Canvas(), RECT{0, 0, 420, 260});
    const std::string name = scale == 1.0 ? "workspace_scale100.png" : "workspace_scale150.png";
    const std::string golden = std::string(src ? src : ".") + "/tests/report/designer/golden/" + name;
    if (std::getenv("ORVANTA_UPDATE_GOLDEN")) {
      fs::create_directories(fs::path(golden).parent_path());
      SaveBitmapToPng(shot.Handle(), golden);
    }
    HBITMAP want = LoadPngToBitmap(golden);
    ASSERT_TRUE(want) << "missing golden image " << golden;
    HBITMAP have = shot.Handle();
    EXPECT_LE(ComparePixels(*GetBitmapSurface(have), *GetBitmapSurface(want), 24), 20) << name;
    DeleteObject(want);
  }
}

TEST_F(DesignFixture, WsScaleSizesPaperAndSurfaceAndALeavingMouseParksTheInsertion) {
  Ws->SetScale(2);
  TMarginsPanel* paper = Ws->MarginsPanel();
  EXPECT_EQ(paper->Left(), 10);
  EXPECT_EQ(paper->Width(), 1588);
  EXPECT_EQ(paper->Height(), 2246);
  EXPECT_EQ(Ws->Left(), 10 + 76);
  EXPECT_EQ(Ws->Width(), 1588 - 150);
  EXPECT_EQ(Ws->Height(), 2246 - 150);
  Ws->SetScale(1);
  // An armed insertion frame follows the mouse in grid steps and is parked off the page when
  // the mouse leaves.
  Ws->SetInsertion(TrptMemoView::StaticClass(), 0, 94.48825, 18.89765);
  Move(50 * kStep, 50 * kStep);
  EXPECT_NEAR(std::remainder(static_cast<double>(Ws->InsertLeft), kStep), 0, 1e-6);
  EXPECT_GT(static_cast<double>(Ws->InsertLeft), 0);
  Ws->Perform(CM_MOUSELEAVE, 0, 0);
  EXPECT_NEAR(static_cast<double>(Ws->InsertLeft), -1000 * kStep, 1e-6);
  EXPECT_NEAR(static_cast<double>(Ws->InsertTop), -1000 * kStep, 1e-6);
  Ws->SetInsertion(TrptLineView::StaticClass(), 0, 0, 0);
  Ws->Perform(CM_MOUSELEAVE, 0, 0);
  EXPECT_NEAR(static_cast<double>(Ws->InsertLeft), -kStep, 1e-6);
  // The character grid parks the line cross half a cell off.
  Ws->SetGridType(4);
  Ws->GridX = 9.6;
  Ws->GridY = 17;
  Ws->SetInsertion(TrptLineView::StaticClass(), 0, 0, 0);
  EXPECT_DOUBLE_EQ(static_cast<double>(Ws->InsertLeft), -4.8);
  EXPECT_DOUBLE_EQ(static_cast<double>(Ws->BandHeader), 17);
  Ws->SetShowBandCaptions(false);
  EXPECT_DOUBLE_EQ(static_cast<double>(Ws->BandHeader), 0);
}

TEST_F(DesignFixture, WsDotGridOfTheDialogFormIsBlackAndSkippedWhenTooDense) {
  Ws->SetShowBandCaptions(false);
  Ws->SelectedObjects->assign({Page});
  Ws->Objects->clear();  // the grid alone
  Ws->SetGridType(3);
  Ws->GridX = 8;
  Ws->GridY = 8;
  TBitmap shot;
  shot.SetPixelFormat(pf24bit);
  shot.SetSize(40, 40);
  Ws->PaintTo(shot.Canvas(), RECT{0, 0, 40, 40});
  EXPECT_EQ(shot.Canvas()->Pixels(16, 24), 0u);
  EXPECT_EQ(shot.Canvas()->Pixels(17, 24), 0xFFFFFFu);
  Ws->SetGridType(0);
  Ws->PaintTo(shot.Canvas(), RECT{0, 0, 40, 40});
  EXPECT_EQ(shot.Canvas()->Pixels(16, 24), 0x808080u);
  Ws->GridX = 2;  // two pixels apart: no dots at all
  Ws->PaintTo(shot.Canvas(), RECT{0, 0, 40, 40});
  EXPECT_EQ(shot.Canvas()->Pixels(16, 24), 0xFFFFFFu);
}

namespace {
// A text object that counts the notifications it receives.
class TWsCountingMemo : public TrptMemoView {
public:
  TWsCountingMemo(TComponent* AOwner, long* Count) : TrptMemoView(AOwner), FCount(Count) {}
  void Notification(TComponent* AComponent, TOperation Operation) override {
    ++*FCount;
    TrptMemoView::Notification(AComponent, Operation);
  }

private:
  long* FCount;
};
}  // namespace

// Ten thousand objects selected on the data band (with ten thousand more on the header, one of
// which flows to the first of them) deleted at once, then the band with ten thousand selected on
// it: they leave the lists and go with the work linear in their count, counted in notifications
// (each deleted object was told to every object of the report, and taken out of each list on
// its own), and the one that flowed to a deleted object hears of it.
TEST_F(DesignFixture, WsDeletingThousandsOfSelectedObjectsIsLinear) {
  const int n = 10000;
  long notes = 0;
  std::vector<TrptComponent*> chosen;
  for (int i = 0; i < n; ++i) {
    auto* m = new TWsCountingMemo(Report.get(), &notes);
    m->SetParent(Data);
    Ws->Objects->push_back(m);
    chosen.push_back(m);
  }
  TWsCountingMemo* watcher = nullptr;
  for (int i = 0; i < n; ++i) {
    auto* w = new TWsCountingMemo(Report.get(), &notes);
    w->SetParent(Header);
    Ws->Objects->push_back(w);
    if (!watcher) watcher = w;
  }
  watcher->SetFlowTo(dynamic_cast<TrptCustomMemoView*>(chosen.front()));
  Ws->SelectedObjects->assign(chosen.begin(), chosen.end());
  notes = 0;
  Ws->DeleteObjects();
  EXPECT_LE(notes, 2L * n);
  EXPECT_EQ(watcher->FlowTo(), nullptr);
  EXPECT_EQ(Data->Objects, (std::vector<TrptComponent*>{Memo, Memo2}));
  EXPECT_EQ(Ws->Objects->size(), static_cast<size_t>(2 + 2 + n));
  EXPECT_EQ(Sel(), std::vector<TrptComponent*>{Page});
  // The band goes with everything on it, those selected too.
  chosen.clear();
  for (int i = 0; i < n; ++i) {
    auto* m = new TWsCountingMemo(Report.get(), &notes);
    m->SetParent(Data);
    Ws->Objects->push_back(m);
    chosen.push_back(m);
  }
  chosen.insert(chosen.begin() + n / 2, Data);
  Ws->SelectedObjects->assign(chosen.begin(), chosen.end());
  notes = 0;
  Ws->DeleteObjects();
  EXPECT_LE(notes, 2L * n);
  EXPECT_EQ(Page->Objects, std::vector<TrptComponent*>{Header});
  EXPECT_EQ(Ws->Objects->size(), static_cast<size_t>(1 + n));
  EXPECT_EQ(Sel(), std::vector<TrptComponent*>{Page});
}
