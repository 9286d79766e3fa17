// Styles, style sets and style sheets, and the frame they carry.
#include "report/core/rptstyles.h"

#include "platform/rtl/filereplace.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/typinfo.h"
#include "platform/vcl/graphics.h"
#include "report/core/rptclass.h"
#include "report/core/rptlimits.h"
#include "report/core/rptutils.h"
#include "report/core/rptxml.h"
#include "report/core/rptxmlserializer.h"

// Keeps named styles, each with a colour, a font and a frame, in sets that load from and save to
// XML, and in sheets that load several sets from one document. Loading a set fills its items from
// the XML attributes and then calls Apply, which hands the report's objects to a hook that another
// unit installs. Sets made by a sheet have no report, so Apply does nothing for them. The stream
// loaders empty their target first and limit how many elements are read.
ORV_CLASS_IMPL(TrptStyleItem, TCollectionItem)
ORV_CLASS_IMPL(TrptStyles, TCollection)
ORV_CLASS_IMPL(TrptStyleSheet, TObject)
ORV_CLASS_IMPL(TrptFrame, TPersistent)

void (*rptApplyStyleToObject)(TrptComponent* Obj) = nullptr;

// ---- TrptFrame ----

void TrptFrame::Publish(TPublisher<TrptFrame>& P) {
  // The defaults and Stored tests must agree with the initial values in the class: a property left
  // out on saving can only come back as what the constructor sets. ShadowWidth, for example,
  // starts at 4 and is stored only when it differs from 4.
  P.Prop("Color", &TrptFrame::Color).Type("TColor").Default(0);
  P.Prop("DropShadow", &TrptFrame::DropShadow).Default(false);
  P.Prop("ShadowColor", &TrptFrame::ShadowColor).Type("TColor").Default(0);
  P.Prop("ShadowWidth", &TrptFrame::ShadowWidth).Type("Extended").Stored(&TrptFrame::IsShadowWidthStored);
  P.Prop("Style", &TrptFrame::Style).Default(fsSolid);
  P.Prop("Typ", &TrptFrame::Typ).Type("TrptFrameTypes").Stored(&TrptFrame::IsTypStored);
  P.Prop("Width", &TrptFrame::Width).Type("Extended").Stored(&TrptFrame::IsWidthStored);
}

// A source of another class, or null, changes nothing.
void TrptFrame::Assign(TPersistent* Source) {
  auto* s = dynamic_cast<TrptFrame*>(Source);
  if (!s) return;
  Color = s->Color;
  DropShadow = s->DropShadow;
  ShadowColor = s->ShadowColor;
  ShadowWidth = s->ShadowWidth;
  Style = s->Style;
  Typ = s->Typ;
  Width = s->Width;
}

// ---- TrptStyleItem ----

TrptStyleItem::TrptStyleItem(TCollection* Collection)
    : TCollectionItem(Collection), Color(clNone), FFont(std::make_unique<TFont>()),
      FFrame(std::make_unique<TrptFrame>()) {
  FFont->SetName("Arial");
  FFont->SetSize(10);
  FFont->SetCharset(DEFAULT_CHARSET);
}

TrptStyleItem::~TrptStyleItem() = default;

void TrptStyleItem::Publish(TPublisher<TrptStyleItem>& P) {
  P.Prop("Name", &TrptStyleItem::Name, &TrptStyleItem::SetName);
  P.Prop("Color", &TrptStyleItem::Color).Type("TColor").NoDefault();
  P.Prop("Font", &TrptStyleItem::Font, &TrptStyleItem::SetFont);
  P.Prop("Frame", &TrptStyleItem::Frame, &TrptStyleItem::SetFrame);
}

// The test runs before the assignment, so a refused name leaves the old one in place. The item
// skips itself, which lets it take its own name again or change only its case. An item without a
// collection accepts any name.
void TrptStyleItem::SetName(const std::string& Value) {
  if (Collection())
    for (int i = 0; i < Collection()->Count(); ++i) {
      auto* other = static_cast<TrptStyleItem*>(Collection()->Items(i));
      if (other != this && AnsiSameText(other->FName, Value)) throw Exception("Duplicate name");
    }
  FName = Value;
}

// Tries Style1, Style2 and so on until no item has the name: with Style1 and Style3 present the
// result is Style2. The item's own current name counts as taken too, so an item already called
// Style1 gets another number.
void TrptStyleItem::MakeUniqueName() {
  for (int n = 1;; ++n) {
    std::string candidate = "Style" + IntToStr(n);
    bool taken = false;
    if (Collection())
      for (int i = 0; i < Collection()->Count() && !taken; ++i)
        taken = AnsiSameText(static_cast<TrptStyleItem*>(Collection()->Items(i))->FName, candidate);
    if (!taken) {
      FName = candidate;
      return;
    }
  }
}

// The value is copied into the font the item owns, so the pointer returned by Font stays the same.
void TrptStyleItem::SetFont(TFont* Value) { FFont->Assign(Value); }
void TrptStyleItem::SetFrame(TrptFrame* Value) { FFrame->Assign(Value); }

// Writes FName directly, so the duplicate test of SetName does not run here.
void TrptStyleItem::Assign(TPersistent* Source) {
  auto* s = dynamic_cast<TrptStyleItem*>(Source);
  if (!s) return;
  FName = s->FName;
  Color = s->Color;
  FFont->Assign(s->FFont.get());
  FFrame->Assign(s->FFrame.get());
}

// ---- TrptStyles ----

TrptStyles::TrptStyles(TrptReport* AReport)
    : TCollection(TrptStyleItem::StaticClass(), AReport), FReport(AReport) {}

// Ignores case, returns the first match in list order, and gives null when no name matches.
TrptStyleItem* TrptStyles::Find(const std::string& AName) const {
  for (int i = 0; i < Count(); ++i)
    if (AnsiSameText(Items(i)->Name(), AName)) return Items(i);
  return nullptr;
}

void TrptStyles::GetList(TStrings* List) const {
  List->Clear();
  for (int i = 0; i < Count(); ++i) List->Add(Items(i)->Name());
}

// Replaces the whole content of the set, its name included. Children that are not "item" elements
// are skipped.
void TrptStyles::LoadFromXMLItem(TrptXMLItem* Item) {
  Clear();
  Name = Item->Prop("Name");
  TrptXMLSerializer serializer;
  for (int i = 0; i < Item->GetCount(); ++i) {
    TrptXMLItem* child = Item->GetItems(i);
    if (!SameText(child->ElementName, "item")) continue;
    // Stops quietly at the limit; the stream loaders compare the element count afterwards and
    // raise the error.
    if (Count() >= rptMaxListItems) break;
    TrptStyleItem* style = Add();
    serializer.ApplyAttrText(child->AttrText, style);
  }
  // Comes after the loop so that objects look up their styles in the complete set.
  Apply();
}

void TrptStyles::SaveToXMLItem(TrptXMLItem* Item) {
  Item->ElementName = "style";
  Item->SetProp("Name", Name);
  TrptXMLSerializer().SaveCollectionItems(Item, this);
}

void TrptStyles::LoadFromStream(TStream* Stream) {
  Clear();
  TrptXMLDocument doc;
  // The list element and the most items a list holds; items past them are not even kept.
  doc.MaxElements = rptMaxListItems + 1;
  doc.LoadFromStream(Stream);
  // Another root element ends the load without an error, and the set stays empty.
  if (!SameText(doc.Root()->ElementName, "style")) return;
  LoadFromXMLItem(doc.Root());
  // One element is the root, hence the minus one: a file with two items more than the limit reads
  // limit + 3 elements and reports limit + 2 items. The items within the limit are already loaded
  // and applied when this is raised.
  if (doc.ElementsRead() > doc.MaxElements) throw EReadError(rptTooManyItems("Style", doc.ElementsRead() - 1));
}

void TrptStyles::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&f);
}

void TrptStyles::SaveToStream(TStream* Stream) {
  TrptXMLDocument doc;
  doc.Indented = true;
  SaveToXMLItem(doc.Root());
  doc.SaveToStream(Stream);
}

void TrptStyles::SaveToFile(const std::string& FileName) {
  TFileReplaceStream f(FileName);  // whole or not at all: a failure leaves the old file
  SaveToStream(&f);
  // Reached only after SaveToStream has returned without an exception.
  f.Commit();
}

// Needs both a report and an installed hook. It walks a copy of the object list, so the loop does
// not depend on that list staying unchanged while the hook runs.
void TrptStyles::Apply() {
  if (!FReport || !rptApplyStyleToObject) return;
  for (TrptComponent* c : std::vector<TrptComponent*>(FReport->GetAllObjects())) rptApplyStyleToObject(c);
}

// ---- TrptStyleSheet ----

TrptStyleSheet::~TrptStyleSheet() = default;

void TrptStyleSheet::Clear() { FItems.clear(); }

// Destroys the set, so pointers to it obtained from Add, Items or Find become invalid.
void TrptStyleSheet::Delete(int Index) {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  FItems.erase(FItems.begin() + Index);
}

// The sheet owns the new set. Its address stays valid as the list grows, because the vector moves
// only the owning pointers.
TrptStyles* TrptStyleSheet::Add() {
  FItems.push_back(std::make_unique<TrptStyles>(nullptr));
  return FItems.back().get();
}

TrptStyles* TrptStyleSheet::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format("List index out of bounds (%d)", {Index}));
  return FItems[static_cast<size_t>(Index)].get();
}

TrptStyles* TrptStyleSheet::Find(const std::string& AName) const {
  for (const auto& s : FItems)
    if (AnsiSameText(s->Name, AName)) return s.get();
  return nullptr;
}

void TrptStyleSheet::GetList(TStrings* List) const {
  List->Clear();
  for (const auto& s : FItems) List->Add(s->Name);
}

void TrptStyleSheet::LoadFromStream(TStream* Stream) {
  Clear();
  TrptXMLDocument doc;
  // The sheet's styles and their items, at most as many as one list holds.
  doc.MaxElements = rptMaxListItems + 1;
  doc.LoadFromStream(Stream);
  if (!SameText(doc.Root()->ElementName, "stylesheet")) return;
  for (int i = 0; i < doc.Root()->GetCount(); ++i) {
    TrptXMLItem* child = doc.Root()->GetItems(i);
    // The set is added first and filled in place, in document order. Sets with equal names are all
    // kept, and Find returns the first.
    if (SameText(child->ElementName, "style")) Add()->LoadFromXMLItem(child);
  }
  // The limit covers sets and items together: a sheet of 2 sets with 5 items each counts 10 items
  // plus 2 sets, 12 in all, without the root.
  if (doc.ElementsRead() > doc.MaxElements)
    throw EReadError(rptTooManyItems("Style sheet", doc.ElementsRead() - 1));
}

void TrptStyleSheet::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&f);
}
