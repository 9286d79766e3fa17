// The object inspector beside a stand-in designer window that shows the report script, for
// trying it by hand (not shipped): a page with a data band and a text object; the inspector
// shows the text object, and the window's caption counts the changes it reports. A double click
// on an event row writes its handler into the script shown in the window.
//   inspector_harness barcode   shows the barcode editor on a barcode object instead and prints
//                               the object's fields after the dialog closes.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/vcl/forms.h"
#include "platform/win/winuser.h"
#include "report/core/rptbarcodeview.h"
#include "report/designer/rptbarcodeeditor.h"
#include "report/designer/rptinspector.h"
#include "inspectortest.h"

int main(int argc, char** argv) {
  ReportObjects r;
  if (argc > 1 && std::string(argv[1]) == "barcode") {
    auto* designer = new TTestDesigner(r.Report.get());
    auto* code = new TrptBarCodeView(r.Report.get());
    code->SetParent(r.Band);
    code->Expression = "[Orders.\"code\"]";
    int result;
    {
      TrptBarcodeEditorForm f(designer);
      f.Barcode = code;
      result = f.ShowModal();
    }
    std::printf("result %d: expression %s type %d checksum %d text %d zoom %g rotation %d\n", result,
                code->Expression.c_str(), int(code->BarType), int(code->CalcCheckSum), int(code->ShowText),
                double(code->Zoom), int(code->Rotation));
    std::fflush(stdout);
    delete designer;
    return 0;
  }
  r.Report->ScriptLanguage = "PascalScript";
  auto* designer = new TTestDesigner(r.Report.get());
  designer->SetBounds(330, 40, 560, 420);
  designer->Code->SetHighlightLanguage("PascalScript");
  designer->Code->SetLinesText("begin\n\nend.");
  auto* insp = new TrptObjectInspector(designer);
  insp->SetBounds(40, 40, 260, 560);
  std::vector<TrptComponent*> sel = {r.Memo};
  int changes = 0;
  insp->OnModify = [&](TObject*) {
    ++changes;
    designer->SetCaption("Designer - " + std::to_string(changes) + " change(s), " + r.Memo->Name() + " left " +
                         std::to_string(static_cast<double>(r.Memo->Left())));
  };
  insp->SetObjectsList({r.Page, r.Band, r.Memo});
  insp->SetObjects(&sel);
  designer->SetCaption("Designer");
  designer->OnClose = [](TObject*, TCloseAction&) { Application()->Terminate(); };
  designer->Show();
  insp->Show();
  Application()->Run();
  delete designer;
  return 0;
}
