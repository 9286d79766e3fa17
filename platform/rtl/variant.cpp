// Variant: storage, conversions, operators and variant arrays (see variant.h for the rules).
#include "platform/rtl/variant.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <ostream>
#include <utility>

#include "platform/rtl/automation.h"
#include "platform/rtl/dateutils.h"
#include "platform/rtl/handletable.h"

// ---------------------------------------------------------------------------------------------
// Heap payloads. A string is shared text with a reference count; a null pointer is the empty
// string, so empty strings never allocate. An array is shared too and copied before a change
// when more than one variant holds it.

struct VarStr {
  // The creator holds the first reference, so a new payload goes straight into a variant without
  // AddRefPayload. Copies add one, and the holder whose decrement finds 1 deletes the object.
  std::atomic<int32_t> Refs{1};
  // Not empty in any VarStr built here, because each place that creates one first tests for empty
  // text and stores a null pointer instead.
  std::string Text;
  explicit VarStr(std::string S) : Text(std::move(S)) {}
};

struct VarArr {
  std::atomic<int32_t> Refs{1};
  // Repeated in the low bits of the owning variant's FType by MakeArray, so it has to be set
  // before that call and stay unchanged afterwards.
  TVarType ElemType = varVariant;
  // One entry per dimension, first dimension first. The product of their element counts is the
  // size of Data, or of Bytes when Raw() is true; the other vector stays empty.
  std::vector<TVarArrayBound> Bounds;
  // Elements with the FIRST index varying fastest, so that changing the last dimension's high
  // bound (the only one VarArrayRedim changes) keeps every element in place.
  std::vector<Variant> Data;
  // Arrays of varByte (blobs, pictures) keep their bytes raw instead of 16 bytes per element;
  // VarArrayLock hands them out.
  std::vector<uint8_t> Bytes;
  bool Raw() const { return ElemType == varByte; }
};

struct Variant::Internal {
  // These three casts check nothing: the caller must have tested FType first. Str and Arr may
  // return null for a null payload, which stands for the empty string in the case of Str.
  static VarStr* Str(const Variant& V) { return static_cast<VarStr*>(V.FData.Ptr); }
  static VarArr* Arr(const Variant& V) { return static_cast<VarArr*>(V.FData.Ptr); }
  static IUnknown* Unk(const Variant& V) { return static_cast<IUnknown*>(V.FData.Ptr); }
  // Stores the payload as it stands and adds no reference, so it suits plain values, or a pointer
  // whose reference passes to the new variant.
  static Variant Make(TVarType T, Payload P) {
    Variant V;
    V.FType = T;
    V.FData = P;
    return V;
  }
  static Variant MakeString(TVarType T, std::string S) {
    Variant V;
    V.FType = T;
    V.FData.Ptr = S.empty() ? nullptr : new VarStr(std::move(S));
    return V;
  }
  // The array of V, unshared first (for a change in place).
  static VarArr* UniqueArr(Variant& V) {
    VarArr* A = Arr(V);
    // A count of 1 means that this variant is the sole holder, so nobody else can see the change.
    // The acquire load pairs with the release in another holder's decrement, so that holder's last
    // use of the array comes before the change made here.
    if (A->Refs.load(std::memory_order_acquire) == 1) return A;
    VarArr* Copy = new VarArr;
    Copy->ElemType = A->ElemType;
    Copy->Bounds = A->Bounds;
    // The copy goes one level deep: strings, objects and nested arrays inside the elements are
    // shared through their own reference counts and are unshared later, when they are changed
    // themselves.
    Copy->Data = A->Data;
    Copy->Bytes = A->Bytes;
    // Gives up this variant's share of the old array but leaves FType alone, which still fits
    // because the copy has the same element type. Pointers to the old VarArr taken from V before
    // this call must not be used for the change.
    V.ReleasePayload();
    V.FData.Ptr = Copy;
    return Copy;
  }
  static Variant MakeArray(VarArr* A) {
    Variant V;
    V.FType = TVarType(varArray | A->ElemType);
    V.FData.Ptr = A;
    return V;
  }
};

using VI = Variant::Internal;

// FType must be a managed type here, as the callers ensure; otherwise the bits of a number would
// be followed as a pointer. Whatever is neither a string nor an array is treated as a COM object.
// Relaxed order is enough for the increments, since the reference being copied already keeps the
// payload alive.
void Variant::AddRefPayload() const noexcept {
  if (!FData.Ptr) return;
  if (FType == varString || FType == varOleStr)
    VI::Str(*this)->Refs.fetch_add(1, std::memory_order_relaxed);
  else if (FType & varArray)
    VI::Arr(*this)->Refs.fetch_add(1, std::memory_order_relaxed);
  else
    VI::Unk(*this)->AddRef();
}

// Drops one reference but changes neither FType nor FData, so the caller must overwrite the
// payload at once or the variant keeps a pointer it no longer owns. The decrement is acq_rel so
// that the last holder sees the other holders' work finished before it deletes.
void Variant::ReleasePayload() noexcept {
  if (!FData.Ptr) return;
  if (FType == varString || FType == varOleStr) {
    VarStr* S = VI::Str(*this);
    if (S->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete S;
  } else if (FType & varArray) {
    VarArr* A = VI::Arr(*this);
    if (A->Refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete A;
  } else {
    VI::Unk(*this)->Release();
  }
}

// Both assignments read Other completely before releasing this variant's payload: Other may
// live inside the array that this variant is about to release (V = V.ElementRef({0})).
Variant& Variant::operator=(const Variant& Other) {
  if (this == &Other) return *this;
  TVarType T = Other.FType;
  Payload D = Other.FData;
  // The new reference is taken before the old payload is let go. If both variants share one
  // payload, or Other lives inside it, the count cannot reach zero in between.
  if (IsManagedType(T)) Other.AddRefPayload();
  if (IsManagedType(FType)) ReleasePayload();
  FType = T;
  FData = D;
  return *this;
}

Variant& Variant::operator=(Variant&& Other) noexcept {
  if (this == &Other) return *this;
  TVarType T = Other.FType;
  Payload D = Other.FData;
  // Other is emptied before the release below, because that release may destroy the array in which
  // Other lives; touching it afterwards would write to freed memory. It also leaves a single owner
  // for the payload, so no count changes.
  Other.FType = varEmpty;
  Other.FData.I64 = 0;
  if (IsManagedType(FType)) ReleasePayload();
  FType = T;
  FData = D;
  return *this;
}

void Variant::Clear() noexcept {
  if (IsManagedType(FType)) ReleasePayload();
  FType = varEmpty;
  // The zero matters beyond tidiness: StrRef is also called on Unassigned operands in Arith and
  // Compare, and it reads the payload as a pointer, where null means empty text.
  FData.I64 = 0;
}

// Appends in place when this variant is the sole holder of its text, which makes building a string
// piece by piece cheap. It returns false, with nothing changed, for a variant that holds no
// string; Unassigned counts as such.
bool Variant::AppendText(std::string_view S) {
  if (!IsString()) return false;
  if (S.empty()) return true;
  VarStr* Own = VI::Str(*this);
  if (!Own) {
    FData.Ptr = new VarStr(std::string(S));
  } else if (Own->Refs.load(std::memory_order_acquire) == 1) {
    Own->Text.append(S.data(), S.size());  // S may be this text itself: append handles that
  } else {
    std::string T;
    T.reserve(Own->Text.size() + S.size());
    T.append(Own->Text).append(S.data(), S.size());
    // The joined text is complete before the shared one is released, since S may point into it.
    // FType is not touched, so an OleStr stays an OleStr.
    ReleasePayload();
    FData.Ptr = new VarStr(std::move(T));
  }
  return true;
}

// A null pointer is accepted and gives the empty string, not Null or Unassigned.
Variant::Variant(const char* S) : Variant(std::string_view(S ? S : "")) {}
Variant::Variant(std::string_view S) : FType(varString) {
  FData.Ptr = S.empty() ? nullptr : new VarStr(std::string(S));
}
Variant::Variant(const std::string& S) : FType(varString) {
  FData.Ptr = S.empty() ? nullptr : new VarStr(S);
}
Variant::Variant(std::string&& S) : FType(varString) {
  FData.Ptr = S.empty() ? nullptr : new VarStr(std::move(S));
}

Variant::Variant(IDispatch* Disp) : FType(varDispatch) {
  // The pointer is converted to IUnknown before it is stored as an untyped pointer, because
  // Internal::Unk casts it back to exactly that type. Storing the IDispatch pointer directly would
  // make that cast rely on both having the same address.
  IUnknown* U = Disp;
  FData.Ptr = U;
  if (U) U->AddRef();
}

Variant::Variant(IUnknown* Unk) : FType(varUnknown) {
  FData.Ptr = Unk;
  if (Unk) Unk->AddRef();
}

Variant Variant::FromDate(TDateTime V) noexcept {
  Payload P;
  P.Dbl = V;
  return VI::Make(varDate, P);
}

Variant Variant::FromCurrencyRaw(int64_t Scaled) noexcept {
  Payload P;
  P.I64 = Scaled;
  return VI::Make(varCurrency, P);
}

Variant Variant::FromOleStr(std::string S) { return VI::MakeString(varOleStr, std::move(S)); }

Variant Variant::FromError(int32_t Code) noexcept {
  Payload P;
  // Clears the whole 64-bit payload first, so that the half not covered by the 32-bit code does
  // not hold stray bits.
  P.I64 = 0;
  P.I32 = Code;
  return VI::Make(varError, P);
}

Variant Variant::MakeNull() noexcept {
  Payload P;
  P.I64 = 0;
  return VI::Make(varNull, P);
}

// Works for both string types and for Unassigned, whose null payload reads as empty text. For any
// other type the payload is not a VarStr, so callers check the type first. The reference lasts
// only as long as the variant keeps this text.
const std::string& Variant::StrRef() const noexcept {
  static const std::string Empty;
  const VarStr* S = VI::Str(*this);
  return S ? S->Text : Empty;
}

Variant Null() { return Variant::MakeNull(); }
Variant Unassigned() { return Variant(); }
// An omitted optional argument travels as an error value with this code; VarIsEmptyParam
// recognises it by type and code together.
Variant EmptyParam() { return Variant::FromError(DISP_E_PARAMNOTFOUND); }

// ---------------------------------------------------------------------------------------------
// Errors.

std::string VarTypeAsText(TVarType T) {
  // The array flag is taken off and the rest named by a second call, so varArray with varInteger
  // gives "Array of Integer".
  if (T & varArray) return "Array of " + VarTypeAsText(TVarType(T & varTypeMask));
  switch (T & varTypeMask) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varOleStr: return "OleStr";
    case varDispatch: return "Dispatch";
    case varError: return "Error";
    case varBoolean: return "Boolean";
    case varVariant: return "Variant";
    case varUnknown: return "Unknown";
    case varShortInt: return "ShortInt";
    case varByte: return "Byte";
    case varWord: return "Word";
    case varLongWord: return "LongWord";
    case varInt64: return "Int64";
    case varStrArg: return "StrArg";
    case varString: return "String";
    case varAny: return "Any";
  }
  // A type code without a name is still shown, as a dollar sign and at least four hex digits, so
  // error messages can report it.
  return "$" + IntToHex(int(T & varTypeMask), 4);
}

[[noreturn]] static void CastError(TVarType From, TVarType To) {
  throw EVariantTypeCastError("Could not convert variant of type (" + VarTypeAsText(From) +
                              ") into type (" + VarTypeAsText(To) + ")");
}
[[noreturn]] static void InvalidOp() { throw EVariantInvalidOpError("Invalid variant operation"); }
[[noreturn]] static void Overflow() { throw EVariantOverflowError("Variant overflow"); }
[[noreturn]] static void BadIndex() {
  throw EVariantBadIndexError("Variant or safe array index out of bounds");
}
[[noreturn]] static void NotAnArray() { throw EVariantNotAnArrayError("Variant is not an array"); }
[[noreturn]] static void InvalidArg() { throw EVariantInvalidArgError("Invalid argument"); }
[[noreturn]] static void BadVarType() { throw EVariantBadVarTypeError("Invalid variant type"); }

// ---------------------------------------------------------------------------------------------
// Conversions.

static bool IsIntType(TVarType T) {
  switch (T) {
    case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64:
      return true;
  }
  return false;
}

// Integer kinds that fit 32 bits signed; arithmetic on them gives varInteger.
static bool IsSmallIntType(TVarType T) { return IsIntType(T) && T != varLongWord && T != varInt64; }

// Reads the payload member that matches the type, with sign or zero extension to 64 bits. Every
// type not listed falls to I64, which is right for Int64 and gives the scaled raw value for
// Currency; VarSameValue uses the latter.
static int64_t IntOf(const Variant& V) {
  const Variant::Payload& D = V.Data();
  switch (V.VType()) {
    case varSmallint: return D.I16;
    case varInteger: return D.I32;
    case varShortInt: return D.I8;
    case varByte: return D.U8;
    case varWord: return D.U16;
    case varLongWord: return D.U32;
    default: return D.I64;
  }
}

// Rounds halves to the even neighbour (the processor's default rounding) into int64, or raises
// the variant overflow error.
static int64_t RoundToInt64(double X) {
  if (std::isnan(X)) Overflow();
  double R = std::nearbyint(X);
  // The upper limit is 2^63 and is excluded, because the largest int64 has no exact double. The
  // lower limit, -2^63, is exact and allowed. The test is written so that only values inside the
  // range pass.
  if (!(R >= -9223372036854775808.0 && R < 9223372036854775808.0)) Overflow();
  return int64_t(R);
}

// Works on the raw value in ten-thousandths, without a detour through double. Raw 25000 (2.5)
// gives Q 2 and Rem 5000; Q is even, so the result is 2. Raw 35000 (3.5) gives 4, and raw -15000
// (-1.5) gives -2, as Rem takes the sign of Raw.
static int64_t RoundCurrencyToInt(int64_t Raw) {
  int64_t Q = Raw / 10000, Rem = Raw % 10000;
  if (Rem > 5000 || (Rem == 5000 && (Q & 1))) ++Q;
  else if (Rem < -5000 || (Rem == -5000 && (Q & 1))) --Q;
  return Q;
}

static int64_t DoubleToCurrencyRaw(double X) {
  // The currency range is +-922337203685477.5807.
  double Scaled = X * 10000.0;
  if (std::isnan(Scaled) || !(Scaled >= -9223372036854775808.0 && Scaled < 9223372036854775808.0))
    Overflow();
  // Digits past the fourth decimal are rounded here: 1.23456 becomes 12345.6 and then raw 12346,
  // which is 1.2346.
  return RoundToInt64(Scaled);
}

Variant Variant::FromCurrency(double V) { return FromCurrencyRaw(DoubleToCurrencyRaw(V)); }

// Every conversion to an integer passes through here. Target only names the wanted type in the
// error message; narrowing to it is left to the caller. Null, arrays, objects and error values
// have no case and end in CastError.
static int64_t ToInt64(const Variant& V, TVarType Target) {
  TVarType T = V.VType();
  if (IsIntType(T)) return IntOf(V);
  const Variant::Payload& D = V.Data();
  switch (T) {
    case varEmpty: return 0;
    // True counts as -1, all bits set, so that a Boolean beside an integer works in bitwise
    // operations: True and 6 gives 6.
    case varBoolean: return D.Bool ? -1 : 0;
    case varSingle: return RoundToInt64(D.Sgl);
    case varDouble:
    case varDate: return RoundToInt64(D.Dbl);
    case varCurrency: return RoundCurrencyToInt(D.I64);
    case varString:
    case varOleStr: {
      const std::string& S = V.StrRef();
      int64_t I;
      // Integer text is tried first because a double holds only 53 bits of precision and would
      // change the last digits of large values. Text that reads only as a float is rounded, so a
      // value of 2.5 gives 2.
      if (TryStrToInt64(S, I)) return I;
      double F;
      if (TryStrToFloat(S, F)) return RoundToInt64(F);
      break;
    }
  }
  CastError(T, Target);
}

// The floating-point counterpart of ToInt64, with the same types rejected. Unlike there, Target
// has an effect: it decides whether date text is accepted. Int64 values beyond 2^53 may lose their
// last digits.
static double ToDouble(const Variant& V, TVarType Target) {
  TVarType T = V.VType();
  if (IsIntType(T)) return double(IntOf(V));
  const Variant::Payload& D = V.Data();
  switch (T) {
    case varEmpty: return 0;
    case varBoolean: return D.Bool ? -1 : 0;
    case varSingle: return D.Sgl;
    case varDouble:
    case varDate: return D.Dbl;
    case varCurrency: return double(D.I64) / 10000.0;
    case varString:
    case varOleStr: {
      double F;
      if (TryStrToFloat(V.StrRef(), F)) return F;
      // Text is read as a number first and as a date only when a date was asked for. Arithmetic
      // passes varDouble, so date text in a sum raises the cast error.
      if (Target == varDate && TryStrToDateTime(V.StrRef(), F)) return F;
      break;
    }
  }
  CastError(T, Target);
}

// Returns the amount in ten-thousandths. Integers, Booleans and Unassigned are scaled in integer
// arithmetic and stay exact: 12 gives 120000 and True gives -10000. Floats, dates and text go
// through double and are rounded to four decimals.
static int64_t ToCurrencyRaw(const Variant& V) {
  TVarType T = V.VType();
  if (T == varCurrency) return V.Data().I64;
  if (IsIntType(T) || T == varBoolean || T == varEmpty) {
    int64_t I = ToInt64(V, varCurrency), R;
    if (__builtin_mul_overflow(I, int64_t(10000), &R)) Overflow();
    return R;
  }
  return DoubleToCurrencyRaw(ToDouble(V, varCurrency));
}

int64_t Variant::AsInt64() const { return ToInt64(*this, varInt64); }

int32_t Variant::AsInteger() const {
  if (FType == varInteger) return FData.I32;
  int64_t I = ToInt64(*this, varInteger);
  // The shared conversion works in 64 bits, so the 32-bit range is checked here: a LongWord of
  // 3000000000 raises the overflow error instead of turning negative.
  if (I < INT32_MIN || I > INT32_MAX) Overflow();
  return int32_t(I);
}

double Variant::AsFloat() const {
  if (FType == varDouble) return FData.Dbl;
  return ToDouble(*this, varDouble);
}

TDateTime Variant::AsDateTime() const { return ToDouble(*this, varDate); }
int64_t Variant::AsCurrencyRaw() const { return ToCurrencyRaw(*this); }
double Variant::AsCurrency() const { return double(ToCurrencyRaw(*this)) / 10000.0; }

// Any number other than zero is True, negative ones and fractions included. Unassigned is False,
// while Null raises the cast error. Text must be something TryStrToBool accepts.
bool Variant::AsBoolean() const {
  if (IsIntType(FType)) return IntOf(*this) != 0;
  switch (FType) {
    case varBoolean: return FData.Bool;
    case varEmpty: return false;
    case varSingle: return FData.Sgl != 0;
    case varDouble:
    case varDate: return FData.Dbl != 0;
    case varCurrency: return FData.I64 != 0;
    case varString:
    case varOleStr: {
      bool B;
      if (TryStrToBool(StrRef(), B)) return B;
      break;
    }
  }
  CastError(FType, varBoolean);
}

// Null has no text here and raises the cast error; VarToStr and VarToStrDef are the calls that
// accept it. Unassigned gives the empty string.
std::string Variant::AsString() const {
  if (IsString()) return StrRef();
  if (IsIntType(FType)) return IntToStr(IntOf(*this));
  switch (FType) {
    case varEmpty: return std::string();
    case varBoolean: return FData.Bool ? "True" : "False";
    // A single has about 7 significant digits; more would print its binary noise.
    case varSingle: return FloatToStrF(FData.Sgl, ffGeneral, 7, 0);
    case varDouble: return FloatToStr(FData.Dbl);
    case varDate: return DateTimeToStr(FData.Dbl);
    case varCurrency: return CurrToStr(double(FData.I64) / 10000.0);
  }
  CastError(FType, varString);
}

// The pointer is borrowed: no reference is added, so a caller that keeps it longer than the
// variant must call AddRef itself. Unassigned gives null instead of an error.
IUnknown* Variant::AsUnknown() const {
  if (FType == varUnknown || FType == varDispatch) return VI::Unk(*this);
  if (FType == varEmpty) return nullptr;
  CastError(FType, varUnknown);
}

IDispatch* Variant::AsDispatch() const {
  if (FType == varDispatch) return static_cast<IDispatch*>(VI::Unk(*this));
  if (FType == varEmpty) return nullptr;
  if (FType == varUnknown && FData.Ptr) {
    void* Obj = nullptr;
    if (VI::Unk(*this)->QueryInterface(IID_IDispatch, &Obj) == S_OK && Obj) {
      // The variant keeps the object alive; the caller takes no reference.
      IDispatch* D = static_cast<IDispatch*>(Obj);
      // QueryInterface has added a reference, and it is given back so that the result is borrowed,
      // like the one from the varDispatch case.
      D->Release();
      return D;
    }
  }
  CastError(FType, varDispatch);
}

int32_t Variant::AsError() const {
  if (FType == varError) return FData.I32;
  CastError(FType, varError);
}

// ---------------------------------------------------------------------------------------------
// Type queries.

TVarType VarType(const Variant& V) { return V.VType(); }
bool VarIsNull(const Variant& V) { return V.IsNull(); }
bool VarIsEmpty(const Variant& V) { return V.IsEmpty(); }
// An object variant holding a null interface counts as clear along with Unassigned. Null and the
// empty string do not.
bool VarIsClear(const Variant& V) {
  return V.IsEmpty() || ((V.VType() == varDispatch || V.VType() == varUnknown) && !V.Data().Ptr);
}
bool VarIsEmptyParam(const Variant& V) {
  return V.VType() == varError && V.Data().I32 == DISP_E_PARAMNOTFOUND;
}
bool VarIsArray(const Variant& V) { return V.IsArray(); }
bool VarIsStr(const Variant& V) { return V.IsString(); }
bool VarIsNumeric(const Variant& V) {
  TVarType T = V.VType();
  return IsIntType(T) || T == varSingle || T == varDouble || T == varCurrency;
}
bool VarIsOrdinal(const Variant& V) { return IsIntType(V.VType()) || V.VType() == varBoolean; }
// Currency and dates count as floats here although Currency is stored as a scaled integer.
// VarIsNumeric differs in two ways: it takes integers and leaves out dates.
bool VarIsFloat(const Variant& V) {
  TVarType T = V.VType();
  return T == varSingle || T == varDouble || T == varCurrency || T == varDate;
}
bool VarIsType(const Variant& V, TVarType T) { return V.VType() == T; }
void VarClear(Variant& V) { V.Clear(); }

std::string VarToStr(const Variant& V) { return V.IsNull() ? std::string() : V.AsString(); }
TDateTime VarToDateTime(const Variant& V) { return V.AsDateTime(); }
Variant VarFromDateTime(TDateTime DateTime) { return Variant::FromDate(DateTime); }
// The default replaces Null and Unassigned only; an empty string is a value and is returned as it
// is.
std::string VarToStrDef(const Variant& V, const std::string& Default) {
  return V.IsNull() || V.IsEmpty() ? Default : V.AsString();
}

// Integer of the given kind with a range check.
template <class T> static T CheckedNarrow(int64_t I) {
  // All kinds this is used for, up to uint32_t, have limits that fit int64_t, so the comparison is
  // exact: 255 passes as a Byte, 256 and -1 raise the overflow error.
  if (I < int64_t(std::numeric_limits<T>::min()) || I > int64_t(std::numeric_limits<T>::max()))
    Overflow();
  return T(I);
}

// A variant that already has the type is returned as a copy sharing its payload, so no text or
// array is duplicated. Otherwise a new value is built, or an exception leaves V untouched. Targets
// varEmpty and varNull drop the value whatever it is.
Variant VarAsType(const Variant& V, TVarType T) {
  if (V.VType() == T || T == varVariant) return V;
  switch (T) {
    case varEmpty: return Variant();
    case varNull: return Null();
    case varSmallint: return Variant(CheckedNarrow<int16_t>(ToInt64(V, T)));
    case varInteger: return Variant(CheckedNarrow<int32_t>(ToInt64(V, T)));
    case varShortInt: return Variant(CheckedNarrow<int8_t>(ToInt64(V, T)));
    case varByte: return Variant(CheckedNarrow<uint8_t>(ToInt64(V, T)));
    case varWord: return Variant(CheckedNarrow<uint16_t>(ToInt64(V, T)));
    case varLongWord: return Variant(CheckedNarrow<uint32_t>(ToInt64(V, T)));
    case varInt64: return Variant(ToInt64(V, T));
    case varSingle: {
      double D = ToDouble(V, T);
      // Only finite values are checked against the range of a single; infinities and NaN have a
      // counterpart in that type and pass through.
      if (std::isfinite(D) && std::fabs(D) > double(std::numeric_limits<float>::max()))
        Overflow();
      return Variant(float(D));
    }
    case varDouble: return Variant(ToDouble(V, T));
    case varDate: return Variant::FromDate(ToDouble(V, T));
    case varCurrency: return Variant::FromCurrencyRaw(ToCurrencyRaw(V));
    case varBoolean: return Variant(V.AsBoolean());
    case varString:
    case varOleStr: {
      // Checked here so that the error names the type that was asked for; AsString would report
      // String even when the target is OleStr.
      if (V.IsNull()) CastError(varNull, T);
      std::string S = V.AsString();
      return T == varString ? Variant(std::move(S)) : Variant::FromOleStr(std::move(S));
    }
    // AsDispatch returns a borrowed pointer, and the Variant constructor adds the reference that
    // the result needs.
    case varDispatch: return Variant(V.AsDispatch());
    case varUnknown: return Variant(V.AsUnknown());
  }
  // An array is never converted to another array type: the equal case has returned at the top.
  // Codes that are no conversion target at all raise a different error below.
  if (T & varArray) CastError(V.VType(), T);
  BadVarType();
}

// ---------------------------------------------------------------------------------------------
// Operators.

namespace {

// How an operand takes part in arithmetic.
enum class K { Int, Int64, Float, Currency, Date, Bool, String, Empty };

// Sorts operands for all the operators below and doubles as their gatekeeper: types without a kind
// raise the invalid operation error. LongWord is grouped with Int64 because its upper half does
// not fit a signed 32-bit integer.
K KindOf(const Variant& V) {
  TVarType T = V.VType();
  if (IsSmallIntType(T)) return K::Int;
  switch (T) {
    case varLongWord:
    case varInt64: return K::Int64;
    case varSingle:
    case varDouble: return K::Float;
    case varCurrency: return K::Currency;
    case varDate: return K::Date;
    case varBoolean: return K::Bool;
    case varString:
    case varOleStr: return K::String;
    case varEmpty: return K::Empty;
  }
  InvalidOp();  // Null, arrays, objects, errors
}

// Gives the smallest result type allowed: Integer if no operand was wide and the value fits,
// otherwise Int64. So 2147483647 + 1 becomes the Int64 2147483648, while a wide operand keeps even
// a small result Int64.
Variant IntResult(int64_t R, bool Wide) {
  if (!Wide && R >= INT32_MIN && R <= INT32_MAX) return Variant(int32_t(R));
  return Variant(R);
}

// Division is the default case, so callers must pass one of the four arithmetic operators. A zero
// divisor raises instead of producing infinity or NaN: 0/0 and NaN/0 as an invalid operation, any
// other dividend as a division by zero.
Variant FloatOp(TVarOp Op, double A, double B) {
  switch (Op) {
    case opAdd: return Variant(A + B);
    case opSubtract: return Variant(A - B);
    case opMultiply: return Variant(A * B);
    default:
      if (B == 0) {
        if (A == 0 || std::isnan(A)) throw EInvalidOp("Invalid floating point operation");
        throw EZeroDivide("Floating point division by zero");
      }
      return Variant(A / B);
  }
}

// Integer +, -, * with promotion to Int64 and, beyond that, to Double.
Variant IntArith(TVarOp Op, int64_t A, int64_t B, bool Wide) {
  int64_t R;
  bool Ovf;
  switch (Op) {
    case opAdd: Ovf = __builtin_add_overflow(A, B, &R); break;
    case opSubtract: Ovf = __builtin_sub_overflow(A, B, &R); break;
    default: Ovf = __builtin_mul_overflow(A, B, &R); break;
  }
  // R holds a wrapped value after an overflow, so the operation is done again on the original
  // operands as doubles. The result is then approximate but of the right size.
  if (Ovf) return FloatOp(Op, double(A), double(B));
  return IntResult(R, Wide);
}

// Both operands are brought to ten-thousandths first, so adding and subtracting are plain integer
// operations. Unlike IntArith, an overflow raises instead of moving to a wider type. Division does
// not come here, as Arith has already sent it to FloatOp.
Variant CurrencyArith(TVarOp Op, const Variant& L, const Variant& R) {
  int64_t A = ToCurrencyRaw(L), B = ToCurrencyRaw(R), Res;
  switch (Op) {
    case opAdd:
      if (__builtin_add_overflow(A, B, &Res)) Overflow();
      return Variant::FromCurrencyRaw(Res);
    case opSubtract:
      if (__builtin_sub_overflow(A, B, &Res)) Overflow();
      return Variant::FromCurrencyRaw(Res);
    default: {
      // Raw values carry four decimals each; the product is rescaled with halves to even.
      __int128 P = __int128(A) * B;
      // The 128-bit product cannot overflow for 64-bit factors, though the rescaled value may. 1.5
      // * 2.5 is 15000 * 25000 = 375000000, and divided by 10000 that is raw 37500, or 3.75. For
      // 0.0003 * 0.5 the product 15000 leaves Q 1 and Rem 5000, which rounds to 2, or 0.0002.
      __int128 Q = P / 10000, Rem = P % 10000;
      if (Rem > 5000 || (Rem == 5000 && (Q & 1))) ++Q;
      else if (Rem < -5000 || (Rem == -5000 && (Q & 1))) --Q;
      if (Q > INT64_MAX || Q < INT64_MIN) Overflow();
      return Variant::FromCurrencyRaw(int64_t(Q));
    }
  }
}

// Text beside a number converts to a number; the form of the other operand decides whether an
// integer or a float is enough.
double StringToNumber(const Variant& V) { return ToDouble(V, varDouble); }

// The order of the tests is the precedence of the types: joining text, then division, text as a
// number, dates, floats, Currency and last integers. Moving a test changes result types; for
// example, Double plus Currency is a Double only because floats are tested first.
Variant Arith(TVarOp Op, const Variant& L, const Variant& R) {
  K A = KindOf(L), B = KindOf(R);
  if (Op == opAdd && (A == K::String || B == K::String) &&
      (A == K::String || A == K::Empty) && (B == K::String || B == K::Empty)) {
    const std::string& X = L.StrRef();
    const std::string& Y = R.StrRef();
    // Unassigned adds nothing to text, so the other operand is the result. Two Unassigned operands
    // do not get here; they go on to the integer case and give 0.
    if (A == K::Empty) return R.VType() == varOleStr ? R : Variant(Y);
    if (B == K::Empty) return L;
    std::string S;
    S.reserve(X.size() + Y.size());
    S.append(X).append(Y);
    return L.VType() == varOleStr && R.VType() == varOleStr ? Variant::FromOleStr(std::move(S))
                                                           : Variant(std::move(S));
  }
  // The slash operator divides as doubles whatever the operands are, Currency and integers
  // included: 6 / 3 is the Double 2. VarIntDiv is the integer division.
  if (Op == opDivide) return FloatOp(Op, ToDouble(L, varDouble), ToDouble(R, varDouble));
  if (A == K::String || B == K::String) {
    double X = A == K::String ? StringToNumber(L) : ToDouble(L, varDouble);
    double Y = B == K::String ? StringToNumber(R) : ToDouble(R, varDouble);
    // Text beside a number gives a Double even when both are whole: "2" * 3 is the Double 6, and
    // "2" + 3 is 5, not "23".
    return FloatOp(Op, X, Y);
  }
  if (A == K::Date || B == K::Date) {
    double X = ToDouble(L, varDouble), Y = ToDouble(R, varDouble);
    Variant Res = FloatOp(Op, X, Y);
    // A date moved by a number stays a date; the distance of two dates is a number.
    bool KeepDate = (Op == opAdd && !(A == K::Date && B == K::Date)) ||
                    (Op == opSubtract && A == K::Date && B != K::Date);
    // With dates counted in days, date + 1 and date - 1 stay dates, while date - date, number -
    // date and any product come back as the Double from FloatOp.
    return KeepDate ? Variant::FromDate(Res.Data().Dbl) : Res;
  }
  if (A == K::Float || B == K::Float) return FloatOp(Op, ToDouble(L, varDouble), ToDouble(R, varDouble));
  if (A == K::Currency || B == K::Currency) return CurrencyArith(Op, L, R);
  bool Wide = A == K::Int64 || B == K::Int64;
  // What remains are integers, Booleans and Unassigned, taken as -1 / 0 and 0. True + 1 is
  // therefore 0.
  return IntArith(Op, ToInt64(L, varInt64), ToInt64(R, varInt64), Wide);
}

// Decides between 32-bit and 64-bit handling in IntOp and in the not operator. LongWord and Int64
// are wide by type whatever their value; Integer, the smaller kinds, Booleans and Unassigned are
// not.
bool IsWideInt(const Variant& V) {
  TVarType T = V.VType();
  if (T == varLongWord || T == varInt64) return true;
  if (T == varSingle || T == varDouble || T == varDate || T == varCurrency || V.IsString()) {
    // A float or text operand is wide only when its value needs it.
    int64_t I = ToInt64(V, varInt64);
    return I < INT32_MIN || I > INT32_MAX;
  }
  return false;
}

Variant IntOp(TVarOp Op, const Variant& L, const Variant& R) {
  KindOf(L);  // rejects Null, arrays and objects
  KindOf(R);
  // Operands are rounded before the operation, not after it: 7.5 div 2 becomes 8 div 2 and gives
  // 4.
  int64_t A = ToInt64(L, varInt64), B = ToInt64(R, varInt64);
  bool Wide = IsWideInt(L) || IsWideInt(R);
  switch (Op) {
    case opIntDivide:
    case opModulus:
      if (B == 0) throw EDivByZero("Division by zero");
      // The quotient would be 2^63, one past the largest int64, and the C++ division is undefined
      // for this pair, remainder included. The remainder is mathematically 0, so only the division
      // raises.
      if (A == INT64_MIN && B == -1) {
        if (Op == opModulus) return IntResult(0, Wide);
        Overflow();
      }
      // C++ truncates toward zero and the remainder takes the sign of the dividend: -7 div 3 is -2
      // and -7 mod 3 is -1.
      return IntResult(Op == opIntDivide ? A / B : A % B, Wide);
    case opShiftLeft:
    case opShiftRight: {
      // Shifts are logical and count modulo the operand width, as on the platform.
      if (Wide) {
        uint64_t U = uint64_t(A);
        unsigned N = unsigned(B) & 63;
        return Variant(int64_t(Op == opShiftLeft ? U << N : U >> N));
      }
      // The unsigned type makes the right shift fill with zeros: -8 shifted right by 1 gives
      // 2147483644, not -4. The masked count turns a shift by 33 into a shift by 1 and keeps it
      // below the width, as C++ requires.
      uint32_t U = uint32_t(A);
      unsigned N = unsigned(B) & 31;
      return Variant(int32_t(Op == opShiftLeft ? U << N : U >> N));
    }
    default: break;
  }
  // and / or / xor on integers: bitwise.
  int64_t Res = Op == opAnd ? (A & B) : Op == opOr ? (A | B) : (A ^ B);
  if (!Wide) Res = int32_t(Res);
  return IntResult(Res, Wide);
}

bool BoolOperand(const Variant& V, bool& B) {
  if (V.VType() == varBoolean) { B = V.Data().Bool; return true; }
  return false;
}

// Chooses between logical and bitwise and, or and xor. The KindOf calls raise for Null, arrays,
// objects and error values before either form is tried, so Null is not carried through: False and
// Null raises too.
Variant Logic(TVarOp Op, const Variant& L, const Variant& R) {
  KindOf(L);
  KindOf(R);
  bool A, B;
  bool LB = BoolOperand(L, A), RB = BoolOperand(R, B);
  // Two Booleans, or a Boolean beside text or Unassigned, combine as Booleans.
  if ((LB || RB) && (LB || L.IsString() || L.IsEmpty()) && (RB || R.IsString() || R.IsEmpty())) {
    if (!LB) A = L.AsBoolean();
    if (!RB) B = R.AsBoolean();
    return Variant(Op == opAnd ? (A && B) : Op == opOr ? (A || B) : (A != B));
  }
  // A Boolean beside a number, or two operands without any Boolean, combine bit by bit, with True
  // as -1: True or 4 gives -1.
  return IntOp(Op, L, R);
}

// Result of comparing two values: -1, 0, 1, or 2 when they cannot be ordered.
constexpr int Unordered = 2;

int Sign(double A, double B) {
  if (A < B) return -1;
  if (A > B) return 1;
  if (A == B) return 0;
  return Unordered;  // NaN
}

// The common core of the comparison operators and VarCompareValue. Types that cannot be compared
// at all raise from KindOf or from a conversion, while Unordered covers pairs that are merely
// unequal, such as Null beside a value, NaN, or two different objects.
int Compare(const Variant& L, const Variant& R) {
  TVarType TL = L.VType(), TR = R.VType();
  if (TL == varNull || TR == varNull) return TL == TR ? 0 : Unordered;
  if (TL == varInteger && TR == varInteger) {
    int32_t A = L.Data().I32, B = R.Data().I32;
    return A < B ? -1 : A > B ? 1 : 0;
  }
  if (TL == varDouble && TR == varDouble) return Sign(L.Data().Dbl, R.Data().Dbl);
  if ((TL == varDispatch || TL == varUnknown) && (TR == varDispatch || TR == varUnknown))
    return L.Data().Ptr == R.Data().Ptr ? 0 : Unordered;
  K A = KindOf(L), B = KindOf(R);
  if ((A == K::String || A == K::Empty) && (B == K::String || B == K::Empty)) {
    int C = L.StrRef().compare(R.StrRef());
    // string::compare promises only the sign of its result, and the callers test for exactly -1
    // and 1, with 2 taken by Unordered, so the sign is normalised. The order is by bytes, with
    // case significant, and Unassigned equals the empty string.
    return C < 0 ? -1 : C > 0 ? 1 : 0;
  }
  // Between two Booleans False sorts before True. Beside a number the order turns round, because
  // True then counts as -1 and is less than 0.
  if (A == K::Bool && B == K::Bool) return int(L.Data().Bool) - int(R.Data().Bool);
  if (A == K::Bool || B == K::Bool) {
    // A Boolean beside text compares as Booleans; beside a number as -1 / 0.
    if (A == K::String || B == K::String) return int(L.AsBoolean()) - int(R.AsBoolean());
  }
  if ((A == K::Int || A == K::Int64 || A == K::Bool || A == K::Empty) &&
      (B == K::Int || B == K::Int64 || B == K::Bool || B == K::Empty)) {
    // Compared as integers because a double could make two different large Int64 values look
    // equal.
    int64_t X = ToInt64(L, varInt64), Y = ToInt64(R, varInt64);
    return X < Y ? -1 : X > Y ? 1 : 0;
  }
  if (A == K::Currency && B == K::Currency) {
    int64_t X = L.Data().I64, Y = R.Data().I64;
    return X < Y ? -1 : X > Y ? 1 : 0;
  }
  // Mixed pairs meet as doubles: dates, floats, text beside a number, and Currency beside another
  // numeric type. Text that is not a number raises the cast error here.
  return Sign(ToDouble(L, varDouble), ToDouble(R, varDouble));
}

}  // namespace

// The shortcuts must give the same results as the general path below them. They test operators
// with <=, so the enumerators have to keep add, subtract and multiply up to opMultiply and nothing
// but division between that and opDivide.
Variant VarBinaryOp(TVarOp Op, const Variant& L, const Variant& R) {
  // The frequent cases first: two integers, two doubles.
  if (L.VType() == varInteger && R.VType() == varInteger && Op <= opMultiply) {
    // Widening to 64 bits removes the need for overflow checks: the largest product of two 32-bit
    // values is 2^62. IntResult then picks the type, so 65536 * 65536 becomes the Int64
    // 4294967296.
    int64_t A = L.Data().I32, B = R.Data().I32;
    return IntResult(Op == opAdd ? A + B : Op == opSubtract ? A - B : A * B, false);
  }
  if (Op <= opDivide) {
    // Doubles beside doubles or Integers: no conversion rules to consult.
    TVarType TL = L.VType(), TR = R.VType();
    if ((TL == varDouble || TL == varInteger) && (TR == varDouble || TR == varInteger) &&
        (TL == varDouble || TR == varDouble)) {
      double A = TL == varDouble ? L.Data().Dbl : L.Data().I32;
      double B = TR == varDouble ? R.Data().Dbl : R.Data().I32;
      return FloatOp(Op, A, B);
    }
  }
  switch (Op) {
    case opAdd:
    case opSubtract:
    case opMultiply:
    case opDivide: return Arith(Op, L, R);
    case opIntDivide:
    case opModulus:
    case opShiftLeft:
    case opShiftRight: return IntOp(Op, L, R);
    case opAnd:
    case opOr:
    case opXor: return Logic(Op, L, R);
    case opCmpEQ: case opCmpNE: case opCmpLT: case opCmpLE: case opCmpGT: case opCmpGE:
      return Variant(VarCompareOp(Op, L, R));
    default: InvalidOp();
  }
}

bool VarCompareOp(TVarOp Op, const Variant& L, const Variant& R) {
  // Null may be tested for equality, where it equals only Null, but asking for an order with it
  // raises.
  if (Op != opCmpEQ && Op != opCmpNE && (L.IsNull() || R.IsNull())) InvalidOp();
  if ((L.IsArray() || R.IsArray())) InvalidOp();
  int C = Compare(L, R);
  switch (Op) {
    case opCmpEQ: return C == 0;
    // Unordered counts as not equal, so NaN differs from itself and an object from any other; the
    // four order operators give False for it.
    case opCmpNE: return C != 0;
    case opCmpLT: return C == -1;
    case opCmpLE: return C == -1 || C == 0;
    case opCmpGT: return C == 1;
    case opCmpGE: return C == 1 || C == 0;
    default: InvalidOp();
  }
}

// Negation keeps the type for Single, Date and Currency and turns text into a Double. KindOf at
// the top rejects Null, arrays, objects and error values for both operators.
Variant VarUnaryOp(TVarOp Op, const Variant& V) {
  K A = KindOf(V);
  if (Op == opNegate) {
    switch (A) {
      case K::Float: return V.VType() == varSingle ? Variant(-V.Data().Sgl) : Variant(-V.Data().Dbl);
      case K::Date: return Variant::FromDate(-V.Data().Dbl);
      case K::Currency:
        if (V.Data().I64 == INT64_MIN) Overflow();
        return Variant::FromCurrencyRaw(-V.Data().I64);
      case K::String: return Variant(-StringToNumber(V));
      // Negating as 0 - x reuses the promotion of IntArith: the Integer -2147483648 becomes the
      // Int64 2147483648, and the lowest Int64 becomes a Double. True, being -1, gives 1.
      default: return IntArith(opSubtract, 0, ToInt64(V, varInt64), A == K::Int64);
    }
  }
  if (Op != opNot) InvalidOp();
  if (A == K::Bool) return Variant(!V.Data().Bool);
  if (A == K::String) {
    // "True"/"False" text negates as a Boolean, numeric text as an integer.
    int64_t I;
    bool B;
    if (!TryStrToInt64(V.StrRef(), I) && TryStrToBool(V.StrRef(), B)) return Variant(!B);
  }
  bool Wide = IsWideInt(V);
  int64_t I = ~ToInt64(V, varInt64);
  // The complement is cut to 32 bits for narrow values so that it stays an Integer: not 5 is -6.
  // Floats are rounded first, so not 2.5 is not 2, or -3.
  return IntResult(Wide ? I : int32_t(I), Wide);
}

Variant operator+(const Variant& L, const Variant& R) { return VarBinaryOp(opAdd, L, R); }
Variant operator-(const Variant& L, const Variant& R) { return VarBinaryOp(opSubtract, L, R); }
Variant operator*(const Variant& L, const Variant& R) { return VarBinaryOp(opMultiply, L, R); }
Variant operator/(const Variant& L, const Variant& R) { return VarBinaryOp(opDivide, L, R); }
Variant operator%(const Variant& L, const Variant& R) { return VarBinaryOp(opModulus, L, R); }
Variant VarIntDiv(const Variant& L, const Variant& R) { return VarBinaryOp(opIntDivide, L, R); }
Variant operator&(const Variant& L, const Variant& R) { return VarBinaryOp(opAnd, L, R); }
Variant operator|(const Variant& L, const Variant& R) { return VarBinaryOp(opOr, L, R); }
Variant operator^(const Variant& L, const Variant& R) { return VarBinaryOp(opXor, L, R); }
Variant operator<<(const Variant& L, const Variant& R) { return VarBinaryOp(opShiftLeft, L, R); }
Variant operator>>(const Variant& L, const Variant& R) { return VarBinaryOp(opShiftRight, L, R); }
Variant operator-(const Variant& V) { return VarUnaryOp(opNegate, V); }
Variant operator~(const Variant& V) { return VarUnaryOp(opNot, V); }
Variant& operator+=(Variant& L, const Variant& R) { return L = VarBinaryOp(opAdd, L, R); }
Variant& operator-=(Variant& L, const Variant& R) { return L = VarBinaryOp(opSubtract, L, R); }
bool operator==(const Variant& L, const Variant& R) { return VarCompareOp(opCmpEQ, L, R); }
bool operator!=(const Variant& L, const Variant& R) { return VarCompareOp(opCmpNE, L, R); }
bool operator<(const Variant& L, const Variant& R) { return VarCompareOp(opCmpLT, L, R); }
bool operator<=(const Variant& L, const Variant& R) { return VarCompareOp(opCmpLE, L, R); }
bool operator>(const Variant& L, const Variant& R) { return VarCompareOp(opCmpGT, L, R); }
bool operator>=(const Variant& L, const Variant& R) { return VarCompareOp(opCmpGE, L, R); }

// The comparison that reports instead of raising: arrays, types without an order and text that
// does not convert all come back as vrNotEqual, and so does Null beside any other value.
TVariantRelationship VarCompareValue(const Variant& A, const Variant& B) {
  if (A.IsArray() || B.IsArray()) return vrNotEqual;
  int C;
  try {
    C = Compare(A, B);
  } catch (const Exception&) {
    return vrNotEqual;
  }
  return C == 0 ? vrEqual : C == -1 ? vrLessThan : C == 1 ? vrGreaterThan : vrNotEqual;
}

// Stricter than the == operator, since the types must match first: Integer 1 and Double 1 differ
// here, as do a String and an OleStr with the same text. It raises no variant error for arrays,
// Null or error values, and arrays are compared element by element.
bool VarSameValue(const Variant& A, const Variant& B) {
  if (A.VType() != B.VType()) return false;
  if (A.IsArray()) {
    if (A.Data().Ptr == B.Data().Ptr) return true;
    const VarArr* X = VI::Arr(A);
    const VarArr* Y = VI::Arr(B);
    if (X->Bounds.size() != Y->Bounds.size()) return false;
    for (size_t I = 0; I < X->Bounds.size(); ++I)
      if (X->Bounds[I].LowBound != Y->Bounds[I].LowBound ||
          X->Bounds[I].HighBound != Y->Bounds[I].HighBound)
        return false;
    // Equal bounds mean equal element counts, so the loop below can index both Data vectors by the
    // size of one. For Byte arrays this line compares all the contents and the loop has nothing to
    // do.
    if (X->Bytes != Y->Bytes) return false;
    for (size_t I = 0; I < X->Data.size(); ++I)
      if (!VarSameValue(X->Data[I], Y->Data[I])) return false;
    return true;
  }
  if (A.IsString()) return A.StrRef() == B.StrRef();
  switch (A.VType()) {
    case varEmpty:
    case varNull: return true;
    case varSingle: return A.Data().Sgl == B.Data().Sgl;
    case varDouble:
    case varDate: return A.Data().Dbl == B.Data().Dbl;
    case varBoolean: return A.Data().Bool == B.Data().Bool;
    case varError: return A.Data().I32 == B.Data().I32;
    case varDispatch:
    case varUnknown: return A.Data().Ptr == B.Data().Ptr;
  }
  // The integer kinds and Currency remain. For Currency IntOf returns the raw scaled value, so the
  // comparison is exact to the fourth decimal.
  return IntOf(A) == IntOf(B) && (A.VType() != varCurrency || A.Data().I64 == B.Data().I64);
}

// ---------------------------------------------------------------------------------------------
// Variant arrays.

static bool ValidElementType(TVarType T) {
  switch (T) {
    case varSmallint: case varInteger: case varSingle: case varDouble: case varCurrency:
    case varDate: case varOleStr: case varDispatch: case varError: case varBoolean:
    case varVariant: case varUnknown: case varShortInt: case varByte: case varWord:
    case varLongWord: case varInt64: case varString:
      return true;
  }
  return false;
}

// The value a new element of type T starts with.
static Variant ZeroOf(TVarType T) {
  // The listed types cannot start from the number 0: it would turn into the text "0" for the
  // strings, and has no conversion to an object or an error value. The other types take 0 through
  // VarAsType, which also gives the element its exact type.
  switch (T) {
    case varVariant: return Variant();
    case varString: return Variant(std::string());
    case varOleStr: return Variant::FromOleStr(std::string());
    case varDispatch: return Variant(static_cast<IDispatch*>(nullptr));
    case varUnknown: return Variant(static_cast<IUnknown*>(nullptr));
    case varError: return Variant::FromError(0);
    case varBoolean: return Variant(false);
  }
  return VarAsType(Variant(int32_t(0)), T);
}

// Bounds holds pairs of low and high bound, one pair for each dimension, so the count must be even
// and not zero. {0, 2, 0, 3} makes 3 * 4 = 12 elements.
static Variant CreateArray(const int* Bounds, size_t Count, TVarType ElementType) {
  if (Count == 0 || Count % 2 != 0) InvalidArg();
  if (!ValidElementType(ElementType)) BadVarType();
  auto* A = new VarArr;
  A->ElemType = ElementType;
  // The owner exists before the checks and allocations below, so an exception from any of them
  // frees the array.
  Variant Result = VI::MakeArray(A);  // owns A from here on
  int64_t Total = 1;
  for (size_t I = 0; I < Count; I += 2) {
    // A high bound one below the low bound is allowed and makes an empty dimension, as in 0..-1.
    // The sums are done in 64 bits because the distance of two int bounds may not fit an int.
    if (int64_t(Bounds[I + 1]) < int64_t(Bounds[I]) - 1) InvalidArg();
    A->Bounds.push_back({Bounds[I], Bounds[I + 1]});
    Total *= int64_t(Bounds[I + 1]) - Bounds[I] + 1;
    if (Total > (int64_t(1) << 31)) throw EOutOfMemory("Out of memory");
  }
  if (A->Raw())
    A->Bytes.assign(size_t(Total), 0);
  else
    A->Data.assign(size_t(Total), ZeroOf(ElementType));
  return Result;
}

Variant VarArrayCreate(std::initializer_list<int> Bounds, TVarType ElementType) {
  return CreateArray(Bounds.begin(), Bounds.size(), ElementType);
}

Variant VarArrayCreate(const std::vector<int>& Bounds, TVarType ElementType) {
  return CreateArray(Bounds.data(), Bounds.size(), ElementType);
}

Variant VarArrayOf(const std::vector<Variant>& Values) {
  auto* A = new VarArr;
  Variant Result = VI::MakeArray(A);
  // An empty list gives the bounds 0..-1, which is a valid array without elements. ElemType keeps
  // its default varVariant, so the values are stored with the types they have.
  A->Bounds.push_back({0, int(Values.size()) - 1});
  A->Data = Values;
  return Result;
}

Variant VarArrayOf(std::initializer_list<Variant> Values) {
  return VarArrayOf(std::vector<Variant>(Values));
}

static const VarArr* ArrOf(const Variant& A) {
  if (!A.IsArray()) NotAnArray();
  return VI::Arr(A);
}

int VarArrayDimCount(const Variant& A) {
  return A.IsArray() ? int(VI::Arr(A)->Bounds.size()) : 0;
}

// Dimensions are counted from 1 by the callers and from 0 in Bounds.
static const TVarArrayBound& BoundOf(const Variant& A, int Dim) {
  const VarArr* Arr = ArrOf(A);
  if (Dim < 1 || Dim > int(Arr->Bounds.size())) BadIndex();
  return Arr->Bounds[Dim - 1];
}

int VarArrayLowBound(const Variant& A, int Dim) { return BoundOf(A, Dim).LowBound; }
int VarArrayHighBound(const Variant& A, int Dim) { return BoundOf(A, Dim).HighBound; }
TVarType VarArrayElementType(const Variant& A) { return ArrOf(A)->ElemType; }

void VarArrayRedim(Variant& A, int HighBound) {
  ArrOf(A);
  // Unsharing comes before the bounds are touched, so other variants that share the array keep
  // their size. Last must be taken from the array returned here, not from the one held before.
  VarArr* Arr = VI::UniqueArr(A);
  TVarArrayBound& Last = Arr->Bounds.back();
  if (int64_t(HighBound) < int64_t(Last.LowBound) - 1) InvalidArg();
  int64_t Slice = 1;
  for (size_t I = 0; I + 1 < Arr->Bounds.size(); ++I) Slice *= Arr->Bounds[I].ElementCount();
  // Slice is the number of elements for one step of the last dimension. For 0..2 by 0..3 it is 3,
  // and a new high bound of 4 gives 3 * 5 = 15: the first 12 elements keep their places and 3
  // fresh ones follow.
  int64_t Total = Slice * (int64_t(HighBound) - Last.LowBound + 1);
  if (Total > (int64_t(1) << 31)) throw EOutOfMemory("Out of memory");
  Last.HighBound = HighBound;
  if (Arr->Raw())
    Arr->Bytes.resize(size_t(Total), 0);
  else
    Arr->Data.resize(size_t(Total), ZeroOf(Arr->ElemType));
}

// Turns one index per dimension into a position in Data or Bytes. With bounds 0..2 and 0..3, the
// indices 1, 2 give 1 + 2 * 3 = 7. A wrong number of indices raises the same error as an index out
// of range.
static size_t LinearIndex(const VarArr* A, const int* Indices, int Count) {
  if (Count != int(A->Bounds.size())) BadIndex();
  size_t Pos = 0, Stride = 1;
  for (int I = 0; I < Count; ++I) {
    const TVarArrayBound& B = A->Bounds[I];
    if (Indices[I] < B.LowBound || Indices[I] > B.HighBound) BadIndex();
    Pos += size_t(int64_t(Indices[I]) - B.LowBound) * Stride;
    Stride *= size_t(B.ElementCount());
  }
  return Pos;
}

Variant Variant::GetElement(const int* Indices, int Count) const {
  const VarArr* A = ArrOf(*this);
  size_t Pos = LinearIndex(A, Indices, Count);
  // The element is returned by value, so changing the result does not change the array; PutElement
  // and ElementRef do that.
  return A->Raw() ? Variant(A->Bytes[Pos]) : A->Data[Pos];
}

// Reads an element without copying it, and answers null where GetElement would raise: no array,
// more than one dimension, typed elements or an index out of range. The pointer leads into the
// array and is good only until the array is resized or released.
const Variant* Variant::VariantElement(int Index) const noexcept {
  if (!IsArray()) return nullptr;
  const VarArr* A = VI::Arr(*this);
  if (A->ElemType != varVariant || A->Bounds.size() != 1) return nullptr;
  const TVarArrayBound& B = A->Bounds[0];
  if (Index < B.LowBound || Index > B.HighBound) return nullptr;
  return &A->Data[size_t(int64_t(Index) - B.LowBound)];
}

Variant Variant::GetElement(std::initializer_list<int> Indices) const {
  return GetElement(Indices.begin(), int(Indices.size()));
}

void Variant::PutElement(const int* Indices, int Count, const Variant& Value) {
  const VarArr* A = ArrOf(*this);
  size_t Pos = LinearIndex(A, Indices, Count);  // check before copying a shared array
  // Convert first: a failed conversion leaves the array as it was.
  Variant Stored = A->ElemType == varVariant ? Value : VarAsType(Value, A->ElemType);
  // From here on only U may be used, since a shared array has been replaced by a copy. Pos still
  // holds, because the copy has the same bounds.
  VarArr* U = VI::UniqueArr(*this);
  if (U->Raw())
    U->Bytes[Pos] = Stored.Data().U8;
  else
    U->Data[Pos] = std::move(Stored);
}

void Variant::PutElement(std::initializer_list<int> Indices, const Variant& Value) {
  PutElement(Indices.begin(), int(Indices.size()), Value);
}

Variant& Variant::ElementRef(const int* Indices, int Count) {
  const VarArr* A = ArrOf(*this);
  // A typed array must hold elements of its own type, and writing through a reference would bypass
  // the conversion that PutElement makes.
  if (A->ElemType != varVariant) InvalidOp();
  size_t Pos = LinearIndex(A, Indices, Count);
  // Unsharing happens once, now. If the variant is copied while the reference is in use, both
  // share the array again and a write through the reference shows in both, so take it afresh for
  // each change.
  return VI::UniqueArr(*this)->Data[Pos];
}

Variant& Variant::ElementRef(std::initializer_list<int> Indices) {
  return ElementRef(Indices.begin(), int(Indices.size()));
}

Variant VarArrayGet(const Variant& A, std::initializer_list<int> Indices) {
  return A.GetElement(Indices);
}

void VarArrayPut(Variant& A, const Variant& Value, std::initializer_list<int> Indices) {
  A.PutElement(Indices, Value);
}

// ---------------------------------------------------------------------------------------------
// Objects as 32-bit handles.

Variant VarFromObject(TObject* Obj) { return Variant(int32_t(ObjectHandle(Obj))); }

TObject* VarToObject(const Variant& V) {
  // Tested before the conversion because AsInt64 raises for Null.
  if (V.IsNull() || V.IsEmpty()) return nullptr;
  // Handles above the signed range travel as negative Integers; both forms name the same value.
  int64_t H = V.AsInt64();
  // -1 and 4294967295 both become handle 4294967295 in the cast below. Values outside the two
  // 32-bit ranges cannot be handles, and the cast would cut them down to some other number.
  if (H < INT32_MIN || H > int64_t(UINT32_MAX)) return nullptr;
  return HandleObject(uint32_t(H));
}

// Gives direct access to the bytes of a Byte array. It is unshared first, so writes through the
// pointer reach this variant alone. The pointer stays good until the array is resized or released,
// and copying the variant in the meantime shares the bytes again.
void* VarArrayLock(Variant& A) {
  ArrOf(A);
  if (VI::Arr(A)->ElemType != varByte) InvalidOp();
  VarArr* U = VI::UniqueArr(A);
  return U->Bytes.data();
}

// Checks only that A is an array: VarArrayLock keeps no lock count or other state to undo.
void VarArrayUnlock(Variant& A) { ArrOf(A); }

// ---------------------------------------------------------------------------------------------
// Printing.

std::ostream& operator<<(std::ostream& Out, const Variant& V) {
  Out << VarTypeAsText(V.VType());
  if (V.IsArray()) {
    // Arrays print their type and bounds without the elements, for example "Array of
    // Variant[0..2]".
    for (int D = 1; D <= VarArrayDimCount(V); ++D)
      Out << "[" << VarArrayLowBound(V, D) << ".." << VarArrayHighBound(V, D) << "]";
    return Out;
  }
  switch (V.VType()) {
    case varEmpty:
    // Null must stop here with just its type name, because AsString below raises for it.
    case varNull: return Out;
    case varDispatch:
    case varUnknown: return Out << ": " << V.Data().Ptr;
    case varError: return Out << ": " << IntToHex(uint32_t(V.Data().I32), 8);
  }
  return Out << ": " << V.AsString();
}

void PrintTo(const Variant& V, std::ostream* Out) { *Out << V; }
