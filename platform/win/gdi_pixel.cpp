// Pixel formats, ROP2 and ternary raster operations, and span painting.
//
// Every drawing call ends here: shapes become spans, spans are clipped, and PaintSpan writes
// them with one loop per pixel format (no call per pixel on the common 32- and 24-bit paths).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "platform/win/gdi_internal.h"

namespace {
// 24-bit pixels widened to 0x00RRGGBB words. With SSSE3 four pixels at a time: a byte shuffle
// spreads twelve loaded bytes over four words and zeroes their top bytes. Each load reads 16
// bytes for 12, so eight pixels at a time need ten left (28 of their 30 bytes are read), four at
// a time six.
void Widen24Scalar(const uint8_t* P, int N, uint32_t* Out) {
  // The first byte in memory is the lowest, blue: bytes 11 22 33 (hex) become 0x00332211.
  for (int i = 0; i < N; ++i, P += 3) Out[i] = P[0] | (P[1] << 8) | (P[2] << 16);
}
#if defined(__x86_64__) && defined(__GNUC__)
// The target attribute allows SSSE3 instructions in this one function without building the whole
// file for them. It must not be called before the processor has been checked, which Widen24 does.
__attribute__((target("ssse3"))) void Widen24Ssse3(const uint8_t* P, int N, uint32_t* Out) {
  // Each index picks a source byte; -1 writes a zero, which gives the empty top byte of each word.
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  int i = 0;
  // With N = 20 this loop runs at i = 0 and i = 8, the next one not at all, and the last four
  // pixels go to the scalar loop, which reads no byte past the row.
  for (; i + 10 <= N; i += 8, P += 24) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + i), _mm_shuffle_epi8(a, spread));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + i + 4), _mm_shuffle_epi8(b, spread));
  }
  for (; i + 6 <= N; i += 4, P += 12)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + i), _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P)), spread));
  Widen24Scalar(P, N - i, Out + i);
}
void Widen24(const uint8_t* P, int N, uint32_t* Out) {
  // The processor is asked once, on the first call, and the answer is kept.
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) Widen24Ssse3(P, N, Out);
  else Widen24Scalar(P, N, Out);
}
#else
void Widen24(const uint8_t* P, int N, uint32_t* Out) { Widen24Scalar(P, N, Out); }
#endif

// Low bits are cut off, not rounded. RGB(255, 128, 0) packs to 0xFC00 in 5-6-5 and to 0x7E00 in
// 5-5-5.
inline uint32_t Pack16(const TGdiSurface& s, COLORREF c) {
  uint32_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  if (s.Rgb565) return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
  return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
}
// The top bits are repeated at the bottom so that the full range is reached: 31 becomes 248 | 7 =
// 255 and 0 stays 0. A plain shift would make white come out as 248.
inline uint32_t Expand5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t Expand6(uint32_t v) { return (v << 2) | (v >> 4); }
inline uint32_t Unpack16(const TGdiSurface& s, uint32_t v) {
  uint32_t r, g, b;
  if (s.Rgb565) {
    r = Expand5((v >> 11) & 31); g = Expand6((v >> 5) & 63); b = Expand5(v & 31);
  } else {
    r = Expand5((v >> 10) & 31); g = Expand5((v >> 5) & 31); b = Expand5(v & 31);
  }
  // The result is in 0x00RRGGBB order, as LoadRGBRow wants it; FromNative swaps red and blue to
  // get a COLORREF.
  return (r << 16) | (g << 8) | b;
}
}  // namespace

// Compares plain squared distances. The largest is 3 * 255 * 255 = 195075, well under the starting
// value, so the first entry is always taken at least once. On a tie the lower index stays, and an
// empty table gives 0.
int NearestIndex(const std::vector<RGBQUAD>& pal, COLORREF c) {
  int best = 0;
  int bestD = 1 << 30;
  int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  for (size_t i = 0; i < pal.size(); ++i) {
    int dr = pal[i].rgbRed - r, dg = pal[i].rgbGreen - g, db = pal[i].rgbBlue - b;
    int d = dr * dr + dg * dg + db * db;
    if (d < bestD) {
      bestD = d;
      best = static_cast<int>(i);
      if (d == 0) break;
    }
  }
  return best;
}

uint32_t NativeMask(const TGdiSurface& s) {
  switch (s.BitCount) {
    // Has a case of its own because shifting a 32-bit one by 32 places is undefined. The default
    // serves the palette formats: 1, 4 and 8 bits give 1, 15 and 255.
    case 32: return 0xFFFFFFFFu;
    case 24: return 0xFFFFFFu;
    case 16: return 0xFFFFu;
    default: return (1u << s.BitCount) - 1;
  }
}

uint32_t ToNative(const TGdiSurface& s, COLORREF c) {
  // The flag byte of a COLORREF must not reach the pixel or the palette search.
  c &= 0xFFFFFF;
  switch (s.BitCount) {
    case 32:
    // A COLORREF has red in its low byte and the deep formats have blue there: pure red 0x0000FF
    // becomes 0xFF0000.
    case 24: return SwapRB(c);
    case 16: return Pack16(s, c);
    // Palette formats store the index of the closest colour, found by a search of the whole table,
    // so convert a colour once per drawing call and not per pixel.
    default: return static_cast<uint32_t>(NearestIndex(s.Palette, c));
  }
}

// Undoes ToNative as far as the format allows; 16-bit and palette pixels return the colour that
// was stored, which may differ from the one asked for.
COLORREF FromNative(const TGdiSurface& s, uint32_t v) {
  switch (s.BitCount) {
    case 32:
    case 24: return SwapRB(v & 0xFFFFFF);
    case 16: return SwapRB(Unpack16(s, v));
    default: {
      // A pixel may hold an index beyond a short colour table; it reads as black.
      if (v >= s.Palette.size()) return 0;
      const RGBQUAD& q = s.Palette[v];
      return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
  }
}

// Coordinates are not checked, so x and y must lie inside the surface.
uint32_t GetNative(const TGdiSurface& s, int x, int y) {
  const uint8_t* row = s.Row(y);
  switch (s.BitCount) {
    // Copied with memcpy so that the read does not depend on the row's alignment.
    case 32: { uint32_t v; std::memcpy(&v, row + 4 * x, 4); return v; }
    case 24: { const uint8_t* p = row + 3 * x; return p[0] | (p[1] << 8) | (p[2] << 16); }
    case 16: { uint16_t v; std::memcpy(&v, row + 2 * x, 2); return v; }
    case 8: return row[x];
    // The left pixel of a pair sits in the high four bits, so even x shifts by 4 and odd x by 0.
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    // The leftmost pixel is the top bit: x = 10 is in byte 1, shifted down by 7 - 2 = 5.
    default: return (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
}

void PutNative(const TGdiSurface& s, int x, int y, uint32_t v) {
  uint8_t* row = s.Row(y);
  switch (s.BitCount) {
    // The top byte of v is stored as given; callers that want it zero or preserved have to arrange
    // that first.
    case 32: std::memcpy(row + 4 * x, &v, 4); break;
    case 24: { uint8_t* p = row + 3 * x; p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; p[2] = (v >> 16) & 0xFF; break; }
    case 16: { uint16_t w = static_cast<uint16_t>(v); std::memcpy(row + 2 * x, &w, 2); break; }
    case 8: row[x] = static_cast<uint8_t>(v); break;
    case 4: {
      // Two pixels share the byte, so the neighbour's half is kept and just the other half
      // replaced.
      uint8_t& b = row[x >> 1];
      if (x & 1) b = static_cast<uint8_t>((b & 0xF0) | (v & 15));
      else b = static_cast<uint8_t>((b & 0x0F) | ((v & 15) << 4));
      break;
    }
    default: {
      uint8_t& b = row[x >> 3];
      // One bit of eight is changed: x = 10 gives 0x80 >> 2 = 0x20 in byte 1.
      uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
      b = (v & 1) ? (b | m) : (b & ~m);
    }
  }
}

// Delivers pixels in the surface's own form: palette formats give indexes and 16-bit gives packed
// values. LoadRGBRow is the one that converts to colours. The caller provides n words and a range
// inside the row.
void LoadNativeRow(const TGdiSurface& s, int y, int x, int n, uint32_t* out) {
  const uint8_t* row = s.Row(y);
  switch (s.BitCount) {
    case 32: std::memcpy(out, row + 4 * x, 4 * static_cast<size_t>(n)); return;
    case 24: Widen24(row + 3 * static_cast<ptrdiff_t>(x), n, out); return;
    case 8: for (int i = 0; i < n; ++i) out[i] = row[x + i]; return;
    default: for (int i = 0; i < n; ++i) out[i] = GetNative(s, x + i, y);
  }
}

// The counterpart of LoadNativeRow: the words must already be native values. Bits beyond the
// pixel's width are dropped, with no search for a matching colour.
void StoreNativeRow(const TGdiSurface& s, int y, int x, int n, const uint32_t* in) {
  uint8_t* row = s.Row(y);
  switch (s.BitCount) {
    case 32: std::memcpy(row + 4 * x, in, 4 * static_cast<size_t>(n)); return;
    case 24: {
      uint8_t* p = row + 3 * x;
      for (int i = 0; i < n; ++i, p += 3) {
        p[0] = in[i] & 0xFF; p[1] = (in[i] >> 8) & 0xFF; p[2] = (in[i] >> 16) & 0xFF;
      }
      return;
    }
    case 8: for (int i = 0; i < n; ++i) row[x + i] = static_cast<uint8_t>(in[i]); return;
    default: for (int i = 0; i < n; ++i) PutNative(s, x + i, y, in[i]);
  }
}

// pal, when given, replaces the surface's own colour table and must hold two entries; indexes
// above 1 then read as black.
void LoadRGBRow(const TGdiSurface& s, int y, int x, int n, uint32_t* out, const RGBQUAD* pal) {
  const uint8_t* row = s.Row(y);
  switch (s.BitCount) {
    case 32: std::memcpy(out, row + 4 * x, 4 * static_cast<size_t>(n)); return;
    // Native 24-bit values are already 0x00RRGGBB, so no conversion follows.
    case 24: LoadNativeRow(s, y, x, n, out); return;
    case 16:
      for (int i = 0; i < n; ++i) {
        uint16_t v; std::memcpy(&v, row + 2 * (x + i), 2);
        out[i] = Unpack16(s, v);
      }
      return;
    default: {
      const RGBQUAD* p = pal ? pal : s.Palette.data();
      const size_t count = pal ? 2 : s.Palette.size();
      // The colours of the indexes first (those beyond the table black), then the row's indexes
      // looked up a byte at a time: a row of a large one-bit page is thousands of pixels.
      const int bits = s.BitCount == 1 || s.BitCount == 4 ? s.BitCount : 8;
      // With fewer pixels than the table has entries (2, 16 or 256), looking each one up directly
      // is less work than preparing the whole table first.
      if (n < (1 << bits)) {
        for (int i = 0; i < n; ++i) {
          const uint32_t v = GetNative(s, x + i, y);
          out[i] = v < count ? (static_cast<uint32_t>(p[v].rgbRed) << 16) | (p[v].rgbGreen << 8) | p[v].rgbBlue : 0;
        }
        return;
      }
      // Large enough for 8-bit indexes; only the first 2 or 16 entries are filled for the smaller
      // formats.
      uint32_t colours[256];
      for (size_t v = 0; v < (size_t(1) << bits); ++v)
        colours[v] = v < count ? (static_cast<uint32_t>(p[v].rgbRed) << 16) | (p[v].rgbGreen << 8) | p[v].rgbBlue : 0;
      int i = 0;
      if (bits == 8) {
        for (; i < n; ++i) out[i] = colours[row[x + i]];
      } else if (bits == 4) {
        for (; i < n; ++i) out[i] = colours[(row[(x + i) >> 1] >> (((x + i) & 1) ? 0 : 4)) & 15];
      } else {
        // Single pixels up to the next byte boundary. With x = 3 and n = 20 this does 5, the byte
        // loop then does 8, and the last loop the remaining 7.
        for (; i < n && ((x + i) & 7) != 0; ++i) out[i] = colours[(row[(x + i) >> 3] >> (7 - ((x + i) & 7))) & 1];
        for (; i + 8 <= n; i += 8) {
          const unsigned b = row[(x + i) >> 3];
          // Bit 7 is the leftmost pixel, hence the 7 - k.
          for (int k = 0; k < 8; ++k) out[i + k] = colours[(b >> (7 - k)) & 1];
        }
        for (; i < n; ++i) out[i] = colours[(row[(x + i) >> 3] >> (7 - ((x + i) & 7))) & 1];
      }
    }
  }
}

// Works on whole words of native values, palette indexes included. The inverting modes also set
// bits above the pixel's width, so callers mask the result.
uint32_t Rop2Apply(int rop2, uint32_t P, uint32_t D) {
  switch (rop2) {
    case R2_BLACK: return 0;
    case R2_NOTMERGEPEN: return ~(P | D);
    case R2_MASKNOTPEN: return ~P & D;
    case R2_NOTCOPYPEN: return ~P;
    case R2_MASKPENNOT: return P & ~D;
    case R2_NOT: return ~D;
    case R2_XORPEN: return P ^ D;
    case R2_NOTMASKPEN: return ~(P & D);
    case R2_MASKPEN: return P & D;
    case R2_NOTXORPEN: return ~(P ^ D);
    case R2_NOP: return D;
    case R2_MERGENOTPEN: return ~P | D;
    case R2_MERGEPEN: return P | D;
    case R2_WHITE: return 0xFFFFFFFFu;
    case R2_MERGEPENNOT: return P | ~D;
    default: return P;  // R2_COPYPEN
  }
}

namespace {
// Writes one colour over [x0, x1) of row y with a ROP2; the copy mode of the two deep formats
// is a plain fill, every other case goes through the native value.
void SolidSpan(const TGdiSurface& s, int y, int x0, int x1, uint32_t v, int rop2) {
  const uint32_t mask = NativeMask(s);
  // Modes that ignore the destination reduce to a fill.
  bool constant = rop2 == R2_COPYPEN || rop2 == R2_NOTCOPYPEN || rop2 == R2_BLACK || rop2 == R2_WHITE;
  // R2_NOP leaves the row as it is, so there is no reason to read and rewrite it.
  if (rop2 == R2_NOP) return;
  uint8_t* row = s.Row(y);
  if (constant) {
    // The destination is passed as 0 because these four modes do not look at it. R2_WHITE gives
    // all ones, cut down below to 0xFFFFFF at 32 bits or 15 at 4 bits.
    uint32_t c = Rop2Apply(rop2, v, 0);
    // GDI leaves the alpha byte of 32-bit pixels at zero when it draws.
    if (s.BitCount == 32) c &= 0xFFFFFF;
    else c &= mask;
    switch (s.BitCount) {
      // The count has to be positive; PaintSpan has already returned for empty spans.
      case 32: std::fill_n(reinterpret_cast<uint32_t*>(row) + x0, x1 - x0, c); return;
      case 24: {
        uint8_t b0 = c & 0xFF, b1 = (c >> 8) & 0xFF, b2 = (c >> 16) & 0xFF;
        uint8_t* p = row + 3 * x0;
        for (int x = x0; x < x1; ++x, p += 3) { p[0] = b0; p[1] = b1; p[2] = b2; }
        return;
      }
      case 16: std::fill_n(reinterpret_cast<uint16_t*>(row) + x0, x1 - x0, static_cast<uint16_t>(c)); return;
      case 8: std::memset(row + x0, static_cast<int>(c), static_cast<size_t>(x1 - x0)); return;
      default: for (int x = x0; x < x1; ++x) PutNative(s, x, y, c); return;
    }
  }
  if (s.BitCount == 32) {
    uint32_t* p = reinterpret_cast<uint32_t*>(row);
    switch (rop2) {
      case R2_XORPEN: for (int x = x0; x < x1; ++x) p[x] ^= (v & 0xFFFFFF); return;
      case R2_NOT: for (int x = x0; x < x1; ++x) p[x] ^= 0xFFFFFF; return;
      // Modes that mix with the destination keep its top byte, as the two loops above do by
      // flipping just the low 24 bits. The copy modes, by contrast, set it to zero.
      default: for (int x = x0; x < x1; ++x) p[x] = (Rop2Apply(rop2, v, p[x]) & 0xFFFFFF) | (p[x] & 0xFF000000u); return;
    }
  }
  for (int x = x0; x < x1; ++x) PutNative(s, x, y, Rop2Apply(rop2, v, GetNative(s, x, y)) & mask);
}
}  // namespace

void PatternRow(const TPaint& p, int y, int x, int n, uint32_t* out) {
  // The second remainder is for rows above the pattern's origin, where % gives a negative result:
  // y - OY = -3 with PH = 8 gives -3, then 5. PW and PH must not be zero.
  int py = ((y - p.OY) % p.PH + p.PH) % p.PH;
  const uint32_t* row = p.Pat.data() + static_cast<size_t>(py) * p.PW;
  int px = ((x - p.OX) % p.PW + p.PW) % p.PW;
  for (int i = 0; i < n; ++i) {
    out[i] = row[px];
    // Wraps by comparison, which saves a division for each pixel.
    if (++px == p.PW) px = 0;
  }
}

// Does no clipping of its own: the row and [x0, x1) must be inside the surface, which PaintRegion
// and PaintRect leave to the DC's clip region.
void PaintSpan(const TGdiSurface& s, int y, int x0, int x1, const TPaint& p) {
  if (p.Null || x0 >= x1) return;
  if (!p.Pattern) {
    SolidSpan(s, y, x0, x1, p.Pixel, p.Rop2);
    return;
  }
  const uint32_t mask = NativeMask(s);
  int py = ((y - p.OY) % p.PH + p.PH) % p.PH;
  const uint32_t* row = p.Pat.data() + static_cast<size_t>(py) * p.PW;
  // The mask has the same layout as the pattern. Where it is zero the destination is left
  // untouched, and an empty mask means that the whole pattern paints.
  const uint8_t* mrow = p.Mask.empty() ? nullptr : p.Mask.data() + static_cast<size_t>(py) * p.PW;
  int px = ((x0 - p.OX) % p.PW + p.PW) % p.PW;
  for (int x = x0; x < x1; ++x) {
    if (!mrow || mrow[px]) {
      uint32_t d = GetNative(s, x, y);
      uint32_t v = Rop2Apply(p.Rop2, row[px], d);
      // Same rule for the top byte as in SolidSpan: zero for a plain copy, kept from the
      // destination for the other modes.
      if (s.BitCount == 32) v = (v & 0xFFFFFF) | (p.Rop2 == R2_COPYPEN ? 0 : (d & 0xFF000000u));
      PutNative(s, x, y, v & mask);
    }
    if (++px == p.PW) px = 0;
  }
}

void PaintRegion(HDC dc, const TRegion& rgn, const TPaint& p) {
  if (p.Null || !dc->Surf) return;
  const TRegion& clip = dc->Clip();
  // Clipping happens once on the whole region, so the loops below can paint the spans as they are.
  TRegion r = TRegion::Combine(rgn, clip, RGN_AND);
  int64_t area = 0;
  // The area is summed in 64 bits, band by band: 10 rows with spans 5 and 7 wide count as 120
  // pixels.
  for (const TBand& b : r.Bands)
    for (const TSpan& sp : b.spans) area += int64_t{b.bottom - b.top} * (sp.x1 - sp.x0);
  // Asked for the whole shape before the first pixel, so a refusal leaves the surface unchanged
  // instead of half painted.
  if (!TakeDrawWork(dc, area)) return;
  for (const TBand& b : r.Bands)
    for (int y = b.top; y < b.bottom; ++y)
      for (const TSpan& sp : b.spans) PaintSpan(*dc->Surf, y, sp.x0, sp.x1, p);
}

// Gives the clipped result for a plain rectangle without building a region for it: the clip's
// bands are walked directly and cut to the rectangle.
void PaintRect(HDC dc, RECT r, const TPaint& p) {
  if (p.Null || !dc->Surf) return;
  if (r.left >= r.right || r.top >= r.bottom) return;
  const TRegion& clip = dc->Clip();
  // The work counted is the rectangle's part inside the clip box.
  RECT seen;
  const RECT box = clip.Box();
  if (!IntersectRect(&seen, &r, &box)) return;
  // The box may include gaps between the clip's spans, so this can count more pixels than are
  // painted, but it needs no extra pass over the bands.
  if (!TakeDrawWork(dc, int64_t{seen.right - seen.left} * (seen.bottom - seen.top))) return;
  for (const TBand& b : clip.Bands) {
    if (b.bottom <= r.top) continue;
    // Relies on the bands being sorted from top to bottom: once one starts below the rectangle,
    // the later ones do too.
    if (b.top >= r.bottom) break;
    int y0 = std::max(b.top, static_cast<int>(r.top)), y1 = std::min(b.bottom, static_cast<int>(r.bottom));
    for (const TSpan& sp : b.spans) {
      int x0 = std::max(sp.x0, static_cast<int>(r.left)), x1 = std::min(sp.x1, static_cast<int>(r.right));
      if (x0 >= x1) continue;
      for (int y = y0; y < y1; ++y) PaintSpan(*dc->Surf, y, x0, x1, p);
    }
  }
}

// ---- Ternary raster operations ----
bool RopUsesSource(DWORD rop) {
  uint8_t c = static_cast<uint8_t>(rop >> 16);
  // The operation's table has one bit per (pattern, source, destination) combination. Shifting by
  // 2 lines up the bits for source 1 with those for source 0; if they are equal, the source makes
  // no difference. 0xCC compares 0x33 with 0 and uses it; 0xF0 compares 0x30 with 0x30 and does
  // not.
  return ((c >> 2) & 0x33) != (c & 0x33);
}
bool RopUsesPattern(DWORD rop) {
  uint8_t c = static_cast<uint8_t>(rop >> 16);
  // The same test for the pattern, whose two halves are the high and low four bits: 0xF0 compares
  // 15 with 0 and uses it, 0xCC compares 12 with 12 and does not.
  return ((c >> 4) & 0x0F) != (c & 0x0F);
}

// D is both the destination operand and the result. P or S may be null when the operation does not
// use it, which RopUsesPattern and RopUsesSource tell. Results fill all 32 bits, so masking to the
// pixel's width is up to the caller.
void ApplyRop3(uint8_t rop, const uint32_t* P, const uint32_t* S, uint32_t* D, int n) {
  switch (rop) {
    case 0xCC: std::memcpy(D, S, 4 * static_cast<size_t>(n)); return;                  // SRCCOPY
    case 0x88: for (int i = 0; i < n; ++i) D[i] &= S[i]; return;                         // SRCAND
    case 0xEE: for (int i = 0; i < n; ++i) D[i] |= S[i]; return;                         // SRCPAINT
    case 0x66: for (int i = 0; i < n; ++i) D[i] ^= S[i]; return;                         // SRCINVERT
    case 0x33: for (int i = 0; i < n; ++i) D[i] = ~S[i]; return;                         // NOTSRCCOPY
    case 0x44: for (int i = 0; i < n; ++i) D[i] = S[i] & ~D[i]; return;                  // SRCERASE
    case 0x11: for (int i = 0; i < n; ++i) D[i] = ~(S[i] | D[i]); return;                // NOTSRCERASE
    case 0xBB: for (int i = 0; i < n; ++i) D[i] = ~S[i] | D[i]; return;                  // MERGEPAINT
    case 0xC0: for (int i = 0; i < n; ++i) D[i] = P[i] & S[i]; return;                   // MERGECOPY
    case 0x55: for (int i = 0; i < n; ++i) D[i] = ~D[i]; return;                         // DSTINVERT
    case 0xF0: std::memcpy(D, P, 4 * static_cast<size_t>(n)); return;                    // PATCOPY
    case 0x5A: for (int i = 0; i < n; ++i) D[i] ^= P[i]; return;                         // PATINVERT
    case 0x00: std::fill_n(D, n, 0u); return;                                            // BLACKNESS
    case 0xFF: std::fill_n(D, n, 0xFFFFFFFFu); return;                                   // WHITENESS
    case 0xAA: return;                                                                   // D
    case 0xB8: for (int i = 0; i < n; ++i) D[i] = (S[i] & P[i]) | (~S[i] & D[i]); return;  // PSDPxax
    case 0xE2: for (int i = 0; i < n; ++i) D[i] = (S[i] & D[i]) | (~S[i] & P[i]); return;  // DSPDxax
    default: break;
  }
  // Any other code: the operation's bit for (p, s, d) is bit 4p + 2s + d of the code.
  for (int i = 0; i < n; ++i) {
    // An operand that was not supplied reads as zero, which is harmless as long as the code does
    // not depend on it.
    uint32_t p = P ? P[i] : 0, s = S ? S[i] : 0, d = D[i], r = 0;
    for (int k = 0; k < 8; ++k) {
      if (!((rop >> k) & 1)) continue;
      // t has ones where the three operands match combination k, and r collects those matches. For
      // code 0xA0, bits 5 and 7 are set: p & ~s & d joined with p & s & d, which is p & d.
      uint32_t t = ((k & 4) ? p : ~p) & ((k & 2) ? s : ~s) & ((k & 1) ? d : ~d);
      r |= t;
    }
    D[i] = r;
  }
}
