// The reductions made as rows come (TIERowReducer, TIEFitRows) against plain transcriptions of
// the whole-picture rules they replace: the fast linear filter's span averages and the 1-bit
// average into grey, over sizes, rectangles and both row orders, and what they hold while
// they reduce.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/core/iedib.h"
#include "imaging/core/iegeom.h"
#include "imaging/core/ieresample.h"

namespace {

uint8_t RrSample(int x, int y, int c) {
  const uint32_t h = (uint32_t(x) * 2654435761u) ^ (uint32_t(y) * 40503u) ^ (uint32_t(c) * 97u);
  return static_cast<uint8_t>(((x / 5 + y / 3) % 2 ? 210 : 30) + int(h % 41) - 20);
}

// The fast linear reduction of pixel (i, j) by its rule: the integer average over the source
// columns pos .. last of each row of the span, then the integer average of those over the rows.
uint8_t RrFastLinear(const TIEBitmap& Src, int N, int dW, int dH, int i, int j, int c) {
  const int sW = Src.Width(), sH = Src.Height();
  const double rx = double(dW) / sW, ry = double(dH) / sH;
  const int pos = static_cast<int>(i / rx);
  const int last = std::min(static_cast<int>(std::min(i + 1, dW - 1) / rx + 1e-10), sW - 1);
  const int p = static_cast<int>(j / ry), l = std::min(static_cast<int>(std::min(j + 1, dH - 1) / ry), sH - 1);
  int sum = 0;
  for (int r = p; r <= l; ++r) {
    int rowSum = 0;
    const uint8_t* s = const_cast<TIEBitmap&>(Src).Scanline(r);
    for (int x = pos; x <= last; ++x) rowSum += s[x * N + c];
    sum += rowSum / (last - pos + 1);
  }
  return static_cast<uint8_t>(sum / (l - p + 1));
}

// The 1-bit average into grey of the rectangle (x1, y1)-(x2, y2), as the whole-picture
// routine always computed it.
uint8_t RrShrinkBW(const TIEBitmap& Src, int x1, int y1, int x2, int y2, int dW, int dH, int i, int j) {
  const int sW = Src.Width(), sH = Src.Height();
  const double xr = double(x2 - x1 + 1) / dW, yr = double(y2 - y1 + 1) / dH;
  const int iy = static_cast<int>(yr);
  const int left = std::clamp(x1 + static_cast<int>(i * xr - xr / 2), 0, sW - 1);
  const int right = std::clamp(x1 + static_cast<int>(i * xr + xr / 2), 0, sW - 1);
  const int top = std::clamp(static_cast<int>(j * yr - yr / 2), 0, sH - 1);
  const int bottom = std::clamp(static_cast<int>(j * yr + iy / 2.0), 0, sH - 1);
  int ones = 0, rows = 0;
  for (int r = top; r <= bottom; ++r) {
    const uint8_t* s = const_cast<TIEBitmap&>(Src).Scanline(std::clamp(y1 + r, 0, sH - 1));
    ++rows;
    for (int x = left; x <= right; ++x) ones += IEGetBit(s, x);
  }
  const int n = rows * (right - left + 1);
  return static_cast<uint8_t>(n ? 255 * ones / n : 0);
}

void RrFill(TIEBitmap& B, int W, int H, TIEPixelFormat Pf, uint32_t Seed) {
  B.Allocate(W, H, Pf);
  std::mt19937 rng(Seed);
  for (int y = 0; y < H; ++y) {
    uint8_t* row = B.Scanline(y);
    if (Pf == ie1g) {
      // dense areas and sparse ones, so the averages take every level
      for (int x = 0; x < W; ++x)
        if (rng() % 100 < static_cast<unsigned>((x / 7 + y / 5) % 2 ? 80 : 10)) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
    } else {
      const int n = Pf == ie24RGB ? 3 : 1;
      for (int x = 0; x < W; ++x)
        for (int c = 0; c < n; ++c) row[x * n + c] = RrSample(x, y, c + int(Seed % 7));
    }
  }
}

TEST(RowReducer, SpanAveragesMatchTheRuleInBothRowOrders) {
  std::mt19937 rng(123);
  for (int k = 0; k < 60; ++k) {
    const bool colour = k % 2 == 0;
    const int sW = 1 + int(rng() % 300), sH = 1 + int(rng() % 300);
    const int dW = 1 + int(rng() % sW), dH = 1 + int(rng() % sH);
    TIEBitmap src;
    RrFill(src, sW, sH, colour ? ie24RGB : ie8g, uint32_t(k));
    const int n = colour ? 3 : 1;
    for (const bool bottomUp : {false, true}) {
      TIEBitmap dst;
      dst.Allocate(dW, dH, colour ? ie24RGB : ie8g);
      TIERowReducer r(sW, sH, colour ? ie24RGB : ie8g, &dst, bottomUp);
      // every row of the picture is given (those no destination row needs are taken and left)
      ASSERT_EQ(r.FirstRow(), 0);
      ASSERT_EQ(r.LastRow(), sH - 1);
      for (int y = 0; y < sH; ++y) r.Push(src.Scanline(bottomUp ? sH - 1 - y : y));
      EXPECT_TRUE(r.Done());
      for (int j = 0; j < dH; ++j)
        for (int i = 0; i < dW; ++i)
          for (int c = 0; c < n; ++c)
            ASSERT_EQ(dst.Scanline(j)[i * n + c], RrFastLinear(src, n, dW, dH, i, j, c))
                << sW << "x" << sH << " to " << dW << "x" << dH << " at " << i << "," << j << " bottom-up " << bottomUp;
    }
    // The whole-picture filter is the same reduction.
    TIEBitmap whole;
    whole.Allocate(dW, dH, colour ? ie24RGB : ie8g);
    if (colour)
      IEResampleColor(&src, &whole, rfFastLinear, {}, nullptr);
    else
      IEResampleGray8(&src, &whole, rfFastLinear);
    for (int j = 0; j < dH; ++j)
      for (int i = 0; i < dW * n; ++i)
        ASSERT_EQ(whole.Scanline(j)[i], RrFastLinear(src, n, dW, dH, i / n, j, i % n)) << k;
  }
}

TEST(RowReducer, OneBitAverageMatchesTheRuleOverRectanglesAndSizes) {
  std::mt19937 rng(7);
  for (int k = 0; k < 80; ++k) {
    const int sW = 1 + int(rng() % 400), sH = 1 + int(rng() % 300);
    TIEBitmap src;
    RrFill(src, sW, sH, ie1g, uint32_t(k));
    int x1 = 0, y1 = 0, x2 = sW - 1, y2 = sH - 1;
    if (k % 3 == 1) {  // a part of the picture, as the display draws it
      x1 = int(rng() % sW), y1 = int(rng() % sH);
      x2 = x1 + int(rng() % (sW - x1)), y2 = y1 + int(rng() % (sH - y1));
    }
    // reductions mostly, enlargements too (spans of one pixel)
    const int dW = 1 + int(rng() % (k % 5 == 4 ? 2 * sW : std::max(1, x2 - x1 + 1)));
    const int dH = 1 + int(rng() % (k % 5 == 4 ? 2 * sH : std::max(1, y2 - y1 + 1)));
    TIEBitmap whole;
    whole.Allocate(dW, dH, ie24RGB);
    IEShrinkBWToGray(&src, x1, y1, x2, y2, &whole);
    TIEBitmap rows;
    rows.Allocate(dW, dH, ie24RGB);
    TIERowReducer r(sW, sH, x1, y1, x2, y2, &rows, k % 2 == 1);
    for (int y = 0; y <= r.LastRow() - r.FirstRow(); ++y)
      r.Push(src.Scanline(k % 2 == 1 ? r.LastRow() - y : r.FirstRow() + y));
    EXPECT_TRUE(r.Done());
    for (int j = 0; j < dH; ++j)
      for (int i = 0; i < dW; ++i) {
        const uint8_t want = RrShrinkBW(src, x1, y1, x2, y2, dW, dH, i, j);
        ASSERT_EQ(whole.Scanline(j)[3 * i], want) << k << " at " << i << "," << j;
        ASSERT_EQ(rows.Scanline(j)[3 * i + 2], want) << k << " at " << i << "," << j;
      }
  }
}

TEST(RowReducer, FittingByRowsEqualsTheWholePictureFitted) {
  std::mt19937 rng(99);
  for (int k = 0; k < 24; ++k) {
    const TIEPixelFormat pf = k % 3 == 0 ? ie1g : ie24RGB;
    const bool alpha = k % 4 == 1;
    const int w = 40 + int(rng() % 500), h = 40 + int(rng() % 500);
    const int boxW = 8 + int(rng() % 160), boxH = 8 + int(rng() % 160);
    if (!IEFitReducesByRows(w, h, pf, boxW, boxH)) continue;
    TIEBitmap src;
    RrFill(src, w, h, pf, uint32_t(k + 1));
    if (alpha) {
      TIEBitmap* a = src.GetAlphaChannel();
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) a->Scanline(y)[x] = static_cast<uint8_t>((x / 9 + y / 11) % 3 == 0 ? 0 : 255 - x % 50);
    }
    // the whole picture: transparent pixels grey, then the filters
    TIEBitmap copy;
    copy.Assign(&src);
    int fw = boxW, fh = boxH;
    IEFitSize(w, h, boxW, boxH, fw, fh);
    TIEBitmap want;
    want.Allocate(fw, fh, ie24RGB);
    if (pf == ie1g) {
      IEShrinkBWToGray(&copy, 0, 0, w - 1, h - 1, &want);
    } else {
      if (alpha) IEFillTransparentPixels(&copy, TIERGBPixel{128, 128, 128});
      IEResampleColor(&copy, &want, rfFastLinear, {}, nullptr);
    }
    if (alpha) IEResampleGray8(copy.GetAlphaChannel(), want.GetAlphaChannel(), rfFastLinear);
    // by rows, bottom first for half of them
    const bool bottomUp = k % 2 == 0;
    TIEBitmap got;
    TIEFitRows fit(w, h, pf, alpha, boxW, boxH, &got, bottomUp);
    ASSERT_TRUE(fit.Ready());
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3 + 16);
    for (int y = 0; y < h; ++y) {
      const int at = bottomUp ? h - 1 - y : y;
      std::copy_n(src.Scanline(at), src.RowLen(), row.data());
      fit.Push(row.data(), alpha ? src.GetAlphaChannel()->Scanline(at) : nullptr);
    }
    fit.Finish();
    ASSERT_EQ(got.Width(), fw);
    ASSERT_EQ(got.Height(), fh);
    ASSERT_EQ(got.HasAlphaChannel(), alpha);
    for (int y = 0; y < fh; ++y) {
      ASSERT_TRUE(std::equal(got.Scanline(y), got.Scanline(y) + 3 * fw, want.Scanline(y))) << k << " row " << y;
      if (alpha) {
        ASSERT_TRUE(std::equal(got.GetAlphaChannel()->Scanline(y), got.GetAlphaChannel()->Scanline(y) + fw,
                               want.GetAlphaChannel()->Scanline(y)))
            << k << " alpha row " << y;
      }
    }
    // It held a few rows of the box's width, never the picture.
    EXPECT_LE(fit.HeldBytes(), TIEFitRows::MostHeldBytes(w, h, alpha, boxW, boxH));
  }
}

TEST(RowReducer, RowsNotGivenAreBlankAndRepeatsCostARowOfTheBox) {
  // A tall picture of which the file gives only the first rows: the rest are blank rows, the
  // same as a picture whose rows were cleared.
  const int w = 3000, h = 20000;
  TIEBitmap got;
  TIEFitRows fit(w, h, ie24RGB, false, 160, 120, &got);
  ASSERT_TRUE(fit.Ready());
  std::vector<uint8_t> row(size_t(w) * 3 + 16, 200);
  for (int y = 0; y < 100; ++y) fit.Push(row.data(), nullptr);
  std::vector<uint8_t> blank(size_t(w) * 3 + 16, 0);
  for (int k = 0; k < 3; ++k) blank[3 * k + 2] = 255;
  fit.Finish(blank.data());
  EXPECT_EQ(fit.Pushed(), h);
  ASSERT_EQ(got.Height(), 120);
  ASSERT_EQ(got.Width(), 18);
  // the first destination row spans rows 0 to 166: a hundred rows of 200, the rest blank (their
  // blue 0)
  EXPECT_EQ(got.Scanline(0)[0], 200 * 100 / 167);
  // a destination row of blank rows only: the blank's first pixel is red, the rest black
  const uint8_t* last = got.Scanline(119);
  EXPECT_EQ(last[0], 0);
  EXPECT_GT(last[2], 0);
  EXPECT_EQ(last[3 * 17 + 2], 0);
  EXPECT_LE(fit.HeldBytes(), TIEFitRows::MostHeldBytes(w, h, false, 160, 120));
  EXPECT_LT(TIEFitRows::MostHeldBytes(w, h, false, 160, 120), int64_t(w) * h * 3 / 100);
}

}  // namespace
