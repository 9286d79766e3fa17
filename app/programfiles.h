// Where the program's files are: the installation, which it only ever reads, and the places it
// writes, given by one function.
//
// The program never writes into the folder it is installed in. Two programs started from one
// installation would share every file written there (the print staging database, the
// simulation's photos and movie) and mix what each of them shows, and an installation the user
// may not write (a system folder, a read-only medium) would stop them. So:
// - What a program works in for one task (the print staging database, the simulation's catalog
//   with its scratch table, its fitted photos, its movie and scratch piece) lies in a work folder
//   of its own process, made from the installed templates when first needed and removed when the
//   process ends. Each work folder is held by a lock of its process, which the kernel lets go at
//   the process's end, kill -9 too: the next program that starts removes the folders whose lock
//   is free, never one whose process lives. A work folder holds the journal of the folders its
//   process's replacements made temporary files in; before a gone process's folder goes, what
//   that process left in each of them is swept (a killed copy-out's temporary photo in the run's
//   new folder, which nobody writes in again).
// - What is kept between runs lies in the user's own folders: "Set.dat" in the XDG config folder,
//   the settings database in the XDG data folder, each first copied from the installed file of
//   the same name when absent (the copy is whole under its name or not there at all, and two
//   programs making it at once keep the one that came first).
// The files keep their names and layouts wherever they lie.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"

// A file of the program that cannot be made or reached where it belongs; the message names the
// file and the cause.
ORV_EXCEPTION(EProgramFileError, Exception)

// ---- the installation: read, never written ----

// The program's installation folder with a trailing delimiter: the folder of the running
// executable unless SetProgramFolder chose another (tests run the windows over an installation
// of their own). What lies there is only read: templates, pictures, skins, the report template.
std::string ProgramFolder();
void SetProgramFolder(const std::string& Folder);
// An installed file: the installation folder + Name.
std::string InstalledFile(const std::string& Name);

// The arguments of the command line, without the program's own name.
std::vector<std::string> ProgramArguments();

// ---- where the program writes ----

// The places the program writes in.
enum class TProgramPlace {
  Work,      // the work folder of this process (under $XDG_RUNTIME_DIR, the user's cache or TMPDIR)
  Settings,  // the user's settings: $XDG_CONFIG_HOME (or ~/.config) + "orvanta/"
  Data,      // the user's data: $XDG_DATA_HOME (or ~/.local/share) + "orvanta/"
};

// What becomes of the installed file of the same name when the program's file is absent.
enum class TFromInstalled {
  Nothing,   // the program makes the file itself
  WhenThere, // copied when the installation has it; else the program starts without
  Needed,    // copied; an installation without it is reported
};

// Every file and folder the program writes outside the shoot folders and the user's chosen
// destinations, with its place: the one list of them.
struct TProgramFile {
  const char* Name;
  TProgramPlace Place;
  TFromInstalled From;
  const char* What;  // what it is, for messages ("the print staging database")
};
extern const TProgramFile kProgramFiles[];
extern const size_t kProgramFileCount;

// The one door to a writable location: where the program's file or folder Name (one of
// kProgramFiles, named by it) lies. Its place's folder is made when missing, and the file is
// first copied from the installation as the list says. Raises EProgramFileError naming the file
// and the cause when that cannot be done, or when Name is not in the list.
std::string WritableFile(const std::string& Name);

// Where the program's file Name (one of kProgramFiles) lies, as WritableFile answers, without
// making its folder or copying it: for reading a file whose folder cannot be written. Raises
// EProgramFileError when Name is not in the list (or the work folder cannot be made).
std::string ProgramFileLocation(const std::string& Name);

// Whether Folder exists (made when missing) and this process may make files in it.
bool MakeWritableFolder(const std::string& Folder);

// The folder of a place with a trailing delimiter, made when missing (the work folder of this
// process made, and the folders that processes gone left beside it removed, at the first call).
// Raises EProgramFileError when it cannot be made.
std::string ProgramPlaceFolder(TProgramPlace Place);

// Makes this process's work folder now, and with it removes the work folders of processes that
// are gone: what a program's start does. A failure is left to the first use of the folder.
void StartWorkFolder();
// Removes this process's work folder with all it holds (at the process's end; tests between
// cases). The next use makes a new one.
void EndWorkFolder();
// From now on this process's work folder is removed also when the process ends by SIGTERM, SIGHUP
// or SIGINT (a session that ends, a `kill`), as at a normal end: the signal is noted by its
// handler, and a thread of the program's own then removes the folder and ends the process by the
// same signal, as it would have ended without the handler. Called once at the program's start.
void EndWorkFolderOnSignals();

// Runs Change, which writes the program's file Name of the work folder (one of kProgramFiles: the
// print staging database, the simulation's catalog): a failure raises EProgramFileError naming
// the file, the work folder and the cause ("The print staging database in the work folder …
// cannot be written: database or disk is full."), so a full disk is told with the place it is
// full at.
void ChangeWorkFile(const std::string& Name, const std::function<void()>& Change);

// Removes the work folders of processes that are gone from the folder the work folders are made
// in (Base, or the one the environment gives when empty); a folder of a living process stays.
// Answers how many it removed.
int SweepGoneWorkFolders(const std::string& Base = std::string());
// The folder the work folders are made in, with a trailing delimiter ("" when none can be made).
std::string WorkFoldersBase();
