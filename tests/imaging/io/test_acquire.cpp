// Acquisition through the scanner library's virtual test scanner, configured in a folder of the
// test program's own (sanetest.h):
// the device list and its change events, settings mapped onto the device's options, pages into
// the IO component's target with progress, an abort half way, and errors.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/io/ieacquire.h"
#include "imaging/io/iesane.h"
#include "imaging/io/imageryio.h"
#include "iotestcodecs.h"
#include "sanetest.h"

using namespace iotest;

// The test backend's page buffer left behind by a cancelled scan (see sanetest.h).
extern "C" const char* __lsan_default_suppressions() { return "leak:libsane-test.so\n"; }

namespace {

// The test scanner's default page: 80 x 100 mm.
constexpr double kPageWmm = 80, kPageHmm = 100;
int PixelsOf(double Mm, double Dpi) { return static_cast<int>(Mm / 25.4 * Dpi); }

class Acquire : public ::testing::Test {
protected:
  void SetUp() override { Configure(2, ""); }
  void Configure(int Devices, const std::string& Extra, bool WithBackend = true) {
    ConfigureTestScanner(Devices, Extra, WithBackend);
  }
};

const uint8_t* Pixel(TIEBitmap& B, int X, int Y) { return B.Scanline(Y) + 3 * X; }

// Blue, green, red of a pixel of the test scanner's colour pattern as our bitmaps hold them.
void ExpectColour(TIEBitmap& B, int X, int Y, uint8_t R, uint8_t G, uint8_t Bl) {
  const uint8_t* p = Pixel(B, X, Y);
  EXPECT_EQ(p[2], R) << X << "," << Y;
  EXPECT_EQ(p[1], G) << X << "," << Y;
  EXPECT_EQ(p[0], Bl) << X << "," << Y;
}

// Whether a library whose path holds Name is mapped into this process.
bool Mapped(const char* Name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(Name) != std::string::npos) return true;
  return false;
}

// Taken while the program starts, before any test runs: whether it came with the scanner library.
const bool kScannerLibraryAtStart = Mapped("/libsane.so");

}  // namespace

// The scanner library (and what it stands on) is not loaded with the program, only at the first
// scanner session, which then finds the devices.
TEST_F(Acquire, ScannerLibraryComesWithTheFirstSessionOnly) {
  EXPECT_FALSE(kScannerLibraryAtStart);
  const std::vector<TIESaneDevice> devices = IESaneDevices();
  EXPECT_TRUE(Mapped("/libsane.so"));
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].Name, "test:0");
}

TEST_F(Acquire, DevicesOfTheTestBackendAndTheirChanges) {
  TIEWia wia(nullptr);
  std::vector<uint8_t> events;
  wia.OnItemsChanged = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &wia);
    events.push_back(wia.LastEvent);
  };
  wia.FillListWithDevices();
  ASSERT_EQ(wia.DevicesInfoCount(), 2);
  EXPECT_EQ(wia.DevicesInfo(0)->ID, "test:0");
  EXPECT_EQ(wia.DevicesInfo(1)->ID, "test:1");
  EXPECT_EQ(wia.DevicesInfo(0)->Manufacturer, "Noname");
  EXPECT_EQ(wia.DevicesInfo(0)->DeviceType, "virtual device");
  EXPECT_EQ(wia.DevicesInfo(2), nullptr);
  EXPECT_TRUE(events.empty());  // the first reading is no change

  struct {
    int Devices;
    uint8_t Event;
  } const steps[] = {{2, ieweNone}, {3, ieweItemCreated}, {1, ieweItemDeleted}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.Devices);
    events.clear();
    Configure(s.Devices, "");
    wia.FillListWithDevices();
    EXPECT_EQ(wia.DevicesInfoCount(), s.Devices);
    if (s.Event == ieweNone) {
      EXPECT_TRUE(events.empty());
    } else {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0], s.Event);
    }
  }
  // The event identifiers map to their codes; others do nothing.
  TWiaEventCallBack cb(&wia);
  events.clear();
  EXPECT_EQ(cb.ImageEventCallback(IEWiaEventTreeUpdated), 0);
  EXPECT_EQ(cb.ImageEventCallback("{00000000-0000-0000-0000-000000000000}"), 0);
  EXPECT_EQ(events, std::vector<uint8_t>{ieweTreeUpdated});
  wia.ClearDevicesInfo();
  EXPECT_EQ(wia.DevicesInfoCount(), 0);
}

TEST_F(Acquire, ColourPageReachesTheTargetWithItsParameters) {
  TImageryIO io(nullptr);
  std::vector<int> progress;
  int acquired = 0, finishes = 0;
  io.OnProgress = [&](TObject*, int Per) { progress.push_back(Per); };
  io.OnAcquireBitmap = [&](TObject*, TIEBitmap* B, bool& Handled) {
    ++acquired;
    EXPECT_EQ(B->Width(), PixelsOf(kPageWmm, 50));
    Handled = false;
  };
  io.OnFinishWork = [&](TObject*) { ++finishes; };
  ASSERT_TRUE(io.Acquire()) << io.GetWIAParams()->LastError();
  EXPECT_FALSE(io.Aborting.load());
  EXPECT_FALSE(io.IsAcquiring());
  EXPECT_EQ(acquired, 1);
  EXPECT_EQ(finishes, 1);
  TIEBitmap& b = *io.IEBitmap();
  ASSERT_EQ(b.Width(), PixelsOf(kPageWmm, 50));
  ASSERT_EQ(b.Height(), PixelsOf(kPageHmm, 50));
  ASSERT_EQ(b.PixelFormat(), ie24RGB);
  // The pattern: cells of 4 x 4 pixels in grey grid lines, rows of red, green and blue cells,
  // each row starting at full strength on the left.
  ExpectColour(b, 0, 0, 85, 85, 85);
  ExpectColour(b, 2, 7, 255, 0, 0);
  ExpectColour(b, 2, 17, 0, 255, 0);
  ExpectColour(b, 2, 27, 0, 0, 255);
  EXPECT_LT(Pixel(b, 42, 7)[2], 255);  // the rows fade to the right
  EXPECT_GT(Pixel(b, 42, 7)[2], 200);
  EXPECT_EQ(Pixel(b, 42, 7)[1], 0);
  EXPECT_EQ(io.Params->Width, b.Width());
  EXPECT_EQ(io.Params->Height, b.Height());
  EXPECT_EQ(io.Params->SamplesPerPixel, 3);
  EXPECT_EQ(io.Params->BitsPerSample, 8);
  EXPECT_EQ(io.Params->DpiX, 50);
  EXPECT_EQ(io.Params->DpiY, 50);
  // Progress rose step by step to 100 (the finish adds one more 100).
  ASSERT_GE(progress.size(), 4u);
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i], progress[i - 1]);
  EXPECT_LT(progress.front(), 50);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(io.TWainParams->Manufacturer, "Noname");
}

// Settings mapped onto the device's options, and pages the device sends in other shapes.
TEST_F(Acquire, SettingsAndPageShapes) {
  struct TProbe {
    int X, Y;
    uint8_t R, G, B;
  };
  // The 8-bit pattern's grey grid line and its first red, green and blue cells.
  const std::vector<TProbe> pattern8 = {{0, 0, 85, 85, 85}, {2, 7, 255, 0, 0}, {2, 17, 0, 255, 0}, {2, 27, 0, 0, 255}};
  struct TCase {
    const char* Name;
    int32_t PixelType, BitDepth;
    double Dpi;
    const char* Config;  // more lines of the test scanner's configuration
    TIEPixelFormat Format;
    int BitsPerSample, SamplesPerPixel;
    bool KnownLength;
    std::vector<TProbe> Probes;
  } const cases[] = {
      {"grey", ieptGray, 8, 50, "", ie8g, 8, 1, true, {}},
      {"grey 16-bit", ieptGray, 16, 50, "", ie8g, 8, 1, true, {}},
      {"black and white", ieptBW, 8, 50, "", ie1g, 1, 1, true, {}},
      {"colour", ieptRGB, 8, 50, "", ie24RGB, 8, 3, true, pattern8},
      // The 16-bit pattern differs: a grid line where the 8-bit one has red, a cell of red 0x2600.
      {"colour 16-bit", ieptRGB, 16, 50, "", ie24RGB, 8, 3, true, {{2, 7, 85, 85, 85}, {42, 4, 0x26, 0, 0}}},
      {"colour at 100 dpi", ieptRGB, 8, 100, "", ie24RGB, 8, 3, true, {}},
      {"colour in three passes", ieptRGB, 8, 50, "three-pass true\n", ie24RGB, 8, 3, true, pattern8},
      {"hand scanner of unknown length", ieptRGB, 8, 50, "hand-scanner true\n", ie24RGB, 8, 3, false, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Configure(2, c.Config);
    TImageryIO io(nullptr);
    io.TWainParams->PixelType.CurrentValue = c.PixelType;
    io.TWainParams->BitDepth.CurrentValue = c.BitDepth;
    io.TWainParams->XResolution.CurrentValue = c.Dpi;
    ASSERT_TRUE(io.Acquire()) << io.GetWIAParams()->LastError();
    TIEBitmap& b = *io.IEBitmap();
    EXPECT_EQ(b.PixelFormat(), c.Format);
    EXPECT_EQ(io.Params->BitsPerSample, c.BitsPerSample);
    EXPECT_EQ(io.Params->SamplesPerPixel, c.SamplesPerPixel);
    EXPECT_EQ(io.Params->DpiX, static_cast<int>(c.Dpi));
    if (c.KnownLength) {
      EXPECT_EQ(b.Width(), PixelsOf(kPageWmm, c.Dpi));
      EXPECT_EQ(b.Height(), PixelsOf(kPageHmm, c.Dpi));
    } else {
      EXPECT_GT(b.Height(), 0);  // as long as the scanner sent
    }
    for (const TProbe& p : c.Probes) ExpectColour(b, p.X, p.Y, p.R, p.G, p.B);
  }
}

TEST_F(Acquire, FrameInInchesAndWhatTheDeviceOffers) {
  TImageryIO io(nullptr);
  TIETWainParams& t = *io.TWainParams;
  t.XResolution.CurrentValue = 50;
  t.AcquireFrameEnabled = true;
  t.AcquireFrameLeft = 0.5;
  t.AcquireFrameTop = 0.5;
  t.AcquireFrameRight = 2.5;
  t.AcquireFrameBottom = 1.5;
  ASSERT_TRUE(io.Acquire()) << io.GetWIAParams()->LastError();
  // 2 x 1 inches at 50 dpi (the device keeps its frame in whole millimetres).
  EXPECT_NEAR(io.IEBitmap()->Width(), 100, 2);
  EXPECT_NEAR(io.IEBitmap()->Height(), 50, 2);

  ASSERT_TRUE(io.GetWIAParams()->ReadCapabilities(&t));
  EXPECT_EQ(t.XResolution.RangeMin, 1);
  EXPECT_EQ(t.XResolution.RangeMax, 1200);
  EXPECT_EQ(t.XResolution.CurrentValue, 50);
  ASSERT_EQ(t.BitDepth.Count, 3);
  EXPECT_EQ(t.BitDepth.Get(0), 1);
  EXPECT_EQ(t.BitDepth.Get(2), 16);
  ASSERT_EQ(t.PixelType.Count, 3);
  EXPECT_EQ(t.PixelType.Get(0), ieptBW);
  EXPECT_EQ(t.PixelType.Get(2), ieptRGB);
  EXPECT_EQ(t.Brightness.Count, 0);  // no such option on this device
}

TEST_F(Acquire, AbortHalfWayLeavesTheTarget) {
  TImageryIO io(nullptr);
  MakePattern(io.IEBitmap(), 10, 8, 3);
  int acquired = 0, finishes = 0, maxPer = 0;
  io.OnProgress = [&](TObject*, int Per) {
    if (Per < 100) maxPer = std::max(maxPer, Per);
    if (Per >= 50) io.Aborting = true;
  };
  io.OnAcquireBitmap = [&](TObject*, TIEBitmap*, bool&) { ++acquired; };
  io.OnFinishWork = [&](TObject*) { ++finishes; };
  EXPECT_FALSE(io.Acquire());
  EXPECT_TRUE(io.Aborting.load());
  EXPECT_EQ(acquired, 0);
  EXPECT_EQ(finishes, 1);
  EXPECT_GE(maxPer, 50);
  EXPECT_LT(maxPer, 100);
  EXPECT_EQ(io.IEBitmap()->Width(), 10);
  EXPECT_EQ(io.IEBitmap()->Height(), 8);
  EXPECT_FALSE(io.GetWIAParams()->LastError().empty());
  // The device is free again: the next scan works.
  io.OnProgress = nullptr;
  io.Aborting = false;
  EXPECT_TRUE(io.Acquire());
  EXPECT_EQ(io.IEBitmap()->Width(), PixelsOf(kPageWmm, 50));
}

TEST_F(Acquire, HandledPagesAndMissingDevices) {
  {
    TImageryIO io(nullptr);
    MakePattern(io.IEBitmap(), 10, 8, 3);
    io.OnAcquireBitmap = [&](TObject*, TIEBitmap*, bool& Handled) { Handled = true; };
    EXPECT_TRUE(io.Acquire());
    EXPECT_EQ(io.IEBitmap()->Width(), 10);  // the handler took the page
  }
  {
    TImageryIO io(nullptr);
    io.TWainParams->SelectedSourceName = "test:7";
    EXPECT_FALSE(io.Acquire());
    EXPECT_TRUE(io.Aborting.load());
    EXPECT_NE(io.GetWIAParams()->LastError().find("test:7"), std::string::npos);
  }
  {
    Configure(2, "", false);
    TImageryIO io(nullptr);
    EXPECT_FALSE(io.Acquire());
    EXPECT_TRUE(io.Aborting.load());
    EXPECT_EQ(io.GetWIAParams()->DevicesInfoCount(), 0);
  }
}

TEST_F(Acquire, SettingsDefaultsAndPrintPreviewParameters) {
  TImageryIO io(nullptr);
  TIETWainParams& t = *io.TWainParams;
  EXPECT_EQ(t.Owner(), &io);
  EXPECT_DOUBLE_EQ(t.Gamma, 2.2);
  EXPECT_FALSE(t.FeederEnabled);
  EXPECT_FALSE(t.AutoFeed);
  EXPECT_FALSE(t.AcquireMultiple);
  t.Gamma = 1;
  t.XResolution.Add(300);
  t.ProductName = "x";
  t.SetDefaults();
  EXPECT_DOUBLE_EQ(t.Gamma, 2.2);
  EXPECT_EQ(t.XResolution.Count, 0);
  EXPECT_TRUE(t.ProductName.empty());
  EXPECT_EQ(t.PixelType.CurrentValue, ieptRGB);

  const TIOPrintPreviewParams& p = *io.PrintPreviewParams;
  EXPECT_DOUBLE_EQ(p.MarginLeft, 1.0);
  EXPECT_DOUBLE_EQ(p.MarginBottom, 1.0);
  EXPECT_EQ(p.Position, 4);
  EXPECT_EQ(p.Size, 1);
  EXPECT_DOUBLE_EQ(p.Width, -1.0);
  EXPECT_DOUBLE_EQ(p.Height, -1.0);
  EXPECT_DOUBLE_EQ(p.Gamma, 1.0);
  EXPECT_EQ(io.GetWIAParams(), io.GetWIAParams());
  EXPECT_EQ(io.GetWIAParams()->ParentControl, &io);
}

// The DPI adjustment of an acquired page works from the page's own resolution, never from what
// the parameter set held before.
TEST_F(Acquire, DpiAdjustmentUsesThePagesResolution) {
  TImageryIO io(nullptr);
  io.Params->SetDpiX(300);
  io.Params->SetDpiY(150);
  io.AutoAdjustDPI = true;
  ASSERT_TRUE(io.Acquire()) << io.GetWIAParams()->LastError();
  EXPECT_EQ(io.IEBitmap()->Width(), PixelsOf(kPageWmm, 50));
  EXPECT_EQ(io.IEBitmap()->Height(), PixelsOf(kPageHmm, 50));
  EXPECT_EQ(io.Params->DpiX, 50);
  EXPECT_EQ(io.Params->DpiY, 50);
  EXPECT_EQ(io.Params->Width, PixelsOf(kPageWmm, 50));
}

// The test backend's reader thread asks for asynchronous cancellation and is cancelled at the end
// of every page (and at an abort). Stopped inside malloc it kept its arena's lock, and its own
// exit then waited for that lock for ever, so the scan hung in the library's read (seen after the
// media suites had run in the same process). Such requests are taken as deferred: the library
// binds to the program's definition, the thread's cancellation stays deferred, and every page,
// whole or aborted, goes through it.
TEST_F(Acquire, ReaderThreadsAreCancelledOnlyWhereTheyMayStop) {
  void* bound = ::dlsym(RTLD_DEFAULT, "pthread_setcanceltype");
  ASSERT_EQ(bound, reinterpret_cast<void*>(&pthread_setcanceltype));
  int asked = -1, held = -1;
  std::thread([&] {
    auto set = reinterpret_cast<int (*)(int, int*)>(bound);
    asked = set(PTHREAD_CANCEL_ASYNCHRONOUS, &held);
    set(PTHREAD_CANCEL_DEFERRED, &held);
  }).join();
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(held, PTHREAD_CANCEL_DEFERRED);

  TImageryIO io(nullptr);
  for (int page = 0; page < 3; ++page) {
    const int before = IESaneDeferredCancelRequests();
    io.Aborting = false;
    io.OnProgress = nullptr;
    EXPECT_TRUE(io.Acquire()) << page;
    EXPECT_GT(IESaneDeferredCancelRequests(), before) << page;
  }
  const int before = IESaneDeferredCancelRequests();
  io.OnProgress = [&](TObject*, int Per) {
    if (Per >= 30) io.Aborting = true;
  };
  EXPECT_FALSE(io.Acquire());
  EXPECT_GT(IESaneDeferredCancelRequests(), before);
}
