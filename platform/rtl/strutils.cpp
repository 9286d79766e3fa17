// String helpers beyond sysutils: see strutils.h.
#include "platform/rtl/strutils.h"

#include <iconv.h>
#include <locale.h>
#include <wchar.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/rtl/strings.h"
#include "platform/rtl/utf8.h"

// Text helpers that fall into a few groups. The replace, match, starts, ends and contains forms
// pass their arguments on to the general string functions and differ mainly in whether case
// counts. The character-counting and wrapping functions walk UTF-8 text by bytes but measure it in
// characters, with CharLength as the shared step; CharCellLength builds on that step to group
// characters that share one grid cell. Splitting, hex text and delimiter searches work on plain
// bytes. Code page conversion goes through a short-lived iconv wrapper, and the one thing kept
// between calls is a locale built on first use.
std::string AnsiReplaceStr(const std::string& AText, const std::string& AFromText,
                           const std::string& AToText) {
  return StringReplace(AText, AFromText, AToText, {rfReplaceAll});
}

std::string AnsiReplaceText(const std::string& AText, const std::string& AFromText,
                            const std::string& AToText) {
  return StringReplace(AText, AFromText, AToText, {rfReplaceAll, rfIgnoreCase});
}

std::string ReplaceStr(const std::string& AText, const std::string& AFromText,
                       const std::string& AToText) {
  return AnsiReplaceStr(AText, AFromText, AToText);
}

std::string ReplaceText(const std::string& AText, const std::string& AFromText,
                        const std::string& AToText) {
  return AnsiReplaceText(AText, AFromText, AToText);
}

// Searches from the front and compares bytes exactly, so with duplicates in the list the lowest
// index is returned. The index counts from 0, unlike string positions here, which is why
// AnsiMatchStr tests for >= 0.
int AnsiIndexStr(const std::string& AText, const std::vector<std::string>& AValues) {
  for (size_t I = 0; I < AValues.size(); ++I)
    if (AValues[I] == AText) return static_cast<int>(I);
  return -1;
}

int AnsiIndexText(const std::string& AText, const std::vector<std::string>& AValues) {
  // The same front-to-back search as AnsiIndexStr, but AnsiSameText decides equality, so letters
  // beyond ASCII are folded too.
  for (size_t I = 0; I < AValues.size(); ++I)
    if (AnsiSameText(AValues[I], AText)) return static_cast<int>(I);
  return -1;
}

bool AnsiMatchStr(const std::string& AText, const std::vector<std::string>& AValues) {
  return AnsiIndexStr(AText, AValues) >= 0;
}

bool AnsiMatchText(const std::string& AText, const std::vector<std::string>& AValues) {
  return AnsiIndexText(AText, AValues) >= 0;
}

// The part comes first here and in the Ends forms but second in the Contains forms. Both arguments
// are strings, so a swapped call still compiles.
bool StartsStr(const std::string& ASubText, const std::string& AText) {
  return AnsiStartsStr(ASubText, AText);
}
bool StartsText(const std::string& ASubText, const std::string& AText) {
  return AnsiStartsText(ASubText, AText);
}
bool EndsStr(const std::string& ASubText, const std::string& AText) {
  return AnsiEndsStr(ASubText, AText);
}
bool EndsText(const std::string& ASubText, const std::string& AText) {
  return AnsiEndsText(ASubText, AText);
}
bool ContainsStr(const std::string& AText, const std::string& ASubText) {
  return AnsiContainsStr(AText, ASubText);
}
bool ContainsText(const std::string& AText, const std::string& ASubText) {
  return AnsiContainsText(AText, ASubText);
}

namespace {

// Bytes after the first one of a UTF-8 character have the bit pattern 10xxxxxx; masking the top
// two bits leaves 0x80 for exactly those.
bool IsContinuation(unsigned char C) { return (C & 0xC0) == 0x80; }

// Byte offset of character number Chars (from 0) of S, or S.size() when S has fewer.
size_t OffsetOfChar(const std::string& S, int64_t Chars) {
  size_t P = 0;
  while (P < S.size() && Chars > 0) {
    // P counts from 0 while CharLength takes positions from 1, hence the + 1.
    P += static_cast<size_t>(CharLength(S, static_cast<int>(P) + 1));
    --Chars;
  }
  return P < S.size() ? P : S.size();
}

}  // namespace

std::string AnsiLeftStr(const std::string& AText, int ACount) {
  if (ACount <= 0) return "";
  return AText.substr(0, OffsetOfChar(AText, ACount));
}

std::string AnsiRightStr(const std::string& AText, int ACount) {
  if (ACount <= 0) return "";
  // The characters to skip at the front are the total less ACount: the last 2 of a 5-character
  // text start at the offset of character 3. Returning early when ACount reaches the total keeps
  // that difference positive.
  int Total = Utf8Length(AText);
  if (ACount >= Total) return AText;
  return AText.substr(OffsetOfChar(AText, Total - ACount));
}

std::string AnsiMidStr(const std::string& AText, int AStart, int ACount) {
  if (ACount <= 0) return "";
  if (AStart < 1) AStart = 1;
  size_t From = OffsetOfChar(AText, AStart - 1);
  // The second walk starts at From, so the result has to be added back to From. In "aéb" with
  // AStart 2 and ACount 1, From is 1, the inner offset is 2 because "é" takes two bytes, and To is
  // 3.
  size_t To = From + OffsetOfChar(AText.substr(From), ACount);
  return AText.substr(From, To - From);
}

std::string StuffString(const std::string& AText, int AStart, int ALength,
                        const std::string& ASubText) {
  std::string R = AText;
  if (AStart < 1) AStart = 1;
  // One past the end is still a valid place: Delete then does nothing and Insert appends. Clamping
  // first makes both calls work at the same position, since Delete ignores a position below 1
  // while Insert moves it to 1.
  if (static_cast<size_t>(AStart) > R.size() + 1) AStart = static_cast<int>(R.size()) + 1;
  Delete(R, AStart, ALength);
  Insert(ASubText, R, AStart);
  return R;
}

bool IsDelimiter(const std::string& Delimiters, const std::string& S, int Index) {
  if (Index < 1 || static_cast<size_t>(Index) > S.size()) return false;
  return Delimiters.find(S[static_cast<size_t>(Index) - 1]) != std::string::npos;
}

int LastDelimiter(const std::string& Delimiters, const std::string& S) {
  size_t P = S.find_last_of(Delimiters);
  return P == std::string::npos ? 0 : static_cast<int>(P) + 1;
}

bool CompareMem(const void* P1, const void* P2, int Length) {
  if (Length <= 0) return true;
  return std::memcmp(P1, P2, static_cast<size_t>(Length)) == 0;
}

std::string AdjustLineBreaks(const std::string& S, TTextLineBreakStyle Style) {
  const char* Break = Style == tlbsCRLF ? "\r\n" : (Style == tlbsCR ? "\r" : "\n");
  std::string R;
  R.reserve(S.size());
  for (size_t I = 0; I < S.size(); ++I) {
    if (S[I] == '\r') {
      // Steps over the LF of a CR LF pair so that the pair yields one break. An LF followed by a
      // CR is not a pair and yields two.
      if (I + 1 < S.size() && S[I + 1] == '\n') ++I;
      R += Break;
    } else if (S[I] == '\n') {
      R += Break;
    } else {
      R += S[I];
    }
  }
  return R;
}

// Copies the text while remembering the last place a break may go, and inserts the break there
// once a character no longer fits. With "one two" and MaxCol 5, "one t" is already in R when "w"
// arrives at Col 5; the break goes in at offset 4, giving "one " and "two".
std::string WrapText(const std::string& Line, const std::string& BreakStr,
                     const std::string& BreakChars, int MaxCol) {
  std::string R;
  R.reserve(Line.size() + Line.size() / 8);
  size_t LineStart = 0;             // offset in R where the current line starts
  size_t BreakAt = std::string::npos;  // offset in R just after the last break character
  int Col = 0;                      // characters on the current line
  for (size_t I = 0; I < Line.size(); ++I) {
    const char C = Line[I];
    if (C == '\r' || C == '\n') {
      R += C;
      LineStart = R.size();
      BreakAt = std::string::npos;
      Col = 0;
      continue;
    }
    const bool StartsChar = !IsContinuation(static_cast<unsigned char>(C));
    const bool IsBreakChar = BreakChars.find(C) != std::string::npos;
    // A break character may hang past the end of the line; any other character that does not
    // fit ends the line after the last break character.
    if (StartsChar && !IsBreakChar && Col >= MaxCol && BreakAt != std::string::npos &&
        BreakAt > LineStart) {
      R.insert(BreakAt, BreakStr);
      LineStart = BreakAt + BreakStr.size();
      BreakAt = std::string::npos;
      // Characters copied after the break point now belong to the new line, so the column restarts
      // at their count and not at 0. In the "one two" example that is 1, for the "t".
      Col = Utf8Length(R.substr(LineStart));
    }
    R += C;
    if (StartsChar) ++Col;
    if (IsBreakChar) BreakAt = R.size();
  }
  return R;
}

std::string WrapText(const std::string& Line, int MaxCol) {
  return WrapText(Line, sLineBreak, " \t-", MaxCol);
}

// With separator "," and blank as white space, the content a, "b,c",,d gives three items: a, "b,c"
// with its quotes, and d. White space is skipped just at the head of an item, so blanks before a
// separator stay in the item.
int ExtractStrings(const std::string& Separators, const std::string& WhiteSpace,
                   const std::string& Content, TStrings* Strings) {
  int Added = 0;
  size_t I = 0;
  const size_t N = Content.size();
  if (Strings) Strings->BeginUpdate();
  try {
    while (I < N) {
      while (I < N && (WhiteSpace.find(Content[I]) != std::string::npos || Content[I] == '\r' ||
                       Content[I] == '\n'))
        ++I;
      const size_t Head = I;
      char Quote = 0;
      while (I < N) {
        const char C = Content[I];
        // While a quote is open, only the same quote character ends it. Separators, line breaks
        // and the other kind of quote are plain text until then, so an unclosed quote makes the
        // item run to the end of Content.
        if (Quote) {
          if (C == Quote) Quote = 0;
        } else if (C == '\'' || C == '"') {
          Quote = C;
        } else if (C == '\r' || C == '\n' || Separators.find(C) != std::string::npos) {
          break;
        }
        ++I;
      }
      if (I > Head) {
        if (Strings) Strings->Add(Content.substr(Head, I - Head));
        ++Added;
      }
      ++I;  // past the separator
    }
  } catch (...) {
    // BeginUpdate has to be matched even when Add throws; the exception then goes on to the
    // caller.
    if (Strings) Strings->EndUpdate();
    throw;
  }
  if (Strings) Strings->EndUpdate();
  return Added;
}

std::vector<std::string> SplitString(const std::string& S, const std::string& Delimiters) {
  std::vector<std::string> R;
  size_t From = 0;
  while (true) {
    size_t P = S.find_first_of(Delimiters, From);
    if (P == std::string::npos) break;
    R.push_back(S.substr(From, P - From));
    // P is inside S, so From is at most S.size(), which substr accepts. A delimiter at the very
    // end therefore yields a last empty part.
    From = P + 1;
  }
  R.push_back(S.substr(From));
  return R;
}

std::string BinToHex(const void* Buffer, int BufSize) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string R;
  if (BufSize <= 0) return R;
  R.reserve(static_cast<size_t>(BufSize) * 2);
  const auto* P = static_cast<const unsigned char*>(Buffer);
  for (int I = 0; I < BufSize; ++I) {
    R += Digits[P[I] >> 4];
    R += Digits[P[I] & 15];
  }
  return R;
}

namespace {
int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}
}  // namespace

int HexToBin(const std::string& Text, void* Buffer, int BufSize) {
  auto* P = static_cast<unsigned char*>(Buffer);
  int Written = 0;
  // Works on whole pairs, so an odd last digit is ignored: "1F2" writes the single byte 31. The
  // loop also stops when the buffer is full.
  for (size_t I = 0; I + 1 < Text.size() && Written < BufSize; I += 2) {
    int Hi = HexValue(Text[I]), Lo = HexValue(Text[I + 1]);
    if (Hi < 0 || Lo < 0) break;
    P[Written++] = static_cast<unsigned char>(Hi * 16 + Lo);
  }
  return Written;
}

// ---- Code pages ----

int GetACP() { return CP_UTF8; }
int GetOEMCP() { return 437; }

bool IsDBCSLeadByte(Byte TestChar) { return TestChar >= 0xC2 && TestChar <= 0xF4; }

int CharLength(const std::string& S, int Index) {
  // Returning 1 outside the text, rather than 0, lets a loop that steps by this length keep moving
  // forward.
  if (Index < 1 || static_cast<size_t>(Index) > S.size()) return 1;
  return Utf8CharAt(S, static_cast<size_t>(Index) - 1).Len;
}

namespace {

// The code point of the character at P; a byte that starts no character stands for itself.
char32_t StrUtilsCodePoint(const std::string& S, size_t P) { return Utf8CharAt(S, P).Cp; }

bool StrUtilsRegionalIndicator(char32_t Cp) { return Cp >= 0x1F1E6 && Cp <= 0x1F1FF; }

// Widths as the C library's built-in UTF-8 locale has them, the same on every machine.
locale_t StrUtilsUtf8Locale() {
  // Built once, on the first call, and kept for the life of the process. newlocale gives null when
  // the locale is missing, which the caller has to check.
  static locale_t L = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return L;
}

}  // namespace

bool IsZeroWidthChar(char32_t Cp) {
  if (Cp < 0x300) return false;
  // The blocks of combining marks and selectors, known without the locale.
  if ((Cp <= 0x36F) || (Cp >= 0x1AB0 && Cp <= 0x1AFF) || (Cp >= 0x1DC0 && Cp <= 0x1DFF) ||
      (Cp >= 0x20D0 && Cp <= 0x20FF) || (Cp >= 0xFE00 && Cp <= 0xFE0F) || (Cp >= 0xFE20 && Cp <= 0xFE2F) ||
      (Cp >= 0xE0100 && Cp <= 0xE01EF) || Cp == 0x200D)
    return true;
  // Ideographs, syllables and the emoji are never drawn on another character: asked often,
  // answered at once.
  if ((Cp >= 0x2E80 && Cp <= 0xA4CF) || (Cp >= 0xAC00 && Cp <= 0xD7A3) || (Cp >= 0xF900 && Cp <= 0xFAFF) ||
      (Cp >= 0x1F300 && Cp <= 0x1FAFF) || (Cp >= 0x20000 && Cp <= 0x3FFFD))
    return false;
  if (Cp > 0x10FFFF || (Cp >= 0xD800 && Cp <= 0xDFFF)) return false;
  locale_t L = StrUtilsUtf8Locale();
  if (!L) return false;
  // wcwidth has no form that takes a locale, so the thread's locale is switched for this one call
  // and put back at once. Nothing between the two switches may return early.
  const locale_t Old = uselocale(L);
  const int W = wcwidth(static_cast<wchar_t>(Cp));
  uselocale(Old);
  // wcwidth gives -1 for characters that are not printable, so those are not reported as
  // zero-width.
  return W == 0;
}

// Takes the character at Index and then extends over what attaches to it. "e" followed by U+0301
// gives 1 + 2 = 3 bytes; two regional indicators give 4 + 4 = 8, and a third one starts the next
// cell.
int CharCellLength(const std::string& S, int Index) {
  if (Index < 1 || static_cast<size_t>(Index) > S.size()) return 1;
  size_t P = static_cast<size_t>(Index) - 1;
  int Len = CharLength(S, static_cast<int>(P) + 1);
  const char32_t First = StrUtilsCodePoint(S, P);
  P += static_cast<size_t>(Len);
  // Control characters (line ends among them) carry nothing; what follows a character can
  // join it only when it is beyond ASCII.
  if (First < 0x20 || First == 0x7F) return Len;
  bool PairOpen = StrUtilsRegionalIndicator(First);
  while (P < S.size() && static_cast<unsigned char>(S[P]) >= 0x80) {
    const int N = CharLength(S, static_cast<int>(P) + 1);
    const char32_t Cp = StrUtilsCodePoint(S, P);
    if (Cp == 0x200D) {
      // A joiner takes the character after it (when that is one the grid shows).
      P += static_cast<size_t>(N);
      if (P < S.size() && static_cast<unsigned char>(S[P]) >= 0x20 && S[P] != 0x7F)
        P += static_cast<size_t>(CharLength(S, static_cast<int>(P) + 1));
      PairOpen = false;
      continue;
    }
    // The skin-tone range is tested separately because IsZeroWidthChar answers false for the whole
    // emoji block that contains it.
    if (IsZeroWidthChar(Cp) || (Cp >= 0x1F3FB && Cp <= 0x1F3FF)) {
      P += static_cast<size_t>(N);
      continue;
    }
    if (PairOpen && StrUtilsRegionalIndicator(Cp)) {
      P += static_cast<size_t>(N);
      PairOpen = false;
      continue;
    }
    break;
  }
  return static_cast<int>(P - (static_cast<size_t>(Index) - 1));
}

namespace {

bool IsUtf8CodePage(int CodePage) { return CodePage == CP_ACP || CodePage == CP_UTF8; }

// The converter's name of a code page.
std::string IconvName(int CodePage) {
  if (CodePage == CP_OEMCP) return "CP437";
  if (CodePage == 20866) return "KOI8-R";
  if (CodePage == 21866) return "KOI8-U";
  // The part number is the distance from 28590: 28591 becomes ISO-8859-1 and 28605 becomes
  // ISO-8859-15.
  if (CodePage >= 28591 && CodePage <= 28605) return "ISO-8859-" + std::to_string(CodePage - 28590);
  if (CodePage == 20127) return "ASCII";
  return "CP" + std::to_string(CodePage);
}

// Owns one iconv handle for its lifetime. Copying is disabled because two owners would close the
// same handle twice. When the constructor throws, the destructor does not run, so a failed handle
// is not closed.
class TConverter {
public:
  TConverter(const std::string& To, const std::string& From, int CodePage)
      : FHandle(iconv_open(To.c_str(), From.c_str())) {
    if (FHandle == reinterpret_cast<iconv_t>(-1))
      throw EConvertError(Format("Code page %d is not supported", {CodePage}));
  }
  ~TConverter() { iconv_close(FHandle); }
  TConverter(const TConverter&) = delete;
  TConverter& operator=(const TConverter&) = delete;

  // Converts S; a sequence the converter cannot take is skipped (SkipLen(offset) bytes) and
  // Replacement written in its place.
  template <class F>
  std::string Run(const std::string& S, const std::string& Replacement, F SkipLen) {
    std::string R;
    // iconv takes a pointer to non-const input, so it works on a copy. Offsets into the copy equal
    // offsets into S, which is what SkipLen relies on.
    std::vector<char> In(S.begin(), S.end());
    char* InP = In.data();
    size_t InLeft = In.size();
    char Out[4096];
    while (InLeft > 0) {
      char* OutP = Out;
      size_t OutLeft = sizeof(Out);
      size_t Rc = iconv(FHandle, &InP, &InLeft, &OutP, &OutLeft);
      const int Err = errno;  // before anything else can change it
      R.append(Out, static_cast<size_t>(OutP - Out));
      if (Rc != static_cast<size_t>(-1)) continue;
      // The output buffer was full; its contents are already in R, and the next round goes on from
      // where iconv left InP.
      if (Err == E2BIG) continue;
      // EILSEQ or EINVAL: an invalid or unconvertible sequence, or one cut off at the end.
      size_t Skip = SkipLen(static_cast<size_t>(InP - In.data()));
      if (Skip > InLeft) Skip = InLeft;
      InP += Skip;
      InLeft -= Skip;
      R += Replacement;
      iconv(FHandle, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    }
    // Flush a stateful encoding's closing sequence.
    char* OutP = Out;
    size_t OutLeft = sizeof(Out);
    iconv(FHandle, nullptr, nullptr, &OutP, &OutLeft);
    R.append(Out, static_cast<size_t>(OutP - Out));
    return R;
  }

private:
  iconv_t FHandle;
};

}  // namespace

std::string CodePageToUtf8(const std::string& S, int CodePage) {
  if (IsUtf8CodePage(CodePage)) return S;
  TConverter Conv("UTF-8", IconvName(CodePage), CodePage);
  // Skips one byte per failure, so the byte after a bad one is tried again as the start of a
  // character.
  return Conv.Run(S, "\xEF\xBF\xBD", [](size_t) { return size_t(1); });
}

std::string Utf8ToCodePage(const std::string& S, int CodePage) {
  if (IsUtf8CodePage(CodePage)) return S;
  TConverter Conv(IconvName(CodePage), "UTF-8", CodePage);
  // Skips the whole character, so a three-byte character that the target lacks becomes one "?" and
  // not three.
  return Conv.Run(S, "?", [&S](size_t Offset) {
    return static_cast<size_t>(CharLength(S, static_cast<int>(Offset) + 1));
  });
}

std::string CharToOem(const std::string& S) { return Utf8ToCodePage(S, GetOEMCP()); }
std::string OemToChar(const std::string& S) { return CodePageToUtf8(S, GetOEMCP()); }

// In "A && B&c" the doubled ampersand is stepped over as a pair and the result is "C". A single
// "&" at the very end has no character after it and is ignored.
int MnemonicOf(const std::string& Caption) {
  for (size_t i = 0; i + 1 < Caption.size(); ++i) {
    if (Caption[i] != '&') continue;
    if (Caption[i + 1] == '&') {
      ++i;
      continue;
    }
    return std::toupper(static_cast<unsigned char>(Caption[i + 1]));
  }
  return 0;
}
