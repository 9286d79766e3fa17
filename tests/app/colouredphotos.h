// Photos told apart by colour: photo Id is a small JPEG of one of 216 colours far apart, a colour
// that survives JPEG, a turn and a cut, so a test can tell which photo a file shows after any
// operation has moved, renamed, turned or cropped it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "imaging/core/iebitmap.h"
#include "imaging/io/imageryio.h"

namespace apptest {

inline TIERGBPixel ColourOfPhoto(int Id) {
  auto level = [](int V) { return static_cast<uint8_t>(20 + 43 * V); };
  return TIERGBPixel{level(Id % 6), level(Id / 6 % 6), level(Id / 36 % 6)};
}

inline void WriteColouredPhoto(const std::string& Path, int Id) {
  TIEBitmap b;
  b.Allocate(48, 32, ie24RGB);
  for (int y = 0; y < 32; ++y) {
    auto* row = static_cast<TIERGBPixel*>(b.GetScanline(y));
    for (int x = 0; x < 48; ++x) row[x] = ColourOfPhoto(Id);
  }
  TImageryIO io(nullptr);
  io.AttachBitmap(&b);
  io.Params->JPEG_Quality = 95;
  io.SaveToFileJpeg(Path);
}

// The photo a file shows (-1 when it shows none, or none is near its colour).
inline int IdOfPhoto(const std::string& Path) {
  TIEBitmap b;
  TImageryIO io(nullptr);
  io.AttachBitmap(&b);
  io.LoadFromFile(Path);
  if (b.IsEmpty()) return -1;
  b.SetPixelFormat(ie24RGB);
  const TIERGBPixel p = static_cast<TIERGBPixel*>(b.GetScanline(b.Height() / 2))[b.Width() / 2];
  for (int id = 0; id < 216; ++id) {
    const TIERGBPixel c = ColourOfPhoto(id);
    if (std::abs(c.r - p.r) < 12 && std::abs(c.g - p.g) < 12 && std::abs(c.b - p.b) < 12) return id;
  }
  return -1;
}

}  // namespace apptest
