// The drawing budget of a metafile's playback: generated worst cases (thousands of records each
// crossing the whole of a tall, narrow picture, texts of characters stacked over it) stop at their
// bound, the target keeping what was drawn, while a chart of thousands of records plays whole at
// every size, far inside its bound. Saved states are counted, and share their clip region.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "gdi_test_util.h"
#include "platform/win/winerror.h"

namespace {

// A recording of W x H pixels (at the screen's 96 dpi).
HDC RecordPicture(int W, int H) {
  RECT frame{0, 0, MulDiv(W, 2540, 96), MulDiv(H, 2540, 96)};
  return CreateEnhMetaFile(nullptr, nullptr, &frame, "test");
}

size_t BytesOf(HENHMETAFILE mf) { return GetEnhMetaFileBits(mf, 0, nullptr); }

// Points zig-zagging between the top and the bottom row of a picture W wide and H high, the
// column moving on by one each point.
std::vector<POINT> ZigZag(int Count, int W, int H, int Phase) {
  std::vector<POINT> p(static_cast<size_t>(Count));
  for (int i = 0; i < Count; ++i) p[i] = POINT{(i + Phase) % W, (i + Phase) % 2 ? H - 1 : 0};
  return p;
}

struct TWorstCase {
  const char* Name;
  // Records the case into the recording DC of a W x H picture; answers the drawing work its
  // records ask for (the steps of its thin lines, the rows scan converted for its shapes and wide
  // lines, the pixels of its fills), all of it inside the picture.
  int64_t (*Record)(HDC Rec, int W, int H);
};

constexpr int kRecords = 250, kPoints = 100;

const TWorstCase kWorstCases[] = {
    {"thin lines",
     [](HDC rec, int W, int H) {
       SelectObject(rec, GetStockObject(BLACK_PEN));
       for (int k = 0; k < kRecords; ++k) Polyline(rec, ZigZag(kPoints, W, H, k).data(), kPoints);
       return int64_t{kRecords} * (kPoints - 1) * (H - 1);
     }},
    {"filled polygons",
     [](HDC rec, int W, int H) {
       SelectObject(rec, GetStockObject(NULL_PEN));
       SelectObject(rec, GetStockObject(BLACK_BRUSH));
       for (int k = 0; k < kRecords; ++k) Polygon(rec, ZigZag(kPoints, W, H, k).data(), kPoints);
       return int64_t{kRecords} * (kPoints - 1) * H;
     }},
    {"wide lines",
     [](HDC rec, int W, int H) {
       HPEN wide = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
       SelectObject(rec, wide);
       for (int k = 0; k < kRecords; ++k) Polyline(rec, ZigZag(kPoints, W, H, k).data(), kPoints);
       SelectObject(rec, GetStockObject(BLACK_PEN));
       DeleteObject(wide);
       return int64_t{kRecords} * (kPoints - 1) * H;
     }},
    {"fills of the whole picture",
     [](HDC rec, int W, int H) {
       const int n = 20000;
       RECT all{0, 0, W, H};
       for (int k = 0; k < n; ++k) FillRect(rec, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
       return int64_t{n} * W * H;
     }},
    {"text stacked on the picture",
     [](HDC rec, int W, int H) {
       // Characters a picture high, each drawn at the same place (advances of 0): every glyph
       // blends a strip the picture's width and more than half its height.
       HFONT font = CreateFont(-H, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "DejaVu Sans");
       SelectObject(rec, font);
       SetBkMode(rec, TRANSPARENT);
       const int n = 200, records = 60;
       const std::u16string text(n, u'\u2588');  // a full block: ink from the pen on
       const std::vector<INT> dx(n, 0);
       for (int k = 0; k < records; ++k) ExtTextOutW(rec, 0, 0, 0, nullptr, text.c_str(), n, dx.data());
       SelectObject(rec, GetStockObject(SYSTEM_FONT));
       DeleteObject(font);
       return int64_t{records} * n * W * (H / 2);
     }},
};

// Each worst case asks for at least twice its bound; played into its picture it does at most
// the bound's work, fails with the quota error, and leaves what it drew before the bound.
TEST(GdiPlaybackBudget, RecordsCrossingATallNarrowPictureStopAtTheirBound) {
  const int W = 4, H = 4000;
  for (const TWorstCase& c : kWorstCases) {
    SCOPED_TRACE(c.Name);
    HDC rec = RecordPicture(W, H);
    const int64_t asked = c.Record(rec, W, H);
    HENHMETAFILE mf = CloseEnhMetaFile(rec);
    ASSERT_NE(mf, nullptr);
    const int64_t bound = GdiPlaybackWorkBound(static_cast<int64_t>(BytesOf(mf)), int64_t{W} * H);
    EXPECT_GT(asked, 2 * bound);
    TCanvasDC into(W, H);
    RECT r{0, 0, W, H};
    SetLastError(ERROR_SUCCESS);
    const unsigned long long before = GdiDrawnWork();
    EXPECT_FALSE(PlayEnhMetaFile(into.dc, mf, &r));
    const unsigned long long drawn = GdiDrawnWork() - before;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_QUOTA));
    EXPECT_LE(drawn, static_cast<unsigned long long>(bound));
    EXPECT_GT(drawn, static_cast<unsigned long long>(bound / 2));
    EXPECT_GT(into.Count(RGB(0, 0, 0)), 0);
    // The DC comes back without the playback's budget: its own drawing is not bounded.
    RECT all{0, 0, W, H};
    for (int k = 0; k < 4; ++k) FillRect(into.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(into.Count(RGB(255, 255, 255)), W * H);
    DeleteEnhMetaFile(mf);
  }
}

// A chart of thousands of records: a grid, bars, markers, labels, an area and five series of
// 2,000 points each, from a fixed seed.
HENHMETAFILE RecordChart(int W, int H) {
  HDC rec = RecordPicture(W, H);
  std::mt19937 rnd(20261215);
  RECT all{0, 0, W, H};
  FillRect(rec, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  HPEN grid = CreatePen(PS_DOT, 0, RGB(200, 200, 200));
  SelectObject(rec, grid);
  for (int x = 0; x < W; x += 5) {
    MoveToEx(rec, x, 0, nullptr);
    LineTo(rec, x, H);
  }
  for (int y = 0; y < H; y += 5) {
    MoveToEx(rec, 0, y, nullptr);
    LineTo(rec, W, y);
  }
  std::vector<POINT> area{{0, H}};
  for (int i = 0; i < 2000; ++i) area.push_back(POINT{i * W / 2000, H / 2 + static_cast<int>(rnd() % (H / 4))});
  area.push_back(POINT{W, H});
  HBRUSH fill = CreateSolidBrush(RGB(230, 200, 120));
  SelectObject(rec, fill);
  Polygon(rec, area.data(), static_cast<int>(area.size()));
  SelectObject(rec, GetStockObject(BLACK_PEN));
  HBRUSH bar = CreateSolidBrush(RGB(40, 90, 200));
  SelectObject(rec, bar);
  const int bars = 2000;
  for (int i = 0; i < bars; ++i) {
    const int x = i * W / bars, top = H - 1 - static_cast<int>(rnd() % (H / 2));
    Rectangle(rec, x, top, x + std::max(2, W / bars), H);
  }
  for (int s = 0; s < 5; ++s) {
    HPEN pen = CreatePen(PS_SOLID, s % 2 ? 2 : 1, RGB(50 * s, 0, 200 - 40 * s));
    SelectObject(rec, pen);
    std::vector<POINT> series;
    int y = H / 2;
    for (int i = 0; i < 2000; ++i) {
      y = std::clamp(y + static_cast<int>(rnd() % 41) - 20, 0, H - 1);
      series.push_back(POINT{i * W / 2000, y});
    }
    Polyline(rec, series.data(), static_cast<int>(series.size()));
    SelectObject(rec, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
  }
  for (int i = 0; i < 2500; ++i) {
    const int x = static_cast<int>(rnd() % W), y = static_cast<int>(rnd() % H);
    Ellipse(rec, x - 3, y - 3, x + 4, y + 4);
  }
  SetBkMode(rec, TRANSPARENT);
  for (int i = 0; i < 300; ++i) {
    const std::string label = "Q" + std::to_string(i % 4 + 1) + " " + std::to_string(1990 + i);
    TextOut(rec, (i * 37) % W, (i * 53) % H, label.c_str(), static_cast<int>(label.size()));
  }
  DeleteObject(grid);
  DeleteObject(bar);
  DeleteObject(fill);
  return CloseEnhMetaFile(rec);
}

// Played small, at its size and larger, in proportion or squeezed, the chart is drawn whole (the
// call succeeds) and its work stays under a tenth of its bound.
TEST(GdiPlaybackBudget, AChartOfThousandsOfRecordsPlaysWholeFarInsideItsBound) {
  HENHMETAFILE mf = RecordChart(1000, 600);
  ASSERT_NE(mf, nullptr);
  const size_t records = [&] {
    ENHMETAHEADER h;
    GetEnhMetaFileHeader(mf, sizeof h, &h);
    return size_t{h.nRecords};
  }();
  EXPECT_GT(records, 5000u);
  const SIZE sizes[] = {{120, 72}, {1000, 600}, {2000, 1200}, {40, 2000}, {2000, 40}};
  for (const SIZE& s : sizes) {
    SCOPED_TRACE(std::to_string(s.cx) + " x " + std::to_string(s.cy));
    TCanvasDC into(s.cx, s.cy);
    RECT r{0, 0, s.cx, s.cy};
    const unsigned long long before = GdiDrawnWork();
    EXPECT_TRUE(PlayEnhMetaFile(into.dc, mf, &r));
    const unsigned long long drawn = GdiDrawnWork() - before;
    const int64_t bound = GdiPlaybackWorkBound(static_cast<int64_t>(BytesOf(mf)), int64_t{s.cx} * s.cy);
    EXPECT_LT(drawn, static_cast<unsigned long long>(bound / 10));
    EXPECT_LT(into.Count(RGB(255, 255, 255)), s.cx * s.cy);
  }
  DeleteEnhMetaFile(mf);
}

// Cuts the clip of a W x H picture into a checkerboard of one-pixel cells (a band a row, W / 2
// spans a band), a cell at a time, as a metafile's clip records do.
void ClipCheckerboard(HDC Dc, int W, int H) {
  for (int y = 0; y < H; ++y)
    for (int x = y % 2; x < W; x += 2) ExcludeClipRect(Dc, x, y, x + 1, y + 1);
}

// A clip of a checkerboard over a picture 4 x 1,000 (a thousand bands), then 20,000 SaveDC
// records and a fill of the whole picture. Each SaveDC copied the whole state with its clip and
// nothing counted it (a metafile of a megabyte of such records held 1.8 GB). The states now share
// the region and each copy is counted in the playback's budget: the playback counts at least a
// few dozen units a record, stays within its bound, and the fill shows what the same clip and
// fill without the saved states show.
TEST(GdiPlaybackBudget, SavedStatesAreCountedAndShareTheirClip) {
  const int W = 4, H = 1000, saves = 20000;
  RECT all{0, 0, W, H};
  auto record = [&](int Saves) {
    HDC rec = RecordPicture(W, H);
    ClipCheckerboard(rec, W, H);
    for (int i = 0; i < Saves; ++i) SaveDC(rec);
    FillRect(rec, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    return CloseEnhMetaFile(rec);
  };
  HENHMETAFILE plain = record(0), saved = record(saves);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(saved, nullptr);
  TCanvasDC want(W, H), into(W, H);
  EXPECT_TRUE(PlayEnhMetaFile(want.dc, plain, &all));
  const unsigned long long before = GdiDrawnWork();
  EXPECT_TRUE(PlayEnhMetaFile(into.dc, saved, &all));
  const unsigned long long drawn = GdiDrawnWork() - before;
  EXPECT_GE(drawn, static_cast<unsigned long long>(saves) * 64);
  EXPECT_LE(drawn, static_cast<unsigned long long>(GdiPlaybackWorkBound(static_cast<int64_t>(BytesOf(saved)), int64_t{W} * H)));
  const int black = want.Count(RGB(0, 0, 0));
  EXPECT_GT(black, 0);
  EXPECT_LT(black, W * H);
  EXPECT_EQ(into.Count(RGB(0, 0, 0)), black);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) ASSERT_EQ(into.At(x, y), want.At(x, y)) << x << ", " << y;
  DeleteEnhMetaFile(plain);
  DeleteEnhMetaFile(saved);
}

// A clip changed in place after SaveDC (OffsetClipRgn, IntersectClipRect, ExcludeClipRect) is the
// current state's own: the saved states keep theirs, and each RestoreDC brings its clip back.
TEST(GdiPlaybackBudget, AClipChangedAfterSaveDCLeavesTheSavedOnes) {
  const int W = 8, H = 8;
  TCanvasDC into(W, H);
  HRGN left = CreateRectRgn(0, 0, 4, 8);
  SelectClipRgn(into.dc, left);
  DeleteObject(left);
  const int first = SaveDC(into.dc);
  OffsetClipRgn(into.dc, 4, 0);  // the right half
  const int second = SaveDC(into.dc);
  IntersectClipRect(into.dc, 4, 0, 8, 4);  // its top
  RECT all{0, 0, W, H};
  FillRect(into.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(into.Count(RGB(0, 0, 0)), 16);
  RestoreDC(into.dc, second);
  FillRect(into.dc, &all, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  EXPECT_EQ(into.Count(RGB(0, 0, 0)), 0);
  EXPECT_EQ(into.Count(RGB(128, 128, 128)), 32);
  RestoreDC(into.dc, first);
  ExcludeClipRect(into.dc, 0, 0, 4, 4);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(into.dc, &all, red);
  DeleteObject(red);
  EXPECT_EQ(into.Count(RGB(255, 0, 0)), 16);
  EXPECT_EQ(into.Count(RGB(128, 128, 128)), 32);
  SaveDC(into.dc);
  RestoreDC(into.dc, -1);
  FillRect(into.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(into.Count(RGB(0, 0, 0)), 16);
}

}  // namespace
