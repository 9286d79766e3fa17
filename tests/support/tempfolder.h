// A folder of a test's own: made under $TMPDIR (or /tmp when it is unset) when the object is
// made, and removed with everything in it when the object ends, also where the test made parts
// of it read-only. Every test that needs a scratch folder takes one of these, so none is left
// behind in the system's temporary folder and a run can be pointed elsewhere with TMPDIR.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class TTestFolder {
public:
  // Prefix names the folder ("<prefix>XXXXXX" under the temporary folder), so a folder left by a
  // killed test says which test made it.
  explicit TTestFolder(const std::string& Prefix = "orv_test_") {
    std::string tmpl = Base() + "/" + Prefix + "XXXXXX";
    if (::mkdtemp(tmpl.data()) != nullptr) FPath = tmpl;
  }
  ~TTestFolder() { Remove(FPath); }
  TTestFolder(const TTestFolder&) = delete;
  TTestFolder& operator=(const TTestFolder&) = delete;

  // False when the folder could not be made (tests assert it before use).
  bool Made() const { return !FPath.empty(); }
  // The folder, without a trailing "/".
  const std::string& Path() const { return FPath; }
  // A name inside the folder.
  std::string operator/(const std::string& Name) const { return FPath + "/" + Name; }

  // The temporary folder tests make their folders in.
  static std::string Base() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != 0 ? tmp : "/tmp";
  }
  // Removes Path and all it holds; folders the test made read-only are made writable first, and
  // what it made immutable (a read-only installation, left so by a child process that was
  // killed) loses the flag when it stands in the way.
  // A process whose working folder lies inside (a file dialog changes it to the folder chosen)
  // moves to the temporary folder first: a working folder removed under it makes every child
  // process it starts, and anything else asking for the working folder, fail.
  static void Remove(const std::string& Path) {
    if (Path.empty()) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string cwd = fs::current_path(ec).string();
    const std::string gone = ec ? std::string() : fs::weakly_canonical(Path, ec).string();
    if (!ec && !gone.empty() && cwd.compare(0, gone.size(), gone) == 0 &&
        (cwd.size() == gone.size() || cwd[gone.size()] == '/'))
      fs::current_path(Base(), ec);
    ec.clear();
    const auto all = fs::perms::owner_all;
    fs::permissions(Path, all, fs::perm_options::add, ec);
    // Each folder is made writable as it is reached, before the walk goes into it.
    for (auto it = fs::recursive_directory_iterator(Path, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      std::error_code own;
      if (it->is_directory(own) && !it->is_symlink(own))
        fs::permissions(it->path(), all, fs::perm_options::add, own);
    }
    fs::remove_all(Path, ec);
    if (!ec || ::geteuid() != 0) return;
    ec.clear();
    for (auto it = fs::recursive_directory_iterator(Path, ec); !ec && it != fs::end(it); it.increment(ec))
      ClearImmutable(it->path().string());
    ClearImmutable(Path);
    ec.clear();
    fs::remove_all(Path, ec);
  }

private:
  static void ClearImmutable(const std::string& Path) {
    const int fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
  }
  std::string FPath;
};
