// TIFF reader: the directory walk, the value helpers and the page reader (see tiffilt.h).
//
// Every value read from the file is checked against the stream: an offset or count that does not
// fit reads as a missing tag. The EXIF, GPS and Windows XP tags of a page are handed, as a small
// TIFF block, to the library's one EXIF parser (ieexif), so TIFF pages and JPEG photos fill the
// same fields in the same way.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "imaging/codecs/iecodecutil.h"
#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/tifinternal.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iedefs.h"
#include "imaging/core/iemask.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/core/iesmall.h"
#include "imaging/io/iebytes.h"
#include "imaging/io/ieexif.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/iemarkers.h"
#include "imaging/io/iemetadata.h"
#include "imaging/io/ieparams.h"
#include "imaging/core/iestreams.h"
#include "platform/rtl/streams.h"

namespace {

// Directory chains longer than this end (a guard besides the visited-offset check).
constexpr int kTifReadMaxDirectories = 65536;
// Texts longer than this are not read.
constexpr uint32_t kTifReadMaxText = 0xFFFFF;

bool TifReadAt(TStream* S, int64_t Pos, void* Buf, int64_t Count) {
  if (Pos < 0 || Count < 0 || Pos + Count > S->Size()) return false;
  S->SetPosition(Pos);
  return S->Read(Buf, Count) == Count;
}

// Byte size of the entry's value; 0 for unknown types.
uint64_t TifReadValueBytes(const TTIFFEntry& E) { return uint64_t(TiffTypeSize(E.Type)) * E.Count; }

// Where the value bytes of E are in the stream (-1 when they lie in the entry, -2 when they do not
// fit the stream).
int64_t TifReadValuePos(const TTIFFDirectory& D, const TTIFFEntry& E) {
  const uint64_t bytes = TifReadValueBytes(E);
  if (bytes <= 4) return -1;
  const int64_t pos = D.Base + int64_t(IEGet32(E.Value, D.LittleEndian));
  if (pos < 0 || uint64_t(pos) + bytes > uint64_t(D.Stream->Size())) return -2;
  return pos;
}

// Element Index of a numeric value (SHORT, LONG, BYTE and their signed kinds) read from the
// entry or the file; false when it is not there.
bool TifReadElement(const TTIFFDirectory& D, const TTIFFEntry& E, uint32_t Index, int64_t& Out) {
  if (Index >= E.Count) return false;
  const int size = TiffTypeSize(E.Type);
  if (size == 0 || size > 4) return false;
  uint8_t buf[4];
  const uint8_t* p;
  const int64_t pos = TifReadValuePos(D, E);
  if (pos == -2) return false;
  if (pos == -1) {
    p = E.Value + Index * size;
  } else {
    if (!TifReadAt(D.Stream, pos + int64_t(Index) * size, buf, size)) return false;
    p = buf;
  }
  switch (E.Type) {
    case 1: case 2: case 7: Out = p[0]; return true;
    case 6: Out = int8_t(p[0]); return true;
    case 3: Out = IEGet16(p, D.LittleEndian); return true;
    case 8: Out = int16_t(IEGet16(p, D.LittleEndian)); return true;
    case 4: Out = IEGet32(p, D.LittleEndian); return true;
    case 9: Out = int32_t(IEGet32(p, D.LittleEndian)); return true;
    default: return false;  // FLOAT
  }
}

// The directory reader's bookkeeping of one walk.
struct TTifReadWalk {
  std::set<int64_t> Visited;
};

// The entries the EXIF parser needs from the page directory.
bool TifReadIsExifPageTag(uint16_t Tag) {
  switch (Tag) {
    case 270: case 271: case 272: case 274: case 282: case 283: case 296: case 305: case 306: case 315:
    case 318: case 319: case 529: case 531: case 532: case 18246: case 33432:
    case 40091: case 40092: case 40093: case 40094: case 40095:
      return true;
    default:
      return false;
  }
}

void TifReadPut16(std::vector<uint8_t>& V, size_t At, uint32_t X, bool Le) { IEPut16(V.data() + At, X, Le); }
void TifReadPut32(std::vector<uint8_t>& V, size_t At, uint32_t X, bool Le) { IEPut32(V.data() + At, X, Le); }

// The maker note copied to Block at At (Bytes long) is a directory whose entries point into the
// file: the data of each entry longer than 4 bytes is copied from the file to the end of Block and
// the entry pointed there, so that the note reads from the block alone. Entries whose data lie
// outside the file keep their offsets (the EXIF parser then drops them).
void TifReadMakerNoteData(const TTIFFDirectory& D, std::vector<uint8_t>& Block, size_t At, size_t Bytes) {
  if (Bytes < 2) return;
  const bool le = D.LittleEndian;
  const uint32_t n = IEGet16(Block.data() + At, le);
  if (n > 256 || Bytes < 12 * size_t(n)) return;
  const int64_t fileSize = D.Stream->Size();
  for (uint32_t i = 0; i < n && 2 + 12 * size_t(i) + 12 <= Bytes; ++i) {
    const size_t p = At + 2 + 12 * size_t(i);
    const int unit = TiffTypeSize(IEGet16(Block.data() + p + 2, le));
    const uint64_t size = uint64_t(IEGet32(Block.data() + p + 4, le)) * unit;
    const uint32_t off = IEGet32(Block.data() + p + 8, le);
    if (unit == 0 || size <= 4 || size > (1u << 20) || off == 0 || int64_t(off + size) > fileSize) continue;
    if (Block.size() % 2) Block.push_back(0);
    const size_t dataAt = Block.size();
    Block.resize(dataAt + size);
    if (!TifReadAt(D.Stream, off, Block.data() + dataAt, int64_t(size))) {
      Block.resize(dataAt);
      continue;
    }
    IEPut32(Block.data() + p + 8, uint32_t(dataAt), le);
  }
}

// Appends directory D's entries (those Keep accepts) to Block as a directory of a TIFF held in
// memory, values copied in the file's byte order; returns the directory's offset in Block.
// The EXIF and GPS pointers of the page are filled by the caller (their entries come out as 0).
template <class TKeep>
uint32_t TifReadAppendDir(const TTIFFDirectory& D, std::vector<uint8_t>& Block, TKeep Keep,
                          std::vector<std::pair<uint16_t, size_t>>* PointerSlots) {
  std::vector<const TTIFFEntry*> es;
  for (const TTIFFEntry& e : D.Entries)
    if (Keep(e.Tag) && TiffTypeSize(e.Type) != 0 && TifReadValueBytes(e) <= (1u << 20)) es.push_back(&e);
  if (Block.size() % 2) Block.push_back(0);
  const size_t at = Block.size();
  const bool le = D.LittleEndian;
  Block.resize(at + 2 + es.size() * 12 + 4, 0);
  TifReadPut16(Block, at, uint32_t(es.size()), le);
  for (size_t i = 0; i < es.size(); ++i) {
    const TTIFFEntry& e = *es[i];
    const size_t p = at + 2 + i * 12;
    TifReadPut16(Block, p, e.Tag, le);
    TifReadPut16(Block, p + 2, e.Type, le);
    TifReadPut32(Block, p + 4, e.Count, le);
    if (e.Tag == 34665 || e.Tag == 34853) {
      if (PointerSlots != nullptr) PointerSlots->push_back({e.Tag, p + 8});
      continue;
    }
    const int64_t pos = TifReadValuePos(D, e);
    if (pos == -1) {
      std::memcpy(Block.data() + p + 8, e.Value, 4);
    } else if (pos >= 0) {
      const uint64_t bytes = TifReadValueBytes(e);
      if (Block.size() % 2) Block.push_back(0);
      const size_t dataAt = Block.size();
      Block.resize(dataAt + bytes);
      if (!TifReadAt(D.Stream, pos, Block.data() + dataAt, int64_t(bytes))) {
        Block.resize(dataAt);
        TifReadPut32(Block, p + 4, 0, le);  // unreadable: no values
      } else {
        TifReadPut32(Block, p + 8, uint32_t(dataAt), le);
        if (e.Tag == 37500) TifReadMakerNoteData(D, Block, dataAt, size_t(bytes));
      }
    } else {
      TifReadPut32(Block, p + 4, 0, le);
    }
  }
  return uint32_t(at);
}

// The page's EXIF side as a TIFF block: the page tags of EXIF, then the EXIF and GPS directories.
std::vector<uint8_t> TifReadExifBlock(const TTIFFDirectory& Page, const TTIFFDirectory* Exif,
                                      const TTIFFDirectory* Gps) {
  std::vector<uint8_t> block = {uint8_t(Page.LittleEndian ? 'I' : 'M'), uint8_t(Page.LittleEndian ? 'I' : 'M'), 0,
                                0, 0, 0, 0, 0};
  IEPut16(block.data() + 2, 42, Page.LittleEndian);
  IEPut32(block.data() + 4, 8, Page.LittleEndian);
  std::vector<std::pair<uint16_t, size_t>> slots;
  TifReadAppendDir(Page, block, [&](uint16_t t) {
    return TifReadIsExifPageTag(t) || (t == 34665 && Exif != nullptr) || (t == 34853 && Gps != nullptr);
  }, &slots);
  for (auto& s : slots) {
    const TTIFFDirectory* sub = s.first == 34665 ? Exif : Gps;
    const uint32_t off = TifReadAppendDir(*sub, block, [](uint16_t) { return true; }, nullptr);
    IEPut32(block.data() + s.second, off, Page.LittleEndian);
  }
  return block;
}

int TifReadCompressionParam(int C, int T4) {
  switch (C) {
    case 1: return 0;
    case 2: return 1;
    case 3: return (T4 & 1) ? 3 : 2;
    case 4: return 4;
    case 5: return 5;
    case 6: return 6;
    case 7: return 7;
    case 32773: return 8;
    case 32946: return 9;
    case 8: return 10;
    default: return 11;
  }
}

// What each coding of strips and tiles can expand a byte of coded data to, at most, in bytes of
// samples (so that no page its coding can honestly hold is refused):
//  - none: the samples themselves, taken sixteen times over (a file cut short, to as little as a
//    sixteenth, shows the rows it has and black below);
//  - PackBits: a two-byte run packet gives 128 bytes, 64 a byte;
//  - LZW: a string is at most one byte longer than the code before it, so the k-th code after a
//    Clear gives at most k bytes; the 3,837 codes until the table is full (253 of 9 bits, 512 of
//    10, 1,024 of 11, the rest of 12, and the Clear) give 7,363,203 bytes from 5,406 bytes:
//    1,362 a byte, taken as 1,365 (the decoder refuses a table that fills up without a Clear);
//  - deflate: a match of 258 bytes coded in two one-bit codes, 1,032 a byte;
//  - JPEG: a Huffman code of at least a bit for each 8 x 8 block of the finest component, 512
//    pixels a byte (arithmetic coding is not in TIFF's JPEG);
//  - the fax codings, one bit: a Group 4 or two-dimensional row identical to the one above is a
//    single one-bit code, so a byte holds eight rows; a modified Huffman row of many thousand
//    pixels needs a 12-bit code for each 2,560 of them. In bytes of 1-bit samples, the row's
//    width (at least 256).
constexpr double kTifReadUncompressedOver = 16;
constexpr double kTifReadPackBitsPerByte = 64;
constexpr double kTifReadLzwPerByte = 1365;
constexpr double kTifReadDeflatePerByte = 1032;
constexpr double kTifReadJpegPixelsPerByte = 512;

// The bits of one pixel of the page's samples.
double TifReadBitsPerPixel(const TTIFFVars& V) {
  return std::max(1.0, double(V.BitsPerSample) * double(std::max(V.SamplesPerPixel, 1)));
}

// The most bytes of samples a byte of the page's strips or tiles gives in its coding (above).
double TifReadSampleBytesPerByte(const TTIFFVars& V) {
  switch (V.Compression) {
    case 1: return kTifReadUncompressedOver;
    case 32773: return kTifReadPackBitsPerByte;
    case 5: return kTifReadLzwPerByte;
    case 8:
    case 32946: return kTifReadDeflatePerByte;
    case 6:
    case 7: return kTifReadJpegPixelsPerByte * TifReadBitsPerPixel(V) / 8;
    case 2:
    case 3:
    case 4: {
      const int64_t row = V.TileWidth > 0 ? V.TileWidth : V.ImageWidth;
      return double(std::max<int64_t>(row, 256));
    }
    default: return 65536;  // a coding no decoder here reads: nothing is built
  }
}

// The most pixels a byte of the page's strips or tiles gives in its coding.
double TifReadPixelsPerByte(const TTIFFVars& V) { return TifReadSampleBytesPerByte(V) * 8 / TifReadBitsPerPixel(V); }

// Declares the page to the read budget: its pixels at the bitmap's bytes (and the alpha mask's),
// backed by its strips or tiles in the file, of a coding of at most PixelsPerByte pixels a byte.
// Pages that share strips are bounded by those bytes once. False when the budget refuses.
bool TifReadWithinBudget(const TTIFFVars& V, TIEPixelFormat Format, double PixelsPerByte, const TIEReadRows& Rows) {
  const int64_t size = V.Stream->Size();
  const bool tiles = (V.TileWidth > 0 || V.TileLength > 0) && !V.TileOffsets.empty();
  const std::vector<int32_t>& offsets = tiles ? V.TileOffsets : V.StripOffsets;
  const std::vector<int32_t>& counts = tiles ? V.TileByteCounts : V.StripByteCounts;
  int64_t coded = 0;
  for (size_t i = 0; i < std::min(offsets.size(), counts.size()); ++i) {
    const int64_t at = V.Base + uint32_t(offsets[i]);
    const int64_t n = std::min<int64_t>(uint32_t(counts[i]), size - at);
    if (at < 0 || at >= size || n <= 0) continue;
    coded += n;
    TIEReadBudget::AddCoded(at, n);
  }
  const double perPixel = IEBitsPerPixel[Format] / 8.0 + (V.AlphaMask != nullptr ? 1 : 0);
  // Reduced into a box: the box's picture and its rows, a band of a strip's (or a row of
  // tiles') rows with their alpha, and the strip's data.
  int64_t strip = 0;
  for (size_t i = 0; i < counts.size(); ++i) strip = std::max<int64_t>(strip, uint32_t(counts[i]));
  const int bandRows = tiles ? std::max(1, V.TileLength) : std::max(1, std::min(V.RowsPerStrip, V.ImageLength));
  const double band = double(bandRows) * ((double(V.ImageWidth) * IEBitsPerPixel[Format] + 7) / 8 +
                                          (V.AlphaMask != nullptr ? V.ImageWidth : 0));
  return TIEReadBudget::Admit("TIFF page", V.ImageWidth, V.ImageLength,
                              Rows.BytesPerPixel(perPixel, band + double(std::min(strip, size))), -1, coded,
                              PixelsPerByte);
}

// An old-style JPEG page without strip byte counts: one JPEG stream, at the interchange format's
// offset (or the first strip's), read to its end marker.
void TifReadOldJpegWhole(TTIFFVars& V, TIEBitmap* Bitmap, TIEProgressRec& Progress) {
  TStream* s = V.Stream;
  const int64_t size = s->Size();
  int64_t start = V.Base + V.JpegIFOffset;
  if (V.JpegIFOffset == 0 && !V.StripOffsets.empty()) start = V.Base + uint32_t(V.StripOffsets[0]);
  if (start < 0 || start >= size) return Progress.Abort();
  s->SetPosition(start);
  const int32_t len = JpegFindEnd(s);
  if (len <= 0 || start + len > size) return Progress.Abort();
  std::vector<uint8_t> data(static_cast<size_t>(len));
  if (!TifReadAt(s, start, data.data(), len)) return Progress.Abort();
  TIEMemStream ms(data.data(), len);
  TIOParamsVals p(nullptr);
  // The JPEG reader declares its frame against the copy's bytes: they are the file's from start.
  const TIEReadBudget::TWindow window(start);
  JpegReadImage(&ms, nullptr, Bitmap, p, Progress, false, false, false, true, false, false, -1, false);
}

// The page is built from its JPEG-coded strips (and the interchange block, which may hold the
// whole stream the strips point into): at most a Huffman-coded JPEG's pixels per byte of them.
bool TifReadOldJpegWithinBudget(const TTIFFVars& V) {
  const int64_t size = V.Stream->Size();
  if (V.JpegIFLength > 0) {
    const int64_t at = V.Base + uint32_t(V.JpegIFOffset);
    if (at >= 0 && at < size) TIEReadBudget::AddCoded(at, std::min<int64_t>(V.JpegIFLength, size - at));
  }
  const TIEReadRows whole(TIEReadBox{}, V.ImageWidth, V.ImageLength, ie24RGB, false);
  return TifReadWithinBudget(V, ie24RGB, kTifReadJpegPixelsPerByte, whole);
}

// Strip I as a JPEG stream of its own: the interchange block (the tables), for a strip after
// the first the first strip's leading segment, then the strip's bytes; empty when none is there.
std::vector<uint8_t> TifReadOldJpegStripStream(const TTIFFVars& V, int I) {
  TStream* s = V.Stream;
  const int64_t size = s->Size();
  std::vector<uint8_t> data;
  auto append = [&](int64_t pos, int64_t n) {
    if (n <= 0 || pos < 0 || pos >= size) return;
    n = std::min(n, size - pos);
    const size_t at = data.size();
    data.resize(at + size_t(n));
    if (!TifReadAt(s, pos, data.data() + at, n)) data.resize(at);
  };
  if (V.JpegIFLength > 0) append(V.Base + uint32_t(V.JpegIFOffset), V.JpegIFLength);
  if (I > 0) {
    uint8_t h[4];
    const int64_t p0 = V.Base + uint32_t(V.StripOffsets[0]);
    if (TifReadAt(s, p0, h, 4)) append(p0, int64_t((h[2] << 8) | h[3]) + 2);
  }
  append(V.Base + uint32_t(V.StripOffsets[I]), uint32_t(V.StripByteCounts[I]));
  return data;
}

// Decodes strip I of Strips (its stream Data) into the page from row Rps x I. A strip of several
// that fails before half its rows aborts the page; a single strip that reached more than half
// its rows is kept, its abort taken back.
void TifReadOldJpegStrip(TTIFFVars& V, TIEBitmap* Bitmap, TIEProgressRec& Progress, int I, int Strips, int Rps,
                         std::vector<uint8_t>& Data) {
  const int64_t size = V.Stream->Size();
  TIEMemStream ms(Data.data(), int64_t(Data.size()));
  // The copy ends with the strip's bytes: the JPEG reader's declaration is placed on them.
  const int64_t stripAt = V.Base + uint32_t(V.StripOffsets[I]);
  const int64_t stripEnd =
      stripAt >= 0 && stripAt < size ? stripAt + std::min<int64_t>(uint32_t(V.StripByteCounts[I]), size - stripAt) : 0;
  const TIEReadBudget::TWindow window(std::max<int64_t>(0, stripEnd - int64_t(Data.size())));
  TIEBitmap tmp;
  TIOParamsVals p(nullptr);
  std::atomic<bool> localAbort{false};
  TIEProgressRec rec;
  rec.Aborting = Strips == 1 ? Progress.Aborting : &localAbort;
  if (Strips == 1) rec = Progress;
  const int rows = JpegReadImage(&ms, nullptr, &tmp, p, rec, false, false, false, true, false, false, Rps, false);
  if (Strips > 1 && localAbort.load() && rows <= Rps / 2) Progress.Abort();
  if (Strips == 1 && Progress.IsAborting() && rows > Rps / 2 && Progress.Aborting != nullptr)
    Progress.Aborting->store(false);
  if (tmp.IsEmpty()) return;
  const int h = std::min(tmp.Height(), V.ImageLength - Rps * I);
  const int w = std::min(tmp.Width(), V.ImageWidth);
  if (h <= 0 || w <= 0) return;
  if (tmp.PixelFormat() != ie24RGB) tmp.SetPixelFormat(ie24RGB);
  tmp.CopyRectTo(Bitmap, 0, 0, 0, Rps * I, w, h);
}

// Old-style JPEG page (compression 6): one stream, or a stream per strip decoded into its rows.
void TifReadOldJpeg(TTIFFVars& V, TIEBitmap* Bitmap, TIEProgressRec& Progress) {
  if (V.StripByteCounts.empty()) return TifReadOldJpegWhole(V, Bitmap, Progress);
  if (!TifReadOldJpegWithinBudget(V)) return Progress.Abort();
  if (!Bitmap->Allocate(V.ImageWidth, V.ImageLength, ie24RGB)) return Progress.Abort();
  for (int y = 0; y < V.ImageLength; ++y) std::memset(Bitmap->Scanline(y), 0, size_t(Bitmap->RowLen()));
  const int strips = int(std::min(V.StripOffsets.size(), V.StripByteCounts.size()));
  const int rps = std::max(1, std::min(V.RowsPerStrip, V.ImageLength));
  for (int i = 0; i < strips; ++i) {
    std::vector<uint8_t> data = TifReadOldJpegStripStream(V, i);
    if (data.empty()) continue;
    TifReadOldJpegStrip(V, Bitmap, Progress, i, strips, rps, data);
    if (strips > 1) {
      Progress.Val = i + 1;
      Progress.Per = 100.0 / strips;
      Progress.Report();
    }
    if (Progress.IsAborting()) return;
  }
}

}  // namespace

int TiffTypeSize(int Type) {
  static const int sizes[13] = {1, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return Type >= 0 && Type <= 12 ? sizes[Type] : 0;
}

bool TiffReadDirectory(int Index, int64_t FirstOffset, TTIFFDirectory& Dir, int& Count) {
  Count = 0;
  Dir.Entries.clear();
  TStream* s = Dir.Stream;
  const int64_t size = s->Size();
  const bool le = Dir.LittleEndian;
  bool loaded = false;
  TTifReadWalk walk;
  int64_t off = FirstOffset;
  while (off > 0 && Count < kTifReadMaxDirectories) {
    if (!walk.Visited.insert(off).second) break;  // a loop of any length ends here
    uint8_t b2[2];
    if (!TifReadAt(s, Dir.Base + off, b2, 2)) break;
    const uint16_t n = IEGet16(b2, le);
    if (n == 0) break;
    const int64_t tableAt = Dir.Base + off + 2;
    if (Count == Index) {
      // the entries that lie inside the stream
      const int64_t fit = std::min<int64_t>(n, std::max<int64_t>(0, (size - tableAt) / 12));
      std::vector<uint8_t> raw(static_cast<size_t>(fit) * 12);
      if (fit > 0 && !TifReadAt(s, tableAt, raw.data(), fit * 12)) break;
      Dir.Entries.resize(static_cast<size_t>(fit));
      for (int64_t i = 0; i < fit; ++i) {
        const uint8_t* p = raw.data() + i * 12;
        TTIFFEntry& e = Dir.Entries[static_cast<size_t>(i)];
        e.Tag = IEGet16(p, le);
        e.Type = IEGet16(p + 2, le);
        e.Count = IEGet32(p + 4, le);
        std::memcpy(e.Value, p + 8, 4);
      }
      loaded = true;
    }
    const int64_t linkAt = tableAt + int64_t(n) * 12;
    uint8_t b4[4];
    if (linkAt >= size || !TifReadAt(s, linkAt, b4, 4)) break;
    ++Count;
    const uint32_t next = IEGet32(b4, le);
    if (next == 0 || int64_t(next) == off || int32_t(next) < 0 || next < 8 || Dir.Base + next >= size) break;
    off = next;
  }
  return loaded;
}

int TiffFindTag(const TTIFFDirectory& Dir, int Tag) {
  for (size_t i = 0; i < Dir.Entries.size(); ++i)
    if (Dir.Entries[i].Tag == Tag) return static_cast<int>(i);
  return -1;
}

int32_t TiffGetInt(const TTIFFDirectory& Dir, int Tag, int32_t Default) {
  const int i = TiffFindTag(Dir, Tag);
  if (i < 0) return Default;
  const TTIFFEntry& e = Dir.Entries[i];
  switch (TiffTypeSize(e.Type)) {
    case 1: return e.Value[0];
    case 2: return e.Type == 8 ? int16_t(IEGet16(e.Value, Dir.LittleEndian)) : IEGet16(e.Value, Dir.LittleEndian);
    default: return int32_t(IEGet32(e.Value, Dir.LittleEndian));
  }
}

int32_t TiffGetIntAt(const TTIFFDirectory& Dir, int Tag, int Index, int32_t Default) {
  const int i = TiffFindTag(Dir, Tag);
  if (i < 0 || Index < 0) return Default;
  const TTIFFEntry& e = Dir.Entries[i];
  if (e.Type != 3 && e.Type != 4) return Default;
  int64_t v;
  return TifReadElement(Dir, e, uint32_t(Index), v) ? int32_t(v) : Default;
}

std::vector<int32_t> TiffGetIntArray(const TTIFFDirectory& Dir, int Tag) {
  std::vector<int32_t> out;
  const int i = TiffFindTag(Dir, Tag);
  if (i < 0) return out;
  const TTIFFEntry& e = Dir.Entries[i];
  const int size = TiffTypeSize(e.Type);
  if (size == 0 || size > 4 || e.Type == 11) return out;
  const int64_t pos = TifReadValuePos(Dir, e);
  if (pos == -2) return out;  // more values than the file holds
  std::vector<uint8_t> raw;
  const uint8_t* p = e.Value;
  if (pos >= 0) {
    raw.resize(static_cast<size_t>(TifReadValueBytes(e)));
    if (!TifReadAt(Dir.Stream, pos, raw.data(), int64_t(raw.size()))) return out;
    p = raw.data();
  }
  out.resize(e.Count);
  for (uint32_t k = 0; k < e.Count; ++k) {
    const uint8_t* q = p + size_t(k) * size;
    switch (e.Type) {
      case 3: case 8: out[k] = IEGet16(q, Dir.LittleEndian); break;
      case 4: case 9: out[k] = int32_t(IEGet32(q, Dir.LittleEndian)); break;
      default: out[k] = q[0]; break;
    }
  }
  return out;
}

double TiffGetRationalAt(const TTIFFDirectory& Dir, int Tag, int Index) {
  const int i = TiffFindTag(Dir, Tag);
  if (i < 0 || Index < 0) return 0;
  const TTIFFEntry& e = Dir.Entries[i];
  if ((e.Type != 5 && e.Type != 10) || uint32_t(Index) >= e.Count) return 0;
  const int64_t pos = TifReadValuePos(Dir, e);
  uint8_t b[8];
  if (pos < 0 || !TifReadAt(Dir.Stream, pos + int64_t(Index) * 8, b, 8)) return 0;
  if (e.Type == 10) {
    const int32_t n = int32_t(IEGet32(b, Dir.LittleEndian)), d = int32_t(IEGet32(b + 4, Dir.LittleEndian));
    return double(n) / (d == 0 ? 1 : d);
  }
  const uint32_t n = IEGet32(b, Dir.LittleEndian), d = IEGet32(b + 4, Dir.LittleEndian);
  return double(n) / (d == 0 ? 1 : d);
}

double TiffGetRational(const TTIFFDirectory& Dir, int Tag) { return TiffGetRationalAt(Dir, Tag, 0); }

std::vector<uint8_t> TiffGetRawBytes(const TTIFFDirectory& Dir, int Tag) {
  std::vector<uint8_t> out;
  const int i = TiffFindTag(Dir, Tag);
  if (i < 0) return out;
  const TTIFFEntry& e = Dir.Entries[i];
  const int64_t pos = TifReadValuePos(Dir, e);
  if (pos == -2) return out;
  const uint64_t bytes = TifReadValueBytes(e);
  if (pos == -1) return std::vector<uint8_t>(e.Value, e.Value + bytes);
  out.resize(static_cast<size_t>(bytes));
  if (!TifReadAt(Dir.Stream, pos, out.data(), int64_t(bytes))) out.clear();
  return out;
}

std::string TiffGetInlineString(const TTIFFDirectory& Dir, int Tag) {
  const int i = TiffFindTag(Dir, Tag);
  if (i < 0) return {};
  const TTIFFEntry& e = Dir.Entries[i];
  if (e.Count < 1 || e.Count > 4) return {};
  return std::string(reinterpret_cast<const char*>(e.Value), e.Count);
}

std::string TiffGetString(const TTIFFDirectory& Dir, int Tag) {
  const int i = TiffFindTag(Dir, Tag);
  if (i < 0) return {};
  const TTIFFEntry& e = Dir.Entries[i];
  if (e.Count > kTifReadMaxText) return {};
  if (e.Count <= 4) {
    std::string s = TiffGetInlineString(Dir, Tag);
    if (size_t z = s.find('\0'); z != std::string::npos) s.resize(z);
    return s;
  }
  std::vector<uint8_t> b = TiffGetRawBytes(Dir, Tag);
  std::string s(b.begin(), b.end());
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

std::string TiffVersionToString(const std::string& Bytes) {
  std::string out;
  for (size_t i = 0; i < Bytes.size(); ++i) {
    if (i) out += '.';
    out += std::to_string(static_cast<uint8_t>(Bytes[i]));
  }
  return out;
}

namespace {

// The page being read: its directory and the EXIF and GPS directories it points at.
struct TTifReadPage {
  TTIFFDirectory Dir;
  std::unique_ptr<TTIFFDirectory> Exif, Gps;
};

// The header, the directory of the page asked for (or of its sub-image), and the page's EXIF and
// GPS directories. False (the abort flag set) when the stream is not a TIFF or has no such page.
// Whether the TIFF at Base is a DNG (the stream's position kept). A DNG is a camera file, read
// by the camera RAW reader: its first directory is a preview or the sensor's samples, and read
// as a TIFF it would give that preview, or an almost black picture, as the photo.
bool TifReadIsDng(TStream* Stream, int64_t Base) {
  const int64_t at = Stream->Position();
  Stream->SetPosition(Base);
  const bool dng = TiffIsDng(Stream);
  Stream->SetPosition(at);
  return dng;
}

bool TifReadOpenPage(TStream* Stream, int64_t Base, TIOParamsVals& P, int& PageCount, TTifReadPage& G,
                     TIEProgressRec& Progress) {
  uint8_t head[8];
  bool le = true;
  if (!TifReadAt(Stream, Base, head, 8)) return Progress.Abort(), false;
  if (head[0] == 'M' && head[1] == 'M') le = false;
  else if (head[0] != 'I' || head[1] != 'I') return Progress.Abort(), false;
  const uint32_t first = IEGet32(head + 4, le);
  if (first == 0) return Progress.Abort(), false;
  TTIFFDirectory& page = G.Dir;
  page.LittleEndian = le;
  page.Stream = Stream;
  page.Base = Base;
  if (!TiffReadDirectory(P.TIFF_ImageIndex, first, page, PageCount)) {
    P.SetImageCount(PageCount);
    return Progress.Abort(), false;
  }
  if (P.TIFF_SubIndex >= 0) {
    const int32_t k = TiffGetIntAt(page, 330, P.TIFF_SubIndex, 0);
    if (k > 0) {
      TTIFFDirectory sub = page;
      int n;
      if (TiffReadDirectory(0, uint32_t(k), sub, n)) page.Entries = std::move(sub.Entries);
    }
  }
  for (int tag : {34665, 34853}) {
    const int32_t off = TiffGetInt(page, tag, 0);
    if (off <= 0) continue;
    auto d = std::make_unique<TTIFFDirectory>(page);
    int n;
    if (!TiffReadDirectory(0, uint32_t(off), *d, n)) continue;
    (tag == 34665 ? G.Exif : G.Gps) = std::move(d);
  }
  return true;
}

// The page's size and sample layout. False when the samples differ in depth.
bool TifReadLayout(const TTIFFDirectory& page, TTIFFVars& V) {
  V.ImageWidth = TiffGetInt(page, 256, 0);
  V.ImageLength = TiffGetInt(page, 257, 0);
  V.SamplesPerPixel = TiffGetInt(page, 277, 1);
  if (TiffFindTag(page, 258) < 0) {
    V.BitsPerSample = 1;
  } else {
    std::vector<int32_t> bits = TiffGetIntArray(page, 258);
    if (bits.empty()) return false;
    for (int32_t b : bits)
      if (b != bits[0]) return false;
    V.BitsPerSample = bits[0];
  }
  V.RowsPerStrip = TiffGetInt(page, 278, V.ImageLength);
  if (V.RowsPerStrip == -1 || V.RowsPerStrip <= 0) V.RowsPerStrip = V.ImageLength;
  V.TileWidth = TiffGetInt(page, 322, -1);
  V.TileLength = TiffGetInt(page, 323, -1);
  if (V.GetTile != -1 && V.TileWidth > 0 && V.TileLength > 0) {
    V.ImageWidth = V.TileWidth;
    V.ImageLength = V.TileLength;
  }
  return true;
}

// The rest of the page's decoding fields and its colour map.
void TifReadCodingFields(const TTIFFDirectory& page, TTIFFVars& V) {
  V.Photometric = uint16_t(TiffGetInt(page, 262, 2));
  V.PlanarConfig = uint16_t(TiffGetInt(page, 284, 1));
  V.Orientation = uint16_t(TiffGetInt(page, 274, 1));
  V.Compression = uint16_t(TiffGetInt(page, 259, 1));
  V.StripOffsets = TiffGetIntArray(page, 273);
  V.StripByteCounts = TiffGetIntArray(page, 279);
  V.TileOffsets = TiffGetIntArray(page, 324);
  V.TileByteCounts = TiffGetIntArray(page, 325);
  V.ResolutionUnit = TiffGetInt(page, 296, 2);
  V.XResolution = TiffGetRational(page, 282);
  V.YResolution = TiffGetRational(page, 283);
  V.Predictor = TiffGetInt(page, 317, 1);
  V.SampleFormat = TiffGetIntAt(page, 339, 0, 1);
  V.JpegTables = TiffGetRawBytes(page, 347);
  V.T4Options = TiffGetInt(page, 292, 0);
  V.FillOrder = TiffGetInt(page, 266, 1);
  V.XPosition = TiffGetRational(page, 286);
  V.YPosition = TiffGetRational(page, 287);
  V.Software = TiffGetString(page, 305);
  V.YCbCrSubH = TiffGetIntAt(page, 530, 0, 0);
  V.YCbCrSubV = TiffGetIntAt(page, 530, 1, 0);
  if (V.YCbCrSubH == 0) V.YCbCrSubH = 2;
  if (V.YCbCrSubV == 0) V.YCbCrSubV = 2;
  V.JpegProcess = TiffGetInt(page, 512, 0);
  V.JpegIFOffset = TiffGetInt(page, 513, 0);
  V.JpegIFLength = TiffGetInt(page, 514, 0);
  V.ExtraSample0 = TiffGetIntAt(page, 338, 0, 0);
  V.ExtraSamples = TiffGetIntArray(page, 338);
  if (V.ExtraSamples.size() > 10) V.ExtraSamples.resize(10);
  if (V.SamplesPerPixel == 1 && V.BitsPerSample == 1 && V.Compression >= 1 && V.Compression <= 4 &&
      V.Photometric == 2)
    V.Photometric = 0;

  if (TiffFindTag(page, 320) < 0 || V.BitsPerSample < 1 || V.BitsPerSample > 16) return;
  const int n = 1 << V.BitsPerSample;
  std::vector<int32_t> m = TiffGetIntArray(page, 320);
  if (m.size() < size_t(3) * n) return;
  const int32_t top = *std::max_element(m.begin(), m.begin() + 3 * n);
  const int shift = top < 256 ? 0 : 8;
  V.ColorMap.resize(size_t(n));
  for (int i = 0; i < n; ++i)
    V.ColorMap[size_t(i)] = TIERGBPixel{uint8_t(m[size_t(2 * n + i)] >> shift), uint8_t(m[size_t(n + i)] >> shift),
                                        uint8_t(m[size_t(i)] >> shift)};
}

// The IPTC, XMP, annotation and ICC blocks of the page.
void TifReadMetadataBlocks(const TTIFFDirectory& page, TIOParamsVals& P) {
  if (P.IPTC_Info != nullptr) {
    P.IPTC_Info->Clear();
    std::vector<uint8_t> b = TiffGetRawBytes(page, 33723);
    if (!b.empty()) P.IPTC_Info->LoadFromStandardBuffer(b.data(), int(b.size()));
  }
  P.XMP_Info.clear();
  const int i = TiffFindTag(page, 700);
  if (i >= 0 && (page.Entries[i].Type == 1 || page.Entries[i].Type == 7)) {
    std::vector<uint8_t> b = TiffGetRawBytes(page, 700);
    P.XMP_Info.assign(b.begin(), b.end());
  }
  if (std::vector<uint8_t> b = TiffGetRawBytes(page, 32932); !b.empty())
    P.GetImagingAnnot()->LoadFromStandardBuffer(b.data(), int(b.size()));
  if (std::vector<uint8_t> b = TiffGetRawBytes(page, 34675); !b.empty())
    P.GetInputICCProfile()->LoadFromBuffer(b.data(), int(b.size()));
}

// The parameters of the page: layout, page fields, EXIF, colour map.
void TifReadParams(const TTifReadPage& G, const TTIFFVars& V, int PageCount, TIOParamsVals& P) {
  const TTIFFDirectory& page = G.Dir;
  P.BitsPerSample = V.BitsPerSample;
  P.SamplesPerPixel = V.SamplesPerPixel;
  P.Width = P.OriginalWidth = V.ImageWidth;
  P.Height = P.OriginalHeight = V.ImageLength;
  P.TIFF_ByteOrder = V.LittleEndian ? 1 : 0;
  P.SetImageCount(PageCount);
  P.TIFF_ImageCount = PageCount;
  P.SetTIFF_Orientation(V.Orientation);
  P.SetEXIF_Orientation(V.Orientation);
  P.TIFF_Compression = uint8_t(TifReadCompressionParam(V.Compression, V.T4Options));
  if (V.Photometric <= 6) P.TIFF_PhotometInterpret = uint8_t(V.Photometric);
  else if (V.Photometric == 8) P.TIFF_PhotometInterpret = 7;
  P.TIFF_PlanarConf = V.PlanarConfig;
  P.TIFF_DocumentName = TiffGetString(page, 269);
  P.TIFF_ImageDescription = TiffGetString(page, 270);
  P.TIFF_PageName = TiffGetString(page, 285);
  P.TIFF_PageNumber = TiffGetIntAt(page, 297, 0, 0);
  P.TIFF_PageCount = TiffGetIntAt(page, 297, 1, 0);
  P.TIFF_FillOrder = V.FillOrder;
  // the EXIF, GPS and XP fields through the library's EXIF parser
  P.ResetEXIF();
  std::vector<uint8_t> block = TifReadExifBlock(page, G.Exif.get(), G.Gps.get());
  IELoadEXIFFromTIFFBlock(block.data(), int(block.size()), &P);
  P.EXIF_HasEXIFData = G.Exif != nullptr;
  P.SetEXIF_Orientation(V.Orientation);
  if (!V.ColorMap.empty()) P.SetColorMap(V.ColorMap.data(), int32_t(V.ColorMap.size()));
  else P.SetColorMap(nullptr, 0);
}

// Resolution and position, in inches.
void TifReadResolution(const TTIFFVars& V, TIOParamsVals& P) {
  const double factor = V.ResolutionUnit == 3 ? 2.54 : 1.0;
  const double dx = V.XResolution * factor, dy = V.YResolution * factor;
  auto toDpi = [](double d, int32_t def) {
    if (!(d >= 0.5 && d < 2147483647.0)) return def;
    return int32_t(std::lround(d));
  };
  P.SetEXIF_XResolution(dx);
  P.SetEXIF_YResolution(dy);
  P.SetDpiX(toDpi(dx, IEDefaultDpiX));
  P.SetDpiY(toDpi(dy, IEDefaultDpiY));
  auto toPos = [](double d) { return d > -2147483647.0 && d < 2147483647.0 ? int32_t(d) : 0; };
  P.TIFF_XPos = toPos(V.XPosition * factor);
  P.TIFF_YPos = toPos(V.YPosition * factor);
}

// Whether the page can be decoded: its size against the stream and the thumbnail limit, and its
// sample layout. Sample layouts no decoder handles, and pages (or tiles) whose decompressed size
// no compression could reach from the bytes the file holds, are refused before any allocation.
bool TifReadDecodable(const TTIFFVars& V, TStream* Stream, bool ThumbnailMode) {
  if (ThumbnailMode && (V.ImageWidth > 400 || V.ImageLength > 400)) return false;
  if (V.ImageWidth <= 0 || V.ImageLength <= 0) return false;
  if (!IECodingCanHold(V.ImageWidth, V.ImageLength, Stream->Size(), TifReadPixelsPerByte(V))) return false;
  const int64_t limit = std::min<int64_t>(
      int64_t(1) << 32, static_cast<int64_t>(double(Stream->Size() + 1024) * TifReadSampleBytesPerByte(V)));
  auto bytes = [&](int64_t W, int64_t H) { return (W * V.SamplesPerPixel * V.BitsPerSample + 7) / 8 * H; };
  // floating-point samples are read at 32 and 64 bits, without the floating-point predictor
  const bool wideFloat = V.SampleFormat == 3 && (V.BitsPerSample == 32 || V.BitsPerSample == 64);
  if (V.SampleFormat == 3 && (!wideFloat || V.Predictor == 3)) return false;
  return !(V.BitsPerSample < 1 || (V.BitsPerSample > 32 && !wideFloat) || V.SamplesPerPixel < 1 ||
           V.SamplesPerPixel > 64 || bytes(V.ImageWidth, V.ImageLength) > limit ||
           (V.TileWidth > 0 && V.TileLength > 0 && bytes(V.TileWidth, V.TileLength) > limit));
}

// The bitmap's format for the page's samples: the native one when asked for and there is one.
TIEPixelFormat TifReadPixelFormat(const TTIFFVars& V, bool Native) {
  const int b = V.BitsPerSample, s = V.SamplesPerPixel, ph = V.Photometric;
  if (b == 1 && s == 1 && (ph != 3 || TiffBlackAndWhitePalette(V))) return ie1g;
  if (!Native) return ie24RGB;
  if (b == 8 && s == 1 && ph == 3) return ie8p;
  if (b == 8 && s == 1 && (ph == 0 || ph == 1)) return ie8g;
  if (b == 16 && s == 1 && (ph == 0 || ph == 1)) return ie16g;
  if (b == 8 && s > 3 && ph == 5) return ieCMYK;
  if (b == 16 && s == 4 && ph == 5) return ieCMYK;
  if (b == 16 && s == 3 && ph == 2) return ieRGB48;
  return ie24RGB;
}

// The alpha mask: made when the caller passes one or the page has an alpha sample (then filled
// by the decoders, unless alpha is ignored); its pixels are allocated once the page is admitted
// (TifReadMaskPixels).
void TifReadAlphaMask(TTIFFVars& V, bool IgnoreAlpha, TIEMask*& AlphaMask) {
  const bool hasAlpha = !IgnoreAlpha && ((V.SamplesPerPixel == 4 && V.ExtraSample0 == 2) ||
                                         (V.SamplesPerPixel > 3 && !V.ExtraSamples.empty()) ||
                                         (V.SamplesPerPixel == 2 && V.BitsPerSample == 8) ||
                                         (V.SamplesPerPixel == 4 && V.Photometric == 2));
  if (!hasAlpha && AlphaMask == nullptr) return;
  if (AlphaMask == nullptr) AlphaMask = new TIEMask();
  if (hasAlpha) V.AlphaMask = AlphaMask;
}

// The mask's pixels, W x H, opaque.
void TifReadMaskPixels(TIEMask* AlphaMask, int W, int H) {
  if (AlphaMask == nullptr) return;
  AlphaMask->AllocateBits(W, H, 8);
  AlphaMask->Fill(255);
  AlphaMask->Full = true;
}

// Strips or tiles into the bitmap, allocated here, and the alpha into AlphaMask. False when it
// cannot be allocated. A load that asks for a box reduces a page into it as its strips or rows
// of tiles are decoded, with its alpha (then in the bitmap's alpha channel, and AlphaMask
// given up; a mask the caller passed for a page without alpha is made the box picture's size):
// not a page the reader turns upright afterwards (Turned), nor a single tile.
bool TifReadDecodeRows(TTIFFVars& V, TIEBitmap* Bitmap, bool Native, TIEProgressRec& Progress, const TIEReadBox& Box,
                       bool Turned, TIEMask*& AlphaMask) {
  const TIEPixelFormat pf = TifReadPixelFormat(V, Native);
  const bool tiled = V.TileWidth > 0 || V.TileLength > 0;
  if (tiled && V.TileOffsets.empty() && !V.StripOffsets.empty()) {
    V.TileOffsets = V.StripOffsets;
    V.TileByteCounts = V.StripByteCounts;
  }
  const bool rows = tiled ? !V.TileOffsets.empty() && V.GetTile < 0 : !V.StripOffsets.empty();
  TIEReadRows reduced(Box, V.ImageWidth, V.ImageLength, pf, V.AlphaMask != nullptr, false, rows && !Turned);
  if (!TifReadWithinBudget(V, pf, TifReadPixelsPerByte(V), reduced)) return false;
  if (reduced.Reduced()) {
    if (!reduced.Allocate(Bitmap)) return false;
    if (tiled)
      TiffDecodeTiles(V, Bitmap, Progress, &reduced);
    else
      TiffDecodeStrips(V, Bitmap, Progress, &reduced);
    reduced.Finish(*V.Params);
    if (V.AlphaMask != nullptr) {
      delete AlphaMask;
      AlphaMask = nullptr;
      V.AlphaMask = nullptr;
    }
    TifReadMaskPixels(AlphaMask, Bitmap->Width(), Bitmap->Height());
    return true;
  }
  TifReadMaskPixels(AlphaMask, V.ImageWidth, V.ImageLength);
  if (!Bitmap->Allocate(V.ImageWidth, V.ImageLength, pf)) return false;
  if (pf == ie8p)
    for (size_t i = 0; i < V.ColorMap.size() && i < 256; ++i) Bitmap->SetPaletteEntry(int(i), V.ColorMap[i]);
  // What damaged or missing strips or tiles do not give stays zero bytes (black; palette index
  // 0), never what the memory held before; the strip decoder clears the rows it does not write.
  if (tiled || V.StripOffsets.empty())
    for (int y = 0; y < V.ImageLength; ++y) std::memset(Bitmap->Scanline(y), 0, size_t(Bitmap->RowLen()));
  if (tiled) {
    if (!V.TileOffsets.empty()) TiffDecodeTiles(V, Bitmap, Progress);
  } else if (!V.StripOffsets.empty()) {
    TiffDecodeStrips(V, Bitmap, Progress);
  }
  return true;
}

// Frees the ICC transform a read may have made, when the read ends.
struct TTifReadClean {
  TIOParamsVals& P;
  ~TTifReadClean() {
    if (P.InputICCProfileOrNil() != nullptr && P.InputICCProfileOrNil()->HasTransform())
      P.InputICCProfileOrNil()->FreeTransform();
  }
};

}  // namespace

void TiffReadImage(TIEBitmap* Bitmap, TStream* Stream, int& PageCount, bool ThumbnailMode, bool IgnoreAlpha,
                   bool AtPosition, TIEMask*& AlphaMask, bool ParamsOnly, TIEProgressRec& Progress,
                   TIOParamsVals& IOParams) {
  PageCount = 0;
  const TIEReadBudget::TScope budget;
  const TIEReadBox box = IEReadBoxOf(IOParams);
  TIOParamsVals& P = IOParams;
  P.TIFF_Partial = false;
  const int64_t base = AtPosition ? Stream->Position() : 0;
  if (TifReadIsDng(Stream, base)) return Progress.Abort();
  TTifReadPage G;
  if (!TifReadOpenPage(Stream, base, P, PageCount, G, Progress)) return;

  TTIFFVars V;
  V.Stream = Stream;
  V.Base = base;
  V.LittleEndian = G.Dir.LittleEndian;
  V.Params = &P;
  V.IgnoreAlpha = IgnoreAlpha;
  V.GetTile = P.TIFF_GetTile;
  if (!TifReadLayout(G.Dir, V)) return Progress.Abort();
  TifReadCodingFields(G.Dir, V);
  TifReadMetadataBlocks(G.Dir, P);
  TifReadParams(G, V, PageCount, P);
  TifReadResolution(V, P);

  TTifReadClean clean{P};
  if ((V.ImageWidth == 0 || V.ImageLength == 0) && !ThumbnailMode) return Progress.Abort();
  if (V.Compression == 5) {
    V.LzwDecompress = P.TIFF_LZWDecompFunc != nullptr ? P.TIFF_LZWDecompFunc : IETiffLzwDecompressHook;
    if (V.LzwDecompress == nullptr) return Progress.Abort();
  }
  if (ParamsOnly) return;

  // decoding
  if (!TifReadDecodable(V, Stream, ThumbnailMode)) return Progress.Abort();
  TifReadAlphaMask(V, IgnoreAlpha, AlphaMask);
  if ((V.Compression == 6 || (V.JpegIFOffset != 0 && V.Compression != 5)) && V.JpegProcess < 2) {
    TifReadMaskPixels(AlphaMask, V.ImageWidth, V.ImageLength);
    TifReadOldJpeg(V, Bitmap, Progress);
  } else if (!TifReadDecodeRows(V, Bitmap, P.IsNativePixelFormat, Progress, box,
                              P.TIFF_EnableAdjustOrientation && P.TIFF_Orientation > 1, AlphaMask)) {
    return Progress.Abort();
  }
  P.TIFF_Partial = V.Partial;
  if (P.TIFF_EnableAdjustOrientation && !Bitmap->IsEmpty()) {
    if (!IEApplyOrientation(Bitmap, P.TIFF_Orientation)) return Progress.Abort();
    P.SetTIFF_Orientation(1);
  }
}
