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

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/rtl/sysutils.h"

// A photo could not be read; the message names the file and the cause (what the system says,
// "Permission denied", or what the decoder says of a damaged file).
ORV_EXCEPTION(EPhotoReadError, Exception)

class TPhotoIdentity {
public:
  TPhotoIdentity() = default;
  // The file at Path as it is now (a file that is not there, or cannot be looked at, is taken as
  // gone, with the cause kept). With Digest set a racy file's bytes are read for their digest too
  // (only a file saved within the last seconds is read again); without, only what the system
  // tells of the file is taken.
  static TPhotoIdentity Of(const std::string& Path, bool Digest = false);
  bool Present() const { return FPresent; }
  // The cause when the file could not be looked at (errno; ENOENT when it is not there).
  int Error() const { return FError; }
  // Why the file now at Path is not this one, "" when it is. Since ends the causes that say when
  // the change happened ("since the operation began", "since it was opened").
  std::string ChangeAt(const std::string& Path, const std::string& Since) const;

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

// Why the file at Path cannot be read, as the system tells it ("Permission denied", "Input/output
// error", "Is a directory"): every byte is read once. "" when the whole file can be read (then
// what cannot be read is its picture, and the decoder says why).
std::string FileReadFailure(const std::string& Path);
