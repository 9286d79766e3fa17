/*
 * Paints the rulers along the design page and routes keys from the scroll box to the controls
 * inside it. The ruler's setters only store a value and invalidate; Paint then works out ticks,
 * labels and the position mark afresh from the stored offset, scale, start, units and position.
 * Its direction follows from the panel's alignment. The scroll box claims arrows and Tab for
 * itself, then repeats each key event to its direct windowed children.
 */
#include "report/designer/rptdesignrulers.h"

#include <cmath>
#include <string>

#include "platform/win/winuser.h"
#include "report/designer/rptdesignworkspace.h"

namespace {

int RulerRound(double V) { return static_cast<int>(std::lround(V)); }

}  // namespace

ORV_CLASS_IMPL(TrptRuler, TPanel)
ORV_CLASS_IMPL(TrptScrollBox, TScrollBox)

TrptRuler::TrptRuler(TComponent* AOwner) : TPanel(AOwner) {
  SetDoubleBuffered(true);
  ControlStyle().Include(csOpaque);
  SetBevelOuter(bvNone);
  SetShowCaption(false);
  SetDragMode(dmAutomatic);
}

void TrptRuler::SetOffset(int Value) { FOffset = Value; Invalidate(); }
void TrptRuler::SetScale(double Value) { FScale = Value; Invalidate(); }
void TrptRuler::SetStart(int Value) { FStart = Value; Invalidate(); }
void TrptRuler::SetUnits(TrptRulerUnits Value) { FUnits = Value; Invalidate(); }
void TrptRuler::SetPosition(double Value) { FPosition = Value; Invalidate(); }

bool TrptRuler::Vertical() const { return Align() == alLeft; }

void TrptRuler::WndProc(TMessage& Message) {
  // The whole client area is painted; erasing first would only flicker.
  if (Message.Msg == WM_ERASEBKGND) {
    Message.Result = 1;
    return;
  }
  TPanel::WndProc(Message);
}

void TrptRuler::DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept) {
  TPanel::DragOver(Source, X, Y, State, Accept);
  // Replaces whatever the inherited handler decided: only a drag that comes from a workspace is
  // accepted.
  Accept = dynamic_cast<TrptDesignerWorkspace*>(Source) != nullptr;
}

void TrptRuler::Paint() {
  TCanvas* C = Canvas();
  const bool vert = Vertical();
  const int w = Width(), h = Height();
  C->Brush()->SetColor(clBtnFace);
  C->Brush()->SetStyle(bsSolid);
  C->FillRect(RECT{0, 0, w, h});
  C->Brush()->SetColor(clWindow);
  C->Font()->SetName("Arial");
  C->Font()->SetSize(7);
  C->Font()->SetColor(clBlack);
  C->Font()->SetStyle({});
  if (vert) {
    C->FillRect(RECT{3, FOffset, w - 5, h});
    C->Font()->SetOrientation(900);
  } else {
    C->FillRect(RECT{FOffset, 3, w, h - 5});
  }

  double p = FScale;  // pixels per tick
  int a = 10, m = 5;  // ticks per labelled step, per middle mark
  switch (FUnits) {
    // A tick is a millimetre at 96 pixels per inch (96 / 25.4 = 3.77953), so a labelled centimetre
    // is about 37.8 pixels at scale 1.
    case ruCM: p = FScale * 3.77953; break;
    case ruInches: p = FScale * 9.6; break;
    case ruPixels: p = FScale; a = 100; m = 50; break;
    case ruChars: p = FScale * (vert ? 17.0 : 9.6) / 10; break;
  }
  // With a zero or negative step the tick loop below would never reach L.
  if (p <= 0) return;
  const bool pixels = FUnits == ruPixels;
  auto label = [&](long long n) { return std::to_string(pixels ? n : n / 10); };

  C->Pen()->SetColor(clBlack);
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetWidth(1);
  C->Brush()->SetStyle(bsClear);

  const double L = (vert ? h : w) + FStart;
  const int widest = C->TextWidth(label(RulerRound(L / p) + FStart));
  const int textH = C->TextHeight("0");
  // Pixel position of tick 0, which moves before the visible area as the start grows. Character
  // units shift by half a cell so that marks fall on the middle of a character.
  int r = FOffset - FStart;
  if (FUnits == ruChars) r += RulerRound(FScale * (vert ? 17.0 : 9.6) * 0.5);

  for (long long n = 0; n * p < L; ++n) {
    const double s = n * p;
    int g;
    if (n == 0) g = 0;
    else if (n % a == 0) g = 6;
    else if (n % m == 0) g = 4;
    else g = pixels ? 0 : 2;
    // Drops small marks when labelled steps get narrow. Centimetres at scale 1 give 37.8 pixels:
    // below 41, so millimetre marks go, but above 21, so half-centimetre marks stay.
    if (g == 2 && a * p < 41) g = 0;
    if (g == 4 && a * p < 21) g = 0;
    long long c = 0;
    if (g == 6) {
      // Thins out labels that would collide. With a step of 37.8 pixels, text wider than about 26
      // labels every second step and wider than about 57 every fourth; the steps skipped get a
      // plain long mark.
      if (widest > a * p * 1.5) c = a * 4;
      else if (widest > a * p * 0.7) c = a * 2;
      else c = a;
    }
    if (FOffset > r + s) continue;  // before the visible start
    if (c != 0 && n % c == 0) {
      const std::string t = label(n);
      const int tw = C->TextWidth(t);
      // Text turned by 90 degrees runs upwards from its start point, so half its width is added,
      // not subtracted, to centre it on the tick.
      if (vert) C->TextOut(w - textH - 6, RulerRound(s + r + tw / 2.0 + 1), t);
      else C->TextOut(RulerRound(s + r - tw / 2.0 + 1), 4, t);
    } else if (g > 0) {
      const int t = (13 - g) / 2 + 3;
      const int at = RulerRound(s + r);
      if (vert) {
        C->MoveTo(t, at);
        C->LineTo(t + g, at);
      } else {
        C->MoveTo(at, t);
        C->LineTo(at, t + g);
      }
    }
  }

  double q = FPosition * p;
  // The position is in whole units while p is pixels per tenth, except for pixels, where a tick is
  // already one unit.
  if (!pixels) q *= 10;
  if (!(FOffset > r + q)) {
    const int at = RulerRound(q + r);
    if (vert) {
      C->MoveTo(3, at);
      C->LineTo(16, at);
    } else {
      C->MoveTo(at, 3);
      C->LineTo(at, 16);
    }
  }
  C->Font()->SetOrientation(0);
}

void TrptScrollBox::WndProc(TMessage& Message) {
  if (Message.Msg == WM_GETDLGCODE) {
    Message.Result = DLGC_WANTARROWS | DLGC_WANTTAB;
    return;
  }
  TScrollBox::WndProc(Message);
}

// The design surface inside gets every key the box itself gets, through its key handlers (Alt
// combinations too). Handing on the window messages instead would let a child that does not
// take a key (the margins panel) run the form's dialog keys: arrows and Tab would move the
// focus away from the page.
void TrptScrollBox::KeyDown(WORD& Key, TShiftState Shift) {
  TScrollBox::KeyDown(Key, Shift);
  // Key is passed by reference, so a handler that changes it, for example to 0, also changes what
  // the later children receive.
  for (int i = 0; i < ControlCount(); ++i)
    if (auto* w = dynamic_cast<TWinControl*>(Controls(i))) w->KeyDown(Key, Shift);
}

void TrptScrollBox::KeyUp(WORD& Key, TShiftState Shift) {
  TScrollBox::KeyUp(Key, Shift);
  for (int i = 0; i < ControlCount(); ++i)
    if (auto* w = dynamic_cast<TWinControl*>(Controls(i))) w->KeyUp(Key, Shift);
}

void TrptScrollBox::KeyPress(char& Key) {
  TScrollBox::KeyPress(Key);
  for (int i = 0; i < ControlCount(); ++i)
    if (auto* w = dynamic_cast<TWinControl*>(Controls(i))) w->KeyPress(Key);
}
