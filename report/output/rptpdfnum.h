// Numbers of the PDF writer's page contents: fixed four decimals, exactly as "%.4f" prints them
// (the binary value rounded to the nearest, ties to even; "-" kept for negative values that round
// to zero, and for -0), appended to a text without the formatted printing's cost.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

// Appends V as "%.4f" prints it.
void rptPDFAppendFixed4Slow(std::string& Out, double V);

inline void rptPDFAppendFixed4(std::string& Out, double V) {
  uint64_t bits;
  std::memcpy(&bits, &V, sizeof bits);
  const unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7FFu;
  // Below 2^46 the value times 10^4 is below 2^60; larger values, infinities and NaNs take the
  // general path.
  if (biased >= 1023 + 46) {
    rptPDFAppendFixed4Slow(Out, V);
    return;
  }
  uint64_t mant = bits & ((uint64_t{1} << 52) - 1);
  int shift;  // V = mant / 2^shift, shift >= 7 here
  if (biased == 0) {
    shift = 1074;
  } else {
    mant |= uint64_t{1} << 52;
    shift = 1075 - static_cast<int>(biased);
  }
  // The exact product, below 2^67; rounded to the nearest whole number, ties to even.
  const unsigned __int128 n = static_cast<unsigned __int128>(mant) * 10000u;
  uint64_t q = 0;
  if (shift < 68) {
    q = static_cast<uint64_t>(n >> shift);
    const unsigned __int128 rest = n & ((static_cast<unsigned __int128>(1) << shift) - 1),
                            half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (rest > half || (rest == half && (q & 1))) ++q;
  }  // else n < 2^67 <= half: the value rounds to zero
  char b[32];
  char* e = b + sizeof b;
  char* p = e;
  uint64_t frac = q % 10000, whole = q / 10000;
  for (int i = 0; i < 4; ++i) {
    *--p = static_cast<char>('0' + frac % 10);
    frac /= 10;
  }
  *--p = '.';
  do {
    *--p = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole);
  if (bits >> 63) *--p = '-';
  Out.append(p, static_cast<size_t>(e - p));
}
