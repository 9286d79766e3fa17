// The read budget of the PNG pictures the windows layer reads itself (theme icons, cursors,
// bitmaps) through libpng's simplified reader.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/readbudget.h"

// Declares a picture of Width x Height pixels of four bytes, read from CodedBytes bytes of PNG
// data, to the budget the reader opened (TReadBudget::TScope): a one-bit picture's rows inflated
// at deflate's greatest ratio give at most 8 x 1032 pixels a byte. False when the budget refuses.
inline bool AdmitPngPixels(const std::string& What, uint32_t Width, uint32_t Height, int64_t CodedBytes) {
  return TReadBudget::Admit(What, Width, Height, 4.0, -1, CodedBytes, 8.0 * 1032);
}
