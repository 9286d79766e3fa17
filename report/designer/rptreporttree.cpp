/*
 * Fills a tree view by walking the report depth first and records each component and its node at
 * the same position in two lists. NodeOf searches those lists to get from the designer's selection
 * to a node, and TreeChange goes the other way through the node's data pointer. Both UpdateItems
 * and UpdateSelection raise FUpdating while they touch the tree, so that their own changes do not
 * come back as a choice made by the user.
 */
#include "report/designer/rptreporttree.h"

#include <algorithm>
#include <string>

#include "platform/rtl/sysutils.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptres.h"
#include "report/core/rptservices.h"
#include "report/designer/rptdesigntexts.h"

ORV_CLASS_IMPL(TrptReportTreeForm, TForm)

namespace {

// The report library's 16 x 16 button images, or none while the program carries no strip.
TImageList* ReportTreeImages() {
  try {
    return rptGlobalResources()->ButtonImageList();
  } catch (const EResNotFound&) {
    return nullptr;
  }
}

int ReportTreeImage(TrptComponent* C) {
  if (dynamic_cast<TrptReport*>(C)) return 76;
  if (dynamic_cast<TrptReportPage*>(C)) return 77;
  if (dynamic_cast<TrptDialogPage*>(C)) return 78;
  if (dynamic_cast<TrptBand*>(C)) return 79;
  return 75;
}

}  // namespace

TrptReportTreeForm::TrptReportTreeForm(TComponent* AOwner) : TForm(AOwner) {
  rptInstallDesignerTexts();
  Designer = dynamic_cast<TrptCustomDesigner*>(AOwner);
  if (Designer) Report = Designer->Report;
  SetBorderStyle(bsSizeToolWin);
  SetFormStyle(fsStayOnTop);
  SetDragKind(dkDock);
  SetDragMode(dmAutomatic);
  SetClientWidth(179);
  SetClientHeight(319);
  Font()->SetName("MS Sans Serif");
  Font()->SetSize(8);
  SetCaption(rptGet("2200"));

  Tree = new TTreeView(this);
  Tree->SetParent(this);
  Tree->SetAlign(alClient);
  Tree->SetReadOnly(true);
  Tree->SetHideSelection(false);
  Tree->SetShowRoot(false);
  Tree->SetIndent(19);
  Tree->SetImages(ReportTreeImages());
  Tree->OnChange = [this](TObject*, TTreeNode* Node) { TreeChange(Node); };
}

TrptReportTreeForm::~TrptReportTreeForm() {
  // The tree goes after this window's own part: no selection event on the way out.
  FUpdating = true;
  Tree->OnChange = nullptr;
}

void TrptReportTreeForm::DoShow() {
  TForm::DoShow();
  UpdateItems();
}

// Recursion adds the parent before its children, so a child always has a node to hang from.
// FComponents and FNodes must grow together, because NodeOf uses an index found in one to read the
// other.
void TrptReportTreeForm::AddComponent(TTreeNode* Parent, TrptComponent* C) {
  std::string caption = dynamic_cast<TrptReport*>(C) ? std::string("Report") : C->Name();
  TTreeNode* node = Tree->Items()->AddChildObject(Parent, caption, C);
  int image = ReportTreeImage(C);
  node->SetImageIndex(image);
  node->SetSelectedIndex(image);
  FComponents.push_back(C);
  FNodes.push_back(node);
  for (TrptComponent* child : C->Objects) AddComponent(node, child);
}

void TrptReportTreeForm::UpdateItems() {
  FUpdating = true;
  Tree->Items()->BeginUpdate();
  Tree->Items()->Clear();
  // Both lists are emptied with the tree, since the nodes they point to are gone after Clear.
  FComponents.clear();
  FNodes.clear();
  if (Report) AddComponent(nullptr, Report);
  Tree->FullExpand();
  Tree->Items()->EndUpdate();
  FUpdating = false;
  UpdateSelection();
}

// Compares addresses only and never reads through C, so a component that is not in the tree simply
// gives null.
TTreeNode* TrptReportTreeForm::NodeOf(TrptComponent* C) const {
  auto it = std::find(FComponents.begin(), FComponents.end(), C);
  return it == FComponents.end() ? nullptr : FNodes[static_cast<size_t>(it - FComponents.begin())];
}

void TrptReportTreeForm::UpdateSelection() {
  if (!Designer || Designer->SelectedObjects.empty()) return;
  TTreeNode* node = NodeOf(Designer->SelectedObjects.front());
  if (!node) return;
  FUpdating = true;
  Tree->SetSelected(node);
  Tree->SetTopItem(node);
  FUpdating = false;
}

void TrptReportTreeForm::SetColor(TColor Value) {
  Tree->SetColor(Value);
  UpdateItems();
}

void TrptReportTreeForm::TreeChange(TTreeNode* Node) {
  if (FUpdating || !Node || !Designer) return;
  auto* c = static_cast<TrptComponent*>(Node->Data());
  // The node's pointer is used only if the last rebuild recorded it. The designer's selection is
  // replaced before the event runs, so a handler already sees the new one.
  auto it = std::find(FComponents.begin(), FComponents.end(), c);
  if (it == FComponents.end()) return;
  Designer->SelectedObjects.assign({c});
  if (OnSelectionChanged) OnSelectionChanged(this);
}
