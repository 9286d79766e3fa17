// Control skinners of the form skin engine (swskinctrls.h).
#include "skins/swskinctrls.h"

#include <algorithm>

#include "platform/rtl/typinfo.h"
#include "platform/win/commctrl.h"
#include "platform/vcl/buttons.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/comctrls_comboex.h"
#include "platform/vcl/comctrls_list.h"
#include "platform/vcl/comctrls_misc.h"
#include "platform/vcl/extctrls2.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/grids.h"
#include "platform/vcl/stdctrls.h"
#include "platform/win/gdi_user.h"
#include "platform/win/wingdi.h"
#include "skins/swskinengine.h"
#include "skins/swskinres.h"
#include "skins/swskinutils.h"
#include "skins/swskinwindow.h"

namespace {

// Skin numbers.
enum { bmButton = 15, bmCheckBox = 16, bmRadio = 18 };
// Indices for the engine's SkinColor.
enum { clControl = 21, clControlBorder = 22, clControlFont = 23, clButtonFont = 24 };
// Indices for the engine's SkinFlag: whether the button and check box pictures are drawn with
// their transparent colour left out.
enum { flButtonTrans = 5, flCheckTrans = 6 };
constexpr UINT kSwUpdateUiState = 0x128;
enum { clToolBarStart = 16, clToolBarEnd = 17, clToolBarOn = 18, clToolBarBorder = 19, clToolBarDown = 20 };
constexpr int kSwToolBarPicture = 14;

// The table is a local static so that it is built on first use, which also works when rows are
// registered while other static objects are still being set up.
std::vector<TswSkinControlRow>& Rows() {
  static std::vector<TswSkinControlRow> rows;
  return rows;
}

// Gives one maker per skinner class, so that the table can hold a class and its constructor as
// plain data.
template <class S>
TswSkinControlMaker Maker() {
  return [](TControl* C, TswSkinWindow* W, TswSkinEngine* E) -> std::unique_ptr<TswSkinControl> {
    return std::make_unique<S>(C, W, E);
  };
}

// The control-class table in its order. Our class library has no frames, cool bars, hot-key
// controls or list-control base, so those rows are absent; the page control is no tab control
// here and gets a row of its own after it. The radio button's row follows the check box's and
// the combo box's the edit's: here they derive from TCustomCheckBox and TCustomEdit, and the
// later row wins.
const bool Registered = [] {
  RegisterControlSkinners({
      {TCustomControl::StaticClass(), Maker<TswSkinScrollWinControl>()},
      {TScrollBox::StaticClass(), Maker<TswSkinScrollWinControl>()},
      {TToolBar::StaticClass(), Maker<TswSkinToolBar>()},
      {TStatusBar::StaticClass(), Maker<TswSkinStatusBar>()},
      {TDateTimePicker::StaticClass(), Maker<TswSkinDateTimePicker>()},
      {TTreeView::StaticClass(), Maker<TswSkinScrollWinControl>()},
      {TUpDown::StaticClass(), Maker<TswSkinUpDown>()},
      {TProgressBar::StaticClass(), Maker<TswSkinProgressBar>()},
      {TTrackBar::StaticClass(), Maker<TswSkinTrackBar>()},
      {TCustomTabControl::StaticClass(), Maker<TswSkinTabControl>()},
      {TPageControl::StaticClass(), Maker<TswSkinTabControl>()},
      {TCustomGrid::StaticClass(), Maker<TswSkinGrid>()},
      {TSpeedButton::StaticClass(), Maker<TswSkinSpeedButton>()},
      {TCustomPanel::StaticClass(), Maker<TswSkinPanel>()},
      {TGroupBox::StaticClass(), Maker<TswSkinGroupBox>()},
      {TScrollBar::StaticClass(), Maker<TswSkinScrollBar>()},
      {TCustomListBox::StaticClass(), Maker<TswSkinScrollWinControl>()},
      {TCustomListView::StaticClass(), Maker<TswSkinListView>()},
      {TCustomCheckBox::StaticClass(), Maker<TswSkinCheckBox>()},
      {TRadioButton::StaticClass(), Maker<TswSkinRadioButton>()},
      {TCustomEdit::StaticClass(), Maker<TswSkinScrollWinControl>()},
      {TComboBox::StaticClass(), Maker<TswSkinComboBox>()},
      {TComboBoxEx::StaticClass(), Maker<TswSkinComboBoxEx>()},
      {TButton::StaticClass(), Maker<TswSkinButton>()},
      {TLabel::StaticClass(), Maker<TswSkinLabel>()},
  });
  // The value itself means nothing; the initialiser is there to fill the table before the first
  // lookup.
  return true;
}();

// Where a button's glyph and caption go (the layout of both button skinners). Margin and
// Spacing of -1 are computed and written back.
struct SwButtonLayout {
  POINT Glyph{0, 0};
  RECT Caption{0, 0, 0, 0};
};

// Works along one axis (x for glyph left or right, y for top or bottom) and centres on the other.
// Example: a 100-pixel wide client gives cw 98; with a 16-pixel glyph at the left, text of 40 and
// both distances -1, Margin and Spacing become (98 - 16 - 40) / 3 = 14. The glyph then starts at
// 14 and the text at 44, which leaves 14 on the right.
SwButtonLayout SwLayoutButton(TCanvas* C, const RECT& ClientRect, const std::string& Caption,
                              int GlyphW, int GlyphH, TButtonLayout Layout, int& Margin,
                              int& Spacing, bool KeepSpacing) {
  RECT client = ClientRect;
  InflateRect(&client, -1, -1);
  const int cw = client.right - client.left, ch = client.bottom - client.top;
  int tw = 0, th = 0;
  if (!Caption.empty()) {
    // DT_CALCRECT measures without drawing, so the target canvas is untouched.
    RECT m{0, 0, cw, 0};
    HDC dc = C->Handle();
    HGDIOBJ old = SelectObject(dc, C->Font()->Handle());
    DrawText(dc, Caption.c_str(), -1, &m, DT_CALCRECT | DT_SINGLELINE);
    SelectObject(dc, old);
    tw = m.right - m.left;
    th = m.bottom - m.top;
  }
  const bool horizontal = Layout == blGlyphLeft || Layout == blGlyphRight;
  const int along = horizontal ? cw : ch;
  const int glyph = horizontal ? GlyphW : GlyphH, text = horizontal ? tw : th;
  // Without a caption the gap would push the glyph off centre. Callers that pass KeepSpacing keep
  // the given value.
  if (!KeepSpacing && Caption.empty()) Spacing = 0;
  if (Margin == -1 && Spacing == -1) {
    Margin = Spacing = (along - glyph - text) / 3;
  } else if (Margin == -1) {
    // With Spacing fixed at 4, the same example gives (98 - 16 - 4 - 40 + 1) / 2 = 19 on the left.
    Margin = (along - glyph - Spacing - text + 1) / 2;
  } else if (Spacing == -1) {
    // With Margin fixed, the text is centred in what the glyph leaves: for a margin of 4, (98 - 4
    // - 16 - 40) / 2 = 19.
    Spacing = (along - Margin - glyph - text) / 2;
  }
  int g = 0, t = 0;
  if (Layout == blGlyphLeft || Layout == blGlyphTop) {
    g = Margin;
    t = Margin + glyph + Spacing;
  } else {
    // Glyph right or bottom counts from the far edge: in the first example the glyph starts at 98
    // - 14 - 16 = 68 and the text at 68 - 14 - 40 = 14.
    g = along - Margin - glyph;
    t = g - Spacing - text;
  }
  SwButtonLayout out;
  if (horizontal) {
    // The + 1 rounds an odd remainder up: a 15-pixel glyph in a height of 22 starts at 4.
    out.Glyph = POINT{client.left + g, client.top + (ch - GlyphH + 1) / 2};
    const int ty = client.top + (ch - th + 1) / 2;
    out.Caption = RECT{client.left + t, ty, client.left + t + tw, ty + th};
  } else {
    out.Glyph = POINT{client.left + (cw - GlyphW + 1) / 2, client.top + g};
    const int tx = client.left + (cw - tw + 1) / 2;
    out.Caption = RECT{tx, client.top + t, tx + tw, client.top + t + th};
  }
  return out;
}

// Draws frame 1 (enabled) or 2 (disabled) of a glyph strip at P; a single glyph of a disabled
// button in the image list's disabled look.
void SwDrawGlyph(TCanvas* C, TBitmap* Glyph, int NumGlyphs, bool Enabled, POINT P) {
  if (!Glyph || Glyph->Empty()) return;
  // Guards the division below against a count of zero or less.
  NumGlyphs = std::max(1, NumGlyphs);
  const int w = Glyph->Width() / NumGlyphs, h = Glyph->Height();
  if (w <= 0 || h <= 0) return;
  if (NumGlyphs > 1 || Enabled) {
    TBitmap cell;
    cell.SetPixelFormat(pf24bit);
    CutFrame(Glyph, &cell, NumGlyphs, Enabled ? 1 : std::min(2, NumGlyphs));
    // The bottom-left pixel of the cut frame names the colour to leave out, so the glyph's
    // background must reach that corner.
    const UINT key = static_cast<UINT>(ColorToRGB(static_cast<TColor>(cell.Canvas()->Pixels(0, h - 1))));
    TransparentBlt(C->Handle(), P.x, P.y, w, h, cell.Canvas()->Handle(), 0, 0, w, h, key);
    return;
  }
  // Reached with a single picture on a disabled button: there is no second frame to cut, so an
  // image list of one entry draws it with its enabled argument false.
  TImageList list;
  list.SetWidth(w);
  list.SetHeight(h);
  list.AddMasked(Glyph, static_cast<TColor>(Glyph->Canvas()->Pixels(0, 0)));
  list.Draw(C, P.x, P.y, 0, false);
}

}  // namespace

// Rows go to the end of the table, and the lookup starts there, so a newly added row wins over
// earlier ones for the same class.
void RegisterControlSkinners(const std::vector<TswSkinControlRow>& NewRows) {
  Rows().insert(Rows().end(), NewRows.begin(), NewRows.end());
}

// Walks the table backwards and takes the first row whose class the control is or descends from.
// Rows for base classes must therefore stand before those of their descendants. The result is null
// when no row fits.
std::unique_ptr<TswSkinControl> FindControlSkinner(TControl* Control, TswSkinWindow* Window,
                                                   TswSkinEngine* Engine) {
  (void)Registered;
  const auto& rows = Rows();
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    if (Control->InheritsFrom(it->ControlClass)) return it->Make(Control, Window, Engine);
  return nullptr;
}

// ---- TswSkinControl ----
TswSkinControl::TswSkinControl(TControl* Control, TswSkinWindow* Window, TswSkinEngine* Engine)
    : FControl(dynamic_cast<TWinControl*>(Control)), FAnyControl(Control), FWindow(Window),
      FEngine(Engine) {
  // The saved procedure is what Proc and Release fall back on, so it is taken before the
  // replacement. The lambda holds this, so the hook must be undone before the skinner goes.
  FOldProc = Control->WindowProc;
  Control->WindowProc = [this](TMessage& M) { Proc(M); };
}

// For a window without a control object: no procedure is hooked, Release has nothing to restore,
// and Repaint goes by the window handle.
TswSkinControl::TswSkinControl(TswSkinWindow* Window, TswSkinEngine* Engine)
    : FControl(nullptr), FAnyControl(nullptr), FWindow(Window), FEngine(Engine) {}

// Tests HandleAllocated first, so that asking for the handle does not create the window.
HWND TswSkinControl::GetHandle() const {
  return FControl && FControl->HandleAllocated() ? FControl->Handle() : nullptr;
}

// Proc may still be on the stack when a message destroys the skinner; the shared flag tells it not
// to touch members any more.
TswSkinControl::~TswSkinControl() {
  *FAlive = false;
  Release();
}

void TswSkinControl::Release() {
  // Makes a second call harmless, as when the owner releases first and the destructor follows.
  if (FReleased) return;
  Detach();
  FReleased = true;
  if (!FAnyControl) return;
  FAnyControl->WindowProc = FOldProc;
  if (FParentColorSet) {
    FParentColorSet = false;
    FAnyControl->SetParentColor(FSavedParentColor);
    // Comes after SetParentColor, and just for a control with a colour of its own; one that
    // follows its parent gets the colour from there.
    if (!FSavedParentColor) FAnyControl->SetColor(FSavedColor);
  }
}

// Acts on the change between skinned and unskinned. FParentColorSet marks that the originals are
// stored: without it, a second call under an active skin would save the skinned values over them.
void TswSkinControl::SyncParentColor() {
  if (!FAnyControl || FReleased || !WantsParentColor()) return;
  if (SkinActive() && !FParentColorSet) {
    FSavedParentColor = FAnyControl->ParentColor();
    FSavedColor = FAnyControl->Color();
    FParentColorSet = true;
    FAnyControl->SetParentColor(true);
  } else if (!SkinActive() && FParentColorSet) {
    FParentColorSet = false;
    FAnyControl->SetParentColor(FSavedParentColor);
    if (!FSavedParentColor) FAnyControl->SetColor(FSavedColor);
  }
}

bool TswSkinControl::SkinActive() const {
  return FEngine->IsSkinActive() && FWindow->SkinOn();
}

// For skinners that replace the control's painting. False tells Proc to skip the control's own
// handling.
bool TswSkinControl::PaintWholeControl(TMessage& M) {
  if (M.Msg == WM_ERASEBKGND) {
    // Reports the background as erased, which avoids a flash of plain colour before Paint covers
    // it.
    M.Result = 1;
    return false;
  }
  if (M.Msg == WM_PAINT) {
    PAINTSTRUCT ps;
    // BeginPaint validates the update region. Without it Windows would keep sending WM_PAINT,
    // since Paint draws through a device context of its own.
    BeginPaint(FControl->Handle(), &ps);
    Paint();
    EndPaint(FControl->Handle(), &ps);
    M.Result = 0;
    return false;
  }
  return true;
}

// A window is painted at once, a graphic control through its parent; a skinner without a control
// goes by its handle.
void TswSkinControl::Repaint() {
  if (!FAnyControl) {
    RepaintWnd();
    return;
  }
  if (!SkinActive() || FReleased) return;
  if (FControl) {
    if (FControl->HandleAllocated()) Paint();
  } else {
    // A graphic control is painted by its parent: it is asked to paint again.
    FAnyControl->Invalidate();
  }
}

void TswSkinControl::RepaintWnd() {
  // IsWindow is asked as well because the handle may outlive its window.
  if (SkinActive() && !FReleased && GetHandle() && IsWindow(GetHandle())) Paint();
}

// Replaces the control's window procedure. BeforeMessage decides whether the old procedure sees
// the message; AfterMessage runs in both cases, so a swallowed message still updates the skinner's
// state.
void TswSkinControl::Proc(TMessage& M) {
  const int tag = FEngine->DisabledTag();
  const TWndMethod old = FOldProc;  // stays callable if the skinner goes meanwhile
  // While the engine is being freed, invalidations are dropped and the control is left alone.
  if (FEngine->Releasing() && M.Msg == CM_INVALIDATE) return;
  // A control whose Tag equals the engine's non-zero DisabledTag opts out of skinning and gets its
  // messages unchanged.
  if (FEngine->Releasing() || !SkinActive() || (tag != 0 && FAnyControl->Tag() == tag)) {
    old(M);
    return;
  }
  // A copy on the stack, because the message may destroy the control and this object with it; the
  // flag stays readable afterwards.
  const std::shared_ptr<bool> alive = FAlive;
  if (BeforeMessage(M)) old(M);
  if (*alive && !FReleased && FAnyControl) AfterMessage(M);
}

bool TswSkinControl::BeforeMessage(TMessage&) { return true; }

// The shared state machine. FPressed and FHot change before Repaint, so that the picture shows the
// new state, and the hooks for keys and mouse come last.
void TswSkinControl::AfterMessage(TMessage& M) {
  switch (M.Msg) {
    case WM_PAINT:
    case WM_ERASEBKGND:
      // (A graphic control's paint is its parent's; asking again would never end.)
      if (FControl || !FAnyControl) Repaint();
      break;
    case WM_ENABLE:
    case WM_SETTEXT:
    case SWM_REPAINTCONTROL:
    case CM_ENABLEDCHANGED:
    case CM_TEXTCHANGED:
      Repaint();
      break;
    case WM_KEYDOWN:
      if (M.WParam == VK_SPACE || M.WParam == VK_RETURN) FPressed = true;
      Repaint();
      KeyDown(M.WParam);
      break;
    case WM_KEYUP:
      if (M.WParam == VK_SPACE || M.WParam == VK_RETURN) FPressed = false;
      Repaint();
      KeyUp(M.WParam);
      break;
    case WM_LBUTTONDOWN:
      FPressed = true;
      Repaint();
      MouseDown();
      break;
    case WM_LBUTTONUP:
      FPressed = false;
      Repaint();
      MouseUp();
      break;
    // The answer 1 tells the sender that this window has a skinner.
    case SWM_ISSKINNED:
      M.Result = 1;
      break;
    case CM_MOUSEENTER:
      FHot = true;
      Repaint();
      MouseEnter();
      break;
    case CM_MOUSELEAVE:
      // Leaving also ends the pressed look, as the button may be let go elsewhere.
      FHot = FPressed = false;
      Repaint();
      MouseLeave();
      break;
    default:
      break;
  }
}

// Copies the prepared bitmap to the control and then writes the text straight onto the window,
// centred in R. A failed GetDC leaves the control as it was.
void TswSkinControl::DrawBitmapAndText(TBitmap* Bitmap, const std::string& Text, const RECT& R,
                                       TFont* Font) {
  HWND h = FControl->Handle();
  HDC dc = GetDC(h);
  if (!dc) return;
  BitBlt(dc, 0, 0, Bitmap->Width(), Bitmap->Height(), Bitmap->Canvas()->Handle(), 0, 0, SRCCOPY);
  if (!Text.empty()) {
    HGDIOBJ oldFont = SelectObject(dc, Font->Handle());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, FControl->Enabled() ? ColorToRGB(Font->Color()) : RGB(128, 128, 128));
    RECT m = R;
    // Measures first, because multi-line text has to be centred by hand: text of 40 by 16 in a
    // rectangle of 100 by 30 moves by dx 30 and dy 7.
    DrawText(dc, Text.c_str(), -1, &m, DT_CALCRECT | DT_EXPANDTABS | DT_WORDBREAK);
    const int dx = ((R.right - R.left) - (m.right - m.left)) / 2;
    const int dy = ((R.bottom - R.top) - (m.bottom - m.top)) / 2;
    OffsetRect(&m, R.left - m.left + dx, R.top - m.top + dy);
    // The one-pixel shift makes the caption sink with the pressed button.
    if (FPressed) OffsetRect(&m, 1, 1);
    DrawText(dc, Text.c_str(), -1, &m, DT_CENTER);
    SelectObject(dc, oldFont);
  }
  ReleaseDC(h, dc);
}

void TswSkinControl::DrawBitmapAt(TBitmap* Bitmap, int X, int Y) {
  HWND h = FControl->Handle();
  HDC dc = GetDC(h);
  if (!dc) return;
  BitBlt(dc, X, Y, Bitmap->Width(), Bitmap->Height(), Bitmap->Canvas()->Handle(), 0, 0, SRCCOPY);
  ReleaseDC(h, dc);
}

// ---- border ----
void TswSkinBorderWinControl::Paint() {
  if (!FControl->HandleAllocated()) return;
  if (PPropInfo p = GetPropInfo(FControl, "BorderStyle")) {
    try {
      // The property is found by name, so its type is checked before its value is read as a border
      // style; one of another type ends the painting here.
      const std::string type = p->PropType ? p->PropType->Name : "";
      if (type != "TBorderStyle" && type != "TFormBorderStyle") return;
      // Ordinal 0 is bsNone: a control without a border gets none from the skin.
      if (GetOrdProp(FControl, p) == 0) return;
    } catch (...) {
    }
  }
  // Controls whose edges are all switched off keep them off.
  for (const char* edges : {"BevelEdges", "EdgeBorders"}) {
    if (PPropInfo p = GetPropInfo(FControl, edges)) {
      try {
        // These properties are sets, and 0 is the empty set. A property that cannot be read counts
        // as absent, so the border is drawn.
        if (GetOrdProp(FControl, p) == 0) return;
      } catch (...) {
      }
    }
  }
  DrawWindowBorder(FControl->Handle(), FEngine->SkinColor(clControlBorder), FControl->Color(), true);
}

// The system's standard text colours count as "not chosen", which lets the skin replace them;
// another colour was set for this control and is kept.
bool SwIsOwnFontColor(TColor Color) {
  return Color != clWindowText && Color != clBtnText && Color != clDefault && Color != clNone;
}

// ---- button ----
void TswSkinButton::Init() {
  FMousePressed = FKeyPressed = false;
  // Taken before Paint puts the skin's colour into the font. Later tests must use this copy, as
  // the font itself no longer tells what the program chose.
  FSavedFontColor = FControl->Font()->Color();
}

void TswSkinButton::Update() {
  if (!FControl) return;
  // This just puts the old colour back; the skin's colour is set in Paint.
  if (!SkinActive() || FEngine->NoChangeButtonsFontColor())
    FControl->Font()->SetColor(FSavedFontColor);
  if (FControl->HandleAllocated()) InvalidateRect(FControl->Handle(), nullptr, TRUE);
}

// Keeps press, release and painting away from the native button, which would draw its own look and
// click by itself. AfterMessage still sees these messages and does the clicking.
bool TswSkinButton::BeforeMessage(TMessage& M) {
  switch (M.Msg) {
    case WM_KEYDOWN:
      // The native button would start its own press on these keys. Space is answered in KeyUp,
      // Return by the character that follows.
      return !(M.WParam == VK_RETURN || M.WParam == VK_SPACE);
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // Set here because the base's AfterMessage has no case for a double click.
      FPressed = true;
      Repaint();
      if (M.Msg == WM_LBUTTONDOWN) {
        // The base's handling of the down follows; capture keeps the up with this button.
        return false;
      }
      return false;
    case WM_LBUTTONUP:
      // The control's own handling would click as well: the skinner clicks on its own.
      if (GetCapture() == FControl->Handle()) ReleaseCapture();
      return false;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(FControl->Handle(), &ps);
      Paint();
      EndPaint(FControl->Handle(), &ps);
      M.Result = 0;
      return false;
    }
    case WM_ERASEBKGND:
      M.Result = 1;
      return false;
    default:
      return true;
  }
}

void TswSkinButton::AfterMessage(TMessage& M) {
  TswSkinControl::AfterMessage(M);
  if (!FControl) return;
  switch (M.Msg) {
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      Repaint();
      break;
    case WM_CHAR:
      // With WM_KEYDOWN swallowed, Return still arrives as character 13 and clicks here.
      if (M.WParam == 0 || M.WParam == 13) {
        FPressed = false;
        Repaint();
        FControl->Click();
      }
      break;
    case WM_LBUTTONDBLCLK:
      FControl->Click();
      // The second click has just been made; cleared so that the release that follows does not
      // click once more.
      FMousePressed = false;
      break;
    case kSwUpdateUiState:
      // The keyboard cues (focus rectangle) may have changed.
      Repaint();
      break;
    default:
      break;
  }
}

void TswSkinButton::MouseDown() {
  TCustomForm* form = FControl->GetParentForm();
  // A press counts when the form reports its caption as active or is the active form; otherwise
  // nothing is armed and the release will not click.
  if (form && (SendMessage(form->Handle(), SWM_CAPTIONSTATE, 0, 0) == 1 || form->Active())) {
    if (FControl->CanFocus() && FControl->Enabled() && FControl->Visible()) {
      try {
        // Focus can be refused by an exception; the press goes on without it.
        FControl->SetFocus();
      } catch (...) {
      }
    }
    FMousePressed = true;
    // Capture brings the release here even when the mouse has left the button, so MouseUp can tell
    // the two cases apart.
    SetCapture(FControl->Handle());
  }
}

void TswSkinButton::MouseUp() {
  if (GetCapture() == FControl->Handle()) ReleaseCapture();
  if (FMousePressed) {
    // Cleared before Click, whose handler may run a message loop of its own.
    FMousePressed = false;
    // Only a release over the button clicks it.
    POINT p;
    GetCursorPos(&p);
    RECT r;
    GetWindowRect(FControl->Handle(), &r);
    if (PtInRect(&r, p)) FControl->Click();
  }
}

void TswSkinButton::KeyDown(WPARAM) { FKeyPressed = true; }

void TswSkinButton::KeyUp(WPARAM Key) {
  // FKeyPressed ties the release to a key press this button saw, so a space pressed in another
  // control and let go here does not click. The released look is painted before Click, which may
  // take long.
  if (Key == VK_SPACE && FKeyPressed && FControl->Focused() && FControl->Enabled() && SkinActive()) {
    FPressed = false;
    Repaint();
    FControl->Click();
  }
  FKeyPressed = false;
}

// Builds background, frame, focus rectangle and glyph in a bitmap and copies it in one go to avoid
// flicker; the caption is written on the window afterwards.
void TswSkinButton::Paint() {
  const RECT cr = FControl->ClientRect();
  const int w = cr.right, h = cr.bottom;
  if (w <= 0 || h <= 0) return;
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(w, h);
  TWinControl* parent = FControl->Parent();
  // The parent's colour shows through where the frame picture is transparent.
  FillRectColor(b.Canvas(), cr, parent ? parent->Color() : FEngine->FormColor());
  TBitmap frame;
  // Pressed wins over hot: cell 3, then 2, and 1 for the resting state.
  const int k = FPressed ? 3 : FHot ? 2 : 1;
  if (FEngine->SkinBitmapCell(bmButton, k, 3, &frame))
    DrawBitmapNinePart(&frame, b.Canvas(), cr, FEngine->Metrics().TransColor,
                       FEngine->SkinFlag(flButtonTrans));
  if (FControl->Focused()) {
    RECT f{5, 5, w - 5, h - 5};
    if (FPressed) OffsetRect(&f, 1, 1);
    b.Canvas()->Brush()->SetStyle(bsSolid);
    b.Canvas()->DrawFocusRect(f);
  }
  if (!FEngine->NoChangeButtonsFontColor() && !SwIsOwnFontColor(FSavedFontColor))
    FControl->Font()->SetColor(FEngine->SkinColor(clButtonFont));
  RECT captionRect = cr;
  auto* bb = dynamic_cast<TBitBtn*>(FControl);
  if (bb && bb->Glyph() && !bb->Glyph()->Empty()) {
    // Local copies, because SwLayoutButton overwrites values of -1; the button's own properties
    // keep them and are worked out afresh at the next paint.
    int margin = bb->Margin(), spacing = bb->Spacing();
    const int n = std::max(1, bb->NumGlyphs());
    // The layout measures the caption with the canvas font, so it has to be the control's.
    b.Canvas()->Font()->Assign(FControl->Font());
    const SwButtonLayout l = SwLayoutButton(b.Canvas(), cr, FControl->Caption(), bb->Glyph()->Width() / n,
                                            bb->Glyph()->Height(), bb->Layout(), margin, spacing, false);
    POINT gp = l.Glyph;
    if (FPressed) {
      ++gp.x;
      ++gp.y;
    }
    SwDrawGlyph(b.Canvas(), bb->Glyph(), n, FControl->Enabled(), gp);
    // With a glyph the caption is centred in its own measured place instead of the whole client
    // area.
    captionRect = l.Caption;
  }
  DrawBitmapAndText(&b, FControl->Caption(), captionRect, FControl->Font());
}

// ---- check box and radio button ----
void TswSkinCheckBox::Init() { FSavedFontColor = FControl->Font()->Color(); }

// Sets the font colour either way, so that switching the skin off brings back the saved colour.
void TswSkinCheckBox::Update() {
  if (!FControl) return;
  if (SkinActive() && !FEngine->NoChangeButtonsFontColor() && !SwIsOwnFontColor(FSavedFontColor))
    FControl->Font()->SetColor(FEngine->SkinColor(clControlFont));
  else
    FControl->Font()->SetColor(FSavedFontColor);
}

void TswSkinCheckBox::AfterMessage(TMessage& M) {
  TswSkinControl::AfterMessage(M);
  // The mark can change through these messages without a paint message that would bring the
  // picture up to date.
  if (M.Msg == BM_SETCHECK || M.Msg == WM_LBUTTONDBLCLK) Repaint();
}

// The strip holds checked, grayed and unchecked, then the same three disabled: a disabled grayed
// box is 2 + 3 = 5.
int TswSkinCheckBox::Frame() const {
  auto* c = static_cast<TCustomCheckBox*>(FControl);
  const int base = c->State() == cbChecked ? 1 : c->State() == cbGrayed ? 2 : 3;
  return c->Enabled() ? base : base + 3;
}

bool TswSkinCheckBox::Transparent() const { return FEngine->SkinFlag(flCheckTrans); }

// Replaces just the mark at the left edge; the caption is not drawn here.
void TswSkinCheckBox::Paint() {
  TBitmap image;
  image.SetPixelFormat(pf24bit);
  image.SetTransparentMode(tmFixed);
  image.SetTransparentColor(FEngine->Metrics().TransColor);
  // Without a picture in the skin, what the control drew itself stays visible.
  if (!FEngine->SkinBitmapCell(StripNumber(), Frame(), StripFrames(), &image)) return;
  image.SetTransparent(Transparent());
  const int iw = image.Width(), ih = image.Height();
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  // At least 13 by 13, so that a smaller picture still has its surroundings filled with the
  // control's colour.
  b.SetSize(std::max(iw, 13), std::max(ih, 13));
  FillRectColor(b.Canvas(), RECT{0, 0, b.Width(), b.Height()}, FControl->Color());
  if (Transparent())
    TransparentBlt(b.Canvas()->Handle(), 0, 0, iw, ih, image.Canvas()->Handle(), 0, 0, iw, ih,
                   static_cast<UINT>(FEngine->Metrics().TransColor));
  else
    BitBlt(b.Canvas()->Handle(), 0, 0, iw, ih, image.Canvas()->Handle(), 0, 0, SRCCOPY);
  const RECT cr = FControl->ClientRect();
  // Centred by height: a 13-pixel picture in a client height of 17 is placed at y 2.
  DrawBitmapAt(&b, 0, (cr.bottom - ih) / 2);
}

// A double click runs the event handler and nothing more; the native handling is skipped.
bool TswSkinRadioButton::BeforeMessage(TMessage& M) {
  if (M.Msg == WM_LBUTTONDBLCLK) {
    if (FControl->OnDblClick) FControl->OnDblClick(FControl);
    return false;
  }
  if (M.Msg == WM_ERASEBKGND) {
    M.Result = 1;
    return false;
  }
  return true;
}

// A radio button has no grayed state, so the strip has four frames and disabled adds 2: disabled
// and unchecked is 4.
int TswSkinRadioButton::Frame() const {
  auto* c = static_cast<TCustomCheckBox*>(FControl);
  const int base = c->Checked() ? 1 : 2;
  return c->Enabled() ? base : base + 2;
}

// ---- group box and grid ----
void TswSkinGroupBox::Paint() {
  HWND h = FControl->Handle();
  HDC dc = GetDC(h);
  if (!dc) return;
  TCanvas c;
  // The canvas borrows this device context. It is taken away again before ReleaseDC, so that the
  // canvas does not hold a released one.
  c.SetHandle(dc);
  c.Font()->Assign(FControl->Font());
  if (!SwIsOwnFontColor(FControl->Font()->Color())) c.Font()->SetColor(FEngine->SkinColor(clControlFont));
  const RECT cr = FControl->ClientRect();
  const int th = c.TextHeight("0");
  // The upper line runs through the middle of the caption's row: for a text height of 13 it lies
  // at y 5.
  FrameRectColor(&c, RECT{0, th / 2 - 1, cr.right - 1, cr.bottom - 1}, FEngine->SkinColor(clControlBorder));
  std::string caption = FControl->Caption();
  if (!caption.empty()) {
    RECT r{8, 0, cr.right, th};
    // TextRect takes its string by reference, so the measuring call gets a copy and the caption
    // stays intact for the drawing call.
    std::string measured = caption;
    c.TextRect(r, measured, TTextFormat{tfSingleLine, tfCalcRect});
    // The solid background in the control's colour breaks the frame line behind the caption.
    c.Brush()->SetStyle(bsSolid);
    c.Brush()->SetColor(FControl->Color());
    c.TextRect(r, caption, TTextFormat{tfSingleLine});
  }
  c.SetHandle(nullptr);
  ReleaseDC(h, dc);
}

// Repaints the corner with the size grip and leaves the panels alone.
void TswSkinStatusBar::Paint() {
  auto* bar = static_cast<TStatusBar*>(FControl);
  if (!bar->SizeGrip()) return;
  HWND h = bar->Handle();
  HDC dc = GetDC(h);
  if (!dc) return;
  TCanvas c;
  c.SetHandle(dc);
  const RECT cr = bar->ClientRect();
  const int W = cr.right, H = cr.bottom;
  // For a bar of 200 by 20 this is the rectangle 184, 5, 199, 19.
  const RECT g{W - 16, H - 15, W - 1, H - 1};
  FillRectColor(&c, g, bar->Color());
  c.Pen()->SetColor(clInactiveCaption);
  c.Pen()->SetWidth(1);
  c.MoveTo(g.left + 1, g.bottom);
  c.LineTo(g.right, g.top);
  // Together with the line above, these give four parallel diagonals that shorten towards the
  // corner: in the example they start at x 185, 189, 193 and 197.
  for (int i = 0; i < 3; ++i) {
    c.MoveTo(g.left + 4 * i + 5, g.bottom);
    c.LineTo(g.right, g.top + 4 * i + 4);
  }
  if (H - 15 > 3) FillRectColor(&c, RECT{W - 16, 3, W - 1, H - 15}, bar->Color());
  FillRectColor(&c, RECT{W - 20, 3, W - 16, H - 1}, bar->Color());
  c.SetHandle(nullptr);
  ReleaseDC(h, dc);
}

void TswSkinGrid::Init() {
  TswSkinScrollWinControl::Init();
  FSavedFixedColor = static_cast<TCustomGrid*>(FControl)->FixedColor();
}

void TswSkinGrid::Update() {
  TswSkinScrollWinControl::Update();
  auto* g = static_cast<TCustomGrid*>(FControl);
  if (!g) return;
  if (SkinActive()) {
    // Saved on the change to skinned; a later Update under another skin would otherwise store the
    // previous skin's colour as the original.
    if (!FFixed) FSavedFixedColor = g->FixedColor();
    FFixed = true;
    g->SetFixedColor(FEngine->FormColor());
  } else if (FFixed) {
    FFixed = false;
    g->SetFixedColor(FSavedFixedColor);
  }
}

// ---- combo box ----
void TswSkinComboBox::AfterMessage(TMessage& M) {
  TswSkinControl::AfterMessage(M);
  // After these messages the native combo box has redrawn its edge or text over the skin's.
  if (M.Msg == WM_NCPAINT || M.Msg == WM_SETFOCUS || M.Msg == WM_KILLFOCUS)
    Repaint();
}

void TswSkinComboBox::Paint() { PaintCombo(static_cast<TComboBox*>(FControl)); }

// Paints over the native edge and button and leaves the text to the control. A simple combo box
// has no drop-down button and is skipped.
void TswSkinComboBox::PaintCombo(TComboBox* combo) {
  if (!combo || !combo->HandleAllocated() || combo->Style() == csSimple) return;
  COMBOBOXINFO info;
  info.cbSize = 52;
  if (!GetComboBoxInfo(combo->Handle(), &info)) return;
  HWND h = combo->Handle();
  HDC dc = GetWindowDC(h);
  if (!dc) return;
  TCanvas c;
  c.SetHandle(dc);
  RECT wr;
  GetWindowRect(h, &wr);
  const RECT all{0, 0, wr.right - wr.left, wr.bottom - wr.top};
  FrameRectColor(&c, all, FEngine->SkinColor(clControlBorder));
  RECT inner = all;
  InflateRect(&inner, -1, -1);
  // A second ring in the control's own colour covers what is left of the native edge inside the
  // border line.
  FrameRectColor(&c, inner, combo->Color());
  // The button rectangle is in client coordinates; the canvas is the window's.
  POINT origin{0, 0};
  ClientToScreen(h, &origin);
  RECT b = info.rcButton;
  // The shift is the client area's distance from the window's corner: with a two-pixel edge the
  // button moves by 2 in both directions.
  OffsetRect(&b, origin.x - wr.left, origin.y - wr.top);
  if (b.right > b.left && b.bottom > b.top) {
    FillRectColor(&c, b, FEngine->SkinColor(clControl));
    c.Pen()->SetColor(FEngine->SkinColor(clControlBorder));
    c.MoveTo(b.left, b.top - 1);
    c.LineTo(b.left, b.bottom + 1);
    DrawArrowDown(&c, b.left + (b.right - b.left) / 2 - 3, b.top + (b.bottom - b.top) / 2 - 1,
                  combo->Enabled());
  }
  c.SetHandle(nullptr);
  ReleaseDC(h, dc);
  // The dropped list is a window of its own, so it needs its own device context, and has a frame
  // to paint while it is open.
  if (combo->DroppedDown() && info.hwndList) {
    RECT lr;
    GetWindowRect(info.hwndList, &lr);
    HDC ldc = GetWindowDC(info.hwndList);
    if (ldc) {
      TCanvas lc;
      lc.SetHandle(ldc);
      FrameRectColor(&lc, RECT{0, 0, lr.right - lr.left, lr.bottom - lr.top},
                     FEngine->SkinColor(clControlBorder));
      lc.SetHandle(nullptr);
      ReleaseDC(info.hwndList, ldc);
    }
  }
}

// ---- track bar ----
void TswSkinTrackBar::Update() {
  // Dropped first, so that without an active skin or a channel picture FChannel stays null and
  // Paint does nothing.
  FChannel.reset();
  if (!SkinActive() || !FControl) return;
  TBitmap* channel = FEngine->SkinBitmap(23);
  if (!channel || channel->Empty()) return;
  FChannel = std::make_unique<TBitmap>();
  // A copy, because the engine's picture is shared and the rotation below changes the bitmap in
  // place.
  FChannel->Assign(channel);
  FChannel->SetPixelFormat(pf24bit);
  if (static_cast<TTrackBar*>(FControl)->Orientation() == trVertical) RotateBitmapCCW(FChannel.get());
  if (FControl->HandleAllocated()) InvalidateRect(FControl->Handle(), nullptr, TRUE);
}

bool TswSkinTrackBar::BeforeMessage(TMessage& M) {
  switch (M.Msg) {
    case WM_ERASEBKGND:
      M.Result = 1;
      return false;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(FControl->Handle(), &ps);
      Paint();
      EndPaint(FControl->Handle(), &ps);
      M.Result = 0;
      return false;
    }
    case WM_KILLFOCUS:
    case CM_ENTER:
      TswSkinControl::BeforeMessage(M);
      Repaint();
      return true;
    default:
      return true;
  }
}

// Draws background, channel, selection, thumb, ticks and focus into a bitmap in that order, then
// copies it over. The control itself is asked for the geometry, so the picture matches where the
// mouse works.
void TswSkinTrackBar::Paint() {
  if (!FChannel) return;
  auto* t = static_cast<TTrackBar*>(FControl);
  HWND h = t->Handle();
  const RECT cr = t->ClientRect();
  const int W = cr.right, H = cr.bottom;
  if (W <= 0 || H <= 0) return;
  const bool vertical = t->Orientation() == trVertical;
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(W, H);
  TCanvas* c = b.Canvas();
  FillRectColor(c, cr, FEngine->FormColor());
  RECT ch{};
  SendMessage(h, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&ch));
  // The channel of a vertical bar is reported as if it lay flat, so the axes are swapped: 8, 10,
  // 92, 14 becomes 10, 8, 14, 92.
  if (vertical) ch = RECT{ch.top, ch.left, ch.bottom, ch.right};
  const int bw = FChannel->Width(), bh = FChannel->Height();
  if (vertical) {
    ch.left = ch.left + ((ch.right - ch.left) - bw) / 2 + 2;
    ch.right = ch.left + bw;
    DrawCappedV(FChannel.get(), c, ch, 0);
  } else {
    // Keeps the native channel's length but takes the picture's thickness, centred on the native
    // middle line.
    ch.top = ch.top + ((ch.bottom - ch.top) - bh) / 2;
    ch.bottom = ch.top + bh;
    DrawThreeFramesH(FChannel.get(), c, ch, FEngine->Metrics().TransColor, true);
  }
  auto ticPos = [&](int Value) -> int {
    // The position of a value along the channel.
    const int len = vertical ? ch.bottom - ch.top : ch.right - ch.left;
    const int from = vertical ? ch.top : ch.left;
    const int range = t->Max() - t->Min();
    // With a range of 0 to 10 and a channel from 20 to 220, the value 3 lies at 20 + 3 * 200 / 10
    // = 80. The product is 64-bit because a large range would overflow an int; an empty range
    // gives the start of the channel.
    return range > 0 ? from + static_cast<int>(static_cast<int64_t>(Value - t->Min()) * len / range) : from;
  };
  // Selection: two lines through the middle of the channel in the inverse of the colour there.
  if (t->SelStart() < t->SelEnd()) {
    // A selection that reaches an end of the range stops 4 pixels inside the channel.
    const int start = t->SelStart() < 1 ? (vertical ? ch.top : ch.left) + 4 : ticPos(t->SelStart());
    const int end = t->SelEnd() < t->Max() ? ticPos(t->SelEnd()) : (vertical ? ch.bottom : ch.right) - 4;
    if (vertical) {
      const int x = ch.left + (ch.right - ch.left) / 2;
      // Reads the colour from the bitmap, so the channel must be drawn before this.
      c->Pen()->SetColor(InvertColor(static_cast<TColor>(c->Pixels(x, H / 2))));
      for (int dx : {0, 1}) {
        c->MoveTo(x + dx, start);
        // LineTo leaves out its end point, hence the + 1.
        c->LineTo(x + dx, end + 1);
      }
    } else {
      const int y = ch.top + (ch.bottom - ch.top) / 2;
      c->Pen()->SetColor(InvertColor(static_cast<TColor>(c->Pixels(W / 2, y))));
      for (int dy : {0, 1}) {
        c->MoveTo(start, y + dy);
        c->LineTo(end + 1, y + dy);
      }
    }
  }
  // Thumb: the slider picture, its own bottom-left colour transparent.
  RECT th{};
  SendMessage(h, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&th));
  if (TBitmap* slider = FEngine->SkinBitmap(vertical ? 25 : 24)) {
    const int tw = th.right - th.left, thh = th.bottom - th.top;
    if (tw > 0 && thh > 0) {
      TBitmap tmp;
      tmp.SetPixelFormat(pf24bit);
      tmp.SetSize(tw, thh);
      StretchBlt(tmp.Canvas()->Handle(), 0, 0, tw, thh, slider->Canvas()->Handle(), 0, 0,
                 slider->Width(), slider->Height(), SRCCOPY);
      // Read after stretching, so that the key is a colour that really occurs in the scaled
      // picture.
      const UINT key = static_cast<UINT>(tmp.Canvas()->Pixels(0, thh - 1));
      TransparentBlt(c->Handle(), th.left, th.top, tw, thh, tmp.Canvas()->Handle(), 0, 0, tw, thh, key);
    }
  }
  // Surrounds channel and thumb: 4 pixels beyond the channel lengthwise and 2 beyond the thumb
  // across. Ticks and focus rectangle both follow it.
  const RECT f = vertical ? RECT{th.left - 2, ch.top - 4, th.right + 2, ch.bottom + 4}
                          : RECT{ch.left - 4, th.top - 2, ch.right + 4, th.bottom + 2};
  if (t->TickStyle() != tsNone) {
    const int n = static_cast<int>(SendMessage(h, TBM_GETNUMTICS, 0, 0));
    // "First" is the top or left side, "second" the bottom or right one; tmBoth passes both tests.
    const bool first = t->TickMarks() != tmBottomRight, second = t->TickMarks() != tmTopLeft;
    auto tick = [&](int p) {
      if (vertical) {
        if (first) { c->MoveTo(f.left, p); c->LineTo(f.left - 3, p); }
        if (second) { c->MoveTo(f.right + 3, p); c->LineTo(f.right, p); }
      } else {
        if (first) { c->MoveTo(p, f.top - 3); c->LineTo(p, f.top); }
        if (second) { c->MoveTo(p, f.bottom); c->LineTo(p, f.bottom + 3); }
      }
    };
    // TBM_GETNUMTICS counts the two end ticks, TBM_GETTICPOS does not index them: of 11 ticks, 0
    // to 8 are asked for here.
    for (int i = 0; i < n - 2; ++i) {
      const int p = static_cast<int>(SendMessage(h, TBM_GETTICPOS, static_cast<WPARAM>(i), 0));
      if (p >= 0) tick(p);
    }
    if (n > 0) {
      // The end ticks stand 8 pixels inside the frame, which is 4 inside the channel, the same
      // inset as the selection's.
      tick(vertical ? f.top + 8 : f.left + 8);
      tick(vertical ? f.bottom - 8 : f.right - 8);
    }
  }
  if (t->Focused()) {
    c->Brush()->SetStyle(bsSolid);
    c->DrawFocusRect(f);
  }
  HDC dc = GetDC(h);
  if (!dc) return;
  BitBlt(dc, 0, 0, W, H, c->Handle(), 0, 0, SRCCOPY);
  ReleaseDC(h, dc);
}

// ---- progress bar ----
bool TswSkinProgressBar::BeforeMessage(TMessage& M) { return PaintWholeControl(M); }

void TswSkinProgressBar::AfterMessage(TMessage& M) {
  TswSkinControl::AfterMessage(M);
  // A new position need not bring a paint message at once, so the bar is drawn here.
  if (M.Msg == PBM_SETPOS) Repaint();
}

void TswSkinProgressBar::Paint() {
  auto* p = static_cast<TProgressBar*>(FControl);
  RECT wr;
  GetWindowRect(p->Handle(), &wr);
  const int W = wr.right - wr.left, H = wr.bottom - wr.top;
  if (W <= 0 || H <= 0) return;
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(W, H);
  FillRectColor(b.Canvas(), RECT{0, 0, W, H}, FEngine->FormColor());
  TswSkinProgressBarRes& res = FEngine->ProgressRes();
  const int w1 = res.FirstWidth, w4 = res.LastWidth;
  // The length between the two end caps, over which the position is spread. A bar 200 wide with
  // caps of 5 has 190; position 50 of 0 to 100 fills 95, and the filled part ends at x 100.
  const int len = W - w1 - w4;
  const int f = p->Min() < p->Max() && len > 0
                    ? static_cast<int>(static_cast<int64_t>(p->Position() - p->Min()) * len /
                                       (p->Max() - p->Min()))
                    : 0;
  // The clamp keeps the end between the caps, also for a position outside the range or a bar too
  // narrow for both caps.
  const int e = w1 + std::clamp(f, 0, std::max(len, 0));
  DrawCappedV(res.HorzPart(1), b.Canvas(), RECT{0, 0, w1, H}, 2);
  // Part 2 is the filled stretch up to e, part 3 the empty one after it; parts 1 and 4 are the
  // caps.
  DrawCappedV(res.HorzPart(2), b.Canvas(), RECT{w1, 0, e, H}, 2);
  DrawCappedV(res.HorzPart(3), b.Canvas(), RECT{e, 0, W - w4, H}, 2);
  DrawCappedV(res.HorzPart(4), b.Canvas(), RECT{W - w4, 0, W, H}, 2);
  // The size came from the window rectangle, so the device context has to cover the whole window
  // and not just the client area.
  HDC dc = GetWindowDC(p->Handle());
  if (!dc) return;
  BitBlt(dc, 0, 0, W, H, b.Canvas()->Handle(), 0, 0, SRCCOPY);
  ReleaseDC(p->Handle(), dc);
}

// ---- tool bar ----
void TswSkinToolBar::Init() {
  auto* t = static_cast<TToolBar*>(FControl);
  FSavedFlat = t->Flat();
  FSavedColor = t->Color();
}

void TswSkinToolBar::Update() {
  auto* t = static_cast<TToolBar*>(FControl);
  if (!t) return;
  if (SkinActive()) {
    // Read again on the change to skinned, so that values the program set after Init are the ones
    // restored.
    if (!FApplied) {
      FSavedFlat = t->Flat();
      FSavedColor = t->Color();
    }
    FApplied = true;
    t->SetFlat(true);
    t->SetColor(FEngine->SkinColor(clToolBarStart));
    // In the form designer the bar gets the colours but no drawing handlers.
    if (!t->ComponentState().Contains(csDesigning)) SetEvents(t, true);
    t->Invalidate();
  } else if (FApplied) {
    FApplied = false;
    t->SetFlat(FSavedFlat);
    t->SetColor(FSavedColor);
    SetEvents(t, false);
    t->Invalidate();
  }
}

void TswSkinToolBar::SetEvents(TToolBar* Bar, bool On) {
  if (!On) {
    Bar->OnCustomDraw = nullptr;
    Bar->OnCustomDrawButton = nullptr;
    return;
  }
  // The handlers hold this, which is why Detach has to clear them before the skinner goes.
  Bar->OnCustomDraw = [this](TToolBar* S, const RECT& R, bool& D) { DrawBackground(S, R, D); };
  Bar->OnCustomDrawButton = [this](TToolBar* S, TToolButton* B, TCustomDrawState St, bool& D) {
    DrawButton(S, B, St, D);
  };
}

void TswSkinToolBar::Detach() {
  // The events point at this skinner: they go with it.
  if (auto* t = dynamic_cast<TToolBar*>(FAnyControl)) SetEvents(t, false);
}

// The picture goes before the gradient. With two equal colours nothing is drawn, as Update has
// already given the bar that colour.
void TswSkinToolBar::DrawBackground(TToolBar* Sender, const RECT& ARect, bool&) {
  TBitmap* picture = FEngine->SkinBitmap(kSwToolBarPicture);
  const TColor start = FEngine->SkinColor(clToolBarStart), end = FEngine->SkinColor(clToolBarEnd);
  if (picture && !picture->Empty())
    StretchBitmap(picture, Sender->Canvas(), ARect);
  else if (start != end)
    GradientVertical(Sender->Canvas(), ARect, start, end);
}

// Hot and selected gives the pressed colour; hot alone, or selected or checked without the mouse,
// gives the "on" colour; a button in none of these states is left to the tool bar.
void TswSkinToolBar::DrawButton(TToolBar* Sender, TToolButton* Button, TCustomDrawState State,
                                bool& DefaultDraw) {
  const bool hot = State.Contains(cdsHot);
  bool pressedLook = false;
  if (hot)
    pressedLook = State.Contains(cdsSelected);
  else if (!State.Contains(cdsSelected) && !State.Contains(cdsChecked))
    return;  // the tool bar draws the button itself
  // Set after the early return, so that the tool bar skips its own drawing just for buttons
  // painted here.
  DefaultDraw = false;
  TCanvas* c = Sender->Canvas();
  const RECT r = Button->BoundsRect();
  const bool dropDown = Button->Style() == tbsDropDown;
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(FEngine->SkinColor(pressedLook ? clToolBarDown : clToolBarOn));
  c->Pen()->SetColor(FEngine->SkinColor(clToolBarBorder));
  c->Rectangle(r);
  TImageList* images = Sender->HotImages() ? Sender->HotImages() : Sender->Images();
  // Keeps 14 pixels at the right for the arrow, so that picture and caption are centred in the
  // rest.
  const int right = dropDown ? r.right - 14 : r.right;
  const int w = images ? images->Width() : 0, h = images ? images->Height() : 0;
  const int index = Button->ImageIndex();
  bool imageDrawn = false;
  if (images && index >= 0 && index < images->Count()) {
    // In list style the picture stands at the left beside the caption; otherwise it is centred: 16
    // pixels in a 40-pixel button start at 12.
    const int x = Sender->List() ? r.left + 5 : r.left + (right - r.left - w) / 2;
    images->Draw(c, x, r.top + 3, index, Button->Enabled());
    imageDrawn = true;
  }
  const std::string caption = Button->Caption();
  // An x of -1 means no caption; it stays so when there are images and captions are switched off.
  POINT at{-1, -1};
  if (images) {
    if (Sender->ShowCaptions()) {
      if (Sender->List())
        at = !pressedLook && !imageDrawn ? POINT{r.left + 5, r.top + 4}
                                         : POINT{r.left + w + 7, r.top + (h - 16) / 2 + 4};
      else
        at = POINT{r.left + (right - r.left - c->TextWidth(RemoveAmpersands(caption))) / 2,
                   r.top + h + 4};
    }
  } else if (Sender->List()) {
    at = POINT{r.left + 8, r.top + 3};
  } else {
    // Ampersands mark the shortcut letter and are not shown, so they are removed before measuring;
    // otherwise the caption would sit too far left.
    at = POINT{r.left + (right - r.left - c->TextWidth(RemoveAmpersands(caption))) / 2,
               r.top + (pressedLook ? 5 : 4)};
  }
  if (at.x != -1 && !caption.empty()) {
    RECT tr{at.x, at.y, r.right, r.bottom};
    HDC dc = c->Handle();
    HGDIOBJ old = SelectObject(dc, c->Font()->Handle());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ColorToRGB(c->Font()->Color()));
    DrawText(dc, caption.c_str(), -1, &tr, DT_LEFT | DT_TOP | DT_SINGLELINE);
    SelectObject(dc, old);
  }
  if (hot && dropDown) {
    // The drop-down arrow and the line that parts it from the button.
    const int R = r.right, cy = r.top + (r.bottom - r.top) / 2;
    c->Pen()->SetColor(clBlack);
    c->Brush()->SetColor(clBlack);
    c->Polygon({POINT{R - 9, cy}, POINT{R - 5, cy}, POINT{R - 7, cy + 2}});
    c->Polygon({POINT{R - 8, cy}, POINT{R - 6, cy}, POINT{R - 7, cy + 1}});
    c->MoveTo(R - 14, r.top);
    c->LineTo(R - 14, r.bottom);
  }
}

// ---- extended combo box ----
void TswSkinComboBoxEx::Paint() {
  auto* ex = static_cast<TComboBoxEx*>(FControl);
  // The combo box inside is asked from the window and painted when it is the one the control
  // object knows, since PaintCombo works through that object.
  HWND inner = reinterpret_cast<HWND>(SendMessage(ex->Handle(), CBEM_GETCOMBOCONTROL, 0, 0));
  if (inner && inner == ex->ComboBox()->Handle()) PaintCombo(ex->ComboBox());
}

void TswSkinComboBoxEx::AfterMessage(TMessage& M) {
  TswSkinComboBox::AfterMessage(M);
  // Drawing an item can cover parts of the skinned frame.
  if (M.Msg == WM_DRAWITEM) Repaint();
}

// ---- speed button ----
namespace {

// Two-pixel bands of Color along the four edges and the control border colour down the left.
void SwSpeedFlatFrame(HDC DC, int W, int H, TColor Color, TColor Border) {
  TCanvas c;
  c.SetHandle(DC);
  FillRectColor(&c, RECT{0, 0, 2, H}, Color);
  FillRectColor(&c, RECT{0, H - 2, W, H}, Color);
  FillRectColor(&c, RECT{W - 2, 0, W, H}, Color);
  FillRectColor(&c, RECT{0, 0, W, 2}, Color);
  // Drawn last, as the left band would cover the line.
  c.Pen()->SetColor(Border);
  c.MoveTo(0, 0);
  c.LineTo(0, H);
  c.SetHandle(nullptr);
}

}  // namespace

// A speed button has no window: its paint message comes from the parent with the device context in
// WParam, and drawing goes straight there.
bool TswSkinSpeedButton::BeforeMessage(TMessage& M) {
  switch (M.Msg) {
    case WM_ERASEBKGND:
      M.Result = 1;
      return false;
    case WM_PAINT:
      // With this Tag the button paints itself, and AfterMessage puts a flat frame on top.
      if (FAnyControl->Tag() == 999999) return true;  // painted after its own painting
      if (M.WParam) PaintOn(reinterpret_cast<HDC>(M.WParam));
      M.Result = 0;
      return false;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // Set before the button's own handling, which still runs because true is returned.
      FPressed = true;
      Repaint();
      return true;
    default:
      return true;
  }
}

void TswSkinSpeedButton::AfterMessage(TMessage& M) {
  if (M.Msg == WM_PAINT && FAnyControl->Tag() == 999999 && M.WParam && FAnyControl->Visible())
    SwSpeedFlatFrame(reinterpret_cast<HDC>(M.WParam), FAnyControl->Width(), FAnyControl->Height(),
                     clBtnFace, FEngine->SkinColor(clControlBorder));
  TswSkinControl::AfterMessage(M);
}

void TswSkinSpeedButton::PaintOn(HDC DC) {
  auto* sb = static_cast<TSpeedButton*>(FAnyControl);
  if (!sb->Visible()) return;
  const RECT cr = sb->ClientRect();
  TCanvas c;
  c.SetHandle(DC);
  const bool enabled = sb->Enabled();
  c.Brush()->SetStyle(bsSolid);
  // A button that is held down in its group keeps this look without the mouse; a press on a
  // disabled one does not count.
  if ((FPressed && enabled) || sb->Down()) {
    c.Brush()->SetColor(FEngine->SkinColor(clToolBarDown));
    c.Pen()->SetColor(FEngine->SkinColor(clToolBarBorder));
    c.Rectangle(cr.left, cr.top, cr.right, cr.bottom);
  } else if (FHot && enabled) {
    c.Brush()->SetColor(FEngine->SkinColor(clToolBarOn));
    c.Pen()->SetColor(FEngine->SkinColor(clToolBarBorder));
    c.Rectangle(cr.left, cr.top, cr.right, cr.bottom);
  } else {
    FillRectColor(&c, cr, FEngine->FormColor());
  }
  // Has to come before the layout, which measures the caption with this font.
  c.Font()->Assign(sb->Font());
  TBitmap* glyph = sb->Glyph();
  const bool hasGlyph = glyph && !glyph->Empty();
  const int n = std::max(1, sb->NumGlyphs());
  int margin = sb->Margin(), spacing = sb->Spacing();
  // Without a glyph its size is 0. Spacing is kept even for an empty caption, unlike with the
  // bitmap button.
  const SwButtonLayout l = SwLayoutButton(&c, cr, sb->Caption(), hasGlyph ? glyph->Width() / n : 0,
                                          hasGlyph ? glyph->Height() : 0, sb->Layout(), margin, spacing, true);
  if (hasGlyph) {
    POINT gp = l.Glyph;
    if (FPressed) {
      ++gp.x;
      ++gp.y;
    }
    SwDrawGlyph(&c, glyph, n, enabled, gp);
  }
  const std::string caption = sb->Caption();
  if (!caption.empty()) {
    RECT tr = l.Caption;
    if (FPressed) OffsetRect(&tr, 1, 1);
    SetBkMode(DC, TRANSPARENT);
    SetTextColor(DC, enabled ? ColorToRGB(sb->Font()->Color()) : RGB(128, 128, 128));
    HGDIOBJ old = SelectObject(DC, c.Font()->Handle());
    DrawText(DC, caption.c_str(), -1, &tr, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    SelectObject(DC, old);
  }
  // The device context belongs to the sender of the message, so it is let go but not released.
  c.SetHandle(nullptr);
  // Computed margin and spacing become the button's own.
  if (sb->Margin() == -1 && margin != -1) sb->SetMargin(margin);
  if (sb->Spacing() == -1 && spacing != -1) sb->SetSpacing(spacing);
}
