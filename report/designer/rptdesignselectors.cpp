/*
 * Builds the colour and line-style drop-downs that open beneath a button. A derived constructor
 * sets its own size and then calls Popup, since the shared constructor only makes the form with a
 * provisional size. Mouse presses and moves store a point and repaint, and Paint turns that point
 * into a frame through FrameRect. Releasing the button repeats the same hit arithmetic, stores the
 * value and calls Picked, which runs the callback before it closes the form. The colour table is
 * shared, so a colour added by one picker shows in the next.
 */
#include "report/designer/rptdesignselectors.h"

#include <algorithm>
#include <array>
#include <string>

#include "platform/vcl/dialogs.h"
#include "platform/win/winuser.h"

uint32_t rptPopupFormCloseTime = 0;

TColor rptSelectorColors[40] = {
    clNone, TColor(RGB(255, 255, 255)), TColor(RGB(0, 0, 0)), TColor(RGB(128, 0, 0)), TColor(RGB(0, 128, 0)),
    TColor(RGB(128, 128, 0)), TColor(RGB(0, 0, 128)), TColor(RGB(128, 0, 128)),
    TColor(RGB(128, 128, 128)), TColor(RGB(192, 192, 192)), TColor(RGB(0, 128, 128)), TColor(RGB(255, 0, 0)),
    TColor(RGB(0, 255, 0)), TColor(RGB(255, 255, 0)), TColor(RGB(0, 0, 255)), TColor(RGB(255, 0, 255)),
    TColor(RGB(204, 204, 204)), TColor(RGB(228, 228, 228)), TColor(RGB(0, 255, 255)), TColor(RGB(255, 204, 0)),
    TColor(RGB(152, 204, 0)), TColor(RGB(255, 255, 152)), TColor(RGB(0, 204, 255)), TColor(RGB(204, 152, 255)),
    TColor(RGB(216, 216, 216)), TColor(RGB(240, 240, 240)), TColor(RGB(220, 255, 255)), TColor(RGB(255, 228, 202)),
    TColor(RGB(204, 255, 204)), TColor(RGB(255, 255, 204)), TColor(RGB(204, 244, 255)), TColor(RGB(255, 152, 204)),
    clBtnFace, clBtnFace, clBtnFace, clBtnFace, clBtnFace, clBtnFace, clBtnFace, clBtnFace};

void rptAddSelectorColor(TColor Color) {
  if (std::find(std::begin(rptSelectorColors), std::end(rptSelectorColors), Color) != std::end(rptSelectorColors))
    return;
  // clBtnFace doubles as the mark of a free slot. Entry 31 starts out as a preset, so the first
  // added colour lands in entry 32 and the next in 33.
  for (int i = 31; i < 40; ++i)
    if (rptSelectorColors[i] == clBtnFace) {
      rptSelectorColors[i] = Color;
      return;
    }
  // The copy must run upwards: each entry is read before it is overwritten, while running down
  // would spread entry 39 over the whole range.
  for (int i = 31; i < 39; ++i) rptSelectorColors[i] = rptSelectorColors[i + 1];
  rptSelectorColors[39] = Color;
}

namespace {

// A one-pixel 3D frame: TopLeft colour on the top and left edges, the other on the rest.
void SelFrame(TCanvas* C, const RECT& R, TColor TopLeft, TColor BottomRight) {
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetWidth(1);
  C->Pen()->SetColor(TopLeft);
  C->MoveTo(R.left, R.bottom - 1);
  C->LineTo(R.left, R.top);
  C->LineTo(R.right - 1, R.top);
  C->Pen()->SetColor(BottomRight);
  C->LineTo(R.right - 1, R.bottom - 1);
  // LineTo leaves out its end point, hence left - 1. For a 20 by 20 frame at 0,0 the line runs
  // from x 19 towards -1 and so still paints x 0.
  C->LineTo(R.left - 1, R.bottom - 1);
}

}  // namespace

// TrptPopupForm

ORV_CLASS_IMPL(TrptPopupForm, TForm)

TrptPopupForm::TrptPopupForm(TComponent* AOwner) : TForm(AOwner) {
  SetBorderStyle(bsNone);
  SetFormStyle(fsStayOnTop);
  SetColor(clBtnFace);
  Font()->SetName("Tahoma");
  Font()->SetSize(8);
  OnClose = [](TObject*, TCloseAction& Action) { Action = caFree; };
}

// The time is stamped even when a pick has already begun closing the form. FClosing keeps Close
// from being called again when closing itself takes the focus away.
void TrptPopupForm::Deactivate() {
  TForm::Deactivate();
  rptPopupFormCloseTime = GetTickCount();
  if (FClosing) return;
  FClosing = true;
  Close();
}

// TrptCustomSelector

ORV_CLASS_IMPL(TrptCustomSelector, TPanel)

TrptCustomSelector::TrptCustomSelector(TControl* Button) : TPanel(nullptr) {
  FForm = new TrptPopupForm(nullptr);
  // The form becomes the owner as well as the parent, so freeing the form on close also frees the
  // selector.
  FForm->InsertComponent(this);
  SetParent(FForm);
  SetDoubleBuffered(true);
  SetBevelOuter(bvNone);
  SetShowCaption(false);
  if (Button) {
    SetTag(Button->Tag());
    // Two pixels below the button's lower edge, in screen coordinates. Without a button the point
    // stays 0,0.
    FButtonPoint = Button->ClientToScreen(POINT{0, Button->Height() + 2});
  }
  FForm->SetBounds(FButtonPoint.x, FButtonPoint.y, 20, 20);
}

void TrptCustomSelector::Popup() {
  SetLeft(0);
  SetTop(0);
  FForm->SetClientWidth(Width());
  FForm->SetClientHeight(Height());
  FForm->Show();
}

// Reports the background as erased without drawing it. Paint fills the whole client area anyway,
// so an extra erase would only add flicker.
void TrptCustomSelector::WndProc(TMessage& Message) {
  if (Message.Msg == WM_ERASEBKGND) {
    Message.Result = 1;
    return;
  }
  TPanel::WndProc(Message);
}

void TrptCustomSelector::Paint() {
  TCanvas* C = Canvas();
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(clBtnFace);
  C->FillRect(RECT{0, 0, Width(), Height()});
  SelFrame(C, RECT{0, 0, Width(), Height()}, clBtnHighlight, clBtnShadow);
}

// Only records the state; the drawing happens in Paint, which Update forces at once instead of
// waiting for the message queue.
void TrptCustomSelector::DrawFrame(int X, int Y, bool Pressed) {
  FHasFrame = true;
  FFramePressed = Pressed;
  FFramePoint = POINT{X, Y};
  Invalidate();
  Update();
}

void TrptCustomSelector::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TPanel::MouseDown(Button, Shift, X, Y);
  DrawFrame(X, Y, true);
}

void TrptCustomSelector::MouseMove(TShiftState Shift, int X, int Y) {
  TPanel::MouseMove(Shift, X, Y);
  DrawFrame(X, Y, false);
}

// The callback has to come first, because closing frees the form and this selector with it.
// FClosing is set before Close so that Deactivate does not close a second time.
void TrptCustomSelector::Picked() {
  Invalidate();
  if (OnSelected) OnSelected(this);
  FForm->FClosing = true;
  FForm->Close();
}

// TrptColorSelector

ORV_CLASS_IMPL(TrptColorSelector, TrptCustomSelector)

TrptColorSelector::TrptColorSelector(TControl* Button) : TrptCustomSelector(Button) {
  SetWidth(155);
  SetHeight(125);
  Popup();
}

void TrptColorSelector::Paint() {
  TrptCustomSelector::Paint();
  TCanvas* C = Canvas();
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetWidth(1);
  C->Pen()->SetColor(TColor(RGB(128, 128, 128)));
  C->Brush()->SetStyle(bsSolid);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 8; ++j) {
      const int x = 8 + 18 * j, y = 8 + 18 * i;
      TColor c = rptSelectorColors[8 * i + j];
      // Entry 0 is clNone, which is no paintable colour, so white stands in for it.
      C->Brush()->SetColor(i == 0 && j == 0 ? clWhite : c);
      C->Rectangle(x, y, x + 12, y + 12);
    }
  // The first cell is "no colour": white, crossed.
  C->MoveTo(10, 10);
  C->LineTo(18, 18);
  C->MoveTo(17, 10);
  C->LineTo(9, 18);
  // The "Other..." button.
  C->Brush()->SetColor(clBtnFace);
  C->Rectangle(8, 98, Width() - 9, Height() - 9);
  C->Font()->SetName("Tahoma");
  C->Font()->SetSize(8);
  C->Font()->SetColor(clBlack);
  C->Brush()->SetStyle(bsClear);
  const std::string other = "Other...";
  C->TextOut((Width() - C->TextWidth(other)) / 2, 100, other);
  if (FHasFrame) {
    RECT r = FrameRect(FFramePoint.x, FFramePoint.y);
    if (FFramePressed) SelFrame(C, r, clBtnShadow, clBtnHighlight);
    else SelFrame(C, r, clBtnHighlight, clBtnShadow);
  }
}

// Cells are 18 pixels apart, starting at 5. Point 50,30 gives column 2 and row 1, so the frame is
// 41,23 to 59,41, three pixels outside the swatch at 44,26. From Y 95 on the row is 5, the button.
// The clamps matter when a captured mouse leaves the window.
RECT TrptColorSelector::FrameRect(int X, int Y) {
  const int row = (Y - 5) / 18;
  if (row > 4) return RECT{5, 95, Width() - 6, Height() - 6};
  const int col = std::clamp((X - 5) / 18, 0, 7);
  const int r = std::max(row, 0);
  return RECT{5 + 18 * col, 5 + 18 * r, 5 + 18 * col + 18, 5 + 18 * r + 18};
}

void TrptColorSelector::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TrptCustomSelector::MouseUp(Button, Shift, X, Y);
  const int row = (Y - 5) / 18;
  if (row > 4) {
    // The pop-up gives way to the colour dialog; cancelled, the empty pop-up closes when it
    // loses the focus.
    PopupForm()->SetClientHeight(0);
    TColorDialog dlg(nullptr);
    dlg.SetColor(FColor);
    if (!dlg.Execute()) return;
    FColor = dlg.Color();
    rptAddSelectorColor(FColor);
  } else {
    // The same row and column as FrameRect: point 50,30 picks entry 10. The crossed cell yields
    // clNone, and an unfilled custom slot yields clBtnFace.
    FColor = rptSelectorColors[8 * std::max(row, 0) + std::clamp((X - 5) / 18, 0, 7)];
  }
  Picked();
}

// TrptLineSelector

ORV_CLASS_IMPL(TrptLineSelector, TrptCustomSelector)

TrptLineSelector::TrptLineSelector(TControl* Button) : TrptCustomSelector(Button) {
  SetWidth(98);
  SetHeight(106);
  Popup();
}

namespace {

// Rows are 16 pixels high: Y 40 gives row 2. Y 104 would give 6 and is held at 5, the last row.
int LineRow(int Y) { return Y < 5 ? 0 : std::min((Y - 5) / 16, 5); }

}  // namespace

void TrptLineSelector::Paint() {
  TrptCustomSelector::Paint();
  TCanvas* C = Canvas();
  C->Pen()->SetColor(clBlack);
  C->Pen()->SetWidth(1);
  C->Brush()->SetStyle(bsClear);
  // Draws two one-pixel lines, one under the other, to look two pixels thick; GDI's simple dashed
  // pens keep their pattern only at width 1.
  auto pair = [&](int y) {
    C->MoveTo(7, y);
    C->LineTo(Width() - 8, y);
    C->MoveTo(7, y + 1);
    C->LineTo(Width() - 8, y + 1);
  };
  for (int i = 0; i < 6; ++i) {
    const int y = 12 + 16 * i;
    if (i == 5) {
      C->Pen()->SetStyle(psSolid);
      pair(y - 2);
      pair(y + 2);
    } else {
      // Rows 0 to 4 equal the pen style values psSolid to psDashDotDot, so the order of the rows
      // must not change.
      C->Pen()->SetStyle(static_cast<TPenStyle>(i));
      pair(y);
    }
  }
  C->Pen()->SetStyle(psSolid);
  if (FHasFrame) {
    RECT r = FrameRect(FFramePoint.x, FFramePoint.y);
    if (FFramePressed) SelFrame(C, r, clBtnShadow, clBtnHighlight);
    else SelFrame(C, r, clBtnHighlight, clBtnShadow);
  }
}

RECT TrptLineSelector::FrameRect(int, int Y) {
  const int row = LineRow(Y);
  return RECT{5, 5 + 16 * row, Width() - 5, 21 + 16 * row};
}

void TrptLineSelector::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TrptCustomSelector::MouseUp(Button, Shift, X, Y);
  // The row number is itself the style value; X plays no part.
  FStyle = LineRow(Y);
  Picked();
}
