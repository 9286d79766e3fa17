// The code tab's toolbar, the preview run and the script debugger of the designer window.
#include "report/designer/rptdesigner.h"

#include <memory>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/comctrls_misc.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"
#include "report/core/rptoptions.h"
#include "report/core/rptres.h"
#include "report/core/rptutils.h"
#include "report/designer/rptcodeeditor.h"
#include "report/designer/rptcodetemplates.h"
#include "report/designer/rptdatatree.h"
#include "report/designer/rptdesignrulers.h"
#include "report/designer/rptevaluate.h"
#include "report/designer/rptscriptdebug.h"
#include "script/sc_iinterpreter.h"

namespace {

// The code toolbar: the language label and box, then the buttons, side by side from the left
// in their order (the plain tool bar places only its buttons and would put them under the box).
class TrptCodeToolBar : public TToolBar {
  ORV_CLASS(TrptCodeToolBar, TToolBar)
public:
  using TToolBar::TToolBar;
  // The base class lays out first and this pass then overrides its horizontal places, so the order
  // of the calls matters. Controls are taken in their order in the bar, and a hidden one leaves no
  // gap. With Rect.left at 0, a label 60 wide and a box 120 wide, the label goes to 4, the box to
  // 68 and the first button to 192.
  void AlignControls(TControl* AControl, RECT& Rect) override {
    TToolBar::AlignControls(AControl, Rect);
    int x = Rect.left + 4;
    for (int i = 0; i < ControlCount(); ++i) {
      TControl* c = Controls(i);
      if (!c->Visible()) continue;
      if (dynamic_cast<TToolButton*>(c)) {
        // A button keeps the top the base class gave it; only its left changes.
        c->SetLeft(x);
      } else {
        // Label and box are centred on the button height plus 4: with buttons 22 high, a box 21
        // high sits (26 - 21) / 2 = 2 below the top.
        c->SetBounds(x, Rect.top + (ButtonHeight() + 4 - c->Height()) / 2, c->Width(), c->Height());
        x += 4;
      }
      x += c->Width();
    }
  }
};

}  // namespace

ORV_CLASS_IMPL(TrptCodeToolBar, TToolBar)

void TrptDesignerForm::CreateCodeToolbar() {
  CodeTB = new TrptCodeToolBar(this);
  CodeTB->SetName("CodeTB");
  CodeTB->SetParent(CodePanel);
  CodeTB->SetAlign(alTop);
  CodeTB->SetFlat(true);
  CodeTB->SetImages(MainImages);
  CodeTB->SetHeight(27);
  LangL = new TLabel(this);
  LangL->SetName("LangL");
  LangL->SetParent(CodeTB);
  // Only the width and height given to the label and the box last; AlignControls works out their
  // left and top anew.
  LangL->SetBounds(4, 6, 60, 14);
  LangCB = new TComboBox(this);
  LangCB->SetName("LangCB");
  LangCB->SetParent(CodeTB);
  LangCB->SetBounds(66, 2, 120, 21);
  LangCB->SetStyle(csDropDownList);
  std::vector<std::string> langs;
  scGetScriptLanguageList(langs);
  for (const std::string& l : langs) LangCB->Items()->Add(l);
  // A language missing from the list gives index -1, so the box then shows no choice.
  if (Report) LangCB->SetItemIndex(LangCB->Items()->IndexOf(Report->ScriptLanguage));
  LangCB->OnClick = [this](TObject*) { LangCBClick(); };
  // The bar places its controls from the left in this order.
  auto button = [this](const char* Name, int Image) {
    auto* b = new TToolButton(this);
    b->SetName(Name);
    b->SetParent(CodeTB);
    b->SetImageIndex(Image);
    return b;
  };
  OpenScriptB = button("OpenScriptB", 1);
  OpenScriptB->OnClick = [this](TObject*) { OpenScriptBClick(); };
  SaveScriptB = button("SaveScriptB", 2);
  SaveScriptB->OnClick = [this](TObject*) { SaveScriptBClick(); };
  button("CodeSep1", -1)->SetStyle(tbsSeparator);
  RunScriptB = button("RunScriptB", 90);
  // Run and step share one handler, which tells them apart by the sender, so the sender has to be
  // passed on.
  RunScriptB->OnClick = [this](TObject* S) { RunScriptBClick(S); };
  StepScriptB = button("StepScriptB", 91);
  StepScriptB->OnClick = [this](TObject* S) { RunScriptBClick(S); };
  StopScriptB = button("StopScriptB", 93);
  StopScriptB->OnClick = [this](TObject*) { StopScriptBClick(); };
  EvaluateB = button("EvaluateB", 92);
  EvaluateB->OnClick = [this](TObject*) { EvaluateBClick(); };
  OpenScriptDialog = new TOpenDialog(this);
  rptLocalizeFileDialog(OpenScriptDialog);
  OpenScriptDialog->SetName("OpenScriptDialog");
  SaveScriptDialog = new TSaveDialog(this);
  rptLocalizeFileDialog(SaveScriptDialog);
  SaveScriptDialog->SetName("SaveScriptDialog");
  // SaveScriptBClick writes without asking, so the question about replacing a file has to come
  // from the dialog.
  SaveScriptDialog->Options() += ofOverwritePrompt;
}

namespace {

// The script dialogs' filter index and default extension for a script language.
void ScriptFileKind(const std::string& Language, int& FilterIndex, std::string& DefaultExt) {
  static const struct {
    const char* Language;
    const char* Ext;
  } kinds[] = {{"PascalScript", "pas"}, {"C++Script", "cpp"}, {"JScript", "js"}, {"BasicScript", "vb"}};
  // Filter indexes count from 1, the table from 0: "JScript" is found at i = 2 and gives filter 3
  // with extension "js". A language not in the table gets filter 5 and no default extension.
  for (int i = 0; i < 4; ++i)
    if (SameText(Language, kinds[i].Language)) {
      FilterIndex = i + 1;
      DefaultExt = kinds[i].Ext;
      return;
    }
  FilterIndex = 5;
  DefaultExt.clear();
}

// A debugger over the window's state and code editor, for one command.
TrptScriptDebugger DebuggerOf(TrptDesignerForm* F) {
  // Each command builds its own debugger and drops it on return, so hooks set on one are not
  // present on the next, and whatever must outlast a command has to live in the window.
  return TrptScriptDebugger(F->Report, F->CodeWindow, F, F->ScriptRunning, F->ScriptFirstTime, F->ScriptWaiting);
}

}  // namespace

// Reads the language from the report, so it has to run after Report->ScriptLanguage is set. The
// editor and the dialogs may still be null here and are then skipped.
void TrptDesignerForm::UpdateScriptLanguage() {
  if (!Report) return;
  if (CodeWindow) CodeWindow->SetHighlightLanguage(Report->ScriptLanguage);
  int index;
  std::string ext;
  ScriptFileKind(Report->ScriptLanguage, index, ext);
  for (TOpenDialog* d : {OpenScriptDialog, static_cast<TOpenDialog*>(SaveScriptDialog)}) {
    if (!d) continue;
    d->SetFilterIndex(index);
    d->SetDefaultExt(ext);
  }
}

// The box already shows the new choice when this runs, but the report keeps its old language until
// the user agrees to lose the script. Any other answer sets the box back from the report.
void TrptDesignerForm::LangCBClick() {
  if (!Report || !LangCB) return;
  const int chosen = LangCB->ItemIndex();
  if (chosen < 0) return;
  const std::string language = LangCB->Items()->Get(chosen);
  if (rptShowConfirm(rptGet("dsClearScript"), MB_YESNO) == IDYES) {
    Report->ScriptLanguage = language;
    // This changes the editor's lines; the report's own script text follows when a preview, a save
    // or the close query copies them over.
    rptEmptyScript(CodeWindow->Lines(), language);
    UpdateScriptLanguage();
    SetModified(true);
    if (CodeWindow->CanFocus()) CodeWindow->SetFocus();
  } else {
    LangCB->SetItemIndex(LangCB->Items()->IndexOf(Report->ScriptLanguage));
  }
}

void TrptDesignerForm::OpenScriptBClick() {
  if (!OpenScriptDialog || !OpenScriptDialog->Execute()) return;
  // Read whole before the editor changes, so an unreadable file leaves the script as it was.
  TStringList text;
  text.LoadFromFile(OpenScriptDialog->FileName());
  CodeWindow->SetLines(&text);
  SetModified(true);
}

void TrptDesignerForm::SaveScriptBClick() {
  if (!SaveScriptDialog || !SaveScriptDialog->Execute()) return;
  // Writes the editor's lines as they stand. The report's modified state stays as it was, since a
  // script file is not the report file.
  CodeWindow->Lines()->SaveToFile(SaveScriptDialog->FileName());
}

void TrptDesignerForm::PreviewCmdExecute() {
  if (!CheckOp(drDontPreviewReport) || !Report) return;
  const int tab = Tab ? Tab->TabIndex() : 0;
  // The scroll place of the open page is kept as "horizontal:vertical", for example "0:350",
  // before the preview rebuilds the tabs.
  if (Page && ScrollBox && tab >= 1 && tab <= 254)
    TabPositions[static_cast<size_t>(tab)] =
        IntToStr(ScrollBox->HorzPosition()) + ":" + IntToStr(ScrollBox->VertPosition());
  // The editor may be ahead of the report, so its text is handed over before compiling; otherwise
  // the preview would run an older script.
  Report->SetScriptText(CodeWindow->Lines());
  TrptScriptDebugger dbg = DebuggerOf(this);
  // A script that does not compile ends the command here, before BeginReload, so the page tabs
  // need no rebuilding.
  if (!dbg.CompileScript([this] { SetPage(nullptr); })) return;
  const int index = CurrentPageIndex();
  BeginReload();
  dbg.RunModalPreview();
  // Index -1 means that no page was open but the code tab. The tabs are rebuilt on page 0 first,
  // and clearing the page then returns to the code.
  if (index == -1) {
    RebuildPageTabs(0);
    SetPage(nullptr);
  } else {
    RebuildPageTabs(index);
  }
}

void TrptDesignerForm::RunScriptBClick(TObject* Sender) {
  TrptScriptDebugger dbg = DebuggerOf(this);
  dbg.LineHook = [this](TscScript* Script, const std::string& UnitName, const std::string& SourcePos) {
    OnRunLine(Script, UnitName, SourcePos);
  };
  // A run that needs the preview goes through the normal command, with its permission check and
  // its copy of the script.
  dbg.PreviewRun = [this] { PreviewCmdExecute(); };
  dbg.RunScript(Sender == StepScriptB);
}

void TrptDesignerForm::StopScriptBClick() {
  TrptScriptDebugger dbg = DebuggerOf(this);
  dbg.Stop();
}

void TrptDesignerForm::EvaluateBClick() {
  if (!Report) return;
  std::unique_ptr<TrptEvaluateForm> form(new TrptEvaluateForm(this, Report->Script()));
  const std::string selected = CodeWindow->SelText();
  // Without a selection the form keeps the expression it starts with.
  if (!selected.empty()) form->ExpressionE->SetText(selected);
  form->ShowModal();
}

void TrptDesignerForm::OnRunLine(TObject* Sender, const std::string& UnitName, const std::string& SourcePos) {
  TrptScriptDebugger dbg = DebuggerOf(this);
  // A sender that is not a script arrives at RunLine as null.
  dbg.RunLine(dynamic_cast<TscScript*>(Sender), UnitName, SourcePos);
}

void TrptDesignerForm::CodeWindowDragOver(TObject*, TObject* Source, int, int, TDragState, bool& Accept) {
  // Only the trees of the data tree window, and only when their selection gives a text.
  Accept = DataTree && DataTree->IsTree(Source) && !DataTree->GetFieldName().empty();
}

void TrptDesignerForm::CodeWindowDragDrop(TObject*, TObject* Source, int, int) {
  // The drop repeats the tests of the drag instead of relying on the earlier answer.
  if (!DataTree || !DataTree->IsTree(Source)) return;
  const std::string text = DataTree->GetFieldName();
  if (text.empty()) return;
  CodeWindow->SetSelText(text);
  if (CodeWindow->CanFocus()) CodeWindow->SetFocus();
}

// Returns true when the key was used up here. F9 and F8 work with any modifiers, and F7 steps
// unless Ctrl alone is held, which evaluates instead.
bool TrptDesignerForm::HandleScriptKey(WORD Key, TShiftState Shift) {
  const bool none = Shift == TShiftState{}, ctrlOnly = Shift == TShiftState{ssCtrl};
  switch (Key) {
    case VK_F9:
      RunScriptBClick(RunScriptB);
      return true;
    case VK_F7:
      if (ctrlOnly) {
        EvaluateBClick();
        return true;
      }
      RunScriptBClick(StepScriptB);
      return true;
    case VK_F8:
      RunScriptBClick(StepScriptB);
      return true;
    case VK_F4:
    case VK_F5:
      // With a modifier these keys are left to others, so Alt+F4 is not taken for a run.
      if (!none) return false;
      // The target line is set before the run starts, which then begins as a step.
      CodeWindow->SetRunToLine(CodeWindow->CaretPos().y);
      RunScriptBClick(StepScriptB);
      return true;
    case VK_F2:
      if (!ctrlOnly) return false;
      StopScriptBClick();
      return true;
    default:
      return false;
  }
}
