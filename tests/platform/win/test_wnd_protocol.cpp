// Window manager: the message protocol of the non-client area (WM_NCCALCSIZE, default hit
// testing), size limits and maximising, window DCs with regions, WM_PRINT, activation, and the
// smaller rules (captions, fErase, WM_MOVE, window regions, caption buttons, destroyed children,
// the call hook, non-client metrics). Each test records the messages a window gets and compares
// them with the expected sequence, or reads the pixels.
#include <thread>

#include "tests/platform/win/wnd_test_util.h"

namespace {

// Drives real windows through Win32 calls and injected mouse input, then checks the logged
// messages or the rendered pixels against fixed expectations. Window procedures append each
// message to one shared log, which the tests clear just before the step under test, so a missing
// or misplaced clear changes the expected sequence. Per-window behaviour is plugged in through a
// handler map keyed by window handle, so a handler can only be installed after creation and does
// not see the creation messages. Expected rectangles assume fixed metrics: a sizing frame of 4
// pixels, a caption of 26 and a thin border of 1.
class WndProtocolTest : public WndTest {};

using TSeq = std::vector<std::pair<HWND, UINT>>;

// The (window, message) pairs of the log, limited to the listed messages.
TSeq Recorded(std::initializer_list<UINT> only) {
  // Log order and repeats are kept; only the filtering depends on the list, so the order inside
  // the list does not matter.
  TSeq out;
  for (auto& l : MsgLog())
    if (std::find(only.begin(), only.end(), l.Msg) != only.end()) out.push_back({l.Wnd, l.Msg});
  return out;
}

// Drops the handle from the pairs, for tests that care about the order of messages within a single
// window.
std::vector<UINT> MessagesOf(HWND w, std::initializer_list<UINT> only) {
  std::vector<UINT> out;
  for (auto& [wnd, msg] : Recorded(only))
    if (wnd == w) out.push_back(msg);
  return out;
}

RECT WindowRectOf(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  return r;
}

RECT ClientOf(HWND w) {
  RECT r;
  GetClientRect(w, &r);
  return r;
}

// What a WM_NCCALCSIZE handler was given.
struct TCalcSeen {
  // With wParam FALSE only this field is filled; the rectangles and the position stay zero because
  // lParam is then a plain RECT and not the larger structure.
  WPARAM W = 0;
  RECT New{}, Old{}, OldClient{};
  WINDOWPOS Pos{};
};

// A class whose procedure insets the client area by 5 pixels on every side, but only when
// WM_NCCALCSIZE comes with wParam TRUE; it records what it saw. It never calls the default
// procedure for WM_NCCALCSIZE.
std::vector<TCalcSeen>& CalcSeen() {
  // Shared by every window of the inset class, so a test clears it before each step and reads
  // entry 0 as the first call of that step.
  static std::vector<TCalcSeen> v;
  return v;
}

// Logs the message itself because this class has its own procedure. Returning 0 for WM_NCCALCSIZE
// makes the edited rectangle the client area, with no frame taken off.
LRESULT InsetProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  MsgLog().push_back({w, m, wp, lp});
  if (m == WM_NCCALCSIZE) {
    TCalcSeen seen;
    seen.W = wp;
    if (wp) {
      auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(lp);
      // Copied before the inset below, so New holds the proposed window rectangle and not the
      // reduced client rectangle.
      seen.New = p->rgrc[0];
      seen.Old = p->rgrc[1];
      seen.OldClient = p->rgrc[2];
      if (p->lppos) seen.Pos = *p->lppos;
      // On input rgrc[0] is the window rectangle, on return it is the client rectangle. For
      // example {30, 40, 330, 240} becomes {35, 45, 325, 235}, a client area of 290 by 190.
      InflateRect(&p->rgrc[0], -5, -5);
    }
    CalcSeen().push_back(seen);
    return 0;
  }
  return DefWindowProc(w, m, wp, lp);
}

void RegisterInsetClass() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = InsetProc;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = "OrvInset";
  RegisterClass(&wc);
}

// ---- 1. WM_NCCALCSIZE ----

TEST_F(WndProtocolTest, NcCalcSizeComesWithParametersInParentCoordinates) {
  RegisterInsetClass();
  // The store outlives a single test, so entries of earlier windows would spoil the count of one
  // below.
  CalcSeen().clear();
  HWND top = CreateWindowEx(0, "OrvInset", "t", WS_OVERLAPPEDWINDOW, 30, 40, 300, 200, nullptr,
                            nullptr, nullptr, nullptr);
  ASSERT_TRUE(top);
  ASSERT_EQ(CalcSeen().size(), 1u);
  EXPECT_EQ(CalcSeen()[0].W, WPARAM(TRUE));
  EXPECT_EQ(CalcSeen()[0].New, (RECT{30, 40, 330, 240}));  // screen coordinates
  EXPECT_EQ(ClientOf(top), (RECT{0, 0, 290, 190}));        // the handler's inset, not the frame

  // A popup without a frame at the screen origin makes the parent's client coordinates equal to
  // screen coordinates, which keeps the numbers below simple.
  HWND parent = Top(0, 0, 400, 300, WS_POPUP | WS_VISIBLE);
  CalcSeen().clear();
  HWND child = CreateWindowEx(0, "OrvInset", "c", WS_CHILD | WS_VISIBLE, 10, 20, 100, 50, parent,
                              nullptr, nullptr, nullptr);
  ASSERT_EQ(CalcSeen().size(), 1u);
  EXPECT_EQ(CalcSeen()[0].New, (RECT{10, 20, 110, 70}));  // the parent's client coordinates
  // The child sits at 10, 20 and its handler insets by 5, so client point 0, 0 lands at 15, 25.
  POINT origin{0, 0};
  ClientToScreen(child, &origin);
  EXPECT_EQ(origin, (POINT{15, 25}));

  // Each change that asks for it: the new rectangle, the old one and the old client area.
  struct Case {
    // The cases build on each other and must run in this order: the size step leaves {10, 20, 130,
    // 80}, the move shifts that to {12, 22, 132, 82}, and the later cases expect this as their old
    // rectangle.
    const char* name;
    std::function<void()> act;
    // A pure move expects 0 calls, since the client area only shifts along with the window; the
    // three rectangles of that case are then unused.
    size_t calls;
    RECT newRect, oldRect, oldClient;
  } cases[] = {
      {"size",
       [&] { SetWindowPos(child, nullptr, 0, 0, 120, 60, SWP_NOMOVE | SWP_NOZORDER); },
       1,
       {10, 20, 130, 80},
       {10, 20, 110, 70},
       {15, 25, 105, 65}},
      {"move only",
       [&] { SetWindowPos(child, nullptr, 12, 22, 0, 0, SWP_NOSIZE | SWP_NOZORDER); },
       0,
       {},
       {},
       {}},
      {"frame changed",
       [&] {
         SetWindowPos(child, nullptr, 0, 0, 0, 0,
                      SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
       },
       1,
       {12, 22, 132, 82},
       {12, 22, 132, 82},
       {17, 27, 127, 77}},
      {"move and size",
       [&] { MoveWindow(child, 0, 0, 50, 40, TRUE); },
       1,
       {0, 0, 50, 40},
       {12, 22, 132, 82},
       {17, 27, 127, 77}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    CalcSeen().clear();
    c.act();
    // Must be an ASSERT, because entry 0 is read next and an empty vector would be indexed out of
    // range.
    ASSERT_EQ(CalcSeen().size(), c.calls);
    if (!c.calls) continue;
    EXPECT_EQ(CalcSeen()[0].W, WPARAM(TRUE));
    EXPECT_EQ(CalcSeen()[0].New, c.newRect);
    EXPECT_EQ(CalcSeen()[0].Old, c.oldRect);
    EXPECT_EQ(CalcSeen()[0].OldClient, c.oldClient);
    EXPECT_EQ(CalcSeen()[0].Pos.hwnd, child);
    // Also holds for the frame change, which passes a width of 0 with SWP_NOSIZE: the handler has
    // to see the current width, 132 - 12 = 120, and not the ignored argument.
    EXPECT_EQ(CalcSeen()[0].Pos.cx, c.newRect.right - c.newRect.left);
    RECT cr = ClientOf(child);
    // The inset takes 5 pixels from both sides, so a window 120 wide has a client width of 110.
    EXPECT_EQ(cr.right, c.newRect.right - c.newRect.left - 10);
    EXPECT_EQ(cr.bottom, c.newRect.bottom - c.newRect.top - 10);
  }
}

TEST_F(WndProtocolTest, DefaultNcCalcSizeTakesEitherForm) {
  HWND w = Top(100, 50, 300, 200, WS_OVERLAPPEDWINDOW);
  NCCALCSIZE_PARAMS p{};
  p.rgrc[0] = {100, 50, 400, 250};
  // Sending the message directly only runs the calculation on the caller's rectangle. The top edge
  // loses frame and caption, 50 + 4 + 26 = 80, the other edges only the frame, such as 400 - 4 =
  // 396.
  SendMessage(w, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p));
  EXPECT_EQ(p.rgrc[0], (RECT{104, 80, 396, 246}));  // frame 4, caption 26
  // With wParam FALSE the same RECT is both input and result; starting at 0, 0 it shows the bare
  // offsets 4 and 30.
  RECT plain{0, 0, 300, 200};
  SendMessage(w, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&plain));
  EXPECT_EQ(plain, (RECT{4, 30, 296, 196}));
}

// ---- 2. Default hit testing ----

TEST_F(WndProtocolTest, HitTestingAnswersFromTheRealClientArea) {
  // A captioned, sizable window whose handler takes the whole window as its client area.
  HWND w = Top(0, 0, 300, 200, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  Handlers()[w] = [](HWND, UINT m, WPARAM wp, LPARAM, LRESULT* r) {
    if (m != WM_NCCALCSIZE || !wp) return false;
    *r = 0;  // the rectangle stays: all client
    return true;
  };
  // The handler was installed after creation, when the client area had already been computed.
  // SWP_FRAMECHANGED forces a new WM_NCCALCSIZE although neither position nor size changes.
  SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  EXPECT_EQ(ClientOf(w), (RECT{0, 0, 300, 200}));
  // The points lie where the style would put a caption, a corner and a sizing border, yet they
  // must answer HTCLIENT because the client area covers the window. Only x = 400, beyond the width
  // of 300, is outside.
  struct Case {
    POINT p;
    LRESULT hit;
  } all[] = {
      {{150, 10}, HTCLIENT}, {{1, 1}, HTCLIENT}, {{298, 198}, HTCLIENT}, {{400, 10}, HTNOWHERE}};
  for (auto& c : all)
    EXPECT_EQ(SendMessage(w, WM_NCHITTEST, 0, MAKELPARAM(c.p.x, c.p.y)), c.hit)
        << c.p.x << "," << c.p.y;
  // A handler that keeps a band of 20 pixels on top for itself: that band is no client area.
  Handlers()[w] = [](HWND, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
    if (m != WM_NCCALCSIZE || !wp) return false;
    // The window is at the screen origin, so its client area now starts at y = 20: the probe at y
    // = 10 falls in the band, the one at y = 30 below it.
    reinterpret_cast<NCCALCSIZE_PARAMS*>(lp)->rgrc[0].top += 20;
    *r = 0;
    return true;
  };
  SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  // Only HTCLIENT is ruled out here; which non-client code the band answers with is left open.
  EXPECT_NE(SendMessage(w, WM_NCHITTEST, 0, MAKELPARAM(150, 10)), HTCLIENT);
  EXPECT_EQ(SendMessage(w, WM_NCHITTEST, 0, MAKELPARAM(150, 30)), HTCLIENT);
}

// ---- 3. WM_GETMINMAXINFO ----

TEST_F(WndProtocolTest, MinMaxInfoComesFirstAndLimitsSetWindowPos) {
  // Limits of 150 x 100 to 300 x 200.
  auto limits = [](HWND, UINT m, WPARAM, LPARAM lp, LRESULT*) {
    if (m == WM_GETMINMAXINFO) {
      auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
      mm->ptMinTrackSize = {150, 100};
      mm->ptMaxTrackSize = {300, 200};
    }
    return false;
  };
  // Sizable and overlapped windows are limited; a plain popup is not.
  struct Case {
    DWORD style;
    bool limited;
  } cases[] = {{WS_OVERLAPPEDWINDOW, true}, {WS_POPUP | WS_THICKFRAME, true}, {WS_POPUP, false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.style);
    MsgLog().clear();
    HWND w = CreateWindowEx(0, "OrvTest", "m", c.style, 0, 0, 500, 400, nullptr, nullptr, nullptr,
                            nullptr);
    ASSERT_TRUE(w);
    // The size query has to come before WM_NCCREATE, because the limits decide the size the window
    // is created with.
    auto seq = MessagesOf(w, {WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE});
    if (c.limited)
      EXPECT_EQ(seq, (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE}));
    else
      EXPECT_EQ(seq, (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE}));
    // Installed only now, so creation ran without these limits and the log above shows plain
    // creation.
    Handlers()[w] = limits;
    struct Move {
      // One request above the maximum, one below the minimum and one between: 500 x 500 is cut to
      // 300 x 200, 50 x 50 is raised to 150 x 100, and 200 x 150 passes unchanged.
      int cx, cy, wantCx, wantCy;
    } moves[] = {{500, 500, 300, 200}, {50, 50, 150, 100}, {200, 150, 200, 150}};
    for (auto& mv : moves) {
      MsgLog().clear();
      SetWindowPos(w, nullptr, 0, 0, mv.cx, mv.cy, SWP_NOMOVE | SWP_NOZORDER);
      RECT r = WindowRectOf(w);
      EXPECT_EQ(r.right - r.left, c.limited ? mv.wantCx : mv.cx);
      EXPECT_EQ(r.bottom - r.top, c.limited ? mv.wantCy : mv.cy);
      // A limited window is asked once per SetWindowPos, even when the requested size already
      // fits; the plain popup is not asked at all.
      EXPECT_EQ(Logged(WM_GETMINMAXINFO, w).size(), c.limited ? 1u : 0u);
    }
    DestroyWindow(w);
  }
  // The default limits hold at creation: an overlapped window is never smaller than them.
  HWND tiny = Top(0, 0, 20, 10, WS_OVERLAPPEDWINDOW);
  RECT r = WindowRectOf(tiny);
  EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXMINTRACK));
  EXPECT_EQ(r.bottom - r.top, GetSystemMetrics(SM_CYMINTRACK));
}

TEST_F(WndProtocolTest, MaximizePutsTheFrameOutsideTheWorkAreaWithOneWmSize) {
  RECT wa;
  SystemParametersInfo(SPI_GETWORKAREA, 0, &wa, 0);
  struct Case {
    DWORD style;
    // Pixels by which the maximised window hangs over each edge of the work area: 4 for a sizing
    // frame, 3 for a caption without one, 0 without a frame.
    int frame;
  } cases[] = {{WS_OVERLAPPEDWINDOW | WS_VISIBLE, 4},
               {WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 3},
               {WS_POPUP | WS_VISIBLE, 0}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.style);
    HWND w = Top(50, 60, 300, 200, c.style);
    MsgLog().clear();
    ShowWindow(w, SW_MAXIMIZE);
    RECT want = wa;
    // Positive amounts grow the rectangle, so the left and top edges move outwards to smaller
    // coordinates and the right and bottom edges to larger ones.
    InflateRect(&want, c.frame, c.frame);
    EXPECT_EQ(WindowRectOf(w), want);
    auto sizes = Logged(WM_SIZE, w);
    // Exactly one message: a second WM_SIZE would mean the change of state and the change of size
    // were reported separately.
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].W, WPARAM(SIZE_MAXIMIZED));
    // The low word of lParam is the new client width, so the message must already carry the final
    // layout.
    EXPECT_EQ(LOWORD(sizes[0].L), ClientOf(w).right);
    EXPECT_GE(Logged(WM_GETMINMAXINFO, w).size(), 1u);
    // The client area starts inside the work area: left at its edge.
    POINT o{0, 0};
    ClientToScreen(w, &o);
    // The overhang and the frame cancel out, for example wa.left - 4 + 4. The y coordinate is not
    // compared because a caption pushes the client area further down.
    EXPECT_EQ(o.x, wa.left);
    MsgLog().clear();
    ShowWindow(w, SW_RESTORE);
    // The position from before maximising must come back: 50 + 300 = 350 and 60 + 200 = 260.
    EXPECT_EQ(WindowRectOf(w), (RECT{50, 60, 350, 260}));
    sizes = Logged(WM_SIZE, w);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].W, WPARAM(SIZE_RESTORED));
    DestroyWindow(w);
  }
  // The window's own answer places it.
  HWND w = Top(50, 60, 300, 200);
  Handlers()[w] = [](HWND, UINT m, WPARAM, LPARAM lp, LRESULT*) {
    if (m == WM_GETMINMAXINFO) {
      auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
      // Position and size together replace the work area: 100 + 640 = 740 and 100 + 480 = 580.
      mm->ptMaxPosition = {100, 100};
      mm->ptMaxSize = {640, 480};
    }
    return false;
  };
  ShowWindow(w, SW_MAXIMIZE);
  EXPECT_EQ(WindowRectOf(w), (RECT{100, 100, 740, 580}));
}

// ---- 4. Window DCs ----

// The documented frame painter: GetDCEx with WM_NCPAINT's wParam, filling all it may in red.
bool PaintsFrameRed(HWND h, UINT m, WPARAM wp, LPARAM, LRESULT* r) {
  if (m != WM_NCPAINT) return false;
  // The wParam is handed over as the clip region unchanged. The tests send both a real region and
  // the value 1, which stands for the whole window, so this call has to cope with either.
  HDC dc = GetDCEx(h, reinterpret_cast<HRGN>(wp), DCX_WINDOW | DCX_INTERSECTRGN);
  // Window coordinates matching the 120 x 80 test window; the fill covers it fully, so any pixel
  // that does not turn red was clipped by the DC.
  RECT all{0, 0, 120, 80};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(dc, &all, red);
  DeleteObject(red);
  ReleaseDC(h, dc);
  *r = 0;
  return true;
}

TEST_F(WndProtocolTest, NcPaintRegionsAreOnScreenAndOneMeansTheWholeWindow) {
  HWND w = Top(200, 100, 120, 80, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  // Lets outstanding paint messages run before the red painter is installed, so they cannot turn
  // the frame red on their own.
  Pump();
  Handlers()[w] = PaintsFrameRed;
  // Renders the window again on each call and frees the bitmap, so results reflect the drawing
  // done so far. Points are relative to the window's top left corner.
  auto pixels = [&](std::initializer_list<POINT> pts) {
    HBITMAP bm = RenderWindowToBitmap(w);
    std::vector<COLORREF> v;
    for (POINT p : pts) v.push_back(PixelOf(bm, p.x, p.y));
    DeleteObject(bm);
    return v;
  };
  const COLORREF red = RGB(255, 0, 0);
  SendMessage(w, WM_NCPAINT, 1, 0);
  // Top left corner, caption, last pixel at the bottom right, and a point inside the client area.
  auto v = pixels({{0, 0}, {60, 10}, {119, 79}, {60, 50}});
  EXPECT_EQ(v[0], red);
  EXPECT_EQ(v[1], red);
  EXPECT_EQ(v[2], red);
  EXPECT_EQ(v[3], red);  // the window DC covers the client area too
  // Repaint normally, then a region in screen coordinates: only its square turns red.
  Handlers().erase(w);
  // RDW_UPDATENOW repaints before the call returns, while the handler is absent. Without this the
  // red of the first part would remain and the NE checks below would fail.
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ERASE | RDW_UPDATENOW);
  Handlers()[w] = PaintsFrameRed;
  // The window's screen origin 200, 100 is added to a square from 10 to 20. Right and bottom edges
  // are exclusive, so pixel 19, 19 turns red and 20, 20 does not.
  HRGN rgn = CreateRectRgn(200 + 10, 100 + 10, 200 + 20, 100 + 20);
  SendMessage(w, WM_NCPAINT, reinterpret_cast<WPARAM>(rgn), 0);
  DeleteObject(rgn);
  v = pixels({{10, 10}, {19, 19}, {9, 10}, {20, 20}, {60, 50}});
  EXPECT_EQ(v[0], red);
  EXPECT_EQ(v[1], red);
  EXPECT_NE(v[2], red);
  EXPECT_NE(v[3], red);
  EXPECT_NE(v[4], red);
  // Excluding a screen region leaves it untouched.
  HRGN out = CreateRectRgn(200, 100, 200 + 60, 100 + 80);
  HDC dc = GetDCEx(w, out, DCX_WINDOW | DCX_EXCLUDERGN);
  RECT all{0, 0, 120, 80};
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(dc, &all, blue);
  DeleteObject(blue);
  ReleaseDC(w, dc);
  DeleteObject(out);
  v = pixels({{59, 40}, {60, 40}});
  EXPECT_NE(v[0], RGB(0, 0, 255));
  EXPECT_EQ(v[1], RGB(0, 0, 255));
}

// ---- 5. WM_PRINT / WM_PRINTCLIENT ----

// Paints its client area in a colour of its own (from the window's user data) on WM_PAINT and
// WM_PRINTCLIENT alike, with a black diagonal.
bool PaintsItself(HWND w, UINT m, WPARAM wp, LPARAM, LRESULT* r) {
  if (m != WM_PAINT && m != WM_PRINTCLIENT) return false;
  // Built from the message and its wParam so that the same drawing code serves both messages;
  // WM_PRINTCLIENT passes its target DC in wParam.
  TPaintDC dc(w, m, wp);
  RECT c;
  GetClientRect(w, &c);
  HBRUSH b = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtr(w, GWLP_USERDATA)));
  FillRect(dc, &c, b);
  DeleteObject(b);
  MoveToEx(dc, 0, 0, nullptr);
  // The diagonal depends on origin and size, so a shifted or wrongly clipped client area shows up
  // in the pixel comparison.
  LineTo(dc, c.right, c.bottom);
  *r = 0;
  return true;
}

TEST_F(WndProtocolTest, PrintRendersFrameClientAndChildrenAsTheScreenShowsThem) {
  HWND top = Top(0, 0, 200, 150, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  // This child and the next overlap from 60, 40 to 90, 70 in the parent's client area, so printing
  // them in the wrong order or without clipping would change pixels.
  HWND a = Child(top, 10, 10, 80, 60, WS_CHILD | WS_VISIBLE | WS_BORDER);
  HWND b = Child(top, 60, 40, 80, 60, WS_CHILD | WS_VISIBLE, 2);
  HWND btn = CreateWindowEx(0, "BUTTON", "OK", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 100, 5, 60,
                            24, top, nullptr, nullptr, nullptr);
  // The colours must be stored before the redraw below, since the painter reads them from the user
  // data each time it runs.
  SetWindowLongPtr(top, GWLP_USERDATA, RGB(200, 220, 240));
  SetWindowLongPtr(a, GWLP_USERDATA, RGB(250, 200, 0));
  SetWindowLongPtr(b, GWLP_USERDATA, RGB(0, 160, 90));
  for (HWND h : {top, a, b}) Handlers()[h] = PaintsItself;
  SetActiveWindow(nullptr);  // an inactive caption both ways
  RedrawWindow(top, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ERASE | RDW_ALLCHILDREN);
  // Taken before printing, as the reference image for the comparison.
  HBITMAP screen = RenderWindowToBitmap(top);
  ASSERT_TRUE(screen);
  uint32_t* bits = nullptr;
  HBITMAP printed = NewDib32(200, 150, &bits);
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, printed);
  MsgLog().clear();
  SendMessage(top, WM_PRINT, reinterpret_cast<WPARAM>(mem),
              PRF_NONCLIENT | PRF_CLIENT | PRF_ERASEBKGND | PRF_CHILDREN);
  // A bitmap should not stay selected in a DC that is being deleted, so the old one is put back
  // before the pixels are read.
  SelectObject(mem, old);
  DeleteDC(mem);
  int differ = 0;
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x)
      if (PixelOf(screen, x, y) != PixelOf(printed, x, y)) ++differ;
  EXPECT_EQ(differ, 0);
  // The order: the window's own parts, then the children bottom first.
  TSeq want{{top, WM_PRINT}, {top, WM_ERASEBKGND}, {top, WM_PRINTCLIENT},
            {a, WM_PRINT},   {a, WM_ERASEBKGND},   {a, WM_PRINTCLIENT},
            {b, WM_PRINT},   {b, WM_ERASEBKGND},   {b, WM_PRINTCLIENT}};
  TSeq got;
  // Filtered by window as well, because the push button is also a child and its messages are not
  // part of the expected order.
  for (auto& l : MsgLog())
    if ((l.Wnd == top || l.Wnd == a || l.Wnd == b) &&
        (l.Msg == WM_PRINT || l.Msg == WM_ERASEBKGND || l.Msg == WM_PRINTCLIENT))
      got.push_back({l.Wnd, l.Msg});
  EXPECT_EQ(got, want);
  DeleteObject(screen);
  DeleteObject(printed);

  // The flags choose the parts: the client alone touches no frame pixel and no child.
  struct Case {
    // None of these sets includes PRF_NONCLIENT, so the frame must stay untouched in each case;
    // PRF_CHILDREN passes the remaining flags on, which is why no child erases its background
    // here.
    LPARAM flags;
    TSeq seq;
  } cases[] = {
      {PRF_CLIENT, {{top, WM_PRINT}, {top, WM_PRINTCLIENT}}},
      {PRF_ERASEBKGND, {{top, WM_PRINT}, {top, WM_ERASEBKGND}}},
      {PRF_CLIENT | PRF_CHILDREN,
       {{top, WM_PRINT},
        {top, WM_PRINTCLIENT},
        {a, WM_PRINT},
        {a, WM_PRINTCLIENT},
        {b, WM_PRINT},
        {b, WM_PRINTCLIENT}}},
  };
  for (auto& c : cases) {
    printed = NewDib32(200, 150, &bits);
    // A known fill makes any stray write visible. Element 0 is a corner of the bitmap whichever
    // way its rows run, and so lies on the frame.
    std::fill(bits, bits + 200 * 150, 0x00123456u);
    mem = CreateCompatibleDC(nullptr);
    old = SelectObject(mem, printed);
    MsgLog().clear();
    SendMessage(top, WM_PRINT, reinterpret_cast<WPARAM>(mem), c.flags);
    SelectObject(mem, old);
    DeleteDC(mem);
    got.clear();
    for (auto& l : MsgLog())
      if ((l.Wnd == top || l.Wnd == a || l.Wnd == b) &&
          (l.Msg == WM_PRINT || l.Msg == WM_ERASEBKGND || l.Msg == WM_PRINTCLIENT))
        got.push_back({l.Wnd, l.Msg});
    EXPECT_EQ(got, c.seq) << c.flags;
    EXPECT_EQ(bits[0], 0x00123456u);  // the frame corner stays
    DeleteObject(printed);
  }
  // A hidden window prints nothing under PRF_CHECKVISIBLE.
  ShowWindow(top, SW_HIDE);
  MsgLog().clear();
  HDC scratch = CreateCompatibleDC(nullptr);
  SendMessage(top, WM_PRINT, reinterpret_cast<WPARAM>(scratch), PRF_CHECKVISIBLE | PRF_CLIENT);
  DeleteDC(scratch);
  EXPECT_TRUE(Logged(WM_PRINTCLIENT).empty());
  (void)btn;
}

// ---- 6. Activation ----

TEST_F(WndProtocolTest, ActivationSequencesOnSwitchHideAndDestroy) {
  const std::initializer_list<UINT> kinds{WM_NCACTIVATE, WM_ACTIVATE, WM_ACTIVATEAPP,
                                          WM_KILLFOCUS,  WM_SETFOCUS, WM_DESTROY};
  HWND a = Top(0, 0, 200, 200);
  HWND edit = Child(a, 10, 10, 50, 20);
  // Gives the focus to a child, so the sequences can tell the active window from the focus window.
  SetFocus(edit);
  HWND b = Top(300, 0, 200, 200, WS_OVERLAPPEDWINDOW);
  MsgLog().clear();
  // Switching: the old window is deactivated first and keeps its focus until the new one takes it.
  SetActiveWindow(b);
  // WM_ACTIVATEAPP is in the filter but not in the result: both windows belong to the same
  // application, so its activation does not change.
  EXPECT_EQ(Recorded(kinds), (TSeq{{a, WM_NCACTIVATE},
                                   {a, WM_ACTIVATE},
                                   {b, WM_NCACTIVATE},
                                   {b, WM_ACTIVATE},
                                   {edit, WM_KILLFOCUS},
                                   {b, WM_SETFOCUS}}));
  EXPECT_EQ(Logged(WM_NCACTIVATE, a)[0].W, WPARAM(FALSE));
  EXPECT_EQ(LOWORD(Logged(WM_ACTIVATE, a)[0].W), WA_INACTIVE);
  // Destroying the active window: it is deactivated before it goes and the other takes over.
  MsgLog().clear();
  DestroyWindow(b);
  // Activation and focus have already moved to the other window when WM_DESTROY arrives. The focus
  // goes to the top-level window itself, not back to its child, hence the SetFocus call further
  // down.
  EXPECT_EQ(Recorded(kinds), (TSeq{{b, WM_NCACTIVATE},
                                   {b, WM_ACTIVATE},
                                   {a, WM_NCACTIVATE},
                                   {a, WM_ACTIVATE},
                                   {b, WM_KILLFOCUS},
                                   {a, WM_SETFOCUS},
                                   {b, WM_DESTROY}}));
  EXPECT_EQ(GetActiveWindow(), a);
  // Hiding the last window: the application loses activation and the focus goes.
  SetFocus(edit);
  MsgLog().clear();
  ShowWindow(a, SW_HIDE);
  EXPECT_EQ(
      Recorded(kinds),
      (TSeq{{a, WM_NCACTIVATE}, {a, WM_ACTIVATE}, {a, WM_ACTIVATEAPP}, {edit, WM_KILLFOCUS}}));
  EXPECT_EQ(Logged(WM_ACTIVATEAPP, a)[0].W, WPARAM(FALSE));
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);
  // Showing it again: the application is activated before the window.
  MsgLog().clear();
  ShowWindow(a, SW_SHOW);
  auto seq = Recorded({WM_NCACTIVATE, WM_ACTIVATE, WM_ACTIVATEAPP});
  EXPECT_EQ(seq, (TSeq{{a, WM_ACTIVATEAPP}, {a, WM_NCACTIVATE}, {a, WM_ACTIVATE}}));
  // Destroying the only window: deactivation and WM_ACTIVATEAPP FALSE before WM_DESTROY.
  MsgLog().clear();
  DestroyWindow(a);
  // The parent gets WM_DESTROY before its child, so a parent can still reach its children while
  // handling it.
  EXPECT_EQ(Recorded({WM_NCACTIVATE, WM_ACTIVATE, WM_ACTIVATEAPP, WM_DESTROY}),
            (TSeq{{a, WM_NCACTIVATE},
                  {a, WM_ACTIVATE},
                  {a, WM_ACTIVATEAPP},
                  {a, WM_DESTROY},
                  {edit, WM_DESTROY}}));
}

// ---- 7. The smaller rules ----

TEST_F(WndProtocolTest, SetWindowTextRepaintsOnlyTheCaption) {
  HWND w = Top(0, 0, 200, 120, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  Pump();
  MsgLog().clear();
  SetWindowText(w, "A new caption");
  auto nc = Logged(WM_NCPAINT, w);
  ASSERT_EQ(nc.size(), 1u);
  // The region is the caption bar on the screen.
  RECT box;
  // A value of 1 would mean the whole window; anything larger is a region handle, which shows that
  // the repaint was limited.
  ASSERT_GT(nc[0].W, 1u);
  // Gives any queued paint the chance to arrive, so the empty logs below prove that the client
  // area was not invalidated.
  Pump();
  EXPECT_TRUE(Logged(WM_PAINT, w).empty());
  EXPECT_TRUE(Logged(WM_ERASEBKGND, w).empty());
  EXPECT_FALSE(GetUpdateRect(w, &box, FALSE));
  char text[32];
  GetWindowText(w, text, sizeof text);
  EXPECT_STREQ(text, "A new caption");
}

TEST_F(WndProtocolTest, BeginPaintSaysEraseOnlyWhenAskedAndNotDone) {
  HWND w = Top(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
  Pump();
  // Static because the handler captures nothing. The value -1 is neither TRUE nor FALSE, so it
  // shows when no WM_PAINT arrived.
  static BOOL seen = -1;
  static LRESULT eraseAnswer = 0;
  Handlers()[w] = [](HWND h, UINT m, WPARAM, LPARAM, LRESULT* r) {
    if (m == WM_ERASEBKGND) {
      *r = eraseAnswer;
      return true;
    }
    if (m != WM_PAINT) return false;
    PAINTSTRUCT ps;
    // BeginPaint sends WM_ERASEBKGND when an erase is pending, so the handler is entered again
    // from here and its answer decides fErase.
    BeginPaint(h, &ps);
    seen = ps.fErase;
    EndPaint(h, &ps);
    *r = 0;
    return true;
  };
  struct Case {
    BOOL erase;
    LRESULT answer;
    // TRUE only when an erase was requested and WM_ERASEBKGND answered 0, meaning the painter
    // still has to erase. With an answer of 1 the background counts as done.
    BOOL fErase;
  } cases[] = {{FALSE, 0, FALSE}, {TRUE, 0, TRUE}, {TRUE, 1, FALSE}};
  for (auto& c : cases) {
    seen = -1;
    eraseAnswer = c.answer;
    InvalidateRect(w, nullptr, c.erase);
    UpdateWindow(w);
    EXPECT_EQ(seen, c.fErase) << c.erase << " " << c.answer;
  }
}

TEST_F(WndProtocolTest, WmMoveCarriesTheClientOrigin) {
  HWND top = Top(10, 20, 300, 200, WS_OVERLAPPEDWINDOW);
  auto moves = Logged(WM_MOVE, top);
  ASSERT_EQ(moves.size(), 1u);
  // The message carries the client corner, not the window corner: 10 + 4 = 14, and vertically 20 +
  // 4 + 26 = 50.
  EXPECT_EQ(GET_X_LPARAM(moves[0].L), 10 + 4);
  EXPECT_EQ(GET_Y_LPARAM(moves[0].L), 20 + 4 + 26);
  HWND child = Child(top, 5, 6, 50, 50, WS_CHILD | WS_BORDER);
  moves = Logged(WM_MOVE, child);
  ASSERT_EQ(moves.size(), 1u);
  // For a child the point is in the parent's client coordinates; its border of 1 moves 5, 6 to 6,
  // 7.
  EXPECT_EQ(GET_X_LPARAM(moves[0].L), 6);
  EXPECT_EQ(GET_Y_LPARAM(moves[0].L), 7);
  MsgLog().clear();
  SetWindowPos(child, nullptr, 15, 16, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  moves = Logged(WM_MOVE, child);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(GET_X_LPARAM(moves[0].L), 16);
  EXPECT_EQ(GET_Y_LPARAM(moves[0].L), 17);
}

TEST_F(WndProtocolTest, SetWindowRgnGoesThroughWindowPosMessages) {
  HWND w = Top(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
  struct Case {
    BOOL redraw;
    std::vector<UINT> seq;
  } cases[] = {
      {TRUE, {WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED}},
      {FALSE, {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED}},
  };
  for (auto& c : cases) {
    MsgLog().clear();
    // The system owns the region after a successful call, so it is not deleted here. WM_SIZE and
    // WM_MOVE are in the filter to show that they do not come.
    SetWindowRgn(w, CreateEllipticRgn(0, 0, 100, 100), c.redraw);
    EXPECT_EQ(
        MessagesOf(w, {WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE}),
        c.seq)
        << c.redraw;
  }
}

TEST_F(WndProtocolTest, CaptionButtonsActOnReleaseOverTheButton) {
  // The close button sits at the right end of the caption.
  struct Case {
    const char* name;
    // Offset from the press point. The second case moves from 384, 117 to 324, 157, which is below
    // the caption's end at 130.
    POINT up;
    bool closes;
  } cases[] = {{"released over the button", {0, 0}, true},
               {"released elsewhere", {-60, 40}, false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    HWND w = Top(100, 100, 300, 200, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    Pump();
    RECT wr = WindowRectOf(w);
    // Measured inwards from the frame of 4: 12 pixels left of it, and 13 down, half the caption
    // height of 26.
    POINT btn{wr.right - 4 - 12, wr.top + 4 + 13};
    // Confirms the computed point before clicking; otherwise a change in metrics would look like a
    // fault in the button logic.
    ASSERT_EQ(SendMessage(w, WM_NCHITTEST, 0, MAKELPARAM(btn.x, btn.y)), HTCLOSE);
    MsgLog().clear();
    InjectMouseMove(btn.x, btn.y);
    InjectMouseButton(btn.x, btn.y, 0, true);
    InjectMouseMove(btn.x + c.up.x, btn.y + c.up.y);
    InjectMouseButton(btn.x + c.up.x, btn.y + c.up.y, 0, false);
    Pump();
    auto sys = Logged(WM_SYSCOMMAND, w);
    EXPECT_EQ(sys.size(), c.closes ? 1u : 0u);
    // The command has to travel on through closing to destruction within the same pump, so the
    // handle is invalid afterwards.
    EXPECT_EQ(IsWindow(w) != FALSE, !c.closes);
    if (IsWindow(w)) DestroyWindow(w);
  }
}

TEST_F(WndProtocolTest, DestroyedChildNotifiesItsParentFirstAndHandsTheFocusUp) {
  HWND top = Top(0, 0, 200, 200);
  HWND panel = Child(top, 0, 0, 150, 150);
  HWND edit = Child(panel, 10, 10, 50, 20);
  SetFocus(edit);
  MsgLog().clear();
  DestroyWindow(edit);
  // The focus passes to the direct parent, not to the top-level window, and does so before
  // WM_DESTROY. The hide notice comes with wParam FALSE.
  EXPECT_EQ(Recorded({WM_PARENTNOTIFY, WM_SHOWWINDOW, WM_KILLFOCUS, WM_SETFOCUS, WM_DESTROY,
                      WM_NCDESTROY}),
            (TSeq{{panel, WM_PARENTNOTIFY},
                  {edit, WM_SHOWWINDOW},
                  {edit, WM_KILLFOCUS},
                  {panel, WM_SETFOCUS},
                  {edit, WM_DESTROY},
                  {edit, WM_NCDESTROY}}));
  auto notify = Logged(WM_PARENTNOTIFY, panel);
  EXPECT_EQ(LOWORD(notify[0].W), WM_DESTROY);
  EXPECT_EQ(Logged(WM_SHOWWINDOW, edit)[0].W, WPARAM(FALSE));
  EXPECT_EQ(GetFocus(), panel);
}

// Static storage because a hook procedure is a plain function pointer and cannot capture.
std::vector<WPARAM>& HookFlags() {
  static std::vector<WPARAM> v;
  return v;
}

TEST_F(WndProtocolTest, CallWndProcHookTellsWhoSentTheMessage) {
  HWND w = Top(0, 0, 100, 100, WS_POPUP);
  HHOOK h = SetWindowsHookEx(
      WH_CALLWNDPROC,
      [](int code, WPARAM wp, LPARAM lp) -> LRESULT {
        auto* cwp = reinterpret_cast<CWPSTRUCT*>(lp);
        // Other messages may be sent while the hook is installed, so only the test's own message
        // is recorded.
        if (cwp->message == WM_USER + 7) HookFlags().push_back(wp);
        return CallNextHookEx(nullptr, code, wp, lp);
      },
      nullptr, GetCurrentThreadId());
  HookFlags().clear();
  SendMessage(w, WM_USER + 7, 0, 0);
  std::thread other([w] { SendMessage(w, WM_USER + 7, 0, 0); });
  // Answer the other thread's message from here.
  for (int i = 0; i < 30000 && HookFlags().size() < 2; ++i) {
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  other.join();
  UnhookWindowsHookEx(h);
  // A wParam of 1 marks the message sent by the current thread, 0 the one from the other thread;
  // the first send has finished before the second thread starts.
  EXPECT_EQ(HookFlags(), (std::vector<WPARAM>{1, 0}));
}

TEST_F(WndProtocolTest, NonClientMetricsCaptionHeightIsOneLessThanTheCaptionBar) {
  NONCLIENTMETRICS m;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0));
  // The system metric counts one pixel more than the structure's field, so a caption bar of 26 is
  // reported as 25 here.
  EXPECT_EQ(m.iCaptionHeight, GetSystemMetrics(SM_CYCAPTION) - 1);
  EXPECT_EQ(m.iSmCaptionHeight, GetSystemMetrics(SM_CYSMCAPTION) - 1);
}

}  // namespace
