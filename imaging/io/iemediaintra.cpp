// The key frames of Motion JPEG as the media graph reads them while indexing (see iemediaintra.h):
// by its markers, and its scans' codes walked where a decoder started at a key frame is sent them.
#include "imaging/io/iemediaintra.h"

#include <algorithm>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/pixfmt.h>
}

#include "imaging/io/iemediacinepak.h"
#include "imaging/io/iemediadv.h"
#include "imaging/io/iemediah263.h"
#include "imaging/io/iemediaj2k.h"
#include "imaging/io/iemedialossless.h"
#include "imaging/io/iemediaprores.h"
#include "imaging/io/iemediaqtrle.h"
#include "imaging/io/iemediaraw.h"
#include "imaging/io/iemediasvq1.h"
#include "imaging/io/iemediatheora.h"
#include "imaging/io/iemediavpx.h"

namespace {

using iemedia::TJpegMarkers;
using iemedia::TKeyHeaders;
using iemedia::TKeyPicture;

// The end of the entropy-coded data of a scan starting at From: the first marker that is neither
// a stuffed zero nor a restart marker (its 0xFF), Size when none comes.
size_t IntraScanEnd(const uint8_t* Data, size_t Size, size_t From) {
  size_t i = From;
  while (i < Size) {
    const void* ff = std::memchr(Data + i, 0xFF, Size - i);
    if (!ff) return Size;
    i = static_cast<size_t>(static_cast<const uint8_t*>(ff) - Data);
    if (i + 1 >= Size) return Size;
    const uint8_t next = Data[i + 1];
    if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
      i += next == 0xFF ? 1 : 2;  // a stuffed zero, a restart marker, or a fill byte before a marker
      continue;
    }
    return i;
  }
  return Size;
}

// Motion JPEG: a packet is a key frame where it is one whole picture of the clip's size that
// defines the tables it uses (the decoder keeps those of the pictures before otherwise: a seek's
// decoder, made anew, would take its own defaults). A packet whose markers do not read whole is
// a suspect.
class TJpegKeys : public TKeyHeaders {
public:
  TJpegKeys(int Width, int Height) : FWidth(Width), FHeight(Height) {}
  TKeyPicture Read(const uint8_t* Data, size_t Size, bool ContainerKey) override {
    const TJpegMarkers j = iemedia::JpegMarkers(Data, Size);
    TKeyPicture p;
    // Baseline, extended, progressive or lossless, one picture of the clip's size (an interlaced
    // clip's fields are half its height, or two to a packet): decoded alone, it is the picture a
    // reading from the first packet gives. Its Huffman tables its own, or none defined before it
    // (the decoder's defaults).
    p.Key = j.Whole && !j.Fields && j.Coding >= 0xC0 && j.Coding <= 0xC3 && j.Tables && (j.Huffman || !FHuffmanMet) &&
            j.Width == FWidth && j.Height == FHeight;
    FHuffmanMet = FHuffmanMet || j.Huffman;
    if (!FRead) FGaveUp = !p.Key;
    FRead = true;
    if (FGaveUp) {
      p.Whole = true;
      p.Key = ContainerKey;
      return p;
    }
    p.Whole = j.Whole;
    return p;
  }
  bool FreshDecoder() const override { return true; }
  bool DecodesWhole(const uint8_t* Data, size_t Size) const override { return iemedia::JpegScansDecode(Data, Size); }

private:
  int FWidth, FHeight;
  bool FHuffmanMet = false;  // a picture before defined Huffman tables
};

// A Huffman table of a JPEG picture: the codes of each length, canonical, and their symbols; the
// codes of up to eight bits also by their first eight bits (the length and the symbol, 0 none).
struct TIntraHuffman {
  bool Defined = false;
  int Count[17] = {};   // codes of each length
  int First[17] = {};   // the first code of each length
  int Offset[17] = {};  // the index of its symbol
  uint8_t Symbols[256] = {};
  uint16_t Fast[256] = {};
  void Define(const uint8_t* Counts, const uint8_t* Values) {
    int code = 0, index = 0;
    std::memset(Fast, 0, sizeof Fast);
    for (int length = 1; length <= 16; ++length) {
      Count[length] = Counts[length - 1];
      First[length] = code;
      Offset[length] = index;
      for (int k = 0; k < Count[length] && length <= 8 && index + k < 256; ++k) {
        const int from = (code + k) << (8 - length), span = 1 << (8 - length);
        for (int f = from; f < from + span && f < 256; ++f) Fast[f] = static_cast<uint16_t>((length << 8) | Values[index + k]);
      }
      code = (code + Count[length]) << 1;
      index += Count[length];
    }
    for (int i = 0; i < index && i < 256; ++i) Symbols[i] = Values[i];
    Defined = true;
  }
};

// The bits of a segment of a scan's entropy-coded data (stuffed zeros left out), some at a time;
// past its end zeros, and Over set once one of them is taken.
struct TIntraScanBits {
  const uint8_t* Data;
  size_t End, At;
  uint64_t Held = 0;  // the bits read ahead, the next the highest of the Count lowest
  int Count = 0;
  int64_t Left = 0;  // the bits of the data not yet taken (negative: zeros taken past its end)
  bool Over = false;
  void Fill() {
    while (Count <= 56) {
      uint8_t byte = 0;
      if (At < End) {
        byte = Data[At];
        At += byte == 0xFF ? 2 : 1;  // a stuffed zero follows 0xFF
        Left += 8;
      }
      Held = (Held << 8) | byte;
      Count += 8;
    }
  }
  uint32_t Peek(int N) const { return static_cast<uint32_t>((Held >> (Count - N)) & ((1u << N) - 1)); }
  void Skip(int N) {
    Count -= N;
    Left -= N;
    Over = Over || Left < 0;
  }
  // A symbol of Table, -1 for a code it does not have.
  int Symbol(const TIntraHuffman& Table) {
    Fill();
    const uint16_t fast = Table.Fast[Peek(8)];
    if (fast != 0) {
      Skip(fast >> 8);
      return fast & 0xFF;
    }
    const uint32_t bits = Peek(16);
    for (int length = 9; length <= 16; ++length) {
      const int k = static_cast<int>(bits >> (16 - length)) - Table.First[length];
      if (k >= 0 && k < Table.Count[length]) {
        Skip(length);
        return Table.Symbols[Table.Offset[length] + k];
      }
    }
    return -1;
  }
};

}  // namespace

namespace iemedia {

bool JpegScansDecode(const uint8_t* Data, size_t Size) {
  if (!Data || Size < 4 || Data[0] != 0xFF || Data[1] != 0xD8) return false;
  TIntraHuffman tables[2][4];  // DC, AC
  struct TComponent {
    int Id, H, V;
  };
  TComponent components[4] = {};
  int count = 0, width = 0, height = 0, hMax = 1, vMax = 1;
  size_t interval = 0;
  bool huffman = false;
  size_t i = 2;
  while (i < Size) {
    if (Data[i] != 0xFF) return false;
    while (i < Size && Data[i] == 0xFF) ++i;
    if (i >= Size) return false;
    const uint8_t m = Data[i++];
    if (m == 0xD9) return true;
    if (Size - i < 2) return false;
    const size_t length = (size_t(Data[i]) << 8) | Data[i + 1];
    if (length < 2 || length > Size - i) return false;
    const uint8_t* s = Data + i + 2;
    const size_t n = length - 2;
    if (m == 0xC0 || m == 0xC1) {
      if (n < 6) return false;
      height = (s[1] << 8) | s[2];
      width = (s[3] << 8) | s[4];
      count = s[5];
      if (count < 1 || count > 4 || n < 6 + 3 * size_t(count) || width == 0 || height == 0) return false;
      for (int c = 0; c < count; ++c) {
        components[c] = {s[6 + 3 * c], s[7 + 3 * c] >> 4, s[7 + 3 * c] & 15};
        if (components[c].H < 1 || components[c].H > 4 || components[c].V < 1 || components[c].V > 4) return false;
        hMax = std::max(hMax, components[c].H);
        vMax = std::max(vMax, components[c].V);
      }
    } else if (m >= 0xC2 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      return true;  // progressive, lossless or arithmetic coding: not walked here
    } else if (m == 0xC4) {
      huffman = true;
      for (size_t k = 0; k < n;) {
        if (n - k < 17) return false;
        const int kind = s[k] >> 4, id = s[k] & 15;
        size_t codes = 0;
        for (size_t b = 1; b <= 16; ++b) codes += s[k + b];
        if (kind > 1 || id > 3 || codes > 256 || k + 17 + codes > n) return false;
        tables[kind][id].Define(s + k + 1, s + k + 17);
        k += 17 + codes;
      }
    } else if (m == 0xDD) {
      if (n < 2) return false;
      interval = (size_t(s[0]) << 8) | s[1];
    } else if (m == 0xDA) {
      // The decoder's own tables where the picture defines none: not walked here.
      if (!huffman || count == 0 || n < 1) return !huffman;
      const int inScan = s[0];
      if (inScan < 1 || inScan > 4 || n < 1 + 2 * size_t(inScan) + 3) return false;
      struct TScanned {
        int Blocks, H, V;
        const TIntraHuffman *Dc, *Ac;
      } scanned[4];
      for (int c = 0; c < inScan; ++c) {
        const int id = s[1 + 2 * c], dc = s[2 + 2 * c] >> 4, ac = s[2 + 2 * c] & 15;
        int k = 0;
        while (k < count && components[k].Id != id) ++k;
        if (k == count || dc > 3 || ac > 3 || !tables[0][dc].Defined || !tables[1][ac].Defined) return false;
        scanned[c] = {0, components[k].H, components[k].V, &tables[0][dc], &tables[1][ac]};
      }
      // The units of the scan: an interleaved scan's blocks of every component, else one block.
      size_t units;
      if (inScan > 1) {
        units = size_t((width + 8 * hMax - 1) / (8 * hMax)) * size_t((height + 8 * vMax - 1) / (8 * vMax));
        for (int c = 0; c < inScan; ++c) scanned[c].Blocks = scanned[c].H * scanned[c].V;
      } else {
        const int h = hMax / scanned[0].H, v = vMax / scanned[0].V;
        units = size_t((width + 8 * h - 1) / (8 * h)) * size_t((height + 8 * v - 1) / (8 * v));
        scanned[0].Blocks = 1;
      }
      const size_t start = i + length;
      const size_t end = IntraScanEnd(Data, Size, start);
      // Its segments between restart markers, each of Interval units (the last the rest).
      size_t at = start, done = 0;
      while (done < units) {
        size_t stop = at;  // the next restart marker, or the end of the data
        for (;;) {
          const void* ff = stop < end ? std::memchr(Data + stop, 0xFF, end - stop) : nullptr;
          stop = ff ? static_cast<size_t>(static_cast<const uint8_t*>(ff) - Data) : end;
          if (stop + 1 >= end) stop = end;
          if (stop >= end || (Data[stop + 1] >= 0xD0 && Data[stop + 1] <= 0xD7)) break;
          stop += Data[stop + 1] == 0x00 ? 2 : 1;
        }
        TIntraScanBits bits{Data, stop, at};
        const size_t segment = interval > 0 ? std::min(interval, units - done) : units - done;
        for (size_t u = 0; u < segment; ++u)
          for (int c = 0; c < inScan; ++c)
            for (int b = 0; b < scanned[c].Blocks; ++b) {
              const int dc = bits.Symbol(*scanned[c].Dc);
              if (dc < 0 || dc > 16) return false;
              bits.Skip(dc);
              for (int k = 0; k < 63;) {
                const int rs = bits.Symbol(*scanned[c].Ac);
                if (rs < 0) return false;
                if (rs == 0) break;  // the end of the block
                k += (rs >> 4) + 1;
                if ((rs & 15) != 0) {
                  if (k > 63) return false;
                  bits.Skip(rs & 15);
                }
              }
              if (bits.Over) return false;
            }
        done += segment;
        if (done < units) {
          if (stop >= end) return false;  // a restart marker missing
          at = stop + 2;
        }
      }
      i = end;
      continue;
    }
    i += length;
  }
  return false;
}

TJpegMarkers JpegMarkers(const uint8_t* Data, size_t Size) {
  TJpegMarkers j;
  if (!Data || Size < 4 || Data[0] != 0xFF || Data[1] != 0xD8) return j;
  unsigned defined = 0, used = 0;  // quantisation tables, a bit each
  bool scan = false, ended = false;
  size_t i = 2;
  while (i < Size) {
    if (Data[i] != 0xFF) return j;  // a marker must follow a segment or a scan
    while (i < Size && Data[i] == 0xFF) ++i;  // fill bytes
    if (i >= Size) return j;
    const uint8_t m = Data[i++];
    if (m == 0xD9) {
      ended = true;
      break;
    }
    // A second SOI, a stuffed zero or a restart marker out of a scan, a marker without a length.
    if (m == 0xD8 || m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) return j;
    if (Size - i < 2) return j;
    const size_t length = (size_t(Data[i]) << 8) | Data[i + 1];
    if (length < 2 || length > Size - i) return j;
    const uint8_t* s = Data + i + 2;
    const size_t n = length - 2;
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {  // a frame header
      if (j.Coding != 0 || n < 6) return j;
      j.Coding = m;
      j.Height = (s[1] << 8) | s[2];
      j.Width = (s[3] << 8) | s[4];
      const size_t components = s[5];
      if (components == 0 || n != 6 + 3 * components) return j;
      for (size_t c = 0; c < components; ++c) {
        const unsigned table = s[6 + 3 * c + 2];
        if (table > 3) return j;
        used |= 1u << table;
      }
    } else if (m == 0xDB) {  // quantisation tables
      for (size_t k = 0; k < n;) {
        const unsigned precision = s[k] >> 4, table = s[k] & 15;
        if (precision > 1 || table > 3) return j;
        k += 1 + 64 * (precision + 1);
        if (k > n) return j;
        defined |= 1u << table;
      }
    } else if (m == 0xC4) {  // Huffman tables
      j.Huffman = true;
      for (size_t k = 0; k < n;) {
        if (n - k < 17 || (s[k] >> 4) > 1 || (s[k] & 15) > 3) return j;
        size_t codes = 0;
        for (size_t b = 1; b <= 16; ++b) codes += s[k + b];
        k += 17 + codes;
        if (k > n) return j;
      }
    } else if (m == 0xDD) {  // the restart interval: its decoder refuses the picture at another length
      if (n != 2) return j;
    } else if (m == 0xF7 || m == 0xF8) {
      // JPEG-LS's frame header and its parameters, which the decoder reads in any picture and
      // refuses the picture for where they do not read as such (a comment's marker damaged into
      // one: seed 152 of the damage table's Motion JPEG in AVI): decoding alone tells.
      return j;
    } else if (m == 0xDA) {  // a scan: its header, then its entropy-coded data up to the next marker
      if (j.Coding == 0 || n < 1 || n != 1 + 2 * size_t(s[0]) + 3 || s[0] == 0 || s[0] > 4) return j;
      scan = true;
      i = IntraScanEnd(Data, Size, i + length);
      if (i >= Size) return j;
      continue;
    }
    i += length;
  }
  if (!ended || !scan) return j;
  // Another picture after this one's end (the second field of an interlaced clip, where a packet
  // holds both): past padding.
  while (i < Size && (Data[i] == 0x00 || Data[i] == 0xFF) && !(Data[i] == 0xFF && i + 1 < Size && Data[i + 1] == 0xD8)) ++i;
  j.Fields = i + 1 < Size && Data[i] == 0xFF && Data[i + 1] == 0xD8;
  j.Tables = j.Coding == 0xC3 || (used & ~defined) == 0;  // a lossless picture uses none
  j.Whole = true;
  return j;
}

std::unique_ptr<TKeyHeaders> TKeyHeaders::For(int Codec, int Width, int Height, const uint8_t* Extra, size_t ExtraSize, int Format, int Depth) {
  if (Codec == AV_CODEC_ID_MJPEG) return Make(TKeyCoding::Jpeg, Width, Height);
  if (Codec == AV_CODEC_ID_VP8) return Make(TKeyCoding::Vp8, Width, Height);
  if (Codec == AV_CODEC_ID_VP9) return Make(TKeyCoding::Vp9, Width, Height);
  if (Codec == AV_CODEC_ID_PRORES) return Make(TKeyCoding::ProRes, Width, Height);
  if (Codec == AV_CODEC_ID_DVVIDEO) return Make(TKeyCoding::Dv, Width, Height);
  if (Codec == AV_CODEC_ID_HUFFYUV || Codec == AV_CODEC_ID_FFVHUFF)
    return Make(TKeyCoding::Huffyuv, Width, Height, Extra, ExtraSize, Format);
  if (Codec == AV_CODEC_ID_FFV1) return Make(TKeyCoding::Ffv1, Width, Height, Extra, ExtraSize);
  if (Codec == AV_CODEC_ID_PNG) return Make(TKeyCoding::Png, Width, Height, Extra, ExtraSize);
  if (Codec == AV_CODEC_ID_UTVIDEO) return LosslessKeys(TKeyCoding::UtVideo, Width, Height, Extra, ExtraSize, Format);
  if (Codec == AV_CODEC_ID_H263 || Codec == AV_CODEC_ID_H263P) return Make(TKeyCoding::H263, Width, Height);
  if (Codec == AV_CODEC_ID_FLV1) return Make(TKeyCoding::Flv, Width, Height);
  if (Codec == AV_CODEC_ID_MSMPEG4V2) return Make(TKeyCoding::Msmpeg4v2, Width, Height);
  // The third MPEG-4 variant is read from its first packet (see iemediah263.h).
  if (Codec == AV_CODEC_ID_MSMPEG4V3) return Make(TKeyCoding::Msmpeg4v3, Width, Height);
  if (Codec == AV_CODEC_ID_WMV1) return Make(TKeyCoding::Wmv1, Width, Height);
  if (Codec == AV_CODEC_ID_WMV2) return Make(TKeyCoding::Wmv2, Width, Height, Extra, ExtraSize);
  if (RawCoding(Codec)) return RawKeys(Codec, Format, Width, Height);
  if (Codec == AV_CODEC_ID_QTRLE) return QtrleKeys(Depth, Width, Height);
  // Cinepak of colour pictures (grey ones too, which its decoder draws as colour) and its 8-bit
  // form (a stream of 8 bits a pixel, drawn as palette indices), whose packets read alike.
  if (Codec == AV_CODEC_ID_CINEPAK && (Format == AV_PIX_FMT_RGB24 || Format == AV_PIX_FMT_PAL8))
    return Make(TKeyCoding::Cinepak, Width, Height);
  if (Codec == AV_CODEC_ID_MSVIDEO1 && (Format == AV_PIX_FMT_RGB555 || Format == AV_PIX_FMT_PAL8))
    return Make(Format == AV_PIX_FMT_PAL8 ? TKeyCoding::MsVideo1Pal8 : TKeyCoding::MsVideo1, Width, Height);
  if (Codec == AV_CODEC_ID_SVQ1) return Make(TKeyCoding::Svq1, Width, Height);
  if (Codec == AV_CODEC_ID_THEORA) return Make(TKeyCoding::Theora, Width, Height, Extra, ExtraSize);
  if (Codec == AV_CODEC_ID_JPEG2000) return Make(TKeyCoding::Jpeg2000, Width, Height);
  return nullptr;
}

std::unique_ptr<TKeyHeaders> TKeyHeaders::Make(TKeyCoding Coding, int Width, int Height, const uint8_t* Extra, size_t ExtraSize,
                                               int Format) {
  if (Coding == TKeyCoding::Jpeg) return std::make_unique<TJpegKeys>(Width, Height);
  if (Coding == TKeyCoding::ProRes) return ProResKeys(Width, Height);
  if (Coding == TKeyCoding::Jpeg2000) return J2kKeys(Width, Height);
  if (Coding == TKeyCoding::Dv) return DvKeys();
  if (Coding == TKeyCoding::Huffyuv || Coding == TKeyCoding::Ffv1 || Coding == TKeyCoding::Png || Coding == TKeyCoding::UtVideo)
    return LosslessKeys(Coding, Width, Height, Extra, ExtraSize, Format);
  if (Coding == TKeyCoding::H263 || Coding == TKeyCoding::Flv || Coding == TKeyCoding::Msmpeg4v2 || Coding == TKeyCoding::Msmpeg4v3 ||
      Coding == TKeyCoding::Wmv1 || Coding == TKeyCoding::Wmv2)
    return H263Keys(Coding, Width, Height, Extra, ExtraSize);
  if (Coding == TKeyCoding::Qtrle) return QtrleKeys(24, Width, Height);
  if (Coding == TKeyCoding::Cinepak) return CinepakKeys(Width, Height);
  if (Coding == TKeyCoding::MsVideo1 || Coding == TKeyCoding::MsVideo1Pal8)
    return MsVideo1Keys(Width, Height, Coding == TKeyCoding::MsVideo1Pal8);
  if (Coding == TKeyCoding::Theora) return TheoraKeys(Extra, ExtraSize);
  if (Coding == TKeyCoding::Svq1) return Svq1Keys(Width, Height);
  if (Coding == TKeyCoding::Raw) return RawKeys(size_t(std::max(Width, 0)) * size_t(std::max(Height, 0)) * 3, false);
  return VpxKeys(Coding, Width, Height);
}

}  // namespace iemedia
