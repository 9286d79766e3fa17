// Which file a photo's name stood for: device, inode, size, modification time, and for a file
// taken while its time was too recent to tell a later save apart, a digest of its bytes.
#include "app/photoidentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// A modification time this close to the clock (in whole seconds) may still be given to a later
// save: file systems of one- and two-second times, and the kernel's coarse clock tick.
const time_t kPhotoIdentityRacySeconds = 2;

}  // namespace

bool PhotoFileDigest(const std::string& Path, uint64_t& Digest) {
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const size_t kRead = 1 << 20;
  std::unique_ptr<unsigned char[]> block(new unsigned char[kRead]);
  TPhotoDigest digest;
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, block.get(), kRead);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    digest.Add(block.get(), static_cast<size_t>(got));
  }
  ::close(fd);
  Digest = digest.Value();
  return ok;
}

void TPhotoDigest::Word(uint64_t W) {
  FHash = (FHash ^ W) * 0x9E3779B97F4A7C15ull;
  FHash ^= FHash >> 29;
}

void TPhotoDigest::EndBlock(size_t Length) {
  // Blocks are mixed with their length, so where a block ends cannot make two files alike.
  FHash = (FHash ^ static_cast<uint64_t>(Length)) * 0x9E3779B97F4A7C15ull;
}

void TPhotoDigest::Add(const void* Data, size_t Size) {
  const unsigned char* p = static_cast<const unsigned char*>(Data);
  while (Size > 0) {
    if (FCarried > 0 || Size < 8) {
      const size_t take = std::min(Size, sizeof FCarry - FCarried);
      std::memcpy(FCarry + FCarried, p, take);
      FCarried += take;
      p += take;
      Size -= take;
      if (FCarried < sizeof FCarry) continue;
      uint64_t w;
      std::memcpy(&w, FCarry, 8);
      FCarried = 0;
      Word(w);
    } else {
      uint64_t w;
      std::memcpy(&w, p, 8);
      p += 8;
      Size -= 8;
      Word(w);
    }
    FInBlock += 8;
    if (FInBlock == kBlock) {
      EndBlock(kBlock);
      FInBlock = 0;
    }
  }
}

uint64_t TPhotoDigest::Value() const {
  uint64_t h = FHash;
  // The last bytes that make no whole word, one by one, then the last block's length.
  for (size_t i = 0; i < FCarried; ++i) h = (h ^ FCarry[i]) * 0x100000001B3ull;
  if (FInBlock + FCarried > 0) h = (h ^ static_cast<uint64_t>(FInBlock + FCarried)) * 0x9E3779B97F4A7C15ull;
  return h;
}

bool PhotoTimeIsRacy(const timespec& Modified) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Modified.tv_sec >= now.tv_sec - kPhotoIdentityRacySeconds;
}

TPhotoIdentity TPhotoIdentity::OfStat(const struct stat& St, const uint64_t* Digest) {
  TPhotoIdentity f;
  f.FPresent = true;
  f.FDevice = St.st_dev;
  f.FInode = St.st_ino;
  f.FSize = St.st_size;
  f.FModified = St.st_mtim;
  if (Digest && PhotoTimeIsRacy(St.st_mtim)) {
    f.FHasDigest = true;
    f.FDigest = *Digest;
  }
  return f;
}

bool TPhotoIdentity::SameFile(const struct stat& St) const {
  return FPresent && St.st_dev == FDevice && St.st_ino == FInode && St.st_size == FSize &&
         St.st_mtim.tv_sec == FModified.tv_sec && St.st_mtim.tv_nsec == FModified.tv_nsec;
}

TPhotoIdentity TPhotoIdentity::Of(const std::string& Path, bool Digest) {
  TPhotoIdentity f;
  struct stat st;
  if (::stat(Path.c_str(), &st) != 0) {
    f.FError = errno;
    return f;
  }
  f = OfStat(st);
  if (Digest && PhotoTimeIsRacy(st.st_mtim)) f.FHasDigest = PhotoFileDigest(Path, f.FDigest);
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
  if (!PhotoFileDigest(Path, digest)) return changed;
  return digest == FDigest ? "" : changed;
}
