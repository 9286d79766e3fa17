// Taking a photo's bytes: the one door by which the program reads a photo of a shoot to keep what
// it read elsewhere: the copy-out's copies, the simulation's photos (fitted to a slot, or taken
// as they are), the picking sheet's thumbnails, and the pictures the rotations, the viewer and the
// crop window read (LoadPhoto of photosave.h decodes what this door gave).
//
// Another program may rewrite a photo in place while it is read: an editor or a sync client
// cuts the file to nothing and writes it anew, `cp` writes over it. A read that ran through such a
// rewrite holds a cut or mixed photo, which no later look at the file's name and size shows. So
// what was read is kept only when it is the whole file that was there when the read began, and
// that file did not change while it was read:
//   - the bytes read are as many as the file had when it was opened, and has at the end;
//   - at the end the open file and the file under the name are the same file (device, inode)
//     with the same size and modification time as at the opening;
//   - a file whose time was too recent to tell a second save in the same tick apart (see
//     photoidentity.h) is read once more for the digest of its bytes, which must be the digest
//     of the bytes read.
// Otherwise what the target took is dropped (a copy's temporary file removed) and the photo is
// read once more, as it then is. The other program may not be done then (a file cut to nothing
// and not yet written anew reads as whole and empty): what that second read took is kept only
// once the file has stayed as it was read for half a second more. When the second read meets a
// change too, the photo is not taken and the cause says it was changed while it was being copied.
//
// The door cannot be passed without the photo's identity: the file chosen when the operation
// began (TChosenPhotos) or the file LoadPhoto found when it began. A photo that is no longer that
// file when the first read opens it is not read at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "app/photoidentity.h"

class TFileReplacement;

// The cause when a photo changed every time it was read.
inline constexpr char kPhotoChangedWhileCopied[] = "it was changed by another program while it was being copied";

// Where a photo's bytes go while it is read: each read is begun, fed the bytes in order, and then
// kept (it was whole and unchanged) or dropped.
class TPhotoBytesTarget {
public:
  virtual ~TPhotoBytesTarget() = default;
  // A read begins: nothing of an earlier one is kept. A target that cannot take the photo
  // raises (EInOutError, naming what it writes and why), which ends the read.
  virtual void Begin() = 0;
  // The next bytes read.
  virtual void Take(const char* Data, size_t Size) = 0;
  // The read was whole and the file unchanged: what was taken stays.
  virtual void Keep() = 0;
  // The read met a change or failed: what was taken goes.
  virtual void Drop() = 0;
};

// The bytes kept in memory (for a decoder).
class TPhotoBytesInMemory : public TPhotoBytesTarget {
public:
  void Begin() override { FBytes.clear(); }
  void Take(const char* Data, size_t Size) override { FBytes.append(Data, Size); }
  void Keep() override {}
  void Drop() override { FBytes.clear(); }
  const std::string& Bytes() const { return FBytes; }

private:
  std::string FBytes;
};

// The bytes copied into the file Target: written under a temporary name beside it and put in
// its place only when kept (a TFileReplacement), so a read that is dropped, a failure and a kill
// leave no part of the photo under its name. Taken tells how many bytes the current read has
// written (for a progress bar). A file that cannot be written raises EInOutError ("Cannot
// create the file …: cause." / "Cannot write the file …: cause.").
class TPhotoCopyFile : public TPhotoBytesTarget {
public:
  explicit TPhotoCopyFile(std::string Target, std::function<void(int64_t Written)> Taken = nullptr);
  ~TPhotoCopyFile() override;
  void Begin() override;
  void Take(const char* Data, size_t Size) override;
  void Keep() override;
  void Drop() override;

private:
  std::string FTarget;
  std::function<void(int64_t)> FTaken;
  TFileReplacement* FFile = nullptr;
  int64_t FWritten = 0;
};

// Reads the photo at Path through Target as said above, in reads of Block bytes. Chosen is the
// file the photo must still be when the first read opens it (a file that is not is not read:
// EPhotoChangedError with Chosen.ChangeAt's cause, Since ending it). Answers the identity of the
// file whose bytes Target kept (with their digest when its time is racy): Chosen's file, or the
// file as it was when read once more after a change. Raises EPhotoChangedError with the cause
// when the photo is not the file chosen or changed at every read (kPhotoChangedWhileCopied), and
// EPhotoReadError with the system's cause ("Permission denied", "it is no plain file") when it
// cannot be read; what Target raises goes to the caller.
TPhotoIdentity ReadPhotoBytes(const std::string& Path, const TPhotoIdentity& Chosen, const std::string& Since,
                              TPhotoBytesTarget& Target, size_t Block = 1 << 20);

// Called before every read of the door's with the photo's path, which read of the photo it is
// (0 the first, 1 the one after a change) and how many bytes that read has taken so far; and,
// with Offset -1, in place of each pause while the door waits for a photo read again to settle
// (so a test's writer acts there, and no test waits). Nothing is called unless a hook is
// set; the tests set one that rewrites the photo at a chosen read.
void SetPhotoReadHook(std::function<void(const std::string& Path, int Attempt, int64_t Offset)> Hook);
