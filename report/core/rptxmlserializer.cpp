// The report file format: objects to XML elements and back through the published-property
// description of each class.
#include "report/core/rptxmlserializer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/rtl/classgeneration.h"
#include "platform/rtl/collection.h"
#include "platform/rtl/component.h"
#include "platform/rtl/filer.h"
#include "platform/rtl/floattext.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/typinfo.h"
#include "platform/rtl/variant.h"
#include "platform/rtl/xmltext.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/graphics_jpeg.h"
#include "report/core/rptclass.h"
#include "report/core/rptlimits.h"
#include "report/core/rptres.h"
#include "report/core/rptutils.h"
#include "report/core/rptxml.h"

ORV_CLASS_IMPL(TrptXMLSerializer, TObject)

void (*rptSetMemoText)(TrptComponent* Obj, const std::string& Text) = nullptr;

TrptUnknownContent::TrptUnknownContent() = default;
TrptUnknownContent::~TrptUnknownContent() = default;

namespace {
thread_local int tOwnStateReads = 0;
}  // namespace

TrptOwnStateRead::TrptOwnStateRead() { ++tOwnStateReads; }
TrptOwnStateRead::~TrptOwnStateRead() { --tOwnStateReads; }
bool TrptOwnStateRead::Active() { return tOwnStateReads > 0; }

namespace {
// The numbers a version starts with ("9.2-beta": 9 and 2), its trailing zeros left out ("3.15.0"
// is "3.15"); empty when it starts with no digit.
std::vector<long> rptxmlserializerVersionNumbers(std::string_view V) {
  while (!V.empty() && V.front() == ' ') V.remove_prefix(1);
  std::vector<long> r;
  size_t i = 0;
  while (i < V.size() && V[i] >= '0' && V[i] <= '9') {
    long n = 0;
    for (; i < V.size() && V[i] >= '0' && V[i] <= '9'; ++i) n = std::min<long>(n * 10 + (V[i] - '0'), 1000000000L);
    r.push_back(n);
    // A dot goes on to the next number only when a digit follows it.
    if (i + 1 < V.size() && V[i] == '.' && V[i + 1] >= '0' && V[i + 1] <= '9') ++i;
    else break;
  }
  while (r.size() > 1 && r.back() == 0) r.pop_back();
  return r;
}
}  // namespace

bool rptVersionNewer(const std::string& Version, const std::string& Ours) {
  if (Version.find_first_not_of(" \t\r\n") == std::string::npos) return false;
  const std::vector<long> theirs = rptxmlserializerVersionNumbers(Version), ours = rptxmlserializerVersionNumbers(Ours);
  if (theirs.empty()) return true;  // no number to compare: taken as newer
  if (ours.empty()) return false;
  return std::lexicographical_compare(ours.begin(), ours.end(), theirs.begin(), theirs.end());
}

void rptKeptElementNames(TrptComponent* Root, const std::function<void(const std::string& Name)>& Take) {
  if (!Root) return;
  auto fromObject = [&](const TrptComponent* C) {
    if (!C->Unknown) return;
    std::vector<const TrptXMLItem*> pending;
    for (const auto& e : C->Unknown->Elements) pending.push_back(e.Item.get());
    while (!pending.empty()) {
      const TrptXMLItem* it = pending.back();
      pending.pop_back();
      if (const std::string name = it->Prop("Name"); !name.empty()) Take(name);
      for (int i = 0; i < it->GetCount(); ++i) pending.push_back(it->GetItems(i));
    }
  };
  // Down the objects' own lists (not GetAllObjects, which a caller may be walking).
  std::vector<const TrptComponent*> objects{Root};
  while (!objects.empty()) {
    const TrptComponent* c = objects.back();
    objects.pop_back();
    fromObject(c);
    objects.insert(objects.end(), c->Objects.begin(), c->Objects.end());
  }
}

namespace {
bool IsComponentClass(PPropInfo P) {
  TClass c = GetObjectPropClass(P);
  return c && c->InheritsFrom(TComponent::StaticClass());
}

// The properties an object of this class may write, in their order: readable ones; read-only
// ones only when they are sub-objects (filled through the getter) other than components; and for
// components not "Name". This depends on the class alone, so each thread works it out once per
// class: objects are written by the ten thousand while a report is prepared.
struct TWrittenProp {
  PPropInfo Prop;
  bool Component;  // a reference to a component, written by its name
};
// The attribute names of a class's properties as written under one prefix with one list of names
// left out: the text before each value, and which attributes are left out.
struct TWrittenLayout {
  std::string Prefix;
  std::vector<std::string> Skip;
  std::vector<std::string> Open;       // " " + prefix + name + "=\""
  std::vector<std::string> OpenText;   // the same with ".Text" (string lists)
  std::vector<std::string> SubPrefix;  // prefix + name + "." (sub-objects)
  std::vector<uint8_t> Skipped;        // 1: the name is left out, 2: name + ".Text" is
  bool PropDataSkipped = false;
};
struct TWrittenClass {
  std::vector<TWrittenProp> Props;
  bool ReportComponent = false;  // a TrptComponent: marked as being written meanwhile
  std::vector<std::unique_ptr<TWrittenLayout>> Layouts;
};
constexpr size_t kMaxLayouts = 16;

bool SameSkip(const std::vector<std::string>& A, std::span<const std::string_view> B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (A[i] != B[i]) return false;
  return true;
}

void MakeLayout(TWrittenLayout& L, const TWrittenClass& Wc, std::string_view Prefix,
                std::span<const std::string_view> Skip) {
  L.Prefix.assign(Prefix);
  L.Skip.assign(Skip.begin(), Skip.end());
  auto skipped = [&](const std::string& Name) {
    return std::find(Skip.begin(), Skip.end(), Name) != Skip.end();
  };
  for (const TWrittenProp& w : Wc.Props) {
    const std::string full = L.Prefix + w.Prop->Name;
    L.Open.push_back(" " + full + "=\"");
    L.OpenText.push_back(" " + full + ".Text=\"");
    L.SubPrefix.push_back(full + ".");
    L.Skipped.push_back(static_cast<uint8_t>((skipped(full) ? 1 : 0) | (skipped(full + ".Text") ? 2 : 0)));
  }
  L.PropDataSkipped = skipped(L.Prefix + "PropData");
}

// The layout for Prefix and Skip; Spare holds one made for a class that has too many already.
const TWrittenLayout& LayoutOf(TWrittenClass& Wc, std::string_view Prefix, std::span<const std::string_view> Skip,
                               TWrittenLayout& Spare) {
  for (auto& l : Wc.Layouts)
    if (l->Prefix == Prefix && SameSkip(l->Skip, Skip)) return *l;
  TWrittenLayout* l = &Spare;
  if (Wc.Layouts.size() < kMaxLayouts) l = Wc.Layouts.emplace_back(std::make_unique<TWrittenLayout>()).get();
  MakeLayout(*l, Wc, Prefix, Skip);
  return *l;
}

TWrittenClass& WrittenProps(TPersistent* Obj) {
  thread_local std::unordered_map<TClass, TWrittenClass> known;
  thread_local TClass lastClass = nullptr;
  thread_local TWrittenClass* last = nullptr;
  const TClass cls = Obj->ClassType();
  if (cls == lastClass) return *last;
  auto found = known.find(cls);
  if (found == known.end()) {
    const bool isComponent = dynamic_cast<TComponent*>(Obj) != nullptr;
    TWrittenClass wc;
    wc.ReportComponent = dynamic_cast<TrptComponent*>(Obj) != nullptr;
    for (PPropInfo p : GetPropList(Obj, tkProperties)) {
      if (!p->CanRead) continue;
      const bool component = p->PropType->Kind == tkClass && IsComponentClass(p);
      if (!p->CanWrite && (p->PropType->Kind != tkClass || component)) continue;
      if (isComponent && SameText(p->Name, "Name")) continue;
      wc.Props.push_back({p, component});
    }
    found = known.emplace(cls, std::move(wc)).first;
  }
  lastClass = cls;
  last = &found->second;
  return *last;
}

bool IsDecimal(std::string_view S) {
  if (S.empty()) return false;
  size_t i = S[0] == '-' || S[0] == '+' ? 1 : 0;
  if (i >= S.size()) return false;
  for (; i < S.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(S[i]))) return false;
  return true;
}

bool IsBlank(char C) { return static_cast<unsigned char>(C) <= ' '; }

std::string_view TrimView(std::string_view S) {
  while (!S.empty() && IsBlank(S.front())) S.remove_prefix(1);
  while (!S.empty() && IsBlank(S.back())) S.remove_suffix(1);
  return S;
}

void AppendInt(std::string& Out, int64_t V) {
  char buf[24];
  Out.append(buf, std::to_chars(buf, buf + sizeof buf, V).ptr);
}

// Appends S with the characters an attribute value cannot hold as character references, as
// rptEscapeAttr writes them.
void AppendEscaped(std::string& Out, std::string_view S) {
  size_t run = 0;
  for (size_t i = 0; i < S.size(); ++i) {
    const char c = S[i];
    const char* ref;
    switch (c) {
      case '\n': ref = "&#10;"; break;
      case '\r': ref = "&#13;"; break;
      case '"': ref = "&#34;"; break;
      case '&': ref = "&#38;"; break;
      case '<': ref = "&#60;"; break;
      case '>': ref = "&#62;"; break;
      default: {
        // What XML cannot hold as rptEscapeAttr writes it: each byte of another control
        // character, of a byte sequence that is no UTF-8 and of U+FFFE or U+FFFF as U+E000 + byte.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 32 && u < 0x80) continue;
        bool allowed, control;
        const size_t n = XmlTextUnit(S, i, allowed, control);
        if (allowed) {
          i += n - 1;
          continue;
        }
        Out.append(S.data() + run, i - run);
        for (size_t k = 0; k < n; ++k) {
          Out.append("&#");
          AppendInt(Out, 0xE000 + static_cast<unsigned char>(S[i + k]));
          Out.append(1, ';');
        }
        i += n - 1;
        run = i + 1;
        continue;
      }
    }
    Out.append(S.data() + run, i - run).append(ref);
    run = i + 1;
  }
  Out.append(S.data() + run, S.size() - run);
}

std::string Unescaped(std::string_view S) {
  if (S.find("&#") == std::string_view::npos) return std::string(S);
  return rptUnescapeAttr(std::string(S));
}

// A text of lines as a file gives it, held to rptMaxTextLines lines (counted as a string list
// counts them: a line break at the end starts no line): the lines past them are left out and
// named in a load error after the text is set.
std::string LinesText(std::string_view Name, std::string_view Value, std::string& Error) {
  std::string text = Unescaped(Value);
  int64_t breaks = 0;
  size_t cut = std::string::npos;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    if (++breaks == rptMaxTextLines) cut = i + 1;
  }
  const int64_t lines = breaks + (!text.empty() && text.back() != '\n' ? 1 : 0);
  if (lines <= rptMaxTextLines) return text;
  text.resize(cut);
  Error = "Too many lines: " + std::string(Name) + " holds " + IntToStr(lines) + ", at most " +
          IntToStr(rptMaxTextLines) + " are read";
  return text;
}

// A decimal integer of at most MaxDigits digits with an optional minus sign, the form every
// writer uses; any other text goes through the full conversion (blanks, hexadecimal, errors).
bool PlainInt(std::string_view S, size_t MaxDigits, int64_t& Value) {
  size_t i = !S.empty() && S[0] == '-' ? 1 : 0;
  if (i >= S.size() || S.size() - i > MaxDigits) return false;
  int64_t v = 0;
  for (size_t k = i; k < S.size(); ++k) {
    if (S[k] < '0' || S[k] > '9') return false;
    v = v * 10 + (S[k] - '0');
  }
  Value = i ? -v : v;
  return true;
}

int64_t IntOf(std::string_view S) {
  int64_t v;
  return PlainInt(S, 9, v) ? v : StrToInt(std::string(S));
}

int64_t Int64Of(std::string_view S) {
  int64_t v;
  return PlainInt(S, 18, v) ? v : StrToInt64(std::string(S));
}

// The number of an attribute: digits with at most one point read straight (correctly rounded, as
// the full conversion reads them); any other text goes through rptTextToFloat.
Extended FloatOf(std::string_view S) {
  size_t i = !S.empty() && S[0] == '-' ? 1 : 0;
  const size_t n = S.size(), first = i;
  while (i < n && S[i] >= '0' && S[i] <= '9') ++i;
  bool plain = i > first;
  if (plain && i < n && S[i] == '.') {
    const size_t frac = ++i;
    while (i < n && S[i] >= '0' && S[i] <= '9') ++i;
    plain = i > frac;
  }
  if (plain && i == n) {
    double v;
    auto r = std::from_chars(S.data(), S.data() + n, v);
    if (r.ec == std::errc() && r.ptr == S.data() + n) return v;
  }
  return rptTextToFloat(std::string(S));
}

// What one part of an attribute name (lower case, between dots) means for objects of a class.
// Published properties never change once a class has described them, so each thread works this
// out once per class and name: prepared pages read the same few names back tens of thousands of
// times. Names come from files, so a class keeps at most kMaxNames of them.
struct TAttrPart {
  PPropInfo Prop = nullptr;
  bool SubObject = false;    // a class property other than a component: a dotted name goes on
  bool StringsText = false;  // "text" of a string list
  bool PropData = false;     // "propdata": defined-property data
  const TrptValueLimit* Limit = nullptr;  // the limits table's row of the name for the class
};
constexpr size_t kMaxNames = 4096;

TAttrPart FindAttrPart(TClass Cls, std::string_view LowerName) {
  using TEntry = std::pair<const std::string, TAttrPart>;
  struct TClassParts {
    std::unordered_map<std::string, TAttrPart> Parts;
    // The entries met last, by a cheap mark of the name (length and three letters): objects of
    // one class come with the same names, so most look-ups end here.
    TEntry* Recent[64] = {};
  };
  thread_local std::unordered_map<TClass, TClassParts> known;
  thread_local TClass lastClass = nullptr;
  thread_local TClassParts* last = nullptr;
  thread_local std::string key;
  if (Cls != lastClass) {
    last = &known[Cls];
    lastClass = Cls;
  }
  const size_t n = LowerName.size();
  const size_t mark = n == 0 ? 0
                             : (n * 7 + static_cast<unsigned char>(LowerName[0]) * 3 +
                                static_cast<unsigned char>(LowerName[n / 2]) + static_cast<unsigned char>(LowerName[n - 1]) * 5) & 63;
  if (TEntry* e = last->Recent[mark]; e && e->first == LowerName) return e->second;
  key.assign(LowerName);
  auto it = last->Parts.find(key);
  if (it == last->Parts.end()) {
    TAttrPart part;
    part.Prop = GetPropInfo(Cls, key);
    part.SubObject = part.Prop && part.Prop->PropType->Kind == tkClass && !IsComponentClass(part.Prop);
    part.StringsText = key == "text" && Cls->InheritsFrom(TStrings::StaticClass());
    part.PropData = key == "propdata";
    part.Limit = rptFindClassValueLimit(Cls, key);
    if (last->Parts.size() >= kMaxNames) return part;
    it = last->Parts.emplace(key, part).first;
  }
  last->Recent[mark] = &*it;
  return it->second;
}
}  // namespace

TrptXMLSerializer::TrptXMLSerializer(TStream* AStream)
    : XMLStream(AStream), FErrorList(std::make_unique<TStringList>()) {
  FErrorList->SetSorted(true);
  FErrorList->SetDuplicates(dupIgnore);
}

TrptXMLSerializer::~TrptXMLSerializer() = default;

void TrptXMLSerializer::AddError(const std::string& Text) { FErrorList->Add(Text); }

// ---- Writing ----

void TrptXMLSerializer::SaveCollectionItems(TrptXMLItem* Parent, TCollection* Items) {
  for (int i = 0; i < Items->Count(); ++i) {
    TrptXMLItem* child = Parent->AddChild();
    child->ElementName = "item";
    std::string text = BuildAttrText(Items->Items(i));
    child->AttrText = text.empty() ? text : text.substr(1);
  }
}

std::string TrptXMLSerializer::BuildAttrText(TPersistent* Obj, const std::string& Prefix) {
  std::string s;
  AppendAttrText(s, Obj, Prefix);
  return s;
}

namespace {

// Walks the attributes of an object as its attribute text states them, in their order, and hands
// each to Visit with its value as read (the text writes them so, a record keeps them so, a
// comparison compares them so): Ord, Float, Str (the value unescaped), Raw (written as it is),
// Lines (a string list) and PropData (the defined-property data). Skip is AppendAttrText's.
template <class TVisit>
void WalkAttrs(TVisit& Visit, TComponent* RefRoot, bool SaveDefaultValues, TPersistent* Obj, std::string_view Prefix,
               std::span<const std::string_view> Skip) {
  TWrittenClass& wc = WrittenProps(Obj);
  TWrittenLayout spare;
  const TWrittenLayout& layout = LayoutOf(wc, Prefix, Skip, spare);
  auto* rc = wc.ReportComponent ? static_cast<TrptComponent*>(Obj) : nullptr;
  struct Writing {
    TrptComponent* C;
    bool Was;
    ~Writing() {
      if (C) C->IsWriting = Was;
    }
  } writing{rc, rc ? rc->IsWriting : false};
  if (rc) rc->IsWriting = true;

  for (size_t i = 0; i < wc.Props.size(); ++i) {
    const TWrittenProp& w = wc.Props[i];
    PPropInfo p = w.Prop;
    if (!IsStoredProp(Obj, p)) continue;
    const TTypeKind kind = p->PropType->Kind;
    if (kind != tkClass && (layout.Skipped[i] & 1)) continue;
    switch (kind) {
      case tkInteger: case tkChar: case tkWChar: case tkInt64: case tkSet: case tkEnumeration: {
        const int64_t v = GetOrdProp(Obj, p);
        if (!SaveDefaultValues && p->HasDefault && v == p->Default) break;
        Visit.Ord(layout.Open[i], p, v);
        break;
      }
      case tkFloat:
        Visit.Float(layout.Open[i], GetFloatProp(Obj, p));
        break;
      case tkString: case tkLString: case tkWString: {
        const std::string v = GetStrProp(Obj, p);
        if (v.empty() && !SaveDefaultValues) break;
        Visit.Str(layout.Open[i], v);
        break;
      }
      case tkVariant: {
        const std::string v = rptVariantToAttr(GetVariantProp(Obj, p));
        if (v.empty()) break;
        Visit.Raw(layout.Open[i], v);
        break;
      }
      case tkClass: {
        TObject* o = GetObjectProp(Obj, p);
        if (w.Component) {
          if (!o || (layout.Skipped[i] & 1)) break;
          const std::string path = rptComponentFullName(RefRoot, static_cast<TComponent*>(o));
          if (path.empty()) break;
          Visit.Raw(layout.Open[i], path);
        } else if (o && o->InheritsFrom(TStrings::StaticClass())) {
          if (layout.Skipped[i] & 2) break;
          Visit.Lines(layout.OpenText[i], static_cast<TStrings*>(o));
        } else if (o && o->InheritsFrom(TPersistent::StaticClass()) && !(layout.Skipped[i] & 1)) {
          // A sub-object named in Skip is left out with everything in it.
          WalkAttrs(Visit, RefRoot, SaveDefaultValues, static_cast<TPersistent*>(o), layout.SubPrefix[i], Skip);
        }
        break;
      }
      default:
        break;
    }
  }
  // Data left out is not written at all (a picture's whole data, to be thrown away).
  if (layout.PropDataSkipped) return;
  TMemoryStream bin;
  {
    TWriter writer(&bin);
    writer.SetRoot(dynamic_cast<TComponent*>(RefRoot));
    Obj->DefineProperties(&writer);
  }
  if (bin.Size() > 0) Visit.PropData(Prefix, bin);
}

// The value texts as the attribute text writes them (without the quotes).
void AppendOrdText(std::string& Out, PPropInfo P, int64_t V) {
  if (P->PropType->Kind == tkEnumeration) Out.append(GetEnumName(P->PropType, V));
  else AppendInt(Out, V);
}

void AppendFloatText(std::string& Out, double V, char Separator) {
  char num[FloatToCharsSize];
  Out.append(num, static_cast<size_t>(FloatToChars(num, V, Separator)));
}

void AppendLinesText(std::string& Out, TStrings* List) {
  for (int k = 0; k < List->Count(); ++k) {
    if (k > 0) Out.append("&#13;&#10;");
    AppendEscaped(Out, List->Get(k));
  }
}

// The attribute text itself.
struct TTextVisit {
  std::string& S;
  char Separator;
  void Ord(const std::string& Open, PPropInfo P, int64_t V) {
    S.append(Open);
    AppendOrdText(S, P, V);
    S.append(1, '"');
  }
  void Float(const std::string& Open, double V) {
    S.append(Open);
    AppendFloatText(S, V, Separator);
    S.append(1, '"');
  }
  void Str(const std::string& Open, const std::string& V) {
    S.append(Open);
    AppendEscaped(S, V);
    S.append(1, '"');
  }
  void Raw(const std::string& Open, const std::string& V) { S.append(Open).append(V).append(1, '"'); }
  void Lines(const std::string& Open, TStrings* List) {
    S.append(Open);
    AppendLinesText(S, List);
    S.append(1, '"');
  }
  void PropData(std::string_view Prefix, TMemoryStream& Bin) {
    S.append(1, ' ').append(Prefix).append("PropData=\"").append(rptStreamToHex(&Bin)).append(1, '"');
  }
};

// The name within an attribute's opening text (" name=\"").
std::string_view NameOfOpen(const std::string& Open) { return std::string_view(Open).substr(1, Open.size() - 3); }

using TRecordEntry = TrptXMLSerializer::TAttrRecord::TEntry;

// Keeps each attribute as its value and its text.
struct TRecordVisit {
  TrptXMLSerializer::TAttrRecord& R;
  TRecordEntry& Add(std::string_view Name, TRecordEntry::TKind Kind) {
    TRecordEntry& e = R.Entries.emplace_back();
    e.Name.assign(Name);
    e.Kind = Kind;
    return e;
  }
  void Ord(const std::string& Open, PPropInfo P, int64_t V) {
    TRecordEntry& e = Add(NameOfOpen(Open), TRecordEntry::kOrd);
    e.Ord = V;
    e.Type = P->PropType;
    AppendOrdText(e.Text, P, V);
  }
  void Float(const std::string& Open, double V) {
    TRecordEntry& e = Add(NameOfOpen(Open), TRecordEntry::kFloat);
    e.Float = V;
    AppendFloatText(e.Text, V, R.Separator);
  }
  void Str(const std::string& Open, const std::string& V) {
    TRecordEntry& e = Add(NameOfOpen(Open), TRecordEntry::kStr);
    e.Value = V;
    AppendEscaped(e.Text, V);
  }
  void Raw(const std::string& Open, const std::string& V) { Add(NameOfOpen(Open), TRecordEntry::kRaw).Text = V; }
  void Lines(const std::string& Open, TStrings* List) {
    TRecordEntry& e = Add(NameOfOpen(Open), TRecordEntry::kLines);
    for (int k = 0; k < List->Count(); ++k) e.Lines.push_back(List->Get(k));
    AppendLinesText(e.Text, List);
  }
  void PropData(std::string_view Prefix, TMemoryStream& Bin) {
    Add(std::string(Prefix) + "PropData", TRecordEntry::kRaw).Text = rptStreamToHex(&Bin);
  }
};

// Writes the attributes whose text differs from a record's: a value the same as the record's has
// the same text and is not written out to be compared; another is written and its text compared.
struct TDifferenceVisit {
  std::string& Out;
  const TrptXMLSerializer::TAttrRecord& R;
  std::vector<char>& Seen;
  char Separator;
  size_t Next = 0;  // the record's entry after the one met last: objects come in the same order
  std::string Text;

  const TRecordEntry* Find(std::string_view Name) {
    size_t at;
    if (!R.Repeats && Next < R.Entries.size() && R.Entries[Next].Name == Name) {
      at = Next;
    } else {
      auto it = R.Index.find(Name);
      if (it == R.Index.end()) return nullptr;
      at = it->second;
    }
    Seen[at] = 1;
    Next = at + 1;
    return &R.Entries[at];
  }
  // Out gets the attribute unless the record states the same text.
  void Differs(std::string_view Name, const TRecordEntry* E) {
    if (E && E->Text == Text) return;
    Out.append(1, ' ').append(Name).append("=\"").append(Text).append(1, '"');
  }
  void Ord(const std::string& Open, PPropInfo P, int64_t V) {
    const std::string_view name = NameOfOpen(Open);
    const TRecordEntry* e = Find(name);
    // The same number of the same type (an enumeration's name or a number) writes the same text.
    if (e && e->Kind == TRecordEntry::kOrd && e->Ord == V && e->Type == P->PropType) return;
    Text.clear();
    AppendOrdText(Text, P, V);
    Differs(name, e);
  }
  void Float(const std::string& Open, double V) {
    const std::string_view name = NameOfOpen(Open);
    const TRecordEntry* e = Find(name);
    // The same bits under the same decimal separator write the same text.
    if (e && e->Kind == TRecordEntry::kFloat && Separator == R.Separator &&
        std::memcmp(&e->Float, &V, sizeof V) == 0)
      return;
    Text.clear();
    AppendFloatText(Text, V, Separator);
    Differs(name, e);
  }
  void Str(const std::string& Open, const std::string& V) {
    const std::string_view name = NameOfOpen(Open);
    const TRecordEntry* e = Find(name);
    if (e && e->Kind == TRecordEntry::kStr && e->Value == V) return;
    Text.clear();
    AppendEscaped(Text, V);
    Differs(name, e);
  }
  void Raw(const std::string& Open, const std::string& V) {
    const std::string_view name = NameOfOpen(Open);
    const TRecordEntry* e = Find(name);
    Text = V;
    Differs(name, e);
  }
  void Lines(const std::string& Open, TStrings* List) {
    const std::string_view name = NameOfOpen(Open);
    const TRecordEntry* e = Find(name);
    if (e && e->Kind == TRecordEntry::kLines && e->Lines.size() == static_cast<size_t>(List->Count())) {
      bool same = true;
      for (int k = 0; k < List->Count() && same; ++k) same = List->Get(k) == e->Lines[static_cast<size_t>(k)];
      if (same) return;
    }
    Text.clear();
    AppendLinesText(Text, List);
    Differs(name, e);
  }
  void PropData(std::string_view Prefix, TMemoryStream& Bin) {
    const std::string name = std::string(Prefix) + "PropData";
    const TRecordEntry* e = Find(name);
    Text = rptStreamToHex(&Bin);
    Differs(name, e);
  }
};

}  // namespace

void TrptXMLSerializer::AppendAttrText(std::string& s, TPersistent* Obj, std::string_view Prefix,
                                       std::span<const std::string_view> Skip) {
  TTextVisit visit{s, FormatSettings.DecimalSeparator};
  WalkAttrs(visit, RefRoot, SaveDefaultValues, Obj, Prefix, Skip);
}

void TrptXMLSerializer::RecordAttrs(TAttrRecord& Out, TPersistent* Obj, std::span<const std::string_view> Skip) {
  Out.Entries.clear();
  Out.Index.clear();
  Out.Repeats = false;
  Out.Separator = FormatSettings.DecimalSeparator;
  TRecordVisit visit{Out};
  WalkAttrs(visit, RefRoot, SaveDefaultValues, Obj, {}, Skip);
  // A name met twice is found at its first place, as in a text searched from its start.
  for (size_t i = 0; i < Out.Entries.size(); ++i)
    if (!Out.Index.emplace(Out.Entries[i].Name, i).second) Out.Repeats = true;
}

bool TrptXMLSerializer::AppendAttrDifference(std::string& Out, TPersistent* Obj, std::span<const std::string_view> Skip,
                                             const TAttrRecord& Source, std::span<const std::string_view> AsSource) {
  FSeen.assign(Source.Entries.size(), 0);
  for (std::string_view name : AsSource)
    if (auto it = Source.Index.find(name); it != Source.Index.end()) FSeen[it->second] = 1;
  TDifferenceVisit visit{Out, Source, FSeen, FormatSettings.DecimalSeparator, 0, {}};
  WalkAttrs(visit, RefRoot, SaveDefaultValues, Obj, {}, Skip);
  // What the source states and the object leaves out (it is at its default) is stated with the
  // object's value. Data that cannot be stated so (a picture cleared) keeps the object whole.
  for (size_t i = 0; i < FSeen.size(); ++i)
    if (!FSeen[i] && !AppendPropText(Out, Obj, Source.Entries[i].Name)) return false;
  return true;
}

bool TrptXMLSerializer::AppendPropText(std::string& Out, TPersistent* Obj, std::string_view Name) {
  // Down the dotted parts to the object that has the last one.
  TPersistent* cur = Obj;
  std::string_view rest = Name;
  size_t dot;
  while ((dot = rest.find('.')) != std::string_view::npos) {
    const std::string_view part = rest.substr(0, dot);
    rest.remove_prefix(dot + 1);
    PPropInfo p = GetPropInfo(cur->ClassType(), std::string(part));
    if (!p || p->PropType->Kind != tkClass || IsComponentClass(p)) return false;
    TObject* o = GetObjectProp(cur, p);
    if (!o || !o->InheritsFrom(TPersistent::StaticClass())) return false;
    if (o->InheritsFrom(TStrings::StaticClass())) {
      if (!SameText(std::string(rest), "Text")) return false;
      auto* list = static_cast<TStrings*>(o);
      Out.append(1, ' ').append(Name).append("=\"");
      for (int k = 0; k < list->Count(); ++k) {
        if (k > 0) Out.append("&#13;&#10;");
        AppendEscaped(Out, list->Get(k));
      }
      Out.append(1, '"');
      return true;
    }
    cur = static_cast<TPersistent*>(o);
  }
  PPropInfo p = GetPropInfo(cur->ClassType(), std::string(rest));
  if (!p || !p->CanRead) return false;
  std::string value;
  switch (p->PropType->Kind) {
    case tkInteger: case tkChar: case tkWChar: case tkInt64: case tkSet: case tkEnumeration: {
      const int64_t v = GetOrdProp(cur, p);
      if (p->PropType->Kind == tkEnumeration) value = GetEnumName(p->PropType, v);
      else AppendInt(value, v);
      break;
    }
    case tkFloat: {
      char num[FloatToCharsSize];
      value.assign(num, static_cast<size_t>(FloatToChars(num, GetFloatProp(cur, p), FormatSettings.DecimalSeparator)));
      break;
    }
    case tkString: case tkLString: case tkWString:
      AppendEscaped(value, GetStrProp(cur, p));
      break;
    case tkVariant:
      value = rptVariantToAttr(GetVariantProp(cur, p));
      break;
    case tkClass:
      if (!IsComponentClass(p)) return false;
      if (TObject* o = GetObjectProp(cur, p)) value = rptComponentFullName(RefRoot, static_cast<TComponent*>(o));
      break;
    default:
      return false;
  }
  Out.append(1, ' ').append(Name).append("=\"").append(value).append(1, '"');
  return true;
}

namespace {

// A copy of Item with everything in it.
std::unique_ptr<TrptXMLItem> CopiedElement(const TrptXMLItem* Item) {
  auto copy = std::make_unique<TrptXMLItem>();
  std::vector<std::pair<const TrptXMLItem*, TrptXMLItem*>> pending{{Item, copy.get()}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    to->ElementName = from->ElementName;
    to->AttrText = from->AttrText;
    for (int i = 0; i < from->GetCount(); ++i) pending.emplace_back(from->GetItems(i), to->AddChild());
  }
  return copy;
}

bool HoldsUnknown(const TrptComponent* C) {
  return C->Unknown && (!C->Unknown->Attrs.empty() || !C->Unknown->Elements.empty());
}

// Whether the report keeps anything of an unknown kind (its own attributes, its objects').
bool ReportHoldsUnknown(const TrptReport* Report) {
  std::vector<const TrptComponent*> objects{Report};
  while (!objects.empty()) {
    const TrptComponent* c = objects.back();
    objects.pop_back();
    if (HoldsUnknown(c)) return true;
    objects.insert(objects.end(), c->Objects.begin(), c->Objects.end());
  }
  return false;
}

// Attr (the text of an element's attributes, from the first blank) with the value of its
// attribute Name="…" put as Value; unchanged when it has none. A value holds no quote (they are
// escaped), so the name's text found is the attribute's start.
void PutAttrValue(std::string& Attrs, std::string_view Name, std::string_view Value) {
  const std::string open = " " + std::string(Name) + "=\"";
  const size_t at = Attrs.find(open);
  if (at == std::string::npos) return;
  const size_t from = at + open.size(), to = Attrs.find('"', from);
  if (to == std::string::npos) return;
  std::string escaped;
  AppendEscaped(escaped, Value);
  Attrs.replace(from, to - from, escaped);
}

}  // namespace

std::string TrptXMLSerializer::ElementAttrText(TrptComponent* Obj) {
  std::string attrs = BuildAttrText(Obj);
  if (!LeaveOutUnknown) {
    // A file of a newer version keeps its version while anything of it is kept: its reader then
    // finds its own version over content it knows, and this version names it again when read.
    auto* report = dynamic_cast<TrptReport*>(Obj);
    if (report && rptVersionNewer(report->FileVersion, report->Version()) && ReportHoldsUnknown(report))
      PutAttrValue(attrs, "Version", report->FileVersion);
    if (Obj->Unknown) attrs += Obj->Unknown->Attrs;
  }
  return "Name=\"" + Obj->Name() + "\"" + attrs;
}

void TrptXMLSerializer::WriteObjectTree(TrptComponent* Obj, TrptXMLItem* Item, bool SaveChildren) {
  Item->ElementName = Obj->ClassName();
  Item->AttrText = ElementAttrText(Obj);
  // The elements kept unknown go back where they stood among the known children (after as many
  // as were before them, or last when fewer are left); written without its children, an object
  // still holds its own, which a copy carries.
  const std::vector<TrptUnknownContent::TElement>* kept =
      !LeaveOutUnknown && Obj->Unknown ? &Obj->Unknown->Elements : nullptr;
  size_t next = 0;
  auto keptUpTo = [&](size_t Known) {
    for (; kept && next < kept->size() && (*kept)[next].Before <= Known; ++next)
      Item->AdoptChild(CopiedElement((*kept)[next].Item.get()).release());
  };
  if (!SaveChildren) {
    keptUpTo(static_cast<size_t>(-1));
    return;
  }
  for (size_t i = 0; i < Obj->Objects.size(); ++i) {
    keptUpTo(i);
    WriteObjectTree(Obj->Objects[i], Item->AddChild(), true);
  }
  keptUpTo(static_cast<size_t>(-1));
}

void TrptXMLSerializer::WriteRoot(TrptComponent* Component, bool SaveChildren, TrptXMLItem* Item) {
  if (!RefRoot) RefRoot = Component;
  std::unique_ptr<TrptXMLDocument> doc;
  if (!Item) {
    doc = std::make_unique<TrptXMLDocument>();
    doc->Indented = true;
    Item = doc->Root();
  }
  WriteObjectTree(Component, Item, SaveChildren);
  if (doc) doc->SaveToStream(XMLStream);
}

std::string TrptXMLSerializer::ObjectToText(TPersistent* Obj) { return Obj->ClassName() + BuildAttrText(Obj); }

void TrptXMLSerializer::WriteComponent(TrptComponent* Component) { WriteComponent(Component, Component->Name()); }

void TrptXMLSerializer::WriteComponent(TrptComponent* Component, const std::string& Name) {
  if (!RefRoot) RefRoot = Component;
  TrptXMLItem item;
  WriteObjectTree(Component, &item, false);
  // The name is the element's first attribute.
  if (Name != Component->Name()) item.SetProp("Name", Name);
  TrptXMLWriter writer(XMLStream, nullptr, false);
  writer.EmitRoot(&item);
}

// ---- Reading ----

namespace {

// The load error of one attribute: the object first (its name, or its class when it has none),
// then the message, which names the attribute as the file gives it; one that does not name it
// is preceded by it (a value that is not a number: with the value, at most 64 bytes of it).
std::string rptxmlserializerAttrError(TPersistent* Obj, std::string_view Attr, std::string_view Value,
                                      const std::string& Message, bool BadValue) {
  auto* c = dynamic_cast<TComponent*>(Obj);
  std::string r = c && !c->Name().empty() ? c->Name() : Obj->ClassName();
  r += ": ";
  if (Message.find(std::string(Attr) + "=\"") != std::string::npos) return r + Message;
  if (BadValue) {
    std::string shown(Value.substr(0, 64));
    if (Value.size() > 64) shown += "...";
    return r + "Invalid property value: " + std::string(Attr) + "=\"" + shown + "\": " + Message;
  }
  if (Message.find(std::string(Attr)) != std::string::npos) return r + Message;
  return r + std::string(Attr) + ": " + Message;
}

}  // namespace

namespace {

// The next name="value" pair of an attribute text from From on: the name is what stands before
// the "=" in front of the opening quote, the value runs to the next quote, and one character
// after it is skipped. False at the end (no quote left, or no name before it); after the last
// pair (its value unclosed) From goes past the text.
bool NextAttrPair(std::string_view Text, size_t& From, std::string_view& Name, std::string_view& Value) {
  if (From >= Text.size()) return false;
  const size_t q = Text.find('"', From);
  if (q == std::string_view::npos) return false;
  Name = TrimView(q > From ? Text.substr(From, q - From - 1) : std::string_view());
  if (Name.empty()) return false;
  const size_t close = Text.find('"', q + 1);
  Value = Text.substr(q + 1, close == std::string_view::npos ? std::string_view::npos : close - q - 1);
  From = close == std::string_view::npos ? Text.size() : close + 2;
  return true;
}

}  // namespace

void TrptXMLSerializer::ApplyAttrText(std::string_view Text, TPersistent* Obj) {
  // The text is walked once, never copied.
  size_t from = 0;
  std::string_view name, value;
  while (NextAttrPair(Text, from, name, value)) ApplyOneAttr(Obj, name, value);
}

void TrptXMLSerializer::ApplyAttrTextWith(std::string_view Text, TPersistent* Obj, TAttrSlots& Slots) {
  const TClass cls = Obj->ClassType();
  if (cls != Slots.FClass) {
    for (auto& slot : Slots.FSlots) slot.Ready = false;
    Slots.FClass = cls;
  }
  size_t from = 0, at = 0;
  std::string_view name, value;
  for (; NextAttrPair(Text, from, name, value); ++at) {
    if (at >= TAttrSlots::kMaxSlots || value.size() > TAttrSlots::kMaxValue) {
      ApplyOneAttr(Obj, name, value);
      continue;
    }
    if (at >= Slots.FSlots.size()) Slots.FSlots.resize(at + 1);
    TAttrSlots::TSlot& slot = Slots.FSlots[at];
    if (slot.Ready && slot.Value == value && slot.Name == name) {
      // The step's pair looks into the slot's own texts, wherever the slots now stand.
      slot.Step.Name = slot.Name;
      slot.Step.Value = slot.Value;
      ApplyAttrStep(Obj, slot.Step);
      continue;
    }
    if (slot.Ready && slot.Name == name && RereadStep(slot.Step, value)) {
      // The same name with another value: the same property, set to what the value reads to.
      slot.Value.assign(value);
      slot.Step.Name = slot.Name;
      slot.Step.Value = slot.Value;
      ApplyAttrStep(Obj, slot.Step);
      continue;
    }
    // The pair is noted at its place: its step made anew as it applies.
    slot.Name.assign(name);
    slot.Value.assign(value);
    TAttrStep& step = slot.Step;
    step.Op = TAttrStep::kSlow;
    step.Path.clear();
    step.Last = nullptr;
    step.Prop = nullptr;
    step.Limit = nullptr;
    step.Picture.reset();
    step.Name = slot.Name;
    step.Value = slot.Value;
    ApplyOneAttr(Obj, name, value, &step);
    slot.Ready = true;
  }
}

void TrptXMLSerializer::SplitAttrText(std::string_view Text, TAttrPairs& Out) {
  Out.clear();
  size_t from = 0;
  std::string_view name, value;
  while (NextAttrPair(Text, from, name, value)) Out.emplace_back(name, value);
}

void TrptXMLSerializer::ApplyAttrPairs(const TAttrPairs& Pairs, TPersistent* Obj) {
  for (const auto& [name, value] : Pairs) ApplyOneAttr(Obj, name, value);
}

void TrptXMLSerializer::ApplyOneAttr(TPersistent* Obj, std::string_view Name, std::string_view Value,
                                     TAttrStep* Step) {
  try {
    ApplyAttr(Obj, Name, Value, Step);
  } catch (const EConvertError& e) {
    // Text that is no number of the property's kind: the conversion's message names only
    // the text.
    AddError(rptxmlserializerAttrError(Obj, Name, Value, e.Message(), true));
  } catch (const std::exception& e) {
    AddError(rptxmlserializerAttrError(Obj, Name, Value, e.what(), false));
  }
}

namespace {

// An attribute name in lower case, as names are matched: in Small when it fits, else in Big.
std::string_view LowerAttrName(std::string_view AName, char (&Small)[64], std::string& Big) {
  char* lower = Small;
  if (AName.size() > sizeof Small) {
    Big.resize(AName.size());
    lower = Big.data();
  }
  for (size_t i = 0; i < AName.size(); ++i) {
    const char c = AName[i];
    lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  return std::string_view(lower, AName.size());
}

// The property a one-letter bound name stands for ("h", "l", "t", "w"); empty for another letter.
std::string_view BoundAttrName(char Letter) {
  switch (Letter) {
    case 'h': return "height";
    case 'l': return "left";
    case 't': return "top";
    case 'w': return "width";
    default: return {};
  }
}

// "x": the memo text of a text object (nothing for another object).
void ApplyMemoTextAttr(TPersistent* Obj, std::string_view Value, TrptXMLSerializer::TAttrStep* Step) {
  auto* rc = dynamic_cast<TrptComponent*>(Obj);
  if (rc && rptSetMemoText) {
    std::string error;
    std::string text = LinesText("Text", Value, error);
    rptSetMemoText(rc, text);
    if (!error.empty()) throw EReadError(error);
    if (Step) {
      Step->Str = std::move(text);
      Step->Op = TrptXMLSerializer::TAttrStep::kMemoText;
    }
  }
  if (Step) Step->Last = Obj->ClassType();
}

// A bound of a report object by its one-letter name (Bound is the property's name), checked
// against the limits table.
void ApplyBoundAttr(TrptComponent* Rc, std::string_view Bound, std::string_view AName, std::string_view Value,
                    TrptXMLSerializer::TAttrStep* Step) {
  Extended v = FloatOf(Value);
  const TrptValueLimit* limit = FindAttrPart(Rc->ClassType(), Bound).Limit;
  rptCheckLoadedLimit(limit, static_cast<double>(v), Value, AName);
  if (Bound == "height") Rc->SetHeight(v);
  else if (Bound == "left") Rc->SetLeft(v);
  else if (Bound == "top") Rc->SetTop(v);
  else Rc->SetWidth(v);
  if (Step) {
    Step->Float = v;
    Step->Limit = limit;
    Step->Bound = Bound[0];
    Step->Last = Rc->ClassType();
    Step->Op = TrptXMLSerializer::TAttrStep::kBound;
  }
}

// Down the dotted parts of Name (lower case) from Obj to the object that has its last part,
// which Name is left as. Null when a part is no sub-object of its object (Unknown set: no
// property of that name either) or its sub-object is not there.
TPersistent* WalkAttrPath(TPersistent* Obj, std::string_view& Name, TrptXMLSerializer::TAttrStep* Step, bool& Unknown) {
  TPersistent* cur = Obj;
  size_t dot;
  while ((dot = Name.find('.')) != std::string_view::npos) {
    const TAttrPart part = FindAttrPart(cur->ClassType(), Name.substr(0, dot));
    if (!part.SubObject) {
      Unknown = !part.Prop;
      return nullptr;
    }
    TObject* o = GetObjectProp(cur, part.Prop);
    if (!o || !o->InheritsFrom(TPersistent::StaticClass())) return nullptr;
    if (Step) Step->Path.emplace_back(cur->ClassType(), part.Prop);
    cur = static_cast<TPersistent*>(o);
    Name.remove_prefix(dot + 1);
  }
  return cur;
}

// The text of a string list ("Text" of a list sub-object), held to rptMaxTextLines lines.
void ApplyLinesAttr(TPersistent* Cur, std::string_view AName, std::string_view Value, TrptXMLSerializer::TAttrStep* Step) {
  std::string error;
  std::string text = LinesText(AName, Value, error);
  static_cast<TStrings*>(Cur)->SetText(text);
  if (!error.empty()) throw EReadError(error);
  if (Step) {
    Step->Str = std::move(text);
    Step->Op = TrptXMLSerializer::TAttrStep::kLines;
  }
}

// The value setters by the property's kind. Counts and sizes are checked against the limits
// table before the setter can loop or allocate on them.
void SetIntAttr(TPersistent* Cur, PPropInfo P, const TrptValueLimit* Limit, std::string_view AName,
                std::string_view Value, TrptXMLSerializer::TAttrStep* Step) {
  const int64_t v = IntOf(Value);
  rptCheckLoadedLimit(Limit, static_cast<double>(v), Value, AName);
  SetOrdProp(Cur, P, v);
  if (Step) Step->SetOrd(v);
}

void SetInt64Attr(TPersistent* Cur, PPropInfo P, const TrptValueLimit* Limit, std::string_view AName,
                  std::string_view Value, TrptXMLSerializer::TAttrStep* Step) {
  const int64_t v = Int64Of(Value);
  rptCheckLoadedLimit(Limit, static_cast<double>(v), Value, AName);
  SetInt64Prop(Cur, P, v);
  if (Step) {
    Step->Ord = v;
    Step->Op = TrptXMLSerializer::TAttrStep::kInt64;
  }
}

// A number sets that ordinal; a name is looked up. Anything else, or a number outside the type,
// is a load error: the property keeps its value.
void SetEnumAttr(TPersistent* Cur, PPropInfo P, std::string_view AName, std::string_view Value,
                 TrptXMLSerializer::TAttrStep* Step) {
  int64_t ord;
  if (IsDecimal(Value)) {
    ord = StrToInt64(std::string(Value));
  } else {
    ord = GetEnumValue(P->PropType, std::string(Value));
    if (ord < 0) ord = P->PropType->MinValue - 1;
  }
  if (ord < P->PropType->MinValue || ord > P->PropType->MaxValue)
    throw EReadError(Format("Invalid property value: %s=\"%s\"", {std::string(AName), std::string(Value)}));
  SetOrdProp(Cur, P, ord);
  if (Step) Step->SetOrd(ord);
}

void SetSetAttr(TPersistent* Cur, PPropInfo P, std::string_view Value, TrptXMLSerializer::TAttrStep* Step) {
  const int64_t v = static_cast<uint32_t>(Int64Of(Value));
  SetOrdProp(Cur, P, v);
  if (Step) Step->SetOrd(v);
}

void SetFloatAttr(TPersistent* Cur, PPropInfo P, const TrptValueLimit* Limit, std::string_view AName,
                  std::string_view Value, TrptXMLSerializer::TAttrStep* Step) {
  const Extended v = FloatOf(Value);
  rptCheckLoadedLimit(Limit, static_cast<double>(v), Value, AName);
  SetFloatProp(Cur, P, v);
  if (Step) {
    Step->Float = v;
    Step->Op = TrptXMLSerializer::TAttrStep::kFloat;
  }
}

void SetStringAttr(TPersistent* Cur, PPropInfo P, std::string_view Value, TrptXMLSerializer::TAttrStep* Step) {
  std::string v = Unescaped(Value);
  SetStrProp(Cur, P, v);
  if (Step) {
    Step->Str = std::move(v);
    Step->Op = TrptXMLSerializer::TAttrStep::kStr;
  }
}

}  // namespace

void TrptXMLSerializer::ApplyAttr(TPersistent* Obj, std::string_view AName, std::string_view Value, TAttrStep* Step) {
  // Step, when given, is told what was done once it is done (a step that stays kSlow is applied
  // as a pair again). Names are matched in lower case.
  char small[64];
  std::string big;
  std::string_view name = LowerAttrName(AName, small, big);
  if (name.size() == 1) {
    if (name[0] == 'x') {
      ApplyMemoTextAttr(Obj, Value, Step);
      return;
    }
    // Another letter is a name of its own, unless it stands for a bound.
    if (const std::string_view bound = BoundAttrName(name[0]); !bound.empty()) {
      if (auto* rc = dynamic_cast<TrptComponent*>(Obj)) {
        ApplyBoundAttr(rc, bound, AName, Value, Step);
        return;
      }
      name = bound;
    }
  }
  bool unknown = false;
  TPersistent* cur = WalkAttrPath(Obj, name, Step, unknown);
  if (!cur) {
    if (unknown) KeepUnknownAttr(Obj, AName, Value, Step);
    return;
  }
  const TAttrPart part = FindAttrPart(cur->ClassType(), name);
  if (Step) Step->Last = cur->ClassType();
  if (part.StringsText) {
    ApplyLinesAttr(cur, AName, Value, Step);
  } else if (part.PropData) {
    ApplyPropDataAttr(cur, Value, Step);
  } else if (!part.Prop || !part.Prop->CanWrite) {
    if (Step) Step->Op = TAttrStep::kNone;
    if (!part.Prop) KeepUnknownAttr(Obj, AName, Value, Step);
  } else {
    SetAttrValue(cur, part.Prop, part.Limit, AName, Value, Step);
  }
}

void TrptXMLSerializer::ApplyPropDataAttr(TPersistent* Cur, std::string_view Value, TAttrStep* Step) {
  ReadPropData(Cur, Value);
  // A JPEG picture read whole is copied into the next objects (as a text read again is).
  auto* picture = dynamic_cast<TPicture*>(Cur);
  if (Step && picture && picture->Graphic() && picture->Graphic()->ClassType() == TJPEGImage::StaticClass() &&
      FLastPicture && Value == FLastPictureHex) {
    Step->Picture = std::make_shared<TPicture>();
    Step->Picture->Assign(FLastPicture.get());
    Step->Op = TAttrStep::kPicture;
  }
}

void TrptXMLSerializer::SetAttrValue(TPersistent* Cur, const TPropInfo* P, const TrptValueLimit* Limit,
                                     std::string_view AName, std::string_view Value, TAttrStep* Step) {
  if (Step) {
    Step->Prop = P;
    Step->Limit = Limit;
  }
  switch (P->PropType->Kind) {
    case tkInteger: case tkChar: case tkWChar: SetIntAttr(Cur, P, Limit, AName, Value, Step); break;
    case tkInt64: SetInt64Attr(Cur, P, Limit, AName, Value, Step); break;
    case tkEnumeration: SetEnumAttr(Cur, P, AName, Value, Step); break;
    case tkSet: SetSetAttr(Cur, P, Value, Step); break;
    case tkFloat: SetFloatAttr(Cur, P, Limit, AName, Value, Step); break;
    case tkString: case tkLString: case tkWString: SetStringAttr(Cur, P, Value, Step); break;
    case tkVariant: SetVariantProp(Cur, P, Variant(Unescaped(Value))); break;
    case tkClass:
      if (IsComponentClass(P)) FPendingRefs.push_back({Cur, P, Unescaped(Value)});
      break;
    default:
      if (Step) Step->Op = TAttrStep::kNone;
      break;
  }
}

void TrptXMLSerializer::KeepUnknownAttr(TPersistent* Obj, std::string_view AName, std::string_view Value,
                                        TAttrStep* Step) {
  if (!KeepUnknown) return;
  // Applied again to the next object of a plan, so that each keeps it.
  if (Step) Step->Op = TAttrStep::kSlow;
  auto* c = dynamic_cast<TComponent*>(Obj);
  const std::string who = c && !c->Name().empty() ? c->Name() : Obj->ClassName();
  std::string shown(Value.substr(0, 64));
  if (Value.size() > 64) shown += "...";
  const std::string pair = std::string(AName) + "=\"" + shown + "\"";
  if (Obj != FKeepingFor) {
    AddError(who + ": Unknown property, not kept: " + pair);
    return;
  }
  TrptComponent* keeper = FKeepingFor;
  if (!keeper->Unknown) keeper->Unknown = std::make_unique<TrptUnknownContent>();
  std::string& attrs = keeper->Unknown->Attrs;
  // The same name twice: the first is kept (an element writes an attribute once).
  // (A value read holds no quote, so the name's text found is an attribute's start.)
  const std::string written = " " + std::string(AName) + "=\"";
  if (attrs.find(written) != std::string::npos) {
    AddError(who + ": Unknown property, not kept: " + pair);
    return;
  }
  attrs.append(written).append(Value).append(1, '"');
  FUnknownNotes.push_back(who + ": Unknown property, kept as it is: " + pair);
}

void TrptXMLSerializer::ApplyAttrStep(TPersistent* Obj, const TAttrStep& Step) {
  if (Step.Op == TAttrStep::kSlow) {
    ApplyOneAttr(Obj, Step.Name, Step.Value);
    return;
  }
  // Down the same sub-objects; an object of another make than the one the step was made on is
  // given the pair itself.
  TPersistent* cur = Obj;
  for (const auto& [cls, prop] : Step.Path) {
    TObject* o = cur->ClassType() == cls ? GetObjectProp(cur, prop) : nullptr;
    if (!o || !o->InheritsFrom(TPersistent::StaticClass())) {
      ApplyOneAttr(Obj, Step.Name, Step.Value);
      return;
    }
    cur = static_cast<TPersistent*>(o);
  }
  if (cur->ClassType() != Step.Last) {
    ApplyOneAttr(Obj, Step.Name, Step.Value);
    return;
  }
  try {
    switch (Step.Op) {
      case TAttrStep::kNone: case TAttrStep::kSlow: break;
      case TAttrStep::kOrd: SetOrdProp(cur, Step.Prop, Step.Ord); break;
      case TAttrStep::kInt64: SetInt64Prop(cur, Step.Prop, Step.Ord); break;
      case TAttrStep::kFloat: SetFloatProp(cur, Step.Prop, Step.Float); break;
      case TAttrStep::kStr: SetStrProp(cur, Step.Prop, Step.Str); break;
      case TAttrStep::kLines: static_cast<TStrings*>(cur)->SetText(Step.Str); break;
      case TAttrStep::kMemoText: rptSetMemoText(static_cast<TrptComponent*>(cur), Step.Str); break;
      case TAttrStep::kBound: {
        auto* rc = static_cast<TrptComponent*>(cur);
        if (Step.Bound == 'h') rc->SetHeight(Step.Float);
        else if (Step.Bound == 'l') rc->SetLeft(Step.Float);
        else if (Step.Bound == 't') rc->SetTop(Step.Float);
        else rc->SetWidth(Step.Float);
        break;
      }
      case TAttrStep::kPicture: {
        auto* picture = static_cast<TPicture*>(cur);
        picture->Assign(Step.Picture.get());
        if (picture->Graphic()) picture->Graphic()->SetModified(false);  // as read
        break;
      }
    }
  } catch (const EConvertError& e) {
    AddError(rptxmlserializerAttrError(Obj, Step.Name, Step.Value, e.Message(), true));
  } catch (const std::exception& e) {
    AddError(rptxmlserializerAttrError(Obj, Step.Name, Step.Value, e.what(), false));
  }
}

bool TrptXMLSerializer::RereadStep(TAttrStep& Step, std::string_view Value) {
  // Each kind reads the value as ApplyAttr does for it; whatever would be a load error there
  // (no number, out of the limits, not of the type, too many lines) makes the pair go as text,
  // which names the error.
  auto limited = [&](double V) { return rptWithinLimit(Step.Limit, V); };
  try {
    switch (Step.Op) {
      case TAttrStep::kNone:
        // A property that cannot be set, or of a kind that is not read: nothing, whatever the value.
        return true;
      case TAttrStep::kBound: case TAttrStep::kFloat: {
        const Extended v = FloatOf(Value);
        if (!limited(static_cast<double>(v))) break;
        Step.Float = v;
        return true;
      }
      case TAttrStep::kInt64: {
        const int64_t v = Int64Of(Value);
        if (!limited(static_cast<double>(v))) break;
        Step.Ord = v;
        return true;
      }
      case TAttrStep::kOrd:
        switch (Step.Prop->PropType->Kind) {
          case tkInteger: case tkChar: case tkWChar: {
            const int64_t v = IntOf(Value);
            if (!limited(static_cast<double>(v))) break;
            Step.Ord = v;
            return true;
          }
          case tkEnumeration: {
            int64_t ord;
            if (IsDecimal(Value)) {
              ord = StrToInt64(std::string(Value));
            } else {
              ord = GetEnumValue(Step.Prop->PropType, std::string(Value));
              if (ord < 0) break;
            }
            if (ord < Step.Prop->PropType->MinValue || ord > Step.Prop->PropType->MaxValue) break;
            Step.Ord = ord;
            return true;
          }
          case tkSet:
            Step.Ord = static_cast<uint32_t>(Int64Of(Value));
            return true;
          default:
            break;
        }
        break;
      case TAttrStep::kStr:
        Step.Str = Unescaped(Value);
        return true;
      case TAttrStep::kLines: case TAttrStep::kMemoText: {
        std::string error;
        std::string text = LinesText(Step.Name, Value, error);
        if (!error.empty()) break;
        Step.Str = std::move(text);
        return true;
      }
      case TAttrStep::kSlow: case TAttrStep::kPicture:
        break;
    }
  } catch (const std::exception&) {
    // Not a number of the property's kind: a load error, named when the pair is applied.
  }
  return false;
}

void TrptXMLSerializer::ReadPropData(TPersistent* Obj, std::string_view Hex) {
  auto* picture = dynamic_cast<TPicture*>(Obj);
  if (picture && FLastPicture && Hex == FLastPictureHex) {
    picture->Assign(FLastPicture.get());
    if (picture->Graphic()) picture->Graphic()->SetModified(false);  // as read
    return;
  }
  TMemoryStream bin;
  rptHexToStream(std::string(Hex), &bin);
  bin.SetPosition(0);
  if (Obj->InheritsFrom(TPicture::StaticClass())) {
    // A picture's header is looked at before the picture is made: the size it states would
    // be allocated and decoded whole.
    std::vector<uint8_t> data;
    {
      TReader peek(&bin);
      try {
        if (SameText(peek.ReadStr(), "Data") && peek.NextValue() == vaBinary) data = peek.ReadBinary();
      } catch (const std::exception&) {
        data.clear();  // damaged data: the read below ends at it
      }
    }
    bin.SetPosition(0);
    rptCheckStoredPicture(data);
  }
  TReader reader(&bin);
  reader.SetRoot(dynamic_cast<TComponent*>(RefRoot));
  try {
    while (reader.Position() < bin.Size()) reader.ReadProperty(Obj);
  } catch (...) {
    // Data that cannot be read ends quietly at the first failing record.
    return;
  }
  // A JPEG image copies whole (its coded data, size and settings), so it is kept to be copied.
  if (picture && picture->Graphic() && picture->Graphic()->ClassType() == TJPEGImage::StaticClass()) {
    if (!FLastPicture) FLastPicture = std::make_unique<TPicture>();
    FLastPicture->Assign(picture);
    FLastPictureHex.assign(Hex);
  }
}

namespace {

// The class of objects an element makes, or null: only report objects are made from a file, so
// a registered class of another kind (a form, a stream, a report within a report) is as unknown
// here as an unregistered one.
TClass ObjectClassOf(const TrptXMLItem* Item) {
  TClass cls = GetClass(Item->ElementName);
  if (!cls || !cls->InheritsFrom(TrptComponent::StaticClass()) || !cls->Factory ||
      cls->InheritsFrom(TrptReport::StaticClass()))
    return nullptr;
  return cls;
}

}  // namespace

TrptComponent* TrptXMLSerializer::ReadObjectTree(TrptXMLItem* Item, TrptComponent* Parent, TrptComponent* Top,
                                                 int Depth) {
  TrptComponent* obj = Top;
  if (!Top && FObjectsRead.size() > static_cast<size_t>(rptMaxObjects)) {
    // Past the most objects a report may hold: this element and everything in it are counted
    // for the load error and left unread.
    std::vector<TrptXMLItem*> pending{Item};
    while (!pending.empty()) {
      TrptXMLItem* it = pending.back();
      pending.pop_back();
      ++FObjectsLeft;
      for (int i = 0; i < it->GetCount(); ++i) pending.push_back(it->GetItems(i));
    }
    return nullptr;
  }
  if (!Top) {
    TClass cls = ObjectClassOf(Item);
    if (!cls) {
      AddError(rptGet("xrCantFindClass") + " " + Item->ElementName);
      return nullptr;
    }
    obj = dynamic_cast<TrptComponent*>(cls->Factory(Parent));
    if (!obj) return nullptr;
  } else if (!GetClass(Item->ElementName)) {
    AddError(rptGet("xrCantFindClass") + " " + Item->ElementName);
    return nullptr;
  }
  obj->IsLoading = true;
  FObjectsRead.push_back(obj);
  {
    // What the element holds that no property reads is kept with the object.
    TrptComponent* const keeping = FKeepingFor;
    FKeepingFor = KeepUnknown ? obj : nullptr;
    ApplyAttrText(Item->AttrText, obj);
    FKeepingFor = keeping;
  }
  size_t known = 0;
  for (int i = 0; i < Item->GetCount(); ++i) {
    TrptXMLItem* child = Item->GetItems(i);
    if (KeepUnknown && FObjectsRead.size() <= static_cast<size_t>(rptMaxObjects) && !ObjectClassOf(child)) {
      KeepUnknownElement(obj, child, known);
      continue;
    }
    if (ReadObjectTree(child, obj, nullptr, Depth + 1)) ++known;
  }
  return obj;
}

void TrptXMLSerializer::KeepUnknownElement(TrptComponent* Parent, TrptXMLItem* Item, size_t Before) {
  if (!Parent->Unknown) Parent->Unknown = std::make_unique<TrptUnknownContent>();
  Parent->Unknown->Elements.push_back(TrptUnknownContent::TElement{Before, CopiedElement(Item)});
  const std::string name = Item->Prop("Name");
  FUnknownNotes.push_back(rptGet("xrCantFindClass") + " " + Item->ElementName + (name.empty() ? "" : " (" + name + ")") +
                          ", kept as it is");
}

void TrptXMLSerializer::ResolveRefs() {
  std::vector<TrptFixupItem> pending;
  pending.swap(FPendingRefs);
  for (const TrptFixupItem& f : pending) {
    TComponent* found = nullptr;
    if (auto* root = dynamic_cast<TrptComponent*>(RefRoot)) found = root->FindObject(f.RefName);
    if (!found) {
      try {
        found = rptComponentByPath(RefRoot, f.RefName);
      } catch (const std::exception&) {
        found = nullptr;
      }
    }
    if (found) SetObjectProp(f.Instance, f.PropertyInfo, found);
  }
}

void TrptXMLSerializer::ReadRoot(TrptComponent* Component, TrptXMLItem* Item) {
  if (!RefRoot) RefRoot = Component;
  std::unique_ptr<TrptXMLDocument> doc;
  FObjectsRead.clear();
  FObjectsLeft = 0;
  FUnknownNotes.clear();
  FReadVersion.clear();
  // What the component kept of an earlier read goes: it is read anew (its children are new).
  if (KeepUnknown) Component->Unknown.reset();
  FNames.clear();
  FNamesOf = nullptr;
  if (auto* report = dynamic_cast<TrptReport*>(Component); report && report == RefRoot) {
    for (int i = 0; i < report->ComponentCount(); ++i) NameChanged(report->Components(i), {}, report->Components(i)->Name());
    for (TrptComponent* c : report->GetAllObjects()) NameChanged(c, {}, c->Name());
    FNamesOf = report;
  }
  struct Forget {
    TrptXMLSerializer* S;
    ~Forget() {
      S->FNamesOf = nullptr;
      S->FNames.clear();
    }
  } forget{this};
  if (!Item) {
    doc = std::make_unique<TrptXMLDocument>();
    // The root and the most objects a report holds; elements past them are not even kept.
    doc->MaxElements = rptMaxObjects + 1;
    doc->LoadFromStream(XMLStream, false);
    Item = doc->Root();
    FObjectsLeft = std::max<int64_t>(0, doc->ElementsRead() - doc->MaxElements);
    if (doc->Deepest() > 0)
      AddError("Objects nested too deep: the file nests " + IntToStr(doc->Deepest()) + " levels, at most " +
               IntToStr(rptXMLMaxDepth) + " are read");
  }
  struct Counted {
    TrptXMLItem* Root;
    int64_t Count = 0;
    // Every element below Root.
    void Walk(TrptXMLItem* It) {
      for (int i = 0; i < It->GetCount(); ++i) {
        ++Count;
        Walk(It->GetItems(i));
      }
    }
  };
  struct Done {
    TrptXMLSerializer* S;
    ~Done() {
      for (TrptComponent* o : S->FObjectsRead) o->IsLoading = false;
    }
  } done{this};
  FReadVersion = Item->Prop("Version");
  ReadObjectTree(Item, nullptr, Component, 0);
  if (FObjectsLeft > 0) {
    // The objects of the file: those past the limit that the document dropped, and every
    // element it kept (below the root).
    int64_t held = doc ? FObjectsLeft : 0;
    if (doc) {
      Counted c{Item};
      c.Walk(Item);
      held += c.Count;
    } else {
      held = static_cast<int64_t>(FObjectsRead.size()) - 1 + FObjectsLeft;
    }
    AddError("Too many objects: the file holds " + IntToStr(held) + ", at most " + IntToStr(rptMaxObjects) +
             " are read");
  }
  ResolveRefs();
  for (TrptComponent* o : FObjectsRead) {
    o->IsLoading = false;
    if (!dynamic_cast<TrptReport*>(o)) o->Loaded();
  }
}

const TComponent* TrptXMLSerializer::NamedComponent(const std::string& Name) const {
  auto it = FNames.find(UpperCase(Name));
  return it == FNames.end() ? nullptr : it->second;
}

void TrptXMLSerializer::NameChanged(const TComponent* C, const std::string& OldName, const std::string& NewName) {
  if (!OldName.empty()) {
    auto it = FNames.find(UpperCase(OldName));
    if (it != FNames.end() && it->second == C) FNames.erase(it);
  }
  // The first of a name is the one a search in order finds.
  if (!NewName.empty()) FNames.emplace(UpperCase(NewName), C);
}

TrptComponent* TrptXMLSerializer::ObjectFromText(TrptComponent* Owner, const std::string& Text) {
  const std::string_view text = TrimView(Text);
  if (text.empty()) {
    RefRoot = Owner;
    return nullptr;
  }
  const size_t blank = text.find(' ');
  return ObjectFromText(Owner, std::string(text.substr(0, blank)),
                        blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1));
}

TrptComponent* TrptXMLSerializer::NewObject(TrptComponent* Owner, const std::string& ClassName) {
  RefRoot = Owner;
  TClass cls = FindClass(ClassName);
  if (!cls->InheritsFrom(TrptComponent::StaticClass()) || !cls->Factory)
    throw EClassNotFound(Format("Class %s not found", {ClassName}));
  auto* obj = dynamic_cast<TrptComponent*>(cls->Factory(Owner));
  if (!obj) throw EClassNotFound(Format("Class %s not found", {ClassName}));
  return obj;
}

namespace {
// Marks an object as being read while its attributes are applied; a report's objects other than
// the report itself are told they are loaded at the end.
struct TLoading {
  TrptComponent* O;
  explicit TLoading(TrptComponent* Obj) : O(Obj) { O->IsLoading = true; }
  TLoading(const TLoading&) = delete;
  TLoading& operator=(const TLoading&) = delete;
  ~TLoading() {
    O->IsLoading = false;
    if (!O->InheritsFrom(TrptReport::StaticClass())) O->Loaded();
  }
};
}  // namespace

TrptComponent* TrptXMLSerializer::ObjectFromText(TrptComponent* Owner, const std::string& ClassName,
                                                 std::string_view AttrText) {
  TrptComponent* obj = NewObject(Owner, ClassName);
  TLoading loading(obj);
  ApplyAttrText(AttrText, obj);
  ResolveRefs();
  return obj;
}

TrptComponent* TrptXMLSerializer::ObjectFromPairs(TrptComponent* Owner, const std::string& ClassName,
                                                  const TAttrPairs& Pairs) {
  TrptComponent* obj = NewObject(Owner, ClassName);
  TLoading loading(obj);
  ApplyAttrPairs(Pairs, obj);
  ResolveRefs();
  return obj;
}

TrptComponent* TrptXMLSerializer::ObjectFromPlan(TrptComponent* Owner, const std::string& ClassName,
                                                 const TAttrPairs& Pairs, TAttrPlan& Plan) {
  RefRoot = Owner;
  const uint64_t generation = ClassRegistryGeneration();
  if (!Plan.Found || Plan.Generation != generation || Plan.Named != ClassName) {
    TClass cls = FindClass(ClassName);
    if (!cls->InheritsFrom(TrptComponent::StaticClass()) || !cls->Factory)
      throw EClassNotFound(Format("Class %s not found", {ClassName}));
    Plan.Named = ClassName;
    Plan.Found = cls;
    Plan.Generation = generation;
  }
  // An object of the class found is a report object (the class inherits from it); one a factory
  // made of another class is asked, as NewObject asks.
  TObject* made = Plan.Found->Factory(Owner);
  auto* obj = made && made->ClassType() == Plan.Found ? static_cast<TrptComponent*>(made)
                                                      : dynamic_cast<TrptComponent*>(made);
  if (!obj) throw EClassNotFound(Format("Class %s not found", {ClassName}));
  TLoading loading(obj);
  if (!Plan.Made) {
    // The first object is made from the pairs, each noting what it did.
    Plan.Class = obj->ClassType();
    Plan.Steps.clear();
    Plan.Steps.reserve(Pairs.size());
    for (const auto& [name, value] : Pairs) {
      TAttrStep& step = Plan.Steps.emplace_back();
      step.Name = name;
      step.Value = value;
      ApplyOneAttr(obj, name, value, &step);
    }
    Plan.Made = true;
  } else if (obj->ClassType() != Plan.Class) {
    ApplyAttrPairs(Pairs, obj);
  } else {
    for (const TAttrStep& step : Plan.Steps) ApplyAttrStep(obj, step);
  }
  ResolveRefs();
  return obj;
}

TrptComponent* TrptXMLSerializer::ReadComponent(TrptComponent* Owner) {
  TrptXMLItem item;
  {
    TrptXMLReader reader(XMLStream);
    reader.ReadElement(&item, true);
  }
  if (item.ElementName.empty() || item.ElementName[0] == '/') return nullptr;
  TrptComponent* obj = NewObject(Owner, item.ElementName);
  // A copy this system wrote: what it keeps unknown comes with it.
  struct Keeping {
    bool& Flag;
    bool Was;
    ~Keeping() { Flag = Was; }
  } keeping{KeepUnknown, KeepUnknown};
  KeepUnknown = true;
  try {
    ReadRoot(obj, &item);
  } catch (...) {
    delete obj;
    throw;
  }
  return obj;
}

void TrptXMLSerializer::ApplyToItem(TComponent* Owner, TPersistent* Obj, const std::string& Text) {
  if (!RefRoot) RefRoot = Owner;
  ApplyAttrText(Text, Obj);
  ResolveRefs();
}
