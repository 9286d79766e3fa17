// The photos an operation works on, checked at each step against the files taken at its start.
#include "app/chosenphotos.h"

#include <utility>

#include "app/photobytes.h"
#include "platform/rtl/fileutils.h"

namespace {

const size_t kChosenNamed = 20;  // photos named in a closing message at most

}  // namespace

TChosenPhotos::TChosenPhotos(const std::vector<std::string>& Paths) {
  for (const std::string& p : Paths) Take(p);
}

void TChosenPhotos::Take(const std::string& Path) { FTaken[Path] = TPhotoIdentity::Of(Path, true); }

std::string TChosenPhotos::Changed(const std::string& Path) const {
  const auto taken = FTaken.find(Path);
  return (taken == FTaken.end() ? TPhotoIdentity() : taken->second).ChangeAt(Path, "since the operation began");
}

bool TChosenPhotos::StillChosen(const std::string& Path) {
  // A photo the operation did not take when it began (a copy dialog opened on its own) is
  // taken at its first step.
  if (!FTaken.count(Path)) {
    Take(Path);
    if (FTaken[Path].Present()) return true;
  }
  const std::string cause = Changed(Path);
  if (cause.empty()) return true;
  LeaveOut(Path, cause);
  return false;
}

bool TChosenPhotos::Read(const std::string& Path, TPhotoBytesTarget& Target, size_t Block) {
  if (!FTaken.count(Path)) Take(Path);
  try {
    FTaken[Path] = ReadPhotoBytes(Path, FTaken[Path], "since the operation began", Target, Block);
    return true;
  } catch (const EPhotoChangedError& E) {
    LeaveOut(Path, E.Message());
  } catch (const EPhotoReadError& E) {
    LeaveOut(Path, "it cannot be read: " + E.Message());
  }
  return false;
}

void TChosenPhotos::LeaveOut(const std::string& Path, const std::string& Cause) {
  // A photo met again (it has several catalog rows) is named once.
  for (const auto& [path, cause] : FLeftOut)
    if (path == Path) return;
  FLeftOut.emplace_back(Path, Cause);
}

void TChosenPhotos::LeaveOutAfter(const std::string& Path, const std::string& Failure) {
  const std::string cause = Changed(Path);
  LeaveOut(Path, cause.empty() ? Failure : cause);
}

std::string TChosenPhotos::LeftOutText(const std::string& Heading) const {
  if (FLeftOut.empty()) return "";
  std::string text = Heading;
  for (size_t i = 0; i < FLeftOut.size() && i < kChosenNamed; ++i)
    text += "\r\n" + ExtractFileName(FLeftOut[i].first) + ": " + FLeftOut[i].second;
  if (FLeftOut.size() > kChosenNamed)
    text += "\r\n... and " + std::to_string(FLeftOut.size() - kChosenNamed) + " more";
  return text;
}
