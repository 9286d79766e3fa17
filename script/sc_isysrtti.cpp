// The global script and the system functions every script sees without declaring them.
#include "script/sc_isysrtti.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string_view>
#include <utility>

#include "platform/rtl/automation.h"
#include "platform/rtl/dateutils.h"
#include "platform/rtl/maskutils.h"
#include "platform/rtl/sysutils.h"
#include "script/sc_iconst.h"
#include "script/sc_ievents.h"
#include "script/sc_itools.h"

// Builds, on first request, the one script that holds the base types, the constants and the
// built-in functions. scGlobalScript creates it and fills in types and constants, then makes a
// TSysFunctions, whose constructor registers a table of declarations paired with code. A function
// that only reads its arguments is reachable by a callback over an argument vector and, unless it
// hands over to outside code, by a direct pointer too; one with var parameters has the callback
// alone. These routes carry a pointer to the TSysFunctions, so scShutdownGlobalScript removes the
// items before deleting it. Messages go to standard error until another handler is installed.
std::function<void(const std::string&)> scShowMessageHandler = [](const std::string& S) {
  std::fprintf(stderr, "%s\n", S.c_str());
};

namespace {

// The registration object of the system functions: registrar of their items and owner of the
// state they keep (the random generator).
class TSysFunctions : public TObject {
public:
  // The function table below points at these strings instead of copying them; each one is handed
  // to AddMethod as the category its function is listed under.
  const std::string ctConv = "ctConv", ctFormat = "ctFormat", ctDate = "ctDate", ctString = "ctString",
                    ctMath = "ctMath", ctOther = "ctOther";
  explicit TSysFunctions(TscScript* S);
  // Seeded with a constant, so Random gives the same sequence in each run of the program until a
  // script calls Randomize. The state is shared by the scripts that use the global script.
  std::mt19937_64 FRandom{12345};
};

// Set at the end of shutdown, so that a late call to scGlobalScript gets null instead of building
// everything a second time.
bool gShutDown = false;
TscScript* gGlobal = nullptr;
// Held apart from gGlobal because it is also the key by which shutdown finds and removes the items
// it registered.
TSysFunctions* gSysFunctions = nullptr;

// The functions here that return a date or time go through this, so their result is made as a date
// value even where the declaration says Extended.
Variant DateValue(TDateTime D) { return Variant::FromDate(D); }

// Takes the table's value and adds a day for February of a leap year: (2024, 2) gives 28 + 1 = 29,
// (2023, 2) gives 28. The year is looked at only when the month is 2.
int32_t DaysInMonth(int Year, int Month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month outside 1..12 is an error rather than a read beyond the table.
  if (Month < 1 || Month > 12) throw EConvertError("Invalid month: " + std::to_string(Month));
  return days[Month - 1] + (Month == 2 && IsLeapYear(static_cast<Word>(Year)) ? 1 : 0);
}

// One system function: its arguments (element 0 first) in, its result out. Each function is
// registered with its own callback, so a call goes straight to its code instead of comparing
// its name with those of all the functions before it.
// The functions that only read their arguments take them in place (TscArgRefs, the function
// being the helper's Direct code too, with the TSysFunctions as its data); those with var
// parameters take the vector whose elements are copied back.
using TSysFunction = TscDirectFunction;
using TSysVarFunction = Variant (*)(TSysFunctions& Sys, TscArgs& P);

// A template because the arguments come in two forms, TscArgRefs for functions that read in place
// and TscArgs for those with var parameters; both are indexed alike.
template <class A>
double F(const A& P, size_t I) { return P[I].AsFloat(); }
template <class A>
int32_t I32(const A& P, size_t I) { return P[I].AsInteger(); }
// Gives a copy the caller may keep or change. Text below is the choice for code that only looks at
// the characters.
template <class A>
std::string S(const A& P, size_t I) { return VarToStr(P[I]); }

// The text of an argument, read in place when it holds text (as VarToStr would give it) and
// converted into Tmp otherwise: the functions that only read their text copy none.
template <class A>
const std::string& Text(const A& P, size_t I, std::string& Tmp) {
  // The reference returned points either into the argument or at Tmp, so Tmp must outlive it and
  // the argument must not be assigned while it is in use. Two texts held at once need two
  // temporaries.
  if (const std::string* s = P[I].StringPtr()) return *s;
  Tmp = VarToStr(P[I]);
  return Tmp;
}

// Copy's part of a text (the same bounds as Copy of the run-time library) as a view into it, so
// that the result's value is made from it with one copy of the characters.
std::string_view CopyView(const std::string& S, int Index, int Count) {
  // A start below 1 is moved to 1 without shortening Count: index 0 with count 3 on "Hello" gives
  // "Hel".
  if (Index < 1) Index = 1;
  // This test also keeps substr from throwing on a start beyond the end. Index 6 on the five
  // characters of "Hello" gives an empty view.
  if (Count <= 0 || static_cast<size_t>(Index) > S.size()) return {};
  // substr cuts the count off at the end of the text, so index 4 with count 10 on "Hello" gives
  // "lo". The view is valid only while S lives unchanged.
  return std::string_view(S).substr(static_cast<size_t>(Index - 1), static_cast<size_t>(Count));
}

// Fills T up to Size bytes with C a piece at a time, leaving off when the run is terminated
// (false, T as it was): a large fill is long work that Terminate must stop.
bool GrowText(std::string& T, size_t Size, char C) {
  // 4 MiB, the most that is filled between two looks at the termination flag. Growing by 10 MiB
  // takes three pieces of 4, 4 and 2.
  constexpr size_t kPiece = size_t{1} << 22;
  const size_t was = T.size();
  // Shrinking, or keeping the size, is short work and needs no look at the termination flag.
  if (Size <= was) {
    T.resize(Size);
    return true;
  }
  // Reserving the full size first means that the appends below do not reallocate and copy what is
  // already filled, and that a lack of memory shows before any filling.
  T.reserve(Size);
  while (T.size() < Size) {
    if (scRunTerminated()) {
      // Cuts off the pieces already added, so that false means the text has its old length and
      // content again.
      T.resize(was);
      return false;
    }
    T.append(std::min(kPiece, Size - T.size()), C);
  }
  return true;
}

// Inc and Dec: both parameters Integer give the 32-bit sum, wrapping as "i := i + incr" does;
// anything else takes the variant operator.
template <TVarOp Op>
Variant IncDec(TSysFunctions&, TscArgs& P) {
  const Variant& a = P[0];
  // Read without a look at the number of arguments: the caller must already have filled in the
  // default increment of 1 when the script left it out.
  const Variant& b = P[1];
  // A Boolean counts as ordinal, so it is excluded by name and goes to the variant operator with
  // the other mixed cases.
  if (a.VType() == varInteger && VarIsOrdinal(b) && b.VType() != varBoolean) {
    // The sum is formed in unsigned arithmetic, where overflow is defined; on signed values it
    // would be undefined behaviour. 2147483647 + 1 becomes 2147483648, which is stored as
    // -2147483648.
    uint32_t x = static_cast<uint32_t>(a.Data().I32), y = static_cast<uint32_t>(b.AsInteger());
    P[0] = static_cast<int32_t>(Op == opAdd ? x + y : x - y);
    return 0;
  }
  // a refers to P[0] itself, so the operator has to finish its result before the assignment
  // replaces the operand. A variable holding 1.5 becomes 2.5 after Inc by 1.
  P[0] = VarBinaryOp(Op, a, b);
  return 0;
}

TSysFunctions::TSysFunctions(TscScript* Script) {
  // Items added from here on are recorded as belonging to this object, which is what lets shutdown
  // take them out again by passing it to RemoveItems.
  Script->Registrar = this;
  struct Def {
    const char* Decl;
    // Points at a member string of the TSysFunctions and is dereferenced only during registration.
    const std::string* Cat;
    TSysFunction Fn;                 // reads its arguments only
    TSysVarFunction VarFn = nullptr;  // has var parameters
    // An entry with this flag gets no Direct pointer and is reached through its callback alone.
    bool Outside = false;            // hands over to code outside (which may run script code)
  };
  // The lambdas capture nothing, since only then do they convert to plain function pointers; a
  // function that needs state gets it through its first parameter. An entry with var parameters
  // leaves Fn null and sets VarFn, which the loop below tests first.
  const Def defs[] = {
      // Conversion.
      {"function IntToStr(i: Integer): String", &ctConv,
       [](void*, const TscArgRefs& P) { return Variant(std::to_string(P[0].AsInt64())); }},
      {"function FloatToStr(e: Extended): String", &ctConv,
       [](void*, const TscArgRefs& P) { return Variant(FloatToStr(F(P, 0))); }},
      {"function DateToStr(e: Extended): String", &ctConv,
       [](void*, const TscArgRefs& P) { return Variant(DateToStr(F(P, 0))); }},
      {"function TimeToStr(e: Extended): String", &ctConv,
       [](void*, const TscArgRefs& P) { return Variant(TimeToStr(F(P, 0))); }},
      {"function DateTimeToStr(e: Extended): String", &ctConv,
       [](void*, const TscArgRefs& P) { return Variant(DateTimeToStr(F(P, 0))); }},
      {"function VarToStr(v: Variant): String", &ctConv,
       [](void*, const TscArgRefs& P) { return Variant(VarToStr(P[0])); }},
      {"function StrToInt(s: String): Integer", &ctConv,
       [](void*, const TscArgRefs& P) { return Variant(StrToInt(S(P, 0))); }},
      {"function StrToFloat(s: String): Extended", &ctConv,
       [](void*, const TscArgRefs& P) { return Variant(static_cast<double>(StrToFloat(S(P, 0)))); }},
      {"function StrToDate(s: String): Extended", &ctConv,
       [](void*, const TscArgRefs& P) { return DateValue(StrToDate(S(P, 0))); }},
      {"function StrToTime(s: String): Extended", &ctConv,
       [](void*, const TscArgRefs& P) { return DateValue(StrToTime(S(P, 0))); }},
      {"function StrToDateTime(s: String): Extended", &ctConv,
       [](void*, const TscArgRefs& P) { return DateValue(StrToDateTime(S(P, 0))); }},
      // Formatting.
      {"function Format(Fmt: String; Args: array): String", &ctFormat,
       [](void*, const TscArgRefs& P) { return Variant(Format(S(P, 0), VariantToArgs(P[1]))); }},
      {"function FormatFloat(Fmt: String; Value: Extended): String", &ctFormat,
       [](void*, const TscArgRefs& P) { return Variant(FormatFloat(S(P, 0), F(P, 1))); }},
      {"function FormatDateTime(Fmt: String; DateTime: TDateTime): String", &ctFormat,
       [](void*, const TscArgRefs& P) { return Variant(FormatDateTime(S(P, 0), F(P, 1))); }},
      {"function FormatMaskText(EditMask: string; Value: string): string", &ctFormat,
       [](void*, const TscArgRefs& P) { return Variant(FormatMaskText(S(P, 0), S(P, 1))); }},
      // Dates.
      {"function EncodeDate(Year, Month, Day: Word): TDateTime", &ctDate,
       [](void*, const TscArgRefs& P) {
         return DateValue(EncodeDate(static_cast<Word>(I32(P, 0)), static_cast<Word>(I32(P, 1)),
                                     static_cast<Word>(I32(P, 2))));
       }},
      {"procedure DecodeDate(Date: TDateTime; var Year, Month, Day: Word)", &ctDate, nullptr,
       [](TSysFunctions&, TscArgs& P) {
         // The library writes into Word variables, so the parts are decoded into locals and then
         // stored as Integer variants in the var parameters, elements 1 to 3. Element 0, the date,
         // is left alone.
         Word y, m, d;
         DecodeDate(F(P, 0), y, m, d);
         P[1] = static_cast<int32_t>(y);
         P[2] = static_cast<int32_t>(m);
         P[3] = static_cast<int32_t>(d);
         // A procedure has no result of its own, but the function type demands a value, so
         // procedures here return 0.
         return Variant(0);
       }},
      {"function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime", &ctDate,
       [](void*, const TscArgRefs& P) {
         return DateValue(EncodeTime(static_cast<Word>(I32(P, 0)), static_cast<Word>(I32(P, 1)),
                                     static_cast<Word>(I32(P, 2)), static_cast<Word>(I32(P, 3))));
       }},
      {"procedure DecodeTime(Time: TDateTime; var Hour, Min, Sec, MSec: Word)", &ctDate, nullptr,
       [](TSysFunctions&, TscArgs& P) {
         Word h, m, sec, ms;
         // The order of the outputs must follow the declaration: element 1 is the hour and element
         // 4 the milliseconds.
         DecodeTime(F(P, 0), h, m, sec, ms);
         P[1] = static_cast<int32_t>(h);
         P[2] = static_cast<int32_t>(m);
         P[3] = static_cast<int32_t>(sec);
         P[4] = static_cast<int32_t>(ms);
         return Variant(0);
       }},
      {"function Date: TDateTime", &ctDate, [](void*, const TscArgRefs&) { return DateValue(Date()); }},
      {"function Time: TDateTime", &ctDate, [](void*, const TscArgRefs&) { return DateValue(Time()); }},
      {"function Now: TDateTime", &ctDate, [](void*, const TscArgRefs&) { return DateValue(Now()); }},
      {"function DayOfWeek(aDate: TDateTime): Integer", &ctDate,
       [](void*, const TscArgRefs& P) { return Variant(DayOfWeek(F(P, 0))); }},
      {"function IsLeapYear(Year: Word): Boolean", &ctDate,
       [](void*, const TscArgRefs& P) { return Variant(IsLeapYear(static_cast<Word>(I32(P, 0)))); }},
      {"function DaysInMonth(nYear, nMonth: Integer): Integer", &ctDate,
       [](void*, const TscArgRefs& P) { return Variant(DaysInMonth(I32(P, 0), I32(P, 1))); }},
      // Strings.
      {"function Length(s: Variant): Integer", &ctString,
       [](void*, const TscArgRefs& P) {
         // Counts the first dimension only, from its bounds: 0 to 4 gives 4 - 0 + 1 = 5.
         if (P[0].IsArray()) return Variant(VarArrayHighBound(P[0], 1) - VarArrayLowBound(P[0], 1) + 1);
         std::string tmp;
         // Counts bytes, not characters, so a UTF-8 letter of two bytes counts as 2. A value that
         // is no text is converted first: Length(123) is 3.
         return Variant(static_cast<int32_t>(Text(P, 0, tmp).size()));
       }},
      {"function Copy(s: String; from, count: Integer): String", &ctString,
       [](void*, const TscArgRefs& P) {
         // Backs the view when the argument is not text. The Variant is built from the view within
         // the return statement, before this string is destroyed.
         std::string tmp;
         return Variant(CopyView(Text(P, 0, tmp), I32(P, 1), I32(P, 2)));
       }},
      {"function Pos(substr, s: String): Integer", &ctString,
       [](void*, const TscArgRefs& P) {
         std::string tmp0, tmp1;
         const std::string& sub = Text(P, 0, tmp0);
         return Variant(Pos(sub, Text(P, 1, tmp1)));
       }},
      {"procedure Delete(var s: String; from, count: Integer)", &ctString, nullptr,
       [](TSysFunctions&, TscArgs& P) {
         // Works on a copy and stores it back into element 0, from where the var parameter is
         // returned to the script's variable.
         std::string t = S(P, 0);
         Delete(t, I32(P, 1), I32(P, 2));
         P[0] = Variant(t);
         return Variant(0);
       }},
      {"procedure Insert(s: String; var s2: String; pos: Integer)", &ctString, nullptr,
       [](TSysFunctions&, TscArgs& P) {
         // Refused from the sizes, before any text is copied; the result is made once, at its
         // size (doubling a text of 200 MB copied it four times before it was refused).
         std::string whatTmp, intoTmp;
         const std::string& what = Text(P, 0, whatTmp);
         const std::string& into = Text(P, 1, intoTmp);
         // The sizes are added as long long, so the sum handed to the check is not cut to 32 bits.
         scCheckTextLength(static_cast<long long>(into.size()) + static_cast<long long>(what.size()));
         const int index = I32(P, 2);
         // Turns the 1-based position into an offset and clamps it to the text: 3 gives offset 2,
         // 0 or a negative value gives 0, and a position past the end appends.
         const size_t at = index < 1 ? 0 : std::min(static_cast<size_t>(index - 1), into.size());
         std::string t;
         t.reserve(into.size() + what.size());
         // For "Hello" with offset 2 this joins "He", the new text and "llo". into may refer to
         // P[1], so P[1] is replaced only once the result is complete.
         t.append(into, 0, at).append(what).append(into, at, std::string::npos);
         P[1] = Variant(std::move(t));
         return Variant(0);
       }},
      {"function Uppercase(s: String): String", &ctString,
       [](void*, const TscArgRefs& P) { return Variant(AnsiUpperCase(S(P, 0))); }},
      {"function Lowercase(s: String): String", &ctString,
       [](void*, const TscArgRefs& P) { return Variant(AnsiLowerCase(S(P, 0))); }},
      {"function Trim(s: String): String", &ctString,
       [](void*, const TscArgRefs& P) { return Variant(Trim(S(P, 0))); }},
      {"function NameCase(s: String): String", &ctString,
       [](void*, const TscArgRefs& P) {
         std::string t = AnsiLowerCase(S(P, 0));
         // Raises a letter at the start or after a blank, so "JOHN SMITH" becomes "John Smith".
         // Only the bytes a to z are raised; subtracting 32 is the ASCII distance to the capital.
         for (size_t i = 0; i < t.size(); ++i)
           if ((i == 0 || t[i - 1] == ' ') && t[i] >= 'a' && t[i] <= 'z') t[i] = static_cast<char>(t[i] - 32);
         return Variant(t);
       }},
      {"function CompareText(s, s1: String): Integer", &ctString,
       [](void*, const TscArgRefs& P) { return Variant(AnsiCompareText(S(P, 0), S(P, 1))); }},
      {"function Chr(i: Integer): Char", &ctString,
       [](void*, const TscArgRefs& P) { return Variant(std::string(1, static_cast<char>(I32(P, 0) & 0xFF))); }},
      {"function Ord(ch: Char): Integer", &ctString,
       [](void*, const TscArgRefs& P) {
         std::string tmp;
         const std::string& t = Text(P, 0, tmp);
         // Without this, an empty text would yield the terminating zero byte and look like a valid
         // character of code 0.
         if (t.empty()) throw ERangeError("Ord of an empty string");
         // Goes through unsigned char because plain char may be signed: byte 0xE9 gives 233
         // instead of -23.
         return Variant(static_cast<int32_t>(static_cast<unsigned char>(t[0])));
       }},
      {"procedure SetLength(var S: Variant; L: Integer)", &ctString, nullptr,
       [](TSysFunctions&, TscArgs& P) {
         const int l = I32(P, 1);
         // What the variable holds now decides, not a declared type: text is resized as text,
         // anything else is treated as an array.
         if (P[0].IsString()) {
           // A length no memory holds is an error at once; a long fill stops when the run is
           // terminated, the text left as it was.
           scCheckTextLength(l);
           std::string t = S(P, 0);
           // A negative length counts as 0 and empties the text. The fill works on a copy that is
           // stored only on success, so a terminated run leaves the variable untouched.
           if (GrowText(t, static_cast<size_t>(std::max(l, 0)), ' ')) P[0] = Variant(std::move(t));
         } else {
           if (l > scMaxArrayElements) throw ERangeError(SArrayTooLarge);
           if (l < 0) throw ERangeError("Invalid array length: " + std::to_string(l));
           // VarArrayRedim takes the new high bound, not a count: length 5 on an array starting at
           // 0 gives bounds 0 to 4, and length 0 passes -1.
           if (!scRunTerminated()) VarArrayRedim(P[0], l - 1);
         }
         return Variant(0);
       }},
      // Mathematics.
      {"function Round(e: Extended): Integer", &ctMath,
       [](void*, const TscArgRefs& P) { return Variant(static_cast<int32_t>(Round(F(P, 0)))); }},
      {"function Trunc(e: Extended): Integer", &ctMath,
       [](void*, const TscArgRefs& P) { return Variant(static_cast<int32_t>(std::trunc(F(P, 0)))); }},
      {"function Int(e: Extended): Integer", &ctMath,
       [](void*, const TscArgRefs& P) { return Variant(std::trunc(F(P, 0))); }},
      {"function Frac(X: Extended): Extended", &ctMath,
       [](void*, const TscArgRefs& P) { return Variant(F(P, 0) - std::trunc(F(P, 0))); }},
      {"function Sqrt(e: Extended): Extended", &ctMath,
       [](void*, const TscArgRefs& P) { return Variant(std::sqrt(F(P, 0))); }},
      {"function Abs(e: Extended): Extended", &ctMath,
       [](void*, const TscArgRefs& P) { return Variant(std::fabs(F(P, 0))); }},
      {"function Sin(e: Extended): Extended", &ctMath,
       [](void*, const TscArgRefs& P) { return Variant(std::sin(F(P, 0))); }},
      {"function Cos(e: Extended): Extended", &ctMath,
       [](void*, const TscArgRefs& P) { return Variant(std::cos(F(P, 0))); }},
      {"function ArcTan(X: Extended): Extended", &ctMath,
       [](void*, const TscArgRefs& P) { return Variant(std::atan(F(P, 0))); }},
      {"function Tan(X: Extended): Extended", &ctMath,
       [](void*, const TscArgRefs& P) { return Variant(std::sin(F(P, 0)) / std::cos(F(P, 0))); }},
      {"function Exp(X: Extended): Extended", &ctMath,
       [](void*, const TscArgRefs& P) { return Variant(std::exp(F(P, 0))); }},
      {"function Ln(X: Extended): Extended", &ctMath,
       [](void*, const TscArgRefs& P) { return Variant(std::log(F(P, 0))); }},
      {"function Pi: Extended", &ctMath, [](void*, const TscArgRefs&) { return Variant(3.1415926535897932385); }},
      // Other.
      {"procedure Inc(var i: Integer; incr: Integer = 1)", &ctOther, nullptr, &IncDec<opAdd>},
      {"procedure Dec(var i: Integer; decr: Integer = 1)", &ctOther, nullptr, &IncDec<opSubtract>},
      {"procedure RaiseException(Param: String)", &ctOther,
       [](void*, const TscArgRefs& P) -> Variant { throw Exception(S(P, 0)); }},
      {"procedure ShowMessage(Msg: Variant)", &ctOther,
       [](void*, const TscArgRefs& P) {
         // The test is needed because the handler is a replaceable std::function, and calling an
         // empty one throws. The handler is outside code, so this entry sets the Outside flag.
         if (scShowMessageHandler) scShowMessageHandler(S(P, 0));
         return Variant(0);
       },
       nullptr, true},
      {"procedure Randomize", &ctOther,
       [](void* Sys, const TscArgRefs&) {
         const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
         // Sys is the TSysFunctions on either route: the callback passes this, and the direct call
         // passes DirectData, which is set to the same object.
         static_cast<TSysFunctions*>(Sys)->FRandom.seed(static_cast<uint64_t>(now));
         return Variant(0);
       }},
      {"function Random: Extended", &ctOther,
       [](void* Sys, const TscArgRefs&) {
         // The result lies from 0 up to but not including 1. The distribution is built anew for
         // each call; the generator is what carries the sequence on.
         return Variant(std::uniform_real_distribution<double>(0.0, 1.0)(static_cast<TSysFunctions*>(Sys)->FRandom));
       }},
      {"function ValidInt(cInt: String): Boolean", &ctOther,
       [](void*, const TscArgRefs& P) {
         // Only whether the conversion succeeds matters; the converted number is dropped.
         // ValidFloat and ValidDate work the same way.
         int v;
         return Variant(TryStrToInt(S(P, 0), v));
       }},
      {"function ValidFloat(cFlt: String): Boolean", &ctOther,
       [](void*, const TscArgRefs& P) {
         Extended v;
         return Variant(TryStrToFloat(S(P, 0), v));
       }},
      {"function ValidDate(cDate: String): Boolean", &ctOther,
       [](void*, const TscArgRefs& P) {
         TDateTime v;
         return Variant(TryStrToDate(S(P, 0), v));
       }},
      {"function CreateOleObject(ClassName: String): Variant", &ctOther,
       [](void*, const TscArgRefs& P) { return CreateOleObject(S(P, 0)); }},
      {"function VarArrayCreate(Bounds: Array; Typ: Integer): Variant", &ctOther,
       [](void*, const TscArgRefs& P) {
         std::vector<int> bounds;
         const Variant& b = P[0];
         // An argument that is not an array leaves the bounds empty. Otherwise its elements are
         // read as low and high in turn: [0, 9, 1, 3] describes two dimensions.
         if (b.IsArray())
           for (int i = VarArrayLowBound(b, 1); i <= VarArrayHighBound(b, 1); ++i)
             bounds.push_back(b.GetElement(&i, 1).AsInteger());
         long long elements = 1;
         for (size_t i = 0; i + 1 < bounds.size(); i += 2) {
           // Widened before subtracting, since the distance between two 32-bit bounds may not fit
           // in 32 bits. Bounds 0 to 9 give 10.
           long long n = static_cast<long long>(bounds[i + 1]) - bounds[i] + 1;
           elements *= n > 0 ? n : 0;
           // Tested after each factor, so the product is still small when the next one is
           // multiplied in. 10 by 3 gives 30; a dimension whose high bound is below its low one
           // makes the product 0.
           if (elements > scMaxArrayElements) throw ERangeError(SArrayTooLarge);
         }
         return VarArrayCreate(bounds, static_cast<TVarType>(I32(P, 1)));
       }},
      {"function VarType(V: Variant): Integer", &ctOther,
       [](void*, const TscArgRefs& P) { return Variant(static_cast<int32_t>(VarType(P[0]))); }},
  };
  for (const Def& d : defs) {
    // Functions with var parameters get no Direct pointer: they write into the elements of the
    // vector, which the in-place form cannot offer.
    if (TSysVarFunction fn = d.VarFn) {
      Script->AddMethod(
          d.Decl, [this, fn](TObject*, TClass, const std::string&, TscArgs& P) { return fn(*this, P); }, *d.Cat, "");
      continue;
    }
    // Copied into a local so that the lambda captures the pointer by value; the table entry is
    // gone once the constructor returns.
    TSysFunction fn = d.Fn;
    TscMethodHelper* m = Script->AddMethod(
        d.Decl,
        [this, fn](TObject*, TClass, const std::string&, TscArgs& P) {
          // The callback's route (a call with an instance, a deferred call, the evaluate window):
          // the same code over the vector's elements.
          constexpr size_t kFew = 8;
          // Up to eight arguments are referred to from this array on the stack; the vector
          // allocates only for longer calls.
          const Variant* few[kFew];
          std::vector<const Variant*> many;
          const Variant** refs = few;
          if (P.size() > kFew) {
            many.resize(P.size());
            refs = many.data();
          }
          // Takes addresses without copying values, so the references hold only for the duration
          // of this call.
          for (size_t k = 0; k < P.size(); ++k) refs[k] = &P[k];
          return fn(this, TscArgRefs(refs, P.size()));
        },
        *d.Cat, "");
    if (!d.Outside) {
      m->Direct = fn;
      m->DirectData = this;
    }
  }
  const std::pair<const char*, int> vars[] = {
      {"varEmpty", 0},      {"varNull", 1},       {"varSmallint", 2},   {"varInteger", 3},  {"varSingle", 4},
      {"varDouble", 5},     {"varCurrency", 6},   {"varDate", 7},       {"varOleStr", 8},   {"varDispatch", 9},
      {"varError", 10},     {"varBoolean", 11},   {"varVariant", 12},   {"varUnknown", 13}, {"varShortInt", 16},
      {"varByte", 17},      {"varWord", 18},      {"varLongWord", 19},  {"varInt64", 20},   {"varStrArg", 72},
      {"varString", 256},   {"varAny", 257},      {"varTypeMask", 4095}, {"varArray", 8192}, {"varByRef", 16384}};
  // Added while Registrar is still set, so these constants are removed together with the
  // functions.
  for (const auto& v : vars) Script->AddConst(v.first, "Integer", v.second);
  // Ends the claim on new items: whatever is added to the script later is not attributed to this
  // object.
  Script->Registrar = nullptr;
}

}  // namespace

TscScript* scGlobalScript() {
  // Callers that may run during or after shutdown have to be ready for null.
  if (gShutDown) return nullptr;
  if (!gGlobal) {
    // Called for its effect alone, before the script is made; shutdown frees that list first.
    GlobalEventList();
    // Stored before it is filled, so a call to scGlobalScript made while the items below are being
    // added returns this script instead of starting another.
    gGlobal = new TscScript(nullptr);
    const std::pair<const char*, TscTypeCode> types[] = {
        {"Byte", 0},     {"Word", 0},     {"Integer", 0},   {"Longint", 0},  {"Cardinal", 0},  {"TColor", 0},
        {"Boolean", 1},  {"Real", 2},     {"Single", 2},    {"Double", 2},   {"Extended", 2},  {"Currency", 2},
        {"TDate", 2},    {"TTime", 2},    {"TDateTime", 2}, {"Char", 3},     {"String", 4},    {"Variant", 7},
        {"Pointer", 7},  {"Array", 6},    {"Constructor", 9}};
    // The types go in ahead of the constants and functions, whose declarations name them.
    for (const auto& t : types) gGlobal->AddBaseType(t.first, t.second);
    gGlobal->AddConst("True", "Boolean", true);
    gGlobal->AddConst("False", "Boolean", false);
    // nil is an ordinary Variant constant holding 0, unlike Null below, which holds the null
    // variant.
    gGlobal->AddConst("nil", "Variant", 0);
    gGlobal->AddConst("Null", "Variant", Null());
    gSysFunctions = new TSysFunctions(gGlobal);
  }
  return gGlobal;
}

void scShutdownGlobalScript() {
  scFreeGlobalEventList();
  // Has to come before the delete: the registered callbacks hold a raw pointer to gSysFunctions,
  // so no item may remain once that object is gone.
  if (gSysFunctions && gGlobal) gGlobal->RemoveItems(gSysFunctions);
  delete gSysFunctions;
  gSysFunctions = nullptr;
  delete gGlobal;
  gGlobal = nullptr;
  gShutDown = true;
}
