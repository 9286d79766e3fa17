// The print dialog and the printing of prepared pages.
#include "report/output/rptprintdlg.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/rtl/fileutils.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/strutils.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/stdctrls.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/core/rptres.h"
#include "report/core/rptservices.h"
#include "report/core/rptutils.h"
#include "report/output/rptexportpdf.h"
#include "report/output/rptprinters.h"
#include "report/output/rptuitexts.h"

// Asks the user how prepared pages are to be printed and prints them on the global list's current
// printer. rptPrintPreparedPages with ShowDialog copies the report's print options into the
// dialog, reads the controls back into a TrptPrintSettings and hands that to the overload that
// prints. The dialog changes the global printer list as soon as a printer is picked, so
// FinishDialog has to bring the earlier printer back on cancel. The file chosen for a job travels
// in the printer's FileName, which is set before BeginDoc reads it.
ORV_CLASS_IMPL(TrptPrintDialog, TForm)

namespace {

// Owner frees the control, while Parent shows it. X and Y count from the parent's client corner,
// so controls in a group box take coordinates within that group.
template <class T> T* Make(TComponent* Owner, TWinControl* Parent, int X, int Y, int W, int H) {
  auto* c = new T(Owner);
  c->SetParent(Parent);
  c->SetBounds(X, Y, W, H);
  return c;
}

}  // namespace

TrptPrintDialog::TrptPrintDialog(TComponent* AOwner) : TForm(AOwner) {
  rptInstallPreviewTexts();
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(477);
  SetClientHeight(263);
  SetCaption(rptTextById(200));
  Label12 = Make<TGroupBox>(this, this, 8, 4, 461, 97);
  Label12->SetCaption(rptTextById(201));
  PrintersCB = Make<TComboBox>(this, Label12, 12, 18, 300, 21);
  PrintersCB->SetStyle(csDropDownList);
  TypeL = Make<TLabel>(this, Label12, 12, 48, 50, 14);
  TypeL->SetCaption(rptTextById(207));
  TypeL1 = Make<TLabel>(this, Label12, 64, 48, 250, 14);
  WhereL = Make<TLabel>(this, Label12, 12, 68, 50, 14);
  WhereL->SetCaption(rptTextById(208));
  WhereL1 = Make<TLabel>(this, Label12, 64, 68, 250, 14);
  PropButton = Make<TButton>(this, Label12, 326, 16, 123, 25);
  PropButton->SetCaption(rptTextById(209));
  FileCB = Make<TCheckBox>(this, Label12, 326, 48, 123, 17);
  FileCB->SetCaption(rptTextById(210));
  ReverseCB = Make<TCheckBox>(this, Label12, 326, 68, 123, 17);
  ReverseCB->SetCaption(rptTextById(211));
  Label1 = Make<TGroupBox>(this, this, 8, 106, 253, 117);
  Label1->SetCaption(rptTextById(202));
  AllRB = Make<TRadioButton>(this, Label1, 12, 18, 200, 17);
  AllRB->SetCaption(rptTextById(3));
  AllRB->SetChecked(true);
  CurPageRB = Make<TRadioButton>(this, Label1, 12, 38, 200, 17);
  CurPageRB->SetCaption(rptTextById(4));
  PageNumbersRB = Make<TRadioButton>(this, Label1, 12, 60, 60, 17);
  PageNumbersRB->SetCaption(rptTextById(5));
  PageNumbersE = Make<TEdit>(this, Label1, 76, 58, 165, 21);
  DescrL = Make<TLabel>(this, Label1, 12, 84, 230, 28);
  // Two lines within the group: the whole hint shows, none of it under the group's border.
  DescrL->SetWordWrap(true);
  DescrL->SetCaption(rptTextById(9));
  Label2 = Make<TGroupBox>(this, this, 268, 106, 201, 117);
  Label2->SetCaption(rptTextById(205));
  CopiesL = Make<TLabel>(this, Label2, 12, 22, 100, 14);
  CopiesL->SetCaption(rptTextById(203));
  CopiesE = Make<TEdit>(this, Label2, 120, 18, 50, 21);
  CopiesE->SetText("1");
  UpDown1 = Make<TUpDown>(this, Label2, 170, 18, 16, 21);
  UpDown1->SetMin(1);
  UpDown1->SetMax(9999);
  UpDown1->SetPosition(1);
  UpDown1->SetWrap(false);
  // The arrows step from 1 to 9999, but text typed into CopiesE is free, so Validate reads the
  // text and not the position.
  UpDown1->SetAssociate(CopiesE);
  CopiesPB = Make<TPaintBox>(this, Label2, 12, 48, 92, 53);
  CollateCB = Make<TCheckBox>(this, Label2, 112, 64, 17, 17);
  CollateCB->SetChecked(true);
  CollateL = Make<TLabel>(this, Label2, 130, 66, 65, 14);
  CollateL->SetCaption(rptTextById(204));
  PrintL = Make<TLabel>(this, this, 8, 236, 60, 14);
  PrintL->SetCaption(rptTextById(206));
  PrintPagesCB = Make<TComboBox>(this, this, 80, 232, 170, 21);
  PrintPagesCB->SetStyle(csDropDownList);
  // The order of the items is the meaning of TrptPrintSettings::PrintPages: 0 all, 1 odd, 2 even.
  // The index is used as that number without any mapping.
  PrintPagesCB->Items()->Add(rptGet("ppAll"));
  PrintPagesCB->Items()->Add(rptGet("ppOdd"));
  PrintPagesCB->Items()->Add(rptGet("ppEven"));
  PrintPagesCB->SetItemIndex(0);
  OkB = Make<TButton>(this, this, 313, 230, 75, 25);
  OkB->SetCaption(rptTextById(1));
  OkB->SetDefault(true);
  OkB->SetModalResult(mrOk);
  CancelB = Make<TButton>(this, this, 394, 230, 75, 25);
  CancelB->SetCaption(rptTextById(2));
  CancelB->SetCancel(true);
  CancelB->SetModalResult(mrCancel);
  FileDlg = new TSaveDialog(this);
  rptLocalizeFileDialog(FileDlg);
  FileDlg->SetTitle("Print To File");
  FileDlg->SetFilter("Printer files (*.prn)|*.prn");
  // The printer's file is written under ".prn" whatever was typed: the dialog asks about it.
  FileDlg->SetDefaultExt(".prn");
  FileDlg->SetForceDefaultExt(true);
  FileDlg->Options() += ofOverwritePrompt;
  // The user's documents folder, as printing to a PDF file and the exports offer (the program's
  // working folder may be its installation).
  FileDlg->SetInitialDir(rptDocumentsFolder());

  // A pick takes effect on the global list at once, so that the properties button opens the dialog
  // of the printer just picked.
  PrintersCB->OnSelect = [this](TObject*) { PrintersCBClick(); };
  PropButton->OnClick = [](TObject*) {
    // GetPrinter throws when no printer is current, hence the test of the index first.
    if (rptGlobalPrinters()->PrinterIndex() >= 0) rptGlobalPrinters()->GetPrinter()->ShowPropertiesDialog();
  };
  PageNumbersE->OnEnter = [this](TObject*) { PageNumbersRB->SetChecked(true); };
  PageNumbersRB->OnClick = [this](TObject*) {
    // Checking the button in code also fires OnClick, and rptPrintPreparedPages does so before the
    // form is shown. A control on a hidden form cannot take the focus.
    if (Visible() && PageNumbersE->CanFocus()) PageNumbersE->SetFocus();
  };
  auto toggle = [this](TObject*) { CollateCB->SetChecked(!CollateCB->Checked()); };
  CollateL->OnClick = toggle;
  // The second of two quick clicks arrives as a double click, not as a click. Without this handler
  // it would be lost and the box would stay as the first click left it.
  CollateL->OnDblClick = toggle;
  CollateCB->OnClick = [this](TObject*) { CopiesPB->Invalidate(); };
  CopiesPB->OnPaint = [this](TObject*) {
    // Collated copies: two stacked page sets numbered 1 2 3; otherwise pairs of equal pages.
    TCanvas* c = CopiesPB->Canvas();
    c->Brush()->SetColor(Color());
    c->FillRect(RECT{0, 0, CopiesPB->Width(), CopiesPB->Height()});
    const bool collate = CollateCB->Checked();
    c->Pen()->SetColor(clBlack);
    for (int set = 0; set < 2; ++set)
      for (int i = 0; i < 3; ++i) {
        // The sets start at 0 and 46 and each sheet is shifted by 10 and 8. The last sheet begins
        // at 66, 20 and ends at 90, 50, just within the box of 92 by 53.
        const int x = set * 46 + i * 10, y = 4 + i * 8;
        c->Brush()->SetColor(clWhite);
        c->Rectangle(x, y, x + 24, y + 30);
        c->Brush()->SetStyle(bsClear);
        // Collated gives 1 2 3 in both sets; uncollated gives 1 1 1 and then 2 2 2.
        c->TextOut(x + 8, y + 14, IntToStr(collate ? i + 1 : set + 1));
        c->Brush()->SetStyle(bsSolid);
      }
  };
  // Copies must be a whole number and the page list readable before the dialog closes.
  OkB->OnClick = [this](TObject*) {
    std::string error;
    if (!Validate(error)) {
      // The button has already set the form's result to mrOk when its handler runs. Taking that
      // back to mrNone keeps the modal dialog open.
      SetModalResult(mrNone);
      rptShowError(error);
    }
  };
}

void TrptPrintDialog::LoadPrinters() {
  TrptPrinters* printers = rptGlobalPrinters();
  PrintersCB->Items()->Assign(printers->Printers());
  PrintersCB->SetItemIndex(printers->PrinterIndex());
  // Kept before anything is picked, because PrintersCBClick overwrites the global index and
  // FinishDialog needs the old one for a cancel.
  FOldIndex = printers->PrinterIndex();
  // Setting the index in code does not fire OnSelect, so the type and port labels are filled by a
  // direct call.
  PrintersCBClick();
  PrintPagesCB->SetLeft(PrintL->Left() + PrintL->Width() + 11);
}

void TrptPrintDialog::PrintersCBClick() {
  const int index = PrintersCB->ItemIndex();
  if (index < 0) return;
  TrptPrinters* printers = rptGlobalPrinters();
  // Selecting also initializes the printer, so this goes before its properties are shown.
  printers->SetPrinterIndex(index);
  TypeL1->SetCaption(printers->GetPrinter()->Name);
  WhereL1->SetCaption(printers->GetPrinter()->Port);
}

// The copies are trimmed and converted just as rptPrintPreparedPages does after OK, so its
// StrToInt meets text that has passed here. For the pages only the characters are checked: "1,3-5"
// passes and "1;3" does not, while numbers beyond the last page are dropped at printing. An empty
// list passes and means all pages.
bool TrptPrintDialog::Validate(std::string& Error) const {
  int copies = 0;
  if (!TryStrToInt(Trim(CopiesE->Text()), copies) || copies < 1) {
    Error = "'" + CopiesE->Text() + "' is not a valid number of copies";
    return false;
  }
  if (PageNumbersRB->Checked()) {
    const std::string text = PageNumbersE->Text();
    for (char ch : text)
      if (!(ch >= '0' && ch <= '9') && ch != ',' && ch != '-' && ch != ' ') {
        Error = "'" + text + "' is not a list of page numbers";
        return false;
      }
  }
  return true;
}

bool TrptPrintDialog::FinishDialog(bool Ok, const std::string& ChosenFile) {
  TrptPrinters* printers = rptGlobalPrinters();
  if (!Ok) {
    // An old index of -1 is put back too, which leaves no printer current. Only when there was
    // none before and none was picked is there nothing to undo.
    if (FOldIndex >= 0 || printers->PrinterIndex() >= 0) printers->SetPrinterIndex(FOldIndex);
    return false;
  }
  if (printers->PrinterIndex() < 0) return true;
  TrptCustomPrinter* p = printers->GetPrinter();
  // A name left from an earlier job would send this one to the same file, so it goes even when the
  // box is not checked.
  p->FileName.clear();
  if (FileCB->Checked()) {
    // An empty name means that the file dialog was cancelled; DoHide then turns the result into
    // mrCancel.
    if (ChosenFile.empty()) return false;
    // Through the dialog the name has its ".prn" already, and the question was asked about it.
    p->FileName = ChangeFileExt(ChosenFile, ".prn");
  }
  return true;
}

void TrptPrintDialog::DoShow() {
  LoadPrinters();
  TForm::DoShow();
}

// FFinished is set once and stays set, so the file question and FinishDialog run for one showing
// of a dialog object. Show a new object each time, as rptPrintPreparedPages does.
void TrptPrintDialog::DoHide() {
  if (!FFinished) {
    FFinished = true;
    const bool ok = ModalResult() == mrOk;
    std::string file;
    if (ok && FileCB->Checked() && FileDlg->Execute()) file = FileDlg->FileName();
    if (!FinishDialog(ok, file) && ok) SetModalResult(mrCancel);
  }
  TForm::DoHide();
}

bool rptAskPrintFileName(TrptCustomPrinter* Printer, const std::string& Title) {
  TSaveDialog dlg(nullptr);
  rptLocalizeFileDialog(&dlg);
  dlg.SetTitle(rptPrintToFileTitle);
  dlg.SetFilter("PDF files (*.pdf)|*.pdf");
  dlg.SetDefaultExt("pdf");
  dlg.Options() += ofOverwritePrompt;
  dlg.Options() += ofPathMustExist;
  dlg.Options() += ofNoChangeDir;  // the program's current folder stays what it was
  // The documents folder first, as the spreadsheet and the other exports offer.
  const std::string folder = rptDocumentsFolder();
  if (!folder.empty()) dlg.SetInitialDir(folder);
  // The job's title as the file's name, without what a file name cannot hold.
  std::string name;
  // A title "Q1/Q2" becomes "Q1_Q2". The cast matters where char is signed: bytes from 0x80 up
  // would count as negative, fall below 0x20 and turn every accented letter into underscores.
  for (char ch : Title) name += (ch == '/' || static_cast<unsigned char>(ch) < 0x20) ? '_' : ch;
  name = Trim(name);
  while (!name.empty() && name.front() == '.') name.erase(name.begin());
  // The extension is appended, not exchanged, so "Sales 1.5" becomes "Sales 1.5.pdf" and keeps its
  // ".5". A title of nothing but dots or blanks ends up as "Report.pdf".
  dlg.SetFileName((name.empty() ? std::string("Report") : name) + ".pdf");
  if (!dlg.Execute() || dlg.FileName().empty()) return false;
  Printer->FileName = dlg.FileName();
  return true;
}

bool rptPrintPreparedPages(TrptCustomPreviewPages* Pages, TrptReport* Report, const TrptPrintSettings& Settings) {
  if (!Pages || !Report) return false;
  const int count = Pages->PageCount();
  if (count == 0) return false;
  std::vector<int> list;
  if (!Trim(Settings.PageNumbers).empty()) {
    TStringList numbers;
    rptParsePageNumbers(Settings.PageNumbers, &numbers, count);
    for (int i = 0; i < numbers.Count(); ++i) {
      const int n = StrToIntDef(numbers.Strings(i), 0);
      // Page numbers count from 1 and the list holds indexes from 0. An entry that is no number
      // becomes 0 and is dropped, like 9 in a report of 5 pages.
      if (n >= 1 && n <= count) list.push_back(n - 1);
    }
  } else {
    for (int i = 0; i < count; ++i) list.push_back(i);
  }
  if (Settings.PrintPages != 0) {
    std::vector<int> kept;
    // Odd and even go by the page's number in the report, not by its place in the list. Index 0 is
    // page 1, so PrintPages 1 keeps indexes 0, 2, 4; of pages 2 to 4 it keeps page 3 alone.
    for (int i : list)
      if ((i % 2 == 0) == (Settings.PrintPages == 1)) kept.push_back(i);
    list = kept;
  }
  if (list.empty()) return false;
  if (Settings.Reverse) std::reverse(list.begin(), list.end());
  TrptPrinters* printers = rptGlobalPrinters();
  if (printers->PrinterIndex() < 0) printers->SetPrinterIndex(0);
  TrptCustomPrinter* printer = printers->GetPrinter();
  const std::string name = Report->ReportOptions() ? Report->ReportOptions()->Name : std::string();
  printer->Title = name.empty() ? std::string("Report") : name;
  // A printer that writes a file ("PDF file") asks where, unless a file was chosen already
  // ("print to file", or by the program); the chosen name serves this job only.
  struct TFileForThisJob {
    TrptCustomPrinter* Printer = nullptr;
    // Runs on every way out, exceptions included. If the name stayed, the next job would find it,
    // skip the question and write to the same file. Printer is null when the file was chosen
    // elsewhere, and that name is left alone.
    ~TFileForThisJob() {
      if (Printer) Printer->FileName.clear();
    }
  } fileForThisJob;
  if (printer->FileName.empty() && printer->Port == rptFilePort &&
      !(Report->EngineOptions() && Report->EngineOptions()->SilentMode)) {
    if (!rptAskPrintFileName(printer, printer->Title)) return false;
    fileForThisJob.Printer = printer;
  }
  const int copies = std::max(1, Settings.Copies);
  // Collated copies repeat the document; uncollated ones repeat each page.
  std::vector<int> order;
  // Pages 1 and 2 in three copies give 1 2 1 2 1 2 collated and 1 1 1 2 2 2 uncollated. The copies
  // are real pages of the job, as TrptPrinter::SetPaperForPrinting sets the driver's own count to
  // 1.
  for (int c = 0; c < (Settings.Collate ? copies : 1); ++c)
    for (int index : list)
      for (int k = 0; k < (Settings.Collate ? 1 : copies); ++k) order.push_back(index);
  // A stop left over from an earlier run would end this one before its first page.
  Report->SetTerminated(false);
  // Outside the try block: a job that does not start has nothing to abort, and no progress has
  // been started that would need stopping.
  printer->BeginDoc();
  Report->DoProgressStart(ptPrinting);
  bool first = true;
  try {
    for (int index : order) {
      if (Report->Terminated()) break;
      // The paper goes before BeginPage, since a device context cannot change its mode within a
      // page. Duplex is passed one higher than the page's value: 0 arrives as 1, which TrptPrinter
      // takes as leaving the driver's setting alone.
      if (auto* page = dynamic_cast<TrptReportPage*>(Pages->PageAt(index)))
        printer->SetPaperForPrinting(page->PaperSize(), page->Orientation() == poLandscape, page->PaperWidth(),
                                     page->PaperHeight(), first ? page->Bin : page->BinOtherPages,
                                     static_cast<int>(page->Duplex) + 1);
      // Counts for the whole job, so the first page of a second collated copy takes BinOtherPages.
      first = false;
      printer->BeginPage();
      // Pages are measured at 96 dots per inch; a 600 dpi printer gives a scale of 6.25. Read anew
      // for each page, because setting the paper reads the metrics again.
      const Extended sx = printer->DPI.x / 96.0, sy = printer->DPI.y / 96.0;
      // The printer's origin is the corner of its printable area. Shifting back by the margin, 118
      // dots for 5 mm at 600 dpi, puts the page's edge on the paper's edge.
      Pages->DrawPage(index, printer->Canvas(), sx, sy, -printer->LeftMargin * printer->DPI.x / 25.4,
                      -printer->TopMargin * printer->DPI.y / 25.4);
      printer->EndPage();
      Report->DoProgress(ptPrinting, index + 1);
    }
    if (Report->Terminated())
      printer->Abort();
    else
      printer->EndDoc();
  } catch (...) {
    // EndDoc and Abort clear Printing before they rebuild the context, so an error from that step
    // does not abort the job a second time.
    if (printer->Printing) printer->Abort();
    Report->DoProgressStop(ptPrinting);
    throw;
  }
  Report->DoProgressStop(ptPrinting);
  if (Report->Terminated()) return false;
  if (Report->OnPrintReport) Report->OnPrintReport(Report);
  if (Report->OnAfterPrintReport) Report->OnAfterPrintReport(Report);
  return true;
}

bool rptPrintPreparedPages(TrptCustomPreviewPages* Pages, TrptReport* Report, int CurPage, bool ShowDialog) {
  if (!Pages || !Report) return false;
  TrptPrintOptions* po = Report->PrintOptions();
  TrptPrinters* printers = rptGlobalPrinters();
  // A printer name that is not in the list leaves the current printer as it is.
  if (!po->Printer.empty() && printers->IndexOf(po->Printer) >= 0) printers->SetPrinterIndex(printers->IndexOf(po->Printer));
  TrptPrintSettings s;
  s.Copies = po->Copies;
  s.Collate = po->Collate;
  s.PageNumbers = po->PageNumbers;
  s.PrintPages = static_cast<int>(po->PrintPages);
  s.Reverse = po->Reverse;
  if (ShowDialog) {
    std::unique_ptr<TrptPrintDialog> dlg(new TrptPrintDialog(nullptr));
    dlg->UpDown1->SetPosition(po->Copies);
    // Fewer than 1 copy is shown as 1, since Validate would refuse the number.
    dlg->CopiesE->SetText(IntToStr(std::max(1, po->Copies)));
    dlg->CollateCB->SetChecked(po->Collate);
    dlg->PageNumbersE->SetText(po->PageNumbers);
    if (!po->PageNumbers.empty()) dlg->PageNumbersRB->SetChecked(true);
    dlg->PrintPagesCB->SetItemIndex(static_cast<int>(po->PrintPages));
    dlg->ReverseCB->SetChecked(po->Reverse);
    if (dlg->ShowModal() != mrOk) return false;
    s.Copies = StrToInt(Trim(dlg->CopiesE->Text()));
    s.Collate = dlg->CollateCB->Checked();
    // The current page goes through the same text form as a typed list: CurPage 4 becomes "5". An
    // empty string stands for all pages.
    s.PageNumbers = dlg->AllRB->Checked()      ? std::string()
                    : dlg->CurPageRB->Checked() ? IntToStr(CurPage + 1)
                                                : dlg->PageNumbersE->Text();
    s.PrintPages = std::max(0, dlg->PrintPagesCB->ItemIndex());
    s.Reverse = dlg->ReverseCB->Checked();
  }
  // The choices made in the dialog live in s only; the report's PrintOptions are read and not
  // changed.
  return rptPrintPreparedPages(Pages, Report, s);
}
