// The program block: the splash for two seconds while the main window is made, the title, the
// main window, the message loop.
//
// With ORVANTA_SCREENSHOT naming a file, the main window is rendered once it has shown the
// folder of the command line, saved there as PNG, and the program exits (run.sh does this on a
// virtual display).
#include <cstdio>
#include <cstdlib>

#include "app/programfiles.h"
#include "app/programstart.h"
#include "app/seemain.h"
#include "imaging/codecs/iecodecs.h"
#include "platform/vcl/forms.h"
#include "platform/win/winuser.h"

int main() {
  // The libraries' start-up: the imaging library with its codecs.
  IEImagingStartup();
  // A session that ends (SIGHUP) or a kill (SIGTERM) removes the work folder as a normal end does.
  EndWorkFolderOnSignals();
  Application()->Initialize();
  const char* shot = std::getenv("ORVANTA_SCREENSHOT");
  TProgramStart start;
  start.Screenshot = shot && *shot;
  TFormSeeMain* main = StartProgram(start);
  if (start.Screenshot && !Application()->Terminated()) {
    main->Show();
    Application()->ProcessMessages();
    UpdateAllWindows();
    bool ok = SaveWindowToPng(main->Handle(), shot);
    std::printf("orvanta: %s display, screenshot %s\n", DisplayBackendName(), ok ? "saved" : "failed");
    IEImagingShutdown();
    return ok ? 0 : 1;
  }
  Application()->Run();
  IEImagingShutdown();
  return 0;
}
