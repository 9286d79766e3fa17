// The program's settings: the keys of "Set.dat" (which lies in the user's settings folder, see
// programfiles.h), the names of the settings lists, and the program's own store for what the
// program once changed in the system (the short date format, Explorer's "Hidden" switch and
// the ".jpg" association).
//
// The system-wide changes stay inside the program's settings store (the registry stand-in
// under the XDG config folder). Only the file association reaches the desktop: a .desktop file
// and a MIME default under the XDG data folder, written only when the viewer program really
// stands beside this program and the user's data folder can be written.
#pragma once

#include <memory>
#include <string>

#include "app/programfiles.h"
#include "platform/rtl/inifiles.h"

class TMemIniFile;
class TStrings;

// A change of the settings could not be written; the message names the folder and the cause.
ORV_EXCEPTION(ESettingsSaveError, Exception)

// ---- "Set.dat" ----
inline constexpr char kSetDatFileName[] = "Set.dat";
inline constexpr char kOptionsSection[] = "Options";
inline constexpr int kDefaultLeftWidth = 222;
// The JPEG quality of rotated photos when "ys" is absent: the value the settings window shows
// then, so that what the studio sees is what is used.
inline constexpr int kDefaultJpegQuality = 50;

// "Set.dat" as the program keeps it: read from the user's file (UserFile, in the settings folder)
// or, while the user has none, from the installed one (InstalledFile); every change written at
// once to the user's file, replaced whole (its folder made when missing), with what the file read
// held besides. Every reading sees the file as it is then, so two programs see each other's
// changes. A file that can be read is read even when its folder cannot be written; a change that
// cannot be written raises ESettingsSaveError: "The settings cannot be saved in the folder …:
// <cause>." (the file stays as it was, and the program goes on with it).
class TSettingsFile : public TCustomIniFile {
  ORV_CLASS(TSettingsFile, TCustomIniFile)
public:
  TSettingsFile(const std::string& UserFile, const std::string& InstalledFile);
  ~TSettingsFile() override;

  std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) override;
  void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) override;
  void ReadSection(const std::string& Section, TStrings* Strings) override;
  void ReadSections(TStrings* Strings) override;
  void ReadSectionValues(const std::string& Section, TStrings* Strings) override;
  void EraseSection(const std::string& Section) override;
  void DeleteKey(const std::string& Section, const std::string& Ident) override;
  void UpdateFile() override {}  // nothing is pending

private:
  // The settings as they are now: the user's file, else the installed one, else none.
  std::unique_ptr<TMemIniFile> Current() const;
  // Writes Content over the user's file.
  void Store(TMemIniFile& Content) const;
  std::string FInstalled;
};

int ReadLeftWidth(TCustomIniFile* Ini);  // "LeftWidth", 222 when absent
void WriteLeftWidth(TCustomIniFile* Ini, int Width);
int ReadJpegQuality(TCustomIniFile* Ini);  // "ys", kDefaultJpegQuality when absent

// ---- typed names and texts ----
// The one normalisation of what is typed into the settings lists and the requirement boxes.
//
// A name as the lists keep it: every Unicode white space (and control character) taken off
// both its ends, the ideographic space of Chinese input among them.
std::string TrimListName(const std::string& Name);
// A text as the catalog keeps what was typed, so that texts that look the same are the same
// text (one requirement group, one copy-out folder): trimmed as above, invisible format
// characters (zero-width spaces and joiners) taken out, and in Unicode compatibility form
// (NFKC): full-width letters, digits and signs become the plain ones ("２" is "2", "８ｘ１０" is
// "8x10"), circled digits digits, compatibility ideographs the unified ones.
std::string TypedText(const std::string& Text);
// What two names of one list are compared by: the typed text with case folding
// (NFKC_Casefold), so that full-width and half-width forms ("ＡＬＢＵＭ" and "Album"), letter
// case ("STRASSE" and "Straße") and invisible format characters do not make a second name.
std::string ListNameKey(const std::string& Name);

// ---- the program's own store of system settings ----
// The short date format of the system default locale, in the locale's picture syntax
// ("yyyy-MM-dd"): the stored one when the program set one, else the process's.
std::string ReadSystemShortDateFormat();
// Sets it for the process and keeps it in the store.
void WriteSystemShortDateFormat(const std::string& Format);
// Explorer's "Hidden" value (2: hidden files are not shown); -1 when absent or not a number.
int ReadExplorerHidden();
void WriteExplorerHidden(int Value);

// The viewer program the ".jpg" association points at, beside this program.
inline constexpr char kViewerProgramName[] = "Glimmora";
inline constexpr char kJpgClassName[] = "JPG \xE6\x96\x87\xE4\xBB\xB6";  // "JPG 文件"

// Associates Extension (".jpg") with Program under the file class ClassName: the class, its
// open command ("\"program\"   %1") and icon ("\"program\",Icon") go to the store, and a
// .desktop file for Program with a MIME default for JPEG images goes to the XDG data folder.
// Nothing at all is written when Program is not an executable file. Returns whether the
// association was written; the desktop files are skipped silently when the data folder cannot
// be written. A store that cannot be written raises ERegistryException.
bool RegisterJpgAssociation(const std::string& Extension, const std::string& ClassName,
                            const std::string& Program, int IconIndex);
// The XDG data folder ($XDG_DATA_HOME, or ~/.local/share) with a trailing delimiter.
std::string XdgDataFolder();
// The name of the .desktop file RegisterJpgAssociation writes for Program.
std::string AssociationDesktopFileName(const std::string& Program);
