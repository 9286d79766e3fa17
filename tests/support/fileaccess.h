// The kernel's own account of what a piece of code did to one file: its opens and the reads that
// returned data (inotify), counted around a call. Events are queued while the call runs, so
// reading them afterwards loses none.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <functional>
#include <string>

struct TFileAccessCount {
  int Opens = 0, Reads = 0;
  bool Watched = false;  // false when inotify could not watch the file
};

inline TFileAccessCount CountFileAccess(const std::string& File, const std::function<void()>& Act) {
  TFileAccessCount n;
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  const int wd = fd < 0 ? -1 : ::inotify_add_watch(fd, File.c_str(), IN_OPEN | IN_ACCESS);
  n.Watched = wd >= 0;
  Act();
  if (fd < 0) return n;
  alignas(inotify_event) char buf[4096];
  for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;)
    for (char* p = buf; p < buf + got;) {
      const auto* e = reinterpret_cast<const inotify_event*>(p);
      if (e->wd == wd && (e->mask & IN_OPEN)) ++n.Opens;
      if (e->wd == wd && (e->mask & IN_ACCESS)) ++n.Reads;
      p += sizeof(inotify_event) + e->len;
    }
  ::close(fd);
  return n;
}
