// Reading a photo for a change and writing the changed picture back over its file, for the
// rotations (main window and viewer) and the crop window: the one door by which a photo is
// written over.
//
// A photo is written over only as the photo that was read: LoadPhoto reads it and answers a
// TLoadedPhoto, which carries the file's identity as it was when it was read (TPhotoIdentity:
// device, inode, size, modification time), and SavePhotoOver takes that, never a name alone.
// When the file under the name is no longer the one read (another program saved a new version
// over it, put another photo under its name, or removed it), nothing is written and the save
// fails with the photo named and the cause.
//
// A photo is written over only by the program that holds its shoot folder (folderlock.h):
// SavePhotoOver also takes the THeldFolder that only the folder's lock gives, and writes nothing
// in a folder this program does not hold (another program's, or one it has left).
//
// The picture is written to a temporary file beside the photo first and only then put in the
// photo's place (a TFileReplacement of platform/rtl/filereplace.h), so a save that fails (folder
// not writable, disk full, photo gone, a photo with other names) leaves the photo on disk as it
// was and raises an exception naming the file and the cause.
#pragma once

#include <string>
#include <utility>

#include "app/folderlock.h"
#include "app/photoidentity.h"
#include "platform/rtl/sysutils.h"

class TImageryIO;

// A photo could not be written back; the message names the file and the cause.
ORV_EXCEPTION(EPhotoSaveError, Exception)

// A photo as it was read for a change: its name and its file's identity then. Only LoadPhoto
// makes one that can be saved over; one made empty stands for no photo read, and a save over it
// is refused.
class TLoadedPhoto {
public:
  TLoadedPhoto() = default;
  const std::string& Path() const { return FPath; }
  bool Loaded() const { return !FPath.empty(); }
  // The damage the decoder reported while it read the photo ("it is damaged (Premature end of
  // JPEG file)"; "" when it read the whole file): such a photo is shown as it reads but never
  // written over.
  const std::string& Damage() const { return FDamage; }

private:
  TLoadedPhoto(std::string Path, TPhotoIdentity Identity) : FPath(std::move(Path)), FIdentity(Identity) {}
  friend TLoadedPhoto LoadPhoto(TImageryIO* IO, const std::string& Path);
  friend void SavePhotoOver(TImageryIO* IO, TLoadedPhoto& Photo, const THeldFolder& Held, bool Jpeg,
                            bool RemakeThumbnail);
  std::string FPath;
  TPhotoIdentity FIdentity;
  std::string FDamage;
};

// Reads the photo at Path into IO (as IO's parameters ask: upright when JPEG_EnableAdjustOrientation
// is set) and answers it with the identity of the file read. The file is read through the one
// door of photo bytes (photobytes.h): the picture is decoded from the whole file as it was while
// it was read, never from a file another program was rewriting meanwhile (read once more after
// such a change; then the file read is the one a save must find). Decoded by the format its
// extension names, as a file of that name is read. A photo that cannot be read raises
// EPhotoReadError with the photo named and the cause; IO's picture is then whatever the failed
// load left. A picture the decoder gave while reporting damage (a cut or corrupt file) is
// answered with that damage (TLoadedPhoto::Damage).
TLoadedPhoto LoadPhoto(TImageryIO* IO, const std::string& Path);

// Why the photo at Path gives no picture: what the system says of reading its file ("Permission
// denied", "Input/output error"), else why the read budget refused it (a picture larger than the
// memory one file's pictures may take), else what the decoder says of its bytes; "" when it reads.
std::string PhotoReadFailure(const std::string& Path);
// The same for Bytes, the whole file of the photo at Path as the door of photo bytes took it,
// decoded into IO as LoadPhoto decodes: "" when it gave a picture, else what the decoder (or the
// read budget) said.
std::string PhotoBytesReadFailure(TImageryIO* IO, const std::string& Bytes, const std::string& Path);

// Saves IO's picture over the photo Photo was read from, in the format of its extension, or as
// JPEG when Jpeg is set (with IO's parameters, which hold what was read at load and the JPEG
// quality); Photo then stands for the file written, so a second change of the same picture saves
// again. Nothing is written when the photo is not in the folder Held holds, or the lock no longer
// holds it (EFolderNotHeld naming the folder and why, asked again just before the photo is
// replaced), nor when the file under the name is no longer the one read (EPhotoSaveError with the
// cause), nor over a photo whose decoder reported damage (TLoadedPhoto::Damage: a save would
// hide it), nor through a link to a file outside the folder held (EPhotoSaveError naming that
// file's folder). The photo's read-only attribute is cleared and its other permissions, its owner
// and group are kept. A photo that is a symbolic link stays one: the file the link names (in the
// folder held) is rewritten, through a temporary file there.
// When the parameters carry an EXIF thumbnail it is replaced by the saved picture made small
// (at most 160 x 160), so the embedded thumbnail shows what the file holds; a caller that made
// the thumbnail from the saved picture itself passes RemakeThumbnail false.
void SavePhotoOver(TImageryIO* IO, TLoadedPhoto& Photo, const THeldFolder& Held, bool Jpeg = false,
                   bool RemakeThumbnail = true);

// Removes the scraps of photo saves (and other replacements) that stopped before their rename,
// which programs killed on the way left in the folder Held holds (DeleteReplaceLeftovers of
// platform/rtl/filereplace.h): part of settling a folder, done only by the program holding it.
// Raises EFolderNotHeld when the lock no longer holds it. Answers how many files it removed.
int RemovePhotoSaveLeftovers(const THeldFolder& Held);

// Called between the steps of every change to a photo's file or name: before and after a
// photo is written and renamed, and around each catalog transaction of a rename. Nothing is
// called unless a hook is set; the tests set one that stops the process at each point in turn,
// as a kill would.
void SetPhotoChangeStepHook(void (*Hook)());
void PhotoChangeStep();
