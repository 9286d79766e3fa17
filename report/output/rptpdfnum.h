// Numbers of the PDF writer's page contents: fixed four decimals, exactly as "%.4f" prints them
// (the binary value rounded to the nearest, ties to even; "-" kept for negative values that round
// to zero, and for -0), written without the formatted printing's cost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

// Room that rptPDFFixed4 may need: the longest "%.4f" text of a double (309 digits, sign, point
// and four decimals), with some to spare.
constexpr size_t kPDFFixed4Room = 330;

// The general path of rptPDFFixed4 (large values, infinities, NaNs).
char* rptPDFFixed4Slow(char* Out, double V);

// Writes V as "%.4f" prints it at Out (kPDFFixed4Room characters of room); returns the end.
inline char* rptPDFFixed4(char* Out, double V) {
  uint64_t bits;
  std::memcpy(&bits, &V, sizeof bits);
  const unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7FFu;
  // Below 2^46 the value times 10^4 is below 2^60; larger values, infinities and NaNs take the
  // general path.
  if (biased >= 1023 + 46) return rptPDFFixed4Slow(Out, V);
  uint64_t mant = bits & ((uint64_t{1} << 52) - 1);
  int shift;  // V = mant / 2^shift, shift >= 7 here
  if (biased == 0) {
    shift = 1074;
  } else {
    mant |= uint64_t{1} << 52;
    shift = 1075 - static_cast<int>(biased);
  }
  // The exact product, below 2^67; rounded to the nearest whole number, ties to even.
  uint64_t q = 0;
  if (shift < 68) {
    const unsigned __int128 n = static_cast<unsigned __int128>(mant) * 10000u;
    q = static_cast<uint64_t>(n >> shift);
    const unsigned __int128 rest = n & ((static_cast<unsigned __int128>(1) << shift) - 1),
                            half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (rest > half || (rest == half && (q & 1))) ++q;
  }  // else the product is below 2^67 <= half: the value rounds to zero
  if (bits >> 63) *Out++ = '-';
  uint64_t whole = q / 10000;
  const unsigned frac = static_cast<unsigned>(q % 10000);
  char digits[20];
  char* d = digits + sizeof digits;
  do {
    *--d = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole);
  const size_t n = static_cast<size_t>(digits + sizeof digits - d);
  std::memcpy(Out, d, n);
  Out += n;
  Out[0] = '.';
  Out[1] = static_cast<char>('0' + frac / 1000);
  Out[2] = static_cast<char>('0' + frac / 100 % 10);
  Out[3] = static_cast<char>('0' + frac / 10 % 10);
  Out[4] = static_cast<char>('0' + frac % 10);
  return Out + 5;
}

// The texts of the numbers written lately, by their exact value: Write gives what rptPDFFixed4
// gives, from a slot of 256 chosen by the value's bits when that value was written there before
// (a page's places repeat: the same columns on every row, the same rows on every page).
class TrptPDFNumberTexts {
public:
  // Writes V as "%.4f" prints it at Out (kPDFFixed4Room characters of room); returns the end.
  char* Write(char* Out, double V) {
    uint64_t bits;
    std::memcpy(&bits, &V, sizeof bits);
    TSlot& slot = FSlots[(bits * 0x9E3779B97F4A7C15u) >> (64 - kSlotBits)];
    if (slot.Size != 0 && slot.Bits == bits) {
      std::memcpy(Out, slot.Text, sizeof slot.Text);  // the room holds the whole slot
      return Out + slot.Size;
    }
    char* end = rptPDFFixed4(Out, V);
    const size_t n = static_cast<size_t>(end - Out);
    if (n <= sizeof slot.Text) {
      slot.Bits = bits;
      slot.Size = static_cast<uint8_t>(n);
      std::memcpy(slot.Text, Out, n);
    }
    return end;
  }

private:
  static constexpr unsigned kSlotBits = 8;
  struct TSlot {
    uint64_t Bits = 0;
    uint8_t Size = 0;  // 0: empty
    char Text[16] = {};
  };
  static_assert(kPDFFixed4Room >= sizeof(TSlot::Text));
  TSlot FSlots[1u << kSlotBits];
};

// Appends V as "%.4f" prints it.
inline void rptPDFAppendFixed4(std::string& Out, double V) {
  char b[kPDFFixed4Room];
  Out.append(b, rptPDFFixed4(b, V));
}
