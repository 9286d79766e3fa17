// Printed pages as vectors: the drawing a printer DC recorded during a page (in the metafile
// record shapes, device pixels) is replayed onto cairo's PDF surface. Text becomes text in the
// faces the GDI draws with (cairo embeds their subsets with a character map), lines and fills
// become paths, pictures become images at their own resolution. A raster operation that has no
// vector form is placed as the part of the page bitmap it touched.
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

#include "platform/rtl/strutils.h"
#include "platform/win/gdi_internal.h"
#include "platform/win/gdi_printvector.h"
#include "platform/win/gdi_text.h"

namespace {

// The raster operations that get special handling: a stretched picture stays an image only with
// kSrcCopy, and a BitBlt becomes a plain fill for the other three. Other codes end in Patch.
constexpr DWORD kSrcCopy = 0x00CC0020, kPatCopy = 0x00F00021, kBlackness = 0x00000042, kWhiteness = 0x00FF0062;

struct TVecPen {
  UINT Style = PS_SOLID;
  int Width = 0;
  COLORREF Color = 0;
};
struct TVecBrush {
  UINT Style = BS_SOLID;
  COLORREF Color = 0xFFFFFF;
};
// The drawing state of the DC, copied whole by EMR_SAVEDC and put back by EMR_RESTOREDC, so
// whatever a saved DC must remember belongs here. HasFont stays false until a font record is
// selected, and Text draws nothing before that.
struct TVecState {
  TVecPen Pen;
  TVecBrush Brush;
  LOGFONTA Font{};
  bool HasFont = false;
  COLORREF TextColor = 0, BkColor = 0xFFFFFF;
  int BkMode = OPAQUE, Rop2 = R2_COPYPEN, PolyFill = ALTERNATE;
  UINT TextAlign = 0;
  POINT Cur{0, 0};
  TSharedRegion Clip;  // shared with the saved states (EMR_SAVEDC) until one changes it
};

// cairo font faces over FreeType faces of their own (the GDI's faces stay the GDI's). cairo
// keeps using a face until the document is finished (it makes the subsets then), so the faces
// and their library live as long as the process; there are as many as font files used.
class TVecFonts {
public:
  // The lock covers the lookup and the loading, because the library handle and the map are shared
  // by the process. The synthetic bold and slant flags are in the key since they are set on the
  // cairo face itself. A failed load is stored as null, so the file is not tried again and callers
  // must expect a null face.
  cairo_font_face_t* Face(const TGlyphSource& S) {
    std::lock_guard<std::mutex> g(FLock);
    auto key = std::make_tuple(S.File, S.FaceIndex, S.SynthBold, S.SynthItalic);
    auto it = FFaces.find(key);
    if (it != FFaces.end()) return it->second;
    cairo_font_face_t* cf = nullptr;
    if (!FLib) FT_Init_FreeType(&FLib);
    FT_Face ft = nullptr;
    if (FLib && !S.File.empty() && FT_New_Face(FLib, S.File.c_str(), S.FaceIndex, &ft) == 0) {
      cf = cairo_ft_font_face_create_for_ft_face(ft, 0);
      // cairo identifies user data by the address of this key, so it has to be static. The
      // callback closes the FreeType face only when cairo drops the last reference to its own
      // face; the map keeps one reference.
      static cairo_user_data_key_t key;
      cairo_font_face_set_user_data(cf, &key, ft, [](void* p) { FT_Done_Face(static_cast<FT_Face>(p)); });
      unsigned synth = (S.SynthBold ? CAIRO_FT_SYNTHESIZE_BOLD : 0) | (S.SynthItalic ? CAIRO_FT_SYNTHESIZE_OBLIQUE : 0);
      if (synth) cairo_ft_font_face_set_synthesize(cf, synth);
    }
    FFaces[key] = cf;
    return cf;
  }
  static TVecFonts& Shared() {
    static TVecFonts* fonts = new TVecFonts;  // never freed: cairo may hold its faces to the end
    return *fonts;
  }

private:
  std::mutex FLock;
  FT_Library FLib = nullptr;
  std::map<std::tuple<std::string, int, bool, bool>, cairo_font_face_t*> FFaces;
};

class TVectorPlayer {
public:
  // Both arguments are borrowed. The size of the page bitmap becomes the page clip and the limit
  // for the pixels Patch may read.
  TVectorPlayer(cairo_t* Cr, cairo_surface_t* Page) : FCr(Cr), FPage(Page) {
    FW = cairo_image_surface_get_width(Page);
    FH = cairo_image_surface_get_height(Page);
  }

  // Each record starts with its type and its size in bytes, the 8-byte header included. A size
  // under 8 or one running past the end stops the replay, since the start of the next record can
  // no longer be known; what was drawn so far stays.
  void Play(const uint8_t* Data, size_t Size) {
    size_t at = 0;
    while (at + 8 <= Size) {
      DWORD type, size;
      std::memcpy(&type, Data + at, 4);
      std::memcpy(&size, Data + at + 4, 4);
      if (size < 8 || at + size > Size) break;
      Record(type, Data + at, size);
      at += size;
    }
  }

private:
  cairo_t* FCr;
  cairo_surface_t* FPage;
  int FW = 0, FH = 0;
  TVecState S;
  std::vector<TVecState> FSaved;
  // Objects by the handle their creation record gave them. Selecting copies the object into S, so
  // a later record that redefines the handle does not alter what is already selected.
  std::map<DWORD, TVecPen> FPens;
  std::map<DWORD, TVecBrush> FBrushes;
  std::map<DWORD, LOGFONTA> FFonts;
  std::map<std::string, std::shared_ptr<TFontFace>> FFaces;

  // A COLORREF keeps red in its lowest byte and blue in the third: 0x0000FF gives (1, 0, 0), pure
  // red.
  static void Rgb(cairo_t* cr, COLORREF c) {
    cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
  }

  // Starts an operation: the page's and the DC's clip.
  void Begin() {
    // Pairs with the cairo_restore in End. Clips, transforms, dashes and fill rules set during one
    // operation are dropped there, so a return between the two would leak them into the following
    // records.
    cairo_save(FCr);
    cairo_rectangle(FCr, 0, 0, FW, FH);
    cairo_clip(FCr);
    if (S.Clip) {
      // The rectangles go into one path and are clipped once, which gives their union; a clip per
      // rectangle would leave only their intersection.
      for (const RECT& r : S.Clip->Rects()) cairo_rectangle(FCr, r.left, r.top, r.right - r.left, r.bottom - r.top);
      cairo_clip(FCr);
    }
    cairo_new_path(FCr);
  }
  void End() { cairo_restore(FCr); }

  // The part of the finished page bitmap under a rectangle, placed as an image: the drawing of
  // a raster operation without a vector form.
  void Patch(RECT R) {
    if (R.left > R.right) std::swap(R.left, R.right);
    if (R.top > R.bottom) std::swap(R.top, R.bottom);
    R.left = std::max<LONG>(R.left - 1, 0);
    R.top = std::max<LONG>(R.top - 1, 0);
    // These limits keep the row copies below inside the bitmap. They must stay ahead of the size
    // calculation, which also turns an area wholly outside the page or the clip into an early
    // return.
    R.right = std::min<LONG>(R.right + 1, FW);
    R.bottom = std::min<LONG>(R.bottom + 1, FH);
    if (S.Clip) {
      RECT b = S.Clip->Box();
      IntersectRect(&R, &R, &b);
    }
    const int w = R.right - R.left, h = R.bottom - R.top;
    if (w <= 0 || h <= 0) return;
    cairo_surface_t* part = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    if (cairo_surface_status(part) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(part);
      return;
    }
    // cairo must finish pending drawing before the pixels are touched directly, and must be told
    // of the change afterwards. The copy counts four bytes per pixel, so the page has to be a
    // 32-bit image surface.
    cairo_surface_flush(FPage);
    cairo_surface_flush(part);
    const int ss = cairo_image_surface_get_stride(FPage), ds = cairo_image_surface_get_stride(part);
    const unsigned char* src = cairo_image_surface_get_data(FPage);
    unsigned char* dst = cairo_image_surface_get_data(part);
    for (int y = 0; y < h; ++y)
      std::memcpy(dst + static_cast<ptrdiff_t>(y) * ds, src + static_cast<ptrdiff_t>(R.top + y) * ss + R.left * 4,
                  static_cast<size_t>(w) * 4);
    cairo_surface_mark_dirty(part);
    Begin();
    cairo_set_source_surface(FCr, part, R.left, R.top);
    cairo_rectangle(FCr, R.left, R.top, w, h);
    cairo_fill(FCr);
    End();
    cairo_surface_destroy(part);
  }

  bool PenVisible() const { return (S.Pen.Style & PS_STYLE_MASK) != PS_NULL; }
  bool BrushVisible() const { return S.Brush.Style != BS_NULL; }
  // A pen of width 0 still draws a line one pixel wide, so the width used for drawing is at least
  // 1.
  double PenWidth() const { return std::max(1, S.Pen.Width); }
  // Cosmetic one-pixel lines run through pixel centres, as the GDI draws them.
  double PenShift() const { return static_cast<int>(PenWidth()) % 2 ? 0.5 : 0; }

  // Uses up the current path in either case. With a null pen the path is thrown away, so that it
  // cannot join the next shape.
  void Stroke() {
    if (!PenVisible()) {
      cairo_new_path(FCr);
      return;
    }
    Rgb(FCr, S.Pen.Color);
    cairo_set_line_width(FCr, PenWidth());
    const UINT kind = S.Pen.Style & PS_STYLE_MASK;
    const double u = PenWidth();
    std::vector<double> dash;
    switch (kind) {
      // PenWidth is at least 1, so the first length works out as 18 for any pen: a width of 4
      // gives 72 / 4. The patterns are in device pixels and do not grow with the pen.
      case PS_DASH: dash = {18 * u / (u > 1 ? u : 1), 6}; break;
      case PS_DOT: dash = {3, 3}; break;
      case PS_DASHDOT: dash = {9, 6, 3, 6}; break;
      case PS_DASHDOTDOT: dash = {9, 3, 3, 3, 3, 3}; break;
      default: break;
    }
    // An empty list has a count of 0, which switches dashing off for solid pens.
    cairo_set_dash(FCr, dash.data(), static_cast<int>(dash.size()), 0);
    cairo_set_line_cap(FCr, CAIRO_LINE_CAP_SQUARE);
    cairo_set_line_join(FCr, CAIRO_LINE_JOIN_MITER);
    // A square cap adds half the pen's width at both ends. One-pixel lines go without it, so a
    // line from 10.5 to 20.5 ends exactly there instead of covering 10 to 21.
    if (u <= 1) cairo_set_line_cap(FCr, CAIRO_LINE_CAP_BUTT);
    cairo_stroke(FCr);
  }
  // Keep leaves the path in place for the Stroke that follows. Without a visible brush the path
  // stays whatever Keep says, so a caller that builds a new path afterwards has to clear it first.
  void FillPath(bool Keep) {
    if (!BrushVisible()) return;
    Rgb(FCr, S.Brush.Color);
    cairo_set_fill_rule(FCr, S.PolyFill == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
    if (Keep) cairo_fill_preserve(FCr);
    else cairo_fill(FCr);
  }
  // Whether the drawing state has a vector form (a plain pen, a plain or no brush).
  bool Plain(bool Fills) const {
    if (S.Rop2 != R2_COPYPEN) return false;
    if (Fills && S.Brush.Style != BS_SOLID && S.Brush.Style != BS_NULL) return false;
    return true;
  }

  std::shared_ptr<TFontFace> FaceFor(const LOGFONTA& Lf) {
    // The raw bytes of the LOGFONTA are the key, so two fonts share an entry only if every byte
    // agrees. At worst a difference in unused bytes costs a second lookup.
    std::string key(reinterpret_cast<const char*>(&Lf), sizeof Lf);
    auto it = FFaces.find(key);
    if (it != FFaces.end()) return it->second;
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontIndirect(&Lf);
    HGDIOBJ old = SelectObject(dc, font);
    std::shared_ptr<TFontFace> f = FaceOf(dc);
    // The font must be out of the DC before it is deleted, since the GDI does not delete an object
    // that is still selected.
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return FFaces[key] = f;
  }

  void Text(const uint8_t* Rec, DWORD Size) {
    if (Size < sizeof(EMREXTTEXTOUTW) || !S.HasFont) return;
    EMREXTTEXTOUTW e;
    std::memcpy(&e, Rec, sizeof e);
    const DWORD nc = e.emrtext.nChars;
    // Offsets count from the start of the record. The 2ull makes the sum 64-bit: a count of
    // 0x80000000 times 2 would wrap to 0 in 32 bits and pass the check.
    if (e.emrtext.offString + nc * 2ull > Size) return;
    std::u16string text(nc, u'\0');
    std::memcpy(text.data(), Rec + e.emrtext.offString, nc * 2ull);
    std::vector<int32_t> units(nc, 0);
    if (e.emrtext.offDx && e.emrtext.offDx + nc * 4ull <= Size) std::memcpy(units.data(), Rec + e.emrtext.offDx, nc * 4ull);
    // The record's spacing is per UTF-16 unit; the glyphs below are per character.
    const std::vector<int32_t> dx = SpacingPerChar(text, units, false);
    const UINT opts = e.emrtext.fOptions;
    const RECT rc = e.emrtext.rcl;
    const bool hasRect = rc.right > rc.left && rc.bottom > rc.top;
    std::shared_ptr<TFontFace> face = FaceFor(S.Font);
    if (!face) {
      Patch(e.rclBounds);
      return;
    }
    const TEXTMETRICA& tm = *FaceMetrics(*face);
    const std::u32string chars = TextToU32(text.data(), static_cast<int>(text.size()));
    double total = 0;
    for (int32_t d : dx) total += d;
    // lfEscapement is in tenths of a degree, counterclockwise, while cairo turns clockwise for
    // positive angles because y runs down. Hence the minus sign at cairo_rotate: 900 becomes -90
    // degrees and the text runs up the page.
    const double angle = S.Font.lfEscapement / 10.0 * M_PI / 180.0;
    double x = 0;
    // TA_CENTER contains the TA_RIGHT bit, so the masked value is compared as a whole instead of
    // testing single bits. With a total advance of 200 the text starts at -100 when centred and at
    // -200 when right aligned, relative to the reference point.
    const UINT h = S.TextAlign & (TA_CENTER | TA_RIGHT);
    if (h == TA_CENTER) x = -total / 2;
    else if (h == TA_RIGHT) x = -total;
    double base = 0;
    // TA_BASELINE likewise contains the TA_BOTTOM bit. The result is the baseline's distance below
    // the reference point: the ascent for top alignment, minus the descent for bottom alignment.
    const UINT v = S.TextAlign & TA_BASELINE;
    if (v == TA_BASELINE) base = 0;
    else if (v == TA_BOTTOM) base = -tm.tmDescent;
    else base = tm.tmAscent;
    Begin();
    // The record's rectangle is in page coordinates, so its fill and its clip must come before the
    // move and rotation to the reference point. The OPAQUE background further down belongs to the
    // text and turns with it.
    if (opts & ETO_OPAQUE && hasRect) {
      Rgb(FCr, S.BkColor);
      cairo_rectangle(FCr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
      cairo_fill(FCr);
    }
    if (opts & ETO_CLIPPED && hasRect) {
      cairo_rectangle(FCr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
      cairo_clip(FCr);
    }
    cairo_translate(FCr, e.emrtext.ptlReference.x, e.emrtext.ptlReference.y);
    if (angle != 0) cairo_rotate(FCr, -angle);
    if (S.BkMode == OPAQUE && !(opts & ETO_OPAQUE)) {
      Rgb(FCr, S.BkColor);
      cairo_rectangle(FCr, x, base - tm.tmAscent, total, tm.tmAscent + tm.tmDescent);
      cairo_fill(FCr);
    }
    Rgb(FCr, S.TextColor);
    cairo_font_options_t* fo = cairo_font_options_create();
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(FCr, fo);
    cairo_font_options_destroy(fo);
    // Runs of characters from one face, each glyph at its recorded advance; a mark on the
    // character before it (MarkPenOffset), as text output draws it.
    double pen = x;
    double basePen = 0;
    // These live outside the run loop, so a mark taken from a fallback face can still sit on a
    // base character drawn in the run before it.
    size_t baseAt = std::u32string::npos;
    size_t i = 0;
    while (i < chars.size()) {
      const TGlyphSource src = GlyphSourceOf(*face, chars[i]);
      std::vector<cairo_glyph_t> glyphs;
      std::string utf8;
      std::vector<cairo_text_cluster_t> clusters;
      size_t j = i;
      // A run ends where the font file or face index changes. Its first character reuses src and
      // always matches, so j passes i and the outer loop moves forward.
      for (; j < chars.size(); ++j) {
        const TGlyphSource g = j == i ? src : GlyphSourceOf(*face, chars[j]);
        if (g.File != src.File || g.FaceIndex != src.FaceIndex) break;
        const std::string u = U32ToUtf8(std::u32string(1, chars[j]));
        double at = pen;
        if (!IsZeroWidthChar(chars[j])) {
          baseAt = j;
          basePen = pen;
        } else if (baseAt != std::u32string::npos && angle == 0) {
          at = basePen + MarkPenOffset(PlaceGlyph(*face, chars[baseAt]).M, PlaceGlyph(*face, chars[j]).M);
        }
        glyphs.push_back(cairo_glyph_t{g.Glyph, at, base});
        // One cluster per character: its length in UTF-8 bytes and one glyph. For "aé" that is {1,
        // 1} and {2, 1}, three bytes in all; cairo rejects the call if the sums do not match the
        // text and the glyphs.
        clusters.push_back(cairo_text_cluster_t{static_cast<int>(u.size()), 1});
        utf8 += u;
        pen += j < dx.size() ? dx[j] : 0;
      }
      // A null face leaves this run undrawn, but the pen has already moved past it, so the runs
      // after it keep their places.
      cairo_font_face_t* cf = TVecFonts::Shared().Face(src);
      if (cf && !glyphs.empty()) {
        cairo_set_font_face(FCr, cf);
        cairo_matrix_t m;
        cairo_matrix_init_scale(&m, src.PpemX, src.PpemY);
        cairo_set_font_matrix(FCr, &m);
        // The characters go with their glyphs, so the text extracts as it was written.
        cairo_show_text_glyphs(FCr, utf8.c_str(), static_cast<int>(utf8.size()), glyphs.data(),
                               static_cast<int>(glyphs.size()), clusters.data(), static_cast<int>(clusters.size()),
                               static_cast<cairo_text_cluster_flags_t>(0));
      }
      i = j;
    }
    // Still inside the text's transform and colour, so the lines turn with the text. y grows
    // downwards: the underline offset is added to the baseline and the strikeout offset
    // subtracted.
    if (S.Font.lfUnderline || S.Font.lfStrikeOut) {
      int size = 1;
      if (S.Font.lfUnderline) {
        const int off = FaceUnderline(*face, &size);
        cairo_rectangle(FCr, x, base + off, total, std::max(1, size));
      }
      if (S.Font.lfStrikeOut) {
        const int off = FaceStrike(*face, &size);
        cairo_rectangle(FCr, x, base - off, total, std::max(1, size));
      }
      cairo_fill(FCr);
    }
    End();
  }

  // P holds the target x, y, width and height, the raster operation, the source width and height,
  // then one 32-bit integer per pixel. A 2 by 3 picture therefore needs N of at least 13. Pictures
  // that fail a check are taken from the page bitmap.
  void Image(const int32_t* P, size_t N, DWORD Type) {
    if (N < 7) return;
    const RECT dest{P[0], P[1], P[0] + P[2], P[1] + P[3]};
    const DWORD rop = static_cast<DWORD>(P[4]);
    const int w = P[5], h = P[6];
    if (rop != kSrcCopy || w <= 0 || h <= 0 || N < 7 + static_cast<size_t>(w) * h || P[2] == 0 || P[3] == 0) {
      Patch(dest);
      return;
    }
    (void)Type;
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(img);
      Patch(dest);
      return;
    }
    cairo_surface_flush(img);
    unsigned char* d = cairo_image_surface_get_data(img);
    const int stride = cairo_image_surface_get_stride(img);
    // Rows are copied one at a time because cairo chooses the stride of its surface.
    for (int y = 0; y < h; ++y)
      std::memcpy(d + static_cast<ptrdiff_t>(y) * stride, P + 7 + static_cast<size_t>(y) * w, static_cast<size_t>(w) * 4);
    cairo_surface_mark_dirty(img);
    Begin();
    cairo_translate(FCr, P[0], P[1]);
    // A source 100 pixels wide on a target of 200 is scaled by 2 and keeps its own pixels in the
    // document. A negative target width or height gives a negative scale, which mirrors the
    // picture.
    cairo_scale(FCr, static_cast<double>(P[2]) / w, static_cast<double>(P[3]) / h);
    cairo_set_source_surface(FCr, img, 0, 0);
    // Repeating the edge pixels keeps the filter from blending the picture's border with the
    // transparency outside it.
    cairo_pattern_set_extend(cairo_get_source(FCr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(FCr), CAIRO_FILTER_GOOD);
    cairo_rectangle(FCr, 0, 0, w, h);
    cairo_fill(FCr);
    End();
    cairo_surface_destroy(img);
  }

  // N counts integers, not rectangles: each rectangle takes four, as left, top, right, bottom, and
  // an incomplete last one is ignored. With UseBrush false the given colour is painted whatever
  // the brush and Rop2 are.
  void FillRects(const int32_t* P, size_t N, COLORREF Color, bool UseBrush) {
    if (UseBrush && !Plain(true)) {
      for (size_t i = 0; i + 3 < N; i += 4) Patch(RECT{P[i], P[i + 1], P[i + 2], P[i + 3]});
      return;
    }
    if (UseBrush && !BrushVisible()) return;
    Begin();
    Rgb(FCr, UseBrush ? S.Brush.Color : Color);
    for (size_t i = 0; i + 3 < N; i += 4) cairo_rectangle(FCr, P[i], P[i + 1], P[i + 2] - P[i], P[i + 3] - P[i + 1]);
    cairo_fill(FCr);
    End();
  }

  // The 1 is added because right and bottom are exclusive; the box then grows by the reach of the
  // pen. A line from (10, 10) to (20, 10) with a pen of 4 gives (10, 10)-(21, 11), grown by 3 to
  // (7, 7)-(24, 14).
  RECT PointsBox(const int32_t* P, size_t Count) const {
    RECT r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (size_t i = 0; i < Count; ++i) {
      r.left = std::min<LONG>(r.left, P[2 * i]);
      r.top = std::min<LONG>(r.top, P[2 * i + 1]);
      r.right = std::max<LONG>(r.right, P[2 * i] + 1);
      r.bottom = std::max<LONG>(r.bottom, P[2 * i + 1] + 1);
    }
    const int grow = S.Pen.Width / 2 + 1;
    return RECT{r.left - grow, r.top - grow, r.right + grow, r.bottom + grow};
  }

  void Record(DWORD Type, const uint8_t* Rec, DWORD Size) {
    const auto* p = reinterpret_cast<const int32_t*>(Rec + 8);
    // The number of whole 32-bit parameters after the header. Parameters must be checked against
    // it before they are read; a record that is too short is skipped, as is an unknown type.
    const size_t n = (Size - 8) / 4;
    auto need = [&](size_t k) { return n >= k; };
    switch (Type) {
      case EMR_CREATEPEN:
        // p[3] is left out: the width in a LOGPEN is a POINT, and its y is not used.
        if (need(5)) FPens[static_cast<DWORD>(p[0])] = TVecPen{static_cast<UINT>(p[1]), p[2], static_cast<COLORREF>(p[4])};
        break;
      case EMR_CREATEBRUSHINDIRECT:
        if (need(3)) FBrushes[static_cast<DWORD>(p[0])] = TVecBrush{static_cast<UINT>(p[1]), static_cast<COLORREF>(p[2])};
        break;
      case EMR_EXTCREATEFONTINDIRECTW:
        // Despite the W in the record's name, a LOGFONTA follows the handle, and both the size
        // check and the copy depend on that.
        if (Size >= 8 + 4 + sizeof(LOGFONTA)) {
          LOGFONTA lf;
          std::memcpy(&lf, Rec + 12, sizeof lf);
          if (lf.lfHeight == 0) lf.lfHeight = -1;
          FFonts[static_cast<DWORD>(p[0])] = lf;
        }
        break;
      case EMR_SELECTOBJECT:
        // A handle found in none of the maps leaves the selection as it was.
        if (need(1)) {
          const DWORD ih = static_cast<DWORD>(p[0]);
          if (auto it = FPens.find(ih); it != FPens.end()) S.Pen = it->second;
          else if (auto ib = FBrushes.find(ih); ib != FBrushes.end()) S.Brush = ib->second;
          else if (auto iff = FFonts.find(ih); iff != FFonts.end()) {
            S.Font = iff->second;
            S.HasFont = true;
          }
        }
        break;
      case EMR_SETTEXTCOLOR: if (need(1)) S.TextColor = static_cast<COLORREF>(p[0]); break;
      case EMR_SETBKCOLOR: if (need(1)) S.BkColor = static_cast<COLORREF>(p[0]); break;
      case EMR_SETBKMODE: if (need(1)) S.BkMode = p[0]; break;
      case EMR_SETROP2: if (need(1)) S.Rop2 = p[0]; break;
      case EMR_SETPOLYFILLMODE: if (need(1)) S.PolyFill = p[0]; break;
      case EMR_SETTEXTALIGN: if (need(1)) S.TextAlign = static_cast<UINT>(p[0]); break;
      case EMR_SAVEDC: FSaved.push_back(S); break;
      case EMR_RESTOREDC:
        if (need(1) && !FSaved.empty()) {
          const int k = p[0];
          // Negative numbers count back from the newest state, positive ones from the oldest,
          // starting at 1. With three saved states, -1 gives index 2, 1 gives index 0, -5 stops at
          // 0 and 9 is held to 2.
          size_t target = k < 0 ? (static_cast<int>(FSaved.size()) + k >= 0 ? FSaved.size() + static_cast<size_t>(k) : 0)
                                : static_cast<size_t>(std::max(k - 1, 0));
          target = std::min(target, FSaved.size() - 1);
          // The state has to be copied before the resize, which destroys it together with the
          // states saved after it.
          S = FSaved[target];
          FSaved.resize(target);
        }
        break;
      case EMR_INTERSECTCLIPRECT:
      case EMR_EXCLUDECLIPRECT:
        if (need(4)) {
          // No clip means the whole page, so the page rectangle stands in as the region to cut
          // from.
          TRegion base = S.Clip ? *S.Clip : TRegion::FromRect(0, 0, FW, FH);
          S.Clip = TRegion::Combine(base, TRegion::FromRect(p[0], p[1], p[2], p[3]),
                                    Type == EMR_INTERSECTCLIPRECT ? RGN_AND : RGN_DIFF);
        }
        break;
      case EMR_EXTSELECTCLIPRGN:
        if (need(2)) {
          const int mode = p[0], count = p[1];
          // A negative count removes the clip. A count of 0 is different: it goes on with an empty
          // list of rectangles.
          if (count < 0) {
            S.Clip.reset();
            break;
          }
          std::vector<RECT> parts;
          // Rectangle i ends at integer 2 + 4 * i + 4, so the second one needs 10 integers.
          // Rectangles beyond the end of the record are dropped.
          for (int i = 0; i < count && need(2 + 4 * static_cast<size_t>(i) + 4); ++i) {
            const int32_t* q = p + 2 + 4 * i;
            parts.push_back(RECT{q[0], q[1], q[2], q[3]});
          }
          const TRegion r = TRegion::FromRects(std::move(parts));
          if (mode == RGN_COPY) S.Clip = r;
          else S.Clip = TRegion::Combine(S.Clip ? *S.Clip : TRegion::FromRect(0, 0, FW, FH), r, mode);
        }
        break;
      case EMR_MOVETOEX: if (need(2)) S.Cur = POINT{p[0], p[1]}; break;
      case EMR_LINETO:
        if (need(2)) {
          if (!Plain(false)) {
            const int32_t pts[4] = {S.Cur.x, S.Cur.y, p[0], p[1]};
            Patch(PointsBox(pts, 2));
          } else if (PenVisible()) {
            Begin();
            const double s = PenShift();
            cairo_move_to(FCr, S.Cur.x + s, S.Cur.y + s);
            cairo_line_to(FCr, p[0] + s, p[1] + s);
            Stroke();
            End();
          }
          // The position moves even when the line was patched or the pen is null, so the next line
          // starts in the right place.
          S.Cur = POINT{p[0], p[1]};
        }
        break;
      case EMR_POLYLINE:
      case EMR_POLYGON:
        // Three points need 7 integers: the count and three pairs.
        if (need(1) && p[0] > 0 && n >= 1 + 2 * static_cast<size_t>(p[0])) {
          const size_t count = static_cast<size_t>(p[0]);
          const bool polygon = Type == EMR_POLYGON;
          if (!Plain(polygon)) {
            Patch(PointsBox(p + 1, count));
            break;
          }
          Begin();
          // Only open lines are shifted to pixel centres. A polygon keeps its recorded corners, as
          // its fill and outline share one path.
          const double s = PenShift();
          for (size_t i = 0; i < count; ++i)
            (i ? cairo_line_to : cairo_move_to)(FCr, p[1 + 2 * i] + (polygon ? 0 : s), p[2 + 2 * i] + (polygon ? 0 : s));
          if (polygon) {
            cairo_close_path(FCr);
            FillPath(true);
          }
          Stroke();
          End();
        }
        break;
      case EMR_POLYPOLYGON:
        if (need(1) && p[0] > 0 && n >= 1 + static_cast<size_t>(p[0])) {
          const size_t polys = static_cast<size_t>(p[0]);
          size_t total = 0;
          for (size_t i = 0; i < polys; ++i) total += static_cast<size_t>(std::max(p[1 + i], 0));
          // The point counts come first and the points of all polygons follow. Two polygons of 3
          // and 4 points need 1 + 2 + 14 = 17 integers. Negative counts are taken as 0, here and
          // in the loop below.
          if (n < 1 + polys + 2 * total) break;
          const int32_t* q = p + 1 + polys;
          if (!Plain(true)) {
            Patch(PointsBox(q, total));
            break;
          }
          // All polygons go into one path before the fill, so the fill mode decides where they
          // overlap: with ALTERNATE an inner polygon becomes a hole.
          Begin();
          for (size_t i = 0; i < polys; ++i) {
            const size_t c = static_cast<size_t>(std::max(p[1 + i], 0));
            for (size_t k = 0; k < c; ++k) (k ? cairo_line_to : cairo_move_to)(FCr, q[2 * k], q[2 * k + 1]);
            cairo_close_path(FCr);
            q += 2 * c;
          }
          FillPath(true);
          Stroke();
          End();
        }
        break;
      case EMR_RECTANGLE:
      case EMR_ELLIPSE:
      case EMR_ROUNDRECT:
        if (need(4)) {
          const double l = std::min(p[0], p[2]), t = std::min(p[1], p[3]), r = std::max(p[0], p[2]),
                       b = std::max(p[1], p[3]);
          if (!Plain(true)) {
            Patch(RECT{p[0], p[1], p[2], p[3]});
            break;
          }
          // The outline lies inside the shape, as the GDI draws an inside-frame shape of a
          // one-pixel pen: half the pen's width in from the edges.
          const double in = PenVisible() ? PenWidth() / 2 : 0;
          auto shape = [&](double Inset) {
            const double x0 = l + Inset, y0 = t + Inset, x1 = r - Inset, y1 = b - Inset;
            if (Type == EMR_RECTANGLE) {
              cairo_rectangle(FCr, x0, y0, x1 - x0, y1 - y0);
            } else if (Type == EMR_ELLIPSE) {
              // Only the path is built under the scaling. It is undone before Stroke, which would
              // otherwise draw a pen stretched with the ellipse. The lower limit of 0.5 avoids a
              // scale of zero, which puts a cairo context into an error state.
              cairo_save(FCr);
              cairo_translate(FCr, (x0 + x1) / 2, (y0 + y1) / 2);
              cairo_scale(FCr, std::max(0.5, (x1 - x0) / 2), std::max(0.5, (y1 - y0) / 2));
              cairo_arc(FCr, 0, 0, 1, 0, 2 * M_PI);
              cairo_restore(FCr);
            } else {
              // The record gives the width and height of the corner ellipse, so they are halved:
              // 20 gives a radius of 10, at most half the side. Without these parameters the
              // corners are practically square.
              const double rx = std::min((x1 - x0) / 2, (need(6) ? p[4] : 0) / 2.0),
                           ry = std::min((y1 - y0) / 2, (need(6) ? p[5] : 0) / 2.0);
              auto corner = [&](double cx, double cy, double a0) {
                cairo_save(FCr);
                cairo_translate(FCr, cx, cy);
                cairo_scale(FCr, std::max(rx, 0.01), std::max(ry, 0.01));
                cairo_arc(FCr, 0, 0, 1, a0, a0 + M_PI / 2);
                cairo_restore(FCr);
              };
              // Starts afresh so that no line leads in from an earlier point. The corners then run
              // clockwise from the top right, and cairo_arc draws the straight sides itself by
              // joining each arc to the previous one.
              cairo_new_sub_path(FCr);
              corner(x1 - rx, y0 + ry, -M_PI / 2);
              corner(x1 - rx, y1 - ry, 0);
              corner(x0 + rx, y1 - ry, M_PI / 2);
              corner(x0 + rx, y0 + ry, M_PI);
              cairo_close_path(FCr);
            }
          };
          Begin();
          shape(0);
          FillPath(false);
          // FillPath leaves the path behind when the brush is null, and the inset outline must not
          // be added to it.
          cairo_new_path(FCr);
          if (PenVisible()) {
            shape(in);
            Stroke();
          }
          End();
        }
        break;
      case EMR_ARC:
      case EMR_CHORD:
      case EMR_PIE:
        // Elliptic arcs are placed from the page as drawn.
        if (need(4)) Patch(RECT{p[0], p[1], p[2], p[3]});
        break;
      case EMR_SETPIXELV:
        if (need(3)) {
          // A single pixel is a 1 by 1 rectangle: (5, 7) becomes (5, 7)-(6, 8).
          const int32_t r[4] = {p[0], p[1], p[0] + 1, p[1] + 1};
          FillRects(r, 4, static_cast<COLORREF>(p[2]), false);
        }
        break;
      case EMR_FILLRECT_PRIVATE:
      case EMR_FILLRGN:
        FillRects(p, n, 0, true);
        break;
      case EMR_BITBLT:
        if (need(5)) {
          const DWORD rop = static_cast<DWORD>(p[4]);
          // The record has width and height, FillRects wants corners. The fills pass their colour
          // directly because a blit follows its own raster operation and not Rop2; a pattern copy
          // with a brush that is not solid is patched.
          const int32_t r[4] = {p[0], p[1], p[0] + p[2], p[1] + p[3]};
          if (rop == kPatCopy && S.Brush.Style == BS_SOLID) FillRects(r, 4, S.Brush.Color, false);
          else if (rop == kBlackness) FillRects(r, 4, 0, false);
          else if (rop == kWhiteness) FillRects(r, 4, 0xFFFFFF, false);
          else Patch(RECT{r[0], r[1], r[2], r[3]});
        }
        break;
      case EMR_STRETCHBLT:
      case EMR_STRETCHDIBITS:
        Image(p, n, Type);
        break;
      case EMR_EXTTEXTOUTW:
        Text(Rec, Size);
        break;
      case kEmrRasterPrivate:
        if (need(4)) Patch(RECT{p[0], p[1], p[2], p[3]});
        break;
      default: break;
    }
  }
};

}  // namespace

// Records are in pixels of PageImage, so Cr must already map that pixel grid onto the document
// page, and PageImage must be the finished bitmap of the same page. Each call starts from a fresh
// state: the pens, brushes and fonts a page selects have to be created in its own records.
void PrintVectorPage(cairo_t* Cr, cairo_surface_t* PageImage, const std::vector<uint8_t>& Records) {
  TVectorPlayer player(Cr, PageImage);
  player.Play(Records.data(), Records.size());
}
