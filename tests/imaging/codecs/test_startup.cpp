// The imaging library's one start-up call: the codecs, the processing slot, the quantizer as the
// container's colour reducer and the ICC route of CMYK are all in place afterwards, and the
// shut-down takes them away again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "codectest.h"
#include "imaging/core/ieblend.h"
#include "imaging/codecs/iequantizer.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iecolor.h"
#include "imaging/core/ieprocinit.h"
#include "imaging/core/ieutils.h"
#include "imaging/io/ieinit.h"
#include "imaging/io/imageryio.h"
#include "tests/support/tempfolder.h"

namespace {

// Each test body runs between one start-up and one shut-down, so it sees a reference count of
// exactly 1 and hands a count of 0 to the next test.
class ImagingStartup : public ::testing::Test {
protected:
  void SetUp() override { IEImagingStartup(); }
  void TearDown() override { IEImagingShutdown(); }
};

}  // namespace

TEST_F(ImagingStartup, InstallsTheProcessingSlotTheQuantizerAndTheCMYKRoute) {
  EXPECT_EQ(IELibraryRefCount(), 1);
  EXPECT_EQ(IELibraryMarker(), "STATICINIT");
  EXPECT_NE(IEColorReducerFactory, nullptr);
  EXPECT_NE(IECMYKTransform.ToRGB, nullptr);
  EXPECT_NE(IECMYKTransform.ToCMYK, nullptr);
  EXPECT_NE(IEClipboardRawFormat, 0u);
  EXPECT_EQ(IECosineBlendTable[255], 128);
}

// A plain TEST under its own suite name: the fixture would already hold one count, making the 2
// below a 3, and GoogleTest rejects TEST and TEST_F mixed in one suite.
TEST(ImagingStartupAlone, ShutDownRemovesTheQuantizerAndTheCMYKRoute) {
  IEImagingStartup();
  IEImagingStartup();  // nested: only counted
  EXPECT_EQ(IELibraryRefCount(), 2);
  IEImagingShutdown();
  // The first shut-down only lowers the count from 2 to 1, so the reducer must survive it; the
  // second reaches 0 and clears it.
  EXPECT_NE(IEColorReducerFactory, nullptr);
  IEImagingShutdown();
  EXPECT_EQ(IELibraryRefCount(), 0);
  EXPECT_EQ(IEColorReducerFactory, nullptr);
  EXPECT_EQ(IECMYKTransform.ToRGB, nullptr);
  EXPECT_EQ(IELibraryMarker(), "");
}

TEST_F(ImagingStartup, PaletteConversionKeepsExactColoursInOrderOfFirstAppearance) {
  // Four colours, the brightest first: the quantizer's exact palette keeps their order, which no
  // histogram cut would.
  const TIERGBPixel c[4] = {PixRGB(250, 250, 250), PixRGB(200, 10, 10), PixRGB(0, 0, 0), PixRGB(10, 10, 200)};
  TIEBitmap b;
  b.Allocate(8, 2, ie24RGB);
  // Row 0 gets indices 0,0,1,1,2,2,3,3 and so meets all four colours in the order of c; row 1 is
  // shifted to 1,1,2,2,3,3,0,0. A pixel's expected palette index is therefore its index in c.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) b.SetPixelRGB(x, y, c[(x / 2 + y) % 4]);
  b.SetPixelFormat(ie8p);
  ASSERT_EQ(b.PixelFormat(), ie8p);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b.GetPaletteEntry(i), c[i]) << i;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(b.Scanline(y)[x], (x / 2 + y) % 4) << x << "," << y;
}

TEST_F(ImagingStartup, PaletteConversionOfAPhotoTakesTheQuantizersPalette) {
  TIEBitmap photo;
  MakePhoto(photo, 48, 40);
  TIERGBPixel pal[256] = {};
  // This separate quantizer run supplies the expected palette and indices. The photo must have too
  // many colours for an exact palette, or the test would only repeat the exact case above.
  TIEQuantizer q(&photo, pal, 256);
  ASSERT_FALSE(q.HasExactColors());
  TIEBitmap b;
  // The conversion changes b in place, so photo stays untouched for the colour lookups below.
  b.Assign(&photo);
  b.SetPixelFormat(ie8p);
  ASSERT_EQ(b.PixelFormat(), ie8p);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(b.GetPaletteEntry(i), pal[i]) << i;
  for (int y = 0; y < photo.Height(); y += 7)
    for (int x = 0; x < photo.Width(); x += 5)
      EXPECT_EQ(b.Scanline(y)[x], q.GetColorIndex(photo.GetPixelAsRGB(x, y))) << x << "," << y;
}

TEST_F(ImagingStartup, AJpegSavesAndLoadsThroughTheIOFrontEnd) {
  TTestFolder folder("orv_startup_");
  ASSERT_TRUE(folder.Made());
  const std::string dir = folder.Path(), file = dir + "/photo.jpg";
  {
    TImageryIO out(nullptr);
    MakePhoto(*out.IEBitmap(), 64, 48);
    out.SaveToFile(file);
    ASSERT_FALSE(out.Aborting.load());
    TImageryIO in(nullptr);
    in.LoadFromFileAuto(file);
    EXPECT_FALSE(in.Aborting.load());
    EXPECT_EQ(in.IEBitmap()->Width(), 64);
    EXPECT_EQ(in.IEBitmap()->Height(), 48);
    TIEBitmap want;
    MakePhoto(want, 64, 48);
    // JPEG is lossy, so the match is by PSNR, against a freshly made photo of the same size.
    EXPECT_GT(PSNR(*in.IEBitmap(), want), 30);
  }
}
