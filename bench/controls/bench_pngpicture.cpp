// The PNG picture's coding speed: reading and writing a photo-sized RGBA image, plain and
// interlaced, and blending it onto a bitmap; and drawing a one-bit A4 page at 600 dpi into
// 400 x 300, plain and keyed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <zlib.h>

#include "controls/pngpicture.h"
#include "platform/rtl/streams.h"

namespace {

// A 1024 x 768 RGBA picture with smooth gradients and some noise, as a PNG stream.
std::vector<uint8_t> PhotoStream(uint8_t Interlace) {
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(1024, 768);
  uint32_t seed = 7;
  for (int y = 0; y < 768; ++y) {
    auto* row = static_cast<uint8_t*>(b.ScanLine(y));
    for (int x = 0; x < 1024; ++x) {
      seed = seed * 1103515245u + 12345u;
      row[3 * x] = uint8_t(x / 4 + (seed >> 28));
      row[3 * x + 1] = uint8_t(y / 3);
      row[3 * x + 2] = uint8_t((x + y) / 7);
    }
  }
  TPNGObject p;
  p.Assign(&b);
  p.SetInterlaceMode(Interlace);
  TBytesStream s;
  p.SaveToStream(&s);
  return s.Bytes();
}

void BM_PngRead(benchmark::State& State) {
  const std::vector<uint8_t> data = PhotoStream(static_cast<uint8_t>(State.range(0)));
  for (auto _ : State) {
    TBytesStream s(data);
    TPNGObject p;
    p.LoadFromStream(&s);
    benchmark::DoNotOptimize(p.HeaderChunk()->ImageData());
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * 1024 * 768 * 3);
}
BENCHMARK(BM_PngRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PngWrite(benchmark::State& State) {
  const std::vector<uint8_t> data = PhotoStream(0);
  TBytesStream in(data);
  TPNGObject p;
  p.LoadFromStream(&in);
  p.SetRowFilters(State.range(0) ? TFilters{pfNone, pfSub, pfUp, pfAverage, pfPaeth}
                                 : TFilters{pfSub});
  for (auto _ : State) {
    TBytesStream s;
    p.SaveToStream(&s);
    benchmark::DoNotOptimize(s.Size());
  }
  State.SetBytesProcessed(int64_t(State.iterations()) * 1024 * 768 * 3);
}
BENCHMARK(BM_PngWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A one-bit grey page of 4,960 x 7,016 (A4 at 600 dpi) of black rows, a few kilobytes of PNG;
// Keyed: with a tRNS chunk leaving out black.
std::vector<uint8_t> OneBitPage(bool Keyed) {
  const uint32_t w = 4960, h = 7016;
  std::vector<uint8_t> raw(size_t(h) * (w / 8 + 1), 0);
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9);
  packed.resize(packedSize);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* Type, const std::vector<uint8_t>& Data) {
    const uint32_t n = static_cast<uint32_t>(Data.size());
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(n >> s));
    const size_t at = out.size();
    out.insert(out.end(), Type, Type + 4);
    out.insert(out.end(), Data.begin(), Data.end());
    const uint32_t c = static_cast<uint32_t>(crc32(0, out.data() + at, static_cast<uInt>(out.size() - at)));
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(c >> s));
  };
  chunk("IHDR", {0, 0, uint8_t(w >> 8), uint8_t(w), 0, 0, uint8_t(h >> 8), uint8_t(h), 1, 0, 0, 0, 0});
  if (Keyed) chunk("tRNS", {0, 0});
  chunk("IDAT", packed);
  chunk("IEND", {});
  return out;
}

void BM_PngOneBitPageDrawnSmall(benchmark::State& State) {
  const std::vector<uint8_t> data = OneBitPage(State.range(0) != 0);
  TBytesStream in(data);
  TPNGObject p;
  p.LoadFromStream(&in);
  TBitmap target;
  target.SetPixelFormat(pf24bit);
  target.SetSize(400, 300);
  for (auto _ : State) {
    target.Canvas()->StretchDraw(RECT{0, 0, 400, 300}, &p);
    benchmark::DoNotOptimize(target.ScanLine(0));
  }
}
BENCHMARK(BM_PngOneBitPageDrawnSmall)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
