// The words of a PDF file as a reader finds them (pdftotext -bbox): each with its page (from 0)
// and box in points from the page's top left.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "tests/support/tools.h"

struct TPdfWord {
  int Page = -1;
  double X = 0, Y = 0, Right = 0, Bottom = 0;
  std::string Text;
};

// The words in reading order; Pages (when given) gets the number of pages. Empty when pdftotext
// fails.
inline std::vector<TPdfWord> PdfWords(const std::string& File, int* Pages = nullptr) {
  std::vector<TPdfWord> words;
  std::string out;
  if (Pages) *Pages = 0;
  if (RunTool("pdftotext -bbox '" + File + "' -", &out) != 0) return words;
  const std::regex word(
      R"re(<word xMin="([-0-9.]+)" yMin="([-0-9.]+)" xMax="([-0-9.]+)" yMax="([-0-9.]+)">([^<]*)</word>)re");
  int page = -1;
  for (size_t at = 0;;) {
    const size_t nextPage = out.find("<page ", at), nextWord = out.find("<word ", at);
    if (nextPage != std::string::npos && (nextWord == std::string::npos || nextPage < nextWord)) {
      ++page;
      at = nextPage + 6;
      continue;
    }
    if (nextWord == std::string::npos) break;
    const size_t end = out.find("</word>", nextWord);
    if (end == std::string::npos) break;
    std::smatch m;
    const std::string line = out.substr(nextWord, end + 7 - nextWord);
    if (std::regex_match(line, m, word))
      words.push_back({page, std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
    at = end;
  }
  if (Pages) *Pages = page + 1;
  return words;
}
