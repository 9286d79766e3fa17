// The movie's pictures within the read budget: JPEG pictures of the first kind sharing the movie's
// one table of many scans, pictures that fit loading as before, and the decoder alone. What decoding cost is read from the budget's count of work
// (TReadBudget::WorkSpent), never from the clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../support/manyscans.h"
#include "platform/rtl/readbudget.h"
#include "swf/swfdecode.h"
#include "swf/swfplayer.h"
#include "swfbuild.h"

using namespace swfbuild;

namespace {

// A movie whose JPEG table tag holds Table whole (every scan of it) and Pictures pictures of the
// first kind, each an empty stream of its own (start and end of image): each picture is the
// table's picture, decoded anew.
Bytes SwfBudgetSharedTable(const Bytes& Table, int Pictures) {
  std::vector<Bytes> tags = {Background(0xFFFFFF), Tag(8, Table)};
  for (int i = 1; i <= Pictures; ++i) {
    BitWriter w;
    w.U16(static_cast<uint16_t>(i));
    w.Raw({0xFF, 0xD8, 0xFF, 0xD9});
    tags.push_back(Tag(6, w.Out));
  }
  tags.push_back(ShowFrame());
  tags.push_back(End());
  return Movie(64, 64, 12, tags);
}

// The blocks of a grey picture of W x H.
double SwfBudgetBlocks(int W, int H) { return double((W + 7) / 8) * ((H + 7) / 8); }

}  // namespace

// Eight pictures sharing one table whose picture of 1024 x 1024 has 694 scans: a few bytes each,
// but every scan passes over all 16,384 blocks. Decoded whole, each picture was 11.4 million
// block passes, the eight 91 million (the movie loaded after seconds). The table's bytes count
// once in the movie's budget, and its scans are counted there: the load is refused with the
// budget's reason once the work passes what the table's bytes and the pictures allow.
TEST(SwfReadBudget, PicturesSharingOneTableOfManyScansStopAtTheirWork) {
  const Bytes table = ManyScanJpeg(1024, 1024, 0x80, 10);
  ASSERT_EQ(JpegScanCount(table), 694);
  const Bytes movie = SwfBudgetSharedTable(table, 8);
  const double before = TReadBudget::WorkSpent();
  TSwfPlayer p;
  EXPECT_FALSE(p.LoadFromBuffer(movie.data(), movie.size()));
  const double spent = TReadBudget::WorkSpent() - before;
  EXPECT_NE(p.Error().find("bytes of picture data allow"), std::string::npos) << p.Error();
  // At most what the budget allows (the file's free units, the first picture's pixels, the
  // table's bytes once) and one scan more.
  const double allowed = ReadBudgetFreeWork + ReadBudgetWorkPerPixel * 1024 * 1024 +
                         ReadBudgetWorkPerCodedByte * double(movie.size()) + SwfBudgetBlocks(1024, 1024);
  EXPECT_LE(spent, allowed);
  EXPECT_LT(spent, 694 * SwfBudgetBlocks(1024, 1024) * 2 / 3);
}

// The same table of a few scans (a genuine progressive picture) shared by eight pictures loads,
// every picture decoded.
TEST(SwfReadBudget, PicturesSharingOneTableOfAFewScansLoad) {
  const Bytes table = ManyScanJpeg(256, 256, 0x80, 0);
  ASSERT_EQ(JpegScanCount(table), 64);
  const Bytes movie = SwfBudgetSharedTable(table, 8);
  TSwfPlayer p;
  ASSERT_TRUE(p.LoadFromBuffer(movie.data(), movie.size())) << p.Error();
}

// The decoders alone, without a movie around them, open a budget of their own: the table's
// picture of many scans handed to the JPEG decoder directly is refused the same way.
TEST(SwfReadBudget, TheDecoderAloneOpensItsOwnBudget) {
  const Bytes table = ManyScanJpeg(1024, 1024, 0x80, 10);
  EXPECT_FALSE(TReadBudget::Open());
  TSwfBitmap b;
  std::string error;
  const double before = TReadBudget::WorkSpent();
  EXPECT_FALSE(SwfDecodeJpeg(table.data(), table.size(), {{0, int64_t(table.size())}}, kSwfMaxBitmapPixels, b, error));
  EXPECT_NE(error.find("bytes of picture data allow"), std::string::npos) << error;
  EXPECT_LT(TReadBudget::WorkSpent() - before, 694 * SwfBudgetBlocks(1024, 1024) * 2 / 3);
}
