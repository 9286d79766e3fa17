// The IO front end with the real TIFF codec: a page saved by extension is found by content,
// loads with its pixels and metadata, and its parameters read without decoding; a page loaded
// again into the same bitmap takes its memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/codecs/iecodecs.h"
#include "imaging/core/iebitmap.h"
#include "imaging/io/ieinit.h"
#include "imaging/io/iemarkers.h"
#include "imaging/io/imageryio.h"
#include "iotestcodecs.h"
#include "tests/support/tools.h"

using namespace iotest;

namespace {

class WithTiffCodec : public ::testing::Test {
protected:
  void SetUp() override {
    IERegisterCodecs();
    IELibraryStartup();
  }
  void TearDown() override { IELibraryShutdown(); }
  TTempDir Dir;
};

}  // namespace

TEST_F(WithTiffCodec, SaveByExtensionDetectAndLoad) {
  for (const char* name : {"page.tif", "page.tiff"}) {
    TImageryIO out(nullptr);
    MakePattern(out.IEBitmap(), 45, 31);
    TIOParamsVals& p = *out.Params;
    p.TIFF_Compression = 5;
    p.TIFF_ImageDescription = "A proof sheet";
    p.IPTC_Info->AddBufferItem(2, 120, 8, "A Title!");
    p.SetDpiX(240);
    p.SetDpiY(240);
    out.SaveToFile(Dir / name);
    ASSERT_FALSE(out.Aborting.load()) << name;
    EXPECT_EQ(IEFindFileFormat(Dir / name, true), ioTIFF);

    TImageryIO in(nullptr);
    in.LoadFromFileAuto(Dir / name);
    ASSERT_FALSE(in.Aborting.load());
    ASSERT_EQ(in.IEBitmap()->Width(), 45);
    for (int y = 0; y < 31; y += 5)
      for (int x = 0; x < 45; x += 4) {
        const TIERGBPixel a = out.IEBitmap()->GetPixelAsRGB(x, y), b = in.IEBitmap()->GetPixelAsRGB(x, y);
        ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << x << "," << y;
      }
    EXPECT_EQ(in.Params->TIFF_ImageDescription, "A proof sheet");
    EXPECT_EQ(in.Params->DpiX, 240);
    EXPECT_EQ(in.Params->TIFF_Compression, 5);
    ASSERT_GE(in.Params->IPTC_Info->IndexOf(2, 120), 0);

    TImageryIO params(nullptr);
    params.ParamsFromFile(Dir / name);
    EXPECT_EQ(params.Params->Width, 45);
    EXPECT_EQ(params.Params->Height, 31);
  }
}

namespace {

int64_t gReloadSetups = 0;

struct TReloadLayout {
  const char* Name;
  TIEPixelFormat Format;  // of the picture saved
  bool Alpha;
  const char* Tiffcp;  // options of libtiff's tiffcp over the saved page, or nil
  bool Native = false;
  int Orientation = 1;  // saved; the loads turn the page upright
};

}  // namespace

// A page loaded into the bitmap of the last load, of its size and layout, takes that bitmap's
// memory (and that of its alpha channel): the second and third loads of each LZW layout set up no
// storage (counted by the container's storage observer), whatever the page's samples, alpha,
// predictor, tiles, planes or orientation. A loaded photo costs no new pages of memory, which the
// system would have to fault in again (about 9,000 for 4000 x 3000).
TEST_F(WithTiffCodec, ReloadIntoTheSameBitmapSetsUpNoStorage) {
  const bool tools = HaveTool("tiffcp");
  const TReloadLayout layouts[] = {
      {"RGB", ie24RGB, false, nullptr},
      {"RGB with alpha", ie24RGB, true, nullptr},
      {"grey, native", ie8g, false, nullptr, true},
      {"palette, native", ie8p, false, nullptr, true},
      {"bilevel", ie1g, false, nullptr},
      {"RGB turned upright", ie24RGB, false, nullptr, false, 6},
      {"RGB, predictor", ie24RGB, false, "-c lzw:2"},
      {"RGB, tiles", ie24RGB, false, "-c lzw -t -w 64 -l 48"},
      {"RGB, planes", ie24RGB, false, "-c lzw -p separate"},
  };
  for (const TReloadLayout& l : layouts) {
    SCOPED_TRACE(l.Name);
    if (l.Tiffcp != nullptr && !tools) continue;
    const std::string saved = Dir / "saved.tif", page = Dir / "page.tif";
    {
      TImageryIO out(nullptr);
      MakePattern(out.IEBitmap(), 301, 207, 2);
      if (l.Alpha)
        for (int y = 0; y < 207; ++y) std::memset(out.IEBitmap()->GetAlphaChannel()->Scanline(y), y, 301);
      if (l.Format != ie24RGB) out.IEBitmap()->SetPixelFormat(l.Format);
      out.Params->TIFF_Compression = 5;
      out.Params->SetTIFF_Orientation(l.Orientation);
      out.SaveToFile(l.Tiffcp != nullptr ? saved : page);
      ASSERT_FALSE(out.Aborting.load());
    }
    if (l.Tiffcp != nullptr) {
      ASSERT_EQ(RunTool(std::string("tiffcp ") + l.Tiffcp + " '" + saved + "' '" + page + "'"), 0);
    }
    TImageryIO in(nullptr);
    in.Params->IsNativePixelFormat = l.Native;
    in.Params->TIFF_EnableAdjustOrientation = l.Orientation != 1;
    IEStorageObserver = [](int64_t) { ++gReloadSetups; };
    std::vector<int64_t> setups;
    std::vector<uint8_t> first;
    for (int load = 0; load < 3; ++load) {
      gReloadSetups = 0;
      in.LoadFromFile(page);
      setups.push_back(gReloadSetups);
      ASSERT_FALSE(in.Aborting.load());
      TIEBitmap* b = in.IEBitmap();
      ASSERT_EQ(b->HasAlphaChannel(), l.Alpha);
      std::vector<uint8_t> pixels;
      for (int y = 0; y < b->Height(); ++y)
        pixels.insert(pixels.end(), b->Scanline(y), b->Scanline(y) + (b->Width() * b->BitCount() + 7) / 8);
      if (l.Alpha)
        for (int y = 0; y < b->Height(); ++y)
          pixels.insert(pixels.end(), b->GetAlphaChannel()->Scanline(y), b->GetAlphaChannel()->Scanline(y) + b->Width());
      if (load == 0) {
        first = pixels;
      } else {
        EXPECT_TRUE(pixels == first) << "load " << load << " gave other pixels";
      }
    }
    IEStorageObserver = nullptr;
    EXPECT_GT(setups[0], 0);
    EXPECT_EQ(setups[1], 0);
    EXPECT_EQ(setups[2], 0);
  }
}
