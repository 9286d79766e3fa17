/*
 * Builds a small window in code and ties it together with handlers: Enter in the edit runs
 * Evaluate, which puts the text made by ResultText into the memo, and Escape closes the window.
 * Without a script Evaluate does nothing.
 */
#include "report/designer/rptevaluate.h"

#include "platform/rtl/strings.h"
#include "platform/win/winuser.h"
#include "report/core/rptres.h"
#include "report/designer/rptdesigntexts.h"
#include "script/sc_iinterpreter.h"

ORV_CLASS_IMPL(TrptEvaluateForm, TForm)

TrptEvaluateForm::TrptEvaluateForm(TComponent* AOwner, TscScript* AScript) : TForm(AOwner), Script(AScript) {
  rptInstallDesignerTexts();
  SetBorderStyle(bsToolWindow);
  SetPosition(poScreenCenter);
  SetClientWidth(281);
  SetClientHeight(163);
  // Lets the form see Escape before the control that has the focus.
  SetKeyPreview(true);
  Font()->SetName("Tahoma");
  Font()->SetSize(8);
  SetCaption(rptGet("5500"));

  Label1 = new TLabel(this);
  Label1->SetParent(this);
  Label1->SetBounds(8, 8, 265, 13);
  Label1->SetCaption(rptGet("5501"));
  ExpressionE = new TEdit(this);
  ExpressionE->SetParent(this);
  ExpressionE->SetBounds(8, 24, 265, 21);
  Label2 = new TLabel(this);
  Label2->SetParent(this);
  Label2->SetBounds(8, 52, 265, 13);
  Label2->SetCaption(rptGet("5502"));
  ResultM = new TMemo(this);
  ResultM->SetParent(this);
  ResultM->SetBounds(8, 68, 265, 87);
  ResultM->SetWordWrap(true);
  SetActiveControl(ExpressionE);

  OnShow = [this](TObject*) { FormShow(); };
  ExpressionE->OnKeyDown = [this](TObject*, WORD& Key, TShiftState) {
    if (Key == VK_RETURN) {
      // A zeroed key is used up and goes no further.
      Key = 0;
      Evaluate();
    }
  };
  OnKeyDown = [this](TObject*, WORD& Key, TShiftState) {
    if (Key == VK_ESCAPE) {
      Key = 0;
      SetModalResult(mrCancel);
    }
  };
}

// Drops the result of the last showing and selects the expression, so that typing replaces it.
void TrptEvaluateForm::FormShow() {
  ExpressionE->SelectAll();
  ResultM->Lines()->Clear();
}

std::string TrptEvaluateForm::ResultText(const Variant& Value) {
  if (Value.VType() == varBoolean) return Value.AsBoolean() ? "True" : "False";
  // The quotes tell the text '12' from the number 12. Quotes inside the text are not doubled.
  if (Value.IsString()) return "'" + Value.AsString() + "'";
  if (Value.IsNull()) return "Null";
  return VarToStr(Value);
}

void TrptEvaluateForm::Evaluate() {
  if (!Script) return;
  Variant v = Script->Evaluate(ExpressionE->Text());
  ResultM->SetText(ResultText(v));
  ExpressionE->SelectAll();
}
