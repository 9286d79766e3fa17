// Text as document writers put it out (see xmltext.h).
#include "platform/rtl/xmltext.h"

#include <cstdint>

size_t XmlTextUnit(std::string_view S, size_t I, bool& Allowed, bool& Control) {
  const auto c = static_cast<uint8_t>(S[I]);
  Control = false;
  if (c < 0x80) {
    Control = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    Allowed = !Control;
    return 1;
  }
  Allowed = false;
  // The sequence's length from its first byte; continuation bytes and the first bytes of
  // overlong two-byte forms (C0, C1) and of values past U+10FFFF (F5 to FF) start none.
  const size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (len == 0 || I + len > S.size()) return 1;
  char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len; ++k) {
    const auto t = static_cast<uint8_t>(S[I + k]);
    if ((t & 0xC0) != 0x80) return 1;
    cp = cp << 6 | (t & 0x3F);
  }
  // Overlong three- and four-byte forms, encoded surrogates and values past U+10FFFF.
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
    return 1;
  Allowed = cp != 0xFFFE && cp != 0xFFFF;
  return len;
}

bool IsXmlSafeText(std::string_view S, bool KeepControls) {
  for (size_t i = 0; i < S.size();) {
    // Plain ASCII text is the common case: passed over a byte at a time.
    const auto c = static_cast<uint8_t>(S[i]);
    if (c >= 0x20 && c < 0x80) {
      ++i;
      continue;
    }
    bool allowed, control;
    i += XmlTextUnit(S, i, allowed, control);
    if (!allowed && !(KeepControls && control)) return false;
  }
  return true;
}

std::string XmlSafeText(const std::string& S, bool KeepControls) {
  if (IsXmlSafeText(S, KeepControls)) return S;
  std::string out;
  out.reserve(S.size() + 16);
  for (size_t i = 0; i < S.size();) {
    bool allowed, control;
    const size_t n = XmlTextUnit(S, i, allowed, control);
    if (allowed || (KeepControls && control)) out.append(S, i, n);
    else out += "\xEF\xBF\xBD";
    i += n;
  }
  return out;
}
