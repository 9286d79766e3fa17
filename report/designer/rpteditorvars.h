// The variables editor: the report's dictionary (named expressions grouped into categories) as
// a tree, the chosen variable's expression in a memo with the data tree beside it, renaming,
// adding and deleting entries, editing the whole dictionary as lines, dictionary files. It works
// on a private copy that reaches the report only on OK.
#pragma once

#include <memory>
#include <string>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

class TrptReport;
class TrptVariables;
class TrptDataTreeLink;

class TrptVarEditorForm : public TForm {
  ORV_CLASS(TrptVarEditorForm, TForm)
public:
  // Report: whose dictionary is edited (default: the designer window's report).
  explicit TrptVarEditorForm(TComponent* AOwner, TrptReport* AReport = nullptr);
  ~TrptVarEditorForm() override;

  TrptReport* Report = nullptr;
  TrptVariables* Variables() const { return FVariables.get(); }  // the private copy
  TrptDataTreeLink* DataTree() const { return FDataTree.get(); }

  TToolBar* ToolBar;
  TToolButton *CategoryB, *VariableB, *EditB, *DeleteB, *ListB, *LoadB, *SaveB, *OkB, *CancelB;
  TTreeView* VarTree;
  TSplitter *Splitter1, *Splitter2;
  TPanel* MemoPanel;
  TLabel* ExprL;
  TMemo* ExprMemo;

  TTreeNode* Root() const { return FRoot; }
  void BuildTree();
  void AddCategory();
  void AddVariable();
  void DeleteSelected();
  // The end of a rename of Node to NewText; false (the node keeps its text, the duplicate-name
  // message shown) when another entry has that name.
  bool RenameNode(TTreeNode* Node, const std::string& NewText);
  // The dictionary as lines (categories as their names, variables with one leading blank), and
  // a new dictionary from such lines.
  std::string DictionaryLines() const;
  void ApplyLines(TStrings* Lines);
  void EditList();
  void LoadFile(const std::string& FileName);
  void SaveFile(const std::string& FileName);
  // Selects the root, which stores a pending edit of the memo.
  void SelectRoot();
  static std::string FileFilter();

protected:
  void DoShow() override;
  void DoHide() override;

private:
  bool IsCategoryNode(TTreeNode* N) const;
  bool IsVariableNode(TTreeNode* N) const;
  std::string EntryName(TTreeNode* N) const;  // the dictionary name of a node
  void StoreMemo();
  void ShowValue(TTreeNode* N);
  void SetRootText();
  void InsertFromTree();
  std::unique_ptr<TrptVariables> FVariables;
  std::unique_ptr<TrptDataTreeLink> FDataTree;
  TTreeNode* FRoot = nullptr;
  bool FUpdating = false;
  bool FHasCategories = false;
};
