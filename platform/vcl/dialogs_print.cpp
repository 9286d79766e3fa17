// The print dialog: printer, pages, copies and collation.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/printers.h"
#include "platform/vcl/stdctrls.h"

// Builds the print and printer setup dialogs in code as modal forms on each Execute, and copies
// the user's choices into the dialog object only after OK. Both list the installed printers, start
// at the earlier choice or the current printer, and make the chosen one current through
// ChoosePrinter. In the print dialog OK first checks the copies and page numbers and keeps the
// form open when one is wrong. The forms live on the stack and own their controls, so the control
// pointers are good only inside Execute.
ORV_CLASS_IMPL(TPrintDialog, TCommonDialog)
ORV_CLASS_IMPL(TPrinterSetupDialog, TCommonDialog)

namespace {

class TPrintForm : public TForm {
public:
  explicit TPrintForm(TComponent* Owner) : TForm(Owner) {
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
  }

protected:
  // The base class fills P first; then the class name is replaced by the one Windows uses for its
  // own dialog boxes, so the form is found as a dialog by window class.
  void CreateParams(TCreateParams& P) override {
    TForm::CreateParams(P);
    P.WinClassName = "#32770";
  }
};

// The new control is owned by the form, which deletes it, so callers keep only a plain pointer. A
// null caption leaves the control's text alone, as for the combo boxes and edits.
template <class T>
T* Place(TForm* f, const char* name, const char* caption, int x, int y, int w, int h) {
  auto* c = new T(f);
  c->SetName(name);
  c->SetParent(f);
  c->SetBounds(x, y, w, h);
  if (caption) c->SetCaption(caption);
  return c;
}

// The printer a dialog shows first: the one chosen before, else Printer()'s current one (none
// when there is no printer to choose).
int StartIndex(int chosen) {
  // A remembered index wins without being checked against the present list; the callers bound it
  // themselves.
  if (chosen >= 0) return chosen;
  try {
    // While a document prints, the list starts at its first entry instead of asking for the
    // current printer.
    return Printer()->Printing() ? 0 : Printer()->PrinterIndex();
  } catch (const EPrinter&) {
    return 0;
  }
}

// Makes the chosen printer Printer()'s current one (not while it prints a document).
void ChoosePrinter(int index) {
  if (index >= 0 && !Printer()->Printing()) Printer()->SetPrinterIndex(index);
}

}  // namespace

std::vector<std::string> TPrintDialog::Printers() {
  std::vector<std::string> out;
  TStrings* names = Printer()->Printers();
  for (int i = 0; i < names->Count(); ++i) out.push_back(names->Strings(i));
  return out;
}

// With no earlier choice the name is that of the printer the dialog would show first. An index
// outside the list, as after printers were removed, gives an empty name.
std::string TPrintDialog::PrinterName() const {
  auto p = Printers();
  int i = FPrinterIndex >= 0 ? FPrinterIndex : StartIndex(-1);
  return i >= 0 && i < static_cast<int>(p.size()) ? p[static_cast<size_t>(i)] : "";
}

// Returns true only after OK with valid entries; on Cancel the fields keep their old values.
bool TPrintDialog::Execute() {
  std::vector<std::string> printers = Printers();
  TPrintForm f(nullptr);
  f.SetCaption("Print");
  f.SetClientWidth(360);
  f.SetClientHeight(220);
  auto* printer = Place<TComboBox>(&f, "PrinterCombo", nullptr, 8, 8, 344, 21);
  printer->SetStyle(csDropDownList);
  for (auto& p : printers) printer->Items()->Add(p);
  printer->SetItemIndex(std::clamp(StartIndex(FPrinterIndex), 0, static_cast<int>(printers.size()) - 1));
  auto* all = Place<TRadioButton>(&f, "AllRadio", "&All", 8, 40, 160, 20);
  auto* selection = Place<TRadioButton>(&f, "SelectionRadio", "S&election", 8, 64, 160, 20);
  selection->SetEnabled(FOptions.Contains(poSelection));
  auto* pages = Place<TRadioButton>(&f, "PagesRadio", "&Pages", 8, 88, 70, 20);
  pages->SetEnabled(FOptions.Contains(poPageNums));
  auto* from = Place<TEdit>(&f, "FromEdit", nullptr, 80, 88, 40, 21);
  auto* to = Place<TEdit>(&f, "ToEdit", nullptr, 128, 88, 40, 21);
  from->SetText(IntToStr(FFromPage));
  to->SetText(IntToStr(FToPage));
  // The page edits follow the Pages button: without poPageNums none of the three can be used.
  from->SetEnabled(pages->Enabled());
  to->SetEnabled(pages->Enabled());
  (FPrintRange == prSelection && selection->Enabled() ? selection
   : FPrintRange == prPageNums && pages->Enabled() ? pages
                                                   : all)
      ->SetChecked(true);
  // Typing a page number chooses the page range.
  auto pick = [pages](TObject*) { pages->SetChecked(true); };
  // Attached after the edits have their texts, so filling in the stored page numbers does not
  // itself choose the page range.
  from->OnChange = pick;
  to->OnChange = pick;
  auto* copies = Place<TEdit>(&f, "CopiesEdit", nullptr, 260, 40, 50, 21);
  // A stored count below 1 is shown as 1, so an untouched dialog passes the check.
  copies->SetText(IntToStr(std::max(1, FCopies)));
  auto* collate = Place<TCheckBox>(&f, "CollateCheck", "C&ollate", 200, 68, 150, 20);
  collate->SetChecked(FCollate);
  auto* toFile = Place<TCheckBox>(&f, "PrintToFileCheck", "Print to &file", 200, 92, 150, 20);
  toFile->SetChecked(FPrintToFile);
  toFile->SetVisible(FOptions.Contains(poPrintToFile));
  toFile->SetEnabled(!FOptions.Contains(poDisablePrintToFile));

  // Shows the message, moves the focus to the entry at fault and returns false, so that a check
  // can end with "return warn(...)".
  auto warn = [&](const std::string& text, TWinControl* focus) {
    MessageBox(f.Handle(), text, "Print", MB_OK | MB_ICONWARNING);
    f.SetActiveControl(focus);
    return false;
  };
  // The checked numbers wait in locals until the dialog is accepted, so a failed attempt followed
  // by Cancel leaves no trace in the fields.
  int nCopies = 1, nFrom = 0, nTo = 0;
  auto check = [&]() {
    if (!TryStrToInt(Trim(copies->Text()), nCopies) || nCopies < 1 || nCopies > 9999)
      return warn("The number of copies must be between 1 and 9999.", copies);
    // Page numbers count only when Pages is chosen; a bad number beside another choice does not
    // block OK. With pages 1 to 10 allowed, 5 to 3 passes both range tests and fails the order
    // test.
    if (pages->Checked()) {
      std::string range = "Enter a number between " + IntToStr(FMinPage) + " and " + IntToStr(FMaxPage) + ".";
      if (!TryStrToInt(Trim(from->Text()), nFrom) || nFrom < FMinPage || nFrom > FMaxPage)
        return warn("This value is not within the page range.\n" + range, from);
      if (!TryStrToInt(Trim(to->Text()), nTo) || nTo < FMinPage || nTo > FMaxPage)
        return warn("This value is not within the page range.\n" + range, to);
      if (nFrom > nTo) return warn("The 'From' page must not be greater than the 'To' page.", from);
    }
    return true;
  };
  auto* ok = Place<TButton>(&f, "OKButton", "OK", 196, 188, 75, 25);
  ok->SetDefault(true);
  // OK has no modal result of its own, unlike Cancel; the form closes only when this handler sets
  // one after a successful check.
  ok->OnClick = [&](TObject*) {
    if (check()) f.SetModalResult(mrOk);
  };
  auto* cancel = Place<TButton>(&f, "CancelButton", "Cancel", 277, 188, 75, 25);
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);
  f.SetActiveControl(ok);
  if (OnShow) OnShow(this);
  bool accepted = f.ShowModal() == mrOk;
  // Runs for OK and Cancel alike, and before the fields are updated, so a handler still reads the
  // previous settings.
  if (OnClose) OnClose(this);
  if (!accepted) return false;
  // A combo box with no selection reports -1, which is stored as 0.
  FPrinterIndex = std::max(0, printer->ItemIndex());
  ChoosePrinter(FPrinterIndex);
  FCopies = nCopies;
  FCollate = collate->Checked();
  // A hidden box counts as unchecked, even when it was loaded with a true FPrintToFile.
  FPrintToFile = toFile->Visible() && toFile->Checked();
  FPrintRange = pages->Checked() ? prPageNums : selection->Checked() ? prSelection : prAllPages;
  // For the other ranges nFrom and nTo may never have been read, so the earlier page numbers are
  // kept.
  if (FPrintRange == prPageNums) {
    FFromPage = nFrom;
    FToPage = nTo;
  }
  return true;
}

// The same printer list without the other settings. There is nothing to validate, so OK carries
// its modal result directly, and Cancel changes neither the stored index nor the current printer.
bool TPrinterSetupDialog::Execute() {
  std::vector<std::string> printers = TPrintDialog::Printers();
  TPrintForm f(nullptr);
  f.SetCaption("Print Setup");
  f.SetClientWidth(360);
  f.SetClientHeight(80);
  auto* printer = Place<TComboBox>(&f, "PrinterCombo", nullptr, 8, 8, 344, 21);
  printer->SetStyle(csDropDownList);
  for (auto& p : printers) printer->Items()->Add(p);
  printer->SetItemIndex(std::clamp(StartIndex(FPrinterIndex), 0, static_cast<int>(printers.size()) - 1));
  auto* ok = Place<TButton>(&f, "OKButton", "OK", 196, 48, 75, 25);
  ok->SetDefault(true);
  ok->SetModalResult(mrOk);
  auto* cancel = Place<TButton>(&f, "CancelButton", "Cancel", 277, 48, 75, 25);
  cancel->SetCancel(true);
  cancel->SetModalResult(mrCancel);
  f.SetActiveControl(printer);
  if (OnShow) OnShow(this);
  bool accepted = f.ShowModal() == mrOk;
  if (OnClose) OnClose(this);
  if (accepted) {
    FPrinterIndex = std::max(0, printer->ItemIndex());
    ChoosePrinter(FPrinterIndex);
  }
  return accepted;
}
