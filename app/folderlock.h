// Holding a shoot folder for this program alone, and what the holding lets the program change.
//
// One program owns a shoot folder: the first that opened it (TShootFolderLock, an advisory lock
// on the folder's catalog). Every change of the folder's catalog and photos, and the settling of
// what a stopped program left in it, is done only by the program holding it, and that is kept by
// the routines that change them, not by each command remembering to ask:
//   - the catalog's connection is opened only with a write guard bound to the lock
//     (CatalogWriteGuard; OpenCatalog in catalog.h installs it), so the data layer refuses every
//     change of a catalog this program does not hold, or found read-only, whatever route it takes;
//   - the routines that write, rename or remove the folder's files (SavePhotoOver, the renames of
//     photorename.h, the removal of the scraps of photo saves) take a THeldFolder, which only the
//     lock that holds the folder gives (Held) and which is good only while it still holds it.
// A refused change raises an exception whose message names the folder and why it cannot be
// changed; nothing is changed.
#pragma once

#include <memory>
#include <string>

#include "platform/rtl/sysutils.h"
#include "platform/vcl/dbengine.h"

class THeldFolder;

// A change of a shoot folder was refused: this program does not hold the folder (another program
// does, or it moved on to another folder). The message names the folder and why.
ORV_EXCEPTION(EFolderNotHeld, Exception)

// Holds a shoot folder for this program alone: an advisory lock (flock) on the folder's catalog
// file, taken without waiting. The kernel lets it go when the holder closes it or ends however it
// ends (kill -9 too), so a folder is never left held by a program that is gone. The descriptor is
// not inherited by programs this one starts.
class TShootFolderLock {
public:
  TShootFolderLock();
  ~TShootFolderLock();
  TShootFolderLock(const TShootFolderLock&) = delete;
  TShootFolderLock& operator=(const TShootFolderLock&) = delete;
  // Takes Folder's catalog (which must exist), letting go of the folder held before. True when
  // this object holds Folder now (also when it held it already); false when another living
  // program (or another lock of this one) holds it, and then nothing is held and the folder is
  // known to be in use (InUse). A file system without advisory locks counts as taken: nothing
  // can be told there.
  bool Take(const std::string& Folder);
  // Lets go of the folder held; no folder is in use or read-only any more.
  void Release();
  // The folder held ("" when none is).
  const std::string& Folder() const;
  // Whether the last Take found its folder held by another program (until the next Take or
  // Release).
  bool InUse() const;
  // Marks the folder held as one whose catalog cannot be changed (a write tried in it failed:
  // a read-only folder, catalog file or medium), until the next Take (of that folder too: each
  // opening asks again) or Release. Its catalog's changes are refused as such from then on.
  void SetCatalogReadOnly();
  bool CatalogReadOnly() const;

  // Why this program may not change the photos of Folder now: "" when it may (it holds
  // Folder), else "The folder … is in use by another program: the change cannot be saved. …" or
  // "The folder … is no longer open in this program: …" (released, or another folder taken).
  std::string ChangeRefusal(const std::string& Folder) const;
  // The same for Folder's catalog, which is also refused when it was found read-only: "The
  // folder … is read-only: the change cannot be saved in its photo catalog."
  std::string CatalogChangeRefusal(const std::string& Folder) const;
  // The write guard of a connection to Folder's catalog: CatalogChangeRefusal asked at each
  // change. It does not keep the lock alive: once the lock is gone it refuses every change.
  TDbWriteGuard CatalogWriteGuard(const std::string& Folder) const;
  // What holding the folder lets the program change, for the routines that write, rename or
  // remove its files. Raises EFolderNotHeld with ChangeRefusal's text when no folder is held.
  THeldFolder Held() const;

  // What the lock knows, shared with the guards and tokens it gave.
  struct TState;

private:
  int FFd = -1;
  std::shared_ptr<TState> FState;
};

// The holding of a shoot folder, as the routines that change its files require it: made only by
// TShootFolderLock::Held, and good only while the lock that gave it still holds that folder (a
// token kept past a Release, a Take of another folder or the lock's end is refused).
class THeldFolder {
public:
  const std::string& Folder() const { return FFolder; }
  // Raises EFolderNotHeld (the folder named and why) unless the lock still holds the folder.
  void Check() const;
  // Check, and that Path names an entry directly inside the folder held (the folder on the way
  // is the held one on disk, however the path spells it); EFolderNotHeld otherwise.
  void CheckInside(const std::string& Path) const;

private:
  friend class TShootFolderLock;
  THeldFolder(std::weak_ptr<const TShootFolderLock::TState> State, std::string Folder);
  std::weak_ptr<const TShootFolderLock::TState> FState;
  std::string FFolder;
};
