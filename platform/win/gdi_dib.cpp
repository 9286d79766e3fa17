// Bitmaps and DIBs: device-dependent bitmaps, DIB sections in every depth and both row orders,
// and the conversions between them (GetDIBits, SetDIBits, StretchDIBits, SetDIBitsToDevice).
//
// DIB memory handed in by a caller is wrapped in a TGdiSurface without copying; a bottom-up DIB
// is a surface with a negative stride, so row 0 is always the top row.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/win/gdi_blit.h"
#include "platform/win/gdi_internal.h"

// Builds the colour table used when a caller supplies none. At 8 bits it holds 256 entries: 16
// fixed colours, then 216 from the cube, then 24 greys. CreateBitmap and GetDIBits depend on this
// order, because stored pixels are indices into it.
std::vector<RGBQUAD> DefaultPalette(int bpp) {
  static const BYTE vga[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                  {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                  {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                  {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  std::vector<RGBQUAD> p;
  if (bpp == 1) return {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  // The table above lists red, green, blue while RGBQUAD starts with blue, so the outer components
  // change places.
  for (auto& c : vga) p.push_back(RGBQUAD{c[2], c[1], c[0], 0});
  if (bpp == 4) return p;
  // 8 bits: the 16 standard colours, a 6x6x6 colour cube and a grey ramp.
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        p.push_back(RGBQUAD{static_cast<BYTE>(b * 51), static_cast<BYTE>(g * 51), static_cast<BYTE>(r * 51), 0});
  // The cube ends at entry 232, leaving room for 24 greys, from 8 (i = 0) to 238 (i = 23). The
  // loop stops on the table size, so v stays within a byte.
  for (int i = 0; p.size() < 256; ++i) {
    BYTE v = static_cast<BYTE>(8 + i * 10);
    p.push_back(RGBQUAD{v, v, v, 0});
  }
  return p;
}

namespace {
// Bytes per DIB row, rounded up to a multiple of four. Three pixels at 24 bits are 72 bits: (72 +
// 31) / 32 = 3 words, hence 12 bytes for 9 bytes of pixels.
int StrideOf(int w, int bpp) { return ((w * bpp + 31) / 32) * 4; }
bool ValidDepth(int bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32; }
// With sides held to 65536, the bit count of a row at 32 bits is at most 2097152, so StrideOf
// stays well inside an int. The total size still needs the 64-bit check in NewBitmapObj.
constexpr int kMaxSide = 1 << 16;
constexpr int64_t kMaxBytes = int64_t(1) << 31;

// Describes DIB memory as a surface. Fails on compressed or malformed headers.
bool WrapDIB(const BITMAPINFO* bmi, UINT usage, HDC dc, const void* bits, TGdiSurface& s) {
  // With null bits the size, stride, format and palette are still filled in and Top stays null;
  // CreateDIBSection uses this to check a header before it has memory. On success s borrows the
  // caller's memory, so it must not outlive it.
  if (!bmi) return false;
  const BITMAPINFOHEADER& h = bmi->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || !ValidDepth(h.biBitCount) || h.biWidth <= 0 || h.biHeight == 0) return false;
  if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) return false;
  int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  if (h.biWidth > kMaxSide || height > kMaxSide) return false;
  s.Width = h.biWidth;
  s.Height = height;
  s.BitCount = h.biBitCount;
  s.Dib = true;
  ptrdiff_t stride = StrideOf(h.biWidth, h.biBitCount);
  auto* base = static_cast<uint8_t*>(const_cast<void*>(bits));
  if (h.biHeight > 0) {
    // The last row in memory is the top of the picture. With height 3 and stride 12, Top is base +
    // 24 and each step down the picture goes back 12 bytes.
    s.Top = base ? base + (height - 1) * stride : nullptr;
    s.Stride = -stride;
  } else {
    s.Top = base;
    s.Stride = stride;
  }
  const auto* colours = reinterpret_cast<const uint8_t*>(bmi) + h.biSize;
  if (h.biCompression == BI_BITFIELDS) {
    DWORD m[3];
    std::memcpy(m, colours, sizeof m);
    // The green mask alone decides the 16-bit layout: 0x07E0 is six bits wide, which makes it
    // 5-6-5.
    if (h.biBitCount == 16) s.Rgb565 = m[1] == 0x07E0;
  }
  if (h.biBitCount <= 8) {
    // A biClrUsed of 0 means a full table. Larger counts are cut to what the depth can index, so
    // 300 at 8 bits becomes 256, and smaller ones leave a short palette.
    int n = h.biClrUsed ? static_cast<int>(std::min<DWORD>(h.biClrUsed, 1u << h.biBitCount)) : 1 << h.biBitCount;
    s.Palette.resize(static_cast<size_t>(n));
    if (usage == DIB_PAL_COLORS) {
      // With DIB_PAL_COLORS the table holds 16-bit indices into the DC's palette instead of
      // colours. Without a valid DC or palette, or with an index past its end, the entry becomes
      // black.
      auto* p = dc && ValidDC(dc) ? GdiAs<TGdiPaletteObj>(dc->S.Palette, OBJ_PAL) : nullptr;
      for (int i = 0; i < n; ++i) {
        WORD idx;
        std::memcpy(&idx, colours + 2 * i, 2);
        PALETTEENTRY e = p && idx < p->Entries.size() ? p->Entries[idx] : PALETTEENTRY{0, 0, 0, 0};
        s.Palette[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
      }
    } else {
      std::memcpy(s.Palette.data(), colours, static_cast<size_t>(n) * sizeof(RGBQUAD));
      for (RGBQUAD& q : s.Palette) q.rgbReserved = 0;
    }
  }
  return true;
}

// Tells CopyRows whether a pixel's stored value means the same colour in both surfaces. Indexed
// formats need equal palettes, since an index has no meaning without its table; the reserved
// fourth byte of an entry is left out of the comparison.
bool SameFormat(const TGdiSurface& a, const TGdiSurface& b) {
  if (a.BitCount != b.BitCount) return false;
  if (a.BitCount == 16) return a.Rgb565 == b.Rgb565;
  if (a.BitCount > 8) return true;
  if (a.Palette.size() != b.Palette.size()) return false;
  for (size_t i = 0; i < a.Palette.size(); ++i)
    if (std::memcmp(&a.Palette[i], &b.Palette[i], 3) != 0) return false;
  return true;
}

// Copies rows between surfaces of the same width, converting the format.
void CopyRows(const TGdiSurface& src, int sy, const TGdiSurface& dst, int dy, int rows) {
  int w = std::min(src.Width, dst.Width);
  if (SameFormat(src, dst)) {
    // Rounds up to whole bytes: 10 pixels at 1 bit take 2 bytes. Rows are copied one at a time
    // because the strides of the two surfaces can differ in size and sign.
    size_t bytes = (static_cast<size_t>(w) * src.BitCount + 7) / 8;
    for (int i = 0; i < rows; ++i) std::memcpy(dst.Row(dy + i), src.Row(sy + i), bytes);
    return;
  }
  std::vector<uint32_t> buf(static_cast<size_t>(w));
  for (int i = 0; i < rows; ++i) {
    LoadRGBRow(src, sy + i, 0, w, buf.data());
    if (dst.BitCount == 24 || dst.BitCount == 32) {
      // A 32-bit to 32-bit copy has already left through the raw path with its top byte intact.
      // Pairs that reach this point get a zero top byte.
      if (dst.BitCount == 24 || src.BitCount != 32)
        for (uint32_t& v : buf) v &= 0xFFFFFF;
    } else {
      // Runs of one colour are converted once, as the last result is kept. The starting value has
      // its top byte set, so it can't equal a masked colour and the first pixel is converted.
      uint32_t last = 0xFFFFFFFF, out = 0;
      for (uint32_t& v : buf) {
        uint32_t c = v & 0xFFFFFF;
        if (c != last) {
          last = c;
          // ToNative is given the colour with its outer bytes exchanged: 0xFF8000 goes in as
          // 0x0080FF.
          out = ToNative(dst, ((c & 0xFF) << 16) | (c & 0xFF00) | (c >> 16));
        }
        v = out;
      }
    }
    StoreNativeRow(dst, dy + i, 0, w, buf.data());
  }
}
}  // namespace

namespace {
// Blocks below this come from the heap, which keeps and hands out again what smaller bitmaps
// (back buffers, say) free; above it the heap would map pages anyway.
constexpr size_t kMappedPixels = size_t{32} << 20;
// The pixels kept by the TGdiReusePixels scopes of this thread.
thread_local int gReuseDepth = 0;
// At most one mapping is parked here per thread. Release hands ownership over and Allocate takes
// it back; whatever is left is unmapped when the outermost scope ends.
thread_local uint8_t* gHeldPixels = nullptr;
thread_local size_t gHeldSize = 0;
}  // namespace

// Asks the kernel to make the pages of a large block present and writable in one call, instead of
// one fault at a time on first write. Blocks under 1 MiB are left alone.
void PrefaultPixels(void* Block, size_t Bytes) {
  constexpr size_t kPrefaultFrom = size_t{1} << 20;
  if (Block == nullptr || Bytes < kPrefaultFrom) return;
  const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  // The start is rounded up and the end down, so only pages lying wholly inside the block are
  // touched and madvise gets an aligned address. With 4096-byte pages, a block at 0x1100 starts at
  // 0x2000.
  const uintptr_t from = (reinterpret_cast<uintptr_t>(Block) + page - 1) / page * page;
  const uintptr_t to = (reinterpret_cast<uintptr_t>(Block) + Bytes) / page * page;
  if (to <= from) return;
  // Linux 5.14 and later; an older system refuses the advice and the pages fault as before.
#ifdef MADV_POPULATE_WRITE
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#endif
}

TGdiReusePixels::TGdiReusePixels() { ++gReuseDepth; }

TGdiReusePixels::~TGdiReusePixels() {
  // Scopes nest: an inner one just lowers the count, and the outermost one unmaps the held block.
  if (--gReuseDepth > 0 || gHeldPixels == nullptr) return;
  ::munmap(gHeldPixels, gHeldSize);
  gHeldPixels = nullptr;
  gHeldSize = 0;
}

// Releasing first matters inside a reuse scope: if nothing is held yet, a mapped block of the same
// size is parked by Release and picked up again a few lines below.
void TGdiPixels::Allocate(size_t Size) {
  Release();
  // The size must match exactly, as FMapped is later passed to munmap. A block taken over this way
  // keeps the pixels of its previous owner, whereas a new mapping or calloc starts at zero.
  if (Size >= kMappedPixels && gHeldPixels != nullptr && gHeldSize == Size) {
    FData = gHeldPixels;
    FSize = FMapped = Size;
    gHeldPixels = nullptr;
    gHeldSize = 0;
    return;
  }
  // FMapped records which way the memory was obtained, and Release picks munmap or free by it. If
  // the mapping fails, the heap is tried below with FMapped still 0.
  if (Size >= kMappedPixels) {
    void* map = ::mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map != MAP_FAILED) {
#ifdef MADV_HUGEPAGE
      ::madvise(map, Size, MADV_HUGEPAGE);  // a hint: refused advice changes nothing
#endif
      FData = static_cast<uint8_t*>(map);
      FSize = FMapped = Size;
      return;
    }
  }
  // A size of 0 still requests one byte, so a null result can only mean that memory ran out.
  FData = static_cast<uint8_t*>(std::calloc(Size == 0 ? 1 : Size, 1));
  if (FData == nullptr) throw std::bad_alloc();
  FSize = Size;
}

// Can be called repeatedly: afterwards the pointer is null and both sizes are 0, so a second call
// ends in free(nullptr), which does nothing. If a block is already held, a further mapping is
// unmapped right away.
void TGdiPixels::Release() {
  if (FMapped != 0 && gReuseDepth > 0 && gHeldPixels == nullptr) {
    gHeldPixels = FData;
    gHeldSize = FMapped;
  } else if (FMapped != 0)
    ::munmap(FData, FMapped);
  else
    std::free(FData);
  FData = nullptr;
  FSize = FMapped = 0;
}

// Creates the object with its pixels, palette and header, but no handle; callers pass the result
// to GdiRegister. Bad dimensions or depths give null, while failed memory throws from Allocate.
TGdiBitmapObj* NewBitmapObj(int w, int h, int bpp, bool topDown, const RGBQUAD* pal, int palCount) {
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || !ValidDepth(bpp)) return nullptr;
  // Kept in 64 bits because the product can pass the int range: 65536 x 65536 at 32 bits is 2^34
  // bytes, which the limit below rejects.
  int64_t stride = StrideOf(w, bpp);
  if (stride * h > kMaxBytes) return nullptr;
  auto* o = new TGdiBitmapObj;
  o->Own.Allocate(static_cast<size_t>(stride * h));
  TGdiSurface& s = o->Surf;
  s.Width = w;
  s.Height = h;
  s.BitCount = bpp;
  if (topDown) {
    s.Top = o->Own.data();
    s.Stride = stride;
  } else {
    s.Top = o->Own.data() + (h - 1) * stride;
    s.Stride = -stride;
  }
  if (bpp <= 8) {
    // A given palette is cut to the depth's capacity but not padded, so it may hold fewer than 1
    // << bpp entries.
    if (pal && palCount > 0) s.Palette.assign(pal, pal + std::min(palCount, 1 << bpp));
    else s.Palette = DefaultPalette(bpp);
  }
  // The sign of the height carries the row order, negative for top-down, and must agree with the
  // stride chosen above.
  o->Bih = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, topDown ? -h : h, 1, static_cast<WORD>(bpp), BI_RGB,
                            static_cast<DWORD>(stride * h), 0, 0, 0, 0};
  return o;
}

// The pointer leads into the bitmap object itself, so it is valid only as long as that object
// lives.
TGdiSurface* GetBitmapSurface(HBITMAP bm) {
  auto* o = GdiAs<TGdiBitmapObj>(bm, OBJ_BITMAP);
  return o ? &o->Surf : nullptr;
}

HBITMAP CreateBitmap(int w, int h, UINT planes, UINT bpp, const void* bits) {
  if (planes != 1) return nullptr;
  if (bpp == 15) bpp = 16;
  TGdiBitmapObj* o = NewBitmapObj(w, h, static_cast<int>(bpp), true, nullptr, 0);
  if (!o) return nullptr;
  if (bits) {
    // Device-dependent rows are word-aligned.
    size_t in = static_cast<size_t>(((w * static_cast<int>(bpp) + 15) / 16) * 2);
    // Source rows are padded to 2 bytes and surface rows to 4, so a single block copy would drift.
    // Three pixels at 24 bits: 9 bytes are copied, the source moves on 10 and the surface 12.
    size_t row = (static_cast<size_t>(w) * bpp + 7) / 8;
    for (int y = 0; y < h; ++y)
      std::memcpy(o->Surf.Row(y), static_cast<const uint8_t*>(bits) + y * in, row);
  }
  return static_cast<HBITMAP>(GdiRegister(o, OBJ_BITMAP));
}

// bmWidthBytes is not consulted; CreateBitmap works out the row length from the width and depth,
// so rows must be word-aligned.
HBITMAP CreateBitmapIndirect(const BITMAP* bm) {
  return bm ? CreateBitmap(bm->bmWidth, bm->bmHeight, bm->bmPlanes, bm->bmBitsPixel, bm->bmBits) : nullptr;
}

HBITMAP CreateCompatibleBitmap(HDC dc, int w, int h) {
  if (!ValidDC(dc)) return nullptr;
  // Compatible with what the DC draws on: a memory DC still holding its initial 1x1 bitmap
  // gives a monochrome bitmap, as on the original platform.
  int bpp = 32;
  // The test is on depth and kind, not on size: a one-bit bitmap that isn't a DIB section gives
  // one bit. A DC on a one-bit DIB section, or on a surface of another depth, gives 32.
  if (dc->Kind == TDCKind::Memory && dc->Surf && dc->Surf->BitCount == 1) {
    auto* cur = GdiAs<TGdiBitmapObj>(dc->Bitmap, OBJ_BITMAP);
    if (cur && !cur->DibSection) bpp = 1;
  }
  // An empty size in either direction yields a 1x1 monochrome bitmap rather than a failure.
  if (w == 0 || h == 0) { w = 1; h = 1; bpp = 1; }
  TGdiBitmapObj* o = NewBitmapObj(w, h, bpp, true, nullptr, 0);
  return o ? static_cast<HBITMAP>(GdiRegister(o, OBJ_BITMAP)) : nullptr;
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE, DWORD) {
  // Cleared before the checks, so a caller sees null after a failed header or size check.
  if (bits) *bits = nullptr;
  TGdiSurface desc;
  // Wrapping null memory serves to validate the header and read its palette and 16-bit layout; the
  // pixels come from NewBitmapObj.
  if (!WrapDIB(bmi, usage, dc, nullptr, desc)) return nullptr;
  const BITMAPINFOHEADER& h = bmi->bmiHeader;
  TGdiBitmapObj* o = NewBitmapObj(desc.Width, desc.Height, desc.BitCount, h.biHeight < 0,
                                  desc.Palette.empty() ? nullptr : desc.Palette.data(), static_cast<int>(desc.Palette.size()));
  if (!o) return nullptr;
  o->DibSection = true;
  o->Surf.Dib = true;
  o->Surf.Rgb565 = desc.Rgb565;
  // The caller's header replaces the one made by NewBitmapObj, keeping its compression and signed
  // height. The size field is reset because only the basic header is stored.
  o->Bih = h;
  o->Bih.biSize = sizeof(BITMAPINFOHEADER);
  o->Bih.biSizeImage = static_cast<DWORD>(o->Own.size());
  if (h.biCompression == BI_BITFIELDS)
    std::memcpy(o->Masks, reinterpret_cast<const uint8_t*>(bmi) + h.biSize, sizeof o->Masks);
  // This is the lowest address of the block: the top row of a top-down section, the bottom row of
  // a bottom-up one. The bitmap owns it.
  if (bits) *bits = o->Own.data();
  return static_cast<HBITMAP>(GdiRegister(o, OBJ_BITMAP));
}

// Negating the height asks for a top-down section, so for a positive h *bits points at the top row
// and rows follow downwards, 4 * w bytes each.
HBITMAP CreateDIB32(int w, int h, void** bits) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  return CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, bits, nullptr, 0);
}

// Copies scan lines into the bitmap, converting to its format, and returns how many were copied,
// or 0 if nothing could be. Only the width and height shared by both sides are used.
int SetDIBits(HDC dc, HBITMAP bm, UINT start, UINT lines, const void* bits, const BITMAPINFO* bmi, UINT usage) {
  auto* o = GdiAs<TGdiBitmapObj>(bm, OBJ_BITMAP);
  TGdiSurface src;
  if (!o || !bits || !WrapDIB(bmi, usage, dc, bits, src)) return 0;
  // Scan lines count from the bottom of a bottom-up DIB and from the top of a top-down one.
  bool bottomUp = bmi->bmiHeader.biHeight > 0;
  int h = std::min(src.Height, o->Surf.Height);
  // This check must come before the subtraction below, which is unsigned and would wrap for a
  // start beyond the height.
  if (start >= static_cast<UINT>(h)) return 0;
  int n = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(h) - start));
  // Only the given lines exist in memory: rebase the wrapped surface onto them.
  TGdiSurface part = src;
  part.Height = n;
  ptrdiff_t stride = StrideOf(src.Width, src.BitCount);
  auto* base = static_cast<uint8_t*>(const_cast<void*>(bits));
  if (bottomUp) {
    // Line `start` is the bottom row of the given lines, counted from the bitmap's bottom.
    part.Top = base + (n - 1) * stride;
    // In a bitmap 10 rows high, start = 2 and n = 3 fill rows 5 to 7. The first line in memory is
    // the part's last row and lands on row 7, two above the bottom.
    CopyRows(part, 0, o->Surf, o->Surf.Height - static_cast<int>(start) - n, n);
  } else {
    part.Top = base;
    CopyRows(part, 0, o->Surf, static_cast<int>(start), n);
  }
  return n;
}

// Works in three steps of growing detail: a zero biBitCount fills in the header alone, null bits
// also fill the colour table or masks and the image size, and otherwise pixels are converted and
// copied. The first two return the bitmap's height, the last the number of lines.
int GetDIBits(HDC, HBITMAP bm, UINT start, UINT lines, void* bits, BITMAPINFO* bmi, UINT usage) {
  auto* o = GdiAs<TGdiBitmapObj>(bm, OBJ_BITMAP);
  if (!o || !bmi) return 0;
  BITMAPINFOHEADER& h = bmi->bmiHeader;
  const TGdiSurface& s = o->Surf;
  if (h.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  if (h.biBitCount == 0) {
    // Header query.
    h.biWidth = s.Width;
    h.biHeight = s.Height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(s.BitCount);
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(StrideOf(s.Width, s.BitCount) * s.Height);
    h.biClrUsed = 0;
    return s.Height;
  }
  if (!ValidDepth(h.biBitCount) || h.biWidth <= 0) return 0;
  // The colour table: the bitmap's own for its own depth, the default one otherwise.
  auto* table = reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(bmi) + h.biSize);
  std::vector<RGBQUAD> pal;
  if (h.biBitCount <= 8) {
    pal = s.BitCount == h.biBitCount && !s.Palette.empty() ? s.Palette : DefaultPalette(h.biBitCount);
    // The table is padded with black to its full size, so at 8 bits the caller needs room for 256
    // entries after the header, however few the bitmap has.
    pal.resize(static_cast<size_t>(1) << h.biBitCount, RGBQUAD{0, 0, 0, 0});
    // For DIB_PAL_COLORS the caller's table is left as it was, though the pixels are still matched
    // against pal.
    if (usage == DIB_RGB_COLORS) std::memcpy(table, pal.data(), pal.size() * sizeof(RGBQUAD));
    h.biClrUsed = 0;
  } else if (h.biCompression == BI_BITFIELDS) {
    // Masks are written for the caller, not read: 16-bit output is described as 5-5-5, with five
    // green bits in 0x03E0.
    DWORD m[3] = {0x7C00, 0x03E0, 0x001F};
    if (h.biBitCount == 32) { m[0] = 0xFF0000; m[1] = 0xFF00; m[2] = 0xFF; }
    std::memcpy(table, m, sizeof m);
  }
  int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  // Describes the whole image at the caller's width and height, even if fewer lines are fetched
  // below.
  h.biSizeImage = static_cast<DWORD>(StrideOf(h.biWidth, h.biBitCount) * height);
  if (!bits) return s.Height;
  TGdiSurface dst;
  dst.Width = h.biWidth;
  dst.BitCount = h.biBitCount;
  dst.Palette = pal;
  dst.Rgb565 = h.biCompression == BI_BITFIELDS && h.biBitCount == 16 &&
               reinterpret_cast<DWORD*>(table)[1] == 0x07E0;
  int avail = std::min(height, s.Height);
  if (start >= static_cast<UINT>(avail)) return 0;
  int n = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(avail) - start));
  ptrdiff_t stride = StrideOf(h.biWidth, h.biBitCount);
  dst.Height = n;
  auto* base = static_cast<uint8_t*>(bits);
  TGdiSurface srcPart = s;
  srcPart.Width = std::min(s.Width, h.biWidth);
  if (h.biHeight > 0) {
    // Bottom-up: line `start` is the (start)th row from the bottom of the bitmap.
    dst.Top = base + (n - 1) * stride;
    dst.Stride = -stride;
    // With 10 bitmap rows, start = 0 and n = 4, rows 6 to 9 are read. Since dst.Top is the last
    // row of the buffer, bitmap row 9 ends up at its start.
    CopyRows(srcPart, s.Height - static_cast<int>(start) - n, dst, 0, n);
  } else {
    dst.Top = base;
    dst.Stride = stride;
    CopyRows(srcPart, static_cast<int>(start), dst, 0, n);
  }
  return n;
}

HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* bmi, UINT usage) {
  if (!header) return nullptr;
  int w = header->biWidth, h = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  // The header supplies the size and, when there is no DC, the choice of one bit; every other case
  // gets 32 bits. The layout of the initial pixels is described separately by bmi.
  TGdiBitmapObj* o = NewBitmapObj(w, h, header->biBitCount == 1 && !dc ? 1 : 32, true, nullptr, 0);
  if (!o) return nullptr;
  HBITMAP bm = static_cast<HBITMAP>(GdiRegister(o, OBJ_BITMAP));
  // The count is ignored, so the bitmap is returned even if no line could be copied.
  if ((init & CBM_INIT) && bits && bmi) SetDIBits(dc, bm, 0, static_cast<UINT>(h), bits, bmi, usage);
  return bm;
}

// For a bottom-up DIB ys is turned into a distance from the top: with height 100, ys = 10 and hs =
// 20 it becomes 70, covering rows 70 to 89. The result is the requested source height, not the
// number of rows drawn.
int StretchDIBits(HDC dc, int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs, const void* bits, const BITMAPINFO* bmi, UINT usage, DWORD rop) {
  if (!ValidDC(dc)) return 0;
  TGdiSurface s;
  if (!bits || !WrapDIB(bmi, usage, dc, bits, s)) return 0;
  // The source rectangle of a bottom-up DIB is measured from its lower-left corner.
  if (bmi->bmiHeader.biHeight > 0) ys = s.Height - ys - hs;
  // Recorded after the conversion of ys, so the record gets the same top-based rectangle that is
  // drawn.
  if (dc->Rec)
    MetaRecordSurfaceBits(dc, EMR_STRETCHDIBITS, {xd, yd, wd, hd, static_cast<int32_t>(rop)}, &s, xs, ys, xs + ws,
                          ys + hs);
  TBlitSource src;
  src.S = &s;
  BlitSurface(dc, xd, yd, wd, hd, src, xs, ys, ws, hs, rop);
  return std::abs(hs);
}

int SetDIBitsToDevice(HDC dc, int xd, int yd, DWORD w, DWORD h, int xs, int ys, UINT startScan, UINT lines, const void* bits, const BITMAPINFO* bmi, UINT usage) {
  if (!ValidDC(dc) || !bits || !bmi) return 0;
  if (dc->Rec) MetaRecordRaster(dc, dc->MapRect(xd, yd, xd + static_cast<int>(w), yd + static_cast<int>(h)));
  TGdiSurface s;
  BITMAPINFO* copy = nullptr;
  (void)copy;
  if (!WrapDIB(bmi, usage, dc, bits, s)) return 0;
  bool bottomUp = bmi->bmiHeader.biHeight > 0;
  // The memory holds scan lines startScan .. startScan + lines - 1 only.
  int total = s.Height;
  // lines may exceed the image height given in the header; the band is cut to that height.
  int n = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(total)));
  if (n <= 0) return 0;
  ptrdiff_t stride = StrideOf(s.Width, s.BitCount);
  auto* base = static_cast<uint8_t*>(const_cast<void*>(bits));
  TGdiSurface part = s;
  part.Height = n;
  int sy;
  if (bottomUp) {
    part.Top = base + (n - 1) * stride;
    part.Stride = -stride;
    // Source y is measured from the bottom; line startScan is the part's bottom row.
    int fromBottom = ys - static_cast<int>(startScan);
    sy = n - fromBottom - static_cast<int>(h);
  } else {
    part.Top = base;
    part.Stride = stride;
    sy = ys - static_cast<int>(startScan);
  }
  TBlitSource src;
  src.S = &part;
  int old = dc->S.StretchMode;
  // Source and destination have the same size in this call, so pixels map one to one before any
  // mapping by the DC.
  BlitSurface(dc, xd, yd, static_cast<int>(w), static_cast<int>(h), src, xs, sy, static_cast<int>(w), static_cast<int>(h), SRCCOPY);
  dc->S.StretchMode = old;
  return n;
}

UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* out) {
  if (!ValidDC(dc) || !out) return 0;
  auto* o = GdiAs<TGdiBitmapObj>(dc->Bitmap, OBJ_BITMAP);
  // Besides refusing other bitmaps and depths without a palette, this keeps start below the size,
  // so the subtraction that follows can't wrap. For 256 entries, start = 250 and count = 20 give
  // 6.
  if (!o || !o->DibSection || o->Surf.Palette.empty() || start >= o->Surf.Palette.size()) return 0;
  UINT n = std::min<UINT>(count, static_cast<UINT>(o->Surf.Palette.size()) - start);
  std::copy_n(o->Surf.Palette.begin() + start, n, out);
  return n;
}

// Changes colours without touching pixels: stored indices stay and take on the new entries. The
// table keeps its size, so entries past its end are dropped.
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* in) {
  if (!ValidDC(dc) || !in) return 0;
  auto* o = GdiAs<TGdiBitmapObj>(dc->Bitmap, OBJ_BITMAP);
  if (!o || !o->DibSection || o->Surf.Palette.empty() || start >= o->Surf.Palette.size()) return 0;
  UINT n = std::min<UINT>(count, static_cast<UINT>(o->Surf.Palette.size()) - start);
  std::copy_n(in, n, o->Surf.Palette.begin() + start);
  for (UINT i = 0; i < n; ++i) o->Surf.Palette[start + i].rgbReserved = 0;
  return n;
}

// Copies the pixels top row first with word-aligned rows, whatever the surface's own stride or row
// order. A null buffer returns the size needed for everything.
LONG GetBitmapBits(HBITMAP bm, LONG size, void* out) {
  auto* o = GdiAs<TGdiBitmapObj>(bm, OBJ_BITMAP);
  if (!o) return 0;
  const TGdiSurface& s = o->Surf;
  size_t in = static_cast<size_t>(((s.Width * s.BitCount + 15) / 16) * 2);
  size_t total = in * s.Height;
  if (!out) return static_cast<LONG>(total);
  size_t n = std::min<size_t>(total, static_cast<size_t>(std::max(size, 0)));
  size_t row = (static_cast<size_t>(s.Width) * s.BitCount + 7) / 8;
  auto* p = static_cast<uint8_t*>(out);
  // Clears the padding that the row copies skip. At 24 bits and width 3, each row has 9 bytes of
  // pixels and a tenth that stays zero.
  std::memset(p, 0, n);
  // The last row may be partial: with 10-byte rows and n = 15, row 1 receives 5 bytes.
  for (int y = 0; y < s.Height && static_cast<size_t>(y) * in < n; ++y)
    std::memcpy(p + y * in, s.Row(y), std::min(row, n - y * in));
  return static_cast<LONG>(n);
}

LONG SetBitmapBits(HBITMAP bm, DWORD size, const void* in) {
  auto* o = GdiAs<TGdiBitmapObj>(bm, OBJ_BITMAP);
  if (!o || !in) return 0;
  const TGdiSurface& s = o->Surf;
  size_t stride = static_cast<size_t>(((s.Width * s.BitCount + 15) / 16) * 2);
  size_t row = (static_cast<size_t>(s.Width) * s.BitCount + 7) / 8;
  size_t done = 0;
  for (int y = 0; y < s.Height && done < size; ++y) {
    size_t n = std::min<size_t>(row, size - done);
    std::memcpy(s.Row(y), static_cast<const uint8_t*>(in) + y * stride, n);
    // Counts in source rows including their padding, so the next remainder is measured from where
    // that row begins. For 10-byte rows and size = 15, row 1 has 5 bytes left.
    done = (y + 1) * stride;
  }
  return static_cast<LONG>(std::min<size_t>(size, stride * s.Height));
}

// Reports the separately stored Dimension value, not the pixel width and height held in Surf.
BOOL GetBitmapDimensionEx(HBITMAP bm, SIZE* s) {
  auto* o = GdiAs<TGdiBitmapObj>(bm, OBJ_BITMAP);
  if (!o || !s) return FALSE;
  *s = o->Dimension;
  return TRUE;
}
