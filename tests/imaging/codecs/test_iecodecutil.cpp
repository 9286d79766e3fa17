// The writers' working bitmap: the caller's pixels or a converted copy, the two-colour 1-bit form.
#include <gtest/gtest.h>

#include "imaging/codecs/iecodecutil.h"
#include "imaging/core/iebitmap.h"

namespace {

// A 4 x 2 image: the top row in Top, the bottom row in Bottom, the last pixel in Odd.
TIEBitmap* Picture(TIEPixelFormat Format, TIERGBPixel Top, TIERGBPixel Bottom, TIERGBPixel Odd) {
  auto* b = new TIEBitmap();
  b->Allocate(4, 2, ie24RGB);
  for (int x = 0; x < 4; ++x) {
    b->SetPixelRGB(x, 0, Top);
    b->SetPixelRGB(x, 1, Bottom);
  }
  b->SetPixelRGB(3, 1, Odd);
  if (Format != ie24RGB) b->SetPixelFormat(Format);
  return b;
}

bool Same(TIERGBPixel a, TIERGBPixel b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

}  // namespace

TEST(WorkingBitmap, OneBitKeepsTwoColoursAndLeavesTheSourceAlone) {
  const TIERGBPixel red{0, 0, 200}, navy{90, 0, 0}, grey{128, 128, 128};
  struct Case {
    const char* Name;
    TIERGBPixel Odd;       // the bottom row's last pixel
    bool TwoColours;       // Colors receives the image's two colours
  } cases[] = {{"two colours", navy, true}, {"three colours", grey, false}};
  for (const Case& c : cases) {
    std::unique_ptr<TIEBitmap> source(Picture(ie24RGB, red, navy, c.Odd));
    TIEWorkingBitmap work(source.get());
    TIERGBPixel colours[2] = {{0, 0, 0}, {255, 255, 255}};
    TIEBitmap* mono = work.To1Bit(colours);
    ASSERT_NE(mono, source.get()) << c.Name;
    EXPECT_EQ(mono->PixelFormat(), ie1g) << c.Name;
    EXPECT_EQ(source->PixelFormat(), ie24RGB) << c.Name;
    EXPECT_TRUE(Same(source->GetPixelRGB(0, 0), red)) << c.Name;
    if (c.TwoColours) {
      // the darker colour is index 0: navy below, red above
      EXPECT_TRUE(Same(colours[0], navy)) << c.Name;
      EXPECT_TRUE(Same(colours[1], red)) << c.Name;
      EXPECT_EQ(mono->Scanline(0)[0] & 0xF0, 0xF0) << c.Name;
      EXPECT_EQ(mono->Scanline(1)[0] & 0xF0, 0x00) << c.Name;
    } else {
      EXPECT_TRUE(Same(colours[0], TIERGBPixel{0, 0, 0})) << c.Name;
      EXPECT_TRUE(Same(colours[1], TIERGBPixel{255, 255, 255})) << c.Name;
    }
  }
}

TEST(WorkingBitmap, ConvertsOnlyWhatIsNotAlreadyInTheFormat) {
  struct Case {
    TIEPixelFormat Source;
    bool To24;                 // else To1Bit
    bool Copied;
    TIEPixelFormat Want;
  } cases[] = {{ie24RGB, true, false, ie24RGB}, {ie8g, true, true, ie24RGB}, {ie1g, true, true, ie24RGB},
               {ie1g, false, false, ie1g},      {ie8g, false, true, ie1g},   {ie24RGB, false, true, ie1g}};
  for (const Case& c : cases) {
    std::unique_ptr<TIEBitmap> source(Picture(c.Source, {0, 0, 0}, {255, 255, 255}, {255, 255, 255}));
    TIEWorkingBitmap work(source.get());
    TIEBitmap* got = c.To24 ? work.To24() : work.To1Bit();
    EXPECT_EQ(got == source.get(), !c.Copied) << int(c.Source) << c.To24;
    EXPECT_EQ(got->PixelFormat(), c.Want) << int(c.Source) << c.To24;
    EXPECT_EQ(source->PixelFormat(), c.Source);
    std::unique_ptr<TIEBitmap> kept = work.Release();
    EXPECT_EQ(kept.get(), c.Copied ? got : nullptr);
  }
}
