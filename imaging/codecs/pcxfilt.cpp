// PCX and DCX codecs (see pcxfilt.h).
#include "imaging/codecs/pcxfilt.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/codecs/iecodecutil.h"
#include "imaging/codecs/iequantizer.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iecolor.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/io/iebytes.h"
#include "imaging/io/iecodechooks.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieparams.h"
#include "platform/rtl/streams.h"

namespace {

// First four bytes of a DCX file, least significant first. DcxDetect compares them and
// DcxInsertPage writes them, while DcxPageCount only steps over them.
constexpr uint32_t kDcxMagic = 987654321u;
// Bounds the table both ways: ReadTable stops after this many entries even when no 0 entry
// follows, and DcxInsertPage adds nothing to a file that already has this many.
constexpr int kDcxMaxPages = 1024;

// Page offsets of a DCX table read from the stream position after the magic.
std::vector<uint32_t> ReadTable(TStream* S) {
  // A 0 entry, a short read or the page limit ends the table. The stream is left wherever reading
  // stopped, so callers reposition it before using it again.
  std::vector<uint32_t> t;
  for (int i = 0; i < kDcxMaxPages; ++i) {
    uint8_t b[4];
    if (S->Read(b, 4) != 4) break;
    const uint32_t v = IELE32(b);
    if (v == 0) break;
    t.push_back(v);
  }
  return t;
}

// The size of each page: up to the nearest larger offset, or to the end of the stream.
std::vector<int64_t> PageSizes(const std::vector<uint32_t>& T, int64_t Size) {
  // Offsets need not ascend, so each one is compared with all the others. With offsets 12, 500 and
  // 300 in a 900-byte stream the sizes are 288, 400 and 200. Equal offsets get equal sizes, since
  // only a strictly larger one ends a page, and an offset past the end gives 0 rather than a
  // negative size.
  std::vector<int64_t> sizes;
  for (uint32_t o : T) {
    int64_t next = Size;
    for (uint32_t p : T)
      if (p > o) next = std::min<int64_t>(next, p);
    sizes.push_back(std::max<int64_t>(0, next - o));
  }
  return sizes;
}

// Run-length encodes Count values taken from every Step-th byte of Data (one channel of a row);
// an odd count gets one 0 byte so the line decodes to the even bytes-per-line value.
void EncodeLine(const uint8_t* Data, int Count, int Step, std::vector<uint8_t>& Out) {
  // A run never crosses calls, so each channel of each row starts afresh. The bytes 5, 5, 5, 0xC1
  // become C3 05 C1 C1.
  int i = 0;
  while (i < Count) {
    const uint8_t v = Data[static_cast<size_t>(i) * Step];
    // 63 is the longest run because the count has to fit the low six bits of the marker byte.
    int run = 1;
    while (i + run < Count && run < 63 && Data[static_cast<size_t>(i + run) * Step] == v) ++run;
    // A single value of 0xC0 or more also needs a pair, or the decoder would take it for a run
    // marker.
    if (run > 1 || v >= 0xC0) {
      Out.push_back(static_cast<uint8_t>(0xC0 + run));
      Out.push_back(v);
    } else {
      Out.push_back(v);
    }
    i += run;
  }
  if (Count & 1) Out.push_back(0);
}

}  // namespace

void PcxReadImage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& P, bool Preview, TIEProgressRec& Progress,
                  int64_t DataSize) {
  const TIEReadBudget::TScope budget;
  const TIEReadBox box = IEReadBoxOf(P);
  try {
    const int64_t start = Stream->Position();
    // A size of zero or less, or one reaching past the stream, means everything from the current
    // position to the end.
    if (DataSize <= 0 || DataSize > Stream->Size() - start) DataSize = Stream->Size() - start;
    uint8_t h[128];
    if (Stream->Read(h, 128) != 128 || h[0] != 10 || h[3] > 8 || h[2] > 1) return Progress.Abort();
    const int bits = h[3], planes = h[65];
    const int xmin = IELE16(h + 4), ymin = IELE16(h + 6), xmax = IELE16(h + 8), ymax = IELE16(h + 10);
    // The window's corners are inclusive: xmin 0 and xmax 639 make a width of 640. Reversed
    // corners give zero or less and are refused below.
    const int W = xmax - xmin + 1, H = ymax - ymin + 1;
    const int bpl = IELE16(h + 66);
    if (W <= 0 || H <= 0 || bpl == 0) return Progress.Abort();
    P.SetImageCount(1);
    const int dx = IELE16(h + 12), dy = IELE16(h + 14);
    // Either resolution being 0 discards both, so a picture never gets one stored and one default
    // value.
    P.SetDpiX(dx == 0 || dy == 0 ? IEDefaultDpiX : dx);
    P.SetDpiY(dx == 0 || dy == 0 ? IEDefaultDpiY : dy);

    TIERGBPixel map16[16], pal[256] = {};
    // The file holds red, green, blue, while the pixel struct is filled blue first, hence the
    // reversed indices.
    for (int i = 0; i < 16; ++i) map16[i] = TIERGBPixel{h[16 + 3 * i + 2], h[16 + 3 * i + 1], h[16 + 3 * i]};
    // The 256-colour palette is the last 768 bytes of this picture's data, so it is found from
    // DataSize and not from the stream's end; inside a DCX file other pages may follow. The
    // position then returns to just after the header.
    if (planes == 1 && bits > 4 && DataSize >= 128 + 768) {
      uint8_t raw[768];
      Stream->SetPosition(start + DataSize - 768);
      if (Stream->Read(raw, 768) != 768) return Progress.Abort();
      for (int i = 0; i < 256; ++i) pal[i] = TIERGBPixel{raw[3 * i + 2], raw[3 * i + 1], raw[3 * i]};
      Stream->SetPosition(start + 128);
    }

    P.BitsPerSample = bits;
    P.SamplesPerPixel = planes;
    P.Width = P.OriginalWidth = W;
    P.Height = P.OriginalHeight = H;
    P.PCX_Version = h[1];
    P.SetColorMap(nullptr, 0);
    if (bits == 8) {
      P.SetColorMap(pal, 256);
    } else if (bits == 1 && planes == 4) {
      P.SetColorMap(map16, 16);
      P.BitsPerSample = 4;
      P.SamplesPerPixel = 1;
    } else if (bits < 8 && bits > 0) {
      P.SetColorMap(map16, std::min(16, 1 << bits));
    }
    // A preview ends with the parameters filled in and the bitmap untouched.
    if (Preview) return;

    // A width needing more bytes than a line holds cannot be decoded.
    const bool known = (planes == 1 && (bits == 8 || bits == 4 || bits == 1)) || (planes == 3 && bits == 8) ||
                       (planes == 4 && bits == 1);
    if (!known) return Progress.Abort();
    // Bytes one plane of a row needs: for a width of 9 that is 9 at 8 bits, 5 at 4 bits and 2 at 1
    // bit. Holding this within bpl keeps the pixel loops below inside their own plane of the line
    // buffer.
    const int64_t needBytes = bits == 8 ? W : (bits == 4 ? (int64_t(W) + 1) / 2 : (int64_t(W) + 7) / 8);
    if (needBytes > bpl) return Progress.Abort();
    const int64_t dataBytes = DataSize - 128;
    // Each line takes bpl bytes a plane; a run-length pair gives at most 63 of them from two
    // bytes of data, an unpacked file one from each: a header declaring more lines than the
    // data can give is refused before the picture is allocated.
    const double lineBytes = static_cast<double>(bpl) * planes;
    // Pixels one data byte can yield at best. For 640 pixels in three planes of 640 bytes, packed,
    // that is 31.5 * 640 / 1920 = 10.5.
    const double perByte = (h[2] == 1 ? 31.5 : 1.0) * W / lineBytes;
    const bool oneBit = bits == 1 && planes == 1;
    // Rows reduced into a box the load asked for; the codes are read whole.
    TIEReadRows rows(box, W, H, oneBit ? ie1g : ie24RGB, false);
    if (dataBytes <= 0 ||
        !IECodingCanHold(W, H, dataBytes, perByte, rows.BytesPerPixel(oneBit ? 0.125 : 3, double(dataBytes) + 3 * lineBytes),
                         "PCX image"))
      return Progress.Abort();
    std::vector<uint8_t> data(static_cast<size_t>(dataBytes));
    Stream->SetPosition(start + 128);
    const int64_t got = Stream->Read(data.data(), dataBytes);
    // After a short read the buffer shrinks to what arrived, so decodeLine runs out at the real
    // end instead of decoding zeros.
    data.resize(static_cast<size_t>(std::max<int64_t>(0, got)));

    if (!rows.Allocate(Bitmap)) return Progress.Abort();
    // The planes of a row lie one after another, plane k starting at k * bpl.
    std::vector<uint8_t> line(static_cast<size_t>(bpl) * planes * 2 + 32);
    size_t at = 0;
    // The rest of a run lives outside decodeLine because a run may cross the end of a plane or
    // row. With bpl 4, the pair C6 09 fills one line with 09 and leaves two more for the next
    // call.
    int pending = 0;
    uint8_t pendingValue = 0;
    const bool rle = h[2] == 1;
    // Decodes one line of bpl bytes into Out; false when the data run out.
    auto decodeLine = [&](uint8_t* Out) {
      int n = 0;
      if (!rle) {
        // An unpacked line is taken whole or not at all.
        if (at + bpl > data.size()) return false;
        std::memcpy(Out, data.data() + at, bpl);
        at += bpl;
        return true;
      }
      while (n < bpl) {
        if (pending > 0) {
          const int take = std::min(pending, bpl - n);
          std::memset(Out + n, pendingValue, take);
          n += take;
          pending -= take;
          continue;
        }
        if (at >= data.size()) return false;
        const uint8_t c = data[at++];
        if (c < 0xC0) {
          Out[n++] = c;
          continue;
        }
        if (at >= data.size()) return false;
        // The low six bits are the count. A count of 0 adds nothing and the loop goes on to the
        // next code.
        pending = c & 0x3F;
        pendingValue = data[at++];
      }
      return true;
    };
    for (int y = 0; y < H; ++y) {
      if (Progress.Callback) IECodecSay(Progress, static_cast<int>(int64_t(y) * 100 / H));
      // A cancelled load still finishes the rows decoded so far.
      if (Progress.IsAborting()) return rows.Finish(P);
      for (int k = 0; k < planes; ++k)
        if (!decodeLine(line.data() + static_cast<size_t>(k) * bpl)) {
          // When data run out, this row and those below are cleared, so the bitmap shows no
          // uninitialised lines. Reduced rows are skipped here because r counts the file's rows,
          // not those of the smaller bitmap. The abort flag is set although the upper part is
          // kept.
          for (int r = y; r < H && !rows.Reduced(); ++r) std::memset(Bitmap->Scanline(r), 0, Bitmap->RowLen());
          rows.Finish(P);
          return Progress.Abort();
        }
      uint8_t* row = rows.Row(y);
      auto* px = reinterpret_cast<TIERGBPixel*>(row);
      if (oneBit) {
        std::memcpy(row, line.data(), (W + 7) / 8);
        // Clears the unused bits after the last pixel: for W % 8 = 3 the mask's low byte is 0xE0,
        // keeping the top three bits.
        if (W % 8) row[(W + 7) / 8 - 1] &= static_cast<uint8_t>(0xFF00 >> (W % 8));
      } else if (planes == 1 && bits == 8) {
        for (int x = 0; x < W; ++x) px[x] = pal[line[x]];
      } else if (planes == 1 && bits == 4) {
        // The left pixel of each pair is in the high nibble.
        for (int x = 0; x < W; ++x) px[x] = map16[(x & 1) ? (line[x / 2] & 15) : (line[x / 2] >> 4)];
      } else if (planes == 3) {
        // Planes come as red, green, blue, and the pixel takes blue first.
        for (int x = 0; x < W; ++x) px[x] = TIERGBPixel{line[2 * bpl + x], line[bpl + x], line[x]};
      } else {
        for (int x = 0; x < W; ++x) {
          int idx = 0;
          // Plane k supplies bit k of the index: a pixel set in planes 0 and 2 only gets colour 5.
          for (int k = 0; k < 4; ++k)
            if (line[static_cast<size_t>(k) * bpl + x / 8] & (0x80 >> (x & 7))) idx |= 1 << k;
          px[x] = map16[idx];
        }
      }
      rows.Done(y);
    }
    rows.Finish(P);
  } catch (...) {
    Progress.Abort();
  }
}

void PcxWriteImage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& P, TIEProgressRec& Progress) {
  // Nothing to write is not an error: the stream and the abort flag stay as they were.
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return;
  bool failed = false;
  auto write = [&](const void* d, int64_t n) { IECodecWrite(Stream, d, n, failed, Progress); };
  if (P.SamplesPerPixel > 3) P.SamplesPerPixel = 3;
  // One bit per sample means bilevel whatever the sample count. Otherwise the product decides: 8 x
  // 3 gives 24, and 8 x 2 gives 16, which becomes 24 below.
  int depth = P.BitsPerSample == 1 ? 1 : P.BitsPerSample * P.SamplesPerPixel;
  // Products without a layout of their own are written as 24-bit colour.
  if (depth != 1 && depth != 4 && depth != 8 && depth != 24) depth = 24;
  const int W = Bitmap->Width(), H = Bitmap->Height();
  TIEWorkingBitmap work(Bitmap);
  TIERGBPixel two[2] = {TIERGBPixel{0, 0, 0}, TIERGBPixel{255, 255, 255}};
  // The 4- and 8-bit layouts also start from 24-bit pixels, which indexOf maps to the palette one
  // at a time.
  TIEBitmap* src = depth == 1 ? work.To1Bit(two) : work.To24();
  int bpl = depth == 1 ? (W + 7) / 8 : (depth == 4 ? (W + 1) / 2 : W);
  // Lines are kept even, matching the pad byte EncodeLine adds for an odd count: 9 pixels at 8
  // bits take 10 bytes.
  if (bpl & 1) ++bpl;
  uint8_t h[128] = {};
  h[0] = 10;
  h[1] = static_cast<uint8_t>(P.PCX_Version);
  const bool rle = P.PCX_Compression != 0;
  h[2] = rle ? 1 : 0;
  h[3] = static_cast<uint8_t>(depth == 1 ? 1 : (depth == 4 ? 4 : 8));
  // The window's upper left corner stays 0, 0 from the cleared header, so the inclusive lower
  // right one is size minus 1.
  IEPutLE16(h + 8, static_cast<uint32_t>(W - 1));
  IEPutLE16(h + 10, static_cast<uint32_t>(H - 1));
  IEPutLE16(h + 12, static_cast<uint32_t>(P.DpiX) & 0xFFFF);
  IEPutLE16(h + 14, static_cast<uint32_t>(P.DpiY) & 0xFFFF);
  h[65] = depth == 24 ? 3 : 1;
  IEPutLE16(h + 66, static_cast<uint32_t>(bpl));
  IEPutLE16(h + 68, depth == 24 ? 0 : 1);
  TIERGBPixel pal[256] = {};
  std::unique_ptr<TIEQuantizer> quant;
  if (depth == 1) {
    pal[0] = two[0];
    pal[1] = two[1];
  } else if (depth == 4 || depth == 8) {
    // This has to come before the header is written, because a 16-colour palette is stored inside
    // it; 256 colours go after the pixels.
    quant = std::make_unique<TIEQuantizer>(src, pal, depth == 4 ? 16 : 256);
  }
  if (depth <= 4)
    for (int i = 0; i < 16; ++i) {
      h[16 + 3 * i] = pal[i].r;
      h[17 + 3 * i] = pal[i].g;
      h[18 + 3 * i] = pal[i].b;
    }
  write(h, 128);
  auto indexOf = [&](TIERGBPixel c) {
    const int n = depth == 4 ? 16 : 256;
    int i = quant->GetColorIndex(c);
    // An index outside the palette is replaced by the nearest colour's, so at depth 4 the result
    // always fits a nibble.
    if (i < 0 || i >= n) i = IENearestPaletteIndex(pal, n, c);
    return static_cast<uint8_t>(i);
  };
  std::vector<uint8_t> line(static_cast<size_t>(bpl) * 3 + 8), out;
  for (int y = 0; y < H; ++y) {
    if (Progress.Callback) IECodecSay(Progress, static_cast<int>(int64_t(y) * 100 / H));
    if (Progress.IsAborting()) return;
    const uint8_t* row = src->Scanline(y);
    // The 4-bit branch ORs nibbles into the line, so leftovers of the previous row would spoil the
    // indices.
    std::fill(line.begin(), line.end(), 0);
    out.clear();
    auto emit = [&](const uint8_t* d, int count, int step) {
      if (rle) {
        EncodeLine(d, count, step, out);
      } else {
        // Uncompressed: bpl bytes, the even-making pad byte 0.
        const size_t at = out.size();
        out.resize(at + bpl, 0);
        for (int i = 0; i < count; ++i) out[at + i] = d[static_cast<size_t>(i) * step];
      }
    };
    if (depth == 1) {
      IECopyBilevelRow(line.data(), row, W);
      emit(line.data(), (W + 7) / 8, 1);
    } else if (depth == 4) {
      const auto* px = reinterpret_cast<const TIERGBPixel*>(row);
      for (int x = 0; x < W; ++x) line[x / 2] |= static_cast<uint8_t>(indexOf(px[x]) << ((x & 1) ? 0 : 4));
      emit(line.data(), (W + 1) / 2, 1);
    } else if (depth == 8) {
      const auto* px = reinterpret_cast<const TIERGBPixel*>(row);
      for (int x = 0; x < W; ++x) line[x] = indexOf(px[x]);
      emit(line.data(), W, 1);
    } else {
      // Pixels are stored blue first, so each plane starts at its own channel's byte and steps by
      // 3.
      emit(row + 2, W, 3);  // red
      emit(row + 1, W, 3);  // green
      emit(row, W, 3);      // blue
    }
    write(out.data(), static_cast<int64_t>(out.size()));
  }
  if (depth == 8 && !Progress.IsAborting()) {
    // The marker byte 12 and then 768 palette bytes, which must stay last: PcxReadImage counts
    // back from the end of the data to find them.
    std::vector<uint8_t> tail = {12};
    for (int i = 0; i < 256; ++i) tail.insert(tail.end(), {pal[i].r, pal[i].g, pal[i].b});
    write(tail.data(), static_cast<int64_t>(tail.size()));
  }
}

bool DcxDetect(TStream* Stream) {
  const int64_t start = Stream->Position();
  bool result = false;
  try {
    uint8_t b[4];
    if (Stream->Read(b, 4) == 4 && IELE32(b) == kDcxMagic) {
      const int64_t size = Stream->Size();
      const auto t = ReadTable(Stream);
      // An empty table passes this test, so DcxReadPage checks for that case itself.
      result = std::all_of(t.begin(), t.end(), [&](uint32_t o) { return int64_t(o) < size; });
    }
  } catch (...) {
    result = false;
  }
  // Outside the try block, so the position is also restored after an exception. DcxReadPage and
  // DcxInsertPage rely on it.
  Stream->SetPosition(start);
  return result;
}

int DcxPageCount(TStream* Stream) {
  const int64_t start = Stream->Position();
  int n = 0;
  try {
    uint8_t b[4];
    // The magic is read but not compared; telling whether this is a DCX file is left to DcxDetect.
    if (Stream->Read(b, 4) == 4) n = static_cast<int>(ReadTable(Stream).size());
  } catch (...) {
    n = 0;
  }
  Stream->SetPosition(start);
  return n;
}

void DcxReadPage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& P, bool Preview, TIEProgressRec& Progress) {
  try {
    if (!DcxDetect(Stream)) return Progress.Abort();
    // DcxDetect has put the position back, so this steps over the magic to the table.
    Stream->SetPosition(Stream->Position() + 4);
    const auto t = ReadTable(Stream);
    if (t.empty()) return Progress.Abort();  // a table without pages has nothing to read
    const int index = std::clamp(P.DCX_ImageIndex, 0, static_cast<int>(t.size()) - 1);
    P.SetImageIndex(index);
    P.DCX_ImageIndex = index;
    const auto sizes = PageSizes(t, Stream->Size());
    // Table offsets count from the start of the stream.
    Stream->SetPosition(t[index]);
    PcxReadImage(Stream, Bitmap, P, Preview, Progress, sizes[index]);
    // Must follow PcxReadImage, which sets the count to 1 for the single picture it sees.
    P.SetImageCount(static_cast<int>(t.size()));
  } catch (...) {
    Progress.Abort();
  }
}

void DcxInsertPage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& P, TIEProgressRec& Progress) {
  try {
    std::vector<uint32_t> t;
    const int64_t size = Stream->Size();
    // An empty stream leaves the table empty, so index 0 is then the only place to insert.
    if (size > 0) {
      Stream->SetPosition(0);
      if (!DcxDetect(Stream)) return Progress.Abort();
      Stream->SetPosition(4);
      t = ReadTable(Stream);
    }
    const int count = static_cast<int>(t.size());
    const int index = P.DCX_ImageIndex;
    // An index outside the range returns without setting the abort flag or changing the stream.
    if (index < 0 || index > count || count >= kDcxMaxPages) return;  // nowhere to insert
    const auto sizes = PageSizes(t, size);
    TMemoryStream m;
    // Room for the magic, count + 1 offsets and the closing 0. Inserting into a two-page file
    // takes 4 + 4 * 4 = 20 bytes, so its first page starts at 20.
    std::vector<uint8_t> head(4 + 4 * (static_cast<size_t>(count) + 2), 0);
    IEPutLE32(head.data(), kDcxMagic);
    // Written now only to reserve the space; the offsets are known once the pages are laid out,
    // and the head is then written again over this one.
    m.Write(head.data(), static_cast<int64_t>(head.size()));
    std::vector<uint32_t> offsets;
    auto addNew = [&] {
      offsets.push_back(static_cast<uint32_t>(m.Position()));
      PcxWriteImage(&m, Bitmap, P, Progress);
    };
    std::vector<uint8_t> page;
    for (int i = 0; i < count && !Progress.IsAborting(); ++i) {
      if (i == index) addNew();
      offsets.push_back(static_cast<uint32_t>(m.Position()));
      // Existing pages are copied byte for byte, not decoded, and end up in table order whatever
      // their order was before.
      page.resize(static_cast<size_t>(sizes[i]));
      Stream->SetPosition(t[i]);
      const int64_t got = Stream->Read(page.data(), sizes[i]);
      if (got > 0) m.Write(page.data(), got);
    }
    // The loop places the new page before an existing one, so appending is handled here.
    if (index == count && !Progress.IsAborting()) addNew();
    if (Progress.IsAborting()) return;  // the caller's file is left as it was
    for (size_t i = 0; i < offsets.size(); ++i) IEPutLE32(head.data() + 4 + 4 * i, offsets[i]);
    m.SetPosition(0);
    m.Write(head.data(), static_cast<int64_t>(head.size()));
    // The old contents go only now, when the complete new file is in memory.
    Stream->SetSize(0);
    Stream->SetPosition(0);
    bool failed = false;
    IECodecWrite(Stream, m.Memory(), m.Size(), failed, Progress);
  } catch (...) {
    Progress.Abort();
  }
}

// Plain assignments, so calling it again leaves the table the same.
void IERegisterPcxCodec() {
  IECodecs.DcxDetect = DcxDetect;
  IECodecs.PcxReadImage = PcxReadImage;
  IECodecs.PcxWriteImage = PcxWriteImage;
  IECodecs.DcxReadPage = DcxReadPage;
  IECodecs.DcxInsertPage = DcxInsertPage;
  IECodecs.DcxPageCount = DcxPageCount;
}
