// The filer's object level: published properties, sub-objects, collections, string lists,
// component trees and the references between components.
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/rtl/collection.h"
#include "platform/rtl/component.h"
#include "platform/rtl/filer.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/typinfo.h"
#include "platform/rtl/variant.h"

namespace {

// Maps objects onto value records by walking their published property lists. Writing goes from a
// component to its properties and then its children, recursing for sub-objects and collections,
// with FPropPath carrying the dotted prefix. Reading matches each record's name to a property.
// References to components are only queued, because their targets may come later in the stream;
// when the outermost ReadComponent ends they are resolved, and then Loaded is called. Errors in
// single records can be passed to OnError, which works only if the failing read has already moved
// past its record.
const char* kInvalidComponentValue = "Invalid property value";
const char kSignature[4] = {'T', 'P', 'F', '0'};

// One lock guards both the finder list and the integer constants list. Function-local statics are
// built on first use, so registration works even from another file's static initializers.
std::mutex& FinderLock() {
  static std::mutex m;
  return m;
}
std::vector<TFindGlobalComponent>& Finders() {
  static std::vector<TFindGlobalComponent> f;
  return f;
}

struct IntConsts {
  PTypeInfo Type;
  TIdentToInt IdentToInt;
  TIntToIdent IntToIdent;
};
std::vector<IntConsts>& IntegerConsts() {
  static std::vector<IntConsts> c;
  return c;
}
// Matches by type-info address, not by name. When a type was registered more than once, the first
// registration is used.
const IntConsts* FindIntConsts(PTypeInfo T) {
  std::lock_guard<std::mutex> lock(FinderLock());
  for (const auto& c : IntegerConsts())
    if (c.Type == T) return &c;
  return nullptr;
}

// Date types are told apart by name; WriteProperty uses this to choose vaDate over the other float
// records.
bool IsDateType(PTypeInfo T) {
  return T->Name == "TDateTime" || T->Name == "TDate" || T->Name == "TTime";
}

bool IsInteger(TValueType v) {
  return v == vaInt8 || v == vaInt16 || v == vaInt32 || v == vaInt64;
}

// Name by which a reference to Target is written from a stream whose root is Root.
std::string ReferenceName(TComponent* Target, TComponent* Root) {
  if (Target->Name().empty()) return std::string();
  if (Target == Root || !Target->Owner() || Target->Owner() == Root) return Target->Name();
  if (Target->Owner()->Name().empty()) return std::string();
  return Target->Owner()->Name() + "." + Target->Name();
}

}  // namespace

void RegisterFindGlobalComponentProc(TFindGlobalComponent Proc) {
  std::lock_guard<std::mutex> lock(FinderLock());
  Finders().push_back(std::move(Proc));
}

TComponent* FindGlobalComponent(const std::string& Name) {
  std::vector<TFindGlobalComponent> copy;
  {
    std::lock_guard<std::mutex> lock(FinderLock());
    // The finders run on a copy, outside the lock. The mutex is not recursive, so a finder that
    // registers another or looks up a name itself would otherwise deadlock.
    copy = Finders();
  }
  for (const auto& f : copy)
    if (TComponent* c = f(Name)) return c;
  return nullptr;
}

void RegisterIntegerConsts(const TTypeInfo* IntegerType, TIdentToInt IdentToInt,
                           TIntToIdent IntToIdent) {
  std::lock_guard<std::mutex> lock(FinderLock());
  IntegerConsts().push_back(IntConsts{IntegerType, std::move(IdentToInt), std::move(IntToIdent)});
}

// ---- TWriter ----

void TWriter::WriteProperties(TPersistent* Instance) {
  // Published records come first. DefineProperties then calls back into this writer's
  // DefineProperty and DefineBinaryProperty, which add their records under the same FPropPath.
  for (PPropInfo p : GetPropList(Instance, tkAny)) WriteProperty(Instance, p);
  Instance->DefineProperties(this);
}

void TWriter::WriteProperty(TPersistent* Instance, const TPropInfo* P) {
  const PTypeInfo T = P->PropType;
  // A property without a setter could not be restored, with one exception: an object property is
  // filled in place through its getter, so it is still written.
  if (!P->CanRead || (!P->CanWrite && T->Kind != tkClass)) return;
  if (!IsStoredProp(Instance, P) || IsDefaultPropValue(Instance, P)) return;
  // With FPropPath at "Font." and the property Size, the record is named "Font.Size". Each branch
  // below writes this name itself, just before its value, so a branch that decides to write
  // nothing leaves no stray name.
  const std::string name = FPropPath + P->Name;
  switch (T->Kind) {
    case tkInteger:
    case tkInt64:
    case tkWChar: {
      const int64_t v = GetOrdProp(Instance, P);
      WritePropName(name);
      std::string ident;
      // Wide characters are always written as plain numbers; only true integer types are looked up
      // for a constant's name.
      const IntConsts* consts = T->Kind == tkWChar ? nullptr : FindIntConsts(T);
      if (consts && consts->IntToIdent && consts->IntToIdent(v, ident))
        WriteIdent(ident);
      else
        WriteInteger(v);
      break;
    }
    case tkChar:
      WritePropName(name);
      WriteChar(static_cast<char>(GetOrdProp(Instance, P)));
      break;
    case tkEnumeration: {
      std::string ident = GetEnumName(T, GetOrdProp(Instance, P));
      WritePropName(name);
      // Names go through WriteIdent, so an enumeration whose values are called False and True ends
      // up as the one-byte vaFalse or vaTrue.
      if (ident.empty())
        WriteInteger(GetOrdProp(Instance, P));  // a value outside the named range
      else
        WriteIdent(ident);
      break;
    }
    case tkSet: {
      // Each set bit is the ordinal of one element: a value of 5 has bits 0 and 2 set and writes
      // the names of elements 0 and 2.
      auto bits = static_cast<uint64_t>(GetOrdProp(Instance, P));
      std::vector<std::string> names;
      for (int i = 0; i < 64; ++i)
        if (bits & (uint64_t(1) << i)) names.push_back(GetEnumName(T->CompType, i));
      WritePropName(name);
      WriteSet(names);
      break;
    }
    case tkFloat: {
      double v = GetFloatProp(Instance, P);
      if (v == 0) return;  // zero is every float property's implicit default
      WritePropName(name);
      if (IsDateType(T))
        WriteDate(v);
      else if (T->FloatType == ftSingle)
        WriteSingle(static_cast<float>(v));
      else if (T->FloatType == ftCurr)
        WriteCurrency(v);
      else
        WriteFloat(v);
      break;
    }
    case tkString:
    case tkLString:
    case tkWString:
      WritePropName(name);
      WriteString(GetStrProp(Instance, P));
      break;
    case tkMethod: {
      TMethod m = GetMethodProp(Instance, P);
      if (m.Name.empty()) return;  // handlers without a name cannot be bound again
      WritePropName(name);
      WriteIdent(m.Name);
      break;
    }
    case tkVariant: {
      Variant v = GetVariantProp(Instance, P);
      // Empty variants and arrays get no record. A Null variant is different from an empty one and
      // is written below as vaNull.
      if (v.IsEmpty() || v.IsArray()) return;
      switch (v.VType()) {
        case varNull: WritePropName(name); WriteValue(vaNull); break;
        case varBoolean: WritePropName(name); WriteBoolean(v.AsBoolean()); break;
        case varSingle:
        case varDouble: WritePropName(name); WriteFloat(v.AsFloat()); break;
        case varDate: WritePropName(name); WriteDate(v.AsDateTime()); break;
        case varCurrency: WritePropName(name); WriteCurrency(v.AsCurrency()); break;
        case varString:
        case varOleStr: WritePropName(name); WriteString(v.AsString()); break;
        case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
        case varLongWord: case varInt64:
          WritePropName(name);
          WriteInteger(v.AsInt64());
          break;
        default: break;  // automation objects and errors are not streamed
      }
      break;
    }
    case tkClass: {
      TObject* obj = GetObjectProp(Instance, P);
      if (!obj) return;
      auto* comp = dynamic_cast<TComponent*>(obj);
      // A component that is not marked as a sub-component belongs to someone else, so only its
      // name is written. A sub-component goes on to the sub-object branch and has its properties
      // written in full.
      if (comp && !comp->ComponentStyle().Contains(csSubComponent)) {
        std::string ref = ReferenceName(comp, FRoot);
        if (ref.empty()) return;
        WritePropName(name);
        WriteIdent(ref);
        return;
      }
      // Collections and string lists are tested before the general TPersistent case, which would
      // write them as dotted property records instead of as lists.
      if (auto* coll = dynamic_cast<TCollection*>(obj)) {
        if (coll->Count() == 0) return;  // an empty collection is the default
        WritePropName(name);
        WriteCollection(coll);
        return;
      }
      if (auto* list = dynamic_cast<TStrings*>(obj)) {
        if (list->Count() == 0) return;
        WritePropName(name + ".Strings");
        WriteListBegin();
        for (int i = 0; i < list->Count(); ++i) WriteString(list->Get(i));
        WriteListEnd();
        return;
      }
      if (auto* sub = dynamic_cast<TPersistent*>(obj)) {
        // name already holds the outer prefix, so nesting adds up, as in "A.B.". The old path is
        // restored even on an exception, or later properties would be written under the wrong
        // prefix.
        std::string saved = FPropPath;
        FPropPath = name + ".";
        try {
          WriteProperties(sub);
        } catch (...) {
          FPropPath = saved;
          throw;
        }
        FPropPath = saved;
      }
      break;
    }
    default: break;
  }
}

void TWriter::WriteCollection(TCollection* Value) {
  WriteValue(vaCollection);
  std::string saved = FPropPath;
  // Item records start with an empty prefix, because the reader applies them to the item and not
  // to the object that holds the collection.
  FPropPath.clear();
  // A null collection writes just vaCollection and vaNull, the same bytes as an empty one. No item
  // index is written.
  for (int i = 0; Value && i < Value->Count(); ++i) {
    WriteListBegin();
    WriteProperties(Value->Items(i));
    WriteListEnd();
  }
  FPropPath = saved;
  WriteListEnd();
}

void TWriter::WriteSignature() { Write(kSignature, 4); }

void TWriter::WriteComponent(TComponent* Component) {
  // The writing flag covers the component's children as well and is cleared on both the normal and
  // the failing path.
  Component->SetWriting(true);
  try {
    WriteStr(Component->ClassName());
    WriteStr(Component->Name());
    std::string saved = FPropPath;
    FPropPath.clear();
    WriteProperties(Component);
    FPropPath = saved;
    // Two terminators follow each other: this one ends the property records, and the one after
    // GetChildren ends the child list. Both are needed even when there are no children.
    WriteListEnd();
    Component->GetChildren([this](TComponent* Child) { WriteComponent(Child); }, FRoot);
    WriteListEnd();
  } catch (...) {
    Component->SetWriting(false);
    throw;
  }
  Component->SetWriting(false);
}

void TWriter::WriteRootComponent(TComponent* Root) {
  // The root must be set before any property is written, as ReferenceName compares against it to
  // decide between "Name" and "Owner.Name".
  SetRoot(Root);
  FLookupRoot = Root;
  WriteSignature();
  WriteComponent(Root);
}

// ---- TReader ----

bool TReader::Error(const std::string& Message) {
  bool handled = false;
  if (OnError) OnError(this, Message, handled);
  return handled;
}

void TReader::ReadProperty(TPersistent* Instance) {
  const std::string name = ReadStr();
  // Walk the dotted path through sub-object properties.
  TPersistent* target = Instance;
  std::string rest = name;
  // Takes one part off the front per round: "Font.Size" looks up Font, moves target to that object
  // and leaves "Size" in rest. The last part is handled after the loop.
  for (size_t dot; (dot = rest.find('.')) != std::string::npos;) {
    std::string part = rest.substr(0, dot);
    PPropInfo p = GetPropInfo(target, part);
    TPersistent* next = nullptr;
    if (p && p->PropType->Kind == tkClass)
      next = dynamic_cast<TPersistent*>(GetObjectProp(target, p));
    if (!next) {
      if (ReadStringsProperty(target, rest)) return;
      // The value is skipped before raising, so the stream stands at the next record and a caller
      // that handles the error can go on.
      SkipValue();
      throw EReadError("Property " + name + " does not exist");
    }
    target = next;
    rest = rest.substr(dot + 1);
  }
  // Sub-objects and collections are read through their getter even without a setter.
  if (PPropInfo p = GetPropInfo(target, rest);
      p && (p->CanWrite || p->PropType->Kind == tkClass)) {
    ReadPropValue(target, p);
    return;
  }
  if (ReadStringsProperty(target, rest)) return;
  // The defined property is looked up by the last part of the name only, on the object the path
  // led to. DefineProperties calls back into this reader, which runs the matching ReadData and
  // sets FPropHandled.
  FPropName = rest;
  FPropHandled = false;
  try {
    target->DefineProperties(this);
  } catch (...) {
    // An empty FPropName makes the reader's DefineProperty do nothing, so it must not keep the old
    // name after a failure.
    FPropName.clear();
    throw;
  }
  FPropName.clear();
  if (FPropHandled) return;
  SkipValue();
  throw EReadError("Property " + name + " does not exist");
}

// "Strings" of a string list: a list of strings replacing its entries.
bool TReader::ReadStringsProperty(TPersistent* Instance, const std::string& Name) {
  auto* list = dynamic_cast<TStrings*>(Instance);
  if (!list || !SameText(Name, "Strings")) return false;
  // A value that is no list raises here, before the existing entries are cleared.
  ReadListBegin();
  // Every BeginUpdate is matched by an EndUpdate, also when an entry cannot be read.
  list->BeginUpdate();
  try {
    list->Clear();
    while (!EndOfList()) list->Add(ReadString());
  } catch (...) {
    list->EndUpdate();
    throw;
  }
  list->EndUpdate();
  ReadListEnd();
  return true;
}

void TReader::ReadPropValue(TPersistent* Instance, const TPropInfo* P) {
  const PTypeInfo T = P->PropType;
  // The name is already consumed, so this is the position of the value's type byte.
  const int64_t start = Position();
  // Always raises, and the code after each call relies on that. It first goes back to the value's
  // start and skips the value whole, however far reading had got, so the stream is left at the
  // next record.
  auto invalid = [&]() {
    SetPosition(start);
    SkipValue();
    throw EReadError(kInvalidComponentValue);
  };
  switch (T->Kind) {
    case tkInteger:
    case tkInt64: {
      if (NextValue() == vaIdent) {
        const IntConsts* consts = FindIntConsts(T);
        int64_t v = 0;
        // A name is accepted only through the converter registered for this exact type. ReadIdent
        // has consumed the name by the time the converter refuses it, which is why invalid()
        // rewinds.
        if (!consts || !consts->IdentToInt || !consts->IdentToInt(ReadIdent(), v)) invalid();
        SetOrdProp(Instance, P, v);
        break;
      }
      if (!IsInteger(NextValue())) invalid();
      SetOrdProp(Instance, P, ReadInt64());
      break;
    }
    case tkChar:
    case tkWChar: {
      // Numbers are taken as character codes. WriteProperty stores tkWChar this way, while tkChar
      // arrives as a one-byte string.
      if (IsInteger(NextValue())) {
        SetOrdProp(Instance, P, ReadInt64());
        break;
      }
      std::string s = ReadString();
      if (s.empty()) invalid();
      SetStrProp(Instance, P, s);
      break;
    }
    case tkEnumeration: {
      if (IsInteger(NextValue())) {
        // A number must name one of the type's values; anything else is never stored.
        const int64_t ord = ReadInt64();
        // ReadInt64 has already consumed the number, so this error needs no rewind.
        if (ord < T->MinValue || ord > T->MaxValue)
          throw EReadError("Property " + P->Name + " value " + IntToStr(ord) + " is out of range");
        SetOrdProp(Instance, P, ord);
        break;
      }
      TValueType v = NextValue();
      // vaFalse and vaTrue are let through because ReadIdent turns them back into the names
      // "False" and "True".
      if (v != vaIdent && v != vaFalse && v != vaTrue) invalid();
      int64_t ord = GetEnumValue(T, ReadIdent());
      if (ord < 0) invalid();
      SetOrdProp(Instance, P, ord);
      break;
    }
    case tkSet: {
      if (NextValue() != vaSet) invalid();
      uint64_t bits = 0;
      for (const auto& n : ReadSet()) {
        int64_t ord = GetEnumValue(T->CompType, n);
        // The mask has 64 bits, so higher ordinals cannot be represented. ReadSet has taken the
        // whole set off the stream, so raising here leaves the position at the next record.
        if (ord < 0 || ord > 63) throw EReadError(kInvalidComponentValue);
        bits |= uint64_t(1) << ord;
      }
      SetOrdProp(Instance, P, static_cast<int64_t>(bits));
      break;
    }
    case tkFloat: {
      TValueType v = NextValue();
      if (v != vaExtended && v != vaSingle && v != vaDate && v != vaCurrency && !IsInteger(v))
        invalid();
      SetFloatProp(Instance, P, ReadFloat());
      break;
    }
    case tkString:
    case tkLString:
    case tkWString: {
      TValueType v = NextValue();
      if (v != vaString && v != vaLString && v != vaWString && v != vaUTF8String) invalid();
      SetStrProp(Instance, P, ReadString());
      break;
    }
    case tkMethod: {
      TValueType v = NextValue();
      if (v == vaNil) {
        ReadValue();
        SetMethodProp(Instance, P, TMethod{});
        break;
      }
      if (v != vaIdent) invalid();
      TMethod m;
      // The stream holds only the handler's name. It is stored with the current root as Data, so
      // the root has to be set before properties are read.
      m.Name = ReadIdent();
      m.Data = FRoot;
      SetMethodProp(Instance, P, m);
      break;
    }
    case tkVariant: {
      Variant value;
      switch (NextValue()) {
        case vaNull: ReadValue(); value = Null(); break;
        case vaFalse:
        case vaTrue: value = ReadBoolean(); break;
        // The three small sizes all become a 32-bit integer variant, so a byte or smallint that
        // was written does not come back with its first type.
        case vaInt8: case vaInt16: case vaInt32: value = static_cast<int32_t>(ReadInt64()); break;
        case vaInt64: value = ReadInt64(); break;
        case vaExtended:
        case vaSingle: value = ReadFloat(); break;
        case vaDate: value = Variant::FromDate(ReadDate()); break;
        case vaCurrency: value = Variant::FromCurrency(ReadCurrency()); break;
        case vaString: case vaLString: case vaWString: case vaUTF8String:
          value = ReadString();
          break;
        default: invalid();
      }
      SetVariantProp(Instance, P, value);
      break;
    }
    case tkClass: {
      TValueType v = NextValue();
      if (v == vaNil) {
        ReadValue();
        SetObjectProp(Instance, P, nullptr);
      } else if (v == vaCollection) {
        // The collection is not created here: the object must already hold one, which is then
        // refilled in place.
        auto* coll = dynamic_cast<TCollection*>(GetObjectProp(Instance, P));
        if (!coll) invalid();
        ReadCollection(coll);
      } else if (v == vaIdent) {
        // The named component may not have been read yet, so the assignment waits in FFixups. The
        // property keeps its current value until then.
        FFixups.push_back(TFixup{Instance, P, ReadIdent()});
      } else {
        invalid();
      }
      break;
    }
    default: invalid();
  }
}

void TReader::ReadCollection(TCollection* Collection) {
  CheckValue(vaCollection);
  Collection->BeginUpdate();
  try {
    Collection->Clear();
    while (!EndOfList()) {
      if (IsInteger(NextValue())) ReadInt64();  // the item's index, kept for compatibility only
      TCollectionItem* item = Collection->Add();
      ReadListBegin();
      while (!EndOfList()) {
        // A failing record can be dropped alone. If OnError handles it, the loop goes on with the
        // next record of the same item; otherwise the whole read fails.
        try {
          ReadProperty(item);
        } catch (const EReadError& e) {
          if (!Error(e.Message())) throw;
        }
      }
      ReadListEnd();
    }
    ReadListEnd();
  } catch (...) {
    Collection->EndUpdate();
    throw;
  }
  Collection->EndUpdate();
}

void TReader::ReadSignature() {
  char sig[4] = {};
  // Calls the stream's own Read, which reports a short count, so a stream under four bytes gives
  // this message and not "Stream read error".
  if (FStream->Read(sig, 4) != 4 || std::memcmp(sig, kSignature, 4) != 0)
    throw EReadError("Invalid stream format");
}

// Child components nest no deeper than the text form allows (256 levels), so a forged stream
// cannot exhaust the stack.
constexpr int kMaxComponentNesting = 256;

TComponent* TReader::ReadComponent(TComponent* Component) {
  ++FReadDepth;
  try {
    if (FReadDepth > kMaxComponentNesting) throw EReadError("Components nested too deeply");
    // An optional prefix byte ($F0 | flags), then the child position when flag 2 is set.
    uint8_t b = 0;
    // The first byte is either the prefix or the length of the class name. 0xF2 is a prefix with a
    // position integer after it; 0x07 is a length, so the position steps back and ReadStr reads it
    // again.
    Read(&b, 1);
    if ((b & 0xF0) == 0xF0) {
      if (b & 0x02) ReadInt64();
    } else {
      FStream->Seek(-1, soCurrent);
    }
    const std::string className = ReadStr();
    const std::string name = ReadStr();
    TComponent* c = Component;
    // An existing component of that name is updated rather than duplicated. The class name in the
    // stream is then not looked at.
    if (!c && FOwner && !name.empty()) c = FOwner->FindComponent(name);
    if (!c) {
      TClass cls = FindClass(className);
      // A class without a factory, or one whose object is no component, cannot be used; such an
      // object is deleted before raising.
      TObject* obj = cls->Factory ? cls->Factory(FOwner) : nullptr;
      c = dynamic_cast<TComponent*>(obj);
      if (!c) {
        delete obj;
        throw EReadError("Class " + className + " cannot be read as a component");
      }
    }
    c->SetLoading(true);
    c->SetReading(true);
    // Entered before any property is read, so that a failure further on can still reset the flags
    // of this component.
    FLoaded.push_back(c);
    if (FParent && FParent != c) c->SetParentComponent(FParent);
    if (!name.empty() && c->Name() != name) c->SetName(name);
    while (!EndOfList()) {
      try {
        ReadProperty(c);
      } catch (const EReadError& e) {
        if (!Error(e.Message())) throw;
      }
    }
    ReadListEnd();
    TComponent* savedOwner = FOwner;
    TComponent* savedParent = FParent;
    // Children belong to the owner the component names, else to the root, else to the component
    // itself. With the default, a button inside a panel is owned by the form while the panel is at
    // most its parent. Both fields are restored afterwards for the siblings.
    FOwner = c->GetChildOwner() ? c->GetChildOwner() : (FRoot ? FRoot : c);
    FParent = c->GetChildParent();
    try {
      while (!EndOfList()) ReadComponent(nullptr);
    } catch (...) {
      FOwner = savedOwner;
      FParent = savedParent;
      throw;
    }
    FOwner = savedOwner;
    FParent = savedParent;
    ReadListEnd();
    c->SetReading(false);
    // Only the outermost call gets to 0. By then every component in the tree exists, so references
    // are resolved first and Loaded can already use them.
    if (--FReadDepth == 0) {
      FixupReferences();
      std::vector<TComponent*> loaded;
      // Swapped out before the calls, so FLoaded is empty again while the components' Loaded code
      // runs.
      loaded.swap(FLoaded);
      for (TComponent* l : loaded) l->Loaded();
    }
    return c;
  } catch (...) {
    // Inner levels only count down and rethrow; the outermost one resets the flags of all the
    // components begun and drops the queued references. It deletes no component, and
    // ReadRootComponent frees a root it made only after this has run.
    if (--FReadDepth == 0) {
      for (TComponent* l : FLoaded) {
        l->SetReading(false);
        l->SetLoading(false);
      }
      FLoaded.clear();
      FFixups.clear();
    }
    throw;
  }
}

TComponent* TReader::ReadRootComponent(TComponent* Root) {
  ReadSignature();
  const int64_t start = Position();
  bool made = false;
  if (!Root) {
    // Peek at the class name to make the root.
    uint8_t b = 0;
    // Repeats the header parsing of ReadComponent just far enough to learn the class. The position
    // then returns to start, so ReadComponent reads the same header again.
    Read(&b, 1);
    if ((b & 0xF0) == 0xF0) {
      if (b & 0x02) ReadInt64();
    } else {
      FStream->Seek(-1, soCurrent);
    }
    TClass cls = FindClass(ReadStr());
    TObject* obj = cls->Factory ? cls->Factory(nullptr) : nullptr;
    Root = dynamic_cast<TComponent*>(obj);
    if (!Root) {
      delete obj;
      throw EReadError("Invalid stream format");
    }
    made = true;
    SetPosition(start);
  }
  // Root and owner must be in place before reading starts: event properties store the root, and
  // children without another owner go to it.
  SetRoot(Root);
  FLookupRoot = Root;
  FOwner = Root;
  try {
    ReadComponent(Root);
  } catch (...) {
    // A root passed in by the caller stays the caller's and is not deleted, though it may be
    // partly filled.
    if (made) delete Root;
    SetRoot(nullptr);
    FOwner = nullptr;
    throw;
  }
  return Root;
}

void TReader::FixupReferences() {
  std::vector<TFixup> pending;
  // Takes the queue over, leaving FFixups empty. The instances are raw pointers and must still
  // exist when this runs.
  pending.swap(FFixups);
  for (const TFixup& f : pending) {
    TComponent* target = nullptr;
    const std::string& n = f.Name;
    size_t dot = n.find('.');
    if (dot == std::string::npos) {
      // A plain name is tried as the root itself, then among the root's components, and last with
      // the registered finders. A dotted one such as "Data1.Table1" finds the owner first and then
      // asks it for the part after the dot.
      if (FRoot && SameText(FRoot->Name(), n))
        target = FRoot;
      else if (FRoot)
        target = FRoot->FindComponent(n);
      if (!target) target = FindGlobalComponent(n);
    } else {
      TComponent* owner = FRoot && SameText(FRoot->Name(), n.substr(0, dot))
                              ? FRoot
                              : FindGlobalComponent(n.substr(0, dot));
      if (owner) target = owner->FindComponent(n.substr(dot + 1));
    }
    if (target) SetObjectProp(f.Instance, f.Prop, target);
  }
}

// ---- TStream's component shortcuts ----

TComponent* TStream::ReadComponent(TComponent* Instance) {
  // The reader lives only for this call. With a null Instance the returned root was created
  // without an owner, so it is the caller's to free.
  TReader reader(this, 4096);
  return reader.ReadRootComponent(Instance);
}

void TStream::WriteComponent(TComponent* Instance) {
  TWriter writer(this, 4096);
  writer.WriteRootComponent(Instance);
}
