// TIFF writer (see tiffilt.h): one little-endian page, as a new file or inserted into an existing
// one. The strips come first, then the data of the tags, then the directory.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "imaging/codecs/iecodecutil.h"
#include "imaging/codecs/iequantizer.h"
#include "imaging/codecs/iezlib.h"
#include "imaging/codecs/jpegfilt.h"
#include "imaging/codecs/tifccitt.h"
#include "imaging/codecs/tifinternal.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iecolor.h"
#include "imaging/core/iedib.h"
#include "imaging/core/ieutils.h"
#include "imaging/io/iebytes.h"
#include "imaging/io/iecolor.h"
#include "imaging/io/ieexif.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/iemarkers.h"
#include "imaging/io/iemetadata.h"
#include "imaging/io/ieparams.h"
#include "platform/rtl/streams.h"

namespace {

// Strips hold about this many bytes of the bitmap.
constexpr int64_t kTifWriteStripBytes = 524288;

// One 12-byte directory entry before it is written. Value holds the last four bytes as they go to
// the file: either the value itself, left-justified and zero-padded, or the little-endian offset
// of data already written elsewhere.
struct TTifWriteEntry {
  uint16_t Tag = 0, Type = 0;
  uint32_t Count = 0;
  uint8_t Value[4] = {0, 0, 0, 0};
};

// The page being written: its stream, base, entries and the write-failure flag.
class TTifWriter {
public:
  TTifWriter(TStream* S, int64_t Base, TIEProgressRec& Progress) : FS(S), FBase(Base), FProgress(Progress) {}

  // The first failed write sets FFailed, and each later call then does nothing. Callers can
  // therefore add a series of tags without checking each one and test Failed() at the end of a
  // stage.
  void Write(const void* Data, int64_t Count) {
    if (Count > 0 && !FFailed) IECodecWrite(FS, Data, Count, FFailed, FProgress);
  }
  // Pads to an even position; returns the position relative to the base.
  uint32_t Even() {
    // Parity is judged from the base, not from the start of the stream. With a base of 101 and a
    // position of 114 the relative position is 13, so one zero byte goes out and 14 is returned.
    if ((FS->Position() - FBase) & 1) {
      const uint8_t z = 0;
      Write(&z, 1);
    }
    return Pos();
  }
  // Offsets in the file count from the base, so a page can be written into a stream that has other
  // data in front of it.
  uint32_t Pos() const { return static_cast<uint32_t>(FS->Position() - FBase); }
  // The codecs write straight to FS and do not set FFailed. Their trouble can show here only
  // through the abort state of the shared progress record, which is why both are tested.
  bool Failed() const { return FFailed || FProgress.IsAborting(); }
  bool Has(uint16_t Tag) const {
    for (const auto& e : Entries)
      if (e.Tag == Tag) return true;
    return false;
  }
  // Adds an entry with these value bytes (little-endian): inline up to 4 bytes, else written at
  // the next even position. An entry of that tag already present is replaced.
  void Add(uint16_t Tag, uint16_t Type, uint32_t Count, const uint8_t* Bytes, size_t Size) {
    // The entry is built completely, its data included, before the list is touched. When a tag is
    // replaced, data written earlier for the old entry stays in the file with nothing pointing at
    // it.
    TTifWriteEntry e;
    e.Tag = Tag;
    e.Type = Type;
    e.Count = Count;
    if (Size <= 4) {
      if (Size > 0) std::memcpy(e.Value, Bytes, Size);
    } else {
      // Even() may write a pad byte and returns where the next byte lands, so the data must follow
      // at once with no other write in between.
      IEPutLE32(e.Value, Even());
      Write(Bytes, int64_t(Size));
    }
    Entries.erase(std::remove_if(Entries.begin(), Entries.end(), [&](const TTifWriteEntry& x) { return x.Tag == Tag; }),
                  Entries.end());
    Entries.push_back(e);
  }
  void AddLong(uint16_t Tag, uint32_t V) {
    uint8_t b[4];
    IEPutLE32(b, V);
    Add(Tag, 4, 1, b, 4);
  }
  void AddShort(uint16_t Tag, uint32_t V) {
    uint8_t b[2];
    IEPutLE16(b, V);
    Add(Tag, 3, 1, b, 2);
  }
  void AddShorts(uint16_t Tag, const std::vector<uint32_t>& V) {
    std::vector<uint8_t> b(V.size() * 2);
    // Two shorts fill the four value bytes and stay in the entry. Three, such as the 16, 16, 16 of
    // a 48-bit page, need six bytes and go to the data area.
    for (size_t i = 0; i < V.size(); ++i) IEPutLE16(&b[2 * i], V[i]);
    Add(Tag, 3, uint32_t(V.size()), b.data(), b.size());
  }
  void AddLongs(uint16_t Tag, const std::vector<uint32_t>& V) {
    std::vector<uint8_t> b(V.size() * 4);
    for (size_t i = 0; i < V.size(); ++i) IEPutLE32(&b[4 * i], V[i]);
    if (V.size() == 1) Add(Tag, 4, 1, b.data(), 4);
    else {
      // arrays of LONG always go to the data area
      TTifWriteEntry dummy;
      (void)dummy;
      Add(Tag, 4, uint32_t(V.size()), b.data(), b.size());
    }
  }
  void AddRational(uint16_t Tag, uint32_t Num, uint32_t Den) {
    uint8_t b[8];
    IEPutLE32(b, Num);
    IEPutLE32(b + 4, Den);
    Add(Tag, 5, 1, b, 8);
  }
  void AddAscii(uint16_t Tag, const std::string& S) {
    if (S.empty()) return;
    if (S.size() <= 4) return Add(Tag, 2, uint32_t(S.size()), reinterpret_cast<const uint8_t*>(S.data()), S.size());
    std::vector<uint8_t> b(S.begin(), S.end());
    b.push_back(0);
    Add(Tag, 2, uint32_t(b.size()), b.data(), b.size());
  }
  // Writes the directory at an even position; returns its offset.
  uint32_t WriteDirectory(uint32_t Next) {
    // TIFF requires ascending tags. Sorting here lets the rest of the code add tags in whatever
    // order suits it.
    std::stable_sort(Entries.begin(), Entries.end(),
                     [](const TTifWriteEntry& a, const TTifWriteEntry& b) { return a.Tag < b.Tag; });
    // The directory must be the last thing built, since its entries already carry the final
    // offsets of their data. Even() comes before the size is used, so a pad byte never ends up
    // inside the directory.
    const uint32_t at = Even();
    // Two bytes of entry count, 12 for each entry and four for the link to the next page: 15
    // entries take 2 + 180 + 4 = 186 bytes.
    std::vector<uint8_t> d(2 + Entries.size() * 12 + 4);
    IEPutLE16(d.data(), uint32_t(Entries.size()));
    for (size_t i = 0; i < Entries.size(); ++i) {
      uint8_t* p = d.data() + 2 + i * 12;
      IEPutLE16(p, Entries[i].Tag);
      IEPutLE16(p + 2, Entries[i].Type);
      IEPutLE32(p + 4, Entries[i].Count);
      std::memcpy(p + 8, Entries[i].Value, 4);
    }
    IEPutLE32(d.data() + d.size() - 4, Next);
    Write(d.data(), int64_t(d.size()));
    return at;
  }

  // Public because the EXIF copy merges its entries straight into this list, without going through
  // Add.
  std::vector<TTifWriteEntry> Entries;
  // Public because the JPEG, fax, LZW and zlib encoders write to the stream themselves. Pos()
  // stays right after them as it asks the stream and keeps no count of its own.
  TStream* FS;
  int64_t FBase;

private:
  TIEProgressRec& FProgress;
  bool FFailed = false;
};

// The EXIF side: the directories of the library's EXIF block (ieexif) are copied into the file,
// their data offsets moved to where they land.
struct TTifWriteExifDir {
  std::vector<TTifWriteEntry> Entries;
};

// Reads the directory at Off in Blk. With Main set its entries are merged into the page's own list
// and 1 is returned; otherwise the directory is written to the file and its new offset returned.
// Zero means that the directory does not fit in the block, and the caller then drops the entry
// that pointed at it.
uint32_t TifWriteExifCopyDir(TTifWriter& W, const std::vector<uint8_t>& Blk, uint32_t Off, bool Main) {
  if (Off + 2 > Blk.size()) return 0;
  const uint16_t n = IELE16(&Blk[Off]);
  if (Off + 2 + size_t(n) * 12 > Blk.size()) return 0;
  std::vector<TTifWriteEntry> es;
  for (uint16_t i = 0; i < n; ++i) {
    const uint8_t* p = &Blk[Off + 2 + size_t(i) * 12];
    TTifWriteEntry e;
    e.Tag = IELE16(p);
    e.Type = IELE16(p + 2);
    e.Count = IELE32(p + 4);
    std::memcpy(e.Value, p + 8, 4);
    // These tags point to the Exif and GPS directories. The sub-directory is written first by
    // recursion, because this entry needs the offset where it landed.
    if (e.Tag == 34665 || e.Tag == 34853) {
      const uint32_t sub = TifWriteExifCopyDir(W, Blk, IELE32(p + 8), false);
      if (sub == 0) continue;
      IEPutLE32(e.Value, sub);
    } else {
      // The product is taken in 64 bits, so a huge Count cannot wrap round and pass for a small
      // inline value.
      const uint64_t bytes = uint64_t(TiffTypeSize(e.Type)) * e.Count;
      if (bytes > 4) {
        const uint32_t at = IELE32(p + 8);
        // An entry whose data runs past the end of the block is dropped and the others are still
        // copied.
        if (uint64_t(at) + bytes > Blk.size()) continue;
        const uint32_t to = W.Even();
        IEPutLE32(e.Value, to);
        if (e.Tag == 37500) {
          // The maker note's entries point to positions in the block: moved by as much as the note.
          std::vector<uint8_t> note(Blk.begin() + at, Blk.begin() + at + bytes);
          // The note is read as a directory that starts with its entry count. The loop below also
          // stops at the end of the note, so a count larger than the note holds does no harm.
          const uint32_t count = note.size() >= 2 ? IELE16(note.data()) : 0;
          for (uint32_t k = 0; k < count && 2 + 12 * size_t(k) + 12 <= note.size(); ++k) {
            uint8_t* q = note.data() + 2 + 12 * size_t(k);
            // Only entries with more than four bytes of data hold an offset; inline values must
            // stay as they are. If the note moves from 500 to 2000, an inner offset of 520 becomes
            // 520 - 500 + 2000 = 2020.
            if (uint64_t(TiffTypeSize(IELE16(q + 2))) * IELE32(q + 4) > 4) IEPutLE32(q + 8, IELE32(q + 8) - at + to);
          }
          W.Write(note.data(), int64_t(bytes));
        } else {
          W.Write(&Blk[at], int64_t(bytes));
        }
      }
    }
    es.push_back(e);
  }
  if (Main) {
    for (const TTifWriteEntry& e : es) {
      // A tag from the block replaces one of the same number already on the page. Tags added later
      // through Add replace these in turn.
      W.Entries.erase(std::remove_if(W.Entries.begin(), W.Entries.end(),
                                     [&](const TTifWriteEntry& x) { return x.Tag == e.Tag; }),
                      W.Entries.end());
      W.Entries.push_back(e);
    }
    return 1;
  }
  // A sub-directory does not pass through WriteDirectory, so it is sorted and laid out here. The
  // buffer starts as zeros, which leaves its link to a next directory at 0.
  std::sort(es.begin(), es.end(), [](const TTifWriteEntry& a, const TTifWriteEntry& b) { return a.Tag < b.Tag; });
  const uint32_t at = W.Even();
  std::vector<uint8_t> d(2 + es.size() * 12 + 4, 0);
  IEPutLE16(d.data(), uint32_t(es.size()));
  for (size_t i = 0; i < es.size(); ++i) {
    uint8_t* q = d.data() + 2 + i * 12;
    IEPutLE16(q, es[i].Tag);
    IEPutLE16(q + 2, es[i].Type);
    IEPutLE32(q + 4, es[i].Count);
    std::memcpy(q + 8, es[i].Value, 4);
  }
  W.Write(d.data(), int64_t(d.size()));
  return at;
}

void TifWriteExif(TTifWriter& W, TIOParamsVals& P) {
  TIEBitmap* thumb = P.EXIF_Bitmap;
  // The bitmap is taken out of the parameters only while the block is built and is put back
  // straight after, so the caller's object is unchanged.
  P.EXIF_Bitmap = nullptr;  // the page directory carries no thumbnail
  std::vector<uint8_t> blk;
  IESaveEXIFToStandardBuffer(&P, blk, false);
  P.EXIF_Bitmap = thumb;
  // The block begins with an 8-byte TIFF header whose last four bytes give the offset of the main
  // directory. Anything shorter has no directory to copy.
  if (blk.size() < 8) return;
  TifWriteExifCopyDir(W, blk, IELE32(&blk[4]), true);
}

// Settings of the strip encoder.
struct TTifWriteEnc {
  // The value of tag 259 as written to the file, not the library's own TIFF_Compression code;
  // TifWriteCompression translates between them.
  int Compression = 1;
  bool TwoD = false;
  int FillOrder = 1;
  int Photo = 2;  // internal code: 0 white-is-zero, 1 grey, 2 RGB, 3 palette, 5 CMYK, 6 YCbCr, 7 CIELab
  // The value of tag 317: 1 for none, 2 for the difference from the pixel to the left.
  int Predictor = 1;
  int Bits = 8;
  bool Alpha = false;
  TTIFFLZWCompFunc Lzw = nullptr;
  // Borrowed from the page's Quant, which must outlive the writing of the rows.
  TIEQuantizer* Quantizer = nullptr;
  int Samples = 3;
};

void TifWritePackBits(const uint8_t* Row, int64_t N, std::vector<uint8_t>& Out) { TiffPackBitsEncodeRow(Row, N, Out); }

// Packs the low Bits bits of each of N values, most significant bit first.
void TifWritePack(const uint8_t* In, int64_t N, int Bits, std::vector<uint8_t>& Out) {
  // The buffer has to start at zero because the loop only sets bits. Three 4-bit values 10, 3, 5
  // take (12 + 7) / 8 = 2 bytes, 0xA3 and 0x50, and the unused low bits stay 0.
  Out.assign(static_cast<size_t>((N * Bits + 7) / 8), 0);
  for (int64_t i = 0; i < N; ++i)
    for (int k = 0; k < Bits; ++k)
      if ((In[i] >> (Bits - 1 - k)) & 1) {
        const int64_t p = i * Bits + k;
        Out[size_t(p >> 3)] |= static_cast<uint8_t>(0x80 >> (p & 7));
      }
}

// The samples of row Y as they go to the file.
void TifWriteRowSamples(TIEBitmap* B, int Y, const TTifWriteEnc& E, TIOParamsVals& P, std::vector<uint8_t>& Out) {
  // Out is replaced for each row. The layout produced here must agree with the bits and samples
  // per pixel that TifWriteImageData and TifWriteLayoutTags declare, so a change to one needs the
  // others.
  const int w = B->Width();
  const uint8_t* s = B->Scanline(Y);
  switch (B->PixelFormat()) {
    case ie1g:
      Out.assign((w + 7) / 8, 0);
      IECopyBilevelRow(Out.data(), s, w);
      break;
    case ie8g:
    case ie8p:
      if (E.Bits == 8) Out.assign(s, s + w);
      else if (E.Bits < 8) {
        std::vector<uint8_t> v(s, s + w);
        // Grey keeps its top bits, so 200 at 4 bits becomes 12. Palette indices are numbers, not
        // intensities, and must not be shifted.
        if (B->PixelFormat() == ie8g)
          for (uint8_t& x : v) x = static_cast<uint8_t>(x >> (8 - E.Bits));
        TifWritePack(v.data(), w, E.Bits, Out);
      } else {
        Out.resize(size_t(w) * 2);
        // Multiplying by 257 repeats the byte in both halves, so 255 becomes 65535 and white stays
        // full white.
        for (int x = 0; x < w; ++x) IEPutLE16(&Out[size_t(x) * 2], uint32_t(s[x]) * 257);
      }
      break;
    case ie16g:
      if (E.Bits == 16) Out.assign(s, s + size_t(w) * 2);
      else {
        std::vector<uint8_t> v(static_cast<size_t>(w));
        // The high byte of each 16-bit sample gives the 8-bit grey, from which smaller depths are
        // then cut.
        for (int x = 0; x < w; ++x) v[size_t(x)] = static_cast<uint8_t>(reinterpret_cast<const uint16_t*>(s)[x] >> 8);
        if (E.Bits == 8) Out = v;
        else {
          for (uint8_t& x : v) x = static_cast<uint8_t>(x >> (8 - std::clamp(E.Bits, 1, 8)));
          TifWritePack(v.data(), w, E.Bits, Out);
        }
      }
      break;
    case ieCMYK:
      Out.resize(size_t(w) * 4);
      // The bitmap holds the inks as complements of the file's values: a stored 255 goes out as 0,
      // which is no ink.
      for (int i = 0; i < w * 4; ++i) Out[size_t(i)] = static_cast<uint8_t>(255 - s[i]);
      break;
    case ieRGB48:
      Out.assign(s, s + size_t(w) * 6);
      break;
    default: {  // ie24RGB
      const TIERGBPixel* px = reinterpret_cast<const TIERGBPixel*>(s);
      if (E.Photo == 5) {
        Out.resize(size_t(w) * 4);
        IEConvertColorFunction(s, 1, Out.data(), &P, w, 2);
        // The converted row is inverted just like a CMYK bitmap, so both ways of reaching a CMYK
        // page write ink in the same sense.
        for (uint8_t& v : Out) v = static_cast<uint8_t>(255 - v);
      } else if (E.Photo == 7) {
        Out.resize(size_t(w) * 3);
        IEConvertColorFunction(s, 1, Out.data(), &P, w, 4);
      } else if (E.Photo == 1 || E.Photo == 3) {
        std::vector<uint8_t> idx(static_cast<size_t>(w));
        for (int x = 0; x < w; ++x) {
          if (E.Photo == 1) {
            idx[size_t(x)] = static_cast<uint8_t>(IERGBToGray(px[x]));
          } else {
            // Without a quantizer, or when it returns a negative index, the pixel takes colour 0
            // so that the index stays valid.
            const int i = E.Quantizer != nullptr ? E.Quantizer->GetColorIndex(px[x]) : 0;
            idx[size_t(x)] = static_cast<uint8_t>(std::max(i, 0));
          }
        }
        if (E.Bits == 8) {
          Out = idx;
        } else if (E.Bits == 16) {
          Out.resize(size_t(w) * 2);
          for (int x = 0; x < w; ++x) IEPutLE16(&Out[size_t(x) * 2], uint32_t(idx[size_t(x)]) * 257);
        } else {
          // As with 8-bit bitmaps, only grey levels are scaled down; the quantizer's indices
          // already fit the depth.
          if (E.Photo == 1)
            for (uint8_t& v : idx) v = static_cast<uint8_t>(v >> (8 - E.Bits));
          TifWritePack(idx.data(), w, E.Bits, Out);
        }
      } else {
        const int n = E.Alpha ? 4 : 3;
        Out.resize(size_t(w) * n);
        if (n == 3 && E.Predictor == 2) {
          // red, green, blue differences taken straight from the pixels in one pass
          uint8_t* o = Out.data();
          // The previous pixel starts at zero, so the first pixel is stored whole. Differences
          // wrap modulo 256: red 10 followed by red 5 is stored as 251, and the reader's addition
          // wraps back to 5.
          uint8_t r = 0, g = 0, b = 0;
          for (int x = 0; x < w; ++x, o += 3) {
            o[0] = static_cast<uint8_t>(px[x].r - r);
            o[1] = static_cast<uint8_t>(px[x].g - g);
            o[2] = static_cast<uint8_t>(px[x].b - b);
            r = px[x].r, g = px[x].g, b = px[x].b;
          }
          // Leaves the switch with the row already differenced; going on would overwrite it with
          // plain samples.
          break;
        }
        TIEBitmap* a = E.Alpha ? B->GetAlphaChannel() : nullptr;
        const uint8_t* ar = a != nullptr ? a->Scanline(Y) : nullptr;
        for (int x = 0; x < w; ++x) {
          uint8_t* o = &Out[size_t(x) * n];
          o[0] = px[x].r, o[1] = px[x].g, o[2] = px[x].b;
          // If the alpha channel cannot be had, the pixel is written as opaque.
          if (n == 4) o[3] = ar != nullptr ? ar[x] : 255;
        }
        if (E.Predictor == 2)
          for (int64_t i = int64_t(w) * n - 1; i >= n; --i) Out[size_t(i)] = static_cast<uint8_t>(Out[size_t(i)] - Out[size_t(i - n)]);
      }
      break;
    }
  }
}

bool TifWriteAlphaUsed(TIEBitmap* B) {
  // A channel that is 255 throughout carries no information and counts as unused, which saves the
  // fourth sample. The scan stops at the first other value, so only fully opaque channels are read
  // to the end.
  if (!B->HasAlphaChannel()) return false;
  TIEBitmap* a = B->GetAlphaChannel();
  for (int y = 0; y < a->Height(); ++y) {
    const uint8_t* r = a->Scanline(y);
    for (int x = 0; x < a->Width(); ++x)
      if (r[x] != 255) return true;
  }
  return false;
}

// The strip encoder: writes the strips and adds 273, 278 and 279.
void TifWriteStrips(TTifWriter& W, TIEBitmap* B, TTifWriteEnc& E, TIOParamsVals& P, TIEProgressRec& Progress) {
  const int h = B->Height();
  int strips = 1, rps = h;
  // JPEG and deflate pages are one strip: JpegWriteImage writes the whole image in one call, and a
  // single zlib stream runs over all the rows.
  if (E.Compression != 7 && E.Compression != 32946) {
    // The strip count is rounded down, so strips tend to be somewhat larger than the target. With
    // 1003 rows of 3000 bytes, 3009000 / 524288 gives 5 strips and 1003 / 5 gives 200 rows each;
    // the 3 rows left over form a sixth.
    strips = static_cast<int>(std::max<int64_t>(int64_t(h) * B->RowLen() / kTifWriteStripBytes, 1));
    rps = h / strips;
    if (h % strips) ++strips;
  }
  std::vector<uint32_t> offsets, counts;
  if (E.Compression == 7) {
    // A fresh parameter set carries over only the quality and the colour space, so the caller's
    // other JPEG settings have no effect on the page. Colour space 4 is passed on as 0.
    TIOParamsVals jp(nullptr);
    jp.JPEG_Quality = P.TIFF_JPEGQuality;
    jp.JPEG_ColorSpace = P.TIFF_JPEGColorSpace == 4 ? 0 : P.TIFF_JPEGColorSpace;
    const uint32_t at = W.Pos();
    JpegWriteImage(W.FS, B, jp, Progress);
    offsets.push_back(at);
    counts.push_back(W.Pos() - at);
  } else {
    std::vector<uint8_t> row, packed;
    std::unique_ptr<TZCompressionStream> z;
    void* lzw = nullptr;
    TIECCITTEncodeState fax;
    // Strip sizes are measured from stream positions, since most of the encoders write for
    // themselves and report no length.
    uint32_t start = W.Pos();
    int inStrip = 0;
    Progress.Per = 100.0 / std::max(1, h);
    for (int y = 0; y < h; ++y) {
      Progress.Val = y;
      Progress.Report();
      TifWriteRowSamples(B, y, E, P, row);
      switch (E.Compression) {
        case 2: IECCITTEncodeRowMH(row.data(), B->Width(), W.FS, E.FillOrder, Progress); break;
        case 3:
          if (E.TwoD) IECCITTEncodeRowG3_2D(row.data(), B->Width(), W.FS, E.FillOrder, Progress, fax);
          else IECCITTEncodeRowG3(row.data(), B->Width(), W.FS, E.FillOrder, Progress, fax);
          break;
        case 4: IECCITTEncodeRowG4(row.data(), B->Width(), W.FS, E.FillOrder, Progress, fax); break;
        case 5: E.Lzw(row.data(), int(row.size()), W.FS, lzw); break;
        case 32773:
          // The encoder appends to its output, so the buffer is emptied first. Each row is packed
          // on its own, as TIFF does not let a PackBits run cross a row.
          packed.clear();
          TifWritePackBits(row.data(), int64_t(row.size()), packed);
          W.Write(packed.data(), int64_t(packed.size()));
          break;
        case 32946:
          // Made at the first row and kept until the strip ends. Settings 0, 1, 2 become levels 1,
          // 2, 3, and values outside that range are clamped.
          if (!z) z = std::make_unique<TZCompressionStream>(W.FS, std::clamp(P.TIFF_ZIPCompression, 0, 2) + 1);
          z->WriteBuffer(row.data(), int64_t(row.size()));
          break;
        default: W.Write(row.data(), int64_t(row.size())); break;
      }
      if (W.Failed()) {
        // The LZW encoder keeps its state behind lzw between calls, so it gets its closing call
        // even when the page is given up.
        if (lzw != nullptr) E.Lzw(nullptr, 0, W.FS, lzw);
        return;
      }
      ++inStrip;
      // The last strip closes at the last row, however few rows it holds.
      if (inStrip == rps || y == h - 1) {
        // Calling a row encoder with a null row ends the strip. This has to happen before the
        // position is read below, so that what the encoder still holds back is counted in this
        // strip.
        switch (E.Compression) {
          case 2: IECCITTEncodeRowMH(nullptr, B->Width(), W.FS, E.FillOrder, Progress); break;
          case 3:
            if (E.TwoD) IECCITTEncodeRowG3_2D(nullptr, B->Width(), W.FS, E.FillOrder, Progress, fax);
            else IECCITTEncodeRowG3(nullptr, B->Width(), W.FS, E.FillOrder, Progress, fax);
            break;
          case 4: IECCITTEncodeRowG4(nullptr, B->Width(), W.FS, E.FillOrder, Progress, fax); break;
          case 5: E.Lzw(nullptr, 0, W.FS, lzw); break;
          // Destroying the stream writes out the rest of the deflate data, so the strip's length
          // is right only after this.
          case 32946: z.reset(); break;
          default: break;
        }
        offsets.push_back(start);
        counts.push_back(W.Pos() - start);
        start = W.Pos();
        inStrip = 0;
      }
    }
  }
  // After a failure the offsets and counts may be incomplete, so no strip tags are added; the
  // caller tests Failed() itself.
  if (W.Failed()) return;
  W.AddLong(278, uint32_t(rps));
  W.AddLongs(273, offsets);
  W.AddLongs(279, counts);
}

// Old-style JPEG page: a complete JPEG stream, pointed at by 513 and 514.
void TifWriteOldJpeg(TTifWriter& W, TIEBitmap* B, TIOParamsVals& P, TIEProgressRec& Progress) {
  // The stream is built in memory first because it has to be searched before the tags that point
  // into it can be filled in.
  TMemoryStream m;
  TIOParamsVals jp(nullptr);
  jp.JPEG_Quality = P.TIFF_JPEGQuality;
  jp.JPEG_ColorSpace = P.TIFF_JPEGColorSpace == 4 ? 0 : P.TIFF_JPEGColorSpace;
  JpegWriteImage(&m, B, jp, Progress);
  const auto* d = static_cast<const uint8_t*>(m.Memory());
  const int64_t n = m.Size();
  int64_t k = 0;
  // Looks for the first start-of-scan marker. Tags 513 and 514 cover the whole stream, while the
  // strip tags cover the part from this marker on: with 9000 bytes and the marker at 600, the
  // strip starts at p + 600 and is 8400 long. If there is no marker, k stays 0 and the strip is
  // the whole stream.
  for (int64_t i = 0; i + 1 < n; ++i)
    if (d[i] == 0xFF && d[i + 1] == 0xDA) {
      k = i;
      break;
    }
  const uint32_t p = W.Pos();
  W.Write(d, n);
  W.AddLong(514, uint32_t(n));
  W.AddLong(513, p);
  W.AddLong(278, uint32_t(B->Height()));
  W.AddLong(279, uint32_t(n - k));
  W.AddLong(273, uint32_t(p + k));
  W.AddShort(512, 1);
  W.AddShorts(530, {2, 2});
}

// Insert mode: finds the link to change: link i points at page i (link 0 is the header's); an
// index past the last page takes the last link (0), so the page is appended. Pages receives the
// pages walked. False when the stream is not a little-endian TIFF.
bool TifWriteFindLink(TStream* S, int64_t Base, int Index, int64_t& LinkPos, uint32_t& LinkValue, int& Pages) {
  uint8_t h[8];
  S->SetPosition(Base);
  if (S->Read(h, 8) != 8 || h[0] != 'I' || h[1] != 'I') return false;
  const int64_t size = S->Size();
  // Each pair holds where a link field lies in the stream and the offset stored in it. The
  // header's link comes first, so there is one more link than there are pages.
  std::vector<std::pair<int64_t, uint32_t>> links = {{Base + 4, IELE32(h + 4)}};
  std::set<uint32_t> seen;
  for (;;) {
    const uint32_t link = links.back().second;
    // The walk ends at a zero link, at one that points past the end of the stream, or at a
    // directory already visited; without the last test a circular chain would never end.
    if (link == 0 || Base + link + 2 > size || !seen.insert(link).second) break;
    uint8_t c[2], l[4];
    S->SetPosition(Base + link);
    if (S->Read(c, 2) != 2) break;
    // The link to the next page follows the entry count and the 12-byte entries.
    const int64_t pos = Base + link + 2 + int64_t(IELE16(c)) * 12;
    S->SetPosition(pos);
    if (pos + 4 > size || S->Read(l, 4) != 4) break;
    links.push_back({pos, IELE32(l)});
  }
  Pages = static_cast<int>(links.size()) - 1;
  // With two pages there are links 0 to 2. Index 1 gives the link field after the first directory,
  // and its value, the second page, becomes the new page's next. Index 5 is clamped to 2, and a
  // negative index to 0, which puts the page first.
  const size_t i = static_cast<size_t>(std::clamp(Index, 0, Pages));
  LinkPos = links[i].first;
  // For the last link 0 is returned whatever it holds, so a broken link at the end of the chain is
  // not copied into the new page.
  LinkValue = i < links.size() - 1 ? links[i].second : 0;
  return true;
}

}  // namespace

void TiffPackBitsEncodeRow(const uint8_t* Row, int64_t RowBytes, std::vector<uint8_t>& Out) {
  // Bytes waiting to go out as a literal run. They are held back because the length byte comes
  // before them and is not known until the run ends.
  std::vector<uint8_t> lit;
  auto flush = [&] {
    if (lit.empty()) return;
    // A literal run is headed by its length less one, so 3 bytes are headed by 2. The limit of 128
    // bytes keeps this at 127 or below.
    Out.push_back(static_cast<uint8_t>(lit.size() - 1));
    Out.insert(Out.end(), lit.begin(), lit.end());
    lit.clear();
  };
  int64_t i = 0;
  while (i < RowBytes) {
    int64_t n = 1;
    while (i + n < RowBytes && n < 128 && Row[i + n] == Row[i]) ++n;
    // Repeats of fewer than four bytes join the literals, since breaking a literal run for them
    // would save little or nothing.
    if (n < 4) {
      if (lit.size() == 128) flush();
      lit.push_back(Row[i]);
      ++i;
    } else {
      flush();
      // A repeat is headed by 1 - n as a signed byte: five equal bytes give -4, stored as 0xFC,
      // then the value. With n at most 128 the lowest header is -127, so -128, which means no
      // operation in PackBits, is never written.
      Out.push_back(static_cast<uint8_t>(1 - n));
      Out.push_back(Row[i]);
      i += n;
    }
  }
  flush();
}

namespace {

// The page being prepared: the bitmap written (the caller's or an owned converted copy), the
// encoding chosen for it, and the palette of a palette page.
struct TTifWritePage {
  // Points to the caller's bitmap or to Owned. The caller's must not be changed, so a step that
  // alters pixels has to work on an owned copy.
  TIEBitmap* B = nullptr;
  std::unique_ptr<TIEBitmap> Owned;
  TTifWriteEnc E;
  std::unique_ptr<TIEQuantizer> Quant;
  TIERGBPixel Palette[256] = {};  // entries no colour takes are written black
  int PaletteCount = 0;
  bool Invert = false;  // a fax code: the bits are inverted (1 = black)

  // Replaces the bitmap written by an owned converted copy of it.
  void Convert(TIEPixelFormat To) {
    // B may be the very bitmap that Owned holds. The copy is made before reset frees the old one,
    // so the order within this line matters.
    Owned.reset(IEConvertedCopy(B, To));
    B = Owned.get();
  }
};

// 1. the working bitmap: a depth the rows cannot be written in is converted.
void TifWriteWorkingBitmap(TTifWritePage& G, TIEBitmap* Bitmap, const TIOParamsVals& P) {
  G.B = Bitmap;
  // An empty bitmap counts as none. The page is then written with its metadata and document tags
  // but without image tags or strips.
  if (G.B != nullptr && G.B->IsEmpty()) G.B = nullptr;
  if (G.B == nullptr) return;
  const bool oneBit = P.BitsPerSample == 1 && P.SamplesPerPixel == 1;
  const TIEPixelFormat pf = G.B->PixelFormat();
  // A bilevel bitmap stays bilevel only when one sample of one bit is asked for; for any other
  // layout it is widened to 24-bit colour.
  if (!oneBit && pf == ie1g) {
    G.Owned.reset(IEConvertedCopy(G.B, ie24RGB));
  } else if (oneBit && pf != ie1g) {
    // the two-colour test reads 24-bit rows here, so palette images of two colours keep them
    TIEWorkingBitmap work(G.B);
    work.To24();
    work.To1Bit();
    G.Owned = work.Release();
  } else if (pf == ie32f || pf == ieCIELab || pf == ie32RGB || pf == ieNone) {
    // formats without a strip layout of their own are written as 24-bit colour
    G.Owned.reset(IEConvertedCopy(G.B, ie24RGB));
  }
  if (G.Owned) G.B = G.Owned.get();
}

// 2. palette and grey. One sample of a depth its rows cannot be packed in (none, or more than 8
// bits but not 16; a page read may declare any) is written as 8 bits.
void TifWritePaletteAndGrey(TTifWritePage& G, TIOParamsVals& P) {
  if (P.SamplesPerPixel == 1 && (P.BitsPerSample < 1 || (P.BitsPerSample > 8 && P.BitsPerSample != 16)))
    P.BitsPerSample = 8;
  const int pb = P.BitsPerSample;
  if (P.SamplesPerPixel != 1 || !((pb >= 2 && pb <= 8) || pb == 16)) return;
  // Of the requested codes only LZW, PackBits and deflate (5, 8 and 9) are kept for these pages;
  // the others become uncompressed. P is the caller's own object, so adjustments made here and in
  // the next step remain after the call.
  if (P.TIFF_Compression != 5 && P.TIFF_Compression != 8 && P.TIFF_Compression != 9) P.TIFF_Compression = 0;
  TIEBitmap* B = G.B;
  if (B->PixelFormat() == ie8g || B->PixelFormat() == ie16g) {
    P.TIFF_PhotometInterpret = 1;
  } else if (B->PixelFormat() == ie8p) {
    P.TIFF_PhotometInterpret = 3;
    // Indices of a palette page have at most 8 bits, so 16 is brought down. The palette size
    // follows from the depth: 4 bits give 16 entries.
    if (pb == 16) P.BitsPerSample = 8;
    G.PaletteCount = std::min(1 << std::min(P.BitsPerSample, 8), 256);
    for (int i = 0; i < G.PaletteCount; ++i)
      G.Palette[i] = i < B->PaletteLength() ? B->GetPaletteEntry(i) : TIERGBPixel{0, 0, 0};
  } else {
    if (B->PixelFormat() != ie24RGB) G.Convert(ie24RGB);
    G.PaletteCount = std::min(1 << std::min(pb, 8), 256);
    G.Quant = std::make_unique<TIEQuantizer>(G.B, G.Palette, G.PaletteCount);
    // The quantizer reports whether the image is grey. A grey page may keep 16 bits, since its
    // rows are scaled from 8 bits, while a palette page may not.
    if (G.Quant->GrayScale) {
      P.TIFF_PhotometInterpret = 1;
    } else {
      P.TIFF_PhotometInterpret = 3;
      if (pb == 16) P.BitsPerSample = 8;
    }
  }
}

// 3. normalisation of the requested layout against the bitmap.
void TifWriteNormalise(TTifWritePage& G, TIOParamsVals& P) {
  // Read only now because the previous step may have replaced the bitmap by a converted one. The
  // rules below run in order and later ones see what earlier ones changed.
  const TIEPixelFormat pf = G.B->PixelFormat();
  if (P.TIFF_PhotometInterpret == 3 && P.SamplesPerPixel > 1) P.TIFF_PhotometInterpret = 2;
  if (pf == ieRGB48) P.SamplesPerPixel = 3, P.BitsPerSample = 16, P.TIFF_PhotometInterpret = 2;
  if (P.BitsPerSample > 8 && P.SamplesPerPixel != 1)
    P.SamplesPerPixel = 3, P.BitsPerSample = 8, P.TIFF_PhotometInterpret = 2;
  if ((P.TIFF_PhotometInterpret == 0 || P.TIFF_PhotometInterpret == 1) && P.BitsPerSample == 8 &&
      P.SamplesPerPixel == 3)
    P.TIFF_PhotometInterpret = 2;
  if (P.TIFF_PhotometInterpret == 2 && P.SamplesPerPixel == 1 && P.BitsPerSample == 1) P.TIFF_PhotometInterpret = 1;
  // YCbCr is kept only together with code 7, JPEG; for every other compression the samples are
  // written as RGB.
  if (P.TIFF_PhotometInterpret == 6 && P.TIFF_Compression != 7) P.TIFF_PhotometInterpret = 2;
  if (P.TIFF_PhotometInterpret == 2 && P.SamplesPerPixel > 3) P.SamplesPerPixel = 3;
  // Set a second time on purpose: the rule for more than 8 bits above has just reduced this layout
  // to 8 bits per sample.
  if (pf == ieRGB48) P.SamplesPerPixel = 3, P.BitsPerSample = 16, P.TIFF_PhotometInterpret = 2;
  if (pf == ieCMYK) P.SamplesPerPixel = 4, P.BitsPerSample = 8, P.TIFF_PhotometInterpret = 5;
  // a bitmap whose format the requested layout cannot describe keeps its own layout
  if (pf == ie24RGB && P.SamplesPerPixel == 1 && P.BitsPerSample == 1) G.Convert(ie1g);
}

// 4. internal photometric code.
void TifWritePhotometric(TTifWritePage& G, const TIOParamsVals& P) {
  TTifWriteEnc& E = G.E;
  switch (P.TIFF_PhotometInterpret) {
    // White-is-zero requests are written as black-is-zero. Photo becomes 0 only for the fax codes,
    // in TifWriteCompression.
    case 0: case 1: E.Photo = 1; break;
    case 3: E.Photo = 3; break;
    case 5: E.Photo = 5; break;
    case 7: E.Photo = 7; break;
    default: E.Photo = 2; break;
  }
  const bool rgb = G.B->PixelFormat() == ie24RGB;
  // For a 24-bit bitmap the number of samples decides: grey or palette with several samples
  // becomes RGB, and RGB with a single sample becomes grey.
  if (rgb && (E.Photo == 1 || E.Photo == 3) && P.SamplesPerPixel != 1) E.Photo = 2;
  if (rgb && P.SamplesPerPixel == 1 && E.Photo == 2) E.Photo = 1;
  if (rgb && E.Photo == 3 && !G.Quant) {
    G.PaletteCount = std::min(1 << std::clamp(P.BitsPerSample, 1, 8), 256);
    G.Quant = std::make_unique<TIEQuantizer>(G.B, G.Palette, G.PaletteCount);
  }
  E.Bits = P.BitsPerSample;
}

// 5. compression.
void TifWriteCompression(TTifWritePage& G, const TIOParamsVals& P) {
  TTifWriteEnc& E = G.E;
  G.Invert = false;
  switch (P.TIFF_Compression) {
    case 0: E.Compression = 1; break;
    case 1: E.Compression = 2; G.Invert = true; break;
    case 2: E.Compression = 3; G.Invert = true; break;
    case 3: E.Compression = 3; E.TwoD = true; G.Invert = true; break;
    case 4: E.Compression = 4; G.Invert = true; break;
    case 5:
      E.Compression = 5;
      E.Predictor = 2;
      // The caller's compressor comes before the library's hook. With neither present the page is
      // written uncompressed, and the predictor must go back to 1 with it.
      E.Lzw = P.TIFF_LZWCompFunc != nullptr ? P.TIFF_LZWCompFunc : IETiffLzwCompressHook;
      if (E.Lzw == nullptr) E.Compression = 1, E.Predictor = 1;
      break;
    case 6: case 7: {
      E.Compression = P.TIFF_Compression;
      static const int codes[5] = {2, 1, 6, 5, 2};
      // Translates the JPEG colour space setting to the internal photometric code: 1 gives grey, 2
      // YCbCr and 3 CMYK, while 0 and anything from 4 up give RGB.
      E.Photo = codes[std::min<int>(P.TIFF_JPEGColorSpace, 4)];
      break;
    }
    case 8: E.Compression = 32773; break;
    case 9: case 10: E.Compression = 32946; break;
    default: E.Compression = 1; break;
  }
  if (G.Invert) E.Photo = 0;
}

// 6. fax codes only for bilevel bitmaps, JPEG only for 24-bit colour and 8-bit grey; 7. the
// inversion of the fax codes (1 = black).
void TifWriteFitCompression(TTifWritePage& G, const TIOParamsVals& P) {
  TTifWriteEnc& E = G.E;
  // A fax code requested for a bitmap with more than one bit falls back to no compression. The
  // inversion and the white-is-zero code set with it have to be undone too.
  if (G.B->PixelFormat() != ie1g && E.Compression >= 2 && E.Compression <= 4) {
    E.Compression = 1;
    G.Invert = false;
    if (E.Photo == 0) E.Photo = P.SamplesPerPixel == 1 ? 1 : 2;
  }
  if ((E.Compression == 6 || E.Compression == 7) && G.B->PixelFormat() != ie24RGB && G.B->PixelFormat() != ie8g)
    G.Convert(ie24RGB);
  if (G.Invert) {
    // The bits are inverted in place, so a copy is needed when the page still uses the caller's
    // bitmap; otherwise the caller would get it back as a negative.
    if (!G.Owned) G.Owned.reset(IEConvertedCopy(G.B, ie1g));
    G.B = G.Owned.get();
    IEInvertBits(G.B);
  }
  // Reversed bit order is honoured for the fax codes only. Their encoders get this value, and tag
  // 266 is written for them alone.
  E.FillOrder = P.TIFF_FillOrder == 2 && E.Compression >= 2 && E.Compression <= 4 ? 2 : 1;
}

// 8. predictor only for plain 8-bit RGB; the samples per pixel and the alpha sample.
void TifWriteSamples(TTifWritePage& G, const TIOParamsVals& P) {
  TTifWriteEnc& E = G.E;
  TIEBitmap* B = G.B;
  // The condition tests for any alpha channel, even a fully opaque one, so such a bitmap is
  // written by LZW without the predictor.
  if (E.Predictor == 2 && !(P.BitsPerSample == 8 && P.SamplesPerPixel == 3 && E.Photo != 3 && E.Photo != 1 &&
                            !B->HasAlphaChannel() && B->PixelFormat() == ie24RGB))
    E.Predictor = 1;
  E.Samples = (E.Photo == 0 || E.Photo == 1 || E.Photo == 3) ? 1 : E.Photo == 5 ? 4 : 3;
  // The alpha scan comes last in the condition because it may read the whole channel. The other
  // compressions write no alpha sample.
  if (B->PixelFormat() == ie24RGB && E.Samples == 3 && (E.Compression == 1 || E.Compression == 5 || E.Compression == 32773) &&
      TifWriteAlphaUsed(B)) {
    E.Alpha = true;
    E.Samples = 4;
    E.Predictor = 1;
  }
  E.Quantizer = G.Quant.get();
}

// 10. metadata tags.
void TifWriteMetadataTags(TTifWriter& W, TIOParamsVals& P) {
  // With EXIF data the description and resolution are left to the tags of the block, and none of
  // the tags below are added.
  if (P.EXIF_HasEXIFData) {
    TifWriteExif(W, P);
    return;
  }
  W.AddAscii(270, P.TIFF_ImageDescription);
  W.AddRational(282, uint32_t(std::max(P.DpiX, 0)), 1);
  W.AddRational(283, uint32_t(std::max(P.DpiY, 0)), 1);
  W.AddShort(296, 2);
}

// 11. image tags and data.
void TifWriteImageData(TTifWriter& W, TTifWritePage& G, TIOParamsVals& P, TIEProgressRec& Progress) {
  const TTifWriteEnc& E = G.E;
  TIEBitmap* B = G.B;
  W.AddLong(256, uint32_t(B->Width()));
  W.AddLong(257, uint32_t(B->Height()));
  const TIEPixelFormat pf = B->PixelFormat();
  // The number of values in tag 258 has to equal the samples per pixel that TifWriteLayoutTags
  // writes in tag 277.
  switch (pf) {
    case ie1g: W.AddShort(258, 1); break;
    case ie8p: case ie8g: W.AddShort(258, uint32_t(E.Bits)); break;
    case ie16g: W.AddShort(258, uint32_t(E.Bits)); break;
    case ieCMYK: W.AddShorts(258, {8, 8, 8, 8}); break;
    case ieRGB48: W.AddShorts(258, {16, 16, 16}); break;
    default:
      if (E.Photo == 1 || E.Photo == 3) W.AddShort(258, uint32_t(E.Bits));
      else if (E.Photo == 5 || E.Alpha) W.AddShorts(258, {8, 8, 8, 8});
      else W.AddShorts(258, {8, 8, 8});
      break;
  }
  W.AddShort(259, uint32_t(E.Compression));
  if (pf == ie1g) {
    // Fax pages were inverted and are declared white-is-zero; other bilevel pages keep the
    // bitmap's bits and are black-is-zero.
    W.AddShort(262, E.Photo == 0 ? 0 : 1);
  } else {
    // From internal code to file value. They differ for CIELab, which is 7 inside and 8 in the
    // file.
    const int codes[8] = {0, 1, 2, 3, 2, 5, 6, 8};
    W.AddShort(262, uint32_t(codes[std::clamp(E.Photo, 0, 7)]));
  }
  W.AddAscii(269, P.TIFF_DocumentName);
  if (E.Compression >= 2 && E.Compression <= 4) {
    W.AddShort(266, uint32_t(E.FillOrder));
    W.AddShort(284, 1);
    W.AddShort(327, 0);
  }
  // Old-style JPEG adds its own strip tags, so just one of the two functions may run for a page.
  if (E.Compression == 6) TifWriteOldJpeg(W, B, P, Progress);
  else TifWriteStrips(W, B, G.E, P, Progress);
}

// 12. the rest of the image's tags: samples, alpha, predictor, fax options, colour map.
void TifWriteLayoutTags(TTifWriter& W, const TTifWritePage& G) {
  const TTifWriteEnc& E = G.E;
  const TIEPixelFormat pf = G.B->PixelFormat();
  if (pf == ie1g) W.AddShort(277, 1);
  else if (pf == ieCMYK) W.AddShort(277, 4);
  else if (pf == ieRGB48) W.AddShort(277, 3);
  else if (pf == ie8g || pf == ie8p || pf == ie16g) W.AddShort(277, 1);
  else W.AddShort(277, uint32_t(E.Samples));
  if (E.Alpha) W.AddShort(338, 2);  // unassociated: the colour samples are not premultiplied
  if (E.Predictor == 2) W.AddShort(317, 2);
  // The lowest bit of the Group 3 options tells the reader that two-dimensional coding is used, so
  // it must follow TwoD.
  if (E.Compression == 3) W.AddLong(292, E.TwoD ? 1 : 0);
  if (E.Compression == 4) W.AddLong(293, 0);
  if (E.Photo == 3 && pf != ie1g) {
    // The map holds all reds, then all greens, then all blues. At 4 bits n is 16 and there are 48
    // values: colour 5 has its red at 5, green at 21 and blue at 37. Multiplying by 257 widens
    // 0..255 to 0..65535.
    const int n = 1 << std::clamp(E.Bits, 1, 8);
    std::vector<uint32_t> map(size_t(3) * n, 0);
    for (int i = 0; i < n && i < 256; ++i) {
      map[size_t(i)] = G.Palette[i].r * 257u;
      map[size_t(n + i)] = G.Palette[i].g * 257u;
      map[size_t(2 * n + i)] = G.Palette[i].b * 257u;
    }
    W.AddShorts(320, map);
  }
}

// 12. the page's document tags: name, position, page number, IPTC, XMP, annotations, ICC.
void TifWriteDocumentTags(TTifWriter& W, TIOParamsVals& P) {
  W.AddAscii(285, P.TIFF_PageName);
  // The position is written as a fraction over 10000, so 3 becomes 30000/10000. Zero writes no
  // tag, and a negative position is written as 0.
  if (P.TIFF_XPos != 0) W.AddRational(286, uint32_t(std::max(P.TIFF_XPos, 0)) * 10000u, 10000);
  if (P.TIFF_YPos != 0) W.AddRational(287, uint32_t(std::max(P.TIFF_YPos, 0)) * 10000u, 10000);
  W.AddLong(254, 0);
  // The tag is left out only if both numbers are negative. If just one is known, the other is
  // written as 0.
  if (P.TIFF_PageNumber >= 0 || P.TIFF_PageCount >= 0)
    W.AddShorts(297, {uint32_t(std::max(P.TIFF_PageNumber, 0)), uint32_t(std::max(P.TIFF_PageCount, 0))});
  if (P.IPTC_Info != nullptr) {
    std::vector<uint8_t> b;
    P.IPTC_Info->SaveToStandardBuffer(b, false);
    if (!b.empty()) {
      // The tag is written as 32-bit values, so the data is padded with zeros to a multiple of
      // four: 10 bytes become 12 and the count is 3.
      b.resize((b.size() + 3) / 4 * 4, 0);
      W.Add(33723, 4, uint32_t(b.size() / 4), b.data(), b.size());
    }
  }
  if (!P.XMP_Info.empty())
    W.Add(700, 1, uint32_t(P.XMP_Info.size()), reinterpret_cast<const uint8_t*>(P.XMP_Info.data()), P.XMP_Info.size());
  if (P.ImagingAnnotOrNil() != nullptr) {
    std::vector<uint8_t> b;
    P.ImagingAnnotOrNil()->SaveToStandardBuffer(b);
    if (!b.empty()) W.Add(32932, 1, uint32_t(b.size()), b.data(), b.size());
  }
  // A profile marked as already applied is left out, as are invalid and empty ones.
  if (TIEICC* icc = P.InputICCProfileOrNil(); icc != nullptr && icc->IsValid() && !icc->Applied && !icc->Raw.empty())
    W.Add(34675, 7, uint32_t(icc->Raw.size()), icc->Raw.data(), icc->Raw.size());
}

// 13. the directory and the link to it: the header of a new file, or the link found in insert
// mode.
void TifWriteDirectoryAndLink(TTifWriter& W, TStream* Stream, int64_t Base, bool Insert, int64_t LinkPos,
                              uint32_t LinkValue) {
  // An inserted page takes over the target of the link it is hung on, so the pages after it stay
  // reachable.
  const uint32_t dir = W.WriteDirectory(Insert ? LinkValue : 0);
  const int64_t end = Stream->Position();
  uint8_t b[4];
  IEPutLE32(b, dir);
  // The link is changed last. Until these four bytes are written, an existing file still shows its
  // old chain of pages, so a failure before this point leaves them readable.
  if (Insert) {
    Stream->SetPosition(LinkPos);
    W.Write(b, 4);
  } else {
    const uint8_t head[4] = {'I', 'I', 42, 0};
    Stream->SetPosition(Base);
    W.Write(head, 4);
    W.Write(b, 4);
  }
  // Goes back to the end of the page after the jump to the link, so the caller finds the stream
  // just past the directory.
  Stream->SetPosition(end);
}

}  // namespace

// Returns the number of pages in the file: 1 for a new file, even after a failure, and in insert
// mode the old count plus one, or the old count when the page was given up before its directory. A
// stream that cannot take an insert gives 0. Failures are reported through Progress.
int TiffWriteImage(TStream* Stream, bool Insert, TIEBitmap* Bitmap, TIEProgressRec& Progress, TIOParamsVals& IOParams) {
  TIOParamsVals& P = IOParams;
  // The TIFF starts at the current position, and all offsets count from here.
  const int64_t base = Stream->Position();
  int64_t linkPos = 0;
  uint32_t linkValue = 0;
  int pages = 0;
  if (Insert) {
    if (!TifWriteFindLink(Stream, base, P.TIFF_ImageIndex, linkPos, linkValue, pages)) {
      Progress.Abort();
      return 0;
    }
    // The new page goes at the end of the stream, whatever its place in the page order; only the
    // links decide that order.
    Stream->SetPosition(Stream->Size());
  } else {
    // Reserves the header with zeros, so the page data starts at offset 8. The real header is
    // written at the very end, once the directory's offset is known.
    const uint8_t zero[8] = {0};
    bool failed = false;
    IECodecWrite(Stream, zero, 8, failed, Progress);
    if (failed) return 1;
  }
  TTifWriter W(Stream, base, Progress);
  TTifWritePage G;
  TifWriteWorkingBitmap(G, Bitmap, P);
  if (G.B != nullptr) {
    // These steps depend on their order: each reads the parameters, bitmap or encoding left by the
    // ones before it, and TifWriteSamples needs the final bitmap and compression.
    TifWritePaletteAndGrey(G, P);
    TifWriteNormalise(G, P);
    TifWritePhotometric(G, P);
    TifWriteCompression(G, P);
    TifWriteFitCompression(G, P);
    TifWriteSamples(G, P);
  }
  // Comes before the image tags so that size, depth or compression tags carried over from an EXIF
  // block are replaced by those of the page really written.
  TifWriteMetadataTags(W, P);
  if (G.B != nullptr) TifWriteImageData(W, G, P, Progress);
  // On failure the link or header is never written, so no directory chain leads to the unfinished
  // page.
  if (W.Failed()) {
    Progress.Abort();
    return Insert ? pages : 1;
  }
  if (G.B != nullptr) TifWriteLayoutTags(W, G);
  TifWriteDocumentTags(W, P);
  if (W.Failed()) {
    Progress.Abort();
    return Insert ? pages : 1;
  }
  TifWriteDirectoryAndLink(W, Stream, base, Insert, linkPos, linkValue);
  if (W.Failed()) Progress.Abort();
  return Insert ? pages + 1 : 1;
}
