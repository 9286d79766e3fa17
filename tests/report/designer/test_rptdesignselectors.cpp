// The colour and line pickers dropped down below their buttons: placement, hover frames,
// picking with the mouse, the custom colour row, closing on focus loss, and a golden picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/gdi_surface.h"
#include "platform/win/pngsnap.h"
#include "platform/win/winuser.h"
#include "report/designer/rptdesignselectors.h"

namespace fs = std::filesystem;

namespace {

// Drops the colour and line pickers down from a button on a small form and drives them with
// injected mouse and focus input. The picker tests create a selector on the button, pump messages
// so that its pop-up settles, then click, hover or move the focus and check the reported pick, the
// window or its picture. The mouse helpers turn control coordinates into screen coordinates and
// pump after injecting, so the effects are there when they return. The colour table is a global
// that some tests change, so the fixture saves it first and puts it back at the end.
class SelectorTest : public ::testing::Test {
protected:
  void SetUp() override {
    ResetInputState();
    std::copy(std::begin(rptSelectorColors), std::end(rptSelectorColors), std::begin(Saved));
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBounds(0, 0, 400, 300);
    Button = new TButton(Form.get());
    Button->SetParent(Form.get());
    Button->SetBounds(50, 40, 75, 25);
    Button->SetTag(7);
    Form->Show();
    Pump();
  }
  void TearDown() override {
    Form.reset();
    Pump();
    std::copy(std::begin(Saved), std::end(Saved), std::begin(rptSelectorColors));
    ResetInputState();
  }
  void Pump() { Application()->ProcessMessages(); }
  POINT At(TControl* C, int X, int Y) {
    POINT p{X, Y};
    ::ClientToScreen(static_cast<TWinControl*>(C)->Handle(), &p);
    return p;
  }
  void Move(TControl* C, int X, int Y) {
    POINT p = At(C, X, Y);
    InjectMouseMove(p.x, p.y);
    Pump();
  }
  void Click(TControl* C, int X, int Y) {
    // Moves the message clock on so that this press is not paired with the previous one as a
    // double click.
    AdvanceMessageClock(1000);
    POINT p = At(C, X, Y);
    InjectMouseMove(p.x, p.y);
    InjectMouseButton(p.x, p.y, 0, true);
    Pump();
    InjectMouseButton(p.x, p.y, 0, false);
    Pump();
  }
  TColor Saved[40];
  std::unique_ptr<TForm> Form;
  TButton* Button = nullptr;
};

}  // namespace

TEST_F(SelectorTest, ColourSelectorDropsBelowItsButtonAndPicksACell) {
  struct Case {
    int X, Y;
    TColor Want;
  };
  // Cells repeat every 18 pixels from 8: (66, 12) falls in column 3 of row 0 and (140, 50) in
  // column 7 of row 2, counting from 0.
  const Case cases[] = {
      {12, 12, clNone},                            // the crossed cell: no colour
      {8 + 18 * 3 + 4, 8 + 4, TColor(RGB(128, 0, 0))},
      {8 + 18 * 7 + 6, 8 + 18 * 2 + 6, TColor(RGB(204, 152, 255))},
      {150, 8 + 18 * 1 + 2, TColor(RGB(255, 0, 255))},  // right of the grid: the last column
  };
  for (const Case& c : cases) {
    auto* sel = new TrptColorSelector(Button);
    sel->SetColor(clRed);
    int fired = 0;
    // Neither this black nor the red set above is a wanted colour, so a pick that never arrives
    // cannot pass.
    TColor got = clBlack;
    sel->OnSelected = [&](TObject* S) {
      ++fired;
      got = static_cast<TrptColorSelector*>(S)->Color();
    };
    Pump();
    // Taken before the click: the pick frees the pop-up, and only the handle is used after that.
    HWND popup = sel->PopupForm()->Handle();
    EXPECT_EQ(sel->Tag(), 7);
    RECT wr;
    GetWindowRect(popup, &wr);
    // The button is 25 high, so 27 means a gap of two pixels below it.
    POINT below = At(Button, 0, 27);
    EXPECT_EQ(wr.left, below.x);
    EXPECT_EQ(wr.top, below.y);
    EXPECT_EQ(sel->PopupForm()->ClientWidth(), 155);
    EXPECT_EQ(sel->PopupForm()->ClientHeight(), 125);
    Click(sel, c.X, c.Y);
    EXPECT_EQ(fired, 1) << c.X << "," << c.Y;
    EXPECT_EQ(got, c.Want) << c.X << "," << c.Y;
    Pump();
    EXPECT_FALSE(IsWindow(popup)) << "the pop-up closes and frees itself after a pick";
  }
}

TEST_F(SelectorTest, LineSelectorPicksTheRowUnderTheMouse) {
  struct Case {
    int Y, Want;
  };
  // Rows are 16 high from 12: 44 gives (44 - 12) / 16 = 2, and 105, the last pixel line of the
  // client area, gives 5 rounded down. The 2 lies above the first row and still picks row 0.
  const Case cases[] = {{2, 0}, {12, 0}, {12 + 16 * 2, 2}, {12 + 16 * 4, 4}, {100, 5}, {105, 5}};
  for (const Case& c : cases) {
    auto* sel = new TrptLineSelector(Button);
    int got = -1;
    sel->OnSelected = [&](TObject* S) { got = static_cast<TrptLineSelector*>(S)->Style(); };
    Pump();
    EXPECT_EQ(sel->PopupForm()->ClientWidth(), 98);
    EXPECT_EQ(sel->PopupForm()->ClientHeight(), 106);
    HWND popup = sel->PopupForm()->Handle();
    Click(sel, 40, c.Y);
    EXPECT_EQ(got, c.Want) << c.Y;
    Pump();
    EXPECT_FALSE(IsWindow(popup));
  }
}

TEST_F(SelectorTest, CustomColoursFillTheFreeSlotsOnceThenMoveUp) {
  const TColor preset31 = rptSelectorColors[31];
  EXPECT_EQ(rptSelectorColors[0], clNone);
  EXPECT_EQ(static_cast<uint32_t>(clNone), 536870911u);
  // clBtnFace marks a free slot; the counts below hold only if all eight start free.
  for (int i = 32; i < 40; ++i) ASSERT_EQ(rptSelectorColors[i], clBtnFace);
  rptAddSelectorColor(TColor(RGB(1, 2, 3)));
  rptAddSelectorColor(TColor(RGB(1, 2, 3)));  // the same colour twice: added once
  EXPECT_EQ(rptSelectorColors[32], TColor(RGB(1, 2, 3)));
  EXPECT_EQ(rptSelectorColors[33], clBtnFace);
  rptAddSelectorColor(TColor(RGB(255, 0, 0)));  // a preset: nothing added
  EXPECT_EQ(rptSelectorColors[33], clBtnFace);
  // Seven more colours take slots 33 to 39, which leaves no free slot.
  for (int i = 2; i <= 8; ++i) rptAddSelectorColor(TColor(RGB(i, 2, 3)));
  EXPECT_EQ(rptSelectorColors[31], preset31);
  EXPECT_EQ(rptSelectorColors[39], TColor(RGB(8, 2, 3)));
  // The ninth: entry 31 receives the oldest custom colour, the new one goes to 39.
  rptAddSelectorColor(TColor(RGB(9, 2, 3)));
  EXPECT_EQ(rptSelectorColors[31], TColor(RGB(1, 2, 3)));
  // Each colour has moved down one slot: 32 now holds the one with red 2, and 38 the one with red
  // 8.
  for (int i = 32; i < 39; ++i) EXPECT_EQ(rptSelectorColors[i], TColor(RGB(i - 30, 2, 3))) << i;
  EXPECT_EQ(rptSelectorColors[39], TColor(RGB(9, 2, 3)));
}

TEST_F(SelectorTest, PopupClosesWhenItLosesTheFocusAndRemembersWhen) {
  auto* sel = new TrptLineSelector(Button);
  Pump();
  HWND popup = sel->PopupForm()->Handle();
  ASSERT_TRUE(IsWindow(popup));
  // Cleared so that the time checked below can only come from this close.
  rptPopupFormCloseTime = 0;
  const uint32_t before = GetTickCount();
  Form->SetFocus();
  Pump();
  EXPECT_FALSE(IsWindow(popup));
  EXPECT_GE(rptPopupFormCloseTime, before);
  EXPECT_LE(rptPopupFormCloseTime, GetTickCount());
}

// Both pickers dropped down with the mouse over an item, compared with their golden pictures
// (written anew with ORVANTA_UPDATE_GOLDEN).
TEST_F(SelectorTest, GoldenPictures) {
  // Fills the first free slot, so the colour picture also shows a custom colour.
  rptAddSelectorColor(TColor(RGB(10, 120, 200)));
  const char* src = std::getenv("ORVANTA_SOURCE_DIR");
  for (const char* name : {"colorselector.png", "lineselector.png"}) {
    TrptCustomSelector* s = nullptr;
    if (name[0] == 'c') s = new TrptColorSelector(Button);
    else s = new TrptLineSelector(Button);
    Pump();
    // Hovers without clicking, over column 2 of row 1 here and over line row 3 below.
    if (name[0] == 'c') Move(s, 8 + 18 * 2 + 5, 8 + 18 * 1 + 5);
    else Move(s, 40, 12 + 16 * 3);
    HBITMAP shot = RenderWindowToBitmap(s->PopupForm()->Handle());
    ASSERT_TRUE(shot);
    const std::string golden = std::string(src ? src : ".") + "/tests/report/designer/golden/" + name;
    // In this mode the comparison below reads back the picture just written.
    if (std::getenv("ORVANTA_UPDATE_GOLDEN")) {
      fs::create_directories(fs::path(golden).parent_path());
      SaveBitmapToPng(shot, golden);
    }
    HBITMAP want = LoadPngToBitmap(golden);
    ASSERT_TRUE(want) << "missing golden image " << golden;
    EXPECT_LE(ComparePixels(*GetBitmapSurface(shot), *GetBitmapSurface(want), 24), 20);
    DeleteObject(want);
    DeleteObject(shot);
    // Nothing was picked, so the pop-up has to be closed here before the next picker opens.
    s->PopupForm()->Close();
    Pump();
  }
}
