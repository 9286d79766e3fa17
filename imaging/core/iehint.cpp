// Canvas helpers and colour tables of class-library bitmaps.
#include "imaging/core/iehint.h"

#include <algorithm>

#include "imaging/core/iebitmap.h"
#include "platform/vcl/graphics.h"
#include "platform/win/gdi_user.h"
#include "platform/win/winuser.h"

// Draws the hint box with its two-colour frame, and reads, writes and checks the colour tables of
// class-library bitmaps through their canvas handles. The hint box saves the background, fills,
// has the frame drawn by the edge rectangle and writes the text last. The pen, font and brush
// settings made on the canvas are not restored.
void IEDrawEdgeRect(TCanvas* Canvas, int x1, int y1, TColor BottomRightColor, TColor TopLeftColor, int y2, int x2) {
  if (!Canvas) return;
  TPen* pen = Canvas->Pen();
  pen->SetMode(pmCopy);
  pen->SetStyle(psSolid);
  pen->SetWidth(1);
  IEDrawEdgeLines(Canvas, x1, y1, BottomRightColor, TopLeftColor, y2, x2);
}

void IEDrawHintBox(TCanvas* Canvas, int& x, int& y, TColor BottomRightColor, TColor TopLeftColor, int MaxY, int MaxX,
                   TBitmap* SaveBitmap, TBrush* Brush, TFont* Font, const std::string& Text) {
  if (!Canvas) return;
  if (Font) Canvas->Font()->Assign(Font);
  if (Brush) Canvas->Brush()->Assign(Brush);
  // The 12 is a 6 pixel offset of the frame from the top left plus 3 pixels of padding on both
  // sides of the text.
  const int w = Canvas->TextWidth(Text) + 12, h = Canvas->TextHeight(Text) + 12;
  x = std::max(x, 0);
  y = std::max(y, 0);
  // This limit comes after the one at 0 and therefore wins: with MaxX 100 and w 120, x becomes
  // -21.
  x = std::min(x, MaxX - w - 1);
  y = std::min(y, MaxY - h - 1);
  if (SaveBitmap) {
    SaveBitmap->SetPixelFormat(pf24bit);
    SaveBitmap->SetSize(w, h);
    const TCopyMode mode = SaveBitmap->Canvas()->CopyMode();
    SaveBitmap->Canvas()->SetCopyMode(SRCCOPY);
    // The copy has to precede the fill, or the saved background would contain the box itself.
    SaveBitmap->Canvas()->CopyRect(RECT{0, 0, w, h}, Canvas, RECT{x, y, x + w, y + h});
    SaveBitmap->Canvas()->SetCopyMode(mode);
  }
  Canvas->FillRect(RECT{x + 6, y + 6, x + w, y + h});
  IEDrawEdgeRect(Canvas, x + 6, y + 6, BottomRightColor, TopLeftColor, y + h - 1, x + w - 1);
  Canvas->TextOut(x + 9, y + 9, Text);
}

void IESetGrayPalette(TBitmap* Bitmap) {
  if (!Bitmap || Bitmap->Empty()) return;
  RGBQUAD t[256];
  for (int i = 0; i < 256; ++i) t[i] = RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  SetDIBColorTable(Bitmap->Canvas()->Handle(), 0, 256, t);
}

bool IEIsGrayPalette(TBitmap* Bitmap) {
  if (!Bitmap || Bitmap->Empty()) return false;
  RGBQUAD t[256];
  const UINT n = GetDIBColorTable(Bitmap->Canvas()->Handle(), 0, 256, t);
  // Compares just the entries that were returned, so a 16-entry table passes with the grays 0 to
  // 15 in order.
  for (UINT i = 0; i < n; ++i)
    if (t[i].rgbRed != i || t[i].rgbGreen != i || t[i].rgbBlue != i) return false;
  return true;
}

void IECopyTBitmapPalette(TBitmap* Bitmap, TIEBitmap* Image) {
  // Other pixel formats on either side leave the image's palette as it was.
  if (!Bitmap || !Image || Bitmap->Empty() || Bitmap->PixelFormat() != pf8bit || Image->PixelFormat() != ie8p) return;
  RGBQUAD t[256];
  const UINT n = GetDIBColorTable(Bitmap->Canvas()->Handle(), 0, 256, t);
  for (UINT i = 0; i < n; ++i) Image->SetPaletteEntry(static_cast<int>(i), TIERGBPixel{t[i].rgbBlue, t[i].rgbGreen, t[i].rgbRed});
}

// The left button as the window layer last saw it (held down between its press and release).
bool IEIsPrimaryButtonDown() { return GetAsyncKeyState(VK_LBUTTON) < 0; }
