// IECreateFileW (see iecreatefile.h).
#include "imaging/io/iecreatefile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/rtl/sysutils.h"

// Maps the access, disposition and sharing values to one open() call and a flock() on the new
// descriptor. The lock lasts as long as the open file, so the caller holds it until closing. Each
// failure returns IEInvalidFileHandle with errno set.
intptr_t IECreateFileW(const std::u16string& FileName, uint32_t Access, uint32_t Sharing, intptr_t Template,
                       uint32_t FlagsAndAttributes, uint32_t CreationDisposition, void* SecurityAttributes) {
  (void)Template;
  (void)FlagsAndAttributes;
  (void)SecurityAttributes;
  const bool rd = (Access & IEGenericRead) != 0, wr = (Access & IEGenericWrite) != 0;
  // With neither right requested the file is opened for reading.
  int flags = rd && wr ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
  switch (CreationDisposition) {
    case IECreateNew: flags |= O_CREAT | O_EXCL; break;
    case IECreateAlways: flags |= O_CREAT | O_TRUNC; break;
    case IEOpenExisting: break;
    case IEOpenAlways: flags |= O_CREAT; break;
    case IETruncateExisting: flags |= O_TRUNC; break;
    default: errno = EINVAL; return IEInvalidFileHandle;
  }
  const std::string name = UTF8Encode(FileName);
  if (name.empty()) {
    errno = ENOENT;
    return IEInvalidFileHandle;
  }
  const int fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return IEInvalidFileHandle;
  // Without shared writing the file is held exclusively among the processes of this system
  // (shared reading alone takes a shared lock).
  if ((Sharing & IEFileShareWrite) == 0) {
    // A writer takes the exclusive lock even when it shares reading. LOCK_NB makes a conflict fail
    // at once instead of waiting.
    const int how = (Sharing & IEFileShareRead) != 0 && !wr ? LOCK_SH : LOCK_EX;
    if (::flock(fd, how | LOCK_NB) != 0) {
      // close() may change errno, so the lock's error is kept for the caller.
      const int e = errno;
      ::close(fd);
      errno = e;
      return IEInvalidFileHandle;
    }
  }
  return fd;
}
