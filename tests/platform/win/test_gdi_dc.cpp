// Device contexts over foreign surfaces (window DCs), pattern brushes, stock objects and
// metafile recording, playback and enumeration.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "gdi_test_util.h"

namespace {

TEST(GdiDC, SurfaceDCsDrawAtTheirOriginInsideTheVisibleRegion) {
  TCanvasDC screen(40, 30);
  TGdiSurface* s = GetBitmapSurface(screen.bm);
  // A "window" at (10, 5) whose visible part leaves out a covering window at (20..40, 0..12).
  HRGN vis = CreateRectRgn(10, 5, 40, 30);
  HRGN cover = CreateRectRgn(20, 0, 40, 12);
  CombineRgn(vis, vis, cover, RGN_DIFF);
  HDC wdc = CreateSurfaceDC(s, POINT{10, 5}, vis);
  ASSERT_NE(wdc, nullptr);
  RECT box;
  EXPECT_EQ(GetClipBox(wdc, &box), COMPLEXREGION);
  EXPECT_EQ(box, (RECT{0, 0, 30, 25}));
  RECT client{0, 0, 30, 25};
  FillRect(wdc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(screen.At(10, 5), 0u);
  EXPECT_EQ(screen.At(9, 5), RGB(255, 255, 255));
  EXPECT_EQ(screen.At(25, 8), RGB(255, 255, 255));  // covered
  EXPECT_EQ(screen.At(25, 12), 0u);
  EXPECT_EQ(screen.Count(0), 30 * 25 - 20 * 7);
  EXPECT_EQ(GetPixel(wdc, 0, 0), 0u);
  EXPECT_EQ(GetPixel(wdc, 15, 3), CLR_INVALID);
  POINT org;
  GetDCOrgEx(wdc, &org);
  EXPECT_EQ(org, (POINT{10, 5}));
  // The window moved: new origin, no limit.
  SetSurfaceDCVisible(wdc, nullptr, POINT{0, 0});
  SetPixel(wdc, 39, 29, RGB(255, 0, 0));
  EXPECT_EQ(screen.At(39, 29), RGB(255, 0, 0));
  DeleteDC(wdc);
  DeleteObject(vis);
  DeleteObject(cover);
}

TEST(GdiDC, ScreenDCsShareTheOneScreen) {
  // Every screen DC draws on the same pixels, as every window on a display does; each DC keeps
  // its own objects and state.
  HDC a = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  HDC b = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetDeviceCaps(a, HORZRES), GetDeviceCaps(b, HORZRES));
  EXPECT_GT(GetDeviceCaps(a, HORZRES), 0);
  EXPECT_GT(GetDeviceCaps(a, VERTRES), 0);
  const int x = GetDeviceCaps(a, HORZRES) - 3, y = GetDeviceCaps(a, VERTRES) - 2;
  const COLORREF before = GetPixel(b, x, y);
  ASSERT_NE(before, CLR_INVALID);
  SetPixel(a, x, y, RGB(12, 34, 56));
  EXPECT_EQ(GetPixel(b, x, y), RGB(12, 34, 56));
  SetTextColor(a, RGB(200, 0, 0));
  EXPECT_NE(GetTextColor(b), RGB(200, 0, 0));
  SetPixel(a, x, y, before);
  EXPECT_EQ(GetPixel(b, x, y), before);
  EXPECT_EQ(GetPixel(b, GetDeviceCaps(a, HORZRES), 0), CLR_INVALID);
  DeleteDC(a);
  HDC c = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  EXPECT_EQ(GetPixel(c, x, y), before);
  DeleteDC(c);
  DeleteDC(b);
}

// The screen is white when first made, all of it (its pixels are filled a word at a time).
TEST(GdiDC, TheScreenStartsWhite) {
  HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(dc, nullptr);
  const int w = GetDeviceCaps(dc, HORZRES), h = GetDeviceCaps(dc, VERTRES);
  int notWhite = 0;
  for (int y = 0; y < h; y += 37)
    for (int x = 0; x < w; x += 13) notWhite += GetPixel(dc, x, y) != RGB(255, 255, 255);
  EXPECT_EQ(GetPixel(dc, w - 1, h - 1), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(notWhite, 0);
  DeleteDC(dc);
}

TEST(GdiDC, PatternBrushesRepeatFromTheBrushOrigin) {
  // A 2x2 checker of red and blue.
  TCanvasDC pat(2, 2);
  SetPixel(pat.dc, 0, 0, RGB(255, 0, 0));
  SetPixel(pat.dc, 1, 1, RGB(255, 0, 0));
  SetPixel(pat.dc, 1, 0, RGB(0, 0, 255));
  SetPixel(pat.dc, 0, 1, RGB(0, 0, 255));
  HBRUSH br = CreatePatternBrush(pat.bm);
  ASSERT_NE(br, nullptr);
  TCanvasDC c(6, 2);
  RECT r{0, 0, 6, 2};
  FillRect(c.dc, &r, br);
  EXPECT_EQ(c.Art(r, {{RGB(255, 0, 0), 'r'}, {RGB(0, 0, 255), 'b'}}), Pic({"rbrbrb", "brbrbr"}));
  SetBrushOrgEx(c.dc, 1, 0, nullptr);
  FillRect(c.dc, &r, br);
  EXPECT_EQ(c.Art(r, {{RGB(255, 0, 0), 'r'}, {RGB(0, 0, 255), 'b'}}), Pic({"brbrbr", "rbrbrb"}));
  DeleteObject(br);
  // A monochrome pattern takes the DC's text and background colours.
  const uint8_t bits[] = {0x80, 0, 0x40, 0};
  HBITMAP mono = CreateBitmap(2, 2, 1, 1, bits);
  HBRUSH mb = CreatePatternBrush(mono);
  SetBrushOrgEx(c.dc, 0, 0, nullptr);
  SetTextColor(c.dc, RGB(0, 255, 0));
  SetBkColor(c.dc, RGB(0, 0, 0));
  FillRect(c.dc, &r, mb);
  EXPECT_EQ(c.At(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(c.At(1, 0), RGB(0, 255, 0));
  DeleteObject(mb);
  DeleteObject(mono);
}

TEST(GdiDC, StockObjectsSurviveDeletionAndGetObjectDescribesObjects) {
  HGDIOBJ white = GetStockObject(WHITE_BRUSH);
  EXPECT_TRUE(DeleteObject(white));
  EXPECT_EQ(GetObjectType(white), OBJ_BRUSH);
  EXPECT_EQ(GetStockObject(99), nullptr);
  LOGPEN lp;
  HPEN pen = CreatePen(PS_DASH, 1, RGB(1, 2, 3));
  ASSERT_EQ(GetObject(pen, sizeof lp, &lp), static_cast<int>(sizeof lp));
  EXPECT_EQ(lp.lopnStyle, static_cast<UINT>(PS_DASH));
  EXPECT_EQ(lp.lopnColor, RGB(1, 2, 3));
  DeleteObject(pen);
  LOGFONTA lf;
  ASSERT_EQ(GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof lf, &lf), 60);
  EXPECT_STREQ(lf.lfFaceName, "MS Sans Serif");
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GetObjectType(dc), OBJ_MEMDC);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), white);
  DeleteDC(dc);
  EXPECT_EQ(GetObjectType(dc), 0);
}

TEST(GdiDC, SaveDCLevelsRestoreObjectsColoursAndOrigins) {
  TCanvasDC c(4, 4);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  int one = SaveDC(c.dc);
  SelectObject(c.dc, red);
  SetTextColor(c.dc, RGB(1, 1, 1));
  SetViewportOrgEx(c.dc, 2, 2, nullptr);
  int two = SaveDC(c.dc);
  EXPECT_EQ(two, one + 1);
  SetTextColor(c.dc, RGB(2, 2, 2));
  RestoreDC(c.dc, -1);
  EXPECT_EQ(GetTextColor(c.dc), RGB(1, 1, 1));
  RestoreDC(c.dc, one);
  EXPECT_EQ(GetTextColor(c.dc), 0u);
  EXPECT_EQ(GetCurrentObject(c.dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
  POINT p;
  GetViewportOrgEx(c.dc, &p);
  EXPECT_EQ(p, (POINT{0, 0}));
  EXPECT_FALSE(RestoreDC(c.dc, 5));
  EXPECT_TRUE(DeleteObject(red));
  EXPECT_EQ(GetObjectType(red), 0);
}

std::vector<DWORD> RecordTypes(HENHMETAFILE mf) {
  std::vector<DWORD> types;
  EnumEnhMetaFile(nullptr, mf, [](HDC, HANDLETABLE*, const ENHMETARECORD* r, int, LPARAM d) {
    reinterpret_cast<std::vector<DWORD>*>(d)->push_back(r->iType);
    return 1;
  }, &types, nullptr);
  return types;
}

TEST(GdiMetafile, RecordsPlayBackAtAnyScale) {
  RECT frame{0, 0, MulDiv(40, 2540, 96), MulDiv(20, 2540, 96)};  // 40 x 20 pixels
  HDC rec = CreateEnhMetaFile(nullptr, nullptr, &frame, "test");
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(GetDeviceCaps(rec, TECHNOLOGY), DT_METAFILE);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  SelectObject(rec, red);
  SelectObject(rec, GetStockObject(NULL_PEN));
  Rectangle(rec, 0, 0, 21, 11);  // 20 x 10 filled
  SelectObject(rec, GetStockObject(BLACK_PEN));
  MoveToEx(rec, 20, 19, nullptr);
  LineTo(rec, 39, 19);
  SetBkMode(rec, TRANSPARENT);
  TextOut(rec, 22, 2, "Hi", 2);
  HENHMETAFILE mf = CloseEnhMetaFile(rec);
  ASSERT_NE(mf, nullptr);
  DeleteObject(red);
  std::vector<DWORD> types = RecordTypes(mf);
  ASSERT_GE(types.size(), 5u);
  EXPECT_EQ(types.front(), static_cast<DWORD>(EMR_HEADER));
  EXPECT_EQ(types.back(), static_cast<DWORD>(EMR_EOF));
  EXPECT_NE(std::find(types.begin(), types.end(), static_cast<DWORD>(EMR_EXTTEXTOUTW)), types.end());
  ENHMETAHEADER h;
  ASSERT_EQ(GetEnhMetaFileHeader(mf, sizeof h, &h), sizeof h);
  EXPECT_EQ(h.nRecords, types.size());
  // Same size, then twice the size.
  TCanvasDC one(40, 20), two(80, 40);
  RECT r1{0, 0, 40, 20}, r2{0, 0, 80, 40};
  ASSERT_TRUE(PlayEnhMetaFile(one.dc, mf, &r1));
  ASSERT_TRUE(PlayEnhMetaFile(two.dc, mf, &r2));
  EXPECT_EQ(one.Count(RGB(255, 0, 0)), 200);
  // The scaled call is Rectangle(0, 0, 42, 22): without a pen it fills 41 x 21.
  EXPECT_EQ(two.Count(RGB(255, 0, 0)), 41 * 21);
  EXPECT_EQ(one.At(25, 19), 0u);
  EXPECT_EQ(two.At(50, 38), 0u);
  // Playback leaves the DC's state as it was.
  EXPECT_EQ(GetCurrentObject(one.dc, OBJ_BRUSH), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(GetBkMode(one.dc), OPAQUE);
  DeleteEnhMetaFile(mf);
}

// The bytes of a metafile with each record of type Type changed by Patch (record bytes).
template <class F>
std::vector<uint8_t> PatchedRecords(HENHMETAFILE mf, DWORD Type, F Patch) {
  std::vector<uint8_t> b(GetEnhMetaFileBits(mf, 0, nullptr));
  GetEnhMetaFileBits(mf, static_cast<UINT>(b.size()), b.data());
  for (size_t at = 0; at + 8 <= b.size();) {
    DWORD type, size;
    std::memcpy(&type, &b[at], 4);
    std::memcpy(&size, &b[at + 4], 4);
    if (size < 8) break;
    if (type == Type) Patch(&b[at]);
    at += size;
  }
  return b;
}

// A recording of 40 x 20 pixels with a red box drawn into it; the red brush is the caller's to
// delete.
HDC RecordRedBox(HBRUSH& Red) {
  RECT frame{0, 0, MulDiv(40, 2540, 96), MulDiv(20, 2540, 96)};
  HDC rec = CreateEnhMetaFile(nullptr, nullptr, &frame, "test");
  Red = CreateSolidBrush(RGB(255, 0, 0));
  SelectObject(rec, Red);
  SelectObject(rec, GetStockObject(NULL_PEN));
  Rectangle(rec, 0, 0, 21, 11);
  return rec;
}

TEST(GdiMetafile, RecordsAskingForMoreThanThePictureAreRefused) {
  HBRUSH red = nullptr;
  HDC rec = RecordRedBox(red);
  HFONT font = CreateFont(-12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Tahoma");
  SelectObject(rec, font);
  SetBkMode(rec, TRANSPARENT);
  TextOut(rec, 22, 2, "Hi", 2);
  HENHMETAFILE mf = CloseEnhMetaFile(rec);
  DeleteObject(red);
  DeleteObject(font);
  RECT r{0, 0, 40, 20};
  auto play = [&](const std::vector<uint8_t>& bytes, TCanvasDC& into) {
    HENHMETAFILE m = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(PlayEnhMetaFile(into.dc, m, &r));
    DeleteEnhMetaFile(m);
  };
  auto darkText = [](TCanvasDC& c) {
    int n = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 22; x < 40; ++x) n += (c.At(x, y) & 0xFF) < 128;
    return n;
  };
  {
    TCanvasDC as(40, 20);
    play(PatchedRecords(mf, EMR_EOF, [](uint8_t*) {}), as);
    EXPECT_EQ(as.Count(RGB(255, 0, 0)), 200);
    EXPECT_GT(darkText(as), 0);
  }
  // A brush created at an object index far beyond the header's handle count (a table of two
  // billion entries if taken as given) is refused: the rectangle keeps the DC's white brush.
  {
    auto far = PatchedRecords(mf, EMR_CREATEBRUSHINDIRECT, [](uint8_t* p) {
      const DWORD ih = 0x7FFFFFFF;
      std::memcpy(p + 8, &ih, 4);
    });
    TCanvasDC c(40, 20);
    play(far, c);
    EXPECT_EQ(c.Count(RGB(255, 0, 0)), 0);
  }
  // A font of two million pixels is refused; the text is then drawn in the DC's own font, not
  // laid out glyph by glyph at that size.
  {
    auto huge = PatchedRecords(mf, EMR_EXTCREATEFONTINDIRECTW, [](uint8_t* p) {
      const LONG height = -2000000;
      std::memcpy(p + 12, &height, 4);
    });
    TCanvasDC c(40, 20);
    play(huge, c);
    EXPECT_EQ(c.Count(RGB(255, 0, 0)), 200);
    EXPECT_GT(darkText(c), 0);
    EXPECT_LT(darkText(c), 200);
  }
  // A rectangle reaching two billion pixels away is refused.
  {
    auto wide = PatchedRecords(mf, EMR_RECTANGLE, [](uint8_t* p) {
      const LONG far = 2000000000;
      std::memcpy(p + 16, &far, 4);
      std::memcpy(p + 20, &far, 4);
    });
    TCanvasDC c(40, 20);
    play(wide, c);
    EXPECT_EQ(c.Count(RGB(255, 0, 0)), 0);
  }
  DeleteEnhMetaFile(mf);
}

// A create-brush record carries no pointer or handle: a pattern style's third value (in the
// recording process a bitmap handle or the address of a packed bitmap) is never used as one. Such
// a brush plays back as a solid brush of the record's colour, as pattern brushes are recorded.
TEST(GdiMetafile, PatternBrushRecordsNeverUseTheirValueAsAnAddress) {
  HBRUSH red = nullptr;
  HDC rec = RecordRedBox(red);
  HENHMETAFILE mf = CloseEnhMetaFile(rec);
  DeleteObject(red);
  RECT r{0, 0, 40, 20};
  struct Case {
    UINT Style;
    uint32_t Value;
    int Red;  // red pixels drawn
  };
  const Case cases[] = {
      {BS_DIBPATTERNPT, 0x20000, 200}, {BS_DIBPATTERNPT, 0xFFFFFFF0, 200}, {BS_DIBPATTERN, 0x20000, 200},
      {BS_PATTERN, 0x20000, 200},      {BS_PATTERN8X8, 0x20000, 200},      {BS_DIBPATTERN8X8, 0x20000, 200},
      {BS_SOLID, 0x20000, 200},        {BS_NULL, 0x20000, 0},              {BS_HATCHED, 0x20000, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "style " << k.Style << " value " << k.Value);
    auto patched = PatchedRecords(mf, EMR_CREATEBRUSHINDIRECT, [&](uint8_t* p) {
      std::memcpy(p + 12, &k.Style, 4);
      std::memcpy(p + 20, &k.Value, 4);
    });
    HENHMETAFILE m = SetEnhMetaFileBits(static_cast<UINT>(patched.size()), patched.data());
    ASSERT_NE(m, nullptr);
    TCanvasDC c(40, 20);
    EXPECT_TRUE(PlayEnhMetaFile(c.dc, m, &r));
    EXPECT_EQ(c.Count(RGB(255, 0, 0)), k.Red);
    DeleteEnhMetaFile(m);
  }
  DeleteEnhMetaFile(mf);
}

// A text record holds UTF-16: the text a search reads from it is valid UTF-8, a surrogate pair
// one character and a half without its partner U+FFFD.
TEST(GdiMetafile, TextRecordsGiveSurrogatePairsAsOneCharacter) {
  const std::string Smile = "\xF0\x9F\x98\x80", Bad = "\xEF\xBF\xBD";
  const char16_t Hi = 0xD83D, Lo = 0xDE00;
  struct Case { std::u16string Text; std::string Want; };
  const Case cases[] = {
      {{u'a', Hi, Lo, u'b'}, "a" + Smile + "b"},
      {{Hi}, Bad},
      {{Lo}, Bad},
      {{Hi, u'x'}, Bad + "x"},
      {{Lo, Hi}, Bad + Bad},
      {{Hi, Hi, Lo}, Bad + Smile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Want);
    HDC rec = CreateEnhMetaFile(nullptr, nullptr, nullptr, nullptr);
    ExtTextOutW(rec, 10, 10, 0, nullptr, c.Text.c_str(), static_cast<UINT>(c.Text.size()), nullptr);
    HENHMETAFILE mf = CloseEnhMetaFile(rec);
    std::vector<std::string> texts;
    EnumEnhMetaFile(nullptr, mf, [](HDC, HANDLETABLE*, const ENHMETARECORD* r, int, LPARAM d) {
      if (r->iType == EMR_EXTTEXTOUTW) reinterpret_cast<std::vector<std::string>*>(d)->push_back(GetEnhMetaRecordText(r));
      return 1;
    }, &texts, nullptr);
    EXPECT_EQ(texts, std::vector<std::string>{c.Want});
    DeleteEnhMetaFile(mf);
  }
}

TEST(GdiMetafile, TextRecordsCarryTheTextForSearches) {
  HDC rec = CreateEnhMetaFile(nullptr, nullptr, nullptr, nullptr);
  TextOut(rec, 10, 10, "第一页", static_cast<int>(std::strlen("第一页")));
  ExtTextOutW(rec, 10, 40, 0, nullptr, u"Total: 12", 9, nullptr);
  HENHMETAFILE mf = CloseEnhMetaFile(rec);
  std::vector<std::string> texts;
  EnumEnhMetaFile(nullptr, mf, [](HDC, HANDLETABLE*, const ENHMETARECORD* r, int, LPARAM d) {
    if (r->iType == EMR_EXTTEXTOUTW) {
      auto* e = reinterpret_cast<const EMREXTTEXTOUTW*>(r);
      EXPECT_EQ(e->emrtext.nChars, GetEnhMetaRecordText(r) == "第一页" ? 3u : 9u);
      reinterpret_cast<std::vector<std::string>*>(d)->push_back(GetEnhMetaRecordText(r));
    }
    return 1;
  }, &texts, nullptr);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "第一页");
  EXPECT_EQ(texts[1], "Total: 12");
  // The enumeration stops when the callback says so.
  int seen = 0;
  EXPECT_FALSE(EnumEnhMetaFile(nullptr, mf, [](HDC, HANDLETABLE*, const ENHMETARECORD*, int, LPARAM d) {
    return ++*reinterpret_cast<int*>(d) < 2 ? 1 : 0;
  }, &seen, nullptr));
  EXPECT_EQ(seen, 2);
  DeleteEnhMetaFile(mf);
}

// Text with characters beyond the basic plane (emoji), spaced per character as drawing takes
// it: the record holds the UTF-16 text and its spacing per unit as metafiles do (a pair's
// advance on its first unit, 0 on the second), and plays back as drawn, every character at
// its place; so does the A function's text, spaced likewise.
TEST(GdiMetafile, TextBeyondTheBasicPlaneRecordsItsSpacingPerUnit) {
  RECT frame{0, 0, MulDiv(160, 2540, 96), MulDiv(40, 2540, 96)};  // 160 x 40 pixels
  HFONT font = CreateFont(-16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
  const INT spacing[5] = {30, 20, 30, 25, 15};  // H, an emoji, H, another emoji, H
  const char16_t* wide = u"H\U0001F600H\U0001F603H";
  const char* narrow = "H\xF0\x9F\x98\x80H\xF0\x9F\x98\x83H";
  for (bool w : {true, false}) {
    SCOPED_TRACE(w ? "ExtTextOutW" : "ExtTextOut");
    auto draw = [&](HDC dc) {
      SelectObject(dc, font);
      SetBkMode(dc, TRANSPARENT);
      if (w) ExtTextOutW(dc, 4, 8, 0, nullptr, wide, 7, spacing);
      else ExtTextOut(dc, 4, 8, 0, nullptr, narrow, static_cast<UINT>(std::strlen(narrow)), spacing);
    };
    TCanvasDC direct(160, 40);
    draw(direct.dc);
    HDC rec = CreateEnhMetaFile(nullptr, nullptr, &frame, "test");
    draw(rec);
    HENHMETAFILE mf = CloseEnhMetaFile(rec);
    ASSERT_NE(mf, nullptr);
    std::vector<INT> recorded;
    EnumEnhMetaFile(nullptr, mf, [](HDC, HANDLETABLE*, const ENHMETARECORD* r, int, LPARAM d) {
      if (r->iType != EMR_EXTTEXTOUTW) return 1;
      EMREXTTEXTOUTW e;
      std::memcpy(&e, r, sizeof e);
      auto* out = reinterpret_cast<std::vector<INT>*>(d);
      out->resize(e.emrtext.nChars);
      std::memcpy(out->data(), reinterpret_cast<const uint8_t*>(r) + e.emrtext.offDx, out->size() * 4);
      return 1;
    }, &recorded, nullptr);
    EXPECT_EQ(recorded, (std::vector<INT>{30, 20, 0, 30, 25, 0, 15}));
    TCanvasDC played(160, 40);
    RECT r{0, 0, 160, 40};
    ASSERT_TRUE(PlayEnhMetaFile(played.dc, mf, &r));
    int dark = 0, differ = 0, last = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 160; ++x) {
        const bool d = (direct.At(x, y) & 0xFF) < 128, p = (played.At(x, y) & 0xFF) < 128;
        dark += d;
        differ += d != p;
        if (d) last = std::max(last, x);
      }
    EXPECT_GT(dark, 0);
    EXPECT_EQ(differ, 0);
    EXPECT_GE(last, 4 + 30 + 20 + 30 + 25);  // the last H at its place
    DeleteEnhMetaFile(mf);
  }
  DeleteObject(font);
}

// With ETO_PDY the spacing array holds a pair of advances per character. The recording keeps
// the pairs and playback reads them whole (the array of a damaged record shorter than the pairs
// is not read past its end: the text is then spaced by the font).
TEST(GdiMetafile, TextSpacedAlongBothAxesPlaysBackAsDrawn) {
  RECT frame{0, 0, MulDiv(60, 2540, 96), MulDiv(60, 2540, 96)};  // 60 x 60 pixels
  HFONT font = CreateFont(-12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Tahoma");
  const INT pairs[6] = {12, 8, 12, 8, 12, 8};  // each character 12 along and 8 across from the last
  auto draw = [&](HDC dc) {
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_BASELINE);
    ExtTextOutW(dc, 4, 30, ETO_PDY, nullptr, u"HHH", 3, pairs);
  };
  TCanvasDC direct(60, 60);
  draw(direct.dc);
  HDC rec = CreateEnhMetaFile(nullptr, nullptr, &frame, "test");
  draw(rec);
  HENHMETAFILE mf = CloseEnhMetaFile(rec);
  ASSERT_NE(mf, nullptr);
  TCanvasDC played(60, 60);
  RECT r{0, 0, 60, 60};
  ASSERT_TRUE(PlayEnhMetaFile(played.dc, mf, &r));
  int dark = 0, differ = 0, offLine = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) {
      const bool d = (direct.At(x, y) & 0xFF) < 128, p = (played.At(x, y) & 0xFF) < 128;
      dark += d;
      differ += d != p;
      // The third H lies 16 pixels across the baseline of the first (rows 20 to 30).
      offLine += d && x >= 28 && (y < 18 || y > 33);
    }
  EXPECT_GT(offLine, 0) << "the pairs move the text across its baseline";
  EXPECT_GT(dark, 0);
  EXPECT_EQ(differ, 0);
  // The same record with the pairs cut to one advance per character.
  auto cut = PatchedRecords(mf, EMR_EXTTEXTOUTW, [](uint8_t* p) {
    EMREXTTEXTOUTW e;
    std::memcpy(&e, p, sizeof e);
    e.emr.nSize = e.emrtext.offDx + 3 * 4;
    std::memcpy(p, &e, sizeof e);
  });
  // Records follow one another by their sizes: keep the bytes after the cut record where the
  // next one is looked for by moving them up.
  std::vector<uint8_t> bytes;
  for (size_t at = 0; at + 8 <= cut.size();) {
    DWORD type, size;
    std::memcpy(&type, &cut[at], 4);
    std::memcpy(&size, &cut[at + 4], 4);
    if (size < 8) break;
    bytes.insert(bytes.end(), cut.begin() + static_cast<std::ptrdiff_t>(at),
                 cut.begin() + static_cast<std::ptrdiff_t>(at + size));
    if (type == EMR_EXTTEXTOUTW) {
      EMREXTTEXTOUTW e;
      std::memcpy(&e, &cut[at], sizeof e);
      at += e.emrtext.offDx + 6 * 4;  // the record as written held six advances
    } else {
      at += size;
    }
  }
  ENHMETAHEADER h;
  std::memcpy(&h, bytes.data(), sizeof h);
  h.nBytes = static_cast<DWORD>(bytes.size());
  std::memcpy(bytes.data(), &h, sizeof h);
  HENHMETAFILE short_ = SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), bytes.data());
  ASSERT_NE(short_, nullptr);
  TCanvasDC spaced(60, 60);
  ASSERT_TRUE(PlayEnhMetaFile(spaced.dc, short_, &r));
  int shortDark = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) shortDark += (spaced.At(x, y) & 0xFF) < 128;
  EXPECT_GT(shortDark, 0) << "the text is still drawn, spaced by the font";
  DeleteEnhMetaFile(short_);
  DeleteEnhMetaFile(mf);
  DeleteObject(font);
}

// Text in a turned font, recorded without spacing of its own (a barcode's digits under its
// bars turned by a right angle): the record spaces the characters along the baseline, so that
// playback, at the recorded size and stretched, puts every character where drawing does.
// (Recorded as the advances' x parts, the characters of text turned 90 or 270 degrees fell on
// one another and text turned 180 degrees ran forwards from its start instead of back.) The
// picture's bounds hold the turned text.
TEST(GdiMetafile, TurnedTextPlaysBackAlongItsBaseline) {
  constexpr int kSide = 160;
  RECT frame{0, 0, MulDiv(kSide, 2540, 96), MulDiv(kSide, 2540, 96)};
  // The box of the dark pixels of a canvas (left, top, right, bottom; right and bottom past the last).
  auto inkBox = [](const TCanvasDC& C) {
    RECT b{C.w, C.h, 0, 0};
    for (int y = 0; y < C.h; ++y)
      for (int x = 0; x < C.w; ++x)
        if ((C.At(x, y) & 0xFF) < 128) b = RECT{std::min<LONG>(b.left, x), std::min<LONG>(b.top, y),
                                                 std::max<LONG>(b.right, x + 1), std::max<LONG>(b.bottom, y + 1)};
    return b;
  };
  for (const int tenths : {0, 900, 1800, 2700, 450}) {
    for (const int scale : {1, 2}) {
      SCOPED_TRACE("escapement " + std::to_string(tenths) + ", scale " + std::to_string(scale));
      auto draw = [&](HDC dc, int Times) {
        HFONT font = CreateFont(-12 * Times, 0, tenths, tenths, 400, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
        HGDIOBJ old = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        TextOutW(dc, 100 * Times, 100 * Times, u"4006381", 7);
        SelectObject(dc, old);
        DeleteObject(font);
      };
      TCanvasDC direct(kSide * scale, kSide * scale);
      draw(direct.dc, scale);
      HDC rec = CreateEnhMetaFile(nullptr, nullptr, tenths == 450 ? nullptr : &frame, "test");
      draw(rec, 1);
      HENHMETAFILE mf = CloseEnhMetaFile(rec);
      ASSERT_NE(mf, nullptr);
      TCanvasDC played(kSide * scale, kSide * scale);
      const RECT whole{0, 0, kSide * scale, kSide * scale};
      if (tenths == 450) {
        // Without a frame the picture is its bounds: they hold the turned text, as drawn.
        ENHMETAHEADER h{};
        ASSERT_GT(GetEnhMetaFileHeader(mf, sizeof h, &h), 0u);
        const RECT ink = inkBox(direct);
        if (scale == 1) {
          EXPECT_LE(h.rclBounds.left, ink.left);
          EXPECT_LE(h.rclBounds.top, ink.top);
          EXPECT_GE(h.rclBounds.right + 1, ink.right);
          EXPECT_GE(h.rclBounds.bottom + 1, ink.bottom);
        }
        DeleteEnhMetaFile(mf);
        continue;
      }
      ASSERT_TRUE(PlayEnhMetaFile(played.dc, mf, &whole));
      const RECT want = inkBox(direct), got = inkBox(played);
      ASSERT_LT(want.left, want.right);
      // Stretched, the recorded advances (whole pixels) stretch with the picture while the font
      // drawn at the stretched size has advances of its own: a pixel per character apart.
      const int slack = scale == 1 ? 1 : 8;
      EXPECT_NEAR(got.left, want.left, slack);
      EXPECT_NEAR(got.top, want.top, slack);
      EXPECT_NEAR(got.right, want.right, slack);
      EXPECT_NEAR(got.bottom, want.bottom, slack);
      DeleteEnhMetaFile(mf);
    }
  }
}

TEST(GdiMetafile, FilesAndBitsRoundTripAndBadDataIsRefused) {
  TTempDir tmp;
  std::string path = (tmp.path / "page.emf").string();
  HDC rec = CreateEnhMetaFile(nullptr, path.c_str(), nullptr, nullptr);
  Ellipse(rec, 0, 0, 30, 20);
  HENHMETAFILE mf = CloseEnhMetaFile(rec);
  ASSERT_NE(mf, nullptr);
  HENHMETAFILE fromFile = GetEnhMetaFile(path.c_str());
  ASSERT_NE(fromFile, nullptr);
  UINT n = GetEnhMetaFileBits(mf, 0, nullptr);
  std::vector<BYTE> a(n), b(n);
  GetEnhMetaFileBits(mf, n, a.data());
  ASSERT_EQ(GetEnhMetaFileBits(fromFile, n, b.data()), n);
  EXPECT_EQ(a, b);
  // Truncated or corrupted data.
  EXPECT_EQ(SetEnhMetaFileBits(n - 4, a.data()), nullptr);
  std::vector<BYTE> bad = a;
  bad[sizeof(ENHMETAHEADER) + 4] = 0xFF;  // size of the first record
  EXPECT_EQ(SetEnhMetaFileBits(n, bad.data()), nullptr);
  EXPECT_EQ(GetEnhMetaFile((tmp.path / "none.emf").string().c_str()), nullptr);
  HENHMETAFILE copy = SetEnhMetaFileBits(n, a.data());
  EXPECT_NE(copy, nullptr);
  for (HENHMETAFILE h : {mf, fromFile, copy}) EXPECT_TRUE(DeleteEnhMetaFile(h));
  EXPECT_FALSE(DeleteEnhMetaFile(mf));
}

}  // namespace

namespace {

TEST(GdiIcon, MaskedIconsAndAlphaIconsDrawOverTheBackground) {
  // A 4x4 icon: red colour, transparent left half.
  TCanvasDC colour(4, 4);
  RECT all{0, 0, 4, 4};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(colour.dc, &all, red);
  DeleteObject(red);
  const uint8_t maskBits[] = {0xC0, 0, 0xC0, 0, 0xC0, 0, 0xC0, 0};  // 1 = transparent
  HBITMAP mask = CreateBitmap(4, 4, 1, 1, maskBits);
  // The colour is black where the mask is transparent, as icons are made.
  RECT left{0, 0, 2, 4};
  FillRect(colour.dc, &left, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ICONINFO ii{TRUE, 0, 0, mask, colour.bm};
  HICON icon = CreateIconIndirect(&ii);
  ASSERT_NE(icon, nullptr);
  DeleteObject(mask);  // the icon keeps its own copies
  TCanvasDC c(8, 4);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT back{0, 0, 8, 4};
  FillRect(c.dc, &back, blue);
  ASSERT_TRUE(DrawIconEx(c.dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(c.At(0, 0), RGB(0, 0, 255));
  EXPECT_EQ(c.At(3, 3), RGB(255, 0, 0));
  // Stretched to 8x4.
  FillRect(c.dc, &back, blue);
  DeleteObject(blue);
  ASSERT_TRUE(DrawIconEx(c.dc, 0, 0, icon, 8, 4, 0, nullptr, DI_NORMAL));
  EXPECT_EQ(c.At(3, 0), RGB(0, 0, 255));
  EXPECT_EQ(c.At(4, 0), RGB(255, 0, 0));
  ICONINFO out;
  ASSERT_TRUE(GetIconInfo(icon, &out));
  EXPECT_NE(out.hbmMask, nullptr);
  DeleteObject(out.hbmMask);
  DeleteObject(out.hbmColor);
  HICON copy = CopyIcon(icon);
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(DestroyIcon(icon));
  EXPECT_FALSE(DrawIcon(c.dc, 0, 0, icon));
  EXPECT_EQ(GetObjectType(copy), 0);  // icons are not GDI objects
  EXPECT_FALSE(DeleteObject(copy));
  EXPECT_TRUE(DestroyIcon(copy));
}

}  // namespace
