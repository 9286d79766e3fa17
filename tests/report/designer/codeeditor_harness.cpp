// A small window with the report designer's script editor, for trying it by hand (not shipped):
//   codeeditor_harness [script file] [language]
// Without a file a PascalScript sample is shown. The caption shows the caret's line and column
// and whether the text was changed; line 6 carries the executable-line dots and the run-to mark
// as the debugger would set them. With ORVANTA_SCREENSHOT naming a file the window is saved there
// as PNG and the program exits.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/vcl/forms.h"
#include "platform/win/winuser.h"
#include "report/designer/rptcodeeditor.h"

int main(int argc, char** argv) {
  std::string file, language = "PascalScript";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "PascalScript" || a == "C++Script" || a == "BasicScript" || a == "JScript" || a == "SQL")
      language = a;
    else
      file = a;
  }
  std::string text =
      "// Sample report script\n"
      "procedure Memo1OnBeforePrint(Sender: TrptComponent);\n"
      "var\n"
      "  Total: Integer;  { running total }\n"
      "begin\n"
      "  Total := Total + 12 * $1F;\n"
      "  Memo1.Text := 'Total: ' + IntToStr(Total);\n"
      "end;\n"
      "\n"
      "begin\n"
      "end.";
  if (!file.empty()) {
    std::ifstream f(file, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    text = s.str();
  }
  auto* form = new TForm(nullptr);
  form->SetBounds(40, 40, 700, 460);
  auto* ed = new TrptSyntaxMemo(form);
  ed->SetParent(form);
  ed->SetAlign(alClient);
  ed->SetHighlightLanguage(language);
  ed->SetLinesText(text);
  ed->SetLineExecutable(6, true);
  ed->SetLineExecutable(7, true);
  ed->SetRunToLine(7);
  auto caption = [form, ed](TObject*) {
    form->SetCaption("Script editor - " + std::to_string(ed->CaretPos().y) + ":" +
                     std::to_string(ed->CaretPos().x) + (ed->Modified ? " (changed)" : ""));
  };
  ed->OnCaretMove = caption;
  ed->OnTextEdit = caption;
  caption(nullptr);
  form->Show();
  ed->SetFocus();
  Application()->ProcessMessages();
  int rc = 0;
  const char* shot = std::getenv("ORVANTA_SCREENSHOT");
  if (shot && *shot) {
    UpdateAllWindows();
    const bool ok = SaveWindowToPng(form->Handle(), shot);
    std::printf("codeeditor_harness: %s display, screenshot %s\n", DisplayBackendName(), ok ? "saved" : "failed");
    rc = ok ? 0 : 1;
  } else {
    Application()->Run();
  }
  delete form;
  return rc;
}
