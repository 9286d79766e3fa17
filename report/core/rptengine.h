// The band engine: turns a report's pages, bands and datasets into prepared pages in one or two
// passes (page frame, headers and footers, master/detail/group loops, page breaks, keeping,
// stretching and splitting), and the aggregate list that answers SUM, AVG, MIN, MAX and COUNT.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/variant.h"
#include "report/core/rptservices.h"

class TrptBand;
class TrptDataBand;
class TrptDataSet;
class TrptGroupHeader;
class TrptReportPage;
class TrptCustomMemoView;
class TrptReportComponent;
class TrptView;
class TrptStretcheable;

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
  // A place on the prepared pages: the page, its column, how many objects the page held before
  // what starts there, and its top. A block cut off a page and pasted elsewhere takes the places
  // within it along (MovePlaces).
  struct Place {
    int Page = -1;
    int Column = 0;
    int Mark = 0;
    Extended Top = 0;
  };
  struct ReprintEntry {
    TrptBand* Band;
    Extended X;
    // Where it printed (moved along with it; none for the page's frame): a block moved by a
    // break that holds it takes it along, so it is not repeated above the block.
    Place At;
    Extended Height = -1;  // as last printed (with its children); -1 before it printed
    TrptDataBand* Cell = nullptr;  // the cell of a band of columns it printed under
    // Repeated only above the block of this keep (FKeepSerial) moved by a break (-1: never);
    // 0: always.
    int OnlyWithKeep = 0;
    // Before it printed: its height measured (on page MeasuredPage) as it would print there.
    Extended Measured = 0;
    int MeasuredPage = -1;
  };
  // The room a repeated band takes at the top of a new column or page: as it last printed, or
  // measured as it would print now where it has not printed yet.
  Extended RepeatedHeight(ReprintEntry& E);
  // Whether P lies in the block of the prepared pages from object Mark of page Page on.
  static bool InBlock(const Place& P, int Page, int Mark) { return P.Page >= 0 && P.Page == Page && P.Mark >= Mark; }
  // Whether a reprinted header is repeated by the break being made: not when the block that
  // break moves (FMovingBlock) holds it.
  bool RepeatedByBreak(const ReprintEntry& E) const {
    return !InBlock(E.At, FMovingBlock.Page, FMovingBlock.Mark);
  }
  void PrepareBands(TrptReportPage* Page);
  void CheckDataSets();
  void RunPages();
  void RunPage(TrptReportPage* Page);
  void RunPageBody(TrptReportPage* Page);
  void StartPage();
  void AddPageOutline();
  // The outline entry of a band that printed at Where (its first part that holds any of its
  // objects): it follows the band wherever a later page or column break moves it.
  void AddBandOutline(TrptBand* Band, const Place& Where);
  // Notes in FOutputPlace (once) where the band being shown starts to print: here.
  void NoteOutputPlace();
  // Adds a page and prints what it repeats at its top (the report title on a report page's first);
  // tells which page it added (a title that fills it leaves the rest to the next).
  int BeginNewPage();
  // Calls Body(Band, DataSet) for each data band of List that has records to print, its data set
  // at the first record and its row numbers and memos reset, until the report is terminated;
  // does nothing nested deeper than any report goes (a band that lists itself).
  // AskDetails: the bands are the details of a master row whose HasData did not ask them (its
  // PrintIfDetailEmpty is set): each band's OnMasterDetail runs first, as HasData runs it.
  template <class F>
  void ForEachDataBand(const std::vector<TrptBand*>& List, bool AskDetails, F&& Body);
  void DataLoop(const std::vector<TrptBand*>& List, bool AskDetails = false);
  // One data band's run over its records: where it stands, kept while it runs.
  struct DataRun {
    bool First = true;
    int Printed = 0;
    int Behind = 1;  // records passed since the last printed one
    // Where the last row starts (KeepFooter keeps it with the footer), moved along with it when
    // its row of columns moves on.
    Place FooterPlace;
  };
  // Prints the rows of a data band, its data set at the first record, then its end.
  void RunDataBand(TrptDataBand* Band, TrptDataSet* DataSet);
  // A record with data to print: its headers or group change, the row with its children, and
  // its detail rows.
  void PrintDataRow(TrptDataBand* Band, DataRun& Run);
  // Before a row: the keeps it asks for, the band's header and group headers at its first row,
  // the group change at a later one.
  void OpenDataRow(TrptDataBand* Band, DataRun& Run);
  // Notes where the row starts, for KeepFooter.
  void NoteFooterRow(TrptDataBand* Band, DataRun& Run);
  // The detail bands of a row (under its cell, in a band of columns).
  void ShowDetailRows(TrptDataBand* Band);
  // After the last record: the unfinished row of columns and the footers, on the last printed
  // record.
  void EndDataBand(TrptDataBand* Band, TrptDataSet* DataSet, DataRun& Run);
  void PrintDataFooters(TrptDataBand* Band, DataRun& Run);
  bool HasData(TrptBand* Band, const std::vector<TrptBand*>& Details, bool PrintIfDetailEmpty);
  void ShowGroupHeaders(TrptGroupHeader* Head, size_t Level, bool Init);
  // EndReprints: the groups' headers are no longer repeated on new pages (else they are not
  // repeated meanwhile, OnlyWithKeep -1, and the caller ends them later).
  void ShowGroupFooters(TrptGroupHeader* Head, size_t Level, bool EndReprints = true);
  // Behind: the records passed since the band's last printed one (at least 1).
  void CheckGroups(TrptDataBand* Band, int Behind);
  // Steps the data set back Steps records, as far as it can; tells how far it went.
  int StepBack(TrptDataSet* DataSet, int Steps);
  // Headers are kept with the first row under them: a keep from here (unless one is kept
  // already) that the row's end closes (EndHeaderKeep), the band's whose headers they are.
  void StartHeaderKeep(TrptDataBand* Band);
  void EndHeaderKeep(TrptDataBand* Band);
  // Whether the keep being kept holds headers with the first row under them (whoever owns it
  // now: a group's KeepTogether takes the headers' keep over).
  bool HeadersHeld();
  // Whether the keep of headers with their first row waits inside another keep.
  bool HeaderKeepWaits() const;
  // A band under headers whose keep waits inside another keep does not fit: the headers' keep
  // takes over where they gain by moving, so that they move on with the band rather than being
  // left at the foot.
  void TakeOverHeaderKeep();
  // Before a break for a band that does not fit or starts a new page: the headers right above it
  // go on with it (the headers' keep waiting inside another, or a header no keep holds).
  void KeepHeadersAbove();
  // Whether the last header printed whole ends right here, at CurY.
  bool HeaderRightAbove();
  // Where the headers printed whole one right under the other that end right at At (on its page,
  // in its column) begin; none (Page -1) where something else was printed after them.
  Place HeadersRightAbove(const Place& At);
  // Where the headers printed whole one right under the other begin that were the last printed
  // before At in its column but end above it (At lies lower: a detail's headers under a cell,
  // its rows laid below the cell's row); none (Page -1) else.
  Place HeadersLeftAbove(const Place& At);
  // Whether the last part of a header split over columns or pages (or a header printed whole
  // that no keep held) ends right at At.
  bool SplitHeaderEndsAt(const Place& At);
  // Ends the current row of a multi-column band: the next row starts below its tallest cell, and
  // a row that reaches below the page's end first moves to the next column or page whole.
  void EndColumnRow(TrptDataBand* Band);
  // After a cell of a multi-column band with its children and detail rows: the next cell starts
  // beside it at the row's top, or the row ends.
  void NextCell(TrptDataBand* Band);
  // Moves the open row of Band, when it reaches below the page's end, to the next column or page
  // whole (with a keep that holds it), if it starts below the top there and fits; what is
  // under its cells at CurY goes on there. Tells whether it moved.
  // Next: the height of the band to be put under it at CurY (0: none).
  bool MoveRowOn(TrptDataBand* Band, Extended Next = 0);
  // A row that cannot move whole is parted: what went on past the page's end moves on.
  bool MovePastFootOn(TrptDataBand* Band, Extended Bottom);
  // A cell of a multi-column band is put here: it opens a row, or goes on with the open one.
  void OpenCell(TrptDataBand* Band);
  // Whether a band of Height, put at CurY as part of the row of Row (its cell or a band under a
  // cell), had better go on past the page's end for the row to move whole: the row fits the
  // next column or page, and starts below its top.
  bool RowGoesOn(TrptDataBand* Row, Extended Height);
  // Where a row (or a kept block holding it, KeptMoves) from Top to Bottom gains by moving and
  // fits: 1 the next column or page, 2 a new page past the columns left; 0 nowhere.
  int RowTarget(Extended Top, Extended Bottom, bool KeptMoves);
  // RowTarget of the block of the page's objects from From to Bottom moved alone: the reprinted
  // headers it holds are not repeated above it there, so their room is the block's.
  int BlockTarget(const Place& From, Extended Bottom);
  // Whether a place lies in the column being filled, and the place there at CurY.
  bool PlaceIsHere(const Place& P);
  Place HerePlace();
  // The objects from Mark on page Page, their top at Top, were pasted at To: the places within
  // them move along.
  void MovePlaces(int Page, int Mark, Extended Top, const Place& To);
  void ResetMemos(TrptBand* Band);
  // Shows one band (not its children): placed whole at CurY, moved on to the next column or
  // page, or split over them.
  void DoShowBand(TrptBand* Band);
  // A band crossing vertical bands builds its grid row for the time it is shown (a copy of its
  // cells per vertical row, wrapping at the page width); the copies and the engine's grid state
  // go back as they were when the band has been shown, also after an error.
  class CrossRow {
  public:
    CrossRow(TrptEngine* E, TrptBand* Band);
    ~CrossRow();
    CrossRow(const CrossRow&) = delete;
    CrossRow& operator=(const CrossRow&) = delete;
    bool Active = false;          // the band prints as a grid row
    std::vector<size_t> Breaks;   // where its copies wrap to a further page width
  private:
    void Restore();
    TrptEngine* FEngine;
    TrptBand* FBand;
    size_t FOwn;
    bool FSplit;
    Extended FX;
    TrptBand* FOuterCross;
    std::vector<size_t> FOuterBreaks;
    size_t FOuterOwn;
  };
  // An invisible band takes no room; it still counts in its totals.
  void PassInvisibleBand(TrptBand* Band);
  // A band with StartNewPage breaks the page before it, unless the page holds no data yet. Row:
  // the row of columns the band is part of (what of it went on past the foot moves first).
  void BreakForNewPageBand(TrptBand* Band, TrptDataBand* Row);
  // The bottom of the band's lowest object that prints (0 when none).
  Extended ObjectsBottom(TrptBand* Band);
  // Whether a band of Height put at CurY reaches below the page's foot (page frames, reprinted
  // headers and bands of a subreport printed on its parent never count as doing so).
  bool ReachesPastFoot(TrptBand* Band, Extended Height);
  // A band of a row of columns (a cell, or a band under a cell) past the foot: whether it goes
  // on there after all, past the foot for the row to move whole, or because the row moved on.
  bool GoesOnWithRow(TrptDataBand* Row, Extended Height);
  // A band of Height that does not fit at CurY: split here (true, its parts printed) or room
  // made for it by a column or page break (false, the band is to be output whole at CurY).
  bool SplitOrMakeRoom(TrptBand* Band, Extended Height, bool Cross, TrptDataBand* Columns);
  // Moves a band of Height that may not split to the next column or page, where it fits whole
  // (with the kept block holding it where that fits too). Tells whether it fits now.
  bool MoveWholeBand(Extended Height);
  // Moves the headers printed last in this column, above where CurY went on below them (a
  // detail's headers under a cell whose row ended lower), to the next column or page with the
  // band of Height to be put under them, where they gain and fit together there.
  bool MoveHeadersLeftAbove(Extended Height);
  // Whether the band is split where it stands rather than moved on.
  bool SplitsWhereItIs(TrptBand* Band, bool ToPage);
  // The column or page break that makes room for a band of Height (ToPage: a new page, past the
  // columns left).
  void BreakBeforeBand(Extended Height, bool ToPage);
  void SplitShownBand(TrptBand* Band, TrptDataBand* Columns);
  void OutputWholeBand(TrptBand* Band, Extended Height, const CrossRow& Cross, TrptDataBand* Columns);
  // What follows a band shown: the header's end noted, totals, OnAfterPrint.
  void EndShownBand(TrptBand* Band);
  Extended CalcBandHeight(TrptBand* Band, bool Embed = false);
  // Grows the stretchable objects of a visible band to their contents (the objects under them
  // moved along the shift tree) and tells the band's height; Bottom gets its lowest object's.
  Extended StretchToContent(TrptBand* Band, const std::vector<TrptView*>& Views, Extended& Bottom);
  // The height the band and its chain of children would take if shown now, without showing them
  // (no event runs, every object is left as it was); with Reach, down to the lowest object of
  // each where one grew past its band.
  Extended MeasureBand(TrptBand* Band, bool Reach = false);
  // The room the page footer takes on the page being filled (its stretched texts measured when
  // the page began).
  Extended FPageFooterRoom = 0;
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
  // The cell of a band of columns a band lies in (the band itself, or the one it is under).
  TrptDataBand* CellOf(TrptBand* Band);
  void OutputBand(TrptBand* Band, Extended Height);
  // Whether an object of the band reaches below Space (the band's free height).
  bool ReachesBelow(TrptBand* Band, Extended Space);
  // Prints the band in parts over as many columns or pages as its objects need.
  void SplitBand(TrptBand* Band);
  // A band being split: the objects still to place, the texts cut so far, the objects moved
  // down in the part being filled, its height (the free space) and whether it is the top of an
  // empty column (NoRoom: without any room even there; PageGains: the top of a column that the
  // report title, or the report page continued here, leaves lower than a new page's).
  struct SplitParts {
    std::vector<TrptView*> Pending, Cut, Moved;
    Extended Space = 0;
    bool EmptyColumn = false;
    bool NoRoom = false;
    bool PageGains = false;
  };
  // The objects of the next part; what goes on to later parts stays pending.
  std::vector<TrptView*> FillSplitPart(SplitParts& Parts);
  // Puts one pending object into the part (whole, cut or as the part's bottom cuts it) or
  // leaves it for a later part (Rest).
  void PlaceSplitObject(SplitParts& Parts, TrptView* Q, std::vector<TrptView*>& Part, std::vector<TrptView*>& Rest);
  void PlaceWholeInPart(SplitParts& Parts, TrptView* Q, std::vector<TrptView*>& Part);
  // A text reaching past the part's bottom: the lines that fit stay in the part, the rest goes on.
  void CutTextAtPart(SplitParts& Parts, TrptStretcheable* S, std::vector<TrptView*>& Part,
                     std::vector<TrptView*>& Rest);
  void MoveBelowInPart(SplitParts& Parts, TrptView* Q, Extended By);
  // Prints the part at CurY (Last: the band's last part, which CurY moves below).
  void OutputSplitPart(TrptBand* Band, const std::vector<TrptView*>& Part, bool Last);
  // Moves what goes on to the top of the next part, after a column or page break.
  void CarrySplitObjects(SplitParts& Parts);
  // Puts an object taller than an empty page into the part whole and reports it.
  void PlaceCut(TrptView* Object, std::vector<TrptView*>& Part);
  void PrintSubreports(TrptBand* Band, Extended Top);
  void PrintFooter(TrptBand* Band, bool PageFooter);
  // Where the data of the column or page that a break leads to (a new page, AsPage) starts,
  // below what that column or page repeats: headers and reprinted headers, but those that a kept
  // block being moved holds (KeptMoves; otherwise they count too).
  Extended NextColumnTop(bool AsPage, bool KeptMoves = true);
  // The top of an empty column here: a band at or above it gains nothing by moving on. The
  // headers a kept block holds count, unless the block moves with a break.
  Extended EmptyColumnTop();
  // Whether the kept block would move with a break to the next column (or page).
  bool KeptBlockMoves();
  // Whether the kept block, with a band of Height to go under it, gains nothing in the next
  // column of this page (which starts where the block does, below the report title) or does not
  // fit there, but starts higher on a new page and fits there: the break goes to the new page,
  // past the columns left.
  bool KeptBlockGoesToPage(Extended Height);
  // Whether the keep being kept is a band's with its chain of children (KeepChild) alone.
  bool ChainKeep();
  // The owner of a data band's KeepTogether keep (a row with its details; the band's whole run
  // where it has groups), one of its own: the band's keep with its children (KeepChild) is asked
  // for inside it and waits there, to take over where the whole block cannot move.
  TrptComponent* TogetherOwner(TrptDataBand* Band);
  std::map<TrptDataBand*, std::unique_ptr<TrptBand>> FTogetherOwners;
  // Shows a band to be repeated on new pages and tells the height it took.
  Extended ShowMeasured(TrptBand* Band);
  // A keep from here (the page's current end, at CurY), or from a place on the page being
  // filled (From). Asked for while another is kept (keeps do not nest), it waits (FPendingKeeps)
  // to take over where a break would move that one in vain. Tells whether Owner's keep began or
  // waits (its owner is to end it).
  bool StartKeep(TrptComponent* Owner);
  bool StartKeep(TrptComponent* Owner, const Place& From);
  void BeginKeep(TrptComponent* Owner, const Place& From);
  // Ends Owner's keep, kept or waiting.
  void EndKeep(TrptComponent* Owner);
  // The keep a break for a band of Height takes along: the keep being kept where its block
  // gains by moving and fits with the band there; else the outermost keep waiting inside it
  // that does, from where it was asked; else none. Tells whether the break goes to a new page
  // past the columns left.
  bool KeepForBreak(Extended Height);
  struct PendingKeep {
    TrptComponent* Owner;
    Place From;
  };
  std::vector<PendingKeep> FPendingKeeps;
  Place FFirstRowPlace;  // where the first data row of the column being filled printed
  // Ends the keep being kept, whoever asked for it: its block stays where it is.
  void DropKeep();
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
  int FKeepSerial = 0;  // counts the keeps begun: what printed inside which one
  TrptComponent* FHeaderKeepOwner = nullptr;  // the keep of headers with their first row
  int FHeaderKeepSerial = 0;  // and its serial, until that row ends (0: none)
  TrptDataBand* FHeaderKeepBand = nullptr;  // the band whose headers it keeps
  int FKeepMark = 0;
  Extended FKeepTop = 0;  // where the kept block starts on its page
  int FKeepPage = -1;     // and which prepared page that is
  bool FOnFirstPage = false;
  bool FOnLastPage = false;
  bool FReprintingHeaders = false;
  bool FInNewPage = false;
  // What a new page would not repeat: the height of the report title printed on this page, and
  // whether this page continues the previous report page's last page.
  Extended FTitleHeight = 0;
  // The band across the page's columns being shown at a page's top (the report title): split over
  // pages where it does not fit, never moved on or split over columns.
  TrptBand* FPageWideBand = nullptr;
  bool FContinuedPage = false;
  Extended FLastBandTop = 0;  // where the last band shown was put on its page
  // The row of a multi-column data band being filled: its band and where its first cell was put.
  // The row moves whole to the next column or page when it ends below the page's end, and ends
  // early when one of its cells goes on past its column.
  TrptDataBand* FColumnRow = nullptr;
  Place FColumnRowPlace;
  // The multi-column data band whose cell's child chain or detail rows are being shown: they
  // print in the column of its current cell, under the cell.
  TrptDataBand* FCellBand = nullptr;
  // Sets FCellBand for a scope (the page's own bands of a break, a cell's detail rows) and puts
  // the one before back when it ends, also after an error.
  struct CellBandScope {
    CellBandScope(TrptEngine* E, TrptDataBand* Cell) : FEngine(E), Outer(E->FCellBand) { E->FCellBand = Cell; }
    ~CellBandScope() { FEngine->FCellBand = Outer; }
    CellBandScope(const CellBandScope&) = delete;
    CellBandScope& operator=(const CellBandScope&) = delete;
    TrptEngine* FEngine;
    TrptDataBand* const Outer;
  };
  // The row that went on past the page's end, and where its first band that did so starts.
  TrptDataBand* FPastFootRow = nullptr;
  Place FPastFootPlace;
  int FPastFootCell = 0;  // the cell of the row it lies in
  // Where the keep of a band with its children (KeepChild) began whose chain went on past the
  // page's end there: what went on past the end moves on from there.
  Place FPastFootChain;
  Place FLastCellPlace;  // where the last cell shown was put (moved along with it)
  // What a band needs of the page it prints on, to go back to a page left for a later one.
  struct PageState {
    int Page = -1;
    Extended Y = 0;
    Extended ColumnStartY = 0;
    Extended TitleHeight = 0;
    Extended PageHeaderHeight = 0;
    bool Continued = false;
    bool OnFirstPage = false;
  };
  PageState SavePage();
  void RestorePage(const PageState& State);
  // A row of columns whose cell went on to a later page (the row cannot move whole) goes on
  // beside that cell: the next cell goes back to the row's top, on the row's page, and the row
  // ends at the furthest point its cells reached. Tells whether the next cell went back.
  bool ReturnToRowTop(TrptDataBand* Band);
  // Ends a parted row: on to the furthest point its cells reached.
  void EndPartedRow(TrptDataBand* Band);
  // The band split last and the height of all its parts (the room each took, the last one's
  // own height): a band repeated on new pages is measured whole.
  TrptBand* FSplitBand = nullptr;
  Extended FSplitHeight = 0;
  // Where the last header split over columns or pages (its split ended the keep with its first
  // row), or printed with no keep holding it, ended: a row put right there that fits no empty
  // column or page either is split under it rather than moved, which would leave the header
  // (or its last part) without data.
  Place FSplitHeaderEnd;
  // Where the last part of the last header split over columns or pages ended (headers printed
  // whole right under it, that no keep holds, are left there with it).
  Place FSplitPartEnd;
  // Where the last header printed whole began and ended (a band right under it that moves on
  // may take it along), and where the header being printed began.
  Place FWholeHeaderStart, FWholeHeaderEnd;
  Place FHeaderStart;
  PageState FRowPage;            // the page of the open row of columns, as a page break left it
  TrptDataBand* FPartedRow = nullptr;  // the row of columns parted over pages being filled
  PageState FPartedEnd;          // the furthest point its cells reached
  std::vector<Place*> FTrackedPlaces;  // more places moved along with what they mark
  // The block a break moves to the next column or page (a kept block, a row of columns moved
  // alone): from object Mark of page Page on (Page -1: none).
  Place FMovingBlock;
  // The block of the page's objects from which a block moved alone is cut while its room is
  // measured (BlockTarget): the headers it holds are not repeated where it goes.
  Place FRoomBlock;
  // Sets FMovingBlock for the time of a break.
  struct MovingBlockScope {
    MovingBlockScope(TrptEngine* E, int Page, int Mark) : FEngine(E), FOuter(E->FMovingBlock) {
      E->FMovingBlock = Place{Page, 0, Mark, 0};
    }
    ~MovingBlockScope() { FEngine->FMovingBlock = FOuter; }
    MovingBlockScope(const MovingBlockScope&) = delete;
    MovingBlockScope& operator=(const MovingBlockScope&) = delete;
    TrptEngine* FEngine;
    Place FOuter;
  };
  // Where the first band of the chain ShowBand shows starts to print (noted by DoShowBand, null
  // while it shows another chain's bands), and where the last chain shown printed, moved along
  // with it by the page and column breaks its children made.
  Place* FOutputPlace = nullptr;
  Place FShownPlace;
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
