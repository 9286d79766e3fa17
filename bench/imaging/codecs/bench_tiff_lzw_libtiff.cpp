// LZW with the horizontal predictor on RGB pictures, the codec against libtiff in the same
// process, both on memory: encoding the picture (the codec's writer into a memory stream, libtiff
// through memory client procedures with the same rows per strip), and decoding one libtiff-made
// file (the codec's reader from a memory stream, libtiff's strip reader undoing the predictor).
// The codec's decode is checked against the picture once timed. The pictures: a drawn pattern of
// 1920 x 1080, 2000 x 1500, 4000 x 3000 and 6000 x 4000 (arguments width, height; the two middle
// sizes decoded only), and the real photo of
// ORVANTA_BENCH_PHOTO (arguments 0, 0; see bench/photo/benchphoto.h), on which the comparison
// is read: a pattern's strings repeat unlike a photo's.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/codecs/iecodecs.h"
#include "imaging/codecs/tiffilt.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iemask.h"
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

// Arguments: width, height of the pattern; 0, 0 for the real photo.
BENCHMARK(BM_LzwEncode_Container)->Args({0, 0})->Args({1920, 1080})->Args({6000, 4000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzwEncode_Libtiff)->Args({0, 0})->Args({1920, 1080})->Args({6000, 4000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzwDecode_Container)->Args({0, 0})->Args({1920, 1080})->Args({2000, 1500})->Args({4000, 3000})->Args({6000, 4000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzwDecode_Libtiff)->Args({0, 0})->Args({1920, 1080})->Args({2000, 1500})->Args({4000, 3000})->Args({6000, 4000})->Unit(benchmark::kMillisecond);

}  // namespace
