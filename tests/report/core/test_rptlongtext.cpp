// Long paragraphs: the layout measures each character about once however long the paragraph,
// and wraps generated paragraphs (Latin, Chinese, mixed, long words, runs of spaces, from fixed
// seeds) into exactly the lines that measuring the whole rest of the paragraph for each piece
// gave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/vcl/graphics.h"
#include "platform/win/wingdi.h"
#include "report/core/rptdrawtext.h"
#include "report/core/rptdrawtext_internal.h"

namespace {

// ---- The earlier layout: each piece of a paragraph measured with the whole rest of it, over the
// layout's own character helpers (splitting, joining, where a line may break).

// The lines of one plain paragraph (no tags) as the earlier WrapLine made them.
std::vector<std::string> LongTextEarlierLines(TrptDrawText& R, const std::string& S, int Full, int First, int C,
                                      bool WordBreak) {
  std::vector<std::string> lines;
  const std::vector<std::string_view> ch = rptdrawtext::Chars(S);
  auto addLine = [&](size_t From, size_t To, bool Hyphen) {
    lines.push_back(rptdrawtext::Join(ch, From, To) + (Hyphen ? "-" : ""));
  };
  if (ch.size() < 2) {
    addLine(0, ch.size(), false);
    return lines;
  }
  std::vector<int> w(ch.size(), 0);
  TCanvas* cv = R.MeasureCanvas();
  cv->TextWidth(" ");
  for (size_t k = 0; k < ch.size();) {
    const char* part = ch[k].data();
    const auto partSize = static_cast<int>(ch.back().data() + ch.back().size() - part);
    std::vector<INT> dx(ch.size() - k + 1, 0);
    GetTextExtentExPoint(cv->Handle(), part, partSize, 0, nullptr, dx.data(), nullptr);
    int64_t prev = 0;
    size_t m = 0;
    for (; m < ch.size() - k; ++m) {
      if (dx[m] >= 32767 && m > 0) break;
      w[k + m] = static_cast<int>(dx[m] - prev);
      prev = dx[m];
    }
    k += m;
  }
  for (int& x : w) x += C;
  std::vector<int64_t> cum(w.size());
  int64_t total = 0;
  for (size_t i = 0; i < w.size(); ++i) cum[i] = total += w[i];
  if (First > total) {
    addLine(0, ch.size(), false);
    return lines;
  }
  size_t start = 0;
  int64_t prev = 0, limit = First;
  size_t lastSpace = std::string::npos, lastBreak = std::string::npos;
  for (size_t i = 0; i < ch.size(); ++i) {
    if (ch[i] == " ") lastSpace = i;
    else if (i > start && rptdrawtext::CanBreakBetween(ch[i - 1], ch[i])) lastBreak = i;
    if (cum[i] - prev <= limit) continue;
    size_t next;
    if (lastBreak != std::string::npos && lastBreak > start &&
        (lastSpace == std::string::npos || lastSpace < start || lastBreak > lastSpace)) {
      addLine(start, lastBreak, false);
      next = lastBreak;
    } else if (lastSpace == std::string::npos || lastSpace < start) {
      size_t cut = i > start ? i : start + 1;
      if (WordBreak && i > start) {
        size_t end = start;
        while (end < ch.size() && ch[end] != " " && ch[end] != "." && ch[end] != "," && ch[end] != "-" && ch[end] != ";")
          ++end;
        int best = 0;
        for (int b : rptBreakWord(UpperCase(rptdrawtext::Join(ch, start, end))))
          if (b < static_cast<int>(i - start)) best = std::max(best, b);
        if (best > 0) {
          addLine(start, start + static_cast<size_t>(best), true);
          next = start + static_cast<size_t>(best);
          prev = next > 0 ? cum[next - 1] : 0;
          start = next;
          limit = Full;
          i = start - 1;
          continue;
        }
      }
      addLine(start, cut, false);
      next = cut;
    } else {
      addLine(start, lastSpace, false);
      next = lastSpace + 1;
    }
    prev = next > 0 ? cum[next - 1] : 0;
    start = next;
    limit = Full;
    if (start >= ch.size()) break;
    i = start - 1;
  }
  if (start < ch.size()) addLine(start, ch.size(), false);
  return lines;
}

// ---- Generated paragraphs.

// Cyrillic: letters U+0410 to U+044F in words of up to 800 letters ended by a space, full stop or
// semicolon; its bytes hold the vowels and consonants the hyphenation reads, so broken words break
// at its places (a line that ends in a hyphen is one of them).
enum class TLongTextKind { Latin, Chinese, Mixed, LongWords, ManySpaces, Cyrillic };

std::string LongTextParagraph(TLongTextKind Kind, std::mt19937& Rnd, size_t Chars) {
  static const char* const kHan[] = {"\xE4\xB8\xAD", "\xE6\x96\x87", "\xE5\xAD\x97", "\xE7\xAC\xA6",
                                     "\xE3\x80\x82", "\xEF\xBC\x8C", "\xE3\x80\x8C"};
  std::string s;
  size_t n = 0;
  while (n < Chars) {
    const unsigned r = Rnd();
    switch (Kind) {
      case TLongTextKind::Latin: {
        const int len = 1 + static_cast<int>(r % 11);
        for (int i = 0; i < len; ++i) s += static_cast<char>('a' + Rnd() % 26);
        s += r % 9 == 0 ? ", " : " ";
        n += static_cast<size_t>(len) + 1;
        break;
      }
      case TLongTextKind::Chinese: s += kHan[r % 7]; ++n; break;
      case TLongTextKind::Mixed:
        if (r % 3 == 0) s += kHan[r % 7];
        else if (r % 3 == 1) s += static_cast<char>('A' + Rnd() % 26);
        else s += r % 2 ? " " : "\xC3\xA9";
        ++n;
        break;
      case TLongTextKind::LongWords: {
        const int len = 30 + static_cast<int>(r % 400);
        for (int i = 0; i < len; ++i) s += static_cast<char>('a' + Rnd() % 26);
        s += ' ';
        n += static_cast<size_t>(len) + 1;
        break;
      }
      case TLongTextKind::Cyrillic: {
        const int len = 1 + static_cast<int>(r % (r % 5 == 0 ? 800 : 40));
        for (int i = 0; i < len; ++i) {
          const unsigned u = 0x410 + Rnd() % 64;
          s += static_cast<char>(0xC0 | (u >> 6));
          s += static_cast<char>(0x80 | (u & 0x3F));
        }
        s += r % 3 == 0 ? ";" : r % 3 == 1 ? ". " : " ";
        n += static_cast<size_t>(len) + 2;
        break;
      }
      case TLongTextKind::ManySpaces: {
        const int spaces = 1 + static_cast<int>(r % 40);
        s.append(static_cast<size_t>(spaces), ' ');
        s += static_cast<char>('a' + Rnd() % 26);
        n += static_cast<size_t>(spaces) + 1;
        break;
      }
    }
  }
  return s;
}

}  // namespace

// Generated paragraphs of up to 6,000 characters (well past the 32,767-pixel extents at 600 dpi
// and many measuring pieces) in boxes of every width, with and without character spacing and
// word breaking: the lines are those of the earlier layout, which read the whole word a line
// breaks (the layout reads it only as far as the line).
TEST(RptLongText, WrappedLinesAreThoseOfTheEarlierLayout) {
  const TLongTextKind kinds[] = {TLongTextKind::Latin,     TLongTextKind::Chinese,    TLongTextKind::Mixed,
                                 TLongTextKind::LongWords, TLongTextKind::ManySpaces, TLongTextKind::Cyrillic};
  size_t hyphenated = 0;  // lines a broken word ends
  TFont font;
  font.SetName("WenQuanYi Zen Hei");
  for (TLongTextKind kind : kinds) {
    std::mt19937 rnd(1000 + static_cast<unsigned>(kind));
    for (int round = 0; round < 12; ++round) {
      const size_t chars = 1 + rnd() % 6000;
      const std::string text = LongTextParagraph(kind, rnd, chars);
      const int width = 20 + static_cast<int>(rnd() % 700), gap = static_cast<int>(rnd() % 3) * 10;
      const Extended spacing = (rnd() % 3 == 0) ? 1 : 0;
      const bool wordBreak = kind == TLongTextKind::Cyrillic ? round % 4 != 0 : rnd() % 2 == 0;
      font.SetSize(6 + static_cast<int>(rnd() % 30));
      SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) + ", round " + std::to_string(round));
      TrptDrawText r;
      r.AssignFont(&font);
      r.SetOptions(true, false, false, wordBreak, true, 0);
      r.SetSpacing(gap, spacing, 0);
      const RECT box{0, 0, width, 100};
      r.SetDimensions(1, 1, box, box);
      r.SetText(std::vector<std::string>{text});
      const Extended k = 600.0 / 96;
      const int full = static_cast<int>(std::nearbyint(width * k)), first = static_cast<int>(std::nearbyint((width - gap) * k)),
                c = static_cast<int>(std::nearbyint(600 * spacing / 96));
      const std::vector<std::string> want = LongTextEarlierLines(r, text, full, first, c, wordBreak);
      ASSERT_EQ(r.Lines().size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(r.Lines()[i], want[i]) << "line " << i;
        if (wordBreak && !want[i].empty() && want[i].back() == '-') ++hyphenated;
      }
    }
  }
  EXPECT_GT(hyphenated, 50u);
}

// A paragraph of 256 KB is measured character by character about once: the work grows with the
// text. Measuring the whole rest of the paragraph for each piece measured it hundreds of times
// over.
TEST(RptLongText, ALongParagraphIsMeasuredOnce) {
  std::mt19937 rnd(3);
  for (TLongTextKind kind : {TLongTextKind::Latin, TLongTextKind::Chinese}) {
    const std::string text = LongTextParagraph(kind, rnd, 256 * 1024);
    TFont font;
    font.SetName("WenQuanYi Zen Hei");
    font.SetSize(10);
    TrptDrawText r;
    r.AssignFont(&font);
    r.SetOptions(true, false, false, false, true, 0);
    const RECT box{0, 0, 700, 100};
    r.SetDimensions(1, 1, box, box);
    const uint64_t before = r.MeasuredCharacters();
    r.SetText(std::vector<std::string>{text});
    const uint64_t measured = r.MeasuredCharacters() - before;
    const size_t chars = rptdrawtext::Chars(text).size();
    EXPECT_GE(measured, chars);
    EXPECT_LE(measured, 2 * chars) << "kind " << static_cast<int>(kind);
    EXPECT_GT(r.Lines().size(), 1000u);
  }
}
