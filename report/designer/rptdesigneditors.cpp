/*
 * Shows report properties in the object inspector as text, lists, drawings or dialogs, and writes
 * the user's choice back. The dialog editors share one pattern: take a hook from the common
 * rptEditorDialogs table, hand it a copy of the value, and store the copy only when the hook
 * answers true. Measures are kept in one unit and shown in the designer's current one, so each
 * GetValue and its SetValue must stay exact inverses. Event editors work on the script lines in
 * the designer's code window. None of this reaches the inspector until rptRegisterDesignerEditors
 * has entered the editors in the registry.
 */
#include "report/designer/rptdesigneditors.h"

#include <cmath>
#include <memory>

#include "platform/rtl/lists.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/typinfo.h"
#include "platform/vcl/graphics.h"
#include "platform/win/wingdi.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptdmp.h"
#include "report/core/rptoptions.h"
#include "report/core/rptregistry.h"
#include "report/core/rptres.h"
#include "report/core/rptservices.h"
#include "report/core/rptstyles.h"
#include "report/core/rptutils.h"
#include "report/core/rptview.h"
#include "report/designer/rptcodeeditor.h"
#include "report/designer/rptcodetemplates.h"
#include "report/designer/rptcompeditors.h"
#include "report/designer/rptdesigntexts.h"

ORV_CLASS_IMPL(TrptMemoProperty, TrptClassProperty)
ORV_CLASS_IMPL(TrptFrameProperty, TrptClassProperty)
ORV_CLASS_IMPL(TrptPictureProperty, TrptClassProperty)
ORV_CLASS_IMPL(TrptBitmapProperty, TrptClassProperty)
ORV_CLASS_IMPL(TrptStringsProperty, TrptClassProperty)
ORV_CLASS_IMPL(TrptDisplayFormatProperty, TrptStringProperty)
ORV_CLASS_IMPL(TrptDataSetProperty, TrptPropertyEditor)
ORV_CLASS_IMPL(TrptDataFieldProperty, TrptPropertyEditor)
ORV_CLASS_IMPL(TrptEventProperty, TrptStringProperty)
ORV_CLASS_IMPL(TrptLocSizeXProperty, TrptFloatProperty)
ORV_CLASS_IMPL(TrptLocSizeYProperty, TrptLocSizeXProperty)
ORV_CLASS_IMPL(TrptPaperXProperty, TrptFloatProperty)
ORV_CLASS_IMPL(TrptPaperYProperty, TrptPaperXProperty)
ORV_CLASS_IMPL(TrptBrushProperty, TrptEnumProperty)
ORV_CLASS_IMPL(TrptFrameStyleProperty, TrptEnumProperty)
ORV_CLASS_IMPL(TrptBooleanProperty, TrptEnumProperty)

TrptDesignerServices* rptDesignerServices(TrptCustomDesigner* Designer) {
  // A cross-cast on the run-time type: the two interfaces are separate bases of the designer
  // window, so a static cast would not do.
  return dynamic_cast<TrptDesignerServices*>(Designer);
}

TrptEditorDialogHooks& rptEditorDialogs() {
  // Built on the first call, so other units can fill hooks during start-up whatever order they are
  // initialised in. Callers get a reference to the one table, and an editor reads its hook afresh
  // at each Edit.
  static TrptEditorDialogHooks h;
  return h;
}

std::string rptUnitsText(double Value) { return rptFloatToText(static_cast<Extended>(Value)); }

namespace {

int UnitsOf(TrptCustomDesigner* D) {
  TrptDesignerServices* s = rptDesignerServices(D);
  return s ? s->DesignerUnits() : 0;
}

// The first object's text becomes the reference to its data field: [data set."field"].
void UpdateFieldReference(TObject* First) {
  // Leaves the text alone unless the object is a memo with a data field inside a report. For a
  // data set shown as Orders and the field Total the text becomes [Orders."Total"].
  auto* memo = dynamic_cast<TrptCustomMemoView*>(First);
  if (!memo || !memo->HasDataField()) return;
  TrptReport* report = memo->GetReport();
  if (!report) return;
  memo->SetText("[" + report->DataSetUserName(memo->DataSet()) + ".\"" + memo->DataField + "\"]");
}

}  // namespace

// ---- Dialog editors ----

int TrptMemoProperty::GetAttributes() { return rptpaDialog | rptpaReadOnly; }
// The hook gets the memo as well as the lines, but only the local list is meant to change. The
// memo is written once, after OK, so cancelling leaves it as it was.
bool TrptMemoProperty::Edit() {
  auto& hook = rptEditorDialogs().EditMemo;
  auto* memo = dynamic_cast<TrptCustomMemoView*>(GetComponent());
  if (!hook || !memo) return false;
  TStringList lines;
  lines.Assign(memo->Memo());
  if (!hook(Designer, memo, &lines)) return false;
  memo->SetMemo(&lines);
  return true;
}

int TrptFrameProperty::GetAttributes() { return rptpaDialog | rptpaReadOnly; }
// The result is assigned into the frame the component already has, so pointers to that frame stay
// valid. The same holds for the picture, bitmap and string-list editors below.
bool TrptFrameProperty::Edit() {
  auto& hook = rptEditorDialogs().EditFrame;
  auto* frame = dynamic_cast<TrptFrame*>(GetObjectProp(GetComponent(), GetPropInfo()));
  if (!hook || !frame) return false;
  TrptFrame copy;
  copy.Assign(frame);
  if (!hook(Designer, &copy)) return false;
  frame->Assign(&copy);
  return true;
}

int TrptPictureProperty::GetAttributes() { return rptpaDialog | rptpaReadOnly; }
// A missing picture, one without a graphic and one with an empty graphic all read as not assigned.
std::string TrptPictureProperty::GetValue() {
  auto* pic = dynamic_cast<TPicture*>(GetObjectProp(GetComponent(), GetPropInfo()));
  return rptGet(pic && pic->Graphic() && !pic->Graphic()->Empty() ? "prPict" : "prNotAssigned");
}
bool TrptPictureProperty::Edit() {
  auto& hook = rptEditorDialogs().EditPicture;
  auto* pic = dynamic_cast<TPicture*>(GetObjectProp(GetComponent(), GetPropInfo()));
  if (!hook || !pic) return false;
  TPicture copy;
  copy.Assign(pic);
  if (!hook(Designer, &copy)) return false;
  pic->Assign(&copy);
  return true;
}

int TrptBitmapProperty::GetAttributes() { return rptpaDialog | rptpaReadOnly; }
std::string TrptBitmapProperty::GetValue() { return rptGet("prPict"); }
// The picture hook takes a TPicture, so the bitmap travels inside a temporary one and the
// resulting graphic is assigned back.
bool TrptBitmapProperty::Edit() {
  auto& hook = rptEditorDialogs().EditPicture;
  auto* bmp = dynamic_cast<TBitmap*>(GetObjectProp(GetComponent(), GetPropInfo()));
  if (!hook || !bmp) return false;
  TPicture copy;
  copy.Assign(bmp);
  if (!hook(Designer, &copy)) return false;
  bmp->Assign(copy.Graphic());
  return true;
}

int TrptStringsProperty::GetAttributes() { return rptpaDialog | rptpaReadOnly; }
// The property may hold any TStrings descendant; the copy is a TStringList because TStrings itself
// is abstract.
bool TrptStringsProperty::Edit() {
  auto& hook = rptEditorDialogs().EditStrings;
  auto* lines = dynamic_cast<TStrings*>(GetObjectProp(GetComponent(), GetPropInfo()));
  if (!hook || !lines) return false;
  TStringList copy;
  copy.Assign(lines);
  if (!hook(Designer, &copy)) return false;
  lines->Assign(&copy);
  return true;
}

int TrptDisplayFormatProperty::GetAttributes() { return rptpaDialog | rptpaMultiSelect | rptpaReadOnly; }
// Shows the format's class name in parentheses, not its settings; the base text serves only when
// there is no memo or no format.
std::string TrptDisplayFormatProperty::GetValue() {
  auto* memo = dynamic_cast<TrptCustomMemoView*>(GetComponent());
  if (memo && memo->DisplayFormat()) return "(" + std::string(TrptFormat::StaticClass()->Name) + ")";
  return TrptStringProperty::GetValue();
}
// Typed text is ignored: the format changes only through Edit.
void TrptDisplayFormatProperty::SetValue(const std::string&) {}
bool TrptDisplayFormatProperty::Edit() {
  auto& hook = rptEditorDialogs().EditFormat;
  auto* first = dynamic_cast<TrptCustomMemoView*>(GetComponent());
  if (!hook || !first) return false;
  TrptFormat copy;
  // The first selected memo's format fills the dialog. On OK the result replaces the format of
  // each selected memo not marked rfDontModify, even where the formats differed before.
  copy.Assign(first->DisplayFormat());
  if (!hook(Designer, &copy)) return false;
  for (TObject* o : Objects)
    if (auto* m = dynamic_cast<TrptCustomMemoView*>(o); m && !m->Restrictions.Contains(rfDontModify))
      m->SetDisplayFormat(&copy);
  return true;
}

// ---- Data ----

int TrptDataSetProperty::GetAttributes() { return rptpaValueList | rptpaMultiSelect; }
// The name shown belongs to the report, not to the data set, so without a report even an assigned
// data set reads as not assigned.
std::string TrptDataSetProperty::GetValue() {
  auto* ds = dynamic_cast<TrptDataSet*>(GetObjectProp(GetComponent(), GetPropInfo()));
  TrptComponent* c = GetRptComponent();
  TrptReport* report = c ? c->GetReport() : nullptr;
  if (ds && report) return report->DataSetUserName(ds);
  return rptGet("prNotAssigned");
}
void TrptDataSetProperty::GetValues() {
  TrptPropertyEditor::GetValues();
  TrptComponent* c = GetRptComponent();
  TrptReport* report = c ? c->GetReport() : nullptr;
  if (!report) return;
  report->ListDataSets(Values(), false);
  // When the edited object is itself a data set, it is taken out of the list so that it cannot be
  // picked as its own source. The index is tested because the report may not list it.
  if (auto* self = dynamic_cast<TrptDataSet*>(c)) {
    const int i = Values()->IndexOf(report->DataSetUserName(self));
    if (i >= 0) Values()->Delete(i);
  }
}
// The name is resolved before the loop, so an unknown one raises while every selected object still
// has its old data set.
void TrptDataSetProperty::SetValue(const std::string& Value) {
  TrptDataSet* ds = nullptr;
  if (!Value.empty()) {
    TrptComponent* c = GetRptComponent();
    TrptReport* report = c ? c->GetReport() : nullptr;
    ds = report ? report->GetDataset(Value) : nullptr;
    if (!ds) InvalidValue();
  }
  // Objects and Props run in parallel: each object is written through its own property info, since
  // the selection may mix classes. A null ds clears the property.
  for (size_t i = 0; i < Objects.size(); ++i) SetObjectProp(Objects[i], Props[i], ds);
  // The memo's text contains the data set's name, so it is rebuilt after the change.
  UpdateFieldReference(GetComponent());
}

int TrptDataFieldProperty::GetAttributes() { return rptpaValueList | rptpaMultiSelect; }
std::string TrptDataFieldProperty::GetValue() { return GetStrValue(); }
// The fields come from the first object's data set; without one, no field names are added.
void TrptDataFieldProperty::GetValues() {
  TrptPropertyEditor::GetValues();
  auto* view = dynamic_cast<TrptView*>(GetComponent());
  if (view && view->DataSet()) view->DataSet()->GetFieldList(Values());
}
void TrptDataFieldProperty::SetValue(const std::string& Value) {
  // Stored first, because UpdateFieldReference reads the field name back from the memo.
  SetStrValue(Value);
  UpdateFieldReference(GetComponent());
}

// ---- Script events ----

int TrptEventProperty::GetAttributes() { return rptpaValueList | rptpaMultiSelect; }
// The event's type name picks the handlers that fit. Without a code window, a report or property
// info, only what the base class lists remains.
void TrptEventProperty::GetValues() {
  TrptPropertyEditor::GetValues();
  TrptDesignerServices* s = rptDesignerServices(Designer);
  TrptSyntaxMemo* code = s ? s->CodeWindow() : nullptr;
  if (!code || !Designer->Report || !GetPropInfo()) return;
  rptListEventHandlers(code->Lines(), Designer->Report->ScriptLanguage, GetPropInfo()->PropType->Name, Values());
}
// The default handler name joins the object's name and the event's: Memo1 and OnBeforePrint give
// Memo1OnBeforePrint. The result is true only when the handler was missing or the property was
// empty; jumping to a handler already named there returns false.
bool TrptEventProperty::Edit() {
  if (!GetPropInfo()) return false;
  std::string name = GetValue();
  auto* c = dynamic_cast<TComponent*>(GetComponent());
  const bool made =
      rptGoToEventHandler(Designer, name, (c ? c->Name() : std::string()) + GetName(), GetPropInfo()->PropType->Name);
  // The name differs only when it was empty before. A typed name whose handler was just inserted
  // is already stored and needs no second write.
  if (made && name != GetValue()) SetValue(name);
  return made;
}

// Name is both input and output: an empty one is filled in here, and the caller must store it.
// Nothing is changed before the code window and the report are known to exist.
bool rptGoToEventHandler(TrptCustomDesigner* Designer, std::string& Name, const std::string& NewName,
                         const std::string& EventType) {
  TrptDesignerServices* s = rptDesignerServices(Designer);
  TrptSyntaxMemo* code = s ? s->CodeWindow() : nullptr;
  if (!code || !Designer->Report) return false;
  const std::string lang = Designer->Report->ScriptLanguage;
  if (!Name.empty()) {
    const int at = rptLocateEventHandler(code->Lines(), lang, Name);
    if (at >= 0) {
      Designer->SetPage(nullptr);
      code->PlaceCaret(1, at + 3);
      return false;
    }
    // A typed name the script does not have yet gets its handler like a new one.
  } else {
    Name = NewName;
  }
  // Searched again because NewName may already be in the script; such a handler is reused instead
  // of being inserted twice. For a typed name that was not found above, this search fails again
  // and leads to the insertion.
  int line = rptLocateEventHandler(code->Lines(), lang, Name);
  // The insertion returns the caret line itself, so the offset of 3 applies only to a handler that
  // was found.
  if (line < 0) line = rptAddEventHandler(code->Lines(), lang, EventType, Name);
  else line += 3;
  Designer->SetPage(nullptr);
  // The script may just have grown through Lines, so the view is refreshed before the caret is
  // placed in the new text.
  code->RefreshView();
  code->PlaceCaret(3, line);
  return true;
}

// ---- Measures ----

namespace {

// Positions and sizes beyond this many pixels (about 26 metres) lie far outside any page.
constexpr double kDesignEditorsFarOutside = 100000;

// Refuses a measure no page can hold before anything is written: a negative size (Negative
// false) and any value far outside any page. Pixels is the value in pixels; Text what was typed.
void DesignEditorsCheckMeasure(double Pixels, bool NegativeAllowed, const std::string& Text) {
  const std::string shown = "'" + Trim(Text) + "'";
  if (!NegativeAllowed && Pixels < 0) throw EConvertError(shown + " is negative: a size cannot be negative");
  // NaN fails every comparison and would slip past both range tests, hence the explicit finiteness
  // test.
  if (!std::isfinite(Pixels) || std::fabs(Pixels) > kDesignEditorsFarOutside)
    throw EConvertError(shown + " lies far outside any page");
}

}  // namespace

int TrptLocSizeXProperty::GetAttributes() { return rptpaMultiSelect; }
// The stored value is in pixels, 96 to the inch. A stored 96 shows as 2.54 centimetres, 1 inch, 96
// pixels or, with the horizontal cell of 9.6, 10 characters. The vertical editor inherits this and
// changes only the cell size, to 17.
std::string TrptLocSizeXProperty::GetValue() {
  const double v = GetFloatValue();
  switch (UnitsOf(Designer)) {
    case 0: return rptUnitsText(v / 96 * 2.54);
    case 1: return rptUnitsText(v / 96);
    case 3: return rptUnitsText(v / CharRatio());
    default: return rptUnitsText(v);
  }
}
// Works in three steps: parse, convert to pixels, check. Only then is the value written, so a
// raised error leaves the property alone. In characters, 12 typed for Top becomes 12 * 17 = 204
// pixels.
void TrptLocSizeXProperty::SetValue(const std::string& Value) {
  const double t = static_cast<double>(rptTextToFloat(Value));
  double px = t;
  switch (UnitsOf(Designer)) {
    case 0: px = t * 96 / 2.54; break;
    case 1: px = t * 96; break;
    case 3: px = t * CharRatio(); break;
    default: break;
  }
  // Left and Top may lie left of or above the page; a width, height or gap cannot be negative.
  const std::string name = GetName();
  // The sign rule goes by property name because this editor also serves widths, heights and the
  // data band's column measures. A new property that may be negative has to be added here. The
  // check takes pixels, so the limit is the same in each unit.
  DesignEditorsCheckMeasure(px, name == "Left" || name == "Top", Value);
  SetFloatValue(px);
}

int TrptPaperXProperty::GetAttributes() { return rptpaMultiSelect; }
// Paper measures are stored in millimetres, unlike positions. A width of 210 shows as 21
// centimetres, 8.27 inches, 793.70 pixels or 82.68 characters.
std::string TrptPaperXProperty::GetValue() {
  const double v = GetFloatValue();
  switch (UnitsOf(Designer)) {
    case 0: return rptUnitsText(v / 10);
    case 1: return rptUnitsText(v / 25.4);
    case 3: return rptUnitsText(v * 96 / 25.4 / CharRatio());
    default: return rptUnitsText(v * 96 / 25.4);
  }
}
// The inverse of GetValue, giving millimetres: 8.5 typed in inches is stored as 215.9.
void TrptPaperXProperty::SetValue(const std::string& Value) {
  const double t = static_cast<double>(rptTextToFloat(Value));
  double mm = t;
  switch (UnitsOf(Designer)) {
    case 0: mm = t * 10; break;
    case 1: mm = t * 25.4; break;
    case 3: mm = t * 25.4 / 96 * CharRatio(); break;
    default: mm = t * 25.4 / 96; break;
  }
  // Paper sizes and margins are never negative.
  DesignEditorsCheckMeasure(mm * 96 / 25.4, false, Value);
  SetFloatValue(mm);
}

// ---- Drawn enumerations ----

int TrptBrushProperty::GetAttributes() { return rptpaValueList | rptpaMultiSelect | rptpaOwnerDraw; }
// The base class draws the row first and the sample goes on top at its left. The index is cast
// straight to a brush style, so the list must keep the order of TBrushStyle. In a row 16 pixels
// high the sample is a square of 12.
void TrptBrushProperty::DrawListItem(TCanvas* Canvas, int Index, const RECT& R) {
  TrptEnumProperty::DrawListItem(Canvas, Index, R);
  if (!Canvas) return;
  // The canvas is shared with the other rows, so the brush is put back afterwards.
  const TBrushStyle saved = Canvas->Brush()->Style();
  const TColor savedColor = Canvas->Brush()->Color();
  Canvas->Pen()->SetColor(clBlack);
  Canvas->Brush()->SetColor(clBlack);
  Canvas->Brush()->SetStyle(static_cast<TBrushStyle>(Index));
  Canvas->Rectangle(R.left + 2, R.top + 2, R.left + (R.bottom - R.top) - 2, R.bottom - 2);
  Canvas->Brush()->SetStyle(saved);
  Canvas->Brush()->SetColor(savedColor);
}
void TrptBrushProperty::DrawValue(TCanvas* Canvas, const RECT& R) {
  TrptEnumProperty::DrawValue(Canvas, R);
  if (!Canvas) return;
  const TBrushStyle saved = Canvas->Brush()->Style();
  const TColor savedColor = Canvas->Brush()->Color();
  Canvas->Pen()->SetColor(clBlack);
  Canvas->Brush()->SetColor(clBlack);
  // The current value takes the place of the list index. The square is smaller than in the list:
  // 11 pixels in a cell 16 high.
  Canvas->Brush()->SetStyle(static_cast<TBrushStyle>(GetOrdValue()));
  Canvas->Rectangle(R.left, R.top + 1, R.left + (R.bottom - R.top) - 5, R.bottom - 4);
  Canvas->Brush()->SetStyle(saved);
  Canvas->Brush()->SetColor(savedColor);
}

namespace {

// A two-pixel sample line of frame style Style from X, 32 pixels long, at height Y; the double
// style is two solid lines two pixels apart.
void FrameSample(TCanvas* C, int Style, int X, int Y) {
  C->Pen()->SetColor(clBlack);
  // The double style has no pen style of its own. The other values are cast directly, so
  // TrptFrameStyle must number them as TPenStyle does.
  if (Style == fsDouble) {
    C->Pen()->SetStyle(psSolid);
    for (int dy : {-2, 1}) {
      C->MoveTo(X, Y + dy);
      C->LineTo(X + 32, Y + dy);
    }
  } else {
    C->Pen()->SetStyle(static_cast<TPenStyle>(Style));
    for (int dy : {0, 1}) {
      C->MoveTo(X, Y + dy);
      C->LineTo(X + 32, Y + dy);
    }
  }
  // SampleBox sets only the pen's colour; a dashed pen left here would give the next box a dashed
  // outline.
  C->Pen()->SetStyle(psSolid);
}

void SampleBox(TCanvas* C, int L, int T, int R, int B) {
  // The brush colour is restored because the frame style list fills each row with the current
  // brush; left white, it would lose the row's background.
  const TColor brush = C->Brush()->Color();
  C->Pen()->SetColor(static_cast<TColor>(0x808080));
  C->Brush()->SetColor(clWhite);
  C->Rectangle(L, T, R, B);
  C->Brush()->SetColor(brush);
}

}  // namespace

int TrptFrameStyleProperty::GetAttributes() { return rptpaValueList | rptpaMultiSelect | rptpaOwnerDraw; }
// Room for the sample, which ends 36 pixels from the row's left edge; the text begins at 40.
int TrptFrameStyleProperty::ExtraListWidth() { return 36; }
// Draws the whole row without the base class, as the text has to start to the right of the sample.
// The bounds test guards only the text lookup.
void TrptFrameStyleProperty::DrawListItem(TCanvas* Canvas, int Index, const RECT& R) {
  if (!Canvas) return;
  Canvas->FillRect(R);
  if (Index >= 0 && Index < Values()->Count()) Canvas->TextOut(R.left + 40, R.top + 1, Values()->Strings(Index));
  // The box is filled white, so it must come before the line. The 32-pixel line starts one pixel
  // inside the left border and ends just short of the right one.
  SampleBox(Canvas, R.left + 2, R.top + 2, R.left + 36, R.bottom - 2);
  FrameSample(Canvas, Index, R.left + 3, (R.top + R.bottom) / 2);
}
void TrptFrameStyleProperty::DrawValue(TCanvas* Canvas, const RECT& R) {
  if (!Canvas) return;
  Canvas->TextOut(R.left + 38, R.top, GetValue());
  SampleBox(Canvas, R.left, R.top + 1, R.left + 34, R.bottom - 4);
  // The line sits halfway down the box: in a cell from 0 to 16 the box spans 1 to 12 and the line
  // is at 6.
  FrameSample(Canvas, static_cast<int>(GetOrdValue()), R.left + 1, (R.top + 1 + R.bottom - 4) / 2);
}

namespace {

void CheckBox(TCanvas* C, int L, int T, int R, int B) {
  const TColor brush = C->Brush()->Color();
  C->Pen()->SetColor(clBlack);
  C->Brush()->SetColor(clWhite);
  C->Rectangle(L, T, R, B);
  C->Brush()->SetColor(brush);
}

// Three two-segment strokes, each one pixel below the one before.
void CheckMark(TCanvas* C, int X0, int Y0, int X1, int Y1, int X2, int Y2) {
  C->Pen()->SetColor(clBlack);
  // Stacking the strokes makes the tick three pixels thick while the pen stays one pixel wide.
  for (int d = 0; d < 3; ++d) {
    C->MoveTo(X0, Y0 + d);
    C->LineTo(X1, Y1 + d);
    C->LineTo(X2, Y2 + d);
  }
}

}  // namespace

int TrptBooleanProperty::GetAttributes() { return rptpaValueList | rptpaMultiSelect | rptpaOwnerDraw; }
void TrptBooleanProperty::DrawListItem(TCanvas* Canvas, int Index, const RECT& R) {
  TrptEnumProperty::DrawListItem(Canvas, Index, R);
  if (!Canvas) return;
  const int L = R.left, T = R.top;
  CheckBox(Canvas, L + 2, T + 2, L + (R.bottom - R.top) - 2, R.bottom - 2);
  // Index 1 is True, as False comes first in the list. The tick has fixed offsets while the box
  // grows with the row height, so a change of one needs a look at the other.
  if (Index == 1) CheckMark(Canvas, L + 5, T + 6, L + 7, T + 8, L + 12, T + 3);
}
void TrptBooleanProperty::DrawValue(TCanvas* Canvas, const RECT& R) {
  TrptEnumProperty::DrawValue(Canvas, R);
  if (!Canvas) return;
  const int L = R.left, T = R.top;
  CheckBox(Canvas, L, T + 1, L + (R.bottom - R.top) - 5, R.bottom - 4);
  // Any nonzero ordinal counts as checked.
  if (GetOrdValue() != 0) CheckMark(Canvas, L + 2, T + 5, L + 4, T + 7, L + 9, T + 2);
}

// ---- Registrations ----

void rptRegisterDesignerEditors() {
  static bool done = false;
  if (done) return;
  // Set before the work starts, so a nested call returns at once and nothing is registered twice.
  done = true;
  rptInstallDesignerTexts();
  rptAddScriptTemplates();
  rptRegisterComponentEditors();

  TrptPropertyEditorCollection& r = rptPropertyEditorRegistry();
  PTypeInfo ext = BuiltinTypeInfo("Extended");
  PTypeInfo str = BuiltinTypeInfo("String");
  TClass comp = TrptComponent::StaticClass(), page = TrptReportPage::StaticClass();
  // An entry names the property type, the class and the property. Horizontal measures get the X
  // editors and vertical ones the Y editors; the two differ only when the designer counts in
  // characters.
  r.AddEditor(ext, comp, "Left", TrptLocSizeXProperty::StaticClass());
  r.AddEditor(ext, comp, "Top", TrptLocSizeYProperty::StaticClass());
  r.AddEditor(ext, comp, "Width", TrptLocSizeXProperty::StaticClass());
  r.AddEditor(ext, comp, "Height", TrptLocSizeYProperty::StaticClass());
  r.AddEditor(ext, page, "PaperWidth", TrptPaperXProperty::StaticClass());
  r.AddEditor(ext, page, "PaperHeight", TrptPaperYProperty::StaticClass());
  r.AddEditor(ext, page, "LeftMargin", TrptPaperXProperty::StaticClass());
  r.AddEditor(ext, page, "RightMargin", TrptPaperXProperty::StaticClass());
  r.AddEditor(ext, page, "TopMargin", TrptPaperYProperty::StaticClass());
  r.AddEditor(ext, page, "BottomMargin", TrptPaperYProperty::StaticClass());
  r.SetEventEditor(TrptEventProperty::StaticClass());
  // A null class and an empty name make the editor serve the type wherever it occurs.
  r.AddEditor(TypeInfo<bool>(), nullptr, "", TrptBooleanProperty::StaticClass());
  r.AddEditor(ClassTypeInfo(TrptFrame::StaticClass()), nullptr, "", TrptFrameProperty::StaticClass());
  r.AddEditor(ClassTypeInfo(TPicture::StaticClass()), nullptr, "", TrptPictureProperty::StaticClass());
  r.AddEditor(ClassTypeInfo(TBitmap::StaticClass()), nullptr, "", TrptBitmapProperty::StaticClass());
  r.AddEditor(ClassTypeInfo(TrptDataSet::StaticClass()), nullptr, "", TrptDataSetProperty::StaticClass());
  // DataField is a plain string, so it is bound by class and name; binding the type alone would
  // put the field list on every string property. DisplayFormat below is bound by name for the same
  // reason.
  r.AddEditor(str, TrptView::StaticClass(), "DataField", TrptDataFieldProperty::StaticClass());
  // String lists are published under their own class as well as the abstract one.
  r.AddEditor(ClassTypeInfo(TStrings::StaticClass()), nullptr, "", TrptStringsProperty::StaticClass());
  r.AddEditor(ClassTypeInfo(TStringList::StaticClass()), nullptr, "", TrptStringsProperty::StaticClass());
  // Narrower than the general string-list entry, because the memo dialog needs the memo itself.
  r.AddEditor(ClassTypeInfo(TStrings::StaticClass()), TrptMemoView::StaticClass(), "Memo",
              TrptMemoProperty::StaticClass());
  r.AddEditor(TypeInfo<TBrushStyle>(), nullptr, "", TrptBrushProperty::StaticClass());
  r.AddEditor(TypeInfo<TrptFrameStyle>(), nullptr, "", TrptFrameStyleProperty::StaticClass());
  r.AddEditor(str, TrptMemoView::StaticClass(), "DisplayFormat", TrptDisplayFormatProperty::StaticClass());
  // The band's column measures use the pixel editor, not the millimetre one that serves the page's
  // paper sizes and margins.
  r.AddEditor(ext, TrptDataBand::StaticClass(), "ColumnWidth", TrptLocSizeXProperty::StaticClass());
  r.AddEditor(ext, TrptDataBand::StaticClass(), "ColumnGap", TrptLocSizeXProperty::StaticClass());

  // Names are separated by semicolons. The adjacent literals join into one string, so each piece
  // but the last must end with a semicolon or two names would run together.
  rptRegisterHiddenProperties(TrptReport::StaticClass(),
                              "IniFile;Name;Preview;ScriptLanguage;ScriptText;Tag;Variables;DataSetName;"
                              "DotMatrixReport;OldStyleProgress;StoreInDFM");
  rptRegisterHiddenProperties(TrptEngineOptions::StaticClass(), "MaxMemSize;PrintIfEmpty;SilentMode;TempDir;UseFileCache");
  rptRegisterHiddenProperties(TrptPreviewOptions::StaticClass(),
                              "AllowEdit;Buttons;DoubleBuffered;Maximized;MDIChild;Modal;ShowCaptions;Zoom;ZoomMode");
  rptRegisterHiddenProperties(TrptReportOptions::StaticClass(), "CreateDate;LastChange;Compressed");
  rptRegisterHiddenProperties(page, "Bin;BinOtherPages;ColumnWidth;ColumnPositions;PaperSize;DataSetName;HGuides;VGuides");
  rptRegisterHiddenProperties(TrptDMPPage::StaticClass(), "BackPicture;Color;Font;Frame");
  rptRegisterHiddenProperties(TrptReportComponent::StaticClass(), "GroupIndex");
  rptRegisterHiddenProperties(TrptView::StaticClass(), "DataSetName");
  rptRegisterHiddenProperties(TrptBand::StaticClass(), "Vertical");
  rptRegisterHiddenProperties(TrptDataBand::StaticClass(), "DataSetName");
  rptRegisterHiddenProperties(TFont::StaticClass(), "Height;Pitch");

  // The palette's basic objects and its two categories.
  TrptObjectCollection& o = rptObjectRegistry();
  o.AddObjectClass(TrptMemoView::StaticClass(), nullptr, "", "", 0, 2);
  o.AddObjectClass(TrptPictureView::StaticClass(), nullptr, "", "", 0, 3);
  o.AddObjectClass(TrptSubreport::StaticClass(), nullptr, "", "", 0, 4);
  o.AddObjectClass(TrptLineView::StaticClass(), nullptr, "", "", 0, 5);
  o.AddObjectClass(TrptSysMemoView::StaticClass(), nullptr, "", "", 0, 32);
  // The categories are entered before the objects that refer to them by name.
  o.AddCategory("Draw", nullptr, "obCatDraw", 6);
  o.AddCategory("Other", nullptr, "obCatOther", 21);
  // The line class is entered a second time, here under Draw with its own caption key and a
  // different flag value.
  o.AddObjectClass(TrptLineView::StaticClass(), nullptr, "obDiagLine", "Draw", 1, 7);
  // One shape class provides five palette entries; the sk constant tells them apart.
  o.AddObjectClass(TrptShapeView::StaticClass(), nullptr, "obRect", "Draw", skRectangle, 8);
  o.AddObjectClass(TrptShapeView::StaticClass(), nullptr, "obRoundRect", "Draw", skRoundRectangle, 9);
  o.AddObjectClass(TrptShapeView::StaticClass(), nullptr, "obEllipse", "Draw", skEllipse, 10);
  o.AddObjectClass(TrptShapeView::StaticClass(), nullptr, "obTrian", "Draw", skTriangle, 11);
  o.AddObjectClass(TrptShapeView::StaticClass(), nullptr, "obDiamond", "Draw", skDiamond, 31);
}
