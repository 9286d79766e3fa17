// The common dialogs and the message and input functions as scripts see them.
#include <cstdint>
#include <string>

#include "platform/rtl/sysutils.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"
#include "script/bindings/sc_ibindings.h"
#include "script/sc_iinterpreter.h"
#include "script/sc_isysrtti.h"

namespace {

// Makes the common dialogs, their option types and the message and input functions known to the
// global script, and carries out the calls. The constructor registers everything with one
// callback, which leads to CallMethod; there the class and the upper-case name select the native
// call. One instance lives between scStartDialogsRTTI and scStopDialogsRTTI, and its destructor
// takes the registrations out again.
class TDialogsFunctions : public TObject {
public:
  explicit TDialogsFunctions(TscScript* S);
  ~TDialogsFunctions() override {
    // The registered callbacks hold this pointer, so they have to leave the script before the
    // object is gone. If the script no longer exists there is nothing to remove.
    if (TscScript* s = scGlobalScript()) s->RemoveItems(this);
  }
  Variant CallMethod(TObject* Instance, TClass C, const std::string& N, TscArgs& P);
};

TDialogsFunctions* gDialogsFunctions = nullptr;

TDialogsFunctions::TDialogsFunctions(TscScript* S) {
  // Marks what follows as belonging to this object, the same key that RemoveItems gets in the
  // destructor.
  S->Registrar = this;
  auto m = [this](TObject* I, TClass C, const std::string& N, TscArgs& P) {
    return CallMethod(I, C, N, P);
  };
  // No numbers are given, so a name's place in the list decides its value; reordering names
  // changes what scripts pass.
  S->AddEnumSet(
      "TOpenOptions",
      "ofReadOnly, ofOverwritePrompt, ofHideReadOnly,ofNoChangeDir, ofShowHelp, ofNoValidate, "
      "ofAllowMultiSelect,ofExtensionDifferent, ofPathMustExist, ofFileMustExist, ofCreatePrompt,"
      "ofShareAware, ofNoReadOnlyReturn, ofNoTestFileCreate, ofNoNetworkButton,ofNoLongNames, "
      "ofOldStyleDialog, ofNoDereferenceLinks, ofEnableIncludeNotify,ofEnableSizing");
  S->AddEnum("TFileEditStyle", "fsEdit, fsComboBox");
  S->AddEnumSet("TColorDialogOptions",
                "cdFullOpen, cdPreventFullOpen, cdShowHelp,cdSolidColor, cdAnyColor");
  S->AddEnumSet(
      "TFontDialogOptions",
      "fdAnsiOnly, fdTrueTypeOnly, fdEffects,fdFixedPitchOnly, fdForceFontExist, fdNoFaceSel, "
      "fdNoOEMFonts,fdNoSimulations, fdNoSizeSel, fdNoStyleSel,  fdNoVectorFonts,fdShowHelp, "
      "fdWysiwyg, "
      "fdLimitSize, fdScalableOnly, fdApplyButton");
  S->AddEnum("TFontDialogDevice", "fdScreen, fdPrinter, fdBoth");
  S->AddEnum("TPrintRange", "prAllPages, prSelection, prPageNums");
  S->AddEnumSet("TPrintDialogOptions",
                "poPrintToFile, poPageNums, poSelection,poWarning, poHelp, poDisablePrintToFile");
  S->AddEnum("TMsgDlgType", "mtWarning, mtError, mtInformation, mtConfirmation, mtCustom");
  S->AddEnumSet("TMsgDlgButtons",
                "mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, "
                "mbYesToAll, mbHelp");
  if (TscClassVariable* c = S->AddClass(TCommonDialog::StaticClass(), "TComponent"))
    c->AddMethod("function Execute: Boolean", m);
  // These add no members of their own: Execute is registered once, on TCommonDialog.
  for (TClass k : {TOpenDialog::StaticClass(), TSaveDialog::StaticClass(),
                   TColorDialog::StaticClass(), TFontDialog::StaticClass(),
                   TPrintDialog::StaticClass(), TPrinterSetupDialog::StaticClass()})
    S->AddClass(k, "TCommonDialog");
  S->AddMethod(
      "function MessageDlg(Msg: string; DlgType: TMsgDlgType; Buttons: TMsgDlgButtons; HelpCtx: "
      "Longint): Integer",
      m, "ctOther", "");
  S->AddMethod("function InputBox(ACaption, APrompt, ADefault: string): string", m, "ctOther", "");
  S->AddMethod("function InputQuery(ACaption, APrompt: string; var Value: string): Boolean", m,
               "ctOther", "");
  S->Registrar = nullptr;
}

// C is the class a method was registered on, not the instance's own class, and null for the global
// functions. An unmatched name gives 0.
Variant TDialogsFunctions::CallMethod(TObject* Instance, TClass C, const std::string& N, TscArgs& P) {
  if (C == TCommonDialog::StaticClass() && N == "EXECUTE") {
    if (!Instance) throw EInvalidPointer("Invalid object reference");
    return Instance->As<TCommonDialog>()->Execute();
  }
  if (C) return 0;
  if (N == "INPUTBOX") return Variant(InputBox(VarToStr(P[0]), VarToStr(P[1]), VarToStr(P[2])));
  if (N == "INPUTQUERY") {
    std::string value = VarToStr(P[2]);
    bool ok = InputQuery(VarToStr(P[0]), VarToStr(P[1]), value);
    // Hands the var parameter back to the script, whatever InputQuery answered.
    P[2] = Variant(value);
    return ok;
  }
  if (N == "MESSAGEDLG") {
    int type = P[1].AsInteger();
    // Checked before the cast, so that no number outside the enumeration reaches MessageDlg.
    if (type < mtWarning || type > mtCustom)
      throw ERangeError("Invalid dialog type: " + std::to_string(type));
    // Keeps the low eleven bits, one for each registered button name: 0x803 becomes 0x003.
    auto buttons = TMsgDlgButtons::FromBits(static_cast<uint32_t>(P[2].AsInteger()) & 0x7FF);
    return MessageDlg(VarToStr(P[0]), static_cast<TMsgDlgType>(type), buttons, P[3].AsInteger());
  }
  return 0;
}

}  // namespace

// A second start is ignored. Without a global script the pointer stays null, so a later call can
// still register.
void scStartDialogsRTTI() {
  if (gDialogsFunctions) return;
  if (TscScript* s = scGlobalScript()) gDialogsFunctions = new TDialogsFunctions(s);
}

// Clearing the pointer allows a new start; deleting null does nothing.
void scStopDialogsRTTI() {
  delete gDialogsFunctions;
  gDialogsFunctions = nullptr;
}
