// The thumbnail grid decodes up to eight cells at once, each on a thread of its own, and all of
// them read within the process's one read budget. Eight TIFF files of 60 KB, each built as 48 MB
// of 24-bit pixels (a page turned upright is read whole and then fitted to its cell), decoded by
// the grid's threads with the memory limit at 128 MB: every
// picture comes out (each fits alone; the threads wait for the memory the others give back), the
// budget never holds more than the limit at once, and neither do the pictures the threads hold,
// counted in bytes as their storage is set up and freed. Eight budgets of their own held eight
// pictures, 384 MB, at once.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "imaging/codecs/iecodecs.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/views/iemview_internal.h"
#include "tests/support/flatpng.h"
#include "tests/support/tempfolder.h"

namespace {

// A flat picture of W x H in the colour of flatpng's pixels, as a TIFF of deflate strips of 64
// rows of 24-bit pixels whose orientation asks for a left-right flip: the grid reads a page it
// turns upright whole and then fits it (the pages it reads into their box, by strips, tiles or
// rows, would not build the picture at all).
std::string MViewBudgetFlatTiff(int W, int H) {
  constexpr int kRows = 64;
  std::vector<uint8_t> raw(size_t(W) * kRows * 3);
  for (size_t i = 0; i < raw.size(); i += 3)
    raw[i] = flatpng::kRed, raw[i + 1] = flatpng::kGreen, raw[i + 2] = flatpng::kBlue;
  uLongf zlen = compressBound(uLong(raw.size()));
  std::vector<uint8_t> z(zlen);
  compress2(z.data(), &zlen, raw.data(), uLong(raw.size()), 9);
  const uint32_t strips = uint32_t((H + kRows - 1) / kRows);  // H a multiple of kRows
  std::string s = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s += char((v >> (8 * i)) & 0xFF);
  };
  const uint32_t entries = 10, bits = 8 + 2 + entries * 12 + 4, offsets = bits + 6, counts = offsets + 4 * strips,
                 data = counts + 4 * strips;
  put(entries, 2);
  auto entry = [&](uint32_t Tag, uint32_t Type, uint32_t Count, uint32_t Value) {
    put(Tag, 2), put(Type, 2), put(Count, 4), put(Value, 4);
  };
  entry(256, 4, 1, uint32_t(W));
  entry(257, 4, 1, uint32_t(H));
  entry(258, 3, 3, bits);
  entry(259, 3, 1, 8);  // deflate
  entry(262, 3, 1, 2);  // RGB
  entry(273, 4, strips, offsets);
  entry(274, 3, 1, 2);  // orientation: flipped left to right
  entry(277, 3, 1, 3);
  entry(278, 4, 1, kRows);
  entry(279, 4, strips, counts);
  put(0, 4);
  put(8, 2), put(8, 2), put(8, 2);
  for (uint32_t i = 0; i < strips; ++i) put(data + i * uint32_t(zlen), 4);
  for (uint32_t i = 0; i < strips; ++i) put(uint32_t(zlen), 4);
  for (uint32_t i = 0; i < strips; ++i) s.append(reinterpret_cast<const char*>(z.data()), zlen);
  return s;
}

// The picture storage held while the threads decode, and the most held at once.
std::atomic<int64_t> gMViewBudgetStorage{0}, gMViewBudgetStoragePeak{0};
void MViewBudgetObserve(int64_t Bytes) {
  const int64_t now = gMViewBudgetStorage.fetch_add(Bytes) + Bytes;
  int64_t peak = gMViewBudgetStoragePeak.load();
  while (now > peak && !gMViewBudgetStoragePeak.compare_exchange_weak(peak, now)) {
  }
}

TEST(MViewBudget, TheDecodingThreadsShareOneMemoryLimit) {
  constexpr int kCells = 8, kSide = 4096;
  constexpr int64_t kLimit = int64_t(128) << 20;
  constexpr double kPicture = double(kSide) * kSide * 3;
  IEImagingStartup();
  {
    TTestFolder folder("orv_gridbudget_");
    ASSERT_TRUE(folder.Made());
    const std::string tiff = MViewBudgetFlatTiff(kSide, kSide);
    std::vector<int> records(kCells);
    std::vector<std::unique_ptr<TIEPrefetchBatch::TJob>> jobs;
    for (int i = 0; i < kCells; ++i) {
      const std::string name = folder / ("cell" + std::to_string(i) + ".tif");
      std::ofstream(name, std::ios::binary) << tiff;
      auto job = std::make_unique<TIEPrefetchBatch::TJob>();
      job->Record = reinterpret_cast<TIEImageInfo*>(&records[size_t(i)]);
      job->File = name;
      job->StoreType = ietThumb;
      job->ThumbWidth = job->ThumbHeight = 100;
      jobs.push_back(std::move(job));
    }
    const TIEReadBudget::TLimit limit(kLimit);
    ASSERT_GT(3 * kPicture, double(kLimit)) << "no more than two pictures fit at once";
    TIEReadBudget::ResetProcessPeak();
    const uint64_t waits = TIEReadBudget::Waits();
    gMViewBudgetStorage.store(0);
    gMViewBudgetStoragePeak.store(0);
    IEStorageObserver = &MViewBudgetObserve;
    {
      TIEPrefetchBatch batch(std::move(jobs), kCells);
      for (int& r : records) {
        SCOPED_TRACE("cell " + std::to_string(&r - records.data()));
        TIEPrefetchBatch::TJob* job = batch.Wait(reinterpret_cast<TIEImageInfo*>(&r));
        ASSERT_NE(job, nullptr);
        EXPECT_FALSE(job->Failed);
        ASSERT_NE(job->Fitted, nullptr);
        EXPECT_EQ(job->Fitted->Width(), 100);
        EXPECT_EQ(job->Fitted->Height(), 100);
        const TIERGBPixel p = job->Fitted->GetPixelAsRGB(50, 50);
        EXPECT_EQ(p, (TIERGBPixel{flatpng::kBlue, flatpng::kGreen, flatpng::kRed}));
      }
    }
    IEStorageObserver = nullptr;
    EXPECT_LE(TIEReadBudget::ProcessPeakBytes(), kLimit);
    EXPECT_GE(TIEReadBudget::ProcessPeakBytes(), kPicture);
    EXPECT_LE(gMViewBudgetStoragePeak.load(), kLimit) << "the pictures the threads held at once";
    EXPECT_EQ(TIEReadBudget::ProcessHeldBytes(), 0);
    // How often a thread waited depends on how the threads ran.
    std::printf("%llu waits\n", static_cast<unsigned long long>(TIEReadBudget::Waits() - waits));
  }
  IEImagingShutdown();
}

}  // namespace
