// Type information records, the per-class property lists and the generic property access.
//
// Type records live for the whole process (the registries of the inspector and of the script
// engine keep pointers to them). A class's property list is built the first time it is asked:
// a copy of the parent's list, then the class's own Publish run over it.
#include "platform/rtl/typinfo.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/rtl/handletable.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/utf8.h"
#include "platform/rtl/variant.h"

namespace {

// The name-keyed maps of TTypeStore store this folded form, so "integer" and "INTEGER" reach the
// same record. A look-up with an unfolded name would miss it.
std::string Key(const std::string& Name) { return UpperCase(Name); }

// One lock guards all three maps. The records sit behind unique_ptr, so the PTypeInfo handed out
// stays valid while the maps grow.
struct TTypeStore {
  std::mutex Lock;
  std::map<std::string, std::unique_ptr<TTypeInfo>> Named;      // enums, aliases, sets, events
  // Keyed by the address of the class, so two classes of the same name get separate records.
  std::map<TClass, std::unique_ptr<TTypeInfo>> Classes;
  std::map<std::string, std::unique_ptr<TTypeInfo>> Builtins;
};
// The store is built on first use, so a static initialiser in another unit can register types
// whatever the initialisation order.
TTypeStore& Types() {
  static TTypeStore* s = new TTypeStore;  // never destroyed: records outlive static destructors
  return *s;
}

// Both bounds are inclusive, as GetEnumName and SetEnumProp test them.
std::unique_ptr<TTypeInfo> MakeOrd(TTypeKind Kind, const char* Name, TOrdType Ord, int64_t Min,
                                   int64_t Max) {
  auto t = std::make_unique<TTypeInfo>();
  t->Kind = Kind;
  t->Name = Name;
  t->OrdType = Ord;
  t->MinValue = Min;
  t->MaxValue = Max;
  return t;
}

// Runs under the store's lock, called by BuiltinTypeInfo when the map is still empty.
void FillBuiltins(std::map<std::string, std::unique_ptr<TTypeInfo>>& m) {
  // std::move is just a cast here: the pointer is taken over when the map element is assigned,
  // after the key has been made from t->Name.
  auto add = [&](std::unique_ptr<TTypeInfo> t) { m[Key(t->Name)] = std::move(t); };
  add(MakeOrd(tkInteger, "Integer", otSLong, INT32_MIN, INT32_MAX));
  add(MakeOrd(tkInteger, "Cardinal", otULong, 0, UINT32_MAX));
  add(MakeOrd(tkInteger, "SmallInt", otSWord, INT16_MIN, INT16_MAX));
  add(MakeOrd(tkInteger, "Word", otUWord, 0, UINT16_MAX));
  add(MakeOrd(tkInteger, "ShortInt", otSByte, INT8_MIN, INT8_MAX));
  add(MakeOrd(tkInteger, "Byte", otUByte, 0, UINT8_MAX));
  // The kind, not OrdType, marks this as 64 bits wide; OrdinalVariant therefore tests tkInt64
  // before it looks at OrdType.
  add(MakeOrd(tkInt64, "Int64", otSLong, INT64_MIN, INT64_MAX));
  add(MakeOrd(tkChar, "Char", otUByte, 0, 255));
  add(MakeOrd(tkWChar, "WideChar", otUWord, 0, 0xFFFF));
  // ReadValue recognises this type by the name "Boolean" and returns a boolean variant for it
  // instead of a number or a name.
  auto b = MakeOrd(tkEnumeration, "Boolean", otUByte, 0, 1);
  b->EnumNames = {"False", "True"};
  add(std::move(b));
  for (auto [name, ft] : {std::pair{"Single", ftSingle}, std::pair{"Double", ftDouble},
                          std::pair{"Extended", ftExtended}}) {
    auto f = std::make_unique<TTypeInfo>();
    f->Kind = tkFloat;
    f->Name = name;
    f->FloatType = ft;
    add(std::move(f));
  }
  for (auto [name, kind] : {std::pair{"String", tkLString}, std::pair{"WideString", tkWString},
                            std::pair{"ShortString", tkString}}) {
    auto s = std::make_unique<TTypeInfo>();
    s->Kind = kind;
    s->Name = name;
    add(std::move(s));
  }
  auto v = std::make_unique<TTypeInfo>();
  v->Kind = tkVariant;
  v->Name = "Variant";
  add(std::move(v));
}

// Cuts blanks at both ends and keeps inner ones: for "  a b " b is 2 and e is 4, so three
// characters from index 2 remain. Text made of blanks alone gives "".
std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

[[noreturn]] void UnknownProperty(const std::string& Name) {
  throw EPropertyError("Property " + Name + " does not exist");
}

[[noreturn]] void InvalidEnum(const std::string& Value) {
  throw EPropertyConvertError("Invalid enumeration value: " + Value);
}

// Accepts one optional sign followed by at least one digit. "-12" passes; "" and "-" fail because
// no character is left at i. SetEnumProp uses it to tell an ordinal from a name.
bool IsDecimal(const std::string& s) {
  size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
  if (i >= s.size()) return false;
  for (; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// The wide character that a text's first character gives: a byte that starts no character stands
// for itself, and a character past U+FFFF, which a wide character cannot hold, is U+FFFD.
uint32_t FirstCodePoint(const std::string& s) {
  const TUtf8Char c = Utf8CharAt(s, 0);
  return c.Cp > 0xFFFF ? 0xFFFD : c.Cp;
}

// Dates share tkFloat with other numbers, and AliasTypeInfo copies the base record and changes
// just its name, so the name is what tells them apart. ReadValue uses this to return a date
// variant.
bool TypInfoIsDateType(PTypeInfo t) {
  return SameText(t->Name, "TDateTime") || SameText(t->Name, "TDate") || SameText(t->Name, "TTime");
}

// ---- property lists ----

// Property names are ASCII identifiers: hashing and comparing them folded to upper case lets a
// look-up by name (every attribute of a report file, every script access) avoid a scan.
struct TNameHash {
  // Folds a to z by subtracting 32 ('a' 97 becomes 'A' 65). The folding has to agree with
  // TNameEqual: two spellings that compare equal must hash equally, or the map would look in the
  // wrong bucket.
  size_t operator()(const std::string& s) const {
    size_t h = 1469598103934665603ull;
    for (char c : s) h = (h ^ static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c)) * 1099511628211ull;
    return h;
  }
};
struct TNameEqual {
  bool operator()(const std::string& a, const std::string& b) const {
    return SameText(a, b);
  }
};

// Props owns the records; List and ByName hold plain pointers into them. Once PropsOf has filled
// the three they must stay in step, since GetPropInfo hands these pointers to callers that keep
// them.
struct TClassProps {
  std::vector<std::unique_ptr<TPropInfo>> Props;
  TPropList List;
  std::unordered_map<std::string, PPropInfo, TNameHash, TNameEqual> ByName;
};

// The lock is recursive because PropsOf calls itself for the parent class while holding it, and a
// class's Publish also runs under it.
struct TPropStore {
  std::recursive_mutex Lock;
  std::map<TClass, std::unique_ptr<TClassProps>> Lists;
};
TPropStore& PropStore() {
  static TPropStore* s = new TPropStore;
  return *s;
}

// Returns the finished list of a class, building it and those of its ancestors if needed. A hit in
// the thread's own slots takes no lock; otherwise the shared map is searched under the lock.
// AClass must not be null, which the public functions check first.
const TClassProps& PropsOf(TClass AClass) {
  // Lists are made once and never freed, so each thread remembers the classes it asked for last
  // (a few slots, by the class's address): reading or writing an object goes back and forth
  // between its class and those of its sub-objects (font, frame) many times in a row.
  struct TSlot {
    TClass Class = nullptr;
    const TClassProps* Props = nullptr;
  };
  thread_local TSlot recent[16];
  // Bits 4 to 7 of the address choose the slot: 0x1230 gives 0x123 and so slot 3. A class at
  // 0x1330 also gets slot 3, and the two then replace each other, which costs a locked look-up but
  // gives no wrong answer.
  TSlot& slot = recent[(reinterpret_cast<uintptr_t>(AClass) >> 4) & 15];
  // The test of Props keeps a slot that was not filled yet from counting as a hit.
  if (slot.Class == AClass && slot.Props) return *slot.Props;
  TPropStore& s = PropStore();
  std::lock_guard<std::recursive_mutex> g(s.Lock);
  auto it = s.Lists.find(AClass);
  if (it != s.Lists.end()) {
    slot.Class = AClass;
    slot.Props = it->second.get();
    return *it->second;
  }
  TPropListBuilder b(AClass);
  if (AClass->Parent) {
    // The recursion completes the parent's list first. The records are copied, not shared, so a
    // redeclaration in this class leaves the parent's record as it was; the copies still share the
    // accessor through its shared_ptr.
    for (PPropInfo p : PropsOf(AClass->Parent).List) b.Props().push_back(std::make_unique<TPropInfo>(*p));
  }
  // A class without Publish has just its parent's properties. If Publish throws, nothing has been
  // stored yet, so the next request builds the list again.
  if (AClass->Publish) AClass->Publish(b);
  auto cp = std::make_unique<TClassProps>();
  cp->Props = std::move(b.Props());
  for (size_t i = 0; i < cp->Props.size(); ++i) {
    // The copied records carry the parent's index, so it is set anew to the position in this list.
    // Add keeps a redeclared property in place and appends new ones, so inherited properties
    // normally keep their number.
    cp->Props[i]->NameIndex = static_cast<int>(i);
    cp->List.push_back(cp->Props[i].get());
    cp->ByName.emplace(cp->Props[i]->Name, cp->Props[i].get());
  }
  // The slot is not filled here: the next request from this thread finds the list in the map and
  // remembers it then.
  return *(s.Lists[AClass] = std::move(cp));
}

// Turns the null result of GetPropInfo into an EPropertyError for the functions that take a
// property name. A null Instance ends in the same error, as GetPropInfo returns null for it.
PPropInfo Require(const TObject* Instance, const std::string& PropName) {
  PPropInfo p = GetPropInfo(Instance, PropName);
  if (!p) UnknownProperty(PropName);
  return p;
}

}  // namespace

// ---- type information ----

PTypeInfo RegisterEnumTypeInfo(const char* TypeName, const char* Names, int MinValue) {
  TTypeStore& s = Types();
  std::lock_guard<std::mutex> g(s.Lock);
  auto& slot = s.Named[Key(TypeName)];
  // The first registration of a name wins: a repeated call returns the existing record and ignores
  // its Names and MinValue. Aliases, sets and events share this map, so their names count as taken
  // too.
  if (slot) return slot.get();
  auto t = std::make_unique<TTypeInfo>();
  t->Kind = tkEnumeration;
  t->Name = TypeName;
  std::string all = Names;
  size_t start = 0;
  // Splits at the commas; a missing comma counts as one at the end. For "a, b" (size 4) the pieces
  // are "a" and " b", then start becomes 5 and the loop ends.
  while (start <= all.size()) {
    size_t comma = all.find(',', start);
    if (comma == std::string::npos) comma = all.size();
    std::string n = Trimmed(all.substr(start, comma - start));
    // An empty piece is dropped and uses up no ordinal: in "a,,b" the name b gets MinValue + 1.
    if (!n.empty()) t->EnumNames.push_back(n);
    start = comma + 1;
  }
  t->MinValue = MinValue;
  // Ordinals run without gaps from MinValue: three names from 0 give a maximum of 2. Without names
  // the maximum is one below the minimum, so no value is in range.
  t->MaxValue = MinValue + static_cast<int64_t>(t->EnumNames.size()) - 1;
  t->OrdType = t->EnumNames.size() <= 256 ? otUByte : otUWord;
  slot = std::move(t);
  return slot.get();
}

// Makes the record on the first request and returns the same pointer afterwards, so the result can
// be compared by address. AClass is dereferenced and must not be null.
PTypeInfo ClassTypeInfo(TClass AClass) {
  TTypeStore& s = Types();
  std::lock_guard<std::mutex> g(s.Lock);
  auto& slot = s.Classes[AClass];
  if (!slot) {
    slot = std::make_unique<TTypeInfo>();
    slot->Kind = tkClass;
    slot->Name = AClass->Name;
    slot->ClassType = AClass;
  }
  return slot.get();
}

// Fills the table on the first call and returns null for a name that is not built in.
PTypeInfo BuiltinTypeInfo(const std::string& Name) {
  TTypeStore& s = Types();
  std::lock_guard<std::mutex> g(s.Lock);
  if (s.Builtins.empty()) FillBuiltins(s.Builtins);
  auto it = s.Builtins.find(Key(Name));
  return it == s.Builtins.end() ? nullptr : it->second.get();
}

// The new record is a copy of Base as it is now, with another name; kind, bounds and enumeration
// names come along. If the name is already known, its record is returned and Base is not looked
// at.
PTypeInfo AliasTypeInfo(const std::string& Name, PTypeInfo Base) {
  TTypeStore& s = Types();
  std::lock_guard<std::mutex> g(s.Lock);
  auto& slot = s.Named[Key(Name)];
  if (!slot) {
    slot = std::make_unique<TTypeInfo>(*Base);
    slot->Name = Name;
  }
  return slot.get();
}

// An element's ordinal is its bit number, so the set fits the 32 bits that otULong states and that
// SetToString and StringToSet work with. An existing record of that name is returned unchanged,
// whatever Element is.
PTypeInfo SetTypeInfo(const std::string& Name, PTypeInfo Element) {
  TTypeStore& s = Types();
  std::lock_guard<std::mutex> g(s.Lock);
  auto& slot = s.Named[Key(Name)];
  if (!slot) {
    slot = std::make_unique<TTypeInfo>();
    slot->Kind = tkSet;
    slot->Name = Name;
    slot->CompType = Element;
    slot->OrdType = otULong;
  }
  return slot.get();
}

// Returns one record per event name, or per signature for the generic name. The prefix "TMethod:"
// keeps its lower-case letters, so it cannot meet a key folded by Key, and FindTypeInfo does not
// find these records.
PTypeInfo MethodTypeInfo(const std::string& Name, const std::type_info& Signature) {
  TTypeStore& s = Types();
  std::lock_guard<std::mutex> g(s.Lock);
  // Generic "TMethod" records are kept per signature; named event types once per name.
  std::string key = Name == "TMethod" ? std::string("TMethod:") + Signature.name() : Key(Name);
  auto& slot = s.Named[key];
  if (!slot) {
    slot = std::make_unique<TTypeInfo>();
    slot->Kind = tkMethod;
    slot->Name = Name;
    // Keeping the address is enough: a std::type_info object obtained from typeid lives until the
    // program ends.
    slot->MethodType = &Signature;
  }
  return slot.get();
}

// Built-in types take precedence over registered ones of the same name; class records are not
// searched. BuiltinTypeInfo has to run before the lock is taken here, because it locks the same
// non-recursive mutex.
PTypeInfo FindTypeInfo(const std::string& Name) {
  if (PTypeInfo b = BuiltinTypeInfo(Name)) return b;
  TTypeStore& s = Types();
  std::lock_guard<std::mutex> g(s.Lock);
  auto it = s.Named.find(Key(Name));
  return it == s.Named.end() ? nullptr : it->second.get();
}

// ---- enumerations and sets ----

std::string GetEnumName(PTypeInfo TypeInfo, int64_t Value) {
  // Without an enumeration type the ordinal itself is the text. SetToString relies on this for a
  // set whose element type is missing or not an enumeration.
  if (!TypeInfo || TypeInfo->Kind != tkEnumeration) return IntToStr(Value);
  // An ordinal outside the range gives "", which callers can tell from a name because
  // RegisterEnumTypeInfo stores no empty names.
  if (Value < TypeInfo->MinValue || Value > TypeInfo->MaxValue) return "";
  size_t i = static_cast<size_t>(Value - TypeInfo->MinValue);
  return i < TypeInfo->EnumNames.size() ? TypeInfo->EnumNames[i] : "";
}

// Ignores case and adds MinValue to the position found. A null type, another kind of type and an
// unknown name all give -1.
int64_t GetEnumValue(PTypeInfo TypeInfo, const std::string& Name) {
  if (!TypeInfo || TypeInfo->Kind != tkEnumeration) return -1;
  for (size_t i = 0; i < TypeInfo->EnumNames.size(); ++i)
    if (SameText(TypeInfo->EnumNames[i], Name)) return TypeInfo->MinValue + static_cast<int64_t>(i);
  return -1;
}

// Lists the set bits from low to high: with the names a, b, c the value 5 (bits 0 and 2) gives
// "a,c", or "[a,c]" with Brackets. A bit without a name appears as its number, and an empty set as
// "" or "[]".
std::string SetToString(PTypeInfo SetType, uint32_t Bits, bool Brackets) {
  std::string out;
  PTypeInfo el = SetType ? SetType->CompType : nullptr;
  for (int i = 0; i < 32; ++i) {
    if (!(Bits & (uint32_t(1) << i))) continue;
    if (!out.empty()) out += ',';
    std::string n = GetEnumName(el, i);
    out += n.empty() ? IntToStr(i) : n;
  }
  return Brackets ? "[" + out + "]" : out;
}

// Reads a comma-separated list of names; either bracket may be absent. With the names a, b, c the
// text "[a, c]" gives 1 | 4 = 5. Repeated names set the same bit again, empty pieces are skipped,
// and an empty text gives 0.
uint32_t StringToSet(PTypeInfo SetType, const std::string& Value) {
  std::string s = Trimmed(Value);
  if (!s.empty() && s.front() == '[') s.erase(0, 1);
  if (!s.empty() && s.back() == ']') s.pop_back();
  uint32_t bits = 0;
  PTypeInfo el = SetType ? SetType->CompType : nullptr;
  size_t start = 0;
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    if (comma == std::string::npos) comma = s.size();
    std::string n = Trimmed(s.substr(start, comma - start));
    if (!n.empty()) {
      int64_t v = GetEnumValue(el, n);
      // Catches the -1 of an unknown name as well as ordinals past the 32 bits. It has to come
      // before the shift, which is undefined for a negative count or one of 32 and more.
      if (v < 0 || v > 31) InvalidEnum(n);
      bits |= uint32_t(1) << v;
    }
    start = comma + 1;
  }
  return bits;
}

// ---- property lists ----

TPropInfo& TPropListBuilder::Add(const std::string& Name, PTypeInfo Type,
                                 const TPropAccessor& Access, bool CanRead, bool CanWrite) {
  TPropInfo* p = nullptr;
  // Finds an inherited or earlier entry of the same name, so that a name occurs once in the list
  // however often it is added.
  for (auto& e : FProps)
    if (SameText(e->Name, Name)) p = e.get();
  if (!p) {
    // The record has its own allocation, so the reference Add returns stays valid when FProps
    // grows.
    FProps.push_back(std::make_unique<TPropInfo>());
    p = FProps.back().get();
  }
  // A redeclaration keeps its ancestor's position and states everything else anew.
  *p = TPropInfo{};
  p->Name = Name;
  p->PropType = Type;
  // Shared ownership lets PropsOf copy the record into each descendant's list without copying the
  // accessor.
  p->Access = std::make_shared<const TPropAccessor>(Access);
  p->CanRead = CanRead;
  p->CanWrite = CanWrite;
  p->DeclaringClass = FClass;
  return *p;
}

// Gives access to an entry already in the list so it can be adjusted in place; unlike Add it
// resets nothing. In PropsOf the inherited entries are copies, so a change affects this class and
// its descendants, not the parent.
TPropInfo& TPropListBuilder::Find(const std::string& Name) {
  for (auto& e : FProps)
    if (SameText(e->Name, Name)) return *e;
  UnknownProperty(Name);
}

// Null has three causes: no class, no property of that name, or a property whose kind is not in
// Kinds.
PPropInfo GetPropInfo(TClass AClass, const std::string& PropName, TTypeKinds Kinds) {
  if (!AClass) return nullptr;
  const TClassProps& props = PropsOf(AClass);
  auto it = props.ByName.find(PropName);
  if (it == props.ByName.end()) return nullptr;
  return (Kinds & TypeKindBit(it->second->PropType->Kind)) ? it->second : nullptr;
}

PPropInfo GetPropInfo(const TObject* Instance, const std::string& PropName, TTypeKinds Kinds) {
  return Instance ? GetPropInfo(Instance->ClassType(), PropName, Kinds) : nullptr;
}

// Returns a new list of pointers to the shared records, so sorting or changing it leaves the
// class's own list alone. Unsorted, the inherited properties come first, then the added ones in
// the order of declaration.
TPropList GetPropList(TClass AClass, TTypeKinds Kinds, bool SortList) {
  TPropList out;
  if (!AClass) return out;
  for (PPropInfo p : PropsOf(AClass).List)
    if (Kinds & TypeKindBit(p->PropType->Kind)) out.push_back(p);
  if (SortList)
    std::stable_sort(out.begin(), out.end(),
                     [](PPropInfo a, PPropInfo b) { return CompareText(a->Name, b->Name) < 0; });
  return out;
}

TPropList GetPropList(const TObject* Instance, TTypeKinds Kinds, bool SortList) {
  return Instance ? GetPropList(Instance->ClassType(), Kinds, SortList) : TPropList{};
}

int GetPropCount(TClass AClass) {
  return AClass ? static_cast<int>(PropsOf(AClass).List.size()) : 0;
}

bool IsPublishedProp(const TObject* Instance, const std::string& PropName) {
  return GetPropInfo(Instance, PropName) != nullptr;
}

TTypeKind PropType(const TObject* Instance, const std::string& PropName) {
  return Require(Instance, PropName)->PropType->Kind;
}

// An unknown property raises EPropertyError through Require; it does not count as a mere mismatch.
bool PropIsType(const TObject* Instance, const std::string& PropName, TTypeKind Kind) {
  return PropType(Instance, PropName) == Kind;
}

// A StoredFunc, when set, decides on its own for this Instance, and StoredConst is then ignored.
bool IsStoredProp(const TObject* Instance, PPropInfo PropInfo) {
  if (!PropInfo) return false;
  if (PropInfo->StoredFunc) return PropInfo->StoredFunc(PropInfo->StoredMember, Instance);
  return PropInfo->StoredConst;
}

bool IsStoredProp(const TObject* Instance, const std::string& PropName) {
  return IsStoredProp(Instance, Require(Instance, PropName));
}

// An ordinal counts as default only if a default was declared and the value equals it; a string
// property does when it is empty. Floats, objects, events and variants give false whatever their
// value.
bool IsDefaultPropValue(TObject* Instance, PPropInfo PropInfo) {
  switch (PropInfo->PropType->Kind) {
    case tkInteger: case tkChar: case tkWChar: case tkEnumeration: case tkSet: case tkInt64:
      return PropInfo->HasDefault && GetOrdProp(Instance, PropInfo) == PropInfo->Default;
    case tkString: case tkLString: case tkWString:
      return GetStrProp(Instance, PropInfo).empty();
    default:
      return false;
  }
}

// ---- accessors ----

void TPropAccessor::WrongKind(const std::string& What) {
  throw EPropertyConvertError("Invalid property type: " + What);
}
void TPropAccessor::ReadOnly() { throw EPropertyError("Property is read-only"); }
void TPropAccessor::WriteOnly() { throw EPropertyError("Property is write-only"); }

// Value is untyped, so the test of Storage must come before the call: it is what ties the variable
// behind the pointer to the type that Read writes. An accessor without a Read function raises the
// write-only error.
void TPropAccessor::ReadAs(TPropStorage Kind, const char* What, TObject* Instance,
                           void* Value) const {
  if (Storage != Kind) WrongKind(What);
  if (!Read) WriteOnly();
  Read(*this, Instance, Value);
}

// Counterpart of ReadAs with the same order of tests: the storage kind first, then whether a Write
// function exists.
void TPropAccessor::WriteAs(TPropStorage Kind, const char* What, TObject* Instance,
                            const void* Value) const {
  if (Storage != Kind) WrongKind(What);
  if (!Write) ReadOnly();
  Write(*this, Instance, Value);
}

// This and the getters and setters below fix the variable type for each storage kind: int64_t,
// double, std::string, TObject*, TMethod and std::any. An accessor's Read and Write functions must
// use exactly these types.
int64_t TPropAccessor::GetOrd(TObject* Instance) const {
  int64_t v = 0;
  ReadAs(TPropStorage::Ordinal, "not an ordinal", Instance, &v);
  return v;
}
void TPropAccessor::SetOrd(TObject* Instance, int64_t Value) const {
  WriteAs(TPropStorage::Ordinal, "not an ordinal", Instance, &Value);
}
double TPropAccessor::GetFloat(TObject* Instance) const {
  double v = 0;
  ReadAs(TPropStorage::Float, "not a float", Instance, &v);
  return v;
}
void TPropAccessor::SetFloat(TObject* Instance, double Value) const {
  WriteAs(TPropStorage::Float, "not a float", Instance, &Value);
}
std::string TPropAccessor::GetStr(TObject* Instance) const {
  std::string v;
  ReadAs(TPropStorage::String, "not a string", Instance, &v);
  return v;
}
void TPropAccessor::SetStr(TObject* Instance, const std::string& Value) const {
  WriteAs(TPropStorage::String, "not a string", Instance, &Value);
}
TObject* TPropAccessor::GetObject(TObject* Instance) const {
  TObject* v = nullptr;
  ReadAs(TPropStorage::Object, "not a class", Instance, &v);
  return v;
}
void TPropAccessor::SetObject(TObject* Instance, TObject* Value) const {
  // The address of the pointer is passed, not the pointer itself, so Write finds a TObject* behind
  // it, as Read does in GetObject.
  WriteAs(TPropStorage::Object, "not a class", Instance, &Value);
}
TMethod TPropAccessor::GetMethod(TObject* Instance) const {
  TMethod v;
  ReadAs(TPropStorage::Method, "not an event", Instance, &v);
  return v;
}
void TPropAccessor::SetMethod(TObject* Instance, const TMethod& Value) const {
  WriteAs(TPropStorage::Method, "not an event", Instance, &Value);
}
std::any TPropAccessor::GetAny(TObject* Instance) const {
  std::any v;
  ReadAs(TPropStorage::Any, "not a variant", Instance, &v);
  return v;
}
void TPropAccessor::SetAny(TObject* Instance, const std::any& Value) const {
  WriteAs(TPropStorage::Any, "not a variant", Instance, &Value);
}

// ---- typed access ----

namespace {
// Tests the published CanWrite flag, which is separate from the accessor's own check for a Write
// function. A property can thus be published as read-only although its accessor is able to write.
void CheckWritable(PPropInfo p) {
  if (!p->CanWrite) throw EPropertyError("Property " + p->Name + " is read-only");
}

// Returns at the first kind that fits; otherwise the error names the property's type, not the
// property.
void CheckKind(PPropInfo p, std::initializer_list<TTypeKind> kinds) {
  for (TTypeKind k : kinds)
    if (p->PropType->Kind == k) return;
  TPropAccessor::WrongKind(p->PropType->Name);
}
}  // namespace

int64_t GetOrdProp(TObject* Instance, PPropInfo PropInfo) {
  // An object property is read as its handle from the handle table, not as an address. SetOrdProp
  // turns such a number back into the object.
  if (PropInfo->PropType->Kind == tkClass)
    return ObjectHandle(PropInfo->Access->GetObject(Instance));
  CheckKind(PropInfo, {tkInteger, tkChar, tkWChar, tkEnumeration, tkSet, tkInt64});
  return PropInfo->Access->GetOrd(Instance);
}
int64_t GetOrdProp(TObject* Instance, const std::string& PropName) {
  return GetOrdProp(Instance, Require(Instance, PropName));
}
void SetOrdProp(TObject* Instance, PPropInfo PropInfo, int64_t Value) {
  CheckWritable(PropInfo);
  // Has to come before CheckKind, whose list has no tkClass. The handle table works with 32-bit
  // handles, hence the cast.
  if (PropInfo->PropType->Kind == tkClass) {
    SetObjectProp(Instance, PropInfo, HandleObject(static_cast<uint32_t>(Value)));
    return;
  }
  CheckKind(PropInfo, {tkInteger, tkChar, tkWChar, tkEnumeration, tkSet, tkInt64});
  PropInfo->Access->SetOrd(Instance, Value);
}
void SetOrdProp(TObject* Instance, const std::string& PropName, int64_t Value) {
  SetOrdProp(Instance, Require(Instance, PropName), Value);
}
int64_t GetInt64Prop(TObject* Instance, PPropInfo PropInfo) { return GetOrdProp(Instance, PropInfo); }
void SetInt64Prop(TObject* Instance, PPropInfo PropInfo, int64_t Value) {
  SetOrdProp(Instance, PropInfo, Value);
}

std::string GetEnumProp(TObject* Instance, PPropInfo PropInfo) {
  CheckKind(PropInfo, {tkEnumeration});
  return GetEnumName(PropInfo->PropType, PropInfo->Access->GetOrd(Instance));
}
std::string GetEnumProp(TObject* Instance, const std::string& PropName) {
  return GetEnumProp(Instance, Require(Instance, PropName));
}
// Accepts a name or a decimal ordinal, with blanks around it allowed.
void SetEnumProp(TObject* Instance, PPropInfo PropInfo, const std::string& Value) {
  CheckWritable(PropInfo);
  CheckKind(PropInfo, {tkEnumeration});
  std::string v = Trimmed(Value);
  int64_t ord = IsDecimal(v) ? std::stoll(v) : GetEnumValue(PropInfo->PropType, v);
  // Applies to both ways of input. For an enumeration that starts at 0, the -1 that GetEnumValue
  // returns for an unknown name fails here too.
  if (ord < PropInfo->PropType->MinValue || ord > PropInfo->PropType->MaxValue) InvalidEnum(Value);
  PropInfo->Access->SetOrd(Instance, ord);
}
void SetEnumProp(TObject* Instance, const std::string& PropName, const std::string& Value) {
  SetEnumProp(Instance, Require(Instance, PropName), Value);
}

std::string GetSetProp(TObject* Instance, PPropInfo PropInfo, bool Brackets) {
  CheckKind(PropInfo, {tkSet});
  // The ordinal travels as 64 bits; the cast leaves the 32 bits that can hold elements.
  return SetToString(PropInfo->PropType, static_cast<uint32_t>(PropInfo->Access->GetOrd(Instance)),
                     Brackets);
}
void SetSetProp(TObject* Instance, PPropInfo PropInfo, const std::string& Value) {
  CheckWritable(PropInfo);
  CheckKind(PropInfo, {tkSet});
  PropInfo->Access->SetOrd(Instance, StringToSet(PropInfo->PropType, Value));
}

std::string GetStrProp(TObject* Instance, PPropInfo PropInfo) {
  switch (PropInfo->PropType->Kind) {
    case tkString: case tkLString: case tkWString:
      return PropInfo->Access->GetStr(Instance);
    // Character properties are stored as ordinals. Code 0 stands for "no character" and gives an
    // empty string, not one that holds a zero byte.
    case tkChar: {
      int64_t c = PropInfo->Access->GetOrd(Instance);
      return c ? std::string(1, static_cast<char>(c)) : std::string();
    }
    case tkWChar: {
      int64_t c = PropInfo->Access->GetOrd(Instance);
      return c ? Utf8Of(static_cast<uint32_t>(c)) : std::string();
    }
    default:
      TPropAccessor::WrongKind(PropInfo->PropType->Name);
  }
}
std::string GetStrProp(TObject* Instance, const std::string& PropName) {
  return GetStrProp(Instance, Require(Instance, PropName));
}
void SetStrProp(TObject* Instance, PPropInfo PropInfo, const std::string& Value) {
  CheckWritable(PropInfo);
  switch (PropInfo->PropType->Kind) {
    case tkString: case tkLString: case tkWString:
      PropInfo->Access->SetStr(Instance, Value);
      return;
    case tkChar:
      // An empty text writes 0, which GetStrProp reads back as empty. The cast to unsigned char
      // keeps high bytes positive: 0xE9 is written as 233, not -23.
      PropInfo->Access->SetOrd(Instance, Value.empty() ? 0 : static_cast<unsigned char>(Value[0]));
      return;
    case tkWChar:
      PropInfo->Access->SetOrd(Instance, FirstCodePoint(Value));
      return;
    default:
      TPropAccessor::WrongKind(PropInfo->PropType->Name);
  }
}
void SetStrProp(TObject* Instance, const std::string& PropName, const std::string& Value) {
  SetStrProp(Instance, Require(Instance, PropName), Value);
}

double GetFloatProp(TObject* Instance, PPropInfo PropInfo) {
  CheckKind(PropInfo, {tkFloat});
  return PropInfo->Access->GetFloat(Instance);
}
double GetFloatProp(TObject* Instance, const std::string& PropName) {
  return GetFloatProp(Instance, Require(Instance, PropName));
}
void SetFloatProp(TObject* Instance, PPropInfo PropInfo, double Value) {
  CheckWritable(PropInfo);
  CheckKind(PropInfo, {tkFloat});
  PropInfo->Access->SetFloat(Instance, Value);
}
void SetFloatProp(TObject* Instance, const std::string& PropName, double Value) {
  SetFloatProp(Instance, Require(Instance, PropName), Value);
}

TObject* GetObjectProp(TObject* Instance, PPropInfo PropInfo, TClass MinClass) {
  CheckKind(PropInfo, {tkClass});
  TObject* o = PropInfo->Access->GetObject(Instance);
  // An object of another class than MinClass gives null, not an error, so a caller that passes
  // MinClass can't tell it from an unset property.
  if (o && MinClass && !o->InheritsFrom(MinClass)) return nullptr;
  return o;
}
TObject* GetObjectProp(TObject* Instance, const std::string& PropName, TClass MinClass) {
  return GetObjectProp(Instance, Require(Instance, PropName), MinClass);
}
void SetObjectProp(TObject* Instance, PPropInfo PropInfo, TObject* Value) {
  CheckWritable(PropInfo);
  CheckKind(PropInfo, {tkClass});
  PropInfo->Access->SetObject(Instance, Value);
}
void SetObjectProp(TObject* Instance, const std::string& PropName, TObject* Value) {
  SetObjectProp(Instance, Require(Instance, PropName), Value);
}
// The declared class of the property, not that of the object now in it. A null PropInfo or another
// kind of property gives null.
TClass GetObjectPropClass(PPropInfo PropInfo) {
  return PropInfo && PropInfo->PropType->Kind == tkClass ? PropInfo->PropType->ClassType : nullptr;
}

TMethod GetMethodProp(TObject* Instance, PPropInfo PropInfo) {
  CheckKind(PropInfo, {tkMethod});
  return PropInfo->Access->GetMethod(Instance);
}
TMethod GetMethodProp(TObject* Instance, const std::string& PropName) {
  return GetMethodProp(Instance, Require(Instance, PropName));
}
void SetMethodProp(TObject* Instance, PPropInfo PropInfo, const TMethod& Value) {
  CheckWritable(PropInfo);
  CheckKind(PropInfo, {tkMethod});
  PropInfo->Access->SetMethod(Instance, Value);
}
void SetMethodProp(TObject* Instance, const std::string& PropName, const TMethod& Value) {
  SetMethodProp(Instance, Require(Instance, PropName), Value);
}

// ---- variants ----

namespace {
Variant OrdinalVariant(PTypeInfo t, int64_t v) {
  // Must come first: Int64 carries otSLong and would otherwise be cut to 32 bits below.
  if (t->Kind == tkInt64) return Variant(v);
  // Keeps large unsigned values positive: 4294967295 stays as it is, where the signed cast below
  // would make it -1.
  if (t->OrdType == otULong) return Variant(static_cast<uint32_t>(v));
  return Variant(static_cast<int32_t>(v));
}

// Common reader behind GetVariantProp and GetPropValue. PreferStrings matters for enumerations and
// sets alone; Boolean gives a boolean either way.
Variant ReadValue(TObject* Instance, PPropInfo p, bool PreferStrings) {
  PTypeInfo t = p->PropType;
  switch (t->Kind) {
    case tkInteger: case tkChar: case tkWChar: case tkInt64:
      return OrdinalVariant(t, GetOrdProp(Instance, p));
    case tkEnumeration: {
      int64_t v = GetOrdProp(Instance, p);
      if (SameText(t->Name, "Boolean")) return Variant(v != 0);
      if (PreferStrings) return Variant(GetEnumName(t, v));
      return Variant(static_cast<int32_t>(v));
    }
    case tkSet:
      if (PreferStrings) return Variant(GetSetProp(Instance, p));
      return Variant(static_cast<int32_t>(GetOrdProp(Instance, p)));
    case tkFloat: {
      double d = GetFloatProp(Instance, p);
      return TypInfoIsDateType(t) ? Variant::FromDate(d) : Variant(d);
    }
    case tkString: case tkLString: case tkWString:
      return Variant(GetStrProp(Instance, p));
    case tkClass:
      // The handle may turn negative in the signed cast, but its bits survive: 0x80000001 becomes
      // -2147483647, and the cast to uint32_t in SetOrdProp restores it.
      return Variant(static_cast<int32_t>(GetOrdProp(Instance, p)));
    case tkVariant:
      // The accessor's std::any has to hold a Variant, as WriteValue stores it; with another type
      // inside, any_cast throws std::bad_any_cast.
      return std::any_cast<Variant>(p->Access->GetAny(Instance));
    default:
      TPropAccessor::WrongKind(t->Name);
  }
}

// Picks the typed setter by the property's kind and lets it do the checks. A string in the variant
// is read as text (a character, a name or a set list), other values as an ordinal.
void WriteValue(TObject* Instance, PPropInfo p, const Variant& Value) {
  PTypeInfo t = p->PropType;
  switch (t->Kind) {
    case tkInteger: case tkInt64:
      SetOrdProp(Instance, p, Value.AsInt64());
      return;
    case tkChar: case tkWChar:
      // The type of the variant changes the meaning: the string "65" writes its first character,
      // '6' (code 54), while the number 65 writes 'A'.
      if (Value.IsString()) SetStrProp(Instance, p, Value.AsString());
      else SetOrdProp(Instance, p, Value.AsInt64());
      return;
    case tkEnumeration:
      // A string goes through SetEnumProp and so may be a name or decimal digits, with the range
      // check there. A boolean is mapped to 1 or 0 explicitly.
      if (Value.IsString()) SetEnumProp(Instance, p, Value.AsString());
      else if (Value.VType() == varBoolean) SetOrdProp(Instance, p, Value.AsBoolean() ? 1 : 0);
      else SetOrdProp(Instance, p, Value.AsInt64());
      return;
    case tkSet:
      if (Value.IsString()) SetSetProp(Instance, p, Value.AsString());
      else SetOrdProp(Instance, p, Value.AsInt64());
      return;
    case tkFloat:
      SetFloatProp(Instance, p, Value.AsFloat());
      return;
    case tkString: case tkLString: case tkWString:
      SetStrProp(Instance, p, VarToStr(Value));
      return;
    case tkClass:
      // An empty or null variant writes handle 0, so it is not converted to a number first.
      SetOrdProp(Instance, p, Value.IsEmpty() || Value.IsNull() ? 0 : Value.AsInt64());
      return;
    case tkVariant:
      // This branch calls the accessor directly, so it makes the check that the typed setters make
      // in the other branches.
      CheckWritable(p);
      p->Access->SetAny(Instance, std::any(Value));
      return;
    default:
      TPropAccessor::WrongKind(t->Name);
  }
}
}  // namespace

// Passes false for PreferStrings, so enumerations and sets come back as numbers here; GetPropValue
// leaves that choice to its caller.
Variant GetVariantProp(TObject* Instance, PPropInfo PropInfo) {
  return ReadValue(Instance, PropInfo, false);
}
void SetVariantProp(TObject* Instance, PPropInfo PropInfo, const Variant& Value) {
  WriteValue(Instance, PropInfo, Value);
}
Variant GetPropValue(TObject* Instance, const std::string& PropName, bool PreferStrings) {
  return ReadValue(Instance, Require(Instance, PropName), PreferStrings);
}
void SetPropValue(TObject* Instance, const std::string& PropName, const Variant& Value) {
  WriteValue(Instance, Require(Instance, PropName), Value);
}
