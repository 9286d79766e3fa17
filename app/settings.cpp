// "Set.dat" keys, the settings lists' names and the program's own store of system settings.
#include "app/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "platform/rtl/fileutils.h"
#include "platform/rtl/inifiles.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/registry.h"
#include "platform/rtl/sysutils.h"

// Reads and changes an INI settings file, keeps a few system settings in registry keys, registers
// a viewer for JPEG files and normalises typed names. Each settings read loads a fresh copy
// through Current, and each change loads that copy, edits it and hands it to Store, which replaces
// the user's file whole. Registration checks the program, then writes the registry keys, and comes
// to the desktop files last. The name functions build on one another: trimming, then compatibility
// form, then case folding.
ORV_CLASS_IMPL(TSettingsFile, TCustomIniFile)

namespace {

const char kInternationalKey[] = "\\Control Panel\\International";
const char kExplorerAdvancedKey[] =
    "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced";
// Ends in a backslash because the extension is appended directly: ".jpg" gives
// "...\FileExts\.jpg".
const char kFileExtsKey[] = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\";

// The empty value name addresses the key's default value. Throwing when the key cannot be opened
// also stops the caller before its later writes.
void WriteDefault(HKEY Root, const std::string& Key, const std::string& Value) {
  TRegistry reg;
  reg.SetRootKey(Root);
  if (!reg.OpenKey(Key, true)) throw ERegistryException("Failed to create key " + Key);
  reg.WriteString("", Value);
  reg.CloseKey();
}

// Desktop-entry quoting of one Exec argument: inside double quotes, '"', '`', '$' and '\' take
// a backslash; the file's own string escaping then doubles every backslash.
std::string DesktopExecArgument(const std::string& Arg) {
  // Two passes, because the two escapings nest: a$b becomes "a\$b" in the first and "a\\$b" in the
  // second. A single backslash in the path therefore ends up as four.
  std::string quoted = "\"";
  for (char c : Arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The desktop entry is written before the MIME default that names it, so a failed entry leaves the
// list untouched. False means that some step failed; an entry already written stays.
bool WriteDesktopFiles(const std::string& ClassName, const std::string& Program) {
  const std::string apps = XdgDataFolder() + "applications/";
  if (!MakeWritableFolder(apps)) return false;
  const std::string desktop = AssociationDesktopFileName(Program);
  std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=" +
      ExtractFileName(Program) +
      "\n"
      "Comment=" +
      ClassName +
      "\n"
      "Exec=" +
      DesktopExecArgument(Program) +
      " %f\n"
      "Icon=image-x-generic\n"
      "MimeType=image/jpeg;\n"
      "NoDisplay=true\n"
      "Terminal=false\n";
  if (!ReplaceFileContent(apps + desktop, entry)) return false;
  // The MIME default in the same folder; the file's other entries stay as they are.
  try {
    TIniFile list(apps + "mimeapps.list");
    list.WriteString("Default Applications", "image/jpeg", desktop);
    std::string added = list.ReadString("Added Associations", "image/jpeg", "");
    // Prepended only when missing, so registering again does not lengthen the list:
    // "other.desktop;" becomes "<desktop>;other.desktop;" once and then stays.
    if (added.find(desktop) == std::string::npos)
      list.WriteString("Added Associations", "image/jpeg", desktop + ";" + added);
  } catch (const Exception&) {
    return false;
  }
  return true;
}

}  // namespace

// ---- "Set.dat" ----

TSettingsFile::TSettingsFile(const std::string& UserFile, const std::string& InstalledFile)
    : TCustomIniFile(UserFile), FInstalled(InstalledFile) {}

TSettingsFile::~TSettingsFile() = default;

std::unique_ptr<TMemIniFile> TSettingsFile::Current() const {
  struct stat st;
  // Only ENOENT counts as "the user has no file". After another error, such as a denied folder,
  // falling back to the installed settings would hide the user's own, and a later Store would
  // write over them.
  const bool own = ::stat(FFileName.c_str(), &st) == 0 || errno != ENOENT;
  const bool installed = !own && !FInstalled.empty() && ::stat(FInstalled.c_str(), &st) == 0;
  // A file that is there but cannot be read raises EIniFileException ("Unable to read …").
  auto content = std::make_unique<TMemIniFile>(own ? FFileName : installed ? FInstalled : std::string());
  // Whichever file was read, the content now bears the user's file name; false keeps what was
  // loaded instead of reading again under the new name.
  content->Rename(FFileName, false);
  return content;
}

void TSettingsFile::Store(TMemIniFile& Content) const {
  const std::string folder = ExtractFilePath(FFileName);
  // Does not return: the code after a refuse call runs only when the step before it succeeded.
  auto refuse = [&folder](const std::string& Cause) {
    throw ESettingsSaveError("The settings cannot be saved in the folder " + folder + ": " + Cause + ".");
  };
  if (!MakeWritableFolder(folder)) refuse(std::strerror(errno));
  // The file keeps the line breaks it has (CR LF as the installed one has them).
  std::string before;
  {
    struct stat st;
    // Looks at the user's file if there is one, else the installed one, and only at its first 4096
    // bytes. One CR LF there makes every line end in CR LF; when neither file opens, the sample is
    // empty and "\n" is used.
    std::ifstream read(::stat(FFileName.c_str(), &st) == 0 ? FFileName : FInstalled, std::ios::binary);
    char chunk[4096];
    read.read(chunk, sizeof chunk);
    before.assign(chunk, static_cast<size_t>(read.gcount()));
  }
  const std::string lineBreak = before.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  TStringList lines;
  Content.GetStrings(&lines);
  std::string text;
  // The last line gets a break too: "[Options]" and "LeftWidth=222" give
  // "[Options]\r\nLeftWidth=222\r\n" in a CR LF file.
  for (int i = 0; i < lines.Count(); ++i) text += lines.Strings(i) + lineBreak;
  std::string error;
  if (!ReplaceFileContent(FFileName, text, &error)) refuse(error);
}

std::string TSettingsFile::ReadString(const std::string& Section, const std::string& Ident,
                                      const std::string& Default) {
  return Current()->ReadString(Section, Ident, Default);
}

// Loads again before editing, so entries another program has saved meanwhile are kept. If loading
// raises, Store is not reached and the file stays as it was.
void TSettingsFile::WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) {
  std::unique_ptr<TMemIniFile> content = Current();
  content->WriteString(Section, Ident, Value);
  Store(*content);
}

void TSettingsFile::ReadSection(const std::string& Section, TStrings* Strings) {
  Current()->ReadSection(Section, Strings);
}

void TSettingsFile::ReadSections(TStrings* Strings) { Current()->ReadSections(Strings); }

void TSettingsFile::ReadSectionValues(const std::string& Section, TStrings* Strings) {
  Current()->ReadSectionValues(Section, Strings);
}

// Stores even when the section does not exist, so this call too can create the user's file from
// the installed settings.
void TSettingsFile::EraseSection(const std::string& Section) {
  std::unique_ptr<TMemIniFile> content = Current();
  content->EraseSection(Section);
  Store(*content);
}

void TSettingsFile::DeleteKey(const std::string& Section, const std::string& Ident) {
  std::unique_ptr<TMemIniFile> content = Current();
  content->DeleteKey(Section, Ident);
  Store(*content);
}

int ReadLeftWidth(TCustomIniFile* Ini) {
  return Ini->ReadInteger(kOptionsSection, "LeftWidth", kDefaultLeftWidth);
}

void WriteLeftWidth(TCustomIniFile* Ini, int Width) {
  Ini->WriteInteger(kOptionsSection, "LeftWidth", Width);
}

int ReadJpegQuality(TCustomIniFile* Ini) {
  return Ini->ReadInteger(kOptionsSection, "ys", kDefaultJpegQuality);
}

std::string ReadSystemShortDateFormat() {
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  // The type is checked before reading, so a missing or non-string value falls through to the
  // locale's format, as an empty string does.
  if (reg.OpenKeyReadOnly(kInternationalKey) && reg.GetDataType("sShortDate") == rdString) {
    std::string stored = reg.ReadString("sShortDate");
    if (!stored.empty()) return stored;
  }
  return GetLocaleInfo(LOCALE_SYSTEM_DEFAULT, LOCALE_SSHORTDATE);
}

void WriteSystemShortDateFormat(const std::string& Format) {
  // The process gets the new format first, so it is in effect even when opening the store's key
  // raises.
  SetLocaleInfo(LOCALE_SYSTEM_DEFAULT, LOCALE_SSHORTDATE, Format);
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  if (!reg.OpenKey(kInternationalKey, true))
    throw ERegistryException(std::string("Failed to create key ") + kInternationalKey);
  reg.WriteString("sShortDate", Format);
}

int ReadExplorerHidden() {
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  // The key must be open before its value type is asked for; the order of the two tests ensures
  // that.
  if (!reg.OpenKeyReadOnly(kExplorerAdvancedKey) || reg.GetDataType("Hidden") != rdInteger)
    return -1;
  return reg.ReadInteger("Hidden");
}

void WriteExplorerHidden(int Value) {
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  if (!reg.OpenKey(kExplorerAdvancedKey, true))
    throw ERegistryException(std::string("Failed to create key ") + kExplorerAdvancedKey);
  reg.WriteInteger("Hidden", Value);
}

std::string XdgDataFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules demand, and the folder
  // under HOME is used.
  if (data && *data == '/') return IncludeTrailingPathDelimiter(data);
  const char* home = std::getenv("HOME");
  return IncludeTrailingPathDelimiter(std::string(home ? home : "") + "/.local/share");
}

// Works byte by byte on the file name without its folder: "Photo View.2" gives
// "orvanta-photo-view-2.desktop". Names that differ only in replaced characters or letter case
// share one entry.
std::string AssociationDesktopFileName(const std::string& Program) {
  std::string name;
  for (char c : ExtractFileName(Program)) {
    // std::isalnum is undefined for negative values, which plain char can give for UTF-8 bytes.
    unsigned char u = static_cast<unsigned char>(c);
    name += std::isalnum(u) || c == '-' || c == '_' ? static_cast<char>(std::tolower(u)) : '-';
  }
  return "orvanta-" + name + ".desktop";
}

bool RegisterJpgAssociation(const std::string& Extension, const std::string& ClassName,
                            const std::string& Program, int IconIndex) {
  // Never point the association at a program that is not there.
  struct stat st;
  // The regular-file test is needed beside X_OK, since a directory can pass that one too.
  if (::stat(Program.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      ::access(Program.c_str(), X_OK) != 0)
    return false;
  // The extension points to the class, and the class's own subkeys carry the command and the icon.
  WriteDefault(HKEY_CLASSES_ROOT, Extension, ClassName);
  // The quotes keep a program path with spaces together as one argument.
  WriteDefault(HKEY_CLASSES_ROOT, "\\" + ClassName + "\\Shell\\Open\\Command",
               "\"" + Program + "\"   %1");
  WriteDefault(HKEY_CLASSES_ROOT, "\\" + ClassName + "\\DefaultIcon",
               "\"" + Program + "\"," + std::to_string(IconIndex));
  TRegistry reg;
  reg.SetRootKey(HKEY_CURRENT_USER);
  if (!reg.OpenKey(kFileExtsKey + Extension, true))
    throw ERegistryException(std::string("Failed to create key ") + kFileExtsKey + Extension);
  reg.WriteString("Application", Program);
  reg.CloseKey();
  // The result is dropped on purpose: the registry part is done, and the association counts as
  // written without the desktop files.
  WriteDesktopFiles(ClassName, Program);
  return true;
}

// ---- names in the settings lists ----

namespace {

// Whether a character is taken off the ends of a list name.
bool SettingsBlank(UChar32 C) { return u_isUWhiteSpace(C) || u_iscntrl(C); }

// Keeps the half-open range [first, last) in UTF-16 units but steps by whole code points, so a
// surrogate pair is not split. Space, "a", U+3000 has length 3 and ends with first 1 and last 2,
// leaving "a". A text of blanks alone ends with first equal to last and gives an empty string.
icu::UnicodeString SettingsTrimmed(const std::string& Name) {
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(Name);
  int32_t first = 0, last = u.length();
  while (first < last && SettingsBlank(u.char32At(first))) first = u.moveIndex32(first, 1);
  while (last > first) {
    const int32_t before = u.moveIndex32(last, -1);
    if (!SettingsBlank(u.char32At(before))) break;
    last = before;
  }
  return icu::UnicodeString(u, first, last - first);
}

// Text in the normal form Form gives (as it was when ICU has no such form), trimmed again: the
// folding may give blanks at an end (a compatibility space).
std::string SettingsNormalized(const icu::UnicodeString& Text, const icu::Normalizer2* Form, UErrorCode Status) {
  icu::UnicodeString normal = Text;
  // With no form or a failed status the text is only trimmed, so a name is still returned.
  if (Form && U_SUCCESS(Status)) {
    const icu::UnicodeString folded = Form->normalize(Text, Status);
    if (U_SUCCESS(Status)) normal = folded;
  }
  // Example for the second trim: NFKC turns a leading U+00A8 into a space and U+0308, and the
  // space is then taken off.
  std::string once, out;
  normal.toUTF8String(once);
  SettingsTrimmed(once).toUTF8String(out);
  return out;
}

}  // namespace

std::string TrimListName(const std::string& Name) {
  std::string out;
  SettingsTrimmed(Name).toUTF8String(out);
  return out;
}

std::string TypedText(const std::string& Text) {
  const icu::UnicodeString trimmed = SettingsTrimmed(Text);
  icu::UnicodeString visible;
  for (int32_t i = 0; i < trimmed.length(); i = trimmed.moveIndex32(i, 1)) {
    const UChar32 c = trimmed.char32At(i);
    // Removed before normalising, so a zero-width space between "8" and "ｘ１０" still gives "8x10".
    if (!u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) visible.append(c);
  }
  UErrorCode status = U_ZERO_ERROR;
  // The status is not tested here; SettingsNormalized receives it with the pointer and checks
  // both.
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  return SettingsNormalized(visible, nfkc, status);
}

// Starts from TypedText, so names with the same typed text get the same key: "ＡＬＢＵＭ" becomes
// "ALBUM", then "album". A blank name gives an empty key.
std::string ListNameKey(const std::string& Name) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
  return SettingsNormalized(icu::UnicodeString::fromUTF8(TypedText(Name)), fold, status);
}
