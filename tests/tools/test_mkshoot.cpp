// mkshoot: the sample shoot folder of generated photos with their EXIF data.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "imaging/codecs/iecodecs.h"
#include "imaging/core/iebitmap.h"
#include "imaging/io/ieparams.h"
#include "imaging/io/imageryio.h"
#include "tests/support/tempfolder.h"

namespace {

// Without the environment variable, a test at /b/tests/tools/t leads to /b/tools/mkshoot.
std::string Tool() {
  std::string build;
  if (const char* b = std::getenv("ORVANTA_BINARY_DIR")) {
    build = b;
  } else {
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    build = (exe.parent_path() / "../..").lexically_normal().string();
  }
  return build + "/tools/mkshoot";
}

// One run of mkshoot serves all the tests, which only read Shoot. Further output goes beside it
// under Root, since another entry in Shoot would break the count of six.
class MkShoot : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    IEImagingStartup();
    Folder = std::make_unique<TTestFolder>("orv_mkshoot_");
    ASSERT_TRUE(Folder->Made());
    Root = Folder->Path();
    Shoot = Root + "/80013578-John";
    // The arguments are the folder, the number of photos and the longer side in pixels. Nothing
    // here creates Shoot, so the tool has to.
    ASSERT_EQ(std::system((Tool() + " " + Shoot + " 6 300").c_str()), 0);
  }
  static void TearDownTestSuite() {
    Folder.reset();
    IEImagingShutdown();
  }
  static std::string Bytes(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static std::unique_ptr<TTestFolder> Folder;
  static std::string Root, Shoot;
};
std::unique_ptr<TTestFolder> MkShoot::Folder;
std::string MkShoot::Root, MkShoot::Shoot;

}  // namespace

TEST_F(MkShoot, WritesNumberedPhotosWideAndTall) {
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(Shoot)) {
    (void)e;
    // Any entry counts, a subfolder or a leftover temporary file too.
    ++files;
  }
  EXPECT_EQ(files, 6);  // nothing else is left in the folder
  for (int i = 1; i <= 6; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/IMG_%04d.JPG", i);
    TImageryIO io(nullptr);
    io.LoadFromFile(Shoot + name);
    ASSERT_FALSE(io.Aborting.load()) << name;
    EXPECT_EQ(io.Params->FileType, 3) << name;  // JPEG
    // Photos 3 and 6 are 200 x 300, the other four 300 x 200; the longer side is 300 either way.
    const bool tall = i % 3 == 0;
    EXPECT_EQ(io.IEBitmap()->Width(), tall ? 200 : 300) << name;
    EXPECT_EQ(io.IEBitmap()->Height(), tall ? 300 : 200) << name;
  }
}

TEST_F(MkShoot, PhotosCarryCameraData) {
  TImageryIO io(nullptr);
  io.LoadFromFile(Shoot + "/IMG_0003.JPG");
  const TIOParamsVals* p = io.Params;
  EXPECT_TRUE(p->EXIF_HasEXIFData);
  EXPECT_EQ(p->EXIF_Make, "Orvanta");
  EXPECT_EQ(p->EXIF_Model, "Sample Camera");
  EXPECT_EQ(p->EXIF_DateTimeOriginal, "2024:05:18 09:21:39");
  EXPECT_DOUBLE_EQ(p->EXIF_FNumber, 2.8);
  EXPECT_EQ(p->EXIF_ISOSpeedRatings[0], 200);
  // 1 means the pixels are stored upright, so this tall photo needs no turning when shown.
  EXPECT_EQ(p->EXIF_Orientation, 1);
  EXPECT_FALSE(p->EXIF_ImageDescription.empty());
  ASSERT_NE(p->EXIF_Bitmap, nullptr);
  // The photo itself is 300 high, so this is a separate, smaller picture carried in the EXIF data.
  EXPECT_EQ(p->EXIF_Bitmap->Height(), 160);
}

TEST_F(MkShoot, PicturesAreSmoothScenesNotNoise) {
  for (const char* name : {"/IMG_0001.JPG", "/IMG_0003.JPG"}) {
    TImageryIO io(nullptr);
    io.LoadFromFile(Shoot + name);
    TIEBitmap* b = io.IEBitmap();
    // Neighbouring pixels differ little on average, and the picture is not one flat colour.
    double step = 0, lo = 255, hi = 0;
    int n = 0;
    for (int y = 0; y < b->Height(); y += 3) {
      auto* row = static_cast<TIERGBPixel*>(b->GetScanline(y));
      // Starts at 1 because each pixel is compared with its left neighbour: a row of 300 gives 299
      // pairs.
      for (int x = 1; x < b->Width(); ++x, ++n) {
        step += std::abs(row[x].g - row[x - 1].g);
        lo = std::min<double>(lo, row[x].g);
        hi = std::max<double>(hi, row[x].g);
      }
    }
    // Uniform random values would differ by about 85 on average. A flat picture would pass here
    // with 0, which is why the range is checked next.
    EXPECT_LT(step / n, 6.0) << name;
    EXPECT_GT(hi - lo, 60) << name;
  }
}

TEST_F(MkShoot, SameNumberSamePhoto) {
  const std::string again = Root + "/again";
  // Two photos instead of six: photo 2 must depend on its own number, not on how many are made.
  ASSERT_EQ(std::system((Tool() + " " + again + " 2 300").c_str()), 0);
  EXPECT_EQ(Bytes(again + "/IMG_0002.JPG"), Bytes(Shoot + "/IMG_0002.JPG"));
  EXPECT_NE(Bytes(Shoot + "/IMG_0001.JPG"), Bytes(Shoot + "/IMG_0002.JPG"));
  // A count of 0 must be refused, and so must a call without arguments.
  EXPECT_NE(std::system((Tool() + " " + Root + "/bad 0 2>/dev/null").c_str()), 0);
  EXPECT_NE(std::system((Tool() + " 2>/dev/null").c_str()), 0);
}
