// The read budget under the imaging library's names: the one bound on what readers build from a
// file (platform/rtl/readbudget.h), shared with the class library's bitmap and the skins.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "imaging/core/iebitmap.h"
#include "platform/rtl/readbudget.h"

using TIEReadBudget = TReadBudget;
inline constexpr int64_t IEReadBudgetMemoryLimitBytes = ReadBudgetMemoryLimitBytes;

// The bytes Bitmap's pixels hold, its alpha channel's besides: what a part of a file read into it
// keeps (TIEReadBudget::TPart::Keep), or a copy of it takes.
inline double IEBitmapHeldBytes(TIEBitmap& Bitmap) {
  double bytes = double(Bitmap.RowLen()) * Bitmap.Height();
  if (Bitmap.HasAlphaChannel()) {
    TIEBitmap* alpha = Bitmap.GetAlphaChannel();
    bytes += double(alpha->RowLen()) * alpha->Height();
  }
  return bytes;
}

// Declares a copy of Bitmap about to be made in the open read budget (What names it): every copy
// of a picture read counts. False, with the refusal set, when the budget refuses it. Always
// inlined, so that the budget check of compiled code finds the declaration in the routine making
// the copy, which must hold the budget open, in every build (an unoptimised build would otherwise
// keep it as a function of its own, reached from no open budget).
[[gnu::always_inline]] inline bool IEAdmitCopyOf(const std::string& What, TIEBitmap& Bitmap) {
  const double pixels = double(Bitmap.Width()) * Bitmap.Height();
  if (!(pixels > 0)) return true;
  return TIEReadBudget::Admit(What, Bitmap.Width(), Bitmap.Height(), IEBitmapHeldBytes(Bitmap) / pixels, -1, 0,
                              std::numeric_limits<double>::infinity());
}
