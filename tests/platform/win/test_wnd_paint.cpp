// Window manager: painting, update regions, clipping by children, siblings and window
// regions, scrolling, the non-client area (hit-testing, frames, scroll bars and their tracking
// loop, system commands), rendering to PNG, cursors from files.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/win/gdi_surface.h"
#include "platform/win/pngsnap.h"
#include "tests/platform/win/wnd_test_util.h"

namespace {

// Paints the client area of w with one colour in WM_PAINT.
void PaintSolid(HWND w, COLORREF c) {
  // The handler captures nothing and looks the colour up while painting. Calling PaintSolid again
  // changes the colour but invalidates nothing; a window already painted needs InvalidateRect to
  // show it.
  static std::map<HWND, COLORREF> colours;
  colours[w] = c;
  Handlers()[w] = [](HWND h, UINT m, WPARAM, LPARAM, LRESULT*) {
    // Only WM_PAINT is taken; other messages are reported as not handled.
    if (m != WM_PAINT) return false;
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT r;
    GetClientRect(h, &r);
    HBRUSH b = CreateSolidBrush(colours[h]);
    FillRect(dc, &r, b);
    DeleteObject(b);
    EndPaint(h, &ps);
    return true;
  };
}

// Holds a picture of the window taken at construction, and owns the bitmap until the end of the
// scope, so keep it as a local and do not copy it. Several tests invalidate and then render
// without pumping, relying on the rendering to carry out pending paints. At takes coordinates from
// the window's top-left corner, frame included.
struct TRendered {
  HBITMAP Bm;
  explicit TRendered(HWND w) : Bm(RenderWindowToBitmap(w)) {}
  ~TRendered() { DeleteObject(Bm); }
  COLORREF At(int x, int y) const { return PixelOf(Bm, x, y); }
};

}  // namespace

TEST_F(WndTest, PaintComesOnlyWhenTheQueueIsEmptyAndValidates) {
  HWND w = Top(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
  // Uses up the messages and the first paint that creation caused, so that the log and the queue
  // start empty.
  Pump();
  MsgLog().clear();
  InvalidateRect(w, nullptr, TRUE);
  PostMessage(w, WM_USER, 0, 0);
  MSG m;
  // The invalidation came first, yet the posted message is retrieved first: WM_PAINT is not queued
  // but produced from the update region once nothing else is waiting.
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  DispatchMessage(&m);
  // InvalidateRect asked for erasing with TRUE, so BeginPaint in the default handling sends one
  // WM_ERASEBKGND.
  EXPECT_EQ(Logged(WM_ERASEBKGND, w).size(), 1u);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));  // validated by the default paint
  RECT r{10, 10, 20, 30};
  InvalidateRect(w, &r, FALSE);
  RECT u;
  // The window was fully validated before, so the update region is exactly the rectangle just
  // added.
  EXPECT_TRUE(GetUpdateRect(w, &u, FALSE));
  EXPECT_EQ(u, r);
  ValidateRect(w, nullptr);
  EXPECT_FALSE(GetUpdateRect(w, &u, FALSE));
}

TEST_F(WndTest, ParentPaintLeavesChildrenAndSiblingsAboveAlone) {
  HWND a = Top(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
  // The lower child covers 10 to 50 and the upper one 30 to 70 on both axes. So (15, 15) is only
  // in the lower, (65, 65) only in the upper and (35, 35) in both.
  HWND low = Child(a, 10, 10, 40, 40);
  HWND high = Child(a, 30, 30, 40, 40);  // created later: above 'low'
  PaintSolid(a, RGB(255, 0, 0));
  PaintSolid(low, RGB(0, 255, 0));
  PaintSolid(high, RGB(0, 0, 255));
  {
    TRendered r(a);
    EXPECT_EQ(r.At(5, 5), RGB(255, 0, 0));
    EXPECT_EQ(r.At(15, 15), RGB(0, 255, 0));
    EXPECT_EQ(r.At(35, 35), RGB(0, 0, 255));  // the overlap belongs to the upper sibling
    EXPECT_EQ(r.At(65, 65), RGB(0, 0, 255));
  }
  // Repainting the parent and the lower child does not touch the upper one.
  PaintSolid(a, RGB(255, 255, 0));
  PaintSolid(low, RGB(0, 255, 255));
  // The upper child is not invalidated here. Without clipping, the new paints could leave yellow
  // or cyan at (35, 35), where blue is expected.
  InvalidateRect(a, nullptr, TRUE);
  InvalidateRect(low, nullptr, TRUE);
  TRendered r(a);
  EXPECT_EQ(r.At(5, 5), RGB(255, 255, 0));
  EXPECT_EQ(r.At(15, 15), RGB(0, 255, 255));
  EXPECT_EQ(r.At(35, 35), RGB(0, 0, 255));
  // Hiding a child repaints what was below it.
  ShowWindow(high, SW_HIDE);
  // With the upper child gone, (65, 65) falls to the parent and (35, 35) to the lower child, each
  // in its second colour.
  TRendered r2(a);
  EXPECT_EQ(r2.At(65, 65), RGB(255, 255, 0));
  EXPECT_EQ(r2.At(35, 35), RGB(0, 255, 255));
}

TEST_F(WndTest, WindowRegionClipsPaintingAndHitTesting) {
  HWND a = Top(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
  HWND c = Child(a, 0, 0, 60, 60);
  PaintSolid(a, RGB(255, 255, 255));
  PaintSolid(c, RGB(0, 0, 0));
  // The window takes over the region handle, so the test must not delete it. The popup sits at the
  // screen origin without a frame, so the same numbers serve as window, client and screen
  // coordinates below.
  SetWindowRgn(c, CreateEllipticRgn(0, 0, 60, 60), TRUE);
  TRendered r(a);
  EXPECT_EQ(r.At(30, 30), RGB(0, 0, 0));
  EXPECT_EQ(r.At(1, 1), RGB(255, 255, 255));  // corner outside the ellipse
  EXPECT_EQ(WindowFromPoint(POINT{30, 30}), c);
  EXPECT_EQ(WindowFromPoint(POINT{1, 1}), a);
  EXPECT_EQ(SendMessage(c, WM_NCHITTEST, 0, MAKELPARAM(1, 1)), HTNOWHERE);
}

TEST_F(WndTest, NonClientHitTestingFollowsTheFrameLayout) {
  HWND w = Top(100, 100, 300, 200, WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_HSCROLL | WS_VISIBLE);
  SCROLLINFO si;
  // Both bars get a range larger than the page, so there is something to scroll and the bars take
  // part in the layout.
  si.fMask = SIF_RANGE | SIF_PAGE;
  si.nMax = 99;
  si.nPage = 10;
  SetScrollInfo(w, SB_VERT, &si, FALSE);
  SetScrollInfo(w, SB_HORZ, &si, FALSE);
  // Points are screen coordinates for a window covering x 100 to 400 and y 100 to 300. For the
  // scroll bars, 4 steps over the frame and 8 lands inside the bar: 400 - 4 - 8 = 388 for the
  // vertical one.
  struct Case { int x, y; int hit; } cases[] = {
      {150, 150, HTCLIENT},      {150, 110, HTCAPTION},     {100 + 300 - 10, 110, HTCLOSE},
      {101, 150, HTLEFT},        {100 + 298, 150, HTRIGHT},  {150, 101, HTTOP},
      {150, 100 + 198, HTBOTTOM}, {101, 101, HTTOPLEFT},     {100 + 298, 100 + 198, HTBOTTOMRIGHT},
      {100 + 300 - 4 - 8, 170, HTVSCROLL}, {150, 100 + 200 - 4 - 8, HTHSCROLL}, {50, 50, HTNOWHERE},
  };
  for (auto c : cases)
    EXPECT_EQ(SendMessage(w, WM_NCHITTEST, 0, MAKELPARAM(c.x, c.y)), c.hit) << c.x << "," << c.y;
  // A borderless popup has no frame at all: everything is client.
  HWND p = Top(0, 0, 50, 50, WS_POPUP | WS_VISIBLE);
  EXPECT_EQ(SendMessage(p, WM_NCHITTEST, 0, MAKELPARAM(0, 0)), HTCLIENT);
  RECT rc{0, 0, 100, 50};
  // FALSE means no menu. The frame and client edge add 6 on the sides and bottom; the top grows by
  // 32, so the caption accounts for the other 26.
  AdjustWindowRectEx(&rc, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_CLIENTEDGE);
  EXPECT_EQ(rc, (RECT{-6, -32, 106, 56}));
}

TEST_F(WndTest, FrameAndCaptionArePaintedInTheWindowBitmap) {
  HWND w = Top(0, 0, 200, 120, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  PaintSolid(w, RGB(255, 255, 255));
  SetWindowText(w, "Frame");
  TRendered r(w);
  EXPECT_EQ(r.At(100, 8), GetSysColor(COLOR_ACTIVECAPTION) & 0xFFFFFF);
  EXPECT_EQ(r.At(100, 100), RGB(255, 255, 255));
  EXPECT_EQ(r.At(100, 118), GetSysColor(COLOR_3DSHADOW));  // raised outer edge at the bottom
  SetActiveWindow(nullptr);
  // A new visible top-level window takes the activation, so w has to draw its caption in the
  // inactive colour on the next rendering.
  HWND other = Top(300, 0, 50, 50);
  (void)other;
  TRendered r2(w);
  EXPECT_EQ(r2.At(100, 8), GetSysColor(COLOR_INACTIVECAPTION) & 0xFFFFFF);
}

TEST_F(WndTest, ScrollInfoClampsShowsAndHidesTheBar) {
  HWND w = Top(0, 0, 200, 200, WS_POPUP | WS_VISIBLE);
  RECT before;
  GetClientRect(w, &before);
  SCROLLINFO si;
  si.fMask = SIF_ALL;
  si.nMin = 0;
  si.nMax = 65535;
  si.nPage = 1000;
  // Beyond the end on purpose. The last position that still shows a full page is nMax - nPage + 1
  // = 65535 - 1000 + 1 = 64536, and SetScrollInfo returns this clamped value.
  si.nPos = 70000;
  EXPECT_EQ(SetScrollInfo(w, SB_VERT, &si, TRUE), 65535 - 999);
  // Setting a usable range switches the style bit on by itself, and the client area loses the
  // width of the bar.
  EXPECT_TRUE(GetWindowLongPtr(w, GWL_STYLE) & WS_VSCROLL);
  RECT after;
  GetClientRect(w, &after);
  EXPECT_EQ(after.right, before.right - GetSystemMetrics(SM_CXVSCROLL));
  // Only the range is changed; an empty range leaves nothing to scroll, so the bar and its style
  // bit disappear.
  si.fMask = SIF_RANGE;
  si.nMax = 0;
  SetScrollInfo(w, SB_VERT, &si, TRUE);
  EXPECT_FALSE(GetWindowLongPtr(w, GWL_STYLE) & WS_VSCROLL);
  // With SIF_DISABLENOSCROLL an empty range disables the bar instead of hiding it. The bar must
  // first be brought back with a range of 100, and the flag stays in fMask for the second call.
  si.fMask = SIF_RANGE | SIF_DISABLENOSCROLL;
  si.nMax = 100;
  SetScrollInfo(w, SB_VERT, &si, TRUE);
  si.nMax = 0;
  SetScrollInfo(w, SB_VERT, &si, TRUE);
  EXPECT_TRUE(GetWindowLongPtr(w, GWL_STYLE) & WS_VSCROLL);
  SCROLLBARINFO sbi;
  ASSERT_TRUE(GetScrollBarInfo(w, OBJID_VSCROLL, &sbi));
  // rgstate[0] holds the state of the bar as a whole; the later entries are for its parts.
  EXPECT_TRUE(sbi.rgstate[0] & STATE_SYSTEM_UNAVAILABLE);
  EXPECT_EQ(sbi.rcScrollBar.right, 200);
}

TEST_F(WndTest, PostedNcButtonDownOnTheScrollBarRunsTheTrackingLoop) {
  HWND w = Top(0, 0, 200, 220, WS_POPUP | WS_VSCROLL | WS_VISIBLE);
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMax = 99;
  si.nPage = 10;
  si.nPos = 0;
  SetScrollInfo(w, SB_VERT, &si, FALSE);
  SCROLLBARINFO sbi;
  GetScrollBarInfo(w, OBJID_VSCROLL, &sbi);
  int x = (sbi.rcScrollBar.left + sbi.rcScrollBar.right) / 2;
  // The thumb offsets count from the top of the bar, while the posted message needs screen
  // coordinates, so the bar's top is added.
  int thumbY = sbi.rcScrollBar.top + (sbi.xyThumbTop + sbi.xyThumbBottom) / 2;
  EXPECT_EQ(sbi.dxyLineButton, 17);
  // The bar is 220 high and loses two buttons of 17, leaving 186. A page of 10 in a range of 100
  // gives 18.6, cut to 18.
  EXPECT_EQ(sbi.xyThumbBottom - sbi.xyThumbTop, 18);  // 186-pixel track, a tenth of the range
  // As a skinner does: post the button-down; the drag is already queued behind it.
  PostMessage(w, WM_NCLBUTTONDOWN, HTVSCROLL, MAKELPARAM(x, thumbY));
  // The move and the release must be queued before Pump: the tracking loop runs inside the
  // handling of the button-down and reads them from the queue, and the release is what ends it.
  InjectMouseMove(x, thumbY + 100);
  InjectMouseButton(x, thumbY + 100, 0, false);
  Pump();
  std::vector<std::pair<WORD, WORD>> seq;
  for (auto& l : Logged(WM_VSCROLL, w)) seq.push_back({LOWORD(l.W), HIWORD(l.W)});
  // 100 pixels of a 168-pixel travel over positions 0..90.
  std::vector<std::pair<WORD, WORD>> want{{SB_THUMBTRACK, 53}, {SB_THUMBPOSITION, 53}, {SB_ENDSCROLL, 0}};
  // The travel is 186 - 18 = 168, so the position is 100 * 90 / 168 = 53.57, cut to 53. It arrives
  // in the high word of wParam, with the scroll code in the low word.
  EXPECT_EQ(seq, want);
  EXPECT_EQ(GetCapture(), nullptr);
  // A click on the track below the thumb pages down.
  MsgLog().clear();
  // 30 above the bottom clears the lower button of 17. The window never stored the dragged
  // position, so the thumb is back at the top and this point lies below it. The queued release
  // keeps it to one page.
  PostMessage(w, WM_NCLBUTTONDOWN, HTVSCROLL, MAKELPARAM(x, sbi.rcScrollBar.bottom - 30));
  InjectMouseButton(x, sbi.rcScrollBar.bottom - 30, 0, false);
  Pump();
  seq.clear();
  for (auto& l : Logged(WM_VSCROLL, w)) seq.push_back({LOWORD(l.W), HIWORD(l.W)});
  EXPECT_EQ(seq, (std::vector<std::pair<WORD, WORD>>{{SB_PAGEDOWN, 0}, {SB_ENDSCROLL, 0}}));
}

TEST_F(WndTest, CaptionDragMovesTheWindowAndCloseButtonCloses) {
  HWND w = Top(100, 100, 200, 150, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  InjectMouseButton(150, 110, 0, true);  // on the caption
  // The pointer moves by (30, 30), and the window must follow by the same offset with its size
  // unchanged.
  InjectMouseMove(180, 140);
  InjectMouseButton(180, 140, 0, false);
  Pump();
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r, (RECT{130, 130, 330, 280}));
  EXPECT_EQ(Logged(WM_ENTERSIZEMOVE, w).size(), 1u);
  // Dragging the right border resizes, down to the minimum tracking size.
  InjectMouseButton(329, 200, 0, true);
  // The border is dragged 229 pixels to the left, more than the window's width of 200, so without
  // the limit the width would be negative.
  InjectMouseMove(100, 200);
  InjectMouseButton(100, 200, 0, false);
  Pump();
  GetWindowRect(w, &r);
  EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXMINTRACK));
  // The default handling turns SC_CLOSE into WM_CLOSE, which destroys the window.
  SendMessage(w, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(WndTest, ScrollWindowMovesPixelsAndInvalidatesTheUncoveredStrip) {
  HWND w = Top(0, 0, 100, 100, WS_POPUP | WS_VISIBLE);
  PaintSolid(w, RGB(255, 255, 255));
  {
    // Rendering once paints the window white and empties its update region, so the region read
    // later comes from the scroll alone.
    TRendered r(w);
  }
  HDC dc = GetDC(w);
  RECT band{0, 40, 100, 50};
  HBRUSH b = CreateSolidBrush(RGB(0, 0, 255));
  // Drawn outside WM_PAINT, so the paint handler knows nothing of the band. It can appear in the
  // final picture only if its pixels were moved and not painted again.
  FillRect(dc, &band, b);
  DeleteObject(b);
  ReleaseDC(w, dc);
  RECT upd;
  // Moving up by 20 takes the band from rows 40 to 50 to rows 20 to 30 and uncovers rows 80 to 100
  // at the bottom.
  ScrollWindowEx(w, 0, -20, nullptr, nullptr, nullptr, &upd, SW_INVALIDATE);
  EXPECT_EQ(upd, (RECT{0, 80, 100, 100}));
  RECT u;
  GetUpdateRect(w, &u, FALSE);
  EXPECT_EQ(u, upd);
  // Drops the pending paint, so the rendering below shows the scrolled pixels themselves.
  ValidateRect(w, nullptr);
  TRendered r(w);
  EXPECT_EQ(r.At(50, 25), RGB(0, 0, 255));
  // Row 45 was inside the old band; it now shows what was at row 65.
  EXPECT_EQ(r.At(50, 45), RGB(255, 255, 255));
}

TEST_F(WndTest, RenderedWindowSavesAsPng) {
  HWND w = Top(0, 0, 120, 80, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  // The process id keeps test processes running at the same time out of each other's directory.
  auto dir = std::filesystem::temp_directory_path() / ("orv_wnd_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "w.png").string();
  ASSERT_TRUE(SaveWindowToPng(w, path));
  HBITMAP back = LoadPngToBitmap(path);
  ASSERT_TRUE(back);
  TRendered r(w);
  // PNG is lossless, so the loaded picture is compared with a fresh rendering at tolerance 0.
  EXPECT_EQ(ComparePixels(*GetBitmapSurface(back), *GetBitmapSurface(r.Bm), 0), 0);
  DeleteObject(back);
  ShowWindow(w, SW_HIDE);
  EXPECT_FALSE(SaveWindowToPng(w, path));  // hidden windows have nothing to show
  std::filesystem::remove_all(dir);
}

TEST_F(WndTest, CursorsLoadFromCurFilesAndBadFilesFail) {
  auto dir = std::filesystem::temp_directory_path() / ("orv_cur_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // A 2x2 1-bit cursor with hot spot (1, 0): colour rows black/white, AND mask all opaque.
  std::vector<uint8_t> f = {0, 0, 2, 0, 1, 0,               // directory: type 2, one image
                            2, 2, 2, 0, 1, 0, 0, 0, 0, 0, 0, 0, 22, 0, 0, 0};
  // Header 40, palette 8, colour rows 8 and mask rows 8 make 64 bytes. This fits in the low byte
  // of the size field, which starts at byte 14: 6 of the directory header plus 8 into the entry.
  // The image offset 22 is likewise 6 + 16.
  uint32_t size = 40 + 8 + 8 + 8;
  f[14] = static_cast<uint8_t>(size);
  std::vector<uint8_t> hdr(40, 0);
  hdr[0] = 40;
  hdr[4] = 2;
  // The height in the bitmap header counts the colour rows and the mask rows together, so 2
  // becomes 4.
  hdr[8] = 4;  // height doubled
  hdr[12] = 1;
  hdr[14] = 1;
  f.insert(f.end(), hdr.begin(), hdr.end());
  uint8_t pal[8] = {0, 0, 0, 0, 255, 255, 255, 0};
  f.insert(f.end(), pal, pal + 8);
  // Rows are stored bottom-up and padded to 4 bytes, with the leftmost pixel in the highest bit:
  // 0x40 is 0 1 and 0x80 is 1 0. An index of 1 picks the palette's white.
  uint8_t xorBits[8] = {0x40, 0, 0, 0, 0x80, 0, 0, 0};  // bottom row: 0 1, top row: 1 0
  f.insert(f.end(), xorBits, xorBits + 8);
  uint8_t andBits[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  f.insert(f.end(), andBits, andBits + 8);
  // In a cursor's directory entry, the two bytes at offset 4 hold the hot spot's x, where an icon
  // has its planes.
  f[6 + 4] = 1;  // hot spot x
  std::string path = (dir / "c.cur").string();
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // loaded.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
  HCURSOR c = LoadCursorFromFile(path.c_str());
  ASSERT_TRUE(c);
  TCursorInfo info;
  ASSERT_TRUE(GetCursorInfoOf(c, &info));
  EXPECT_EQ(info.Width, 2);
  EXPECT_EQ(info.Height, 2);
  EXPECT_EQ(info.HotX, 1);
  EXPECT_EQ(info.Pixels[0], 0xFFFFFFFFu);  // top-left white
  EXPECT_EQ(info.Pixels[1], 0xFF000000u);
  // The loaded pixels run top-down, so index 3 is the bottom-right pixel, the 1 of the bottom row.
  EXPECT_EQ(info.Pixels[3], 0xFFFFFFFFu);
  std::ofstream(dir / "bad.cur") << "not a cursor";
  EXPECT_EQ(LoadCursorFromFile((dir / "bad.cur").string().c_str()), nullptr);
  EXPECT_EQ(LoadCursorFromFile((dir / "missing.cur").string().c_str()), nullptr);
  EXPECT_TRUE(LoadCursor(nullptr, IDC_HAND));
  // System cursors are shared: loading one twice gives the same handle, and only the cursor from
  // the file is destroyed below.
  EXPECT_EQ(LoadCursor(nullptr, IDC_HAND), LoadCursor(nullptr, IDC_HAND));
  DestroyCursor(c);
  std::filesystem::remove_all(dir);
}

TEST_F(WndTest, LockedWindowAndItsChildrenPaintOnlyAfterUnlocking) {
  HWND top = Top(10, 10, 200, 150);
  HWND child = Child(top, 10, 10, 50, 40);
  HWND other = Top(300, 10, 100, 100);
  PaintSolid(top, RGB(255, 0, 0));
  PaintSolid(child, RGB(0, 0, 255));
  // Both windows must be painted before the lock, so that there is an old picture to compare with.
  Pump();
  {
    TRendered r(top);
    EXPECT_EQ(r.At(150, 100), RGB(255, 0, 0));
  }
  ASSERT_TRUE(LockWindowUpdate(top));
  EXPECT_FALSE(LockWindowUpdate(other));  // one lock at a time
  MsgLog().clear();
  PaintSolid(top, RGB(0, 255, 0));
  InvalidateRect(top, nullptr, TRUE);
  InvalidateRect(child, nullptr, TRUE);
  InvalidateRect(other, nullptr, TRUE);
  Pump();
  // UpdateWindow normally paints at once without waiting for the queue, so the lock has to hold
  // back this path as well as Pump.
  UpdateWindow(top);
  UpdateWindow(child);
  EXPECT_TRUE(Logged(WM_PAINT, top).empty());
  EXPECT_TRUE(Logged(WM_PAINT, child).empty());
  EXPECT_EQ(Logged(WM_PAINT, other).size(), 1u);  // other windows paint as usual
  {
    TRendered r(top);
    EXPECT_EQ(r.At(150, 100), RGB(255, 0, 0));  // still the old picture
  }
  ASSERT_TRUE(LockWindowUpdate(nullptr));
  Pump();
  // The areas invalidated during the lock were kept, and each window catches up with a single
  // WM_PAINT.
  EXPECT_EQ(Logged(WM_PAINT, top).size(), 1u);
  EXPECT_EQ(Logged(WM_PAINT, child).size(), 1u);
  {
    TRendered r(top);
    RECT c;
    GetClientRect(top, &c);
    POINT p{150, 100};
    ClientToScreen(top, &p);
    RECT w;
    GetWindowRect(top, &w);
    // The bitmap starts at the window's corner, not the client's, so the client point goes through
    // screen coordinates and the window origin is subtracted.
    EXPECT_EQ(r.At(p.x - w.left, p.y - w.top), RGB(0, 255, 0));
  }
  EXPECT_TRUE(LockWindowUpdate(other));  // free again
  EXPECT_TRUE(LockWindowUpdate(nullptr));
}

TEST_F(WndTest, DestroyingTheLockedWindowReleasesTheLock) {
  HWND a = Top(10, 10, 100, 100);
  HWND b = Top(200, 10, 100, 100);
  ASSERT_TRUE(LockWindowUpdate(a));
  DestroyWindow(a);
  // Only one lock can exist at a time, so success here shows that destroying the holder released
  // it.
  EXPECT_TRUE(LockWindowUpdate(b));
  MsgLog().clear();
  InvalidateRect(b, nullptr, TRUE);
  Pump();
  // The new lock really covers b: its paint stays pending until the unlock below.
  EXPECT_TRUE(Logged(WM_PAINT, b).empty());
  EXPECT_TRUE(LockWindowUpdate(nullptr));
  Pump();
  EXPECT_EQ(Logged(WM_PAINT, b).size(), 1u);
}

TEST_F(WndTest, DcsOfTheLockedWindowDrawNothingUnlessAskedToIgnoreTheLock) {
  HWND top = Top(10, 10, 200, 150, WS_POPUP | WS_VISIBLE);
  HWND child = Child(top, 100, 10, 50, 40);
  HWND other = Top(300, 10, 100, 100, WS_POPUP | WS_VISIBLE);
  Pump();
  auto fill = [](HDC dc, COLORREF c) {
    RECT r{0, 0, 30, 30};
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
  };
  const COLORREF bg = GetSysColor(COLOR_WINDOW), red = RGB(255, 0, 0);
  ASSERT_TRUE(LockWindowUpdate(top));
  // At is where the filled square's point (5, 5) falls in the top-level window; for the child at
  // (100, 10) that is (105, 15). The order matters: three child cases read the same point, and the
  // one whose red gets through must come after those expecting the background.
  struct TCase {
    const char* Name;
    HWND Wnd;
    std::function<HDC(HWND)> Get;
    POINT At;  // in the top-level window
    bool Reaches;
  } cases[] = {
      {"GetDC on the locked window", top, [](HWND w) { return GetDC(w); }, {5, 5}, false},
      {"GetWindowDC on the locked window", top, [](HWND w) { return GetWindowDC(w); }, {5, 5}, false},
      {"GetDC on a child of the locked window", child, [](HWND w) { return GetDC(w); }, {105, 15}, false},
      {"GetDCEx without the flag", child, [](HWND w) { return GetDCEx(w, nullptr, 0); }, {105, 15}, false},
      {"GetDCEx with DCX_LOCKWINDOWUPDATE", child,
       [](HWND w) { return GetDCEx(w, nullptr, DCX_LOCKWINDOWUPDATE); }, {105, 15}, true},
      {"GetDC on another window", other, [](HWND w) { return GetDC(w); }, {5, 5}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    HDC dc = c.Get(c.Wnd);
    ASSERT_TRUE(dc);
    fill(dc, red);
    ReleaseDC(c.Wnd, dc);
    HWND root = c.Wnd == other ? other : top;
    // The probe needs DCX_LOCKWINDOWUPDATE because the window is still locked, and DCX_WINDOW so
    // that its coordinates start at the window's corner.
    HDC probe = GetDCEx(root, nullptr, DCX_LOCKWINDOWUPDATE | DCX_WINDOW);
    EXPECT_EQ(GetPixel(probe, c.At.x, c.At.y), c.Reaches ? red : bg);
    ReleaseDC(root, probe);
  }
  // Unlocking repaints what the locked windows could not show.
  ASSERT_TRUE(LockWindowUpdate(nullptr));
  Pump();
  HDC probe = GetWindowDC(top);
  // The red that the flagged case left at this point is covered by the repaint after unlocking.
  EXPECT_EQ(GetPixel(probe, 105, 15), bg);
  ReleaseDC(top, probe);
  HDC dc = GetDC(child);
  fill(dc, red);
  ReleaseDC(child, dc);
  probe = GetWindowDC(top);
  EXPECT_EQ(GetPixel(probe, 105, 15), red);  // drawing reaches the surface again
  ReleaseDC(top, probe);
}

// A top-level window's pixels start white, small windows and full-screen ones alike (these come
// from their own mapped block), and a window grown keeps what it showed in the part both sizes
// share, the rest white until painted.
TEST_F(WndTest, AWindowsPixelsStartWhiteAndAGrownWindowKeepsItsOld) {
  // One small and one large size, so that both ways of providing the pixels are covered.
  for (SIZE size : {SIZE{300, 200}, SIZE{1600, 1000}}) {
    SCOPED_TRACE(size.cx);
    HWND w = Top(0, 0, size.cx, size.cy, WS_POPUP);
    // Claims the erase and the paint without drawing, so the surface shows its initial pixels and
    // not a background brush.
    Handlers()[w] = [](HWND h, UINT m, WPARAM, LPARAM, LRESULT* r) {
      if (m == WM_ERASEBKGND) {
        *r = 1;
        return true;
      }
      if (m != WM_PAINT) return false;
      // Without validation the update region would stay and WM_PAINT would keep coming.
      ValidateRect(h, nullptr);  // paints nothing
      return true;
    };
    ShowWindow(w, SW_SHOWNOACTIVATE);
    Pump();
    TGdiSurface* s = GetWindowSurface(w);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->Width, size.cx);
    // Fetches the surface anew on each call, because growing the window may replace it; s is used
    // only before the resize. The top byte is masked off, leaving red, green and blue.
    auto at = [&](int x, int y) {
      uint32_t v;
      std::memcpy(&v, GetWindowSurface(w)->Row(y) + x * 4, 4);
      return v & 0xFFFFFF;
    };
    long notWhite = 0;
    for (int y = 0; y < size.cy; ++y)
      for (int x = 0; x < size.cx; ++x) notWhite += at(x, y) != 0xFFFFFF;
    EXPECT_EQ(notWhite, 0);
    HDC dc = GetDC(w);
    HBRUSH b = CreateSolidBrush(RGB(10, 20, 30));
    RECT corner{0, 0, 50, 40};
    FillRect(dc, &corner, b);
    DeleteObject(b);
    ReleaseDC(w, dc);
    // SWP_NOMOVE makes the two zeros for the position count for nothing; only the size changes.
    SetWindowPos(w, nullptr, 0, 0, size.cx + 120, size.cy + 80, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Pump();
    EXPECT_EQ(GetWindowSurface(w)->Width, size.cx + 120);
    // Surface pixels read as 0xRRGGBB, so RGB(10, 20, 30) is 0x0A141E, in the opposite byte order
    // to a COLORREF. (49, 39) is the last pixel of the 50 by 40 corner and (50, 39) the first
    // beyond it.
    EXPECT_EQ(at(0, 0), 0x0A141Eu);
    EXPECT_EQ(at(49, 39), 0x0A141Eu);
    EXPECT_EQ(at(50, 39), 0xFFFFFFu);
    EXPECT_EQ(at(size.cx + 119, size.cy + 79), 0xFFFFFFu);
    DestroyWindow(w);
  }
}
