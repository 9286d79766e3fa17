// The key frames of H.263 and the codings built on it (H.263 version 2, Sorenson's in Flash Video,
// the second of the MPEG-4 variants in AVI, and Windows Media Video 7 and 8) as the media graph
// reads them while indexing (see iemediaintra.h): each packet's picture header read, its kind of
// picture (intra or inter) and its size. Their decoder refuses a picture (no frame out: the frames
// after it in a reading from the first packet are one on) whose header does not read, so a packet
// whose header does not read as strictly as here is a suspect; it conceals damage inside a
// picture's data from the picture before and says so (the frame's decode_error_flags), which sends
// a seek whose run met it to the reading from the first packet (see TIEMediaGraph::DecodeAgain).
// The H.263 decoder keeps some of what a header set for the pictures after (the modes of version
// 2's extended header, the chroma quantiser table of its modified quantisation, the plain header's
// motion vector mode): an intra picture is a key frame only where no header before it set what it
// does not set again. Flash Video's decoder shows a disposable picture only once it holds two
// pictures it keeps: one started at a key frame shows none of those right after it (their frames
// are sought from the key frame before), and a reading from the first packet none of those right
// after the first packet. Windows Media Video 7's intra header sets all its decoder keeps for the inter
// pictures after (the bit rate, the rounding mode), 8's the stream's extra data does and its intra
// header the rest; its decoder also refuses an inter picture whose every row or column of
// macroblocks is skipped. The third MPEG-4 variant's headers are read for its suspects only, its
// first packet its one key frame: an intra picture's data is followed by a header whose rounding
// mode holds for the inter pictures after, which its decoder passes over without a word where
// damage in the picture's data, which it does not report either, moves the data's end (the mode
// of the intra picture before then holds, and the second inter picture after decodes otherwise
// than in a decoder started there, new or flushed). Internal to the media graph.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "imaging/io/iemediaintra.h"

namespace iemedia {

// What the picture header of a packet of the H.263 family says of it.
struct TH263Picture {
  // Its header reads whole, strictly (a kind of picture and modes its decoder decodes, a size, the
  // marker bits set, nothing after the header's end but the picture's data), at the packet's start.
  bool Whole = false;
  bool Intra = false;
  int Width = 0, Height = 0;  // the clip's where the header does not say (the MPEG-4 variants')
  // H.263: the header is version 2's extended one (PLUSPTYPE), and its full part (the modes and
  // the size) is there; Modified its modified quantisation is on. Plain: a plain header's picture
  // type was read. The decoder keeps what each sets, whether or not the rest of the header reads.
  bool Extended = false, Full = false, Modified = false, Plain = false;
  // Flash Video: a disposable inter picture (its decoder keeps it as no reference).
  bool Disposable = false;
};

// The picture header of an H.263 or H.263 version 2 packet (its decoder's is one for both),
// found as the decoder finds it (the first start code on a byte boundary).
TH263Picture H263Header(const uint8_t* Data, size_t Size);
// The picture header of a Flash Video (Sorenson H.263) packet.
TH263Picture FlvHeader(const uint8_t* Data, size_t Size);
// The picture header of a packet of the second MPEG-4 variant, whose pictures are Width x Height.
TH263Picture Msmpeg4v2Header(const uint8_t* Data, size_t Size, int Width, int Height);

// The picture header of a packet of the third MPEG-4 variant, whose pictures are Width x Height.
TH263Picture Msmpeg4v3Header(const uint8_t* Data, size_t Size, int Width, int Height);
// The picture header of a Windows Media Video 7 packet, whose pictures are Width x Height. BitRate
// is the bit rate (bits a second) the intra header before said, which says how an inter header
// reads; an intra header sets it.
TH263Picture Wmv1Header(const uint8_t* Data, size_t Size, int Width, int Height, int& BitRate);

// What a Windows Media Video 8 stream's extra data says of its pictures' headers.
struct TWmv2Flags {
  bool Whole = false;          // four bytes or more, and a count of slices
  bool Quarter = false;        // inter headers say whether their motion is in quarter pels
  bool Transforms = false;     // inter headers say the size of their blocks' transforms
  bool OtherIntra = false;     // intra headers say whether the picture is of the other intra coding
  bool MacroblockRuns = false; // headers say whether each macroblock names its run-level table
  int Slices = 0;
};
TWmv2Flags Wmv2Flags(const uint8_t* Extra, size_t Size);
// The picture header of a Windows Media Video 8 packet, whose pictures are Width x Height, of a
// stream whose extra data says Flags. Not whole: an inter picture whose every row or column of
// macroblocks its header skips (the decoder gives no frame for it), and an intra picture of the
// other intra coding (the one its encoder here never writes).
TH263Picture Wmv2Header(const uint8_t* Data, size_t Size, int Width, int Height, const TWmv2Flags& Flags);

// The reader of Coding (one of the H.263 family's TKeyCoding values), Width x Height pictures, the
// stream's extra data Extra (ExtraSize bytes); nil for Windows Media Video 8 whose extra data
// does not read.
std::unique_ptr<TKeyHeaders> H263Keys(TKeyCoding Coding, int Width, int Height, const uint8_t* Extra = nullptr, size_t ExtraSize = 0);

}  // namespace iemedia
