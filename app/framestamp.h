// The frame every thumbnail is drawn on, blended once and then copied.
//
// The frame picture has soft edges (an alpha channel), so drawing it blends each of its pixels
// with what is under it. Under every cell of a plain grid is the same background, so the blend
// gives the same pixels each time: the stamp keeps the last blend together with the pixels it
// was made over, and where a cell's pixels are those again it copies the kept result instead of
// blending. Anything else under the frame (a wallpaper, a neighbour's border) is blended anew,
// so what is drawn is always exactly what drawing the frame would give.
#pragma once

#include <cstdint>
#include <vector>

class TBitmap;
class TIEBitmap;

class TFrameStamp {
 public:
  // Draws Frame at Left, Top of Dest, stretched to Width x Height, as
  // Frame->DrawToTBitmap(Dest, Left, Top, Width, Height, 0, 0, frame size, 255, rfNone, 0) does.
  void Draw(TIEBitmap* Frame, TBitmap* Dest, int Left, int Top, int Width, int Height);
  // Forgets the kept blend (the frame picture was loaded anew).
  void Clear();
  // How many draws were copies of the kept blend (for tests).
  int Copies() const { return FCopies; }

 private:
  const TIEBitmap* FFrame = nullptr;
  int FWidth = 0, FHeight = 0;
  std::vector<uint8_t> FUnder, FDrawn;  // 24-bit rows of the cell before and after the blend
  int FCopies = 0;
};
