// Text as document writers put it out (see xmltext.h).
#include "platform/rtl/xmltext.h"

#include <cstdint>

#include "platform/rtl/utf8.h"

size_t XmlTextUnit(std::string_view S, size_t I, bool& Allowed, bool& Control) {
  // A byte that starts no character (overlong forms, encoded surrogates and values past
  // U+10FFFF among them) is a unit of its own, never allowed.
  const TUtf8Char c = Utf8CharAt(S, I);
  Control = c.Valid && c.Cp < 0x20 && c.Cp != '\t' && c.Cp != '\n' && c.Cp != '\r';
  Allowed = c.Valid && !Control && c.Cp != 0xFFFE && c.Cp != 0xFFFF;
  return static_cast<size_t>(c.Len);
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
