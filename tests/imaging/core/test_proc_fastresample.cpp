// The fast linear resampler and the area average of the bilinear and bicubic filters against
// plain transcriptions of their rules: 17-bit fractions and integer averages for the first,
// segment lengths summed in doubles (per source row, then times the segment height) and rounded
// to the even neighbour for the second (8-bit and 16-bit channels). The vectorised
// implementations give the same values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/core/ieresample.h"

namespace {

using TFrRows = std::vector<std::vector<uint8_t>>;

uint8_t FrSample(int x, int y, int c) {
  const uint32_t h = (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u) ^ (uint32_t(c) * 97u);
  return static_cast<uint8_t>(((x / 3 + y / 4) % 2 ? 200 : 40) + int(h % 41) - 20);
}

// Rows of n channels, sW pixels each, to dW x dH by the fast linear rule.
TFrRows FrFastLinear(const TFrRows& src, int sW, int n, int dW, int dH) {
  const int sH = static_cast<int>(src.size());
  const double rx = double(dW) / sW, ry = double(dH) / sH;
  TFrRows mid(static_cast<size_t>(sH), std::vector<uint8_t>(static_cast<size_t>(dW) * n));
  for (int y = 0; y < sH; ++y)
    for (int i = 0; i < dW; ++i) {
      const int pos = static_cast<int>(i / rx);
      const int frac = static_cast<int>((i / rx - pos) * 131072);
      const int last = static_cast<int>(std::min(i + 1, dW - 1) / rx + 1e-10);
      for (int c = 0; c < n; ++c) {
        if (rx > 1) {
          const int a = src[y][pos * n + c], b = src[y][std::min(pos + 1, sW - 1) * n + c];
          mid[y][i * n + c] = static_cast<uint8_t>(a + (((b - a) * frac) >> 17));
        } else {
          const int l = std::min(last, sW - 1);
          int sum = 0;
          for (int x = pos; x <= l; ++x) sum += src[y][x * n + c];
          mid[y][i * n + c] = static_cast<uint8_t>(sum / (l - pos + 1));
        }
      }
    }
  TFrRows out(static_cast<size_t>(dH), std::vector<uint8_t>(static_cast<size_t>(dW) * n));
  for (int j = 0; j < dH; ++j)
    for (int i = 0; i < dW * n; ++i) {
      if (ry > 1) {
        const double t = j / ry;
        const int p = std::min(static_cast<int>(t), sH - 1), f = static_cast<int>((t - static_cast<int>(t)) * 131072);
        const int q = p + 1 >= sH ? p : p + 1;
        const int a = mid[p][i], b = mid[q][i];
        out[j][i] = static_cast<uint8_t>(a + (((b - a) * f) >> 17));
      } else {
        const int p = static_cast<int>(j / ry), l = std::min(static_cast<int>(std::min(j + 1, dH - 1) / ry), sH - 1);
        int sum = 0;
        for (int r = p; r <= l; ++r) sum += mid[r][i];
        out[j][i] = static_cast<uint8_t>(sum / (l - p + 1));
      }
    }
  return out;
}

struct TFrSegment {
  int c;
  double len;
  bool ends;
};

// The area average (source pixels per destination pixel at least 1 both ways): the segment walk,
// each source row's per-column sums of length x value, each vertical segment adding those sums
// times its height, the destination value Round(sum / (gx x gy)) limited to 0..maximum.
// T is uint8_t or uint16_t (maximum 255 or 65535).
template <typename T>
std::vector<std::vector<T>> FrAreaAverage(const std::vector<std::vector<T>>& src, int sW, int n, int dW, int dH) {
  const double maxv = sizeof(T) == 1 ? 255 : 65535;
  const int sH = static_cast<int>(src.size());
  const double gx = double(sW) / dW, gy = double(sH) / dH;
  std::vector<TFrSegment> segs;
  {
    int c = 0, done = 0;
    double X = 0, J = 0;
    while (done < dW) {
      if (c + 1 + 0.0001 >= J + gx) {
        segs.push_back({std::min(c, sW - 1), J + gx - X, true});
        X = J += gx;
        ++done;
      } else {
        segs.push_back({std::min(c, sW - 1), c + 1 - X, false});
        X = ++c;
      }
    }
  }
  std::vector<std::vector<T>> out(static_cast<size_t>(dH), std::vector<T>(static_cast<size_t>(dW) * n));
  std::vector<double> acc(static_cast<size_t>(dW) * n, 0.0), hsum(acc.size());
  int j = 0, remaining = dH;
  double Y = 0, E = 0;
  while (remaining > 0) {
    double height;
    bool ends = j + 1 + 0.0001 >= E + gy;
    if (ends) {
      height = E + gy - Y;
      Y = E += gy;
    } else {
      height = j + 1 - Y;
      Y = j + 1;
    }
    const std::vector<T>& row = src[std::clamp(j, 0, sH - 1)];
    std::fill(hsum.begin(), hsum.end(), 0.0);
    int dc = 0;
    for (const TFrSegment& sg : segs) {
      for (int c = 0; c < n; ++c) hsum[std::min(dc, dW - 1) * n + c] += sg.len * row[sg.c * n + c];
      dc += sg.ends;
    }
    for (size_t i = 0; i < acc.size(); ++i) acc[i] += hsum[i] * height;
    if (ends) {
      const int r = dH - remaining;
      for (size_t i = 0; i < acc.size(); ++i) {
        const double v = std::nearbyint(acc[i] / (gx * gy));
        out[r][i] = static_cast<T>(std::clamp(v, 0.0, maxv));
        acc[i] = 0;
      }
      --remaining;
    } else {
      ++j;
    }
  }
  return out;
}

// Source and destination sizes: reductions by whole and fractional factors, in one direction
// only, to and from one pixel wide or high, enlargements (fast linear), strong reductions.
const int FrSizes[][4] = {{97, 61, 26, 17}, {6000 / 20, 4000 / 20, 1600 / 20, 1067 / 20},
                          {40, 30, 40, 9},  {40, 30, 9, 30},
                          {50, 40, 1, 1},   {1, 40, 1, 7},
                          {60, 1, 7, 1},    {700, 9, 5, 3},
                          {9, 700, 3, 5},   {13, 11, 40, 31},
                          {13, 11, 5, 31},  {64, 48, 16, 12},
                          {100, 90, 9, 8},  {250, 200, 15, 13}};

TFrRows FrFill(TIEBitmap& b, int w, int h, TIEPixelFormat pf) {
  const int n = pf == ie24RGB ? 3 : 1;
  b.Allocate(w, h, pf);
  TFrRows rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w * n; ++x) b.Scanline(y)[x] = FrSample(x / n, y, x % n);
    rows[y].assign(b.Scanline(y), b.Scanline(y) + w * n);
  }
  return rows;
}

int FrDiff(TIEBitmap& b, const TFrRows& want) {
  int diff = 0;
  for (size_t y = 0; y < want.size(); ++y)
    for (size_t i = 0; i < want[y].size(); ++i) diff += b.Scanline(static_cast<int>(y))[i] != want[y][i];
  return diff;
}

}  // namespace

TEST(FastResample, FastLinearMatchesTheRuleExactly) {
  for (auto sz : FrSizes) {
    if (sz[0] == sz[2] && sz[1] == sz[3]) continue;  // equal sizes are a copy
    for (TIEPixelFormat pf : {ie24RGB, ie8g}) {
      SCOPED_TRACE(testing::Message() << sz[0] << "x" << sz[1] << " -> " << sz[2] << "x" << sz[3] << " format " << int(pf));
      TIEBitmap src, dst;
      const TFrRows rows = FrFill(src, sz[0], sz[1], pf);
      dst.Allocate(sz[2], sz[3], pf);
      if (pf == ie24RGB)
        IEResampleColor(&src, &dst, rfFastLinear, nullptr, nullptr);
      else
        IEResampleGray8(&src, &dst, rfFastLinear);
      EXPECT_EQ(FrDiff(dst, FrFastLinear(rows, sz[0], pf == ie24RGB ? 3 : 1, sz[2], sz[3])), 0);
    }
  }
}

TEST(FastResample, AreaAverageMatchesTheRuleExactly) {
  for (auto sz : FrSizes) {
    if (sz[2] > sz[0] || sz[3] > sz[1]) continue;  // the area average reduces both ways
    for (TIEPixelFormat pf : {ie24RGB, ie8g})
      for (TResampleFilter f : {rfBilinear, rfBicubic}) {
        SCOPED_TRACE(testing::Message() << sz[0] << "x" << sz[1] << " -> " << sz[2] << "x" << sz[3] << " format "
                                        << int(pf) << " filter " << int(f));
        TIEBitmap src, dst;
        const TFrRows rows = FrFill(src, sz[0], sz[1], pf);
        dst.Allocate(sz[2], sz[3], pf);
        IEResampleColor(&src, &dst, f, nullptr, nullptr);
        EXPECT_EQ(FrDiff(dst, FrAreaAverage(rows, sz[0], pf == ie24RGB ? 3 : 1, sz[2], sz[3])), 0);
      }
  }
}

TEST(FastResample, SixteenBitAreaAverageMatchesTheRuleExactly) {
  for (auto sz : FrSizes) {
    if (sz[2] > sz[0] || sz[3] > sz[1]) continue;
    for (TIEPixelFormat pf : {ieRGB48, ie16g}) {
      SCOPED_TRACE(testing::Message() << sz[0] << "x" << sz[1] << " -> " << sz[2] << "x" << sz[3] << " format " << int(pf));
      const int n = pf == ieRGB48 ? 3 : 1;
      TIEBitmap src, dst;
      src.Allocate(sz[0], sz[1], pf);
      std::vector<std::vector<uint16_t>> rows(static_cast<size_t>(sz[1]));
      for (int y = 0; y < sz[1]; ++y) {
        uint16_t* r = reinterpret_cast<uint16_t*>(src.Scanline(y));
        for (int x = 0; x < sz[0] * n; ++x) r[x] = static_cast<uint16_t>(FrSample(x / n, y, x % n) * 257 + (x * 7 + y) % 200);
        rows[y].assign(r, r + sz[0] * n);
      }
      dst.Allocate(sz[2], sz[3], pf);
      IEResampleColor(&src, &dst, rfBilinear, nullptr, nullptr);
      const auto want = FrAreaAverage(rows, sz[0], n, sz[2], sz[3]);
      int diff = 0;
      for (int y = 0; y < sz[3]; ++y)
        for (int i = 0; i < sz[2] * n; ++i) diff += reinterpret_cast<uint16_t*>(dst.Scanline(y))[i] != want[y][i];
      EXPECT_EQ(diff, 0);
    }
  }
}

namespace {

// Reductions whose gx is a fraction over a power of two (the horizontal sums are taken in whole
// numbers) and some whose gx is not, with heights of every kind: 6000 / 1600 = 15/4, whole
// factors, 1.25 .. 1.953125, equal sizes, one pixel wide or high, a source one pixel longer than
// the destination (129 / 128), 2^14 + 1 / 2^14 (boundaries within the walk's 0.0001 of each
// other: lengths a little over 1 and below 0), and 2^15 + 1 / 2^15, whose 2^-15 lengths take the
// double sums.
const int FrWholeSizes[][4] = {{6000, 12, 1600, 3},  {300, 200, 80, 53},  {64, 48, 16, 12},   {100, 9, 64, 9},
                               {97, 61, 97, 61},     {37, 5, 2, 5},       {1000, 7, 512, 3},  {5, 5, 4, 4},
                               {7, 11, 4, 10},       {3, 3, 2, 2},        {129, 4, 128, 3},   {50, 40, 1, 1},
                               {1, 40, 1, 7},        {60, 1, 15, 1},      {32769, 2, 32768, 1}, {97, 61, 26, 17},
                               {6001, 9, 1600, 3},   {250, 200, 15, 13},  {17, 3, 16, 2},     {8, 1, 1, 1},
                               {16385, 2, 16384, 1}};

// A source of w x h in pf with the rule's input as rows of its first three bytes (n = 3) or its
// only byte (n = 1) per pixel.
TFrRows FrFillFormat(TIEBitmap& b, int w, int h, TIEPixelFormat pf, int seed) {
  const int bpp = pf == ie32RGB ? 4 : (pf == ie24RGB ? 3 : 1), n = pf == ie8g ? 1 : 3;
  b.Allocate(w, h, pf);
  TFrRows rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    uint8_t* r = b.Scanline(y);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < bpp; ++c) {
        // Runs of 0 and 255 now and then, so that the finish's limits are reached.
        const uint8_t v = FrSample(x + seed, y, c);
        r[x * bpp + c] = (x / 7 + y + seed) % 5 == 0 ? ((x + c) % 2 ? 255 : 0) : v;
      }
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < n; ++c) rows[y].push_back(r[x * bpp + c]);
  }
  return rows;
}

// Differences between the first n bytes of each pixel of b and want.
int FrDiffPixels(TIEBitmap& b, const TFrRows& want, int n) {
  const int bpp = IEBytesPerPixel(b.PixelFormat());
  int diff = 0;
  for (size_t y = 0; y < want.size(); ++y)
    for (size_t i = 0; i < want[y].size(); ++i)
      diff += b.Scanline(static_cast<int>(y))[i / n * bpp + i % n] != want[y][i];
  return diff;
}

void FrCheckArea(int sW, int sH, int dW, int dH, TIEPixelFormat pf, int seed) {
  SCOPED_TRACE(testing::Message() << sW << "x" << sH << " -> " << dW << "x" << dH << " format " << int(pf));
  const int n = pf == ie8g ? 1 : 3;
  TIEBitmap src, dst;
  const TFrRows rows = FrFillFormat(src, sW, sH, pf, seed);
  dst.Allocate(dW, dH, pf);
  IEResample(&src, &dst, rfBilinear, nullptr, nullptr);
  ASSERT_EQ(dst.PixelFormat(), pf);
  EXPECT_EQ(FrDiffPixels(dst, FrAreaAverage(rows, sW, n, dW, dH), n), 0);
}

}  // namespace

TEST(FastResample, AreaAverageWholeNumberSumsMatchTheRule) {
  for (auto sz : FrWholeSizes)
    for (TIEPixelFormat pf : {ie24RGB, ie8g, ie32RGB}) FrCheckArea(sz[0], sz[1], sz[2], sz[3], pf, sz[0]);
}

TEST(FastResample, AreaAverageMatchesTheRuleOnRandomSizes) {
  // Destination widths with a power of two in them (gx a fraction over 2^k), sources 1 to 4.5
  // times wider, so that rows end at every offset of the vector reads; heights free.
  uint32_t state = 12345;
  auto next = [&state](int n) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<uint32_t>(n));
  };
  for (int t = 0; t < 120; ++t) {
    const int dW = (1 << next(6)) * (1 + next(6)), sW = dW + next(3 * dW + 1) + next(2) * next(dW / 2 + 1);
    const int dH = 1 + next(6), sH = dH + next(4 * dH);
    FrCheckArea(sW, sH, dW, dH, t % 3 == 0 ? ie8g : ie24RGB, t);
  }
}
