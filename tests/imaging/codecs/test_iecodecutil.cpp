// The writers' working bitmap: the caller's pixels or a converted copy, the two-colour 1-bit form;
// 1-bit rows copied without what lies past their pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "codectest.h"
#include "imaging/codecs/bmpfilt.h"
#include "imaging/codecs/iecodecutil.h"
#include "imaging/codecs/pcxfilt.h"
#include "imaging/codecs/pngfilt.h"
#include "imaging/codecs/pnmfilt.h"
#include "imaging/codecs/psdfilt.h"
#include "imaging/codecs/tgafilt.h"
#include "imaging/codecs/tiffilt.h"
#include "imaging/core/iebitmap.h"
#include "platform/rtl/streams.h"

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

namespace {

// A 1-bit picture of width W whose rows hold Fill in every byte before the pixels are set: what
// lies past the last pixel of a row (bits of its last byte, padding bytes) is Fill's.
void MakeBilevel(TIEBitmap& B, int W, int H, uint8_t Fill) {
  B.Allocate(W, H, ie1g);
  for (int y = 0; y < H; ++y) {
    uint8_t* row = B.Scanline(y);
    std::memset(row, Fill, static_cast<size_t>(B.RowLen()));
    for (int x = 0; x < W; ++x) {
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
      if ((x * 3 + y) % 4 == 0) row[x >> 3] |= bit;
      else row[x >> 3] &= static_cast<uint8_t>(~bit);
    }
  }
}

}  // namespace

TEST(CodecUtil, CopyBilevelRowClearsTheBitsPastTheWidth) {
  const uint8_t src[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  struct TCase {
    int Width;
    std::vector<uint8_t> Want;
  } cases[] = {{1, {0x80, 0, 0}}, {7, {0xFE, 0, 0}}, {8, {0xFF, 0, 0}}, {9, {0xFF, 0x80, 0}}, {17, {0xFF, 0xFF, 0x80}}};
  for (const TCase& c : cases) {
    std::vector<uint8_t> dst(3, 0);
    IECopyBilevelRow(dst.data(), src, c.Width);
    EXPECT_EQ(dst, c.Want) << c.Width;
    // inverted: a row of clear bits gives the same bytes, nothing set past the last pixel
    const uint8_t clear[5] = {0, 0, 0, 0, 0};
    std::vector<uint8_t> inverted(3, 0);
    IECopyBilevelRowInverted(inverted.data(), clear, c.Width);
    EXPECT_EQ(inverted, c.Want) << c.Width;
  }
}

// A 1-bit picture gives the same file whatever its rows hold past their last pixel: every writer
// of 1-bit rows takes the pixels' bits only.
TEST(CodecUtil, OneBitWritersIgnoreWhatRowsHoldPastTheirPixels) {
  using TWriter = std::function<void(TStream*, TIEBitmap*, TIOParamsVals&, TIEProgressRec&)>;
  auto tiff = [](int Compression) -> TWriter {
    return [Compression](TStream* S, TIEBitmap* B, TIOParamsVals& P, TIEProgressRec& R) {
      P.TIFF_Compression = static_cast<uint8_t>(Compression);
      TiffWriteImage(S, false, B, R, P);
    };
  };
  const std::pair<const char*, TWriter> writers[] = {
      {"bmp", [](TStream* S, TIEBitmap* B, TIOParamsVals& P, TIEProgressRec& R) { BmpWriteImage(S, B, P, false, R); }},
      {"tga", [](TStream* S, TIEBitmap* B, TIOParamsVals& P, TIEProgressRec& R) { TgaWriteImage(S, B, P, nullptr, R); }},
      {"tiff", tiff(0)},
      {"tiff lzw", tiff(5)},
      {"tiff packbits", tiff(8)},
      {"tiff g3", tiff(2)},
      {"tiff g4", tiff(4)},
      {"pbm", [](TStream* S, TIEBitmap* B, TIOParamsVals& P, TIEProgressRec& R) { PnmWriteImage(S, B, P, R); }},
      {"wbmp", [](TStream* S, TIEBitmap* B, TIOParamsVals& P, TIEProgressRec& R) { WbmpWriteImage(S, B, P, R); }},
      {"pcx", [](TStream* S, TIEBitmap* B, TIOParamsVals& P, TIEProgressRec& R) { PcxWriteImage(S, B, P, R); }},
      {"png", [](TStream* S, TIEBitmap* B, TIOParamsVals& P, TIEProgressRec& R) { PngWriteImage(S, B, P, nullptr, R); }},
      // without layers the picture is written twice: as the one layer and as the composite
      {"psd", [](TStream* S, TIEBitmap* B, TIOParamsVals& P, TIEProgressRec& R) { PsdWriteImage(S, P, R, nullptr, B); }},
  };
  for (int w : {1, 5, 9, 13, 30, 33}) {
    TIEBitmap clean, filled;
    MakeBilevel(clean, w, 6, 0x00);
    MakeBilevel(filled, w, 6, 0xFF);
    for (const auto& [name, write] : writers) {
      SCOPED_TRACE(std::string(name) + " width " + std::to_string(w));
      std::vector<uint8_t> files[2];
      TIEBitmap* sources[2] = {&clean, &filled};
      for (int i = 0; i < 2; ++i) {
        TIOParamsVals p;
        p.BitsPerSample = 1;
        p.SamplesPerPixel = 1;
        TMemoryStream s;
        TTestProgress pr;
        write(&s, sources[i], p, pr.Rec);
        EXPECT_FALSE(pr.Aborted());
        files[i] = Bytes(s);
      }
      EXPECT_GT(files[0].size(), 0u);
      EXPECT_EQ(files[0], files[1]);
    }
  }
}

namespace {

// SkipPast against a byte-by-byte search over generated data (fixed seed): 0xFF bytes at every
// distance from the 16-byte blocks' edges, runs of them, and data with none left at the end.
TEST(CodecReaderSkipPast, FindsEachByteAcrossBlocksAsAByteByByteSearch) {
  uint32_t seed = 12345;
  for (int round = 0; round < 40; ++round) {
    std::vector<uint8_t> data(static_cast<size_t>(1 + round * 7));
    for (auto& b : data) {
      seed = seed * 1103515245u + 12345u;
      b = (seed >> 16) % 5 == 0 ? 0xFF : static_cast<uint8_t>(seed >> 24);
      if (b == 0xFF && round % 3 == 0) b = 0x7F;  // every third round has no 0xFF at all
    }
    TMemoryStream ms;
    ms.Write(data.data(), static_cast<int64_t>(data.size()));
    ms.SetPosition(0);
    TIECodecReader r(&ms, 16);
    size_t at = 0;
    for (;;) {
      size_t want = at;
      while (want < data.size() && data[want] != 0xFF) ++want;
      const int got = r.SkipPast(0xFF);
      if (want == data.size()) {
        EXPECT_EQ(got, -1) << "round " << round;
        break;
      }
      ASSERT_EQ(got, 0xFF) << "round " << round << " at " << want;
      ASSERT_EQ(r.Position(), static_cast<int64_t>(want + 1)) << "round " << round;
      at = want + 1;
      // the byte after it comes from Get, as the JPEG marker scan reads it
      const int next = r.Get();
      if (at == data.size()) {
        EXPECT_EQ(next, -1);
        break;
      }
      ASSERT_EQ(next, data[at]) << "round " << round << " at " << at;
      ++at;
    }
  }
}

}  // namespace
