// A load by file name opens and reads a small file once, also when its format is found by
// content first: the kernel's own account of the file's opens and reads (inotify) is counted
// around each route, and the pictures are those of the file. Large files are still read as files.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "imaging/codecs/iecodecs.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iestreams.h"
#include "imaging/io/ieinit.h"
#include "imaging/io/imageryio.h"
#include "iotestcodecs.h"
#include "tests/support/fileaccess.h"

using namespace iotest;

namespace {

class OpenOnce : public ::testing::Test {
protected:
  void SetUp() override {
    IERegisterCodecs();
    IELibraryStartup();
  }
  void TearDown() override { IELibraryShutdown(); }
  TTempDir Dir;
};

}  // namespace

TEST_F(OpenOnce, SmallFilesAreOpenedAndReadOnceOnEveryRoute) {
  TIEBitmap picture;
  MakePattern(&picture, 24, 16, 3);
  struct TFormat {
    const char* Name;
    std::function<void(TImageryIO&, const std::string&)> Save;
  } const formats[] = {
      {"icon.png", [](TImageryIO& IO, const std::string& F) { IO.SaveToFilePNG(F); }},
      {"icon.bmp", [](TImageryIO& IO, const std::string& F) { IO.SaveToFileBMP(F); }},
      {"icon.jpg", [](TImageryIO& IO, const std::string& F) { IO.SaveToFileJpeg(F); }},
      {"icon.tif", [](TImageryIO& IO, const std::string& F) { IO.SaveToFileTIFF(F); }},
  };
  struct TRoute {
    const char* Name;
    std::function<void(TImageryIO&, const std::string&)> Load;
  } const routes[] = {
      {"by content", [](TImageryIO& IO, const std::string& F) { IO.LoadFromFileAuto(F); }},
      {"by extension", [](TImageryIO& IO, const std::string& F) { IO.LoadFromFile(F); }},
      {"parameters", [](TImageryIO& IO, const std::string& F) { IO.ParamsFromFile(F); }},
  };
  for (const TFormat& f : formats) {
    const std::string file = Dir / f.Name;
    {
      TImageryIO out(nullptr);
      out.IEBitmap()->Assign(&picture);
      f.Save(out, file);
      ASSERT_FALSE(out.Aborting.load()) << f.Name;
    }
    for (const TRoute& r : routes) {
      SCOPED_TRACE(std::string(f.Name) + " " + r.Name);
      TImageryIO io(nullptr);
      const TFileAccessCount n = CountFileAccess(file, [&] { r.Load(io, file); });
      ASSERT_TRUE(n.Watched);
      EXPECT_FALSE(io.Aborting.load());
      EXPECT_EQ(n.Opens, 1);
      EXPECT_EQ(n.Reads, 1);
      EXPECT_EQ(io.Params->Width, 24);
      EXPECT_EQ(io.Params->Height, 16);
    }
  }
}

// A file past the whole-read size is read from the file as it was, and loads the same picture.
TEST_F(OpenOnce, LargeFilesStillLoadFromTheFile) {
  TIEBitmap picture;
  MakePattern(&picture, 700, 600, 9);  // 1.26 MB as BMP: past the whole-read size
  const std::string file = Dir / "large.bmp";
  {
    TImageryIO out(nullptr);
    out.IEBitmap()->Assign(&picture);
    out.SaveToFileBMP(file);
  }
  auto s = IEOpenFileForReading(file, fmOpenRead);
  ASSERT_GT(s->Size(), kIEWholeReadBytes);
  EXPECT_EQ(dynamic_cast<TMemoryStream*>(s.get()), nullptr);
  s.reset();
  TImageryIO io(nullptr);
  const TFileAccessCount n = CountFileAccess(file, [&] { io.LoadFromFileAuto(file); });
  EXPECT_EQ(n.Opens, 1);
  ASSERT_FALSE(io.Aborting.load());
  ASSERT_EQ(io.IEBitmap()->Width(), 700);
  int wrong = 0;
  for (int y = 0; y < 600; y += 7)
    for (int x = 0; x < 700; x += 5) {
      const TIERGBPixel a = io.IEBitmap()->GetPixelAsRGB(x, y), b = picture.GetPixelAsRGB(x, y);
      wrong += a.r != b.r || a.g != b.g || a.b != b.b;
    }
  EXPECT_EQ(wrong, 0);
}
