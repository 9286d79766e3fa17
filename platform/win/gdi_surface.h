// Pixel surfaces and the hooks through which other parts of the platform make DCs over them.
//
// A TGdiSurface is a block of pixel rows in one of the DIB formats (1, 4, 8, 16, 24 or 32 bits).
// Row 0 is the top row; Stride is negative for bottom-up memory. Bitmaps own their surface;
// the window manager owns the surfaces of its windows and creates DCs over them with
// CreateSurfaceDC, giving the window's origin and its visible region.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/win/wingdi.h"

struct TGdiSurface {
  int Width = 0;
  int Height = 0;
  int BitCount = 32;
  uint8_t* Top = nullptr;   // first byte of row 0 (the top row)
  ptrdiff_t Stride = 0;     // bytes from one row to the next one down
  std::vector<RGBQUAD> Palette;  // indexed formats (1, 4, 8 bits)
  bool Rgb565 = false;      // 16-bit surfaces: 5-6-5 instead of 5-5-5
  // A DIB (section or caller memory): a 1-bit DIB maps colours through its colour table; only a
  // monochrome device bitmap follows the text/background colour rule in blits.
  bool Dib = false;
  uint8_t* Row(int y) const { return Top + y * Stride; }
};

// A DC over a surface owned by the caller (a window's back buffer, say). Origin is where the
// DC's (0, 0) lies on the surface; Visible (device coordinates of the surface; null for all of
// it) limits every drawing. The DC does not own the surface or the region.
HDC CreateSurfaceDC(TGdiSurface* surface, POINT origin, HRGN visible);
// Changes the visible region of a surface DC (copied); null removes the limit.
void SetSurfaceDCVisible(HDC dc, HRGN visible, POINT origin);
// Copies the visible region of a DC into Out, moved by the DC's origin into the coordinates its
// drawing starts from (a window DC's: its client or window coordinates); false, Out untouched,
// when the DC has no such limit.
bool GetSurfaceDCVisible(HDC dc, HRGN Out);
// The surface a DC draws on (a memory DC: its selected bitmap's), or null.
TGdiSurface* GetDCSurface(HDC dc);
// The surface of a bitmap, or null.
TGdiSurface* GetBitmapSurface(HBITMAP bm);
// The pixels of dashed curved outlines (ellipses, arcs, rounded rectangles) put in order for
// their dash pattern in this process so far: the work of dashing them, which tests read. An
// outline reaching far beyond the clip box is cut to it first.
unsigned long long GdiDashRingPixels();
// The drawing work done on the calling thread so far, which tests read: each step a thin line's
// drawer takes across the clip box and each pixel a fill or a blit paints. A metafile's
// playback may do at most GdiPlaybackWorkBound of it: its floor, which no real picture's
// playback comes near, plus a share for each byte of its records and for each pixel of the
// target it is drawn into (the part of the target rectangle inside the clip box).
unsigned long long GdiDrawnWork();
inline constexpr int64_t GdiPlaybackWorkFloor = int64_t(1) << 25;
inline constexpr int64_t GdiPlaybackWorkPerRecordByte = 16;
inline constexpr int64_t GdiPlaybackWorkPerTargetPixel = 64;
inline constexpr int64_t GdiPlaybackWorkBound(int64_t RecordBytes, int64_t TargetPixels) {
  return GdiPlaybackWorkFloor + GdiPlaybackWorkPerRecordByte * RecordBytes + GdiPlaybackWorkPerTargetPixel * TargetPixels;
}
// The combinations of two regions (union, intersection, difference) made in this process so
// far, which tests read: drawing a wide line makes its outline in one pass, not a region for
// each segment united with the others.
unsigned long long GdiRegionCombines();
// The glyph images text output rendered in this process so far (whole, or only the part the
// clip box shows), and their pixels: the work of drawing text, which tests read. A glyph the
// clip box cannot show is measured, never rendered.
unsigned long long GdiGlyphsRendered();
unsigned long long GdiGlyphPixelsRendered();
// The glyphs whose metrics were loaded (each once a face, while the face keeps them). A run
// that cannot reach the clip box is not measured either, nor the part of a run beyond the clip
// box when nothing needs the whole run's length.
unsigned long long GdiGlyphsMeasured();
// The bytes the cache of rendered glyph images holds (every face's), and a new bound for it
// (tests; the old bound is returned). The cache lets its least recently used images go first.
size_t GdiGlyphCacheBytes();
size_t SetGdiGlyphCacheLimit(size_t Bytes);

// A printer-like DC: a page of widthPx x heightPx pixels at dpiX x dpiY with the printable
// area offset by (offX, offY) on a physical sheet of physW x physH pixels.
struct TPrinterPage {
  int Width = 0, Height = 0;          // printable area (HORZRES/VERTRES)
  int DpiX = 300, DpiY = 300;
  int PhysicalWidth = 0, PhysicalHeight = 0;
  int OffsetX = 0, OffsetY = 0;
};
// The DC draws into its own 32-bit page surface (GetDCSurface), white at creation; without a
// surface it only answers questions (an information context).
HDC CreatePrinterDC(const TPrinterPage& page, bool withSurface = true);

// The screen the headless platform pretends to have (GetDeviceCaps on display DCs).
constexpr int ScreenWidth = 1920;
constexpr int ScreenHeight = 1080;
constexpr int ScreenDpi = 96;
