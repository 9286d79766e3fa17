/*
 * Loads the stored connections into a list when the dialog shows and writes the list back when it
 * hides with an OK result. One strip of edits, Panel, lies over the selected row: selecting a row
 * copies its texts into the edits, and deselecting it copies them back. The list is therefore
 * behind the edits until the selection moves, so code that reads the rows or moves to another one
 * must clear the selection first, as OK and New do.
 */
#include "report/designer/rptconneditor.h"

#include <memory>

#include "platform/rtl/inifiles.h"
#include "platform/rtl/strings.h"
#include "platform/vcl/comctrls_list.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"
#include "report/core/rptclass.h"
#include "report/core/rptres.h"
#include "report/designer/rptdesigntexts.h"
#include "report/designer/rptdialogutil.h"

ORV_CLASS_IMPL(TrptConnEditorForm, TForm)

namespace {
const char* const kSection = "Connections";
}

// The function-local static is created on first use, so a program may assign the hook at any time,
// even while another unit's static objects are being initialised.
std::function<std::string(const std::string&)>& rptConnectionEditHook() {
  static std::function<std::string(const std::string&)> hook;
  return hook;
}

TrptConnEditorForm::TrptConnEditorForm(TComponent* AOwner) : TForm(AOwner) {
  rptInstallDesignerTexts();
  rptdlg::SetupDialog(this, rptGet("5800"), 552, 241);
  SetKeyPreview(false);  // Enter and Escape belong to the row's edits while they have the focus
  ConnLV = rptdlg::Place(new TListView(this), this, 8, 8, 456, 225);
  ConnLV->SetName("ConnLV");
  ConnLV->SetViewStyle(vsReport);
  ConnLV->SetRowSelect(true);
  ConnLV->SetReadOnly(true);
  ConnLV->SetHideSelection(false);
  TListColumn* c1 = ConnLV->AddColumn();
  c1->Caption = rptGet("cpName");
  c1->Width = 150;
  TListColumn* c2 = ConnLV->AddColumn();
  c2->Caption = rptGet("cpConnStr");
  c2->Width = 300;
  ConnLV->OnSelectItem = [this](TObject*, TListItem* Item, bool Selected) { RowSelected(Item, Selected); };

  // The list is the panel's parent, so the top of a row's DisplayRect serves unchanged as the
  // panel's top. The children fill the panel's width: 151 + 284 + 17 = 452.
  Panel = rptdlg::Place(new TPanel(this), ConnLV, 0, 0, 452, 19);
  Panel->SetName("Panel");
  Panel->SetBevelOuter(bvNone);
  Panel->SetCaption("");
  Panel->SetVisible(false);
  NameE = rptdlg::Place(new TEdit(this), Panel, 0, 0, 151, 19);
  NameE->SetName("NameE");
  ConnE = rptdlg::Place(new TEdit(this), Panel, 151, 0, 284, 19);
  ConnE->SetName("ConnE");
  ExpressionB = rptdlg::Place(new TButton(this), Panel, 435, 0, 17, 19);
  ExpressionB->SetName("ExpressionB");
  ExpressionB->SetCaption("...");
  ExpressionB->OnClick = [this](TObject*) { EditExpression(); };

  NewB = rptdlg::NewButton(this, this, 471, 8, 75, rptGet("5801"));
  NewB->SetName("NewB");
  NewB->OnClick = [this](TObject*) { NewConnection(); };
  DeleteB = rptdlg::NewButton(this, this, 471, 38, 75, rptGet("5802"));
  DeleteB->SetName("DeleteB");
  DeleteB->OnClick = [this](TObject*) { DeleteConnection(); };
  OKB = rptdlg::NewOkButton(this, 471, 178);
  OKB->SetName("OKB");
  // Leaving the row stores its edits before the window closes.
  OKB->OnClick = [this](TObject*) { ConnLV->ClearSelection(); };
  CancelB = rptdlg::NewCancelButton(this, 471, 208);
  CancelB->SetName("CancelB");
}

void TrptConnEditorForm::DoShow() {
  TForm::DoShow();
  NameE->SetHeight(19);
  ConnE->SetHeight(19);
  Panel->SetVisible(false);
  ConnLV->Items()->Clear();
  // Without a report the list stays empty, and DoHide leaves the store alone too.
  if (!Report) return;
  std::unique_ptr<TCustomIniFile> ini(Report->OpenSettingsStore());
  std::unique_ptr<TStringList> keys(new TStringList());
  ini->ReadSection(kSection, keys.get());
  for (int i = 0; i < keys->Count(); ++i) {
    TListItem* item = ConnLV->Items()->Add();
    item->SetCaption(keys->Strings(i));
    item->SubItems()->Add(ini->ReadString(kSection, keys->Strings(i), ""));
  }
}

void TrptConnEditorForm::RowSelected(TListItem* Item, bool Selected) {
  if (!Item) return;
  if (Selected) {
    const RECT r = Item->DisplayRect();
    Panel->SetTop(r.top);
    Panel->SetVisible(true);
    NameE->SetText(Item->Caption());
    ConnE->SetText(Item->SubItems()->Count() > 0 ? Item->SubItems()->Strings(0) : std::string());
  } else {
    Panel->SetVisible(false);
    Item->SetCaption(NameE->Text());
    if (Item->SubItems()->Count() == 0) Item->SubItems()->Add(ConnE->Text());
    else Item->SubItems()->SetStrings(0, ConnE->Text());
  }
}

void TrptConnEditorForm::NewConnection() {
  // Stores the old row's edits before selecting the new row overwrites them. The new row's texts
  // are set before SetSelected because RowSelected copies them into the edits.
  ConnLV->ClearSelection();
  TListItem* item = ConnLV->Items()->Add();
  item->SetCaption("New name");
  item->SubItems()->Add("");
  item->SetSelected(true);
  item->SetFocused(true);
  if (NameE->CanFocus()) NameE->SetFocus();
}

void TrptConnEditorForm::DeleteConnection() {
  TListItem* item = ConnLV->Selected();
  if (!item) return;
  Panel->SetVisible(false);
  item->Delete();
}

void TrptConnEditorForm::EditExpression() {
  // The result goes only into the edit; it reaches the row when the row is deselected.
  if (rptConnectionEditHook()) ConnE->SetText(rptConnectionEditHook()(ConnE->Text()));
}

void TrptConnEditorForm::DoHide() {
  if (ModalResult() == mrOk && Report) {
    std::unique_ptr<TCustomIniFile> ini(Report->OpenSettingsStore());
    // Erasing first drops the keys of deleted and renamed connections: after renaming A to B,
    // writing alone would leave A beside B.
    ini->EraseSection(kSection);
    for (int i = 0; i < ConnLV->Items()->Count(); ++i) {
      TListItem* item = ConnLV->Items()->Item(i);
      ini->WriteString(kSection, item->Caption(),
                       item->SubItems()->Count() > 0 ? item->SubItems()->Strings(0) : std::string());
    }
    ini->UpdateFile();
  }
  TForm::DoHide();
}

void rptShowConnections(TrptReport* Report) {
  // The form has no owner, so the unique_ptr alone frees it, after ShowModal has returned and
  // DoHide has done its saving.
  std::unique_ptr<TrptConnEditorForm> f(new TrptConnEditorForm(nullptr));
  f->Report = Report;
  f->ShowModal();
}
