// The new-item chooser: every registered report wizard by caption and picture; the chosen one
// runs for the designer window, which is marked modified when it succeeds.
//
// User-interface thread only.
#pragma once

#include "platform/vcl/forms.h"

class TButton;
class TListBox;
class TListView;
class TPageControl;
class TTabSheet;
class TrptCustomDesigner;

class TrptNewItemForm : public TForm {
  ORV_CLASS(TrptNewItemForm, TForm)
public:
  // AOwner: the designer window (the wizard's designer and owner).
  explicit TrptNewItemForm(TComponent* AOwner);

  // After the window closed with OK, runs the wizard of the selected item (items page only);
  // true when one ran and succeeded (the designer is then marked modified).
  bool RunChosen();

  TPageControl* Pages;
  TTabSheet *ItemsTab, *TemplatesTab;
  TListBox* ItemsLB;
  TListView* TemplatesLV;
  TButton *OkB, *CancelB;

protected:
  void DoShow() override;
};

// Shows the chooser for Designer modally and runs the chosen wizard.
void rptShowNewItems(TrptCustomDesigner* Designer);
