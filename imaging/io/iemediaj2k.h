// The structure of JPEG 2000 packets as the media graph reads them while indexing (see
// iemediaintra.h): each packet one picture and its own random-access point, a code stream (or a
// JP2 file holding one) whose main header, tile-parts and the headers of the packets of coded
// data within each tile are read, without decoding the code-blocks' coded data. Its decoder
// refuses a picture (no frame out: the frames after it in a reading from the first packet are one
// on) for damage in those structures, the code-blocks' lengths a packet header gives running past
// the tile among them; damage in the code-blocks' coded data it passes over, giving a picture
// made from the packet's own bytes. Internal to the media graph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "imaging/io/iemediaintra.h"

namespace iemedia {

// What a JPEG 2000 packet's structure says of it.
struct TJ2kFrame {
  // Its boxes (where it is a JP2 file), its main header, tile-parts and every packet header of
  // every tile read, each within its tile and the last ending where the tile-part does, every
  // tile once, the end of the code stream where the packet ends.
  bool Whole = false;
  // Its coding styles are ones this reader walks: code-blocks whose passes' data is one length
  // each, no tile-part headers but comments (and progression changes in a tile's first), no
  // packet lengths; a tile's tile-parts split only where the progression's outermost loop moves
  // on; in the position-driven orders no first precinct row or column past the tile's edge
  // (precincts of any size otherwise). A packet whose styles are others is not Whole.
  bool Walked = false;
  bool Jp2 = false;  // a JP2 file (its signature box first), not a bare code stream
  int Width = 0, Height = 0;
  int Components = 0, Tiles = 0;
  // The bytes that must be the same in every packet of a stream: a JP2 file's boxes before its
  // code stream, and the main header's size, coding style and quantisation segments.
  std::string Header;
};
TJ2kFrame J2kFrame(const uint8_t* Data, size_t Size);

// The reader of JPEG 2000 streams of Width x Height pictures.
std::unique_ptr<TKeyHeaders> J2kKeys(int Width, int Height);

}  // namespace iemedia
