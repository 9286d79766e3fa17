// Resampling a 6000 x 4000 photo to 1600 x 1067, the container's resamplers against libvips'
// kernel reduction of the same image on one thread (operation cache off), filter by filter:
// Lanczos 3, Mitchell and triangle (the two-pass filter resampler; triangle against libvips'
// linear kernel, which is the same tent), bilinear and bicubic (the area resampler; libvips
// reduces with its linear and cubic kernels), and fast linear (its reduction averages whole
// source spans) against libvips' nearest kernel, its cheapest reduction. Built only when libvips is
// installed (libvips-dev); the goal is the container at or below libvips on each filter.
// vips_resize, the operation libvips' users call (and `vips resize` runs), is timed as well with
// the linear, cubic and Lanczos 3 kernels: it shrinks by whole factors (box averages) while the
// factor is above twice the gap and reduces the rest with the kernel.
// libvips computes in a worker thread even on one thread, so the times are the whole process's
// CPU time (the ratio holds on a busy machine, where wall time does not).
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <cstring>
#include <memory>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/core/ieresample.h"

namespace {

constexpr int kW = 6000, kH = 4000, kDW = 1600, kDH = 1067;

std::unique_ptr<TIEBitmap> Photo() {
  auto b = std::make_unique<TIEBitmap>();
  b->SetLocation(ieMemory);
  b->MemoryThreshold = int64_t(1) << 40;
  if (!b->Allocate(kW, kH, ie24RGB)) return nullptr;
  for (int y = 0; y < kH; ++y) {
    uint8_t* r = b->Scanline(y);
    for (int x = 0; x < kW; ++x) {
      r[3 * x] = static_cast<uint8_t>(x * 255 / kW);
      r[3 * x + 1] = static_cast<uint8_t>(y * 255 / kH);
      r[3 * x + 2] = static_cast<uint8_t>((x ^ y) & 0x3F) + 96;
    }
  }
  return b;
}

TIEBitmap* Source() {
  static std::unique_ptr<TIEBitmap> src = Photo();
  return src.get();
}

void Container(benchmark::State& state, TResampleFilter filter, int dW = kDW, int dH = kDH) {
  TIEBitmap* src = Source();
  if (!src) return state.SkipWithError("allocation failed");
  TIEBitmap dst;
  dst.SetLocation(ieMemory);
  dst.Allocate(dW, dH, ie24RGB);
  for (auto _ : state) {
    IEResampleColor(src, &dst, filter, nullptr, nullptr);
    benchmark::DoNotOptimize(dst.Scanline(0));
  }
}

// libvips started on one thread without its operation cache, and the source's pixels in a block
// of its own; null when either fails.
const std::vector<uint8_t>* VipsSource() {
  static bool started = [] {
    if (VIPS_INIT("bench")) return false;
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    return true;
  }();
  TIEBitmap* src = Source();
  if (!started || !src) return nullptr;
  static std::vector<uint8_t> pixels = [src] {
    std::vector<uint8_t> v(static_cast<size_t>(kW) * kH * 3);
    for (int y = 0; y < kH; ++y) std::memcpy(&v[static_cast<size_t>(y) * kW * 3], src->Scanline(y), kW * 3);
    return v;
  }();
  return &pixels;
}

// vips_reduce by the exact factors both ways, or vips_resize to the same width (the scale of
// 1600 / 6000 both ways, as `vips resize` takes it), written to memory.
void Vips(benchmark::State& state, VipsKernel kernel, bool resize = false, int dW = kDW, int dH = kDH) {
  const std::vector<uint8_t>* source = VipsSource();
  if (!source) return state.SkipWithError("libvips or the source failed");
  const std::vector<uint8_t>& pixels = *source;
  for (auto _ : state) {
    VipsImage* in = vips_image_new_from_memory(pixels.data(), pixels.size(), kW, kH, 3, VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    if (resize ? vips_resize(in, &out, double(dW) / kW, "kernel", kernel, nullptr)
               : vips_reduce(in, &out, double(kW) / dW, double(kH) / dH, "kernel", kernel, nullptr)) {
      g_object_unref(in);
      return state.SkipWithError(vips_error_buffer());
    }
    size_t size = 0;
    void* mem = vips_image_write_to_memory(out, &size);
    benchmark::DoNotOptimize(mem);
    if (vips_image_get_width(out) != dW) state.SkipWithError("libvips gave another width");
    g_free(mem);
    g_object_unref(out);
    g_object_unref(in);
  }
}

void BM_Resample1600_Container_Lanczos3(benchmark::State& s) { Container(s, rfLanczos3); }
void BM_Resample1600_Vips_Lanczos3(benchmark::State& s) { Vips(s, VIPS_KERNEL_LANCZOS3); }
void BM_Resample1600_Container_Mitchell(benchmark::State& s) { Container(s, rfMitchell); }
void BM_Resample1600_Vips_Mitchell(benchmark::State& s) { Vips(s, VIPS_KERNEL_MITCHELL); }
void BM_Resample1600_Container_Triangle(benchmark::State& s) { Container(s, rfTriangle); }
void BM_Resample1600_Container_Bilinear(benchmark::State& s) { Container(s, rfBilinear); }
void BM_Resample1600_Vips_Linear(benchmark::State& s) { Vips(s, VIPS_KERNEL_LINEAR); }
void BM_Resample1600_Container_Bicubic(benchmark::State& s) { Container(s, rfBicubic); }
void BM_Resample1600_Vips_Cubic(benchmark::State& s) { Vips(s, VIPS_KERNEL_CUBIC); }
void BM_Resample1600_VipsResize_Linear(benchmark::State& s) { Vips(s, VIPS_KERNEL_LINEAR, true); }
void BM_Resample1600_VipsResize_Cubic(benchmark::State& s) { Vips(s, VIPS_KERNEL_CUBIC, true); }
void BM_Resample1600_VipsResize_Lanczos3(benchmark::State& s) { Vips(s, VIPS_KERNEL_LANCZOS3, true); }
// 1590 x 1060: a factor (3.7736) that is no fraction over a power of two, where the area average
// sums each row's segments in doubles.
void BM_Resample1590_Container_Bilinear(benchmark::State& s) { Container(s, rfBilinear, 1590, 1060); }
void BM_Resample1590_VipsResize_Linear(benchmark::State& s) { Vips(s, VIPS_KERNEL_LINEAR, true, 1590, 1060); }
void BM_Resample1600_Container_FastLinear(benchmark::State& s) { Container(s, rfFastLinear); }
void BM_Resample1600_Vips_Nearest(benchmark::State& s) { Vips(s, VIPS_KERNEL_NEAREST); }

BENCHMARK(BM_Resample1600_Container_Lanczos3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Resample1600_Vips_Lanczos3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Resample1600_Container_Mitchell)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Resample1600_Vips_Mitchell)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Resample1600_Container_Triangle)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Resample1600_Container_Bilinear)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Resample1600_Vips_Linear)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Resample1600_Container_Bicubic)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Resample1600_Vips_Cubic)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Resample1600_VipsResize_Linear)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Resample1600_VipsResize_Cubic)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Resample1600_VipsResize_Lanczos3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Resample1590_Container_Bilinear)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Resample1590_VipsResize_Linear)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Resample1600_Container_FastLinear)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_Resample1600_Vips_Nearest)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
