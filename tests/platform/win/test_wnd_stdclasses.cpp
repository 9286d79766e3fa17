// The standard control classes: buttons, statics, scroll bar controls and dialogs.
#include "tests/platform/win/wnd_test_util.h"

namespace {
// The control id travels in the menu parameter, where CreateWindowEx expects it for a child
// window. It comes back in the low word of wParam when the control sends WM_COMMAND, which is how
// the tests tell the senders apart. Null is returned when creation fails.
HWND Make(const char* cls, const char* text, DWORD style, HWND parent, int id, int x, int y, int w, int h) {
  return CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                        reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}
}  // namespace

// Top gives the parent the logging window procedure, so what the controls send it can be read back
// with Logged.
TEST_F(WndTest, ButtonsToggleCheckRadioGroupsAndNotifyTheParent) {
  HWND dlg = Top(0, 0, 300, 200, WS_POPUP | WS_VISIBLE);
  HWND cb = Make("BUTTON", "Bold", BS_AUTOCHECKBOX | WS_TABSTOP, dlg, 10, 10, 10, 100, 20);
  HWND r1 = Make("BUTTON", "One", BS_AUTORADIOBUTTON | WS_GROUP, dlg, 11, 10, 40, 100, 20);
  HWND r2 = Make("BUTTON", "Two", BS_AUTORADIOBUTTON, dlg, 12, 10, 70, 100, 20);
  ASSERT_TRUE(cb && r1 && r2);
  char cls[16];
  GetClassName(cb, cls, sizeof cls);
  EXPECT_STREQ(cls, "BUTTON");
  // SendMessage returns only after the button has handled the click, so the state and the log can
  // be read without a Pump.
  SendMessage(cb, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessage(cb, BM_GETCHECK, 0, 0), BST_CHECKED);
  SendMessage(cb, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessage(cb, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  auto cmds = Logged(WM_COMMAND, dlg);
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(LOWORD(cmds[0].W), 10);
  EXPECT_EQ(HIWORD(cmds[0].W), BN_CLICKED);
  EXPECT_EQ(reinterpret_cast<HWND>(cmds[0].L), cb);
  // WS_GROUP on the first radio button opens the group and the second one, without it, belongs to
  // the same group. Checking the second therefore clears the first.
  SendMessage(r1, BM_CLICK, 0, 0);
  SendMessage(r2, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessage(r1, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessage(r2, BM_GETCHECK, 0, 0), BST_CHECKED);
  // A mouse click on the check box toggles it too.
  InjectMouseButton(15, 15, 0, true);
  InjectMouseButton(15, 15, 0, false);
  // Injected input waits in the queue until it is pumped. The two BM_CLICKs left the box
  // unchecked, so this one click at (15, 15), inside its 10..110 by 10..30 area, leaves it
  // checked.
  Pump();
  EXPECT_EQ(SendMessage(cb, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(GetFocus(), cb);
}

TEST_F(WndTest, ScrollBarControlsKeepTheirStateAndReportToTheParent) {
  HWND dlg = Top(0, 0, 300, 200, WS_POPUP | WS_VISIBLE);
  HWND sb = Make("SCROLLBAR", "", SBS_VERT, dlg, 20, 200, 0, 17, 150);
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  si.nMin = 0;
  si.nMax = 200;
  si.nPage = 50;
  si.nPos = 500;
  // The furthest position leaves a whole page in view: nMax - (nPage - 1) = 200 - 49 = 151. The
  // requested 500 is cut to that.
  EXPECT_EQ(SetScrollInfo(sb, SB_CTL, &si, TRUE), 151);
  SCROLLINFO back;
  back.fMask = SIF_ALL;
  ASSERT_TRUE(GetScrollInfo(sb, SB_CTL, &back));
  EXPECT_EQ(back.nPos, 151);
  EXPECT_EQ(back.nPage, 50u);
  // SBM_SETPOS returns the position it replaces, here the clamped 151.
  EXPECT_EQ(SendMessage(sb, SBM_SETPOS, 10, TRUE), 151);
  EXPECT_EQ(GetScrollPos(sb, SB_CTL), 10);
  InjectMouseButton(205, 5, 0, true);  // the up arrow
  InjectMouseButton(205, 5, 0, false);
  Pump();
  auto v = Logged(WM_VSCROLL, dlg);
  // Setting the position by call or message notifies nobody, so the log holds just the press
  // (SB_LINEUP) and the release (SB_ENDSCROLL).
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(LOWORD(v[0].W), SB_LINEUP);
  EXPECT_EQ(LOWORD(v[1].W), SB_ENDSCROLL);
  EXPECT_EQ(reinterpret_cast<HWND>(v[0].L), sb);
}

TEST_F(WndTest, StaticTextIsTransparentToTheMouseAndDialogsCloseAsCancel) {
  HWND dlg = CreateWindowEx(0, "#32770", "Dialog", WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(dlg);
  // The replacement procedure must convert to a plain function pointer and so cannot capture; what
  // it shares with the test has to be static. The reset below matters when the test runs again in
  // the same process.
  static UINT lastCmd = 0;
  lastCmd = 0;
  static WNDPROC old;
  old = reinterpret_cast<WNDPROC>(SetWindowLongPtr(dlg, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(
      +[](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_COMMAND) lastCmd = LOWORD(wp);
        // Forwarding to the previous procedure keeps the dialog class's own handling, which the
        // WM_CLOSE step below depends on.
        return CallWindowProc(old, w, m, wp, lp);
      })));
  HWND st = Make("STATIC", "Label", SS_LEFT, dlg, 1, 10, 10, 100, 20);
  POINT p{0, 0};
  // The caption pushes the client area down from the window's corner, so the label's place has to
  // be converted to screen coordinates before the hit test.
  ClientToScreen(dlg, &p);
  EXPECT_EQ(WindowFromPoint(POINT{p.x + 15, p.y + 15}), dlg);
  (void)st;
  // The dialog class answers WM_CLOSE with an IDCANCEL command and leaves destroying the window to
  // its owner, so the handle stays valid.
  SendMessage(dlg, WM_CLOSE, 0, 0);
  EXPECT_EQ(lastCmd, static_cast<UINT>(IDCANCEL));
  EXPECT_TRUE(IsWindow(dlg));
}

TEST_F(WndTest, AcceleratorsAndDialogKeysNavigateAndCommand) {
  HWND dlg = Top(0, 0, 300, 200, WS_POPUP | WS_VISIBLE);
  HWND a = Make("BUTTON", "A", BS_PUSHBUTTON | WS_TABSTOP, dlg, 1, 10, 10, 80, 24);
  HWND b = Make("BUTTON", "B", BS_PUSHBUTTON | WS_TABSTOP, dlg, 2, 10, 40, 80, 24);
  Make("STATIC", "no stop", SS_LEFT, dlg, 3, 10, 70, 80, 20);
  SetFocus(a);
  ACCEL acc[] = {{FVIRTKEY | FCONTROL, 'S', 100}};
  HACCEL table = CreateAcceleratorTable(acc, 1);
  // Sends one keystroke with its modifiers held around it, then drains the queue as an
  // application's loop does: accelerators first, then dialog keys, then normal dispatch. A message
  // taken by one stage must not reach the next, or a key would act twice.
  auto feed = [&](UINT vk, bool ctrl, bool shift) {
    if (ctrl) InjectKey(VK_CONTROL, true);
    if (shift) InjectKey(VK_SHIFT, true);
    InjectKey(vk, true);
    InjectKey(vk, false);
    if (shift) InjectKey(VK_SHIFT, false);
    if (ctrl) InjectKey(VK_CONTROL, false);
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (TranslateAccelerator(dlg, table, &m)) continue;
      if (IsDialogMessage(dlg, &m)) continue;
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  };
  feed(VK_TAB, false, false);
  EXPECT_EQ(GetFocus(), b);
  feed(VK_TAB, false, false);  // wraps; the static has no tab stop
  EXPECT_EQ(GetFocus(), a);
  // Shift+Tab from the first button wraps backwards to the last tab stop.
  feed(VK_TAB, false, true);
  EXPECT_EQ(GetFocus(), b);
  MsgLog().clear();
  feed('S', true, false);
  auto cmds = Logged(WM_COMMAND, dlg);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(LOWORD(cmds[0].W), 100);
  // A high word of 1 marks a command that came from an accelerator.
  EXPECT_EQ(HIWORD(cmds[0].W), 1);
  MsgLog().clear();
  // Escape becomes IDCANCEL although no control here has that id.
  feed(VK_ESCAPE, false, false);
  cmds = Logged(WM_COMMAND, dlg);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(LOWORD(cmds[0].W), IDCANCEL);
  DestroyAcceleratorTable(table);
}

// A dialog's accelerators: the letter after "&" in a control's text, with Alt from anywhere and
// plain while the focused control takes no characters. The first control in tab order with the
// letter takes it: a push button is clicked, a check box focused and clicked, a static text hands
// the focus to the next control with a tab stop.
TEST_F(WndTest, DialogAcceleratorsWorkWithAndWithoutAlt) {
  HWND dlg = Top(0, 0, 300, 200, WS_POPUP | WS_VISIBLE);
  HWND yes = Make("BUTTON", "&Yes", BS_PUSHBUTTON | WS_TABSTOP, dlg, 6, 10, 10, 80, 24);
  Make("BUTTON", "&YesToAll", BS_PUSHBUTTON | WS_TABSTOP, dlg, 10, 100, 10, 80, 24);
  Make("BUTTON", "&No", BS_PUSHBUTTON | WS_TABSTOP, dlg, 7, 190, 10, 80, 24);
  HWND wrap = Make("BUTTON", "&Wrap", BS_AUTOCHECKBOX | WS_TABSTOP, dlg, 20, 10, 40, 80, 20);
  Make("STATIC", "Na&me:", SS_LEFT, dlg, 21, 10, 70, 50, 20);
  HWND after = Make("BUTTON", "Browse", BS_PUSHBUTTON | WS_TABSTOP, dlg, 22, 70, 70, 80, 24);
  auto feed = [&](UINT vk, bool alt) {
    if (alt) InjectKey(VK_MENU, true);
    InjectKey(vk, true);
    InjectKey(vk, false);
    if (alt) InjectKey(VK_MENU, false);
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (IsDialogMessage(dlg, &m)) continue;
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  };
  // One keystroke: where the focus starts, what is pressed, and the command and focus expected
  // afterwards.
  struct Step {
    HWND focus;
    UINT key;
    bool alt;
    int command;  // the control id the dialog hears of; 0: none
    HWND focusAfter;
  } steps[] = {
      {yes, 'N', false, 7, yes},     {yes, 'Y', false, 6, yes},     {yes, 'W', false, 20, wrap},
      {yes, 'M', false, 0, after},   {wrap, 'N', true, 7, wrap},    {yes, 'Q', false, 0, yes},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << char(s.key) << (s.alt ? " with Alt" : ""));
    SetFocus(s.focus);
    // Cleared after the focus is set, so that only what the keystroke causes is counted.
    MsgLog().clear();
    feed(s.key, s.alt);
    auto cmds = Logged(WM_COMMAND, dlg);
    if (s.command) {
      ASSERT_EQ(cmds.size(), 1u);
      // Two buttons share the letter Y; the first in tab order wins, so 6 is expected and not 10.
      EXPECT_EQ(LOWORD(cmds[0].W), s.command);
    } else {
      EXPECT_TRUE(cmds.empty());
    }
    EXPECT_EQ(GetFocus(), s.focusAfter);
  }
  // The W step alone clicks the check box, so a single toggle leaves it checked.
  EXPECT_EQ(SendMessage(wrap, BM_GETCHECK, 0, 0), BST_CHECKED);
}

TEST_F(WndTest, CaretFollowsItsWindow) {
  HWND w = Top(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
  POINT p;
  EXPECT_FALSE(GetCaretPos(&p));
  ASSERT_TRUE(CreateCaret(w, nullptr, 1, 14));
  // A new caret starts hidden, yet its position can already be set and read.
  EXPECT_TRUE(SetCaretPos(7, 3));
  ASSERT_TRUE(GetCaretPos(&p));
  EXPECT_EQ(p, (POINT{7, 3}));
  EXPECT_TRUE(ShowCaret(w));
  EXPECT_FALSE(ShowCaret(reinterpret_cast<HWND>(0x10)));  // not the caret's window
  EXPECT_TRUE(DestroyCaret());
  // The first call removed the caret, so there is none left to destroy.
  EXPECT_FALSE(DestroyCaret());
}
