// JPEG benchmarks: a folder of 24-megapixel photos (baseline and progressive) decoded at the
// scale a 100 x 100 thumbnail needs, per file, through the codec and through libjpeg-turbo's own
// scaled decoding (the goal: the codec costs at most 1.2 times the library); and encoding a
// 150 x 150 thumbnail at quality 60; and full-size decoding through the codec (into a bitmap
// reused from the last load, and into a fresh one) against libjpeg-turbo decoding into a buffer
// of its own in the same process and against djpeg as its users run it (a process writing to
// /dev/null; its CPU time is the benchmark's time). The full-size photos cost what camera photos
// cost to decode: the real photo of ORVANTA_BENCH_PHOTO (bench/photo/mkphoto.sh) laid out
// mirrored over 6000 x 4000 at its own resolution, or without it the drawn pattern, with a
// sensor's grain of about 5 levels, at quality 92 (the goal: the codec at most djpeg's time,
// into a fresh bitmap too). `Wallpaper8_Side` times a wallpaper's 1/8-scale thumbnail through
// both alternately in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/codecs/iecodecs.h"
#include "imaging/codecs/jpegfilt.h"
#include "imaging/core/iebitmap.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieparams.h"
#include "platform/rtl/streams.h"
#include "bench/photo/benchphoto.h"

extern char** environ;

namespace {

constexpr int PhotoWidth = 6000, PhotoHeight = 4000, FilesPerKind = 3;

// The full-size photos' content: the real photo mirrored over the frame (each pixel at the
// photo's own resolution, so its detail stays) or the drawn pattern, plus grain.
void DrawCameraPhoto(TIEBitmap& photo, int seed) {
  TBenchPhoto real;
  std::string why;
  const bool haveReal = BenchLoadPhoto(real, why);
  uint32_t noise = 2463534242u + static_cast<uint32_t>(seed) * 7919u;
  for (int y = 0; y < photo.Height(); ++y) {
    uint8_t* row = photo.Scanline(y);
    for (int x = 0; x < photo.Width(); ++x) {
      int b, g, r;
      if (haveReal) {
        const int tx = x / real.Width, ty = y / real.Height;
        int sx = x % real.Width, sy = y % real.Height;
        if (tx & 1) sx = real.Width - 1 - sx;
        if (ty & 1) sy = real.Height - 1 - sy;
        const uint8_t* p = &real.Rgb[(static_cast<size_t>(sy) * real.Width + sx) * 3];
        r = p[0], g = p[1], b = p[2];
      } else {
        b = (x * 7 + y) >> 5 & 0xFF, g = (x ^ y) & 0xFF, r = (y * 3) >> 4 & 0xFF;
      }
      int v[3] = {b, g, r};
      for (int& c : v) {
        noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
        c = std::clamp(c + static_cast<int>(noise % 11) - 5, 0, 255);
      }
      row[3 * x] = static_cast<uint8_t>(v[0]);
      row[3 * x + 1] = static_cast<uint8_t>(v[1]);
      row[3 * x + 2] = static_cast<uint8_t>(v[2]);
    }
  }
}

// The photo folder, written once per run under a fresh temporary folder.
struct TPhotoFolder {
  std::filesystem::path Dir;
  std::vector<std::string> Baseline, Progressive, Camera;
  TPhotoFolder() {
    Dir = std::filesystem::temp_directory_path() / ("orv_bench_jpeg_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    auto write = [](TIEBitmap& bmp, const std::string& name, int quality, bool progressive) {
      TIOParamsVals p;
      p.JPEG_Quality = quality;
      p.JPEG_Progressive = progressive;
      std::atomic<bool> abort{false};
      TIEProgressRec pr;
      pr.Aborting = &abort;
      TFileStream fs(name, fmCreate);
      JpegWriteImage(&fs, &bmp, p, pr);
    };
    TIEBitmap photo;
    photo.Allocate(PhotoWidth, PhotoHeight, ie24RGB);
    for (int y = 0; y < PhotoHeight; ++y) {
      auto* row = reinterpret_cast<TIERGBPixel*>(photo.Scanline(y));
      for (int x = 0; x < PhotoWidth; ++x)
        row[x] = TIERGBPixel{static_cast<uint8_t>((x * 7 + y) >> 5), static_cast<uint8_t>((x ^ y) & 0xFF),
                             static_cast<uint8_t>((y * 3) >> 4)};
    }
    for (int k = 0; k < 2 * FilesPerKind; ++k) {
      bool progressive = k >= FilesPerKind;
      std::string name = (Dir / ("IMG_" + std::to_string(k) + ".jpg")).string();
      write(photo, name, 85 + k, progressive);
      (progressive ? Progressive : Baseline).push_back(name);
    }
    for (int k = 0; k < FilesPerKind; ++k) {
      DrawCameraPhoto(photo, k);
      std::string name = (Dir / ("CAM_" + std::to_string(k) + ".jpg")).string();
      write(photo, name, 92, false);
      Camera.push_back(name);
    }
  }
  ~TPhotoFolder() { std::filesystem::remove_all(Dir); }
};

TPhotoFolder& Folder() {
  static TPhotoFolder folder;
  return folder;
}

void CodecThumbnail(benchmark::State& state, bool progressive) {
  IERegisterCodecs();
  const auto& files = progressive ? Folder().Progressive : Folder().Baseline;
  size_t i = 0;
  for (auto _ : state) {
    TFileStream fs(files[i++ % files.size()], fmOpenRead);
    TIEBitmap bmp;
    TIOParamsVals p;
    p.JPEG_Scale = 0;
    p.Width = 100;
    p.Height = 100;
    p.JPEG_DCTMethod = 1;  // the thumbnail loader's fast DCT
    std::atomic<bool> abort{false};
    TIEProgressRec pr;
    pr.Aborting = &abort;
    JpegReadImage(&fs, nullptr, &bmp, p, pr, false, false, true, false, true, true, -1, false);
    benchmark::DoNotOptimize(bmp.Scanline(0));
    if (abort.load() || p.JPEG_Scale_Used != 8) state.SkipWithError("decoding failed");
  }
}

void LibraryThumbnail(benchmark::State& state, bool progressive) {
  const auto& files = progressive ? Folder().Progressive : Folder().Baseline;
  size_t i = 0;
  std::vector<uint8_t> row;
  for (auto _ : state) {
    FILE* f = std::fopen(files[i++ % files.size()].c_str(), "rb");
    jpeg_decompress_struct ci;
    jpeg_error_mgr err;
    ci.err = jpeg_std_error(&err);
    jpeg_create_decompress(&ci);
    jpeg_stdio_src(&ci, f);
    jpeg_read_header(&ci, TRUE);
    ci.scale_num = 1;
    ci.scale_denom = 8;
    ci.dct_method = JDCT_IFAST;
    ci.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&ci);
    row.resize(static_cast<size_t>(ci.output_width) * 3);
    while (ci.output_scanline < ci.output_height) {
      JSAMPROW r = row.data();
      jpeg_read_scanlines(&ci, &r, 1);
    }
    jpeg_finish_decompress(&ci);
    jpeg_destroy_decompress(&ci);
    std::fclose(f);
    benchmark::DoNotOptimize(row.data());
  }
}

void BM_Thumbnail100_Codec_Baseline(benchmark::State& s) { CodecThumbnail(s, false); }
void BM_Thumbnail100_Library_Baseline(benchmark::State& s) { LibraryThumbnail(s, false); }
void BM_Thumbnail100_Codec_Progressive(benchmark::State& s) { CodecThumbnail(s, true); }
void BM_Thumbnail100_Library_Progressive(benchmark::State& s) { LibraryThumbnail(s, true); }
BENCHMARK(BM_Thumbnail100_Codec_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thumbnail100_Library_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thumbnail100_Codec_Progressive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Thumbnail100_Library_Progressive)->Unit(benchmark::kMillisecond);

// A 2560 x 1600 wallpaper (the camera-like content, quality 92) decoded at 1/8 scale, 320 x 200,
// as a folder view's thumbnail loader asks for it (fast DCT): the codec against libjpeg-turbo's
// own scaled decoding into a buffer of its own. Argument progressive:0 is the codec's own
// baseline file; progressive:1 the same picture written by libjpeg-turbo as `cjpeg -progressive`
// writes it (its simple progression of ten scans, chroma halved both ways), as wallpapers are
// shipped; progressive:2 as `cjpeg -progressive -sample 1x1 -quality 80` writes it (full chroma,
// as desktop wallpapers often are); progressive:3 the JPEG named by ORVANTA_BENCH_WALLPAPER (a
// shipped wallpaper; skipped without it). Each side's decode is one function (never
// inlined), so that a profiler's count of instructions (callgrind) gives each side's cost per
// file: `valgrind --tool=callgrind ... --benchmark_filter=Wallpaper` and the inclusive cost of
// WallpaperCodecDecode and WallpaperLibraryDecode over their calls.
constexpr int WallpaperWidth = 2560, WallpaperHeight = 1600;

struct TWallpaper {
  std::filesystem::path Dir;
  std::string File, Progressive, FullChroma;
  TWallpaper() {
    Dir = std::filesystem::temp_directory_path() / ("orv_bench_wallpaper_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    File = (Dir / "wallpaper.jpg").string();
    TIEBitmap photo;
    photo.Allocate(WallpaperWidth, WallpaperHeight, ie24RGB);
    DrawCameraPhoto(photo, 11);
    TIOParamsVals p;
    p.JPEG_Quality = 92;
    std::atomic<bool> abort{false};
    TIEProgressRec pr;
    pr.Aborting = &abort;
    {
      TFileStream fs(File, fmCreate);
      JpegWriteImage(&fs, &photo, p, pr);
    }
    Progressive = (Dir / "wallpaper-progressive.jpg").string();
    FullChroma = (Dir / "wallpaper-progressive-444.jpg").string();
    WriteProgressive(photo, Progressive, 92, false);
    WriteProgressive(photo, FullChroma, 80, true);
  }
  ~TWallpaper() { std::filesystem::remove_all(Dir); }

  // The picture as libjpeg-turbo's cjpeg writes it with -progressive (and -sample 1x1).
  static void WriteProgressive(TIEBitmap& photo, const std::string& Name, int Quality, bool FullChroma) {
    FILE* f = std::fopen(Name.c_str(), "wb");
    jpeg_compress_struct ci;
    jpeg_error_mgr err;
    ci.err = jpeg_std_error(&err);
    jpeg_create_compress(&ci);
    jpeg_stdio_dest(&ci, f);
    ci.image_width = WallpaperWidth;
    ci.image_height = WallpaperHeight;
    ci.input_components = 3;
    ci.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&ci);
    jpeg_set_quality(&ci, Quality, TRUE);
    if (FullChroma)
      for (int c = 0; c < ci.num_components; ++c) ci.comp_info[c].h_samp_factor = ci.comp_info[c].v_samp_factor = 1;
    jpeg_simple_progression(&ci);
    jpeg_start_compress(&ci, TRUE);
    while (ci.next_scanline < ci.image_height) {
      JSAMPROW r = photo.Scanline(static_cast<int>(ci.next_scanline));
      jpeg_write_scanlines(&ci, &r, 1);
    }
    jpeg_finish_compress(&ci);
    jpeg_destroy_compress(&ci);
    std::fclose(f);
  }
};

// The file of the benchmark's argument; empty for a shipped wallpaper not given.
const std::string& WallpaperFile(const benchmark::State& state) {
  static TWallpaper w;
  static const std::string shipped = std::getenv("ORVANTA_BENCH_WALLPAPER") ? std::getenv("ORVANTA_BENCH_WALLPAPER") : "";
  switch (state.range(0)) {
    case 0: return w.File;
    case 1: return w.Progressive;
    case 2: return w.FullChroma;
    default: return shipped;
  }
}

[[gnu::noinline]] bool WallpaperCodecDecode(const std::string& file, TIEBitmap& bmp) {
  TFileStream fs(file, fmOpenRead);
  TIOParamsVals p;
  p.JPEG_Scale = 0;
  p.Width = WallpaperWidth / 8;
  p.Height = WallpaperHeight / 8;
  p.JPEG_DCTMethod = 1;
  std::atomic<bool> abort{false};
  TIEProgressRec pr;
  pr.Aborting = &abort;
  JpegReadImage(&fs, nullptr, &bmp, p, pr, false, false, true, false, true, true, -1, false);
  return !abort.load() && p.JPEG_Scale_Used == 8 && bmp.Width() == WallpaperWidth / 8;
}

[[gnu::noinline]] void WallpaperLibraryDecode(const std::string& file, std::vector<uint8_t>& image) {
  FILE* f = std::fopen(file.c_str(), "rb");
  jpeg_decompress_struct ci;
  jpeg_error_mgr err;
  ci.err = jpeg_std_error(&err);
  jpeg_create_decompress(&ci);
  jpeg_stdio_src(&ci, f);
  jpeg_read_header(&ci, TRUE);
  ci.scale_num = 1;
  ci.scale_denom = 8;
  ci.dct_method = JDCT_IFAST;
  ci.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&ci);
  const size_t stride = static_cast<size_t>(ci.output_width) * 3;
  image.resize(stride * ci.output_height);
  while (ci.output_scanline < ci.output_height) {
    JSAMPROW r = image.data() + stride * ci.output_scanline;
    jpeg_read_scanlines(&ci, &r, 1);
  }
  jpeg_finish_decompress(&ci);
  jpeg_destroy_decompress(&ci);
  std::fclose(f);
}

void BM_Wallpaper8_Codec(benchmark::State& state) {
  IERegisterCodecs();
  const std::string& file = WallpaperFile(state);
  if (file.empty()) return state.SkipWithError("no ORVANTA_BENCH_WALLPAPER");
  for (auto _ : state) {
    TIEBitmap bmp;
    if (!WallpaperCodecDecode(file, bmp)) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(bmp.Scanline(0));
  }
}

void BM_Wallpaper8_Library(benchmark::State& state) {
  const std::string& file = WallpaperFile(state);
  if (file.empty()) return state.SkipWithError("no ORVANTA_BENCH_WALLPAPER");
  std::vector<uint8_t> image;
  for (auto _ : state) {
    WallpaperLibraryDecode(file, image);
    benchmark::DoNotOptimize(image.data());
  }
}
BENCHMARK(BM_Wallpaper8_Codec)->ArgName("progressive")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Wallpaper8_Library)->ArgName("progressive")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

double WallMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The two sides of the wallpaper's thumbnail alternately in one run (which goes first alternates):
// counters each side's mean wall-clock and thread CPU ms a file and the ratios codec / library.
void BM_Wallpaper8_Side(benchmark::State& state) {
  IERegisterCodecs();
  const std::string& file = WallpaperFile(state);
  if (file.empty()) return state.SkipWithError("no ORVANTA_BENCH_WALLPAPER");
  std::vector<uint8_t> image;
  {
    TIEBitmap bmp;
    if (!WallpaperCodecDecode(file, bmp)) return state.SkipWithError("decoding failed");
    WallpaperLibraryDecode(file, image);
  }
  double wall[2] = {0, 0}, cpu[2] = {0, 0};
  int64_t n = 0;
  for (auto _ : state) {
    const int first = int(n % 2);
    for (int k = 0; k < 2; ++k) {
      const int side = first ^ k;  // 0 the codec, 1 the library
      const double w0 = WallMs(), c0 = ThreadCpuMs();
      if (side == 0) {
        TIEBitmap bmp;
        WallpaperCodecDecode(file, bmp);
        benchmark::DoNotOptimize(bmp.Scanline(0));
      } else {
        WallpaperLibraryDecode(file, image);
        benchmark::DoNotOptimize(image.data());
      }
      wall[side] += WallMs() - w0;
      cpu[side] += ThreadCpuMs() - c0;
    }
    ++n;
  }
  state.counters["codec_ms"] = wall[0] / n;
  state.counters["library_ms"] = wall[1] / n;
  state.counters["ratio"] = wall[1] > 0 ? wall[0] / wall[1] : 0;
  state.counters["codec_cpu"] = cpu[0] / n;
  state.counters["library_cpu"] = cpu[1] / n;
  state.counters["cpu_ratio"] = cpu[1] > 0 ? cpu[0] / cpu[1] : 0;
}
BENCHMARK(BM_Wallpaper8_Side)->ArgName("progressive")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// Full size, accurate integer DCT (the codec's default), blue-green-red rows.
// The full-size benchmarks' photos: camera:1 the camera-like ones, camera:0 the drawn pattern.
const std::vector<std::string>& FullSizeFiles(const benchmark::State& state) {
  return state.range(0) != 0 ? Folder().Camera : Folder().Baseline;
}

void CodecFullSize(benchmark::State& state, bool reuse) {
  IERegisterCodecs();
  const auto& files = FullSizeFiles(state);
  size_t i = 0;
  TIEBitmap kept;
  for (auto _ : state) {
    TFileStream fs(files[i++ % files.size()], fmOpenRead);
    TIEBitmap fresh;
    TIEBitmap& bmp = reuse ? kept : fresh;
    TIOParamsVals p;
    std::atomic<bool> abort{false};
    TIEProgressRec pr;
    pr.Aborting = &abort;
    JpegReadImage(&fs, nullptr, &bmp, p, pr, false, false, true, false, true, true, -1, false);
    benchmark::DoNotOptimize(bmp.Scanline(0));
    if (abort.load() || bmp.Width() != PhotoWidth) state.SkipWithError("decoding failed");
  }
}

void LibraryFullSize(benchmark::State& state) {
  const auto& files = FullSizeFiles(state);
  size_t i = 0;
  std::vector<uint8_t> image(static_cast<size_t>(PhotoWidth) * 3 * PhotoHeight);
  for (auto _ : state) {
    FILE* f = std::fopen(files[i++ % files.size()].c_str(), "rb");
    jpeg_decompress_struct ci;
    jpeg_error_mgr err;
    ci.err = jpeg_std_error(&err);
    jpeg_create_decompress(&ci);
    jpeg_stdio_src(&ci, f);
    jpeg_read_header(&ci, TRUE);
    ci.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&ci);
    const size_t stride = static_cast<size_t>(ci.output_width) * 3;
    while (ci.output_scanline < ci.output_height) {
      JSAMPROW rows[8];
      for (int k = 0; k < 8; ++k)
        rows[k] = image.data() + stride * std::min<JDIMENSION>(ci.output_scanline + k, ci.output_height - 1);
      jpeg_read_scanlines(&ci, rows, 8);
    }
    jpeg_finish_decompress(&ci);
    jpeg_destroy_decompress(&ci);
    std::fclose(f);
    benchmark::DoNotOptimize(image.data());
  }
}

double ChildrenCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// djpeg of the same photos, one process a photo, output to /dev/null: the benchmark's time is
// the processes' CPU time.
void BM_FullSize_Djpeg(benchmark::State& state) {
  const auto& files = FullSizeFiles(state);
  size_t i = 0;
  for (auto _ : state) {
    std::vector<std::string> argv{"djpeg", "-outfile", "/dev/null", files[i++ % files.size()]};
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    const double before = ChildrenCpuSeconds();
    pid_t pid;
    int status = 0;
    if (posix_spawnp(&pid, "djpeg", nullptr, nullptr, a.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return state.SkipWithError("djpeg failed (apt-get install libjpeg-turbo-progs)");
    state.SetIterationTime(ChildrenCpuSeconds() - before);
  }
}

void BM_FullSize_Codec_ReusedBitmap(benchmark::State& s) { CodecFullSize(s, true); }
void BM_FullSize_Codec_FreshBitmap(benchmark::State& s) { CodecFullSize(s, false); }
void BM_FullSize_Library(benchmark::State& s) { LibraryFullSize(s); }
BENCHMARK(BM_FullSize_Codec_ReusedBitmap)->ArgName("camera")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullSize_Codec_FreshBitmap)->ArgName("camera")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullSize_Library)->ArgName("camera")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullSize_Djpeg)
    ->ArgName("camera")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The print staging's thumbnail: 150 x 150 at quality 60 into a memory stream.
void BM_EncodeThumbnail150_Quality60(benchmark::State& state) {
  TIEBitmap thumb;
  thumb.Allocate(150, 150, ie24RGB);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 150; ++x)
      thumb.SetPixelRGB(x, y, TIERGBPixel{static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x ^ y)});
  TIOParamsVals p;
  p.JPEG_Quality = 60;
  for (auto _ : state) {
    TMemoryStream out;
    std::atomic<bool> abort{false};
    TIEProgressRec pr;
    pr.Aborting = &abort;
    JpegWriteImage(&out, &thumb, p, pr);
    benchmark::DoNotOptimize(out.Memory());
  }
}
BENCHMARK(BM_EncodeThumbnail150_Quality60)->Unit(benchmark::kMicrosecond);

}  // namespace
