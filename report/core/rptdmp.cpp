/*
 * Keeps report objects and paper on a grid of character cells. The position and size setters
 * convert pixels to cells, round or cut them, and pass the result in pixels to the parent class.
 * The font style flows from the page to the text and line objects that follow the parent font, and
 * an object given its own style stops following. Diff adds the printer-specific attributes to the
 * parent's text only where they differ from the reference object.
 */
#include "report/core/rptdmp.h"

#include <cmath>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/typinfo.h"
#include "platform/vcl/graphics.h"
#include "report/core/rptdataset.h"
#include "report/core/rptregistry.h"
#include "report/core/rptres.h"
#include "report/core/rptxml.h"

ORV_CLASS_IMPL(TrptDMPMemoView, TrptCustomMemoView)
ORV_CLASS_IMPL(TrptDMPLineView, TrptCustomLineView)
ORV_CLASS_IMPL(TrptDMPCommand, TrptView)
ORV_CLASS_IMPL(TrptDMPPage, TrptReportPage)

namespace {

// Nearest whole number, halves to even.
double CellNear(double V) { return std::nearbyint(V); }
// Cut toward zero; values a rounding error short of a whole number count as that number, so a
// stored grid position reads back as itself.
double CellTrunc(double V) { return V < 0 ? -std::floor(-V + 1e-9) : std::floor(V + 1e-9); }

// Starts with a space so that it can be appended directly to the attributes the parent's Diff
// returned.
std::string StyleAttr(TrptDMPFontStyles Style) { return " FontStyle=\"" + IntToStr(static_cast<int>(Style.Bits() & 0xFFFF)) + "\""; }

// Gives null when the object is on another kind of page or on none; callers then keep their own
// style.
TrptDMPPage* DMPPageOf(TrptComponent* C) { return dynamic_cast<TrptDMPPage*>(C->GetPage()); }

}  // namespace

void rptSetDMPFont(TFont* Font, TrptDMPFontStyles Style) {
  // The handler is set aside during the setters and put back last, so the caller's notification
  // survives unchanged.
  TNotifyEvent saved = Font->OnChange;
  Font->OnChange = nullptr;
  Font->SetName("Courier New");
  Font->SetSize(12);
  TFontStyles fs;
  if (Style.Contains(fsxBold)) fs.Include(fsBold);
  if (Style.Contains(fsxItalic)) fs.Include(fsItalic);
  if (Style.Contains(fsxUnderline)) fs.Include(fsUnderline);
  Font->SetStyle(fs);
  Font->OnChange = saved;
}

// ---- TrptDMPMemoView ----

TrptDMPMemoView::TrptDMPMemoView(TComponent* AOwner) : TrptCustomMemoView(AOwner) {
  // Made on a dot-matrix page, the object follows the page's style as its font setter would.
  if (ParentFont())
    if (TrptDMPPage* p = DMPPageOf(this)) FFontStyle = p->FontStyle();
  // Runs with or without a dot-matrix page, so the memo has the fixed-pitch font from the start.
  SetDMPFont();
}

void TrptDMPMemoView::Publish(TPublisher<TrptDMPMemoView>& P) {
  // Default only tells the streaming code which value may be left out of the file; it does not set
  // the member, so it has to match the initial value.
  P.Prop("AutoWidth", &TrptDMPMemoView::AutoWidth).Default(false);
  P.Prop("AllowExpressions", &TrptDMPMemoView::AllowExpressions).Default(true);
  P.Prop("DataField", &TrptDMPMemoView::DataField);
  P.Prop("DataSet", &TrptDMPMemoView::DataSet, &TrptDMPMemoView::SetDataSet);
  P.Prop("DataSetName", &TrptDMPMemoView::DataSetName, &TrptDMPMemoView::SetDataSetName);
  P.Prop("DisplayFormat", &TrptDMPMemoView::DisplayFormat, &TrptDMPMemoView::SetDisplayFormat);
  P.Prop("ExpressionDelimiters", &TrptDMPMemoView::ExpressionDelimiters)
      .Stored(&TrptDMPMemoView::IsDelimitersStored);
  P.Prop("FlowTo", &TrptDMPMemoView::FlowTo, &TrptDMPMemoView::SetFlowTo);
  P.Prop("FontStyle", &TrptDMPMemoView::FontStyle, &TrptDMPMemoView::SetFontStyle)
      .Stored(&TrptDMPMemoView::IsFontStyleStored);
  P.Prop("Frame", &TrptDMPMemoView::Frame, &TrptDMPMemoView::SetFrame);
  P.Prop("HAlign", &TrptDMPMemoView::HAlign).Default(haLeft);
  P.Prop("HideZeros", &TrptDMPMemoView::HideZeros).Default(false);
  P.Prop("Memo", &TrptDMPMemoView::Memo, &TrptDMPMemoView::SetMemo);
  P.Prop("ParentFont", &TrptDMPMemoView::ParentFont, &TrptDMPMemoView::SetParentFont).Default(true);
  P.Prop("RTLReading", &TrptDMPMemoView::RTLReading).Default(false);
  P.Prop("SuppressRepeated", &TrptDMPMemoView::SuppressRepeated).Default(false);
  P.Prop("WordWrap", &TrptDMPMemoView::WordWrap).Default(true);
  P.Prop("VAlign", &TrptDMPMemoView::VAlign).Default(vaTop);
}

void TrptDMPMemoView::SetDMPFont() {
  rptSetDMPFont(Font(), FFontStyle);
  // Extra character spacing or inner gaps would shift the text off the cell grid.
  CharSpacing = 0;
  LineSpacing = 1;
  GapX = 0;
  GapY = 0;
}

void TrptDMPMemoView::SetFontStyle(TrptDMPFontStyles Value) {
  FFontStyle = Value;
  // Detaching from the page does not touch FFontStyle, because SetParentFont copies the page's
  // style only when passed true.
  SetParentFont(false);
  SetDMPFont();
}

// Turning the flag on takes over the page's style; turning it off keeps the current style as the
// object's own. TrptDMPPage::SetFontStyle relies on the first case to refresh objects whose flag
// is already on.
void TrptDMPMemoView::SetParentFont(bool Value) {
  TrptCustomMemoView::SetParentFont(Value);
  if (Value)
    if (TrptDMPPage* p = DMPPageOf(this)) FFontStyle = p->FontStyle();
}

void TrptDMPMemoView::SetLeft(Extended Value) {
  double cells = Value / rp1CharX;
  // A left of 25 is about 2.6 cells. It normally becomes 3 cells, or 28.8 pixels, but a
  // right-aligned object is cut to 2 cells, or 19.2, so rounding does not push it to the right.
  TrptCustomMemoView::SetLeft((Align == baRight ? CellTrunc(cells) : CellNear(cells)) * rp1CharX);
}
void TrptDMPMemoView::SetTop(Extended Value) { TrptCustomMemoView::SetTop(CellNear(Value / rp1CharY) * rp1CharY); }
void TrptDMPMemoView::SetWidth(Extended Value) { TrptCustomMemoView::SetWidth(CellNear(Value / rp1CharX) * rp1CharX); }
void TrptDMPMemoView::SetHeight(Extended Value) { TrptCustomMemoView::SetHeight(CellNear(Value / rp1CharY) * rp1CharY); }

// Rounds to the nearest row, not up: a measured height of 40 becomes 34, while 45 becomes 51.
Extended TrptDMPMemoView::CalcHeight() { return CellNear(TrptCustomMemoView::CalcHeight() / rp1CharY) * rp1CharY; }
Extended TrptDMPMemoView::CalcWidth() { return CellNear(TrptCustomMemoView::CalcWidth() / rp1CharX) * rp1CharX; }

std::string TrptDMPMemoView::Diff(TrptComponent* Reference) {
  std::string s = TrptCustomMemoView::Diff(Reference);
  // A reference of another class, or a null one, gives null here, and the style is then left out.
  auto* r = dynamic_cast<TrptDMPMemoView*>(Reference);
  if (r && r->FFontStyle != FFontStyle) s += StyleAttr(FFontStyle);
  return s;
}

std::string TrptDMPMemoView::GetKindCaption() const { return rptGet("obDMPText"); }

void TrptDMPMemoView::DrawFrame() {
  // The frame runs through the middle of the cells around the text, half a cell outside it.
  Extended l = GetAbsLeft(), t = GetAbsTop();
  // With scale 1 and no offset, text at left 96 with width 48 gets a frame from 91.2 to 148.8
  // before rounding, six cells around five cells of text. These coordinates must be set before the
  // parent draws, as it works from them.
  FX = rptRound((l - rp1CharX / 2) * FScaleX + FOffsetX);
  FY = rptRound((t - rp1CharY / 2) * FScaleY + FOffsetY);
  FX1 = rptRound((l + Width() + rp1CharX / 2) * FScaleX + FOffsetX);
  FY1 = rptRound((t + Height() + rp1CharY / 2) * FScaleY + FOffsetY);
  TrptCustomMemoView::DrawFrame();
}

// ---- TrptDMPLineView ----

TrptDMPLineView::TrptDMPLineView(TComponent* AOwner) : TrptCustomLineView(AOwner) {
  if (ParentFont())
    if (TrptDMPPage* p = DMPPageOf(this)) FFontStyle = p->FontStyle();
}

void TrptDMPLineView::Publish(TPublisher<TrptDMPLineView>& P) {
  P.Prop("FontStyle", &TrptDMPLineView::FontStyle, &TrptDMPLineView::SetFontStyle)
      .Stored(&TrptDMPLineView::IsFontStyleStored);
  P.Prop("ParentFont", &TrptDMPLineView::ParentFont, &TrptDMPLineView::SetParentFont).Default(true);
}

void TrptDMPLineView::SetFontStyle(TrptDMPFontStyles Value) {
  FFontStyle = Value;
  SetParentFont(false);
}

void TrptDMPLineView::SetParentFont(bool Value) {
  TrptCustomLineView::SetParentFont(Value);
  if (Value)
    if (TrptDMPPage* p = DMPPageOf(this)) FFontStyle = p->FontStyle();
}

// Puts the line in the middle of a cell, where frames also run. A left of 20 lies in cell 2 and
// becomes 24; a right-aligned 28 rounds to 3 cells and steps back half a cell, also to 24; -12
// becomes -14.4. In the plain case a stored value maps to itself, as 24 gives 24 again.
void TrptDMPLineView::SetLeft(Extended Value) {
  double cells = Value / rp1CharX, x;
  if (Value < 0) x = CellTrunc(cells) * rp1CharX - rp1CharX / 2;
  else if (Align == baRight) x = CellNear(cells) * rp1CharX - rp1CharX / 2;
  else x = CellTrunc(cells) * rp1CharX + rp1CharX / 2;
  TrptCustomLineView::SetLeft(x);
}
void TrptDMPLineView::SetTop(Extended Value) {
  // A top of 40 falls in row 2 and becomes 42.5, the middle of that row. Cutting instead of
  // rounding keeps 42.5 unchanged when it is set again.
  TrptCustomLineView::SetTop(CellTrunc(Value / rp1CharY) * rp1CharY + rp1CharY / 2);
}
void TrptDMPLineView::SetWidth(Extended Value) {
  double cells = Value / rp1CharX;
  // A line stretched to its parent's width is cut so that it does not grow past it: 105 pixels
  // becomes 96, where rounding would give 105.6.
  TrptCustomLineView::SetWidth((Align == baWidth ? CellTrunc(cells) : CellNear(cells)) * rp1CharX);
}

std::string TrptDMPLineView::Diff(TrptComponent* Reference) {
  std::string s = TrptCustomLineView::Diff(Reference);
  auto* r = dynamic_cast<TrptDMPLineView*>(Reference);
  if (r && r->FFontStyle != FFontStyle) s += StyleAttr(FFontStyle);
  return s;
}

std::string TrptDMPLineView::GetKindCaption() const { return rptGet("obDMPLine"); }

// ---- TrptDMPCommand ----

TrptDMPCommand::TrptDMPCommand(TComponent* AOwner) : TrptView(AOwner) {}

void TrptDMPCommand::Publish(TPublisher<TrptDMPCommand>& P) { P.Prop("Command", &TrptDMPCommand::Command); }

void TrptDMPCommand::SetLeft(Extended Value) { TrptView::SetLeft(CellNear(Value / rp1CharX) * rp1CharX); }
void TrptDMPCommand::SetTop(Extended Value) { TrptView::SetTop(CellNear(Value / rp1CharY) * rp1CharY); }

std::string TrptDMPCommand::Diff(TrptComponent* Reference) {
  std::string s = TrptView::Diff(Reference);
  auto* r = dynamic_cast<TrptDMPCommand*>(Reference);
  // The command can hold quotes and control characters, so it is escaped before it goes into an
  // attribute.
  if (r && r->Command != Command) s += " Command=\"" + rptEscapeAttr(Command) + "\"";
  return s;
}

std::string TrptDMPCommand::GetKindCaption() const { return rptGet("obDMPCmd"); }

// ---- TrptDMPPage ----

TrptDMPPage::TrptDMPPage(TComponent* AOwner) : TrptReportPage(AOwner) { rptSetDMPFont(Font(), FFontStyle); }

void TrptDMPPage::Publish(TPublisher<TrptDMPPage>& P) {
  P.Prop("FontStyle", &TrptDMPPage::FontStyle, &TrptDMPPage::SetFontStyle);
}

void TrptDMPPage::SetFontStyle(TrptDMPFontStyles Value) {
  FFontStyle = Value;
  rptSetDMPFont(Font(), FFontStyle);
  // Objects read the style back from this page, so FFontStyle has to be set before the loop. The
  // loop walks a copy of the list, which keeps it valid if a setter changes the page's objects.
  for (TrptComponent* c : std::vector<TrptComponent*>(GetAllObjects()))
    if (c->ParentFont()) c->SetParentFont(true);
}

void TrptDMPPage::SetDefaults() {
  // The default paper is cut to whole cells from its own size, not from a size already rounded
  // by this page's paper-size setter.
  FInDefaults = true;
  // FInDefaults must be on during this call, because it makes SetPaperSize leave the paper size
  // unrounded.
  TrptReportPage::SetDefaults();
  FInDefaults = false;
  // Each margin is one cell, converted from pixels to millimetres.
  LeftMargin = RightMargin = rp1CharX / rptMM;
  TopMargin = BottomMargin = rp1CharY / rptMM;
  // Cutting keeps the grid within the real sheet, since a partial column or row at the edge is
  // dropped.
  SetPaperDimensions(CellTrunc(PaperWidth() * rptMM / rp1CharX) * rp1CharX / rptMM,
                     CellTrunc(PaperHeight() * rptMM / rp1CharY) * rp1CharY / rptMM);
}

void TrptDMPPage::SetPaperWidth(Extended Value) {
  TrptReportPage::SetPaperWidth(Value);
  // The parent stores the value first, then the width is rounded from what it stored. The height
  // is passed on as it stands.
  SetPaperDimensions(CellNear(PaperWidth() * rptMM / rp1CharX) * rp1CharX / rptMM, PaperHeight());
}

void TrptDMPPage::SetPaperHeight(Extended Value) {
  TrptReportPage::SetPaperHeight(Value);
  SetPaperDimensions(PaperWidth(), CellNear(PaperHeight() * rptMM / rp1CharY) * rp1CharY / rptMM);
}

void TrptDMPPage::SetPaperSize(int Value) {
  // While a file is read, the width and height it stores (whole cells already) stay: the named
  // size read after them would otherwise round the paper anew (A4 from 82 to 83 columns).
  if (IsLoading && Value < 256) {
    // Read before the parent call, which replaces both with the dimensions of the named size.
    const Extended w = PaperWidth(), h = PaperHeight();
    TrptReportPage::SetPaperSize(Value);
    SetPaperDimensions(w, h);
    return;
  }
  TrptReportPage::SetPaperSize(Value);
  // SetDefaults does its own cutting afterwards and needs the exact size for it.
  if (FInDefaults) return;
  SetPaperDimensions(CellNear(PaperWidth() * rptMM / rp1CharX) * rp1CharX / rptMM,
                     CellNear(PaperHeight() * rptMM / rp1CharY) * rp1CharY / rptMM);
}

void rptRegisterDMPClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  // The page is registered for streaming only; the three objects below go to the object registry.
  RegisterClasses({TrptDMPPage::StaticClass()});
  rptObjectRegistry().AddObjectClass(TrptDMPMemoView::StaticClass(), nullptr, "", "", 0, 2);
  rptObjectRegistry().AddObjectClass(TrptDMPLineView::StaticClass(), nullptr, "", "", 0, 5);
  rptObjectRegistry().AddObjectClass(TrptDMPCommand::StaticClass(), nullptr, "", "", 0, 53);
}
