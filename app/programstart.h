// The program's start up to its message loop: the splash, the title, the main window made and
// readied while the splash shows, the splash freed. main.cpp runs it; the tests drive it with a
// pretend clock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TFormSeeMain;

// How long the splash stays on screen at least, from its showing (message clock ms).
inline constexpr uint32_t kSplashMs = 2000;

struct TProgramStart {
  // The screenshot mode (ORVANTA_SCREENSHOT): no splash wait, and the grid's paints wait for
  // every thumbnail, so the one paint of the screenshot is the finished screen.
  bool Screenshot = false;
  // Waits Milliseconds with the splash on screen; by default the user-interface thread sleeps.
  std::function<void(uint32_t Milliseconds)> Wait;
  // The arguments the main window opens its folder from; by default the program's own.
  std::optional<std::vector<std::string>> CommandLine;
};

// Shows the splash and repaints it at once; sets the application title "orvanta 1.0"; creates
// the main window (its creation handler runs with the splash on screen), skins it with
// "harbour.ssk" beside the executable and readies its first showing (the command line's folder
// opened and the first screen's thumbnails decoding, see TFormSeeMain::PrepareFirstShowing);
// then waits until kSplashMs have passed on the message clock since the splash showed (the
// making of the main window counts towards them; the thumbnails decoded meanwhile are stored as
// they come), holds the grid's decoding workers (HoldThumbnailDecoding) until the application
// first goes idle with the main window shown (its first paint presented), stores what they had
// finished and frees the splash. Returns the main window, not shown yet (the application's main
// form). A creation that told the application to end (no settings database) is returned as it
// is, unprepared.
TFormSeeMain* StartProgram(const TProgramStart& Start);
