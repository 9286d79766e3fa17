// Animated GIF files read a frame at a time through the IO front end with the real GIF reader,
// as the thumbnail grid reads an animation (a reader of its own for each frame): each frame is
// composed once, not over every frame before it again, and each comes out as the frames before it
// composed, whatever the order it is asked for in.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/codecs/iecodecs.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/iereadbudget.h"
#include "imaging/core/ieresample.h"
#include "imaging/core/iestreams.h"
#include "imaging/io/iecodechooks.h"
#include "imaging/io/iefileformats.h"
#include "imaging/io/ieparams.h"
#include "imaging/io/imageryio.h"
#include "platform/rtl/streams.h"

namespace {

// An animation of Frames frames on a screen of W x H (global palette of four colours: black, red,
// green, blue): each frame a square of 8 x 8 of colour 1 + frame % 3 at a place of its own, left
// over the frames before it (disposal 1).
std::vector<uint8_t> GifAnimation(int W, int H, int Frames, int StepX = 7, int StepY = 5) {
  TMemoryStream s;
  auto put = [&](std::initializer_list<int> Bytes) {
    for (int b : Bytes) {
      const uint8_t v = static_cast<uint8_t>(b);
      s.WriteBuffer(&v, 1);
    }
  };
  put({'G', 'I', 'F', '8', '9', 'a', W & 255, W >> 8, H & 255, H >> 8, 0x81, 0, 0});
  put({0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
  for (int f = 0; f < Frames; ++f) {
    const std::vector<uint8_t> indexes(64, static_cast<uint8_t>(1 + f % 3));
    const int x0 = (f * StepX) % (W - 8), y0 = (f * StepY) % (H - 8);
    put({0x21, 0xF9, 4, 1 << 2, 4, 0, 0, 0});
    put({0x2C, x0 & 255, x0 >> 8, y0 & 255, y0 >> 8, 8, 0, 8, 0, 0});
    IEGifLzwCompressHook(&s, 8, 8, 2, indexes.data(), false);
  }
  put({0x3B});
  std::vector<uint8_t> bytes(static_cast<size_t>(s.Size()));
  s.SetPosition(0);
  s.ReadBuffer(bytes.data(), s.Size());
  return bytes;
}

// The frames the GIF reader of the codec table was asked for, counted around the real reader.
decltype(TIECodecs::GifReadImage) GifCountedReader = nullptr;
int GifFramesRead = 0;
void GifCountingRead(TStream* S, TIEBitmap* B, int& Count, const TIEReadOptions& O, TIEMask*& M, TIEProgressRec& R,
                     TIOParamsVals& P) {
  ++GifFramesRead;
  GifCountedReader(S, B, Count, O, M, R, P);
}

// Frame N read alone by a fresh reader.
void GifReadFrame(const std::vector<uint8_t>& Gif, int N, TIEBitmap& Out) {
  TImageryIO io(nullptr);
  io.AttachBitmap(&Out);
  io.Params->SetImageIndex(N);
  TIEMemStream ms(const_cast<uint8_t*>(Gif.data()), static_cast<int64_t>(Gif.size()));
  ASSERT_EQ(io.LoadFromStreamGIF(&ms), 60);
}

// The same size, colours and transparency.
bool GifSamePixels(TIEBitmap& A, TIEBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height() || A.HasAlphaChannel() != B.HasAlphaChannel()) return false;
  for (int y = 0; y < A.Height(); ++y)
    for (int x = 0; x < A.Width(); ++x) {
      const TIERGBPixel a = A.GetPixelAsRGB(x, y), b = B.GetPixelAsRGB(x, y);
      if (a.r != b.r || a.g != b.g || a.b != b.b) return false;
      if (A.HasAlphaChannel() && A.GetAlphaChannel()->Scanline(y)[x] != B.GetAlphaChannel()->Scanline(y)[x]) return false;
    }
  return true;
}

}  // namespace

// Sixty frames read one after another, each by a reader of its own: 60 frame reads (and a few
// more), where each read of frame N composed frames 0 to N again (1,830 reads). Each frame shows
// what it shows read alone, and what the frame before showed (its square drawn over it).
TEST(GifFrames, FramesReadOneAfterAnotherAreComposedOnce) {
  IEImagingStartup();
  const std::vector<uint8_t> gif = GifAnimation(120, 80, 60);
  const TIECodecs saved = IECodecs;
  GifCountedReader = IECodecs.GifReadImage;
  IECodecs.GifReadImage = &GifCountingRead;
  GifFramesRead = 0;
  std::vector<std::unique_ptr<TIEBitmap>> frames;
  for (int n = 0; n < 60; ++n) {
    frames.push_back(std::make_unique<TIEBitmap>());
    GifReadFrame(gif, n, *frames.back());
  }
  const int read = GifFramesRead;
  IECodecs = saved;
  EXPECT_LE(read, 60 + 2);
  for (int n = 1; n < 60; ++n) {
    ASSERT_EQ(frames[n]->Width(), 120) << n;
    // The frame's own square, and the square of the frame before it left on the canvas.
    const int x0 = (n * 7) % 112, y0 = (n * 5) % 72, px = ((n - 1) * 7) % 112, py = ((n - 1) * 5) % 72;
    EXPECT_NE(frames[n]->GetPixelAsRGB(x0 + 4, y0 + 4).r + frames[n]->GetPixelAsRGB(x0 + 4, y0 + 4).g +
                  frames[n]->GetPixelAsRGB(x0 + 4, y0 + 4).b, 0) << n;
    if (px + 8 <= x0 || px >= x0 + 8 || py + 8 <= y0 || py >= y0 + 8) {
      EXPECT_NE(frames[n]->GetPixelAsRGB(px + 4, py + 4).r + frames[n]->GetPixelAsRGB(px + 4, py + 4).g +
                    frames[n]->GetPixelAsRGB(px + 4, py + 4).b, 0) << n;
    }
  }
  // Asked for out of order (the last, the first, one in the middle): the same pictures.
  for (int n : {59, 0, 31, 30, 59}) {
    TIEBitmap again;
    GifReadFrame(gif, n, again);
    EXPECT_TRUE(GifSamePixels(again, *frames[n])) << n;
  }
}

namespace {

// Frame N of Gif read alone by a fresh reader into a BoxW x BoxH box (as the thumbnail grid reads
// it); the read budget's work it counted.
double GifReadFrameInBox(const std::vector<uint8_t>& Gif, int N, int BoxW, int BoxH, TIEBitmap& Out) {
  TImageryIO io(nullptr);
  io.AttachBitmap(&Out);
  io.Params->SetImageIndex(N);
  io.Params->JPEG_Scale = 0;
  io.Params->Width = BoxW;
  io.Params->Height = BoxH;
  TIEMemStream ms(const_cast<uint8_t*>(Gif.data()), static_cast<int64_t>(Gif.size()));
  const double before = TIEReadBudget::WorkSpent();
  io.LoadFromStreamGIF(&ms);
  EXPECT_FALSE(io.Aborting.load()) << N;
  return TIEReadBudget::WorkSpent() - before;
}

// The frame fitted into the box as the thumbnail grid fits a picture it read whole.
void GifFitted(TIEBitmap& Whole, int BoxW, int BoxH, TIEBitmap& Out) {
  TIEBitmap* a = Whole.HasAlphaChannel() ? Whole.GetAlphaChannel() : nullptr;
  TIEFitRows fit(Whole.Width(), Whole.Height(), Whole.PixelFormat(), a != nullptr, BoxW, BoxH, &Out);
  for (int y = 0; y < Whole.Height(); ++y) fit.Push(Whole.Scanline(y), a != nullptr ? a->Scanline(y) : nullptr);
  fit.Finish();
}

}  // namespace

// Sixty frames of 8 x 8 on a screen of 1200 x 900 read one after another into a thumbnail's box,
// each by a reader of its own, as the grid reads an animation: each comes out as the frame read
// whole and fitted into the box, pixel for pixel, in order and out of it, and each costs the work
// of its own frame and of the box, counted by the read budget (a unit for 64 pixels passed
// over), not of the screen (17,000 units): the first read makes the screen once.
TEST(GifFrames, FramesReadIntoABoxCostTheirOwnWorkNotTheScreens) {
  IEImagingStartup();
  const int W = 1200, H = 900, Frames = 60;
  // squares spread over the whole screen (the first at its corner, the second at its far end)
  const std::vector<uint8_t> gif = GifAnimation(W, H, Frames, 1191, 891);
  const double screen = double(W) * H / 64, box = 160.0 * 120 / 64;
  std::vector<std::unique_ptr<TIEBitmap>> frames;
  double total = 0;
  for (int n = 0; n < Frames; ++n) {
    frames.push_back(std::make_unique<TIEBitmap>());
    const double work = GifReadFrameInBox(gif, n, 160, 120, *frames.back());
    total += work;
    // the screen the frames reach (the reader cuts a screen its frames do not reach)
    ASSERT_EQ(frames.back()->Width(), 160) << n;
    ASSERT_GE(frames.back()->Height(), 119) << n;
    if (n > 0) {
      EXPECT_LT(work, 4 * box + 100) << n;
    }
  }
  EXPECT_LT(total, 2 * screen + Frames * (4 * box + 100));
  for (int n : {0, 1, 30, 59}) {
    TIEBitmap whole, want;
    GifReadFrame(gif, n, whole);
    GifFitted(whole, 160, 120, want);
    EXPECT_TRUE(GifSamePixels(*frames[n], want)) << n;
  }
  // Out of order, as a paint's workers may ask: the same pictures.
  for (int n : {59, 0, 31, 30, 59, 58}) {
    TIEBitmap again;
    GifReadFrameInBox(gif, n, 160, 120, again);
    EXPECT_TRUE(GifSamePixels(again, *frames[n])) << n;
  }
}

// The screen of one pixel of a file whose frames are a pixel each, but for a frame of 14,081 x 1
// and one of 1 x 256: every frame read is that pixel, the canvas never grows beyond the screen.
TEST(GifFrames, AScreenOfOnePixelStaysOnePixel) {
  IEImagingStartup();
  TMemoryStream s;
  auto put = [&](std::initializer_list<int> Bytes) {
    for (int b : Bytes) {
      const uint8_t v = static_cast<uint8_t>(b);
      s.WriteBuffer(&v, 1);
    }
  };
  put({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255});
  const int Frames = 40;
  for (int f = 0; f < Frames; ++f) {
    const int w = f == 10 ? 14081 : 1, h = f == 20 ? 256 : 1;
    const std::vector<uint8_t> indexes(static_cast<size_t>(w) * h, static_cast<uint8_t>(f % 2));
    put({0x21, 0xF9, 4, 1 << 2, 1, 0, 0, 0});
    put({0x2C, 0, 0, 0, 0, w & 255, w >> 8, h & 255, h >> 8, 0});
    IEGifLzwCompressHook(&s, h, w, 1, indexes.data(), false);
  }
  put({0x3B});
  std::vector<uint8_t> gif(static_cast<size_t>(s.Size()));
  s.SetPosition(0);
  s.ReadBuffer(gif.data(), s.Size());
  for (int n = 0; n < Frames; ++n) {
    TIEBitmap b;
    TImageryIO io(nullptr);
    io.AttachBitmap(&b);
    io.Params->SetImageIndex(n);
    TIEMemStream ms(gif.data(), static_cast<int64_t>(gif.size()));
    EXPECT_EQ(io.LoadFromStreamGIF(&ms), Frames);
    ASSERT_EQ(b.Width(), 1) << n;
    ASSERT_EQ(b.Height(), 1) << n;
    EXPECT_EQ(b.GetPixelAsRGB(0, 0).r, n % 2 ? 255 : 0) << n;
  }
}
