// The general path of the PDF writer's number texts.
#include "report/output/rptpdfnum.h"

#include <charconv>
#include <cstdio>

char* rptPDFFixed4Slow(char* Out, double V) {
  const auto r = std::to_chars(Out, Out + kPDFFixed4Room, V, std::chars_format::fixed, 4);
  if (r.ec == std::errc()) return r.ptr;
  const int n = std::snprintf(Out, kPDFFixed4Room, "%.4f", V);
  return Out + (n < 0 ? 0 : static_cast<size_t>(n) < kPDFFixed4Room ? n : kPDFFixed4Room - 1);
}
