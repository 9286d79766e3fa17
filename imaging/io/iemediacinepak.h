// The structure of Cinepak and MS Video 1 packets as the media graph reads them while indexing
// (see iemediaintra.h). Both decoders draw each picture into the one they drew before, so a
// picture is a key frame only where its packet writes every block of it from its own bytes.
//
// Cinepak: a frame header (flags, the frame's length, its size, a count of strips), then strips,
// each a header (an id, its length, its rectangle) and chunks: codebooks of 256 entries of 4 x 4
// blocks' vectors (v4, four entries a block) and of whole blocks (v1), as full or partial updates,
// then the block vectors (intra: each block coded by a v1 or v4 index; inter: each block coded or
// kept from the picture before; or v1 indices only). The decoder keeps each strip's codebooks from
// frame to frame (a frame whose flags' lowest bit is clear starts each strip after the first from
// the codebooks of the strip before), so a frame is a key frame only where its strips cover the
// picture, code every block, and use only codebook entries this packet sets. Its decoder refuses a
// frame (no frame out: the frames after it in a reading from the first packet are one on) that is
// shorter than 10 bytes, whose count of strips is zero or whose strip headers would run past the
// packet, whose first strip's length is below a header's or past the frame's length, or whose
// frame length is more than 20 times the packet's; any other damage (a strip's rectangle outside
// the picture, chunks that run short, vectors past their chunk) it passes over without a word,
// leaving the rest of the picture as the frame before drew it. Found by experiment (each field of
// ffmpeg's encoder's frames changed, and noise). A picture whose sides are not multiples of four
// it draws as one of the sides rounded up (strips and blocks over those, a part block's pixels past
// the picture dropped): such a clip shows the part of the rounded-up clip's pictures. Its 8-bit
// form (a stream of 8 bits a pixel, drawn as palette indices, in the palette the demuxer gives)
// reads its packets as the colour form does: colour entries of six bytes, grey ones of four.
//
// MS Video 1: 4 x 4 blocks from the bottom row up, each two bytes that say a block of one colour,
// of two or of eight (15-bit colours, or in the 8-bit form palette indices after them), or a
// count of blocks kept from the picture before. Its decoder refuses only a packet of fewer bytes
// than its blocks over 512, and stops without a word where a block's bytes would run past the
// packet (the rest kept from the picture before). The 8-bit form's colours are the palette the
// demuxer gives (see TIEMediaGraph's palettes). A picture whose sides are not multiples of four it
// draws in the whole blocks within it only, from the bottom row of those up: its last columns and
// rows no packet writes, and they stay as the decoder's first picture's memory held them, cleared
// (as FFmpeg's picture buffers, and the media graph's, are made), since each picture after starts
// as a copy of the one before. So they are black in every frame, whichever packet a decoder
// started from.
// Internal to the media graph.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/io/iemediaintra.h"

namespace iemedia {

// The codebook entries of each of a Cinepak frame's strip slots (the decoder keeps 32) set so far.
struct TCinepakBooks {
  std::bitset<256> V4[32], V1[32];
};

// What a Cinepak packet's structure says of it.
struct TCinepakFrame {
  // The decoder gives a frame for it (it is not refused).
  bool Shown = false;
  // Its header, strips and chunks read whole: its length the packet's, strips of at most 32
  // chained to its end, each one's rectangle within the picture (Width x Height, its sides
  // rounded up to multiples of four), its chunks chained within it up to a vectors' chunk whose
  // blocks' codes lie within the chunk.
  bool Whole = false;
  // Whole, and every block of the picture coded (strips covering it, none of inter vectors), and
  // every codebook entry its blocks use set in the packet.
  bool Intra = false;
  int Strips = 0;
};
// Reads a Cinepak packet of a clip of Width x Height pictures. Books, where given, holds the
// codebook entries set since a key frame, which the packet's updates add to (and a packet that
// reads Intra sets anew); Used is then whether every entry its blocks use is among them.
TCinepakFrame CinepakFrame(const uint8_t* Data, size_t Size, int Width, int Height, TCinepakBooks* Books = nullptr,
                           bool* Used = nullptr);

// What an MS Video 1 packet's block codes say of it.
struct TMsVideo1Frame {
  bool Shown = false;  // the decoder gives a frame for it (it is not refused)
  bool Whole = false;  // every block's codes lie within the packet
  int Kept = 0;        // blocks kept from the picture before (skipped)
};
// Walks the block codes of an MS Video 1 packet of Width x Height pictures (the whole blocks
// within them), 8-bit (EightBit) or 15-bit.
TMsVideo1Frame MsVideo1Frame(const uint8_t* Data, size_t Size, int Width, int Height, bool EightBit);

// The readers of Cinepak streams (colour, grey or 8-bit) and of MS Video 1 streams (8-bit or
// 15-bit) of Width x Height pictures of any sides.
std::unique_ptr<TKeyHeaders> CinepakKeys(int Width, int Height);
std::unique_ptr<TKeyHeaders> MsVideo1Keys(int Width, int Height, bool EightBit);

}  // namespace iemedia
