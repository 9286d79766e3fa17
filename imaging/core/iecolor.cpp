// Colour routines: palette reduction, grey, intensity, black and white, histogram, two-colour
// detection, channel reordering and the average colour.
#include "imaging/core/iecolor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/core/iedib.h"
#include "imaging/core/ieutils.h"

// Reduces, converts and measures the colours of bitmaps. Palette reduction first builds a reducer,
// which fills the palette from the image, and then maps pixels through it. Grey and intensity
// changes share ForRect24, which clips the rectangle and hands over row parts; routines that
// accept other formats turn their rows into 24-bit colours with ReadRowRGB. One-bit results are
// built in a separate bitmap while the source is still being read, then copied back or handed to
// the caller.
const uint8_t IEBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};

// Tried first by IECreateColorReducer. While it is null, or when it returns null, the median cut
// reducer below is used.
TIEColorReducerFactoryFunc IEColorReducerFactory = nullptr;

namespace {

// ---- built-in reducer: median cut over a 15-bit histogram ----

inline int Bin(TIERGBPixel c) { return ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3); }

// The constructor does the real work: it counts the image's colours, splits them into boxes and
// writes each box's average into the palette. ColorIndex is then a table lookup. The palette
// belongs to the caller and must outlive the reducer, which searches it again for unseen colours.
class TMedianCutReducer final : public TIEColorReducer {
public:
  // Palette needs room for N entries, or one when N is below 1. A null bitmap or one that is not
  // 24-bit gives an empty histogram, so no entry is written.
  TMedianCutReducer(TIEBitmap* Bitmap, TIERGBPixel* Palette, int N) : FPalette(Palette) {
    std::vector<uint32_t> count(32768, 0);
    // Sums of the full 8-bit values, kept so that palette colours are true averages and not bin
    // centres. 64 bits are needed: 255 times about 16.8 million pixels in one bin already exceeds
    // 32 bits.
    std::vector<uint64_t> sum(32768 * 3, 0);
    if (Bitmap && Bitmap->PixelFormat() == ie24RGB) {
      const int w = Bitmap->Width();
      for (int y = 0; y < Bitmap->Height(); ++y) {
        const TIERGBPixel* row = reinterpret_cast<const TIERGBPixel*>(Bitmap->Scanline(y));
        for (int x = 0; x < w; ++x) {
          const int b = Bin(row[x]);
          ++count[b];
          sum[3 * b] += row[x].r;
          sum[3 * b + 1] += row[x].g;
          sum[3 * b + 2] += row[x].b;
        }
      }
    }
    // A block of bins with inclusive bounds from 0 to 31 for red, green and blue; n is the number
    // of pixels in it.
    struct Box {
      int lo[3], hi[3];
      uint64_t n;
    };
    auto binOf = [](int r, int g, int b) { return (r << 10) | (g << 5) | b; };
    // Tightening matters for the later cut: the first and last slice along each axis of a
    // non-empty box then hold pixels, so a cut between them leaves no half empty.
    auto shrink = [&](Box& bx) {  // tight bounds and population
      int lo[3] = {31, 31, 31}, hi[3] = {0, 0, 0};
      bx.n = 0;
      for (int r = bx.lo[0]; r <= bx.hi[0]; ++r)
        for (int g = bx.lo[1]; g <= bx.hi[1]; ++g)
          for (int b = bx.lo[2]; b <= bx.hi[2]; ++b) {
            const uint32_t c = count[binOf(r, g, b)];
            if (!c) continue;
            bx.n += c;
            const int v[3] = {r, g, b};
            for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
          }
      if (bx.n)
        for (int k = 0; k < 3; ++k) bx.lo[k] = lo[k], bx.hi[k] = hi[k];
    };
    std::vector<Box> boxes;
    Box all{{0, 0, 0}, {31, 31, 31}, 0};
    shrink(all);
    if (all.n) boxes.push_back(all);
    if (N < 1) N = 1;
    // Splits one box at a time until there are N, or until no box can be split. An image with few
    // colours therefore fills fewer than N entries.
    while (static_cast<int>(boxes.size()) < N) {
      int best = -1;
      uint64_t bestScore = 0;
      for (size_t i = 0; i < boxes.size(); ++i) {
        const Box& b = boxes[i];
        const int ext = std::max({b.hi[0] - b.lo[0], b.hi[1] - b.lo[1], b.hi[2] - b.lo[2]});
        // A box of a single bin has nothing left to divide.
        if (ext == 0) continue;
        // Favours boxes that are both populous and wide: 1000 pixels with extent 3 score 4000 and
        // win over 1500 pixels with extent 1, which score 3000.
        const uint64_t score = b.n * static_cast<uint64_t>(ext + 1);
        if (score > bestScore) bestScore = score, best = static_cast<int>(i);
      }
      if (best < 0) break;
      Box b = boxes[best];
      int axis = 0;
      // The longest side is cut; on a tie red goes before green and green before blue.
      for (int k = 1; k < 3; ++k)
        if (b.hi[k] - b.lo[k] > b.hi[axis] - b.lo[axis]) axis = k;
      // Population per slice along the axis; cut where half the pixels lie below.
      std::vector<uint64_t> slice(32, 0);
      for (int r = b.lo[0]; r <= b.hi[0]; ++r)
        for (int g = b.lo[1]; g <= b.hi[1]; ++g)
          for (int bb = b.lo[2]; bb <= b.hi[2]; ++bb) {
            const int v[3] = {r, g, bb};
            slice[v[axis]] += count[binOf(r, g, bb)];
          }
      uint64_t acc = 0;
      int cut = b.lo[axis];
      // Stopping short of the upper bound leaves at least one slice for the upper half. With 10,
      // 30 and 20 pixels in slices 4, 5 and 6, the running sum reaches half of 60 at slice 5, so
      // the halves are 4..5 and 6..6.
      for (int s = b.lo[axis]; s < b.hi[axis]; ++s) {
        acc += slice[s];
        cut = s;
        if (acc * 2 >= b.n) break;
      }
      Box a = b, c = b;
      a.hi[axis] = cut;
      c.lo[axis] = cut + 1;
      shrink(a);
      shrink(c);
      boxes[best] = a;
      if (c.n) boxes.push_back(c);
    }
    // -1 marks bins in which the image has no pixel; ColorIndex resolves those when asked.
    FLut.assign(32768, -1);
    FCount = static_cast<int>(boxes.size());
    for (int i = 0; i < FCount; ++i) {
      const Box& b = boxes[i];
      uint64_t s[3] = {0, 0, 0};
      for (int r = b.lo[0]; r <= b.hi[0]; ++r)
        for (int g = b.lo[1]; g <= b.hi[1]; ++g)
          for (int bb = b.lo[2]; bb <= b.hi[2]; ++bb) {
            const int k = binOf(r, g, bb);
            if (!count[k]) continue;
            FLut[k] = i;
            for (int j = 0; j < 3; ++j) s[j] += sum[3 * k + j];
          }
      // Adding half of n rounds the average to the nearest level. n is not 0, because only boxes
      // with pixels are in the list.
      FPalette[i] = IEMakeRGB(uint8_t((s[0] + b.n / 2) / b.n), uint8_t((s[1] + b.n / 2) / b.n),
                              uint8_t((s[2] + b.n / 2) / b.n));
    }
  }
  int ColorIndex(TIERGBPixel Color) override {
    int& slot = FLut[Bin(Color)];
    // The answer is stored for the whole bin, so the first unseen colour of a bin decides the
    // index for the others in it. With an empty palette the index is 0.
    if (slot < 0) slot = IENearestPaletteIndex(FPalette, FCount, Color);  // a colour the image did not have
    return slot;
  }

private:
  TIERGBPixel* FPalette;
  int FCount = 0;
  std::vector<int> FLut;
};

// Reads one row of any format as 24-bit colours. AverageScale: ie16g as v x 255 / 65535 (the
// average colour's rule) instead of the high byte (the threshold's rule).
void ReadRowRGB(TIEBitmap* bmp, int y, TIERGBPixel* out, bool AverageScale) {
  // out must have room for one full row of the bitmap.
  const int w = bmp->Width();
  const uint8_t* s = bmp->Scanline(y);
  switch (bmp->PixelFormat()) {
    case ie1g:
      for (int x = 0; x < w; ++x) {
        const uint8_t v = IEGetBit(s, x) ? 255 : 0;
        out[x] = TIERGBPixel{v, v, v};
      }
      break;
    case ie8p: {
      const TIERGBPixel* pal = bmp->Palette();
      for (int x = 0; x < w; ++x) out[x] = pal ? pal[s[x]] : TIERGBPixel{0, 0, 0};
      break;
    }
    case ie8g:
      for (int x = 0; x < w; ++x) out[x] = TIERGBPixel{s[x], s[x], s[x]};
      break;
    case ie16g:
      for (int x = 0; x < w; ++x) {
        const uint16_t v = reinterpret_cast<const uint16_t*>(s)[x];
        // The two rules differ at the low end: v = 256 gives 0 when scaled and 1 from the high
        // byte.
        const uint8_t g = AverageScale ? static_cast<uint8_t>(v * 255 / 65535) : static_cast<uint8_t>(v >> 8);
        out[x] = TIERGBPixel{g, g, g};
      }
      break;
    case ie24RGB:
      std::memcpy(out, s, static_cast<size_t>(w) * 3);
      break;
    case ie32f:
      for (int x = 0; x < w; ++x) {
        const double v = reinterpret_cast<const float*>(s)[x] * 255.0;
        // The order of the tests also sends a NaN to 0, since both comparisons are false for it;
        // converting it to a byte would be undefined.
        const uint8_t g = v >= 255 ? 255 : (v > 0 ? static_cast<uint8_t>(v) : 0);
        out[x] = TIERGBPixel{g, g, g};
      }
      break;
    case ieCMYK:
      for (int x = 0; x < w; ++x) out[x] = IECMYK2RGB(reinterpret_cast<const TIECMYK*>(s)[x]);
      break;
    case ieRGB48:
      for (int x = 0; x < w; ++x) {
        const TIERGB48Pixel p = reinterpret_cast<const TIERGB48Pixel*>(s)[x];
        if (AverageScale)
          out[x] = IEMakeRGB(uint8_t(p.r * 255 / 65535), uint8_t(p.g * 255 / 65535), uint8_t(p.b * 255 / 65535));
        else
          out[x] = IEMakeRGB(uint8_t(p.r >> 8), uint8_t(p.g >> 8), uint8_t(p.b >> 8));
      }
      break;
    case ieCIELab:
      for (int x = 0; x < w; ++x) out[x] = IECIELabToRGB(reinterpret_cast<const TIECIELabPixel*>(s)[x]);
      break;
    case ie32RGB:
      for (int x = 0; x < w; ++x) std::memcpy(&out[x], s + 4 * x, 3);
      break;
    default:
      // Formats not listed above read as black.
      std::memset(out, 0, static_cast<size_t>(w) * 3);
  }
}

// Rows with X1 <= x < min(X2, W) of Y1 <= y < min(Y2, H), with the grey-style progress.
template <typename Fn>
void ForRect24(TIEBitmap* bmp, int X1, int Y1, int X2, int Y2, TObject* Sender, const TIEProgressEvent& OnProgress,
               Fn fn) {
  // Calls fn with the first byte of the clipped row part and its length in pixels. Another format
  // or a rectangle outside the bitmap ends the call before any progress is reported.
  if (!bmp || bmp->PixelFormat() != ie24RGB) return;
  X1 = std::max(X1, 0);
  Y1 = std::max(Y1, 0);
  const int x2 = std::min(X2, bmp->Width()), y2 = std::min(Y2, bmp->Height());
  if (X1 >= x2 || Y1 >= y2) return;
  TIEProgress prog(Sender, OnProgress);
  for (int y = Y1; y < y2; ++y) {
    uint8_t* row = bmp->Scanline(y) + 3 * X1;
    fn(row, x2 - X1);
    prog.Report(static_cast<int>((y - Y1 + 1) * 100.0 / (y2 - Y1 - 0.5)));
  }
}

}  // namespace

// The caller owns the result and must delete it; IEQuantizeRGB does so through a unique_ptr.
TIEColorReducer* IECreateColorReducer(TIEBitmap* Bitmap, TIERGBPixel* Palette, int N) {
  if (IEColorReducerFactory)
    if (TIEColorReducer* r = IEColorReducerFactory(Bitmap, Palette, N)) return r;
  return new TMedianCutReducer(Bitmap, Palette, N);
}

void IEQuantizeRGB(TIEBitmap* Bitmap, int NumColors, TIERGBPixel* Palette, TObject* Sender,
                   const TIEProgressEvent& OnProgress) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB || NumColors < 1) return;
  // Stands in when the caller does not want the palette back; the reducer needs one in either
  // case.
  std::vector<TIERGBPixel> own;
  if (!Palette) {
    own.assign(static_cast<size_t>(NumColors), TIERGBPixel{0, 0, 0});
    Palette = own.data();
  }
  // Must come before the loop: the built-in reducer counts the original colours in its
  // constructor, and the loop overwrites them.
  std::unique_ptr<TIEColorReducer> q(IECreateColorReducer(Bitmap, Palette, NumColors));
  TIEProgress prog(Sender, OnProgress);
  const int w = Bitmap->Width(), h = Bitmap->Height();
  for (int y = 0; y < h; ++y) {
    TIERGBPixel* row = reinterpret_cast<TIERGBPixel*>(Bitmap->Scanline(y));
    for (int x = 0; x < w; ++x) row[x] = Palette[q->ColorIndex(row[x])];
    // The extra 0.5 keeps the last report below 100: with 100 rows it is 10000 / 100.5, truncated
    // to 99.
    prog.Report(static_cast<int>((y + 1) * 100.0 / (h + 0.5)));
  }
}

void IEConvertToGray24(TIEBitmap* Bitmap, int X1, int Y1, int X2, int Y2, TObject* Sender,
                       const TIEProgressEvent& OnProgress) {
  const int wr = IEGrayWeightRed, wg = IEGrayWeightGreen, wb = IEGrayWeightBlue;
  ForRect24(Bitmap, X1, Y1, X2, Y2, Sender, OnProgress, [&](uint8_t* p, int n) {
    for (int x = 0; x < n; ++x, p += 3) p[0] = p[1] = p[2] = static_cast<uint8_t>((p[2] * wr + p[1] * wg + p[0] * wb) / 100);
  });
}

void IEIntensityRGB24(TIEBitmap* Bitmap, int R, int G, int B, int X1, int Y1, int X2, int Y2, TObject* Sender,
                      const TIEProgressEvent& OnProgress) {
  uint8_t tr[256], tg[256], tb[256];
  // The sum is taken in 64 bits and narrowed to -1..256 first, so even a change near the limits of
  // int cannot overflow.
  auto clampAdd = [](int i, int d) { return IEClampByte(static_cast<int>(std::clamp<int64_t>(int64_t(i) + d, -1, 256))); };
  for (int i = 0; i < 256; ++i) tr[i] = clampAdd(i, R), tg[i] = clampAdd(i, G), tb[i] = clampAdd(i, B);
  ForRect24(Bitmap, X1, Y1, X2, Y2, Sender, OnProgress, [&](uint8_t* p, int n) {
    for (int x = 0; x < n; ++x, p += 3) {
      p[0] = tb[p[0]];
      p[1] = tg[p[1]];
      p[2] = tr[p[2]];
    }
  });
}

void IEOrderedDither1Bit(TIEBitmap* Bitmap, TObject* Sender, const TIEProgressEvent& OnProgress) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB) return;
  const int w = Bitmap->Width(), h = Bitmap->Height();
  TIEBitmap bw;
  // A file-backed image gets a file-backed working copy, so converting it does not need the whole
  // result in memory.
  bw.SetLocation(Bitmap->Location() == ieFile ? ieFile : ieMemory);
  // A failed allocation leaves the image as it was.
  if (!bw.Allocate(w, h, ie1g)) return;
  TIEProgress prog(Sender, OnProgress);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = Bitmap->Scanline(y);
    uint8_t* d = bw.Scanline(y);
    // The loop only sets bits, so the row has to start at zero.
    std::memset(d, 0, static_cast<size_t>((w + 7) / 8));
    for (int x = 0; x < w; ++x, s += 3) {
      // Dividing by 4 brings grey to 0..63, but 63 is not above the table's largest entry, 63, and
      // white would show scattered black dots. Near-white pixels get 64 instead, which exceeds
      // every entry. Black gives 0, which exceeds none.
      const int v = (s[0] >= 251 && s[1] >= 251 && s[2] >= 251) ? 64 : IERGBToGray(TIERGBPixel{s[0], s[1], s[2]}) / 4;
      if (IEBayer8[x & 7][y & 7] < v) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
    prog.Report(static_cast<int>((y + 1) * 100.0 / (h + 0.5)));
  }
  Bitmap->CopyImageFrom(&bw);
}

void IEThresholdTo1Bit(TIEBitmap* Bitmap, TObject* Sender, const TIEProgressEvent& OnProgress) {
  if (!Bitmap || Bitmap->PixelFormat() != ie24RGB) return;
  TIEBitmap bw;
  bw.SetLocation(Bitmap->Location() == ieFile ? ieFile : ieMemory);
  if (!bw.Allocate(Bitmap->Width(), Bitmap->Height(), ie1g)) return;
  // bw was allocated one-bit and of equal size because the conversion returns without writing
  // otherwise. -1 asks for the grey level of the average colour.
  IEConvertToBWThreshold(Bitmap, &bw, -1, Sender, OnProgress);
  Bitmap->CopyImageFrom(&bw);
}

void IEGrayHistogram(TIEBitmap* Bitmap, uint32_t* Counts) {
  // Counts needs 256 entries. They are cleared even when there is no image to count.
  std::memset(Counts, 0, 256 * sizeof(uint32_t));
  if (!Bitmap || Bitmap->IsEmpty()) return;
  const int w = Bitmap->Width();
  if (Bitmap->PixelFormat() == ie1g) {
    for (int y = 0; y < Bitmap->Height(); ++y) {
      const uint8_t* s = Bitmap->Scanline(y);
      // One-bit images count in entries 0 and 1, not in 0 and 255.
      for (int x = 0; x < w; ++x) ++Counts[IEGetBit(s, x) ? 1 : 0];
    }
    return;
  }
  std::vector<TIERGBPixel> row(static_cast<size_t>(w));
  for (int y = 0; y < Bitmap->Height(); ++y) {
    ReadRowRGB(Bitmap, y, row.data(), false);
    for (int x = 0; x < w; ++x) ++Counts[IERGBToGray(row[x]) & 255];
  }
}

namespace {

// The threshold of maximum entropy: the grey level that splits the histogram into the two parts
// of the largest sum of entropies; -2 when no level gives a sum above 0 (as an image of one grey
// level), a threshold every pixel reaches, so that such an image becomes all white.
int IEColorEntropyThreshold(TIEBitmap* Source) {
  uint32_t hist[256];
  IEGrayHistogram(Source, hist);
  const double total = static_cast<double>(Source->Width()) * Source->Height();
  double p[256], HT = 0;
  for (int i = 0; i < 256; ++i) {
    p[i] = hist[i] / total;
    // Empty levels are skipped, as the logarithm of 0 is infinite.
    if (p[i] != 0) HT -= p[i] * std::log(p[i]);
  }
  int threshold = -2;
  double best = 0, psi = 0, P = 0, Ht = 0;
  for (int t = 1; t <= 255; ++t) {
    // P becomes the share of pixels below t, which matches the rows, where a grey level of t
    // itself already gives 1.
    P += p[t - 1];
    if (p[t - 1] > 0) Ht -= p[t - 1] * std::log(p[t - 1]);
    // log(P - P * P) is log P + log(1 - P), the terms left over from normalising both parts. The
    // test avoids dividing by zero while one part is empty; psi then keeps its previous value,
    // which cannot beat best.
    if (P > 0 && P < 1) psi = std::log(P - P * P) + Ht / P + (HT - Ht) / (1 - P);
    if (psi > best) {
      best = psi;
      threshold = t;
    }
  }
  return threshold;
}

// One row of W blue-green-red pixels Px into the one-bit row D: 1 where the grey level reaches
// Threshold. Eight pixels are gathered into a byte before it is stored, and eight pixels as the
// eight before them (flat areas) give their byte again.
void IEColorThresholdRow(const uint8_t* Px, uint8_t* D, int W, int Threshold) {
  const int wr = IEGrayWeightRed, wg = IEGrayWeightGreen, wb = IEGrayWeightBlue;
  unsigned bits = 0;
  for (int x0 = 0; x0 < W; x0 += 8) {
    const int n = std::min(8, W - x0);
    const uint8_t* p = Px + 3 * static_cast<size_t>(x0);
    // The group before is known to be a full one, and bits still holds its byte, even after a
    // series of repeats.
    if (n == 8 && x0 > 0 && std::memcmp(p, p - 24, 24) == 0) {
      D[x0 >> 3] = static_cast<uint8_t>(bits);
      continue;
    }
    // A last group of fewer than eight pixels leaves its low bits at 0.
    bits = 0;
    for (int k = 0; k < n; ++k, p += 3)
      if ((p[2] * wr + p[1] * wg + p[0] * wb) / 100 >= Threshold)  // IERGBToGray
        bits |= 0x80u >> k;
    D[x0 >> 3] = static_cast<uint8_t>(bits);
  }
}

}  // namespace

// Dest must already be a one-bit bitmap of the source's size, or nothing is written. A one-bit
// source is the exception: it is copied as it is and the threshold plays no part.
void IEConvertToBWThreshold(TIEBitmap* Source, TIEBitmap* Dest, int Threshold, TObject* Sender,
                            const TIEProgressEvent& OnProgress) {
  if (!Source || !Dest || Source->IsEmpty()) return;
  if (Source->PixelFormat() == ie1g) {
    Dest->CopyImageFrom(Source);
    return;
  }
  if (Dest->PixelFormat() != ie1g || Dest->Width() != Source->Width() || Dest->Height() != Source->Height()) return;
  const int w = Source->Width(), h = Source->Height();
  const double per = 100.0 / (h + 0.5);
  // -2 and -1 ask for a computed threshold. The entropy search may itself return -2, which is then
  // used as a plain level that all pixels reach.
  if (Threshold == -2) {
    Threshold = IEColorEntropyThreshold(Source);
  } else if (Threshold == -1) {
    // the grey level of the average colour
    int r, g, b;
    IEAverageRGB(Source, r, g, b);
    Threshold = (r * IEGrayWeightRed + g * IEGrayWeightGreen + b * IEGrayWeightBlue) / 100;
  }
  TIEProgress prog(Sender, OnProgress);
  // 24-bit rows are read in place, others through a row of blue-green-red pixels.
  const bool direct = Source->PixelFormat() == ie24RGB;
  std::vector<TIERGBPixel> row(direct ? 0 : static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    const uint8_t* px;
    if (direct) {
      px = Source->Scanline(y);
    } else {
      ReadRowRGB(Source, y, row.data(), false);
      px = reinterpret_cast<const uint8_t*>(row.data());
    }
    IEColorThresholdRow(px, Dest->Scanline(y), w, Threshold);
    prog.Report(static_cast<int>((y + 1) * per));
  }
}

// Returns a new bitmap that the caller must delete, or null unless the image has exactly two
// colours. A single-colour image also gives null, but with both colours set to it; after a third
// colour they are left unassigned.
TIEBitmap* IETwoColorTo1Bit(TIEBitmap* Bitmap, TIERGBPixel& Color1, TIERGBPixel& Color2) {
  if (!Bitmap || Bitmap->IsEmpty()) return nullptr;
  const int w = Bitmap->Width(), h = Bitmap->Height();
  // Held by a unique_ptr so that the early returns free it.
  auto bw = std::make_unique<TIEBitmap>();
  bw->SetLocation(ieMemory);
  if (!bw->Allocate(w, h, ie1g)) return nullptr;
  // Pixels compared as one number each, and eight of them gathered into a byte before it is
  // stored: a page of megapixels costs a few instructions a pixel. 24-bit rows are read in place.
  const bool direct = Bitmap->PixelFormat() == ie24RGB;
  std::vector<TIERGBPixel> row(direct ? 0 : static_cast<size_t>(w));
  auto packed = [](const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; };
  uint32_t c1 = 0, c2 = 0;
  uint8_t run1[24], run2[24];  // eight pixels of each colour
  int found = 0;
  const size_t bytes = static_cast<size_t>(w + 7) / 8;
  for (int y = 0; y < h; ++y) {
    const uint8_t* px;
    if (direct) {
      px = Bitmap->Scanline(y);
    } else {
      ReadRowRGB(Bitmap, y, row.data(), true);
      px = reinterpret_cast<const uint8_t*>(row.data());
    }
    if (found == 0) {
      c1 = c2 = packed(px);  // the second colour is the first until another is seen
      found = 1;
      for (int k = 0; k < 8; ++k) std::memcpy(run1 + 3 * k, px, 3);
      std::memcpy(run2, run1, sizeof(run2));
    }
    uint8_t* d = bw->Scanline(y);
    for (int x0 = 0; x0 < w; x0 += 8) {
      const int n = std::min(8, w - x0);
      const uint8_t* p = px + 3 * static_cast<size_t>(x0);
      // Eight pixels of one of the colours (most of a two-colour page) at one comparison.
      if (n == 8 && std::memcmp(p, run1, sizeof(run1)) == 0) {
        d[x0 >> 3] = 0;
        continue;
      }
      if (n == 8 && found == 2 && std::memcmp(p, run2, sizeof(run2)) == 0) {
        d[x0 >> 3] = 0xFF;
        continue;
      }
      unsigned bits = 0;
      for (int k = 0; k < n; ++k, p += 3) {
        const uint32_t c = packed(p);
        if (c == c1) continue;
        bits |= 0x80u >> k;
        // Until a second colour is known c2 equals c1, so a pixel that differs from c1 fails this
        // test too and is recorded below. Its bit has already been set by then.
        if (c == c2) continue;
        if (found == 2) return nullptr;  // a third colour
        c2 = c;
        found = 2;
        for (int j = 0; j < 8; ++j) std::memcpy(run2 + 3 * j, p, 3);
      }
      d[x0 >> 3] = static_cast<uint8_t>(bits);
    }
    // Clears the row beyond the pixel bytes, since the loop above writes only those.
    std::memset(d + bytes, 0, static_cast<size_t>(bw->RowLen()) - bytes);
  }
  auto unpack = [](uint32_t c) {
    return TIERGBPixel{uint8_t(c & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t((c >> 16) & 0xFF)};
  };
  static_assert(sizeof(TIERGBPixel) == 3, "pixels are read as three bytes");
  Color1 = unpack(c1);
  Color2 = unpack(c2);
  if (found != 2) return nullptr;
  // Makes a set bit stand for the lighter colour. If the second colour found is darker, bits and
  // colours are exchanged together; equal greys stay in the order found.
  if (IERGBToGray(Color2) < IERGBToGray(Color1)) {
    // Only the pixels' bits are inverted: the bits past the width and the row padding stay 0,
    // so that writers which store whole rows write clean padding.
    const int full = w / 8, rest = w % 8;
    for (int y = 0; y < h; ++y) {
      uint8_t* d = bw->Scanline(y);
      for (int i = 0; i < full; ++i) d[i] = static_cast<uint8_t>(~d[i]);
      // The mask keeps the top rest bits: for rest = 3, 0xFF00 >> 3 is 0x1FE0, whose low byte is
      // 0xE0.
      if (rest) d[full] = static_cast<uint8_t>(~d[full] & (0xFF00 >> rest));
    }
    std::swap(Color1, Color2);
  }
  return bw.release();
}

int IENearestPaletteIndex(const TIERGBPixel* Palette, int Count, TIERGBPixel Color) {
  // The largest possible distance is 3 * 255 = 765, so the first entry is sure to beat 1000. Ties
  // keep the lower index, and an empty palette gives 0.
  int best = 1000, index = 0;
  for (int i = 0; i < Count; ++i) {
    const int d = std::abs(Palette[i].r - Color.r) + std::abs(Palette[i].g - Color.g) + std::abs(Palette[i].b - Color.b);
    if (d < best) {
      best = d;
      index = i;
    }
  }
  return index;
}

void IEReorderChannels(TIEBitmap* Bitmap, const std::string& Order, TObject* Sender, const TIEProgressEvent& OnProgress) {
  if (!Bitmap || Bitmap->BitCount() != 24 || Order.size() < 3) return;
  int src[3];
  for (int k = 0; k < 3; ++k) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(Order[k])));
    // src[k] is the byte of the old pixel that moves to byte k. With pixels stored blue first,
    // "BGR" changes nothing and "RGB" gives 2, 1, 0, exchanging red and blue. Letters may repeat:
    // "GGG" copies green everywhere.
    src[k] = c == 'B' ? 0 : c == 'G' ? 1 : c == 'R' ? 2 : -1;
    // An unknown letter ends the call before any pixel has changed.
    if (src[k] < 0) return;
  }
  TIEProgress prog(Sender, OnProgress);
  const int w = Bitmap->Width(), h = Bitmap->Height();
  for (int y = 0; y < h; ++y) {
    prog.Report(static_cast<int>(int64_t(y) * 100 / h));
    uint8_t* p = Bitmap->Scanline(y);
    for (int x = 0; x < w; ++x, p += 3) {
      // A copy is needed because the first write may destroy a byte that a later one reads.
      const uint8_t o[3] = {p[0], p[1], p[2]};
      p[0] = o[src[0]];
      p[1] = o[src[1]];
      p[2] = o[src[2]];
    }
  }
}

void IEAverageRGB(TIEBitmap* Bitmap, int& R, int& G, int& B) {
  // Mid-grey is the answer when there is nothing to average.
  R = G = B = 128;
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() == ieNone) return;
  const int w = Bitmap->Width(), h = Bitmap->Height();
  const bool direct = Bitmap->PixelFormat() == ie24RGB;  // read in place
  std::vector<TIERGBPixel> row(direct ? 0 : static_cast<size_t>(w));
  int64_t r = 0, g = 0, b = 0;
  for (int y = 0; y < h; ++y) {
    const TIERGBPixel* px = reinterpret_cast<const TIERGBPixel*>(Bitmap->Scanline(y));
    if (!direct) {
      ReadRowRGB(Bitmap, y, row.data(), true);
      px = row.data();
    }
    int64_t sr = 0, sg = 0, sb = 0;
    // Blocks of sixteen pixels summed byte by byte into 48 counters (which the compiler keeps in
    // vector registers), folded into the channels every 65,536 blocks, before they could overflow.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(px);
    const int blocks = w / 16;
    for (int b0 = 0; b0 < blocks; b0 += 65536) {
      // A counter grows by at most 255 a block, so 65536 blocks reach 16,711,680, well within 32
      // bits.
      uint32_t acc[48] = {};
      const int end = std::min(blocks, b0 + 65536);
      for (int k = b0; k < end; ++k) {
        const uint8_t* q = bytes + 48 * static_cast<size_t>(k);
        for (int i = 0; i < 48; ++i) acc[i] += q[i];
      }
      for (int i = 0; i < 48; i += 3) sb += acc[i], sg += acc[i + 1], sr += acc[i + 2];
    }
    // Adds the pixels after the last full block: a width of 100 has 6 blocks, 96 pixels, and 4
    // left over.
    for (int x = blocks * 16; x < w; ++x) sr += px[x].r, sg += px[x].g, sb += px[x].b;
    // Each row's average is truncated before the rows are averaged, so the result can fall below
    // the exact mean: rows of 10.9 and 11.9 count as 10 and 11 and give 10.
    r += sr / w;
    g += sg / w;
    b += sb / w;
  }
  R = static_cast<int>(r / h);
  G = static_cast<int>(g / h);
  B = static_cast<int>(b / h);
}
