// The key frames of VP8, VP9 and AV1 streams as their frame headers tell them (see
// iemediaintra.h): only a key frame the headers confirm is a random-access point, and a packet
// whose structure does not read whole is a suspect. Internal to the media graph.
#pragma once

#include <memory>

#include "imaging/io/iemediaintra.h"

namespace iemedia {

// The reader of Coding: VP8, VP9 or AV1; nil for another.
std::unique_ptr<TKeyHeaders> VpxKeys(TKeyCoding Coding);

}  // namespace iemedia
