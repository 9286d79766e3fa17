// The code tab's toolbar, the preview run and the script debugger of the designer window.
#include "report/designer/rptdesigner.h"

#include "platform/vcl/comctrls.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"
#include "report/core/rptoptions.h"
#include "report/designer/rptcodeeditor.h"
#include "script/sc_iinterpreter.h"

void TrptDesignerForm::CreateCodeToolbar() {
  CodeTB = new TToolBar(this);
  CodeTB->SetName("CodeTB");
  CodeTB->SetParent(CodePanel);
  CodeTB->SetAlign(alTop);
  CodeTB->SetFlat(true);
  CodeTB->SetImages(MainImages);
  CodeTB->SetHeight(27);
  LangL = new TLabel(this);
  LangL->SetName("LangL");
  LangL->SetParent(CodeTB);
  LangL->SetBounds(4, 6, 60, 14);
  LangCB = new TComboBox(this);
  LangCB->SetName("LangCB");
  LangCB->SetParent(CodeTB);
  LangCB->SetBounds(66, 2, 120, 21);
  LangCB->SetStyle(csDropDownList);
  std::vector<std::string> langs;
  scGetScriptLanguageList(langs);
  for (const std::string& l : langs) LangCB->Items()->Add(l);
  if (Report) LangCB->SetItemIndex(LangCB->Items()->IndexOf(Report->ScriptLanguage));
  LangCB->OnClick = [this](TObject*) { LangCBClick(); };
  auto button = [this](const char* Name, int Image, int Left) {
    auto* b = new TToolButton(this);
    b->SetName(Name);
    b->SetParent(CodeTB);
    b->SetImageIndex(Image);
    b->SetLeft(Left);
    return b;
  };
  OpenScriptB = button("OpenScriptB", 1, 190);
  OpenScriptB->OnClick = [this](TObject*) { OpenScriptBClick(); };
  SaveScriptB = button("SaveScriptB", 2, 213);
  SaveScriptB->OnClick = [this](TObject*) { SaveScriptBClick(); };
  RunScriptB = button("RunScriptB", 90, 244);
  RunScriptB->OnClick = [this](TObject* S) { RunScriptBClick(S); };
  StepScriptB = button("StepScriptB", 91, 267);
  StepScriptB->OnClick = [this](TObject* S) { RunScriptBClick(S); };
  StopScriptB = button("StopScriptB", 93, 290);
  StopScriptB->OnClick = [this](TObject*) { StopScriptBClick(); };
  EvaluateB = button("EvaluateB", 92, 313);
  EvaluateB->OnClick = [this](TObject*) { EvaluateBClick(); };
  OpenScriptDialog = new TOpenDialog(this);
  OpenScriptDialog->SetName("OpenScriptDialog");
  SaveScriptDialog = new TSaveDialog(this);
  SaveScriptDialog->SetName("SaveScriptDialog");
}

void TrptDesignerForm::UpdateScriptLanguage() {
  if (Report && CodeWindow) CodeWindow->SetHighlightLanguage(Report->ScriptLanguage);
}

void TrptDesignerForm::LangCBClick() {}
void TrptDesignerForm::OpenScriptBClick() {}
void TrptDesignerForm::SaveScriptBClick() {}

void TrptDesignerForm::PreviewCmdExecute() {
  if (!CheckOp(drDontPreviewReport) || !Report) return;
  std::unique_ptr<TStringList> lines(new TStringList());
  for (const std::string& l : CodeLines()) lines->Add(l);
  Report->SetScriptText(lines.get());
  const int index = CurrentPageIndex();
  BeginReload();
  try {
    Report->ShowReport(true);
  } catch (...) {
  }
  RebuildPageTabs(index);
}

void TrptDesignerForm::RunScriptBClick(TObject*) {}
void TrptDesignerForm::StopScriptBClick() {}
void TrptDesignerForm::EvaluateBClick() {}
void TrptDesignerForm::OnRunLine(TObject*, const std::string&, const std::string&) {}
void TrptDesignerForm::CodeWindowDragOver(TObject*, TObject*, int, int, TDragState, bool& Accept) { Accept = false; }
void TrptDesignerForm::CodeWindowDragDrop(TObject*, TObject*, int, int) {}
bool TrptDesignerForm::HandleScriptKey(WORD, TShiftState) { return false; }
