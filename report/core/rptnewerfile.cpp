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

// An element with everything in it as one text, to compare elements by.
void rptnewerfileAppendElement(std::string& Out, const TrptXMLItem* Item) {
  std::vector<std::pair<const TrptXMLItem*, int>> path{{Item, -1}};
  while (!path.empty()) {
    auto& [it, next] = path.back();
    if (next < 0) {
      Out.append(it->ElementName).append(1, '\x01').append(it->AttrText.view()).append(1, '\x02');
      next = 0;
    }
    if (next < it->GetCount()) {
      const TrptXMLItem* child = it->GetItems(next++);
      path.emplace_back(child, -1);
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

// One thing the file held of an unknown kind: an attribute of an object (Name and Value), or an
// element kept whole (Element), and the name its object has in the file.
struct TNewerFileKept {
  std::string Key;
  std::string Holder;  // the object's name in the file (empty for the report)
  std::string Line;    // how the question names it
  std::string_view Name, Value;
  bool Element = false;
};

std::string rptnewerfileShownPair(std::string_view Name, std::string_view Value) {
  std::string shown(Value.substr(0, 64));
  if (Value.size() > 64) shown += "...";
  return std::string(Name) + "=\"" + shown + "\"";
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
  // then its children and the elements it keeps, each where it stood among them.
  std::vector<TNewerFileKept> kept;
  std::vector<std::pair<TrptComponent*, size_t>> path{{&scratch, 0}};
  auto keptElement = [&](TrptComponent* C, const TrptXMLItem* Item) {
    std::string key(1, '\x04');
    rptnewerfileAppendElement(key, Item);
    const std::string named = Item->Prop("Name");
    kept.push_back(TNewerFileKept{std::move(key), C->Name(),
                              rptGet("xrCantFindClass") + " " + Item->ElementName +
                                  (named.empty() ? std::string() : " (" + named + ")"),
                              {}, {}, true});
  };
  auto attrsOf = [&](TrptComponent* C) {
    if (!C->Unknown) return;
    const std::string who = !C->Name().empty() ? C->Name() : C->ClassName();
    TrptXMLSerializer::TAttrPairs pairs;
    TrptXMLSerializer::SplitAttrText(C->Unknown->Attrs, pairs);
    for (const auto& [name, value] : pairs)
      kept.push_back(TNewerFileKept{rptnewerfileAttrKey(C->ClassName(), name, value), C->Name(),
                                who + ": " + rptnewerfileShownPair(name, value), name, value, false});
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
  // element with everything in it anywhere.
  std::unordered_map<std::string, int> wanted, found;
  std::unordered_map<std::string, bool> elementNames;
  for (const TNewerFileKept& k : kept) {
    ++wanted[k.Key];
    if (k.Element) elementNames[k.Key.substr(1, k.Key.find('\x01') - 1)] = true;
  }
  // Each named element's attribute text, to tell which holder lost an attribute.
  std::unordered_map<std::string, std::string> attrsByName;
  TrptXMLDocument doc;
  try {
    TStringStream text{std::string(Written)};
    text.SetPosition(0);
    doc.LoadFromStream(&text);
    std::vector<const TrptXMLItem*> pending{doc.Root()};
    TrptXMLSerializer::TAttrPairs pairs;
    while (!pending.empty()) {
      const TrptXMLItem* it = pending.back();
      pending.pop_back();
      for (int i = 0; i < it->GetCount(); ++i) pending.push_back(it->GetItems(i));
      TrptXMLSerializer::SplitAttrText(it->AttrText.view(), pairs);
      for (const auto& [name, value] : pairs) {
        if (name == "Name") attrsByName.emplace(UpperCase(std::string(value)), it->AttrText.str());
        const std::string key = rptnewerfileAttrKey(it->ElementName, name, value);
        if (wanted.count(key)) ++found[key];
      }
      if (elementNames.count(it->ElementName)) {
        std::string key(1, '\x04');
        rptnewerfileAppendElement(key, it);
        if (wanted.count(key)) ++found[key];
      }
    }
  } catch (const std::exception&) {
    // A text that does not read holds nothing.
  }

  // Where fewer are held than the file held, the holders whose element (by their name) lacks it
  // are named first, then the others.
  std::unordered_map<std::string, int> missing;
  for (const auto& [key, n] : wanted)
    if (found[key] < n) missing[key] = n - found[key];
  std::vector<bool> named(kept.size(), false);
  for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < kept.size(); ++i) {
      const TNewerFileKept& k = kept[i];
      auto m = missing.find(k.Key);
      if (named[i] || m == missing.end() || m->second == 0) continue;
      if (pass == 0 && !k.Element) {
        auto own = attrsByName.find(UpperCase(k.Holder));
        if (own != attrsByName.end() && own->second.find(" " + std::string(k.Name) + "=\"" + std::string(k.Value) + "\"") !=
                                            std::string::npos)
          continue;
      }
      named[i] = true;
      --m->second;
    }
  for (size_t i = 0; i < kept.size(); ++i)
    if (named[i]) r.Lost.push_back(kept[i].Line);
  return r;
}
