// The anti-aliased canvas: drawing with and without the anti-aliased interface, pens and brushes,
// the ellipse rectangle rule and the load count.
#include <gtest/gtest.h>

#include <memory>

#include "imaging/core/iestreams.h"
#include "imaging/views/iegdiplus.h"
#include "platform/vcl/graphics.h"

namespace {

std::unique_ptr<TBitmap> WhiteBitmap(int W = 40, int H = 40) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(W, H);
  b->Canvas()->Brush()->SetColor(clWhite);
  b->Canvas()->FillRect(RECT{0, 0, W, H});
  return b;
}

// Pixels that are neither white nor black: the soft edge of anti-aliased drawing.
int GreyPixels(TBitmap* B) {
  int n = 0;
  for (int y = 0; y < B->Height(); ++y)
    for (int x = 0; x < B->Width(); ++x) {
      COLORREF c = B->Canvas()->Pixels(x, y);
      int r = GetRValue(c);
      if (r > 20 && r < 235) ++n;
    }
  return n;
}

bool SameBitmaps(TBitmap* A, TBitmap* B) {
  for (int y = 0; y < A->Height(); ++y)
    for (int x = 0; x < A->Width(); ++x)
      if (A->Canvas()->Pixels(x, y) != B->Canvas()->Pixels(x, y)) return false;
  return true;
}

// Loads the interface for the test's duration.
struct TLoaded {
  TLoaded() { GdiPlusLoad(); }
  ~TLoaded() { GdiPlusUnload(); }
};

TEST(IECanvasLoad, TheInterfaceIsCountedAndOnlyUsableWhileLoaded) {
  IEGdiPlusInit();
  EXPECT_FALSE(IEGdiPlusUsable());
  GdiPlusLoad();
  GdiPlusLoad();
  EXPECT_TRUE(IEGdiPlusLoaded());
  GdiPlusUnload();
  EXPECT_TRUE(IEGdiPlusUsable()) << "still one holder";
  GdiPlusUnload();
  EXPECT_FALSE(IEGdiPlusLoaded());
  IESetGdiPlusAllowed(false);
  GdiPlusLoad();
  EXPECT_FALSE(IEGdiPlusUsable()) << "not allowed: never loaded";
  GdiPlusUnload();
  IEGdiPlusInit();
}

TEST(IECanvasDraw, WithoutTheInterfaceARoundedRectangleIsTheCanvasOne) {
  auto a = WhiteBitmap(), b = WhiteBitmap();
  {
    TIECanvas c(a->Canvas(), true, true);
    EXPECT_FALSE(c.UsesGdiPlus());
    c.Pen()->SetColor(clBlack);
    c.Brush()->SetStyle(bsClear);
    c.RoundRect(5, 5, 30, 30, 4, 4);
  }
  b->Canvas()->Pen()->SetColor(clBlack);
  b->Canvas()->Brush()->SetStyle(bsClear);
  b->Canvas()->RoundRect(5, 5, 30, 30, 4, 4);
  EXPECT_TRUE(SameBitmaps(a.get(), b.get()));
  EXPECT_EQ(GreyPixels(a.get()), 0);
}

TEST(IECanvasDraw, WithTheInterfaceARoundedRectangleIsAntiAliased) {
  TLoaded loaded;
  auto a = WhiteBitmap();
  TIECanvas c(a->Canvas(), true, true);
  ASSERT_TRUE(c.UsesGdiPlus());
  c.Pen()->SetColor(clBlack);
  c.Brush()->SetStyle(bsClear);
  c.RoundRect(5, 5, 30, 30, 8, 8);
  EXPECT_GT(GreyPixels(a.get()), 4) << "soft edges at the corners";
  // A clear brush draws only the outline: the middle stays white.
  EXPECT_EQ(a->Canvas()->Pixels(17, 17), RGB(255, 255, 255));
  EXPECT_EQ(c.Brush()->GetARGB() >> 24, 0u);
}

TEST(IECanvasDraw, AClearPenStaysTransparentUntilItsColourIsSetAgain) {
  TLoaded loaded;
  auto a = WhiteBitmap();
  TIECanvas c(a->Canvas(), true, false);
  c.Pen()->SetColor(clBlack);
  c.Pen()->SetStyle(psClear);
  c.Pen()->SetStyle(psSolid);
  c.Line(2, 10, 38, 10);
  EXPECT_EQ(a->Canvas()->Pixels(20, 10), RGB(255, 255, 255));
  c.Pen()->SetColor(clBlack);
  c.Line(2, 10, 38, 10);
  EXPECT_NE(a->Canvas()->Pixels(20, 10), RGB(255, 255, 255));
}

TEST(IECanvasDraw, TranslucentFillBlendsWithWhatIsBelow) {
  TLoaded loaded;
  auto a = WhiteBitmap();
  TIECanvas c(a->Canvas(), true, true);
  c.Brush()->SetColor(clBlack);
  c.Brush()->SetTransparency(128);
  c.FillRect(RECT{0, 0, 20, 20});
  const int r = GetRValue(a->Canvas()->Pixels(5, 5));
  EXPECT_GT(r, 100);
  EXPECT_LT(r, 160);
}

TEST(IECanvasDraw, TextIsTheSameWithAndWithoutTheInterface) {
  auto a = WhiteBitmap(80, 30), b = WhiteBitmap(80, 30);
  {
    TIECanvas c(a->Canvas(), false, true);
    c.GetFont()->SetName("Arial");
    c.TextOut(2, 2, "Photo 12");
    EXPECT_GT(c.TextWidth("Photo 12"), 20);
  }
  TLoaded loaded;
  {
    TIECanvas c(b->Canvas(), true, true);
    c.GetFont()->SetName("Arial");
    c.TextOut(2, 2, "Photo 12");
  }
  EXPECT_TRUE(SameBitmaps(a.get(), b.get()));
}

TEST(IECanvasDraw, ACanvasWithoutPixelsCannotTakeTheInterface) {
  TLoaded loaded;
  TMetafile mf;
  TMetafileCanvas mc(&mf, nullptr);
  try {
    TIECanvas c(&mc, true, true);
    FAIL() << "no exception";
  } catch (EIEException& e) {
    EXPECT_EQ(std::string(e.Message()), "Cannot create TIECanvas. GdipCreateFromHDC failed.");
  }
}

TEST(IECanvasEllipse, ThePenWidthAdjustsOnlyDegenerateRectangles) {
  struct Case {
    int x1, y1, x2, y2;
    float w;
    int ex1, ey1, ex2, ey2;
  };
  const Case cases[] = {
      {10, 10, 30, 20, 1, 10, 10, 30, 20},  // width 1: unchanged
      {10, 10, 30, 20, 4, 10, 10, 30, 20},  // wide enough: unchanged
      {10, 10, 10, 20, 4, 8, 10, 12, 20},   // zero width: x2 = x1 + 2, then x1 shifted back by 2
      {10, 10, 30, 10, 4, 10, 8, 30, 12},   // zero height likewise
  };
  for (const Case& c : cases) {
    int x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
    IEAdjustEllipseRect(x1, y1, x2, y2, c.w);
    EXPECT_EQ(x1, c.ex1) << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2 << " w" << c.w;
    EXPECT_EQ(y1, c.ey1);
    EXPECT_EQ(x2, c.ex2);
    EXPECT_EQ(y2, c.ey2);
  }
}

}  // namespace

namespace {

// Ellipses and arcs millions of pixels across are cut to the canvas before they are laid out:
// what the canvas shows is the curve's part within it, its fill on the inside only.
TEST(IECanvasEllipse, CurvesReachingFarBeyondTheCanvasShowTheirPartInIt) {
  TLoaded loaded;
  struct Case {
    int Radius;
  };
  for (const Case k : {Case{100000}, Case{4000000}}) {
    auto a = WhiteBitmap(100, 80);
    TIECanvas c(a->Canvas(), true, false);
    ASSERT_TRUE(c.UsesGdiPlus());
    c.Pen()->SetColor(clBlack);
    c.Brush()->SetColor(clRed);
    c.Brush()->SetStyle(bsSolid);
    // A circle whose lowest point is (50, 40): across the canvas its edge bends by far less than
    // a pixel, so the canvas shows red above row 40 and white below it.
    const int top = 40 - 2 * k.Radius;
    c.Ellipse(50 - k.Radius, top, 50 + k.Radius, 41);
    int wrongAbove = 0, wrongBelow = 0, edge = 0;
    for (int x = 0; x < 100; ++x) {
      for (int y = 0; y < 37; ++y) wrongAbove += a->Canvas()->Pixels(x, y) != RGB(255, 0, 0);
      for (int y = 43; y < 80; ++y) wrongBelow += a->Canvas()->Pixels(x, y) != RGB(255, 255, 255);
      for (int y = 37; y < 43; ++y) edge += a->Canvas()->Pixels(x, y) == RGB(0, 0, 0);
    }
    EXPECT_EQ(wrongAbove, 0) << k.Radius;
    EXPECT_EQ(wrongBelow, 0) << k.Radius;
    EXPECT_GE(edge, 100) << "the outline runs across the canvas: " << k.Radius;
    // The arc of the same circle's lower half draws the same outline and fills nothing.
    auto b = WhiteBitmap(100, 80);
    TIECanvas d(b->Canvas(), true, false);
    d.Pen()->SetColor(clBlack);
    d.Arc(50 - k.Radius, top, 50 + k.Radius, 41, 50 - k.Radius, top + k.Radius, 50 + k.Radius, top + k.Radius);
    int arcEdge = 0, other = 0;
    for (int x = 0; x < 100; ++x)
      for (int y = 0; y < 80; ++y) {
        const bool dark = b->Canvas()->Pixels(x, y) == RGB(0, 0, 0);
        (y >= 37 && y < 43 ? arcEdge : other) += dark;
      }
    EXPECT_GE(arcEdge, 100) << k.Radius;
    EXPECT_EQ(other, 0) << k.Radius;
  }
}

TEST(IEHintBox, TheAlphaHintBoxIsTranslucentYellowWithAWhiteAndGreyFrameAndStartsAtZero) {
  TLoaded loaded;
  auto b = WhiteBitmap(200, 60);
  b->Canvas()->Brush()->SetColor(clBlack);
  b->Canvas()->FillRect(RECT{0, 0, 200, 60});
  int x = -5, y = 4;
  IEDrawAlphaHintBox(b->Canvas(), x, y, "a much longer sizing text", "hint");
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 4);
  auto rgb = [&](int px, int py) { return b->Canvas()->Pixels(px, py); };
  // The frame: white along the top and left, grey along the bottom and right.
  EXPECT_EQ(rgb(6, 14), 0xFFFFFFu);
  EXPECT_EQ(rgb(40, 10), 0xFFFFFFu);
  const int h = b->Canvas()->TextHeight("hint");
  (void)h;
  // Inside, away from the text: half the light yellow over black.
  int right = 0;
  for (int px = 199; px > 0; --px)
    if (rgb(px, 14) != 0) {
      right = px;
      break;
    }
  EXPECT_EQ(rgb(right, 14), 0x808080u) << "the right edge is grey";
  EXPECT_GT(right, b->Canvas()->TextWidth("hint") + 20) << "the box is as wide as the sizing text";
  const COLORREF inside = rgb(right - 4, 14);
  EXPECT_NEAR(GetRValue(inside), 128, 12);
  EXPECT_NEAR(GetGValue(inside), 128, 12);
  EXPECT_NEAR(GetBValue(inside), 48, 12);
  EXPECT_EQ(rgb(3, 14), 0u) << "nothing left of x + 6";
}

}  // namespace
