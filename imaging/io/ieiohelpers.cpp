// Pixel helpers of the IO frame.
#include "imaging/io/ieiohelpers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/core/iemask.h"
#include "imaging/core/iesmall.h"
#include "imaging/io/ieparams.h"

// Prepares decoded pixels for the IO frame: a reader's mask becomes the alpha channel, GIF frames
// are composed into whole screens, and pictures are turned upright by their orientation value. The
// GIF canvas keeps state between calls. Compose first erases the previous frame if its disposal
// was 2, makes the canvas if there is none, blends the new frame in, and then stores that frame's
// place and disposal for the next call. Frames must therefore arrive in file order, with Reset
// before another animation starts; CopyFrom lets a second canvas continue from the same point.
void IOMaskToAlpha(TIEMask* Mask, TIEBitmap* B) {
  if (Mask == nullptr || B == nullptr || Mask->Width != B->Width() || Mask->Height != B->Height()) return;
  TIEBitmap* a = B->GetAlphaChannel();
  if (a == nullptr) return;
  for (int y = 0; y < Mask->Height; ++y) {
    uint8_t* row = a->Scanline(y);
    for (int x = 0; x < Mask->Width; ++x) {
      int v = Mask->GetPixel(x, y);
      row[x] = Mask->BitsPerPixel == 1 ? (v ? 255 : 0) : static_cast<uint8_t>(v);
    }
  }
}

TIEBitmap* TIEGifCanvas::Compose(TIEBitmap* Frame, TIOParamsVals& P, TIERect* Changed, int64_t* Work) {
  const TIERGBPixel bg = P.GIF_Background;
  TIEBitmap& C = FCanvas;
  const int fx = P.GIF_XPos, fy = P.GIF_YPos;
  int64_t work = 0;
  TIERect changed{0, 0, -1, -1};
  // Clips to the canvas before joining, so the canvas must have its size by the time this is
  // called. The initial Right of -1 marks an empty rectangle, which the first visible one replaces
  // instead of being joined to (0, 0).
  auto include = [&](int X0, int Y0, int X1, int Y1) {
    X0 = std::max(X0, 0), Y0 = std::max(Y0, 0), X1 = std::min(X1, C.Width() - 1), Y1 = std::min(Y1, C.Height() - 1);
    if (X0 > X1 || Y0 > Y1) return;
    if (changed.Left > changed.Right) {
      changed = TIERect{X0, Y0, X1, Y1};
      return;
    }
    changed = TIERect{std::min(changed.Left, X0), std::min(changed.Top, Y0), std::max(changed.Right, X1),
                      std::max(changed.Bottom, Y1)};
  };
  // The erase waits until the next frame arrives, because the caller had to see the previous one
  // on the canvas first. The stored rectangle is unclipped, so it is cut to the canvas here.
  if (FPrevDisposal == 2 && !C.IsEmpty()) {
    const int x0 = std::max(0, FPrevX), x1 = std::min(FPrevX + FPrevW, C.Width());
    for (int y = std::max(0, FPrevY); y < std::min(FPrevY + FPrevH, C.Height()); ++y) {
      auto* row = reinterpret_cast<TIERGBPixel*>(C.Scanline(y));
      uint8_t* a = C.GetAlphaChannel()->Scanline(y);
      for (int x = x0; x < x1; ++x) {
        row[x] = bg;
        a[x] = 0;
      }
      work += std::max(0, x1 - x0);
    }
    include(FPrevX, FPrevY, FPrevX + FPrevW - 1, FPrevY + FPrevH - 1);
  }
  if (C.IsEmpty()) {
    // The logical screen; a file declaring none shows its first frame's extent.
    const bool screen = P.GIF_WinWidth > 0 && P.GIF_WinHeight > 0;
    // Without a declared screen, a 100 pixel wide frame at x = 10 gives a canvas 110 wide; the
    // lower bound of 1 covers a frame lying wholly at negative positions.
    const int W = screen ? P.GIF_WinWidth : std::max(1, fx + Frame->Width());
    const int H = screen ? P.GIF_WinHeight : std::max(1, fy + Frame->Height());
    C.Allocate(W, H, ie24RGB);
    for (int y = 0; y < H; ++y) {
      auto* row = reinterpret_cast<TIERGBPixel*>(C.Scanline(y));
      std::fill(row, row + W, bg);
      std::memset(C.GetAlphaChannel()->Scanline(y), 0, W);
    }
    work += int64_t(W) * H;
    include(0, 0, W - 1, H - 1);
  } else {
    C.SetPixelFormat(ie24RGB);
  }
  // The frame's part on the screen, drawn through its alpha.
  const int from = std::max(0, -fx), to = std::min(Frame->Width(), C.Width() - fx);
  // Both ends are in frame rows: with fy = -3, a frame 10 high and a canvas 5 high, rows 3 to 7
  // are drawn and land on canvas rows 0 to 4.
  const int top = std::max(0, -fy), bottom = std::min(Frame->Height(), C.Height() - fy);
  if (from < to && top < bottom) {
    TIEBitmap frame;
    TIEBitmap* src = Frame;
    if (Frame->PixelFormat() != ie24RGB) {
      // The conversion is done on a copy, so the caller's frame keeps its pixel format.
      frame.Assign(Frame);
      frame.SetPixelFormat(ie24RGB);
      src = &frame;
      work += int64_t(Frame->Width()) * Frame->Height();
    }
    for (int y = top; y < bottom; ++y) {
      const int cy = fy + y;
      const auto* s = reinterpret_cast<const TIERGBPixel*>(src->Scanline(y));
      const uint8_t* fa = src->HasAlphaChannel() ? src->GetAlphaChannel()->Scanline(y) : nullptr;
      auto* dst = reinterpret_cast<TIERGBPixel*>(C.Scanline(cy));
      uint8_t* ca = C.GetAlphaChannel()->Scanline(cy);
      for (int x = from; x < to; ++x) {
        const int cx = fx + x;
        const int a = fa != nullptr ? fa[x] : 255;
        // With s = 200, a = 128 and 100 on the canvas this gives 38300 / 255 = 150; a = 0 leaves
        // the canvas value exactly as it was.
        dst[cx].r = uint8_t((s[x].r * a + dst[cx].r * (255 - a)) / 255);
        dst[cx].g = uint8_t((s[x].g * a + dst[cx].g * (255 - a)) / 255);
        dst[cx].b = uint8_t((s[x].b * a + dst[cx].b * (255 - a)) / 255);
        // The larger alpha wins, so a transparent frame pixel does not punch a hole into what is
        // already drawn.
        ca[cx] = uint8_t(std::max<int>(ca[cx], a));
      }
    }
    work += int64_t(to - from) * (bottom - top);
    include(fx + from, fy + top, fx + to - 1, fy + bottom - 1);
  }
  FPrevX = fx;
  FPrevY = fy;
  FPrevW = Frame->Width();
  FPrevH = Frame->Height();
  // Must be read before the next line overwrites it in P.
  FPrevDisposal = P.GIF_Action;
  P.GIF_Action = 2;
  P.GIF_XPos = P.GIF_YPos = 0;
  if (Changed != nullptr) *Changed = changed;
  if (Work != nullptr) *Work = work;
  return &C;
}

void TIEGifCanvas::CopyFrom(const TIEGifCanvas& Other) {
  if (Other.FCanvas.IsEmpty()) FCanvas.FreeImage(true);
  else FCanvas.Assign(const_cast<TIEBitmap*>(&Other.FCanvas));
  FPrevDisposal = Other.FPrevDisposal;
  FPrevX = Other.FPrevX;
  FPrevY = Other.FPrevY;
  FPrevW = Other.FPrevW;
  FPrevH = Other.FPrevH;
}

void TIEGifCanvas::Reset() {
  FCanvas.FreeImage(true);
  FPrevDisposal = FPrevX = FPrevY = FPrevW = FPrevH = 0;
}

int64_t TIEGifCanvas::Bytes() const {
  // Three colour bytes and one alpha byte per pixel; widening the first factor keeps the product
  // out of 32-bit overflow.
  return FCanvas.IsEmpty() ? 0 : int64_t(FCanvas.Width()) * FCanvas.Height() * 4;
}

void IOApplyOrientation(TIEBitmap* B, int Orientation) {
  if (B == nullptr || B->IsEmpty() || Orientation < 2 || Orientation > 8) return;
  B->SetPixelFormat(ie24RGB);
  // A thumbnail: its turned copy is small beside the picture its reader declared.
  (void)IEApplyOrientation(B, Orientation);
}
