// LZW with the horizontal predictor on RGB pictures, the codec against libtiff in the same
// process, both on memory: encoding the picture (the codec's writer into a memory stream, libtiff
// through memory client procedures with the same rows per strip), and decoding one libtiff-made
// file (the codec's reader from a memory stream, libtiff's strip reader undoing the predictor).
// The codec's decode is checked against the picture once timed. The pictures: a drawn pattern of
// 1920 x 1080, 2000 x 1500, 4000 x 3000 and 6000 x 4000 (arguments width, height; the two middle
// sizes decoded only), and the real photo of
// ORVANTA_BENCH_PHOTO (arguments 0, 0; see bench/photo/benchphoto.h), on which the comparison
// is read: a pattern's strings repeat unlike a photo's. `LzwSide` (below) times both decoders
// alternately in one run.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/codecs/iecodecs.h"
#include "imaging/codecs/tiffilt.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iemask.h"
#include "imaging/core/iestreams.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieparams.h"
#include "platform/rtl/streams.h"
#include "bench/imaging/codecs/tiffbench.h"
#include "bench/photo/benchphoto.h"

namespace {

// The codec's writer cuts strips of about 512 KB; libtiff gets the same rows per strip.
int LzwRowsPerStrip(int W, int H) { return H / std::max(int(int64_t(H) * W * 3 / 524288), 1); }

struct TMemTiff {
  std::vector<uint8_t> Data;
  toff_t Pos = 0;
};

tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<TMemTiff*>(h);
  const tsize_t avail = m->Pos < m->Data.size() ? tsize_t(m->Data.size() - m->Pos) : 0;
  n = std::min(n, avail);
  std::memcpy(buf, m->Data.data() + m->Pos, size_t(n));
  m->Pos += n;
  return n;
}
tsize_t MemWrite(thandle_t h, tdata_t buf, tsize_t n) {
  auto* m = static_cast<TMemTiff*>(h);
  if (m->Pos + n > m->Data.size()) m->Data.resize(m->Pos + n);
  std::memcpy(m->Data.data() + m->Pos, buf, size_t(n));
  m->Pos += n;
  return n;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<TMemTiff*>(h);
  if (whence == SEEK_SET) m->Pos = off;
  else if (whence == SEEK_CUR) m->Pos += off;
  else m->Pos = m->Data.size() + off;
  return m->Pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<TMemTiff*>(h)->Data.size(); }
int MemMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void MemUnmap(thandle_t, tdata_t, toff_t) {}

struct TLzwBench {
  int Width, Height, RowsPerStrip = 0;
  TIEBitmap Photo;
  TMemTiff LibtiffFile;
  std::string Failed;  // why the picture could not be made
  TLzwBench(int W, int H) : Width(W), Height(H) {
    IERegisterCodecs();
    TIFFSetWarningHandler(nullptr);
    TBenchPhoto real;
    if (W == 0 && !BenchLoadPhoto(real, Failed)) return;
    if (W == 0) {
      Width = real.Width;
      Height = real.Height;
    }
    RowsPerStrip = LzwRowsPerStrip(Width, Height);
    Photo.Allocate(Width, Height, ie24RGB);
    for (int y = 0; y < Height; ++y) {
      auto* row = reinterpret_cast<TIERGBPixel*>(Photo.Scanline(y));
      const uint8_t* rgb = real.Rgb.empty() ? nullptr : &real.Rgb[size_t(y) * Width * 3];
      for (int x = 0; x < Width; ++x)
        row[x] = rgb ? TIERGBPixel{rgb[3 * x + 2], rgb[3 * x + 1], rgb[3 * x]}
                     : TIERGBPixel{static_cast<uint8_t>((x * 7 + y) >> 5), static_cast<uint8_t>((x ^ y) & 0xFF),
                                   static_cast<uint8_t>((y * 3) >> 4)};
    }
    LibtiffEncode(LibtiffFile);
  }
  // RGB rows as the file stores them (red first).
  void Row(int y, uint8_t* out) const {
    auto* px = reinterpret_cast<const TIERGBPixel*>(const_cast<TIEBitmap&>(Photo).Scanline(y));
    for (int x = 0; x < Width; ++x) out[3 * x] = px[x].r, out[3 * x + 1] = px[x].g, out[3 * x + 2] = px[x].b;
  }
  bool LibtiffEncode(TMemTiff& m) const {
    m.Data.clear();
    m.Pos = 0;
    TIFF* t = TIFFClientOpen("mem", "w", &m, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
    if (t == nullptr) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, Width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, Height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, RowsPerStrip);
    std::vector<uint8_t> row(size_t(Width) * 3);
    bool ok = true;
    for (int y = 0; y < Height && ok; ++y) {
      Row(y, row.data());
      ok = TIFFWriteScanline(t, row.data(), uint32_t(y), 0) >= 0;
    }
    TIFFClose(t);
    return ok;
  }
};

// One photo and libtiff file per size, made on first use.
TLzwBench& LzwBench(const benchmark::State& State) {
  static std::map<std::pair<int, int>, std::unique_ptr<TLzwBench>> benches;
  const std::pair<int, int> size(int(State.range(0)), int(State.range(1)));
  auto& b = benches[size];
  if (b == nullptr) b = std::make_unique<TLzwBench>(size.first, size.second);
  return *b;
}

void BM_LzwEncode_Container(benchmark::State& State) {
  TLzwBench& b = LzwBench(State);
  if (!b.Failed.empty()) return State.SkipWithError(b.Failed.c_str());
  for (auto _ : State) {
    TMemoryStream ms;
    BenchTiffWriteLzw(&ms, &b.Photo);
    benchmark::DoNotOptimize(ms.Size());
  }
}

void BM_LzwEncode_Libtiff(benchmark::State& State) {
  TLzwBench& b = LzwBench(State);
  if (!b.Failed.empty()) return State.SkipWithError(b.Failed.c_str());
  TMemTiff m;
  for (auto _ : State) {
    if (!b.LibtiffEncode(m)) return State.SkipWithError("libtiff failed");
    benchmark::DoNotOptimize(m.Data.data());
  }
}

void BM_LzwDecode_Container(benchmark::State& State) {
  TLzwBench& b = LzwBench(State);
  if (!b.Failed.empty()) return State.SkipWithError(b.Failed.c_str());
  const int Width = b.Width, Height = b.Height;
  TIEBitmap out;
  for (auto _ : State) {
    TMemoryStream ms;
    ms.Write(b.LibtiffFile.Data.data(), int64_t(b.LibtiffFile.Data.size()));
    ms.Seek(0, soBeginning);
    if (!BenchTiffRead(&ms, &out) || out.Width() != Width) return State.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.Scanline(Height - 1));
  }
  // the pixels read back are the photo's
  for (int y = 0; y < Height; ++y)
    if (std::memcmp(out.Scanline(y), b.Photo.Scanline(y), size_t(Width) * 3) != 0)
      return State.SkipWithError("decoded pixels differ from the photo");
}

void BM_LzwDecode_Libtiff(benchmark::State& State) {
  TLzwBench& b = LzwBench(State);
  if (!b.Failed.empty()) return State.SkipWithError(b.Failed.c_str());
  const int Width = b.Width, Height = b.Height;
  std::vector<uint8_t> pixels(size_t(Width) * Height * 3);
  for (auto _ : State) {
    TMemTiff m;
    m.Data = b.LibtiffFile.Data;
    TIFF* t = TIFFClientOpen("mem", "r", &m, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
    if (t == nullptr) return State.SkipWithError("libtiff failed");
    for (int y = 0; y < Height; ++y) TIFFReadScanline(t, &pixels[size_t(y) * Width * 3], uint32_t(y), 0);
    TIFFClose(t);
    benchmark::DoNotOptimize(pixels.data());
  }
}

// ---- side by side ----
//
// `LzwSide/<w>/<h>/<predictor>/<camera>/<file>` decodes one libtiff-made LZW file of an RGB picture
// (w x h; predictor 1 none, 2 horizontal; camera 0 the drawn pattern, 1 the camera-like content:
// the pattern or the real photo with a grain of about 5 levels, which is how photos code) through
// the codec and through libtiff, alternating which goes first, in one run. file 1: both read the
// file from the disk's cache as their users do (the codec a file stream into the bitmap of the last
// load, libtiff TIFFOpen and TIFFReadScanline over the rows into a buffer kept across calls);
// file 0: both read the file held in memory (a memory stream; libtiff's client procedures).
// Counters: each side's mean wall-clock and thread CPU ms per decode, and their ratios (codec over
// libtiff; the goal: at most 1.0); each side's pages faulted in per decode (`codec_faults`,
// `libtiff_faults`). The codec's pixels are checked against the picture.

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double WallMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The pages the calling thread has faulted in so far (minor faults: memory the system mapped at
// its first touch).
double ThreadFaults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return double(u.ru_minflt);
}

struct TLzwSideFile {
  int Width = 0, Height = 0;
  TIEBitmap Photo;
  TMemTiff File;
  std::string Path;
  std::string Failed;
  ~TLzwSideFile() {
    if (!Path.empty()) std::filesystem::remove(Path);
  }
};

void DrawLzwPicture(TIEBitmap& Photo, int W, int H, bool Camera, const TBenchPhoto& Real) {
  Photo.Allocate(W, H, ie24RGB);
  uint32_t noise = 2463534242u;
  for (int y = 0; y < H; ++y) {
    auto* row = reinterpret_cast<TIERGBPixel*>(Photo.Scanline(y));
    for (int x = 0; x < W; ++x) {
      int r, g, b;
      if (!Real.Rgb.empty()) {
        int sx = x % Real.Width, sy = y % Real.Height;
        if ((x / Real.Width) & 1) sx = Real.Width - 1 - sx;
        if ((y / Real.Height) & 1) sy = Real.Height - 1 - sy;
        const uint8_t* p = &Real.Rgb[(size_t(sy) * Real.Width + sx) * 3];
        r = p[0], g = p[1], b = p[2];
      } else {
        b = (x * 7 + y) >> 5 & 0xFF, g = (x ^ y) & 0xFF, r = (y * 3) >> 4 & 0xFF;
      }
      if (Camera) {
        int* v[3] = {&b, &g, &r};
        for (int* c : v) {
          noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
          *c = std::clamp(*c + static_cast<int>(noise % 11) - 5, 0, 255);
        }
      }
      row[x] = TIERGBPixel{uint8_t(b), uint8_t(g), uint8_t(r)};
    }
  }
}

bool LibtiffEncodeRgb(TMemTiff& M, TIEBitmap& Photo, int Predictor) {
  const int W = Photo.Width(), H = Photo.Height();
  M.Data.clear();
  M.Pos = 0;
  TIFF* t = TIFFClientOpen("mem", "w", &M, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
  if (t == nullptr) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, W);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, H);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(t, TIFFTAG_PREDICTOR, Predictor);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, LzwRowsPerStrip(W, H));
  std::vector<uint8_t> row(size_t(W) * 3);
  bool ok = true;
  for (int y = 0; y < H && ok; ++y) {
    auto* px = reinterpret_cast<const TIERGBPixel*>(Photo.Scanline(y));
    for (int x = 0; x < W; ++x) row[3 * x] = px[x].r, row[3 * x + 1] = px[x].g, row[3 * x + 2] = px[x].b;
    ok = TIFFWriteScanline(t, row.data(), uint32_t(y), 0) >= 0;
  }
  TIFFClose(t);
  return ok;
}

TLzwSideFile& LzwSideFile(const benchmark::State& State) {
  static std::map<std::vector<int64_t>, std::unique_ptr<TLzwSideFile>> files;
  const std::vector<int64_t> key{State.range(0), State.range(1), State.range(2), State.range(3)};
  auto& f = files[key];
  if (f != nullptr) return *f;
  f = std::make_unique<TLzwSideFile>();
  IERegisterCodecs();
  TIFFSetWarningHandler(nullptr);
  f->Width = int(key[0]);
  f->Height = int(key[1]);
  TBenchPhoto real;
  std::string why;
  BenchLoadPhoto(real, why);  // without it the drawn pattern
  DrawLzwPicture(f->Photo, f->Width, f->Height, key[3] != 0, real);
  if (!LibtiffEncodeRgb(f->File, f->Photo, int(key[2]))) {
    f->Failed = "libtiff could not write the file";
    return *f;
  }
  f->Path = (std::filesystem::temp_directory_path() /
             ("orv_bench_lzw_" + std::to_string(::getpid()) + "_" + std::to_string(files.size()) + ".tif"))
                .string();
  FILE* out = std::fopen(f->Path.c_str(), "wb");
  const bool written = out != nullptr && std::fwrite(f->File.Data.data(), 1, f->File.Data.size(), out) == f->File.Data.size();
  if (out != nullptr) std::fclose(out);
  if (!written) f->Failed = "the file could not be written";
  return *f;
}

// The two sides' decodes, never inlined, so that a profiler sees each one whole.
[[gnu::noinline]] bool LzwSideCodec(TLzwSideFile& F, bool FromFile, TIEBitmap& Out) {
  if (FromFile) {
    TIEWideFileStream fs(F.Path, fmOpenRead);
    return BenchTiffRead(&fs, &Out);
  }
  TIEMemStream ms(F.File.Data.data(), int64_t(F.File.Data.size()));
  return BenchTiffRead(&ms, &Out);
}

[[gnu::noinline]] bool LzwSideLibrary(TLzwSideFile& F, bool FromFile, std::vector<uint8_t>& Pixels) {
  TMemTiff m;
  TIFF* t;
  if (FromFile) {
    t = TIFFOpen(F.Path.c_str(), "r");
  } else {
    // the client procedures read from a copy they own; the copy is not timed apart, so it is
    // made outside (swap in and out)
    std::swap(m.Data, F.File.Data);
    t = TIFFClientOpen("mem", "r", &m, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
  }
  bool ok = t != nullptr;
  if (ok) {
    const size_t stride = size_t(F.Width) * 3;
    if (Pixels.size() < stride * F.Height) Pixels.resize(stride * F.Height);
    for (int y = 0; y < F.Height && ok; ++y) ok = TIFFReadScanline(t, &Pixels[stride * y], uint32_t(y), 0) >= 0;
    TIFFClose(t);
  }
  if (!FromFile) std::swap(m.Data, F.File.Data);
  benchmark::DoNotOptimize(Pixels.data());
  return ok;
}

void BM_LzwSide(benchmark::State& State) {
  TLzwSideFile& f = LzwSideFile(State);
  if (!f.Failed.empty()) return State.SkipWithError(f.Failed.c_str());
  const bool fromFile = State.range(4) != 0;
  TIEBitmap out;
  std::vector<uint8_t> pixels;
  // one untimed decode each first: the file in the page cache, the buffers at their size
  if (!LzwSideCodec(f, fromFile, out) || !LzwSideLibrary(f, fromFile, pixels))
    return State.SkipWithError("decoding failed");
  for (int y = 0; y < f.Height; ++y)
    if (std::memcmp(out.Scanline(y), f.Photo.Scanline(y), size_t(f.Width) * 3) != 0)
      return State.SkipWithError("decoded pixels differ from the picture");
  double wall[2] = {0, 0}, cpu[2] = {0, 0}, faults[2] = {0, 0};
  int64_t n = 0;
  for (auto _ : State) {
    const int first = int(n % 2);
    for (int k = 0; k < 2; ++k) {
      const int side = first ^ k;  // 0 the codec, 1 libtiff
      const double w0 = WallMs(), c0 = ThreadCpuMs(), f0 = ThreadFaults();
      if (side == 0) LzwSideCodec(f, fromFile, out);
      else LzwSideLibrary(f, fromFile, pixels);
      wall[side] += WallMs() - w0;
      cpu[side] += ThreadCpuMs() - c0;
      faults[side] += ThreadFaults() - f0;
    }
    ++n;
  }
  State.counters["codec_faults"] = faults[0] / n;
  State.counters["libtiff_faults"] = faults[1] / n;
  State.counters["codec_ms"] = wall[0] / n;
  State.counters["libtiff_ms"] = wall[1] / n;
  State.counters["ratio"] = wall[1] > 0 ? wall[0] / wall[1] : 0;
  State.counters["codec_cpu"] = cpu[0] / n;
  State.counters["libtiff_cpu"] = cpu[1] / n;
  State.counters["cpu_ratio"] = cpu[1] > 0 ? cpu[0] / cpu[1] : 0;
}

// One side alone (for perf): the same arguments.
void BM_LzwSideCodecOnly(benchmark::State& State) {
  TLzwSideFile& f = LzwSideFile(State);
  if (!f.Failed.empty()) return State.SkipWithError(f.Failed.c_str());
  TIEBitmap out;
  for (auto _ : State) LzwSideCodec(f, State.range(4) != 0, out);
}
void BM_LzwSideLibraryOnly(benchmark::State& State) {
  TLzwSideFile& f = LzwSideFile(State);
  if (!f.Failed.empty()) return State.SkipWithError(f.Failed.c_str());
  std::vector<uint8_t> pixels;
  for (auto _ : State) LzwSideLibrary(f, State.range(4) != 0, pixels);
}

void LzwSideArgs(benchmark::internal::Benchmark* B) {
  B->ArgNames({"w", "h", "predictor", "camera", "file"});
  for (const auto& size : {std::pair<int, int>{2000, 1500}, std::pair<int, int>{4000, 3000}})
    for (int predictor : {1, 2})
      for (int camera : {0, 1})
        for (int file : {1, 0}) B->Args({size.first, size.second, predictor, camera, file});
  B->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_LzwSide)->Apply(LzwSideArgs);
BENCHMARK(BM_LzwSideCodecOnly)->Apply(LzwSideArgs);
BENCHMARK(BM_LzwSideLibraryOnly)->Apply(LzwSideArgs);

// Arguments: width, height of the pattern; 0, 0 for the real photo.
BENCHMARK(BM_LzwEncode_Container)->Args({0, 0})->Args({1920, 1080})->Args({6000, 4000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzwEncode_Libtiff)->Args({0, 0})->Args({1920, 1080})->Args({6000, 4000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzwDecode_Container)->Args({0, 0})->Args({1920, 1080})->Args({2000, 1500})->Args({4000, 3000})->Args({6000, 4000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzwDecode_Libtiff)->Args({0, 0})->Args({1920, 1080})->Args({2000, 1500})->Args({4000, 3000})->Args({6000, 4000})->Unit(benchmark::kMillisecond);

}  // namespace
