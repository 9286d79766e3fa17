// What a save over a report file of a newer version would lose: the file read again and compared
// with the text that would replace it.
#include "report/core/rptnewerfile.h"

#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/core/rptres.h"
#include "report/core/rptxml.h"
#include "report/core/rptxmlserializer.h"

namespace {

// The version the root element of a report file states; empty when it states none or the text
// is no XML.
std::string rptnewerfileRootVersion(TStream* S) {
  try {
    TrptXMLReader reader(S);
    reader.ReadProlog();
    std::string tag = reader.NextTag();
    if (!tag.empty() && tag.back() == '/') tag.pop_back();
    const size_t blank = tag.find(' ');
    if (blank == std::string::npos) return std::string();
    TrptXMLItem root;
    root.AttrText = std::string_view(tag).substr(blank + 1);
    return root.Prop("Version");
  } catch (const std::exception&) {
    return std::string();
  }
}

// A run of text in an element with its place there: the elements down to the one holding it,
// each by its place among its parent's elements, and the elements before it in that one.
struct TNewerFileText {
  std::string Place;
  const TrptXMLItem* Item;
};

// An element with everything in it but its text as one text, to compare elements by; Texts, when
// given, gets each run of text in it with its place, to compare texts by.
void rptnewerfileAppendElement(std::string& Out, const TrptXMLItem* Item, std::vector<TNewerFileText>* Texts) {
  struct TAt {
    const TrptXMLItem* It;
    int Next;      // the next child; -1: the element itself not yet written
    int Elements;  // its children met that are elements
  };
  std::vector<TAt> path{{Item, -1, 0}};
  while (!path.empty()) {
    TAt& at = path.back();
    if (at.Next < 0) {
      Out.append(at.It->ElementName).append(1, '\x01').append(at.It->AttrText.view()).append(1, '\x02');
      at.Next = 0;
    }
    if (at.Next < at.It->GetCount()) {
      const TrptXMLItem* child = at.It->GetItems(at.Next++);
      if (!child->IsText) {
        ++at.Elements;
        path.push_back({child, -1, 0});
      } else if (Texts) {
        std::string place;
        for (size_t k = 0; k + 1 < path.size(); ++k) place += std::to_string(path[k].Elements - 1) + ".";
        place += "/" + std::to_string(at.Elements);
        Texts->push_back({std::move(place), child});
      }
      continue;
    }
    Out.append(1, '\x03');
    path.pop_back();
  }
}

std::string rptnewerfileAttrKey(std::string_view Class, std::string_view Name, std::string_view Value) {
  std::string k;
  k.append(Class).append(1, '\x01').append(Name).append(1, '\x01').append(Value);
  return k;
}

// The key of a run of text in an element kept whole: the number its element's key was given
// (a text names its element by it, not by a copy of the key: an element of many texts would
// otherwise take its size in memory for each of them) and the text's place there.
std::string rptnewerfileInnerTextKey(size_t ElementId, const TNewerFileText& T) {
  std::string k(1, '\x05');
  k.append(std::to_string(ElementId)).append(1, '\x01').append(T.Place).append(1, '\x01').append(T.Item->AttrText.view());
  return k;
}

// The key of a run of text in an object's own element.
std::string rptnewerfileOwnTextKey(std::string_view Class, std::string_view Text) {
  std::string k(1, '\x06');
  k.append(Class).append(1, '\x01').append(Text);
  return k;
}

// One thing the file held of an unknown kind: an attribute of an object (Name and Value), an
// element kept whole, a run of text in such an element (In: the element's entry) or in the
// object's own element (Text), and the name its object has in the file.
struct TNewerFileKept {
  enum TKind { kAttr, kElement, kInnerText, kOwnText };
  TKind Kind = kAttr;
  std::string Key;
  std::string Holder;  // the object's name in the file (empty for the report)
  std::string Line;    // how the question names it
  std::string_view Name, Value;
  std::string Class;  // kElement: the element's name
  size_t In = 0;      // kInnerText: the entry of its element
};

bool rptnewerfileHoldsText(const TrptXMLItem* Item, std::string_view Text) {
  for (int i = 0; i < Item->GetCount(); ++i)
    if (Item->GetItems(i)->IsText && Item->GetItems(i)->AttrText.view() == Text) return true;
  return false;
}

}  // namespace

TrptNewerFileLosses rptNewerFileLosses(std::string_view FileText, std::string_view Written) {
  TrptNewerFileLosses r;
  TStringStream file{std::string(FileText)};
  file.SetPosition(0);
  const std::string version = rptnewerfileRootVersion(&file);
  // This version is the report's own (every report states the same).
  TrptReport scratch(nullptr);
  if (!rptVersionNewer(version, scratch.Version())) return r;
  r.Version = version;
  scratch.EngineOptions()->SilentMode = true;
  // Read as a report reads its file (not through TrptReport::LoadFromStream: a password the
  // report has is not asked for here).
  file.SetPosition(0);
  TrptXMLSerializer reader(&file);
  reader.RefRoot = &scratch;
  reader.KeepUnknown = true;
  scratch.CurrentSerializer = &reader;
  struct Done {
    TrptReport& R;
    ~Done() { R.CurrentSerializer = nullptr; }
  } done{scratch};
  try {
    reader.ReadRoot(&scratch);
  } catch (const std::exception& e) {
    r.Lost.push_back(e.what());
    return r;
  }
  for (int i = 0; i < reader.ErrorList()->Count(); ++i) r.Lost.push_back(reader.ErrorList()->Get(i));

  // What the file kept of an unknown kind, in the order of the file: an object's attributes,
  // then its children and the elements and text it keeps, each where it stood among them.
  std::vector<TNewerFileKept> kept;
  // Each distinct key of an element kept whole, numbered.
  std::unordered_map<std::string, size_t> elementIds;
  std::vector<std::pair<TrptComponent*, size_t>> path{{&scratch, 0}};
  auto keptElement = [&](TrptComponent* C, const TrptXMLItem* Item) {
    const std::string who = !C->Name().empty() ? C->Name() : C->ClassName();
    if (Item->IsText) {
      TNewerFileKept k;
      k.Kind = TNewerFileKept::kOwnText;
      k.Key = rptnewerfileOwnTextKey(C->ClassName(), Item->AttrText.view());
      k.Holder = C->Name();
      k.Line = who + ": text \"" + rptShownValue(Item->AttrText.view()) + "\"";
      k.Value = Item->AttrText.view();
      kept.push_back(std::move(k));
      return;
    }
    std::vector<TNewerFileText> texts;
    TNewerFileKept e;
    e.Kind = TNewerFileKept::kElement;
    e.Key.assign(1, '\x04');
    rptnewerfileAppendElement(e.Key, Item, &texts);
    e.Holder = C->Name();
    const std::string named = Item->Prop("Name");
    e.Line = rptGet("xrCantFindClass") + " " + Item->ElementName + (named.empty() ? std::string() : " (" + named + ")");
    e.Class = Item->ElementName;
    const size_t at = kept.size();
    const size_t id = elementIds.emplace(e.Key, elementIds.size()).first->second;
    kept.push_back(std::move(e));
    for (const TNewerFileText& t : texts) {
      TNewerFileKept k;
      k.Kind = TNewerFileKept::kInnerText;
      k.Key = rptnewerfileInnerTextKey(id, t);
      k.Holder = C->Name();
      k.Line = kept[at].Line + ": text \"" + rptShownValue(t.Item->AttrText.view()) + "\"";
      k.In = at;
      kept.push_back(std::move(k));
    }
  };
  auto attrsOf = [&](TrptComponent* C) {
    if (!C->Unknown) return;
    const std::string who = !C->Name().empty() ? C->Name() : C->ClassName();
    TrptXMLSerializer::TAttrPairs pairs;
    TrptXMLSerializer::SplitAttrText(C->Unknown->Attrs, pairs);
    for (const auto& [name, value] : pairs) {
      TNewerFileKept k;
      k.Key = rptnewerfileAttrKey(C->ClassName(), name, value);
      k.Holder = C->Name();
      k.Line = who + ": " + std::string(name) + "=\"" + rptShownValue(value) + "\"";
      k.Name = name;
      k.Value = value;
      kept.push_back(std::move(k));
    }
  };
  attrsOf(&scratch);
  std::vector<size_t> keptAt{0};
  while (!path.empty()) {
    auto& [c, next] = path.back();
    size_t& k = keptAt.back();
    const auto* elements = c->Unknown ? &c->Unknown->Elements : nullptr;
    for (; elements && k < elements->size() && (*elements)[k].Before <= next; ++k) keptElement(c, (*elements)[k].Item.get());
    if (next < c->Objects.size()) {
      TrptComponent* child = c->Objects[next++];
      attrsOf(child);
      path.emplace_back(child, 0);
      keptAt.push_back(0);
      continue;
    }
    for (; elements && k < elements->size(); ++k) keptElement(c, (*elements)[k].Item.get());
    path.pop_back();
    keptAt.pop_back();
  }
  if (kept.empty()) return r;

  // How often the text holds each of them: an attribute on an element of the object's class, an
  // element with everything in it anywhere, a run of text at the same place in such an element,
  // one of an object's own on an element of its class.
  std::unordered_map<std::string, int> wanted, found;
  std::unordered_map<std::string, bool> elementNames, textClasses;
  for (const TNewerFileKept& k : kept) {
    ++wanted[k.Key];
    if (k.Kind == TNewerFileKept::kElement) elementNames[k.Class] = true;
    if (k.Kind == TNewerFileKept::kOwnText) textClasses[k.Key.substr(1, k.Key.find('\x01') - 1)] = true;
  }
  // Each named element, to tell which holder lost an attribute or a text.
  std::unordered_map<std::string, const TrptXMLItem*> byName;
  TrptXMLDocument doc;
  doc.KeepText = true;
  try {
    TStringStream text{std::string(Written)};
    text.SetPosition(0);
    doc.LoadFromStream(&text);
    std::vector<const TrptXMLItem*> pending{doc.Root()};
    TrptXMLSerializer::TAttrPairs pairs;
    auto count = [&](const std::string& Key) {
      if (wanted.count(Key)) ++found[Key];
    };
    while (!pending.empty()) {
      const TrptXMLItem* it = pending.back();
      pending.pop_back();
      if (it->IsText) continue;
      for (int i = 0; i < it->GetCount(); ++i) pending.push_back(it->GetItems(i));
      TrptXMLSerializer::SplitAttrText(it->AttrText.view(), pairs);
      for (const auto& [name, value] : pairs) {
        if (name == "Name") byName.emplace(UpperCase(std::string(value)), it);
        count(rptnewerfileAttrKey(it->ElementName, name, value));
      }
      if (elementNames.count(it->ElementName)) {
        std::vector<TNewerFileText> texts;
        std::string key(1, '\x04');
        rptnewerfileAppendElement(key, it, &texts);
        count(key);
        if (auto id = elementIds.find(key); id != elementIds.end())
          for (const TNewerFileText& t : texts) count(rptnewerfileInnerTextKey(id->second, t));
      }
      if (textClasses.count(it->ElementName))
        for (int i = 0; i < it->GetCount(); ++i)
          if (it->GetItems(i)->IsText) count(rptnewerfileOwnTextKey(it->ElementName, it->GetItems(i)->AttrText.view()));
    }
  } catch (const std::exception&) {
    // A text that does not read holds nothing.
  }

  // Where fewer are held than the file held, the holders whose element (by their name) lacks it
  // are named first, then the others. A text in an element named is not named again.
  std::unordered_map<std::string, int> missing;
  for (const auto& [key, n] : wanted)
    if (found[key] < n) missing[key] = n - found[key];
  std::vector<bool> named(kept.size(), false), counted(kept.size(), false);
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < kept.size(); ++i) {
      const TNewerFileKept& k = kept[i];
      auto m = missing.find(k.Key);
      if (counted[i] || m == missing.end() || m->second == 0) continue;
      if (pass == 0 && (k.Kind == TNewerFileKept::kAttr || k.Kind == TNewerFileKept::kOwnText)) {
        auto own = byName.find(UpperCase(k.Holder));
        if (own != byName.end() &&
            (k.Kind == TNewerFileKept::kAttr
                 ? own->second->AttrText.view().find(" " + std::string(k.Name) + "=\"" + std::string(k.Value) + "\"") !=
                       std::string_view::npos
                 : rptnewerfileHoldsText(own->second, k.Value)))
          continue;
      }
      if (pass == 0 && k.Kind == TNewerFileKept::kInnerText) continue;  // once its element is decided
      counted[i] = true;
      named[i] = k.Kind != TNewerFileKept::kInnerText || !named[k.In];
      --m->second;
    }
  for (size_t i = 0; i < kept.size(); ++i)
    if (named[i]) r.Lost.push_back(kept[i].Line);
  return r;
}
