// What drawing text costs is bounded by what the clip box shows: a glyph the clip box cannot
// show is measured, never rendered; a large glyph reaching beyond the clip box is rendered only
// over the part it shows, with the pixels the whole glyph has there; the cache of rendered
// glyphs keeps to its bound. Counted through the text engine's hooks, never timed.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gdi_test_util.h"

namespace {

struct TFontOn {
  HDC Dc;
  HFONT Font;
  HGDIOBJ Old;
  TFontOn(HDC Dc_, int Height, const char* Face, BYTE Quality = DEFAULT_QUALITY, int Weight = FW_NORMAL,
          bool Italic = false, int Escapement = 0)
      : Dc(Dc_) {
    Font = CreateFont(Height, 0, Escapement, Escapement, Weight, Italic, 0, 0, DEFAULT_CHARSET, 0, 0, Quality, 0, Face);
    Old = SelectObject(Dc, Font);
  }
  ~TFontOn() {
    SelectObject(Dc, Old);
    DeleteObject(Font);
  }
};

// Count CJK ideographs in a row, cycling through Distinct different ones from First.
std::u16string Ideographs(size_t Count, size_t Distinct, char16_t First = 0x4E00) {
  std::u16string s;
  s.reserve(Count);
  for (size_t i = 0; i < Count; ++i) s.push_back(static_cast<char16_t>(First + i % Distinct));
  return s;
}

// The pixels of canvas A that differ from those of canvas B moved by (Dx, Dy).
int Differing(const TCanvasDC& A, const TCanvasDC& B, int Dx, int Dy) {
  int n = 0;
  for (int y = 0; y < A.h; ++y)
    for (int x = 0; x < A.w; ++x)
      n += (A.bits[static_cast<size_t>(y) * A.w + x] & 0xFFFFFF) !=
           (B.bits[static_cast<size_t>(y + Dy) * B.w + x + Dx] & 0xFFFFFF);
  return n;
}

int Inked(const TCanvasDC& C) {
  int n = 0;
  for (int i = 0; i < C.w * C.h; ++i) n += (C.bits[i] & 0xFFFFFF) != 0xFFFFFF;
  return n;
}

}  // namespace

// Runs lying wholly outside the canvas, however long, however large their font, whatever the
// route (TextOutW, ExtTextOutW clipped to a rectangle, DrawTextW), render no glyph and measure
// none; a run crossing the canvas renders only the glyphs over it, and measures only those up to
// the canvas from the end it is aligned by.
TEST(GdiTextBounds, GlyphsTheClipBoxCannotShowAreOnlyMeasured) {
  enum TRoute { Plain, RightAligned, ClippedToRect, Formatted };
  struct TCase {
    const char* Name;
    int Height;  // em height in pixels
    int X, Y;
    size_t Count, Distinct;
    char16_t First;
    TRoute Route;
    int MostRendered;  // glyphs the canvas can show
    int MostMeasured;
  };
  constexpr int kFar = 1 << 30;
  // Each case its own font height or characters, so no glyph of it was measured or rendered
  // before. Arial lacks the ideographs: each is measured in Arial and in the fallback face.
  const TCase cases[] = {
      {"500 ideographs far left", -17, -kFar, 10, 500, 500, 0x4E00, Plain, 0, 0},
      // Close enough that the font's widest advances would reach the canvas: measured, not drawn.
      {"500 ideographs just left", -18, -(500 * 18 + 40), 10, 500, 500, 0x4E00, Plain, 0, 2 * 500},
      {"16384 ideographs far left", -19, -kFar, 10, 16384, 1500, 0x5000, Plain, 0, 0},
      {"ideographs far right", -20, kFar, 10, 300, 300, 0x4E00, Plain, 0, 0},
      {"ideographs right-aligned far left", -20, -kFar, 10, 300, 300, 0x5400, RightAligned, 0, 0},
      {"ideographs far above", -21, 0, -kFar, 300, 300, 0x4E00, Plain, 0, 0},
      {"ideographs just below", -22, 0, 200, 300, 300, 0x4E00, Plain, 0, 0},
      {"20 glyphs of 4096 pixels far left", -4096, -kFar, 40, 20, 20, 0x4E00, Plain, 0, 0},
      {"20 glyphs of 4096 pixels far above", -4096, 0, -kFar, 20, 20, 0x4E00, Plain, 0, 0},
      {"clipped to a rectangle off the canvas", -23, 0, 10, 300, 300, 0x4E00, ClippedToRect, 0, 0},
      {"formatted far left", -24, -kFar / 2, 10, 300, 300, 0x4E00, Formatted, 0, 0},
      // 150 glyphs of 25 pixels before the canvas, 7 over it, the rest after it.
      {"crossing the canvas", -25, -(150 * 25), 10, 300, 300, 0x6000, Plain, 160 / 25 + 3, 2 * (150 + 160 / 25 + 4)},
      {"right-aligned crossing the canvas", -25, 160 + 150 * 25, 10, 300, 300, 0x6200, RightAligned, 160 / 25 + 3,
       2 * (150 + 160 / 25 + 4)},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    TCanvasDC c(160, 120);
    TFontOn font(c.dc, k.Height, "Arial");
    SetBkMode(c.dc, TRANSPARENT);
    const std::u16string text = Ideographs(k.Count, k.Distinct, k.First);
    const auto* w = reinterpret_cast<LPCWSTR>(text.c_str());
    const unsigned long long rendered = GdiGlyphsRendered(), measured = GdiGlyphsMeasured();
    switch (k.Route) {
      case Plain: EXPECT_TRUE(TextOutW(c.dc, k.X, k.Y, w, static_cast<int>(text.size()))); break;
      case RightAligned:
        SetTextAlign(c.dc, TA_RIGHT | TA_TOP);
        EXPECT_TRUE(TextOutW(c.dc, k.X, k.Y, w, static_cast<int>(text.size())));
        break;
      case ClippedToRect: {
        const RECT off{-400, 0, -200, 100};
        EXPECT_TRUE(ExtTextOutW(c.dc, k.X, k.Y, ETO_CLIPPED, &off, w, static_cast<UINT>(text.size()), nullptr));
        break;
      }
      case Formatted: {
        RECT r{k.X, k.Y, k.X + 100000, k.Y + 100};
        DrawTextW(c.dc, w, static_cast<int>(text.size()), &r, DT_SINGLELINE | DT_NOPREFIX);
        break;
      }
    }
    EXPECT_LE(GdiGlyphsRendered() - rendered, static_cast<unsigned long long>(k.MostRendered));
    EXPECT_LE(GdiGlyphsMeasured() - measured, static_cast<unsigned long long>(k.MostMeasured));
    if (k.MostRendered > 0) {
      EXPECT_GT(Inked(c), 100);
    } else {
      EXPECT_EQ(Inked(c), 0);
    }
  }
}

// A long run crossing the canvas, measured only as far as needed, draws on the canvas what it
// draws there when the whole run lies on a canvas wide enough for it, whatever its alignment,
// reading order, background, lines, spacing, escapement or advances given.
TEST(GdiTextBounds, LongRunsCrossingTheCanvasDrawAsWhenWhollyOnIt) {
  struct TCase {
    const char* Name;
    UINT Align;
    UINT Options;
    bool Opaque, Underline, StrikeOut;
    int Extra;       // character extra spacing
    int Escapement;  // tenths of a degree
    bool Advances;   // lpDx given
    int X, Y;        // the reference point on the small canvas: the run's middle lies over it
  };
  const TCase cases[] = {
      {"left", TA_LEFT | TA_TOP, 0, false, false, false, 0, 0, false, -800, 40},
      {"left, opaque cell, underlined, struck out", TA_LEFT | TA_BASELINE, 0, true, true, true, 0, 0, false, -800, 40},
      {"right, opaque cell", TA_RIGHT | TA_TOP, 0, true, false, false, 0, 0, false, 900, 40},
      {"centred, underlined", TA_CENTER | TA_BOTTOM, 0, false, true, false, 0, 0, false, 40, 60},
      {"right to left", TA_LEFT | TA_TOP, ETO_RTLREADING, true, false, false, 0, 0, false, -800, 40},
      {"right, right to left", TA_RIGHT | TA_TOP, ETO_RTLREADING, false, true, false, 0, 0, false, 900, 40},
      {"extra spacing", TA_LEFT | TA_TOP, 0, true, false, false, 3, 0, false, -800, 40},
      {"right, extra spacing", TA_RIGHT | TA_TOP, 0, false, false, true, 2, 0, false, 900, 40},
      {"rotated, opaque cell, underlined", TA_LEFT | TA_TOP, 0, true, true, false, 0, 200, false, -800, 340},
      {"rotated", TA_LEFT | TA_TOP, 0, false, false, false, 0, 200, false, -800, 340},
      {"right, rotated", TA_RIGHT | TA_TOP, 0, false, false, false, 0, 3300, false, 689, 395},
      {"advances given", TA_LEFT | TA_TOP, 0, true, false, false, 0, 0, true, -800, 40},
  };
  // 120 characters, Latin and CJK, of 18 pixels; the small canvas lies over the run's middle.
  std::u16string text;
  for (int i = 0; i < 120; ++i) text.push_back(i % 3 == 0 ? static_cast<char16_t>(0x5E00 + i) : static_cast<char16_t>(u'A' + i % 26));
  constexpr int kW = 160, kH = 90, kLargeW = 2 * 2400 + kW, kLargeH = 2 * 1300 + kH, kDx = 2400, kDy = 1300;
  std::vector<INT> advances(text.size());
  for (size_t i = 0; i < advances.size(); ++i) advances[i] = 9 + static_cast<INT>(i % 7);
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    TCanvasDC small(kW, kH), large(kLargeW, kLargeH);
    POINT after[2];
    for (int pass = 0; pass < 2; ++pass) {
      TCanvasDC& c = pass == 0 ? small : large;
      const int dx = pass == 0 ? 0 : kDx, dy = pass == 0 ? 0 : kDy;
      HFONT f = CreateFont(-18, 0, k.Escapement, k.Escapement, FW_NORMAL, FALSE, k.Underline, k.StrikeOut,
                           DEFAULT_CHARSET, 0, 0, ANTIALIASED_QUALITY, 0, "Arial");
      HGDIOBJ old = SelectObject(c.dc, f);
      SetTextAlign(c.dc, k.Align);
      SetBkMode(c.dc, k.Opaque ? OPAQUE : TRANSPARENT);
      SetBkColor(c.dc, RGB(250, 220, 120));
      SetTextCharacterExtra(c.dc, k.Extra);
      const int x = k.X + dx, y = k.Y + dy;
      EXPECT_TRUE(ExtTextOutW(c.dc, x, y, k.Options, nullptr, reinterpret_cast<LPCWSTR>(text.c_str()),
                              static_cast<UINT>(text.size()), k.Advances ? advances.data() : nullptr));
      SetTextAlign(c.dc, k.Align | TA_UPDATECP);
      MoveToEx(c.dc, x, y, nullptr);
      EXPECT_TRUE(ExtTextOutW(c.dc, 0, 0, k.Options, nullptr, reinterpret_cast<LPCWSTR>(text.c_str()), 3, nullptr));
      GetCurrentPositionEx(c.dc, &after[pass]);
      after[pass].x -= dx;
      after[pass].y -= dy;
      SelectObject(c.dc, old);
      DeleteObject(f);
    }
    EXPECT_GT(Inked(small), kW * kH / 20);
    EXPECT_EQ(Differing(small, large, kDx, kDy), 0);
    EXPECT_EQ(after[0].x, after[1].x);
  }
}

// A glyph far larger than the canvas is rendered only over the part the canvas shows, and that
// part has the pixels the whole glyph has there: the canvas shows what a canvas holding the whole
// glyphs shows in the same place.
TEST(GdiTextBounds, LargeGlyphsAreRenderedOnlyWhereTheCanvasShowsThem) {
  struct TCase {
    const char* Name;
    int Height;
    const char* Face;
    const char16_t* Text;
    BYTE Quality;
    int Weight;
    bool Italic;
    int Escapement;
    int X, Y;  // where the run starts on the small canvas (its top left, or the reference point)
  };
  const TCase cases[] = {
      {"smoothed, the first glyph over the canvas", -700, "Arial", u"Wg", ANTIALIASED_QUALITY, FW_NORMAL, false, 0, -250, -200},
      {"binary", -700, "Arial", u"Wg", NONANTIALIASED_QUALITY, FW_NORMAL, false, 0, -250, -200},
      {"synthetic bold and slant", -650, "宋体", u"照片", DEFAULT_QUALITY, FW_BOLD, true, 0, -300, -150},
      {"ideographs from the fallback face", -600, "Arial", u"中文", DEFAULT_QUALITY, FW_NORMAL, false, 0, -480, -100},
      {"the second glyph over the canvas", -600, "Times New Roman", u"AB", DEFAULT_QUALITY, FW_NORMAL, false, 0, -500, -180},
      {"rotated", -650, "Arial", u"Mx", ANTIALIASED_QUALITY, FW_NORMAL, false, 300, -355, -153},
  };
  constexpr int kW = 160, kH = 120, kShift = 800;  // the large canvas holds the small one at kShift
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    TCanvasDC small(kW, kH), large(kW + 2 * kShift, kH + 2 * kShift);
    const int n = static_cast<int>(std::char_traits<char16_t>::length(k.Text));
    unsigned long long pixels[2] = {0, 0};
    for (int pass = 0; pass < 2; ++pass) {
      TCanvasDC& c = pass == 0 ? small : large;
      const int shift = pass == 0 ? 0 : kShift;
      TFontOn font(c.dc, k.Height, k.Face, k.Quality, k.Weight, k.Italic, k.Escapement);
      SetBkMode(c.dc, TRANSPARENT);
      const unsigned long long before = GdiGlyphPixelsRendered();
      TextOutW(c.dc, k.X + shift, k.Y + shift, reinterpret_cast<LPCWSTR>(k.Text), n);
      pixels[pass] = GdiGlyphPixelsRendered() - before;
    }
    // Each glyph over the small canvas rendered at most the canvas's pixels.
    EXPECT_LE(pixels[0], static_cast<unsigned long long>(n * kW * kH));
    EXPECT_GT(Inked(small), kW * kH / 20);
    EXPECT_EQ(Differing(small, large, kShift, kShift), 0);
  }
  // The largest font there is, at the canvas's corner and a billion pixels off: what is
  // rendered is at most the canvas, glyph by glyph, not the glyphs' millions of pixels.
  for (int x : {0, -(1 << 30), -3000}) {
    SCOPED_TRACE(x);
    TCanvasDC c(kW, kH);
    TFontOn font(c.dc, -4096, "Arial");
    SetBkMode(c.dc, TRANSPARENT);
    const std::u16string text = Ideographs(20, 20, 0x7000);
    const unsigned long long before = GdiGlyphPixelsRendered();
    TextOutW(c.dc, x, -1000, reinterpret_cast<LPCWSTR>(text.c_str()), 20);
    EXPECT_LE(GdiGlyphPixelsRendered() - before, 2ull * kW * kH);
  }
}

// Glyphs under 65,536 pixels but several times a small canvas (ideographs of a 250-pixel font
// on a 64 x 48 picture, stacked on one point) are rendered only over the part the canvas shows,
// with the pixels the whole glyphs have there. (Rendered whole, 16,384 such glyphs took seconds.)
TEST(GdiTextBounds, GlyphsSeveralTimesTheCanvasAreRenderedOnlyWhereItShowsThem) {
  struct TCase {
    const char* Name;
    BYTE Quality;
    int Escapement;
    int X, Y;  // the stack's reference point on the small canvas
  };
  const TCase cases[] = {
      {"over the top left corner", DEFAULT_QUALITY, 0, -40, -60},
      {"over the whole canvas", ANTIALIASED_QUALITY, 0, -90, -40},
      {"across the right side", DEFAULT_QUALITY, 0, 30, -70},
      {"across the bottom", NONANTIALIASED_QUALITY, 0, -100, 20},
      {"rotated", DEFAULT_QUALITY, 450, -60, 40},
  };
  constexpr int kW = 64, kH = 48, kShift = 400, kCount = 40;
  std::u16string text;
  for (int i = 0; i < kCount; ++i) text.push_back(static_cast<char16_t>(0x5E00 + 37 * i));
  const std::vector<INT> stacked(text.size(), 0);
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    TCanvasDC small(kW, kH), large(kW + 2 * kShift, kH + 2 * kShift);
    unsigned long long pixels[2] = {0, 0};
    for (int pass = 0; pass < 2; ++pass) {
      TCanvasDC& c = pass == 0 ? small : large;
      const int shift = pass == 0 ? 0 : kShift;
      TFontOn font(c.dc, -250, "DejaVu Sans", k.Quality, FW_NORMAL, false, k.Escapement);
      SetBkMode(c.dc, TRANSPARENT);
      const unsigned long long before = GdiGlyphPixelsRendered();
      ExtTextOutW(c.dc, k.X + shift, k.Y + shift, 0, nullptr, reinterpret_cast<LPCWSTR>(text.c_str()),
                  static_cast<UINT>(text.size()), stacked.data());
      pixels[pass] = GdiGlyphPixelsRendered() - before;
    }
    EXPECT_LE(pixels[0], static_cast<unsigned long long>(kCount * kW * kH));
    EXPECT_GT(Inked(small), kW * kH / 20);
    EXPECT_EQ(Differing(small, large, kShift, kShift), 0);
  }
}

// Rendered glyphs are kept to a bound in bytes, whatever is drawn; letting them go changes no
// pixel.
TEST(GdiTextBounds, TheGlyphCacheKeepsToItsBound) {
  constexpr size_t kBound = 200 << 10;
  constexpr int kW = 1200, kH = 1000;
  auto draw = [&](TCanvasDC& c, bool check) {
    TFontOn font(c.dc, -40, "Arial");
    SetBkMode(c.dc, TRANSPARENT);
    for (int row = 0; row < 24; ++row) {
      const std::u16string line = Ideographs(25, 25, static_cast<char16_t>(0x8000 + 25 * row));
      TextOutW(c.dc, 0, row * 41, reinterpret_cast<LPCWSTR>(line.c_str()), 25);
      if (check) {
        EXPECT_LE(GdiGlyphCacheBytes(), kBound) << row;
      }
    }
    // A glyph of more pixels than the cache keeps whole (the canvas shows all of it).
    TFontOn huge(c.dc, -1000, "Arial");
    TextOutW(c.dc, 100, -100, u"\x9000", 1);
    if (check) {
      EXPECT_LE(GdiGlyphCacheBytes(), kBound);
    }
  };
  TCanvasDC bounded(kW, kH), free(kW, kH);
  const size_t old = SetGdiGlyphCacheLimit(kBound);
  EXPECT_LE(GdiGlyphCacheBytes(), kBound);
  // Twice over the same canvas: the second time the glyphs come back, rendered again or kept.
  draw(bounded, true);
  draw(bounded, true);
  SetGdiGlyphCacheLimit(old);
  draw(free, false);
  draw(free, false);
  EXPECT_GT(Inked(free), kW * kH / 10);
  EXPECT_EQ(Differing(bounded, free, 0, 0), 0);
}

// Advances given at the limits of int and of the device's coordinates (2^30), and runs whose
// advances add up past 2^31, are summed exactly: advances that cancel bring the pen back to where
// it was, and the background cell and the lines of a run reaching past the int range still cover
// what they cover on the canvas when the run is only a few hundred pixels long.
TEST(GdiTextBounds, AdvancesAtTheCoordinateLimitsAddUpExactly) {
  constexpr INT kL = 1 << 30, kMin = std::numeric_limits<INT>::min(), kMax = std::numeric_limits<INT>::max();
  struct TRun {
    const char16_t* Text;
    std::vector<INT> Dx;  // empty: the font's advances
    UINT Options;
    UINT Align;
    int Extra;
    int X, Y;
  };
  struct TCase {
    const char* Name;
    bool Opaque, Lines;
    int Escapement;
    TRun Run, Same;  // Same draws on the canvas what Run draws there
  };
  // Rotated, the cell's and the lines' edges run between corners rounded to whole pixels, here
  // at different distances: their slants differ by a fraction of a pixel along the canvas.
  constexpr int kRoundedEdges = 20;
  const TCase cases[] = {
      {"advances of the least and greatest int cancel", false, false, 0,
       {u"ABC", {kMin, kMax, 0}, 0, TA_LEFT | TA_TOP, 0, 30, 20}, {u"AC", {0, 0}, 0, TA_LEFT | TA_TOP, 0, 30, 20}},
      {"pairs of advances of the least and greatest int cancel", false, false, 0,
       {u"ABC", {0, kMin, 0, kMax, 0, 0}, ETO_PDY, TA_LEFT | TA_TOP, 0, 30, 20},
       {u"AC", {0, 0, 0, 0}, ETO_PDY, TA_LEFT | TA_TOP, 0, 30, 20}},
      {"spacing of the least int", false, false, 0, {u"AB", {}, 0, TA_LEFT | TA_TOP, kMin, 30, 20},
       {u"A", {}, 0, TA_LEFT | TA_TOP, 0, 30, 20}},
      {"spacing of the greatest int", false, false, 0, {u"AB", {}, 0, TA_LEFT | TA_TOP, kMax, 30, 20},
       {u"A", {}, 0, TA_LEFT | TA_TOP, 0, 30, 20}},
      {"a cell of advances past 2^31", true, false, 0, {u"ABC", {kL, kL, kL}, 0, TA_LEFT | TA_TOP, 0, 10, 20},
       {u"ABC", {200, 200, 200}, 0, TA_LEFT | TA_TOP, 0, 10, 20}},
      {"a right-aligned cell of advances past 2^31", true, false, 0,
       {u"ABC", {kL, kL, kL}, 0, TA_RIGHT | TA_TOP, 0, 150, 20}, {u"ABC", {200, 200, 200}, 0, TA_RIGHT | TA_TOP, 0, 150, 20}},
      {"a centred cell of advances past 2^31", true, false, 0,
       {u"ABCD", {kL, kL, kL, kL}, 0, TA_CENTER | TA_TOP, 0, 80, 20},
       {u"ABCD", {400, 400, 400, 400}, 0, TA_CENTER | TA_TOP, 0, 80, 20}},
      {"lines of advances past 2^31", false, true, 0, {u"ABC", {kL, kL, kL}, 0, TA_LEFT | TA_BASELINE, 0, 10, 40},
       {u"ABC", {200, 200, 200}, 0, TA_LEFT | TA_BASELINE, 0, 10, 40}},
      {"right-aligned from the greatest int", true, true, 0, {u"ABC", {kL, kL, kL}, 0, TA_RIGHT | TA_TOP, 0, kMax, 20},
       {u"C", {200}, 0, TA_LEFT | TA_TOP, 0, 0, 20}},
      {"rotated cell and lines of advances past 2^31", true, true, 300,
       {u"ABC", {kL, kL, kL}, 0, TA_LEFT | TA_TOP, 0, 10, 100},
       {u"ABC", {2000, 2000, 2000}, 0, TA_LEFT | TA_TOP, 0, 10, 100}},
  };
  constexpr int kW = 160, kH = 120;
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    TCanvasDC drawn(kW, kH), same(kW, kH);
    for (TCanvasDC* c : {&drawn, &same}) {
      const TRun& r = c == &drawn ? k.Run : k.Same;
      HFONT f = CreateFont(-18, 0, k.Escapement, k.Escapement, FW_NORMAL, FALSE, k.Lines, k.Lines, DEFAULT_CHARSET, 0, 0,
                           ANTIALIASED_QUALITY, 0, "Arial");
      HGDIOBJ old = SelectObject(c->dc, f);
      SetTextAlign(c->dc, r.Align);
      SetBkMode(c->dc, k.Opaque ? OPAQUE : TRANSPARENT);
      SetBkColor(c->dc, RGB(250, 220, 120));
      SetTextCharacterExtra(c->dc, r.Extra);
      const UINT n = static_cast<UINT>(std::char_traits<char16_t>::length(r.Text));
      EXPECT_TRUE(ExtTextOutW(c->dc, r.X, r.Y, r.Options, nullptr, reinterpret_cast<LPCWSTR>(r.Text), n,
                              r.Dx.empty() ? nullptr : r.Dx.data()));
      SelectObject(c->dc, old);
      DeleteObject(f);
    }
    EXPECT_GT(Inked(same), 40);
    EXPECT_LE(Differing(drawn, same, 0, 0), k.Escapement ? kRoundedEdges : 0);
  }
}

// The current position a run updates saturates at the ends of int, never wraps, whatever the
// run's length in device pixels or the window's scale.
TEST(GdiTextBounds, TheCurrentPositionSaturatesAtTheEndsOfInt) {
  constexpr INT kL = 1 << 30, kMin = std::numeric_limits<INT>::min(), kMax = std::numeric_limits<INT>::max();
  struct TCase {
    const char* Name;
    int From;
    UINT Align;
    std::vector<INT> Dx;
    int WindowExt, ViewportExt;  // the horizontal scale: device = logical * ViewportExt / WindowExt
    int Want;
  };
  const TCase cases[] = {
      {"past the greatest int", kMax - 5, TA_LEFT, {100, 100}, 1, 1, kMax},
      {"right-aligned past the least int", kMin + 5, TA_RIGHT, {100, 100}, 1, 1, kMin},
      {"a run past 2^31", 0, TA_LEFT, {kL, kL, kL}, 1, 1, kMax},
      {"a right-aligned run past 2^31", 0, TA_RIGHT, {kL, kL, kL}, 1, 1, kMin},
      {"a run scaled past 2^31", 0, TA_LEFT, {kL, kL, kL}, 1 << 20, 1, kMax},
      {"a run scaled by two thirds", 10, TA_LEFT, {300, 300}, 3, 2, 610},
      {"centred", kMax, TA_CENTER, {kL, kL}, 1, 1, kMax},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    TCanvasDC c(40, 40);
    SetMapMode(c.dc, MM_ANISOTROPIC);
    SetWindowExtEx(c.dc, k.WindowExt, k.WindowExt, nullptr);
    SetViewportExtEx(c.dc, k.ViewportExt, k.ViewportExt, nullptr);
    SetTextAlign(c.dc, k.Align | TA_TOP | TA_UPDATECP);
    SetBkMode(c.dc, TRANSPARENT);
    MoveToEx(c.dc, k.From, 0, nullptr);
    const std::u16string text(k.Dx.size(), u'x');
    EXPECT_TRUE(ExtTextOutW(c.dc, 0, 0, 0, nullptr, reinterpret_cast<LPCWSTR>(text.c_str()), static_cast<UINT>(text.size()),
                            k.Dx.data()));
    POINT p{};
    GetCurrentPositionEx(c.dc, &p);
    EXPECT_EQ(p.x, k.Want);
    EXPECT_EQ(p.y, 0);
  }
}

// A text record holds the advances as given, signs and all, and bounds covering every pen,
// however far they run.
TEST(GdiTextBounds, TextRecordsKeepAdvancesAtTheLimits) {
  constexpr INT kL = 1 << 30, kMin = std::numeric_limits<INT>::min(), kMax = std::numeric_limits<INT>::max();
  struct TCase {
    const char* Name;
    UINT Options;
    std::vector<INT> Dx, Want;
    LONG Left, Right;  // the least and most the record's bounds must cover along x
  };
  const TCase cases[] = {
      {"back and far forward", 0, {-7, kL, kL, kL}, {-7, kL, kL, kL}, 3, kL},
      {"the least and greatest int", 0, {kMin, kMax}, {-kL, kL}, -kL + 10, 10},
      {"pairs", ETO_PDY, {5, kMin, -9, kMax}, {5, -kL, -9, kL}, 6, 15},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    HDC rec = CreateEnhMetaFile(nullptr, nullptr, nullptr, nullptr);
    const size_t n = k.Options & ETO_PDY ? k.Dx.size() / 2 : k.Dx.size();
    const std::u16string text(n, u'x');
    EXPECT_TRUE(ExtTextOutW(rec, 10, 10, k.Options, nullptr, reinterpret_cast<LPCWSTR>(text.c_str()), static_cast<UINT>(n),
                            k.Dx.data()));
    HENHMETAFILE mf = CloseEnhMetaFile(rec);
    ASSERT_NE(mf, nullptr);
    struct TSeen {
      std::vector<INT> Dx;
      RECT Bounds{};
      int Records = 0;
    } seen;
    EnumEnhMetaFile(
        nullptr, mf,
        [](HDC, HANDLETABLE*, const ENHMETARECORD* r, int, LPARAM d) {
          if (r->iType != EMR_EXTTEXTOUTW) return 1;
          auto& s = *reinterpret_cast<TSeen*>(d);
          EMREXTTEXTOUTW e;
          std::memcpy(&e, r, sizeof e);
          const size_t count = e.emrtext.fOptions & ETO_PDY ? 2 * size_t{e.emrtext.nChars} : e.emrtext.nChars;
          s.Dx.resize(count);
          if (e.emrtext.offDx + count * 4 <= r->nSize)
            std::memcpy(s.Dx.data(), reinterpret_cast<const uint8_t*>(r) + e.emrtext.offDx, count * 4);
          s.Bounds = e.rclBounds;
          ++s.Records;
          return 1;
        },
        &seen, nullptr);
    DeleteEnhMetaFile(mf);
    ASSERT_EQ(seen.Records, 1);
    EXPECT_EQ(seen.Dx, k.Want);
    EXPECT_LE(seen.Bounds.left, k.Left);
    EXPECT_GE(seen.Bounds.right, k.Right);
    EXPECT_LE(seen.Bounds.left, seen.Bounds.right);
  }
}
