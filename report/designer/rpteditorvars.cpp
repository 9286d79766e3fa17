/*
 * Lets the user edit a set of named variables as a tree plus a memo for the selected variable's
 * value. The nodes hold no link to their entries: what a node is follows from its place in the
 * tree and FHasCategories, and its entry is looked up by name. A memo edit reaches the dictionary
 * when the selection is about to change or when SelectRoot is called, so code that reads the whole
 * dictionary calls SelectRoot first. In the dictionary a category's name starts with a blank and a
 * variable's does not, while the nodes show both without it.
 */
#include "report/designer/rpteditorvars.h"

#include <utility>

#include "platform/rtl/inifiles.h"
#include "platform/rtl/strings.h"
#include "platform/vcl/dialogs.h"
#include "platform/win/winuser.h"
#include "report/core/rptclass.h"
#include "report/core/rptres.h"
#include "report/core/rptservices.h"
#include "report/core/rptvariables.h"
#include "report/designer/rptdesigntexts.h"
#include "report/designer/rptdialogservices.h"
#include "report/designer/rptdialogutil.h"
#include "report/designer/rpteditortext.h"
#include "report/output/rptdock.h"

ORV_CLASS_IMPL(TrptVarEditorForm, TForm)

namespace {
constexpr int kCategoryImage = 66, kVariableImage = 80;

// The selected image is set as well, so that the icon stays the same when the node is selected.
void VarEditorSetNodeImage(TTreeNode* N, int Image) {
  N->SetImageIndex(Image);
  N->SetSelectedIndex(Image);

}

// Null and empty values show as an empty memo, so AsString is not asked to convert them.
std::string VariantText(const Variant& V) {
  if (V.IsNull() || V.IsEmpty()) return "";
  return V.AsString();
}
}  // namespace

TrptVarEditorForm::TrptVarEditorForm(TComponent* AOwner, TrptReport* AReport)
    : TForm(AOwner), Report(AReport), FVariables(new TrptVariables) {
  using namespace rptdlg;
  rptInstallDesignerTexts();
  SetupDialog(this, rptTextById(2900), 700, 420);
  SetBorderStyle(bsSizeable);
  // Without a report argument the owner is tried. If it is not a designer, Report stays null, the
  // dictionary starts empty, and DoShow and DoHide skip their report steps.
  if (!Report)
    if (auto* d = dynamic_cast<TrptCustomDesigner*>(AOwner)) Report = d->Report;
  if (Report) FVariables->Assign(Report->Variables());

  ToolBar = NewToolBar(this);
  CategoryB = NewToolButton(this, ToolBar, rptTextById(2901), rptTextById(2901));
  VariableB = NewToolButton(this, ToolBar, rptTextById(2902), rptTextById(2902));
  EditB = NewToolButton(this, ToolBar, rptTextById(2903), rptTextById(2903));
  DeleteB = NewToolButton(this, ToolBar, rptTextById(2904), rptTextById(2904));
  ListB = NewToolButton(this, ToolBar, rptTextById(2905), rptTextById(2905));
  LoadB = NewToolButton(this, ToolBar, rptTextById(2906), rptTextById(2906));
  SaveB = NewToolButton(this, ToolBar, rptTextById(2907), rptTextById(2907));
  OkB = NewToolButton(this, ToolBar, rptTextById(1), rptTextById(1));
  CancelB = NewToolButton(this, ToolBar, rptTextById(2), rptTextById(2));

  auto& s = rptDialogServices();
  // The data tree comes from a service that may not be installed, so FDataTree can stay null and
  // each use of it is tested or set up only when it exists.
  if (s.CreateDataTree) FDataTree = s.CreateDataTree(AOwner);
  if (FDataTree) {
    TWinControl* tabs = FDataTree->Tabs();
    tabs->SetParent(this);
    tabs->SetAlign(alRight);
    tabs->SetWidth(400);
    FDataTree->SetHintHeights(60, 17);
    FDataTree->UpdateItems();
    FDataTree->OnDblClick = [this] { InsertFromTree(); };
  }
  Splitter2 = new TSplitter(this);
  Splitter2->SetParent(this);
  Splitter2->SetAlign(alRight);
  // Without a data tree there is nothing to size, so the splitter gets no width.
  Splitter2->SetWidth(FDataTree ? 3 : 0);
  MemoPanel = new TPanel(this);
  MemoPanel->SetParent(this);
  MemoPanel->SetAlign(alBottom);
  MemoPanel->SetHeight(76);
  MemoPanel->SetBevelOuter(bvNone);
  ExprL = NewLabel(this, MemoPanel, 0, 0, 200, rptTextById(2908));
  ExprL->SetAlign(alTop);
  ExprMemo = new TMemo(this);
  ExprMemo->SetParent(MemoPanel);
  ExprMemo->SetAlign(alClient);
  ExprMemo->SetScrollBars(ssVertical);
  Splitter1 = new TSplitter(this);
  Splitter1->SetParent(this);
  Splitter1->SetAlign(alBottom);
  Splitter1->SetHeight(3);
  Splitter1->SetCursor(crVSplit);
  VarTree = new TTreeView(this);
  VarTree->SetParent(this);
  VarTree->SetAlign(alClient);
  // Keeps the node visibly selected while the focus is in the memo, so the user sees whose value
  // is being typed.
  VarTree->SetHideSelection(false);

  if (FDataTree) {
    // Takes drags from the data tree alone, and just when its chosen item yields a name to insert.
    ExprMemo->OnDragOver = [this](TObject*, TObject* Source, int, int, TDragState, bool& Accept) {
      Accept = FDataTree->IsTree(Source) && !FDataTree->GetFieldName().empty();
    };
    ExprMemo->OnDragDrop = [this](TObject*, TObject*, int, int) { InsertFromTree(); };
  }
  // OnChanging comes while the old node is still selected, so StoreMemo writes the text to the
  // variable it belongs to. In OnChange it would go to the new one.
  VarTree->OnChanging = [this](TObject*, TTreeNode*, bool&) {
    if (!FUpdating) StoreMemo();
  };
  VarTree->OnChange = [this](TObject*, TTreeNode* N) {
    if (!FUpdating) ShowValue(N);
  };
  VarTree->OnEditing = [this](TObject*, TTreeNode* N, bool& Allow) { Allow = N != FRoot; };
  // S is the text the tree gives the node after this handler, so a refused rename must put the old
  // text back into it.
  VarTree->OnEdited = [this](TObject*, TTreeNode* N, std::string& S) {
    if (!RenameNode(N, S)) S = N->Text();
  };
  VarTree->OnKeyDown = [this](TObject*, WORD& Key, TShiftState Shift) {
    // While a label is being edited, Delete, Enter and the others belong to its edit box and must
    // not act on the tree.
    if (VarTree->IsEditing()) return;
    if (Key == VK_INSERT) {
      if (FRoot && FRoot->Count() > 0) AddVariable();
      else AddCategory();
      Key = 0;
    } else if (Key == VK_DELETE) {
      DeleteSelected();
      // Ctrl+Enter is left out because the form's own handler takes it as OK.
      Key = 0;
    } else if ((Key == VK_RETURN && !Shift.Contains(ssCtrl)) || Key == VK_F2) {
      if (VarTree->Selected() && VarTree->Selected() != FRoot) VarTree->Selected()->EditText();
      Key = 0;
    }
  };
  OnKeyDown = [this](TObject*, WORD& Key, TShiftState Shift) {
    if (Key == VK_RETURN && Shift.Contains(ssCtrl)) {
      Key = 0;
      SetModalResult(mrOk);
    } else if (Key == VK_ESCAPE && !VarTree->IsEditing()) {
      Key = 0;
      SetModalResult(mrCancel);
    }
  };
  CategoryB->OnClick = [this](TObject*) { AddCategory(); };
  VariableB->OnClick = [this](TObject*) { AddVariable(); };
  EditB->OnClick = [this](TObject*) {
    if (VarTree->Selected() && VarTree->Selected() != FRoot && !VarTree->IsEditing()) VarTree->Selected()->EditText();
  };
  DeleteB->OnClick = [this](TObject*) { DeleteSelected(); };
  ListB->OnClick = [this](TObject*) { EditList(); };
  LoadB->OnClick = [this](TObject*) {
    TOpenDialog d(this);
    rptLocalizeFileDialog(&d);
    d.SetFilter(rptTextById(2909));
    d.SetDefaultExt("fd3");
    if (d.Execute()) LoadFile(d.FileName());
  };
  SaveB->OnClick = [this](TObject*) {
    // Stores a pending memo edit before the dialog opens. SaveFile does the same for callers that
    // reach it directly.
    SelectRoot();
    TSaveDialog d(this);
    rptLocalizeFileDialog(&d);
    d.SetFilter(rptTextById(2910));
    d.SetDefaultExt("fd3");
    d.Options() += ofOverwritePrompt;
    if (d.Execute()) SaveFile(d.FileName());
  };
  OkB->OnClick = [this](TObject*) { SetModalResult(mrOk); };
  CancelB->OnClick = [this](TObject*) { SetModalResult(mrCancel); };
  BuildTree();
}

TrptVarEditorForm::~TrptVarEditorForm() = default;

std::string TrptVarEditorForm::FileFilter() { return rptTextById(2909); }

void TrptVarEditorForm::DoShow() {
  if (Report) {
    std::unique_ptr<TCustomIniFile> ini(Report->OpenSettingsStore());
    if (ini) {
      const std::string section = "Form.TrptVarEditorForm";
      ini->WriteBool(section, "Visible", true);
      rptReadFormPlacement(ini.get(), this);
      // The fallbacks 76 and 400 are the sizes the constructor sets, so a first run without stored
      // settings looks the same.
      MemoPanel->SetHeight(ini->ReadInteger(section, "Split1Pos", 76));
      if (FDataTree) FDataTree->Tabs()->SetWidth(ini->ReadInteger(section, "Split2Pos", 400));
    }
  }
  // Reads the dictionary again, so changes made through Variables() since the constructor ran are
  // shown.
  BuildTree();
  TForm::DoShow();
  if (VarTree->CanFocus()) VarTree->SetFocus();
}

// On OK SelectRoot must come before Assign, or the text still in the memo would be missing from
// the report. With another result the copy is simply dropped. The window's sizes are stored in
// both cases.
void TrptVarEditorForm::DoHide() {
  if (ModalResult() == mrOk) {
    SelectRoot();
    if (Report) Report->Variables()->Assign(FVariables.get());
  }
  if (Report) {
    std::unique_ptr<TCustomIniFile> ini(Report->OpenSettingsStore());
    if (ini) {
      const std::string section = "Form.TrptVarEditorForm";
      rptWriteFormPlacement(ini.get(), this);
      ini->WriteInteger(section, "Split1Pos", MemoPanel->Height());
      if (FDataTree) ini->WriteInteger(section, "Split2Pos", FDataTree->Tabs()->Width());
    }
  }
  TForm::DoHide();
}

// The root's caption depends on whether it has children, so this is called again after each
// addition or deletion.
void TrptVarEditorForm::SetRootText() {
  if (FRoot) FRoot->SetText(rptGet(FRoot->Count() > 0 ? "vaVar" : "vaNoVar"));
}

// Rebuilds the tree in one of two shapes: categories under the root with their variables below,
// or, without categories, the variables right under the root. Node pointers taken earlier, FRoot
// among them, are invalid afterwards.
void TrptVarEditorForm::BuildTree() {
  // Keeps the selection events from storing or showing values while nodes are cleared and added.
  // The memo ends empty and unmodified, so an edit not stored before this call is gone.
  FUpdating = true;
  TStringList categories;
  FVariables->ListCategories(&categories);
  FHasCategories = categories.Count() > 0;
  VarTree->Items()->Clear();
  FRoot = VarTree->Items()->Add(nullptr, "");
  VarEditorSetNodeImage(FRoot, kCategoryImage);
  TStringList vars;
  for (int i = 0; i < categories.Count(); ++i) {
    TTreeNode* c = VarTree->Items()->AddChild(FRoot, categories.Strings(i));
    VarEditorSetNodeImage(c, kCategoryImage);
    FVariables->ListCategoryVariables(categories.Strings(i), &vars);
    for (int j = 0; j < vars.Count(); ++j)
      VarEditorSetNodeImage(VarTree->Items()->AddChild(c, vars.Strings(j)), kVariableImage);
  }
  if (!FHasCategories) {
    FVariables->ListCategoryVariables("", &vars);
    for (int j = 0; j < vars.Count(); ++j)
      VarEditorSetNodeImage(VarTree->Items()->AddChild(FRoot, vars.Strings(j)), kVariableImage);
  }
  SetRootText();
  VarTree->FullExpand();
  FRoot->MakeVisible();
  ExprMemo->SetText("");
  ExprMemo->SetModified(false);
  FUpdating = false;
}

// The depth decides: with categories a child of the root is a category and its children are
// variables, without them a child of the root is itself a variable.
bool TrptVarEditorForm::IsCategoryNode(TTreeNode* N) const {
  return N && N->Parent() == FRoot && FHasCategories;
}

bool TrptVarEditorForm::IsVariableNode(TTreeNode* N) const {
  return N && N != FRoot && !IsCategoryNode(N);
}

// A category node "Sales" gives " Sales", a variable node "Total" gives "Total".
std::string TrptVarEditorForm::EntryName(TTreeNode* N) const {
  return IsCategoryNode(N) ? " " + N->Text() : N->Text();
}

// Does nothing unless the user changed the memo and a variable is selected. Clearing the modified
// mark keeps a second call, such as the one OnChanging makes after SelectRoot's, from storing the
// text again.
void TrptVarEditorForm::StoreMemo() {
  TTreeNode* n = VarTree->Selected();
  if (!ExprMemo->Modified() || !IsVariableNode(n)) return;
  FVariables->SetVariables(n->Text(), ExprMemo->Text());
  ExprMemo->SetModified(false);
}

void TrptVarEditorForm::ShowValue(TTreeNode* N) {
  if (IsVariableNode(N)) ExprMemo->SetText(VariantText(FVariables->GetVariables(N->Text())));
  else ExprMemo->SetText("");
  // Text set by code is not an edit, and without this StoreMemo would write it back.
  ExprMemo->SetModified(false);
}

void TrptVarEditorForm::SelectRoot() {
  StoreMemo();
  VarTree->SetSelected(FRoot);
}

void TrptVarEditorForm::AddCategory() {
  std::string name;
  for (int n = 1;; ++n) {
    // Takes the first free number. The leading blank makes the entry a category, and the node
    // below gets the name without it.
    name = " New Category" + IntToStr(n);
    if (FVariables->IndexOf(name) < 0) break;
  }
  FVariables->Add()->Name = name;
  if (!FHasCategories) {
    // The first category: the tree now shows categories (entries before it stay as they are).
    BuildTree();
  } else {
    VarEditorSetNodeImage(VarTree->Items()->AddChild(FRoot, name.substr(1)), kCategoryImage);
    SetRootText();
  }
  VarTree->FullExpand();
}

void TrptVarEditorForm::AddVariable() {
  // Under an empty root no variable is added. The Insert key adds a category in that case.
  if (!FRoot || FRoot->Count() == 0) return;
  TTreeNode* sel = VarTree->Selected();
  TTreeNode* target = nullptr;
  if (FHasCategories) {
    // A selected category takes the new variable, a selected variable passes it to its own
    // category, and with the root or nothing selected the last category gets it.
    if (IsCategoryNode(sel)) target = sel;
    else if (sel && sel != FRoot && IsCategoryNode(sel->Parent())) target = sel->Parent();
    else target = FRoot->Item(FRoot->Count() - 1);
  } else {
    target = FRoot;
  }
  std::string name;
  for (int n = 1;; ++n) {
    name = "New Variable" + IntToStr(n);
    if (FVariables->IndexOf(name) < 0) break;
  }
  if (target == FRoot) {
    // No categories: the entries before the first category take the new one at their end.
    TrptVariable* v = FVariables->Add();
    v->Name = name;
    v->Value = std::string();
  } else {
    FVariables->AddToCategory(target->Text(), name, std::string());
  }
  VarEditorSetNodeImage(VarTree->Items()->AddChild(target, name), kVariableImage);
  VarTree->FullExpand();
  SetRootText();
}

void TrptVarEditorForm::DeleteSelected() {
  TTreeNode* n = VarTree->Selected();
  if (!n || n == FRoot) return;
  // Deleting the node moves the selection, and without this flag OnChanging could write the memo
  // of the removed entry back. ShowValue is then called by hand, since OnChange was held off too.
  FUpdating = true;
  if (IsCategoryNode(n)) FVariables->RemoveCategory(n->Text());
  else FVariables->RemoveVariable(n->Text());
  VarTree->Items()->Delete(n);
  if (VarTree->Selected() == nullptr || VarTree->Selected() == n) VarTree->SetSelected(FRoot);
  ExprMemo->SetText("");
  ExprMemo->SetModified(false);
  FUpdating = false;
  ShowValue(VarTree->Selected());
  SetRootText();
}

bool TrptVarEditorForm::RenameNode(TTreeNode* Node, const std::string& NewText) {
  if (!Node || Node == FRoot || NewText == Node->Text() || FRoot->Count() == 0) return true;
  // The old name is read before SetText, because EntryName builds it from the node's text. The
  // entry is renamed in place and so keeps its value and its position, which decides its category.
  const std::string oldName = EntryName(Node);
  const std::string newName = IsCategoryNode(Node) ? " " + NewText : NewText;
  if (FVariables->IndexOf(newName) >= 0) {
    rptDialogError(rptGet("vaDupName"));
    return false;
  }
  const int i = FVariables->IndexOf(oldName);
  if (i >= 0) FVariables->Items(i)->Name = newName;
  Node->SetText(NewText);
  return true;
}

std::string TrptVarEditorForm::DictionaryLines() const {
  std::string out;
  for (int i = 0; i < FVariables->Count(); ++i) {
    const std::string& n = FVariables->Items(i)->Name;
    // The blank changes sides here: the entry " Sales" becomes the line "Sales", and "Total"
    // becomes " Total". ApplyLines turns it back.
    out += (!n.empty() && n[0] == ' ') ? n.substr(1) : " " + n;
    out += "\r\n";
  }
  return out;
}

void TrptVarEditorForm::ApplyLines(TStrings* Lines) {
  // The new dictionary is built beside the old one, because values are carried over from the old
  // one by name. A name it does not have gets an empty string, so a variable renamed in the lines
  // loses its expression.
  auto fresh = std::make_unique<TrptVariables>();
  for (int i = 0; i < Lines->Count(); ++i) {
    const std::string line = Lines->Strings(i);
    // Skips blank lines, which also makes sure that line[0] below exists.
    if (Trim(line).empty()) continue;
    const std::string name = line[0] == ' ' ? line.substr(1) : " " + line;
    // Of lines giving the same name the first one counts.
    if (fresh->IndexOf(name) >= 0) continue;
    TrptVariable* v = fresh->Add();
    v->Name = name;
    const int old = FVariables->IndexOf(name);
    v->Value = old >= 0 ? FVariables->Items(old)->Value : Variant(std::string());
  }
  // Replaces the object itself, so a pointer taken from Variables() before is no longer valid.
  FVariables = std::move(fresh);
  BuildTree();
  VarTree->SetSelected(FRoot);
}

void TrptVarEditorForm::EditList() {
  // ApplyLines takes the values from the dictionary, so a pending memo edit must be in it first.
  SelectRoot();
  std::unique_ptr<TrptStringsEditorForm> f(new TrptStringsEditorForm(Owner()));
  f->Memo->SetText(DictionaryLines());
  if (f->ShowModal() == mrOk) ApplyLines(f->Memo->Lines());
}

void TrptVarEditorForm::LoadFile(const std::string& FileName) {
  FVariables->LoadFromFile(FileName);
  BuildTree();
}

void TrptVarEditorForm::SaveFile(const std::string& FileName) {
  SelectRoot();
  FVariables->SaveToFile(FileName);
}

void TrptVarEditorForm::InsertFromTree() {
  if (!FDataTree) return;
  const std::string s = FDataTree->GetFieldName();
  if (s.empty()) return;
  ExprMemo->SetSelText(s);
  // Marks the inserted text as an edit, so that StoreMemo saves it when a variable is selected.
  ExprMemo->SetModified(true);
}
