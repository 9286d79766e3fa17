/*
 * Draws a picture through a cache that holds a single blend. Draw compares the picture, the cell
 * size and the pixels now under the cell with those of the last blend; on a match it copies the
 * kept rows, otherwise it blends and replaces them. Position is not compared, so one blend serves
 * cells anywhere.
 */
#include "app/framestamp.h"

#include <cstring>

#include "imaging/core/iebitmap.h"
#include "imaging/core/ieprocdefs.h"
#include "platform/vcl/graphics.h"

// Needed when a picture's content changes in place, because Draw recognises it by its pointer
// alone.
void TFrameStamp::Clear() {
  FFrame = nullptr;
  FWidth = FHeight = 0;
  FUnder.clear();
  FDrawn.clear();
}

void TFrameStamp::Draw(TIEBitmap* Frame, TBitmap* Dest, int Left, int Top, int Width,
                       int Height) {
  if (Frame == nullptr || Dest == nullptr || Frame->IsEmpty()) return;
  auto draw = [&] {
    Frame->DrawToTBitmap(Dest, Left, Top, Width, Height, 0, 0, Frame->Width(), Frame->Height(),
                         255, rfNone, 0);
  };
  // Only whole cells of a 24-bit picture are kept; a cell cut by the window's edge is blended.
  TIEBitmap dest;
  dest.EncapsulateTBitmap(Dest, true);
  // The row copies below address raw memory, so the whole cell must lie inside the bitmap.
  if (dest.PixelFormat() != ie24RGB || Width <= 0 || Height <= 0 || Left < 0 || Top < 0 ||
      Left + Width > dest.Width() || Top + Height > dest.Height()) {
    draw();
    return;
  }
  // Three bytes per pixel: a 100 x 80 cell has rows of 300 bytes and 24,000 in all.
  const size_t row = static_cast<size_t>(Width) * 3, size = row * static_cast<size_t>(Height);
  auto cell = [&](int y) { return dest.Scanline(Top + y) + static_cast<size_t>(Left) * 3; };
  bool same = FFrame == Frame && FWidth == Width && FHeight == Height && FUnder.size() == size;
  for (int y = 0; same && y < Height; ++y)
    same = std::memcmp(cell(y), FUnder.data() + row * static_cast<size_t>(y), row) == 0;
  if (same) {
    for (int y = 0; y < Height; ++y)
      std::memcpy(cell(y), FDrawn.data() + row * static_cast<size_t>(y), row);
    ++FCopies;
    return;
  }
  // The background must be saved before draw() overwrites it.
  FUnder.resize(size);
  FDrawn.resize(size);
  for (int y = 0; y < Height; ++y)
    std::memcpy(FUnder.data() + row * static_cast<size_t>(y), cell(y), row);
  draw();
  for (int y = 0; y < Height; ++y)
    std::memcpy(FDrawn.data() + row * static_cast<size_t>(y), cell(y), row);
  FFrame = Frame;
  FWidth = Width;
  FHeight = Height;
}
