// TIEDibbitmap and TIEWorkBitmap (see iedibbitmap.h).
#include "imaging/core/iedibbitmap.h"

#include <cstdlib>
#include <cstring>

#include "imaging/core/iefilebuffer.h"
#include "imaging/core/ieutils.h"
#include "platform/rtl/byteorder.h"
#include "platform/win/wingdi.h"

// Keeps two kinds of pixel block with bottom-up rows padded to 32 bits. The first builds a bitmap
// header in its own bytes and has the system create a DIB section from it, selected into a private
// device context. The second takes bare memory from IEAutoAlloc. In both, allocating frees the old
// block first, and the destructor frees the last one.
ORV_CLASS_IMPL(TIEDibbitmap, TIEBaseBitmap)
ORV_CLASS_IMPL(TIEWorkBitmap, TObject)

TIEDibbitmap::TIEDibbitmap() {
  WriteLE32(Header, 40);
  Header[12] = 1;  // planes
  // colour table: entry 0 black, entry 1 white
  Header[44] = Header[45] = Header[46] = 255;
}

TIEDibbitmap::~TIEDibbitmap() { FreeDib(); }

TIEPixelFormat TIEDibbitmap::GetPixelFormat() {
  if (BitCount == 1) return ie1g;
  if (BitCount == 24) return ie24RGB;
  // An empty bitmap ends here, since FreeDib sets BitCount to 0.
  return ieNone;
}

bool TIEDibbitmap::Allocate(int AWidth, int AHeight, TIEPixelFormat PixelFormat) {
  if (PixelFormat == ie1g) return AllocateDib(AWidth, AHeight, 1);
  if (PixelFormat == ie24RGB) return AllocateDib(AWidth, AHeight, 24);
  return false;
}

void TIEDibbitmap::Assign(TObject* Source) {
  auto* src = dynamic_cast<TIEDibbitmap*>(Source);
  if (!src || src == this || src->Width == 0 || src->Height == 0 || !src->Bits) return;
  if (!AllocateDib(src->Width, src->Height, src->BitCount)) return;
  // One copy covers all rows because equal width and depth give both images the same RowLen.
  std::memcpy(Bits, src->Bits, static_cast<size_t>(RowLen) * Height);
}

bool TIEDibbitmap::AllocateDib(int AWidth, int AHeight, int ABitCount) {
  // Tested before FreeDib, so refused dimensions leave the current image intact.
  if (AWidth <= 0 || AHeight <= 0 || !IERowLengthFits(AWidth, ABitCount)) return false;
  FreeDib();
  Width = AWidth;
  Height = AHeight;
  BitCount = ABitCount;
  // Five 24-bit pixels take 15 bytes, padded to a RowLen of 16.
  RowLen = IERowLength(AWidth, ABitCount, 32);
  WriteLE32(Header + 4, static_cast<uint32_t>(AWidth));
  WriteLE32(Header + 8, static_cast<uint32_t>(AHeight));
  Header[14] = static_cast<uint8_t>(ABitCount);
  WriteLE32(Header + 20, static_cast<uint32_t>(static_cast<int64_t>(RowLen) * AHeight));
  DC = CreateCompatibleDC(nullptr);
  if (!DC) return false;
  void* bits = nullptr;
  // The positive height in Header makes the section bottom-up, which GetScanline relies on when it
  // flips Row.
  DIB = CreateDIBSection(DC, reinterpret_cast<const BITMAPINFO*>(Header), DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!DIB || !bits) return false;
  Bits = static_cast<uint8_t*>(bits);
  SelectObject(DC, DIB);
  return true;
}

void TIEDibbitmap::FreeDib() {
  if (DC) DeleteDC(DC);  // releases the selection before the section goes
  if (DIB) DeleteObject(DIB);
  Bits = nullptr;
  DC = nullptr;
  DIB = nullptr;
  Width = Height = BitCount = 0;
}

TIEWorkBitmap::TIEWorkBitmap(int AWidth, int AHeight, int ABitsPerPixel) {
  if (AWidth > 0 && AHeight > 0) Allocate(AWidth, AHeight, ABitsPerPixel);
}

TIEWorkBitmap::~TIEWorkBitmap() { FreeBits(); }

void TIEWorkBitmap::Allocate(int AWidth, int AHeight, int ABitsPerPixel) {
  // An unchanged shape keeps the old pixels; a new block comes zero-filled.
  if (AWidth == Width && AHeight == Height && ABitsPerPixel == BitsPerPixel) return;
  FreeBits();
  if (!IERowLengthFits(AWidth, ABitsPerPixel) || AWidth < 0 || AHeight < 0) return;  // Bits stays nil
  Width = AWidth;
  Height = AHeight;
  BitsPerPixel = ABitsPerPixel;
  RowLen = IERowLength(AWidth, ABitsPerPixel, 32);
  Bits = IEAutoAlloc(static_cast<int64_t>(RowLen) * AHeight);
}

void TIEWorkBitmap::FreeBits() {
  // IEAutoFree also sets Bits to nil, so a repeated call does nothing.
  if (Bits) IEAutoFree(Bits);
  Width = Height = BitsPerPixel = RowLen = 0;
}
