// The character helpers of the text layout (report/core/rptdrawtext.cpp), shared with its tests:
// not part of the report library's interface.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rptdrawtext {

// Splits UTF-8 text into its characters (a malformed byte stands alone); the parts point into S.
std::vector<std::string_view> Chars(const std::string& S);
// The characters From to To (exclusive) of one text as one text.
std::string Join(const std::vector<std::string_view>& C, size_t From, size_t To);
// Chinese and Japanese text breaks between any two characters, but never before a closing mark
// or after an opening one, nor before a combining mark.
bool IsIdeographic(std::string_view C);
bool CanBreakBetween(std::string_view Before, std::string_view After);

}  // namespace rptdrawtext
