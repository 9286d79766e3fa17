// Finding and replacing with full case folding: the folding itself, cases where a letter and its
// folding differ in length, combining marks left where they are, and generated texts (Chinese,
// emoji, combining marks, letters whose folding is longer) from fixed seeds compared with a plain
// character-by-character reference, with the bytes looked at counted.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/textsearch.h"

namespace {

// The characters of a UTF-8 text, each as its bytes; a byte that starts no well-formed
// sequence is a character alone.
std::vector<std::string> TextSearchTestChars(const std::string& S) {
  std::vector<std::string> r;
  auto cont = [&](size_t At, unsigned char Lo, unsigned char Hi) {
    if (At >= S.size()) return false;
    const unsigned char t = static_cast<unsigned char>(S[At]);
    return t >= Lo && t <= Hi;
  };
  for (size_t i = 0; i < S.size();) {
    const unsigned char c = static_cast<unsigned char>(S[i]);
    size_t n = 1;
    if (c >= 0xC2 && c <= 0xDF && cont(i + 1, 0x80, 0xBF)) n = 2;
    if (c >= 0xE0 && c <= 0xEF && cont(i + 1, c == 0xE0 ? 0xA0 : 0x80, c == 0xED ? 0x9F : 0xBF) &&
        cont(i + 2, 0x80, 0xBF))
      n = 3;
    if (c >= 0xF0 && c <= 0xF4 && cont(i + 1, c == 0xF0 ? 0x90 : 0x80, c == 0xF4 ? 0x8F : 0xBF) &&
        cont(i + 2, 0x80, 0xBF) && cont(i + 3, 0x80, 0xBF))
      n = 4;
    r.push_back(S.substr(i, n));
    i += n;
  }
  return r;
}

// The plain reference: at each character from the left, the shortest run of whole characters
// whose folding (each character folded on its own) equals the folded search text is replaced,
// and the search goes on after it.
std::string TextSearchTestReference(const std::string& Text, const std::string& What, const std::string& With,
                                    bool MatchCase, size_t* Count) {
  const std::vector<std::string> t = TextSearchTestChars(Text);
  const std::string what = MatchCase ? What : CaseFolded(What);
  std::string r;
  *Count = 0;
  for (size_t i = 0; i < t.size();) {
    std::string run;
    size_t j = i;
    bool match = false;
    while (j < t.size() && run.size() < what.size()) {
      run += MatchCase ? t[j] : CaseFolded(t[j]);
      ++j;
      if (run == what) match = true;
    }
    if (match && !what.empty()) {
      r += With;
      ++*Count;
      i = j;
    } else {
      r += t[i++];
    }
  }
  return r;
}

TEST(TextSearch, FoldingCoversLettersWhoseFoldingIsLonger) {
  const struct {
    const char* Text;
    const char* Folded;
  } cases[] = {
      {"ABC xyz", "abc xyz"},
      {"Straße STRAẞE", "strasse strasse"},
      {"İstanbul", "i̇stanbul"},
      {"ΣΊΣΥΦΟΣ ς σ", "σίσυφοσ σ σ"},
      {"Ärger ÄRGER", "ärger ärger"},
      {"ﬁ ŉ", "fi ʼn"},
      {"中文😀", "中文😀"},
      {"e\xCC\x81", "e\xCC\x81"},
      {"a\xFF\xC3", "a\xFF\xC3"},  // bytes that are not UTF-8 stay
  };
  for (const auto& c : cases) EXPECT_EQ(CaseFolded(c.Text), c.Folded) << c.Text;
}

TEST(TextSearch, ReplacesWholeCharactersOnly) {
  const struct {
    const char* Text;
    const char* What;
    const char* With;
    bool MatchCase;
    const char* Want;
  } cases[] = {
      {"İstanbul Ärger", "ärger", "X", false, "İstanbul X"},
      {"STRAẞE Ärger", "ärger", "X", false, "STRAẞE X"},
      {"STRAẞE strasse", "ss", "_", false, "STRA_E stra_e"},
      {"STRAẞE", "s", "_", false, "_TRAẞE"},  // half of a folding is no match
      {"İi", "i", "_", false, "İ_"},
      {"İi", "i̇", "_", false, "_i"},
      {"ς σ Σ", "σ", "s", false, "s s s"},
      {"ς σ Σ", "σ", "s", true, "ς s Σ"},
      // A decomposed "é": the "e" is found, the accent stays after what replaced it.
      {"cafe\xCC\x81 ne\xCC\x81" "e", "e", "e", true, "cafe\xCC\x81 ne\xCC\x81" "e"},
      {"cafe\xCC\x81 ne\xCC\x81" "e", "e", "X", false, "cafX\xCC\x81 nX\xCC\x81X"},
      {"caf\xC3\xA9", "e", "X", false, "caf\xC3\xA9"},
      {"a  \r\nb ", " ", "_", true, "a__\r\nb_"},
      {"aaa", "aa", "b", true, "ba"},
      {"中文中文😀", "文中", "-", true, "中-文😀"},
      {"\xFF" "a\xFF", "\xFF", "-", true, "-a-"},
      {"abc", "", "x", true, "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " / " + c.What);
    TTextSearch s(c.What, c.MatchCase);
    std::string out;
    size_t count = 0, last = 0;
    ASSERT_TRUE(s.ReplaceAll(c.Text, c.With, 0, out, count, last));
    EXPECT_EQ(out, c.Want);
    size_t want = 0;
    EXPECT_EQ(TextSearchTestReference(c.Text, c.What, c.With, c.MatchCase, &want), c.Want);
    EXPECT_EQ(count, want);
  }
}

TEST(TextSearch, FindNextAnswersBytesOfTheTextItself) {
  const std::string text = "xİstanbul ÄRGER ärger";
  TTextSearch s("ärger", false);
  TTextMatch m;
  ASSERT_TRUE(s.FindNext(text, 0, m));
  EXPECT_EQ(text.substr(m.From, m.To - m.From), "ÄRGER");
  ASSERT_TRUE(s.FindNext(text, m.To, m));
  EXPECT_EQ(text.substr(m.From), "ärger");
  EXPECT_FALSE(s.FindNext(text, m.To, m));
  // Starting inside a character's folding finds nothing there.
  TTextSearch ss("ss", false);
  EXPECT_TRUE(ss.FindNext("ß", 0, m));
  EXPECT_EQ(m.To, 2u);
}

TEST(TextSearch, ProgressIsAskedAndStopsTheWholeReplacement) {
  const std::string text(100000, 'a');
  TTextSearch s("a", true);
  s.ProgressStep = 1000;
  int asked = 0;
  s.Progress = [&](size_t Done, size_t Total) {
    EXPECT_EQ(Total, text.size());
    EXPECT_LT(Done, Total);
    return ++asked < 10;
  };
  std::string out;
  size_t count = 1, last = 1;
  EXPECT_FALSE(s.ReplaceAll(text, "b", 0, out, count, last));
  EXPECT_EQ(asked, 10);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(count, 0u);
  s.Progress = [&](size_t, size_t) { return true; };
  ASSERT_TRUE(s.ReplaceAll(text, "b", 0, out, count, last));
  EXPECT_EQ(out, std::string(100000, 'b'));
  EXPECT_EQ(last, out.size());
}

// Random texts of Latin letters in both cases, letters whose folding is longer or differs in
// length, Chinese, emoji, combining marks, blanks and line ends; patterns taken from the text
// (so that they match) or made the same way. Every byte is looked at once per search.
TEST(TextSearch, GeneratedTextsMatchThePlainReference) {
  const std::vector<std::string> alphabet = {
      "a", "A", "b", "e", "E", "s", "S", "i", "I", " ", " ", "\r\n", "ß", "ẞ", "İ", "ı", "σ", "ς", "Σ",
      "Ä", "ä", "中", "文", "😀", "👍", "\xCC\x81", "\xCC\x88", "ﬁ", "ǅ", "\xFF"};
  for (unsigned seed = 1; seed <= 400; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](size_t N) { return std::uniform_int_distribution<size_t>(0, N - 1)(rng); };
    std::string text;
    const size_t n = 1 + pick(60);
    for (size_t k = 0; k < n; ++k) text += alphabet[pick(alphabet.size())];
    std::string what;
    if (pick(3) > 0) {
      const std::vector<std::string> chars = TextSearchTestChars(text);
      const size_t at = pick(chars.size()), len = 1 + pick(3);
      for (size_t k = at; k < chars.size() && k < at + len; ++k) what += chars[k];
    } else {
      for (size_t k = 0, len = 1 + pick(3); k < len; ++k) what += alphabet[pick(alphabet.size())];
    }
    const std::string with = pick(2) ? what + "+" : std::string("-");
    for (bool matchCase : {true, false}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + (matchCase ? ", case" : ", no case") + ": " + text + " / " +
                   what);
      TTextSearch s(what, matchCase);
      std::string out;
      size_t count = 0, last = 0, want = 0;
      ASSERT_TRUE(s.ReplaceAll(text, with, 0, out, count, last));
      EXPECT_EQ(out, TextSearchTestReference(text, what, with, matchCase, &want));
      EXPECT_EQ(count, want);
      EXPECT_EQ(s.BytesScanned, text.size());
    }
  }
}

}  // namespace
