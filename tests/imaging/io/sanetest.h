// The scanner library's configuration for tests: one folder per test program (the library reads
// the folder's name once per process), naming only the "test" backend, so no other backend of the
// machine is ever probed. ConfigureTestScanner rewrites it; the library reads it again at its next
// start, which comes whenever no scanner is open.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "iotestcodecs.h"

namespace iotest {

inline const std::string& SaneConfigDir() {
  static const iotest::TTempDir dir;
  static const bool set = [] {
    ::setenv("SANE_CONFIG_DIR", dir.Path.c_str(), 1);
    // The test backend keeps its page buffer when a scan is cancelled half way (its reader
    // thread is stopped holding it). Held loaded for the whole program, the backend stays known
    // to the leak checker, which is told to pass over that buffer (test_acquire.cpp).
    std::error_code ec;
    for (const auto& lib : std::filesystem::directory_iterator("/usr/lib", ec)) {
      const std::string path = lib.path().string() + "/sane/libsane-test.so.1";
      if (std::filesystem::exists(path, ec)) ::dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE);
    }
    ::dlopen("/usr/lib/sane/libsane-test.so.1", RTLD_NOW | RTLD_NODELETE);
    return true;
  }();
  (void)set;
  return dir.Path;
}

// Devices of the test backend (none when WithBackend is false), its colour pattern at 50 dpi,
// and Extra configuration lines.
inline void ConfigureTestScanner(int Devices, const std::string& Extra, bool WithBackend = true) {
  const std::string& d = SaneConfigDir();
  std::ofstream(d + "/dll.conf") << (WithBackend ? "test\n" : "");
  // Every setting a test changes is written each time: the backend, held loaded, keeps what an
  // earlier configuration set. Extra lines come last and win.
  std::ofstream(d + "/test.conf") << "number_of_devices " << Devices << "\n"
                                  << "mode Gray\ndepth 8\nhand-scanner false\nthree-pass false\n"
                                  << "test-picture \"Color pattern\"\nresolution 50.0\n"
                                  << "tl_x 0.0\ntl_y 0.0\nbr_x 80.0\nbr_y 100.0\n"
                                  << Extra;
}

}  // namespace iotest
