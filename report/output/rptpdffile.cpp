// The PDF document writer, its fonts and its text services.
#include "report/output/rptpdffile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <charconv>
#include <iterator>
#include <map>
#include <string_view>
#include <vector>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "platform/rtl/byteorder.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/strutils.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/utf8.h"
#include "platform/rtl/xmltext.h"
#include "platform/vcl/graphics_jpeg.h"
#include "platform/win/wingdi.h"
#include "report/core/rptbands.h"
#include "report/core/rptbarcodeview.h"
#include "report/core/rptdrawtext.h"
#include "report/core/rptservices.h"
#include "report/core/rptutils.h"
#include "report/core/rptview.h"
#include "report/output/rptpdfnum.h"
#include "report/output/rptpdfsubset.h"
#include "report/output/rptzlib.h"

namespace {

std::string F4(Extended V) {
  std::string s;
  rptPDFAppendFixed4(s, V);
  return s;
}

std::string Oct(uint8_t B) {
  char b[8];
  std::snprintf(b, sizeof b, "\\%03o", B);
  return b;
}

// Code points of UTF-8 text; a byte that starts no valid sequence stands for itself.
std::vector<uint32_t> CodePoints(const std::string& S) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < S.size();) {
    const TUtf8Char c = Utf8CharAt(S, i);
    out.push_back(c.Cp);
    i += static_cast<size_t>(c.Len);
  }
  return out;
}

int CharsetCodePage(int Charset) {
  switch (Charset) {
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 204: return 1251;
    case 238: return 1250;
    default: return 1252;
  }
}

bool IsEastAsian(int Charset) { return Charset == 128 || Charset == 129 || Charset == 134 || Charset == 136; }

// Whether the UTF-8 text survives the single-byte code page unchanged. No character from U+3000
// on (Chinese, Japanese, Korean, full-width forms, emoji) is in any of these code pages, nor
// becomes characters of them, so a text holding one is answered without converting it: the
// converter takes each character it cannot convert at a cost that grows with the text after
// it, which made this check most of the export of a page of Chinese.
bool FitsCodePage(const std::string& S, int CodePage) {
  bool ascii = true;
  for (unsigned char c : S) {
    if (c >= 0xE3) return false;  // starts a character from U+3000 on, or is no UTF-8
    if (c >= 0x80) ascii = false;
  }
  if (ascii) return true;
  try {
    return CodePageToUtf8(Utf8ToCodePage(S, CodePage), CodePage) == S;
  } catch (...) {
    return false;
  }
}

// A scratch canvas whose font has an em of 1000 pixels, so metrics come in thousandths of an em
// (or of another size: questions that do not depend on the size are asked of a small em, whose
// glyphs are quick to make).
struct TMeasure {
  explicit TMeasure(TFont* Font, int Em = 1000) {
    bmp.SetSize(1, 1);
    bmp.Canvas()->Font()->Assign(Font);
    bmp.Canvas()->Font()->SetHeight(-Em);
    dc = bmp.Canvas()->Handle();
    SelectObject(dc, bmp.Canvas()->Font()->Handle());
  }
  TBitmap bmp;
  HDC dc;
};

const char* const kDifferences161[] = {
    "/Differences [ 128 /Euro 160 /quoteleft/quoteright 175 /afii00208", " 180 /tonos/dieresistonos/Alphatonos",
    " 184 /Epsilontonos/Etatonos/Iotatonos", " 188 /Omicrontonos 190 /Upsilontonos",
    "/Omegatonos/iotadieresistonos/Alpha/Beta/Gamma/Delta/Epsilon/Zeta",
    "/Eta/Theta/Iota/Kappa/Lambda/Mu/Nu/Xi/Omicron/Pi/Rho", " 211 /Sigma/Tau/Upsilon/Phi",
    "/Chi/Psi/Omega/Iotadieresis/Upsilondieresis/alphatonos/epsilontonos",
    "/etatonos/iotatonos/upsilondieresistonos/alpha/beta/gamma/delta/epsilon",
    "/zeta/eta/theta/iota/kappa/lambda/mu/nu/xi/omicron/pi/rho/sigma1/sigma",
    "/tau/upsilon/phi/chi/psi/omega/iotadieresis/upsilondieresis/omicrontonos", "/upsilontonos/omegatonos ]", nullptr};
const char* const kDifferences162[] = {"/Differences [ 128 /Euro",
                                       " 130 /quotesinglbase/florin/quotedblbase/ellipsis/dagger",
                                       " /daggerdbl/circumflex/perthousand/Scaron/guilsinglleft/OE",
                                       " 145 /quoteleft/quoteright/quotedblleft/quotedblright",
                                       " /bullet/endash/emdash/tilde/trademark/scaron/guilsinglright/oe",
                                       " 159 /Ydieresis 208 /Gbreve 221 /Idotaccent/Scedilla",
                                       " 240 /gbreve 253 /dotlessi/scedilla]", nullptr};
const char* const kDifferences163[] = {"/Differences [128 /Euro 142 /Zcaron 158 /zcaron]", nullptr};
const char* const kDifferences177[] = {
    "/Differences [ 128 /Euro 130 /quotesinglbase/florin/quotedblbase/ellipsis",
    " /dagger/daggerdbl/circumflex/perthousand 139 /guilsinglleft",
    " 145 /quoteleft/quoteright/quotedblleft/quotedblright", " /bullet/endash/emdash/tilde/trademark 155 /perthousand",
    " 164 /afii57636 170 /multiply 186 /divide", " 192 /afii57799/afii57801/afii57800/afii57802/afii57793",
    " /afii57794/afii57795/afii57798/afii57797/afii57806",
    " 203 /afii57796/afii57807/afii57839/afii57645/afii57841/afii57842",
    " /afii57804/afii57803/afii57658/afii57716/afii57717/afii57718",
    " 224 /afii57664/afii57665/afii57666/afii57667/afii57668/afii57669",
    " /afii57670/afii57671/afii57672/afii57673/afii57674/afii57675",
    " /afii57676/afii57677/afii57678/afii57679/afii57680/afii57681",
    " /afii57682/afii57683/afii57684/afii57685/afii57686/afii57687", " /afii57688/afii57689/afii57690 253 /afii299/afii300]",
    nullptr};
const char* const kDifferences178[] = {"/Differences [ 128 /Euro/afii57506/quotesinglbase/florin/quotedblbase",
                                       "/ellipsis/dagger/daggerdbl/circumflex/perthousand/afii57511",
                                       "/guilsinglleft/OE/afii57507/afii57508",
                                       " 144 /afii57509/quoteleft/quoteright/quotedblleft",
                                       "/quotedblright/bullet/endash/emdash",
                                       " 153 /trademark/afii57513/guilsinglright/oe/afii61664",
                                       "/afii301/afii57514 161 /afii57388",
                                       " 186 /afii57403 191 /afii57407",
                                       " 193 /afii57409/afii57410/afii57411/afii57412/afii57413",
                                       "/afii57414/afii57415/afii57416/afii57417/afii57418/afii57419",
                                       "/afii57420/afii57421/afii57422/afii57423/afii57424/afii57425",
                                       "/afii57426/afii57427/afii57428/afii57429/afii57430",
                                       " 216 /afii57431/afii57432/afii57433/afii57434/afii57440",
                                       "/afii57441/afii57442/afii57443/afii57444",
                                       " 227 /afii57445/afii57446/afii57470/afii57448/afii57449",
                                       "/afii57450 240 /afii57451/afii57452/afii57453/afii57454",
                                       "/afii57455/afii57456 248 /afii57457 250 /afii57458",
                                       " 253 /afii299/afii300/afii57519]",
                                       nullptr};
const char* const kDifferences204[] = {
    "/Differences [129 /afii10052",
    "/quotesinglbase/afii10100/quotedblbase/ellipsis/dagger/daggerdbl/Euro/perthousand/afii10058/guilsinglleft/"
    "afii10059/afii10061/afii10060/afii10145/afii10099/quoteleft",
    "/quoteright/quotedblleft/quotedblright/bullet/endash/emdash/space/trademark/afii10106/guilsinglright/afii10107/"
    "afii10109/afii10108/afii10193/space/afii10062",
    "/afii10110/afii10057/currency/afii10050/brokenbar/section/afii10023/copyright/afii10053/guillemotleft/logicalnot/"
    "hyphen/registered/afii10056/degree/plusminus",
    "/afii10055/afii10103/afii10098/mu/paragraph/periodcentered/afii10071/afii61352/afii10101/guillemotright/"
    "afii10105/afii10054/afii10102/afii10104/afii10017/afii10018",
    "/afii10019/afii10020/afii10021/afii10022/afii10024/afii10025/afii10026/afii10027/afii10028/afii10029/afii10030/"
    "afii10031/afii10032/afii10033/afii10034/afii10035",
    "/afii10036/afii10037/afii10038/afii10039/afii10040/afii10041/afii10042/afii10043/afii10044/afii10045/afii10046/"
    "afii10047/afii10048/afii10049/afii10065/afii10066",
    "/afii10067/afii10068/afii10069/afii10070/afii10072/afii10073/afii10074/afii10075/afii10076/afii10077/afii10078/"
    "afii10079/afii10080/afii10081/afii10082/afii10083",
    "/afii10084/afii10085/afii10086/afii10087/afii10088/afii10089/afii10090/afii10091/afii10092/afii10093/afii10094/"
    "afii10095/afii10096/afii10097/space]",
    nullptr};
const char* const kDifferences238[] = {
    "/Differences [128 /Euro 140 /Sacute /Tcaron /Zcaron /Zacute",
    " 156 /sacute /tcaron /zcaron /zacute 161 /caron /breve /Lslash",
    " 165 /Aogonek 170 /Scedilla 175 /Zdotaccent 178 /ogonek /lslash",
    " 185 /aogonek /scedilla 188 /Lcaron /hungarumlaut /lcaron /zdotaccent /Racute",
    " 195 /Abreve 197 /Lacute /Cacute 200 /Ccaron 202 /Eogonek 204 /Ecaron 207 /Dcaron /Dslash",
    " 209 /Nacute /Ncaron /Oacute 213 /Ohungarumlaut 216 /Rcaron /Uring 219 /Uhungarumlaut",
    " 222 /Tcedilla 224 /racute 227 /abreve 229 /lacute /cacute /ccedilla /ccaron",
    " 234 /eogonek 236 /ecaron 239 /dcaron /dmacron /nacute /ncaron 245 /ohungarumlaut",
    " 248 /rcaron /uring 251 /uhungarumlaut 254 /tcedilla /dotaccent]",
    nullptr};

const char* const* Differences(int Charset) {
  switch (Charset) {
    case 161: return kDifferences161;
    case 162: return kDifferences162;
    case 163: return kDifferences163;
    case 177: return kDifferences177;
    case 178: return kDifferences178;
    case 204: return kDifferences204;
    case 238: return kDifferences238;
    default: return nullptr;
  }
}

std::string BaseFontName(TFont* Font) {
  std::string s;
  for (char c : Font->Name()) s += c == ' ' ? std::string("#20") : std::string(1, c);
  const bool b = Font->Style().Contains(fsBold), i = Font->Style().Contains(fsItalic);
  if (b || i) s += std::string(",") + (b ? "Bold" : "") + (i ? "Italic" : "");
  std::string out;
  for (unsigned char c : s) {
    if (c >= 128) {
      char h[4];
      std::snprintf(h, sizeof h, "#%02X", c);
      out += h;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Hex4(unsigned V) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", V & 0xFFFF);
  return b;
}

// Big-endian values of a font table, 0 where they would lie outside it.
uint16_t Be16(const std::vector<uint8_t>& D, size_t At) { return TByteView(D.data(), D.size(), false).U16(At); }
uint32_t Be32(const std::vector<uint8_t>& D, size_t At) { return TByteView(D.data(), D.size(), false).U32(At); }

// The glyph of a code point from a TrueType 'cmap' table (formats 4 and 12); 0 when none.
uint16_t CmapLookup(const std::vector<uint8_t>& D, uint32_t Cp) {
  const uint16_t n = Be16(D, 2);
  size_t best = 0;
  int bestFormat = 0;
  for (uint16_t i = 0; i < n; ++i) {
    const uint16_t pid = Be16(D, 4 + i * 8u), eid = Be16(D, 6 + i * 8u);
    const uint32_t off = Be32(D, 8 + i * 8u);
    const uint16_t fmt = Be16(D, off);
    const bool unicode = pid == 0 || (pid == 3 && (eid == 1 || eid == 10));
    if (!unicode) continue;
    if (fmt == 12 && bestFormat != 12) {
      best = off;
      bestFormat = 12;
    } else if (fmt == 4 && bestFormat == 0) {
      best = off;
      bestFormat = 4;
    }
  }
  if (bestFormat == 12) {
    const uint32_t groups = Be32(D, best + 12);
    for (uint32_t g = 0; g < groups; ++g) {
      const size_t at = best + 16 + g * 12u;
      const uint32_t start = Be32(D, at), end = Be32(D, at + 4), gid = Be32(D, at + 8);
      if (Cp >= start && Cp <= end) return static_cast<uint16_t>(gid + (Cp - start));
    }
    return 0;
  }
  if (bestFormat == 4 && Cp <= 0xFFFF) {
    const uint16_t segX2 = Be16(D, best + 6);
    const size_t ends = best + 14, starts = ends + segX2 + 2, deltas = starts + segX2, ranges = deltas + segX2;
    for (uint16_t s = 0; s < segX2 / 2; ++s) {
      const uint16_t end = Be16(D, ends + s * 2u);
      if (Cp > end) continue;
      const uint16_t start = Be16(D, starts + s * 2u);
      if (Cp < start) return 0;
      const uint16_t delta = Be16(D, deltas + s * 2u), ro = Be16(D, ranges + s * 2u);
      if (ro == 0) return static_cast<uint16_t>(Cp + delta);
      const size_t at = ranges + s * 2u + ro + (Cp - start) * 2u;
      const uint16_t g = Be16(D, at);
      return g == 0 ? 0 : static_cast<uint16_t>(g + delta);
    }
  }
  return 0;
}

}  // namespace

namespace {

// A table's tag as GetFontData takes it (its four letters in memory order).
uint32_t TableTag(const char* Tag) {
  return static_cast<uint8_t>(Tag[0]) | static_cast<uint8_t>(Tag[1]) << 8 | static_cast<uint8_t>(Tag[2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(Tag[3])) << 24;
}

std::vector<uint8_t> FontDataRange(HDC Dc, uint32_t Table, uint32_t Offset, uint32_t Size) {
  const DWORD n = GetFontData(Dc, Table, Offset, nullptr, 0);
  if (n == GDI_ERROR || n == 0) return {};
  std::vector<uint8_t> data(std::min<DWORD>(n, Size));
  if (data.empty() || GetFontData(Dc, Table, Offset, data.data(), static_cast<DWORD>(data.size())) != data.size())
    return {};
  return data;
}

// A character's advance on a measuring canvas (thousandths of an em), or Default when it has none.
int AbcWidth(HDC Dc, uint32_t CodePoint, int Default) {
  ABC abc{};
  if (!GetCharABCWidths(Dc, CodePoint, CodePoint, &abc)) return Default;
  return abc.abcA + static_cast<int>(abc.abcB) + abc.abcC;
}

}  // namespace

std::vector<uint8_t> rptPDFFontData(TFont* Font, uint32_t Table) {
  TMeasure m(Font);
  return FontDataRange(m.dc, Table, 0, 0xFFFFFFFFu);
}

// ---- Elements ----

void TrptPDFElement::Write(TStream* Stream, const std::string& Text) {
  if (!Text.empty()) Stream->WriteBuffer(Text.data(), static_cast<int64_t>(Text.size()));
}

void TrptPDFElement::WriteLn(TStream* Stream, const std::string& Text) {
  Write(Stream, Text);
  Stream->WriteBuffer("\r\n", 2);
}

// ---- Toolkit ----

TrptPDFToolkit::TrptPDFToolkit() {
  const char* lang = std::getenv("LANG");
  if (lang && std::isalpha(static_cast<unsigned char>(lang[0])) && std::isalpha(static_cast<unsigned char>(lang[1])))
    Language = LowerCase(std::string(lang, 2));
  if (Language == "c") Language.clear();
  LanguageEscape = std::string("\xFE\xFF\x00\x1B", 4) + Language + std::string("\x00\x1B", 2);
}

std::string TrptPDFToolkit::PrepareText(const std::string& Line) {
  std::string out;
  PrepareTextInto(Line, out);
  return out;
}

void TrptPDFToolkit::PrepareTextInto(const std::string& Line, std::string& Out) {
  size_t n = Line.size();
  if (n >= 2 && Line[n - 2] == '\r' && Line[n - 1] == '\n') n -= 2;
  Out.clear();
  for (size_t i = 0; i < n; ++i) {
    const char c = Line[i];
    if (c == '\x01') continue;
    if (c == '\\' || c == '(' || c == ')') Out += '\\';
    Out += c;
  }
}

std::string TrptPDFToolkit::PrepareString(const std::string& Text) const {
  bool plain = true;
  for (unsigned char c : Text)
    if (c < 32 || c > 122) plain = false;
  std::string out;
  if (plain) {
    // Parentheses and backslashes are escaped so that the string stays one PDF string.
    for (char c : Text) {
      if (c == '\\' || c == '(' || c == ')') out += '\\';
      out += c;
    }
    return out;
  }
  const std::string head = Language.empty() ? std::string("\xFE\xFF") : LanguageEscape;
  for (unsigned char c : head) out += Oct(c);
  for (uint32_t cp : CodePoints(Text)) {
    std::vector<uint16_t> units;
    if (cp >= 0x10000) {
      units.push_back(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      units.push_back(static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<uint16_t>(cp));
    }
    for (uint16_t u : units) out += Oct(static_cast<uint8_t>(u >> 8)) + Oct(static_cast<uint8_t>(u & 0xFF));
  }
  return out;
}

void TrptPDFToolkit::ColorParts(TColor Color, const std::string* Parts[3]) {
  // The 256 channel texts ("%.2g" of the channel / 255) are made once: every object of a page
  // asks for a colour or two.
  static const std::array<std::string, 256> kParts = [] {
    std::array<std::string, 256> t;
    for (size_t v = 0; v < t.size(); ++v) {
      char b[32];
      std::snprintf(b, sizeof b, "%.2g", static_cast<double>(v) / 255.0);
      t[v] = b;
    }
    return t;
  }();
  const uint32_t c = Color == clNone ? 0xFFFFFFu : static_cast<uint32_t>(ColorToRGB(Color));
  Parts[0] = &kParts[c & 0xFF];
  Parts[1] = &kParts[(c >> 8) & 0xFF];
  Parts[2] = &kParts[(c >> 16) & 0xFF];
}

std::string TrptPDFToolkit::ColorString(TColor Color) {
  const std::string* parts[3];
  ColorParts(Color, parts);
  std::string out;
  out.reserve(parts[0]->size() + parts[1]->size() + parts[2]->size() + 2);
  out.append(*parts[0]).append(1, ' ').append(*parts[1]).append(1, ' ').append(*parts[2]);
  return out;
}

void TrptPDFToolkit::SetMemo(TrptCustomMemoView* View) {
  FView = View;
  TrptDrawText* r = View->Renderer();
  r->Acquire();
  r->AssignFont(View->Font());
  r->SetSpacing(0, 0, View->LineSpacing);
  LineHeight = r->GetLineHeight();
  r->Release();
  FAbsLeft = View->GetAbsLeft();
  FAbsTop = View->GetAbsTop();
}

Extended TrptPDFToolkit::GetLineWidth(const std::string& Line) {
  TrptDrawText* r = FView->Renderer();
  r->Acquire();
  r->AssignFont(FView->Font());
  Extended w = r->TextWidth(Line);
  r->Release();
  return w;
}

Extended TrptPDFToolkit::GetHTextPos(const std::string& Line) {
  const Extended left = FAbsLeft + FView->GapX, a = FView->Width() - 2 * FView->GapX;
  // The line's width is measured only where the alignment needs it.
  switch (FView->HAlign) {
    case haCenter: {
      const Extended w = GetLineWidth(Line);
      return left + a / 2 - w / 2;
    }
    case haRight: return left + a - GetLineWidth(Line);
    default: return left;
  }
}

Extended TrptPDFToolkit::GetVTextPos(int I, int N) const {
  const Extended top = FAbsTop + FView->GapY - 2, a = FView->Height() - 2 * FView->GapY, h = LineHeight;
  switch (FView->VAlign) {
    case vaCenter: return top + a / 2 - N * h / 2 + (I + 1) * h;
    case vaBottom: return top + a - (N - I - 1) * h;
    default: return top + (I + 1) * h;
  }
}

// ---- Fonts ----

TrptPDFFont::TrptPDFFont(TrptPDFFile* AFile, TFont* AFont, bool AUnicode)
    : Font(std::make_unique<TFont>()), File(AFile), Unicode(AUnicode) {
  Font->Assign(AFont);
}

int TrptPDFFont::CodePage() const { return CharsetCodePage(Font->Charset()); }

uint32_t TrptPDFFont::CodeChar(int Code) const {
  if (Code < 128) return static_cast<uint32_t>(Code);
  std::vector<uint32_t> c;
  try {
    c = CodePoints(CodePageToUtf8(std::string(1, static_cast<char>(Code)), CodePage()));
  } catch (...) {
  }
  return c.empty() ? 0xFFFD : c[0];
}

uint16_t TrptPDFFont::Glyph(uint32_t CodePoint) {
  if (!FCmapLoaded) {
    FCmapLoaded = true;
    try {
      FCmap = File->FontData(Font.get(), 'c' | 'm' << 8 | 'a' << 16 | static_cast<uint32_t>('p') << 24);
    } catch (...) {
      FCmap.clear();
    }
  }
  return FCmap.empty() ? 0 : CmapLookup(FCmap, CodePoint);
}

std::string TrptPDFFont::Operand(const std::string& PreparedUtf8) {
  if (!Unicode) {
    std::string out;
    out.reserve(PreparedUtf8.size() + 2);
    out += '(';
    // ASCII is the same in every code page of a simple font: only other text is converted.
    if (std::all_of(PreparedUtf8.begin(), PreparedUtf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
      out += PreparedUtf8;
    } else {
      try {
        out += Utf8ToCodePage(PreparedUtf8, CodePage());
      } catch (...) {
        out += PreparedUtf8;
      }
    }
    // The codes shown decide the glyphs of the embedded subset (an escape's backslash is no code).
    for (size_t i = 1; i < out.size(); ++i) {
      if (out[i] == '\\' && i + 1 < out.size()) ++i;
      Codes.set(static_cast<unsigned char>(out[i]));
    }
    out += ')';
    return out;
  }
  // Composite font: the escapes of the prepared line are taken off again, the text is written as
  // glyph numbers in hexadecimal.
  std::string raw;
  for (size_t i = 0; i < PreparedUtf8.size(); ++i) {
    if (PreparedUtf8[i] == '\\' && i + 1 < PreparedUtf8.size()) ++i;
    raw += PreparedUtf8[i];
  }
  return GlyphOperand(raw);
}

double TrptPDFFont::InkCentre(uint32_t CodePoint) {
  auto it = FInkCentres.find(CodePoint);
  if (it != FInkCentres.end()) return it->second;
  TMeasure m(Font.get());
  ABC abc{};
  double centre = 0;
  if (GetCharABCWidths(m.dc, CodePoint, CodePoint, &abc)) centre = abc.abcA + static_cast<double>(abc.abcB) / 2;
  return FInkCentres[CodePoint] = centre;
}

std::string TrptPDFFont::ShowText(const std::string& Utf8, TrptPDFFont* BaseFont, uint32_t BaseCp) {
  const std::vector<uint32_t> cps = CodePoints(Utf8);
  if (std::none_of(cps.begin(), cps.end(), [](uint32_t c) { return c >= 0x300 && IsZeroWidthChar(c); }))
    return GlyphOperand(Utf8) + " Tj";
  // Each mark is moved from where the character before it ends to where the platform draws it
  // (that character's ink centre over the mark's), and the position back after it (a mark has
  // no width). Widths and ink are in thousandths of an em of the same size in every font.
  std::string out = "[<";
  uint32_t base = BaseCp;
  TrptPDFFont* baseFont = BaseFont;
  for (uint32_t cp : cps) {
    Used.insert(cp);
    const bool mark = cp >= 0x300 && IsZeroWidthChar(cp);
    if (mark && baseFont) {
      const long shift = std::lround(baseFont->CharWidth(base) - (baseFont->InkCentre(base) - InkCentre(cp)));
      out += "> " + std::to_string(shift) + " <" + Hex4(Cid(cp)) + "> " + std::to_string(-shift) + " <";
      continue;
    }
    out += Hex4(Cid(cp));
    if (!mark) {
      base = cp;
      baseFont = this;
    }
  }
  return out + ">] TJ";
}

std::string TrptPDFFont::GlyphOperand(const std::string& Utf8) {
  std::string out = "<";
  for (uint32_t cp : CodePoints(Utf8)) {
    Used.insert(cp);
    out += Hex4(Cid(cp));
  }
  return out + ">";
}

uint16_t TrptPDFFont::Cid(uint32_t CodePoint) {
  const uint16_t g = Glyph(CodePoint);
  if (g != 0) return g;
  auto it = FMissing.find(CodePoint);
  if (it != FMissing.end()) return it->second;
  if (FNumGlyphs < 0) {
    FNumGlyphs = 0;
    try {
      const std::vector<uint8_t> maxp = File->FontData(Font.get(), TableTag("maxp"));
      if (maxp.size() >= 6) FNumGlyphs = Be16(maxp, 4);
    } catch (...) {
    }
  }
  const size_t cid = static_cast<size_t>(FNumGlyphs) + FMissing.size();
  if (FNumGlyphs == 0 || cid > 0xFFFF) return 0;
  return FMissing[CodePoint] = static_cast<uint16_t>(cid);
}

void TrptPDFFont::LoadSynthetic() {
  FSynthetic = 0;
  const bool bold = Font->Style().Contains(fsBold), italic = Font->Style().Contains(fsItalic);
  if (!bold && !italic) return;
  // The face the platform draws the font with, as its tables describe it: a bold weight from
  // semibold (600) on, italic or oblique by the style bits. The font layer chooses its faces by
  // the same description, and makes up the styles a chosen face lacks.
  std::vector<uint8_t> os2, head;
  try {
    os2 = File->FontData(Font.get(), TableTag("OS/2"));
    head = File->FontData(Font.get(), TableTag("head"));
  } catch (...) {
    return;
  }
  if (os2.size() < 6 && head.size() < 46) return;
  const uint16_t macStyle = head.size() >= 46 ? Be16(head, 44) : 0;
  const bool faceBold = os2.size() >= 6 ? Be16(os2, 4) >= 600 : (macStyle & 1) != 0;
  const bool faceItalic = (os2.size() >= 64 && (Be16(os2, 62) & 0x0201) != 0) || (macStyle & 2) != 0;
  FSynthetic = (bold && !faceBold ? 1 : 0) | (italic && !faceItalic ? 2 : 0);
}

bool TrptPDFFont::SyntheticBold() {
  if (FSynthetic < 0) LoadSynthetic();
  return (FSynthetic & 1) != 0;
}

bool TrptPDFFont::SyntheticItalic() {
  if (FSynthetic < 0) LoadSynthetic();
  return (FSynthetic & 2) != 0;
}

int TrptPDFFont::CharWidth(uint32_t CodePoint) {
  auto it = FWidths.find(CodePoint);
  if (it != FWidths.end()) return it->second;
  TMeasure m(Font.get());
  return FWidths[CodePoint] = AbcWidth(m.dc, CodePoint, 1000);
}

std::string TrptPDFFont::FaceFamilyOf(uint32_t CodePoint) {
  auto it = FFaceFamilies.find(CodePoint);
  if (it != FFaceFamilies.end()) return it->second;
  // Which face draws a character does not depend on the size: asked at a small size, the glyph
  // the platform makes to find out is quick to make.
  TMeasure m(Font.get(), 16);
  char name[LF_FACESIZE * 4] = {0};
  std::string family;
  if (GetCharFaceFamily(m.dc, CodePoint, name, sizeof name) > 0) family = name;
  return FFaceFamilies[CodePoint] = family;
}

void TrptPDFFont::WriteObjects(TStream* S, int O) {
  TMeasure m(Font.get());
  OUTLINETEXTMETRICA otm{};
  if (GetOutlineTextMetricsA(m.dc, sizeof otm, &otm) == 0) throw Exception("The font has no outline metrics");
  const TEXTMETRICA& tm = otm.otmTextMetrics;
  const int charset = Font->Charset();
  const std::string base = BaseFontName(Font.get());
  const double weight = tm.tmWeight;
  const int stemV = rptRound(std::pow(weight / 65, 2)) + 50;
  const std::string bbox = "/FontBBox [" + IntToStr(otm.otmrcFontBox.left) + " " + IntToStr(otm.otmrcFontBox.bottom) +
                           " " + IntToStr(otm.otmrcFontBox.right) + " " + IntToStr(otm.otmrcFontBox.top) + " ]";
  const std::string italic = "/ItalicAngle " + IntToStr(otm.otmItalicAngle / 10);
  const int k = NameNumber();
  std::vector<uint8_t> fontFile;
  std::string baseFont = base;
  if (Unicode || !File->EmbeddedFonts) {
    // A composite font carries the glyphs it shows: a subset of the face, named with a tag. It is
    // made from the face's tables and the outlines of just these glyphs, never the whole file.
    // Without whole embedded fonts a simple font is embedded so too, with the glyphs of its codes
    // and the face's character map, by which a reader finds the glyph of a code.
    std::set<uint16_t> glyphs;
    if (Unicode) {
      for (uint32_t cp : Used) glyphs.insert(Glyph(cp));
    } else {
      for (int code = 32; code < 256; ++code)
        if (Codes.test(static_cast<size_t>(code))) glyphs.insert(Glyph(CodeChar(code)));
    }
    TrptFontTables face;
    face.Table = [&](const char* Tag) { return File->FontData(Font.get(), TableTag(Tag)); };
    face.Range = [&](const char* Tag, uint32_t Offset, uint32_t Size) {
      return FontDataRange(m.dc, TableTag(Tag), Offset, Size);
    };
    FSubset = rptPDFSubsetTrueType(face, glyphs, !Unicode);
    fontFile = FSubset;
    baseFont = rptPDFSubsetTag(glyphs, base) + "+" + base;
  } else {
    fontFile = File->FontData(Font.get(), 0);
    if (fontFile.empty()) throw Exception("The font's file cannot be read");
  }
  const int fontFileObj = File->EmbeddedFonts ? O + 2 : FontFileObj;
  File->AddXRef(S);
  WriteLn(S, IntToStr(O) + " 0 obj");
  WriteLn(S, "<<");
  WriteLn(S, "/Type /Font");
  WriteLn(S, "/Name /F" + IntToStr(k));
  WriteLn(S, "/BaseFont /" + baseFont);
  if (Unicode) {
    WriteLn(S, "/Subtype /Type0");
    WriteLn(S, "/DescendantFonts [" + IntToStr(O + 1) + " 0 R]");
    WriteLn(S, "/Encoding /Identity-H");
    WriteLn(S, "/ToUnicode " + IntToStr(ToUnicodeObj) + " 0 R");
    WriteLn(S, ">>");
    WriteLn(S, "endobj");
    File->AddXRef(S);
    WriteLn(S, IntToStr(O + 1) + " 0 obj");
    WriteLn(S, "<<");
    WriteLn(S, "/Type /Font");
    WriteLn(S, "/Subtype");
    WriteLn(S, "/CIDFontType2");
    WriteLn(S, "/BaseFont /" + baseFont);
    WriteLn(S, "/WinCharSet " + IntToStr(charset));
    WriteLn(S, "/FontDescriptor <<");
    WriteLn(S, "/Type /FontDescriptor");
    WriteLn(S, "/FontFile2 " + IntToStr(fontFileObj) + " 0 R");
    WriteLn(S, "/FontName /" + baseFont);
    WriteLn(S, "/Flags 4");
    WriteLn(S, bbox);
    WriteLn(S, "/Ascent " + IntToStr(otm.otmAscent));
    WriteLn(S, "/Descent " + IntToStr(otm.otmDescent));
    WriteLn(S, "/CapHeight " + IntToStr(tm.tmHeight));
    WriteLn(S, "/StemV " + IntToStr(stemV));
    WriteLn(S, italic);
    WriteLn(S, ">>");
    WriteLn(S, "/CIDSystemInfo");
    WriteLn(S, "<<");
    WriteLn(S, "/Registry(Adobe)");
    WriteLn(S, "/Ordering(Identity)");
    WriteLn(S, "/Supplement 0");
    WriteLn(S, ">>");
    WriteLn(S, "/DW 1000");
    std::string w = "/W [";
    std::set<uint16_t> done;
    for (uint32_t cp : Used) {
      const uint16_t g = Cid(cp);
      if (!done.insert(g).second) continue;
      auto known = FWidths.find(cp);
      const int width = known != FWidths.end() ? known->second : AbcWidth(m.dc, cp, 1000);
      w += IntToStr(g) + " [" + IntToStr(width) + "] ";
    }
    WriteLn(S, w + "]");
    WriteLn(S, CidMapObj ? "/CIDToGIDMap " + IntToStr(CidMapObj) + " 0 R" : std::string("/CIDToGIDMap /Identity"));
    WriteLn(S, ">>");
    WriteLn(S, "endobj");
  } else {
    WriteLn(S, "/Subtype /TrueType");
    if (charset == 0 || charset == 1 || charset == 2) {
      WriteLn(S, "/Encoding /WinAnsiEncoding");
    } else if (const char* const* d = Differences(charset)) {
      WriteLn(S, "/Encoding <</Type/Encoding /BaseEncoding /WinAnsiEncoding");
      std::string line;
      for (int i = 0; d[i]; ++i) line += d[i];
      if (charset == 204) {
        WriteLn(S, line);
        WriteLn(S, ">>");
      } else {
        WriteLn(S, line + ">>");
      }
    }
    WriteLn(S, "/FontDescriptor " + IntToStr(O + 1) + " 0 R");
    WriteLn(S, "/FirstChar 32");
    WriteLn(S, "/LastChar 255");
    std::string widths = "/Widths [";
    for (int code = 32; code <= 255; ++code) {
      const uint32_t cp = CodeChar(code);
      ABC abc{};
      int width = 0;
      if (GetCharABCWidths(m.dc, cp, cp, &abc)) width = abc.abcA + static_cast<int>(abc.abcB) + abc.abcC;
      widths += IntToStr(width) + " ";
    }
    WriteLn(S, widths + "]");
    WriteLn(S, ">>");
    WriteLn(S, "endobj");
    File->AddXRef(S);
    WriteLn(S, IntToStr(O + 1) + " 0 obj");
    WriteLn(S, "<<");
    WriteLn(S, "/Type /FontDescriptor");
    WriteLn(S, "/FontName /" + baseFont);
    WriteLn(S, "/Flags 32");
    WriteLn(S, bbox);
    WriteLn(S, italic);
    WriteLn(S, "/Ascent " + IntToStr(otm.otmAscent));
    WriteLn(S, "/Descent " + IntToStr(otm.otmDescent));
    WriteLn(S, "/Leading " + IntToStr(tm.tmInternalLeading));
    WriteLn(S, "/CapHeight " + IntToStr(tm.tmHeight));
    WriteLn(S, "/XHeight " + IntToStr(otm.otmsXHeight));
    WriteLn(S, "/StemV " + IntToStr(stemV));
    WriteLn(S, "/AvgWidth " + IntToStr(tm.tmAveCharWidth));
    WriteLn(S, "/MaxWidth " + IntToStr(tm.tmMaxCharWidth));
    WriteLn(S, "/MissingWidth " + IntToStr(tm.tmAveCharWidth));
    WriteLn(S, "/FontFile2 " + IntToStr(fontFileObj) + " 0 R");
    WriteLn(S, ">>");
    WriteLn(S, "endobj");
  }
  if (File->EmbeddedFonts) {
    TMemoryStream src, packed;
    src.WriteBuffer(fontFile.data(), static_cast<int64_t>(fontFile.size()));
    rptCompressStream(&src, &packed, 3);
    File->AddXRef(S);
    WriteLn(S, IntToStr(O + 2) + " 0 obj");
    WriteLn(S, "<< /Length " + IntToStr(static_cast<int>(packed.Size())) + " /Filter /FlateDecode /Length1 " +
                   IntToStr(static_cast<int>(fontFile.size())) + " >>");
    WriteLn(S, "stream");
    S->WriteBuffer(packed.Memory(), packed.Size());
    WriteLn(S, "");
    WriteLn(S, "endstream");
    WriteLn(S, "endobj");
  }
}

void TrptPDFFont::SaveToStream(TStream* Stream) {
  TrptPDFElement::SaveToStream(Stream);
  const int o = Number + File->PagesObj;
  // The font's objects are made in memory first: a font that cannot be described or read still
  // gets every object number it was given (a standard font and empty dictionaries), so the
  // numbering and the cross-reference table stay in step.
  TMemoryStream buf;
  const size_t xrefBefore = File->XRef.size();
  const uint32_t base = static_cast<uint32_t>(Stream->Position());
  std::vector<std::string> offsets;
  try {
    // Offsets are recorded relative to the buffer and moved to the stream's position afterwards.
    std::vector<std::string> saved;
    saved.swap(File->XRef);
    try {
      WriteObjects(&buf, o);
    } catch (...) {
      saved.swap(File->XRef);
      throw;
    }
    offsets.swap(File->XRef);
    File->XRef.swap(saved);
  } catch (...) {
    File->XRef.resize(xrefBefore);
    buf.SetSize(0);
    offsets.clear();
    const std::string name = "/F" + IntToStr(NameNumber());
    for (int i = 0; i < File->FontObjCount; ++i) {
      offsets.push_back(IntToStr(static_cast<int>(buf.Position())));
      WriteLn(&buf, IntToStr(o + i) + " 0 obj");
      if (i == 0)
        WriteLn(&buf, "<< /Type /Font /Subtype /Type1 /Name " + name +
                          " /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
      else
        WriteLn(&buf, "<< >>");
      WriteLn(&buf, "endobj");
    }
  }
  for (const std::string& off : offsets) {
    char b[16];
    std::snprintf(b, sizeof b, "%010u", base + static_cast<uint32_t>(std::strtoul(off.c_str(), nullptr, 10)));
    File->XRef.push_back(b);
  }
  Stream->WriteBuffer(buf.Memory(), buf.Size());
}

void TrptPDFFont::SaveFontFile(TStream* S) {
  // The subset was made when the font's objects were written; a font that could not be described
  // still gets its object (an empty stream), so numbering and cross-reference stay in step.
  TMemoryStream src, packed;
  if (!FSubset.empty()) src.WriteBuffer(FSubset.data(), static_cast<int64_t>(FSubset.size()));
  rptCompressStream(&src, &packed, 3);
  File->AddXRef(S);
  WriteLn(S, IntToStr(FontFileObj) + " 0 obj");
  WriteLn(S, "<< /Length " + IntToStr(static_cast<int>(packed.Size())) + " /Filter /FlateDecode /Length1 " +
                 IntToStr(static_cast<int>(FSubset.size())) + " >>");
  WriteLn(S, "stream");
  S->WriteBuffer(packed.Memory(), packed.Size());
  WriteLn(S, "");
  WriteLn(S, "endstream");
  WriteLn(S, "endobj");
}

void TrptPDFFont::SaveCidMap(TStream* S) {
  // Two bytes per character number: the face's glyphs map to themselves, the numbers given to
  // characters without a glyph to glyph 0, the missing-glyph box.
  const size_t count = static_cast<size_t>(FNumGlyphs) + FMissing.size();
  std::vector<uint8_t> map(2 * count, 0);
  for (size_t g = 0; g < static_cast<size_t>(FNumGlyphs); ++g) {
    map[2 * g] = static_cast<uint8_t>(g >> 8);
    map[2 * g + 1] = static_cast<uint8_t>(g);
  }
  TMemoryStream src, packed;
  src.WriteBuffer(map.data(), static_cast<int64_t>(map.size()));
  rptCompressStream(&src, &packed, 3);
  File->AddXRef(S);
  WriteLn(S, IntToStr(CidMapObj) + " 0 obj");
  WriteLn(S, "<< /Length " + IntToStr(static_cast<int>(packed.Size())) + " /Filter /FlateDecode >>");
  WriteLn(S, "stream");
  S->WriteBuffer(packed.Memory(), packed.Size());
  WriteLn(S, "");
  WriteLn(S, "endstream");
  WriteLn(S, "endobj");
}

void TrptPDFFont::SaveToUnicode(TStream* S) {
  std::string body =
      "/CIDInit /ProcSet findresource begin\r\n12 dict begin\r\nbegincmap\r\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\r\n"
      "/CMapName /Adobe-Identity-UCS def\r\n/CMapType 2 def\r\n"
      "1 begincodespacerange\r\n<0000> <FFFF>\r\nendcodespacerange\r\n";
  std::vector<std::pair<uint16_t, uint32_t>> map;
  std::set<uint16_t> seen;
  for (uint32_t cp : Used) {
    const uint16_t g = Cid(cp);
    if (g != 0 && seen.insert(g).second) map.emplace_back(g, cp);
  }
  for (size_t i = 0; i < map.size(); i += 100) {
    const size_t n = std::min<size_t>(100, map.size() - i);
    body += IntToStr(static_cast<int>(n)) + " beginbfchar\r\n";
    for (size_t j = i; j < i + n; ++j) {
      std::string dst;
      const uint32_t cp = map[j].second;
      if (cp >= 0x10000)
        dst = Hex4(0xD800 + ((cp - 0x10000) >> 10)) + Hex4(0xDC00 + ((cp - 0x10000) & 0x3FF));
      else
        dst = Hex4(cp);
      body += "<" + Hex4(map[j].first) + "> <" + dst + ">\r\n";
    }
    body += "endbfchar\r\n";
  }
  body += "endcmap\r\nCMapName currentdict /CMap defineresource pop\r\nend\r\nend\r\n";
  File->AddXRef(S);
  WriteLn(S, IntToStr(ToUnicodeObj) + " 0 obj");
  WriteLn(S, "<< /Length " + IntToStr(static_cast<int>(body.size())) + " >>");
  WriteLn(S, "stream");
  Write(S, body);
  WriteLn(S, "endstream");
  WriteLn(S, "endobj");
}

// ---- Pages ----

TrptPDFPage::TrptPDFPage(TrptPDFFile* AFile, TrptReportPage* Page)
    : File(AFile), Plain(AFile->Text), Numbers(AFile->NumberTexts), Content(AFile->Content.get()) {
  PlainFrom = PlainTo = Plain.Size();
  PageWidth = Page->Width() * 0.75;
  PageHeight = Page->Height() * 0.75;
  MarginLeft = Page->LeftMargin * 0.5;
  MarginTop = Page->TopMargin * 0.5;
  PrintableTop = Page->TopMargin * rptMM;
}

// The objects of a prepared page carry the page margins in their absolute positions already, so
// the margins are not added a second time (X and Y in the header).

void TrptPDFPage::Put(TRGB C) {
  const std::string* parts[3];
  TrptPDFToolkit::ColorParts(C.C, parts);
  Put(*parts[0]);
  Put(" ");
  Put(*parts[1]);
  Put(" ");
  Put(*parts[2]);
}

void TrptPDFPage::Put(int I) {
  char* p = Plain.Room(16);
  Plain.Commit(std::to_chars(p, p + 16, I).ptr);
}

void TrptPDFText::Grow(size_t N) {
  const size_t capacity = std::max({FSize + N, 2 * FCapacity, size_t{65536}});
  void* data = std::realloc(FData, capacity);
  if (!data) throw std::bad_alloc();
  FData = static_cast<char*>(data);
  FCapacity = capacity;
}

void TrptPDFText::Release() {
  std::free(FData);
  FData = nullptr;
  FSize = FCapacity = 0;
}

void TrptPDFPage::Frame(TrptView* View, Extended L, Extended T, Extended W, Extended H) {
  TrptFrame* f = View->Frame();
  if (f->Typ.Empty() || f->Color == clNone) return;
  Line(TRGB{f->Color}, " RG");
  Line(TNum{f->Width * 0.75}, " w");
  // The four sides meet at four corners: their two x and two y texts are made once.
  struct TText {
    char S[kPDFFixed4Room];
    size_t N;
  };
  TText x[2], y[2];
  auto make = [this](TText& Text, TNum V) { Text.N = static_cast<size_t>(Numbers.Write(Text.S, V.V) - Text.S); };
  make(x[0], X(L));
  make(x[1], X(L + W));
  make(y[0], Y(T));
  make(y[1], Y(T + H));
  auto point = [&](const TText& A, const TText& B, const char (&Op)[5]) {
    Plain.Append(A.S, A.N);
    Plain.Append(" ", 1);
    Plain.Append(B.S, B.N);
    Plain.Append(Op, 4);
  };
  auto seg = [&](int x1, int y1, int x2, int y2) {
    point(x[x1], y[y1], " m\r\n");
    point(x[x2], y[y2], " l\r\n");
    Line("S");
  };
  if (f->Typ.Contains(ftTop)) seg(0, 0, 1, 0);
  if (f->Typ.Contains(ftLeft)) seg(0, 0, 0, 1);
  if (f->Typ.Contains(ftBottom)) seg(0, 1, 1, 1);
  if (f->Typ.Contains(ftRight)) seg(1, 0, 1, 1);
}

namespace {

// The lines of S (split at CR LF) into the first entries of Out, whose texts are reused from one
// call to the next; returns the number of lines (none for an empty text).
size_t SplitLines(const std::string& S, std::vector<std::string>& Out) {
  if (S.empty()) return 0;
  size_t n = 0, p = 0;
  auto add = [&](size_t From, size_t Count) {
    if (Out.size() <= n) Out.emplace_back();
    Out[n++].assign(S, From, Count);
  };
  for (;;) {
    const size_t q = S.find("\r\n", p);
    if (q == std::string::npos) {
      add(p, S.size() - p);
      break;
    }
    add(p, q - p);
    p = q + 2;
  }
  return n;
}

// Whether a line is single characters spaced by blanks ("M A", "d 1", "中 文 x"). A reader that
// finds the blanks from the gaps between glyphs (it skips the blank characters themselves)
// takes such a line for one word set with wide letter spacing, as Chinese text often is, and
// joins its letters unless the gaps are wider than about a third of the font size: a blank of
// most faces is narrower. Such a line carries its text for the readers as well.
bool PdfFileSpacedLetters(const std::string& Line) {
  int words = 0, letters = 0;
  for (size_t p = 0; p < Line.size();) {
    const TUtf8Char c = Utf8CharAt(Line, p);
    p += static_cast<size_t>(c.Len);
    const uint32_t cp = c.Cp;
    if (cp == ' ' || cp == '\t') {
      letters = 0;
    } else if (++letters == 1) {
      ++words;
    } else {
      return false;
    }
  }
  return words > 1;
}

// The finer pixels a picture's pixel is split into in its mask.
constexpr int kPdfFileMaskFine = 4;

// The picture's pixels the view painted (1) where it drew Light on white and Dark on black: a
// pixel white in the one and black in the other is one it left alone. Painted counts them.
std::vector<uint8_t> PdfFilePaintedPixels(TBitmap& Light, TBitmap& Dark, size_t& Painted) {
  const int w = Light.Width(), h = Light.Height();
  std::vector<uint8_t> painted(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  Painted = 0;
  for (int y = 0; y < h; ++y) {
    const auto* light = static_cast<const uint8_t*>(Light.ScanLine(y));
    const auto* black = static_cast<const uint8_t*>(Dark.ScanLine(y));
    for (int x = 0; x < w; ++x) {
      const uint8_t* a = light + 3 * x;
      const uint8_t* b = black + 3 * x;
      if (!(a[0] == 255 && a[1] == 255 && a[2] == 255 && b[0] == 0 && b[1] == 0 && b[2] == 0)) {
        painted[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = 1;
        ++Painted;
      }
    }
  }
  return painted;
}

// Which of a picture's pixel and its eight neighbours are painted.
struct TPdfFileNear {
  bool C, L, R, U, D, UL, UR, DL, DR;
};

// The nibble of fine row J of a picture's pixel in the mask: a fine pixel is near a painted
// pixel when the picture's pixel it lies in is painted, or, on the picture pixel's edge, the
// neighbour beyond that edge (or corner) is; 1 where nothing is painted.
unsigned PdfFileMaskNibble(const TPdfFileNear& N, int J) {
  // The fine row's near pixels, left to right, as the nibble's bits from the top.
  const bool top = J == 0, bottom = J == kPdfFileMaskFine - 1;
  const bool mid = N.C || (top && N.U) || (bottom && N.D);
  const bool left = mid || N.L || (top && N.UL) || (bottom && N.DL);
  const bool right = mid || N.R || (top && N.UR) || (bottom && N.DR);
  const unsigned nearBits = (left ? 8u : 0u) | (mid ? 6u : 0u) | (right ? 1u : 0u);
  return ~nearBits & 0xFu;
}

// The mask of the painted pixels of a W x H picture, kPdfFileMaskFine times as fine.
std::vector<uint8_t> PdfFileMaskOf(const std::vector<uint8_t>& Painted, int W, int H) {
  static_assert(kPdfFileMaskFine == 4, "a picture's pixel is a nibble of each mask row");
  const size_t rowBytes = (static_cast<size_t>(W) * kPdfFileMaskFine + 7) / 8;
  std::vector<uint8_t> mask(rowBytes * static_cast<size_t>(H) * kPdfFileMaskFine, 0);
  auto p = [&](int X, int Y) {
    return X >= 0 && Y >= 0 && X < W && Y < H &&
           Painted[static_cast<size_t>(Y) * static_cast<size_t>(W) + static_cast<size_t>(X)] != 0;
  };
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const TPdfFileNear n{p(x, y),         p(x - 1, y),     p(x + 1, y),     p(x, y - 1),    p(x, y + 1),
                           p(x - 1, y - 1), p(x + 1, y - 1), p(x - 1, y + 1), p(x + 1, y + 1)};
      for (int j = 0; j < kPdfFileMaskFine; ++j) {
        const unsigned bits = PdfFileMaskNibble(n, j);
        uint8_t& b = mask[(static_cast<size_t>(y) * kPdfFileMaskFine + static_cast<size_t>(j)) * rowBytes +
                          static_cast<size_t>(x) / 2];
        b |= static_cast<uint8_t>(x % 2 == 0 ? bits << 4 : bits);
      }
    }
  return mask;
}

// Where the view painted Picture (drawn on white), as a PDF image mask kPdfFileMaskFine times as
// fine (a bit a pixel, rows whole bytes, 1 where nothing is painted): the view is drawn once
// more, alike, on black, and a pixel white in the one and black in the other is one it left
// alone. The painted part reaches one fine pixel (a quarter of a picture's pixel) past what was
// painted: a reader smooths a mask's edges over about a device pixel, which within the painted
// pixels took half a device pixel off the outer bars (Codabar no longer scanned at 600 dpi).
// Painted counts the picture's pixels the view painted.
std::vector<uint8_t> PdfFileUnpaintedMask(TrptView* View, TBitmap& Picture, Extended Scale, Extended OffsetX,
                                          Extended OffsetY, size_t& Painted) {
  TBitmap dark;
  dark.SetPixelFormat(pf24bit);
  dark.SetSize(Picture.Width(), Picture.Height());
  dark.Canvas()->Brush()->SetColor(clBlack);
  dark.Canvas()->FillRect(RECT{0, 0, dark.Width(), dark.Height()});
  View->Draw(dark.Canvas(), Scale, Scale, OffsetX, OffsetY);
  return PdfFileMaskOf(PdfFilePaintedPixels(Picture, dark, Painted), Picture.Width(), Picture.Height());
}

}  // namespace

namespace {

// Whether a text object's lines are shown through a composite (Unicode) font: East Asian
// charsets, text with marks (combining accents, placed on their characters glyph by glyph, which
// the composite font's text operations do), and text beyond ASCII that the font's own code page
// does not hold.
bool PdfFileNeedsUnicode(const std::vector<std::string>& Lines, size_t Count, TFont* Font) {
  if (IsEastAsian(Font->Charset())) return true;
  // A mark is a character of two bytes or more: ASCII is passed over without decoding.
  for (size_t i = 0; i < Count; ++i) {
    const std::string& s = Lines[i];
    for (size_t p = 0; p < s.size();) {
      if (static_cast<unsigned char>(s[p]) < 0x80) {
        ++p;
        continue;
      }
      const TUtf8Char c = Utf8CharAt(s, p);
      if (c.Cp >= 0x300 && IsZeroWidthChar(c.Cp)) return true;
      p += static_cast<size_t>(c.Len);
    }
  }
  // Text of plain ASCII fits every code page; only other text is tried in the font's own.
  bool ascii = true;
  for (size_t i = 0; i < Count && ascii; ++i)
    for (unsigned char c : Lines[i])
      if (c >= 0x80) {
        ascii = false;
        break;
      }
  if (ascii) return false;
  std::string all;
  for (size_t i = 0; i < Count; ++i) all += Lines[i];
  return !FitsCodePage(all, CharsetCodePage(Font->Charset()));
}

// Pixels a report unit for a view's picture: 4 when printing is optimised or the view is a text,
// else 1. A barcode whose zoom is no whole number has modules of a fraction of a unit: at one
// pixel a unit its bars and spaces were rounded to uneven widths, and the barcode no longer
// scanned. Its picture takes the fewest pixels a unit (up to 4) that make a module a whole
// number of them; a whole zoom keeps one pixel a unit.
Extended PdfFilePictureScale(TrptView* View, bool Fine) {
  Extended s = Fine ? 4 : 1;
  if (auto* bar = dynamic_cast<TrptBarCodeView*>(View); bar && s == 1) {
    s = 4;
    for (int k = 1; k < 4; ++k)
      if (std::fabs(bar->Zoom * k - std::round(bar->Zoom * k)) < 1e-6) {
        s = k;
        break;
      }
  }
  return s;
}

}  // namespace

// What is kept while a text object's lines are written: its font and size, the PDF font named
// last, and the synthetic-bold state (render mode and pen), which hold until the object's "Q".
struct TrptPDFPage::TTextState {
  TFont* Font = nullptr;
  int Size = 0;
  TrptPDFToolkit* Tk = nullptr;
  TrptPDFFont* Named = nullptr;
  bool BoldOn = false, PenSet = false;
};

void TrptPDFPage::AddObject(TrptView* View) { DrawObject(View); }

void TrptPDFPage::DrawObject(TrptView* View) {
  View->SizeForDrawing();  // a picture of the view holds all it draws
  Extended L = View->GetAbsLeft(), T = View->GetAbsTop(), W = View->Width(), H = View->Height();
  // What the view draws past its rectangle (a barcode's digits beside its bars) is inside the
  // clip and the picture too.
  const TrptOverhang over = View->DrawnOverhang();
  const Extended outL = L - over.Left, outT = T - over.Top, outW = W + over.Left + over.Right,
                 outH = H + over.Top + over.Bottom;
  Line("q");
  Line(X(outL), " ", Y(outT + outH), " ", TNum{outW * 0.75}, " ", TNum{outH * 0.75}, " re");
  Line("W");
  Line("n");
  auto* memo = dynamic_cast<TrptCustomMemoView*>(View);
  const bool html = memo && File->HTMLTags && memo->Text().find('<') != std::string::npos &&
                    memo->Text().find('>') != std::string::npos;
  if (memo && memo->Rotation() == 0 && (memo->BrushStyle == bsSolid || memo->BrushStyle == bsClear) && !html) {
    DrawMemo(memo, L, T, W, H);
  } else if (dynamic_cast<TrptCustomLineView*>(View)) {
    Line(TRGB{View->Frame()->Color}, " RG");
    Line(TNum{View->Frame()->Width * 0.75}, " w");
    Line(X(L), " ", Y(T), " m");
    Line(X(L + W), " ", Y(T + H), " l");
    Line("S");
  } else if (dynamic_cast<TrptShapeView*>(View) && static_cast<TrptShapeView*>(View)->Shape == skRectangle) {
    Line(TRGB{View->Frame()->Color}, " RG");
    Line(TNum{View->Frame()->Width * 0.75}, " w");
    // A transparent rectangle is only outlined.
    if (View->Color != clNone) Line(TRGB{View->Color}, " rg");
    Line(X(L), " ", Y(T + H), " ", TNum{W * 0.75}, " ", TNum{H * 0.75}, " re");
    Line(View->Color != clNone ? "B" : "S");
  } else if (!(View->Name() == "_pagebackground" && !File->Background)) {
    DrawAsPicture(View, memo != nullptr, over, L, T, W, H);
  }
  Line("Q");
}

// A text object drawn as text: its shadow, its background, its frame and its lines.
void TrptPDFPage::DrawMemo(TrptCustomMemoView* Memo, Extended L, Extended T, Extended W, Extended H) {
  TrptFrame* f = Memo->Frame();
  if (f->DropShadow) {
    const Extended s = f->ShadowWidth;
    W -= s;
    H -= s;
    Memo->SetBounds(Memo->Left(), Memo->Top(), W, H);
    Line(TRGB{f->ShadowColor}, " rg");
    Line(TRGB{f->ShadowColor}, " RG");
    Line(X(L + W), " ", Y(T + H + s), " ", TNum{s * 0.75}, " ", TNum{H * 0.75}, " re");
    Line("B");
    Line(X(L + s), " ", Y(T + H + s), " ", TNum{W * 0.75}, " ", TNum{s * 0.75}, " re");
    Line("B");
  }
  TFont* font = Memo->Font();
  TColor color = Memo->Color;
  if (Memo->Highlight()->Active) {
    font = Memo->Highlight()->Font();
    color = Memo->Highlight()->Color;
  }
  if (color != clNone) {
    Line(TRGB{color}, " rg");
    Line(X(L), " ", Y(T + H), " ", TNum{W * 0.75}, " ", TNum{H * 0.75}, " re");
    Line("f");
  }
  Frame(Memo, L, T, W, H);
  DrawMemoLines(Memo, font);
  if (f->DropShadow) Memo->SetBounds(Memo->Left(), Memo->Top(), W + f->ShadowWidth, H + f->ShadowWidth);
}

void TrptPDFPage::DrawMemoLines(TrptCustomMemoView* Memo, TFont* Font) {
  // Bytes that are no UTF-8, U+FFFE, U+FFFF and control characters but tab and line ends
  // become U+FFFD, as in every export: the text shown and the ToUnicode maps hold characters.
  std::string laid = Memo->LayoutText(true);
  if (!IsXmlSafeText(laid)) laid = XmlSafeText(laid);
  const size_t count = SplitLines(laid, FLines);
  if (count == 0) return;
  const bool unicode = PdfFileNeedsUnicode(FLines, count, Font);
  TrptPDFFont* pf = File->Fonts[static_cast<size_t>(File->AddFont(Font, unicode))].get();
  TTextState state;
  state.Font = Font;
  state.Size = Font->Size();
  Line(TRGB{Font->Color()}, " rg");
  state.Tk = File->Toolkit.get();
  state.Tk->SetMemo(Memo);
  const int n = static_cast<int>(count);
  for (int i = 0; i < n; ++i) DrawMemoLine(state, pf, i, n);
}

// A font is named where text is shown with it, so that only fonts that show text are written
// (an empty line, or one drawn wholly from other faces, names none).
void TrptPDFPage::NameFont(TTextState& S, TrptPDFFont* F) {
  F->Shown = true;
  if (F == S.Named) return;
  Line("/F", F->NameNumber(), " ", S.Size, " Tf");
  S.Named = F;
}

// A style the face lacks is drawn as the screen makes it up (TrptPDFFont::SyntheticBold): bold as
// the outlines filled and stroked with a pen of one report unit, which widens them by that unit
// (the characters keep their places: the text layout places them by the face's own advances);
// italic slanted through the text matrix. The pen and the text state hold until the object's "Q".
void TrptPDFPage::StyleFor(TTextState& S, TrptPDFFont* F) {
  constexpr Extended kBoldPen = 0.75;  // one report unit in points
  const bool want = F->SyntheticBold();
  if (want && !S.PenSet) {
    Line(TRGB{S.Font->Color()}, " RG");
    Line(TNum{kBoldPen}, " w");
    S.PenSet = true;
  }
  if (want != S.BoldOn) {
    Line(want ? "2 Tr" : "0 Tr");
    S.BoldOn = want;
  }
}

// The text position: the line's start (an upright one as a move), or within the line where the
// slant changes (the matrix set anew).
void TrptPDFPage::PlaceText(bool Slanted, Extended AtX, Extended AtY, bool LineStart) {
  if (LineStart && !Slanted) Line(TNum{AtX}, " ", TNum{AtY}, " Td");
  else Line(Slanted ? "1 0 0.2 1 " : "1 0 0 1 ", TNum{AtX}, " ", TNum{AtY}, " Tm");
}

void TrptPDFPage::DrawMemoLine(TTextState& S, TrptPDFFont* Pf, int I, int N) {
  const std::string& line = FLines[static_cast<size_t>(I)];
  std::string& p = FText;
  // Right-to-left text is shown in its stored order, as on the screen and in print.
  TrptPDFToolkit::PrepareTextInto(line, p);
  if (std::all_of(p.begin(), p.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; })) return;
  const Extended x = S.Tk->GetHTextPos(line) * 0.75;
  const Extended y = PageHeight - S.Tk->GetVTextPos(I, N) * 0.75;
  StyleFor(S, Pf);
  // The line's text as its replacement for readers that would join its letters: they take the
  // text of the marked span instead of inferring blanks from the glyphs' places.
  const bool actual = PdfFileSpacedLetters(line);
  if (actual) Line("/Span <</ActualText (", S.Tk->PrepareString(line), ")>> BDC");
  Line("BT");
  PlaceText(Pf->SyntheticItalic(), x, y, true);
  if (!Pf->Unicode) {
    NameFont(S, Pf);
    Line(Pf->Operand(p), " Tj");
  } else {
    ShowFallbackRuns(S, Pf, x, y);
  }
  Line("ET");
  if (actual) Line("EMC");
  if (S.Font->Style().Contains(fsUnderline)) {
    const Extended w = S.Tk->GetLineWidth(line);
    Line(TRGB{S.Font->Color()}, " RG");
    Line(TNum{S.Size * 0.08}, " w");
    Line(TNum{x}, " ", TNum{y - S.Size * 0.12}, " m");
    Line(TNum{x + w * 0.75}, " ", TNum{y - S.Size * 0.12}, " l");
    Line("S");
    S.PenSet = false;
  }
}

// The prepared line (FText) through a composite font: characters the face lacks are shown from
// the face the screen draws them with, each run of one face with its own font; the text position
// runs on between them.
void TrptPDFPage::ShowFallbackRuns(TTextState& S, TrptPDFFont* Pf, Extended AtX, Extended AtY) {
  const std::string& p = FText;
  bool slanted = Pf->SyntheticItalic();
  std::string raw;
  for (size_t c = 0; c < p.size(); ++c) {
    if (p[c] == '\\' && c + 1 < p.size()) ++c;
    raw += p[c];
  }
  TrptPDFFont* current = Pf;
  std::string run;
  // The runs shown so far: where the slant changes, the position after them is worked out from
  // the fonts' widths, as the reader moves on by them.
  std::vector<std::pair<TrptPDFFont*, std::string>> shown;
  // The last character shown that is no mark, and its font: marks from another face are drawn
  // on it.
  TrptPDFFont* baseFont = nullptr;
  uint32_t baseCp = 0;
  auto flush = [&] {
    if (run.empty()) return;
    NameFont(S, current);
    Line(current->ShowText(run, baseFont, baseCp));
    shown.emplace_back(current, run);
    for (uint32_t c : CodePoints(run))
      if (!(c >= 0x300 && IsZeroWidthChar(c))) {
        baseFont = current;
        baseCp = c;
      }
    run.clear();
  };
  for (uint32_t cp : CodePoints(raw)) {
    TrptPDFFont* want = FallbackFontFor(S, Pf, cp);
    if (want != current) {
      flush();
      current = want;
      StyleFor(S, current);
      if (current->SyntheticItalic() != slanted) {
        slanted = !slanted;
        Extended advance = 0;
        for (const auto& [runFont, runText] : shown)
          for (uint32_t c : CodePoints(runText)) advance += runFont->CharWidth(c) * S.Size / 1000.0;
        PlaceText(slanted, AtX + advance, AtY, false);
      }
    }
    run += Utf8Of(cp);
  }
  flush();
}

// The font a character is shown with: the text's own, or the face the screen draws it with
// where the own face lacks it.
TrptPDFFont* TrptPDFPage::FallbackFontFor(TTextState& S, TrptPDFFont* Pf, uint32_t Cp) {
  if (Cp < 0x80 || Pf->HasGlyph(Cp)) return Pf;
  const std::string family = Pf->FaceFamilyOf(Cp);
  if (family.empty() || family == Pf->FaceFamilyOf('A')) return Pf;
  TFont fb;
  fb.Assign(S.Font);
  fb.SetName(family);
  return File->Fonts[static_cast<size_t>(File->AddFont(&fb, true))].get();
}

// Any other view as a picture of it, with its frame drawn over it as lines. The frame is kept
// out of the picture (its width set to 0 while it is drawn, restored even when drawing fails).
void TrptPDFPage::DrawAsPicture(TrptView* View, bool Memo, const TrptOverhang& Over, Extended L, Extended T,
                                Extended W, Extended H) {
  TrptFrame* f = View->Frame();
  const double savedWidth = f->Width;
  if (f->Width > 0) f->Width = 0;
  try {
    const Extended s = PdfFilePictureScale(View, File->PrintOptimized || Memo);
    // The picture in whole pixels, each standing for 1/s of a unit: the view's rectangle at its
    // own size in pixels, and what it draws past it rounded up to whole pixels. The view is
    // drawn at a whole pixel, into exactly its own number of pixels, and the picture is placed
    // at exactly its size: a picture a pixel larger than its place, or a view drawn half a pixel
    // off, had its bars stretched by a pixel (a barcode no longer scanned).
    const RECT pad = rptPicturePadding(Over, s);
    const int bodyW = std::max(1, rptRound(s * W)), bodyH = std::max(1, rptRound(s * H));
    const int picW = pad.left + bodyW + pad.right, picH = pad.top + bodyH + pad.bottom;
    const bool barcode = dynamic_cast<TrptBarCodeView*>(View) != nullptr;
    // A view that tells how it draws, drawn alike before (a thumbnail on every row), shows the
    // picture made then: it is neither drawn nor compared again.
    std::string& viewKey = File->ViewKey;
    int drawn = -1;
    if (!barcode) {
      View->DrawingKeyInto(File->ViewDrawing, s, s, pad.left - L * s, pad.top - T * s);
      drawn = SharedPictureOfView(File->ViewDrawing, picW, picH, viewKey);
    } else {
      viewKey.clear();
    }
    if (drawn >= 0) {
      ShowSharedPicture(static_cast<size_t>(drawn), s, L - pad.left / s, T - pad.top / s);
      f->Width = savedWidth;
      Frame(View, L, T, W, H);
      return;
    }
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(picW, picH);
    bmp.Canvas()->Brush()->SetColor(clWhite);
    bmp.Canvas()->FillRect(RECT{0, 0, bmp.Width(), bmp.Height()});
    View->Draw(bmp.Canvas(), s, s, pad.left - L * s, pad.top - T * s);
    auto encode = [&bmp](TMemoryStream& Data) {
      TJPEGImage jpg;
      jpg.Assign(&bmp);
      jpg.SetCompressionQuality(100);
      jpg.SaveToStream(&Data);
    };
    if (barcode) {
      TMemoryStream data;
      encode(data);
      PutMaskedPicture(View, bmp, data, s, pad.left - L * s, pad.top - T * s, L - pad.left / s, T - pad.top / s);
    } else {
      const size_t index = PutSharedPicture(bmp, encode, s, L - pad.left / s, T - pad.top / s);
      if (!viewKey.empty()) File->SharedViewIndex.emplace(viewKey, index);
    }
  } catch (...) {
    f->Width = savedWidth;
    throw;
  }
  f->Width = savedWidth;
  Frame(View, L, T, W, H);
}

// A barcode paints its bars and spaces, the boxes of its text and the glyphs, and leaves the rest
// of its place as it was: its picture is shown through a mask of what it painted, so that the
// objects under it show around its bars as on the page images (the picture's white once covered
// them beside the bars above the text strip and half a unit past the last bar). A mask, not a
// clip: a reader places the mask exactly as the picture, where a clip's edges fall where the
// picture's pixels would be, and a reader that puts pictures on whole device pixels shaved the
// outer bars (EAN-8 no longer scanned at 300 dpi). Nothing is shown when it painted nothing.
void TrptPDFPage::PutMaskedPicture(TrptView* View, TBitmap& Bmp, TMemoryStream& Data, Extended S, Extended OffsetX,
                                   Extended OffsetY, Extended PicL, Extended PicT) {
  size_t painted = 0;
  const std::vector<uint8_t> mask = PdfFileUnpaintedMask(View, Bmp, S, OffsetX, OffsetY, painted);
  if (painted == 0) return;
  const Extended picW = Bmp.Width() / S, picH = Bmp.Height() / S;
  TMemoryStream bits, packed;
  bits.WriteBuffer(mask.data(), static_cast<int64_t>(mask.size()));
  rptCompressStream(&bits, &packed, 3);
  TMaskedPicture pic;
  pic.Width = Bmp.Width();
  pic.Height = Bmp.Height();
  pic.MaskWidth = Bmp.Width() * kPdfFileMaskFine;
  pic.MaskHeight = Bmp.Height() * kPdfFileMaskFine;
  Content->Seek(0, soEnd);
  pic.JpegAt = static_cast<uint32_t>(Content->Position());
  pic.JpegSize = static_cast<uint32_t>(Data.Size());
  Content->WriteBuffer(Data.Memory(), Data.Size());
  pic.MaskAt = static_cast<uint32_t>(Content->Position());
  pic.MaskSize = static_cast<uint32_t>(packed.Size());
  Content->WriteBuffer(packed.Memory(), packed.Size());
  Line("q");
  Line(TNum{picW * 0.75}, " 0 0 ", TNum{picH * 0.75}, " ", X(PicL), " ", Y(PicT + picH), " cm");
  Line("/Im", static_cast<int>(Pictures.size()), " Do");
  Line("Q");
  Pictures.push_back(pic);
}

namespace {

// A digest of bytes: two lanes of eight bytes at a time, each mixed by its own multiplier and
// rotation, with the count of bytes taken.
class TPictureDigest {
public:
  void Take(const uint8_t* P, size_t N) {
    size_t i = 0;
    for (; i + 8 <= N; i += 8) {
      uint64_t word;
      std::memcpy(&word, P + i, 8);
      Mix(word);
    }
    uint64_t rest = 0;
    std::memcpy(&rest, P + i, N - i);
    Mix(rest ^ (static_cast<uint64_t>(N - i) << 56));
    FCount += N;
  }
  // The two lanes, the count and the given tag (what was digested: pixels of a size, a view).
  std::string Key(std::string_view Tag) const {
    std::string key(3 * sizeof(uint64_t), '\0');
    std::memcpy(key.data(), &FFnv, sizeof FFnv);
    std::memcpy(key.data() + sizeof FFnv, &FMix, sizeof FMix);
    std::memcpy(key.data() + 2 * sizeof FFnv, &FCount, sizeof FCount);
    key.append(Tag);
    return key;
  }

private:
  void Mix(uint64_t Word) {
    FFnv = (FFnv ^ Word) * 0x100000001B3ull;
    FFnv = (FFnv << 29) | (FFnv >> 35);
    FMix = (FMix + Word) * 0xC2B2AE3D27D4EB4Full;
    FMix = (FMix << 31) | (FMix >> 33);
  }
  uint64_t FFnv = 1469598103934665603ull, FMix = 0x9E3779B97F4A7C15ull, FCount = 0;
};

}  // namespace

// The shared picture a view's drawing key stands for, when a view of that key was drawn before
// in a picture of W x H pixels (-1 when none was); Key is set to the key's digest and the size
// (empty when the view tells no key). The key is digested as the pixels are. ViewKey may be
// taken (the caller's room for the next key).
int TrptPDFPage::SharedPictureOfView(std::string& ViewKey, int W, int H, std::string& Key) {
  if (ViewKey.empty()) {
    Key.clear();
    return -1;
  }
  if (ViewKey != File->LastViewDrawing) {
    TPictureDigest d;
    d.Take(reinterpret_cast<const uint8_t*>(ViewKey.data()), ViewKey.size());
    File->LastViewDigest = d.Key("view");
    File->LastViewDrawing.swap(ViewKey);
  }
  Key.assign(File->LastViewDigest);
  Key.append(reinterpret_cast<const char*>(&W), sizeof W).append(reinterpret_cast<const char*>(&H), sizeof H);
  auto found = File->SharedViewIndex.find(Key);
  return found != File->SharedViewIndex.end() ? static_cast<int>(found->second) : -1;
}

// Any other picture as an image object of the document, shared by every view drawn alike: the
// pixels are compared by a digest (two independent 64-bit hashes, the count and the size), and a
// picture met before is neither encoded nor written again. A picture inline in each page's
// content made a report of one thumbnail or logo a row carry it once a row (a 200-page picking
// sheet five times the size of the same drawing written by cairo).
size_t TrptPDFPage::PutSharedPicture(TBitmap& Bmp, const std::function<void(TMemoryStream&)>& Encode, Extended S,
                                     Extended PicL, Extended PicT) {
  const int w = Bmp.Width(), h = Bmp.Height();
  const size_t row = static_cast<size_t>(w) * 3;
  TPictureDigest d;
  for (int y = 0; y < h; ++y) d.Take(static_cast<const uint8_t*>(Bmp.ScanLine(y)), row);
  std::string key = d.Key("pixels");
  key.append(reinterpret_cast<const char*>(&w), sizeof w).append(reinterpret_cast<const char*>(&h), sizeof h);
  auto found = File->SharedPictureIndex.find(key);
  size_t index;
  if (found != File->SharedPictureIndex.end()) {
    index = found->second;
  } else {
    TMemoryStream data;
    Encode(data);
    TrptPDFFile::TSharedPicture pic;
    pic.Width = w;
    pic.Height = h;
    Content->Seek(0, soEnd);
    pic.JpegAt = static_cast<uint32_t>(Content->Position());
    pic.JpegSize = static_cast<uint32_t>(data.Size());
    Content->WriteBuffer(data.Memory(), data.Size());
    index = File->SharedPictures.size();
    File->SharedPictures.push_back(pic);
    File->SharedPictureIndex.emplace(std::move(key), index);
  }
  ShowSharedPicture(index, S, PicL, PicT);
  return index;
}

void TrptPDFPage::ShowSharedPicture(size_t Index, Extended S, Extended PicL, Extended PicT) {
  if (std::find(SharedShown.begin(), SharedShown.end(), Index) == SharedShown.end()) SharedShown.push_back(Index);
  const TrptPDFFile::TSharedPicture& pic = File->SharedPictures[Index];
  const Extended picW = pic.Width / S, picH = pic.Height / S;
  Line("q");
  Line(TNum{picW * 0.75}, " 0 0 ", TNum{picH * 0.75}, " ", X(PicL), " ", Y(PicT + picH), " cm");
  Line("/Ps", static_cast<int>(Index), " Do");
  Line("Q");
}

void TrptPDFPage::SaveToStream(TStream* Stream) {
  TrptPDFElement::SaveToStream(Stream);
  const int g = File->FirstPageObj + 2 * Number - 1;
  File->AddXRef(Stream);
  WriteLn(Stream, IntToStr(g) + " 0 obj");
  WriteLn(Stream, "<<");
  WriteLn(Stream, "/Type /Page");
  WriteLn(Stream, "/Parent " + IntToStr(File->PagesObj) + " 0 R");
  WriteLn(Stream, "/MediaBox [0 0 " + F4(PageWidth) + " " + F4(PageHeight) + " ]");
  WriteLn(Stream, "/Resources <<");
  WriteLn(Stream, "/Font <<");
  for (auto& f : File->Fonts)
    if (f->Shown)
      WriteLn(Stream, "/F" + IntToStr(f->NameNumber()) + " " + IntToStr(f->Number + File->PagesObj) + " 0 R");
  WriteLn(Stream, ">>");
  WriteLn(Stream, "/XObject <<");
  for (size_t i = 0; i < Pictures.size(); ++i)
    WriteLn(Stream, "/Im" + IntToStr(static_cast<int>(i)) + " " + IntToStr(Pictures[i].Obj) + " 0 R");
  for (size_t i : SharedShown)
    WriteLn(Stream, "/Ps" + IntToStr(static_cast<int>(i)) + " " + IntToStr(File->SharedPictures[i].Obj) + " 0 R");
  WriteLn(Stream, ">>");
  WriteLn(Stream, "/ProcSet [/PDF /Text /ImageC ]");
  WriteLn(Stream, ">>");
  WriteLn(Stream, "/Contents " + IntToStr(g + 1) + " 0 R");
  WriteLn(Stream, ">>");
  WriteLn(Stream, "endobj");
  File->AddXRef(Stream);
  WriteLn(Stream, IntToStr(g + 1) + " 0 obj");
  Write(Stream, "<< ");
  if (PackedFrom >= 0) {
    WriteLn(Stream, "/Filter /FlateDecode /Length " + IntToStr(static_cast<int>(ContentLength)) + " /Length1 " +
                        IntToStr(static_cast<int>(PackedFrom)) + " >>");
  } else {
    WriteLn(Stream, "/Length " + IntToStr(static_cast<int>(ContentLength)) + " >>");
  }
  WriteLn(Stream, "stream");
  if (ContentLength > 0) {
    Content->SetPosition(ContentStart);
    Stream->CopyFrom(Content, ContentLength);
  }
  if (PackedFrom >= 0) WriteLn(Stream, "");
  WriteLn(Stream, "endstream");
  WriteLn(Stream, "endobj");
}

// ---- Buffered file ----

namespace {
constexpr size_t kFileBuffer = 256 * 1024;
}  // namespace

TrptBufferedFileStream::TrptBufferedFileStream(const std::string& AFileName, uint16_t Mode)
    : TFileStream(AFileName, Mode) {
  FFilePos = THandleStream::Seek(0, soCurrent);
  FBuffer.reserve(kFileBuffer);
}

TrptBufferedFileStream::TrptBufferedFileStream(int Handle) : TFileStream(Handle, std::string()) {
  FFilePos = THandleStream::Seek(0, soCurrent);
  FBuffer.reserve(kFileBuffer);
}

TrptBufferedFileStream::~TrptBufferedFileStream() {
  try {
    Flush();
  } catch (...) {
  }
}

void TrptBufferedFileStream::Flush() {
  if (FBuffer.empty()) return;
  const int64_t n = static_cast<int64_t>(FBuffer.size());
  errno = 0;
  const int64_t written = THandleStream::Write(FBuffer.data(), n);
  const int cause = errno;
  FBuffer.clear();
  if (written != n)
    throw EWriteError(cause != 0 ? "Stream write error: " + std::string(std::strerror(cause)) : "Stream write error");
  FFilePos += n;
}

int64_t TrptBufferedFileStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  if (FBuffer.size() + static_cast<size_t>(Count) > kFileBuffer) {
    Flush();
    if (static_cast<size_t>(Count) >= kFileBuffer) {
      const int64_t written = THandleStream::Write(Buffer, Count);
      if (written > 0) FFilePos += written;
      Wrote();
      return written;
    }
  }
  FBuffer.append(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
  Wrote();
  return Count;
}

int64_t TrptBufferedFileStream::Read(void* Buffer, int64_t Count) {
  Flush();
  const int64_t n = THandleStream::Read(Buffer, Count);
  if (n > 0) FFilePos += n;
  return n;
}

int64_t TrptBufferedFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // Asking where the end of the written text lies needs no flush, nor going to the end where the
  // writing stands.
  const int64_t at = FFilePos + static_cast<int64_t>(FBuffer.size());
  if (Origin == soCurrent && Offset == 0) return at;
  if (Origin == soEnd && Offset == 0 && FEnd >= 0 && at == FEnd) return at;
  Flush();
  FFilePos = THandleStream::Seek(Offset, Origin);
  if (Origin == soEnd && Offset == 0) FEnd = FFilePos;
  return FFilePos;
}

int64_t TrptBufferedFileStream::Size() {
  Flush();
  FEnd = THandleStream::Size();
  return FEnd;
}

void TrptBufferedFileStream::SetSize(int64_t NewSize) {
  Flush();
  THandleStream::SetSize(NewSize);
  FFilePos = THandleStream::Seek(0, soCurrent);
  FEnd = -1;
}

// ---- Document ----

TrptPDFFile::TrptPDFFile(bool UseFileCache, const std::string& TempDir) : Toolkit(std::make_unique<TrptPDFToolkit>()) {
  FontData = rptPDFFontData;
  if (UseFileCache) {
    // Scratch space without a name: nothing of it stays in the folder when the export is killed.
    Content = std::make_unique<TrptBufferedFileStream>(OpenNamelessFile(TempDir));
  } else {
    Content = std::make_unique<TMemoryStream>();
  }
}

TrptPDFFile::~TrptPDFFile() {
  FPacker.reset();  // the threads end before the pages they may still be deflating go
  Pages.clear();
  Fonts.clear();
  Content.reset();
}

void TrptPDFPage::SavePictures(TStream* Stream) {
  for (const TMaskedPicture& p : Pictures) {
    File->AddXRef(Stream);
    WriteLn(Stream, IntToStr(p.Obj) + " 0 obj");
    WriteLn(Stream, "<< /Type /XObject /Subtype /Image /Width " + IntToStr(p.Width) + " /Height " + IntToStr(p.Height) +
                        " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Interpolate true /Filter /DCTDecode /Mask " +
                        IntToStr(p.Obj + 1) + " 0 R /Length " + IntToStr(static_cast<int>(p.JpegSize)) + " >>");
    WriteLn(Stream, "stream");
    Content->SetPosition(p.JpegAt);
    Stream->CopyFrom(Content, p.JpegSize);
    WriteLn(Stream, "");
    WriteLn(Stream, "endstream");
    WriteLn(Stream, "endobj");
    File->AddXRef(Stream);
    WriteLn(Stream, IntToStr(p.Obj + 1) + " 0 obj");
    WriteLn(Stream, "<< /Type /XObject /Subtype /Image /Width " + IntToStr(p.MaskWidth) + " /Height " +
                        IntToStr(p.MaskHeight) + " /ImageMask true /Filter /FlateDecode /Length " + IntToStr(static_cast<int>(p.MaskSize)) + " >>");
    WriteLn(Stream, "stream");
    Content->SetPosition(p.MaskAt);
    Stream->CopyFrom(Content, p.MaskSize);
    WriteLn(Stream, "");
    WriteLn(Stream, "endstream");
    WriteLn(Stream, "endobj");
  }
}

void TrptPDFFile::SaveSharedPictures(TStream* Stream) {
  for (const TSharedPicture& p : SharedPictures) {
    AddXRef(Stream);
    WriteLn(Stream, IntToStr(p.Obj) + " 0 obj");
    WriteLn(Stream, "<< /Type /XObject /Subtype /Image /Width " + IntToStr(p.Width) + " /Height " + IntToStr(p.Height) +
                        " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Interpolate true /Filter /DCTDecode /Length " +
                        IntToStr(static_cast<int>(p.JpegSize)) + " >>");
    WriteLn(Stream, "stream");
    Content->SetPosition(p.JpegAt);
    Stream->CopyFrom(Content.get(), p.JpegSize);
    WriteLn(Stream, "");
    WriteLn(Stream, "endstream");
    WriteLn(Stream, "endobj");
  }
}

TrptPDFPage* TrptPDFFile::AddPage(TrptReportPage* Page, int Source) {
  FinishPages(Pages.size());
  Pages.push_back(std::make_unique<TrptPDFPage>(this, Page));
  Pages.back()->Number = static_cast<int>(Pages.size());
  Pages.back()->Source = Source >= 0 ? Source : static_cast<int>(Pages.size()) - 1;
  FontObjCount = EmbeddedFonts ? 3 : 2;
  return Pages.back().get();
}

int TrptPDFFile::AddFont(TFont* Font, bool Unicode) {
  for (size_t i = 0; i < Fonts.size(); ++i) {
    TFont* f = Fonts[i]->Font.get();
    if (f->Name() == Font->Name() && f->Style() == Font->Style() && f->Charset() == Font->Charset() &&
        Fonts[i]->Unicode == Unicode)
      return static_cast<int>(i);
  }
  FontObjCount = EmbeddedFonts ? 3 : 2;
  Fonts.push_back(std::make_unique<TrptPDFFont>(this, Font, Unicode));
  Fonts.back()->FName = FontObjCount * static_cast<int>(Fonts.size() - 1);
  return static_cast<int>(Fonts.size()) - 1;
}

namespace {

std::atomic<int64_t> gDeflateNanoseconds{0};

int64_t ThreadCpuNanoseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

int64_t rptPDFDeflateNanoseconds() { return gDeflateNanoseconds.load(std::memory_order_relaxed); }

// A finished page handed over to be deflated: its content (the text it was drawn into, which the
// next page's drawing no longer needs) and, once deflated, its packed text. A job is reused from
// page to page, its texts keeping their room.
struct TrptPDFJob {
  TrptPDFText Plain;
  size_t From = 0, To = 0;  // the page's content in Plain
  TrptPDFPage* Page = nullptr;
  std::string Packed;
  bool Taken = false, Done = false;
  std::exception_ptr Failure;
};

// Threads that deflate the finished pages one by one, in the order handed over, while the main
// thread draws the pages after them. The main thread waits only when every job is in use (it then
// deflates a page itself) and for the last pages when the document is saved.
class TrptPDFPacker {
public:
  explicit TrptPDFPacker(size_t Threads) : FJobLimit(kWakeAt + 2 * Threads + 1) {
    // The deflate states (level 9, as the content streams ask) are each thread's own and kept for
    // the document: a state is tens of kilobytes that would otherwise be zero pages faulted in
    // anew. Without threads the main thread deflates every page itself.
    try {
      for (size_t t = 0; t < Threads; ++t) {
        FDeflaters.push_back(std::make_unique<TrptDeflater>(3));
        FThreads.emplace_back(&TrptPDFPacker::Run, this, FDeflaters.back().get());
      }
    } catch (...) {
      if (FDeflaters.size() > FThreads.size()) FDeflaters.pop_back();
      if (FThreads.empty()) throw;
    }
  }

  ~TrptPDFPacker() {
    {
      std::lock_guard<std::mutex> g(FLock);
      FStop = true;
    }
    FWork.notify_all();
    for (std::thread& t : FThreads) t.join();
  }

  // A job to hand the next page over with: a spare one, a new one while there are fewer than the
  // limit, else null (the caller parks the oldest first).
  std::unique_ptr<TrptPDFJob> Spare() {
    std::lock_guard<std::mutex> g(FLock);
    if (!FSpare.empty()) {
      std::unique_ptr<TrptPDFJob> j = std::move(FSpare.back());
      FSpare.pop_back();
      return j;
    }
    if (FJobs >= FJobLimit) return nullptr;
    ++FJobs;
    return std::make_unique<TrptPDFJob>();
  }

  void Submit(std::unique_ptr<TrptPDFJob> Job) {
    Job->Taken = Job->Done = false;
    Job->Failure = nullptr;
    bool wake;
    {
      std::lock_guard<std::mutex> g(FLock);
      FQueue.push_back(std::move(Job));
      ++FUntaken;
      // A thread busy with a page takes the next one by itself when it is done; an idle one is
      // woken once a few pages wait (each wake is a system call and, on a busy processor, a
      // switch of threads). The main thread deflates what is left when it has to wait.
      wake = FIdle > 0 && FUntaken >= kWakeAt;
    }
    if (wake) FWork.notify_one();
  }

  // The oldest job handed over, once its page is deflated; null when there is none, or when it is
  // not deflated yet and Wait is false. Waiting, the calling thread deflates pages meanwhile.
  std::unique_ptr<TrptPDFJob> Oldest(bool Wait) {
    std::unique_lock<std::mutex> lock(FLock);
    if (FQueue.empty()) return nullptr;
    TrptPDFJob* job = FQueue.front().get();
    if (!job->Done) {
      if (!Wait) return nullptr;
      const int64_t t0 = ThreadCpuNanoseconds();
      if (!FOwn) FOwn = std::make_unique<TrptDeflater>(3);
      if (FIdle > 0 && FUntaken > 1) FWork.notify_all();
      while (!job->Done)
        if (!DeflateOne(lock, *FOwn)) FDone.wait(lock);
      gDeflateNanoseconds.fetch_add(ThreadCpuNanoseconds() - t0, std::memory_order_relaxed);
    }
    std::unique_ptr<TrptPDFJob> out = std::move(FQueue.front());
    FQueue.pop_front();
    return out;
  }

  void GiveBack(std::unique_ptr<TrptPDFJob> Job) {
    Job->Plain.Clear();
    Job->Page = nullptr;
    std::lock_guard<std::mutex> g(FLock);
    FSpare.push_back(std::move(Job));
  }

private:
  // Deflates the first page not taken yet with D (the lock released meanwhile); false when every
  // page handed over is taken.
  bool DeflateOne(std::unique_lock<std::mutex>& Lock, TrptDeflater& D) {
    TrptPDFJob* job = nullptr;
    for (const std::unique_ptr<TrptPDFJob>& j : FQueue)
      if (!j->Taken) {
        job = j.get();
        break;
      }
    if (!job) return false;
    job->Taken = true;
    --FUntaken;
    Lock.unlock();
    std::exception_ptr failure;
    try {
      D.Compress(job->Plain.Data() + job->From, job->To - job->From, job->Packed);
    } catch (...) {
      failure = std::current_exception();
    }
    Lock.lock();
    job->Failure = failure;
    job->Done = true;
    FDone.notify_all();
    return true;
  }

  // A thread deflates and waits for pages, nothing else: its CPU time, taken once at its end, is
  // the time of its deflates.
  void Run(TrptDeflater* D) {
    const int64_t t0 = ThreadCpuNanoseconds();
    {
      std::unique_lock<std::mutex> lock(FLock);
      while (!FStop) {
        if (DeflateOne(lock, *D)) continue;
        ++FIdle;
        FWork.wait(lock);
        --FIdle;
      }
    }
    gDeflateNanoseconds.fetch_add(ThreadCpuNanoseconds() - t0, std::memory_order_relaxed);
  }

  static constexpr size_t kWakeAt = 3;  // pages waiting that wake an idle thread
  const size_t FJobLimit;
  size_t FJobs = 0, FIdle = 0, FUntaken = 0;
  bool FStop = false;
  std::mutex FLock;
  std::condition_variable FWork, FDone;
  std::deque<std::unique_ptr<TrptPDFJob>> FQueue;  // handed over, oldest first
  std::vector<std::unique_ptr<TrptPDFJob>> FSpare;
  std::vector<std::unique_ptr<TrptDeflater>> FDeflaters;  // one a thread
  std::unique_ptr<TrptDeflater> FOwn;                     // the waiting thread's, made when it first helps
  std::vector<std::thread> FThreads;
};

namespace {

// The threads that deflate a document's pages: the main thread draws a page in about the time a
// thread deflates one at level 9, so two keep up with it and leave room; one where the machine
// has no more than two processors, the main thread drawing on the other.
size_t PdfFileDeflateThreads() {
  static const size_t kThreads = [] {
    const unsigned n = std::thread::hardware_concurrency();
    return n > 2 ? size_t{2} : size_t{1};
  }();
  return kThreads;
}

}  // namespace

void TrptPDFFile::FinishPages(size_t Count) {
  // Only the last page is ever unfinished, and the text holds its content alone: each page is
  // parked, or handed over, when the next one starts.
  for (; FFinished < Count; ++FFinished) {
    TrptPDFPage* p = Pages[FFinished].get();
    p->PlainTo = Text.Size();
    if (Compressed) {
      if (!FPacker) FPacker = std::make_unique<TrptPDFPacker>(PdfFileDeflateThreads());
      std::unique_ptr<TrptPDFJob> job = FPacker->Spare();
      if (!job) {
        // Every job is handed over: the oldest is waited for (pages are deflated meanwhile).
        job = FPacker->Oldest(true);
        ParkJob(*job);
        job->Plain.Clear();
      }
      // The page's text goes with the job, and the next page is drawn into the job's spare room.
      job->Plain.Swap(Text);
      job->From = p->PlainFrom;
      job->To = p->PlainTo;
      job->Page = p;
      FPacker->Submit(std::move(job));
      ParkDeflated(false);
      continue;
    }
    Content->Seek(0, soEnd);
    p->ContentStart = static_cast<uint32_t>(Content->Position());
    p->ContentLength = static_cast<uint32_t>(p->PlainTo - p->PlainFrom);
    p->PackedFrom = -1;
    if (p->ContentLength > 0)
      Content->WriteBuffer(Text.Data() + p->PlainFrom, static_cast<int64_t>(p->ContentLength));
    Text.Clear();
  }
}

void TrptPDFFile::ParkJob(TrptPDFJob& Job) {
  if (Job.Failure) std::rethrow_exception(Job.Failure);
  TrptPDFPage* p = Job.Page;
  Content->Seek(0, soEnd);
  p->ContentStart = static_cast<uint32_t>(Content->Position());
  p->ContentLength = static_cast<uint32_t>(Job.Packed.size());
  p->PackedFrom = static_cast<int64_t>(Job.To - Job.From);
  Content->WriteBuffer(Job.Packed.data(), static_cast<int64_t>(Job.Packed.size()));
}

void TrptPDFFile::ParkDeflated(bool All) {
  if (!FPacker) return;
  while (std::unique_ptr<TrptPDFJob> job = FPacker->Oldest(All)) {
    ParkJob(*job);
    FPacker->GiveBack(std::move(job));
  }
}

void TrptPDFFile::AddXRef(TStream* Stream) {
  char b[16];
  std::snprintf(b, sizeof b, "%010u", static_cast<unsigned>(Stream->Position()));
  XRef.push_back(b);
}

namespace {

struct TOutlineNode {
  std::string Title;
  int Page = -1, Top = 0, Number = 0, Count = 0;
  std::vector<std::unique_ptr<TOutlineNode>> Children;
};

// The entries under the outline's current level, with Page turned into the index of the
// document's page that shows it (PdfPages: prepared page -> page of the document). An entry of a
// page the document leaves out is left out, and the entries under it take its place.
void BuildOutline(TrptCustomOutline* O, TOutlineNode* Node, const std::map<int, int>& PdfPages) {
  const int n = O->ItemCount();
  for (int i = 0; i < n; ++i) {
    auto c = std::make_unique<TOutlineNode>();
    O->ReadItem(i, c->Title, c->Page, c->Top);
    const auto at = PdfPages.find(c->Page);
    O->EnterItem(i);
    BuildOutline(O, at == PdfPages.end() ? Node : c.get(), PdfPages);
    O->LevelUp();
    if (at == PdfPages.end()) continue;
    c->Page = at->second;
    Node->Count += 1 + c->Count;
    Node->Children.push_back(std::move(c));
  }
}

void NumberOutline(TOutlineNode* Node, int& Counter) {
  for (auto& c : Node->Children) {
    c->Number = Counter++;
    NumberOutline(c.get(), Counter);
  }
}

}  // namespace

void TrptPDFFile::SaveToStream(TStream* S) {
  TrptPDFElement::SaveToStream(S);
  // Every page's content goes to the store first.
  FinishPages(Pages.size());
  ParkDeflated(true);
  Text.Release();
  FPacker.reset();
  XRef.clear();
  TOutlineNode root;
  if (Outline && !OutlineSource) Outline = false;
  if (Outline) {
    std::map<int, int> pdfPages;
    for (size_t i = 0; i < Pages.size(); ++i) pdfPages.emplace(Pages[i]->Source, static_cast<int>(i));
    OutlineSource->LevelRoot();
    BuildOutline(OutlineSource, &root, pdfPages);
    OutlineSource->LevelRoot();
    if (root.Children.empty()) Outline = false;  // an outline without entries is left out
  }
  ObjCounter = 1;
  char date[32];
  std::time_t now = std::time(nullptr);
  std::tm tmv{};
  localtime_r(&now, &tmv);
  std::strftime(date, sizeof date, "%Y%m%d%H%M%S", &tmv);
  const int c = Outline ? root.Count : 0;
  const int p = Outline ? c + 4 : 3;
  PagesObj = p;
  FontObjCount = EmbeddedFonts ? 3 : 2;
  // A font that showed no text (an empty text object's, or one whose characters all came from
  // other faces) is neither named nor written.
  std::vector<TrptPDFFont*> shown;
  for (auto& f : Fonts)
    if (f->Shown) shown.push_back(f.get());
  for (size_t i = 0; i < shown.size(); ++i) shown[i]->Number = FontObjCount * static_cast<int>(i) + 1;
  FirstPageObj = static_cast<int>(shown.size()) * FontObjCount + p;
  int extra = FirstPageObj + 2 * static_cast<int>(Pages.size()) + 1;
  // Composite fonts' character maps and, without whole embedded fonts, every font's subset are
  // numbered after the pages, in the order they are written.
  for (TrptPDFFont* f : shown) {
    if (f->Unicode) f->ToUnicodeObj = extra++;
    f->CidMapObj = f->Unicode && f->HasMissing() ? extra++ : 0;
    f->FontFileObj = EmbeddedFonts ? 0 : extra++;
  }
  // Then the masked pictures, page after page: the image and its mask.
  for (auto& pg : Pages)
    for (auto& pic : pg->Pictures) {
      pic.Obj = extra;
      extra += 2;
    }
  // Then the shared pictures.
  for (auto& pic : SharedPictures) pic.Obj = extra++;

  WriteLn(S, "%PDF-1.3");
  WriteLn(S, std::string("%\xE2\xE3\xCF\xD3"));
  AddXRef(S);
  WriteLn(S, "1 0 obj");
  WriteLn(S, "<<");
  WriteLn(S, "/Type /Catalog");
  WriteLn(S, "/Pages " + IntToStr(p) + " 0 R");
  WriteLn(S, std::string("/PageMode ") + (Outline ? "/UseOutlines" : "/UseNone"));
  if (Outline) WriteLn(S, "/Outlines 3 0 R");
  if (!Title.empty()) WriteLn(S, "/ViewerPreferences << /DisplayDocTitle true >>");
  WriteLn(S, ">>");
  WriteLn(S, "endobj");
  AddXRef(S);
  WriteLn(S, "2 0 obj");
  WriteLn(S, "<<");
  WriteLn(S, "/Producer (" + Toolkit->PrepareString(Producer) + ")");
  WriteLn(S, "/Author (" + Toolkit->PrepareString(Author) + ")");
  WriteLn(S, "/Subject (" + Toolkit->PrepareString(Subject) + ")");
  WriteLn(S, "/Creator (" + Toolkit->PrepareString(Creator) + ")");
  WriteLn(S, "/Title (" + Toolkit->PrepareString(Title) + ")");
  WriteLn(S, std::string("/CreationDate (D:") + date + ")");
  WriteLn(S, std::string("/ModDate (D:") + date + ")");
  WriteLn(S, ">>");
  WriteLn(S, "endobj");
  if (Outline) {
    int counter = 4;
    NumberOutline(&root, counter);
    AddXRef(S);
    WriteLn(S, "3 0 obj");
    WriteLn(S, "<<");
    WriteLn(S, "/Count " + IntToStr(static_cast<int>(root.Children.size())));
    WriteLn(S, "/First 4 0 R");
    WriteLn(S, "/Last " + IntToStr(root.Children.back()->Number) + " 0 R");
    WriteLn(S, ">>");
    WriteLn(S, "endobj");
    std::function<void(TOutlineNode*, int)> write = [&](TOutlineNode* parent, int parentNumber) {
      for (size_t i = 0; i < parent->Children.size(); ++i) {
        TOutlineNode* n = parent->Children[i].get();
        AddXRef(S);
        WriteLn(S, IntToStr(n->Number) + " 0 obj");
        WriteLn(S, "<<");
        WriteLn(S, "/Title (" + Toolkit->PrepareString(n->Title) + ")");
        WriteLn(S, "/Parent " + IntToStr(parentNumber) + " 0 R");
        if (i > 0) WriteLn(S, "/Prev " + IntToStr(parent->Children[i - 1]->Number) + " 0 R");
        if (!n->Children.empty()) {
          WriteLn(S, "/First " + IntToStr(n->Number + 1) + " 0 R");
          WriteLn(S, "/Last " + IntToStr(n->Children.back()->Number) + " 0 R");
          WriteLn(S, "/Count " + IntToStr(static_cast<int>(n->Children.size())));
        }
        if (i + 1 < parent->Children.size()) WriteLn(S, "/Next " + IntToStr(n->Number + n->Count + 1) + " 0 R");
        // The page's top edge is at its height; the entry's top lies within its printable area.
        const TrptPDFPage* page = Pages[static_cast<size_t>(n->Page)].get();
        WriteLn(S, "/Dest [" + IntToStr(FirstPageObj + 2 * n->Page + 1) + " 0 R /XYZ 0 " +
                       IntToStr(rptRound(page->PageHeight - (page->PrintableTop + n->Top) * 0.75)) + " 0]");
        WriteLn(S, ">>");
        WriteLn(S, "endobj");
        write(n, n->Number);
      }
    };
    write(&root, 3);
  }
  AddXRef(S);
  WriteLn(S, IntToStr(p) + " 0 obj");
  WriteLn(S, "<<");
  WriteLn(S, "/Type /Pages");
  std::string kids = "/Kids [";
  for (size_t i = 0; i < Pages.size(); ++i) kids += IntToStr(FirstPageObj + 2 * static_cast<int>(i) + 1) + " 0 R ";
  WriteLn(S, kids + "]");
  WriteLn(S, "/Count " + IntToStr(static_cast<int>(Pages.size())));
  WriteLn(S, ">>");
  WriteLn(S, "endobj");
  // Composite fonts learned their glyphs while the pages were exported, before this point.
  for (TrptPDFFont* f : shown) f->SaveToStream(S);
  for (auto& p : Pages) p->SaveToStream(S);
  Content->Seek(0, soEnd);
  for (TrptPDFFont* f : shown) {
    if (f->Unicode) f->SaveToUnicode(S);
    if (f->CidMapObj) f->SaveCidMap(S);
    if (f->FontFileObj) f->SaveFontFile(S);
  }
  for (auto& pg : Pages) pg->SavePictures(S);
  SaveSharedPictures(S);
  XRefPos = static_cast<uint32_t>(S->Position());
  WriteLn(S, "xref");
  WriteLn(S, "0 " + IntToStr(static_cast<int>(XRef.size()) + 1));
  WriteLn(S, "0000000000 65535 f");
  for (const auto& x : XRef) WriteLn(S, x + " 00000 n");
  WriteLn(S, "trailer");
  WriteLn(S, "<<");
  WriteLn(S, "/Size " + IntToStr(static_cast<int>(XRef.size()) + 1));
  WriteLn(S, "/Root 1 0 R");
  WriteLn(S, "/Info 2 0 R");
  WriteLn(S, ">>");
  WriteLn(S, "startxref");
  WriteLn(S, IntToStr(static_cast<int>(XRefPos)));
  WriteLn(S, "%%EOF");
}
