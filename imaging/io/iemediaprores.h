// The structure of ProRes packets as the media graph reads them while indexing (see
// iemediaintra.h): each packet one frame and its own random-access point, whose frame header,
// picture headers, slice tables and slice headers are read, and the coefficients' codes of a
// slice of each picture walked (its luma's and chroma's: the decoder writes a slice's alpha whole
// from the packet's bytes alone, unless its alpha data is empty, which does not read here). Its
// decoder refuses a frame (no frame out: the frames after it in a reading from the first packet
// are one on) only when those headers do not read or when every slice of a picture fails; a slice
// that fails alone is left as the memory its decoder reuses held and the frame reported damaged.
// Internal to the media graph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/io/iemediaintra.h"

namespace iemedia {

// What a ProRes packet's structure says of it.
struct TProResFrame {
  // Its container, frame header, pictures, slice tables and slice headers read (each slice's
  // planes within it, none empty), and each picture has a slice whose codes walk clean (its
  // decoder decodes it: the picture is not refused).
  bool Whole = false;
  bool Alpha = false;  // its frame header says its slices carry alpha (8- or 16-bit; not walked)
  int Width = 0, Height = 0;
  int Chroma = 0;    // the frame header's chroma format: 2 (4:2:2) or 3 (4:4:4)
  int Pictures = 0;  // 1 progressive, 2 interlaced (a field a picture)
};
TProResFrame ProResFrame(const uint8_t* Data, size_t Size);

// The slices of a ProRes packet whose structure reads (ProResFrame's Whole but for the walks), and
// of them those whose luma's and chroma's codes walk clean; false for a packet whose structure
// does not read. Every slice an encoder writes walks clean.
bool ProResSlicesWalk(const uint8_t* Data, size_t Size, int& Slices, int& Clean);

// The reader of ProRes streams of Width x Height pictures.
std::unique_ptr<TKeyHeaders> ProResKeys(int Width, int Height);

}  // namespace iemedia
