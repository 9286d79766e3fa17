/*
 * Implements the designer's text dialogs: an editor for a text object's memo, a builder for system
 * variables and aggregates, an expression editor, a display format chooser and a plain line
 * editor. The memo editor opens the aggregate and format dialogs itself, asks
 * rptDialogEditExpression for expressions, and pastes what comes back over its selection.
 * Constructors create the controls and wire the handlers, while state that depends on the edited
 * object or the stored settings is loaded in DoShow, so callers set a dialog's inputs before
 * ShowModal and read its result after mrOk. Placement settings live in the report's settings
 * store, which may be absent.
 */
#include "report/designer/rpteditortext.h"

#include <memory>
#include <vector>

#include "platform/rtl/inifiles.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/strutils.h"
#include "platform/win/winuser.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptres.h"
#include "report/core/rptservices.h"
#include "report/core/rptview.h"
#include "report/designer/rptdesigntexts.h"
#include "report/designer/rptdialogservices.h"
#include "report/designer/rptdialogutil.h"
#include "report/output/rptdock.h"

ORV_CLASS_IMPL(TrptMemoEditorForm, TForm)
ORV_CLASS_IMPL(TrptSysMemoEditorForm, TForm)
ORV_CLASS_IMPL(TrptExprEditorForm, TForm)
ORV_CLASS_IMPL(TrptFormatEditorForm, TForm)
ORV_CLASS_IMPL(TrptStringsEditorForm, TForm)

std::string rptDelimitExpression(const std::string& Delimiters, const std::string& Expr) {
  // Delimiters holds the opening and closing marks split by a comma, so "[,]" gives "[" and "]".
  // Without a comma the whole string opens the expression and nothing closes it.
  std::string open = Delimiters, close;
  const size_t comma = Delimiters.find(',');
  if (comma != std::string::npos) {
    open = Delimiters.substr(0, comma);
    close = Delimiters.substr(comma + 1);
  }
  std::string e = Expr;
  // One pair of angle brackets around the whole expression is dropped, because the delimiters take
  // its place: <Orders."Qty"> becomes [Orders."Qty"]. A second '<' means the outer characters may
  // belong to different operands, so <a>+<b> keeps its brackets.
  if (e.size() >= 2 && e.front() == '<' && e.back() == '>' && e.find('<', 1) == std::string::npos)
    e = e.substr(1, e.size() - 2);
  return open + e + close;
}

// Builds the tag that goes inside an expression's delimiters, with a leading space to part it from
// the expression. The letter after '#' gives the kind: n, d or b. A numeric "%2.2f" with separator
// "," gives " #n%2,2f". Other kinds give an empty string, which InsertFormatTag takes as nothing
// to insert.
std::string rptFormatTag(const TrptFormat& Format) {
  switch (Format.Kind) {
    case fkNumeric: {
      std::string sep = Format.DecimalSeparator.empty() ? std::string(1, DecimalSeparator) : Format.DecimalSeparator;
      std::string s;
      // The separator travels inside the format string itself: each ',', '-' or '.' is replaced by
      // it, and the tag has no other field for it.
      for (char c : Format.FormatStr) {
        if (c == ',' || c == '-' || c == '.') s += sep;
        else s += c;
      }
      return " #n" + s;
    }
    case fkDateTime: return " #d" + Format.FormatStr;
    case fkBoolean: return " #b" + Format.FormatStr;
    default: return "";
  }
}

namespace {

// Ctrl+Enter closes a dialog with OK, Esc with Cancel, Ctrl+A selects the memo's text.
void MemoKeys(TForm* F, TMemo* M) {
  // Setting Key to 0 marks the keystroke as handled, so the memo does not act on it as well.
  // Letter keys arrive as upper-case virtual key codes, so comparing with 'A' works whatever the
  // Caps Lock state.
  M->OnKeyDown = [F, M](TObject*, WORD& Key, TShiftState Shift) {
    if (Key == VK_RETURN && Shift.Contains(ssCtrl)) {
      Key = 0;
      F->SetModalResult(mrOk);
    } else if (Key == VK_ESCAPE) {
      Key = 0;
      F->SetModalResult(mrCancel);
    } else if (Key == 'A' && Shift.Contains(ssCtrl)) {
      Key = 0;
      M->SelectAll();
    }
  };
}

// Fallback source of the report for dialogs that were given no object. It gives null when the
// owner is not a designer or there is no owner, so callers must check.
TrptReport* DesignerReport(TComponent* Owner) {
  if (auto* d = dynamic_cast<TrptCustomDesigner*>(Owner)) return d->Report;
  return nullptr;
}

}  // namespace

// ---- Text object dialog ----

TrptMemoEditorForm::TrptMemoEditorForm(TComponent* AOwner) : TForm(AOwner) {
  using namespace rptdlg;
  rptInstallDesignerTexts();
  SetupDialog(this, rptTextById(3900), 470, 300);
  SetBorderStyle(bsSizeable);
  ToolBar = NewToolBar(this);
  ExprB = NewToolButton(this, ToolBar, rptTextById(3901), rptTextById(3901));
  AggregateB = NewToolButton(this, ToolBar, rptTextById(3902), rptTextById(3902));
  FormatB = NewToolButton(this, ToolBar, rptTextById(3903), rptTextById(3903));
  WordWrapB = NewToolButton(this, ToolBar, rptTextById(3904), rptTextById(3904));
  // The button's pressed state is also where the wrap setting is kept while the dialog is open;
  // DoHide stores it from there.
  WordWrapB->SetStyle(tbsCheck);
  OkB = NewToolButton(this, ToolBar, rptTextById(1), rptTextById(1));
  CancelB = NewToolButton(this, ToolBar, rptTextById(2), rptTextById(2));
  Memo = new TMemo(this);
  Memo->SetParent(this);
  Memo->SetAlign(alClient);
  Memo->SetScrollBars(ssBoth);
  Memo->SetWordWrap(false);
  MemoKeys(this, Memo);
  ExprB->OnClick = [this](TObject*) { InsertExpression(); };
  AggregateB->OnClick = [this](TObject*) { InsertAggregate(); };
  FormatB->OnClick = [this](TObject*) { InsertFormat(); };
  WordWrapB->OnClick = [this](TObject*) { SetWordWrap(WordWrapB->Down()); };
  // Toolbar buttons carry no modal result of their own, so both closing buttons set it by hand.
  OkB->OnClick = [this](TObject*) { SetModalResult(mrOk); };
  CancelB->OnClick = [this](TObject*) { SetModalResult(mrCancel); };
}

// Keeps the button, the memo and the scroll bars in step, for a click as well as for the stored
// value. Wrapped lines never run past the right edge, so only the vertical bar is left then.
void TrptMemoEditorForm::SetWordWrap(bool Value) {
  WordWrapB->SetDown(Value);
  Memo->SetWordWrap(Value);
  Memo->SetScrollBars(Value ? ssVertical : ssBoth);
}

void TrptMemoEditorForm::DoShow() {
  TrptReport* report = MemoView ? MemoView->GetReport() : DesignerReport(Owner());
  if (report) {
    // The store is owned here and released at the end of the block. A null store leaves the
    // constructor's size and wrap setting in force.
    std::unique_ptr<TCustomIniFile> ini(report->OpenSettingsStore());
    if (ini) {
      ini->WriteBool("Form.TrptMemoEditorForm", "Visible", true);
      SetWordWrap(ini->ReadBool("Form.TrptMemoEditorForm", "WordWrap", false));
      rptReadFormPlacement(ini.get(), this);
    }
  }
  // The services are optional hooks, each tested before it is called. Without them the memo uses
  // Arial at size 10.
  auto& s = rptDialogServices();
  if (MemoView && s.UseObjectFont && s.UseObjectFont()) {
    Memo->Font()->Assign(MemoView->Font());
    // Assign brings the object's colour along, so black has to be set after it.
    Memo->Font()->SetColor(clBlack);
    Memo->Font()->SetHeight(MemoView->Font()->Height());
  } else {
    Memo->Font()->SetName(s.MemoFontName ? s.MemoFontName() : "Arial");
    Memo->Font()->SetSize(s.MemoFontSize ? s.MemoFontSize() : 10);
  }
  if (MemoView) Memo->SetText(MemoView->Text());
  // Done after the text is set: the caret starts at the beginning with nothing selected, so a
  // first insertion from the toolbar replaces no text.
  Memo->SetSelStart(0);
  Memo->SetSelLength(0);
  TForm::DoShow();
}

// Runs however the dialog closes, so placement and wrap setting are kept after Cancel too. The
// edited text is not written to MemoView here.
void TrptMemoEditorForm::DoHide() {
  TrptReport* report = MemoView ? MemoView->GetReport() : DesignerReport(Owner());
  if (report) {
    std::unique_ptr<TCustomIniFile> ini(report->OpenSettingsStore());
    if (ini) {
      rptWriteFormPlacement(ini.get(), this);
      ini->WriteBool("Form.TrptMemoEditorForm", "WordWrap", WordWrapB->Down());
    }
  }
  TForm::DoHide();
}

void TrptMemoEditorForm::InsertExpression() {
  const std::string e = rptDialogEditExpression(Owner(), "");
  // An empty result leaves the memo and its selection alone; SetSelText with it would delete the
  // selected text.
  if (e.empty()) return;
  Memo->SetSelText(rptDelimitExpression(MemoView ? MemoView->ExpressionDelimiters : "[,]", e));
}

void TrptMemoEditorForm::InsertAggregate() {
  std::unique_ptr<TrptSysMemoEditorForm> f(new TrptSysMemoEditorForm(Owner()));
  // Set before ShowModal, because the dialog's DoShow picks its layout from this flag and fills
  // its band and dataset lists from Report and Page. Where those stay null it falls back on the
  // designer's own.
  f->AggregateOnly = true;
  if (MemoView) {
    f->Report = MemoView->GetReport();
    f->Page = MemoView->GetPage();
  }
  if (f->ShowModal() == mrOk) Memo->SetSelText(f->Text);
}

void TrptMemoEditorForm::InsertFormat() {
  std::unique_ptr<TrptFormatEditorForm> f(new TrptFormatEditorForm(Owner()));
  if (f->ShowModal() == mrOk) InsertFormatTag(*f->Format());
}

void TrptMemoEditorForm::InsertFormatTag(const TrptFormat& Format) {
  const std::string tag = rptFormatTag(Format);
  if (tag.empty()) return;
  const std::string text = Memo->Text();
  const int caret = Memo->SelStart();
  // A caret just behind a closing bracket is moved inside it, so the tag joins that expression: in
  // "[Qty]" with the caret at 5 it moves to 4, and " #n%2.2f" gives "[Qty #n%2.2f]". With a
  // selection the caret stays put and the tag replaces the selected text.
  if (caret > 0 && caret <= static_cast<int>(text.size()) && text[static_cast<size_t>(caret - 1)] == ']' &&
      Memo->SelLength() == 0)
    Memo->SetSelStart(caret - 1);
  Memo->SetSelText(tag);
}

// ---- System text dialog ----

TrptSysMemoEditorForm::TrptSysMemoEditorForm(TComponent* AOwner) : TForm(AOwner) {
  using namespace rptdlg;
  rptInstallDesignerTexts();
  SetupDialog(this, rptTextById(3300), 380, 352);
  SysVarRB = NewRadio(this, this, 8, 8, rptTextById(3301));
  AggregateRB = NewRadio(this, this, 120, 8, rptTextById(3302));
  TextRB = NewRadio(this, this, 240, 8, rptTextById(3309));
  SysVarGB = NewGroup(this, this, 8, 32, 364, 48, rptTextById(3301));
  SysVarCB = NewCombo(this, SysVarGB, 10, 18, 344);
  for (int i = 1; i <= 6; ++i) SysVarCB->Items()->Add(rptGet("vt" + IntToStr(i)));
  AggregatePanel = new TPanel(this);
  AggregatePanel->SetParent(this);
  AggregatePanel->SetBounds(8, 84, 364, 168);
  AggregatePanel->SetBevelOuter(bvNone);
  FunctionL = NewLabel(this, AggregatePanel, 4, 6, 90, rptTextById(3305));
  FunctionCB = NewCombo(this, AggregatePanel, 100, 2, 120, true);
  for (const char* f : {"SUM", "MIN", "MAX", "AVG", "COUNT"}) FunctionCB->Items()->Add(f);
  FunctionCB->SetItemIndex(0);
  DataBandL = NewLabel(this, AggregatePanel, 4, 32, 90, rptTextById(3307));
  DataBandCB = NewCombo(this, AggregatePanel, 100, 28, 260, true);
  DataSetL = NewLabel(this, AggregatePanel, 4, 58, 90, rptTextById(3303));
  DataSetCB = NewCombo(this, AggregatePanel, 100, 54, 260, true);
  DataFieldL = NewLabel(this, AggregatePanel, 4, 84, 90, rptTextById(3304));
  DataFieldCB = NewCombo(this, AggregatePanel, 100, 80, 260, true);
  ExpressionL = NewLabel(this, AggregatePanel, 4, 110, 90, rptTextById(3306));
  ExpressionE = NewEdit(this, AggregatePanel, 100, 106, 236);
  ExpressionB = NewButton(this, AggregatePanel, 338, 106, 22, "...");
  CountInvisibleCB = NewCheck(this, AggregatePanel, 4, 136, 170, rptTextById(3308));
  RunningTotalCB = NewCheck(this, AggregatePanel, 180, 136, 170, rptTextById(3310));
  TextGB = NewGroup(this, this, 8, 256, 364, 48, rptTextById(3309));
  TextE = NewEdit(this, TextGB, 10, 18, 344);
  OkB = NewOkButton(this, 216, 316);
  CancelB = NewCancelButton(this, 297, 316);

  DataBandCB->OnChange = [this](TObject*) { DataBandChanged(); };
  DataSetCB->OnChange = [this](TObject*) { DataSetChanged(); };
  // BuildText prefers a typed expression to the chosen field, so a new field only takes effect
  // once the expression is cleared.
  DataFieldCB->OnChange = [this](TObject*) { ExpressionE->SetText(""); };
  ExpressionB->OnClick = [this](TObject*) {
    const std::string e = rptDialogEditExpression(Owner(), ExpressionE->Text());
    // An empty answer keeps the present expression.
    if (!e.empty()) ExpressionE->SetText(e);
  };
  // Text is both input and result: DoShow reads it, and only OK rewrites it, so after Cancel it
  // still holds what the caller passed.
  OkB->OnClick = [this](TObject*) { Text = BuildText(); };
}

void TrptSysMemoEditorForm::DoShow() {
  if (!Report) Report = DesignerReport(Owner());
  if (!Page)
    if (auto* d = dynamic_cast<TrptCustomDesigner*>(Owner())) Page = d->Page;
  // Caption widths vary with the language and font, so the radio buttons are measured and laid out
  // again on each show. A caption 60 pixels wide gives a width of 84; with the first button at 8,
  // the second then starts at 8 + 84 + 8 = 100.
  for (TRadioButton* b : {SysVarRB, AggregateRB, TextRB}) b->SetWidth(Canvas()->TextWidth(b->Caption()) + 24);
  AggregateRB->SetLeft(SysVarRB->Left() + SysVarRB->Width() + 8);
  TextRB->SetLeft(AggregateRB->Left() + AggregateRB->Width() + 8);
  DataBandCB->Items()->Clear();
  if (Page)
    for (TrptComponent* c : Page->GetAllObjects())
      if (dynamic_cast<TrptDataBand*>(c)) DataBandCB->Items()->AddObject(c->Name(), c);
  DataSetCB->Items()->Clear();
  if (Report) Report->ListDataSets(DataSetCB->Items(), false);
  std::string text = Text;
  // Text is expected to end in two extra characters, such as the line break after a memo's last
  // line, and these are cut before the comparison: "Date\r\n" becomes "Date". Anything shorter
  // than two characters counts as empty.
  if (!text.empty()) text = text.size() >= 2 ? text.substr(0, text.size() - 2) : "";
  // The aggregate-only layout hides everything but the panel, moves it up and shrinks the form
  // around it. With a panel height of 168 the buttons go to 186 and the client height becomes 219.
  if (AggregateOnly) {
    SetCaption(rptGet("agAggregate"));
    AggregateRB->SetChecked(true);
    for (TControl* c : std::initializer_list<TControl*>{SysVarRB, AggregateRB, TextRB, SysVarCB, TextE, SysVarGB, TextGB})
      c->SetVisible(false);
    AggregatePanel->SetTop(4);
    OkB->SetTop(AggregatePanel->Height() + 18);
    CancelB->SetTop(OkB->Top());
    SetClientHeight(CancelB->Top() + 33);
  } else if (!text.empty() && SysVarCB->Items()->IndexOf(text) < 0) {
    // Text that is no listed variable opens as free text. That includes an existing aggregate,
    // which is not parsed back into the panel's fields.
    TextRB->SetChecked(true);
    TextE->SetText(text);
    SetActiveControl(TextE);
  } else {
    // Reached for a listed variable and for empty text.
    SysVarRB->SetChecked(true);
    SysVarCB->SetItemIndex(SysVarCB->Items()->IndexOf(text));
    SysVarCB->SetText(text);
  }
  TForm::DoShow();
}

// Choosing a band also selects its dataset as a convenience. A band without a dataset, or with a
// TrptUserDataSet, leaves the present choice alone.
void TrptSysMemoEditorForm::DataBandChanged() {
  const int i = DataBandCB->Items()->IndexOf(DataBandCB->Text());
  if (i < 0) return;
  auto* band = dynamic_cast<TrptDataBand*>(DataBandCB->Items()->Objects(i));
  if (!band || !band->DataSet() || dynamic_cast<TrptUserDataSet*>(band->DataSet())) return;
  DataSetCB->SetText(band->DataSet()->UserName());
  DataSetCB->SetItemIndex(DataSetCB->Items()->IndexOf(band->DataSet()->UserName()));
  // Called directly, since setting a combo box from code does not raise its OnChange; without it
  // the field list would still belong to the former dataset.
  DataSetChanged();
}

// Refills the fields from the dataset object stored with the entry; a name not in the list leaves
// them empty. The expression is cleared too, as BuildText would otherwise use it in place of a
// field of the new dataset.
void TrptSysMemoEditorForm::DataSetChanged() {
  DataFieldCB->Items()->Clear();
  const int i = DataSetCB->Items()->IndexOf(DataSetCB->Text());
  if (i >= 0)
    if (auto* d = dynamic_cast<TrptDataSet*>(DataSetCB->Items()->Objects(i))) d->GetFieldList(DataFieldCB->Items());
  ExpressionE->SetText("");
}

// Turns the active mode into the text to insert. Variables and free text are returned as they
// stand, while an aggregate is put together, such as [SUM(<Orders."Qty">,DataBand1,2)] for a
// running total. AggregateOnly overrides the radio buttons.
std::string TrptSysMemoEditorForm::BuildText() const {
  if (SysVarRB->Checked() && !AggregateOnly) return SysVarCB->Text();
  if (TextRB->Checked() && !AggregateOnly) return TextE->Text();
  // The options are added up as bits: 1 counts invisible bands, 2 keeps a running total, and both
  // give 3. Zero is left out of the text.
  int flags = 0;
  if (CountInvisibleCB->Checked()) flags |= 1;
  if (RunningTotalCB->Checked()) flags |= 2;
  const std::string function = FunctionCB->Text();
  const std::string band = DataBandCB->Text();
  std::string args;
  // COUNT takes no value, so the band is its first argument, as in [COUNT(DataBand1,1)], and
  // dataset, field and expression are ignored.
  if (function == "COUNT") {
    args = band;
    if (flags != 0) args += "," + IntToStr(flags);
  } else {
    if (!ExpressionE->Text().empty()) args = ExpressionE->Text();
    else args = "<" + DataSetCB->Text() + ".\"" + DataFieldCB->Text() + "\">";
    // The flags come third, after the band, so without a band they are dropped as well.
    if (!band.empty()) {
      args += "," + band;
      if (flags != 0) args += "," + IntToStr(flags);
    }
  }
  return "[" + function + "(" + args + ")]";
}

// ---- Expression dialog ----

TrptExprEditorForm::TrptExprEditorForm(TComponent* AOwner) : TForm(AOwner) {
  using namespace rptdlg;
  rptInstallDesignerTexts();
  SetupDialog(this, rptTextById(4400), 560, 360);
  SetBorderStyle(bsSizeable);
  ButtonPanel = new TPanel(this);
  ButtonPanel->SetParent(this);
  ButtonPanel->SetAlign(alBottom);
  ButtonPanel->SetHeight(38);
  ButtonPanel->SetBevelOuter(bvNone);
  // Created at left 0 and moved into the panel; the panel's OnResize below gives both buttons
  // their horizontal place.
  OkB = NewOkButton(this, 0, 7);
  OkB->SetParent(ButtonPanel);
  CancelB = NewCancelButton(this, 0, 7);
  CancelB->SetParent(ButtonPanel);
  MemoPanel = new TPanel(this);
  MemoPanel->SetParent(this);
  MemoPanel->SetAlign(alClient);
  MemoPanel->SetBevelOuter(bvNone);
  ExprL = NewLabel(this, MemoPanel, 8, 4, 200, rptTextById(4401));
  ExprL->SetAlign(alTop);
  ExprMemo = new TMemo(this);
  ExprMemo->SetParent(MemoPanel);
  ExprMemo->SetAlign(alClient);
  ExprMemo->SetScrollBars(ssBoth);
  MemoKeys(this, ExprMemo);
  auto& s = rptDialogServices();
  // The data tree is optional. Without the hook, or when it returns null, the dialog is just the
  // memo and its buttons, and no drag handlers are set.
  if (s.CreateDataTree) FDataTree = s.CreateDataTree(AOwner);
  if (FDataTree) {
    TWinControl* tabs = FDataTree->Tabs();
    tabs->SetParent(this);
    tabs->SetAlign(alRight);
    tabs->SetWidth(260);
    FDataTree->SetHintHeights(60, 17);
    FDataTree->UpdateItems();
    FDataTree->OnDblClick = [this] { InsertFromTree(); };
    ExprMemo->OnDragOver = [this](TObject*, TObject* Source, int, int, TDragState, bool& Accept) {
      // Only a drag from this tree with a field under the selection is accepted. The drop handler
      // can therefore ignore its source and insert the tree's current field, just as a double
      // click does.
      Accept = FDataTree->IsTree(Source) && !FDataTree->GetFieldName().empty();
    };
    ExprMemo->OnDragDrop = [this](TObject*, TObject*, int, int) { InsertFromTree(); };
  }
  // Keeps the buttons at the right edge as the form is resized: a panel 560 wide puts OK at 396
  // and Cancel at 477.
  ButtonPanel->OnResize = [this](TObject*) {
    CancelB->SetLeft(ButtonPanel->Width() - 83);
    OkB->SetLeft(ButtonPanel->Width() - 164);
  };
}

TrptExprEditorForm::~TrptExprEditorForm() = default;

// Replaces the memo's selection with the tree's current field; a node that yields no field name
// does nothing.
void TrptExprEditorForm::InsertFromTree() {
  if (!FDataTree) return;
  const std::string s = FDataTree->GetFieldName();
  if (s.empty()) return;
  ExprMemo->SetSelText(s);
  // Focus goes back to the memo so typing can go on after the inserted field. SetFocus on a
  // control that cannot take focus raises an error, hence the check.
  if (ExprMemo->CanFocus()) ExprMemo->SetFocus();
}

// Restores only the placement, and only when the owner is a designer with a report; the expression
// is not touched here.
void TrptExprEditorForm::DoShow() {
  if (TrptReport* r = DesignerReport(Owner())) {
    std::unique_ptr<TCustomIniFile> ini(r->OpenSettingsStore());
    if (ini) {
      ini->WriteBool("Form.TrptExprEditorForm", "Visible", true);
      rptReadFormPlacement(ini.get(), this);
    }
  }
  TForm::DoShow();
}

void TrptExprEditorForm::DoHide() {
  if (TrptReport* r = DesignerReport(Owner())) {
    std::unique_ptr<TCustomIniFile> ini(r->OpenSettingsStore());
    if (ini) rptWriteFormPlacement(ini.get(), this);
  }
  TForm::DoHide();
}

// ---- Display format dialog ----

namespace {
// The position in this array serves as list index and as TrptFormatKind value, cast both ways by
// the format dialog, so the order must match that enum. The strings are also text keys: alone for
// the category's caption, and with a number behind them for its samples.
const char* const kCategories[] = {"fkText", "fkNumber", "fkDateTime", "fkBoolean"};

// "sample;format" entries of a category that the text table has.
std::vector<std::string> CategoryEntries(int Category) {
  std::vector<std::string> out;
  // Category 0 is plain text and has no samples; -1 means nothing is selected.
  if (Category <= 0 || Category > 3) return out;
  for (int i = 1; i <= 10; ++i) {
    const std::string key = std::string(kCategories[Category]) + IntToStr(i);
    const std::string text = rptGet(key);
    // A key that comes back unchanged counts as missing. It is skipped rather than ending the
    // loop, so gaps in the numbering do no harm.
    if (text != key) out.push_back(text);
  }
  return out;
}

std::string BeforeSemicolon(const std::string& S) {
  const size_t p = S.find(';');
  return p == std::string::npos ? S : S.substr(0, p);
}
// Splits at the first semicolon only, so a format may hold more of them: "x;0.00;-0.00" gives
// "0.00;-0.00". An entry without one has an empty format, while BeforeSemicolon returns it whole.
std::string AfterSemicolon(const std::string& S) {
  const size_t p = S.find(';');
  return p == std::string::npos ? "" : S.substr(p + 1);
}
}  // namespace

TrptFormatEditorForm::TrptFormatEditorForm(TComponent* AOwner) : TForm(AOwner), FFormat(new TrptFormat) {
  using namespace rptdlg;
  rptInstallDesignerTexts();
  SetupDialog(this, rptTextById(4500), 400, 288);
  CategoryGB = NewGroup(this, this, 8, 4, 150, 180, rptTextById(4501));
  CategoryLB = new TListBox(this);
  CategoryLB->SetParent(CategoryGB);
  CategoryLB->SetBounds(8, 18, 134, 152);
  FormatGB = NewGroup(this, this, 164, 4, 228, 180, rptTextById(4502));
  FormatLB = new TListBox(this);
  FormatLB->SetParent(FormatGB);
  FormatLB->SetBounds(8, 18, 212, 152);
  // The list is drawn by hand so that an item can keep the whole "sample;format" entry while only
  // the sample is shown. FormatChanged and DoShow read the format back from the same item.
  FormatLB->SetStyle(lbOwnerDrawFixed);
  FormatLB->OnDrawItem = [this](TWinControl*, int Index, RECT R, TOwnerDrawState) {
    TCanvas* c = FormatLB->Canvas();
    c->FillRect(R);
    c->TextOut(R.left + 2, R.top + 1, BeforeSemicolon(FormatLB->Items()->Strings(Index)));
  };
  FormatStrL = NewLabel(this, this, 8, 196, 150, rptTextById(4503));
  FormatE = NewEdit(this, this, 164, 192, 228);
  SeparatorL = NewLabel(this, this, 8, 224, 150, rptTextById(4504));
  SeparatorE = NewEdit(this, this, 164, 220, 40);
  OkB = NewOkButton(this, 236, 254);
  CancelB = NewCancelButton(this, 317, 254);
  CategoryLB->OnClick = [this](TObject*) { CategoryChanged(); };
  FormatLB->OnClick = [this](TObject*) { FormatChanged(); };
  // The only place where the dialog changes FFormat, so Cancel leaves it as it was. With no
  // category selected the kind is 0, and an empty separator box stores the global decimal
  // separator.
  OkB->OnClick = [this](TObject*) {
    const int k = CategoryLB->ItemIndex();
    FFormat->Kind = static_cast<TrptFormatKind>(k < 0 ? 0 : k);
    FFormat->FormatStr = FormatE->Text();
    const std::string sep = SeparatorE->Text();
    // The first character typed, whole (a full-width comma is three bytes).
    FFormat->DecimalSeparator = sep.empty() ? std::string(1, DecimalSeparator) : AnsiLeftStr(sep, 1);
  };
}

TrptFormatEditorForm::~TrptFormatEditorForm() = default;

void TrptFormatEditorForm::DoShow() {
  CategoryLB->Items()->Clear();
  for (const char* c : kCategories) CategoryLB->Items()->Add(rptGet(c));
  CategoryLB->SetItemIndex(static_cast<int>(FFormat->Kind));
  // Called directly because setting ItemIndex raises no OnClick. It has to run before the search
  // below, which looks through the samples it loads.
  CategoryChanged();
  for (int i = 0; i < FormatLB->Items()->Count(); ++i)
    if (AfterSemicolon(FormatLB->Items()->Strings(i)) == FFormat->FormatStr) FormatLB->SetItemIndex(i);
  // The format is shown even if no sample matched it, so a custom format survives being opened and
  // confirmed.
  FormatE->SetText(FFormat->FormatStr);
  SeparatorE->SetText(FFormat->DecimalSeparator);
  TForm::DoShow();
}

// Loads the samples of the chosen category and enables the separator for numbers only, which are
// index 1. FormatE keeps its text until a sample is clicked.
void TrptFormatEditorForm::CategoryChanged() {
  FormatLB->Items()->Clear();
  for (const std::string& e : CategoryEntries(CategoryLB->ItemIndex())) FormatLB->Items()->Add(e);
  const bool number = CategoryLB->ItemIndex() == 1;
  SeparatorE->SetEnabled(number);
  SeparatorL->SetEnabled(number);
}

// A sample is only a starting point: its format is copied into the edit box, where it can still be
// altered, and OK reads the box and not the list.
void TrptFormatEditorForm::FormatChanged() {
  const int i = FormatLB->ItemIndex();
  if (i >= 0) FormatE->SetText(AfterSemicolon(FormatLB->Items()->Strings(i)));
}

// ---- Lines dialog ----

TrptStringsEditorForm::TrptStringsEditorForm(TComponent* AOwner) : TForm(AOwner) {
  using namespace rptdlg;
  rptInstallDesignerTexts();
  SetupDialog(this, rptTextById(4800), 380, 260);
  SetBorderStyle(bsSizeable);
  ToolBar = NewToolBar(this);
  OkB = NewToolButton(this, ToolBar, rptTextById(1), rptTextById(1));
  CancelB = NewToolButton(this, ToolBar, rptTextById(2), rptTextById(2));
  Memo = new TMemo(this);
  Memo->SetParent(this);
  Memo->SetAlign(alClient);
  Memo->SetScrollBars(ssBoth);
  // Plain Enter stays free for starting a new line, so the keyboard way to confirm is Ctrl+Enter.
  MemoKeys(this, Memo);
  // Both buttons only set the modal result. The lines stay in Memo, and nothing here copies them
  // to or from an object.
  OkB->OnClick = [this](TObject*) { SetModalResult(mrOk); };
  CancelB->OnClick = [this](TObject*) { SetModalResult(mrCancel); };
}
