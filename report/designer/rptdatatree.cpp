/*
 * Fills three trees with datasets, variables and script functions, and turns the selected node
 * into text for an expression. UpdateItems drives the filling; the constructor builds only the
 * empty controls. Nodes carry what the later steps need: the image index tells a node's kind, and
 * the data pointer leads to a dataset, a catalogue item or a marker, none of them owned by the
 * node. FCatalog must therefore stay unchanged as long as function nodes point into it. The
 * collapsed datasets pass from one window to the next through a global string.
 */
#include "report/designer/rptdatatree.h"

#include <algorithm>

#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptres.h"
#include "report/core/rptservices.h"
#include "report/core/rptvariables.h"
#include "report/designer/rptdesigntexts.h"
#include "script/sc_iinterpreter.h"
#include "script/sc_itools.h"
#include "script/sc_xml.h"

ORV_CLASS_IMPL(TrptDataTreeForm, TForm)

std::string rptCollapsedDataSets;

namespace {

// The data of a variables-tree node that stands for a global variable of the report script.
char gScriptVariableMark;

// The image index also serves as the node's kind, which GetFieldName tests, so changing an image
// here changes what can be inserted. The selected index is the same so that selecting a node keeps
// its picture.
void SetNodeImage(TTreeNode* N, int Image) {
  N->SetImageIndex(Image);
  N->SetSelectedIndex(Image);
  N->SetStateIndex(Image);
}

// The report library's 16 x 16 button images, or none while the program carries no strip.
TImageList* DataTreeImages() {
  // A missing strip is not an error: the trees get a null image list, while the nodes keep their
  // indexes for GetFieldName to test.
  try {
    return rptGlobalResources()->ButtonImageList();
  } catch (const EResNotFound&) {
    return nullptr;
  }
}

bool SameTextAscii(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(A[i])) != std::tolower(static_cast<unsigned char>(B[i]))) return false;
  return true;
}

// A declaration without its leading keyword: the text after the first blank.
std::string AfterFirstBlank(const std::string& S) {
  // "function Copy(S: String)" becomes "Copy(S: String)"; text without a blank is returned whole.
  size_t p = S.find(' ');
  return p == std::string::npos ? S : S.substr(p + 1);
}

}  // namespace

TrptDataTreeForm::TrptDataTreeForm(TComponent* AOwner, TrptReport* AReport) : TForm(AOwner) {
  rptInstallDesignerTexts();
  // With neither a given report nor a designer as owner, Report stays null; the fills then leave
  // out the report's entries but still add the system variables and the global script's functions.
  Report = AReport;
  if (!Report)
    if (auto* d = dynamic_cast<TrptCustomDesigner*>(AOwner)) Report = d->Report;
  FCatalog = std::make_unique<TscXMLDocument>();
  SetBorderStyle(bsSizeToolWin);
  SetFormStyle(fsStayOnTop);
  SetDragKind(dkDock);
  SetDragMode(dmAutomatic);
  SetKeyPreview(true);
  SetClientWidth(190);
  SetClientHeight(341);
  Font()->SetName("Tahoma");
  Font()->SetSize(8);
  SetCaption(rptGet("2100"));

  Tabs = new TPageControl(this);
  Tabs->SetParent(this);
  auto sheet = [this](const char* Key) {
    auto* s = new TTabSheet(this);
    s->SetPageControl(Tabs);
    s->SetCaption(rptGet(Key));
    return s;
  };
  DataTS = sheet("2101");
  VariablesTS = sheet("2102");
  FunctionsTS = sheet("2103");

  CBPanel = new TPanel(this);
  CBPanel->SetParent(DataTS);
  CBPanel->SetAlign(alBottom);
  CBPanel->SetHeight(40);
  CBPanel->SetBevelOuter(bvNone);
  CBPanel->SetVisible(false);
  InsFieldCB = new TCheckBox(this);
  InsFieldCB->SetParent(CBPanel);
  InsFieldCB->SetBounds(4, 2, 170, 17);
  InsFieldCB->SetCaption(rptGet("2104"));
  InsFieldCB->SetChecked(true);
  InsCaptionCB = new TCheckBox(this);
  InsCaptionCB->SetParent(CBPanel);
  InsCaptionCB->SetBounds(4, 20, 170, 17);
  InsCaptionCB->SetCaption(rptGet("2105"));
  DataTree = MakeTree(DataTS);

  VariablesTree = MakeTree(VariablesTS);

  HintPanel = new TPanel(this);
  HintPanel->SetParent(FunctionsTS);
  HintPanel->SetAlign(alBottom);
  HintPanel->SetHeight(90);
  HintPanel->SetBevelOuter(bvNone);
  FunctionNameL = new TLabel(this);
  FunctionNameL->SetParent(HintPanel);
  FunctionNameL->SetAlign(alTop);
  FunctionNameL->SetAutoSize(false);
  FunctionNameL->SetHeight(30);
  FunctionNameL->SetWordWrap(true);
  FunctionNameL->SetTransparent(false);
  FunctionNameL->SetColor(clInfoBk);
  FunctionNameL->Font()->SetStyle(TFontStyles{fsBold});
  FunctionDescL = new TLabel(this);
  FunctionDescL->SetParent(HintPanel);
  FunctionDescL->SetAlign(alClient);
  FunctionDescL->SetAutoSize(false);
  FunctionDescL->SetWordWrap(true);
  FunctionDescL->SetTransparent(false);
  FunctionDescL->SetColor(clWhite);
  Splitter1 = new TSplitter(this);
  Splitter1->SetParent(FunctionsTS);
  Splitter1->SetAlign(alBottom);
  Splitter1->SetHeight(3);
  FunctionsTree = MakeTree(FunctionsTS);
  FunctionsTree->OnChange = [this](TObject*, TTreeNode* Node) { FunctionsChange(Node); };

  Tabs->SetActivePage(DataTS);
  Resize();
}

// CollapsedState needs the tree's nodes, so it is read first. After this body the members go,
// FCatalog among them, and only then does the base class free the trees, so an OnChange raised
// that late would reach freed catalogue items.
TrptDataTreeForm::~TrptDataTreeForm() {
  rptCollapsedDataSets = CollapsedState();
  // The trees go after this window's own part: their handlers must not call into it.
  for (TTreeView* t : {DataTree, VariablesTree, FunctionsTree}) {
    t->OnChange = nullptr;
    t->OnDblClick = nullptr;
    t->OnCustomDrawItem = nullptr;
  }
}

TTreeView* TrptDataTreeForm::MakeTree(TWinControl* Parent) {
  auto* t = new TTreeView(this);
  t->SetParent(Parent);
  t->SetAlign(alClient);
  t->SetReadOnly(true);
  t->SetShowRoot(false);
  t->SetIndent(19);
  t->SetDragMode(dmAutomatic);
  t->SetImages(DataTreeImages());
  // Nodes with children are drawn bold.
  t->OnCustomDrawItem = [t](TObject*, TTreeNode* Node, TCustomDrawState, bool& DefaultDraw) {
    // The style starts from what the canvas font has now, so leaves must clear bold explicitly or
    // they could inherit it from a parent node drawn before.
    TFontStyles s = t->Canvas()->Font()->Style();
    if (Node->HasChildren())
      s += fsBold;
    else
      s -= fsBold;
    t->Canvas()->Font()->SetStyle(s);
    DefaultDraw = true;
  };
  t->OnDblClick = [this](TObject* Sender) {
    if (OnDblClick) OnDblClick(Sender);
  };
  return t;
}

// Can run before the constructor has made Tabs, hence the null check. A client area of 190 by 341
// gives the control the bounds -4, 0, 198, 345, which hides 4 pixels at the left, right and
// bottom.
void TrptDataTreeForm::Resize() {
  TForm::Resize();
  // The page control's borders lie outside the client area.
  if (Tabs) Tabs->SetBounds(-4, 0, ClientWidth() + 8, ClientHeight() + 4);
}

void TrptDataTreeForm::DoShow() {
  TForm::DoShow();
  DataTree->FullExpand();
  VariablesTree->FullExpand();
  FunctionsTree->FullExpand();
  if (TTreeNode* top = FunctionsTree->Items()->GetFirstNode()) FunctionsTree->SetTopItem(top);
}

// Looks only at the dataset nodes directly under the root. With Orders and Items closed and
// Customers open it gives "Orders,Items,".
std::string TrptDataTreeForm::CollapsedState() const {
  std::string s;
  TTreeNode* root = DataTree->Items()->GetFirstNode();
  if (!root) return s;
  for (int i = 0; i < root->Count(); ++i)
    if (!root->Item(i)->Expanded()) s += root->Item(i)->Text() + ",";
  return s;
}

void TrptDataTreeForm::FillDataTree() {
  // Must be taken before Clear removes the nodes. The first fill has no nodes to ask, so it uses
  // the text left by an earlier window.
  std::string collapsed = FFirstTime ? rptCollapsedDataSets : CollapsedState();
  TTreeNodes* items = DataTree->Items();
  items->BeginUpdate();
  items->Clear();
  TStringList sets;
  if (Report) Report->ListDataSets(&sets, false);
  TTreeNode* root = items->AddChild(nullptr, rptGet(sets.Count() > 0 ? "dtData" : "dtNoData"));
  SetNodeImage(root, dtiDataSet);
  for (int i = 0; i < sets.Count(); ++i) {
    auto* ds = static_cast<TrptDataSet*>(sets.Objects(i));
    // Dataset and field nodes both hold the dataset pointer, from which GetFieldName reads the
    // current user name. The tree does not own it, so refill the tree before a listed dataset is
    // freed.
    TTreeNode* dn = items->AddChildObject(root, Report->DataSetUserName(ds), ds);
    SetNodeImage(dn, dtiDataSet);
    TStringList fields;
    ds->GetFieldList(&fields);
    for (int f = 0; f < fields.Count(); ++f) SetNodeImage(items->AddChildObject(dn, fields.Strings(f), ds), dtiField);
  }
  root->SetExpanded(true);
  // A dataset whose caption is not in the saved text is opened, so new datasets start expanded.
  // With "Orders," saved, Orders stays closed and Customers opens.
  for (int i = 0; i < root->Count(); ++i) {
    TTreeNode* dn = root->Item(i);
    if (collapsed.find(dn->Text() + ",") == std::string::npos) dn->SetExpanded(true);
  }
  items->EndUpdate();
}

void TrptDataTreeForm::FillVariablesTree() {
  TTreeNodes* items = VariablesTree->Items();
  items->BeginUpdate();
  items->Clear();
  TTreeNode* root = items->AddChild(nullptr, rptGet("dtVar"));
  SetNodeImage(root, dtiGroup);
  if (Report) {
    TStringList cats, vars;
    Report->Variables()->ListCategories(&cats);
    auto addVars = [&](TTreeNode* Parent) {
      for (int v = 0; v < vars.Count(); ++v) SetNodeImage(items->AddChild(Parent, vars.Strings(v)), dtiVariable);
    };
    if (cats.Count() == 0) {
      Report->Variables()->ListCategoryVariables("", &vars);
      addVars(root);
    }
    for (int c = 0; c < cats.Count(); ++c) {
      TTreeNode* cn = items->AddChild(root, cats.Strings(c));
      SetNodeImage(cn, dtiGroup);
      Report->Variables()->ListCategoryVariables(cats.Strings(c), &vars);
      addVars(cn);
    }
    // The global variables of the report's script.
    if (TscScript* script = Report->Script()) {
      // This catalogue is gone at the end of the block, so the nodes get the marker's address
      // instead of an item. GetFieldName knows script variables by it and leaves out the angle
      // brackets.
      TscXMLDocument doc;
      scBuildFunctionCatalog(script, doc.Root(), false);
      TscXMLItem* globals = doc.Root()->FindItem("Variables");
      for (int i = 0; i < globals->Count(); ++i) {
        std::string t = globals->Items(i)->Prop("text");
        size_t colon = t.find(':');
        // "Total: Extended" yields "Total"; an entry without a colon is used whole, and a blank
        // name is skipped.
        std::string name = Trim(colon == std::string::npos ? t : t.substr(0, colon));
        if (name.empty()) continue;
        SetNodeImage(items->AddChildObject(root, name, &gScriptVariableMark), dtiVariable);
      }
    }
  }
  TTreeNode* sys = items->AddChild(root, rptGet("dtSysVar"));
  SetNodeImage(sys, dtiGroup);
  for (const char* v : {"Date", "Time", "Page", "Page#", "TotalPages", "TotalPages#", "Line", "Line#"})
    SetNodeImage(items->AddChild(sys, v), dtiVariable);
  VariablesTree->FullExpand();
  VariablesTree->SetTopItem(root);
  items->EndUpdate();
}

// An item with children becomes a group whose text is a resource key; a leaf shows its declaration
// and keeps its catalogue item. The caption "hidden" drops an entry, and for a group its whole
// subtree.
void TrptDataTreeForm::AddFunctions(TTreeNode* Parent, TscXMLItem* Item) {
  TTreeNodes* items = FunctionsTree->Items();
  for (int i = 0; i < Item->Count(); ++i) {
    TscXMLItem* it = Item->Items(i);
    std::string text = it->Prop("text");
    if (it->Count() > 0) {
      std::string caption = rptGet(text);
      if (SameTextAscii(caption, "hidden")) continue;
      TTreeNode* n = items->AddChild(Parent, caption);
      SetNodeImage(n, dtiGroup);
      AddFunctions(n, it);
    } else {
      std::string caption = AfterFirstBlank(text);
      if (SameTextAscii(caption, "hidden")) continue;
      SetNodeImage(items->AddChildObject(Parent, caption, it), dtiVariable);
    }
  }
}

void TrptDataTreeForm::FillFunctionsTree() {
  // Set before the catalogue is cleared, because the old nodes still point at its items; until the
  // tree is refilled, a change event must not read them.
  FUpdatingFunctions = true;
  TscXMLItem* root = FCatalog->Root();
  root->Clear();
  if (TscScript* g = scGlobalScript()) scBuildFunctionCatalog(g, root, true);
  if (Report && Report->Script()) scBuildFunctionCatalog(Report->Script(), root, true);
  TTreeNodes* items = FunctionsTree->Items();
  items->BeginUpdate();
  items->Clear();
  TTreeNode* top = items->AddChild(nullptr, rptGet("dtFunc"));
  SetNodeImage(top, dtiGroup);
  AddFunctions(top, root->FindItem("Functions"));
  FunctionsTree->FullExpand();
  FunctionsTree->SetTopItem(top);
  items->EndUpdate();
  FUpdatingFunctions = false;
}

void TrptDataTreeForm::UpdateItems() {
  FillDataTree();
  FillVariablesTree();
  if (FFirstTime) FillFunctionsTree();
  // Cleared last because FillDataTree and the test above both read it.
  FFirstTime = false;
}

void TrptDataTreeForm::FunctionsChange(TTreeNode* Node) {
  if (FUpdatingFunctions) return;
  if (!Node || Node->HasChildren() || !Node->Data()) {
    FunctionNameL->SetCaption("");
    FunctionDescL->SetCaption("");
    return;
  }
  auto* item = static_cast<TscXMLItem*>(Node->Data());
  FunctionNameL->SetCaption(item->Prop("text"));
  FunctionDescL->SetCaption(rptGet(item->Prop("description")));
}

TTreeView* TrptDataTreeForm::ActiveTree() const {
  TTabSheet* p = Tabs->ActivePage();
  if (p == VariablesTS) return VariablesTree;
  if (p == FunctionsTS) return FunctionsTree;
  return DataTree;
}

bool TrptDataTreeForm::IsTree(TObject* Source) const {
  return Source && (Source == DataTree || Source == VariablesTree || Source == FunctionsTree);
}

bool TrptDataTreeForm::IsDataField() const { return Tabs->ActivePage() == DataTS; }

std::string TrptDataTreeForm::GetFieldName() {
  TTreeView* tree = ActiveTree();
  TTreeNode* n = tree->Selected();
  // Nodes with children give nothing; the image tests below also refuse childless datasets and
  // groups.
  if (!n || n->HasChildren()) return {};
  if (tree == DataTree) {
    if (n->ImageIndex() != dtiField || !n->Data() || !Report) return {};
    auto* ds = static_cast<TrptDataSet*>(n->Data());
    // Field Total of dataset Orders gives <Orders."Total">.
    return "<" + Report->DataSetUserName(ds) + ".\"" + n->Text() + "\">";
  }
  if (tree == VariablesTree) {
    if (n->ImageIndex() != dtiVariable) return {};
    if (n->Data() == &gScriptVariableMark) return n->Text();
    return "<" + n->Text() + ">";
  }
  if (n->ImageIndex() != dtiVariable || !n->Data()) return {};
  const std::string& d = n->Text();
  size_t paren = d.find('(');
  // Counts parameters: one for the opening parenthesis and one more per comma or semicolon.
  // "Copy(S: String; From, Count: Integer): String" counts 3 and gives "Copy(,,)"; "Now():
  // TDateTime" counts 1 and gives "Now()".
  int count = paren == std::string::npos ? 0 : 1;
  for (char ch : d)
    if (ch == ',' || ch == ';') ++count;
  if (count > 0 && paren != std::string::npos) return d.substr(0, paren + 1) + std::string(count - 1, ',') + ")";
  // Without a parenthesis only the result type is cut off: "Pi: Extended" gives "Pi".
  size_t colon = d.find(':');
  return Trim(colon == std::string::npos ? d : d.substr(0, colon));
}

void TrptDataTreeForm::SetColor(TColor Value) {
  DataTree->SetColor(Value);
  VariablesTree->SetColor(Value);
  FunctionsTree->SetColor(Value);
}
