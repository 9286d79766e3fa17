// The page settings dialog.
#include "report/output/rptpagesetup.h"

#include <memory>
#include <utility>

#include "platform/rtl/inifiles.h"
#include "platform/rtl/strings.h"
#include "platform/vcl/stdctrls.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptres.h"
#include "report/core/rptutils.h"
#include "report/output/rptprinters.h"
#include "report/output/rptuitexts.h"

// Shows a page's paper size, orientation and margins in inches or centimetres and writes them back
// after OK. DoShow loads the page into the controls, a change of paper or orientation asks the
// current printer for the resulting size, and DoHide applies the input. Page has to be set before
// the dialog is shown, otherwise nothing is loaded or applied. The Updating flag keeps the
// dialog's own writes to the edits from acting like user input.
ORV_CLASS_IMPL(TrptPageSettingsForm, TForm)

namespace {

// As in the other helpers below, Owner frees the control while Parent displays it, and X and Y are
// relative to Parent.
TLabel* NewLabel(TComponent* Owner, TWinControl* Parent, int X, int Y, int W) {
  auto* l = new TLabel(Owner);
  l->SetParent(Parent);
  l->SetBounds(X, Y, W, 14);
  return l;
}

TEdit* NewEdit(TComponent* Owner, TWinControl* Parent, int X, int Y) {
  auto* e = new TEdit(Owner);
  e->SetParent(Parent);
  e->SetBounds(X, Y, 60, 21);
  return e;
}

TGroupBox* NewGroup(TComponent* Owner, TWinControl* Parent, int X, int Y, int W, int H) {
  auto* g = new TGroupBox(Owner);
  g->SetParent(Parent);
  g->SetBounds(X, Y, W, H);
  return g;
}

TRadioButton* NewRadio(TComponent* Owner, TWinControl* Parent, int X, int Y, int W) {
  auto* r = new TRadioButton(Owner);
  r->SetParent(Parent);
  r->SetBounds(X, Y, W, 17);
  return r;
}

// Reads a number the way the dialog shows it; false when the text is not one.
bool ParseNumber(const std::string& Text, Extended& Value) {
  // The conversion reports bad text by an exception, which is turned into a result here because
  // half-typed input is normal in the edits. Value keeps its previous content on failure.
  try {
    Value = rptTextToFloat(Text);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

TrptPageSettingsForm::TrptPageSettingsForm(TComponent* AOwner) : TForm(AOwner) {
  rptInstallPreviewTexts();
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetCaption("Page Settings");
  SetClientWidth(400);
  SetClientHeight(290);
  SizeGB = NewGroup(this, this, 8, 4, 236, 120);
  WidthL = NewLabel(this, SizeGB, 10, 20, 60);
  WidthE = NewEdit(this, SizeGB, 76, 16);
  UnitL1 = NewLabel(this, SizeGB, 142, 20, 30);
  HeightL = NewLabel(this, SizeGB, 10, 48, 60);
  HeightE = NewEdit(this, SizeGB, 76, 44);
  UnitL2 = NewLabel(this, SizeGB, 142, 48, 30);
  SizeL = NewLabel(this, SizeGB, 10, 76, 60);
  SizeCB = new TComboBox(this);
  SizeCB->SetParent(SizeGB);
  SizeCB->SetStyle(csDropDownList);
  SizeCB->SetBounds(10, 90, 216, 21);
  OrientationGB = NewGroup(this, this, 252, 4, 140, 120);
  PortraitRB = NewRadio(this, OrientationGB, 10, 40, 120);
  LandscapeRB = NewRadio(this, OrientationGB, 10, 70, 120);
  MarginsGB = NewGroup(this, this, 8, 128, 384, 78);
  LeftL = NewLabel(this, MarginsGB, 10, 22, 50);
  MarginLeftE = NewEdit(this, MarginsGB, 62, 18);
  UnitL3 = NewLabel(this, MarginsGB, 126, 22, 30);
  TopL = NewLabel(this, MarginsGB, 10, 50, 50);
  MarginTopE = NewEdit(this, MarginsGB, 62, 46);
  UnitL4 = NewLabel(this, MarginsGB, 126, 50, 30);
  RightL = NewLabel(this, MarginsGB, 196, 22, 50);
  MarginRightE = NewEdit(this, MarginsGB, 250, 18);
  UnitL5 = NewLabel(this, MarginsGB, 314, 22, 30);
  BottomL = NewLabel(this, MarginsGB, 196, 50, 50);
  MarginBottomE = NewEdit(this, MarginsGB, 250, 46);
  UnitL6 = NewLabel(this, MarginsGB, 314, 50, 30);
  OtherGB = NewGroup(this, this, 8, 210, 220, 70);
  ApplyToCurRB = NewRadio(this, OtherGB, 10, 20, 200);
  ApplyToAllRB = NewRadio(this, OtherGB, 10, 44, 200);
  ApplyToCurRB->SetChecked(true);
  OKB = new TButton(this);
  OKB->SetParent(this);
  OKB->SetBounds(236, 255, 75, 25);
  OKB->SetDefault(true);
  OKB->SetModalResult(mrOk);
  CancelB = new TButton(this);
  CancelB->SetParent(this);
  CancelB->SetBounds(317, 255, 75, 25);
  CancelB->SetCancel(true);
  CancelB->SetModalResult(mrCancel);

  PortraitRB->OnClick = [this](TObject*) { OrientationClick(); };
  LandscapeRB->OnClick = [this](TObject*) { OrientationClick(); };
  SizeCB->OnClick = [this](TObject*) { SizeChanged(); };
  SizeCB->OnSelect = [this](TObject*) { SizeChanged(); };
  // OnChange also fires when code sets the text, which is why SizeEdited checks Updating first.
  WidthE->OnChange = [this](TObject*) { SizeEdited(); };
  HeightE->OnChange = [this](TObject*) { SizeEdited(); };
  // A value that is not a number (or a unit the dialog cannot convert) keeps the dialog open
  // and the page as it was.
  OKB->OnClick = [this](TObject*) {
    std::string error;
    if (!Validate(error)) {
      // The button has already put mrOk on the form when its click handler runs; mrNone takes that
      // back, so the form does not close.
      SetModalResult(mrNone);
      rptShowError(error);
    }
  };
}

// Only reports the choice. ApplyToPage changes the one page held in Page, so carrying the settings
// to other pages is up to the caller.
bool TrptPageSettingsForm::ApplyToAll() const { return ApplyToAllRB->Checked(); }

// Page measures are in millimetres. A width of 210 shows as 21 in centimetres (units 0, 2 and 3)
// and as about 8.27 in inches (unit 1).
Extended TrptPageSettingsForm::ToUnits(Extended MM) const {
  switch (Units) {
    case 1: return MM / 25.4;
    case 0:
    case 2:
    case 3: return MM / 10;
    default: return 0;
  }
}

// The inverse of ToUnits: 8.5 inches become 215.9 mm. An unknown unit yields 0, so Validate must
// refuse it before a page is written, or the page would get zero sizes.
Extended TrptPageSettingsForm::FromUnits(Extended Value) const {
  switch (Units) {
    case 1: return Value * 25.4;
    case 0:
    case 2:
    case 3: return Value * 10;
    default: return 0;
  }
}

void TrptPageSettingsForm::LoadPage() {
  // Filling the width and height fires their change handlers, which would replace the paper
  // selection just made with the first entry.
  Updating = true;
  SetCaption(rptTextById(400));
  WidthL->SetCaption(rptTextById(401));
  HeightL->SetCaption(rptTextById(402));
  SizeL->SetCaption(rptTextById(403));
  OrientationGB->SetCaption(rptTextById(404));
  LeftL->SetCaption(rptTextById(405));
  TopL->SetCaption(rptTextById(406));
  RightL->SetCaption(rptTextById(407));
  BottomL->SetCaption(rptTextById(408));
  MarginsGB->SetCaption(rptTextById(409));
  PortraitRB->SetCaption(rptTextById(410));
  LandscapeRB->SetCaption(rptTextById(411));
  OKB->SetCaption(rptTextById(1));
  CancelB->SetCaption(rptTextById(2));
  OtherGB->SetCaption(rptTextById(412));
  ApplyToCurRB->SetCaption(rptTextById(413));
  ApplyToAllRB->SetCaption(rptTextById(414));
  // Taken from the settings stored for the designer form. It stays 0, centimetres, without a
  // report, a store or a stored value.
  Units = 0;
  if (Report) {
    std::unique_ptr<TCustomIniFile> ini(Report->OpenSettingsStore());
    if (ini) Units = ini->ReadInteger("Form.TrptDesignerForm", "Units", 0);
  }
  const std::string unit = Units == 1 ? rptGet("uInch") : (Units >= 0 && Units <= 3) ? rptGet("uCm") : "";
  for (TLabel* l : {UnitL1, UnitL2, UnitL3, UnitL4, UnitL5, UnitL6}) l->SetCaption(unit);
  // Without a selected printer the paper list stays empty, but the page's sizes and margins are
  // still shown.
  TrptCustomPrinter* printer = rptGlobalPrinters()->PrinterIndex() >= 0 ? rptGlobalPrinters()->GetPrinter() : nullptr;
  SizeCB->Items()->Clear();
  if (printer) SizeCB->Items()->Assign(printer->Papers.get());
  if (Page) {
    // A paper the printer does not list falls back to entry 256, the number ApplyToPage also uses
    // without a printer. With no printer the index stays -1 and nothing is selected.
    int index = printer ? printer->IndexOfPaper(Page->PaperSize()) : -1;
    if (index < 0 && printer) index = printer->IndexOfPaper(256);
    SizeCB->SetItemIndex(index);
    WidthE->SetText(rptFloatToText(ToUnits(Page->PaperWidth())));
    HeightE->SetText(rptFloatToText(ToUnits(Page->PaperHeight())));
    MarginLeftE->SetText(rptFloatToText(ToUnits(Page->LeftMargin)));
    MarginTopE->SetText(rptFloatToText(ToUnits(Page->TopMargin)));
    MarginRightE->SetText(rptFloatToText(ToUnits(Page->RightMargin)));
    MarginBottomE->SetText(rptFloatToText(ToUnits(Page->BottomMargin)));
    PortraitRB->SetChecked(Page->Orientation() == poPortrait);
    LandscapeRB->SetChecked(Page->Orientation() == poLandscape);
  }
  // The flag has to be cleared first, because SizeChanged returns at once while it is set. The
  // call then runs the loaded size through the printer.
  Updating = false;
  OrientationClick();
}

void TrptPageSettingsForm::OrientationClick() { SizeChanged(); }

void TrptPageSettingsForm::SizeChanged() {
  if (Updating || rptGlobalPrinters()->PrinterIndex() < 0) return;
  Extended w = 0, h = 0;
  // With unreadable text in either edit nothing is recalculated and the user's input stays as
  // typed.
  if (!ParseNumber(WidthE->Text(), w) || !ParseNumber(HeightE->Text(), h)) return;
  Updating = true;
  TrptCustomPrinter* printer = rptGlobalPrinters()->GetPrinter();
  const int paper = printer->PaperNumberOfName(SizeCB->Text());
  // Without the reset on an exception the flag would stay set, and the dialog would ignore further
  // changes of size or paper.
  try {
    printer->SetPaperForView(paper, LandscapeRB->Checked(), FromUnits(w), FromUnits(h));
    WidthE->SetText(rptFloatToText(ToUnits(printer->PaperWidth)));
    HeightE->SetText(rptFloatToText(ToUnits(printer->PaperHeight)));
  } catch (...) {
    Updating = false;
    throw;
  }
  Updating = false;
}

// A size typed by hand need not match the selected paper any more, so the selection moves to the
// first entry of the list. ApplyToPage later takes the paper number from that entry.
void TrptPageSettingsForm::SizeEdited() {
  if (Updating) return;
  if (SizeCB->Items()->Count() > 0) SizeCB->SetItemIndex(0);
}

bool TrptPageSettingsForm::Validate(std::string& Error) const {
  if (Units < 0 || Units > 3) {
    Error = "Unknown measurement unit " + IntToStr(Units) + "; the page settings stay unchanged";
    return false;
  }
  const std::pair<TEdit*, TLabel*> fields[] = {{WidthE, WidthL},         {HeightE, HeightL},
                                               {MarginLeftE, LeftL},     {MarginTopE, TopL},
                                               {MarginRightE, RightL},   {MarginBottomE, BottomL}};
  // Stops at the first bad field, so the message names one field by its label. Zero is accepted;
  // only negative values are refused.
  for (const auto& [edit, label] : fields) {
    Extended v = 0;
    if (!ParseNumber(edit->Text(), v)) {
      Error = "'" + edit->Text() + "' is not a valid number (" + label->Caption() + ")";
      return false;
    }
    if (v < 0) {
      Error = "'" + edit->Text() + "' must not be negative (" + label->Caption() + ")";
      return false;
    }
  }
  return true;
}

// Returns false before the first change to the page, so a refused input cannot leave it half
// updated.
bool TrptPageSettingsForm::ApplyToPage() {
  std::string error;
  if (!Page || !Validate(error)) return false;
  Extended w = 0, h = 0, l = 0, t = 0, r = 0, b = 0;
  // These results need no check, since Validate has just parsed the same six texts.
  ParseNumber(WidthE->Text(), w);
  ParseNumber(HeightE->Text(), h);
  ParseNumber(MarginLeftE->Text(), l);
  ParseNumber(MarginTopE->Text(), t);
  ParseNumber(MarginRightE->Text(), r);
  ParseNumber(MarginBottomE->Text(), b);
  int paper = 256;
  if (rptGlobalPrinters()->PrinterIndex() >= 0)
    paper = rptGlobalPrinters()->GetPrinter()->PaperNumberOfName(SizeCB->Text());
  // Width and height follow the orientation, so the sizes shown in the dialog are written after
  // it.
  Page->SetOrientation(LandscapeRB->Checked() ? poLandscape : poPortrait);
  Page->SetPaperWidth(FromUnits(w));
  Page->SetPaperHeight(FromUnits(h));
  Page->SetPaperSize(paper);
  Page->LeftMargin = FromUnits(l);
  Page->RightMargin = FromUnits(r);
  Page->TopMargin = FromUnits(t);
  Page->BottomMargin = FromUnits(b);
  // Comes last because the children have to be aligned to the final size and margins.
  Page->AlignChildren();
  return true;
}

// Loading before the base call means the controls are already filled when the inherited show
// handling runs.
void TrptPageSettingsForm::DoShow() {
  LoadPage();
  TForm::DoShow();
}

// FApplied keeps a repeated hide from applying the values again. If they cannot be applied, mrOk
// is turned into mrCancel, so the caller does not take the page as changed.
void TrptPageSettingsForm::DoHide() {
  if (ModalResult() == mrOk && !FApplied) {
    FApplied = true;
    if (!ApplyToPage()) SetModalResult(mrCancel);
  }
  TForm::DoHide();
}
