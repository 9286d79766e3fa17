// The export cell matrix: adding objects, boundaries, placement, cutting and frame optimisation.
#include "report/output/rptexportmatrix.h"

#include <algorithm>
#include <cmath>

#include "report/core/rptclass.h"
#include "report/core/rptpreviewpages.h"

std::string rptMemoText(const TStrings* Memo) {
  std::string s;
  for (int i = 0; i < Memo->Count(); ++i) s += Memo->Strings(i) + "\r\n";
  return s;
}

TrptIEMStyle::TrptIEMStyle() : Font(std::make_unique<TFont>()) {}

// Font is an owned object, so it is copied by value and the two styles share nothing. A new field
// must be added both here and in SameAs: left out here it is lost whenever a style is copied, left
// out there two styles that differ in it are merged into one.
void TrptIEMStyle::Assign(const TrptIEMStyle& S) {
  Font->Assign(S.Font.get());
  LineSpacing = S.LineSpacing;
  GapX = S.GapX;
  GapY = S.GapY;
  VAlign = S.VAlign;
  HAlign = S.HAlign;
  FrameTyp = S.FrameTyp;
  FrameWidth = S.FrameWidth;
  FrameColor = S.FrameColor;
  FrameStyle = S.FrameStyle;
  Color = S.Color;
  Rotation = S.Rotation;
}

bool TrptIEMStyle::SameAs(const TrptIEMStyle& S) const {
  return Font->Color() == S.Font->Color() && Font->Name() == S.Font->Name() && Font->Size() == S.Font->Size() &&
         Font->Style() == S.Font->Style() && LineSpacing == S.LineSpacing && GapX == S.GapX && GapY == S.GapY &&
         HAlign == S.HAlign && VAlign == S.VAlign && FrameTyp == S.FrameTyp && FrameWidth == S.FrameWidth &&
         FrameColor == S.FrameColor && FrameStyle == S.FrameStyle && Rotation == S.Rotation && Color == S.Color;
}

TrptIEMObject::TrptIEMObject() : Memo(std::make_unique<TStringList>()), DisplayFormat(std::make_unique<TrptFormat>()) {}

TrptIEMatrix::TrptIEMatrix(bool, const std::string&) {}

TrptIEMatrix::~TrptIEMatrix() { Clear(); }

void TrptIEMatrix::Clear() {
  FObjects.clear();
  FStyles.clear();
  FXPositions.clear();
  FYPositions.clear();
  FPages.clear();
  FCells.clear();
  FDeltaY = 0;
}

namespace {

// AddStyle and AddObject both choose their branch by this test, so the style and the content of a
// cell agree. A memo with a patterned brush, or a rotated one when RotatedAsImage is set, fails it
// and is exported as a picture.
bool IsTextView(TrptView* V, bool RotatedAsImage) {
  auto* m = dynamic_cast<TrptCustomMemoView*>(V);
  return m && (m->BrushStyle == bsSolid || m->BrushStyle == bsClear) && !(m->Rotation() != 0 && RotatedAsImage);
}

// Only a strictly vertical or horizontal line can be shown as one side of a cell frame; a slanted
// line is drawn as a picture.
bool IsLineView(TrptView* V) {
  return dynamic_cast<TrptCustomLineView*>(V) && (V->Width() == 0 || V->Height() == 0);
}

bool IsRectView(TrptView* V) {
  auto* s = dynamic_cast<TrptShapeView*>(V);
  return s && s->Shape == skRectangle;
}

void CopyFrame(TrptIEMStyle& S, TrptFrame* F) {
  S.FrameTyp = F->Typ;
  S.FrameWidth = static_cast<float>(F->Width);
  S.FrameColor = F->Color;
  S.FrameStyle = F->Style;
}

}  // namespace

// Takes ownership of Style and returns the index of an equal style if there is one, in which case
// the new one is freed. Styles are held by pointer, so the raw Style pointers in the objects stay
// valid while the list grows.
int TrptIEMatrix::AddInternalStyle(std::unique_ptr<TrptIEMStyle> Style) {
  for (size_t i = 0; i < FStyles.size(); ++i)
    if (FStyles[i]->SameAs(*Style)) return static_cast<int>(i);
  FStyles.push_back(std::move(Style));
  return static_cast<int>(FStyles.size()) - 1;
}

// A style may be shared by many cells, so it is never changed in place: the changed copy goes
// through AddInternalStyle and the caller moves its own object to the index returned. Color is
// used only when SetColor is true.
int TrptIEMatrix::CopyStyleWith(int Index, TrptFrameTypes Typ, TColor Color, bool SetColor) {
  auto s = std::make_unique<TrptIEMStyle>();
  s->Assign(*FStyles[static_cast<size_t>(Index)]);
  s->FrameTyp = Typ;
  if (SetColor) s->Color = Color;
  return AddInternalStyle(std::move(s));
}

// Builds the style from the view as it is now, so AddObject has to call this before it sets the
// frame width to zero for drawing a picture. The result is an index into FStyles, or -1 for a
// rectangle, which gets no cell of its own.
int TrptIEMatrix::AddStyle(TrptView* View) {
  auto s = std::make_unique<TrptIEMStyle>();
  if (IsTextView(View, RotatedAsImage)) {
    auto* m = static_cast<TrptCustomMemoView*>(View);
    if (m->Highlight()->Active) {
      s->Font->Assign(m->Highlight()->Font());
      s->Color = m->Highlight()->Color;
    } else {
      s->Font->Assign(m->Font());
      s->Color = m->Color;
    }
    s->HAlign = m->HAlign;
    s->VAlign = m->VAlign;
    s->LineSpacing = m->LineSpacing;
    s->GapX = m->GapX;
    s->GapY = m->GapY;
    s->Rotation = m->Rotation();
    CopyFrame(*s, m->Frame());
  } else if (IsLineView(View)) {
    s->Color = View->Color;
    CopyFrame(*s, View->Frame());
    // The line becomes the left or top side of a thin cell. The font of size 1 set below goes with
    // a cell that holds no text.
    s->FrameTyp = View->Width() == 0 ? TrptFrameTypes{ftLeft} : TrptFrameTypes{ftTop};
    s->Font->SetName("Arial");
    s->Font->SetSize(1);
  } else if (IsRectView(View)) {
    return -1;
  } else {
    s->Font->Assign(View->Font());
    s->Color = View->Color;
    CopyFrame(*s, View->Frame());
  }
  return AddInternalStyle(std::move(s));
}

// Looks for an equal value only among the last 100 entries, which keeps adding cheap on long
// reports. A value repeated from further back is stored a second time, so the list may hold
// duplicates.
void TrptIEMatrix::AddPos(std::vector<Extended>& List, Extended Value) {
  size_t from = List.size() > 100 ? List.size() - 100 : 0;
  for (size_t i = from; i < List.size(); ++i)
    if (List[i] == Value) return;
  List.push_back(Value);
}

// Describes a coloured or framed block as a temporary memo and sends it through AddObject, which
// takes what it needs before the memo is destroyed. DropShadow must be off, or AddObject would
// split the block into body and shadow again. The coordinates are those of the page, since
// AddObject adds FDeltaY itself.
void TrptIEMatrix::AddTempText(const std::string& Name, TrptFrame* Frame, TrptFrameTypes Typ, TColor Color,
                               Extended L, Extended T, Extended W, Extended H) {
  TrptMemoView m(nullptr);
  m.SetName(Name);
  if (Frame) m.SetFrame(Frame);
  m.Frame()->Typ = Typ;
  m.Frame()->DropShadow = false;
  m.Color = Color;
  m.Font()->SetSize(1);
  m.SetBounds(L, T, W, H);
  AddObject(&m);
}

// One of W and H is expected to be 0, so that AddObject takes the view for a straight line and
// widens it into a thin cell.
void TrptIEMatrix::AddTempLine(TrptFrame* Frame, Extended L, Extended T, Extended W, Extended H) {
  TrptLineView l(nullptr);
  l.SetName("Line");
  l.SetFrame(Frame);
  l.SetBounds(L, T, W, H);
  AddObject(&l);
}

// Turns one view into one object with a style, content and place, and records its four edges as
// grid boundaries. Memos with a shadow and rectangles are instead split into simpler views that
// come back through this method. The order of calls matters: in Prepare, objects added later cover
// those added earlier.
void TrptIEMatrix::AddObject(TrptView* View) {
  if (!View) return;
  if (View->Name() == "_pagebackground" && !Background && (ExportNotPrintable || View->Printable)) return;
  View->SizeForDrawing();  // the cell and its picture take all the view draws
  const Extended absLeft = View->GetAbsLeft(), absTop = View->GetAbsTop();
  auto* memo = dynamic_cast<TrptCustomMemoView*>(View);
  // A shadow is exported as two plain blocks beside a smaller body. A memo of 100 by 50 at (10,
  // 20) with a shadow of 4 gives a body of 96 by 46, a right bar of 4 by 46 at (106, 24) and a
  // bottom bar of 96 by 4 at (14, 66).
  if (memo && memo->Frame()->DropShadow) {
    TrptFrame* f = memo->Frame();
    const Extended sw = f->ShadowWidth, w = memo->Width(), h = memo->Height();
    memo->SetBounds(memo->Left(), memo->Top(), w - sw, h - sw);
    f->DropShadow = false;
    try {
      AddObject(memo);
    } catch (...) {
      // The view belongs to the caller, so its size and shadow are restored even when the export
      // of the body fails.
      memo->SetBounds(memo->Left(), memo->Top(), w, h);
      f->DropShadow = true;
      throw;
    }
    memo->SetBounds(memo->Left(), memo->Top(), w, h);
    f->DropShadow = true;
    AddTempText("Shadow", nullptr, TrptFrameTypes{}, f->ShadowColor, absLeft + w - sw, absTop + sw, sw, h - sw);
    AddTempText("Shadow", nullptr, TrptFrameTypes{}, f->ShadowColor, absLeft + sw, absTop + h - sw, w - sw, sw);
    return;
  }
  auto obj = std::make_unique<TrptIEMObject>();
  obj->StyleIndex = AddStyle(View);
  if (obj->StyleIndex != -1) obj->Style = FStyles[static_cast<size_t>(obj->StyleIndex)].get();
  obj->URL = View->URL;
  // A link to an anchor becomes "@" and the number of the page the anchor is on, or "@1" when
  // there are no prepared pages to ask.
  if (Report && !obj->URL.empty() && obj->URL[0] == '#') {
    auto* pp = dynamic_cast<TrptPreviewPages*>(Report->PreviewPages());
    obj->URL = "@" + IntToStr(pp ? pp->GetAnchorPage(obj->URL.substr(1)) : 1);
  }
  // FDeltaY moves the object below the pages already added. A view that starts above its page is
  // put at the page's top edge, so it cannot reach into the page before.
  obj->Left = absLeft < 0 ? 0 : absLeft;
  obj->Top = absTop < 0 ? FDeltaY : absTop + FDeltaY;
  obj->Width = View->Width();
  obj->Height = View->Height();
  if (IsTextView(View, RotatedAsImage)) {
    // Either the tags are removed here and Memo holds plain text, or they stay in Memo and
    // HTMLTags tells the writer so. The two never hold together.
    if (DeleteHTMLTags && memo->AllowHTMLTags) obj->Memo->SetText(memo->LayoutText(false));
    else obj->Memo->Assign(memo->Memo());
    obj->HTMLTags = memo->AllowHTMLTags && !DeleteHTMLTags;
    obj->IsText = true;
    obj->IsRichText = false;
    obj->RTL = memo->RTLReading;
    obj->DisplayFormat->Assign(memo->DisplayFormat());
  } else if (RichText && View->ClassName() == "TrptRichView") {
    obj->IsText = true;
    obj->IsRichText = true;
    obj->Memo->SetText(View->GetComponentText());
  } else if (IsLineView(View)) {
    obj->IsText = true;
    // A line drawn backwards is turned round: Left 50 with Width -20 becomes Left 30 with Width
    // 20.
    if (obj->Width < 0) {
      obj->Left += obj->Width;
      obj->Width = -obj->Width;
    }
    if (obj->Height < 0) {
      obj->Top += obj->Height;
      obj->Height = -obj->Height;
    }
    // A line needs some thickness to cover a cell, as Prepare skips objects of zero size. It is at
    // least Inaccuracy, because PrepareBoundaries merges two boundaries only when they are closer
    // than that.
    const Extended thick = Inaccuracy >= 1 ? Inaccuracy : 1;
    if (obj->Width == 0) obj->Width = thick;
    if (obj->Height == 0) obj->Height = thick;
  } else if (IsRectView(View)) {
    const Extended w = View->Width(), h = View->Height();
    // An unfilled rectangle is exported as four lines, so that what lies inside it keeps its
    // cells; a filled one becomes a single framed block. The object begun above is dropped in both
    // cases.
    if (View->Color == clNone) {
      AddTempLine(View->Frame(), absLeft, absTop, w, 0);
      AddTempLine(View->Frame(), absLeft, absTop, 0, h);
      AddTempLine(View->Frame(), absLeft, absTop + h, w, 0);
      AddTempLine(View->Frame(), absLeft + w, absTop, 0, h);
    } else {
      AddTempText("Rect", View->Frame(), TrptFrameTypes{ftLeft, ftRight, ftTop, ftBottom}, View->Color, absLeft,
                  absTop, w, h);
    }
    return;
  } else if (View->Name() == "_pagebackground" && !BackgroundImage) {
    // An empty text cell that carries the page's colour and frame.
  } else {
    TrptFrame* f = View->Frame();
    const double savedWidth = f->Width;
    const bool framed = !f->Typ.Empty() && f->Width > 0;
    // The frame is already in the cell style, so it is hidden while the view is drawn; otherwise
    // it would appear in the picture as well as around the cell. The width is put back afterwards,
    // also when drawing fails.
    if (framed) f->Width = 0;
    obj->IsText = false;
    Extended w = View->Width(), h = View->Height(), x = absLeft, y = absTop;
    // The picture takes what the view draws past its rectangle too (a barcode's digits beside
    // its bars), as far as the page goes.
    // The picture is in whole pixels (one a unit): the overhang rounded up to whole pixels, so
    // that the view is drawn at a whole pixel into its own number of pixels (drawn half a pixel
    // off, a barcode's bars were stretched by a pixel).
    TrptOverhang over = View->DrawnOverhang();
    // The overhang to the left and above is cut to the whole pixels available before the page
    // edge: with absLeft 2.5 and an overhang of 4, only 2 remain.
    over.Left = std::min(over.Left, std::floor(std::max<Extended>(absLeft, 0)));
    over.Top = std::min(over.Top, std::floor(std::max<Extended>(absTop, 0)));
    const RECT pad = rptPicturePadding(over, 1);
    x -= pad.left;
    y -= pad.top;
    obj->Left -= pad.left;
    obj->Top -= pad.top;
    const bool padded = pad.left || pad.top || pad.right || pad.bottom;
    if (padded) {
      // The view's own size is rounded before the padding is added. A width of 30.4 with padding
      // of 3 and 2 gives 3 + 30 + 2 = 35 pixels.
      w = pad.left + std::max(1, rptRound(w)) + pad.right;
      h = pad.top + std::max(1, rptRound(h)) + pad.bottom;
    }
    // A view that rounds to nothing still gets one pixel, so that it has a bitmap and a cell.
    if (rptRound(w) == 0) w = 1;
    if (rptRound(h) == 0) h = 1;
    // A negative size means that the view extends to the left of, or above, its origin. The place
    // of the cell and the drawing origin move together, so the picture still matches its cell.
    if (w < 0) {
      w = -w;
      obj->Left -= w;
      x -= w;
    }
    if (h < 0) {
      h = -h;
      obj->Top -= h;
      y -= h;
    }
    obj->Width = w;
    obj->Height = h;
    obj->Image = std::make_unique<TBitmap>();
    obj->Image->SetPixelFormat(pf24bit);
    // A padded picture is exactly its place; the others keep the column and row past their edge.
    obj->Image->SetSize(rptRound(w) + (padded ? 0 : 1), rptRound(h) + (padded ? 0 : 1));
    try {
      // The offset of -x, -y brings the top-left corner of the picture's area on the page to pixel
      // (0, 0) of the bitmap.
      View->Draw(obj->Image->Canvas(), 1, 1, -x, -y);
    } catch (...) {
      if (framed) f->Width = savedWidth;
      throw;
    }
    if (framed) f->Width = savedWidth;
  }
  MaxWidth = std::max(MaxWidth, obj->Left + obj->Width);
  MaxHeight = std::max(MaxHeight, obj->Top + obj->Height);
  MinLeft = std::min(MinLeft, obj->Left);
  MinTop = std::min(MinTop, obj->Top);
  if (obj->Left < LeftEdge || LeftEdge == 0) LeftEdge = obj->Left;
  if (obj->Top < TopEdge || TopEdge == 0) TopEdge = obj->Top;
  // Both edges in each direction become grid boundaries, so every object starts and ends on a cell
  // border, apart from the shifts made later by merging close boundaries.
  AddPos(FXPositions, obj->Left);
  AddPos(FXPositions, obj->Left + obj->Width);
  AddPos(FYPositions, obj->Top);
  AddPos(FYPositions, obj->Top + obj->Height);
  TrptIEMObjectList e;
  e.Obj = std::move(obj);
  FObjects.push_back(std::move(e));
}

// Objects added after this call are stacked from the lowest edge reached so far, not from the
// paper height H. With MaxHeight at 1000, a view 50 below the top of its page gets Top 1050. The
// same value is kept as the page break.
void TrptIEMatrix::AddPage(TPrinterOrientation Orientation, Extended W, Extended H, Extended LeftMargin,
                           Extended TopMargin, Extended RightMargin, Extended BottomMargin) {
  FDeltaY = MaxHeight;
  TrptIEMPage p;
  p.PageBreak = MaxHeight;
  p.Orientation = Orientation;
  p.Width = W;
  p.Height = H;
  p.LeftMargin = LeftMargin;
  p.TopMargin = TopMargin;
  p.RightMargin = RightMargin;
  p.BottomMargin = BottomMargin;
  FPages.push_back(p);
}

void TrptIEMatrix::PrepareBoundaries(std::vector<Extended>& List, Extended MaxCell) {
  std::sort(List.begin(), List.end());
  // A boundary closer than Inaccuracy to the next one gives way to it (in one pass: erasing each
  // in its place moved the rest of the list every time).
  size_t kept = 0;
  // The comparison is with the next original value, so a chain of close boundaries collapses to
  // its last one: with Inaccuracy 2, the list 10, 11, 12, 50 becomes 12, 50. Writing in place
  // works because kept never passes i.
  for (size_t i = 0; i < List.size(); ++i)
    if (i + 1 == List.size() || !(Inaccuracy > List[i + 1] - List[i])) List[kept++] = List[i];
  List.resize(kept);
  if (MaxCell > 0) {
    // The count is fixed before the loop, since new boundaries are appended at the end and must
    // not be taken for neighbours. That is also why the list is sorted once more afterwards.
    const size_t n = List.size();
    bool added = false;
    for (size_t i = 0; i + 1 < n; ++i) {
      const Extended a = List[i], b = List[i + 1];
      if (b - a > MaxCell) {
        // A gap from 0 to 250 with MaxCell 100 gets boundaries at 100 and 200. For a gap of
        // exactly 300 the last step lands on the existing boundary, which is left to AddPos to
        // recognise.
        const long k = static_cast<long>(std::floor((b - a) / MaxCell));
        for (long j = 1; j <= k; ++j) {
          AddPos(List, a + j * MaxCell);
          added = true;
        }
      }
    }
    if (added) std::sort(List.begin(), List.end());
  }
}

namespace {

// Index of an equal value, otherwise of the first value above it (List.size() when none).
size_t Bisect(const std::vector<Extended>& List, Extended Value) {
  return static_cast<size_t>(std::lower_bound(List.begin(), List.end(), Value) - List.begin());
}

// Converts a start and size into the first cell and the number of cells. With boundaries 0, 10,
// 30, 60, a start of 10 and a size of 50 give Index 1 and Count 2. A start that was merged away
// finds the next boundary above it. Count is at least 1, and a start beyond the last boundary
// leaves both results untouched.
void Span(const std::vector<Extended>& List, Extended Start, Extended Size, int& Index, int& Count) {
  size_t i = Bisect(List, Start);
  if (i >= List.size()) return;
  Index = static_cast<int>(i);
  size_t j = i;
  while (j + 1 < List.size() && List[j] < Start + Size) ++j;
  Count = std::max(1, static_cast<int>(j - i));
}

}  // namespace

void TrptIEMatrix::Place(TrptIEMObjectList& E) const {
  Span(FXPositions, E.Obj->Left, E.Obj->Width, E.X, E.Dx);
  Span(FYPositions, E.Obj->Top, E.Obj->Height, E.Y, E.Dy);
}

// Builds the grid once all objects and pages are added. The boundaries must be final before any
// object is placed, because X, Y, Dx and Dy are indexes into them, and the cells must be filled
// before Cut can see which parts of an object are still visible.
void TrptIEMatrix::Prepare() {
  if (FillArea) {
    auto s = std::make_unique<TrptIEMStyle>();
    s->Color = 0xFFFFFF;
    const int si = AddInternalStyle(std::move(s));
    TrptIEMObjectList e;
    e.Obj = std::make_unique<TrptIEMObject>();
    e.Obj->StyleIndex = si;
    e.Obj->Style = FStyles[static_cast<size_t>(si)].get();
    e.Obj->Left = CropFillArea ? MinLeft : 0;
    e.Obj->Top = CropFillArea ? MinTop : 0;
    // MinLeft and MinTop start at 99999, so a value this large means that no object has set them.
    if (e.Obj->Left > 99998) e.Obj->Left = 0;
    if (e.Obj->Top > 99998) e.Obj->Top = 0;
    e.Obj->Width = MaxWidth;
    e.Obj->Height = MaxHeight;
    AddPos(FXPositions, 0);
    AddPos(FYPositions, 0);
    // The white area goes first in the list, so that every other object is laid over it.
    FObjects.insert(FObjects.begin(), std::move(e));
  }
  PrepareBoundaries(FXPositions, MaxCellWidth);
  PrepareBoundaries(FYPositions, MaxCellHeight);
  for (auto& e : FObjects) Place(e);
  // This is the number of boundaries, one more than the number of spaces between them: the last
  // column and the last row start at the closing boundary and have no extent.
  Width = static_cast<int>(FXPositions.size());
  Height = static_cast<int>(FYPositions.size());
  FCells.assign(static_cast<size_t>(Width) * static_cast<size_t>(Height), -1);
  for (size_t k = 0; k < FObjects.size(); ++k) {
    auto& e = FObjects[k];
    TrptIEMObject* o = e.Obj.get();
    if (o->Width <= 0 || o->Height <= 0) continue;  // covers no cell
    // A transparent object will hide what lies under it, so it takes over the colour found at its
    // top-left cell. This has to happen before its own index is written there. A colour equal to
    // that of its font is not taken, as the text would disappear.
    if (o->Style && o->Style->Color == clNone && e.X < Width && e.Y < Height) {
      int under = CellAt(e.X, e.Y);
      if (under >= 0) {
        TrptIEMStyle* us = FObjects[static_cast<size_t>(under)].Obj->Style;
        if (us && us->Color != clNone && us->Color != o->Style->Font->Color()) {
          o->StyleIndex = CopyStyleWith(o->StyleIndex, o->Style->FrameTyp, us->Color, true);
          o->Style = FStyles[static_cast<size_t>(o->StyleIndex)].get();
        }
      }
    }
    // Later objects overwrite earlier ones, so each cell ends up with the topmost object.
    for (int y = e.Y; y < e.Y + e.Dy && y < Height; ++y)
      for (int x = e.X; x < e.X + e.Dx && x < Width; ++x) CellAt(x, y) = static_cast<int>(k);
  }
  Cut();
  if (FramesOptimization) OptimizeFrames();
}

// Makes each object in the grid a full rectangle. From the first cell of an object it takes the
// longest run to the right, then adds rows below while they continue that run. If a later object
// covers the centre of a 3 by 3 object, four pieces remain: 3 by 1 on top, 1 by 2 at the left, 1
// by 2 at the right and 1 by 1 at the bottom.
void TrptIEMatrix::Cut() {
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      const int k = CellAt(x, y);
      if (k < 0 || FObjects[static_cast<size_t>(k)].Exist) continue;
      int dx = 0;
      while (x + dx < Width && CellAt(x + dx, y) == k) ++dx;
      int dy = 1;
      for (;;) {
        if (y + dy >= Height) break;
        int run = 0;
        while (x + run < Width && CellAt(x + run, y + dy) == k) ++run;
        if (run < dx) break;
        ++dy;
      }
      TrptIEMObjectList& src = FObjects[static_cast<size_t>(k)];
      // Nothing covers the object, so it stays as it is. Exist makes the scan pass over its other
      // cells.
      if (src.X == x && src.Y == y && src.Dx == dx && src.Dy == dy) {
        src.Exist = true;
        continue;
      }
      TrptIEMObject* so = src.Obj.get();
      auto piece = std::make_unique<TrptIEMObject>();
      piece->StyleIndex = so->StyleIndex;
      piece->Style = so->Style;
      piece->Left = GetXPosById(x);
      piece->Top = GetYPosById(y);
      // The index is limited to the last boundary because a piece in the last column or row has no
      // boundary after it.
      piece->Width = GetXPosById(std::min(x + dx, Width - 1)) - piece->Left;
      piece->Height = GetYPosById(std::min(y + dy, Height - 1)) - piece->Top;
      piece->Parent = so;
      // The content goes to the first piece that starts early enough for more than a third of the
      // source's width and height to lie ahead of it. In a source 90 high, a piece starting at 70
      // has only 20 left and stays empty. Content is moved, not copied, so text or picture appears
      // once; the source is then marked as text so that later pieces do not pass for pictures
      // without a bitmap.
      if (so->Top + so->Height - piece->Top > so->Height / 3 && so->Left + so->Width - piece->Left > so->Width / 3) {
        piece->Image = std::move(so->Image);
        piece->IsText = so->IsText;
        piece->Memo->Assign(so->Memo.get());
        so->Memo->Clear();
        so->IsText = true;
      }
      if (so->Style) {
        TrptFrameTypes t;
        const TrptFrameTypes st = so->Style->FrameTyp;
        auto eq = [](Extended a, Extended b) { return std::fabs(a - b) < 1e-9; };
        // A piece keeps a frame side only where its edge is also the edge of the source, so no
        // border is drawn along the cuts. The comparison allows for rounding in the sums.
        if (st.Contains(ftTop) && eq(piece->Top, so->Top)) t += ftTop;
        if (st.Contains(ftLeft) && eq(piece->Left, so->Left)) t += ftLeft;
        if (st.Contains(ftBottom) && eq(piece->Top + piece->Height, so->Top + so->Height)) t += ftBottom;
        if (st.Contains(ftRight) && eq(piece->Left + piece->Width, so->Left + so->Width)) t += ftRight;
        if (!(t == piece->Style->FrameTyp)) {
          piece->StyleIndex = CopyStyleWith(so->StyleIndex, t, 0, false);
          piece->Style = FStyles[static_cast<size_t>(piece->StyleIndex)].get();
        }
      }
      TrptIEMObjectList e;
      e.Obj = std::move(piece);
      e.X = x;
      e.Y = y;
      e.Dx = dx;
      e.Dy = dy;
      e.Exist = true;
      FObjects.push_back(std::move(e));
      const int ni = static_cast<int>(FObjects.size()) - 1;
      // The cells now point to the piece, which already has Exist set, so the scan does not cut it
      // again. Cells of the source outside this rectangle keep its index and form further pieces.
      for (int yy = y; yy < y + dy; ++yy)
        for (int xx = x; xx < x + dx; ++xx)
          if (CellAt(xx, yy) == k) CellAt(xx, yy) = ni;
    }
}

// Removes the double line between neighbours whose frames have the same width and colour. Only top
// and left sides are dropped, in favour of the neighbour's bottom or right side, which this method
// never removes, so one line of each pair remains.
void TrptIEMatrix::OptimizeFrames() {
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      const int k = CellAt(x, y);
      if (k < 0) continue;
      TrptIEMObject* o = FObjects[static_cast<size_t>(k)].Obj.get();
      if (!o->Style) continue;
      TrptFrameTypes t = o->Style->FrameTyp;
      auto dup = [&](int nx, int ny, TrptFrameType side) {
        if (nx < 0 || ny < 0) return false;
        int n = CellAt(nx, ny);
        if (n < 0 || n == k) return false;
        TrptIEMStyle* s = FObjects[static_cast<size_t>(n)].Obj->Style;
        return s && s->FrameTyp.Contains(side) && s->FrameWidth == o->Style->FrameWidth &&
               s->FrameColor == o->Style->FrameColor;
      };
      if (t.Contains(ftTop) && dup(x, y - 1, ftBottom)) t -= ftTop;
      if (t.Contains(ftLeft) && dup(x - 1, y, ftRight)) t -= ftLeft;
      if (!(t == o->Style->FrameTyp)) {
        o->StyleIndex = CopyStyleWith(o->StyleIndex, t, 0, false);
        o->Style = FStyles[static_cast<size_t>(o->StyleIndex)].get();
      }
    }
}

// Cells are stored row by row. The result is -1 for an empty cell as well as for a position
// outside the grid, and GetObject turns both into a null pointer.
int TrptIEMatrix::GetCell(int X, int Y) const {
  if (X < 0 || Y < 0 || X >= Width || Y >= Height) return -1;
  return FCells[static_cast<size_t>(X + Y * Width)];
}

TrptIEMObject* TrptIEMatrix::GetObject(int X, int Y) const {
  int k = GetCell(X, Y);
  return k < 0 ? nullptr : FObjects[static_cast<size_t>(k)].Obj.get();
}

TrptIEMObject* TrptIEMatrix::GetObjectById(int Index) const {
  return Index >= 0 && Index < ObjectsCount() ? FObjects[static_cast<size_t>(Index)].Obj.get() : nullptr;
}

// Unlike GetObjectById, this throws for an index out of range, including the -1 that GetCell
// returns for an empty cell, so the index has to be checked first.
void TrptIEMatrix::GetObjectPos(int Index, int& X, int& Y, int& Dx, int& Dy) const {
  const auto& e = FObjects.at(static_cast<size_t>(Index));
  X = e.X;
  Y = e.Y;
  Dx = e.Dx;
  Dy = e.Dy;
}
