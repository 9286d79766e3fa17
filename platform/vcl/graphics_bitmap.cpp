// The graphic classes: TGraphic, TBitmap (DIB sections, BMP streaming), TIcon (.ico), TMetafile
// with its recording canvas, TPicture with the file-format registry, and TImageList.
#include <algorithm>
#include <cstdint>
#include <cctype>
#include <memory>
#include <strings.h>
#include <cstring>
#include <mutex>
#include <vector>
#include <string>

#include "platform/rtl/filereplace.h"
#include "platform/rtl/filer.h"
#include "platform/rtl/readbudget.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/graphics_jpeg.h"
#include "platform/win/gdi_user.h"
#include "platform/win/iconfile.h"
#include "platform/win/wingdi.h"

// ---- TGraphic ----
ORV_CLASS_IMPL(TGraphic, TPersistent)

void TGraphic::Changed() {
  // Sets the flag before the call, so a handler that asks Modified() already sees true. The stream
  // loaders below clear FModified and call OnChange directly instead, because a picture just
  // loaded counts as unmodified.
  FModified = true;
  if (OnChange) OnChange(this);
}
void TGraphic::SetTransparent(bool Value) {
  if (FTransparent == Value) return;
  FTransparent = Value;
  Changed();
}
void TGraphic::SetModified(bool Value) {
  // True goes through Changed and so notifies even when the flag was already set; false clears the
  // flag without a notification.
  if (Value) Changed();
  else FModified = false;
}
void TGraphic::LoadFromFile(const std::string& FileName) {
  TFileStream s(FileName, fmOpenRead | fmShareDenyWrite);
  // A picture file up to a megabyte is read whole first: the readers take it in many small reads,
  // seeks and size questions, each a system call on the file.
  constexpr int64_t kWholeRead = int64_t(1) << 20;
  // A larger file is read straight from disk, so its bytes are not held in memory a second time.
  // The test is strict: a file of exactly 1048576 bytes still takes the memory path.
  if (s.Size() > kWholeRead) return LoadFromStream(&s);
  TMemoryStream whole;
  whole.LoadFromStream(&s);
  LoadFromStream(&whole);
}
void TGraphic::SaveToFile(const std::string& FileName) {
  TFileReplaceStream s(FileName);  // whole or not at all: a failure leaves the old file
  SaveToStream(&s);
  // An exception in SaveToStream skips this call, and that is what keeps the old file in place.
  s.Commit();
}

// ---- TBitmap ----
namespace {
// Bits per pixel as stored. pf15bit and pf16bit both take 16 and differ in their colour masks;
// pfDevice and pfCustom fall to the default of 32.
int BitsOf(TPixelFormat pf) {
  switch (pf) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit:
    case pf16bit: return 16;
    case pf24bit: return 24;
    default: return 32;
  }
}
// Bytes per DIB row, rounded up to a multiple of four. Ten pixels of 24 bits are 240 bits: (240 +
// 31) / 32 = 8 words, so 32 bytes, of which 30 hold pixels.
int Stride(int w, int bpp) { return ((w * bpp + 31) / 32) * 4; }

// A DIB header with room for a full colour table (or the three 16-bit masks).
struct TDibInfo {
  // The header must stay first with the colours directly behind it: Info() hands this memory to
  // GDI as a BITMAPINFO, whose own declaration has room for a single colour.
  BITMAPINFOHEADER h;
  RGBQUAD colours[256];
  BITMAPINFO* Info() { return reinterpret_cast<BITMAPINFO*>(this); }
};

[[noreturn]] void BadBitmap() { throw EInvalidGraphic("Bitmap image is not valid"); }

// Unpacks run-length rows (8 or 4 bits) into bottom-up rows of the DIB stride. Runs that leave
// the picture are cut; a missing end leaves the rest at index 0, as a truncated file shows.
void DecodeRle(const std::vector<uint8_t>& in, int w, int h, int bpp, std::vector<uint8_t>& out) {
  // Row y of the output starts at y * stride, and y = 0 is the bottom row of the picture, the
  // order in which run-length codes arrive.
  int stride = Stride(w, bpp);
  auto put = [&](int x, int y, uint8_t v) {
    // This check is what lets the loops below count x and y past the picture: runs and skips that
    // overshoot are counted but not stored.
    if (x < 0 || x >= w || y < 0 || y >= h) return;
    uint8_t* row = &out[static_cast<size_t>(y) * stride];
    // At 4 bits two pixels share a byte: an even x takes the high half, an odd x the low half, and
    // the neighbour's half is kept.
    if (bpp == 8) row[x] = v;
    else row[x >> 1] = static_cast<uint8_t>((x & 1) ? (row[x >> 1] & 0xF0) | (v & 15) : (row[x >> 1] & 0x0F) | (v << 4));
  };
  int x = 0, y = 0;
  size_t i = 0;
  // A code takes at least two bytes, so a lone last byte ends the loop. Once y reaches h nothing
  // more could be stored, and decoding stops as well.
  while (i + 1 < in.size() && y < h) {
    uint8_t count = in[i], value = in[i + 1];
    i += 2;
    if (count > 0) {
      // A repeat run. At 8 bits the bytes 03 05 give three pixels of index 5; at 4 bits the two
      // halves alternate, so 05 12 gives the indices 1, 2, 1, 2, 1.
      for (int k = 0; k < count; ++k, ++x) put(x, y, bpp == 8 ? value : ((k & 1) ? value & 15 : value >> 4));
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of picture
      break;
    } else if (value == 2) {  // delta
      if (i + 1 >= in.size()) break;
      // The skipped pixels keep the index 0 that the caller's zeroed buffer gave them.
      x += in[i];
      y += in[i + 1];
      i += 2;
    } else {  // a literal run of `value` pixels, padded to a whole word
      // Five literal pixels of 4 bits take (5 + 1) / 2 = 3 bytes, and the position then moves on
      // by 4 because of the padding.
      size_t bytes = bpp == 8 ? value : (value + 1u) / 2;
      // A literal run that the data ends within is dropped whole, which keeps the reads below
      // inside the input.
      if (i + bytes > in.size()) break;
      for (int k = 0; k < value; ++k, ++x) {
        uint8_t b = bpp == 8 ? in[i + k] : in[i + k / 2];
        put(x, y, bpp == 8 ? b : ((k & 1) ? b & 15 : b >> 4));
      }
      i += (bytes + 1) & ~size_t(1);
    }
  }
}

// The negative height asks GDI for top-down rows, so index y * w + x addresses the picture from
// its top-left pixel whatever the bitmap's own row order is.
BITMAPINFO Info32(int w, int h) {
  BITMAPINFO bi{};
  bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  return bi;
}
// A bitmap's pixels as top-down 32-bit rows, and back.
std::vector<uint32_t> Rows32(HBITMAP bm, int w, int h) {
  std::vector<uint32_t> px(static_cast<size_t>(w) * h);
  BITMAPINFO bi = Info32(w, h);
  if (!px.empty()) GetDIBits(nullptr, bm, 0, static_cast<UINT>(h), px.data(), &bi, DIB_RGB_COLORS);
  return px;
}
// The vector must hold w * h values in the order Rows32 returns them; GDI converts them to the
// bitmap's own depth.
void PutRows32(HBITMAP bm, int w, int h, const std::vector<uint32_t>& px) {
  BITMAPINFO bi = Info32(w, h);
  if (!px.empty()) SetDIBits(nullptr, bm, 0, static_cast<UINT>(h), px.data(), &bi, DIB_RGB_COLORS);
}

// A canvas over the bitmap: a memory DC with the bitmap selected, made on first use.
class TBitmapCanvas : public TCanvas {
public:
  // A plain pointer back to the owner. It stays valid because the bitmap owns this canvas and
  // frees it at the start of its own destructor.
  explicit TBitmapCanvas(TBitmap* B) : FBitmap(B) {}
  ~TBitmapCanvas() override { FreeContext(); }
  void FreeContext() {
    if (!FHandle) return;
    // The local copy is needed because SetHandle(nullptr) clears FHandle before the DC has been
    // given its first bitmap back and deleted.
    HDC dc = FHandle;
    // The pen, brush and font have to leave the DC before it goes, and the bitmap has to leave it
    // too: GDI does not delete a bitmap that is still selected, and the owner usually deletes or
    // hands on its handle next.
    DeselectHandles();
    SetHandle(nullptr);
    SelectObject(dc, FOld);
    DeleteDC(dc);
  }
  // The bitmap's handle changed: select the new one.
  void Reselect(HBITMAP bm) {
    // Keeps the DC and swaps just the bitmap. A null bitmap puts the DC's initial one back, so
    // that the old picture can be deleted.
    if (FHandle) SelectObject(FHandle, bm ? static_cast<HGDIOBJ>(bm) : FOld);
  }

protected:
  // An empty bitmap's canvas still has a DC (text can be measured on it); drawing on it
  // lands on the DC's initial 1x1 bitmap.
  void CreateHandle() override {
    HDC dc = CreateCompatibleDC(nullptr);
    // Remembered before the picture is selected, since FreeContext and Reselect have to put this
    // object back.
    FOld = GetCurrentObject(dc, OBJ_BITMAP);
    if (HBITMAP bm = FBitmap->Handle()) SelectObject(dc, bm);
    SetHandle(dc);
  }
  void Changed() override {
    TCanvas::Changed();
    // Drawing through the canvas thereby marks the bitmap modified and runs the bitmap's own
    // OnChange.
    FBitmap->SetModified(true);
  }

private:
  TBitmap* FBitmap;
  HGDIOBJ FOld = nullptr;
};
}  // namespace

ORV_CLASS_IMPL(TBitmap, TGraphic)

TBitmap::TBitmap() = default;

TBitmap::~TBitmap() {
  // The canvas goes first because its DC still holds the bitmap. Left to the member destructors,
  // it would be released after DeleteObject had been tried on a selected handle.
  FCanvas.reset();
  if (FHandle) DeleteObject(FHandle);
  if (FPalette) DeleteObject(FPalette);
}

// Replaces the picture by a new bottom-up DIB section and frees the old one. A caller that still
// needs the old pixels takes FHandle and sets it to null beforehand, as SetSize and SetPixelFormat
// do, and then deletes the old handle itself. No change is notified here; that is left to the
// callers. With Blank false the pixels are undefined to the caller, who must write them.
void TBitmap::NewImage(int W, int H, TPixelFormat PF, const RGBQUAD* Pal, int PalCount, bool Blank) {
  // The cached palette describes the colour table of the picture being replaced; Palette() builds
  // a new one when asked.
  if (FPalette) {
    DeleteObject(FPalette);
    FPalette = nullptr;
  }
  HBITMAP old = FHandle;
  FHandle = nullptr;
  FBits = nullptr;
  // Negative sizes become zero. If either side is zero no handle is made, yet the sizes and the
  // pixel format are still recorded.
  FWidth = std::max(W, 0);
  FHeight = std::max(H, 0);
  FPixelFormat = PF;
  if (FWidth > 0 && FHeight > 0) {
    TDibInfo bi{};
    int bpp = BitsOf(PF);
    bi.h = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), FWidth, FHeight, 1, static_cast<WORD>(bpp), BI_RGB, 0, 0, 0, 0, 0};
    // Without masks GDI takes 16-bit pixels as five bits per colour, so the 5-6-5 layout has to be
    // spelled out. The three masks sit where the colour table would start.
    if (PF == pf16bit) {
      bi.h.biCompression = BI_BITFIELDS;
      DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
      std::memcpy(bi.colours, masks, sizeof masks);
    } else if (bpp <= 8) {
      int n = 1 << bpp;
      // A given table may be shorter than the format allows; the entries it leaves out stay black
      // because bi starts zeroed.
      if (Pal && PalCount > 0) {
        std::copy_n(Pal, std::min(n, PalCount), bi.colours);
      } else if (bpp == 1) {
        // Index 0 is black from the zeroed structure, so a monochrome bitmap has black as 0 and
        // white as 1.
        bi.colours[1] = RGBQUAD{255, 255, 255, 0};
      } else {
        HPALETTE hp = CreateHalftonePalette(nullptr);
        // Filled from the halftone palette for 8 bits; at 4 bits the first entries of the stock
        // default palette replace it.
        PALETTEENTRY e[256];
        UINT got = GetPaletteEntries(hp, 0, 256, e);
        if (bpp == 4) {
          HPALETTE def = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
          got = GetPaletteEntries(def, 0, 16, e);
        }
        for (UINT i = 0; i < got && i < static_cast<UINT>(n); ++i) bi.colours[i] = RGBQUAD{e[i].peBlue, e[i].peGreen, e[i].peRed, 0};
        DeleteObject(hp);
      }
    }
    void* bits = nullptr;
    FHandle = CreateDIBSection(nullptr, bi.Info(), DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!FHandle) {
      // The sizes are reset before the throw, so a failed bitmap reads as empty rather than as
      // sized but without pixels.
      FWidth = FHeight = 0;
      if (old) DeleteObject(old);
      throw EOutOfResources("Out of system resources");
    }
    FBits = static_cast<uint8_t*>(bits);
    FStride = Stride(FWidth, bpp);
    FBottomUp = true;
    if (Blank) PrefaultPixels(FBits, static_cast<size_t>(FStride) * FHeight);
    if (Blank && bpp == 24) {
      // White is every bit set: the rows are filled straight (a picture-sized image would
      // otherwise go through the raster operation pixel by pixel).
      for (int y = 0; y < FHeight; ++y)
        std::memset(FBits + static_cast<ptrdiff_t>(y) * FStride, 0xFF, static_cast<size_t>(FWidth) * 3);
    } else if (Blank) {
      // Depths other than 24 bits go through GDI, which finds the white value for the format,
      // including the right index in a colour table.
      HDC dc = CreateCompatibleDC(nullptr);
      HGDIOBJ o = SelectObject(dc, FHandle);
      PatBlt(dc, 0, 0, FWidth, FHeight, WHITENESS);
      SelectObject(dc, o);
      DeleteDC(dc);
    }
  }
  // An existing canvas has to let go of the old bitmap before the DeleteObject below, so the new
  // handle, or null for an empty picture, is selected first.
  if (FCanvas) {
    auto* c = static_cast<TBitmapCanvas*>(FCanvas.get());
    c->Reselect(FHandle);
  }
  if (old) DeleteObject(old);
}

void TBitmap::SetSize(int AWidth, int AHeight) {
  // An unchanged size returns here without a notification and without touching the pixels.
  if (AWidth == FWidth && AHeight == FHeight) return;
  TDibInfo pal{};
  int palCount = 0;
  // The colour table is read through the canvas DC, so this has to happen while the present bitmap
  // is still the selected one. Passing the table on keeps an indexed picture in its own colours.
  if (FHandle && BitsOf(FPixelFormat) <= 8) palCount = static_cast<int>(GetDIBColorTable(CanvasDC(), 0, 256, pal.colours));
  // The old image stays alive (NewImage only deselects it) until its pixels are copied.
  HBITMAP old = FHandle;
  // The old sizes are kept because NewImage overwrites FWidth and FHeight. Clearing FHandle then
  // hides the old image from it, so that it is not deleted too early.
  int ow = FWidth, oh = FHeight;
  FHandle = nullptr;
  try {
    NewImage(AWidth, AHeight, FPixelFormat, palCount ? pal.colours : nullptr, palCount, true);
  } catch (...) {
    // A size no image can be made of leaves the bitmap empty: the old image goes too.
    if (old) DeleteObject(old);
    throw;
  }
  if (old && FHandle) {
    // Through 32-bit rows, so that neither bitmap has to leave the canvas' DC.
    std::vector<uint32_t> from = Rows32(old, ow, oh), to = Rows32(FHandle, FWidth, FHeight);
    // Both buffers are top-down, so the top-left part survives. Going from 100 x 50 to 80 x 60
    // copies 80 columns of 50 rows and leaves the last 10 rows white.
    for (int y = 0; y < std::min(oh, FHeight); ++y)
      std::copy_n(&from[static_cast<size_t>(y) * ow], std::min(ow, FWidth), &to[static_cast<size_t>(y) * FWidth]);
    PutRows32(FHandle, FWidth, FHeight, to);
  }
  // By now NewImage has selected the new bitmap into the canvas, so the old one is free to be
  // deleted.
  if (old) DeleteObject(old);
  Changed();
}

void TBitmap::NewSizeUnfilled(int AWidth, int AHeight) {
  TDibInfo pal{};
  int palCount = 0;
  // Taken before NewImage deletes the picture the table belongs to; an indexed bitmap thus keeps
  // its colours although its pixels are dropped.
  if (FHandle && BitsOf(FPixelFormat) <= 8) palCount = static_cast<int>(GetDIBColorTable(CanvasDC(), 0, 256, pal.colours));
  NewImage(AWidth, AHeight, FPixelFormat, palCount ? pal.colours : nullptr, palCount, false);
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat Value) {
  // pfCustom is not stored: it becomes pf32bit. pfDevice stays a format of its own, although its
  // pixels are 32 bits as well.
  if (Value == pfCustom) Value = pf32bit;
  if (Value == FPixelFormat) return;
  if (!FHandle) {
    // An empty bitmap just notes the format, without a notification. SetPixelFormat followed by
    // SetSize, as the icon and image list code below does, therefore makes the image once,
    // directly in the wanted depth.
    FPixelFormat = Value;
    return;
  }
  // Convert through 32-bit rows; indexed targets take the nearest palette entries.
  TDibInfo bi{};
  // Describes px as top-down 32-bit rows; the same header serves for reading the old pixels and
  // for writing them into the new image.
  bi.h = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), FWidth, -FHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<uint8_t> px(static_cast<size_t>(FWidth) * FHeight * 4);
  GetDIBits(nullptr, FHandle, 0, static_cast<UINT>(FHeight), px.data(), bi.Info(), DIB_RGB_COLORS);
  HBITMAP old = FHandle;
  FHandle = nullptr;
  try {
    // No colour table is passed, so an indexed target gets the standard one from NewImage. Blank
    // is false because SetDIBits below writes the whole picture.
    NewImage(FWidth, FHeight, Value, nullptr, 0, false);
  } catch (...) {
    // The bitmap is left empty: the old image goes too.
    DeleteObject(old);
    throw;
  }
  SetDIBits(nullptr, FHandle, 0, static_cast<UINT>(FHeight), px.data(), bi.Info(), DIB_RGB_COLORS);
  DeleteObject(old);
  Changed();
}

void* TBitmap::ScanLine(int Row) {
  if (Row < 0 || Row >= FHeight || !FBits) throw ERangeError("Scan line index out of range");
  // Row 0 is the top of the picture. With ten bottom-up rows of 32 bytes it starts at offset 9 *
  // 32 = 288. Writing through the pointer raises no change; callers call SetModified(true) for
  // that. The pointer dies with the handle, for example on a new size or format.
  return FBits + static_cast<ptrdiff_t>(FBottomUp ? FHeight - 1 - Row : Row) * FStride;
}

HBITMAP TBitmap::Handle() { return FHandle; }

void TBitmap::SetHandle(HBITMAP Value) {
  if (Value == FHandle) return;
  // Unlike NewImage, this gives up the whole DC: the canvas makes a new one for the new handle
  // when it is next used.
  if (FCanvas) static_cast<TBitmapCanvas*>(FCanvas.get())->FreeContext();
  if (FHandle) DeleteObject(FHandle);
  FHandle = nullptr;
  FBits = nullptr;
  FWidth = FHeight = 0;
  if (Value) {
    DIBSECTION ds{};
    // GetObject fills a whole DIBSECTION for a DIB section but just the smaller BITMAP part for a
    // device bitmap, so the returned size tells the two apart. For zero, an object it cannot
    // describe, the bitmap stays empty.
    int n = GetObject(Value, sizeof ds, &ds);
    if (n == static_cast<int>(sizeof ds)) {
      // A DIB section: used as it is.
      FHandle = Value;
      FBits = static_cast<uint8_t*>(ds.dsBm.bmBits);
      FWidth = ds.dsBm.bmWidth;
      FHeight = ds.dsBm.bmHeight;
      FStride = ds.dsBm.bmWidthBytes;
      // A positive header height means the rows lie bottom-up in memory. ScanLine depends on this
      // flag for handles made elsewhere.
      FBottomUp = ds.dsBmih.biHeight > 0;
      switch (ds.dsBm.bmBitsPixel) {
        case 1: FPixelFormat = pf1bit; break;
        case 4: FPixelFormat = pf4bit; break;
        case 8: FPixelFormat = pf8bit; break;
        // Both 16-bit layouts report the same depth, so the green mask decides: 0x07E0 is the
        // six-bit green of 5-6-5.
        case 16: FPixelFormat = ds.dsBitfields[1] == 0x07E0 ? pf16bit : pf15bit; break;
        case 24: FPixelFormat = pf24bit; break;
        default: FPixelFormat = pf32bit; break;
      }
    } else if (n > 0) {
      // A device bitmap: copied into a DIB section of its depth.
      BITMAP bm;
      GetObject(Value, sizeof bm, &bm);
      TPixelFormat pf = bm.bmBitsPixel == 1 ? pf1bit : bm.bmBitsPixel == 8 ? pf8bit : bm.bmBitsPixel == 24 ? pf24bit : pfDevice;
      NewImage(bm.bmWidth, bm.bmHeight, pf, nullptr, 0, false);
      PutRows32(FHandle, FWidth, FHeight, Rows32(Value, bm.bmWidth, bm.bmHeight));
      // The bitmap took ownership of Value but keeps a copy in its place, so the handle that was
      // passed in ends here.
      DeleteObject(Value);
    }
  }
  if (FCanvas && FHandle) static_cast<TBitmapCanvas*>(FCanvas.get())->Reselect(FHandle);
  Changed();
}

// The caller becomes the owner and must delete the handle. The DC is released first, since a
// bitmap selected in one DC cannot be selected into another. The bitmap is empty afterwards, and
// no change is notified.
HBITMAP TBitmap::ReleaseHandle() {
  if (FCanvas) static_cast<TBitmapCanvas*>(FCanvas.get())->FreeContext();
  HBITMAP h = FHandle;
  FHandle = nullptr;
  FBits = nullptr;
  FWidth = FHeight = 0;
  return h;
}

void TBitmap::SetPalette(HPALETTE Value) {
  // The bitmap owns the palette it is given, so the previous one is deleted unless the same handle
  // is set again.
  if (FPalette && FPalette != Value) DeleteObject(FPalette);
  FPalette = Value;
  // Null drops the palette object but leaves the DIB's colour table as it is. For deep formats the
  // palette is merely kept.
  if (Value && FHandle && BitsOf(FPixelFormat) <= 8) {
    PALETTEENTRY e[256];
    UINT n = GetPaletteEntries(Value, 0, 256, e);
    RGBQUAD q[256];
    for (UINT i = 0; i < n; ++i) q[i] = RGBQUAD{e[i].peBlue, e[i].peGreen, e[i].peRed, 0};
    SetDIBColorTable(CanvasDC(), 0, n, q);
  }
  Changed();
}

// The one DC the colour table calls of this class work on. It is made on first use, and Reselect
// keeps it on the current bitmap.
HDC TBitmap::CanvasDC() { return Canvas()->Handle(); }

HPALETTE TBitmap::Palette() const {
  // Built once and kept until NewImage or SetPalette drops it. Callers must not delete it.
  if (FPalette || !FHandle || BitsOf(FPixelFormat) > 8) return FPalette;
  RGBQUAD q[256];
  UINT n = GetDIBColorTable(const_cast<TBitmap*>(this)->CanvasDC(), 0, 256, q);
  if (n == 0) return nullptr;
  // LOGPALETTE already contains one entry, so the buffer has room for one more than the n that are
  // filled.
  std::vector<uint8_t> buf(sizeof(LOGPALETTE) + n * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(buf.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = static_cast<WORD>(n);
  for (UINT i = 0; i < n; ++i) lp->palPalEntry[i] = PALETTEENTRY{q[i].rgbRed, q[i].rgbGreen, q[i].rgbBlue, 0};
  FPalette = CreatePalette(lp);
  return FPalette;
}

TColor TBitmap::TransparentColor() const {
  // In tmAuto mode the pixel wins even over a stored colour. The call converts the whole picture
  // to 32-bit rows to read one pixel, so it is better not repeated inside a loop.
  if (FTransparentColor == clDefault || FTransparentMode == tmAuto) {
    if (!FHandle || FHeight == 0) return clDefault;
    // The bottom-left pixel, by convention.
    uint32_t v = Rows32(FHandle, FWidth, FHeight)[static_cast<size_t>(FHeight - 1) * FWidth];
    // The row value is 0x00RRGGBB while a colour has red in the low byte, hence the reordering.
    return static_cast<TColor>(RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF));
  }
  return FTransparentColor;
}

void TBitmap::SetTransparentColor(TColor Value) {
  FTransparentColor = Value;
  // Setting a colour also sets the mode: clDefault returns to the bottom-left pixel, any other
  // value fixes the colour.
  FTransparentMode = Value == clDefault ? tmAuto : tmFixed;
  Changed();
}

TCanvas* TBitmap::Canvas() {
  if (!FCanvas) FCanvas = std::make_unique<TBitmapCanvas>(this);
  return FCanvas.get();
}

void TBitmap::Assign(TPersistent* Source) {
  if (auto* b = dynamic_cast<TBitmap*>(Source)) {
    if (b == this) return;
    if (!b->FHandle) {
      // An empty source still passes on its pixel format, which a later SetSize will use.
      NewImage(0, 0, b->FPixelFormat, nullptr, 0, false);
    } else {
      TDibInfo pal{};
      int palCount = 0;
      // The pixels are copied as indices, so the colour table has to come along or they would show
      // other colours.
      if (BitsOf(b->FPixelFormat) <= 8) palCount = static_cast<int>(GetDIBColorTable(b->CanvasDC(), 0, 256, pal.colours));
      NewImage(b->FWidth, b->FHeight, b->FPixelFormat, palCount ? pal.colours : nullptr, palCount, false);
      DIBSECTION ds;
      GetObject(b->FHandle, sizeof ds, &ds);
      std::memcpy(FBits, b->FBits, static_cast<size_t>(ds.dsBm.bmWidthBytes) * FHeight);
    }
    FTransparent = b->FTransparent;
    FTransparentColor = b->FTransparentColor;
    FTransparentMode = b->FTransparentMode;
    Changed();
    return;
  }
  // Other sources go to the inherited Assign. An icon can answer through TIcon::AssignTo, which
  // hands its image back to this method.
  TGraphic::Assign(Source);
}

void TBitmap::Draw(TCanvas* ACanvas, const RECT& Rect) {
  if (!FHandle) return;
  HDC dst = ACanvas->Handle();
  HDC src = CanvasDC();
  int w = Rect.right - Rect.left, h = Rect.bottom - Rect.top;
  // The transparent path leaves out the pixels of the transparent colour and does not use the
  // canvas' CopyMode.
  if (FTransparent) {
    TransparentBlt(dst, Rect.left, Rect.top, w, h, src, 0, 0, FWidth, FHeight, ColorToRGB(TransparentColor()));
    return;
  }
  int oldMode = 0;
  // COLORONCOLOR drops surplus rows and columns when shrinking instead of combining them. The
  // previous mode is restored below; zero stands for nothing to restore.
  if (w != FWidth || h != FHeight) oldMode = SetStretchBltMode(dst, COLORONCOLOR);
  StretchBlt(dst, Rect.left, Rect.top, w, h, src, 0, 0, FWidth, FHeight, ACanvas->CopyMode());
  if (oldMode) SetStretchBltMode(dst, oldMode);
}

void TBitmap::LoadFromStream(TStream* Stream) {
  // A bitmap file alone has a budget of its own; one read inside a larger file (a skin's
  // pictures) joins the budget open for that file.
  const TReadBudget::TScope budget;
  // The picture may begin in the middle of a larger stream, and the header counts its pixel offset
  // from the file's start. Starting at 100 with an offset of 54, the pixels are at 154.
  const int64_t fileStart = Stream->Position();
  BITMAPFILEHEADER fh;
  // 0x4D42 is the letters BM read as a little-endian word. Up to the NewImage call below, failures
  // leave the bitmap's present picture untouched.
  if (Stream->Read(&fh, sizeof fh) != sizeof fh || fh.bfType != 0x4D42) BadBitmap();
  DWORD hsize;
  if (Stream->Read(&hsize, 4) != 4) BadBitmap();
  TDibInfo bi{};
  if (hsize == 12) {
    // The old core header: 16-bit sizes, three-byte colour entries.
    uint16_t core[4];
    if (Stream->Read(core, 8) != 8) BadBitmap();
    bi.h = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), core[0], core[1], core[2], core[3], BI_RGB, 0, 0, 0, 0, 0};
    // At most 1 << 8 = 256 entries, which is exactly the room TDibInfo has. This header has no
    // count of used colours, so the full table is read.
    int n = bi.h.biBitCount <= 8 ? 1 << bi.h.biBitCount : 0;
    for (int i = 0; i < n; ++i) {
      RGBTRIPLE t;
      if (Stream->Read(&t, 3) != 3) BadBitmap();
      bi.colours[i] = RGBQUAD{t.rgbtBlue, t.rgbtGreen, t.rgbtRed, 0};
    }
  } else {
    // The upper bound limits the allocation made from a size the file itself states.
    if (hsize < sizeof(BITMAPINFOHEADER) || hsize > 1024) BadBitmap();
    std::vector<uint8_t> h(hsize);
    // The size field has already been read from the stream; putting it back keeps the other fields
    // at their proper offsets.
    std::memcpy(h.data(), &hsize, 4);
    if (Stream->Read(h.data() + 4, hsize - 4) != static_cast<int64_t>(hsize - 4)) BadBitmap();
    std::memcpy(&bi.h, h.data(), sizeof bi.h);
    // Whatever the longer header held beyond the basic 40 bytes is dropped, and the size is
    // corrected to match.
    bi.h.biSize = sizeof(BITMAPINFOHEADER);
    if (bi.h.biCompression == BI_BITFIELDS) {
      if (hsize >= 52) std::memcpy(bi.colours, h.data() + 40, 12);  // masks inside a V4/V5 header
      else if (Stream->Read(bi.colours, 12) != 12) BadBitmap();
    }
    int n = 0;
    // Zero used colours means a full table. A larger claim is capped so that the table cannot be
    // overrun: a 4-bit file stating 300 colours gets 16.
    if (bi.h.biBitCount <= 8) n = bi.h.biClrUsed ? static_cast<int>(std::min<DWORD>(bi.h.biClrUsed, 1u << bi.h.biBitCount)) : 1 << bi.h.biBitCount;
    if (bi.h.biBitCount <= 8 && Stream->Read(bi.colours, n * 4) != n * 4) BadBitmap();
    bi.h.biClrUsed = static_cast<DWORD>(n);
  }
  const BITMAPINFOHEADER& h = bi.h;
  int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  int bpp = h.biBitCount;
  // The side limits also keep the row arithmetic in range: 65536 pixels of 32 bits are 2097152
  // bits a row, well inside an int.
  if (h.biWidth <= 0 || height <= 0 || h.biWidth > 65536 || height > 65536 || h.biPlanes != 1) BadBitmap();
  if (!(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32)) BadBitmap();
  bool rle = (h.biCompression == BI_RLE8 && bpp == 8) || (h.biCompression == BI_RLE4 && bpp == 4);
  if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS && !rle) BadBitmap();
  if (rle && h.biHeight < 0) BadBitmap();  // run-length files are always bottom-up
  // Size of the unpacked rows, also for run-length files, whose stored codes are counted
  // separately in n.
  size_t size = static_cast<size_t>(Stride(h.biWidth, bpp)) * height;
  // The pixels start at bfOffBits from the file's start; some writers leave a gap.
  if (fh.bfOffBits > 0) Stream->SetPosition(fileStart + fh.bfOffBits);
  // The pixels a header states are checked against what the stream holds before any room is
  // made for them: a header of a few bytes may state gigabytes.
  const int64_t left = Stream->Size() - Stream->Position();
  int64_t n = 0;
  if (rle) {
    // Run-length files should state the size of their codes; when the field is zero, the rest of
    // the stream is taken.
    n = h.biSizeImage ? static_cast<int64_t>(h.biSizeImage) : left;
    if (n <= 0 || n > left) BadBitmap();
    // Runs and skips make many pixels of few bytes, and an end-of-line or end-of-picture code
    // leaves the rest blank, so a genuine mostly blank picture of any size may be a few bytes of
    // codes: the pixels are bounded by the read budget's memory limit below, not by the codes.
  } else if (static_cast<int64_t>(size) > left) {
    BadBitmap();
  }
  // Declared to the read budget of the file it comes from (a skin's pictures share it): the rows
  // read, the picture made of them and the codes, backed by the bytes of its pixel data.
  {
    // The cost handed over below is in bytes per pixel. For 100 x 100 at 24 bits the rows take
    // 30000 bytes, counted twice for the buffer and the picture: 60000 / 10000 = 6. Run-length
    // codes are added on top.
    const int64_t pixels = static_cast<int64_t>(h.biWidth) * height;
    const int64_t coded = rle ? n : static_cast<int64_t>(size);
    if (!TReadBudget::Admit("bitmap", h.biWidth, height, (2.0 * static_cast<double>(size) + (rle ? n : 0)) / pixels,
                            Stream->Position(), coded, double(int64_t(1) << 30)))
      throw EInvalidGraphic(TReadBudget::Refusal());
  }
  // Allocated after the checks above. The zero fill matters for run-length files, where skipped
  // pixels keep index 0.
  std::vector<uint8_t> bits(size);
  if (rle) {
    std::vector<uint8_t> packed(static_cast<size_t>(n));
    Stream->ReadBuffer(packed.data(), n);
    DecodeRle(packed, h.biWidth, height, bpp, bits);
  } else if (Stream->Read(bits.data(), static_cast<int64_t>(size)) != static_cast<int64_t>(size)) {
    BadBitmap();
  }
  TPixelFormat pf = bpp == 1 ? pf1bit : bpp == 4 ? pf4bit : bpp == 8 ? pf8bit : bpp == 24 ? pf24bit : bpp == 32 ? pf32bit : pf16bit;
  if (bpp == 16) {
    DWORD g;
    // The second mask is green. 0x07E0 selects pf16bit; any other mask, or a file without masks,
    // is read as pf15bit.
    std::memcpy(&g, reinterpret_cast<uint8_t*>(bi.colours) + 4, 4);
    pf = h.biCompression == BI_BITFIELDS && g == 0x07E0 ? pf16bit : pf15bit;
  }
  // The core header leaves biClrUsed at zero, so the count comes from the depth there.
  int palCount = bpp <= 8 ? static_cast<int>(h.biClrUsed ? h.biClrUsed : 1u << bpp) : 0;
  NewImage(h.biWidth, height, pf, bpp <= 8 ? bi.colours : nullptr, palCount, false);
  // Same format: copy rows (turning top-down files the right way up).
  int stride = Stride(h.biWidth, bpp);
  for (int y = 0; y < height; ++y) {
    // For a bottom-up file of ten rows, picture row 0 is file row 9; a top-down file needs no
    // turning.
    int fileRow = h.biHeight < 0 ? y : height - 1 - y;  // file row holding picture row y
    // The new image has the same width and depth as the file, hence the same stride, so whole rows
    // can be copied with their padding.
    std::memcpy(ScanLine(y), bits.data() + static_cast<size_t>(fileRow) * stride, static_cast<size_t>(stride));
  }
  // Changed() would set the modified flag, so OnChange is called directly.
  FModified = false;
  if (OnChange) OnChange(this);
}

void TBitmap::SaveToStream(TStream* Stream) {
  int bpp = BitsOf(FPixelFormat);
  int colours = bpp <= 8 ? 1 << bpp : 0;
  // Just the 5-6-5 format needs its three masks in the file; 16-bit pixels without masks are read
  // back as pf15bit.
  int masks = FPixelFormat == pf16bit ? 12 : 0;
  int stride = Stride(FWidth, bpp);
  DWORD imageSize = static_cast<DWORD>(stride) * static_cast<DWORD>(FHeight);
  BITMAPFILEHEADER fh{0x4D42, 0, 0, 0, 0};
  // A 10 x 10 picture of 24 bits has no masks or colours: the pixels start at 14 + 40 = 54, take
  // 32 * 10 = 320 bytes, and the file is 374 bytes long.
  fh.bfOffBits = static_cast<DWORD>(sizeof fh + sizeof(BITMAPINFOHEADER) + masks + colours * 4);
  fh.bfSize = fh.bfOffBits + imageSize;
  BITMAPINFOHEADER h{sizeof(BITMAPINFOHEADER), FWidth, FHeight, 1, static_cast<WORD>(bpp),
                     static_cast<DWORD>(masks ? BI_BITFIELDS : BI_RGB), imageSize, 3780, 3780, static_cast<DWORD>(colours), 0};
  Stream->WriteBuffer(&fh, sizeof fh);
  Stream->WriteBuffer(&h, sizeof h);
  if (masks) {
    DWORD m[3] = {0xF800, 0x07E0, 0x001F};
    Stream->WriteBuffer(m, sizeof m);
  }
  if (colours) {
    RGBQUAD pal[256]{};
    if (FHandle) GetDIBColorTable(CanvasDC(), 0, static_cast<UINT>(colours), pal);
    Stream->WriteBuffer(pal, colours * 4);
  }
  // Going through ScanLine from the last row up writes a bottom-up file whichever way the rows lie
  // in memory, matching the positive height in the header.
  for (int y = FHeight - 1; y >= 0; --y) Stream->WriteBuffer(ScanLine(y), stride);
}

void TBitmap::ReadData(TStream* Stream) {
  int32_t size = 0;
  Stream->ReadBuffer(&size, 4);
  // The count is checked against what is left before anything is copied.
  if (size < 0 || size > Stream->Size() - Stream->Position()) BadBitmap();
  // Zero is what WriteData stores for an empty bitmap. The pixel format is kept.
  if (size == 0) {
    NewImage(0, 0, FPixelFormat, nullptr, 0, false);
    Changed();
    return;
  }
  // The BMP reader measures what is left in its stream, so it gets one holding just this picture.
  // It also leaves the outer stream right behind the record, wherever the pixel reading stops.
  TMemoryStream m;
  m.CopyFrom(Stream, size);
  m.SetPosition(0);
  LoadFromStream(&m);
}

void TBitmap::WriteData(TStream* Stream) {
  // Written to memory first because the byte count has to precede the data.
  TMemoryStream m;
  if (!Empty()) SaveToStream(&m);
  int32_t size = static_cast<int32_t>(m.Size());
  Stream->WriteBuffer(&size, 4);
  if (size) Stream->WriteBuffer(m.Memory(), size);
}

// ---- TIcon ----
ORV_CLASS_IMPL(TIcon, TGraphic)

TIcon::TIcon() = default;
TIcon::~TIcon() { FreeHandle(); }

void TIcon::FreeHandle() {
  if (FHandle) DestroyIcon(FHandle);
  FHandle = nullptr;
}

void TIcon::AssignTo(TPersistent* Dest) {
  auto* b = dynamic_cast<TBitmap*>(Dest);
  // An icon without an image is left to the inherited method, as are targets that are not bitmaps.
  if (b && FImage) {
    b->Assign(FImage.get());
    return;
  }
  TGraphic::AssignTo(Dest);
}

HICON TIcon::ReleaseHandle() {
  // Makes the handle if there is none yet, so the result is null just when the icon is empty or
  // creation fails. The image stays, and a later Handle() makes a new handle from it.
  HICON h = Handle();
  FHandle = nullptr;
  return h;
}

HICON TIcon::Handle() {
  // Kept until FreeHandle drops it or ReleaseHandle gives it away.
  if (FHandle || Empty()) return FHandle;
  // Colour: the image as it is; mask: 1 where the image is transparent.
  int w = FImage->Width(), h = FImage->Height();
  // CreateBitmap expects rows padded to 16 bits, unlike the 32 bits of a DIB: a width of 20 gives
  // (35 / 16) * 2 = 4 bytes per row.
  std::vector<uint8_t> bits(static_cast<size_t>(((w + 15) / 16) * 2) * h, 0);
  for (int y = 0; y < h; ++y) {
    // The rows are read as four bytes a pixel with alpha last, so the image has to remain a 32-bit
    // bitmap.
    auto* row = static_cast<const uint8_t*>(FImage->ScanLine(y));
    for (int x = 0; x < w; ++x)
      if (row[x * 4 + 3] < 128) bits[static_cast<size_t>(y) * ((w + 15) / 16) * 2 + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  HBITMAP mask = CreateBitmap(w, h, 1, 1, bits.data());
  ICONINFO ii{TRUE, 0, 0, mask, FImage->Handle()};
  FHandle = CreateIconIndirect(&ii);
  // CreateIconIndirect copies both bitmaps, so the temporary mask can go while FImage keeps its
  // own handle.
  DeleteObject(mask);
  return FHandle;
}

void TIcon::SetHandle(HICON Value) {
  ICONINFO ii;
  // A handle that GetIconInfo does not accept leaves the icon unchanged.
  if (!GetIconInfo(Value, &ii)) return;
  BITMAP bm;
  GetObject(ii.hbmMask, sizeof bm, &bm);
  // An icon without a colour bitmap has its two masks stacked in one bitmap, so a 32 x 64 mask
  // means a 32 x 32 icon.
  int w = bm.bmWidth, h = ii.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
  auto img = std::make_unique<TBitmap>();
  img->SetPixelFormat(pf32bit);
  img->SetSize(w, h);
  std::vector<uint32_t> colour = ii.hbmColor ? Rows32(ii.hbmColor, w, h) : std::vector<uint32_t>(static_cast<size_t>(w) * h, 0);
  std::vector<uint32_t> mask = Rows32(ii.hbmMask, w, bm.bmHeight);
  // Older icons have zero in every alpha byte, which would make them invisible as they stand. In
  // that case alpha is taken from the mask: a set bit gives 0, a clear bit 255.
  bool anyAlpha = false;
  for (uint32_t v : colour) anyAlpha = anyAlpha || (v >> 24);
  for (int y = 0; y < h; ++y) {
    auto* row = static_cast<uint32_t*>(img->ScanLine(y));
    for (int x = 0; x < w; ++x) {
      uint32_t c = colour[static_cast<size_t>(y) * w + x];
      if (!anyAlpha) c = (c & 0xFFFFFF) | ((mask[static_cast<size_t>(y) * w + x] & 0xFFFFFF) ? 0u : 0xFF000000u);
      row[x] = c;
    }
  }
  // GetIconInfo makes new bitmaps for the caller, who has to delete them.
  DeleteObject(ii.hbmMask);
  if (ii.hbmColor) DeleteObject(ii.hbmColor);
  FreeHandle();
  FImage = std::move(img);
  FHandle = Value;
  Changed();
}

int TIcon::Width() const { return FImage ? FImage->Width() : 0; }
int TIcon::Height() const { return FImage ? FImage->Height() : 0; }
void TIcon::SetWidth(int) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }
void TIcon::SetHeight(int) { throw EInvalidGraphicOperation("Cannot change the size of an icon"); }

void TIcon::Assign(TPersistent* Source) {
  if (auto* i = dynamic_cast<TIcon*>(Source)) {
    FreeHandle();
    if (i->FImage) {
      FImage = std::make_unique<TBitmap>();
      FImage->Assign(i->FImage.get());
    } else {
      FImage.reset();
    }
    Changed();
    return;
  }
  TGraphic::Assign(Source);
}

namespace {
[[noreturn]] void BadIcon() { throw EInvalidGraphic("Icon image is not valid"); }
#pragma pack(push, 1)
// Sixteen bytes with the packing: four single bytes, two words and two double words. SaveToStream
// writes the structure as it lies in memory, so its layout is the file's layout.
struct TIconDirEntry {
  BYTE Width, Height, ColorCount, Reserved;
  WORD Planes, BitCount;
  DWORD BytesInRes, ImageOffset;
};
#pragma pack(pop)
constexpr int kLargestIcon = 256;  // the wanted size: the nearest image is the largest
}  // namespace

void TIcon::LoadFromStream(TStream* Stream) {
  // The header and the directory first: they say how far the images reach, so the stream is
  // read to the end of the icon and no further (an icon may sit inside a larger stream).
  int64_t base = Stream->Position();
  std::vector<uint8_t> data(6);
  if (Stream->Read(data.data(), 6) != 6) BadIcon();
  // Six bytes of header plus sixteen for each image, the count being a little-endian word: two
  // images give 38.
  size_t dirEnd = 6 + 16 * static_cast<size_t>(data[4] | (data[5] << 8));
  data.resize(dirEnd);
  if (Stream->Read(data.data() + 6, static_cast<int64_t>(dirEnd - 6)) !=
      static_cast<int64_t>(dirEnd - 6))
    BadIcon();
  size_t extent = IconFileExtent(data.data(), data.size());
  // Checked before the buffer grows, so a directory that points beyond the stream is refused
  // without a large allocation.
  if (extent == 0 || static_cast<int64_t>(extent) > Stream->Size() - base) BadIcon();
  data.resize(extent);
  if (Stream->Read(data.data() + dirEnd, static_cast<int64_t>(extent - dirEnd)) !=
      static_cast<int64_t>(extent - dirEnd))
    BadIcon();
  TCursorImage decoded;
  if (!DecodeCursorFile(data.data(), data.size(), kLargestIcon, kLargestIcon, &decoded)) BadIcon();
  auto img = std::make_unique<TBitmap>();
  img->SetPixelFormat(pf32bit);
  img->SetSize(decoded.W, decoded.H);
  for (int y = 0; y < decoded.H; ++y)
    std::memcpy(img->ScanLine(y), decoded.Pixels.data() + static_cast<size_t>(y) * decoded.W,
                static_cast<size_t>(decoded.W) * 4);
  // Reached after decoding succeeded, so a bad file leaves the old icon in place. A cached handle
  // would still show the old image and is dropped.
  FreeHandle();
  FImage = std::move(img);
  FModified = false;
  if (OnChange) OnChange(this);
}

void TIcon::SaveToStream(TStream* Stream) {
  if (Empty()) throw EInvalidGraphic("Icon image is not valid");
  int w = FImage->Width(), h = FImage->Height();
  // The directory stores each side in one byte, with 0 standing for 256, so nothing larger can be
  // expressed.
  if (w > 256 || h > 256) throw EInvalidGraphic("Icon image is not valid");
  // For 32 x 32 the colours take 4096 bytes and the mask 4 * 32 = 128. With the 40-byte header the
  // entry states 4264 bytes, starting at offset 6 + 16 = 22.
  size_t xorSize = static_cast<size_t>(w) * h * 4, andSize = static_cast<size_t>(Stride(w, 1)) * h;
  WORD head[3] = {0, 1, 1};
  TIconDirEntry e{static_cast<BYTE>(w == 256 ? 0 : w), static_cast<BYTE>(h == 256 ? 0 : h), 0, 0, 1, 32,
                  static_cast<DWORD>(sizeof(BITMAPINFOHEADER) + xorSize + andSize), 6 + sizeof(TIconDirEntry)};
  // The height is doubled because in an icon file the header counts the colour rows and the mask
  // rows together.
  BITMAPINFOHEADER bh{sizeof(BITMAPINFOHEADER), w, 2 * h, 1, 32, BI_RGB, static_cast<DWORD>(xorSize + andSize), 0, 0, 0, 0};
  Stream->WriteBuffer(head, 6);
  Stream->WriteBuffer(&e, sizeof e);
  Stream->WriteBuffer(&bh, sizeof bh);
  std::vector<uint8_t> mask(andSize, 0);
  // Colour rows go out bottom-up as they are met. The mask is collected meanwhile, also bottom-up
  // and with rows padded to 32 bits, since it has to follow the last colour row.
  for (int y = h - 1; y >= 0; --y) {
    auto* row = static_cast<const uint8_t*>(FImage->ScanLine(y));
    Stream->WriteBuffer(row, w * 4);
    for (int x = 0; x < w; ++x)
      if (row[x * 4 + 3] < 128) mask[static_cast<size_t>(h - 1 - y) * Stride(w, 1) + (x >> 3)] |= static_cast<uint8_t>(0x80 >> (x & 7));
  }
  Stream->WriteBuffer(mask.data(), static_cast<int64_t>(mask.size()));
}

void TIcon::Draw(TCanvas* ACanvas, const RECT& Rect) {
  if (Empty()) return;
  // Alpha blending wants premultiplied colours.
  TBitmap pre;
  // Works on a copy, so that the icon's own image keeps its plain colours. Multiplying rounds to
  // nearest: a colour of 200 at alpha 128 gives (25600 + 127) / 255 = 100.
  pre.Assign(FImage.get());
  for (int y = 0; y < pre.Height(); ++y) {
    auto* row = static_cast<uint8_t*>(pre.ScanLine(y));
    for (int x = 0; x < pre.Width(); ++x)
      for (int k = 0; k < 3; ++k) row[x * 4 + k] = static_cast<uint8_t>((row[x * 4 + k] * row[x * 4 + 3] + 127) / 255);
  }
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(ACanvas->Handle(), Rect.left, Rect.top, Rect.right - Rect.left, Rect.bottom - Rect.top, pre.Canvas()->Handle(), 0, 0,
             pre.Width(), pre.Height(), bf);
}

// ---- TMetafile ----
ORV_CLASS_IMPL(TMetafile, TGraphic)

TMetafile::TMetafile() = default;
TMetafile::~TMetafile() { Clear(); }

// The sizes set by hand are kept; LoadFromStream and Assign replace them themselves.
void TMetafile::Clear() {
  if (FHandle) DeleteEnhMetaFile(FHandle);
  FHandle = nullptr;
}

namespace {
// A side of the header's frame; a frame wider than an int can hold (a damaged header) is held
// at the int range.
int FrameSpan(LONG From, LONG To) {
  // The difference is taken in 64 bits, because two valid 32-bit edges can lie further apart than
  // an int can express.
  return static_cast<int>(std::clamp<int64_t>(int64_t(To) - From, INT32_MIN, INT32_MAX));
}
}  // namespace

int TMetafile::MMWidth() const {
  // A width set by hand wins, and zero means not set: then the frame in the metafile's header
  // gives the size.
  if (FWidth || !FHandle) return FWidth;
  ENHMETAHEADER h;
  GetEnhMetaFileHeader(FHandle, sizeof h, &h);
  return FrameSpan(h.rclFrame.left, h.rclFrame.right);
}
int TMetafile::MMHeight() const {
  if (FHeight || !FHandle) return FHeight;
  ENHMETAHEADER h;
  GetEnhMetaFileHeader(FHandle, sizeof h, &h);
  return FrameSpan(h.rclFrame.top, h.rclFrame.bottom);
}
void TMetafile::SetMMWidth(int Value) { FWidth = Value; Changed(); }
void TMetafile::SetMMHeight(int Value) { FHeight = Value; Changed(); }
// There are 2540 units of 0.01 mm to the inch. SetWidth(100) stores 2646 units, and reading that
// back gives 100.007, rounded to 100 again.
int TMetafile::Width() const { return MulDiv(MMWidth(), ScreenPixelsPerInch, 2540); }
int TMetafile::Height() const { return MulDiv(MMHeight(), ScreenPixelsPerInch, 2540); }
void TMetafile::SetWidth(int Value) { SetMMWidth(MulDiv(Value, 2540, ScreenPixelsPerInch)); }
void TMetafile::SetHeight(int Value) { SetMMHeight(MulDiv(Value, 2540, ScreenPixelsPerInch)); }

void TMetafile::SetHandle(HENHMETAFILE Value) {
  if (Value == FHandle) return;
  Clear();
  // Takes ownership of the handle. FWidth and FHeight stay, so a size set before recording still
  // holds for the finished metafile.
  FHandle = Value;
  Changed();
}

void TMetafile::Assign(TPersistent* Source) {
  if (auto* m = dynamic_cast<TMetafile*>(Source)) {
    if (m == this) return;
    Clear();
    FHandle = m->FHandle ? CopyEnhMetaFile(m->FHandle, nullptr) : nullptr;
    FWidth = m->FWidth;
    FHeight = m->FHeight;
    Changed();
    return;
  }
  TGraphic::Assign(Source);
}

void TMetafile::LoadFromStream(TStream* Stream) {
  int64_t n = Stream->Size() - Stream->Position();
  // The metafile is taken to fill the rest of the stream, so it cannot be followed by other data.
  // The limit is 256 MB.
  if (n <= 0 || n > (256 << 20)) throw EInvalidGraphic("Metafile is not valid");
  std::vector<uint8_t> data(static_cast<size_t>(n));
  Stream->ReadBuffer(data.data(), n);
  HENHMETAFILE h = SetEnhMetaFileBits(static_cast<UINT>(n), data.data());
  if (!h) throw EInvalidGraphic("Metafile is not valid");
  // The old metafile is cleared after the new data has proved readable, so a failed load keeps it.
  // The sizes are then reset so that the new header decides.
  Clear();
  FHandle = h;
  FWidth = FHeight = 0;
  FModified = false;
  if (OnChange) OnChange(this);
}

void TMetafile::SaveToStream(TStream* Stream) {
  if (!FHandle) return;
  // The first call, without a buffer, asks just for the number of bytes.
  UINT n = GetEnhMetaFileBits(FHandle, 0, nullptr);
  std::vector<uint8_t> data(n);
  GetEnhMetaFileBits(FHandle, n, data.data());
  Stream->WriteBuffer(data.data(), n);
}

void TMetafile::Draw(TCanvas* ACanvas, const RECT& Rect) {
  if (FHandle) PlayEnhMetaFile(ACanvas->Handle(), FHandle, &Rect);
}

ORV_CLASS_IMPL(TMetafileCanvas, TCanvas)

TMetafileCanvas::TMetafileCanvas(TMetafile* AMetafile, HDC ReferenceDevice)
    : TMetafileCanvas(AMetafile, ReferenceDevice, "", "") {}

TMetafileCanvas::TMetafileCanvas(TMetafile* AMetafile, HDC ReferenceDevice, const std::string& CreatedBy, const std::string& Description)
    : FMetafile(AMetafile) {
  // Uses the metafile's size at the time the canvas is made, so the size has to be set before.
  // Unless both sides are positive no frame is passed.
  RECT frame{0, 0, AMetafile->MMWidth(), AMetafile->MMHeight()};
  std::string desc = CreatedBy + std::string(1, '\0') + Description;
  HDC dc = CreateEnhMetaFile(ReferenceDevice, nullptr, frame.right > 0 && frame.bottom > 0 ? &frame : nullptr, desc.c_str());
  SetHandle(dc);
}

// Ending the recording is what fills the metafile, so it must outlive this canvas. The drawing
// objects leave the DC first, and the canvas forgets the DC before CloseEnhMetaFile ends it.
TMetafileCanvas::~TMetafileCanvas() {
  HDC dc = FHandle;
  DeselectHandles();
  SetHandle(nullptr);
  FMetafile->SetHandle(CloseEnhMetaFile(dc));
}

// ---- TPicture ----
namespace {
struct TFileFormat {
  std::string Extension;  // lower case, no dot
  std::string Description;
  TGraphicClass Class;
};
// The table is built on first use. Its users in this file hold FormatsLock while they read or
// change it.
std::vector<TFileFormat>& Formats() {
  static std::vector<TFileFormat> f = {
      {"jpg", "JPEG Image File", TJPEGImage::StaticClass()},
      {"jpeg", "JPEG Image File", TJPEGImage::StaticClass()},
      {"bmp", "Bitmaps", TBitmap::StaticClass()},
      {"ico", "Icons", TIcon::StaticClass()},
      {"emf", "Enhanced Metafiles", TMetafile::StaticClass()},
      {"wmf", "Metafiles", TMetafile::StaticClass()},
  };
  return f;
}
std::mutex& FormatsLock() {
  static std::mutex m;
  return m;
}
std::string ExtOf(const std::string& FileName) {
  size_t dot = FileName.find_last_of('.');
  size_t slash = FileName.find_last_of('/');
  // A dot inside a directory name does not count: "a.b/c" has no extension, while "a/c.JPG" gives
  // "JPG" in its original case.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return FileName.substr(dot + 1);
}
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
// The caller owns the result. A class without a factory, or whose objects are not graphics, raises
// EInvalidGraphic instead of returning null.
TGraphic* NewGraphic(TGraphicClass C) {
  if (!C || !C->Factory) throw EInvalidGraphic("Cannot create the graphic");
  TObject* o = C->Factory(nullptr);
  auto* g = dynamic_cast<TGraphic*>(o);
  if (!g) {
    delete o;
    throw EInvalidGraphic("Cannot create the graphic");
  }
  return g;
}
}  // namespace

ORV_CLASS_IMPL(TPicture, TPersistent)

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

void TPicture::RegisterFileFormat(const std::string& Extension, const std::string& Description, TGraphicClass GraphicClass) {
  std::lock_guard<std::mutex> g(FormatsLock());
  std::string ext = Lower(Extension);
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  auto& f = Formats();
  // A second registration replaces the first one for that extension and goes to the end of the
  // table, which also moves it in the order of GraphicFilter.
  std::erase_if(f, [&](const TFileFormat& x) { return x.Extension == ext; });
  f.push_back(TFileFormat{ext, Description, GraphicClass});
}

void TPicture::UnregisterGraphicClass(TGraphicClass GraphicClass) {
  std::lock_guard<std::mutex> g(FormatsLock());
  // Removes the entries of exactly this class, under whatever extensions; classes derived from it
  // stay registered.
  std::erase_if(Formats(), [&](const TFileFormat& x) { return x.Class == GraphicClass; });
}

TGraphicClass TPicture::FileFormatClass(const std::string& Extension) {
  std::lock_guard<std::mutex> g(FormatsLock());
  std::string ext = Lower(Extension);
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  for (const TFileFormat& f : Formats())
    if (f.Extension == ext) return f.Class;
  return nullptr;
}

std::string TPicture::GraphicFilter(TGraphicClass GraphicClass) {
  std::lock_guard<std::mutex> g(FormatsLock());
  std::string all, each;
  for (const TFileFormat& f : Formats()) {
    // A null class lets the whole table through.
    if (GraphicClass && !f.Class->InheritsFrom(GraphicClass)) continue;
    std::string mask = "*." + f.Extension;
    all += (all.empty() ? "" : ";") + mask;
    each += "|" + f.Description + " (" + mask + ")|" + mask;
  }
  // For a class matching just the ico entry the result is "All (*.ico)|*.ico|Icons (*.ico)|*.ico".
  return "All (" + all + ")|" + all + each;
}

void TPicture::Changed(TObject*) {
  if (OnChange) OnChange(this);
}

void TPicture::SetGraphic(TGraphic* Value) {
  if (!Value) {
    FGraphic.reset();
    Changed(this);
    return;
  }
  // The copy is finished before the old graphic is released, so Value may be the picture's own
  // graphic. Pointers obtained earlier from Graphic() or Bitmap() are invalid afterwards.
  std::unique_ptr<TGraphic> g(NewGraphic(Value->ClassType()));
  g->Assign(Value);
  // Connected after the Assign, so filling the copy does not notify; the single Changed below
  // does.
  g->OnChange = [this](TObject* s) { Changed(s); };
  FGraphic = std::move(g);
  Changed(this);
}

void TPicture::ForceType(TGraphicClass C) {
  // The class must match exactly: a graphic of a class derived from C is replaced by an empty one
  // too, and its picture is lost. Code that just wants to look should use Graphic().
  if (FGraphic && FGraphic->ClassType() == C) return;
  FGraphic.reset(NewGraphic(C));
  FGraphic->OnChange = [this](TObject* s) { Changed(s); };
  Changed(this);
}

TBitmap* TPicture::Bitmap() {
  ForceType(TBitmap::StaticClass());
  return static_cast<TBitmap*>(FGraphic.get());
}
TIcon* TPicture::Icon() {
  ForceType(TIcon::StaticClass());
  return static_cast<TIcon*>(FGraphic.get());
}
TMetafile* TPicture::Metafile() {
  ForceType(TMetafile::StaticClass());
  return static_cast<TMetafile*>(FGraphic.get());
}

void TPicture::Assign(TPersistent* Source) {
  if (!Source) {
    SetGraphic(nullptr);
    return;
  }
  if (auto* p = dynamic_cast<TPicture*>(Source)) {
    // The other picture's graphic is copied, so the two share nothing; an empty source empties
    // this picture.
    SetGraphic(p->FGraphic.get());
    return;
  }
  if (auto* g = dynamic_cast<TGraphic*>(Source)) {
    SetGraphic(g);
    return;
  }
  TPersistent::Assign(Source);
}

void TPicture::LoadFromStream(TStream* Stream, const std::string& Extension) {
  TGraphicClass c = FileFormatClass(Extension);
  std::string ext = Extension;
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  if (!c) throw EInvalidGraphic("Unknown picture file extension (." + ext + ")");
  std::unique_ptr<TGraphic> g(NewGraphic(c));
  // Loads into a new object, so an exception leaves the present graphic in place.
  g->LoadFromStream(Stream);
  g->OnChange = [this](TObject* s) { Changed(s); };
  FGraphic = std::move(g);
  Changed(this);
}

void TPicture::LoadFromFile(const std::string& FileName) {
  std::string ext = ExtOf(FileName);
  TGraphicClass c = FileFormatClass(ext);
  if (!c) throw EInvalidGraphic("Unknown picture file extension (." + ext + ")");
  std::unique_ptr<TGraphic> g(NewGraphic(c));
  // Calls the graphic's own LoadFromFile, which a class may override, rather than opening the file
  // here.
  g->LoadFromFile(FileName);
  g->OnChange = [this](TObject* s) { Changed(s); };
  FGraphic = std::move(g);
  Changed(this);
}

void TPicture::SaveToFile(const std::string& FileName) {
  if (FGraphic) FGraphic->SaveToFile(FileName);
}

void TPicture::SaveToStream(TStream* Stream) {
  if (FGraphic) FGraphic->SaveToStream(Stream);
}

void TGraphic::DefineProperties(TFiler* Filer) {
  // ReadData and WriteData are virtual, so the record takes the form of the actual class; a
  // bitmap, for instance, puts its byte count first.
  TPersistent::DefineProperties(Filer);
  Filer->DefineBinaryProperty(
      "Data", [this](TStream* s) { ReadData(s); }, [this](TStream* s) { WriteData(s); }, !Empty());
}

void TPicture::DefineProperties(TFiler* Filer) {
  Filer->DefineBinaryProperty(
      "Data", [this](TStream* s) { ReadData(s); }, [this](TStream* s) { WriteData(s); },
      FGraphic && !FGraphic->Empty());
}

void TPicture::ReadData(TStream* Stream) {
  uint8_t len = 0;
  Stream->ReadBuffer(&len, 1);
  std::string name(len, '\0');
  if (len) Stream->ReadBuffer(name.data(), len);
  TGraphicClass c = nullptr;
  {
    // The lock covers just the search. Creating and reading the graphic happens outside it.
    std::lock_guard<std::mutex> g(FormatsLock());
    for (const TFileFormat& f : Formats())
      if (strcasecmp(f.Class->Name, name.c_str()) == 0) c = f.Class;
  }
  if (!c) {
    c = GetClass(name);
    // The name comes from the stream and may belong to some other registered class, so classes
    // that are not graphics are refused before an object is made.
    if (c && !c->InheritsFrom(TGraphic::StaticClass())) c = nullptr;
  }
  if (!c) throw EInvalidGraphic("Unknown picture format " + name);
  std::unique_ptr<TGraphic> g(NewGraphic(c));
  g->ReadData(Stream);
  g->OnChange = [this](TObject* s) { Changed(s); };
  FGraphic = std::move(g);
  Changed(this);
}

void TPicture::WriteData(TStream* Stream) {
  std::string name = FGraphic ? FGraphic->ClassName() : "";
  // The length has to fit its single byte, so a longer name is cut at 255. A name of 7 letters
  // gives the byte 7, the letters, then the graphic's data.
  uint8_t len = static_cast<uint8_t>(std::min<size_t>(name.size(), 255));
  Stream->WriteBuffer(&len, 1);
  if (len) Stream->WriteBuffer(name.data(), len);
  if (FGraphic) FGraphic->WriteData(Stream);
}

// ---- TImageList ----
ORV_CLASS_IMPL(TImageList, TComponent)

TImageList::TImageList(TComponent* AOwner) : TComponent(AOwner) {}
TImageList::~TImageList() {
  // The links belong to the clients and may outlive the list; with Sender cleared their
  // destructors no longer call it.
  for (TChangeLink* link : FLinks) link->Sender = nullptr;
}

void TImageList::Change() {
  if (OnChange) OnChange(this);
  // Runs over a copy, because a client's handler may register or unregister links and so change
  // FLinks during the loop.
  for (TChangeLink* link : std::vector<TChangeLink*>(FLinks)) link->Change();
}

void TImageList::RegisterChanges(TChangeLink* Link) {
  // Registering twice has no effect, so a link is told once per change.
  if (!Link || std::find(FLinks.begin(), FLinks.end(), Link) != FLinks.end()) return;
  // A link serves one list at a time and leaves its former list first.
  if (Link->Sender && Link->Sender != this) Link->Sender->UnRegisterChanges(Link);
  Link->Sender = this;
  FLinks.push_back(Link);
}

void TImageList::UnRegisterChanges(TChangeLink* Link) {
  if (!Link) return;
  std::erase(FLinks, Link);
  if (Link->Sender == this) Link->Sender = nullptr;
}

TChangeLink::~TChangeLink() {
  if (Sender) Sender->UnRegisterChanges(this);
}

void TChangeLink::Change() {
  if (OnChange) OnChange(Sender);
}

void TImageList::Assign(TPersistent* Source) {
  if (auto* l = dynamic_cast<TImageList*>(Source)) {
    // The images, overlays and drawing settings are copied; the links and OnChange stay those of
    // this list.
    FWidth = l->FWidth;
    FHeight = l->FHeight;
    FImages = l->FImages;
    std::copy(std::begin(l->FOverlays), std::end(l->FOverlays), std::begin(FOverlays));
    BkColor = l->BkColor;
    BlendColor = l->BlendColor;
    DrawingStyle = l->DrawingStyle;
    Masked = l->Masked;
    Change();
    return;
  }
  TComponent::Assign(Source);
}

void TImageList::SetWidth(int Value) {
  // Sizes of zero or less are ignored. The stored images are arrays of exactly FWidth * FHeight,
  // so a new size cannot keep them.
  if (Value <= 0 || Value == FWidth) return;
  FWidth = Value;
  Clear();
}
void TImageList::SetHeight(int Value) {
  if (Value <= 0 || Value == FHeight) return;
  FHeight = Value;
  Clear();
}

void TImageList::Check(int Index) const {
  if (Index < 0 || Index >= Count()) throw EInvalidOperation("Invalid ImageList Index");
}

namespace {
// The pixels of a bitmap as 0x00RRGGBB rows, top first.
std::vector<uint32_t> PixelsOf(TBitmap* B) {
  std::vector<uint32_t> px(static_cast<size_t>(B->Width()) * B->Height());
  if (px.empty()) return px;
  BITMAPINFO bi{};
  bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), B->Width(), -B->Height(), 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  GetDIBits(nullptr, B->Handle(), 0, static_cast<UINT>(B->Height()), px.data(), &bi, DIB_RGB_COLORS);
  // The fourth byte is cleared, so that colours can be compared as whole numbers whatever alpha
  // the bitmap holds.
  for (uint32_t& v : px) v &= 0xFFFFFF;
  return px;
}
// Exchanges red and blue, turning a COLORREF into a stored pixel or back: 0x0000FF becomes
// 0xFF0000.
uint32_t Swap(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
}  // namespace

int TImageList::Add(TBitmap* Image, TBitmap* Mask) {
  if (!Image || Image->Empty()) return -1;
  std::vector<uint32_t> px = PixelsOf(Image), mk;
  if (Mask && !Mask->Empty()) mk = PixelsOf(Mask);
  // With images 16 wide, a bitmap 40 wide gives two and its last 8 columns are dropped; one 10
  // wide still gives one image.
  int n = std::max(1, Image->Width() / FWidth);
  int first = Count();
  for (int k = 0; k < n; ++k) {
    TEntry e;
    // Parts the bitmap does not cover stay white and, with a mask of 0, opaque.
    e.Pixels.assign(static_cast<size_t>(FWidth) * FHeight, 0xFFFFFF);
    e.Mask.assign(e.Pixels.size(), 0);
    for (int y = 0; y < FHeight && y < Image->Height(); ++y)
      for (int x = 0; x < FWidth && k * FWidth + x < Image->Width(); ++x) {
        size_t src = static_cast<size_t>(y) * Image->Width() + k * FWidth + x;
        e.Pixels[static_cast<size_t>(y) * FWidth + x] = px[src];
        // The mask may be smaller than the image; pixels beyond it count as opaque. Any colour but
        // black means transparent, so a mask of any depth will do.
        if (!mk.empty() && y < Mask->Height() && k * FWidth + x < Mask->Width())
          e.Mask[static_cast<size_t>(y) * FWidth + x] = (mk[static_cast<size_t>(y) * Mask->Width() + k * FWidth + x] & 0xFFFFFF) != 0;
      }
    FImages.push_back(std::move(e));
  }
  Change();
  return first;
}

int TImageList::AddMasked(TBitmap* Image, TColor MaskColor) {
  if (!Image || Image->Empty()) return -1;
  // The colour is found before the mask is built. A system colour is turned into its RGB value
  // first, since the pixels hold plain RGB.
  COLORREF key = MaskColor == clDefault ? static_cast<COLORREF>(Image->Canvas()->Pixels(0, Image->Height() - 1)) : ColorToRGB(MaskColor);
  std::vector<uint32_t> px = PixelsOf(Image);
  TBitmap mask;
  mask.SetPixelFormat(pf32bit);
  mask.SetSize(Image->Width(), Image->Height());
  for (int y = 0; y < Image->Height(); ++y) {
    auto* row = static_cast<uint32_t*>(mask.ScanLine(y));
    // The stored pixels have red and blue the other way round from a COLORREF, hence the Swap. The
    // match is exact; a slightly different shade stays opaque.
    for (int x = 0; x < Image->Width(); ++x) row[x] = px[static_cast<size_t>(y) * Image->Width() + x] == Swap(key) ? 0xFFFFFF : 0;
  }
  return Add(Image, &mask);
}

int TImageList::AddIcon(TIcon* Image) {
  if (!Image || Image->Empty()) return -1;
  TBitmap* img = Image->Image();
  TBitmap mask;
  mask.SetPixelFormat(pf32bit);
  mask.SetSize(img->Width(), img->Height());
  for (int y = 0; y < img->Height(); ++y) {
    auto* src = static_cast<uint8_t*>(img->ScanLine(y));
    auto* row = static_cast<uint32_t*>(mask.ScanLine(y));
    // The image list has no partial transparency, so alpha is split at 128: 127 becomes
    // transparent, 128 opaque.
    for (int x = 0; x < img->Width(); ++x) row[x] = src[x * 4 + 3] < 128 ? 0xFFFFFF : 0;
  }
  return Add(img, &mask);
}

void TImageList::Replace(int Index, TBitmap* Image, TBitmap* Mask) {
  Check(Index);
  // Add cuts and masks the image at the end of the list, and the first result is then moved to its
  // place. Shrinking to the old count removes the rest. Change runs twice: in Add, with the list
  // still longer, and here.
  int at = Add(Image, Mask);
  if (at < 0) return;
  FImages[static_cast<size_t>(Index)] = std::move(FImages[static_cast<size_t>(at)]);
  FImages.resize(static_cast<size_t>(at));
  Change();
}

void TImageList::Delete(int Index) {
  Check(Index);
  FImages.erase(FImages.begin() + Index);
  Change();
}

void TImageList::Clear() {
  FImages.clear();
  // The overlay numbers refer to images by index, so they are reset together with the images.
  std::fill(std::begin(FOverlays), std::end(FOverlays), -1);
  Change();
}

void TImageList::Move(int CurIndex, int NewIndex) {
  Check(CurIndex);
  Check(NewIndex);
  TEntry e = std::move(FImages[static_cast<size_t>(CurIndex)]);
  FImages.erase(FImages.begin() + CurIndex);
  // NewIndex is the final position, counted after the removal: moving 0 to 2 in A, B, C gives B,
  // C, A.
  FImages.insert(FImages.begin() + NewIndex, std::move(e));
  Change();
}

void TImageList::Draw(TCanvas* Canvas, int X, int Y, int Index, bool Enabled) {
  Check(Index);
  const TEntry& e = FImages[static_cast<size_t>(Index)];
  HDC dc = Canvas->Handle();
  // clNone means that nothing is filled and the target shows through the transparent pixels.
  if (BkColor != clNone) {
    HBRUSH b = CreateSolidBrush(ColorToRGB(BkColor));
    RECT r{X, Y, X + FWidth, Y + FHeight};
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  // With Masked off the whole rectangle is drawn, whatever the mask says.
  auto opaque = [&](int x, int y) { return !Masked || !e.Mask[static_cast<size_t>(y) * FWidth + x]; };
  if (Enabled) {
    for (int y = 0; y < FHeight; ++y)
      for (int x = 0; x < FWidth; ++x)
        if (opaque(x, y)) SetPixelV(dc, X + x, Y + y, Swap(e.Pixels[static_cast<size_t>(y) * FWidth + x]));
    return;
  }
  // Disabled: the image's dark pixels embossed, highlight one pixel down-right, shadow on top.
  auto dark = [&](int x, int y) {
    uint32_t v = e.Pixels[static_cast<size_t>(y) * FWidth + x];
    // Weighted brightness from 0 to 255. Grey 0x808080 gives 128 and is embossed; 0xC0C0C0 gives
    // exactly 192 and is left out.
    int lum = (((v >> 16) & 0xFF) * 30 + ((v >> 8) & 0xFF) * 59 + (v & 0xFF) * 11) / 100;
    return opaque(x, y) && lum < 192;
  };
  COLORREF hi = GetSysColor(COLOR_BTNHIGHLIGHT), sh = GetSysColor(COLOR_BTNSHADOW);
  // The highlight needs a full pass of its own: mixed with the shadow, it would overwrite shadow
  // pixels already drawn down-right. It reaches one pixel beyond the image's rectangle on the
  // right and at the bottom.
  for (int y = 0; y < FHeight; ++y)
    for (int x = 0; x < FWidth; ++x)
      if (dark(x, y)) SetPixelV(dc, X + x + 1, Y + y + 1, hi);
  for (int y = 0; y < FHeight; ++y)
    for (int x = 0; x < FWidth; ++x)
      if (dark(x, y)) SetPixelV(dc, X + x, Y + y, sh);
}

bool TImageList::Overlay(int ImageIndex, int Overlay) {
  // An image index of -1 is accepted and removes the overlay.
  if (Overlay < 0 || Overlay >= 15 || ImageIndex < -1 || ImageIndex >= Count()) return false;
  FOverlays[Overlay] = ImageIndex;
  return true;
}

int TImageList::OverlayImage(int Overlay) const {
  return Overlay >= 0 && Overlay < 15 ? FOverlays[Overlay] : -1;
}

void TImageList::GetBitmap(int Index, TBitmap* Image) {
  Check(Index);
  if (!Image) return;
  const TEntry& e = FImages[static_cast<size_t>(Index)];
  // Format before size: an empty target is then created once at 32 bits.
  Image->SetPixelFormat(pf32bit);
  Image->SetSize(FWidth, FHeight);
  for (int y = 0; y < FHeight; ++y) {
    auto* row = static_cast<uint32_t*>(Image->ScanLine(y));
    // The colours are copied without the mask, so transparent pixels come out in their stored
    // colour with a fourth byte of zero.
    for (int x = 0; x < FWidth; ++x) row[x] = e.Pixels[static_cast<size_t>(y) * FWidth + x];
  }
  // The rows were written behind the bitmap's back, so this tells its listeners once the pixels
  // are complete.
  Image->SetModified(true);
}
