// How the designer window, the object inspector, the property and component editors and the
// editing dialogs are joined: the dialogs behind the editors' hooks, and the part of the
// designer's services the window offers the editors.
#pragma once

#include "report/designer/rptdesigneditors.h"

class TrptSyntaxMemo;

// The editors' services as the designer window offers them. The window keeps its code editor in
// a member named CodeWindow, so the accessor of the same name is answered here through
// ServicesCodeWindow.
class TrptDesignerWindowServices : public TrptDesignerServices {
public:
  TrptSyntaxMemo* CodeWindow() override { return ServicesCodeWindow(); }

protected:
  virtual TrptSyntaxMemo* ServicesCodeWindow() = 0;
};

// Fills rptEditorDialogs() with the editing dialogs: the text, strings, frame, picture, display
// format and system-text dialogs work on the copy the editor hands them, the page, data band and
// group dialogs on the object itself. Each is modal with the designer window (when there is one)
// as owner and answers true on OK. Calling it again changes nothing.
void rptInstallEditorDialogs();
