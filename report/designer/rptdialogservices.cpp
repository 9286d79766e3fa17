/*
 * Keeps the one set of hooks through which the designer's dialogs reach their host, along with
 * unit conversion and tolerant number reading. The set is a function-local static that gets its
 * defaults on first use; a reset writes the defaults over the same object, so references to it
 * stay good. The wrapper functions test a hook before they call it, because calling an empty
 * std::function throws.
 */
#include "report/designer/rptdialogservices.h"

#include <cmath>
#include <memory>

#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "report/core/rptres.h"
#include "report/core/rptservices.h"
#include "report/core/rptutils.h"
#include "report/designer/rpteditortext.h"

namespace {

void FillDefaults(TrptDialogServices& S) {
  S.Units = [] { return 0; };
  S.UseObjectFont = [] { return true; };
  S.MemoFontName = [] { return std::string("Arial"); };
  S.MemoFontSize = [] { return 10; };
  S.CreateDataTree = nullptr;
  S.Standalone = [] { return false; };
  S.OpenDir = [] { return std::string(); };
  S.SaveDir = [] { return std::string(); };
  S.EditExpression = [](TComponent* Owner, std::string& Expr) {
    if (auto* d = dynamic_cast<TrptCustomDesigner*>(Owner)) return d->EditExpression(Expr);
    std::unique_ptr<TrptExprEditorForm> f(new TrptExprEditorForm(Owner));
    f->ExprMemo->SetText(Expr);
    // Expr is written only after OK, so a cancelled dialog leaves the caller's text as it was.
    if (f->ShowModal() != mrOk) return false;
    Expr = f->ExprMemo->Text();
    return true;
  };
  S.ShowError = [](const std::string& Message) { rptShowError(Message); };
}

}  // namespace

TrptDialogServices& rptDialogServices() {
  static TrptDialogServices services = [] {
    TrptDialogServices s;
    FillDefaults(s);
    return s;
  }();
  return services;
}

void rptResetDialogServices() { FillDefaults(rptDialogServices()); }

// Works on a copy. A cancel and an expression edited down to nothing both come back as "", so a
// caller cannot tell them apart.
std::string rptDialogEditExpression(TComponent* Owner, const std::string& Expr) {
  std::string e = Expr;
  auto& s = rptDialogServices();
  if (!s.EditExpression || !s.EditExpression(Owner, e)) return "";
  return e;
}

void rptDialogError(const std::string& Message) {
  auto& s = rptDialogServices();
  if (s.ShowError) s.ShowError(Message);
  else rptShowError(Message);
}

Extended rptMMToUnits(int Units, bool Horizontal, Extended MM) {
  switch (Units) {
    case 0: return MM / 10;
    case 1: return MM / 25.4;
    case 2: return MM * 96 / 25.4;
    // Rounding makes the character unit lossy: 26 mm across is 98.27 pixels or 10.24 characters,
    // kept as 10, which converts back to 25.4 mm.
    case 3: return std::round(MM * 3.77953 / (Horizontal ? 9.6 : 17));
    default: return MM;
  }
}

Extended rptUnitsToMM(int Units, bool Horizontal, Extended Value) {
  switch (Units) {
    case 0: return Value * 10;
    case 1: return Value * 25.4;
    case 2: return Value / 96 * 25.4;
    case 3: return std::round(Value) * (Horizontal ? 9.6 : 17) / 3.77953;
    default: return Value;
  }
}

std::string rptUnitName(int Units) {
  switch (Units) {
    case 1: return rptGet("uInch");
    case 2: return rptGet("uPix");
    case 3: return rptGet("uChar");
    default: return rptGet("uCm");
  }
}

bool rptTryTextToFloat(const std::string& Text, Extended& Value) {
  try {
    Value = rptTextToFloat(Text);
    // Infinity and NaN are refused too, but by then Value has already been overwritten; after an
    // exception it keeps its old number.
    return std::isfinite(Value);
  } catch (const Exception&) {
    return false;
  }
}
