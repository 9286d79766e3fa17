// A flat 1-bit palette PNG packed as densely as zlib packs: every pixel the second of its two
// colours (blue; the first is red), so a reader builds it as 24-bit pixels, 24 times its rows, from
// a file of next to nothing (8192 x 5200 pixels, 128 MB built, in about 5 KB). What a fuzzer
// found to cost the most memory a byte; made here at any size.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/codecs/iezlib.h"
#include "platform/rtl/streams.h"
#include "tests/support/forgedheaders.h"

namespace flatpng {

inline std::string OneBitPalettePng(int W, int H) {
  std::string ihdr;
  forged::Be32(ihdr, uint32_t(W));
  forged::Be32(ihdr, uint32_t(H));
  ihdr += std::string("\x01\x03\0\0\0", 5);  // 1 bit, palette, deflate, no filter, no interlace
  TMemoryStream packed;
  {
    TZCompressionStream z(&packed, 3);
    std::string row(size_t(1 + (W + 7) / 8), '\xFF');
    row[0] = 0;  // the row's filter: none
    for (int y = 0; y < H; ++y) z.WriteBuffer(row.data(), int64_t(row.size()));
    z.Finish();
  }
  std::string s("\x89PNG\r\n\x1A\n", 8);
  forged::PngChunk(s, "IHDR", ihdr);
  forged::PngChunk(s, "PLTE", std::string("\xC8\x1E\x1E\x1E\x1E\xC8", 6));
  forged::PngChunk(s, "IDAT", std::string(static_cast<const char*>(packed.Memory()), size_t(packed.Size())));
  forged::PngChunk(s, "IEND", "");
  return s;
}

// The colour of its pixels as the imaging library's 24-bit pixels hold it (blue, green, red).
inline constexpr uint8_t kBlue = 200, kGreen = 30, kRed = 30;

}  // namespace flatpng
