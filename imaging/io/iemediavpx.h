// The key frames of VP9 streams as their frame headers tell them (see iemediaintra.h): only a key
// frame the headers confirm is a random-access point, and a packet whose structure does not read
// whole is a suspect. Internal to the media graph. VP8 and AV1 are not read so: AV1's decoder
// refuses frames for damage inside their tiles' data, and the frames made from them, which no
// header shows (a seek from a key frame past such damage would miss the frames a reading from the
// first packet loses there); VP8's gives a frame whose modes run out of its first partition
// without a word, the rows after left as the memory it reuses held (a run from a key frame gives
// another picture than a reading from the first packet).
#pragma once

#include <memory>

#include "imaging/io/iemediaintra.h"

namespace iemedia {

// The reader of Coding: VP9; nil for another.
std::unique_ptr<TKeyHeaders> VpxKeys(TKeyCoding Coding);

}  // namespace iemedia
