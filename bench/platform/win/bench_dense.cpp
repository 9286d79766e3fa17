// Drawing whose work should grow with its points or characters alone, over a series of sizes:
// the time a size should double (linear) or a little more (n log n) from one row to the next.
//
// - AntiAliasedZigZag: an anti-aliased polyline of range(0) points zig-zagging inside a picture
//   of range(1) x 3/4 range(1) pixels, 9 pixels wide with round joins (painted through its
//   coverage, being far too dense for cairo).
// - FilledSelfCrossing: a polygon of range(0) points spread over a 640 x 480 picture, crossing
//   itself everywhere, filled by the plain GDI under the alternate rule.
// - DrawTextEllipsis: one line of range(0) characters cut with "..." to a 300-pixel box.
// - DrawTextWordBreak: range(0) words wrapped into a 300-pixel box.
// - GlyphsLargerThanThePicture: range(0) different ideographs of a 250-pixel font stacked on one
//   point of a 64 x 48 picture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/gdi_user.h"
#include "platform/win/gdiplus.h"
#include "platform/win/wingdi.h"

namespace {

struct TBenchDC {
  HDC dc;
  HBITMAP bm;
  HGDIOBJ old;
  TBenchDC(int w, int h) {
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits;
    bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bm);
    PatBlt(dc, 0, 0, w, h, WHITENESS);
  }
  ~TBenchDC() {
    SelectObject(dc, old);
    DeleteObject(bm);
    DeleteDC(dc);
  }
};

// A fixed pseudo-random sequence (the same points at every run).
struct TBenchRandom {
  uint64_t S;
  uint32_t Next() {
    S = S * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(S >> 33);
  }
};

void BM_AntiAliasedZigZag(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), w = static_cast<int>(state.range(1)), h = w * 3 / 4;
  TBenchDC s(w, h);
  ULONG_PTR token = 0;
  GdiplusStartupInput in;
  GdiplusStartup(&token, &in, nullptr);
  GpGraphics* g = nullptr;
  GdipCreateFromHDC(s.dc, &g);
  GdipSetSmoothingMode(g, SmoothingModeAntiAlias);
  GpPen* pen = nullptr;
  GdipCreatePen1(0xFF203040, 9, UnitPixel, &pen);
  GdipSetPenLineJoin(pen, LineJoinRound);
  std::vector<GpPoint> pts(static_cast<size_t>(n));
  TBenchRandom r{7};
  for (int i = 0; i < n; ++i)
    pts[static_cast<size_t>(i)] = GpPoint{static_cast<INT>(i % 2 ? w - 4 - r.Next() % 8 : 4 + r.Next() % 8),
                                          static_cast<INT>(4 + r.Next() % static_cast<uint32_t>(h - 8))};
  for (auto _ : state) GdipDrawLinesI(g, pen, pts.data(), n);
  GdipDeletePen(pen);
  GdipDeleteGraphics(g);
  GdiplusShutdown(token);
  state.counters["points/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AntiAliasedZigZag)
    ->Args({25000, 96})
    ->Args({50000, 96})
    ->Args({100000, 96})
    ->Args({200000, 96})
    ->Args({25000, 640})
    ->Args({50000, 640})
    ->Args({100000, 640})
    ->Unit(benchmark::kMillisecond);

void BM_FilledSelfCrossing(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), w = 640, h = 480;
  TBenchDC s(w, h);
  std::vector<POINT> pts(static_cast<size_t>(n));
  TBenchRandom r{11};
  for (POINT& p : pts) p = POINT{static_cast<LONG>(r.Next() % w), static_cast<LONG>(r.Next() % h)};
  SelectObject(s.dc, GetStockObject(NULL_PEN));
  SelectObject(s.dc, GetStockObject(BLACK_BRUSH));
  SetPolyFillMode(s.dc, ALTERNATE);
  for (auto _ : state) Polygon(s.dc, pts.data(), n);
  state.counters["points/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FilledSelfCrossing)->Arg(12500)->Arg(25000)->Arg(50000)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The text of DrawText, in a 13-pixel font.
struct TBenchText {
  TBenchDC S{400, 300};
  HFONT Font = CreateFont(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "Tahoma");
  TBenchText() {
    SelectObject(S.dc, Font);
    SetBkMode(S.dc, TRANSPARENT);
  }
  ~TBenchText() {
    SelectObject(S.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(Font);
  }
};

void BM_DrawTextEllipsis(benchmark::State& state) {
  TBenchText t;
  std::string text;
  for (int64_t i = 0; i < state.range(0); ++i) text.push_back(static_cast<char>('a' + i % 26));
  for (auto _ : state) {
    RECT r{10, 10, 310, 40};
    DrawText(t.S.dc, text.c_str(), static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
  }
  state.counters["chars/s"] = benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DrawTextEllipsis)->Arg(2048)->Arg(4096)->Arg(8192)->Arg(16384)->Unit(benchmark::kMillisecond);

void BM_DrawTextWordBreak(benchmark::State& state) {
  TBenchText t;
  std::string text;
  for (int64_t i = 0; i < state.range(0); ++i) text += i % 3 ? "word " : "longer ";
  for (auto _ : state) {
    RECT r{10, 10, 310, 290};
    DrawText(t.S.dc, text.c_str(), static_cast<int>(text.size()), &r, DT_WORDBREAK | DT_NOPREFIX);
  }
  state.counters["words/s"] = benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DrawTextWordBreak)->Arg(2500)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_GlyphsLargerThanThePicture(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TBenchDC s(64, 48);
  HFONT f = CreateFont(-250, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
  SelectObject(s.dc, f);
  SetBkMode(s.dc, TRANSPARENT);
  std::u16string text;
  for (int i = 0; i < n; ++i) text.push_back(static_cast<char16_t>(0x4E00 + i));
  const std::vector<INT> dx(text.size(), 0);
  for (auto _ : state)
    ExtTextOutW(s.dc, -40, -60, 0, nullptr, text.c_str(), static_cast<UINT>(text.size()),
                dx.data());
  SelectObject(s.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
  state.counters["chars/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GlyphsLargerThanThePicture)->Arg(2048)->Arg(4096)->Arg(8192)->Arg(16384)->Unit(benchmark::kMillisecond);

}  // namespace
