// Mirroring, alpha bounds, fills, rounded corners, histogram matching and the filter presets.
#include "imaging/core/ietransform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/core/iedib.h"
#include "imaging/core/ieutils.h"

namespace {

// Changes pictures in place, mostly one row at a time. Mirroring goes through a copied row and is
// applied to the picture and then to its alpha channel; the alpha helpers find the visible area or
// cut rounded corners. Histogram matching builds a level table for each channel from cumulative
// counts and rewrites the pixels through it. The filter presets live in two process-wide lists
// that are built on first use and share their indexes.
template <int B>
void ReverseRow(const uint8_t* s, uint8_t* d, int w) {
  for (int x = 0; x < w; ++x) std::memcpy(d + x * B, s + (w - 1 - x) * B, B);
}

// Mirrors one bitmap (no alpha handling) in place, a row or two at a time through rows of its
// own: the picture is never held twice (a photo turned upright as it is read stays within what
// its read declared). One row's pointer is used at a time (a bitmap kept in a file maps a row).
void FlipPixels(TIEBitmap* bmp, int Direction) {
  const int w = bmp->Width(), h = bmp->Height();
  const TIEPixelFormat pf = bmp->PixelFormat();
  const size_t rowLen = static_cast<size_t>(bmp->RowLen());
  std::vector<uint8_t> a(rowLen), b(rowLen);
  if (Direction == 1) {
    // Swaps rows from the outside inwards; with an odd height the middle row stays where it is.
    // Going on to h would swap them all back.
    for (int y = 0; y < h / 2; ++y) {
      std::memcpy(a.data(), bmp->Scanline(y), rowLen);
      std::memcpy(b.data(), bmp->Scanline(h - 1 - y), rowLen);
      std::memcpy(bmp->Scanline(y), b.data(), rowLen);
      std::memcpy(bmp->Scanline(h - 1 - y), a.data(), rowLen);
    }
    return;
  }
  for (int y = 0; y < h; ++y) {
    // The row is rebuilt from a copy, because writing the left half in place would destroy the
    // pixels the right half still needs.
    std::memcpy(a.data(), bmp->Scanline(y), rowLen);
    const uint8_t* s = a.data();
    uint8_t* d = bmp->Scanline(y);
    // Every format is mirrored pixel by pixel at its own size, so that 16-bit grey, float, CMYK,
    // 48-bit, Lab and 32-bit images are mirrored like the others.
    switch (IEBitsPerPixel[pf]) {
      case 1:
        // Cleared first because the loop only sets bits. In a row 10 pixels wide, source bit 9
        // goes to mask 0x80 of byte 0, and the unused bits at the end stay zero.
        std::memset(d, 0, rowLen);
        for (int x = 0; x < w; ++x)
          if (IEGetBit(s, w - 1 - x)) d[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        break;
      case 8:
        ReverseRow<1>(s, d, w);
        break;
      case 16:
        ReverseRow<2>(s, d, w);
        break;
      case 24:
        ReverseRow<3>(s, d, w);
        break;
      case 32:
        ReverseRow<4>(s, d, w);
        break;
      case 48:
        ReverseRow<6>(s, d, w);
        break;
    }
  }
}

}  // namespace

void IEFlipBitmap(TIEBitmap* Bitmap, int Direction) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->PixelFormat() == ieNone || (Direction != 0 && Direction != 1)) return;
  // Mirroring moves pixels without changing their values, so what Full said before still holds and
  // is put back afterwards.
  const bool full = Bitmap->Full;
  FlipPixels(Bitmap, Direction);
  Bitmap->Full = full;
  if (Bitmap->HasAlphaChannel()) {
    TIEBitmap* a = Bitmap->GetAlphaChannel();
    const bool afull = a->Full;
    FlipPixels(a, Direction);
    a->Full = afull;
  }
}

void IEAlphaBoundingRect(TIEBitmap* Bitmap, TIERectangle& Rect) {
  if (!Bitmap) return;
  const int W = Bitmap->Width(), H = Bitmap->Height();
  if (!Bitmap->HasAlphaChannel()) {
    Rect = {0, 0, W - 1, H - 1};
    return;
  }
  TIEBitmap* a = Bitmap->GetAlphaChannel();
  // Starts with the bounds reversed so the first visible pixel replaces them all. Pixels at (3, 2)
  // and (7, 5) give Left 3, Top 2, Right 7, Bottom 5, both ends included. If no alpha value is
  // above zero, Right stays -1, below Left, and that marks an empty result.
  Rect = {W, H, -1, -1};
  // The alpha channel may be smaller than the picture, so only the part they share is scanned.
  const int aw = std::min(W, a->Width()), ah = std::min(H, a->Height());
  for (int y = 0; y < ah; ++y) {
    const uint8_t* r = a->Scanline(y);
    int first = -1, last = -1;
    for (int x = 0; x < aw; ++x)
      if (r[x]) {
        if (first < 0) first = x;
        last = x;
      }
    if (first < 0) continue;
    Rect.Left = std::min(Rect.Left, first);
    Rect.Right = std::max(Rect.Right, last);
    Rect.Top = std::min(Rect.Top, y);
    Rect.Bottom = std::max(Rect.Bottom, y);
  }
}

void IEFillArea(TIEBitmap* Bitmap, int x1, int y1, int x2, int y2, TIERGBPixel Color, TObject* Sender,
                const TIEProgressEvent& OnProgress) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  // x2 and y2 are exclusive here, unlike the corners given to TIEBitmap::FillRect.
  x2 = std::min(x2, Bitmap->Width());
  y2 = std::min(y2, Bitmap->Height());
  if (x1 >= x2 || y1 >= y2) return;
  if (Bitmap->PixelFormat() == ie24RGB) {
    TIEProgress prog(Sender, OnProgress);
    for (int y = y1; y < y2; ++y) {
      TIERGBPixel* p = reinterpret_cast<TIERGBPixel*>(Bitmap->Scanline(y));
      std::fill(p + x1, p + x2, Color);
      prog.Report(static_cast<int>((y - y1 + 1) * 100 / (y2 - 1 - y1 + 0.5)));
    }
  } else if (Bitmap->PixelFormat() == ie1g) {
    for (int y = y1; y < y2; ++y) {
      uint8_t* p = Bitmap->Scanline(y);
      // A one-bit pixel takes its value from red alone: any red above 0 sets the bit, whatever
      // green and blue hold.
      for (int x = x1; x < x2; ++x) IESetBit(p, x, Color.r != 0);
    }
  }
}

// Clears the alpha outside a curve in each corner. Only the top-left and bottom-right curves are
// computed; clearRow mirrors each span to the other side. Width and height are those of the
// picture, so the alpha channel must have the same size.
void IERoundAlphaCorners(TIEBitmap* Bitmap, int rx, int ry) {
  if (!Bitmap || Bitmap->IsEmpty() || rx == 0 || ry == 0) return;
  const int W = Bitmap->Width(), H = Bitmap->Height();
  TIEBitmap* alpha = Bitmap->GetAlphaChannel();
  if (!alpha) return;
  // One curve step for each pixel of both radii together, so that larger corners are traced more
  // finely.
  const int n = rx + ry;
  if (n <= 0) return;
  auto bezier = [&](double t, double p0x, double p0y, double p1x, double p1y, double p2x, double p2y, int& x, int& y) {
    const double u = 1 - t;
    // P3 equals P2 in both corner curves.
    const double bx = u * u * u * p0x + 3 * t * u * u * p1x + 3 * t * t * u * p2x + t * t * t * p2x;
    const double by = u * u * u * p0y + 3 * t * u * u * p1y + 3 * t * t * u * p2y + t * t * t * p2y;
    x = static_cast<int>(std::nearbyint(bx));
    y = static_cast<int>(std::nearbyint(by));
  };
  auto clearRow = [&](int y, int from, int to) {  // columns from..to and their mirrors
    if (y < 0 || y >= H) return;
    uint8_t* r = alpha->Scanline(y);
    from = std::max(from, 0);
    to = std::min(to, W - 1);
    // Writes the pixel and its mirror in one go: in a row 100 wide, clearing column 4 also clears
    // column 95.
    for (int x = from; x <= to; ++x) r[x] = r[W - 1 - x] = 0;
  };
  for (int k = 1; k <= n; ++k) {
    const double t = double(k) / n;
    int x, y;
    // The curve runs from (0, ry) to (rx, 0) and is pulled towards the corner. With both radii 8,
    // t = 0.5 gives (4, 1), so columns 0 to 4 of rows 0 and 1 are cleared. The steps together
    // leave the rounded edge.
    bezier(t, 0, ry, 0, 0, rx, 0, x, y);
    // Radii larger than the picture would put the point outside it, so it is held to the last
    // column and row.
    x = std::clamp(x, 0, W - 1);
    y = std::clamp(y, 0, H - 1);
    for (int row = 0; row <= y; ++row) clearRow(row, 0, x);
    bezier(t, W, H - ry, W, H, W - rx, H, x, y);
    x = std::max(x, 0);
    y = std::max(y, 0);
    for (int row = y; row < H; ++row) clearRow(row, x, W - 1);
  }
  // The alpha values were written directly, so the flag that tells whether the channel is opaque
  // has to be worked out again.
  alpha->UpdateOpaqueFlag();
}

// Gives each colour channel of Bitmap roughly the distribution it has in Reference. A level goes
// first through e, its share of the darker pixels in Bitmap, and then through s, the reference
// level with the nearest share.
void IEMatchHistogram(TIEBitmap* Reference, TIEBitmap* Bitmap) {
  if (!Reference || !Bitmap || Reference->PixelFormat() != ie24RGB || Reference->IsEmpty() || Bitmap->IsEmpty()) return;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie24RGB && pf != ieRGB48) return;
  const int rw = Reference->Width(), rh = Reference->Height();
  uint64_t ref[3][256] = {};
  for (int y = 0; y < rh; ++y) {
    const uint8_t* p = Reference->Scanline(y);
    for (int x = 0; x < rw; ++x)
      for (int ch = 0; ch < 3; ++ch) ++ref[ch][p[3 * x + ch]];  // byte order blue, green, red
  }
  const double N = double(rw) * rh;
  const int w = Bitmap->Width(), h = Bitmap->Height();
  // Channel k of a pixel: byte k (blue, green, red) for ie24RGB; word 2 - k for ieRGB48.
  auto get = [&](uint8_t* row, int x, int k) -> int {
    if (pf == ie24RGB) return row[3 * x + k];
    // 48-bit words are stored red first, so 2 - k picks the same colour as byte k. Only the high
    // byte takes part, and set widens by 257 so that 0x80 becomes 0x8080 and 255 reaches 65535;
    // the result therefore has at most 256 levels per channel.
    return reinterpret_cast<uint16_t*>(row)[3 * x + 2 - k] >> 8;
  };
  auto set = [&](uint8_t* row, int x, int k, int v) {
    if (pf == ie24RGB)
      row[3 * x + k] = static_cast<uint8_t>(v);
    else
      reinterpret_cast<uint16_t*>(row)[3 * x + 2 - k] = static_cast<uint16_t>(v * 257);
  };
  for (int k = 0; k < 3; ++k) {
    uint64_t hist[256] = {};
    for (int y = 0; y < h; ++y) {
      uint8_t* row = Bitmap->Scanline(y);
      for (int x = 0; x < w; ++x) ++hist[get(row, x, k)];
    }
    int e[256];
    uint64_t acc = 0;
    for (int i = 0; i < 256; ++i) {
      acc += hist[i];
      // If 50 of 200 pixels are at level 40 or darker, e[40] is 63.75, stored as 63.
      e[i] = static_cast<int>(acc * 255.0 / (double(w) * h));
    }
    double c[256];
    uint64_t racc = 0;
    for (int i = 0; i < 256; ++i) {
      racc += ref[k][i];
      c[i] = 255 / N * racc;
    }
    int s[256];
    for (int i = 0; i < 256; ++i) {
      int best = 0;
      // With c[10] = 60 and c[11] = 64, i = 63 selects 11. The strict comparison keeps the lowest
      // level on a tie, so levels the reference does not use, whose share equals the one before,
      // are not chosen.
      double bd = std::fabs(i - c[0]);
      for (int j = 1; j < 256; ++j)
        if (std::fabs(i - c[j]) < bd) bd = std::fabs(i - c[j]), best = j;
      s[i] = best;
    }
    for (int y = 0; y < h; ++y) {
      uint8_t* row = Bitmap->Scanline(y);
      // Writing in place is sound because the counting pass for channel k is finished and the
      // other channels are not touched.
      for (int x = 0; x < w; ++x) set(row, x, k, s[e[get(row, x, k)]]);
    }
  }
}

namespace {
// Entry i of one list belongs to entry i of the other, so both must grow, shrink and be freed
// together.
std::unique_ptr<std::vector<TIEFilterPresetRecord>> gPresets;
std::unique_ptr<std::vector<std::string>> gPresetNames;
}  // namespace

void IEInitFilterPresets() {
  // Makes repeated calls harmless; the accessors rely on this and call it each time, so no
  // separate start-up step is needed.
  if (gPresets) return;
  gPresets = std::make_unique<std::vector<TIEFilterPresetRecord>>();
  gPresetNames = std::make_unique<std::vector<std::string>>();
  // Nine numbers and one more for each preset. Entries 1 and 7 have the same nine and differ only
  // in the last, 9 against 10. The order must match the names below.
  const TIEFilterPresetRecord table[9] = {
      {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 0},      {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9},
      {{1, 1, 1, 1, -8, 1, 1, 1, 1}, 1},     {{-1, 0, 1, -1, 1, 1, -1, 0, 1}, 1},
      {{0, -1, 0, -1, 5, -1, 0, -1, 0}, 1},  {{-1, -1, -1, -1, 9, -1, -1, -1, -1}, 1},
      {{1, -2, 1, -2, 5, -2, 1, -2, 1}, 1},  {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 10},
      {{1, 2, 1, 2, 4, 2, 1, 2, 1}, 16}};
  const char* names[9] = {"None",        "Blur",        "Edges",      "Emboss",    "High Pass 1",
                          "High Pass 2", "High Pass 3", "Low Pass 1", "Low Pass 2"};
  for (int i = 0; i < 9; ++i) {
    gPresets->push_back(table[i]);
    gPresetNames->push_back(names[i]);
  }
}

void IEFreeFilterPresets() {
  // References handed out earlier become invalid here. The next access builds the nine standard
  // presets again, without those added by callers.
  gPresets.reset();
  gPresetNames.reset();
}

std::vector<TIEFilterPresetRecord>& IEFilterPresets() {
  IEInitFilterPresets();
  return *gPresets;
}

std::vector<std::string>& IEFilterPresetNames() {
  IEInitFilterPresets();
  return *gPresetNames;
}

int IEAddFilterPreset(const TIEFilterPresetRecord& Record, const std::string& Name) {
  IEFilterPresets().push_back(Record);
  IEFilterPresetNames().push_back(Name);
  // The new entry is the last one, so the first preset added to the standard nine gets index 9.
  // Growing the lists can move their elements, so pointers to single entries should not be kept.
  return static_cast<int>(gPresets->size()) - 1;
}
