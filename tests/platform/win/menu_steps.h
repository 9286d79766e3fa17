// Input for the menu tests: steps run one per timer tick (1 ms) while a menu loop runs, so a
// test can feed keys and mouse messages to TrackPopupMenu or the menu-bar loop from inside.
#pragma once

#include <functional>
#include <vector>

#include "platform/win/winuser.h"
#include "tests/support/keys.h"

inline std::vector<std::function<void()>>& Steps() {
  static std::vector<std::function<void()>> s;
  return s;
}
// The thread timer feeding the steps (0 when none runs). It lives until a tick finds no step
// left, so StopSteps ends it at once: a case whose menu closed before its last tick must not
// hand its timer to the next case of the same process.
inline UINT_PTR& StepsTimer() {
  static UINT_PTR id = 0;
  return id;
}
inline void StopSteps() {
  if (StepsTimer()) KillTimer(nullptr, StepsTimer());
  StepsTimer() = 0;
  Steps().clear();
}
inline void RunStep(HWND, UINT, UINT_PTR id, DWORD) {
  if (Steps().empty()) {
    KillTimer(nullptr, id);
    if (StepsTimer() == id) StepsTimer() = 0;
    return;
  }
  auto f = Steps().front();
  Steps().erase(Steps().begin());
  f();
}
// Feeds the steps from a new timer (ending the one of earlier steps).
inline void StartSteps(std::vector<std::function<void()>> s) {
  StopSteps();
  Steps() = std::move(s);
  StepsTimer() = SetTimer(nullptr, 0, 1, RunStep);
}

// A step pressing and releasing a key.
inline std::function<void()> K(UINT vk) {
  return [vk] { Key(vk); };
}
// A step moving the message clock on, as if the mouse rested that long (the sub-menu hover delay).
inline std::function<void()> Wait(DWORD ms) {
  return [ms] { AdvanceMessageClock(ms); };
}
