// INI settings files: parsing, typed values, the in-memory and write-through stores.
#include "platform/rtl/inifiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/rtl/fileutils.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

// Stores settings text as sections of named values and converts those values to and from integers,
// booleans, floats, dates and binary data. Typed reads and writes all pass through ReadString and
// WriteString, which work on a TIniData, the parsed form of the text that also keeps comments and
// blank lines. Each edit obtains the data from Current, changes it and hands it to Changed.
// TIniFile reloads the file in Current and saves it in Changed, so the disk copy is its real
// state. TMemIniFile loads at construction or on a reloading Rename, and its file is written by
// UpdateFile.
ORV_CLASS_IMPL(TCustomIniFile, TObject)
ORV_CLASS_IMPL(TIniContentFile, TCustomIniFile)
ORV_CLASS_IMPL(TMemIniFile, TIniContentFile)
ORV_CLASS_IMPL(TIniFile, TIniContentFile)

namespace {

// The carriage return is stripped at the end only. A text of nothing but blanks leaves b equal to
// e and gives the empty string.
std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

// Section names, value names and the words True and False are all matched through here, so letter
// case never distinguishes two of them.
bool SameAscii(const std::string& a, const std::string& b) { return SameText(a, b); }

// Accepts an optional sign, then decimal digits or hexadecimal after "$" or "0x", with blanks
// allowed around the whole. On failure it returns false and leaves out unset, so callers must test
// the result before using it. "-$10" gives -16; "12a", "$" and the empty text fail.
bool ParseInt(std::string s, int& out) {
  s = TrimBlanks(s);
  bool neg = false;
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    int d = c >= '0' && c <= '9' ? c - '0'
            : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
            : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                  : -1;
    if (d < 0) return false;
    v = v * base + d;
    // Checked after every digit, so v stays far below the int64_t limit however long the text is.
    if (v > 0xFFFFFFFFll) return false;
  }
  // The sign is applied before the range test because the negative range is one larger:
  // "-2147483648" is accepted, "2147483648" is not.
  if (base == 10) {
    if (neg) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int>(v);
  } else {
    // Hexadecimal text covers the full 32-bit pattern ("$FFFFFFFF" is -1).
    auto u = static_cast<uint32_t>(v);
    out = static_cast<int>(neg ? 0u - u : u);
  }
  return true;
}

// Rejects names that would not read back as written: a line break would split the line, "]" would
// end a section header early and "=" would end a value name early. A blank value name is refused
// too, since Parse does not treat such a line as a value.
void CheckName(const std::string& Section, const std::string& Ident) {
  auto bad = [](const std::string& s, const char* extra) {
    return s.find_first_of(std::string("\r\n") + extra) != std::string::npos;
  };
  if (bad(Section, "]")) throw EIniFileException("Invalid section name \"" + Section + "\"");
  if (bad(Ident, "=") || TrimBlanks(Ident).empty())
    throw EIniFileException("Invalid value name \"" + Ident + "\"");
}

void CheckValue(const std::string& Value) {
  if (Value.find_first_of("\r\n") != std::string::npos)
    throw EIniFileException("A value cannot hold a line break");
}

}  // namespace

// ---- the parsed file ----

// One line of a section: a value ("Name=Value", Name non-empty) or a line kept verbatim.
struct TIniLine {
  bool IsValue = false;
  // Name and Value are held trimmed and mean something only when IsValue is set.
  std::string Name;
  std::string Value;
  // Written out only for lines that are not values. Parse fills it for both kinds, while a value
  // added by Write leaves it empty, so an empty Raw alone does not mean a blank line.
  std::string Raw;
};

struct TIniSection {
  std::string Name;
  std::vector<TIniLine> Lines;
};

struct TIniData {
  std::vector<std::string> Preamble;  // lines before the first section
  std::vector<TIniSection> Sections;
  // Used for every line on output; Parse and Load set it from the file's content.
  std::string LineBreak = "\n";

  // Returns a pointer into Sections, which adding or erasing a section may invalidate.
  TIniSection* Find(const std::string& Section) {
    for (auto& s : Sections)
      if (SameAscii(s.Name, TrimBlanks(Section))) return &s;
    return nullptr;
  }

  // With duplicate names in a section the first one wins, for reading and for overwriting alike.
  TIniLine* FindValue(const std::string& Section, const std::string& Ident) {
    TIniSection* s = Find(Section);
    if (!s) return nullptr;
    std::string id = TrimBlanks(Ident);
    for (auto& l : s->Lines)
      if (l.IsValue && SameAscii(l.Name, id)) return &l;
    return nullptr;
  }

  void Clear() {
    Preamble.clear();
    Sections.clear();
  }

  void Parse(const std::string& text) {
    Clear();
    // A single CRLF anywhere makes the whole text CRLF when it is written again.
    LineBreak = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    size_t pos = 0;
    // Skips the UTF-8 byte order mark; left in place it would hide a "[" at the start of the first
    // line.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    TIniSection* cur = nullptr;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(pos, end - pos);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      pos = end + 1;
      std::string t = TrimBlanks(line);
      if (!t.empty() && t[0] == '[' && t.find(']') != std::string::npos) {
        std::string name = TrimBlanks(t.substr(1, t.find(']') - 1));
        // A repeated header continues the earlier section, so sections parsed from a text have
        // distinct names and Find needs only the first match. For "[Main] x" the name is "Main"
        // and the rest of the line is dropped.
        cur = Find(name);
        if (!cur) {
          Sections.push_back(TIniSection{name, {}});
          // Taken again after each push_back, because growing the vector moves the sections.
          cur = &Sections.back();
        }
        continue;
      }
      TIniLine l;
      l.Raw = line;
      // The first "=" splits the line, so "a = b=c" gives the name "a" and the value "b=c".
      // Comment lines, lines without "=" and lines starting with "=" stay verbatim.
      size_t eq = t.find('=');
      if (!t.empty() && t[0] != ';' && t[0] != '#' && eq != std::string::npos && eq > 0) {
        l.Name = TrimBlanks(t.substr(0, eq));
        l.Value = TrimBlanks(t.substr(eq + 1));
        l.IsValue = !l.Name.empty();
      }
      // Lines before the first header are kept as plain text, so even "a=1" there is written back
      // but never found by a lookup.
      if (cur)
        cur->Lines.push_back(std::move(l));
      else
        Preamble.push_back(line);
    }
  }

  // Values are rebuilt from their trimmed parts, so "a = 1" comes out as "a=1", while other lines
  // keep their spacing. Every line, the last included, ends with LineBreak; GetStrings relies on
  // that.
  std::string Text() const {
    std::string out;
    for (const auto& p : Preamble) out += p + LineBreak;
    for (const auto& s : Sections) {
      out += "[" + s.Name + "]" + LineBreak;
      for (const auto& l : s.Lines) out += (l.IsValue ? l.Name + "=" + l.Value : l.Raw) + LineBreak;
    }
    return out;
  }

  void Write(const std::string& Section, const std::string& Ident, const std::string& Value) {
    // Both checks come before any change, so an exception leaves the data as it was.
    CheckName(Section, Ident);
    CheckValue(Value);
    // An existing value keeps its place and the spelling of its name; only its text is replaced.
    if (TIniLine* l = FindValue(Section, Ident)) {
      l->Value = TrimBlanks(Value);
      return;
    }
    TIniSection* s = Find(Section);
    if (!s) {
      // A blank line separates a new section from the one before it.
      if (!Sections.empty() && (Sections.back().Lines.empty() ||
                                !TrimBlanks(Sections.back().Lines.back().Raw).empty() ||
                                Sections.back().Lines.back().IsValue))
        Sections.back().Lines.push_back(TIniLine{});
      Sections.push_back(TIniSection{TrimBlanks(Section), {}});
      // Fetched after the push_back, since pointers taken earlier may no longer be valid.
      s = &Sections.back();
    }
    TIniLine l;
    l.IsValue = true;
    l.Name = TrimBlanks(Ident);
    l.Value = TrimBlanks(Value);
    // New values go after the section's last value; in a section without values, after its
    // leading comment lines and before its trailing blank lines.
    size_t at = 0;
    // For the lines comment, "a=1", blank, the loop ends with at = 2 and the new value lands
    // before the blank line. Zero means the section has no values, as any value would give at
    // least 1.
    for (size_t i = 0; i < s->Lines.size(); ++i)
      if (s->Lines[i].IsValue) at = i + 1;
    if (at == 0)
      while (at < s->Lines.size() && !TrimBlanks(s->Lines[at].Raw).empty()) ++at;
    s->Lines.insert(s->Lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(l));
  }

  // Removes the header together with all its lines, comments included. Stopping at the first match
  // suffices because Parse and Write never create two sections of the same name.
  void Erase(const std::string& Section) {
    for (size_t i = 0; i < Sections.size(); ++i)
      if (SameAscii(Sections[i].Name, TrimBlanks(Section))) {
        Sections.erase(Sections.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      }
  }

  void Delete(const std::string& Section, const std::string& Ident) {
    TIniSection* s = Find(Section);
    if (!s) return;
    std::string id = TrimBlanks(Ident);
    for (auto it = s->Lines.begin(); it != s->Lines.end(); ++it)
      if (it->IsValue && SameAscii(it->Name, id)) {
        s->Lines.erase(it);
        return;
      }
  }

  // Fills Strings with the names, or with "Name=Value" when WithValues is set. The list is cleared
  // first, so an unknown section gives an empty list.
  void Names(const std::string& Section, TStrings* Strings, bool WithValues) {
    Strings->BeginUpdate();
    Strings->Clear();
    if (TIniSection* s = Find(Section)) {
      std::vector<std::string> seen;
      for (const auto& l : s->Lines) {
        if (!l.IsValue) continue;
        bool dup = false;
        // Compared without regard to case, so "Key" and "KEY" give one entry, the same one
        // FindValue would return.
        for (const auto& n : seen) dup = dup || SameAscii(n, l.Name);
        if (dup) continue;  // only the first occurrence counts
        seen.push_back(l.Name);
        Strings->Add(WithValues ? l.Name + "=" + l.Value : l.Name);
      }
    }
    Strings->EndUpdate();
  }

  void SectionNames(TStrings* Strings) {
    Strings->BeginUpdate();
    Strings->Clear();
    for (const auto& s : Sections) Strings->Add(s.Name);
    Strings->EndUpdate();
  }

  // Reads FileName; a missing file is empty. EIniFileException when it cannot be read.
  void Load(const std::string& FileName) {
    // Old content goes first, so a missing file or a failed read leaves the object empty rather
    // than holding stale values.
    Clear();
    LineBreak = "\n";
    struct stat st;
    if (::stat(FileName.c_str(), &st) != 0 && errno == ENOENT) return;
    std::ifstream in(FileName, std::ios::binary);
    // The directory test is needed because opening a directory as a stream can succeed on some
    // systems and fail only on reading.
    if (!in || S_ISDIR(st.st_mode)) throw EIniFileException("Unable to read " + FileName);
    std::ostringstream buf;
    buf << in.rdbuf();
    Parse(buf.str());
  }

  void Save(const std::string& FileName) const {
    if (!ReplaceFileContent(FileName, Text()))
      throw EIniFileException("Unable to write to " + FileName);
  }
};

// ---- TCustomIniFile ----

int TCustomIniFile::ReadInteger(const std::string& Section, const std::string& Ident,
                                int Default) {
  int v;
  // A missing value reads as the empty text, which ParseInt refuses, so missing, empty and
  // malformed values all give Default.
  return ParseInt(ReadString(Section, Ident, ""), v) ? v : Default;
}

void TCustomIniFile::WriteInteger(const std::string& Section, const std::string& Ident,
                                  int Value) {
  WriteString(Section, Ident, std::to_string(Value));
}

// Numbers are tried first: any nonzero one is true, so "1", "-1" and "$10" all count. WriteBool
// stores "1" or "0", which take this path.
bool TCustomIniFile::ReadBool(const std::string& Section, const std::string& Ident,
                              bool Default) {
  std::string s = TrimBlanks(ReadString(Section, Ident, ""));
  int v;
  if (ParseInt(s, v)) return v != 0;
  if (SameAscii(s, "True")) return true;
  if (SameAscii(s, "False")) return false;
  return Default;
}

void TCustomIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}

double TCustomIniFile::ReadFloat(const std::string& Section, const std::string& Ident,
                                 double Default) {
  Extended v;
  std::string s = ReadString(Section, Ident, "");
  return !s.empty() && TryStrToFloat(s, v) ? static_cast<double>(v) : Default;
}

void TCustomIniFile::WriteFloat(const std::string& Section, const std::string& Ident,
                                double Value) {
  WriteString(Section, Ident, FloatToStr(Value));
}

namespace {
// Shared by the three date and time readers. Empty text and text that parse rejects with
// EConvertError give Default; other exceptions pass through.
template <class F> TDateTime ReadDateText(const std::string& s, TDateTime Default, F parse) {
  if (s.empty()) return Default;
  try {
    return parse(s);
  } catch (const EConvertError&) {
    return Default;
  }
}
}  // namespace

TDateTime TCustomIniFile::ReadDate(const std::string& Section, const std::string& Ident,
                                   TDateTime Default) {
  return ReadDateText(ReadString(Section, Ident, ""), Default,
                      [](const std::string& s) { return StrToDate(s); });
}

void TCustomIniFile::WriteDate(const std::string& Section, const std::string& Ident,
                               TDateTime Value) {
  WriteString(Section, Ident, DateToStr(Value));
}

TDateTime TCustomIniFile::ReadDateTime(const std::string& Section, const std::string& Ident,
                                       TDateTime Default) {
  return ReadDateText(ReadString(Section, Ident, ""), Default,
                      [](const std::string& s) { return StrToDateTime(s); });
}

void TCustomIniFile::WriteDateTime(const std::string& Section, const std::string& Ident,
                                   TDateTime Value) {
  WriteString(Section, Ident, DateTimeToStr(Value));
}

TDateTime TCustomIniFile::ReadTime(const std::string& Section, const std::string& Ident,
                                   TDateTime Default) {
  return ReadDateText(ReadString(Section, Ident, ""), Default,
                      [](const std::string& s) { return StrToTime(s); });
}

void TCustomIniFile::WriteTime(const std::string& Section, const std::string& Ident,
                               TDateTime Value) {
  WriteString(Section, Ident, TimeToStr(Value));
}

// Decodes pairs of hex digits in either case, "1F" giving 1 * 16 + 15 = 31, and returns the number
// of bytes. A missing value counts as zero bytes; an odd length or a character that is no hex
// digit raises EIniFileException.
int TCustomIniFile::ReadBinaryStream(const std::string& Section, const std::string& Name,
                                     TStream* Value) {
  std::string text = ReadString(Section, Name, "");
  if (text.size() % 2 != 0) throw EIniFileException("Invalid binary value of " + Name);
  std::vector<uint8_t> bytes(text.size() / 2);
  auto hex = [&](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw EIniFileException("Invalid binary value of " + Name);
  };
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(hex(text[2 * i]) * 16 + hex(text[2 * i + 1]));
  // Written only after the whole text has been decoded, so invalid text leaves the stream
  // untouched.
  Value->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return static_cast<int>(bytes.size());
}

void TCustomIniFile::WriteBinaryStream(const std::string& Section, const std::string& Name,
                                       TStream* Value) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  // The whole stream is stored, wherever its position was on entry.
  Value->SetPosition(0);
  uint8_t buf[4096];
  for (int64_t n; (n = Value->Read(buf, sizeof buf)) > 0;)
    for (int64_t i = 0; i < n; ++i) {
      // High half first, as ReadBinaryStream expects: 0xAB becomes "AB".
      text += digits[buf[i] >> 4];
      text += digits[buf[i] & 15];
    }
  WriteString(Section, Name, text);
}

// Judges by the names ReadSection lists, so a section without values counts as absent here.
// TIniContentFile looks for the section itself and also reports an empty one.
bool TCustomIniFile::SectionExists(const std::string& Section) {
  TStringList list;
  ReadSection(Section, &list);
  return list.Count() > 0;
}

bool TCustomIniFile::ValueExists(const std::string& Section, const std::string& Ident) {
  TStringList list;
  ReadSection(Section, &list);
  return list.IndexOf(TrimBlanks(Ident)) >= 0;
}

// ---- TMemIniFile ----

TIniContentFile::TIniContentFile(const std::string& AFileName)
    : TCustomIniFile(AFileName), FData(std::make_unique<TIniData>()) {}

// Defined here, where TIniData is a complete type, as a unique_ptr needs in order to delete it.
TIniContentFile::~TIniContentFile() = default;

std::string TIniContentFile::ReadString(const std::string& Section, const std::string& Ident,
                                        const std::string& Default) {
  TIniLine* l = Current().FindValue(Section, Ident);
  return l ? l->Value : Default;
}

void TIniContentFile::WriteString(const std::string& Section, const std::string& Ident,
                                  const std::string& Value) {
  // Current is called once and its result reused. In TIniFile a second call would reload the file
  // and lose the edit before Changed saves it.
  TIniData& d = Current();
  d.Write(Section, Ident, Value);
  Changed(d);
}

void TIniContentFile::ReadSection(const std::string& Section, TStrings* Strings) {
  Current().Names(Section, Strings, false);
}

void TIniContentFile::ReadSections(TStrings* Strings) { Current().SectionNames(Strings); }

void TIniContentFile::ReadSectionValues(const std::string& Section, TStrings* Strings) {
  Current().Names(Section, Strings, true);
}

void TIniContentFile::EraseSection(const std::string& Section) {
  TIniData& d = Current();
  // Returning early when there is nothing to erase spares TIniFile a rewrite of the file;
  // DeleteKey does the same.
  if (!d.Find(Section)) return;
  d.Erase(Section);
  Changed(d);
}

void TIniContentFile::DeleteKey(const std::string& Section, const std::string& Ident) {
  TIniData& d = Current();
  if (!d.FindValue(Section, Ident)) return;
  d.Delete(Section, Ident);
  Changed(d);
}

bool TIniContentFile::SectionExists(const std::string& Section) { return Current().Find(Section) != nullptr; }

bool TIniContentFile::ValueExists(const std::string& Section, const std::string& Ident) {
  return Current().FindValue(Section, Ident) != nullptr;
}

// ---- TMemIniFile ----

TMemIniFile::TMemIniFile(const std::string& AFileName) : TIniContentFile(AFileName) {
  // Without a file name the object starts empty and no file is touched.
  if (!FFileName.empty()) FData->Load(FFileName);
}

TMemIniFile::~TMemIniFile() = default;

void TMemIniFile::UpdateFile() { FData->Save(FFileName); }

// Empties the memory only; the file keeps its content until UpdateFile.
void TMemIniFile::Clear() { FData->Clear(); }

void TMemIniFile::GetStrings(TStrings* List) {
  std::string text = FData->Text();
  // Lines without the line breaks the text carries.
  List->BeginUpdate();
  List->Clear();
  size_t pos = 0;
  while (pos < text.size()) {
    // A line feed is always found, because Text ends every line with one, so pos moves to the
    // start of the next line and finally to the end of the text.
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    List->Add(line);
    pos = end + 1;
  }
  List->EndUpdate();
}

void TMemIniFile::SetStrings(TStrings* List) {
  std::string text;
  for (int i = 0; i < List->Count(); ++i) text += List->Get(i) + "\n";
  // Parse would set LineBreak from the text joined with "\n" just above, so the file's own style
  // is saved and put back. The previous sections and preamble are replaced entirely.
  std::string lb = FData->LineBreak;
  FData->Parse(text);
  FData->LineBreak = lb;
}

// Without Reload the data in memory stays and the next UpdateFile writes it under the new name.
// With Reload unsaved changes are dropped, and a missing file leaves the object empty.
void TMemIniFile::Rename(const std::string& AFileName, bool Reload) {
  FFileName = AFileName;
  if (Reload) FData->Load(FFileName);
}

// ---- TIniFile ----

TIniFile::TIniFile(const std::string& AFileName) : TIniContentFile(AFileName) {}

TIniFile::~TIniFile() = default;

// Reading the file at every access lets changes made by other programs be seen. Pointers into the
// data from an earlier call are invalid afterwards.
TIniData& TIniFile::Current() {
  FData->Load(FFileName);
  return *FData;
}

// Saves at once, so a failed write reaches the caller of the edit as EIniFileException.
void TIniFile::Changed(const TIniData& Data) { Data.Save(FFileName); }
