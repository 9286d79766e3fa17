// The barcode editor: the modal dialog in which a barcode object gets its code expression, its
// barcode type, check-sum and text options, zoom and rotation, with a sample drawn by the
// barcode generator. The object changes only when the dialog closes with OK.
#pragma once

#include "platform/vcl/buttons.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

class TrptBarCodeView;
class TrptCustomDesigner;

class TrptBarcodeEditorForm : public TForm {
  ORV_CLASS(TrptBarcodeEditorForm, TForm)
public:
  // AOwner is the designer window (its expression editor serves the code button).
  explicit TrptBarcodeEditorForm(TComponent* AOwner);

  // The edited object; set before showing.
  TrptBarCodeView* Barcode = nullptr;

  TLabel* CodeLbl = nullptr;
  TEdit* CodeE = nullptr;
  TSpeedButton* CodeEBtn = nullptr;  // the code box's button: the expression editor
  TLabel* TypeLbl = nullptr;
  TComboBox* TypeCB = nullptr;
  TGroupBox* OptionsLbl = nullptr;
  TCheckBox* CalcCheckSumCB = nullptr;
  TCheckBox* ViewTextCB = nullptr;
  TLabel* ZoomLbl = nullptr;
  TEdit* ZoomE = nullptr;
  TUpDown* UpDown1 = nullptr;
  TGroupBox* RotationLbl = nullptr;
  TRadioButton* Rotation0RB = nullptr;
  TRadioButton* Rotation90RB = nullptr;
  TRadioButton* Rotation180RB = nullptr;
  TRadioButton* Rotation270RB = nullptr;
  TBevel* ExampleBvl = nullptr;
  TPaintBox* ExamplePB = nullptr;
  TButton* OkB = nullptr;
  TButton* CancelB = nullptr;

  // One zoom step: up adds 0.1, down takes 0.1 away and puts 1 when the result is not above 0.
  void StepZoom(bool Up);
  // The rotation the radio buttons stand for.
  int CheckedRotation() const;

protected:
  void DoShow() override;
  void DoHide() override;

private:
  void DrawSample();
  TrptCustomDesigner* FDesigner = nullptr;
};
