// The key frames of Sorenson Video 1 (SVQ1) as the media graph reads them while indexing (see
// iemediaintra.h): each packet's picture header read (its kind: intra, inter, or inter and
// droppable; an intra picture's size) and the codes of all its blocks walked. Each plane (luma,
// then the two chroma planes of a quarter of its width and height) is coded in 16 x 16 blocks in
// rows; an intra picture's blocks are each a tree of halves, taken breadth first (a bit splits a
// block, down to 4 x 2), each leaf a count of stages, a mean and a 4-bit codebook index a stage;
// an inter picture's are each a kind (kept, one motion vector, four, or intra) with the vectors'
// components and a tree of the difference. Its decoder refuses a picture (no frame out; an inter
// picture's reference stays the picture before) whose frame code is not its encoder's, whose kind
// is the fourth, an intra picture larger than the stream's, either bit after the header set, a
// code not in its table (a motion vector's, or a count of stages other than none or one of a
// 16 x 16 or 16 x 8 block), or an inter picture sent to a new decoder; any other it draws,
// whatever its means and vectors (found by changing single and many bits of its encoder's
// pictures, and decoding). Its codes' tables were found so too, by decoding pictures made bit by
// bit. So a packet whose codes walk within it is whole, and a whole intra picture a key frame; an
// inter one is drawn over the last picture not droppable before it, as a reading from the first
// packet draws it. Internal to the media graph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/io/iemediaintra.h"

namespace iemedia {

// What an SVQ1 packet's bytes say of its picture.
struct TSvq1Frame {
  // Its header reads as its decoder takes it (an intra picture of the stream's size), and every
  // block's codes are in their tables and lie within the packet: its decoder draws it. A picture
  // with an intra block left undrawn (a count of stages that says none) is not whole: such a
  // block its encoder never writes, and whether it shows memory was not studied.
  bool Whole = false;
  int Kind = -1;    // 0 intra, 1 inter, 2 inter and droppable (not a reference); -1 none
  size_t End = 0;   // the bit after its last block's codes, where Whole
};
// The picture of the packet Data (Size bytes) of a stream of Width x Height pictures.
TSvq1Frame Svq1Frame(const uint8_t* Data, size_t Size, int Width, int Height);

// The reader of SVQ1 streams of Width x Height pictures (nil for pictures smaller than 4 x 4).
std::unique_ptr<TKeyHeaders> Svq1Keys(int Width, int Height);

}  // namespace iemedia
