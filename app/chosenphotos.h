// The photos an operation works on, known by their files as they were when it began.
//
// Another program may delete, rename, replace or change a photo while an operation (a rotation,
// the copy-out, "Print Selected", a rename) works through its list. Each step asks whether the
// file it is about to act on is still the one chosen: the same file (device and inode) of the
// same size and modification time as when the operation began (TPhotoIdentity). A photo that
// is not is left out with the cause, the operation goes on with the others, and its closing
// message names every photo left out.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/photoidentity.h"

class TPhotoBytesTarget;

class TChosenPhotos {
public:
  TChosenPhotos() = default;
  // Takes the files at Paths as they are now (a file already gone is taken as gone).
  explicit TChosenPhotos(const std::vector<std::string>& Paths);
  void Take(const std::string& Path);
  // Whether the file at Path is still the one taken; when it is not, the photo is left out with
  // the cause and false answered. A file not taken before is taken now (and is chosen when it
  // is there).
  bool StillChosen(const std::string& Path);
  // Reads the photo at Path into Target through the one door of photo bytes (photobytes.h), in
  // reads of Block bytes, while it is still the file taken: true when Target kept the whole,
  // unchanged file. A photo gone or changed since it was taken, changed at every read, or one
  // that cannot be read ("it cannot be read: Permission denied") is left out with the cause and
  // false answered. After a read that met a change and took the photo as it then was, that file
  // is the one taken (the next step copies the same photo). What Target raises (a copy that
  // cannot be written) goes to the caller.
  bool Read(const std::string& Path, TPhotoBytesTarget& Target, size_t Block = 1 << 20);
  // Leaves the photo at Path out for Cause (what went wrong while it was read or written).
  void LeaveOut(const std::string& Path, const std::string& Cause);
  // Leaves the photo at Path out after a failure to read it, with the cause its file tells
  // when it is no longer the one taken (gone, replaced), else with Failure.
  void LeaveOutAfter(const std::string& Path, const std::string& Failure);
  bool AnyLeftOut() const { return !FLeftOut.empty(); }
  // The photos left out, in order: path and cause.
  const std::vector<std::pair<std::string, std::string>>& LeftOut() const { return FLeftOut; }
  // Heading followed by a line per photo left out ("name: cause"; at most 20 named, then how many
  // more); "" when none was.
  std::string LeftOutText(const std::string& Heading) const;

private:
  // Why the file at Path is not the one taken ("" when it is).
  std::string Changed(const std::string& Path) const;
  std::map<std::string, TPhotoIdentity> FTaken;
  std::vector<std::pair<std::string, std::string>> FLeftOut;
};
