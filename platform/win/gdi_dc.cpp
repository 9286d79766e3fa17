// Device contexts: creation, selection, saved states, coordinate mapping, clipping, attributes
// and device capabilities.
//
// Coordinates pass through the window/viewport mapping and then the DC origin (nonzero for a
// DC over part of a window surface). The clip region the caller selects is kept in device
// coordinates; the effective clip (that region, the surface and the visible region) is cached.
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/win/gdi_internal.h"

namespace {
// Guards the set of live DCs and nothing more: ValidDC lets go of it before returning, so it does
// not keep two threads from changing the same DC at once.
std::mutex& DCLock() {
  static std::mutex m;
  return m;
}
// The handles that are live now. RegisterDC adds one once the DC is built and DeleteDC takes it
// out before freeing it. A handle is the DC's own pointer, so a stale one is found out by looking
// here, without ever reading through it.
std::unordered_set<const HDC__*>& DCs() {
  static std::unordered_set<const HDC__*> s;
  return s;
}
HDC RegisterDC(HDC dc) {
  std::lock_guard<std::mutex> g(DCLock());
  DCs().insert(dc);
  return dc;
}

// The 1x1 monochrome bitmap every new memory DC starts with.
HBITMAP StockBitmap() {
  // Made on first use and shared by every memory DC. Its Stock mark keeps AttachBitmap from
  // setting SelectedIn, so any number of DCs can hold it at once, which an ordinary bitmap cannot.
  static HBITMAP bm = [] {
    TGdiBitmapObj* o = NewBitmapObj(1, 1, 1, true, nullptr, 0);
    o->Stock = true;
    return static_cast<HBITMAP>(GdiRegister(o, OBJ_BITMAP));
  }();
  return bm;
}

// Selecting through SelectInState rather than assigning the handles counts each stock object as
// selected, which ReleaseState later takes back when the DC goes.
void InitState(HDC dc) {
  SelectInState(dc->S, GetStockObject(BLACK_PEN), OBJ_PEN);
  SelectInState(dc->S, GetStockObject(WHITE_BRUSH), OBJ_BRUSH);
  SelectInState(dc->S, GetStockObject(SYSTEM_FONT), OBJ_FONT);
  SelectInState(dc->S, GetStockObject(DEFAULT_PALETTE), OBJ_PAL);
}

// Surf points into the bitmap object itself, so the object has to outlive the selection:
// SelectedIn records the holder, and a bitmap marked PendingDelete is destroyed only in
// DetachBitmap.
void AttachBitmap(HDC dc, HBITMAP bm) {
  auto* o = GdiAs<TGdiBitmapObj>(bm, OBJ_BITMAP);
  dc->Bitmap = bm;
  dc->Surf = o ? &o->Surf : nullptr;
  if (o && !o->Stock) o->SelectedIn = dc;
  dc->Touch();
}

// Ends the selection and carries out a deletion that was waiting for it. The DC has neither bitmap
// nor surface afterwards, so a caller that keeps the DC must attach another bitmap, as
// SelectObject does.
void DetachBitmap(HDC dc) {
  auto* o = GdiAs<TGdiBitmapObj>(dc->Bitmap, OBJ_BITMAP);
  if (o && !o->Stock) {
    o->SelectedIn = nullptr;
    if (o->PendingDelete) GdiDestroy(o);
  }
  dc->Bitmap = nullptr;
  dc->Surf = nullptr;
}

// v * num / den to the nearest whole number, halves away from zero. 5 * 1 / 2 gives q = 2, r = 1,
// and since 2 * 1 >= 2 the result is 3; -5 * 1 / 2 gives -3 likewise. Plain division would cut
// towards zero and shift negative coordinates the other way. A zero den returns v unscaled.
int64_t ScaleRound(int64_t v, int64_t num, int64_t den) {
  if (den == 0) return v;
  int64_t p = v * num;
  int64_t q = p / den, r = p % den;
  if (2 * std::llabs(r) >= std::llabs(den)) q += ((p < 0) != (den < 0)) ? -1 : 1;
  return q;
}

// Holds the value to -2^30 .. 2^30 before narrowing it, so a far-off coordinate stays far off on
// its own side instead of wrapping round to the other.
int ClampInt(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -(1 << 30), 1 << 30)); }

// Fills Count pixels of 32 bits with white whose fourth byte (alpha) is 0, a word at a time.
void FillWhitePixels(uint8_t* Pixels, size_t Count) {
  // Spelled as bytes and copied into the word, so the zero lands in the fourth byte in memory
  // whatever the machine's byte order.
  const uint8_t white[4] = {0xFF, 0xFF, 0xFF, 0};
  uint32_t word;
  std::memcpy(&word, white, sizeof word);
  std::fill_n(reinterpret_cast<uint32_t*>(Pixels), Count, word);
}
}  // namespace

// Compares the pointer only, so it may be asked about a handle already deleted. The public calls
// here ask this first, before they touch any field.
bool ValidDC(HDC dc) {
  if (!dc) return false;
  std::lock_guard<std::mutex> g(DCLock());
  return DCs().count(dc) != 0;
}

// Puts obj into the state's slot for its type and moves the selection counts along. Both pen types
// share one slot; a type without a slot is ignored and changes no count.
void SelectInState(TDCState& st, HGDIOBJ obj, int type) {
  HGDIOBJ* slot = nullptr;
  switch (type) {
    case OBJ_PEN:
    case OBJ_EXTPEN: slot = reinterpret_cast<HGDIOBJ*>(&st.Pen); break;
    case OBJ_BRUSH: slot = reinterpret_cast<HGDIOBJ*>(&st.Brush); break;
    case OBJ_FONT: slot = reinterpret_cast<HGDIOBJ*>(&st.Font); break;
    case OBJ_PAL: slot = reinterpret_cast<HGDIOBJ*>(&st.Palette); break;
    default: return;
  }
  // The new object is counted before the old one is let go. When the same object is selected again
  // while its deletion is pending, its count goes 1, 2, 1; the other order would pass through 0
  // and destroy the object just being selected.
  if (TGdiObject* n = GdiLookup(obj)) ++n->Selected;
  if (TGdiObject* o = GdiLookup(*slot)) {
    if (--o->Selected <= 0 && o->PendingDelete) GdiDestroy(o);
  }
  *slot = obj;
}

// Gives back the counts one state holds. Each TDCState, current or saved, holds its own, so this
// runs once for each before it is dropped or overwritten; the slots are null afterwards.
void ReleaseState(TDCState& st) {
  SelectInState(st, nullptr, OBJ_PEN);
  SelectInState(st, nullptr, OBJ_BRUSH);
  SelectInState(st, nullptr, OBJ_FONT);
  SelectInState(st, nullptr, OBJ_PAL);
}

// The area drawing may touch, in surface pixels, worked out again only when ClipDirty is set.
// Whatever changes Surf, Origin, Visible or S.Clip therefore calls Touch afterwards. The reference
// returned is to the cache, so a later recalculation changes what it shows.
const TRegion& HDC__::Clip() {
  if (!ClipDirty) return EffClip;
  ClipDirty = false;
  if (!Surf) {
    EffClip = TRegion{};
    return EffClip;
  }
  TRegion r = TRegion::FromRect(0, 0, Surf->Width, Surf->Height);
  if (Visible) r = TRegion::Combine(r, *Visible, RGN_AND);
  if (S.Clip) {
    // The selected clip does not include the DC origin, while the surface and visible regions do.
    // With Origin (10, 20) a clip of 0..50 by 0..50 becomes 10..60 by 20..70 here. The shift is
    // made on a local value so that the stored clip stays relative to the origin.
    TRegion c = *S.Clip;
    c.Offset(Origin.x, Origin.y);
    r = TRegion::Combine(r, c, RGN_AND);
    // Made again after every change of the state (a restored state, a new clip): a metafile's
    // playback counts the work of passing over the regions (a clip of thousands of bands
    // restored thousands of times).
    TakeDrawWork(this, RegionParts(c) + RegionParts(r));
  }
  EffClip = std::move(r);
  return EffClip;
}

// Logical x to surface pixel: less the window origin, scaled by viewport over window extent, plus
// the viewport origin and the DC origin. With extents 96 over 100 and all origins 0, x = 50 gives
// 48. Equal extents skip the division. The sums run in 64 bits and are clamped only at the end.
int HDC__::MapX(int x) const {
  int64_t v = static_cast<int64_t>(x) - S.WindowOrg.x;
  if (S.ViewportExt.cx != S.WindowExt.cx) v = ScaleRound(v, S.ViewportExt.cx, S.WindowExt.cx);
  return ClampInt(v + S.ViewportOrg.x + Origin.x);
}
int HDC__::MapY(int y) const {
  int64_t v = static_cast<int64_t>(y) - S.WindowOrg.y;
  if (S.ViewportExt.cy != S.WindowExt.cy) v = ScaleRound(v, S.ViewportExt.cy, S.WindowExt.cy);
  return ClampInt(v + S.ViewportOrg.y + Origin.y);
}
// Scales a length, not a position: no origin enters, and the sign is dropped, so a mirrored axis
// still gives a length of 0 or more.
int HDC__::ScaleX(int dx) const {
  return ClampInt(std::llabs(ScaleRound(dx, S.ViewportExt.cx, S.WindowExt.cx)));
}
int HDC__::ScaleY(int dy) const {
  return ClampInt(std::llabs(ScaleRound(dy, S.ViewportExt.cy, S.WindowExt.cy)));
}
// A mapping with one negative extent turns the rectangle over (y growing upwards makes top larger
// than bottom), so the sides are put back in order for callers that expect left <= right and top
// <= bottom.
RECT HDC__::MapRect(int l, int t, int r, int b) const {
  RECT o{MapX(l), MapY(t), MapX(r), MapY(b)};
  if (o.left > o.right) std::swap(o.left, o.right);
  if (o.top > o.bottom) std::swap(o.top, o.bottom);
  return o;
}

// ---- Creation ----
HDC CreateCompatibleDC(HDC ref) {
  HDC dc = new HDC__;
  dc->Kind = TDCKind::Memory;
  // Only a printer DC passes its page on. GetDeviceCaps takes a memory DC with a page width as a
  // printer's, so text measured in it uses the printer's resolution rather than the screen's.
  if (ref && ValidDC(ref) && ref->Kind == TDCKind::Printer) dc->Page = ref->Page;
  InitState(dc);
  AttachBitmap(dc, StockBitmap());
  return RegisterDC(dc);
}

// The surface is borrowed: DeleteDC does not free it, and it must outlive the DC or be replaced in
// it.
HDC CreateSurfaceDC(TGdiSurface* surface, POINT origin, HRGN visible) {
  HDC dc = new HDC__;
  dc->Kind = TDCKind::Surface;
  dc->Surf = surface;
  InitState(dc);
  // Has to come before SetSurfaceDCVisible, which returns without doing anything for a DC that is
  // not registered yet.
  RegisterDC(dc);
  SetSurfaceDCVisible(dc, visible, origin);
  return dc;
}

// The visible region is in surface pixels, unlike a selected clip, and is not moved by the origin.
// A handle that is no region removes the limit, leaving the surface's own bounds.
void SetSurfaceDCVisible(HDC dc, HRGN visible, POINT origin) {
  if (!ValidDC(dc)) return;
  dc->Origin = origin;
  if (auto* r = GdiAs<TGdiRegionObj>(visible, OBJ_REGION)) dc->Visible = r->Rgn;
  else dc->Visible.reset();
  dc->Touch();
}

bool GetSurfaceDCVisible(HDC dc, HRGN Out) {
  if (!ValidDC(dc) || !dc->Visible) return false;
  auto* r = GdiAs<TGdiRegionObj>(Out, OBJ_REGION);
  if (!r) return false;
  r->Rgn = *dc->Visible;
  // From surface pixels to coordinates relative to the DC origin, the reverse of the shift Clip
  // gives a selected clip.
  r->Rgn.Offset(-dc->Origin.x, -dc->Origin.y);
  return true;
}

// Sets or replaces the page and, if asked, gives the DC a fresh white 32-bit surface of its own.
// There is no ValidDC check because CreatePrinterDC calls this before the DC is registered.
void SetPrinterDCPage(HDC dc, const TPrinterPage& page, bool withSurface) {
  dc->Page = page;
  // A physical size too small to hold the printable area and its offset is replaced by one with
  // equal margins: width 800, offset 20 and physical width 0 give 840.
  if (dc->Page.PhysicalWidth < page.Width + page.OffsetX) dc->Page.PhysicalWidth = page.Width + 2 * page.OffsetX;
  if (dc->Page.PhysicalHeight < page.Height + page.OffsetY) dc->Page.PhysicalHeight = page.Height + 2 * page.OffsetY;
  // Surf is cleared before the surface it may point to is freed. Without withSurface it stays
  // null, and the DC only answers questions about the page.
  dc->Surf = nullptr;
  dc->OwnSurface.reset();
  // Swapping with an empty vector gives the old page's memory back; clear would keep the capacity.
  std::vector<uint8_t>().swap(dc->OwnPixels);
  dc->Touch();
  if (!withSurface) return;
  int w = std::clamp(page.Width, 0, 1 << 15), h = std::clamp(page.Height, 0, 1 << 15);
  dc->OwnSurface = std::make_unique<TGdiSurface>();
  dc->OwnSurface->Width = w;
  dc->OwnSurface->Height = h;
  dc->OwnSurface->BitCount = 32;
  dc->OwnPixels.resize(static_cast<size_t>(w) * h * 4);
  FillWhitePixels(dc->OwnPixels.data(), static_cast<size_t>(w) * h);
  // The surface points into OwnPixels, so that vector must not be resized while the surface is in
  // use.
  dc->OwnSurface->Top = dc->OwnPixels.data();
  dc->OwnSurface->Stride = static_cast<ptrdiff_t>(w) * 4;
  dc->Surf = dc->OwnSurface.get();
}

HDC CreatePrinterDC(const TPrinterPage& page, bool withSurface) {
  HDC dc = new HDC__;
  dc->Kind = withSurface ? TDCKind::Printer : TDCKind::Info;
  SetPrinterDCPage(dc, page, withSurface);
  InitState(dc);
  return RegisterDC(dc);
}

// DISPLAY gives a new DC over the one shared screen surface; any other driver name, or none, goes
// to the printer code, where the device name decides. The output name is not used.
HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR, const void* devmode) {
  if (driver && std::strcmp(driver, "DISPLAY") == 0) {
    // The screen: one surface of the pretended screen size, white at first, shared by every
    // screen DC as the one screen is. It is made once: controls ask for a screen DC each time
    // they measure a text, and filling eight megabytes for each of them was most of the cost
    // of building a form. Its eight megabytes are mapped on their own, in huge pages where the
    // system gives them, and kept until the process ends: nearly every process of the program
    // and of its tests makes the screen, and faulting them in 4 KB at a time cost more than
    // filling them.
    constexpr size_t kBytes = static_cast<size_t>(ScreenWidth) * ScreenHeight * 4;
    struct TScreenPixels {
      TGdiSurface Surface;
      void* Map = MAP_FAILED;
      std::vector<uint8_t> Heap;  // when no mapping could be had
      TScreenPixels() {
        Map = ::mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        uint8_t* pixels = nullptr;
        if (Map != MAP_FAILED) {
#ifdef MADV_HUGEPAGE
          ::madvise(Map, kBytes, MADV_HUGEPAGE);  // a hint: refused advice changes nothing
#endif
          pixels = static_cast<uint8_t*>(Map);
        } else {
          // Without a mapping the same pixels come from the heap, and everything after this sees
          // only the pointer.
          Heap.resize(kBytes);
          pixels = Heap.data();
        }
        FillWhitePixels(pixels, kBytes / 4);
        Surface.Width = ScreenWidth;
        Surface.Height = ScreenHeight;
        Surface.BitCount = 32;
        Surface.Top = pixels;
        Surface.Stride = static_cast<ptrdiff_t>(ScreenWidth) * 4;
      }
    };
    // A local static: its constructor runs once even when several threads ask for their first
    // screen DC together.
    static TScreenPixels screen;
    TPrinterPage p;
    p.Width = p.PhysicalWidth = ScreenWidth;
    p.Height = p.PhysicalHeight = ScreenHeight;
    // Built as a DC without a surface and then pointed at the screen. As OwnSurface stays empty,
    // deleting the DC leaves the shared pixels alone. The kind becomes Surface so that
    // GetDeviceCaps does not take the page set here for a printer's; Touch follows because Surf
    // has changed.
    HDC dc = CreatePrinterDC(p, false);
    dc->Kind = TDCKind::Surface;
    dc->Surf = &screen.Surface;
    dc->Touch();
    return dc;
  }
  return CreatePrinterDeviceDC(device, devmode, false);
}

// For the screen this is the same drawable DC that CreateDC gives; for a printer only the last
// argument differs.
HDC CreateIC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* devmode) {
  if (driver && std::strcmp(driver, "DISPLAY") == 0) return CreateDC(driver, device, output, devmode);
  return CreatePrinterDeviceDC(device, devmode, true);
}

TGdiSurface* GetDCSurface(HDC dc) { return ValidDC(dc) ? dc->Surf : nullptr; }

// The handle leaves the set first, so later calls with it fail at ValidDC. Detaching the bitmap
// and releasing the saved and current states then give back their selection counts, which may
// destroy objects whose deletion was waiting for this DC; skipping one would leave its objects
// counted as selected.
BOOL DeleteDC(HDC dc) {
  if (!ValidDC(dc)) return FALSE;
  {
    std::lock_guard<std::mutex> g(DCLock());
    DCs().erase(dc);
  }
  if (dc->Rec) MetaDestroy(dc);
  if (dc->Printer) DestroyPrinterState(dc);
  if (dc->Kind == TDCKind::Memory) DetachBitmap(dc);
  for (TDCState& s : dc->Saved) ReleaseState(s);
  ReleaseState(dc->S);
  delete dc;
  return TRUE;
}

// ---- Selection and saved states ----
HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj) {
  // The object's own type decides what is replaced, and the handle it replaces is returned so the
  // caller can put it back. Null means nothing was selected.
  if (!ValidDC(dc)) return nullptr;
  TGdiObject* o = GdiLookup(obj);
  if (!o) return nullptr;
  if (dc->Rec) MetaRecordObject(dc, obj);
  HGDIOBJ old = nullptr;
  switch (o->Type) {
    case OBJ_PEN:
    case OBJ_EXTPEN: old = dc->S.Pen; SelectInState(dc->S, obj, OBJ_PEN); return old;
    case OBJ_BRUSH: old = dc->S.Brush; SelectInState(dc->S, obj, OBJ_BRUSH); return old;
    case OBJ_FONT: old = dc->S.Font; SelectInState(dc->S, obj, OBJ_FONT); return old;
    case OBJ_REGION: {
      // A region becomes the clip and is not held as an object, so the value returned is the
      // clip's complexity code dressed as a handle. It must not be selected back.
      int k = SelectClipRgn(dc, static_cast<HRGN>(obj));
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(k));
    }
    case OBJ_BITMAP: {
      if (dc->Kind != TDCKind::Memory) return nullptr;
      auto* b = static_cast<TGdiBitmapObj*>(o);
      // A bitmap lives in one DC at a time.
      if (b->SelectedIn && b->SelectedIn != dc) return nullptr;
      // Read before DetachBitmap, which clears the field.
      old = dc->Bitmap;
      DetachBitmap(dc);
      AttachBitmap(dc, static_cast<HBITMAP>(obj));
      return old;
    }
    // Palettes end here too: they are selected through SelectPalette only.
    default: return nullptr;
  }
}

HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
  if (!ValidDC(dc)) return nullptr;
  switch (type) {
    case OBJ_PEN: return dc->S.Pen;
    case OBJ_BRUSH: return dc->S.Brush;
    case OBJ_FONT: return dc->S.Font;
    case OBJ_PAL: return dc->S.Palette;
    case OBJ_BITMAP: return dc->Bitmap;
    default: return nullptr;
  }
}

// The background flag is ignored. A handle that is no palette leaves the current one in place and
// returns null.
HPALETTE SelectPalette(HDC dc, HPALETTE pal, BOOL) {
  if (!ValidDC(dc) || !GdiAs<TGdiPaletteObj>(pal, OBJ_PAL)) return nullptr;
  HPALETTE old = dc->S.Palette;
  SelectInState(dc->S, pal, OBJ_PAL);
  return old;
}

// Nothing is mapped to a device palette; the answer is just the number of entries in the selected
// one.
UINT RealizePalette(HDC dc) {
  auto* p = ValidDC(dc) ? GdiAs<TGdiPaletteObj>(dc->S.Palette, OBJ_PAL) : nullptr;
  return p ? static_cast<UINT>(p->Entries.size()) : GDI_ERROR;
}

UINT GetSystemPaletteEntries(HDC, UINT, UINT, PALETTEENTRY*) { return 0; }

int SaveDC(HDC dc) {
  if (!ValidDC(dc)) return 0;
  if (dc->Rec) MetaRecord(dc, EMR_SAVEDC, {});
  // Counted in a playback's budget as the bytes copied (the clip region is shared, not copied):
  // a metafile of a hundred thousand SaveDC records costs what it holds.
  TakeDrawWork(dc, static_cast<int64_t>(sizeof(TDCState)));
  // The copy holds the same four objects as the current state, so each is counted once more below.
  // Without that, the ReleaseState for one of the two states would take away a count the other
  // still relies on. The selected bitmap is not part of the state, so saving and restoring leave
  // it alone.
  TDCState copy = dc->S;
  for (HGDIOBJ h : {static_cast<HGDIOBJ>(copy.Pen), static_cast<HGDIOBJ>(copy.Brush),
                    static_cast<HGDIOBJ>(copy.Font), static_cast<HGDIOBJ>(copy.Palette)})
    if (TGdiObject* o = GdiLookup(h)) ++o->Selected;
  dc->Saved.push_back(std::move(copy));
  return static_cast<int>(dc->Saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
  if (!ValidDC(dc)) return FALSE;
  int n = static_cast<int>(dc->Saved.size());
  // A negative number counts back from the newest state, a positive one names the level SaveDC
  // returned. With 3 saved, -1 gives 3 and -2 gives 2; 0 gives 0 and is refused, as is anything
  // beyond 3.
  int target = saved < 0 ? n + saved + 1 : saved;
  if (target < 1 || target > n) return FALSE;
  if (dc->Rec) MetaRecord(dc, EMR_RESTOREDC, {saved});
  // States saved after the target are dropped, each giving back its counts.
  while (static_cast<int>(dc->Saved.size()) > target) {
    ReleaseState(dc->Saved.back());
    dc->Saved.pop_back();
  }
  // The current state gives up its objects before it is overwritten. The saved state brings the
  // counts SaveDC took for it, so nothing is counted again. Touch follows because the restored
  // clip may differ.
  ReleaseState(dc->S);
  dc->S = std::move(dc->Saved.back());
  dc->Saved.pop_back();
  dc->Touch();
  return TRUE;
}

// ---- Mapping ----
int SetMapMode(HDC dc, int mode) {
  if (!ValidDC(dc) || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
  if (dc->Rec) MetaRecord(dc, EMR_SETMAPMODE, {mode});
  int old = dc->S.MapMode;
  dc->S.MapMode = mode;
  int dx = GetDeviceCaps(dc, LOGPIXELSX), dy = GetDeviceCaps(dc, LOGPIXELSY);
  // One inch is per logical units and dx or dy pixels, so the two extents express the scale.
  // MM_TWIPS at 96 dpi gives 1440 over 96: 15 units to a pixel. The minus on dy turns the y axis
  // over.
  auto set = [&](int per) {  // logical units per inch; y grows upwards
    dc->S.WindowExt = SIZE{per, per};
    dc->S.ViewportExt = SIZE{dx, -dy};
  };
  switch (mode) {
    case MM_TEXT: dc->S.WindowExt = dc->S.ViewportExt = SIZE{1, 1}; break;
    case MM_LOMETRIC: dc->S.WindowExt = SIZE{254, 254}; dc->S.ViewportExt = SIZE{dx, -dy}; break;
    case MM_HIMETRIC: dc->S.WindowExt = SIZE{2540, 2540}; dc->S.ViewportExt = SIZE{dx, -dy}; break;
    case MM_LOENGLISH: set(100); break;
    case MM_HIENGLISH: set(1000); break;
    case MM_TWIPS: set(1440); break;
    default: break;  // the isotropic modes keep the current extents
  }
  return old;
}
int GetMapMode(HDC dc) { return ValidDC(dc) ? dc->S.MapMode : 0; }

namespace {
// Shared by the window, viewport and brush origins; a rec of 0 means the change is not written to
// a metafile. No Touch is needed, since the clip is kept in device coordinates and none of these
// origins enters it.
BOOL SetPointField(HDC dc, POINT TDCState::*f, int x, int y, POINT* old, DWORD rec) {
  if (!ValidDC(dc)) return FALSE;
  if (dc->Rec && rec) MetaRecord(dc, rec, {x, y});
  if (old) *old = dc->S.*f;
  dc->S.*f = POINT{x, y};
  return TRUE;
}
BOOL GetPointField(HDC dc, POINT TDCState::*f, POINT* p) {
  if (!ValidDC(dc) || !p) return FALSE;
  *p = dc->S.*f;
  return TRUE;
}
}  // namespace

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old) { return SetPointField(dc, &TDCState::ViewportOrg, x, y, old, EMR_SETVIEWPORTORGEX); }
BOOL GetViewportOrgEx(HDC dc, POINT* p) { return GetPointField(dc, &TDCState::ViewportOrg, p); }
// Goes through the setter, so a metafile receives the resulting origin rather than the step.
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* old) {
  if (!ValidDC(dc)) return FALSE;
  POINT o = dc->S.ViewportOrg;
  return SetViewportOrgEx(dc, o.x + dx, o.y + dy, old);
}
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* old) { return SetPointField(dc, &TDCState::WindowOrg, x, y, old, EMR_SETWINDOWORGEX); }
BOOL GetWindowOrgEx(HDC dc, POINT* p) { return GetPointField(dc, &TDCState::WindowOrg, p); }
BOOL OffsetWindowOrgEx(HDC dc, int dx, int dy, POINT* old) {
  if (!ValidDC(dc)) return FALSE;
  POINT o = dc->S.WindowOrg;
  return SetWindowOrgEx(dc, o.x + dx, o.y + dy, old);
}
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* old) { return SetPointField(dc, &TDCState::BrushOrg, x, y, old, 0); }
BOOL GetBrushOrgEx(HDC dc, POINT* p) { return GetPointField(dc, &TDCState::BrushOrg, p); }
BOOL GetDCOrgEx(HDC dc, POINT* p) {
  if (!ValidDC(dc) || !p) return FALSE;
  *p = dc->Origin;
  return TRUE;
}

BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* old) {
  if (!ValidDC(dc)) return FALSE;
  if (old) *old = dc->S.ViewportExt;
  // In the fixed modes the extents belong to the mode: the call succeeds, changes nothing and
  // records nothing, though old has been filled in.
  if (dc->S.MapMode != MM_ISOTROPIC && dc->S.MapMode != MM_ANISOTROPIC) return TRUE;
  // Both extents serve as divisors, the window's in MapX and the viewport's in DPtoLP, so a zero
  // in either direction is refused.
  if (x == 0 || y == 0) return FALSE;
  if (dc->Rec) MetaRecord(dc, EMR_SETVIEWPORTEXTEX, {x, y});
  dc->S.ViewportExt = SIZE{x, y};
  return TRUE;
}
BOOL GetViewportExtEx(HDC dc, SIZE* s) {
  if (!ValidDC(dc) || !s) return FALSE;
  *s = dc->S.ViewportExt;
  return TRUE;
}
BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* old) {
  if (!ValidDC(dc)) return FALSE;
  if (old) *old = dc->S.WindowExt;
  if (dc->S.MapMode != MM_ISOTROPIC && dc->S.MapMode != MM_ANISOTROPIC) return TRUE;
  if (x == 0 || y == 0) return FALSE;
  if (dc->Rec) MetaRecord(dc, EMR_SETWINDOWEXTEX, {x, y});
  dc->S.WindowExt = SIZE{x, y};
  return TRUE;
}
BOOL GetWindowExtEx(HDC dc, SIZE* s) {
  if (!ValidDC(dc) || !s) return FALSE;
  *s = dc->S.WindowExt;
  return TRUE;
}

// MapX and MapY give surface pixels; taking Origin off again gives device coordinates as the
// caller knows them, counted from the DC's own corner. The points are converted in place.
BOOL LPtoDP(HDC dc, POINT* pts, int count) {
  if (!ValidDC(dc) || !pts) return FALSE;
  for (int i = 0; i < count; ++i)
    pts[i] = POINT{dc->MapX(pts[i].x) - dc->Origin.x, dc->MapY(pts[i].y) - dc->Origin.y};
  return TRUE;
}
// The reverse of LPtoDP, with the extents changed round. Rounding means a point need not come back
// unchanged: at 1440 over 96, logical 10 becomes pixel 1, and pixel 1 becomes 15.
BOOL DPtoLP(HDC dc, POINT* pts, int count) {
  if (!ValidDC(dc) || !pts) return FALSE;
  const TDCState& s = dc->S;
  for (int i = 0; i < count; ++i) {
    int64_t x = pts[i].x - s.ViewportOrg.x, y = pts[i].y - s.ViewportOrg.y;
    x = ScaleRound(x, s.WindowExt.cx, s.ViewportExt.cx) + s.WindowOrg.x;
    y = ScaleRound(y, s.WindowExt.cy, s.ViewportExt.cy) + s.WindowOrg.y;
    pts[i] = POINT{ClampInt(x), ClampInt(y)};
  }
  return TRUE;
}

// ---- Attributes ----
namespace {
// Stores one attribute and returns the one before it, or fail for an invalid DC. It does not check
// the value, so setters with a limited set of values test theirs first, before anything is
// recorded. A rec of 0 keeps the change out of a metafile.
template <class T> T SetField(HDC dc, T TDCState::*f, T v, DWORD rec, T fail) {
  if (!ValidDC(dc)) return fail;
  if (dc->Rec && rec) MetaRecord(dc, rec, {static_cast<int32_t>(v)});
  T old = dc->S.*f;
  dc->S.*f = v;
  return old;
}
template <class T> T GetField(HDC dc, T TDCState::*f, T fail) { return ValidDC(dc) ? dc->S.*f : fail; }
}  // namespace

// Colours are stored as given. A palette index is looked up by ResolveColor only when it is used,
// so it follows whichever palette is selected then.
COLORREF SetTextColor(HDC dc, COLORREF c) { return SetField(dc, &TDCState::TextColor, c, EMR_SETTEXTCOLOR, CLR_INVALID); }
COLORREF GetTextColor(HDC dc) { return GetField(dc, &TDCState::TextColor, CLR_INVALID); }
COLORREF SetBkColor(HDC dc, COLORREF c) { return SetField(dc, &TDCState::BkColor, c, EMR_SETBKCOLOR, CLR_INVALID); }
COLORREF GetBkColor(HDC dc) { return GetField(dc, &TDCState::BkColor, CLR_INVALID); }
int SetBkMode(HDC dc, int m) {
  if (m != TRANSPARENT && m != OPAQUE) return 0;
  return SetField(dc, &TDCState::BkMode, m, EMR_SETBKMODE, 0);
}
int GetBkMode(HDC dc) { return GetField(dc, &TDCState::BkMode, 0); }
int SetROP2(HDC dc, int r) {
  if (r < R2_BLACK || r > R2_WHITE) return 0;
  return SetField(dc, &TDCState::Rop2, r, EMR_SETROP2, 0);
}
int GetROP2(HDC dc) { return GetField(dc, &TDCState::Rop2, 0); }
int SetStretchBltMode(HDC dc, int m) {
  if (m < BLACKONWHITE || m > HALFTONE) return 0;
  return SetField(dc, &TDCState::StretchMode, m, EMR_SETSTRETCHBLTMODE, 0);
}
int GetStretchBltMode(HDC dc) { return GetField(dc, &TDCState::StretchMode, 0); }
int SetPolyFillMode(HDC dc, int m) {
  if (m != ALTERNATE && m != WINDING) return 0;
  return SetField(dc, &TDCState::PolyFillMode, m, EMR_SETPOLYFILLMODE, 0);
}
int GetPolyFillMode(HDC dc) { return GetField(dc, &TDCState::PolyFillMode, 0); }
UINT SetTextAlign(HDC dc, UINT a) { return SetField(dc, &TDCState::TextAlign, a, EMR_SETTEXTALIGN, GDI_ERROR); }
UINT GetTextAlign(HDC dc) { return GetField(dc, &TDCState::TextAlign, GDI_ERROR); }
// 0 is an ordinary spacing here, so failure needs a value of its own.
int SetTextCharacterExtra(HDC dc, int e) { return SetField(dc, &TDCState::CharExtra, e, 0, static_cast<int>(0x80000000)); }
int GetTextCharacterExtra(HDC dc) { return GetField(dc, &TDCState::CharExtra, static_cast<int>(0x80000000)); }
int SetGraphicsMode(HDC dc, int m) {
  if (m != GM_COMPATIBLE && m != GM_ADVANCED) return 0;
  return SetField(dc, &TDCState::GraphicsMode, m, 0, 0);
}
int GetGraphicsMode(HDC dc) { return GetField(dc, &TDCState::GraphicsMode, 0); }
int SetArcDirection(HDC dc, int d) {
  if (d != AD_CLOCKWISE && d != AD_COUNTERCLOCKWISE) return 0;
  return SetField(dc, &TDCState::ArcDirection, d, 0, 0);
}
int GetArcDirection(HDC dc) { return GetField(dc, &TDCState::ArcDirection, 0); }
COLORREF SetDCBrushColor(HDC dc, COLORREF c) { return SetField(dc, &TDCState::DCBrushColor, c, 0, CLR_INVALID); }
COLORREF SetDCPenColor(HDC dc, COLORREF c) { return SetField(dc, &TDCState::DCPenColor, c, 0, CLR_INVALID); }

// ---- Clipping ----
namespace {
// GetClipBox has the effective clip worked out again, so on a DC with a surface the code returned
// describes the selected clip as cut by the surface and the visible region.
int ClipResult(HDC dc) {
  RECT r;
  return GetClipBox(dc, &r);
}
void CombineClip(HDC dc, const TRegion& r, int mode) {
  // No selected clip means no limit, but RGN_DIFF needs an area to cut from. This one starts at
  // minus the origin, so that Clip's shift brings it to the surface's corner: with Origin (10, 20)
  // its left side is -10, and -10 + 10 = 0.
  TRegion base = dc->S.Clip ? *dc->S.Clip
                            : TRegion::FromRect(-dc->Origin.x, -dc->Origin.y, (1 << 30), (1 << 30));
  TakeDrawWork(dc, RegionParts(base) + RegionParts(r));
  dc->S.Clip = TRegion::Combine(base, r, mode);
  dc->Touch();
}
// A logical rectangle in the coordinates S.Clip is kept in: MapRect adds the DC origin, and Clip
// will add it again, so it is taken off here.
RECT DeviceRect(HDC dc, int l, int t, int r, int b) {
  RECT d = dc->MapRect(l, t, r, b);
  OffsetRect(&d, -dc->Origin.x, -dc->Origin.y);
  return d;
}
}  // namespace

int ExtSelectClipRgn(HDC dc, HRGN rgn, int mode) {
  if (!ValidDC(dc)) return ERROR;
  auto* r = GdiAs<TGdiRegionObj>(rgn, OBJ_REGION);
  if (dc->Rec) {
    // The mode, then the region's rectangles in device coordinates (-1: the default clip).
    std::vector<int32_t> v{mode, r ? 0 : -1};
    if (r)
      for (const RECT& rc : r->Rgn.Rects()) {
        v.insert(v.end(), {rc.left, rc.top, rc.right, rc.bottom});
        // The second number ends up as the count of rectangles: copying a region of one rectangle
        // 0, 0, 10, 10 records 5, 1, 0, 0, 10, 10.
        ++v[1];
      }
    MetaRecord(dc, EMR_EXTSELECTCLIPRGN, v);
  }
  if (!r) {
    // Without a region only a copy has a meaning: it removes the selected clip, leaving the
    // surface and the visible region as limits.
    if (mode != RGN_COPY) return ERROR;
    dc->S.Clip.reset();
    dc->Touch();
    return ClipResult(dc);
  }
  if (mode == RGN_COPY) {
    dc->S.Clip = r->Rgn;
    dc->Touch();
  } else if (mode >= RGN_AND && mode <= RGN_DIFF) {
    CombineClip(dc, r->Rgn, mode);
  } else {
    return ERROR;
  }
  return ClipResult(dc);
}
int SelectClipRgn(HDC dc, HRGN rgn) { return ExtSelectClipRgn(dc, rgn, RGN_COPY); }

int ExcludeClipRect(HDC dc, int l, int t, int r, int b) {
  if (!ValidDC(dc)) return ERROR;
  if (dc->Rec) MetaRecord(dc, EMR_EXCLUDECLIPRECT, {l, t, r, b});
  CombineClip(dc, TRegion::FromRect(DeviceRect(dc, l, t, r, b)), RGN_DIFF);
  return ClipResult(dc);
}

int IntersectClipRect(HDC dc, int l, int t, int r, int b) {
  if (!ValidDC(dc)) return ERROR;
  if (dc->Rec) MetaRecord(dc, EMR_INTERSECTCLIPRECT, {l, t, r, b});
  CombineClip(dc, TRegion::FromRect(DeviceRect(dc, l, t, r, b)), RGN_AND);
  return ClipResult(dc);
}

int OffsetClipRgn(HDC dc, int dx, int dy) {
  if (!ValidDC(dc)) return ERROR;
  // With no clip selected there is nothing to move, and the result still reports the effective
  // clip.
  if (dc->S.Clip) {
    dc->S.Clip.Own().Offset(dc->ScaleX(dx) * (dx < 0 ? -1 : 1), dc->ScaleY(dy) * (dy < 0 ? -1 : 1));
    dc->Touch();
  }
  return ClipResult(dc);
}

int GetClipBox(HDC dc, RECT* out) {
  if (!ValidDC(dc) || !out) return ERROR;
  const TRegion& c = dc->Clip();
  RECT b = c.Box();
  if (!dc->Surf) {
    // No surface (metafile or information DC): the selected clip region, or everything.
    b = dc->S.Clip ? dc->S.Clip->Box() : RECT{-(1 << 26), -(1 << 26), 1 << 26, 1 << 26};
    // The branch's box is relative to the origin, while Clip's is in surface pixels. Adding the
    // origin lets the same subtraction below serve both.
    OffsetRect(&b, dc->Origin.x, dc->Origin.y);
  }
  // Back to logical coordinates.
  POINT p[2] = {{b.left - dc->Origin.x, b.top - dc->Origin.y}, {b.right - dc->Origin.x, b.bottom - dc->Origin.y}};
  // The corners are converted singly, so with a mirrored axis they may change places; the minima
  // and maxima below put them in order.
  DPtoLP(dc, p, 2);
  *out = RECT{std::min(p[0].x, p[1].x), std::min(p[0].y, p[1].y), std::max(p[0].x, p[1].x), std::max(p[0].y, p[1].y)};
  if (!dc->Surf) return dc->S.Clip ? dc->S.Clip->Kind() : SIMPLEREGION;
  return c.Kind();
}

// Gives the selected clip alone, not cut to the surface or the visible region: 1 when there is
// one, 0 when none is selected (rgn is left as it was), -1 on failure.
int GetClipRgn(HDC dc, HRGN rgn) {
  if (!ValidDC(dc)) return -1;
  auto* r = GdiAs<TGdiRegionObj>(rgn, OBJ_REGION);
  if (!r) return -1;
  if (!dc->S.Clip) return 0;
  r->Rgn = *dc->S.Clip;
  return 1;
}

BOOL RectVisible(HDC dc, const RECT* r) {
  if (!ValidDC(dc) || !r) return FALSE;
  RECT d = dc->MapRect(r->left, r->top, r->right, r->bottom);
  // Without a surface the effective clip is always empty and would hide everything, so any
  // rectangle that is not empty counts as visible.
  if (!dc->Surf) return !IsRectEmpty(&d);
  return dc->Clip().Intersects(d);
}

BOOL PtVisible(HDC dc, int x, int y) {
  if (!ValidDC(dc)) return FALSE;
  return dc->Clip().Contains(dc->MapX(x), dc->MapY(y));
}

// ---- Capabilities ----
int GetDeviceCaps(HDC dc, int index) {
  if (!ValidDC(dc)) return 0;
  // A memory DC made for a printer counts as one through its page width. The screen DC also
  // carries a page, hence the test of its kind.
  bool printer = dc->Kind == TDCKind::Printer || dc->Kind == TDCKind::Info ||
                 (dc->Page.Width > 0 && dc->Kind != TDCKind::Surface);
  const TPrinterPage& p = dc->Page;
  int dpiX = printer ? p.DpiX : ScreenDpi, dpiY = printer ? p.DpiY : ScreenDpi;
  int w = printer ? p.Width : ScreenWidth, h = printer ? p.Height : ScreenHeight;
  switch (index) {
    case DRIVERVERSION: return 0x4000;
    case TECHNOLOGY: return dc->Kind == TDCKind::Metafile ? DT_METAFILE : printer ? DT_RASPRINTER : DT_RASDISPLAY;
    // Pixels to millimetres at 25.4 to the inch, kept in whole numbers by multiplying both sides
    // by ten: 960 pixels at 96 dpi give 960 * 254 / 960 = 254.
    case HORZSIZE: return MulDiv(w, 254, dpiX * 10);
    case VERTSIZE: return MulDiv(h, 254, dpiY * 10);
    case HORZRES: return w;
    case VERTRES: return h;
    case BITSPIXEL: return printer ? 24 : 32;
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS:
    case NUMCOLORS: return -1;
    case NUMFONTS: return 0;
    case RASTERCAPS: return RC_BITBLT | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case LOGPIXELSX: return dpiX;
    case LOGPIXELSY: return dpiY;
    case SIZEPALETTE:
    case NUMRESERVED: return 0;
    case COLORRES: return 24;
    case PHYSICALWIDTH: return printer ? p.PhysicalWidth : 0;
    case PHYSICALHEIGHT: return printer ? p.PhysicalHeight : 0;
    case PHYSICALOFFSETX: return printer ? p.OffsetX : 0;
    case PHYSICALOFFSETY: return printer ? p.OffsetY : 0;
    case SHADEBLENDCAPS: return 0;
    default: return 0;
  }
}

// ---- Colours and paints ----
COLORREF ResolveColor(HDC dc, COLORREF c) {
  // A top byte of 1 marks a palette index in the low 16 bits: 0x01000005 is entry 5, and an index
  // past the palette's end gives black. For other values the top byte is dropped and the rest is
  // the colour.
  if ((c & 0xFF000000u) == 0x01000000u) {  // PALETTEINDEX
    auto* p = GdiAs<TGdiPaletteObj>(dc->S.Palette, OBJ_PAL);
    UINT i = c & 0xFFFF;
    if (p && i < p->Entries.size()) return RGB(p->Entries[i].peRed, p->Entries[i].peGreen, p->Entries[i].peBlue);
    return 0;
  }
  return c & 0xFFFFFF;
}

COLORREF GetNearestColor(HDC dc, COLORREF c) {
  if (!ValidDC(dc)) return CLR_INVALID;
  c = ResolveColor(dc, c);
  if (!dc->Surf) return c;
  // Converting to the surface's pixel format and back shows the colour the surface would really
  // hold.
  return FromNative(*dc->Surf, ToNative(*dc->Surf, c));
}

// Null is cleared only when there is a surface to convert the colour for, so callers get a paint
// they can test even on a DC without one.
TPaint SolidPaint(HDC dc, COLORREF c) {
  TPaint p;
  if (!dc->Surf) return p;
  p.Null = false;
  p.Pixel = ToNative(*dc->Surf, ResolveColor(dc, c));
  p.Rop2 = dc->S.Rop2;
  return p;
}

namespace {
// Whether a cell of the 8 x 8 hatch tile is on a line. Straight lines lie on the tile's last row
// or column, so repeating the tile spaces them 8 pixels apart; y grows downwards, so x == y falls
// to the right.
bool HatchBit(int hatch, int x, int y) {
  switch (hatch) {
    case HS_HORIZONTAL: return y == 7;
    case HS_VERTICAL: return x == 7;
    case HS_FDIAGONAL: return x == y;
    case HS_BDIAGONAL: return x + y == 7;
    case HS_CROSS: return x == 7 || y == 7;
    default: return x == y || x + y == 7;  // HS_DIAGCROSS
  }
}
}  // namespace

TPaint BrushPaint(HDC dc, HBRUSH br) {
  TPaint p;
  auto* b = GdiAs<TGdiBrushObj>(br, OBJ_BRUSH);
  if (!b || !dc->Surf || b->Style == BS_NULL) return p;
  if (b->Style == BS_SOLID) {
    // The stock DC brush is known by its handle: its colour comes from the DC's state, so one
    // shared object can paint differently in each DC.
    COLORREF c = br == GetStockObject(DC_BRUSH) ? dc->S.DCBrushColor : b->Color;
    return SolidPaint(dc, c);
  }
  const TGdiSurface& s = *dc->Surf;
  p.Null = false;
  p.Pattern = true;
  p.Rop2 = dc->S.Rop2;
  // The tile is anchored in surface pixels at the DC origin plus the brush origin, so a pattern
  // keeps its place relative to the DC's own corner.
  p.OX = dc->Origin.x + dc->S.BrushOrg.x;
  p.OY = dc->Origin.y + dc->S.BrushOrg.y;
  if (b->Style == BS_HATCHED) {
    p.PW = p.PH = 8;
    uint32_t fg = ToNative(s, ResolveColor(dc, b->Color)), bg = ToNative(s, ResolveColor(dc, dc->S.BkColor));
    bool transparent = dc->S.BkMode == TRANSPARENT;
    p.Pat.resize(64);
    if (transparent) p.Mask.resize(64);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        bool on = HatchBit(b->Hatch, x, y);
        p.Pat[y * 8 + x] = on ? fg : bg;
        // With a transparent background the mask marks the cells on a line; Pat holds the
        // background colour in the others all the same, so the mask is what tells the two apart.
        if (transparent) p.Mask[y * 8 + x] = on;
      }
    return p;
  }
  p.PW = b->PatW;
  p.PH = b->PatH;
  size_t n = static_cast<size_t>(p.PW) * p.PH;
  p.Pat.resize(n);
  // A monochrome pattern has no colours of its own: 0 takes the text colour and 1 the background
  // colour, as they stand in the DC when the paint is made. Changing them afterwards needs a new
  // paint.
  if (b->PatMono) {
    uint32_t fg = ToNative(s, ResolveColor(dc, dc->S.TextColor)), bg = ToNative(s, ResolveColor(dc, dc->S.BkColor));
    for (size_t i = 0; i < n; ++i) p.Pat[i] = b->PatBits[i] ? bg : fg;
  } else {
    for (size_t i = 0; i < n; ++i) p.Pat[i] = ToNative(s, b->PatColors[i]);
  }
  return p;
}
