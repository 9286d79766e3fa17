// Skin reader, resource holders and drawing functions of the form skin engine (swskinres.h).
#include "skins/swskinres.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/rtl/fileutils.h"
#include "platform/win/gdi_user.h"
#include "platform/win/wingdi.h"
#include "platform/win/winuser.h"
#include "skins/swskinfile.h"

// ---- reader ----
TswSkinReader::TswSkinReader(const std::string& FileName, const std::string& Password) {
  // OnLoad cannot be set yet at this point, so a skin loaded by the constructor is announced to
  // nobody; the owner has to check Loaded() itself. With the default empty name nothing is opened.
  Load(FileName, Password);
}

// Defined here and not in the header, because the unique_ptr needs the complete Tsk2SkinFileReader
// type to delete it.
TswSkinReader::~TswSkinReader() = default;

void TswSkinReader::Load(const std::string& FileName, const std::string& Password) {
  // The old skin goes before the new file is opened, so a throw below leaves FFile null and
  // FLoaded false.
  FFile.reset();
  FLoaded = false;
  if (!FileName.empty() && FileExists(FileName)) {
    FFile = std::make_unique<Tsk2SkinFileReader>(FileName, Password);  // errors propagate
    // This lookup works before FLoaded is set because the getters test FFile only.
    const TColor trans = static_cast<TColor>(GetColor(0));
    FFile->SetTransparentColor(trans);
    FLoaded = true;
    if (TBitmap* track = GetBitmap(23)) ReplaceBitmapColor(track, trans, GetColor(2));
  }
  // Also reached when no file was found, so a handler must be ready for Loaded() being false.
  if (OnLoad) OnLoad(this);
}

// The mask keeps a number within the 128 keys that follow the group's base: 130 reads the same key
// as 2.
TBitmap* TswSkinReader::GetBitmap(int Number) const {
  return FFile ? FFile->GetBitmap(SkinKeyName(SkinBitmapBase + (Number & 127))) : nullptr;
}
int TswSkinReader::GetColor(int Number) const {
  return FFile ? FFile->GetInteger(SkinKeyName(SkinColorBase + (Number & 127))) : -1;
}
int TswSkinReader::GetInteger(int Number) const {
  return FFile ? FFile->GetInteger(SkinKeyName(SkinMetricBase + (Number & 127))) : -1;
}
int TswSkinReader::GetBool(int Number) const {
  return FFile ? FFile->GetByte(SkinKeyName(SkinFlagBase + (Number & 127))) : 0;
}

// ---- pixel helpers over 24-bit bitmaps ----
namespace {

// A 24-bit row stores blue, green, red, while a TColor has red in its lowest byte: the bytes 10,
// 20, 30 give red 30, green 20, blue 10. Nothing is checked here, so the bitmap must already be
// pf24bit and X, Y inside it.
TColor Pixel24(TBitmap* B, int X, int Y) {
  const uint8_t* p = static_cast<const uint8_t*>(B->ScanLine(Y)) + X * 3;
  return static_cast<TColor>(p[2] | (p[1] << 8) | (p[0] << 16));
}

// The reverse of Pixel24, with the same preconditions. Bits above the low 24 are dropped, so C has
// to be a plain RGB value and not a system colour constant.
void SetPixel24(TBitmap* B, int X, int Y, TColor C) {
  uint8_t* p = static_cast<uint8_t*>(B->ScanLine(Y)) + X * 3;
  p[2] = static_cast<uint8_t>(C & 0xFF);
  p[1] = static_cast<uint8_t>((C >> 8) & 0xFF);
  p[0] = static_cast<uint8_t>((C >> 16) & 0xFF);
}

// Never returns null: a null or empty source gives an empty bitmap, which lets callers ask for its
// size or rotate it without a test. The source itself keeps its pixel format.
std::unique_ptr<TBitmap> Copy24(TBitmap* Source) {
  auto b = std::make_unique<TBitmap>();
  if (Source && !Source->Empty()) {
    b->Assign(Source);
    b->SetPixelFormat(pf24bit);
  }
  return b;
}

std::unique_ptr<TBitmap> Empty24() {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  return b;
}

// Rotation by a pixel mapping into a new W' x H' picture.
template <class Map>
void Rotate(TBitmap* B, bool Swap, Map M) {
  // Each source pixel is written to the place M gives it, so M must hit every target pixel exactly
  // once. The result is assigned back into B, and pointers to B stay valid.
  if (!B || B->Empty()) return;
  B->SetPixelFormat(pf24bit);
  const int w = B->Width(), h = B->Height();
  TBitmap out;
  out.SetPixelFormat(pf24bit);
  // A quarter turn exchanges the sides: 10 x 4 becomes 4 x 10.
  out.SetSize(Swap ? h : w, Swap ? w : h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      POINT t = M(x, y, w, h);
      SetPixel24(&out, t.x, t.y, Pixel24(B, x, y));
    }
  B->Assign(&out);
}

void Blit(TCanvas* C, int X, int Y, int W, int H, TBitmap* B, int SX, int SY, int SW, int SH,
          bool Transparent, TColor Mask) {
  // Callers pass leftover sizes without checking them, so zero and negative ones end here;
  // StretchBlt could otherwise draw a mirrored picture for a negative size.
  if (W <= 0 || H <= 0 || SW <= 0 || SH <= 0 || !B || B->Empty()) return;
  HDC src = B->Canvas()->Handle();
  HDC dst = C->Handle();
  if (Transparent)
    TransparentBlt(dst, X, Y, W, H, src, SX, SY, SW, SH, static_cast<UINT>(Mask));
  else
    StretchBlt(dst, X, Y, W, H, src, SX, SY, SW, SH, SRCCOPY);
}

}  // namespace

// Only exact matches are replaced. Pixel24 gives values from 0 to 0xFFFFFF, so the -1 that
// GetColor returns without a skin matches no pixel.
void ReplaceBitmapColor(TBitmap* Bitmap, TColor Color, TColor NewColor) {
  if (!Bitmap || Bitmap->Empty()) return;
  Bitmap->SetPixelFormat(pf24bit);
  for (int y = 0; y < Bitmap->Height(); ++y)
    for (int x = 0; x < Bitmap->Width(); ++x)
      if (Pixel24(Bitmap, x, y) == Color) SetPixel24(Bitmap, x, y, NewColor);
}

// Number counts from 1. The frame width is rounded down: a strip 50 wide with 3 frames gives 16
// per frame, frame 3 starts at column 32 and the last 2 columns are unused. Bad arguments leave
// Target as it was.
void CutFrame(TBitmap* Strip, TBitmap* Target, int Count, int Number) {
  if (!Strip || Strip->Empty() || !Target || Count <= 0 || Number < 1 || Number > Count) return;
  const int fw = Strip->Width() / Count;
  Target->SetPixelFormat(pf24bit);
  Target->SetSize(fw, Strip->Height());
  if (fw <= 0) return;
  BitBlt(Target->Canvas()->Handle(), 0, 0, fw, Strip->Height(), Strip->Canvas()->Handle(),
         (Number - 1) * fw, 0, SRCCOPY);
}

// The top edge becomes the left edge: in a 10 x 4 picture the pixel (0,0) moves to (0,9) and (9,0)
// to (0,0).
void RotateBitmapCCW(TBitmap* B) {
  Rotate(B, true, [](int x, int y, int w, int) { return POINT{y, w - 1 - x}; });
}
// The top edge becomes the right edge: in a 10 x 4 picture the pixel (0,0) moves to (3,0).
void RotateBitmapCW(TBitmap* B) {
  Rotate(B, true, [](int x, int y, int, int h) { return POINT{h - 1 - y, x}; });
}
void RotateBitmap180(TBitmap* B) {
  Rotate(B, false, [](int x, int y, int w, int h) { return POINT{w - 1 - x, h - 1 - y}; });
}

// Looks at row 1 only and leaves out the first 4 and last 3 columns, so border pixels don't count.
// A bitmap too small for this test passes as uniform. The bitmap is converted to 24 bits on the
// way.
bool IsRowUniform(TBitmap* B) {
  if (!B || B->Empty() || B->Width() <= 7) return true;
  if (B->Height() < 2) return true;
  B->SetPixelFormat(pf24bit);
  const TColor c = Pixel24(B, 4, 1);
  for (int x = 4; x <= B->Width() - 4 && x < B->Width(); ++x)
    if (Pixel24(B, x, 1) != c) return false;
  return true;
}

// ---- resource holders ----
void TswSkinScrollBtnRes::Rebuild() {
  // Everything is released first, so without a loaded skin the piece getters return nullptr and
  // WholeThumb is false.
  for (auto& p : FV) p.reset();
  for (auto& p : FH) p.reset();
  for (auto& p : FP) p.reset();
  for (auto& p : FQ) p.reset();
  WholeThumbV.reset();
  WholeThumbH.reset();
  WholeThumb = false;
  if (!FReader || !FReader->Loaded()) return;
  // Each slot gets a bitmap, even if nothing is cut into it later, because the steps below
  // dereference the slots without a test.
  for (auto& p : FV) p = Empty24();
  for (auto& p : FH) p = Empty24();
  for (auto& p : FP) p = Empty24();
  for (auto& p : FQ) p = Empty24();
  const TColor t = FReader->GetColor(0), c = FReader->GetColor(25);
  // Slots 0 to 2 hold the three frames of bitmap 26 and slots 3 to 5 those of bitmap 28; the
  // getters number them 1 to 6.
  for (int i = 0; i < 3; ++i) {
    CutFrame(FReader->GetBitmap(26), FV[i].get(), 3, i + 1);
    CutFrame(FReader->GetBitmap(28), FV[i + 3].get(), 3, i + 1);
  }
  for (int i = 0; i < 6; ++i) {
    FH[i]->Assign(FV[i].get());
    RotateBitmapCCW(FH[i].get());
  }
  // Recolouring has to come last on both ways out, so that it reaches the copied and rotated
  // pieces too. The whole-thumb bitmaps are not in these arrays and keep the transparent colour.
  auto replaceAll = [&]() {
    for (auto* arr : {&FV, &FH})
      for (auto& p : *arr) ReplaceBitmapColor(p.get(), t, c);
    for (auto* arr : {&FP, &FQ})
      for (auto& p : *arr) ReplaceBitmapColor(p.get(), t, c);
  };
  TBitmap* s = FReader->GetBitmap(27);
  if (!s || s->Empty()) {
    replaceAll();
    return;
  }
  // A 24-bit copy, because Pixel24 below needs that format and the reader's own bitmap should not
  // be converted.
  auto src = Copy24(s);
  const int sw = src->Width(), sh = src->Height();
  // One particular skin look is recognised by its colour 25, the thumb height and a single pixel.
  // The size tests must stand before Pixel24, as they guarantee that column 1 and row 10 exist.
  // The five parts are cut in this case as well.
  WholeThumb = c == MakeRGB(203, 203, 203) && sh == 33 && sw > 1 &&
               Pixel24(src.get(), 1, 10) == MakeRGB(1, 57, 178);
  if (WholeThumb) {
    WholeThumbV = Copy24(src.get());
    WholeThumbH = Copy24(src.get());
    RotateBitmapCCW(WholeThumbH.get());
  }
  // Copies Count full-width rows starting at From; a negative Count gives a target of height 0.
  auto rows = [&](TBitmap* Target, int From, int Count) {
    Target->SetSize(sw, std::max(Count, 0));
    if (Count > 0)
      BitBlt(Target->Canvas()->Handle(), 0, 0, sw, Count, src->Canvas()->Handle(), 0, From, SRCCOPY);
  };
  rows(FP[0].get(), 0, std::min(3, sh));
  rows(FP[4].get(), std::max(sh - 3, 0), std::min(3, sh));
  // The thumb is split into two end caps of 3 rows and three middle parts. k is a third of the
  // rows between the caps, rounded down, and part 2 takes the remainder: with 35 rows k is 9 and
  // part 2 gets 35 - 18 - 6 = 11.
  const int k = (sh - 6) / 3;
  if (k > 0) {
    rows(FP[1].get(), 4, k);
    rows(FP[2].get(), k + 4, sh - 2 * k - 6);
    rows(FP[3].get(), sh - k - 3, k);
  } else {
    // Under 9 rows there is no middle to cut; the parts become one row high, with no skin pixels
    // copied into them.
    for (int i = 1; i <= 3; ++i) FP[i]->SetSize(sw, 1);
  }
  // A plain middle part is turned counter-clockwise, so the top cap becomes the left cap and the
  // order of the parts stays.
  if (IsRowUniform(FP[2].get())) {
    for (int n = 0; n < 5; ++n) {
      FQ[n]->Assign(FP[n].get());
      RotateBitmapCCW(FQ[n].get());
    }
  } else {
    // A patterned middle is turned clockwise instead. That puts the top cap at the right end, so
    // the parts are stored in reverse to keep slot 0 leftmost.
    for (int n = 0; n < 5; ++n) {
      FQ[4 - n]->Assign(FP[n].get());
      RotateBitmapCW(FQ[4 - n].get());
    }
    // The buttons must follow the same clockwise turn. They were already turned counter-clockwise,
    // so another 180 degrees does it; the two groups of three change places because the turn also
    // reverses left and right.
    for (int i = 0; i < 3; ++i) std::swap(FH[i], FH[i + 3]);
    for (auto& p : FH) RotateBitmap180(p.get());
  }
  replaceAll();
}

void TswSkinProgressBarRes::Rebuild() {
  for (auto& p : FG) p.reset();
  for (auto& p : FR) p.reset();
  FirstWidth = LastWidth = 0;
  if (!FReader || !FReader->Loaded()) return;
  // Pieces come from bitmaps 19 to 22. The upright set is turned counter-clockwise, so a piece's
  // left edge becomes its bottom edge. A missing bitmap gives an empty piece, and its width reads
  // as 0.
  for (int i = 0; i < 4; ++i) {
    FG[i] = Copy24(FReader->GetBitmap(19 + i));
    FR[i] = Copy24(FG[i].get());
    RotateBitmapCCW(FR[i].get());
  }
  FirstWidth = FG[0]->Width();
  LastWidth = FG[3]->Width();
}

void TswSkinTabRes::Rebuild() {
  for (auto& p : Bitmaps) p.reset();
  // Only the reader is tested, not Loaded(): without a skin GetBitmap gives nullptr and all 12
  // slots are filled with empty bitmaps, not left null.
  if (!FReader) return;
  // A slot is the group start plus the turn: frame 1 (group 8) turned clockwise (3) is
  // Bitmaps[11].
  auto four = [&](int At, TBitmap* Source) {
    for (int i = 0; i < 4; ++i) Bitmaps[At + i] = Copy24(Source);
    RotateBitmapCCW(Bitmaps[At + 1].get());
    RotateBitmap180(Bitmaps[At + 2].get());
    RotateBitmapCW(Bitmaps[At + 3].get());
  };
  four(0, FReader->GetBitmap(30));
  TBitmap frame;
  CutFrame(FReader->GetBitmap(29), &frame, 2, 2);
  four(4, &frame);
  TBitmap frame1;
  CutFrame(FReader->GetBitmap(29), &frame1, 2, 1);
  four(8, &frame1);
}

// ---- region ----
namespace {

// The rectangles of a window's region, gathered row by row and made into one region at the end
// (joined band by band): a region grown rectangle by rectangle would cost the whole region again
// for each run of a title bar's mask.
void AddRect(std::vector<RECT>& Rects, int L, int T, int R, int B) {
  // Empty rectangles are dropped here, so callers may pass bands that have shrunk to nothing.
  if (R <= L || B <= T) return;
  Rects.push_back(RECT{L, T, R, B});
}

// Rows Min to Max, both included, are scanned for transparent pixels; the rows above and below go
// in at full window width. With Min 2, Max 5 and 20 rows, rows 0-1 and 6-19 are solid. Min -1
// scans from the top, and a Max not above Min scans to the bottom. Shift is the band's top in the
// window.
void ScanBand(std::vector<RECT>& Rects, TBitmap* Bmp, int Min, int Max, TColor Trans, int Width, int Shift) {
  auto b = Copy24(Bmp);
  const int bw = b->Width(), bh = b->Height();
  const int r = Min == -1 ? 0 : Min;
  const int e = std::min(Min < Max ? Max + 1 : bh, bh);
  if (Min > 0) AddRect(Rects, 0, Shift, Width, Shift + std::min(Min, bh));
  for (int y = std::max(r, 0); y < e; ++y) {
    int x = 0;
    while (x < bw) {
      while (x < bw && Pixel24(b.get(), x, y) == Trans) ++x;
      // The run from x1 up to, but not including, x is opaque. In a row of 10 with columns 0, 1
      // and 7 transparent, the runs are 2-7 and 8-10. Scanned rows add nothing beyond the bitmap's
      // own width.
      const int x1 = x;
      while (x < bw && Pixel24(b.get(), x, y) != Trans) ++x;
      if (x > x1) AddRect(Rects, x1, Shift + y, x, Shift + y + 1);
    }
  }
  if (bh > e) AddRect(Rects, 0, Shift + e, Width, Shift + bh);
}

HRGN RegionOfRects(const std::vector<RECT>& Rects) {
  // ExtCreateRegion expects the header and the rectangles in one block, hence the byte buffer.
  std::vector<uint8_t> data(sizeof(RGNDATAHEADER) + Rects.size() * sizeof(RECT));
  RGNDATAHEADER h{};
  h.dwSize = sizeof(RGNDATAHEADER);
  h.iType = RDH_RECTANGLES;
  h.nCount = static_cast<DWORD>(Rects.size());
  std::memcpy(data.data(), &h, sizeof h);
  // An empty vector may give a null data pointer, which memcpy must not get even for 0 bytes.
  if (!Rects.empty()) std::memcpy(data.data() + sizeof h, Rects.data(), Rects.size() * sizeof(RECT));
  return ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), reinterpret_cast<const RGNDATA*>(data.data()));
}

}  // namespace

void SkinSetWindowRegion(HWND Wnd, TBitmap* Title, TBitmap* Bottom, bool TitleRegion,
                         bool BottomRegion, int TitleMin, int TitleMax, int BottomMin,
                         int BottomMax, TColor Trans, int WindowHeight, int WindowWidth) {
  std::vector<RECT> rects;
  // A band that is switched off or has no bitmap counts as height 0, and the solid middle then
  // covers its place.
  const bool title = TitleRegion && Title && !Title->Empty();
  const bool bottom = BottomRegion && Bottom && !Bottom->Empty();
  if (title) ScanBand(rects, Title, TitleMin, TitleMax, Trans, WindowWidth, 0);
  const int t = title ? Title->Height() : 0;
  const int b = bottom ? Bottom->Height() : 0;
  // The middle is solid: with a title of 30, a bottom of 5 and a window 200 high it runs from 30
  // to 195. The rectangles are gathered from top to bottom.
  AddRect(rects, 0, t, WindowWidth, WindowHeight - b);
  if (bottom)
    ScanBand(rects, Bottom, BottomMin, BottomMax, Trans, WindowWidth, WindowHeight - b);
  // The window owns the region from here on.
  SetWindowRgn(Wnd, RegionOfRects(rects), TRUE);
}

// ---- small functions ----
bool PointInRectInclusive(int X, int Y, const RECT& R) {
  // The right and bottom edges count as inside, unlike with PtInRect.
  return R.left <= X && X <= R.right && R.top <= Y && Y <= R.bottom;
}

// Channels are not clamped: a value over 255 would carry into the next one, so callers keep them
// within 0 to 255.
TColor MakeRGB(int R, int G, int B) { return static_cast<TColor>(R + G * 256 + B * 65536); }

void SplitRGB(TColor C, int& R, int& G, int& B) {
  // ColorToRGB first turns system colour constants into real colours, so those may be passed too.
  const COLORREF v = ColorToRGB(C);
  R = v & 0xFF;
  G = (v >> 8) & 0xFF;
  B = (v >> 16) & 0xFF;
}

TColor InvertColor(TColor C) {
  int r, g, b;
  SplitRGB(C, r, g, b);
  return MakeRGB(255 - r, 255 - g, 255 - b);
}

void FrameRectColor(TCanvas* C, const RECT& R, TColor Color) {
  // The canvas brush keeps this style and colour after the call.
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(Color);
  C->FrameRect(R);
}

void FillRectColor(TCanvas* C, const RECT& R, TColor Color) {
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(Color);
  C->FillRect(R);
}

namespace {

// The disabled form draws a white copy one pixel right and down first, then the grey one (128 in
// each channel) over it, for an engraved look. The order matters, as the two overlap.
void Triangle(TCanvas* C, POINT A, POINT B, POINT D, bool Enabled) {
  auto draw = [&](int Dx, TColor Col) {
    C->Pen()->SetColor(Col);
    C->Brush()->SetStyle(bsSolid);
    C->Brush()->SetColor(Col);
    C->Polygon({{A.x + Dx, A.y + Dx}, {B.x + Dx, B.y + Dx}, {D.x + Dx, D.y + Dx}});
  };
  if (Enabled) {
    draw(0, 0);
  } else {
    draw(1, 0xFFFFFF);
    draw(0, 8421504);
  }
}

}  // namespace

// X, Y is the left end of the top edge; the tip lies at X + 3, Y + 3.
void DrawArrowDown(TCanvas* C, int X, int Y, bool Enabled) {
  Triangle(C, {X, Y}, {X + 6, Y}, {X + 3, Y + 3}, Enabled);
}
// Here X, Y is the tip itself, as in DrawArrowLeft, so the arrow reaches 3 pixels to either side
// of X.
void DrawArrowUp(TCanvas* C, int X, int Y, bool Enabled) {
  Triangle(C, {X, Y}, {X - 3, Y + 3}, {X + 3, Y + 3}, Enabled);
}
void DrawArrowLeft(TCanvas* C, int X, int Y, bool Enabled) {
  Triangle(C, {X, Y}, {X + 3, Y + 3}, {X + 3, Y - 3}, Enabled);
}
// X, Y is the upper end of the vertical edge; the tip lies at X + 3, Y + 3.
void DrawArrowRight(TCanvas* C, int X, int Y, bool Enabled) {
  Triangle(C, {X, Y}, {X, Y + 6}, {X + 3, Y + 3}, Enabled);
}

void StretchBitmap(TBitmap* Bitmap, TCanvas* C, const RECT& R) {
  if (!Bitmap || Bitmap->Empty()) return;
  // HALFTONE averages pixels when shrinking. The old mode is put back, since the canvas belongs to
  // the caller.
  const int old = SetStretchBltMode(C->Handle(), HALFTONE);
  Blit(C, R.left, R.top, R.right - R.left, R.bottom - R.top, Bitmap, 0, 0, Bitmap->Width(),
       Bitmap->Height(), false, 0);
  SetStretchBltMode(C->Handle(), old);
}

namespace {

// Moves from C1 towards C2 by the fraction F, cutting the step towards zero: 10 to 0 at 0.25 gives
// 10 - 2 = 8. The double modulo brings any result, even a negative one, into 0 to 255.
int Channel(int C1, int C2, double F) {
  int v = C1 + static_cast<int>((C2 - C1) * F);
  return ((v % 256) + 256) % 256;
}

void Gradient(TCanvas* C, const RECT& R, TColor First, TColor Last, bool Vertical) {
  const int from = Vertical ? R.top : R.left, to = Vertical ? R.bottom : R.right;
  if (to - from <= 0) return;
  int r1, g1, b1, r2, g2, b2;
  SplitRGB(First, r1, g1, b1);
  SplitRGB(Last, r2, g2, b2);
  for (int i = from; i < to; ++i) {
    TColor col;
    // The first and last lines get the exact end colours and not interpolated ones; a gradient one
    // line wide shows First.
    if (i == from) {
      col = First;
    } else if (i == to - 1) {
      col = Last;
    } else {
      const double f = static_cast<double>(i - from - (Vertical ? 1 : 0)) / (to - from);
      col = MakeRGB(Channel(r1, r2, f), Channel(g1, g2, f), Channel(b1, b2, f));
    }
    C->Pen()->SetColor(col);
    // LineTo leaves out its end point, so the lines stay inside R.
    if (Vertical) {
      C->MoveTo(R.left, i);
      C->LineTo(R.right, i);
    } else {
      C->MoveTo(i, R.top);
      C->LineTo(i, R.bottom);
    }
  }
}

}  // namespace

void GradientVertical(TCanvas* C, const RECT& R, TColor First, TColor Last) {
  Gradient(C, R, First, Last, true);
}
void GradientHorizontal(TCanvas* C, const RECT& R, TColor First, TColor Last) {
  Gradient(C, R, First, Last, false);
}

void DrawMenuSeparator(TCanvas* C, const RECT& R, TColor Color, bool BarLeft, int BarWidth) {
  C->Pen()->SetColor(Color);
  // On the side of the bar the line keeps BarWidth + 4 pixels free: for R from 0 to 100 and a bar
  // of 20 at the left, it starts at 24 and ends before 98.
  const int y = R.top + 2;
  if (BarLeft) {
    C->MoveTo(R.left + BarWidth + 4, y);
    C->LineTo(R.right - 2, y);
  } else {
    C->MoveTo(R.left + 2, y);
    C->LineTo(R.right - BarWidth - 4, y);
  }
}

std::string EllipsizeText(TCanvas* C, const std::string& Text, int Width) {
  if (C->TextWidth(Text) <= Width) return Text;
  // The longest prefix whose shortened form still fits; a caption never runs past its limit.
  for (size_t n = Text.size(); n-- > 0;) {
    // n starts one below the full length, and the last candidate, at n = 0, is the bare "...".
    std::string candidate = Text.substr(0, n) + "...";
    if (C->TextWidth(candidate) <= Width) return candidate;
  }
  return "";
}

void DrawBitmapNinePart(TBitmap* Bitmap, TCanvas* C, const RECT& Rc, TColor Mask,
                        bool TransparentCorners) {
  if (!Bitmap || Bitmap->Empty() || Rc.top >= Rc.bottom) return;
  const int W = Bitmap->Width(), H = Bitmap->Height();
  const int w = Rc.right - Rc.left, h = Rc.bottom - Rc.top, R = Rc.right, B = Rc.bottom;
  // The pieces at the left and top are placed at 0, 0 while the others hang on Rc.right and
  // Rc.bottom, so Rc is expected to start at the origin.
  const int hw = W / 2, hh = H / 2, dw = w / 2, dh = h / 2;
  auto corner = [&](int SrcW, int SrcH, int AreaW, int AreaH, bool Right, bool Bottom, int X0,
                    int Y0) -> RECT {
    // In a small area a corner is clipped, not shrunk, and keeps its outermost pixels: with W 20
    // and w 12, the right corner is 5 wide and is taken from column 15.
    const int pw = std::min(SrcW, AreaW), ph = std::min(SrcH, AreaH);
    if (pw <= 0 || ph <= 0) return RECT{0, 0, 0, 0};
    const int sx = Right ? W - pw : 0, sy = Bottom ? H - ph : 0;
    const int x = Right ? R - pw : X0, y = Bottom ? B - ph : Y0;
    Blit(C, x, y, pw, ph, Bitmap, sx, sy, pw, ph, TransparentCorners, Mask);
    return RECT{x, y, x + pw, y + ph};
  };
  // Edges and the centre are stretched and always drawn with the mask colour transparent.
  auto stretch = [&](RECT T, int SX, int SY, int SW, int SH) {
    Blit(C, T.left, T.top, T.right - T.left, T.bottom - T.top, Bitmap, SX, SY, SW, SH, true, Mask);
  };
  const RECT p1 = corner(hw, hh, dw, dh, false, false, 0, 0);
  if (dh - 1 <= 0) return;  // the bottom corners' area is empty: nothing more fits
  const RECT p2 = corner(hw, hh - 1, dw, dh - 1, false, true, 0, 0);
  {
    RECT t{0, p1.bottom, p1.right, p2.top};
    if (t.bottom > t.top) stretch(t, 0, hh, std::min(hw, t.right - t.left), H - 2 * hh);
  }
  const RECT p4 = corner(hw - 1, hh, dw - 1, dh, true, false, 0, 0);
  const RECT p5 = corner(hw - 1, hh - 1, dw - 1, dh - 1, true, true, 0, 0);
  {
    // The right edge is stretched from the single source row hh.
    RECT t{p4.left, p4.bottom, p4.right, p5.top};
    const int sw = std::min(hw - 1, t.right - t.left);
    if (t.bottom > t.top) stretch(t, W - sw, hh, sw, 1);
  }
  {
    // The right corners are one column narrower than the left ones, so the middle takes one column
    // more: for W 21 the left corner has columns 0-9, the middle 10-11 and the right corner 12-20.
    RECT t{p1.right, 0, p4.left, p1.bottom};
    if (t.bottom > t.top && t.right > t.left)
      stretch(t, hw, 0, W - 2 * hw + 1, std::min(hh, t.bottom - t.top));
  }
  {
    // The centre stops one row early because the bottom strip below begins one row above the
    // corners.
    RECT t{p1.right, p1.bottom, p4.left, p5.top - 1};
    if (t.bottom > t.top) stretch(t, hw, hh, W - 2 * hw + 1, H - 2 * hh);
  }
  {
    RECT t{p1.right - 1, p2.top - 1, p5.left, p5.bottom};
    const int sh = std::min(hh, t.bottom - t.top);
    if (t.bottom > t.top) stretch(t, hw, H - sh, W - 2 * hw + 1, sh);
  }
}

void DrawThreeFramesH(TBitmap* Bitmap, TCanvas* C, const RECT& R, TColor Mask, bool Transparent) {
  if (!Bitmap || Bitmap->Empty()) return;
  const int fw = Bitmap->Width() / 3, H = Bitmap->Height();
  if (fw <= 0) return;
  // Too narrow for even one frame: only the left part of the first frame is shown. R.bottom is not
  // used anywhere here; the height is the bitmap's.
  if (R.right - R.left < fw) {
    Blit(C, R.left, R.top, R.right - R.left, H, Bitmap, 0, 0, R.right - R.left, H, Transparent, Mask);
    return;
  }
  Blit(C, R.left, R.top, fw, H, Bitmap, 0, 0, fw, H, Transparent, Mask);
  Blit(C, R.right - fw, R.top, fw, H, Bitmap, 2 * fw, 0, fw, H, Transparent, Mask);
  // The middle frame fills what the ends leave: a bitmap 30 wide in a width of 50 gives 10 + 30 +
  // 10. Below two frame widths the gap is negative and Blit draws nothing.
  Blit(C, R.left + fw, R.top, R.right - R.left - 2 * fw, H, Bitmap, fw, 0, fw, H, Transparent, Mask);
}

void DrawCappedV(TBitmap* Bitmap, TCanvas* C, const RECT& R, int Cap) {
  if (!Bitmap || Bitmap->Empty() || R.left < 0) return;
  Bitmap->SetPixelFormat(pf24bit);
  const int W = Bitmap->Width(), H = Bitmap->Height(), rh = R.bottom - R.top;
  // A Cap of 0 stands for a third of the bitmap's height: 30 rows in a rectangle 100 high give
  // caps of 10 and a middle of 10 rows stretched to 80.
  const int c = Cap != 0 ? Cap : H / 3;
  const int top = std::min(c, rh);
  Blit(C, R.left, R.top, R.right - R.left, top, Bitmap, 0, 0, W, std::min(rh, c), false, 0);
  Blit(C, R.left, R.bottom - c, R.right - R.left, c, Bitmap, 0, H - c, W, c, false, 0);
  if (H - 2 * c > 0 && rh - 2 * c > 0) {
    // StretchBitmap, used for its HALFTONE scaling, takes whole bitmaps only, so the middle rows
    // are copied out first.
    TBitmap mid;
    mid.SetPixelFormat(pf24bit);
    mid.SetSize(W, H - 2 * c);
    BitBlt(mid.Canvas()->Handle(), 0, 0, W, H - 2 * c, Bitmap->Canvas()->Handle(), 0, c, SRCCOPY);
    StretchBitmap(&mid, C, RECT{R.left, R.top + c, R.right, R.bottom - c});
  }
}

void DrawCappedH(TBitmap* Bitmap, TCanvas* C, const RECT& R, int Cap) {
  if (!Bitmap || Bitmap->Empty()) return;
  Bitmap->SetPixelFormat(pf24bit);
  const int W = Bitmap->Width(), H = Bitmap->Height(), rw = R.right - R.left;
  // Unlike in DrawCappedV, a Cap of 0 means no caps at all, and the whole bitmap is stretched by
  // the last Blit.
  const int c = Cap;
  Blit(C, R.left, R.top, std::min(c, rw), R.bottom - R.top, Bitmap, 0, 0, std::min(rw, c), H, false, 0);
  Blit(C, R.right - c, R.top, c, R.bottom - R.top, Bitmap, W - c, 0, c, H, false, 0);
  if (W - 2 * c > 0 && rw - 2 * c > 0)
    Blit(C, R.left + c, R.top, rw - 2 * c, R.bottom - R.top, Bitmap, c, 0, W - 2 * c, H, false, 0);
}

void DrawWindowBorder(HWND Wnd, TColor Color, TColor Inner, bool DrawInner) {
  RECT r;
  if (!GetWindowRect(Wnd, &r)) return;
  HDC dc = GetWindowDC(Wnd);
  if (!dc) return;
  // A window DC has its origin at the window's top left corner, so the screen rectangle is moved
  // to 0, 0.
  RECT z{0, 0, r.right - r.left, r.bottom - r.top};
  HBRUSH b = CreateSolidBrush(ColorToRGB(Color));
  FrameRect(dc, &z, b);
  DeleteObject(b);
  if (DrawInner) {
    // The second frame lies directly inside the first, which is one pixel thick.
    RECT in{1, 1, z.right - 1, z.bottom - 1};
    HBRUSH bi = CreateSolidBrush(ColorToRGB(Inner));
    FrameRect(dc, &in, bi);
    DeleteObject(bi);
  }
  ReleaseDC(Wnd, dc);
}
