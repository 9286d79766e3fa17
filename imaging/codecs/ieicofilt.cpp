// ICO and CUR codecs and shell icons (see ieicofilt.h).
#include "imaging/codecs/ieicofilt.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "imaging/codecs/bmpfilt.h"
#include "imaging/codecs/iecodecutil.h"
#include "imaging/codecs/iequantizer.h"
#include "imaging/codecs/pngfilt.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iefilebuffer.h"
#include "imaging/core/iemask.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/core/iestreams.h"
#include "imaging/core/iecolor.h"
#include "imaging/core/ieutils.h"
#include "imaging/io/iebytes.h"
#include "imaging/io/iecodechooks.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieparams.h"
#include "platform/rtl/streams.h"

namespace {

// Icon images above this side are refused as hostile (stored PNG icons go up to 1024).
constexpr int MaxIconSide = 16384;

// One 16-byte directory entry. Offset counts from the start of the directory, not of the stream. A
// Width or Height of 0 means the byte cannot tell the size, as with 256 pixels, and the image's
// own header decides. In a cursor, Planes and BitCount hold the hot spot instead.
struct TDirEntry {
  uint8_t Width, Height, ColorCount, Reserved;
  uint16_t Planes, BitCount;
  uint32_t Size, Offset;
};

// Decodes field by field from the raw bytes, so neither the struct's padding nor the machine's
// byte order matters. The caller must supply 16 bytes.
TDirEntry ParseEntry(const uint8_t* e) {
  return TDirEntry{e[0], e[1], e[2], e[3], IELE16(e + 4), IELE16(e + 6), IELE32(e + 8), IELE32(e + 12)};
}

// Tells icons (wanted 1) from cursors (wanted 2) by the three header words and then by every
// directory entry, since the header alone is too weak a signature. The stream goes back to where
// it was on every outcome.
bool DetectType(TStream* Stream, int wanted) {
  int64_t p = Stream->Position();
  bool ok = false;
  // 23 bytes are the 6-byte header, one 16-byte entry and at least one byte of image.
  if (Stream->Size() - p >= 23) {
    uint8_t h[6];
    if (Stream->Read(h, 6) == 6 && IELE16(h) == 0 && IELE16(h + 2) == wanted && IELE16(h + 4) != 0) {
      ok = true;
      int n = IELE16(h + 4);
      for (int i = 0; i < n && ok; ++i) {
        uint8_t e[16];
        if (Stream->Read(e, 16) != 16) {
          ok = false;
          break;
        }
        TDirEntry d = ParseEntry(e);
        int64_t after = Stream->Position() - p;
        // Image data cannot start inside the part of the directory read so far: the first entry's
        // offset must be at least 22, the second's at least 38.
        ok = d.Reserved == 0 && d.Size != 0 && static_cast<int64_t>(d.Offset) >= after;
      }
    }
  }
  Stream->SetPosition(p);
  return ok;
}

// Zero or a negative header value gives 0, which ReadDibImage takes as a sign to use the default
// resolution.
int DpiFromPpm(int32_t ppm) { return ppm > 0 ? IEDpiFromPpm(ppm) : 0; }

// Reads a stored PNG icon image at the stream position; the alpha goes to the mask.
void ReadPngImage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& P, bool Preview, TIEProgressRec& Progress,
                  TIEMask*& AlphaMask, bool IgnoreAlpha) {
  PngReadImage(Stream, Bitmap, P, Preview, Progress);
  // A preview has no use for the mask, and an aborted read may have left no usable pixels, so the
  // mask is left as it came.
  if (Preview || Progress.IsAborting()) return;
  if (!IgnoreAlpha && Bitmap->HasAlphaChannel()) {
    TIEBitmap* a = Bitmap->GetAlphaChannel();
    // A mask the caller passed in is reused; one made here belongs to the caller through the
    // reference.
    if (!AlphaMask) AlphaMask = new TIEMask();
    AlphaMask->AllocateBits(Bitmap->Width(), Bitmap->Height(), 8);
    for (int y = 0; y < Bitmap->Height(); ++y) std::memcpy(AlphaMask->GetScanline(y), a->Scanline(y), Bitmap->Width());
    AlphaMask->UpdateAllSetFlag();
  }
  // Transparency leaves through AlphaMask alone, as with the DIB images, so the channel goes even
  // when alpha is ignored.
  Bitmap->RemoveAlphaChannel();
}

// The pixel part shared by the icon and cursor readers, from the info header on.
void ReadDibImage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& P, bool Preview, TIEProgressRec& Progress,
                  TIEMask*& AlphaMask, bool IgnoreAlpha, const TDirEntry& entry, bool cursor, TIERGBPixel background) {
  uint8_t ih[40];
  if (Stream->Read(ih, 40) != 40) {
    Progress.Abort();
    return;
  }
  // The header's height covers the colour rows and the mask rows together, so a 32 pixel high icon
  // says 64 and is halved below.
  const int32_t hw = static_cast<int32_t>(IELE32(ih + 4)), hh = static_cast<int32_t>(IELE32(ih + 8));
  int dx = DpiFromPpm(static_cast<int32_t>(IELE32(ih + 24))), dy = DpiFromPpm(static_cast<int32_t>(IELE32(ih + 28)));
  P.SetDpiX(dx ? dx : IEDefaultDpiX);
  P.SetDpiY(dy ? dy : IEDefaultDpiY);
  int bits = IELE16(ih + 14);
  // The depth comes from the info header, then the directory entry, then the colour count. Cursors
  // skip the second step because their entry holds the vertical hot spot in that field.
  if (bits == 0 && !cursor) bits = entry.BitCount;
  if (bits == 0 && entry.ColorCount != 0) bits = IEBitsForCount(entry.ColorCount);
  if (bits <= 0) {
    Progress.Abort();
    return;
  }
  if (cursor) {
    P.SamplesPerPixel = 1;
    P.BitsPerSample = bits;
  } else if (bits > 8) {
    P.BitsPerSample = 8;
    P.SamplesPerPixel = bits == 32 ? 4 : 3;
  } else {
    P.BitsPerSample = bits;
    P.SamplesPerPixel = 1;
  }
  // A zero byte in the entry leaves the size to the info header; this is how images of 256 pixels
  // get theirs.
  int width = entry.Width ? entry.Width : hw;
  int height = entry.Height ? entry.Height : hh / 2;
  // When an icon's entry and info header disagree on the width, the header wins as long as its
  // values are below 2048. An entry of 32 with a header of 48 x 96 is read as 48 x 48.
  if (!cursor && entry.Width != 0 && hw != 0 && entry.Width != hw && hw < 2048 && hh < 2048) {
    width = hw;
    height = hh / 2;
  }
  int paletteSize = bits <= 8 ? (1 << bits) : 0;
  // A cursor's table may be shorter than its depth allows. A count byte cannot hold 256, so 255 is
  // read as 256, and 0 means the full table for the depth.
  if (cursor && bits <= 8) paletteSize = entry.ColorCount == 0 ? (1 << bits) : entry.ColorCount == 255 ? 256 : entry.ColorCount;
  // Indexes beyond a short colour table read as black.
  TIERGBPixel palette[256];
  std::memset(palette, 0, sizeof palette);
  if (bits <= 8) {
    std::vector<uint8_t> raw(static_cast<size_t>(paletteSize) * 4);
    int64_t got = Stream->Read(raw.data(), static_cast<int64_t>(raw.size()));
    // Table entries are four bytes, of which the fourth is unused. If the stream ends early, only
    // entries read completely are taken and the rest stay black.
    for (int i = 0; i < paletteSize && (i + 1) * 4 <= got; ++i) palette[i] = TIERGBPixel{raw[4 * i], raw[4 * i + 1], raw[4 * i + 2]};
    P.SetColorMap(palette, std::min(paletteSize, 256));
  }
  P.Width = P.OriginalWidth = width;
  P.Height = P.OriginalHeight = height;
  // A preview ends here with size, depth, resolution and colour map already in the parameters and
  // no pixel memory allocated.
  if (Preview) return;
  if (width <= 0 || height <= 0 || width > MaxIconSide || height > MaxIconSide) {
    Progress.Abort();
    return;
  }
  const int xorLen = IERowLength(width, bits), andLen = IERowLength(width, 1);
  const int64_t remaining = Stream->Size() - Stream->Position();
  // Only the colour rows have to be present; readAnd supplies zeros for mask rows that are cut
  // off. The product is taken in 64 bits because both factors come from the file.
  if (static_cast<int64_t>(xorLen) * height > remaining) {  // truncated or lying sizes
    Progress.Abort();
    return;
  }
  // A cursor's 1-bit image is black and white only when its table has two entries.
  const bool mono = bits == 1 && (!cursor || paletteSize == 2);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {  // no stale pixels
    Progress.Abort();
    return;
  }
  // Built: the bitmap and the alpha mask, from the colour and mask rows of the entry.
  const int64_t coded = std::min<int64_t>(remaining, (static_cast<int64_t>(xorLen) + andLen) * height);
  // 8 / bits is how many pixels one byte holds: 8 at 1 bit, 0.25 at 32 bits. The memory per pixel
  // is an eighth of a byte or three bytes, plus one for the mask when it is wanted.
  if (!TIEReadBudget::Admit("icon image", width, height, (mono ? 0.125 : 3.0) + (IgnoreAlpha ? 0 : 1),
                            Stream->Position(), coded, 8.0 / bits) ||
      !Bitmap->Allocate(width, height, mono ? ie1g : ie24RGB)) {
    Progress.Abort();
    return;
  }
  const bool wantAlpha = !IgnoreAlpha;
  if (wantAlpha) {
    if (!AlphaMask) AlphaMask = new TIEMask();
    AlphaMask->AllocateBits(width, height, 8);
    // The mask starts opaque, and the branches below only write where the file says otherwise.
    AlphaMask->Fill(255);
    AlphaMask->Full = false;
  }
  std::vector<uint8_t> xorBlock(static_cast<size_t>(xorLen) * height);
  Stream->Read(xorBlock.data(), static_cast<int64_t>(xorBlock.size()));
  // The mask rows follow the colour rows in the stream, so this may run only after xorBlock has
  // been read, and only once. The block starts as zeros, which means opaque, so missing rows hide
  // nothing.
  auto readAnd = [&]() {
    std::vector<uint8_t> andBlock(static_cast<size_t>(andLen) * height, 0);
    Stream->Read(andBlock.data(), static_cast<int64_t>(andBlock.size()));
    return andBlock;
  };
  const bool whiteBackground = background == TIERGBPixel{255, 255, 255};
  if (bits == 1 && mono) {
    auto andBlock = readAnd();
    for (int i = 0; i < height; ++i) {
      // Rows are stored bottom first: i = 0 is the lowest row, height - 1.
      int y = height - 1 - i;
      uint8_t* d = Bitmap->Scanline(y);
      std::memcpy(d, &xorBlock[static_cast<size_t>(i) * xorLen], std::min(xorLen, Bitmap->RowLen()));
      const uint8_t* a = &andBlock[static_cast<size_t>(i) * andLen];
      for (int x = 0; x < width; ++x) {
        if (!(a[x >> 3] & (0x80 >> (x & 7)))) continue;
        if (wantAlpha) AlphaMask->GetScanline(y)[x] = 0;
        // Under a set mask bit the colour bit is combined with the background. On white, colour
        // bit 0 gives 1 (white) and 1 gives 0 (black); on any other background, taken as black,
        // the bit stays as it is.
        bool bit = (d[x >> 3] & (0x80 >> (x & 7))) != 0;
        bool v = bit != whiteBackground;  // XOR bit exclusive-or "background is white"
        if (v)
          d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        else
          d[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
      }
    }
  } else if (bits <= 8) {
    auto andBlock = readAnd();
    for (int i = 0; i < height; ++i) {
      int y = height - 1 - i;
      const uint8_t* s = &xorBlock[static_cast<size_t>(i) * xorLen];
      const uint8_t* a = &andBlock[static_cast<size_t>(i) * andLen];
      auto* d = reinterpret_cast<TIERGBPixel*>(Bitmap->Scanline(y));
      for (int x = 0; x < width; ++x) {
        if (a[x >> 3] & (0x80 >> (x & 7))) {
          // A masked pixel takes the background colour rather than its palette colour, so the
          // bitmap looks right even when the caller asked for no mask.
          d[x] = background;
          if (wantAlpha) AlphaMask->GetScanline(y)[x] = 0;
          continue;
        }
        // Four-bit pixels have the left one in the high half: byte 0x5A gives index 5 for even x
        // and 10 for odd x. The 1-bit case gets here for cursors whose table does not have two
        // entries.
        int idx = bits == 8 ? s[x] : bits == 4 ? ((x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4))
                                               : ((s[x >> 3] & (0x80 >> (x & 7))) ? 1 : 0);
        d[x] = palette[idx];
      }
    }
  } else if (bits == 24) {
    for (int i = 0; i < height; ++i)
      std::memcpy(Bitmap->Scanline(height - 1 - i), &xorBlock[static_cast<size_t>(i) * xorLen], static_cast<size_t>(width) * 3);
  } else {  // 32
    // Tracks whether the fourth bytes carry any alpha at all; one value other than zero is enough
    // to take them as alpha for the whole image.
    bool allZero = true;
    for (int i = 0; i < height; ++i) {
      int y = height - 1 - i;
      const uint8_t* s = &xorBlock[static_cast<size_t>(i) * xorLen];
      auto* d = reinterpret_cast<TIERGBPixel*>(Bitmap->Scanline(y));
      for (int x = 0; x < width; ++x) {
        std::memcpy(&d[x], s + 4 * x, 3);
        if (s[4 * x + 3]) allZero = false;
        if (wantAlpha) AlphaMask->GetScanline(y)[x] = s[4 * x + 3];
      }
    }
    // With every alpha byte zero the image would vanish entirely, so the mask rows decide instead,
    // provided they are there in full. A set bit becomes 0 and a clear bit 255.
    if (allZero && wantAlpha && Stream->Size() - Stream->Position() >= static_cast<int64_t>(andLen) * height) {
      auto andBlock = readAnd();
      for (int i = 0; i < height; ++i) {
        uint8_t* m = AlphaMask->GetScanline(height - 1 - i);
        const uint8_t* a = &andBlock[static_cast<size_t>(i) * andLen];
        for (int x = 0; x < width; ++x) m[x] = (a[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
      }
    }
  }
  // An icon that is opaque throughout hands back a null mask, and a mask the caller passed in is
  // deleted as well. A cursor keeps its mask even when it is full.
  if (wantAlpha && !cursor) {
    AlphaMask->UpdateAllSetFlag();
    if (AlphaMask->Full) {
      delete AlphaMask;
      AlphaMask = nullptr;
    }
  }
}

// The position is restored, so the PNG or DIB reader called next starts at the first byte of the
// image.
bool IsPngAt(TStream* Stream) {
  int64_t p = Stream->Position();
  uint8_t sig[8] = {};
  int64_t n = Stream->Read(sig, 8);
  Stream->SetPosition(p);
  static const uint8_t png[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  return n == 8 && std::memcmp(sig, png, 8) == 0;
}

// Reads the 6-byte directory header at the stream position; false (and the abort flag set) when
// the stream ends first.
bool ReadDirHeader(TStream* Stream, uint8_t (&h)[6], TIEProgressRec& Progress) {
  if (Stream->Read(h, 6) == 6) return true;
  Progress.Abort();
  return false;
}

// The image a directory entry points at, from the stream position: stored PNG data or a DIB.
void ReadEntryImage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& P, bool Preview, TIEProgressRec& Progress,
                    TIEMask*& AlphaMask, bool IgnoreAlpha, const TDirEntry& entry, bool cursor,
                    TIERGBPixel background) {
  // The data itself decides, not the directory entry, which has no field that tells the two kinds
  // apart.
  if (IsPngAt(Stream)) {
    ReadPngImage(Stream, Bitmap, P, Preview, Progress, AlphaMask, IgnoreAlpha);
    return;
  }
  ReadDibImage(Stream, Bitmap, P, Preview, Progress, AlphaMask, IgnoreAlpha, entry, cursor, background);
}

}  // namespace

bool IcoDetect(TStream* Stream) { return DetectType(Stream, 1); }
bool CurDetect(TStream* Stream) { return DetectType(Stream, 2); }

// Returns the count the header declares, without looking at the type word or the entries, and 0
// when six bytes cannot be read. The stream's position is kept.
int IcoImageCount(TStream* Stream) {
  int64_t p = Stream->Position();
  uint8_t h[6] = {};
  int64_t n = Stream->Read(h, 6);
  Stream->SetPosition(p);
  return n == 6 ? IELE16(h + 4) : 0;
}

void IcoReadImage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, bool Preview, TIEProgressRec& Progress,
                  TIEMask*& AlphaMask, bool IgnoreAlpha) {
  const TIEReadBudget::TScope budget;
  TIOParamsVals& P = IOParams;
  const int64_t start = Stream->Position();
  uint8_t h[6];
  if (!ReadDirHeader(Stream, h, Progress)) return;
  // Some files named as icons hold a plain bitmap; they begin with "BM" and go to the BMP reader
  // from their first byte.
  if (h[0] == 'B' && h[1] == 'M') {
    Stream->SetPosition(start);
    BmpReadImage(Stream, Bitmap, Stream->Size(), P, Progress, Preview, false, AlphaMask, IgnoreAlpha);
    return;
  }
  const int count = IELE16(h + 4);
  const int index = P.ICO_ImageIndex;
  // An index outside the directory leaves the bitmap untouched and returns without the abort flag.
  if (index < 0 || index >= count) return;
  std::vector<TDirEntry> entries;
  for (int i = 0; i < count; ++i) {
    uint8_t e[16];
    // A directory cut short still gives the entries before the cut; the check against
    // entries.size() below catches an index that falls beyond it.
    if (Stream->Read(e, 16) != 16) break;
    entries.push_back(ParseEntry(e));
  }
  // The lists are rebuilt on every read and leave out entries with a zero size byte, so places in
  // them can differ from image indexes. With entries of 0, 48 and 32 pixels, the lists hold 48 and
  // 32 at 0 and 1, while their image indexes are 1 and 2.
  for (auto& s : P.ICO_Sizes) s = TIEIcoSize{0, 0};
  int listed = 0;
  for (int i = 0; i < std::min<int>(static_cast<int>(entries.size()), IEMaxIcoImages); ++i) {
    const TDirEntry& d = entries[i];
    if (!d.Width || !d.Height) continue;
    P.ICO_Sizes[listed] = TIEIcoSize{d.Width, d.Height};
    // Without a bit count the colour count is used, and 24 stands in when the entry gives neither.
    P.ICO_BitCount[listed] = d.BitCount ? d.BitCount : d.ColorCount ? IEBitsForCount(d.ColorCount) : 24;
    ++listed;
  }
  for (int i = listed; i < IEMaxIcoImages; ++i) P.ICO_BitCount[i] = 0;
  // The index-th entry (entries of 256 pixels, width byte 0, count too: they are real images).
  if (index >= static_cast<int>(entries.size())) {
    Progress.Abort();
    return;
  }
  const TDirEntry& entry = entries[index];
  // Offsets are relative to the directory, so an icon that begins in the middle of a stream reads
  // correctly.
  Stream->SetPosition(start + entry.Offset);
  ReadEntryImage(Stream, Bitmap, P, Preview, Progress, AlphaMask, IgnoreAlpha, entry, false, P.ICO_Background);
}

void CurReadImage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, bool Preview, TIEProgressRec& Progress,
                  TIEMask*& AlphaMask, bool IgnoreAlpha) {
  const TIEReadBudget::TScope budget;
  TIOParamsVals& P = IOParams;
  const int64_t start = Stream->Position();
  uint8_t h[6];
  if (!ReadDirHeader(Stream, h, Progress)) return;
  if (IELE16(h + 2) == 1) {  // an icon whatever the file was called: read it as one
    Stream->SetPosition(start);
    // The reader of icons takes its index from the ICO field, so the cursor's index has to be
    // copied first.
    P.ICO_ImageIndex = P.CUR_ImageIndex;
    IcoReadImage(Stream, Bitmap, P, Preview, Progress, AlphaMask, IgnoreAlpha);
    return;
  }
  const int count = IELE16(h + 4);
  const int index = P.CUR_ImageIndex;
  if (index < 0 || index >= count) return;
  // Goes straight to the entry wanted, as no list of sizes is built for cursors: index 2 is at 6 +
  // 32 = 38.
  Stream->SetPosition(start + 6 + 16 * static_cast<int64_t>(index));
  uint8_t e[16];
  if (Stream->Read(e, 16) != 16) {
    Progress.Abort();
    return;
  }
  TDirEntry entry = ParseEntry(e);
  // In a cursor's directory these two words are the hot spot's coordinates, not planes and depth.
  P.CUR_XHotSpot = entry.Planes;
  P.CUR_YHotSpot = entry.BitCount;
  Stream->SetPosition(start + entry.Offset);
  ReadEntryImage(Stream, Bitmap, P, Preview, Progress, AlphaMask, IgnoreAlpha, entry, true, P.CUR_Background);
}

// Works in two passes over the stream: a provisional header and an empty directory go out first,
// then the images, and finally both are rewritten with the real sizes and offsets. The stream must
// therefore allow moving back. Sizes and BitCounts must each hold Count values.
void IcoWriteImage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TIEProgressRec& Progress,
                   const TIEIcoSize* Sizes, const int32_t* BitCounts, int Count) {
  TIOParamsVals& P = IOParams;
  bool failed = false;
  auto write = [&](const void* d, int64_t n) { IECodecWrite(Stream, d, n, failed, Progress); };
  if (Count <= 0 || Bitmap->IsEmpty()) {
    Progress.Abort();
    return;
  }
  const int64_t start = Stream->Position();
  uint8_t hdr[6] = {0, 0, 1, 0, 0, 0};
  IEPutLE16(hdr + 4, Count);
  write(hdr, 6);
  std::vector<uint8_t> dir(static_cast<size_t>(Count) * 16, 0);
  // Reserves the directory's place so that image offsets are final as they are written: with two
  // images the first starts at 6 + 32 = 38.
  write(dir.data(), static_cast<int64_t>(dir.size()));
  P.SetColorMap(nullptr, 0);
  // With the parameters set to one bit here, an image whose bit count is 0 gets depth 1 in the
  // switch below.
  if (Bitmap->PixelFormat() != ie24RGB) {
    P.BitsPerSample = 1;
    P.SamplesPerPixel = 1;
  }
  int written = 0;
  for (int k = 0; k < Count; ++k) {
    if (Progress.Callback) Progress.Callback(Progress.Data, Progress.Sender, k * 100 / Count);
    if (Progress.IsAborting() || failed) break;
    // The entry has one byte per side, with 0 for 256, so larger sizes cannot be listed.
    const int w = std::clamp(Sizes[k].Width, 1, 256), h = std::clamp(Sizes[k].Height, 1, 256);
    int depth;
    switch (BitCounts[k]) {
      case 8: depth = 8; break;
      case 32: depth = 32; break;
      case 4: depth = 4; break;
      case 1: depth = 1; break;
      // A bit count of 0 takes the depth from the parameters: three samples of 8 bits give 24,
      // four give 32, and combinations not named here give 8.
      case 0:
        if (P.SamplesPerPixel == 3 && P.BitsPerSample == 8) depth = 24;
        else if (P.SamplesPerPixel == 4 && P.BitsPerSample == 8) depth = 32;
        else if (P.SamplesPerPixel == 1 && P.BitsPerSample == 1) depth = 1;
        else if (P.SamplesPerPixel == 1 && P.BitsPerSample == 4) depth = 4;
        else depth = 8;
        break;
      default: depth = 24; break;
    }
    // The work image: ie1g for depth 1, ie24RGB (with the alpha channel) for the others.
    std::unique_ptr<TIEBitmap> work(IEResampleCopy(Bitmap, w, h));
    if (depth == 1 && work->PixelFormat() != ie1g) {
      TIEWorkingBitmap one(work.get());
      one.To1Bit();
      std::unique_ptr<TIEBitmap> mono = one.Release();
      // The alpha channel is detached before the reset frees the image that owns it, then attached
      // to the 1-bit image, where the mask rows below need it.
      TIEBitmap* alpha = work->HasAlphaChannel() ? work->DetachAlphaChannel() : nullptr;
      work.reset(mono.release());
      if (alpha) work->AttachAlphaChannel(alpha);
    } else if (depth != 1 && work->PixelFormat() != ie24RGB) {
      work.reset(IEConvertedCopy(work.get(), ie24RGB));
    }
    const int64_t imageStart = Stream->Position();
    const int xorLen = IERowLength(w, depth), andLen = IERowLength(w, 1);
    uint8_t ih[40] = {};
    IEPutLE32(ih, 40);
    IEPutLE32(ih + 4, w);
    // The height covers colour and mask rows together; ReadDibImage halves it again.
    IEPutLE32(ih + 8, 2 * h);
    IEPutLE16(ih + 12, 1);
    IEPutLE16(ih + 14, depth);
    IEPutLE32(ih + 20, depth >= 24 ? 0 : static_cast<uint32_t>(h * xorLen + (w * h) / 8));
    int dpx = P.DpiX > 0 ? P.DpiX : IEDefaultDpiX, dpy = P.DpiY > 0 ? P.DpiY : IEDefaultDpiY;
    IEPutLE32(ih + 24, static_cast<uint32_t>(IEPpmFromDpi(dpx)));
    IEPutLE32(ih + 28, static_cast<uint32_t>(IEPpmFromDpi(dpy)));
    write(ih, 40);
    TIEBitmap* alpha = work->HasAlphaChannel() ? work->GetAlphaChannel() : nullptr;
    std::vector<uint8_t> row(static_cast<size_t>(xorLen) + 8);
    if (depth == 24 || depth == 32) {
      // Rows go out bottom first, the order in which ReadDibImage takes them.
      for (int y = h - 1; y >= 0; --y) {
        std::fill(row.begin(), row.end(), 0);
        const uint8_t* s = work->Scanline(y);
        for (int x = 0; x < w; ++x) {
          if (depth == 24) {
            std::memcpy(&row[3 * x], s + 3 * x, 3);
          } else {
            std::memcpy(&row[4 * x], s + 3 * x, 3);
            // Without an alpha channel every pixel is written as opaque; zeros throughout would
            // make ReadDibImage look to the mask rows instead.
            row[4 * x + 3] = alpha ? alpha->Scanline(y)[x] : 255;
          }
        }
        write(row.data(), xorLen);
      }
    } else if (depth == 1) {
      uint8_t pal[8] = {0, 0, 0, 0, 255, 255, 255, 0};
      write(pal, 8);
      for (int y = h - 1; y >= 0; --y) {
        std::fill(row.begin(), row.end(), 0);
        IECopyBilevelRow(row.data(), work->Scanline(y), w);
        write(row.data(), xorLen);
      }
    } else {
      const int n = depth == 4 ? 16 : 256;
      TIERGBPixel qpal[256] = {};
      // The quantizer gets one colour fewer than the table holds, 15 or 255, because index 0 is
      // kept for transparent pixels.
      TIEQuantizer q(work.get(), qpal, n - 1);
      std::vector<TIERGBPixel> map(n);
      map[0] = TIERGBPixel{0, 0, 0};
      // Everything moves up by one to make room for black at index 0, the value that leaves the
      // background unchanged when colour rows are XORed onto it.
      for (int i = 1; i < n; ++i) map[i] = qpal[i - 1];
      // Each palette image replaces the map, so the parameters end up with that of the last one
      // written.
      P.SetColorMap(map.data(), n);
      for (int i = 0; i < n; ++i) {
        uint8_t e[4] = {map[i].b, map[i].g, map[i].r, 0};
        write(e, 4);
      }
      for (int y = h - 1; y >= 0; --y) {
        // Four-bit pixels are ORed into the row in pairs, so old values must be cleared first.
        // Indexes 10 and 5 make 0xA0 | 0x05 = 0xA5.
        std::fill(row.begin(), row.end(), 0);
        const auto* s = reinterpret_cast<const TIERGBPixel*>(work->Scanline(y));
        for (int x = 0; x < w; ++x) {
          // Any alpha below 255 counts as transparent here. Opaque pixels are shifted by one to
          // match the table: at 16 colours the quantizer's 0 to 14 become 1 to 15, so they never
          // land on the reserved entry.
          int idx = (alpha && alpha->Scanline(y)[x] < 255) ? 0 : 1 + std::clamp(q.GetColorIndex(s[x]), 0, n - 2);
          if (depth == 8)
            row[x] = static_cast<uint8_t>(idx);
          else
            row[x >> 1] |= static_cast<uint8_t>((x & 1) ? idx : idx << 4);
        }
        write(row.data(), xorLen);
      }
    }
    std::vector<uint8_t> andRow(static_cast<size_t>(andLen));
    // The mask rows follow the colour rows, also bottom first, with a set bit for transparent.
    // Pixel 10 is bit 0x80 >> 2 = 0x20 of byte 1.
    for (int y = h - 1; y >= 0; --y) {
      std::fill(andRow.begin(), andRow.end(), 0);
      if (alpha && depth != 24)
        for (int x = 0; x < w; ++x)
          if (alpha->Scanline(y)[x] < 255) andRow[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      write(andRow.data(), andLen);
    }
    // The size is measured on the stream, so it includes the header, any colour table and both
    // blocks of rows.
    const int64_t size = Stream->Position() - imageStart;
    uint8_t* e = &dir[static_cast<size_t>(k) * 16];
    // A side of 256 becomes 0 here, which readers take to mean that the info header has the size.
    e[0] = static_cast<uint8_t>(w & 0xFF);
    e[1] = static_cast<uint8_t>(h & 0xFF);
    if (depth >= 24) {
      e[2] = 0;
      IEPutLE16(e + 4, 1);
      IEPutLE16(e + 6, depth);
    } else {
      // 256 colours do not fit in the byte and are stored as 255. Planes and bit count stay 0 for
      // these depths, so a reader gets the depth from the info header or the colour count.
      e[2] = static_cast<uint8_t>(std::min(1 << depth, 255));
    }
    IEPutLE32(e + 8, static_cast<uint32_t>(size));
    IEPutLE32(e + 12, static_cast<uint32_t>(imageStart - start));
    ++written;
  }
  // The directory lists the images actually written (an aborted write keeps a readable file).
  const int64_t end = Stream->Position();
  IEPutLE16(hdr + 4, written);
  Stream->SetPosition(start);
  write(hdr, 6);
  // Only the used part of the directory is rewritten. Unused places remain as a gap before the
  // first image, and the offsets stay right because they count from the start.
  write(dir.data(), static_cast<int64_t>(written) * 16);
  // Leaves the stream behind the last image, so that whatever the caller writes next does not
  // overwrite the icon.
  Stream->SetPosition(end);
}

// ======================= shell icons =======================

namespace {

// Lists the data directories in order of precedence, the user's own first, then the system's. A
// variable that is set but empty counts as unset, and empty parts between colons are dropped.
std::vector<std::string> DataDirs() {
  std::vector<std::string> dirs;
  const char* home = std::getenv("XDG_DATA_HOME");
  if (home && *home) dirs.push_back(home);
  else if (const char* h = std::getenv("HOME")) dirs.push_back(std::string(h) + "/.local/share");
  const char* env = std::getenv("XDG_DATA_DIRS");
  std::string list = env && *env ? env : "/usr/local/share:/usr/share";
  std::stringstream ss(list);
  std::string d;
  while (std::getline(ss, d, ':'))
    if (!d.empty()) dirs.push_back(d);
  return dirs;
}

// stat follows links, so a link to a regular file counts as a file, which matters in icon themes,
// where many names are links; directories do not count.
bool FileExists(const std::string& name) {
  struct stat st;
  return stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string BaseName(const std::string& path) {
  size_t p = path.find_last_of('/');
  return p == std::string::npos ? path : path.substr(p + 1);
}

// The built-in icon: a white page with a folded corner and a grey outline on transparency.
void BuiltInIcon(TIEBitmap* Bitmap) {
  const int n = 32;
  Bitmap->Allocate(n, n, ie24RGB);
  TIEBitmap* a = Bitmap->GetAlphaChannel();
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // The upper right corner is cut along a diagonal: at x = 22 the rows above y = 5 are
      // outside, so the page begins at y = 5 there.
      bool inside = x >= 6 && x <= 25 && y >= 2 && y <= 29 && !(x > 19 && y < 2 + (x - 19));
      // Grey falls on the four borders, on the diagonal (x = 22, y = 5) and on the two lines of
      // the fold, which meet at x = 19, y = 8.
      bool edge = inside && (x == 6 || x == 25 || y == 2 || y == 29 || x - 19 == y - 2 + 0 || (x == 19 && y <= 8) ||
                             (y == 8 && x >= 19));
      uint8_t v = edge ? 96 : 255;
      Bitmap->SetPixelRGB(x, y, TIERGBPixel{v, v, v});
      a->Scanline(y)[x] = inside ? 255 : 0;
    }
  a->Full = false;
}

}  // namespace

// Apart from the directory test only the name counts: the file is not opened and need not exist. A
// name that matches no pattern gives application/octet-stream.
std::string IEMimeTypeOfFile(const std::string& FileName) {
  struct stat st;
  if (stat(FileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "inode/directory";
  const std::string base = BaseName(FileName);
  std::string best = "application/octet-stream";
  int bestWeight = -1;
  size_t bestLen = 0;
  for (const std::string& dir : DataDirs()) {
    std::ifstream in(dir + "/mime/globs2");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      // A line reads weight:type:pattern, with optional flags after another colon.
      // "50:image/png:*.png" gives weight 50, type image/png and pattern *.png; lines with fewer
      // than two colons are skipped.
      size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
      if (b == std::string::npos) continue;
      int weight = std::atoi(line.substr(0, a).c_str());
      std::string mime = line.substr(a + 1, b - a - 1);
      std::string rest = line.substr(b + 1);
      size_t c = rest.find(':');
      std::string pattern = rest.substr(0, c);
      // Patterns ignore case unless the flags contain cs, so PHOTO.PNG matches *.png.
      bool caseSensitive = c != std::string::npos && rest.find("cs", c) != std::string::npos;
      if (fnmatch(pattern.c_str(), base.c_str(), caseSensitive ? 0 : FNM_CASEFOLD) != 0) continue;
      // The higher weight wins, and at equal weight the longer pattern: for a .tar.gz file,
      // *.tar.gz beats *.gz.
      if (weight > bestWeight || (weight == bestWeight && pattern.size() > bestLen)) {
        best = mime;
        bestWeight = weight;
        bestLen = pattern.size();
      }
    }
    // A match in one directory settles the type, so a user's own rules win over the system's even
    // when their weight is lower.
    if (bestWeight >= 0) break;
  }
  return best;
}

// Tries names from the most specific to the most general: image/png gives image-png, then any
// names the generic-icons files list for it, then image-x-generic and finally text-x-generic.
// Returns an empty string when no theme has any of them.
std::string IEFindMimeIcon(const std::string& MimeType, int Size) {
  std::vector<std::string> names;
  std::string n = MimeType;
  std::replace(n.begin(), n.end(), '/', '-');
  names.push_back(n);
  auto dirs = DataDirs();
  for (const std::string& dir : dirs) {
    std::ifstream in(dir + "/mime/generic-icons");
    std::string line;
    while (std::getline(in, line))
      if (line.compare(0, MimeType.size() + 1, MimeType + ":") == 0) names.push_back(line.substr(MimeType.size() + 1));
  }
  if (MimeType == "inode/directory") names.push_back("folder");
  names.push_back(MimeType.substr(0, MimeType.find('/')) + "-x-generic");
  names.push_back("text-x-generic");
  const char* env = std::getenv("ORVANTA_ICON_THEME");
  std::vector<std::string> themes;
  // The theme set in the environment goes ahead of the fixed ones, but only within each name.
  if (env && *env) themes.push_back(env);
  for (const char* t : {"Adwaita", "hicolor", "gnome", "breeze", "oxygen", "Tango"}) themes.push_back(t);
  std::vector<int> sizes = {Size, 32, 48, 24, 64, 16, 96, 256};
  // The order of the loops is the order of preference. The name is outermost, so the exact type's
  // icon in any theme and size beats a generic one in the first theme; likewise, another size in
  // one theme beats the wanted size in the next.
  for (const std::string& name : names)
    for (const std::string& theme : themes)
      for (int s : sizes)
        for (const std::string& dir : dirs)
          for (const char* context : {"mimetypes", "places"}) {
            std::string path = dir + "/icons/" + theme + "/" + std::to_string(s) + "x" + std::to_string(s) + "/" + context +
                               "/" + name + ".png";
            if (FileExists(path)) return path;
          }
  return "";
}

void ShellIconToBitmap(const std::string& FileName, TIEBitmap* Bitmap) {
  Bitmap->RemoveAlphaChannel();
  std::string icon = IEFindMimeIcon(IEMimeTypeOfFile(FileName));
  if (!icon.empty()) {
    try {
      TFileStream fs(icon, fmOpenRead | fmShareDenyNone);
      TIOParamsVals p;
      std::atomic<bool> abort{false};
      TIEProgressRec pr;
      // The record needs a flag to point at, as the PNG reader can report failure through it
      // without throwing; both that and an exception lead to the built-in icon.
      pr.Aborting = &abort;
      PngReadImage(&fs, Bitmap, p, false, pr);
      if (!abort.load() && !Bitmap->IsEmpty()) {
        Bitmap->SetPixelFormat(ie24RGB);
        return;
      }
    } catch (const std::exception&) {
      // An unreadable theme file: fall back to the built-in icon.
    }
  }
  // Reached when no theme icon was found or it could not be read. The bitmap is allocated anew
  // there, so what a failed read left behind is replaced.
  BuiltInIcon(Bitmap);
}

namespace {

// Adapts the reader to the front end's hook: the options' NoMask becomes IgnoreAlpha, so no mask
// is built when the caller wants none.
void IcoReadHook(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, const TIEReadOptions& O,
                 TIEMask*& AlphaMask, TIEProgressRec& Progress) {
  IcoReadImage(Stream, Bitmap, IOParams, O.Preview, Progress, AlphaMask, O.NoMask);
}
void CurReadHook(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, const TIEReadOptions& O,
                 TIEMask*& AlphaMask, TIEProgressRec& Progress) {
  CurReadImage(Stream, Bitmap, IOParams, O.Preview, Progress, AlphaMask, O.NoMask);
}
void IcoWriteHook(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, const int32_t* BitCounts,
                  const TIEIcoSize* Sizes, int Count, TIEProgressRec& Progress) {
  // The hook receives the bit counts before the sizes and IcoWriteImage takes them the other way
  // round; keep the order when changing either.
  IcoWriteImage(Stream, Bitmap, IOParams, Progress, Sizes, BitCounts, Count);
}

}  // namespace

// Only assigns the table's entries, so a second call changes nothing. Until it has run, the front
// end cannot reach these functions through IECodecs.
void IERegisterIcoCodec() {
  IECodecs.IcoReadImage = IcoReadHook;
  IECodecs.CurReadImage = CurReadHook;
  IECodecs.IcoWriteImage = IcoWriteHook;
  IECodecs.IcoImageCount = IcoImageCount;
}
