#include "report/core/rptdrawtext.h"
#include "report/core/rptdrawtext_internal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/rtl/strings.h"
#include "platform/rtl/strutils.h"
#include "platform/rtl/utf8.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/graphics.h"
#include "platform/win/wingdi.h"

namespace {

// Held to +-(2^30 - 1) (NaN gives 0): the sizes come from templates and prepared pages.
int Rnd(Extended X) {
  const double r = std::nearbyint(static_cast<double>(X));
  if (!(r == r)) return 0;
  return static_cast<int>(std::clamp(r, -1073741823.0, 1073741823.0));
}

}  // namespace

namespace rptdrawtext {

// Splits UTF-8 text into its characters (a malformed byte stands alone); the parts point into S.
std::vector<std::string_view> Chars(const std::string& S) {
  std::vector<std::string_view> out;
  out.reserve(S.size());
  for (size_t i = 0; i < S.size();) {
    // A byte that starts no character is a character of its own, as the text layer decodes it:
    // the per-character extents passed to and from it must count alike.
    const size_t n = static_cast<size_t>(Utf8CharAt(S, i).Len);
    out.emplace_back(S.data() + i, n);
    i += n;
  }
  return out;
}

// The characters From to To (exclusive) of one text as one text.
std::string Join(const std::vector<std::string_view>& C, size_t From, size_t To) {
  To = std::min(To, C.size());
  if (From >= To) return std::string();
  return std::string(C[From].data(), static_cast<size_t>(C[To - 1].data() + C[To - 1].size() - C[From].data()));
}

bool IsIdeographic(std::string_view C) {
  const TUtf8Char c = Utf8CharAt(C, 0);
  const uint32_t u = c.Len >= 3 ? c.Cp : 0;
  return (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFE30 && u <= 0xFE4F) ||
         (u >= 0xFF00 && u <= 0xFFEF) || (u >= 0x20000 && u <= 0x3FFFF);
}
}  // namespace rptdrawtext

namespace {

bool IsClosingMark(std::string_view C) {
  static constexpr std::string_view kClosing[] = {
      ",", ".", ";", ":", "!", "?", ")", "]", "}", "%", "\xE2\x80\x9D", "\xE2\x80\x99", "\xE2\x80\xA6",
      "\xE3\x80\x81", "\xE3\x80\x82", "\xE3\x80\x89", "\xE3\x80\x8B", "\xE3\x80\x8D", "\xE3\x80\x8F",
      "\xE3\x80\x91", "\xE3\x80\x95", "\xEF\xBC\x81", "\xEF\xBC\x89", "\xEF\xBC\x8C", "\xEF\xBC\x8E",
      "\xEF\xBC\x9A", "\xEF\xBC\x9B", "\xEF\xBC\x9F", "\xEF\xBC\xBD", "\xEF\xBD\x9D", "\xE3\x83\xBC"};
  for (std::string_view c : kClosing)
    if (C == c) return true;
  return false;
}
bool IsOpeningMark(std::string_view C) {
  static constexpr std::string_view kOpening[] = {
      "(", "[", "{", "\xE2\x80\x9C", "\xE2\x80\x98", "\xE3\x80\x88", "\xE3\x80\x8A",
      "\xE3\x80\x8C", "\xE3\x80\x8E", "\xE3\x80\x90", "\xE3\x80\x94", "\xEF\xBC\x88", "\xEF\xBC\xBB",
      "\xEF\xBD\x9B"};
  for (std::string_view c : kOpening)
    if (C == c) return true;
  return false;
}
// A combining mark (or another character of no width, IsZeroWidthChar): it belongs to the
// character before it, as in the designer's editors, so it takes no room and no line breaks
// before it.
bool IsMark(std::string_view C) {
  const TUtf8Char c = Utf8CharAt(C, 0);
  return c.Len >= 2 && IsZeroWidthChar(c.Cp);
}

}  // namespace

namespace rptdrawtext {

bool CanBreakBetween(std::string_view Before, std::string_view After) {
  if (IsMark(After)) return false;
  if (!IsIdeographic(After) && !IsIdeographic(Before)) return false;
  return After != " " && Before != " " && !IsClosingMark(After) && !IsOpeningMark(Before);
}

}  // namespace rptdrawtext

namespace {

using rptdrawtext::CanBreakBetween;
using rptdrawtext::Chars;
using rptdrawtext::IsIdeographic;
using rptdrawtext::Join;

// A character that ends a word for breaking it: the word a line cuts runs to the first of them.
bool EndsWord(char C) { return C == ' ' || C == '.' || C == ',' || C == '-' || C == ';'; }

// The vowels and consonants of the hyphenation (upper-case letters of code page 1251, read byte by
// byte; letter case of ASCII is no matter to it, as none of them is ASCII).
bool IsBreakVowel(char C) {
  static constexpr std::string_view kVowels = "\xC0\xC5\xA8\xC8\xCE\xD3\xDB\xDD\xDE\xDF";
  return kVowels.find(C) != std::string_view::npos;
}
bool IsBreakConsonant(char C) {
  static constexpr std::string_view kConsonants =
      "\xC1\xC2\xC3\xC4\xC6\xC7\xC9\xCA\xCB\xCC\xCD\xCF\xD0\xD1\xD2\xD4\xD5\xD6\xD7\xD8\xD9\xDC\xDA";
  return kConsonants.find(C) != std::string_view::npos;
}

// The last of the places rptBreakWord gives for a word that lies before Limit, or 0 if none.
// Head holds the word's first bytes: all of it (Whole), or Limit + 2 of them, all that the places
// before Limit look at but whether a vowel follows them: VowelAfterHead() tells that for the
// bytes of the word after Head, and is asked only when it decides. So a line's break reads the
// word only as far as the line, however long the word.
template <class F> int LastWordBreak(std::string_view Head, bool Whole, size_t Limit, F VowelAfterHead) {
  const size_t n = Head.size();
  // Not whole, the word holds Limit + 2 bytes or more: every test below that counts the word's
  // bytes holds for each place before Limit, and a word of fewer than four has no place there.
  if (Whole && n < 4) return 0;
  size_t firstVowel = std::string_view::npos, lastVowel = std::string_view::npos;
  for (size_t k = 0; k < n; ++k)
    if (IsBreakVowel(Head[k])) {
      if (firstVowel == std::string_view::npos) firstVowel = k;
      lastVowel = k;
    }
  int vowelAfter = -1;  // not asked yet
  int best = 0;
  for (size_t k = 0; k + 1 < n && k + 1 < Limit; ++k) {
    const char c = Head[k], nx = Head[k + 1];
    bool cand = IsBreakConsonant(c) && !IsBreakVowel(nx) && nx != '\xDA' && nx != '\xDC';
    if (IsBreakVowel(c) && nx != '\xC9') {
      const bool doubled = (!Whole || k + 3 < n) && IsBreakConsonant(nx) && Head[k + 2] == nx && IsBreakVowel(Head[k + 3]);
      if (!doubled) cand = true;
    }
    const size_t pos = k + 1;
    if (!cand || pos < 2 || (Whole && n - pos < 2)) continue;
    if (firstVowel == std::string_view::npos || firstVowel >= pos) continue;  // no vowel before it
    bool after = lastVowel != std::string_view::npos && lastVowel >= pos;
    if (!after && !Whole) {
      if (vowelAfter < 0) vowelAfter = VowelAfterHead() ? 1 : 0;
      after = vowelAfter == 1;
    }
    if (after) best = static_cast<int>(pos);
  }
  return best;
}

TFontStyles StyleOf(int Bits) {
  TFontStyles s;
  if (Bits & 1) s.Include(fsBold);
  if (Bits & 2) s.Include(fsItalic);
  if (Bits & 4) s.Include(fsUnderline);
  if (Bits & 8) s.Include(fsStrikeOut);
  return s;
}

int BitsOf(TFontStyles S) {
  return (S.Contains(fsBold) ? 1 : 0) | (S.Contains(fsItalic) ? 2 : 0) | (S.Contains(fsUnderline) ? 4 : 0) |
         (S.Contains(fsStrikeOut) ? 8 : 0);
}

bool StartsNoCase(const std::string& S, size_t At, const std::string& What) {
  return S.size() >= At + What.size() && SameText(S.substr(At, What.size()), What);
}

}  // namespace

TrptDrawText::TrptDrawText() : FBitmap(std::make_unique<TBitmap>()) { FBitmap->SetSize(1, 1); }
TrptDrawText::~TrptDrawText() = default;

TCanvas* TrptDrawText::MeasureCanvas() const { return FBitmap->Canvas(); }

void TrptDrawText::Acquire() {
  // Another user on this thread can only finish when its messages run; the wait is bounded so a
  // renderer left busy by a failure never stops the program.
  for (int i = 0; FBusy && i < 1000; ++i) Application()->ProcessMessages();
  FBusy = true;
}

void TrptDrawText::Release() {
  FBusy = false;
  FFitOnly = false;
}

void TrptDrawText::AssignFont(TFont* Font) {
  FFontSize = Font->Size();
  TFont* f = MeasureCanvas()->Font();
  if (f->Name() != Font->Name()) f->SetName(Font->Name());
  int h = -Rnd(FFontSize * 600.0 / 72.0);
  if (f->Height() != h) f->SetHeight(h);
  if (f->Style() != Font->Style()) f->SetStyle(Font->Style());
  if (f->Charset() != Font->Charset()) f->SetCharset(Font->Charset());
  if (f->Color() != Font->Color()) f->SetColor(Font->Color());
}

void TrptDrawText::SetOptions(bool WordWrap, bool HTMLTags, bool RTLReading, bool WordBreak, bool Clipped,
                              int Rotation) {
  FWordWrap = WordWrap;
  FTags = HTMLTags;
  FRTL = RTLReading;
  FWordBreak = WordBreak;
  FClipped = Clipped;
  FRotation = Rotation % 360;
}

void TrptDrawText::SetSpacing(Extended ParagraphGap, Extended CharSpacing, Extended LineSpacing) {
  FParagraphGap = ParagraphGap;
  FCharSpacing = CharSpacing;
  FLineSpacing = LineSpacing;
}

void TrptDrawText::SetDimensions(Extended ScaleX, Extended ScaleY, const RECT& UnscaledRect, const RECT& ScaledRect) {
  FScaleX = ScaleX;
  FScaleY = ScaleY;
  FUnscaled = UnscaledRect;
  FScaled = ScaledRect;
}

std::vector<TrptHTMLTag> TrptDrawText::ExpandTags(std::string& S) {
  std::vector<TrptHTMLTag> tags;
  tags.reserve(S.size());
  // The formatting in force, for the character at the current place.
  auto current = [this] {
    TrptHTMLTag t;
    t.Position = FCurPos;
    t.Size = FCurSize;
    t.Style = FCurStyle;
    t.Color = FCurColor;
    t.Lowered = FCurLowered;
    t.Reduced = t.Size != FDefSize;
    return t;
  };
  if (!FTags) {
    // Without tags the text stays as it is and every character has the formatting in force,
    // continuing the run before it; only its place differs.
    TrptHTMLTag t = current();
    t.DontWrite = true;
    for (size_t i = 0; i < S.size();) {
      const size_t n = static_cast<unsigned char>(S[i]) < 0x80 ? 1 : static_cast<size_t>(Utf8CharAt(S, i).Len);
      t.Position = FCurPos;
      tags.push_back(t);
      i += n;
      FCurPos += static_cast<int>(n);
    }
    return tags;
  }
  std::string out;
  out.reserve(S.size());
  auto prevTag = [&]() -> const TrptHTMLTag* {
    if (!tags.empty()) return &tags.back();
    if (!FTagLines.empty())
      for (auto it = FTagLines.rbegin(); it != FTagLines.rend(); ++it)
        if (!it->empty()) return &it->back();
    return nullptr;
  };
  size_t i = 0;
  while (i < S.size()) {
    if (S[i] == '<') {
      size_t len = 0;
      if (S.size() >= i + 3 && S[i + 2] == '>' && strchr("biuBIU", S[i + 1])) {
        char c = static_cast<char>(tolower(S[i + 1]));
        FCurStyle |= c == 'b' ? 1 : c == 'i' ? 2 : 4;
        len = 3;
      } else if (StartsNoCase(S, i + 1, "SUB>") || StartsNoCase(S, i + 1, "SUP>")) {
        FCurSize = Rnd(FDefSize / 1.5);
        FCurLowered = StartsNoCase(S, i + 1, "SUB>") ? 1 : 0;
        len = 5;
      } else if (StartsNoCase(S, i + 1, "STRIKE>")) {
        FCurStyle |= 8;
        len = 8;
      } else if (S.size() >= i + 4 && S[i + 1] == '/' && S[i + 3] == '>' && strchr("biuBIU", S[i + 2])) {
        char c = static_cast<char>(tolower(S[i + 2]));
        FCurStyle &= ~(c == 'b' ? 1 : c == 'i' ? 2 : 4);
        len = 4;
      } else if (StartsNoCase(S, i + 1, "/STRIKE>")) {
        FCurStyle &= ~8;
        len = 9;
      } else if (StartsNoCase(S, i + 1, "/FONT>")) {
        FCurColor = FDefColor;
        len = 7;
      } else if (StartsNoCase(S, i + 1, "/SUB>") || StartsNoCase(S, i + 1, "/SUP>")) {
        FCurSize = FDefSize;
        FCurLowered = 0;
        len = 6;
      } else if (StartsNoCase(S, i + 1, "FONT COLOR")) {
        size_t eq = S.find('=', i);
        size_t close = S.find('>', i);
        if (eq != std::string::npos && close != std::string::npos && eq < close) {
          std::string v = Trim(S.substr(eq + 1, close - eq - 1));
          bool ok = false;
          int32_t color = 0;
          if (v.size() > 3 && v[0] == '"' && v[1] == '#' && v.back() == '"' && v.size() == 9) {
            try {
              int rgb = StrToInt("$" + v.substr(2, 6));
              color = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
              ok = true;
            } catch (const std::exception&) {
            }
          } else {
            int c;
            if (IdentToColor("cl" + v, c)) {
              color = c;
              ok = true;
            }
          }
          if (ok) {
            FCurColor = color;
            len = close - i + 1;
          }
        }
      }
      if (len > 0) {
        FCurPos += static_cast<int>(len);
        i += len;
        continue;
      }
    }
    // A byte that starts no character is a character of its own, as the text layer decodes it:
    // the per-character extents passed to and from it must count alike.
    const size_t n = static_cast<size_t>(Utf8CharAt(S, i).Len);
    TrptHTMLTag t = current();
    const TrptHTMLTag* p = prevTag();
    t.DontWrite = p ? (p->Style == t.Style && p->Color == t.Color && p->Size == t.Size)
                    : (t.Style == FDefStyle && t.Color == FDefColor && t.Size == FDefSize);
    tags.push_back(t);
    out.append(S, i, n);
    i += n;
    FCurPos += static_cast<int>(n);
  }
  S = out;
  return tags;
}

namespace {
// Bound of a width table's characters beyond ASCII: past it the table starts again.
constexpr size_t kWidthTableLimit = 1u << 16;
}  // namespace

struct TrptDrawText::TWidthTable {
  std::array<int, 128> Ascii;  // -1: not met
  std::unordered_map<uint64_t, int> Other;

  TWidthTable() { Ascii.fill(-1); }
  // A character of up to seven bytes as a number: its length above its bytes.
  static uint64_t KeyOf(std::string_view C) {
    uint64_t k = C.size();
    for (char b : C) k = (k << 8) | static_cast<unsigned char>(b);
    return k;
  }
  int Find(std::string_view C) const {
    if (C.size() == 1 && static_cast<unsigned char>(C[0]) < 0x80) return Ascii[static_cast<unsigned char>(C[0])];
    if (C.empty() || C.size() > 7) return -1;
    const auto it = Other.find(KeyOf(C));
    return it == Other.end() ? -1 : it->second;
  }
  void Put(std::string_view C, int W) {
    if (C.size() == 1 && static_cast<unsigned char>(C[0]) < 0x80) {
      Ascii[static_cast<unsigned char>(C[0])] = W;
      return;
    }
    if (C.empty() || C.size() > 7) return;
    if (Other.size() >= kWidthTableLimit) Other.clear();
    Other.emplace(KeyOf(C), W);
  }
};

bool TrptDrawText::WidthsStandAlone() const {
  // The platform sums the characters' advances in device pixels and maps the sums to logical
  // units; unscaled, each character's part of the sum is its own advance (plus the character
  // spacing, which is left out here). A rotated font's extents are measured along its slant.
  TCanvas* cv = MeasureCanvas();
  const HDC dc = cv->Handle();
  SIZE window{}, viewport{};
  if (GetTextCharacterExtra(dc) != 0 || !GetWindowExtEx(dc, &window) || !GetViewportExtEx(dc, &viewport))
    return false;
  return window.cx == viewport.cx && window.cy == viewport.cy && cv->Font()->LogFont().lfEscapement == 0;
}

TrptDrawText::TWidthTable& TrptDrawText::WidthTable(uint16_t Font, int Style) {
  const size_t at = static_cast<size_t>(Font) * 16 + static_cast<size_t>(Style & 15);
  if (FWidthTables.size() <= at) FWidthTables.resize(at + 1);
  if (!FWidthTables[at]) FWidthTables[at] = std::make_unique<TWidthTable>();
  return *FWidthTables[at];
}

void TrptDrawText::RunWidths(const std::vector<std::string_view>& ch, size_t From, size_t To, int Style,
                             TWidthTable* Table, std::vector<int>& W) {
  if (Table) {
    // The characters before the first one not met come from the table; the rest of the run is
    // measured (each character's width is its own).
    for (int v; From < To && (v = Table->Find(ch[From])) >= 0; ++From) W[From] = v;
    if (From == To) return;
  }
  TCanvas* cv = MeasureCanvas();
  cv->Font()->SetStyle(StyleOf(Style));
  cv->TextWidth(" ");  // selects the font
  // Cumulative extents saturate at 32767, so a run is measured a piece at a time: at most
  // kPiece characters, and again from the first saturated character where a piece's extents
  // saturate. Each character is measured about once, however long the paragraph (measuring
  // the whole rest of the run each time made long texts quadratic).
  constexpr size_t kPiece = 256;
  std::vector<INT> dx(std::min(To - From, kPiece) + 1, 0);
  size_t k = From;
  while (k < To) {
    const size_t end = std::min(To, k + kPiece);
    // The characters are consecutive in their text: the piece is measured where it stands.
    const char* part = ch[k].data();
    const auto partSize = static_cast<int>(ch[end - 1].data() + ch[end - 1].size() - part);
    GetTextExtentExPoint(cv->Handle(), part, partSize, 0, nullptr, dx.data(), nullptr);
    FMeasured += end - k;
    int64_t prev = 0;
    size_t m = 0;
    for (; m < end - k; ++m) {
      if (dx[m] >= 32767 && m > 0) break;
      W[k + m] = static_cast<int>(dx[m] - prev);
      prev = dx[m];
    }
    k += m;
  }
  // A width that reached the saturation may be cut short: it is measured again when met.
  if (Table)
    for (size_t m = From; m < To; ++m)
      if (W[m] >= 0 && W[m] < 32767) Table->Put(ch[m], W[m]);
}

std::vector<int> TrptDrawText::CharWidths(const std::vector<std::string_view>& ch, const std::vector<TrptHTMLTag>& Tags,
                                          int C) {
  std::vector<int> w(ch.size(), 0);
  if (ch.empty()) return w;
  const bool table = FUseWidthTable && WidthsStandAlone();
  const uint16_t font = table ? MeasureFontId() : 0;
  TFont* f = MeasureCanvas()->Font();
  const TFontStyles saved = f->Style();
  // Per run of equal style: the widths of the run's characters.
  size_t i = 0;
  while (i < ch.size()) {
    size_t j = i + 1;
    int style = i < Tags.size() ? Tags[i].Style : FDefStyle;
    while (j < ch.size() && (j >= Tags.size() ? FDefStyle : Tags[j].Style) == style) ++j;
    RunWidths(ch, i, j, style, table ? &WidthTable(font, style) : nullptr, w);
    i = j;
  }
  if (f->Style() != saved) f->SetStyle(saved);
  for (size_t k = 0; k < w.size(); ++k) {
    // A mark takes no room, not even the character spacing: it is drawn on its character. (A
    // character of one byte is never one.)
    if (ch[k].size() > 1 && IsMark(ch[k])) {
      w[k] = 0;
      continue;
    }
    w[k] += C;
    if (k < Tags.size() && Tags[k].Reduced) w[k] = Rnd(w[k] / 1.5);
  }
  return w;
}

// The bytes of a wrapped piece S and of the paragraph's text past it (Beyond), by their place
// from S's start, for a broken word's look-ahead. Beyond is read with its tags taken out as far
// as asked, a piece at a time, each twice the one before and ended outside a tag, with the tag
// state after S (which reading it leaves as it is).
struct TrptDrawText::TWrapAhead {
  TrptDrawText& Owner;
  const std::string& S;
  std::string_view Beyond;
  int AfterPos, AfterSize, AfterStyle, AfterLowered;
  int32_t AfterColor;
  std::string Ahead;
  size_t AheadRaw = 0, Piece = 64;
  // The stretch read last for a vowel (from VowelStart to VowelEnd, where a vowel or the word's
  // end stands) answers for every place in it, so a long word is read once for all its lines.
  size_t VowelStart = std::string::npos, VowelEnd = 0;
  bool VowelFound = false;

  TWrapAhead(TrptDrawText& O, const std::string& Text, std::string_view Rest)
      : Owner(O), S(Text), Beyond(Rest), AfterPos(O.FCurPos), AfterSize(O.FCurSize), AfterStyle(O.FCurStyle),
        AfterLowered(O.FCurLowered), AfterColor(O.FCurColor) {}

  // The byte at P (-1 past the paragraph's end).
  int ByteAt(size_t P) {
    if (P < S.size()) return static_cast<unsigned char>(S[P]);
    P -= S.size();
    while (P >= Ahead.size() && AheadRaw < Beyond.size()) ReadPiece();
    return P < Ahead.size() ? static_cast<unsigned char>(Ahead[P]) : -1;
  }

  void ReadPiece() {
    size_t end = std::min(Beyond.size(), AheadRaw + Piece);
    Piece *= 2;
    if (!Owner.FTags) {
      Ahead.append(Beyond.substr(AheadRaw, end - AheadRaw));
      AheadRaw = end;
      return;
    }
    end = TagFreeEnd(Beyond, AheadRaw, end);
    std::string part(Beyond.substr(AheadRaw, end - AheadRaw));
    const int pos = Owner.FCurPos, size = Owner.FCurSize, style = Owner.FCurStyle, lowered = Owner.FCurLowered;
    const int32_t color = Owner.FCurColor;
    Owner.FCurPos = AfterPos;
    Owner.FCurSize = AfterSize;
    Owner.FCurStyle = AfterStyle;
    Owner.FCurLowered = AfterLowered;
    Owner.FCurColor = AfterColor;
    Owner.ExpandTags(part);
    Owner.FCurPos = pos;
    Owner.FCurSize = size;
    Owner.FCurStyle = style;
    Owner.FCurLowered = lowered;
    Owner.FCurColor = color;
    Ahead += part;
    AheadRaw = end;
  }

  // Whether a vowel of the hyphenation follows at P or after it in P's word.
  bool VowelFrom(size_t P) {
    if (VowelStart == std::string::npos || P < VowelStart || P > VowelEnd) {
      VowelStart = VowelEnd = P;
      int b;
      while ((b = ByteAt(VowelEnd)) >= 0 && !EndsWord(static_cast<char>(b)) && !IsBreakVowel(static_cast<char>(b))) {
        ++VowelEnd;
        ++Owner.FWordBreakBytes;
      }
      VowelFound = b >= 0 && IsBreakVowel(static_cast<char>(b));
    }
    return VowelFound;
  }
};

void TrptDrawText::AddWrappedLine(const std::vector<std::string_view>& Ch, const std::vector<TrptHTMLTag>& Tags,
                                  size_t From, size_t To, bool Hyphen) {
  std::string text = Join(Ch, From, To);
  std::vector<TrptHTMLTag> t(Tags.begin() + static_cast<long>(std::min(From, Tags.size())),
                             Tags.begin() + static_cast<long>(std::min(To, Tags.size())));
  if (Hyphen) {
    text += "-";
    if (!t.empty()) t.push_back(t.back());
  }
  AddLine(std::move(text), std::move(t));
}

void TrptDrawText::AddLine(std::string Text, std::vector<TrptHTMLTag> Tags) {
  std::vector<TrptHTMLTag>& t = Tags;
  FLines.push_back(std::move(Text));
  FLineFlags.push_back(0);
  if (FTagLines.back().empty() && FLines.size() == FTagLines.size())
    FTagLines.back() = std::move(t);
  else
    FTagLines.push_back(std::move(t));
}

int TrptDrawText::WordBreakAt(const std::vector<std::string_view>& Ch, const std::string& S, size_t Start,
                              size_t At, TWrapAhead& Ahead) {
  // The word runs from the line's start to the first character that ends a word, in S or past
  // it; the places before the overflowing character are those of the whole word.
  const size_t before = At - Start;
  const auto from = static_cast<size_t>(Ch[Start].data() - S.data());
  std::string head;
  bool whole = false;
  while (head.size() < before + 2) {
    const int b = Ahead.ByteAt(from + head.size());
    if (b < 0 || EndsWord(static_cast<char>(b))) {
      whole = true;
      break;
    }
    head += static_cast<char>(b);
  }
  FWordBreakBytes += head.size();
  return LastWordBreak(head, whole, before, [&]() { return Ahead.VowelFrom(from + head.size()); });
}

void TrptDrawText::WrapLine(std::string S, int Full, int First, int C, std::string_view Beyond) {
  FTagLines.emplace_back();
  std::vector<TrptHTMLTag> tags = ExpandTags(S);
  TWrapAhead ahead(*this, S, Beyond);  // holds the tag state after S
  FCurPos += 2;
  const std::vector<std::string_view> ch = Chars(S);
  auto addLine = [&](size_t From, size_t To, bool Hyphen) { AddWrappedLine(ch, tags, From, To, Hyphen); };
  // A paragraph of one line is that line: its text and formatting are handed on as they are (the
  // characters cover the whole text; a byte that started no character before a tag taken out may
  // start one with the bytes after it, and then the line takes the formatting of as many).
  auto wholeLine = [&] {
    if (tags.size() <= ch.size()) AddLine(std::move(S), std::move(tags));
    else addLine(0, ch.size(), false);
  };
  if (ch.size() < 2 || !FWordWrap) {
    wholeLine();
    return;
  }
  std::vector<int> w = CharWidths(ch, tags, C);
  int64_t total = 0;
  for (int x : w) total += x;
  if (First > total) {
    wholeLine();
    return;
  }
  std::vector<int64_t> cum(w.size());
  total = 0;
  for (size_t i = 0; i < w.size(); ++i) cum[i] = total += w[i];
  size_t start = 0;
  int64_t prev = 0, limit = First;
  size_t lastSpace = std::string::npos;
  size_t lastBreak = std::string::npos;  // a break between Chinese characters, before this one
  for (size_t i = 0; i < ch.size(); ++i) {
    if (ch[i] == " ") lastSpace = i;
    else if (i > start && CanBreakBetween(ch[i - 1], ch[i])) lastBreak = i;
    if (cum[i] - prev <= limit) continue;
    size_t next;
    if (lastBreak != std::string::npos && lastBreak > start &&
        (lastSpace == std::string::npos || lastSpace < start || lastBreak > lastSpace)) {
      addLine(start, lastBreak, false);
      next = lastBreak;
    } else if (lastSpace == std::string::npos || lastSpace < start) {
      size_t cut = i > start ? i : start + 1;  // at least one character per line
      // A character goes to a line with its marks.
      while (cut < ch.size() && IsMark(ch[cut])) ++cut;
      const int best = FWordBreak && i > start ? WordBreakAt(ch, S, start, i, ahead) : 0;
      if (best > 0) {
        addLine(start, start + static_cast<size_t>(best), true);
        next = start + static_cast<size_t>(best);
        prev = next > 0 ? cum[next - 1] : 0;
        start = next;
        limit = Full;
        i = start > 0 ? start - 1 : 0;
        if (start == 0) i = static_cast<size_t>(-1);
        continue;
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
    i = start - 1;  // the loop's increment moves to the new start
  }
  if (start < ch.size()) addLine(start, ch.size(), false);
}

size_t TrptDrawText::TagFreeEnd(std::string_view S, size_t From, size_t At) {
  // A tag runs from its '<' to the first '>' after it, so a place is inside one when the last '<'
  // before it has its first '>' at or after it. A '<' with no '>' after it is text.
  while (At < S.size()) {
    const size_t open = S.substr(From, At - From).rfind('<');
    if (open == std::string_view::npos) return At;
    const size_t close = S.find('>', From + open);
    if (close == std::string_view::npos || close < At) return At;
    At = close + 1;
  }
  return S.size();
}

size_t TrptDrawText::PrefixEnd(const std::string& S, size_t Least) const {
  size_t at = Least;
  while (at < S.size()) {
    const auto lead = static_cast<unsigned char>(S[at]);
    if ((lead >> 6) == 2) {  // inside a character (a continuation byte never starts one)
      ++at;
      continue;
    }
    // The character that starts here, as Chars splits it: a line cut before it takes no mark
    // after it.
    const size_t n = static_cast<size_t>(Utf8CharAt(S, at).Len);
    if (IsMark(std::string_view(S.data() + at, n))) {
      at += n;
      continue;
    }
    if (FTags) {
      // Inside a tag (before its '>') the beginning would read the tag as text.
      const size_t free = TagFreeEnd(S, 0, at);
      if (free != at) {
        at = free;
        continue;
      }
    }
    return at;
  }
  return std::string::npos;
}

void TrptDrawText::SetText(TStrings* Lines) { SetText(Lines ? Lines->ToVector() : std::vector<std::string>()); }

namespace {
// Bounds of the layout stores: texts longer than this are not kept, and the stores are emptied
// past these sizes.
constexpr size_t kLayoutTextLimit = 4096;
constexpr size_t kLayoutBytesLimit = 4u << 20;
constexpr size_t kSeenLayoutsLimit = 1u << 13;  // slots, a power of two
constexpr size_t kTextWidthsLimit = 1u << 12;
constexpr size_t kStoreFontsLimit = 256;

template <class T> void AppendRaw(std::string& Key, const T& V) {
  Key.append(reinterpret_cast<const char*>(&V), sizeof V);
}
}  // namespace

uint16_t TrptDrawText::MeasureFontId() {
  const LOGFONTA lf = MeasureCanvas()->Font()->LogFont();
  auto same = [&](size_t I) { return std::memcmp(FStoreFonts[I].data(), &lf, sizeof lf) == 0; };
  if (FLastStoreFont < FStoreFonts.size() && same(FLastStoreFont)) return static_cast<uint16_t>(FLastStoreFont);
  for (size_t i = 0; i < FStoreFonts.size(); ++i)
    if (same(i)) return static_cast<uint16_t>(FLastStoreFont = i);
  if (FStoreFonts.size() >= kStoreFontsLimit) {
    FStoreFonts.clear();
    FWidthTables.clear();
    FLayouts.clear();
    FSeenLayouts.clear();
    FLayoutBytes = 0;
    FTextWidths.clear();
  }
  std::string bytes;
  AppendRaw(bytes, lf);
  FStoreFonts.push_back(std::move(bytes));
  return static_cast<uint16_t>(FLastStoreFont = FStoreFonts.size() - 1);
}

std::string TrptDrawText::LayoutKey(const std::vector<std::string>& Lines, int Full, int First, int C) {
  const uint16_t font = MeasureFontId();
  size_t size = sizeof font + 8 * sizeof(int);
  for (const std::string& s : Lines) size += sizeof(uint32_t) + s.size();
  std::string key;
  key.reserve(size);
  AppendRaw(key, font);
  AppendRaw(key, FDefColor);
  AppendRaw(key, FFontSize);
  AppendRaw(key, Full);
  AppendRaw(key, First);
  AppendRaw(key, C);
  AppendRaw(key, (FTags ? 1 : 0) | (FWordWrap ? 2 : 0) | (FWordBreak ? 4 : 0));
  for (const std::string& s : Lines) {
    AppendRaw(key, static_cast<uint32_t>(s.size()));
    key += s;
  }
  return key;
}

void TrptDrawText::SetText(const std::vector<std::string>& Lines) {
  FText.clear();
  FLines.clear();
  FLineFlags.clear();
  FTagLines.clear();
  if (Lines.empty()) return;
  TFont* f = MeasureCanvas()->Font();
  FDefColor = FCurColor = f->Color();
  FDefSize = FCurSize = FFontSize;
  FDefStyle = FCurStyle = BitsOf(f->Style());
  FCurLowered = 0;
  FCurPos = 1;
  TFontStyles savedStyle = f->Style();
  Extended W = FUnscaled.right - FUnscaled.left;
  if ((FRotation >= 90 && FRotation < 180) || (FRotation >= 270 && FRotation < 360))
    W = FUnscaled.bottom - FUnscaled.top;
  const Extended k = static_cast<Extended>(FDesignRes) / FScreenRes;
  const int full = Rnd(W * k), first = Rnd((W - FParagraphGap) * k), c = Rnd(FDesignRes * FCharSpacing / FScreenRes);
  size_t textSize = 0;
  for (const std::string& s : Lines) textSize += s.size() + 2;
  std::string key;
  size_t hash = 0;
  bool truncated = false;
  if (textSize <= kLayoutTextLimit) {
    key = LayoutKey(Lines, full, first, c);
    auto it = FLayouts.find(key);
    if (it != FLayouts.end()) {
      const TLayout& l = it->second;
      FText = l.Text;
      FLines = l.Lines;
      FLineFlags = l.LineFlags;
      FTagLines = l.TagLines;
      FCurPos = l.CurPos;
      FCurSize = l.CurSize;
      FCurStyle = l.CurStyle;
      FCurLowered = l.CurLowered;
      FCurColor = l.CurColor;
      return;
    }
    hash = std::hash<std::string>()(key);
  }
  // Laying out only what fits: the lines that fit (Fit of them), the line after them that
  // starts the rest (the first of them that holds a character: a line of tags alone has none)
  // and one more, since the last line of a paragraph laid out in part may end early.
  size_t fit = std::string::npos;
  if (FFitOnly) {
    const Extended H = FUnscaled.bottom - FUnscaled.top + 1, L = LineHeightUnits() + FLineSpacing;
    if (L > 0) fit = static_cast<size_t>(std::clamp<Extended>(std::trunc(H / L), 0, 1e9));
  }
  auto enough = [&]() {
    if (fit == std::string::npos || FLines.size() < fit + 2) return false;
    for (size_t i = fit; i + 1 < FTagLines.size(); ++i)
      if (!FTagLines[i].empty()) return true;
    return false;
  };
  bool done = false;
  static const std::string kBlank = " ";
  for (const std::string& line : Lines) {
    const std::string& s = line.empty() ? kBlank : line;
    FText += s;
    FText += "\r\n";
    if (done) continue;  // the lines wanted are there: the rest of the text is only kept
    size_t before = FLines.size();
    bool part = false;
    if (fit != std::string::npos && FWordWrap) {
      // A long paragraph is laid out a beginning at a time, each twice as long as the one before,
      // until it gives the lines wanted; a beginning wraps into the lines of the whole paragraph
      // but its last, as the lines are made from the start on.
      const int pos = FCurPos, size = FCurSize, style = FCurStyle, lowered = FCurLowered;
      const int32_t color = FCurColor;
      for (size_t least = std::max<size_t>(256, 64 * (fit + 2 - std::min(fit + 2, before))); !part;
           least *= 2) {
        const size_t end = PrefixEnd(s, least);
        if (end == std::string::npos) break;
        WrapLine(s.substr(0, end), full, first, c, std::string_view(s).substr(end));
        if (enough()) {
          part = true;
          break;
        }
        FLines.resize(before);
        FLineFlags.resize(before);
        FTagLines.resize(before);
        FCurPos = pos;
        FCurSize = size;
        FCurStyle = style;
        FCurLowered = lowered;
        FCurColor = color;
      }
    }
    if (!part) WrapLine(s, full, first, c);
    done = enough();
    if (done) truncated = true;
    if (FLines.size() > before) {
      if (FLines.size() - before == 1) {
        FLineFlags[before] = 3;
      } else {
        FLineFlags[before] = 1;
        FLineFlags.back() = 2;
      }
    }
  }
  f->SetStyle(savedStyle);
  if (key.empty() || truncated) return;  // only whole layouts are kept
  if (FSeenLayouts.empty()) FSeenLayouts.assign(kSeenLayoutsLimit, 0);
  uint64_t& seen = FSeenLayouts[hash & (kSeenLayoutsLimit - 1)];
  const uint64_t mark = static_cast<uint64_t>(hash) | 1;  // 0 marks a slot not taken
  if (seen != mark) {
    seen = mark;
    return;
  }
  size_t bytes = key.size() + FText.size() + sizeof(TLayout);
  for (const std::string& l : FLines) bytes += l.size() + sizeof(std::string) + sizeof(int);
  for (const auto& t : FTagLines) bytes += t.size() * sizeof(TrptHTMLTag) + sizeof(t);
  if (FLayoutBytes + bytes > kLayoutBytesLimit) {
    FLayouts.clear();
    FLayoutBytes = 0;
  }
  FLayoutBytes += bytes;
  FLayouts.emplace(std::move(key),
                   TLayout{FText, FLines, FLineFlags, FTagLines, FCurPos, FCurSize, FCurStyle, FCurLowered, FCurColor});
}

Extended TrptDrawText::LineHeightUnits() const {
  return -static_cast<Extended>(MeasureCanvas()->Font()->Height()) / (static_cast<Extended>(FDesignRes) / FScreenRes);
}

Extended TrptDrawText::GetLineHeight() const { return LineHeightUnits() + FLineSpacing; }

Extended TrptDrawText::CalcHeight() const {
  if (FLines.empty()) return 0;
  return static_cast<Extended>(FLines.size()) * (LineHeightUnits() + FLineSpacing);
}

Extended TrptDrawText::TextWidth(const std::string& S) {
  const Extended k = static_cast<Extended>(FDesignRes) / FScreenRes;
  if (FUseWidthTable && WidthsStandAlone()) {
    // The sum of the characters' widths, as the platform sums them.
    const int style = BitsOf(MeasureCanvas()->Font()->Style());
    TWidthTable& table = WidthTable(MeasureFontId(), style);
    // ASCII characters all met before are summed from the table where they stand (each byte a
    // character, each width below the saturation).
    int64_t ascii = 0;
    size_t at = 0;
    for (int v; at < S.size() && static_cast<unsigned char>(S[at]) < 0x80 &&
                (v = table.Ascii[static_cast<unsigned char>(S[at])]) >= 0;
         ++at)
      ascii += v;
    if (at == S.size()) return static_cast<Extended>(std::clamp<int64_t>(ascii, -(1 << 30), 1 << 30)) / k;
    const std::vector<std::string_view> ch = Chars(S);
    std::vector<int> w(ch.size(), 0);
    RunWidths(ch, 0, ch.size(), style, &table, w);
    int64_t sum = 0;
    bool whole = true;
    for (int x : w) {
      whole = whole && x >= 0 && x < 32767;
      sum += x;
    }
    if (whole) return static_cast<Extended>(std::clamp<int64_t>(sum, -(1 << 30), 1 << 30)) / k;
  }
  std::string key;
  key.reserve(sizeof(uint16_t) + S.size());
  AppendRaw(key, MeasureFontId());
  key += S;
  auto it = FTextWidths.find(key);
  int w;
  if (it != FTextWidths.end()) {
    w = it->second;
  } else {
    w = MeasureCanvas()->TextWidth(S);
    if (FTextWidths.size() >= kTextWidthsLimit) FTextWidths.clear();
    FTextWidths.emplace(std::move(key), w);
  }
  return w / k;
}

Extended TrptDrawText::CalcWidth() {
  if (FLines.empty()) return 0;
  const Extended k = static_cast<Extended>(FDesignRes) / FScreenRes;
  Extended best = 0;
  for (size_t i = 0; i < FLines.size(); ++i) {
    const std::vector<std::string_view> ch = Chars(FLines[i]);
    const auto spaced = std::count_if(ch.begin(), ch.end(), [](std::string_view c) { return !IsMark(c); });
    Extended w = MeasureCanvas()->TextWidth(FLines[i]) + Rnd(static_cast<Extended>(spaced) * FCharSpacing * k);
    if (FLineFlags[i] & 1) w += Rnd(FParagraphGap * k);
    best = std::max(best, w);
  }
  return best / k;
}

Extended TrptDrawText::GetSpaceLeft() const {
  Extended H = FUnscaled.bottom - FUnscaled.top + 1;
  Extended L = LineHeightUnits() + FLineSpacing;
  if (L <= 0) return 0;
  auto n = static_cast<int64_t>(std::trunc(H / L));
  if (n == 0) return 0;
  Extended r = H - L * static_cast<Extended>(n);
  return r == 0 ? 0.0001 : r;
}

std::string TrptDrawText::GetOverflowText() {
  Extended H = FUnscaled.bottom - FUnscaled.top + 1;
  Extended L = LineHeightUnits() + FLineSpacing;
  size_t n = L > 0 ? static_cast<size_t>(std::max<Extended>(0, std::trunc(H / L))) : FLines.size();
  n = std::min(n, FLines.size());
  if (n >= FTagLines.size()) return std::string();
  // The first character of the first line that does not fit.
  size_t line = n;
  while (line < FTagLines.size() && FTagLines[line].empty()) ++line;
  if (line >= FTagLines.size()) return std::string();
  const TrptHTMLTag first = FTagLines[line].front();
  FLines.resize(n);
  FLineFlags.resize(n);
  FTagLines.resize(n);
  size_t p = static_cast<size_t>(std::max(1, first.Position)) - 1;
  std::string result = p < FText.size() ? FText.substr(p) : std::string();
  FText = FText.substr(0, std::min(p, FText.size()));
  if (FTags) {
    if (first.Style & 1) result = "<b>" + result;
    if (first.Style & 2) result = "<i>" + result;
    if (first.Style & 4) result = "<u>" + result;
    int32_t c = static_cast<int32_t>(ColorToRGB(first.Color));
    char buf[16];
    snprintf(buf, sizeof buf, "%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    result = std::string("<font color=\"#") + buf + "\">" + result;
  }
  return result;
}

std::string TrptDrawText::RemoveTags(const std::string& Text) {
  std::string s = Text;
  bool saved = FTags;
  FTags = true;
  FTagLines.clear();
  ExpandTags(s);
  FTags = saved;
  return s;
}

void TrptDrawText::ApplyStyle(TCanvas* Canvas, const TrptHTMLTag& Tag, int Height) {
  Canvas->Font()->SetStyle(StyleOf(Tag.Style));
  Canvas->Font()->SetColor(Tag.Color);
  Canvas->Font()->SetHeight(Height);
}

void TrptDrawText::DrawText(TCanvas* Canvas, int HAlign, int VAlign) {
  if (FLines.empty() || FTagLines.empty() || !Canvas) return;
  const Extended k = static_cast<Extended>(FDesignRes) / FScreenRes;
  Canvas->SetFont(MeasureCanvas()->Font());
  auto deviceHeight = [&](int Size) { return -Rnd(Size * FScaleY * 96.0 / 72.0); };
  Canvas->Font()->SetHeight(deviceHeight(FFontSize));
  // Angles below 0 are taken as the same direction counted the other way round.
  const int rot = ((FRotation % 360) + 360) % 360;
  const double rad = rot * 3.14159265358979323846 / 180.0;
  const double cr = std::cos(rad), sr = std::sin(rad);
  const Extended lineH = (LineHeightUnits() + FLineSpacing) * FScaleY;
  const int n = static_cast<int>(FLines.size());
  const int T = Rnd(n * lineH);  // the ideal block height
  const RECT& R = FScaled;
  // Origin, line width and free height by the angle.
  double X = R.left, Y = R.top;
  double Wl = R.right - R.left, freeH = R.bottom - R.top;
  const double c = std::fabs(cr), sn = std::fabs(sr);
  auto slanted = [&]() { return c > 1e-9 ? Rnd((R.right - R.left - T * sn) / c) : 0; };
  if (rot == 0) {
  } else if (rot < 90) {
    Wl = slanted();
    Y = R.top + Rnd(Wl * sn);
    freeH = R.bottom - Y - Rnd(T * c) + T;
  } else if (rot == 90) {
    Y = R.bottom;
    Wl = R.bottom - R.top;
    freeH = R.right - R.left;
  } else if (rot < 180) {
    Y = R.bottom;
    Wl = slanted();
    X = R.left + Rnd(Wl * c);
    freeH = R.bottom - R.top - Rnd(T * c + Wl * sn) + T;
  } else if (rot == 180) {
    X = R.right;
    Y = R.bottom;
  } else if (rot < 270) {
    X = R.right;
    Wl = slanted();
    Y = R.bottom - Rnd(Wl * sn);
    freeH = Y - R.top - Rnd(T * c) + T;
  } else if (rot == 270) {
    X = R.right;
    Y = R.top;
    Wl = R.bottom - R.top;
    freeH = R.right - R.left;
  } else {
    Y = R.top;
    Wl = slanted();
    X = R.left + Rnd(T * sn);
    freeH = R.bottom - R.top - Rnd(Wl * sn + T * c) + T;
  }
  {
    double vc = cr, vs = sr;
    if (rot % 90 != 0) {
      vc = (rot < 90 || rot > 270) ? 1 : -1;
      vs = 0;
    }
    if (VAlign == 1) {
      Y += Rnd((freeH - T) * vc);
      X += Rnd((freeH - T) * vs);
    } else if (VAlign == 2) {
      Y += Rnd((freeH - T) / 2 * vc);
      X += Rnd((freeH - T) / 2 * vs);
    }
  }
  const int C = Rnd(FDesignRes * FCharSpacing / FScreenRes);
  HDC dc = Canvas->Handle();
  SetBkMode(dc, TRANSPARENT);
  UINT options = (FRTL ? 0x80u : 0u) | (FClipped ? 4u : 0u);
  HFONT rotated = nullptr;
  auto selectFont = [&]() {
    Canvas->TextWidth(" ");  // selects the canvas's font
    if (rot == 0) return;
    if (rotated) {
      SelectObject(dc, Canvas->Font()->Handle());
      DeleteObject(rotated);
      rotated = nullptr;
    }
    LOGFONTA lf{};
    GetObject(Canvas->Font()->Handle(), sizeof lf, &lf);
    lf.lfEscapement = lf.lfOrientation = rot * 10;
    rotated = CreateFontIndirect(&lf);
    SelectObject(dc, rotated);
  };
  const double lineStartX = X, lineStartY = Y;
  for (int li = 0; li < n; ++li) {
    // Lines advance from the exact block position, so rounding never accumulates.
    double lx = lineStartX + li * lineH * sr, ly = lineStartY + li * lineH * cr;
    const std::vector<TrptHTMLTag>& tags =
        static_cast<size_t>(li) < FTagLines.size() ? FTagLines[static_cast<size_t>(li)] : std::vector<TrptHTMLTag>();
    const std::vector<std::string_view> ch = Chars(FLines[static_cast<size_t>(li)]);
    if (ch.empty()) continue;
    std::vector<int> w = CharWidths(ch, tags, C);
    int64_t total600 = 0;
    for (int x : w) total600 += x;
    const int flags = FLineFlags[static_cast<size_t>(li)];
    Extended indent = (flags & 1) && (HAlign == 0 || HAlign == 3) ? FParagraphGap * k : 0;
    int align = HAlign;
    if (HAlign == 3) {
      int spaces = 0;
      for (auto& cc : ch) spaces += cc == " ";
      // The last line of a paragraph, and a line without spaces, are not stretched.
      if ((flags & 2) || spaces == 0) {
        align = FRTL ? 1 : 0;
      } else {
        Extended free600 = Wl / FScaleX * k - indent - static_cast<Extended>(total600);
        if (free600 > 0) {
          Extended add = free600 / spaces, acc = 0;
          for (size_t i = 0; i < ch.size(); ++i)
            if (ch[i] == " ") {
              acc += add;
              int a = Rnd(acc);
              w[i] += a;
              total600 += a;
              acc -= a;
            }
        }
      }
    }
    Extended width = static_cast<Extended>(total600) / k * FScaleX;
    Extended off = indent / k * FScaleX;
    if (align == 1) off = Wl - width;
    else if (align == 2) off = (Wl - width) / 2;
    // Draw run by run with the advances scaled from the 600-dpi layout.
    int64_t cum = 0;
    size_t i = 0;
    while (i < ch.size()) {
      size_t j = i + 1;
      auto same = [&](size_t A, size_t B) {
        if (A >= tags.size() || B >= tags.size()) return true;
        return tags[A].Style == tags[B].Style && tags[A].Color == tags[B].Color && tags[A].Size == tags[B].Size &&
               tags[A].Lowered == tags[B].Lowered;
      };
      while (j < ch.size() && same(i, j)) ++j;
      TrptHTMLTag t;
      if (i < tags.size()) {
        t = tags[i];
      } else {
        t.Style = FDefStyle;
        t.Color = FDefColor;
        t.Size = FFontSize;
      }
      ApplyStyle(Canvas, t, deviceHeight(t.Size));
      selectFont();
      std::string run = Join(ch, i, j);
      std::vector<INT> dx;
      Extended runStart = off + static_cast<Extended>(cum) / k * FScaleX;
      int prevPos = Rnd(static_cast<Extended>(cum) / k * FScaleX);
      for (size_t m = i; m < j; ++m) {
        cum += w[m];
        int pos = Rnd(static_cast<Extended>(cum) / k * FScaleX);
        dx.push_back(pos - prevPos);
        prevPos = pos;
      }
      double drop = (t.Reduced && t.Lowered) ? LineHeightUnits() * FScaleY / 3 : 0;
      int tx = Rnd(lx + runStart * cr + drop * sr);
      int ty = Rnd(ly - runStart * sr + drop * cr);
      ExtTextOut(dc, tx, ty, options, &FScaled, run.data(), static_cast<UINT>(run.size()), dx.data());
      i = j;
    }
  }
  if (rotated) {
    SelectObject(dc, Canvas->Font()->Handle());
    DeleteObject(rotated);
  }
}

std::vector<int> rptBreakWord(const std::string& W) {
  std::vector<int> result;
  const auto isV = IsBreakVowel;
  const auto isC = IsBreakConsonant;
  const int n = static_cast<int>(W.size());
  if (n < 4) return result;
  auto hasVowel = [&](int a, int b) {
    for (int i = a; i < b; ++i)
      if (isV(W[static_cast<size_t>(i)])) return true;
    return false;
  };
  for (int k = 0; k + 1 < n; ++k) {
    char c = W[static_cast<size_t>(k)], nx = W[static_cast<size_t>(k + 1)];
    bool cand = false;
    if (isC(c) && !isV(nx) && nx != '\xDA' && nx != '\xDC') cand = true;
    if (isV(c) && nx != '\xC9') {
      bool doubled = k + 3 < n && isC(nx) && W[static_cast<size_t>(k + 2)] == nx && isV(W[static_cast<size_t>(k + 3)]);
      if (!doubled) cand = true;
    }
    int pos = k + 1;  // break after position k (1-based count of characters before it)
    if (cand && pos >= 2 && n - pos >= 2 && hasVowel(0, pos) && hasVowel(pos, n)) result.push_back(pos);
  }
  return result;
}

TrptDrawText* rptDrawText() {
  static TrptDrawText* renderer = new TrptDrawText();  // lives for the whole process
  return renderer;
}
