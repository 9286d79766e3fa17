// Drawing through the software GDI: the pixel rules of lines, rectangles, ellipses, polygons,
// pens, brushes, ROP2 modes, clipping, mapping and the user-level drawing calls.
#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "gdi_test_util.h"

namespace {

// Differs from the white of a fresh canvas and from the black of the stock pen and brush, so a
// test can tell which of the three a pixel came from.
const COLORREF kDrawRed = RGB(255, 0, 0);

// The outline runs along x = 1..4 and y = 1..3: right = 5 and bottom = 4 name the first column and
// row outside the shape. The interior does get filled, but with a white brush on a white canvas,
// so it looks untouched.
TEST(GdiDraw, RectangleOutlineExcludesRightAndBottomEdges) {
  TCanvasDC c(7, 5);
  Rectangle(c.dc, 1, 1, 5, 4);
  EXPECT_EQ(c.Art({0, 0, 7, 5}), Pic({".......",
                                      ".####..",
                                      ".#..#..",
                                      ".####..",
                                      "......."}));
}

// Without a pen the outline's right column and bottom row are simply missing, and the fill does
// not grow to replace them. Rectangle(1, 1, 5, 4) therefore fills x = 1..3 and y = 1..2, six
// pixels, where FillRect on the same numbers would fill 4 x 3.
TEST(GdiDraw, RectangleWithNullPenFillsOnePixelLessAtRightAndBottom) {
  TCanvasDC c(7, 5);
  SelectObject(c.dc, GetStockObject(NULL_PEN));
  SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
  Rectangle(c.dc, 1, 1, 5, 4);
  EXPECT_EQ(c.Art({0, 0, 7, 5}), Pic({".......",
                                      ".###...",
                                      ".###...",
                                      ".......",
                                      "......."}));
}

// With the centred pen the inner edges of the strokes lie at 3 and 5, which leaves (4, 4) as the
// one brush pixel. Inside the frame the strokes cover 2..4 and 4..6, so they meet in the middle
// and no red shows.
TEST(GdiDraw, WidePensCentreOnTheOutlineUnlessInsideFrame) {
  // Rectangle(2, 2, 7, 7) with a 3-pixel pen: centred on the outline x = 2..6 it covers 1..7;
  // inside the frame it stays within 2..6 (and leaves no room for the brush).
  const struct { int style; const char* pic[10]; } cases[] = {
      {PS_SOLID, {"..........", ".#######..", ".#######..", ".#######..", ".###r###..", ".#######..", ".#######..", ".#######..", "..........", ".........."}},
      {PS_INSIDEFRAME, {"..........", "..........", "..#####...", "..#####...", "..#####...", "..#####...", "..#####...", "..........", "..........", ".........."}},
  };
  for (const auto& k : cases) {
    TCanvasDC c(10, 10);
    HPEN pen = CreatePen(k.style, 3, RGB(0, 0, 0));
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SelectObject(c.dc, pen);
    SelectObject(c.dc, red);
    Rectangle(c.dc, 2, 2, 7, 7);
    std::string want;
    // Art returns its rows as one string with a newline after each, so the expected rows are
    // joined the same way before comparing.
    for (const char* row : k.pic) want += std::string(row) + "\n";
    EXPECT_EQ(c.Art({0, 0, 10, 10}, {{RGB(255, 255, 255), '.'}, {0, '#'}, {RGB(255, 0, 0), 'r'}}), want) << k.style;
    // The stock objects go back in before the deletes because an object that is still selected is
    // not really destroyed by DeleteObject; DeletingASelectedObjectWaitsUntilItIsDeselected pins
    // that rule down. Other tests here end in the same way.
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(pen);
    DeleteObject(red);
  }
}

// The rectangle {2, 1, 4, 3} covers x = 2..3 and y = 1..2, so four pixels. Unlike Rectangle with a
// null pen, nothing more is lost at the right and bottom.
TEST(GdiDraw, FillRectCoversLeftTopInclusiveRightBottomExclusive) {
  TCanvasDC c(6, 4);
  RECT r{2, 1, 4, 3};
  FillRect(c.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(c.Art({0, 0, 6, 4}), Pic({"......", "..##..", "..##..", "......"}));
  // Reversed and empty rectangles.
  RECT e{4, 1, 4, 3};
  // Left equals right, so the width is zero and the count must stay at the four pixels of the
  // first fill.
  FillRect(c.dc, &e, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(c.Count(RGB(0, 0, 0)), 4);
}

// The diagonal to (4, 4) paints (0, 0) to (3, 3). The second line runs upwards from (5, 5) to (5,
// 1) and paints y = 5 down to 2, which shows that the omitted point is the end of the line as
// drawn, not its lower or right end.
TEST(GdiDraw, LinesLeaveOutTheirLastPoint) {
  TCanvasDC c(6, 6);
  MoveToEx(c.dc, 0, 0, nullptr);
  LineTo(c.dc, 4, 4);
  MoveToEx(c.dc, 5, 5, nullptr);
  LineTo(c.dc, 5, 1);
  EXPECT_EQ(c.Art({0, 0, 6, 6}), Pic({"#.....",
                                      ".#....",
                                      "..#..#",
                                      "...#.#",
                                      ".....#",
                                      ".....#"}));
  // The current position still moves to the end point although that pixel was not painted. A
  // following LineTo starts there and fills it in, which is what lets chained lines join.
  POINT p;
  GetCurrentPositionEx(c.dc, &p);
  EXPECT_EQ(p, (POINT{5, 1}));
}

TEST(GdiDraw, LineDDAReportsThePixelsLineToDraws) {
  // The directions vary on purpose: mostly horizontal to the right, mostly horizontal to the left,
  // steep and upwards, exactly diagonal, and vertical. The end points lie within the 20 x 16
  // canvas, so no point is lost to clipping and the counts can be compared directly.
  const RECT lines[] = {{0, 0, 17, 5}, {16, 2, 1, 11}, {3, 14, 7, 0}, {0, 0, 15, 15}, {12, 0, 12, 9}};
  for (const RECT& l : lines) {
    TCanvasDC c(20, 16);
    MoveToEx(c.dc, l.left, l.top, nullptr);
    LineTo(c.dc, l.right, l.bottom);
    std::vector<POINT> pts;
    LineDDA(l.left, l.top, l.right, l.bottom, [](int x, int y, LPARAM d) { reinterpret_cast<std::vector<POINT>*>(d)->push_back({x, y}); },
            reinterpret_cast<LPARAM>(&pts));
    // The points of one line are distinct, so an equal count together with every reported point
    // being black means that both sets are the same. Either check alone would let stray or missing
    // pixels through.
    EXPECT_EQ(c.Count(0), static_cast<int>(pts.size()));
    for (POINT p : pts) EXPECT_EQ(c.At(p.x, p.y), 0u) << p.x << "," << p.y;
  }
}

// Generated lines (fixed seed) near and across the surface, from close by and from thousands of
// pixels off, solid and dotted: LineTo paints exactly LineDDA's points that fall on the surface,
// a dotted one those whose index is in the on part of its 3-on, 3-off period.
TEST(GdiDraw, GeneratedLinesPaintTheirLineDDAPoints) {
  // The seed makes a run repeatable. The engine's sequence is fixed by the C++ standard but the
  // distributions' mapping is not, so another standard library may generate different lines.
  std::mt19937 rng(20261214);
  std::uniform_int_distribution<int> near(-12, 32), far(-3000, 3000), pick(0, 3);
  for (int k = 0; k < 400; ++k) {
    const bool dotted = k % 2 == 1;
    // One coordinate in four comes from the far range. As each coordinate is drawn separately, a
    // line can be far off in x and close by in y, which gives very flat and very steep crossings.
    auto end = [&] { return pick(rng) == 0 ? far(rng) : near(rng); };
    // The declarators are initialised from left to right, so the random draws go to x0, y0, x1, y1
    // in a fixed order. As arguments of a single call their order would be unspecified.
    const int x0 = end(), y0 = end(), x1 = end(), y1 = end();
    TCanvasDC c(20, 16);
    // The pen is created for solid lines too, so the cleanup at the end of the loop is the same
    // for both kinds. Even rounds just never select it.
    HPEN dot = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
    if (dotted) SelectObject(c.dc, dot);
    MoveToEx(c.dc, x0, y0, nullptr);
    LineTo(c.dc, x1, y1);
    std::vector<POINT> pts;
    LineDDA(x0, y0, x1, y1, [](int x, int y, LPARAM d) { reinterpret_cast<std::vector<POINT>*>(d)->push_back({x, y}); },
            reinterpret_cast<LPARAM>(&pts));
    int want = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
      const POINT p = pts[i];
      // Points off the surface are skipped but i still advances, so the dash position is counted
      // from the true start of the line and not from where it enters the canvas.
      if (p.x < 0 || p.x >= 20 || p.y < 0 || p.y >= 16) continue;
      // Indices 0..2 are on, 3..5 are off and 6 starts the next period. A line entering the canvas
      // at its index 100 is at 100 % 6 = 4 and so begins with a gap.
      const bool on = !dotted || i % 6 < 3;
      want += on ? 1 : 0;
      EXPECT_EQ(c.At(p.x, p.y), on ? 0u : 0xFFFFFFu) << x0 << "," << y0 << " to " << x1 << "," << y1 << " at " << p.x << "," << p.y;
    }
    // The loop above looks at the line's own points; the total catches black pixels painted
    // anywhere else.
    EXPECT_EQ(c.Count(0), want) << x0 << "," << y0 << " to " << x1 << "," << y1;
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    DeleteObject(dot);
  }
}

TEST(GdiDraw, HugeDiagonalLinesDrawOnlyTheirVisiblePart) {
  TCanvasDC c(10, 10);
  // On this line y is always x + 10, so it would reach row 0 at x = -10 and row 9 at x = -1, left
  // of the surface throughout. The count of 10 further down belongs to the second line alone.
  MoveToEx(c.dc, -1000000000, -999999990, nullptr);
  LineTo(c.dc, 1000000000, 1000000010);  // passes through (x, x + 10)... off the surface
  // The distance is 2000000000 in both axes, which still fits an int, but twice that does not, so
  // a line algorithm working in int would overflow in its error term. Walking from the start would
  // also take a billion steps to reach the canvas.
  MoveToEx(c.dc, -1000000000, -1000000000, nullptr);
  LineTo(c.dc, 1000000000, 1000000000);  // the main diagonal
  EXPECT_EQ(c.Count(0), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(c.At(i, i), 0u);
  HPEN dash = CreatePen(PS_DOT, 1, RGB(255, 0, 0));
  SelectObject(c.dc, dash);
  // Worked out: 999999999 = 6 * 166666666 + 3, so x = 0..2 is a gap, 3..5 is on, 6..8 is a gap and
  // 9 is on again. The red pixel at x = 9 also paints over the black end of the diagonal at (9,
  // 9).
  MoveToEx(c.dc, -999999999, 9, nullptr);
  LineTo(c.dc, 1000000000, 9);
  // The pattern keeps its phase from the start point: x = 0 is pixel 999999999 of the line,
  // which is 3 into the 3-on, 3-off period.
  EXPECT_EQ(c.Art({0, 9, 10, 10}, {{RGB(255, 0, 0), 'r'}, {0, '#'}, {RGB(255, 255, 255), '.'}}), "...rrr...r\n");
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  DeleteObject(dash);
}

// Each segment leaves out its last point and the next one begins by painting it, so the corners
// (3, 0) and (3, 3) are present. No segment follows the last, so (0, 3) stays white.
TEST(GdiDraw, PolylineJoinsSegmentsWithoutGaps) {
  TCanvasDC c(5, 4);
  POINT pts[] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}};
  Polyline(c.dc, pts, 4);
  EXPECT_EQ(c.Art({0, 0, 5, 4}), Pic({"####.", "...#.", "...#.", ".###."}));
}

TEST(GdiDraw, Rop2ModesCombinePenAndDestinationBitwise) {
  // The red bytes 0x0F and 0x33 already contain all four pairings of a pen bit with a destination
  // bit. The sixteen modes are the sixteen possible truth tables of two bits, so each gives a
  // different result and no two modes can be mixed up unnoticed.
  const COLORREF D = RGB(0x0F, 0xF0, 0x55), P = RGB(0x33, 0x3C, 0xAA);
  struct Case { int mode; uint32_t (*op)(uint32_t, uint32_t); };
  const Case cases[] = {
      {R2_BLACK, [](uint32_t, uint32_t) { return 0u; }},
      {R2_NOTMERGEPEN, [](uint32_t p, uint32_t d) { return ~(p | d); }},
      {R2_MASKNOTPEN, [](uint32_t p, uint32_t d) { return ~p & d; }},
      {R2_NOTCOPYPEN, [](uint32_t p, uint32_t) { return ~p; }},
      {R2_MASKPENNOT, [](uint32_t p, uint32_t d) { return p & ~d; }},
      {R2_NOT, [](uint32_t, uint32_t d) { return ~d; }},
      {R2_XORPEN, [](uint32_t p, uint32_t d) { return p ^ d; }},
      {R2_NOTMASKPEN, [](uint32_t p, uint32_t d) { return ~(p & d); }},
      {R2_MASKPEN, [](uint32_t p, uint32_t d) { return p & d; }},
      {R2_NOTXORPEN, [](uint32_t p, uint32_t d) { return ~(p ^ d); }},
      {R2_NOP, [](uint32_t, uint32_t d) { return d; }},
      {R2_MERGENOTPEN, [](uint32_t p, uint32_t d) { return ~p | d; }},
      {R2_COPYPEN, [](uint32_t p, uint32_t) { return p; }},
      {R2_MERGEPENNOT, [](uint32_t p, uint32_t d) { return p | ~d; }},
      {R2_MERGEPEN, [](uint32_t p, uint32_t d) { return p | d; }},
      {R2_WHITE, [](uint32_t, uint32_t) { return 0xFFFFFFu; }},
  };
  for (const Case& k : cases) {
    TCanvasDC c(3, 1);
    SetPixel(c.dc, 1, 0, D);
    HPEN pen = CreatePen(PS_SOLID, 1, P);
    HGDIOBJ old = SelectObject(c.dc, pen);
    SetROP2(c.dc, k.mode);
    // The line from (1, 0) to (2, 0) paints exactly one pixel, the prepared one, because the end
    // point is left out.
    MoveToEx(c.dc, 1, 0, nullptr);
    LineTo(c.dc, 2, 0);
    // The operators work on the packed colour. For XOR the three bytes give 0x0F ^ 0x33 = 0x3C,
    // 0xF0 ^ 0x3C = 0xCC and 0x55 ^ 0xAA = 0xFF. Modes using ~ also set the unused top byte, which
    // the mask removes before comparing.
    EXPECT_EQ(c.At(1, 0), k.op(P, D) & 0xFFFFFF) << "mode " << k.mode;
    EXPECT_EQ(c.At(2, 0), RGB(255, 255, 255)) << "end point untouched, mode " << k.mode;
    SelectObject(c.dc, old);
    DeleteObject(pen);
  }
}

TEST(GdiDraw, XorPenDrawingTwiceRestoresTheImage) {
  // Width 1 and width 6 stand for thin and wide pens, and both have to be their own inverse under
  // XOR.
  for (int width : {1, 6}) {
    TCanvasDC c(40, 40);
    SetPixel(c.dc, 20, 20, kDrawRed);
    HPEN pen = CreatePen(PS_SOLID, width, RGB(255, 255, 255));
    SelectObject(c.dc, pen);
    SetROP2(c.dc, R2_XORPEN);
    POINT pts[] = {{5, 5}, {30, 8}, {20, 30}, {6, 25}, {25, 20}};
    Polyline(c.dc, pts, 5);
    // White XOR white is black, so the first pass shows as black pixels. Without this check a
    // Polyline that drew nothing would pass the restoring checks below.
    EXPECT_GT(c.Count(RGB(0, 0, 0)), 40) << width;
    Polyline(c.dc, pts, 5);
    // Everything but the red marker must be white again. A pixel inverted twice within one pass
    // would also come back, so this test cannot detect that; WideXorPenTouchesEachPixelOnce does.
    EXPECT_EQ(c.Count(RGB(255, 255, 255)), 40 * 40 - 1) << width;
    EXPECT_EQ(c.At(20, 20), kDrawRed);
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
  }
}

TEST(GdiDraw, WideXorPenTouchesEachPixelOnce) {
  // Drawn once with XOR over white, a wide polyline must look exactly like the copy-pen one:
  // no pixel of the overlapping joins may be inverted twice.
  TCanvasDC a(40, 40), b(40, 40);
  POINT pts[] = {{5, 5}, {30, 8}, {20, 30}, {6, 25}};
  HPEN white = CreatePen(PS_SOLID, 7, RGB(255, 255, 255));
  SelectObject(a.dc, white);
  SetROP2(a.dc, R2_XORPEN);
  Polyline(a.dc, pts, 4);
  HPEN black = CreatePen(PS_SOLID, 7, RGB(0, 0, 0));
  SelectObject(b.dc, black);
  Polyline(b.dc, pts, 4);
  // A pixel hit twice by the XOR pen would return to white and show as a hole where the copy pen
  // has black. The corners, where neighbouring segments overlap, are the places to look when this
  // fails.
  EXPECT_EQ(a.Art({0, 0, 40, 40}), b.Art({0, 0, 40, 40}));
  SelectObject(a.dc, GetStockObject(BLACK_PEN));
  SelectObject(b.dc, GetStockObject(BLACK_PEN));
  DeleteObject(white);
  DeleteObject(black);
}

// The periods follow from the strings: a dash is 18 on and 6 off, a dot 3 on and 3 off, dash-dot
// 9, 6, 3, 6 and dash-dot-dot 9, 3, 3, 3, 3, 3. The patterns run past one period, so the restart
// is covered too.
TEST(GdiDraw, PenStylesFollowTheirDashPatterns) {
  struct Case { int style; const char* pattern; };
  const Case cases[] = {
      {PS_SOLID, "##############################"},
      {PS_DASH, "##################......######"},
      {PS_DOT, "###...###...###...###...###..."},
      {PS_DASHDOT, "#########......###......######"},
      {PS_DASHDOTDOT, "#########...###...###...#######"},
      {PS_NULL, ".............................."},
  };
  for (const Case& k : cases) {
    TCanvasDC c(31, 1);
    HPEN pen = CreatePen(k.style, 1, RGB(0, 0, 0));
    SelectObject(c.dc, pen);
    // In transparent mode the gaps leave the canvas alone. In opaque mode they are painted in the
    // background colour, which the next test covers.
    SetBkMode(c.dc, TRANSPARENT);
    MoveToEx(c.dc, 0, 0, nullptr);
    // The line is as long as its pattern string, so the strings may differ in length as long as
    // they fit the 31 pixels of the canvas.
    LineTo(c.dc, static_cast<int>(std::strlen(k.pattern)), 0);
    std::string row = c.Art({0, 0, static_cast<LONG>(std::strlen(k.pattern)), 1});
    EXPECT_EQ(row, std::string(k.pattern) + "\n") << "style " << k.style;
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
  }
}

TEST(GdiDraw, OpaqueBackgroundFillsTheGapsOfDashedLines) {
  TCanvasDC c(12, 1);
  HPEN pen = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
  SelectObject(c.dc, pen);
  SetBkMode(c.dc, OPAQUE);
  SetBkColor(c.dc, kDrawRed);
  MoveToEx(c.dc, 0, 0, nullptr);
  LineTo(c.dc, 12, 0);
  EXPECT_EQ(c.Art({0, 0, 12, 1}, {{0, '#'}, {kDrawRed, 'r'}}), "###rrr###rrr\n");
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  DeleteObject(pen);
}

// Each pattern is an 8 x 8 tile described by a predicate. The cross has 8 + 8 - 1 = 15 black
// pixels because its lines share (7, 7). The diagonal cross has the full 16, since x == y and x +
// y == 7 would need x = 3.5 to meet.
TEST(GdiDraw, HatchBrushesDrawTheirSixPatterns) {
  struct Case { int hatch; int black; bool (*on)(int x, int y); };
  const Case cases[] = {
      {HS_HORIZONTAL, 8, [](int, int y) { return y == 7; }},
      {HS_VERTICAL, 8, [](int x, int) { return x == 7; }},
      {HS_FDIAGONAL, 8, [](int x, int y) { return x == y; }},
      {HS_BDIAGONAL, 8, [](int x, int y) { return x + y == 7; }},
      {HS_CROSS, 15, [](int x, int y) { return x == 7 || y == 7; }},
      {HS_DIAGCROSS, 16, [](int x, int y) { return x == y || x + y == 7; }},
  };
  for (const Case& k : cases) {
    TCanvasDC c(16, 16);
    HBRUSH br = CreateHatchBrush(k.hatch, RGB(0, 0, 0));
    // The background mode has not been changed at this point, so FillRect paints the gaps of the
    // hatch in this colour.
    SetBkColor(c.dc, kDrawRed);
    RECT r{0, 0, 8, 8};
    FillRect(c.dc, &r, br);
    EXPECT_EQ(c.Count(RGB(0, 0, 0)), k.black) << k.hatch;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) EXPECT_EQ(c.At(x, y), k.on(x, y) ? RGB(0, 0, 0) : kDrawRed) << k.hatch << " " << x << "," << y;
    // Transparent background: the gaps keep what was there.
    SetBkMode(c.dc, TRANSPARENT);
    SelectObject(c.dc, br);
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    // With the null pen the right and bottom edges lose one pixel, so 17 is needed to fill 8..15,
    // one whole tile.
    Rectangle(c.dc, 8, 8, 17, 17);
    // Position (1, 2) within the tile is a gap in all six patterns, so each case expects white
    // here. Red would mean that the background was painted despite the transparent mode.
    EXPECT_EQ(c.At(8 + 1, 8 + 2), k.on(1, 2) ? RGB(0, 0, 0) : RGB(255, 255, 255)) << k.hatch;
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(br);
  }
}

TEST(GdiDraw, EllipseFitsItsBoxAndIsSymmetric) {
  for (RECT box : {RECT{0, 0, 10, 8}, RECT{1, 2, 14, 13}, RECT{0, 0, 3, 3}}) {
    TCanvasDC c(16, 16);
    SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
    Ellipse(c.dc, box.left, box.top, box.right, box.bottom);
    // The bounds start inverted, beyond anything on a 16 x 16 canvas, so the first black pixel
    // replaces all four. If nothing were drawn they would stay like this and differ from the box.
    RECT got{99, 99, -1, -1};
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (c.At(x, y) == 0) {
          got.left = std::min<LONG>(got.left, x);
          got.top = std::min<LONG>(got.top, y);
          // The right and bottom bounds are kept one past the last pixel, in the same form as the
          // box they are compared with.
          got.right = std::max<LONG>(got.right, x + 1);
          got.bottom = std::max<LONG>(got.bottom, y + 1);
          // The box ends before its right edge, so x mirrors to left + right - 1 - x. For the box
          // from 1 to 14, column 1 pairs with column 13.
          EXPECT_EQ(c.At(box.left + box.right - 1 - x, y), 0u) << "mirror x";
          EXPECT_EQ(c.At(x, box.top + box.bottom - 1 - y), 0u) << "mirror y";
        }
    EXPECT_EQ(got, box);
  }
}

TEST(GdiDraw, EllipseOutlineAndInteriorUsePenAndBrush) {
  TCanvasDC c(12, 12);
  HBRUSH red = CreateSolidBrush(kDrawRed);
  SelectObject(c.dc, red);
  // The box of 12 covers pixels 0..11, so the outline must touch row 0 and column 11, while the
  // corner pixel (0, 0) lies outside the curve and keeps the canvas colour.
  Ellipse(c.dc, 0, 0, 12, 12);
  EXPECT_EQ(c.At(6, 0), 0u);     // top of the outline
  EXPECT_EQ(c.At(11, 6), 0u);    // right end of the outline
  EXPECT_EQ(c.At(6, 6), kDrawRed);   // inside
  EXPECT_EQ(c.At(0, 0), RGB(255, 255, 255));
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(red);
}

TEST(GdiDraw, DashedEllipsesLeaveGapsAlongTheOutline) {
  TCanvasDC solid(30, 30), dotted(30, 30);
  SelectObject(solid.dc, GetStockObject(NULL_BRUSH));
  Ellipse(solid.dc, 2, 2, 28, 28);
  HPEN dot = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
  SelectObject(dotted.dc, dot);
  SelectObject(dotted.dc, GetStockObject(NULL_BRUSH));
  SetBkMode(dotted.dc, TRANSPARENT);
  Ellipse(dotted.dc, 2, 2, 28, 28);
  // Dots are 3 on and 3 off, so about half of the outline should remain. The range of 40 to 60
  // percent allows for the unfinished period where the closed curve meets its start.
  int all = solid.Count(0), some = dotted.Count(0);
  EXPECT_GT(some, all * 4 / 10);
  EXPECT_LT(some, all * 6 / 10);
  // Every dotted pixel lies on the solid outline.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
      if (dotted.At(x, y) == 0) {
        EXPECT_EQ(solid.At(x, y), 0u) << x << "," << y;
      }
  SelectObject(dotted.dc, GetStockObject(BLACK_PEN));
  DeleteObject(dot);
}

// A dashed curve reaching thousands of pixels beyond the canvas is cut to the canvas before its
// pixels are put in order for the pattern: the work follows what is seen, and what is seen is
// still a dotted part of the outline.
TEST(GdiDraw, DashedCurvesReachingFarOffAreCutBeforeDashing) {
  TCanvasDC solid(100, 60), dotted(100, 60);
  SelectObject(solid.dc, GetStockObject(NULL_BRUSH));
  // The centre is at x = 50, so the canvas sees the almost flat top and bottom of a curve 40100
  // pixels wide: about 100 pixels from each, which is where the lower bound of 150 below comes
  // from.
  Ellipse(solid.dc, -20000, 2, 20100, 58);
  HPEN dot = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
  SelectObject(dotted.dc, dot);
  SelectObject(dotted.dc, GetStockObject(NULL_BRUSH));
  SetBkMode(dotted.dc, TRANSPARENT);
  // The counter is a running total, so a call's own share is the difference between a reading
  // before and one after it.
  const unsigned long long before = GdiDashRingPixels();
  Ellipse(dotted.dc, -20000, 2, 20100, 58);
  const unsigned long long ordered = GdiDashRingPixels() - before;
  EXPECT_GT(ordered, 100u);
  // The complete outline spans 40100 columns at the top and again at the bottom, more than 80000
  // pixels. Staying below 1000 is possible only if the curve is cut before its pixels are ordered.
  EXPECT_LT(ordered, 1000u);
  const int all = solid.Count(0), some = dotted.Count(0);
  EXPECT_GT(all, 150);
  EXPECT_GT(some, all * 4 / 10);
  EXPECT_LT(some, all * 6 / 10);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 100; ++x)
      if (dotted.At(x, y) == 0) {
        EXPECT_EQ(solid.At(x, y), 0u) << x << "," << y;
      }
  // An ellipse within reach is dashed whole, as before.
  const unsigned long long near = GdiDashRingPixels();
  // This ellipse lies wholly on the canvas, so there is nothing to cut and its ring must show up
  // in the counter.
  Ellipse(dotted.dc, 2, 2, 28, 28);
  EXPECT_GT(GdiDashRingPixels() - near, 50u);
  SelectObject(dotted.dc, GetStockObject(BLACK_PEN));
  DeleteObject(dot);
}

// Shapes reaching far beyond the canvas are made only where they can be seen (rings, sectors,
// wide lines, frames): the canvas shows exactly what a canvas holding the whole shape shows in
// the same place.
TEST(GdiDraw, ShapesReachingBeyondTheCanvasDrawTheSamePixelsAsWhole) {
  struct TCase {
    const char* Name;
    void (*Draw)(HDC);
  };
  static const TCase cases[] = {
      {"pie with a wide pen", [](HDC dc) { Pie(dc, -300, -200, 260, 300, 250, -150, -300, 120); }},
      {"chord with a wide pen", [](HDC dc) { Chord(dc, -250, -300, 300, 120, -250, 100, 300, 40); }},
      {"arc with a wide pen", [](HDC dc) { Arc(dc, -400, 30, 450, 700, 450, 300, -400, 300); }},
      {"ellipse with a wide pen", [](HDC dc) { Ellipse(dc, -200, -150, 180, 260); }},
      {"round rectangle with a wide pen", [](HDC dc) { RoundRect(dc, -200, 10, 90, 300, 120, 90); }},
      {"rectangle with a wide pen", [](HDC dc) { Rectangle(dc, -200, 20, 70, 300); }},
      {"polyline with a wide pen", [](HDC dc) {
         const POINT p[] = {{-300, 10}, {50, 40}, {-100, 300}, {80, -250}, {20, 30}, {400, 70}};
         Polyline(dc, p, 6);
       }},
      {"polygon with a wide pen", [](HDC dc) {
         const POINT p[] = {{-300, -100}, {90, 40}, {-50, 350}, {60, -250}};
         Polygon(dc, p, 4);
       }},
      {"frame of a region", [](HDC dc) {
         HRGN r = CreateEllipticRgn(-300, -200, 90, 260);
         FrameRgn(dc, r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), 7, 5);
         DeleteObject(r);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCanvasDC seen(100, 80), whole(1000, 1000);
    // Logical (0, 0) moves to device (450, 450) on the large canvas, so shapes may extend to
    // negative coordinates there. Pixel (x, y) of the small canvas then corresponds to (x + 450, y
    // + 450) of the large one.
    SetViewportOrgEx(whole.dc, 450, 450, nullptr);
    for (HDC dc : {seen.dc, whole.dc}) {
      // The pen is 37 pixels wide and so reaches 18 to either side of its line. Strokes whose
      // centre line is off the small canvas can still show on it, and cutting by the centre line
      // alone would lose them.
      HPEN pen = CreatePen(PS_SOLID, 37, RGB(20, 40, 200));
      HGDIOBJ oldPen = SelectObject(dc, pen);
      HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(GRAY_BRUSH));
      c.Draw(dc);
      SelectObject(dc, oldBrush);
      SelectObject(dc, oldPen);
      DeleteObject(pen);
    }
    int differ = 0, inked = 0;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 100; ++x) {
        // The comparisons add 0 or 1, so one failure reports how many pixels differ instead of one
        // message for each of the 8000.
        differ += seen.At(x, y) != whole.At(x + 450, y + 450);
        inked += seen.At(x, y) != RGB(255, 255, 255);
      }
    EXPECT_EQ(differ, 0);
    // Two blank canvases would also agree, so a fair amount of ink is required as well.
    EXPECT_GT(inked, 100);
  }
}

TEST(GdiDraw, PolygonFillModesDifferOnlyInsideTheStar) {
  // The points are joined in star order, so the edges cross one another and wind twice around the
  // centre. ALTERNATE sees an even number there and leaves it empty, while WINDING sees a non-zero
  // number and fills it. The tip at (10, 3) is enclosed once and is filled in both modes.
  POINT star[] = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
  for (int mode : {ALTERNATE, WINDING}) {
    TCanvasDC c(21, 21);
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
    SetPolyFillMode(c.dc, mode);
    Polygon(c.dc, star, 5);
    EXPECT_EQ(c.At(10, 10), mode == WINDING ? RGB(0, 0, 0) : RGB(255, 255, 255)) << mode;
    EXPECT_EQ(c.At(10, 3), RGB(0, 0, 0)) << mode;
  }
}

// The polygon covers x = 2..5 and y = 1..4, so 16 pixels. Rectangle with a null pen and the same
// corners would cover only 3 x 3, so the two calls must not be swapped for one another.
TEST(GdiDraw, PolygonSquareCoversTheSamePixelsAsFillRect) {
  TCanvasDC c(8, 8);
  SelectObject(c.dc, GetStockObject(NULL_PEN));
  SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
  POINT sq[] = {{2, 1}, {6, 1}, {6, 5}, {2, 5}};
  Polygon(c.dc, sq, 4);
  EXPECT_EQ(c.Count(0), 16);
  EXPECT_EQ(c.At(2, 1), 0u);
  EXPECT_EQ(c.At(5, 4), 0u);
  EXPECT_EQ(c.At(6, 4), RGB(255, 255, 255));
}

// A 7-pixel pen on y = 10 covers rows 7..13, so row 14 is the first one free. Pixel (8, 10) lies
// two before the start of the line: a round or square cap reaches about half the pen width back
// and covers it, and a flat cap stops at the start.
TEST(GdiDraw, WidePenCapsRoundSquareAndFlat) {
  struct Case { DWORD cap; bool beyondStart; };
  const Case cases[] = {{PS_ENDCAP_ROUND, true}, {PS_ENDCAP_SQUARE, true}, {PS_ENDCAP_FLAT, false}};
  for (const Case& k : cases) {
    TCanvasDC c(40, 20);
    LOGBRUSH lb{BS_SOLID, RGB(0, 0, 0), 0};
    HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | k.cap, 7, &lb, 0, nullptr);
    SelectObject(c.dc, pen);
    MoveToEx(c.dc, 10, 10, nullptr);
    LineTo(c.dc, 30, 10);
    EXPECT_EQ(c.At(20, 7), 0u);
    EXPECT_EQ(c.At(20, 13), 0u);
    EXPECT_EQ(c.At(20, 14), RGB(255, 255, 255));
    EXPECT_EQ(c.At(8, 10) == 0, k.beyondStart) << k.cap;
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
  }
}

TEST(GdiDraw, WidePenJoinsMiterBevelAndRound) {
  // A right-angle corner at (30,30) drawn with an 11-pixel flat-capped pen: the outer corner is
  // square with a miter join, cut diagonally with a bevel and rounded with a round join.
  struct Case { DWORD join; bool inner; bool outer; };
  // Half the pen is 5.5 pixels. (33, 33) lies 3 * 1.41 = 4.24 from the corner and is inside the
  // round join, while (34, 34) at 5.66 is outside it. The bevel cuts where the two offsets add up
  // to 5.5, so even 3 + 3 = 6 is beyond it. The miter square holds both.
  const Case cases[] = {{PS_JOIN_MITER, true, true}, {PS_JOIN_BEVEL, false, false}, {PS_JOIN_ROUND, true, false}};
  for (const Case& k : cases) {
    TCanvasDC c(50, 50);
    LOGBRUSH lb{BS_SOLID, RGB(0, 0, 0), 0};
    HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_SOLID | PS_ENDCAP_FLAT | k.join, 11, &lb, 0, nullptr);
    SelectObject(c.dc, pen);
    POINT pts[] = {{5, 30}, {30, 30}, {30, 5}};
    Polyline(c.dc, pts, 3);
    EXPECT_EQ(c.At(20, 30), 0u) << k.join;  // the segments themselves
    EXPECT_EQ(c.At(30, 20), 0u) << k.join;
    EXPECT_EQ(c.At(27, 27), 0u) << k.join;  // inside the corner
    EXPECT_EQ(c.At(33, 33) == 0, k.inner) << k.join;
    EXPECT_EQ(c.At(34, 34) == 0, k.outer) << k.join;
    EXPECT_EQ(c.At(40, 40), RGB(255, 255, 255)) << k.join;
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
  }
}

TEST(GdiDraw, ClippingLimitsDrawingAndSaveDCRestoresIt) {
  TCanvasDC c(10, 10);
  int saved = SaveDC(c.dc);
  // Cutting a 2 x 2 hole leaves 96 of the 100 pixels to draw on, which the four pixels left white
  // by the fill confirm.
  EXPECT_EQ(ExcludeClipRect(c.dc, 2, 2, 4, 4), COMPLEXREGION);
  RECT all{0, 0, 10, 10};
  FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(c.Count(RGB(255, 255, 255)), 4);
  RECT in{2, 2, 4, 4}, out{0, 0, 2, 2};
  EXPECT_FALSE(RectVisible(c.dc, &in));
  EXPECT_TRUE(RectVisible(c.dc, &out));
  // The hole overlaps the new 3 x 3 area in the single pixel (2, 2). The region therefore stays
  // complex, yet its bounding box is still the full 0..3 square, because a clip box does not show
  // holes.
  EXPECT_EQ(IntersectClipRect(c.dc, 0, 0, 3, 3), COMPLEXREGION);
  RECT box;
  GetClipBox(c.dc, &box);
  EXPECT_EQ(box, (RECT{0, 0, 3, 3}));
  // Going back to the saved state undoes the exclusion and the intersection together, so the white
  // fill below reaches all 100 pixels again.
  RestoreDC(c.dc, saved);
  GetClipBox(c.dc, &box);
  EXPECT_EQ(box, (RECT{0, 0, 10, 10}));
  FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(c.Count(RGB(255, 255, 255)), 100);
}

TEST(GdiDraw, SelectClipRgnUsesDeviceCoordinatesAndNullResets) {
  TCanvasDC c(10, 10);
  HRGN r = CreateEllipticRgn(0, 0, 10, 10);
  // The origin moves logical coordinates by 3 but leaves the clip region where it is. Had the
  // region been taken as logical, it would start at device (3, 3) instead of (0, 0).
  SetViewportOrgEx(c.dc, 3, 3, nullptr);
  EXPECT_EQ(SelectClipRgn(c.dc, r), COMPLEXREGION);
  EXPECT_EQ(GetPixel(c.dc, -3, -3), CLR_INVALID);  // device (0,0): outside the ellipse
  EXPECT_NE(GetPixel(c.dc, 2, 2), CLR_INVALID);    // device (5,5): inside
  SelectClipRgn(c.dc, nullptr);
  EXPECT_NE(GetPixel(c.dc, -3, -3), CLR_INVALID);
  DeleteObject(r);
}

TEST(GdiDraw, ViewportAndWindowOriginsShiftDrawing) {
  TCanvasDC c(20, 20);
  SetViewportOrgEx(c.dc, 10, 5, nullptr);
  SetPixel(c.dc, 0, 0, kDrawRed);
  SetWindowOrgEx(c.dc, 2, 2, nullptr);
  // Device = logical - window origin + viewport origin, here 2 - 2 + 10 = 10 and 3 - 2 + 5 = 6.
  // The two origins act in opposite directions.
  SetPixel(c.dc, 2, 3, RGB(0, 255, 0));
  SetViewportOrgEx(c.dc, 0, 0, nullptr);
  SetWindowOrgEx(c.dc, 0, 0, nullptr);
  EXPECT_EQ(c.At(10, 5), kDrawRed);
  EXPECT_EQ(c.At(10, 6), RGB(0, 255, 0));
}

TEST(GdiDraw, AnisotropicMappingScalesShapes) {
  TCanvasDC c(20, 20);
  // The mode has to be set before the extents, since MM_TEXT has a fixed scale and ignores them.
  // The ratio 20 / 10 then doubles each coordinate.
  SetMapMode(c.dc, MM_ANISOTROPIC);
  SetWindowExtEx(c.dc, 10, 10, nullptr);
  SetViewportExtEx(c.dc, 20, 20, nullptr);
  RECT r{1, 1, 3, 2};
  FillRect(c.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  SetMapMode(c.dc, MM_TEXT);
  // The logical rectangle {1, 1, 3, 2} becomes device {2, 2, 6, 4}, which is 4 x 2 = 8 pixels,
  // from (2, 2) to (5, 3).
  EXPECT_EQ(c.Count(0), 8);
  EXPECT_EQ(c.At(2, 2), 0u);
  EXPECT_EQ(c.At(5, 3), 0u);
}

TEST(GdiDraw, PixelsOutsideTheSurfaceAreInvalid) {
  TCanvasDC c(4, 4);
  // Column 4 is the first one outside a canvas of width 4. CLR_INVALID has its top byte set, so it
  // cannot be mistaken for an RGB colour.
  EXPECT_EQ(SetPixel(c.dc, 4, 0, kDrawRed), CLR_INVALID);
  EXPECT_EQ(GetPixel(c.dc, -1, 0), CLR_INVALID);
  EXPECT_EQ(SetPixel(c.dc, 3, 3, kDrawRed), kDrawRed);
  EXPECT_EQ(GetPixel(c.dc, 3, 3), kDrawRed);
}

TEST(GdiDraw, HostileCoordinatesAndSizesAreHarmless) {
  TCanvasDC c(10, 10);
  // These three shapes have no width, or no width and no height, and must not leave even an
  // outline pixel behind. The rounded one has negative corner sizes as well.
  Rectangle(c.dc, 5, 5, 5, 5);
  Ellipse(c.dc, 3, 3, 3, 9);
  RoundRect(c.dc, 2, 2, 2, 2, -5, -5);
  EXPECT_EQ(c.Count(RGB(255, 255, 255)), 100);
  MoveToEx(c.dc, -1000000000, 5, nullptr);
  LineTo(c.dc, 1000000000, 5);
  EXPECT_EQ(c.Count(0), 10);
  // Halving the limits gives a width of 1073741823 + 1073741824 = 2147483647, the largest value an
  // int can hold.
  RECT huge{INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2};
  FillRect(c.dc, &huge, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(c.Count(0), 100);
  // Two of the edges span 4000000000, more than an int can hold. No pixels are checked afterwards;
  // the call only has to return.
  POINT far[] = {{-2000000000, -2000000000}, {2000000000, 0}, {0, 2000000000}};
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  Polygon(c.dc, far, 3);
  EXPECT_EQ(Rectangle(nullptr, 0, 0, 1, 1), FALSE);
  EXPECT_EQ(DeleteObject(nullptr), FALSE);
}

// Both calls describe x = 1..5 and y = 1..4, so the corners must be put in order before the right
// and bottom edges are left out. Otherwise the reversed call would come out shifted by a pixel.
TEST(GdiDraw, ReversedRectangleCoordinatesDrawTheSameRectangle) {
  TCanvasDC a(8, 8), b(8, 8);
  Rectangle(a.dc, 1, 1, 6, 5);
  Rectangle(b.dc, 6, 5, 1, 1);
  EXPECT_EQ(a.Art({0, 0, 8, 8}), b.Art({0, 0, 8, 8}));
}

TEST(GdiDraw, InvertRectAndFocusRectUndoThemselves) {
  TCanvasDC c(10, 10);
  SetPixel(c.dc, 4, 4, kDrawRed);
  RECT r{1, 1, 9, 9};
  InvertRect(c.dc, &r);
  EXPECT_EQ(c.At(4, 4), RGB(0, 255, 255));
  InvertRect(c.dc, &r);
  EXPECT_EQ(c.At(4, 4), kDrawRed);
  // The focus rectangle inverts alternate pixels of the border, so over white it shows black at
  // (1, 1) and leaves (2, 1) alone. Drawing it again with the same rectangle is how it is removed,
  // and that leaves the red pixel as the only one not white.
  DrawFocusRect(c.dc, &r);
  EXPECT_EQ(c.At(1, 1), 0u);
  EXPECT_EQ(c.At(2, 1), RGB(255, 255, 255));  // every other pixel
  DrawFocusRect(c.dc, &r);
  EXPECT_EQ(c.Count(RGB(255, 255, 255)), 99);
}

TEST(GdiDraw, DrawEdgeSunkenUsesTheShadowColoursAndAdjusts) {
  TCanvasDC c(10, 10);
  RECT r{0, 0, 10, 10};
  // The edge is two rings, each one pixel wide. The outer ring uses the shadow at the top left and
  // the highlight at the bottom right, the inner ring the dark shadow and the light colour. The
  // middle is not filled without BF_MIDDLE, and BF_ADJUST shrinks the rectangle by both rings to
  // {2, 2, 8, 8}.
  DrawEdge(c.dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  EXPECT_EQ(c.At(0, 0), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(c.At(5, 0), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(c.At(9, 9), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(c.At(1, 1), GetSysColor(COLOR_3DDKSHADOW));
  EXPECT_EQ(c.At(8, 8), GetSysColor(COLOR_3DLIGHT));
  EXPECT_EQ(c.At(5, 5), RGB(255, 255, 255));
  EXPECT_EQ(r, (RECT{2, 2, 8, 8}));
}

TEST(GdiDraw, FrameControlCheckBoxShowsItsTickOnlyWhenChecked) {
  TCanvasDC a(13, 13), b(13, 13);
  RECT r{0, 0, 13, 13};
  DrawFrameControl(a.dc, &r, DFC_BUTTON, DFCS_BUTTONCHECK);
  DrawFrameControl(b.dc, &r, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED);
  EXPECT_EQ(a.At(6, 6), RGB(255, 255, 255));
  // The count covers the whole box, so it would also change if a part of the frame were drawn in
  // the button text colour.
  EXPECT_EQ(b.Count(GetSysColor(COLOR_BTNTEXT)), 21);
}

TEST(GdiDraw, VerticalGradientRunsFromFirstToLastRow) {
  TCanvasDC c(4, 5);
  // Colour channels of a vertex are 16 bits wide with the visible value in the high byte, so
  // 0xFF00 stands for 255. The second vertex lies one past the last column and row, like the right
  // and bottom of a rectangle.
  TRIVERTEX v[2] = {{0, 0, 0, 0, 0xFF00, 0}, {4, 5, 0xFF00, 0, 0x0000, 0}};
  GRADIENT_RECT g{0, 1};
  ASSERT_TRUE(GradientFill(c.dc, v, 2, &g, 1, GRADIENT_FILL_RECT_V));
  EXPECT_EQ(c.At(0, 0), RGB(0, 0, 255));
  EXPECT_EQ(c.At(3, 4), RGB(255, 0, 0));
  // The last row has the full end colour, so the ramp takes 4 steps over 5 rows. In the middle,
  // red is 255 * 2 / 4 = 127 after truncation, and blue is 255 less the same 127, so 128.
  EXPECT_EQ(c.At(2, 2), RGB(127, 0, 128));
}

TEST(GdiDraw, HorizontalAndTriangleGradientsAndBadMeshes) {
  TCanvasDC c(5, 3);
  TRIVERTEX v[2] = {{0, 0, 0, 0, 0xFF00, 0}, {5, 3, 0xFF00, 0, 0x0000, 0}};
  GRADIENT_RECT g{0, 1};
  ASSERT_TRUE(GradientFill(c.dc, v, 2, &g, 1, GRADIENT_FILL_RECT_H));
  for (int y = 0; y < 3; ++y) {  // every row the same ramp, from the first to the last column
    EXPECT_EQ(c.At(0, y), RGB(0, 0, 255));
    EXPECT_EQ(c.At(2, y), RGB(127, 0, 128));
    EXPECT_EQ(c.At(4, y), RGB(255, 0, 0));
  }
  // A vertex index beyond the vertex list fails and draws nothing.
  TCanvasDC bad(5, 3);
  // Two vertices allow the indices 0 and 1, so 2 is the first invalid one.
  GRADIENT_RECT out{0, 2};
  EXPECT_FALSE(GradientFill(bad.dc, v, 2, &out, 1, GRADIENT_FILL_RECT_H));
  EXPECT_EQ(bad.Count(RGB(255, 255, 255)), 15);
  // A triangle whose corners share one colour fills its inside with that colour only.
  TCanvasDC t(10, 10);
  // The long side runs along x + y = 9, so (1, 1) and (3, 2) are inside and (8, 8) is well
  // outside. With equal corner colours the blend must give that colour at each inside point,
  // whatever the weights are.
  TRIVERTEX tv[3] = {{0, 0, 0, 0xFF00, 0, 0}, {9, 0, 0, 0xFF00, 0, 0}, {0, 9, 0, 0xFF00, 0, 0}};
  GRADIENT_TRIANGLE tri{0, 1, 2};
  ASSERT_TRUE(GradientFill(t.dc, tv, 3, &tri, 1, GRADIENT_FILL_TRIANGLE));
  EXPECT_EQ(t.At(1, 1), RGB(0, 255, 0));
  EXPECT_EQ(t.At(3, 2), RGB(0, 255, 0));
  EXPECT_EQ(t.At(8, 8), RGB(255, 255, 255));
  EXPECT_EQ(t.At(9, 9), RGB(255, 255, 255));
}

TEST(GdiDraw, FloodFillStopsAtTheBorderColour) {
  TCanvasDC c(10, 10);
  Rectangle(c.dc, 2, 2, 8, 8);
  HBRUSH red = CreateSolidBrush(kDrawRed);
  SelectObject(c.dc, red);
  // FloodFill spreads until it meets the given colour, here the black outline. The outline covers
  // 2..7, so the area inside is 4 x 4 = 16 pixels.
  ASSERT_TRUE(FloodFill(c.dc, 4, 4, RGB(0, 0, 0)));
  EXPECT_EQ(c.Count(kDrawRed), 16);
  EXPECT_EQ(c.At(0, 0), RGB(255, 255, 255));
  // FLOODFILLSURFACE works the other way round and spreads while it finds the given colour. It
  // fills the 64 white pixels outside, which with the 16 inside make 80; the remaining 20 are the
  // outline.
  ASSERT_TRUE(ExtFloodFill(c.dc, 0, 0, RGB(255, 255, 255), FLOODFILLSURFACE));
  EXPECT_EQ(c.Count(kDrawRed), 100 - 20);
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(red);
}

TEST(GdiDraw, LineDDAReportsEachPointButTheLast) {
  std::vector<POINT> pts;
  LineDDA(0, 0, 3, -2, [](int x, int y, LPARAM d) { reinterpret_cast<std::vector<POINT>*>(d)->push_back({x, y}); },
          reinterpret_cast<LPARAM>(&pts));
  // The longer distance, 3 in x, decides the number of points, so x takes the values 0, 1 and 2.
  // The y of the last point depends on rounding and is not checked.
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_EQ(pts[0], (POINT{0, 0}));
  EXPECT_EQ(pts[2].x, 2);
}

TEST(GdiDraw, PieAndChordFillOnlyTheirPart) {
  TCanvasDC c(21, 21);
  SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
  SelectObject(c.dc, GetStockObject(NULL_PEN));
  // The upper-right quarter: from 3 o'clock counter-clockwise to 12 o'clock.
  Pie(c.dc, 0, 0, 21, 21, 20, 10, 10, 0);
  EXPECT_EQ(c.At(15, 5), 0u);
  EXPECT_EQ(c.At(5, 5), RGB(255, 255, 255));
  EXPECT_EQ(c.At(15, 15), RGB(255, 255, 255));
  TCanvasDC d(21, 21);
  SelectObject(d.dc, GetStockObject(BLACK_BRUSH));
  SelectObject(d.dc, GetStockObject(NULL_PEN));
  // The chord joins (20, 10) and (10, 0), the line where x - y = 10. (17, 3) gives 14 and is on
  // the arc's side, while (12, 8) gives 4 and is on the centre's side, where a pie would have
  // filled it.
  Chord(d.dc, 0, 0, 21, 21, 20, 10, 10, 0);
  EXPECT_EQ(d.At(17, 3), 0u);
  EXPECT_EQ(d.At(12, 8), RGB(255, 255, 255));  // beyond the chord, towards the centre
}

TEST(GdiDraw, DeviceCapsOfMemoryAndPrinterDCs) {
  HDC mem = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(mem, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(mem, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(mem, BITSPIXEL), 32);
  // More than 8 bits per pixel means there is no colour table to count, which NUMCOLORS reports as
  // -1.
  EXPECT_EQ(GetDeviceCaps(mem, NUMCOLORS), -1);
  DeleteDC(mem);
  TPrinterPage page;
  // The printable area, the physical sheet and the offsets all have different values, so a
  // capability answered from the wrong field shows up.
  page.Width = 2400;
  page.Height = 3300;
  page.DpiX = page.DpiY = 300;
  page.PhysicalWidth = 2550;
  page.PhysicalHeight = 3508;
  page.OffsetX = 75;
  page.OffsetY = 100;
  HDC pr = CreatePrinterDC(page);
  const std::pair<int, int> caps[] = {{LOGPIXELSX, 300}, {HORZRES, 2400}, {VERTRES, 3300}, {PHYSICALWIDTH, 2550},
                                      {PHYSICALHEIGHT, 3508}, {PHYSICALOFFSETX, 75}, {PHYSICALOFFSETY, 100},
                                      {TECHNOLOGY, DT_RASPRINTER}};
  for (auto [index, value] : caps) EXPECT_EQ(GetDeviceCaps(pr, index), value) << index;
  // The memory DC takes its resolution from the DC it is made for: 300 here, against 96 when made
  // from a null handle above.
  HDC compatible = CreateCompatibleDC(pr);
  EXPECT_EQ(GetDeviceCaps(compatible, LOGPIXELSX), 300);
  DeleteDC(compatible);
  DeleteDC(pr);
}

TEST(GdiDraw, DeletingASelectedObjectWaitsUntilItIsDeselected) {
  TCanvasDC c(4, 4);
  HBRUSH br = CreateSolidBrush(kDrawRed);
  SelectObject(c.dc, br);
  // The call succeeds at once but destruction is put off, so the brush can still paint the
  // rectangle below. Selecting another brush completes it, after which the handle has no type and
  // cannot be selected.
  EXPECT_TRUE(DeleteObject(br));
  EXPECT_EQ(GetObjectType(br), OBJ_BRUSH);  // still alive while selected
  Rectangle(c.dc, 0, 0, 4, 4);
  EXPECT_EQ(c.At(1, 1), kDrawRed);
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(GetObjectType(br), 0);
  EXPECT_EQ(SelectObject(c.dc, br), nullptr);
}

TEST(GdiDraw, PatBltPatternRops) {
  TCanvasDC c(4, 1);
  SetPixel(c.dc, 0, 0, kDrawRed);
  HBRUSH br = CreateSolidBrush(RGB(0, 255, 0));
  SelectObject(c.dc, br);
  // PATINVERT is brush XOR destination: green over red gives yellow. DSTINVERT below ignores the
  // brush and turns white into black.
  PatBlt(c.dc, 0, 0, 1, 1, PATINVERT);
  EXPECT_EQ(c.At(0, 0), RGB(255, 255, 0));
  PatBlt(c.dc, 1, 0, 1, 1, PATCOPY);
  EXPECT_EQ(c.At(1, 0), RGB(0, 255, 0));
  PatBlt(c.dc, 2, 0, 1, 1, DSTINVERT);
  EXPECT_EQ(c.At(2, 0), RGB(0, 0, 0));
  PatBlt(c.dc, 3, 0, 1, 1, BLACKNESS);
  EXPECT_EQ(c.At(3, 0), RGB(0, 0, 0));
  EXPECT_FALSE(PatBlt(c.dc, 0, 0, 1, 1, SRCCOPY));  // needs a source
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(br);
}

TEST(GdiDraw, PolyPolygonFillsEachPolygonAndTheOverlapByFillMode) {
  // Two disjoint squares in one call cover what two FillRects cover.
  {
    TCanvasDC c(12, 6);
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
    POINT pts[] = {{1, 1}, {4, 1}, {4, 4}, {1, 4}, {6, 1}, {10, 1}, {10, 5}, {6, 5}};
    // The points of all polygons stand in one array and the counts split it: the first four belong
    // to the 3 x 3 square, the next four to the 4 x 4 one.
    INT counts[] = {4, 4};
    EXPECT_TRUE(PolyPolygon(c.dc, pts, counts, 2));
    EXPECT_EQ(c.Art({0, 0, 12, 6}), Pic({"............",
                                         ".###..####..",
                                         ".###..####..",
                                         ".###..####..",
                                         "......####..",
                                         "............"}));
  }
  // Two overlapping squares of the same orientation: ALTERNATE leaves the overlap empty,
  // WINDING fills it (polygons of one call fill together, not one after the other).
  POINT pts[] = {{0, 0}, {8, 0}, {8, 8}, {0, 8}, {4, 4}, {12, 4}, {12, 12}, {4, 12}};
  INT counts[] = {4, 4};
  for (int mode : {ALTERNATE, WINDING}) {
    TCanvasDC c(14, 14);
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
    SetPolyFillMode(c.dc, mode);
    PolyPolygon(c.dc, pts, counts, 2);
    EXPECT_EQ(c.At(2, 2), 0u) << mode;
    EXPECT_EQ(c.At(10, 10), 0u) << mode;
    // The overlap covers 4..7 in both axes, so (6, 6) is enclosed twice in the same direction: an
    // even crossing count but a winding number of 2. (10, 2) is inside the common bounding box but
    // in neither square.
    EXPECT_EQ(c.At(6, 6), mode == WINDING ? 0u : RGB(255, 255, 255)) << mode;
    EXPECT_EQ(c.At(10, 2), RGB(255, 255, 255)) << mode;
  }
  // Hostile counts draw nothing.
  TCanvasDC h(6, 6);
  // One point or none cannot enclose an area. The second call has usable counts but asks for zero
  // polygons.
  INT bad[] = {1, 0};
  PolyPolygon(h.dc, pts, bad, 2);
  PolyPolygon(h.dc, pts, counts, 0);
  EXPECT_EQ(h.Count(RGB(255, 255, 255)), 36);
}

TEST(GdiDraw, ArcDrawsOnlyTheOutlineBetweenItsRadials) {
  // A full turn (start equals end) draws the same pixels as the outline of an ellipse.
  TCanvasDC full(21, 21), ell(21, 21);
  Arc(full.dc, 0, 0, 21, 21, 20, 10, 20, 10);
  SelectObject(ell.dc, GetStockObject(NULL_BRUSH));
  Ellipse(ell.dc, 0, 0, 21, 21);
  EXPECT_EQ(full.Art({0, 0, 21, 21}), ell.Art({0, 0, 21, 21}));
  EXPECT_EQ(full.At(10, 10), RGB(255, 255, 255));  // never filled
  // From 3 o'clock to 12 o'clock: counter-clockwise is the upper-right quarter, clockwise the
  // other three.
  for (int dir : {AD_COUNTERCLOCKWISE, AD_CLOCKWISE}) {
    TCanvasDC c(21, 21);
    SetArcDirection(c.dc, dir);
    Arc(c.dc, 0, 0, 21, 21, 20, 10, 10, 0);
    int upperRight = 0, rest = 0;
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 21; ++x)
        if (c.At(x, y) == 0) (x >= 10 && y <= 10 ? upperRight : rest)++;
    if (dir == AD_COUNTERCLOCKWISE) {
      EXPECT_GT(upperRight, 10);
      EXPECT_LE(rest, 2);
    } else {
      EXPECT_LE(upperRight, 2);
      EXPECT_GT(rest, 30);
    }
  }
}

TEST(GdiDraw, FrameRectDrawsAOnePixelBorderInsideTheRectangle) {
  TCanvasDC c(7, 5);
  RECT r{1, 1, 5, 4};
  // FrameRect paints its border with the brush, not the pen, and leaves the inside alone. The
  // picture matches Rectangle(1, 1, 5, 4) from the first test.
  FrameRect(c.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(c.Art({0, 0, 7, 5}), Pic({".......",
                                      ".####..",
                                      ".#..#..",
                                      ".####..",
                                      "......."}));
  // An empty rectangle draws nothing.
  TCanvasDC e(7, 5);
  RECT empty{3, 3, 3, 5};
  FrameRect(e.dc, &empty, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(e.Count(RGB(255, 255, 255)), 35);
}

// Shapes, curves and gradients reaching over the whole coordinate range (+-2^30, and points at
// the ends of int) draw what falls on the surface; their widths and sums, which pass the range of
// int, are never taken in int.
TEST(GdiDraw, ShapesOverTheWholeCoordinateRangeDrawTheirVisiblePart) {
  // A shape from -L to L is 2^31 wide, one more than the largest int, so its width must be taken
  // in a wider type.
  constexpr int L = 1 << 30;
  const COLORREF blue = RGB(0, 0, 255), white = RGB(255, 255, 255);
  struct Case {
    const char* Name;
    void (*Draw)(HDC);
    COLORREF Middle;  // at (20, 15)
  };
  const Case cases[] = {
      {"pie over the lower right quarter", [](HDC dc) { Pie(dc, -L, -L, L, L, 0, L, L, 0); }, blue},
      {"pie over the upper half", [](HDC dc) { Pie(dc, -L, -L, L, L, L, 0, -L, 0); }, white},
      {"chord over the lower half", [](HDC dc) { Chord(dc, -L, -L, L, L, -L, 0, L, 0); }, blue},
      {"arc far round the surface", [](HDC dc) { Arc(dc, -L, -L, L, L, 0, L, L, 0); }, white},
      {"ellipse", [](HDC dc) { Ellipse(dc, -L, -L, L, L); }, blue},
      {"round rectangle", [](HDC dc) { RoundRect(dc, -L, -L, L, L, 50, 50); }, blue},
      {"pie with a flipped axis",
       [](HDC dc) {
         SetMapMode(dc, MM_ANISOTROPIC);
         SetWindowExtEx(dc, 1, INT_MAX, nullptr);
         // INT_MIN + 1 is -INT_MAX, so the vertical scale is exactly -1. The quarter that is lower
         // right in logical coordinates lands at the upper right on the device, and (20, 15) stays
         // white.
         SetViewportExtEx(dc, 1, INT_MIN + 1, nullptr);
         Pie(dc, -L, -L, L, L, 0, L, L, 0);
       },
       white},
      {"bezier through the ends of int",
       [](HDC dc) {
         // Neighbouring control points lie up to 2^32 - 1 apart, so even their differences do not
         // fit an int.
         const POINT p[] = {{0, 0}, {INT_MIN, INT_MAX}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}};
         PolyBezier(dc, p, 4);
       },
       white},
      {"horizontal gradient over the whole range",
       [](HDC dc) {
         // The middle of the canvas is practically halfway along the range. Red and green have
         // dropped by 127 from 255 to 128, and blue is the same at both ends.
         TRIVERTEX v[] = {{-L, -L, 0xFF00, 0xFF00, 0xFF00, 0}, {L, L, 0, 0, 0xFF00, 0}};
         GRADIENT_RECT r{0, 1};
         GradientFill(dc, v, 2, &r, 1, GRADIENT_FILL_RECT_H);
       },
       RGB(128, 128, 255)},
      {"vertical gradient over the whole range",
       [](HDC dc) {
         TRIVERTEX v[] = {{-L, -L, 0xFF00, 0xFF00, 0xFF00, 0}, {L, L, 0, 0, 0xFF00, 0}};
         GRADIENT_RECT r{0, 1};
         GradientFill(dc, v, 2, &r, 1, GRADIENT_FILL_RECT_V);
       },
       RGB(128, 128, 255)},
      {"triangle over the whole range",
       [](HDC dc) {
         // The flat side is at the top and the tip at (0, L), so the canvas near the origin lies
         // well inside. The corners are all blue, which makes the expected colour independent of
         // position.
         TRIVERTEX v[] = {{-L, -L, 0, 0, 0xFF00, 0}, {L, -L, 0, 0, 0xFF00, 0}, {0, L, 0, 0, 0xFF00, 0}};
         GRADIENT_TRIANGLE t{0, 1, 2};
         GradientFill(dc, v, 3, &t, 1, GRADIENT_FILL_TRIANGLE);
       },
       blue},
  };
  for (const Case& k : cases) {
    TCanvasDC c(40, 30);
    HBRUSH br = CreateSolidBrush(blue);
    HGDIOBJ old = SelectObject(c.dc, br);
    // The case draws with the blue brush selected, so blue at the checked pixel means that it lies
    // inside a filled shape and white that the shape leaves it out.
    k.Draw(c.dc);
    SelectObject(c.dc, old);
    DeleteObject(br);
    EXPECT_EQ(c.At(20, 15), k.Middle) << k.Name;
  }
}

}  // namespace
