// The UTF-8 decoder every library reads text with: a table of well-formed sequences at the edges
// of each length, and of the bytes that start none (overlong forms, surrogates, values past
// U+10FFFF, sequences cut short, stray continuation bytes, lead bytes that never start one), each
// taken alone so that decoding goes on at the next byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "platform/rtl/utf8.h"

namespace {

struct TUtf8Case {
  const char* Name;
  std::string Bytes;
  // The characters decoded from the start to the end: code point, length and validity.
  std::vector<TUtf8Char> Chars;
};

const TUtf8Case kUtf8Cases[] = {
    // Well-formed, at both ends of each length.
    {"ascii", "A\x7F", {{0x41, 1, true}, {0x7F, 1, true}}},
    {"nul", std::string(1, '\0'), {{0, 1, true}}},
    {"two bytes, least", "\xC2\x80", {{0x80, 2, true}}},
    {"two bytes, most", "\xDF\xBF", {{0x7FF, 2, true}}},
    {"three bytes, least", "\xE0\xA0\x80", {{0x800, 3, true}}},
    {"three bytes before the surrogates", "\xED\x9F\xBF", {{0xD7FF, 3, true}}},
    {"three bytes after the surrogates", "\xEE\x80\x80", {{0xE000, 3, true}}},
    {"three bytes, most", "\xEF\xBF\xBF", {{0xFFFF, 3, true}}},
    {"four bytes, least", "\xF0\x90\x80\x80", {{0x10000, 4, true}}},
    {"four bytes, most", "\xF4\x8F\xBF\xBF", {{0x10FFFF, 4, true}}},
    {"mixed", "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", {{'a', 1, true}, {0xE9, 2, true}, {0x4E2D, 3, true}, {0x1F600, 4, true}}},
    // Overlong forms: every byte stands alone.
    {"overlong two bytes C0", "\xC0\x80", {{0xC0, 1, false}, {0x80, 1, false}}},
    {"overlong two bytes C1", "\xC1\xBF", {{0xC1, 1, false}, {0xBF, 1, false}}},
    {"overlong three bytes", "\xE0\x9F\xBF", {{0xE0, 1, false}, {0x9F, 1, false}, {0xBF, 1, false}}},
    {"overlong four bytes", "\xF0\x8F\xBF\xBF", {{0xF0, 1, false}, {0x8F, 1, false}, {0xBF, 1, false}, {0xBF, 1, false}}},
    // Encoded surrogates (the halves of a UTF-16 pair written one by one).
    {"high surrogate", "\xED\xA0\x80", {{0xED, 1, false}, {0xA0, 1, false}, {0x80, 1, false}}},
    {"low surrogate", "\xED\xBF\xBF", {{0xED, 1, false}, {0xBF, 1, false}, {0xBF, 1, false}}},
    // Past U+10FFFF.
    {"past the last, F4", "\xF4\x90\x80\x80", {{0xF4, 1, false}, {0x90, 1, false}, {0x80, 1, false}, {0x80, 1, false}}},
    {"past the last, F5", "\xF5\x80\x80\x80", {{0xF5, 1, false}, {0x80, 1, false}, {0x80, 1, false}, {0x80, 1, false}}},
    {"lead bytes F8 to FF", "\xF8\xFC\xFE\xFF", {{0xF8, 1, false}, {0xFC, 1, false}, {0xFE, 1, false}, {0xFF, 1, false}}},
    // Cut short by the end or by a byte that does not continue the sequence.
    {"two bytes at the end", "a\xC3", {{'a', 1, true}, {0xC3, 1, false}}},
    {"three bytes at the end", "\xE4\xB8", {{0xE4, 1, false}, {0xB8, 1, false}}},
    {"four bytes at the end", "\xF0\x9F\x98", {{0xF0, 1, false}, {0x9F, 1, false}, {0x98, 1, false}}},
    {"cut by ASCII", "\xE4" "a\xC3\xA9", {{0xE4, 1, false}, {'a', 1, true}, {0xE9, 2, true}}},
    {"cut by a lead byte", "\xE4\xB8\xE4\xB8\xAD", {{0xE4, 1, false}, {0xB8, 1, false}, {0x4E2D, 3, true}}},
    {"stray continuation bytes", "\x80\xBF" "b", {{0x80, 1, false}, {0xBF, 1, false}, {'b', 1, true}}},
};

TEST(Utf8Decoder, DecodesTheTableCharacterByCharacter) {
  for (const TUtf8Case& c : kUtf8Cases) {
    std::vector<TUtf8Char> got;
    for (size_t at = 0; at < c.Bytes.size();) {
      const TUtf8Char ch = Utf8CharAt(c.Bytes, at);
      ASSERT_GE(ch.Len, 1) << c.Name;
      got.push_back(ch);
      at += static_cast<size_t>(ch.Len);
    }
    ASSERT_EQ(got.size(), c.Chars.size()) << c.Name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Cp, c.Chars[i].Cp) << c.Name << ", character " << i;
      EXPECT_EQ(got[i].Len, c.Chars[i].Len) << c.Name << ", character " << i;
      EXPECT_EQ(got[i].Valid, c.Chars[i].Valid) << c.Name << ", character " << i;
    }
  }
}

TEST(Utf8Decoder, GivesNothingAtTheEnd) {
  const TUtf8Char end = Utf8CharAt("ab", 2);
  EXPECT_EQ(end.Len, 0);
  EXPECT_FALSE(end.Valid);
  EXPECT_EQ(Utf8CharAt("", 0).Len, 0);
}

// Every code point the encoder writes comes back whole; the encoder's stand-in for what is no
// character (surrogates, values past U+10FFFF) comes back as U+FFFD.
TEST(Utf8Decoder, ReadsBackWhatTheEncoderWrites) {
  for (char32_t cp = 0; cp <= 0x110010; cp += (cp < 0x20000 ? 1 : 0x3F)) {
    const std::string s = Utf8Of(cp);
    const TUtf8Char ch = Utf8CharAt(s, 0);
    const bool character = cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
    ASSERT_TRUE(ch.Valid) << std::hex << static_cast<uint32_t>(cp);
    ASSERT_EQ(static_cast<size_t>(ch.Len), s.size()) << std::hex << static_cast<uint32_t>(cp);
    ASSERT_EQ(ch.Cp, character ? cp : 0xFFFD) << std::hex << static_cast<uint32_t>(cp);
  }
}

// The decoder is usable where the answer must be known while compiling.
static_assert(Utf8CharAt("\xE2\x82\xAC", 0).Cp == 0x20AC);
static_assert(!Utf8CharAt("\xC0\xAF", 0).Valid);

}  // namespace
