// The key frames of uncompressed video as the media graph reads them while indexing (see
// iemediaintra.h): FFmpeg's raw video and the fixed-size uncompressed codings it has decoders for
// (v210, v410, r210, r10k, avrp, v308, v408, ayuv, y41p, yuv4). Each packet is a frame of its own,
// its picture its bytes laid out, nothing kept from the packets before. Their decoders refuse a
// packet shorter than a frame (no frame out: the frames after it in a reading from the first packet
// are one on) and read a longer one's first frame of bytes; raw video reads rows aligned to four
// bytes where a packet holds them so (an AVI of 24-bit rows of an odd width), else rows end to end.
// So a packet of the size of the clip's first is a key frame, and one of any other size a suspect
// (found by decoding around it at opening). Clips with a palette (kept by the decoder from packet to
// packet, as their packets' side data sets it) and pixel formats of packed bits are not read so.
// Internal to the media graph.
#pragma once

#include <cstddef>
#include <memory>

#include "imaging/io/iemediaintra.h"

namespace iemedia {

// Whether Codec (an AVCodecID) is one of the uncompressed codings read here.
bool RawCoding(int Codec);

// The bytes of a frame of Codec (an AVCodecID) in Format (an AVPixelFormat, raw video's; -1
// unknown) of Width x Height pictures, less than which its decoder refuses a packet; Exact where a
// packet of the coding is a frame only at that size (the codings other than raw video, whose sizes
// are known here only as their encoders write them). 0 for a coding, pixel format or size not
// read so (raw video with a palette or of packed bits, y41p of a width not a multiple of eight).
size_t RawFrameBytes(int Codec, int Format, int Width, int Height, bool& Exact);

// The reader of a stream of Codec in Format (see RawFrameBytes); nil where it is not read so.
std::unique_ptr<TKeyHeaders> RawKeys(int Codec, int Format, int Width, int Height);

// The reader of a stream whose frames are Bytes bytes (Exact: only those; else the size of its first
// packet, at least Bytes).
std::unique_ptr<TKeyHeaders> RawKeys(size_t Bytes, bool Exact);

}  // namespace iemedia
