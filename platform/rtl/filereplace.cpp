// Replacing a file through a temporary file beside it, and the sweep of what killed
// replacements left.
#include "platform/rtl/filereplace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/rtl/filesweep.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/sysutils.h"

namespace {

const char kReplacePrefix[] = ".orvanta-part-";
// The longest name a folder entry may have on the file systems this runs on.
const size_t kFileReplaceNameMax = 255;

std::atomic<unsigned> gReplaceCount{0};
std::atomic<void (*)(int)> gReplaceStepHook{nullptr};

void ReplaceStep(int Step) {
  if (void (*hook)(int) = gReplaceStepHook.load()) hook(Step);
}

std::string FolderOf(const std::string& Path) {
  const std::string folder = ExtractFilePath(Path);
  return folder.empty() ? "./" : folder;
}

// The journal of the folders this process makes temporary files in (see SetReplaceJournal): its
// path ("" while there is none) and the folders already written to it.
std::mutex gJournalMutex;
std::string gJournalPath;
std::set<std::string> gJournaled;

// A journal line: the folder's absolute path with its backslashes and line ends escaped, so that
// one line names one folder whatever its name holds.
std::string JournalLine(const std::string& Folder) {
  std::string line;
  for (const char c : Folder) {
    if (c == '\\') line += "\\\\";
    else if (c == '\n') line += "\\n";
    else line += c;
  }
  return line + '\n';
}

// Names the folder of Target in the journal unless it is named there already: before the
// temporary file is made, so a kill at any later moment finds the folder in the journal. The line
// is appended in one write; one that did not go whole (a full disk) is ended there, making a line
// that names no folder, and the folder is written again at its next replacement. A journal that
// cannot be written changes nothing for the replacement.
void JournalFolderOf(const std::string& Target) {
  std::lock_guard<std::mutex> lock(gJournalMutex);
  if (gJournalPath.empty()) return;
  const std::string folder = IncludeTrailingPathDelimiter(ExpandFileName(FolderOf(Target)));
  if (gJournaled.count(folder)) return;
  const int fd = ::open(gJournalPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = JournalLine(folder);
  ssize_t n;
  while ((n = ::write(fd, line.data(), line.size())) < 0 && errno == EINTR) {
  }
  if (n == static_cast<ssize_t>(line.size())) {
    gJournaled.insert(folder);
  } else if (n > 0) {
    while (::write(fd, "\n", 1) < 0 && errno == EINTR) {
    }
  }
  ::close(fd);
}

// The temporary name beside Target for this process's next replacement: the prefix, the
// process id and a count, then as much of the file's name as fits (its end, which holds the
// extension, cut at a character boundary). Every temporary name is made here, so the folder is
// named in the journal here, before any file of that name exists.
std::string ReplaceTempName(const std::string& Target) {
  JournalFolderOf(Target);
  const std::string head = std::string(kReplacePrefix) + std::to_string(static_cast<long>(::getpid())) + "-" +
                           std::to_string(gReplaceCount.fetch_add(1)) + "-";
  std::string name = ExtractFileName(Target);
  if (head.size() + name.size() > kFileReplaceNameMax) {
    size_t from = name.size() - (kFileReplaceNameMax - head.size());
    while (from < name.size() && (static_cast<unsigned char>(name[from]) & 0xC0) == 0x80) ++from;
    name = name.substr(from);
  }
  return ExtractFilePath(Target) + head + name;
}

// Whether replacements flush the file and its folder to the disk: always, unless the environment
// says ORVANTA_FILE_FLUSH=0. The test programs say so: their windows' settings stores replace a
// file for each value they write, thousands of times a suite, and no test can see a flush (they
// matter only when the machine itself stops), so they would cost minutes of disk waits for nothing.
bool ReplaceFlushes() {
  const char* v = std::getenv("ORVANTA_FILE_FLUSH");
  return v == nullptr || std::strcmp(v, "0") != 0;
}

// Flushes a folder's entries (a rename done in it) to the disk: 0, or the errno of the failure.
// A file system that does not flush folders (it refuses the call as not supported) and a folder
// this process may write in but not open count as flushed, as they always have: no save there
// could ever say more.
int FlushFolder(const std::string& Folder) {
  const int dir = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno == EACCES || errno == EPERM ? 0 : errno;
  const int cause = ::fsync(dir) == 0 ? 0 : errno;
  ::close(dir);
  return cause == EINVAL || cause == EROFS || cause == EOPNOTSUPP ? 0 : cause;
}

// What a failed flush of Folder after Name took its new content means for a person.
std::string UnflushedText(const std::string& Name, const std::string& Folder, int Cause) {
  return Name + " has its new content, but the folder " + Folder + " could not be flushed to the disk: " +
         std::strerror(Cause) + "; should the system stop now, it may hold the old file again";
}

// Digits only, at most nine of them (a process id or a count).
bool AllDigits(const std::string& S, size_t From, size_t To) {
  if (To <= From || To - From > 9) return false;
  for (size_t i = From; i < To; ++i)
    if (S[i] < '0' || S[i] > '9') return false;
  return true;
}

// When the process Pid started, in seconds since the epoch; -1 when there is no such process or
// the system does not tell.
double ProcessStartTime(long Pid) {
  std::ifstream stat("/proc/" + std::to_string(Pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  // The fields after the command name (which may hold blanks and parentheses): the start time is
  // the twenty-second field of the line, the twentieth after the name.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  unsigned long long ticks = 0;
  for (int i = 3; i <= 22 && rest >> field; ++i)
    if (i == 22) ticks = std::strtoull(field.c_str(), nullptr, 10);
  std::ifstream sys("/proc/stat");
  long long boot = -1;
  while (std::getline(sys, line))
    if (line.compare(0, 6, "btime ") == 0) boot = std::atoll(line.c_str() + 6);
  const long hz = ::sysconf(_SC_CLK_TCK);
  if (boot < 0 || hz <= 0 || ticks == 0) return -1;
  return static_cast<double>(boot) + static_cast<double>(ticks) / static_cast<double>(hz);
}

// Whether the process Pid that wrote a file last changed at Changed is gone: no process has the
// id, or the one that has it now started after the change (the id was given again).
bool WriterIsGone(long Pid, const struct timespec& Changed) {
  if (Pid <= 0) return false;
  if (Pid == static_cast<long>(::getpid())) return false;  // this process's own, perhaps being written
  if (::kill(static_cast<pid_t>(Pid), 0) != 0 && errno == ESRCH) return true;
  const double started = ProcessStartTime(Pid);
  // The start time is counted in clock ticks since boot, so it is a little rounded: a second's
  // margin keeps a running writer's file whatever the rounding.
  return started > 0 && started > static_cast<double>(Changed.tv_sec) + 1.0;
}

// What this process knows of the folders it has swept, so that a save does not read the whole
// folder again each time (in a folder of thousands of photos that reading was most of a save's
// cost). A folder is known by its device and inode; what is kept is how the folder looked (its
// change and modification times and size) after the last change this process made there or saw
// swept, and whether the sweep left a temporary file of another running writer, which may yet be
// killed without the folder changing. The folder is swept again when it looks different (another
// process made, renamed or removed something in it: perhaps a writer that was then killed), or
// when the last sweep left another writer's file. The file systems this runs on give a change
// that follows a look at the folder a time of its own, so no change slips by unseen; where one
// could (coarse times), what a writer killed meanwhile left goes at the next process's first save.
// The modification and change times (seconds, nanoseconds) and the size.
using TFolderLook = std::array<long long, 5>;
struct TSweptFolder {
  TFolderLook Look{};
  bool KeptOthers = false;
};
using TFolderKey = std::pair<dev_t, ino_t>;
std::mutex gSweptMutex;
std::map<TFolderKey, TSweptFolder> gSwept;
// A bound on what is remembered: past it the memory starts afresh (a folder forgotten is only
// swept once more).
const size_t kSweptFoldersKept = 4096;

bool LookAtFolder(const std::string& Folder, TFolderKey& Key, TFolderLook& Look) {
  struct stat st;
  if (::stat(Folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  Key = {st.st_dev, st.st_ino};
  Look = {static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec),
          static_cast<long long>(st.st_ctim.tv_sec), static_cast<long long>(st.st_ctim.tv_nsec),
          static_cast<long long>(st.st_size)};
  return true;
}

int SweepLeftovers(const std::string& Folder, bool* KeptOthers);

// Sweeps Folder (see DeleteReplaceLeftovers) unless this process knows that nothing has changed
// there since its last sweep or its own last change, and the last sweep left no other writer's
// temporary file.
void SweepFolderWhenChanged(const std::string& Folder) {
  TFolderKey key;
  TFolderLook before{};
  if (!LookAtFolder(Folder, key, before)) {
    SweepLeftovers(Folder, nullptr);  // not a folder one can look at: the sweep answers for itself
    return;
  }
  {
    std::lock_guard<std::mutex> lock(gSweptMutex);
    const auto known = gSwept.find(key);
    if (known != gSwept.end() && known->second.Look == before && !known->second.KeptOthers) return;
  }
  bool keptOthers = false;
  const int removed = SweepLeftovers(Folder, &keptOthers);
  // What the folder looked like before the sweep, when the sweep changed nothing: a change made
  // meanwhile by another then shows as a difference next time.
  TFolderLook after = before;
  if (removed > 0 && !LookAtFolder(Folder, key, after)) return;
  std::lock_guard<std::mutex> lock(gSweptMutex);
  if (gSwept.size() >= kSweptFoldersKept && gSwept.find(key) == gSwept.end()) gSwept.clear();
  gSwept[key] = {after, keptOthers};
}

// A change this process makes in a folder it knows (a file made, renamed or removed), between a
// look before it (Before, as LookAtFolder gave it) and one after: the folder's new look is its
// own doing when it looked as remembered before the change. Otherwise another changed it
// meanwhile, and the old look, kept, makes the next replacement there sweep.
class TOwnFolderChange {
public:
  explicit TOwnFolderChange(const std::string& Folder) : FFolder(Folder) { FKnown = LookAtFolder(Folder, FKey, FBefore); }
  void Done() {
    TFolderKey key;
    TFolderLook after{};
    if (!FKnown || !LookAtFolder(FFolder, key, after) || key != FKey) return;
    std::lock_guard<std::mutex> lock(gSweptMutex);
    const auto known = gSwept.find(FKey);
    if (known == gSwept.end() || known->second.Look != FBefore) return;
    std::copy(after.begin(), after.end(), known->second.Look.begin());
  }

private:
  std::string FFolder;
  TFolderKey FKey{};
  TFolderLook FBefore{};
  bool FKnown = false;
};

bool IsUpperHex(const std::string& S, size_t From, size_t Count) {
  if (From + Count > S.size()) return false;
  for (size_t i = From; i < From + Count; ++i)
    if (!((S[i] >= '0' && S[i] <= '9') || (S[i] >= 'A' && S[i] <= 'F'))) return false;
  return true;
}

}  // namespace

TFileReplacement::TFileReplacement(const std::string& FileName) : FName(FileName) {}

TFileReplacement::~TFileReplacement() {
  if (!FCommitted) Abandon();
}

bool TFileReplacement::Fail(int Code, const std::string& Text) {
  FError = Code;
  FErrorText = Text;
  Abandon();
  errno = Code;
  return false;
}

bool TFileReplacement::FailErrno(const std::string& Doing) {
  const int cause = errno;
  return Fail(cause, Doing + ": " + std::strerror(cause));
}

bool TFileReplacement::Begin() {
  Abandon();
  FCommitted = false;
  FError = 0;
  FErrorText.clear();
  if (FName.empty()) return Fail(ENOENT, "no file name was given");
  // Through links, the file they lead to is the one replaced; the links stay.
  if (!FollowFileLinks(FName, FTarget)) {
    const int cause = errno;
    return Fail(cause, "the link " + FName + " cannot be followed: " +
                           (cause == ELOOP ? std::string("it leads round in a loop or through too many links")
                                           : std::string(std::strerror(cause))));
  }
  const std::string folder = FolderOf(FTarget);
  struct stat st;
  // A set's kept old content (a second name of the file for a moment) that a killed writer left
  // counts as another name until the sweep takes it: swept first, the file is replaced as usual.
  if (::stat(FTarget.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1) SweepFolderWhenChanged(folder);
  if (::stat(FTarget.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Fail(EISDIR, FTarget + " is a folder");
    if (!S_ISREG(st.st_mode)) return Fail(EINVAL, FTarget + " is not an ordinary file");
    // A file the user may not write is kept, although its folder would allow the rename.
    if (FileIsReadOnly(FTarget)) return Fail(EACCES, FTarget + " is read-only");
    if (st.st_nlink > 1)
      return Fail(EMLINK, FTarget + " has other names (hard links), which would keep the old content");
  } else if (errno != ENOENT) {
    return FailErrno(FTarget + " cannot be reached");
  }
  SweepFolderWhenChanged(folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    FTemp = ReplaceTempName(FTarget);
    TOwnFolderChange change(folder);
    FHandle = ::open(FTemp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (FHandle >= 0) {
      change.Done();
      ReplaceStep(0);
      return true;
    }
    if (errno != EEXIST) {
      FTemp.clear();
      return FailErrno("the folder " + folder + " cannot be written");
    }
  }
  FTemp.clear();
  return Fail(EEXIST, "no free temporary name in the folder " + folder);
}

bool TFileReplacement::Write(const void* Data, size_t Size) {
  if (FHandle < 0) return Fail(EBADF, FName + " is not being written");
  const char* p = static_cast<const char*>(Data);
  while (Size > 0) {
    const ssize_t n = ::write(FHandle, p, Size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return FailErrno(FTarget + " cannot be written");
    }
    p += n;
    Size -= static_cast<size_t>(n);
  }
  return true;
}

bool TFileReplacement::Prepare() {
  if (FTemp.empty()) return Fail(EBADF, FName + " is not being written");
  if (FPrepared) return true;
  if (FHandle >= 0) {
    const int fd = FHandle;
    FHandle = -1;
    if (::close(fd) != 0) return FailErrno(FTarget + " cannot be written");
  }
  // Opened again by name: a writer given the name may have written it through its own handle.
  const int fd = ::open(FTemp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return FailErrno(FTarget + " cannot be written");
  FHandle = fd;
  struct stat tmp;
  if (::fstat(fd, &tmp) != 0 || !S_ISREG(tmp.st_mode)) return Fail(EIO, FTarget + " cannot be written");
  const bool flush = ReplaceFlushes();
  if (flush && ::fsync(fd) != 0) return FailErrno(FTarget + " cannot be written");
  struct stat old;
  const bool hadOld = ::stat(FTarget.c_str(), &old) == 0;
  // The old file's mode, owner and group are what the new one takes: not knowing them is a
  // failure, never a new file's mode given in their place.
  if (!hadOld && errno != ENOENT) return FailErrno("the mode of " + FTarget + " cannot be read");
  if (hadOld) {
    // The file changed meanwhile into something that is not replaced.
    if (S_ISDIR(old.st_mode)) return Fail(EISDIR, FTarget + " is a folder");
    if (!S_ISREG(old.st_mode)) return Fail(EINVAL, FTarget + " is not an ordinary file");
    if (old.st_nlink > 1)
      return Fail(EMLINK, FTarget + " has other names (hard links), which would keep the old content");
    // Owner and group first (a change of owner clears the set-id bits the mode then sets).
    // The superuser may give any; another process only a group it belongs to.
    if ((old.st_uid != tmp.st_uid || old.st_gid != tmp.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0 &&
        old.st_gid != tmp.st_gid)
      (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    // The extended attributes (the stored hidden, system and archive bits, access control
    // lists): those the process may set.
    std::vector<char> names(4096);
    ssize_t len = ::listxattr(FTarget.c_str(), names.data(), names.size());
    if (len < 0 && errno == ERANGE) {
      len = ::listxattr(FTarget.c_str(), nullptr, 0);
      if (len > 0) {
        names.resize(static_cast<size_t>(len));
        len = ::listxattr(FTarget.c_str(), names.data(), names.size());
      }
    }
    for (ssize_t at = 0; len > 0 && at < len;) {
      const std::string name(names.data() + at);
      at += static_cast<ssize_t>(name.size()) + 1;
      const ssize_t size = ::getxattr(FTarget.c_str(), name.c_str(), nullptr, 0);
      if (size < 0) continue;
      std::vector<char> value(static_cast<size_t>(size) + 1);
      const ssize_t got = ::getxattr(FTarget.c_str(), name.c_str(), value.data(), value.size());
      if (got >= 0) (void)::fsetxattr(fd, name.c_str(), value.data(), static_cast<size_t>(got), 0);
    }
    const mode_t mode = FHasNewMode ? FNewMode : old.st_mode & 07777;
    if (::fchmod(fd, mode) != 0) return FailErrno("the mode of " + FTarget + " cannot be kept");
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, FHasNewMode ? FNewMode : 0666 & ~mask) != 0)
      return FailErrno("the mode of " + FTarget + " cannot be set");
  }
  ReplaceStep(1);
  ::close(fd);
  FHandle = -1;
  FPrepared = true;
  return true;
}

bool TFileReplacement::Commit() { return PutInPlace(false); }

bool TFileReplacement::CommitNew() { return PutInPlace(true); }

bool TFileReplacement::PutInPlace(bool NewName) {
  if (!Prepare()) return false;
  TOwnFolderChange change(FolderOf(FTarget));
  if (NewName) {
    // The name is taken in one step that fails when it is held: a rename that replaces nothing,
    // or, where the file system has no such rename, a second name made for the temporary file.
    int r = ::renameat2(AT_FDCWD, FTemp.c_str(), AT_FDCWD, FTarget.c_str(), RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
      r = ::link(FTemp.c_str(), FTarget.c_str());
      if (r == 0) ::unlink(FTemp.c_str());
    }
    if (r != 0) {
      if (errno == EEXIST) return Fail(EEXIST, FTarget + " exists already");
      return FailErrno(FTarget + " cannot be made");
    }
  } else if (::rename(FTemp.c_str(), FTarget.c_str()) != 0) {
    if (errno == EISDIR) return Fail(EISDIR, FTarget + " is a folder");
    return FailErrno(FTarget + " cannot be replaced");
  }
  change.Done();
  FTemp.clear();
  FCommitted = true;
  ReplaceStep(2);
  // The rename itself reaches the disk: flushed with the folder. The file is in place whatever
  // the flush answers; one that failed is still the save's failure, said as it is.
  if (const int cause = ReplaceFlushes() ? FlushFolder(FolderOf(FTarget)) : 0) {
    FError = cause;
    FErrorText = UnflushedText(FTarget, FolderOf(FTarget), cause);
    errno = cause;
    return false;
  }
  return true;
}

void TFileReplacement::Abandon() {
  if (FHandle >= 0) ::close(FHandle);
  FHandle = -1;
  FPrepared = false;
  if (!FTemp.empty()) {
    TOwnFolderChange change(FolderOf(FTemp));
    if (::unlink(FTemp.c_str()) == 0) change.Done();
  }
  FTemp.clear();
}

namespace {

// Keeps the old content of Target under a new temporary name of the replacements' pattern
// (Kept), so that a set's commit can give it back: a second name of the same file where the file
// system has them, else a copy with the file's mode. True with Kept empty when there is no old
// file; false with errno when the content cannot be kept.
bool KeepOldContent(const std::string& Target, std::string& Kept) {
  Kept.clear();
  struct stat st;
  if (::stat(Target.c_str(), &st) != 0) return errno == ENOENT;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = ReplaceTempName(Target);
    if (::link(Target.c_str(), name.c_str()) == 0) {
      Kept = name;
      return true;
    }
    if (errno == EEXIST) continue;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV && errno != EMLINK) return false;
    // No second names here: a copy.
    const int in = ::open(Target.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
      const int cause = errno;
      ::close(in);
      if (cause == EEXIST) continue;
      errno = cause;
      return false;
    }
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
      const ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      for (ssize_t at = 0; ok && at < n;) {
        const ssize_t w = ::write(out, buffer.data() + at, static_cast<size_t>(n - at));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
          if (w == 0) errno = ENOSPC;
          ok = false;
        } else {
          at += w;
        }
      }
      if (!ok) break;
    }
    const int cause = errno;
    ok = ok && ::fchmod(out, st.st_mode & 07777) == 0;
    ::close(in);
    if (::close(out) != 0) ok = false;
    if (!ok) {
      ::unlink(name.c_str());
      errno = cause;
      return false;
    }
    Kept = name;
    return true;
  }
  errno = EEXIST;
  return false;
}

}  // namespace

TFileReplacementSet::TFileReplacementSet() = default;

TFileReplacementSet::~TFileReplacementSet() { Abandon(); }

bool TFileReplacementSet::Fail(int Code, const std::string& Text, const std::string& File) {
  FError = Code;
  FErrorText = Text;
  FErrorFile = File;
  errno = Code;
  return false;
}

TFileReplacement* TFileReplacementSet::Add(const std::string& FileName) {
  auto file = std::make_unique<TFileReplacement>(FileName);
  if (!file->Begin()) {
    Fail(file->ErrorCode(), file->ErrorText(), FileName);
    return nullptr;
  }
  // The same file named again is written afresh: its later content is the one kept.
  const std::string target = ExpandFileName(file->Target());
  for (auto it = FFiles.begin(); it != FFiles.end(); ++it)
    if (ExpandFileName((*it)->Target()) == target) {
      FFiles.erase(it);
      break;
    }
  FFiles.push_back(std::move(file));
  return FFiles.back().get();
}

bool TFileReplacementSet::Written(TFileReplacement* File) {
  if (!File) return Fail(EBADF, "no file is being written");
  if (File->Prepare()) return true;
  Fail(File->ErrorCode(), File->ErrorText(), File->FileName());
  for (auto it = FFiles.begin(); it != FFiles.end(); ++it)
    if (it->get() == File) {
      FFiles.erase(it);
      break;
    }
  return false;
}

std::vector<std::string> TFileReplacementSet::FileNames() const {
  std::vector<std::string> names;
  for (const auto& f : FFiles) names.push_back(f->FileName());
  return names;
}

void TFileReplacementSet::Abandon() { FFiles.clear(); }

bool TFileReplacementSet::Commit(const TTell& Tell) {
  for (const auto& f : FFiles)
    if (!f->Prepare()) {
      const int code = f->ErrorCode();
      const std::string text = f->ErrorText(), name = f->FileName();
      Abandon();
      return Fail(code, text, name);
    }
  // The files put in place so far, each with its old content's second name (empty: it had none).
  std::vector<std::pair<TFileReplacement*, std::string>> placed;
  std::string keptNow;
  // Gives every file put in place its old content back (a file that had none goes), last first.
  auto undo = [&] {
    const int cause = errno;
    if (!keptNow.empty()) ::unlink(keptNow.c_str());
    for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
      const std::string& target = it->first->FTarget;
      TOwnFolderChange change(FolderOf(target));
      if (!it->second.empty() ? ::rename(it->second.c_str(), target.c_str()) == 0 : ::unlink(target.c_str()) == 0)
        change.Done();
    }
    Abandon();
    errno = cause;
  };
  try {
    for (const auto& f : FFiles) {
      ReplaceStep(3);
      const std::string target = f->FTarget;  // a copy: a failure's undo frees the set's files
      TOwnFolderChange change(FolderOf(target));
      if (!KeepOldContent(target, keptNow)) {
        const int cause = errno;
        const std::string name = f->FileName();
        undo();
        return Fail(cause, target + " cannot be replaced: " + std::strerror(cause), name);
      }
      ReplaceStep(4);
      if (::rename(f->FTemp.c_str(), target.c_str()) != 0) {
        const int cause = errno;
        const std::string name = f->FileName();
        undo();
        return Fail(cause,
                    cause == EISDIR ? target + " is a folder" : target + " cannot be replaced: " + std::strerror(cause),
                    name);
      }
      change.Done();
      f->FTemp.clear();
      f->FCommitted = true;
      placed.emplace_back(f.get(), keptNow);
      keptNow.clear();
    }
  } catch (...) {
    undo();
    throw;
  }
  // All in place: the old contents go, and the renames reach the disk. A kept old content that
  // cannot be removed is tried once more after the flushes; one that stays even then is a
  // hidden file beside the new one, which the sweep takes once this process has ended: the
  // caller is told of it.
  std::vector<std::string> folders;
  std::vector<std::pair<std::string, std::string>> stays;  // the file, its kept old content
  auto removeKept = [](const std::string& Kept) {
    TOwnFolderChange change(FolderOf(Kept));
    if (::unlink(Kept.c_str()) != 0) return false;
    change.Done();
    return true;
  };
  for (const auto& p : placed) {
    const std::string folder = FolderOf(p.first->FTarget);
    if (!p.second.empty() && !removeKept(p.second)) stays.emplace_back(p.first->FileName(), p.second);
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  int unflushed = 0;
  std::string unflushedFile, unflushedFolder;
  if (ReplaceFlushes())
    for (const std::string& folder : folders)
      if (const int cause = FlushFolder(folder); cause && !unflushed) {
        unflushed = cause;
        unflushedFolder = folder;
        for (const auto& p : placed)
          if (FolderOf(p.first->FTarget) == folder) unflushedFile = p.first->FileName();
      }
  for (const auto& [file, kept] : stays) {
    if (removeKept(kept)) continue;
    const int cause = errno;
    if (Tell)
      Tell(file + " has its new content, but the copy of its old content " + kept + " could not be removed: " +
           std::strerror(cause) + ". The copy is a hidden file; a save or export in that folder removes it once " +
           "this program has ended, or it may be deleted by hand.");
  }
  FFiles.clear();
  if (unflushed) return Fail(unflushed, UnflushedText(unflushedFile, unflushedFolder, unflushed), unflushedFile);
  return true;
}

ORV_CLASS_IMPL(TFileReplaceStream, THandleStream)

TFileReplaceStream::TFileReplaceStream(const std::string& FileName) : FFile(FileName) {
  if (!FFile.Begin())
    throw EFCreateError("Cannot create file \"" + ExpandFileName(FileName) + "\". " + FFile.ErrorText());
  FHandle = FFile.Handle();
}

TFileReplaceStream::~TFileReplaceStream() = default;  // the replacement removes an uncommitted file

void TFileReplaceStream::Commit() {
  FHandle = -1;  // the replacement closes its handle
  if (FFile.Commit()) return;
  // The file in place whose folder was not flushed is no file that could not be made: the cause
  // says what happened (the file has its new content).
  if (FFile.Committed()) throw EFCreateError(FFile.ErrorText());
  throw EFCreateError("Cannot create file \"" + ExpandFileName(FFile.FileName()) + "\". " + FFile.ErrorText());
}

void SetFileReplaceStepHook(void (*Hook)(int Step)) { gReplaceStepHook = Hook; }

int MakeSweptTempFile(const std::string& Folder, std::string& Name) {
  const std::string folder = Folder.empty() ? std::string("./") : IncludeTrailingPathDelimiter(Folder);
  SweepFolderWhenChanged(folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = ReplaceTempName(folder + "scratch");
    TOwnFolderChange change(folder);
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      change.Done();
      Name = temp;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

bool FolderTakesNewFiles(const std::string& Folder, bool NamelessFirst) {
  const std::string folder = Folder.empty() ? std::string("./") : IncludeTrailingPathDelimiter(Folder);
  if (NamelessFirst) {
    SweepFolderWhenChanged(folder);
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ReplaceStep(0);
      ::close(fd);
      return true;
    }
    // Anything but a file system without nameless files (an old kernel answers EISDIR) is the
    // folder's answer: not writable, not there, a read-only mount.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
  }
  // A replacement's temporary file, removed at once.
  std::string temp;
  const int fd = MakeSweptTempFile(folder, temp);
  if (fd < 0) return false;
  ReplaceStep(0);
  ::close(fd);
  TOwnFolderChange change(folder);
  if (::unlink(temp.c_str()) == 0) change.Done();
  return true;
}

int DeleteReplaceLeftovers(const std::string& Folder) { return SweepLeftovers(Folder, nullptr); }

void SetReplaceJournal(const std::string& Path) {
  std::lock_guard<std::mutex> lock(gJournalMutex);
  if (Path == gJournalPath) return;
  gJournalPath = Path;
  gJournaled.clear();
}

std::string ReplaceJournal() {
  std::lock_guard<std::mutex> lock(gJournalMutex);
  return gJournalPath;
}

int SweepReplaceJournal(const std::string& Journal) {
  const int fd = ::open(Journal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  int removed = 0;
  std::string pending;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    // Only lines ended by their line end are whole; what follows the last one was cut by a kill.
    size_t from = 0;
    for (size_t end; (end = pending.find('\n', from)) != std::string::npos; from = end + 1) {
      std::string folder;
      bool sound = true;
      for (size_t i = from; i < end && sound; ++i) {
        if (pending[i] != '\\') {
          folder += pending[i];
        } else if (i + 1 < end && (pending[i + 1] == '\\' || pending[i + 1] == 'n')) {
          folder += pending[++i] == 'n' ? '\n' : '\\';
        } else {
          sound = false;
        }
      }
      struct stat st;
      if (sound && !folder.empty() && folder[0] == '/' && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        removed += DeleteReplaceLeftovers(folder);
    }
    pending.erase(0, from);
  }
  ::close(fd);
  return removed;
}

namespace {

// The sweep; KeptOthers, when given, is set when a temporary file of another running writer
// stays.
int SweepLeftovers(const std::string& Folder, bool* KeptOthers) {
  const std::string folder = Folder.empty() ? std::string("./") : IncludeTrailingPathDelimiter(Folder);
  const size_t prefix = sizeof kReplacePrefix - 1;
  const long self = static_cast<long>(::getpid());
  return DeleteMatchingFiles(folder, [&](const std::string& Name) {
    // This system's temporary: the prefix, the process id, "-", the count, "-", the name.
    if (Name.compare(0, prefix, kReplacePrefix) == 0) {
      const size_t dash = Name.find('-', prefix);
      const size_t dash2 = dash == std::string::npos ? dash : Name.find('-', dash + 1);
      if (dash2 == std::string::npos || !AllDigits(Name, prefix, dash) || !AllDigits(Name, dash + 1, dash2))
        return false;
      struct stat st;
      if (::lstat((folder + Name).c_str(), &st) != 0) return false;
      const long pid = std::atol(Name.substr(prefix, dash - prefix).c_str());
      if (WriterIsGone(pid, st.st_ctim)) return true;
      if (KeptOthers && pid != self) *KeptOthers = true;
      return false;
    }
    // What earlier versions left. The photo saves' and copies' temporaries (never files of
    // their own):
    for (const char* old : {".orvanta-save-", ".orvanta-copy-"})
      if (Name.size() > std::strlen(old) && Name.compare(0, std::strlen(old), old) == 0) return true;
    // The folder probe's empty file, ".orvanta-probe-" and six letters or digits, that a kill
    // between its making and its removal left:
    if (Name.size() == 21 && Name.compare(0, 15, ".orvanta-probe-") == 0 &&
        std::all_of(Name.begin() + 15, Name.end(), [](char C) { return std::isalnum(static_cast<unsigned char>(C)); })) {
      struct stat st;
      return ::lstat((folder + Name).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
    }
    // An export's or workbook's part file, "NAME.~PID-N.part", of a process that is gone:
    const size_t tilde = Name.rfind(".~");
    if (tilde != std::string::npos && tilde > 0 && Name.size() > 5 && Name.compare(Name.size() - 5, 5, ".part") == 0) {
      const size_t dash = Name.find('-', tilde + 2);
      if (dash == std::string::npos || !AllDigits(Name, tilde + 2, dash) || !AllDigits(Name, dash + 1, Name.size() - 5))
        return false;
      const long pid = std::atol(Name.substr(tilde + 2, dash - tilde - 2).c_str());
      if (pid > 0 && pid != self && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
      if (KeptOthers && pid > 0 && pid != self) *KeptOthers = true;
      return false;
    }
    // A replaced content's ".NAME-XXXXXXXX.tmp" beside the file NAME:
    if (Name.size() > 14 && Name[0] == '.' && Name.compare(Name.size() - 4, 4, ".tmp") == 0 &&
        Name[Name.size() - 13] == '-' && IsUpperHex(Name, Name.size() - 12, 8)) {
      struct stat st;
      return ::lstat((folder + Name.substr(1, Name.size() - 14)).c_str(), &st) == 0;
    }
    return false;
  });
}

}  // namespace
