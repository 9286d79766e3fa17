// The key frames of QuickTime RLE streams as the media graph reads them while indexing (see
// iemediaintra.h). A packet updates the lines its header names (all of them where it names none)
// of the picture its decoder keeps from the packets before: each line starts at a skip byte, then
// runs and literal pixels, and skip codes that pass over pixels (kept from the frame before), up to
// the line's end code. So a packet is a key frame where it updates every line and each line's codes
// write every pixel of it, skipping none. Its decoder refuses a packet (no frame out: the frames
// after it in a reading from the first packet are one on) that is empty or whose chunk size is
// larger than the packet by more than a twentieth (a suspect here wherever it is larger), gives the
// frame before again for a packet shorter than eight bytes (as the encoder writes a frame that
// did not change), for a header of fewer than 14 bytes and for one whose lines run past the
// picture's last, and passes over codes that run past the picture or past the packet without a
// word, leaving the rest as the frame before had it: all of which a decoder started at a key frame
// before gives as a reading from the first packet does. Read so: the 16-, 24- and 32-bit codings
// and the 2-, 4- and 8-bit ones (a palette, or greys: ffmpeg's encoder writes 8-bit ones, which its
// demuxer gives as a palette; see TIEMediaGraph's palettes), whose units are four bytes, 16, 8 and
// 4 pixels (2- and 4-bit streams, which no encoder at hand writes, made by hand: their decoder
// reads the packets' headers and lines as the others', and refuses and passes over the same
// damage). The 1-bit coding (its decoder reads its lines otherwise: lines coded as the 2-bit
// coding's it refused, placing them before the picture; not studied further) and 2- and 4-bit
// lines that end within a unit are read from the first packet. Internal to the media graph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/io/iemediaintra.h"

namespace iemedia {

// What a QuickTime RLE packet's header and codes say of it.
struct TQtrleFrame {
  // Its decoder gives a frame for it (not refused): not empty, its chunk size within the packet.
  bool Whole = false;
  // It gives the frame before again: shorter than eight bytes, or its header too short or its
  // lines past the picture's last.
  bool Again = false;
  // It writes every pixel of the picture: every line, each from its first pixel to its last,
  // nothing skipped and every code within the packet.
  bool Key = false;
  int First = 0, Lines = 0;  // the lines it updates (as its header says, or all of them)
};

// Reads a QuickTime RLE packet of Depth bits a pixel (16, 24, 32, or 2, 4 and 8, or 34, 36 and 40:
// 2-, 4- and 8-bit codes, of a palette or of greys) of a picture of Width x Height. Not Whole for
// another depth.
TQtrleFrame QtrleFrame(const uint8_t* Data, size_t Size, int Depth, int Width, int Height);

// Whether a stream of Depth bits a pixel is read so (see QtrleFrame).
bool QtrleDepthRead(int Depth);

// The reader of a QuickTime RLE stream of Depth bits a pixel and Width x Height pictures; nil for
// a depth not read so.
std::unique_ptr<TKeyHeaders> QtrleKeys(int Depth, int Width, int Height);

}  // namespace iemedia
