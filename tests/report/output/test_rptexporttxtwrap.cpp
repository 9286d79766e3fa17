// The text export's wrapping of one text into the lines of its cell block: the same lines as a
// plain line-by-line wrap, for texts of Latin and Chinese, blanks, tabs, hyphens and line breaks
// (generated from fixed seeds), and a text read once however long it is.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "report/output/rptexporttxt.h"

namespace {

constexpr char32_t kTxtWrapCovered = 0;  // the cell under a wide character's right half

bool TxtWrapBreaksAfter(char32_t C) { return C == U' ' || C == U'\t' || C == U'-'; }

// The plain wrap: each line decided from the whole rest of the text.
std::vector<std::u32string> TxtWrapReference(const std::u32string& Cells, int Width, int MaxLines) {
  std::vector<std::u32string> lines;
  if (Width <= 0) return lines;
  const size_t width = static_cast<size_t>(Width);
  std::u32string rest = Cells;
  while (!rest.empty() && (MaxLines < 0 || lines.size() < static_cast<size_t>(MaxLines))) {
    const size_t brk = rest.find(U"\r\n");
    if (brk != std::u32string::npos && brk <= width) {
      lines.push_back(rest.substr(0, brk));
      rest.erase(0, brk + 2);
      continue;
    }
    if (rest.size() <= width) {
      lines.push_back(rest);
      break;
    }
    size_t room = width;
    while (room > 0 && rest[room] == kTxtWrapCovered) --room;
    if (room == width && TxtWrapBreaksAfter(rest[room])) {
      lines.push_back(rest.substr(0, width));
      rest.erase(0, width + 1);
      continue;
    }
    size_t take = 0;
    for (size_t i = room; i > 0; --i)
      if (TxtWrapBreaksAfter(rest[i - 1])) {
        take = i;
        break;
      }
    if (take == 0) {
      if (room == 0) break;  // a wide character wider than the block
      take = room;
    }
    lines.push_back(rest.substr(0, take));
    rest.erase(0, take);
  }
  return lines;
}

// Cells of a generated text: Latin words, Chinese (two cells each), blanks, tabs, hyphens, CR LF
// and lone CR or LF, in proportions set by Kind.
std::u32string TxtWrapGenerate(std::mt19937& Rng, size_t Length, int Kind) {
  std::u32string cells;
  std::uniform_int_distribution<int> pick(0, 99);
  while (cells.size() < Length) {
    const int p = pick(Rng);
    const bool breaks = Kind != 1;  // kind 1: no blank, hyphen or line break at all
    const bool lineBreaks = Kind == 0 || Kind == 3;
    if (lineBreaks && p < 4) cells += U"\r\n";
    else if (lineBreaks && p < 5) cells += p % 2 ? U'\r' : U'\n';
    else if (breaks && p < 15) cells += U' ';
    else if (breaks && p < 17) cells += U'\t';
    else if (breaks && p < 20) cells += U'-';
    else if (Kind != 2 && p < 60) cells += static_cast<char32_t>(U'a' + p % 26);
    else {
      cells += static_cast<char32_t>(0x4E00 + p * 37);
      cells += kTxtWrapCovered;
    }
  }
  return cells;
}

TEST(RptTxtWrap, WrapsLikeThePlainWrap) {
  std::mt19937 rng(20261214);
  int cases = 0;
  for (int kind = 0; kind < 4; ++kind)
    for (size_t length : {0, 1, 2, 7, 30, 120, 700})
      for (int width : {0, 1, 2, 3, 5, 8, 13, 40, 100})
        for (int maxLines : {-1, 0, 1, 4}) {
          const std::u32string cells = TxtWrapGenerate(rng, length, kind);
          SCOPED_TRACE("kind " + std::to_string(kind) + " length " + std::to_string(length) + " width " +
                       std::to_string(width) + " lines " + std::to_string(maxLines));
          const auto expected = TxtWrapReference(cells, width, maxLines);
          ASSERT_EQ(TrptTXTExport::WrapCells(cells, width, maxLines), expected);
          ++cases;
        }
  EXPECT_EQ(cases, 4 * 7 * 9 * 4);
  // Edge cases by hand: a break right at the width, a CR LF just past it, a wide character
  // that does not fit, a text ending in a lone CR.
  const std::u32string wide{0x4E2D, kTxtWrapCovered, 0x6587, kTxtWrapCovered};
  const std::vector<std::pair<std::u32string, int>> hand = {
      {U"abc def", 3},      {U"abc\r\ndef", 3},       {U"abcd\r\nef", 3}, {U"ab-cd-ef", 3},
      {U"a\r\n\r\n\r\nb", 1}, {U"abc\r", 2},            {wide, 1},          {wide, 2},
      {wide, 3},            {U"a" + wide + U"b", 2},  {U"   ", 1},         {U"-\r\n-", 1}};
  for (const auto& [text, width] : hand)
    for (int maxLines : {-1, 1, 2})
      EXPECT_EQ(TrptTXTExport::WrapCells(text, width, maxLines), TxtWrapReference(text, width, maxLines))
          << "width " << width << " lines " << maxLines;
}

// A long text (1 MB of UTF-8 is a few hundred thousand cells) is read a bounded number of times
// per cell, whatever the width and line limit, with and without line breaks, Chinese and Latin.
TEST(RptTxtWrap, ReadsALongTextOnce) {
  std::mt19937 rng(7);
  constexpr size_t kLength = 300000;
  for (int kind = 0; kind < 4; ++kind) {
    const std::u32string cells = TxtWrapGenerate(rng, kLength, kind);
    for (int width : {1, 2, 9, 40, 200})
      for (int maxLines : {-1, 3}) {
        size_t scanned = 0;
        const auto lines = TrptTXTExport::WrapCells(cells, width, maxLines, &scanned);
        size_t kept = 0;
        for (const auto& l : lines) kept += l.size();
        SCOPED_TRACE("kind " + std::to_string(kind) + " width " + std::to_string(width) + " lines " +
                     std::to_string(maxLines));
        if (maxLines < 0 && width > 1) {
          EXPECT_GT(kept, cells.size() / 2);  // the text was wrapped, not dropped
        }
        EXPECT_GE(scanned, kept);
        EXPECT_LE(scanned, 6 * cells.size() + 16);
      }
  }
  // The worst case for a backward search: a hyphen at the start of every window.
  std::u32string hyphens;
  while (hyphens.size() < kLength) hyphens += U"-" + std::u32string(38, U'x');
  size_t scanned = 0;
  EXPECT_FALSE(TrptTXTExport::WrapCells(hyphens, 40, -1, &scanned).empty());
  EXPECT_LE(scanned, 6 * hyphens.size() + 16);
}

}  // namespace
