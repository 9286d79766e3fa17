// PNG decoding against libpng's own reader, side by side in one run. Real-sized photos are made
// when the benchmark starts (the camera-like content of the JPEG benchmark: the real photo of
// ORVANTA_BENCH_PHOTO, bench/photo/mkphoto.sh, laid out mirrored over the frame at its own
// resolution, or without it a drawn pattern, plus a sensor's grain of about 5 levels), written
// with libpng at its default compression and filter choice, one file per kind:
// 24-bit RGB 4000 x 3000 and 6000 x 4000, RGBA, 8-bit palette, 16-bit RGB, 8-bit grey and
// interlaced RGB; and icons of 32 x 32 (RGBA and RGB), where what each file costs beside its
// pixels (the set-up of a read) is most of the time.
//
// `Side/<kind>` decodes the file through the codec (PngReadImage on the file opened as the
// loader opens it, into a bitmap and parameters kept from the last load, as the viewer loads) and through libpng as its users call it
// (png_init_io on a FILE, png_read_info, the png_set_* transforms giving the codec's pixel form:
// blue-green-red rows, blue-green-red-alpha rows for alpha, palette and grey expanded, 16 bits
// stripped; png_read_image into a buffer kept across iterations), alternating which goes first.
// Each side is timed in the thread's CPU time; the counters `codec_ms` and `libpng_ms` are the
// mean per decode and `ratio` the codec's time over libpng's (the goal: at most 1.0);
// `wall_ratio` is the same ratio in wall-clock time.
// `Codec/<kind>` and `Library/<kind>` run one side alone (for a profiler).
//
// Run with `taskset -c N`; `--benchmark_min_time=...` for more decodes per figure.
#include <benchmark/benchmark.h>

#include <png.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/photo/benchphoto.h"
#include "imaging/codecs/pngfilt.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iestreams.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieparams.h"
#include "imaging/views/iemview_internal.h"
#include "platform/rtl/streams.h"

namespace {

struct TKind {
  const char* Name;
  int Width, Height;
  int ColorType;  // PNG_COLOR_TYPE_*
  int Depth;
  bool Interlaced;
};

const TKind Kinds[] = {
    {"rgb24_4000x3000", 4000, 3000, PNG_COLOR_TYPE_RGB, 8, false},
    {"rgb24_6000x4000", 6000, 4000, PNG_COLOR_TYPE_RGB, 8, false},
    {"rgba32_4000x3000", 4000, 3000, PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
    {"palette8_4000x3000", 4000, 3000, PNG_COLOR_TYPE_PALETTE, 8, false},
    {"rgb48_4000x3000", 4000, 3000, PNG_COLOR_TYPE_RGB, 16, false},
    {"grey8_4000x3000", 4000, 3000, PNG_COLOR_TYPE_GRAY, 8, false},
    {"rgb24_interlaced_4000x3000", 4000, 3000, PNG_COLOR_TYPE_RGB, 8, true},
    {"icon_rgba32_32x32", 32, 32, PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
    {"icon_rgb24_32x32", 32, 32, PNG_COLOR_TYPE_RGB, 8, false},
    {"icon_rgba32_16x16", 16, 16, PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
    {"icon_rgb24_16x16", 16, 16, PNG_COLOR_TYPE_RGB, 8, false},
};
constexpr int KindCount = sizeof(Kinds) / sizeof(Kinds[0]);

double WallMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The camera-like content: red, green, blue per pixel.
struct TContent {
  TBenchPhoto Real;
  bool HaveReal = false;
  TContent() {
    std::string why;
    HaveReal = BenchLoadPhoto(Real, why);
  }
  void Row(int y, int w, uint32_t& noise, std::vector<int>& rgb) const {
    rgb.resize(static_cast<size_t>(3) * w);
    for (int x = 0; x < w; ++x) {
      int r, g, b;
      if (HaveReal) {
        const int tx = x / Real.Width, ty = y / Real.Height;
        int sx = x % Real.Width, sy = y % Real.Height;
        if (tx & 1) sx = Real.Width - 1 - sx;
        if (ty & 1) sy = Real.Height - 1 - sy;
        const uint8_t* p = &Real.Rgb[(static_cast<size_t>(sy) * Real.Width + sx) * 3];
        r = p[0], g = p[1], b = p[2];
      } else {
        b = (x * 7 + y) >> 5 & 0xFF, g = (x ^ y) & 0xFF, r = (y * 3) >> 4 & 0xFF;
      }
      int v[3] = {r, g, b};
      for (int c = 0; c < 3; ++c) {
        noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
        rgb[3 * x + c] = std::clamp(v[c] + static_cast<int>(noise % 11) - 5, 0, 255);
      }
    }
  }
};

void WritePng(const std::string& name, const TKind& k, const TContent& content) {
  FILE* f = std::fopen(name.c_str(), "wb");
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, k.Width, k.Height, k.Depth, k.ColorType,
               k.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (k.ColorType == PNG_COLOR_TYPE_PALETTE) {
    png_color pal[256];
    for (int i = 0; i < 256; ++i)
      pal[i] = png_color{static_cast<png_byte>((i >> 5) * 255 / 7), static_cast<png_byte>((i >> 2 & 7) * 255 / 7),
                         static_cast<png_byte>((i & 3) * 255 / 3)};
    png_set_PLTE(png, info, pal, 256);
  }
  png_write_info(png, info);
  const int channels = k.ColorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                       : k.ColorType == PNG_COLOR_TYPE_RGB     ? 3
                                                               : 1;
  const size_t rowBytes = static_cast<size_t>(k.Width) * channels * (k.Depth / 8);
  std::vector<png_byte> image(rowBytes * k.Height);
  std::vector<int> rgb;
  uint32_t noise = 2463534242u;
  for (int y = 0; y < k.Height; ++y) {
    content.Row(y, k.Width, noise, rgb);
    png_byte* row = &image[rowBytes * y];
    for (int x = 0; x < k.Width; ++x) {
      const int r = rgb[3 * x], g = rgb[3 * x + 1], b = rgb[3 * x + 2];
      switch (k.ColorType) {
        case PNG_COLOR_TYPE_PALETTE: row[x] = static_cast<png_byte>((r >> 5) << 5 | (g >> 5) << 2 | b >> 6); break;
        case PNG_COLOR_TYPE_GRAY: row[x] = static_cast<png_byte>((r * 77 + g * 150 + b * 29) >> 8); break;
        case PNG_COLOR_TYPE_RGB_ALPHA: {
          // A vignette of alpha: opaque in the middle, fading to the edges.
          const int dx = std::abs(2 * x - k.Width) * 255 / k.Width, dy = std::abs(2 * y - k.Height) * 255 / k.Height;
          row[4 * x] = static_cast<png_byte>(r), row[4 * x + 1] = static_cast<png_byte>(g);
          row[4 * x + 2] = static_cast<png_byte>(b);
          row[4 * x + 3] = static_cast<png_byte>(255 - std::max(dx, dy) * std::max(dx, dy) / 255);
          break;
        }
        default:
          if (k.Depth == 16) {
            // 16-bit samples: the 8-bit level with noise in the low byte.
            const int v[3] = {r, g, b};
            for (int c = 0; c < 3; ++c) {
              noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
              row[6 * x + 2 * c] = static_cast<png_byte>(v[c]);
              row[6 * x + 2 * c + 1] = static_cast<png_byte>(noise);
            }
          } else {
            row[3 * x] = static_cast<png_byte>(r), row[3 * x + 1] = static_cast<png_byte>(g);
            row[3 * x + 2] = static_cast<png_byte>(b);
          }
      }
    }
  }
  std::vector<png_bytep> rows(k.Height);
  for (int y = 0; y < k.Height; ++y) rows[y] = &image[rowBytes * y];
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// The photos, each written when first asked for, under a fresh temporary folder of the run.
struct TPhotoFolder {
  std::filesystem::path Dir;
  std::string Files[KindCount];
  TContent Content;
  TPhotoFolder() {
    Dir = std::filesystem::temp_directory_path() / ("orv_bench_png_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
  }
  ~TPhotoFolder() { std::filesystem::remove_all(Dir); }
  const std::string& File(int kind) {
    if (Files[kind].empty()) {
      Files[kind] = (Dir / (std::string(Kinds[kind].Name) + ".png")).string();
      WritePng(Files[kind], Kinds[kind], Content);
    }
    return Files[kind];
  }
};

TPhotoFolder& Folder() {
  static TPhotoFolder folder;
  return folder;
}

// The codec as the viewer loads a file: opened as the loader opens it (IEOpenFileForReading with
// reading shared: a small file is read whole in one call, a large one is a file stream), the
// bitmap of the last load, its alpha channel dropped as the loader drops it, and the parameters
// of the last load (the loader's TImageryIO makes its parameters once and keeps them from load
// to load; making them costs some 4,000 instructions, a per-icon cost the viewer does not have).
// Each side's
// decode is one function, never inlined, so that a profiler's count of instructions (callgrind)
// gives each side's cost per file.
[[gnu::noinline]] bool CodecDecode(const std::string& file, TIEBitmap& bmp, TIOParamsVals& p) {
  const std::unique_ptr<TStream> fs = IEOpenFileForReading(file, fmOpenRead | fmShareDenyWrite);
  std::atomic<bool> abort{false};
  TIEProgressRec pr;
  pr.Aborting = &abort;
  bmp.RemoveAlphaChannel(false, 0xFFFFFF);
  PngReadImage(fs.get(), &bmp, p, false, pr);
  benchmark::DoNotOptimize(bmp.Scanline(0));
  return !abort.load();
}

// libpng as its users call it, into a buffer of the codec's pixel form kept across calls.
[[gnu::noinline]] bool LibraryDecode(const std::string& file, std::vector<png_byte>& buffer) {
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  const int colorType = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_expand(png);
  if (depth == 16) png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t rowBytes = png_get_rowbytes(png, info);
  const png_uint_32 h = png_get_image_height(png, info);
  if (buffer.size() < rowBytes * h) buffer.resize(rowBytes * h);
  std::vector<png_bytep> rows(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = &buffer[rowBytes * y];
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  benchmark::DoNotOptimize(buffer.data());
  return true;
}

// Both sides alternately (which goes first alternates), decode n of each side reading Files[n %
// size]; the counters each side's mean CPU ms, their ratio and the wall-clock ratio.
void TimeSides(benchmark::State& state, const std::vector<std::string>& Files, TIEBitmap& bmp,
               TIOParamsVals& params, std::vector<png_byte>& buffer) {
  double codec = 0, library = 0, codecWall = 0, libraryWall = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const std::string& file = Files[static_cast<size_t>(n) % Files.size()];
    const bool codecFirst = n % 2 == 0;
    for (int side = 0; side < 2; ++side) {
      const double t0 = ThreadCpuMs(), w0 = WallMs();
      if ((side == 0) == codecFirst) {
        CodecDecode(file, bmp, params);
        codec += ThreadCpuMs() - t0;
        codecWall += WallMs() - w0;
      } else {
        LibraryDecode(file, buffer);
        library += ThreadCpuMs() - t0;
        libraryWall += WallMs() - w0;
      }
    }
    ++n;
  }
  state.counters["codec_ms"] = codec / n;
  state.counters["libpng_ms"] = library / n;
  state.counters["ratio"] = library > 0 ? codec / library : 0;
  state.counters["wall_ratio"] = libraryWall > 0 ? codecWall / libraryWall : 0;
}

void Side(benchmark::State& state, int kind) {
  const std::string& file = Folder().File(kind);
  TIEBitmap bmp;
  TIOParamsVals params;
  std::vector<png_byte> buffer;
  // One untimed decode each first: the file in the page cache, the buffers at their size.
  if (!CodecDecode(file, bmp, params) || !LibraryDecode(file, buffer)) {
    state.SkipWithError("decoding failed");
    return;
  }
  TimeSides(state, {file}, bmp, params, buffer);
}

void Codec(benchmark::State& state, int kind) {
  const std::string& file = Folder().File(kind);
  TIEBitmap bmp;
  TIOParamsVals params;
  for (auto _ : state)
    if (!CodecDecode(file, bmp, params)) state.SkipWithError("decoding failed");
}

void Library(benchmark::State& state, int kind) {
  const std::string& file = Folder().File(kind);
  std::vector<png_byte> buffer;
  for (auto _ : state)
    if (!LibraryDecode(file, buffer)) state.SkipWithError("decoding failed");
}

// `Side/theme_icons`: the 32 x 32 icons of the installed icon themes (every PNG under a 32x32
// folder of /usr/share/icons, or of the folder ORVANTA_BENCH_ICONS names), as the viewer's shell
// icons and a folder of icons are read: each decode takes the next file, through both sides
// alternately; the same counters. Real icons carry the chunks their tools write (resolution,
// texts) beside the pixels, which the drawn icons above do not.
std::vector<std::string> ThemeIconsOf(const std::string& Folder) {
  std::vector<std::string> v;
  const char* given = std::getenv("ORVANTA_BENCH_ICONS");
  const std::filesystem::path root = given != nullptr ? given : "/usr/share/icons";
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    if (it->is_regular_file(ec) && it->path().extension() == ".png" &&
        (given != nullptr || path.find(Folder) != std::string::npos))
      v.push_back(path);
  }
  std::sort(v.begin(), v.end());
  return v;
}

const std::vector<std::string>& ThemeIcons() {
  static const std::vector<std::string> files = ThemeIconsOf("/32x32/");
  return files;
}

// The 16 x 16 icons of the themes (`Grid/theme_icons16`).
const std::vector<std::string>& ThemeIcons16() {
  static const std::vector<std::string> files = ThemeIconsOf("/16x16/");
  return files;
}

void ThemeIconsSide(benchmark::State& state) {
  const std::vector<std::string>& files = ThemeIcons();
  if (files.empty()) return state.SkipWithError("no icons of 32 x 32 found");
  TIEBitmap bmp;
  TIOParamsVals params;
  std::vector<png_byte> buffer;
  std::vector<std::string> readable;
  for (const std::string& f : files)  // untimed: the files in the page cache; those both read
    if (CodecDecode(f, bmp, params) && LibraryDecode(f, buffer)) readable.push_back(f);
  if (readable.empty()) return state.SkipWithError("no icon decoded");
  state.counters["files"] = static_cast<double>(readable.size());
  TimeSides(state, readable, bmp, params, buffer);
}

// ---- the thumbnail grid's route ----
//
// `Grid/<kind>`, `Grid/theme_icons` (32 x 32) and `Grid/theme_icons16` decode each file as the
// thumbnail grid decodes a cell's picture: a decoding job of the grid (TIEPrefetchBatch, on the
// grid's decoding threads: an IO component made for the job, the thumbnail parameters, the load
// by file name with its detection, the picture fitted to a thumbnail of 100 x 100 and to a cell's
// picture area of 96 x 72), one batch of one job a file, against libpng's decode of the same file
// (LibraryDecode) alternately; the counters as `Side`. For instruction counts per file, callgrind's
// inclusive count of `TIEPrefetchBatch::Run` against `LibraryDecode` (both called once a file).
[[gnu::noinline]] bool GridDecode(const std::string& file) {
  std::vector<std::unique_ptr<TIEPrefetchBatch::TJob>> jobs;
  auto job = std::make_unique<TIEPrefetchBatch::TJob>();
  static int record;
  job->Record = reinterpret_cast<TIEImageInfo*>(&record);
  job->File = file;
  job->StoreType = ietThumb;
  job->ThumbWidth = job->ThumbHeight = 100;
  job->AreaWidth = 96;
  job->AreaHeight = 72;
  jobs.push_back(std::move(job));
  TIEPrefetchBatch batch(std::move(jobs), 1);
  TIEPrefetchBatch::TJob* done = batch.Wait(reinterpret_cast<TIEImageInfo*>(&record));
  return done != nullptr && !done->Failed;
}

void GridSides(benchmark::State& state, const std::vector<std::string>& Files) {
  std::vector<png_byte> buffer;
  std::vector<std::string> readable;
  for (const std::string& f : Files)  // untimed: the files in the page cache; those both read
    if (GridDecode(f) && LibraryDecode(f, buffer)) readable.push_back(f);
  if (readable.empty()) return state.SkipWithError("no file decoded");
  state.counters["files"] = static_cast<double>(readable.size());
  double grid = 0, library = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const std::string& file = readable[static_cast<size_t>(n) % readable.size()];
    for (int side = 0; side < 2; ++side) {
      const double t0 = WallMs();
      if ((side == 0) == (n % 2 == 0)) {
        GridDecode(file);
        grid += WallMs() - t0;
      } else {
        LibraryDecode(file, buffer);
        library += WallMs() - t0;
      }
    }
    ++n;
  }
  // Wall-clock time: the grid's side decodes on a thread of its own.
  state.counters["grid_ms"] = grid / n;
  state.counters["libpng_ms"] = library / n;
  state.counters["wall_ratio"] = library > 0 ? grid / library : 0;
}

const int Registered = [] {
  benchmark::RegisterBenchmark("Side/theme_icons", ThemeIconsSide)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Grid/theme_icons", [](benchmark::State& s) { GridSides(s, ThemeIcons()); })
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Grid/theme_icons16", [](benchmark::State& s) { GridSides(s, ThemeIcons16()); })
      ->Unit(benchmark::kMillisecond);
  for (int i = 0; i < KindCount; ++i)
    if (Kinds[i].Width <= 32)
      benchmark::RegisterBenchmark((std::string("Grid/") + Kinds[i].Name).c_str(),
                                   [i](benchmark::State& s) { GridSides(s, {Folder().File(i)}); })
          ->Unit(benchmark::kMillisecond);
  for (int i = 0; i < KindCount; ++i) {
    benchmark::RegisterBenchmark((std::string("Side/") + Kinds[i].Name).c_str(), Side, i)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Codec/") + Kinds[i].Name).c_str(), Codec, i)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Library/") + Kinds[i].Name).c_str(), Library, i)->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

}  // namespace
