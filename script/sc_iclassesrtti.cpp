// The base classes as scripts see them.
#include "script/sc_iclassesrtti.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "platform/rtl/collection.h"
#include "platform/rtl/component.h"
#include "platform/rtl/lists.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "script/sc_ievents.h"
#include "script/sc_iinterpreter.h"
#include "script/sc_ibindhelpers.h"
#include "script/sc_isysrtti.h"
#include "script/sc_xml.h"

namespace {

using scbind::Obj;
using scbind::Ref;
using scbind::Self;

// Builds an instance of the class a script named, with its class's own (virtual) constructor.
TObject* Construct(TComponent* Owner) {
  // The interpreter knows which class the script named, while the callback's class reference tells
  // only where the constructor was declared. TStringList declares none here, so its Create arrives
  // as the one of TObject and still has to build a string list.
  TClass c = scConstructingClass();
  if (!c) throw EInvalidPointer("Invalid object reference");
  // Owner is null except for components, whose Create takes one.
  return TPendingInstance(c).Construct(Owner);
}

// The registration object of the base classes: registrar of its items, owner of the callbacks.
class TClassesFunctions : public TObject {
public:
  // Registers constants, enumerations and the base classes, parents before descendants. Each
  // member gets one of three callbacks: methods, constructors and indexed properties go to
  // CallMethod, plain property reads to GetProp and writes to SetProp.
  explicit TClassesFunctions(TscScript* S);
  ~TClassesFunctions() override {
    // Must happen before the object is gone, because the registered callbacks point back to it.
    // The script may already have been torn down, hence the test.
    if (TscScript* s = scGlobalScript()) s->RemoveItems(this);
  }
  // Receives the class a member was registered on, its upper-case name and the arguments. Results
  // for var parameters are written back into P.
  Variant CallMethod(TObject* Instance, TClass ClassRef, const std::string& Name, TscArgs& P);
  Variant GetProp(TObject* Instance, TClass ClassRef, const std::string& Name);
  void SetProp(TObject* Instance, TClass ClassRef, const std::string& Name, const Variant& Value);
};

// The one registration object; null means the base classes are not registered.
TClassesFunctions* gClassesFunctions = nullptr;

TClassesFunctions::TClassesFunctions(TscScript* S) {
  // Marks the items that follow as this object's own, so that the destructor can remove exactly
  // those.
  S->Registrar = this;
  auto m = [this](TObject* I, TClass C, const std::string& N, TscArgs& P) {
    return CallMethod(I, C, N, P);
  };
  auto g = [this](TObject* I, TClass C, const std::string& N) { return GetProp(I, C, N); };
  auto s = [this](TObject* I, TClass C, const std::string& N, const Variant& V) {
    SetProp(I, C, N, V);
  };
  // Open and share modes are bit values that scripts combine: fmOpenReadWrite or fmShareDenyWrite
  // gives 2 + 32 = 34. The fmCreate value has all sixteen bits set and is translated when a file
  // stream is created. The so values are the origins that Seek passes on.
  const std::pair<const char*, int> consts[] = {{"fmCreate", 65535},      {"fmOpenRead", 0},
                                                {"fmOpenWrite", 1},       {"fmOpenReadWrite", 2},
                                                {"fmShareExclusive", 16}, {"fmShareDenyWrite", 32},
                                                {"fmShareDenyNone", 64},  {"soFromBeginning", 0},
                                                {"soFromCurrent", 1},     {"soFromEnd", 2}};
  for (const auto& c : consts) S->AddConst(c.first, "Integer", c.second);
  // Values cross between script and native code as plain ordinals in GetProp and SetProp, so the
  // order of these names has to follow the native enumeration.
  S->AddEnum("TDuplicates", "dupIgnore, dupAccept, dupError");
  S->AddEnum("TPrinterOrientation", "poPortrait, poLandscape");

  // Descendants share these members, and such calls arrive with C equal to TObject whatever the
  // instance is. Classes below register a Create of their own where the parameters differ or the
  // class has its own branch for it.
  if (TscClassVariable* c = S->AddClass(TObject::StaticClass(), "")) {
    c->AddConstructor("constructor Create", m);
    c->AddMethod("procedure Free", m);
    c->AddMethod("function ClassName: String", m);
  }
  if (TscClassVariable* c = S->AddClass(TPersistent::StaticClass(), "TObject"))
    c->AddMethod("procedure Assign(Source: TPersistent)", m);
  S->AddClass(TCollectionItem::StaticClass(), "TPersistent");
  if (TscClassVariable* c = S->AddClass(TCollection::StaticClass(), "TPersistent")) {
    c->AddMethod("procedure Clear", m);
    c->AddProperty("Count", "Integer", g);
    // The default property lets scripts write C[I] for C.Items[I]. The final true makes it
    // read-only, so CallMethod has an ITEMS.GET branch for collections but no ITEMS.SET.
    c->AddDefaultProperty("Items", "Integer", "TCollectionItem", m, true);
  }
  if (TscClassVariable* c = S->AddClass(TList::StaticClass(), "TObject")) {
    c->AddMethod("function Add(Item: TObject): Integer", m);
    c->AddMethod("procedure Clear", m);
    c->AddMethod("procedure Delete(Index: Integer)", m);
    c->AddMethod("function IndexOf(Item: TObject): Integer", m);
    c->AddMethod("procedure Insert(Index: Integer; Item: TObject)", m);
    c->AddMethod("function Remove(Item: TObject): Integer", m);
    c->AddProperty("Count", "Integer", g);
    // Writable, unlike the items of a collection, so both ITEMS.GET and ITEMS.SET must be handled.
    c->AddDefaultProperty("Items", "Integer", "TObject", m, false);
  }
  if (TscClassVariable* c = S->AddClass(TStrings::StaticClass(), "TPersistent")) {
    for (const char* d :
         {"function Add(const S: string): Integer",
          "function AddObject(const S: string; AObject: TObject): Integer", "procedure Clear",
          "procedure Delete(Index: Integer)", "function IndexOf(const S: string): Integer",
          "function IndexOfName(const Name: string): Integer",
          "function IndexOfObject(AObject: TObject): Integer",
          "procedure Insert(Index: Integer; const S: string)",
          "procedure InsertObject(Index: Integer; const S: string; AObject: TObject)",
          "procedure LoadFromFile(const FileName: string)",
          "procedure LoadFromStream(Stream: TStream)",
          "procedure SaveToFile(const FileName: string)",
          "procedure Move(CurIndex, NewIndex: Integer)", "procedure SaveToStream(Stream: TStream)"})
      c->AddMethod(d, m);
    c->AddProperty("CommaText", "string", g, s);
    c->AddProperty("Count", "Integer", g);
    c->AddIndexProperty("Names", "Integer", "string", m, true);
    c->AddIndexProperty("Objects", "Integer", "TObject", m, false);
    // Indexed by a string rather than a number: both VALUES branches read P[0] as text.
    c->AddIndexProperty("Values", "String", "string", m, false);
    c->AddDefaultProperty("Strings", "Integer", "string", m, false);
    c->AddProperty("Text", "string", g, s);
  }
  if (TscClassVariable* c = S->AddClass(TStringList::StaticClass(), "TStrings")) {
    // Index is a var parameter, so the handler must store the position in P[1] as well as return
    // whether the string was found.
    c->AddMethod("function Find(s: String; var Index: Integer): Boolean", m);
    c->AddMethod("procedure Sort", m);
    c->AddProperty("Duplicates", "TDuplicates", g, s);
    c->AddProperty("Sorted", "Boolean", g, s);
  }
  if (TscClassVariable* c = S->AddClass(TStream::StaticClass(), "TObject")) {
    // Buffer is a var parameter that receives the bytes read, so the READ branch replaces P[0].
    c->AddMethod("function Read(var Buffer: string; Count: Longint): Longint", m);
    c->AddMethod("function Write(Buffer: string; Count: Longint): Longint", m);
    c->AddMethod("function Seek(Offset: Longint; Origin: Word): Longint", m);
    c->AddMethod("function CopyFrom(Source: TStream; Count: Longint): Longint", m);
    c->AddProperty("Position", "Longint", g, s);
    c->AddProperty("Size", "Longint", g);
  }
  // Needs its own constructor for the file name and mode; reading, writing and seeking are
  // inherited and arrive as calls on TStream.
  if (TscClassVariable* c = S->AddClass(TFileStream::StaticClass(), "TStream"))
    c->AddConstructor("constructor Create(Filename: String; Mode: Word)", m);
  if (TscClassVariable* c = S->AddClass(TMemoryStream::StaticClass(), "TStream")) {
    c->AddMethod("procedure Clear", m);
    c->AddMethod("procedure LoadFromStream(Stream: TStream)", m);
    c->AddMethod("procedure LoadFromFile(Filename: String)", m);
    c->AddMethod("procedure SaveToStream(Stream: TStream)", m);
    c->AddMethod("procedure SaveToFile(Filename: String)", m);
  }
  if (TscClassVariable* c = S->AddClass(TComponent::StaticClass(), "TPersistent")) {
    c->AddConstructor("constructor Create(AOwner: TComponent)", m);
    c->AddProperty("Owner", "TComponent", g);
  }
  if (TscClassVariable* c = S->AddClass(TscXMLItem::StaticClass(), "TObject")) {
    c->AddConstructor("constructor Create", m);
    c->AddMethod("procedure AddItem(Item: TscXMLItem)", m);
    c->AddMethod("procedure Clear", m);
    c->AddMethod("procedure InsertItem(Index: Integer; Item: TscXMLItem)", m);
    c->AddMethod("function Add: TscXMLItem", m);
    c->AddMethod("function Find(const Name: String): Integer", m);
    c->AddMethod("function FindItem(const Name: String): TscXMLItem", m);
    c->AddMethod("function Prop(const Name: String): String", m);
    c->AddMethod("function Root: TscXMLItem", m);
    c->AddProperty("Data", "Integer", g, s);
    c->AddProperty("Count", "Integer", g);
    c->AddDefaultProperty("Items", "Integer", "TscXMLItem", m, true);
    c->AddProperty("Name", "String", g, s);
    c->AddProperty("Parent", "TscXMLItem", g);
    c->AddProperty("Text", "String", g, s);
  }
  if (TscClassVariable* c = S->AddClass(TscXMLDocument::StaticClass(), "TObject")) {
    c->AddConstructor("constructor Create", m);
    c->AddMethod("procedure SaveToStream(Stream: TStream)", m);
    c->AddMethod("procedure LoadFromStream(Stream: TStream)", m);
    c->AddMethod("procedure SaveToFile(const FileName: String)", m);
    c->AddMethod("procedure LoadFromFile(const FileName: String)", m);
    c->AddProperty("Root", "TscXMLItem", g);
  }
  // Ends the claim on new items; otherwise later registrations would be removed together with this
  // object.
  S->Registrar = nullptr;
}

// Dispatches in two steps, by declaring class and then by member name. A method inherited from
// TStrings is found in that branch even when the instance is a TStringList, so a new member must
// be handled under the class it is registered on. Names must be compared in upper case.
Variant TClassesFunctions::CallMethod(TObject* Instance, TClass C, const std::string& N, TscArgs& P) {
  auto str = [&](size_t i) { return VarToStr(P[i]); };
  auto i32 = [&](size_t i) { return P[i].AsInteger(); };
  if (C == TObject::StaticClass()) {
    // No instance means a real construction; with one, the same object is returned and nothing is
    // built.
    if (N == "CREATE") return Instance ? Ref(Instance) : Ref(Construct(nullptr));
    if (N == "FREE") {
      // Freeing nil is allowed and does nothing, which is why this path tests the instance itself
      // instead of using Self, which would throw.
      if (!Instance) return 0;
      // The events tied to the object are released while it still exists; after the delete they
      // would refer to a dead object.
      if (TscEventList* l = GlobalEventList()) l->FreeObjectEvents(Instance);
      delete Instance;
      return 0;
    }
    // Asks the instance, so the answer is its actual class and not the one that declared the
    // method.
    if (N == "CLASSNAME") return Variant(Self<TObject>(Instance)->ClassName());
  } else if (C == TPersistent::StaticClass()) {
    // A source that is nil or not a TPersistent reaches Assign as nil.
    if (N == "ASSIGN") Self<TPersistent>(Instance)->Assign(Obj<TPersistent>(P[0]));
  } else if (C == TCollection::StaticClass()) {
    auto* c = Self<TCollection>(Instance);
    if (N == "CLEAR")
      c->Clear();
    else if (N == "ITEMS.GET")
      return Ref(c->Items(i32(0)));
  } else if (C == TList::StaticClass()) {
    // Entries are stored as TObject pointers, which is what makes the cast back to TObject in
    // ITEMS.GET valid. Indexes are handed on unchecked by this layer, so range errors are left to
    // the list.
    auto* l = Self<TList>(Instance);
    if (N == "ADD") return l->Add(Obj<TObject>(P[0]));
    if (N == "CLEAR")
      l->Clear();
    else if (N == "DELETE")
      l->Delete(i32(0));
    else if (N == "INDEXOF")
      return l->IndexOf(Obj<TObject>(P[0]));
    else if (N == "INSERT")
      l->Insert(i32(0), Obj<TObject>(P[1]));
    else if (N == "REMOVE")
      return l->Remove(Obj<TObject>(P[0]));
    else if (N == "ITEMS.GET")
      return Ref(static_cast<TObject*>(l->Items(i32(0))));
    else if (N == "ITEMS.SET")
      l->SetItems(i32(0), Obj<TObject>(P[1]));
  } else if (C == TStrings::StaticClass()) {
    // Argument positions follow the declarations: Insert(0, 'a') has the index in P[0] and the
    // text in P[1], and InsertObject adds the object as P[2]. For the indexed properties the index
    // or key comes first and the new value second.
    auto* l = Self<TStrings>(Instance);
    if (N == "ADD") return l->Add(str(0));
    if (N == "ADDOBJECT") return l->AddObject(str(0), Obj<TObject>(P[1]));
    if (N == "CLEAR")
      l->Clear();
    else if (N == "DELETE")
      l->Delete(i32(0));
    else if (N == "INDEXOF")
      return l->IndexOf(str(0));
    else if (N == "INDEXOFNAME")
      return l->IndexOfName(str(0));
    else if (N == "INDEXOFOBJECT")
      return l->IndexOfObject(Obj<TObject>(P[0]));
    else if (N == "INSERT")
      l->Insert(i32(0), str(1));
    else if (N == "INSERTOBJECT")
      l->InsertObject(i32(0), str(1), Obj<TObject>(P[2]));
    else if (N == "LOADFROMFILE")
      l->LoadFromFile(str(0));
    else if (N == "LOADFROMSTREAM")
      l->LoadFromStream(Obj<TStream>(P[0]));
    else if (N == "MOVE")
      l->Move(i32(0), i32(1));
    else if (N == "SAVETOFILE")
      l->SaveToFile(str(0));
    else if (N == "SAVETOSTREAM")
      l->SaveToStream(Obj<TStream>(P[0]));
    else if (N == "NAMES.GET")
      return Variant(l->Names(i32(0)));
    else if (N == "OBJECTS.GET")
      return Ref(l->Objects(i32(0)));
    else if (N == "OBJECTS.SET")
      l->SetObjects(i32(0), Obj<TObject>(P[1]));
    else if (N == "VALUES.GET")
      return Variant(l->Values(str(0)));
    else if (N == "VALUES.SET")
      l->SetValues(str(0), str(1));
    else if (N == "STRINGS.GET")
      return Variant(l->Strings(i32(0)));
    else if (N == "STRINGS.SET")
      l->SetStrings(i32(0), str(1));
  } else if (C == TStringList::StaticClass()) {
    auto* l = Self<TStringList>(Instance);
    if (N == "FIND") {
      int index = 0;
      bool found = l->Find(str(0), index);
      // Written back whether or not the string was found, so the script's variable always takes
      // the index that Find left.
      P[1] = index;
      return found;
    }
    if (N == "SORT") l->Sort();
  } else if (C == TStream::StaticClass()) {
    auto* st = Self<TStream>(Instance);
    if (N == "READ") {
      // A negative count asks for nothing instead of turning into a huge size.
      int64_t count = std::max<int64_t>(0, P[1].AsInt64());
      // Bytes left until the end, and 0 when the position lies beyond it. With Size 10 and
      // Position 4, a request for 100 bytes is cut to 6.
      int64_t left = std::max<int64_t>(0, st->Size() - st->Position());
      // The length is checked before the buffer is allocated; keep that order, or a large stream
      // would claim its memory first.
      scCheckTextLength(std::min(count, left));
      std::string buffer(static_cast<size_t>(std::min(count, left)), '\0');
      int64_t read =
          buffer.empty() ? 0 : st->Read(buffer.data(), static_cast<int64_t>(buffer.size()));
      // The stream may deliver less than was asked for, and the unused zero bytes must not reach
      // the script. A negative result counts as an empty text here, though it is still returned
      // unchanged.
      buffer.resize(static_cast<size_t>(std::max<int64_t>(read, 0)));
      P[0] = Variant(buffer);
      return static_cast<int32_t>(read);
    }
    if (N == "WRITE") {
      // Never more than the text holds.
      std::string text = str(0);
      // A negative count becomes 0, and a count past the end is cut: Write('abc', 10) writes 3
      // bytes, Write('abc', -1) none.
      int64_t count = std::min<int64_t>(std::max<int64_t>(0, P[1].AsInt64()),
                                        static_cast<int64_t>(text.size()));
      return static_cast<int32_t>(st->Write(text.data(), count));
    }
    if (N == "SEEK") return static_cast<int32_t>(st->Seek(i32(0), i32(1)));
    if (N == "COPYFROM") return Variant(st->CopyFrom(Obj<TStream>(P[0]), P[1].AsInt64()));
  } else if (C == TFileStream::StaticClass()) {
    if (N == "CREATE") {
      if (Instance) return Ref(Instance);
      // Testing the whole high byte recognises creation: 65535 and 0xFF20 both mask to 0xFF00 and
      // become the native fmCreate. An ordinary mode such as 34 masks to 0 and goes through
      // unchanged.
      int mode = i32(1);
      // The scripts' fmCreate (65535) asks for a new file, whatever share bits come with it.
      uint16_t m = (mode & 0xFF00) == 0xFF00 ? uint16_t(fmCreate) : static_cast<uint16_t>(mode);
      // Built directly rather than through Construct, because this constructor needs a file name
      // and a mode.
      return Ref(new TFileStream(str(0), m));
    }
  } else if (C == TMemoryStream::StaticClass()) {
    auto* st = Self<TMemoryStream>(Instance);
    if (N == "CLEAR")
      st->Clear();
    else if (N == "LOADFROMSTREAM")
      st->LoadFromStream(Obj<TStream>(P[0]));
    else if (N == "LOADFROMFILE")
      st->LoadFromFile(str(0));
    else if (N == "SAVETOSTREAM")
      st->SaveToStream(Obj<TStream>(P[0]));
    else if (N == "SAVETOFILE")
      st->SaveToFile(str(0));
  } else if (C == TComponent::StaticClass()) {
    // The owner is optional: nil or an object that is not a component gives a component without an
    // owner.
    if (N == "CREATE") return Instance ? Ref(Instance) : Ref(Construct(Obj<TComponent>(P[0])));
  } else if (C == TscXMLItem::StaticClass()) {
    // Must stay ahead of the Self call below, which would throw because no instance exists yet
    // during construction.
    if (N == "CREATE") return Instance ? Ref(Instance) : Ref(Construct(nullptr));
    // FIND answers with an integer position, while FINDITEM, ADD, ROOT and ITEMS.GET answer with a
    // reference to an item.
    auto* x = Self<TscXMLItem>(Instance);
    if (N == "ADDITEM")
      x->AddItem(Obj<TscXMLItem>(P[0]));
    else if (N == "CLEAR")
      x->Clear();
    else if (N == "INSERTITEM")
      x->InsertItem(i32(0), Obj<TscXMLItem>(P[1]));
    else if (N == "ADD")
      return Ref(x->Add());
    else if (N == "FIND")
      return x->Find(str(0));
    else if (N == "FINDITEM")
      return Ref(x->FindItem(str(0)));
    else if (N == "PROP")
      return Variant(x->Prop(str(0)));
    else if (N == "ROOT")
      return Ref(x->Root());
    else if (N == "ITEMS.GET")
      return Ref(x->Items(i32(0)));
  } else if (C == TscXMLDocument::StaticClass()) {
    // As with the XML items, construction has to come before the instance is demanded.
    if (N == "CREATE") return Instance ? Ref(Instance) : Ref(Construct(nullptr));
    auto* d = Self<TscXMLDocument>(Instance);
    if (N == "SAVETOSTREAM")
      d->SaveToStream(Obj<TStream>(P[0]));
    else if (N == "LOADFROMSTREAM")
      d->LoadFromStream(Obj<TStream>(P[0]));
    else if (N == "SAVETOFILE")
      d->SaveToFile(str(0));
    else if (N == "LOADFROMFILE")
      d->LoadFromFile(str(0));
  }
  // Reached by procedures, which have no result, and by names that no branch matched.
  return 0;
}

// Serves plain properties; indexed ones are read through CallMethod. An unknown class or name
// yields 0 rather than an error.
Variant TClassesFunctions::GetProp(TObject* Instance, TClass C, const std::string& N) {
  if (C == TCollection::StaticClass() && N == "COUNT") return Self<TCollection>(Instance)->Count();
  if (C == TList::StaticClass() && N == "COUNT") return Self<TList>(Instance)->Count();
  if (C == TStrings::StaticClass()) {
    auto* l = Self<TStrings>(Instance);
    if (N == "COMMATEXT") return Variant(l->CommaText());
    if (N == "COUNT") return l->Count();
    if (N == "TEXT") return Variant(l->Text());
  } else if (C == TStringList::StaticClass()) {
    auto* l = Self<TStringList>(Instance);
    // Returned as an ordinal, the same form that SetProp accepts and checks.
    if (N == "DUPLICATES") return static_cast<int32_t>(l->Duplicates());
    if (N == "SORTED") return l->Sorted();
  } else if (C == TStream::StaticClass()) {
    auto* st = Self<TStream>(Instance);
    if (N == "POSITION") return Variant(st->Position());
    if (N == "SIZE") return Variant(st->Size());
  } else if (C == TComponent::StaticClass() && N == "OWNER") {
    return Ref(Self<TComponent>(Instance)->Owner());
  } else if (C == TscXMLItem::StaticClass()) {
    auto* x = Self<TscXMLItem>(Instance);
    // Scripts know Data as an Integer, so the value is narrowed to 32 bits on the way out.
    if (N == "DATA") return static_cast<int32_t>(x->Data);
    if (N == "COUNT") return x->Count();
    if (N == "NAME") return Variant(x->Name);
    if (N == "PARENT") return Ref(x->Parent);
    if (N == "TEXT") return Variant(x->Text);
  } else if (C == TscXMLDocument::StaticClass() && N == "ROOT") {
    return Ref(Self<TscXMLDocument>(Instance)->Root());
  }
  return 0;
}

// Handles the properties registered with a setter. Other names fall through without effect, and a
// nil instance raises a script error in the branches that use Self.
void TClassesFunctions::SetProp(TObject* Instance, TClass C, const std::string& N, const Variant& V) {
  if (C == TStrings::StaticClass()) {
    auto* l = Self<TStrings>(Instance);
    if (N == "COMMATEXT")
      l->SetCommaText(VarToStr(V));
    else if (N == "TEXT")
      l->SetText(VarToStr(V));
  } else if (C == TStringList::StaticClass()) {
    auto* l = Self<TStringList>(Instance);
    if (N == "DUPLICATES") {
      int d = V.AsInteger();
      // The test precedes the cast so that no number outside the enumeration is stored in it; a
      // script that assigns 3, one past dupError, gets a range error and the list keeps its old
      // mode.
      if (d < dupIgnore || d > dupError)
        throw ERangeError("Invalid duplicates mode: " + std::to_string(d));
      l->SetDuplicates(static_cast<TDuplicates>(d));
    } else if (N == "SORTED") {
      l->SetSorted(V.AsBoolean());
    }
  } else if (C == TStream::StaticClass() && N == "POSITION") {
    // Read as a 64-bit value, so a position above 2147483647 is not cut off at this point.
    Self<TStream>(Instance)->SetPosition(V.AsInt64());
  } else if (C == TscXMLItem::StaticClass()) {
    // Name, Text and Data are plain fields, so the assignments take effect directly, without a
    // setter in between.
    auto* x = Self<TscXMLItem>(Instance);
    if (N == "DATA")
      x->Data = V.AsInteger();
    else if (N == "NAME")
      x->Name = VarToStr(V);
    else if (N == "TEXT")
      x->Text = VarToStr(V);
  }
}

}  // namespace

void scStartClassesRTTI() {
  // Keeps a second start from registering everything twice. Without a global script nothing is
  // created, and the call may be repeated later.
  if (gClassesFunctions) return;
  if (TscScript* s = scGlobalScript()) gClassesFunctions = new TClassesFunctions(s);
}

void scStopClassesRTTI() {
  // The destructor withdraws the items from the script; clearing the pointer then allows a fresh
  // start.
  delete gClassesFunctions;
  gClassesFunctions = nullptr;
}
