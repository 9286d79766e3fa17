// The script program (TscScript), its items (variables, parameters, procedures, native classes,
// members and helpers, designators) and the statements that run them.
//
// Every script value is a Variant; an object travels as its 32-bit handle from the handle table
// (scObjectToValue / scValueToObject) and the item's type code, not the variant, says it is an object.
// Names are resolved once at compile time; at run time designators walk pre-resolved targets.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/rtl/component.h"
#include "platform/rtl/object.h"
#include "platform/rtl/variant.h"

class TscScript;
class TscXMLItem;
class TscClassVariable;
class TscStatement;
class TscExpression;
class TscSetExpression;

// Script type codes.
using TscTypeCode = uint8_t;
enum : TscTypeCode {
  tcInteger = 0, tcBoolean = 1, tcFloat = 2, tcChar = 3, tcString = 4, tcClass = 5,
  tcArray = 6, tcVariant = 7, tcEnum = 8, tcConstructor = 9
};

// Arguments of a native call, element 0 being the first declared parameter. Elements of var
// parameters are copied back into the script after the call.
using TscArgs = std::vector<Variant>;
// Native method: (instance or null, class reference of the registering class item, routine name
// in upper case, arguments). For a global function instance and class are null. For a
// constructor the instance is null and scConstructingClass() names the class to build.
using TscMethodCallback =
    std::function<Variant(TObject* Instance, TClass ClassRef, const std::string& Name, TscArgs& Params)>;
// The arguments of a native function reached directly (TscMethodHelper::Direct): element k is
// the k-th argument's value, read where it lives (a variable, a constant, the call's own
// temporary) rather than copied; valid during the call only.
class TscArgRefs {
public:
  TscArgRefs(const Variant* const* AArgs, size_t ACount) noexcept : FArgs(AArgs), FCount(ACount) {}
  const Variant& operator[](size_t I) const noexcept { return *FArgs[I]; }
  size_t size() const noexcept { return FCount; }

private:
  const Variant* const* FArgs;
  size_t FCount;
};
// A native function's code called directly by a call by name alone, beside its callback: Data
// is what the registrar set with it. It reads its arguments only and runs no script code (an
// argument read in place must not change under it).
using TscDirectFunction = Variant (*)(void* Data, const TscArgRefs& Args);
using TscPropertyGetCallback =
    std::function<Variant(TObject* Instance, TClass ClassRef, const std::string& Name)>;
using TscPropertySetCallback =
    std::function<void(TObject* Instance, TClass ClassRef, const std::string& Name, const Variant& Value)>;
using TscGetUnitEvent = std::function<void(TscScript* Sender, const std::string& UnitName, std::string& UnitText)>;
// A line hook (OnRunLine): a callable that also counts, process-wide, the hooks that are set, so
// that statements skip looking for one through their scopes while none is.
class TscRunLineEvent {
public:
  using Function = std::function<void(TscScript* Sender, const std::string& UnitName, const std::string& SourcePos)>;
  TscRunLineEvent() = default;
  TscRunLineEvent(std::nullptr_t) {}
  template <class F, std::enable_if_t<!std::is_same_v<std::decay_t<F>, TscRunLineEvent> &&
                                          !std::is_same_v<std::decay_t<F>, std::nullptr_t>,
                                      int> = 0>
  TscRunLineEvent(F&& Fn) {
    Put(Function(std::forward<F>(Fn)));
  }
  TscRunLineEvent(const TscRunLineEvent& Other) { Put(Function(Other.FFunction)); }
  TscRunLineEvent(TscRunLineEvent&& Other) noexcept { Take(Other); }
  ~TscRunLineEvent() { Put(Function()); }
  TscRunLineEvent& operator=(const TscRunLineEvent& Other) {
    if (this != &Other) Put(Function(Other.FFunction));
    return *this;
  }
  TscRunLineEvent& operator=(TscRunLineEvent&& Other) noexcept {
    if (this != &Other) {
      Put(Function());
      Take(Other);
    }
    return *this;
  }
  TscRunLineEvent& operator=(std::nullptr_t) {
    Put(Function());
    return *this;
  }
  template <class F, std::enable_if_t<!std::is_same_v<std::decay_t<F>, TscRunLineEvent> &&
                                          !std::is_same_v<std::decay_t<F>, std::nullptr_t>,
                                      int> = 0>
  TscRunLineEvent& operator=(F&& Fn) {
    Put(Function(std::forward<F>(Fn)));
    return *this;
  }
  explicit operator bool() const { return static_cast<bool>(FFunction); }
  void operator()(TscScript* Sender, const std::string& UnitName, const std::string& SourcePos) const {
    FFunction(Sender, UnitName, SourcePos);
  }
  // Some hook is set somewhere.
  static bool AnySet() { return FSetCount.load(std::memory_order_relaxed) != 0; }

private:
  void Put(Function&& Fn) {
    const bool was = static_cast<bool>(FFunction);
    FFunction = std::move(Fn);
    const bool now = static_cast<bool>(FFunction);
    if (was != now) FSetCount.fetch_add(now ? 1 : -1, std::memory_order_relaxed);
  }
  void Take(TscRunLineEvent& Other) noexcept {
    Function fn = std::move(Other.FFunction);
    Other.FFunction = nullptr;
    if (fn) FSetCount.fetch_sub(1, std::memory_order_relaxed);
    Put(std::move(fn));
  }
  Function FFunction;
  static inline std::atomic<int> FSetCount{0};
};

// While a constructor callback runs: the class the script asked to construct.
TClass scConstructingClass();

// The object of a script value. Null, Unassigned and 0 give nil; an integer that is no live
// handle raises EInvalidPointer "Invalid object reference" instead of being dereferenced.
TObject* scValueToObject(const Variant& V);
// The script value of an object: its handle as a 32-bit integer (0 for nil).
Variant scObjectToValue(TObject* Obj);

// An owned list of items (base of items and statements).
class TscItemList {
public:
  TscItemList() = default;
  TscItemList(const TscItemList&) = delete;
  TscItemList& operator=(const TscItemList&) = delete;
  virtual ~TscItemList();
  virtual void Clear();
  int Count() const { return static_cast<int>(FList.size()); }
  void AddItem(TscItemList* Item) { FList.push_back(Item); }
  void InsertItem(int Index, TscItemList* Item);
  void RemoveItem(TscItemList* Item);
  // Raises EListError for an index outside the list.
  TscItemList* Get(int Index) const;
  TscItemList* operator[](int Index) const { return Get(Index); }

protected:
  std::vector<TscItemList*> FList;
  friend class TscDesignator;
};

class TscParamItem;

// Kind bits of an item, so that the run-time paths test a byte instead of the class hierarchy.
enum : uint8_t {
  kfVariable = 1, kfStringVariable = 2, kfParam = 4, kfProc = 8, kfHelper = 16, kfDesignator = 32, kfClass = 64
};

class TscCustomVariable : public TscItemList {
public:
  TscCustomVariable(const std::string& AName, TscTypeCode ATypeCode, const std::string& ATypeName);
  uint8_t ItemKind = 0;
  bool Is(uint8_t KindBit) const { return (ItemKind & KindBit) != 0; }

  TObject* Registrar = nullptr;
  bool IsMacro = false;
  bool ReadOnly = false;
  std::string Name;
  bool ResultWanted = true;
  TscCustomVariable* Reference = nullptr;
  std::string SourcePos;
  TscTypeCode TypeCode;
  std::string TypeName;
  Variant Value;

  virtual void SetValue(const Variant& V);
  virtual Variant GetValue();

  TscParamItem* Param(int Index) const;
  int ParamCount() const { return Count(); }
  int RequiredParamCount() const;
  std::string TypeDisplayName() const;
};

// The value slot of an item whose GetValue and SetValue only read and write Value (a plain
// variable, constant or parameter), so that the run-time paths can use it without a virtual call
// or a copy; null for every other item. Writers still honour ReadOnly.
Variant* scPlainSlot(TscCustomVariable* Item);

class TscVariable : public TscCustomVariable {
public:
  TscVariable(const std::string& AName, TscTypeCode ATypeCode, const std::string& ATypeName)
      : TscCustomVariable(AName, ATypeCode, ATypeName) {
    ItemKind |= kfVariable;
  }
};

class TscTypeVariable : public TscCustomVariable {
public:
  using TscCustomVariable::TscCustomVariable;
};

// Char and String variables: the text lives in a native string.
class TscStringVariable : public TscVariable {
public:
  TscStringVariable(const std::string& AName, TscTypeCode ATypeCode, const std::string& ATypeName)
      : TscVariable(AName, ATypeCode, ATypeName) {
    ItemKind |= kfStringVariable;
  }
  // The text.
  const std::string& Text() const { return FString; }
  // The text for a change in place (an append, a character written, a saved text put back): the
  // value kept for reading is made again on the next read. The kept value itself lives on until
  // then, so a reference to it read before the change (s := s + s) stays valid.
  std::string& ChangeText() {
    FTextPtr = nullptr;
    return FString;
  }
  void SetValue(const Variant& V) override;
  // The text as a value. Reading the same text again shares the value made last time instead of
  // copying the text into a new one (a variant's text is shared, and copied before it changes).
  Variant GetValue() override { return TextValue(); }
  // The same value read in place: it lives in the variable until the variable is next read or
  // written.
  const Variant& TextValue() {
    // Every change of the text goes through ChangeText or SetValue, which mark the kept value
    // out of date: a read compares nothing.
    if (!FTextPtr) [[unlikely]] KeepText();
    return FText;
  }

private:
  [[gnu::noinline]] void KeepText();
  std::string FString;
  Variant FText;  // a value of the text last read, up to date while FTextPtr is set
  const std::string* FTextPtr = nullptr;  // its text
};

class TscParamItem : public TscCustomVariable {
public:
  TscParamItem(const std::string& AName, TscTypeCode ATypeCode, const std::string& ATypeName)
      : TscCustomVariable(AName, ATypeCode, ATypeName) {
    ItemKind |= kfParam;
  }
  Variant DefaultValue = Null();
  bool Optional = false;
  bool ByReference = false;
};

class TscProcVariable : public TscCustomVariable {
public:
  TscProcVariable(const std::string& AName, bool AIsFunction, TscScript* AParent,
                  const std::string& ATypeName, TscTypeCode ATypeCode);
  ~TscProcVariable() override;
  bool Executing = false;
  bool IsFunction = false;
  TscScript* LocalScope;
  Variant GetValue() override;
  // Runs the routine with the parameters already assigned and puts its result (Null for a
  // procedure) into Out; a recursion that has run its stack segment low continues on the next.
  void Invoke(Variant& Out);
  // The variables and parameters of LocalScope that a recursive call saves and restores: the
  // value slot of each, and apart the String variables, whose text is saved instead.
  struct LocalSlots {
    std::vector<Variant*> Values;
    std::vector<TscStringVariable*> Texts;
  };
  inline const LocalSlots& Locals();

private:
  friend class TscDesignatorNode;
  [[gnu::always_inline]] inline void Call(Variant& Out);
  void CollectLocals();
  LocalSlots FLocals;
  int FLocalsItemCount = -1;
  Variant* FResultSlot = nullptr;  // Result's value when it is a plain variable
};

// Members reached after a dot or an index: the designator fills the three fields before each use.
class TscCustomHelper : public TscCustomVariable {
public:
  TscCustomHelper(const std::string& AName, TscTypeCode ATypeCode, const std::string& ATypeName)
      : TscCustomVariable(AName, ATypeCode, ATypeName) {
    ItemKind |= kfHelper;
  }
  TscCustomVariable* PrevItem = nullptr;
  Variant PrevValue;
  TscScript* CallerProgram = nullptr;
};

class TscPropertyHelper : public TscCustomHelper {
public:
  using TscCustomHelper::TscCustomHelper;
  TClass ClassRef = nullptr;
  bool ViaTypeInfo = false;
  TscPropertyGetCallback ReadCallback;
  TscPropertySetCallback WriteCallback;
  Variant GetValue() override;
  void SetValue(const Variant& V) override;
};

class TscMethodHelper : public TscCustomHelper {
public:
  using TscCustomHelper::TscCustomHelper;
  std::string Category;
  TClass ClassRef = nullptr;
  std::string Description;
  bool IsIndexedProperty = false;
  TscMethodCallback Callback;
  std::string Declaration;
  Variant GetValue() override;
  void SetValue(const Variant& V) override;
  // A call by the function's name alone (no instance or class before it) with the arguments in
  // Args: what GetValue does once the parameters are read, for the call node that hands the
  // arguments over directly. Only for helpers that take it (PlainCall).
  Variant CallPlain(TscArgs& Args);
  // Whether a call by name alone can go to CallPlain: a method that is no constructor or indexed
  // property, has a callback and takes no var parameter.
  bool PlainCall() const;
  // Optional, for a function that only reads its arguments and runs no script code: its code
  // for calls by name alone that can go to CallPlain, taking the arguments in place (no vector,
  // no copies, no name). Every other call goes through Callback, which must do the same.
  TscDirectFunction Direct = nullptr;
  void* DirectData = nullptr;
  // Direct, leaving the helper as CallPlain does.
  Variant CallDirect(const TscArgRefs& Args) {
    PrevItem = nullptr;
    if (!PrevValue.IsNull()) [[unlikely]] PrevValue = Null();
    return Direct(DirectData, Args);
  }

private:
  std::string FUpperName;  // the name the callback receives, made on the first call
  const std::string& UpperName() {
    if (FUpperName.empty()) [[unlikely]] MakeUpperName();
    return FUpperName;
  }
  void MakeUpperName();
};

class TscEventHelper : public TscCustomHelper {
public:
  using TscCustomHelper::TscCustomHelper;
  TClass ClassRef = nullptr;
  // The event adapter class (a descendant of the engine's event adapter base) that connects a
  // script procedure to the native event.
  TClass AdapterClass = nullptr;
  // Reading an event property gives the empty string; writing binds the script procedure the
  // value names (nil or 0 removes the handler), see sc_ievents.h.
  Variant GetValue() override { return Variant(std::string()); }
  void SetValue(const Variant& V) override;
};

class TscArrayHelper : public TscCustomHelper {
public:
  using TscCustomHelper::TscCustomHelper;
  Variant GetValue() override;
  void SetValue(const Variant& V) override;
  // Number of index parameters that take part (1..3).
  int DimCount() const;
};

class TscStringHelper : public TscCustomHelper {
public:
  using TscCustomHelper::TscCustomHelper;
  Variant GetValue() override;
  void SetValue(const Variant& V) override;
};

class TscOLEHelper : public TscCustomHelper {
public:
  using TscCustomHelper::TscCustomHelper;
  Variant GetValue() override;
  void SetValue(const Variant& V) override;
  // Calls the member through the automation interface of PrevValue. Flags: 1 method, 2 get,
  // 4 put. Raises "OLE error XXXXXXXX: Name" when the call fails.
  void Invoke(const TscArgs& Args, Variant& Result, uint16_t Flags);
};

class TscClassVariable : public TscCustomVariable {
public:
  // Published properties of the class (run-time type information) become members at once.
  TscClassVariable(TClass AClassRef, const std::string& AAncestorName);
  void AddTypeInfoProperties(TClass AClass);
  ~TscClassVariable() override;
  std::string AncestorName;
  TClass ClassRef;
  TscCustomVariable* DefaultProperty = nullptr;
  TscItemList Members;
  TscScript* Program = nullptr;

  // The member of this class or of its ancestors (case-insensitive), null when none.
  TscCustomVariable* Find(const std::string& MemberName) const;
  int MemberCount() const { return Members.Count(); }
  TscCustomVariable* Member(int Index) const;

  TscMethodHelper* AddMethod(const std::string& Declaration, TscMethodCallback Callback);
  TscMethodHelper* AddConstructor(const std::string& Declaration, TscMethodCallback Callback);
  TscPropertyHelper* AddProperty(const std::string& AName, const std::string& ATypeName,
                                 TscPropertyGetCallback Read, TscPropertySetCallback Write = nullptr);
  TscMethodHelper* AddIndexProperty(const std::string& AName, const std::string& IndexTypes,
                                    const std::string& ATypeName, TscMethodCallback Callback, bool IsReadOnly);
  TscMethodHelper* AddDefaultProperty(const std::string& AName, const std::string& IndexTypes,
                                      const std::string& ATypeName, TscMethodCallback Callback, bool IsReadOnly);
  TscEventHelper* AddEvent(const std::string& AName, TClass AAdapterClass = nullptr);

  // A type cast when the parameter holds a value; otherwise nothing is built here (construction
  // happens when the constructor member runs), so reading a class alone creates no object.
  Variant GetValue() override;
};

class TscDesignatorItem : public TscItemList {
public:
  TscCustomVariable* Target = nullptr;
  std::string SourcePos;
  bool IndexApplied = false;
  TscExpression* Arg(int Index) const;
  // Some argument is passed to a var parameter (found on the first call).
  bool HasVarParams();

private:
  int8_t FHasVarParams = -1;
};

class TscDesignator : public TscCustomVariable {
public:
  explicit TscDesignator(TscScript* AProgram);
  ~TscDesignator() override;
  uint8_t Kind = 0;
  TscScript* Program;
  TscCustomVariable* LinkedItem = nullptr;
  TscDesignatorItem* IndexList = nullptr;
  std::unique_ptr<TscXMLItem> DeferredElement;
  // The language the deferred element was written in, and the with-variables in scope there.
  std::string DeferredLanguage;
  std::vector<std::string> DeferredWith;

  TscDesignatorItem* Item(int Index) const { return static_cast<TscDesignatorItem*>(Get(Index)); }
  TscDesignatorItem* LastItem() const { return Item(Count() - 1); }
  void DeferredCompile() {
    if (DeferredElement) CompileDeferredElement();
  }
  void ComputeKind();
  void TakeOver(TscDesignator* Other);
  Variant GetValue() override;
  void SetValue(const Variant& V) override;

protected:
  Variant Walk(bool Assign, const Variant* AssignValue);
  // A designator of one item read for its value (a variable, F(args) with F a script routine or
  // a native function): Walk's steps for that item without the bookkeeping of a chain.
  Variant ReadSingle(TscDesignatorItem* Item, TscCustomVariable* T);
  // ReadSingle of a call with var parameters: their values reach the arguments after the
  // caller's locals are back.
  Variant ReadWithVarParams(TscDesignatorItem* Item, TscCustomVariable* T);

private:
  void CompileDeferredElement();
};

// Stores a value into a variant slot. The variant's assignment operators are out of line; a
// destroy-and-construct pair is inline and does the same for every kind (the copy constructor
// only takes a reference and cannot fail), which matters on the paths that run per statement.
// A slot holding a number, Null or Empty owns nothing and is simply overwritten.
// An Integer is rebuilt from its 32 bits rather than copied whole: a value that was just
// built (two narrower stores) is then read back at the width it was written, which the processor
// forwards at once instead of stalling until the stores complete.
[[gnu::always_inline]] inline void scStore(Variant& Slot, const Variant& V) {
  if (&Slot == &V) return;
  const bool integer = V.VType() == varInteger;
  const int32_t i = V.Data().I32;
  if (Variant::IsManagedType(Slot.VType())) Slot.~Variant();
  if (integer) new (&Slot) Variant(i);
  else new (&Slot) Variant(V);
}
[[gnu::always_inline]] inline void scStore(Variant& Slot, Variant&& V) {
  if (&Slot == &V) return;
  if (V.VType() == varInteger) {
    const int32_t i = V.Data().I32;
    if (Variant::IsManagedType(Slot.VType())) Slot.~Variant();
    new (&Slot) Variant(i);
    return;
  }
  if (Variant::IsManagedType(Slot.VType())) Slot.~Variant();
  new (&Slot) Variant(std::move(V));
}
[[gnu::always_inline]] inline void scStoreInt(Variant& Slot, int32_t V) {
  if (Variant::IsManagedType(Slot.VType())) Slot.~Variant();
  new (&Slot) Variant(V);
}

// L op R for +, - and * on two integer values (Integer or Int64) as the general variant operator
// computes it: an Int64 as soon as one operand is one or the result leaves the 32-bit range, an
// Integer otherwise. False, with Out untouched, for any other operands and when the result
// leaves the 64-bit range (which the general operator turns into a Double). Out may be L or R.
[[gnu::always_inline]] inline bool scTryWideInt(TVarOp Op, const Variant& L, const Variant& R, Variant& Out) {
  const TVarType tl = L.VType(), tr = R.VType();
  if ((tl != varInteger && tl != varInt64) || (tr != varInteger && tr != varInt64)) return false;
  const int64_t a = tl == varInteger ? int64_t(L.Data().I32) : L.Data().I64;
  const int64_t b = tr == varInteger ? int64_t(R.Data().I32) : R.Data().I64;
  int64_t v;
  switch (Op) {
    case opAdd: if (__builtin_add_overflow(a, b, &v)) return false; break;
    case opSubtract: if (__builtin_sub_overflow(a, b, &v)) return false; break;
    case opMultiply: if (__builtin_mul_overflow(a, b, &v)) return false; break;
    default: return false;
  }
  if (Variant::IsManagedType(Out.VType())) Out.~Variant();
  if (tl == varInteger && tr == varInteger && v >= INT32_MIN && v <= INT32_MAX) new (&Out) Variant(int32_t(v));
  else new (&Out) Variant(v);
  return true;
}

class TscVariableDesignator : public TscDesignator {
public:
  using TscDesignator::TscDesignator;
  Variant GetValue() override { return Reference->GetValue(); }
  void SetValue(const Variant& V) override { Reference->SetValue(V); }
};

class TscStringDesignator : public TscDesignator {
public:
  using TscDesignator::TscDesignator;
  Variant GetValue() override;
  void SetValue(const Variant& V) override;
};

class TscArrayDesignator : public TscDesignator {
public:
  using TscDesignator::TscDesignator;
  Variant GetValue() override;
  void SetValue(const Variant& V) override;

private:
  void Prepare();
};

// A set constructor such as [1, 3..5]: entries are expressions; a null entry marks a range.
class TscSetExpression : public TscCustomVariable {
public:
  TscSetExpression() : TscCustomVariable("", tcVariant, "") {}
  void AddEntry(TscExpression* E);
  void AddRange() { FEntries.push_back(nullptr); }
  Variant GetValue() override;
  bool Contains(const Variant& V);
  ~TscSetExpression() override;

private:
  std::vector<TscExpression*> FEntries;
};

// ---- Statements ------------------------------------------------------------------------------

class TscStatement : public TscItemList {
public:
  TscStatement(TscScript* AProgram, const std::string& ASourcePos, const std::string& AUnitName);
  TscScript* Program;
  std::string SourcePos;
  std::string UnitName;
  TscStatement* Statement(int Index) const { return static_cast<TscStatement*>(FList[static_cast<size_t>(Index)]); }
  virtual void Execute();
  // Calls the first line hook (OnRunLine) found from the statement's program outwards.
  inline void ReportLine();
  void CallLineHook();

  // Runs the statements of the list; stops on break, continue, exit and termination.
  void RunList();
  // RunList, with a list of one or two statements run without a call of its own (a deep
  // script recursion nests fewer native calls per script call).
  [[gnu::always_inline]] inline void RunStatements();
};

class TscAssignmentStmt : public TscStatement {
public:
  using TscStatement::TscStatement;
  ~TscAssignmentStmt() override;
  TscDesignator* Target = nullptr;
  TscExpression* Source = nullptr;
  TscCustomVariable* TargetItem = nullptr;
  TscCustomVariable* SourceItem = nullptr;
  // The value slot of a plain target variable (see scPlainSlot), stored into directly.
  Variant* TargetSlot = nullptr;
  // The source's value when it is a constant or a plain variable (read in place), else null;
  // and whether target and source are both typed Integer (their arithmetic wraps at 32 bits).
  const Variant* SourceLeaf = nullptr;
  bool IntOps = false;
  void Optimize();
  void Execute() override;

protected:
  // The assignment itself (also the first half of a return statement).
  [[gnu::always_inline]] inline void Assign();
};

// "return e" in a function: the assignment of its result and the exit from it in one statement.
class TscReturnStmt : public TscAssignmentStmt {
public:
  using TscAssignmentStmt::TscAssignmentStmt;
  void Execute() override;
};

class TscAssignPlusStmt : public TscAssignmentStmt {
public:
  using TscAssignmentStmt::TscAssignmentStmt;
  void Execute() override;
};
class TscAssignMinusStmt : public TscAssignmentStmt {
public:
  using TscAssignmentStmt::TscAssignmentStmt;
  void Execute() override;
};
class TscAssignMulStmt : public TscAssignmentStmt {
public:
  using TscAssignmentStmt::TscAssignmentStmt;
  void Execute() override;
};
class TscAssignDivStmt : public TscAssignmentStmt {
public:
  using TscAssignmentStmt::TscAssignmentStmt;
  void Execute() override;
};
// "s := s & e" on a String variable: the text of e is appended in place.
class TscAssignCatStmt : public TscAssignmentStmt {
public:
  using TscAssignmentStmt::TscAssignmentStmt;
  void Execute() override;
};

class TscCallStmt : public TscStatement {
public:
  using TscStatement::TscStatement;
  ~TscCallStmt() override;
  TscDesignator* Target = nullptr;
  std::string Modifier;
  void Execute() override;
  // "x++" or "x--" on a plain variable holding an Integer, stepped in its slot as Execute does
  // it (no variant built and moved); false, having done nothing, when the step needs the
  // general path (a call, another value, an untyped step leaving the 32-bit range, the first run).
  [[gnu::always_inline]] bool StepInPlace() {
    if (!FStepSlot) return false;
    Variant& v = *FStepSlot;
    if (v.VType() != varInteger || Target->Reference->ReadOnly) return false;
    const int32_t x = v.Data().I32;
    if (!FIntTyped && x == FStepLimit) return false;
    new (&v) Variant(static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(FStep)));
    return true;
  }

private:
  // Everything but the step of an Integer in its slot: the first run, calls, other values.
  [[gnu::noinline]] void ExecuteGeneral();
  char FModifier = 0;       // ' ' for a call, '+' or '-' for "x++" or "x--" (0: not known yet)
  bool FIntTyped = false;   // the target is an Integer variable (its steps wrap at 32 bits)
  Variant* FStepSlot = nullptr;  // "x++" and "x--" on a plain variable change its value in place
  int32_t FStep = 0;
  int32_t FStepLimit = 0;  // the value an untyped step would take out of the 32-bit range
};

class TscIfStmt : public TscStatement {
public:
  TscIfStmt(TscScript* AProgram, const std::string& ASourcePos, const std::string& AUnitName);
  ~TscIfStmt() override;
  TscExpression* Condition = nullptr;
  TscStatement* ElseList;
  void Execute() override;
};

class TscCaseSelector : public TscStatement {
public:
  using TscStatement::TscStatement;
  ~TscCaseSelector() override;
  TscSetExpression* Values = nullptr;
  bool Matches(const Variant& V);
};

class TscCaseStmt : public TscStatement {
public:
  TscCaseStmt(TscScript* AProgram, const std::string& ASourcePos, const std::string& AUnitName);
  ~TscCaseStmt() override;
  TscExpression* Condition = nullptr;
  TscStatement* ElseList;
  // C++Script and JScript: a break inside a branch leaves the switch (and is cleared there).
  bool BreakEndsCase = false;
  void Execute() override;
};

class TscRepeatStmt : public TscStatement {
public:
  using TscStatement::TscStatement;
  ~TscRepeatStmt() override;
  TscExpression* Condition = nullptr;
  bool InvertedCondition = false;
  void Execute() override;
};

class TscWhileStmt : public TscStatement {
public:
  using TscStatement::TscStatement;
  ~TscWhileStmt() override;
  TscExpression* Condition = nullptr;
  void Execute() override;
};

class TscForStmt : public TscStatement {
public:
  using TscStatement::TscStatement;
  ~TscForStmt() override;
  TscExpression* BeginValue = nullptr;
  bool Descending = false;
  TscExpression* EndValue = nullptr;
  TscCustomVariable* LoopVariable = nullptr;
  void Execute() override;
};

class TscVbForStmt : public TscStatement {
public:
  using TscStatement::TscStatement;
  ~TscVbForStmt() override;
  TscExpression* BeginValue = nullptr;
  TscExpression* EndValue = nullptr;
  TscExpression* StepValue = nullptr;
  TscCustomVariable* LoopVariable = nullptr;
  void Execute() override;
};

class TscCppForStmt : public TscStatement {
public:
  TscCppForStmt(TscScript* AProgram, const std::string& ASourcePos, const std::string& AUnitName);
  ~TscCppForStmt() override;
  TscStatement* InitList;
  TscExpression* Condition = nullptr;
  TscStatement* StepList;
  void Execute() override;
};

class TscTryStmt : public TscStatement {
public:
  TscTryStmt(TscScript* AProgram, const std::string& ASourcePos, const std::string& AUnitName);
  ~TscTryStmt() override;
  bool IsExcept = false;
  TscStatement* HandlerList;
  void Execute() override;
};

class TscBreakStmt : public TscStatement {
public:
  using TscStatement::TscStatement;
  void Execute() override;
};
class TscContinueStmt : public TscStatement {
public:
  using TscStatement::TscStatement;
  void Execute() override;
};
class TscExitStmt : public TscStatement {
public:
  using TscStatement::TscStatement;
  void Execute() override;
};

class TscWithStmt : public TscStatement {
public:
  using TscStatement::TscStatement;
  ~TscWithStmt() override;
  TscDesignator* Target = nullptr;
  TscCustomVariable* WithVariable = nullptr;
  void Execute() override;
};

// ---- The program -----------------------------------------------------------------------------

class TscScript : public TComponent {
  ORV_CLASS(TscScript, TComponent)
public:
  explicit TscScript(TComponent* AOwner = nullptr);
  ~TscScript() override;

  TObject* Registrar = nullptr;
  // Run flags, side by side so that a call clears them at once.
  bool BreakFlag = false, ContinueFlag = false, ExitFlag = false, Terminated = false, Running = false;
  std::string ErrorText;
  std::string ErrorPosition;
  std::string ErrorUnitName;
  bool ExtendedIdentChars = false;
  std::vector<std::string> Lines;
  bool RanAsMain = false;
  TscGetUnitEvent OnGetILUnit;
  TscGetUnitEvent OnGetUnit;
  TscRunLineEvent OnRunLine;
  TscScript* Parent = nullptr;
  TscScript* ActiveLocalScope = nullptr;
  TscStatement* MainStatement;
  std::string SyntaxType = "PascalScript";
  // One "unit=12,14,15," entry per unit.
  std::vector<std::string> ExecutableLines;

  // Item table: sorted by name without regard to case; among equal names the last added wins.
  // Adding and finding take logarithmic time, so a long declaration list compiles in linear time.
  void AddItem(const std::string& AName, TscCustomVariable* Item);
  int ItemCount() const { return static_cast<int>(FItems.size()); }
  // Calls Fn(Name, Item) for every item in table order; Fn must not change the table.
  template <class F>
  void ForEachItem(F&& Fn) const {
    for (const auto& e : FItems) Fn(e.first, e.second);
  }
  void RemoveItem(TscCustomVariable* Item);
  void Clear();
  void RemoveItems(TObject* ARegistrar);
  void ClearItems(TObject* ARegistrar);
  TscCustomVariable* FindLocal(const std::string& AName) const;
  TscCustomVariable* Find(const std::string& AName) const;
  TscClassVariable* FindClassItem(const std::string& AName) const;
  void SetLines(const std::vector<std::string>& ALines) { Lines = ALines; }
  void SetText(const std::string& Text);
  std::string Text() const;

  bool Compile();
  void Execute();
  void Terminate();
  Variant Evaluate(const std::string& Expression);
  Variant CallFunction(const std::string& AName, const Variant& Params);
  Variant CallFunctionVarParams(const std::string& AName, Variant& Params);
  void ReportLine(const std::string& AUnitName, const std::string& ASourcePos);
  void NoteExecutableLine(const std::string& AUnitName, const std::string& ASourcePos);
  bool IsExecutableLine(int Line, const std::string& AUnitName = "") const;

  // Registration.
  void AddBaseType(const std::string& AName, TscTypeCode ACode);
  TscClassVariable* AddClass(TClass AClass, const std::string& AncestorName);
  void AddConst(const std::string& AName, const std::string& ATypeName, const Variant& AValue);
  void AddVariable(const std::string& AName, const std::string& ATypeName, const Variant& AValue);
  void AddObject(const std::string& AName, TObject* Obj);
  void AddEnum(const std::string& ATypeName, const std::string& Names);
  void AddEnumSet(const std::string& ATypeName, const std::string& Names);
  TscMethodHelper* AddMethod(const std::string& Declaration, TscMethodCallback Callback,
                             const std::string& Category = "", const std::string& Description = "");

private:
  struct NameLess {
    bool operator()(const std::string& A, const std::string& B) const;
  };
  Variant CallProc(const std::string& AName, const Variant& Params, Variant* Out);
  std::multimap<std::string, TscCustomVariable*, NameLess> FItems;
  // The lines already noted per unit, so that noting stays cheap for long scripts.
  std::vector<std::pair<std::string, std::vector<bool>>> FNotedLines;
};

inline const TscProcVariable::LocalSlots& TscProcVariable::Locals() {
  if (FLocalsItemCount != LocalScope->ItemCount()) CollectLocals();
  return FLocals;
}

inline void TscStatement::RunStatements() {
  const size_t n = FList.size();
  TscScript* const p = Program;
  if (n == 1) {
    if (!p->Terminated) static_cast<TscStatement*>(FList[0])->Execute();
    return;
  }
  if (n == 2) {
    // A routine of a test and a return, say: RunList's steps without its call.
    if (p->Terminated) return;
    static_cast<TscStatement*>(FList[0])->Execute();
    if (p->BreakFlag || p->ContinueFlag || p->ExitFlag || p->Terminated) return;
    static_cast<TscStatement*>(FList[1])->Execute();
    return;
  }
  if (n != 0) RunList();
}

inline void TscStatement::ReportLine() {
  if (TscRunLineEvent::AnySet()) [[unlikely]] CallLineHook();
}

// Raises ERangeError "String too long: ..." when a script text of Length bytes would pass the
// bound of script texts (Length counted in 64 bits, so a sum of two lengths never wraps).
void scCheckTextLength(long long Length);
// The bound of script texts, process-wide: scDefaultMaxStringLength unless a host set another
// (at least 1).
long long scMaxStringLength();
void scSetMaxStringLength(long long Bound);
// Whether the run innermost on this thread (TscScript::Execute, or a routine called from outside)
// was told to stop by TscScript::Terminate, from this or any other thread: the routine running
// innermost is asked, as its statements ask. Built-ins doing long work ask between its pieces
// and leave off.
bool scRunTerminated();

// Language registry.
void RegisterScriptLanguage(const std::string& AName, const std::string& Grammar);
// Raises Exception "Language '%s' not found".
const std::string& scGetScriptLanguageGrammar(const std::string& AName);
void scGetScriptLanguageList(std::vector<std::string>& List);

// The process-wide global script: base types, constants, system functions and every binding.
TscScript* scGlobalScript();
// Frees the global script; later calls of scGlobalScript return null.
void scShutdownGlobalScript();
