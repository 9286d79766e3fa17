// Fill, blit, stretch and text throughput on a 1920x1080 32-bit surface, in pixels per second:
// the work of repainting a full-screen grid of thumbnails.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cstdint>

#include <string>
#include <vector>

#include "bench/photo/benchphoto.h"
#include "platform/win/gdi_surface.h"
#include "platform/win/gdi_user.h"

namespace {

constexpr int W = 1920, H = 1080;

struct TSurfaceDC {
  HDC dc;
  HBITMAP bm;
  HGDIOBJ old;
  TSurfaceDC(int w, int h, int bpp = 32) {
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, static_cast<WORD>(bpp), BI_RGB, 0, 0, 0, 0, 0};
    void* bits;
    bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bm);
    PatBlt(dc, 0, 0, w, h, WHITENESS);
  }
  ~TSurfaceDC() {
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
  }
};

void BM_FillRect(benchmark::State& state) {
  TSurfaceDC s(W, H);
  HBRUSH br = CreateSolidBrush(RGB(10, 20, 30));
  RECT r{0, 0, W, H};
  for (auto _ : state) FillRect(s.dc, &r, br);
  DeleteObject(br);
  state.counters["pixels/s"] = benchmark::Counter(double(W) * H, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FillRect)->Unit(benchmark::kMillisecond);

// A grid of 160x120 cells with a one-pixel frame each, clipped by a border region.
void BM_ThumbnailGridFrames(benchmark::State& state) {
  TSurfaceDC s(W, H);
  HBRUSH face = CreateSolidBrush(RGB(236, 233, 216));
  for (auto _ : state) {
    for (int y = 0; y < H; y += 120)
      for (int x = 0; x < W; x += 160) {
        RECT r{x, y, x + 160, y + 120};
        FillRect(s.dc, &r, face);
        DrawEdge(s.dc, &r, EDGE_SUNKEN, BF_RECT);
      }
  }
  DeleteObject(face);
  state.counters["pixels/s"] = benchmark::Counter(double(W) * H, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ThumbnailGridFrames)->Unit(benchmark::kMillisecond);

void BM_BitBlt(benchmark::State& state) {
  int bpp = static_cast<int>(state.range(0));
  TSurfaceDC src(W, H, bpp), dst(W, H);
  for (auto _ : state) BitBlt(dst.dc, 0, 0, W, H, src.dc, 0, 0, SRCCOPY);
  state.counters["pixels/s"] = benchmark::Counter(double(W) * H, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BitBlt)->Arg(32)->Arg(24)->Unit(benchmark::kMillisecond);

void BM_BitBltRop(benchmark::State& state) {
  TSurfaceDC src(W, H), dst(W, H);
  for (auto _ : state) BitBlt(dst.dc, 0, 0, W, H, src.dc, 0, 0, SRCINVERT);
  state.counters["pixels/s"] = benchmark::Counter(double(W) * H, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BitBltRop)->Unit(benchmark::kMillisecond);

// Full-screen output stretched from a source of half the size (enlargement) or double (reduction).
void BM_StretchBlt(benchmark::State& state) {
  int mode = static_cast<int>(state.range(0));
  int shrink = static_cast<int>(state.range(1));
  int sw = shrink ? W * 2 : W / 2, sh = shrink ? H * 2 : H / 2;
  TSurfaceDC src(sw, sh, 24), dst(W, H);
  SetStretchBltMode(dst.dc, mode);
  for (auto _ : state) StretchBlt(dst.dc, 0, 0, W, H, src.dc, 0, 0, sw, sh, SRCCOPY);
  state.counters["pixels/s"] = benchmark::Counter(double(W) * H, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StretchBlt)->Args({COLORONCOLOR, 0})->Args({COLORONCOLOR, 1})->Args({HALFTONE, 0})->Args({HALFTONE, 1})->Unit(benchmark::kMillisecond);

// The real photo of ORVANTA_BENCH_PHOTO (top left 1920x1080 of it) as 0xAARRGGBB pixels, or
// empty with Why set.
std::vector<uint32_t> Photo1080(std::string& Why) {
  TBenchPhoto p;
  if (!BenchLoadPhoto(p, Why)) return {};
  if (p.Width < W || p.Height < H) {
    Why = "the photo is smaller than 1920x1080";
    return {};
  }
  std::vector<uint32_t> px(static_cast<size_t>(W) * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint8_t* q = &p.Rgb[(static_cast<size_t>(y) * p.Width + x) * 3];
      px[static_cast<size_t>(y) * W + x] = 0xFF000000u | (uint32_t(q[0]) << 16) | (uint32_t(q[1]) << 8) | q[2];
    }
  return px;
}

// The viewer's zoom-out: a 1920x1080 picture shrunk with HALFTONE to a half, a third and a
// quarter of its size (source bits per pixel, divisor, and 1 for the real photo rather than a
// drawn pattern of 8x8 blocks). Goal: under 8 ms on one core.
void BM_HalftoneShrink1080(benchmark::State& state) {
  int bpp = static_cast<int>(state.range(0)), div = static_cast<int>(state.range(1));
  TSurfaceDC src(W, H, bpp), dst(W / div, H / div);
  if (state.range(2)) {
    std::string why;
    const std::vector<uint32_t> px = Photo1080(why);
    if (px.empty()) return state.SkipWithError(why.c_str());
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), W, -H, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    SetDIBitsToDevice(src.dc, 0, 0, W, H, 0, 0, 0, H, px.data(), &bi, DIB_RGB_COLORS);
  } else {
    for (int y = 0; y < H; y += 8)
      for (int x = 0; x < W; x += 8) {
        RECT r{x, y, x + 8, y + 8};
        HBRUSH b = CreateSolidBrush(RGB(x & 255, y & 255, (x ^ y) & 255));
        FillRect(src.dc, &r, b);
        DeleteObject(b);
      }
  }
  SetStretchBltMode(dst.dc, HALFTONE);
  for (auto _ : state) StretchBlt(dst.dc, 0, 0, W / div, H / div, src.dc, 0, 0, W, H, SRCCOPY);
  state.counters["source pixels/s"] = benchmark::Counter(double(W) * H, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_HalftoneShrink1080)
    ->Args({32, 2, 0})
    ->Args({32, 3, 0})
    ->Args({32, 4, 0})
    ->Args({24, 2, 0})
    ->Args({32, 2, 1})
    ->Args({24, 2, 1})
    ->Unit(benchmark::kMillisecond);

// The same shrink through cairo's image backend with its good filter (a box filter when
// reducing), on the same picture (divisor, and 1 for the real photo): the yardstick the halftone
// shrink is compared with.
void BM_CairoShrink1080(benchmark::State& state) {
  int div = static_cast<int>(state.range(0));
  std::vector<uint32_t> photo;
  if (state.range(1)) {
    std::string why;
    photo = Photo1080(why);
    if (photo.empty()) return state.SkipWithError(why.c_str());
  }
  cairo_surface_t* src = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
  cairo_surface_flush(src);
  unsigned char* p = cairo_image_surface_get_data(src);
  int stride = cairo_image_surface_get_stride(src);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      int bx = x & ~7, by = y & ~7;
      reinterpret_cast<uint32_t*>(p + static_cast<size_t>(y) * stride)[x] =
          photo.empty() ? 0xFF000000u | (uint32_t(bx & 255) << 16) | (uint32_t(by & 255) << 8) | uint32_t((bx ^ by) & 255)
                        : photo[static_cast<size_t>(y) * W + x];
    }
  cairo_surface_mark_dirty(src);
  cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W / div, H / div);
  for (auto _ : state) {
    cairo_t* cr = cairo_create(dst);
    cairo_scale(cr, 1.0 / div, 1.0 / div);
    cairo_set_source_surface(cr, src, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(dst);
  }
  cairo_surface_destroy(dst);
  cairo_surface_destroy(src);
  state.counters["source pixels/s"] = benchmark::Counter(double(W) * H, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CairoShrink1080)->Args({2, 0})->Args({3, 0})->Args({4, 0})->Args({2, 1})->Unit(benchmark::kMillisecond);

// Captions under every thumbnail of the grid.
void BM_TextOut(benchmark::State& state) {
  TSurfaceDC s(W, H);
  HFONT f = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
  SelectObject(s.dc, f);
  SetBkMode(s.dc, TRANSPARENT);
  const std::string caption = "IMG_0042.JPG  2026-12-10";
  long chars = 0;
  for (auto _ : state) {
    for (int y = 100; y < H; y += 120)
      for (int x = 0; x < W; x += 160) {
        TextOut(s.dc, x + 4, y, caption.data(), static_cast<int>(caption.size()));
        chars += static_cast<long>(caption.size());
      }
  }
  SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
  state.counters["chars/s"] = benchmark::Counter(double(chars), benchmark::Counter::kIsRate);
  state.counters["pixels/s"] = benchmark::Counter(double(W) * H, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TextOut)->Unit(benchmark::kMillisecond);

// A wide pen (9 pixels, round or flat-capped and mitred) along a zig-zag of range(0) points
// across a picture of 64 x 48 or 640 x 480 pixels: every segment crosses every row.
void BM_WidePenZigZag(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), w = static_cast<int>(state.range(1)), h = w * 3 / 4;
  TSurfaceDC s(w, h);
  std::vector<POINT> pts(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) pts[i] = POINT{static_cast<LONG>(-6 + (int64_t{w} + 12) * i / (n - 1)), i % 2 ? h + 5 : -5};
  LOGBRUSH lb{BS_SOLID, RGB(0, 0, 0), 0};
  HPEN pen = state.range(2) ? ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_FLAT | PS_JOIN_MITER, 9, &lb, 0, nullptr)
                            : CreatePen(PS_SOLID, 9, RGB(0, 0, 0));
  SelectObject(s.dc, pen);
  for (auto _ : state) Polyline(s.dc, pts.data(), n);
  SelectObject(s.dc, GetStockObject(BLACK_PEN));
  DeleteObject(pen);
  state.counters["points/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_WidePenZigZag)
    ->Args({10000, 64, 0})
    ->Args({10000, 64, 1})
    ->Args({100000, 64, 0})
    ->Args({10000, 640, 0})
    ->Args({100000, 640, 1})
    ->Unit(benchmark::kMillisecond);

// A filled polygon (no outline) along a zig-zag of range(0) points across 640 x 480 pixels, in
// the alternate (range(1) = 1) or winding fill mode: every edge crosses every row.
void BM_FilledZigZag(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), w = 640, h = 480;
  TSurfaceDC s(w, h);
  std::vector<POINT> pts(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) pts[i] = POINT{static_cast<LONG>(-6 + (int64_t{w} + 12) * i / (n - 1)), i % 2 ? h + 5 : -5};
  SelectObject(s.dc, GetStockObject(NULL_PEN));
  SelectObject(s.dc, GetStockObject(BLACK_BRUSH));
  SetPolyFillMode(s.dc, state.range(1) ? ALTERNATE : WINDING);
  for (auto _ : state) Polygon(s.dc, pts.data(), n);
  state.counters["points/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FilledZigZag)->Args({10000, 1})->Args({100000, 1})->Args({100000, 0})->Unit(benchmark::kMillisecond);

// Many short wide lines (PolyPolyline of 10,000 two-point lines, 5 pixels wide) over a
// full-screen surface: the cost of each call of its own.
void BM_ShortWideLines(benchmark::State& state) {
  TSurfaceDC s(W, H);
  std::vector<POINT> pts;
  std::vector<DWORD> counts;
  for (int i = 0; i < 10000; ++i) {
    const int x = (i * 193) % (W - 40), y = (i * 71) % (H - 40);
    pts.push_back(POINT{x, y});
    pts.push_back(POINT{x + 30, y + 17});
    counts.push_back(2);
  }
  HPEN pen = CreatePen(PS_SOLID, 5, RGB(0, 0, 0));
  SelectObject(s.dc, pen);
  for (auto _ : state) PolyPolyline(s.dc, pts.data(), counts.data(), static_cast<DWORD>(counts.size()));
  SelectObject(s.dc, GetStockObject(BLACK_PEN));
  DeleteObject(pen);
  state.counters["lines/s"] = benchmark::Counter(double(counts.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ShortWideLines)->Unit(benchmark::kMillisecond);

}  // namespace
