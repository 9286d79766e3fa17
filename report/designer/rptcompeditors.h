// The designer's component editors: per kind of report object, whether it has an editing
// dialog (double click or Enter on the design surface), the dialog itself, and the check items
// it adds to the surface's context menu and applies. The dialogs of text, pictures, formats,
// pages, data bands and groups are reached through rptEditorDialogs (rptdesigneditors.h), which
// the dialogs unit fills; the barcode editor is this folder's own.
//
// The designer window uses them so: for an edit request it creates the editor of the first
// selected object (rptComponentEditorRegistry().CreateEditorFor) and, when HasEditDialog and
// Edit both answer true, marks the report modified; when the context menu opens, AddMenuItems
// fills a scratch menu whose items (caption, tag, checked state) it copies; a click on a copied
// item creates the editor again and calls RunMenuItem with an item of the same tag whose
// Checked is the new state (the opposite of the shown one); true marks the report modified.
#pragma once

#include <string>

#include "report/core/rptregistry.h"

class TMenuItem;

// Appends an item to the editor's menu; caption "-" with tag -1 is a separator.
void rptAddEditorMenuItem(TrptComponentEditor* Editor, const std::string& Caption, int Tag, bool Checked);

#define ORV_RPT_COMPONENT_EDITOR(Name, Parent)                                        \
  class Name : public Parent {                                                        \
    ORV_CLASS(Name, Parent)                                                           \
  public:                                                                             \
    Name(TrptComponent* C, TrptCustomDesigner* D, TPopupMenu* M) : Parent(C, D, M) {} \
    bool Edit() override;                                                             \
    bool HasEditDialog() override;                                                    \
    void AddMenuItems() override;                                                     \
    bool RunMenuItem(TMenuItem* Item) override;                                       \
  };

ORV_RPT_COMPONENT_EDITOR(TrptViewEditor, TrptComponentEditor)
ORV_RPT_COMPONENT_EDITOR(TrptCustomMemoEditor, TrptViewEditor)
ORV_RPT_COMPONENT_EDITOR(TrptMemoEditor, TrptCustomMemoEditor)
ORV_RPT_COMPONENT_EDITOR(TrptSysMemoEditor, TrptCustomMemoEditor)
ORV_RPT_COMPONENT_EDITOR(TrptLineEditor, TrptViewEditor)
ORV_RPT_COMPONENT_EDITOR(TrptPictureEditor, TrptViewEditor)
ORV_RPT_COMPONENT_EDITOR(TrptBarcodeEditor, TrptViewEditor)
ORV_RPT_COMPONENT_EDITOR(TrptBandEditor, TrptComponentEditor)
ORV_RPT_COMPONENT_EDITOR(TrptDataBandEditor, TrptBandEditor)
ORV_RPT_COMPONENT_EDITOR(TrptHeaderEditor, TrptBandEditor)
ORV_RPT_COMPONENT_EDITOR(TrptPageHeaderEditor, TrptBandEditor)
ORV_RPT_COMPONENT_EDITOR(TrptGroupHeaderEditor, TrptBandEditor)
ORV_RPT_COMPONENT_EDITOR(TrptPageEditor, TrptComponentEditor)
ORV_RPT_COMPONENT_EDITOR(TrptPageFooterEditor, TrptComponentEditor)
ORV_RPT_COMPONENT_EDITOR(TrptDialogControlEditor, TrptComponentEditor)
ORV_RPT_COMPONENT_EDITOR(TrptSubreportEditor, TrptComponentEditor)

// Registers the editors for their report classes (once per run).
void rptRegisterComponentEditors();
