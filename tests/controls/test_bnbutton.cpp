// The buttons' behaviour: defaults, kinds and glyphs, mouse and keyboard, grouped buttons, the
// default button, the menu button's drop-down, image lists and streaming.
#include <chrono>
#include <memory>
#include <thread>

#include "platform/rtl/filer.h"
#include "platform/rtl/streams.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"
#include "tests/controls/buttontest.h"

namespace {

// Buttons on a fresh form are driven through injected input or direct calls, then asked about
// their state, with event handlers counting what arrived. Input is queued first and takes effect
// when messages are pumped, which Run and the helpers built on it do. An open drop-down menu pumps
// messages in a loop of its own and holds up the call that opened it, so a test must queue the
// action that closes the menu before it opens one. The counters and the recorded menu rectangle
// are how results get out of those nested loops.
class BnButtonBehaviour : public ButtonFormTest {
protected:
  // The monitor layout is not part of the form, so it would outlast a test that set one. It is put
  // back here, whether or not the test changed it, before the form goes.
  void TearDown() override {
    SetMonitorLayout({});
    ButtonFormTest::TearDown();
  }
  // The form owns the menu and the menu owns its items, so a test need not free them; one that
  // deletes the menu early takes the items with it.
  TPopupMenu* MenuWith(std::initializer_list<const char*> Captions) {
    auto* menu = new TPopupMenu(Form);
    for (const char* c : Captions) {
      auto* item = new TMenuItem(menu);
      item->SetCaption(c);
      menu->Items()->Add(item);
    }
    return menu;
  }
  // A menu button with a two-item menu; OnDropDown and OnClick are counted.
  TBnMenuButton* MenuButton(int X, int Y) {
    auto* b = Make<TBnMenuButton>(X, Y);
    b->SetCaption("Pick");
    b->SetDropDownMenu(MenuWith({"Selected", "Unselected"}));
    // The sender is kept as well as counted, because the event is expected to name the menu and
    // not the button.
    b->OnDropDown = [this](TObject* Sender) {
      ++Drops;
      DropSender = Sender;
    };
    b->OnClick = [this](TObject*) { ++Clicks; };
    return b;
  }
  // Closes the open menu (Escape) once the menu loop runs, noting where the menu was. Input
  // meant for the menu is only injected: the menu's own loop reads it.
  void CloseMenuLater() {
    // Must be called before the step that opens the menu, since that step does not return until
    // the menu has closed. The rectangle has to be read before Escape is injected, as the popup
    // window is gone afterwards. If no popup is found, MenuRect keeps its earlier value.
    Later(Form, [this] {
      if (HWND popup = FindWindow("#32768", nullptr)) GetWindowRect(popup, &MenuRect);
      InjectKey(VK_ESCAPE, true);
      InjectKey(VK_ESCAPE, false);
    });
  }
  // Unlike ClickAt, this does not pump: it runs inside the menu's loop, and a Run here would take
  // the mouse messages away from that loop.
  void InjectClick(TControl* C, int X, int Y) {
    const POINT s = Screen(C, X, Y);
    InjectMouseMove(s.x, s.y);
    InjectMouseButton(s.x, s.y, 0, true);
    InjectMouseButton(s.x, s.y, 0, false);
  }
  int Drops = 0, Clicks = 0;
  TObject* DropSender = nullptr;
  RECT MenuRect{};
};

// The caption rectangle ends 5 pixels inside the right edge, and the arrow takes 14 more: 110 - 5
// - 14 = 91. With the arrow hidden the 14 pixels return to the caption, giving 105.
TEST_F(BnButtonBehaviour, ANewMenuButtonHasItsDefaults) {
  auto* b = Make<TBnMenuButton>(10, 10);
  EXPECT_EQ(b->Width(), 110);
  EXPECT_EQ(b->Height(), 25);
  EXPECT_EQ(b->Margin(), 2);
  EXPECT_EQ(b->Spacing(), 4);
  EXPECT_TRUE(b->ShowArrow());
  // Without csDoubleClicks the second of two quick clicks is handled as a click of its own.
  EXPECT_FALSE(b->ControlStyle().Contains(csDoubleClicks));
  EXPECT_EQ(b->CaptionRect().right, 110 - 5 - 14);
  b->SetShowArrow(false);
  EXPECT_EQ(b->CaptionRect().right, 110 - 5);
  auto* plain = Make<TBnButton>(10, 50);
  EXPECT_EQ(plain->Width(), 75);
  EXPECT_EQ(plain->Color(), clBtnFace);
  EXPECT_TRUE(plain->TabStop());
  EXPECT_EQ(plain->HotTrackColor(), TColor(RGB(240, 155, 20)));
}

// Choosing a kind fills in several properties at once, and Kind reports bkOK only while they still
// agree with it. Changing the modal result is enough to turn it into bkCustom; setting a kind
// again overwrites the caption and the result.
TEST_F(BnButtonBehaviour, TheOkKindSetsItsCaptionResultDefaultAndATwoCellGlyph) {
  auto* b = Make<TBnBitBtn>(10, 10);
  b->SetKind(bkOK);
  EXPECT_EQ(b->Caption(), "OK");
  EXPECT_EQ(b->ModalResult(), mrOk);
  EXPECT_TRUE(b->Default());
  EXPECT_FALSE(b->Cancel());
  EXPECT_EQ(b->NumGlyphs(), 2);
  // Twice as wide as high means two square cells side by side, which is what NumGlyphs reports.
  EXPECT_EQ(b->Glyph()->Width(), 2 * b->Glyph()->Height());
  EXPECT_EQ(b->Kind(), bkOK);
  b->SetModalResult(mrCancel);
  EXPECT_EQ(b->Kind(), bkCustom);
  b->SetKind(bkNo);
  EXPECT_EQ(b->Caption(), "&No");
  EXPECT_TRUE(b->Cancel());
  EXPECT_EQ(b->Kind(), bkNo);
  // A glyph of the program's own makes the kind custom.
  TBitmap own;
  own.SetSize(16, 16);
  b->SetGlyph(&own);
  EXPECT_EQ(b->Kind(), bkCustom);
  // An unknown resource name raises an exception; the caller does not get an empty glyph.
  EXPECT_THROW(BnKindGlyph("BNCOMMON_NOSUCH"), EResNotFound);
}

// The count is width divided by height when that comes out whole and is at most four: 64 / 16
// gives 4, while 80 / 16 would be 5 and is taken as a single picture. The 48 x 16 case must stay
// last, because the check after the loop expects its count of 3 to survive.
TEST_F(BnButtonBehaviour, AGlyphsWidthCountsItsCells) {
  auto* b = Make<TBnBitBtn>(10, 10);
  struct TCase {
    int W, H, Cells;
  };
  for (const TCase& c :
       {TCase{64, 16, 4}, TCase{80, 16, 1}, TCase{32, 16, 2}, TCase{16, 16, 1}, TCase{48, 16, 3}}) {
    TBitmap g;
    g.SetSize(c.W, c.H);
    b->SetGlyph(&g);
    EXPECT_EQ(b->NumGlyphs(), c.Cells) << c.W << "x" << c.H;
  }
  // A width that is no multiple of the height leaves the count as it was.
  TBitmap odd;
  odd.SetSize(20, 16);
  b->SetGlyph(&odd);
  EXPECT_EQ(b->NumGlyphs(), 3);
}

// The edit box has the focus, so Enter reaches the button through its Default setting. The same
// key either opens the menu or raises OnClick, depending on DropDownOnEnter, and the two counters
// show that just one of them happened.
TEST_F(BnButtonBehaviour, EnterOnTheDefaultMenuButtonDropsItsMenuOrClicks) {
  auto* edit = Make<TEdit>(10, 60);
  auto* b = MenuButton(10, 10);
  b->SetDefault(true);
  Form->Show();
  Form->SetActiveControl(edit);
  edit->SetFocus();
  Run();
  EXPECT_TRUE(b->Active());
  // Queued ahead of the key: Key pumps messages, and the menu opens and closes inside that call.
  CloseMenuLater();
  Key(VK_RETURN);
  EXPECT_EQ(Drops, 1);
  EXPECT_EQ(DropSender, b->DropDownMenu());
  EXPECT_EQ(Clicks, 0);
  // Clicking it then works as usual.
  b->SetDropDownOnEnter(false);
  edit->SetFocus();
  Run();
  Key(VK_RETURN);
  EXPECT_EQ(Drops, 1);
  EXPECT_EQ(Clicks, 1);
}

// The second click lands on the button while the first one's menu is still open. It must be used
// up by closing the menu; if it also reached the button as a fresh press, the menu would drop
// again and Drops would be 2.
TEST_F(BnButtonBehaviour, AClickOnTheButtonWhileItsMenuIsOpenClosesItWithoutReopening) {
  auto* b = MenuButton(10, 10);
  Form->Show();
  Run();
  // The lambda holds b by reference, which works because it runs before ClickAt returns, while b
  // is still in scope.
  Later(Form, [&] { InjectClick(b, 20, 10); });
  ClickAt(b, 20, 10);
  EXPECT_EQ(Drops, 1);
  EXPECT_EQ(Clicks, 0);
  EXPECT_FALSE(b->ShownDown());
  // A later click opens it again.
  AdvanceMessageClock(150);
  CloseMenuLater();
  ClickAt(b, 20, 10);
  EXPECT_EQ(Drops, 2);
}

// The form's left edge is at 1024 - 140 = 884 and the button starts 10 pixels into it, which
// leaves at most 130 pixels to the edge of the work area. The long caption makes the menu wider
// than that, so it has to open further left.
TEST_F(BnButtonBehaviour, AMenuThatWouldRunPastTheWorkAreaLinesUpWithTheButtonsRightEdge) {
  SetMonitorLayout({{RECT{0, 0, 1024, 768}, RECT{0, 0, 1024, 740}}});
  auto* b = MenuButton(10, 10);
  b->DropDownMenu()->Items()->Items(0)->SetCaption("A rather long caption for the first item");
  Form->SetBounds(1024 - 140, 100, 140, 100);
  Form->Show();
  Run();
  CloseMenuLater();
  b->DropDown();
  // MenuRect is in screen coordinates, so the button's bottom left corner is converted before
  // comparing. The menu's top must still meet the button's bottom; just the horizontal position
  // gives way.
  const POINT corner = b->ClientToScreen(POINT{0, b->Height()});
  EXPECT_EQ(MenuRect.top, corner.y);
  EXPECT_LT(MenuRect.left, corner.x);
  EXPECT_LE(MenuRect.right, 1024);
  // With room to the right the menu opens at the button's left edge.
  Form->SetBounds(100, 100, 140, 100);
  Run();
  CloseMenuLater();
  b->DropDown();
  EXPECT_EQ(MenuRect.left, b->ClientToScreen(POINT{0, 0}).x);
}

// Replacing the menu goes through null first, so this also covers a button whose menu is taken
// away and set again. F4 then has to open the new one.
TEST_F(BnButtonBehaviour, F4DropsTheMenuAndTheNextClickIsNotLost) {
  auto* b = MenuButton(10, 10);
  b->SetDropDownMenu(nullptr);
  auto* menu = MenuWith({"One"});
  b->SetDropDownMenu(menu);
  Form->Show();
  b->SetFocus();
  Run();
  CloseMenuLater();
  Key(VK_F4);
  EXPECT_EQ(Drops, 1);
  // A click of the program's own (no menu: a plain click) still arrives.
  b->SetDropDownMenu(nullptr);
  b->Click();
  EXPECT_EQ(Clicks, 1);
}

// The button must hear of the menu's destruction, or it would keep a dangling pointer. The final
// DropDown has to return at once: nothing is queued here to close a menu.
TEST_F(BnButtonBehaviour, DestroyingTheDropDownMenuClearsTheProperty) {
  auto* b = Make<TBnMenuButton>(10, 10);
  auto* menu = MenuWith({"One"});
  b->SetDropDownMenu(menu);
  EXPECT_EQ(b->DropDownMenu(), menu);
  delete menu;
  EXPECT_EQ(b->DropDownMenu(), nullptr);
  b->DropDown();  // nothing to drop
}

// Setting Down has no effect while the button belongs to no group. Within a group, pressing one
// raises the others, and the state reads 3 for a button that is down and 0 once it is up again.
// Group 2 is there to show that the effect stops at the group's border.
TEST_F(BnButtonBehaviour, GroupedButtonsAreNeverDownTogether) {
  auto* a = Make<TBnButton>(10, 10);
  auto* b = Make<TBnButton>(100, 10);
  auto* other = Make<TBnButton>(190, 10);
  a->SetDown(true);
  EXPECT_FALSE(a->Down());  // no group
  a->SetGroupIndex(1);
  b->SetGroupIndex(1);
  other->SetGroupIndex(2);
  other->SetDown(true);
  a->SetDown(true);
  EXPECT_TRUE(a->Down());
  EXPECT_EQ(a->ButtonState(), 3);
  b->SetDown(true);
  EXPECT_TRUE(b->Down());
  EXPECT_FALSE(a->Down());
  EXPECT_EQ(a->ButtonState(), 0);
  EXPECT_TRUE(other->Down());  // another group
  // Without AllowAllUp the down button stays down.
  b->SetDown(false);
  EXPECT_TRUE(b->Down());
  Form->Show();
  Run();
  // A click on the button that is already down would toggle it, but that would leave the group
  // with none down, so it is refused until AllowAllUp is set.
  ClickAt(b, 5, 5);
  EXPECT_TRUE(b->Down());
  // AllowAllUp on one button reaches the whole group.
  a->SetAllowAllUp(true);
  EXPECT_TRUE(b->AllowAllUp());
  ClickAt(b, 5, 5);
  EXPECT_FALSE(b->Down());
  ClickAt(a, 5, 5);
  EXPECT_TRUE(a->Down());
}

// While the mouse button is held the control goes on following the pointer outside its own area,
// so it can rise and sink again. The click is decided by where the release happens. The last click
// shows that a cancelled press leaves nothing behind.
TEST_F(BnButtonBehaviour, DraggingOffTheButtonDrawsItUpAndReleasingOutsideDoesNotClick) {
  auto* b = Make<TBnButton>(10, 10);
  b->OnClick = [this](TObject*) { ++Clicks; };
  Form->Show();
  Run();
  Press(b, 10, 10);
  EXPECT_TRUE(b->ShownDown());
  MoveTo(b, 200, 100);
  EXPECT_FALSE(b->ShownDown());
  MoveTo(b, 12, 12);
  EXPECT_TRUE(b->ShownDown());
  MoveTo(b, -5, 12);
  Release(b, -5, 12);
  EXPECT_FALSE(b->ShownDown());
  EXPECT_EQ(Clicks, 0);
  ClickAt(b, 10, 10);
  EXPECT_EQ(Clicks, 1);
}

// With the focus in the edit box, Enter goes to the Default button and Escape to the Cancel
// button. The form receives the modal result even though it is not being shown modally.
TEST_F(BnButtonBehaviour, SpaceEnterAndEscapeClickAndSetTheModalResult) {
  auto* ok = Make<TBnButton>(10, 10);
  ok->SetCaption("OK");
  ok->SetDefault(true);
  ok->SetModalResult(mrOk);
  auto* cancel = Make<TBnButton>(100, 10);
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);
  auto* edit = Make<TEdit>(10, 60);
  int okClicks = 0, cancelClicks = 0;
  ok->OnClick = [&](TObject*) { ++okClicks; };
  cancel->OnClick = [&](TObject*) { ++cancelClicks; };
  Form->Show();
  edit->SetFocus();
  Run();
  Key(VK_RETURN);
  EXPECT_EQ(okClicks, 1);
  EXPECT_EQ(Form->ModalResult(), mrOk);
  Key(VK_ESCAPE);
  EXPECT_EQ(cancelClicks, 1);
  EXPECT_EQ(Form->ModalResult(), mrCancel);
  // Space presses the focused button: down while held, a click on release.
  cancel->SetFocus();
  Run();
  // The two halves of the key are injected apart, because Key queues both before pumping and the
  // held state could not be seen in between.
  InjectKey(VK_SPACE, true);
  Run();
  EXPECT_TRUE(cancel->ShownDown());
  EXPECT_EQ(cancelClicks, 1);
  InjectKey(VK_SPACE, false);
  Run();
  EXPECT_FALSE(cancel->ShownDown());
  EXPECT_EQ(cancelClicks, 2);
  // Enter now goes to the focused button, which is the active one.
  Key(VK_RETURN);
  EXPECT_EQ(cancelClicks, 3);
  EXPECT_EQ(okClicks, 1);
}

// Alt has to be down while H arrives, so the four events are queued together and pumped once. The
// edit box has the focus, which means the click can come from the accelerator alone.
TEST_F(BnButtonBehaviour, AltAndTheCaptionsAcceleratorClicks) {
  auto* help = Make<TBnBitBtn>(10, 10);
  help->SetKind(bkHelp);
  auto* edit = Make<TEdit>(10, 60);
  int clicks = 0;
  help->OnClick = [&](TObject*) { ++clicks; };
  Form->Show();
  edit->SetFocus();
  Run();
  InjectKey(VK_MENU, true);
  InjectKey('H', true);
  InjectKey('H', false);
  InjectKey(VK_MENU, false);
  Run();
  EXPECT_EQ(clicks, 1);
}

// Active follows the focus: a focused button takes it from the default one, and the default one
// gets it back when the focus moves to a control that is not a button.
TEST_F(BnButtonBehaviour, TheFocusedButtonIsActiveElseTheDefaultOne) {
  auto* def = Make<TBnButton>(10, 10);
  def->SetDefault(true);
  auto* other = Make<TBnButton>(100, 10);
  auto* edit = Make<TEdit>(10, 60);
  Form->Show();
  edit->SetFocus();
  Run();
  EXPECT_TRUE(def->Active());
  EXPECT_FALSE(other->Active());
  other->SetFocus();
  Run();
  EXPECT_FALSE(def->Active());
  EXPECT_TRUE(other->Active());
  edit->SetFocus();
  Run();
  EXPECT_TRUE(def->Active());
  // Turning Default off lets every button work it out again.
  def->SetDefault(false);
  EXPECT_FALSE(def->Active());
}

// The second position is outside the button but still over the form, so leaving is noticed through
// a move to another control.
TEST_F(BnButtonBehaviour, TheMouseEnteringAndLeavingIsReported) {
  auto* b = Make<TBnButton>(10, 10);
  int entered = 0, left = 0;
  b->OnMouseEnter = [&](TObject*) { ++entered; };
  b->OnMouseLeave = [&](TObject*) { ++left; };
  Form->Show();
  Run();
  MoveTo(b, 5, 5);
  EXPECT_TRUE(b->MouseOver());
  EXPECT_EQ(entered, 1);
  MoveTo(b, 300, 200);
  EXPECT_FALSE(b->MouseOver());
  EXPECT_EQ(left, 1);
}

// The pictures are plain colours, so one pixel tells which image was drawn. Each temporary bitmap
// is freed at the end of its statement; the list works from its own copy.
TEST_F(BnButtonBehaviour, ImageListImagesAreDrawnAndTheirChangesRepaint) {
  auto* images = new TImageList(Form);
  images->SetWidth(8);
  images->SetHeight(8);
  auto square = [](TColor C) {
    auto b = std::make_unique<TBitmap>();
    b->SetSize(8, 8);
    b->Canvas()->Brush()->SetColor(C);
    b->Canvas()->FillRect(RECT{0, 0, 8, 8});
    return b;
  };
  images->Add(square(clRed).get(), nullptr);
  images->Add(square(clBlue).get(), nullptr);
  auto* b = Make<TBnBitBtn>(10, 10, 90, 30);
  b->SetImages(images);
  b->SetImageIndex(0);
  Form->Show();
  Run();
  const RECT g = b->GlyphRect();
  EXPECT_EQ(g.right - g.left, 8);
  // Renders the button afresh on each call and reads a pixel 3 in from the glyph's corner, well
  // inside the 8 x 8 square. The bitmap is selected out of the device context before either is
  // deleted, as GDI requires.
  auto at = [&] {
    HBITMAP shot = RenderWindowToBitmap(b->Handle());
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, shot);
    COLORREF c = GetPixel(dc, g.left + 3, g.top + 3);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(shot);
    return c;
  };
  EXPECT_EQ(at(), RGB(255, 0, 0));
  images->Replace(0, square(clLime).get(), nullptr);
  EXPECT_EQ(at(), RGB(0, 255, 0));
  // A disabled button shows its disabled image.
  b->SetDisabledIndex(1);
  b->SetEnabled(false);
  Run();
  EXPECT_EQ(at(), RGB(0, 0, 255));
  // The button drops its reference when the list is destroyed, as it does with a menu.
  delete images;
  EXPECT_EQ(b->Images(), nullptr);
}

// The button sits on a red panel, not directly on the form, so a red corner can come only from the
// parent. The second point lies inside the face and must not be red.
TEST_F(BnButtonBehaviour, AHotTrackButtonShowsItsParentBehindItsCorners) {
  auto* panel = new TPanel(Form);
  panel->SetParent(Form);
  panel->SetBounds(0, 0, 200, 100);
  panel->SetColor(clRed);
  auto* b = new TBnButton(Form);
  b->SetParent(panel);
  b->SetBounds(20, 20, 75, 25);
  b->SetHotTrack(true);
  EXPECT_TRUE(b->Transparent());
  Form->Show();
  Run();
  HBITMAP shot = RenderWindowToBitmap(b->Handle());
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, shot);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
  EXPECT_NE(GetPixel(dc, 30, 12), RGB(255, 0, 0));
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(shot);
}

// With glyph left and margin 2, the 16 x 12 glyph starts at 5 + 2 = 7 and ends at 23, is centred
// vertically at (40 - 12) / 2 = 14, and the caption starts after a spacing of 4, at 27. With
// margin -1 the glyph sits on the inset edge, 5 to 21, and the caption starts 3 pixels on, at 24.
TEST_F(BnButtonBehaviour, GlyphAndCaptionRectanglesFollowLayoutAndMargin) {
  auto* b = Make<TBnBitBtn>(10, 10, 100, 40);
  TBitmap g;
  g.SetSize(16, 12);
  b->SetGlyph(&g);
  struct TCase {
    TButtonLayout Layout;
    int Margin;
    RECT Glyph;
    RECT Caption;
  };
  // The base caption rectangle is the client area inset by 5: (5, 5, 95, 35).
  const TCase cases[] = {
      {blGlyphLeft, 2, {7, 14, 23, 26}, {27, 5, 95, 35}},
      {blGlyphRight, 2, {77, 14, 93, 26}, {5, 5, 73, 35}},
      {blGlyphTop, 2, {42, 7, 58, 19}, {5, 23, 95, 35}},
      {blGlyphBottom, 2, {42, 21, 58, 33}, {5, 5, 95, 17}},
      {blGlyphLeft, -1, {5, 14, 21, 26}, {24, 5, 95, 35}},
      {blGlyphRight, -1, {79, 14, 95, 26}, {5, 5, 76, 35}},
  };
  for (const TCase& c : cases) {
    b->SetLayout(c.Layout);
    b->SetMargin(c.Margin);
    EXPECT_EQ(b->GlyphRect(), c.Glyph) << int(c.Layout) << " " << c.Margin;
    EXPECT_EQ(b->CaptionRect(), c.Caption) << int(c.Layout) << " " << c.Margin;
  }
  // Values below -1 are raised to -1.
  b->SetMargin(-2);
  EXPECT_EQ(b->Margin(), -1);
}

// A kind stands for a set of property values, so just the kind and whatever departs from it should
// be stored. The form is written as binary, turned into text for searching, and read back into a
// second form.
TEST_F(BnButtonBehaviour, KindsStreamOnlyWhatDiffersFromTheKind) {
  auto* ok = Make<TBnBitBtn>(10, 10);
  ok->SetName("OkButton");
  ok->SetKind(bkOK);
  auto* own = Make<TBnBitBtn>(100, 10);
  own->SetName("Own");
  own->SetKind(bkOK);
  own->SetCaption("Fine");
  own->SetModalResult(mrYes);
  TMemoryStream bin;
  {
    // The writer lives in its own block so that it is destroyed, and its buffer flushed, before
    // the stream is rewound.
    TWriter w(&bin);
    w.WriteRootComponent(Form);
  }
  bin.SetPosition(0);
  TStringStream text("");
  ObjectBinaryToText(&bin, &text);
  const std::string t = text.DataString();
  const size_t okAt = t.find("object OkButton"), ownAt = t.find("object Own");
  ASSERT_NE(okAt, std::string::npos);
  ASSERT_NE(ownAt, std::string::npos);
  // The text is cut where the second button begins, which relies on the buttons being written in
  // the order they were created. Without the cut, a property of one could be mistaken for the
  // other's.
  const std::string okText = t.substr(okAt, ownAt - okAt), ownText = t.substr(ownAt);
  EXPECT_NE(okText.find("Kind = bkOK"), std::string::npos) << okText;
  for (const char* absent : {"Caption", "Default", "ModalResult", "Glyph.Data", "NumGlyphs"})
    EXPECT_EQ(okText.find(absent), std::string::npos) << absent << "\n" << okText;
  EXPECT_NE(ownText.find("Caption = 'Fine'"), std::string::npos) << ownText;
  EXPECT_NE(ownText.find("ModalResult = 6"), std::string::npos) << ownText;
  // Read back, the kind gives what was not stored; an old "FrameFlat" switch reads as HotTrack.
  std::string again = t;
  // The line goes in directly after the "object Own" header, where the reader takes it as a
  // property of that button.
  again.insert(t.find("\n", ownAt) + 1, "    FrameFlat = True\n");
  auto second = std::make_unique<TForm>(nullptr);
  second->LoadFromText(again);
  auto* okBack = dynamic_cast<TBnBitBtn*>(second->FindComponent("OkButton"));
  auto* ownBack = dynamic_cast<TBnBitBtn*>(second->FindComponent("Own"));
  ASSERT_NE(okBack, nullptr);
  ASSERT_NE(ownBack, nullptr);
  EXPECT_EQ(okBack->Kind(), bkOK);
  EXPECT_EQ(okBack->Caption(), "OK");
  EXPECT_TRUE(okBack->Default());
  EXPECT_EQ(okBack->NumGlyphs(), 2);
  EXPECT_EQ(ownBack->Caption(), "Fine");
  EXPECT_EQ(ownBack->ModalResult(), mrYes);
  EXPECT_TRUE(ownBack->HotTrack());
}

}  // namespace
