// Small builders the designer's editor dialogs share: a dialog frame, labelled controls, OK and
// Cancel buttons, a toolbar with captioned buttons.
#pragma once

#include <string>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"
#include "report/core/rptres.h"
#include "report/output/rptuitexts.h"

namespace rptdlg {

// Sizes the client area, not the outer window, so the coordinates the dialogs give their controls
// hold whatever the border and title bar take up.
inline void SetupDialog(TForm* F, const std::string& Caption, int W, int H) {
  rptInstallPreviewTexts();  // "OK" and "Cancel" (texts 1 and 2)
  F->SetBorderStyle(bsDialog);
  F->SetPosition(poScreenCenter);
  F->SetCaption(Caption);
  F->SetClientWidth(W);
  F->SetClientHeight(H);
  F->Font()->SetName("Tahoma");
  F->Font()->SetSize(8);
  F->SetKeyPreview(true);
}

// Returns the control in its own type, so a caller can create, place and store it in one
// expression. X and Y count from the client area of Parent, which may be a group box or panel.
template <class T>
T* Place(T* C, TWinControl* Parent, int X, int Y, int W, int H) {
  C->SetParent(Parent);
  C->SetBounds(X, Y, W, H);
  return C;
}

// In this and the following builders O owns the new control and frees it, while P is the window it
// appears in; a control inside a group box can therefore still belong to the form.
inline TLabel* NewLabel(TComponent* O, TWinControl* P, int X, int Y, int W, const std::string& Caption) {
  auto* l = Place(new TLabel(O), P, X, Y, W, 14);
  l->SetCaption(Caption);
  return l;
}
inline TEdit* NewEdit(TComponent* O, TWinControl* P, int X, int Y, int W) {
  return Place(new TEdit(O), P, X, Y, W, 21);
}
inline TComboBox* NewCombo(TComponent* O, TWinControl* P, int X, int Y, int W, bool DropDown = false) {
  auto* c = Place(new TComboBox(O), P, X, Y, W, 21);
  // Without DropDown the user can only choose from the list. With it the box keeps its editable
  // style, which fields that accept typed numbers need.
  if (!DropDown) c->SetStyle(csDropDownList);
  return c;
}
inline TGroupBox* NewGroup(TComponent* O, TWinControl* P, int X, int Y, int W, int H, const std::string& Caption) {
  auto* g = Place(new TGroupBox(O), P, X, Y, W, H);
  g->SetCaption(Caption);
  return g;
}
inline TRadioButton* NewRadio(TComponent* O, TWinControl* P, int X, int Y, const std::string& Caption, int W = 110) {
  auto* r = Place(new TRadioButton(O), P, X, Y, W, 17);
  r->SetCaption(Caption);
  return r;
}
inline TCheckBox* NewCheck(TComponent* O, TWinControl* P, int X, int Y, int W, const std::string& Caption) {
  auto* c = Place(new TCheckBox(O), P, X, Y, W, 17);
  c->SetCaption(Caption);
  return c;
}
inline TButton* NewButton(TComponent* O, TWinControl* P, int X, int Y, int W, const std::string& Caption) {
  // Narrow buttons, such as a 22 pixel "..." beside an edit, get the edit's height of 21 so the
  // two line up; wider ones are 25 high.
  auto* b = Place(new TButton(O), P, X, Y, W, W < 30 ? 21 : 25);
  b->SetCaption(Caption);
  return b;
}
inline TButton* NewOkButton(TForm* F, int X, int Y) {
  TButton* b = NewButton(F, F, X, Y, 75, rptTextById(1));
  b->SetDefault(true);
  // A click stores mrOk in the form, which ends ShowModal. An OnClick handler that has to keep the
  // dialog open must set the form's result back to mrNone.
  b->SetModalResult(mrOk);
  return b;
}
inline TButton* NewCancelButton(TForm* F, int X, int Y) {
  TButton* b = NewButton(F, F, X, Y, 75, rptTextById(2));
  b->SetCancel(true);
  b->SetModalResult(mrCancel);
  return b;
}
inline TToolBar* NewToolBar(TForm* F) {
  auto* t = new TToolBar(F);
  t->SetParent(F);
  t->SetAlign(alTop);
  t->SetShowCaptions(true);
  t->SetList(true);
  t->SetFlat(true);
  t->SetButtonHeight(22);
  t->SetHeight(26);
  return t;
}
inline TToolButton* NewToolButton(TForm* F, TToolBar* T, const std::string& Caption, const std::string& Hint) {
  auto* b = new TToolButton(F);
  // The form owns the button, the toolbar only hosts it.
  b->SetParent(T);
  b->SetCaption(Caption);
  b->SetHint(Hint);
  b->SetShowHint(true);
  return b;
}

}  // namespace rptdlg
