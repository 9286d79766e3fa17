// Drawing of the vector-object view: every object kind over the view's back buffer (client mode)
// or into an image (image mode), the compositing that gives objects transparency, soft shadows
// and highlight, the grips of the selection, the rubber bands and previews of objects being
// created, the paint overrides and the burning of objects into an image.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "imaging/core/ieblur.h"
#include "imaging/core/iegeom.h"
#include "imaging/core/iehint.h"
#include "imaging/views/iegdiplus.h"
#include "imaging/views/imageryvect.h"
#include "platform/vcl/extctrls.h"
#include "platform/win/gdi_user.h"
#include "platform/win/wingdi.h"

namespace {

// Marks an angle point that has not been placed yet. Only X is compared with it, in
// DrawObjectGrips and DrawNewThreePointObject.
constexpr int kVectDrawNoPoint = -1000000;

// Truncation of a drawing coordinate or size to int. Values beyond kVectDrawLimit (far outside
// any canvas) are held there, NaN gives 0, so that later sums of drawing coordinates stay in the
// int range.
constexpr double kVectDrawLimit = 1 << 28;
int VectDrawTrunc(double v) {
  // NaN is the one value that differs from itself. It has to be caught here because clamp would
  // let it through, and converting it to int is undefined.
  if (!(v == v)) return 0;
  // The clamp comes before the cast because converting an out-of-range double to int is undefined.
  // The limit is 2^28 = 268435456, so even seven such values added together still fit in an int.
  return static_cast<int>(std::clamp(v, -kVectDrawLimit, kVectDrawLimit));
}

// FontQuality 0..6 to the font's output quality.
uint8_t VectDrawQuality(uint8_t q) {
  static constexpr uint8_t map[7] = {4, 5, 6, 0, 1, 3, 2};
  // Qualities above 6 fall back to 0, which is DEFAULT_QUALITY.
  return q < 7 ? map[q] : 0;
}

// The object's font on the canvas: its LOGFONT with the output quality, the height times the
// vertical zoom (or Height when the LOGFONT has none and Height is given), the colour.
void VectDrawSelectFont(TCanvas* C, const LOGFONT* Font, uint8_t Quality, double ZoomY, TColor Color,
                        int BoxHeight = 0) {
  // Works on a copy, so the object's own font keeps its unzoomed height. Without a font the zeroed
  // record is completed below with a face name and a height.
  LOGFONTA lf{};
  if (Font != nullptr) lf = *Font;
  if (lf.lfFaceName[0] == 0) std::strcpy(lf.lfFaceName, "Arial");
  lf.lfQuality = VectDrawQuality(Quality);
  // BoxHeight is taken without ZoomY because DrawTextObject passes y2 - y1, which is already in
  // drawn pixels. DrawLineLabel passes nothing, so a missing height ends up as -1 there.
  if (lf.lfHeight == 0 && BoxHeight > 0)
    lf.lfHeight = BoxHeight;
  else
    lf.lfHeight = VectDrawTrunc(lf.lfHeight * ZoomY);
  // GDI reads height 0 as "use the default size", which would make tiny text suddenly large. A
  // height of -12 at zoom 0.05 gives -0.6, truncates to 0 and becomes -1 here.
  if (lf.lfHeight == 0) lf.lfHeight = -1;
  const int limit = IEVFontHeightLimit(C);
  // The range is symmetric because a negative height is valid in a LOGFONT: it gives the character
  // height, a positive one the cell height.
  lf.lfHeight = std::clamp<LONG>(lf.lfHeight, -limit, limit);
  lf.lfWidth = std::clamp<LONG>(lf.lfWidth, -limit, limit);
  C->Font()->SetLogFont(lf);
  C->Font()->SetColor(Color);
}

// Extends B to include a point. DrawObject starts the bounds inside out (Left 2000000000, Right
// -2000000000), so the first point sets all four sides.
void VectDrawGrow(TIERect& B, int x, int y) {
  B.Left = std::min(B.Left, x);
  B.Top = std::min(B.Top, y);
  B.Right = std::max(B.Right, x);
  B.Bottom = std::max(B.Bottom, y);
}

// ---- memo text --------------------------------------------------------------------------------

struct TVectMemoInput {
  // Borrowed, like CharFormat and Formats: the caller's buffers have to stay alive until
  // VectDrawMemo returns.
  const char* Text = nullptr;
  int Length = 0;
  // One index into Formats for each byte of Text, not for each character. When null, every
  // character uses format 0 of the list.
  const int32_t* CharFormat = nullptr;
  const TIEFormatList* Formats = nullptr;
  TIECharFormat Default;  // the object's font, character brush and alignment
  TColor BackColor = 0xFFFFFF;
  TBrushStyle BackStyle = bsClear;
  TColor BorderColor = 0;
  TPenStyle BorderStyle = psSolid;
  // When true, the format list is ignored and Default supplies font, brush and alignment for the
  // whole text.
  bool SingleFont = true;
  // LineSpacing is added below each line. A FixedCharHeight other than 0 replaces the measured
  // height of every character.
  int LineSpacing = 0, FixedCharHeight = 0;
  double Zoom = 1;
  // Percentages of the box in the order left, top, right, bottom; left and right are taken from
  // the width, top and bottom from the height.
  double Margins[4] = {0, 0, 0, 0};
};

// Measurements of one character at zoom 1, stored at the index of its first byte. The entries of
// its other bytes stay zero, so sums and maxima over a byte range need no special case.
struct TVectMemoMetrics {
  int W = 0, H = 0, Leading = 0, Descent = 0;
};

// The layout of formatted memo text: each paragraph is word-wrapped into the usable width (the
// box less its margins), each line is aligned by the format of its last character (left, right,
// centre, or justified by stretching every character position of the line by one factor, the
// paragraph's last line excepted), lines follow each other by their tallest character plus the
// line spacing, and a line that does not fit in the box ends the text. Layout happens in image
// pixels; glyphs are placed and sized by the zoom.
void VectDrawMemo(TIECanvas* IC, const TVectMemoInput& In, int X, int Y, int W, int H) {
  if (W <= 1 || H <= 1) return;
  TCanvas* C = IC->Canvas();
  const double Z = In.Zoom;
  IC->Pen()->SetWidth(1);
  IC->Pen()->SetMode(pmCopy);
  IC->Pen()->SetStyle(In.BorderStyle);
  IC->Pen()->SetColor(In.BorderColor);
  IC->Brush()->SetColor(In.BackColor);
  IC->Brush()->SetStyle(In.BackStyle);
  // The box is drawn before the text check below, so an empty memo still shows its background and
  // border. W and H are image pixels and are zoomed here, while X and Y arrive already mapped.
  IC->Rectangle(X, Y, X + static_cast<int>(std::nearbyint(W * Z)), Y + static_cast<int>(std::nearbyint(H * Z)));
  IC->Pen()->SetStyle(psSolid);
  if (In.Text == nullptr || In.Length <= 0) return;
  // With W = 200 and left and right margins of 5 percent, Wp is 200 - 10 - 10 - 2 = 178 and L
  // below is 10 + 1 = 11, which leaves one pixel free at each side for the border.
  const int Wp = VectDrawTrunc(W - W * In.Margins[2] / 100 - W * In.Margins[0] / 100) - 2;
  const int Hp = VectDrawTrunc(H - H * In.Margins[3] / 100 - H * In.Margins[1] / 100) - 2;
  const int L = VectDrawTrunc(W * In.Margins[0] / 100) + 1;
  const int T = VectDrawTrunc(H * In.Margins[1] / 100) + 1;
  const int n = In.Length;
  // Gives the format of the byte at i. Positions outside the text and texts without a usable
  // format list get the object's default format.
  auto fmtOf = [&](int i) -> const TIECharFormat& {
    if (In.SingleFont || In.Formats == nullptr || In.Formats->empty() || i < 0 || i >= n) return In.Default;
    const int idx = In.CharFormat != nullptr ? In.CharFormat[i] : 0;
    // An index outside the format list (a damaged record) falls back to the object's font.
    if (idx < 0 || idx >= static_cast<int>(In.Formats->size())) return In.Default;
    return (*In.Formats)[static_cast<size_t>(idx)];
  };
  const int fontLimit = IEVFontHeightLimit(C);
  // Called with scale 1 for measuring and with the zoom for drawing. Line breaks therefore depend
  // on image pixels alone and stay the same at every zoom.
  auto applyFont = [&](const TIECharFormat& f, double scale) {
    TFont* font = C->Font();
    font->SetName(f.Name.empty() ? "Arial" : f.Name);
    int h = VectDrawTrunc(f.Height * scale);
    // A height that truncates to 0 keeps its sign, since the sign decides whether GDI matches the
    // character height or the cell height.
    if (h == 0) h = f.Height < 0 ? -1 : 1;
    font->SetHeight(std::clamp(h, -fontLimit, fontLimit));
    font->SetStyle(f.FontStyle());
    font->SetColor(f.Color);
  };
  // The text is UTF-8: every character is measured and drawn whole, at its first byte; the
  // other bytes of a character take no room.
  const std::string text(In.Text, static_cast<size_t>(n));
  // Byte length of the character starting at each index, 0 for its continuation bytes. The loops
  // below use that 0 to skip bytes that do not start a character.
  std::vector<int> len(static_cast<size_t>(n), 0);
  for (int i = 0; i < n;) {
    const int k = IEMemoCharLength(text, static_cast<size_t>(i));
    len[static_cast<size_t>(i)] = k;
    i += k;
  }
  auto glyph = [&](int i) {
    const unsigned char ch = static_cast<unsigned char>(In.Text[i]);
    // Control characters are measured as a space, because the font may have no glyph for them.
    // This also gives a line feed a height, which blank lines rely on.
    if (len[static_cast<size_t>(i)] == 1) return std::string(1, ch < 31 || ch == 127 ? ' ' : static_cast<char>(ch));
    return text.substr(static_cast<size_t>(i), static_cast<size_t>(len[static_cast<size_t>(i)]));
  };
  auto wide = [&](int i) { return IEMemoWideChar(IEMemoCodePoint(text, static_cast<size_t>(i))); };
  // Character metrics in image pixels.
  std::vector<TVectMemoMetrics> m(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    if (len[static_cast<size_t>(i)] == 0) continue;
    const TIECharFormat& f = fmtOf(i);
    applyFont(f, 1.0);
    const std::string s = glyph(i);
    TVectMemoMetrics& mm = m[static_cast<size_t>(i)];
    mm.W = C->TextWidth(s);
    // With a fixed height Leading and Descent stay 0, so the baseline of a line falls at its full
    // height.
    if (In.FixedCharHeight != 0) {
      mm.H = In.FixedCharHeight;
    } else {
      TEXTMETRICA tm{};
      GetTextMetrics(C->Handle(), &tm);
      mm.H = tm.tmHeight;
      mm.Leading = std::abs(static_cast<int>(tm.tmInternalLeading));
      mm.Descent = std::abs(static_cast<int>(tm.tmDescent));
    }
  }
  const UINT oldAlign = GetTextAlign(C->Handle());
  // Characters of different sizes on one line have to share a baseline, so TextOut is given
  // baseline positions instead of top corners. The old alignment is put back at the end because
  // the canvas belongs to the caller.
  SetTextAlign(C->Handle(), TA_BASELINE);
  int start = 0, t = 0;
  while (start < n) {
    // Find the line's end: a line feed, the end of the text, or a wrap.
    int x = 0, end = start, next = start;
    bool paragraphEnd = false, stop = false;
    // Steps by whole characters. The index is held at n - 1 so that the lookup stays in range, and
    // the step is at least 1 so that the scan moves on.
    for (int i = start;; i += std::max(1, len[static_cast<size_t>(std::min(i, n - 1))])) {
      if (i >= n) {
        end = next = n;
        paragraphEnd = true;
        break;
      }
      if (In.Text[i] == '\n') {
        end = i;
        next = i + 1;
        paragraphEnd = true;
        break;
      }
      const int w = m[static_cast<size_t>(i)].W;
      // Two pixels are kept free at the right. With Wp = 178, x = 170 and w = 6 the sum is exactly
      // 178, so the line wraps before this character.
      if (x + w + 2 >= Wp) {
        // Wrap after the line's last space, or between East Asian characters, which need no
        // space between them; else before this character.
        int brk = i;
        // Walks back one character at a time from the one that did not fit. A break after a space
        // leaves the space on this line. A space in the line's first place does not count, and a
        // word longer than the line is cut where it overflows.
        for (int k = i; k > start; k = static_cast<int>(IEMemoCharStart(text, static_cast<size_t>(k - 1)))) {
          const int before = static_cast<int>(IEMemoCharStart(text, static_cast<size_t>(k - 1)));
          if ((In.Text[k - 1] == ' ' && k - 1 > start) || wide(k) || (before >= start && wide(before))) {
            brk = k;
            break;
          }
        }
        // Without this stop the next line would begin at the same character again and the outer
        // loop would not end.
        if (brk == start) stop = true;  // the line's first character alone does not fit
        end = next = brk;
        break;
      }
      x += w;
    }
    if (stop) break;
    int h = 0, l = 0, d = 0;
    // A blank line has end equal to start, so the range is widened to take in the line feed
    // itself. Its metrics give the blank line its height.
    for (int i = start; i < std::max(end, std::min(start + 1, n)); ++i) {
      h = std::max(h, m[static_cast<size_t>(i)].H);
      l = std::max(l, m[static_cast<size_t>(i)].Leading);
      d = std::max(d, m[static_cast<size_t>(i)].Descent);
    }
    // Alignment from the line's last character.
    int offset = 0;
    double f = 1.0;
    // At the end of a paragraph this is the line feed, so the format stored for the line feed
    // decides the alignment of the paragraph's last line.
    const int last = std::max(0, next - 1);
    const int align = In.SingleFont ? In.Default.Align : fmtOf(last).Align;
    int j = end - 1;
    // One trailing space is left out of the natural width, so that the visible text and not the
    // space meets the right edge or the centre.
    if (j >= start && In.Text[j] == ' ') --j;
    int natural = 0;
    for (int i = start; i <= j; ++i) natural += m[static_cast<size_t>(i)].W;
    // Align 1 is right, 2 centre, 3 justified, anything else left. With Wp = 178 and a natural
    // width of 150, right alignment gives an offset of 27 and justification a factor of 178 / 151,
    // about 1.18.
    if (align == 1)
      offset = Wp - natural - 1;
    else if (align == 2)
      offset = (Wp - natural) / 2;
    else if (align == 3 && !paragraphEnd && natural + 1 > 0)
      f = static_cast<double>(Wp) / (natural + 1);
    // The baseline of the line: its top plus the tallest character less the largest internal
    // leading.
    const int gyText = T + t + h - l;
    if (Y + gyText + d >= Y + T + Hp) break;  // the line does not fit: the text ends here
    double acc = offset;
    for (int i = start; i < end; ++i) {
      if (len[static_cast<size_t>(i)] == 0) continue;
      // acc sums the unstretched widths and the factor is applied to the sum, so truncation errors
      // do not build up along the line.
      const int xi = VectDrawTrunc(acc * f);
      const int w = m[static_cast<size_t>(i)].W;
      const TIECharFormat& cf = fmtOf(i);
      const unsigned char ch = static_cast<unsigned char>(In.Text[i]);
      // Control characters take up their width but are not drawn. A character whose right edge
      // would pass the usable width is left out too; L cancels on both sides of the comparison.
      if ((len[static_cast<size_t>(i)] > 1 || (ch >= 32 && ch != 127)) && L + xi + w < L + Wp + 1) {
        applyFont(cf, Z);
        C->Brush()->SetColor(cf.BackColor);
        // The style comes from the character format, so it is capped at the last brush style
        // before the cast.
        C->Brush()->SetStyle(static_cast<TBrushStyle>(std::min<int>(cf.BrushStyle, bsDiagCross)));
        const int gx = X + VectDrawTrunc((L + xi) * Z), gy = Y + VectDrawTrunc(gyText * Z);
        // Gives out the whole UTF-8 sequence of the character, since its separate bytes would not
        // form valid text.
        C->TextOut(gx, gy, glyph(i));
        // In a stretched line the gap up to the next character takes the character's background.
        const int nextX = VectDrawTrunc((acc + w) * f);
        if (f != 1.0 && nextX > xi + w && cf.BrushStyle == bsSolid) {
          const int gx2 = X + VectDrawTrunc((L + nextX) * Z);
          const int top = Y + VectDrawTrunc((T + t) * Z), bottom = Y + VectDrawTrunc((T + t + h) * Z);
          C->FillRect(RECT{X + VectDrawTrunc((L + xi + w) * Z), top, gx2, bottom});
        }
      }
      acc += w;
    }
    // A negative LineSpacing pulls the lines together. The next line starts at next, which is
    // already past the line feed when there was one.
    t += h + In.LineSpacing;
    start = next;
  }
  SetTextAlign(C->Handle(), oldAlign);
}

}  // namespace

// ---------------------------------------------------------------- geometry

void TImageryVect::ObjectZoom(bool ClientMode, double K, double& ZX, double& ZY) {
  // K is the supersampling factor, 1 or 2. At a view zoom of 50 percent and K = 2 the result is
  // 1.0. Image mode ignores the view's zoom.
  ZX = (ClientMode ? ZoomX() / 100.0 : 1.0) * K;
  ZY = (ClientMode ? ZoomY() / 100.0 : 1.0) * K;
}

int TImageryVect::MapX(int x, bool ClientMode, double K) {
  // The view's mapping comes first and K scales its result. DrawLineLabel undoes the two in the
  // opposite order.
  return VectDrawTrunc(K * (ClientMode ? BitmapToScreenX(x) : x));
}

int TImageryVect::MapY(int y, bool ClientMode, double K) {
  return VectDrawTrunc(K * (ClientMode ? BitmapToScreenY(y) : y));
}

int TImageryVect::DrawnPenWidth(int PenWidth, double ZX, double ZY) {
  if (!ZoomObjectsWidth()) return PenWidth;
  // The smaller zoom is used so that a pen does not get too thick when the axes differ, and it is
  // rounded up with a minimum of 1. Width 3 at zoom 0.5 gives 1.5 and is drawn as 2.
  return VectDrawTrunc(std::ceil(std::max(std::min(ZX, ZY) * PenWidth, 1.0)));
}

// ---------------------------------------------------------------- arrow heads

void TImageryVect::DrawArrowHead(TIECanvas* C, TIEVObject* O, int Style, int TipX, int TipY, int FromX, int FromY,
                                 double ZX, double ZY) {
  // Style 2 is an arrow head with its point on the line's end. Style 1 is the reverse: its base
  // sits on the end and its point lies on the line. Other styles draw nothing.
  if (Style != 1 && Style != 2) return;
  const double w = O->ShapeWidth * ZX, l = O->ShapeLength * ZY;
  const double len = std::hypot(double(FromX) - TipX, double(FromY) - TipY);
  double ex = 0, ey = 0;  // unit vector from the tip towards the other end
  if (len > 0) {
    ex = (FromX - TipX) / len;
    ey = (FromY - TipY) / len;
  } else {
    // A line of zero length has no direction, so a fixed one is used instead of dividing by zero.
    ey = 1;
  }
  // Example with the tip at (100,50), the other end at (0,50), width 6 and length 10: the base
  // centre is (90,50). Style 2 gives (90,47), (90,53), (100,50), and style 1 gives (100,47),
  // (100,53), (90,50).
  const double nx = -ey, ny = ex;  // unit normal
  const double bx = TipX + ex * l, by = TipY + ey * l;
  POINT p[3];
  if (Style == 1) {
    p[0] = POINT{VectDrawTrunc(TipX + nx * w / 2), VectDrawTrunc(TipY + ny * w / 2)};
    p[1] = POINT{VectDrawTrunc(TipX - nx * w / 2), VectDrawTrunc(TipY - ny * w / 2)};
    p[2] = POINT{VectDrawTrunc(bx), VectDrawTrunc(by)};
  } else {
    p[0] = POINT{VectDrawTrunc(bx + nx * w / 2), VectDrawTrunc(by + ny * w / 2)};
    p[1] = POINT{VectDrawTrunc(bx - nx * w / 2), VectDrawTrunc(by - ny * w / 2)};
    p[2] = POINT{TipX, TipY};
  }
  // Polygon takes the index of the last point and not the number of points, here 2 for a triangle.
  // The calls for grips and polylines follow the same rule.
  C->Polygon(p, 2);
  // The corners can lie outside the line's own box, and CompositeObject copies only what
  // DrawnBounds covers.
  for (const POINT& q : p) VectDrawGrow(O->DrawnBounds, q.x, q.y);
}

// ---------------------------------------------------------------- labels and texts

void TImageryVect::DrawLineLabel(TIECanvas* IC, TIEVObject* O, int x1, int y1, int x2, int y2, double ZX, double ZY,
                                 bool ClientMode, double K) {
  (void)ZX;
  if (O->Text.empty()) return;
  TCanvas* C = IC->Canvas();
  const std::string& text = O->Text;
  // LabelPosition 1 puts the label at the line's second end, other values at the first. The point
  // fx, fy is the opposite end and decides which way the box extends.
  const bool atEnd = O->LabelPosition == 1;
  const int ax = atEnd ? x2 : x1, ay = atEnd ? y2 : y1, fx = atEnd ? x1 : x2, fy = atEnd ? y1 : y2;
  VectDrawSelectFont(C, O->Font.get(), O->FontQuality, ZY, O->PenColor);
  const int W = C->TextWidth(text), H = C->TextHeight(text);
  // lfEscapement counts tenths of a degree, so 900 becomes 90 degrees, or about 1.571 radians.
  const double r = (O->Font != nullptr ? O->Font->lfEscapement : 0) / 10.0 * std::numbers::pi / 180;
  RECT box{ax, ay, ax + W, ay + H};
  // The box extends away from the line's other end so that it does not cover the line. With ax =
  // 100, fx = 200 and W = 40 it runs from 60 to 100.
  if (ax < fx) box.left = ax - W, box.right = ax;
  if (ay < fy) box.top = ay - H, box.bottom = ay;
  int xo = 0;
  // Rotated text turns about its starting point, so that point is shifted according to the angle
  // and the alignment. At angle 0 all the shifts are 0, because the box is exactly as large as the
  // text.
  switch (O->TextAlign) {
    case 0: xo = std::abs(VectDrawTrunc(H * std::sin(r))); break;
    case 1: xo = VectDrawTrunc(W - W * std::cos(r)); break;
    default: xo = VectDrawTrunc((W - W * std::cos(r)) - H * std::sin(r)) / 2; break;
  }
  const int yo = VectDrawTrunc((H - H * std::cos(r)) + W * std::sin(r)) / 2;
  IC->Brush()->SetColor(O->LabelBrushColor);
  IC->Brush()->SetStyle(static_cast<TBrushStyle>(O->LabelBrushStyle));
  IC->Pen()->SetStyle(O->LabelBorder == 0 ? psClear : psSolid);
  IC->Pen()->SetColor(O->PenColor);
  if (O->LabelBorder == 2)
    IC->RoundRect(box.left, box.top, box.right, box.bottom, 10, 10);
  else if (O->LabelBorder == 3)
    IC->Ellipse(box.left, box.top - H, box.right, box.bottom + H);
  else
    IC->Rectangle(box.left, box.top, box.right, box.bottom);
  // The box is already filled. A clear brush keeps the text from painting its own background over
  // it.
  C->Brush()->SetStyle(bsClear);
  C->TextRect(box, box.left + xo, box.top + yo, text);
  // The elliptical border is drawn one text height taller at the top and at the bottom, so the
  // bounds grow by the same amount.
  VectDrawGrow(O->DrawnBounds, box.left, box.top - (O->LabelBorder == 3 ? H : 0));
  VectDrawGrow(O->DrawnBounds, box.right, box.bottom + (O->LabelBorder == 3 ? H : 0));
  // The label's box back in image coordinates, for hit testing.
  auto back = [&](int v, bool vertical) {
    // Reverses MapX and MapY: K is divided out first, then client mode goes from screen to image
    // coordinates. In image mode nothing but K has to be undone.
    const double u = v / K;
    if (!ClientMode) return static_cast<int32_t>(u);
    return static_cast<int32_t>(vertical ? ScreenToBitmapY(static_cast<int>(u)) : ScreenToBitmapX(static_cast<int>(u)));
  };
  O->LabelRect = TIERect{back(box.left, false), back(box.top, true), back(box.right, false), back(box.bottom, true)};
}

void TImageryVect::DrawTextObject(TIECanvas* IC, TIEVObject* O, int x1, int y1, int x2, int y2, double ZX, double ZY) {
  if (O->Text.empty()) return;
  TCanvas* C = IC->Canvas();
  const std::string& text = O->Text;
  // The drawn box height is passed along, so a font without a height of its own is sized to the
  // box.
  VectDrawSelectFont(C, O->Font.get(), O->FontQuality, ZY, O->PenColor, y2 - y1);
  if (O->CurvePoints.empty()) {
    const double r = (O->Font != nullptr ? O->Font->lfEscapement : 0) / 10.0 * std::numbers::pi / 180;
    const int W = C->TextWidth(text), H = C->TextHeight(text);
    const int bw = x2 - x1, bh = y2 - y1;
    // Keeps left and right aligned text clear of the frame. With a pen of 1 at zoom 2 the inset is
    // 2 * (1 + 1) = 4 pixels; a clear pen has no frame and needs none.
    const int inset = O->PenStyle == psClear ? 0 : static_cast<int>(std::nearbyint(ZX * (O->PenWidth + 1)));
    int xo = 0;
    // TextAlign 0 is left, 1 right and anything else centred. The sine and cosine terms allow for
    // the slant of the text's extent when the font is rotated.
    switch (O->TextAlign) {
      case 0: xo = std::abs(VectDrawTrunc(H * std::sin(r))) + inset; break;
      case 1: xo = VectDrawTrunc(bw - W * std::cos(r)) - inset; break;
      default: xo = VectDrawTrunc(bw - W * std::cos(r) - H * std::sin(r)) / 2; break;
    }
    const int yo = VectDrawTrunc(bh - H * std::cos(r) + W * std::sin(r)) / 2;
    // The right and bottom edges given to a GDI rectangle lie outside it, so 1 is added to include
    // x2 and y2.
    IC->Rectangle(x1, y1, x2 + 1, y2 + 1);
    C->Brush()->SetStyle(bsClear);
    C->TextRect(RECT{x1, y1, x2 + 1, y2 + 1}, x1 + xo, y1 + yo, text);
    return;
  }
  // Text along a curve: one character every L / count units of the curve's length.
  const int bw = x2 - x1, bh = y2 - y1;
  // Curve points are stored as fractions of the object's box, so the curve follows when the object
  // is resized. X = 0.5 in a box 200 wide becomes 100.
  std::vector<double> px, py;
  for (const TIEDPoint& c : O->CurvePoints) {
    px.push_back(c.X * bw);
    py.push_back(c.Y * bh);
  }
  double total = 0;
  for (size_t i = 1; i < px.size(); ++i) total += std::hypot(px[i] - px[i - 1], py[i] - py[i - 1]);
  const int count = static_cast<int>(text.size());
  // count is at least 1 because empty text returned earlier. The step is truncated to whole
  // pixels: a curve of 250 with 12 characters gives 20.
  const int s = VectDrawTrunc(total / count);
  const UINT oldAlign = GetTextAlign(C->Handle());
  // Each character is centred on its point and stands on the curve with its baseline.
  SetTextAlign(C->Handle(), TA_BASELINE | TA_CENTER);
  // The point at a distance along the curve, and the direction of its segment.
  auto at = [&](double dist, double& x, double& y, double& dx, double& dy) {
    for (size_t i = 1; i < px.size(); ++i) {
      const double sl = std::hypot(px[i] - px[i - 1], py[i] - py[i - 1]);
      // The last segment takes any remaining distance and the ratio is capped at 1, so a distance
      // past the end gives the curve's end point.
      if (dist <= sl || i + 1 == px.size()) {
        const double u = sl > 0 ? std::min(dist / sl, 1.0) : 0;
        x = px[i - 1] + (px[i] - px[i - 1]) * u;
        y = py[i - 1] + (py[i] - py[i - 1]) * u;
        dx = px[i] - px[i - 1];
        dy = py[i] - py[i - 1];
        return;
      }
      dist -= sl;
    }
    // Reached with a single curve point, which has no segment: every character then sits on that
    // point.
    x = px.empty() ? 0 : px[0];
    y = py.empty() ? 0 : py[0];
    dx = 1;
    dy = 0;
  };
  // The angle now set in the font. It is tracked so that the font is rebuilt only when a character
  // needs a different angle.
  int escapement = C->Font()->Orientation();
  // The height of the font's cell, measured again only when the font changes.
  int cellHeight = C->TextHeight("X");
  // Characters whose place lies farther off the canvas than a character reaches are not drawn.
  const RECT clip = C->ClipRect();
  const int64_t charReach = 2 * int64_t{std::abs(C->Font()->Height())} + 16;
  for (int k = 0; k < count; ++k) {
    double x, y, dx, dy, nx, ny, ndx, ndy;
    at(static_cast<double>(k) * s, x, y, dx, dy);
    {
      // The sums are made in 64 bits so that they cannot overflow before the comparison with the
      // clip rectangle.
      const int64_t cx = x1 + int64_t{VectDrawTrunc(x)}, cy = y1 + int64_t{VectDrawTrunc(y)};
      if (cx < clip.left - charReach || cx > clip.right + charReach || cy < clip.top - charReach ||
          cy > clip.bottom + charReach)
        continue;
    }
    // The place of the next character, used to find the direction in which this one leans.
    at(static_cast<double>(k) * s + s, nx, ny, ndx, ndy);
    int angle = O->CharAngle;
    // -10 means that the character follows the curve; any other CharAngle is used unchanged for
    // all characters. Y grows downwards, so ddy is negated: a step of (10,-10) gives 450, and
    // (10,10) gives -450, which becomes 3150.
    if (angle == -10) {
      const double ddx = nx - x, ddy = ny - y;
      if (std::abs(ddx) < 0.01)
        angle = ddy < 0 ? 900 : 2700;
      else
        angle = static_cast<int>(std::nearbyint(std::atan2(-ddy, ddx) * 1800 / std::numbers::pi));
      if (angle < 0) angle += 3600;
    }
    if (angle != escapement) {
      LOGFONTA lf = C->Font()->LogFont();
      lf.lfEscapement = lf.lfOrientation = angle;
      // A LOGFONT carries no colour, so the colour is read first and set again after the font is
      // replaced.
      const TColor col = C->Font()->Color();
      C->Font()->SetLogFont(lf);
      C->Font()->SetColor(col);
      escapement = angle;
      cellHeight = C->TextHeight("X");
    }
    const int gx = x1 + VectDrawTrunc(x), gy = y1 + VectDrawTrunc(y);
    C->TextOut(gx, gy, std::string(1, text[static_cast<size_t>(k)]));
    // The larger of height and width is added on all four sides, because the character may be
    // turned to any angle.
    const int ext = std::max(cellHeight, C->TextWidth(std::string(1, text[static_cast<size_t>(k)])));
    VectDrawGrow(O->DrawnBounds, gx - ext, gy - ext);
    VectDrawGrow(O->DrawnBounds, gx + ext, gy + ext);
  }
  SetTextAlign(C->Handle(), oldAlign);
}

void TImageryVect::DrawMemoObject(TIECanvas* IC, TIEVObject* O, int x1, int y1, int x2, int y2, double ZX, double ZY) {
  (void)x2;
  (void)y2;
  TVectMemoInput in;
  in.Text = O->Text.c_str();
  in.Length = static_cast<int>(O->Text.size());
  // Character formats only count when there is one per character.
  if (O->MemoCharFormat.size() >= O->Text.size()) in.CharFormat = O->MemoCharFormat.data();
  in.Formats = &O->MemoFormats;
  if (O->Font != nullptr) {
    char face[LF_FACESIZE + 1] = {};
    // The buffer is one byte longer than the face name and starts zeroed, so the name is
    // terminated even when it fills all of its bytes.
    std::memcpy(face, O->Font->lfFaceName, LF_FACESIZE);
    in.Default.Name = face;
    in.Default.Height = O->Font->lfHeight;
    // Style bits: 1 bold, 2 italic, 4 underline, 8 strike-out. Weights from 700 up count as bold.
    in.Default.Style = static_cast<uint8_t>((O->Font->lfWeight >= 700 ? 1 : 0) | (O->Font->lfItalic ? 2 : 0) |
                                            (O->Font->lfUnderline ? 4 : 0) | (O->Font->lfStrikeOut ? 8 : 0));
  }
  in.Default.Color = O->PenColor;
  in.Default.BackColor = O->BrushColor;
  in.Default.BrushStyle = O->MemoTextBrushStyle;
  in.Default.Align = O->TextAlign;
  in.BackColor = O->BrushColor;
  in.BackStyle = static_cast<TBrushStyle>(O->BrushStyle);
  in.BorderColor = O->MemoBorderColor;
  in.BorderStyle = static_cast<TPenStyle>(O->MemoBorderStyle);
  in.SingleFont = O->MemoFixedFont;
  in.LineSpacing = O->MemoLineSpacing;
  in.FixedCharHeight = O->MemoLineHeight;
  // A memo has one zoom for both axes. The smaller one keeps the text inside the box when the axes
  // differ.
  in.Zoom = std::min(ZX, ZY);
  for (int i = 0; i < 4; ++i) in.Margins[i] = O->MemoMargins[i];
  // The position is in drawn pixels but the size is in image pixels, since VectDrawMemo lays the
  // text out unzoomed. Both corners belong to the object, so X1 = 10 and X2 = 109 give a width of
  // 100.
  VectDrawMemo(IC, in, x1, y1, std::abs(O->X2 - O->X1) + 1, std::abs(O->Y2 - O->Y1) + 1);
}

void TImageryVect::DrawBitmapObject(TIECanvas* IC, TIEVObject* O, TIEBitmap* Target, int x1, int y1, int x2, int y2,
                                    int PenW) {
  TIEBitmap* bmp = O->BitmapSlot >= 0 ? GetSlotBitmap(O->BitmapSlot) : nullptr;
  if (bmp == nullptr) {
    // No picture: the box crossed by its diagonals.
    IC->Line(x1, y1, x2, y2);
    IC->Line(x2, y1, x1, y2);
    IC->Rectangle(x1, y1, x2 + 1, y2 + 1);
    return;
  }
  // The corners may be stored in any order, while the frame and the size passed to the render need
  // them ascending.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (O->BitmapBorder && PenW > 0) {
    TCanvas* C = IC->Canvas();
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(O->PenColor);
    // The frame lies inside the box and the picture shrinks to fit within it. For a box from 0 to
    // 99 and PenW = 3, the picture runs from 3 to 96 and is 94 pixels wide.
    C->FillRect(RECT{x1, y1, x2 + 1, y1 + PenW});
    C->FillRect(RECT{x1, y2 + 1 - PenW, x2 + 1, y2 + 1});
    C->FillRect(RECT{x1, y1, x1 + PenW, y2 + 1});
    C->FillRect(RECT{x2 + 1 - PenW, y1, x2 + 1, y2 + 1});
    x1 += PenW;
    y1 += PenW;
    x2 -= PenW;
    y2 -= PenW;
  }
  // The frame may have used up the whole box, which leaves no room for the picture.
  if (Target == nullptr || x2 < x1 || y2 < y1) return;
  // Resampling is skipped during dragging and fast painting to keep the view responsive.
  const TResampleFilter filter = FDragging || FFastMode ? rfNone : BitmapResampleFilter();
  bmp->DrawToBitmapEx(Target, nullptr, nullptr, x1, y1, x2 - x1 + 1, y2 - y1 + 1, 0, 0, bmp->Width(), bmp->Height(),
                      true, false, O->Transparency, filter, 0);
}

// ---------------------------------------------------------------- one object

bool TImageryVect::DrawObject(TIEVObject& Obj, int hobj, bool AlphaPass, int Factor, TIEBitmap* Target, bool ClientMode,
                              bool Clip, TBitmap* Dest) {
  TIEVObject* O = &Obj;
  const double K = Factor;
  if (DrawingSuspended || Dest == nullptr) return false;
  double zx, zy;
  ObjectZoom(ClientMode, K, zx, zy);
  // This changes the object's own record, so a highlighted object keeps a pen width of 1 after it
  // is drawn.
  if (O->Highlight) O->PenWidth = 1;
  int x1 = MapX(O->X1, ClientMode, K), y1 = MapY(O->Y1, ClientMode, K);
  int x2 = MapX(O->X2, ClientMode, K), y2 = MapY(O->Y2, ClientMode, K);
  const int penW = DrawnPenWidth(O->PenWidth, zx, zy);
  // X2 and Y2 name the last pixel covered, so the far edge of the next pixel is mapped and 1 is
  // taken off. In image mode with K = 2, X2 = 9 gives 10 * 2 - 1 = 19, where a plain mapping would
  // give 18 and lose a column.
  if (O->Kind == iekBITMAP && (zx != 1 || zy != 1)) {
    x2 = MapX(O->X2 + 1, ClientMode, K) - 1;
    y2 = MapY(O->Y2 + 1, ClientMode, K) - 1;
  }
  TIECanvas ic(Dest->Canvas(), true, ObjAntialias() && !FFastMode);
  ic.Pen()->SetStyle(static_cast<TPenStyle>(O->PenStyle));
  ic.Pen()->SetWidth(static_cast<float>(penW));
  ic.Pen()->SetMode(pmCopy);
  ic.Pen()->SetColor(O->PenColor);
  ic.Pen()->SetTransparency(O->Transparency);
  ic.Brush()->SetTransparency(O->Transparency);
  // Starts inside out so that the first VectDrawGrow sets every side. The values are drawn pixels
  // including K, and CompositeObject takes its working rectangle from them.
  O->DrawnBounds = TIERect{2000000000, 2000000000, -2000000000, -2000000000};
  O->DrawnMargin = penW;
  // Objects without bit 8 in Style are not drawn. The false result makes CompositeObject stop
  // before it uses the bounds, which are still inside out.
  if (!(O->Style & 8)) return false;
  if (Clip && ClientMode) {
    const int vx1 = std::min(x1, x2), vx2 = std::max(x1, x2), vy1 = std::min(y1, y2), vy2 = std::max(y1, y2);
    const int cw = VectDrawTrunc(ClientWidth() * K), ch = VectDrawTrunc(ClientHeight() * K);
    // The margin covers the pen and the arrow heads, which can reach beyond the object's box.
    const int m = penW + VectDrawTrunc((O->ShapeWidth + O->ShapeLength) * std::max(zx, zy));
    if (vx2 + m < 0 || vy2 + m < 0 || vx1 - m > cw || vy1 - m > ch) {
      // The arms of an angle and the label of a line can lie outside the X1..Y2 box, so these two
      // kinds are drawn even when the box is out of view.
      if (O->Kind != iekANGLE && O->Kind != iekLINELABEL) return false;
    }
  }
  const RECT drect{x1, y1, x2, y2};
  bool handled = false;
  // A handler that sets handled replaces the built-in drawing. OnAfterDrawObject is still called
  // and the bounds still include the object's box.
  if (OnBeforeDrawObject) OnBeforeDrawObject(this, hobj, Dest, drect, AlphaPass, handled);
  VectDrawGrow(O->DrawnBounds, x1, y1);
  VectDrawGrow(O->DrawnBounds, x2, y2);
  if (!handled) {
    auto setBrush = [&]() {
      ic.Brush()->SetColor(O->BrushColor);
      ic.Brush()->SetStyle(static_cast<TBrushStyle>(O->BrushStyle));
    };
    switch (O->Kind) {
      case iekLINE:
      case iekLINELABEL: {
        setBrush();
        // Without GDI+ a wide line is drawn with a geometric pen, which gives it round ends in the
        // exact width.
        if (penW > 1 && !ic.UsesGdiPlus()) {
          LOGBRUSH lb{BS_SOLID, static_cast<COLORREF>(ColorToRGB(O->PenColor)), 0};
          HPEN pen = ExtCreatePen(PS_GEOMETRIC | PS_ENDCAP_ROUND | PS_JOIN_ROUND, static_cast<DWORD>(penW), &lb, 0,
                                  nullptr);
          HGDIOBJ old = ::SelectObject(Dest->Canvas()->Handle(), pen);
          MoveToEx(Dest->Canvas()->Handle(), x1, y1, nullptr);
          LineTo(Dest->Canvas()->Handle(), x2, y2);
          ::SelectObject(Dest->Canvas()->Handle(), old);
          // The old pen is selected back first, because GDI does not delete a pen that is still
          // selected into a device context.
          DeleteObject(pen);
        } else {
          ic.Line(x1, y1, x2, y2);
        }
        // Arrow heads are outlined with a pen of 1 so that a thick line does not enlarge them. The
        // line's width is set again before the label is drawn.
        ic.Pen()->SetWidth(1);
        DrawArrowHead(&ic, O, O->BeginShape, x1, y1, x2, y2, zx, zy);
        DrawArrowHead(&ic, O, O->EndShape, x2, y2, x1, y1, zx, zy);
        ic.Pen()->SetWidth(static_cast<float>(penW));
        if (O->Kind == iekLINELABEL) DrawLineLabel(&ic, O, x1, y1, x2, y2, zx, zy, ClientMode, K);
        break;
      }
      case iekBOX: {
        setBrush();
        ic.Pen()->SetLineJoin(0);
        if (O->Highlight && AlphaPass) {
          // The alpha pass covers the whole box: the multiplied pixels replace the image's.
          ic.Canvas()->Brush()->SetStyle(bsSolid);
          ic.Canvas()->Brush()->SetColor(O->PenColor);
          ic.Canvas()->FillRect(RECT{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1});
        } else if (O->Highlight) {
          TIEBitmap* t = Target;
          const COLORREF c = ColorToRGB(O->BrushColor);
          const uint8_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
          // Each channel is ANDed with the brush colour, so dark image content stays visible under
          // the highlight. A yellow brush (255, 255, 0) turns white into yellow and leaves black
          // black. The target must already hold the image's pixels, which CompositeObject copies
          // in beforehand.
          if (t != nullptr) {
            // Scanline writes are not clipped as canvas drawing is, so the box is limited to the
            // bitmap first. A box fully outside gives an empty loop.
            const int ax = std::max(std::min(x1, x2), 0), bx = std::min(std::max(x1, x2), t->Width() - 1);
            const int ay = std::max(std::min(y1, y2), 0), by = std::min(std::max(y1, y2), t->Height() - 1);
            for (int y = ay; y <= by; ++y) {
              uint8_t* row = t->Scanline(y);
              for (int x = ax; x <= bx; ++x) {
                if (t->PixelFormat() == ie24RGB) {
                  // 24-bit rows store blue first, then green, then red.
                  row[3 * x] &= b;
                  row[3 * x + 1] &= g;
                  row[3 * x + 2] &= r;
                } else if (t->PixelFormat() == ie8g || t->PixelFormat() == ie8p) {
                  row[x] = r;
                }
              }
            }
          }
        } else {
          ic.Rectangle(x1, y1, x2 + 1, y2 + 1);
        }
        break;
      }
      case iekELLIPSE:
        setBrush();
        ic.Ellipse(x1, y1, x2 + 1, y2 + 1);
        break;
      case iekARC: {
        setBrush();
        // ArcStart and ArcEnd are radians and are turned into points on the ellipse. Angle 0 gives
        // the middle of the right side, and angles grow clockwise on screen because y points down.
        const double a = (x2 - x1) / 2.0, b = (y2 - y1) / 2.0;
        const int sx = x1 + VectDrawTrunc(a + a * std::cos(O->ArcStart)), sy = y1 + VectDrawTrunc(b + b * std::sin(O->ArcStart));
        const int ex = x1 + VectDrawTrunc(a + a * std::cos(O->ArcEnd)), ey = y1 + VectDrawTrunc(b + b * std::sin(O->ArcEnd));
        ic.Arc(x1, y1, x2 + 1, y2 + 1, sx, sy, ex, ey);
        break;
      }
      case iekBITMAP:
        setBrush();
        if (AlphaPass) {
          // The alpha pass fills the object's area with its grey level.
          ic.Canvas()->Brush()->SetStyle(bsSolid);
          ic.Canvas()->Brush()->SetColor(O->PenColor);
          ic.Canvas()->FillRect(RECT{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1});
        } else {
          DrawBitmapObject(&ic, O, Target, x1, y1, x2, y2, penW);
        }
        break;
      case iekTEXT:
      case iekMEMO:
        ic.Pen()->SetLineJoin(0);
        setBrush();
        if (IsTextEditing() && TextEditIndex() == hobj) {
          // The in-place editor shows the text: only an outline one pixel outside the box.
          ic.Brush()->SetStyle(bsClear);
          ic.Rectangle(std::min(x1, x2) - 1, std::min(y1, y2) - 1, std::max(x1, x2) + 2, std::max(y1, y2) + 2);
          break;
        }
        if (O->Kind == iekTEXT) {
          DrawTextObject(&ic, O, x1, y1, x2, y2, zx, zy);
          break;
        }
        // A memo: its picture first when it has one (not in the alpha pass), then the text.
        if (O->MemoHasBitmap && !AlphaPass && Target != nullptr) {
          TIEBitmap* bmp = O->BitmapSlot >= 0 ? GetSlotBitmap(O->BitmapSlot) : nullptr;
          if (bmp != nullptr)
            bmp->DrawToBitmapEx(Target, nullptr, nullptr, std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1) + 1,
                                std::abs(y2 - y1) + 1, 0, 0, bmp->Width(), bmp->Height(), true, false, 255, rfNone, 0);
        }
        // VectDrawMemo works from a top-left corner and a size, so the corners are ordered here.
        DrawMemoObject(&ic, O, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), zx, zy);
        break;
      case iekRULER:
        DrawRuler(&ic, x1, y1, x2, y2, O->Font.get(), O->DrawnBounds, zx, zy, O->RulerType, O->PenWidth, O->PenColor,
                  O->RulerUnit, GetObjectLength(hobj));
        break;
      case iekANGLE:
        // An angle is drawn from its own AnglePoints and not from the mapped box, so DrawAngle
        // gets the mode and the factor to map them itself.
        DrawAngle(&ic, O->AnglePoints, O->Font.get(), O->DrawnBounds, zx, zy, Factor, ClientMode, O->PenWidth, O->PenColor);
        break;
      case iekPOLYLINE: {
        setBrush();
        ic.Pen()->SetLineJoin(2);
        const TIERect pb = O->PointsBounds;
        if (!O->Points.empty() && pb.Right > pb.Left - 1 && pb.Bottom > pb.Top - 1) {
          // Points keep their original coordinates and are stretched from PointsBounds to the
          // current box. With points from 0 to 50 and a box from 100 to 200 the scale is 2, so 25
          // lands on 150. A flat shape would divide by zero and uses scale 1.
          const double sx = pb.Right != pb.Left ? (double(O->X2) - O->X1) / (double(pb.Right) - pb.Left) : 1.0;
          const double sy = pb.Bottom != pb.Top ? (double(O->Y2) - O->Y1) / (double(pb.Bottom) - pb.Top) : 1.0;
          std::vector<POINT> pts(O->Points.size());
          O->DrawnPoints.resize(O->Points.size());
          for (size_t i = 0; i < O->Points.size(); ++i) {
            const int ix = VectDrawTrunc(O->X1 + std::nearbyint((double(O->Points[i].X) - pb.Left) * sx));
            const int iy = VectDrawTrunc(O->Y1 + std::nearbyint((double(O->Points[i].Y) - pb.Top) * sy));
            pts[i] = POINT{MapX(ix, ClientMode, K), MapY(iy, ClientMode, K)};
            VectDrawGrow(O->DrawnBounds, pts[i].x, pts[i].y);
          }
          if (O->Closed)
            ic.Polygon(pts.data(), static_cast<int>(pts.size()) - 1);
          else
            ic.Polyline(pts.data(), static_cast<int>(pts.size()) - 1);
          // Dividing by K brings the points back to unsupersampled pixels, the coordinates in
          // which DrawVertexMarks draws them.
          for (size_t i = 0; i < pts.size(); ++i)
            O->DrawnPoints[i] = TIEPoint{VectDrawTrunc(pts[i].x / K), VectDrawTrunc(pts[i].y / K)};
        }
        break;
      }
      case iekEXTENDED:
        setBrush();
        // The extension draws into the bitmap itself and gets a null Target in the alpha pass,
        // where AlphaPass is true.
        if (O->Extended) O->Extended->Draw(Target, TIERect{drect.left, drect.top, drect.right, drect.bottom}, zx, zy, AlphaPass);
        break;
      default:
        break;
    }
    ++FDrawnCount;
  }
  if (OnAfterDrawObject) OnAfterDrawObject(this, hobj, Dest, drect, AlphaPass, handled);
  VectDrawGrow(O->DrawnBounds, x1, y1);
  VectDrawGrow(O->DrawnBounds, x2, y2);
  return true;
}

// ---------------------------------------------------------------- compositing

void TImageryVect::PrepareWorkBitmap(int W, int H) {
  // Both bitmaps are kept and reused from object to object and are allocated again only when the
  // size or location changes. CompositeObject clears what it used, so no object leaves traces for
  // the next.
  if (!FWorkBitmap) FWorkBitmap = std::make_unique<TIEBitmap>();
  if (FWorkBitmap->Width() != W || FWorkBitmap->Height() != H || FWorkBitmap->Location() != ieTBitmap) {
    FWorkBitmap->SetLocation(ieTBitmap);
    FWorkBitmap->Allocate(W, H, ie24RGB);
  }
  if (!FWorkAlpha) FWorkAlpha = std::make_unique<TIEBitmap>();
  if (FWorkAlpha->Width() != W || FWorkAlpha->Height() != H || FWorkAlpha->Location() != ieTBitmap) {
    FWorkAlpha->SetLocation(ieTBitmap);
    FWorkAlpha->Allocate(W, H, ie8g);
    // With a grey palette the index of a pixel equals its grey level, so colours drawn on the
    // canvas are stored directly as alpha values.
    IESetGrayPalette(FWorkAlpha->GetTBitmap());
  }
}

// Draws the object twice, in its colours into the work bitmap and in grey into the alpha bitmap.
// The grey becomes the work bitmap's alpha channel, a shadow is added if wanted, and the affected
// rectangle is rendered onto Image, scaled down when K is 2.
void TImageryVect::CompositeObject(TIEVObject* O, int hobj, TIEBitmap* Image, bool ClientMode, double K, bool Antialias) {
  const int W = Image->Width(), H = Image->Height();
  const int WW = VectDrawTrunc(W * K), WH = VectDrawTrunc(H * K);
  PrepareWorkBitmap(WW, WH);
  TIEBitmap* work = FWorkBitmap.get();
  // The background takes the pen colour, so smoothed edge pixels blend with the object's own
  // colour and not with what the previous object left behind.
  if (K == 1 || Antialias) work->Fill(O->PenColor);
  // The highlight combines its colour with the pixels it finds in the target, so the image under
  // the box is copied in first.
  if (O->Highlight && K == 1) {
    int ax = std::min(O->X1, O->X2), ay = std::min(O->Y1, O->Y2), bx = std::max(O->X1, O->X2), by = std::max(O->Y1, O->Y2);
    ax = MapX(ax, ClientMode, 1);
    ay = MapY(ay, ClientMode, 1);
    bx = MapX(bx, ClientMode, 1);
    by = MapY(by, ClientMode, 1);
    ax = std::clamp(ax, 0, W - 1);
    bx = std::clamp(bx, 0, W - 1);
    ay = std::clamp(ay, 0, H - 1);
    by = std::clamp(by, 0, H - 1);
    if (bx >= ax && by >= ay) Image->CopyRectTo(work, ax, ay, ax, ay, bx - ax + 1, by - ay + 1);
  }
  // False means that the object is hidden or out of view, so there is nothing to blend.
  if (!DrawObject(*O, hobj, false, static_cast<int>(K), work, ClientMode, ClientMode, work->GetTBitmap())) return;
  // The alpha pass: the object drawn again in the grey level of its transparency.
  TIEBitmap* alpha = FWorkAlpha.get();
  alpha->Fill(0);
  // The colours are replaced in the object's own record and have to be restored after the pass, or
  // the object would stay grey.
  const TColor pc = O->PenColor, bc = O->BrushColor, lc = O->LabelBrushColor, mc = O->MemoBorderColor;
  // The same level goes into all three channels: transparency 128 gives 0x808080.
  const TColor grey = static_cast<TColor>(std::clamp(O->Transparency, 0, 255) * 0x010101);
  O->PenColor = O->BrushColor = O->LabelBrushColor = O->MemoBorderColor = grey;
  // The alpha pass resets and refills DrawnBounds and DrawnMargin, so the values of the colour
  // pass are saved and put back.
  const TIERect bounds = O->DrawnBounds;
  const int margin = O->DrawnMargin;
  const int savedTransparency = O->Transparency;
  // The grey already carries the transparency. Drawing it with a half transparent pen as well
  // would apply it twice: 128 over black would come out near 64.
  O->Transparency = 255;
  DrawObject(*O, hobj, true, static_cast<int>(K), nullptr, ClientMode, ClientMode, alpha->GetTBitmap());
  O->Transparency = savedTransparency;
  O->PenColor = pc;
  O->BrushColor = bc;
  O->LabelBrushColor = lc;
  O->MemoBorderColor = mc;
  O->DrawnBounds = bounds;
  O->DrawnMargin = margin;
  if (O->Kind == iekBITMAP && O->BitmapSlot >= 0 && GetSlotBitmap(O->BitmapSlot) != nullptr) {
    // The picture's own alpha reaches the alpha channel: draw it once more, through its alpha,
    // into the alpha bitmap's grey levels (the frame keeps the level drawn above).
    TIEBitmap* bmp = GetSlotBitmap(O->BitmapSlot);
    if (bmp->HasAlphaChannel()) {
      int x1 = std::min(MapX(O->X1, ClientMode, K), MapX(O->X2, ClientMode, K));
      int y1 = std::min(MapY(O->Y1, ClientMode, K), MapY(O->Y2, ClientMode, K));
      int x2 = std::max(MapX(O->X1, ClientMode, K), MapX(O->X2, ClientMode, K));
      int y2 = std::max(MapY(O->Y1, ClientMode, K), MapY(O->Y2, ClientMode, K));
      if (O->BitmapBorder) {
        x1 += O->DrawnMargin;
        y1 += O->DrawnMargin;
        x2 -= O->DrawnMargin;
        y2 -= O->DrawnMargin;
      }
      TIEBitmap* src = bmp->GetAlphaChannel();
      const int dw = x2 - x1 + 1, dh = y2 - y1 + 1;
      for (int y = std::max(y1, 0); y <= std::min(y2, WH - 1) && dw > 0 && dh > 0; ++y) {
        uint8_t* row = alpha->Scanline(y);
        // Takes the nearest source row, in 64 bits so that the product cannot overflow. A picture
        // 50 rows high drawn 100 high uses source row 15 for its row 30.
        const int sy = std::min(bmp->Height() - 1, static_cast<int>((int64_t(y - y1) * bmp->Height()) / dh));
        const uint8_t* srow = src->Scanline(sy);
        for (int x = std::max(x1, 0); x <= std::min(x2, WW - 1); ++x) {
          const int sx = std::min(bmp->Width() - 1, static_cast<int>((int64_t(x - x1) * bmp->Width()) / dw));
          // Multiplies the two transparencies: an object level of 128 and a picture alpha of 128
          // give 128 * 128 / 255 = 64.
          row[x] = static_cast<uint8_t>(row[x] * srow[sx] / 255);
        }
      }
    }
  }
  // The affected rectangle.
  int rx1 = bounds.Left - margin, ry1 = bounds.Top - margin, rx2 = bounds.Right + margin, ry2 = bounds.Bottom + margin;
  if (K != 1) {
    // Two supersampled pixels, which is one image pixel, are trimmed from every side.
    rx1 += 2;
    ry1 += 2;
    rx2 -= 2;
    ry2 -= 2;
  }
  // Clamping keeps the copies inside the bitmaps. It may leave a strip at the edge for an object
  // that lies outside, where the alpha is still 0.
  rx1 = std::clamp(rx1, 0, WW - 1);
  ry1 = std::clamp(ry1, 0, WH - 1);
  rx2 = std::clamp(rx2, 0, WW - 1);
  ry2 = std::clamp(ry2, 0, WH - 1);
  if (rx2 < rx1 || ry2 < ry1) return;
  // The alpha bitmap becomes the work bitmap's alpha channel for the render.
  const bool fresh = !work->HasAlphaChannel();
  TIEBitmap* ch = work->GetAlphaChannel();
  // A new channel is cleared once over its whole area. After that each object clears the rectangle
  // it used, so the channel is empty whenever this function starts.
  if (fresh) ch->Fill(0);
  alpha->CopyRectTo(ch, rx1, ry1, rx1, ry1, rx2 - rx1 + 1, ry2 - ry1 + 1);
  // The channel now holds partial values, so it must not be treated as fully opaque.
  ch->Full = false;
  if (O->SoftShadow.Enabled) {
    const TIEVSoftShadow* s = &O->SoftShadow;
    // Red goes into the high byte here, the reverse of a TColor.
    const int32_t colour = (s->ShadowColor.r << 16) | (s->ShadowColor.g << 8) | s->ShadowColor.b;
    const int reach = IEAddSoftShadowRect(work, rx1, ry1, rx2, ry2, s->Radius, s->OffsetX, s->OffsetY, s->Intensity, colour);
    // The shadow spreads beyond the object, so the rectangle grows by its reach, twice as far to
    // the right and bottom. Otherwise the render would cut the shadow off.
    rx2 = std::min(rx2 + 2 * reach, WW - 1);
    ry2 = std::min(ry2 + 2 * reach, WH - 1);
    rx1 = std::max(rx1 - reach, 0);
    ry1 = std::max(ry1 - reach, 0);
  }
  // Back from work pixels to image pixels: with K = 2, columns 41 to 80 become 20 to 40.
  const int dx1 = VectDrawTrunc(rx1 / K), dy1 = VectDrawTrunc(ry1 / K);
  const int dx2 = VectDrawTrunc(rx2 / K), dy2 = VectDrawTrunc(ry2 / K);
  work->DrawToBitmapEx(Image, nullptr, nullptr, dx1, dy1, dx2 - dx1 + 1, dy2 - dy1 + 1, rx1, ry1, rx2 - rx1 + 1,
                       ry2 - ry1 + 1, true, false, 255, K != 1 ? rfFastLinear : rfNone, 0);
  // Clear the part of the alpha channel used, so that the next object starts transparent.
  ch->FillRect(rx1, ry1, rx2, ry2, 0);
}

// Draws one object or all of them. For hobj, -3 means every object in drawing order, -2 the last
// one in the list, and other values name the object itself.
void TImageryVect::DrawObjectsToBitmap(TIEBitmap* Image, bool ImageMode, int hobj, bool Antialias, TBitmap* Dest) {
  if (DrawingSuspended || Image == nullptr || Dest == nullptr) return;
  const bool clientMode = !ImageMode;
  // Drawing at double size and scaling down replaces GDI+ smoothing when GDI+ is not usable. Fast
  // mode skips it.
  const bool supersample = FDrawAntialiased && !IEGdiPlusUsable() && ObjectsCount() > 0 && !FFastMode;
  const double K = supersample && Antialias ? 2.0 : 1.0;
  auto one = [&](int h) {
    if (DrawingSuspended) return;
    TIEVObject* o = GetObjectRecord(h);
    if (o == nullptr) return;
    const bool shadow = o->SoftShadow.Enabled;
    // Direct drawing is enough when pen, brush or picture can apply the transparency themselves.
    // Text goes through plain canvas calls, so a text or memo that is not opaque has to be
    // composited, as do shadows and highlights.
    const bool direct = FFastMode || (!supersample && !shadow && !o->Highlight &&
                                       (o->Transparency > 254 || (o->Kind != iekTEXT && o->Kind != iekMEMO)));
    if (direct)
      DrawObject(*o, h, false, 1, Image, clientMode, clientMode, Dest);
    else
      // A highlight multiplies the image's own pixels, which only exist at full size.
      CompositeObject(o, h, Image, clientMode, o->Highlight ? 1.0 : K, Antialias);
  };
  if (hobj != -3) {
    one(hobj == -2 ? ObjectsCount() - 1 : hobj);
    return;
  }
  // Later objects cover earlier ones, so this order decides which object ends up on top.
  for (int i = 0; i < ObjectsCount(); ++i) one(GetObjectAtDrawingOrder(i));
}

bool TImageryVect::CopyObjectsToBitmap(TIEBitmap* Bitmap, bool Antialias, int hobj) {
  if (Bitmap == nullptr || Bitmap->IsEmpty()) return false;
  // Both flags are members that the drawing code reads, so they are changed for this call and
  // restored below. Clearing FFastMode gives full quality even if a button is held down.
  const bool savedSuper = FDrawAntialiased, savedFast = FFastMode;
  if (Antialias) FDrawAntialiased = true;
  FFastMode = false;
  // A 24-bit image that already has a canvas is drawn on directly. Others go through a 24-bit copy
  // that is converted back afterwards.
  if (Bitmap->PixelFormat() == ie24RGB && Bitmap->Location() == ieTBitmap) {
    DrawObjectsToBitmap(Bitmap, true, hobj, Antialias, Bitmap->GetTBitmap());
  } else {
    TIEBitmap work;
    work.Assign(Bitmap);
    work.RemoveAlphaChannel(false);
    if (work.PixelFormat() != ie24RGB) work.SetPixelFormat(ie24RGB);
    work.SetLocation(ieTBitmap);
    DrawObjectsToBitmap(&work, true, hobj, Antialias, work.GetTBitmap());
    const TIEPixelFormat pf = Bitmap->PixelFormat();
    // The alpha channel is taken off before the pixels are replaced and attached again afterwards,
    // so that burning objects in does not change the image's transparency.
    TIEBitmap* alpha = Bitmap->HasAlphaChannel() ? Bitmap->DetachAlphaChannel() : nullptr;
    if (pf != ie24RGB) work.SetPixelFormat(pf);
    work.SetLocation(ieMemory);
    Bitmap->CopyImageFrom(&work);
    if (alpha != nullptr) Bitmap->AttachAlphaChannel(alpha);
  }
  FDrawAntialiased = savedSuper;
  FFastMode = savedFast;
  return true;
}

void TImageryVect::CopyObjectsToImage(bool Antialias) {
  // The objects stay in the view after they have been burned in; nothing here removes them.
  CopyObjectsToBitmap(GetIEBitmap(), Antialias, -3);
  Update();
  ImageChange();
}

void TImageryVect::SetDrawAntialiased(bool Value) {
  FDrawAntialiased = Value;
  Update();
}

// ---------------------------------------------------------------- grips

void TImageryVect::DrawGrip(int x, int y, int Type) {
  // PaintToBitmap sets FGripCanvas so that grips land in the back buffer. Otherwise they are drawn
  // straight on the view.
  TCanvas* C = FGripCanvas != nullptr ? FGripCanvas : Canvas();
  TPicture* pic = ObjGripImage();
  // A custom grip picture replaces every shape, including the centre diamond, and is centred on
  // the point.
  if (pic != nullptr && pic->Graphic() != nullptr && !pic->Graphic()->Empty()) {
    C->Draw(x - pic->Width() / 2, y - pic->Height() / 2, pic->Graphic());
    return;
  }
  TIECanvas ic(C);
  ic.Pen()->SetColor(GripPen()->Color());
  ic.Pen()->SetStyle(GripPen()->Style());
  ic.Pen()->SetMode(GripPen()->Mode());
  // Type 1 is the centre grip, drawn as a diamond with a thin pen; Type 0 is a grip on a corner,
  // side or end.
  ic.Pen()->SetWidth(static_cast<float>(Type == 1 ? 1 : GripPen()->Width()));
  ic.Pen()->SetTransparency(180);
  ic.Brush()->SetColor(GripBrush()->Color());
  ic.Brush()->SetStyle(GripBrush()->Style());
  ic.Brush()->SetTransparency(180);
  const int s = GripSize;
  if (Type == 1) {
    const POINT d[4] = {{x, y - s}, {x + s, y}, {x, y + s}, {x - s, y}};
    ic.Polygon(d, 3);
  } else if (GripShape == 0) {
    ic.Rectangle(x - s, y - s, x + s, y + s);
  } else {
    ic.Ellipse(x - s, y - s, x + s, y + s);
  }
}

void TImageryVect::DrawObjectGrips(TIEVObject& Obj) {
  TIEVObject* O = &Obj;
  // Objects without bit 1 in Style show no grips, even when selected.
  if (!(O->Style & 1)) return;
  auto sx = [&](int x) { return BitmapToScreenX(x); };
  auto sy = [&](int y) { return BitmapToScreenY(y); };
  const int bx1 = std::min(sx(O->X1), sx(O->X2)), bx2 = std::max(sx(O->X1), sx(O->X2));
  const int by1 = std::min(sy(O->Y1), sy(O->Y2)), by2 = std::max(sy(O->Y1), sy(O->Y2));
  if (bx2 + GripSize < 0 || by2 + GripSize < 0 || bx1 - GripSize > ClientWidth() || by1 - GripSize > ClientHeight())
    return;
  if (O->Kind == iekANGLE) {
    // Points of an angle that is still being created are skipped.
    for (const TIEPoint& p : O->AnglePoints)
      if (p.X != kVectDrawNoPoint) DrawGrip(sx(p.X), sy(p.Y), 0);
  } else {
    DrawGrip(sx(O->X1), sy(O->Y1), 0);
    DrawGrip(sx(O->X2), sy(O->Y2), 0);
    // Lines, rulers and labelled lines keep just their two end grips. Other kinds get all four
    // corners and the middles of the four sides.
    if (O->Kind != iekLINE && O->Kind != iekRULER && O->Kind != iekLINELABEL) {
      const int mx = (sx(O->X1) + sx(O->X2)) / 2, my = (sy(O->Y1) + sy(O->Y2)) / 2;
      DrawGrip(sx(O->X2), sy(O->Y1), 0);
      DrawGrip(sx(O->X1), sy(O->Y2), 0);
      DrawGrip(sx(O->X1), my, 0);
      DrawGrip(sx(O->X2), my, 0);
      DrawGrip(mx, sy(O->Y1), 0);
      DrawGrip(mx, sy(O->Y2), 0);
    }
  }
  if (CenterGripMove) DrawGrip((bx1 + bx2) / 2, (by1 + by2) / 2, 1);
}

void TImageryVect::DrawSelectionGrips() {
  for (int i = 0; i < SelectedObjectsCount(); ++i) {
    TIEVObject* o = GetObjectRecord(GetSelectedObject(i));
    if (o != nullptr) DrawObjectGrips(*o);
  }
}

void TImageryVect::DrawVertexMarks() {
  TCanvas* C = FGripCanvas != nullptr ? FGripCanvas : Canvas();
  // Vertex marks appear only while a single polyline is selected. They use DrawnPoints, so the
  // polyline must have been drawn beforehand.
  if (SelectedObjectsCount() != 1) return;
  TIEVObject* o = GetObjectRecord(GetSelectedObject(0));
  if (o == nullptr || o->Kind != iekPOLYLINE) return;
  TIECanvas ic(C);
  ic.Pen()->SetColor(0);
  ic.Brush()->SetColor(0x0000FF);
  ic.Brush()->SetStyle(bsSolid);
  for (const TIEPoint& p : o->DrawnPoints) ic.Ellipse(p.X - 3, p.Y - 3, p.X + 4, p.Y + 4);
}

// ---------------------------------------------------------------- rubber bands and previews

void TImageryVect::DrawRubberLine() {
  if (!HandleAllocated()) return;
  TCanvas* c = Canvas();
  // pmNot inverts the pixels below, so drawing the same line a second time removes it. Callers
  // have to erase with the old coordinates before they change FRubberX1 to FRubberY2. The pen mode
  // goes back to pmCopy for later drawing.
  c->Pen()->SetMode(pmNot);
  c->Pen()->SetWidth(1);
  c->Pen()->SetStyle(psSolid);
  c->MoveTo(FRubberX1, FRubberY1);
  c->LineTo(FRubberX2, FRubberY2);
  c->Pen()->SetMode(pmCopy);
}

void TImageryVect::DrawRubberBox() {
  if (!HandleAllocated()) return;
  TCanvas* c = Canvas();
  c->Pen()->SetMode(pmNot);
  c->Pen()->SetWidth(1);
  c->Pen()->SetStyle(psSolid);
  const int x1 = std::min(FRubberX1, FRubberX2), x2 = std::max(FRubberX1, FRubberX2);
  const int y1 = std::min(FRubberY1, FRubberY2), y2 = std::max(FRubberY1, FRubberY2);
  // Five points close the outline without touching the inside, which a filled rectangle would
  // paint over.
  c->Polyline({POINT{x1, y1}, POINT{x2, y1}, POINT{x2, y2}, POINT{x1, y2}, POINT{x1, y1}});
  c->Pen()->SetMode(pmCopy);
}

void TImageryVect::DrawRubberEllipse() {
  if (!HandleAllocated()) return;
  TCanvas* c = Canvas();
  c->Pen()->SetMode(pmNot);
  c->Pen()->SetWidth(1);
  c->Pen()->SetStyle(psSolid);
  // The clear brush leaves the inside of the ellipse unpainted, so a second call can restore the
  // picture.
  c->Brush()->SetStyle(bsClear);
  const int x1 = std::min(FRubberX1, FRubberX2), x2 = std::max(FRubberX1, FRubberX2);
  const int y1 = std::min(FRubberY1, FRubberY2), y2 = std::max(FRubberY1, FRubberY2);
  c->Ellipse(x1, y1, x2 + 1, y2 + 1);
  c->Pen()->SetMode(pmCopy);
}

void TImageryVect::DrawNewLineObject() {
  if (!HandleAllocated()) return;
  TIEVObject* t = GetObjectRecord(-1);
  TIECanvas ic(Canvas(), false, false);
  // DrawRuler needs bounds to extend, but the preview has no use for them and drops them. The
  // length passed is -1 because the ruler being drawn has no object to measure yet.
  TIERect b{0, 0, 0, 0};
  DrawRuler(&ic, FRubberX1, FRubberY1, FRubberX2, FRubberY2, t->Font.get(), b, ZoomX() / 100.0, ZoomY() / 100.0, t->RulerType,
            t->PenWidth, t->PenColor, t->RulerUnit, -1);
}

void TImageryVect::DrawNewThreePointObject() {
  if (!HandleAllocated() || FNewAngle < 0) return;
  TIEVObject* o = GetObjectRecord(FNewAngle);
  // The points are copied so that the preview does not alter the angle being created.
  TIEPoint pts[3] = {o->AnglePoints[0], o->AnglePoints[1], o->AnglePoints[2]};
  for (TIEPoint& p : pts)
    if (p.X == kVectDrawNoPoint) {
      // The first point not yet placed follows the mouse and the loop ends there. A later unplaced
      // point keeps its marker for DrawAngle.
      p = TIEPoint{ScreenToBitmapX(FRubberX2), ScreenToBitmapY(FRubberY2)};
      break;
    }
  TIECanvas ic(Canvas(), false, false);
  TIERect b{0, 0, 0, 0};
  DrawAngle(&ic, pts, o->Font.get(), b, ZoomX() / 100.0, ZoomY() / 100.0, 1, true, o->PenWidth, o->PenColor);
}

// ---------------------------------------------------------------- paint

void TImageryVect::Paint() {
  // Painting while the primary button is down switches to fast mode. The timer is started once and
  // ends the mode after the button is released.
  if (IEIsPrimaryButtonDown() && AllowFastPaint && !FFastTimerRunning && !FFastMode) {
    FFastMode = true;
    FFastTimerRunning = true;
    if (FFastPaintTimer != nullptr) FFastPaintTimer->SetEnabled(true);
  }
  TImageryView::Paint();
  if (FMeasureHintOn) ShowMeasureHint(-1000000, -1000000);
}

void TImageryVect::FastPaintTimerTick(TObject*) {
  // The timer keeps ticking until the button is up, so the quality does not change in the middle
  // of a drag.
  if (IEIsPrimaryButtonDown()) return;
  FFastTimerRunning = false;
  if (FFastPaintTimer != nullptr) FFastPaintTimer->SetEnabled(false);
  // Cleared before Update, so that the repaint it asks for is done in full quality.
  FFastMode = false;
  Update();
}

void TImageryVect::PaintToBitmap(TIEBitmap* Dest, TIERenderTables* Rows, const TIERect* Clip, bool Background,
                                 bool Decorations) {
  // The base class paints the image first, because the objects blend with the pixels already in
  // Dest.
  TImageryView::PaintToBitmap(Dest, Rows, Clip, Background, Decorations);
  if (HideObjectsInPaint || ObjectsCount() == 0) return;
  // Objects are drawn through a canvas, which a bitmap in another location does not offer here;
  // then only the base painting remains.
  TBitmap* tb = Dest->Location() == ieTBitmap ? Dest->GetTBitmap() : nullptr;
  if (tb == nullptr) return;
  FDrawnCount = 0;
  DrawObjectsToBitmap(Dest, false, -3, ObjAntialias(), tb);
  // Grips are drawn after all the objects so that none covers them. The canvas belongs to Dest, so
  // the pointer is cleared again before this method returns.
  FGripCanvas = tb->Canvas();
  DrawSelectionGrips();
  if (MouseInteractVt().Contains(mivEditVertices)) DrawVertexMarks();
  FGripCanvas = nullptr;
}
