// The pages of a multi-page TIFF (a scan of a hundred colour pages, deflated, made by
// ImageMagick) in the thumbnail grid through the multi-image input: by name, every page becomes
// an image and only the pages shown are read, each in a read budget of its own, so a memory limit
// that a file's pages together pass many times over still shows all of them; a page that cannot
// be read shows as such and says which page it is, by name and from a stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "gridtest.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/io/iecodechooks.h"
#include "imaging/io/iemio.h"
#include "platform/rtl/streams.h"

namespace {

using gridtest::GridFixture;

constexpr int kPgPages = 100, kPgW = 310, kPgH = 438;  // A4 at 37.5 dots per inch

// The colour that marks page K (in a band across its top).
TIERGBPixel PgMark(int K) {
  return TIERGBPixel{static_cast<uint8_t>(40 + 2 * K), static_cast<uint8_t>(250 - 2 * K), static_cast<uint8_t>(K % 2 ? 200 : 30)};
}

bool PgNear(TIERGBPixel A, TIERGBPixel B) {
  return std::abs(A.r - B.r) <= 2 && std::abs(A.g - B.g) <= 2 && std::abs(A.b - B.b) <= 2;
}

// The scan: kPgPages pages, each text-like lines under a band of its page's colour; written by
// ImageMagick as one deflated TIFF.
std::string PgMakeScan(const gridtest::TTempFolder& Dir) {
  std::string list;
  for (int k = 0; k < kPgPages; ++k) {
    const std::string head = "P6\n" + std::to_string(kPgW) + " " + std::to_string(kPgH) + "\n255\n";
    std::vector<uint8_t> ppm(head.size() + size_t(kPgW) * kPgH * 3);
    std::copy(head.begin(), head.end(), ppm.begin());
    uint8_t* p = ppm.data() + head.size();
    const TIERGBPixel mark = PgMark(k);
    for (int y = 0; y < kPgH; ++y)
      for (int x = 0; x < kPgW; ++x, p += 3) {
        const uint8_t v = (y / 6) % 3 == 0 && (x / 9 + y / 6 + k) % 5 != 0 ? 20 : 245;
        p[0] = y < 60 ? mark.r : v;
        p[1] = y < 60 ? mark.g : v;
        p[2] = y < 60 ? mark.b : static_cast<uint8_t>(v - 10);
      }
    const std::string name = Dir.File("page" + std::to_string(k) + ".ppm");
    FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) return {};
    std::fwrite(ppm.data(), 1, ppm.size(), f);
    std::fclose(f);
    list += " '" + name + "'";
  }
  const std::string scan = Dir.File("scan.tif");
  if (std::system(("convert" + list + " -compress zip '" + scan + "' 2>/dev/null").c_str()) != 0) return {};
  return scan;
}

std::vector<uint8_t> PgRead(const std::string& Name) {
  std::vector<uint8_t> v;
  FILE* f = std::fopen(Name.c_str(), "rb");
  if (f == nullptr) return v;
  uint8_t buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) v.insert(v.end(), buf, buf + n);
  std::fclose(f);
  return v;
}

uint32_t PgLE32(const std::vector<uint8_t>& V, size_t At) {
  return V[At] | V[At + 1] << 8 | V[At + 2] << 16 | uint32_t(V[At + 3]) << 24;
}

// Page Index's width made 0 (a little-endian TIFF): the page cannot be read, the others can.
void PgDamagePage(std::vector<uint8_t>& Tiff, int Index) {
  uint32_t ifd = PgLE32(Tiff, 4);
  for (int k = 0; k < Index; ++k) {
    const uint32_t n = Tiff[ifd] | Tiff[ifd + 1] << 8;
    ifd = PgLE32(Tiff, ifd + 2 + 12 * n);
  }
  const uint32_t n = Tiff[ifd] | Tiff[ifd + 1] << 8;
  for (uint32_t e = 0; e < n; ++e) {
    const size_t at = ifd + 2 + 12 * e;
    if ((Tiff[at] | Tiff[at + 1] << 8) == 256) std::fill_n(Tiff.begin() + at + 8, 4, 0);
  }
}

// The TIFF pages the reader of the codec table decoded (parameter reads aside).
decltype(TIECodecs::TiffReadImage) PgCountedReader = nullptr;
int PgPagesDecoded = 0;
void PgCountingRead(TIEBitmap* B, TStream* S, int& Count, const TIEReadOptions& O, TIEMask*& M, TIEProgressRec& R,
                    TIOParamsVals& P) {
  if (!O.Preview) ++PgPagesDecoded;
  PgCountedReader(B, S, Count, O, M, R, P);
}

class GridPages : public GridFixture {
protected:
  // The scan is made once for the suite.
  static void SetUpTestSuite() {
    if (std::system("command -v convert >/dev/null 2>&1") != 0) return;
    Dir = new gridtest::TTempFolder;
    Scan = PgMakeScan(*Dir);
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  void SetUp() override {
    if (Dir == nullptr) GTEST_SKIP() << "ImageMagick is not installed";
    GridFixture::SetUp();
    ASSERT_FALSE(Scan.empty());
    Saved = IECodecs;
    PgCountedReader = IECodecs.TiffReadImage;
    IECodecs.TiffReadImage = &PgCountingRead;
    PgPagesDecoded = 0;
  }
  void TearDown() override {
    if (PgCountedReader != nullptr) IECodecs = Saved;
    PgCountedReader = nullptr;
    GridFixture::TearDown();
  }
  // The mark of image Idx's picture, fetched from the grid (read now when it is not yet).
  TIERGBPixel MarkOf(int Idx) {
    TIEBitmap* pic = Grid->GetImagePicture(Idx);
    const TIERGBPixel p = pic != nullptr && !pic->IsEmpty() ? pic->GetPixelAsRGB(pic->Width() / 2, 2) : TIERGBPixel{};
    Grid->ReleaseImagePicture(Idx);
    return p;
  }
  static inline gridtest::TTempFolder* Dir = nullptr;
  static inline std::string Scan;
  TIECodecs Saved;
};

// By name: a hundred images at once, none read; the first screen reads the pages it shows and
// no other; under a limit of 16 MB, which the hundred pages read together (0.4 MB each, 41 MB)
// pass, every page is still read when asked for, each its own.
TEST_F(GridPages, ByNameEveryPageIsAnImageAndOnlyThePagesShownAreRead) {
  const TReadBudget::TLimit limit(int64_t(16) << 20);
  Grid->SetStoreType(ietThumb);
  Grid->GetMIO()->LoadFromFileTIFF(Scan);
  ASSERT_EQ(Grid->GetImageCount(), kPgPages);
  EXPECT_FALSE(Grid->GetMIO()->Aborting.load());
  EXPECT_EQ(PgPagesDecoded, 0);
  PaintNow();
  int shown = 0;
  for (int i = 0; i < kPgPages; ++i)
    if (Grid->IsCellOnScreen(i)) ++shown;
  ASSERT_GT(shown, 0);
  ASSERT_LT(shown, kPgPages / 2);
  EXPECT_EQ(PgPagesDecoded, shown);
  for (int k : {61, 62, 99, 0}) {
    const int before = PgPagesDecoded;
    EXPECT_TRUE(PgNear(MarkOf(k), PgMark(k))) << "page " << k + 1;
    EXPECT_LE(PgPagesDecoded, before + 1) << "page " << k + 1;
  }
  for (int k = 0; k < kPgPages; ++k) EXPECT_EQ(Grid->GetMIO()->GetParams(k)->FileName, Scan);
}

// A page that cannot be read: by name, its image is the picture of a file that could not be
// read and its info text names it; the pages after it are read. From a stream, read at once, the
// same: all hundred images, the damaged page named.
TEST_F(GridPages, APageThatCannotBeReadIsNamedAndThePagesAfterItStay) {
  std::vector<uint8_t> bytes = PgRead(Scan);
  ASSERT_FALSE(bytes.empty());
  PgDamagePage(bytes, 61);
  const std::string damaged = Dir->File("damaged.tif");
  FILE* f = std::fopen(damaged.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);

  Grid->GetMIO()->LoadFromFileTIFF(damaged);
  ASSERT_EQ(Grid->GetImageCount(), kPgPages);
  EXPECT_TRUE(PgNear(MarkOf(60), PgMark(60)));
  EXPECT_FALSE(PgNear(MarkOf(61), PgMark(61)));
  EXPECT_EQ(Grid->GetImageInfoText(61)->Caption(), "Page 62 cannot be read");
  EXPECT_EQ(Grid->GetImageInfoText(60)->Caption(), "");
  EXPECT_TRUE(PgNear(MarkOf(62), PgMark(62)));
  EXPECT_TRUE(PgNear(MarkOf(99), PgMark(99)));

  Grid->Clear();
  TMemoryStream s;
  s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  s.SetPosition(0);
  Grid->GetMIO()->LoadFromStreamTIFF(&s);
  ASSERT_EQ(Grid->GetImageCount(), kPgPages);
  EXPECT_TRUE(Grid->GetMIO()->Aborting.load());  // not every page was read
  EXPECT_EQ(Grid->GetImageInfoText(61)->Caption(), "Page 62 of 100 cannot be read");
  EXPECT_TRUE(PgNear(MarkOf(61 - 1), PgMark(60)));
  EXPECT_TRUE(PgNear(MarkOf(62), PgMark(62)));
  EXPECT_TRUE(PgNear(MarkOf(99), PgMark(99)));
}

}  // namespace
