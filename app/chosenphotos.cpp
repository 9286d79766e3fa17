// The photos an operation works on, checked at each step against the files taken at its start.
#include "app/chosenphotos.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/rtl/fileutils.h"

namespace {

const size_t kChosenNamed = 20;  // photos named in a closing message at most

}  // namespace

TChosenPhotos::TChosenPhotos(const std::vector<std::string>& Paths) {
  for (const std::string& p : Paths) Take(p);
}

TChosenPhotos::TFile TChosenPhotos::FileAt(const std::string& Path) {
  TFile f;
  struct stat st;
  if (::stat(Path.c_str(), &st) != 0) return f;
  f.Present = true;
  f.Device = st.st_dev;
  f.Inode = st.st_ino;
  f.Size = st.st_size;
  f.Modified = st.st_mtim;
  return f;
}

void TChosenPhotos::Take(const std::string& Path) { FTaken[Path] = FileAt(Path); }

std::string TChosenPhotos::Changed(const std::string& Path) const {
  const auto taken = FTaken.find(Path);
  const TFile now = FileAt(Path);
  if (!now.Present) return "it is no longer in the folder (deleted or renamed by another program)";
  if (taken == FTaken.end() || !taken->second.Present)
    return "it was not in the folder when the operation began";
  const TFile& then = taken->second;
  if (now.Device != then.Device || now.Inode != then.Inode)
    return "another file has taken its name since the operation began";
  if (now.Size != then.Size || now.Modified.tv_sec != then.Modified.tv_sec ||
      now.Modified.tv_nsec != then.Modified.tv_nsec)
    return "it was changed by another program since the operation began";
  return "";
}

bool TChosenPhotos::StillChosen(const std::string& Path) {
  // A photo the operation did not take when it began (a copy dialog opened on its own) is
  // taken at its first step.
  if (!FTaken.count(Path)) {
    Take(Path);
    if (FTaken[Path].Present) return true;
  }
  const std::string cause = Changed(Path);
  if (cause.empty()) return true;
  LeaveOut(Path, cause);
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
