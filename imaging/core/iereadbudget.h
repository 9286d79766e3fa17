// The read budget under the imaging library's names: the one bound on what readers build from a
// file (platform/rtl/readbudget.h), shared with the class library's bitmap and the skins.
#pragma once

#include <cstdint>

#include "platform/rtl/readbudget.h"

using TIEReadBudget = TReadBudget;
inline constexpr int64_t IEReadBudgetMemoryLimitBytes = ReadBudgetMemoryLimitBytes;
