// Finding and replacing text with full Unicode case folding; see textsearch.h.
#include "platform/rtl/textsearch.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "platform/rtl/utf8.h"

// The table made at build time from the Unicode case folding data: four numbers per character
// that folds (the character, then the one to three characters it folds to, 0 for none), in
// ascending order of the character.
extern const unsigned int RtlCaseFoldData[];
extern const unsigned int RtlCaseFoldDataCount;

namespace {

// The character starting at byte At of S and its length in bytes; a byte that starts no valid
// UTF-8 sequence (overlong forms and encoded surrogates included) is a character of one byte,
// answered as 0x110000 + the byte so that it never equals a real character.
char32_t TextSearchCharAt(const std::string& S, size_t At, size_t& Len) {
  const TUtf8Char c = Utf8CharAt(S, At);
  Len = static_cast<size_t>(c.Len);
  return c.Valid ? c.Cp : 0x110000 + c.Cp;
}

// The table's entry for Cp, or nullptr.
const unsigned int* TextSearchFoldEntry(char32_t Cp) {
  size_t lo = 0, hi = RtlCaseFoldDataCount;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    const unsigned int key = RtlCaseFoldData[mid * 4];
    if (key == Cp) return &RtlCaseFoldData[mid * 4];
    if (key < Cp) lo = mid + 1;
    else hi = mid;
  }
  return nullptr;
}

// The bytes one character of S at At stands for in the comparison: its own bytes with
// MatchCase, else its folding.
void TextSearchUnit(const std::string& S, size_t At, size_t Len, char32_t Cp, bool MatchCase, std::string& Out) {
  Out.clear();
  if (MatchCase || Cp >= 0x110000) {
    Out.append(S, At, Len);
    return;
  }
  AppendCaseFolded(Out, Cp);
}

}  // namespace

void AppendCaseFolded(std::string& Out, char32_t Cp) {
  if (Cp < 0x80) {
    Out += static_cast<char>(Cp >= 'A' && Cp <= 'Z' ? Cp + 32 : Cp);
    return;
  }
  const unsigned int* e = TextSearchFoldEntry(Cp);
  if (!e) {
    AppendUtf8(Out, Cp);
    return;
  }
  for (int k = 1; k <= 3 && e[k] != 0; ++k) AppendUtf8(Out, e[k]);
}

std::string CaseFolded(const std::string& S) {
  std::string r, unit;
  r.reserve(S.size());
  for (size_t i = 0; i < S.size();) {
    size_t n;
    const char32_t cp = TextSearchCharAt(S, i, n);
    TextSearchUnit(S, i, n, cp, false, unit);
    r += unit;
    i += n;
  }
  return r;
}

TTextSearch::TTextSearch(const std::string& What, bool MatchCase) : FMatchCase(MatchCase) {
  FPattern = MatchCase ? What : CaseFolded(What);
  // Fallback of the prefix automaton: for each matched length q, the longest proper prefix of
  // the pattern that is also a suffix of its first q bytes.
  const size_t m = FPattern.size();
  FFailure.assign(m + 1, 0);
  for (size_t q = 1, k = 0; q < m; ++q) {
    while (k > 0 && FPattern[q] != FPattern[k]) k = FFailure[k];
    if (FPattern[q] == FPattern[k]) ++k;
    FFailure[q + 1] = k;
  }
}

bool TTextSearch::ForEach(const std::string& Text, size_t From,
                          const std::function<bool(const TTextMatch&)>& Found) const {
  const size_t m = FPattern.size();
  if (m == 0 || From >= Text.size()) return true;
  // For the last m bytes of the folded text: the byte of Text where the character whose
  // folding begins with that byte starts, or npos for a byte inside a character's folding
  // (a match starting there starts inside a character).
  std::vector<size_t> starts(m, std::string::npos);
  std::string unit;
  size_t folded = 0;  // bytes of folded text so far
  size_t q = 0;       // bytes of the pattern matched
  const size_t step = std::max<size_t>(ProgressStep, 1);
  size_t nextReport = From + step;
  for (size_t i = From; i < Text.size();) {
    if (Progress && i >= nextReport) {
      nextReport = i + step;
      if (!Progress(i - From, Text.size() - From)) {
        BytesScanned += i - From;
        return false;
      }
    }
    const unsigned char c = static_cast<unsigned char>(Text[i]);
    size_t n = 1;
    char one;
    const char* bytes = &one;
    size_t len = 1;
    if (c < 0x80) {
      // ASCII stands for itself, or for its lower case.
      one = static_cast<char>(!FMatchCase && c >= 'A' && c <= 'Z' ? c + 32 : c);
    } else {
      const char32_t cp = TextSearchCharAt(Text, i, n);
      TextSearchUnit(Text, i, n, cp, FMatchCase, unit);
      bytes = unit.data();
      len = unit.size();
    }
    for (size_t j = 0; j < len; ++j, ++folded) {
      const char b = bytes[j];
      starts[folded % m] = j == 0 ? i : std::string::npos;
      while (q > 0 && FPattern[q] != b) q = FFailure[q];
      if (FPattern[q] == b) ++q;
      if (q < m) continue;
      const size_t start = starts[(folded + 1 - m) % m];
      if (j + 1 == len && start != std::string::npos) {
        // Whole characters matched: the match ends after this character, before any mark that
        // follows it.
        if (!Found(TTextMatch{start, i + n})) {
          BytesScanned += i + n - From;
          return true;
        }
        q = 0;
      } else {
        q = FFailure[q];
      }
    }
    i += n;
  }
  BytesScanned += Text.size() - From;
  return true;
}

bool TTextSearch::FindNext(const std::string& Text, size_t From, TTextMatch& Match) const {
  bool found = false;
  const bool whole = ForEach(Text, From, [&](const TTextMatch& M) {
    Match = M;
    found = true;
    return false;
  });
  return whole && found;
}

bool TTextSearch::ReplaceAll(const std::string& Text, const std::string& With, size_t From, std::string& Out,
                             size_t& Count, size_t& LastEnd) const {
  Out.clear();
  Count = 0;
  LastEnd = From;
  Out.reserve(Text.size());
  Out.append(Text, 0, std::min(From, Text.size()));
  size_t copied = std::min(From, Text.size());
  const bool whole = ForEach(Text, From, [&](const TTextMatch& M) {
    Out.append(Text, copied, M.From - copied);
    Out += With;
    copied = M.To;
    LastEnd = Out.size();
    ++Count;
    return true;
  });
  if (!whole) {
    Out.clear();
    Out.shrink_to_fit();
    Count = 0;
    LastEnd = From;
    return false;
  }
  Out.append(Text, copied, std::string::npos);
  return true;
}
