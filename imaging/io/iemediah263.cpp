// The key frames of the H.263 family as the media graph reads them while indexing (see
// iemediah263.h). H.263's picture header: a 22-bit start code, the temporal reference, PTYPE (a
// marker, a zero, three flags, the source format, then for a plain header the picture's kind and
// four modes) or, with source format 7, version 2's PLUSPTYPE: UFEP, the full part when UFEP is 1
// (the source format and the modes, OPPTYPE), then the picture's kind, rounding and reserved bits
// (MPPTYPE), CPM, a custom size, a custom clock, the extended reference, the modes' own fields,
// the quantiser and the extra information; slice-structured pictures then the first slice's place.
// Flash Video's: a 17-bit start code, a version, the reference, its size (of a table or its own),
// the kind, a deblocking flag, the quantiser and extra information. The MPEG-4 variant's: the kind,
// the quantiser, an intra picture's slice code, an inter picture's skip flag. Windows Media Video
// 7's: the variant's, then an intra picture's tail of the stream's header (the frame rate, the bit
// rate in kbit/s, the rounding mode) and its run-level and DC tables, an inter picture's skip
// flag and tables (with a flag of tables named by each macroblock above 50 kbit/s). 8's: the
// kind in a bit, an intra picture's 7 bits the decoder passes over, the quantiser, then its
// tables (the flags of the stream's extra data saying which fields are there), and an inter
// picture's skipped macroblocks, coded-block table, motion, transform and run-level fields.
#include "imaging/io/iemediah263.h"

#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/io/iemediaheaders.h"

namespace {

using iemedia::TBits;
using iemedia::TH263Picture;
using iemedia::TKeyCoding;
using iemedia::TKeyHeaders;
using iemedia::TKeyPicture;

// The sizes of H.263's source formats 1 to 5.
constexpr int kH263Formats[6][2] = {{0, 0}, {128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};

// Reads the extra information after the quantiser (PEI, each set one a byte of PSUPP): none here,
// so that a header whose flag noise set reads as a suspect.
bool H263NoExtra(TBits& B) { return B.Get(1) == 0; }

// A field of one or two bits, 0, 1 or 2, as the decoders of the MPEG-4 variants read it.
uint32_t H263Ternary(TBits& B) { return B.Get(1) == 0 ? 0 : 1 + B.Get(1); }

// Reads the variants' intra slice code: 0x17 and up, the picture's rows of macroblocks in
// (code - 0x16) slices.
bool H263SliceCode(TBits& B, int Height) {
  const uint32_t slices = B.Get(5);
  return !B.Failed && slices >= 0x17 && int(slices - 0x16) <= (Height + 15) / 16;
}

// The bit rate above which Windows Media Video 7's headers carry the flag of tables named by each
// macroblock.
constexpr int kH263MacroblockTablesRate = 50 * 1024;

// Reads Windows Media Video 8's skipped macroblocks of an inter picture (B past its kind and
// quantiser) as its decoder does: false where they do not read (a mode that runs out of bits, more
// coded macroblocks than bits after) or every row or column is skipped (no frame).
bool H263Wmv2Skips(TBits& B, int Width, int Height) {
  const int columns = (Width + 15) / 16, rows = (Height + 15) / 16;
  const uint32_t mode = B.Get(2);  // none, each macroblock, by rows, by columns
  const size_t bits = B.Size * 8;
  int coded = columns * rows;
  if (mode == 1) {
    if (B.At + size_t(coded) > bits) return false;
    for (int i = columns * rows; i > 0; --i) coded -= int(B.Get(1));
  } else if (mode >= 2) {
    const int lines = mode == 2 ? rows : columns, across = mode == 2 ? columns : rows;
    int skippedLines = 0;
    for (int i = 0; i < lines; ++i) {
      if (B.At >= bits) return false;
      if (B.Get(1) != 0) {
        coded -= across;
        ++skippedLines;
      } else {
        for (int k = 0; k < across; ++k) coded -= int(B.Get(1));
      }
    }
    if (skippedLines == lines) return false;
  }
  return !B.Failed && size_t(coded) <= bits - B.At;
}

// H.263 version 2's picture header from its UFEP on (B just past PTYPE): Picture as far as it reads.
void H263Extended(TBits& B, TH263Picture& Picture) {
  Picture.Extended = true;
  const uint32_t ufep = B.Get(3);
  if (B.Failed || ufep > 1) return;
  int format = 0;
  bool customClock = false, vectors = false, slices = false;
  if (ufep == 1) {
    Picture.Full = true;  // the decoder takes the modes as it reads them
    format = int(B.Get(3));
    customClock = B.Get(1) != 0;
    vectors = B.Get(1) != 0;  // unrestricted motion vectors
    const bool arithmetic = B.Get(1) != 0;
    B.Get(1);  // advanced prediction
    B.Get(1);  // advanced intra coding
    B.Get(1);  // deblocking filter
    slices = B.Get(1) != 0;
    const bool selection = B.Get(1) != 0, independent = B.Get(1) != 0;
    B.Get(1);  // alternative inter VLC
    Picture.Modified = B.Get(1) != 0;
    const uint32_t tail = B.Get(4);  // a one, then three reserved zeros
    if (B.Failed || arithmetic || selection || independent || tail != 8 || format < 1 || format > 6) return;
  }
  const uint32_t kind = B.Get(3);
  const uint32_t resampling = B.Get(2);  // reference picture resampling, reduced resolution
  B.Get(1);                              // rounding
  const uint32_t reserved = B.Get(3);    // two zeros and a one
  const bool presence = B.Get(1) != 0;   // continuous presence multipoint
  if (B.Failed || kind > 1 || resampling != 0 || reserved != 1 || presence || ufep == 0) return;
  Picture.Intra = kind == 0;
  if (format == 6) {  // a custom size: the aspect, the width, a marker, the height
    const uint32_t aspect = B.Get(4);
    Picture.Width = int(B.Get(9) + 1) * 4;
    const uint32_t marker = B.Get(1);
    Picture.Height = int(B.Get(9)) * 4;
    if (aspect == 15 && (B.Get(8) == 0 || B.Get(8) == 0)) return;
    if (aspect == 0 || marker != 1 || Picture.Height == 0) return;
  } else {
    Picture.Width = kH263Formats[format][0];
    Picture.Height = kH263Formats[format][1];
  }
  if (customClock) {
    B.Get(1);
    if (B.Get(7) == 0) return;  // a clock of no divisor
    B.Get(2);                   // the extended temporal reference
  }
  if (vectors && B.Get(1) == 0) B.Get(1);  // the unlimited vectors indicator
  if (slices && B.Get(2) != 0) return;     // rectangular or unordered slices
  const uint32_t quantiser = B.Get(5);
  if (B.Failed || quantiser == 0 || !H263NoExtra(B)) return;
  if (slices) {
    // The first slice's header: a marker, its first macroblock (as many bits as the count of the
    // picture's macroblocks needs, by the decoder's table), a marker.
    const int count = ((Picture.Width + 15) / 16) * ((Picture.Height + 15) / 16);
    static constexpr int kMax[6] = {47, 98, 395, 1583, 6335, 9215}, kLength[6] = {6, 7, 9, 11, 13, 14};
    int i = 0;
    while (i < 5 && count - 1 > kMax[i]) ++i;
    if (B.Get(1) != 1 || B.Get(kLength[i]) != 0 || B.Get(1) != 1) return;
  }
  Picture.Whole = !B.Failed && B.At < B.Size * 8;
}

// Reads the packets of the H.263 family: a packet is a key frame where its header reads whole, its
// picture is intra and of the clip's size, and no header before it (in the clip's decode order)
// set what the decoder keeps and this one does not set again.
class TH263Keys : public TKeyHeaders {
public:
  TH263Keys(TKeyCoding Coding, int Width, int Height, const iemedia::TWmv2Flags& Flags = {})
      : FCoding(Coding), FWidth(Width), FHeight(Height), FFlags(Flags) {}
  TKeyPicture Read(const uint8_t* Data, size_t Size, bool ContainerKey) override {
    TH263Picture h;
    if (FCoding == TKeyCoding::H263) h = iemedia::H263Header(Data, Size);
    else if (FCoding == TKeyCoding::Flv) h = iemedia::FlvHeader(Data, Size);
    else if (FCoding == TKeyCoding::Msmpeg4v3) h = iemedia::Msmpeg4v3Header(Data, Size, FWidth, FHeight);
    else if (FCoding == TKeyCoding::Wmv1) h = iemedia::Wmv1Header(Data, Size, FWidth, FHeight, FBitRate);
    else if (FCoding == TKeyCoding::Wmv2) h = iemedia::Wmv2Header(Data, Size, FWidth, FHeight, FFlags);
    else h = iemedia::Msmpeg4v2Header(Data, Size, FWidth, FHeight);
    const bool whole = h.Whole && h.Width == FWidth && h.Height == FHeight;
    // What the decoder keeps of the headers before: a plain header after an extended one keeps
    // its modes, an extended one after a plain one the plain header's vector mode, and the chroma
    // quantiser table of a modified quantisation stays once a header set it.
    // H.263's decoder keeps more than that of a header that does not read whole (the rounding of
    // one read as an extended header, the delay of one read as a B-picture's, what it set before it
    // stopped): no packet after such a header is a key frame.
    const bool kept = (h.Extended ? FPlainMet || (FModifiedMet && !h.Modified) : FExtendedMet) || FBroken;
    TKeyPicture p;
    p.Whole = whole;
    // The third MPEG-4 variant's first packet only (see iemediah263.h).
    p.Key = whole && h.Intra && (!h.Extended || h.Full) && !kept && (FCoding != TKeyCoding::Msmpeg4v3 || !FRead);
    // Flash Video's decoder shows nothing for a disposable picture while it holds fewer than two
    // pictures it keeps as references: a decoder started at a key frame shows none of the
    // disposable pictures right after it, which a reading from the first packet shows (it holds
    // pictures from before that key frame), but for those right after the first packet, which
    // that reading shows nothing for either. Only whole disposable pictures may come between:
    // after any other packet what the decoder holds is not known here.
    if (p.Key) {
      FAfterKey = true;
      FAfterFirstKey = !FRead;
    } else if (whole && h.Disposable && FAfterKey) {
      p.KeyBeforeShows = false;
      p.Shown = !FAfterFirstKey;
    } else {
      FAfterKey = false;
    }
    FPlainMet = FPlainMet || h.Plain;
    FExtendedMet = FExtendedMet || h.Extended;
    FModifiedMet = FModifiedMet || h.Modified;
    FBroken = FBroken || (FCoding == TKeyCoding::H263 && !whole);
    if (!FRead) FGaveUp = !p.Key;
    FRead = true;
    // A clip whose first packet is not a key frame so read: the container's key frames, but not
    // pictures whose headers say they are inter pictures (some files mark every packet).
    if (FGaveUp) return {true, ContainerKey && (h.Intra || !h.Whole), true};
    return p;
  }
  // What a decoder keeps of the headers before stays through a flush: a seek's decoder is new.
  bool FreshDecoder() const override { return true; }
  // H.263's and Flash Video's decoder guesses the padding (the MPEG-4 variant's and the Windows
  // Media ones' never take junk for it).
  bool GuessesPadding() const override { return FCoding == TKeyCoding::H263 || FCoding == TKeyCoding::Flv; }

private:
  TKeyCoding FCoding;
  int FWidth, FHeight;
  iemedia::TWmv2Flags FFlags;  // Windows Media Video 8's extra data
  int FBitRate = 0;            // Windows Media Video 7's, as the last intra header said
  bool FPlainMet = false, FExtendedMet = false, FModifiedMet = false, FBroken = false;
  // Flash Video: the packets since the last key frame are whole disposable pictures (a decoder
  // started there holds that key frame alone), and that key frame is the clip's first packet.
  bool FAfterKey = false, FAfterFirstKey = false;
};

// The picture header of the second MPEG-4 variant (Tables false), of the third (Tables true) or
// of Windows Media Video 7 (Tables true and BitRate, the bit rate its intra headers state, kept
// for the inter ones after), which follow the same kind, quantiser and slice code, the third and
// Windows Media Video 7 with their tables' choices (Windows Media Video 7's coded only at low bit
// rates or where a bit says so).
iemedia::TH263Picture MsPictureHeader(const uint8_t* Data, size_t Size, int Width, int Height, bool Tables,
                                      int* BitRate = nullptr) {
  iemedia::TH263Picture picture;
  if (!Data || Size < 2) return picture;
  TBits b{Data, Size};
  const uint32_t kind = b.Get(2), quantiser = b.Get(5);
  if (b.Failed || kind > 1 || quantiser == 0) return picture;
  const auto tablesCoded = [&] { return !BitRate || *BitRate <= kH263MacroblockTablesRate || b.Get(1) == 0; };
  if (kind == 0) {
    if (!H263SliceCode(b, Height)) return picture;
    if (BitRate) {
      b.Get(5);  // the frame rate
      *BitRate = int(b.Get(11)) * 1024;
      b.Get(1);  // the rounding mode: alternating in the inter pictures after, or not
    }
    if (Tables) {
      if (tablesCoded()) {
        H263Ternary(b);  // the chroma and luma run-level tables
        H263Ternary(b);
      }
      b.Get(1);  // the DC table
    }
  } else {
    b.Get(1);  // whether skipped macroblocks are coded
    if (Tables) {
      if (tablesCoded()) H263Ternary(b);
      b.Get(2);  // the DC and motion vector tables
    }
  }
  picture.Intra = kind == 0;
  picture.Width = Width;
  picture.Height = Height;
  picture.Whole = !b.Failed && b.At < b.Size * 8;
  return picture;
}

}  // namespace

namespace iemedia {

TH263Picture H263Header(const uint8_t* Data, size_t Size) {
  TH263Picture picture;
  if (!Data || Size < 4) return picture;
  // The decoder's start code: the first on a byte boundary with more than 24 bits after its first
  // 14 bits.
  size_t at = 0;
  uint32_t code = (uint32_t(Data[0]) << 16) | (uint32_t(Data[1]) << 8) | Data[2];
  for (;;) {
    if ((code >> 2) == 0x20) break;
    if (at + 3 >= Size || (Size - at - 2) * 8 - 6 <= 24) return picture;
    ++at;
    code = ((code << 8) | Data[at + 2]) & 0xFFFFFF;
  }
  TBits b{Data, Size, at * 8 + 22};
  b.Get(8);  // the temporal reference
  const uint32_t marker = b.Get(1), zero = b.Get(1);
  b.Get(3);  // split screen, document camera, freeze release
  const int format = int(b.Get(3));
  if (b.Failed || marker != 1 || zero != 0) return picture;
  if (format >= 6) {  // the decoder reads a reserved format 6 as it reads 7
    H263Extended(b, picture);
    picture.Whole = picture.Whole && at == 0;
    return picture;
  }
  picture.Plain = true;
  if (format < 1 || format > 5) return picture;
  picture.Intra = b.Get(1) == 0;
  b.Get(1);  // unrestricted motion vectors
  const bool arithmetic = b.Get(1) != 0;
  b.Get(1);  // advanced prediction
  const bool pb = b.Get(1) != 0;
  const uint32_t quantiser = b.Get(5);
  const bool presence = b.Get(1) != 0;
  if (b.Failed || arithmetic || pb || presence || quantiser == 0 || !H263NoExtra(b)) return picture;
  picture.Width = kH263Formats[format][0];
  picture.Height = kH263Formats[format][1];
  picture.Whole = at == 0 && !b.Failed && b.At < b.Size * 8;
  return picture;
}

TH263Picture FlvHeader(const uint8_t* Data, size_t Size) {
  TH263Picture picture;
  if (!Data || Size < 4) return picture;
  TBits b{Data, Size};
  const uint32_t start = b.Get(17), version = b.Get(5);
  b.Get(8);  // the temporal reference
  const uint32_t format = b.Get(3);
  static constexpr int kSizes[7][2] = {{0, 0}, {0, 0}, {352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};
  if (format == 0 || format == 1) {
    const int bits = format == 0 ? 8 : 16;
    picture.Width = int(b.Get(bits));
    picture.Height = int(b.Get(bits));
  } else if (format < 7) {
    picture.Width = kSizes[format][0];
    picture.Height = kSizes[format][1];
  }
  const uint32_t kind = b.Get(2);  // intra, inter, disposable inter
  b.Get(1);                         // the deblocking flag
  const uint32_t quantiser = b.Get(5);
  if (b.Failed || start != 1 || version > 1 || format == 7 || kind > 2 || quantiser == 0 || !H263NoExtra(b)) return picture;
  picture.Intra = kind == 0;
  picture.Disposable = kind == 2;
  picture.Whole = !b.Failed && b.At < b.Size * 8 && picture.Width > 0 && picture.Height > 0;
  return picture;
}

TH263Picture Msmpeg4v2Header(const uint8_t* Data, size_t Size, int Width, int Height) {
  return MsPictureHeader(Data, Size, Width, Height, false);
}

TH263Picture Msmpeg4v3Header(const uint8_t* Data, size_t Size, int Width, int Height) {
  return MsPictureHeader(Data, Size, Width, Height, true);
}

TH263Picture Wmv1Header(const uint8_t* Data, size_t Size, int Width, int Height, int& BitRate) {
  return MsPictureHeader(Data, Size, Width, Height, true, &BitRate);
}

TWmv2Flags Wmv2Flags(const uint8_t* Extra, size_t Size) {
  TWmv2Flags flags;
  if (!Extra || Size < 4) return flags;
  TBits b{Extra, 4};
  b.Get(16);  // the frame rate, the bit rate
  flags.Quarter = b.Get(1) != 0;
  b.Get(1);  // the loop filter
  flags.Transforms = b.Get(1) != 0;
  flags.OtherIntra = b.Get(1) != 0;
  b.Get(1);  // the top left motion vector flag
  flags.MacroblockRuns = b.Get(1) != 0;
  flags.Slices = int(b.Get(3));
  flags.Whole = flags.Slices > 0;
  return flags;
}

TH263Picture Wmv2Header(const uint8_t* Data, size_t Size, int Width, int Height, const TWmv2Flags& Flags) {
  TH263Picture picture;
  if (!Data || Size < 2 || !Flags.Whole) return picture;
  TBits b{Data, Size};
  const bool intra = b.Get(1) == 0;
  if (intra) b.Get(7);  // a code the decoder passes over
  const uint32_t quantiser = b.Get(5);
  if (b.Failed || quantiser == 0) return picture;
  if (intra) {
    if (Flags.OtherIntra && b.Get(1) != 0) return picture;  // the other intra coding
    if (!Flags.MacroblockRuns || b.Get(1) == 0) {
      H263Ternary(b);  // the chroma and luma run-level tables
      H263Ternary(b);
    }
    b.Get(1);  // the DC table
    // The decoder refuses a picture of fewer bytes after its header than its macroblocks.
    const size_t macroblocks = size_t((Width + 15) / 16) * size_t((Height + 15) / 16);
    if (b.Failed || (b.Size * 8 - b.At) * 8 < macroblocks) return picture;
  } else {
    if (!H263Wmv2Skips(b, Width, Height)) return picture;
    H263Ternary(b);  // the coded-block pattern table
    if (Flags.Quarter) b.Get(1);
    if (Flags.Transforms && b.Get(1) != 0) H263Ternary(b);  // one transform for the picture, its kind
    if (!Flags.MacroblockRuns || b.Get(1) == 0) H263Ternary(b);
    if (b.Failed || b.At + 2 > b.Size * 8) return picture;
    b.Get(2);  // the DC and motion vector tables
  }
  picture.Intra = intra;
  picture.Width = Width;
  picture.Height = Height;
  picture.Whole = !b.Failed && b.At < b.Size * 8;
  return picture;
}

std::unique_ptr<TKeyHeaders> H263Keys(TKeyCoding Coding, int Width, int Height, const uint8_t* Extra, size_t ExtraSize) {
  if (Coding != TKeyCoding::Wmv2) return std::make_unique<TH263Keys>(Coding, Width, Height);
  const TWmv2Flags flags = Wmv2Flags(Extra, ExtraSize);
  if (!flags.Whole) return nullptr;
  return std::make_unique<TH263Keys>(Coding, Width, Height, flags);
}

}  // namespace iemedia
