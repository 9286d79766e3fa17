/*
 * Builds a modal dialog for editing a barcode object and copies values between that object and the
 * dialog's controls. Showing the dialog loads the object into the controls, and hiding it writes
 * them back only when the result is OK. In between, the controls hold the only copy of the edits,
 * and the sample is painted straight from them without touching the object. Barcode has to be set
 * before the dialog is shown, since both loading and storing pass over a null one.
 */
#include "report/designer/rptbarcodeeditor.h"

#include <string>

#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/graphics.h"
#include "report/core/rptbarcode.h"
#include "report/core/rptbarcodeview.h"
#include "report/core/rptres.h"
#include "report/core/rptservices.h"
#include "report/core/rptutils.h"
#include "report/designer/rptdesigntexts.h"
#include "report/output/rptuitexts.h"

ORV_CLASS_IMPL(TrptBarcodeEditorForm, TForm)

namespace {

// The barcode generator's types, in the order of their numbers.
const char* const kBarcodeTypes[] = {
    "2_5_interleaved", "2_5_industrial", "2_5_matrix", "Code39",    "Code39 Extended", "Code128A",
    "Code128B",        "Code128C",       "Code93",     "Code93 Extended", "MSI",       "PostNet",
    "Codebar",         "EAN8",           "EAN13",      "UPC_A",     "UPC_E0",          "UPC_E1",
    "UPC Supp2",       "UPC Supp5",      "EAN128A",    "EAN128B",   "EAN128C"};

// The form F owns the new control and frees it, while Parent only places it: the bounds count from
// Parent's corner, so a control in a group box is positioned relative to that box.
template <class T>
T* Make(TrptBarcodeEditorForm* F, TWinControl* Parent, int L, int T0, int W, int H) {
  auto* c = new T(F);
  c->SetParent(Parent);
  c->SetBounds(L, T0, W, H);
  return c;
}

}  // namespace

// The text tables are installed first because the captions further down are looked up by number.
TrptBarcodeEditorForm::TrptBarcodeEditorForm(TComponent* AOwner) : TForm(AOwner) {
  rptInstallDesignerTexts();
  rptInstallPreviewTexts();  // the OK and Cancel captions
  // Null when the owner is not a designer; the expression button then does nothing.
  FDesigner = dynamic_cast<TrptCustomDesigner*>(AOwner);
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(539);
  SetClientHeight(255);
  SetShowHint(true);
  Font()->SetName("Tahoma");
  Font()->SetSize(8);

  CodeLbl = Make<TLabel>(this, this, 8, 8, 260, 14);
  CodeE = Make<TEdit>(this, this, 8, 24, 239, 21);
  CodeEBtn = Make<TSpeedButton>(this, this, 247, 24, 21, 21);
  CodeEBtn->SetCaption("...");
  CodeEBtn->OnClick = [this](TObject*) {
    if (!FDesigner) return;
    std::string expr = CodeE->Text();
    // The expression editor works on a copy, so a cancelled edit or an empty result leaves the
    // code box as it was.
    if (FDesigner->EditExpression(expr) && !expr.empty()) CodeE->SetText(expr);
  };
  TypeLbl = Make<TLabel>(this, this, 8, 52, 260, 14);
  TypeCB = Make<TComboBox>(this, this, 8, 68, 260, 21);
  TypeCB->SetStyle(csDropDownList);
  TypeCB->SetDropDownCount(12);

  OptionsLbl = Make<TGroupBox>(this, this, 8, 96, 127, 113);
  CalcCheckSumCB = Make<TCheckBox>(this, OptionsLbl, 8, 18, 113, 17);
  ViewTextCB = Make<TCheckBox>(this, OptionsLbl, 8, 38, 113, 17);
  ZoomLbl = Make<TLabel>(this, OptionsLbl, 8, 64, 40, 14);
  ZoomE = Make<TEdit>(this, OptionsLbl, 8, 80, 89, 21);
  ZoomE->SetText("1");
  UpDown1 = Make<TUpDown>(this, OptionsLbl, 97, 80, 15, 21);
  UpDown1->SetMin(0);
  UpDown1->SetPosition(1);
  // Only the direction of the click is used; the number itself is kept in the zoom box, not in the
  // up-down's position.
  UpDown1->OnClick2 = [this](TObject*, TUDBtnType B) { StepZoom(B == btNext); };

  RotationLbl = Make<TGroupBox>(this, this, 141, 96, 127, 113);
  Rotation0RB = Make<TRadioButton>(this, RotationLbl, 8, 18, 110, 17);
  Rotation90RB = Make<TRadioButton>(this, RotationLbl, 8, 40, 110, 17);
  Rotation180RB = Make<TRadioButton>(this, RotationLbl, 8, 62, 110, 17);
  Rotation270RB = Make<TRadioButton>(this, RotationLbl, 8, 84, 110, 17);
  Rotation0RB->SetChecked(true);

  ExampleBvl = Make<TBevel>(this, this, 276, 8, 257, 237);
  ExamplePB = Make<TPaintBox>(this, this, 278, 10, 253, 233);
  ExamplePB->OnPaint = [this](TObject*) { DrawSample(); };

  OkB = Make<TButton>(this, this, 112, 222, 75, 25);
  OkB->SetDefault(true);
  OkB->SetModalResult(mrOk);
  // The zoom must be a number before anything is written: a wrong one keeps the dialog open.
  OkB->OnClick = [this](TObject*) {
    try {
      // The converted value is dropped: this call only tests the text, and DoHide converts it
      // again when storing.
      rptTextToFloat(ZoomE->Text());
    } catch (const Exception& e) {
      // Takes back the mrOk that the button has already given the form, which would otherwise
      // close it.
      SetModalResult(mrNone);
      rptShowError(ZoomLbl->Caption() + " " + e.Message());
      if (ZoomE->CanFocus()) ZoomE->SetFocus();
    }
  };
  CancelB = Make<TButton>(this, this, 193, 222, 75, 25);
  CancelB->SetCancel(true);
  CancelB->SetModalResult(mrCancel);

  SetCaption(rptTextById(3500));
  CodeLbl->SetCaption(rptTextById(3501));
  TypeLbl->SetCaption(rptTextById(3502));
  ZoomLbl->SetCaption(rptTextById(3503));
  OptionsLbl->SetCaption(rptTextById(3504));
  RotationLbl->SetCaption(rptTextById(3505));
  CancelB->SetCaption(rptTextById(2));
  OkB->SetCaption(rptTextById(1));
  CalcCheckSumCB->SetCaption(rptTextById(3506));
  ViewTextCB->SetCaption(rptTextById(3507));
  Rotation0RB->SetCaption(rptTextById(3508));
  Rotation90RB->SetCaption(rptTextById(3509));
  Rotation180RB->SetCaption(rptTextById(3510));
  Rotation270RB->SetCaption(rptTextById(3511));

  // Handlers only invalidate the paint box, and the painting then reads the controls afresh. The
  // code and zoom boxes are not hooked up because the sample uses neither.
  auto redraw = [this](TObject*) { ExamplePB->Invalidate(); };
  TypeCB->OnChange = redraw;
  TypeCB->OnSelect = redraw;
  // The casts give the list a single element type, so that one loop can serve check boxes and
  // radio buttons.
  for (TCustomCheckBox* c : {static_cast<TCustomCheckBox*>(CalcCheckSumCB), static_cast<TCustomCheckBox*>(ViewTextCB),
                             static_cast<TCustomCheckBox*>(Rotation0RB), static_cast<TCustomCheckBox*>(Rotation90RB),
                             static_cast<TCustomCheckBox*>(Rotation180RB), static_cast<TCustomCheckBox*>(Rotation270RB)})
    c->OnClick = redraw;
}

int TrptBarcodeEditorForm::CheckedRotation() const {
  if (Rotation90RB->Checked()) return 90;
  if (Rotation180RB->Checked()) return 180;
  if (Rotation270RB->Checked()) return 270;
  return 0;
}

// Text that is not a number is reported and left in place.
void TrptBarcodeEditorForm::StepZoom(bool Up) {
  Extended v;
  try {
    v = rptTextToFloat(ZoomE->Text());
  } catch (const Exception& e) {
    rptShowError(ZoomLbl->Caption() + " " + e.Message());
    return;
  }
  if (Up) {
    v += 0.1L;
  } else {
    v -= 0.1L;
    // The small threshold makes a rounding remainder of the subtraction count as zero. Stepping
    // down from 0.5 gives 0.4, while stepping down from 0.1 gives 1.
    if (v <= 1e-9L) v = 1;
  }
  ZoomE->SetText(FloatToStr(static_cast<double>(v)));
}

void TrptBarcodeEditorForm::DoShow() {
  // Cleared first because the list is filled at every show and would otherwise double.
  TypeCB->Items()->Clear();
  for (const char* n : kBarcodeTypes) TypeCB->Items()->Add(n);
  if (Barcode) {
    CodeE->SetText(Barcode->Expression);
    // The list index is the type's number, so kBarcodeTypes must keep the order of
    // TrptBarcodeType: "EAN13", at index 14, stands for the type numbered 14. The items must be in
    // place before an index can be selected.
    TypeCB->SetItemIndex(static_cast<int>(Barcode->BarType));
    CalcCheckSumCB->SetChecked(Barcode->CalcCheckSum);
    ViewTextCB->SetChecked(Barcode->ShowText);
    ZoomE->SetText(FloatToStr(static_cast<double>(Barcode->Zoom)));
    switch (Barcode->Rotation) {
      case 90: Rotation90RB->SetChecked(true); break;
      case 180: Rotation180RB->SetChecked(true); break;
      case 270: Rotation270RB->SetChecked(true); break;
      // Any other angle shows as 0, and closing with OK then stores 0.
      default: Rotation0RB->SetChecked(true); break;
    }
  }
  TForm::DoShow();
  ExamplePB->Invalidate();
}

// Runs however the dialog closes; any result but mrOk leaves the object unchanged.
void TrptBarcodeEditorForm::DoHide() {
  TForm::DoHide();
  if (ModalResult() != mrOk || !Barcode) return;
  // Read every field first, so that nothing is half written.
  const Extended zoom = rptTextToFloat(ZoomE->Text());
  Barcode->Expression = CodeE->Text();
  // With nothing selected the index is -1, and the object keeps its type.
  if (TypeCB->ItemIndex() >= 0) Barcode->BarType = static_cast<TrptBarcodeType>(TypeCB->ItemIndex());
  Barcode->CalcCheckSum = CalcCheckSumCB->Checked();
  Barcode->ShowText = ViewTextCB->Checked();
  Barcode->Zoom = zoom;
  Barcode->Rotation = CheckedRotation();
}

void TrptBarcodeEditorForm::DrawSample() {
  TCanvas* c = ExamplePB->Canvas();
  const int w = ExamplePB->Width(), h = ExamplePB->Height();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clWhite);
  // Wipes the previous sample, so a type that refuses the text leaves a white box.
  c->FillRect(RECT{0, 0, w, h});
  TrptBarcode bar(nullptr);
  // No selection is drawn as type 0, the first in the list.
  bar.Typ = static_cast<TrptBarcodeType>(TypeCB->ItemIndex() < 0 ? 0 : TypeCB->ItemIndex());
  bar.Text = "12345678";
  bar.Angle = CheckedRotation();
  bar.Checksum = CalcCheckSumCB->Checked();
  try {
    // The margins follow the box's width: at 253 wide the bars get 40 to 213 across, and always 20
    // to 200 down.
    bar.DrawToCanvas(c, RECT{40, 20, w - 40, 200}, ViewTextCB->Checked());
  } catch (const Exception&) {
    // A type that refuses the sample text shows an empty sample.
  }
}
