// The compiler of the intermediate script and the designator compiler (second stage of
// TscILParser): declarations, statements, expressions and designators.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "script/sc_iconst.h"
#include "script/sc_iexpression.h"
#include "script/sc_iilparser.h"
#include "script/sc_itools.h"

namespace {

// Works on a by-value copy and touches ASCII capitals only: 'A' (65) becomes 'a' (97), while
// digits, signs and the bytes of multibyte characters pass unchanged. CompileStatement compares
// names with ==, so it needs this folding first.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// A null element matches no name, so the result of Child or ChildNamed can be passed straight in
// when the element may be absent.
bool Is(TscXMLItem* E, const char* Name) { return E && strcasecmp(E->Name.c_str(), Name) == 0; }

// Gives null past the last child, which stands for an omitted part of a statement. E itself must
// not be null.
TscXMLItem* Child(TscXMLItem* E, int I) { return I < E->Count() ? E->Items(I) : nullptr; }

// Looks at direct children only and returns the first match, or null.
TscXMLItem* ChildNamed(TscXMLItem* E, const char* Name) {
  for (int i = 0; i < E->Count(); ++i)
    if (Is(E->Items(i), Name)) return E->Items(i);
  return nullptr;
}

std::string Quoted(const std::string& S) { return "'" + S + "'"; }

// Counts a construct around the statements being compiled, also when compiling them fails.
struct DepthGuard {
  int& Depth;
  // Remembered so that the destructor undoes exactly what the constructor did. An inactive guard
  // leaves the counter alone, as for a case branch in a language where break does not end it.
  bool Active;
  explicit DepthGuard(int& D, bool A = true) : Depth(D), Active(A) {
    if (Active) ++Depth;
  }
  ~DepthGuard() {
    if (Active) --Depth;
  }
};

// The compile error carries only the message; the position and unit come from the parser.
struct CompileError {
  std::string Message;
};

}  // namespace

// Error carries no position of its own, so this runs before a step that may fail. A null element
// keeps the previous position, which is then the nearest one known.
void TscILParser::SetErrorPos(TscXMLItem* Element) {
  if (Element) ErrorPos = Element->Prop("pos");
}

// Does not return: callers such as FindClassOrFail rely on that and use the checked pointer right
// after. The exception unwinds through half-built trees, so whatever is not yet owned by a list or
// a scope needs a smart pointer or a catch block in between.
void TscILParser::Error(const std::string& Message) { throw CompileError{Message}; }

void TscILParser::IncompatibleTypes(const TscCustomVariable* A, const TscCustomVariable* B) {
  Error(std::string(SIncompatibleTypes) + ": " + Quoted(A->TypeDisplayName()) + ", " + Quoted(B->TypeDisplayName()));
}

// Compiles the whole tree and turns a failure into text, position and unit on Program instead of
// letting it escape. The "uses" branch does not restore UnitName when its unit fails, and that is
// what lets the handlers here report the unit in which the error arose rather than the main
// script.
void TscILParser::ParseIntermediateScript() {
  WithList.clear();
  if (Program) Program->ErrorUnitName.clear();
  UnitName.clear();
  FLoopDepth = FSwitchDepth = 0;
  try {
    CompileBlock(ILScript.Root(), Program);
    Program->ErrorPosition.clear();
  } catch (const CompileError& e) {
    Program->ErrorText = e.Message;
    Program->ErrorPosition = ErrorPos;
    Program->ErrorUnitName = UnitName;
  } catch (const Exception& e) {
    Program->ErrorText = e.Message();
    Program->ErrorPosition = ErrorPos;
    Program->ErrorUnitName = UnitName;
  }
}

// Compiles one scope: the program, a used unit or a routine's body. The declaration pass looks
// through compound statements but not into routines, whose inner routines are declared when this
// runs again on their own body with their LocalScope. ProgRoot is kept for TypeCodeOfTypeName,
// which climbs from it to find the type aliases.
void TscILParser::CompileBlock(TscXMLItem* Element, TscScript* Script) {
  TscXMLItem* saved = ProgRoot;
  ProgRoot = Element;
  // Declaration pass: every routine of the block is known before any body is compiled.
  std::function<void(TscXMLItem*)> declare = [&](TscXMLItem* E) {
    for (int i = 0; i < E->Count(); ++i) {
      TscXMLItem* c = E->Items(i);
      if (Is(c, "compoundstmt")) declare(c);
      else if (Is(c, "procedure")) DeclareRoutine(c, Script, false);
      else if (Is(c, "function")) DeclareRoutine(c, Script, true);
    }
  };
  declare(Element);
  for (int i = 0; i < Element->Count(); ++i) CompileStatement(Element->Items(i), Script, Script->MainStatement);
  ProgRoot = saved;
}

void TscILParser::CheckIdentNotRedeclared(TscScript* Script, const std::string& Name) {
  if (Script->FindLocal(Name)) Error(std::string(SIdentRedeclared) + Quoted(Name));
}

TscClassVariable* TscILParser::FindClassOrFail(const std::string& Name) {
  TscClassVariable* c = Program->FindClassItem(Name);
  if (!c) Error(std::string(SUnknownType) + Quoted(Name));
  return c;
}

// Without NeedDeclareVars an unknown name becomes a new Variant variable in the given scope, so
// merely mentioning a name creates it. With it, the same name is an error. The helper names
// "__ArrayHelper" and "__StringHelper" are looked up this way too.
TscCustomVariable* TscILParser::FindVariableOrDeclare(TscScript* Script, const std::string& Name) {
  TscCustomVariable* v = Script->Find(Name);
  if (v) return v;
  if (NeedDeclareVars) Error(std::string(SUndeclaredIdent) + Quoted(Name));
  auto* nv = new TscVariable(Name, tcVariant, "");
  Script->AddItem(Name, nv);
  return nv;
}

// TypeName is both input and output: an alias is replaced by the type it stands for, and the
// caller goes on with the replaced name. One step is taken, so the replacement is not itself
// looked up as an alias. A class type that Program does not know is an error here, which spares
// callers that check.
TscTypeCode TscILParser::TypeCodeOfTypeName(std::string& TypeName) {
  // Type aliases of the language, from the nearest enclosing program element.
  TscXMLItem* p = ProgRoot;
  while (p && !Is(p, "program")) p = p->Parent;
  if (p) {
    TscXMLItem* types = nullptr;
    // Searched from the end, so when a program element holds several alias lists the last one
    // counts.
    for (int i = p->Count() - 1; i >= 0; --i)
      if (Is(p->Items(i), "types")) { types = p->Items(i); break; }
    if (types) {
      int k = types->Find(TypeName);
      if (k >= 0) TypeName = types->Items(k)->Prop("type");
    }
  }
  TscTypeCode code = ScriptTypeCodeOf(TypeName, Program);
  if (code == tcClass) FindClassOrFail(TypeName);
  return code;
}

// Creates the routine with its result type and parameters and enters it in the scope, leaving the
// body to the "procedure" and "function" branch of CompileStatement. That later step finds the
// routine again by name, so both must read the name from the same element: the first child for a
// procedure, the "name" child for a function.
void TscILParser::DeclareRoutine(TscXMLItem* Element, TscScript* Script, bool IsFunction) {
  std::string name, typeName, written;
  TscTypeCode code = 0;
  if (!IsFunction) {
    TscXMLItem* n = Child(Element, 0);
    if (!n) return;
    name = n->Prop("text");
    SetErrorPos(n);
  } else {
    TscXMLItem* t = ChildNamed(Element, "type");
    if (t) {
      SetErrorPos(t);
      typeName = written = t->Prop("text");
      code = TypeCodeOfTypeName(typeName);
    } else if (scSameName(LangName, "JScript") || scSameName(LangName, "BasicScript")) {
      // These grammars have no result types: a function returns whatever it assigns.
      typeName = "Variant";
      code = tcVariant;
    }
    TscXMLItem* n = ChildNamed(Element, "name");
    if (!n) return;
    name = n->Prop("text");
    SetErrorPos(n);
  }
  CheckIdentNotRedeclared(Script, name);
  // Tested on the type as written, because TypeCodeOfTypeName may have replaced typeName. A
  // function declared "void" thus becomes a routine without a result.
  bool isFunc = IsFunction && !scSameName(written, "void");
  auto* proc = new TscProcVariable(name, isFunc, Script, typeName, code);
  proc->SourcePos = Element->Prop("pos");
  Script->AddItem(name, proc);
  for (int i = 0; i < Element->Count(); ++i)
    if (Is(Element->Items(i), "parameters")) CompileParameters(Element->Items(i), proc);
}

// Two marks make parameters go by reference. "varparams" stands before a group and covers all
// names of the next "var" element, while "varparam" stands inside a group and covers just the name
// after it. So "varparams" before a group of a and b passes both by reference, and "varparam"
// before a leaves b a value parameter.
void TscILParser::CompileParameters(TscXMLItem* Element, TscProcVariable* Proc) {
  bool byRefGroup = false;
  for (int i = 0; i < Element->Count(); ++i) {
    TscXMLItem* c = Element->Items(i);
    if (Is(c, "varparams")) {
      byRefGroup = true;
      continue;
    }
    if (!Is(c, "var")) continue;
    const DeclarationLayout layout = LayoutOfDeclaration(c);
    bool byRef = false;
    for (int k = 0; k < c->Count(); ++k) {
      TscXMLItem* v = c->Items(k);
      if (Is(v, "varparam")) {
        byRef = true;
      } else if (Is(v, "ident")) {
        SetErrorPos(v);
        std::string name = v->Prop("text");
        CheckIdentNotRedeclared(Proc->LocalScope, name);
        // The cast holds because IsParameter is true, for which the function builds a
        // TscParamItem. The null list makes it evaluate an initializer now, at compile time,
        // instead of emitting an assignment.
        auto* p = static_cast<TscParamItem*>(
            CreateVariableFromDeclaration(c, layout, k, Proc->LocalScope, true, byRefGroup || byRef, nullptr));
        // The initial value doubles as the default. CompileDesignator reads it to fill in
        // arguments that a call leaves out.
        p->DefaultValue = p->Value;
        Proc->AddItem(p);
        Proc->LocalScope->AddItem(name, p);
        byRef = false;
      }
    }
    byRefGroup = false;
  }
}

// Scans a declaration once so that a long list of names does not rescan its tail for each name.
// For the children ident a, ident b, type, init, the type is at 2, after the names, and
// LastInitAfter becomes 3, 3, 3, -1: both names share the initializer at 3. When the type is the
// first child the two tables stay empty and must not be indexed.
TscILParser::DeclarationLayout TscILParser::LayoutOfDeclaration(TscXMLItem* Element) {
  DeclarationLayout l;
  const int n = Element->Count();
  for (int i = 0; i < n; ++i) {
    if (Is(Element->Items(i), "type")) {
      l.TypeIndex = i;
      l.TypeAfterNames = i != 0;
      break;
    }
  }
  if (l.TypeAfterNames) {
    l.LastArrayAfter.assign(n, -1);
    l.LastInitAfter.assign(n, -1);
    int lastArray = -1, lastInit = -1;
    for (int i = n - 1; i >= 0; --i) {
      // Stored before child i itself is examined, so the entry refers strictly to what follows i.
      l.LastArrayAfter[i] = lastArray;
      l.LastInitAfter[i] = lastInit;
      TscXMLItem* c = Element->Items(i);
      if (lastArray < 0 && Is(c, "array")) lastArray = i;
      else if (lastInit < 0 && Is(c, "init")) lastInit = i;
    }
  }
  return l;
}

TscCustomVariable* TscILParser::CreateVariableFromDeclaration(TscXMLItem* Element, const DeclarationLayout& Layout,
                                                              int NameIndex, TscScript* Script, bool IsParameter,
                                                              bool ByRef, TscStatement* List) {
  // Builds the variable but leaves entering it in the scope to the caller, so its own initializer
  // is compiled before the name is visible there. List decides when the initializer runs: with a
  // list it becomes an assignment statement executed in place, without one it is evaluated now and
  // its value stored.
  const std::string Name = Element->Items(NameIndex)->Prop("text");
  std::string typeName = "Variant";
  if (Layout.TypeIndex >= 0) {
    SetErrorPos(Element->Items(Layout.TypeIndex));
    typeName = Element->Items(Layout.TypeIndex)->Prop("text");
  }
  TscTypeCode code = TypeCodeOfTypeName(typeName);
  // The value a variable holds when nothing is assigned: False, empty text, 0, or Null for a
  // Variant. The Null matters later, since CompileDesignator postpones member access on a Variant
  // that holds nothing yet.
  Variant init;
  switch (code) {
    case tcBoolean: init = false; break;
    case tcChar: case tcString: init = std::string(); break;
    case tcInteger: case tcFloat: case tcClass: init = 0; break;
    default: init = Null();
  }
  // The name's own initializer and dimensions: up to the next name unless the type follows all
  // names ("var a, b: Integer = 5" shares them, "int a = 1, b[3]" does not).
  TscXMLItem* initElement = nullptr;
  TscXMLItem* arrayElement = nullptr;
  if (Layout.TypeAfterNames) {
    if (Layout.LastArrayAfter[NameIndex] >= 0) arrayElement = Element->Items(Layout.LastArrayAfter[NameIndex]);
    if (Layout.LastInitAfter[NameIndex] >= 0) initElement = Element->Items(Layout.LastInitAfter[NameIndex]);
  } else {
    for (int i = NameIndex + 1; i < Element->Count(); ++i) {
      TscXMLItem* c = Element->Items(i);
      if (Is(c, "ident")) break;
      if (Is(c, "array")) arrayElement = c;
      else if (Is(c, "init")) initElement = c;
    }
  }
  TscArrayHelper* helper = nullptr;
  if (arrayElement) {
    std::vector<int> bounds;
    for (int i = 0; i < arrayElement->Count(); ++i) {
      TscXMLItem* d = arrayElement->Items(i);
      if (!Is(d, "dim")) continue;
      std::vector<int> vals;
      for (int k = 0; k < d->Count(); ++k) {
        if (!Is(d->Items(k), "expr")) continue;
        // Bounds are evaluated while compiling and the expression is freed at once, so a bound
        // sees the values its names have at that moment and not those at run time.
        std::unique_ptr<TscExpression> e(CompileExpression(d->Items(k), Script));
        vals.push_back(e->GetValue().AsInteger());
      }
      // Two values are the low and high bound. A single one is a count, so [5] gives 0 to 4. An
      // array with no usable dimension gets the bounds 0 to 0 below, which is one element.
      if (vals.size() >= 2) {
        bounds.push_back(vals[0]);
        bounds.push_back(vals[1]);
      } else if (vals.size() == 1) {
        bounds.push_back(0);
        bounds.push_back(vals[0] - 1);
      }
    }
    if (bounds.empty()) bounds = {0, 0};
    // Counted in 64 bits because the distance between two int bounds can exceed an int. Bounds
    // 0..9 and 1..5 give 10 * 5 = 50 elements. A dimension whose high bound lies below its low one
    // counts as 0. The limit is tested after each dimension, before the product can grow further
    // and before anything is allocated.
    long long elements = 1;
    for (size_t i = 0; i + 1 < bounds.size(); i += 2) {
      long long n = static_cast<long long>(bounds[i + 1]) - bounds[i] + 1;
      elements *= n > 0 ? n : 0;
      if (elements > scMaxArrayElements) Error(SArrayTooLarge);
    }
    init = VarArrayCreate(bounds, varVariant);
    // The helper must take the element type before code is switched to tcArray for the variable
    // itself. Its one Integer parameter per dimension lets the general argument check in
    // CompileDesignator verify the number and type of indexes. The variable reaches the helper
    // through Reference.
    helper = new TscArrayHelper("", code, typeName);
    int dims = static_cast<int>(bounds.size() / 2);
    for (int i = 0; i < dims; ++i) helper->AddItem(new TscParamItem("", tcInteger, ""));
    Script->AddItem("", helper);
    code = tcArray;
  }
  if (initElement && !List) {
    std::unique_ptr<TscExpression> e(CompileExpression(Child(initElement, 0), Script));
    // The variable does not exist yet, so a temporary of the same type stands in for the
    // compatibility check and for the type names in its message.
    TscVariable tmp("", code, typeName);
    if (!IsAssignCompatible(&tmp, e.get(), Program)) IncompatibleTypes(&tmp, e.get());
    init = e->GetValue();
  }
  // Owned here until it is handed back: a failing initial value frees it.
  std::unique_ptr<TscCustomVariable> item;
  if (IsParameter) {
    auto* p = new TscParamItem(Name, code, typeName);
    p->ByReference = ByRef;
    p->Optional = initElement != nullptr;
    item.reset(p);
  } else if (code == tcChar || code == tcString) {
    item.reset(new TscStringVariable(Name, code, typeName));
  } else {
    item.reset(new TscVariable(Name, code, typeName));
  }
  item->SetValue(init);
  item->Reference = helper;
  if (initElement && List) {
    // The target points at the item directly, since the name is not in the scope yet. On failure
    // the statement, declared in the inner block, is destroyed before the item it refers to.
    std::unique_ptr<TscAssignmentStmt> st(NewStatement<TscAssignmentStmt>(Element, Script));
    auto* target = new TscVariableDesignator(Script);
    st->Target = target;
    auto* di = new TscDesignatorItem();
    di->Target = item.get();
    target->AddItem(di);
    target->ComputeKind();
    st->Source = CompileExpression(Child(initElement, 0), Script);
    if (!IsAssignCompatible(item.get(), st->Source, Program)) IncompatibleTypes(item.get(), st->Source);
    st->Optimize();
    AddStatement(List, st.release());
  }
  return item.release();
}

TscScript* TscILParser::StatementProgram(TscScript* Script) { return Script; }

// Stamps the statement with the current UnitName and the element's position, so it has to be
// created while the right unit is set. A null element gives an empty position.
template <class T> T* TscILParser::NewStatement(TscXMLItem* Element, TscScript* Script) {
  return new T(Script, Element ? Element->Prop("pos") : std::string(), UnitName);
}

// Adds the statement and reports its line to Program as executable. Callers mostly do this before
// compiling the statement's parts, so that an error in a part leaves the statement owned by the
// list instead of leaking.
void TscILParser::AddStatement(TscStatement* List, TscStatement* S) {
  List->AddItem(S);
  Program->NoteExecutableLine(S->UnitName, S->SourcePos);
}

// Feeds the tokens to the expression in document order and leaves precedence to its AddOperator.
// Nested "expr" elements are flattened into the same expression rather than made into subtrees.
// The caller owns the result. A null element gives an expression without nodes, as for a loop
// condition left out.
TscExpression* TscILParser::CompileExpression(TscXMLItem* Element, TscScript* Script) {
  auto* e = new TscExpression(Script);
  try {
    std::function<void(TscXMLItem*)> add = [&](TscXMLItem* E) {
      for (int i = 0; i < E->Count(); ++i) {
        TscXMLItem* c = E->Items(i);
        SetErrorPos(c);
        // Overwritten for each token, so it ends as the position of the last one visited. The
        // argument check reports type errors at that position.
        e->SourcePos = ErrorPos;
        if (Is(c, "op")) e->AddOperator(Lower(c->Prop("text")));
        else if (Is(c, "number") || Is(c, "string")) e->AddConst(LiteralToVariant(c->Prop("text")));
        else if (Is(c, "dsgn")) e->AddDesignator(CompileDesignator(c, Script, 0));
        else if (Is(c, "set")) e->AddSet(CompileSetExpression(c, Script));
        else if (Is(c, "new")) e->AddDesignator(CompileDesignator(Child(c, 0), Script, 1));
        else if (Is(c, "expr")) add(c);
      }
    };
    if (Element) add(Element);
    if (Element) {
      std::string p0 = Element->Prop("pos"), p1 = Element->Prop("pos1");
      TscPoint a = scParsePosition(p0), b = scParsePosition(p1);
      // Positions are 1-based and the end is exclusive: from 3 and to 6 take three characters
      // starting at offset 2. An end of Size + 1 is allowed for an expression that closes the
      // text. If the positions do not fit the text, SourceText stays empty.
      int from = Lexer.PositionOf(a.X, a.Y), to = Lexer.PositionOf(b.X, b.Y);
      if (from >= 1 && to >= from && to <= Lexer.Size + 1)
        e->SourceText = Lexer.Text.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from));
    }
    std::string bad = e->Finalize();
    if (!bad.empty()) {
      // Finalize names the offending operator, which is more exact than the last token that
      // ErrorPos points at by now.
      ErrorPos = bad;
      Error(e->FinalizeMessage);
    }
  } catch (...) {
    delete e;
    throw;
  }
  return e;
}

// A range element carries no bounds of its own. It is passed on in document order, and its place
// among the entries tells which values it joins.
TscSetExpression* TscILParser::CompileSetExpression(TscXMLItem* Element, TscScript* Script) {
  auto* s = new TscSetExpression();
  try {
    for (int i = 0; i < Element->Count(); ++i) {
      TscXMLItem* c = Element->Items(i);
      if (Is(c, "expr")) s->AddEntry(CompileExpression(c, Script));
      else if (Is(c, "range")) s->AddRange();
    }
  } catch (...) {
    delete s;
    throw;
  }
  return s;
}

// Compiles one element and appends what it yields to List. Scope and list are separate: a block
// inside a routine changes the list while Script stays the routine's. Element names that no branch
// knows, such as a routine's parameters, yield nothing and raise no error.
void TscILParser::CompileStatement(TscXMLItem* Element, TscScript* Script, TscStatement* List) {
  std::string name = Lower(Element->Name);
  SetErrorPos(Element);
  auto compileChildren = [&](TscXMLItem* E, TscStatement* L) {
    if (!E) return;
    for (int i = 0; i < E->Count(); ++i) CompileStatement(E->Items(i), Script, L);
  };
  auto loopBody = [&](TscXMLItem* E, TscStatement* L) {
    {
      DepthGuard loop(FLoopDepth);
      if (E) CompileStatement(E, Script, L);
    }
  };

  if (name == "assignstmt") {
    // Set by the "return" branch for the assignment it builds. It is read and cleared before
    // anything else is compiled, so it applies to that one assignment.
    const bool returnValue = FReturnValue;
    FReturnValue = false;
    std::unique_ptr<TscDesignator> target;
    // Inside a function, its own name alone on the left is its result ("Greet = ..." in a
    // BasicScript Function, "Fact := 1" in Pascal).
    TscXMLItem* d0 = Child(Element, 0);
    if (Is(d0, "dsgn") && d0->Count() == 1 && Is(d0->Items(0), "node")) {
      auto* f = dynamic_cast<TscProcVariable*>(Script->Find(d0->Items(0)->Prop("text")));
      // LocalScope == Script holds only while that function's own body is compiled. Elsewhere,
      // including in a routine nested inside it, the name goes through CompileDesignator like any
      // other.
      if (f && f->IsFunction && f->LocalScope == Script && f->Reference) {
        target.reset(new TscVariableDesignator(Script));
        auto* di = new TscDesignatorItem();
        di->Target = f->Reference;
        di->SourcePos = d0->Prop("pos");
        target->AddItem(di);
        target->ComputeKind();
      }
    }
    if (!target) target.reset(CompileDesignator(d0, Script, 0));
    TscXMLItem* mod = ChildNamed(Element, "modificator");
    TscXMLItem* ex = ChildNamed(Element, "expr");
    std::unique_ptr<TscExpression> e(CompileExpression(ex, Script));
    SetErrorPos(Element);
    if (target->ReadOnly) Error(SLeftCantAssigned);
    if (!IsAssignCompatible(target.get(), e.get(), Program)) IncompatibleTypes(target.get(), e.get());
    char sign = ' ';
    // A written modifier such as += supplies the sign. Otherwise Optimize may reduce "x = x + 1"
    // to the sign '+' and the source 1. This comes after the compatibility check, because Optimize
    // removes an operand and the check has to see the whole expression.
    if (mod) sign = mod->Prop("text").empty() ? ' ' : mod->Prop("text")[0];
    else e->Optimize(target.get(), sign);
    TscAssignmentStmt* st;
    switch (sign) {
      case '+': st = NewStatement<TscAssignPlusStmt>(Element, Script); break;
      case '-': st = NewStatement<TscAssignMinusStmt>(Element, Script); break;
      case '*': st = NewStatement<TscAssignMulStmt>(Element, Script); break;
      case '/': st = NewStatement<TscAssignDivStmt>(Element, Script); break;
      case '&': st = NewStatement<TscAssignCatStmt>(Element, Script); break;
      default:
        if (returnValue) st = NewStatement<TscReturnStmt>(Element, Script);
        else st = NewStatement<TscAssignmentStmt>(Element, Script);
    }
    st->Target = target.release();
    st->Source = e.release();
    st->Optimize();
    AddStatement(List, st);
  } else if (name == "callstmt") {
    std::unique_ptr<TscDesignator> target(CompileDesignator(Child(Element, 0), Script, 0));
    auto* st = NewStatement<TscCallStmt>(Element, Script);
    st->Target = target.release();
    // A second child means the statement modifies its target, so a read-only target is refused.
    // The statement is in no list at that point and has to be deleted here before the error is
    // thrown.
    if (TscXMLItem* m = Child(Element, 1)) {
      st->Modifier = m->Prop("text");
      if (st->Target->ReadOnly) {
        delete st;
        SetErrorPos(Element);
        Error(SLeftCantAssigned);
      }
    }
    AddStatement(List, st);
  } else if (name == "ifstmt") {
    auto* st = NewStatement<TscIfStmt>(Element, Script);
    AddStatement(List, st);
    st->Condition = CompileExpression(Child(Element, 0), Script);
    compileChildren(ChildNamed(Element, "thenstmt"), st);
    compileChildren(ChildNamed(Element, "elsestmt"), st->ElseList);
  } else if (name == "casestmt") {
    auto* st = NewStatement<TscCaseStmt>(Element, Script);
    // In the C-like languages "break" ends a switch branch.
    st->BreakEndsCase = FCLikeLanguage;
    AddStatement(List, st);
    st->Condition = CompileExpression(Child(Element, 0), Script);
    // Child 0 is the value tested, and selectors follow. A child that is no selector counts as the
    // else branch only in last place.
    for (int i = 1; i < Element->Count(); ++i) {
      TscXMLItem* c = Element->Items(i);
      if (Is(c, "caseselector")) {
        if (c->Count() != 2) continue;  // a selector with an empty statement is dropped
        auto* sel = NewStatement<TscCaseSelector>(c, Script);
        // Added without AddStatement, so the selector's own line is not noted as executable; the
        // statements of its branch are.
        st->AddItem(sel);
        sel->Values = CompileSetExpression(Child(c, 0), Script);
        // Active only where break ends a branch. In the other languages a break inside a case
        // belongs to the enclosing loop and is refused when there is none.
        DepthGuard branch(FSwitchDepth, st->BreakEndsCase);
        CompileStatement(Child(c, 1), Script, sel);
      } else if (i == Element->Count() - 1) {
        CompileStatement(c, Script, st->ElseList);
      }
    }
  } else if (name == "forstmt" || name == "vbforstmt") {
    TscXMLItem* id = Child(Element, 0);
    SetErrorPos(id);
    // The loop variable must be a variable of type Integer, Float or Variant. Where declarations
    // are optional, an unknown name is created as a Variant and so passes the test.
    TscCustomVariable* v = FindVariableOrDeclare(Script, id ? id->Prop("text") : std::string());
    if (!dynamic_cast<TscVariable*>(v) || !(v->TypeCode == tcInteger || v->TypeCode == tcFloat || v->TypeCode == tcVariant))
      Error(SForError);
    // A bound of the wrong type is freed with the error, before the statement owns it.
    auto check = [&](TscExpression* e) {
      std::unique_ptr<TscExpression> hold(e);
      if (!IsAssignCompatible(v, e, Program)) IncompatibleTypes(v, e);
      return hold.release();
    };
    if (name == "forstmt") {
      auto* st = NewStatement<TscForStmt>(Element, Script);
      AddStatement(List, st);
      st->LoopVariable = v;
      st->BeginValue = check(CompileExpression(Child(Element, 1), Script));
      // The optional "downto" shifts what follows. "for i := 5 downto 1" has the children ident,
      // expr, downto, expr, body, so the end value is at 3 and the body at 4. Without it they are
      // at 2 and 3.
      int next = 2;
      if (Is(Child(Element, 2), "downto")) {
        st->Descending = true;
        next = 3;
      }
      st->EndValue = check(CompileExpression(Child(Element, next), Script));
      loopBody(Child(Element, next + 1), st);
    } else {
      auto* st = NewStatement<TscVbForStmt>(Element, Script);
      AddStatement(List, st);
      st->LoopVariable = v;
      st->BeginValue = check(CompileExpression(Child(Element, 1), Script));
      st->EndValue = check(CompileExpression(Child(Element, 2), Script));
      // The step may be omitted. It is recognised by being an "expr", which a body is not, and
      // moves the start of the body from 3 to 4.
      int next = 3;
      if (Is(Child(Element, 3), "expr")) {
        st->StepValue = check(CompileExpression(Child(Element, 3), Script));
        next = 4;
      }
      // The body is a compound statement; every further child belongs to it.
      {
        DepthGuard loop(FLoopDepth);
        for (int i = next; i < Element->Count(); ++i) CompileStatement(Element->Items(i), Script, st);
      }
    }
  } else if (name == "cppforstmt") {
    auto* st = NewStatement<TscCppForStmt>(Element, Script);
    AddStatement(List, st);
    // The initialisation is compiled outside the loop depth, as it runs before the loop exists.
    // The step and the body count as inside.
    if (TscXMLItem* init = Child(Element, 0)) CompileStatement(init, Script, st->InitList);
    TscXMLItem* cond = Child(Element, 1);
    st->Condition = CompileExpression(cond, Script);
    {
      DepthGuard loop(FLoopDepth);
      if (TscXMLItem* step = Child(Element, 2)) CompileStatement(step, Script, st->StepList);
      if (TscXMLItem* body = Child(Element, 3)) CompileStatement(body, Script, st);  // may be absent
    }
  } else if (name == "whilestmt") {
    auto* st = NewStatement<TscWhileStmt>(Element, Script);
    AddStatement(List, st);
    st->Condition = CompileExpression(Child(Element, 0), Script);
    // "while c do ;" has no body element: an empty loop.
    {
      DepthGuard loop(FLoopDepth);
      for (int i = 1; i < Element->Count(); ++i) CompileStatement(Element->Items(i), Script, st);
    }
  } else if (name == "repeatstmt") {
    auto* st = NewStatement<TscRepeatStmt>(Element, Script);
    AddStatement(List, st);
    // The condition is the last child, or the one before a closing "inverse" mark. It is compiled
    // before the body although it follows it in the source, so its errors are reported first.
    int last = Element->Count() - 1;
    if (last >= 0 && Is(Element->Items(last), "inverse")) {
      st->InvertedCondition = true;
      --last;
    }
    if (last < 0) Error(std::string("Expression expected"));
    st->Condition = CompileExpression(Element->Items(last), Script);
    {
      DepthGuard loop(FLoopDepth);
      for (int i = 0; i < last; ++i) CompileStatement(Element->Items(i), Script, st);
    }
  } else if (name == "trystmt") {
    auto* st = NewStatement<TscTryStmt>(Element, Script);
    AddStatement(List, st);
    for (int i = 0; i < Element->Count(); ++i) {
      TscXMLItem* c = Element->Items(i);
      if (Is(c, "exceptstmt")) {
        st->IsExcept = true;
        compileChildren(c, st->HandlerList);
      } else if (Is(c, "finallystmt")) {
        compileChildren(c, st->HandlerList);
      } else {
        CompileStatement(c, Script, st);
      }
    }
  } else if (name == "break" || name == "continue") {
    // A break or continue outside a loop would stop the lists around it and stay set; refuse it.
    if (FLoopDepth == 0 && (name == "continue" || FSwitchDepth == 0)) Error(SBreakOutsideLoop);
    if (name == "break") AddStatement(List, NewStatement<TscBreakStmt>(Element, Script));
    else AddStatement(List, NewStatement<TscContinueStmt>(Element, Script));
  } else if (name == "exit") {
    AddStatement(List, NewStatement<TscExitStmt>(Element, Script));
  } else if (name == "return") {
    if (Element->Count() == 1) {
      std::string pos = Element->Items(0)->Prop("pos");
      // "return e" is rewritten as the assignment "Result = e", so it gets the same type checks
      // and conversions as a written one. Text holds an element's attributes in XML form, which is
      // where Prop finds "text" and "pos".
      auto* d = new TscXMLItem();
      d->Name = "dsgn";
      d->Text = "pos=\"" + pos + "\"";
      TscXMLItem* n = d->Add();
      n->Name = "node";
      n->Text = "text=\"Result\" pos=\"" + pos + "\"";
      Element->InsertItem(0, d);
      TscXMLItem assign;
      assign.Name = "assignstmt";
      assign.Text = Element->Text;
      assign.Assign(Element);
      assign.Name = "assignstmt";
      const int before = List->Count();
      FReturnValue = true;
      try {
        CompileStatement(&assign, Script, List);
      } catch (...) {
        FReturnValue = false;
        throw;
      }
      FReturnValue = false;
      // A plain assignment of the result also ends the routine; a modified one ("return
      // Result + 1") is followed by an exit statement.
      if (List->Count() == before + 1 && dynamic_cast<TscReturnStmt*>(List->Get(before))) return;
    }
    AddStatement(List, NewStatement<TscExitStmt>(Element, Script));
  } else if (name == "with") {
    size_t added = 0;
    // The designators come first; the body, when the statement is not empty, is the last child.
    int bodyAt = Element->Count() > 0 && !Is(Element->Items(Element->Count() - 1), "dsgn") ? Element->Count() - 1 : -1;
    for (int i = 0; i < Element->Count(); ++i) {
      if (i == bodyAt) continue;
      TscXMLItem* c = Element->Items(i);
      std::unique_ptr<TscDesignator> d(CompileDesignator(c, Script, 0));
      if (d->TypeCode != tcClass && d->TypeCode != tcVariant) Error(SClassRequired);
      int n = 0;
      auto inWith = [&](const std::string& s) {
        for (auto& w : WithList)
          if (w.first == s) return true;
        return false;
      };
      while (Script->FindLocal(std::to_string(n)) || inWith(std::to_string(n))) ++n;
      std::string wname = std::to_string(n);
      auto* wv = new TscVariable(wname, d->TypeCode, d->TypeName);
      Script->AddItem(wname, wv);
      auto* st = NewStatement<TscWithStmt>(c, Script);
      st->WithVariable = wv;
      st->Target = d.release();
      AddStatement(List, st);
      // Entered at once rather than after the loop, so in "with a, b" the name b may be a member
      // of a.
      WithList.emplace_back(wname, st);
      ++added;
    }
    try {
      if (bodyAt >= 0) CompileStatement(Element->Items(bodyAt), Script, List);
    } catch (...) {
      WithList.resize(WithList.size() - added);
      throw;
    }
    WithList.resize(WithList.size() - added);
  } else if (name == "delete") {
    auto* st = NewStatement<TscCallStmt>(Element, Script);
    try {
      // Mode 2 makes the designator end in a call of Free, so the statement is an ordinary call.
      // It joins the list only when that succeeded, hence the delete on failure.
      st->Target = CompileDesignator(Child(Element, 0), Script, 2);
    } catch (...) {
      delete st;
      throw;
    }
    AddStatement(List, st);
  } else if (name == "compoundstmt") {
    compileChildren(Element, List);
  } else if (name == "uses") {
    std::string savedUnit = UnitName;
    // A unit is compiled into the scope that uses it, so its names share that scope and a
    // duplicate is an error. Text supplied by OnGetILUnit takes precedence over the element's
    // children. The document holding it dies at the end of the block, so whatever is kept for run
    // time must be a copy, as DeferredElement is.
    UnitName = Element->Prop("unit");
    std::string il;
    if (Program->OnGetILUnit) Program->OnGetILUnit(Program, UnitName, il);
    if (!il.empty()) {
      TscXMLDocument doc;
      doc.LoadFromString(il);
      CompileBlock(doc.Root(), Script);
    } else {
      for (int i = 0; i < Element->Count(); ++i) CompileBlock(Element->Items(i), Script);
    }
    UnitName = savedUnit;
  } else if (name == "var") {
    const DeclarationLayout layout = LayoutOfDeclaration(Element);
    for (int i = 0; i < Element->Count(); ++i) {
      TscXMLItem* c = Element->Items(i);
      if (!Is(c, "ident")) continue;
      SetErrorPos(c);
      std::string vname = c->Prop("text");
      CheckIdentNotRedeclared(Script, vname);
      TscCustomVariable* v = CreateVariableFromDeclaration(Element, layout, i, Script, false, false, List);
      Script->AddItem(vname, v);
    }
  } else if (name == "const") {
    TscXMLItem* n = Child(Element, 0);
    SetErrorPos(n);
    std::string cname = n ? n->Prop("text") : std::string();
    CheckIdentNotRedeclared(Script, cname);
    // Evaluated once, at compile time. The constant takes its type from the expression.
    std::unique_ptr<TscExpression> e(CompileExpression(Child(Element, 1), Script));
    auto* v = new TscVariable(cname, e->TypeCode, e->TypeName);
    v->Value = e->GetValue();
    v->ReadOnly = true;
    Script->AddItem(cname, v);
  } else if (name == "procedure" || name == "function") {
    TscXMLItem* n = name == "procedure" ? Child(Element, 0) : ChildNamed(Element, "name");
    if (!n) return;
    SetErrorPos(n);
    // Normally finds what DeclareRoutine entered. The wider search covers a routine in a place the
    // declaration pass does not visit, and a name that turns out to be no routine is an error.
    auto* proc = dynamic_cast<TscProcVariable*>(Script->FindLocal(n->Prop("text")));
    if (!proc) proc = dynamic_cast<TscProcVariable*>(FindVariableOrDeclare(Script, n->Prop("text")));
    if (!proc) Error(std::string(SUndeclaredIdent) + Quoted(n->Prop("text")));
    // A routine's body starts outside all loops, switches and with statements around its
    // declaration: a break in it must not count an outer loop, nor a name resolve against an outer
    // with. The saved state is put back on failure as well.
    int savedDepth = FLoopDepth, savedSwitch = FSwitchDepth;
    FLoopDepth = FSwitchDepth = 0;
    auto savedWith = WithList;
    WithList.clear();
    try {
      CompileBlock(Element, proc->LocalScope);
    } catch (...) {
      FLoopDepth = savedDepth;
      FSwitchDepth = savedSwitch;
      WithList = savedWith;
      throw;
    }
    FLoopDepth = savedDepth;
    FSwitchDepth = savedSwitch;
    WithList = savedWith;
  }
}

// ---- Designators -------------------------------------------------------------------------------

bool TscILParser::ResolveWithIdentifier(const std::string& T, TscDesignator* D, TscDesignatorItem* I,
                                        TscXMLItem* Element, TscScript* Script) {
  // Searches the innermost with first. True means the designator was postponed to run time and is
  // complete as it stands. False covers both a member found, when I->Target is set, and no match,
  // when it is still null and the caller looks the name up in the scope.
  for (auto it = WithList.rbegin(); it != WithList.rend(); ++it) {
    TscCustomVariable* w = Script->FindLocal(it->first);
    if (!w) continue;
    // The members of a Variant are unknown until it holds a value, so a name already known to the
    // scope wins and ends the search. For a class the order is reversed: its member hides a script
    // variable of the same name.
    if (w->TypeCode == tcVariant) {
      if (Script->Find(T)) return false;
      I->Target = w;
      D->ComputeKind();
      auto* copy = new TscXMLItem();
      copy->Assign(Element);
      // The copy gets the with variable as its first node, so "Caption" is later compiled as if
      // the object had been written in front of it. The names of all open with statements are kept
      // for that later compilation.
      auto* n = new TscXMLItem();
      n->Name = "node";
      n->Text = "text=\"" + scStrToXML(w->Name) + "\" pos=\"" + I->SourcePos + "\"";
      copy->InsertItem(0, n);
      D->DeferredElement.reset(copy);
      D->DeferredLanguage = LangName;
      for (auto& w : WithList) D->DeferredWith.push_back(w.first);
      return true;
    }
    TscClassVariable* k = FindClassOrFail(w->TypeName);
    if (TscCustomVariable* m = k->Find(T)) {
      I->Target = m;
      auto* wi = new TscDesignatorItem();
      wi->Target = w;
      wi->SourcePos = I->SourcePos;
      // The caller has already added I, so this puts the with variable directly before it, giving
      // the pair object and member.
      D->InsertItem(D->Count() - 1, wi);
      return false;
    }
  }
  return false;
}

// Compiles the rest of a designator on an automation object, whose members cannot be checked now.
// Each name gets a new helper, and each argument adds a matching Variant parameter, so the later
// count check balances. "[" adds no item: for "Cells[1, 2]" both indexes become arguments of
// Cells.
void TscILParser::CompileOLEMembers(TscXMLItem* Element, int From, TscDesignator* D, TscScript* Script) {
  for (int i = From; i < Element->Count(); ++i) {
    TscXMLItem* c = Element->Items(i);
    SetErrorPos(c);
    if (Is(c, "node") && c->Prop("text") != "[") {
      auto* h = new TscOLEHelper(c->Prop("text"), tcVariant, "");
      Script->AddItem("", h);
      auto* item = new TscDesignatorItem();
      item->SourcePos = ErrorPos;
      item->Target = h;
      D->AddItem(item);
    } else if (Is(c, "expr") && D->Count() > 0) {
      TscDesignatorItem* last = D->LastItem();
      last->AddItem(CompileExpression(c, Script));
      last->Target->AddItem(new TscParamItem("", tcVariant, ""));
    }
  }
}

// Used for the copies kept in DeferredElement. CompileError is private to this source file, so it
// is converted to an Exception that running code can catch, with the position appended to the
// message because no parser handler will add it.
TscDesignator* TscILParser::CompileDeferredDesignator(TscXMLItem* Element, TscScript* Script) {
  try {
    return CompileDesignator(Element, Script, 0);
  } catch (const CompileError& e) {
    throw Exception(e.Message + (ErrorPos.empty() ? std::string() : " (" + ErrorPos + ")"));
  }
}

// Appends one item per "node", resolved against the type of the item before it, while each "expr"
// becomes an argument of the last item. Mode 1 appends the constructor for "new", mode 2 appends
// Free for "delete", and 0 compiles the designator as written. The caller owns the result.
TscDesignator* TscILParser::CompileDesignator(TscXMLItem* Element, TscScript* Script, int Mode) {
  if (!Element) Error(SVarRequired);
  auto* D = new TscDesignator(Script);
  std::unique_ptr<TscDesignator> guard(D);
  for (int ci = 0; ci < Element->Count(); ++ci) {
    TscXMLItem* C = Element->Items(ci);
    SetErrorPos(C);
    if (Is(C, "node")) {
      std::string T = C->Prop("text");
      auto* I = new TscDesignatorItem();
      I->SourcePos = ErrorPos;
      // Added before it is resolved, so that D frees it if resolving fails and
      // ResolveWithIdentifier can insert the with variable in front of it.
      D->AddItem(I);
      if (D->Count() == 1) {
        bool deferred = ResolveWithIdentifier(T, D, I, Element, Script);
        if (deferred) return guard.release();
        if (!I->Target) I->Target = FindVariableOrDeclare(Script, T);
        if (Mode == 1) {
          auto* cls = dynamic_cast<TscClassVariable*>(I->Target);
          if (!cls) Error(SClassRequired);
          // "new T(x)" is compiled as T.Create(x). As the constructor is now the last item, the
          // arguments that follow go to it and not to the class.
          auto* ctor = new TscDesignatorItem();
          ctor->SourcePos = ErrorPos;
          ctor->Target = cls->Find("Create");
          if (!ctor->Target) {
            delete ctor;
            Error(std::string(SUndeclaredIdent) + Quoted("Create"));
          }
          D->AddItem(ctor);
        }
        continue;
      }
      TscDesignatorItem* P = D->Item(D->Count() - 2);
      TscCustomVariable* R = P->Target;
      auto* mh = dynamic_cast<TscMethodHelper*>(R);
      // True for an indexed property whose index has not been read yet. Such a property must take
      // its "[" before its value type is considered.
      bool indexPending = mh && mh->IsIndexedProperty && !P->IndexApplied;
      TscTypeCode code = R->TypeCode;
      std::string className = R->TypeName;
      if (code == tcVariant && !indexPending) {
        Variant v;
        try {
          // The value held at compile time decides how to go on. A variable that is still empty,
          // or whose value cannot be read, tells nothing, so the whole designator is copied and
          // compiled when it runs.
          v = R->GetValue();
        } catch (...) {
          v = Null();
        }
        if (v.IsNull() || v.IsEmpty()) {
          // The unresolved item has no target and is taken out before ComputeKind looks at the
          // items.
          D->RemoveItem(I);
          delete I;
          D->ComputeKind();
          auto* copy = new TscXMLItem();
          copy->Assign(Element);
          D->DeferredElement.reset(copy);
          D->DeferredLanguage = LangName;
          for (auto& w : WithList) D->DeferredWith.push_back(w.first);
          return guard.release();
        }
        if (v.IsString()) {
          code = tcString;
        } else if (v.VType() == varDispatch || v.VType() == varUnknown) {
          D->RemoveItem(I);
          delete I;
          CompileOLEMembers(Element, ci, D, Script);
          D->ComputeKind();
          return guard.release();
        } else if (v.IsArray()) {
          if (T != "[") Error(SIndexRequired);
          I->Target = FindVariableOrDeclare(Script, "__ArrayHelper");
          continue;
        } else {
          // A number that is an object handle names the object's class; any other value is an
          // error rather than a guess.
          TObject* obj = scValueToObject(v);
          if (!obj) Error(SClassRequired);
          className = obj->ClassName();
          code = tcClass;
        }
      }
      if (indexPending) {
        P->IndexApplied = true;
        D->RemoveItem(I);
        delete I;
        ErrorPos = P->SourcePos;
        if (T != "[") Error(SIndexRequired);
        continue;
      }
      if (code == tcChar || code == tcString) {
        if (T != "[") Error(SStringError);
        I->Target = FindVariableOrDeclare(Script, "__StringHelper");
      } else if (code == tcClass) {
        TscClassVariable* K = FindClassOrFail(className);
        if (T != "[") {
          I->Target = K->Find(T);
          if (!I->Target) Error(std::string(SUndeclaredIdent) + Quoted(T));
        } else {
          // Here "[" itself selects the default property, so its index counts as applied at once.
          // Otherwise a second bracket, as in "a[1][2]", would be taken as the index of that same
          // property.
          I->IndexApplied = true;
          I->Target = K->DefaultProperty;
          if (!I->Target) {
            std::string m = SClassError;
            m.replace(m.find("%s"), 2, K->Name);
            Error(m);
          }
        }
      } else if (code == tcArray) {
        if (!R->Reference) Error(SArrayRequired);
        // The array helper made with the variable's declaration becomes the target, and the index
        // expressions that follow are its arguments, one for each dimension.
        I->Target = R->Reference;
      } else {
        Error(SArrayRequired);
      }
    } else if (Is(C, "expr")) {
      if (D->Count() == 0) Error(SVarRequired);
      D->LastItem()->AddItem(CompileExpression(C, Script));
    } else if (Is(C, "addr")) {
      if (Element->Count() != 2) Error(SVarRequired);
      TscXMLItem* second = Element->Items(1);
      // The address of a routine is represented by its name as text, held in an unnamed String
      // variable. The second child is used up here, hence the break.
      auto* sv = new TscStringVariable("", tcString, "");
      sv->ChangeText() = second->Prop("text");
      Script->AddItem("", sv);
      auto* I = new TscDesignatorItem();
      I->SourcePos = second->Prop("pos");
      I->Target = sv;
      D->AddItem(I);
      break;
    }
  }
  if (D->Count() == 0) Error(SVarRequired);
  if (Mode == 2) {
    TscCustomVariable* last = D->LastItem()->Target;
    if (last->TypeCode != tcClass && last->TypeCode != tcVariant) Error(SClassRequired);
    TscClassVariable* obj = Program->FindClassItem("TObject");
    TscCustomVariable* freeItem = obj ? obj->Find("Free") : nullptr;
    if (!freeItem) Error(std::string(SUndeclaredIdent) + Quoted("Free"));
    // The last value must be of a class or a Variant. The Free of TObject serves for whichever
    // class it is.
    auto* fi = new TscDesignatorItem();
    fi->Target = freeItem;
    fi->SourcePos = D->LastItem()->SourcePos;
    D->AddItem(fi);
  }
  D->ComputeKind();
  TscDesignator* result = D;
  if (D->Kind == 1 || D->Kind == 2 || D->Kind == 3) {
    TscDesignator* fast;
    if (D->Kind == 1) fast = new TscVariableDesignator(Script);
    else if (D->Kind == 2) fast = new TscStringDesignator(Script);
    else fast = new TscArrayDesignator(Script);
    // TakeOver comes before the reset because the reset deletes D. From here on only result may be
    // used.
    fast->TakeOver(D);
    guard.reset(fast);
    result = fast;
  }
  // Argument check: count, defaults and types.
  for (int i = 0; i < result->Count(); ++i) {
    TscDesignatorItem* item = result->Item(i);
    TscCustomVariable* target = item->Target;
    if (!target || dynamic_cast<TscDesignator*>(target)) continue;
    ErrorPos = item->SourcePos;
    // a keeps the number of arguments actually written. With three parameters of which two are
    // required, a call with two gets the third's default added as a constant expression. The type
    // check below runs up to a and so covers the written arguments, not the added ones.
    int a = item->Count(), n = target->ParamCount(), r = target->RequiredParamCount();
    if (a < r) Error(SNotEnoughParams);
    if (a > n) Error(STooManyParams);
    for (int k = a; k < n; ++k) {
      auto* e = new TscExpression(Script);
      e->AddConst(target->Param(k)->DefaultValue);
      e->Finalize();
      item->AddItem(e);
    }
    for (int k = 0; k < a; ++k) {
      TscExpression* arg = item->Arg(k);
      ErrorPos = arg->SourcePos;
      if (!IsAssignCompatible(target->Param(k), arg, Program)) IncompatibleTypes(target->Param(k), arg);
    }
  }
  return guard.release();
}
