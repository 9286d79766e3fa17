// The debugger's evaluate window: an expression typed (or taken from the code editor's
// selection) is evaluated in the paused script when Enter is pressed, and its value shown below.
#pragma once

#include <string>

#include "platform/rtl/variant.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

class TscScript;

class TrptEvaluateForm : public TForm {
  ORV_CLASS(TrptEvaluateForm, TForm)
public:
  explicit TrptEvaluateForm(TComponent* AOwner, TscScript* AScript = nullptr);

  TLabel* Label1;       // "Expression"
  TEdit* ExpressionE;
  TLabel* Label2;       // "Result"
  TMemo* ResultM;
  TscScript* Script;    // the script the expressions are evaluated in (not owned)

  // Evaluates the expression's text in Script, shows the result and selects the expression.
  void Evaluate();
  // A value as the window shows it: Booleans as "True"/"False", text between single quotes,
  // Null as "Null", anything else as its text form.
  static std::string ResultText(const Variant& Value);

private:
  void FormShow();
};
