// The program's start: splash, title, main window, the splash kept for its two seconds.
#include "app/programstart.h"

#include <chrono>
#include <thread>

#include "app/formstar.h"
#include "app/maincontrols.h"
#include "app/seemain.h"
#include "platform/rtl/fileutils.h"
#include "platform/vcl/forms.h"
#include "platform/win/winuser.h"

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
  // The main window's skin engine wears "harbour.ssk" (beside the executable).
  SkinProgramWindows(main, ExtractFilePath(ParamStr(0)) + "harbour.ssk");
  if (!Application()->Terminated()) main->PrepareFirstShowing();
  if (!Start.Screenshot) {
    // The rest of the splash's time, however long the making took; on the pretend clock of the
    // tests the waits move the clock.
    for (DWORD passed; (passed = GetMessageClock() - shown) < kSplashMs;) {
      const uint32_t rest = kSplashMs - passed;
      if (Start.Wait)
        Start.Wait(rest);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(rest));
    }
  }
  delete splash;
  return main;
}
