// The designer's report tree: a dockable tool window listing the report's components (report,
// pages, bands, objects) as a tree whose selected node follows the designer's selection, and
// whose selection by the user becomes the designer's selection.
#pragma once

#include <functional>
#include <vector>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/forms.h"

class TrptComponent;
class TrptCustomDesigner;
class TrptReport;

class TrptReportTreeForm : public TForm {
  ORV_CLASS(TrptReportTreeForm, TForm)
public:
  // AOwner is the designer window; its report is taken now.
  explicit TrptReportTreeForm(TComponent* AOwner);
  ~TrptReportTreeForm() override;

  // Rebuilds the tree from the report, then selects the node of the designer's selection.
  void UpdateItems();
  // Selects (without raising a selection) the node of the designer's first selected object.
  void UpdateSelection();
  // Background of the tree; the tree is rebuilt.
  void SetColor(TColor Value);
  // The node that stands for a component, or null.
  TTreeNode* NodeOf(TrptComponent* C) const;

  TTreeView* Tree = nullptr;
  TrptCustomDesigner* Designer = nullptr;
  TrptReport* Report = nullptr;
  // Runs after the user selected a node, with this window as the source.
  std::function<void(TObject* Source)> OnSelectionChanged;

protected:
  void DoShow() override;

private:
  void AddComponent(TTreeNode* Parent, TrptComponent* C);
  void TreeChange(TTreeNode* Node);
  std::vector<TrptComponent*> FComponents;
  std::vector<TTreeNode*> FNodes;
  bool FUpdating = false;
};
