// Writing an edited photo back over its file through a temporary file beside it.
#include "app/photosave.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "imaging/core/iebitmap.h"
#include "imaging/core/ieprocdefs.h"
#include "imaging/core/ieresample.h"
#include "imaging/io/imageryio.h"
#include "imaging/io/ieparams.h"
#include "platform/rtl/filereplace.h"
#include "platform/rtl/fileutils.h"

namespace {

const int kExifThumbSide = 160;

void (*gPhotoChangeStepHook)() = nullptr;

[[noreturn]] void Fail(const std::string& Path, const std::string& Cause) {
  throw EPhotoSaveError("The photo \"" + Path + "\" cannot be saved: " + Cause);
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

}  // namespace

void SavePhotoOver(TImageryIO* IO, const std::string& Path, bool Jpeg, bool RemakeThumbnail) {
  // The photo must still be there, and loses its read-only attribute (a link that cannot be
  // followed is told by the replacement below).
  std::string target;
  if (FollowFileLinks(Path, target)) {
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
  PhotoChangeStep();
  if (!file.Commit()) Fail(Path, file.ErrorText());
  PhotoChangeStep();
}

void SetPhotoChangeStepHook(void (*Hook)()) { gPhotoChangeStepHook = Hook; }

void PhotoChangeStep() {
  if (gPhotoChangeStepHook) gPhotoChangeStepHook();
}
