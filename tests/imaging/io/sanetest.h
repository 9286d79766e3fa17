// The scanner library's configuration for tests: one folder per test program (the library reads
// the folder's name once per process), naming only the "test" backend, so no other backend of the
// machine is ever probed. ConfigureTestScanner rewrites it; the library reads it again at its next
// start, which comes whenever no scanner is open.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "iotestcodecs.h"

namespace iotest {

inline const std::string& SaneConfigDir() {
  static const iotest::TTempDir dir;
  static const bool set = (::setenv("SANE_CONFIG_DIR", dir.Path.c_str(), 1), true);
  (void)set;
  return dir.Path;
}

// Devices of the test backend (none when WithBackend is false), its colour pattern at 50 dpi,
// and Extra configuration lines.
inline void ConfigureTestScanner(int Devices, const std::string& Extra, bool WithBackend = true) {
  const std::string& d = SaneConfigDir();
  std::ofstream(d + "/dll.conf") << (WithBackend ? "test\n" : "");
  std::ofstream(d + "/test.conf") << "number_of_devices " << Devices << "\n"
                                  << "test-picture \"Color pattern\"\nresolution 50.0\n"
                                  << Extra;
}

}  // namespace iotest
