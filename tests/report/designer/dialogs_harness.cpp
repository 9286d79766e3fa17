// The designer's editor dialogs over a small report, for trying them by hand (not shipped):
//   dialogs_harness memo|sysmemo|expr|format|strings|frame|highlight|picture|style|page|band|
//                   group|report|data|taborder|vars
// The dialog runs modally; when it closes, the program prints the modal result and what the
// edited object holds then.
#include <cstdio>
#include <memory>
#include <string>

#include "platform/rtl/strings.h"
#include "platform/vcl/forms.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptoptions.h"
#include "report/core/rptstyles.h"
#include "report/core/rptvariables.h"
#include "report/core/rptview.h"
#include "report/designer/rpteditorlook.h"
#include "report/designer/rpteditorreport.h"
#include "report/designer/rpteditortext.h"
#include "report/designer/rpteditorvars.h"

// Builds one small report, opens the dialog named by the first argument on it and prints the
// outcome as a single line. The report and its objects are set up in full whichever dialog is
// chosen, so each branch only has to hand over what its form needs. Each form lives inside its
// branch and is gone before the final print, so the branch copies what it wants to show into a
// string first. The report outlives the forms that point into it.
int main(int argc, char** argv) {
  // With no argument the page dialog opens.
  const std::string which = argc > 1 ? argv[1] : "page";
  auto report = std::make_unique<TrptReport>(nullptr);
  // The page, bands, text object and dataset are created with the report as owner, so main keeps
  // plain pointers and does not delete them.
  auto* page = new TrptReportPage(report.get());
  page->SetName("Page1");
  page->SetParent(report.get());
  page->LeftMargin = page->RightMargin = page->TopMargin = page->BottomMargin = 10;
  auto* band = new TrptMasterData(report.get());
  band->SetName("MasterData1");
  band->SetParent(page);
  auto* group = new TrptGroupHeader(report.get());
  group->SetName("GroupHeader1");
  group->SetParent(page);
  group->Condition = "Customers.\"Company\"";
  auto* memo = new TrptMemoView(report.get());
  memo->SetName("Memo1");
  memo->SetParent(band);
  memo->SetText("Total: ");
  auto* customers = new TrptUserDataSet(report.get());
  customers->SetName("Customers");
  customers->Fields()->Add("Company");
  customers->Fields()->Add("Amount");
  // Registers the dataset with the report; the field names match those used in the group condition
  // and in the variable Total.
  report->DataSets()->Add(customers);
  report->Styles()->Add()->SetName("Header");
  report->Variables()->SetVariables(" Sales", "");
  report->Variables()->SetVariables("Total", "<Customers.\"Amount\">");

  TModalResult r = mrNone;
  std::string result;
  if (which == "memo") {
    TrptMemoEditorForm f(nullptr);
    f.MemoView = memo;
    r = f.ShowModal();
    // Read from the dialog's edit control, not from the text object, so the line shows what was
    // typed even if the dialog was cancelled.
    result = f.Memo->Text();
  } else if (which == "sysmemo") {
    TrptSysMemoEditorForm f(nullptr);
    f.Report = report.get();
    f.Page = page;
    r = f.ShowModal();
    result = f.Text;
  } else if (which == "expr") {
    TrptExprEditorForm f(nullptr);
    r = f.ShowModal();
    result = f.ExprMemo->Text();
  } else if (which == "format") {
    TrptFormatEditorForm f(nullptr);
    r = f.ShowModal();
    // Prints the kind as a number, then the format string and the decimal separator, with spaces
    // between them.
    result = std::to_string(f.Format()->Kind) + " " + f.Format()->FormatStr + " " + f.Format()->DecimalSeparator;
  } else if (which == "strings") {
    TrptStringsEditorForm f(nullptr);
    r = f.ShowModal();
    result = f.Memo->Text();
  } else if (which == "frame") {
    TrptFrameEditorForm f(nullptr);
    r = f.ShowModal();
    // The chosen sides appear as one number, the bits of the set, not as names.
    result = "sides " + std::to_string(f.Frame()->Typ.Bits()) + " width " + std::to_string(f.Frame()->Width) +
             " shadow " + std::to_string(f.Frame()->DropShadow) + " colour " + std::to_string(f.Frame()->Color);
  } else if (which == "highlight") {
    TrptHighlightEditorForm f(nullptr);
    f.MemoView = memo;
    r = f.ShowModal();
    // Unlike the memo branch, this reads the report's object after the dialog has closed, so it
    // shows what was actually written back.
    result = memo->Highlight()->Condition + " colour " + std::to_string(memo->Highlight()->Color);
  } else if (which == "picture") {
    TrptPictureEditorForm f(nullptr);
    r = f.ShowModal();
    result = std::to_string(f.Image->Picture()->Width()) + " x " + std::to_string(f.Image->Picture()->Height());
  } else if (which == "style") {
    TrptStyleEditorForm f(nullptr);
    f.Report = report.get();
    r = f.ShowModal();
    // Lists the styles in their order in the report; an unchanged list gives just "Header".
    for (int i = 0; i < report->Styles()->Count(); ++i) result += report->Styles()->Items(i)->Name() + " ";
  } else if (which == "page") {
    TrptPageEditorForm f(nullptr);
    f.Page = page;
    r = f.ShowModal();
    result = std::to_string(page->PaperWidth()) + " x " + std::to_string(page->PaperHeight()) + " left " +
             std::to_string(page->LeftMargin) + " columns " + std::to_string(page->Columns());
  } else if (which == "band") {
    TrptDataBandEditorForm f(nullptr);
    f.DataBand = band;
    r = f.ShowModal();
    // The band starts with no dataset, hence the null check. The parentheses matter: without them
    // the row count would be joined to "(none)" only and be lost when a dataset is set.
    result = (band->DataSet() ? band->DataSet()->UserName() : "(none)") + " rows " + std::to_string(band->RowCount());
  } else if (which == "group") {
    TrptGroupEditorForm f(nullptr);
    f.GroupHeader = group;
    r = f.ShowModal();
    result = group->Condition + " outline " + group->OutlineText;
  } else if (which == "report") {
    TrptReportEditorForm f(nullptr);
    f.Report = report.get();
    r = f.ShowModal();
    result = report->ReportOptions()->Name + " copies " + std::to_string(report->PrintOptions()->Copies);
  } else if (which == "data") {
    TrptReportDataForm f(nullptr);
    f.Report = report.get();
    r = f.ShowModal();
    // The count starts at 1, for the Customers dataset added above.
    result = std::to_string(report->DataSets()->Count()) + " datasets";
  } else if (which == "vars") {
    // This form takes the report in its constructor, not through a field set afterwards. The
    // brackets in the output show where each name begins and ends, including any spaces in it.
    TrptVarEditorForm f(nullptr, report.get());
    r = f.ShowModal();
    for (int i = 0; i < report->Variables()->Count(); ++i) result += "[" + report->Variables()->Items(i)->Name + "] ";
  } else {
    // A name with no branch goes to the error stream and ends with code 2, before the result line
    // is printed.
    std::fprintf(stderr, "unknown dialog %s\n", which.c_str());
    return 2;
  }
  // The modal result is printed as its number, and the exit code is 0 whether the dialog was
  // confirmed or cancelled, so a caller must read the line to tell them apart.
  std::printf("%s: result %d: %s\n", which.c_str(), static_cast<int>(r), result.c_str());
  return 0;
}
