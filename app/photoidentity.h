// Which file a photo's name stood for when the program took it: the one rule by which every
// operation tells whether the photo it is about to act on is still the one it chose or read.
//
// A file is known by its device and inode (another file put in its place by a rename has another
// inode), its size and its modification time (a new version saved over it). Modification times
// tick coarsely: by whole seconds on some file systems, by the kernel's clock tick on others, so a
// second save within the same tick leaves the time as it was. A file taken while its time is that
// recent ("racy") is also known by a digest of its bytes, which decides whenever the time cannot:
// nothing is refused when nothing changed (a file saved and read again within one second, a touch
// to the same second), and a change in the same tick is still seen.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "platform/rtl/sysutils.h"

// A photo could not be read; the message names the file and the cause (what the system says,
// "Permission denied", or what the decoder says of a damaged file).
ORV_EXCEPTION(EPhotoReadError, Exception)
// A photo was not read because its file is no longer the one chosen, or changed while it was
// read; the message is the cause ("it was changed by another program since ...").
ORV_EXCEPTION(EPhotoChangedError, EPhotoReadError)

class TPhotoIdentity {
public:
  TPhotoIdentity() = default;
  // The file at Path as it is now (a file that is not there, or cannot be looked at, is taken as
  // gone, with the cause kept). With Digest set a racy file's bytes are read for their digest too
  // (only a file saved within the last seconds is read again); without, only what the system
  // tells of the file is taken.
  static TPhotoIdentity Of(const std::string& Path, bool Digest = false);
  // The file St tells of (an open file's fstat), with Digest, the digest of its bytes
  // (TPhotoDigest), kept when its time is racy and Digest is given.
  static TPhotoIdentity OfStat(const struct stat& St, const uint64_t* Digest = nullptr);
  bool Present() const { return FPresent; }
  // The cause when the file could not be looked at (errno; ENOENT when it is not there).
  int Error() const { return FError; }
  // Why the file now at Path is not this one, "" when it is. Since ends the causes that say when
  // the change happened ("since the operation began", "since it was opened").
  std::string ChangeAt(const std::string& Path, const std::string& Since) const;
  // Whether the file St tells of is this one: the same device, inode, size and modification
  // time (the digest is not asked).
  bool SameFile(const struct stat& St) const;
  // Whether the file is also known by the digest of its bytes (its time was too recent, when it
  // was taken, to tell a later save in the same tick apart), and that digest.
  bool HasDigest() const { return FHasDigest; }
  uint64_t Digest() const { return FDigest; }

private:
  bool FPresent = false;
  int FError = 0;
  dev_t FDevice = 0;
  ino_t FInode = 0;
  off_t FSize = 0;
  timespec FModified{};
  // The digest of the bytes, taken when the modification time was too recent to tell a later
  // save in the same tick apart.
  bool FHasDigest = false;
  uint64_t FDigest = 0;
};

// The digest of a file's bytes, fed in pieces of any size: the same bytes give the same value
// however they were read.
class TPhotoDigest {
public:
  void Add(const void* Data, size_t Size);
  uint64_t Value() const;

private:
  // The bytes are mixed in blocks of kBlock (the last one shorter), each block's words of eight
  // bytes, then its last bytes one by one, then its length.
  static constexpr size_t kBlock = 1 << 20;
  uint64_t FHash = 0x84222325CBF29CE4ull;
  size_t FInBlock = 0;   // bytes of the current block mixed so far (whole words)
  unsigned char FCarry[8] = {};
  size_t FCarried = 0;   // bytes of the next word waiting for the rest
  void Word(uint64_t W);
  void EndBlock(size_t Length);
};

// The digest of the bytes of the file at Path (as TPhotoDigest makes it); false when they cannot
// all be read.
bool PhotoFileDigest(const std::string& Path, uint64_t& Digest);

// Whether a file's modification time Modified is too recent to tell a later save in the same
// tick apart (see TPhotoIdentity).
bool PhotoTimeIsRacy(const timespec& Modified);
