// Pixel helpers the IO frame needs on its target: a codec's alpha mask into the alpha channel, the
// EXIF orientation fix for display and the composition of animated GIF frames. (Conversions and
// stretches are the container's: TIEBitmap::SetPixelFormat, IEStretch, IEResample.)
#pragma once

#include <cstdint>

#include "imaging/core/iebitmap.h"
#include "imaging/core/iegeom.h"

class TIEMask;
class TIOParamsVals;

// Copies the mask into Bitmap's alpha channel (1-bit masks give 0 / 255); sizes must agree,
// otherwise nothing happens.
void IOMaskToAlpha(TIEMask* Mask, TIEBitmap* Bitmap);

// The EXIF orientation fix for display: non-24-bit images are made 24-bit first, then
// IEApplyOrientation (imaging/core/iesmall.h) turns them upright.
void IOApplyOrientation(TIEBitmap* Bitmap, int Orientation);

// The composition of animated GIF frames: each frame is drawn over a persistent 24-bit canvas
// (with alpha) of the logical screen the file's header declares, honouring the previous frame's
// disposal. The canvas is the screen, as browsers show an animation: a frame reaching beyond it is
// cut to it (a file without a screen takes its first frame's extent). Each step reports the
// rectangle of the canvas it changed and the pixels it touched.
class TIEGifCanvas {
public:
  // Draws Frame (read with the set P) over the canvas and returns the canvas; afterwards P reports
  // disposal 2 and position (0, 0), since the result is the whole composed screen. Changed
  // receives the canvas rectangle changed (inclusive; Left > Right when nothing), Work the
  // pixels read or written on the way (the canvas made and filled, the frame, the disposal).
  TIEBitmap* Compose(TIEBitmap* Frame, TIOParamsVals& P, TIERect* Changed = nullptr, int64_t* Work = nullptr);
  // The canvas as another has composed it, with what it knows of the last frame's disposal.
  void CopyFrom(const TIEGifCanvas& Other);
  // Back to no canvas, before the first frame.
  void Reset();
  TIEBitmap* Canvas() { return &FCanvas; }
  // The bytes its canvas holds.
  int64_t Bytes() const;

private:
  TIEBitmap FCanvas;
  int FPrevDisposal = 0, FPrevX = 0, FPrevY = 0, FPrevW = 0, FPrevH = 0;
};
