// A large shoot in the main window, and the viewer's walk, each beside djpeg in the same run.
//
// The shoot: ORVANTA_BENCH_SHOOT_COUNT photos (2,000 by default) made as tools/mkshoot makes them,
// 6000 x 4000 (every third upright) with their EXIF thumbnails. They are made once (by a few
// threads; minutes) into $ORVANTA_BENCH_SHOOT, by default $TMPDIR/orv_bench_shoot (/tmp without
// TMPDIR), and kept for later runs; each run links the first N into a fresh shoot folder
// "80013578-John" so the catalog starts empty.
//
// - MainWindowShoot: the main window (with its skin engine, on the headless display's
//   1920 x 1080 screen) opens the folder as the folder tree's change does; then Page_Down on the
//   grid until the last photo. Every step is timed until each thumbnail on screen is loaded and
//   drawn. Side by side, before or after each step in turn, the reference decodes the same photos
//   with `djpeg -scale 1/8` as separate processes, as many at once as the machine has cores.
//   Counters: first screen and page times (wall ms, and the program's CPU ms), the reference's
//   wall and CPU ms, their ratios, the resident memory after the first screen and at the end,
//   and the longest time one message took to be handled (the longest the window could not answer
//   input). After the last page: Home and End every 20 ms while screens load, then a burst of
//   ten wheel clicks (their longest message apart: jump_msg_ms, jump_msg_cpu_ms).
//   ORVANTA_BENCH_TRACE_MS=<ms> prints each message that took at least that much CPU time.
// - ViewerWalk: the full-screen viewer opened on the first photo walks with Space through
//   ORVANTA_BENCH_WALK photos (24 by default); each step beside `djpeg` of the same photo at full
//   size (one process). Counters: wall and CPU ms per photo on both sides, and their ratio.
//
// Release build only (-DCMAKE_BUILD_TYPE=Release -DORVANTA_TESTS=OFF -DORVANTA_BENCH=ON). djpeg
// comes with Debian's libjpeg-turbo-progs.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/formnewmax.h"
#include "app/maincontrols.h"
#include "app/seemain.h"
#include "app/settings.h"
#include "bench/app/shootbench.h"
#include "imaging/codecs/iecodecs.h"
#include "imaging/views/iemview.h"
#include "imaging/views/iemview_internal.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/threads.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/winuser.h"
#include "tools/shootphoto.h"

namespace {

namespace fs = std::filesystem;
using namespace shootbench;

constexpr int kLongSide = 6000;

const bool kHeadless = (setenv("ORVANTA_DISPLAY", "headless", 1), true);

std::string Root() {
  if (const char* d = std::getenv("ORVANTA_BENCH_SHOOT")) return d;
  const char* t = std::getenv("TMPDIR");
  return std::string(t && *t ? t : "/tmp") + "/orv_bench_shoot";
}

// The kept photos 1..Count, made where missing.
std::vector<std::string> Photos(int Count) {
  static const bool imaging = (IEImagingStartup(), true);
  (void)imaging;
  const std::string dir = Root() + "/photos/";
  fs::create_directories(dir);
  std::vector<std::string> out(static_cast<size_t>(Count));
  std::vector<int> missing;
  for (int i = 1; i <= Count; ++i) {
    char n[32];
    std::snprintf(n, sizeof n, "IMG_%04d.JPG", i);
    out[static_cast<size_t>(i - 1)] = dir + n;
    if (!fs::exists(dir + n)) missing.push_back(i);
  }
  if (!missing.empty()) {
    std::fprintf(stderr, "making %zu photos of %d x %d in %s\n", missing.size(), kLongSide,
                 kLongSide * 2 / 3, dir.c_str());
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < EnvInt("ORVANTA_BENCH_MAKE_THREADS", 4); ++t)
      threads.emplace_back([&] {
        for (size_t k; !failed && (k = next.fetch_add(1)) < missing.size();)
          if (!MakeShootPhoto(dir, missing[k], kLongSide)) failed = true;
      });
    for (auto& t : threads) t.join();
    if (failed) {
      std::fprintf(stderr, "cannot write the photos into %s\n", dir.c_str());
      std::exit(1);
    }
  }
  return out;
}

// The kept photos 1..Count without their EXIF blocks, made where missing.
std::vector<std::string> PhotosWithoutExif(int Count) {
  const std::vector<std::string> photos = Photos(Count);
  const std::string dir = Root() + "/photos-noexif/";
  fs::create_directories(dir);
  std::vector<std::string> out;
  for (const std::string& p : photos) {
    out.push_back(dir + fs::path(p).filename().string());
    if (!fs::exists(out.back())) CopyWithoutExif(p, out.back());
  }
  return out;
}

// A fresh shoot folder holding (hard links to) the first Count photos, with or without their
// EXIF blocks.
std::string MakeShoot(int Count, bool Exif = true) {
  const std::vector<std::string> photos = Exif ? Photos(Count) : PhotosWithoutExif(Count);
  const std::string shoot = Root() + "/shoot/80013578-John";
  fs::remove_all(Root() + "/shoot");
  fs::create_directories(shoot);
  for (const std::string& p : photos) {
    std::error_code ec;
    fs::create_hard_link(p, shoot + "/" + fs::path(p).filename().string(), ec);
    if (ec) fs::copy_file(p, shoot + "/" + fs::path(p).filename().string());
  }
  // Read once, so that both sides find the files in the system's cache.
  std::vector<char> buf(1 << 20);
  for (const std::string& p : photos) {
    std::ifstream in(p, std::ios::binary);
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size()))) {
    }
  }
  return shoot;
}

// The program's folder and the user's folders, as a first start finds them.
void PrepareProgram() {
  static const bool done = [] {
    (void)kHeadless;
    IEImagingStartup();
    const std::string env = Root() + "/env";
    fs::remove_all(env);
    for (const char* d : {"/prog", "/config", "/data", "/home"}) fs::create_directories(env + d);
    setenv("XDG_CONFIG_HOME", (env + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (env + "/data").c_str(), 1);
    setenv("HOME", (env + "/home").c_str(), 1);
    for (const char* f : {"ImageTag.dll", "sysset.dll", "thumb.png", "harbour.ssk", "slate.skn"})
      if (fs::exists(std::string(ORVANTA_APP_DIR) + "/" + f))
        fs::copy_file(std::string(ORVANTA_APP_DIR) + "/" + f, env + "/prog/" + f);
    SetProgramFolder(env + "/prog/");
    Application()->Initialize();
    return true;
  }();
  (void)done;
}

long RssKB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The message loop of the program, measured: handles messages until Done() holds with nothing
// waiting; keeps the longest time one message took, in wall time and in the user-interface
// thread's CPU time (which a busy machine does not stretch).
struct TLoop {
  double LongestMs = 0, LongestCpuMs = 0;
  // The paints of Grid's window among them: how many, and their user-interface thread CPU time.
  HWND Grid = nullptr;
  int Paints = 0;
  // Messages of at least this much CPU time are told on stderr (ORVANTA_BENCH_TRACE_MS; 0: none).
  double TraceMs = EnvInt("ORVANTA_BENCH_TRACE_MS", 0);
  double PaintCpuMs = 0, LongestPaintCpuMs = 0;
  void Run(const std::function<bool()>& Done) {
    const auto limit = TClock::now() + std::chrono::minutes(2);
    for (;;) {
      CheckSynchronize();
      MSG m;
      bool any = false;
      while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        any = true;
        const auto t0 = TClock::now();
        const double c0 = ThreadCpuMs();
        const bool gridPaint = m.message == WM_PAINT && Grid != nullptr && m.hwnd == Grid;
        TranslateMessage(&m);
        DispatchMessage(&m);
        const double cpu = ThreadCpuMs() - c0;
        if (TraceMs > 0 && cpu >= TraceMs)
          std::fprintf(stderr, "message %04x to %s: %.1f ms CPU, %.1f ms wall\n", m.message,
                       gridPaint ? "the grid" : "a window", cpu, Ms(TClock::now() - t0));
        LongestMs = std::max(LongestMs, Ms(TClock::now() - t0));
        LongestCpuMs = std::max(LongestCpuMs, cpu);
        if (gridPaint) {
          ++Paints;
          PaintCpuMs += cpu;
          LongestPaintCpuMs = std::max(LongestPaintCpuMs, cpu);
        }
      }
      if (!any && Done()) return;
      if (TClock::now() > limit) {
        std::fprintf(stderr, "the window did not finish within two minutes\n");
        std::exit(1);
      }
      if (!any) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
};

// Every cell on the grid's screen holds its thumbnail, and nothing waits to be painted.
bool ScreenDone(TImageryMView* G) {
  if (GetUpdateRect(G->Handle(), nullptr, FALSE)) return false;
  TIELock lock(G->Lock());
  for (int i = 0; i < G->GetImageCount(); ++i)
    if (G->IsCellOnScreen(i) && G->ImageInfo(i)->Image == nullptr) return false;
  return true;
}

std::vector<int> OnScreen(TImageryMView* G) {
  std::vector<int> out;
  for (int i = 0; i < G->GetImageCount(); ++i)
    if (G->IsCellOnScreen(i)) out.push_back(i);
  return out;
}

// The grid's paint wait limit: the program's (main.cpp), or ORVANTA_BENCH_PAINT_WAIT ms (0: every
// paint waits for all its thumbnails).
int PaintWaitLimit() {
  const char* v = std::getenv("ORVANTA_BENCH_PAINT_WAIT");
  return v ? std::atoi(v) : kGridPaintWaitLimit;
}

// The main window as the program makes it (with its skin engine), shown.
TFormSeeMain* OpenMainWindow() {
  PrepareProgram();
  TFormSeeMain* main = new TFormSeeMain(nullptr);
  main->SetCommandLine({});
  main->FinishCreate();
  if (PaintWaitLimit() >= 0) GridSetPaintWaitLimit(main->ImageryMView1, PaintWaitLimit());
  SkinProgramWindows(main, std::string(ORVANTA_APP_DIR) + "/harbour.ssk");
  main->Show();
  Application()->ProcessMessages();
  return main;
}

void CloseMainWindow(TFormSeeMain* Main) {
  delete Main;
  Application()->ProcessMessages();
}

void MainWindowShoot(benchmark::State& State) {
  const int count = EnvInt("ORVANTA_BENCH_SHOOT_COUNT", 2000);
  const int cores = Cores();
  const std::vector<std::string> djpegArgs{"-scale", "1/8"};
  double firstMs = 0, firstCpu = 0, refFirstMs = 0, refFirstCpu = 0;
  double pageMs = 0, pageMax = 0, pageCpu = 0, refPageMs = 0, refPageCpu = 0;
  double rssFirst = 0, rssEnd = 0, longest = 0, longestCpu = 0, jumpMsgMs = 0, jumpMsgCpuMs = 0;
  double paintCpu = 0, paintCpuMax = 0;
  int pages = 0, visible = 0, paints = 0;
  for (auto _ : State) {
    State.PauseTiming();
    const std::string shoot = MakeShoot(count, State.range(0) != 0);
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(shoot))
      if (e.path().extension() == ".JPG") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    TFormSeeMain* main = OpenMainWindow();
    auto* grid = dynamic_cast<TImageryMView*>(main->ImageryMView1);
    TLoop loop;
    loop.Grid = grid->Handle();
    // Each step of the program is followed at once by its reference, so both meet the same load
    // of the machine.
    auto reference = [&](const std::vector<int>& Cells, double& Wall, double& Cpu) {
      std::vector<std::string> f;
      for (int i : Cells) f.push_back(files[static_cast<size_t>(i)]);
      const TTimes t = Djpeg(f, djpegArgs, cores);
      Wall += t.Wall;
      Cpu += t.Cpu;
    };
    State.ResumeTiming();

    // The first screen: the folder chosen as the tree's change does.
    double cpu0 = CpuMs(RUSAGE_SELF);
    auto t0 = TClock::now();
    TreeSetSelectedFolder(main->dir1, shoot);
    loop.Run([&] { return ScreenDone(grid); });
    firstMs += Ms(TClock::now() - t0);
    firstCpu += CpuMs(RUSAGE_SELF) - cpu0;
    const std::vector<int> cells = OnScreen(grid);
    visible = static_cast<int>(cells.size());
    reference(cells, refFirstMs, refFirstCpu);
    rssFirst = RssKB() / 1024.0;

    // Page_Down to the end; the reference of a page decodes the photos that came into view.
    grid->SetFocus();
    int steps = 0;
    while (!grid->IsCellOnScreen(grid->GetImageCount() - 1) && steps < 100000) {
      const std::vector<int> before = OnScreen(grid);
      cpu0 = CpuMs(RUSAGE_SELF);
      t0 = TClock::now();
      InjectKey(VK_NEXT, true);
      InjectKey(VK_NEXT, false);
      loop.Run([&] { return ScreenDone(grid); });
      const double wall = Ms(TClock::now() - t0);
      pageCpu += CpuMs(RUSAGE_SELF) - cpu0;
      pageMs += wall;
      pageMax = std::max(pageMax, wall);
      std::vector<int> fresh;
      for (int i : OnScreen(grid))
        if (std::find(before.begin(), before.end(), i) == before.end()) fresh.push_back(i);
      reference(fresh, refPageMs, refPageCpu);
      ++steps;
    }
    pages = steps;
    rssEnd = RssKB() / 1024.0;

    // Jumps while a screen loads: Home, and 20 ms later (the screen still loading) End; the
    // same back; then ten wheel clicks up at once. Only their longest message is counted.
    const double jumpLongest = loop.LongestMs, jumpLongestCpu = loop.LongestCpuMs;
    loop.LongestMs = loop.LongestCpuMs = 0;
    auto runFor = [&](double Milliseconds) {
      const auto until = TClock::now() + std::chrono::microseconds(static_cast<long>(Milliseconds * 1e3));
      loop.Run([&] { return TClock::now() >= until; });
    };
    for (UINT key : {VK_HOME, VK_END, VK_HOME, VK_END}) {
      InjectKey(key, true);
      InjectKey(key, false);
      runFor(20);
    }
    loop.Run([&] { return ScreenDone(grid); });
    POINT mid{grid->Width() / 2, grid->Height() / 2};
    ClientToScreen(grid->Handle(), &mid);
    for (int i = 0; i < 10; ++i) InjectMouseWheel(mid.x, mid.y, WHEEL_DELTA);
    loop.Run([&] { return ScreenDone(grid); });
    jumpMsgMs = std::max(jumpMsgMs, loop.LongestMs);
    jumpMsgCpuMs = std::max(jumpMsgCpuMs, loop.LongestCpuMs);
    loop.LongestMs = std::max(loop.LongestMs, jumpLongest);
    loop.LongestCpuMs = std::max(loop.LongestCpuMs, jumpLongestCpu);
    longest = std::max(longest, loop.LongestMs);
    longestCpu = std::max(longestCpu, loop.LongestCpuMs);
    paints += loop.Paints;
    paintCpu += loop.PaintCpuMs;
    paintCpuMax = std::max(paintCpuMax, loop.LongestPaintCpuMs);
    State.PauseTiming();
    CloseMainWindow(main);
    State.ResumeTiming();
  }
  const double n = static_cast<double>(State.iterations());
  State.counters["photos"] = count;
  State.counters["visible"] = visible;
  State.counters["cores"] = cores;
  State.counters["first_ms"] = firstMs / n;
  State.counters["first_cpu_ms"] = firstCpu / n;
  State.counters["ref_first_ms"] = refFirstMs / n;
  State.counters["ref_first_cpu_ms"] = refFirstCpu / n;
  State.counters["first_x_ref"] = firstMs / refFirstMs;
  State.counters["pages"] = pages;
  State.counters["page_ms"] = pageMs / n / std::max(pages, 1);
  State.counters["page_max_ms"] = pageMax;
  State.counters["page_cpu_ms"] = pageCpu / n / std::max(pages, 1);
  State.counters["ref_page_ms"] = refPageMs / n / std::max(pages, 1);
  State.counters["ref_page_cpu_ms"] = refPageCpu / n / std::max(pages, 1);
  State.counters["page_x_ref"] = pageMs / refPageMs;
  State.counters["rss_first_MB"] = rssFirst;
  State.counters["rss_end_MB"] = rssEnd;
  State.counters["longest_msg_ms"] = longest;
  State.counters["longest_msg_cpu_ms"] = longestCpu;
  State.counters["jump_msg_ms"] = jumpMsgMs;
  State.counters["jump_msg_cpu_ms"] = jumpMsgCpuMs;
  State.counters["paint_wait_ms"] = PaintWaitLimit();
  State.counters["grid_paints"] = paints / n;
  State.counters["paint_cpu_ms"] = paintCpu / std::max(paints, 1);
  State.counters["paint_cpu_max_ms"] = paintCpuMax;
  State.counters["paints_cpu_ms"] = paintCpu / n;
}

void ViewerWalk(benchmark::State& State) {
  const int walk = EnvInt("ORVANTA_BENCH_WALK", 24);
  double wall = 0, cpu = 0, refWall = 0, refCpu = 0;
  for (auto _ : State) {
    State.PauseTiming();
    const std::string shoot = MakeShoot(walk + 1);
    TFormSeeMain* main = OpenMainWindow();
    TreeSetSelectedFolder(main->dir1, shoot);
    Application()->ProcessMessages();
    GridSetSelectedImage(main->ImageryMView1, 0);
    State.ResumeTiming();
    auto* t = new TTimer(Application());
    t->SetInterval(1);
    t->SetOnTimer([&](TObject*) {
      t->SetEnabled(false);
      auto* v = dynamic_cast<TFormNewMax*>(main->ViewerWindow());
      for (int i = 1; i <= walk; ++i) {
        const std::string next = shoot + "/" + main->ListBox1->Items()->Strings(i);
        // The reference and the viewer take turns at going first.
        if (i % 2 == 0) {
          const TTimes r = Djpeg({next}, {}, 1);
          refWall += r.Wall;
          refCpu += r.Cpu;
        }
        const double c0 = CpuMs(RUSAGE_SELF);
        const auto t0 = TClock::now();
        char key = ' ';
        v->FormKeyPress(v, key);
        UpdateWindow(v->Handle());
        wall += Ms(TClock::now() - t0);
        cpu += CpuMs(RUSAGE_SELF) - c0;
        if (i % 2 == 1) {
          const TTimes r = Djpeg({next}, {}, 1);
          refWall += r.Wall;
          refCpu += r.Cpu;
        }
      }
      v->Close();
    });
    ShowFullScreenViewer(main);
    State.PauseTiming();
    delete t;
    CloseMainWindow(main);
    State.ResumeTiming();
  }
  const double n = static_cast<double>(State.iterations()) * walk;
  State.counters["photos"] = walk;
  State.counters["step_ms"] = wall / n;
  State.counters["step_cpu_ms"] = cpu / n;
  State.counters["ref_ms"] = refWall / n;
  State.counters["ref_cpu_ms"] = refCpu / n;
  State.counters["cpu_x_ref"] = cpu / refCpu;
  State.counters["wall_x_ref"] = wall / refWall;
}

BENCHMARK(MainWindowShoot)
    ->ArgName("exif")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(ViewerWalk)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
