// The report script and expression evaluation: script preparation, name resolution, Calc with
// its expression cache, the report's script functions and script procedures called as events.
#include "report/core/rptscript.h"

#include <set>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptoptions.h"
#include "report/core/rptres.h"
#include "report/core/rptservices.h"
#include "report/core/rptvariables.h"
#include "script/sc_iinterpreter.h"

// Names and expressions of a report are resolved here on two paths. Calc first tries the text as a
// plain name through GetVariableValue and only then has TrptExpressionCache compile it into a
// small function, kept for the next call. CompileReportScript must run before report scripts can
// use the report's objects, Get, Set and the aggregates, since it registers them and then compiles
// the script text. Script calls come back through GetHandler and MacroFunction, which use Calc
// again, so evaluation can nest.
ORV_CLASS_IMPL(TrptExpressionCache, TObject)

// ---- TrptExpressionCache ----------------------------------------------------------------------

TrptExpressionCache::TrptExpressionCache(TscScript* AScript)
    : FMainScript(AScript), FCacheScript(std::make_unique<TscScript>(nullptr)) {
  FCacheScript->ExtendedIdentChars = true;
}

TrptExpressionCache::~TrptExpressionCache() = default;

// FExpressions holds plain pointers to functions of the cache script, so both are emptied
// together. The counter can then restart at _f0 without meeting an old name.
void TrptExpressionCache::Clear() {
  FExpressions.clear();
  FCacheScript->Clear();
  FCompileCount = 0;
}

// A doubled quote inside a literal closes and at once reopens it, so 'it''s' keeps its case
// throughout. Only a to z are folded; other bytes stay as they are.
std::string TrptExpressionCache::KeyOf(const std::string& Expression) {
  std::string key = Expression;
  char quote = 0;
  for (char& c : key) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return key;
}

void TrptExpressionCache::Calc(const std::string& Expression, std::string& ErrorText, Variant& Value,
                               TscScript* AScript) {
  ErrorText.clear();
  // The parent is set on every call, also when the function is already cached, because the
  // previous call may have used another scope.
  FCacheScript->Parent = AScript;
  auto key = std::make_pair(AScript, KeyOf(Expression));
  auto it = FExpressions.find(key);
  TscCustomVariable* func;
  if (it == FExpressions.end()) {
    // Each compilation gets a fresh name: the first expression, A+b, becomes the body of _f0 as
    // "Result := A+b", the next one goes into _f1. A failed compilation uses up its number too.
    std::string name = "_f" + IntToStr(FCompileCount++);
    FCacheScript->SetLines({"function " + name + ": Variant; begin Result := " + Expression + " end; begin end."});
    FCacheScript->SyntaxType = "PascalScript";
    // Failures return before the text enters FExpressions, so a faulty expression is compiled
    // again each time it is asked for.
    if (!FCacheScript->Compile()) {
      ErrorText = rptGet("clExprError") + " '" + Expression + "': " + FCacheScript->ErrorText;
      Value = Null();
      return;
    }
    func = FCacheScript->FindLocal(name);
    if (!func) {
      ErrorText = rptGet("clExprError") + " '" + Expression + "'";
      Value = Null();
      return;
    }
    FExpressions.emplace(key, func);
  } else {
    func = it->second;
  }
  // Running the function must not replace the main script's active local scope.
  FMainScript->RanAsMain = false;
  // The guard sets the flag back even when the function throws.
  struct Restore {
    TscScript* S;
    ~Restore() { S->RanAsMain = true; }
  } restore{FMainScript};
  Value = func->GetValue();
}

// ---- Script preparation -----------------------------------------------------------------------

bool TrptReport::CompileReportScript() {
  // Cached functions were compiled against the script's old names, so they go before the script is
  // refilled.
  FExpressionCache->Clear();
  if (FEngine) FEngine->NotifyObjects.clear();
  FScript->ClearItems(this);
  // Registrar names this report while its items are added, and the guard below resets it on every
  // way out, exceptions included.
  FScript->Registrar = this;
  FScript->RanAsMain = true;
  struct Restore {
    TscScript* S;
    ~Restore() { S->Registrar = nullptr; }
  } restore{FScript.get()};
  // The old variable may have gone with the cleared items; until the new one is found,
  // SetLocalValue does nothing.
  FValueVariable = nullptr;
  // The loop walks its own copy of the list, so BeforeRun may change the original without
  // upsetting the iteration.
  for (TrptComponent* o : std::vector<TrptComponent*>(GetAllObjects())) {
    o->IsDesigning = false;
    o->BeforeRun();
    if (!o->Name().empty()) FScript->AddObject(o->Name(), o);
  }
  FScript->AddObject("Report", this);
  if (FEngine) FScript->AddObject("Engine", FEngine);
  if (FPreviewPages && FPreviewPages->Outline()) FScript->AddObject("Outline", FPreviewPages->Outline());
  FScript->AddVariable("Value", "Variant", Null());
  FScript->AddMethod("function Get(Name: String): Variant",
                     [this](TObject*, TClass, const std::string&, TscArgs& P) {
                       return GetHandler(P.empty() ? std::string() : VarToStr(P[0]));
                     });
  FScript->AddMethod("procedure Set(Name: String; Value: Variant)",
                     [this](TObject*, TClass, const std::string&, TscArgs& P) {
                       if (P.size() < 2) return Null();
                       std::string name = VarToStr(P[0]);
                       // Marking the variable as data keeps GetVariableValue from calculating it:
                       // a script that stores '1+2' reads back '1+2', not 3.
                       FVariables->SetVariables(name, P[1]);
                       // A value written by the script is data, never an expression.
                       FVariables->Items(FVariables->IndexOf(name))->IsData = true;
                       return Null();
                     });
  // All macro functions share this handler, which passes the name in upper case because
  // MacroFunction compares it that way.
  auto macro = [this](TObject*, TClass, const std::string& Name, TscArgs& P) {
    return MacroFunction(UpperCase(Name), P);
  };
  FScript->AddMethod("macrofunction IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant", macro);
  for (const char* f : {"SUM", "AVG", "MIN", "MAX"})
    FScript->AddMethod(std::string("macrofunction ") + f +
                           "(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant",
                       macro);
  FScript->AddMethod("macrofunction COUNT(Band: Variant = 0; Flags: Integer = 0): Variant", macro);
  // Looked up once here, after AddVariable, so that SetLocalValue needs no search by name.
  FValueVariable = FScript->FindLocal("Value");
  FScript->SetLines(FScriptText->ToVector());
  FScript->SyntaxType = ScriptLanguage;
  bool ok = FScript->Compile();
  // A compile error is recorded and reported by the false result; nothing is thrown here.
  if (!ok) AddError(Format(rptGet("clScrError"), {FScript->ErrorPosition, FScript->ErrorText}));
  return ok;
}

// ---- Names and expressions --------------------------------------------------------------------

namespace {
// Report variables being evaluated as expressions, so that a variable whose text names itself
// (directly or through others) ends with an error instead of exhausting the stack.
thread_local std::set<const TrptVariable*> gEvaluating;

// The position of Name in the system variable list, as the list's IndexOf finds it. Every row
// asks this of every expression: an ASCII name against an ASCII entry is compared directly
// (where the list's case-insensitive comparison gives the same answer); anything else goes
// through the list.
int SysVariableIndex(const TStringList* List, const std::string& Name) {
  // The direct scan returns the first match, so it is used only for an unsorted, case-insensitive
  // list.
  if (List->Sorted() || List->CaseSensitive() || !IsAsciiText(Name)) return List->IndexOf(Name);
  for (int i = 0; i < List->Count(); ++i) {
    const std::string s = List->Get(i);
    if (!IsAsciiText(s)) return List->IndexOf(Name);
    if (SameText(s, Name)) return i;
  }
  return -1;
}
}  // namespace

// Sources are tried in a fixed order: dataset field, system variable, OnGetValue, report variable,
// script variable. The first that knows the name wins and hides the later ones. The result says
// whether the name was found, so true with a Null Value is a valid answer.
bool TrptReport::GetVariableValue(const std::string& AName, Variant& Value) {
  Value = Null();
  TrptDataSet* ds;
  std::string field;
  SplitFieldReference(AName, ds, field);
  if (ds && !field.empty()) {
    Value = ds->GetValue(field);
    // With ConvertNulls a Null numeric field reads as 0, a string field as empty text and a
    // boolean one as false, so expressions can go on calculating.
    if (FEngineOptions->ConvertNulls && Value.IsNull()) {
      switch (ds->GetFieldType(field)) {
        case fftNumeric: Value = Variant(0); break;
        case fftString: Value = Variant(std::string()); break;
        case fftBoolean: Value = Variant(false); break;
      }
    }
    return true;
  }
  int sys = SysVariableIndex(FSysVariables.get(), AName);
  if (sys >= 0) {
    TrptCustomEngine* e = FEngine;
    TrptCustomPreviewPages* pp = FPreviewPages;
    // Page numbers count from zero inside and from one in the results. With cur 4, first 2 and
    // total 7, cases 2 to 5 give 3, 5, 5 and 7.
    int cur = pp ? pp->FillPage : 0, first = pp ? pp->RunFirstPage : 0, total = e ? e->TotalPages : 0;
    // The case numbers are positions in FSysVariables, so the order of that list and these cases
    // must change together.
    switch (sys) {
      case 0: Value = Variant::FromDate(e ? e->StartDate : 0); break;
      case 1: Value = Variant::FromDate(e ? e->StartTime : 0); break;
      case 2: Value = Variant(cur - first + 1); break;
      case 3: Value = Variant(cur + 1); break;
      case 4: Value = Variant(total - first); break;
      case 5: Value = Variant(total); break;
      case 6: Value = Variant(e ? e->LineNumber : 0); break;
      default: Value = Variant(e ? e->GlobalLineNumber : 0); break;
    }
    return true;
  }
  // A handler that leaves v empty declines the name, and the search goes on.
  if (OnGetValue) {
    Variant v;
    OnGetValue(AName, v);
    if (!v.IsEmpty()) {
      Value = v;
      return true;
    }
  }
  int vi = FVariables->IndexOf(AName);
  if (vi >= 0) {
    TrptVariable* var = FVariables->Items(vi);
    Value = var->Value;
    // Only a single-line string that is not marked as data is calculated; text containing CR LF is
    // returned as it stands.
    if (!var->IsData && Value.IsString() && Value.AsString().find("\r\n") == std::string::npos) {
      // If A holds "B" and B holds "A", reading A calculates B, which calculates A again; A is
      // still in the set, so this throws. The guard erases each entry while unwinding, so the next
      // evaluation starts with a clean set.
      if (gEvaluating.count(var)) throw Exception("Circular reference in variable " + var->Name);
      gEvaluating.insert(var);
      struct Done {
        const TrptVariable* V;
        ~Done() { gEvaluating.erase(V); }
      } done{var};
      Value = Calc(Value.AsString());
    }
    return true;
  }
  if (TscCustomVariable* item = FScript->FindLocal(AName)) {
    Value = item->GetValue();
    return true;
  }
  return false;
}

// A plain name is answered without compiling anything, and that lookup does not consult AScript.
// On failure the message, prefixed with the current object's name if there is one, is both
// recorded and thrown.
Variant TrptReport::Calc(const std::string& Expr, TscScript* AScript) {
  if (!AScript) AScript = FScript.get();
  Variant v;
  if (GetVariableValue(Expr, v)) return v;
  std::string error;
  FExpressionCache->Calc(Expr, error, v, AScript);
  if (!error.empty()) {
    if (!CurObjectName.empty()) error = CurObjectName + ": " + error;
    AddError(error);
    throw Exception(error);
  }
  return v;
}

void TrptReport::SetLocalValue(const Variant& V) {
  if (FValueVariable) FValueVariable->SetValue(V);
}

// Serves the script's Get. A text such as "Sum(x)" is no variable name, but the part before the
// parenthesis is a known aggregate, so it is calculated as an expression. Any other unknown name
// records an error and yields Null without throwing.
Variant TrptReport::GetHandler(const std::string& Name) {
  Variant v;
  if (GetVariableValue(Name, v)) return v;
  size_t paren = Name.find('(');
  if (paren != std::string::npos) {
    std::string f = UpperCase(Trim(Name.substr(0, paren)));
    if (f == "SUM" || f == "MIN" || f == "MAX" || f == "AVG" || f == "COUNT") return Calc(Name);
  }
  AddError(rptGet("clUnknownVar") + " " + Name);
  return Null();
}

Variant TrptReport::MacroFunction(const std::string& Name, std::vector<Variant>& Params) {
  // Arguments are evaluated in the scope of the running script routine, so they can use its local
  // names; outside one the main script serves.
  TscScript* scope = FScript->ActiveLocalScope ? FScript->ActiveLocalScope : FScript.get();
  auto text = [&Params](size_t i) { return i < Params.size() ? VarToStr(Params[i]) : std::string(); };
  auto numberOrCalc = [&](size_t i) -> Variant {
    std::string t = Trim(text(i));
    // A missing or blank Band or Flags argument counts as 0.
    return t.empty() ? Variant(0) : Calc(t, scope);
  };
  // Only the chosen branch is calculated, so IIF(N = 0, 0, 10 / N) does not divide when N is 0. A
  // condition that is not a Boolean counts as false, even the number 1.
  if (Name == "IIF") {
    Variant cond = Calc(text(0), scope);
    bool yes = VarType(cond) == varBoolean ? cond.AsBoolean() : false;
    return Calc(yes ? text(1) : text(2), scope);
  }
  std::string expression;
  Variant band, flags;
  // COUNT takes no expression, so its band and flags stand one place earlier than in the other
  // aggregates.
  if (Name == "COUNT") {
    band = numberOrCalc(0);
    flags = numberOrCalc(1);
  } else {
    // The expression stays text here; the engine receives it uncalculated.
    expression = text(0);
    band = numberOrCalc(1);
    flags = numberOrCalc(2);
  }
  if (!FEngine) throw Exception("The report engine is not available");
  // Null or 0 means that no band was given, and a value that is not a component also ends as a
  // null band.
  auto* bandObj = dynamic_cast<TrptComponent*>(band.IsNull() || VarToStr(band) == "0" ? nullptr : scValueToObject(band));
  return FEngine->AggregateValue(Name, expression, bandObj, flags.AsInteger());
}

// Without RunAlways the event is dropped unless an engine is running; an empty name means no
// handler is assigned.
void TrptReport::DoNotifyEvent(TObject* Obj, const std::string& ProcName, bool RunAlways) {
  if (ProcName.empty()) return;
  if (!RunAlways && !(FEngine && FEngine->IsRunning)) return;
  FScript->CallFunction(ProcName, VarArrayOf({scObjectToValue(Obj)}));
}

void TrptReport::DoParamEvent(const std::string& ProcName, Variant& Params, bool RunAlways) {
  if (ProcName.empty()) return;
  if (!RunAlways && !(FEngine && FEngine->IsRunning)) return;
  // The caller's own Params goes on by reference, unlike the one-element array DoNotifyEvent
  // builds for its sender.
  FScript->CallFunctionVarParams(ProcName, Params);
}
