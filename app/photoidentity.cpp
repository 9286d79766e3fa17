// Which file a photo's name stood for: device, inode, size, modification time, and for a file
// taken while its time was too recent to tell a later save apart, a digest of its bytes.
#include "app/photoidentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// A modification time this close to the clock (in whole seconds) may still be given to a later
// save: file systems of one- and two-second times, and the kernel's coarse clock tick.
const time_t kPhotoIdentityRacySeconds = 2;

// Reads the file's bytes once and mixes them into a 64-bit digest; false when they cannot be read.
bool PhotoIdentityDigest(const std::string& Path, uint64_t& Digest) {
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const size_t kBlock = 1 << 20;
  std::unique_ptr<unsigned char[]> block(new unsigned char[kBlock]);
  uint64_t h = 0x84222325CBF29CE4ull;
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, block.get(), kBlock);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    size_t i = 0;
    for (; i + 8 <= static_cast<size_t>(got); i += 8) {
      uint64_t w;
      std::memcpy(&w, block.get() + i, 8);
      h = (h ^ w) * 0x9E3779B97F4A7C15ull;
      h ^= h >> 29;
    }
    for (; i < static_cast<size_t>(got); ++i) h = (h ^ block[i]) * 0x100000001B3ull;
    // Blocks are mixed with their length, so where a read ended cannot make two files alike.
    h = (h ^ static_cast<uint64_t>(got)) * 0x9E3779B97F4A7C15ull;
  }
  ::close(fd);
  Digest = h;
  return ok;
}

}  // namespace

TPhotoIdentity TPhotoIdentity::Of(const std::string& Path, bool Digest) {
  TPhotoIdentity f;
  struct stat st;
  if (::stat(Path.c_str(), &st) != 0) {
    f.FError = errno;
    return f;
  }
  f.FPresent = true;
  f.FDevice = st.st_dev;
  f.FInode = st.st_ino;
  f.FSize = st.st_size;
  f.FModified = st.st_mtim;
  if (Digest) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (st.st_mtim.tv_sec >= now.tv_sec - kPhotoIdentityRacySeconds)
      f.FHasDigest = PhotoIdentityDigest(Path, f.FDigest);
  }
  return f;
}

std::string TPhotoIdentity::ChangeAt(const std::string& Path, const std::string& Since) const {
  const TPhotoIdentity now = Of(Path);
  if (!now.Present()) {
    if (now.Error() == ENOENT || now.Error() == ENOTDIR)
      return "it is no longer in the folder (deleted or renamed by another program)";
    return std::string("it cannot be looked at: ") + std::strerror(now.Error());
  }
  if (!FPresent) return "it was not in the folder when the operation began";
  if (now.FDevice != FDevice || now.FInode != FInode) return "another file has taken its name " + Since;
  const std::string changed = "it was changed by another program " + Since;
  if (now.FSize != FSize) return changed;
  const bool sameTime =
      now.FModified.tv_sec == FModified.tv_sec && now.FModified.tv_nsec == FModified.tv_nsec;
  // With no digest the time decides; with one the bytes do (a save in the same tick, or only
  // the time touched).
  if (!FHasDigest) return sameTime ? "" : changed;
  uint64_t digest = 0;
  if (!PhotoIdentityDigest(Path, digest)) return changed;
  return digest == FDigest ? "" : changed;
}

std::string FileReadFailure(const std::string& Path) {
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  std::string cause;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    cause = std::strerror(EISDIR);
  } else {
    const size_t kBlock = 1 << 20;
    std::unique_ptr<char[]> block(new char[kBlock]);
    for (;;) {
      const ssize_t got = ::read(fd, block.get(), kBlock);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) cause = std::strerror(errno);
      if (got <= 0) break;
    }
  }
  ::close(fd);
  return cause;
}
