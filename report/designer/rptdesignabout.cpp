/*
 * Builds the designer's about box wholly in code: the constructor creates each control, parents it
 * to the form and places it at fixed pixel coordinates. The emblem is painted into the image's own
 * bitmap instead of being loaded. The three link labels share one click handler, which tells a web
 * address from a mail address by the label's Tag and takes the target from its caption. The OK
 * button and the Escape key both end the box through its modal result.
 */
#include "report/designer/rptdesignabout.h"

#include <string>

#include "platform/win/shellapi.h"
#include "platform/win/winuser.h"
#include "report/core/rptres.h"
#include "report/designer/rptdesigntexts.h"

ORV_CLASS_IMPL(TrptAboutForm, TForm)

namespace {

// The form owns the label and frees it. AutoSize goes off before the bounds are set, so the given
// width holds and right or centre alignment has room to work in. The height of 14 suits one line
// of the form's font; callers with larger or wrapped text set it again.
TLabel* AboutLabel(TrptAboutForm* F, int L, int T, int W, const std::string& Caption) {
  auto* l = new TLabel(F);
  l->SetParent(F);
  l->SetAutoSize(false);
  l->SetBounds(L, T, W, 14);
  l->SetCaption(Caption);
  l->SetTransparent(true);
  return l;
}

// The library's emblem: a blue tile with a white report page and three text lines on it.
void DrawEmblem(TBitmap* B) {
  B->SetWidth(62);
  B->SetHeight(62);
  TCanvas* C = B->Canvas();
  C->Brush()->SetColor(TColor(RGB(240, 240, 240)));
  C->FillRect(RECT{0, 0, 62, 62});
  C->Pen()->SetColor(TColor(RGB(0, 70, 140)));
  C->Brush()->SetColor(TColor(RGB(30, 110, 190)));
  C->RoundRect(0, 0, 62, 62, 14, 14);
  C->Pen()->SetColor(TColor(RGB(128, 128, 128)));
  C->Brush()->SetColor(clWhite);
  C->Rectangle(16, 10, 46, 52);
  C->Pen()->SetColor(TColor(RGB(30, 110, 190)));
  for (int y : {18, 26, 34}) {
    C->MoveTo(21, y);
    C->LineTo(41, y);
  }
  C->Brush()->SetColor(TColor(RGB(255, 204, 0)));
  C->Rectangle(21, 40, 41, 47);
}

}  // namespace

TrptAboutForm::TrptAboutForm(TComponent* AOwner) : TForm(AOwner) {
  // Runs before the first rptGet below, which looks up the designer's captions.
  rptInstallDesignerTexts();
  SetBorderStyle(bsNone);
  SetPosition(poScreenCenter);
  SetClientWidth(261);
  SetClientHeight(265);
  SetColor(TColor(RGB(240, 240, 240)));
  // Lets the form see Escape before the focused button does.
  SetKeyPreview(true);
  Font()->SetName("Tahoma");
  Font()->SetSize(8);
  Font()->SetColor(clBlack);
  SetCaption(rptGet("2600"));

  Bevel1 = new TBevel(this);
  Bevel1->SetParent(this);
  Bevel1->SetAlign(alClient);
  Bevel1->SetStyle(bsRaised);

  Image1 = new TImage(this);
  Image1->SetParent(this);
  Image1->SetBounds(16, 16, 62, 62);
  DrawEmblem(Image1->Picture()->Bitmap());

  Label1 = AboutLabel(this, 84, 18, 150, "ZozoDezidu");
  Label1->SetAlignment(taRightJustify);
  Label1->Font()->SetName("Verdana");
  Label1->Font()->SetSize(18);
  Label1->Font()->SetStyle(TFontStyles{fsBold});
  Label1->SetHeight(30);
  Label3 = AboutLabel(this, 235, 16, 12, "\xC2\xAE");
  Label2 = AboutLabel(this, 84, 52, 150, "Version 3.15");
  Label2->SetAlignment(taRightJustify);
  Label2->Font()->SetStyle(TFontStyles{fsBold});
  Label10 = AboutLabel(this, 12, 96, 237, "Report designer and engine\nof the Orvanta picking program");
  Label10->SetAlignment(taCenter);
  Label10->SetWordWrap(true);
  Label10->SetHeight(28);
  Bevel2 = new TBevel(this);
  Bevel2->SetParent(this);
  Bevel2->SetBounds(12, 132, 237, 2);
  Bevel2->SetShape(bsTopLine);

  Label4 = AboutLabel(this, 16, 144, 230, rptGet("2601"));
  Label5 = AboutLabel(this, 16, 160, 230, "http://www.zozodezidu.example");
  Label5->SetTag(1);
  Label6 = AboutLabel(this, 16, 182, 60, rptGet("2602"));
  Label7 = AboutLabel(this, 80, 182, 170, "sales@zozodezidu.example");
  Label7->SetTag(2);
  Label8 = AboutLabel(this, 16, 200, 60, rptGet("2603"));
  Label9 = AboutLabel(this, 80, 200, 170, "support@zozodezidu.example");
  Label9->SetTag(2);
  for (TLabel* l : {Label5, Label7, Label9}) {
    l->Font()->SetColor(clNavy);
    l->Font()->SetStyle(TFontStyles{fsUnderline});
    l->SetCursor(crHandPoint);
    l->OnClick = [this](TObject* S) { LabelClick(S); };
  }

  Button1 = new TButton(this);
  Button1->SetParent(this);
  Button1->SetBounds(93, 228, 75, 25);
  Button1->SetCaption("OK");
  Button1->SetDefault(true);
  Button1->SetModalResult(mrOk);

  OnKeyDown = [this](TObject*, WORD& Key, TShiftState) {
    if (Key == VK_ESCAPE) {
      // A zeroed key is not passed on to the focused control.
      Key = 0;
      SetModalResult(mrCancel);
    }
  };
}

void TrptAboutForm::LabelClick(TObject* Sender) {
  auto* l = dynamic_cast<TLabel*>(Sender);
  if (!l) return;
  // The caption is the link target itself, so changing a link's text changes what it opens. Labels
  // with another tag do nothing.
  if (l->Tag() == 1)
    ShellExecute(GetDesktopWindow(), "open", l->Caption().c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  else if (l->Tag() == 2)
    ShellExecute(GetDesktopWindow(), "open", ("mailto:" + l->Caption()).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
