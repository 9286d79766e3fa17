// A settings folder of the test's own: HOME and XDG_CONFIG_HOME point into a fresh folder for
// the life of the object (the settings store of a report named "\Software\..." lives there), so
// a designer window reads the first-start settings whatever earlier runs stored, and writes
// nothing outside the test's folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TSettingsHome {
public:
  // A folder named after the running test.
  TSettingsHome()
      : TSettingsHome(std::filesystem::temp_directory_path() /
                      ("rptsettings_" + std::to_string(::getpid()) + "_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name())) {}
  explicit TSettingsHome(const std::filesystem::path& Folder) : FFolder(Folder) {
    std::filesystem::create_directories(Folder / "config");
    for (const char* v : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* old = std::getenv(v);
      FSaved.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
    setenv("HOME", Folder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Folder / "config").c_str(), 1);
  }
  ~TSettingsHome() {
    for (auto& [name, value] : FSaved) value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    std::error_code ec;
    std::filesystem::remove_all(FFolder, ec);
  }
  TSettingsHome(const TSettingsHome&) = delete;
  TSettingsHome& operator=(const TSettingsHome&) = delete;

private:
  std::filesystem::path FFolder;
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};
