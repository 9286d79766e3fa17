// The GDI object table, stock objects, pens, brushes, palettes and the generic object calls.
//
// A handle is the object's address, but every call first checks it in the table of live
// objects, so a stale or foreign handle fails cleanly instead of touching freed memory.
// Deleting an object that is still selected into a DC only marks it; it goes when deselected.
#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/win/gdi_internal.h"

namespace {
// A function-local static is built on first use, so handles can be created even from another
// file's static initialisers. The lock guards the table itself, not the contents of the objects in
// it.
std::mutex& TableLock() {
  static std::mutex m;
  return m;
}
std::unordered_set<const TGdiObject*>& Table() {
  static std::unordered_set<const TGdiObject*> t;
  return t;
}
}  // namespace

// The type is set before the insert, so a lookup that finds the object also sees its type. The
// handle is made from the base pointer, which lets GdiLookup cast it straight back to the address
// held in the table.
HGDIOBJ GdiRegister(TGdiObject* obj, int type) {
  obj->Type = type;
  std::lock_guard<std::mutex> g(TableLock());
  Table().insert(obj);
  return static_cast<HGDIOBJ>(obj);
}

// The pointer is compared as a plain address and is not dereferenced here, so an unknown value can
// be looked up. Null comes back both for a null handle and for one that is not in the table.
// Callers still have to check Type before they cast to a derived object.
TGdiObject* GdiLookup(HGDIOBJ h) {
  if (!h) return nullptr;
  auto* o = static_cast<TGdiObject*>(h);
  std::lock_guard<std::mutex> g(TableLock());
  return Table().count(o) ? o : nullptr;
}

// Expects a live, non-null object and does not look at Stock, Selected or PendingDelete;
// DeleteObject makes those checks before it gets here.
void GdiDestroy(TGdiObject* obj) {
  {
    // The entry goes first, in a scope of its own, so lookups already fail while the object is
    // being torn down and the table lock is not held during the font cleanup.
    std::lock_guard<std::mutex> g(TableLock());
    Table().erase(obj);
  }
  if (obj->Type == OBJ_FONT) DestroyFontFace(static_cast<TGdiFontObj*>(obj));
  delete obj;
}

// ---- Rectangles and integer helpers ----
BOOL SetRect(RECT* r, int l, int t, int rr, int b) {
  if (!r) return FALSE;
  *r = RECT{l, t, rr, b};
  return TRUE;
}
BOOL SetRectEmpty(RECT* r) { return SetRect(r, 0, 0, 0, 0); }
BOOL CopyRect(RECT* d, const RECT* s) {
  if (!d || !s) return FALSE;
  *d = *s;
  return TRUE;
}
// Negative amounts shrink the rectangle and nothing stops the edges from crossing: {10,10,20,20}
// inflated by -6 becomes {16,16,14,14}, which IsRectEmpty reports as empty.
BOOL InflateRect(RECT* r, int dx, int dy) {
  if (!r) return FALSE;
  r->left -= dx; r->right += dx; r->top -= dy; r->bottom += dy;
  return TRUE;
}
BOOL OffsetRect(RECT* r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx; r->right += dx; r->top += dy; r->bottom += dy;
  return TRUE;
}
// Null counts as empty, and so does a rectangle with equal or crossed edges.
BOOL IsRectEmpty(const RECT* r) { return !r || r->left >= r->right || r->top >= r->bottom; }
BOOL PtInRect(const RECT* r, POINT p) {
  // The right and bottom edges are outside: with left 0 and right 10, x = 9 is a hit and x = 10 is
  // not. Adjoining rectangles therefore do not share a point.
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
BOOL EqualRect(const RECT* a, const RECT* b) { return a && b && *a == *b; }
BOOL IntersectRect(RECT* d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  // Built in a local so that d may be the same rectangle as a or b. Rectangles that merely touch
  // do not intersect: {0,0,10,10} and {10,0,20,10} give left = right = 10, so d is zeroed and the
  // result is FALSE.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (r.left >= r.right || r.top >= r.bottom) {
    *d = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *d = r;
  return TRUE;
}
BOOL UnionRect(RECT* d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  // Empty inputs are left out of the union. Otherwise an empty {0,0,0,0} joined with {50,50,60,60}
  // would stretch the result to the origin.
  if (IsRectEmpty(a)) {
    if (IsRectEmpty(b)) { *d = RECT{0, 0, 0, 0}; return FALSE; }
    *d = *b;
    return TRUE;
  }
  if (IsRectEmpty(b)) { *d = *a; return TRUE; }
  *d = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
            std::max(a->bottom, b->bottom)};
  return TRUE;
}
BOOL SubtractRect(RECT* d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  // Works on a copy of a, which is also the answer when the two do not overlap.
  RECT r = *a, i;
  if (IntersectRect(&i, a, b)) {
    // A part can be cut off only if what remains is still one rectangle, so the overlap has to
    // span the full width or height and touch an edge. {0,0,10,10} minus {0,0,10,4} gives
    // {0,4,10,10}; minus {2,2,4,4} it stays whole. When b covers a completely, top moves down to
    // bottom and the result is empty.
    if (i.left == r.left && i.right == r.right) {
      if (i.top == r.top) r.top = i.bottom;
      else if (i.bottom == r.bottom) r.bottom = i.top;
    } else if (i.top == r.top && i.bottom == r.bottom) {
      if (i.left == r.left) r.left = i.right;
      else if (i.right == r.right) r.right = i.left;
    }
  }
  *d = r;
  return !IsRectEmpty(d);
}
// ---- Pens ----
HPEN ExtCreatePen(DWORD style, DWORD width, const LOGBRUSH* brush, DWORD count, const DWORD* styles) {
  if (!brush) return nullptr;
  UINT kind = style & PS_STYLE_MASK;
  if (kind > PS_ALTERNATE) return nullptr;
  // A user style needs between 1 and 16 dash entries and an array to read them from.
  if (kind == PS_USERSTYLE && (count == 0 || !styles || count > 16)) return nullptr;
  auto* p = new TGdiPenObj;
  p->Style = style;
  // The limit is applied while the width is still unsigned; a value such as 0xFFFFFFFF would
  // otherwise turn negative in the int.
  p->Width = static_cast<int>(std::min<DWORD>(width, 1u << 20));
  p->Color = brush->lbStyle == BS_NULL ? 0 : brush->lbColor;
  // A null brush makes an invisible pen: just the style bits are replaced with PS_NULL, while the
  // cap, join and type bits stay as given. From other brush styles the pen takes lbColor and
  // nothing else.
  if (brush->lbStyle == BS_NULL) p->Style = (style & ~PS_STYLE_MASK) | PS_NULL;
  p->Extended = true;
  if (kind == PS_USERSTYLE) p->User.assign(styles, styles + count);
  return static_cast<HPEN>(GdiRegister(p, OBJ_EXTPEN));
}

HPEN CreatePen(int style, int width, COLORREF color) {
  // Unknown styles become solid instead of failing. The range ends at PS_INSIDEFRAME, so
  // PS_USERSTYLE and PS_ALTERNATE also end up solid here and have to go through ExtCreatePen.
  if (style < 0 || style > static_cast<int>(PS_INSIDEFRAME)) style = PS_SOLID;
  auto* p = new TGdiPenObj;
  p->Style = static_cast<DWORD>(style);
  // Negative widths become 0, and the upper limit is the same as for extended pens.
  p->Width = std::clamp(width, 0, 1 << 20);
  p->Color = color;
  return static_cast<HPEN>(GdiRegister(p, OBJ_PEN));
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
  return lp ? CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor) : nullptr;
}

// ---- Brushes ----
HBRUSH CreateSolidBrush(COLORREF color) {
  auto* b = new TGdiBrushObj;
  b->Style = BS_SOLID;
  b->Color = color;
  return static_cast<HBRUSH>(GdiRegister(b, OBJ_BRUSH));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  // Unlike a pen style, a hatch outside the range is refused with null.
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
  auto* b = new TGdiBrushObj;
  b->Style = BS_HATCHED;
  b->Color = color;
  b->Hatch = hatch;
  return static_cast<HBRUSH>(GdiRegister(b, OBJ_BRUSH));
}

// The pixels are copied into the brush, so it does not depend on the bitmap afterwards and the
// caller may delete that at once, as CreateDIBPatternBrushPt does.
HBRUSH CreatePatternBrush(HBITMAP bm) {
  auto* o = GdiAs<TGdiBitmapObj>(bm, OBJ_BITMAP);
  if (!o) return nullptr;
  auto* b = new TGdiBrushObj;
  b->Style = BS_PATTERN;
  const TGdiSurface& s = o->Surf;
  b->PatW = s.Width;
  b->PatH = s.Height;
  // A one-bit bitmap that is not a DIB section keeps its raw 0 and 1 values, with no colours
  // attached. A one-bit DIB section has a colour table, so it takes the other branch and is stored
  // as colours.
  b->PatMono = s.BitCount == 1 && !o->DibSection;
  size_t n = static_cast<size_t>(s.Width) * s.Height;
  if (b->PatMono) {
    // One byte per pixel, rows packed without padding, so pixel (x, y) is at y * width + x
    // whatever the stride of the bitmap.
    b->PatBits.resize(n);
    for (int y = 0; y < s.Height; ++y)
      for (int x = 0; x < s.Width; ++x)
        b->PatBits[static_cast<size_t>(y) * s.Width + x] = static_cast<uint8_t>(GetNative(s, x, y));
  } else {
    // FromNative turns each pixel into a COLORREF, which makes the stored pattern independent of
    // the bitmap's pixel format.
    b->PatColors.resize(n);
    for (int y = 0; y < s.Height; ++y)
      for (int x = 0; x < s.Width; ++x)
        b->PatColors[static_cast<size_t>(y) * s.Width + x] = FromNative(s, GetNative(s, x, y));
  }
  // A pattern with no pixels is refused, since painting takes remainders by the pattern's width
  // and height.
  if (n == 0) {
    delete b;
    return nullptr;
  }
  return static_cast<HBRUSH>(GdiRegister(b, OBJ_BRUSH));
}

HBRUSH CreateDIBPatternBrushPt(const void* packed, UINT usage) {
  if (!packed) return nullptr;
  const auto* bmi = static_cast<const BITMAPINFO*>(packed);
  int bpp = bmi->bmiHeader.biBitCount;
  // A biClrUsed of zero means a full table: at 4 bits that is 1 << 4 = 16 entries, or 64 bytes, so
  // after a 40-byte header the pixels start at byte 104. Deeper formats have no table counted
  // here.
  int colours = bpp <= 8 ? (bmi->bmiHeader.biClrUsed ? static_cast<int>(bmi->bmiHeader.biClrUsed) : 1 << bpp) : 0;
  // With BI_BITFIELDS three DWORD colour masks follow the header; they take the space of three
  // RGBQUADs.
  if (bmi->bmiHeader.biCompression == BI_BITFIELDS) colours = 3;
  const uint8_t* bits = static_cast<const uint8_t*>(packed) + bmi->bmiHeader.biSize + colours * sizeof(RGBQUAD);
  // Goes through a temporary bitmap so that decoding the DIB is left to CreateDIBitmap. The bitmap
  // can go right after, because the brush has its own copy of the pixels.
  HBITMAP tmp = CreateDIBitmap(nullptr, &bmi->bmiHeader, CBM_INIT, bits, bmi, usage);
  if (!tmp) return nullptr;
  HBRUSH b = CreatePatternBrush(tmp);
  DeleteObject(tmp);
  return b;
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return nullptr;
  // The meaning of lbHatch depends on the style: a hatch number, a bitmap handle or a pointer to a
  // packed DIB. Styles not listed give null.
  switch (lb->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(lb->lbColor);
    case BS_HATCHED: return CreateHatchBrush(static_cast<int>(lb->lbHatch), lb->lbColor);
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
    case BS_DIBPATTERNPT: return CreateDIBPatternBrushPt(reinterpret_cast<const void*>(lb->lbHatch), DIB_RGB_COLORS);
    case BS_NULL: {
      auto* b = new TGdiBrushObj;
      b->Style = BS_NULL;
      return static_cast<HBRUSH>(GdiRegister(b, OBJ_BRUSH));
    }
    default: return nullptr;
  }
}

// ---- Palettes ----
HPALETTE CreatePalette(const LOGPALETTE* lp) {
  // 0x300 is the version number LOGPALETTE has to carry. The caller must supply palNumEntries
  // entries behind the header, because that many are copied.
  if (!lp || lp->palVersion != 0x300 || lp->palNumEntries == 0) return nullptr;
  auto* p = new TGdiPaletteObj;
  p->Entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
  return static_cast<HPALETTE>(GdiRegister(p, OBJ_PAL));
}

HPALETTE CreateHalftonePalette(HDC) {
  // 6x6x6 colour cube plus the 16 standard colours and greys: 256 entries.
  std::vector<RGBQUAD> pal = DefaultPalette(8);
  auto* p = new TGdiPaletteObj;
  // The fields are passed by name because the two structures order them differently: RGBQUAD
  // starts with blue, PALETTEENTRY with red.
  for (const RGBQUAD& q : pal) p->Entries.push_back(PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
  return static_cast<HPALETTE>(GdiRegister(p, OBJ_PAL));
}

UINT GetPaletteEntries(HPALETTE pal, UINT start, UINT count, PALETTEENTRY* out) {
  auto* p = GdiAs<TGdiPaletteObj>(pal, OBJ_PAL);
  if (!p) return 0;
  // Without a buffer the call returns the size of the whole palette, whatever start and count say.
  if (!out) return static_cast<UINT>(p->Entries.size());
  if (start >= p->Entries.size()) return 0;
  // The count is cut at the end of the palette: start 250 and count 10 on 256 entries copies 6.
  // The check on start above keeps this subtraction from wrapping round.
  UINT n = std::min<UINT>(count, static_cast<UINT>(p->Entries.size()) - start);
  std::copy_n(p->Entries.begin() + start, n, out);
  return n;
}

UINT SetPaletteEntries(HPALETTE pal, UINT start, UINT count, const PALETTEENTRY* in) {
  auto* p = GdiAs<TGdiPaletteObj>(pal, OBJ_PAL);
  // Stock palettes are refused because GetStockObject hands the same object to all its callers.
  if (!p || !in || p->Stock || start >= p->Entries.size()) return 0;
  UINT n = std::min<UINT>(count, static_cast<UINT>(p->Entries.size()) - start);
  std::copy_n(in, n, p->Entries.begin() + start);
  return n;
}

UINT GetNearestPaletteIndex(HPALETTE pal, COLORREF c) {
  auto* p = GdiAs<TGdiPaletteObj>(pal, OBJ_PAL);
  // The empty case has to be caught here, since NearestIndex returns 0 for an empty table and that
  // would look like a match.
  if (!p || p->Entries.empty()) return CLR_INVALID;
  std::vector<RGBQUAD> q;
  q.reserve(p->Entries.size());
  for (const PALETTEENTRY& e : p->Entries) q.push_back(RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0});
  // The mask drops the flag byte that palette forms of a COLORREF carry on top.
  return static_cast<UINT>(NearestIndex(q, c & 0xFFFFFF));
}

// ---- Stock objects ----
namespace {
// Makes a new object on each call; GetStockObject sees to it that a successful one is made once
// per index.
HGDIOBJ MakeStock(int index) {
  HGDIOBJ h = nullptr;
  switch (index) {
    case WHITE_BRUSH: h = CreateSolidBrush(RGB(255, 255, 255)); break;
    case LTGRAY_BRUSH: h = CreateSolidBrush(RGB(192, 192, 192)); break;
    case GRAY_BRUSH: h = CreateSolidBrush(RGB(128, 128, 128)); break;
    case DKGRAY_BRUSH: h = CreateSolidBrush(RGB(64, 64, 64)); break;
    case BLACK_BRUSH: h = CreateSolidBrush(RGB(0, 0, 0)); break;
    case NULL_BRUSH: {
      // BS_NULL has no create function of its own, so the brush comes from CreateBrushIndirect.
      LOGBRUSH lb{BS_NULL, 0, 0};
      h = CreateBrushIndirect(&lb);
      break;
    }
    case DC_BRUSH: h = CreateSolidBrush(RGB(255, 255, 255)); break;
    case WHITE_PEN: h = CreatePen(PS_SOLID, 0, RGB(255, 255, 255)); break;
    case BLACK_PEN: h = CreatePen(PS_SOLID, 0, RGB(0, 0, 0)); break;
    case NULL_PEN: h = CreatePen(PS_NULL, 0, 0); break;
    case DC_PEN: h = CreatePen(PS_SOLID, 0, 0); break;
    case OEM_FIXED_FONT:
    case ANSI_FIXED_FONT:
    case SYSTEM_FIXED_FONT:
      // A negative height asks for a character height, a positive one, as for the System font
      // below, for the height of the whole cell.
      h = CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, FIXED_PITCH | FF_MODERN, "Courier New");
      break;
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
      h = CreateFont(16, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, VARIABLE_PITCH | FF_SWISS, "System");
      break;
    case ANSI_VAR_FONT:
    case DEFAULT_GUI_FONT:
      h = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, VARIABLE_PITCH | FF_SWISS, "MS Sans Serif");
      break;
    case DEFAULT_PALETTE: {
      auto* p = new TGdiPaletteObj;
      for (const RGBQUAD& q : DefaultPalette(4)) p->Entries.push_back(PALETTEENTRY{q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
      h = GdiRegister(p, OBJ_PAL);
      break;
    }
    default: return nullptr;
  }
  // Marked here in one place for all kinds of object. From then on DeleteObject reports success
  // without touching the object. A failed creation leaves h null, which GdiLookup turns down.
  if (auto* o = GdiLookup(h)) o->Stock = true;
  return h;
}
}  // namespace

HGDIOBJ GetStockObject(int index) {
  static HGDIOBJ cache[DC_PEN + 1] = {};
  static std::mutex m;
  if (index < 0 || index > DC_PEN) return nullptr;
  // Held during MakeStock too, so two threads cannot both create the same object. MakeStock takes
  // the table lock inside this one and must not call GetStockObject, which would lock this mutex
  // twice.
  std::lock_guard<std::mutex> g(m);
  // A null result is not remembered, so a failed creation is tried again on the next call.
  if (!cache[index]) cache[index] = MakeStock(index);
  return cache[index];
}

// ---- Generic object calls ----
int GetObjectType(HGDIOBJ h) {
  if (!h) return 0;
  // DCs are recognised by ValidDC before the object table is asked. Kinds other than memory and
  // metafile, printer DCs among them, report OBJ_DC.
  if (ValidDC(static_cast<HDC>(h))) {
    HDC dc = static_cast<HDC>(h);
    if (dc->Kind == TDCKind::Memory) return OBJ_MEMDC;
    if (dc->Kind == TDCKind::Metafile) return OBJ_ENHMETADC;
    return OBJ_DC;
  }
  TGdiObject* o = GdiLookup(h);
  // Icons share the table under a private type; they are not GDI objects.
  return o && o->Type < 0x100 ? o->Type : 0;
}

// With a null buffer the call returns the size needed for that type; otherwise it returns the
// bytes written, or 0 when the handle is unknown or the buffer too small.
int GetObject(HGDIOBJ h, int size, void* out) {
  TGdiObject* o = GdiLookup(h);
  if (!o) return 0;
  switch (o->Type) {
    case OBJ_PEN: {
      auto* p = static_cast<TGdiPenObj*>(o);
      if (!out) return sizeof(LOGPEN);
      if (size < static_cast<int>(sizeof(LOGPEN))) return 0;
      LOGPEN lp{p->Style, POINT{p->Width, 0}, p->Color};
      std::memcpy(out, &lp, sizeof lp);
      return sizeof lp;
    }
    case OBJ_EXTPEN: {
      auto* p = static_cast<TGdiPenObj*>(o);
      // EXTLOGPEN already has room for one style entry, so only those after the first add to the
      // size: a pen with 3 dashes needs sizeof(EXTLOGPEN) plus 8 bytes, one with none or one needs
      // no extra.
      int need = static_cast<int>(sizeof(EXTLOGPEN) + (p->User.size() > 1 ? (p->User.size() - 1) * sizeof(DWORD) : 0));
      if (!out) return need;
      if (size < need) return 0;
      auto* e = static_cast<EXTLOGPEN*>(out);
      e->elpPenStyle = p->Style;
      e->elpWidth = static_cast<DWORD>(p->Width);
      e->elpBrushStyle = p->Kind() == PS_NULL ? BS_NULL : BS_SOLID;
      e->elpColor = p->Color;
      e->elpHatch = 0;
      e->elpNumEntries = static_cast<DWORD>(p->User.size());
      for (size_t i = 0; i < p->User.size(); ++i) e->elpStyleEntry[i] = p->User[i];
      return need;
    }
    case OBJ_BRUSH: {
      auto* b = static_cast<TGdiBrushObj*>(o);
      if (!out) return sizeof(LOGBRUSH);
      if (size < static_cast<int>(sizeof(LOGBRUSH))) return 0;
      LOGBRUSH lb{b->Style, b->Color, static_cast<uintptr_t>(b->Hatch)};
      std::memcpy(out, &lb, sizeof lb);
      return sizeof lb;
    }
    case OBJ_FONT: {
      auto* f = static_cast<TGdiFontObj*>(o);
      if (!out) return sizeof(LOGFONTA);
      // Fonts accept a short buffer and fill as much of the LOGFONT as fits, where pens and
      // brushes insist on the whole structure.
      int n = std::min<int>(size, sizeof(LOGFONTA));
      if (n <= 0) return 0;
      std::memcpy(out, &f->Lf, static_cast<size_t>(n));
      return n;
    }
    case OBJ_PAL: {
      auto* p = static_cast<TGdiPaletteObj*>(o);
      // A palette reports just its number of entries, as one WORD; the colours themselves come
      // from GetPaletteEntries.
      if (!out || size < 2) return out ? 0 : 2;
      WORD n = static_cast<WORD>(p->Entries.size());
      std::memcpy(out, &n, 2);
      return 2;
    }
    case OBJ_BITMAP: {
      auto* b = static_cast<TGdiBitmapObj*>(o);
      const TGdiSurface& s = b->Surf;
      BITMAP bm{0, s.Width, s.Height, static_cast<LONG>(s.Stride < 0 ? -s.Stride : s.Stride), 1,
                static_cast<WORD>(s.BitCount), nullptr};
      // bmBits is the lowest address of the pixels. With a negative stride Top is the first row on
      // screen but the last in memory, so the pointer steps on by height - 1 rows to reach the
      // start of the block.
      if (b->DibSection) bm.bmBits = s.Stride < 0 ? s.Top + (s.Height - 1) * s.Stride : s.Top;
      // Ordinary bitmaps report rows rounded up to 16 bits, whatever the surface's own stride is:
      // 17 pixels at 1 bit give (17 + 15) / 16 = 2 words, or 4 bytes.
      if (!b->DibSection) bm.bmWidthBytes = ((s.Width * s.BitCount + 15) / 16) * 2;
      if (!out) return b->DibSection ? sizeof(DIBSECTION) : sizeof(BITMAP);
      // A DIB section fills the larger structure if there is room for it; with a smaller buffer it
      // falls through to the plain BITMAP.
      if (b->DibSection && size >= static_cast<int>(sizeof(DIBSECTION))) {
        DIBSECTION ds{};
        ds.dsBm = bm;
        ds.dsBmih = b->Bih;
        std::memcpy(ds.dsBitfields, b->Masks, sizeof ds.dsBitfields);
        std::memcpy(out, &ds, sizeof ds);
        return sizeof ds;
      }
      if (size < static_cast<int>(sizeof(BITMAP))) return 0;
      std::memcpy(out, &bm, sizeof bm);
      return sizeof bm;
    }
    default: return 0;
  }
}

BOOL DeleteObject(HGDIOBJ h) {
  TGdiObject* o = GdiLookup(h);
  // Types from 0x100 up are private ones such as icons and cannot be deleted through this call.
  if (!o || o->Type >= 0x100) return FALSE;
  if (o->Stock) return TRUE;
  // A bitmap records the DC it is selected into separately from the Selected count, so both are
  // checked. The call still returns TRUE, although the object lives on for now.
  if (o->Selected > 0 || (o->Type == OBJ_BITMAP && static_cast<TGdiBitmapObj*>(o)->SelectedIn)) {
    o->PendingDelete = true;
    return TRUE;
  }
  GdiDestroy(o);
  return TRUE;
}

// Painting writes straight to the surface's memory, so there is no batch to send.
BOOL GdiFlush() { return TRUE; }
