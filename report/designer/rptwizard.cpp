/*
 * Makes new reports for the designer, either as one empty page or from choices made on a tabbed
 * form. Each wizard's Run goes to RunEmpty or RunForm with a flag for dot matrix; RunForm shows
 * the form modally and calls BuildReport after Finish. On the form the chosen dataset fills the
 * field lists, the selected fields fill the grouping lists, and BuildReport takes its columns and
 * groups from those, so a change in an earlier list resets the later ones. Designer, Report and
 * DotMatrix must be set before the form is shown.
 */
#include "report/designer/rptwizard.h"

#include <algorithm>
#include <functional>

#include "platform/rtl/fileutils.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/comctrls_list.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/printers.h"
#include "platform/vcl/stdctrls.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptdmp.h"
#include "report/core/rptlimits.h"
#include "report/core/rptregistry.h"
#include "report/core/rptres.h"
#include "report/core/rptstyles.h"
#include "report/core/rptutils.h"
#include "report/core/rptview.h"
#include "report/designer/rptdesigner.h"
#include "report/designer/rptdesigntexts.h"
#include "report/designer/rptdesignworkspace.h"
#include "report/designer/rptdialogservices.h"
#include "report/designer/rpteditorreport.h"
#include "report/output/rptuitexts.h"

ORV_CLASS_IMPL(TrptStdWizard, TrptCustomWizard)
ORV_CLASS_IMPL(TrptDotMatrixWizard, TrptCustomWizard)
ORV_CLASS_IMPL(TrptStdEmptyWizard, TrptCustomWizard)
ORV_CLASS_IMPL(TrptDMPEmptyWizard, TrptCustomWizard)
ORV_CLASS_IMPL(TrptStdWizardForm, TForm)

namespace {

// Report units: pixels at 96 per inch.
constexpr Extended k7mm = 26.45671, k6mm = 22.67718, k5mm = 18.89765, k20mm = 75.5906;

// The built-in style sheet, used when no sheet lies beside the program. The item names are keys:
// BuildReport and the sample below refer to "Title", "Header", "Header line", "Group header" and
// "Data" by exact text, and the sample also to "Group footer". An item renamed here is no longer
// found by the objects that name it.
const char* const kStyleSheet =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><stylesheet>"
    "<style Name=\"ZozoDezidu\">"
    "<item Name=\"Title\" Color=\"8388608\" Font.Color=\"16777215\" Font.Height=\"-16\" Font.Style=\"1\"/>"
    "<item Name=\"Header\" Color=\"536870911\" Font.Color=\"128\" Font.Style=\"1\"/>"
    "<item Name=\"Group header\" Color=\"15790320\" Font.Style=\"1\"/>"
    "<item Name=\"Data\" Color=\"536870911\"/>"
    "<item Name=\"Group footer\" Color=\"536870911\" Font.Style=\"1\"/>"
    "<item Name=\"Header line\" Color=\"536870911\" Frame.Typ=\"8\" Frame.Width=\"2\"/>"
    "</style>"
    "<style Name=\"Standard\">"
    "<item Name=\"Title\" Color=\"536870911\" Font.Height=\"-16\" Font.Style=\"1\"/>"
    "<item Name=\"Header\" Color=\"536870911\" Font.Style=\"1\"/>"
    "<item Name=\"Group header\" Color=\"536870911\" Frame.Typ=\"8\"/>"
    "<item Name=\"Data\" Color=\"536870911\"/>"
    "<item Name=\"Group footer\" Color=\"536870911\" Frame.Typ=\"4\"/>"
    "<item Name=\"Header line\" Color=\"536870911\" Frame.Typ=\"8\" Frame.Width=\"2\"/>"
    "</style>"
    "<style Name=\"Soft gray\">"
    "<item Name=\"Title\" Color=\"14211288\" Font.Height=\"-16\" Font.Style=\"1\"/>"
    "<item Name=\"Header\" Color=\"15790320\" Font.Style=\"1\"/>"
    "<item Name=\"Group header\" Color=\"15790320\" Font.Style=\"1\"/>"
    "<item Name=\"Data\" Color=\"536870911\" Font.Style=\"0\"/>"
    "<item Name=\"Group footer\" Color=\"536870911\" Frame.Typ=\"4\"/>"
    "<item Name=\"Header line\" Color=\"536870911\" Frame.Width=\"2\"/>"
    "</style>"
    "<style Name=\"Corporate\">"
    "<item Name=\"Title\" Color=\"0\" Font.Color=\"16777215\" Font.Height=\"-16\" Font.Style=\"1\"/>"
    "<item Name=\"Header\" Color=\"0\" Font.Color=\"16777215\" Font.Style=\"1\"/>"
    "<item Name=\"Group header\" Color=\"52479\" Font.Style=\"1\"/>"
    "<item Name=\"Data\" Color=\"536870911\"/>"
    "<item Name=\"Group footer\" Color=\"536870911\" Font.Style=\"1\"/>"
    "<item Name=\"Header line\" Color=\"536870911\" Frame.Width=\"2\"/>"
    "</style>"
    "</stylesheet>";

// Joins adjacent string literals at compile time, so each argument must be a literal, numbers
// included; N "1" gives the name Memo1. EXTRA follows the closing quote of Style directly, so it
// has to start with a space or be empty.
#define RPT_SAMPLE_MEMO(N, L, T, W, H, TEXT, STYLE, EXTRA)                                             \
  "<TrptMemoView Name=\"Memo" N "\" Left=\"" L "\" Top=\"" T "\" Width=\"" W "\" Height=\"" H "\" " \
  "Memo.Text=\"" TEXT "\" Style=\"" STYLE "\"" EXTRA "/>"

// The report behind the style preview: title, captions, a group row, three data rows at tops 92,
// 112 and 132, and a count. Its memos carry style names but no colours or fonts of their own, so
// giving the report another set of styles is enough to change the picture. Fractions are written
// with a decimal comma.
const char* const kSample =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><TrptReport Name=\"\"><TrptReportPage Name=\"Page1\">"
    RPT_SAMPLE_MEMO("1", "0", "0", "439,65337", "26", "Customers", "Title", " HAlign=\"haCenter\" VAlign=\"vaCenter\"")
    RPT_SAMPLE_MEMO("2", "0", "36", "253", "20", "", "Header line", "")
    RPT_SAMPLE_MEMO("3", "0", "36", "126,96846", "20", "Company", "Header", "")
    RPT_SAMPLE_MEMO("4", "137,74799", "36", "126,2047", "20", "Address", "Header", "")
    RPT_SAMPLE_MEMO("5", "0", "60,47248", "264,5671", "26,45671", "Action Club", "Group header", " VAlign=\"vaCenter\"")
    RPT_SAMPLE_MEMO("6", "0", "92", "126,96846", "20", "Action Club", "Data", "")
    RPT_SAMPLE_MEMO("7", "137,74799", "92", "126,2047", "20", "PO Box 5451-F", "Data", "")
    RPT_SAMPLE_MEMO("8", "0", "112", "126,96846", "20", "Action Diver Supply", "Data", "")
    RPT_SAMPLE_MEMO("9", "137,74799", "112", "126,2047", "20", "Blue Spar Box #3", "Data", "")
    RPT_SAMPLE_MEMO("10", "0", "132", "126,96846", "20", "Adventure Undersea", "Data", "")
    RPT_SAMPLE_MEMO("11", "137,74799", "132", "126,2047", "20", "PO Box 744", "Data", "")
    RPT_SAMPLE_MEMO("12", "0", "157,98423", "264,47248", "18", "Count: 3", "Group footer", "")
    "</TrptReportPage></TrptReport>";

#undef RPT_SAMPLE_MEMO

std::vector<std::string> ViewItems(TListView* V) {
  std::vector<std::string> out;
  for (int i = 0; i < V->Items()->Count(); ++i) out.push_back(V->Items()->Item(i)->Caption());
  return out;
}

// Replaces the whole content. The update bracket keeps the list from redrawing for each entry,
// which counts for datasets with very many fields.
void FillView(TListView* V, const std::vector<std::string>& Items) {
  V->Items()->BeginUpdate();
  V->Items()->Clear();
  for (const std::string& s : Items) V->Items()->Add()->SetCaption(s);
  V->Items()->EndUpdate();
}

// An index outside the list, such as the -1 MoveSelected passes for an emptied list, just clears
// the selection.
void SelectOnly(TListView* V, int Index) {
  V->ClearSelection();
  if (Index >= 0 && Index < V->Items()->Count()) {
    V->Items()->Item(Index)->SetSelected(true);
    V->Items()->Item(Index)->SetFocused(true);
  }
}

// Moves the selected entries of From, in list order, to the end of To; afterwards the entry at
// the position of the first moved one (or the one before it, past the end) is selected.
bool MoveSelected(TListView* From, TListView* To) {
  // Example: with A, B, C, D and B and D selected, picked is 1, 3; the target gains B, D, the
  // source keeps A, C, and C at index 1 becomes selected.
  std::vector<int> picked;
  for (int i = 0; i < From->Items()->Count(); ++i)
    if (From->Items()->Item(i)->Selected()) picked.push_back(i);
  // False tells the callers that nothing changed, so they keep the groups already chosen.
  if (picked.empty()) return false;
  for (int i : picked) To->Items()->Add()->SetCaption(From->Items()->Item(i)->Caption());
  // Deleted from the last to the first, because removing an entry shifts those after it and would
  // make the remaining indexes point at the wrong ones.
  for (auto it = picked.rbegin(); it != picked.rend(); ++it) From->Items()->Delete(*it);
  int at = picked.front();
  if (at >= From->Items()->Count()) at = From->Items()->Count() - 1;
  SelectOnly(From, at);
  return true;
}

// Moves the chosen entry of From to the end of To and selects the entry now at its position.
bool MoveChosen(TListBox* From, TListBox* To) {
  // -1 when nothing is chosen.
  const int i = From->ItemIndex();
  if (i < 0) return false;
  To->Items()->Add(From->Items()->Strings(i));
  From->Items()->Delete(i);
  // Taking index 2 of three entries leaves two and selects index 1; taking the only entry gives
  // -1, no selection.
  From->SetItemIndex(std::min(i, From->Items()->Count() - 1));
  return true;
}

// F owns the list and frees it, P is the control it is shown in. Multiple selection is what lets
// MoveSelected move several fields in one step.
TListView* NewFieldList(TForm* F, TWinControl* P, int X, int Y, int W, int H) {
  auto* v = new TListView(F);
  v->SetParent(P);
  v->SetBounds(X, Y, W, H);
  v->SetViewStyle(vsReport);
  v->SetShowColumnHeaders(false);
  v->SetMultiSelect(true);
  v->SetReadOnly(true);
  v->SetRowSelect(true);
  // Keeps the selection visible while the focus is on the buttons between the lists.
  v->SetHideSelection(false);
  v->AddColumn()->Width = W - 22;
  return v;
}

// O owns the control and frees it; P shows it, and the position is relative to P.
template <class T>
T* NewControl(TComponent* O, TWinControl* P, int X, int Y, int W, int H) {
  auto* c = new T(O);
  c->SetParent(P);
  c->SetBounds(X, Y, W, H);
  return c;
}

// The handler is kept by value in the button, so it outlives this call. Finish and Cancel pass an
// empty one and close the form through their modal result instead.
TButton* NewBtn(TForm* F, TWinControl* P, int X, int Y, int W, const std::string& Caption, std::function<void()> Click) {
  auto* b = NewControl<TButton>(F, P, X, Y, W, 25);
  b->SetCaption(Caption);
  b->OnClick = [Click](TObject*) { Click(); };
  return b;
}

// The empty report a wizard starts from: one page named "Page1" with its defaults.
TrptReportPage* ResetReport(TrptReport* Report, bool DotMatrix) {
  Report->Clear();
  // Without this the new report would still carry the file name of the one it replaces.
  Report->FileName.clear();
  Report->DotMatrixReport = DotMatrix;
  TrptReportPage* page = DotMatrix ? new TrptDMPPage(Report) : new TrptReportPage(Report);
  page->SetName("Page1");
  page->SetParent(Report);
  page->SetDefaults();
  return page;
}

// False without a designer or a report, leaving everything untouched. BeginReload comes before the
// reset because the designer keeps pointers to the report's objects, which Clear is about to
// remove.
bool RunEmpty(TrptCustomWizard* W, bool DotMatrix) {
  if (!W->Designer || !W->Report) return false;
  W->Designer->BeginReload();
  try {
    ResetReport(W->Report, DotMatrix);
  } catch (...) {
    // The rebuild is needed on failure too: it ends what BeginReload started and takes the
    // designer's objects from the report as it now is.
    W->Designer->RebuildFromReport();
    throw;
  }
  W->Designer->RebuildFromReport();
  return true;
}

// The three fields go in before ShowModal, since DoShow already reads them to fill the lists and
// hide the style step. The form is still alive after the modal loop, so BuildReport can read the
// choices from its controls.
bool RunForm(TrptCustomWizard* W, bool DotMatrix) {
  std::unique_ptr<TrptStdWizardForm> f(new TrptStdWizardForm(W->Owner()));
  f->Designer = W->Designer;
  f->Report = W->Report;
  f->DotMatrix = DotMatrix;
  if (f->ShowModal() != mrOk) return false;
  f->BuildReport();
  return true;
}

// A picture of a page in portrait or landscape with lines of text on it.
void PaintOrientation(TPaintBox* B, bool Landscape) {
  TCanvas* C = B->Canvas();
  const int w = Landscape ? 44 : 32, h = Landscape ? 32 : 44;
  C->Pen()->SetColor(clBlack);
  C->Brush()->SetColor(clWhite);
  C->Rectangle(0, 0, w, h);
  C->Pen()->SetColor(TColor(0x808080));
  // The lines stop short of the bottom edge: portrait (h 44) gets seven, at 6 to 36, and landscape
  // (h 32) gets five, at 6 to 26.
  for (int y = 6; y < h - 4; y += 5) {
    C->MoveTo(5, y);
    C->LineTo(w - 5, y);
  }
}

// The buttons' pictures: a report page with a star (the five-step wizards) or plain.
TBitmap* WizardBitmap(bool Star) {
  // The caller owns the bitmap.
  auto* b = new TBitmap();
  b->SetSize(22, 22);
  TCanvas* C = b->Canvas();
  // The background colour must be the same as the transparent colour set at the end, and no part
  // of the picture may use it.
  C->Brush()->SetColor(TColor(0xFF00FF));
  C->FillRect(RECT{0, 0, 22, 22});
  C->Pen()->SetColor(TColor(0x808080));
  C->Brush()->SetColor(clWhite);
  C->Rectangle(3, 1, 17, 20);
  C->Pen()->SetColor(TColor(0xC06000));
  for (int y : {5, 9, 13}) {
    C->MoveTo(6, y);
    C->LineTo(14, y);
  }
  if (Star) {
    // TColor holds blue, green, red from the high byte down, so this is orange and the fill below
    // a yellow.
    C->Pen()->SetColor(TColor(0x0080FF));
    C->Brush()->SetColor(TColor(0x00CCFF));
    C->Ellipse(12, 12, 21, 21);
  }
  b->SetTransparent(true);
  b->SetTransparentColor(TColor(0xFF00FF));
  return b;
}

// Owns the two bitmaps and hands the registry plain pointers to them, so it has to live as long as
// the wizards are registered. The destructor's body removes the wizards before the bitmap members
// are freed. Each bitmap serves two wizards.
struct TWizardRegistration {
  std::unique_ptr<TBitmap> Std, Empty;
  TWizardRegistration() : Std(WizardBitmap(true)), Empty(WizardBitmap(false)) {
    rptWizardRegistry().AddWizard(TrptStdWizard::StaticClass(), Std.get(), false);
    rptWizardRegistry().AddWizard(TrptDotMatrixWizard::StaticClass(), Std.get(), false);
    rptWizardRegistry().AddWizard(TrptStdEmptyWizard::StaticClass(), Empty.get(), false);
    rptWizardRegistry().AddWizard(TrptDMPEmptyWizard::StaticClass(), Empty.get(), false);
  }
  ~TWizardRegistration() {
    rptWizardRegistry().RemoveWizard(TrptStdWizard::StaticClass());
    rptWizardRegistry().RemoveWizard(TrptDotMatrixWizard::StaticClass());
    rptWizardRegistry().RemoveWizard(TrptStdEmptyWizard::StaticClass());
    rptWizardRegistry().RemoveWizard(TrptDMPEmptyWizard::StaticClass());
  }
};

}  // namespace

// Both functions return static text that the caller must not free.
const char* rptWizardStyleSheetText() { return kStyleSheet; }
const char* rptWizardSampleText() { return kSample; }

// The texts come first because the wizards' captions are looked up by name. The local static makes
// repeated calls harmless: the wizards are registered on the first call and removed when the
// program ends.
void rptInstallWizards() {
  rptInstallDesignerTexts();
  static TWizardRegistration registration;
}

// ---- The wizards ----

std::string TrptStdWizard::GetCaption() { return rptGet("wzStd"); }
bool TrptStdWizard::Run() { return RunForm(this, false); }
std::string TrptDotMatrixWizard::GetCaption() { return rptGet("wzDMP"); }
bool TrptDotMatrixWizard::Run() { return RunForm(this, true); }
std::string TrptStdEmptyWizard::GetCaption() { return rptGet("wzStdEmpty"); }
bool TrptStdEmptyWizard::Run() { return RunEmpty(this, false); }
std::string TrptDMPEmptyWizard::GetCaption() { return rptGet("wzDMPEmpty"); }
bool TrptDMPEmptyWizard::Run() { return RunEmpty(this, true); }

// ---- The wizard form ----

TrptStdWizardForm::TrptStdWizardForm(TComponent* AOwner) : TForm(AOwner) {
  // Must precede the rptGet and rptTextById calls below, which fetch the captions.
  rptInstallDesignerTexts();
  rptInstallPreviewTexts();
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(432);
  SetClientHeight(332);
  Font()->SetName("Tahoma");
  Font()->SetSize(8);
  SetKeyPreview(true);
  SetCaption(rptGet("5600"));

  Pages = NewControl<TPageControl>(this, this, 8, 8, 416, 280);
  // The order of the calls below is the order of the steps, since Next and Back move by page
  // index.
  auto sheet = [&](int Id) {
    auto* t = new TTabSheet(this);
    t->SetPageControl(Pages);
    t->SetCaption(rptGet(IntToStr(Id)));
    return t;
  };
  DataTab = sheet(5601);
  FieldsTab = sheet(5602);
  GroupsTab = sheet(5603);
  LayoutTab = sheet(5604);
  StyleTab = sheet(5605);
  auto heading = [&](TTabSheet* T, int Id) {
    auto* l = NewControl<TLabel>(this, T, 8, 6, 390, 14);
    l->SetCaption(rptGet(IntToStr(Id)));
    l->Font()->SetStyle(TFontStyles{fsBold});
    return l;
  };
  StepL = heading(DataTab, 5606);
  heading(FieldsTab, 5607);
  heading(GroupsTab, 5608);
  heading(LayoutTab, 5609);
  heading(StyleTab, 5610);

  // Data.
  DataSetsCB = NewControl<TComboBox>(this, DataTab, 8, 32, 390, 21);
  DataSetsCB->SetStyle(csDropDownList);
  // Runs when the user picks a dataset; code that sets the index itself calls LoadFields
  // afterwards.
  DataSetsCB->OnSelect = [this](TObject*) { LoadFields(); };
  NewTableB = NewBtn(this, DataTab, 8, 64, 120, rptGet("5630"), [this] { NewDataSet("TrptDBTableWizard"); });
  NewQueryB = NewBtn(this, DataTab, 136, 64, 120, rptGet("5631"), [this] { NewDataSet("TrptDBQueryWizard"); });

  // Fields.
  NewControl<TLabel>(this, FieldsTab, 8, 26, 150, 14)->SetCaption(rptGet("5618"));
  NewControl<TLabel>(this, FieldsTab, 240, 26, 150, 14)->SetCaption(rptGet("5617"));
  FieldsLV = NewFieldList(this, FieldsTab, 8, 42, 150, 200);
  SelectedFieldsLV = NewFieldList(this, FieldsTab, 240, 42, 150, 200);
  AddFieldB = NewBtn(this, FieldsTab, 164, 50, 70, rptGet("5611"), [this] { AddFields(); });
  AddAllFieldsB = NewBtn(this, FieldsTab, 164, 80, 70, rptGet("5612"), [this] { AddAllFields(); });
  RemoveFieldB = NewBtn(this, FieldsTab, 164, 120, 70, rptGet("5613"), [this] { RemoveFields(); });
  RemoveAllFieldsB = NewBtn(this, FieldsTab, 164, 150, 70, rptGet("5614"), [this] { RemoveAllFields(); });
  FieldUpB = NewBtn(this, FieldsTab, 394, 90, 16, "^", [this] { MoveField(-1); });
  FieldDownB = NewBtn(this, FieldsTab, 394, 120, 16, "v", [this] { MoveField(1); });

  // Groups.
  NewControl<TLabel>(this, GroupsTab, 8, 26, 150, 14)->SetCaption(rptGet("5618"));
  NewControl<TLabel>(this, GroupsTab, 240, 26, 150, 14)->SetCaption(rptGet("5619"));
  GroupFieldsLB = NewControl<TListBox>(this, GroupsTab, 8, 42, 150, 200);
  GroupsLB = NewControl<TListBox>(this, GroupsTab, 240, 42, 150, 200);
  AddGroupB = NewBtn(this, GroupsTab, 164, 50, 70, rptGet("5615"), [this] { AddGroup(); });
  RemoveGroupB = NewBtn(this, GroupsTab, 164, 80, 70, rptGet("5616"), [this] { RemoveGroup(); });
  GroupUpB = NewBtn(this, GroupsTab, 394, 90, 16, "^", [this] { MoveGroup(-1); });
  GroupDownB = NewBtn(this, GroupsTab, 394, 120, 16, "v", [this] { MoveGroup(1); });

  // Layout.
  auto* orient = NewControl<TGroupBox>(this, LayoutTab, 8, 28, 190, 120);
  orient->SetCaption(rptGet("5620"));
  PortraitRB = NewControl<TRadioButton>(this, orient, 10, 24, 90, 17);
  PortraitRB->SetCaption(rptGet("5622"));
  PortraitRB->SetChecked(true);
  LandscapeRB = NewControl<TRadioButton>(this, orient, 10, 70, 90, 17);
  LandscapeRB->SetCaption(rptGet("5623"));
  PortraitPB = NewControl<TPaintBox>(this, orient, 120, 16, 48, 48);
  PortraitPB->OnPaint = [this](TObject*) { PaintOrientation(PortraitPB, false); };
  LandscapePB = NewControl<TPaintBox>(this, orient, 116, 72, 48, 40);
  LandscapePB->OnPaint = [this](TObject*) { PaintOrientation(LandscapePB, true); };
  // A group box of its own, because radio buttons exclude each other within one parent:
  // orientation and layout stay independent choices.
  auto* layout = NewControl<TGroupBox>(this, LayoutTab, 208, 28, 190, 120);
  layout->SetCaption(rptGet("5621"));
  TabularRB = NewControl<TRadioButton>(this, layout, 10, 24, 150, 17);
  TabularRB->SetCaption(rptGet("5624"));
  TabularRB->SetChecked(true);
  ColumnarRB = NewControl<TRadioButton>(this, layout, 10, 50, 150, 17);
  ColumnarRB->SetCaption(rptGet("5625"));
  FitWidthCB = NewControl<TCheckBox>(this, LayoutTab, 8, 160, 300, 17);
  FitWidthCB->SetCaption(rptGet("5626"));
  FitWidthCB->SetChecked(true);

  // Style.
  StylesLB = NewControl<TListBox>(this, StyleTab, 8, 28, 120, 214);
  StylesLB->OnClick = [this](TObject*) { SelectStyle(StylesLB->ItemIndex()); };
  StylePB = NewControl<TPaintBox>(this, StyleTab, 136, 28, 266, 214);
  StylePB->OnPaint = [this](TObject*) { PaintStyle(); };

  BackB = NewBtn(this, this, 104, 298, 75, rptGet("5627"), [this] { PriorPage(); });
  NextB = NewBtn(this, this, 184, 298, 75, rptGet("5628"), [this] { NextPage(); });
  // No handler: the modal result closes the form, and RunForm then builds the report.
  FinishB = NewBtn(this, this, 264, 298, 75, rptGet("5629"), [] {});
  FinishB->SetModalResult(mrOk);
  CancelB = NewBtn(this, this, 348, 298, 75, rptTextById(2), [] {});
  CancelB->SetModalResult(mrCancel);
  // Lets Esc press this button.
  CancelB->SetCancel(true);
  // Connected only now, when the lists and buttons that PageChanged touches exist.
  Pages->OnChange = [this](TObject*) { PageChanged(); };
  Pages->SetActivePage(DataTab);

  // The sample report and the style sheet ("wizstyle.xml" beside the program when present).
  FSample = std::make_unique<TrptReport>(nullptr);
  {
    // The stream reads from the text in memory and is needed only during the load.
    TStringStream s(kSample);
    FSample->LoadFromStream(&s);
  }
  FSheet = std::make_unique<TrptStyleSheet>();
  // ParamStr(0) is the program's own path. A sheet found there replaces the built-in one as a
  // whole, so it needs the same item names for its styles to take effect.
  const std::string own = ExtractFilePath(ParamStr(0)) + "wizstyle.xml";
  if (FileExists(own)) {
    FSheet->LoadFromFile(own);
  } else {
    TStringStream s(kStyleSheet);
    FSheet->LoadFromStream(&s);
  }
}

TrptStdWizardForm::~TrptStdWizardForm() {
  // The pages go before the form: no page change may reach the freed controls.
  Pages->OnChange = nullptr;
}

void TrptStdWizardForm::DoShow() {
  TForm::DoShow();
  // The report stays as it is until Finish. In stand-alone mode the report's datasets are
  // chosen first; when the wizard is not finished they are put back.
  if (rptDialogServices().Standalone && rptDialogServices().Standalone() && Report) {
    std::unique_ptr<TrptReportDataForm> d(new TrptReportDataForm(this));
    d->Report = Report;
    d->ShowModal();
  }
  // After the dialog above, so that the list shows the datasets as the user left them.
  FillDataSets();
  StylesLB->Items()->Clear();
  for (int i = 0; i < FSheet->Count(); ++i) StylesLB->Items()->Add(FSheet->Items(i)->Name);
  // Selecting the first style also gives it to the sample, so the preview is ready before the user
  // clicks anything.
  if (StylesLB->Items()->Count() > 0) SelectStyle(0);
  // Done here and not in the constructor because DotMatrix is set after the form is made. NextPage
  // and UpdateButtons then treat the layout step as the last.
  if (DotMatrix) StyleTab->SetTabVisible(false);
  Pages->SetActivePage(DataTab);
  UpdateButtons();
}

void TrptStdWizardForm::FillDataSets() {
  // FDataSets and the combo box run in parallel: entry i of one belongs to entry i of the other.
  // ChosenDataSet relies on this, so both are cleared and filled together.
  FDataSets.clear();
  DataSetsCB->Items()->Clear();
  if (Report) {
    std::unique_ptr<TStringList> list(new TStringList());
    rptListComponents(Report, TrptCustomDBDataSet::StaticClass(), list.get(), nullptr);
    for (int i = 0; i < list->Count(); ++i) {
      auto* d = dynamic_cast<TrptDataSet*>(list->Objects(i));
      // Datasets the report owns go when Finish clears the report: they cannot be its data.
      if (!d || d->Owner() == Report) continue;
      FDataSets.push_back(d);
      DataSetsCB->Items()->Add(d->UserName());
    }
  }
  // Setting the index from code does not raise OnSelect, hence the direct call of LoadFields. With
  // no datasets the index is -1 and all the field lists end up empty.
  DataSetsCB->SetItemIndex(FDataSets.empty() ? -1 : 0);
  LoadFields();
}

// Null when nothing is chosen; LoadFields and BuildReport both handle that.
TrptDataSet* TrptStdWizardForm::ChosenDataSet() const {
  const int i = DataSetsCB->ItemIndex();
  return i >= 0 && i < static_cast<int>(FDataSets.size()) ? FDataSets[static_cast<size_t>(i)] : nullptr;
}

TrptStyles* TrptStdWizardForm::ChosenStyles() const {
  const int i = StylesLB->ItemIndex();
  return i >= 0 && i < FSheet->Count() ? FSheet->Items(i) : nullptr;
}

// Puts the field and group steps back to their start: every field of the chosen dataset is
// available, none is selected and no group is left. That is why Add all and Remove all also go
// through it.
void TrptStdWizardForm::LoadFields() {
  std::vector<std::string> fields;
  if (TrptDataSet* d = ChosenDataSet()) {
    std::unique_ptr<TStringList> list(new TStringList());
    d->GetFieldList(list.get());
    for (int i = 0; i < list->Count(); ++i) fields.push_back(list->Strings(i));
  }
  FillView(FieldsLV, fields);
  FillView(SelectedFieldsLV, {});
  GroupFieldsLB->Items()->Clear();
  GroupsLB->Items()->Clear();
  if (!fields.empty()) SelectOnly(FieldsLV, 0);
}

// Every selected field is in exactly one of the two grouping lists. Any change of the selection or
// its order starts again with all of them ungrouped, so groups already chosen are dropped and no
// group can name a field that was removed.
void TrptStdWizardForm::SelectedFieldsChanged() {
  GroupFieldsLB->Items()->Clear();
  for (const std::string& s : ViewItems(SelectedFieldsLV)) GroupFieldsLB->Items()->Add(s);
  GroupsLB->Items()->Clear();
}

void TrptStdWizardForm::AddFields() {
  if (MoveSelected(FieldsLV, SelectedFieldsLV)) SelectedFieldsChanged();
}

void TrptStdWizardForm::AddAllFields() {
  // Reloading first gives the dataset's own field order, whatever had been moved or reordered
  // before.
  LoadFields();
  FieldsLV->SelectAll();
  MoveSelected(FieldsLV, SelectedFieldsLV);
  SelectedFieldsChanged();
}

void TrptStdWizardForm::RemoveFields() {
  if (MoveSelected(SelectedFieldsLV, FieldsLV)) SelectedFieldsChanged();
}

void TrptStdWizardForm::RemoveAllFields() { LoadFields(); }

// Swaps the captions of two neighbours and leaves the list items in place. With A, B, C and B
// selected, Down gives A, C, B with index 2 selected. A move past either end does nothing.
void TrptStdWizardForm::MoveField(int Delta) {
  TListItem* item = SelectedFieldsLV->Selected();
  if (!item) return;
  const int i = item->Index(), j = i + Delta;
  if (j < 0 || j >= SelectedFieldsLV->Items()->Count()) return;
  TListItem* other = SelectedFieldsLV->Items()->Item(j);
  const std::string a = item->Caption();
  item->SetCaption(other->Caption());
  other->SetCaption(a);
  // Down moves the selection with the entry; Up leaves it where it was.
  if (Delta > 0) SelectOnly(SelectedFieldsLV, j);
  SelectedFieldsChanged();
}

// A field moved here leaves the available list, which is also the list BuildReport makes its
// columns from, so a grouped field does not appear as a column as well. A field taken back goes to
// the end and becomes the last column.
void TrptStdWizardForm::AddGroup() { MoveChosen(GroupFieldsLB, GroupsLB); }
void TrptStdWizardForm::RemoveGroup() { MoveChosen(GroupsLB, GroupFieldsLB); }

void TrptStdWizardForm::MoveGroup(int Delta) {
  const int i = GroupsLB->ItemIndex(), j = i + Delta;
  // With nothing chosen i is -1, and Down would give j = 0, so i needs its own test.
  if (i < 0 || j < 0 || j >= GroupsLB->Items()->Count()) return;
  GroupsLB->Items()->Exchange(i, j);
  if (Delta > 0) GroupsLB->SetItemIndex(j);
  else GroupsLB->SetItemIndex(i);
}

void TrptStdWizardForm::NextPage() {
  const int i = Pages->ActivePageIndex();
  const int last = DotMatrix ? LayoutTab->PageIndex() : StyleTab->PageIndex();
  if (i < last) Pages->SetActivePageIndex(i + 1);
  // Called directly because a page set from code does not raise the tab control's OnChange; that
  // event covers clicks on the tabs.
  PageChanged();
}

void TrptStdWizardForm::PriorPage() {
  const int i = Pages->ActivePageIndex();
  if (i > 0) Pages->SetActivePageIndex(i - 1);
  PageChanged();
}

void TrptStdWizardForm::PageChanged() {
  // Showing the group step selects its first available field.
  if (Pages->ActivePage() == GroupsTab && GroupFieldsLB->Items()->Count() > 0) GroupFieldsLB->SetItemIndex(0);
  UpdateButtons();
}

// Finish is left alone, so it can be pressed from any step and takes the remaining choices as they
// stand, even with no field selected.
void TrptStdWizardForm::UpdateButtons() {
  const int i = Pages->ActivePageIndex();
  const int last = DotMatrix ? LayoutTab->PageIndex() : StyleTab->PageIndex();
  BackB->SetEnabled(i > 0);
  NextB->SetEnabled(i < last);
}

// Runs another registered wizard, found by its class name, to create a dataset, then offers the
// new dataset as the chosen one. Nothing happens when no wizard of that name is registered.
void TrptStdWizardForm::NewDataSet(const std::string& WizardClassName) {
  TrptWizardCollection& reg = rptWizardRegistry();
  for (int i = 0; i < reg.Count(); ++i) {
    TClass c = reg.GetItems(i).ClassRef;
    if (!c || std::string(c->Name) != WizardClassName) continue;
    // The form is passed as owner, but the pointer deletes the wizard on leaving, well before the
    // form goes.
    std::unique_ptr<TrptCustomWizard> w(c->Factory ? dynamic_cast<TrptCustomWizard*>(c->Factory(this)) : nullptr);
    if (!w || !Report) return;
    w->Designer = Designer;
    w->Report = Report;
    // Emptied so that after the run the first entry can only be one the wizard added.
    Report->DataSets()->Clear();
    if (w->Run()) {
      FillDataSets();
      TrptDataSet* first = Report->DataSets()->Count() > 0 ? Report->DataSets()->Items(0)->DataSet() : nullptr;
      // FillDataSets has just chosen entry 0. The new dataset replaces that choice if it is
      // listed; otherwise the choice stays.
      auto at = std::find(FDataSets.begin(), FDataSets.end(), first);
      if (at != FDataSets.end()) DataSetsCB->SetItemIndex(static_cast<int>(at - FDataSets.begin()));
      LoadFields();
      // The entry was needed only to find the new dataset; BuildReport adds the chosen one itself.
      Report->DataSets()->Clear();
      if (Designer) Designer->RebuildFromReport();
    }
    return;
  }
}

// Reached from a click in the list and from DoShow. An index outside the sheet, such as -1 for a
// click beside the entries, changes nothing.
void TrptStdWizardForm::SelectStyle(int Index) {
  if (Index < 0 || Index >= FSheet->Count()) return;
  if (StylesLB->ItemIndex() != Index) StylesLB->SetItemIndex(Index);
  FSample->SetStyles(FSheet->Items(Index));
  // The styles change only the sample's objects; the paint box has to be told to draw them again.
  StylePB->Invalidate();
}

void TrptStdWizardForm::PaintStyle() {
  TCanvas* C = StylePB->Canvas();
  C->Pen()->SetColor(clBlack);
  C->Brush()->SetColor(clWindow);
  C->Rectangle(0, 0, StylePB->Width(), StylePB->Height());
  if (FSample->PageCount() == 0) return;
  for (TrptComponent* c : FSample->PageAt(0)->GetAllObjects())
    if (auto* m = dynamic_cast<TrptCustomMemoView*>(c)) m->Draw(C, 1, 1, 10, 10);
}

// ---- Building the report ----

void TrptStdWizardForm::BuildReport() {
  if (!Report) return;
  // The report before Finish, put back when the built one holds more objects than its file
  // would give back (a dataset of thousands of fields): all or nothing, its file with it.
  const TrptReportState before(Report);
  std::string refusal;
  if (Designer) Designer->BeginReload();
  try {
    TrptDataSet* ds = ChosenDataSet();
    // Dot matrix reports get no styles. The style names set below then stay plain names, and the
    // scratch memos measure with their default font.
    TrptStyles* styles = DotMatrix ? nullptr : ChosenStyles();
    TrptReportPage* page = ResetReport(Report, DotMatrix);
    Report->DataSets()->Clear();
    if (ds) Report->DataSets()->Add(ds);
    page->SetOrientation(LandscapeRB->Checked() ? poLandscape : poPortrait);
    // Paper size and margins are in millimetres, report units are 96 per inch: a 210 mm page with
    // 10 mm margins gives 190 * 96 / 25.4, about 718. Read after the orientation is set, so it is
    // the width of the page as chosen.
    const Extended wp = (page->PaperWidth() - page->LeftMargin - page->RightMargin) * 96 / 25.4;

    auto newMemo = [&](TrptComponent* Parent) -> TrptCustomMemoView* {
      TrptCustomMemoView* m =
          DotMatrix ? static_cast<TrptCustomMemoView*>(new TrptDMPMemoView(Report)) : new TrptMemoView(Report);
      m->SetParent(Parent);
      m->MakeUniqueName();
      return m;
    };
    // Returns the plain band type, so callers that need a group header's or data band's own
    // members cast it back to what they passed in.
    auto newBand = [&](TrptBand* B, Extended Top, Extended Height) {
      B->SetParent(page);
      B->MakeUniqueName();
      B->SetBounds(0, Top, wp, Height);
      return B;
    };

    // Columns: the selected fields that were not made groups, in the grouping list's order.
    std::vector<std::string> cols;
    for (int i = 0; i < GroupFieldsLB->Items()->Count(); ++i) cols.push_back(GroupFieldsLB->Items()->Strings(i));
    std::vector<std::string> groups;
    for (int i = 0; i < GroupsLB->Items()->Count(); ++i) groups.push_back(GroupsLB->Items()->Strings(i));

    const size_t n = cols.size();
    // Per column: H is the width of the caption, D the width of the data, W the width the column
    // gets, the larger of the two. excess sums what D has over H, the space that can be given up
    // without cutting a caption.
    std::vector<Extended> H(n), D(n), W(n);
    Extended excess = 0, total = 0, sumH = 0, maxH = 0;
    {
      // Scratch objects for measuring, without an owner, so they never enter the report and are
      // freed at the end of the block.
      std::unique_ptr<TrptCustomMemoView> head(DotMatrix ? static_cast<TrptCustomMemoView*>(new TrptDMPMemoView(nullptr))
                                                         : new TrptMemoView(nullptr));
      std::unique_ptr<TrptCustomMemoView> data(DotMatrix ? static_cast<TrptCustomMemoView*>(new TrptDMPMemoView(nullptr))
                                                         : new TrptMemoView(nullptr));
      // The scratch objects have no report to look their style up in: they take it directly.
      auto take = [&](TrptCustomMemoView* M, const std::string& Name) {
        TrptStyleItem* item = styles ? styles->Find(Name) : nullptr;
        if (!item) return;
        M->Color = item->Color;
        M->SetFont(item->Font());
        M->SetFrame(item->Frame());
      };
      if (!DotMatrix) {
        take(head.get(), "Header");
        take(data.get(), "Data");
      }
      for (size_t i = 0; i < n; ++i) {
        head->SetText(cols[i]);
        H[i] = head->CalcWidth();
        // The field's display width in characters, with negative values taken as 0. The data width
        // is that of a run of zeros: a width of 10 is measured as "0000000000".
        const int dw = ds ? std::max(0, ds->GetDisplayWidth(cols[i])) : 0;
        data->SetText(std::string(static_cast<size_t>(dw), '0'));
        D[i] = data->CalcWidth();
        if (H[i] <= D[i]) {
          W[i] = D[i];
          excess += D[i] - H[i];
        } else {
          W[i] = H[i];
        }
        total += W[i];
        sumH += H[i];
        maxH = std::max(maxH, H[i]);
      }
    }
    // Widths shrink when they do not fit but are never stretched to fill the page.
    if (FitWidthCB->Checked() && wp < total) {
      if (sumH <= wp) {
        // The captions fit, so the overrun is taken from the columns with wider data, in
        // proportion to their surplus. With H 50 and 80, D 150 and 60, wp 180: W is 150 and 80,
        // total 230, excess 100; the first column gives up 50 and the sum is 180. excess cannot be
        // 0 here, as total would then equal sumH and fit.
        for (size_t i = 0; i < n; ++i)
          if (H[i] < D[i]) W[i] -= (total - wp) * (D[i] - H[i]) / excess;
      } else {
        // Not even the captions fit: data widths are ignored and the captions scaled down
        // together. H 300 and 100 on a width of 200 become 150 and 50.
        for (size_t i = 0; i < n; ++i) W[i] = H[i] / (sumH / wp);
      }
    }

    // Report title.
    auto* title = newBand(new TrptReportTitle(Report), 0, k7mm);
    title->SetLeft(0);
    TrptCustomMemoView* m = newMemo(title);
    m->SetHeight(k6mm);
    m->Align = baWidth;
    m->HAlign = haCenter;
    m->VAlign = vaCenter;
    m->SetText("Report");
    m->SetStyle("Title");
    Extended y = 30;

    // Column captions.
    const bool tabular = !ColumnarRB->Checked();
    // The columnar layout gets no page header, as its captions stand beside the data in the data
    // band.
    if (tabular) {
      auto* header = newBand(new TrptPageHeader(Report), y, k7mm);
      // Spans the width behind the captions. Its final height has to wait until the number of
      // caption rows is known.
      TrptCustomMemoView* line = newMemo(header);
      line->SetBounds(0, 0, wp, k6mm);
      line->SetStyle("Header line");
      Extended x = 0, row = 0;
      for (size_t i = 0; i < n; ++i) {
        // Starts a new row when the column would pass the right edge. The 1 unit of slack keeps
        // rounding in the fitted widths from pushing the last column down. The data band uses the
        // same test, so captions and data break at the same columns.
        if (W[i] + x > wp + 1) {
          x = 0;
          row += k6mm;
        }
        TrptCustomMemoView* c = newMemo(header);
        c->SetBounds(x, row, W[i], k6mm);
        c->SetText(cols[i]);
        c->SetStyle("Header");
        x += W[i];
      }
      header->SetHeight(row + k6mm);
      // Dot matrix headers go without the line; deleting it also takes it off the band.
      if (DotMatrix) delete line;
      else line->SetHeight(row + k6mm);
      y += header->Height();
    }

    // Groups.
    const std::string dsName = ds ? ds->UserName() : std::string();
    // Headers are stacked from the first group to the last. The footers made further down get tops
    // 1000, 970, 940 and so on, so the last group's footer comes first and the groups close in
    // reverse order.
    for (const std::string& g : groups) {
      auto* gh = static_cast<TrptGroupHeader*>(newBand(new TrptGroupHeader(Report), y, k7mm));
      // Builds the dataset name, a dot and the quoted field, for example Customers."Company"; the
      // memo's text is the same expression in brackets.
      gh->Condition = dsName + ".\"" + g + "\"";
      y += 30;
      TrptCustomMemoView* c = newMemo(gh);
      c->SetHeight(k6mm);
      c->Align = baWidth;
      c->VAlign = vaCenter;
      c->SetDataSet(ds);
      c->DataField = g;
      c->SetText("[" + dsName + ".\"" + g + "\"]");
      c->SetStyle("Group header");
    }

    // Data.
    auto* master = static_cast<TrptDataBand*>(newBand(new TrptMasterData(Report), y, k5mm));
    // May be null when no dataset was chosen. There are no columns or groups then, and the loops
    // below do nothing.
    master->SetDataSet(ds);
    y += 30;
    {
      Extended x = 0, row = 0;
      for (size_t i = 0; i < n; ++i) {
        const std::string expr = "[" + dsName + ".\"" + cols[i] + "\"]";
        if (tabular) {
          if (W[i] + x > wp + 1) {
            x = 0;
            row += k5mm;
          }
          TrptCustomMemoView* c = newMemo(master);
          c->SetBounds(x, row, W[i], k5mm);
          c->SetDataSet(ds);
          c->DataField = cols[i];
          c->SetText(expr);
          c->SetStyle("Data");
          x += W[i];
        } else {
          // One field per row: the caption in a column as wide as the widest caption, a gap of
          // k5mm, then the data. With maxH 90 the data starts at about 109. The data keeps its
          // measured width D, so fitting to the page has no effect on this layout.
          TrptCustomMemoView* cap = newMemo(master);
          cap->SetBounds(0, row, maxH, k5mm);
          cap->SetText(cols[i]);
          cap->SetStyle("Header");
          TrptCustomMemoView* c = newMemo(master);
          c->SetBounds(maxH + k5mm, row, D[i], k5mm);
          c->SetDataSet(ds);
          c->DataField = cols[i];
          c->SetText(expr);
          c->SetStyle("Data");
          row += k5mm;
        }
      }
      // Tabular rows end after their last row; columnar rows have moved past theirs already.
      master->SetHeight(tabular ? row + k5mm : std::max<Extended>(row, k5mm));
      y += master->Height();
    }

    // Group footers, from the last group to the first.
    for (size_t i = 0; i < groups.size(); ++i) newBand(new TrptGroupFooter(Report), 1000 - 30 * static_cast<Extended>(i), 0);

    // Page footer.
    auto* footer = newBand(new TrptPageFooter(Report), 1000, k7mm);
    TrptCustomLineView* rule = DotMatrix ? static_cast<TrptCustomLineView*>(new TrptDMPLineView(Report))
                                         : static_cast<TrptCustomLineView*>(new TrptLineView(Report));
    rule->SetParent(footer);
    rule->MakeUniqueName();
    rule->Align = baWidth;
    rule->Frame()->Typ = TrptFrameTypes{ftTop};
    rule->Frame()->Width = 2;
    // The width is filled in by AlignChildren below, from the baWidth alignment.
    rule->SetBounds(0, 0, 0, 0);
    TrptCustomMemoView* date = newMemo(footer);
    date->SetBounds(0, 1, k20mm, k6mm);
    date->AutoWidth = true;
    date->SetText("[Date] [Time]");
    TrptCustomMemoView* pageNo = newMemo(footer);
    // The left position is provisional: baRight moves the object to the band's right edge when the
    // children are aligned.
    pageNo->SetBounds(100, 1, k20mm, k6mm);
    pageNo->Align = baRight;
    pageNo->HAlign = haRight;
    pageNo->SetText("Page [Page#]");

    // The memos have so far only named their styles. The report gets the definitions once they all
    // exist and before the alignment, which then works on the final fonts.
    if (styles) Report->SetStyles(styles);
    // Objects aligned to the band's width or right edge take their places now, as the preview
    // and the exports show them without the designer.
    for (TrptComponent* c : page->Objects)
      if (auto* b = dynamic_cast<TrptBand*>(c)) b->AlignChildren();
    // An empty answer means the report fits. Counted after everything is built, so the columns,
    // groups and bands are all included.
    refusal = rptObjectRoomRefusal(0, rptObjectCount(Report));
    if (!refusal.empty()) before.Restore(Report);
  } catch (...) {
    // Closes BeginReload on the failing path as well, before the error goes on to the caller.
    if (Designer) Designer->RebuildFromReport();
    throw;
  }
  if (Designer) Designer->RebuildFromReport();
  // Shown after the rebuild, so the designer already displays the restored report behind the
  // message. The bands are not spaced out then, as they are the earlier report's.
  if (!refusal.empty()) {
    rptShowError(refusal);
    return;
  }
  // The band tops above are a stacking order only: the design surface spaces the bands out.
  if (auto* window = dynamic_cast<TrptDesignerForm*>(Designer); window && window->Workspace) {
    window->Workspace->AdjustBands();
    window->RepaintWorkspace();
  }
}
