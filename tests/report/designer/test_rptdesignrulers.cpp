// The rulers' scale drawn in each unit, scrolled and zoomed, the position mark, the drag a press
// starts, and the scroll box handing its keys on to the surface inside it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/forms.h"
#include "platform/win/gdi_surface.h"
#include "platform/win/winuser.h"
#include "report/designer/rptdesignrulers.h"
#include "report/designer/rptdesignworkspace.h"

namespace {

class RulerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetInputState();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBounds(0, 0, 500, 400);
    Top = new TrptRuler(Form.get());
    Top->SetParent(Form.get());
    Top->SetAlign(alTop);
    Top->SetHeight(22);
    Left = new TrptRuler(Form.get());
    Left->SetParent(Form.get());
    Left->SetAlign(alLeft);
    Left->SetWidth(21);
    Form->Show();
    Pump();
  }
  void TearDown() override {
    if (Shot) DeleteObject(Shot);
    Form.reset();
    Pump();
    ResetInputState();
  }
  void Pump() { Application()->ProcessMessages(); }
  void Snap(TrptRuler* R) {
    Pump();
    if (Shot) DeleteObject(Shot);
    Shot = RenderWindowToBitmap(R->Handle());
    ASSERT_TRUE(Shot);
  }
  bool Black(int X, int Y) {
    TGdiSurface* s = GetBitmapSurface(Shot);
    const uint8_t* p = s->Row(Y) + X * 4;
    return p[0] < 128 && p[1] < 128 && p[2] < 128;
  }
  // Black pixels in the rectangle [X0, X1) x [Y0, Y1) of the last snapshot.
  int BlackIn(int X0, int Y0, int X1, int Y1) {
    int n = 0;
    for (int y = Y0; y < Y1; ++y)
      for (int x = X0; x < X1; ++x) n += Black(x, y);
    return n;
  }
  std::unique_ptr<TForm> Form;
  TrptRuler* Top = nullptr;
  TrptRuler* Left = nullptr;
  HBITMAP Shot = nullptr;
};

}  // namespace

TEST_F(RulerTest, CentimetresShowMarksByZoomAndLabelsButNothingAtTheOrigin) {
  Top->SetUnits(ruCM);
  Top->SetOffset(10);
  Top->SetPosition(-1);  // no position mark in view
  Snap(Top);
  // Half a centimetre (18.9): the middle mark from 7 to 10.
  EXPECT_TRUE(Black(29, 7));
  EXPECT_TRUE(Black(29, 10));
  EXPECT_FALSE(Black(29, 11));
  // Ten millimetres take less than 41 pixels: no millimetre marks.
  EXPECT_EQ(BlackIn(12, 3, 16, 18), 0);
  // A label "1" near 47.8, nothing at the origin.
  EXPECT_GT(BlackIn(44, 3, 52, 16), 3);
  EXPECT_EQ(BlackIn(6, 3, 12, 18), 0);

  // At twice the zoom a millimetre (7.56) gets a short mark from 8 to 9.
  Top->SetScale(2);
  Snap(Top);
  EXPECT_TRUE(Black(18, 8));
  EXPECT_TRUE(Black(18, 9));
  EXPECT_FALSE(Black(18, 10));
  EXPECT_TRUE(Black(48, 7));  // half a centimetre at 47.8
  EXPECT_TRUE(Black(48, 10));

  // At half the zoom a centimetre takes less than 21 pixels: the middle marks go too.
  Top->SetScale(0.5);
  Snap(Top);
  EXPECT_EQ(BlackIn(17, 3, 22, 18), 0);
  EXPECT_GT(BlackIn(24, 3, 34, 16), 3);  // the label "1" at 28.9
}

TEST_F(RulerTest, PixelLabelsThinOutAndFollowTheScroll) {
  Top->SetUnits(ruPixels);
  Top->SetPosition(-1);  // no position mark in view
  Snap(Top);
  // Labels at 100, 200, 300, 400 with nothing between them.
  for (int x : {100, 200, 300, 400}) EXPECT_GT(BlackIn(x - 12, 3, x + 12, 16), 3) << x;
  EXPECT_EQ(BlackIn(110, 3, 145, 18), 0);
  EXPECT_EQ(BlackIn(155, 3, 190, 18), 0);

  // At a small zoom the labels wider than their step stand only at every second or fourth one.
  Top->SetScale(0.1);
  Snap(Top);
  // Steps without a label keep their long mark only (6 pixels).
  EXPECT_LE(BlackIn(5, 3, 15, 18), 6);   // no "100" at 10
  EXPECT_LE(BlackIn(29, 3, 32, 18), 6);  // no "300" at 30
  EXPECT_GT(BlackIn(32, 3, 48, 16), 8);  // "400" at 40

  // Scrolled by 500 pixels the first label is 500 at the origin.
  Top->SetScale(1);
  Top->SetOffset(10);
  Top->SetStart(500);
  Snap(Top);
  EXPECT_GT(BlackIn(0, 3, 25, 16), 3);
  EXPECT_EQ(BlackIn(20, 3, 55, 18), 0);
  EXPECT_GT(BlackIn(98, 3, 122, 16), 3);  // 600
}

TEST_F(RulerTest, PositionMarkOnBothRulers) {
  Top->SetUnits(ruCM);
  Top->SetOffset(10);
  Top->SetPosition(1.25);  // 47.24 pixels from the origin
  Left->SetUnits(ruInches);
  Left->SetOffset(30);
  Left->SetPosition(0.5);  // 48 pixels from the origin
  Snap(Top);
  for (int y = 3; y < 16; ++y) EXPECT_TRUE(Black(57, y)) << y;
  Snap(Left);
  for (int x = 3; x < 16; ++x) EXPECT_TRUE(Black(x, 78)) << x;
  // Nothing of the scale above the origin of the vertical ruler.
  EXPECT_EQ(BlackIn(0, 0, 21, 29), 0);
}

TEST_F(RulerTest, PressStartsADragThatOnlyTheSurfaceMayEnd) {
  POINT p{60, 10};
  ::ClientToScreen(Top->Handle(), &p);
  AdvanceMessageClock(1000);
  InjectMouseMove(p.x, p.y);
  InjectMouseButton(p.x, p.y, 0, true);
  Pump();
  for (int i = 1; i <= 3; ++i) {
    InjectMouseMove(p.x, p.y + 10 * i);
    Pump();
  }
  EXPECT_EQ(DragControl(), Top);
  InjectMouseButton(p.x, p.y + 30, 0, false);
  Pump();
  EXPECT_EQ(DragControl(), nullptr);

  TrptDesignerWorkspace ws(Form.get());
  bool accept = false;
  Left->DragOver(&ws, 5, 5, dsDragMove, accept);
  EXPECT_TRUE(accept);
  Left->DragOver(Top, 5, 5, dsDragMove, accept);
  EXPECT_FALSE(accept);
}

TEST_F(RulerTest, ScrollBoxWantsArrowsAndHandsKeysToItsChildren) {
  auto* box = new TrptScrollBox(Form.get());
  box->SetParent(Form.get());
  box->SetAlign(alClient);
  auto* inner = new TrptScrollBox(Form.get());  // wants arrows, as the design surface does
  inner->SetParent(box);
  inner->SetBounds(0, 0, 100, 100);
  Pump();
  EXPECT_EQ(box->Perform(WM_GETDLGCODE, 0, 0), DLGC_WANTARROWS | DLGC_WANTTAB);
  std::vector<std::string> seen;
  box->OnKeyDown = [&](TObject*, WORD& Key, TShiftState) { seen.push_back("box down " + std::to_string(Key)); };
  inner->OnKeyDown = [&](TObject*, WORD& Key, TShiftState) { seen.push_back("inner down " + std::to_string(Key)); };
  box->OnKeyUp = [&](TObject*, WORD& Key, TShiftState) { seen.push_back("box up " + std::to_string(Key)); };
  inner->OnKeyUp = [&](TObject*, WORD& Key, TShiftState) { seen.push_back("inner up " + std::to_string(Key)); };
  box->SetFocus();
  Pump();
  InjectKey(VK_RIGHT, true);
  InjectKey(VK_RIGHT, false);
  Pump();
  EXPECT_EQ(GetFocus(), box->Handle());
  const std::string right = std::to_string(VK_RIGHT);
  EXPECT_EQ(seen, (std::vector<std::string>{"box down " + right, "inner down " + right, "box up " + right,
                                            "inner up " + right}));
}
