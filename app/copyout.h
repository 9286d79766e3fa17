// Copy-out of the picked photos: the start dialog "Tips" (TFormDaoChushezhi) and the destination
// dialog "Copy to..." (TFormdaochuPATH) with the copy engine.
//
// The engine makes an output folder named after the customer and the time under the chosen
// destination (a new folder of its own, never one that was there: the next free name when
// another copy-out took that name in the same second), one subfolder per distinct production requirement (photos without one go to
// "Have Not Production Requirements"), copies every picked photo of the shoot folder into the
// folders of its requirements, and writes the text files "Production requirements.Txt" that
// list the customer, the photos with their requirements and the folder memo (UTF-8, CR LF).
//
// Requirement texts and customer fields become folder names; characters that could lead out of
// the output folder (path delimiters, a leading dot, control characters) are replaced in the
// names only, so the engine never writes or deletes outside the output tree.
#pragma once

#include <cstddef>
#include <string>

#include "platform/vcl/forms.h"

class TADOCommand;
class TADOConnection;
class TADOQuery;
class TButton;
class TEdit;
class TChosenPhotos;
class TFormSeeMain;
class TGroupBox;
class TLabel;
class TPanel;
class TProgressBar;

inline constexpr char kNoRequirementGroup[] = "Have Not Production Requirements";
inline constexpr char kRequirementsFileName[] = "Production requirements.Txt";
inline constexpr char kSqlRequirementGroups[] = "select count(*),yongtu from pic group by yongtu";
inline constexpr char kSqlGroupPhotos[] = "select * from pic  where yongtu=:a order  by fname";
inline constexpr char kSqlNoRequirementPhotos[] = "select * from pic  where yongtu Is Null";
inline constexpr char kSqlDeleteRowsOfFile[] = "delete from pic where fname=:a";

// The longest file or folder name the file systems keep, in bytes.
inline constexpr size_t kFileNameBytes = 255;
// Text used as one file or folder name inside the output tree, followed by Suffix (a safe name
// part such as "Production requirements.Txt"): "/" and "\", control characters and leading dots
// of Text are replaced by "_" (so "..", ".x" and "a/b" stay one harmless name); an empty text
// becomes "_". A name longer than kFileNameBytes has the end of Text cut off, at a character's
// boundary, so that it fits with the whole Suffix: a requirement the catalog keeps (100
// Chinese characters are 300 bytes) still gives its group folder and text file.
std::string SafeFileName(const std::string& Text, const std::string& Suffix = std::string());
// The output folder's name: telephone + "-" + name + "-" + hh "Hr" mm "Min" ss "Sec" +
// "-CopyEnd" (made a safe name); a Number above 1 (the name was taken: another copy-out of the
// same customer in the same second) goes before "-CopyEnd": "…Sec-2-CopyEnd".
std::string CopyOutFolderName(const std::string& Telephone, const std::string& Name, int Hour,
                              int Minute, int Second, int Number = 1);
// How many names a copy-out tries for its output folder before it gives up.
inline constexpr int kCopyOutFolderTries = 1000;
// "               Telphone:" + telephone + "      Customer Name:" + name.
std::string CopyOutHeaderLine(const std::string& Telephone, const std::string& Name);
// fname + "  [Design requirements]" + xiugai + "  [Production requirements]" + yongtu.
std::string CopyOutPhotoLine(const std::string& FileName, const std::string& Design,
                             const std::string& Requirement);

// The start dialog: the naming rule and the button "Begin".
class TFormDaoChushezhi : public TForm {
  ORV_CLASS(TFormDaoChushezhi, TForm)
public:
  TFormDaoChushezhi(TComponent* Owner, TFormSeeMain* Main);

  // Creates the destination dialog, hides this one, shows the destination dialog modally and
  // closes this one.
  void BitBtn1Click(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);

  TLabel* Label1 = nullptr;
  TGroupBox* GroupBox1 = nullptr;
  TLabel* Label2 = nullptr;
  TButton* BitBtn1 = nullptr;

private:
  TFormSeeMain* FMain;
};

// The destination dialog with the copy engine.
class TFormdaochuPATH : public TForm {
  ORV_CLASS(TFormdaochuPATH, TForm)
public:
  // ShootFolder is the folder the photos are copied from (kept by the main window at the start
  // of the command); the working directory returns to it when the dialog closes.
  TFormdaochuPATH(TComponent* Owner, TFormSeeMain* Main, const std::string& ShootFolder);

  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void ShellTreeView1Change(TObject* Sender);
  // The copy engine ("Ok").
  void Button2Click(TObject* Sender);
  // Deletes every plain file matching Mask in Folder (subfolders stay); false when the folder
  // cannot be read or a file cannot be deleted. (A copy-out no longer empties a folder: each run
  // writes into a folder it made.)
  bool DelSomeFiles(const std::string& Folder, const std::string& Mask);
  // "close": offers to open the output folder, then closes.
  void Button1Click(TObject* Sender);
  void FormCloseQuery(TObject* Sender, bool& CanClose);
  void FormClose(TObject* Sender, TCloseAction& Action);

  const std::string& OutputName() const { return FOutputName; }
  // The output folder: destination + "/" + name.
  std::string OutputFolder() const;

  TPanel* Panel1 = nullptr;
  TWinControl* ShellTreeView1 = nullptr;
  TEdit* Edit1 = nullptr;  // the destination, hidden and read-only
  TButton* Button2 = nullptr;
  TButton* Button1 = nullptr;
  TLabel* Label3 = nullptr;
  TProgressBar* Pb1 = nullptr;
  TLabel* Label4 = nullptr;
  TLabel* Label5 = nullptr;
  TADOQuery* ADOQuery1 = nullptr;
  TADOQuery* ADOQuery2 = nullptr;
  TADOQuery* ADOQuery3 = nullptr;

private:
  // Copies one photo in blocks of 1024 bytes with the progress bar, through the door of photo
  // bytes (Chosen.Read): true when the copy stands whole under Target's name, false when the
  // photo was left out (Chosen names it and why). EInOutError when the copy cannot be written.
  bool CopyPhoto(TChosenPhotos& Chosen, const std::string& Source, const std::string& Target,
                 const std::string& Group, int Number);
  // Makes the run's own output folder (see copyout.cpp) and answers its name.
  std::string MakeOutputFolder();
  // The end of a run, complete or not, Whole when no photo was left out: result labels, "close"
  // back, the main tree refreshed.
  void Finish(bool Complete, bool Whole);

  TFormSeeMain* FMain;
  std::string FShootFolder;
  std::string FOutputName;
  std::string FTelephone, FCustomer;
  int FHour = 0, FMinute = 0, FSecond = 0;  // the time in the output folder's name
  std::string FRootText;  // the root text file so far
  std::string FRootFile;
};
