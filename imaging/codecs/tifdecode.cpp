// TIFF decoding of strips and tiles (see tifinternal.h).
//
// Each strip or tile is read whole (its byte count capped at the stream), decompressed into rows
// of samples, and each row is unpacked, un-predicted and converted into the bitmap. Rows that the
// data do not reach keep the colour the reader cleared the bitmap to, and the page is marked
// partial; nothing is ever read past a buffer. Pages with
// separate planes decompress every plane and interleave the samples, so they go through the same
// row converter.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/codecs/iecodecutil.h"
#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/tifccitt.h"
#include "imaging/codecs/tifinternal.h"
#include "imaging/codecs/tiflzw.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iedib.h"
#include "imaging/core/iemask.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/core/iestreams.h"
#include "imaging/io/iebytes.h"
#include "imaging/io/iecolor.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieparams.h"
#include "platform/rtl/streams.h"

namespace {

uint8_t TifDecReverse(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Bytes of one compressed row of Width pixels (Samples samples per pixel in the row).
int64_t TifDecRowBytes(int64_t Width, int Samples, int Bits) { return (Width * Samples * Bits + 7) / 8; }

// One strip, tile or plane being decompressed into Rows x RowBytes bytes.
struct TTifDecBlock {
  std::vector<uint8_t> Data;   // compressed bytes as read
  std::vector<uint8_t> Rows;   // decompressed rows
  std::unique_ptr<TTiffLzwStripDecoder> Lzw;  // the LZW decoder of streamed strips, kept for the next
  int RowsDone = 0;            // rows the data reached
  bool Short = false;          // the last row reached was not whole (its rest is zero)
};

// Reads Count bytes at base + Offset (capped at the stream); a count of 0 reads to the end.
void TifDecReadBlock(const TTIFFVars& V, int64_t Offset, int64_t Count, std::vector<uint8_t>& Out) {
  const int64_t size = V.Stream->Size();
  const int64_t pos = V.Base + Offset;
  if (Offset < 0 || pos >= size) return Out.clear();
  if (Count <= 0 || Count > size - pos) Count = size - pos;
  // the last block's buffer, resized: only bytes past its old size are cleared first (the read
  // overwrites them all), not every block's bytes
  Out.resize(static_cast<size_t>(Count));
  V.Stream->SetPosition(pos);
  Out.resize(static_cast<size_t>(std::max<int64_t>(0, V.Stream->Read(Out.data(), Count))));
}

// Inflates Data into Out (Out's size fixed); returns the bytes produced (truncated data give
// what they hold).
int64_t TifDecInflate(const std::vector<uint8_t>& Data, std::vector<uint8_t>& Out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return 0;
  z.next_in = const_cast<Bytef*>(Data.data());
  z.avail_in = static_cast<uInt>(std::min<size_t>(Data.size(), 0x7FFFFFFF));
  z.next_out = Out.data();
  z.avail_out = static_cast<uInt>(std::min<size_t>(Out.size(), 0x7FFFFFFF));
  while (z.avail_out > 0) {
    const int r = inflate(&z, Z_SYNC_FLUSH);
    if (r != Z_OK) break;
  }
  const int64_t produced = static_cast<int64_t>(Out.size() - z.avail_out);
  inflateEnd(&z);
  return produced;
}

// The rows of one fax-coded strip (compression 2, 3 or 4), decoded one after another. Each row
// consumes at least a bit of the strip (a byte in modified Huffman), so the rows decoded are
// bounded by the strip's bytes however many the page declares.
class TTifDecFax {
public:
  TTifDecFax(const TTIFFVars& V, const std::vector<uint8_t>& Data, int Width, int64_t RowBytes)
      : FV(V), FData(Data), FWidth(Width), FRef(static_cast<size_t>(RowBytes), 0xFF) {
    FTwoD = V.Compression == 4 || (V.Compression == 3 && (V.T4Options & 1));
    FEol = V.Compression == 3 || (V.T4Options & 4);
  }
  // Decodes the next row into Row (RowBytes bytes, 1 = white); false when the data have ended.
  bool Next(uint8_t* Row) {
    const int64_t n = static_cast<int64_t>(FData.size());
    if (FV.Compression == 2) {
      if (FAt >= n) return false;
      FAt += std::max<int64_t>(1, IECCITTDecodeRowMH(Row, FData.data() + FAt, n - FAt, FV.FillOrder, FWidth));
      return true;
    }
    if (FBit >= n * 8) return false;
    if (FTwoD) FBit = IECCITTDecodeRow2D(Row, FData.data(), n, FEol, FV.FillOrder, FBit, FRef.data(), FWidth);
    else FBit = IECCITTDecodeRow1D(Row, FData.data(), n, FV.FillOrder, FBit, FWidth);
    return true;
  }

private:
  const TTIFFVars& FV;
  const std::vector<uint8_t>& FData;
  int FWidth;
  std::vector<uint8_t> FRef;  // the reference line of two-dimensional rows
  bool FTwoD = false, FEol = false;
  int64_t FAt = 0, FBit = 0;  // the next row's byte (modified Huffman) or bit
};

// Decompresses Rows rows of RowBytes (Width pixels) from B.Data into B.Rows. False when the
// LZW routine fails (the page aborts).
bool TifDecDecompress(const TTIFFVars& V, TTifDecBlock& B, int Rows, int64_t RowBytes, int Width) {
  const int64_t n = static_cast<int64_t>(B.Data.size());
  B.RowsDone = 0;
  B.Short = false;
  const bool reverse = V.FillOrder == 2;
  if (V.Compression == 5 && V.LzwDecompress == TiffLzwDecompress) {
    // The library's own LZW decoder takes the whole strip straight into the rows; only the rows
    // it reaches are used, so the buffer is not cleared first.
    const size_t total = static_cast<size_t>(Rows * RowBytes);
    B.Rows.resize(total + kTiffLzwSlack);
    if (reverse)
      for (uint8_t& b : B.Data) b = TifDecReverse(b);
    bool failed = false;
    const size_t got = n > 0 ? TiffLzwDecodeStrip(B.Data.data(), size_t(n), B.Rows.data(), total, failed) : 0;
    if (failed) return false;
    const size_t reached = (got + size_t(RowBytes) - 1) / size_t(RowBytes);
    if (got < reached * size_t(RowBytes)) {
      std::memset(B.Rows.data() + got, 0, reached * size_t(RowBytes) - got);
      B.Short = true;
    }
    B.RowsDone = static_cast<int>(reached);
    return true;
  }
  B.Rows.assign(static_cast<size_t>(Rows * RowBytes), 0);
  switch (V.Compression) {
    case 1: {
      const int64_t bytes = std::min<int64_t>(n, Rows * RowBytes);
      if (bytes > 0) std::memcpy(B.Rows.data(), B.Data.data(), static_cast<size_t>(bytes));
      if (reverse && V.BitsPerSample <= 8)
        for (int64_t i = 0; i < bytes; ++i) B.Rows[size_t(i)] = TifDecReverse(B.Rows[size_t(i)]);
      B.RowsDone = static_cast<int>(std::min<int64_t>(Rows, (bytes + RowBytes - 1) / RowBytes));
      return true;
    }
    case 2: case 3: case 4: {
      if (V.BitsPerSample != 1 || V.SamplesPerPixel != 1) return true;
      TTifDecFax fax(V, B.Data, Width, RowBytes);
      for (int r = 0; r < Rows && fax.Next(B.Rows.data() + r * RowBytes); ++r) B.RowsDone = r + 1;
      return true;
    }
    case 5: {
      if (n == 0) return true;
      std::vector<uint8_t> data = B.Data;
      if (reverse)
        for (uint8_t& b : data) b = TifDecReverse(b);
      void* ctx = nullptr;
      bool ok = true;
      for (int r = 0; r < Rows; ++r) {
        const uint8_t* row = V.LzwDecompress(data.data(), static_cast<int>(RowBytes), ctx, static_cast<int>(n));
        if (row == nullptr) {
          ok = false;
          break;
        }
        std::memcpy(B.Rows.data() + r * RowBytes, row, static_cast<size_t>(RowBytes));
        B.RowsDone = r + 1;
      }
      if (ctx != nullptr) V.LzwDecompress(nullptr, 0, ctx, 0);
      return ok;
    }
    case 8: case 32946: {
      if (n == 0) return true;
      const int64_t got = TifDecInflate(B.Data, B.Rows);
      B.RowsDone = static_cast<int>(std::min<int64_t>(Rows, (got + RowBytes - 1) / RowBytes));
      return true;
    }
    case 32773: {
      int64_t consumed = 0;
      for (int r = 0; r < Rows && consumed < n; ++r) {
        TiffPackBitsRow(B.Data.data(), n, consumed, B.Rows.data() + r * RowBytes, RowBytes, reverse);
        B.RowsDone = r + 1;
      }
      return true;
    }
    default:
      return true;  // not decoded
  }
}

// True when the page's rows hold horizontal differences to undo.
bool TifDecPredicts(const TTIFFVars& V) {
  return V.Predictor == 2 && (V.Compression == 5 || V.Compression == 8 || V.Compression == 32946);
}

// Undoes horizontal differencing on one row of Count samples per pixel.
void TifDecPredict(const TTIFFVars& V, uint8_t* Row, int Width, int Samples) {
  if (!TifDecPredicts(V)) return;
  const int64_t n = int64_t(Width) * Samples;
  if (V.BitsPerSample == 8 && Samples == 3 && n >= 3) {
    // the running sums kept in registers: each byte then waits on its own channel's add only,
    // not on the store of the byte three places back
    uint8_t a = Row[0], b = Row[1], c = Row[2];
    for (int64_t i = 3; i + 2 < n; i += 3) {
      a = static_cast<uint8_t>(a + Row[i]);
      b = static_cast<uint8_t>(b + Row[i + 1]);
      c = static_cast<uint8_t>(c + Row[i + 2]);
      Row[i] = a, Row[i + 1] = b, Row[i + 2] = c;
    }
  } else if (V.BitsPerSample == 8) {
    for (int64_t i = Samples; i < n; ++i) Row[i] = static_cast<uint8_t>(Row[i] + Row[i - Samples]);
  } else if (V.BitsPerSample == 32 && V.SampleFormat != 3) {
    for (int64_t i = Samples; i < n; ++i) {
      const uint32_t v = IEGet32(Row + 4 * i, V.LittleEndian) + IEGet32(Row + 4 * (i - Samples), V.LittleEndian);
      IEPut32(Row + 4 * i, v, V.LittleEndian);
    }
  } else if (V.BitsPerSample == 16) {
    // words in the file's byte order
    for (int64_t i = Samples; i < n; ++i) {
      const uint16_t v = static_cast<uint16_t>(IEGet16(Row + 2 * i, V.LittleEndian) +
                                               IEGet16(Row + 2 * (i - Samples), V.LittleEndian));
      IEPut16(Row + 2 * i, v, V.LittleEndian);
    }
  }
}

// Unpacks samples of 2..7 bits to one byte each (Out holds Count bytes) and scales grey values.
void TifDecUnpack(const TTIFFVars& V, const uint8_t* In, uint8_t* Out, int64_t Count) {
  const int b = V.BitsPerSample;
  for (int64_t i = 0; i < Count; ++i) {
    const int64_t bit = i * b;
    uint32_t v = 0;
    for (int k = 0; k < b; ++k) {
      const int64_t p = bit + k;
      v = (v << 1) | ((In[p >> 3] >> (7 - (p & 7))) & 1u);
    }
    Out[i] = static_cast<uint8_t>(v);
  }
  if (V.Photometric == 0 || V.Photometric == 1) {
    const int mul = b == 4 ? 17 : b == 2 ? 85 : b == 7 ? 2 : 1;
    if (mul != 1)
      for (int64_t i = 0; i < Count; ++i) Out[i] = static_cast<uint8_t>(Out[i] * mul);
  }
}

// The converter: one row of samples (8 bits and up as in the file, fewer bits unpacked to bytes,
// 1 bit packed) into bitmap row Y from pixel column X0, Width pixels (clipped to the bitmap).
class TTifDecConverter {
public:
  TTifDecConverter(const TTIFFVars& V, TIEBitmap* B) : FV(V), FB(B), FPf(B->PixelFormat()) {
    FLook = V.Software.compare(0, 15, "Look@Molli v1.1") == 0;
    FAlpha = V.AlphaMask != nullptr && !V.IgnoreAlpha;
    if (V.BitsPerSample == 32 || V.BitsPerSample == 64) {
      // Samples of 32 and 64 bits are brought to 8 bits first and then converted as 8-bit rows.
      FV8 = std::make_unique<TTIFFVars>(V);
      FV8->BitsPerSample = 8;
      FConv8 = std::make_unique<TTifDecConverter>(*FV8, B);
    }
  }

  // True when Row writes every pixel of the rows it is given (RGB into a 24-bit bitmap, palette
  // and grey rows into 8-bit or 24-bit ones), so the rows of a strip page need not be cleared
  // before they are decoded.
  bool WholeRows() const {
    if (FConv8 != nullptr) return false;
    switch (Layout()) {
      case TLayout::Rgb: return FPf == ie24RGB;
      case TLayout::Palette: return FPf == ie8p || FPf == ie24RGB;
      case TLayout::Gray: return FPf == ie8g || FPf == ie24RGB;
      case TLayout::Bilevel: return FPf == ie1g;
      default: return false;
    }
  }

  // True when Row takes one-bit rows packed as decoded (bilevel grey, a black-and-white
  // palette into a one-bit bitmap), not unpacked to a byte a sample.
  bool PackedRows() const { return FConv8 == nullptr && Layout() == TLayout::Bilevel; }

  // True for 8-bit RGB rows into a 24-bit bitmap, which RgbDifferencesRow takes.
  bool RgbRows() const {
    return FConv8 == nullptr && FV.Photometric == 2 && FV.BitsPerSample == 8 && FV.SamplesPerPixel == 3 &&
           FPf == ie24RGB;
  }

  // One row of 8-bit RGB horizontal differences: the running sums (kept in registers, so each
  // byte waits on its own channel's add only) go straight into the bitmap row as blue, green, red.
  void RgbDifferencesRow(const uint8_t* S, int Y, int X0, int Width) {
    if (Y < 0 || Y >= FB->Height() || X0 >= FB->Width()) return;
    const int w = std::min(Width, FB->Width() - X0);
    if (w <= 0) return;
    uint8_t* d = FB->Scanline(Y) + 3 * X0;
    uint8_t r = 0, g = 0, b = 0;
    for (int x = 0; x < w; ++x, S += 3, d += 3) {
      r = static_cast<uint8_t>(r + S[0]);
      g = static_cast<uint8_t>(g + S[1]);
      b = static_cast<uint8_t>(b + S[2]);
      d[0] = b, d[1] = g, d[2] = r;
    }
  }

  void Row(const uint8_t* S, int Y, int X0, int Width) {
    if (Y < 0 || Y >= FB->Height() || X0 >= FB->Width()) return;
    const int w = std::min(Width, FB->Width() - X0);
    if (w <= 0) return;
    if (FConv8 != nullptr) {
      Wide(S, w);
      FConv8->Row(F8.data(), Y, X0, w);
      if (FV8->Partial) FV.Partial = true;
      return;
    }
    const TRowAt r{S, FB->Scanline(Y), FAlpha ? FV.AlphaMask->GetScanline(Y) : nullptr, Y, X0, w};
    switch (Layout()) {
      case TLayout::Rgb: RgbRow(r); break;
      case TLayout::RgbExtraSamples: RgbExtraSamplesRow(r); break;
      case TLayout::Rgb16: Rgb16Row(r); break;
      case TLayout::Rgb555: Rgb555Row(r); break;
      case TLayout::PaletteAlpha: PaletteAlphaRow(r); break;
      case TLayout::Palette: PaletteRow(r); break;
      case TLayout::Gray: GrayRow(r); break;
      case TLayout::GrayAlpha: GrayAlphaRow(r); break;
      case TLayout::Gray16: Gray16Row(r); break;
      case TLayout::Bilevel: BilevelRow(r); break;
      case TLayout::Cmyk: CmykRow(r); break;
      case TLayout::Cmyk16: Cmyk16Row(r); break;
      case TLayout::Lab:
        if (FPf == ie24RGB) IEConvertColorFunction(S, 4, r.D + 3 * X0, FV.Params, w, 1);  // CIE L*a*b*
        break;
      case TLayout::YCbCr21: YCbCr21Row(r); break;
      case TLayout::None:
        FV.Partial = true;  // a layout no case converts: the row keeps its cleared colour
        break;
    }
  }

private:
  // The sample layouts Row converts, each by a row function of its own.
  enum class TLayout {
    Rgb, RgbExtraSamples, Rgb16, Rgb555, PaletteAlpha, Palette, Gray, GrayAlpha, Gray16, Bilevel,
    Cmyk, Cmyk16, Lab, YCbCr21, None
  };
  // The page's layout, by its photometric interpretation (Row converts by it and WholeRows
  // judges by it).
  TLayout Layout() const {
    const int N = FV.SamplesPerPixel, Bi = FV.BitsPerSample;
    switch (FV.Photometric) {
      case 0:
      case 1: return GreyLayout();
      case 2: return RgbLayout();
      case 3: return PaletteLayout();
      case 5: return CmykLayout();
      case 6:
        return N == 3 && Bi == 8 && FV.YCbCrSubH == 2 && FV.YCbCrSubV == 1 ? TLayout::YCbCr21 : TLayout::None;
      case 8: return N == 3 && Bi == 8 ? TLayout::Lab : TLayout::None;
      default: return TLayout::None;
    }
  }
  // Each kind's layouts, the first that fits in this order.
  TLayout RgbLayout() const {
    const int N = FV.SamplesPerPixel, Bi = FV.BitsPerSample;
    const bool associated = !FV.ExtraSamples.empty() && FV.ExtraSamples[0] == 1;
    if (Bi == 8 && (N == 3 || (N == 4 && !associated))) return TLayout::Rgb;
    if (Bi == 8 && N >= 4 && !FV.ExtraSamples.empty()) return TLayout::RgbExtraSamples;
    if (Bi == 16 && (N == 3 || N == 4)) return TLayout::Rgb16;
    if (Bi == 16 && N == 1) return TLayout::Rgb555;
    return TLayout::None;
  }
  TLayout PaletteLayout() const {
    const int N = FV.SamplesPerPixel, Bi = FV.BitsPerSample;
    if (Bi == 8 && N == 2) return TLayout::PaletteAlpha;
    if (FPf == ie1g && TiffBlackAndWhitePalette(FV)) return TLayout::Bilevel;
    if (Bi <= 8) return TLayout::Palette;
    return TLayout::None;
  }
  TLayout GreyLayout() const {
    const int N = FV.SamplesPerPixel, Bi = FV.BitsPerSample;
    if (N == 1 && (Bi == 8 || Bi == 4 || Bi == 2 || Bi == 7)) return TLayout::Gray;
    if (N == 2 && Bi == 8) return TLayout::GrayAlpha;
    if (N == 1 && Bi == 16) return TLayout::Gray16;
    if (N == 1 && Bi == 1) return TLayout::Bilevel;
    return TLayout::None;
  }
  TLayout CmykLayout() const {
    const int N = FV.SamplesPerPixel, Bi = FV.BitsPerSample;
    if (Bi == 8 && N >= 4) return TLayout::Cmyk;
    if (Bi == 16 && N == 4) return TLayout::Cmyk16;
    return TLayout::None;
  }

  // One row to convert: its samples, the bitmap row and the alpha mask's row (nil without
  // alpha), from pixel column X0, W pixels.
  struct TRowAt {
    const uint8_t* S;
    uint8_t* D;
    uint8_t* M;
    int Y, X0, W;
  };
  void Bgr(const TRowAt& R, int X, uint8_t Red, uint8_t Green, uint8_t Blue) const {
    uint8_t* p = R.D + 3 * (R.X0 + X);
    p[0] = Blue, p[1] = Green, p[2] = Red;
  }
  void MarkAlpha() const { FV.AlphaMask->Full = false; }

  // 8-bit RGB, with an unassociated alpha as the fourth sample.
  void RgbRow(const TRowAt& R) const {
    const int N = FV.SamplesPerPixel;
    if (FPf != ie24RGB) return;
    if (N == 3) {
      // red, green, blue to blue, green, red (the decoded row is never the bitmap's own)
      IECopySwapRB(R.D + 3 * R.X0, R.S, R.W);
      return;
    }
    if (N == 4 && R.M != nullptr) MarkAlpha();
    for (int x = 0; x < R.W; ++x) {
      const uint8_t* s = R.S + x * N;
      Bgr(R, x, s[0], s[1], s[2]);
      if (N == 4 && R.M != nullptr) R.M[R.X0 + x] = s[3];
    }
  }

  // 8-bit RGB with extra samples, premultiplied (1) or not (2) alpha among them.
  void RgbExtraSamplesRow(const TRowAt& R) const {
    const int N = FV.SamplesPerPixel;
    if (FPf != ie24RGB) return;
    bool alpha = false;
    for (int32_t e : FV.ExtraSamples) alpha = alpha || e == 1 || e == 2;
    alpha = alpha && R.M != nullptr;
    if (alpha) MarkAlpha();
    for (int x = 0; x < R.W; ++x) {
      const uint8_t* s = R.S + x * N;
      uint8_t r = s[0], g = s[1], b = s[2];
      if (alpha) {
        for (size_t k = 0; k < FV.ExtraSamples.size() && 3 + int(k) < N; ++k) {
          const uint8_t a = s[3 + k];
          if (FV.ExtraSamples[k] == 1) {
            R.M[R.X0 + x] = a;
            // un-premultiplied colours are clamped: damaged data may exceed the alpha
            const int div = std::max<int>(a, 1);
            r = static_cast<uint8_t>(std::min(255, r * 255 / div));
            g = static_cast<uint8_t>(std::min(255, g * 255 / div));
            b = static_cast<uint8_t>(std::min(255, b * 255 / div));
          } else if (FV.ExtraSamples[k] == 2) {
            R.M[R.X0 + x] = a;
          }
        }
      }
      Bgr(R, x, r, g, b);
    }
  }

  // 16-bit RGB: kept in a 48-bit bitmap, else through the colour conversion to 24 bits.
  void Rgb16Row(const TRowAt& R) const {
    const int N = FV.SamplesPerPixel, w = R.W;
    const bool le = FV.LittleEndian;
    if (FPf == ieRGB48) {
      uint16_t* o = reinterpret_cast<uint16_t*>(R.D) + 3 * R.X0;
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) o[3 * x + c] = IEGet16(R.S + 2 * (x * N + c), le);
    } else if (FPf == ie24RGB) {
      std::vector<uint8_t> tmp(static_cast<size_t>(w) * 6);
      for (int x = 0; x < w; ++x) std::memcpy(&tmp[size_t(x) * 6], R.S + 2 * x * N, 6);
      IEConvertColorFunction(tmp.data(), le ? 6 : 7, R.D + 3 * R.X0, FV.Params, w, 1);
    }
  }

  // One 16-bit sample of 5-bit red, green and blue.
  void Rgb555Row(const TRowAt& R) const {
    if (FPf != ie24RGB) return;
    for (int x = 0; x < R.W; ++x) {
      const uint16_t v = IEGet16(R.S + 2 * x, FV.LittleEndian);
      Bgr(R, x, uint8_t(((v >> 10) & 31) * 8), uint8_t(((v >> 5) & 31) * 8), uint8_t((v & 31) * 8));
    }
  }

  // An 8-bit palette index and a transparency.
  void PaletteAlphaRow(const TRowAt& R) const {
    if (FPf != ie24RGB) return;
    if (R.M != nullptr) MarkAlpha();
    for (int x = 0; x < R.W; ++x) {
      const TIERGBPixel c = Map(R.S[2 * x]);
      Bgr(R, x, c.r, c.g, c.b);
      if (R.M != nullptr) R.M[R.X0 + x] = static_cast<uint8_t>(255 - R.S[2 * x + 1]);
    }
  }

  // Palette indices (unpacked to bytes): kept as indices, or their colours.
  void PaletteRow(const TRowAt& R) const {
    if (FPf == ie8p) {
      std::memcpy(R.D + R.X0, R.S, static_cast<size_t>(R.W));
    } else if (FPf == ie24RGB) {
      for (int x = 0; x < R.W; ++x) {
        const TIERGBPixel c = Map(R.S[x * FV.SamplesPerPixel]);
        Bgr(R, x, c.r, c.g, c.b);
      }
    }
  }

  // Grey of up to 8 bits (unpacked to bytes), white or black as zero.
  void GrayRow(const TRowAt& R) const {
    const bool invert = FV.Photometric == 0;
    if (FPf == ie8g) {
      for (int x = 0; x < R.W; ++x) R.D[R.X0 + x] = invert ? uint8_t(255 - R.S[x]) : R.S[x];
    } else if (FPf == ie24RGB) {
      for (int x = 0; x < R.W; ++x) {
        const uint8_t v = invert ? uint8_t(255 - R.S[x]) : R.S[x];
        Bgr(R, x, v, v, v);
      }
    }
  }

  // 8-bit grey and alpha.
  void GrayAlphaRow(const TRowAt& R) const {
    if (FPf != ie24RGB) return;
    if (R.M != nullptr) MarkAlpha();
    for (int x = 0; x < R.W; ++x) {
      const uint8_t v = FV.Photometric == 0 ? uint8_t(255 - R.S[2 * x]) : R.S[2 * x];
      Bgr(R, x, v, v, v);
      if (R.M != nullptr) R.M[R.X0 + x] = R.S[2 * x + 1];
    }
  }

  // 16-bit grey: kept in a 16-bit bitmap, else its high bits (one writer's files use 12).
  void Gray16Row(const TRowAt& R) const {
    const int P = FV.Photometric;
    const bool le = FV.LittleEndian;
    const int k = FLook ? 4 : 8;
    if (FPf == ie16g) {
      uint16_t* o = reinterpret_cast<uint16_t*>(R.D) + R.X0;
      for (int x = 0; x < R.W; ++x) {
        const uint16_t v = IEGet16(R.S + 2 * x, le);
        o[x] = P == 0 ? uint16_t(~v) : v;
      }
    } else if (FPf == ie24RGB) {
      for (int x = 0; x < R.W; ++x) {
        const uint16_t v = IEGet16(R.S + 2 * x, le);
        const uint8_t g = static_cast<uint8_t>(std::min(255, (P == 0 ? 65535 - v : v) >> k));
        Bgr(R, x, g, g, g);
      }
    }
  }

  // 1-bit rows, packed as in the file, into a 1-bit bitmap from a byte boundary; the bits past
  // the row's end in its last byte keep the bitmap's.
  void BilevelRow(const TRowAt& R) const {
    const int P = FV.Photometric, w = R.W;
    if (FPf != ie1g || (R.X0 & 7) != 0) return;
    const int c = FV.Compression;
    // a black-and-white palette's indexes as they are decoded: 1 white unless white comes first
    bool whiteFirst = false;
    const bool invert = P == 3 ? TiffBlackAndWhitePalette(FV, &whiteFirst) && whiteFirst
                               : (P == 0 && (c == 1 || c >= 5)) || (P == 1 && c >= 2 && c <= 4);
    uint8_t* o = R.D + R.X0 / 8;
    const int bytes = (w + 7) / 8;
    // the bits of the last byte past the row: the pixels after it are kept, the padding past the
    // bitmap's last pixel is cleared, so a row to the bitmap's edge writes its bytes whole
    const bool edge = R.X0 + w >= FB->Width();
    for (int i = 0; i < bytes; ++i) {
      uint8_t v = invert ? uint8_t(~R.S[i]) : R.S[i];
      if (i == bytes - 1 && (w & 7)) {
        const uint8_t keep = static_cast<uint8_t>(0xFF >> (w & 7));
        v = static_cast<uint8_t>((v & ~keep) | (edge ? 0 : o[i] & keep));
      }
      o[i] = v;
    }
  }

  // 8-bit CMYK (inverted as stored): kept as CMYK, or through the colour conversion.
  void CmykRow(const TRowAt& R) const {
    const int N = FV.SamplesPerPixel, w = R.W;
    if (FPf == ieCMYK) {
      uint8_t* o = R.D + 4 * R.X0;
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) o[4 * x + c] = static_cast<uint8_t>(255 - R.S[x * N + c]);
    } else if (FPf == ie24RGB) {
      std::vector<uint8_t> tmp(static_cast<size_t>(w) * 4);
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) tmp[size_t(x) * 4 + c] = static_cast<uint8_t>(255 - R.S[x * N + c]);
      IEConvertColorFunction(tmp.data(), 2, R.D + 3 * R.X0, FV.Params, w, 1);
    }
  }

  // 16-bit CMYK: its high bytes, converted as an 8-bit row.
  void Cmyk16Row(const TRowAt& R) const {
    const bool le = FV.LittleEndian;
    std::vector<uint8_t> hi(static_cast<size_t>(R.W) * 4);
    for (int x = 0; x < R.W; ++x)
      for (int c = 0; c < 4; ++c) hi[size_t(x) * 4 + c] = R.S[2 * (x * 4 + c) + (le ? 1 : 0)];
    TTIFFVars v8 = FV;
    v8.BitsPerSample = 8;
    TTifDecConverter(v8, FB).Row(hi.data(), R.Y, R.X0, R.W);
  }

  // YCbCr with chroma halved across (two luma samples, then Cb and Cr, per pair of pixels).
  void YCbCr21Row(const TRowAt& R) const {
    if (FPf != ie24RGB) return;
    std::vector<uint8_t> ycc(static_cast<size_t>(R.W) * 3);
    for (int x = 0; x < R.W; ++x) {
      const uint8_t* g = R.S + (x / 2) * 4;
      ycc[size_t(x) * 3] = g[x & 1];
      ycc[size_t(x) * 3 + 1] = g[2];
      ycc[size_t(x) * 3 + 2] = g[3];
    }
    IEConvertColorFunction(ycc.data(), 8, R.D + 3 * R.X0, FV.Params, R.W, 1);
  }

  // One row of W pixels of 32- or 64-bit samples into F8 as 8-bit samples: floating-point
  // samples scaled from 0..1 (outside values clamped, NaN as 0), unsigned integers by their
  // high byte, signed integers from 0 up by their high byte below the sign.
  void Wide(const uint8_t* S, int W) {
    const int64_t n = int64_t(W) * FV.SamplesPerPixel;
    F8.resize(static_cast<size_t>(n));
    const bool le = FV.LittleEndian;
    for (int64_t i = 0; i < n; ++i) {
      uint8_t v;
      if (FV.BitsPerSample == 64) {
        const uint64_t bits = uint64_t(IEGet32(S + 8 * i + (le ? 4 : 0), le)) << 32 | IEGet32(S + 8 * i + (le ? 0 : 4), le);
        double f;
        std::memcpy(&f, &bits, 8);
        v = FV.SampleFormat == 3 ? Unit(f) : uint8_t(bits >> 56);
      } else {
        const uint32_t bits = IEGet32(S + 4 * i, le);
        if (FV.SampleFormat == 3) {
          float f;
          std::memcpy(&f, &bits, 4);
          v = Unit(f);
        } else if (FV.SampleFormat == 2) {
          v = int32_t(bits) <= 0 ? 0 : uint8_t(bits >> 23);
        } else {
          v = uint8_t(bits >> 24);
        }
      }
      F8[size_t(i)] = v;
    }
  }
  static uint8_t Unit(double F) {
    if (!(F > 0)) return 0;
    if (F >= 1) return 255;
    return static_cast<uint8_t>(F * 255 + 0.5);
  }

  TIERGBPixel Map(uint8_t I) const {
    return I < FV.ColorMap.size() ? FV.ColorMap[I] : TIERGBPixel{0, 0, 0};
  }
  const TTIFFVars& FV;
  TIEBitmap* FB;
  TIEPixelFormat FPf;
  bool FLook = false;
  bool FAlpha = false;
  std::unique_ptr<TTIFFVars> FV8;
  std::unique_ptr<TTifDecConverter> FConv8;
  std::vector<uint8_t> F8;
};

// Reports one decoded row.
void TifDecStep(TIEProgressRec& Progress) {
  ++Progress.Val;
  Progress.Report();
}

// Bytes of one decompressed row of a block of Width pixels: contiguous samples, or one plane.
int64_t TifDecBlockRowBytes(const TTIFFVars& V, int Width, bool Planar) {
  if (V.Photometric == 6 && V.Compression != 7 && V.YCbCrSubH == 2 && V.YCbCrSubV == 1 && !Planar &&
      V.SamplesPerPixel == 3 && V.BitsPerSample == 8)
    return int64_t((Width + 1) / 2) * 4;
  return TifDecRowBytes(Width, Planar ? 1 : V.SamplesPerPixel, V.BitsPerSample);
}

// A JPEG-compressed strip or tile (compression 7) decoded whole and copied to (X0, Y0).
void TifDecJpegBlock(const TTIFFVars& V, const std::vector<uint8_t>& Data, TIEBitmap* Bitmap, int X0, int Y0,
                     int Rows, bool Single, TIEProgressRec& Progress) {
  if (Data.empty()) return;
  TIEMemStream ms(Data.data(), int64_t(Data.size()));
  std::unique_ptr<TIEMemStream> tables;
  if (!V.JpegTables.empty()) tables = std::make_unique<TIEMemStream>(V.JpegTables.data(), int64_t(V.JpegTables.size()));
  TIEBitmap tmp;
  TIOParamsVals p(nullptr);
  TIEProgressRec rec;
  rec.Aborting = Progress.Aborting;
  if (Single) rec = Progress;
  // With photometric RGB the components are taken as they are stored (no colour conversion);
  // the JPEG reader already puts them in the bitmap's blue-green-red order.
  const bool raw = tables != nullptr && V.Photometric == 2;
  const int want = std::min(Rows, Bitmap->Height() - Y0);
  try {
    JpegReadImage(&ms, tables.get(), &tmp, p, rec, false, raw, false, true, false, false, Rows, false);
  } catch (...) {
    V.Partial = true;
    if (tables == nullptr) throw;
  }
  if (tmp.IsEmpty() || Progress.IsAborting()) {
    V.Partial = true;
    return;
  }
  if (p.JPEG_WarningTot > 0) V.Partial = true;  // damaged data: the JPEG reader filled in grey
  if (tmp.PixelFormat() != ie24RGB) tmp.SetPixelFormat(ie24RGB);
  const int w = std::min(tmp.Width(), Bitmap->Width() - X0), h = std::min({tmp.Height(), Rows, Bitmap->Height() - Y0});
  if (h < want || tmp.Width() < std::min(V.TileWidth > 0 ? V.TileWidth : V.ImageWidth, Bitmap->Width() - X0))
    V.Partial = true;
  if (w <= 0 || h <= 0) return;
  if (Bitmap->PixelFormat() == ie24RGB) {
    tmp.CopyRectTo(Bitmap, 0, 0, X0, Y0, w, h);
  } else {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const TIERGBPixel c = tmp.GetPixelRGB(x, y);
        if (Bitmap->PixelFormat() == ie8g) Bitmap->Scanline(Y0 + y)[X0 + x] = c.g;
      }
  }
}

// How the rows of a block of contiguous samples reach the converter: 8-bit RGB differences
// summed straight into the bitmap row; otherwise the differences summed (in place, or, with
// KeepRaw, into a copy, the decoded bytes left as they are) and samples below 8 bits unpacked to
// a byte each, except bilevel rows, which the converter copies packed.
class TTifDecRowForm {
public:
  TTifDecRowForm(const TTIFFVars& V, TTifDecConverter& Conv, int X0, int Width, size_t RowBytes, bool KeepRaw)
      : FV(V), FConv(Conv), FX0(X0), FWidth(Width), FRowBytes(RowBytes), FKeepRaw(KeepRaw) {
    const int bits = V.BitsPerSample, N = V.SamplesPerPixel;
    FFusedRgb = bits == 8 && N == 3 && TifDecPredicts(V) && Conv.RgbRows();
    FBilevel = bits == 1 && N == 1 && Conv.PackedRows();
    FSums = (bits == 8 || bits == 16 || bits == 32) && TifDecPredicts(V);
  }

  // Converts the decoded bytes Raw into bitmap row Y.
  void Convert(uint8_t* Raw, int Y) {
    if (FFusedRgb) return FConv.RgbDifferencesRow(Raw, Y, FX0, FWidth);
    const int N = FV.SamplesPerPixel;
    uint8_t* src = Raw;
    if (FSums) {
      if (FKeepRaw) {
        // the decoder's table may still refer to these bytes: the sums go into a copy
        FOwn.assign(Raw, Raw + FRowBytes);
        src = FOwn.data();
      }
      TifDecPredict(FV, src, FWidth, N);
    }
    if (FV.BitsPerSample < 8 && !FBilevel) {
      FUnpacked.resize(static_cast<size_t>(FWidth) * N);
      TifDecUnpack(FV, src, FUnpacked.data(), int64_t(FWidth) * N);
      src = FUnpacked.data();
    }
    FConv.Row(src, Y, FX0, FWidth);
  }

private:
  const TTIFFVars& FV;
  TTifDecConverter& FConv;
  int FX0, FWidth;
  size_t FRowBytes;
  bool FKeepRaw;
  bool FFusedRgb = false, FBilevel = false, FSums = false;
  std::vector<uint8_t> FOwn, FUnpacked;
};

// The strip's LZW decoder (kept in B for the next strip), started on B's data, bit order
// reversed first where the page's fill order asks.
TTiffLzwStripDecoder& TifDecLzwStart(const TTIFFVars& V, TTifDecBlock& B, size_t Total) {
  if (B.Lzw == nullptr) B.Lzw = std::make_unique<TTiffLzwStripDecoder>();
  if (V.FillOrder == 2)
    for (uint8_t& b : B.Data) b = TifDecReverse(b);
  B.Lzw->Start(B.Data.data(), B.Data.size(), Total);
  return *B.Lzw;
}

// Decodes the strip on until its bytes before Upto are held; returns the rows of RowBytes ready,
// or -1 on a fault. Ended is set when the data ended; a row they end inside is counted, its
// rest zero, and Cut set.
int TifDecLzwGroup(TTiffLzwStripDecoder& D, size_t Upto, size_t RowBytes, bool& Ended, bool& Cut) {
  const size_t got = D.DecodeTo(Upto);
  if (D.Failed()) return -1;
  int ready = static_cast<int>(got / RowBytes);
  if (got < Upto && got % RowBytes != 0) {
    std::memset(D.Bytes(got), 0, RowBytes - got % RowBytes);
    ++ready;
    Cut = true;
  }
  Ended = got < Upto;
  return ready;
}

// One LZW strip of contiguous samples decoded a few rows at a time, each group of rows converted
// while it is still in the processor's caches (the strip of about half a megabyte is never
// written out whole and read again). Rows that a fault leaves are reported unconverted
// (Converted 0), so the caller clears them as it does a strip that failed whole.
bool TifDecLzwStreamed(const TTIFFVars& V, TTifDecBlock& B, int X0, int Y0, int Rows, int Width,
                       int64_t RowBytes, TIEProgressRec& Progress, TTifDecConverter& Conv, int* Converted) {
  const size_t rowBytes = static_cast<size_t>(RowBytes);
  TTiffLzwStripDecoder& d = TifDecLzwStart(V, B, rowBytes * static_cast<size_t>(Rows));
  TTifDecRowForm form(V, Conv, X0, Width, rowBytes, true);
  // about 32 KB of rows a group
  const int group = static_cast<int>(std::max<size_t>(1, 32768 / rowBytes));
  int r = 0;
  bool cut = false, ended = false;
  while (r < Rows && !ended) {
    const int ready = TifDecLzwGroup(d, static_cast<size_t>(std::min(Rows, r + group)) * rowBytes, rowBytes, ended, cut);
    if (ready < 0) return false;
    for (; r < ready; ++r) {
      form.Convert(d.Bytes(static_cast<size_t>(r) * rowBytes), Y0 + r);
      *Converted = r + 1;
      TifDecStep(Progress);
      if (Progress.IsAborting()) return false;
    }
    d.Release(static_cast<size_t>(r) * rowBytes);
  }
  // Rows of the strip inside the page that its data did not reach keep their cleared colour.
  if (r < std::min<int64_t>(Rows, int64_t(V.ImageLength) - Y0) || cut) V.Partial = true;
  return true;
}

// One fax-coded strip of a page whose rows are cleared as they go: each row is converted into
// the bitmap as soon as it is decoded, through one row of memory, so a strip of wide rows is
// never held whole beside the bitmap. The rows the data do not reach are the caller's to clear.
bool TifDecFaxStreamed(const TTIFFVars& V, TTifDecBlock& B, int X0, int Y0, int Rows, int Width, int64_t RowBytes,
                       TIEProgressRec& Progress, TTifDecConverter& Conv, int* Converted) {
  const bool bilevel = Conv.PackedRows();
  TTifDecFax fax(V, B.Data, Width, RowBytes);
  B.Rows.resize(static_cast<size_t>(RowBytes));
  std::vector<uint8_t> unpacked;
  int r = 0;
  for (; r < Rows && fax.Next(B.Rows.data()); ++r) {
    const uint8_t* src = B.Rows.data();
    if (!bilevel) {
      unpacked.resize(static_cast<size_t>(Width));
      TifDecUnpack(V, src, unpacked.data(), Width);
      src = unpacked.data();
    }
    Conv.Row(src, Y0 + r, X0, Width);
    *Converted = r + 1;
    TifDecStep(Progress);
    if (Progress.IsAborting()) return false;
  }
  // Rows of the strip inside the page that its data did not reach keep their cleared colour.
  if (r < std::min<int64_t>(Rows, int64_t(V.ImageLength) - Y0)) V.Partial = true;
  return true;
}

// The blocks decoded and converted a few rows at a time, when the caller clears what they leave:
// LZW strips of the library's own decoder, one-bit fax strips.
enum class TTifDecStream { None, Lzw, Fax };

TTifDecStream TifDecStreamOf(const TTIFFVars& V, bool Planar) {
  if (Planar) return TTifDecStream::None;
  if (V.Compression == 5 && V.LzwDecompress == TiffLzwDecompress && V.AlphaMask == nullptr) return TTifDecStream::Lzw;
  if (V.Compression >= 2 && V.Compression <= 4 && V.BitsPerSample == 1 && V.SamplesPerPixel == 1)
    return TTifDecStream::Fax;
  return TTifDecStream::None;
}

// Decompresses every plane of a block of Rows rows; returns the rows all planes reached, or -1
// when the page must abort. Rows of the block inside the page that the data did not reach keep
// their cleared colour (the rest of a row the data end in is zero): the page is partial.
int TifDecDecompressPlanes(const TTIFFVars& V, std::vector<TTifDecBlock>& Planes, int Y0, int Rows, int64_t RowBytes,
                           int Width) {
  for (TTifDecBlock& b : Planes)
    if (!TifDecDecompress(V, b, Rows, RowBytes, Width)) return -1;
  int rowsDone = Rows;
  bool cut = false;
  for (TTifDecBlock& b : Planes) {
    rowsDone = std::min(rowsDone, b.RowsDone);
    cut = cut || b.Short;
  }
  if (rowsDone < std::min<int64_t>(Rows, int64_t(V.ImageLength) - Y0) || cut) V.Partial = true;
  return rowsDone;
}

// Row R of a block of separate planes (8 and 16 bits only): each plane's differences summed and
// the planes' samples interleaved into Row.
const uint8_t* TifDecInterleaved(const TTIFFVars& V, std::vector<TTifDecBlock>& Planes, int R, int64_t RowBytes,
                                 int Width, std::vector<uint8_t>& Row) {
  const int N = V.SamplesPerPixel, bytes = V.BitsPerSample / 8;
  Row.resize(static_cast<size_t>(Width) * N * bytes);
  for (int p = 0; p < N; ++p) {
    uint8_t* raw = Planes[size_t(p)].Rows.data() + R * RowBytes;
    TifDecPredict(V, raw, Width, 1);
    for (int x = 0; x < Width; ++x) std::memcpy(&Row[(size_t(x) * N + p) * bytes], raw + size_t(x) * bytes, size_t(bytes));
  }
  return Row.data();
}

// Decodes one block (strip or tile) given the compressed data of each plane, placing Rows rows of
// Width pixels at (X0, Y0). False when the page must abort. Streamed: the rows a fault or an
// early end leaves are cleared by the caller (strips of a page whose rows are cleared as they
// go), so an LZW or fax strip may be decoded and converted a few rows at a time.
bool TifDecBlock(const TTIFFVars& V, std::vector<TTifDecBlock>& Planes, int X0, int Y0, int Rows, int Width,
                 TIEProgressRec& Progress, TTifDecConverter& Conv, int* Converted = nullptr, bool Streamed = false) {
  if (Converted != nullptr) *Converted = 0;
  const bool planar = V.PlanarConfig == 2;
  const int64_t rowBytes = TifDecBlockRowBytes(V, Width, planar);
  if (rowBytes <= 0 || Rows <= 0) return true;
  switch (Streamed && Converted != nullptr ? TifDecStreamOf(V, planar) : TTifDecStream::None) {
    case TTifDecStream::Lzw:
      if (TifDecLzwStreamed(V, Planes[0], X0, Y0, Rows, Width, rowBytes, Progress, Conv, Converted)) return true;
      if (!Progress.IsAborting()) *Converted = 0;  // a fault: none of the strip's rows is kept
      return false;
    case TTifDecStream::Fax:
      return TifDecFaxStreamed(V, Planes[0], X0, Y0, Rows, Width, rowBytes, Progress, Conv, Converted);
    case TTifDecStream::None:
      break;
  }
  const int rowsDone = TifDecDecompressPlanes(V, Planes, Y0, Rows, rowBytes, Width);
  if (rowsDone < 0) return false;
  TTifDecRowForm form(V, Conv, X0, Width, static_cast<size_t>(rowBytes), false);
  std::vector<uint8_t> row;
  for (int r = 0; r < rowsDone; ++r) {
    if (planar) Conv.Row(TifDecInterleaved(V, Planes, r, rowBytes, Width, row), Y0 + r, X0, Width);
    else form.Convert(Planes[0].Rows.data() + r * rowBytes, Y0 + r);
    if (Converted != nullptr) *Converted = r + 1;
    TifDecStep(Progress);
    if (Progress.IsAborting()) return false;
  }
  return true;
}

// Keeps the rows of a strip page cleared that no strip wrote. With Deferred false every row is
// cleared at once; with it, rows are accounted for in order: the rows each strip wrote (their
// padding past the pixels cleared), the rows it did not reach cleared, and at the end every row
// not yet accounted for.
class TTifDecRowsCleared {
public:
  TTifDecRowsCleared(TIEBitmap* B, bool Deferred) : FB(B) {
    FPixelBytes = static_cast<size_t>((int64_t(B->Width()) * B->BitCount() + 7) / 8);
    if (!Deferred) Clear(0, B->Height());
  }
  ~TTifDecRowsCleared() { Clear(FDone, FB->Height()); }
  // Rows Y0 .. Y0 + Count - 1 were written; the rows after them up to End were not.
  void Written(int Y0, int Count, int End) {
    if (Y0 < FDone) return;
    Clear(FDone, Y0);
    const size_t len = static_cast<size_t>(FB->RowLen());
    for (int y = Y0; y < Y0 + Count && y < FB->Height(); ++y)
      if (len > FPixelBytes) std::memset(FB->Scanline(y) + FPixelBytes, 0, len - FPixelBytes);
    FDone = std::min(Y0 + Count, FB->Height());
    Clear(FDone, End);
  }

private:
  void Clear(int From, int To) {
    To = std::min(To, FB->Height());
    for (int y = std::max(From, FDone); y < To; ++y) std::memset(FB->Scanline(y), 0, size_t(FB->RowLen()));
    FDone = std::max(FDone, To);
  }
  TIEBitmap* FB;
  size_t FPixelBytes = 0;
  int FDone = 0;  // rows before this one are written or cleared
};

bool TifDecPlanarUsable(const TTIFFVars& V) {
  if (V.PlanarConfig != 2) return true;
  return V.SamplesPerPixel <= kTiffMaxPlanes &&
         (V.BitsPerSample == 8 || V.BitsPerSample == 16 || V.BitsPerSample == 32 || V.BitsPerSample == 64);
}

}  // namespace

bool TiffPackBitsRow(const uint8_t* Data, int64_t DataBytes, int64_t& Consumed, uint8_t* Row, int64_t RowBytes,
                     bool ReverseBits) {
  int64_t out = 0;
  auto next = [&]() -> int {
    if (Consumed >= DataBytes) return -1;
    const uint8_t b = Data[Consumed++];
    return ReverseBits ? TifDecReverse(b) : b;
  };
  while (out < RowBytes) {
    const int c = next();
    if (c < 0) return false;
    const int8_t sc = static_cast<int8_t>(c);
    if (sc >= 0) {
      for (int i = 0; i <= sc; ++i) {
        const int v = next();
        if (v < 0) return false;
        if (out < RowBytes) Row[out++] = static_cast<uint8_t>(v);
      }
    } else if (sc != -128) {
      const int v = next();
      if (v < 0) return false;
      for (int i = 0; i < 1 - sc; ++i)
        if (out < RowBytes) Row[out++] = static_cast<uint8_t>(v);
    }
  }
  return true;
}

namespace {

// A page read into a box a band of rows at a time (a strip's, a row of tiles'): the band's
// pixels in the box's format and, for a page with alpha, the alpha mask the converter writes
// (the page's mask made the band's size), cleared for each band as a page is before its rows
// are decoded; each band's rows are handed to Rows in order, so the page is never held whole.
class TTifDecBand {
public:
  TTifDecBand(TTIFFVars& V, TIEReadRows& Rows, int Height) : FV(V), FRows(Rows) {
    FBand.SetLocation(ieMemory);
    FReady = FBand.Allocate(V.ImageWidth, Height, Rows.Format());
    if (FReady && V.AlphaMask != nullptr) {
      V.AlphaMask->AllocateBits(V.ImageWidth, Height, 8);
      FReady = V.AlphaMask->Width == V.ImageWidth && V.AlphaMask->Height == Height;
    }
    FBytes = static_cast<size_t>((int64_t(V.ImageWidth) * FBand.BitCount() + 7) / 8);
  }
  bool Ready() const { return FReady; }
  TIEBitmap* Bitmap() { return &FBand; }
  // The band's first Count rows cleared (zero bytes, alpha 255).
  void Clear(int Count) {
    for (int r = 0; r < Count; ++r) {
      std::memset(FBand.Scanline(r), 0, size_t(FBand.RowLen()));
      if (FV.AlphaMask != nullptr) std::memset(FV.AlphaMask->GetScanline(r), 255, size_t(FV.ImageWidth));
    }
  }
  // The band's first Count rows are the page's rows from Row on.
  void Hand(int Row, int Count) {
    for (int r = 0; r < Count && Row + r < FV.ImageLength; ++r) {
      std::memcpy(FRows.Row(Row + r), FBand.Scanline(r), FBytes);
      if (FV.AlphaMask != nullptr && FRows.AlphaRow(Row + r) != nullptr)
        std::memcpy(FRows.AlphaRow(Row + r), FV.AlphaMask->GetScanline(r), size_t(FV.ImageWidth));
      FRows.Done(Row + r);
    }
  }

private:
  TTIFFVars& FV;
  TIEReadRows& FRows;
  TIEBitmap FBand;
  bool FReady = false;
  size_t FBytes = 0;
};

}  // namespace

void TiffDecodeStrips(TTIFFVars& V, TIEBitmap* Bitmap, TIEProgressRec& Progress, TIEReadRows* Rows) {
  const TIEReadBudget::TScope budget;
  const int rps = std::max(1, std::min(V.RowsPerStrip, V.ImageLength));
  // Reduced into a box: each strip is decoded into a band of its rows.
  const bool banded = Rows != nullptr && Rows->Reduced();
  std::optional<TTifDecBand> band;
  if (banded) {
    band.emplace(V, *Rows, rps);
    if (!band->Ready()) return Progress.Abort();
  }
  TIEBitmap* target = banded ? band->Bitmap() : Bitmap;
  TTifDecConverter conv(V, target);
  // Every row the strips do not write is cleared (zero bytes: black, palette index 0), never
  // left as the memory held it. When the converter writes whole rows, only the rows no strip
  // reaches are cleared, as the loop goes and at any early end; otherwise the page is cleared
  // before decoding.
  const bool whole = !banded && V.Compression != 7 && conv.WholeRows() && V.ImageWidth == Bitmap->Width() &&
                     V.ImageLength == Bitmap->Height();
  std::optional<TTifDecRowsCleared> cleared;
  if (!banded) cleared.emplace(Bitmap, whole);
  if (!TifDecPlanarUsable(V)) return Progress.Abort();
  const int planes = V.PlanarConfig == 2 ? V.SamplesPerPixel : 1;
  const int strips = static_cast<int>(V.StripOffsets.size());
  const int perPlane = strips / planes;
  Progress.Val = 0;
  Progress.Per = 100.0 / std::max(1, V.ImageLength);
  std::vector<TTifDecBlock> blocks(static_cast<size_t>(planes));
  // Too few strips for the page: the rows beyond them keep their cleared colour.
  if (int64_t(perPlane) * rps < V.ImageLength) V.Partial = true;
  for (int i = 0; i < perPlane; ++i) {
    const int64_t row = int64_t(i) * rps;
    if (row >= V.ImageLength) break;
    const int rows = static_cast<int>(std::min<int64_t>(rps, V.ImageLength - row));
    const int y0 = banded ? 0 : int(row);
    for (int p = 0; p < planes; ++p) {
      const int k = p * perPlane + i;
      int64_t count = size_t(k) < V.StripByteCounts.size() ? uint32_t(V.StripByteCounts[size_t(k)]) : 0;
      TifDecReadBlock(V, uint32_t(V.StripOffsets[size_t(k)]), count, blocks[size_t(p)].Data);
    }
    if (banded) band->Clear(rows);
    bool ok = true;
    if (V.Compression == 7) {
      TifDecJpegBlock(V, blocks[0].Data, target, 0, y0, rows, perPlane == 1, Progress);
      Progress.Val += rows;
      Progress.Report();
    } else {
      int converted = 0;
      ok = TifDecBlock(V, blocks, 0, y0, rows, V.ImageWidth, Progress, conv, &converted, whole);
      if (cleared) cleared->Written(int(row), converted, int(row) + rows);
    }
    if (banded) band->Hand(int(row), rows);
    if (!ok) return Progress.Abort();
    if (Progress.IsAborting()) return;
  }
}

void TiffDecodeTiles(TTIFFVars& V, TIEBitmap* Bitmap, TIEProgressRec& Progress, TIEReadRows* Rows) {
  const TIEReadBudget::TScope budget;
  if (!TifDecPlanarUsable(V) || V.TileWidth <= 0 || V.TileLength <= 0) return Progress.Abort();
  const int tw = V.TileWidth, tl = V.TileLength;
  if (int64_t(tw) * tl > (int64_t(1) << 28)) return Progress.Abort();
  // Reduced into a box: each row of tiles is decoded into a band of its rows (GetTile reads one
  // tile, never reduced).
  const bool banded = Rows != nullptr && Rows->Reduced() && V.GetTile < 0;
  std::optional<TTifDecBand> band;
  if (banded) {
    band.emplace(V, *Rows, tl);
    if (!band->Ready()) return Progress.Abort();
  }
  TIEBitmap* target = banded ? band->Bitmap() : Bitmap;
  const TIEPixelFormat pf = target->PixelFormat();
  if (pf != ie24RGB && pf != ie1g && pf != ie8g && pf != ie8p && pf != ie16g) return Progress.Abort();
  if (pf == ie1g && V.TileWidth % 8 != 0) return Progress.Abort();
  // the image size of the whole page (one tile's size was put in the context for GetTile)
  const int64_t across = V.GetTile >= 0 ? 1 : (int64_t(V.ImageWidth) + tw - 1) / tw;
  const int64_t down = V.GetTile >= 0 ? 1 : (int64_t(V.ImageLength) + tl - 1) / tl;
  const int planes = V.PlanarConfig == 2 ? V.SamplesPerPixel : 1;
  const int64_t perPlane = static_cast<int64_t>(V.TileOffsets.size()) / planes;
  Progress.Val = 0;
  Progress.Per = 100.0 / std::max<int64_t>(1, down * tl);
  TTifDecConverter conv(V, target);
  std::vector<TTifDecBlock> blocks(static_cast<size_t>(planes));
  const int64_t first = V.GetTile >= 0 ? V.GetTile : 0;
  for (int64_t t = 0; t < across * down; ++t) {
    const int64_t index = first + t;
    const int x0 = static_cast<int>((t % across) * tw), y0 = static_cast<int>((t / across) * tl);
    if (banded && x0 == 0) band->Clear(tl);
    if (index >= perPlane) {
      V.Partial = true;  // tiles missing from the page
      if (banded) band->Hand(y0, tl);
      break;
    }
    for (int p = 0; p < planes; ++p) {
      const size_t k = size_t(p * perPlane + index);
      const int64_t count = k < V.TileByteCounts.size() ? uint32_t(V.TileByteCounts[k]) : 0;
      TifDecReadBlock(V, uint32_t(V.TileOffsets[k]), count, blocks[size_t(p)].Data);
    }
    const int ty = banded ? 0 : y0;
    bool ok = true;
    if (V.Compression == 7)
      TifDecJpegBlock(V, blocks[0].Data, target, x0, ty, tl, across * down == 1, Progress);
    else
      ok = TifDecBlock(V, blocks, x0, ty, tl, tw, Progress, conv);
    // the row of tiles is whole at its last tile (or where the read stops)
    if (banded && (t % across == across - 1 || !ok || Progress.IsAborting())) band->Hand(y0, tl);
    if (!ok) return Progress.Abort();
    if (Progress.IsAborting()) return;
  }
}
