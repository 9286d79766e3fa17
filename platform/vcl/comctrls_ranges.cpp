// Track bar and up-down control.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/typinfo.h"
#include "platform/vcl/comctrls.h"

// Implements a slider and a pair of up/down buttons, each holding an integer position kept within
// a range, and both answer the messages of the matching Windows common controls. In the track bar,
// mouse points go through PosAt to SetPosition, while painting goes the other way, from values
// through ValueToPixel to the channel, marks and thumb. Its tick list is a cache that TicksChanged
// marks stale and TickValues rebuilds on demand. The up-down has Step for the user's clicks, which
// raises the events, and SetPosition for plain changes, which also writes the number into the
// associated control.
ORV_CLASS_IMPL(TTrackBar, TWinControl)
ORV_CLASS_IMPL(TUpDown, TCustomControl)

// ---- TTrackBar ----
TTrackBar::TTrackBar(TComponent* AOwner) : TWinControl(AOwner) {
  FWidth = 150;
  FHeight = 45;
  FTabStop = true;
  SetColor(clBtnFace);
}

void TTrackBar::Publish(TPublisher<TTrackBar>& P) {
  P.Redeclare("TabStop").Default(true);
  // The range comes before Position because SetPosition limits the value to the range in force at
  // that moment.
  P.Prop("Min", &TTrackBar::Min, &TTrackBar::SetMin);
  P.Prop("Max", &TTrackBar::Max, &TTrackBar::SetMax).Default(10);
  P.Prop("Position", &TTrackBar::Position, &TTrackBar::SetPosition);
  P.Prop("Frequency", &TTrackBar::Frequency, &TTrackBar::SetFrequency).Default(1);
  P.Prop("Orientation", &TTrackBar::Orientation, &TTrackBar::SetOrientation).Default(trHorizontal);
  P.Prop("TickStyle", &TTrackBar::TickStyle, &TTrackBar::SetTickStyle).Default(tsAuto);
  P.Prop("TickMarks", &TTrackBar::TickMarks, &TTrackBar::SetTickMarks).Default(tmBottomRight);
  P.Prop("SelStart", &TTrackBar::SelStart, &TTrackBar::SetSelStart);
  P.Prop("SelEnd", &TTrackBar::SelEnd, &TTrackBar::SetSelEnd);
  P.Prop("PageSize", &TTrackBar::PageSize, &TTrackBar::SetPageSize).Default(2);
  P.Prop("LineSize", &TTrackBar::LineSize, &TTrackBar::SetLineSize).Default(1);
  P.Event("OnChange", &TTrackBar::OnChange).Type("TNotifyEvent");
}

void TTrackBar::SetMin(int Value) {
  FMin = Value;
  // A minimum above the maximum takes the maximum along, which keeps FMin <= FMax as std::clamp
  // requires. From range 0 to 10 at position 3, SetMin(12) makes all three 12.
  if (FMax < FMin) FMax = FMin;
  TicksChanged();
  // Passing the position again moves it into the new range and raises OnChange if it had to move.
  // If it did not, SetPosition returns early, and the repaint comes from TicksChanged.
  SetPosition(FPosition);
}

void TTrackBar::SetMax(int Value) {
  FMax = Value;
  // The mirror of SetMin: a maximum below the minimum pulls the minimum down.
  if (FMin > FMax) FMin = FMax;
  TicksChanged();
  SetPosition(FPosition);
}

void TTrackBar::SetPosition(int Value) {
  Value = std::clamp(Value, FMin, FMax);
  // No repaint and no event for an unchanged value, so dragging within one value's pixels stays
  // quiet.
  if (Value == FPosition) return;
  FPosition = Value;
  Invalidate();
  if (OnChange) OnChange(this);
}

void TTrackBar::SetSelStart(int Value) {
  // Stored without a range check; PaintWindow limits both ends when it draws, so the selection may
  // be set before the range.
  FSelStart = Value;
  Invalidate();
}

void TTrackBar::SetSelEnd(int Value) {
  FSelEnd = Value;
  Invalidate();
}

void TTrackBar::SetFrequency(int Value) {
  // At least 1, because TickValues advances by this amount and would not end with 0.
  FFrequency = std::max(1, Value);
  TicksChanged();
}

void TTrackBar::SetTickStyle(TTickStyle Value) {
  FTickStyle = Value;
  UpdateStyle();
  TicksChanged();
}

void TTrackBar::SetTickMarks(TTickMark Value) {
  FTickMarks = Value;
  // The side of the marks does not alter their values, so a repaint is enough and the tick cache
  // stays valid.
  UpdateStyle();
  Invalidate();
}

void TTrackBar::SetOrientation(TTrackBarOrientation Value) {
  FOrientation = Value;
  // Only the style bits and the drawing change; the control's width and height are left as they
  // are.
  UpdateStyle();
  Invalidate();
}

void TTrackBar::SetTick(int Value) {
  // The two ends are refused because painting and TBM_GETNUMTICS add them on their own.
  if (Value <= FMin || Value >= FMax) return;
  // lower_bound keeps the list sorted and free of duplicates: adding 5 to {3, 7} puts it before
  // the 7, and adding it again changes nothing.
  auto at = std::lower_bound(FManualTicks.begin(), FManualTicks.end(), Value);
  if (at != FManualTicks.end() && *at == Value) return;
  FManualTicks.insert(at, Value);
  TicksChanged();
}

void TTrackBar::ClearTicks() {
  // Drops the ticks set by hand; with tsAuto the regular ones come back when the list is rebuilt.
  FManualTicks.clear();
  TicksChanged();
}

void TTrackBar::TicksChanged() {
  FTicksValid = false;
  Invalidate();
}

// The style bits other code reads from the window (the skinners look at TBS_VERT and the marks).
void TTrackBar::UpdateStyle() {
  // Without a window there is nothing to update, and CreateParams supplies the same bits when one
  // is made.
  if (!HandleAllocated()) return;
  DWORD st = static_cast<DWORD>(GetWindowLongPtr(Handle(), GWL_STYLE));
  // Every bit StyleBits can set must be listed in this mask, or an old orientation or tick setting
  // would stay on in the window.
  st &= ~DWORD(TBS_AUTOTICKS | TBS_VERT | TBS_TOP | TBS_BOTH | TBS_NOTICKS | TBS_ENABLESELRANGE);
  SetWindowLongPtr(Handle(), GWL_STYLE, static_cast<LONG_PTR>(st | StyleBits()));
}

DWORD TTrackBar::StyleBits() const {
  DWORD st = TBS_ENABLESELRANGE;
  if (FOrientation == trVertical) st |= TBS_VERT;
  if (FTickStyle == tsAuto) st |= TBS_AUTOTICKS;
  if (FTickStyle == tsNone) st |= TBS_NOTICKS;
  if (FTickMarks == tmTopLeft) st |= TBS_TOP;
  if (FTickMarks == tmBoth) st |= TBS_BOTH;
  return st;
}

const std::vector<int>& TTrackBar::TickValues() const {
  // The returned reference is to the cache itself, so its contents hold until a tick or range
  // change leads to a rebuild.
  if (FTicksValid) return FTicks;
  FTicks.clear();
  if (FTickStyle != tsNone) {
    // Manual ticks outside the present range are skipped but stay in FManualTicks, so they show
    // again if the range widens.
    for (int v : FManualTicks)
      if (v > FMin && v < FMax) FTicks.push_back(v);
    // With range 0 to 10, frequency 4 and a manual tick at 5, this adds 4 and 8, and the list
    // becomes 4, 5, 8. The counter has 64 bits so that it cannot overflow when FMax is near the
    // largest int.
    if (FTickStyle == tsAuto)
      for (int64_t v = int64_t(FMin) + FFrequency; v < FMax; v += FFrequency) FTicks.push_back(static_cast<int>(v));
    std::sort(FTicks.begin(), FTicks.end());
    // A manual tick may fall on a regular one; it must count once. unique needs the sort before
    // it.
    FTicks.erase(std::unique(FTicks.begin(), FTicks.end()), FTicks.end());
  }
  FTicksValid = true;
  return FTicks;
}

RECT TTrackBar::Channel() {
  RECT r = ClientRect();
  // A 4 pixel groove in the middle, 8 pixels short of each end so that the thumb still fits at Min
  // and Max. A client area of 150 by 45 gives {8, 20, 142, 24}.
  if (FOrientation == trHorizontal) return RECT{8, r.bottom / 2 - 2, r.right - 8, r.bottom / 2 + 2};
  return RECT{r.right / 2 - 2, 8, r.right / 2 + 2, r.bottom - 8};
}

int TTrackBar::ValueToPixel(int Value) {
  RECT c = Channel();
  bool h = FOrientation == trHorizontal;
  // At least 1, so that an empty range (Min equal to Max) does not divide by zero.
  int span = std::max(1, FMax - FMin);
  int len = h ? c.right - c.left : c.bottom - c.top;
  // The product is formed in 64 bits. In a channel from 8 to 142 with range 0 to 10, value 3 gives
  // 134 * 3 / 10 = 40, so pixel 48.
  return (h ? c.left : c.top) + static_cast<int>(static_cast<int64_t>(len) * (Value - FMin) / span);
}

RECT TTrackBar::Thumb() {
  RECT c = Channel();
  int p = ValueToPixel(FPosition);
  // 11 pixels along the channel, centred on the position's pixel, and reaching 8 pixels to one
  // side of the channel and 5 to the other. PaintWindow places the marks just outside these
  // distances.
  return FOrientation == trHorizontal ? RECT{p - 5, c.top - 8, p + 6, c.bottom + 5} : RECT{c.left - 8, p - 5, c.right + 5, p + 6};
}

int TTrackBar::PosAt(int X, int Y) {
  RECT c = Channel();
  int len = FOrientation == trHorizontal ? c.right - c.left : c.bottom - c.top;
  int at = FOrientation == trHorizontal ? X - c.left : Y - c.top;
  // A control too small to have a channel has no pixels to divide by and gives the minimum.
  if (len <= 0) return FMin;
  // The inverse of ValueToPixel, with len / 2 added to round to the nearest value. For 134 pixels
  // and range 0 to 10, offset 40 gives (400 + 67) / 134 = 3. Points beyond the channel count as
  // its ends, so a drag past the control stops at Min or Max.
  return FMin + static_cast<int>((static_cast<int64_t>(std::clamp(at, 0, len)) * (FMax - FMin) + len / 2) / len);
}

void TTrackBar::PaintWindow(HDC DC) {
  RECT c = Channel();
  DrawEdge(DC, &c, EDGE_SUNKEN, BF_RECT);
  // An empty or reversed selection draws nothing; TBM_CLEARSEL relies on this by setting both ends
  // to 0.
  if (FSelStart < FSelEnd) {
    // The selected range fills the inside of the channel between its two values.
    int a = ValueToPixel(std::clamp(FSelStart, FMin, FMax)), b = ValueToPixel(std::clamp(FSelEnd, FMin, FMax));
    RECT sel = FOrientation == trHorizontal ? RECT{a, c.top + 1, b + 1, c.bottom - 1} : RECT{c.left + 1, a, c.right - 1, b + 1};
    FillRect(DC, &sel, GetSysColorBrush(COLOR_HIGHLIGHT));
  }
  if (FTickStyle != tsNone) {
    // Short marks three pixels long, clear of the thumb, on the sides TickMarks asks for; the
    // ends (Min and Max) always have one.
    bool h = FOrientation == trHorizontal;
    // tmBoth makes both flags true. "After" is below or to the right of the channel, "before"
    // above or to the left.
    bool after = FTickMarks != tmTopLeft, before = FTickMarks != tmBottomRight;
    auto mark = [&](int v) {
      int p = ValueToPixel(v);
      if (after) {
        RECT t = h ? RECT{p, c.bottom + 6, p + 1, c.bottom + 9} : RECT{c.right + 6, p, c.right + 9, p + 1};
        FillRect(DC, &t, GetSysColorBrush(COLOR_BTNTEXT));
      }
      if (before) {
        RECT t = h ? RECT{p, c.top - 12, p + 1, c.top - 9} : RECT{c.left - 12, p, c.left - 9, p + 1};
        FillRect(DC, &t, GetSysColorBrush(COLOR_BTNTEXT));
      }
    };
    mark(FMin);
    for (int v : TickValues()) mark(v);
    mark(FMax);
  }
  // The thumb is drawn last, so that it lies over the channel and the selection.
  RECT thumb = Thumb();
  FillRect(DC, &thumb, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(DC, &thumb, EDGE_RAISED, BF_RECT);
}

void TTrackBar::WndProc(TMessage& M) {
  switch (M.Msg) {
    case TBM_GETTHUMBRECT:
      if (M.LParam) *reinterpret_cast<RECT*>(M.LParam) = Thumb();
      return;
    case TBM_GETCHANNELRECT:
      if (M.LParam) {
        RECT c = Channel();
        // A vertical bar reports its channel with x and y swapped, as the Windows control does:
        // {20, 8, 24, 142} is handed over as {8, 20, 142, 24}. Callers have to swap it back.
        if (FOrientation != trHorizontal) c = RECT{c.top, c.left, c.bottom, c.right};
        *reinterpret_cast<RECT*>(M.LParam) = c;
      }
      return;
    case TBM_GETPOS: M.Result = FPosition; return;
    case TBM_GETRANGEMIN: M.Result = FMin; return;
    case TBM_GETRANGEMAX: M.Result = FMax; return;
    case TBM_SETPOS:
      // A position set from outside moves the thumb without OnChange, as the user did nothing.
      FPosition = std::clamp(static_cast<int>(M.LParam), FMin, FMax);
      Invalidate();
      return;
    // Unlike TBM_SETPOS, the range messages go through the setters, so they raise OnChange if the
    // position has to move.
    case TBM_SETRANGEMIN: SetMin(static_cast<int>(M.LParam)); return;
    case TBM_SETRANGEMAX: SetMax(static_cast<int>(M.LParam)); return;
    case TBM_SETTIC: {
      int v = static_cast<int>(M.LParam);
      // The result tells whether the tick lies strictly inside the range and ticks are shown at
      // all; a tick that is already there also counts as success.
      M.Result = FTickStyle != tsNone && v > FMin && v < FMax;
      if (M.Result) SetTick(v);
      return;
    }
    case TBM_CLEARTICS: ClearTicks(); return;
    case TBM_SETSEL:
      // Both ends are packed as signed 16-bit values. Without the cast to short, -5 would arrive
      // as 65531.
      FSelStart = static_cast<short>(LOWORD(M.LParam));
      FSelEnd = static_cast<short>(HIWORD(M.LParam));
      Invalidate();
      return;
    case TBM_SETSELSTART: SetSelStart(static_cast<int>(M.LParam)); return;
    case TBM_SETSELEND: SetSelEnd(static_cast<int>(M.LParam)); return;
    case TBM_GETSELSTART: M.Result = FSelStart; return;
    case TBM_GETSELEND: M.Result = FSelEnd; return;
    case TBM_CLEARSEL:
      FSelStart = FSelEnd = 0;
      Invalidate();
      return;
    case TBM_SETTICFREQ: SetFrequency(static_cast<int>(M.WParam)); return;
    // The cached list leaves out the marks at Min and Max, hence the 2 more.
    case TBM_GETNUMTICS: M.Result = FTickStyle == tsNone ? 0 : static_cast<LRESULT>(TickValues().size()) + 2; return;
    case TBM_GETTIC:
    case TBM_GETTICPOS: {
      const auto& t = TickValues();
      size_t i = static_cast<size_t>(M.WParam);
      // Index 0 is the first tick after Min. A negative index turns into a huge size_t and is
      // answered with -1 like any other index past the end.
      if (i >= t.size()) M.Result = -1;
      else M.Result = M.Msg == TBM_GETTIC ? t[i] : ValueToPixel(t[i]);
      return;
    }
    case TBM_GETPTICS: {
      const auto& t = TickValues();
      // This points into the cache, so the caller may use it only until the ticks are rebuilt.
      M.Result = t.empty() ? 0 : reinterpret_cast<LRESULT>(t.data());
      return;
    }
    case WM_GETDLGCODE: M.Result = DLGC_WANTARROWS; return;
    case WM_LBUTTONDOWN:
      if (CanFocus() && !Focused()) SetFocus();
      FDragging = true;
      // With the mouse captured, the drag goes on when the pointer leaves the control, and the
      // button's release still arrives here to end it.
      SetCapture(Handle());
      SetPosition(PosAt(GET_X_LPARAM(M.LParam), GET_Y_LPARAM(M.LParam)));
      return;
    case WM_MOUSEMOVE:
      if (FDragging) SetPosition(PosAt(GET_X_LPARAM(M.LParam), GET_Y_LPARAM(M.LParam)));
      break;
    case WM_LBUTTONUP:
      if (FDragging) {
        FDragging = false;
        ReleaseCapture();
      }
      break;
    case WM_KEYDOWN:
      if (DoKeyDown(M)) return;
      switch (M.WParam) {
        // Steps may overshoot, as SetPosition limits them: from 9 with a page of 2 and a maximum
        // of 10, the result is 10.
        case VK_LEFT: case VK_UP: SetPosition(FPosition - FLineSize); return;
        case VK_RIGHT: case VK_DOWN: SetPosition(FPosition + FLineSize); return;
        case VK_PRIOR: SetPosition(FPosition - FPageSize); return;
        case VK_NEXT: SetPosition(FPosition + FPageSize); return;
        case VK_HOME: SetPosition(FMin); return;
        case VK_END: SetPosition(FMax); return;
      }
      break;
  }
  TWinControl::WndProc(M);
}

// ---- TUpDown ----
TUpDown::TUpDown(TComponent* AOwner) : TCustomControl(AOwner) {
  FWidth = 17;
  FHeight = 25;
  SetColor(clBtnFace);
}

void TUpDown::SetPosition(int Value) {
  // The range may run backwards, for example from 100 to 0, so the bounds are put in order before
  // the clamp.
  FPosition = std::clamp(Value, std::min(FMin, FMax), std::max(FMin, FMax));
  // The text is written even if the number is the same, which replaces whatever the user had
  // typed. No event is raised here; that is left to Step.
  if (FAssociate) FAssociate->SetText(std::to_string(FPosition));
  Invalidate();
}

void TUpDown::SetAssociate(TWinControl* Value) {
  FAssociate = Value;
  if (!Value) return;
  // Places the buttons against the control's right edge with the same height and keeps their own
  // width. This happens once, at the time of the call.
  SetBounds(Value->Left() + Value->Width(), Value->Top(), Width(), Value->Height());
  Value->SetText(std::to_string(FPosition));
}

void TUpDown::Step(TUDBtnType Button) {
  // An associated edit's number (typed by the user) is where the step starts.
  if (FAssociate) {
    // Text that is not a number, or one too large for an int, makes stoi throw; the step then
    // starts from the last position.
    try {
      FPosition = std::clamp(std::stoi(FAssociate->Text()), std::min(FMin, FMax), std::max(FMin, FMax));
    } catch (...) {
    }
  }
  bool allow = true;
  // Asked after the text has been read, so the handler sees the typed number as the position. A
  // refusal leaves the text untouched.
  if (OnChanging) OnChanging(this, allow);
  if (!allow) return;
  int v = FPosition + (Button == btNext ? FIncrement : -FIncrement);
  // With wrapping, 100 plus 1 in a range of 0 to 100 becomes 0, and 0 minus 1 becomes 100. Without
  // it, SetPosition holds the value at the limit, and the events below are still raised.
  if (FWrap && v > FMax) v = FMin;
  if (FWrap && v < FMin) v = FMax;
  SetPosition(v);
  if (OnClick2) OnClick2(this, Button);
  if (OnChangeEvent) OnChangeEvent(this);
}

void TUpDown::Paint() {
  HDC dc = Canvas()->Handle();
  RECT r = ClientRect();
  // The halves meet at half the height, the same line WndProc uses to tell the buttons apart.
  RECT up{0, 0, r.right, r.bottom / 2}, down{0, r.bottom / 2, r.right, r.bottom};
  DrawFrameControl(dc, &up, DFC_SCROLL, DFCS_SCROLLUP);
  DrawFrameControl(dc, &down, DFC_SCROLL, DFCS_SCROLLDOWN);
}

bool TUpDown::UpDownMessage(TMessage& M) {
  // Takes the low 16 bits as a signed number, so 0xFFF6 is read as -10 and not 65526.
  auto word = [](LPARAM v) { return static_cast<int>(static_cast<int16_t>(LOWORD(static_cast<uint64_t>(v)))); };
  auto pack = [](int lo, int hi) {
    return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(lo), static_cast<WORD>(hi)));
  };
  switch (M.Msg) {
    case UDM_SETRANGE:
      // The high word holds the minimum and the low word the maximum; UDM_GETRANGE packs them the
      // same way. The position is then set again to fit the new range.
      FMin = word(M.LParam >> 16);
      FMax = word(M.LParam);
      SetPosition(FPosition);
      M.Result = 0;
      return true;
    case UDM_GETRANGE: M.Result = pack(FMax, FMin); return true;
    case UDM_SETRANGE32:
      FMin = static_cast<int>(M.WParam);
      FMax = static_cast<int>(M.LParam);
      SetPosition(FPosition);
      M.Result = 0;
      return true;
    case UDM_GETRANGE32:
      if (M.WParam) *reinterpret_cast<int*>(M.WParam) = FMin;
      if (M.LParam) *reinterpret_cast<int*>(M.LParam) = FMax;
      M.Result = 0;
      return true;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      int old = FPosition;
      SetPosition(M.Msg == UDM_SETPOS ? word(M.LParam) : static_cast<int>(M.LParam));
      // The 16-bit form returns the old position in the low word with a zero high word, the 32-bit
      // form returns it whole.
      M.Result = M.Msg == UDM_SETPOS ? pack(old, 0) : static_cast<LRESULT>(old);
      return true;
    }
    case UDM_GETPOS: M.Result = pack(FPosition, 0); return true;
    case UDM_GETPOS32:
      if (M.LParam) *reinterpret_cast<BOOL*>(M.LParam) = FALSE;
      M.Result = FPosition;
      return true;
    case UDM_SETBUDDY: {
      // The previous buddy is read before SetAssociate replaces it. One that has no window yet is
      // reported as 0.
      HWND old = FAssociate && FAssociate->HandleAllocated() ? FAssociate->Handle() : nullptr;
      TWinControl* buddy = M.WParam ? FindControl(reinterpret_cast<HWND>(M.WParam)) : nullptr;
      SetAssociate(buddy);
      M.Result = reinterpret_cast<LRESULT>(old);
      return true;
    }
    case UDM_GETBUDDY:
      M.Result = FAssociate && FAssociate->HandleAllocated() ? reinterpret_cast<LRESULT>(FAssociate->Handle()) : 0;
      return true;
    default: return false;
  }
}

void TUpDown::WndProc(TMessage& M) {
  if (UpDownMessage(M)) return;
  if (M.Msg == WM_LBUTTONDOWN || M.Msg == WM_LBUTTONDBLCLK) {
    // Double clicks step too, so that each press in a quick series counts. The message ends here
    // and does not reach the base class.
    Step(GET_Y_LPARAM(M.LParam) < ClientHeight() / 2 ? btNext : btPrev);
    return;
  }
  TCustomControl::WndProc(M);
}

// Window class "msctls_trackbar32", the name other code (the skinners) looks for.
void TTrackBar::CreateParams(TCreateParams& P) {
  TWinControl::CreateParams(P);
  P.WinClassName = "msctls_trackbar32";
  // The bits go in at creation because UpdateStyle does nothing while there is no window.
  P.Style |= StyleBits();
}

// Window class "msctls_updown32", the name other code (the skinners) looks for.
void TUpDown::CreateParams(TCreateParams& P) {
  TCustomControl::CreateParams(P);
  P.WinClassName = "msctls_updown32";
}

void TUpDown::Publish(TPublisher<TUpDown>& P) {
  P.Prop("Associate", &TUpDown::Associate, &TUpDown::SetAssociate);
  P.Prop("Min", &TUpDown::Min, &TUpDown::SetMin).Default(0);
  P.Prop("Max", &TUpDown::Max, &TUpDown::SetMax).Default(100);
  P.Prop("Increment", &TUpDown::Increment, &TUpDown::SetIncrement).Default(1);
  P.Prop("Position", &TUpDown::Position, &TUpDown::SetPosition).Default(0);
  P.Prop("Wrap", &TUpDown::Wrap, &TUpDown::SetWrap).Default(false);
  P.Event("OnChanging", &TUpDown::OnChanging).Type("TUDChangingEvent");
  // The up-down's click tells which button: it takes the place of the control's OnClick.
  P.Event("OnClick", &TUpDown::OnClick2).Type("TUDClickEvent");
}
