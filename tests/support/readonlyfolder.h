// A folder tree made read-only while a test runs over it, whoever runs the test: the write bits
// are taken off every folder and file, and for a process the mode bits do not stop (the
// superuser) every entry gets the immutable flag as well, where the file system has one. A change
// that slips through all the same (a file system without the flag) is still found: what the tree
// held when it was locked is compared with what it holds when Changes() is asked.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

class TReadOnlyFolder {
public:
  TReadOnlyFolder() = default;
  ~TReadOnlyFolder() { Unlock(); }
  TReadOnlyFolder(const TReadOnlyFolder&) = delete;
  TReadOnlyFolder& operator=(const TReadOnlyFolder&) = delete;

  // Makes Folder and all it holds read-only and remembers what it holds.
  void Lock(const std::string& Folder) {
    Unlock();
    FFolder = Folder;
    FLocked = true;
    FStopsWrites = true;
    std::vector<std::string> entries = Entries(), folders;
    // Files first: an immutable folder still lets its files' flags be set, but not its entries'
    // names change.
    for (const std::string& e : entries) {
      struct stat st;
      if (::lstat(e.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
      if (S_ISDIR(st.st_mode)) {
        folders.push_back(e);
        continue;
      }
      SetWritable(e, st, false);
    }
    for (auto f = folders.rbegin(); f != folders.rend(); ++f) {
      struct stat st;
      if (::lstat(f->c_str(), &st) == 0) SetWritable(*f, st, false);
    }
    FSeen = Look();
  }
  // Gives the tree its write bits back (and takes the flag off). What it held when locked is still
  // remembered for Changes().
  void Unlock() {
    if (!FLocked) return;
    FLocked = false;
    for (const std::string& e : Entries()) {
      struct stat st;
      if (::lstat(e.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) SetWritable(e, st, true);
    }
  }
  // What changed in the tree since the last Lock, one line each ("" when nothing did).
  std::string Changes() const {
    if (FFolder.empty()) return "";
    std::string out;
    const auto now = Look();
    for (const auto& [path, look] : FSeen) {
      auto at = now.find(path);
      if (at == now.end()) out += "removed: " + path + "\n";
      else if (at->second != look) out += "changed: " + path + "\n";
    }
    for (const auto& [path, look] : now)
      if (!FSeen.count(path)) out += "made: " + path + "\n";
    return out;
  }
  // False when the file system let a write through (no immutable flag for the superuser): then
  // only Changes() finds a write.
  bool StopsWrites() const { return FStopsWrites; }

private:
  using TLook = std::tuple<unsigned, long long, long long, long long, std::string>;  // mode type, size, inode, mtime, link

  std::vector<std::string> Entries() const {
    std::vector<std::string> out{FFolder};
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(FFolder, ec); !ec && it != std::filesystem::end(it);
         it.increment(ec))
      out.push_back(it->path().string());
    return out;
  }
  std::map<std::string, TLook> Look() const {
    std::map<std::string, TLook> out;
    for (const std::string& e : Entries()) {
      struct stat st;
      if (::lstat(e.c_str(), &st) != 0) continue;
      std::string link;
      if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        link = std::filesystem::read_symlink(e, ec).string();
      }
      out[e] = TLook{st.st_mode & S_IFMT, static_cast<long long>(st.st_size), static_cast<long long>(st.st_ino),
                     static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec, link};
    }
    return out;
  }
  // The mode bits, and for the superuser the immutable flag (which stops a change of the bits
  // too: taken off first, put on last).
  void SetWritable(const std::string& Path, const struct stat& St, bool Writable) {
    const mode_t write = S_IWUSR | S_IWGRP | S_IWOTH;
    if (Writable) SetImmutable(Path, false);
    ::chmod(Path.c_str(), Writable ? (St.st_mode | S_IWUSR) & 07777 : St.st_mode & ~write & 07777);
    if (!Writable && !SetImmutable(Path, true)) FStopsWrites = ::geteuid() != 0;
  }
  static bool SetImmutable(const std::string& Path, bool On) {
    if (::geteuid() != 0) return false;
    const int fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (set && ((flags & FS_IMMUTABLE_FL) != 0) != On) {
      flags = On ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return set;
  }

  std::string FFolder;
  std::map<std::string, TLook> FSeen;
  bool FLocked = false, FStopsWrites = true;
};
