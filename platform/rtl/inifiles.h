// Settings files in the INI format: TCustomIniFile (the typed reading and writing every store
// shares), TMemIniFile (the whole file in memory, written by UpdateFile) and TIniFile (every
// write goes to the file at once, every read sees the file as it is now).
//
// Format: "[Section]" lines, then "Name=Value" lines; blanks around names, values and section
// names are ignored; sections and names are matched without regard to case; lines starting with
// ";" or "#" and lines without "=" are kept as they are but hold no value. A name written twice
// in a section reads as its first occurrence (which is also the one a write changes); a section
// written twice is one section. A missing file is an empty one. Files are UTF-8 (a leading byte
// order mark is skipped); a file read with CR LF line breaks is written back with them, others
// with "\n". Names, sections and values that would break the line structure (a line break, or
// "=" in a name, or "]" in a section name) raise EIniFileException and change nothing.
#pragma once

#include <memory>
#include <string>

#include "platform/rtl/dateutils.h"
#include "platform/rtl/object.h"

class TStrings;
class TStream;
struct TIniData;

class TCustomIniFile : public TObject {
  ORV_CLASS(TCustomIniFile, TObject)
public:
  explicit TCustomIniFile(const std::string& AFileName) : FFileName(AFileName) {}
  const std::string& FileName() const { return FFileName; }

  virtual std::string ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) = 0;
  virtual void WriteString(const std::string& Section, const std::string& Ident,
                           const std::string& Value) = 0;
  // Decimal, or hexadecimal with "$" or "0x"; Default when missing or not a number.
  virtual int ReadInteger(const std::string& Section, const std::string& Ident, int Default);
  virtual void WriteInteger(const std::string& Section, const std::string& Ident, int Value);
  // Written as "1"/"0"; a non-zero number or "True" reads as true, "0" or "False" as false,
  // anything else as Default.
  virtual bool ReadBool(const std::string& Section, const std::string& Ident, bool Default);
  virtual void WriteBool(const std::string& Section, const std::string& Ident, bool Value);
  // Floats and dates in the text forms of the current locale settings (FloatToStr, DateToStr,
  // TimeToStr, DateTimeToStr); Default when missing or not a value of that kind.
  double ReadFloat(const std::string& Section, const std::string& Ident, double Default);
  void WriteFloat(const std::string& Section, const std::string& Ident, double Value);
  TDateTime ReadDate(const std::string& Section, const std::string& Ident, TDateTime Default);
  void WriteDate(const std::string& Section, const std::string& Ident, TDateTime Value);
  TDateTime ReadDateTime(const std::string& Section, const std::string& Ident, TDateTime Default);
  void WriteDateTime(const std::string& Section, const std::string& Ident, TDateTime Value);
  TDateTime ReadTime(const std::string& Section, const std::string& Ident, TDateTime Default);
  void WriteTime(const std::string& Section, const std::string& Ident, TDateTime Value);
  // Bytes as upper-case hexadecimal text. ReadBinaryStream writes the bytes at Value's position
  // and returns their count (0 when missing; EIniFileException for text that is not hex).
  int ReadBinaryStream(const std::string& Section, const std::string& Name, TStream* Value);
  void WriteBinaryStream(const std::string& Section, const std::string& Name, TStream* Value);

  // The lists are cleared first.
  virtual void ReadSection(const std::string& Section, TStrings* Strings) = 0;  // names
  virtual void ReadSections(TStrings* Strings) = 0;
  virtual void ReadSectionValues(const std::string& Section, TStrings* Strings) = 0;  // Name=Value
  virtual void EraseSection(const std::string& Section) = 0;
  virtual void DeleteKey(const std::string& Section, const std::string& Ident) = 0;
  virtual void UpdateFile() = 0;
  virtual bool SectionExists(const std::string& Section);
  virtual bool ValueExists(const std::string& Section, const std::string& Ident);

protected:
  std::string FFileName;
};

// The INI content both stores below read and change: what each reading and each change does
// to it, the same for both. A store says where the content comes from before each call (Current:
// the content in memory, or the file read again) and what follows a change (Changed: nothing
// until UpdateFile, or the file rewritten at once).
class TIniContentFile : public TCustomIniFile {
  ORV_CLASS(TIniContentFile, TCustomIniFile)
public:
  ~TIniContentFile() override;

  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) override;
  void WriteString(const std::string& Section, const std::string& Ident,
                   const std::string& Value) override;
  void ReadSection(const std::string& Section, TStrings* Strings) override;
  void ReadSections(TStrings* Strings) override;
  void ReadSectionValues(const std::string& Section, TStrings* Strings) override;
  // Erasing a section or a name that is not there changes nothing.
  void EraseSection(const std::string& Section) override;
  void DeleteKey(const std::string& Section, const std::string& Ident) override;
  bool SectionExists(const std::string& Section) override;
  bool ValueExists(const std::string& Section, const std::string& Ident) override;

protected:
  explicit TIniContentFile(const std::string& AFileName);
  virtual TIniData& Current() = 0;
  virtual void Changed(const TIniData& Data) = 0;
  std::unique_ptr<TIniData> FData;
};

// The whole file in memory; changes reach the file only through UpdateFile.
class TMemIniFile : public TIniContentFile {
  ORV_CLASS(TMemIniFile, TIniContentFile)
public:
  // Reads the file when it exists; EIniFileException when it exists but cannot be read.
  explicit TMemIniFile(const std::string& AFileName);
  ~TMemIniFile() override;

  // Writes the content to FileName (replacing the file in one step); EIniFileException
  // "Unable to write to %s" when that fails, with the file left as it was.
  void UpdateFile() override;

  void Clear();
  // The content as the lines of an INI file, and back.
  void GetStrings(TStrings* List);
  void SetStrings(TStrings* List);
  // Changes the file name; with Reload the content is read from the new file.
  void Rename(const std::string& AFileName, bool Reload);

protected:
  TIniData& Current() override { return *FData; }
  void Changed(const TIniData&) override {}
};

// Reads see the file as it is at the call; writes rewrite the file at once (EIniFileException
// "Unable to write to %s" when the file cannot be written).
class TIniFile : public TIniContentFile {
  ORV_CLASS(TIniFile, TIniContentFile)
public:
  explicit TIniFile(const std::string& AFileName);
  ~TIniFile() override;

  void UpdateFile() override {}  // nothing is pending

protected:
  TIniData& Current() override;            // the file's current content
  void Changed(const TIniData& Data) override;  // replaces the file
};
