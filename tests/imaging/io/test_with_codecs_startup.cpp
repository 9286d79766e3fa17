// The imaging library starts on first use: a program that never called IEImagingStartup loads and
// saves on every route of the IO component as one that did. Each route runs in a process of its
// own (this program started again for the case), in which nothing of the library was started
// before the route's IO component was made.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/codecs/iecodecs.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iestreams.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieinit.h"
#include "imaging/io/imageryio.h"
#include "iotestcodecs.h"
#include "tests/support/rerun.h"

using namespace iotest;

namespace {

constexpr const char* kStartupRoute = "ORVANTA_STARTUP_ROUTE";
constexpr const char* kStartupFolder = "ORVANTA_STARTUP_FOLDER";
constexpr int kStartupW = 24, kStartupH = 16;

// The picture every route loads or saves.
void StartupPicture(TIEBitmap* B) { MakePattern(B, kStartupW, kStartupH, 3); }

// Whether B is the picture: equal, or (a lossy coding) of its size and close to it on average.
bool StartupSamePicture(TIEBitmap* B, bool Exact) {
  TIEBitmap want;
  StartupPicture(&want);
  if (B->Width() != kStartupW || B->Height() != kStartupH) return false;
  B->SetPixelFormat(ie24RGB);
  int64_t off = 0;
  for (int y = 0; y < kStartupH; ++y)
    for (int x = 0; x < kStartupW * 3; ++x) off += std::abs(int(B->Scanline(y)[x]) - int(want.Scanline(y)[x]));
  return Exact ? off == 0 : off <= int64_t(12) * kStartupW * kStartupH * 3;
}

// One route of the IO component: what it does in a process that never started the library, and
// whether its picture came through.
struct TStartupRoute {
  const char* Name;
  std::function<bool(const std::string& Folder)> Run;
};

const std::vector<TStartupRoute>& StartupRoutes() {
  static const std::vector<TStartupRoute> routes = {
      {"LoadFromFile",
       [](const std::string& F) {
         TImageryIO io(nullptr);
         io.LoadFromFile(F + "/picture.png");
         return !io.Aborting.load() && StartupSamePicture(io.IEBitmap(), true);
       }},
      {"LoadFromFileAuto",
       [](const std::string& F) {
         TImageryIO io(nullptr);
         io.LoadFromFileAuto(F + "/picture.png");
         return !io.Aborting.load() && StartupSamePicture(io.IEBitmap(), true);
       }},
      {"LoadFromFileFormat JPEG",
       [](const std::string& F) {
         TImageryIO io(nullptr);
         io.LoadFromFileFormat(F + "/picture.jpg", ioJPEG);
         return !io.Aborting.load() && StartupSamePicture(io.IEBitmap(), false);
       }},
      {"LoadFromStream",
       [](const std::string& F) {
         const std::vector<uint8_t> bytes = ReadAll(F + "/picture.png");
         TIEMemStream ms(bytes.data(), static_cast<int64_t>(bytes.size()));
         TImageryIO io(nullptr);
         io.LoadFromStream(&ms);
         return !io.Aborting.load() && StartupSamePicture(io.IEBitmap(), true);
       }},
      {"LoadFromBuffer",
       [](const std::string& F) {
         const std::vector<uint8_t> bytes = ReadAll(F + "/picture.png");
         TImageryIO io(nullptr);
         io.LoadFromBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), 0);
         return !io.Aborting.load() && StartupSamePicture(io.IEBitmap(), true);
       }},
      {"SaveToFile PNG",
       [](const std::string& F) {
         TImageryIO io(nullptr);
         StartupPicture(io.IEBitmap());
         io.SaveToFile(F + "/saved.png");
         TImageryIO back(nullptr);
         back.LoadFromFile(F + "/saved.png");
         return !io.Aborting.load() && !back.Aborting.load() && StartupSamePicture(back.IEBitmap(), true);
       }},
      {"SaveToFile BMP",
       [](const std::string& F) {
         TImageryIO io(nullptr);
         StartupPicture(io.IEBitmap());
         io.SaveToFile(F + "/saved.bmp");
         TImageryIO back(nullptr);
         back.LoadFromFile(F + "/saved.bmp");
         return !io.Aborting.load() && !back.Aborting.load() && StartupSamePicture(back.IEBitmap(), true);
       }},
  };
  return routes;
}

}  // namespace

TEST(LibraryStartsOnFirstUse, EveryRouteInAProcessThatNeverStartedIt) {
  if (const char* route = std::getenv(kStartupRoute)) {
    // The child: nothing of the library has run yet.
    ASSERT_EQ(IELibraryRefCount(), 0);
    const TStartupRoute& r = StartupRoutes().at(size_t(std::atoi(route)));
    EXPECT_TRUE(r.Run(std::getenv(kStartupFolder))) << r.Name;
    EXPECT_EQ(IELibraryRefCount(), 1) << "started once, by the first IO component";
    return;
  }
  TTempDir dir;
  {
    // The files the routes load, written by a library started as a program starts it.
    IEImagingStartup();
    TImageryIO io(nullptr);
    StartupPicture(io.IEBitmap());
    io.SaveToFile(dir / "picture.png");
    io.SaveToFile(dir / "picture.jpg");
    ASSERT_FALSE(io.Aborting.load());
    IEImagingShutdown();
  }
  for (size_t i = 0; i < StartupRoutes().size(); ++i) {
    SCOPED_TRACE(StartupRoutes()[i].Name);
    setenv(kStartupFolder, dir.Path.c_str(), 1);
    const std::string output = dir / ("route" + std::to_string(i) + ".txt");
    const pid_t child = StartThisCaseAgain(kStartupRoute, std::to_string(i), dir.Path, output);
    unsetenv(kStartupFolder);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << std::string(
        std::istreambuf_iterator<char>(std::ifstream(output).rdbuf()), std::istreambuf_iterator<char>());
  }
}
