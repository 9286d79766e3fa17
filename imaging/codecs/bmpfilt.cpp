// BMP (DIB) codec (see bmpfilt.h).
#include "imaging/codecs/bmpfilt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "imaging/codecs/iecodecutil.h"
#include "imaging/codecs/iequantizer.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iedib.h"
#include "imaging/core/iefilebuffer.h"
#include "imaging/core/iemask.h"
#include "imaging/core/iecolor.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/core/ieutils.h"
#include "imaging/io/iebytes.h"
#include "imaging/io/iecodechooks.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieparams.h"
#include "platform/rtl/streams.h"

namespace {

// How many times the rows its data hold an unpacked file's header may declare: a file cut short
// (a download or a copy that stopped) shows the rows it holds.
constexpr double kBmpCutShare = 16;

// The reason of the last failed read on this thread (empty after a successful one).
thread_local std::string BmpLastError;

struct TRleTarget {
  TIEReadRows* Rows;
  const TIERGBPixel* Palette;  // 256 entries
  bool Indexes;                // ie8p: store the index; else the palette colour
  bool TopDown;
  int Width, Height;
  int ImageRow(int stored) const { return TopDown ? stored : Height - 1 - stored; }
  void Put(int x, int stored, uint8_t index) const {
    uint8_t* row = Rows->Row(ImageRow(stored));
    if (Indexes)
      row[x] = index;
    else
      reinterpret_cast<TIERGBPixel*>(row)[x] = Palette[index];
  }
  // The codes leave stored row Stored (for the next row, or further down).
  void Leave(int Stored) const {
    if (Stored >= 0 && Stored < Height) Rows->Done(ImageRow(Stored));
  }
};

// Decodes RLE8 or RLE4 codes into the target. Pixels past the row width are dropped (writers pad
// rows that way). Returns false when the data end before the image does (no end-of-bitmap code
// and rows still to come); the caller has filled the bitmap beforehand, so skipped and missing
// pixels keep that colour.
bool RleDecode(const uint8_t* data, int64_t n, bool rle4, const TRleTarget& t, TIEProgressRec& Progress) {
  int64_t i = 0;
  int x = 0, row = 0;
  auto put = [&](uint8_t index) {
    if (row < t.Height && x < t.Width) t.Put(x, row, index);
    ++x;
  };
  while (row < t.Height) {
    if (i + 1 >= n) {
      t.Leave(row);
      return false;
    }
    uint8_t a = data[i], b = data[i + 1];
    i += 2;
    if (a > 0) {
      const int count = std::min<int>(a, std::max(0, t.Width - x));
      for (int k = 0; k < count; ++k) put(rle4 ? ((k & 1) ? (b & 0x0F) : (b >> 4)) : b);
      x += a - count;
      continue;
    }
    if (b == 0) {  // end of line
      t.Leave(row);
      x = 0;
      ++row;
      int per = static_cast<int>(static_cast<int64_t>(row) * 100 / t.Height);
      if (Progress.Callback && per != Progress.LastPer) {
        Progress.LastPer = per;
        Progress.Callback(Progress.Data, Progress.Sender, per);
      }
      if (Progress.IsAborting()) return true;
      continue;
    }
    if (b == 1) {  // end of bitmap
      t.Leave(row);
      return true;
    }
    if (b == 2) {  // delta
      if (i + 1 >= n) {
        t.Leave(row);
        return false;
      }
      x += data[i];
      if (data[i + 1] != 0) t.Leave(row);
      row += data[i + 1];
      i += 2;
      continue;  // a delta beyond the last stored row ends decoding
    }
    // Absolute mode: b pixels, padded to a 16-bit boundary.
    int bytes = rle4 ? (b + 1) / 2 : b;
    if (i + bytes > n) {
      t.Leave(row);
      return false;
    }
    for (int k = 0; k < b; ++k) {
      const uint8_t v = data[i + (rle4 ? k / 2 : k)];
      put(rle4 ? ((k & 1) ? (v & 0x0F) : (v >> 4)) : v);
    }
    i += bytes + (bytes & 1);
  }
  return true;
}

// One colour channel of a bit-field pixel: the bits under Mask, widened to 0..255.
struct TBitField {
  uint32_t Mask = 0;
  int Shift = 0;
  uint32_t Max = 0;
  explicit TBitField(uint32_t mask) : Mask(mask) {
    if (!mask) return;
    while (!((mask >> Shift) & 1)) ++Shift;
    Max = mask >> Shift;
  }
  uint8_t operator()(uint32_t v) const {
    if (!Max) return 0;
    const uint64_t c = (v & Mask) >> Shift;
    return static_cast<uint8_t>((c * 255 + Max / 2) / Max);
  }
};

// Fills the image rows of the stored rows From..Height-1 with zero bytes: rows a short file did
// not reach never keep what the block held before.
void ClearStoredRows(TIEBitmap* Bitmap, int From, int Height, bool TopDown) {
  for (int i = std::max(0, From); i < Height; ++i)
    std::memset(Bitmap->Scanline(TopDown ? i : Height - 1 - i), 0, static_cast<size_t>(Bitmap->RowLen()));
}

// One read: the stream, the target, and what the headers said.
struct TBmpRead {
  TBmpRead(TStream* S, TIEBitmap* B, TIOParamsVals& Params, TIEProgressRec& Prog, int64_t Size)
      : Stream(S), Bitmap(B), P(Params), Progress(Prog), DataSize(Size) {}
  TStream* Stream;
  TIEBitmap* Bitmap;
  TIOParamsVals& P;
  TIEProgressRec& Progress;
  int64_t DataSize;
  int64_t Start = 0, StreamSize = 0;
  uint16_t Type = 0x4D42;
  uint32_t FileSize = 0, PixelOffset = 0, HeaderSize = 0;
  int32_t Width = 0, Height = 0;
  int BitCount = 0;
  uint32_t Compression = 0, ImageSize = 0;
  bool TopDown = false;
  TIERGBPixel Palette[256] = {};  // indexes beyond the colour table read as black
  int PaletteCount = 0;
  uint32_t Masks[4] = {0x7C00, 0x03E0, 0x001F, 0};  // red, green, blue, alpha
  bool MasksSet = false;
  // The pixels: the layout found, the stored row length and the row buffer.
  bool Rle = false, Mono = false, Indexes = false;
  int L = 0;
  std::vector<uint8_t> Buf;
  // Where the rows go: the bitmap, or reduced into the box the load asked for.
  std::unique_ptr<TIEReadRows> Rows;
  // Image row Y (stored row i's) and its end.
  uint8_t* Out(int Y) { return Rows->Row(Y); }
  void Done(int Y) { Rows->Done(Y); }

  void Fail(const char* Why) {
    if (BmpLastError.empty()) BmpLastError = Why;
    Progress.Abort();
  }
  int ImageRow(int Stored) const { return TopDown ? Stored : Height - 1 - Stored; }
  // Reports the rows done; false once the read is aborted.
  bool Report(int Done) {
    int per = static_cast<int>(static_cast<int64_t>(Done) * 100 / Height);
    if (Progress.Callback && per != Progress.LastPer) {
      Progress.LastPer = per;
      Progress.Callback(Progress.Data, Progress.Sender, per);
    }
    return !Progress.IsAborting();
  }
  // Reads stored row i; a short read ends the image: the rows not reached are cleared.
  bool ReadRow(int i) {
    if (Stream->Read(Buf.data(), L) == L) return true;
    if (!Rows->Reduced()) ClearStoredRows(Bitmap, i, Height, TopDown);
    Fail("BMP pixel data cut short");
    return false;
  }
  // Stored row i's indexes (1, 4 or 8 bits) as palette indexes or colours into its image row.
  void ExpandIndexes(int i) {
    uint8_t* d = Out(ImageRow(i));
    for (int x = 0; x < Width; ++x) {
      uint8_t idx = BitCount == 8   ? Buf[x]
                    : BitCount == 4 ? ((x & 1) ? (Buf[x >> 1] & 0x0F) : (Buf[x >> 1] >> 4))
                                    : ((Buf[x >> 3] >> (7 - (x & 7))) & 1);
      if (Indexes)
        d[x] = idx;
      else
        reinterpret_cast<TIERGBPixel*>(d)[x] = Palette[idx];
    }
    Done(ImageRow(i));
  }
};

// The file header (unless Headerless) and the size of the info header, which is left unread.
bool BmpReadFileHeader(TBmpRead& R, bool Headerless) {
  uint8_t fh[14] = {};
  if (!Headerless) {
    if (R.Stream->Read(fh, 14) != 14) return R.Fail("BMP file header cut short"), false;
    R.Type = IELE16(fh);
    R.FileSize = IELE32(fh + 2);
    R.PixelOffset = IELE32(fh + 10);
  } else {
    R.FileSize = static_cast<uint32_t>(std::min<int64_t>(R.StreamSize, 0xFFFFFFFF));
  }
  if (R.FileSize > 0 && R.DataSize <= 0) R.DataSize = R.FileSize;
  if (R.Type != 0x4D42) return R.Fail("Not a BMP file"), false;
  uint8_t sz[4];
  if (R.Stream->Read(sz, 4) != 4) return R.Fail("BMP info header cut short"), false;
  R.Stream->Seek(-4, soCurrent);
  R.HeaderSize = IELE32(sz);
  return true;
}

// The 12-byte header of version 2 and its three-byte colour table.
bool BmpReadCoreHeader(TBmpRead& R) {
  uint8_t h[12];
  if (R.Stream->Read(h, 12) != 12) return R.Fail("BMP info header cut short"), false;
  R.P.BMP_Version = 2;
  R.Width = IELE16(h + 4);
  R.Height = IELE16(h + 6);
  R.BitCount = IELE16(h + 10);
  R.P.SetDpiX(IEDefaultDpiX);
  R.P.SetDpiY(IEDefaultDpiY);
  if (R.BitCount > 8) return true;
  R.PaletteCount = 1 << R.BitCount;
  uint8_t raw[256 * 3];
  int64_t got = R.Stream->Read(raw, R.PaletteCount * 3);
  for (int i = 0; i < R.PaletteCount && (i + 1) * 3 <= got; ++i)
    R.Palette[i] = TIERGBPixel{raw[3 * i], raw[3 * i + 1], raw[3 * i + 2]};
  R.P.SetColorMap(R.Palette, R.PaletteCount);
  return true;
}

// The colour table after an info header: Used entries of four bytes (none past 256; every index
// of the depth when the header gives 0).
void BmpReadColorTable(TBmpRead& R, uint32_t Used) {
  if (Used > 256) Used = 0;
  if (Used == 0 && R.BitCount <= 8) Used = 1u << R.BitCount;
  if (!Used) return;
  R.PaletteCount = static_cast<int>(Used);
  uint8_t raw[256 * 4];
  int64_t got = R.Stream->Read(raw, R.PaletteCount * 4);
  for (int i = 0; i < R.PaletteCount && (i + 1) * 4 <= got; ++i)
    R.Palette[i] = TIERGBPixel{raw[4 * i], raw[4 * i + 1], raw[4 * i + 2]};
  R.P.SetColorMap(R.Palette, R.PaletteCount);
}

// The info headers of 16 bytes and more, their colour table and bit-field masks.
bool BmpReadInfoHeader(TBmpRead& R, int64_t HeaderStart) {
  TIOParamsVals& P = R.P;
  const uint32_t headerSize = R.HeaderSize;
  // Too short to hold even the size fields, or longer than the data that follow.
  if (headerSize < 16 || static_cast<int64_t>(headerSize) > R.StreamSize - HeaderStart)
    return R.Fail("Damaged BMP header size"), false;
  // The longest known header is 124 bytes; what goes beyond is skipped.
  uint8_t h[124] = {};
  int take = static_cast<int>(std::min<uint32_t>(sizeof h, headerSize));
  if (R.Stream->Read(h, take) != take) return R.Fail("BMP info header cut short"), false;
  if (headerSize > sizeof h) R.Stream->Seek(headerSize - sizeof h, soCurrent);
  P.BMP_Version = headerSize == 64 ? 3 : headerSize == 40 ? 1 : 0;
  R.Width = static_cast<int32_t>(IELE32(h + 4));
  R.Height = static_cast<int32_t>(IELE32(h + 8));
  R.BitCount = IELE16(h + 14);
  R.Compression = IELE32(h + 16);
  R.ImageSize = IELE32(h + 20);
  if (R.Height < 0) {
    R.TopDown = true;
    R.Height = R.Height == INT32_MIN ? 0 : -R.Height;
  }
  int dx = IEDpiFromPpm(static_cast<int32_t>(IELE32(h + 24))), dy = IEDpiFromPpm(static_cast<int32_t>(IELE32(h + 28)));
  P.SetDpiX(dx > 0 ? dx : IEDefaultDpiX);
  P.SetDpiY(dy > 0 ? dy : IEDefaultDpiY);
  // Bit fields (3) and bit fields with alpha (6): the headers of 52 bytes and more (not the
  // 64-byte OS/2 one) hold the masks themselves at offset 40; the 40-byte header is followed
  // by them.
  const bool bitFields = R.Compression == 3 || R.Compression == 6;
  const bool masksInHeader = bitFields && headerSize >= 52 && headerSize != 64;
  if (masksInHeader) {
    for (int k = 0; k < 3; ++k) R.Masks[k] = IELE32(h + 40 + 4 * k);
    if (headerSize >= 56) R.Masks[3] = IELE32(h + 52);
    R.MasksSet = true;
  }
  BmpReadColorTable(R, IELE32(h + 32));
  if (bitFields && !masksInHeader) {
    uint8_t m[16] = {};
    R.Stream->Read(m, R.Compression == 6 ? 16 : 12);
    for (int k = 0; k < 4; ++k) R.Masks[k] = IELE32(m + 4 * k);
    R.MasksSet = true;
  }
  return true;
}

// The parameters the headers give.
void BmpReadParams(TBmpRead& R) {
  TIOParamsVals& P = R.P;
  P.Width = P.OriginalWidth = std::max(R.Width, 0);
  P.Height = P.OriginalHeight = R.Height;
  P.SetImageCount(1);
  if (R.Compression == 0 || R.Compression == 3 || R.Compression == 6) P.BMP_Compression = 0;
  if (R.Compression == 1 || R.Compression == 2) P.BMP_Compression = 1;
  switch (R.BitCount) {
    case 1: P.BitsPerSample = 1; P.SamplesPerPixel = 1; break;
    case 4: P.BitsPerSample = 4; P.SamplesPerPixel = 1; break;
    case 8: P.BitsPerSample = 8; P.SamplesPerPixel = 1; break;
    case 16: P.BitsPerSample = 5; P.SamplesPerPixel = 3; break;
    case 24: P.BitsPerSample = 8; P.SamplesPerPixel = 3; break;
    case 32: P.BitsPerSample = 8; P.SamplesPerPixel = 4; break;
    default: break;
  }
}

// Layouts this reader decodes; anything else is an error rather than an image of stale bytes.
// Then hostile sizes: a row length that does not fit, or far more pixels than the data can hold.
bool BmpReadCheckLayout(TBmpRead& R, int64_t CompressedCount) {
  R.Rle = (R.BitCount == 8 && R.Compression == 1) || (R.BitCount == 4 && R.Compression == 2);
  bool supported = false;
  switch (R.BitCount) {
    case 1:
    case 24: supported = R.Compression == 0; break;
    case 4:
    case 8: supported = R.Compression == 0 || R.Rle; break;
    case 16:
    case 32: supported = R.Compression == 0 || R.Compression == 3 || R.Compression == 6; break;
    default: break;
  }
  if (!supported) return R.Fail("Unsupported BMP bit count or compression"), false;
  const int64_t rowLen64 = (static_cast<int64_t>(R.Width) * R.BitCount + 31) / 32 * 4;
  const int64_t remaining = std::max<int64_t>(0, R.StreamSize - R.Stream->Position());
  // Unpacked rows hold 8 / BitCount pixels a byte; a file cut short shows the rows it holds (the
  // rest cleared, the read failing as cut), so its header may declare up to kBmpCutShare times
  // the rows its data hold (a file cut to a sixteenth of its rows still shows them). Run-length
  // codes have no such bound: an end-of-line code of two bytes leaves the rest of a row blank, a
  // skip of four bytes passes over 255 rows, and the end-of-picture code leaves all the rest
  // blank, so a genuine mostly blank picture of any size may be a few bytes. Only the read
  // budget's memory limit bounds it.
  const double perByte = R.Rle ? std::numeric_limits<double>::infinity() : 8.0 / R.BitCount * kBmpCutShare;
  const int64_t data = remaining;
  if (rowLen64 > 0x7FFFFFF) return R.Fail("BMP image larger than its data"), false;
  // built: the bitmap (1-bit pictures in one bit a pixel), and the alpha channel of 32-bit ones
  // (reduced into a box: what the box's picture and its rows hold, the row read and the
  // run-length codes read whole)
  const double built = R.BitCount == 1 ? 0.125 : R.BitCount == 32 ? 4 : 3;
  const double beside = double(rowLen64) + (R.Rle ? double(std::min(CompressedCount, remaining)) : 0);
  if (!IECodingCanHold(R.Width, R.Height, data, perByte, R.Rows->BytesPerPixel(built, beside), "BMP image"))
    return R.Fail(IECodecRefusalText().c_str()), false;
  R.L = static_cast<int>(rowLen64);
  return true;
}

// Moves to the pixels when the file header gives their offset. An offset inside the headers or
// beyond the data is damage, not a layout.
bool BmpReadSeekPixels(TBmpRead& R, bool Headerless) {
  if (R.PixelOffset == 0) return true;
  const int64_t headersEnd = Headerless ? 0 : 14 + static_cast<int64_t>(std::max<uint32_t>(R.HeaderSize, 12));
  if (R.PixelOffset < headersEnd || static_cast<int64_t>(R.PixelOffset) > R.StreamSize - R.Start)
    return R.Fail("Damaged BMP pixel data offset"), false;
  R.Stream->SetPosition(R.Start + R.PixelOffset);
  return true;
}

// The bitmap's format; sets Mono. A two-colour table other than black, white (either order)
// keeps its colours: the image becomes paletted (native format) or 24-bit instead of black and
// white.
TIEPixelFormat BmpReadPixelFormat(TBmpRead& R) {
  const TIERGBPixel black{0, 0, 0}, white{255, 255, 255};
  const TIERGBPixel* palette = R.Palette;
  R.Mono = R.BitCount == 1 && ((palette[0] == black && palette[1] == white) ||
                               (palette[0] == white && palette[1] == black));
  if (R.Mono) return ie1g;
  if (R.BitCount <= 8 && R.P.IsNativePixelFormat) return ie8p;
  return ie24RGB;
}

// 1-bit rows: black and white copied, other two-colour tables expanded.
void BmpReadBilevel(TBmpRead& R) {
  const TIERGBPixel white{255, 255, 255};
  const bool invert = R.Mono && R.Palette[0] == white;  // bit 1 always means white
  const size_t bytes = (static_cast<size_t>(R.Width) + 7) / 8;
  for (int i = 0; i < R.Height && R.Report(i); ++i) {
    if (!R.ReadRow(i)) break;
    if (R.Mono) {
      uint8_t* d = R.Out(R.ImageRow(i));
      std::memcpy(d, R.Buf.data(), std::min(bytes, static_cast<size_t>(R.L)));
      if (invert && R.Rows->Reduced())
        for (size_t k = 0; k < bytes; ++k) d[k] = static_cast<uint8_t>(~d[k]);
      R.Done(R.ImageRow(i));
    } else {
      R.ExpandIndexes(i);
    }
  }
  if (invert && !R.Rows->Reduced()) IEInvertBits(R.Bitmap);
}

// 4- and 8-bit rows, plain or run-length coded.
void BmpReadIndexed(TBmpRead& R, int64_t CompressedCount, int64_t Remaining) {
  if (!R.Rle) {
    for (int i = 0; i < R.Height && R.Report(i); ++i) {
      if (!R.ReadRow(i)) break;
      R.ExpandIndexes(i);
    }
    return;
  }
  // Pixels the codes skip (deltas, early ends of line) take colour 0 of the table.
  if (R.Rows->Reduced()) {
    std::vector<TIERGBPixel> blank(static_cast<size_t>(R.Width), R.Palette[0]);
    R.Rows->SetBlank(reinterpret_cast<const uint8_t*>(blank.data()));
  } else if (R.Indexes) {
    R.Bitmap->Fill(0);
  } else {
    for (int y = 0; y < R.Height; ++y) {
      auto* d = reinterpret_cast<TIERGBPixel*>(R.Bitmap->Scanline(y));
      std::fill(d, d + R.Width, R.Palette[0]);
    }
  }
  std::vector<uint8_t> data(static_cast<size_t>(std::min(CompressedCount, Remaining)));
  int64_t got = R.Stream->Read(data.data(), static_cast<int64_t>(data.size()));
  TRleTarget t{R.Rows.get(), R.Palette, R.Indexes, R.TopDown, R.Width, R.Height};
  if (!RleDecode(data.data(), got, R.BitCount == 4, t, R.Progress)) R.Fail("BMP run-length data cut short");
}

// The masks the headers left unsaid. 32-bit files without bit fields are blue, green, red and a
// fourth byte; bit fields without an alpha mask keep the fourth byte as alpha when no colour
// uses it.
void BmpReadDefaultMasks(TBmpRead& R) {
  uint32_t* masks = R.Masks;
  if (R.BitCount == 32 && !R.MasksSet) {
    masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
  }
  if (R.BitCount == 32 && masks[3] == 0 && ((masks[0] | masks[1] | masks[2]) & 0xFF000000u) == 0)
    masks[3] = 0xFF000000u;
  if (R.BitCount == 16) masks[3] = 0;  // 16-bit alpha is not kept
}

// 16- and 32-bit rows through their bit fields; the alpha of 32-bit rows into AlphaMask.
void BmpReadBitFields(TBmpRead& R, TIEMask*& AlphaMask, bool IgnoreAlpha) {
  uint32_t* masks = R.Masks;
  const int bitCount = R.BitCount, width = R.Width;
  BmpReadDefaultMasks(R);
  const TBitField rf(masks[0]), gf(masks[1]), bf(masks[2]), af(masks[3]);
  const bool plain32 = bitCount == 32 && masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF;
  const bool wantAlpha = !IgnoreAlpha && masks[3] != 0;
  const bool reduced = R.Rows->Reduced();
  if (wantAlpha && !reduced) {
    if (!AlphaMask) AlphaMask = new TIEMask();
    AlphaMask->AllocateBits(width, R.Height, 8);
    AlphaMask->Fill(255);
  }
  bool allZero = true;
  for (int i = 0; i < R.Height && R.Report(i); ++i) {
    if (!R.ReadRow(i)) break;
    int y = R.ImageRow(i);
    auto* d = reinterpret_cast<TIERGBPixel*>(R.Out(y));
    uint8_t* m = !wantAlpha ? nullptr : reduced ? R.Rows->AlphaRow(y) : AlphaMask->GetScanline(y);
    const uint8_t* buf = R.Buf.data();
    if (bitCount == 16) {
      for (int x = 0; x < width; ++x) {
        uint32_t v = IELE16(&buf[2 * x]);
        d[x] = TIERGBPixel{bf(v), gf(v), rf(v)};
      }
      R.Done(y);
      continue;
    }
    for (int x = 0; x < width; ++x) {
      const uint8_t* s = &buf[4 * x];
      uint8_t a;
      if (plain32) {
        std::memcpy(&d[x], s, 3);
        a = s[3];
      } else {
        uint32_t v = IELE32(s);
        d[x] = TIERGBPixel{bf(v), gf(v), rf(v)};
        a = af(v);
      }
      if (a) allZero = false;
      if (m) m[x] = a;
    }
    R.Done(y);
  }
  if (!wantAlpha || reduced) return;
  AlphaMask->UpdateAllSetFlag();
  if (allZero || AlphaMask->Full) {
    delete AlphaMask;
    AlphaMask = nullptr;
  }
}

// 24-bit rows, copied.
void BmpReadTrueColour(TBmpRead& R) {
  for (int i = 0; i < R.Height && R.Report(i); ++i) {
    if (!R.ReadRow(i)) break;
    std::memcpy(R.Out(R.ImageRow(i)), R.Buf.data(), static_cast<size_t>(R.Width) * 3);
    R.Done(R.ImageRow(i));
  }
}

}  // namespace

const std::string& BmpLastErrorText() { return BmpLastError; }

void BmpReadImage(TStream* Stream, TIEBitmap* Bitmap, int64_t DataSize, TIOParamsVals& IOParams,
                  TIEProgressRec& Progress, bool Preview, bool Headerless, TIEMask*& AlphaMask, bool IgnoreAlpha) {
  const TIEReadBudget::TScope budget;
  const TIEReadBox box = IEReadBoxOf(IOParams);
  BmpLastError.clear();
  TBmpRead R(Stream, Bitmap, IOParams, Progress, DataSize);
  R.Start = Stream->Position();
  R.StreamSize = Stream->Size();
  if (!BmpReadFileHeader(R, Headerless)) return;
  const int64_t headerStart = Stream->Position();
  R.P.SetColorMap(nullptr, 0);
  if (!(R.HeaderSize == 12 ? BmpReadCoreHeader(R) : BmpReadInfoHeader(R, headerStart))) return;
  BmpReadParams(R);
  if (R.Width <= 0 || R.Height <= 0) return R.Fail("BMP image without pixels (zero or negative size)");
  if (!BmpReadSeekPixels(R, Headerless) || Preview) return;
  int64_t compressedCount = R.DataSize > 0 ? R.DataSize - (Stream->Position() - R.Start) : R.ImageSize;
  if (compressedCount < 0) compressedCount = 0;
  // Rows reduced into a box the load asked for: black-and-white and 24-bit pictures, with the
  // alpha of a 32-bit file, which is its alpha only when some pixel's is neither 0 nor all 255
  // (known at the end).
  const TIEPixelFormat pf = BmpReadPixelFormat(R);
  BmpReadDefaultMasks(R);
  const bool alpha = R.BitCount == 32 && !IgnoreAlpha && R.Masks[3] != 0;
  R.Rows = std::make_unique<TIEReadRows>(box, R.Width, R.Height, pf, alpha, !R.TopDown);
  R.Rows->AlphaUnlessAllZero(true);
  if (!BmpReadCheckLayout(R, compressedCount)) return;
  const int64_t remaining = std::max<int64_t>(0, R.StreamSize - Stream->Position());

  if (!R.Rows->Allocate(Bitmap)) return R.Fail("Not enough memory for the BMP image");
  R.Buf.resize(size_t(R.L));
  Progress.LastPer = -1;
  R.Indexes = pf == ie8p;
  if (R.Indexes) {
    for (int i = 0; i < 256; ++i) Bitmap->SetPaletteEntry(i, R.Palette[i]);
    Bitmap->PaletteUsed = R.BitCount == 1 ? 2 : R.BitCount == 4 ? 16 : 256;
  }
  switch (R.BitCount) {
    case 1: BmpReadBilevel(R); break;
    case 4: case 8: BmpReadIndexed(R, compressedCount, remaining); break;
    case 16: case 32: BmpReadBitFields(R, AlphaMask, IgnoreAlpha); break;
    case 24: BmpReadTrueColour(R); break;
    default: break;
  }
  R.Rows->Finish(IOParams);
}

void BmpRleEncodeRow(const uint8_t* idx, int n, bool rle4, std::vector<uint8_t>& out) {
  int lit = 0, pos = 0;
  auto flush = [&](int end) {
    while (end - lit > 0) {
      int a = std::min(end - lit, 255);
      const uint8_t* p = idx + lit;
      if (!rle4) {
        if (a == 1) {
          out.insert(out.end(), {1, p[0]});
        } else if (a == 2) {
          out.insert(out.end(), {1, p[0], 1, p[1]});
        } else {
          out.push_back(0);
          out.push_back(static_cast<uint8_t>(a));
          out.insert(out.end(), p, p + a);
          if (a & 1) out.push_back(0);
        }
      } else {
        if (a == 1) {
          out.insert(out.end(), {1, static_cast<uint8_t>(p[0] << 4)});
        } else if (a == 2) {
          out.insert(out.end(), {2, static_cast<uint8_t>(p[0] << 4 | (p[1] & 0x0F))});
        } else {
          out.push_back(0);
          out.push_back(static_cast<uint8_t>(a));
          int bytes = (a + 1) / 2;
          for (int k = 0; k < bytes; ++k) {
            uint8_t hi = p[2 * k] & 0x0F, lo = (2 * k + 1 < a) ? (p[2 * k + 1] & 0x0F) : 0;
            out.push_back(static_cast<uint8_t>(hi << 4 | lo));
          }
          if (bytes & 1) out.push_back(0);
        }
      }
      lit += a;
    }
  };
  while (pos < n) {
    if (pos - lit > 255) flush(lit + 255);
    if (pos + 1 < n && idx[pos] == idx[pos + 1]) {
      flush(pos);
      int run = 1;
      while (pos + run < n && idx[pos + run] == idx[pos] && run < 255) ++run;
      uint8_t v = rle4 ? static_cast<uint8_t>((idx[pos] & 0x0F) * 16 + (idx[pos] & 0x0F)) : idx[pos];
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(v);
      pos += run;
      lit = pos;
    } else {
      ++pos;
    }
  }
  flush(n);
  out.push_back(0);
  out.push_back(0);
}

namespace {

// One write: the stream, the pixels to write (converted for the depth), the depth and layout
// chosen, and the headers, written first with sizes of 0 and again with the sizes at the end.
struct TBmpWrite {
  TBmpWrite(TStream* S, TIOParamsVals& Params, TIEProgressRec& Prog)
      : Stream(S), P(Params), Progress(Prog), Aborting(Prog.IsAborting()) {}
  TStream* Stream;
  TIOParamsVals& P;
  TIEProgressRec& Progress;
  bool Aborting;
  TIEBitmap* Src = nullptr;
  int W = 0, H = 0;
  int Bits = 0;               // 1, 4, 8, 24 or 32
  bool Core = false;          // the 12-byte header of version 2
  int HeaderSize = 40;
  uint32_t Compression = 0;   // 1: 8-bit runs, 2: 4-bit runs
  int64_t Start = 0, InfoPos = 0, PixelStart = 0;
  uint8_t FileHeader[14] = {'B', 'M'};
  uint8_t Info[64] = {};
  int L = 0;                  // bytes of a stored row
  std::vector<uint8_t> Row;

  void Write(const void* D, int64_t N) { IECodecWrite(Stream, D, N, Aborting, Progress); }
  // Reports the rows done; false once the write is aborted.
  bool Report(int Done) {
    if (Progress.Callback) Progress.Callback(Progress.Data, Progress.Sender, static_cast<int>(static_cast<int64_t>(Done) * 100 / H));
    return !Progress.IsAborting() && !Aborting;
  }
  void WritePalette(const TIERGBPixel* Pal, int N) {
    for (int i = 0; i < N; ++i) {
      uint8_t e[4] = {Pal[i].b, Pal[i].g, Pal[i].r, 0};
      Write(e, Core ? 3 : 4);
    }
  }
};

// The depth the parameters ask for: 1 and 4 bits as asked, 8 for one sample, else 24, or 32
// when the bitmap has an alpha channel.
int BmpWriteDepth(const TIOParamsVals& P, TIEBitmap* Bitmap) {
  if (P.BitsPerSample == 1) return 1;
  if (P.BitsPerSample == 4) return 4;
  if (P.SamplesPerPixel == 1) return 8;
  return Bitmap->HasAlphaChannel() ? 32 : 24;
}

// The info header (or the core header of version 2) with the image size field given.
void BmpWriteFillInfo(TBmpWrite& Wr, uint32_t ImageSizeField) {
  uint8_t* ih = Wr.Info;
  std::memset(ih, 0, sizeof Wr.Info);
  const int B = Wr.Bits;
  if (Wr.Core) {
    IEPutLE32(ih, 12);
    IEPutLE16(ih + 4, Wr.W);
    IEPutLE16(ih + 6, Wr.H);
    IEPutLE16(ih + 8, 1);
    IEPutLE16(ih + 10, B);
    return;
  }
  IEPutLE32(ih, Wr.HeaderSize);
  IEPutLE32(ih + 4, Wr.W);
  IEPutLE32(ih + 8, Wr.H);
  IEPutLE16(ih + 12, 1);
  IEPutLE16(ih + 14, B);
  IEPutLE32(ih + 16, Wr.Compression);
  IEPutLE32(ih + 20, ImageSizeField);
  IEPutLE32(ih + 24, static_cast<uint32_t>(IEPpmFromDpi(Wr.P.DpiX > 0 ? Wr.P.DpiX : IEDefaultDpiX)));
  IEPutLE32(ih + 28, static_cast<uint32_t>(IEPpmFromDpi(Wr.P.DpiY > 0 ? Wr.P.DpiY : IEDefaultDpiY)));
  IEPutLE32(ih + 32, B <= 8 ? (1u << B) : 0);
  IEPutLE32(ih + 36, 1u << (B % 32));
}

// 4 and 8 bits: the palette of the quantised colours (or the bitmap's indexes), then the rows,
// plain or run-length encoded.
void BmpWriteIndexed(TBmpWrite& Wr) {
  const int B = Wr.Bits, w = Wr.W, h = Wr.H;
  std::unique_ptr<TIEBitmap> rgb;
  TIEBitmap* qsrc = Wr.Src;
  if (Wr.Src->PixelFormat() == ie1g) {
    rgb.reset(IEConvertedCopy(Wr.Src, ie24RGB));
    qsrc = rgb.get();
  }
  const int n = 1 << B;
  TIERGBPixel pal[256] = {};
  TIEQuantizer q(qsrc, pal, n);
  Wr.P.SetColorMap(pal, n);
  Wr.WritePalette(pal, n);
  Wr.PixelStart = Wr.Stream->Position();
  std::vector<uint8_t> idx(w);
  std::vector<uint8_t> enc;
  for (int done = 0; done < h && Wr.Report(done); ++done) {
    int y = h - 1 - done;
    const uint8_t* line = qsrc->Scanline(y);
    for (int x = 0; x < w; ++x) {
      int i = qsrc->PixelFormat() == ie8p ? line[x] : q.GetColorIndex(reinterpret_cast<const TIERGBPixel*>(line)[x]);
      idx[x] = static_cast<uint8_t>(std::clamp(i, 0, n - 1));
    }
    if (Wr.Compression != 0) {
      enc.clear();
      BmpRleEncodeRow(idx.data(), w, B == 4, enc);
      Wr.Write(enc.data(), static_cast<int64_t>(enc.size()));
    } else {
      std::fill(Wr.Row.begin(), Wr.Row.end(), 0);
      for (int x = 0; x < w; ++x) {
        if (B == 8)
          Wr.Row[x] = idx[x];
        else
          Wr.Row[x >> 1] |= static_cast<uint8_t>((x & 1) ? idx[x] : idx[x] << 4);
      }
      Wr.Write(Wr.Row.data(), Wr.L);
    }
  }
  if (Wr.Compression != 0 && !Wr.Aborting) {
    uint8_t eob[2] = {0, 1};
    Wr.Write(eob, 2);
  }
}

// 1 bit: black and white.
void BmpWriteBilevel(TBmpWrite& Wr, TIEWorkingBitmap& Work) {
  TIERGBPixel pal[2] = {{0, 0, 0}, {255, 255, 255}};
  TIEBitmap* m = Work.To1Bit(pal);
  Wr.P.SetColorMap(pal, 2);
  Wr.WritePalette(pal, 2);
  Wr.PixelStart = Wr.Stream->Position();
  for (int done = 0; done < Wr.H && Wr.Report(done); ++done) {
    std::fill(Wr.Row.begin(), Wr.Row.end(), 0);
    IECopyBilevelRow(Wr.Row.data(), m->Scanline(Wr.H - 1 - done), Wr.W);
    Wr.Write(Wr.Row.data(), Wr.L);
  }
}

// 24 bits: the rows as they are in the bitmap, padded.
void BmpWriteTrueColour(TBmpWrite& Wr) {
  Wr.PixelStart = Wr.Stream->Position();
  for (int done = 0; done < Wr.H && Wr.Report(done); ++done) {
    std::fill(Wr.Row.begin(), Wr.Row.end(), 0);
    std::memcpy(Wr.Row.data(), Wr.Src->Scanline(Wr.H - 1 - done), static_cast<size_t>(Wr.W) * 3);
    Wr.Write(Wr.Row.data(), Wr.L);
  }
}

// 32 bits: blue, green, red and the alpha channel (opaque without one, or when not asked).
void BmpWriteWithAlpha(TBmpWrite& Wr, bool WithAlpha) {
  Wr.PixelStart = Wr.Stream->Position();
  TIEBitmap* alpha = Wr.Src->HasAlphaChannel() ? Wr.Src->GetAlphaChannel() : nullptr;
  for (int done = 0; done < Wr.H && Wr.Report(done); ++done) {
    int y = Wr.H - 1 - done;
    const uint8_t* line = Wr.Src->Scanline(y);
    for (int x = 0; x < Wr.W; ++x) {
      std::memcpy(&Wr.Row[4 * x], line + 3 * x, 3);
      Wr.Row[4 * x + 3] = (WithAlpha && alpha) ? alpha->Scanline(y)[x] : 255;
    }
    Wr.Write(Wr.Row.data(), Wr.L);
  }
}

// The headers again, now with the file's, the pixels' and the image's sizes.
void BmpWriteFinishHeaders(TBmpWrite& Wr) {
  const int64_t end = Wr.Stream->Position();
  IEPutLE32(Wr.FileHeader + 2, static_cast<uint32_t>(end - Wr.Start));
  IEPutLE32(Wr.FileHeader + 10, static_cast<uint32_t>(Wr.PixelStart - Wr.Start));
  BmpWriteFillInfo(Wr, static_cast<uint32_t>(end - Wr.PixelStart));
  Wr.Stream->SetPosition(Wr.Start);
  Wr.Write(Wr.FileHeader, 14);
  Wr.Stream->SetPosition(Wr.InfoPos);
  Wr.Write(Wr.Info, Wr.HeaderSize);
  Wr.Stream->SetPosition(end);
}

}  // namespace

void BmpWriteImage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, bool WithAlpha,
                   TIEProgressRec& Progress) {
  TBmpWrite Wr(Stream, IOParams, Progress);
  if (Bitmap->IsEmpty()) {
    Progress.Abort();
    return;
  }
  const int B = Wr.Bits = BmpWriteDepth(IOParams, Bitmap);
  // Sources: ie1g for 1 bit, ie8p or ie24RGB for 4 and 8 bits, ie24RGB otherwise.
  TIEWorkingBitmap work(Bitmap);
  if (B != 1 && !((B == 4 || B == 8) && Bitmap->PixelFormat() == ie8p)) work.To24();
  Wr.Src = work.Get();
  Wr.W = Wr.Src->Width();
  Wr.H = Wr.Src->Height();
  Wr.Start = Stream->Position();
  Wr.Write(Wr.FileHeader, 14);
  Wr.Core = IOParams.BMP_Version == 2;
  Wr.HeaderSize = Wr.Core ? 12 : (IOParams.BMP_Version == 3 ? 64 : 40);
  if (!Wr.Core && IOParams.BMP_Compression == 1 && B == 4) Wr.Compression = 2;
  if (!Wr.Core && IOParams.BMP_Compression == 1 && B == 8) Wr.Compression = 1;
  Wr.InfoPos = Stream->Position();
  BmpWriteFillInfo(Wr, 0);
  Wr.Write(Wr.Info, Wr.HeaderSize);
  Wr.L = IERowLength(Wr.W, B);
  Wr.Row.assign(static_cast<size_t>(Wr.L) + 16, 0);
  if (B == 4 || B == 8)
    BmpWriteIndexed(Wr);
  else if (B == 1)
    BmpWriteBilevel(Wr, work);
  else if (B == 24)
    BmpWriteTrueColour(Wr);
  else
    BmpWriteWithAlpha(Wr, WithAlpha);
  if (Wr.Aborting || Progress.IsAborting()) return;
  BmpWriteFinishHeaders(Wr);
}

namespace {

void BmpReadHook(TStream* Stream, TIEBitmap* Bitmap, int64_t DataSize, const TIEReadOptions& O, TIEMask*& AlphaMask,
                 TIEProgressRec& Progress, TIOParamsVals& IOParams) {
  BmpReadImage(Stream, Bitmap, DataSize, IOParams, Progress, O.Preview, O.Headerless, AlphaMask, O.NoMask);
}

}  // namespace

void IERegisterBmpCodec() {
  IECodecs.BmpReadImage = BmpReadHook;
  IECodecs.BmpWriteImage = BmpWriteImage;
}
