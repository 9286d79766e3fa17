// Writing an edited photo back over its file through a temporary file beside it.
#include "app/photosave.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/core/ieprocdefs.h"
#include "imaging/core/ieresample.h"
#include "imaging/io/imageryio.h"
#include "imaging/io/ieparams.h"
#include "platform/rtl/filesweep.h"
#include "platform/rtl/fileutils.h"

namespace {

const int kExifThumbSide = 160;
const char kPhotoSavePrefix[] = ".orvanta-save-";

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
  namespace fs = std::filesystem;
  std::error_code ec;
  // A photo that is a symbolic link stays one: the file it names is the one rewritten.
  std::string target;
  if (!FollowFileLinks(Path, target)) Fail(Path, std::strerror(errno));
  if (!fs::is_regular_file(target, ec)) Fail(Path, "the file no longer exists");
  if (FileIsReadOnly(target) && !FileSetReadOnly(target, false))
    Fail(Path, "its read-only attribute cannot be cleared");
  if (RemakeThumbnail) ShrinkIntoExifThumbnail(IO);
  // The temporary file keeps the photo's extension: the format is chosen by it. It lies in the
  // folder of the file it replaces, so that the rename puts it there in one step.
  const std::string temp = ExtractFilePath(target) + kPhotoSavePrefix + ExtractFileName(target);
  auto dropTemp = [&] {
    std::error_code ignored;
    fs::remove(temp, ignored);
  };
  PhotoChangeStep();
  try {
    if (Jpeg)
      IO->SaveToFileJpeg(temp);
    else
      IO->SaveToFile(temp);
  } catch (const Exception& E) {
    dropTemp();
    Fail(Path, E.Message());
  }
  IO->Params->FileName = Path;
  if (IO->Aborting.load() || !fs::is_regular_file(temp, ec) || fs::file_size(temp, ec) == 0) {
    dropTemp();
    Fail(Path, "the picture could not be written (disk full or format not writable)");
  }
  struct stat st;
  if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    dropTemp();
    Fail(Path, "the file no longer exists");
  }
  // The photo keeps its permissions (the read-only attribute was cleared above).
  ::chmod(temp.c_str(), st.st_mode & 07777);
  PhotoChangeStep();
  fs::rename(temp, target, ec);
  if (ec) {
    dropTemp();
    Fail(Path, ec.message());
  }
  PhotoChangeStep();
}

void SetPhotoChangeStepHook(void (*Hook)()) { gPhotoChangeStepHook = Hook; }

void PhotoChangeStep() {
  if (gPhotoChangeStepHook) gPhotoChangeStepHook();
}

int DeletePhotoSaveLeftovers(const std::string& Folder) {
  if (Folder.empty()) return 0;
  const std::string prefix = kPhotoSavePrefix;
  return DeleteMatchingFiles(Folder, [&prefix](const std::string& name) {
    return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0;
  });
}
