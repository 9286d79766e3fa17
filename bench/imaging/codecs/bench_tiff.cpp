// TIFF benchmarks: a 6000 x 4000 photo saved with LZW (horizontal predictor) and with deflate
// (the files made by libtiff's tiffcp from an uncompressed page at start) decoded by the codec,
// and the same files decoded by libtiff's tiff2rgba for the ratio. tiff2rgba also writes its
// uncompressed result (96 MB) and starts a process, so the ratio leans in libtiff's disfavour by
// that much; run both with --benchmark_filter to compare.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "imaging/codecs/iecodecs.h"
#include "imaging/codecs/tiffilt.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iemask.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieparams.h"
#include "platform/rtl/streams.h"
#include "bench/imaging/codecs/tiffbench.h"

namespace {

// 24 million pixels, so 72,000,000 bytes of samples at 3 bytes each. The decode loop compares the
// width with this constant and touches the last row.
constexpr int kTiffBenchWidth = 6000, kTiffBenchHeight = 4000;

struct TTiffBenchFiles {
  std::filesystem::path Dir;
  std::string Lzw, Deflate;
  bool Ready = false;
  TTiffBenchFiles() {
    // Each benchmark here reaches this constructor before it uses the codec, directly or through
    // TTiffBench1080, so one registration serves them all.
    IERegisterCodecs();
    // The process id in the name keeps two runs at the same time out of each other's folder.
    Dir = std::filesystem::temp_directory_path() / ("orv_bench_tiff_" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    TIEBitmap photo;
    photo.Allocate(kTiffBenchWidth, kTiffBenchHeight, ie24RGB);
    for (int y = 0; y < kTiffBenchHeight; ++y) {
      // The casts keep the low 8 bits, so the ramps wrap: at x = 100, y = 200 the three values are
      // 900 >> 5 = 28, 100 ^ 200 = 172 and 600 >> 4 = 37. The first and third change slowly while
      // the second changes at every pixel, which gives the predictor both kinds of data.
      auto* row = reinterpret_cast<TIERGBPixel*>(photo.Scanline(y));
      for (int x = 0; x < kTiffBenchWidth; ++x)
        row[x] = TIERGBPixel{static_cast<uint8_t>((x * 7 + y) >> 5), static_cast<uint8_t>((x ^ y) & 0xFF),
                             static_cast<uint8_t>((y * 3) >> 4)};
    }
    const std::string plain = (Dir / "plain.tif").string();
    {
      // The inner block ends the stream's life before tiffcp opens the same file below.
      TIOParamsVals p;
      std::atomic<bool> abort{false};
      TIEProgressRec pr;
      pr.Aborting = &abort;
      TFileStream fs(plain, fmCreate);
      TiffWriteImage(&fs, false, &photo, pr, p);
    }
    Lzw = (Dir / "lzw.tif").string();
    Deflate = (Dir / "deflate.tif").string();
    // Both runs must exit with 0. After a failed LZW run the && skips the deflate one, and Ready
    // stays false. The ":2" asks for the horizontal predictor.
    Ready = std::system(("tiffcp -c lzw:2 '" + plain + "' '" + Lzw + "' 2>/dev/null").c_str()) == 0 &&
            std::system(("tiffcp -c zip:2 '" + plain + "' '" + Deflate + "' 2>/dev/null").c_str()) == 0;
  }
  ~TTiffBenchFiles() { std::filesystem::remove_all(Dir); }
};

// Built on the first call, not at program start, so a run whose filter leaves these benchmarks out
// writes no files. The callers make that call ahead of their timed loop.
TTiffBenchFiles& TiffBenchFiles() {
  static TTiffBenchFiles f;
  return f;
}

void TiffBenchDecode(benchmark::State& State, bool Deflate) {
  TTiffBenchFiles& f = TiffBenchFiles();
  if (!f.Ready) return State.SkipWithError("tiffcp is not installed");
  TIEBitmap b;
  for (auto _ : State) {
    // Opening the file is part of the timed work, while the bitmap is handed on from one decode to
    // the next.
    TFileStream fs(Deflate ? f.Deflate : f.Lzw, fmOpenRead);
    if (!BenchTiffRead(&fs, &b) || b.Width() != kTiffBenchWidth) return State.SkipWithError("decode failed");
    benchmark::DoNotOptimize(b.Scanline(kTiffBenchHeight - 1));
  }
}

void TiffBenchTiff2rgba(benchmark::State& State, bool Deflate) {
  TTiffBenchFiles& f = TiffBenchFiles();
  if (!f.Ready) return State.SkipWithError("tiffcp is not installed");
  // Each iteration overwrites this one file, which goes away with the folder.
  const std::string out = (f.Dir / "rgba.tif").string();
  const std::string cmd = "tiff2rgba -c none -n '" + (Deflate ? f.Deflate : f.Lzw) + "' '" + out + "'";
  for (auto _ : State)
    if (std::system(cmd.c_str()) != 0) return State.SkipWithError("tiff2rgba failed");
}

void BM_TiffDecodeLzw(benchmark::State& State) { TiffBenchDecode(State, false); }
void BM_TiffDecodeDeflate(benchmark::State& State) { TiffBenchDecode(State, true); }
void BM_Tiff2rgbaLzw(benchmark::State& State) { TiffBenchTiff2rgba(State, false); }
void BM_Tiff2rgbaDeflate(benchmark::State& State) { TiffBenchTiff2rgba(State, true); }

// LZW with the horizontal predictor at 1920 x 1080: the codec's writer into memory, against
// tiffcp re-encoding the uncompressed page (a process start and file writes on its side).
struct TTiffBench1080 {
  TIEBitmap Photo;
  std::string Plain, Out;
  TTiffBench1080() {
    // Finishing the other static inside this constructor also means it is destroyed after this
    // object, so the folder outlasts it.
    TTiffBenchFiles& f = TiffBenchFiles();
    Photo.Allocate(1920, 1080, ie24RGB);
    for (int y = 0; y < 1080; ++y) {
      auto* row = reinterpret_cast<TIERGBPixel*>(Photo.Scanline(y));
      for (int x = 0; x < 1920; ++x)
        row[x] = TIERGBPixel{static_cast<uint8_t>((x * 7 + y) >> 5), static_cast<uint8_t>((x ^ y) & 0xFF),
                             static_cast<uint8_t>((y * 3) >> 4)};
    }
    Plain = (f.Dir / "plain1080.tif").string();
    Out = (f.Dir / "lzw1080.tif").string();
    TIOParamsVals p;
    std::atomic<bool> abort{false};
    TIEProgressRec pr;
    pr.Aborting = &abort;
    // The stream closes when the constructor returns, so the page is complete before tiffcp reads
    // it.
    TFileStream fs(Plain, fmCreate);
    TiffWriteImage(&fs, false, &Photo, pr, p);
  }
};

TTiffBench1080& TiffBench1080() {
  static TTiffBench1080 b;
  return b;
}

void BM_TiffEncodeLzw1080(benchmark::State& State) {
  TTiffBench1080& b = TiffBench1080();
  for (auto _ : State) {
    // A fresh stream for each pass starts empty, so its growth is timed along with the encoding.
    TMemoryStream ms;
    BenchTiffWriteLzw(&ms, &b.Photo);
    benchmark::DoNotOptimize(ms.Size());
  }
}

void BM_TiffcpLzw1080(benchmark::State& State) {
  TTiffBench1080& b = TiffBench1080();
  const std::string cmd = "tiffcp -c lzw:2 '" + b.Plain + "' '" + b.Out + "' 2>/dev/null";
  for (auto _ : State)
    if (std::system(cmd.c_str()) != 0) return State.SkipWithError("tiffcp failed");
}

// Wall-clock time is needed for the pairs to compare: the tools run as child processes, whose work
// does not show in this process's own CPU time.
BENCHMARK(BM_TiffEncodeLzw1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TiffcpLzw1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TiffDecodeLzw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Tiff2rgbaLzw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TiffDecodeDeflate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Tiff2rgbaDeflate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
