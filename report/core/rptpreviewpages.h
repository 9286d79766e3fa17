// The prepared pages: the pages a run produced, kept as an XML tree (one element per page, one
// child per printed object with all its attributes and its position on the page), rebuilt into
// objects on demand through a small cache, saved to and loaded from .pp3 files, drawn on any
// canvas, clicked in the preview, printed through the printer and fed to export filters.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "report/core/rptservices.h"
#include "report/core/rptxmlserializer.h"

class TrptXMLDocument;
class TrptXMLItem;
class TrptReportPage;

// The outline of a prepared report: "item" elements (text, page, top) under the "outline" section.
class TrptOutline : public TrptCustomOutline {
  ORV_CLASS(TrptOutline, TrptCustomOutline)
public:
  explicit TrptOutline(TrptCustomPreviewPages* APreviewPages);
  int ItemCount() override;
  void AddItem(const std::string& Text, int Top) override;
  void AddPlacedItem(const std::string& Text, int Page, int Mark, int Top) override;
  void EnterItem(int Index) override;
  void LevelRoot() override;
  void LevelUp() override;
  void ReadItem(int Index, std::string& Text, int& Page, int& Top) override;
  int LastItem() override;
  TrptXMLItem* CurrentNode = nullptr;
  // The entries of a pass: noted from StartPass on, removed by DropPass (the first of two passes
  // makes its entries again in the second).
  void StartPass();
  void DropPass();
  void ForgetPass() { FPassItems.clear(); }

private:
  TrptXMLItem* NewItem(const std::string& Text);
  std::vector<TrptXMLItem*> FPassItems;
};

// The short names of the source objects: sorted short name -> entry; entries in the order they
// were made, each the source name ("Page" + source page index + "." + object name) and object.
class TrptDictionary {
public:
  void Clear();
  void Register(const std::string& Alias, const std::string& SourceName, TrptComponent* Obj);
  // Registers under a new short name made from Prefix and returns it.
  std::string RegisterNew(const std::string& Prefix, const std::string& SourceName, TrptComponent* Obj);
  // Prefix + the first free number, searched from the upper half of the numbers in use.
  std::string NewAlias(const std::string& Prefix) const;
  TrptComponent* SourceObject(const std::string& Alias) const;
  std::string SourcePath(const std::string& Alias) const;
  // Short name -> source name, in short-name order.
  std::vector<std::pair<std::string, std::string>> Entries() const;
  bool Empty() const { return FAliasIndex.empty(); }

private:
  std::map<std::string, size_t> FAliasIndex;
  std::vector<std::pair<std::string, TrptComponent*>> FSourceIndex;
  // Per prefix, runs of numbers known to be in use: N -> M means Prefix + every number from N
  // up to M - 1 is a short name. Names are only added (until Clear), so a run stays true, and
  // the search for a free number steps over it instead of trying each number of it again.
  mutable std::unordered_map<std::string, std::unordered_map<int, int>> FUsedRuns;
};

class TrptPreviewPages : public TrptCustomPreviewPages {
  ORV_CLASS(TrptPreviewPages, TrptCustomPreviewPages)
public:
  explicit TrptPreviewPages(TrptReport* AReport);
  ~TrptPreviewPages() override;

  int PageCount() override;
  TrptPage* PageAt(int Index) override;
  void PageSizeAt(int Index, int& Width, int& Height) override;
  void Clear() override;
  void Initialize() override;
  void AddObject(TrptComponent* Obj) override;
  void AddPage(TrptPage* Page) override;
  void AddSourcePage(TrptPage* Page) override;
  void AddSourceObject(TrptComponent* Obj) override;
  void BeginPass() override;
  void DiscardFirstPass() override;
  // Cuts the objects from Position on off the page being filled, but for what the page's frame
  // printed (its header and footer, the columns' header and footer, the overlay), which stays on
  // the page it was made for.
  void CutObjects(int Position) override;
  int CutBlockMark(int Offset) override;
  bool BlockMeetsPage(int Mark, int Page) override;
  void Finish() override;
  void PasteObjects(Extended X, Extended Y) override;
  bool HasBandObject(TrptComponent* Band) override;
  bool HasBandObjectAt(TrptComponent* Band, Extended Left) override;
  int ObjectCountOnPage() override;
  Extended LowestBandBottom() override;
  void InsertBlankPage(int Index) override;
  void DeletePage(int Index) override;
  void ReplacePage(int Index, TrptPage* Page) override;
  void DrawPage(int Index, TCanvas* Canvas, Extended ScaleX, Extended ScaleY, Extended OffsetX,
                Extended OffsetY) override;
  bool ProcessMouse(int Index, int X, int Y, int Button, int Shift, Extended Scale, Extended OffsetX, Extended OffsetY,
                    bool Click, int& Cursor) override;
  void AppendReport(TrptReport* AReport) override;
  void LoadFromStream(TStream* Stream, bool PartialLoad = false) override;
  void SaveToStream(TStream* Stream) override;
  bool LoadFromFile(const std::string& FileName, bool ExceptionIfNotFound = false) override;
  void SaveToFile(const std::string& FileName) override;
  bool Print() override;
  bool Export(TrptCustomExportFilter* Filter) override;

  // The element of a prepared page (its children are the objects).
  TrptXMLItem* PageItem(int Index) const;
  // The element with its children in memory (read back from the swap file when it was swapped).
  TrptXMLItem* LoadedPageItem(int Index) const;
  TrptXMLDocument* Document() const { return FDoc.get(); }
  // Named anchors: the page (from 1) of the last anchor of that text, 1 when there is none. An
  // anchor belongs to what the engine places after it on its page, and moves with it.
  void AddAnchor(const std::string& Text, int Top);
  // Gives Item (an outline entry or anchor) the "page" and "top" of a place on the pages being
  // prepared: page Page, before the page's object Mark, at Top (the top of that object where it
  // is a printed band's mark). Until the run finishes, cutting and pasting objects moves the
  // item with the objects from Mark on.
  void PinItem(TrptXMLItem* Item, int Page, int Mark, Extended Top);
  int GetAnchorPage(const std::string& Text);
  TrptXMLItem* OutlineRoot() const;
  // Whether a page's child element marks a printed band; gives the band's name, top and height.
  bool BandMark(TrptXMLItem* Item, std::string& Name, Extended& Top, Extended& Height);
  TrptDictionary* Dictionary() { return &FDictionary; }
  int SourcePageCount() const { return static_cast<int>(FSourceCopies.size()); }
  // Prints the pages whose 1-based numbers are in Pages (all when empty) on the current printer.
  bool PrintPages(const std::vector<int>& Pages);
  // Opens a clicked address: only http, https and mailto addresses are handed to the system.
  static bool OpenURL(const std::string& URL);

private:
  TrptXMLItem* PagesRoot() const;
  TrptXMLItem* CurrentPage();
  void DropCache();
  // The source object a band mark's short name stands for (a copy made by this run), or null.
  TrptComponent* MarkSource(TrptXMLItem* Item);
  // Whether Item marks a printed band, and (Frame) whether that band is of the page's frame.
  bool FrameMark(TrptXMLItem* Item, bool& Frame);
  // Writes the source pages and the dictionary of this run into the document.
  void StoreSources();
  void ClearSourceLinks();
  std::unique_ptr<TrptXMLDocument> FDoc;
  // The copies of the report's pages made for this run, the dictionary of their objects, and the
  // report objects linked to their copies (unlinked when the run finishes).
  std::vector<std::unique_ptr<TrptPage>> FSourceCopies;
  TrptDictionary FDictionary;
  std::vector<TrptComponent*> FLinkedObjects;
  std::map<int, std::unique_ptr<TrptReportPage>> FCache;
  std::vector<std::unique_ptr<TrptXMLItem>> FCut;
  // The objects of the page's frame the last cut left on their page: their offsets from where
  // the cut began, in order.
  std::vector<int> FCutStayed;
  // The items pinned to places on the pages of this run (PinItem), by page, and those cut off
  // the page with the objects they stand before (Mark counted from the first object cut).
  struct TPin {
    TrptXMLItem* Item;
    int Mark;
    Extended Top;
  };
  std::map<int, std::vector<TPin>> FPins;
  std::vector<TPin> FCutPins;
  static void WritePin(const TPin& Pin, int Page);
  int FFirstPassStart = 0;
  int64_t FGrowthBytes = 0;  // page text added since the last swap check
  // The writer of printed objects and the buffer their attribute text is put together in.
  std::unique_ptr<TrptXMLSerializer> FWriter;
  std::string FText;
  // The attributes of a source object as printed objects are written (same names left out), for
  // the difference of the objects made from it.
  struct TSourceAttrs {
    TrptXMLSerializer::TAttrRecord Record;  // never moved: its index looks into its entries
  };
  const TSourceAttrs& SourceAttrs(TrptComponent* Source, std::span<const std::string_view> Skips);
  std::unordered_map<TrptComponent*, std::unique_ptr<TSourceAttrs>> FSourceAttrs;
  // The source of a short name as a reader builds objects from it: read from the document's
  // "sourcepages" (a loaded file, or after a save), else made from this run's source object.
  struct TSourceObject {
    std::string ClassName, AttrText, Name;
    bool Band = false;
    // The source's longest attribute when it is long (a memo's text of many kilobytes): its name
    // and where it stands in AttrText (from the blank before it to its closing quote). An element
    // that states the attribute itself (the part of a text split over pages) is made without it.
    std::string LongName;
    size_t LongAt = 0, LongSize = 0;
  };
  const TSourceObject* FindSource(const std::string& Alias);
  void ReadSources();
  // Notes Source's longest attribute when it is at least kLongSourceAttr bytes.
  static void NoteLongAttr(TSourceObject& Source);
  static constexpr size_t kLongSourceAttr = 4096;
  bool FSourcesRead = false;
  std::map<std::string, TSourceObject> FSources;
  // Each source's attribute text split into its pairs (views into its AttrText), made when an
  // object is first made from it: a page of many objects from one source reads it once. The
  // plan notes what each pair did to the first object, for every later one (on any page).
  struct TSourcePlan {
    TrptXMLSerializer::TAttrPairs Pairs;
    TrptXMLSerializer::TAttrPlan Plan;
    TrptXMLSerializer::TAttrSlots Slots;  // the pairs of its objects' own texts, by place
  };
  std::unordered_map<const TSourceObject*, TSourcePlan> FSourcePairs;
  std::vector<std::string> FSourcePageAttrs;
  // The attributes of each source page that decide a page's size (paper and orientation), for
  // the page list, which needs every page's size but none of its objects.
  std::vector<std::string> FSourcePageSizeAttrs;
};

// Installs the band engine and these prepared pages as the makers every new report uses.
void rptInstallEngine();
