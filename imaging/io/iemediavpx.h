// The key frames of VP8 and VP9 streams as their frame headers tell them (see iemediaintra.h):
// only a key frame the headers confirm is a random-access point, and a packet whose structure does
// not read whole is a suspect. Internal to the media graph. VP8's decoder gives a frame whose
// bool-coded data runs out (its modes, or a token partition) without a word, the rows after left
// as the memory it reuses held: a run from a key frame fills its pictures with a pattern before
// they are decoded and looks for it where each row of macroblocks ends (see
// TKeyHeaders::MarksPictures), in its hidden frames' pictures too (held until a picture after
// them comes out); one found sends the seek to a reading from the first packet. AV1 is not read
// so: its decoder refuses frames for damage inside their tiles' data, and frames of later packets
// whose own bytes are whole (up to the next key frame), which no header shows (a seek from a key
// frame past such damage would miss the frames a reading from the first packet loses there: see
// test_media_av1.cpp).
#pragma once

#include <memory>

#include "imaging/io/iemediaintra.h"

namespace iemedia {

// The reader of Coding: VP8 (Width x Height, the stream's pictures) or VP9; nil for another.
std::unique_ptr<TKeyHeaders> VpxKeys(TKeyCoding Coding, int Width, int Height);

}  // namespace iemedia
