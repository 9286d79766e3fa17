// Caption storage, lookup and the language of the user's locale.
#include "imaging/io/iewords.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "imaging/io/ieinit.h"

namespace iewords_detail {
// Row r holds the texts of language r + 1, so row 0 is msEnglish and row 19 is msKorean. Each row
// needs IECaptionCount non-null strings, because the start-up turns each entry into a std::string.
extern const char* const* const BuiltinRows[20];
}

// Indexed by the ordinal of TMsgLanguage, so a record must move together with its enumerator: 161
// at index 7 belongs to msGreek, 178 with Tahoma at index 15 to msFarsi.
const TIELANGUAGECHARINFO IELanguageCharInfo[IELanguageCount] = {
    {1, ""}, {1, ""}, {1, ""},   {1, ""}, {1, ""},   {1, ""}, {1, ""},        {161, ""}, {204, ""}, {1, ""}, {1, ""},
    {1, ""}, {1, ""}, {1, ""},   {1, ""}, {178, "Tahoma"}, {1, ""}, {1, ""}, {1, ""},   {1, ""},   {1, ""}, {1, ""},
};
const char* const IEVersion = "3.0.3";

namespace {
std::string Table[IELanguageCount][IECaptionCount];
TMsgLanguage SystemLanguage = msEnglish;
}  // namespace

// A caption set or asked for by a program that never started the library: the start-up fills the
// tables (and would overwrite a caption set before it), so the library is started first.
void IESetCaption(uint8_t Language, uint8_t Index, const std::string& Text) {
  IEStartLibraryOnFirstUse();
  if (Language >= IELanguageCount || Index >= IECaptionCount) return;
  Table[Language][Index] = Text;
}

std::string IEGetCaption(uint8_t Index, TMsgLanguage Language) {
  IEStartLibraryOnFirstUse();
  if (Index >= IECaptionCount || Language >= IELanguageCount) return {};
  // The locale lookup gives a concrete language and never msSystem, so one substitution is enough.
  if (Language == msSystem) Language = SystemLanguage;
  const std::string& s = Table[Language][Index];
  // A caption never set for msUser therefore shows in English; when the English entry is empty
  // too, the result is empty.
  return s.empty() ? Table[msEnglish][Index] : s;
}

void IEInitCaptionTables() {
  IEReadUserLocale();
  // msSystem (row 0) and msUser (row 21) have no built-in texts and are left as they are.
  for (int row = 0; row < 20; ++row)
    for (int i = 0; i < IECaptionCount; ++i) IESetCaption(uint8_t(row + 1), uint8_t(i), iewords_detail::BuiltinRows[row][i]);
}

void IEFreeCaptionTables() {
  for (auto& row : Table)
    for (auto& s : row) s.clear();
}

TMsgLanguage IELanguageFromLocale(const std::string& Name) {
  // language code, then the territory (for Chinese)
  size_t end = Name.find_first_of("_.@-");
  std::string lang = Name.substr(0, end);
  for (char& c : lang) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string territory;
  // A "." or "@" right after the language starts the codeset or modifier, so the territory stays
  // empty. For "zh_TW.UTF-8" end is 2 and t is 5, and 5 - 2 - 1 = 2 characters give "TW".
  if (end != std::string::npos && (Name[end] == '_' || Name[end] == '-')) {
    size_t t = Name.find_first_of(".@", end + 1);
    territory = Name.substr(end + 1, t == std::string::npos ? std::string::npos : t - end - 1);
    for (char& c : territory) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (lang == "zh") {
    // traditional: Taiwan, Hong Kong, Macao; simplified: mainland China, Singapore
    if (territory == "TW" || territory == "HK" || territory == "MO" || territory == "HANT") return msChineseTraditional;
    if (territory == "CN" || territory == "SG" || territory == "HANS") return msChinese;
    // Plain "zh" or another territory selects neither script and falls back to English.
    return msEnglish;
  }
  static const struct {
    const char* Code;
    TMsgLanguage Language;
  } map[] = {{"cs", msCzech},   {"da", msDanish},   {"de", msGerman},     {"el", msGreek},   {"en", msEnglish},
             {"es", msSpanish}, {"fi", msFinnish},  {"fr", msFrench},     {"it", msItalian}, {"ja", msJapanese},
             {"ko", msKorean},  {"nl", msDutch},    {"pl", msPolish},     {"pt", msPortuguese}, {"ru", msRussian},
             {"sv", msSwedish}, {"tr", msTurkish},  {"fa", msFarsi}};
  for (const auto& m : map)
    if (lang == m.Code) return m.Language;
  return msEnglish;
}

void IEReadUserLocale() {
  const char* name = nullptr;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    // A variable that is set but empty counts as unset, so the next one is tried.
    if (v != nullptr && *v != 0) {
      name = v;
      break;
    }
  }
  // "C" matches no language code and so selects English.
  SystemLanguage = IELanguageFromLocale(name != nullptr ? name : "C");
}

TMsgLanguage IESystemLanguage() { return SystemLanguage; }
