/*
 * Supplies the designer's component editors: for a report object they run its edit dialog and
 * build and carry out its context menu. rptRegisterComponentEditors pairs report classes with
 * makers that create an editor for a component, designer and menu. AddMenuItems shows the edited
 * component's properties as check marks, and RunMenuItem writes the clicked item's check mark
 * back; the tag is the only link between the two. View editors write to every modifiable selected
 * object of their type, band editors only to the edited one. Dialogs are mostly reached through
 * the hooks in rptEditorDialogs.
 */
#include "report/designer/rptcompeditors.h"

#include <vector>

#include "platform/rtl/strings.h"
#include "platform/rtl/typinfo.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/menus.h"
#include "report/core/rptbands.h"
#include "report/core/rptbarcodeview.h"
#include "report/core/rptclass.h"
#include "report/core/rptdmp.h"
#include "report/core/rptres.h"
#include "report/core/rptservices.h"
#include "report/core/rptview.h"
#include "report/designer/rptbarcodeeditor.h"
#include "report/designer/rptdesigneditors.h"

// The second name is the ancestor whose menu an editor can extend. The page footer editor descends
// straight from TrptComponentEditor, not from TrptBandEditor, so it has none of the common band
// items.
ORV_CLASS_IMPL(TrptViewEditor, TrptComponentEditor)
ORV_CLASS_IMPL(TrptCustomMemoEditor, TrptViewEditor)
ORV_CLASS_IMPL(TrptMemoEditor, TrptCustomMemoEditor)
ORV_CLASS_IMPL(TrptSysMemoEditor, TrptCustomMemoEditor)
ORV_CLASS_IMPL(TrptLineEditor, TrptViewEditor)
ORV_CLASS_IMPL(TrptPictureEditor, TrptViewEditor)
ORV_CLASS_IMPL(TrptBarcodeEditor, TrptViewEditor)
ORV_CLASS_IMPL(TrptBandEditor, TrptComponentEditor)
ORV_CLASS_IMPL(TrptDataBandEditor, TrptBandEditor)
ORV_CLASS_IMPL(TrptHeaderEditor, TrptBandEditor)
ORV_CLASS_IMPL(TrptPageHeaderEditor, TrptBandEditor)
ORV_CLASS_IMPL(TrptGroupHeaderEditor, TrptBandEditor)
ORV_CLASS_IMPL(TrptPageEditor, TrptComponentEditor)
ORV_CLASS_IMPL(TrptPageFooterEditor, TrptComponentEditor)
ORV_CLASS_IMPL(TrptDialogControlEditor, TrptComponentEditor)
ORV_CLASS_IMPL(TrptSubreportEditor, TrptComponentEditor)

void rptAddEditorMenuItem(TrptComponentEditor* Editor, const std::string& Caption, int Tag, bool Checked) {
  // An editor may be created without a menu; adding items then does nothing.
  if (!Editor->Menu) return;
  auto* m = new TMenuItem(Editor->Menu);
  // A lone dash is the VCL caption for a separator and must stay literal; other captions are keys
  // into the text table.
  m->SetCaption(Caption == "-" ? Caption : rptGet(Caption));
  m->SetTag(Tag);
  m->SetChecked(Checked);
  Editor->Menu->Items()->Add(m);
}

namespace {

// Accepts null, so callers can pass the result of a dynamic_cast directly and cover a wrong type
// and a locked object in one test.
bool Modifiable(TrptComponent* C) { return C && !C->Restrictions.Contains(rfDontModify); }

// The selected objects of class T that may be modified (the edited object alone without a
// designer).
template <class T>
std::vector<T*> Applicable(TrptComponentEditor* E) {
  std::vector<T*> r;
  std::vector<TrptComponent*> sel;
  if (E->Designer) sel = E->Designer->SelectedObjects;
  else sel = {E->Component};
  // Objects of other types are skipped, not treated as an error. With two memos and a line
  // selected, a memo command reaches the two memos, while a view command such as Visible reaches
  // all three.
  for (TrptComponent* c : sel)
    if (auto* t = dynamic_cast<T*>(c); t && Modifiable(c)) r.push_back(t);
  return r;
}

void Add(TrptComponentEditor* E, const char* Key, int Tag, bool Checked) { rptAddEditorMenuItem(E, Key, Tag, Checked); }

// Band menus are offered only for a single selection, because the band editors' RunMenuItem
// changes just the edited component.
bool SingleSelection(TrptComponentEditor* E) { return !E->Designer || E->Designer->SelectedObjects.size() <= 1; }

bool KindIn(int Kind, std::initializer_list<int> Kinds) {
  for (int k : Kinds)
    if (k == Kind) return true;
  return false;
}

}  // namespace

// ---- Views ----

bool TrptViewEditor::Edit() { return false; }
bool TrptViewEditor::HasEditDialog() { return false; }
// The check marks show the edited component's state, even when other selected objects differ. Tags
// 50 to 53 belong to this class; descendants add their own items with other tags and then call
// this method, so these items come last.
void TrptViewEditor::AddMenuItems() {
  auto* v = dynamic_cast<TrptView*>(Component);
  if (!v) return;
  // This item and the next are two values of one property: at most one is checked, and neither is
  // when the mode is smDontShift.
  Add(this, "mvShift", 50, v->ShiftMode == smAlways);
  Add(this, "mvShiftOver", 51, v->ShiftMode == smWhenOverlapped);
  Add(this, "mvVisible", 52, v->Visible());
  Add(this, "mvPrintable", 53, v->Printable);
}
bool TrptViewEditor::RunMenuItem(TMenuItem* Item) {
  const int tag = Item->Tag();
  // The check mark is read as the wanted new state, so it must already be switched over when this
  // method runs.
  const bool on = Item->Checked();
  // Foreign tags are turned away before anything is touched, which lets descendants call this
  // method first with any item.
  if (tag < 50 || tag > 53) return false;
  bool changed = false;
  for (TrptView* v : Applicable<TrptView>(this)) {
    switch (tag) {
      // Unchecking either shift item goes back to smDontShift, whichever mode was set before.
      case 50: v->ShiftMode = on ? smAlways : smDontShift; break;
      case 51: v->ShiftMode = on ? smWhenOverlapped : smDontShift; break;
      case 52: v->SetVisible(on); break;
      default: v->Printable = on; break;
    }
    changed = true;
  }
  // True as soon as one view was written, even if it already had that value; false when no
  // selected view may be modified.
  return changed;
}

bool TrptCustomMemoEditor::Edit() { return false; }
bool TrptCustomMemoEditor::HasEditDialog() { return false; }
void TrptCustomMemoEditor::AddMenuItems() {
  auto* m = dynamic_cast<TrptCustomMemoView*>(Component);
  if (!m) return;
  Add(this, "mvFormat", 1, false);
  Add(this, "mvClear", 2, false);
  // Separators carry the tag -1, which no RunMenuItem handles.
  Add(this, "-", -1, false);
  Add(this, "mvAutoWidth", 3, m->AutoWidth);
  Add(this, "mvWWrap", 4, m->WordWrap);
  Add(this, "mvSuppress", 5, m->SuppressRepeated);
  Add(this, "mvHideZ", 6, m->HideZeros);
  Add(this, "mvExpr", 7, m->AllowExpressions);
  // Dot-matrix memos and their descendants are not offered the HTML item.
  if (!m->InheritsFrom(TrptDMPMemoView::StaticClass())) Add(this, "mvHTML", 8, m->AllowHTMLTags);
  Add(this, "-", -1, false);
  // Both stretch items stand for the single StretchMode, so checking one unchecks the other the
  // next time the menu is built.
  Add(this, "mvStretch", 40, m->StretchMode == smActualHeight);
  Add(this, "mvStretchToMax", 41, m->StretchMode == smMaxHeight);
  TrptViewEditor::AddMenuItems();
}
bool TrptCustomMemoEditor::RunMenuItem(TMenuItem* Item) {
  // The ancestor acts only on tags 50 to 53 and the code below on 1 to 8, 40 and 41, so one click
  // never sets a property in both.
  const bool ancestor = TrptViewEditor::RunMenuItem(Item);
  const int tag = Item->Tag();
  const bool on = Item->Checked();
  std::vector<TrptCustomMemoView*> memos = Applicable<TrptCustomMemoView>(this);
  // Handled apart from the switch so that the dialog opens once for the whole selection instead of
  // once per memo.
  if (tag == 1) {
    auto& hook = rptEditorDialogs().EditFormat;
    auto* first = dynamic_cast<TrptCustomMemoView*>(Component);
    if (!hook || !first) return ancestor;
    TrptFormat format;
    // The dialog starts from the edited memo's format and works on a copy, so cancelling leaves
    // the memos as they were. On acceptance this one format replaces that of each modifiable memo
    // in the selection.
    format.Assign(first->DisplayFormat());
    if (!hook(Designer, &format)) return ancestor;
    for (TrptCustomMemoView* m : memos) m->SetDisplayFormat(&format);
    return true;
  }
  for (TrptCustomMemoView* m : memos) {
    switch (tag) {
      case 2: m->SetText(""); break;
      case 3: m->AutoWidth = on; break;
      case 4: m->WordWrap = on; break;
      case 5: m->SuppressRepeated = on; break;
      case 6: m->HideZeros = on; break;
      case 7: m->AllowExpressions = on; break;
      case 8: m->AllowHTMLTags = on; break;
      case 40: m->StretchMode = on ? smActualHeight : smDontStretch; break;
      case 41: m->StretchMode = on ? smMaxHeight : smDontStretch; break;
      default: break;
    }
  }
  // The result does not depend on the tag: one modifiable memo in the selection is enough for
  // true.
  return ancestor || !memos.empty();
}

bool TrptMemoEditor::HasEditDialog() { return true; }
bool TrptMemoEditor::Edit() {
  auto& hook = rptEditorDialogs().EditMemo;
  auto* m = dynamic_cast<TrptCustomMemoView*>(Component);
  if (!hook || !m) return false;
  TStringList lines;
  // The dialog edits a copy of the lines, which is written back only when the hook returns true.
  lines.Assign(m->Memo());
  if (!hook(Designer, m, &lines)) return false;
  m->SetMemo(&lines);
  // An accepted edit drops the DataField, even if the text came back unchanged.
  m->DataField.clear();
  return true;
}
void TrptMemoEditor::AddMenuItems() { TrptCustomMemoEditor::AddMenuItems(); }
bool TrptMemoEditor::RunMenuItem(TMenuItem* Item) { return TrptCustomMemoEditor::RunMenuItem(Item); }

bool TrptSysMemoEditor::HasEditDialog() { return true; }
bool TrptSysMemoEditor::Edit() {
  auto& hook = rptEditorDialogs().EditSysMemo;
  auto* m = dynamic_cast<TrptCustomMemoView*>(Component);
  if (!hook || !m) return false;
  // The text goes to the hook as one string and not as lines; DataField is left alone here, unlike
  // in TrptMemoEditor.
  std::string text = m->Text();
  if (!hook(Designer, m, text)) return false;
  m->SetText(text);
  return true;
}
void TrptSysMemoEditor::AddMenuItems() { TrptCustomMemoEditor::AddMenuItems(); }
bool TrptSysMemoEditor::RunMenuItem(TMenuItem* Item) { return TrptCustomMemoEditor::RunMenuItem(Item); }

bool TrptLineEditor::Edit() { return false; }
bool TrptLineEditor::HasEditDialog() { return false; }
void TrptLineEditor::AddMenuItems() {
  auto* l = dynamic_cast<TrptCustomLineView*>(Component);
  if (!l) return;
  // Compares the exact class, not the ancestry, so the dot-matrix line, which shares this editor,
  // gets no diagonal item.
  if (l->ClassType() == TrptLineView::StaticClass()) Add(this, "lvDiagonal", 0, l->Diagonal);
  Add(this, "mvStretch", 1, l->StretchMode == smMaxHeight);
  TrptViewEditor::AddMenuItems();
}
bool TrptLineEditor::RunMenuItem(TMenuItem* Item) {
  const bool ancestor = TrptViewEditor::RunMenuItem(Item);
  const std::vector<TrptCustomLineView*> lines = Applicable<TrptCustomLineView>(this);
  for (TrptCustomLineView* l : lines) {
    if (Item->Tag() == 0) l->Diagonal = Item->Checked();
    else if (Item->Tag() == 1) l->StretchMode = Item->Checked() ? smMaxHeight : smDontStretch;
  }
  return ancestor || !lines.empty();
}

bool TrptPictureEditor::HasEditDialog() { return true; }
bool TrptPictureEditor::Edit() {
  auto& hook = rptEditorDialogs().EditPicture;
  auto* p = dynamic_cast<TrptPictureView*>(Component);
  if (!hook || !p) return false;
  // The hook changes a local picture, so a cancelled dialog leaves the view's picture alone. On
  // acceptance the content is assigned back into the view's existing picture object.
  TPicture copy;
  copy.Assign(p->Picture());
  if (!hook(Designer, &copy)) return false;
  p->Picture()->Assign(&copy);
  return true;
}
// Tags have a meaning only within one editor class: 1 is Stretched here, but the format dialog in
// the memo editor and the checksum in the barcode editor. When adding an item, keep clear of 50 to
// 53, which the ancestor handles.
void TrptPictureEditor::AddMenuItems() {
  auto* p = dynamic_cast<TrptPictureView*>(Component);
  if (!p) return;
  Add(this, "pvAutoSize", 0, p->AutoSize());
  Add(this, "mvStretch", 1, p->Stretched);
  Add(this, "pvCenter", 2, p->Center);
  Add(this, "pvAspect", 3, p->KeepAspectRatio);
  Add(this, "-", -1, false);
  TrptViewEditor::AddMenuItems();
}
bool TrptPictureEditor::RunMenuItem(TMenuItem* Item) {
  const bool ancestor = TrptViewEditor::RunMenuItem(Item);
  const std::vector<TrptPictureView*> pictures = Applicable<TrptPictureView>(this);
  const bool on = Item->Checked();
  for (TrptPictureView* p : pictures) {
    switch (Item->Tag()) {
      case 0: p->SetAutoSize(on); break;
      case 1: p->Stretched = on; break;
      case 2: p->Center = on; break;
      case 3: p->KeepAspectRatio = on; break;
      default: break;
    }
  }
  return ancestor || !pictures.empty();
}

bool TrptBarcodeEditor::HasEditDialog() { return true; }
bool TrptBarcodeEditor::Edit() {
  auto* b = dynamic_cast<TrptBarCodeView*>(Component);
  if (!b) return false;
  TrptBarcodeEditorForm f(Designer);
  // The form receives the view itself and not a copy, and only the edited barcode, whatever else
  // is selected. The result reports whether the form was closed with OK.
  f.Barcode = b;
  return f.ShowModal() == mrOk;
}
void TrptBarcodeEditor::AddMenuItems() {
  auto* b = dynamic_cast<TrptBarCodeView*>(Component);
  if (!b) return;
  Add(this, "bcCalcChecksum", 1, b->CalcCheckSum);
  Add(this, "bcShowText", 2, b->ShowText);
  TrptViewEditor::AddMenuItems();
}
bool TrptBarcodeEditor::RunMenuItem(TMenuItem* Item) {
  const bool ancestor = TrptViewEditor::RunMenuItem(Item);
  const std::vector<TrptBarCodeView*> codes = Applicable<TrptBarCodeView>(this);
  // Tags other than 1 and 2 pass through without effect, including those the ancestor has just
  // handled.
  for (TrptBarCodeView* b : codes) {
    if (Item->Tag() == 1) b->CalcCheckSum = Item->Checked();
    else if (Item->Tag() == 2) b->ShowText = Item->Checked();
  }
  return ancestor || !codes.empty();
}

// ---- Bands ----

bool TrptBandEditor::Edit() { return false; }
bool TrptBandEditor::HasEditDialog() { return false; }
// Uses tags 10 to 14, leaving the numbers from 0 up to the descendants, which call this method
// before adding their own items.
void TrptBandEditor::AddMenuItems() {
  auto* b = dynamic_cast<TrptBand*>(Component);
  if (!b || !SingleSelection(this)) return;
  const int k = b->KindIndex();
  const bool horizontal = !b->Vertical;
  if (horizontal) Add(this, "mvStretch", 10, b->Stretched);
  // The lists name the kinds that do not get an item. A horizontal band of kind 2 ends up with
  // Stretch and PrintChild alone, while one of kind 5 lacks only StartPage. Vertical bands get
  // PrintChild and, unless their kind is listed, StartPage.
  if (horizontal && !KindIn(k, {0, 2, 3, 15, 16})) Add(this, "bvSplit", 11, b->AllowSplit);
  if (horizontal && !KindIn(k, {2, 15})) Add(this, "bvKeepChild", 12, b->KeepChild);
  Add(this, "bvPrintChild", 13, b->PrintChildIfInvisible);
  if (!KindIn(k, {2, 3, 5, 13, 15, 16})) Add(this, "bvStartPage", 14, b->StartNewPage);
}
bool TrptBandEditor::RunMenuItem(TMenuItem* Item) {
  auto* b = dynamic_cast<TrptBand*>(Component);
  // Descendants rely on this test: once this method has returned true, Component is a band that
  // exists and may be modified.
  if (!Modifiable(b)) return false;
  const bool on = Item->Checked();
  switch (Item->Tag()) {
    case 10: b->Stretched = on; break;
    case 11: b->AllowSplit = on; break;
    case 12: b->KeepChild = on; break;
    case 13: b->PrintChildIfInvisible = on; break;
    case 14: b->StartNewPage = on; break;
    // An unknown tag still ends in true, and it has to: descendants take false as a reason to
    // stop, so their own tags 0 to 4 would never be reached.
    default: break;
  }
  return true;
}

bool TrptDataBandEditor::HasEditDialog() { return true; }
bool TrptDataBandEditor::Edit() {
  auto& hook = rptEditorDialogs().EditDataBand;
  auto* b = dynamic_cast<TrptDataBand*>(Component);
  // Evaluated from left to right, so the hook is called only if it is set and the component is a
  // data band. It gets the band itself, and its answer is the result.
  return hook && b && hook(Designer, b);
}
void TrptDataBandEditor::AddMenuItems() {
  auto* b = dynamic_cast<TrptDataBand*>(Component);
  // The selection test is repeated before the ancestor call because that call returns nothing, so
  // this method could not tell that the ancestor had added no items.
  if (!b || !SingleSelection(this)) return;
  TrptBandEditor::AddMenuItems();
  Add(this, "bvPrintIfEmpty", 0, b->PrintIfDetailEmpty);
  Add(this, "bvFooterAfterEach", 1, b->FooterAfterEach);
  // The three keep-together options are offered for horizontal bands only.
  if (!b->Vertical) {
    Add(this, "bvKeepDetail", 2, b->KeepTogether);
    Add(this, "bvKeepFooter", 3, b->KeepFooter);
    Add(this, "bvKeepHeader", 4, b->KeepHeader);
  }
}
bool TrptDataBandEditor::RunMenuItem(TMenuItem* Item) {
  if (!TrptBandEditor::RunMenuItem(Item)) return false;
  // The ancestor has only established that Component is a band. The cast also needs this editor to
  // be registered for TrptDataBand, as is done at the end of the file.
  auto* b = static_cast<TrptDataBand*>(Component);
  const bool on = Item->Checked();
  switch (Item->Tag()) {
    case 0: b->PrintIfDetailEmpty = on; break;
    case 1: b->FooterAfterEach = on; break;
    case 2: b->KeepTogether = on; break;
    case 3: b->KeepFooter = on; break;
    case 4: b->KeepHeader = on; break;
    default: break;
  }
  return true;
}

bool TrptHeaderEditor::Edit() { return false; }
bool TrptHeaderEditor::HasEditDialog() { return false; }
void TrptHeaderEditor::AddMenuItems() {
  auto* b = dynamic_cast<TrptHeader*>(Component);
  if (!b || !SingleSelection(this)) return;
  TrptBandEditor::AddMenuItems();
  Add(this, "bvReprint", 0, b->ReprintOnNewPage);
}
bool TrptHeaderEditor::RunMenuItem(TMenuItem* Item) {
  if (!TrptBandEditor::RunMenuItem(Item)) return false;
  // Tags 10 to 14 were already carried out by the ancestor, so just the class's own tag is left to
  // check.
  if (Item->Tag() == 0) static_cast<TrptHeader*>(Component)->ReprintOnNewPage = Item->Checked();
  return true;
}

bool TrptPageHeaderEditor::Edit() { return false; }
bool TrptPageHeaderEditor::HasEditDialog() { return false; }
void TrptPageHeaderEditor::AddMenuItems() {
  auto* b = dynamic_cast<TrptPageHeader*>(Component);
  if (!b || !SingleSelection(this)) return;
  TrptBandEditor::AddMenuItems();
  Add(this, "bvOnFirst", 0, b->PrintOnFirstPage);
}
bool TrptPageHeaderEditor::RunMenuItem(TMenuItem* Item) {
  if (!TrptBandEditor::RunMenuItem(Item)) return false;
  // Tag 0 is PrintOnFirstPage here but ReprintOnNewPage in TrptHeaderEditor, so an item must be
  // run by the same editor class that added it.
  if (Item->Tag() == 0) static_cast<TrptPageHeader*>(Component)->PrintOnFirstPage = Item->Checked();
  return true;
}

bool TrptGroupHeaderEditor::HasEditDialog() { return true; }
bool TrptGroupHeaderEditor::Edit() {
  auto& hook = rptEditorDialogs().EditGroup;
  auto* b = dynamic_cast<TrptGroupHeader*>(Component);
  return hook && b && hook(Designer, b);
}
void TrptGroupHeaderEditor::AddMenuItems() {
  auto* b = dynamic_cast<TrptGroupHeader*>(Component);
  if (!b || !SingleSelection(this)) return;
  TrptBandEditor::AddMenuItems();
  Add(this, "bvKeepGroup", 0, b->KeepTogether);
  Add(this, "bvReprint", 1, b->ReprintOnNewPage);
}
// Follows the same order as the other band editors: the ancestor first checks for modifiability
// and handles the common tags, then the two group options are tried.
bool TrptGroupHeaderEditor::RunMenuItem(TMenuItem* Item) {
  if (!TrptBandEditor::RunMenuItem(Item)) return false;
  auto* b = static_cast<TrptGroupHeader*>(Component);
  if (Item->Tag() == 0) b->KeepTogether = Item->Checked();
  else if (Item->Tag() == 1) b->ReprintOnNewPage = Item->Checked();
  return true;
}

bool TrptPageFooterEditor::Edit() { return false; }
bool TrptPageFooterEditor::HasEditDialog() { return false; }
// Does not call TrptBandEditor, so a page footer's menu holds these two items only.
void TrptPageFooterEditor::AddMenuItems() {
  auto* b = dynamic_cast<TrptPageFooter*>(Component);
  if (!b || !SingleSelection(this)) return;
  Add(this, "bvOnFirst", 0, b->PrintOnFirstPage);
  Add(this, "bvOnLast", 1, b->PrintOnLastPage);
}
bool TrptPageFooterEditor::RunMenuItem(TMenuItem* Item) {
  auto* b = dynamic_cast<TrptPageFooter*>(Component);
  // With no band editor as ancestor, the test for null and for the modify restriction has to be
  // made here.
  if (!Modifiable(b)) return false;
  if (Item->Tag() == 0) b->PrintOnFirstPage = Item->Checked();
  else if (Item->Tag() == 1) b->PrintOnLastPage = Item->Checked();
  return true;
}

// ---- Pages, dialog controls, subreports ----

bool TrptPageEditor::HasEditDialog() { return true; }
bool TrptPageEditor::Edit() {
  auto& hook = rptEditorDialogs().EditPage;
  auto* p = dynamic_cast<TrptReportPage*>(Component);
  // A page that belongs to a subreport gets no page dialog and counts as unchanged.
  if (!hook || !p || p->IsSubReport()) return false;
  return hook(Designer, p);
}
void TrptPageEditor::AddMenuItems() {}
bool TrptPageEditor::RunMenuItem(TMenuItem*) { return false; }

bool TrptDialogControlEditor::HasEditDialog() { return true; }
bool TrptDialogControlEditor::Edit() {
  // The property is looked up by name at run time, so one editor serves every dialog control; a
  // control without OnClick gives null and the edit ends with false.
  PPropInfo p = GetPropInfo(Component, "OnClick");
  if (!p || !Designer) return false;
  std::string name = GetStrProp(Component, p);
  // The third argument is built from the control's name: Button1 gives Button1OnClick. The
  // property is written only when the call returns true, so a failed attempt keeps the old handler
  // name.
  const bool made = rptGoToEventHandler(Designer, name, Component->Name() + "OnClick", "TrptNotifyEvent");
  if (made) SetStrProp(Component, p, name);
  return made;
}
void TrptDialogControlEditor::AddMenuItems() {}
bool TrptDialogControlEditor::RunMenuItem(TMenuItem*) { return false; }

bool TrptSubreportEditor::HasEditDialog() { return true; }
bool TrptSubreportEditor::Edit() {
  auto* s = dynamic_cast<TrptSubreport*>(Component);
  // Editing a subreport means going to its page in the designer. The result is false even then, as
  // nothing in the report has changed.
  if (s && s->Page() && Designer) Designer->SetPage(s->Page());
  return false;
}
void TrptSubreportEditor::AddMenuItems() {
  if (auto* s = dynamic_cast<TrptSubreport*>(Component)) Add(this, "srParent", 0, s->PrintOnParent);
}
bool TrptSubreportEditor::RunMenuItem(TMenuItem* Item) {
  auto* s = dynamic_cast<TrptSubreport*>(Component);
  // Only the edited subreport is changed, even when several are selected.
  if (!Modifiable(s)) return false;
  if (Item->Tag() == 0) s->PrintOnParent = Item->Checked();
  return true;
}

// ---- Registration ----

namespace {

template <class E>
TrptComponentEditorMaker Maker() {
  // The lambda captures nothing, since the editor class is fixed by the template argument. Each
  // call creates a new editor and hands it over as a raw pointer.
  return [](TrptComponent* C, TrptCustomDesigner* D, TPopupMenu* M) -> TrptComponentEditor* { return new E(C, D, M); };
}

}  // namespace

void rptRegisterComponentEditors() {
  // Keeps a repeated call from adding the same editors to the registry again.
  static bool done = false;
  if (done) return;
  done = true;
  TrptComponentEditorCollection& r = rptComponentEditorRegistry();
  r.AddEditor(TrptReportPage::StaticClass(), Maker<TrptPageEditor>());
  r.AddEditor(TrptView::StaticClass(), Maker<TrptViewEditor>());
  r.AddEditor(TrptMemoView::StaticClass(), Maker<TrptMemoEditor>());
  r.AddEditor(TrptSysMemoView::StaticClass(), Maker<TrptSysMemoEditor>());
  // Dot-matrix memos and lines share the editors of the ordinary ones, which leave out the items
  // that do not apply. A class paired with a band editor must be, or descend from, the class that
  // editor casts to.
  r.AddEditor(TrptDMPMemoView::StaticClass(), Maker<TrptMemoEditor>());
  r.AddEditor(TrptLineView::StaticClass(), Maker<TrptLineEditor>());
  r.AddEditor(TrptDMPLineView::StaticClass(), Maker<TrptLineEditor>());
  r.AddEditor(TrptPictureView::StaticClass(), Maker<TrptPictureEditor>());
  r.AddEditor(TrptBand::StaticClass(), Maker<TrptBandEditor>());
  r.AddEditor(TrptDataBand::StaticClass(), Maker<TrptDataBandEditor>());
  r.AddEditor(TrptHeader::StaticClass(), Maker<TrptHeaderEditor>());
  r.AddEditor(TrptPageHeader::StaticClass(), Maker<TrptPageHeaderEditor>());
  r.AddEditor(TrptPageFooter::StaticClass(), Maker<TrptPageFooterEditor>());
  r.AddEditor(TrptGroupHeader::StaticClass(), Maker<TrptGroupHeaderEditor>());
  r.AddEditor(TrptDialogControl::StaticClass(), Maker<TrptDialogControlEditor>());
  r.AddEditor(TrptSubreport::StaticClass(), Maker<TrptSubreportEditor>());
  r.AddEditor(TrptBarCodeView::StaticClass(), Maker<TrptBarcodeEditor>());
}
