/*
 * Six modal dialogs that edit a report page, a data band, a group header, the report's settings,
 * its data sets or connection, and the tab order of dialog controls. Five of them build their
 * controls in the constructor, copy the object's values into them in DoShow and write them back in
 * DoHide when ModalResult is mrOk. The tab order dialog instead changes its container at once and
 * puts the old order back unless OK was chosen. The page and report dialogs check their input in
 * OK's click, before closing, and once more in Apply. Page, report and container default to what
 * the owning designer holds; the band and group header must be set before showing, or nothing is
 * written.
 */
#include "report/designer/rpteditorreport.h"

#include <algorithm>
#include <memory>

#include "platform/rtl/dateutils.h"
#include "platform/rtl/inifiles.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptlimits.h"
#include "report/core/rptoptions.h"
#include "report/core/rptres.h"
#include "report/core/rptservices.h"
#include "report/core/rptutils.h"
#include "report/designer/rptdesigntexts.h"
#include "report/designer/rptdialogservices.h"
#include "report/designer/rptdialogutil.h"
#include "report/designer/rpteditorlook.h"
#include "report/output/rptprinters.h"

ORV_CLASS_IMPL(TrptPageEditorForm, TForm)
ORV_CLASS_IMPL(TrptDataBandEditorForm, TForm)
ORV_CLASS_IMPL(TrptGroupEditorForm, TForm)
ORV_CLASS_IMPL(TrptReportEditorForm, TForm)
ORV_CLASS_IMPL(TrptReportDataForm, TForm)
ORV_CLASS_IMPL(TrptTabOrderEditorForm, TForm)

namespace {

// Gives null when the owner is missing or is no designer, so callers test the result and leave
// their object pointer unset.
TrptCustomDesigner* DesignerOf(TComponent* Owner) { return dynamic_cast<TrptCustomDesigner*>(Owner); }

// Null means that no printer is selected (a negative index). The page dialog then works without
// paper and bin lists, so callers must test for it.
TrptCustomPrinter* CurrentPrinter() {
  TrptPrinters* p = rptGlobalPrinters();
  return p->PrinterIndex() >= 0 ? p->GetPrinter() : nullptr;
}

// A page drawn as a sheet with lines of text, upright or lying, for the orientation buttons.
void DrawSheet(TBitmap* B, bool Landscape) {
  B->SetWidth(40);
  B->SetHeight(40);
  TCanvas* c = B->Canvas();
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(RECT{0, 0, 40, 40});
  // The same 32 by 22 sheet lying or upright, centred in the 40 by 40 bitmap: lying it leaves 4
  // pixels at the left and right, upright 4 at the top and bottom.
  const RECT r = Landscape ? RECT{4, 10, 36, 32} : RECT{10, 4, 32, 36};
  c->Pen()->SetColor(clBlack);
  c->Brush()->SetColor(clWhite);
  c->Rectangle(r.left, r.top, r.right, r.bottom);
  c->Pen()->SetColor(clGray);
  for (int y = r.top + 5; y < r.bottom - 3; y += 4) {
    c->MoveTo(r.left + 4, y);
    c->LineTo(r.right - 4, y);
  }
}

// A small drum of data, for the dataset entries of the data band dialog.
void DrawDataSetPicture(TBitmap* B) {
  B->SetWidth(16);
  B->SetHeight(16);
  TCanvas* c = B->Canvas();
  c->Brush()->SetColor(clWhite);
  c->FillRect(RECT{0, 0, 16, 16});
  c->Pen()->SetColor(clNavy);
  c->Brush()->SetColor(TColor(RGB(230, 190, 60)));
  // The body goes first. The two ellipses are centred on its upper and lower edges (y 4 and 13)
  // and paint over them, which gives the round lid and base.
  c->Rectangle(3, 4, 13, 13);
  c->Ellipse(3, 1, 13, 7);
  c->Ellipse(3, 10, 13, 16);
}

// A printer seen from the front, for the printer list.
void DrawPrinterPicture(TBitmap* B) {
  B->SetWidth(16);
  B->SetHeight(16);
  TCanvas* c = B->Canvas();
  c->Brush()->SetColor(clWhite);
  c->FillRect(RECT{0, 0, 16, 16});
  c->Pen()->SetColor(clBlack);
  c->Brush()->SetColor(clWhite);
  c->Rectangle(4, 1, 12, 7);
  c->Brush()->SetColor(clSilver);
  // Painted after the paper, so the body hides the sheet's lower edge; the second sheet comes last
  // and lies in front of the body.
  c->Rectangle(1, 6, 15, 13);
  c->Brush()->SetColor(clWhite);
  c->Rectangle(4, 10, 12, 15);
}

}  // namespace

// ---- Page dialog ----

TrptPageEditorForm::TrptPageEditorForm(TComponent* AOwner) : TForm(AOwner) {
  using namespace rptdlg;
  rptInstallDesignerTexts();
  SetupDialog(this, rptTextById(2700), 520, 410);
  // Makes an empty label beside an edit and remembers it in UnitLabels. The unit is read when the
  // dialog is shown, so DoShow fills in the captions; a unit label created without this helper
  // would stay blank.
  auto unitLabel = [this](TWinControl* P, int X, int Y) {
    TLabel* l = NewLabel(this, P, X, Y, 30, "");
    UnitLabels.push_back(l);
  };
  PaperGB = NewGroup(this, this, 8, 4, 250, 118, rptTextById(2701));
  WidthL = NewLabel(this, PaperGB, 10, 22, 70, rptTextById(2705));
  WidthE = NewEdit(this, PaperGB, 84, 18, 70);
  unitLabel(PaperGB, 160, 22);
  HeightL = NewLabel(this, PaperGB, 10, 50, 70, rptTextById(2706));
  HeightE = NewEdit(this, PaperGB, 84, 46, 70);
  unitLabel(PaperGB, 160, 50);
  SizeL = NewLabel(this, PaperGB, 10, 78, 70, rptTextById(2707));
  SizeCB = NewCombo(this, PaperGB, 10, 90, 230);
  SizeCB->SetTop(88);
  SizeL->SetTop(74);
  SizeCB->SetLeft(84);
  SizeCB->SetWidth(156);
  SizeL->SetTop(92);
  OrientationGB = NewGroup(this, this, 266, 4, 246, 118, rptTextById(2708));
  PortraitRB = NewRadio(this, OrientationGB, 10, 30, rptTextById(2715));
  LandscapeRB = NewRadio(this, OrientationGB, 10, 70, rptTextById(2716));
  // Both pictures share one place. DoShow and PaperChanged make exactly one of them visible, by
  // the state of the portrait button.
  PortraitImg = Place(new TImage(this), OrientationGB, 170, 36, 40, 40);
  LandscapeImg = Place(new TImage(this), OrientationGB, 170, 36, 40, 40);
  DrawSheet(PortraitImg->Picture()->Bitmap(), false);
  DrawSheet(LandscapeImg->Picture()->Bitmap(), true);
  MarginsGB = NewGroup(this, this, 8, 126, 250, 84, rptTextById(2702));
  LeftL = NewLabel(this, MarginsGB, 10, 22, 40, rptTextById(2709));
  LeftE = NewEdit(this, MarginsGB, 52, 18, 50);
  unitLabel(MarginsGB, 104, 22);
  TopL = NewLabel(this, MarginsGB, 10, 52, 40, rptTextById(2710));
  TopE = NewEdit(this, MarginsGB, 52, 48, 50);
  unitLabel(MarginsGB, 104, 52);
  RightL = NewLabel(this, MarginsGB, 132, 22, 40, rptTextById(2711));
  RightE = NewEdit(this, MarginsGB, 172, 18, 50);
  unitLabel(MarginsGB, 224, 22);
  BottomL = NewLabel(this, MarginsGB, 132, 52, 40, rptTextById(2712));
  BottomE = NewEdit(this, MarginsGB, 172, 48, 50);
  unitLabel(MarginsGB, 224, 52);
  ColumnsGB = NewGroup(this, this, 266, 126, 246, 140, rptTextById(2703));
  ColumnsL = NewLabel(this, ColumnsGB, 10, 22, 70, rptTextById(2713));
  ColumnsE = NewEdit(this, ColumnsGB, 84, 18, 40);
  // Typing is blocked, so the user changes the count through the up-down, from 0 to 32.
  // ColumnsChanged treats 0 as one column.
  ColumnsE->SetReadOnly(true);
  ColumnsUD = Place(new TUpDown(this), ColumnsGB, 124, 18, 16, 21);
  ColumnsUD->SetMin(0);
  ColumnsUD->SetMax(32);
  ColumnsUD->SetAssociate(ColumnsE);
  ColumnWidthL = NewLabel(this, ColumnsGB, 10, 50, 70, rptTextById(2714));
  ColumnWidthE = NewEdit(this, ColumnsGB, 84, 46, 56);
  unitLabel(ColumnsGB, 144, 50);
  ColumnPositionsM = Place(new TMemo(this), ColumnsGB, 10, 74, 226, 58);
  ColumnPositionsM->SetScrollBars(ssVertical);
  BinsGB = NewGroup(this, this, 8, 214, 250, 84, rptTextById(2722));
  FirstBinL = NewLabel(this, BinsGB, 10, 22, 60, rptTextById(2723));
  FirstBinCB = NewCombo(this, BinsGB, 74, 18, 166);
  OtherBinL = NewLabel(this, BinsGB, 10, 52, 60, rptTextById(2724));
  OtherBinCB = NewCombo(this, BinsGB, 74, 48, 166);
  OtherGB = NewGroup(this, this, 8, 302, 504, 70, rptTextById(2717));
  PrintOnPrevCB = NewCheck(this, OtherGB, 10, 18, 230, rptTextById(2719));
  MirrorCB = NewCheck(this, OtherGB, 10, 42, 230, rptTextById(2720));
  LargeHeightCB = NewCheck(this, OtherGB, 250, 18, 240, rptTextById(2721));
  DuplexL = NewLabel(this, OtherGB, 250, 46, 60, rptTextById(2718));
  DuplexCB = NewCombo(this, OtherGB, 314, 42, 120);
  // The duplex modes in the page's order (none, vertical, horizontal), in the dialog's language.
  for (const char* d : {"无", "垂直", "水平"}) DuplexCB->Items()->Add(d);
  OkB = NewOkButton(this, 356, 378);
  CancelB = NewCancelButton(this, 437, 378);

  SizeCB->OnChange = [this](TObject*) { PaperChanged(); };
  PortraitRB->OnClick = [this](TObject*) { PaperChanged(); };
  LandscapeRB->OnClick = [this](TObject*) { PaperChanged(); };
  WidthE->OnChange = [this](TObject*) { SizeTyped(); };
  HeightE->OnChange = [this](TObject*) { SizeTyped(); };
  ColumnsE->OnChange = [this](TObject*) { ColumnsChanged(); };
  // Runs while the dialog is still open. Setting the modal result back to mrNone stops it from
  // closing, so the user can correct the field named in the message and DoHide does not write
  // anything yet.
  OkB->OnClick = [this](TObject*) {
    std::string error;
    if (!Validate(error)) {
      SetModalResult(mrNone);
      rptDialogError(error);
    }
  };
}

// The axis goes along with the unit, so widths, side margins and column values must be converted
// with true, and heights with top and bottom margins with false.
Extended TrptPageEditorForm::ToUnits(bool Horizontal, Extended MM) const { return rptMMToUnits(Units, Horizontal, MM); }

// Does not report unreadable text. Apply, which relies on it, therefore runs Validate first.
Extended TrptPageEditorForm::ToMM(bool Horizontal, const std::string& Text) const {
  Extended v = 0;
  rptTryTextToFloat(Text, v);
  return rptUnitsToMM(Units, Horizontal, v);
}

// A page set by the caller is kept; otherwise the designer's current page is taken, if it is a
// report page. The unit must be known before the first conversion, and the paper and bin lists
// must be filled before an entry is selected in them.
void TrptPageEditorForm::DoShow() {
  if (!Page)
    if (TrptCustomDesigner* d = DesignerOf(Owner())) Page = dynamic_cast<TrptReportPage*>(d->Page);
  Units = rptDialogServices().Units ? rptDialogServices().Units() : 0;
  // Silences the change handlers while the controls are filled. Without it, setting the width text
  // could run SizeTyped, which moves the paper combo to its first entry and so loses the paper
  // just selected, and setting the column count could recompute the widths and positions.
  FUpdating = true;
  for (TLabel* l : UnitLabels) l->SetCaption(rptUnitName(Units));
  TrptCustomPrinter* printer = CurrentPrinter();
  SizeCB->Items()->Clear();
  FirstBinCB->Items()->Clear();
  OtherBinCB->Items()->Clear();
  if (printer) {
    SizeCB->Items()->Assign(printer->Papers.get());
    FirstBinCB->Items()->Assign(printer->Bins.get());
    OtherBinCB->Items()->Assign(printer->Bins.get());
  }
  if (Page) {
    if (printer) {
      // A paper number this printer does not list falls back to the entry numbered 256, the one
      // whose size PaperChanged takes from the edits. If that is missing too, the index is
      // negative and nothing is selected.
      int i = printer->IndexOfPaper(Page->PaperSize());
      if (i < 0) i = printer->IndexOfPaper(256);
      SizeCB->SetItemIndex(i);
      auto bin = [printer](TComboBox* CB, int Number) {
        // The bins work the same way, with 7 as the number to fall back on.
        int b = printer->IndexOfBin(Number);
        if (b < 0) b = printer->IndexOfBin(7);
        CB->SetItemIndex(b);
      };
      bin(FirstBinCB, Page->Bin);
      bin(OtherBinCB, Page->BinOtherPages);
    }
    WidthE->SetText(rptFloatToText(ToUnits(true, Page->PaperWidth())));
    HeightE->SetText(rptFloatToText(ToUnits(false, Page->PaperHeight())));
    PortraitRB->SetChecked(Page->Orientation() == poPortrait);
    LandscapeRB->SetChecked(Page->Orientation() == poLandscape);
    LeftE->SetText(rptFloatToText(ToUnits(true, Page->LeftMargin)));
    TopE->SetText(rptFloatToText(ToUnits(false, Page->TopMargin)));
    RightE->SetText(rptFloatToText(ToUnits(true, Page->RightMargin)));
    BottomE->SetText(rptFloatToText(ToUnits(false, Page->BottomMargin)));
    ColumnsUD->SetPosition(Page->Columns());
    ColumnsE->SetText(IntToStr(Page->Columns()));
    ColumnWidthE->SetText(rptFloatToText(ToUnits(true, Page->ColumnWidth)));
    ColumnPositionsM->Lines()->Clear();
    for (int i = 0; i < Page->ColumnPositions()->Count(); ++i) {
      Extended v = 0;
      // Positions are kept on the page as text in millimetres, while the memo shows them in the
      // current unit. Apply makes the opposite conversion.
      rptTryTextToFloat(Page->ColumnPositions()->Strings(i), v);
      ColumnPositionsM->Lines()->Add(rptFloatToText(ToUnits(true, v)));
    }
    PrintOnPrevCB->SetChecked(Page->PrintOnPreviousPage);
    MirrorCB->SetChecked(Page->MirrorMargins);
    LargeHeightCB->SetChecked(Page->LargeDesignHeight);
    // Keeps the index within the three entries: a stored value of 5 would show as entry 2.
    DuplexCB->SetItemIndex(std::clamp(static_cast<int>(Page->Duplex), 0, 2));
  }
  PortraitImg->SetVisible(PortraitRB->Checked());
  LandscapeImg->SetVisible(!PortraitRB->Checked());
  FUpdating = false;
  TForm::DoShow();
}

// Handles a new paper or orientation: the printer works out the sheet and its size is shown in the
// edits. The picture is switched before the FUpdating test, so it follows the buttons even while
// DoShow fills the dialog. Without a printer the typed size stays as it is, also when the
// orientation changes.
void TrptPageEditorForm::PaperChanged() {
  PortraitImg->SetVisible(PortraitRB->Checked());
  LandscapeImg->SetVisible(!PortraitRB->Checked());
  if (FUpdating) return;
  TrptCustomPrinter* printer = CurrentPrinter();
  if (!printer) return;
  const int paper = printer->PaperNumberOfName(SizeCB->Text());
  Extended w = 0, h = 0;
  // Paper 256 has no size of its own here, so the size in the edits is handed to the printer, and
  // unreadable text ends the update with the edits untouched. For other papers zeros are passed.
  if (paper == 256) {
    Extended tw = 0, th = 0;
    if (!rptTryTextToFloat(WidthE->Text(), tw) || !rptTryTextToFloat(HeightE->Text(), th)) return;
    w = rptUnitsToMM(Units, true, tw);
    h = rptUnitsToMM(Units, false, th);
  }
  printer->SetPaperForView(paper, LandscapeRB->Checked(), w, h);
  // Writing the size would otherwise call SizeTyped, which would replace the paper the user has
  // just picked by the first entry of the list.
  FUpdating = true;
  WidthE->SetText(rptFloatToText(ToUnits(true, printer->PaperWidth)));
  HeightE->SetText(rptFloatToText(ToUnits(false, printer->PaperHeight)));
  FUpdating = false;
}

// A size typed by hand moves the paper combo to its first entry, so the name of the earlier paper
// no longer stands beside a different size. The guard keeps that selection from starting
// PaperChanged, which could overwrite the text being typed. With no printer the list is empty and
// is left alone.
void TrptPageEditorForm::SizeTyped() {
  if (FUpdating) return;
  if (SizeCB->Items()->Count() > 0) {
    FUpdating = true;
    SizeCB->SetItemIndex(0);
    FUpdating = false;
  }
}

// Splits the space between the side margins evenly and fills in width and positions, replacing
// what was typed there. With a width of 210 mm, margins of 10 mm and two columns, each column is
// (210 - 10 - 10) / 2 = 95 mm wide and the positions are 0 and 95. Unreadable input leaves the old
// values in place.
void TrptPageEditorForm::ColumnsChanged() {
  if (FUpdating) return;
  int n = 0;
  if (!TryStrToInt(Trim(ColumnsE->Text()), n)) return;
  // Zero columns count as one column over the whole width, which also keeps the division below
  // from dividing by zero.
  if (n <= 0) n = 1;
  // A count no page can have is refused on OK; it makes no list of positions meanwhile.
  if (n > rptMaxColumns) return;
  Extended w = 0, l = 0, r = 0;
  if (!rptTryTextToFloat(WidthE->Text(), w) || !rptTryTextToFloat(LeftE->Text(), l) ||
      !rptTryTextToFloat(RightE->Text(), r))
    return;
  // The three texts are turned into millimetres before subtracting; the result goes back to the
  // shown unit only when it is written.
  const Extended mm = (rptUnitsToMM(Units, true, w) - rptUnitsToMM(Units, true, l) - rptUnitsToMM(Units, true, r)) / n;
  ColumnWidthE->SetText(rptFloatToText(ToUnits(true, mm)));
  ColumnPositionsM->Lines()->Clear();
  for (int i = 0; i < n; ++i) ColumnPositionsM->Lines()->Add(rptFloatToText(ToUnits(true, i * mm)));
}

// Checks the seven sizes, then the column count, then the positions, and stops at the first
// failure, so Error names a single field. Error is set only when the result is false, and neither
// page nor controls are changed.
bool TrptPageEditorForm::Validate(std::string& Error) const {
  struct Field {
    TEdit* Edit;
    TLabel* Label;
    const char* Name;  // the page property it gives
    bool Horizontal;
  };
  const Field fields[] = {{WidthE, WidthL, "PaperWidth", true},       {HeightE, HeightL, "PaperHeight", false},
                          {LeftE, LeftL, "LeftMargin", true},         {TopE, TopL, "TopMargin", false},
                          {RightE, RightL, "RightMargin", true},      {BottomE, BottomL, "BottomMargin", false},
                          {ColumnWidthE, ColumnWidthL, "ColumnWidth", true}};
  // Sizes and counts outside the page's sane limits are refused like unreadable ones.
  auto withinLimits = [&](const char* Name, double Value, const std::string& Text, TLabel* Label) {
    try {
      // The value is checked in millimetres, as the page stores it, while the text goes along as
      // the user typed it. A refusal arrives as an exception and is turned into a message with the
      // field's caption.
      rptCheckEditedValue(Page, Name, Value, Text);
    } catch (const Exception& x) {
      Error = x.Message() + " (" + Label->Caption() + ")";
      return false;
    }
    return true;
  };
  for (const Field& f : fields) {
    Extended v = 0;
    if (!rptTryTextToFloat(f.Edit->Text(), v)) {
      Error = "'" + f.Edit->Text() + "' is not a valid number (" + f.Label->Caption() + ")";
      return false;
    }
    if (!withinLimits(f.Name, static_cast<double>(rptUnitsToMM(Units, f.Horizontal, v)), f.Edit->Text(), f.Label))
      return false;
  }
  int n = 0;
  if (!TryStrToInt(Trim(ColumnsE->Text()), n)) {
    Error = "'" + ColumnsE->Text() + "' is not a valid integer (" + ColumnsL->Caption() + ")";
    return false;
  }
  if (!withinLimits("Columns", n, ColumnsE->Text(), ColumnsL)) return false;
  for (int i = 0; i < ColumnPositionsM->Lines()->Count(); ++i) {
    const std::string line = ColumnPositionsM->Lines()->Strings(i);
    Extended v = 0;
    // Blank lines are allowed, and Apply leaves them out as well. They still count in the line
    // number of the message, which therefore matches what the user sees in the memo.
    if (Trim(line).empty()) continue;
    if (!rptTryTextToFloat(line, v)) {
      Error = "'" + line + "' is not a valid number (" + ColumnsGB->Caption() + ", line " + IntToStr(i + 1) + ")";
      return false;
    }
  }
  return true;
}

// Writes the dialog to the page and to the pages of the subreports found on it, so that they share
// one paper, margins and columns. Without a page, or when a value is refused, it returns false
// before anything has been changed.
bool TrptPageEditorForm::Apply() {
  std::string error;
  if (!Page || !Validate(error)) return false;
  std::vector<TrptReportPage*> pages{Page};
  for (TrptComponent* c : Page->GetAllObjects())
    if (auto* s = dynamic_cast<TrptSubreport*>(c))
      if (s->Page()) pages.push_back(s->Page());
  TrptCustomPrinter* printer = CurrentPrinter();
  // With no printer there are no paper names to look up, so the number becomes 256 and the typed
  // size counts. The bins then keep the page's own values, as they also do when nothing is
  // selected in their combos.
  const int paper = printer ? printer->PaperNumberOfName(SizeCB->Text()) : 256;
  const int firstBin = printer && FirstBinCB->ItemIndex() >= 0 ? printer->BinNumberOfName(FirstBinCB->Text()) : Page->Bin;
  const int otherBin =
      printer && OtherBinCB->ItemIndex() >= 0 ? printer->BinNumberOfName(OtherBinCB->Text()) : Page->BinOtherPages;
  const int columns = StrToInt(Trim(ColumnsE->Text()));
  // Converted once, before the loop, since the same list goes to each page. The numbers are stored
  // as text in millimetres, the form DoShow reads.
  std::vector<std::string> positions;
  for (int i = 0; i < ColumnPositionsM->Lines()->Count(); ++i) {
    const std::string line = ColumnPositionsM->Lines()->Strings(i);
    if (!Trim(line).empty()) positions.push_back(FloatToStr(ToMM(true, line)));
  }
  for (TrptReportPage* p : pages) {
    p->SetOrientation(LandscapeRB->Checked() ? poLandscape : poPortrait);
    p->SetPaperWidth(ToMM(true, WidthE->Text()));
    p->SetPaperHeight(ToMM(false, HeightE->Text()));
    p->SetPaperSize(paper);
    p->LeftMargin = ToMM(true, LeftE->Text());
    p->TopMargin = ToMM(false, TopE->Text());
    p->RightMargin = ToMM(true, RightE->Text());
    p->BottomMargin = ToMM(false, BottomE->Text());
    p->Bin = firstBin;
    p->BinOtherPages = otherBin;
    // The count is set before the column width and positions, so the values shown in the dialog
    // have the last word whatever the setter does to them.
    p->SetColumns(columns);
    p->ColumnWidth = ToMM(true, ColumnWidthE->Text());
    p->ColumnPositions()->Clear();
    for (const std::string& s : positions) p->ColumnPositions()->Add(s);
    p->PrintOnPreviousPage = PrintOnPrevCB->Checked();
    p->MirrorMargins = MirrorCB->Checked();
    p->LargeDesignHeight = LargeHeightCB->Checked();
    // The combo's index is used directly as the mode, so the order of its entries must match the
    // enumeration. No selection (-1) becomes 0, the first mode.
    p->Duplex = static_cast<TrptDuplexMode>(std::max(DuplexCB->ItemIndex(), 0));
    // Comes last because the objects have to be aligned to the new paper size, margins and
    // columns.
    p->AlignChildren();
  }
  return true;
}

// When the values cannot be applied, the dialog is marked as cancelled, so its result does not
// claim a change that was not made.
void TrptPageEditorForm::DoHide() {
  if (ModalResult() == mrOk && !Apply()) SetModalResult(mrCancel);
  TForm::DoHide();
}

// ---- Data band dialog ----

TrptDataBandEditorForm::TrptDataBandEditorForm(TComponent* AOwner) : TForm(AOwner) {
  using namespace rptdlg;
  rptInstallDesignerTexts();
  SetupDialog(this, rptTextById(3100), 240, 250);
  DataSetsLB = Place(new TListBox(this), this, 8, 8, 224, 200);
  DataSetsLB->SetStyle(lbOwnerDrawFixed);
  DataSetsLB->SetItemHeight(18);
  // The draw handler holds a share of the bitmap, so it lives as long as the handler does and
  // needs no field in the form.
  auto picture = std::make_shared<TBitmap>();
  DrawDataSetPicture(picture.get());
  picture->SetTransparent(true);
  DataSetsLB->OnDrawItem = [this, picture](TWinControl*, int Index, RECT R, TOwnerDrawState) {
    TCanvas* c = DataSetsLB->Canvas();
    c->FillRect(R);
    // The first two rows are the fixed entries "not assigned" and "single line", which get no
    // picture. Their text is still indented, so that all rows line up.
    if (Index > 1) c->Draw(R.left + 2, R.top + 1, picture.get());
    c->TextOut(R.left + 20, R.top + 2, DataSetsLB->Items()->Strings(Index));
  };
  DataSetsLB->OnDblClick = [this](TObject*) { SetModalResult(mrOk); };
  OkB = NewOkButton(this, 76, 216);
  CancelB = NewCancelButton(this, 157, 216);
}

// The list has a fixed layout on which DoHide and the drawing rely: row 0 for no data, row 1 for a
// single line, data sets from row 2. The data sets are sorted in a list of their own first, so the
// fixed rows stay on top, and each row carries its data set as object.
void TrptDataBandEditorForm::DoShow() {
  TStrings* items = DataSetsLB->Items();
  items->Clear();
  items->Add(rptGet("dbNotAssigned"));
  items->Add(rptGet("dbSingleLine"));
  if (DataBand && DataBand->GetReport()) {
    TStringList sets;
    DataBand->GetReport()->ListDataSets(&sets, false);
    sets.Sort();
    for (int i = 0; i < sets.Count(); ++i) items->AddObject(sets.Strings(i), sets.Objects(i));
  }
  // An assigned data set goes before the row count. Row 1 is chosen only for a band without data
  // set and with a row count of 1; a data set that is not listed leaves row 0 selected.
  int index = 0;
  if (DataBand) {
    if (DataBand->DataSet()) {
      for (int i = 2; i < items->Count(); ++i)
        if (items->Objects(i) == DataBand->DataSet()) index = i;
    } else if (DataBand->RowCount() == 1) {
      index = 1;
    }
  }
  DataSetsLB->SetItemIndex(index);
  TForm::DoShow();
}

// Data set and row count exclude each other: choosing a data set sets the count to 0, and the
// fixed rows clear the data set. A single line is stored as a row count of 1; row 0 and no
// selection both give 0.
void TrptDataBandEditorForm::DoHide() {
  if (ModalResult() == mrOk && DataBand) {
    const int i = DataSetsLB->ItemIndex();
    if (i >= 2) {
      DataBand->SetDataSet(dynamic_cast<TrptDataSet*>(DataSetsLB->Items()->Objects(i)));
      DataBand->SetRowCount(0);
    } else {
      DataBand->SetDataSet(nullptr);
      DataBand->SetRowCount(i == 1 ? 1 : 0);
    }
  }
  TForm::DoHide();
}

// ---- Group dialog ----

TrptGroupEditorForm::TrptGroupEditorForm(TComponent* AOwner) : TForm(AOwner) {
  using namespace rptdlg;
  rptInstallDesignerTexts();
  SetupDialog(this, rptTextById(3200), 300, 270);
  BreakGB = NewGroup(this, this, 8, 4, 284, 148, rptTextById(3201));
  DataFieldRB = NewRadio(this, BreakGB, 10, 20, rptTextById(3203), 200);
  DataSetCB = NewCombo(this, BreakGB, 26, 42, 120);
  DataFieldCB = NewCombo(this, BreakGB, 150, 42, 124, true);
  ExpressionRB = NewRadio(this, BreakGB, 10, 80, rptTextById(3204), 200);
  ExpressionE = NewEdit(this, BreakGB, 26, 102, 224);
  ExpressionB = NewButton(this, BreakGB, 252, 102, 22, "...");
  OptionsGB = NewGroup(this, this, 8, 156, 284, 76, rptTextById(3202));
  KeepTogetherCB = NewCheck(this, OptionsGB, 10, 16, 260, rptTextById(3205));
  StartNewPageCB = NewCheck(this, OptionsGB, 10, 34, 260, rptTextById(3206));
  OutlineCB = NewCheck(this, OptionsGB, 10, 52, 260, rptTextById(3207));
  OkB = NewOkButton(this, 136, 238);
  CancelB = NewCancelButton(this, 217, 238);
  DataFieldRB->OnClick = [this](TObject*) { ModeChanged(); };
  ExpressionRB->OnClick = [this](TObject*) { ModeChanged(); };
  DataSetCB->OnChange = [this](TObject*) { DataSetChanged(); };
  // An empty answer from the expression editor leaves the present text alone, so an expression can
  // be removed only in the edit itself.
  ExpressionB->OnClick = [this](TObject*) {
    const std::string e = rptDialogEditExpression(Owner(), ExpressionE->Text());
    if (!e.empty()) ExpressionE->SetText(e);
  };
}

// Enables the controls of the chosen kind of condition and disables the others. Their contents
// stay, so switching back loses nothing.
void TrptGroupEditorForm::ModeChanged() {
  const bool field = DataFieldRB->Checked();
  DataSetCB->SetEnabled(field);
  DataFieldCB->SetEnabled(field);
  ExpressionE->SetEnabled(!field);
  ExpressionB->SetEnabled(!field);
}

// Refills the field list for the selected data set. With nothing selected the list stays empty.
// DoShow calls it after each selection it makes and before choosing a field.
void TrptGroupEditorForm::DataSetChanged() {
  DataFieldCB->Items()->Clear();
  const int i = DataSetCB->ItemIndex();
  if (i >= 0)
    if (auto* d = dynamic_cast<TrptDataSet*>(DataSetCB->Items()->Objects(i))) d->GetFieldList(DataFieldCB->Items());
}

// Decides which kind of condition to show. An empty one starts in field mode with the first data
// set; one that splits into a listed data set and a field name is shown in the two combos; the
// rest goes unchanged into the expression edit.
void TrptGroupEditorForm::DoShow() {
  TrptReport* report = GroupHeader ? GroupHeader->GetReport() : nullptr;
  DataSetCB->Items()->Clear();
  if (report) report->ListDataSets(DataSetCB->Items(), false);
  const std::string condition = GroupHeader ? GroupHeader->Condition : "";
  TrptDataSet* ds = nullptr;
  std::string field;
  if (report && !condition.empty()) report->SplitFieldReference(condition, ds, field);
  if (condition.empty()) {
    DataFieldRB->SetChecked(true);
    DataSetCB->SetItemIndex(DataSetCB->Items()->Count() > 0 ? 0 : -1);
    DataSetChanged();
    SetActiveControl(DataFieldCB);
  } else if (ds && DataSetCB->Items()->IndexOfObject(ds) >= 0 && !field.empty()) {
    DataFieldRB->SetChecked(true);
    DataSetCB->SetItemIndex(DataSetCB->Items()->IndexOfObject(ds));
    DataSetChanged();
    DataFieldCB->SetItemIndex(DataFieldCB->Items()->IndexOf(field));
    // IndexOf gives -1 for a name that the field list lacks, so the name is also set as text.
    DataFieldCB->SetText(field);
  } else {
    ExpressionRB->SetChecked(true);
    ExpressionE->SetText(condition);
  }
  if (GroupHeader) {
    KeepTogetherCB->SetChecked(GroupHeader->KeepTogether);
    StartNewPageCB->SetChecked(GroupHeader->StartNewPage);
    OutlineCB->SetChecked(!Trim(GroupHeader->OutlineText).empty());
  }
  // Called directly, so the enabled state is right even if setting the buttons above did not run
  // their click handlers.
  ModeChanged();
  TForm::DoShow();
}

// Builds the text that DoShow takes apart again: data set Orders with field City gives
// Orders."City". In expression mode the edit's text is used as it is.
std::string TrptGroupEditorForm::Condition() const {
  if (DataFieldRB->Checked()) return DataSetCB->Text() + ".\"" + DataFieldCB->Text() + "\"";
  return ExpressionE->Text();
}

void TrptGroupEditorForm::DoHide() {
  if (ModalResult() == mrOk && GroupHeader) {
    // The condition must be stored first, because a ticked outline box copies it into OutlineText
    // below. An unticked box empties that text.
    GroupHeader->Condition = Condition();
    GroupHeader->KeepTogether = KeepTogetherCB->Checked();
    GroupHeader->StartNewPage = StartNewPageCB->Checked();
    GroupHeader->OutlineText = OutlineCB->Checked() ? GroupHeader->Condition : "";
  }
  TForm::DoHide();
}

// ---- Report settings dialog ----

TrptReportEditorForm::TrptReportEditorForm(TComponent* AOwner) : TForm(AOwner), FPicture(new TPicture) {
  using namespace rptdlg;
  rptInstallDesignerTexts();
  SetupDialog(this, rptTextById(4700), 400, 390);
  PageControl = Place(new TPageControl(this), this, 8, 8, 384, 338);
  GeneralTS = new TTabSheet(this);
  GeneralTS->SetPageControl(PageControl);
  GeneralTS->SetCaption(rptTextById(4701));
  DescriptionTS = new TTabSheet(this);
  DescriptionTS->SetPageControl(PageControl);
  DescriptionTS->SetCaption(rptTextById(4702));
  PageControl->SetActivePage(GeneralTS);

  PrinterGB = NewGroup(this, GeneralTS, 6, 4, 364, 180, rptTextById(4703));
  PrintersLB = Place(new TListBox(this), PrinterGB, 10, 18, 344, 118);
  PrintersLB->SetStyle(lbOwnerDrawFixed);
  PrintersLB->SetItemHeight(18);
  auto picture = std::make_shared<TBitmap>();
  DrawPrinterPicture(picture.get());
  picture->SetTransparent(true);
  PrintersLB->OnDrawItem = [this, picture](TWinControl*, int Index, RECT R, TOwnerDrawState) {
    TCanvas* c = PrintersLB->Canvas();
    c->FillRect(R);
    c->Draw(R.left + 2, R.top + 1, picture.get());
    // The port is added only in the drawing. The list items keep the bare printer names, since
    // DoShow searches them and Apply stores them in the report.
    c->TextOut(R.left + 24, R.top + 2, PrinterCaption(Index));
  };
  CopiesL = NewLabel(this, PrinterGB, 10, 150, 60, rptTextById(4704));
  CopiesE = NewEdit(this, PrinterGB, 74, 146, 50);
  CollateCB = NewCheck(this, PrinterGB, 160, 148, 190, rptTextById(4705));
  GeneralGB = NewGroup(this, GeneralTS, 6, 190, 364, 110, rptTextById(4707));
  PasswordL = NewLabel(this, GeneralGB, 10, 24, 60, rptTextById(4708));
  PasswordE = NewEdit(this, GeneralGB, 74, 20, 140);
  PasswordE->SetPasswordChar('*');
  DoublePassCB = NewCheck(this, GeneralGB, 10, 52, 300, rptTextById(4709));
  PrintIfEmptyCB = NewCheck(this, GeneralGB, 10, 76, 300, rptTextById(4710));

  DescriptionGB = NewGroup(this, DescriptionTS, 6, 4, 364, 150, rptTextById(4702));
  NameL = NewLabel(this, DescriptionGB, 10, 22, 60, rptTextById(4711));
  NameE = NewEdit(this, DescriptionGB, 74, 18, 280);
  AuthorL = NewLabel(this, DescriptionGB, 10, 48, 60, rptTextById(4712));
  AuthorE = NewEdit(this, DescriptionGB, 74, 44, 280);
  DescriptionL = NewLabel(this, DescriptionGB, 10, 74, 60, rptTextById(4713));
  DescriptionM = Place(new TMemo(this), DescriptionGB, 74, 70, 280, 70);
  PictureGB = NewGroup(this, DescriptionTS, 6, 158, 130, 142, rptTextById(4714));
  PictureImg = Place(new TImage(this), PictureGB, 10, 18, 110, 86);
  BrowseB = NewButton(this, PictureGB, 10, 108, 110, rptTextById(4722));
  VersionGB = NewGroup(this, DescriptionTS, 142, 158, 228, 142, rptTextById(4715));
  MajorL = NewLabel(this, VersionGB, 10, 22, 50, rptTextById(4716));
  MajorE = NewEdit(this, VersionGB, 62, 18, 40);
  MinorL = NewLabel(this, VersionGB, 116, 22, 50, rptTextById(4717));
  MinorE = NewEdit(this, VersionGB, 174, 18, 40);
  ReleaseL = NewLabel(this, VersionGB, 10, 50, 50, rptTextById(4718));
  ReleaseE = NewEdit(this, VersionGB, 62, 46, 40);
  BuildL = NewLabel(this, VersionGB, 116, 50, 50, rptTextById(4719));
  BuildE = NewEdit(this, VersionGB, 174, 46, 40);
  CreatedL = NewLabel(this, VersionGB, 10, 82, 70, rptTextById(4720));
  CreatedValueL = NewLabel(this, VersionGB, 84, 82, 136, "");
  ChangedL = NewLabel(this, VersionGB, 10, 106, 70, rptTextById(4721));
  ChangedValueL = NewLabel(this, VersionGB, 84, 106, 136, "");

  OkB = NewOkButton(this, 236, 356);
  CancelB = NewCancelButton(this, 317, 356);
  BrowseB->OnClick = [this](TObject*) { BrowsePicture(); };
  OkB->OnClick = [this](TObject*) {
    std::string error;
    if (!Validate(error)) {
      SetModalResult(mrNone);
      rptDialogError(error);
    }
  };
}

TrptReportEditorForm::~TrptReportEditorForm() = default;

// Row 0 is the default printer and is shown without a port. For the others the port is added when
// there are physical printers, the name is known and its port is not empty; otherwise the bare
// name is returned. An index outside the list gives an empty text.
std::string TrptReportEditorForm::PrinterCaption(int Index) const {
  if (Index < 0 || Index >= PrintersLB->Items()->Count()) return "";
  const std::string name = PrintersLB->Items()->Strings(Index);
  if (Index == 0) return name;
  TrptPrinters* p = rptGlobalPrinters();
  const int i = p->IndexOf(name);
  if (i >= 0 && p->HasPhysicalPrinters() && !p->GetItems(i)->Port.empty())
    return name + " " + rptGet("rePrnOnPort") + " " + p->GetItems(i)->Port;
  return name;
}

// Stretches a picture that exceeds the 110 by 86 image in either direction and centres a smaller
// one at its own size: 200 by 50 is stretched, 100 by 80 is not.
void TrptReportEditorForm::ShowPicture() {
  PictureImg->Picture()->Assign(FPicture.get());
  const bool large = FPicture->Width() > PictureImg->Width() || FPicture->Height() > PictureImg->Height();
  PictureImg->SetStretch(large);
  PictureImg->SetCenter(!large);
}

void TrptReportEditorForm::DoShow() {
  if (!Report)
    if (TrptCustomDesigner* d = DesignerOf(Owner())) Report = d->Report;
  PrintersLB->Items()->Clear();
  PrintersLB->Items()->Add(rptGet("prDefault"));
  TrptPrinters* p = rptGlobalPrinters();
  for (int i = 0; i < p->Printers()->Count(); ++i) PrintersLB->Items()->Add(p->Printers()->Strings(i));
  if (Report) {
    // A printer that is not installed here is not found and leaves the list without a selection.
    // Apply then keeps the name stored in the report.
    PrintersLB->SetItemIndex(PrintersLB->Items()->IndexOf(Report->PrintOptions()->Printer));
    CopiesE->SetText(IntToStr(Report->PrintOptions()->Copies));
    CollateCB->SetChecked(Report->PrintOptions()->Collate);
    DoublePassCB->SetChecked(Report->EngineOptions()->DoublePass);
    PrintIfEmptyCB->SetChecked(Report->EngineOptions()->PrintIfEmpty);
    TrptReportOptions* o = Report->ReportOptions();
    PasswordE->SetText(o->Password);
    NameE->SetText(o->Name);
    AuthorE->SetText(o->Author);
    DescriptionM->Lines()->Assign(o->Description());
    // A private copy: BrowsePicture changes only this one, and the report receives it in Apply, so
    // Cancel leaves the report's picture as it was.
    FPicture->Assign(o->Picture());
    MajorE->SetText(o->VersionMajor);
    MinorE->SetText(o->VersionMinor);
    ReleaseE->SetText(o->VersionRelease);
    BuildE->SetText(o->VersionBuild);
    CreatedValueL->SetCaption(DateTimeToStr(o->CreateDate));
    ChangedValueL->SetCaption(DateTimeToStr(o->LastChange));
  }
  ShowPicture();
  TForm::DoShow();
}

// Lends the picture dialog a copy through its Image and takes the result back only after OK. The
// unique_ptr frees the dialog on both ways out, although it also has an owner.
void TrptReportEditorForm::BrowsePicture() {
  std::unique_ptr<TrptPictureEditorForm> f(new TrptPictureEditorForm(Owner()));
  f->Image->Picture()->Assign(FPicture.get());
  if (f->ShowModal() != mrOk) return;
  FPicture->Assign(f->Image->Picture());
  ShowPicture();
}

bool TrptReportEditorForm::Validate(std::string& Error) const {
  int copies = 0;
  if (!TryStrToInt(Trim(CopiesE->Text()), copies)) {
    Error = "'" + CopiesE->Text() + "' is not a valid integer (" + CopiesL->Caption() + ")";
    return false;
  }
  try {
    // The limits come from the print options' Copies property. A refused number arrives as an
    // exception, which becomes a message with the label's caption.
    rptCheckEditedValue(Report ? Report->PrintOptions() : nullptr, "Copies", copies, CopiesE->Text());
  } catch (const Exception& x) {
    Error = x.Message() + " (" + CopiesL->Caption() + ")";
    return false;
  }
  return true;
}

bool TrptReportEditorForm::Apply() {
  std::string error;
  if (!Report || !Validate(error)) return false;
  TrptPrintOptions* po = Report->PrintOptions();
  if (PrintersLB->ItemIndex() >= 0) {
    po->Printer = PrintersLB->Items()->Strings(PrintersLB->ItemIndex());
    // Needs the new printer name, so it follows that assignment. Collate and copies are written
    // after it, so the dialog's values stand whatever the selection of the printer does.
    Report->SelectReportPrinter();
  }
  po->Collate = CollateCB->Checked();
  po->Copies = StrToInt(Trim(CopiesE->Text()));
  Report->EngineOptions()->DoublePass = DoublePassCB->Checked();
  Report->EngineOptions()->PrintIfEmpty = PrintIfEmptyCB->Checked();
  TrptReportOptions* o = Report->ReportOptions();
  o->Password = PasswordE->Text();
  o->Name = NameE->Text();
  o->Author = AuthorE->Text();
  o->Description()->Assign(DescriptionM->Lines());
  o->Picture()->Assign(FPicture.get());
  o->VersionMajor = MajorE->Text();
  o->VersionMinor = MinorE->Text();
  o->VersionRelease = ReleaseE->Text();
  o->VersionBuild = BuildE->Text();
  return true;
}

void TrptReportEditorForm::DoHide() {
  if (ModalResult() == mrOk && !Apply()) SetModalResult(mrCancel);
  TForm::DoHide();
}

// ---- Report datasets dialog ----

TrptReportDataForm::TrptReportDataForm(TComponent* AOwner) : TForm(AOwner) {
  using namespace rptdlg;
  rptInstallDesignerTexts();
  SetupDialog(this, rptTextById(2800), 260, 300);
  DataSetsLB = Place(new TCheckListBox(this), this, 8, 8, 244, 250);
  OkB = NewOkButton(this, 96, 266);
  CancelB = NewCancelButton(this, 177, 266);
  // Makes the check boxes act like radio buttons in connection mode: ticking one clears the
  // others. Unticking returns early, so it is possible to have no connection at all. For data sets
  // several ticks are allowed.
  DataSetsLB->OnClickCheck = [this](TObject*) {
    if (!ConnectionMode) return;
    const int i = DataSetsLB->ItemIndex();
    if (i < 0 || !DataSetsLB->Checked(i)) return;
    for (int j = 0; j < DataSetsLB->Items()->Count(); ++j)
      if (j != i) DataSetsLB->SetChecked(j, false);
  };
}

void TrptReportDataForm::DoShow() {
  if (!Report)
    if (TrptCustomDesigner* d = DesignerOf(Owner())) Report = d->Report;
  // A standalone designer always chooses a connection here. The mode is only switched on, so a
  // value set by the caller is kept otherwise.
  if (rptDialogServices().Standalone && rptDialogServices().Standalone()) ConnectionMode = true;
  TStrings* items = DataSetsLB->Items();
  items->Clear();
  if (ConnectionMode) {
    SetCaption(rptTextById(5800));
    if (Report) {
      // The pointer owns the opened store and closes it at the end of the block. When there is
      // none, the list just stays empty. The key names of the section are the connection names,
      // compared with the report's without regard to case.
      std::unique_ptr<TCustomIniFile> ini(Report->OpenSettingsStore());
      if (ini) ini->ReadSection("Connections", items);
      for (int i = 0; i < items->Count(); ++i)
        DataSetsLB->SetChecked(i, CompareText(items->Strings(i), Report->ReportOptions()->ConnectionName()) == 0);
    }
  } else {
    TStringList sets;
    rptListGlobalDataSets(&sets);
    sets.Sort();
    for (int i = 0; i < sets.Count(); ++i) {
      // The list was cleared above, so row i of the sorted names is also row i of the check list,
      // and the tick can be set by the same index.
      items->AddObject(sets.Strings(i), sets.Objects(i));
      auto* d = dynamic_cast<TrptDataSet*>(sets.Objects(i));
      DataSetsLB->SetChecked(i, Report && d && Report->DataSets()->Find(d));
    }
  }
  TForm::DoShow();
}

void TrptReportDataForm::DoHide() {
  if (ModalResult() == mrOk && Report) {
    TStrings* items = DataSetsLB->Items();
    if (ConnectionMode) {
      // Cleared first, so that no tick means no connection name.
      Report->ReportOptions()->SetConnectionName("");
      for (int i = 0; i < items->Count(); ++i)
        if (DataSetsLB->Checked(i)) Report->ReportOptions()->SetConnectionName(items->Strings(i));
    } else {
      // The report's list is rebuilt from the ticks in the order shown, so a data set the user has
      // unticked drops out.
      Report->DataSets()->Clear();
      for (int i = 0; i < items->Count(); ++i)
        if (DataSetsLB->Checked(i))
          if (auto* d = dynamic_cast<TrptDataSet*>(items->Objects(i))) Report->DataSets()->Add(d);
    }
  }
  TForm::DoHide();
}

// ---- Tab order dialog ----

TrptTabOrderEditorForm::TrptTabOrderEditorForm(TComponent* AOwner) : TForm(AOwner) {
  using namespace rptdlg;
  rptInstallDesignerTexts();
  SetupDialog(this, rptTextById(5400), 300, 260);
  ControlsL = NewLabel(this, this, 8, 6, 200, rptTextById(5401));
  ControlsLB = Place(new TListBox(this), this, 8, 22, 190, 230);
  UpB = NewButton(this, this, 206, 22, 86, rptTextById(5402));
  DownB = NewButton(this, this, 206, 52, 86, rptTextById(5403));
  OkB = NewOkButton(this, 206, 196);
  OkB->SetWidth(86);
  CancelB = NewCancelButton(this, 206, 226);
  CancelB->SetWidth(86);
  UpB->OnClick = [this](TObject*) { MoveUp(); };
  DownB->OnClick = [this](TObject*) { MoveDown(); };
}

void TrptTabOrderEditorForm::DoShow() {
  if (!Container)
    if (TrptCustomDesigner* d = DesignerOf(Owner()))
      Container = !d->SelectedObjects.empty() ? d->SelectedObjects.front() : d->Page;
  FSaved.clear();
  FListed.clear();
  ControlsLB->Items()->Clear();
  if (Container) {
    // The whole order is copied before any move, as Move works on the container itself and DoHide
    // needs the old order after a cancel.
    FSaved = Container->Objects;
    for (TrptComponent* c : Container->Objects) {
      auto* dc = dynamic_cast<TrptDialogControl*>(c);
      // Only dialog controls backed by a windowed control are listed, as others cannot take the
      // focus. FListed holds the same objects in the same rows as the list box, and Move must keep
      // the two in step.
      if (!dc || !dynamic_cast<TWinControl*>(dc->Control())) continue;
      FListed.push_back(c);
      ControlsLB->Items()->Add(c->Name() + ": " + c->GetKindCaption());
    }
  }
  ControlsLB->SetItemIndex(FListed.empty() ? -1 : 0);
  TForm::DoShow();
}

// Swaps two listed neighbours in FListed, in the container and in the list box. They need not be
// neighbours in the container: with A, a label and B, moving B up gives B, label, A, so the
// unlisted object keeps its place.
void TrptTabOrderEditorForm::Move(int Delta) {
  const int i = ControlsLB->ItemIndex();
  const int j = i + Delta;
  // Stops at both ends of the list. The separate test of i matters when nothing is selected:
  // moving down would then give j = 0, which looks valid.
  if (!Container || i < 0 || j < 0 || j >= static_cast<int>(FListed.size())) return;
  TrptComponent* a = FListed[static_cast<size_t>(i)];
  TrptComponent* b = FListed[static_cast<size_t>(j)];
  std::swap(FListed[static_cast<size_t>(i)], FListed[static_cast<size_t>(j)]);
  auto& objects = Container->Objects;
  auto ia = std::find(objects.begin(), objects.end(), a);
  auto ib = std::find(objects.begin(), objects.end(), b);
  if (ia != objects.end() && ib != objects.end()) std::iter_swap(ia, ib);
  ControlsLB->Items()->Exchange(i, j);
  ControlsLB->SetItemIndex(j);
}

// OK has nothing to do, since the moves are already made. Any other way of closing restores the
// saved list as a whole, so objects must not be added to or removed from the container while the
// dialog is open.
void TrptTabOrderEditorForm::DoHide() {
  if (ModalResult() != mrOk && Container) Container->Objects = FSaved;
  TForm::DoHide();
}
