#include "report/core/rptlimits.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/graphics.h"
#include "report/core/rptbands.h"
#include "report/core/rptbarcodeview.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptoptions.h"
#include "report/core/rptstyles.h"
#include "report/core/rptview.h"

namespace {

// Object bounds are pixels at 96 per inch: 100000 is about 26 metres, far outside any page.
constexpr double kFarOutside = 100000;
// Paper sizes and margins are millimetres: the same 26 metres, in whole millimetres.
constexpr double kFarOutsideMM = 26458;
// Gaps, spacing and corner curves inside one object, in pixels (about 26 cm).
constexpr double kInsideObject = 1000;
// Rows of a band without a dataset and records of a range: each one is a printed band.
constexpr double kMaxRows = 1000000;

std::vector<TrptValueLimit> BuildLimits() {
  const TClass comp = TrptComponent::StaticClass(), page = TrptReportPage::StaticClass(),
               band = TrptDataBand::StaticClass(), memo = TrptCustomMemoView::StaticClass();
  return {
      {comp, "Left", -kFarOutside, kFarOutside},
      {comp, "Top", -kFarOutside, kFarOutside},
      {comp, "Width", 0, kFarOutside},
      {comp, "Height", 0, kFarOutside},
      {page, "PaperWidth", 0, kFarOutsideMM},
      {page, "PaperHeight", 0, kFarOutsideMM},
      {page, "LeftMargin", 0, kFarOutsideMM},
      {page, "RightMargin", 0, kFarOutsideMM},
      {page, "TopMargin", 0, kFarOutsideMM},
      {page, "BottomMargin", 0, kFarOutsideMM},
      {page, "ColumnWidth", 0, kFarOutsideMM},
      {page, "Columns", 0, rptMaxColumns},
      {band, "Columns", 0, rptMaxColumns},
      {band, "ColumnWidth", 0, kFarOutside},
      {band, "ColumnGap", 0, kFarOutside},
      {band, "RowCount", 0, kMaxRows},
      {memo, "GapX", 0, kInsideObject},
      {memo, "GapY", 0, kInsideObject},
      {memo, "CharSpacing", 0, kInsideObject},
      {memo, "LineSpacing", 0, kInsideObject},
      {memo, "ParagraphGap", 0, kInsideObject},
      {memo, "Rotation", -360, 360},
      {TrptBarCodeView::StaticClass(), "Rotation", -360, 360},
      {TrptBarCodeView::StaticClass(), "Zoom", 0.01, 100},
      {TrptShapeView::StaticClass(), "Curve", 0, kInsideObject},
      {TrptFrame::StaticClass(), "Width", 0, 100},
      {TrptFrame::StaticClass(), "ShadowWidth", 0, 100},
      // Points; a height is pixels, negative for the character height (1000 points at 96 dpi).
      {TFont::StaticClass(), "Size", 1, 1000},
      {TFont::StaticClass(), "Height", -1334, 1334},
      {TrptPrintOptions::StaticClass(), "Copies", 1, 999},
      {TrptPreviewOptions::StaticClass(), "OutlineWidth", 0, 10000},
      {TrptPreviewOptions::StaticClass(), "Zoom", 0.01, 100},
      {TrptEngineOptions::StaticClass(), "MaxMemSize", 0, 1048576},
      {TrptDataSet::StaticClass(), "RangeEndCount", 0, kMaxRows},
  };
}

const std::vector<TrptValueLimit>& Limits() {
  static const std::vector<TrptValueLimit> limits = BuildLimits();
  return limits;
}

std::string NumberText(double V) { return FloatToStr(V); }

}  // namespace

const TrptValueLimit* rptValueLimits(size_t& Count) {
  Count = Limits().size();
  return Limits().data();
}

const TrptValueLimit* rptFindValueLimit(const TObject* Obj, std::string_view Name) {
  if (!Obj) return nullptr;
  const TrptValueLimit* best = nullptr;
  int bestDepth = -1;
  for (const TrptValueLimit& l : Limits()) {
    if (!SameText(std::string(Name), l.Name) || !Obj->InheritsFrom(l.Class)) continue;
    // The row of the most derived class wins.
    int depth = 0;
    for (TClass c = l.Class; c; c = c->Parent) ++depth;
    if (depth > bestDepth) {
      best = &l;
      bestDepth = depth;
    }
  }
  return best;
}

void rptCheckEditedValue(const TObject* Obj, std::string_view Name, double Value, const std::string& Text) {
  const TrptValueLimit* l = rptFindValueLimit(Obj, Name);
  if (!l) return;
  if (std::isfinite(Value) && Value >= l->Min && Value <= l->Max) return;
  throw EConvertError("'" + Trim(Text) + "' is out of range: " + l->Name + " takes " + NumberText(l->Min) +
                      " to " + NumberText(l->Max));
}

void rptCheckLoadedValue(const TObject* Obj, std::string_view Name, double Value, std::string_view Text) {
  const TrptValueLimit* l = rptFindValueLimit(Obj, Name);
  if (!l) return;
  const double low = std::min(l->Min, -l->Max);
  if (std::isfinite(Value) && Value >= low && Value <= l->Max) return;
  throw EReadError("Invalid property value: " + std::string(l->Name) + "=\"" + std::string(Text) +
                   "\" lies outside " + NumberText(low) + " to " + NumberText(l->Max));
}
