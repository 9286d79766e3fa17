// Windows: classes, creation and destruction, the tree, styles and long values, text,
// geometry and SetWindowPos, show states, activation, focus, capture and enabling.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include <sys/mman.h>

#include "platform/win/wnd_internal.h"

namespace {

// Keeps the window records and carries out the calls that create, arrange, show, activate and
// destroy them. A handle is the address of its record and counts as valid while it is in the live
// set. Top-level windows hang under one desktop record, own the pixel surface their children
// share, and are mirrored to the display backend when there is one. Most geometry and visibility
// changes funnel into SetWindowPos, which works out client area, repainting, activation and
// messages in a fixed order. Handlers called by SendMessage may destroy the window at hand, so
// validity is tested again after many sends. The window lock covers the shared lists.
std::map<std::string, std::shared_ptr<TWndClass>>& Classes() {
  static std::map<std::string, std::shared_ptr<TWndClass>> c;
  return c;
}
// Class names compare without regard to case, so the map is keyed by the lower-case form; a null
// name becomes the empty key. The cast to unsigned char is needed because tolower is undefined for
// negative values.
std::string ClassKey(LPCSTR name) {
  std::string k = name ? name : "";
  for (char& ch : k) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return k;
}
// The handles that ValidWnd accepts. CreateWindowEx adds to the set, and a refused creation or
// FreeTree takes out. The desktop is not in it, so functions that accept the desktop test for it
// separately.
std::set<HWND>& Live() {
  static std::set<HWND> s;
  return s;
}
// Destroyed windows. A handle is the address of its window record, so the record of a destroyed
// window is never given back to the allocator: its address can then never become the handle of
// a new window, and a stale handle stays invalid (and harmless) for the life of the process. Only
// the bare record is kept; everything it owned is released when the window goes.
std::vector<HWND>& Retired() {
  static auto* r = new std::vector<HWND>;  // never destroyed: windows may go at exit too
  return *r;
}
// Call with the lock held and the window already out of Live().
void RetireWnd(HWND w) {
  *w = HWND__{};
  // Assigning an empty record above releases what the old one held, such as text and class
  // reference; clearing the mark then sets the record apart from a live one.
  w->Magic = 0;
  Retired().push_back(w);
}

// One active window, one focus and one capture for the whole process. They are cleared or moved
// before a window's record is retired, so they do not keep a dead handle.
HWND gActive = nullptr, gFocus = nullptr, gCapture = nullptr;

HWND__* MakeDesktop() {
  auto* d = new HWND__;
  // The desktop's rectangle starts at the origin and its client area equals it, so positions of
  // top-level windows are screen positions.
  d->Style = WS_VISIBLE | WS_CLIPCHILDREN;
  d->Rect = {0, 0, ScreenWidth, ScreenHeight};
  d->Client = d->Rect;
  d->Text = "Desktop";
  return d;
}

// Tells the parent of a child's creation or destruction, with the event in the low word and the
// child's id in the high word. Top-level windows and children with WS_EX_NOPARENTNOTIFY stay
// silent.
void SendNotifyParent(HWND w, UINT event) {
  if (!IsTopLevel(w) && !(w->ExStyle & WS_EX_NOPARENTNOTIFY) && w->Parent != Desktop())
    SendMessage(w->Parent, WM_PARENTNOTIFY, MAKEWPARAM(static_cast<WORD>(event), static_cast<WORD>(w->Id)),
                reinterpret_cast<LPARAM>(w));
}

// Takes w out of its parent's list but leaves w->Parent as it was; SetParent relies on this when
// it asks afterwards whether w was top-level.
void Unlink(HWND w) {
  std::lock_guard<std::recursive_mutex> g(WmLock());
  if (!w->Parent) return;
  auto& v = w->Parent->Children;
  v.erase(std::remove(v.begin(), v.end(), w), v.end());
}

// Places w in its parent's z-order after 'after' (HWND_TOP / HWND_BOTTOM allowed).
void PlaceInZOrder(HWND w, HWND after) {
  std::lock_guard<std::recursive_mutex> g(WmLock());
  auto& v = w->Parent->Children;
  // Removed first, so that the positions found below are valid for a list without w. If 'after' is
  // w itself, it is no longer found and w goes to the top of its group.
  v.erase(std::remove(v.begin(), v.end(), w), v.end());
  // The list runs from front to back, with topmost windows at its head. For T1, T2, A, B an
  // ordinary window placed on top goes to index 2, before A. The window's own WS_EX_TOPMOST bit
  // must be right before the call, as SetWindowPos sees to.
  auto firstNonTopmost = [&] {
    auto it = v.begin();
    if (IsTopLevel(w) && !(w->ExStyle & WS_EX_TOPMOST))
      while (it != v.end() && ((*it)->ExStyle & WS_EX_TOPMOST)) ++it;
    return it;
  };
  if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
    v.insert(firstNonTopmost(), w);
  } else if (after == HWND_BOTTOM) {
    v.push_back(w);
  } else {
    auto it = std::find(v.begin(), v.end(), after);
    if (it == v.end()) v.insert(firstNonTopmost(), w);
    else v.insert(it + 1, w);
  }
}

void DestroyTree(HWND w);

// The active window w hides, goes or is minimised: activation passes to its owner when that can
// take it, else to the topmost visible enabled window of its thread; with none, the application
// loses activation (WM_ACTIVATEAPP FALSE).
void ActivateOtherWindow(HWND w) {
  if (GetActiveWindow() != w) return;
  // ValidWnd comes before the first use of t, so a null or dead owner is turned down without being
  // read.
  auto fits = [w](HWND t) {
    return t != w && ValidWnd(t) && !t->MessageOnly && (t->Style & WS_VISIBLE) &&
           !(t->Style & (WS_DISABLED | WS_MINIMIZE)) && !(t->ExStyle & WS_EX_NOACTIVATE) && t->Thread == w->Thread;
  };
  HWND next = fits(w->Owner) ? w->Owner : nullptr;
  if (!next) {
    std::lock_guard<std::recursive_mutex> g(WmLock());
    // Front to back, so the first fit is the topmost one. The lock ends with this block, before
    // SetActiveWindow sends messages.
    for (HWND t : Desktop()->Children)
      if (fits(t)) {
        next = t;
        break;
      }
  }
  SetActiveWindow(next);
  // A hook or a handler may have kept next from becoming active; the display is told only when it
  // really did.
  if (next && GetActiveWindow() == next && Backend()) Backend()->ActivationPassed(next);
}

}  // namespace

// HWND_TOP is null, so a null 'after' means the top of the order unless SWP_NOZORDER is given. The
// other special values are not addresses of records, so ValidWnd rejects them.
const HWND HWND_TOP = nullptr;
const HWND HWND_BOTTOM = reinterpret_cast<HWND>(1);
const HWND HWND_TOPMOST = reinterpret_cast<HWND>(-1);
const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);
const HWND HWND_MESSAGE = reinterpret_cast<HWND>(-3);

// Recursive because functions that hold it call others that take it again, as ActivateOtherWindow
// does with ValidWnd inside its search.
std::recursive_mutex& WmLock() {
  static std::recursive_mutex m;
  return m;
}

HWND Desktop() {
  static HWND__* d = MakeDesktop();
  return d;
}

// Looks the handle up by value and never reads through it, so any stale or made-up pointer can be
// tested.
bool ValidWnd(HWND w) {
  if (!w) return false;
  std::lock_guard<std::recursive_mutex> g(WmLock());
  return Live().count(w) != 0;
}

bool IsTopLevel(HWND w) { return w && w->Parent == Desktop(); }

// Climbs to the top-level window that holds w. A top-level window gives itself and null gives
// null.
HWND RootOf(HWND w) {
  while (w && w->Parent && w->Parent != Desktop()) w = w->Parent;
  return w;
}

// Adds up the steps from w to its top-level window, each being the window's place in its parent's
// client area plus that area's offset in the parent. A child at 10 in a top-level window whose
// client starts at 4 lies at 14. For a top-level window the result is 0, 0.
POINT WindowOriginInRoot(HWND w) {
  POINT p{0, 0};
  while (w && !IsTopLevel(w) && w->Parent) {
    p.x += w->Rect.left + w->Parent->Client.left;
    p.y += w->Rect.top + w->Parent->Client.top;
    w = w->Parent;
  }
  return p;
}

POINT ClientOriginInRoot(HWND w) {
  POINT p = WindowOriginInRoot(w);
  p.x += w->Client.left;
  p.y += w->Client.top;
  return p;
}

POINT ClientOriginOnScreen(HWND w) {
  POINT p = ClientOriginInRoot(w);
  HWND r = RootOf(w);
  p.x += r->Rect.left;
  p.y += r->Rect.top;
  return p;
}

// True when w and each of its ancestors below the desktop have WS_VISIBLE. A null window, or a
// chain that ends without reaching the desktop, counts as hidden.
bool VisibleChain(HWND w) {
  for (; w && w != Desktop(); w = w->Parent)
    if (!(w->Style & WS_VISIBLE)) return false;
  return w != nullptr;
}

// Asks the window for its client area through WM_NCCALCSIZE and stores the answer relative to the
// window's own corner. oldRect is the rectangle before a change in progress; without it, the
// present one serves as both. The caller must test the window again, as the handler may have
// destroyed it.
void RecalcClient(HWND w, const RECT* oldRect, WINDOWPOS* pos) {
  const RECT now = w->Rect;
  const RECT before = oldRect ? *oldRect : now;
  // The stored client area is relative to the window, while the message wants the parent's
  // coordinates, so it is moved by the old position.
  RECT oldClient = w->Client;
  OffsetRect(&oldClient, before.left, before.top);
  WINDOWPOS same{w, nullptr, now.left, now.top, now.right - now.left, now.bottom - now.top,
                 UINT(SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)};
  NCCALCSIZE_PARAMS p{};
  p.rgrc[0] = now;
  p.rgrc[1] = before;
  p.rgrc[2] = oldClient;
  // A handler may read lppos without testing it, so a description of an unchanged position stands
  // in when no change is under way.
  p.lppos = pos ? pos : &same;
  SendMessage(w, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p));
  if (!ValidWnd(w)) return;
  // Back to window coordinates, kept inside the window.
  RECT c = p.rgrc[0];
  // With the window at 100, 50 and an answer of 104, 74, 396, 246, the stored client area is 4,
  // 24, 296, 196.
  OffsetRect(&c, -w->Rect.left, -w->Rect.top);
  const LONG wd = w->Rect.right - w->Rect.left, ht = w->Rect.bottom - w->Rect.top;
  c.left = std::clamp<LONG>(c.left, 0, wd);
  c.top = std::clamp<LONG>(c.top, 0, ht);
  // The right edge is held against the left one already limited, so an answer with crossed edges
  // gives an empty client area, not a negative width.
  c.right = std::clamp<LONG>(c.right, c.left, wd);
  c.bottom = std::clamp<LONG>(c.bottom, c.top, ht);
  w->Client = c;
}

// True for windows with a sizing frame and for overlapped ones, which are neither popup nor child.
bool HasSizeLimits(DWORD style) { return (style & WS_THICKFRAME) || !(style & (WS_POPUP | WS_CHILD)); }

// Fills in the limits that a window may then change in WM_GETMINMAXINFO. The style is passed
// separately so that ShowWindow can ask for the frame of a maximised window before the window has
// that style.
void DefaultMinMaxInfo(HWND w, DWORD style, MINMAXINFO* mm) {
  *mm = MINMAXINFO{};
  RECT area{};
  MONITORINFO mi;
  if (!IsTopLevel(w)) GetClientRect(w->Parent, &area);
  else if (GetMonitorInfo(MonitorFromWindow(w, MONITOR_DEFAULTTONEAREST), &mi)) area = mi.rcWork;
  else SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0);
  const int f = FrameThickness(style, w->ExStyle);
  // The frame is pushed outside the area. For an area of 1920 by 1040 at the origin and a frame of
  // 4, the position is -4, -4 and the size 1928 by 1048.
  mm->ptMaxPosition = {area.left - f, area.top - f};
  mm->ptMaxSize = {area.right - area.left + 2 * f, area.bottom - area.top + 2 * f};
  mm->ptMinTrackSize = {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
  mm->ptMaxTrackSize = {GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
  if (w->ExStyle & WS_EX_MDICHILD) MdiMaximizedPlacement(w, mm);
}

// Sends a message, so the window may be gone when this returns; CreateWindowEx tests for that.
MINMAXINFO QueryMinMaxInfo(HWND w) {
  MINMAXINFO mm;
  DefaultMinMaxInfo(w, w->Style, &mm);
  SendMessage(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mm));
  return mm;
}

namespace {
// The size in bytes, 2097152, from which a block is mapped instead of taken from the heap. At 4
// bytes a pixel, 1024 by 512 just reaches it and 800 by 600 does not. Allocating and freeing must
// use the same limit, since the size alone tells where a block came from.
constexpr size_t kHugeWindowPixels = size_t{2} << 20;

// Mapped blocks of windows that were freed, kept for the next window of the same size: a program
// opens and closes its full-screen and dialog windows again and again, and each new mapping was
// faulted in anew (the kernel clearing every page, and gathering huge pages on a busy machine)
// and each unmapping flushed the other processors' address caches. Two blocks are kept (a
// window and the one it opens over it); a block of another size is unmapped at once.
struct TSpareWindowPixels {
  // Guards the two places by itself, so pixel blocks can be freed with or without the window lock
  // held.
  std::mutex Lock;
  struct TBlock {
    void* Block = nullptr;
    size_t Bytes = 0;
  };
  TBlock Blocks[2];
};

TSpareWindowPixels& SpareWindowPixels() {
  static TSpareWindowPixels* spare = new TSpareWindowPixels;  // never destroyed: windows may outlive static cleanup
  return *spare;
}
}  // namespace

// A block taken from the spare places still holds its old contents, while a new mapping is zero,
// so the caller must fill what it gets. Throws std::bad_alloc when no memory is to be had.
void* AllocateWindowPixels(size_t Bytes) {
  if (Bytes >= kHugeWindowPixels) {
    {
      TSpareWindowPixels& spare = SpareWindowPixels();
      std::lock_guard<std::mutex> g(spare.Lock);
      // The size must match exactly, because the same byte count is later used to unmap the block.
      for (TSpareWindowPixels::TBlock& b : spare.Blocks)
        if (b.Block && b.Bytes == Bytes) {
          void* block = b.Block;
          b = {};
          return block;
        }
    }
    void* map = ::mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(map, Bytes, MADV_HUGEPAGE);  // a hint: refused advice changes nothing
#endif
    return map;
  }
  return ::operator new(Bytes);
}

// Bytes must be the number given to AllocateWindowPixels: it selects the heap or the mapping and
// is the length that is unmapped.
void FreeWindowPixels(void* Block, size_t Bytes) noexcept {
  if (Block == nullptr) return;
  if (Bytes < kHugeWindowPixels) {
    ::operator delete(Block);
    return;
  }
  {
    TSpareWindowPixels& spare = SpareWindowPixels();
    std::lock_guard<std::mutex> g(spare.Lock);
    // The block takes an empty place, or the place of a block of another size (the older
    // layout), which is unmapped instead.
    TSpareWindowPixels::TBlock* place = nullptr;
    // An empty place wins even after a filled one was picked. If both places hold blocks of this
    // very size, none is picked and the incoming block is unmapped.
    for (TSpareWindowPixels::TBlock& b : spare.Blocks)
      if (!b.Block || (!place && b.Bytes != Bytes)) place = &b;
    if (place) {
      // After the swap, Block and Bytes describe what was pushed out, or null for an empty place.
      // The unmapping below then fits both cases and runs after the lock is released.
      std::swap(place->Block, Block);
      std::swap(place->Bytes, Bytes);
    }
  }
  if (Block) ::munmap(Block, Bytes);
}

namespace {
std::atomic<uint64_t> gWindowPixelBytesCopied{0};

// Copies the rows of a surface into a block of the same size.
void CopySurfaceRows(const TGdiSurface& From, uint8_t* To, ptrdiff_t ToStride) {
  // Four bytes a pixel. Rows go one by one because the two strides may differ.
  const size_t row = static_cast<size_t>(From.Width) * 4;
  for (int y = 0; y < From.Height; ++y) std::memcpy(To + y * ToStride, From.Row(y), row);
  gWindowPixelBytesCopied += row * static_cast<uint64_t>(From.Height);
}
}  // namespace

uint64_t WindowPixelBytesCopied() { return gWindowPixelBytesCopied.load(); }
void NoteWindowPixelsCopied(uint64_t Bytes) { gWindowPixelBytesCopied += Bytes; }

// Makes the top-level window's surface match its rectangle, at least 1 by 1. An unchanged size
// returns at once and keeps the pixels. A resize keeps the common top left part; new pixels start
// as 0xFF bytes, which is white.
void EnsureSurface(HWND root) {
  int wdt = std::max(1, static_cast<int>(root->Rect.right - root->Rect.left));
  int hgt = std::max(1, static_cast<int>(root->Rect.bottom - root->Rect.top));
  if (root->Surface && root->Surface->Width == wdt && root->Surface->Height == hgt) return;
  // A new window draws straight into the pixels the display shows, where the display has them:
  // a block of its own would be a second full-window block to fill, and each present a copy.
  ptrdiff_t stride = 0;
  // The display is asked only for a window without a surface. One that has a surface already goes
  // on into a block of its own, where its old picture can be copied.
  uint8_t* shown = !root->Surface && Backend() ? Backend()->WindowPixels(root, wdt, hgt, &stride) : nullptr;
  if (shown) {
    PrefaultPixels(shown, static_cast<size_t>(stride) * hgt);
    for (int y = 0; y < hgt; ++y) std::memset(shown + y * stride, 0xFF, static_cast<size_t>(wdt) * 4);
    root->Surface = std::make_unique<TGdiSurface>();
    root->Surface->Width = wdt;
    root->Surface->Height = hgt;
    root->Surface->BitCount = 32;
    root->Surface->Top = shown;
    root->Surface->Stride = stride;
    root->DisplayPixels = true;
    return;
  }
  decltype(root->Pixels) px(static_cast<size_t>(wdt) * hgt * 4, 0xFF);
  if (root->Surface) {
    // Going from 200 by 100 to 300 by 80 copies 80 rows of 800 bytes into rows of 1200 bytes.
    int cw = std::min(wdt, root->Surface->Width), ch = std::min(hgt, root->Surface->Height);
    for (int y = 0; y < ch; ++y)
      std::memcpy(&px[static_cast<size_t>(y) * wdt * 4], root->Surface->Row(y), static_cast<size_t>(cw) * 4);
  } else {
    root->Surface = std::make_unique<TGdiSurface>();
  }
  // Swapped in only after the copy, since the old surface may point into the old block, which is
  // freed at the end of the function. Top and Stride must therefore be set again below.
  root->Pixels.swap(px);
  root->DisplayPixels = false;
  root->Surface->Width = wdt;
  root->Surface->Height = hgt;
  root->Surface->BitCount = 32;
  root->Surface->Top = root->Pixels.data();
  root->Surface->Stride = static_cast<ptrdiff_t>(wdt) * 4;
}

// Moves a window from the display's pixels to a block of its own. Lost says that the old pixels
// can no longer be read: the block starts white and the whole window is queued for repainting.
// Windows that already have their own block are left alone.
void DetachWindowPixels(HWND root, bool Lost) {
  if (!root->DisplayPixels || !root->Surface) return;
  TGdiSurface& sf = *root->Surface;
  decltype(root->Pixels) px;
  if (Lost) {
    px.assign(static_cast<size_t>(sf.Width) * sf.Height * 4, 0xFF);
  } else {
    px.resize(static_cast<size_t>(sf.Width) * sf.Height * 4);
    // The copy reads through sf.Top, so it must come before Top is turned to the new block.
    CopySurfaceRows(sf, px.data(), static_cast<ptrdiff_t>(sf.Width) * 4);
  }
  root->Pixels.swap(px);
  root->DisplayPixels = false;
  sf.Top = root->Pixels.data();
  sf.Stride = static_cast<ptrdiff_t>(sf.Width) * 4;
  if (Lost) InvalidateInternal(root, nullptr, true, true, true);
}

// The reverse move: the window draws from now on into Pixels, which must hold Height rows of
// Stride bytes and stay in place until the window is detached, resized or destroyed. Unless Lost
// is set, the present picture is carried over.
void AdoptWindowPixels(HWND root, uint8_t* Pixels, ptrdiff_t Stride, bool Lost) {
  if (!root->Surface || !Pixels) return;
  TGdiSurface& sf = *root->Surface;
  if (!Lost && sf.Top != Pixels) CopySurfaceRows(sf, Pixels, Stride);
  sf.Top = Pixels;
  sf.Stride = Stride;
  // Swapping with an empty temporary gives the memory back, where clear() would keep it. It comes
  // after the copy, because the old rows may lie in this block.
  decltype(root->Pixels)().swap(root->Pixels);
  root->DisplayPixels = true;
  if (Lost) {
    for (int y = 0; y < sf.Height; ++y) std::memset(Pixels + y * Stride, 0xFF, static_cast<size_t>(sf.Width) * 4);
    InvalidateInternal(root, nullptr, true, true, true);
  }
}

// The window keeps ownership; the pointer dies when the window is destroyed or gets another
// parent.
TGdiSurface* GetWindowSurface(HWND top) { return ValidWnd(top) ? top->Surface.get() : nullptr; }

// ---- Classes ----
ATOM RegisterClass(const WNDCLASSA* wc) {
  // Registering the standard classes first keeps their names taken, so a program's own class
  // called "button" is refused as a duplicate. A null or empty name and a duplicate give 0.
  RegisterStandardClasses();
  if (!wc || !wc->lpszClassName || !*wc->lpszClassName) return 0;
  std::lock_guard<std::recursive_mutex> g(WmLock());
  std::string key = ClassKey(wc->lpszClassName);
  if (Classes().count(key)) return 0;
  auto c = std::make_shared<TWndClass>();
  c->Name = wc->lpszClassName;
  c->Info = *wc;
  // The stored name points at the record's own copy, so the caller's string may go away after the
  // call.
  c->Info.lpszClassName = c->Name.c_str();
  c->Info.lpszMenuName = nullptr;
  Classes()[key] = c;
  return static_cast<ATOM>(0xC000 + Classes().size());
}

// Windows hold a shared reference to their class, so those already made keep working after their
// class is unregistered; new ones can no longer be created from it.
BOOL UnregisterClass(LPCSTR name, HINSTANCE) {
  std::lock_guard<std::recursive_mutex> g(WmLock());
  return Classes().erase(ClassKey(name)) ? TRUE : FALSE;
}

// The name in the returned structure points into the class record and is good only as long as that
// record lives.
BOOL GetClassInfo(HINSTANCE, LPCSTR name, WNDCLASSA* out) {
  RegisterStandardClasses();
  std::lock_guard<std::recursive_mutex> g(WmLock());
  auto it = Classes().find(ClassKey(name));
  if (it == Classes().end()) return FALSE;
  if (out) *out = it->second->Info;
  return TRUE;
}

int GetClassName(HWND w, LPSTR buf, int size) {
  if (!ValidWnd(w) || !buf || size <= 0) return 0;
  std::string n = w->Class->Name;
  // Leaves room for the closing zero: "BUTTON" into a buffer of 4 gives "BUT" and returns 3.
  int len = std::min(static_cast<int>(n.size()), size - 1);
  std::memcpy(buf, n.data(), static_cast<size_t>(len));
  buf[len] = 0;
  return len;
}

// ---- Creation and destruction ----
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                    int w, int h, HWND parent, HMENU menu, HINSTANCE inst, LPVOID param) {
  // The window is made hidden and goes through hook, size limits, WM_NCCREATE, client area,
  // WM_CREATE, WM_SIZE, WM_MOVE and the parent's notice before it is shown. A refusal at the hook,
  // WM_NCCREATE or WM_CREATE returns null.
  RegisterStandardClasses();
  std::shared_ptr<TWndClass> cls;
  {
    std::lock_guard<std::recursive_mutex> g(WmLock());
    auto it = Classes().find(ClassKey(className));
    if (it == Classes().end()) return nullptr;
    // The shared reference keeps the class alive if another thread unregisters it during creation.
    cls = it->second;
  }
  MyQueue();
  // A message-only window is a top-level window without owner that can never be shown.
  const bool messageOnly = parent == HWND_MESSAGE;
  if (messageOnly) {
    parent = nullptr;
    style &= ~(WS_CHILD | WS_VISIBLE);
  }
  // ValidWnd rejects null, so a child without a parent fails here, while a top-level window may go
  // without an owner.
  if ((style & WS_CHILD) && !ValidWnd(parent)) return nullptr;
  if (parent && !ValidWnd(parent)) return nullptr;
  // A default x sets y as well, and a default width sets the height, so in these cases the
  // caller's y and h do not count.
  if (x == CW_USEDEFAULT) x = y = 40;
  if (w == CW_USEDEFAULT) { w = 640; h = 480; }
  auto* wnd = new HWND__;
  wnd->Class = cls;
  wnd->Proc = cls->Info.lpfnWndProc;
  // WS_VISIBLE is held back until the end, so that ShowWindow sees a real change from hidden to
  // shown and sends its messages.
  wnd->Style = style & ~WS_VISIBLE;
  wnd->ExStyle = exStyle;
  if ((style & (WS_CHILD | WS_POPUP)) == 0) wnd->Style |= WS_CLIPSIBLINGS | WS_CAPTION;
  wnd->Text = windowName ? windowName : "";
  wnd->Instance = inst;
  wnd->Thread = std::this_thread::get_id();
  wnd->MessageOnly = messageOnly;
  if (style & WS_CHILD) {
    wnd->Parent = parent;
    // For a child the menu argument carries the control id; for a top-level window it is the menu.
    wnd->Id = reinterpret_cast<LONG_PTR>(menu);
  } else {
    wnd->Parent = Desktop();
    // The owner is always a top-level window: if a child is given, the window that contains it
    // becomes the owner.
    wnd->Owner = parent ? RootOf(parent) : nullptr;
    wnd->Menu = menu;
  }
  CREATESTRUCTA cs{param, inst, menu, parent, h, w, y, x, static_cast<LONG>(style), windowName,
                   cls->Name.c_str(), exStyle};
  {
    std::lock_guard<std::recursive_mutex> g(WmLock());
    // Live before the hook runs, because the hook and the first messages pass the handle to code
    // that tests it.
    Live().insert(wnd);
  }
  CBT_CREATEWNDA cbt{&cs, HWND_TOP};
  // A nonzero answer refuses the window. It is not in the z-order yet and has had no messages from
  // here, so taking it out of the live set and retiring it is enough.
  if (CallCbtHook(HCBT_CREATEWND, reinterpret_cast<WPARAM>(wnd), reinterpret_cast<LPARAM>(&cbt))) {
    std::lock_guard<std::recursive_mutex> g(WmLock());
    Live().erase(wnd);
    RetireWnd(wnd);
    return nullptr;
  }
  // The hook may have changed the creation parameters.
  wnd->Style = (static_cast<DWORD>(cs.style) & ~WS_VISIBLE) | (wnd->Style & WS_CLIPSIBLINGS);
  wnd->ExStyle = cs.dwExStyle;
  wnd->Rect = {cs.x, cs.y, cs.x + std::max(0, cs.cx), cs.y + std::max(0, cs.cy)};
  PlaceInZOrder(wnd, HWND_TOP);
  if (HasSizeLimits(wnd->Style)) {
    // The size limits hold from the start: the window is made within its tracking sizes.
    MINMAXINFO mm = QueryMinMaxInfo(wnd);
    if (!ValidWnd(wnd)) return nullptr;
    // The maximum is raised to the minimum where it is smaller, because std::clamp needs ordered
    // bounds. A width of 50 with limits 112 and 1940 becomes 112.
    cs.cx = std::clamp<int>(cs.cx, mm.ptMinTrackSize.x, std::max(mm.ptMinTrackSize.x, mm.ptMaxTrackSize.x));
    cs.cy = std::clamp<int>(cs.cy, mm.ptMinTrackSize.y, std::max(mm.ptMinTrackSize.y, mm.ptMaxTrackSize.y));
    wnd->Rect = {cs.x, cs.y, cs.x + std::max(0, cs.cx), cs.y + std::max(0, cs.cy)};
  }
  if (!SendMessage(wnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyTree(wnd);
    return nullptr;
  }
  RecalcClient(wnd);
  if (SendMessage(wnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyTree(wnd);
    return nullptr;
  }
  // WM_CREATE may have destroyed the window while still reporting success.
  if (!ValidWnd(wnd)) return nullptr;
  SendMessage(wnd, WM_SIZE, SIZE_RESTORED,
              MAKELPARAM(static_cast<WORD>(wnd->Client.right - wnd->Client.left),
                         static_cast<WORD>(wnd->Client.bottom - wnd->Client.top)));
  // WM_MOVE carries the client area's origin in the parent's client coordinates (screen).
  SendMessage(wnd, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(wnd->Rect.left + wnd->Client.left),
                                          static_cast<WORD>(wnd->Rect.top + wnd->Client.top)));
  SendNotifyParent(wnd, WM_CREATE);
  // The caller's style decides, since the record has had WS_VISIBLE removed.
  if (style & WS_VISIBLE) ShowWindow(wnd, SW_SHOW);
  return ValidWnd(wnd) ? wnd : nullptr;
}

namespace {

// Sends WM_DESTROY to w and then down the tree, so a parent hears before its children while the
// children still exist. It walks a copy because handlers may change the list.
void SendDestroy(HWND w) {
  SendMessage(w, WM_DESTROY, 0, 0);
  std::vector<HWND> kids = w->Children;
  for (HWND c : kids)
    if (ValidWnd(c)) SendDestroy(c);
}

// Takes the tree down from the leaves up: by the time w gets WM_NCDESTROY, its children are gone.
// The handle stays valid through that message and the cleanup, and is retired at the end.
void FreeTree(HWND w) {
  std::vector<HWND> kids = w->Children;
  for (HWND c : kids)
    if (ValidWnd(c)) FreeTree(c);
  SendMessage(w, WM_NCDESTROY, 0, 0);
  if (gFocus == w) gFocus = nullptr;
  if (gCapture == w) gCapture = nullptr;
  if (gActive == w) gActive = nullptr;
  // Timers, queued messages and input state are dropped while the handle still names this window,
  // so none of them is left for a dead one.
  KillWindowTimers(w);
  PurgeWindowMessages(w);
  ForgetWindowInput(w);
  if (w->Surface && Backend()) Backend()->WindowDestroyed(w);
  // The surface goes with the display window (it may lie in the display's pixels).
  w->Surface.reset();
  w->Pixels.clear();
  w->DisplayPixels = false;
  Unlink(w);
  if (w->Update) DeleteObject(w->Update);
  if (w->WindowRgn) DeleteObject(w->WindowRgn);
  // Held over both steps, as RetireWnd requires the lock and a window already out of the live set.
  std::lock_guard<std::recursive_mutex> g(WmLock());
  Live().erase(w);
  RetireWnd(w);
}

// The short way down for a window whose creation failed: no hook, no notice to the parent and no
// hiding. The flag makes a DestroyWindow call from one of its handlers return FALSE.
void DestroyTree(HWND w) {
  w->Destroying = true;
  SendDestroy(w);
  FreeTree(w);
}

}  // namespace

BOOL DestroyWindow(HWND w) {
  // A handler that calls DestroyWindow on a window already being destroyed gets FALSE, so the
  // teardown runs once.
  if (!ValidWnd(w) || w->Destroying) return FALSE;
  if (CallCbtHook(HCBT_DESTROYWND, reinterpret_cast<WPARAM>(w), 0)) return FALSE;
  // Owned top-level windows go first.
  if (IsTopLevel(w)) {
    // Gathered first, because each DestroyWindow below changes the list being walked.
    std::vector<HWND> owned;
    for (HWND o : Desktop()->Children)
      if (o->Owner == w) owned.push_back(o);
    for (HWND o : owned) DestroyWindow(o);
  }
  // The owned windows' handlers may have destroyed w already; the caller's wish is then fulfilled,
  // hence TRUE.
  if (!ValidWnd(w) || w->Destroying) return TRUE;
  // The parent hears of it before anything changes.
  SendNotifyParent(w, WM_DESTROY);
  if (!ValidWnd(w) || w->Destroying) return TRUE;
  w->Destroying = true;
  // Hidden first: a child through ShowWindow (WM_SHOWWINDOW FALSE; a focus inside it goes to the
  // parent), a top-level window by SetWindowPos, which passes activation on if it was active.
  if (w->Style & WS_VISIBLE) {
    if (IsTopLevel(w)) SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    else ShowWindow(w, SW_HIDE);
    if (!ValidWnd(w)) return TRUE;
  }
  if (gActive == w) ActivateOtherWindow(w);  // active while hidden
  if (gFocus && (gFocus == w || IsChild(w, gFocus))) {
    HWND old = gFocus;
    // Cleared before the message, so a handler that calls GetFocus no longer finds the window that
    // is going.
    gFocus = nullptr;
    if (ValidWnd(old)) SendMessage(old, WM_KILLFOCUS, 0, 0);
  }
  if (gCapture && (gCapture == w || IsChild(w, gCapture))) ReleaseCapture();
  if (!ValidWnd(w)) return TRUE;
  SendDestroy(w);
  FreeTree(w);
  return TRUE;
}

// Lists the calling thread's top-level windows under the lock and destroys them outside it, since
// destroying sends messages. Destroying an owner also takes its owned windows, so each handle is
// tested again.
void DestroyAllThreadWindows() {
  std::vector<HWND> mine;
  {
    std::lock_guard<std::recursive_mutex> g(WmLock());
    for (HWND t : Desktop()->Children)
      if (t->Thread == std::this_thread::get_id()) mine.push_back(t);
  }
  for (HWND t : mine)
    if (ValidWnd(t)) DestroyWindow(t);
  gActive = gFocus = gCapture = nullptr;
}

BOOL IsWindow(HWND w) { return ValidWnd(w) ? TRUE : FALSE; }

// Counts descendants at any depth; a window is not its own child.
BOOL IsChild(HWND parent, HWND w) {
  if (!ValidWnd(parent) || !ValidWnd(w)) return FALSE;
  for (HWND p = w->Parent; p && p != Desktop(); p = p->Parent)
    if (p == parent) return TRUE;
  return FALSE;
}

// A window without WS_CHILD gives its owner here, which may be null, and not the desktop that it
// hangs under.
HWND GetParent(HWND w) {
  if (!ValidWnd(w)) return nullptr;
  if (w->Style & WS_CHILD) return w->Parent;
  return w->Owner;
}

HWND SetParent(HWND w, HWND newParent) {
  if (!ValidWnd(w)) return nullptr;
  if (newParent && !ValidWnd(newParent)) return nullptr;
  HWND np = newParent ? newParent : Desktop();
  // A window cannot go under itself or one of its descendants; the tree would become a loop and
  // the climbs to the root would not end.
  if (np == w || (newParent && IsChild(w, newParent))) return nullptr;
  HWND old = w->Parent == Desktop() ? nullptr : w->Parent;
  bool visible = w->Style & WS_VISIBLE;
  // Done while w still hangs under its old parent, whose area has to be repainted.
  if (visible) InvalidateParentArea(w, w->Rect);
  Unlink(w);
  // w->Parent still names the old parent, so this asks whether w was top-level until now and lets
  // the display drop its window.
  if (IsTopLevel(w) && w->Surface && Backend()) Backend()->WindowDestroyed(w);
  w->Parent = np;
  // Only a top-level window needs a surface; children draw into that of their root. One that
  // becomes top-level gets a new surface below if it is visible.
  w->Surface.reset();
  w->Pixels.clear();
  w->DisplayPixels = false;
  PlaceInZOrder(w, HWND_TOP);
  if (visible) {
    if (IsTopLevel(w)) {
      EnsureSurface(w);
      if (Backend()) Backend()->WindowShown(w, true);
    }
    InvalidateInternal(w, nullptr, true, true, true);
  }
  // A window that was top-level reports the desktop as its old parent, so null is left to mean
  // failure.
  return old ? old : Desktop();
}

HWND GetAncestor(HWND w, UINT flags) {
  if (!ValidWnd(w)) return nullptr;
  switch (flags) {
    case GA_PARENT: return w->Parent;
    case GA_ROOT: return RootOf(w);
    case GA_ROOTOWNER: {
      HWND r = RootOf(w);
      while (r->Owner) r = r->Owner;
      return r;
    }
  }
  return nullptr;
}

HWND GetDesktopWindow() { return Desktop(); }

// Answers from a filtered copy of the sibling list, which runs front to back: the next window is
// the one behind. The desktop is accepted although it is not in the live set.
HWND GetWindow(HWND w, UINT cmd) {
  if (!ValidWnd(w) && w != Desktop()) return nullptr;
  std::lock_guard<std::recursive_mutex> g(WmLock());
  if (cmd == GW_OWNER) return w->Owner;
  // Message-only windows are siblings of each other only, never of the ordinary top-level
  // windows, so walking the desktop's z-order does not meet them.
  auto siblings = [](HWND parent, bool messageOnly) {
    std::vector<HWND> v;
    for (HWND c : parent->Children)
      if (c->MessageOnly == messageOnly) v.push_back(c);
    return v;
  };
  if (cmd == GW_CHILD) {
    std::vector<HWND> v = siblings(w, false);
    return v.empty() ? nullptr : v.front();
  }
  if (!w->Parent) return nullptr;
  std::vector<HWND> v = siblings(w->Parent, w->MessageOnly);
  auto it = std::find(v.begin(), v.end(), w);
  switch (cmd) {
    case GW_HWNDFIRST: return v.front();
    case GW_HWNDLAST: return v.back();
    case GW_HWNDNEXT: return (it == v.end() || it + 1 == v.end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV: return (it == v.begin() || it == v.end()) ? nullptr : *(it - 1);
  }
  return nullptr;
}

HWND GetTopWindow(HWND w) { return GetWindow(w ? w : Desktop(), GW_CHILD); }

namespace {
// Visits each window before its children. One false from the callback ends the whole walk. The
// callback may destroy windows, so the lists are copies and each handle is tested before it is
// used.
bool EnumTree(HWND parent, WNDENUMPROC proc, LPARAM param) {
  std::vector<HWND> kids = parent->Children;
  for (HWND c : kids) {
    if (!ValidWnd(c) || c->MessageOnly) continue;
    if (!proc(c, param)) return false;
    if (ValidWnd(c) && !EnumTree(c, proc, param)) return false;
  }
  return true;
}
}  // namespace

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) {
  if (!proc) return FALSE;
  // The result of the walk is dropped: a callback that stops early still makes this return TRUE.
  EnumTree(parent ? parent : Desktop(), proc, param);
  return TRUE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM param) {
  std::vector<HWND> tops = Desktop()->Children;
  for (HWND t : tops)
    if (ValidWnd(t) && !t->MessageOnly && !proc(t, param)) break;
  return TRUE;
}

BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM param) {
  std::vector<HWND> tops = Desktop()->Children;
  for (HWND t : tops)
    if (ValidWnd(t) && !t->MessageOnly && ThreadIdOf(t->Thread) == threadId && !proc(t, param)) break;
  return TRUE;
}

// Null for either name matches anything. The class is compared without regard to case, the title
// exactly, and the frontmost match wins. The title is read from the record, so no window gets a
// message.
HWND FindWindow(LPCSTR className, LPCSTR windowName) {
  std::lock_guard<std::recursive_mutex> g(WmLock());
  for (HWND t : Desktop()->Children) {
    if (t->MessageOnly) continue;
    if (className && ClassKey(className) != ClassKey(t->Class->Name.c_str())) continue;
    if (windowName && t->Text != windowName) continue;
    return t;
  }
  return nullptr;
}

DWORD GetWindowThreadProcessId(HWND w, DWORD* pid) {
  // The id written is 1 for every handle, even an invalid one; the return value is what tells
  // whether the window exists.
  if (pid) *pid = 1;
  return ValidWnd(w) ? ThreadIdOf(w->Thread) : 0;
}

// ---- Long values, properties, text ----
LONG_PTR GetWindowLongPtr(HWND w, int index) {
  if (!ValidWnd(w)) return 0;
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->Proc);
    // Widened by way of the signed type, so a style with its top bit set, such as WS_POPUP, comes
    // out negative. Callers cast back to DWORD before testing bits.
    case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->Style));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->ExStyle);
    case GWLP_USERDATA: return w->UserData;
    case GWLP_ID: return w->Id;
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->Instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(GetParent(w));
  }
  return 0;
}

// Returns the previous value. That may be 0, and 0 is also the answer for an invalid window or an
// unknown index.
LONG_PTR SetWindowLongPtr(HWND w, int index, LONG_PTR value) {
  if (!ValidWnd(w)) return 0;
  LONG_PTR old = GetWindowLongPtr(w, index);
  switch (index) {
    case GWLP_WNDPROC:
      if (value) w->Proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWL_STYLE:
    case GWL_EXSTYLE: {
      struct { DWORD oldS, newS; } ss{static_cast<DWORD>(old), static_cast<DWORD>(value)};
      SendMessage(w, WM_STYLECHANGING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
      // Read back after the message, because a WM_STYLECHANGING handler may alter the new style in
      // place.
      DWORD nv = ss.newS;
      if (index == GWL_STYLE) {
        // Visibility changes through ShowWindow only, as the original keeps WS_VISIBLE in step
        // with the window's real state... except that setting the bit makes it visible without
        // painting, which is what callers that toggle it around updates expect.
        w->Style = nv;
      } else {
        w->ExStyle = nv;
      }
      SendMessage(w, WM_STYLECHANGED, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&ss));
      break;
    }
    case GWLP_USERDATA: w->UserData = value; break;
    case GWLP_ID: w->Id = value; break;
    case GWLP_HINSTANCE: w->Instance = reinterpret_cast<HINSTANCE>(value); break;
    case GWLP_HWNDPARENT:
      // An owner belongs to top-level windows only; for a child the value is ignored. A dead or
      // null handle leaves the window without an owner.
      if (IsTopLevel(w)) w->Owner = ValidWnd(reinterpret_cast<HWND>(value)) ? reinterpret_cast<HWND>(value) : nullptr;
      break;
    default: return 0;
  }
  return old;
}

BOOL SetProp(HWND w, LPCSTR name, HANDLE data) {
  if (!ValidWnd(w) || !name) return FALSE;
  w->Props[name] = data;
  return TRUE;
}

// Null means either that there is no such property or that null was stored.
HANDLE GetProp(HWND w, LPCSTR name) {
  if (!ValidWnd(w) || !name) return nullptr;
  auto it = w->Props.find(name);
  return it == w->Props.end() ? nullptr : it->second;
}

// Takes the entry out and hands back its value; whatever that value refers to is not freed here.
HANDLE RemoveProp(HWND w, LPCSTR name) {
  if (!ValidWnd(w) || !name) return nullptr;
  auto it = w->Props.find(name);
  if (it == w->Props.end()) return nullptr;
  HANDLE h = it->second;
  w->Props.erase(it);
  return h;
}

int GetWindowText(HWND w, LPSTR buf, int size) {
  if (!ValidWnd(w) || !buf || size <= 0) return 0;
  // Goes by message, so a window procedure that keeps its own text can answer for it.
  return static_cast<int>(SendMessage(w, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buf)));
}

int GetWindowTextLength(HWND w) {
  return ValidWnd(w) ? static_cast<int>(SendMessage(w, WM_GETTEXTLENGTH, 0, 0)) : 0;
}

BOOL SetWindowText(HWND w, LPCSTR text) {
  if (!ValidWnd(w)) return FALSE;
  return SendMessage(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

// ---- Geometry ----
BOOL GetWindowRect(HWND w, RECT* r) {
  if (!r || (!ValidWnd(w) && w != Desktop())) return FALSE;
  if (w == Desktop()) {
    *r = w->Rect;
    return TRUE;
  }
  POINT o = WindowOriginInRoot(w);
  HWND root = RootOf(w);
  int x = root->Rect.left + o.x, y = root->Rect.top + o.y;
  *r = {x, y, x + (w->Rect.right - w->Rect.left), y + (w->Rect.bottom - w->Rect.top)};
  return TRUE;
}

// In the client area's own coordinates, so left and top are 0, and right and bottom are its width
// and height.
BOOL GetClientRect(HWND w, RECT* r) {
  if (!r || (!ValidWnd(w) && w != Desktop())) return FALSE;
  *r = {0, 0, w->Client.right - w->Client.left, w->Client.bottom - w->Client.top};
  return TRUE;
}

BOOL ClientToScreen(HWND w, POINT* p) {
  if (!ValidWnd(w) || !p) return FALSE;
  POINT o = ClientOriginOnScreen(w);
  p->x += o.x;
  p->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND w, POINT* p) {
  if (!ValidWnd(w) || !p) return FALSE;
  POINT o = ClientOriginOnScreen(w);
  p->x -= o.x;
  p->y -= o.y;
  return TRUE;
}

// Null or the desktop stands for screen coordinates. From an origin of 100, 50 to one of 30, 20
// each point moves by 70, 30, and the same shift is returned with x in the low word.
int MapWindowPoints(HWND from, HWND to, POINT* pts, UINT count) {
  POINT a = (from && from != Desktop()) ? ClientOriginOnScreen(from) : POINT{0, 0};
  POINT b = (to && to != Desktop()) ? ClientOriginOnScreen(to) : POINT{0, 0};
  int dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; i < count; ++i) {
    pts[i].x += dx;
    pts[i].y += dy;
  }
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL MoveWindow(HWND w, int x, int y, int cx, int cy, BOOL repaint) {
  return SetWindowPos(w, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : UINT(SWP_NOREDRAW)));
}

BOOL AdjustWindowRectEx(RECT* r, DWORD style, BOOL menu, DWORD exStyle) {
  if (!r) return FALSE;
  // The same rule as the default WM_NCCALCSIZE, applied outwards.
  int frame = FrameThickness(style, exStyle);
  if (exStyle & WS_EX_CLIENTEDGE) frame += 2;
  if (exStyle & WS_EX_STATICEDGE) frame += 1;
  // A client rectangle of 0, 0, 200, 100 with a frame of 4 and a caption of 20 becomes -4, -24,
  // 204, 104.
  InflateRect(r, frame, frame);
  // WS_CAPTION is made of two bits, one of which is WS_BORDER, so both must be set; a plain border
  // does not get a title bar.
  if ((style & WS_CAPTION) == WS_CAPTION)
    r->top -= (exStyle & WS_EX_TOOLWINDOW) ? GetSystemMetrics(SM_CYSMCAPTION) : GetSystemMetrics(SM_CYCAPTION);
  if (menu) r->top -= GetSystemMetrics(SM_CYMENU);
  return TRUE;
}

// A new window region is a change of the window's shape: it goes through SetWindowPos, so the
// window hears WM_WINDOWPOSCHANGING/CHANGED, and when it is to be redrawn the frame is worked
// out again (WM_NCCALCSIZE) and repainted.
int SetWindowRgn(HWND w, HRGN rgn, BOOL redraw) {
  if (!ValidWnd(w)) return 0;
  // The window owns its region from here on: it is deleted when it is replaced or the window is
  // destroyed.
  if (w->WindowRgn) DeleteObject(w->WindowRgn);
  w->WindowRgn = rgn;
  if (redraw && !IsTopLevel(w) && (w->Style & WS_VISIBLE)) InvalidateParentArea(w, w->Rect);
  // Makes SetWindowPos send WM_WINDOWPOSCHANGED although neither place nor size changes.
  w->ShapeChanged = true;
  SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE |
               (redraw ? UINT(SWP_FRAMECHANGED) : UINT(SWP_NOREDRAW)));
  return 1;
}

// Copies the region into the caller's own, so the window's region is not given away. ERROR means
// that there is none.
int GetWindowRgn(HWND w, HRGN out) {
  if (!ValidWnd(w) || !w->WindowRgn || !out) return ERROR;
  return CombineRgn(out, w->WindowRgn, nullptr, RGN_COPY);
}

BOOL GetWindowPlacement(HWND w, WINDOWPLACEMENT* wp) {
  if (!ValidWnd(w) || !wp) return FALSE;
  wp->showCmd = (w->Style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : (w->Style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                : (w->Style & WS_VISIBLE) ? SW_SHOWNORMAL : SW_HIDE;
  // NormalRect was saved when the window was maximised or minimised; otherwise the present
  // rectangle is the normal one.
  wp->rcNormalPosition = (w->Style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->NormalRect : w->Rect;
  return TRUE;
}

// The central path for moving, sizing, ordering, showing and hiding. The window may first change
// the request in WM_WINDOWPOSCHANGING; then rectangle, order, client area and visibility are
// updated, the display and activation follow, and WM_WINDOWPOSCHANGED reports the outcome.
BOOL SetWindowPos(HWND w, HWND after, int x, int y, int cx, int cy, UINT flags) {
  if (!ValidWnd(w)) return FALSE;
  WINDOWPOS wp{w, after, x, y, cx, cy, flags};
  // With these flags the caller's numbers mean nothing, so the present values are filled in before
  // the handler sees them.
  if (flags & SWP_NOMOVE) { wp.x = w->Rect.left; wp.y = w->Rect.top; }
  if (flags & SWP_NOSIZE) { wp.cx = w->Rect.right - w->Rect.left; wp.cy = w->Rect.bottom - w->Rect.top; }
  if (!(flags & SWP_NOSENDCHANGING)) {
    SendMessage(w, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    if (!ValidWnd(w)) return FALSE;
  }
  flags = wp.flags;
  if (w->MessageOnly) flags = (flags & ~UINT(SWP_SHOWWINDOW)) | SWP_NOACTIVATE;
  // Done again because the handler may have set these flags or altered the numbers beside them.
  if (flags & SWP_NOMOVE) { wp.x = w->Rect.left; wp.y = w->Rect.top; }
  if (flags & SWP_NOSIZE) { wp.cx = w->Rect.right - w->Rect.left; wp.cy = w->Rect.bottom - w->Rect.top; }
  wp.cx = std::max(0, wp.cx);
  wp.cy = std::max(0, wp.cy);
  RECT old = w->Rect;
  const RECT oldClient = w->Client;
  RECT nr{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
  bool moved = nr.left != old.left || nr.top != old.top;
  bool sized = (nr.right - nr.left) != (old.right - old.left) || (nr.bottom - nr.top) != (old.bottom - old.top);
  bool wasVisible = w->Style & WS_VISIBLE;
  bool show = flags & SWP_SHOWWINDOW, hide = flags & SWP_HIDEWINDOW;
  bool zchange = !(flags & SWP_NOZORDER);
  bool redraw = !(flags & SWP_NOREDRAW);
  // The old area of a visible window that moves, changes size or hides shows what lies below.
  if (wasVisible && redraw && (moved || sized || hide)) InvalidateParentArea(w, old);
  w->Rect = nr;
  bool raised = false;
  if (zchange) {
    HWND a = wp.hwndInsertAfter;
    // A reference to the live list, so the second search sees the order after the move. Going from
    // index 3 to 0 counts as raised; the same or a higher index does not.
    const auto& order = w->Parent->Children;
    const auto before = std::find(order.begin(), order.end(), w) - order.begin();
    if (a == HWND_TOPMOST) w->ExStyle |= WS_EX_TOPMOST;
    if (a == HWND_NOTOPMOST) w->ExStyle &= ~WS_EX_TOPMOST;
    PlaceInZOrder(w, a);
    raised = std::find(order.begin(), order.end(), w) - order.begin() < before;
  }
  if (sized || (flags & SWP_FRAMECHANGED)) {
    RecalcClient(w, &old, &wp);
    if (!ValidWnd(w)) return FALSE;
  }
  if (show) w->Style |= WS_VISIBLE;
  if (hide) w->Style &= ~WS_VISIBLE;
  bool nowVisible = w->Style & WS_VISIBLE;
  // The surface must have the new size before anything is queued for painting or shown by the
  // display.
  if (IsTopLevel(w) && nowVisible) EnsureSurface(w);
  if (nowVisible && redraw && (!wasVisible || moved || sized || zchange || (flags & SWP_FRAMECHANGED))) {
    // A top-level window that merely moved or changed order keeps its pixels, which travel with
    // it. A child is drawn in its root's surface and must be painted at its new place.
    if (!wasVisible || sized || (flags & SWP_FRAMECHANGED) || !IsTopLevel(w))
      InvalidateInternal(w, nullptr, true, true, true);
  }
  if (IsTopLevel(w) && Backend()) {
    if (show && !wasVisible) Backend()->WindowShown(w, true);
    if (hide && wasVisible) Backend()->WindowShown(w, false);
    if (moved || sized) Backend()->WindowMoved(w);
    // A newly shown window is made in front by the display itself.
    if (raised && wasVisible && !hide) Backend()->WindowRaised(w);
  }
  if (hide && wasVisible) {
    // A focus inside a hidden child goes to the child's parent; a hidden active window passes
    // activation on (and its focus with it).
    if (gFocus && (gFocus == w || IsChild(w, gFocus)) && !IsTopLevel(w) && ValidWnd(w->Parent)) SetFocus(w->Parent);
    if (gActive == w) ActivateOtherWindow(w);
    if (!ValidWnd(w)) return TRUE;
  }
  if (show && !wasVisible && IsTopLevel(w) && !(flags & SWP_NOACTIVATE) && !(w->ExStyle & WS_EX_NOACTIVATE))
    SetActiveWindow(w);
  if (!ValidWnd(w)) return TRUE;
  // Taken and cleared before the message is sent, so a nested SetWindowPos in the handler does not
  // report the same change of shape again.
  const bool shaped = w->ShapeChanged;
  w->ShapeChanged = false;
  if (moved || sized || show || hide || zchange || shaped || (flags & SWP_FRAMECHANGED)) {
    // The handler gets the final place and size, whatever the caller passed.
    wp.x = nr.left; wp.y = nr.top; wp.cx = nr.right - nr.left; wp.cy = nr.bottom - nr.top;
    // Whether the client area changed size or place (a new show state counts as a new size).
    const RECT& c = w->Client;
    bool clientSized = c.right - c.left != oldClient.right - oldClient.left ||
                       c.bottom - c.top != oldClient.bottom - oldClient.top || w->SizeStateChanged;
    // Compares the client origin in the parent's coordinates: a window that moves 5 right while
    // its left frame shrinks by 5 leaves its client area where it was.
    bool clientMoved = nr.left + c.left != old.left + oldClient.left || nr.top + c.top != old.top + oldClient.top;
    w->SizeStateChanged = false;
    // The flags now tell what happened and not what was asked: a move to the present position is
    // reported with SWP_NOMOVE.
    wp.flags = (flags & ~UINT(SWP_NOCLIENTSIZE | SWP_NOCLIENTMOVE)) | (moved ? 0u : UINT(SWP_NOMOVE)) |
               (sized ? 0u : UINT(SWP_NOSIZE)) | (clientSized ? 0u : UINT(SWP_NOCLIENTSIZE)) |
               (clientMoved ? 0u : UINT(SWP_NOCLIENTMOVE));
    SendMessage(w, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  }
  return TRUE;
}

BOOL BringWindowToTop(HWND w) { return SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

// ---- Show states ----
BOOL ShowWindow(HWND w, int cmd) {
  if (!ValidWnd(w) || w->MessageOnly) return FALSE;
  bool was = w->Style & WS_VISIBLE;
  // Children are shown without activation; a top-level window becomes active when it goes from
  // hidden to shown, unless the command says otherwise.
  UINT noAct = IsTopLevel(w) ? 0u : UINT(SWP_NOACTIVATE);
  // Takes off one special state and returns to the saved rectangle. The style bit and
  // SizeStateChanged are set before SetWindowPos, so that a window whose size happens to stay the
  // same still reports a new client size.
  auto restoreFrom = [&](DWORD bit) {
    if (w->Style & bit) {
      w->Style &= ~bit;
      w->SizeStateChanged = true;
      RECT n = w->NormalRect;
      SetWindowPos(w, nullptr, n.left, n.top, n.right - n.left, n.bottom - n.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
      return true;
    }
    return false;
  };
  switch (cmd) {
    case SW_HIDE:
      if (!was) return FALSE;
      SendMessage(w, WM_SHOWWINDOW, FALSE, 0);
      SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | noAct);
      return TRUE;
    case SW_SHOWMAXIMIZED: {
      if (!(w->Style & WS_MAXIMIZE)) {
        // A minimised window saved its normal rectangle when it was minimised, so it is not saved
        // again here.
        if (!(w->Style & WS_MINIMIZE)) w->NormalRect = w->Rect;
        // The window takes the work area of its own monitor (a child: its parent's client
        // area) with its frame outside it, as its WM_GETMINMAXINFO answer places it.
        MINMAXINFO mm;
        DefaultMinMaxInfo(w, (w->Style & ~WS_MINIMIZE) | WS_MAXIMIZE, &mm);
        SendMessage(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mm));
        if (!ValidWnd(w)) return FALSE;
        w->Style = (w->Style & ~WS_MINIMIZE) | WS_MAXIMIZE;
        w->SizeStateChanged = true;
        // The maximised size is cut to the tracking maximum, itself at least the minimum. A size
        // of 1928 with a maximum of 800 gives 800.
        int cx = std::min(mm.ptMaxSize.x, std::max(mm.ptMaxTrackSize.x, mm.ptMinTrackSize.x));
        int cy = std::min(mm.ptMaxSize.y, std::max(mm.ptMaxTrackSize.y, mm.ptMinTrackSize.y));
        if (!was) SendMessage(w, WM_SHOWWINDOW, TRUE, 0);
        // One WM_SIZE (SIZE_MAXIMIZED) follows from the frame change.
        SetWindowPos(w, HWND_TOP, mm.ptMaxPosition.x, mm.ptMaxPosition.y, cx, cy, SWP_SHOWWINDOW | SWP_FRAMECHANGED | noAct);
      } else if (!was) {
        SendMessage(w, WM_SHOWWINDOW, TRUE, 0);
        SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | noAct);
      }
      return was;
    }
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      if (!(w->Style & WS_MINIMIZE)) {
        // A maximised window keeps the rectangle saved when it was maximised; saving now would
        // store the maximised one as normal.
        if (!(w->Style & WS_MAXIMIZE)) w->NormalRect = w->Rect;
        w->Style |= WS_MINIMIZE;
        ActivateOtherWindow(w);
        if (!ValidWnd(w)) return FALSE;
        if (!was) {
          SendMessage(w, WM_SHOWWINDOW, TRUE, 0);
          SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW | SWP_NOACTIVATE);
        }
        // Sent directly, because minimising leaves the stored rectangle as it is and SetWindowPos
        // has no new size to report.
        SendMessage(w, WM_SIZE, SIZE_MINIMIZED, 0);
        if (ValidWnd(w) && (w->ExStyle & WS_EX_MDICHILD)) MdiChildMinimized(w);
      }
      return was;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
      if (!was) SendMessage(w, WM_SHOWWINDOW, TRUE, 0);
      if (!restoreFrom(WS_MAXIMIZE) && !restoreFrom(WS_MINIMIZE)) {}
      SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | noAct);
      return was;
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
      if (!was) SendMessage(w, WM_SHOWWINDOW, TRUE, 0);
      SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE |
                   (cmd == SW_SHOWNA ? UINT(SWP_NOZORDER) : 0u));
      return was;
    case SW_SHOW:
    default:
      if (!was) SendMessage(w, WM_SHOWWINDOW, TRUE, 0);
      // A window that is already visible keeps its place in the order at this step.
      SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | noAct | (was ? UINT(SWP_NOZORDER) : 0u));
      // SetWindowPos activates a window only on the change from hidden to shown, so one that was
      // visible is activated here.
      if (was && IsTopLevel(w) && gActive != w) SetActiveWindow(w);
      return was;
  }
}

BOOL IsWindowVisible(HWND w) { return ValidWnd(w) && VisibleChain(w) ? TRUE : FALSE; }
BOOL IsIconic(HWND w) { return ValidWnd(w) && (w->Style & WS_MINIMIZE) ? TRUE : FALSE; }
BOOL IsZoomed(HWND w) { return ValidWnd(w) && (w->Style & WS_MAXIMIZE) ? TRUE : FALSE; }

// Returns whether the window was disabled before. On disabling, a focus in or under it and its own
// capture are given up before WM_ENABLE goes out.
BOOL EnableWindow(HWND w, BOOL enable) {
  if (!ValidWnd(w)) return FALSE;
  bool wasDisabled = w->Style & WS_DISABLED;
  if (enable == !wasDisabled) return wasDisabled;
  if (enable) {
    w->Style &= ~WS_DISABLED;
  } else {
    w->Style |= WS_DISABLED;
    if (gFocus && (gFocus == w || IsChild(w, gFocus))) SetFocus(nullptr);
    if (gCapture == w) ReleaseCapture();
  }
  SendMessage(w, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND w) { return ValidWnd(w) && !(w->Style & WS_DISABLED) ? TRUE : FALSE; }

// ---- Activation, focus, capture ----
HWND SetActiveWindow(HWND w) {
  if (w && !ValidWnd(w)) return nullptr;
  // Activation belongs to top-level windows; a child stands for the one that contains it.
  if (w) w = RootOf(w);
  if (w && w->MessageOnly) return nullptr;
  HWND old = gActive;
  if (w == old) return old;
  CBTACTIVATESTRUCT cas{FALSE, old};
  // A hook may refuse, and the result is then null. Null also comes back when no window was active
  // before, so callers such as SetFocus compare gActive instead of trusting the result.
  if (w && CallCbtHook(HCBT_ACTIVATE, reinterpret_cast<WPARAM>(w), reinterpret_cast<LPARAM>(&cas))) return nullptr;
  // The old window hears first; its focus stays until the new window takes the focus (or, when
  // the activation leaves the focus behind, is taken away at the end).
  if (old && ValidWnd(old)) {
    SendMessage(old, WM_NCACTIVATE, FALSE, 0);
    if (ValidWnd(old)) SendMessage(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(w));
  }
  gActive = w;
  // The application gains or loses activation: every top-level window of the thread hears it.
  if (!old || !w) {
    // When activation is lost there is no new window, so the old one tells which thread's windows
    // are to hear it.
    HWND any = w ? w : old;
    std::vector<HWND> tops;
    if (ValidWnd(any)) {
      std::lock_guard<std::recursive_mutex> g(WmLock());
      for (HWND t : Desktop()->Children)
        if (!t->MessageOnly && t->Thread == any->Thread) tops.push_back(t);
    }
    for (HWND t : tops)
      if (ValidWnd(t)) SendMessage(t, WM_ACTIVATEAPP, w ? TRUE : FALSE, 0);
  }
  // The handlers above may have destroyed w or activated another window; then w is neither raised
  // nor told that it is active.
  if (w && ValidWnd(w) && gActive == w) {
    // SWP_NOACTIVATE keeps this raise from leading back into activation.
    SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
    SendMessage(w, WM_NCACTIVATE, TRUE, 0);
    if (ValidWnd(w)) SendMessage(w, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
  }
  // Tests gActive and not w, since a handler may have changed it. A focus outside the active
  // window is taken away, even if nothing takes its place.
  if (gFocus && (!gActive || RootOf(gFocus) != gActive)) {
    HWND f = gFocus;
    gFocus = nullptr;
    if (ValidWnd(f)) SendMessage(f, WM_KILLFOCUS, 0, 0);
  }
  return old;
}

HWND GetActiveWindow() { return gActive; }

BOOL InjectActivate(HWND w) {
  // The display's word comes late: by the time it is read the program may have hidden the window
  // or disabled it for a modal or progress state. Such a window is not made active (the user can
  // neither see nor use it); the active window keeps the activation and its focus.
  if (!ValidWnd(w) || w->MessageOnly) return FALSE;
  w = RootOf(w);
  if (!(w->Style & WS_VISIBLE) || (w->Style & WS_DISABLED)) return FALSE;
  // A hook may refuse the activation, so the result is read from gActive afterwards.
  if (gActive != w) SetActiveWindow(w);
  return gActive == w ? TRUE : FALSE;
}
// The second test covers success without a previously active window, where SetActiveWindow returns
// null.
BOOL SetForegroundWindow(HWND w) { return SetActiveWindow(w) != nullptr || gActive == RootOf(w); }
HWND GetForegroundWindow() { return gActive; }

// Gives the focus to w, activating its top-level window first if needed; null just takes the focus
// away. A refusal by the hook, a disabled window or a failed activation returns null.
HWND SetFocus(HWND w) {
  HWND old = gFocus;
  if (w && !ValidWnd(w)) return nullptr;
  if (w == old) return old;
  if (CallCbtHook(HCBT_SETFOCUS, reinterpret_cast<WPARAM>(w), reinterpret_cast<LPARAM>(old))) return nullptr;
  if (w) {
    if (w->Style & WS_DISABLED) return nullptr;
    HWND root = RootOf(w);
    if (gActive != root) {
      SetActiveWindow(root);
      if (gActive != root) return nullptr;
      old = gFocus;  // activation may have moved the focus
      if (w == old) return old;
    }
  }
  // Set before the messages, so handlers that call GetFocus see the new state.
  gFocus = w;
  if (old && ValidWnd(old)) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(w), 0);
  // The window losing the focus may have moved it elsewhere in its handler; w is then not told
  // that it has it.
  if (w && ValidWnd(w) && gFocus == w) SendMessage(w, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() { return gFocus; }

HWND SetCapture(HWND w) {
  if (!ValidWnd(w)) return nullptr;
  HWND old = gCapture;
  gCapture = w;
  // The previous holder learns from lParam who took the capture. Setting it again for the same
  // window sends nothing.
  if (old && old != w && ValidWnd(old)) SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(w));
  return old;
}

BOOL ReleaseCapture() {
  HWND old = gCapture;
  // Cleared before the message, so a WM_CAPTURECHANGED handler that calls ReleaseCapture finds
  // nothing to release and does not recurse.
  gCapture = nullptr;
  if (old && ValidWnd(old)) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() { return gCapture; }
