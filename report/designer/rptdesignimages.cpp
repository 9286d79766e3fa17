// Simple line pictures for the designer's image lists. Each index has a picture that shows
// what its command does well enough to tell the buttons apart.
#include "report/designer/rptdesignimages.h"

#include "platform/vcl/controls.h"
#include "platform/vcl/graphics.h"
#include "report/core/rptres.h"
#include "report/core/rptutils.h"

namespace {

// Number of button pictures in the strip, so indexes run from 0 to 99. A case of 100 or more in
// ButtonPicture would not be drawn until this is raised, and kObjectCount limits ObjectPicture in
// the same way.
constexpr int kButtonCount = 100;
constexpr int kObjectCount = 64;
// Background of both strips, painted before any picture. A shape filled with it ends up the same
// colour as the untouched part of its cell.
constexpr TColor kKey = TColor(0x00FF00FF);

// Draws in coordinates local to one cell. Only x is shifted, because a strip is a single row of
// cells and y is the same in all of them. Nothing clips to the cell, so a coordinate beyond its
// width would paint into the neighbouring picture.
struct Painter {
  TCanvas* C;
  int X;  // left of the cell
  void Pen(TColor Color) { C->Pen()->SetColor(Color); }
  // The end point itself is not painted, as usual with LineTo: Line(2, 1, 2, 15) covers rows 1 to
  // 14. To join two lines, start the second where the first one ended.
  void Line(int x0, int y0, int x1, int y1, TColor Color = clBlack) {
    Pen(Color);
    C->MoveTo(X + x0, y0);
    C->LineTo(X + x1, y1);
  }
  // Right and bottom are exclusive and the edge lies inside the box, so Box(3, 1, 13, 15) covers
  // columns 3 to 12 and rows 1 to 14. The pen and brush colours stay set afterwards for shapes
  // drawn directly on the canvas.
  void Box(int l, int t, int r, int b, TColor Fill, TColor Edge = clBlack) {
    C->Brush()->SetColor(Fill);
    Pen(Edge);
    C->Rectangle(X + l, t, X + r, b);
  }
  // Has no outline and leaves the pen alone. Right and bottom are exclusive, so Fill(k, 2, k + 1,
  // 3) is a single pixel.
  void Fill(int l, int t, int r, int b, TColor Fill) {
    C->Brush()->SetColor(Fill);
    C->FillRect(RECT{X + l, t, X + r, b});
  }
  void Page() { Box(3, 1, 13, 15, clWhite); }
};

// Align pictures: two bars and a guide line.
void AlignPicture(Painter& p, int Kind) {
  const TColor bar = TColor(0x00A05000);
  switch (Kind) {
    case 0:  // lefts
      // The guide takes column 2 and the bars begin at column 3, so they touch it without covering
      // it.
      p.Line(2, 1, 2, 15);
      p.Fill(3, 3, 12, 7, bar);
      p.Fill(3, 9, 9, 13, bar);
      break;
    case 1:  // horizontal centres
      // The guide is drawn first and the bars cover it, leaving it visible above, between and
      // below them. Both bars are centred on x = 8: (3 + 13) / 2 and (5 + 11) / 2.
      p.Line(8, 1, 8, 15);
      p.Fill(3, 3, 13, 7, bar);
      p.Fill(5, 9, 11, 13, bar);
      break;
    case 2:  // rights
      // The bars end at the exclusive edge 13, so their last column is 12 and they just touch the
      // guide in column 13.
      p.Line(13, 1, 13, 15);
      p.Fill(4, 3, 13, 7, bar);
      p.Fill(7, 9, 13, 13, bar);
      break;
    case 3:  // tops
      p.Line(1, 2, 15, 2);
      p.Fill(3, 3, 7, 12, bar);
      p.Fill(9, 3, 13, 9, bar);
      break;
    case 4:  // vertical centres
      p.Line(1, 8, 15, 8);
      p.Fill(3, 3, 7, 13, bar);
      p.Fill(9, 5, 13, 11, bar);
      break;
    case 5:  // bottoms
      p.Line(1, 13, 15, 13);
      p.Fill(3, 4, 7, 13, bar);
      p.Fill(9, 7, 13, 13, bar);
      break;
    case 6:  // space horizontally
      // Bars and gaps are all 3 pixels wide. The last bar ends at the exclusive edge 16, which is
      // the last column of the cell and must not be passed.
      p.Fill(1, 4, 4, 12, bar);
      p.Fill(7, 4, 10, 12, bar);
      p.Fill(13, 4, 16, 12, bar);
      break;
    case 7:  // space vertically
      p.Fill(4, 1, 12, 4, bar);
      p.Fill(4, 7, 12, 10, bar);
      p.Fill(4, 13, 12, 16, bar);
      break;
    case 8:  // centre horizontally in the band
      p.Line(1, 2, 1, 14);
      p.Line(14, 2, 14, 14);
      p.Fill(5, 5, 11, 11, bar);
      break;
    case 9:  // centre vertically in the band
      p.Line(2, 1, 14, 1);
      p.Line(2, 14, 14, 14);
      p.Fill(5, 5, 11, 11, bar);
      break;
    case 10:  // same width
      p.Fill(3, 3, 13, 6, bar);
      p.Fill(3, 10, 13, 13, bar);
      p.Line(2, 8, 14, 8);
      break;
    default:  // same height
      p.Fill(3, 3, 6, 13, bar);
      p.Fill(10, 3, 13, 13, bar);
      p.Line(8, 2, 8, 14);
      break;
  }
}

// A letter drawn in a bold face, for the text format buttons.
void Letter(Painter& p, const char* Text, TFontStyles Style, TColor Color = clBlack) {
  TFont* f = p.C->Font();
  // A negative height asks for the character height without the internal leading, here 13 pixels,
  // which lets the letter fit a 16-pixel cell.
  f->SetName("Arial");
  f->SetHeight(-13);
  f->SetStyle(Style);
  f->SetColor(Color);
  // The clear brush keeps TextOut from painting a background box behind the letter. It is set back
  // to solid below because Box and Fill set only the brush colour and rely on a solid style.
  p.C->Brush()->SetStyle(bsClear);
  p.C->TextOut(p.X + 3, 1, Text);
  p.C->Brush()->SetStyle(bsSolid);
}

// Text lines aligned left (0), centred (1), right (2) or to both edges (3).
void TextLines(Painter& p, int Kind) {
  for (int k = 0; k < 4; ++k) {
    const int y = 3 + k * 3;
    // Odd lines are 8 long and even ones 12, which makes the alignment visible; kind 3 keeps all
    // four at 12. For k = 1 the line starts at 2 when left aligned, at 8 - 4 = 4 when centred and
    // at 14 - 8 = 6 when right aligned.
    const int len = (Kind == 3 || k % 2 == 0) ? 12 : 8;
    const int x = Kind == 0 || Kind == 3 ? 2 : Kind == 1 ? 8 - len / 2 : 14 - len;
    p.Line(x, y, x + len, y);
  }
}

// A square of dotted sides with the sides of Mask drawn solid (1 top, 2 bottom, 4 left, 8 right).
void FrameSides(Painter& p, int Mask) {
  // The dots fall on the even positions 2 to 12 of each side. They come first so that the solid
  // sides below can cover them.
  for (int k = 2; k <= 13; k += 2) {
    p.Fill(k, 2, k + 1, 3, clGray);
    p.Fill(k, 13, k + 1, 14, clGray);
    p.Fill(2, k, 3, k + 1, clGray);
    p.Fill(13, k, 14, k + 1, clGray);
  }
  // The bits combine: mask 15 draws all four sides, and mask 0 leaves only the dots.
  if (Mask & 1) p.Line(2, 2, 14, 2);
  if (Mask & 2) p.Line(2, 13, 14, 13);
  if (Mask & 4) p.Line(2, 2, 2, 14);
  if (Mask & 8) p.Line(13, 2, 13, 14);
}

// Draws button i into the cell p points at. The case numbers are the image indexes that commands
// refer to, so renumbering one changes the picture of whatever uses that index. The cases are
// grouped by subject, not sorted.
void ButtonPicture(Painter& p, int i) {
  switch (i) {
    case 0: p.Page(); break;                                          // new
    case 1: p.Box(1, 4, 15, 14, TColor(0x0000C0FF)); break;           // open
    case 2:                                                           // save
      p.Box(2, 2, 14, 14, TColor(0x00804000));
      p.Box(4, 2, 12, 7, clWhite);
      break;
    case 3:  // preview
      p.Page();
      p.Box(6, 6, 12, 12, clWhite, TColor(0x00800000));
      break;
    case 5:  // cut
      p.Line(4, 2, 11, 12);
      p.Line(11, 2, 4, 12);
      p.Box(2, 11, 6, 15, clWhite);
      p.Box(9, 11, 13, 15, clWhite);
      break;
    case 6:  // copy
      p.Box(2, 2, 10, 11, clWhite);
      p.Box(6, 5, 14, 14, clWhite);
      break;
    case 7:  // paste
      p.Box(2, 3, 12, 15, TColor(0x0000A0C0));
      p.Box(6, 6, 14, 14, clWhite);
      break;
    case 8:  // new page
    case 9:  // new dialog
      p.Page();
      p.Line(6, 8, 11, 8, i == 8 ? clBlack : TColor(0x00008000));
      p.Line(8, 6, 8, 11, i == 8 ? clBlack : TColor(0x00008000));
      break;
    case 10:  // page settings
      p.Page();
      p.Line(5, 5, 11, 5);
      p.Line(5, 8, 11, 8);
      break;
    case 12:  // delete page
      p.Page();
      p.Line(5, 5, 12, 12, clRed);
      p.Line(11, 5, 4, 12, clRed);
      break;
    case 14:  // bring to front
    case 15:  // send to back
      // The second box overlaps the first, so the one drawn last looks nearer. The blue square is
      // the object being moved: drawn last for 14, first for 15.
      p.Box(2, 2, 10, 10, i == 14 ? clWhite : TColor(0x00A05000));
      p.Box(6, 6, 14, 14, i == 14 ? TColor(0x00A05000) : clWhite);
      break;
    case 22:  // grid
      for (int k = 2; k < 16; k += 4) {
        p.Line(k, 1, k, 15, clGray);
        p.Line(1, k, 15, k, clGray);
      }
      break;
    case 23:  // align to grid
      // Dots stand 4 pixels apart at 2, 6, 10 and 14. The square covers 6 to 10, so its corners
      // sit exactly on grid points.
      for (int k = 2; k < 16; k += 4)
        for (int j = 2; j < 16; j += 4) p.Fill(k, j, k + 1, j + 1, clBlack);
      p.Box(6, 6, 11, 11, TColor(0x00A05000));
      break;
    case 25:  // undo
    case 26:  // redo
      p.Line(3, 8, 13, 8, TColor(0x00800000));
      // The shaft is shared; only the head differs, at the left end (x = 3) for undo and at the
      // right end (x = 13) for redo.
      if (i == 25) {
        p.Line(3, 8, 7, 4, TColor(0x00800000));
        p.Line(3, 8, 7, 12, TColor(0x00800000));
      } else {
        p.Line(13, 8, 9, 4, TColor(0x00800000));
        p.Line(13, 8, 9, 12, TColor(0x00800000));
      }
      break;
    case 27:  // group
    case 28:  // ungroup
      p.Box(2, 2, 8, 8, clWhite);
      p.Box(8, 8, 14, 14, clWhite);
      if (i == 27) p.Box(1, 1, 15, 15, kKey, TColor(0x00800000));
      break;
    case 11:  // take the format sample: a brush
      p.Box(3, 2, 13, 7, TColor(0x0000C0FF));
      p.Line(8, 7, 8, 14, TColor(0x00404040));
      p.Line(9, 7, 9, 14, TColor(0x00404040));
      break;
    case 13:  // fit to grid
      for (int k = 2; k < 16; k += 4)
        for (int j = 2; j < 16; j += 4) p.Fill(k, j, k + 1, j + 1, clBlack);
      p.Box(2, 2, 11, 11, kKey, TColor(0x00A05000));
      break;
    case 16: Letter(p, "B", TFontStyles{fsBold}); break;
    case 17: Letter(p, "I", TFontStyles{fsItalic}); break;
    case 18: Letter(p, "U", TFontStyles{fsUnderline}); break;
    case 19:  // font colour
      Letter(p, "A", TFontStyles{fsBold});
      // Painted after the letter, so the colour bar covers whatever part of the glyph reaches row
      // 13.
      p.Fill(2, 13, 14, 16, clRed);
      break;
    case 20:  // highlight
      Letter(p, "A", TFontStyles{fsBold}, TColor(0x000000C0));
      p.Fill(11, 2, 15, 6, TColor(0x0000FFFF));
      break;
    case 21:  // rotation
      Letter(p, "A", TFontStyles{});
      p.Line(12, 13, 14, 3, TColor(0x00800000));
      p.Line(14, 3, 11, 5, TColor(0x00800000));
      break;
    case 24: Letter(p, "F", TFontStyles{fsBold}, TColor(0x00800000)); break;
    case 29: TextLines(p, 0); break;
    case 30: TextLines(p, 1); break;
    case 31: TextLines(p, 2); break;
    case 32: TextLines(p, 3); break;
    case 33: case 34: case 35: {  // vertical alignment: a bar at the top, middle or bottom
      p.Box(2, 1, 14, 15, clWhite, clGray);
      // The page covers rows 1 to 14 and the bar is 2 rows high, so the middle one at rows 7 and 8
      // is exactly centred.
      const int y = i == 33 ? 3 : i == 34 ? 7 : 11;
      p.Fill(4, y, 12, y + 2, clBlack);
      break;
    }
    case 36: FrameSides(p, 1); break;
    case 37: FrameSides(p, 2); break;
    case 38: FrameSides(p, 4); break;
    case 39: FrameSides(p, 8); break;
    case 40: FrameSides(p, 15); break;
    case 55: FrameSides(p, 0); break;
    case 56:  // shadow
      // The grey square must come first: the white box then covers all of it but a 3-pixel strip
      // at the right and bottom, which reads as a shadow.
      p.Fill(5, 5, 15, 15, clGray);
      p.Box(2, 2, 12, 12, clWhite);
      break;
    case 57:  // fill colour
      p.Box(3, 3, 13, 10, TColor(0x0000C0FF));
      p.Fill(2, 12, 14, 15, TColor(0x0000C0FF));
      break;
    case 58:  // frame colour
      p.Box(2, 2, 14, 11, clWhite, clRed);
      p.Fill(2, 12, 14, 15, clRed);
      break;
    case 59:  // frame style
      p.Line(2, 3, 14, 3);
      // Three line styles from top to bottom: solid, dashes of 2 pixels repeated every 4, and
      // single pixels repeated every 2.
      for (int k = 2; k < 14; k += 4) p.Line(k, 8, k + 2, 8);
      for (int k = 2; k < 14; k += 2) p.Fill(k, 12, k + 1, 13, clBlack);
      break;
    // Button indexes and picture kinds follow different orders: 41, 42 and 45 are lefts, centres
    // and rights (0, 1, 2), while 43 and 44 are kinds 8 and 6. A renumbered kind in AlignPicture
    // has to be changed here as well.
    case 41: AlignPicture(p, 0); break;
    case 42: AlignPicture(p, 1); break;
    case 45: AlignPicture(p, 2); break;
    case 46: AlignPicture(p, 3); break;
    case 47: AlignPicture(p, 4); break;
    case 50: AlignPicture(p, 5); break;
    case 44: AlignPicture(p, 6); break;
    case 49: AlignPicture(p, 7); break;
    case 43: AlignPicture(p, 8); break;
    case 48: AlignPicture(p, 9); break;
    case 83: AlignPicture(p, 10); break;
    case 84: AlignPicture(p, 11); break;
    case 51:  // delete
      p.Line(3, 3, 13, 13, clRed);
      p.Line(13, 3, 3, 13, clRed);
      break;
    case 52:  // variables
      p.Box(2, 3, 14, 13, clWhite);
      p.Line(4, 6, 12, 6);
      p.Line(4, 9, 10, 9);
      break;
    case 53:  // dataset
      p.Box(3, 2, 13, 14, TColor(0x0080C0FF));
      p.Line(3, 6, 13, 6);
      p.Line(3, 10, 13, 10);
      break;
    case 54:  // field
      p.Box(3, 5, 13, 11, TColor(0x00C0FFC0));
      break;
    case 62:  // position
      p.Line(2, 8, 14, 8);
      p.Line(8, 2, 8, 14);
      break;
    case 63:  // size
      p.Box(3, 3, 13, 13, clWhite);
      p.Line(5, 11, 11, 5);
      break;
    case 66:  // group node
      p.Box(2, 4, 14, 13, TColor(0x0000C0FF));
      break;
    case 68:  // edit
      p.Page();
      p.Line(5, 12, 12, 5, TColor(0x00008000));
      break;
    case 75: case 76: case 77: case 78: case 79:  // report tree: object, report, page, dialog, band
      if (i == 76) p.Box(2, 2, 14, 14, TColor(0x00C0C0FF));
      else if (i == 77) p.Page();
      else if (i == 78) p.Box(1, 3, 15, 13, clBtnFace);
      else if (i == 79) p.Box(1, 5, 15, 11, TColor(0x00E0E0E0));
      else p.Box(4, 4, 12, 12, clWhite);
      break;
    case 80:  // variable or function
      p.Fill(6, 6, 10, 10, TColor(0x00A05000));
      break;
    case 90:  // run
      // Polygon is called on the canvas directly, so the brush and pen are both set by hand and
      // p.X is added to each point.
      p.C->Brush()->SetColor(TColor(0x00008000));
      p.Pen(TColor(0x00008000));
      p.C->Polygon({POINT{p.X + 5, 3}, POINT{p.X + 5, 13}, POINT{p.X + 11, 8}});
      break;
    case 91:  // step
      p.Line(4, 4, 4, 12);
      p.Line(4, 12, 12, 12);
      p.Line(12, 12, 9, 9);
      p.Line(12, 12, 9, 15);
      break;
    case 92:  // evaluate
      p.Box(2, 4, 14, 12, clWhite);
      p.Line(5, 8, 11, 8);
      break;
    case 93:  // stop
      p.Fill(4, 4, 12, 12, TColor(0x00000080));
      break;
    default:  // a small numbered square keeps unused pictures distinct
      p.Box(4, 4, 12, 12, TColor(0x00F0F0F0), clGray);
      break;
  }
}

// Draws palette picture i in a 22 x 22 cell. Shapes drawn straight on the canvas need p.X added to
// their x coordinates, unlike those that go through Painter.
void ObjectPicture(Painter& p, int i) {
  const TColor blue = TColor(0x00A05000);
  switch (i) {
    case 0:  // select: an arrow
      // The arrow head is built from rows of growing length, k / 2 + 1: 1 pixel for k = 0, 6
      // pixels for k = 11. The two slanted lines below form its tail.
      for (int k = 0; k < 12; ++k) p.Line(6, 4 + k, 6 + k / 2 + 1, 4 + k);
      p.Line(9, 14, 12, 19);
      p.Line(10, 14, 13, 19);
      return;
    case 1:  // band
      p.Box(2, 5, 20, 17, clWhite, clGray);
      p.Fill(3, 6, 19, 9, TColor(0x00F0C000));
      return;
    case 2:   // text
    case 32:  // system text
      p.Box(3, 3, 19, 19, clWhite, clGray);
      for (int k = 0; k < 4; ++k) p.Line(6, 7 + k * 3, k % 2 ? 13 : 16, 7 + k * 3, i == 2 ? clBlack : TColor(0x00008000));
      return;
    case 3:  // picture
      p.Box(3, 4, 19, 18, TColor(0x00FFE0C0), clGray);
      p.Fill(4, 12, 18, 17, TColor(0x00008000));
      p.Fill(13, 6, 16, 9, TColor(0x0000C0FF));
      return;
    case 4:  // subreport
      p.Box(3, 3, 19, 19, clWhite, clGray);
      p.Box(7, 7, 17, 17, TColor(0x00F0F0F0), blue);
      return;
    case 5:  // line
      p.Line(3, 11, 19, 11);
      p.Line(3, 12, 19, 12);
      return;
    case 6:  // draw: a rectangle and an ellipse
      p.Box(2, 2, 12, 12, TColor(0x00C0FFC0));
      p.C->Brush()->SetColor(TColor(0x00FFC0C0));
      p.C->Ellipse(p.X + 8, 8, p.X + 20, 20);
      return;
    case 7:  // diagonal line
      p.Line(3, 19, 19, 3);
      return;
    case 8: p.Box(3, 5, 19, 17, TColor(0x00C0FFC0)); return;
    // RoundRect and the Ellipse of picture 10 use the current pen, which is still the black one
    // set by the Box of picture 8, because the loader draws in index order.
    case 9: p.C->Brush()->SetColor(TColor(0x00C0FFC0)); p.C->RoundRect(p.X + 3, 5, p.X + 19, 17, 6, 6); return;
    case 10: p.C->Brush()->SetColor(TColor(0x00C0FFC0)); p.C->Ellipse(p.X + 3, 5, p.X + 19, 17); return;
    case 11:
      p.Line(3, 17, 11, 4);
      p.Line(11, 4, 19, 17);
      p.Line(3, 17, 19, 17);
      return;
    case 31:
      // Each line starts at the point where the previous one stopped, so the unpainted end points
      // are filled in and the diamond closes.
      p.Line(11, 3, 19, 11);
      p.Line(19, 11, 11, 19);
      p.Line(11, 19, 3, 11);
      p.Line(3, 11, 11, 3);
      return;
    case 21:  // other objects: three dots
      for (int k = 0; k < 3; ++k) p.Fill(4 + k * 6, 10, 7 + k * 6, 13, blue);
      return;
    case 27:  // hand
      p.Box(6, 8, 16, 18, TColor(0x00C0E0FF));
      // Four fingers with left edges at 6, 8, 11 and 13; (k > 1) adds the gap in the middle. The
      // outer two start one pixel lower, at 4 instead of 3, and all overlap the top of the palm.
      for (int k = 0; k < 4; ++k) p.Box(6 + k * 2 + (k > 1), 3 + (k == 0 || k == 3), 8 + k * 2 + (k > 1), 9, TColor(0x00C0E0FF));
      return;
    case 28:  // zoom: a magnifier
      p.C->Brush()->SetColor(clWhite);
      p.C->Ellipse(p.X + 3, 3, p.X + 14, 14);
      p.Line(13, 13, 19, 19);
      p.Line(12, 13, 18, 19);
      return;
    case 29:  // text edit: an I-beam
      p.Line(11, 4, 11, 18);
      p.Line(8, 4, 14, 4);
      p.Line(8, 18, 14, 18);
      return;
    case 30:  // copy format: a brush
      p.Box(5, 3, 17, 10, TColor(0x0000C0FF));
      p.Fill(10, 10, 12, 19, TColor(0x00404040));
      return;
    default: {
      const TColor colors[] = {blue, TColor(0x00008000), TColor(0x000080C0), TColor(0x00800080)};
      p.Box(3, 3, 19, 19, clWhite, clGray);
      // The row of the bar comes from i % 4 and its colour from the next two bits, which gives 16
      // combinations. Picture 13 gets row 9 and the fourth colour; indexes 16 apart, such as 17
      // and 33, look the same.
      p.Fill(6, 6 + (i % 4) * 3, 16, 8 + (i % 4) * 3, colors[(i / 4) % 4]);
    }
  }
}

}  // namespace

// Each list is probed and filled on its own, so one that is already present is kept even when the
// other has to be drawn.
void rptLoadDesignerImages() {
  TrptResources* r = rptGlobalResources();
  // The lists of a resources object are loaded once; an empty list means never loaded.
  bool haveButtons = true, haveObjects = true;
  // Asking for the list is the test: any exception from the getter counts as not loaded, and is
  // not passed on to the caller.
  try {
    r->ButtonImageList();
  } catch (...) {
    haveButtons = false;
  }
  try {
    r->ObjectImageList();
  } catch (...) {
    haveObjects = false;
  }
  if (!haveButtons) {
    TBitmap strip;
    // Two cells for each button: 16 * 2 * 100 = 3200 pixels wide.
    strip.SetWidth(16 * 2 * kButtonCount);
    strip.SetHeight(16);
    TCanvas* c = strip.Canvas();
    c->Brush()->SetColor(kKey);
    // The background has to be laid down first, since the pictures cover only part of their cells.
    c->FillRect(RECT{0, 0, strip.Width(), 16});
    for (int i = 0; i < kButtonCount; ++i)
      for (int k = 0; k < 2; ++k) {
        // Both cells of a button get the same drawing. Button 25 starts at x = 800 and its second
        // cell at 51 * 16 = 816.
        Painter p{c, (i * 2 + k) * 16};
        ButtonPicture(p, i);
      }
    r->LoadButtonImages(&strip, true);
  }
  if (!haveObjects) {
    TBitmap strip;
    strip.SetWidth(22 * kObjectCount);
    strip.SetHeight(22);
    TCanvas* c = strip.Canvas();
    c->Brush()->SetColor(kKey);
    c->FillRect(RECT{0, 0, strip.Width(), 22});
    for (int i = 0; i < kObjectCount; ++i) {
      // One cell for each object here, so picture 5 starts at x = 110.
      Painter p{c, i * 22};
      ObjectPicture(p, i);
    }
    r->LoadObjectImages(&strip, true);
  }
}
