// Writing an edited photo back over its file, for the rotations (main window and viewer) and the
// crop window.
//
// The picture is written to a temporary file beside the photo first and only then put in the
// photo's place (a TFileReplacement of platform/rtl/filereplace.h), so a save that fails (folder
// not writable, disk full, photo gone, a photo with other names) leaves the photo on disk as it
// was and raises an exception naming the file and the cause.
#pragma once

#include <string>

#include "platform/rtl/sysutils.h"

class TImageryIO;

// A photo could not be written back; the message names the file and the cause.
ORV_EXCEPTION(EPhotoSaveError, Exception)

// Saves IO's picture over Path in the format of Path's extension, or as JPEG when Jpeg is set
// (with IO's parameters, which hold what was read at load and the JPEG quality). The photo must
// still exist; its read-only attribute is cleared and its other permissions, its owner and group
// are kept. A photo that is a symbolic link stays one: the file the link names is rewritten,
// through a temporary file in that file's folder.
// When the parameters carry an EXIF thumbnail it is replaced by the saved picture made small
// (at most 160 x 160), so the embedded thumbnail shows what the file holds; a caller that made
// the thumbnail from the saved picture itself passes RemakeThumbnail false.
void SavePhotoOver(TImageryIO* IO, const std::string& Path, bool Jpeg = false,
                   bool RemakeThumbnail = true);

// Called between the steps of every change to a photo's file or name: before and after a
// photo is written and renamed, and around each catalog transaction of a rename. Nothing is
// called unless a hook is set; the tests set one that stops the process at each point in turn,
// as a kill would.
void SetPhotoChangeStepHook(void (*Hook)());
void PhotoChangeStep();
