// The general path of the PDF writer's number texts.
#include "report/output/rptpdfnum.h"

#include <charconv>
#include <cstdio>

void rptPDFAppendFixed4Slow(std::string& Out, double V) {
  char b[400];
  const auto r = std::to_chars(b, b + sizeof b, V, std::chars_format::fixed, 4);
  if (r.ec == std::errc()) {
    Out.append(b, r.ptr);
    return;
  }
  const int n = std::snprintf(b, sizeof b, "%.4f", V);
  if (n > 0) Out.append(b, static_cast<size_t>(n) < sizeof b ? static_cast<size_t>(n) : sizeof b - 1);
}
