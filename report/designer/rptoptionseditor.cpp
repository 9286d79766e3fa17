/*
 * Shows the designer's settings in a modal dialog and writes them back when it is accepted. The
 * constructor builds the controls, DoShow copies the designer's values into them, and OK closes
 * the form only if Validate passes. rptShowDesignerOptions then calls Apply, which converts the
 * same fields again, and refreshes the windows that depend on them. Until Apply runs, edits and
 * picked colours live only in the form.
 */
#include "report/designer/rptoptionseditor.h"

#include <memory>
#include <utility>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/wingdi.h"
#include "report/core/rptbands.h"
#include "report/core/rptdmp.h"
#include "report/core/rptres.h"
#include "report/core/rptutils.h"
#include "report/designer/rptcodeeditor.h"
#include "report/designer/rptdesigner.h"
#include "report/designer/rptdesigntexts.h"
#include "report/designer/rptdesignworkspace.h"
#include "report/designer/rptdialogservices.h"
#include "report/designer/rptdialogutil.h"

ORV_CLASS_IMPL(TrptOptionsEditor, TForm)

namespace {

std::string T(int Id) { return rptTextById(Id); }

// EnumFontFamiliesEx hands back its last-but-one argument as Data, here the string list. The
// nonzero return value asks for the next font; 0 would end the enumeration.
int CollectFamily(const ENUMLOGFONTEXA* F, const NEWTEXTMETRICEXA*, DWORD, LPARAM Data) {
  reinterpret_cast<TStrings*>(Data)->Add(F->elfLogFont.lfFaceName);
  return 1;
}

// The installed screen fonts, sorted.
void FillFonts(TComboBox* C) {
  std::unique_ptr<TStringList> names(new TStringList());
  // With DEFAULT_CHARSET a family is reported once for each character set it supports. dupIgnore
  // drops the repeats, but it works only on a sorted list, so SetSorted is needed for more than
  // the order.
  names->SetSorted(true);
  names->SetDuplicates(dupIgnore);
  HDC dc = GetDC(nullptr);
  LOGFONTA lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesEx(dc, &lf, CollectFamily, reinterpret_cast<LPARAM>(names.get()), 0);
  ReleaseDC(nullptr, dc);
  // Assign copies the strings, so the temporary list can be freed on return.
  C->Items()->Assign(names.get());
}

std::string Number(Extended V) { return rptFloatToText(V); }

}  // namespace

TrptOptionsEditor::TrptOptionsEditor(TComponent* AOwner) : TForm(AOwner) {
  rptInstallDesignerTexts();
  // Null when the owner is not a TrptDesignerForm; DoShow then leaves the fields unfilled and
  // Apply does nothing.
  Designer = dynamic_cast<TrptDesignerForm*>(AOwner);
  rptdlg::SetupDialog(this, T(3000), 432, 352);
  using namespace rptdlg;
  // Grid.
  auto* grid = NewGroup(this, this, 8, 8, 200, 150, T(3001));
  NewLabel(this, grid, 10, 18, 80, T(3002));
  NewLabel(this, grid, 110, 18, 80, T(3003));
  CMRB = NewRadio(this, grid, 10, 38, T(3018), 95);
  InchesRB = NewRadio(this, grid, 10, 64, T(3019), 95);
  PixelsRB = NewRadio(this, grid, 10, 90, T(3020), 95);
  CME = NewEdit(this, grid, 110, 36, 50);
  InchesE = NewEdit(this, grid, 110, 62, 50);
  PixelsE = NewEdit(this, grid, 110, 88, 50);
  NewLabel(this, grid, 164, 40, 30, "cm");
  NewLabel(this, grid, 164, 66, 30, "in");
  NewLabel(this, grid, 164, 92, 30, "pt");
  NewLabel(this, grid, 10, 120, 95, T(3004));
  DialogGridE = NewEdit(this, grid, 110, 116, 50);
  NewLabel(this, grid, 164, 120, 30, "pt");
  // Other.
  auto* other = NewGroup(this, this, 8, 164, 200, 148, T(3005));
  ShowGridCB = NewCheck(this, other, 10, 18, 185, T(3021));
  AlignGridCB = NewCheck(this, other, 10, 38, 185, T(3022));
  EditAfterInsertCB = NewCheck(this, other, 10, 58, 185, T(3023));
  FreeBandsCB = NewCheck(this, other, 10, 78, 185, T(3028));
  NewLabel(this, other, 26, 100, 100, "带区间距:");
  GapE = NewEdit(this, other, 128, 96, 40);
  NewLabel(this, other, 172, 100, 20, "pt");
  ShowBandCaptionsCB = NewCheck(this, other, 10, 122, 185, T(3032));
  // Fonts.
  auto* fonts = NewGroup(this, this, 216, 8, 208, 150, T(3006));
  NewLabel(this, fonts, 10, 18, 100, T(3007));
  CodeFontCB = NewCombo(this, fonts, 10, 34, 130);
  NewLabel(this, fonts, 146, 18, 50, T(3015));
  CodeSizeCB = NewCombo(this, fonts, 146, 34, 50, true);
  NewLabel(this, fonts, 10, 62, 100, T(3008));
  MemoFontCB = NewCombo(this, fonts, 10, 78, 130);
  MemoSizeCB = NewCombo(this, fonts, 146, 78, 50, true);
  for (TComboBox* c : {CodeSizeCB, MemoSizeCB})
    for (const char* s : {"8", "9", "10", "11", "12", "14"}) c->Items()->Add(s);
  UseObjectFontCB = NewCheck(this, fonts, 10, 110, 190, T(3024));
  // Colours.
  auto* colors = NewGroup(this, this, 216, 164, 208, 148, T(3012));
  WorkspaceB = NewButton(this, colors, 10, 18, 100, T(3025));
  WorkspacePB = Place(new TPaintBox(this), colors, 120, 20, 40, 20);
  ToolsB = NewButton(this, colors, 10, 48, 100, T(3026));
  ToolsPB = Place(new TPaintBox(this), colors, 120, 50, 40, 20);
  GridLCDCB = NewCheck(this, colors, 10, 80, 190, T(3027));
  DropFieldsCB = NewCheck(this, colors, 10, 100, 190, T(3029));
  StartupCB = NewCheck(this, colors, 10, 120, 190, T(3030));
  // Captures nothing and is itself copied into the paint handlers, because they run long after the
  // constructor has returned. Each handler reads its colour member at paint time, so repainting
  // the box is enough to show a newly picked colour.
  auto paintSwatch = [](TPaintBox* B, TColor C) {
    TCanvas* cv = B->Canvas();
    cv->Pen()->SetColor(TColor(8421504));
    cv->Brush()->SetColor(C);
    cv->Rectangle(0, 0, B->Width(), B->Height());
  };
  WorkspacePB->OnPaint = [this, paintSwatch](TObject*) { paintSwatch(WorkspacePB, WorkspaceColor); };
  ToolsPB->OnPaint = [this, paintSwatch](TObject*) { paintSwatch(ToolsPB, ToolsColor); };
  WorkspaceB->OnClick = [this](TObject*) { PickColor(WorkspaceColor, WorkspacePB); };
  ToolsB->OnClick = [this](TObject*) { PickColor(ToolsColor, ToolsPB); };

  RestoreDefaultsB = NewButton(this, this, 8, 320, 120, T(3031));
  RestoreDefaultsB->OnClick = [this](TObject*) { RestoreDefaults(); };
  OkB = NewOkButton(this, 268, 320);
  CancelB = NewCancelButton(this, 349, 320);
  // Setting the modal result back to mrNone keeps the form open after a bad entry, so the user can
  // correct it. Apply therefore sees only fields that have passed Validate.
  OkB->OnClick = [this](TObject*) {
    std::string error;
    if (!Validate(error)) {
      SetModalResult(mrNone);
      rptDialogError(error);
    }
  };
}

// False while the designer shows a dialog page or a TrptDMPPage, true otherwise, also without a
// designer. DoShow, Validate and Apply all ask this, so unit fields that are disabled are neither
// checked nor written back.
bool TrptOptionsEditor::UnitControlsEnabled() const {
  return !Designer || !(dynamic_cast<TrptDialogPage*>(Designer->Page) || dynamic_cast<TrptDMPPage*>(Designer->Page));
}

// Loads the controls anew at each showing. The font lists must be filled before the current fonts
// are looked up in them with IndexOf.
void TrptOptionsEditor::DoShow() {
  TForm::DoShow();
  FillFonts(CodeFontCB);
  FillFonts(MemoFontCB);
  const bool units = UnitControlsEnabled();
  for (TWinControl* c : std::initializer_list<TWinControl*>{CMRB, InchesRB, PixelsRB, CME, InchesE, PixelsE})
    c->SetEnabled(units);
  if (!Designer) return;
  TrptDesignerForm* d = Designer;
  // The unit numbers 0, 1 and 2 stand for the CMRB, InchesRB and PixelsRB buttons; Apply maps them
  // back the same way.
  CMRB->SetChecked(d->UserUnits() == 0);
  InchesRB->SetChecked(d->UserUnits() == 1);
  PixelsRB->SetChecked(d->UserUnits() == 2);
  CME->SetText(Number(d->Grid1));
  InchesE->SetText(Number(d->Grid2));
  PixelsE->SetText(Number(d->Grid3));
  DialogGridE->SetText(Number(d->Grid4));
  ShowGridCB->SetChecked(d->ShowGrid);
  AlignGridCB->SetChecked(d->GridAlign);
  EditAfterInsertCB->SetChecked(d->EditAfterInsert);
  FreeBandsCB->SetChecked(d->Workspace->FreeBandsPlacement);
  GapE->SetText(IntToStr(d->Workspace->GapBetweenBands));
  ShowBandCaptionsCB->SetChecked(d->Workspace->ShowBandCaptions);
  CodeFontCB->SetText(d->CodeWindow->Font()->Name());
  CodeFontCB->SetItemIndex(CodeFontCB->Items()->IndexOf(d->CodeWindow->Font()->Name()));
  CodeSizeCB->SetText(IntToStr(d->CodeWindow->Font()->Size()));
  MemoFontCB->SetItemIndex(MemoFontCB->Items()->IndexOf(d->MemoFontName));
  MemoSizeCB->SetText(IntToStr(d->MemoFontSize));
  UseObjectFontCB->SetChecked(d->UseObjectFont);
  // Working copies: PickColor changes these, and the designer's own colours stay as they are until
  // Apply.
  WorkspaceColor = d->WorkspaceColor;
  ToolsColor = d->ToolsColor;
  GridLCDCB->SetChecked(d->Workspace->GridLCD);
  DropFieldsCB->SetChecked(d->DropFields);
  StartupCB->SetChecked(d->ShowStartup);
}

// Color refers to the form's WorkspaceColor or ToolsColor, and Box is the swatch that shows it.
// Cancelling the colour dialog leaves the value alone.
void TrptOptionsEditor::PickColor(TColor& Color, TPaintBox* Box) {
  std::unique_ptr<TColorDialog> dlg(new TColorDialog(this));
  dlg->SetColor(Color);
  if (dlg->Execute()) Color = dlg->Color();
  Box->Invalidate();
}

// Stops at the first bad field and puts its text and caption in Error, which is left untouched
// when everything passes. It must accept nothing that the StrToInt calls in Apply would reject.
bool TrptOptionsEditor::Validate(std::string& Error) const {
  auto caption = [](TControl* C) { return C ? C->Caption() : std::string(); };
  // The dialog grid step is checked on every kind of page; the three unit steps join it only while
  // their fields are enabled.
  std::vector<std::pair<TEdit*, std::string>> steps{{DialogGridE, T(3004)}};
  if (UnitControlsEnabled()) {
    steps.push_back({CME, caption(CMRB)});
    steps.push_back({InchesE, caption(InchesRB)});
    steps.push_back({PixelsE, caption(PixelsRB)});
  }
  for (const auto& [edit, name] : steps) {
    Extended v = 0;
    // Zero is accepted as a step and a negative value is not: "0" passes, "-1" fails.
    if (!rptTryTextToFloat(edit->Text(), v) || v < 0) {
      Error = "'" + edit->Text() + "' is not a valid number (" + name + ")";
      return false;
    }
  }
  const std::pair<TCustomEdit*, std::string> ints[] = {{GapE, T(3028)}, {CodeSizeCB, T(3007) + " " + T(3015)},
                                                      {MemoSizeCB, T(3008) + " " + T(3015)}};
  for (const auto& [edit, name] : ints) {
    int v = 0;
    // The gap may be 0 but a font size must be at least 1. So "0" passes in GapE and fails in
    // CodeSizeCB, while "8.5" fails in both because it is no integer. The text is trimmed as in
    // Apply, so " 10 " counts as 10.
    if (!TryStrToInt(Trim(edit->Text()), v) || v < 0 || (edit != GapE && v == 0)) {
      Error = "'" + edit->Text() + "' is not a valid integer (" + name + ")";
      return false;
    }
  }
  return true;
}

// Call this only after Validate has succeeded: StrToInt raises an exception on text that is no
// integer, and the settings above that line would already have been changed.
void TrptOptionsEditor::Apply() {
  if (!Designer) return;
  TrptDesignerForm* d = Designer;
  Extended v = 0;
  if (rptTryTextToFloat(DialogGridE->Text(), v)) d->Grid4 = v;
  if (UnitControlsEnabled()) {
    if (rptTryTextToFloat(CME->Text(), v)) d->Grid1 = v;
    if (rptTryTextToFloat(InchesE->Text(), v)) d->Grid2 = v;
    if (rptTryTextToFloat(PixelsE->Text(), v)) d->Grid3 = v;
    d->SetUnits(CMRB->Checked() ? 0 : InchesRB->Checked() ? 1 : 2);
  }
  // The designer and its workspace each hold the grid display and alignment settings, so both are
  // set to keep them equal.
  d->ShowGrid = ShowGridCB->Checked();
  d->Workspace->SetShowGrid(d->ShowGrid);
  d->GridAlign = AlignGridCB->Checked();
  d->Workspace->GridAlign = d->GridAlign;
  d->EditAfterInsert = EditAfterInsertCB->Checked();
  d->Workspace->SetShowBandCaptions(ShowBandCaptionsCB->Checked());
  d->DropFields = DropFieldsCB->Checked();
  d->ShowStartup = StartupCB->Checked();
  d->Workspace->FreeBandsPlacement = FreeBandsCB->Checked();
  d->Workspace->GapBetweenBands = StrToInt(Trim(GapE->Text()));
  // A blank font box keeps the font name in use; the same goes for the memo font below.
  if (!Trim(CodeFontCB->Text()).empty()) d->CodeWindow->Font()->SetName(Trim(CodeFontCB->Text()));
  d->CodeWindow->Font()->SetSize(StrToInt(Trim(CodeSizeCB->Text())));
  if (!Trim(MemoFontCB->Text()).empty()) d->MemoFontName = Trim(MemoFontCB->Text());
  d->MemoFontSize = StrToInt(Trim(MemoSizeCB->Text()));
  d->UseObjectFont = UseObjectFontCB->Checked();
  d->SetWorkspaceColor(WorkspaceColor);
  d->SetToolsColor(ToolsColor);
  d->Workspace->GridLCD = GridLCDCB->Checked();
}

void TrptOptionsEditor::RestoreDefaults() {
  std::string error;
  // Closing with mrOk leads rptShowDesignerOptions to call Apply, so the fields have to be
  // convertible on this path too. On an error the form stays open and the designer is not touched.
  if (!Validate(error)) {
    rptDialogError(error);
    return;
  }
  if (Designer) Designer->RestoreState(true);
  SetModalResult(mrOk);
}

// Designer must not be null, as it is used before the form is shown.
void rptShowDesignerOptions(TrptDesignerForm* Designer) {
  std::unique_ptr<TrptOptionsEditor> f(new TrptOptionsEditor(Designer));
  // Read before the dialog opens, because Apply may change the units; the comparison below needs
  // the old value.
  const int units = Designer->Units();
  if (f->ShowModal() != mrOk) return;
  f->Apply();
  if (Designer->Units() != units) Designer->SetUserUnits(Designer->Units());
  TrptDesignerWorkspace* ws = Designer->Workspace;
  // Apply stores the dialog grid step in Grid4 only. A workspace using grid type 3 gets it here
  // for both directions: a step of 4 makes GridX and GridY 4.
  if (ws->GridType == 3) ws->GridX = ws->GridY = Designer->Grid4;
  ws->Invalidate();
  Designer->CodeWindow->Invalidate();
}
