// The structure of the packets of lossless intra-only codings as the media graph reads them while
// indexing (see iemediaintra.h), the codings a capture or archive tool writes:
// - HuffYUV (and its extended form): each packet one picture of its own, coded with the tables the
//   stream's extra data holds. Its decoder refuses a packet of fewer bytes than an eighth of the
//   picture's pixels, and decodes any other whole from the packet (damage in the codes gives
//   other pixels, never a refusal), but for the last bytes past a multiple of four, which it
//   takes from the memory it reuses. A stream whose packets carry their own tables (the extended
//   form's context mode) is not read so: a damaged table makes its decoder refuse the packet, and
//   telling that needs those tables read as the decoder reads them.
// - FFV1 with slice CRCs (its third version, as archives write it): a packet is its slices, each
//   followed by its size, an error byte and the CRC that makes the slice's own CRC zero, read from
//   the packet's end. Its decoder refuses a packet whose slices do not chain to its start, and
//   fills a slice whose CRC fails from the picture before without a word; a packet whose every
//   CRC holds is as its encoder wrote it. A key frame (the first bit its range coder codes) resets
//   what the frames after it take from the frames before; the others are not key frames. A stream
//   without slice CRCs (the earlier versions) is not read so: its damage shows in no structure.
// - PNG (one picture a packet): its signature and chunks, each with its CRC, from the header to
//   the end chunk. Its decoder refuses a packet whose compressed data does not inflate; a packet
//   whose every CRC holds, whose header is the first packet's and that carries its own palette
//   where it uses one, is as its encoder wrote it, decoded from nothing but its bytes.
// UT Video is not read so: its decoder refuses a packet whose slice runs out of bits while its
// codes are decoded, which only decoding the codes tells, and it has no CRC.
// Internal to the media graph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/io/iemediaintra.h"

namespace iemedia {

// Whether a HuffYUV packet of Size bytes decodes whole from its own bytes alone, its picture
// Width x Height: at least an eighth of a byte a pixel (the decoder refuses fewer), a multiple of
// four bytes (the decoder reads its packet four bytes at a time, the rest from other memory).
bool HuffyuvPacketWhole(size_t Size, int Width, int Height);

// What an FFV1 packet's slices say of it.
struct TFfv1Frame {
  bool Whole = false;  // its slices chain from its end to its start, each one's CRC holds
  bool Key = false;    // its first coded bit says it is a key frame
  int Slices = 0;
};
TFfv1Frame Ffv1Frame(const uint8_t* Data, size_t Size);

// What a PNG packet's chunks say of it.
struct TPngPicture {
  // Its signature, then chunks whose CRCs hold, its header first and its end chunk last at the
  // packet's end, compressed data between them (and a palette where its colour type uses one).
  bool Whole = false;
  uint8_t Header[13] = {};  // its header chunk's data (its size, depth, colour type, interlace)
  bool Transparency = false;  // it has a transparency chunk
};
TPngPicture PngPicture(const uint8_t* Data, size_t Size);

// The reader of Coding (HuffYUV, FFV1 or PNG) for a stream of Width x Height pictures whose
// extra data is Extra (ExtraSize bytes); nil where such a stream is not read (see above).
std::unique_ptr<TKeyHeaders> LosslessKeys(TKeyCoding Coding, int Width, int Height, const uint8_t* Extra, size_t ExtraSize);

}  // namespace iemedia
