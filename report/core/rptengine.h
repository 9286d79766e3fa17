// The band engine: turns a report's pages, bands and datasets into prepared pages in one or two
// passes (page frame, headers and footers, master/detail/group loops, page breaks, keeping,
// stretching and splitting), and the aggregate list that answers SUM, AVG, MIN, MAX and COUNT.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/variant.h"
#include "report/core/rptservices.h"

class TrptBand;
class TrptDataBand;
class TrptGroupHeader;
class TrptReportPage;
class TrptCustomMemoView;
class TrptReportComponent;
class TrptView;

class TrptAggregateItem {
public:
  int Kind = 0;  // SUM 0, AVG 1, MIN 2, MAX 3, COUNT 4
  TrptDataBand* DataBand = nullptr;
  bool CountInvisible = false;
  bool Running = false;
  std::string Expression;
  bool PageFooterItem = false;
  int Count = 0;
  Variant Value;
  bool Keeping = false;
  std::string ObjectName;
  std::string CallText;
  TrptBand* ParentBand = nullptr;
  int KeptCount = 0;
  Variant KeptValue;
  // Per vertical column (1 to 1000) values and counts, made when a column first adds a value.
  std::vector<Variant> ColumnValues;
  std::vector<int> ColumnCounts;
  int VerticalColumn = 0;
  void Reset();
  void Combine(Variant& Into, const Variant& V) const;
};

class TrptAggregateList {
public:
  explicit TrptAggregateList(TrptReport* AReport) : FReport(AReport) {}
  void Clear() { FItems.clear(); }
  void AddItems(TrptReportPage* Page);
  void AddValue(TrptBand* DataBand, int Column = 0);
  void Reset(TrptBand* Band);
  void ResetAll();
  void StartKeep();
  void EndKeep();
  bool GetValue(TrptBand* Band, int Column, Variant& Result, int Flags, TrptDataBand* DataBand,
                const std::string& Expression, const std::string& Name);
  int Count() const { return static_cast<int>(FItems.size()); }
  TrptAggregateItem* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }

private:
  void ScanBand(TrptBand* Band, TrptDataBand* Default);
  void ScanTree(const std::vector<TrptBand*>& List);
  void ScanMemo(TrptCustomMemoView* Memo, TrptDataBand* Default);
  void ScanExpression(const std::string& S, TrptCustomMemoView* Memo, TrptDataBand* Default, int Depth);
  void AddItem(const std::string& Call, TrptCustomMemoView* Memo, TrptDataBand* Default);
  TrptReport* FReport;
  std::vector<std::unique_ptr<TrptAggregateItem>> FItems;
};

class TrptEngine : public TrptCustomEngine {
  ORV_CLASS(TrptEngine, TrptCustomEngine)
public:
  explicit TrptEngine(TrptReport* AReport);
  ~TrptEngine() override;

  void FinishPage() override;
  void NewColumn() override;
  void NewPage() override;
  void ShowBand(TrptComponent* Band) override;
  void ShowBandByClass(TClass BandClass) override;
  Extended FootersHeight() override;
  Extended FreeSpace() override;
  Variant AggregateValue(const std::string& Name, const std::string& Expression, TrptComponent* Band,
                         int Flags) override;
  bool Run() override;

  TrptAggregateList* Aggregates() const { return FAggregates.get(); }
  TrptReportPage* ActivePage() const { return FActivePage; }
  Extended PageHeaderHeight = 0;

private:
  struct ReprintEntry {
    TrptBand* Band;
    Extended X;
    bool AddedWhileKeeping;
    Extended Height = -1;  // as last printed (with its children); -1 before it printed
  };
  void PrepareBands(TrptReportPage* Page);
  void CheckDataSets();
  void RunPages();
  void RunPage(TrptReportPage* Page);
  void RunPageBody(TrptReportPage* Page);
  void StartPage();
  void AddPageOutline();
  void AddBandOutline(TrptBand* Band, Extended Top);
  void BeginNewPage();
  // Calls Body(Band, DataSet) for each data band of List that has records to print, its data set
  // at the first record and its row numbers and memos reset, until the report is terminated;
  // does nothing nested deeper than any report goes (a band that lists itself).
  // AskDetails: the bands are the details of a master row whose HasData did not ask them (its
  // PrintIfDetailEmpty is set): each band's OnMasterDetail runs first, as HasData runs it.
  template <class F>
  void ForEachDataBand(const std::vector<TrptBand*>& List, bool AskDetails, F&& Body);
  void DataLoop(const std::vector<TrptBand*>& List, bool AskDetails = false);
  bool HasData(TrptBand* Band, const std::vector<TrptBand*>& Details, bool PrintIfDetailEmpty);
  void ShowGroupHeaders(TrptGroupHeader* Head, size_t Level, bool Init);
  void ShowGroupFooters(TrptGroupHeader* Head, size_t Level);
  void CheckGroups(TrptDataBand* Band);
  // Ends the current row of a multi-column band: the next row starts below its tallest cell, and
  // a row that reaches below the page's end first moves to the next column or page whole.
  void EndColumnRow(TrptDataBand* Band);
  void ResetMemos(TrptBand* Band);
  void DoShowBand(TrptBand* Band);
  Extended CalcBandHeight(TrptBand* Band, bool Embed = false);
  // The shift tree: each object hangs under the nearest object above it that overlaps it.
  void BuildShiftTree(TrptBand* Band, const std::vector<TrptView*>& Views);
  // Moves the objects hanging under Parent by Displacement, each by its shift mode.
  void ShiftObjects(TrptReportComponent* Parent, Extended Displacement);
  // Prints the band's subreports marked PrintOnParent into the band itself: their rows become
  // objects of the band for this output, placed where they printed.
  void EmbedSubreports(TrptBand* Band);
  void CopyIntoEmbedBand(TrptBand* Band, Extended Height);
  // Gives a band its place on the page: a multi-column data band's cell and the children under
  // it lie in the cell's column and take the column's width.
  void PlaceInCell(TrptBand* Band, Extended Y, Extended Height);
  void OutputBand(TrptBand* Band, Extended Height);
  // Whether an object of the band reaches below Space (the band's free height).
  bool ReachesBelow(TrptBand* Band, Extended Space);
  // Prints the band in parts over as many columns or pages as its objects need.
  void SplitBand(TrptBand* Band);
  // Puts an object taller than an empty page into the part whole and reports it.
  void PlaceCut(TrptView* Object, std::vector<TrptView*>& Part);
  void PrintSubreports(TrptBand* Band, Extended Top);
  void PrintFooter(TrptBand* Band, bool PageFooter);
  // Where the data of the column or page that a break leads to starts, below what that column or
  // page repeats (headers, reprinted headers; for a new page, AsPage, not those a keep moves).
  Extended NextColumnTop(bool AsPage);
  // The top of an empty column here: a band at or above it gains nothing by moving on.
  Extended EmptyColumnTop();
  // Shows a band to be repeated on new pages and tells the height it took.
  Extended ShowMeasured(TrptBand* Band);
  // Mark 0: the keep starts at the page's current end, at CurY. Otherwise it starts at object
  // Mark, whose top is Top.
  void StartKeep(TrptComponent* Owner, int Mark, Extended Top = 0);
  void EndKeep(TrptComponent* Owner);
  void RemoveReprint(TrptBand* Band);
  // The band tree of one orientation; the horizontal one also moves cells into vertical bands.
  void BuildBandTree(TrptReportPage* Page, const std::vector<TrptBand*>& Bands, bool Vertical,
                     std::vector<TrptBand*>& Top);
  void RestoreCrossCells();
  void CrossPass(TrptBand* Host);
  void VerticalDataLoop(const std::vector<TrptBand*>& List);
  void ShowVerticalBand(TrptBand* Band);
  void OutputCrossBand(TrptBand* Band, Extended Height, const std::vector<size_t>& Breaks);

  std::unique_ptr<TrptAggregateList> FAggregates;
  std::vector<ReprintEntry> FReprintList;
  TrptBand* FAggregateBand = nullptr;
  TrptReportPage* FActivePage = nullptr;
  TrptBand* FFooterBands[2] = {nullptr, nullptr};
  Extended FColumnStartY = 0;
  Extended FLeftOffset = 0;
  bool FFirstRunPage = true;
  bool FKeepBlocked = false;
  bool FKeeping = false;
  TrptComponent* FKeepOwner = nullptr;
  int FKeepMark = 0;
  Extended FKeepTop = 0;  // where the kept block starts on its page
  int FKeepPage = -1;     // and which prepared page that is
  int FKeepOutlineNode = -1;
  bool FOnFirstPage = false;
  bool FOnLastPage = false;
  bool FReprintingHeaders = false;
  bool FInNewPage = false;
  // What a new page would not repeat: the height of the report title printed on this page, and
  // whether this page continues the previous report page's last page.
  Extended FTitleHeight = 0;
  bool FContinuedPage = false;
  Extended FLastBandTop = 0;  // where the last band shown was put on its page
  int FLastCellMark = 0;      // how many objects the page held before the last multi-column cell
  int FLastCellPage = -1;     // and which prepared page that was
  // The row of a multi-column data band being filled: its band, the page's object count before
  // its first cell and its top. The row goes to the next page whole when it does not fit.
  TrptDataBand* FColumnRow = nullptr;
  int FColumnRowMark = 0;
  int FColumnRowPage = -1;
  Extended FColumnRowTop = 0;
  // The multi-column data band whose child chain is being shown: its children print in the
  // column of its current cell, under the cell, whose top on its page FCellTop holds.
  TrptDataBand* FCellBand = nullptr;
  Extended FCellTop = 0;
  int FDepth = 0;
  // Vertical bands: the cells moved for the run, the band being printed as a grid row, where
  // its copies wrap to a further page width, and the vertical headers repeated there.
  struct MovedCell {
    TrptComponent* Cell;
    TrptBand* Host;
    size_t Index;
    Extended Left;
  };
  std::vector<MovedCell> FMovedCells;
  TrptBand* FCrossBand = nullptr;
  std::vector<size_t> FCrossBreaks;
  std::vector<TrptBand*> FVReprintList;
  bool FVReprinting = false;
  bool FInVerticalPass = false;
  TrptBand* FReprintBand = nullptr;
  TrptBand* FEmbedBand = nullptr;  // collects the rows of subreports printed on their parent  // the header being repeated at the top of a page
  size_t FCrossOwnCount = 0;
};

// Registers the report classes, constants, types and functions in the global script (once).
void rptRegisterScriptBindings();
