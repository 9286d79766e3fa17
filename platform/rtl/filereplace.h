// Replacing a file: the one way this system puts a newly written file in place of an old one.
//
// Every writer that must never leave a cut-off file under a file's name (settings and INI files,
// the registry store, report files, exports, workbooks, print files, edited photos, copied
// photos) writes through a TFileReplacement:
//
//   1. The name is followed through symbolic links (relative ones from their own folder, chains
//      of them) to the file a write reaches; a loop, or a link that cannot be read, is refused
//      with a message saying that the link cannot be followed. A link to a file that does not
//      exist yet makes the file where the link points. The links stay links.
//   2. The temporary file is made beside that file (the same folder, so the rename is one step
//      of one file system), exclusively, under a name no other writer shares:
//      ".orvanta-part-" + process id + "-" + count + "-" + the file's name (the name is kept last,
//      so the temporary has the file's extension for writers that choose a format by it).
//      Before that, what killed writers left in the folder is swept (DeleteReplaceLeftovers):
//      when this process first replaces a file there, and again only when the folder has
//      changed by another's hand since this process's last sweep or own change there (its
//      times or size differ), or the last sweep left a running writer's temporary file. So a
//      save costs the same in a folder of thousands of files as in an empty one, and what a
//      killed writer left goes at the next replacement in its folder, or, in a folder nobody
//      writes in again, at the next start of a program that keeps a journal of its folders
//      (SetReplaceJournal below).
//   3. Commit flushes the temporary to the disk (unless ORVANTA_FILE_FLUSH=0, which only the
//      test programs set), gives it the old file's owner and group (always
//      as the superuser; otherwise the group where the process may set it), mode and extended
//      attributes (a new file gets 0666 less the umask), renames it over the file and flushes
//      the folder, so that after a crash the folder holds the old file or the whole new one.
//      An old file whose mode cannot be read, or a mode that cannot be set, fails the
//      replacement before the rename (the old file stays, with its mode). A flush of the folder
//      that fails after the rename fails Commit too, with a cause saying that the file has its
//      new content but may not keep it should the system stop (a file system that does not
//      flush folders is no failure).
//   4. Any failure, and a replacement dropped without Commit, removes the temporary file and
//      leaves the old file as it was.
//
// Refused, with the old file kept: a read-only file (the owner's write bit clear, or a file
// the process may not write), a folder, anything that is not a regular file, and a file with
// other names (hard links). Replacing such a file would part it from its other names, which
// would silently keep the old content; writing it in place could leave it cut off when the
// process is killed. So the save says that the file has other names and writes nothing.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/streams.h"

class TFileReplacement {
public:
  explicit TFileReplacement(const std::string& FileName);
  ~TFileReplacement();  // Abandon() unless Commit() succeeded
  TFileReplacement(const TFileReplacement&) = delete;
  TFileReplacement& operator=(const TFileReplacement&) = delete;

  // Follows the links, checks the file and makes the temporary file. False (nothing made) with
  // ErrorCode() and ErrorText() saying why.
  bool Begin();
  // The temporary file, open for reading and writing (-1 before Begin). A writer that writes by name
  // (a library given a file name) writes TempName() instead and may close or reopen it.
  int Handle() const { return FHandle; }
  const std::string& TempName() const { return FTemp; }
  // The name given, and the file it reaches through links (the one replaced).
  const std::string& FileName() const { return FName; }
  const std::string& Target() const { return FTarget; }
  // Writes all of Data to the temporary file; false (with the cause) when it cannot.
  bool Write(const void* Data, size_t Size);
  // Readies the written temporary file to take the file's place: closes it, flushes it to the
  // disk and gives it the old file's owner, group, mode and extended attributes (step 1 of the
  // hook below), without putting it in place; its handle is closed after. False with the cause,
  // the temporary removed. Commit does it first when it has not been done.
  bool Prepare();
  // Puts the written temporary file in the file's place (see above). False with the cause, the
  // temporary removed and the old file as it was; or, once the file has taken its place, false
  // when the folder could not be flushed (Committed() tells the two apart).
  bool Commit();
  // Puts the written temporary file under the file's name only while no file has that name: a
  // file made new where another process may make one of the same name at the same moment (the
  // first copy of a shared file, a free name looked for). The one that comes second replaces
  // nothing and fails with EEXIST (its temporary removed), so it can use the other's file or
  // another name. False with the cause otherwise, as Commit.
  bool CommitNew();
  // Whether the new content took the file's place.
  bool Committed() const { return FCommitted; }
  // The mode (permission bits) the new file takes in place of the old file's or a new file's
  // (a copy takes its source's); set before Prepare. Setting it fails the replacement as
  // keeping the old one does.
  void SetNewMode(mode_t Mode) {
    FNewMode = Mode & 07777;
    FHasNewMode = true;
  }
  // Removes the temporary file (the old file stays as it was).
  void Abandon();

  // The cause of the last failure: an errno value (EACCES, ELOOP, EISDIR, EMLINK for other
  // names, ...) and a text naming it for a person ("the folder /x/ cannot be written:
  // Permission denied", "the link /x/r.rp3 cannot be followed: it leads round in a loop ...").
  int ErrorCode() const { return FError; }
  const std::string& ErrorText() const { return FErrorText; }

private:
  friend class TFileReplacementSet;
  bool Fail(int Code, const std::string& Text);
  bool FailErrno(const std::string& Doing);
  bool PutInPlace(bool NewName);  // Commit (replacing) or CommitNew
  std::string FName, FTarget, FTemp;
  int FHandle = -1;
  bool FCommitted = false, FPrepared = false, FHasNewMode = false;
  mode_t FNewMode = 0;
  int FError = 0;
  std::string FErrorText;
};

// Files replaced together, whole or not at all as a set (the pictures of an export of one file
// per page, a document with the files beside it): each is written to a temporary file of the
// replacements' pattern, as by a TFileReplacement, and none takes its name before all are
// written. Commit then puts them in place one after the other, each old file kept meanwhile
// under a second name of that same pattern; should one of them fail, those already put in place
// take their old content back (and those that had none go), so every old file stays as it was
// and no temporary is left. The set's files are not held open once written, so a set may hold
// as many as an export has pages. Killed partway (as kill -9 would), each name holds its old
// file or its whole new one, and what the set made besides goes at the next sweep.
class TFileReplacementSet {
public:
  TFileReplacementSet();
  ~TFileReplacementSet();  // Abandon() unless Commit() succeeded
  TFileReplacementSet(const TFileReplacementSet&) = delete;
  TFileReplacementSet& operator=(const TFileReplacementSet&) = delete;

  // Begins the replacement of one more file: its temporary file, open for writing (Handle()
  // of the answer). A file already in the set is begun afresh, its earlier content dropped.
  // Null, nothing made, with ErrorText() saying why when the file cannot be replaced.
  TFileReplacement* Add(const std::string& FileName);
  // Tells that File (an answer of Add) is written: it is readied (TFileReplacement::Prepare)
  // and closed. False with the cause; the set stays as it was otherwise.
  bool Written(TFileReplacement* File);
  // Puts every file of the set in place, or none of them (see above). False with the cause (also
  // when the folders could not be flushed after all were in place, as TFileReplacement::Commit).
  // Tell is told, with a text for a person, of what stays although the set is in place: an old
  // content kept under its second name that could not be removed (tried twice), a hidden file
  // the sweep takes once this process has ended.
  using TTell = std::function<void(const std::string& Text)>;
  bool Commit(const TTell& Tell);
  // Removes every temporary file (the old files stay as they were).
  void Abandon();
  // The files of the set, as named when added, in order.
  std::vector<std::string> FileNames() const;
  bool Empty() const { return FFiles.empty(); }
  int ErrorCode() const { return FError; }
  const std::string& ErrorText() const { return FErrorText; }
  // The file (as named when added) the last failure met.
  const std::string& ErrorFile() const { return FErrorFile; }

private:
  bool Fail(int Code, const std::string& Text, const std::string& File = std::string());
  std::vector<std::unique_ptr<TFileReplacement>> FFiles;
  int FError = 0;
  std::string FErrorText, FErrorFile;
};

// A stream that replaces a file: the way a saver that writes through a stream writes a whole
// file. Made, it begins a TFileReplacement of FileName and writes (and may read back and seek
// in) its temporary file; Commit puts the written file in the file's place. A stream that ends
// without Commit (a write that failed, an exception on the way) removes its temporary file and
// leaves the old file as it was. Raises EFCreateError "Cannot create file \"%s\". %s" with the
// replacement's cause when the file cannot be replaced, on making and on Commit (a folder that
// could not be flushed after the file took its place: EFCreateError with the cause alone, which
// says that the file has its new content); a write that fails raises EWriteError through
// WriteBuffer, as a file stream's does.
class TFileReplaceStream : public THandleStream {
  ORV_CLASS(TFileReplaceStream, THandleStream)
public:
  explicit TFileReplaceStream(const std::string& FileName);
  ~TFileReplaceStream() override;
  const std::string& FileName() const { return FFile.FileName(); }
  void Commit();

private:
  TFileReplacement FFile;
};

// The one sweep for what replacements killed before their end left: deletes the temporary files
// of Folder (see TFileReplacement) whose writing process is gone (no process has that id any
// more, or the one that has it started after the file was last changed). A running writer's
// temporary file, this process's own among them, stays. Also deletes the temporary files that
// earlier versions of this system left (".orvanta-save-" and ".orvanta-copy-" before a name,
// "NAME.~PID-N.part" of a gone process, ".NAME-XXXXXXXX.tmp", eight upper-case hexadecimal
// digits, beside an existing NAME, and the empty folder probes ".orvanta-probe-XXXXXX", six
// letters or digits). Answers how many files it removed.
int DeleteReplaceLeftovers(const std::string& Folder);

// The journal of the folders in which this process makes temporary files, for a folder nobody
// replaces a file in again (a copy-out's or an export's new folder): the sweep at the next
// replacement there never comes, so what a kill left would stay. With a journal set, the first
// temporary file this process makes in a folder (any of the replacements' temporary files) is
// preceded by one line naming the folder, appended in one write to the file Path (made when
// missing). A program sets it at its start to a file of its own that outlives a kill, and the next
// program sweeps the folders a gone process's journal names (SweepReplaceJournal). "" (as at the
// start) keeps no journal; a journal that cannot be written changes nothing for a replacement.
void SetReplaceJournal(const std::string& Path);
// The journal set ("" when none).
std::string ReplaceJournal();
// Sweeps (as DeleteReplaceLeftovers) each folder the journal Journal names: what the process that
// kept it left, once it is gone, goes; a running writer's temporary files stay. A line a kill cut
// (the last, without its line end), one that names no absolute path and a folder that is gone are
// skipped. Answers how many files it removed (0 for a journal that cannot be read).
int SweepReplaceJournal(const std::string& Journal);

// Whether a new file can be made in Folder now, found out by making one, since a folder's mode
// bits say nothing for the superuser or on a read-only mount. What killed writers left in the
// folder is swept first (as a replacement sweeps it). The file has no name (nothing a
// kill could leave behind) where the file system has such files; elsewhere it is a temporary
// file of the replacements (their name pattern, made and removed as by an abandoned
// TFileReplacement), so the sweep removes it should a kill come before it goes. NamelessFirst
// false takes the second route where the file system has the first (for tests). The step hook
// below is called with 0 while the probe's file exists.
bool FolderTakesNewFiles(const std::string& Folder, bool NamelessFirst = true);

// A new empty file of the replacements' temporary pattern in Folder (made after the sweep), open
// for reading and writing, its name in Name; -1 with errno when it cannot be made. For a file
// that must not outlive its process where the file system has no nameless files: the caller
// removes it at once, and should a kill come first the sweep removes it.
int MakeSweptTempFile(const std::string& Folder, std::string& Name);

// The steps of a replacement, for tests that stop a process at each in turn (as a kill would):
// called with 0 when the temporary file has been made, 1 when it is written, flushed and has
// the old file's owner and mode (just before the rename), 2 just after the rename; in a
// TFileReplacementSet's Commit, 3 before each file of the set takes its name and 4 when the old
// file of that name is kept under its second name, just before the new one takes the name. Nothing is called
// unless a hook is set.
void SetFileReplaceStepHook(void (*Hook)(int Step));
