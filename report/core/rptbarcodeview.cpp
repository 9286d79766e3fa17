/*
 * Turns a report object's text into bars. GetData takes the text from a data field or, failing
 * that, from an expression; SizeForDrawing copies the properties into the generator and fits the
 * view to the code; Draw paints it. FErrorText links the steps: SizeForDrawing clears or fills it,
 * Draw shows bars or the message by it, and DrawnOverhang returns nothing while it is set.
 * DrawnOverhang measures with what the generator was last given, so SizeForDrawing has to run
 * before it.
 */
#include "report/core/rptbarcodeview.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/typinfo.h"
#include "platform/rtl/variant.h"
#include "platform/vcl/graphics.h"
#include "report/core/rptdataset.h"
#include "report/core/rptregistry.h"
#include "report/core/rptres.h"
#include "script/sc_iinterpreter.h"

ORV_CLASS_IMPL(TrptBarCodeView, TrptView)
ORV_CLASS_IMPL(TrptBarCodeObject, TComponent)

namespace {
constexpr int32_t kTransparent = 536870911;
}

TrptBarCodeView::TrptBarCodeView(TComponent* AOwner)
    : TrptView(AOwner), FBarcode(std::make_unique<TrptBarcode>(nullptr)) {
  // Publish names the same value as the default of Color, so the two must change together.
  Color = kTransparent;
}

TrptBarCodeView::~TrptBarCodeView() = default;

void TrptBarCodeView::Publish(TPublisher<TrptBarCodeView>& P) {
  P.Prop("BarType", &TrptBarCodeView::BarType);
  P.Prop("BrushStyle", &TrptBarCodeView::BrushStyle).Default(bsSolid);
  P.Prop("CalcCheckSum", &TrptBarCodeView::CalcCheckSum).Default(false);
  P.Prop("Color", &TrptBarCodeView::Color).Type("TColor").Default(kTransparent);
  P.Prop("DataField", &TrptBarCodeView::DataField);
  P.Prop("DataSet", &TrptBarCodeView::DataSet, &TrptBarCodeView::SetDataSet);
  P.Prop("DataSetName", &TrptBarCodeView::DataSetName, &TrptBarCodeView::SetDataSetName);
  P.Prop("Expression", &TrptBarCodeView::Expression);
  P.Prop("Frame", &TrptBarCodeView::Frame, &TrptBarCodeView::SetFrame);
  P.Prop("HAlign", &TrptBarCodeView::HAlign).Default(haLeft);
  P.Prop("Rotation", &TrptBarCodeView::Rotation);
  P.Prop("ShowText", &TrptBarCodeView::ShowText).Default(true);
  P.Prop("Text", &TrptBarCodeView::Text);
  P.Prop("Zoom", &TrptBarCodeView::Zoom);
}

std::string TrptBarCodeView::GetKindCaption() const { return rptGet("obBarC"); }

void TrptBarCodeView::GetData() {
  TrptView::GetData();
  // The data field wins over the expression; with neither, or with an expression but no report to
  // calculate it, Text stays as it was.
  if (HasDataField()) {
    Text = VarToStr(DataSet()->GetValue(DataField));
  } else if (!Expression.empty()) {
    if (TrptReport* r = GetReport()) Text = VarToStr(r->Calc(Expression));
  }
}

void TrptBarCodeView::SizeForDrawing() {
  TrptBarcode* b = FBarcode.get();
  b->Angle = Rotation;
  b->Checksum = CalcCheckSum;
  b->Typ = BarType;
  b->Color = Color == kTransparent ? 16777215 : Color;
  b->Text = Text;
  FErrorText.clear();
  const Extended oldWidth = Width();
  // This corrects the property itself, so a zero or negative Zoom reads as 1 from here on.
  if (Zoom < 0.0001) Zoom = 1;
  try {
    int w = b->Width();
    // Bars at 0 or 180 degrees run along the width; at other angles their length becomes the
    // height.
    if (Rotation == 0 || Rotation == 180) SetWidth(w * Zoom);
    else SetHeight(w * Zoom);
  } catch (const Exception& E) {
    b->Text = "12345678";
    FErrorText = E.Message();
  }
  // A right-aligned view at 100, shrunk from 80 to 60 wide, moves to 120 and still ends at 180; a
  // centred one moves to 110. An unchanged width gives a shift of 0.
  if (HAlign == haRight) SetLeft(Left() + (oldWidth - Width()));
  else if (HAlign == haCenter) SetLeft(Left() + (oldWidth - Width()) / 2);
}

TrptOverhang TrptBarCodeView::DrawnOverhang() {
  if (!FErrorText.empty()) return {};
  // Measured at four times the view's size, so that rounding to whole pixels costs a quarter.
  constexpr Extended kFine = 4;
  const RECT r{0, 0, rptRound(Width() * kFine), rptRound(Height() * kFine)};
  if (r.right <= 0 || r.bottom <= 0) return {};
  RECT d;
  try {
    d = FBarcode->DrawnRect(r, ShowText);
  } catch (const Exception&) {
    return {};
  }
  // For a view 50 wide r spans 0 to 200; bars drawn from -10 to 206 give 2.5 on the left and 1.5
  // on the right.
  return TrptOverhang{std::max(0, -d.left) / kFine, std::max(0, -d.top) / kFine, std::max(0, d.right - r.right) / kFine,
                      std::max(0, d.bottom - r.bottom) / kFine};
}

void TrptBarCodeView::Draw(TCanvas* Canvas, Extended ScaleX, Extended ScaleY, Extended OffsetX, Extended OffsetY) {
  TrptBarcode* b = FBarcode.get();
  // Sizing may move and resize the view, so it comes before BeginDraw and the use of FX to FY1.
  SizeForDrawing();
  BeginDraw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY);
  DrawBackground();
  if (FErrorText.empty()) {
    try {
      b->DrawToCanvas(Canvas, RECT{FX, FY, FX1, FY1}, ShowText);
    } catch (const Exception& E) {
      // A failure while painting ends in the same message as one found while sizing.
      FErrorText = E.Message();
    }
  }
  if (!FErrorText.empty()) {
    Canvas->Font()->SetName("Arial");
    Canvas->Font()->SetSize(rptRound(ScaleY * 8));
    Canvas->Font()->SetColor(255);
    Canvas->Font()->SetStyle(TFontStyles());
    Canvas->Font()->SetOrientation(0);
    Canvas->Brush()->SetStyle(bsClear);
    RECT r{FX + 2, FY + 2, FX1, FY1};
    // TextRect gets a copy, which keeps ErrorText() as it was caught.
    std::string text = FErrorText;
    Canvas->TextRect(r, text, TTextFormat{tfWordBreak});
  }
  DrawFrame();
}

void rptRegisterBarcodeClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  rptObjectRegistry().AddObjectClass(TrptBarCodeView::StaticClass(), nullptr, "", "Other", 0, 23);
  // These names stay in the global script for as long as it lives.
  TscScript* g = scGlobalScript();
  TObject* saved = g->Registrar;
  g->Registrar = nullptr;
  g->AddEnum("TrptBarcodeType",
             "bcCode_2_5_interleaved, bcCode_2_5_industrial, bcCode_2_5_matrix, bcCode39, bcCode39Extended, "
             "bcCode128A, bcCode128B, bcCode128C, bcCode93, bcCode93Extended, bcCodeMSI, bcCodePostNet, "
             "bcCodeCodabar, bcCodeEAN8, bcCodeEAN13, bcCodeUPC_A, bcCodeUPC_E0, bcCodeUPC_E1, bcCodeUPC_Supp2, "
             "bcCodeUPC_Supp5, bcCodeEAN128A, bcCodeEAN128B, bcCodeEAN128C");
  g->AddClass(TrptBarCodeView::StaticClass(), "TrptView");
  g->Registrar = saved;
}
