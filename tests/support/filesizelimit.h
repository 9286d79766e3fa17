// A disk that takes only so many bytes per file, for tests of writes that fail halfway: while a
// TFileSizeLimit lives, every file this process writes is cut at Bytes and the write beyond it
// fails with EFBIG (the size signal is ignored); the previous limit comes back when it ends.
#pragma once

#include <csignal>

#include <sys/resource.h>

class TFileSizeLimit {
public:
  explicit TFileSizeLimit(rlim_t Bytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &FOld);
    rlimit small = FOld;
    small.rlim_cur = Bytes;
    FSet = setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~TFileSizeLimit() {
    if (FSet) setrlimit(RLIMIT_FSIZE, &FOld);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
  // Whether the limit holds (tests assert it before they write).
  bool Set() const { return FSet; }

private:
  rlimit FOld{};
  bool FSet = false;
};
