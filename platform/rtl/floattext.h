// Float text without allocation, for writers of many numbers (file formats that store every
// position and size as text).
#pragma once

#include "platform/rtl/sysutils.h"

// FloatToStr's text written into Buffer (at least FloatToCharsSize bytes, not terminated), with
// the given decimal separator; returns its length.
constexpr int FloatToCharsSize = 32;
int FloatToChars(char* Buffer, Extended Value, char DecimalSeparator);
