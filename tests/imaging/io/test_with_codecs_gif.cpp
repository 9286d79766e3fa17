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
std::vector<uint8_t> GifAnimation(int W, int H, int Frames) {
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
    const int x0 = (f * 7) % (W - 8), y0 = (f * 5) % (H - 8);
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
