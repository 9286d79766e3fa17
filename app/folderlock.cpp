// The lock that holds a shoot folder for this program, and the guards and tokens it gives.
#include "app/folderlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "app/catalog.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/sysutils.h"

struct TShootFolderLock::TState {
  std::string Folder;     // the folder last taken, held or in use ("" after a Release)
  bool Held = false;      // ... held by this lock
  bool ReadOnly = false;  // ... held, and its catalog cannot be changed
};

namespace {

std::string FolderLockKey(const std::string& Folder) { return ExcludeTrailingPathDelimiter(Folder); }

// Why the photos (Catalog false) or the catalog of Folder cannot be changed under State (null:
// the lock is gone); "" when they can.
std::string FolderLockRefusal(const TShootFolderLock::TState* State, const std::string& Folder,
                              bool Catalog) {
  const std::string folder = FolderLockKey(Folder);
  const bool asked = State && !State->Folder.empty() && State->Folder == folder;
  if (asked && State->Held) {
    if (Catalog && State->ReadOnly)
      return "The folder " + folder + " is read-only: the change cannot be saved in its photo catalog.";
    return "";
  }
  if (asked)
    return "The folder " + folder +
           " is in use by another program: the change cannot be saved. Open the folder again once "
           "that program has left it.";
  return "The folder " + folder +
         " is no longer open in this program: the change cannot be saved. Open the folder again.";
}

}  // namespace

TShootFolderLock::TShootFolderLock() : FState(std::make_shared<TState>()) {}

TShootFolderLock::~TShootFolderLock() { Release(); }

bool TShootFolderLock::Take(const std::string& Folder) {
  const std::string folder = FolderLockKey(Folder);
  if (FFd >= 0 && FState->Held && folder == FState->Folder) {
    FState->ReadOnly = false;  // asked again by the opening that follows
    return true;
  }
  const std::string catalog = IncludeTrailingPathDelimiter(folder) + kCatalogFileName;
  // Read access is enough for the lock, so a read-only catalog is held as well.
  const int fd = ::open(catalog.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Nothing to lock: the opening of the catalog itself tells what is wrong.
    Release();
    FState->Folder = folder;
    FState->Held = true;
    return true;
  }
  int r;
  while ((r = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  const bool inUse = r != 0 && errno == EWOULDBLOCK;
  Release();
  if (inUse) {
    ::close(fd);
    FState->Folder = folder;
    return false;
  }
  FFd = fd;
  FState->Folder = folder;
  FState->Held = true;
  return true;
}

void TShootFolderLock::Release() {
  if (FFd >= 0) ::close(FFd);  // the lock goes with the descriptor
  FFd = -1;
  *FState = TState();
}

const std::string& TShootFolderLock::Folder() const {
  static const std::string kNone;
  return FState->Held ? FState->Folder : kNone;
}

bool TShootFolderLock::InUse() const { return !FState->Folder.empty() && !FState->Held; }

void TShootFolderLock::SetCatalogReadOnly() {
  if (FState->Held) FState->ReadOnly = true;
}

bool TShootFolderLock::CatalogReadOnly() const { return FState->Held && FState->ReadOnly; }

std::string TShootFolderLock::ChangeRefusal(const std::string& Folder) const {
  return FolderLockRefusal(FState.get(), Folder, false);
}

std::string TShootFolderLock::CatalogChangeRefusal(const std::string& Folder) const {
  return FolderLockRefusal(FState.get(), Folder, true);
}

TDbWriteGuard TShootFolderLock::CatalogWriteGuard(const std::string& Folder) const {
  std::weak_ptr<const TState> state = FState;
  return [state, folder = FolderLockKey(Folder)] {
    const std::shared_ptr<const TState> now = state.lock();
    return FolderLockRefusal(now.get(), folder, true);
  };
}

THeldFolder TShootFolderLock::Held() const {
  if (!FState->Held) {
    const std::string folder = FState->Folder;
    if (folder.empty()) throw EFolderNotHeld("No shoot folder is open in this program: the change cannot be saved.");
    throw EFolderNotHeld(ChangeRefusal(folder));
  }
  return THeldFolder(FState, FState->Folder);
}

THeldFolder::THeldFolder(std::weak_ptr<const TShootFolderLock::TState> State, std::string Folder)
    : FState(std::move(State)), FFolder(std::move(Folder)) {}

void THeldFolder::Check() const {
  const std::shared_ptr<const TShootFolderLock::TState> now = FState.lock();
  const std::string refusal = FolderLockRefusal(now.get(), FFolder, false);
  if (!refusal.empty()) throw EFolderNotHeld(refusal);
}

void THeldFolder::CheckInside(const std::string& Path) const {
  Check();
  // The folder on the way to the entry is the held one: the same folder on disk.
  struct stat held {}, parent {};
  const std::string dir = ExtractFileDir(Path);
  if (::stat(FFolder.c_str(), &held) != 0 || ::stat((dir.empty() ? "." : dir).c_str(), &parent) != 0 ||
      held.st_dev != parent.st_dev || held.st_ino != parent.st_ino)
    throw EFolderNotHeld("The file " + Path + " is not in the folder " + FFolder +
                         " this program holds: the change cannot be saved.");
}
