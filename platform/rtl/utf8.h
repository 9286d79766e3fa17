#pragma once
// The one decoder of UTF-8 text, for every library that reads text as characters (the encoder is
// AppendUtf8 of sysutils.h). It is inline because the text layers call it for every character
// they measure, search or draw.

#include <cstddef>
#include <string_view>

// The character that starts at byte At of S. A well-formed sequence (ASCII, or a lead byte C2 to
// F4 followed by the continuation bytes it asks for, neither an overlong form nor an encoded
// surrogate nor a value past U+10FFFF) is Valid: Cp is its code point and Len its bytes (1 to 4).
// Any other byte (a continuation byte on its own, C0, C1, F5 to FF, the lead byte of a sequence
// that the end of S or a byte that does not continue it cuts short, of an overlong form, of a
// surrogate or of a value past U+10FFFF) is not Valid and is taken alone: Len 1 and Cp the
// byte's value, so that the next character starts at the byte after it. What such a byte stands
// for (U+FFFD, itself, a stand-in kept apart from characters) is the caller's choice. At at or
// past the end gives Len 0.
struct TUtf8Char {
  char32_t Cp;
  int Len;
  bool Valid;
};

constexpr TUtf8Char Utf8CharAt(std::string_view S, size_t At) {
  if (At >= S.size()) return {0, 0, false};
  const auto b = [&](size_t K) { return static_cast<unsigned char>(S[K]); };
  const unsigned char c = b(At);
  if (c < 0x80) return {c, 1, true};
  const TUtf8Char alone{c, 1, false};
  int len;
  char32_t cp;
  // The second byte's range narrows for the leads whose full range would take in overlong
  // forms (E0, F0), surrogates (ED) or values past U+10FFFF (F4).
  unsigned char low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0Fu;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07u;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return alone;
  }
  if (S.size() - At < static_cast<size_t>(len)) return alone;
  for (int k = 1; k < len; ++k) {
    const unsigned char t = b(At + static_cast<size_t>(k));
    if (t < (k == 1 ? low : 0x80) || t > (k == 1 ? high : 0xBF)) return alone;
    cp = cp << 6 | (t & 0x3Fu);
  }
  return {cp, len, true};
}
