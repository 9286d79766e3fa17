// The program as a person meets it: started as a process, in a real window of a display, timed
// from outside by what the screen shows, beside djpeg of the same photos in the same run.
//
// The display is $DISPLAY, or when none is set an Xvfb of 1920 x 1080 started for the run (on
// display number ORVANTA_BENCH_DISPLAY_NUMBER, or one Xvfb finds free). The program is the built
// `orvanta` copied with the files beside it into a fresh program folder, started with
// ORVANTA_DISPLAY=sdl and the shoot folder on its command line. The screen is read every few
// milliseconds (shared-memory images of the root window); input goes through the display's test
// extension, as a person's keys and clicks come.
//
// The photos cost what camera photos cost to decode: 6000 x 4000 (every third upright) with a
// sensor's grain, at a camera's quality (see tools/shootphoto.h), ORVANTA_BENCH_CAMERA_DISTINCT
// (200) of them made once into $ORVANTA_BENCH_CAMERA (by default $TMPDIR/orv_bench_camera) and
// kept; the shoot of ORVANTA_BENCH_SHOOT_COUNT photos (2,000) links them in turn under the names
// IMG_0001.JPG, ... into a fresh folder each run. `ref_photo_cpu_ms` is djpeg's CPU time of one
// photo at 1/8 (camera photos of 24 MP: 56-120 ms).
//
// LaunchShoot/exif:1 and /exif:0 (photos with and without their EXIF thumbnails):
// - launch: from the start of the process to the splash on screen (`splash_ms`), to its end
//   (`splash_end_ms`), to the main window on screen (`main_ms`, and `main_after_splash_ms`) and
//   to the first full screen (`first_ms`: the last change of the main window before it stayed
//   unchanged for ORVANTA_BENCH_QUIET ms, 1,000); the process's CPU time at each of them
//   (`*_cpu_ms`, every thread, read from the system's accounting) and the user-interface
//   thread's alone (`*_ui_cpu_ms`: the start-up's own work, without the decoding workers that
//   start on the first screen's thumbnails while the splash shows); `shown_ui_cpu_ms` is the
//   user-interface thread's CPU from the splash's end to the main window on screen. The reference decodes the
//   photos of the first screen (ORVANTA_BENCH_VISIBLE, 54) with `djpeg -scale 1/8`, as many
//   processes at once as the machine has cores: `first_x_ref` is (first_ms - 2,000 ms of
//   splash) / the reference's wall time.
// - input while loading: End (or Home), 20 ms later a right click on the grid; `menu_ms` the
//   longest and `menu_mean_ms` the mean time until the grid's menu shows (ORVANTA_BENCH_MENUS
//   tries, 6), each menu closed with Escape.
// - paging: Page_Down until the last photo, each waiting for the screen to settle; `page_answer_ms`
//   the longest time until the grid first changed (the answer to the key), `page_ms` the mean
//   time until it settled, and the reference's time for the photos of a page.
// - a burst of ten wheel clicks down on the grid: `wheel_answer_ms`, `wheel_ms` (settled).
// - memory at the end, read from the system: resident (`rss_MB`), its peak (`rss_peak_MB`), and
//   its anonymous and file-backed parts.
// ORVANTA_BENCH_LAUNCH_ONLY=1 stops each run after the launch (no input, paging or memory).
// ORVANTA_BENCH_BEFORE=<an older build's app/ folder> runs that build's program as well, before
// the one built here, as the variants `before:1` and `before:0` (with
// --benchmark_repetitions=N --benchmark_enable_random_interleaving=true they alternate).
//
// Release build only (see README.md). Needs djpeg (libjpeg-turbo-progs), Xvfb when no display is
// set, and the display's test extension library (libxtst6).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/app/shootbench.h"
#include "imaging/codecs/iecodecs.h"
#include "tools/shootphoto.h"

namespace {

namespace fs = std::filesystem;
using namespace shootbench;

constexpr int kLongSide = 6000;
constexpr int kGrain = 5;
constexpr double kSplashMs = 2000;
const std::vector<std::string> kScale{"-scale", "1/8"};

std::string Root() {
  if (const char* d = std::getenv("ORVANTA_BENCH_CAMERA")) return d;
  const char* t = std::getenv("TMPDIR");
  return std::string(t && *t ? t : "/tmp") + "/orv_bench_camera";
}

// The kept camera photos (with or without EXIF blocks), made where missing.
std::vector<std::string> CameraPhotos(bool Exif) {
  const int count = EnvInt("ORVANTA_BENCH_CAMERA_DISTINCT", 200);
  const std::string dir = Root() + "/photos/", bare = Root() + "/photos-noexif/";
  fs::create_directories(dir);
  fs::create_directories(bare);
  std::vector<int> missing;
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i) {
    char n[32];
    std::snprintf(n, sizeof n, "IMG_%04d.JPG", i);
    if (!fs::exists(dir + n)) missing.push_back(i);
    out.push_back((Exif ? dir : bare) + n);
  }
  if (!missing.empty()) {
    static const bool imaging = (IEImagingStartup(), true);
    (void)imaging;
    std::fprintf(stderr, "making %zu camera photos of %d x %d in %s\n", missing.size(), kLongSide,
                 kLongSide * 2 / 3, dir.c_str());
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < EnvInt("ORVANTA_BENCH_MAKE_THREADS", 3); ++t)
      threads.emplace_back([&] {
        for (size_t k; !failed && (k = next.fetch_add(1)) < missing.size();)
          if (!MakeShootPhoto(dir, missing[k], kLongSide, kGrain)) failed = true;
      });
    for (auto& t : threads) t.join();
    if (failed) {
      std::fprintf(stderr, "cannot write the photos into %s\n", dir.c_str());
      std::exit(1);
    }
  }
  for (const std::string& p : out)
    if (!Exif && !fs::exists(p)) CopyWithoutExif(dir + fs::path(p).filename().string(), p);
  return out;
}

// A fresh shoot folder of Count photos linking the kept ones in turn; the files in order.
std::vector<std::string> MakeShoot(const std::string& Shoot, int Count, bool Exif) {
  const std::vector<std::string> photos = CameraPhotos(Exif);
  fs::remove_all(fs::path(Shoot).parent_path());
  fs::create_directories(Shoot);
  std::vector<std::string> files;
  for (int i = 1; i <= Count; ++i) {
    char n[32];
    std::snprintf(n, sizeof n, "/IMG_%04d.JPG", i);
    const std::string& from = photos[static_cast<size_t>(i - 1) % photos.size()];
    std::error_code ec;
    fs::create_hard_link(from, Shoot + n, ec);
    if (ec) fs::copy_file(from, Shoot + n);
    files.push_back(Shoot + n);
  }
  // Read once, so that both sides find the files in the system's cache.
  std::vector<char> buf(1 << 20);
  for (const std::string& p : photos) {
    std::ifstream in(p, std::ios::binary);
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size()))) {
    }
  }
  return files;
}

pid_t Spawn(const std::vector<std::string>& Args, const std::vector<std::string>& Env = {},
            int OutFd = -1) {
  std::vector<std::string> args = Args;
  std::vector<char*> a;
  for (auto& s : args) a.push_back(s.data());
  a.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const std::string& e : Env) {
    const std::string key = e.substr(0, e.find('=') + 1);
    env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string& x) { return x.rfind(key, 0) == 0; }),
              env.end());
    env.push_back(e);
  }
  std::vector<char*> ev;
  for (auto& s : env) ev.push_back(s.data());
  ev.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (OutFd >= 0) posix_spawn_file_actions_adddup2(&fa, OutFd, 3);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, a[0], &fa, nullptr, a.data(), ev.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// The display: Xvfb started for the run when no display is set.
class TDisplay {
public:
  TDisplay() {
    const char* d = std::getenv("DISPLAY");
    if (d && *d) {
      FName = d;
      return;
    }
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    std::vector<std::string> args{"Xvfb"};
    if (const char* n = std::getenv("ORVANTA_BENCH_DISPLAY_NUMBER")) args.push_back(std::string(":") + n);
    args.insert(args.end(), {"-displayfd", "3", "-screen", "0", "1920x1080x24", "-br", "-nolisten", "tcp"});
    FXvfb = Spawn(args, {}, fds[1]);
    close(fds[1]);
    if (FXvfb < 0) {
      std::fprintf(stderr, "Xvfb cannot be started (apt-get install xvfb)\n");
      std::exit(1);
    }
    char buf[32] = {};
    ssize_t n = 0, got;
    while (n < static_cast<ssize_t>(sizeof buf) - 1 && (got = read(fds[0], buf + n, sizeof buf - 1 - n)) > 0) {
      n += got;
      if (std::strchr(buf, '\n')) break;
    }
    close(fds[0]);
    FName = std::string(":") + std::to_string(std::atoi(buf));
    setenv("DISPLAY", FName.c_str(), 1);
  }
  ~TDisplay() {
    if (FXvfb > 0) {
      kill(FXvfb, SIGTERM);
      waitpid(FXvfb, nullptr, 0);
      unsetenv("DISPLAY");
    }
  }
  const std::string& Name() const { return FName; }

private:
  std::string FName;
  pid_t FXvfb = -1;
};

struct TWin {
  Window Id = 0;
  int X = 0, Y = 0, W = 0, H = 0;
};

// The screen, read through shared memory, and input through the test extension.
class TScreen {
public:
  explicit TScreen(const std::string& Name) {
    FDisplay = XOpenDisplay(Name.c_str());
    if (!FDisplay) {
      std::fprintf(stderr, "cannot open display %s\n", Name.c_str());
      std::exit(1);
    }
    // A window listed by XQueryTree may be gone when its attributes are asked for (the splash
    // as it is freed): that error is no reason to end the run.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    FRoot = DefaultRootWindow(FDisplay);
    XWindowAttributes a;
    XGetWindowAttributes(FDisplay, FRoot, &a);
    W = a.width;
    H = a.height;
    FImage = XShmCreateImage(FDisplay, a.visual, static_cast<unsigned>(a.depth), ZPixmap, nullptr, &FShm,
                             static_cast<unsigned>(W), static_cast<unsigned>(H));
    FShm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(FImage->bytes_per_line) * H, IPC_CREAT | 0600);
    FShm.shmaddr = FImage->data = static_cast<char*>(shmat(FShm.shmid, nullptr, 0));
    FShm.readOnly = False;
    XShmAttach(FDisplay, &FShm);
    XSync(FDisplay, False);
    shmctl(FShm.shmid, IPC_RMID, nullptr);
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (xtst) {
      FKey = reinterpret_cast<decltype(FKey)>(dlsym(xtst, "XTestFakeKeyEvent"));
      FButton = reinterpret_cast<decltype(FButton)>(dlsym(xtst, "XTestFakeButtonEvent"));
      FMotion = reinterpret_cast<decltype(FMotion)>(dlsym(xtst, "XTestFakeMotionEvent"));
    }
    if (!FKey || !FButton || !FMotion) {
      std::fprintf(stderr, "the display's test extension library is missing (apt-get install libxtst6)\n");
      std::exit(1);
    }
  }
  ~TScreen() {
    XShmDetach(FDisplay, &FShm);
    XDestroyImage(FImage);
    shmdt(FShm.shmaddr);
    XCloseDisplay(FDisplay);
  }
  void Grab() { XShmGetImage(FDisplay, FRoot, FImage, 0, 0, AllPlanes); }
  // A hash of a rectangle of the last grab.
  uint64_t Hash(int X, int Y, int Wd, int Ht) const {
    X = std::clamp(X, 0, W);
    Y = std::clamp(Y, 0, H);
    Wd = std::clamp(Wd, 0, W - X);
    Ht = std::clamp(Ht, 0, H - Y);
    uint64_t h = 1469598103934665603ull;
    for (int y = Y; y < Y + Ht; ++y) {
      const uint32_t* row = reinterpret_cast<const uint32_t*>(FImage->data + static_cast<ptrdiff_t>(y) * FImage->bytes_per_line) + X;
      for (int x = 0; x < Wd; ++x) h = (h ^ (row[x] & 0xFFFFFF)) * 1099511628211ull;
    }
    return h;
  }
  uint64_t Hash(const TWin& R) const { return Hash(R.X, R.Y, R.W, R.H); }
  // Keeps the last grab; KeptHash hashes a rectangle of what was kept.
  void Keep() { FKept.assign(FImage->data, FImage->data + static_cast<size_t>(FImage->bytes_per_line) * H); }
  uint64_t KeptHash(const TWin& R) {
    std::swap_ranges(FKept.begin(), FKept.end(), FImage->data);
    const uint64_t h = Hash(R);
    std::swap_ranges(FKept.begin(), FKept.end(), FImage->data);
    return h;
  }
  // The shown top-level windows, bottom first.
  std::vector<TWin> Windows() {
    std::vector<TWin> out;
    Window root, parent, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(FDisplay, FRoot, &root, &parent, &kids, &n)) return out;
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(FDisplay, kids[i], &a) || a.map_state != IsViewable || a.width < 8 || a.height < 8)
        continue;
      out.push_back(TWin{kids[i], a.x, a.y, a.width, a.height});
    }
    if (kids) XFree(kids);
    return out;
  }
  void Key(KeySym Sym) {
    const unsigned code = XKeysymToKeycode(FDisplay, Sym);
    FKey(FDisplay, code, True, 0);
    FKey(FDisplay, code, False, 0);
    XFlush(FDisplay);
  }
  void Move(int X, int Y) {
    FMotion(FDisplay, -1, X, Y, 0);
    XFlush(FDisplay);
  }
  void Click(int Button) {
    FButton(FDisplay, static_cast<unsigned>(Button), True, 0);
    FButton(FDisplay, static_cast<unsigned>(Button), False, 0);
    XFlush(FDisplay);
  }
  int W = 0, H = 0;

private:
  Display* FDisplay = nullptr;
  Window FRoot = 0;
  XImage* FImage = nullptr;
  XShmSegmentInfo FShm{};
  std::vector<char> FKept;
  int (*FKey)(Display*, unsigned, Bool, unsigned long) = nullptr;
  int (*FButton)(Display*, unsigned, Bool, unsigned long) = nullptr;
  int (*FMotion)(Display*, int, int, int, unsigned long) = nullptr;
};

// CPU time so far (ms; user and system) read from a stat file of the system's accounting:
// /proc/<pid>/stat for the whole process (every thread, those ended included),
// /proc/<pid>/task/<tid>/stat for one thread.
double StatCpuMs(const std::string& File) {
  std::ifstream in(File);
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  size_t p = close + 2;
  while (p < stat.size() && fields.size() < 13) {
    const size_t e = stat.find(' ', p);
    fields.push_back(stat.substr(p, e - p));
    p = e == std::string::npos ? stat.size() : e + 1;
  }
  if (fields.size() < 13) return 0;
  // Fields 14 and 15 of the file (utime, stime) in clock ticks; the list starts at field 3.
  return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) * 1000.0 / sysconf(_SC_CLK_TCK);
}

double ProcessCpuMs(pid_t Pid) { return StatCpuMs("/proc/" + std::to_string(Pid) + "/stat"); }

// The CPU time of the process's first thread: the program's user-interface thread.
double UiThreadCpuMs(pid_t Pid) {
  const std::string id = std::to_string(Pid);
  return StatCpuMs("/proc/" + id + "/task/" + id + "/stat");
}

// Resident memory of Pid (MB): VmRSS, VmHWM, RssAnon, RssFile.
std::vector<double> ProcessMemoryMB(pid_t Pid) {
  std::vector<double> out(4, 0);
  std::ifstream in("/proc/" + std::to_string(Pid) + "/status");
  std::string line;
  const char* keys[] = {"VmRSS:", "VmHWM:", "RssAnon:", "RssFile:"};
  while (std::getline(in, line))
    for (int k = 0; k < 4; ++k)
      if (line.rfind(keys[k], 0) == 0) out[static_cast<size_t>(k)] = std::atof(line.c_str() + std::strlen(keys[k])) / 1024;
  return out;
}

// Waits (polling the screen) until Changed() or Limit; the time of the first poll that saw it,
// from T0, or -1.
double WaitForChange(TScreen& S, TClock::time_point T0, const std::function<bool()>& Changed, double LimitMs = 20000) {
  for (;;) {
    S.Grab();
    const auto now = TClock::now();
    if (Changed()) return Ms(now - T0);
    if (Ms(now - T0) > LimitMs) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Polls Region until it stayed the same for Quiet ms; the time of its last change from T0.
double WaitForSettle(TScreen& S, const TWin& Region, TClock::time_point T0, double QuietMs, double LimitMs = 120000) {
  S.Grab();
  uint64_t last = S.Hash(Region);
  double lastChange = Ms(TClock::now() - T0);
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    S.Grab();
    const double now = Ms(TClock::now() - T0);
    const uint64_t h = S.Hash(Region);
    if (h != last) {
      last = h;
      lastChange = now;
    }
    if (now - lastChange >= QuietMs || now > LimitMs) return lastChange;
  }
}

// The folder of the program started: the one built beside this benchmark, or with Before the
// older build named by ORVANTA_BENCH_BEFORE (its build folder's app/, where `orvanta` and the
// files beside it are).
std::string ProgramDir(bool Before) {
  const char* before = std::getenv("ORVANTA_BENCH_BEFORE");
  return Before && before && *before ? before : ORVANTA_APP_DIR;
}

// The program's folder: the built program and the files beside it, copied; and the user's folders.
std::string PrepareProgram(const std::string& From) {
  const std::string env = Root() + "/env";
  fs::remove_all(env);
  for (const char* d : {"/prog", "/config", "/data", "/home"}) fs::create_directories(env + d);
  for (const auto& e : fs::directory_iterator(From))
    if (e.is_regular_file() && e.path().extension() != ".a" && e.path().extension() != ".cmake")
      fs::copy_file(e.path(), env + "/prog/" + e.path().filename().string());
  return env;
}

// What InputWhileLoading measures (see there).
struct TInputTimes {
  double MenuMax = 0, MenuMean = 0;
  int Menus = 0, Pages = 0;
  double PageAnswerMax = 0, PageMean = 0, RefPage = 0, PageXRef = 0;
  double WheelAnswer = 0, Wheel = 0;
  std::vector<double> Memory = std::vector<double>(4, 0);
};
TInputTimes InputWhileLoading(pid_t pid, TScreen& screen, const TWin& grid, const std::vector<std::string>& files,
                              int count, int visible, double quiet, int menus);

void LaunchShoot(benchmark::State& State) {
  const bool exif = State.range(0) != 0;
  const bool before = State.range(1) != 0;
  const bool launchOnly = EnvInt("ORVANTA_BENCH_LAUNCH_ONLY", 0) != 0;
  const int count = EnvInt("ORVANTA_BENCH_SHOOT_COUNT", 2000);
  const int visible = EnvInt("ORVANTA_BENCH_VISIBLE", 54);
  const double quiet = EnvInt("ORVANTA_BENCH_QUIET", 1000);
  const int menus = EnvInt("ORVANTA_BENCH_MENUS", 6);
  TDisplay display;
  for (auto _ : State) {
    State.PauseTiming();
    const std::string shoot = Root() + "/shoot/80013578-John";
    const std::vector<std::string> files = MakeShoot(shoot, count, exif);
    const std::string env = PrepareProgram(ProgramDir(before));
    TScreen screen(display.Name());
    screen.Grab();
    screen.Keep();
    State.ResumeTiming();

    // Launch: splash, its end, the main window, the first full screen.
    const auto t0 = TClock::now();
    const pid_t pid = Spawn({env + "/prog/orvanta", shoot + "/"},
                            {"ORVANTA_DISPLAY=sdl", "DISPLAY=" + display.Name(), "XDG_CONFIG_HOME=" + env + "/config",
                             "XDG_DATA_HOME=" + env + "/data", "HOME=" + env + "/home"});
    if (pid < 0) {
      State.SkipWithError("the program cannot be started");
      return;
    }
    TWin splash, main;
    double splashMs = -1, splashEndMs = -1, mainMs = -1;
    double splashCpu = 0, splashEndCpu = 0, mainCpu = 0, splashUiCpu = 0, splashEndUiCpu = 0, mainUiCpu = 0;
    for (;;) {
      screen.Grab();
      const double now = Ms(TClock::now() - t0);
      const std::vector<TWin> wins = screen.Windows();
      if (splashMs < 0) {
        for (const TWin& w : wins)
          if (w.W < screen.W * 3 / 4 && screen.Hash(w) != screen.KeptHash(w)) {
            splash = w;
            splashMs = now;
            splashCpu = ProcessCpuMs(pid);
            splashUiCpu = UiThreadCpuMs(pid);
          }
      } else if (splashEndMs < 0) {
        const bool still = std::any_of(wins.begin(), wins.end(), [&](const TWin& w) { return w.Id == splash.Id; });
        if (!still) {
          splashEndMs = now;
          splashEndCpu = ProcessCpuMs(pid);
          splashEndUiCpu = UiThreadCpuMs(pid);
        }
      }
      if (splashEndMs >= 0 && mainMs < 0)
        for (const TWin& w : wins)
          if (w.W >= screen.W * 3 / 4 && screen.Hash(w) != screen.KeptHash(w)) {
            main = w;
            mainMs = now;
            mainCpu = ProcessCpuMs(pid);
            mainUiCpu = UiThreadCpuMs(pid);
          }
      if (mainMs >= 0 || now > 60000) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (mainMs < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      State.SkipWithError("the main window did not come");
      return;
    }
    // The grid: the main window right of its left panel and under its customer bar (whose edit
    // box blinks its caret), where the thumbnails come.
    const TWin grid{0, main.X + main.W * 13 / 100, main.Y + 80, main.W * 87 / 100 - 20, main.H - 100};
    const double firstMs = WaitForSettle(screen, grid, t0, quiet);
    const double firstCpu = ProcessCpuMs(pid);
    const double firstUiCpu = UiThreadCpuMs(pid);
    const TTimes refFirst = Djpeg(
        std::vector<std::string>(files.begin(), files.begin() + std::min<size_t>(visible, files.size())), kScale, Cores());
    TInputTimes input;
    if (!launchOnly) input = InputWhileLoading(pid, screen, grid, files, count, visible, quiet, menus);
    State.PauseTiming();
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    State.ResumeTiming();

    std::ifstream load("/proc/loadavg");
    double load1 = 0;
    load >> load1;
    State.counters["photos"] = count;
    State.counters["cores"] = Cores();
    State.counters["load1"] = load1;
    State.counters["splash_ms"] = splashMs;
    State.counters["splash_cpu_ms"] = splashCpu;
    State.counters["splash_ui_cpu_ms"] = splashUiCpu;
    State.counters["splash_end_ms"] = splashEndMs;
    State.counters["splash_end_cpu_ms"] = splashEndCpu;
    State.counters["splash_end_ui_cpu_ms"] = splashEndUiCpu;
    // The user-interface thread's CPU from the splash's end to the main window on screen: the
    // first showing's own work, which the wall time after the splash stretches on a busy machine.
    State.counters["shown_ui_cpu_ms"] = mainUiCpu - splashEndUiCpu;
    State.counters["main_ms"] = mainMs;
    State.counters["main_cpu_ms"] = mainCpu;
    State.counters["main_ui_cpu_ms"] = mainUiCpu;
    State.counters["main_after_splash_ms"] = mainMs - splashEndMs;
    State.counters["first_ms"] = firstMs;
    State.counters["first_cpu_ms"] = firstCpu;
    State.counters["first_ui_cpu_ms"] = firstUiCpu;
    State.counters["ref_first_ms"] = refFirst.Wall;
    State.counters["ref_photo_cpu_ms"] = refFirst.Cpu / std::max(1, std::min(visible, count));
    State.counters["first_x_ref"] = (firstMs - kSplashMs) / refFirst.Wall;
    if (launchOnly) continue;
    State.counters["menu_ms"] = input.MenuMax;
    State.counters["menu_mean_ms"] = input.MenuMean;
    State.counters["menus_shown"] = input.Menus;
    State.counters["pages"] = input.Pages;
    State.counters["page_answer_ms"] = input.PageAnswerMax;
    State.counters["page_ms"] = input.PageMean;
    State.counters["ref_page_ms"] = input.RefPage;
    State.counters["page_x_ref"] = input.PageXRef;
    State.counters["wheel_answer_ms"] = input.WheelAnswer;
    State.counters["wheel_ms"] = input.Wheel;
    State.counters["rss_MB"] = input.Memory[0];
    State.counters["rss_peak_MB"] = input.Memory[1];
    State.counters["rss_anon_MB"] = input.Memory[2];
    State.counters["rss_file_MB"] = input.Memory[3];
  }
}

// Input while the shoot loads, from the first full screen on: the grid's menu, paging to the
// end, the wheel, and the memory held at the end.
TInputTimes InputWhileLoading(pid_t pid, TScreen& screen, const TWin& grid, const std::vector<std::string>& files,
                              int count, int visible, double quiet, int menus) {
  const int gx = grid.X + grid.W / 2, gy = grid.Y + grid.H / 2;
  screen.Move(gx, gy);
  screen.Click(1);  // the grid takes the keys
  WaitForSettle(screen, grid, TClock::now(), quiet);

  // The grid's menu while a screen loads: End or Home, 20 ms later a right click.
  double menuMax = 0, menuSum = 0;
  int menuCount = 0;
  for (int i = 0; i < menus; ++i) {
    screen.Key(i % 2 == 0 ? XK_End : XK_Home);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<Window> before;
    for (const TWin& w : screen.Windows()) before.push_back(w.Id);
    screen.Grab();
    screen.Keep();
    const auto c0 = TClock::now();
    screen.Click(3);
    // Answered once a new small window (the menu) shows pixels of its own.
    const double ms = WaitForChange(screen, c0, [&] {
      for (const TWin& w : screen.Windows())
        if (w.W < screen.W / 2 && std::find(before.begin(), before.end(), w.Id) == before.end() &&
            screen.Hash(w) != screen.KeptHash(w))
          return true;
      return false;
    });
    if (ms >= 0) {
      menuMax = std::max(menuMax, ms);
      menuSum += ms;
      ++menuCount;
    }
    screen.Key(XK_Escape);
    WaitForSettle(screen, grid, TClock::now(), quiet);
  }

  // Page_Down from the first photo to the last.
  screen.Key(XK_Home);
  WaitForSettle(screen, grid, TClock::now(), quiet);
  double pageAnswerMax = 0, pageSum = 0, refPageWall = 0, refPageCpu = 0;
  int pages = 0;
  const int pageCount = (count + visible - 1) / visible;
  for (int p = 1; p < pageCount; ++p) {
    screen.Grab();
    const uint64_t h = screen.Hash(grid);
    const auto c0 = TClock::now();
    screen.Key(XK_Next);
    const double answer = WaitForChange(screen, c0, [&] { return screen.Hash(grid) != h; }, 5000);
    if (answer < 0) break;  // the last photo is on screen
    const double settled = WaitForSettle(screen, grid, c0, quiet);
    pageAnswerMax = std::max(pageAnswerMax, answer);
    pageSum += settled;
    const size_t from = static_cast<size_t>(p) * visible;
    const TTimes r = Djpeg(std::vector<std::string>(files.begin() + std::min(from, files.size()),
                                                    files.begin() + std::min(from + visible, files.size())),
                           kScale, Cores());
    refPageWall += r.Wall;
    refPageCpu += r.Cpu;
    ++pages;
  }
  const std::vector<double> memory = ProcessMemoryMB(pid);

  // A burst of ten wheel clicks back up.
  screen.Grab();
  const uint64_t beforeWheel = screen.Hash(grid);
  const auto w0 = TClock::now();
  for (int i = 0; i < 10; ++i) screen.Click(4);
  const double wheelAnswer = WaitForChange(screen, w0, [&] { return screen.Hash(grid) != beforeWheel; });
  const double wheelMs = WaitForSettle(screen, grid, w0, quiet / 2);
  TInputTimes out;
  out.MenuMax = menuMax;
  out.MenuMean = menuSum / std::max(menuCount, 1);
  out.Menus = menuCount;
  out.Pages = pages;
  out.PageAnswerMax = pageAnswerMax;
  out.PageMean = pageSum / std::max(pages, 1);
  out.RefPage = refPageWall / std::max(pages, 1);
  out.PageXRef = pageSum / std::max(refPageWall, 1.0);
  out.WheelAnswer = wheelAnswer;
  out.Wheel = wheelMs;
  out.Memory = memory;
  return out;
}

// exif: photos with (1) or without (0) their EXIF thumbnails; before: the program of
// ORVANTA_BENCH_BEFORE (1, run first when given) or the one built here (0).
void LaunchArgs(benchmark::internal::Benchmark* B) {
  const char* before = std::getenv("ORVANTA_BENCH_BEFORE");
  for (int exif : {1, 0}) {
    if (before && *before) B->Args({exif, 1});
    B->Args({exif, 0});
  }
}

BENCHMARK(LaunchShoot)
    ->ArgNames({"exif", "before"})
    ->Apply(LaunchArgs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
