// Colours, pens, brushes, fonts and the canvas.
#include "platform/vcl/graphics.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/typinfo.h"
#include "platform/win/gdi_user.h"
#include "platform/win/wingdi.h"

// ---- Colours ----
COLORREF ColorToRGB(TColor Color) {
  // Negative values, those with the top bit set, carry a system colour index in the low byte:
  // 0x80000005 asks for system colour 5. Other values keep their low 24 bits, so 0x1FFFFFFF
  // becomes 0xFFFFFF.
  if (Color < 0) return GetSysColor(Color & 0xFF);
  return static_cast<COLORREF>(Color) & 0xFFFFFF;
}

namespace {
// Serves both directions, value to name and name to value. The searches are linear and take the
// first match, so if two entries shared a value the earlier name would win.
const struct {
  TColor Value;
  const char* Name;
} kColorNames[] = {
    {clBlack, "clBlack"}, {clMaroon, "clMaroon"}, {clGreen, "clGreen"}, {clOlive, "clOlive"}, {clNavy, "clNavy"},
    {clPurple, "clPurple"}, {clTeal, "clTeal"}, {clGray, "clGray"}, {clSilver, "clSilver"}, {clRed, "clRed"},
    {clLime, "clLime"}, {clYellow, "clYellow"}, {clBlue, "clBlue"}, {clFuchsia, "clFuchsia"}, {clAqua, "clAqua"},
    {clWhite, "clWhite"}, {clMoneyGreen, "clMoneyGreen"}, {clSkyBlue, "clSkyBlue"}, {clCream, "clCream"},
    {clMedGray, "clMedGray"}, {clScrollBar, "clScrollBar"}, {clBackground, "clBackground"},
    {clActiveCaption, "clActiveCaption"}, {clInactiveCaption, "clInactiveCaption"}, {clMenu, "clMenu"},
    {clWindow, "clWindow"}, {clWindowFrame, "clWindowFrame"}, {clMenuText, "clMenuText"},
    {clWindowText, "clWindowText"}, {clCaptionText, "clCaptionText"}, {clActiveBorder, "clActiveBorder"},
    {clInactiveBorder, "clInactiveBorder"}, {clAppWorkSpace, "clAppWorkSpace"}, {clHighlight, "clHighlight"},
    {clHighlightText, "clHighlightText"}, {clBtnFace, "clBtnFace"}, {clBtnShadow, "clBtnShadow"},
    {clGrayText, "clGrayText"}, {clBtnText, "clBtnText"}, {clInactiveCaptionText, "clInactiveCaptionText"},
    {clBtnHighlight, "clBtnHighlight"}, {cl3DDkShadow, "cl3DDkShadow"}, {cl3DLight, "cl3DLight"},
    {clInfoText, "clInfoText"}, {clInfoBk, "clInfoBk"}, {clHotLight, "clHotLight"},
    {clGradientActiveCaption, "clGradientActiveCaption"}, {clGradientInactiveCaption, "clGradientInactiveCaption"},
    {clMenuHighlight, "clMenuHighlight"}, {clMenuBar, "clMenuBar"}, {clNone, "clNone"}, {clDefault, "clDefault"},
};
}  // namespace

std::string ColorToString(TColor Color) {
  for (const auto& c : kColorNames)
    if (c.Value == Color) return c.Name;
  char buf[16];
  // Unnamed colours become eight hex digits after a dollar sign, such as $00123456 for 0x123456.
  // With the terminator that is 10 characters, which fits the buffer.
  std::snprintf(buf, sizeof buf, "$%08X", static_cast<unsigned>(Color));
  return buf;
}

void GetColorValues(const std::function<void(const std::string&)>& Proc) {
  for (const auto& c : kColorNames) Proc(c.Name);
}

// Ignores case, and leaves Color untouched when the name is unknown.
bool IdentToColor(const std::string& Ident, TColor& Color) {
  for (const auto& c : kColorNames)
    if (strcasecmp(c.Name, Ident.c_str()) == 0) {
      Color = c.Value;
      return true;
    }
  return false;
}

TColor StringToColor(const std::string& S) {
  TColor c;
  // c has no value until IdentToColor succeeds, so it is read only in that case. Other text is
  // parsed as a number, and StrToInt decides what happens to malformed input.
  if (IdentToColor(S, c)) return c;
  return static_cast<TColor>(StrToInt(S));
}

// ---- Graphics objects ----
ORV_CLASS_IMPL(TGraphicsObject, TPersistent)
void TGraphicsObject::Changed() {
  if (OnChange) OnChange(this);
}

ORV_CLASS_IMPL(TFont, TGraphicsObject)

TFont::TFont() {
  // The class library's default font: MS Sans Serif, 8 points.
  FLogFont.lfHeight = -MulDiv(8, ScreenPixelsPerInch, 72);
  FLogFont.lfWeight = FW_NORMAL;
  FLogFont.lfCharSet = DEFAULT_CHARSET;
  std::strcpy(FLogFont.lfFaceName, "MS Sans Serif");
}

TFont::~TFont() {
  if (FHandle) DeleteObject(FHandle);
}

void TFont::Publish(TPublisher<TFont>& P) {
  P.Prop("Charset", &TFont::Charset, &TFont::SetCharset).Type("TFontCharset").Default(DEFAULT_CHARSET);
  P.Prop("Color", &TFont::Color, &TFont::SetColor).Type("TColor").NoDefault();
  P.Prop("Height", &TFont::Height, &TFont::SetHeight).NoDefault();
  P.Prop("Name", &TFont::Name, &TFont::SetName).Type("TFontName");
  P.Prop("Pitch", &TFont::Pitch, &TFont::SetPitch).Default(fpDefault);
  // Size is computed from Height and the resolution, so only Height needs to be stored.
  P.Prop("Size", &TFont::Size, &TFont::SetSize).Stored(false);
  P.Prop("Style", &TFont::Style, &TFont::SetStyle);
}

// Called after each change to FLogFont. It drops the GDI font, which Handle rebuilds on demand,
// and only then notifies, so a listener asking for the handle gets one that matches the new
// settings.
void TFont::Modify() {
  if (FHandle) {
    DeleteObject(FHandle);
    FHandle = nullptr;
  }
  Changed();
}

void TFont::Assign(TPersistent* Source) {
  if (auto* f = dynamic_cast<TFont*>(Source)) {
    // The description is copied but the handle is not: each TFont deletes its own HFONT, and a
    // shared one would be deleted twice.
    FLogFont = f->FLogFont;
    FColor = f->FColor;
    FPixelsPerInch = f->FPixelsPerInch;
    Modify();
    return;
  }
  TGraphicsObject::Assign(Source);
}

HFONT TFont::Handle() {
  // Creation is put off until the handle is needed, so setting several properties in a row costs
  // one GDI font rather than one for each.
  if (!FHandle) FHandle = CreateFontIndirect(&FLogFont);
  return FHandle;
}

// Takes over the given font: from here on this object deletes it, in Modify or in the destructor.
// A null handle, or one for which GetObject doesn't fill a whole LOGFONTA, is ignored and the
// current font stays.
void TFont::SetHandle(HFONT Value) {
  LOGFONTA lf;
  if (!Value || GetObject(Value, sizeof lf, &lf) != sizeof lf) return;
  // Setting the handle already held must not delete it.
  if (FHandle && FHandle != Value) DeleteObject(FHandle);
  FLogFont = lf;
  FHandle = Value;
  // Changed is used instead of Modify, which would delete the handle just adopted.
  Changed();
}

void TFont::SetLogFont(const LOGFONTA& Value) {
  FLogFont = Value;
  // A caller's structure may fill the whole name array, so the terminator is forced.
  FLogFont.lfFaceName[LF_FACESIZE - 1] = 0;
  Modify();
}

void TFont::SetColor(TColor Value) {
  if (FColor == Value) return;
  FColor = Value;
  Changed();  // the colour is not part of the GDI font
}
void TFont::SetHeight(int Value) {
  if (FLogFont.lfHeight == Value) return;
  FLogFont.lfHeight = Value;
  Modify();
}
// A negative lfHeight means character height without internal leading, hence the minus sign. At 96
// pixels per inch a height of -13 gives 9.75, which MulDiv rounds to 10 points; a positive height
// yields a negative size.
int TFont::Size() const { return -MulDiv(FLogFont.lfHeight, 72, FPixelsPerInch); }
// The inverse of Size: 10 points at 96 pixels per inch is 13.33, stored as -13. Rounding means
// that some heights can't be reached through Size.
void TFont::SetSize(int Value) { SetHeight(-MulDiv(Value, FPixelsPerInch, 72)); }
TFontName TFont::Name() const { return std::string(FLogFont.lfFaceName, strnlen(FLogFont.lfFaceName, LF_FACESIZE)); }
void TFont::SetName(const TFontName& Value) {
  // An empty name is ignored, so the font always keeps its previous face.
  if (Value.empty() || Value == Name()) return;
  // Clearing the array first and copying at most LF_FACESIZE - 1 characters guarantees a
  // terminator; longer names are cut.
  std::memset(FLogFont.lfFaceName, 0, LF_FACESIZE);
  std::strncpy(FLogFont.lfFaceName, Value.c_str(), LF_FACESIZE - 1);
  Modify();
}
TFontStyles TFont::Style() const {
  TFontStyles s;
  // Weights from FW_BOLD upwards read as bold, the lighter ones as not bold.
  if (FLogFont.lfWeight >= FW_BOLD) s += fsBold;
  if (FLogFont.lfItalic) s += fsItalic;
  if (FLogFont.lfUnderline) s += fsUnderline;
  if (FLogFont.lfStrikeOut) s += fsStrikeOut;
  return s;
}
void TFont::SetStyle(TFontStyles Value) {
  // Returning early preserves weights that the set can't express. A font of weight 800 keeps it
  // when fsBold is set again, but adding fsItalic rewrites the weight to 700.
  if (Value == Style()) return;
  FLogFont.lfWeight = Value.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
  FLogFont.lfItalic = Value.Contains(fsItalic);
  FLogFont.lfUnderline = Value.Contains(fsUnderline);
  FLogFont.lfStrikeOut = Value.Contains(fsStrikeOut);
  Modify();
}
void TFont::SetCharset(TFontCharset Value) {
  if (FLogFont.lfCharSet == Value) return;
  FLogFont.lfCharSet = Value;
  Modify();
}
TFontPitch TFont::Pitch() const {
  // The low two bits hold the pitch and the high ones the font family.
  switch (FLogFont.lfPitchAndFamily & 3) {
    case FIXED_PITCH: return fpFixed;
    case VARIABLE_PITCH: return fpVariable;
    default: return fpDefault;
  }
}
void TFont::SetPitch(TFontPitch Value) {
  BYTE p = Value == fpFixed ? FIXED_PITCH : Value == fpVariable ? VARIABLE_PITCH : DEFAULT_PITCH;
  if ((FLogFont.lfPitchAndFamily & 3) == p) return;
  // Only the pitch bits are replaced: 0x22 (Swiss, variable) becomes 0x21 when set to fixed.
  FLogFont.lfPitchAndFamily = static_cast<BYTE>((FLogFont.lfPitchAndFamily & ~3) | p);
  Modify();
}
// Turns the baseline and the characters together. The unit is a tenth of a degree, so 900 makes
// text run upwards.
void TFont::SetOrientation(int Value) {
  if (FLogFont.lfEscapement == Value && FLogFont.lfOrientation == Value) return;
  FLogFont.lfEscapement = FLogFont.lfOrientation = Value;
  Modify();
}
void TFont::SetQuality(TFontQuality Value) {
  if (FLogFont.lfQuality == Value) return;
  FLogFont.lfQuality = static_cast<BYTE>(Value);
  Modify();
}

ORV_CLASS_IMPL(TPen, TGraphicsObject)

TPen::~TPen() {
  if (FHandle) DeleteObject(FHandle);
}

void TPen::Publish(TPublisher<TPen>& P) {
  P.Prop("Color", &TPen::Color, &TPen::SetColor).Type("TColor").Default(clBlack);
  P.Prop("Mode", &TPen::Mode, &TPen::SetMode).Default(pmCopy);
  P.Prop("Style", &TPen::Style, &TPen::SetStyle).Default(psSolid);
  P.Prop("Width", &TPen::Width, &TPen::SetWidth).Default(1);
}

// Works as in TFont: the GDI pen is dropped here and made again by Handle. SetMode bypasses this,
// as the pen itself stays valid.
void TPen::Modify() {
  if (FHandle) {
    DeleteObject(FHandle);
    FHandle = nullptr;
  }
  Changed();
}

void TPen::Assign(TPersistent* Source) {
  if (auto* p = dynamic_cast<TPen*>(Source)) {
    FColor = p->FColor;
    FWidth = p->FWidth;
    FStyle = p->FStyle;
    FMode = p->FMode;
    Modify();
    return;
  }
  TGraphicsObject::Assign(Source);
}

HPEN TPen::Handle() {
  if (!FHandle) {
    // Indexed by TPenStyle, so the entries must stay in the order of that enumeration.
    static const int styles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME};
    // The colour is resolved when the pen is created, so a system colour keeps its old value until
    // the pen is rebuilt. GDI draws dashed and dotted pens wider than 1 as solid lines.
    FHandle = CreatePen(styles[FStyle], FWidth, ColorToRGB(FColor));
  }
  return FHandle;
}
void TPen::SetColor(TColor Value) {
  if (FColor == Value) return;
  FColor = Value;
  Modify();
}
void TPen::SetWidth(int Value) {
  // Negative widths are ignored. Zero is accepted, and GDI draws it one pixel wide.
  if (Value < 0 || FWidth == Value) return;
  FWidth = Value;
  Modify();
}
void TPen::SetStyle(TPenStyle Value) {
  if (FStyle == Value) return;
  FStyle = Value;
  Modify();
}
void TPen::SetMode(TPenMode Value) {
  if (FMode == Value) return;
  FMode = Value;
  Changed();  // the mode is a DC setting, not part of the pen
}

ORV_CLASS_IMPL(TBrush, TGraphicsObject)

TBrush::~TBrush() {
  if (FHandle) DeleteObject(FHandle);
}

void TBrush::Publish(TPublisher<TBrush>& P) {
  P.Prop("Color", &TBrush::Color, &TBrush::SetColor).Type("TColor").Default(clWhite);
  P.Prop("Style", &TBrush::Style, &TBrush::SetStyle).Default(bsSolid);
}

void TBrush::Modify() {
  if (FHandle) {
    DeleteObject(FHandle);
    FHandle = nullptr;
  }
  Changed();
}

void TBrush::Assign(TPersistent* Source) {
  if (auto* b = dynamic_cast<TBrush*>(Source)) {
    FColor = b->FColor;
    FStyle = b->FStyle;
    // The pattern is copied too, so each brush owns its bitmap and later changes to the source
    // brush don't show here.
    if (b->FBitmap) {
      FBitmap = std::make_unique<TBitmap>();
      FBitmap->Assign(b->FBitmap.get());
    } else {
      FBitmap.reset();
    }
    Modify();
    return;
  }
  TGraphicsObject::Assign(Source);
}

HBRUSH TBrush::Handle() {
  if (FHandle) return FHandle;
  // A non-empty bitmap takes precedence over style and colour; an empty one falls through to them.
  if (FBitmap && !FBitmap->Empty()) {
    FHandle = CreatePatternBrush(FBitmap->Handle());
  } else if (FStyle == bsSolid) {
    FHandle = CreateSolidBrush(ColorToRGB(FColor));
  } else if (FStyle == bsClear) {
    // A clear brush still needs a real GDI object, one that paints nothing, so that selecting it
    // replaces the brush used before.
    LOGBRUSH lb{BS_NULL, 0, 0};
    FHandle = CreateBrushIndirect(&lb);
  } else {
    // Hatch styles are numbered from 0 in GDI, so bsHorizontal maps to 0 and the next style to 1.
    // This relies on the hatched members of TBrushStyle following the order of the HS_ constants.
    FHandle = CreateHatchBrush(static_cast<int>(FStyle) - bsHorizontal, ColorToRGB(FColor));
  }
  return FHandle;
}
void TBrush::SetColor(TColor Value) {
  if (FColor == Value) return;
  FColor = Value;
  if (FStyle == bsClear) FStyle = bsSolid;  // as the original: a colour makes a clear brush solid
  Modify();
}
void TBrush::SetStyle(TBrushStyle Value) {
  if (FStyle == Value) return;
  FStyle = Value;
  Modify();
}
// The bitmap is copied, so the caller keeps ownership of Value. Null removes the pattern and
// brings back the style and colour.
void TBrush::SetBitmap(TBitmap* Value) {
  if (Value) {
    FBitmap = std::make_unique<TBitmap>();
    FBitmap->Assign(Value);
  } else {
    FBitmap.reset();
  }
  Modify();
}

// ---- Canvas ----
ORV_CLASS_IMPL(TCanvas, TPersistent)

void TCanvas::Publish(TPublisher<TCanvas>& P) {
  P.Prop("Brush", &TCanvas::Brush, &TCanvas::SetBrush);
  P.Prop("Font", &TCanvas::Font, &TCanvas::SetFont);
  P.Prop("Pen", &TCanvas::Pen, &TCanvas::SetPen);
}

TCanvas::TCanvas() : FFont(std::make_unique<TFont>()), FPen(std::make_unique<TPen>()), FBrush(std::make_unique<TBrush>()) {
  // A changed font, pen or brush only loses its valid flag here; RequiredState selects it again
  // before the next drawing that needs it. Replacing one of these callbacks would break that link
  // and leave the device context with outdated settings.
  FFont->OnChange = [this](TObject*) { FState -= csFontValid; };
  FPen->OnChange = [this](TObject*) { FState -= csPenValid; };
  FBrush->OnChange = [this](TObject*) { FState -= csBrushValid; };
}

TCanvas::~TCanvas() { DeselectHandles(); }

// May still return null if CreateHandle supplies no device context; RequiredState turns that case
// into an exception.
HDC TCanvas::Handle() {
  if (!FHandle) CreateHandle();
  return FHandle;
}

void TCanvas::SetHandle(HDC Value) {
  if (FHandle == Value) return;
  // The old device context must get its own objects back before the handle is replaced, because
  // the saved objects belong to that context.
  DeselectHandles();
  FHandle = Value;
  // The font, pen and brush flags start cleared, so each is selected into the new context at its
  // first use.
  FState = FHandle ? TCanvasState{csHandleValid} : TCanvasState{};
}

void TCanvas::DeselectHandles() {
  if (FHandle && (FState.Contains(csPenValid) || FState.Contains(csBrushValid) || FState.Contains(csFontValid))) {
    if (FOldPen) SelectObject(FHandle, FOldPen);
    if (FOldBrush) SelectObject(FHandle, FOldBrush);
    if (FOldFont) SelectObject(FHandle, FOldFont);
  }
  // With the saved objects forgotten, the next selection records the context's current ones
  // afresh.
  FOldPen = FOldBrush = FOldFont = nullptr;
  FState -= TCanvasState{csPenValid, csBrushValid, csFontValid};
}

// Brings the device context up to date for one operation. Of the font, pen and brush, only those
// requested and not yet valid are selected, so repeated drawing with unchanged tools costs no
// further GDI calls. Each drawing method must name the tools it depends on, or it would draw with
// whatever was selected before.
void TCanvas::RequiredState(TCanvasState Req) {
  if (!FHandle) CreateHandle();
  if (!FHandle) throw EInvalidOperation("Canvas does not allow drawing");
  FState += csHandleValid;
  if (Req.Contains(csFontValid) && !FState.Contains(csFontValid)) {
    HGDIOBJ old = SelectObject(FHandle, FFont->Handle());
    // Only the first replaced object is kept, since that is the one the context came with. After a
    // font change, SelectObject returns the canvas's own earlier font, which must not be restored
    // in its place.
    if (!FOldFont) FOldFont = old;
    SetTextColor(FHandle, ColorToRGB(FFont->Color()));
    FState += csFontValid;
  }
  if (Req.Contains(csPenValid) && !FState.Contains(csPenValid)) {
    HGDIOBJ old = SelectObject(FHandle, FPen->Handle());
    if (!FOldPen) FOldPen = old;
    // Indexed by TPenMode, so the order must match that enumeration.
    static const int modes[] = {R2_BLACK, R2_WHITE, R2_NOP, R2_NOT, R2_COPYPEN, R2_NOTCOPYPEN, R2_MERGEPENNOT, R2_MASKPENNOT,
                                R2_MERGENOTPEN, R2_MASKNOTPEN, R2_MERGEPEN, R2_NOTMERGEPEN, R2_MASKPEN, R2_NOTMASKPEN,
                                R2_XORPEN, R2_NOTXORPEN};
    SetROP2(FHandle, modes[FPen->Mode()]);
    FState += csPenValid;
  }
  if (Req.Contains(csBrushValid) && !FState.Contains(csBrushValid)) {
    HGDIOBJ old = SelectObject(FHandle, FBrush->Handle());
    if (!FOldBrush) FOldBrush = old;
    // The brush also supplies the background of text and of the gaps in dashed lines: filled with
    // its colour when the style is bsSolid, left transparent for any other style.
    SetBkColor(FHandle, ColorToRGB(FBrush->Color()));
    SetBkMode(FHandle, FBrush->Style() == bsSolid ? OPAQUE : TRANSPARENT);
    FState += csBrushValid;
  }
}

void TCanvas::Changing() {
  if (OnChanging) OnChanging(this);
}
void TCanvas::Changed() {
  if (OnChange) OnChange(this);
}

// FLockCount is changed only while FLock is held, which is why Unlock lowers it before releasing
// the lock.
void TCanvas::Lock() {
  FLock.lock();
  ++FLockCount;
}
bool TCanvas::TryLock() {
  // Returns false without waiting and leaves the count alone; Unlock may be called only after a
  // true result.
  if (!FLock.try_lock()) return false;
  ++FLockCount;
  return true;
}
void TCanvas::Unlock() {
  --FLockCount;
  FLock.unlock();
}

POINT TCanvas::PenPos() {
  RequiredState({csHandleValid});
  POINT p;
  GetCurrentPositionEx(FHandle, &p);
  return p;
}
void TCanvas::SetPenPos(POINT Value) { MoveTo(Value.x, Value.y); }

RECT TCanvas::ClipRect() {
  RequiredState({csHandleValid});
  RECT r;
  GetClipBox(FHandle, &r);
  return r;
}

COLORREF TCanvas::Pixels(int X, int Y) {
  RequiredState({csHandleValid});
  // GDI returns CLR_INVALID for a point outside the clipping region.
  return GetPixel(FHandle, X, Y);
}
void TCanvas::SetPixels(int X, int Y, TColor Value) {
  Changing();
  RequiredState({csHandleValid, csPenValid});
  SetPixel(FHandle, X, Y, ColorToRGB(Value));
  Changed();
}

// Moving the pen draws nothing, so neither OnChanging nor OnChange is raised.
void TCanvas::MoveTo(int X, int Y) {
  RequiredState({csHandleValid});
  MoveToEx(FHandle, X, Y, nullptr);
}

// Every drawing call: OnChanging, the DC in the needed state, the GDI call, OnChange.
#define ORV_CANVAS_DRAW(State, Call) \
  do {                               \
    Changing();                      \
    RequiredState(State);            \
    Call;                            \
    Changed();                       \
  } while (0)

// The brush is required although no area is filled, because its colour and background mode decide
// how the gaps of a dashed pen look.
void TCanvas::LineTo(int X, int Y) { ORV_CANVAS_DRAW((TCanvasState{csHandleValid, csPenValid, csBrushValid}), ::LineTo(FHandle, X, Y)); }
void TCanvas::Polyline(const std::vector<POINT>& Points) {
  ORV_CANVAS_DRAW((TCanvasState{csHandleValid, csPenValid, csBrushValid}), ::Polyline(FHandle, Points.data(), static_cast<int>(Points.size())));
}
void TCanvas::Polygon(const std::vector<POINT>& Points) {
  ORV_CANVAS_DRAW((TCanvasState{csHandleValid, csPenValid, csBrushValid}), ::Polygon(FHandle, Points.data(), static_cast<int>(Points.size())));
}
// GDI expects a start point and then three points for each curve: 4 points make one curve, 7 make
// two.
void TCanvas::PolyBezier(const std::vector<POINT>& Points) {
  ORV_CANVAS_DRAW((TCanvasState{csHandleValid, csPenValid, csBrushValid}), ::PolyBezier(FHandle, Points.data(), static_cast<DWORD>(Points.size())));
}
// Outlines with the pen and fills with the brush. In the default graphics mode the right and
// bottom edges are excluded, so X2 and Y2 lie just outside the figure.
void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
  ORV_CANVAS_DRAW((TCanvasState{csHandleValid, csPenValid, csBrushValid}), ::Rectangle(FHandle, X1, Y1, X2, Y2));
}
// X3 and Y3 are the width and height of the ellipse that rounds the corners, not a third point.
void TCanvas::RoundRect(int X1, int Y1, int X2, int Y2, int X3, int Y3) {
  ORV_CANVAS_DRAW((TCanvasState{csHandleValid, csPenValid, csBrushValid}), ::RoundRect(FHandle, X1, Y1, X2, Y2, X3, Y3));
}
void TCanvas::Ellipse(int X1, int Y1, int X2, int Y2) {
  ORV_CANVAS_DRAW((TCanvasState{csHandleValid, csPenValid, csBrushValid}), ::Ellipse(FHandle, X1, Y1, X2, Y2));
}
// The first four values bound the ellipse. The last two points only give the directions from its
// centre in which the arc starts and ends, so they need not lie on the curve. Pie and Chord read
// their arguments in the same way.
void TCanvas::Arc(int X1, int Y1, int X2, int Y2, int X3, int Y3, int X4, int Y4) {
  ORV_CANVAS_DRAW((TCanvasState{csHandleValid, csPenValid, csBrushValid}), ::Arc(FHandle, X1, Y1, X2, Y2, X3, Y3, X4, Y4));
}
void TCanvas::Pie(int X1, int Y1, int X2, int Y2, int X3, int Y3, int X4, int Y4) {
  ORV_CANVAS_DRAW((TCanvasState{csHandleValid, csPenValid, csBrushValid}), ::Pie(FHandle, X1, Y1, X2, Y2, X3, Y3, X4, Y4));
}
void TCanvas::Chord(int X1, int Y1, int X2, int Y2, int X3, int Y3, int X4, int Y4) {
  ORV_CANVAS_DRAW((TCanvasState{csHandleValid, csPenValid, csBrushValid}), ::Chord(FHandle, X1, Y1, X2, Y2, X3, Y3, X4, Y4));
}
void TCanvas::FillRect(const RECT& Rect) {
  // FillRect takes the brush as an argument and leaves out the right and bottom edges.
  ORV_CANVAS_DRAW((TCanvasState{csHandleValid, csBrushValid}), ::FillRect(FHandle, &Rect, FBrush->Handle()));
}
void TCanvas::FrameRect(const RECT& Rect) {
  ORV_CANVAS_DRAW((TCanvasState{csHandleValid, csBrushValid}), ::FrameRect(FHandle, &Rect, FBrush->Handle()));
}
// Drawn by XOR, so a second call with the same rectangle removes it.
void TCanvas::DrawFocusRect(const RECT& Rect) {
  ORV_CANVAS_DRAW((TCanvasState{csHandleValid, csBrushValid}), ::DrawFocusRect(FHandle, &Rect));
}
void TCanvas::FloodFill(int X, int Y, TColor Color, TFillStyle FillStyle) {
  ORV_CANVAS_DRAW((TCanvasState{csHandleValid, csBrushValid}),
                  ::ExtFloodFill(FHandle, X, Y, ColorToRGB(Color), FillStyle == fsSurface ? FLOODFILLSURFACE : FLOODFILLBORDER));
}

void TCanvas::TextOut(int X, int Y, const std::string& Text) {
  Changing();
  RequiredState({csHandleValid, csFontValid, csBrushValid});
  ::ExtTextOut(FHandle, X, Y, static_cast<UINT>(FTextFlags), nullptr, Text.data(), static_cast<UINT>(Text.size()), nullptr);
  // The pen moves to the end of the text, as with TA_UPDATECP, saturating at the end of int.
  const int64_t end = int64_t{X} + TextWidth(Text);
  // Text 50 pixels wide drawn at X 10 leaves the pen at 60. The sum is made in 64 bits because X
  // near INT_MAX plus the width would overflow an int.
  MoveToEx(FHandle, static_cast<int>(std::clamp<int64_t>(end, INT_MIN, INT_MAX)), Y, nullptr);
  Changed();
}

void TCanvas::TextRect(const RECT& Rect, int X, int Y, const std::string& Text) {
  Changing();
  RequiredState({csHandleValid, csFontValid, csBrushValid});
  UINT options = ETO_CLIPPED | static_cast<UINT>(FTextFlags);
  // Text is always clipped to Rect, but the rectangle is filled with the background colour only if
  // the brush isn't clear.
  if (FBrush->Style() != bsClear) options |= ETO_OPAQUE;
  ::ExtTextOut(FHandle, X, Y, options, &Rect, Text.data(), static_cast<UINT>(Text.size()), nullptr);
  Changed();
}

void TCanvas::TextRect(RECT& Rect, std::string& Text, TTextFormat Format) {
  // Indexed by TTextFormats from tfBottom to tfWordBreak; a new format needs its flag at the same
  // place in this table.
  static const UINT flags[] = {DT_BOTTOM, DT_CALCRECT, DT_CENTER, DT_EDITCONTROL, DT_END_ELLIPSIS, DT_PATH_ELLIPSIS,
                               DT_EXPANDTABS, DT_EXTERNALLEADING, DT_LEFT, DT_MODIFYSTRING, DT_NOCLIP, DT_NOPREFIX,
                               DT_RIGHT, DT_RTLREADING, DT_SINGLELINE, DT_TOP, DT_VCENTER, DT_WORDBREAK};
  UINT fmt = 0;
  for (int i = tfBottom; i <= tfWordBreak; ++i)
    if (Format.Contains(static_cast<TTextFormats>(i))) fmt |= flags[i];
  // With tfCalcRect DrawText only adjusts Rect and paints nothing, so the change events are left
  // out.
  bool measure = Format.Contains(tfCalcRect);
  if (!measure) Changing();
  RequiredState({csHandleValid, csFontValid, csBrushValid});
  std::string buf = Text;
  buf.append(4, '\0');  // room for the ellipsis
  // The length passed is that of the original text, so the padding is never drawn.
  DrawText(FHandle, buf.data(), static_cast<int>(Text.size()), &Rect, fmt);
  // Going through c_str stops at the first null character, which drops unused padding and takes
  // over a text shortened by an ellipsis.
  if (Format.Contains(tfModifyString)) Text = buf.c_str();
  if (!measure) Changed();
}

// Measures with the canvas's font, so only the font is brought up to date. The text counts as a
// single line, and an empty one has zero width.
SIZE TCanvas::TextExtent(const std::string& Text) {
  RequiredState({csHandleValid, csFontValid});
  SIZE s{0, 0};
  GetTextExtentPoint32(FHandle, Text.data(), static_cast<int>(Text.size()), &s);
  return s;
}

void TCanvas::Draw(int X, int Y, TGraphic* Graphic) {
  if (!Graphic || Graphic->Empty()) return;
  Changing();
  RequiredState({csHandleValid});
  // The graphic keeps its own size: one of 32 by 16 drawn at (10, 20) gets the rectangle from (10,
  // 20) to (42, 36).
  Graphic->Draw(this, RECT{X, Y, X + Graphic->Width(), Y + Graphic->Height()});
  Changed();
}

void TCanvas::StretchDraw(const RECT& Rect, TGraphic* Graphic) {
  if (!Graphic || Graphic->Empty()) return;
  Changing();
  RequiredState({csHandleValid});
  Graphic->Draw(this, Rect);
  Changed();
}

void TCanvas::CopyRect(const RECT& Dest, TCanvas* Canvas, const RECT& Source) {
  if (!Canvas) return;
  Changing();
  RequiredState({csHandleValid, csFontValid, csBrushValid});
  // GDI uses text and background colours when converting between monochrome and colour bitmaps, so
  // both canvases need their tools applied before the copy, although no tool draws here.
  Canvas->RequiredState({csHandleValid, csBrushValid});
  StretchBlt(FHandle, Dest.left, Dest.top, Dest.right - Dest.left, Dest.bottom - Dest.top, Canvas->FHandle, Source.left,
             Source.top, Source.right - Source.left, Source.bottom - Source.top, FCopyMode);
  Changed();
}

void TCanvas::BrushCopy(const RECT& Dest, TBitmap* Bitmap, const RECT& Source, TColor Color) {
  if (!Bitmap || Bitmap->Empty()) return;
  Changing();
  RequiredState({csHandleValid, csBrushValid});
  HDC src = Bitmap->Canvas()->Handle();
  // Pixels of the source that equal Color are skipped, so the destination shows through. Color
  // goes through ColorToRGB because GDI compares real RGB values, not system colour indexes.
  TransparentBlt(FHandle, Dest.left, Dest.top, Dest.right - Dest.left, Dest.bottom - Dest.top, src, Source.left, Source.top,
                 Source.right - Source.left, Source.bottom - Source.top, ColorToRGB(Color));
  Changed();
}

// Gives the context its saved objects back and clears the flags, so the next drawing call selects
// the tools again. This is useful after other code has altered the same device context.
void TCanvas::Refresh() { DeselectHandles(); }
