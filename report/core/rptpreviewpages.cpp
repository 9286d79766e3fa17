#include "report/core/rptpreviewpages.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "platform/rtl/filereplace.h"
#include "platform/rtl/lists.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/floattext.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/typinfo.h"
#include "platform/vcl/graphics.h"
#include "report/core/rptview.h"
#include "platform/vcl/printers.h"
#include "platform/win/shellapi.h"
#include "platform/win/wingdi.h"
#include "report/core/rptbands.h"
#include "report/core/rptlimits.h"
#include "report/core/rptoptions.h"
#include "report/core/rptres.h"
#include "report/core/rptutils.h"
#include "report/core/rptxml.h"
#include "report/core/rptxmlserializer.h"

ORV_CLASS_IMPL(TrptPreviewPages, TrptCustomPreviewPages)
ORV_CLASS_IMPL(TrptOutline, TrptCustomOutline)

// ---- Outline ----

TrptOutline::TrptOutline(TrptCustomPreviewPages* APreviewPages) : TrptCustomOutline(APreviewPages) {}

namespace {
TrptXMLItem* RootOf(TrptCustomPreviewPages* P) { return static_cast<TrptPreviewPages*>(P)->OutlineRoot(); }
}  // namespace

int TrptOutline::ItemCount() {
  if (!CurrentNode) LevelRoot();
  return CurrentNode->Count();
}

TrptXMLItem* TrptOutline::NewItem(const std::string& Text) {
  if (!CurrentNode) LevelRoot();
  TrptXMLItem* item = CurrentNode->AddChild();
  item->ElementName = "item";
  item->AttrText = "text=\"" + rptEscapeAttr(Text) + "\"";
  FPassItems.push_back(item);
  return item;
}

void TrptOutline::AddItem(const std::string& Text, int Top) {
  TrptXMLItem* item = NewItem(Text);
  item->AttrText += " page=\"" + IntToStr(std::max(0, PreviewPages->FillPage)) + "\" top=\"" + IntToStr(Top) + "\"";
  CurrentNode = item;
}

void TrptOutline::StartPass() { FPassItems.clear(); }

void TrptOutline::DropPass() {
  // Later entries first: an entry's children go before it.
  for (auto it = FPassItems.rbegin(); it != FPassItems.rend(); ++it) delete *it;
  FPassItems.clear();
  CurrentNode = nullptr;
}

void TrptOutline::EnterItem(int Index) {
  if (!CurrentNode) LevelRoot();
  if (Index >= 0 && Index < CurrentNode->Count()) CurrentNode = CurrentNode->GetItems(Index);
}

void TrptOutline::LevelRoot() { CurrentNode = RootOf(PreviewPages); }

void TrptOutline::LevelUp() {
  if (!CurrentNode) LevelRoot();
  if (CurrentNode != RootOf(PreviewPages) && CurrentNode->ParentItem) CurrentNode = CurrentNode->ParentItem;
}

void TrptOutline::ReadItem(int Index, std::string& Text, int& Page, int& Top) {
  if (!CurrentNode) LevelRoot();
  if (Index < 0 || Index >= CurrentNode->Count()) return;
  TrptXMLItem* it = CurrentNode->GetItems(Index);
  Text = it->Prop("text");
  if (!it->Prop("page").empty()) Page = StrToIntDef(it->Prop("page"), Page);
  if (!it->Prop("top").empty()) Top = StrToIntDef(it->Prop("top"), Top);
}

void TrptOutline::AddPlacedItem(const std::string& Text, int Page, int Mark, int Top) {
  TrptXMLItem* item = NewItem(Text);
  static_cast<TrptPreviewPages*>(PreviewPages)->PinItem(item, Page, Mark, Top);
  CurrentNode = item;
}

int TrptOutline::LastItem() {
  if (!CurrentNode) LevelRoot();
  return CurrentNode->Count() - 1;
}


namespace {

// The attributes of a prepared object that refer to other objects of the template: the copy on
// a prepared page stands alone.
const char* const kDroppedAttrs[] = {"DataSet", "DataSetName", "FlowTo", "Style", "Highlight.Condition"};

// What a printed object's own attributes leave out: the references above, and what the page
// states anew (its place on the page and its font as printed). "Style" is a reference only where
// it names a style of the report (text objects); elsewhere (a gradient's) it is the object's own.
// The font too is stated anew, once (its attributes as the object's own would repeat them).
constexpr std::string_view kObjectSkips[] = {"DataSet", "DataSetName", "FlowTo",     "Style", "Highlight.Condition",
                                             "Left",    "Top",         "ParentFont", "Align", "Font"};
constexpr std::string_view kObjectSkipsKeepingStyle[] = {"DataSet", "DataSetName", "FlowTo", "Highlight.Condition",
                                                         "Left",    "Top",         "ParentFont", "Align", "Font"};
// The same for a picture view whose picture is its source's: the picture's data is not written
// (it is the source's, see AddObject).
constexpr std::string_view kSourcePicture[] = {"Picture.PropData"};
constexpr std::string_view kPictureSkips[] = {"DataSet", "DataSetName", "FlowTo", "Style", "Highlight.Condition",
                                              "Left",    "Top",         "ParentFont", "Align", "Font",
                                              kSourcePicture[0]};
constexpr std::string_view kPictureSkipsKeepingStyle[] = {"DataSet", "DataSetName", "FlowTo",     "Highlight.Condition",
                                                          "Left",    "Top",         "ParentFont", "Align",
                                                          "Font",    kSourcePicture[0]};

// Whether objects of this class have a "Style" that names a style (a text property).
bool StyleIsAName(TClass Cls) {
  thread_local TClass lastClass = nullptr;
  thread_local bool lastAnswer = true;
  if (Cls != lastClass) {
    PPropInfo p = GetPropInfo(Cls, "Style");
    const TTypeKind kind = p ? p->PropType->Kind : tkUnknown;
    lastAnswer = !p || kind == tkString || kind == tkLString || kind == tkWString;
    lastClass = Cls;
  }
  return lastAnswer;
}

void AppendFloat(std::string& Out, Extended V) {
  char buf[FloatToCharsSize];
  Out.append(buf, static_cast<size_t>(FloatToChars(buf, V, FormatSettings.DecimalSeparator)));
}

// Appends Name="value" (with a blank before it) for a number. Every printed object states a few
// of these: the pair is put together on the stack and appended at once.
void AppendNumberAttr(std::string& Out, std::string_view Name, Extended V) {
  char buf[FloatToCharsSize + 24];
  if (Name.size() > sizeof buf - FloatToCharsSize - 4) {
    Out.append(1, ' ').append(Name).append("=\"");
    AppendFloat(Out, V);
    Out.append(1, '"');
    return;
  }
  char* p = buf;
  *p++ = ' ';
  p = std::copy(Name.begin(), Name.end(), p);
  *p++ = '=';
  *p++ = '"';
  p += FloatToChars(p, V, FormatSettings.DecimalSeparator);
  *p++ = '"';
  Out.append(buf, static_cast<size_t>(p - buf));
}

std::string StripAttr(std::string Text, const std::string& Name) {
  const std::string key = " " + Name + "=\"";
  std::string padded = " " + Text;
  size_t at = padded.find(key);
  if (at == std::string::npos) return Text;
  size_t end = padded.find('"', at + key.size());
  if (end == std::string::npos) return Text;
  padded.erase(at, end - at + 1);
  return padded.size() > 0 && padded[0] == ' ' ? padded.substr(1) : padded;
}

// The font as printed: every part, or with a reference font (the one a reader already has from
// the object's source) only the parts that differ from it.
void AppendFontAttrs(std::string& Out, TFont* F, TFont* Ref = nullptr) {
  Out.append(" ParentFont=\"0\"");
  if (!Ref || F->Name() != Ref->Name()) Out.append(" Font.Name=\"").append(rptEscapeAttr(F->Name())).append(1, '"');
  // The numbers are put together on the stack and appended at once (every printed object has them).
  char buf[5 * 40];
  char* p = buf;
  auto number = [&](std::string_view Name, int64_t V, bool Differs) {
    if (!Differs) return;
    p = std::copy(Name.begin(), Name.end(), p);  // " Font." + name + "=\"", at most 16 bytes
    p = std::to_chars(p, p + 21, V).ptr;
    *p++ = '"';
  };
  number(" Font.Size=\"", F->Size(), !Ref || F->Size() != Ref->Size());
  number(" Font.Color=\"", F->Color(), !Ref || F->Color() != Ref->Color());
  number(" Font.Style=\"", static_cast<int>(F->Style().Bits()), !Ref || F->Style().Bits() != Ref->Style().Bits());
  number(" Font.Charset=\"", F->Charset(), !Ref || F->Charset() != Ref->Charset());
  number(" Font.Pitch=\"", static_cast<int>(F->Pitch()), Ref ? F->Pitch() != Ref->Pitch() : F->Pitch() != fpDefault);
  Out.append(buf, static_cast<size_t>(p - buf));
}

// An attribute text as (name, value) pairs, both as written (the value still escaped).
void SplitAttrs(std::string_view Text, std::vector<std::pair<std::string_view, std::string_view>>& Out) {
  Out.clear();
  size_t at = 0;
  while (at < Text.size()) {
    while (at < Text.size() && static_cast<unsigned char>(Text[at]) <= ' ') ++at;
    const size_t eq = Text.find("=\"", at);
    if (eq == std::string_view::npos) break;
    const size_t close = Text.find('"', eq + 2);
    if (close == std::string_view::npos) break;
    Out.emplace_back(Text.substr(at, eq - at), Text.substr(eq + 2, close - eq - 2));
    at = close + 1;
  }
}

// Whether an element's attribute text states the attribute Name (as written, ` Name="`).
bool StatesAttr(std::string_view AttrText, std::string_view Name) {
  for (size_t at = AttrText.find(Name); at != std::string_view::npos; at = AttrText.find(Name, at + 1)) {
    const size_t end = at + Name.size();
    if ((at == 0 || static_cast<unsigned char>(AttrText[at - 1]) <= ' ') && AttrText.substr(end, 2) == "=\"")
      return true;
  }
  return false;
}

// A source object's attribute text as a reader builds printed objects from it: without its name
// (printed objects are not named) and without the references to the template.
std::string SourceTextForReading(const std::string& ClassName, std::string_view AttrText) {
  TClass cls = GetClass(ClassName);
  const bool styleName = !cls || StyleIsAName(cls);
  std::vector<std::pair<std::string_view, std::string_view>> attrs;
  SplitAttrs(AttrText, attrs);
  std::string out;
  for (const auto& [name, value] : attrs) {
    if (SameText(std::string(name), "Name")) continue;
    bool dropped = false;
    for (const char* a : kDroppedAttrs)
      if (SameText(std::string(name), a) && (styleName || !SameText(std::string(name), "Style"))) dropped = true;
    if (dropped) continue;
    out.append(1, ' ').append(name).append("=\"").append(value).append(1, '"');
  }
  return out;
}

}  // namespace

// ---- Dictionary ----

void TrptDictionary::Clear() {
  FAliasIndex.clear();
  FSourceIndex.clear();
  FUsedRuns.clear();
}

void TrptDictionary::Register(const std::string& Alias, const std::string& SourceName, TrptComponent* Obj) {
  FAliasIndex[Alias] = FSourceIndex.size();
  FSourceIndex.emplace_back(SourceName, Obj);
}

std::string TrptDictionary::NewAlias(const std::string& Prefix) const {
  int n = 10000;
  while (n > 1 && FAliasIndex.find(Prefix + IntToStr(n)) == FAliasIndex.end()) n /= 2;
  // The first free number from n on. Trying each number in turn made the k-th name of a prefix
  // try about k/2 numbers (a band of many objects was quadratic); the numbers found in use are
  // kept as runs and skipped whole the next time.
  std::unordered_map<int, int>& runs = FUsedRuns[Prefix];
  std::vector<int> passed;
  for (;;) {
    if (auto run = runs.find(n); run != runs.end()) {
      passed.push_back(n);
      n = run->second;
    } else if (FAliasIndex.find(Prefix + IntToStr(n)) != FAliasIndex.end()) {
      passed.push_back(n);
      ++n;
    } else {
      break;
    }
  }
  // Every number from each one passed up to n is in use.
  for (int p : passed) runs[p] = n;
  return Prefix + IntToStr(n);
}

std::string TrptDictionary::RegisterNew(const std::string& Prefix, const std::string& SourceName, TrptComponent* Obj) {
  std::string alias = NewAlias(Prefix);
  Register(alias, SourceName, Obj);
  return alias;
}

TrptComponent* TrptDictionary::SourceObject(const std::string& Alias) const {
  auto it = FAliasIndex.find(Alias);
  return it == FAliasIndex.end() ? nullptr : FSourceIndex[it->second].second;
}

std::string TrptDictionary::SourcePath(const std::string& Alias) const {
  auto it = FAliasIndex.find(Alias);
  return it == FAliasIndex.end() ? std::string() : FSourceIndex[it->second].first;
}

std::vector<std::pair<std::string, std::string>> TrptDictionary::Entries() const {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(FAliasIndex.size());
  for (const auto& [alias, index] : FAliasIndex) out.emplace_back(alias, FSourceIndex[index].first);
  return out;
}

TrptPreviewPages::TrptPreviewPages(TrptReport* AReport)
    : TrptCustomPreviewPages(AReport), FDoc(std::make_unique<TrptXMLDocument>()) {
  SetOutline(new TrptOutline(this));
  Clear();
}

TrptXMLItem* TrptPreviewPages::OutlineRoot() const { return FDoc->Root()->FindItem("outline"); }

void TrptPreviewPages::AddAnchor(const std::string& Text, int Top) {
  TrptXMLItem* item = FDoc->Root()->FindItem("anchors")->AddChild();
  item->ElementName = "item";
  item->AttrText = "text=\"" + rptEscapeAttr(Text) + "\"";
  PinItem(item, std::max(0, FillPage), ObjectCountOnPage(), Top);
}

void TrptPreviewPages::WritePin(const TPin& Pin, int Page) {
  Pin.Item->SetProp("page", IntToStr(Page));
  Pin.Item->SetProp("top", IntToStr(static_cast<int>(std::nearbyint(static_cast<double>(Pin.Top)))));
}

void TrptPreviewPages::PinItem(TrptXMLItem* Item, int Page, int Mark, Extended Top) {
  TPin pin{Item, Mark, Top};
  TrptXMLItem* page = Page >= 0 && Page < PageCount() ? LoadedPageItem(Page) : nullptr;
  if (page && Mark >= 0 && Mark < page->Count()) {
    // The object the item stands before is a band's mark: the band's top as it printed.
    std::string name;
    Extended top = 0, height = 0;
    if (BandMark(page->GetItems(Mark), name, top, height)) pin.Top = top;
  }
  WritePin(pin, std::max(0, Page));
  if (page && Mark >= 0) FPins[Page].push_back(pin);
}

int TrptPreviewPages::GetAnchorPage(const std::string& Text) {
  TrptXMLItem* anchors = FDoc->Root()->FindItem("anchors");
  for (int i = anchors->Count() - 1; i >= 0; --i)
    if (SameText(anchors->GetItems(i)->Prop("text"), Text)) return StrToIntDef(anchors->GetItems(i)->Prop("page"), 0) + 1;
  return 1;
}

TrptPreviewPages::~TrptPreviewPages() = default;

TrptXMLItem* TrptPreviewPages::PagesRoot() const { return FDoc->Root()->FindItem("previewpages"); }

TrptXMLItem* TrptPreviewPages::PageItem(int Index) const {
  TrptXMLItem* root = PagesRoot();
  if (Index < 0 || Index >= root->Count()) return nullptr;
  return root->GetItems(Index);
}

TrptXMLItem* TrptPreviewPages::LoadedPageItem(int Index) const {
  TrptXMLItem* item = PageItem(Index);
  if (item && !item->InMemory) FDoc->SwapIn(item);
  return item;
}

int TrptPreviewPages::PageCount() { return PagesRoot()->Count(); }

void TrptPreviewPages::DropCache() { FCache.clear(); }

void TrptPreviewPages::Clear() {
  DropCache();
  FCut.clear();
  FPins.clear();
  FCutPins.clear();
  ClearSourceLinks();
  FSourceAttrs.clear();
  FSourceCopies.clear();
  FDictionary.Clear();
  FDoc->ClearDocument();
  FSourcesRead = false;
  FDoc->Root()->ElementName = "preparedreport";
  FDoc->Root()->FindItem("previewpages");
  if (auto* o = dynamic_cast<TrptOutline*>(Outline())) {
    o->CurrentNode = nullptr;
    o->ForgetPass();
  }
  FillPage = -1;
  ShownPage = 0;
  RunFirstPage = 0;
  FFirstPassStart = 0;
}

void TrptPreviewPages::Initialize() {
  // The pages of an earlier run stay when the report was prepared without clearing them: the
  // new run appends its pages after them.
  FDoc->SwapFolder = Report->EngineOptions()->TempDir;
  FGrowthBytes = 0;
  FFirstPassStart = PageCount();
  // An attached preview shows the pages as they are prepared.
  Report->DoProgressStart(ptRunning);
}

TrptXMLItem* TrptPreviewPages::CurrentPage() {
  if (FillPage < 0 || FillPage >= PageCount()) return nullptr;
  return LoadedPageItem(FillPage);
}

void TrptPreviewPages::AddPage(TrptPage* Page) {
  TrptEngineOptions* eo = Report->EngineOptions();
  if (eo->UseFileCache && FGrowthBytes > static_cast<int64_t>(eo->MaxMemSize) * 1048576) {
    // Older pages go to the swap file, newest first, until one is found there already; the
    // page just finished stays, and the first two pages never leave memory.
    for (int i = PageCount() - 2; i >= 0; --i) {
      TrptXMLItem* it = PageItem(i);
      if (!it->InMemory) break;
      FDoc->SwapOut(it);
      FCache.erase(i);
    }
    FGrowthBytes = 0;
  }
  // Write-over: a page that exists already is filled again (the further page widths of a grid
  // row, the second of two subreports side by side). "Add" appends once, then writes over again.
  if (AppendMode == 0 && FillPage + 1 < PageCount()) {
    ++FillPage;
    return;
  }
  AppendMode = 0;
  TrptXMLSerializer serializer;
  TrptXMLItem* item = PagesRoot()->AddChild();
  item->Swappable = PageCount() > 2;
  // Named by the source page it was made from.
  int source = -1;
  for (size_t i = 0; i < FSourceCopies.size(); ++i)
    if (FSourceCopies[i]->OriginalComponent == Page) source = static_cast<int>(i);
  item->ElementName = "page" + IntToStr(source);
  std::string text = serializer.BuildAttrText(Page);
  for (const char* a : kDroppedAttrs) text = StripAttr(text, a);
  item->AttrText = Trim(text);
  FillPage = PageCount() - 1;
  FCache.erase(FillPage);
  Report->DoProgress(ptRunning, FillPage + 1);
}

void TrptPreviewPages::AddObject(TrptComponent* Obj) {
  TrptXMLItem* page = CurrentPage();
  if (!page || !Obj) return;
  if (Obj->ClassNameIs("TrptSubreport")) return;  // a placeholder: its page prints in its place
  TrptXMLItem* item = page->AddChild();
  // The attribute text is put together in one buffer that keeps its room from object to object;
  // the element gets a copy of just its size.
  std::string& text = FText;
  text.clear();
  if (Obj->IsBand()) {
    // Bands leave a mark for the engine's questions (they draw nothing): the band's short name
    // with its place on the page, or, for a band made at run time, its name.
    if (Obj->OriginalComponent && FDictionary.SourceObject(Obj->Alias) == Obj->OriginalComponent) {
      item->ElementName = Obj->Alias;
      AppendNumberAttr(text, "l", Obj->Left());
      AppendNumberAttr(text, "t", Obj->Top());
      AppendNumberAttr(text, "w", Obj->Width());
      AppendNumberAttr(text, "h", Obj->Height());
    } else {
      item->ElementName = "band";
      text.append(" n=\"").append(rptEscapeAttr(Obj->Name())).append(1, '"');
      AppendNumberAttr(text, "t", Obj->Top());
      AppendNumberAttr(text, "h", Obj->Height());
    }
    item->AttrText.assign(text, 1, std::string::npos);
    FCache.erase(FillPage);
    return;
  }
  if (!FWriter) FWriter = std::make_unique<TrptXMLSerializer>();
  FWriter->RefRoot = Report;
  const bool styleName = StyleIsAName(Obj->ClassType());
  const std::span<const std::string_view> skips = styleName ? std::span<const std::string_view>(kObjectSkips)
                                                            : std::span<const std::string_view>(kObjectSkipsKeepingStyle);
  // An object made from a source object (a template object this run copied) is named by the
  // source's short name and keeps only what differs from the source; any other is whole.
  TrptComponent* source = Obj->OriginalComponent;
  bool fromSource = source && !Obj->Alias.empty() && FDictionary.SourceObject(Obj->Alias) == source &&
                    source->ClassType() == Obj->ClassType();
  // A picture that is its source's (a logo, a thumbnail on every row) is not written out only to
  // be found equal to the source's: its data is left out, as the same as the source's.
  auto* picture = fromSource ? dynamic_cast<TrptPictureView*>(Obj) : nullptr;
  const bool sourcePicture = picture && picture->SamePictureData(static_cast<TrptPictureView*>(source));
  if (fromSource) {
    // Compared with the source attribute by attribute; an object that cannot be told by its
    // difference is written whole.
    fromSource = FWriter->AppendAttrDifference(text, Obj,
                                               !sourcePicture ? skips
                                               : styleName    ? std::span<const std::string_view>(kPictureSkips)
                                                              : std::span<const std::string_view>(kPictureSkipsKeepingStyle),
                                               SourceAttrs(source, skips).Record,
                                               sourcePicture ? std::span<const std::string_view>(kSourcePicture)
                                                             : std::span<const std::string_view>());
    if (!fromSource) text.clear();
  }
  if (!fromSource) FWriter->AppendAttrText(text, Obj, {}, skips);
  AppendNumberAttr(text, "Left", Obj->GetAbsLeft());
  AppendNumberAttr(text, "Top", Obj->GetAbsTop());
  if (fromSource) {
    // A source placed by its alignment is placed by the position here.
    if (source->IsView() && source->GetAlign() != baNone) text.append(" Align=\"baNone\"");
    // A source that follows its parent's font leaves the font to the reader's page: all of it is
    // stated then.
    AppendFontAttrs(text, Obj->Font(), source->ParentFont() ? nullptr : source->Font());
  } else {
    AppendFontAttrs(text, Obj->Font());
  }
  item->ElementName = fromSource ? Obj->Alias : Obj->ClassName();
  item->AttrText.assign(text, 1, std::string::npos);  // without the blank before the first attribute
  FGrowthBytes += static_cast<int64_t>(item->AttrText.size() + item->ElementName.size() + 4);
  FCache.erase(FillPage);
}

const TrptPreviewPages::TSourceAttrs& TrptPreviewPages::SourceAttrs(TrptComponent* Source,
                                                                     std::span<const std::string_view> Skips) {
  std::unique_ptr<TSourceAttrs>& entry = FSourceAttrs[Source];
  if (!entry) {
    // The source's own attributes as a printed object's are written, kept as values and texts.
    entry = std::make_unique<TSourceAttrs>();
    FWriter->RecordAttrs(entry->Record, Source, Skips);
  }
  return *entry;
}

namespace {

// Objects that are not copied into a source page, with everything under them.
bool SkippedInSource(TrptComponent* C) {
  return C->ClassNameIs("TrptCrossView") || C->ClassNameIs("TrptDBCrossView") ||
         C->InheritsFrom(TrptDialogComponent::StaticClass()) || C->InheritsFrom(TrptDialogControl::StaticClass());
}

std::string AliasPrefix(TrptComponent* C) {
  if (C->IsBand()) return "b";
  std::string base = C->BaseName();
  return base.empty() ? std::string("o") : LowerCase(base.substr(0, 1));
}

}  // namespace

void TrptPreviewPages::AddSourcePage(TrptPage* Page) {
  // Dialog pages print nothing: they have no source page.
  if (!Page || Page->InheritsFrom(TrptDialogPage::StaticClass())) return;
  auto* copy = dynamic_cast<TrptPage*>(Page->ClassType()->Factory(nullptr));
  if (!copy) return;
  std::unique_ptr<TrptPage> holder(copy);
  copy->Assign(Page);
  copy->SetName(Page->Name());
  copy->OriginalComponent = Page;
  const std::string prefix = "Page" + IntToStr(static_cast<int>(FSourceCopies.size())) + ".";
  // Copies the tree in order; every copied object gets a short name shared with its original.
  std::function<void(TrptComponent*, TrptComponent*)> copyChildren = [&](TrptComponent* From, TrptComponent* To) {
    for (TrptComponent* c : std::vector<TrptComponent*>(From->Objects)) {
      if (SkippedInSource(c)) continue;
      auto* o = dynamic_cast<TrptComponent*>(c->ClassType()->Factory(To));
      if (!o) continue;
      if (o->Parent() != To) o->SetParent(To);
      o->Assign(c);
      o->SetName(c->Name());
      o->OriginalComponent = c;
      c->OriginalComponent = o;
      o->Alias = c->Alias = FDictionary.RegisterNew(AliasPrefix(o), prefix + c->Name(), o);
      FLinkedObjects.push_back(c);
      copyChildren(c, o);
    }
  };
  copyChildren(Page, copy);
  FSourceCopies.push_back(std::move(holder));
}

void TrptPreviewPages::AddSourceObject(TrptComponent* Obj) {
  if (!Obj || FSourceCopies.empty()) return;
  TrptPage* page = FSourceCopies.back().get();
  auto* o = dynamic_cast<TrptComponent*>(Obj->ClassType()->Factory(page));
  if (!o) return;
  if (o->Parent() != page) o->SetParent(page);
  o->Assign(Obj);
  o->MakeUniqueName();
  const std::string source = "Page" + IntToStr(static_cast<int>(FSourceCopies.size()) - 1) + "." + o->Name();
  o->Alias = Obj->Alias = FDictionary.RegisterNew(AliasPrefix(o), source, o);
  // The object made at run time goes before the run ends: only it points at its copy.
  Obj->OriginalComponent = o;
}

void TrptPreviewPages::ClearSourceLinks() {
  for (TrptComponent* c : FLinkedObjects) c->OriginalComponent = nullptr;
  FLinkedObjects.clear();
}

void TrptPreviewPages::StoreSources() {
  if (FSourceCopies.empty()) return;
  TrptXMLItem* pages = FDoc->Root()->FindItem("sourcepages");
  pages->DropChildren();
  TrptXMLSerializer serializer;
  // A run's sources, not the report: what the report keeps of an unknown kind is its own.
  serializer.LeaveOutUnknown = true;
  for (auto& p : FSourceCopies) serializer.WriteRoot(p.get(), true, pages->AddChild());
  TrptXMLItem* dictionary = FDoc->Root()->FindItem("dictionary");
  dictionary->DropChildren();
  for (const auto& [alias, source] : FDictionary.Entries()) {
    TrptXMLItem* d = dictionary->AddChild();
    d->ElementName = alias;
    d->AttrText = "name=\"" + rptEscapeAttr(source) + "\"";
  }
  // Read back from the document from now on.
  FSourcesRead = false;
}

TrptComponent* TrptPreviewPages::MarkSource(TrptXMLItem* Item) {
  TrptComponent* c = FDictionary.SourceObject(Item->ElementName);
  return c && c->IsBand() ? c : nullptr;
}

bool TrptPreviewPages::BandMark(TrptXMLItem* Item, std::string& Name, Extended& Top, Extended& Height) {
  if (!Item) return false;
  auto number = [&](const char* Key) {
    const std::string v = Item->Prop(Key);
    return v.empty() ? static_cast<Extended>(0) : rptTextToFloat(v);
  };
  if (Item->ElementName == "band") {
    Name = Item->Prop("n");
  } else if (TrptComponent* src = MarkSource(Item)) {
    Name = src->Name();
  } else {
    const TSourceObject* source = FindSource(Item->ElementName);
    if (!source || !source->Band) return false;
    Name = source->Name;
  }
  Top = number("t");
  Height = number("h");
  return true;
}

void TrptPreviewPages::BeginPass() {
  if (auto* o = dynamic_cast<TrptOutline*>(Outline())) o->StartPass();
  FFirstPassStart = PageCount();
  FillPage = PageCount() - 1;
}

void TrptPreviewPages::DiscardFirstPass() {
  TrptXMLItem* root = PagesRoot();
  FPins.erase(FPins.lower_bound(FFirstPassStart), FPins.end());
  FCut.clear();
  FCutPins.clear();
  // The second pass makes the outline again; the first's anchors stay for it to look up.
  if (auto* o = dynamic_cast<TrptOutline*>(Outline())) {
    const int at = FDoc->Root()->IndexOfName("anchors");
    const TrptXMLItem* anchors = at >= 0 ? FDoc->Root()->GetItems(at) : nullptr;
    for (auto& [page, pins] : FPins)
      pins.erase(std::remove_if(pins.begin(), pins.end(), [&](const TPin& P) { return P.Item->ParentItem != anchors; }),
                 pins.end());
    o->DropPass();
  }
  while (root->Count() > FFirstPassStart) delete root->GetItems(root->Count() - 1);
  DropCache();
  FillPage = root->Count() - 1;
}

void TrptPreviewPages::CutObjects(int Position) {
  TrptXMLItem* page = CurrentPage();
  FCut.clear();
  FCutPins.clear();
  if (!page || Position < 0) return;
  while (page->Count() > Position) {
    TrptXMLItem* it = page->GetItems(Position);
    auto holder = std::make_unique<TrptXMLItem>();
    holder->AdoptChild(it);  // takes it off the page
    FCut.push_back(std::move(holder));
  }
  // The outline entries and anchors placed with the objects go with them.
  if (auto pins = FPins.find(FillPage); pins != FPins.end()) {
    std::vector<TPin>& list = pins->second;
    auto stay = std::stable_partition(list.begin(), list.end(), [&](const TPin& P) { return P.Mark < Position; });
    for (auto it = stay; it != list.end(); ++it) FCutPins.push_back({it->Item, it->Mark - Position, it->Top});
    list.erase(stay, list.end());
  }
  FCache.erase(FillPage);
}

void TrptPreviewPages::PasteObjects(Extended X, Extended Y) {
  TrptXMLItem* page = CurrentPage();
  std::string name;
  Extended bt = 0, bh = 0;
  // The cut block's top: the highest of its bands' and objects' tops (1e30 when none says).
  auto cutTop = [&] {
    Extended top = 1e30;
    for (auto& h : FCut) {
      TrptXMLItem* it = h->GetItems(0);
      std::string t = BandMark(it, name, bt, bh) ? it->Prop("t") : it->Prop("Top");
      if (!t.empty()) top = std::min(top, StrToFloat(t));
    }
    return top;
  };
  if (page && !FCutPins.empty()) {
    // The pinned items move as the objects do: to this page, after what it holds, by the
    // distance that brings the block's top to Y (their own top where no object was cut).
    Extended top = cutTop();
    if (FCut.empty())
      for (const TPin& p : FCutPins) top = std::min(top, p.Top);
    if (top > 1e29) top = 0;
    std::vector<TPin>& list = FPins[FillPage];
    for (TPin p : FCutPins) {
      p.Mark += page->Count();
      p.Top = p.Top - top + Y;
      WritePin(p, FillPage);
      list.push_back(p);
    }
  }
  FCutPins.clear();
  if (!page || FCut.empty()) return;
  // The kept block moves so that its highest band starts at Y.
  Extended top = cutTop();
  if (top > 1e29) top = 0;
  for (auto& h : FCut) {
    TrptXMLItem* it = h->GetItems(0);
    const bool mark = BandMark(it, name, bt, bh);
    const char* key = mark ? "t" : "Top";
    it->SetProp(key, FloatToStr(StrToFloat(it->Prop(key).empty() ? "0" : it->Prop(key)) - top + Y));
    if (!mark && X != 0)
      it->SetProp("Left", FloatToStr(StrToFloat(it->Prop("Left").empty() ? "0" : it->Prop("Left")) + X));
    page->AdoptChild(it);
  }
  FCut.clear();
  FCache.erase(FillPage);
}

bool TrptPreviewPages::HasBandObject(TrptComponent* Band) {
  TrptXMLItem* page = CurrentPage();
  if (!page || !Band) return false;
  const bool pageFooter = Band->InheritsFrom(TrptPageFooter::StaticClass());
  const bool columnFooter = Band->InheritsFrom(TrptColumnFooter::StaticClass());
  for (int i = 0; i < page->Count(); ++i) {
    TrptXMLItem* it = page->GetItems(i);
    if (it->ElementName == "band") {
      if (SameText(it->Prop("n"), Band->Name())) return true;
    } else if (TrptComponent* src = MarkSource(it)) {
      // Any page footer stands for the page footer, any column footer for the column footer.
      if (src->OriginalComponent == Band || (pageFooter && src->InheritsFrom(TrptPageFooter::StaticClass())) ||
          (columnFooter && src->InheritsFrom(TrptColumnFooter::StaticClass())))
        return true;
    }
  }
  return false;
}

bool TrptPreviewPages::HasBandObjectAt(TrptComponent* Band, Extended Left) {
  TrptXMLItem* page = CurrentPage();
  if (!page || !Band) return false;
  for (int i = 0; i < page->Count(); ++i) {
    TrptXMLItem* it = page->GetItems(i);
    if (it->ElementName == "band") {
      if (SameText(it->Prop("n"), Band->Name())) return true;  // a band made at run time: no place kept
    } else if (TrptComponent* src = MarkSource(it); src && src->OriginalComponent == Band) {
      const std::string l = it->Prop("l");
      if (std::abs((l.empty() ? 0 : rptTextToFloat(l)) - Left) < 0.01) return true;
    }
  }
  return false;
}

int TrptPreviewPages::ObjectCountOnPage() {
  TrptXMLItem* page = CurrentPage();
  return page ? page->Count() : 0;
}

Extended TrptPreviewPages::LowestBandBottom() {
  TrptXMLItem* page = CurrentPage();
  Extended bottom = 0;
  if (!page) return 0;
  for (int i = 0; i < page->Count(); ++i) {
    TrptXMLItem* it = page->GetItems(i);
    if (it->ElementName == "band") {
      bottom = std::max(bottom, StrToFloat(it->Prop("t")) + StrToFloat(it->Prop("h")));
    } else if (TrptComponent* src = MarkSource(it); src && !src->InheritsFrom(TrptPageFooter::StaticClass())) {
      const std::string t = it->Prop("t"), h = it->Prop("h");
      bottom = std::max(bottom, (t.empty() ? src->Top() : rptTextToFloat(t)) + (h.empty() ? src->Height() : rptTextToFloat(h)));
    }
  }
  return bottom;
}

void TrptPreviewPages::Finish() {
  // The run is over: nothing moves any more.
  FPins.clear();
  FCutPins.clear();
  if (auto* o = dynamic_cast<TrptOutline*>(Outline())) o->ForgetPass();
  ShownPage = 0;
  ClearSourceLinks();
  Report->DoProgressStop(ptRunning);
}

void TrptPreviewPages::InsertBlankPage(int Index) {
  TrptXMLItem* root = PagesRoot();
  auto* item = new TrptXMLItem();
  item->ElementName = "page-1";
  if (root->Count() > 0) {
    TrptXMLItem* near = root->GetItems(std::clamp(Index - 1, 0, root->Count() - 1));
    item->ElementName = near->ElementName;
    item->AttrText = near->AttrText;
  }
  root->AdoptChildAt(std::clamp(Index, 0, root->Count()), item);
  DropCache();
}

void TrptPreviewPages::DeletePage(int Index) {
  TrptXMLItem* it = PageItem(Index);
  if (!it) return;
  delete it;
  DropCache();
}

void TrptPreviewPages::ReplacePage(int Index, TrptPage* Page) {
  TrptXMLItem* old = LoadedPageItem(Index);
  if (!old || !Page) return;
  int saved = FillPage;
  old->DropChildren();
  TrptXMLSerializer serializer;
  old->AttrText = Trim(serializer.BuildAttrText(Page));
  FillPage = Index;
  for (TrptComponent* c : Page->Objects) AddObject(c);
  FillPage = saved;
  DropCache();
}

namespace {

// A page element "page" + N takes the attributes of source page N first: that text, if any.
const std::string* SourcePageText(const std::string& ElementName, const std::vector<std::string>& Texts) {
  if (ElementName.size() <= 4 || !SameText(ElementName.substr(0, 4), "page")) return nullptr;
  const int n = StrToIntDef(ElementName.substr(4), -1);
  return n >= 0 && n < static_cast<int>(Texts.size()) ? &Texts[static_cast<size_t>(n)] : nullptr;
}

// The name="value" pairs of an attribute text whose names decide a page's size, in their order.
std::string SizeAttrsOf(std::string_view Text) {
  std::vector<std::pair<std::string_view, std::string_view>> attrs;
  SplitAttrs(Text, attrs);
  std::string out;
  for (const auto& [name, value] : attrs)
    for (const char* n : {"Orientation", "PaperWidth", "PaperHeight", "PaperSize"})
      if (SameText(std::string(name), n)) out.append(1, ' ').append(name).append("=\"").append(value).append(1, '"');
  return out;
}

// Whether an element of that class name is read from its class name and attribute text apart (a
// class name with blanks in it, never written so, is read the long way, as one text).
bool PlainClassName(const std::string& ClassName) {
  return !ClassName.empty() &&
         std::none_of(ClassName.begin(), ClassName.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

std::string_view TrimmedAttrs(std::string_view AttrText) {
  std::string_view attrs = AttrText;
  while (!attrs.empty() && static_cast<unsigned char>(attrs.back()) <= ' ') attrs.remove_suffix(1);
  return attrs;
}

// An object made from an element's class name and attribute text, read where they are.
TrptComponent* ObjectFromElement(TrptXMLSerializer& Serializer, TrptComponent* Owner, const std::string& ClassName,
                                 std::string_view AttrText) {
  if (!PlainClassName(ClassName)) return Serializer.ObjectFromText(Owner, ClassName + " " + std::string(AttrText));
  return Serializer.ObjectFromText(Owner, ClassName, TrimmedAttrs(AttrText));
}

}  // namespace

TrptPage* TrptPreviewPages::PageAt(int Index) {
  auto it = FCache.find(Index);
  if (it != FCache.end()) return it->second.get();
  TrptXMLItem* item = LoadedPageItem(Index);
  if (!item) return nullptr;
  if (FCache.size() >= 50) {
    // The oldest entry leaves the cache; with the file cache its element goes back to the swap file.
    auto first = FCache.begin();
    TrptXMLItem* old = PageItem(first->first);
    if (Report->EngineOptions()->UseFileCache && old && old->Swappable && first->first != FillPage)
      FDoc->SwapOut(old);
    FCache.erase(first);
  }
  auto page = std::make_unique<TrptReportPage>(nullptr);
  page->Objects.reserve(static_cast<size_t>(item->Count()));
  TrptXMLSerializer serializer;
  ReadSources();
  // The page makes at most rptMaxPageObjects objects and takes a bounded text from its sources
  // (growing with its own bytes); an object that would pass either is left out, and the report is
  // told what the page holds.
  int64_t own = 0;
  for (int i = 0; i < item->Count(); ++i) {
    const TrptXMLItem* o = item->GetItems(i);
    own += static_cast<int64_t>(o->ElementName.size() + o->AttrText.size()) + 5;  // "<", " ", "/>"
  }
  const int64_t budget = rptMaxPageSourceText + rptPageSourceTextPerByte * own;
  int64_t taken = 0, wanted = 0;
  int made = 0, objects = 0;
  std::unordered_set<const TSourceObject*> readSources;
  if (const std::string* text = SourcePageText(item->ElementName, FSourcePageAttrs)) {
    wanted = static_cast<int64_t>(text->size());
    if (wanted <= budget) {
      taken = wanted;
      serializer.ApplyAttrText(*text, page.get());
    }
  }
  serializer.ApplyAttrText(item->AttrText, page.get());
  for (int i = 0; i < item->Count(); ++i) {
    TrptXMLItem* o = item->GetItems(i);
    // Band marks (as BandMark tells them) draw nothing.
    if (o->ElementName == "band" || MarkSource(o)) continue;
    const TSourceObject* src = FindSource(o->ElementName);
    if (src && src->Band) continue;
    ++objects;
    // An element that states its source's long attribute itself (each page's part of a long text
    // split over pages) replaces it: the source is read without it, neither taking the page's
    // allowance nor being read once a page for nothing (a text of a megabyte over 130 pages was
    // left out of every page, and read 130 times when shorter).
    std::string withoutLong;
    const std::string* srcText = src ? &src->AttrText : nullptr;
    if (src && src->LongSize > 0 && StatesAttr(o->AttrText, src->LongName)) {
      withoutLong = src->AttrText.substr(0, src->LongAt) + src->AttrText.substr(src->LongAt + src->LongSize);
      srcText = &withoutLong;
    }
    // The first object a page makes from a source takes the source's text whatever its size (a
    // picture of a megabyte in the page header was left out of every page): what one page reads
    // is then at most the sources in the file once each, and the allowance bounds the repeats.
    const bool firstOfSource = src && srcText == &src->AttrText && readSources.insert(src).second;
    const int64_t text = srcText && !firstOfSource ? static_cast<int64_t>(srcText->size()) : 0;
    wanted += text;
    if (made >= rptMaxPageObjects || taken + text > budget) continue;
    taken += text;
    ++made;
    try {
      // An object named by a short name is its source object with the differences applied.
      TrptComponent* c = nullptr;
      if (src && srcText == &src->AttrText && PlainClassName(src->ClassName)) {
        // The source's text is split once and its pairs applied to every object made from it.
        // The first object made from it notes what each pair does; the next are given that.
        TSourcePlan& plan = FSourcePairs[src];
        if (plan.Pairs.empty() && !src->AttrText.empty())
          TrptXMLSerializer::SplitAttrText(TrimmedAttrs(src->AttrText), plan.Pairs);
        c = serializer.ObjectFromPlan(page.get(), src->ClassName, plan.Pairs, plan.Plan);
      } else {
        c = src ? ObjectFromElement(serializer, page.get(), src->ClassName, *srcText)
                : ObjectFromElement(serializer, page.get(), o->ElementName, o->AttrText);
      }
      if (c && src) {
        // The object's own pairs: those its source's objects repeat at the same place (their
        // font) are given as the steps noted for the one before.
        serializer.ApplyAttrTextWith(o->AttrText, c, FSourcePairs[src].Slots);
      }
      if (c) c->SetParent(page.get());
    } catch (const std::exception& e) {
      if (Report) Report->AddError(e.what());
    }
  }
  // Named once, though a page may be made again after leaving the cache.
  auto note = [this](const std::string& Text) {
    if (Report && Report->Errors()->IndexOf(Text) < 0) Report->AddError(Text);
  };
  if (objects > rptMaxPageObjects)
    note("Too many objects: page " + std::to_string(Index + 1) + " holds " + std::to_string(objects) + ", at most " +
         std::to_string(rptMaxPageObjects) + " are read");
  else if (wanted > budget)
    note("Too much text from source objects: page " + std::to_string(Index + 1) + " takes " + std::to_string(wanted) +
         " bytes, at most " + std::to_string(budget) + " are read");
  TrptReportPage* raw = page.get();
  FCache[Index] = std::move(page);
  return raw;
}

void TrptPreviewPages::ReadSources() {
  if (FSourcesRead) return;
  FSourcesRead = true;
  FSourcePairs.clear();
  FSources.clear();
  FSourcePageAttrs.clear();
  FSourcePageSizeAttrs.clear();
  TrptXMLItem* pages = FDoc->Root()->FindItem("sourcepages");
  TrptXMLItem* dictionary = FDoc->Root()->FindItem("dictionary");
  // "Page" + index + "." + object name -> the source element.
  std::map<std::string, TSourceObject> byPath;
  for (int p = 0; p < pages->Count(); ++p) {
    TrptXMLItem* page = pages->GetItems(p);
    FSourcePageAttrs.push_back(page->AttrText.str());
    FSourcePageSizeAttrs.push_back(SizeAttrsOf(page->AttrText));
    const std::string prefix = "page" + std::to_string(p) + ".";
    std::vector<TrptXMLItem*> stack;
    for (int i = page->Count(); i-- > 0;) stack.push_back(page->GetItems(i));
    while (!stack.empty()) {
      TrptXMLItem* it = stack.back();
      stack.pop_back();
      const std::string name = it->Prop("Name");
      if (!name.empty()) {
        TClass cls = GetClass(it->ElementName);
        TSourceObject& src = byPath[prefix + LowerCase(name)];
        src = {it->ElementName, SourceTextForReading(it->ElementName, it->AttrText), name,
               cls && cls->InheritsFrom(TrptBand::StaticClass()), {}, 0, 0};
        NoteLongAttr(src);
      }
      for (int i = it->Count(); i-- > 0;) stack.push_back(it->GetItems(i));
    }
  }
  for (int i = 0; i < dictionary->Count(); ++i) {
    TrptXMLItem* d = dictionary->GetItems(i);
    auto it = byPath.find(LowerCase(d->Prop("name")));
    if (it != byPath.end()) FSources[d->ElementName] = it->second;
  }
  // Sections made only to be read leave no trace in a file saved afterwards.
  if (pages->Count() == 0) delete pages;
  if (dictionary->Count() == 0) delete dictionary;
}

void TrptPreviewPages::NoteLongAttr(TSourceObject& Source) {
  std::vector<std::pair<std::string_view, std::string_view>> attrs;
  SplitAttrs(Source.AttrText, attrs);
  for (const auto& [name, value] : attrs) {
    // ` name="value"`: from the blank before the name to the closing quote.
    const size_t at = static_cast<size_t>(name.data() - Source.AttrText.data()) - 1;
    const size_t size = name.size() + value.size() + 4;
    if (size >= kLongSourceAttr && size > Source.LongSize) {
      Source.LongName.assign(name);
      Source.LongAt = at;
      Source.LongSize = size;
    }
  }
}

const TrptPreviewPages::TSourceObject* TrptPreviewPages::FindSource(const std::string& Alias) {
  ReadSources();
  auto it = FSources.find(Alias);
  if (it != FSources.end()) return &it->second;
  TrptComponent* source = FDictionary.SourceObject(Alias);
  if (!source) return nullptr;
  if (!FWriter) FWriter = std::make_unique<TrptXMLSerializer>();
  FWriter->RefRoot = Report;
  TSourceObject entry{source->ClassName(), SourceTextForReading(source->ClassName(), FWriter->BuildAttrText(source)),
                      source->Name(), source->IsBand(), {}, 0, 0};
  NoteLongAttr(entry);
  return &FSources.emplace(Alias, std::move(entry)).first->second;
}

void TrptPreviewPages::PageSizeAt(int Index, int& Width, int& Height) {
  Width = Height = 0;
  // The page list asks every page's size: a page not made yet is read for its size alone, from
  // its own attributes and the size attributes of its source page, without making its objects.
  TrptPage* p = nullptr;
  std::unique_ptr<TrptReportPage> bare;
  if (auto it = FCache.find(Index); it != FCache.end()) {
    p = it->second.get();
  } else {
    TrptXMLItem* item = LoadedPageItem(Index);
    if (!item) return;
    ReadSources();
    bare = std::make_unique<TrptReportPage>(nullptr);
    TrptXMLSerializer serializer;
    if (const std::string* text = SourcePageText(item->ElementName, FSourcePageSizeAttrs))
      serializer.ApplyAttrText(*text, bare.get());
    serializer.ApplyAttrText(item->AttrText, bare.get());
    p = bare.get();
  }
  // Held to the int range: the sizes come from the file.
  Width = rptRound(p->Width());
  Height = rptRound(p->Height());
}

void TrptPreviewPages::DrawPage(int Index, TCanvas* Canvas, Extended ScaleX, Extended ScaleY, Extended OffsetX,
                                Extended OffsetY) {
  auto* page = dynamic_cast<TrptReportPage*>(PageAt(Index));
  if (!page || !Canvas) return;
  page->Draw(Canvas, ScaleX, ScaleY, OffsetX, OffsetY);
  const Extended ox = OffsetX + page->LeftMargin * rptMM * ScaleX;
  const Extended oy = OffsetY + page->TopMargin * rptMM * ScaleY;
  // Any printer canvas prints (the library's printer or the report output's printer list).
  const bool printing = Canvas == Printer()->Canvas() ||
                        (Canvas->HandleAllocated() && GetDeviceCaps(Canvas->Handle(), TECHNOLOGY) == DT_RASPRINTER);
  const int total = PageCount();
  // A page drawn while the report is still being prepared counts the pages made so far: its
  // texts keep their page-count mark for the drawings, prints and exports after the run.
  const bool preparing = Engine && Engine->IsRunning;
  for (TrptComponent* c : std::vector<TrptComponent*>(page->Objects)) {
    auto* v = dynamic_cast<TrptView*>(c);
    if (!v || !v->Visible()) continue;
    if (printing && !v->Printable) continue;
    auto* m = dynamic_cast<TrptCustomMemoView*>(v);
    if (m) m->TotalPages = total;
    const std::string kept = preparing && m ? m->Text() : std::string();
    v->IsPrinting = printing;
    v->Draw(Canvas, ScaleX, ScaleY, ox, oy);
    v->IsPrinting = false;
    if (preparing && m && m->Text() != kept)
      m->SetText(kept.size() >= 2 && kept.compare(kept.size() - 2, 2, "\r\n") == 0 ? kept.substr(0, kept.size() - 2)
                                                                                   : kept);
  }
}

bool TrptPreviewPages::OpenURL(const std::string& URL) {
  std::string u = Trim(URL);
  std::string low = LowerCase(u);
  // Addresses from data are opened only when they are web or mail addresses: anything else (a
  // program, a file, a script) is never started from a report.
  if (low.rfind("http://", 0) != 0 && low.rfind("https://", 0) != 0 && low.rfind("mailto:", 0) != 0) return false;
  for (char c : u)
    if (static_cast<unsigned char>(c) < 32) return false;
  ShellExecute(nullptr, "open", u.c_str(), nullptr, nullptr, 1);
  return true;
}

bool TrptPreviewPages::ProcessMouse(int Index, int X, int Y, int Button, int Shift, Extended Scale, Extended OffsetX,
                                    Extended OffsetY, bool Click, int& Cursor) {
  auto* page = dynamic_cast<TrptReportPage*>(PageAt(Index));
  Cursor = 0;
  if (!page || Scale <= 0) return false;
  const Extended ox = OffsetX + page->LeftMargin * rptMM * Scale;
  const Extended oy = OffsetY + page->TopMargin * rptMM * Scale;
  // The topmost object under the point: the last one drawn.
  for (auto it = page->Objects.rbegin(); it != page->Objects.rend(); ++it) {
    auto* v = dynamic_cast<TrptView*>(*it);
    if (!v) continue;
    Extended l = ox + v->Left() * Scale, t = oy + v->Top() * Scale;
    if (X < l || Y < t || X > l + v->Width() * Scale || Y > t + v->Height() * Scale) continue;
    if (v->Cursor == 0 && v->URL.empty() && v->OnPreviewClick.empty() && !Report->OnClickObject) continue;
    Cursor = v->Cursor != 0 ? v->Cursor : (v->URL.empty() ? 0 : -21 /* crHandPoint */);
    if (!Click) {
      Report->DoMouseOverObject(v);
      return true;
    }
    bool modified = false;
    if (!v->URL.empty()) {
      const std::string& u = v->URL;
      if (u[0] == '#') {
        // A page number inside the report.
        try {
          ShownPage = std::clamp(StrToInt(Trim(u.substr(1))) - 1, 0, std::max(0, PageCount() - 1));
        } catch (const std::exception&) {
        }
      } else {
        OpenURL(u);
      }
    }
    Report->DoPreviewClick(v, Button, Shift, modified);
    if (modified) FCache.erase(Index);
    return true;
  }
  return false;
}

void TrptPreviewPages::AppendReport(TrptReport* AReport) {
  auto* other = dynamic_cast<TrptPreviewPages*>(AReport ? AReport->PreviewPages() : nullptr);
  if (!other || other == this) return;
  // Each page comes whole (the page and its objects by their classes): the other report's short
  // names and source pages mean nothing here.
  const int saved = FillPage;
  for (int i = 0; i < other->PageCount(); ++i) {
    TrptPage* page = other->PageAt(i);
    if (!page) continue;
    TrptXMLItem* item = PagesRoot()->AddChild();
    TrptXMLSerializer serializer;
    item->ElementName = page->ClassName();
    item->AttrText = Trim(serializer.BuildAttrText(page));
    FillPage = PageCount() - 1;
    for (TrptComponent* c : std::vector<TrptComponent*>(page->Objects)) AddObject(c);
  }
  FillPage = saved;
  DropCache();
}

void TrptPreviewPages::SaveToStream(TStream* Stream) {
  // The sections in the order a run makes them; the report's own settings for the preview.
  OutlineRoot();
  TrptXMLItem* report = FDoc->Root()->FindItem("report");
  report->DropChildren();
  if (Report) {
    TrptXMLItem* r = report->AddChild();
    r->ElementName = Report->ClassName();
    r->AttrText = "DotMatrixReport=\"" + rptVariantToAttr(Variant(Report->DotMatrixReport)) +
                  "\" PreviewOptions.OutlineVisible=\"" +
                  rptVariantToAttr(Variant(Report->PreviewOptions()->OutlineVisible)) +
                  "\" PreviewOptions.OutlineWidth=\"" + rptVariantToAttr(Variant(Report->PreviewOptions()->OutlineWidth)) +
                  "\"";
  }
  StoreSources();
  FDoc->SaveToStream(Stream);
}

void TrptPreviewPages::LoadFromStream(TStream* Stream, bool PartialLoad) {
  auto doc = std::make_unique<TrptXMLDocument>();
  if (PartialLoad) {
    // The document takes the stream over: hand it a copy it may own.
    auto* copy = new TMemoryStream();
    copy->CopyFrom(Stream, 0);
    copy->SetPosition(0);
    doc->LoadFromStream(copy, true);
  } else {
    doc->LoadFromStream(Stream);
  }
  if (!SameText(doc->Root()->ElementName, "preparedreport")) throw Exception("Invalid file format");
  DropCache();
  // The file's pages refer to the file's own source pages and dictionary, never to the ones of
  // an earlier run.
  FCut.clear();
  FPins.clear();
  FCutPins.clear();
  ClearSourceLinks();
  FSourceAttrs.clear();
  FSourceCopies.clear();
  FDictionary.Clear();
  FDoc = std::move(doc);
  FSourcesRead = false;
  FDoc->Root()->FindItem("previewpages");
  // The report's settings for showing these pages, when the file has them (only these three).
  TrptXMLItem* report = FDoc->Root()->FindItem("report");
  if (report->Count() > 0 && Report) {
    TrptXMLItem* r = report->GetItems(0);
    std::string text;
    for (const char* name : {"DotMatrixReport", "PreviewOptions.OutlineVisible", "PreviewOptions.OutlineWidth"}) {
      const std::string v = r->Prop(name);
      if (!v.empty()) text.append(1, ' ').append(name).append("=\"").append(rptEscapeAttr(v)).append(1, '"');
    }
    TrptXMLSerializer serializer;
    serializer.ApplyAttrText(text, Report);
  } else if (report->Count() == 0) {
    delete report;  // a file without the section is saved again without it
  }
  if (auto* o = dynamic_cast<TrptOutline*>(Outline())) {
    o->CurrentNode = nullptr;
    o->ForgetPass();
  }
  FillPage = PageCount() - 1;
  ShownPage = 0;
}

bool TrptPreviewPages::LoadFromFile(const std::string& FileName, bool ExceptionIfNotFound) {
  if (!FileExists(FileName)) {
    if (ExceptionIfNotFound) throw EFOpenError(Format("Cannot open file \"%s\"", {FileName}));
    return false;
  }
  TFileStream f(FileName, fmOpenRead);
  LoadFromStream(&f);
  return true;
}

void TrptPreviewPages::SaveToFile(const std::string& FileName) {
  TFileReplaceStream f(FileName);  // whole or not at all: a failure leaves the old file
  SaveToStream(&f);
  f.Commit();
}

bool TrptPreviewPages::PrintPages(const std::vector<int>& Pages) {
  const int count = PageCount();
  if (count == 0) return false;
  std::vector<int> list;
  for (int p : Pages)
    if (p >= 1 && p <= count) list.push_back(p - 1);
  if (Pages.empty())
    for (int i = 0; i < count; ++i) list.push_back(i);
  if (list.empty()) return false;
  TrptPrintOptions* po = Report->PrintOptions();
  if (po->PrintPages != ppAll) {
    // Odd or even page numbers (counted from 1) only.
    std::vector<int> kept;
    for (int i : list)
      if ((i % 2 == 0) == (po->PrintPages == ppOdd)) kept.push_back(i);
    list = kept;
    if (list.empty()) return false;
  }
  if (po->Reverse) std::reverse(list.begin(), list.end());
  TPrinter* printer = Printer();
  std::string title = Report->ReportOptions() ? Report->ReportOptions()->Name : std::string();
  printer->SetTitle(title.empty() ? std::string("Report") : title);
  const int copies = std::max(1, po->Copies);
  printer->BeginDoc();
  Report->DoProgressStart(ptPrinting);
  bool first = true;
  try {
    // Collated copies repeat the document; uncollated ones repeat each page.
    std::vector<int> order;
    for (int c = 0; c < (po->Collate ? copies : 1); ++c)
      for (int index : list)
        for (int k = 0; k < (po->Collate ? 1 : copies); ++k) order.push_back(index);
    for (int index : order) {
      if (Report->Terminated()) break;
      if (!first) printer->NewPage();
      first = false;
      HDC dc = printer->Handle();
      Extended sx = GetDeviceCaps(dc, LOGPIXELSX) / 96.0, sy = GetDeviceCaps(dc, LOGPIXELSY) / 96.0;
      Extended ox = -GetDeviceCaps(dc, PHYSICALOFFSETX), oy = -GetDeviceCaps(dc, PHYSICALOFFSETY);
      DrawPage(index, printer->Canvas(), sx, sy, ox, oy);
      Report->DoProgress(ptPrinting, index + 1);
    }
    printer->EndDoc();
  } catch (...) {
    if (printer->Printing()) printer->Abort();
    Report->DoProgressStop(ptPrinting);
    throw;
  }
  Report->DoProgressStop(ptPrinting);
  if (Report->OnPrintReport) Report->OnPrintReport(Report);
  if (Report->OnAfterPrintReport) Report->OnAfterPrintReport(Report);
  return true;
}

bool TrptPreviewPages::Print() {
  // The report output's printing asks with the print dialog first (when ShowDialog is set).
  if (rptServices().PrintPreparedPages) return rptServices().PrintPreparedPages(Report, this);
  TrptPrintOptions* po = Report->PrintOptions();
  std::vector<int> pages;
  if (!Trim(po->PageNumbers).empty()) {
    TStringList list;
    rptParsePageNumbers(po->PageNumbers, &list, PageCount());
    for (int i = 0; i < list.Count(); ++i) pages.push_back(StrToIntDef(list.Strings(i), 0));
    if (pages.empty()) return false;
  }
  return PrintPages(pages);
}

bool TrptPreviewPages::Export(TrptCustomExportFilter* Filter) {
  if (!Filter) return false;
  Filter->Report = Report;
  // Nothing prepared (the run failed or never happened): no file that claims to be the report.
  if (PageCount() == 0) {
    Report->AddError(rptGet("exNoPages"));
    if (!Report->EngineOptions()->SilentMode) Report->ShowErrorBox();
    return false;
  }
  if (Filter->ShowDialog && Filter->ShowOptionsDialog() != mrOk) return false;
  if (Filter->CurPage) Filter->PageNumbers = IntToStr(Report->Preview() ? ShownPage + 1 : 1);
  Report->SetTerminated(false);
  std::vector<bool> selected(static_cast<size_t>(PageCount()), Trim(Filter->PageNumbers).empty());
  if (!Trim(Filter->PageNumbers).empty()) {
    TStringList list;
    rptParsePageNumbers(Filter->PageNumbers, &list, PageCount());
    for (int i = 0; i < list.Count(); ++i) {
      int n = StrToIntDef(list.Strings(i), 0);
      if (n >= 1 && n <= PageCount()) selected[static_cast<size_t>(n - 1)] = true;
    }
  }
  bool ok = true;
  Filter->Failed = false;
  try {
    if (!Filter->Start()) return false;
    Report->DoProgressStart(ptExporting);
    try {
      for (int i = 0; i < PageCount() && !Report->Terminated(); ++i) {
        if (!selected[static_cast<size_t>(i)]) continue;
        auto* page = dynamic_cast<TrptReportPage*>(PageAt(i));
        if (!page) continue;
        Report->DoProgress(ptExporting, i + 1);
        Filter->StartPage(page, i);
        try {
          page->SetLeft(((page->MirrorMargins && i % 2 == 1) ? page->RightMargin : page->LeftMargin) * rptMM);
          page->SetTop(page->TopMargin * rptMM);
          {
            // The page's colour, frame and background picture as one object over the printable area.
            TrptPictureView background(nullptr);
            background.SetName("_pagebackground");
            background.Color = page->Color();
            background.SetFrame(page->Frame());
            background.SetPicture(page->BackPicture());
            background.Stretched = true;
            background.KeepAspectRatio = false;
            background.SetBounds(page->Left(), page->Top(),
                                 page->Width() - (page->LeftMargin + page->RightMargin) * rptMM,
                                 page->Height() - (page->TopMargin + page->BottomMargin) * rptMM);
            Filter->ExportObject(&background);
          }
          for (TrptComponent* c : page->Objects)
            if (auto* m = dynamic_cast<TrptCustomMemoView*>(c)) {
              if (m->Highlight()->Active) m->SetFont(m->Highlight()->Font());
              m->TotalPages = PageCount();
              if (m->AllowExpressions) {
                std::string t = m->Text();
                size_t at = UpperCase(t).find("[TOTALPAGES#]");
                if (at != std::string::npos) {
                  t.replace(at, 13, IntToStr(PageCount()));
                  if (t.size() >= 2 && t.compare(t.size() - 2, 2, "\r\n") == 0) t.resize(t.size() - 2);
                  else if (!t.empty() && t.back() == '\n') t.pop_back();
                  m->SetText(t);
                }
              }
            }
          for (TrptComponent* c : std::vector<TrptComponent*>(page->GetAllObjects())) Filter->ExportObject(c);
        } catch (...) {
          // The filter is told before it finishes the page: it writes nothing more.
          Filter->Failed = true;
          Filter->FinishPage(page, i);
          page->SetLeft(0);
          page->SetTop(0);
          throw;
        }
        Filter->FinishPage(page, i);
        page->SetLeft(0);
        page->SetTop(0);
        // Without a preview nobody shows the page again: long reports export in bounded memory.
        if (!Report->Preview()) FCache.erase(i);
      }
    } catch (...) {
      Filter->Failed = true;
      Report->DoProgressStop(ptExporting);
      Filter->Finish();
      throw;
    }
    Report->DoProgressStop(ptExporting);
    Filter->Finish();
  } catch (const std::exception& e) {
    Report->AddError(e.what());
    if (!Report->EngineOptions()->SilentMode) Report->ShowErrorBox();
    ok = false;
  }
  // A failure the filter reported itself (a file it could not write) is no success either.
  return ok && !Filter->Failed;
}
