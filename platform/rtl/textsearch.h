// Finding and replacing text in UTF-8 strings, with or without regard to case: the one matching
// routine of every find and replace that a user starts (the report designer's code tab and text
// objects among them).
//
// Without MatchCase both texts are compared through full Unicode case folding ("ß" and "ẞ" match
// "ss", "İ" matches "i̇", "ς" and "Σ" match "σ"), and a match is a run of whole characters of the
// text whose folding equals the folded search text: a folding that matches only in part (the
// first "s" of "ß") is no match. Offsets always count bytes of the text itself, never of its
// folding, so a match covers exactly the characters that matched. A match never takes the
// combining marks that follow its last character (a search for "e" finds the "e" of an "e"
// with an accent written after it, and a replacement changes the letter and leaves the accent),
// and a replacement changes nothing but the matches. Matches never overlap and are taken from
// the left. Bytes that are not UTF-8 are characters of their own that fold to themselves.
//
// The work is linear in the text: every byte is looked at a bounded number of times whatever
// the search text (a prefix automaton over the folded bytes), and a replace-all assembles its
// result once.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The full case folding of one character, appended to Out as UTF-8 (a character without a
// folding is appended as it is).
void AppendCaseFolded(std::string& Out, char32_t Cp);
// The full case folding of a UTF-8 text (bytes that are not UTF-8 are kept).
std::string CaseFolded(const std::string& S);

// A match: bytes [From, To) of the text.
struct TTextMatch {
  size_t From = 0;
  size_t To = 0;
};

class TTextSearch {
public:
  // Asked every ProgressStep bytes of text searched with the bytes done so far and the bytes to
  // search in all; an answer of false stops the search (nothing more is found or replaced).
  using TProgress = std::function<bool(size_t Done, size_t Total)>;

  TTextSearch(const std::string& What, bool MatchCase);

  // An empty search text matches nothing.
  bool Empty() const { return FPattern.empty(); }
  // The first match at or after byte From of Text; false when there is none or Progress stopped.
  bool FindNext(const std::string& Text, size_t From, TTextMatch& Match) const;
  // Calls Found for every match at or after byte From, from the left; Found answers false to stop.
  // Answers false when Progress stopped the search.
  bool ForEach(const std::string& Text, size_t From, const std::function<bool(const TTextMatch&)>& Found) const;
  // Text with every match at or after byte From replaced by With, made in one pass into Out.
  // Count is the number of matches replaced, LastEnd the byte of Out just after the last
  // replacement (From when there was none). Answers false, leaving Out empty and Count 0, when
  // Progress stopped it.
  bool ReplaceAll(const std::string& Text, const std::string& With, size_t From, std::string& Out, size_t& Count,
                  size_t& LastEnd) const;

  TProgress Progress;
  size_t ProgressStep = size_t(1) << 16;
  // Bytes of text looked at by the searches of this object so far (each byte once per search):
  // what tests count to see that the work is linear.
  mutable size_t BytesScanned = 0;

private:
  std::string FPattern;  // the search text, folded without MatchCase
  std::vector<size_t> FFailure;  // the prefix automaton's fallback for each pattern length
  bool FMatchCase;
};
