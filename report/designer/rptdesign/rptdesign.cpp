// rptdesign FILE.rp3: the report designer on a report file, in a window of its own. Without a
// file it opens "rose.rp3" from beside the executable. The program ends when the designer
// window closes; the designer's Save writes the file.
#include <memory>
#include <string>

#include "platform/rtl/fileutils.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/forms.h"
#include "report/core/rptclass.h"
#include "report/designer/rptdesigner.h"
#include "report/output/rptexportset.h"
#include "report/output/rptoutputhooks.h"
#include "script/bindings/sc_ibindings.h"

int main(int argc, char** argv) {
  Application()->Initialize();
  Application()->SetTitle("rptdesign");
  rptInstallReportOutput();
  rptInstallDesigner();
  // The class library's script bindings, as every program that runs scripts has them from its
  // start: report scripts see the graphics, forms and dialogs classes, and their ShowMessage
  // shows the message box (without the bindings it only writes to the error output).
  scStartScriptBindings();
  // The exports of the program's print window, so the designer's preview offers them too.
  TComponent filters(nullptr);
  rptCreateExportFilters(&filters);
  std::string name = argc > 1 ? argv[1] : ExtractFilePath(ParamStr(0)) + "rose.rp3";
  name = ExpandFileName(name);
  auto report = std::make_unique<TrptReport>(nullptr);
  // A file that cannot be read is named in an error box and the designer opens on an empty
  // report; a file that does not exist yet is a new report under that name.
  rptOpenReportFile(report.get(), name);
  report->DesignReport();
  report.reset();
  scStopScriptBindings();
  return 0;
}
