// A private settings and documents folder for a test that prints: while it lives HOME and
// XDG_CONFIG_HOME point into it, so the profile (the default printer) and the PDF printer's
// output live there, and the printers are made anew when it begins and when it ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "report/output/rptprinters.h"
#include "report/output/rptuitexts.h"
#include "tests/support/tempfolder.h"

class TPrintFolder {
public:
  TPrintFolder() {
    if (!FFolder.Made()) return;
    FDir = FFolder.Path();
    std::filesystem::create_directories(FDir / "home" / "Documents");
    std::filesystem::create_directories(FDir / "config");
    FOldHome = getenv("HOME") ? getenv("HOME") : "";
    const char* xdg = getenv("XDG_CONFIG_HOME");
    FHadXdg = xdg != nullptr;
    FOldXdg = xdg ? xdg : "";
    setenv("HOME", (FDir / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (FDir / "config").c_str(), 1);
    rptFreeGlobalPrinters();
    rptInstallPreviewTexts();
  }
  ~TPrintFolder() {
    if (FDir.empty()) return;
    rptFreeGlobalPrinters();
    setenv("HOME", FOldHome.c_str(), 1);
    if (FHadXdg)
      setenv("XDG_CONFIG_HOME", FOldXdg.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  TPrintFolder(const TPrintFolder&) = delete;
  TPrintFolder& operator=(const TPrintFolder&) = delete;
  bool Made() const { return !FDir.empty(); }
  const std::filesystem::path& Path() const { return FDir; }

private:
  TTestFolder FFolder{"orv-rptout-"};
  std::filesystem::path FDir;
  std::string FOldHome, FOldXdg;
  bool FHadXdg = false;
};
