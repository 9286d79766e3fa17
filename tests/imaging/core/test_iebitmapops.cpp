// Whole-image operations of TIEBitmap: hand-over, copies, relocation, alignment and resizing.
#include <gtest/gtest.h>

#include "imaging/core/iebitmap.h"
#include "imaging/core/iedib.h"
#include "imaging/core/iefilebuffer.h"
#include "imaging/core/ieutils.h"
#include "imgtestutil.h"

namespace {

TEST(IEBitmapOps, StorageMovesKeepEveryFormatIdentical) {
  TTempFolder tmp;
  for (TIEPixelFormat pf : kAllFormats) {
    // At one bit a pixel, 29 columns end inside the fourth byte, so a move that handles whole
    // pixels or whole bytes carelessly would show in the pattern.
    TIEBitmap b(29, 11, pf);
    PaintPattern(b, 5);
    if (pf == ie8p) b.SetPaletteEntry(200, IEMakeRGB(4, 5, 6));
    b.GetAlphaChannel()->Fill(77);
    // Needed before the move: with the default limit an image this small would stay in memory
    // although a file is asked for.
    b.MemoryThreshold = 0;
    b.SetLocation(ieFile);
    ASSERT_EQ(b.Location(), ieFile) << int(pf);
    ASSERT_FALSE(tmp.Stores().empty());
    EXPECT_TRUE(HasPattern(b, 5)) << int(pf);
    // Raises the limit to 2 to the power of 40 bytes, far above the image size. With the limit
    // still at 0 the size rule would keep the image in its file.
    b.MemoryThreshold = int64_t(1) << 40;
    b.SetLocation(ieMemory);
    ASSERT_EQ(b.Location(), ieMemory);
    EXPECT_TRUE(HasPattern(b, 5)) << int(pf);
    EXPECT_EQ(b.GetAlpha(28, 10), 77) << "the alpha channel travels with the image";
    if (pf == ie8p) {
      EXPECT_EQ(b.GetPaletteEntry(200), IEMakeRGB(4, 5, 6));
    }
  }
}

TEST(IEBitmapOps, SetLocationFileWithDefaultThresholdStaysInMemory) {
  TIEBitmap b(10, 10, ie24RGB);
  // The location is a request that the size rule can overrule. 320 bytes lie below the default
  // limit, so nothing moves.
  b.SetLocation(ieFile);
  EXPECT_EQ(b.Location(), ieMemory);
}

TEST(IEBitmapOps, SetLocationToBitmapStorageKeepsARefusedImageWhereItWas) {
  TIEBitmap b(5, 5, ieCMYK);
  PaintPattern(b);
  // The class-library bitmap cannot hold CMYK, and SetLocation reports no failure. Callers have to
  // compare Location() afterwards to learn whether the move took place.
  b.SetLocation(ieTBitmap);
  EXPECT_EQ(b.Location(), ieMemory);
  EXPECT_EQ(b.PixelFormat(), ieCMYK);
  EXPECT_TRUE(HasPattern(b));
  TIEBitmap c(5, 5, ie24RGB);
  PaintPattern(c);
  c.SetLocation(ieTBitmap);
  EXPECT_EQ(c.Location(), ieTBitmap);
  EXPECT_TRUE(HasPattern(c));
}

TEST(IEBitmapOps, AssignCopiesPixelsPaletteAndAlpha) {
  TTempFolder tmp;
  TIEBitmap s(8, 6, ie8p);
  PaintPattern(s, 1);
  s.SetPaletteEntry(9, IEMakeRGB(9, 8, 7));
  s.GetAlphaChannel()->Fill(255);
  // One pixel below 255 makes the channel no longer opaque, so the copied Full flag is compared
  // for a channel that has real transparency.
  s.SetAlpha(3, 3, 10);
  s.DitherMethod = 0;
  for (bool fileTarget : {false, true}) {
    TIEBitmap d;
    // The target's own limit decides where the copy lands. Assign takes over pixels, palette,
    // alpha and dither setting, but not the location of the source.
    if (fileTarget) d.MemoryThreshold = 0;
    d.Assign(&s);
    EXPECT_EQ(d.Location(), fileTarget ? ieFile : ieMemory);
    EXPECT_TRUE(HasPattern(d, 1));
    EXPECT_EQ(d.GetPaletteEntry(9), IEMakeRGB(9, 8, 7));
    ASSERT_TRUE(d.HasAlphaChannel());
    EXPECT_EQ(d.GetAlpha(3, 3), 10);
    EXPECT_EQ(d.GetAlphaChannel()->Full, s.GetAlphaChannel()->Full);
    EXPECT_EQ(d.DitherMethod, 0);
    EXPECT_TRUE(d.FullReallocate);
  }
  TIEBitmap plain(2, 2, ie24RGB), withAlpha(2, 2, ie24RGB);
  withAlpha.GetAlphaChannel();
  withAlpha.Assign(&plain);
  EXPECT_FALSE(withAlpha.HasAlphaChannel()) << "a source without alpha removes this bitmap's";
}

TEST(IEBitmapOps, AssignBetweenTwoFileImagesCopiesTheStore) {
  TTempFolder tmp;
  TIEBitmap s, d;
  s.MemoryThreshold = d.MemoryThreshold = 0;
  // 3,600,000 bytes make three full chunks of 1,048,576 and a rest of 454,272, so the shorter last
  // chunk is exercised too.
  ASSERT_TRUE(s.Allocate(3000, 400, ie24RGB));  // 3.6 MB: several 1 MB chunks
  PaintPattern(s, 2);
  d.Assign(&s);
  EXPECT_EQ(d.Location(), ieFile);
  EXPECT_TRUE(HasPattern(d, 2));
  EXPECT_TRUE(IESameBitmaps(&s, &d));
}

TEST(IEBitmapOps, CopyImageFromKeepsAlphaAndLocationAndClearsFull) {
  TIEBitmap s(4, 4, ie8g);
  s.Fill(255);
  EXPECT_TRUE(s.Full);
  TIEBitmap d(2, 2, ie8g);
  d.GetAlphaChannel()->Fill(7);
  d.CopyImageFrom(&s);
  EXPECT_EQ(d.Width(), 4);
  // All pixels are 255, yet the flag is false. Here false means not known to be opaque, and code
  // must not conclude from it that a transparent pixel exists.
  EXPECT_FALSE(d.Full);
  EXPECT_EQ(d.GetPixel8(3, 3), 255);
  ASSERT_TRUE(d.HasAlphaChannel());
  // Unlike Assign, this call leaves the target's alpha values alone. Pixel (0, 0) lies inside both
  // the old 2 x 2 and the new 4 x 4 size.
  EXPECT_EQ(d.GetAlphaChannel()->GetPixel8(0, 0), 7);
  TIEBitmap empty;
  d.CopyImageFrom(&empty);
  EXPECT_EQ(d.Width(), 4) << "an empty source changes nothing";
}

TEST(IEBitmapOps, MoveContentToHandsOverTheStorage) {
  TTempFolder tmp;
  TIEBitmap s;
  s.MemoryThreshold = 0;
  ASSERT_TRUE(s.Allocate(10, 10, ie16g));
  PaintPattern(s, 4);
  s.GetAlphaChannel();
  TIEBitmap t(3, 3, ie24RGB);
  s.MoveContentTo(&t);
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.PixelFormat(), ieNone);
  EXPECT_FALSE(s.HasAlphaChannel());
  // The emptied source is marked so that its next Allocate starts afresh, even if asked for the
  // size it had before.
  EXPECT_TRUE(s.FullReallocate);
  EXPECT_EQ(t.Location(), ieFile);
  EXPECT_EQ(t.PixelFormat(), ie16g);
  EXPECT_TRUE(t.HasAlphaChannel());
  EXPECT_TRUE(HasPattern(t, 4));
  // A single store after the move shows that the file changed hands and was not copied.
  EXPECT_EQ(tmp.Stores().size(), 1u);
}

TEST(IEBitmapOps, SetRowAlignmentRepacksMemoryRowsOnly) {
  TIEBitmap b(3, 4, ie24RGB);  // 9 pixel bytes, RowLen 12
  PaintPattern(b, 6);
  // The alignment is given in bits, so 8 means whole bytes: the 9 pixel bytes lose their 3 bytes
  // of padding. Row 0 is the last of four rows and therefore starts at 3 * 9 = 27.
  b.SetRowAlignment(8);
  EXPECT_EQ(b.RowAlignment(), 8);
  EXPECT_EQ(b.RowLen(), 9);
  EXPECT_TRUE(HasPattern(b, 6));
  EXPECT_EQ(b.Scanline(0), b.Bits() + 27) << "packed rows: the block starts with the last row";
  TTempFolder tmp;
  TIEBitmap f;
  f.MemoryThreshold = 0;
  f.Allocate(3, 4, ie24RGB);
  // Rows already laid out in a file are not repacked; the request is ignored and the alignment
  // stays at 32 bits.
  f.SetRowAlignment(8);
  EXPECT_EQ(f.RowAlignment(), 32);
}

TEST(IEBitmapOps, SetWidthAndHeightKeepTheCommonContent) {
  TIEBitmap b(4, 3, ie8g);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) b.SetPixel8(x, y, static_cast<uint8_t>(10 * y + x));
  b.GetAlphaChannel()->Fill(5);
  b.SetWidth(2);
  b.SetHeight(5);
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(b.Height(), 5);
  // The value is 10 * y + x, so 21 proves that column 1 of row 2 kept its place while the row
  // length shrank and two rows were added.
  EXPECT_EQ(b.GetPixel8(1, 2), 21);
  EXPECT_EQ(b.GetAlphaChannel()->Width(), 2);
  EXPECT_EQ(b.GetAlphaChannel()->Height(), 5);
  EXPECT_EQ(b.GetAlpha(1, 2), 5);
  TIEBitmap e;
  // On an empty bitmap the width is merely recorded. No storage appears, so Width() alone does not
  // tell whether there are pixels.
  e.SetWidth(7);
  EXPECT_EQ(e.Width(), 7);
  EXPECT_TRUE(e.IsEmpty());
}

TEST(IEBitmapOps, ResizePlacesTheOldContentByAlignment) {
  // Alignment 0 keeps the left edge, 1 the centre and 2 the right edge. Growing from 4 to 6
  // centred leaves (6 - 4) / 2 = 1 fill column on the left; shrinking from 6 to 4 with alignment 2
  // drops two columns, so the row starts at 'c'.
  struct Case {
    int oldW, newW, align;
    const char* expected;  // one row: old columns are 'a'+index, '.' the fill
  } cases[] = {{4, 6, 1, ".abcd."}, {4, 6, 0, "abcd.."}, {4, 6, 2, "..abcd"},
               {6, 4, 2, "cdef"},   {6, 4, 1, "bcde"},   {6, 4, 0, "abcd"}};
  for (const auto& c : cases) {
    TIEBitmap b(c.oldW, 4, ie8g);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < c.oldW; ++x) b.SetPixel8(x, y, static_cast<uint8_t>('a' + x));
    b.GetAlphaChannel()->Fill(200);
    // The image is filled with '.' and the alpha channel with 0, so new areas come out
    // transparent. The last two arguments are the horizontal and the vertical alignment.
    b.Resize(c.newW, 4, '.', 0, c.align, 0);
    std::string row;
    for (int x = 0; x < b.Width(); ++x) row += static_cast<char>(b.GetPixel8(x, 3));
    EXPECT_EQ(row, c.expected) << c.oldW << "->" << c.newW << " align " << c.align;
    for (int x = 0; x < b.Width(); ++x)
      EXPECT_EQ(b.GetAlpha(x, 0), row[x] == '.' ? 0 : 200) << "alpha follows with its own fill";
  }
  TIEBitmap v(2, 2, ie8g);
  v.Fill(1);
  // Two rows are added above the old ones: rows 0 and 1 take the fill 9, while the old rows become
  // rows 2 and 3.
  v.Resize(2, 4, 9, 255, 0, 2);  // bottom: the old rows move down
  EXPECT_EQ(v.GetPixel8(0, 0), 9);
  EXPECT_EQ(v.GetPixel8(0, 3), 1);
}

}  // namespace
