// The designer's data tree: a dockable tool window listing what an expression of the report can
// refer to, on three pages: the report's datasets with their fields, the variables (report
// variables by category, the script's global variables, the system variables), and the
// catalogue of script functions with their descriptions. An entry dragged onto a page or into
// the code, or double-clicked, is inserted as the text GetFieldName gives.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

class TrptReport;
class TscXMLDocument;
class TscXMLItem;

// The captions of the dataset nodes the user collapsed, each followed by ","; kept for the whole
// run of the program, so a collapsed dataset stays collapsed when the designer opens again.
extern std::string rptCollapsedDataSets;

// Image indexes of the report library's button images used by the trees.
enum : int { dtiDataSet = 53, dtiField = 54, dtiGroup = 66, dtiVariable = 80 };

class TrptDataTreeForm : public TForm {
  ORV_CLASS(TrptDataTreeForm, TForm)
public:
  // AOwner is the designer window; its report is taken now (AReport, when given, instead).
  explicit TrptDataTreeForm(TComponent* AOwner, TrptReport* AReport = nullptr);
  ~TrptDataTreeForm() override;

  // Refills the data and variables trees, and the functions tree on the first call only.
  void UpdateItems();
  // The text to insert for the selection of the active page; empty when nothing insertable.
  std::string GetFieldName();
  // True while the data page is active.
  bool IsDataField() const;
  // Background of the three trees.
  void SetColor(TColor Value);
  // The tree of the active page.
  TTreeView* ActiveTree() const;
  // Whether Source is one of the three trees of this window.
  bool IsTree(TObject* Source) const;
  // The captions of the dataset nodes that are collapsed now, each followed by ",".
  std::string CollapsedState() const;

  TPageControl* Tabs = nullptr;
  TTabSheet* DataTS = nullptr;
  TTabSheet* VariablesTS = nullptr;
  TTabSheet* FunctionsTS = nullptr;
  TTreeView* DataTree = nullptr;
  TPanel* CBPanel = nullptr;
  TCheckBox* InsFieldCB = nullptr;
  TCheckBox* InsCaptionCB = nullptr;
  TTreeView* VariablesTree = nullptr;
  TTreeView* FunctionsTree = nullptr;
  TSplitter* Splitter1 = nullptr;
  TPanel* HintPanel = nullptr;
  TLabel* FunctionNameL = nullptr;
  TLabel* FunctionDescL = nullptr;

  TrptReport* Report = nullptr;
  // Runs on a double click of any tree, with the tree as the sender.
  std::function<void(TObject* Sender)> OnDblClick;

protected:
  void Resize() override;
  void DoShow() override;

private:
  void FillDataTree();
  void FillVariablesTree();
  void FillFunctionsTree();
  void AddFunctions(TTreeNode* Parent, TscXMLItem* Item);
  void FunctionsChange(TTreeNode* Node);
  TTreeView* MakeTree(TWinControl* Parent);

  std::unique_ptr<TscXMLDocument> FCatalog;
  bool FFirstTime = true;
  bool FUpdatingFunctions = false;
};
