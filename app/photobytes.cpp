// Taking a photo's bytes whole and unchanged: the one door of every route that copies or stages a
// photo (see photobytes.h).
#include "app/photobytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "platform/rtl/filereplace.h"
#include "platform/rtl/sysutils.h"

namespace {

std::function<void(const std::string&, int, int64_t)>& PhotoBytesHook() {
  static std::function<void(const std::string&, int, int64_t)> hook;
  return hook;
}

class TPhotoBytesDescriptor {
public:
  explicit TPhotoBytesDescriptor(int Fd) : FFd(Fd) {}
  ~TPhotoBytesDescriptor() {
    if (FFd >= 0) ::close(FFd);
  }
  TPhotoBytesDescriptor(const TPhotoBytesDescriptor&) = delete;
  TPhotoBytesDescriptor& operator=(const TPhotoBytesDescriptor&) = delete;
  int Get() const { return FFd; }

private:
  int FFd;
};

bool PhotoBytesSameStat(const struct stat& A, const struct stat& B) {
  return A.st_dev == B.st_dev && A.st_ino == B.st_ino && A.st_size == B.st_size &&
         A.st_mtim.tv_sec == B.st_mtim.tv_sec && A.st_mtim.tv_nsec == B.st_mtim.tv_nsec;
}

// Whether the file under the name Path stays the file read (Opened: device, inode, size, time; and
// the digest of Read when its time is racy) for kPhotoSettleSteps pauses of kPhotoSettlePauseMs:
// the writer that changed it has finished. With a read hook set (tests) the hook is called at
// each step (Offset -1) instead of a pause.
const int kPhotoSettleSteps = 25;
const int kPhotoSettlePauseMs = 20;

bool PhotoSettled(const std::string& Path, const TPhotoIdentity& Read, const struct stat& Opened) {
  auto& hook = PhotoBytesHook();
  for (int step = 0; step < kPhotoSettleSteps; ++step) {
    if (hook)
      hook(Path, 1, -1);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(kPhotoSettlePauseMs));
    struct stat named {};
    if (::stat(Path.c_str(), &named) != 0 || !PhotoBytesSameStat(Opened, named)) return false;
  }
  // A time too recent to tell a save in the same tick apart: the bytes too.
  uint64_t now = 0;
  return !Read.HasDigest() || (PhotoFileDigest(Path, now) && now == Read.Digest());
}

// One read of the photo into Target. True when it was whole and unchanged (Target kept it, Read
// the file's identity); false when the file changed while it was read (Target dropped it). With
// First set the file opened must be Chosen. Raises EPhotoReadError with the cause otherwise.
bool ReadPhotoOnce(const std::string& Path, const TPhotoIdentity& Chosen, const std::string& Since, bool First,
                   TPhotoBytesTarget& Target, size_t Block, TPhotoIdentity& Read) {
  const int attempt = First ? 0 : 1;
  auto& hook = PhotoBytesHook();
  TPhotoBytesDescriptor fd(::open(Path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) {
    const int error = errno;
    // Gone or replaced by what cannot be opened since it was chosen: told as the change it is.
    if (First && (error == ENOENT || error == ENOTDIR)) throw EPhotoChangedError(Chosen.ChangeAt(Path, Since));
    throw EPhotoReadError(std::strerror(error));
  }
  struct stat start {};
  if (::fstat(fd.Get(), &start) != 0) throw EPhotoReadError(std::strerror(errno));
  if (!S_ISREG(start.st_mode)) throw EPhotoReadError("it is no plain file");
  if (First && !Chosen.SameFile(start)) {
    const std::string cause = Chosen.ChangeAt(Path, Since);
    throw EPhotoChangedError(cause.empty() ? "it was changed by another program " + Since : cause);
  }
  Target.Begin();
  bool taken = false;
  struct TDropUnlessTaken {
    TPhotoBytesTarget& Target;
    bool& Taken;
    ~TDropUnlessTaken() {
      if (!Taken) Target.Drop();
    }
  } dropUnlessTaken{Target, taken};
  std::unique_ptr<char[]> buffer(new char[Block]);
  TPhotoDigest digest;
  int64_t done = 0;
  for (;;) {
    if (hook) hook(Path, attempt, done);
    const ssize_t got = ::read(fd.Get(), buffer.get(), Block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw EPhotoReadError(std::strerror(errno));
    if (got == 0) break;
    Target.Take(buffer.get(), static_cast<size_t>(got));
    digest.Add(buffer.get(), static_cast<size_t>(got));
    done += got;
  }
  // The whole file that was opened, unchanged: as many bytes as it had, and at the end the open
  // file and the one under the name both that file still.
  struct stat end {}, named {};
  bool whole = done == start.st_size && ::fstat(fd.Get(), &end) == 0 && PhotoBytesSameStat(start, end) &&
               ::stat(Path.c_str(), &named) == 0 && PhotoBytesSameStat(start, named);
  const uint64_t value = digest.Value();
  Read = TPhotoIdentity::OfStat(start, &value);
  // A time too recent to tell a save in the same tick apart: the bytes decide. What was read must
  // be the bytes the file has now (else it changed while it was read); the first read must have
  // the chosen file's bytes besides (else it changed before).
  uint64_t now = 0;
  if (whole && (Read.HasDigest() || (First && Chosen.HasDigest())))
    whole = PhotoFileDigest(Path, now) && now == value;
  if (whole && First && Chosen.HasDigest() && Chosen.Digest() != value) {
    const std::string cause = Chosen.ChangeAt(Path, Since);
    throw EPhotoChangedError(cause.empty() ? "it was changed by another program " + Since : cause);
  }
  // A file read again after a change may still be in the middle of it (cut to nothing, not yet
  // written anew): it is kept only once it has stayed as it was read for a moment.
  if (whole && !First) whole = PhotoSettled(Path, Read, start);
  if (!whole) return false;
  Target.Keep();
  taken = true;
  return true;
}

}  // namespace

TPhotoCopyFile::TPhotoCopyFile(std::string Target, std::function<void(int64_t)> Taken)
    : FTarget(std::move(Target)), FTaken(std::move(Taken)) {}

TPhotoCopyFile::~TPhotoCopyFile() { delete FFile; }

void TPhotoCopyFile::Begin() {
  Drop();
  FFile = new TFileReplacement(FTarget);
  FWritten = 0;
  if (!FFile->Begin()) throw EInOutError("Cannot create the file " + FTarget + ": " + FFile->ErrorText() + ".");
  if (FTaken) FTaken(0);
}

void TPhotoCopyFile::Take(const char* Data, size_t Size) {
  if (!FFile || !FFile->Write(Data, Size))
    throw EInOutError("Cannot write the file " + FTarget + ": " + (FFile ? FFile->ErrorText() : "") + ".");
  FWritten += static_cast<int64_t>(Size);
  if (FTaken) FTaken(FWritten);
}

void TPhotoCopyFile::Keep() {
  if (!FFile || !FFile->Commit())
    throw EInOutError("Cannot write the file " + FTarget + ": " + (FFile ? FFile->ErrorText() : "") + ".");
}

void TPhotoCopyFile::Drop() {
  if (FFile) FFile->Abandon();
  delete FFile;
  FFile = nullptr;
}

TPhotoIdentity ReadPhotoBytes(const std::string& Path, const TPhotoIdentity& Chosen, const std::string& Since,
                              TPhotoBytesTarget& Target, size_t Block) {
  if (Block == 0) Block = 1;
  TPhotoIdentity read;
  // The first read takes the chosen file; after a change met while reading, the file as it then
  // is, once.
  if (ReadPhotoOnce(Path, Chosen, Since, true, Target, Block, read)) return read;
  if (ReadPhotoOnce(Path, Chosen, Since, false, Target, Block, read)) return read;
  throw EPhotoChangedError(kPhotoChangedWhileCopied);
}

void SetPhotoReadHook(std::function<void(const std::string& Path, int Attempt, int64_t Offset)> Hook) {
  PhotoBytesHook() = std::move(Hook);
}
