// PNG codec around libpng 1.6 (see pngfilt.h).
//
// libpng reports errors through our error routine, which throws a C++ exception out through the
// library (built with unwind tables); each entry point catches it.
#include "imaging/codecs/pngfilt.h"

#include <png.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/codecs/iecodecutil.h"
#include "imaging/codecs/iequantizer.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iedib.h"
#include "imaging/core/iecolor.h"
#include "imaging/core/iedefs.h"
#include "imaging/core/iefilebuffer.h"
#include "imaging/core/iemask.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/core/ieutils.h"
#include "imaging/io/iecodechooks.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieparams.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

namespace {

struct TIEPngFailure {};

[[noreturn]] void PngErrorImpl() { throw TIEPngFailure{}; }
void PngError(png_structp, png_const_charp) { PngErrorImpl(); }
void PngWarning(png_structp, png_const_charp) {}

struct TWriteTarget {
  TStream* Stream;
  std::atomic<bool>* Aborting;
};

void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* t = static_cast<TWriteTarget*>(png_get_io_ptr(png));
  if (t->Aborting && t->Aborting->load()) return;  // after a short write nothing more goes out
  bool abort = false;
  IEStreamWrite(t->Stream, abort, data, static_cast<int64_t>(length));
  if (abort && t->Aborting) t->Aborting->store(true);
}

void PngFlush(png_structp) {}

struct TReadStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~TReadStructs() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

struct TWriteStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~TWriteStructs() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

// ---- reading

// How a decoded row reaches the bitmap.
enum class TRowRoute {
  Copy,        // libpng's output is the bitmap's row (transforms set as needed)
  SplitBgra,   // libpng's blue-green-red-alpha: colour to the bitmap, alpha to its channel
  Packed1,     // 1-bit palette indexes: the first two palette colours
};

// The read's state: libpng writes each row into the bitmap's row (or, where the route converts
// it, into a work row first).
struct TPngReadState {
  TIEBitmap* Bitmap = nullptr;
  TIOParamsVals* P = nullptr;
  TIEProgressRec* Progress = nullptr;
  bool Finished = false;
  png_uint_32 Width = 0, Height = 0;
  int Depth = 0, ColorType = 0, Interlace = 0, Passes = 1;
  // Whether one row of the declared width can come from the file's image data: libpng sets up
  // (and clears) buffers of a whole row when the transformations are settled, gigabytes for a
  // width near 2^31, so they are settled only for a row the data can hold.
  bool RowFits = true;
  bool Native = false;
  TRowRoute Route = TRowRoute::Copy;
  bool WithAlpha = false;
  size_t RowBytes = 0;          // bytes of a row as libpng hands it out
  std::vector<uint8_t> Work;    // rows to convert: one row, interlaced the whole picture
  TIEBitmap* Alpha = nullptr;
  int UndecodedFrom = -1;
  // Interlaced: the pass and row of the last row libpng handed out (-1: none yet).
  int PassAt = -1, RowAt = -1;
  bool Prepared = false;  // the bitmap is allocated for the picture
  // SplitBgra without interlacing: libpng hands each row, its transforms done, to
  // PngSplitInLibpng, which splits it straight into these rows of the bitmap and its alpha
  // channel (no copy of the row into a work row first).
  bool SplitInLibpng = false;
  bool SwapRows = false;  // 8-bit RGB rows read as stored, their red and blue swapped by the reader
  uint8_t* SplitTo = nullptr;
  uint8_t* SplitAlphaTo = nullptr;
  TIERGBPixel C0{0, 0, 0}, C1{0, 0, 0};
  // Where the rows go: the bitmap's rows, or rows reduced into the box the load asked for.
  TIEReadRows* Rows = nullptr;
  // Row R of the picture and its alpha.
  uint8_t* Out(int R) { return Rows->Row(R); }
  uint8_t* AlphaOut(int R) { return Rows->Reduced() ? Rows->AlphaRow(R) : Alpha->Scanline(R); }
};

// A row of four-byte pixels split into the bitmap's blue-green-red row and the alpha channel's
// row: blue-green-red-alpha pixels, or (Rgba) red-green-blue-alpha ones, whose red and blue the
// split swaps on the way (so that libpng need not swap them in a pass of its own first). With
// SSSE3, 16 pixels at a time: byte shuffles gather the colour bytes of four 16-byte loads into
// three 16-byte stores and the alpha bytes into one.
template <bool Rgba>
void SplitRowScalar(const uint8_t* s, uint8_t* d, uint8_t* a, int from, int w) {
  for (int x = from; x < w; ++x) {
    d[3 * x] = s[4 * x + (Rgba ? 2 : 0)];
    d[3 * x + 1] = s[4 * x + 1];
    d[3 * x + 2] = s[4 * x + (Rgba ? 0 : 2)];
    a[x] = s[4 * x + 3];
  }
}

#if defined(__x86_64__)
// The shuffle index of colour byte C (0 blue, 1 green, 2 red in the bitmap's order) of the pixel
// starting at byte P of a 16-byte load.
template <bool Rgba>
constexpr char SplitIndex(int P, int C) {
  return static_cast<char>(P + (Rgba ? 2 - C : C));
}

template <bool Rgba>
__attribute__((target("ssse3"))) void SplitRowSsse3(const uint8_t* s, uint8_t* d, uint8_t* a, int w) {
  constexpr auto I = SplitIndex<Rgba>;
  const __m128i c0 = _mm_setr_epi8(I(0, 0), I(0, 1), I(0, 2), I(4, 0), I(4, 1), I(4, 2), I(8, 0), I(8, 1), I(8, 2),
                                   I(12, 0), I(12, 1), I(12, 2), -1, -1, -1, -1);
  const __m128i c1a = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, I(0, 0), I(0, 1), I(0, 2), I(4, 0));
  const __m128i c1b = _mm_setr_epi8(I(4, 1), I(4, 2), I(8, 0), I(8, 1), I(8, 2), I(12, 0), I(12, 1), I(12, 2), -1, -1,
                                    -1, -1, -1, -1, -1, -1);
  const __m128i c2a = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, I(0, 0), I(0, 1), I(0, 2), I(4, 0), I(4, 1),
                                    I(4, 2), I(8, 0), I(8, 1));
  const __m128i c2b = _mm_setr_epi8(I(8, 2), I(12, 0), I(12, 1), I(12, 2), -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i c3 = _mm_setr_epi8(-1, -1, -1, -1, I(0, 0), I(0, 1), I(0, 2), I(4, 0), I(4, 1), I(4, 2), I(8, 0),
                                   I(8, 1), I(8, 2), I(12, 0), I(12, 1), I(12, 2));
  const __m128i a0 = _mm_setr_epi8(3, 7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i a1 = _mm_setr_epi8(-1, -1, -1, -1, 3, 7, 11, 15, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i a2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 3, 7, 11, 15, -1, -1, -1, -1);
  const __m128i a3 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 3, 7, 11, 15);
  int x = 0;
  for (; x + 16 <= w; x += 16) {
    const __m128i in0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
    const __m128i in1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x + 16));
    const __m128i in2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x + 32));
    const __m128i in3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x + 48));
    const __m128i out0 = _mm_or_si128(_mm_shuffle_epi8(in0, c0), _mm_shuffle_epi8(in1, c1a));
    const __m128i out1 = _mm_or_si128(_mm_shuffle_epi8(in1, c1b), _mm_shuffle_epi8(in2, c2a));
    const __m128i out2 = _mm_or_si128(_mm_shuffle_epi8(in2, c2b), _mm_shuffle_epi8(in3, c3));
    const __m128i alpha = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(in0, a0), _mm_shuffle_epi8(in1, a1)),
                                       _mm_or_si128(_mm_shuffle_epi8(in2, a2), _mm_shuffle_epi8(in3, a3)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * x), out0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * x + 16), out1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * x + 32), out2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + x), alpha);
  }
  if (x < w) SplitRowScalar<Rgba>(s, d, a, x, w);
}

const bool PngHaveSsse3 = __builtin_cpu_supports("ssse3");
#endif

template <bool Rgba>
void SplitRow(const uint8_t* s, uint8_t* d, uint8_t* a, int w) {
#if defined(__x86_64__)
  if (PngHaveSsse3) return SplitRowSsse3<Rgba>(s, d, a, w);
#endif
  SplitRowScalar<Rgba>(s, d, a, 0, w);
}

// libpng's last transform of a row (its user transform): the split into the rows set for it.
void PngSplitInLibpng(png_structp png, png_row_infop info, png_bytep data) {
  auto* s = static_cast<TPngReadState*>(png_get_user_transform_ptr(png));
  if (s == nullptr || s->SplitTo == nullptr || info->channels != 4 || info->bit_depth != 8) return;
  SplitRow<true>(data, s->SplitTo, s->SplitAlphaTo, static_cast<int>(info->width));
}

void PackedRow(const TPngReadState& s, const uint8_t* src, uint8_t* row, int w) {
  auto* d = reinterpret_cast<TIERGBPixel*>(row);
  for (int x = 0; x < w; ++x) d[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? s.C1 : s.C0;
}

// The text chunks, into the parameters' keys and values.
void PngTakeText(png_structp png, png_infop info, TIOParamsVals& P) {
  if (P.PNG_TextKeys) P.PNG_TextKeys->Clear();
  if (P.PNG_TextValues) P.PNG_TextValues->Clear();
  png_textp text = nullptr;
  int ntext = 0;
  if (png_get_text(png, info, &text, &ntext) > 0)
    for (int i = 0; i < ntext; ++i) {
      if (P.PNG_TextKeys) P.PNG_TextKeys->Add(text[i].key ? text[i].key : "");
      if (P.PNG_TextValues) P.PNG_TextValues->Add(std::string(text[i].text ? text[i].text : "", text[i].text_length));
    }
}

// The background colour (bKGD), a palette picture's through its palette (Plte, Nplte).
void PngTakeBackground(png_structp png, png_infop info, const TPngReadState& s, png_colorp Plte, int Nplte) {
  TIOParamsVals& P = *s.P;
  png_color_16p bkgd = nullptr;
  if (!png_get_bKGD(png, info, &bkgd) || !bkgd) return;
  auto level = [&](png_uint_16 v) { return static_cast<uint8_t>(s.Depth == 16 ? v >> 8 : v); };
  if (s.ColorType == PNG_COLOR_TYPE_PALETTE) {
    if (bkgd->index < Nplte) P.PNG_Background = IEMakeRGB(Plte[bkgd->index].red, Plte[bkgd->index].green, Plte[bkgd->index].blue);
  } else if (s.ColorType & PNG_COLOR_MASK_COLOR) {
    P.PNG_Background = IEMakeRGB(level(bkgd->red), level(bkgd->green), level(bkgd->blue));
  } else {
    uint8_t g = level(bkgd->gray);
    P.PNG_Background = IEMakeRGB(g, g, g);
  }
}

// The transforms that expand a picture's pixels to 8-bit red-green-blue, with alpha where it has
// transparency.
void PngExpandToRgb(png_structp png, const TPngReadState& s, bool Trns) {
  const int depth = s.Depth, colorType = s.ColorType;
  if (colorType == PNG_COLOR_TYPE_PALETTE && depth >= 2) png_set_expand(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth >= 2 && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (depth == 16) png_set_strip_16(png);
  if (depth >= 2 && depth < 8) png_set_packing(png);
  if ((colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) && depth > 1)
    png_set_gray_to_rgb(png);
  if (depth > 1 && Trns) png_set_tRNS_to_alpha(png);
}

// The row route and the transforms that give its pixel form: native grey and palette rows as
// stored, 1-bit grey as stored, 1-bit palette rows packed, everything else expanded.
void PngSetPixelForm(png_structp png, TPngReadState& s, bool Trns) {
  const int depth = s.Depth;
  const bool palette = s.ColorType == PNG_COLOR_TYPE_PALETTE;
  s.Native = s.P->IsNativePixelFormat && (depth == 8 || depth == 16) && (s.ColorType == PNG_COLOR_TYPE_GRAY || palette);
  if (s.Native) {
    if (depth == 16) png_set_swap(png);
    s.Route = TRowRoute::Copy;
  } else if (depth == 1 && !palette) {
    s.Route = TRowRoute::Copy;  // 1-bit grey as it is stored
  } else if (palette && depth == 1) {
    s.Route = TRowRoute::Packed1;
  } else {
    PngExpandToRgb(png, s, Trns);
  }
}

// Where red and blue are swapped. Rows with alpha (expanded to red-green-blue-alpha), not
// interlaced: split inside libpng, red and blue swapped by the split; other rows of 8 bits or
// more have them swapped by libpng.
void PngSetRowSwap(png_structp png, TPngReadState& s, bool Trns) {
  const int depth = s.Depth, colorType = s.ColorType;
  if (s.RowFits && s.Passes == 1 && s.Route == TRowRoute::Copy && !s.Native && depth > 1 &&
      ((colorType & PNG_COLOR_MASK_ALPHA) != 0 || Trns)) {
    png_set_read_user_transform_fn(png, PngSplitInLibpng);
    png_set_user_transform_info(png, &s, 0, 0);
    s.SplitInLibpng = true;
  } else if (s.Route == TRowRoute::Copy && !s.Native && depth > 1) {
    // 8-bit red-green-blue rows as stored, not interlaced: libpng has no transform to make and
    // the reader swaps each row in place, four pixels a step (libpng's swap goes a pixel at a
    // time, through its transform pass); grey made red-green-blue needs no swap at all.
    if (s.Passes == 1 && depth == 8 && colorType == PNG_COLOR_TYPE_RGB && !Trns) s.SwapRows = true;
    else if (colorType != PNG_COLOR_TYPE_GRAY) png_set_bgr(png);
  }
}

// The transforms settled, for a row the data can hold: the bytes of a row as libpng hands it
// out, and rows of four channels split into colour and alpha.
void PngSettleRows(png_structp png, png_infop info, TPngReadState& s) {
  if (!s.RowFits) return;
  png_read_update_info(png, info);
  s.RowBytes = png_get_rowbytes(png, info);
  if (s.Route == TRowRoute::Copy && png_get_channels(png, info) == 4) {
    s.Route = TRowRoute::SplitBgra;
    s.WithAlpha = true;
  }
  s.SplitInLibpng = s.SplitInLibpng && s.Route == TRowRoute::SplitBgra;
}

// The picture's parameters: size, samples, resolution (pHYs in pixels a metre), the palette
// (Plte, Nplte) and interlacing.
void PngTakeParams(png_structp png, png_infop info, const TPngReadState& s, png_colorp Plte, int Nplte) {
  TIOParamsVals& P = *s.P;
  P.SetImageCount(1);
  P.Width = P.OriginalWidth = static_cast<int>(s.Width);
  P.Height = P.OriginalHeight = static_cast<int>(s.Height);
  P.BitsPerSample = s.Depth;
  switch (s.ColorType) {
    case 0: P.SamplesPerPixel = 1; break;
    case 2: P.SamplesPerPixel = 3; break;
    case 3: P.SamplesPerPixel = 1; break;
    case 4: P.SamplesPerPixel = 2; break;
    default: P.SamplesPerPixel = 4; break;
  }
  png_uint_32 xppm = 0, yppm = 0;
  int unit = 0;
  int dx = 0, dy = 0;
  if (png_get_pHYs(png, info, &xppm, &yppm, &unit) && unit == PNG_RESOLUTION_METER) {
    dx = IEDpiFromPpm(xppm);
    dy = IEDpiFromPpm(yppm);
  }
  P.SetDpiX(dx ? dx : IEDefaultDpiX);
  P.SetDpiY(dy ? dy : IEDefaultDpiY);
  P.SetColorMap(nullptr, 0);
  if (s.ColorType == PNG_COLOR_TYPE_PALETTE && Nplte > 0) {
    std::vector<TIERGBPixel> map(Nplte);
    for (int i = 0; i < Nplte; ++i) map[i] = IEMakeRGB(Plte[i].red, Plte[i].green, Plte[i].blue);
    P.SetColorMap(map.data(), Nplte);
  }
  P.PNG_Interlaced = s.Interlace != PNG_INTERLACE_NONE;
}

// The header is read (the chunks before the image data): the transforms and the parameters.
void PngTakeInfo(png_structp png, png_infop info, TPngReadState& s) {
  png_get_IHDR(png, info, &s.Width, &s.Height, &s.Depth, &s.ColorType, &s.Interlace, nullptr, nullptr);
  PngTakeText(png, info, *s.P);
  // The palette, needed by the background and the pixels.
  png_colorp plte = nullptr;
  int nplte = 0;
  if (s.ColorType == PNG_COLOR_TYPE_PALETTE) png_get_PLTE(png, info, &plte, &nplte);
  PngTakeBackground(png, info, s, plte, nplte);
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  PngSetPixelForm(png, s, trns);
  s.Passes = png_set_interlace_handling(png);
  PngSetRowSwap(png, s, trns);
  PngSettleRows(png, info, s);
  PngTakeParams(png, info, s, plte, nplte);
}

// Reads the rows, pass by pass, each straight into the bitmap's row (converted from a work row
// where the route says so). An interlaced pass writes only its own pixels into the row.
void PngReadRows(png_structp png, TPngReadState& s) {
  const int w = static_cast<int>(s.Width), h = static_cast<int>(s.Height);
  TIEProgressRec& pr = *s.Progress;
  for (int pass = 0; pass < s.Passes; ++pass)
    for (int r = 0; r < h; ++r) {
      if (s.Route == TRowRoute::Copy) {
        uint8_t* const row = s.Out(r);
        png_read_row(png, row, nullptr);
        if (s.SwapRows) IECopySwapRB(row, row, w);
      } else if (s.SplitInLibpng) {
        s.SplitTo = s.Out(r);
        s.SplitAlphaTo = s.AlphaOut(r);
        png_read_row(png, nullptr, nullptr);  // split by PngSplitInLibpng
        s.SplitTo = nullptr;
      } else {
        uint8_t* wr = s.Work.data() + (s.Passes > 1 ? s.RowBytes * static_cast<size_t>(r) : 0);
        png_read_row(png, wr, nullptr);
        if (s.Route == TRowRoute::SplitBgra)
          SplitRow<false>(wr, s.Out(r), s.AlphaOut(r), w);
        else
          PackedRow(s, wr, s.Out(r), w);
      }
      s.Rows->Done(r);
      if (s.Passes > 1) {
        s.PassAt = pass;
        s.RowAt = r;
      } else {
        s.UndecodedFrom = r + 1;
      }
      pr.Val = static_cast<int64_t>(pass) * h + r + 1;
      pr.Report();
      if (pr.IsAborting()) return;
    }
  png_read_end(png, nullptr);  // the chunks up to IEND, their CRCs checked
  s.Finished = true;
}


// The pass (0 to 6) of the interlaced pixel at x, y.
int Adam7Pass(int x, int y) {
  static const uint8_t Pass[8][8] = {{0, 5, 3, 5, 1, 5, 3, 5}, {6, 6, 6, 6, 6, 6, 6, 6}, {4, 5, 4, 5, 4, 5, 4, 5},
                                     {6, 6, 6, 6, 6, 6, 6, 6}, {2, 5, 3, 5, 2, 5, 3, 5}, {6, 6, 6, 6, 6, 6, 6, 6},
                                     {4, 5, 4, 5, 4, 5, 4, 5}, {6, 6, 6, 6, 6, 6, 6, 6}};
  return Pass[y & 7][x & 7];
}

// libpng's read function for a decoder of a pass: its own reading of the file.
void PngReadFromCursor(png_structp png, png_bytep data, png_size_t length) {
  auto& in = *static_cast<TIEStreamCursor*>(png_get_io_ptr(png));
  if (in.Read(data, static_cast<int64_t>(length)) != static_cast<int64_t>(length)) png_error(png, "the file ends early");
}

// A decoder of the file that hands out the rows of one pass of an interlaced picture (its
// sub-picture's rows, PNG_PASS_COLS pixels each), with the reader's transforms: it reads the
// passes before its own, and holds one row.
struct TPngPassDecoder {
  TPngPassDecoder(TStream* Stream, int64_t Start, int64_t End) : In(Stream, Start, End) {}
  TReadStructs Rs;
  TIEStreamCursor In;
  TPngReadState S;
  std::vector<uint8_t> Row;
  int Pass = 0;
  int BitsPerPixel = 0;
};

// Sets up Decoder to read pass Pass of the file, skipping the rows of the passes before it. False
// when the file does not read as it did for the main decoder.
bool PngStartPassDecoder(TPngPassDecoder& D, const TPngReadState& Main, int Pass) {
  D.Pass = Pass;
  D.Rs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (D.Rs.png) D.Rs.info = png_create_info_struct(D.Rs.png);
  if (!D.Rs.png || !D.Rs.info) return false;
  png_structp png = D.Rs.png;
  png_infop info = D.Rs.info;
  png_set_read_fn(png, &D.In, PngReadFromCursor);
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_read_info(png, info);
  TPngReadState& s = D.S;
  s.P = Main.P;
  png_get_IHDR(png, info, &s.Width, &s.Height, &s.Depth, &s.ColorType, &s.Interlace, nullptr, nullptr);
  if (s.Width != Main.Width || s.Height != Main.Height || s.Depth != Main.Depth || s.ColorType != Main.ColorType)
    return false;
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // The main decoder's transforms (rows of several passes: no swap of the reader's own), without
  // libpng's interlace handling: each row read is a row of a pass's sub-picture.
  PngSetPixelForm(png, s, trns);
  s.Passes = 7;
  PngSetRowSwap(png, s, trns);
  PngSettleRows(png, info, s);
  if (s.Route != Main.Route) return false;
  D.BitsPerPixel = png_get_channels(png, info) * png_get_bit_depth(png, info);
  D.Row.assign(s.RowBytes + 16, 0);
  for (int pass = 0; pass < Pass; ++pass) {
    const png_uint_32 rows = PNG_PASS_COLS(s.Width, pass) == 0 ? 0 : PNG_PASS_ROWS(s.Height, pass);
    for (png_uint_32 r = 0; r < rows; ++r) png_read_row(png, D.Row.data(), nullptr);
  }
  return true;
}

// An interlaced picture read into the box the load asked for: a picture's rows are whole only
// when its last pass has come, and the passes before hold half of it, so instead of keeping them
// each pass is read by a decoder of its own over the same bytes (each decoding the passes before
// its own to reach it, about twice the work of one read), and the rows of every pass that a row
// of the picture takes are read together, made into the row and reduced into the box at once:
// what is held is a row of each pass, whatever the picture's height.
// The file's bytes are those of Stream from Start to End; Consumed: where the last pass's decoder
// ended (after the picture's last chunk).
void PngReadInterlacedIntoBox(TPngReadState& s, TStream* Stream, int64_t Start, int64_t End, int64_t& Consumed) {
  const int w = static_cast<int>(s.Width), h = static_cast<int>(s.Height);
  std::unique_ptr<TPngPassDecoder> dec[7];
  for (int pass = 0; pass < 7; ++pass) {
    if (PNG_PASS_COLS(s.Width, pass) == 0 || PNG_PASS_ROWS(s.Height, pass) == 0) continue;
    dec[pass] = std::make_unique<TPngPassDecoder>(Stream, Start, End);
    if (!PngStartPassDecoder(*dec[pass], s, pass)) PngErrorImpl();  // the passes do not agree
  }
  const int bits = dec[6] ? dec[6]->BitsPerPixel : dec[0]->BitsPerPixel;
  const size_t bytes = static_cast<size_t>(bits / 8);
  std::vector<uint8_t> work(static_cast<size_t>(w) * std::max<size_t>(bytes, 1) + 16, 0);
  TIEProgressRec& pr = *s.Progress;
  for (int y = 0; y < h; ++y) {
    for (int pass = 0; pass < 7; ++pass)
      if (dec[pass] && (y & ((1 << PNG_PASS_ROW_SHIFT(pass)) - 1)) == static_cast<int>(PNG_PASS_START_ROW(pass)))
        png_read_row(dec[pass]->Rs.png, dec[pass]->Row.data(), nullptr);
    if (bits == 1) std::memset(work.data(), 0, (static_cast<size_t>(w) + 7) / 8);
    for (int x = 0; x < w; ++x) {
      const int pass = Adam7Pass(x, y);
      const int col = (x - static_cast<int>(PNG_PASS_START_COL(pass))) >> PNG_PASS_COL_SHIFT(pass);
      const uint8_t* from = dec[pass]->Row.data();
      if (bits == 1) {
        if (from[col >> 3] & (0x80 >> (col & 7))) work[static_cast<size_t>(x) >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
      } else {
        std::memcpy(work.data() + static_cast<size_t>(x) * bytes, from + static_cast<size_t>(col) * bytes, bytes);
      }
    }
    if (s.Route == TRowRoute::Copy)
      std::memcpy(s.Out(y), work.data(), bits == 1 ? (static_cast<size_t>(w) + 7) / 8 : static_cast<size_t>(w) * bytes);
    else if (s.Route == TRowRoute::SplitBgra)
      SplitRow<false>(work.data(), s.Out(y), s.AlphaOut(y), w);
    else
      PackedRow(s, work.data(), s.Out(y), w);
    s.Rows->Done(y);
    pr.Val = static_cast<int64_t>(y + 1) * s.Passes;
    pr.Report();
    if (pr.IsAborting()) return;
  }
  // the decoder of the last pass read all the image data: the chunks after it, their CRCs checked
  int last = 6;
  while (!dec[last]) --last;
  png_read_end(dec[last]->Rs.png, nullptr);
  Consumed = dec[last]->In.Position();
  s.Finished = true;
}

// An interlaced read that ended early: every pixel (and alpha value) no pass reached is
// cleared, so none keeps what the storage held before.
void ClearUnreachedPixels(TPngReadState& s) {
  TIEBitmap* bmp = s.Bitmap;
  const int w = bmp->Width(), h = bmp->Height();
  const int bits = bmp->BitCount();
  for (int y = 0; y < h; ++y) {
    uint8_t* row = bmp->Scanline(y);
    uint8_t* a = s.Alpha ? s.Alpha->Scanline(y) : nullptr;
    for (int x = 0; x < w; ++x) {
      const int pass = Adam7Pass(x, y);
      if (pass < s.PassAt || (pass == s.PassAt && y <= s.RowAt)) continue;
      if (bits == 1)
        row[x >> 3] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
      else
        std::memset(row + static_cast<size_t>(x) * (bits / 8), 0, static_cast<size_t>(bits / 8));
      if (a) a[x] = 0;
    }
  }
}

// The bytes of image data (the IDAT chunks' contents) of the PNG file starting at Start, the
// file's Size bytes long, each chunk counted to the read budget. Header(At, H) reads the 8 bytes
// of the chunk header at At into H and is false when it cannot.
template <class THeader>
int64_t PngImageDataBytesBy(int64_t Start, int64_t Size, THeader&& Header) {
  int64_t at = Start + 8, total = 0;
  while (at + 8 <= Size) {
    uint8_t h[8];
    if (!Header(at, h)) break;
    const int64_t len = static_cast<int64_t>(h[0]) << 24 | h[1] << 16 | h[2] << 8 | h[3];
    if (std::memcmp(h + 4, "IDAT", 4) == 0) {
      const int64_t n = std::min(len, Size - at - 8);
      total += n;
      TIEReadBudget::AddCoded(at + 8, n);
    }
    if (std::memcmp(h + 4, "IEND", 4) == 0) break;
    at += 12 + len;
  }
  return total;
}

// The same from the stream, which is left where it was.
int64_t PngImageDataBytes(TStream* Stream, int64_t Start, int64_t Size) {
  const int64_t was = Stream->Position();
  const int64_t total = PngImageDataBytesBy(Start, Size, [&](int64_t At, uint8_t* H) {
    Stream->SetPosition(At);
    return Stream->Read(H, 8) == 8;
  });
  Stream->SetPosition(was);
  return total;
}

// The same from the file's bytes from Start on, all in memory (Data, Size - Start bytes).
int64_t PngImageDataBytes(const uint8_t* Data, int64_t Start, int64_t Size) {
  return PngImageDataBytesBy(Start, Size, [&](int64_t At, uint8_t* H) {
    std::memcpy(H, Data + (At - Start), 8);
    return true;
  });
}

// Where the rows of the picture of the header just read go: reduced into the box the load asked
// for as 1-bit grey or 24-bit colour (not the native formats), with the alpha libpng's
// transforms give; interlaced pictures by PngReadInterlacedIntoBox.
std::unique_ptr<TIEReadRows> PngRowsFor(png_structp png, png_infop info, const TIEReadBox& Box, const TIOParamsVals& P) {
  png_uint_32 w = 0, h = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
  const bool palette = colorType == PNG_COLOR_TYPE_PALETTE, grey = colorType == PNG_COLOR_TYPE_GRAY;
  const bool native = P.IsNativePixelFormat && (depth == 8 || depth == 16) && (grey || palette);
  const bool alpha = !native && depth > 1 &&
                     ((colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0);
  const TIEPixelFormat pf = depth == 1 && !palette ? ie1g : !native ? ie24RGB : palette ? ie8p : depth == 8 ? ie8g : ie16g;
  return std::make_unique<TIEReadRows>(Box, static_cast<int>(std::min<png_uint_32>(w, 0x7FFFFFFF)),
                                       static_cast<int>(std::min<png_uint_32>(h, 0x7FFFFFFF)), pf, alpha, false,
                                       !native);
}

// Declares the picture of the header just read to the read budget, before libpng sets up its
// rows: ImageData, the bytes of the file's image data, inflate to at most zlib's 1,032 bytes a
// byte, so a header declaring more rows (with their filter bytes) than that is refused; and what
// is built, not what is coded, is what costs: a 1-bit palette picture is built as 24-bit pixels,
// 24 times its decoded rows. Built: the bitmap, its alpha channel, and for interlaced pictures
// the decoded rows of the whole picture.
bool PngAdmit(png_structp png, png_infop info, const TIOParamsVals& P, int64_t ImageData, const TIEReadRows& Rows) {
  png_uint_32 w = 0, h = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
  if (w == 0 || h == 0) return true;
  const bool palette = colorType == PNG_COLOR_TYPE_PALETTE, grey = colorType == PNG_COLOR_TYPE_GRAY;
  const bool native = P.IsNativePixelFormat && (depth == 8 || depth == 16) && (grey || palette);
  const double pixel = depth == 1 && !palette ? 0.125 : native ? (depth == 16 && !palette ? 2 : 1) : 3;
  const bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  const double rowBytes = 1 + std::ceil(static_cast<double>(w) * png_get_channels(png, info) * depth / 8);
  const double built = pixel + (alpha ? 1 : 0) + (interlace != PNG_INTERLACE_NONE ? rowBytes / w : 0);
  // Reduced into a box, the picture is held as the box's picture and a few rows; libpng keeps
  // two rows of its own and the reader one (interlaced: for each of the seven passes' decoders,
  // with its block of the file, and the picture's row they make).
  const double beside = interlace == PNG_INTERLACE_NONE ? 3 * rowBytes
                                                        : 7 * (3 * rowBytes + 4.0 * w + 65536) + 4.0 * w;
  return TIEReadBudget::Admit("PNG image", w, h, Rows.BytesPerPixel(built, beside), -1, ImageData,
                              1032.0 * w / rowBytes);
}

// Allocates the bitmap for the header just read (admitted by PngAdmit); false when the picture
// cannot be read.
bool PngPrepareBitmap(TPngReadState& s) {
  TIOParamsVals& P = *s.P;
  TIEBitmap* Bitmap = s.Bitmap;
  const bool palette = s.ColorType == PNG_COLOR_TYPE_PALETTE;
  TIEPixelFormat pf = ie24RGB;
  if (s.Depth == 1 && !palette)
    pf = ie1g;
  else if (s.Native)
    pf = palette ? ie8p : (s.Depth == 8 ? ie8g : ie16g);
  const int w = static_cast<int>(s.Width), h = static_cast<int>(s.Height);
  // Every row is written, or cleared when the read ends early: no fill first.
  if (!s.Rows->Allocate(Bitmap, true)) return false;
  if (pf == ie8p) {
    Bitmap->PaletteUsed = 1 << s.Depth;
    for (int i = 0; i < P.ColorMapCount && i < 256; ++i) Bitmap->SetPaletteEntry(i, P.ColorMap[i]);
  }
  if (s.WithAlpha && !s.Rows->Reduced()) {
    if (Bitmap->HasAlphaChannel()) {
      s.Alpha = Bitmap->GetAlphaChannel();  // kept by the allocation above: the picture's size
    } else {
      // a new channel, not filled opaque first: every row is written, or cleared when the read
      // ends early
      auto alpha = std::make_unique<TIEBitmap>();
      alpha->SetLocation(Bitmap->Location() == ieTBitmap ? ieMemory : Bitmap->Location());
      if (!alpha->AllocateUnfilled(w, h, ie8g)) {
        Bitmap->Fill(0);  // nothing of the storage's old content stays
        return false;
      }
      s.Alpha = alpha.release();
      Bitmap->AttachAlphaChannel(s.Alpha);
    }
    s.Alpha->Full = false;
  }
  if (s.Route != TRowRoute::Copy && !s.SplitInLibpng) s.Work.assign(s.RowBytes * (s.Passes > 1 ? h : 1), 0);
  // Rows in order: the rows from UndecodedFrom on are cleared after a cut read; interlaced
  // passes fill rows pixel by pixel, and a cut read clears the pixels no pass reached.
  if (s.Passes == 1 && !s.Rows->Reduced()) s.UndecodedFrom = 0;
  if (P.ColorMapCount > 0) s.C0 = P.ColorMap[0];
  if (P.ColorMapCount > 1) s.C1 = P.ColorMap[1];
  TIEProgressRec& pr = *s.Progress;
  pr.Per = 100.0 / (static_cast<double>(h) * s.Passes);
  pr.Val = 0;
  pr.LastPer = -1;
  s.Prepared = true;
  return true;
}

}  // namespace

bool PngDetect(TStream* Stream) {
  uint8_t sig[8] = {};
  int64_t n = Stream->Read(sig, 8);
  if (n > 0) Stream->Seek(-n, soCurrent);
  return n >= 4 && sig[0] == 137 && sig[1] == 80 && sig[2] == 78 && sig[3] == 71;
}

namespace {

// The file read in large blocks (not in the 4-, 8- and 8192-byte pieces libpng asks for). A
// file smaller than a block gets a buffer of its own size, not filled first: small files (icons)
// then cost no clearing of a block and no mapping of fresh pages for it. A memory stream (a small
// file the loader read whole, a picture held in memory) is read where it is: no buffer, no copy.
struct TPngInput {
  static constexpr size_t BlockSize = 128 * 1024;
  TStream* Stream = nullptr;
  std::unique_ptr<uint8_t[]> Buf;
  const uint8_t* Mem = nullptr;  // the memory stream's bytes from where it was at the start
  size_t Cap = 0;
  size_t Pos = 0, End = 0;
  int Fills = 0;  // blocks read; with one, Base() starts where the stream was at the start
  // The buffer for a stream with Remaining bytes left (unknown: zero or less). A memory stream
  // counts as read whole (its position moves to its end; GiveBack moves it back).
  TPngInput(TStream* S, int64_t Remaining) : Stream(S) {
    auto* memory = dynamic_cast<TCustomMemoryStream*>(S);
    if (memory != nullptr && Remaining > 0 && memory->Memory() != nullptr) {
      Mem = static_cast<const uint8_t*>(memory->Memory()) + memory->Position();
      End = static_cast<size_t>(Remaining);
      Fills = 1;
      S->Seek(Remaining, soCurrent);
      return;
    }
    Cap = Remaining > 0 ? static_cast<size_t>(std::min<int64_t>(Remaining, BlockSize)) : BlockSize;
    Buf.reset(new uint8_t[Cap]);
  }
  const uint8_t* Base() const { return Mem != nullptr ? Mem : Buf.get(); }
  size_t Avail() const { return End - Pos; }
  const uint8_t* Data() const { return Base() + Pos; }
  // At least one more byte available; false at the end of the stream.
  bool Refill() {
    if (Pos < End) return true;
    if (Mem != nullptr) return false;  // all of it was there from the start
    Pos = End = 0;
    const int64_t n = Stream->Read(Buf.get(), static_cast<int64_t>(Cap));
    if (n <= 0) return false;
    End = static_cast<size_t>(n);
    ++Fills;
    return true;
  }
  // Gives what was read past the picture back to the stream.
  void GiveBack() {
    if (Avail() > 0) Stream->Seek(-static_cast<int64_t>(Avail()), soCurrent);
    Pos = End;
  }
};

// libpng's read function: its requests served from the block.
void PngReadFromBlocks(png_structp png, png_bytep data, png_size_t length) {
  auto& in = *static_cast<TPngInput*>(png_get_io_ptr(png));
  while (length > 0) {
    if (!in.Refill()) png_error(png, "the file ends early");
    const size_t n = std::min(in.Avail(), static_cast<size_t>(length));
    std::memcpy(data, in.Data(), n);
    in.Pos += n;
    data += n;
    length -= n;
  }
}

}  // namespace

void PngReadImage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, bool Preview, TIEProgressRec& Progress) {
  // A file holds one picture, judged in a budget of its own, unless the file is part of a larger
  // one whose budget is open (then its chunks and picture count there).
  const TIEReadBudget::TScope budget;
  const TIEReadBox box = IEReadBoxOf(IOParams);
  TReadStructs rs;
  rs.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (rs.png) rs.info = png_create_info_struct(rs.png);
  if (!rs.png || !rs.info) {
    Progress.Abort();
    return;
  }
  TPngReadState s;
  s.Bitmap = Bitmap;
  s.P = &IOParams;
  s.Progress = &Progress;
  const int64_t start = Stream->Position(), size = Stream->Size();
  TPngInput in(Stream, size - start);
  std::unique_ptr<TIEReadRows> rows;
  try {
    png_set_read_fn(rs.png, &in, PngReadFromBlocks);
    // Images are limited by the container, not by libpng's default user limits.
    png_set_user_limits(rs.png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_read_info(rs.png, rs.info);
    // A file wholly in the first block is walked in memory, without a seek and read a chunk.
    const int64_t imageData = in.Fills == 1 && start + static_cast<int64_t>(in.End) == size
                                  ? PngImageDataBytes(in.Base(), start, size)
                                  : PngImageDataBytes(Stream, start, size);
    const double rowIn = 1 + std::ceil(static_cast<double>(png_get_image_width(rs.png, rs.info)) *
                                       png_get_channels(rs.png, rs.info) * png_get_bit_depth(rs.png, rs.info) / 8);
    s.RowFits = rowIn <= (static_cast<double>(imageData) + 1024) * 1032;
    rows = PngRowsFor(rs.png, rs.info, box, IOParams);
    s.Rows = rows.get();
    if (!Preview) s.RowFits = s.RowFits && PngAdmit(rs.png, rs.info, IOParams, imageData, *rows);
    PngTakeInfo(rs.png, rs.info, s);
    if (Preview) {
      // parameters only
    } else if (!s.RowFits || !PngPrepareBitmap(s)) {
      Progress.Abort();
    } else if (Progress.IsAborting()) {
      // aborted before the first row
    } else if (s.Passes > 1 && rows->Reduced()) {
      int64_t consumed = -1;
      try {
        PngReadInterlacedIntoBox(s, Stream, start, size, consumed);
      } catch (...) {
        Progress.Abort();
      }
      // the stream left after the picture's end, as a read of its own would leave it
      if (in.Mem != nullptr) {
        in.Pos = consumed >= 0 ? static_cast<size_t>(consumed - start) : in.End;
      } else {
        in.Pos = in.End;
        Stream->SetPosition(consumed >= 0 ? consumed : size);
      }
    } else {
      PngReadRows(rs.png, s);
    }
  } catch (...) {
    Progress.Abort();
  }
  in.GiveBack();
  if (rows && rows->Reduced()) {
    if (s.Prepared) rows->Finish(IOParams);
    return;
  }
  if (s.UndecodedFrom >= 0 && s.UndecodedFrom < Bitmap->Height()) {
    for (int y = s.UndecodedFrom; y < Bitmap->Height(); ++y) {
      std::memset(Bitmap->Scanline(y), 0, static_cast<size_t>(Bitmap->RowLen()));
      if (s.Alpha) std::memset(s.Alpha->Scanline(y), 0, static_cast<size_t>(s.Alpha->RowLen()));
    }
  }
  if (s.Passes > 1 && s.Prepared && !s.Finished) ClearUnreachedPixels(s);
  if (s.Alpha) s.Alpha->UpdateOpaqueFlag();  // recomputed on every path, also after a cut read
}

namespace {

// One write: the pixels to write and the layout chosen for them.
struct TPngWrite {
  TPngWrite(TIOParamsVals& Params, TIEBitmap* Bitmap) : P(Params), Work(Bitmap) {}
  TIOParamsVals& P;
  TIEWorkingBitmap Work;
  TIEBitmap* Src = nullptr;
  TIEMask* Mask = nullptr;        // written as alpha (RGB) or as the transparent entry (palette)
  int W = 0, H = 0;
  int ColorType = PNG_COLOR_TYPE_RGB;
  int Depth = 8;
  std::unique_ptr<TIEQuantizer> Quant;
  TIERGBPixel QuantPal[256] = {};
  bool PaletteWithMask = false;   // entry 0 is the background, the quantizer's colours follow
  png_color Pal[256] = {};
  int PalCount = 0;
};

// The rows to write: a 1-bit copy for 1-bit output, a 24-bit copy unless the bitmap is one of the
// formats written as they are; the alpha mask is written when it is an 8-bit mask of the
// bitmap's size that is not all opaque.
void PngWriteSource(TPngWrite& T, TIEBitmap* Bitmap, TIEMask* AlphaMask) {
  const TIOParamsVals& P = T.P;
  T.Mask = (AlphaMask && !AlphaMask->Full && AlphaMask->BitsPerPixel == 8 &&
            AlphaMask->Width == Bitmap->Width() && AlphaMask->Height == Bitmap->Height())
               ? AlphaMask
               : nullptr;
  T.Src = Bitmap;
  const bool oneSample = P.SamplesPerPixel == 1;
  if (oneSample && P.BitsPerSample == 1) {
    T.Src = T.Work.To1Bit();
  } else if (!oneSample ||
             (T.Src->PixelFormat() != ie8p && T.Src->PixelFormat() != ie8g && T.Src->PixelFormat() != ie16g &&
              T.Src->PixelFormat() != ie24RGB) ||
             (T.Mask && T.Src->PixelFormat() == ie8p)) {
    // RGB output reads 24-bit rows; palette output with a mask maps colours, not indexes.
    T.Src = T.Work.To24();
  }
  T.W = T.Src->Width();
  T.H = T.Src->Height();
}

// The colour type and depth, and for palette output the quantizer and the palette: with a mask,
// entry 0 is the background (transparent) and the colours follow; without, the quantizer's 256
// colours, or grey levels when the picture has only those.
void PngWriteLayout(TPngWrite& T) {
  const TIOParamsVals& P = T.P;
  if (P.SamplesPerPixel == 1 && T.Src->PixelFormat() == ie1g) {
    T.ColorType = PNG_COLOR_TYPE_GRAY;
    T.Depth = 1;
    return;
  }
  if (P.SamplesPerPixel != 1) {
    T.ColorType = T.Mask ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    T.Depth = 8;
    return;
  }
  T.ColorType = PNG_COLOR_TYPE_PALETTE;
  T.Depth = P.BitsPerSample;
  if (T.Mask) {
    T.PaletteWithMask = true;
    T.Depth = 8;
    const int n = std::min(1 << std::min(P.BitsPerSample, 16), 255);
    T.Quant.reset(new TIEQuantizer(T.Src, T.QuantPal, n));
    T.PalCount = std::min((1 << std::min(P.BitsPerSample, 16)) + 1, 256);
    T.Pal[0] = png_color{P.PNG_Background.r, P.PNG_Background.g, P.PNG_Background.b};
    for (int i = 1; i < T.PalCount; ++i)
      T.Pal[i] = png_color{T.QuantPal[i - 1].r, T.QuantPal[i - 1].g, T.QuantPal[i - 1].b};
    return;
  }
  T.Quant.reset(new TIEQuantizer(T.Src, T.QuantPal, 256));
  if (T.Quant->GrayScale) {
    T.ColorType = PNG_COLOR_TYPE_GRAY;
    return;
  }
  // A palette holds 8-bit indexes at most.
  T.Depth = 8;
  T.PalCount = 256;
  for (int i = 0; i < 256; ++i) T.Pal[i] = png_color{T.QuantPal[i].r, T.QuantPal[i].g, T.QuantPal[i].b};
}

// The background colour (bKGD): the background entry, the palette entry nearest the background,
// the background colour, or black for grey output.
void PngWriteBackground(const TPngWrite& T, png_structp Png, png_infop Info) {
  png_color_16 bk{};
  if (T.PaletteWithMask) {
    bk.index = 0;  // the background entry
  } else if (T.Quant && T.ColorType == PNG_COLOR_TYPE_PALETTE) {
    const int i = T.Quant->GetColorIndex(T.P.PNG_Background);
    bk.index = static_cast<png_byte>(i < 0 ? 0 : i);
  } else if (T.ColorType & PNG_COLOR_MASK_COLOR) {
    bk.red = T.P.PNG_Background.r;
    bk.green = T.P.PNG_Background.g;
    bk.blue = T.P.PNG_Background.b;
  } else {
    bk.gray = 0;
  }
  png_set_bKGD(Png, Info, &bk);
}

// The text chunks (tEXt): the parameters' keys (79 characters at most) with their values.
void PngWriteTexts(const TIOParamsVals& P, png_structp Png, png_infop Info) {
  if (!P.PNG_TextKeys || !P.PNG_TextValues) return;
  const int n = std::min(P.PNG_TextKeys->Count(), P.PNG_TextValues->Count());
  std::vector<std::string> keys, values;
  for (int i = 0; i < n; ++i) {
    keys.push_back(P.PNG_TextKeys->Get(i).substr(0, 79));
    values.push_back(P.PNG_TextValues->Get(i));
  }
  std::vector<png_text> texts(n);
  for (int i = 0; i < n; ++i) {
    texts[i].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[i].key = keys[i].data();
    texts[i].text = values[i].data();
    texts[i].text_length = values[i].size();
  }
  if (n > 0) png_set_text(Png, Info, texts.data(), n);  // libpng keeps copies
}

// Everything before the rows: the header, palette and transparency, resolution, filter,
// background, compression, byte order of the rows and the texts.
void PngWriteChunks(const TPngWrite& T, png_structp Png, png_infop Info) {
  const TIOParamsVals& P = T.P;
  png_set_IHDR(Png, Info, T.W, T.H, T.Depth, T.ColorType, P.PNG_Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (T.PalCount > 0) png_set_PLTE(Png, Info, T.Pal, T.PalCount);
  if (T.PaletteWithMask) {
    png_byte trans[1] = {0};
    png_set_tRNS(Png, Info, trans, 1, nullptr);
  }
  const int dpix = P.DpiX > 0 ? P.DpiX : IEDefaultDpiX, dpiy = P.DpiY > 0 ? P.DpiY : IEDefaultDpiY;
  png_set_pHYs(Png, Info, static_cast<png_uint_32>(IEPpmFromDpi(dpix)), static_cast<png_uint_32>(IEPpmFromDpi(dpiy)),
               PNG_RESOLUTION_METER);
  switch (P.PNG_Filter) {
    case 0: png_set_filter(Png, 0, PNG_FILTER_NONE); break;
    case 1: png_set_filter(Png, 0, PNG_FILTER_SUB); break;
    case 2: png_set_filter(Png, 0, PNG_FILTER_PAETH); break;
    default: break;
  }
  PngWriteBackground(T, Png, Info);
  png_set_compression_level(Png, std::clamp(P.PNG_Compression, 0, 9));
  png_set_bgr(Png);
  PngWriteTexts(P, Png, Info);
}

// Palette indexes of row R: with the mask, pixels not fully opaque take the background entry
// and the colours are one entry up; an ie8p bitmap without a mask keeps its own indexes.
void PngWritePaletteRow(const TPngWrite& T, int R, const uint8_t* Line, uint8_t* Row) {
  const bool rgb = T.Src->PixelFormat() == ie24RGB;
  const uint8_t* m = T.PaletteWithMask ? T.Mask->GetScanline(R) : nullptr;
  for (int x = 0; x < T.W; ++x) {
    if (m && m[x] < 255) {
      Row[x] = 0;
      continue;
    }
    int idx = rgb ? T.Quant->GetColorIndex(reinterpret_cast<const TIERGBPixel*>(Line)[x])
                  : T.Quant->GetColorIndex(T.Src->GetPixelAsRGB(x, R));
    if (T.Src->PixelFormat() == ie8p && !m) idx = Line[x];
    if (idx < 0) idx = 0;
    Row[x] = static_cast<uint8_t>(m ? std::min(idx + 1, 255) : idx);
  }
}

// Row R as the file holds it: in Row (which holds 4 bytes a pixel), or the bitmap's own row
// where that already is the file's layout.
const uint8_t* PngWriteRowPixels(const TPngWrite& T, int R, std::vector<uint8_t>& Row) {
  const uint8_t* line = T.Src->Scanline(R);
  const int w = T.W;
  if (T.ColorType == PNG_COLOR_TYPE_PALETTE) {
    PngWritePaletteRow(T, R, line, Row.data());
  } else if (T.ColorType == PNG_COLOR_TYPE_RGB_ALPHA) {
    const uint8_t* m = T.Mask->GetScanline(R);
    for (int x = 0; x < w; ++x) {
      std::memcpy(&Row[4 * x], line + 3 * x, 3);
      Row[4 * x + 3] = m[x];
    }
  } else if (T.ColorType == PNG_COLOR_TYPE_RGB) {
    return line;
  } else if (T.Depth == 16) {
    for (int x = 0; x < w; ++x) {
      const uint8_t hi = T.Src->PixelFormat() == ie16g
                             ? static_cast<uint8_t>(reinterpret_cast<const uint16_t*>(line)[x] >> 8)
                             : static_cast<uint8_t>(T.Quant->GetColorIndex(T.Src->GetPixelAsRGB(x, R)));
      Row[2 * x] = hi;  // big-endian sample
      Row[2 * x + 1] = 0;
    }
  } else if (T.Depth == 8) {
    if (T.Src->PixelFormat() == ie8g) return line;
    for (int x = 0; x < w; ++x) {
      const int idx = T.Quant->GetColorIndex(T.Src->GetPixelAsRGB(x, R));
      Row[x] = static_cast<uint8_t>(std::clamp(idx, 0, 255));
    }
  } else {
    IECopyBilevelRow(Row.data(), line, w);  // ie1g
  }
  return Row.data();
}

}  // namespace

void PngWriteImage(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TIEMask* AlphaMask,
                   TIEProgressRec& Progress) {
  TIOParamsVals& P = IOParams;
  if (Bitmap->IsEmpty()) {
    Progress.Abort();
    return;
  }
  if (P.SamplesPerPixel == 1 && P.BitsPerSample != 1 && P.BitsPerSample != 8 && P.BitsPerSample != 16)
    P.BitsPerSample = 8;
  TPngWrite T(P, Bitmap);
  PngWriteSource(T, Bitmap, AlphaMask);

  TWriteStructs s;
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (s.png) s.info = png_create_info_struct(s.png);
  if (!s.png || !s.info) throw EInvalidGraphic("Error on creating PNG");
  TWriteTarget target{Stream, Progress.Aborting};
  try {
    png_set_write_fn(s.png, &target, PngWrite, PngFlush);
    PngWriteLayout(T);
    PngWriteChunks(T, s.png, s.info);
    png_write_info(s.png, s.info);
    const int passes = png_set_interlace_handling(s.png);
    std::vector<uint8_t> row(static_cast<size_t>(T.W) * 4 + 16);
    Progress.Per = 100.0 / (static_cast<double>(T.H) * passes);
    Progress.Val = 0;
    Progress.LastPer = -1;
    for (int pass = 0; pass < passes && !Progress.IsAborting(); ++pass)
      for (int r = 0; r < T.H; ++r) {
        png_write_row(s.png, PngWriteRowPixels(T, r, row));
        ++Progress.Val;
        Progress.Report();
        if (Progress.IsAborting()) break;
      }
    if (!Progress.IsAborting()) png_write_end(s.png, s.info);
  } catch (const TIEPngFailure&) {
    throw EInvalidGraphic("Error on creating PNG");
  }
}

namespace {

void PngWriteHook(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TIEMask* AlphaMask,
                  TIEProgressRec& Progress) {
  PngWriteImage(Stream, Bitmap, IOParams, AlphaMask, Progress);
}

}  // namespace

void IERegisterPngCodec() {
  IECodecs.PngReadImage = PngReadImage;
  IECodecs.PngWriteImage = PngWriteHook;
}
