// A focused edit shows one caret, the window manager's: placed by the edit, drawn and blinked by
// the window manager (an edit that also painted its own would cancel it out).
#include <algorithm>

#include "platform/rtl/strings.h"
#include "platform/vcl/stdctrls.h"
#include "tests/platform/vcl/formtest.h"

namespace {

class EditCaretTest : public FormTestBase {};

COLORREF ClientPixel(HWND w, int x, int y) {
  HDC dc = GetDCEx(w, nullptr, DCX_LOCKWINDOWUPDATE);
  COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(w, dc);
  return c;
}

TEST_F(EditCaretTest, FocusedEditShowsOneBlinkingCaretAtTheInsertionPoint) {
  auto* edit = new TEdit(Form);
  edit->SetParent(Form);
  edit->SetBounds(10, 10, 120, 24);
  edit->SetText("abc");
  Form->Show();
  edit->SetFocus();
  edit->SetSelStart(3);
  Run();
  UpdateWindow(edit->Handle());
  POINT at{};
  ASSERT_TRUE(GetCaretPos(&at));
  EXPECT_GT(at.x, 2);  // after the three letters
  int y = edit->ClientHeight() / 2;
  // The background right of the text is the window colour; the caret inverts it.
  COLORREF background = ClientPixel(edit->Handle(), at.x + 4, y);
  COLORREF first = ClientPixel(edit->Handle(), at.x, y);
  AdvanceMessageClock(GetCaretBlinkTime());
  Run();
  COLORREF second = ClientPixel(edit->Handle(), at.x, y);
  EXPECT_NE(first, second) << "the caret blinks";
  EXPECT_TRUE((first == (background ^ 0xFFFFFFu) && second == background) ||
              (second == (background ^ 0xFFFFFFu) && first == background));
  // Hidden, the caret leaves nothing behind, even after the edit repaints.
  HideCaret(edit->Handle());
  edit->Invalidate();
  UpdateWindow(edit->Handle());
  EXPECT_EQ(ClientPixel(edit->Handle(), at.x, y), background);
  ShowCaret(edit->Handle());
}

// Typing past the right edge of a memo that does not wrap scrolls the text: the caret stays in
// the box, at the end of the typed text, which shows left of it; Home brings the start back.
TEST_F(EditCaretTest, MemoScrollsToTheCaretWhenTypingPastTheRightEdge) {
  auto* memo = new TMemo(Form);
  memo->SetParent(Form);
  memo->SetBounds(10, 10, 120, 80);
  memo->SetScrollBars(ssBoth);
  memo->SetWordWrap(false);
  Form->Show();
  memo->SetFocus();
  Run();
  InjectText("first line\r");
  InjectText("a long second line that goes well past the right edge WXYZ");
  Run();
  UpdateWindow(memo->Handle());
  ASSERT_EQ(memo->Lines()->Count(), 2);
  POINT at{};
  ASSERT_TRUE(GetCaretPos(&at));
  EXPECT_GT(memo->LeftOffset(), 0);
  EXPECT_GT(at.x, memo->ClientWidth() / 2);
  EXPECT_LT(at.x, memo->ClientWidth());
  EXPECT_GT(at.y, 4);  // on the second line
  // The last letters are drawn just left of the caret.
  HideCaret(memo->Handle());
  int ink = 0;
  for (int x = std::max(0, static_cast<int>(at.x) - 12); x < at.x; ++x)
    for (int y = at.y; y < at.y + 12; ++y) ink += GetRValue(ClientPixel(memo->Handle(), x, y)) < 128;
  ShowCaret(memo->Handle());
  EXPECT_GT(ink, 0);
  InjectKey(VK_HOME, true);
  InjectKey(VK_HOME, false);
  Run();
  UpdateWindow(memo->Handle());
  EXPECT_EQ(memo->LeftOffset(), 0);
}

}  // namespace
