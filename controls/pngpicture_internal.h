// Helpers shared by the PNG picture's source files (not part of its interface).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "controls/pnglang.h"
#include "controls/pngpicture.h"
#include "platform/rtl/byteorder.h"

namespace pngdetail {

// Chunk lengths, CRCs and header fields are big-endian: ReadBE32 and WriteBE32 of the runtime.

// EPNGZLIBError with the description of a zlib result.
[[noreturn]] inline void FailZlib(int Result) {
  int i = std::clamp(Result, -6, 2) + 6;
  throw EPNGZLIBError(std::string(pnglang::ZLIBErrorText) + pnglang::ZlibResultTexts[i]);
}

}  // namespace pngdetail
