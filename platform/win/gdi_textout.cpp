// Text output and measurement: TextOut, ExtTextOut, GetTextExtentPoint32, GetTextExtentExPoint.
//
// Glyphs are blended with their coverage onto 16- to 32-bit surfaces and thresholded onto
// indexed ones. The reference point follows the DC's text alignment (left/centre/right,
// top/baseline/bottom, update-current-position) along the font's escapement.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "platform/rtl/strutils.h"
#include "platform/win/gdi_text.h"

namespace {

// The drawing work a character costs before its pixels (laid out, looked up, measured), counted
// in a metafile playback's budget beside the pixels each glyph blends: a record of thousands of
// characters costs what a picture of that many glyphs does.
constexpr int64_t kTextCharWork = 64;

// A length along x in device pixels as a logical length, in 128 bits: a run's length may reach
// past 2^32 and the window's extent 2^31. Saturates at the ends of int64_t.
int64_t LogicalWidth(HDC dc, int64_t w) {
  if (dc->Identity()) return w;
  const __int128 l = static_cast<__int128>(w) * std::llabs(int64_t{dc->S.WindowExt.cx}) /
                     std::max<int64_t>(1, std::llabs(int64_t{dc->S.ViewportExt.cx}));
  return static_cast<int64_t>(std::clamp<__int128>(l, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()));
}

// A signed logical spacing in device pixels: the mapping scales its size and keeps its sign
// (the size is clamped to 2^30, so the least int has a size too).
int DeviceSpacing(HDC dc, int v, bool vertical) {
  const int size = vertical ? dc->ScaleY(v) : dc->ScaleX(v);
  return v < 0 ? -size : size;
}


// Blends one glyph's coverage at surface position (gx, gy) inside the clip region.
void BlendGlyph(const TGdiSurface& s, const TRegion& clip, const TGlyph& g, int gx, int gy, COLORREF colour) {
  if (g.W <= 0 || g.H <= 0) return;
  uint32_t nat = ToNative(s, colour);
  uint32_t rgb = SwapRB(colour & 0xFFFFFF);
  bool deep = s.BitCount >= 24;
  for (int row = 0; row < g.H; ++row) {
    int y = gy + row;
    const TBand* b = clip.BandAt(y);
    if (!b) continue;
    const uint8_t* cov = g.Cov.data() + static_cast<size_t>(row) * g.W;
    for (const TSpan& sp : b->spans) {
      int a = std::max(sp.x0, gx), e = std::min(sp.x1, gx + g.W);
      if (s.BitCount == 32) {
        // The same blend on the row's own pixels (the alpha byte kept), without a call a pixel:
        // many glyphs piled on one place blend each of its pixels again and again.
        uint8_t* line = s.Row(y);
        for (int x = a; x < e; ++x) {
          const uint32_t c = cov[x - gx];
          if (c == 0) continue;
          uint32_t d;
          std::memcpy(&d, line + 4 * static_cast<ptrdiff_t>(x), 4);
          uint32_t o = d & 0xFF000000u;
          if (c == 255) {
            o |= nat & 0xFFFFFF;
          } else {
            for (int k = 0; k < 3; ++k) {
              const uint32_t dc = (d >> (8 * k)) & 0xFF, tc = (rgb >> (8 * k)) & 0xFF;
              o |= ((tc * c + dc * (255 - c) + 127) / 255) << (8 * k);
            }
          }
          std::memcpy(line + 4 * static_cast<ptrdiff_t>(x), &o, 4);
        }
        continue;
      }
      for (int x = a; x < e; ++x) {
        uint32_t c = cov[x - gx];
        if (c == 0) continue;
        if (s.BitCount <= 8) {
          if (c >= 128) PutNative(s, x, y, nat);
          continue;
        }
        if (c == 255) {
          uint32_t v = nat;
          if (s.BitCount == 32) v = (v & 0xFFFFFF) | (GetNative(s, x, y) & 0xFF000000u);
          PutNative(s, x, y, v);
          continue;
        }
        uint32_t d = deep ? GetNative(s, x, y) : SwapRB(FromNative(s, GetNative(s, x, y)));
        uint32_t o = 0;
        for (int k = 0; k < 3; ++k) {
          uint32_t dc = (d >> (8 * k)) & 0xFF, tc = (rgb >> (8 * k)) & 0xFF;
          o |= ((tc * c + dc * (255 - c) + 127) / 255) << (8 * k);
        }
        if (s.BitCount == 32) o |= d & 0xFF000000u;
        PutNative(s, x, y, deep ? o : ToNative(s, SwapRB(o)));
      }
    }
  }
}

// Whether a glyph of Pixels (its image's box) reaching beyond a clipping box of BoxPixels is
// rendered only where the box shows it: when it is large, or larger than a few clipping boxes
// (a large font on a small picture), where a whole image would be mostly thrown away. Smaller
// glyphs are rendered whole, and kept for the next time.
bool RenderGlyphInPart(int64_t Pixels, int64_t BoxPixels) {
  return Pixels > kWholeGlyphPixels || (Pixels > kPartGlyphLeast && Pixels > kGlyphOverBox * BoxPixels);
}

// Fills a (possibly rotated) rectangle given by its origin, its along-baseline length and its
// extent above/below, in surface pixels.
void FillBox(HDC dc, const TRegion& clip, double ox, double oy, double len, double up, double down, double angle, COLORREF colour) {
  double ux = std::cos(angle), uy = -std::sin(angle);  // along the baseline (screen)
  double nx = -uy, ny = ux;                            // downwards from the baseline
  const RECT box = clip.Box();
  if (box.left >= box.right || box.top >= box.bottom) return;
  // A point of the box lies along the baseline as far from the origin as its projection there,
  // so the box is cut across, well beyond the clip box's reach along the baseline: what lies
  // there is unchanged, and a run reaching past the int range keeps its corners within it. The
  // margin keeps the edges between corners rounded to whole pixels as steep as uncut.
  constexpr double kMargin = 1 << 28;
  double nearest = HUGE_VAL, farthest = -HUGE_VAL;
  for (double cx : {double(box.left), double(box.right)})
    for (double cy : {double(box.top), double(box.bottom)}) {
      nearest = std::min(nearest, (cx - ox) * ux + (cy - oy) * uy);
      farthest = std::max(farthest, (cx - ox) * ux + (cy - oy) * uy);
    }
  const double from = std::max(0.0, nearest - kMargin), to = std::min(len, farthest + kMargin);
  if (!(from < to)) return;
  ox += ux * from;
  oy += uy * from;
  len = to - from;
  double pts[4][2] = {{ox - nx * up, oy - ny * up}, {ox + ux * len - nx * up, oy + uy * len - ny * up},
                      {ox + ux * len + nx * down, oy + uy * len + ny * down}, {ox + nx * down, oy + ny * down}};
  POINT p[4];
  for (int i = 0; i < 4; ++i) p[i] = POINT{static_cast<LONG>(std::lround(pts[i][0])), static_cast<LONG>(std::lround(pts[i][1]))};
  int four = 4;
  // Rasterised only inside the clip box: a decoration far off the surface costs nothing. A clip
  // that is one rectangle is that box, so the shape made within it is already clipped (text
  // drawn a character a call fills a cell each, and cutting every cell again was half the work).
  TRegion r = PolygonRegion(p, &four, 1, WINDING, &box);
  const bool clipIsBox = clip.Bands.size() == 1 && clip.Bands.front().spans.size() == 1;
  if (!clipIsBox) r = TRegion::Combine(r, clip, RGN_AND);
  TPaint paint;
  paint.Null = false;
  paint.Pixel = ToNative(*dc->Surf, colour);
  for (const TBand& b : r.Bands)
    for (int y = b.top; y < b.bottom; ++y)
      for (const TSpan& sp : b.spans) PaintSpan(*dc->Surf, y, sp.x0, sp.x1, paint);
}

}  // namespace

SIZE TextExtentU32(HDC dc, const std::u32string& text) {
  SIZE sz{0, 0};
  auto f = FaceOf(dc);
  if (!f) return sz;
  std::vector<TGlyphMetrics> g;
  LayoutMetrics(*f, text, g);
  int64_t w = 0;
  const int extra = DeviceSpacing(dc, dc->S.CharExtra, false);
  for (const TGlyphMetrics& p : g) w += ((p.AdvX + 32) >> 6) + extra;
  if (FaceRotated(*f)) {
    // Extents are along the baseline whatever the escapement.
    double len = 0;
    for (const TGlyphMetrics& p : g) len += std::hypot(static_cast<double>(p.AdvX), static_cast<double>(p.AdvY)) / 64.0 + extra;
    w = std::lround(len);
  }
  int h = FaceMetrics(*f)->tmHeight;
  if (!dc->Identity()) {
    w = LogicalWidth(dc, w);
    h = static_cast<int>(std::min<int64_t>(static_cast<int64_t>(h) * std::llabs(int64_t{dc->S.WindowExt.cy}) /
                                               std::max<int64_t>(1, std::llabs(int64_t{dc->S.ViewportExt.cy})),
                                           1 << 30));
  }
  sz.cx = static_cast<LONG>(std::clamp<int64_t>(w, -(1 << 30), 1 << 30));
  sz.cy = h;
  return sz;
}

bool TextAdvancesU32(HDC dc, const std::u32string& text, TTextAdvances& out) {
  out.Along.clear();
  auto f = FaceOf(dc);
  if (!f) return false;
  std::vector<TGlyphMetrics> g;
  LayoutMetrics(*f, text, g);
  const int extra = DeviceSpacing(dc, dc->S.CharExtra, false);
  out.Rotated = FaceRotated(*f);
  out.Along.reserve(g.size());
  for (const TGlyphMetrics& p : g)
    out.Along.push_back(out.Rotated ? std::hypot(static_cast<double>(p.AdvX), static_cast<double>(p.AdvY)) / 64.0 + extra
                                    : static_cast<double>(((p.AdvX + 32) >> 6) + extra));
  return true;
}

LONG TextExtentOfSum(HDC dc, const TTextAdvances& a, double Sum) {
  // As TextExtentU32: whole pixels summed exactly (well within a double's integers), a rotated
  // run's length rounded.
  const double sum = std::clamp(Sum, -9e15, 9e15);
  int64_t w = a.Rotated ? std::llround(sum) : static_cast<int64_t>(sum);
  if (!dc->Identity()) w = LogicalWidth(dc, w);
  return static_cast<LONG>(std::clamp<int64_t>(w, -(1 << 30), 1 << 30));
}

BOOL TextOutU32(HDC dc, int x, int y, UINT options, const RECT* rc, const std::u32string& textIn, const INT* dx) {
  if (dc->Rec) {
    MetaRecordText(dc, x, y, options, rc, textIn, dx);
    if (!dc->Surf) return TRUE;
  }
  if (!dc->Surf) return TRUE;
  auto f = FaceOf(dc);
  if (!f) return FALSE;
  const TEXTMETRICA& tm = *FaceMetrics(*f);
  UINT align = dc->S.TextAlign;
  // The DC's clip, or (ETO_CLIPPED) its part inside the rectangle: the DC's own is not copied
  // for every run of text (a clip of thousands of bands would cost that much a run).
  const TRegion* clipOf = &dc->Clip();
  TRegion cut;
  if (rc) {
    RECT r = dc->MapRect(rc->left, rc->top, rc->right, rc->bottom);
    if (options & ETO_OPAQUE) {
      TPaint p;
      p.Null = false;
      p.Pixel = ToNative(*dc->Surf, ResolveColor(dc, dc->S.BkColor));
      PaintRect(dc, r, p);
    }
    if (options & ETO_CLIPPED) {
      cut = TRegion::Combine(*clipOf, TRegion::FromRect(r), RGN_AND);
      clipOf = &cut;
    }
  }
  const TRegion& clip = *clipOf;
  const RECT box = clip.Box();
  const size_t n = textIn.size();
  double angle = FaceAngle(*f);
  double ux = std::cos(angle), uy = -std::sin(angle), nx = -uy, ny = ux;
  UINT h = align & (TA_CENTER | TA_RIGHT);
  UINT v = align & TA_BASELINE;
  double down = v == TA_BASELINE ? 0 : v == TA_BOTTOM ? -tm.tmDescent : tm.tmAscent;
  POINT ref = (align & TA_UPDATECP) ? dc->S.CurPos : POINT{x, y};
  // The reference point moved to the baseline.
  const double bx = dc->MapX(ref.x) + nx * down, by = dc->MapY(ref.y) + ny * down;
  const int extra = DeviceSpacing(dc, dc->S.CharExtra, false);
  // How far from its pen anything of a glyph reaches (its image, the background cell, the
  // decorations), known without measuring a glyph.
  double maxAdvance, reach;
  FaceGlyphBounds(*f, textIn, maxAdvance, reach);
  {
    int ulSize, strikeSize;
    const int ul = FaceUnderline(*f, &ulSize), strike = FaceStrike(*f, &strikeSize);
    reach = std::max({reach, static_cast<double>(tm.tmAscent), static_cast<double>(tm.tmDescent),
                      static_cast<double>(std::abs(ul) + ulSize), static_cast<double>(std::abs(strike) + strikeSize)}) + 2;
  }
  // True when a run whose pens lie from Lo to Hi along the baseline (from the baseline's
  // reference point) cannot reach the clipping box.
  auto runMisses = [&](double Lo, double Hi) {
    if (box.left >= box.right || box.top >= box.bottom) return true;
    const double x0 = bx + ux * Lo, x1 = bx + ux * Hi, y0 = by + uy * Lo, y1 = by + uy * Hi;
    return !(std::max(x0, x1) + reach > box.left && std::min(x0, x1) - reach < box.right &&
             std::max(y0, y1) + reach > box.top && std::min(y0, y1) - reach < box.bottom);
  };
  const bool fillCell = dc->S.BkMode == OPAQUE && !(rc && (options & ETO_OPAQUE));
  // The characters are drawn in their stored order, right-to-left reading (ETO_RTLREADING,
  // TA_RTLREADING) too: text is neither reordered nor shaped, so the screen, the printer's
  // page and its recorded vectors show the same.
  const std::u32string& text = textIn;
  // The advance of the glyph at I (P: its layout, when it has one).
  auto advanceOf = [&](size_t i, const TPlacedGlyph* P, double& Along, double& Up) {
    Up = 0;
    if (dx) {
      const size_t k = i;
      const int v = (options & ETO_PDY) ? dx[2 * k] : dx[k];
      Along = DeviceSpacing(dc, v, false);
      if (options & ETO_PDY) Up = DeviceSpacing(dc, dx[2 * k + 1], true);
    } else if (FaceRotated(*f)) {
      Along = std::hypot(static_cast<double>(P->M.AdvX), static_cast<double>(P->M.AdvY)) / 64.0 + extra;
    } else {
      Along = static_cast<double>((P->M.AdvX + 32) >> 6) + extra;
    }
  };
  // The clipping box's corners nearest and farthest along the baseline from the reference point.
  double nearest = HUGE_VAL, farthest = -HUGE_VAL;
  for (double cx : {double(box.left), double(box.right)})
    for (double cy : {double(box.top), double(box.bottom)}) {
      nearest = std::min(nearest, (cx - bx) * ux + (cy - by) * uy);
      farthest = std::max(farthest, (cx - bx) * ux + (cy - by) * uy);
    }
  // Advances along the baseline in device pixels, from lpDx or from the font. Without lpDx
  // each glyph must be measured (each moves the next), unless the run cannot reach the
  // clipping box whatever its glyphs' advances: then nothing is measured, nor drawn. A run
  // that leaves the current position alone, with no advance going back, is measured from the
  // end it is aligned by only until a pen lies beyond the clipping box by more than a glyph
  // reaches: nothing farther can show, and its background cell and lines, cut there, show the
  // same. That end is its start when left-aligned, its end when right-aligned and upright
  // (where whole pixels add up the same either way round).
  std::vector<TPlacedGlyph> glyphs;  // in drawing order, those laid out from the glyph First on
  size_t first = 0, count = n;       // the glyphs drawn: First up to Count
  double total = 0;                  // the length of the run drawn
  if (!dx) {
    // Every sum of advances (from the first glyph on, or up to the last) lies between these.
    const double most = static_cast<double>(n) * (maxAdvance + std::max(extra, 0));
    const double least = static_cast<double>(n) * std::min(extra, 0);
    // A pen lies the advances before it right of the run's start, which lies the whole run left
    // of the reference point when right-aligned (so the pen lies the advances after it left of
    // it), or half of it when centred.
    const double lo = h == TA_CENTER ? (least - most) / 2 - 1 : h == TA_RIGHT ? -most : least;
    const double hi = h == TA_CENTER ? (most - least) / 2 + 1 : h == TA_RIGHT ? -least : most;
    if (!(align & TA_UPDATECP) && runMisses(lo, hi)) return TRUE;
    if (!TakeDrawWork(dc, kTextCharWork * static_cast<int64_t>(n))) return TRUE;
    // Cut short, a rotated cell or line would have its far corners elsewhere, and its edges,
    // drawn between corners in whole pixels, would slant a little otherwise.
    const bool lines = fillCell || tm.tmUnderlined || tm.tmStruckOut;
    if (h == 0 && !(align & TA_UPDATECP) && extra >= 0 && !(lines && FaceRotated(*f))) {
      double along = 0;
      for (size_t i = 0; i < n && along - reach <= farthest; ++i) {
        glyphs.push_back(PlaceGlyph(*f, text[i]));
        double a, up;
        advanceOf(i, &glyphs.back(), a, up);
        along += a;
      }
      count = glyphs.size();
      if (count < n) total = along;
    } else if (h == TA_RIGHT && !(align & TA_UPDATECP) && extra >= 0 && !FaceRotated(*f)) {
      double back = 0;  // along the baseline from the reference point, backwards
      for (first = n; first > 0 && reach - back >= nearest;) {
        glyphs.push_back(PlaceGlyph(*f, text[--first]));
        double a, up;
        advanceOf(first, &glyphs.back(), a, up);
        back += a;
      }
      std::reverse(glyphs.begin(), glyphs.end());
      if (first > 0) total = back;
    } else {
      LayoutText(*f, text, glyphs);
    }
  }
  if (dx && !TakeDrawWork(dc, kTextCharWork * static_cast<int64_t>(n))) return TRUE;
  if (first == 0 && count == n) {
    for (size_t i = 0; i < n; ++i) {
      double along, up;
      advanceOf(i, glyphs.empty() ? nullptr : &glyphs[i], along, up);
      total += along;
    }
  }
  double shift = h == TA_CENTER ? -std::floor(total / 2) : h == TA_RIGHT ? -total : 0;
  double ox = dc->MapX(ref.x), oy = dc->MapY(ref.y);
  ox += ux * shift;
  oy += uy * shift;
  ox += nx * down;
  oy += ny * down;
  // (ox, oy) is now the left end of the baseline.
  if (fillCell) FillBox(dc, clip, ox, oy, total, tm.tmAscent, tm.tmDescent, angle, ResolveColor(dc, dc->S.BkColor));
  COLORREF colour = ResolveColor(dc, dc->S.TextColor);
  const int64_t boxPixels = (int64_t{box.right} - box.left) * (int64_t{box.bottom} - box.top);
  // A glyph rendered in part. Its memory serves the next glyph, and the next run on this thread:
  // text drawn a character a call (a text along a curve) would otherwise take a fresh block for
  // every glyph. A block larger than kKeptPartBytes is let go when the run is drawn.
  constexpr size_t kKeptPartBytes = size_t{1} << 20;
  thread_local TGlyph keptPart;
  struct TLetGoLarge {
    TGlyph& G;
    ~TLetGoLarge() {
      if (G.Cov.capacity() > kKeptPartBytes) std::vector<uint8_t>().swap(G.Cov);
    }
  } letGoLarge{keptPart};
  TGlyph& part = keptPart;
  double px = ox, py = oy;
  // The character the marks after it are drawn on: its place in the run, its pen, its layout.
  size_t baseAt = std::u32string::npos;
  double baseX = 0, baseY = 0;
  std::optional<TPlacedGlyph> base;
  const bool upright = !FaceRotated(*f);
  for (size_t i = first; i < count; ++i) {
    std::optional<TPlacedGlyph> placed;
    if (!glyphs.empty()) placed = glyphs[i - first];
    double drawX = px, drawY = py;
    if (!IsZeroWidthChar(text[i])) {
      baseAt = i;
      baseX = px;
      baseY = py;
      base = placed;
    } else if (baseAt != std::u32string::npos && upright) {
      // A mark is drawn on its character (MarkPenOffset), wherever the advances put its pen.
      if (!base) base = PlaceGlyph(*f, text[baseAt]);
      if (!placed) placed = PlaceGlyph(*f, text[i]);
      const double off = MarkPenOffset(base->M, placed->M);
      drawX = baseX + ux * off;
      drawY = baseY + uy * off;
    }
    // The pen in whole pixels; a run far off the surface leaves the int range.
    const int64_t pen[2] = {std::llround(std::clamp(drawX, -4e18, 4e18)), std::llround(std::clamp(drawY, -4e18, 4e18))};
    double along, up;
    advanceOf(i, placed ? &*placed : nullptr, along, up);
    px += ux * along;
    py += uy * along - up;
    // A glyph whose pen lies farther off the clipping box than any glyph reaches is not even
    // measured when its advance came from lpDx.
    if (pen[0] + reach <= box.left || pen[0] - reach >= box.right || pen[1] + reach <= box.top || pen[1] - reach >= box.bottom)
      continue;
    if (!placed) placed = PlaceGlyph(*f, text[i]);
    const TPlacedGlyph& p = *placed;
    if (!p.M.Ink) continue;
    const int64_t l = pen[0] + p.M.InkLeft, r = pen[0] + p.M.InkRight;
    const int64_t t = pen[1] - p.M.InkTop, b = pen[1] - p.M.InkBottom;
    // A glyph wholly outside the clipping box leaves nothing: it is only measured.
    if (r <= box.left || l >= box.right || b <= box.top || t >= box.bottom) continue;
    // Its pixels inside the clipping box are the work of blending it.
    if (!TakeDrawWork(dc, (std::min<int64_t>(r, box.right) - std::max<int64_t>(l, box.left)) *
                              (std::min<int64_t>(b, box.bottom) - std::max<int64_t>(t, box.top))))
      return TRUE;
    const bool inside = l >= box.left && r <= box.right && t >= box.top && b <= box.bottom;
    if (!inside && RenderGlyphInPart((r - l) * (b - t), boxPixels)) {
      // A large glyph reaching beyond the clipping box: only the part it shows is rendered.
      const RECT shown{static_cast<LONG>(std::max<int64_t>(l, box.left)), static_cast<LONG>(std::max<int64_t>(t, box.top)),
                       static_cast<LONG>(std::min<int64_t>(r, box.right)), static_cast<LONG>(std::min<int64_t>(b, box.bottom))};
      if (GlyphImagePart(p, pen[0], pen[1], shown, part)) {
        BlendGlyph(*dc->Surf, clip, part, shown.left, shown.top, colour);
        continue;
      }
    }
    const std::shared_ptr<const TGlyph> g = GlyphImage(p);
    BlendGlyph(*dc->Surf, clip, *g, static_cast<int>(pen[0] + g->Left), static_cast<int>(pen[1] - g->Top), colour);
  }
  if (tm.tmUnderlined) {
    int size, pos = FaceUnderline(*f, &size);
    pos = std::max(pos, 1);
    FillBox(dc, clip, ox + nx * pos, oy + ny * pos, total, 0, size, angle, colour);
  }
  if (tm.tmStruckOut) {
    int size, pos = FaceStrike(*f, &size);
    FillBox(dc, clip, ox - nx * pos, oy - ny * pos, total, 0, size, angle, colour);
  }
  if (align & TA_UPDATECP) {
    // A run's length may pass the int range (advances of up to 2^30 each): the position
    // saturates at its ends.
    constexpr int64_t kFar = int64_t{1} << 40;  // beyond any int, but summed without overflow
    const int64_t w = std::clamp<int64_t>(LogicalWidth(dc, std::llround(std::clamp<double>(total, -kFar, kFar))), -kFar, kFar);
    const int64_t to = int64_t{dc->S.CurPos.x} + (h == TA_RIGHT ? -w : h == TA_CENTER ? 0 : w);
    dc->S.CurPos.x = static_cast<LONG>(std::clamp<int64_t>(to, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
  }
  return TRUE;
}

BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int bytes) {
  if (!ValidDC(dc) || (!text && bytes > 0) || bytes < 0) return FALSE;
  return TextOutU32(dc, x, y, 0, nullptr, TextToU32(text, bytes), nullptr);
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int chars) {
  if (!ValidDC(dc) || (!text && chars > 0) || chars < 0) return FALSE;
  return TextOutU32(dc, x, y, 0, nullptr, TextToU32(text, chars), nullptr);
}

BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rc, LPCSTR text, UINT bytes, const INT* dx) {
  if (!ValidDC(dc) || (!text && bytes > 0)) return FALSE;
  return TextOutU32(dc, x, y, options, rc, TextToU32(text ? text : "", static_cast<int>(bytes)), dx);
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rc, LPCWSTR text, UINT chars, const INT* dx) {
  if (!ValidDC(dc) || (!text && chars > 0)) return FALSE;
  return TextOutU32(dc, x, y, options, rc, TextToU32(text ? text : u"", static_cast<int>(chars)), dx);
}

BOOL GetTextExtentPoint32(HDC dc, LPCSTR text, int bytes, SIZE* size) {
  if (!ValidDC(dc) || !size || bytes < 0 || (!text && bytes > 0)) return FALSE;
  *size = TextExtentU32(dc, TextToU32(text ? text : "", bytes));
  return TRUE;
}

BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int chars, SIZE* size) {
  if (!ValidDC(dc) || !size || chars < 0 || (!text && chars > 0)) return FALSE;
  *size = TextExtentU32(dc, TextToU32(text ? text : u"", chars));
  return TRUE;
}

BOOL GetTextExtentExPoint(HDC dc, LPCSTR text, int bytes, int maxExtent, INT* fit, INT* dx, SIZE* size) {
  if (!ValidDC(dc) || bytes < 0 || (!text && bytes > 0)) return FALSE;
  std::u32string s = TextToU32(text ? text : "", bytes);
  auto f = FaceOf(dc);
  if (!f) return FALSE;
  std::vector<TGlyphMetrics> g;
  LayoutMetrics(*f, s, g);
  const int extra = DeviceSpacing(dc, dc->S.CharExtra, false);
  int64_t sum = 0;
  int fitted = 0;
  for (size_t i = 0; i < g.size(); ++i) {
    sum += ((g[i].AdvX + 32) >> 6) + extra;
    const int64_t logical = LogicalWidth(dc, sum);
    // Cumulative extents saturate at 32767, as the 16-bit fields of the original did.
    if (dx) dx[i] = static_cast<INT>(std::clamp<int64_t>(logical, std::numeric_limits<INT>::min(), 32767));
    if (logical <= maxExtent && fitted == static_cast<int>(i)) fitted = static_cast<int>(i) + 1;
  }
  if (fit) *fit = fitted;
  if (size) *size = TextExtentU32(dc, s);
  return TRUE;
}
