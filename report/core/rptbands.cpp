/*
 * Implements the building blocks of a report template: bands, the data bands that iterate records,
 * subreports, and the report and dialog pages that hold them. Publish functions expose properties
 * to the publisher, and many route assignment through a setter, so snapping, dataset lookup and
 * paper arithmetic also happen when a value arrives by name. Objects refer to children and
 * datasets by plain pointers, cleared through Notification, while a subreport and its page keep a
 * pair of links that each destructor breaks. On a report page, paper size and margins are kept in
 * millimetres and converted with rptMM for layout and drawing. A dialog page mirrors its settings
 * onto a form it owns, and InitializeForm connects that form's events to script handlers by name.
 */
#include "report/core/rptbands.h"

#include <cmath>
#include <cstring>

#include "platform/rtl/lists.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/typinfo.h"
#include "platform/vcl/graphics.h"
#include "report/core/rptdataset.h"
#include "report/core/rptlimits.h"
#include "report/core/rptres.h"
#include "report/core/rptutils.h"
#include "script/sc_iinterpreter.h"

ORV_CLASS_IMPL(TrptBand, TrptReportComponent)
ORV_CLASS_IMPL(TrptDataBand, TrptBand)
ORV_CLASS_IMPL(TrptReportTitle, TrptBand)
ORV_CLASS_IMPL(TrptReportSummary, TrptBand)
ORV_CLASS_IMPL(TrptPageHeader, TrptBand)
ORV_CLASS_IMPL(TrptPageFooter, TrptBand)
ORV_CLASS_IMPL(TrptHeader, TrptBand)
ORV_CLASS_IMPL(TrptFooter, TrptBand)
ORV_CLASS_IMPL(TrptMasterData, TrptDataBand)
ORV_CLASS_IMPL(TrptDetailData, TrptDataBand)
ORV_CLASS_IMPL(TrptSubdetailData, TrptDataBand)
ORV_CLASS_IMPL(TrptDataBand4, TrptDataBand)
ORV_CLASS_IMPL(TrptDataBand5, TrptDataBand)
ORV_CLASS_IMPL(TrptDataBand6, TrptDataBand)
ORV_CLASS_IMPL(TrptGroupHeader, TrptBand)
ORV_CLASS_IMPL(TrptGroupFooter, TrptBand)
ORV_CLASS_IMPL(TrptChild, TrptBand)
ORV_CLASS_IMPL(TrptColumnHeader, TrptBand)
ORV_CLASS_IMPL(TrptColumnFooter, TrptBand)
ORV_CLASS_IMPL(TrptOverlay, TrptBand)
ORV_CLASS_IMPL(TrptNullBand, TrptBand)
ORV_CLASS_IMPL(TrptSubreport, TrptView)
ORV_CLASS_IMPL(TrptReportPage, TrptPage)
ORV_CLASS_IMPL(TrptDialogPage, TrptPage)

// ---- TrptBand ----

TrptBand::TrptBand(TComponent* AOwner) : TrptReportComponent(AOwner) { SetParentFont(true); }
TrptBand::~TrptBand() = default;

// Properties given with a setter run its side effects on assignment, such as grid snapping for
// Left, Top and Height. Those given as a bare field, such as Vertical or Restrictions, are written
// directly and trigger no further work here.
void TrptBand::Publish(TPublisher<TrptBand>& P) {
  P.Prop("Font", &TrptBand::Font, &TrptBand::SetFont).Stored(&TrptBand::IsFontStored);
  P.Prop("Height", &TrptBand::Height, &TrptBand::SetHeight);
  P.Prop("Left", &TrptBand::Left, &TrptBand::SetLeft);
  P.Prop("ParentFont", &TrptBand::ParentFont, &TrptBand::SetParentFont).Default(true);
  P.Prop("Restrictions", &TrptBand::Restrictions);
  P.Prop("Top", &TrptBand::Top, &TrptBand::SetTop);
  P.Prop("Vertical", &TrptBand::Vertical).Default(false);
  P.Prop("Visible", &TrptBand::Visible, &TrptBand::SetVisible).Default(true);
  P.Prop("Width", &TrptBand::Width, &TrptBand::SetWidth);
  P.Prop("OnAfterCalcHeight", &TrptBand::OnAfterCalcHeight).Type("TrptNotifyEvent");
  P.Prop("OnAfterPrint", &TrptBand::OnAfterPrint).Type("TrptNotifyEvent");
  P.Prop("OnBeforePrint", &TrptBand::OnBeforePrint).Type("TrptNotifyEvent");
}

namespace {
// The published options shared by most band classes.
template <class T> void PublishCommon(TPublisher<T>& P, bool Split, bool Keep, bool NewPage) {
  // The flags drop options that a band class does not offer; Child, PrintChildIfInvisible and
  // Stretched are published regardless. The Default values here must match what the class really
  // starts with, or the publisher would be told a wrong default.
  if (Split) P.Prop("AllowSplit", &T::AllowSplit).Default(false);
  P.Prop("Child", &T::Child, &T::SetChild);
  if (Keep) P.Prop("KeepChild", &T::KeepChild).Default(false);
  P.Prop("PrintChildIfInvisible", &T::PrintChildIfInvisible).Default(false);
  if (NewPage) P.Prop("StartNewPage", &T::StartNewPage).Default(false);
  P.Prop("Stretched", &T::Stretched).Default(false);
}

// Matches the exact class name, so a class derived from TrptDMPPage would not count. A component
// that is not on a page yet gives false, and its coordinates are then stored unsnapped.
bool OnDotMatrixPage(TrptComponent* C) {
  TrptPage* p = C->GetPage();
  return p && std::strcmp(p->ClassType()->Name, "TrptDMPPage") == 0;
}

Extended Snap(Extended V, Extended Step) { return std::nearbyint(static_cast<double>(V / Step)) * Step; }
}  // namespace

std::string TrptBand::GetKindCaption() const { return rptGet("obBand"); }

// A band offered as its own child is stored as no child, because following such a link would never
// end. The free notification is what lets Notification drop the pointer when the child is
// destroyed; the child is not owned through this link.
void TrptBand::SetChild(TrptChild* Value) {
  FChild = Value == static_cast<TrptBand*>(this) ? nullptr : Value;
  if (FChild) FChild->FreeNotification(this);
}

// The comparison with the current FChild matters: a former child may still send its notice after
// being replaced, and that must not clear the new link.
void TrptBand::Notification(TComponent* AComponent, TOperation Operation) {
  TrptReportComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FChild) FChild = nullptr;
}

// On a dot-matrix page positions fall on a character grid, 9.6 units across and 17 down. A Left of
// 30 becomes 3 * 9.6 = 28.8 and a Top of 40 becomes 2 * 17 = 34; on other pages values pass
// through unchanged.
void TrptBand::SetLeft(Extended Value) { TrptReportComponent::SetLeft(OnDotMatrixPage(this) ? Snap(Value, 9.6) : Value); }
void TrptBand::SetTop(Extended Value) { TrptReportComponent::SetTop(OnDotMatrixPage(this) ? Snap(Value, 17) : Value); }
void TrptBand::SetHeight(Extended Value) {
  TrptReportComponent::SetHeight(OnDotMatrixPage(this) ? Snap(Value, 17) : Value);
}

// Cuts the first "Trpt" and then the first "Band" out of the class name, wherever they stand:
// TrptMasterData gives "MasterData" and TrptDataBand4 gives "Data4".
std::string TrptBand::GetBandName() const {
  std::string n = ClassName();
  size_t p = n.find("Trpt");
  if (p != std::string::npos) n.erase(p, 4);
  p = n.find("Band");
  if (p != std::string::npos) n.erase(p, 4);
  return n;
}

// The result is the position in this array, so reordering or inserting entries changes the number
// of every band after that point. TrptDetailData, for example, is 7. A class not derived from an
// entry, such as TrptNullBand, keeps the initial 0, which is also the index of TrptReportTitle.
int TrptBand::KindIndex() const {
  const TClass order[] = {
      TrptReportTitle::StaticClass(),  TrptReportSummary::StaticClass(), TrptPageHeader::StaticClass(),
      TrptPageFooter::StaticClass(),   TrptHeader::StaticClass(),        TrptFooter::StaticClass(),
      TrptMasterData::StaticClass(),   TrptDetailData::StaticClass(),    TrptSubdetailData::StaticClass(),
      TrptDataBand4::StaticClass(),    TrptDataBand5::StaticClass(),     TrptDataBand6::StaticClass(),
      TrptGroupHeader::StaticClass(),  TrptGroupFooter::StaticClass(),   TrptChild::StaticClass(),
      TrptColumnHeader::StaticClass(), TrptColumnFooter::StaticClass(),  TrptOverlay::StaticClass()};
  int result = 0;
  // The bound must equal the number of entries in the array. The loop does not stop at a match, so
  // if one listed class derived from another, the later entry would win.
  for (int i = 0; i < 18; ++i)
    if (InheritsFrom(order[i])) result = i;
  return result;
}

// ---- Data bands ----

TrptDataBand::TrptDataBand(TComponent* AOwner)
    : TrptBand(AOwner), FVirtualDataSet(std::make_unique<TrptUserDataSet>(nullptr)) {
  // The built-in dataset ends after a number of records, and SetRowCount supplies that number
  // through RangeEndCount. It has no owner component, so the unique_ptr alone frees it.
  FVirtualDataSet->RangeEnd = reCount;
}

TrptDataBand::~TrptDataBand() = default;

void TrptDataBand::Publish(TPublisher<TrptDataBand>& P) {
  PublishCommon(P, true, true, true);
  P.Prop("Columns", &TrptDataBand::Columns).Default(0);
  P.Prop("ColumnWidth", &TrptDataBand::ColumnWidth);
  P.Prop("ColumnGap", &TrptDataBand::ColumnGap);
  P.Prop("DataSet", &TrptDataBand::DataSet, &TrptDataBand::SetDataSet);
  P.Prop("DataSetName", &TrptDataBand::DataSetName, &TrptDataBand::SetDataSetName);
  P.Prop("FooterAfterEach", &TrptDataBand::FooterAfterEach).Default(false);
  P.Prop("KeepFooter", &TrptDataBand::KeepFooter).Default(false);
  P.Prop("KeepHeader", &TrptDataBand::KeepHeader).Default(false);
  P.Prop("KeepTogether", &TrptDataBand::KeepTogether).Default(false);
  P.Prop("OutlineText", &TrptDataBand::OutlineText);
  P.Prop("PrintIfDetailEmpty", &TrptDataBand::PrintIfDetailEmpty).Default(false);
  // Must go through the setter: writing the field alone would leave the built-in dataset with the
  // old record count.
  P.Prop("RowCount", &TrptDataBand::RowCount, &TrptDataBand::SetRowCount).Default(0);
  P.Prop("OnMasterDetail", &TrptDataBand::OnMasterDetail).Type("TrptNotifyEvent");
}

std::string TrptDataBand::GetKindCaption() const { return rptGet("obDataBand"); }

// Remembers the name along with the pointer, so the name survives when the dataset is destroyed.
// Passing null clears both.
void TrptDataBand::SetDataSet(TrptDataSet* Value) {
  FDataSet = Value;
  FDataSetName = Value ? Value->UserName() : std::string();
  if (Value) Value->FreeNotification(this);
}

// A live dataset's current name wins over the stored one, so renaming the dataset shows up here at
// once. The stored name serves only while no dataset is attached.
std::string TrptDataBand::DataSetName() const { return FDataSet ? FDataSet->UserName() : FDataSetName; }

// The name is stored before the lookup and kept even if nothing is found, so an unresolved
// reference is not lost. The lookup happens once, in this call.
void TrptDataBand::SetDataSetName(const std::string& Value) {
  FDataSetName = Value;
  TrptReport* r = GetReport();
  // A band inside a report asks that report; one without a report falls back to the general
  // lookup. An empty name detaches the dataset without searching.
  FDataSet = Value.empty() ? nullptr : r ? r->GetDataset(Value) : rptFindDataSet(nullptr, Value, nullptr);
  if (FDataSet) FDataSet->FreeNotification(this);
}

// Only the pointer is cleared. FDataSetName stays, so DataSetName still reports which dataset the
// band was bound to.
void TrptDataBand::Notification(TComponent* AComponent, TOperation Operation) {
  TrptBand::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FDataSet) FDataSet = nullptr;
}

void TrptDataBand::SetRowCount(int Value) {
  FRowCount = Value;
  FVirtualDataSet->RangeEndCount = Value;
}

// Gives callers one dataset to iterate whether the band is bound to real data or just repeats
// RowCount times. The result is not null, since the constructor creates the fallback, and the
// caller must not free it.
TrptDataSet* TrptDataBand::EffectiveDataSet() const { return FDataSet ? FDataSet : FVirtualDataSet.get(); }

// Columns count from 1, and going past the last wraps to the first. With Columns 3, ColumnWidth
// 200 and ColumnGap 10, N = 2 puts the band at 210, N = 3 at 420, and N = 4 returns to column 1 at
// 0. With Columns 0, any positive N becomes 1.
void TrptDataBand::SetCurColumn(int N) {
  if (N > Columns) N = 1;
  FCurColumn = N;
  // MaxY is gathered over one row of columns, so it has to restart whenever the first column is
  // entered.
  if (N == 1) MaxY = 0;
  // Writes the field directly, so the position bypasses SetLeft and is not snapped to the
  // dot-matrix grid.
  FLeft = (N - 1) * (ColumnWidth + ColumnGap);
}

// ---- Band classes ----

TrptReportTitle::TrptReportTitle(TComponent* AOwner) : TrptBand(AOwner) {}
// A report title does not offer AllowSplit, unlike the report summary.
void TrptReportTitle::Publish(TPublisher<TrptReportTitle>& P) {
  PublishCommon(P, false, true, true);
}
TrptReportSummary::TrptReportSummary(TComponent* AOwner) : TrptBand(AOwner) {}
void TrptReportSummary::Publish(TPublisher<TrptReportSummary>& P) { PublishCommon(P, true, true, true); }
TrptPageHeader::TrptPageHeader(TComponent* AOwner) : TrptBand(AOwner) {}
// Lists its options by hand because PublishCommon has no flag for PrintOnFirstPage; KeepChild and
// StartNewPage are left out.
void TrptPageHeader::Publish(TPublisher<TrptPageHeader>& P) {
  P.Prop("Child", &TrptPageHeader::Child, &TrptPageHeader::SetChild);
  P.Prop("PrintChildIfInvisible", &TrptPageHeader::PrintChildIfInvisible).Default(false);
  P.Prop("PrintOnFirstPage", &TrptPageHeader::PrintOnFirstPage).Default(true);
  P.Prop("Stretched", &TrptPageHeader::Stretched).Default(false);
}
TrptPageFooter::TrptPageFooter(TComponent* AOwner) : TrptBand(AOwner) {}
// Publishes neither Child nor Stretched, so this band does not use PublishCommon, which would add
// both.
void TrptPageFooter::Publish(TPublisher<TrptPageFooter>& P) {
  P.Prop("PrintOnFirstPage", &TrptPageFooter::PrintOnFirstPage).Default(true);
  P.Prop("PrintOnLastPage", &TrptPageFooter::PrintOnLastPage).Default(true);
}
TrptHeader::TrptHeader(TComponent* AOwner) : TrptBand(AOwner) {}
void TrptHeader::Publish(TPublisher<TrptHeader>& P) {
  PublishCommon(P, true, true, true);
  P.Prop("ReprintOnNewPage", &TrptHeader::ReprintOnNewPage).Default(false);
}
TrptFooter::TrptFooter(TComponent* AOwner) : TrptBand(AOwner) {}
void TrptFooter::Publish(TPublisher<TrptFooter>& P) { PublishCommon(P, true, true, false); }
TrptMasterData::TrptMasterData(TComponent* AOwner) : TrptDataBand(AOwner) {}
// The numbered data levels add no properties to those of TrptDataBand. They exist as separate
// classes so that KindIndex and class lookups such as FindBand can tell the levels apart.
void TrptMasterData::Publish(TPublisher<TrptMasterData>&) {}
TrptDetailData::TrptDetailData(TComponent* AOwner) : TrptDataBand(AOwner) {}
void TrptDetailData::Publish(TPublisher<TrptDetailData>&) {}
TrptSubdetailData::TrptSubdetailData(TComponent* AOwner) : TrptDataBand(AOwner) {}
void TrptSubdetailData::Publish(TPublisher<TrptSubdetailData>&) {}
TrptDataBand4::TrptDataBand4(TComponent* AOwner) : TrptDataBand(AOwner) {}
void TrptDataBand4::Publish(TPublisher<TrptDataBand4>&) {}
TrptDataBand5::TrptDataBand5(TComponent* AOwner) : TrptDataBand(AOwner) {}
void TrptDataBand5::Publish(TPublisher<TrptDataBand5>&) {}
TrptDataBand6::TrptDataBand6(TComponent* AOwner) : TrptDataBand(AOwner) {}
void TrptDataBand6::Publish(TPublisher<TrptDataBand6>&) {}
// Starts as an explicit Null, so LastValue has a defined state before any group value has been
// stored in it.
TrptGroupHeader::TrptGroupHeader(TComponent* AOwner) : TrptBand(AOwner) { LastValue = Null(); }
void TrptGroupHeader::Publish(TPublisher<TrptGroupHeader>& P) {
  PublishCommon(P, true, true, true);
  P.Prop("Condition", &TrptGroupHeader::Condition);
  P.Prop("KeepTogether", &TrptGroupHeader::KeepTogether).Default(false);
  P.Prop("ReprintOnNewPage", &TrptGroupHeader::ReprintOnNewPage).Default(false);
  P.Prop("OutlineText", &TrptGroupHeader::OutlineText);
}
TrptGroupFooter::TrptGroupFooter(TComponent* AOwner) : TrptBand(AOwner) {}
void TrptGroupFooter::Publish(TPublisher<TrptGroupFooter>& P) { PublishCommon(P, true, true, false); }
TrptChild::TrptChild(TComponent* AOwner) : TrptBand(AOwner) {}
void TrptChild::Publish(TPublisher<TrptChild>& P) { PublishCommon(P, true, true, true); }
TrptColumnHeader::TrptColumnHeader(TComponent* AOwner) : TrptBand(AOwner) {}
void TrptColumnHeader::Publish(TPublisher<TrptColumnHeader>& P) {
  P.Prop("Stretched", &TrptColumnHeader::Stretched).Default(false);
}
TrptColumnFooter::TrptColumnFooter(TComponent* AOwner) : TrptBand(AOwner) {}
void TrptColumnFooter::Publish(TPublisher<TrptColumnFooter>&) {}
TrptOverlay::TrptOverlay(TComponent* AOwner) : TrptBand(AOwner) {}
void TrptOverlay::Publish(TPublisher<TrptOverlay>& P) { P.Prop("PrintOnTop", &TrptOverlay::PrintOnTop).Default(false); }
TrptNullBand::TrptNullBand(TComponent* AOwner) : TrptBand(AOwner) {}
void TrptNullBand::Publish(TPublisher<TrptNullBand>&) {}

// ---- Subreport ----

TrptSubreport::TrptSubreport(TComponent* AOwner) : TrptView(AOwner) {
  // A framed silver box with the object's name in it, written by Draw, stands for the subreport.
  // ParentFont is switched off before the font is set, so that the font below belongs to this
  // object and does not follow the parent's.
  Frame()->Typ = TrptFrameTypes{ftLeft, ftRight, ftTop, ftBottom};
  SetParentFont(false);
  Font()->SetName("Tahoma");
  Font()->SetSize(8);
  Color = clSilver;
}

// The page is not owned, only unlinked. ~TrptReportPage does the same in the other direction, so
// either of the two may be destroyed first without leaving the other a dangling pointer.
TrptSubreport::~TrptSubreport() {
  if (FPage) FPage->FSubReport = nullptr;
}

void TrptSubreport::Publish(TPublisher<TrptSubreport>& P) {
  P.Prop("Page", &TrptSubreport::Page, &TrptSubreport::SetPage);
  P.Prop("PrintOnParent", &TrptSubreport::PrintOnParent).Default(false);
}

std::string TrptSubreport::GetKindCaption() const { return rptGet("obSubRep"); }

// Keeps both ends of the link in step. The old page's back link is cleared only if it still names
// this subreport, so a link since taken by another subreport is left alone. Null just detaches.
void TrptSubreport::SetPage(TrptReportPage* Value) {
  if (FPage && FPage->FSubReport == this) FPage->FSubReport = nullptr;
  FPage = Value;
  if (Value) Value->FSubReport = this;
}

void TrptSubreport::Draw(TCanvas* Canvas, Extended ScaleX, Extended ScaleY, Extended OffsetX, Extended OffsetY) {
  TrptView::Draw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY);
  Canvas->SetFont(Font());
  // A clear brush stops TextOut from painting a background rectangle over the fill drawn by the
  // base class.
  Canvas->Brush()->SetStyle(bsClear);
  Canvas->TextOut(FX + 2, FY + 2, Name());
}

// ---- Report page ----

const std::vector<TrptPaperEntry>& rptPaperTable() {
  // Paper number, width and height in tenths of a millimetre (portrait; 4, 35, 39 and 46 are
  // stored wider than high).
  static const std::vector<TrptPaperEntry> table = {
    {1, 2159, 2794}, {2, 2159, 2794}, {3, 2794, 4318}, {4, 4318, 2794}, {5, 2159, 3556}, {6, 1397, 2159},
    {7, 1842, 2667}, {8, 2970, 4200}, {9, 2100, 2970}, {10, 2100, 2970}, {11, 1480, 2100}, {12, 2500, 3540},
    {13, 1820, 2570}, {14, 2159, 3302}, {15, 2150, 2750}, {16, 2540, 3556}, {17, 2794, 4318},
    {18, 2159, 2794}, {19, 984, 2254}, {20, 1048, 2413}, {21, 1143, 2635}, {22, 1207, 2794},
    {23, 1270, 2921}, {24, 4318, 5588}, {25, 5588, 8636}, {26, 8636, 11176}, {27, 1100, 2200},
    {28, 1620, 2290}, {29, 3240, 4580}, {30, 2290, 3240}, {31, 1140, 1620}, {32, 1140, 2290},
    {33, 2500, 3530}, {34, 1760, 2500}, {35, 1760, 1250}, {36, 1100, 2300}, {37, 984, 1905}, {38, 920, 1651},
    {39, 3778, 2794}, {40, 2159, 3048}, {41, 2159, 3302}, {42, 2500, 3530}, {43, 1000, 1480},
    {44, 2286, 2794}, {45, 2540, 2794}, {46, 3810, 2794}, {47, 2200, 2200}, {50, 2355, 3048},
    {51, 2355, 3810}, {52, 2969, 4572}, {53, 2354, 3223}, {54, 2101, 2794}, {55, 2100, 2970},
    {56, 2355, 3048}, {57, 2270, 3560}, {58, 3050, 4870}, {59, 2159, 3223}, {60, 2100, 3300},
    {61, 1480, 2100}, {62, 1820, 2570}, {63, 3220, 4450}, {64, 1740, 2350}, {65, 2010, 2760},
    {66, 4200, 5940}, {67, 2970, 4200}, {68, 3220, 4450}};
  // The table is built on the first call and lives until the program ends, so callers may keep the
  // reference.
  return table;
}

// Converts tenths to millimetres: number 9 gives 210 by 297. For a number not in the table, such
// as 48, it returns false and leaves Width and Height untouched, so the caller must check the
// result before using them.
bool rptPaperSizeMM(int PaperSize, Extended& Width, Extended& Height) {
  for (const TrptPaperEntry& p : rptPaperTable())
    if (p.Number == PaperSize) {
      Width = p.Width / 10.0;
      Height = p.Height / 10.0;
      return true;
    }
  return false;
}

TrptReportPage::TrptReportPage(TComponent* AOwner)
    : TrptPage(AOwner), FBackground(std::make_unique<TrptPictureView>(nullptr)),
      FColumnPositions(std::make_unique<TStringList>()), FHGuides(std::make_unique<TStringList>()),
      FVGuides(std::make_unique<TStringList>()) {
  // The background view covers the whole printable area, so it starts without a fill, and its
  // picture is stretched to the area's shape rather than keeping its proportions.
  FBackground->Color = clNone;
  FBackground->KeepAspectRatio = false;
  // Besides choosing the paper, this call fills the page's width and height through
  // UpdateDimensions.
  SetPaperSize(9);
  // New report pages (dot-matrix ones too) are Page1, Page2, ...
  FBaseName = "Page";
}

// Breaks the subreport's link so that it does not keep pointing at a destroyed page.
TrptReportPage::~TrptReportPage() {
  if (FSubReport) FSubReport->FPage = nullptr;
}

void TrptReportPage::Publish(TPublisher<TrptReportPage>& P) {
  P.Prop("Font", &TrptReportPage::Font, &TrptReportPage::SetFont);
  P.Prop("Visible", &TrptReportPage::Visible, &TrptReportPage::SetVisible).Default(true);
  // SetOrientation swaps the paper sides and turns the margins. Listed ahead of them, it does not
  // disturb explicit values when properties are applied in this order.
  P.Prop("Orientation", &TrptReportPage::Orientation, &TrptReportPage::SetOrientation).Default(poPortrait);
  P.Prop("PaperWidth", &TrptReportPage::PaperWidth, &TrptReportPage::SetPaperWidth);
  P.Prop("PaperHeight", &TrptReportPage::PaperHeight, &TrptReportPage::SetPaperHeight);
  // Has to come after PaperWidth and PaperHeight: their setters mark the paper as 256, and
  // applying PaperSize last puts the real number back. For 256 itself SetPaperSize keeps the width
  // and height already set.
  P.Prop("PaperSize", &TrptReportPage::PaperSize, &TrptReportPage::SetPaperSize).NoDefault();
  P.Prop("LeftMargin", &TrptReportPage::LeftMargin);
  P.Prop("RightMargin", &TrptReportPage::RightMargin);
  P.Prop("TopMargin", &TrptReportPage::TopMargin);
  P.Prop("BottomMargin", &TrptReportPage::BottomMargin);
  P.Prop("MirrorMargins", &TrptReportPage::MirrorMargins).Default(false);
  // SetColumns recalculates the column width and positions, so ColumnWidth and ColumnPositions
  // follow it; listed earlier, custom values would be overwritten.
  P.Prop("Columns", &TrptReportPage::Columns, &TrptReportPage::SetColumns).Default(0);
  P.Prop("ColumnWidth", &TrptReportPage::ColumnWidth);
  P.Prop("ColumnPositions", &TrptReportPage::ColumnPositions, &TrptReportPage::SetColumnPositions);
  P.Prop("Bin", &TrptReportPage::Bin).Default(7);
  P.Prop("BinOtherPages", &TrptReportPage::BinOtherPages).Default(7);
  P.Prop("BackPicture", &TrptReportPage::BackPicture, &TrptReportPage::SetBackPicture);
  P.Prop("Color", &TrptReportPage::Color, &TrptReportPage::SetColor).Type("TColor").Default(clNone);
  P.Prop("DataSet", &TrptReportPage::DataSet, &TrptReportPage::SetDataSet);
  P.Prop("DataSetName", &TrptReportPage::DataSetName, &TrptReportPage::SetDataSetName);
  P.Prop("Duplex", &TrptReportPage::Duplex).Default(dmNone);
  P.Prop("Frame", &TrptReportPage::Frame, &TrptReportPage::SetFrame);
  P.Prop("LargeDesignHeight", &TrptReportPage::LargeDesignHeight).Default(false);
  P.Prop("OutlineText", &TrptReportPage::OutlineText);
  P.Prop("PrintIfEmpty", &TrptReportPage::PrintIfEmpty).Default(true);
  P.Prop("PrintOnPreviousPage", &TrptReportPage::PrintOnPreviousPage).Default(false);
  P.Prop("TitleBeforeHeader", &TrptReportPage::TitleBeforeHeader).Default(true);
  P.Prop("HGuides", &TrptReportPage::HGuides, &TrptReportPage::SetHGuides);
  P.Prop("VGuides", &TrptReportPage::VGuides, &TrptReportPage::SetVGuides);
  P.Prop("OnAfterPrint", &TrptReportPage::OnAfterPrint).Type("TrptNotifyEvent");
  P.Prop("OnBeforePrint", &TrptReportPage::OnBeforePrint).Type("TrptNotifyEvent");
  P.Prop("OnManualBuild", &TrptReportPage::OnManualBuild).Type("TrptNotifyEvent");
}

std::string TrptReportPage::GetKindCaption() const { return rptGet("obRepPage"); }

// FWidth and FHeight are derived from the millimetre sizes and rounded to whole units. Whatever
// changes the paper must call this, or layout would go on with the old page size.
void TrptReportPage::UpdateDimensions() {
  FWidth = std::nearbyint(static_cast<double>(FPaperWidth * rptMM));
  FHeight = std::nearbyint(static_cast<double>(FPaperHeight * rptMM));
}

// Unlike SetPaperWidth and SetPaperHeight, this leaves FPaperSize as it is, so the caller decides
// which paper number goes with the new size.
void TrptReportPage::SetPaperDimensions(Extended AWidth, Extended AHeight) {
  FPaperWidth = AWidth;
  FPaperHeight = AHeight;
  UpdateDimensions();
}

// Editing one side makes the paper a custom one, marked 256, a number SetPaperSize does not look
// up. Setting the width to 100 on a portrait page of size 9 gives 100 by 297 with PaperSize 256.
void TrptReportPage::SetPaperWidth(Extended Value) {
  FPaperWidth = Value;
  FPaperSize = 256;
  UpdateDimensions();
}

void TrptReportPage::SetPaperHeight(Extended Value) {
  FPaperHeight = Value;
  FPaperSize = 256;
  UpdateDimensions();
}

// Takes the dimensions from the table for numbers below 256. For 256 and above, or a number the
// table lacks, the number is recorded and the current width and height stay.
void TrptReportPage::SetPaperSize(int Value) {
  FPaperSize = Value;
  if (Value < 256) {
    Extended w, h;
    if (rptPaperSizeMM(Value, w, h)) {
      // The lookup knows nothing of orientation, so the sides are exchanged here: size 9 on a
      // landscape page becomes 297 wide and 210 high.
      if (FOrientation == poLandscape) std::swap(w, h);
      FPaperWidth = w;
      FPaperHeight = h;
    }
  }
  UpdateDimensions();
}

void TrptReportPage::SetOrientation(TPrinterOrientation Value) {
  // This test is essential: everything below swaps or rotates the current values, so repeating the
  // same orientation would turn the page again.
  if (Value == FOrientation) return;
  FOrientation = Value;
  std::swap(FPaperWidth, FPaperHeight);
  // The margins turn with the paper: left becomes top on landscape, and back.
  Extended l = LeftMargin, t = TopMargin, r = RightMargin, b = BottomMargin;
  // Turning to landscape moves top to left, right to top, bottom to right and left to bottom.
  // Margins of left 10, top 20, right 30, bottom 40 become 20, 30, 40, 10, and the other branch is
  // the exact inverse, so turning there and back restores them.
  if (Value == poLandscape) {
    LeftMargin = t;
    TopMargin = r;
    RightMargin = b;
    BottomMargin = l;
  } else {
    LeftMargin = b;
    TopMargin = l;
    RightMargin = t;
    BottomMargin = r;
  }
  UpdateDimensions();
}

// Divides the width between the margins evenly and records where each column starts, in
// millimetres from the left margin. Paper 210 wide with margins of 10 and two columns gives a
// ColumnWidth of 95 and positions 0 and 95. Zero columns empties the list but leaves ColumnWidth
// alone. Later changes to paper or margins do not recalculate any of this.
void TrptReportPage::SetColumns(int Value) {
  // One position is made per column: an absurd count (from a script) is refused before the loop.
  rptCheckEditedValue(this, "Columns", Value, IntToStr(Value));
  FColumns = Value;
  FColumnPositions->Clear();
  if (Value > 0) {
    ColumnWidth = (FPaperWidth - LeftMargin - RightMargin) / Value;
    for (int i = 0; i < Value; ++i) FColumnPositions->Add(FloatToStr(i * ColumnWidth));
  }
}

// The setters copy the strings into lists the page owns, so the caller keeps its own list and
// stays responsible for it.
void TrptReportPage::SetColumnPositions(TStrings* Value) { FColumnPositions->Assign(Value); }
void TrptReportPage::SetHGuides(TStrings* Value) { FHGuides->Assign(Value); }
void TrptReportPage::SetVGuides(TStrings* Value) { FVGuides->Assign(Value); }
void TrptReportPage::ClearGuides() {
  FHGuides->Clear();
  FVGuides->Clear();
}

// Stretches each band to the far edge of the printable area. The page's own alignment runs first,
// since band positions feed the size calculation that follows.
void TrptReportPage::AlignChildren() {
  const Extended printableWidth = (FPaperWidth - LeftMargin - RightMargin) * rptMM;
  const Extended printableHeight = (FPaperHeight - TopMargin - BottomMargin) * rptMM;
  // Narrows the page temporarily so that the base class aligns children to the printable width and
  // not the full paper. UpdateDimensions restores the value at the end, so nothing in between may
  // rely on FWidth being the paper width.
  FWidth = printableWidth;
  TrptComponent::AlignChildren();
  for (TrptComponent* c : Objects)
    if (auto* band = dynamic_cast<TrptBand*>(c)) {
      // A vertical band grows down to the bottom margin, any other band across to the right one.
      // With a printable width of 700, a band at Left 50 becomes 650 wide.
      if (band->Vertical)
        band->SetHeight(printableHeight - band->Top());
      else
        band->SetWidth(printableWidth - band->Left());
      // Comes after the band's own size is set, because its children are aligned against that
      // size.
      band->AlignChildren();
    }
  UpdateDimensions();
}

// Resets margins and paper but not the orientation: SetPaperSize respects the current one, so a
// landscape page stays landscape at 297 by 210.
void TrptReportPage::SetDefaults() {
  LeftMargin = RightMargin = TopMargin = BottomMargin = 10;
  SetPaperSize(9);
}

// Colour, frame and picture have no fields in the page; they live in the background view, which
// Draw paints.
int32_t TrptReportPage::Color() const { return FBackground->Color; }
void TrptReportPage::SetColor(int32_t Value) { FBackground->Color = Value; }
TrptFrame* TrptReportPage::Frame() const { return FBackground->Frame(); }
void TrptReportPage::SetFrame(TrptFrame* Value) { FBackground->SetFrame(Value); }
TPicture* TrptReportPage::BackPicture() const { return FBackground->Picture(); }
void TrptReportPage::SetBackPicture(TPicture* Value) { FBackground->SetPicture(Value); }

// Works as on a data band: the name is kept beside the pointer so the binding can still be named
// after the dataset is gone.
void TrptReportPage::SetDataSet(TrptDataSet* Value) {
  FDataSet = Value;
  FDataSetName = Value ? Value->UserName() : std::string();
  if (Value) Value->FreeNotification(this);
}

std::string TrptReportPage::DataSetName() const { return FDataSet ? FDataSet->UserName() : FDataSetName; }

void TrptReportPage::SetDataSetName(const std::string& Value) {
  FDataSetName = Value;
  TrptReport* r = GetReport();
  // The name is resolved through the page's report when there is one, otherwise through the
  // general lookup. A failed lookup leaves the pointer null but the name stored.
  FDataSet = Value.empty() ? nullptr : r ? r->GetDataset(Value) : rptFindDataSet(nullptr, Value, nullptr);
  if (FDataSet) FDataSet->FreeNotification(this);
}

void TrptReportPage::Notification(TComponent* AComponent, TOperation Operation) {
  TrptPage::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FDataSet) FDataSet = nullptr;
}

// Returns the first match in Objects order, derived classes included, so asking for TrptDataBand
// may return a master or a detail band. Only direct children of the page are searched. The result
// is null if there is no match, or if AClass is not a band class and its first match cannot be
// cast.
TrptBand* TrptReportPage::FindBand(TClass AClass) const {
  for (TrptComponent* c : Objects)
    if (c->InheritsFrom(AClass)) return dynamic_cast<TrptBand*>(c);
  return nullptr;
}

// The background is sized to the printable area at the origin and moved into place through the
// offsets. Margins are therefore converted with rptMM and multiplied by the scale, while the
// incoming offsets are already in canvas units and are added as they are.
void TrptReportPage::Draw(TCanvas* Canvas, Extended ScaleX, Extended ScaleY, Extended OffsetX, Extended OffsetY) {
  FBackground->SetBounds(0, 0, (FPaperWidth - LeftMargin - RightMargin) * rptMM,
                         (FPaperHeight - TopMargin - BottomMargin) * rptMM);
  FBackground->Draw(Canvas, ScaleX, ScaleY, OffsetX + LeftMargin * rptMM * ScaleX, OffsetY + TopMargin * rptMM * ScaleY);
}

// ---- Dialog page ----

TrptDialogPage::TrptDialogPage(TComponent* AOwner) : TrptPage(AOwner), FColor(clBtnFace) {
  // The page owns the form as a component, so it is freed with the page and not deleted by hand.
  FForm = new TForm(this);
  FForm->SetName("Form");
  // With key preview the form receives keys before the focused control does, which the page-level
  // key handlers wired in InitializeForm depend on.
  FForm->SetKeyPreview(true);
  SetParentFont(false);
  Font()->SetName("Tahoma");
  Font()->SetSize(8);
  FForm->Font()->Assign(Font());
  FForm->SetColor(FColor);
}

TrptDialogPage::~TrptDialogPage() {
  // The controls go with the children before the form that hosts them.
  TrptComponent::Clear();
}

void TrptDialogPage::Publish(TPublisher<TrptDialogPage>& P) {
  P.Prop("BorderStyle", &TrptDialogPage::BorderStyle).Default(bsSizeable);
  P.Prop("Caption", &TrptDialogPage::Caption, &TrptDialogPage::SetCaption);
  P.Prop("Color", &TrptDialogPage::Color, &TrptDialogPage::SetColor).Type("TColor").Default(clBtnFace);
  P.Prop("Height", &TrptDialogPage::Height, &TrptDialogPage::SetHeight);
  P.Prop("Left", &TrptDialogPage::Left, &TrptDialogPage::SetLeft);
  // Position and WindowState are plain fields: a change reaches the form only when InitializeForm
  // runs next.
  P.Prop("Position", &TrptDialogPage::Position).Default(poScreenCenter);
  P.Prop("Top", &TrptDialogPage::Top, &TrptDialogPage::SetTop);
  P.Prop("Width", &TrptDialogPage::Width, &TrptDialogPage::SetWidth);
  P.Prop("WindowState", &TrptDialogPage::WindowState).Default(wsNormal);
  P.Prop("OnActivate", &TrptDialogPage::OnActivate).Type("TrptNotifyEvent");
  P.Prop("OnClick", &TrptDialogPage::OnClick).Type("TrptNotifyEvent");
  P.Prop("OnDeactivate", &TrptDialogPage::OnDeactivate).Type("TrptNotifyEvent");
  P.Prop("OnHide", &TrptDialogPage::OnHide).Type("TrptNotifyEvent");
  P.Prop("OnKeyDown", &TrptDialogPage::OnKeyDown).Type("TrptKeyEvent");
  P.Prop("OnKeyPress", &TrptDialogPage::OnKeyPress).Type("TrptKeyPressEvent");
  P.Prop("OnKeyUp", &TrptDialogPage::OnKeyUp).Type("TrptKeyEvent");
  P.Prop("OnResize", &TrptDialogPage::OnResize).Type("TrptNotifyEvent");
  P.Prop("OnShow", &TrptDialogPage::OnShow).Type("TrptNotifyEvent");
  P.Prop("OnCloseQuery", &TrptDialogPage::OnCloseQuery).Type("TrptCloseQueryEvent");
}

std::string TrptDialogPage::GetKindCaption() const { return rptGet("obDlgPage"); }

// Sends all four values together, whichever one changed.
void TrptDialogPage::UpdateBounds() {
  // Held to the int range: the bounds come from the template.
  FForm->SetBounds(rptRound(Left()), rptRound(Top()), rptRound(Width()), rptRound(Height()));
}

// The base class must store the value first, because UpdateBounds reads it back through the
// getters. The other three setters follow the same order.
void TrptDialogPage::SetLeft(Extended Value) {
  TrptPage::SetLeft(Value);
  UpdateBounds();
}
void TrptDialogPage::SetTop(Extended Value) {
  TrptPage::SetTop(Value);
  UpdateBounds();
}
void TrptDialogPage::SetWidth(Extended Value) {
  TrptPage::SetWidth(Value);
  UpdateBounds();
}
void TrptDialogPage::SetHeight(Extended Value) {
  TrptPage::SetHeight(Value);
  UpdateBounds();
}

// The form holds its own copy of the font, so each change on the page has to be copied over again.
void TrptDialogPage::FontChanged() {
  TrptPage::FontChanged();
  if (FForm) FForm->Font()->Assign(Font());
}

void TrptDialogPage::SetCaption(const std::string& Value) {
  FCaption = Value;
  FForm->SetCaption(Value);
}

void TrptDialogPage::SetColor(int32_t Value) {
  FColor = Value;
  FForm->SetColor(Value);
}

// The form is switched to the normal style for the modal run and to stay-on-top afterwards. The
// catch block restores that style and rethrows, so an exception leaves the form in the same state
// as a normal return, and result is read only once it has been set.
int TrptDialogPage::ShowModal() {
  FForm->SetFormStyle(fsNormal);
  int result;
  try {
    result = FForm->ShowModal();
  } catch (...) {
    FForm->SetFormStyle(fsStayOnTop);
    throw;
  }
  FForm->SetFormStyle(fsStayOnTop);
  return result;
}

int TrptDialogPage::ModalResult() const { return FForm->ModalResult(); }
void TrptDialogPage::SetModalResult(int Value) { FForm->SetModalResult(Value); }

// Counts both controls sitting on the form and report objects on the page, so either kind alone is
// enough.
bool TrptDialogPage::HasControls() const { return FForm->ControlCount() > 0 || !Objects.empty(); }

// Prepares the form for showing and connects its events to the script. The form is hidden first,
// so position and window state are set while it is not on screen.
void TrptDialogPage::InitializeForm() {
  if (FForm->Visible()) FForm->Hide();
  FForm->SetPosition(Position);
  FForm->SetWindowState(WindowState);
  // Captures the address of the handler name, not its text, so a name changed later takes effect
  // without connecting the event again. The page must outlive these callbacks, as they use both it
  // and its strings.
  auto notify = [this](const std::string* Handler) {
    return [this, Handler](TObject* Sender) {
      // The report is looked up when the event fires, so a page without a report ignores the
      // event.
      if (TrptReport* r = GetReport()) r->DoNotifyEvent(Sender, *Handler);
    };
  };
  FForm->OnActivate = notify(&OnActivate);
  FForm->OnClick = notify(&OnClick);
  FForm->OnDeactivate = notify(&OnDeactivate);
  FForm->OnHide = notify(&OnHide);
  FForm->OnResize = notify(&OnResize);
  FForm->OnShow = notify(&OnShow);
  FForm->OnCloseQuery = [this](TObject* Sender, bool& CanClose) {
    TrptReport* r = GetReport();
    // Leaves CanClose as the form set it when there is no report or no handler.
    if (!r || OnCloseQuery.empty()) return;
    // The arguments travel in an array whose slots the script can change. Slot 0 is the sender and
    // slot 1 the in/out value, which is why the result is read from params[1] after the call.
    Variant params = VarArrayOf({scObjectToValue(Sender), Variant(CanClose)});
    r->DoParamEvent(OnCloseQuery, params);
    CanClose = params[1].AsBoolean();
  };
  auto key = [this](const std::string* Handler) {
    return [this, Handler](TObject* Sender, WORD& Key, TShiftState Shift) {
      TrptReport* r = GetReport();
      if (!r || Handler->empty()) return;
      // The key goes in as an integer and the shift state as its low eight bits. Only the key is
      // read back, so a change the script makes to the shift state has no effect.
      Variant params = VarArrayOf({scObjectToValue(Sender), Variant(static_cast<int>(Key)),
                                   Variant(static_cast<int>(Shift.Bits() & 0xFF))});
      r->DoParamEvent(*Handler, params);
      // The script can replace the key, for example with 0. The value is cut to 16 bits, so 65536
      // would also arrive as 0.
      Key = static_cast<WORD>(params[1].AsInteger());
    };
  };
  FForm->OnKeyDown = key(&OnKeyDown);
  FForm->OnKeyUp = key(&OnKeyUp);
  // Here the key is passed as a one-character string instead of a number, unlike the key-down and
  // key-up handlers.
  FForm->OnKeyPress = [this](TObject* Sender, char& Key) {
    TrptReport* r = GetReport();
    if (!r || OnKeyPress.empty()) return;
    Variant params = VarArrayOf({scObjectToValue(Sender), Variant(std::string(1, Key))});
    r->DoParamEvent(OnKeyPress, params);
    std::string k = VarToStr(params[1]);
    // An empty string from the script becomes the null character, and of a longer one only the
    // first character counts: "xy" gives 'x'.
    Key = k.empty() ? '\0' : k[0];
  };
}

// Makes the concrete classes known to the class registry; the shared bases TrptBand and
// TrptDataBand are not in the list. A new band class must be added here, and to KindIndex if it
// needs an index of its own.
void rptRegisterBandClasses() {
  static bool done = false;
  if (done) return;
  // Set before registering, so a nested call during registration returns at once.
  done = true;
  RegisterClasses({TrptReportTitle::StaticClass(), TrptReportSummary::StaticClass(), TrptPageHeader::StaticClass(),
                   TrptPageFooter::StaticClass(), TrptHeader::StaticClass(), TrptFooter::StaticClass(),
                   TrptMasterData::StaticClass(), TrptDetailData::StaticClass(), TrptSubdetailData::StaticClass(),
                   TrptDataBand4::StaticClass(), TrptDataBand5::StaticClass(), TrptDataBand6::StaticClass(),
                   TrptGroupHeader::StaticClass(), TrptGroupFooter::StaticClass(), TrptChild::StaticClass(),
                   TrptColumnHeader::StaticClass(), TrptColumnFooter::StaticClass(), TrptOverlay::StaticClass(),
                   TrptNullBand::StaticClass(), TrptSubreport::StaticClass(), TrptReportPage::StaticClass(),
                   TrptDialogPage::StaticClass()});
}
