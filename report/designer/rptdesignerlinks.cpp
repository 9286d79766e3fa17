// The joints between the designer window, the object inspector, the property and component
// editors and the editing dialogs: the dialogs behind the editors' hooks, the dialog services the
// window fills, the inspector the window docks and feeds, and the window's dialog commands.
#include "report/designer/rptdesignerlinks.h"

#include <memory>
#include <string>

#include "platform/rtl/inifiles.h"
#include "platform/rtl/strings.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptres.h"
#include "report/core/rptstyles.h"
#include "report/core/rptview.h"
#include "report/designer/rptdatatree.h"
#include "report/designer/rptdesigner.h"
#include "report/designer/rptdesigntexts.h"
#include "report/designer/rptdesignworkspace.h"
#include "report/designer/rptdialogservices.h"
#include "report/designer/rpteditorlook.h"
#include "report/designer/rpteditorreport.h"
#include "report/designer/rpteditortext.h"
#include "report/designer/rpteditorvars.h"
#include "report/designer/rptinspector.h"

namespace {

// A dialog form owned by the designer window (or by nobody without one), freed when done.
template <class F>
std::unique_ptr<F> NewEditorDialog(TrptCustomDesigner* Designer) {
  // The dialog is both owned by Designer and held by the unique_ptr. The pointer deletes it when
  // the calling hook returns, and a VCL component being destroyed takes itself off its owner's
  // list, so the window does not delete it a second time.
  return std::unique_ptr<F>(new F(Designer));
}

// The data tree a dialog hosts: a data tree form of the window's report, owned by the dialog.
class TLinkedDataTree : public TrptDataTreeLink {
public:
  // The tree form's double-click is passed on through a test made at click time, so the dialog may
  // set this link's OnDblClick after the link is built, or leave it empty.
  TLinkedDataTree(TComponent* Owner, TrptReport* Report) : FTree(new TrptDataTreeForm(Owner, Report)) {
    FTree->OnDblClick = [this](TObject*) {
      if (OnDblClick) OnDblClick();
    };
  }
  // This dereferences FTree, so the link has to be destroyed while the tree form still exists,
  // that is, before the owning dialog deletes its components.
  ~TLinkedDataTree() override {
    // The form belongs to the dialog and goes with it; it must not call back into this link.
    FTree->OnDblClick = nullptr;
  }
  TWinControl* Tabs() override { return FTree->Tabs; }
  void SetHintHeights(int HintPanel, int FunctionLabel) override {
    FTree->HintPanel->SetHeight(HintPanel);
    FTree->FunctionNameL->SetHeight(FunctionLabel);
  }
  void UpdateItems() override { FTree->UpdateItems(); }
  std::string GetFieldName() override { return FTree->GetFieldName(); }
  bool IsTree(TObject* Source) override { return FTree->IsTree(Source); }

private:
  // Not deleted here: the Owner given to the constructor frees the form.
  TrptDataTreeForm* FTree;
};


// What a window found in force when it started, put back when it closes (a window opened from
// another one leaves the outer window's services in place).
struct TSavedEditorLinks {
  TrptEditorDialogHooks Hooks;
  TrptDialogServices Services;
};

}  // namespace

void rptInstallEditorDialogs() {
  TrptEditorDialogHooks& h = rptEditorDialogs();
  // EditMemo stands for the whole set. Once it is filled, nothing below runs, so an outer window's
  // hooks stay as they are when a nested window connects.
  if (h.EditMemo) return;
  h.EditMemo = [](TrptCustomDesigner* D, TrptComponent* Obj, TStrings* Lines) {
    auto f = NewEditorDialog<TrptMemoEditorForm>(D);
    // The cast gives null when Obj is null or is not a custom memo view; the text is still edited,
    // since it comes from Lines.
    f->MemoView = dynamic_cast<TrptCustomMemoView*>(Obj);
    f->Memo->Lines()->Assign(Lines);
    // The caller's Lines are written only after OK, so every other way of closing the dialog
    // leaves them as they were. The strings, frame, picture, format and system-text hooks follow
    // the same pattern.
    if (f->ShowModal() != mrOk) return false;
    Lines->Assign(f->Memo->Lines());
    return true;
  };
  h.EditStrings = [](TrptCustomDesigner* D, TStrings* Lines) {
    auto f = NewEditorDialog<TrptStringsEditorForm>(D);
    f->Memo->Lines()->Assign(Lines);
    if (f->ShowModal() != mrOk) return false;
    Lines->Assign(f->Memo->Lines());
    return true;
  };
  h.EditFrame = [](TrptCustomDesigner* D, TrptFrame* Frame) {
    auto f = NewEditorDialog<TrptFrameEditorForm>(D);
    f->Frame()->Assign(Frame);
    if (f->ShowModal() != mrOk) return false;
    Frame->Assign(f->Frame());
    return true;
  };
  h.EditPicture = [](TrptCustomDesigner* D, TPicture* Picture) {
    auto f = NewEditorDialog<TrptPictureEditorForm>(D);
    f->Image->Picture()->Assign(Picture);
    if (f->ShowModal() != mrOk) return false;
    Picture->Assign(f->Image->Picture());
    return true;
  };
  h.EditFormat = [](TrptCustomDesigner* D, TrptFormat* Format) {
    auto f = NewEditorDialog<TrptFormatEditorForm>(D);
    f->Format()->Assign(Format);
    if (f->ShowModal() != mrOk) return false;
    Format->Assign(f->Format());
    return true;
  };
  h.EditSysMemo = [](TrptCustomDesigner* D, TrptComponent* Obj, std::string& Text) {
    auto f = NewEditorDialog<TrptSysMemoEditorForm>(D);
    f->Text = Text;
    // Obj may be null; the dialog then keeps whatever Report and Page it was constructed with.
    if (Obj) {
      f->Report = Obj->GetReport();
      f->Page = Obj->GetPage();
    }
    if (f->ShowModal() != mrOk) return false;
    Text = f->Text;
    return true;
  };
  // The dialog gets the page itself, so there is nothing to copy back, and a false answer undoes
  // nothing here. The data band and group hooks work alike.
  h.EditPage = [](TrptCustomDesigner* D, TrptReportPage* Page) {
    auto f = NewEditorDialog<TrptPageEditorForm>(D);
    f->Page = Page;
    return f->ShowModal() == mrOk;
  };
  h.EditDataBand = [](TrptCustomDesigner* D, TrptDataBand* Band) {
    auto f = NewEditorDialog<TrptDataBandEditorForm>(D);
    f->DataBand = Band;
    return f->ShowModal() == mrOk;
  };
  h.EditGroup = [](TrptCustomDesigner* D, TrptGroupHeader* Band) {
    auto f = NewEditorDialog<TrptGroupEditorForm>(D);
    f->GroupHeader = Band;
    return f->ShowModal() == mrOk;
  };
}

// ---- The designer window's side ----

void TrptDesignerForm::ConnectEditors() {
  rptRegisterDesignerEditors();
  TrptDialogServices& s = rptDialogServices();
  auto saved = std::make_shared<TSavedEditorLinks>();
  saved->Hooks = rptEditorDialogs();
  saved->Services = s;
  // DisconnectEditors casts this back with a static_cast, so nothing but a TSavedEditorLinks may
  // be stored in it.
  FSavedEditorLinks = saved;
  rptInstallEditorDialogs();
  // The services capture the window and read its members at each call, so later changes of units
  // or font are seen at once. They must be replaced before the window is destroyed.
  s.Units = [this] { return FUnits; };
  s.UseObjectFont = [this] { return UseObjectFont; };
  s.MemoFontName = [this] { return MemoFontName; };
  s.MemoFontSize = [this] { return MemoFontSize; };
  s.CreateDataTree = [this](TComponent* Owner) -> std::unique_ptr<TrptDataTreeLink> {
    return std::make_unique<TLinkedDataTree>(Owner, Report);
  };
  // These three ask the global designer component instead of the window, and answer false or an
  // empty string when there is none.
  s.Standalone = [] { return rptDesignerComp && rptDesignerComp->Standalone; };
  s.OpenDir = [] { return rptDesignerComp ? rptDesignerComp->OpenDir : std::string(); };
  s.SaveDir = [] { return rptDesignerComp ? rptDesignerComp->SaveDir : std::string(); };
}

// Expr is both input and result; it changes only when the dialog closes with OK.
bool TrptDesignerForm::EditExpression(std::string& Expr) {
  std::unique_ptr<TrptExprEditorForm> f(new TrptExprEditorForm(this));
  f->ExprMemo->SetText(Expr);
  if (f->ShowModal() != mrOk) return false;
  Expr = f->ExprMemo->Text();
  return true;
}

TrptObjectInspector* TrptDesignerForm::CreateObjectInspector() {
  auto* oi = new TrptObjectInspector(this);
  // The default dock layout is built from this name, so the docked zone refers to the inspector by
  // it.
  oi->SetName("rptObjectInspector");
  oi->SetCaption(rptTextById(2000));
  oi->SetBounds(0, 0, 159, 300);
  // Both handlers use the Inspector member and not the local oi, so the caller has to store the
  // returned pointer there before they can name the right sender.
  oi->OnModify = [this](TObject*) {
    ModifiedBy = Inspector;
    SetModified(true);
  };
  oi->OnSelect = [this](TObject*) { OnSelectionChanged(Inspector); };
  // The splitters follow the designer's settings, which the designer hook restores and saves;
  // until a split is stored the names of the rows set it.
  return oi;
}

void TrptDesignerForm::UpdateInspector() {
  // DisconnectEditors leaves the inspector locked, so an update arriving while the window closes
  // stops here.
  if (!Inspector || Inspector->Locked()) return;
  Inspector->SetObjectsList(Objects);
  Inspector->SetObjects(&SelectedObjects);
}

void TrptDesignerForm::DisconnectEditors() {
  if (Inspector) {
    // The lock comes first, then the selection is dropped, so the inspector no longer holds
    // objects that may go away with the report.
    Inspector->Lock();
    Inspector->SetObjects(nullptr);
  }
  // Each window puts back what it found, so nested windows have to disconnect in the reverse order
  // of connecting. With nothing saved, only the services are reset and the hooks stay untouched.
  if (auto* saved = static_cast<TSavedEditorLinks*>(FSavedEditorLinks.get())) {
    rptEditorDialogs() = saved->Hooks;
    rptDialogServices() = saved->Services;
  } else {
    rptResetDialogServices();
  }
  FSavedEditorLinks.reset();
}

// ---- The window's dialog commands ----

void TrptDesignerForm::PageSettingsCmdExecute() {
  auto* page = dynamic_cast<TrptReportPage*>(Page);
  // The cast leaves page null for a page that is not a report page, such as a dialog page, so the
  // command does nothing there, nor on a subreport's page or where the restriction forbids it.
  if (!page || page->IsSubReport() || !CheckOp(drDontChangePageOptions)) return;
  std::unique_ptr<TrptPageEditorForm> f(new TrptPageEditorForm(this));
  f->Page = page;
  if (f->ShowModal() != mrOk) return;
  SetModified(true);
  // The dialog has edited the page directly, so the workspace must be brought in line with its new
  // dimensions.
  ApplyPageDimensions();
}

void TrptDesignerForm::VariablesCmdExecute() {
  if (!Report || !CheckOp(drDontEditVariables)) return;
  std::unique_ptr<TrptVarEditorForm> f(new TrptVarEditorForm(this, Report));
  if (f->ShowModal() != mrOk) return;
  SetModified(true);
  // The data tree is refreshed only after OK, as is the case after the report data dialog.
  RefreshDataTree();
}

void TrptDesignerForm::ReportDataMIClick() {
  if (!Report || !CheckOp(drDontEditReportData)) return;
  std::unique_ptr<TrptReportDataForm> f(new TrptReportDataForm(this));
  f->Report = Report;
  if (f->ShowModal() != mrOk) return;
  SetModified(true);
  RefreshDataTree();
}

void TrptDesignerForm::ReportStylesMIClick() {
  if (!Report || !CheckOp(drDontChangeReportOptions)) return;
  std::unique_ptr<TrptStyleEditorForm> f(new TrptStyleEditorForm(this));
  f->Report = Report;
  if (f->ShowModal() != mrOk) return;
  // The edited styles are applied before the style box is refilled and the report is marked as
  // modified; a cancelled dialog skips all three.
  Report->Styles()->Apply();
  FillStyleBox();
  SetModified(true);
}

void TrptDesignerForm::ReportSettingsMIClick() {
  if (!Report || !CheckOp(drDontChangeReportOptions)) return;
  std::unique_ptr<TrptReportEditorForm> f(new TrptReportEditorForm(this));
  f->Report = Report;
  if (f->ShowModal() == mrOk) SetModified(true);
}

void TrptDesignerForm::TabOrderMIClick() {
  if (!Page) return;
  std::unique_ptr<TrptTabOrderEditorForm> f(new TrptTabOrderEditorForm(this));
  const bool ok = f->ShowModal() == mrOk;
  // The result is kept in ok so that the dialog can be destroyed before ReloadObjects runs. The
  // reload happens after a cancel too, while the modified mark is set only after OK.
  f.reset();
  if (ok) SetModified(true);
  ReloadObjects();
}
