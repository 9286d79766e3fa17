// Every reader against headers declaring a picture of 2^15 and 2^16 pixels a side with a few
// hundred bytes of coded data behind them: each must refuse before it asks for the picture's
// storage (a storage observer sees every picture the bitmaps set up), and the readers bounded by
// their coding or by the memory limit say why. Real large pictures at their coding's densest still load: a 24-megapixel
// progressive JPEG of one grey, and PNGs of all-zero rows deflated at zlib's best level.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "imaging/codecs/iecodecs.h"
#include "imaging/codecs/iecodecutil.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iestreams.h"
#include "imaging/io/imageryio.h"
#include "platform/rtl/streams.h"
#include "tests/support/forgedheaders.h"

namespace {

// The most a few hundred bytes of any coding may make a reader set up; a refused header sets up
// nothing at all.
constexpr int64_t kForgedStorageBudget = int64_t(16) << 20;
int64_t gForgedLargest = 0;

// Records the storage asked for; past the budget the request fails as an allocation would, so a
// reader that asks for gigabytes is seen (and stopped) rather than run for seconds.
void ForgedObserve(int64_t Bytes) {
  gForgedLargest = std::max(gForgedLargest, Bytes);
  if (Bytes > kForgedStorageBudget) throw std::bad_alloc();
}

struct TForgedObserver {
  TForgedObserver() {
    gForgedLargest = 0;
    IEStorageObserver = &ForgedObserve;
  }
  ~TForgedObserver() { IEStorageObserver = nullptr; }
};

// The readers whose coding bounds the picture: they name the declared size when they refuse.
bool ForgedStatesWhy(const std::string& Name) {
  for (const char* p : {"jpeg", "png", "pbm", "pgm", "ppm", "pcx", "dcx", "bmp", "ico-png", "cur-png"})
    if (Name.rfind(p, 0) == 0) return true;
  return false;
}

class ForgedHeaders : public ::testing::TestWithParam<uint32_t> {
protected:
  void SetUp() override { IEImagingStartup(); }
  void TearDown() override { IEImagingShutdown(); }
};

class ForgedHeadersRealPictures : public ::testing::Test {
protected:
  void SetUp() override { IEImagingStartup(); }
  void TearDown() override { IEImagingShutdown(); }
};

TEST_P(ForgedHeaders, EveryReaderRefusesBeforeAllocating) {
  const uint32_t side = GetParam();
  for (const forged::TForgedImage& f : forged::ForgedImages(side)) {
    SCOPED_TRACE(f.Name + " declaring " + std::to_string(side) + " a side in " + std::to_string(f.Bytes.size()) +
                 " bytes");
    TIEBitmap bmp;
    TImageryIO io(nullptr);
    io.AttachBitmap(&bmp);
    io.Aborting.store(false);
    {
      TForgedObserver watch;
      TIEMemStream ms(f.Bytes.data(), static_cast<int64_t>(f.Bytes.size()));
      EXPECT_NO_THROW(io.LoadFromStreamFormat(&ms, f.Format));
      EXPECT_LE(gForgedLargest, kForgedStorageBudget) << "asked for " << gForgedLargest << " bytes";
    }
    EXPECT_TRUE(io.Aborting.load() || int64_t(bmp.Width()) * bmp.Height() <= (int64_t(1) << 22))
        << "loaded " << bmp.Width() << " x " << bmp.Height();
    if (ForgedStatesWhy(f.Name)) {
      // The size the header declares, beyond what its data can hold, or (a coding that holds a
      // flat picture of any size in a few bytes: arithmetic-coded JPEG, run-length BMP) beyond
      // the memory limit, in megapixels.
      const std::string w = std::to_string(f.Side);
      const std::string megapixels = f.Side == 32768 ? "1,074" : "4,295";
      EXPECT_TRUE(IECodecRefusalText().find("declares " + w + " x " + w + " pixels") != std::string::npos ||
                  IECodecRefusalText().find("The picture is " + megapixels + " megapixels") != std::string::npos)
          << IECodecRefusalText();
    }
    io.AttachBitmap(nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Sides, ForgedHeaders, ::testing::Values(32768u, 65536u));

// A PNG of Width x Height all-zero samples (the colour type and depth given) deflated at zlib's
// best level, written by libpng.
std::string ForgedZeroPng(int Width, int Height, int Depth, int ColourType) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::string();
  }
  png_set_write_fn(
      png, &out, [](png_structp p, png_bytep d, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(d), n);
      },
      nullptr);
  png_set_compression_level(png, 9);
  png_set_filter(png, 0, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(Width), static_cast<png_uint_32>(Height), Depth, ColourType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int channels = ColourType == PNG_COLOR_TYPE_RGB ? 3 : 1;
  std::vector<png_byte> row((static_cast<size_t>(Width) * channels * Depth + 7) / 8, 0);
  for (int y = 0; y < Height; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST_F(ForgedHeadersRealPictures, PngsOfZeroRowsAtZlibsBestLevelLoad) {
  const struct {
    int W, H, Depth, ColourType;
  } cases[] = {{6000, 4000, 8, PNG_COLOR_TYPE_GRAY}, {16384, 16384, 1, PNG_COLOR_TYPE_GRAY}};
  for (const auto& c : cases) {
    const std::string png = ForgedZeroPng(c.W, c.H, c.Depth, c.ColourType);
    ASSERT_FALSE(png.empty());
    SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H) + " at " + std::to_string(c.Depth) +
                 " bits in " + std::to_string(png.size()) + " bytes");
    TIEBitmap bmp;
    TImageryIO io(nullptr);
    io.AttachBitmap(&bmp);
    io.Aborting.store(false);
    TIEMemStream ms(png.data(), static_cast<int64_t>(png.size()));
    io.LoadFromStreamFormat(&ms, ioPNG);
    EXPECT_FALSE(io.Aborting.load()) << IECodecRefusalText();
    EXPECT_EQ(bmp.Width(), c.W);
    EXPECT_EQ(bmp.Height(), c.H);
    if (bmp.Height() == c.H) {
      EXPECT_EQ(bmp.GetPixelAsRGB(c.W - 1, c.H - 1).r, 0);
    }
    io.AttachBitmap(nullptr);
  }
}

TEST_F(ForgedHeadersRealPictures, TwentyFourMegapixelJpegOfOneGreyLoads) {
  // One grey at every pixel, progressive: the least data per pixel a JPEG writer gives.
  TIEBitmap flat;
  flat.Allocate(6000, 4000, ie8g);
  flat.Fill(0x80);
  TMemoryStream file;
  {
    TImageryIO io(nullptr);
    io.AttachBitmap(&flat);
    io.Params->JPEG_Progressive = true;
    io.SaveToStream(&file, ioJPEG);
    io.AttachBitmap(nullptr);
  }
  ASSERT_GT(file.Size(), 0);
  SCOPED_TRACE(std::to_string(file.Size()) + " bytes");
  file.SetPosition(0);
  TIEBitmap bmp;
  TImageryIO io(nullptr);
  io.AttachBitmap(&bmp);
  io.Aborting.store(false);
  io.LoadFromStreamFormat(&file, ioJPEG);
  EXPECT_FALSE(io.Aborting.load()) << IECodecRefusalText();
  EXPECT_EQ(bmp.Width(), 6000);
  EXPECT_EQ(bmp.Height(), 4000);
  if (bmp.Height() == 4000) {
    EXPECT_NEAR(bmp.GetPixelAsRGB(5999, 3999).g, 0x80, 2);
  }
  io.AttachBitmap(nullptr);
}

}  // namespace
