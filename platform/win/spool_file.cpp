// Output files of print jobs: written under a temporary name, moved into place on success.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/filereplace.h"
#include "platform/win/spool_internal.h"

DWORD ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case ELOOP:
    case EMLINK:
      return ERROR_ACCESS_DENIED;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_WRITE_FAULT;
  }
}

bool TSpoolFile::Open(const std::string& outputPath, DWORD& error) {
  Discard();
  FFailed = false;
  if (!outputPath.empty()) {
    // An output file is replaced as every file is (links followed, owner and mode kept, nothing
    // left behind).
    FReplace = std::make_unique<TFileReplacement>(outputPath);
    if (!FReplace->Begin()) {
      error = FReplace->ErrorCode() == EINVAL ? ERROR_ACCESS_DENIED : ErrorFromErrno(FReplace->ErrorCode());
      FReplace.reset();
      return false;
    }
    FFd = FReplace->Handle();
    FTemp = FReplace->TempName();
    return true;
  }
  // The document for a queue: a file of its own in the temporary folder, submitted and then
  // discarded.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvanta-job-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  int fd = mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) {
    error = ErrorFromErrno(errno);
    return false;
  }
  FFd = fd;
  FTemp = buf.data();
  return true;
}

bool TSpoolFile::Write(const void* data, size_t size) {
  if (FFd < 0 || FFailed) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(FFd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      FFailed = true;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool TSpoolFile::Commit(DWORD& error) {
  if (FFd < 0) {
    error = ERROR_INVALID_HANDLE;
    return false;
  }
  if (FFailed) {
    error = ERROR_WRITE_FAULT;
    Discard();
    return false;
  }
  if (FReplace) {
    FFd = -1;  // the replacement's own handle, which it closes
    if (!FReplace->Commit()) {
      error = ErrorFromErrno(FReplace->ErrorCode());
      Discard();
      return false;
    }
    FReplace.reset();
    FTemp.clear();
    return true;
  }
  // The queue's document stays for the caller to submit and discard.
  const bool ok = ::fsync(FFd) == 0;
  const bool closed = ::close(FFd) == 0;
  FFd = -1;
  if (!ok || !closed) {
    error = ERROR_WRITE_FAULT;
    Discard();
    return false;
  }
  return true;
}

void TSpoolFile::Discard() {
  if (FReplace) {
    FReplace->Abandon();
    FReplace.reset();
    FFd = -1;
    FTemp.clear();
  }
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  if (!FTemp.empty()) ::unlink(FTemp.c_str());
  FTemp.clear();
}
