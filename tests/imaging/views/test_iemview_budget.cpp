// The thumbnail grid decodes up to eight cells at once, each on a thread of its own, and all of
// them read within the process's one read budget. Eight run-length TGA files of half a megabyte,
// each built as 48 MB of 24-bit pixels (a TGA is read whole and then fitted to its cell), decoded by the grid's threads with the memory limit at 128 MB: every
// picture comes out (each fits alone; the threads wait for the memory the others give back), the
// budget never holds more than the limit at once, and neither do the pictures the threads hold,
// counted in bytes as their storage is set up and freed. Eight budgets of their own held eight
// pictures, 384 MB, at once.
#include <gtest/gtest.h>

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

// A flat picture of W x H in the colour of flatpng's pixels, as a run-length TGA of 24-bit pixels
// stored from the top: runs of 128 pixels, none across a row's end.
std::string MViewBudgetFlatTga(int W, int H) {
  std::string s(18, '\0');
  s[2] = 10;  // run-length true colour
  s[12] = char(W & 0xFF);
  s[13] = char(W >> 8);
  s[14] = char(H & 0xFF);
  s[15] = char(H >> 8);
  s[16] = 24;
  s[17] = 0x20;  // the first row is the top
  const std::string run{char(0x80 | 127), char(flatpng::kBlue), char(flatpng::kGreen), char(flatpng::kRed)};
  for (int64_t n = int64_t(W) * H; n > 0; n -= 128) s += run;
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
    const std::string tga = MViewBudgetFlatTga(kSide, kSide);
    std::vector<int> records(kCells);
    std::vector<std::unique_ptr<TIEPrefetchBatch::TJob>> jobs;
    for (int i = 0; i < kCells; ++i) {
      const std::string name = folder / ("cell" + std::to_string(i) + ".tga");
      std::ofstream(name, std::ios::binary) << tga;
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
