// The selection mask: storage, values and bounds, polygons, translation, copies through the mask
// and the display helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>
#include <utility>

#include "imaging/core/iebitmap.h"
#include "imaging/core/iegeom.h"
#include "imaging/core/iemask.h"
#include "imaging/core/ieutils.h"
#include "imaging/core/iedibbitmap.h"
#include "platform/vcl/graphics.h"
#include "platform/win/wingdi.h"

namespace {

// Reads each pixel through GetPixel and ignores the stored bounds, so it can check them
// independently. In an 8-bit mask a partial value such as 128 counts as one pixel.
int CountSet(const TIEMask& m) {
  int n = 0;
  for (int y = 0; y < m.Height; ++y)
    for (int x = 0; x < m.Width; ++x) n += m.GetPixel(x, y) != 0;
  return n;
}

TEST(IEMask, StorageGeometry) {
  TIEMask m;
  m.AllocateBits(10, 10, 1);
  // Rows are padded to 32 bits: 10 bits take 4 bytes, and 10 pixels of 8 bits take 12. Row 0 is
  // stored last, at 9 * 4 = 36.
  EXPECT_EQ(m.RowLength, 4);
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_EQ(m.GetScanline(0), m.Bits + 36) << "rows bottom-up";
  m.AllocateBits(10, 10, 8);
  EXPECT_EQ(m.RowLength, 12);
  EXPECT_EQ(m.GetPixel(-1, 0), 0);
  EXPECT_EQ(m.GetPixel(10, 0), 0);
  m.SetPixel(10, 0, 5);  // outside: ignored
  EXPECT_TRUE(m.IsEmpty());
}

TEST(IEMask, SetPixelGrowsBoundsUntilRecalc) {
  TIEMask m;
  m.AllocateBits(10, 10, 1);
  m.SetPixel(3, 4, 1);
  // The bounds are inclusive, so a single pixel gives X1 = X2 and Y1 = Y2.
  EXPECT_EQ(m.X1, 3);
  EXPECT_EQ(m.Y1, 4);
  EXPECT_EQ(m.X2, 3);
  EXPECT_EQ(m.Y2, 4);
  EXPECT_TRUE(m.IsPointInside(3, 4));
  m.SetPixel(3, 4, 0);
  EXPECT_EQ(m.X1, 3) << "clearing leaves the bounds";
  // Shrinking the bounds takes a scan of the pixels, which SetPixel does not do. Code that clears
  // pixels has to call RecalcBounds before it relies on IsEmpty.
  m.RecalcBounds();
  EXPECT_TRUE(m.IsEmpty());
}

TEST(IEMask, FullFlag) {
  TIEMask m;
  m.AllocateBits(10, 3, 1);
  m.Fill(255);
  EXPECT_TRUE(m.Full);
  // One cleared pixel is enough to drop the flag at once. UpdateAllSetFlag then derives it from
  // the pixels, so it stays false until (2, 2) is set again.
  m.SetPixel(2, 2, 0);
  EXPECT_FALSE(m.Full);
  m.UpdateAllSetFlag();
  EXPECT_FALSE(m.Full);
  m.SetPixel(2, 2, 1);
  m.UpdateAllSetFlag();
  EXPECT_TRUE(m.Full) << "padding bits past the width do not count";
  m.Clear();
  EXPECT_FALSE(m.Full);
  EXPECT_TRUE(m.IsEmpty());
  TIEMask e;
  e.AllocateBits(4, 4, 8);
  e.Fill(255);
  // In an 8-bit mask only 255 counts as fully selected, so 254 already ends the full state.
  e.SetPixel(1, 1, 254);
  EXPECT_FALSE(e.Full);
}

TEST(IEMask, FillSpanClampsAndCounts) {
  TIEMask m;
  m.AllocateBits(20, 2, 1);
  // The arguments are value, first x, y, last x, with both ends included. The span -5 to 12 is cut
  // to 0 to 12, 13 pixels; 15 to 30 is cut to 15 to 19, 5 pixels. A reversed span writes nothing.
  EXPECT_EQ(m.FillSpan(1, -5, 0, 12), 13);
  EXPECT_EQ(m.FillSpan(1, 15, 0, 30), 5);
  EXPECT_EQ(m.FillSpan(1, 9, 0, 3), 0);
  EXPECT_EQ(CountSet(m), 18);
  // The return value is the number of pixels written, whatever the value: clearing 0 to 4 returns
  // 5 and leaves 18 - 5 = 13 set.
  EXPECT_EQ(m.FillSpan(0, 0, 0, 4), 5);
  EXPECT_EQ(CountSet(m), 13);
  TIEMask g;
  g.AllocateBits(5, 1, 8);
  g.FillSpan(128, 1, 0, 3);
  EXPECT_EQ(g.GetPixel(2, 0), 128);
  EXPECT_EQ(g.GetPixel(4, 0), 0);
}

TEST(IEMask, FillPolygonsTileWithoutOverlap) {
  TIEMask m;
  m.AllocateBits(30, 30, 1);
  const TIEPoint square[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // Right and bottom edges are excluded, so corners at 0 and 10 fill pixels 0 to 9 in both
  // directions, and the bounds end at 9.
  m.FillPolygons(1, square, 4);
  EXPECT_EQ(CountSet(m), 100);
  EXPECT_TRUE(m.IsPointInside(9, 9));
  EXPECT_FALSE(m.IsPointInside(10, 9));
  EXPECT_EQ(m.X1, 0);
  EXPECT_EQ(m.Y1, 0);
  EXPECT_EQ(m.X2, 9);
  EXPECT_EQ(m.Y2, 9);
  // two polygons after a separator; the second shares the first one's right edge
  TIEMask t;
  t.AllocateBits(30, 30, 1);
  // The point with X = 0xFFFFF separates the polygons and counts towards the 9 points passed.
  // Column 10 belongs to the second square only, so the total is 100 + 100 with neither a gap nor
  // an extra column.
  const TIEPoint two[9] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0xFFFFF, 0}, {10, 0}, {20, 0}, {20, 10}, {10, 10}};
  t.FillPolygons(1, two, 9);
  EXPECT_EQ(CountSet(t), 200);
  // a triangle: even-odd scan conversion
  TIEMask tri;
  tri.AllocateBits(20, 20, 8);
  const TIEPoint triangle[3] = {{0, 0}, {10, 10}, {0, 10}};
  tri.FillPolygons(255, triangle, 3);
  // The rows hold 0 + 1 + ... + 9 = 45 pixels, since the diagonal's own pixel is left out as a
  // right edge.
  EXPECT_EQ(CountSet(tri), 45) << "row y spans 0..y-1";
  EXPECT_EQ(tri.GetPixel(0, 9), 255);
  EXPECT_EQ(tri.GetPixel(9, 0), 0);
}

TEST(IEMask, DegeneratePolygonWritesNothing) {
  TIEMask m;
  m.AllocateBits(10, 10, 1);
  const TIEPoint flat[3] = {{1, 4}, {8, 4}, {5, 4}};
  // All points share y = 4, so the shape has no height and encloses no row. The bounds must not
  // grow to its x range either, or the mask would stop being empty.
  m.FillPolygons(1, flat, 3);
  EXPECT_EQ(CountSet(m), 0);
  EXPECT_TRUE(m.IsEmpty());
  // on a mask that already holds a selection the bounds keep covering it
  m.SetPixel(2, 2, 1);
  m.FillPolygons(1, flat, 3);
  EXPECT_FALSE(m.IsEmpty());
  EXPECT_EQ(m.X1, 2);
  // coordinates far outside any image are not scanned row by row
  const TIEPoint huge[3] = {{0, -2000000000}, {5, 2000000000}, {0, 2000000000}};
  // The shape is 4000000000 high, more than a 32-bit int can hold. It crosses the mask's columns
  // at the left, yet it is skipped altogether: only the pixel set earlier remains.
  m.FillPolygons(1, huge, 3);
  EXPECT_EQ(CountSet(m), 1);
  EXPECT_EQ(m.X2, 2) << "and leave the bounds alone";
}

TEST(IEMask, TranslateWithAndWithoutClip) {
  // Both depths are run because a 1-bit row has to be shifted within its bytes, while an 8-bit row
  // moves whole bytes.
  for (int bits : {1, 8}) {
    TIEMask m;
    m.AllocateBits(20, 5, bits);
    for (int x = 2; x <= 6; ++x) m.SetPixel(x, 1, bits == 1 ? 1 : 200);
    // Translate takes the offsets by reference and writes back what it really applied, so they
    // must be variables, and callers should read them afterwards.
    int dx = -5, dy = 0;
    // The selection covers x = 2 to 6. Moving it by -5 would put it at -3, so without clipping the
    // shift stops at -2 and all five pixels survive at 0 to 4.
    m.Translate(dx, dy, false);
    EXPECT_EQ(dx, -2) << "reduced to keep the area inside";
    EXPECT_EQ(m.X1, 0);
    EXPECT_TRUE(m.IsPointInside(4, 1));
    EXPECT_FALSE(m.IsPointInside(5, 1));
    EXPECT_EQ(CountSet(m), 5);

    TIEMask c;
    c.AllocateBits(20, 5, bits);
    for (int x = 2; x <= 6; ++x) c.SetPixel(x, 1, bits == 1 ? 1 : 200);
    dx = -5;
    dy = 2;
    // With clipping the full shift is applied: x = 2 to 6 becomes -3 to 1, of which only 0 and 1
    // are kept, and row 1 moves to row 3. The pixel values travel unchanged.
    c.Translate(dx, dy, true);
    EXPECT_EQ(dx, -5);
    EXPECT_EQ(CountSet(c), 2) << "columns that would leave the mask are dropped";
    EXPECT_TRUE(c.IsPointInside(0, 3));
    EXPECT_TRUE(c.IsPointInside(1, 3));
    EXPECT_EQ(c.GetPixel(1, 3), bits == 1 ? 1 : 200);
  }
}

TEST(IEMask, ResizeKeepsTheTopLeftArea) {
  TIEMask m;
  m.AllocateBits(10, 10, 8);
  m.SetPixel(1, 1, 9);
  m.SetPixel(8, 8, 9);
  m.Resize(5, 5);
  EXPECT_EQ(m.GetPixel(1, 1), 9);
  EXPECT_EQ(CountSet(m), 1);
  // The old corner at 8 is cut to the new last column and row. The bounds are not tightened to the
  // remaining pixel at (1, 1); that would take RecalcBounds.
  EXPECT_EQ(m.X2, 4);
  EXPECT_EQ(m.Y2, 4);
}

TEST(IEMask, CopyBitmapThroughA1BitMask) {
  TIEMask m;
  m.AllocateBits(6, 6, 1);
  m.SetPixel(1, 1, 1);
  m.SetPixel(3, 2, 1);
  TIEBitmap src(6, 6, ie24RGB), dst(6, 6, ie24RGB);
  src.Fill(0x0000FF);
  dst.Fill(0x00FF00);
  m.CopyBitmap(&dst, &src, false, false, false);
  EXPECT_EQ(dst.GetPixelRGB(1, 1), IEMakeRGB(255, 0, 0));
  EXPECT_EQ(dst.GetPixelRGB(3, 2), IEMakeRGB(255, 0, 0));
  EXPECT_EQ(dst.GetPixelRGB(2, 1), IEMakeRGB(0, 255, 0));
  // the box of the selection into a work image and back
  TIEBitmap box(3, 2, ie24RGB);
  box.Fill(0);
  // The last flag places the corner of the selection's bounds at the target's origin. The bounds
  // run from (1, 1) to (3, 2), which is why the box is 3 x 2 and (3, 2) lands at (2, 1).
  m.CopyBitmap(&box, &src, false, false, true);
  EXPECT_EQ(box.GetPixelRGB(0, 0), IEMakeRGB(255, 0, 0)) << "(1, 1) lands at the box origin";
  EXPECT_EQ(box.GetPixelRGB(2, 1), IEMakeRGB(255, 0, 0));
  TIEBitmap other(6, 6, ie8g);
  other.Fill(3);
  m.CopyBitmap(&other, &src, false, false, false);  // formats differ: nothing
  EXPECT_EQ(other.GetPixel8(1, 1), 3);
}

TEST(IEMask, CopyBitmapBlendsThroughAn8BitMaskAndWritesAlpha) {
  TIEMask m;
  m.AllocateBits(2, 1, 8);
  m.SetPixel(0, 0, 128);
  m.SetPixel(1, 0, 255);
  TIEBitmap src(2, 1, ie24RGB), dst(2, 1, ie24RGB);
  src.Fill(0xFFFFFF);
  dst.Fill(0);
  src.GetAlphaChannel()->Fill(200);
  m.CopyBitmap(&dst, &src, true, false, false);
  // White over black at mask value 128 gives 127, about half. A mask value of 255 copies the
  // source exactly.
  EXPECT_EQ(dst.GetPixelRGB(0, 0), IEMakeRGB(127, 127, 127));
  EXPECT_EQ(dst.GetPixelRGB(1, 0), IEMakeRGB(255, 255, 255));
  // The source alpha is 200 throughout. The smaller value wins: 128 against 200 gives 128, and 255
  // against 200 gives 200. No pixel is opaque, so the alpha channel must not be marked full.
  EXPECT_EQ(dst.GetAlpha(0, 0), 128) << "min(source alpha, mask)";
  EXPECT_EQ(dst.GetAlpha(1, 0), 200);
  EXPECT_FALSE(dst.GetAlphaChannel()->Full);
}

TEST(IEMask, OutlineOfAFullMaskIsTheOuterRing) {
  TIEMask m;
  m.AllocateBits(8, 6, 1);
  m.Fill(255);
  // DrawOutline is given a mask whose bounds cover everything; the far corner is inclusive, so it
  // is width - 1 and height - 1.
  m.X1 = m.Y1 = 0;
  m.X2 = 7;
  m.Y2 = 5;
  std::map<std::pair<int, int>, TColor> drawn;
  TIERect covered;
  // This overload hands each outline pixel to a callback. Collecting them in a map keyed by
  // position lets the size count distinct pixels.
  m.DrawOutline([&](int x, int y, TColor c) { drawn[{x, y}] = c; }, 0, 0, 8, 6, 0, 0, 8, 6, 0, 1, 2, &covered);
  // Two full rows of 8 plus two columns of the 4 rows between them: 24 pixels, with the corners
  // counted once.
  EXPECT_EQ(drawn.size(), size_t(2 * 8 + 2 * 4));
  EXPECT_EQ(drawn.count(std::make_pair(3, 3)), 0u);
  EXPECT_EQ(drawn[std::make_pair(0, 0)], 2);
  EXPECT_EQ(drawn[std::make_pair(4, 0)], 1);
  EXPECT_EQ(covered.Left, 1);
}

TEST(IEMask, MarkOuterAreaDotsUnselectedPixelsInACheckerboard) {
  TIEMask m;
  m.AllocateBits(4, 4, 1);
  for (int y = 0; y < 4; ++y) m.SetPixel(0, y, 1);
  TIEBitmap view(4, 4, ie24RGB);
  view.Fill(0xFFFFFF);
  m.MarkOuterArea(&view, 0, 0, 4, 4, 0, 0, 4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Only unselected pixels whose x and y are both even or both odd are greyed. Column 0 is
      // selected and stays white, even at (0, 0) and (0, 2), which lie on the pattern.
      const bool grey = x > 0 && (x & 1) == (y & 1);
      EXPECT_EQ(view.GetPixelRGB(x, y), grey ? IEMakeRGB(97, 97, 97) : IEMakeRGB(255, 255, 255)) << x << "," << y;
    }
}

TEST(IEMask, DrawingOnADeviceContext) {
  TIEMask m;
  m.AllocateBits(4, 4, 1);
  m.SetPixel(1, 1, 1);
  m.SetPixel(3, 0, 1);
  TIEDibbitmap canvas;
  ASSERT_TRUE(canvas.AllocateDib(8, 8, 24));
  std::memset(canvas.Bits, 255, canvas.RowLen * 8);
  // Each mask pixel becomes a 2 x 2 block: (1, 1) covers 2 to 3 in both directions, and (3, 0)
  // covers x = 6 to 7, y = 0 to 1. Canvas pixel (4, 4) maps to (2, 2), which is clear.
  m.DrawInverted(canvas.DC, 0, 0, 8, 8, 0, 0, 4, 4);  // twice the size
  EXPECT_EQ(GetPixel(canvas.DC, 2, 2), 0u) << "selected pixels invert the white canvas";
  EXPECT_EQ(GetPixel(canvas.DC, 3, 3), 0u);
  EXPECT_EQ(GetPixel(canvas.DC, 7, 0), 0u);
  EXPECT_EQ(GetPixel(canvas.DC, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(GetPixel(canvas.DC, 4, 4), 0xFFFFFFu);
  TIEMask full;
  full.AllocateBits(3, 3, 1);
  full.Fill(255);
  full.RecalcBounds();
  std::memset(canvas.Bits, 255, canvas.RowLen * 8);
  // The 3 x 3 mask is drawn at (1, 1), so its middle is (2, 2) and canvas pixel (0, 0) is outside
  // it. At (1, 1) the sum 1 + 1 + 0 is below 4, which selects the second colour.
  full.DrawOutline(canvas.DC, 1, 1, 3, 3, 0, 0, 3, 3, 0, 0x0000FF, 0x00FF00);
  EXPECT_EQ(GetPixel(canvas.DC, 1, 1), 0x00FF00u) << "colour2 where (x + y + phase) mod 8 < 4";
  EXPECT_EQ(GetPixel(canvas.DC, 2, 2), 0xFFFFFFu) << "the inside is not drawn";
  EXPECT_EQ(GetPixel(canvas.DC, 0, 0), 0xFFFFFFu);
}

TEST(IEMask, DrawingOnAClassLibraryBitmap) {
  TIEMask m;
  m.AllocateBits(4, 4, 1);
  m.SetPixel(0, 0, 1);
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(4, 4);
  // Four pixels of three bytes fill 12 bytes, a multiple of 4, so the row has no padding.
  for (int y = 0; y < 4; ++y) std::memset(b.ScanLine(y), 255, 12);
  m.MarkOuterArea(&b, 0, 0, 4, 4, 0, 0, 4, 4);
  const uint8_t* row1 = static_cast<uint8_t*>(b.ScanLine(1));
  // Byte 3 starts the second pixel of the row. Byte 0 belongs to (0, 1), which is unselected too
  // but off the pattern, so it stays white.
  EXPECT_EQ(row1[3], 97) << "(1, 1) is unselected and on the checkerboard";
  EXPECT_EQ(row1[0], 255);
  EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(0))[0], 255) << "the selected pixel stays";
  m.DrawInverted(b.Canvas(), 0, 0, 4, 4, 0, 0, 4, 4);
  EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(0))[0], 0);
}

TEST(IEMask, StretchToADisplayTwiceAsLarge) {
  TIEMask m;
  m.AllocateBits(4, 4, 1);
  m.SetPixel(1, 1, 1);
  // DisplayValue works in display coordinates after this call. At twice the size, display pixels 2
  // to 3 come from mask pixel 1, while 4 comes from 2 and 1 from 0, both clear.
  m.StretchToDisplay(8, 8, 0, 0, 4, 4);
  EXPECT_TRUE(m.DisplayValue(2, 2));
  EXPECT_TRUE(m.DisplayValue(3, 3));
  EXPECT_FALSE(m.DisplayValue(4, 4));
  EXPECT_FALSE(m.DisplayValue(1, 1));
}

// The bounds RecalcBounds finds are those of every set pixel, looked at one by one: for both
// depths, widths on and off whole bytes and words, pixels at the ends of rows and in the middle
// of long empty runs, and set padding bits past the width of a 1-bit row (which are no pixels).
TEST(IEMask, RecalcBoundsFindsEverySetPixel) {
  struct TCase {
    int Bpp, W, H;
    std::vector<std::pair<int, int>> Set;
    bool Padding;
  };
  const TCase cases[] = {
      {1, 1, 1, {{0, 0}}, false},
      {1, 7, 3, {{6, 2}}, true},
      {1, 9, 4, {{8, 0}, {0, 3}}, false},
      {1, 64, 5, {{63, 1}}, false},
      {1, 65, 5, {{64, 4}, {1, 2}}, true},
      {1, 200, 6, {{100, 3}}, true},
      {1, 200, 6, {}, true},
      {1, 130, 3, {{7, 0}, {8, 0}, {71, 2}}, false},
      {8, 1, 1, {{0, 0}}, false},
      {8, 9, 3, {{8, 1}}, false},
      {8, 70, 4, {{0, 0}, {69, 3}}, false},
      {8, 300, 5, {{150, 2}}, false},
      {8, 300, 5, {}, false},
  };
  for (const TCase& c : cases) {
    TIEMask m;
    m.AllocateBits(c.W, c.H, c.Bpp);
    for (auto [x, y] : c.Set) m.SetPixel(x, y, 255);
    // Bits run from the top of each byte, so 0xFF >> (W % 8) covers just those past the width: for
    // W = 7 it is 1, the eighth bit. A width of 200 ends on a whole byte; without the check the
    // shift by 0 would set eight real pixels.
    if (c.Padding && c.W % 8 != 0)
      for (int y = 0; y < c.H; ++y) m.GetScanline(y)[(c.W - 1) / 8] |= static_cast<uint8_t>(0xFF >> (c.W % 8));
    m.RecalcBounds();
    // These start values are also what RecalcBounds must leave for a mask with nothing set: X1 and
    // Y1 at the largest int, X2 and Y2 at 0. The first corner then lies beyond the second, which
    // marks the area as empty.
    int x1 = 2147483647, y1 = 2147483647, x2 = 0, y2 = 0;
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x)
        if (m.GetPixel(x, y) != 0) {
          x1 = std::min(x1, x);
          y1 = std::min(y1, y);
          x2 = std::max(x2, x);
          y2 = std::max(y2, y);
        }
    SCOPED_TRACE(testing::Message() << c.Bpp << " bits, " << c.W << " x " << c.H);
    EXPECT_EQ(m.X1, x1);
    EXPECT_EQ(m.Y1, y1);
    EXPECT_EQ(m.X2, x2);
    EXPECT_EQ(m.Y2, y2);
    EXPECT_EQ(m.IsEmpty(), c.Set.empty());
  }
}

}  // namespace
