// The structure of the packets of lossless intra-only codings as the media graph reads them while
// indexing (see iemediaintra.h), the codings a capture or archive tool writes:
// - HuffYUV (and its extended form): each packet one picture of its own, coded with the tables the
//   stream's extra data holds. Its decoder refuses a packet of fewer bytes than an eighth of the
//   picture's pixels, and decodes any other whole from the packet (damage in the codes gives
//   other pixels, never a refusal), but for the last bytes past a multiple of four, which it
//   takes from the memory it reuses. In the extended form's context mode each packet begins with
//   its own tables (nothing carries from the packet before: a decoder started at any packet gives
//   the pictures a reading from the first packet gives), a table of each plane (one of grey, four
//   with alpha but packed BGRA's three) of 2^bits lengths (256 of 8-bit samples, 2^14 of 14- and
//   16-bit ones), and its decoder refuses a packet whose tables do not read as complete codes, and
//   only such a packet (of the right size, the same rules at every depth), but for a table of no
//   code at all, which it takes (a suspect here). Every pixel format its encoder writes is read.
// - FFV1 with slice CRCs (its third version, as archives write it): a packet is its slices, each
//   followed by its size, an error byte and the CRC that makes the slice's own CRC zero, read from
//   the packet's end. Its decoder refuses a packet whose slices do not chain to its start, and
//   fills a slice whose CRC fails from the picture before without a word; a packet whose every
//   CRC holds is as its encoder wrote it. A key frame (the first bit its range coder codes) resets
//   what the frames after it take from the frames before; the others are not key frames.
// - FFV1 of its first two versions (no slice CRCs, no extra data: each key frame carries the
//   stream's layout in a header coded as its picture data is): its decoder refuses a key frame
//   whose header it does not take, and every packet after it up to the next key frame it takes;
//   damage in any other packet's coded data gives a picture made from the packets since its key
//   frame alone (the contexts they leave), but where the coder runs past the packet's bytes: the
//   decoder stops there, between two lines (each plane's lines in turn, of RGB their lines side
//   by side), without a word, and leaves the lines after as the memory it reuses held, which only
//   a reading from the first packet gives as ffmpeg does. So a key frame is one whose header the
//   decoder takes in the first key frame's pixel format (asked of the decoder itself, with the packet's
//   first bytes and a picture of a few samples), a suspect where not, and so are the packets after
//   it up to the next key frame taken; and each run from a key frame looks at the end of every
//   plane's last line for lines left undecoded (TPictureMarks::LastLines).
//   A stream of the third version without slice CRCs is not read so: its decoder fills a slice
//   whose coder does not end at its end from the picture before (damaged key frames included)
//   and refuses packets for damage in their data, which only decoding the packet tells.
// - PNG (one picture a packet): its signature and chunks, each with its CRC, from the header to
//   the end chunk. Its decoder refuses a packet whose compressed data does not inflate; a packet
//   whose every CRC holds, whose header is the first packet's and that carries its own palette
//   where it uses one, is as its encoder wrote it, decoded from nothing but its bytes.
// - UT Video (its Huffman-coded form, as encoders write it): a packet is its planes, each the
//   lengths of its 256 codes, the end of each slice's data and the slices' data, then four bytes
//   of frame information. Its decoder refuses a packet whose slice ends are out of order or past
//   its bytes, whose lengths do not make a complete code (but for a plane of one value, a length
//   of zero, whose slices it does not read) or whose slice runs out of bits as its codes are
//   decoded; a packet it does not refuse it decodes from its own bytes alone (extra bits after a
//   slice's codes passed over). It has no CRC: only walking each slice's codes tells a slice that
//   runs out, so every code of every packet is walked (counting bits, not decoding pixels).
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
// Whether a packet of the extended HuffYUV's context mode (Size bytes) begins with Tables tables
// its decoder reads: each Lengths code lengths in runs (three bits of count, zero for eight more
// after the length, five of length) from its 32-bit words read little-endian, most significant
// bit first, the lengths past zero a complete code. Its decoder refuses the packet otherwise (but
// for a table of no code at all, which it takes: not read as whole here).
bool HuffyuvPacketTables(const uint8_t* Data, size_t Size, int Tables, int Lengths = 256);
// The tables each packet of the extended HuffYUV's context mode begins with in a pixel format (an
// AVPixelFormat, as its decoder gives it): a table of each plane (three of packed RGB, with alpha
// too), each of 2^bits lengths, of 2^14 for 16 bits. None (0) for a format its encoder does not
// write.
struct THuffyuvContextTables {
  int Tables = 0;
  int Lengths = 0;
};
THuffyuvContextTables HuffyuvContextTables(int Format);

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

// The shape of a UT Video stream's packets: its pictures' size, planes (3, or 4 with alpha), the
// chroma planes' subsampling (a shift of the luma's width and height) and slices a plane. Planes
// is 0 for a stream not read so (another pixel format, a form not Huffman-coded, extra data not
// of an encoder's 16 bytes, a size not whole in chroma samples).
struct TUtVideoShape {
  int Width = 0, Height = 0;
  int Planes = 0;
  int ShiftX = 0, ShiftY = 0;
  int Slices = 0;
};
// The shape of a stream of Width x Height pictures in Format (an AVPixelFormat) whose extra data
// is Extra (ExtraSize bytes).
TUtVideoShape UtVideoShape(int Width, int Height, int Format, const uint8_t* Extra, size_t ExtraSize);
// Whether a UT Video packet of Shape decodes as its encoder wrote it: its planes and frame
// information within its bytes, every slice's end in order and its size whole in four-byte words,
// each plane's lengths a complete code or a plane of one value, and each slice's codes (as many as
// its rows' samples) within its bits; the frame information naming nothing but a prediction.
bool UtVideoPacketWhole(const uint8_t* Data, size_t Size, const TUtVideoShape& Shape);

// The reader of Coding (HuffYUV, FFV1, PNG or UT Video) for a stream of Width x Height pictures
// in Format (an AVPixelFormat: UT Video's, the extended HuffYUV's in its context mode) whose extra
// data is Extra (ExtraSize bytes); nil where such a stream is not read (see above).
std::unique_ptr<TKeyHeaders> LosslessKeys(TKeyCoding Coding, int Width, int Height, const uint8_t* Extra, size_t ExtraSize,
                                          int Format = -1);

}  // namespace iemedia
