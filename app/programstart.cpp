// The program's start: splash, title, main window, the splash kept for its two seconds.
#include "app/programstart.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/formstar.h"
#include "app/maincontrols.h"
#include "app/programfiles.h"
#include "app/seemain.h"
#include "platform/rtl/fileutils.h"
#include "platform/vcl/forms.h"
#include "platform/win/winuser.h"

namespace {

// Holds the grid's decoding workers (HoldThumbnailDecoding) from the splash's end until the main
// window has been shown and its first paint presented: the application goes idle only once its
// queue is empty, the window's paints done and presented. Showing and painting the full-screen
// window the first time is the user-interface thread's one big piece of work of the start;
// workers still decoding the first screen (photos without EXIF thumbnails, a busy machine) took
// their part of the process's share of the cores from it, so the window came later. What was not
// decoded by then comes in the paints after the release. Meanwhile the grid's paints wait for
// no picture (a wait lets the held workers go on while the window is not yet on screen): its wait
// limit is the least there is until the release. Owned by the main window: a window that goes
// before it was shown releases the hold as well.
class TFirstShowingHold : public TApplicationEvents {
public:
  explicit TFirstShowingHold(TFormSeeMain* Main) : TApplicationEvents(Main), FMain(Main) {
    HoldThumbnailDecoding();
    GridSetPaintWaitLimit(FMain->ImageryMView1, 1);
    OnIdle = [this](TObject*, bool&) {
      if (!FHeld || !FMain->HandleAllocated() || !IsWindowVisible(FMain->Handle())) return;
      GridSetPaintWaitLimit(FMain->ImageryMView1, kGridPaintWaitLimit);
      Release();
    };
  }
  ~TFirstShowingHold() override { Release(); }

private:
  void Release() {
    if (!FHeld) return;
    FHeld = false;
    ReleaseThumbnailDecoding();
  }
  TFormSeeMain* FMain;
  bool FHeld = true;
};

// The splash's wait on the user-interface thread: the thumbnails the grid's workers finish are
// stored as they come, in display order, so that the window's first paint only draws them.
void WaitStoringDecodedAhead(TFormSeeMain* Main, uint32_t Milliseconds) {
  using TClock = std::chrono::steady_clock;
  const TClock::time_point until = TClock::now() + std::chrono::milliseconds(Milliseconds);
  while (TClock::now() < until) {
    GridStoreDecodedAhead(Main->ImageryMView1);
    if (!GridDecodingAhead(Main->ImageryMView1)) {
      std::this_thread::sleep_until(until);
      return;
    }
    std::this_thread::sleep_until(std::min(until, TClock::now() + std::chrono::milliseconds(20)));
  }
}

}  // namespace

TFormSeeMain* StartProgram(const TProgramStart& Start) {
  TFormstar* splash = new TFormstar(Application());
  splash->Show();
  splash->Update();
  Application()->ProcessMessages();
  const DWORD shown = GetMessageClock();
  Application()->SetTitle("orvanta 1.0");
  // The main window is made during the splash's two seconds rather than after them: creating
  // it (settings database, controls, skin) and opening the shoot used to come after the wait,
  // so the window came a second or more after the splash had gone.
  TFormSeeMain* main = nullptr;
  Application()->CreateForm(main);
  if (Start.CommandLine) main->SetCommandLine(*Start.CommandLine);
  // The grid draws the thumbnails finished within a paint's wait and the rest in later paints,
  // so the window answers input while a screen of photos loads. A screenshot is of the
  // finished screen: its one paint waits for every thumbnail.
  if (!Start.Screenshot) GridSetPaintWaitLimit(main->ImageryMView1, kGridPaintWaitLimit);
  // The main window's skin engine wears the installed "harbour.ssk".
  SkinProgramWindows(main, InstalledFile("harbour.ssk"));
  if (!Application()->Terminated()) main->PrepareFirstShowing();
  if (!Start.Screenshot) {
    // The rest of the splash's time, however long the making took; on the pretend clock of the
    // tests the waits move the clock.
    for (DWORD passed; (passed = GetMessageClock() - shown) < kSplashMs;) {
      const uint32_t rest = kSplashMs - passed;
      if (Start.Wait)
        Start.Wait(rest);
      else if (!Application()->Terminated())
        WaitStoringDecodedAhead(main, rest);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(rest));
    }
  }
  // From here until the window's first paint is on screen the user-interface thread has the
  // process's share of the cores (the screenshot start shows nothing before its one paint);
  // what the held workers had finished is stored first.
  if (!Start.Screenshot && !Application()->Terminated()) {
    new TFirstShowingHold(main);
    GridStoreDecodedAhead(main->ImageryMView1);
  }
  delete splash;
  return main;
}
