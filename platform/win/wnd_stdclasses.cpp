// The standard window classes programs and skinning code expect to exist: "BUTTON" (push
// buttons, check boxes, radio buttons, group boxes), "STATIC", "SCROLLBAR" (SB_CTL scroll
// bars), and "#32770" (dialogs). They are registered the first time a window of one of them is
// asked for (RegisterStandardClasses) and paint with the system look.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/win/wnd_internal.h"

namespace {

// Implements the window procedures behind the predefined control classes and the dialog class, and
// registers them once. Messages reach a procedure through its class, and what it does not handle
// ends in DefWindowProc. User actions are reported to the parent, as WM_COMMAND from buttons and
// as WM_HSCROLL or WM_VSCROLL from scroll bars. State sits with the window itself, in properties
// for a button and in the bar record for a scroll bar, so one procedure serves many windows
// without statics. Painting reads that stored state, which is why the setters invalidate the
// window after storing.
LRESULT NotifyParent(HWND w, WORD code) {
  HWND p = GetParent(w);
  if (!p) return 0;
  return SendMessage(p, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(w)), code), reinterpret_cast<LPARAM>(w));
}

// ---- BUTTON ----
// Per-window state lives in the user-data slot's neighbour: the check state in property
// "OrvCheck", the pushed look in "OrvPushed".
LRESULT ButtonProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  // The low four bits of the style pick the kind of button. They are read again for each message,
  // so a changed style takes effect with the next one.
  DWORD type = static_cast<DWORD>(GetWindowLongPtr(w, GWL_STYLE)) & 0xF;
  // A button whose check was never set has no such property; GetProp then gives null, which reads
  // as 0, the unchecked state.
  auto check = [&] { return static_cast<int>(reinterpret_cast<intptr_t>(GetProp(w, "OrvCheck"))); };
  auto setCheck = [&](int v) {
    SetProp(w, "OrvCheck", reinterpret_cast<HANDLE>(static_cast<intptr_t>(v)));
    InvalidateRect(w, nullptr, TRUE);
  };
  auto pushed = [&] { return GetProp(w, "OrvPushed") != nullptr; };
  auto setPushed = [&](bool v) {
    // Released is stored as a null value. GetProp returns null for a missing property too, so
    // pushed() needs a single test.
    SetProp(w, "OrvPushed", v ? reinterpret_cast<HANDLE>(1) : nullptr);
    InvalidateRect(w, nullptr, TRUE);
  };
  // Carries out a press according to the type. The automatic types change their check state first
  // and the parent is told last, so a BN_CLICKED handler that sends BM_GETCHECK gets the new
  // state. The other types just notify.
  auto click = [&] {
    // A two-state box treats any nonzero state as checked, so 1 and 2 both go to 0. The
    // three-state type below steps 0, 1, 2 and back, since (2 + 1) % 3 is 0.
    if (type == BS_AUTOCHECKBOX) setCheck(check() ? BST_UNCHECKED : BST_CHECKED);
    else if (type == BS_AUTO3STATE) setCheck((check() + 1) % 3);
    else if (type == BS_AUTORADIOBUTTON) {
      // Unchecks the other radio buttons of the group.
      if (HWND p = GetParent(w)) {
        HWND first = w;
        // The walk through the group ends when it comes round to w again or finds no further item.
        // w gets its own check after the loop.
        for (HWND s = GetNextDlgGroupItem(p, w, FALSE); s && s != w; s = GetNextDlgGroupItem(p, s, FALSE))
          SendMessage(s, BM_SETCHECK, BST_UNCHECKED, 0);
        (void)first;
      }
      setCheck(BST_CHECKED);
    }
    NotifyParent(w, BN_CLICKED);
  };
  switch (msg) {
    case BM_GETCHECK: return check();
    case BM_SETCHECK: setCheck(static_cast<int>(wp)); return 0;
    // The check state fills the low two bits; the pushed and focus flags lie above them, so the
    // parts can be joined by OR.
    case BM_GETSTATE: return (check() & 3) | (pushed() ? UINT(BST_PUSHED) : 0u) | (GetFocus() == w ? UINT(BST_FOCUS) : 0u);
    case BM_SETSTATE: setPushed(wp != 0); return 0;
    case BM_CLICK:
      if (IsWindowEnabled(w)) click();
      return 0;
    case WM_GETDLGCODE:
      if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (type == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON | (type == BS_PUSHBUTTON ? DLGC_UNDEFPUSHBUTTON : 0u);
    case WM_LBUTTONDOWN:
      // With the capture held, the button-up comes here even if the mouse has left the button, so
      // the pushed look can be undone.
      SetCapture(w);
      if (type != BS_GROUPBOX) SetFocus(w);
      setPushed(true);
      return 0;
    case WM_LBUTTONUP: {
      // Read before the next line clears it, because the click depends on it. The capture is let
      // go before click() too: the parent's handler may open a dialog or destroy this window, and
      // nothing after the click touches the window.
      bool was = pushed();
      setPushed(false);
      if (GetCapture() == w) ReleaseCapture();
      RECT r;
      GetClientRect(w, &r);
      // Sliding off before letting go cancels the click. The coordinates are signed, so a release
      // left of the button gives a negative x and fails the test.
      if (was && PtInRect(&r, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)})) click();
      return 0;
    }
    case WM_KEYDOWN:
      if (wp == VK_SPACE) setPushed(true);
      return 0;
    case WM_KEYUP:
      // A space bar that went down while another window had the focus leaves pushed() false here,
      // so its release does not click.
      if (wp == VK_SPACE && pushed()) {
        setPushed(false);
        click();
      }
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
      InvalidateRect(w, nullptr, TRUE);
      return 0;
    case WM_PRINTCLIENT:
    case WM_PAINT: {
      TPaintDC pdc(w, msg, wp);
      HDC dc = pdc;
      RECT r;
      GetClientRect(w, &r);
      // The parent chooses the background brush; a button without a parent asks itself. A null
      // answer falls back to the button face colour.
      HBRUSH bg = reinterpret_cast<HBRUSH>(SendMessage(GetParent(w) ? GetParent(w) : w, WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(w)));
      FillRect(dc, &r, bg ? bg : GetSysColorBrush(COLOR_BTNFACE));
      char text[256];
      GetWindowText(w, text, sizeof text);
      HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(IsWindowEnabled(w) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
      UINT inactive = IsWindowEnabled(w) ? 0u : UINT(DFCS_INACTIVE);
      if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
        DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed() ? UINT(DFCS_PUSHED) : 0u) | inactive);
        DrawText(dc, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (GetFocus() == w) {
          InflateRect(&r, -3, -3);
          DrawFocusRect(dc, &r);
        }
      } else if (type == BS_GROUPBOX) {
        RECT f = r;
        // The etched frame starts 7 pixels down so that its top line runs behind the caption,
        // which is drawn from the top edge.
        f.top += 7;
        DrawEdge(dc, &f, EDGE_ETCHED, BF_RECT);
        SIZE sz{0, 0};
        GetTextExtentPoint32(dc, text, static_cast<int>(std::strlen(text)), &sz);
        // Clears a gap in the frame for the caption, 2 pixels wider than the text on each side. A
        // 30 pixel text gets a patch from 8 to 42 and is drawn from 10.
        RECT t{8, 0, 12 + sz.cx, sz.cy};
        FillRect(dc, &t, bg ? bg : GetSysColorBrush(COLOR_BTNFACE));
        t.left += 2;
        DrawText(dc, text, -1, &t, DT_SINGLELINE);
      } else {
        bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
        int box = 13;
        // Centres the 13 pixel box vertically: in a control 21 pixels high it spans 4 to 17. The
        // label begins 4 pixels to its right.
        RECT b{0, (r.bottom - box) / 2, box, (r.bottom - box) / 2 + box};
        DrawFrameControl(dc, &b, DFC_BUTTON, (radio ? UINT(DFCS_BUTTONRADIO) : UINT(DFCS_BUTTONCHECK)) |
                                                (check() ? UINT(DFCS_CHECKED) : 0u) | inactive);
        RECT t{box + 4, 0, r.right, r.bottom};
        DrawText(dc, text, -1, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
      }
      SelectObject(dc, oldFont);
      return 0;
    }
  }
  return DefWindowProc(w, msg, wp, lp);
}

// ---- STATIC ----
LRESULT StaticProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  // Mouse hits pass through to the window beneath, so a label takes no clicks.
  if (msg == WM_NCHITTEST) return HTTRANSPARENT;
  if (msg == WM_GETDLGCODE) return DLGC_STATIC;  // its accelerator goes on to the next control
  if (msg == WM_PAINT || msg == WM_PRINTCLIENT) {
    TPaintDC pdc(w, msg, wp);
    HDC dc = pdc;
    RECT r;
    GetClientRect(w, &r);
    HBRUSH bg = reinterpret_cast<HBRUSH>(SendMessage(GetParent(w) ? GetParent(w) : w, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(w)));
    FillRect(dc, &r, bg ? bg : GetSysColorBrush(COLOR_BTNFACE));
    char text[1024];
    GetWindowText(w, text, sizeof text);
    DWORD s = static_cast<DWORD>(GetWindowLongPtr(w, GWL_STYLE)) & 0x3;
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    DrawText(dc, text, -1, &r, DT_WORDBREAK | (s == SS_CENTER ? UINT(DT_CENTER) : s == SS_RIGHT ? UINT(DT_RIGHT) : 0u));
    SelectObject(dc, oldFont);
    return 0;
  }
  if (msg == WM_SETTEXT) {
    // The default handling stores the text first; the repaint asked for afterwards then draws the
    // new one.
    LRESULT r = DefWindowProc(w, msg, wp, lp);
    InvalidateRect(w, nullptr, TRUE);
    return r;
  }
  return DefWindowProc(w, msg, wp, lp);
}

// ---- SCROLLBAR ----
// A scroll bar control keeps its state in the window's own horizontal or vertical bar record
// (the control is all bar) and draws that bar over its whole client area.
int CtlBar(HWND w) { return (GetWindowLongPtr(w, GWL_STYLE) & SBS_VERT) ? SB_VERT : SB_HORZ; }

// Keeps Pos between Min and the highest position after each change of range, page or position made
// by message. A click changes nothing here: it is reported to the parent, which answers by setting
// a new position.
LRESULT ScrollBarProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  TScrollBarState& b = w->Bars[CtlBar(w) == SB_VERT ? 1 : 0];
  // The highest position leaves the last page in view: with Max 99 and Page 10 it is 90. A Page of
  // 0 or 1 allows Pos to reach Max.
  auto maxPos = [&] { return b.Max - std::max(static_cast<int>(b.Page) - 1, 0); };
  switch (msg) {
    case SBM_SETSCROLLINFO: {
      auto* si = reinterpret_cast<const SCROLLINFO*>(lp);
      // The order matters: the page is limited by the new range, and the position by both. For a
      // range of 0 to 99 the page can be 100 at most.
      if (si->fMask & SIF_RANGE) { b.Min = si->nMin; b.Max = std::max(si->nMin, si->nMax); }
      if (si->fMask & SIF_PAGE) b.Page = std::min<UINT>(si->nPage, static_cast<UINT>(b.Max - b.Min + 1));
      if (si->fMask & SIF_POS) b.Pos = si->nPos;
      // The inner max guards std::clamp, whose upper bound must not lie below the lower one; a
      // page larger than the range would put maxPos() under Min.
      b.Pos = std::clamp(b.Pos, b.Min, std::max(b.Min, maxPos()));
      if (wp) InvalidateRect(w, nullptr, TRUE);
      return b.Pos;
    }
    case SBM_GETSCROLLINFO: {
      auto* si = reinterpret_cast<SCROLLINFO*>(lp);
      if (si->fMask & SIF_RANGE) { si->nMin = b.Min; si->nMax = b.Max; }
      if (si->fMask & SIF_PAGE) si->nPage = b.Page;
      if (si->fMask & SIF_POS) si->nPos = b.Pos;
      if (si->fMask & SIF_TRACKPOS) si->nTrackPos = b.Tracking ? b.TrackPos : b.Pos;
      return TRUE;
    }
    case SBM_SETPOS: {
      int old = b.Pos;
      b.Pos = std::clamp(static_cast<int>(wp), b.Min, std::max(b.Min, maxPos()));
      if (lp) InvalidateRect(w, nullptr, TRUE);
      return old;
    }
    case SBM_GETPOS: return b.Pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW:
      b.Min = static_cast<int>(wp);
      b.Max = std::max(b.Min, static_cast<int>(lp));
      b.Pos = std::clamp(b.Pos, b.Min, std::max(b.Min, maxPos()));
      if (msg == SBM_SETRANGEREDRAW) InvalidateRect(w, nullptr, TRUE);
      return b.Pos;
    case SBM_GETRANGE:
      if (wp) *reinterpret_cast<int*>(wp) = b.Min;
      if (lp) *reinterpret_cast<int*>(lp) = b.Max;
      return 0;
    case SBM_ENABLE_ARROWS:
      b.Arrows = static_cast<UINT>(wp);
      InvalidateRect(w, nullptr, TRUE);
      return TRUE;
    case WM_LBUTTONDOWN: {
      // Arrows and page areas send their codes to the parent (lParam is the control).
      RECT r{};
      GetClientRect(w, &r);
      bool vert = CtlBar(w) == SB_VERT;
      int len = vert ? r.bottom : r.right, at = vert ? GET_Y_LPARAM(lp) : GET_X_LPARAM(lp);
      // An arrow is as long as the bar is thick, but at most half the length. A vertical bar 16
      // wide and 100 high has arrows at 0 to 15 and 84 to 99; between them, a click above 50 pages
      // up and the rest pages down.
      int arrow = std::min(vert ? r.right : r.bottom, len / 2);
      UINT code = at < arrow ? SB_LINEUP : at >= len - arrow ? SB_LINEDOWN : (at < len / 2 ? SB_PAGEUP : SB_PAGEDOWN);
      HWND p = GetParent(w);
      if (p) {
        SendMessage(p, vert ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(static_cast<WORD>(code), 0), reinterpret_cast<LPARAM>(w));
        // The scroll code is followed at once by the end code, so a parent that waits for the end
        // of a scroll gets it for each click.
        SendMessage(p, vert ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(w));
      }
      return 0;
    }
    case WM_PRINTCLIENT:
    case WM_PAINT: {
      TPaintDC pdc(w, msg, wp);
      HDC dc = pdc;
      RECT r;
      GetClientRect(w, &r);
      PaintScrollBarInto(w, dc, CtlBar(w), r);
      return 0;
    }
  }
  return DefWindowProc(w, msg, wp, lp);
}

// Turns closing a dialog into its Cancel command, so one handler serves both the close box and the
// Cancel button. The window is not destroyed here.
LRESULT DialogProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CLOSE) {
    SendMessage(w, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    return 0;
  }
  return DefWindowProc(w, msg, wp, lp);
}

}  // namespace

void RegisterStandardClasses() {
  static bool done = false;
  if (done) return;
  // Set before the loop because GetClassInfo and RegisterClass both call this function first;
  // without the flag they would recurse without end.
  done = true;
  struct Def { const char* Name; WNDPROC Proc; int Brush; UINT Style; } defs[] = {
      {"BUTTON", ButtonProc, COLOR_BTNFACE + 1, CS_DBLCLKS | CS_PARENTDC},
      {"STATIC", StaticProc, COLOR_BTNFACE + 1, CS_PARENTDC},
      {"SCROLLBAR", ScrollBarProc, COLOR_SCROLLBAR + 1, CS_DBLCLKS},
      {"#32770", DialogProc, COLOR_BTNFACE + 1, CS_DBLCLKS | CS_SAVEBITS},
  };
  for (const Def& d : defs) {
    WNDCLASSA wc{};
    wc.style = d.Style;
    wc.lpfnWndProc = d.Proc;
    // A class background may be a system colour index plus one instead of a brush handle, which is
    // why the table adds 1 to each colour.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(d.Brush));
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = d.Name;
    WNDCLASSA existing;
    if (!GetClassInfo(nullptr, d.Name, &existing)) RegisterClass(&wc);
  }
  RegisterMdiClientClass();
}
