// The frame stamp draws exactly what blending the frame draws, over any pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "app/framestamp.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/ieprocdefs.h"

namespace {

// A frame with soft edges: every alpha level from clear to opaque, and colours that vary.
void MakeFrame(TIEBitmap& F, int W, int H, int Seed) {
  F.Allocate(W, H, ie24RGB);
  TIEBitmap* a = F.GetAlphaChannel();
  for (int y = 0; y < H; ++y) {
    auto* row = static_cast<TIERGBPixel*>(F.GetScanline(y));
    uint8_t* ar = a->Scanline(y);
    for (int x = 0; x < W; ++x) {
      row[x] = TIERGBPixel{uint8_t(x * 7 + Seed), uint8_t(y * 11 + Seed * 3), uint8_t(x * y + Seed)};
      ar[x] = static_cast<uint8_t>((x * 13 + y * 29 + Seed) % 256);
    }
  }
  a->Full = false;
}

// A class-library picture (as the grid's back buffer) filled with Background.
void MakeScreen(TIEBitmap& S, int W, int H, TIERGBPixel Background) {
  S.SetLocation(ieTBitmap);
  S.Allocate(W, H, ie24RGB);
  for (int y = 0; y < H; ++y) {
    auto* row = static_cast<TIERGBPixel*>(S.GetScanline(y));
    for (int x = 0; x < W; ++x) row[x] = Background;
  }
}

bool SamePixels(TIEBitmap& A, TIEBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height()) return false;
  for (int y = 0; y < A.Height(); ++y)
    if (std::memcmp(A.GetScanline(y), B.GetScanline(y), static_cast<size_t>(A.Width()) * 3) != 0)
      return false;
  return true;
}

struct TStampCase {
  const char* Name;
  int Left, Top, Width, Height;  // where and how large the frame is drawn
  // Changes the screen under the cell before it is drawn (a neighbour's border, say).
  std::function<void(TIEBitmap&)> Under;
};

}  // namespace

// Each case draws into a screen that went through the cases before it, with the stamp and by
// blending, and the two screens must stay byte for byte the same.
TEST(FrameStamp, DrawsWhatBlendingTheFrameDraws) {
  TIEBitmap frame;
  MakeFrame(frame, 40, 30, 5);
  auto mark = [](int X, int Y) {
    return [X, Y](TIEBitmap& S) { static_cast<TIERGBPixel*>(S.GetScanline(Y))[X] = TIERGBPixel{1, 2, 3}; };
  };
  // The stamp keeps its last blend: a cell over the same pixels as the cell before it (of its
  // size) is a copy, marked "copy".
  const TStampCase cases[] = {
      {"first cell", 0, 0, 40, 30, nullptr},
      {"same background, copy", 50, 0, 40, 30, nullptr},
      {"same background again, copy", 100, 40, 40, 30, nullptr},
      {"one pixel under the cell differs", 0, 40, 40, 30, mark(20, 55)},
      {"back to the plain background", 150, 0, 40, 30, nullptr},
      {"plain after plain, copy", 150, 70, 40, 30, nullptr},
      {"over a drawn frame", 10, 10, 40, 30, nullptr},
      {"stretched", 50, 80, 80, 45, nullptr},
      {"stretched, same background, copy", 200, 100, 80, 45, nullptr},
      {"cut by the right edge", 280, 40, 40, 30, nullptr},
      {"cut by the bottom edge", 100, 145, 40, 30, nullptr},
      {"off the top left", -10, -5, 40, 30, nullptr},
      {"a last whole cell", 250, 0, 40, 30, nullptr},
  };
  TIEBitmap stamped, blended;
  MakeScreen(stamped, 300, 160, TIERGBPixel{200, 190, 180});
  MakeScreen(blended, 300, 160, TIERGBPixel{200, 190, 180});
  TFrameStamp stamp;
  for (const TStampCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Under) {
      c.Under(stamped);
      c.Under(blended);
    }
    stamp.Draw(&frame, stamped.GetTBitmap(), c.Left, c.Top, c.Width, c.Height);
    frame.DrawToTBitmap(blended.GetTBitmap(), c.Left, c.Top, c.Width, c.Height, 0, 0, 40, 30, 255,
                        rfNone, 0);
    ASSERT_TRUE(SamePixels(stamped, blended));
  }
  EXPECT_EQ(stamp.Copies(), 4);
}

// A frame loaded anew into the same picture is drawn as it now is once the stamp is cleared.
TEST(FrameStamp, ClearedStampDrawsTheReloadedFrame) {
  TIEBitmap frame;
  MakeFrame(frame, 40, 30, 5);
  TIEBitmap stamped, blended;
  MakeScreen(stamped, 100, 40, TIERGBPixel{0, 0, 0});
  MakeScreen(blended, 100, 40, TIERGBPixel{0, 0, 0});
  TFrameStamp stamp;
  stamp.Draw(&frame, stamped.GetTBitmap(), 0, 0, 40, 30);
  MakeFrame(frame, 40, 30, 77);
  stamp.Clear();
  stamp.Draw(&frame, stamped.GetTBitmap(), 50, 0, 40, 30);
  frame.DrawToTBitmap(blended.GetTBitmap(), 50, 0, 40, 30, 0, 0, 40, 30, 255, rfNone, 0);
  MakeFrame(frame, 40, 30, 5);
  frame.DrawToTBitmap(blended.GetTBitmap(), 0, 0, 40, 30, 0, 0, 40, 30, 255, rfNone, 0);
  EXPECT_TRUE(SamePixels(stamped, blended));
  EXPECT_EQ(stamp.Copies(), 0);
}
