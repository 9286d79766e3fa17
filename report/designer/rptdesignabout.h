// The designer's about box: the report library's name and version, a credit line and links to
// the vendor's web page and mail addresses.
#pragma once

#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/stdctrls.h"

class TrptAboutForm : public TForm {
  ORV_CLASS(TrptAboutForm, TForm)
public:
  explicit TrptAboutForm(TComponent* AOwner);
  TBevel* Bevel1;
  TImage* Image1;
  TLabel* Label1;  // the library name
  TLabel* Label3;  // the registered-trademark sign
  TLabel* Label2;  // the version
  TLabel* Label10; // the credit line
  TBevel* Bevel2;  // the grey rule
  TLabel* Label4;
  TLabel* Label5;  // web page link (tag 1)
  TLabel* Label6;
  TLabel* Label7;  // sales mail link (tag 2)
  TLabel* Label8;
  TLabel* Label9;  // support mail link (tag 2)
  TButton* Button1;

  // Opens a link label: tag 1 its caption as an address, tag 2 a mail to its caption.
  void LabelClick(TObject* Sender);
};
