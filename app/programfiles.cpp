// The installation the program reads and the places it writes (see programfiles.h). The only
// file of the program that asks where the executable is.
#include "app/programfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/filereplace.h"
#include "platform/rtl/fileutils.h"

const TProgramFile kProgramFiles[] = {
    {"dayin.dll", TProgramPlace::Work, TFromInstalled::Needed, "the print staging database"},
    {"xiaoguomulu.dll", TProgramPlace::Work, TFromInstalled::Needed, "the simulation's template catalog"},
    {"photo", TProgramPlace::Work, TFromInstalled::Nothing, "the simulation's photo folder"},
    {"temp.swf", TProgramPlace::Work, TFromInstalled::Nothing, "the simulation's movie piece"},
    {"OK.swf", TProgramPlace::Work, TFromInstalled::Nothing, "the simulation's movie"},
    {"Set.dat", TProgramPlace::Settings, TFromInstalled::WhenThere, "the settings file"},
    {"sysset.dll", TProgramPlace::Data, TFromInstalled::Needed, "the settings database"},
};
const size_t kProgramFileCount = sizeof kProgramFiles / sizeof kProgramFiles[0];

namespace {

// The journal of the folders this process's replacements make temporary files in, in its work
// folder: what a process killed left there is swept with its work folder.
const char kReplaceJournalName[] = "replaced-folders";

std::string& ProgramFolderOverride() {
  static std::string folder;
  return folder;
}

// The user's folder named by the XDG variable Variable (an absolute path), else HOME + Fallback,
// with "orvanta/" added.
std::string ProgramUserFolder(const char* Variable, const char* Fallback) {
  const char* set = std::getenv(Variable);
  if (set && *set == '/') return IncludeTrailingPathDelimiter(set) + "orvanta/";
  const char* home = std::getenv("HOME");
  return IncludeTrailingPathDelimiter(std::string(home ? home : "") + Fallback) + "orvanta/";
}

// An exclusive lock on an open file or folder, not waiting (true when taken) or waiting until
// whoever holds it lets go.
bool ProgramLock(int Fd, bool Wait) {
  int r;
  while ((r = ::flock(Fd, LOCK_EX | (Wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
  }
  return r == 0;
}

// The lock file of the folder the work folders are made in: held while a work folder is made and
// while gone ones are swept, so that no sweep meets a folder made but not locked yet.
class TWorkBaseLock {
public:
  explicit TWorkBaseLock(const std::string& Base) {
    FFd = ::open((Base + "work.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (FFd >= 0) ProgramLock(FFd, true);
  }
  ~TWorkBaseLock() {
    if (FFd >= 0) ::close(FFd);
  }
  bool Held() const { return FFd >= 0; }

private:
  int FFd = -1;
};

// Whether Name is the name of a work folder: "work-" and the process id, perhaps "-" and a count.
bool IsWorkFolderName(const std::string& Name) {
  if (Name.compare(0, 5, "work-") != 0 || Name.size() == 5) return false;
  for (size_t i = 5; i < Name.size(); ++i)
    if (!(Name[i] >= '0' && Name[i] <= '9') && !(Name[i] == '-' && i > 5 && i + 1 < Name.size())) return false;
  return true;
}

void RemoveProgramTree(const std::string& Path) {
  std::error_code ec;
  std::filesystem::remove_all(Path, ec);
}

// With the base's lock held: removes every work folder whose lock is free (its process is gone).
int SweepLockedBase(const std::string& Base) {
  int removed = 0;
  DIR* dir = ::opendir(Base.c_str());
  if (!dir) return 0;
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir))
    if (IsWorkFolderName(e->d_name)) names.push_back(e->d_name);
  ::closedir(dir);
  for (const std::string& n : names) {
    const std::string path = Base + n;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (ProgramLock(fd, false)) {
      // What the gone process's replacements left in folders nobody writes in again (a copy-out's
      // new folder, an export's) goes first, as its journal names them.
      SweepReplaceJournal(path + "/" + kReplaceJournalName);
      RemoveProgramTree(path);
      ++removed;
    }
    ::close(fd);
  }
  return removed;
}

// This process's work folder: made at the first use under the base the environment gives, held
// by a lock on the folder for the process's life, removed at its end. A base that has changed
// (tests give each case folders of its own) or a folder removed under the process gives a new
// one.
class TWorkFolder {
public:
  ~TWorkFolder() {
    // A child forked from the program that ends through exit() leaves its parent's folder.
    if (FOwner == ::getpid()) End();
  }
  std::string Folder() {
    std::lock_guard<std::mutex> guard(FMutex);
    if (FEnded)
      throw EProgramFileError("The program is ending: its work folder is gone.");
    const std::string base = WorkFoldersBase();
    struct stat st;
    if (!FPath.empty() && base == FBase && ::stat(FPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return FPath;
    EndLocked();
    if (base.empty())
      throw EProgramFileError("The program's work folder cannot be made: neither $XDG_RUNTIME_DIR, the user's "
                              "cache folder nor the temporary folder can be written.");
    TWorkBaseLock lock(base);
    if (!lock.Held())
      throw EProgramFileError("The program's work folder cannot be made in " + base + ": " + std::strerror(errno) +
                              ".");
    SweepLockedBase(base);
    const std::string own = base + "work-" + std::to_string(static_cast<long>(::getpid()));
    std::string path;
    for (int n = 0; path.empty(); ++n) {
      const std::string tried = n == 0 ? own : own + "-" + std::to_string(n);
      if (::mkdir(tried.c_str(), 0700) == 0) {
        path = tried;
      } else if (errno != EEXIST || n > 100) {
        throw EProgramFileError("The program's work folder " + tried + " cannot be made: " + std::strerror(errno) +
                                ".");
      }
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || !ProgramLock(fd, false)) {
      const int cause = errno;
      if (fd >= 0) ::close(fd);
      RemoveProgramTree(path);
      throw EProgramFileError("The program's work folder " + path + " cannot be held: " + std::strerror(cause) +
                              ".");
    }
    FBase = base;
    FPath = IncludeTrailingPathDelimiter(path);
    FFd = fd;
    FOwner = ::getpid();
    SetReplaceJournal(FPath + kReplaceJournalName);
    return FPath;
  }
  void End() {
    std::lock_guard<std::mutex> guard(FMutex);
    EndLocked();
  }
  // Removes the folder for the rest of the process's life (it is about to end by a signal): no
  // later use makes another. The lock stays taken, so nothing uses the folder until the end.
  void EndForGood() {
    FMutex.lock();
    EndLocked();
    FEnded = true;
  }

private:
  void EndLocked() {
    if (!FPath.empty() && ReplaceJournal() == FPath + kReplaceJournalName) SetReplaceJournal(std::string());
    if (!FPath.empty()) RemoveProgramTree(FPath);
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    FPath.clear();
    FBase.clear();
  }
  std::mutex FMutex;
  std::string FBase, FPath;
  int FFd = -1;
  pid_t FOwner = 0;
  bool FEnded = false;
};

// The ends by signal: the handler writes the signal's number into a pipe (all a handler may do),
// and the thread reading it removes the work folder and ends the process by that signal.
int gSignalPipe[2] = {-1, -1};

void NoteEndingSignal(int Signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(Signal);
  (void)!::write(gSignalPipe[1], &number, 1);
  errno = saved;
}


TWorkFolder& ProgramWork() {
  static TWorkFolder work;
  return work;
}

// Copies the installed file Name to Target, whole under its name or not at all; a file another
// program made there meanwhile is kept.
void CopyInstalledFile(const TProgramFile& File, const std::string& Target) {
  const std::string installed = InstalledFile(File.Name);
  const int in = ::open(installed.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    if (File.From == TFromInstalled::WhenThere && errno == ENOENT) return;
    throw EProgramFileError(std::string("The installed file of ") + File.What + ", " + installed + ", " +
                            (errno == ENOENT ? std::string("is missing.") : "cannot be read: " + std::string(std::strerror(errno)) + "."));
  }
  TFileReplacement copy(Target);
  bool ok = copy.Begin();
  std::string cause = ok ? std::string() : copy.ErrorText();
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      cause = installed + " cannot be read: " + std::strerror(errno);
      ok = false;
    } else if (n == 0) {
      break;
    } else if (!copy.Write(buffer, static_cast<size_t>(n))) {
      cause = copy.ErrorText();
      ok = false;
    }
  }
  ::close(in);
  if (ok && !copy.CommitNew()) {
    if (copy.ErrorCode() == EEXIST) return;  // another program made it first: that one is used
    cause = copy.ErrorText();
    ok = false;
  }
  if (!ok) {
    copy.Abandon();
    throw EProgramFileError(std::string("The program's copy of ") + File.What + " cannot be made as " + Target +
                            ": " + cause + ".");
  }
}

}  // namespace

std::string ProgramFolder() {
  if (!ProgramFolderOverride().empty()) return ProgramFolderOverride();
  return ExtractFilePath(ParamStr(0));
}

void SetProgramFolder(const std::string& Folder) {
  ProgramFolderOverride() = Folder.empty() ? Folder : IncludeTrailingPathDelimiter(Folder);
}

std::string InstalledFile(const std::string& Name) { return ProgramFolder() + Name; }

std::vector<std::string> ProgramArguments() {
  std::vector<std::string> args;
  for (int i = 1; i <= ParamCount(); ++i) args.push_back(ParamStr(i));
  return args;
}

bool MakeWritableFolder(const std::string& Folder) {
  try {
    if (!ForceDirectories(Folder)) return false;
  } catch (const Exception&) {
    return false;
  }
  return ::access(Folder.c_str(), W_OK | X_OK) == 0;
}

std::string WorkFoldersBase() {
  std::vector<std::string> tries;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime == '/') tries.push_back(IncludeTrailingPathDelimiter(runtime) + "orvanta/");
  tries.push_back(ProgramUserFolder("XDG_CACHE_HOME", "/.cache"));
  const char* tmp = std::getenv("TMPDIR");
  tries.push_back(IncludeTrailingPathDelimiter(tmp && *tmp == '/' ? tmp : "/tmp") + "orvanta-" +
                  std::to_string(static_cast<long>(::getuid())) + "/");
  for (const std::string& t : tries) {
    if (!MakeWritableFolder(t)) continue;
    // A folder shared with other users (the temporary folder's) must be the user's own.
    struct stat st;
    if (::lstat(ExcludeTrailingPathDelimiter(t).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
      continue;
    return t;
  }
  return std::string();
}

std::string ProgramPlaceFolder(TProgramPlace Place) {
  std::string folder;
  switch (Place) {
    case TProgramPlace::Work: return ProgramWork().Folder();
    case TProgramPlace::Settings: folder = ProgramUserFolder("XDG_CONFIG_HOME", "/.config"); break;
    case TProgramPlace::Data: folder = ProgramUserFolder("XDG_DATA_HOME", "/.local/share"); break;
  }
  if (!MakeWritableFolder(folder))
    throw EProgramFileError("The folder " + folder + " cannot be made or written: " + std::strerror(errno) + ".");
  return folder;
}

namespace {

const TProgramFile& ProgramFileOf(const std::string& Name) {
  for (size_t i = 0; i < kProgramFileCount; ++i)
    if (Name == kProgramFiles[i].Name) return kProgramFiles[i];
  throw EProgramFileError("\"" + Name + "\" is not among the files the program writes.");
}

}  // namespace

std::string ProgramFileLocation(const std::string& Name) {
  const TProgramFile& file = ProgramFileOf(Name);
  switch (file.Place) {
    case TProgramPlace::Work: break;
    case TProgramPlace::Settings: return ProgramUserFolder("XDG_CONFIG_HOME", "/.config") + file.Name;
    case TProgramPlace::Data: return ProgramUserFolder("XDG_DATA_HOME", "/.local/share") + file.Name;
  }
  return ProgramPlaceFolder(file.Place) + file.Name;
}

std::string WritableFile(const std::string& Name) {
  const TProgramFile* file = &ProgramFileOf(Name);
  const std::string path = ProgramPlaceFolder(file->Place) + file->Name;
  if (file->From != TFromInstalled::Nothing && !FileExists(path)) CopyInstalledFile(*file, path);
  return path;
}

void StartWorkFolder() {
  try {
    ProgramWork().Folder();
  } catch (const Exception&) {
    // Told when an operation needs the folder.
  }
}

void EndWorkFolder() { ProgramWork().End(); }

void EndWorkFolderOnSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::pipe2(gSignalPipe, O_CLOEXEC) != 0) return;
    std::thread([] {
      // This thread takes none of the signals itself: it only waits for the handler's word.
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
      unsigned char number = 0;
      for (;;) {
        const ssize_t n = ::read(gSignalPipe[0], &number, 1);
        if (n == 1) break;
        if (n < 0 && errno == EINTR) continue;
        return;
      }
      const int signal = number;
      ProgramWork().EndForGood();
      // The process ends by the signal, as it would have without the handler.
      struct sigaction plain {};
      plain.sa_handler = SIG_DFL;
      sigemptyset(&plain.sa_mask);
      ::sigaction(signal, &plain, nullptr);
      ::kill(::getpid(), signal);
      // Blocked in this thread: another thread takes it, which ends the process.
      for (;;) ::pause();
    }).detach();
    struct sigaction noted {};
    noted.sa_handler = NoteEndingSignal;
    sigemptyset(&noted.sa_mask);
    noted.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(s, &noted, nullptr);
  });
}

void ChangeWorkFile(const std::string& Name, const std::function<void()>& Change) {
  try {
    Change();
  } catch (const Exception& E) {
    const TProgramFile& file = ProgramFileOf(Name);
    std::string what = file.What;
    if (!what.empty() && what[0] >= 'a' && what[0] <= 'z') what[0] = static_cast<char>(what[0] - 'a' + 'A');
    std::string folder;
    try {
      folder = ProgramPlaceFolder(file.Place);
    } catch (const Exception&) {
      folder = WorkFoldersBase();
    }
    std::string cause = E.Message();
    while (!cause.empty() && cause.back() == '.') cause.pop_back();
    throw EProgramFileError(what + " in the work folder " + folder + " cannot be written: " + cause + ".");
  }
}

int SweepGoneWorkFolders(const std::string& Base) {
  const std::string base = Base.empty() ? WorkFoldersBase() : IncludeTrailingPathDelimiter(Base);
  if (base.empty()) return 0;
  TWorkBaseLock lock(base);
  if (!lock.Held()) return 0;
  return SweepLockedBase(base);
}
