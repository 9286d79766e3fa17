// The designer's options dialog: units and grid, fonts of the code and text editors, colours,
// band placement and a few behaviours. It reads the designer window's values when shown; OK
// checks every number first and, when one does not read, names that field and changes nothing;
// otherwise Apply writes them all. "Restore defaults" puts the built-in layout back and closes
// with OK (the values shown are then applied over it).
//
// User-interface thread only.
#pragma once

#include <string>

#include "platform/vcl/forms.h"

class TButton;
class TCheckBox;
class TComboBox;
class TEdit;
class TLabel;
class TPaintBox;
class TRadioButton;
class TrptDesignerForm;

class TrptOptionsEditor : public TForm {
  ORV_CLASS(TrptOptionsEditor, TForm)
public:
  // AOwner: the designer window whose options are edited.
  explicit TrptOptionsEditor(TComponent* AOwner);

  TrptDesignerForm* Designer = nullptr;
  // False when a field does not read; Error then names it.
  bool Validate(std::string& Error) const;
  // Writes every value into the designer (after Validate).
  void Apply();
  void RestoreDefaults();

  TRadioButton *CMRB, *InchesRB, *PixelsRB;
  TEdit *CME, *InchesE, *PixelsE, *DialogGridE;
  TCheckBox *ShowGridCB, *AlignGridCB, *UseObjectFontCB, *GridLCDCB, *EditAfterInsertCB, *FreeBandsCB,
      *ShowBandCaptionsCB, *DropFieldsCB, *StartupCB;
  TComboBox *CodeFontCB, *CodeSizeCB, *MemoFontCB, *MemoSizeCB;
  TEdit* GapE;
  TButton *WorkspaceB, *ToolsB, *RestoreDefaultsB, *OkB, *CancelB;
  TPaintBox *WorkspacePB, *ToolsPB;
  TColor WorkspaceColor = clWindow, ToolsColor = clWindow;

protected:
  void DoShow() override;

private:
  bool UnitControlsEnabled() const;
  void PickColor(TColor& Color, TPaintBox* Box);
};

// Shows the options dialog for the window and applies it (OK); after it the user units follow
// the chosen unit, a dialog page's grid takes the dialog grid step and the surface and the code
// editor repaint.
void rptShowDesignerOptions(TrptDesignerForm* Designer);
