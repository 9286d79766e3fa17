/*
 * Lists the registered report wizards in a modal dialog and runs the one picked. DoShow fills the
 * list from the wizard registry, OK or a double-click closes the form with mrOk, and RunChosen
 * then turns the selected row back into a registry entry. It finds that entry by row number alone,
 * so the registry's order must not change in between.
 */
#include "report/designer/rptnewitem.h"

#include <memory>

#include "platform/rtl/strings.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/comctrls_list.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/stdctrls.h"
#include "report/core/rptregistry.h"
#include "report/core/rptres.h"
#include "report/core/rptservices.h"
#include "report/designer/rptdesigntexts.h"
#include "report/designer/rptwizard.h"
#include "report/output/rptuitexts.h"

ORV_CLASS_IMPL(TrptNewItemForm, TForm)

namespace {

// The caption a registered wizard class gives (a scratch instance is asked).
std::string WizardCaption(TClass C) {
  // A missing class or factory gives an empty caption. DoShow adds a row for it even so, which
  // keeps row and registry numbers equal.
  if (!C || !C->Factory) return std::string();
  std::unique_ptr<TObject> o(C->Factory(nullptr));
  auto* w = dynamic_cast<TrptCustomWizard*>(o.get());
  return w ? w->GetCaption() : std::string();
}

}  // namespace

TrptNewItemForm::TrptNewItemForm(TComponent* AOwner) : TForm(AOwner) {
  // The texts go in before the first rptGet and rptTextById calls below, which read the captions
  // from them.
  rptInstallDesignerTexts();
  rptInstallPreviewTexts();
  rptInstallWizards();
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(285);
  SetClientHeight(334);
  Font()->SetName("Tahoma");
  Font()->SetSize(8);
  SetKeyPreview(true);
  SetCaption(rptGet("5300"));

  Pages = new TPageControl(this);
  Pages->SetParent(this);
  Pages->SetBounds(8, 8, 269, 284);
  ItemsTab = new TTabSheet(this);
  ItemsTab->SetName("ItemsTab");
  ItemsTab->SetPageControl(Pages);
  ItemsTab->SetCaption(rptGet("5301"));
  TemplatesTab = new TTabSheet(this);
  TemplatesTab->SetName("TemplatesTab");
  TemplatesTab->SetPageControl(Pages);
  TemplatesTab->SetCaption(rptGet("5302"));
  TemplatesTab->SetTabVisible(false);
  Pages->SetActivePage(ItemsTab);

  ItemsLB = new TListBox(this);
  ItemsLB->SetName("ItemsLB");
  ItemsLB->SetParent(ItemsTab);
  ItemsLB->SetAlign(alClient);
  ItemsLB->SetStyle(lbOwnerDrawFixed);
  ItemsLB->SetItemHeight(30);
  ItemsLB->OnDrawItem = [this](TWinControl*, int Index, RECT R, TOwnerDrawState State) {
    TCanvas* C = ItemsLB->Canvas();
    const bool sel = State.Contains(odSelected);
    C->Brush()->SetColor(sel ? clHighlight : clWindow);
    C->Font()->SetColor(sel ? clHighlightText : clWindowText);
    C->FillRect(R);
    // DoShow stored the address of the registry entry as the row's object. The entry is reached
    // through void* in both places, so this cast must name the same type that was stored.
    auto* item = static_cast<TrptWizardItem*>(static_cast<void*>(ItemsLB->Items()->Objects(Index)));
    if (item && item->ButtonBitmap) {
      TBitmap* b = item->ButtonBitmap;
      b->SetTransparent(true);
      C->Draw(R.left + 8, R.top + 3, b);
    }
    // A clear brush keeps TextOut from painting a box behind the caption; the solid style is put
    // back for the next FillRect.
    C->Brush()->SetStyle(bsClear);
    C->TextOut(R.left + 32, R.top + 8, ItemsLB->Items()->Strings(Index));
    C->Brush()->SetStyle(bsSolid);
  };
  ItemsLB->OnDblClick = [this](TObject*) {
    if (ItemsLB->ItemIndex() >= 0) SetModalResult(mrOk);
  };

  TemplatesLV = new TListView(this);
  TemplatesLV->SetName("TemplatesLV");
  TemplatesLV->SetParent(TemplatesTab);
  TemplatesLV->SetAlign(alClient);

  OkB = new TButton(this);
  OkB->SetName("OkB");
  OkB->SetParent(this);
  OkB->SetBounds(121, 302, 75, 25);
  OkB->SetCaption(rptTextById(1));
  OkB->SetDefault(true);
  OkB->SetModalResult(mrOk);
  CancelB = new TButton(this);
  CancelB->SetName("CancelB");
  CancelB->SetParent(this);
  CancelB->SetBounds(202, 302, 75, 25);
  CancelB->SetCaption(rptTextById(2));
  CancelB->SetCancel(true);
  CancelB->SetModalResult(mrCancel);
}

// Refills the list at each showing, in registry order and without sorting: row 2 is registry item
// 2, as RunChosen expects.
void TrptNewItemForm::DoShow() {
  TForm::DoShow();
  ItemsLB->Items()->Clear();
  TrptWizardCollection& reg = rptWizardRegistry();
  for (int i = 0; i < reg.Count(); ++i)
    ItemsLB->Items()->AddObject(WizardCaption(reg.GetItems(i).ClassRef),
                                static_cast<TObject*>(static_cast<void*>(&reg.GetItems(i))));
}

bool TrptNewItemForm::RunChosen() {
  if (ModalResult() != mrOk || Pages->ActivePage() != ItemsTab) return false;
  const int i = ItemsLB->ItemIndex();
  TrptWizardCollection& reg = rptWizardRegistry();
  if (i < 0 || i >= reg.Count()) return false;
  TClass c = reg.GetItems(i).ClassRef;
  // Null when the owner is no designer. The wizard still runs then, with null Designer and Report,
  // and nothing is marked modified.
  auto* designer = dynamic_cast<TrptCustomDesigner*>(Owner());
  if (!c || !c->Factory) return false;
  std::unique_ptr<TrptCustomWizard> w(dynamic_cast<TrptCustomWizard*>(c->Factory(Owner())));
  if (!w) return false;
  w->Designer = designer;
  w->Report = designer ? designer->Report : nullptr;
  if (!w->Run()) return false;
  if (designer) designer->SetModified(true);
  return true;
}

void rptShowNewItems(TrptCustomDesigner* Designer) {
  std::unique_ptr<TrptNewItemForm> f(new TrptNewItemForm(Designer));
  // The modal result is not tested here because RunChosen returns at once unless it is mrOk.
  f->ShowModal();
  f->RunChosen();
}
