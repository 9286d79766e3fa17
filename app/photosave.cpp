// Reading a photo for a change, and writing the changed picture back over the file read, through a
// temporary file beside it.
#include "app/photosave.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/photobytes.h"
#include "imaging/core/iebitmap.h"
#include "imaging/core/ieprocdefs.h"
#include "imaging/core/ieresample.h"
#include "imaging/codecs/jpegfilt.h"
#include "imaging/io/imageryio.h"
#include "imaging/io/ieparams.h"
#include "platform/rtl/filereplace.h"
#include "platform/rtl/readbudget.h"
#include "platform/rtl/fileutils.h"

namespace {

const int kExifThumbSide = 160;

void (*gPhotoChangeStepHook)() = nullptr;

// The causes a save names for a photo that is no longer the one read end so.
const char* const kPhotoSaveSince = "since it was opened";

[[noreturn]] void Fail(const std::string& Path, const std::string& Cause) {
  const bool stop = !Cause.empty() && Cause.back() == '.';
  throw EPhotoSaveError("The photo \"" + Path + "\" cannot be saved: " + Cause + (stop ? "" : "."));
}

void ShrinkIntoExifThumbnail(TImageryIO* IO) {
  TIOParamsVals* p = IO->Params;
  TIEBitmap* picture = IO->IEBitmap();
  if (p == nullptr || p->EXIF_Bitmap == nullptr || picture == nullptr || picture->IsEmpty())
    return;
  const int w = picture->Width(), h = picture->Height();
  const double scale = std::min(1.0, double(kExifThumbSide) / std::max(w, h));
  const int tw = std::max(1, int(w * scale)), th = std::max(1, int(h * scale));
  TIEBitmap source;
  source.Assign(picture);
  if (source.PixelFormat() != ie24RGB) source.SetPixelFormat(ie24RGB);
  p->EXIF_Bitmap->Allocate(tw, th, ie24RGB);
  IEResample(&source, p->EXIF_Bitmap, rfTriangle, nullptr, nullptr);
}

// Decodes Bytes, the whole file of the photo at Path, into IO by the format its extension
// names (as a file of that name is read); "" when it gave a picture, else what the decoder said:
// why the read budget refused it (a picture larger than the memory one file's pictures may
// take), or what the decoder says of its bytes.
std::string DecodePhotoBytes(TImageryIO* IO, const std::string& Bytes, const std::string& Path) {
  std::string decoder;
  const uint64_t refusals = TReadBudget::Refusals();
  // What a decoder reports of the damage it met is the photo's own: nothing of an earlier read.
  IO->Params->JPEG_WarningTot = 0;
  IO->Params->JPEG_WarningCode = 0;
  IO->Params->TIFF_Partial = false;
  try {
    IO->LoadFromBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()), IEExtToFileType(LowerCase(ExtractFileExt(Path))));
    IO->Params->FileName = Path;
    if (!IO->Aborting.load() && IO->IEBitmap() != nullptr && !IO->IEBitmap()->IsEmpty()) return "";
  } catch (const Exception& E) {
    decoder = E.Message();
  }
  // A picture larger than the memory its file's pictures may take is told as such: the read
  // budget refused it ("The picture is 800 megapixels and needs ...").
  std::string cause;
  if (TReadBudget::Refusals() != refusals && !TReadBudget::Refusal().empty()) {
    cause = TReadBudget::Refusal();
    if (!cause.empty() && cause.back() == '.') cause.pop_back();
  }
  if (cause.empty()) cause = decoder.empty() ? "it is damaged or holds no picture this program reads" : decoder;
  return cause;
}

// The damage the decoder reported while it gave the picture IO holds: "" when it read the file
// whole, else what it met (a cut or corrupt JPEG, whose missing part it filled with grey; a TIFF
// strip or tile it could not read).
std::string DecodedPhotoDamage(const TImageryIO* IO) {
  const TIOParamsVals* p = IO->Params;
  if (p->JPEG_WarningTot > 0) {
    const std::string said = IEJpegMessageText(p->JPEG_WarningCode);
    return "it is damaged (" + (said.empty() ? std::string("its JPEG data are corrupt") : said) + ")";
  }
  if (p->TIFF_Partial) return "it is damaged (a part of its picture could not be read)";
  return "";
}

// The photo at Path read through the door of photo bytes into IO, its file's identity then in
// Read and the decoder's damage in Damage; "" when it gave a picture, else the real cause: what
// the system says of reading the file, that it changed while it was read, or what the decoder
// said of its bytes.
std::string LoadPhotoInto(TImageryIO* IO, const std::string& Path, TPhotoIdentity& Read, std::string& Damage) {
  // Taken before the first byte is read: whatever changes the file from here on, while it is
  // read too, is met by the door (read once more) or makes a later save refuse it.
  const TPhotoIdentity start = TPhotoIdentity::Of(Path);
  if (!start.Present()) return std::strerror(start.Error());
  TPhotoBytesInMemory bytes;
  try {
    Read = ReadPhotoBytes(Path, start, kPhotoSaveSince, bytes);
  } catch (const EPhotoReadError& E) {
    return E.Message();
  }
  const std::string cause = DecodePhotoBytes(IO, bytes.Bytes(), Path);
  if (cause.empty()) Damage = DecodedPhotoDamage(IO);
  return cause;
}

}  // namespace

TLoadedPhoto LoadPhoto(TImageryIO* IO, const std::string& Path) {
  TPhotoIdentity identity;
  std::string damage;
  if (const std::string cause = LoadPhotoInto(IO, Path, identity, damage); !cause.empty())
    throw EPhotoReadError("The photo \"" + Path + "\" cannot be read: " + cause);
  TLoadedPhoto photo(Path, identity);
  photo.FDamage = damage;
  return photo;
}

std::string PhotoReadFailure(const std::string& Path) {
  TIEBitmap bitmap;
  TImageryIO io(nullptr);
  io.AttachBitmap(&bitmap);
  TPhotoIdentity identity;
  std::string damage;
  return LoadPhotoInto(&io, Path, identity, damage);
}

std::string PhotoBytesReadFailure(TImageryIO* IO, const std::string& Bytes, const std::string& Path) {
  return DecodePhotoBytes(IO, Bytes, Path);
}

void SavePhotoOver(TImageryIO* IO, TLoadedPhoto& Photo, const THeldFolder& Held, bool Jpeg,
                   bool RemakeThumbnail) {
  if (!Photo.Loaded()) throw EPhotoSaveError("The photo cannot be saved: it could not be read when it was opened.");
  const std::string Path = Photo.FPath;
  // Only in the folder this program holds.
  Held.CheckInside(Path);
  // Never over a photo whose decoder reported damage: the picture read holds what the decoder
  // made up for what it could not read (grey), and a saved version would look whole, so that no
  // tool could see the damage any more.
  if (!Photo.FDamage.empty()) Fail(Path, Photo.FDamage + "; saving it would hide the damage");
  // Only over the file that was read: one another program saved a new version over, put under
  // the name or took away is left as it is.
  if (const std::string cause = Photo.FIdentity.ChangeAt(Path, kPhotoSaveSince); !cause.empty()) Fail(Path, cause);
  // It loses its read-only attribute (a link that cannot be followed is told by the replacement
  // below).
  std::string target;
  if (FollowFileLinks(Path, target)) {
    // A link writes the file it names: only when that file lies in the held folder too. One in
    // another folder (which another program may hold, or no shoot at all) is not written
    // through the link.
    try {
      Held.CheckInside(target);
    } catch (const EFolderNotHeld&) {
      std::string folder = ExtractFileDir(target);
      if (char* real = ::realpath(folder.c_str(), nullptr)) {
        folder = real;
        std::free(real);
      }
      Fail(Path, "it is a link to a file in another folder, " + IncludeTrailingPathDelimiter(folder) +
                     ", which this program does not hold");
    }
    struct stat st;
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) Fail(Path, "the file no longer exists");
    if (FileIsReadOnly(target) && !FileSetReadOnly(target, false))
      Fail(Path, "its read-only attribute cannot be cleared");
  }
  // Written as every file is replaced (a TFileReplacement: a photo that is a link stays one, the
  // file it names keeps its owner and mode). The temporary file ends with the photo's name, so
  // it has the extension the format is chosen by.
  TFileReplacement file(Path);
  if (!file.Begin()) Fail(Path, file.ErrorText());
  if (RemakeThumbnail) ShrinkIntoExifThumbnail(IO);
  PhotoChangeStep();
  try {
    if (Jpeg)
      IO->SaveToFileJpeg(file.TempName());
    else
      IO->SaveToFile(file.TempName());
  } catch (const Exception& E) {
    file.Abandon();
    Fail(Path, E.Message());
  }
  IO->Params->FileName = Path;
  struct stat written;
  if (IO->Aborting.load() || ::stat(file.TempName().c_str(), &written) != 0 || written.st_size == 0) {
    file.Abandon();
    Fail(Path, "the picture could not be written (disk full or format not writable)");
  }
  struct stat st;
  if (::stat(file.Target().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    file.Abandon();
    Fail(Path, "the file no longer exists");
  }
  // Asked again once the picture is written (encoding a large photo takes a while).
  if (const std::string cause = Photo.FIdentity.ChangeAt(Path, kPhotoSaveSince); !cause.empty()) {
    file.Abandon();
    Fail(Path, cause);
  }
  // The file written keeps its inode and times when it takes the photo's name: it is the photo
  // read from now on.
  const TPhotoIdentity saved = TPhotoIdentity::Of(file.TempName(), true);
  PhotoChangeStep();
  try {
    Held.Check();
  } catch (const Exception&) {
    file.Abandon();
    throw;
  }
  if (!file.Commit()) Fail(Path, file.ErrorText());
  Photo.FIdentity = saved;
  PhotoChangeStep();
}

int RemovePhotoSaveLeftovers(const THeldFolder& Held) {
  Held.Check();
  return DeleteReplaceLeftovers(Held.Folder());
}

void SetPhotoChangeStepHook(void (*Hook)()) { gPhotoChangeStepHook = Hook; }

void PhotoChangeStep() {
  if (gPhotoChangeStepHook) gPhotoChangeStepHook();
}
