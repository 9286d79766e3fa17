// Text as document writers put it out: every unit XML 1.0 does not allow, and every byte that
// starts no valid UTF-8 sequence, becomes U+FFFD; characters it allows pass as they are.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/xmltext.h"

namespace {

const std::string kR = "\xEF\xBF\xBD";  // U+FFFD

struct TXmlTextCase {
  const char* Name;
  std::string In, Out, OutKeepingControls;
};

const std::vector<TXmlTextCase> kXmlTextCases = {
    {"plain ASCII", "Pick 42 <a & b>", "Pick 42 <a & b>", "Pick 42 <a & b>"},
    {"tab and line ends stay", "a\tb\r\nc", "a\tb\r\nc", "a\tb\r\nc"},
    {"Chinese", "\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87", "\xE4\xB8\xAD\xE6\x96\x87"},
    {"emoji", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    {"last character U+10FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"U+FFFD itself", kR, kR, kR},
    {"U+FFFE", "a\xEF\xBF\xBE" "b", "a" + kR + "b", "a" + kR + "b"},
    {"U+FFFF", "a\xEF\xBF\xBF" "b", "a" + kR + "b", "a" + kR + "b"},
    {"U+FFFC and U+FDD0 are characters", "\xEF\xBF\xBC\xEF\xB7\x90", "\xEF\xBF\xBC\xEF\xB7\x90",
     "\xEF\xBF\xBC\xEF\xB7\x90"},
    {"C0 controls", std::string("a\x01\x1D\x0B\x0C\x1F", 6) + "b", "a" + kR + kR + kR + kR + kR + "b",
     std::string("a\x01\x1D\x0B\x0C\x1F", 6) + "b"},
    {"NUL", std::string("a\0b", 3), "a" + kR + "b", std::string("a\0b", 3)},
    {"DEL and C1 controls are characters", "\x7F\xC2\x85", "\x7F\xC2\x85", "\x7F\xC2\x85"},
    {"encoded high surrogate", "a\xED\xA0\x80" "b", "a" + kR + kR + kR + "b", "a" + kR + kR + kR + "b"},
    {"encoded low surrogate", "\xED\xBF\xBF", kR + kR + kR, kR + kR + kR},
    {"encoded surrogate pair", "\xED\xA0\xBD\xED\xB8\x80", kR + kR + kR + kR + kR + kR, kR + kR + kR + kR + kR + kR},
    {"overlong slash, two bytes", "\xC0\xAF", kR + kR, kR + kR},
    {"overlong, three bytes", "\xE0\x80\xAF", kR + kR + kR, kR + kR + kR},
    {"overlong, four bytes", "\xF0\x80\x80\xAF", kR + kR + kR + kR, kR + kR + kR + kR},
    {"past U+10FFFF", "\xF4\x90\x80\x80", kR + kR + kR + kR, kR + kR + kR + kR},
    {"lead byte F5", "\xF5\x80\x80\x80", kR + kR + kR + kR, kR + kR + kR + kR},
    {"five-byte form", "\xF8\x88\x80\x80\x80", kR + kR + kR + kR + kR, kR + kR + kR + kR + kR},
    {"cut at the end", "ab\xE4\xB8", "ab" + kR + kR, "ab" + kR + kR},
    {"cut before a character", "\xF0\x9F\x98" "a", kR + kR + kR + "a", kR + kR + kR + "a"},
    {"stray continuation byte", "a\x80" "b", "a" + kR + "b", "a" + kR + "b"},
    {"Latin-1 byte", "caf\xE9", "caf" + kR, "caf" + kR},
    {"mixed", "\xE4\xB8\xAD\xEF\xBF\xBE\xF0\x9F\x98\x80\xC0", "\xE4\xB8\xAD" + kR + "\xF0\x9F\x98\x80" + kR,
     "\xE4\xB8\xAD" + kR + "\xF0\x9F\x98\x80" + kR},
};

// An independent reading of the rule: the code points of S when it is valid UTF-8 of XML 1.0
// characters; false otherwise.
bool XmlTextReference(const std::string& S, bool KeepControls) {
  for (size_t i = 0; i < S.size();) {
    const auto c = static_cast<uint8_t>(S[i]);
    uint32_t cp;
    size_t n;
    if (c < 0x80) cp = c, n = 1;
    else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, n = 2;
    else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, n = 3;
    else if ((c & 0xF8) == 0xF0) cp = c & 0x07, n = 4;
    else return false;
    if (i + n > S.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      const auto t = static_cast<uint8_t>(S[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = cp << 6 | (t & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n]) return false;
    const bool control = cp < 0x20 && cp != 9 && cp != 10 && cp != 13;
    const bool xmlChar = cp == 9 || cp == 10 || cp == 13 || (cp >= 0x20 && cp <= 0xD7FF) ||
                         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
    if (!xmlChar && !(KeepControls && control)) return false;
    i += n;
  }
  return true;
}

}  // namespace

TEST(XmlText, EveryUnitXmlCannotHoldBecomesTheReplacementCharacter) {
  for (const TXmlTextCase& c : kXmlTextCases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(XmlSafeText(c.In), c.Out);
    EXPECT_EQ(XmlSafeText(c.In, true), c.OutKeepingControls);
    EXPECT_EQ(IsXmlSafeText(c.In), c.In == c.Out);
    EXPECT_EQ(IsXmlSafeText(c.In, true), c.In == c.OutKeepingControls);
    EXPECT_TRUE(IsXmlSafeText(c.Out));
  }
}

// Random byte strings, biased towards the bytes of UTF-8 sequences: what comes out is valid
// UTF-8 of XML characters by an independent reading, a safe text comes back unchanged, and the
// safe units of the input stand in the output in their order (each other unit is one U+FFFD a
// byte, so the output's length follows).
TEST(XmlText, RandomBytesComeOutAsXmlCharacters) {
  std::mt19937 rng(20261213);
  const uint8_t pool[] = {0x00, 0x01, 0x09, 0x0A, 0x1D, 0x20, 'a',  0x7F, 0x80, 0x8F, 0x9F, 0xA0, 0xBF, 0xBE,
                          0xC0, 0xC2, 0xDF, 0xE0, 0xE4, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xF8, 0xFF, 0xB8, 0xAD};
  for (int round = 0; round < 20000; ++round) {
    std::string s(static_cast<size_t>(rng() % 24), '\0');
    for (char& ch : s) ch = static_cast<char>(pool[rng() % sizeof pool]);
    for (const bool keep : {false, true}) {
      const std::string out = XmlSafeText(s, keep);
      ASSERT_TRUE(XmlTextReference(out, keep)) << round;
      ASSERT_EQ(IsXmlSafeText(s, keep), XmlTextReference(s, keep)) << round;
      if (XmlTextReference(s, keep)) {
        ASSERT_EQ(out, s);
      }
      std::string rebuilt;
      for (size_t i = 0; i < s.size();) {
        bool allowed, control;
        const size_t n = XmlTextUnit(s, i, allowed, control);
        ASSERT_GE(n, 1u);
        ASSERT_TRUE(allowed || control || n == 1 || (n == 3 && s.compare(i, 2, "\xEF\xBF") == 0)) << round;
        rebuilt += allowed || (keep && control) ? s.substr(i, n) : kR;
        i += n;
      }
      ASSERT_EQ(out, rebuilt) << round;
    }
  }
}
