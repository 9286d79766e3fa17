// Helpers shared by the imaging core tests: a fresh temporary folder for the library's temporary
// files, and deterministic pixel patterns compared row by row.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/core/iebitmap.h"
#include "imaging/core/iedefs.h"
#include "imaging/core/iefilebuffer.h"
#include "tests/support/tempfolder.h"

// Keeps the freed large blocks until the object goes (the reaper gives back none meanwhile),
// starting and ending with none kept, so that the next large allocation surely takes one.
struct TKeptBlocksScope {
  double Seconds = IEKeptBlockSeconds;
  TKeptBlocksScope() {
    IEKeptBlockSeconds = 1e9;
    IEReleaseKeptBlocks();
  }
  ~TKeptBlocksScope() {
    IEReleaseKeptBlocks();
    IEKeptBlockSeconds = Seconds;
  }
};

// Points IETempFolder at a new temporary folder for the life of the object and removes it after.
class TTempFolder {
public:
  TTempFolder() {
    Path = FFolder.Path() + "/";
    Saved = IETempFolder;
    IETempFolder = Path;
  }
  ~TTempFolder() { IETempFolder = Saved; }
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(Path.c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.push_back(e->d_name);
      ::closedir(d);
    }
    return out;
  }
  // The names of the temporary stores this process holds open in the folder. Stores are
  // unlinked once opened, so they are found through the process's open files, not the listing.
  std::vector<std::string> Stores() const {
    std::vector<std::string> out;
    const std::string gone = " (deleted)";
    if (DIR* d = ::opendir("/proc/self/fd")) {
      while (dirent* e = ::readdir(d)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        std::string t(target, static_cast<size_t>(n));
        if (t.compare(0, Path.size(), Path) != 0 || t.size() <= gone.size() ||
            t.compare(t.size() - gone.size(), gone.size(), gone) != 0)
          continue;
        t = t.substr(Path.size(), t.size() - Path.size() - gone.size());
        if (t.find('/') == std::string::npos) out.push_back(t);
      }
      ::closedir(d);
    }
    return out;
  }
  TTestFolder FFolder{"orv_imgcore_"};
  std::string Path, Saved;
};

// Bytes of pixel data in one row (without the alignment padding).
inline int PixelBytes(TIEBitmap& b) { return (b.Width() * b.BitCount() + 7) / 8; }

// Writes a pattern that depends on the row, the byte and a seed into every pixel byte.
inline void PaintPattern(TIEBitmap& b, int seed = 0) {
  const int n = PixelBytes(b);
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* row = b.Scanline(y);
    for (int i = 0; i < n; ++i) row[i] = static_cast<uint8_t>((y * 131 + i * 7 + seed * 29) ^ (i >> 3));
  }
}

// True when every pixel byte carries the pattern PaintPattern wrote.
inline bool HasPattern(TIEBitmap& b, int seed = 0) {
  const int n = PixelBytes(b);
  for (int y = 0; y < b.Height(); ++y) {
    const uint8_t* row = b.Scanline(y);
    for (int i = 0; i < n; ++i)
      if (row[i] != static_cast<uint8_t>((y * 131 + i * 7 + seed * 29) ^ (i >> 3))) return false;
  }
  return true;
}

inline const TIEPixelFormat kAllFormats[] = {ie1g, ie8p, ie8g, ie16g, ie24RGB, ie32f, ieCMYK, ieRGB48, ieCIELab, ie32RGB};
