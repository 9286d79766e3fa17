// The class library's JPEG picture within the read budget: the work of its scans counted while it
// decodes (a valid file of hundreds of scans over a large frame passes over every block in each),
// whoever asks for the picture (drawn stretched, assigned to a bitmap), and genuine progressive
// pictures decoding as before. What decoding cost is read from the budget's count of work
// (TReadBudget::WorkSpent), never from the clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "../../support/manyscans.h"
#include "platform/rtl/readbudget.h"
#include "platform/rtl/streams.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/graphics_jpeg.h"

namespace {

void JpegBudgetLoad(TJPEGImage& J, const std::vector<uint8_t>& Data) {
  TBytesStream s(Data);
  J.LoadFromStream(&s);
}

}  // namespace

// A grey picture of 1024 x 1024 in 694 scans (every AC coefficient sent a bit at a time): 16,384
// blocks passed over in each scan, 11.4 million in all for a file of about 50 KB. Drawn stretched
// or made a bitmap, its decoding stops where its work passes what its pixels and bytes allow, with
// the budget's reason; before, it decoded whole (a 5,780 x 5,780 one took 11 s).
TEST(JpegReadBudget, ManyScansStopAtTheWorkTheirBytesAllow) {
  const std::vector<uint8_t> data = ManyScanJpeg(1024, 1024, 0x80, 10);
  ASSERT_EQ(JpegScanCount(data), 694);
  const double blocks = 128.0 * 128;
  const double allowed = ReadBudgetFreeWork + ReadBudgetWorkPerPixel * 1024 * 1024 +
                         ReadBudgetWorkPerCodedByte * double(data.size()) + blocks;
  for (bool stretched : {true, false}) {
    TJPEGImage j;
    JpegBudgetLoad(j, data);
    EXPECT_EQ(j.Width(), 1024);
    const double before = TReadBudget::WorkSpent();
    try {
      if (stretched) {
        TBitmap target;
        target.SetPixelFormat(pf24bit);
        target.SetSize(400, 300);
        target.Canvas()->StretchDraw(RECT{0, 0, 400, 300}, &j);
      } else {
        TBitmap b;
        b.Assign(&j);
      }
      ADD_FAILURE() << "decoded whole";
    } catch (const EJPEG& e) {
      EXPECT_NE(e.Message().find("bytes of picture data allow"), std::string::npos) << e.Message();
    }
    const double spent = TReadBudget::WorkSpent() - before;
    EXPECT_GT(spent, 0);
    EXPECT_LE(spent, allowed) << (stretched ? "stretched" : "assigned");
    EXPECT_FALSE(TReadBudget::Open());
  }
}

// Pictures of a few scans decode whole: the same picture in 64 scans (each coefficient in one),
// and the picture's own progressive writing read back.
TEST(JpegReadBudget, GenuineProgressivePicturesDecode) {
  const std::vector<uint8_t> few = ManyScanJpeg(1024, 1024, 0x80, 0);
  ASSERT_EQ(JpegScanCount(few), 64);
  TJPEGImage j;
  JpegBudgetLoad(j, few);
  TBitmap* b = j.Bitmap();
  ASSERT_EQ(b->Width(), 1024);
  EXPECT_NEAR(static_cast<const uint8_t*>(b->ScanLine(1000))[1000], 0x80, 2);

  TBitmap src;
  src.SetPixelFormat(pf24bit);
  src.SetSize(640, 480);
  for (int y = 0; y < 480; ++y) {
    auto* row = static_cast<uint8_t*>(src.ScanLine(y));
    for (int x = 0; x < 640 * 3; ++x) row[x] = static_cast<uint8_t>(x * 7 + y * 3);
  }
  TJPEGImage w;
  w.Assign(&src);
  w.SetProgressiveEncoding(true);
  TBytesStream s;
  w.SaveToStream(&s);
  ASSERT_GT(JpegScanCount(s.Bytes()), 1);
  TJPEGImage r;
  JpegBudgetLoad(r, s.Bytes());
  EXPECT_EQ(r.Bitmap()->Width(), 640);
  EXPECT_EQ(r.Bitmap()->Height(), 480);
}

namespace {

// A flat grey picture of W x H, baseline, its entropy coding arithmetic (Arith) or Huffman: a
// few hundred bytes of arithmetic coding hold any size.
std::vector<uint8_t> FlatJpeg(int W, int H, uint8_t Grey, bool Arith) {
  return GreyJpeg(W, H, Grey, [&](jpeg_compress_struct& ci) { ci.arith_code = Arith ? TRUE : FALSE; });
}

}  // namespace

// A picture drawn into a rectangle smaller than it (a report's or a form's photo on a page) is
// decoded at the smallest scale that still covers the rectangle: a flat 8192 x 8192 arithmetic
// JPEG of a few hundred bytes drawn into 900 x 700 decodes at an eighth (1024 x 1024) within a
// memory limit of 16 MB that its whole picture (400 MB) passes, and shows its grey; the eighth
// is kept for the next draws, and asked for its bitmap the picture decodes whole (refused under
// that limit). Drawn at its size, it is its bitmap.
TEST(JpegReadBudget, DrawnSmallerItDecodesAtTheScaleThatCoversTheRectangle) {
  for (const bool arith : {true, false}) {
    SCOPED_TRACE(arith ? "arithmetic" : "Huffman");
    const std::vector<uint8_t> data = FlatJpeg(8192, 8192, 0x60, arith);
    if (arith) {
      EXPECT_LT(data.size(), 2000u);
    }
    TJPEGImage j;
    JpegBudgetLoad(j, data);
    ASSERT_EQ(j.Width(), 8192);
    const TReadBudget::TLimit limit(int64_t(16) << 20);
    TBitmap target;
    target.SetPixelFormat(pf24bit);
    target.SetSize(900, 700);
    for (int draw = 0; draw < 2; ++draw) {
      const double before = TReadBudget::WorkSpent();
      target.Canvas()->StretchDraw(RECT{0, 0, 900, 700}, &j);
      // the second draw decodes nothing
      if (draw == 1) {
        EXPECT_EQ(TReadBudget::WorkSpent(), before);
      }
    }
    const auto* row = static_cast<const uint8_t*>(target.ScanLine(350));
    EXPECT_NEAR(row[3 * 450], 0x60, 2);
    EXPECT_NE(j.CodedSource(), nullptr);  // no bitmap held: drawing decoded at a scale
    EXPECT_THROW(j.Bitmap(), EJPEG);
  }
}
