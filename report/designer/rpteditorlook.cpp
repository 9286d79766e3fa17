/*
 * Implements four modal dialogs, for a frame, a text object's highlight, a picture and the
 * report's style list. The edits go to state the dialog holds itself, and the target changes only
 * on OK. The frame and picture dialogs leave the transfer to their caller, who fills them before
 * ShowModal and reads them after mrOk. The highlight dialog copies from MemoView when shown and
 * back when hidden, and the style dialog edits a copy of the report's styles that its OK button
 * assigns back. Colour and line selectors answer later through OnSelected, and their Tag says
 * which property was meant.
 */
#include "report/designer/rpteditorlook.h"

#include <algorithm>
#include <filesystem>

#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/clipbrd.h"
#include "platform/vcl/dialogs.h"
#include "platform/win/winuser.h"
#include "report/core/rptclass.h"
#include "report/core/rptres.h"
#include "report/core/rptservices.h"
#include "report/core/rptstyles.h"
#include "report/core/rptutils.h"
#include "report/core/rptview.h"
#include "report/designer/rptdesignselectors.h"
#include "report/designer/rptdesigntexts.h"
#include "report/designer/rptdialogservices.h"
#include "report/designer/rptdialogutil.h"

ORV_CLASS_IMPL(TrptFrameEditorForm, TForm)
ORV_CLASS_IMPL(TrptHighlightEditorForm, TForm)
ORV_CLASS_IMPL(TrptPictureEditorForm, TForm)
ORV_CLASS_IMPL(TrptStyleEditorForm, TForm)

namespace {

// It travels in the same variables as real colours, so it has to be tested for before a value is
// painted or given to a colour dialog.
constexpr int32_t kNoColor = 536870911;  // "no colour": transparent

// The pictures of the frame dialog's buttons, 16 x 16: a grey square with the sides the button
// stands for drawn black, or a swatch, a dashed line, a shadowed box.
void DrawFrameGlyph(TBitmap* B, int Tag) {
  B->SetWidth(16);
  B->SetHeight(16);
  TCanvas* c = B->Canvas();
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(RECT{0, 0, 16, 16});
  auto line = [c](int x0, int y0, int x1, int y1, TColor col) {
    c->Pen()->SetColor(col);
    c->MoveTo(x0, y0);
    c->LineTo(x1, y1);
  };
  const TColor grey = TColor(RGB(160, 160, 160));
  // Tags 1 to 6 share one picture, a grey grid with four sides. LineTo leaves out its end point,
  // so a line drawn to 14 ends on pixel 13, where the far side runs.
  if (Tag >= 1 && Tag <= 6) {
    for (int i = 3; i <= 12; i += 3) {
      line(2, i, 14, i, grey);
      line(i, 2, i, 14, grey);
    }
    // Tag 5 blackens every side; tag 6 matches none, so its square stays all grey and stands for
    // no frame.
    const bool top = Tag == 1 || Tag == 5, bottom = Tag == 2 || Tag == 5, left = Tag == 3 || Tag == 5,
               right = Tag == 4 || Tag == 5;
    line(2, 2, 14, 2, top ? clBlack : grey);
    line(2, 13, 14, 13, bottom ? clBlack : grey);
    line(2, 2, 2, 14, left ? clBlack : grey);
    line(13, 2, 13, 14, right ? clBlack : grey);
  } else if (Tag == 7 || Tag == 11) {
    c->Pen()->SetColor(clBlack);
    c->Brush()->SetColor(Tag == 7 ? clNavy : clGray);
    c->Rectangle(2, 2, 14, 14);
  } else if (Tag == 8) {
    // The upper line has dashes two pixels long with gaps of two, the lower one single dots on
    // every second pixel.
    for (int x = 2; x < 14; x += 4) line(x, 5, x + 2, 5, clBlack);
    for (int x = 2; x < 14; x += 2) line(x, 10, x + 1, 10, clBlack);
  } else if (Tag == 10) {
    c->Brush()->SetColor(clGray);
    // The shadow goes first and the white box over it. The box covers pixels 1 to 11 and the
    // shadow 5 to 14, so a grey strip from 12 to 14 stays visible at the right and below.
    c->FillRect(RECT{5, 5, 15, 15});
    c->Pen()->SetColor(clBlack);
    c->Brush()->SetColor(clWhite);
    c->Rectangle(1, 1, 12, 12);
  }
}

// A 14 x 15 swatch of a colour on the button face with a grey rim.
void DrawSwatch(TBitmap* B, int32_t Color) {
  B->SetWidth(14);
  B->SetHeight(15);
  TCanvas* c = B->Canvas();
  c->Brush()->SetColor(clBtnFace);
  c->FillRect(RECT{0, 0, 14, 15});
  c->Pen()->SetColor(TColor(8421504));
  // With no colour the inside is painted like the button face, so only the rim shows.
  c->Brush()->SetColor(TColor(Color == kNoColor ? clBtnFace : Color));
  c->Rectangle(0, 0, 14, 14);
}

// Gives null when the dialog was not opened by a designer; the caller must cope with having no
// report.
TrptReport* OwnerReport(TComponent* Owner) {
  if (auto* d = dynamic_cast<TrptCustomDesigner*>(Owner)) return d->Report;
  return nullptr;
}

}  // namespace

// ---- Frame dialog ----

TrptFrameEditorForm::TrptFrameEditorForm(TComponent* AOwner) : TForm(AOwner), FFrame(new TrptFrame) {
  using namespace rptdlg;
  // Has to come before the captions below, which are fetched by number.
  rptInstallDesignerTexts();
  SetupDialog(this, rptTextById(5200), 300, 150);
  auto bar = [this](int Y, const std::string& Caption) {
    NewLabel(this, this, 8, Y + 6, 60, Caption);
    auto* p = Place(new TPanel(this), this, 70, Y, 222, 28);
    p->SetBevelOuter(bvNone);
    return p;
  };
  FrameTB = bar(4, rptTextById(5201));
  LineTB = bar(36, rptTextById(5202));
  ShadowTB = bar(68, rptTextById(5203));
  int x = 0;
  // The running x is shared by the buttons: each one takes 23 pixels, x += 6 leaves a gap and x =
  // 0 starts the next bar. On the first bar the side buttons stand at 0, 23, 46 and 69, and AllB
  // at 98.
  auto button = [this, &x](TPanel* P, int Tag, int Hint, bool Toggle) {
    auto* b = Place(new TSpeedButton(this), P, x, 2, 23, 22);
    x += 23;
    b->SetTag(Tag);
    b->SetFlat(true);
    b->SetHint(rptTextById(Hint));
    b->SetShowHint(true);
    if (Toggle) {
      // Using its own Tag as group number makes each toggle a group of one, so the sides do not
      // release each other. AllowAllUp is needed for the only button of a group to come up again.
      b->SetGroupIndex(Tag);
      b->SetAllowAllUp(true);
    }
    DrawFrameGlyph(b->Glyph(), Tag);
    b->OnClick = [this, Tag](TObject*) { DoAction(Tag); };
    return b;
  };
  TopB = button(FrameTB, 1, 5204, true);
  BottomB = button(FrameTB, 2, 5205, true);
  LeftB = button(FrameTB, 3, 5206, true);
  RightB = button(FrameTB, 4, 5207, true);
  x += 6;
  AllB = button(FrameTB, 5, 5208, false);
  NoneB = button(FrameTB, 6, 5209, false);
  x = 0;
  ColorB = button(LineTB, 7, 5213, false);
  StyleB = button(LineTB, 8, 5214, false);
  // Editable, since widths between the listed ones are allowed.
  WidthCB = NewCombo(this, LineTB, x + 6, 2, 60, true);
  WidthCB->SetTag(9);
  WidthCB->SetHint(rptTextById(5215));
  for (const char* w : {"0,1", "0,5", "1", "1,5", "2", "3", "4", "5", "6", "7", "8", "9", "10"}) WidthCB->Items()->Add(w);
  x = 0;
  ShadowB = button(ShadowTB, 10, 5210, true);
  ShadowColorB = button(ShadowTB, 11, 5211, false);
  ShadowWidthCB = NewCombo(this, ShadowTB, x + 6, 2, 60, true);
  ShadowWidthCB->SetTag(12);
  ShadowWidthCB->SetHint(rptTextById(5212));
  for (int i = 1; i <= 10; ++i) ShadowWidthCB->Items()->Add(IntToStr(i));
  WidthCB->OnChange = [this](TObject*) { DoAction(9); };
  ShadowWidthCB->OnChange = [this](TObject*) { DoAction(12); };
  OkB = NewOkButton(this, 136, 116);
  CancelB = NewCancelButton(this, 217, 116);
  // The button has already stored mrOk when this handler runs, so a failed check must reset the
  // result to keep the dialog open.
  OkB->OnClick = [this](TObject*) {
    std::string error;
    if (!Validate(error)) {
      SetModalResult(mrNone);
      rptDialogError(error);
    }
  };
}

// Both boxes must hold a number of zero or more, even when the shadow is switched off. The box's
// hint goes into the message to tell the user which field is meant.
bool TrptFrameEditorForm::Validate(std::string& Error) const {
  for (TComboBox* cb : {WidthCB, ShadowWidthCB}) {
    Extended v = 0;
    if (!rptTryTextToFloat(cb->Text(), v) || v < 0) {
      Error = "'" + cb->Text() + "' is not a valid number (" + cb->Hint() + ")";
      return false;
    }
  }
  return true;
}

TrptFrameEditorForm::~TrptFrameEditorForm() = default;

void TrptFrameEditorForm::DoShow() {
  // The frame is loaded into the controls here and not in the constructor, because the caller
  // fills Frame() between the two.
  UpdateControls();
  TForm::DoShow();
}

void TrptFrameEditorForm::UpdateControls() {
  // Setting the texts can raise OnChange, which leads to DoAction; the flag makes it return at
  // once, so loading the controls never writes back into the frame.
  FUpdating = true;
  TopB->SetDown(FFrame->Typ.Contains(ftTop));
  BottomB->SetDown(FFrame->Typ.Contains(ftBottom));
  LeftB->SetDown(FFrame->Typ.Contains(ftLeft));
  RightB->SetDown(FFrame->Typ.Contains(ftRight));
  ShadowB->SetDown(FFrame->DropShadow);
  WidthCB->SetText(rptFloatToText(FFrame->Width));
  ShadowWidthCB->SetText(rptFloatToText(FFrame->ShadowWidth));
  FUpdating = false;
}

// Carries out the action of the control with this Tag on FFrame, then reloads the controls from
// it. Actions that open a selector or take typed text return early, without the reload.
void TrptFrameEditorForm::DoAction(int Tag) {
  if (FUpdating) return;
  // Copies the button's state into the set: the click has already flipped Down, so a pressed
  // button adds its side and a released one removes it.
  auto side = [this](TSpeedButton* B, TrptFrameType T) {
    if (B->Down()) FFrame->Typ.Include(T);
    else FFrame->Typ.Exclude(T);
  };
  switch (Tag) {
    case 1: side(TopB, ftTop); break;
    case 2: side(BottomB, ftBottom); break;
    case 3: side(LeftB, ftLeft); break;
    case 4: side(RightB, ftRight); break;
    // Replaces the whole set; the reload at the end then presses the four side buttons to match.
    case 5: FFrame->Typ = TrptFrameTypes{ftLeft, ftRight, ftTop, ftBottom}; break;
    case 6: FFrame->Typ = TrptFrameTypes{}; break;
    case 7:
    case 11: {
      auto* s = new TrptColorSelector(Tag == 7 ? ColorB : ShadowColorB);
      // The selector's tag is ten times that of its button (7 gives 70, 11 gives 110), and
      // SelectorPicked switches on it. Nothing has been chosen yet, so the frame is left alone
      // here.
      s->SetTag(Tag == 7 ? 70 : 110);
      s->OnSelected = [this](TObject* S) { SelectorPicked(dynamic_cast<TrptCustomSelector*>(S)); };
      return;
    }
    case 8: {
      auto* s = new TrptLineSelector(StyleB);
      s->SetTag(80);
      s->OnSelected = [this](TObject* S) { SelectorPicked(dynamic_cast<TrptCustomSelector*>(S)); };
      return;
    }
    case 9:
    case 12: {
      // Taken while typing whenever the text reads as a width; OK refuses one that does not.
      TComboBox* cb = Tag == 9 ? WidthCB : ShadowWidthCB;
      Extended v = 0;
      if (!rptTryTextToFloat(cb->Text(), v) || v < 0) return;
      if (Tag == 9) FFrame->Width = v;
      else FFrame->ShadowWidth = v;
      // Returns without UpdateControls, which would rewrite the box while the user is still typing
      // in it.
      return;
    }
    case 10: FFrame->DropShadow = ShadowB->Down(); break;
    default: return;
  }
  UpdateControls();
}

void TrptFrameEditorForm::SelectorPicked(TrptCustomSelector* Selector) {
  // Null arrives here when the sender of the event was not a selector, as the handlers use
  // dynamic_cast.
  if (!Selector) return;
  switch (Selector->Tag()) {
    case 70:
      if (auto* c = dynamic_cast<TrptColorSelector*>(Selector)) FFrame->Color = c->Color();
      break;
    case 80:
      if (auto* l = dynamic_cast<TrptLineSelector*>(Selector)) FFrame->Style = static_cast<TrptFrameStyle>(l->Style());
      break;
    case 110:
      if (auto* c = dynamic_cast<TrptColorSelector*>(Selector)) FFrame->ShadowColor = c->Color();
      break;
    default: break;
  }
  UpdateControls();
}

// ---- Highlight dialog ----

TrptHighlightEditorForm::TrptHighlightEditorForm(TComponent* AOwner) : TForm(AOwner) {
  using namespace rptdlg;
  rptInstallDesignerTexts();
  SetupDialog(this, rptTextById(4600), 300, 250);
  ConditionGB = NewGroup(this, this, 8, 4, 284, 50, rptTextById(4601));
  ConditionE = NewEdit(this, ConditionGB, 10, 18, 238);
  ConditionB = NewButton(this, ConditionGB, 252, 18, 22, "...");
  FontGB = NewGroup(this, this, 8, 58, 138, 150, rptTextById(4602));
  FontColorB = Place(new TBitBtn(this), FontGB, 10, 20, 116, 25);
  FontColorB->SetCaption(rptTextById(4604));
  BoldCB = NewCheck(this, FontGB, 10, 56, 116, rptTextById(4607));
  ItalicCB = NewCheck(this, FontGB, 10, 80, 116, rptTextById(4608));
  UnderlineCB = NewCheck(this, FontGB, 10, 104, 116, rptTextById(4609));
  BackGB = NewGroup(this, this, 154, 58, 138, 150, rptTextById(4603));
  TransparentRB = NewRadio(this, BackGB, 10, 22, rptTextById(4605));
  OtherRB = NewRadio(this, BackGB, 10, 46, rptTextById(4606));
  BackColorB = Place(new TBitBtn(this), BackGB, 10, 74, 116, 25);
  BackColorB->SetCaption(rptTextById(4610));
  OkB = NewOkButton(this, 136, 216);
  CancelB = NewCancelButton(this, 217, 216);
  ConditionB->OnClick = [this](TObject*) {
    // An empty result means cancelled, so the old condition stays. To clear the condition the user
    // empties the edit box itself.
    const std::string e = rptDialogEditExpression(Owner(), ConditionE->Text());
    if (!e.empty()) ConditionE->SetText(e);
  };
  TransparentRB->OnClick = [this](TObject*) { BackgroundChanged(); };
  OtherRB->OnClick = [this](TObject*) { BackgroundChanged(); };
  FontColorB->OnClick = [this](TObject*) {
    TColorDialog d(this);
    d.SetColor(TColor(FontColor));
    if (d.Execute()) SetFontColor(d.Color());
  };
  BackColorB->OnClick = [this](TObject*) {
    TColorDialog d(this);
    // kNoColor is no colour the dialog could show, so the choice starts from white.
    d.SetColor(TColor(BackColor == kNoColor ? clWhite : BackColor));
    if (d.Execute()) SetBackColor(d.Color());
  };
}

void TrptHighlightEditorForm::DoShow() {
  // Without a MemoView the dialog opens with the values its fields already hold.
  if (MemoView) {
    TrptHighlight* h = MemoView->Highlight();
    BackColor = h->Color;
    FontColor = h->Font()->Color();
    ConditionE->SetText(h->Condition);
    BoldCB->SetChecked(h->Font()->Style().Contains(fsBold));
    ItalicCB->SetChecked(h->Font()->Style().Contains(fsItalic));
    UnderlineCB->SetChecked(h->Font()->Style().Contains(fsUnderline));
  }
  SetFontColor(FontColor);
  // Kept in a local because setting the radio buttons may run BackgroundChanged, which overwrites
  // BackColor while the transparent button is checked.
  const bool transparent = BackColor == kNoColor;
  TransparentRB->SetChecked(transparent);
  OtherRB->SetChecked(!transparent);
  SetBackColor(BackColor);
  BackgroundChanged();
  TForm::DoShow();
}

void TrptHighlightEditorForm::SetFontColor(int32_t Value) {
  FontColor = Value;
  DrawSwatch(FontColorB->Glyph(), Value);
  FontColorB->Invalidate();
}

void TrptHighlightEditorForm::SetBackColor(int32_t Value) {
  BackColor = Value;
  DrawSwatch(BackColorB->Glyph(), Value);
  BackColorB->Invalidate();
}

// Choosing transparent drops the colour picked before. Choosing the other button only enables the
// colour button; BackColor stays as it is until a colour is picked.
void TrptHighlightEditorForm::BackgroundChanged() {
  BackColorB->SetEnabled(OtherRB->Checked());
  if (TransparentRB->Checked()) SetBackColor(kNoColor);
}

void TrptHighlightEditorForm::DoHide() {
  // Runs for every way of closing, so the result is tested: anything but OK leaves the highlight
  // untouched.
  if (ModalResult() == mrOk && MemoView) {
    TrptHighlight* h = MemoView->Highlight();
    h->Condition = ConditionE->Text();
    // The highlight takes the text object's own font, so name and size follow it and only style
    // and colour come from this dialog. Assign must come first, or it would overwrite both.
    h->Font()->Assign(MemoView->Font());
    TFontStyles style;
    if (BoldCB->Checked()) style.Include(fsBold);
    if (ItalicCB->Checked()) style.Include(fsItalic);
    if (UnderlineCB->Checked()) style.Include(fsUnderline);
    h->Font()->SetStyle(style);
    h->Font()->SetColor(TColor(FontColor));
    h->Color = BackColor;
  }
  TForm::DoHide();
}

// ---- Picture dialog ----

TrptPictureEditorForm::TrptPictureEditorForm(TComponent* AOwner) : TForm(AOwner) {
  using namespace rptdlg;
  rptInstallDesignerTexts();
  SetupDialog(this, rptTextById(4000), 360, 300);
  // Replaces the fixed border set by SetupDialog, so the window can be enlarged to see more of the
  // picture.
  SetBorderStyle(bsSizeable);
  ToolBar = NewToolBar(this);
  LoadB = NewToolButton(this, ToolBar, rptTextById(4001), rptTextById(4001));
  CopyB = NewToolButton(this, ToolBar, rptTextById(4002), rptTextById(4002));
  PasteB = NewToolButton(this, ToolBar, rptTextById(4003), rptTextById(4003));
  ClearB = NewToolButton(this, ToolBar, rptTextById(4004), rptTextById(4004));
  OkB = NewToolButton(this, ToolBar, rptTextById(1), rptTextById(1));
  CancelB = NewToolButton(this, ToolBar, rptTextById(2), rptTextById(2));
  StatusBar = new TStatusBar(this);
  StatusBar->SetParent(this);
  StatusBar->SetAlign(alBottom);
  StatusBar->AddPanel().Width = 200;
  Image = new TImage(this);
  Image->SetParent(this);
  Image->SetAlign(alClient);
  Image->SetCenter(true);
  LoadB->OnClick = [this](TObject*) {
    TOpenDialog d(this);
    rptLocalizeFileDialog(&d);
    d.SetFilter(FileFilter());
    if (d.Execute()) LoadFile(d.FileName());
  };
  CopyB->OnClick = [this](TObject*) { CopyPicture(); };
  PasteB->OnClick = [this](TObject*) { PastePicture(); };
  ClearB->OnClick = [this](TObject*) { ClearPicture(); };
  // Toolbar buttons carry no modal result of their own, so OK and Cancel set the form's result by
  // hand.
  OkB->OnClick = [this](TObject*) { SetModalResult(mrOk); };
  CancelB->OnClick = [this](TObject*) { SetModalResult(mrCancel); };
  // Whether the picture is stretched depends on the size of Image, so it is decided again after
  // each resize.
  OnResize = [this](TObject*) { UpdateImage(); };
}

std::string TrptPictureEditorForm::FileFilter() {
  return rptGet("ftPictures") + " (*.bmp *.jpg *.ico *.wmf *.emf)|*.bmp;*.jpg;*.ico;*.wmf;*.emf|" + rptGet("ftAllFiles") +
         "|*.*";
}

void TrptPictureEditorForm::DoShow() {
  UpdateImage();
  TForm::DoShow();
}

void TrptPictureEditorForm::LoadFile(const std::string& FileName) {
  Image->Picture()->LoadFromFile(FileName);
  UpdateImage();
}

void TrptPictureEditorForm::CopyPicture() {
  TGraphic* g = Image->Picture()->Graphic();
  // With nothing to copy, the clipboard keeps what it had.
  if (!g || g->Empty()) return;
  if (auto* b = dynamic_cast<TBitmap*>(g)) {
    Clipboard()->SetBitmap(b);
    return;
  }
  // Other kinds of graphic, such as icons and metafiles, are drawn into a bitmap of their own size
  // first, because only a bitmap is put on the clipboard. The bitmap needs its size before
  // anything can be drawn on it.
  TBitmap b;
  b.SetWidth(g->Width());
  b.SetHeight(g->Height());
  b.Canvas()->Draw(0, 0, g);
  Clipboard()->SetBitmap(&b);
}

void TrptPictureEditorForm::PastePicture() {
  TBitmap b;
  // When the clipboard offers no bitmap, the current picture stays.
  if (Clipboard()->GetBitmap(&b)) Image->Picture()->Assign(&b);
  UpdateImage();
}

void TrptPictureEditorForm::ClearPicture() {
  Image->Picture()->Assign(nullptr);
  UpdateImage();
}

void TrptPictureEditorForm::UpdateImage() {
  TGraphic* g = Image->Picture()->Graphic();
  if (!g || g->Empty()) {
    StatusBar->Panels(0).Text = rptGet("piEmpty");
  } else {
    StatusBar->Panels(0).Text = Format("%d x %d", {g->Width(), g->Height()});
    // Stretches only a picture that exceeds the control in at least one direction; a smaller one
    // is shown centred at its real size. In a control 360 wide, a 400 x 100 picture is stretched
    // because 400 > 360.
    Image->SetStretch(g->Width() > Image->Width() || g->Height() > Image->Height());
  }
  StatusBar->Invalidate();
}

// ---- Style dialog ----

TrptStyleEditorForm::TrptStyleEditorForm(TComponent* AOwner) : TForm(AOwner), FStyles(new TrptStyles(nullptr)) {
  using namespace rptdlg;
  rptInstallDesignerTexts();
  SetupDialog(this, rptTextById(5100), 420, 300);
  ToolBar = NewToolBar(this);
  AddB = NewToolButton(this, ToolBar, rptTextById(5104), rptTextById(5104));
  DeleteB = NewToolButton(this, ToolBar, rptTextById(5105), rptTextById(5105));
  EditB = NewToolButton(this, ToolBar, rptTextById(5106), rptTextById(5106));
  LoadB = NewToolButton(this, ToolBar, rptTextById(5107), rptTextById(5107));
  SaveB = NewToolButton(this, ToolBar, rptTextById(5108), rptTextById(5108));
  StylesTV = Place(new TTreeView(this), this, 8, 34, 160, 224);
  ColorB = NewButton(this, this, 180, 34, 90, rptTextById(5101));
  ColorB->SetTag(2);
  FontB = NewButton(this, this, 180, 64, 90, rptTextById(5102));
  FontB->SetTag(3);
  FrameB = NewButton(this, this, 180, 94, 90, rptTextById(5103));
  FrameB->SetTag(4);
  SamplePB = Place(new TPaintBox(this), this, 180, 128, 232, 130);
  OkB = NewOkButton(this, 256, 268);
  CancelB = NewCancelButton(this, 337, 268);
  SamplePB->OnPaint = [this](TObject*) { PaintSample(); };
  StylesTV->OnChange = [this](TObject*, TTreeNode*) { SelectionChanged(); };
  StylesTV->OnEdited = [this](TObject*, TTreeNode* Node, std::string& S) {
    // A refused name is replaced by the node's old text, so the tree shows the name the style
    // still has.
    if (!RenameStyle(S)) S = Node->Text();
  };
  StylesTV->OnKeyDown = [this](TObject*, WORD& Key, TShiftState) {
    if (Key == VK_F2 && StylesTV->Selected() && !StylesTV->IsEditing()) {
      // Clearing Key marks F2 as handled before label editing starts.
      Key = 0;
      StylesTV->Selected()->EditText();
    }
  };
  AddB->OnClick = [this](TObject*) { AddStyle(); };
  DeleteB->OnClick = [this](TObject*) { DeleteStyle(); };
  EditB->OnClick = [this](TObject*) {
    if (StylesTV->Selected()) StylesTV->Selected()->EditText();
  };
  LoadB->OnClick = [this](TObject*) {
    TOpenDialog d(this);
    rptLocalizeFileDialog(&d);
    d.SetFilter(FileFilter());
    // The hook may be empty, and calling it then would throw, so it is tested first.
    if (rptDialogServices().OpenDir) d.SetInitialDir(rptDialogServices().OpenDir());
    if (d.Execute()) LoadStyles(d.FileName());
  };
  SaveB->OnClick = [this](TObject*) {
    TSaveDialog d(this);
    rptLocalizeFileDialog(&d);
    d.SetFilter(FileFilter());
    d.SetDefaultExt(".fs3");
    d.Options() += ofOverwritePrompt;
    if (rptDialogServices().SaveDir) d.SetInitialDir(rptDialogServices().SaveDir());
    if (d.Execute()) SaveStyles(d.FileName());
  };
  ColorB->OnClick = [this](TObject*) {
    auto* s = new TrptColorSelector(ColorB);
    s->SetTag(20);
    s->OnSelected = [this](TObject* S) { SelectorPicked(dynamic_cast<TrptCustomSelector*>(S)); };
  };
  FontB->OnClick = [this](TObject*) { EditFont(); };
  FrameB->OnClick = [this](TObject*) { EditFrame(); };
  OkB->OnClick = [this](TObject*) {
    // The only place where the report's styles change. Cancel simply drops the working copy,
    // including styles loaded from a file.
    if (Report) Report->Styles()->Assign(FStyles.get());
  };
}

TrptStyleEditorForm::~TrptStyleEditorForm() = default;

std::string TrptStyleEditorForm::FileFilter() { return rptGet("dsStyleFile") + " (*.fs3)|*.fs3"; }

void TrptStyleEditorForm::DoShow() {
  // A Report set by the caller wins; otherwise it is taken from the owning designer. With neither,
  // the dialog works on its own list and OK stores nothing.
  if (!Report) Report = OwnerReport(Owner());
  if (Report) FStyles->Assign(Report->Styles());
  Rebuild(0);
  TForm::DoShow();
}

// Each node holds a plain pointer to its style. After styles have been freed or replaced, by
// deleting, loading or assigning, the tree must be rebuilt before SelectedStyle is used again.
void TrptStyleEditorForm::Rebuild(int Select) {
  StylesTV->Items()->Clear();
  for (int i = 0; i < FStyles->Count(); ++i) StylesTV->Items()->AddObject(nullptr, FStyles->Items(i)->Name(), FStyles->Items(i));
  SelectStyle(Select);
}

void TrptStyleEditorForm::SelectStyle(int Index) {
  TTreeNodes* items = StylesTV->Items();
  // An index outside the list, such as -1 or 0 for an empty list, clears the selection.
  StylesTV->SetSelected(Index >= 0 && Index < items->Count() ? items->Item(Index) : nullptr);
  // Called directly, so the buttons and the sample are right even if setting the selection raised
  // no OnChange.
  SelectionChanged();
}

TrptStyleItem* TrptStyleEditorForm::SelectedStyle() const {
  TTreeNode* n = StylesTV->Selected();
  return n ? static_cast<TrptStyleItem*>(n->Data()) : nullptr;
}

void TrptStyleEditorForm::SelectionChanged() {
  const bool any = SelectedStyle() != nullptr;
  for (TButton* b : {ColorB, FontB, FrameB}) b->SetEnabled(any);
  SamplePB->Invalidate();
}

void TrptStyleEditorForm::AddStyle() {
  TrptStyleItem* s = FStyles->Add();
  // The name must be settled before the node is made, as the node copies it as its label.
  s->MakeUniqueName();
  TTreeNode* n = StylesTV->Items()->AddObject(nullptr, s->Name(), s);
  StylesTV->SetSelected(n);
  SelectionChanged();
  // The label can only be edited in place once the tree has a window.
  if (StylesTV->HandleAllocated() && StylesTV->Visible()) n->EditText();
}

void TrptStyleEditorForm::DeleteStyle() {
  TrptStyleItem* s = SelectedStyle();
  if (!s) return;
  // The index has to be read before the style is gone. Deleting the item takes it out of its list,
  // and the style that moved into its place is selected, or else the last one: with three styles,
  // deleting index 2 selects min(2, 1) = 1, and deleting the only style gives -1, no selection.
  const int index = s->Index();
  delete s;
  Rebuild(std::min(index, FStyles->Count() - 1));
}

// SetName refuses a name by throwing; the message is shown and false tells the caller to restore
// the label.
bool TrptStyleEditorForm::RenameStyle(const std::string& Name) {
  TrptStyleItem* s = SelectedStyle();
  if (!s) return false;
  try {
    s->SetName(Name);
  } catch (const Exception& e) {
    rptDialogError(e.Message());
    return false;
  }
  // The label is read back from the style, so both show the same name.
  StylesTV->Selected()->SetText(s->Name());
  return true;
}

void TrptStyleEditorForm::LoadStyles(const std::string& FileName) {
  // Loads into the working copy, so the tree must be rebuilt for the new items.
  FStyles->LoadFromFile(FileName);
  Rebuild(0);
}

void TrptStyleEditorForm::SaveStyles(const std::string& FileName) {
  std::string name = FileName;
  // Adds the extension only when there is none: "my" becomes "my.fs3", while "my.txt" stays, and
  // so does "v1.2", whose ".2" counts as an extension.
  if (std::filesystem::path(name).extension().empty()) name += ".fs3";
  FStyles->SaveToFile(name);
}

void TrptStyleEditorForm::SelectorPicked(TrptCustomSelector* Selector) {
  auto* c = dynamic_cast<TrptColorSelector*>(Selector);
  TrptStyleItem* s = SelectedStyle();
  // The selector answers some time after the click, so the selection is looked up now, and without
  // a selected style the colour is dropped.
  if (!c || !s || Selector->Tag() != 20) return;
  s->Color = c->Color();
  SamplePB->Invalidate();
}

void TrptStyleEditorForm::EditFont() {
  TrptStyleItem* s = SelectedStyle();
  if (!s) return;
  TFontDialog d(this);
  d.SetFont(s->Font());
  d.Options().Include(fdForceFontExist);
  // The font dialog works on its own font, and the style takes it over only on OK.
  if (d.Execute()) s->SetFont(d.Font());
  SamplePB->Invalidate();
}

void TrptStyleEditorForm::EditFrame() {
  TrptStyleItem* s = SelectedStyle();
  if (!s) return;
  std::unique_ptr<TrptFrameEditorForm> f(new TrptFrameEditorForm(Owner()));
  // Must happen before ShowModal, which loads the dialog's controls from this frame. The dialog
  // edits its copy, so the style's frame changes only after OK.
  f->Frame()->Assign(s->Frame());
  if (f->ShowModal() == mrOk) s->SetFrame(f->Frame());
  SamplePB->Invalidate();
}

void TrptStyleEditorForm::PaintSample() {
  TCanvas* c = SamplePB->Canvas();
  const int w = SamplePB->Width(), h = SamplePB->Height();
  c->Pen()->SetColor(clGray);
  c->Brush()->SetColor(clWindow);
  c->Rectangle(0, 0, w, h);
  TrptStyleItem* s = SelectedStyle();
  if (!s) return;
  // A temporary text object without an owner does the drawing, so the sample goes through the same
  // drawing code as text in a report.
  TrptMemoView m(nullptr);
  m.Color = s->Color;
  m.SetFont(s->Font());
  m.SetFrame(s->Frame());
  m.SetText(rptGet("dsStyleSample"));
  m.GapX = 20;
  m.GapY = 10;
  m.WordWrap = false;  // one line, as wide as it measures
  const Extended mw = m.CalcWidth();
  // The width has to be set before the height is measured, since the height is calculated for the
  // object's current width.
  m.SetWidth(mw);
  const Extended mh = m.CalcHeight();
  // Centres the text in the box: with w = 232 and mw = 132 the left edge is 50. Text wider than
  // the box gets a negative left edge, so it is cut equally on both sides.
  m.SetBounds((w - mw) / 2, (h - mh) / 2, mw, mh);
  m.Draw(c, 1, 1, 0, 0);
}
