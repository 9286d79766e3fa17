// Shared routines of the script engine.
#include "script/sc_itools.h"

#include <cctype>
#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <strings.h>

#include "platform/rtl/sysutils.h"
#include "script/sc_iparser.h"
#include "script/sc_xml.h"

// Supplies the helpers that turn text into engine objects and back. Names are compared without
// regard to case, type names are resolved to codes through a script's items, and those codes
// decide whether one type may stand for another. ParseMethodSignature reads a declaration into an
// item with its parameters, using the type lookup for their codes and LiteralToVariant for their
// defaults. Other routines convert between variants and Format-style argument records, and the
// catalogue builder writes a script's items into an XML tree.
int scCompareNames(const std::string& A, const std::string& B) { return strcasecmp(A.c_str(), B.c_str()); }
bool scSameName(const std::string& A, const std::string& B) {
  // The sizes are compared first, which rejects most unequal names cheaply and also tells apart
  // texts that differ only after an embedded zero byte, where strcasecmp stops.
  return A.size() == B.size() && strcasecmp(A.c_str(), B.c_str()) == 0;
}
// Changes only the bytes a to z, whatever the locale, so the bytes of a UTF-8 letter outside ASCII
// pass through unaltered.
std::string scUpper(const std::string& S) {
  std::string r = S;
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

TscTypeCode ScriptTypeCodeOf(const std::string& ATypeName, const TscScript* Script) {
  const TscCustomVariable* item = Script ? Script->Find(ATypeName) : nullptr;
  // A name that is not found, or a null Script, counts as a class type; callers get no sign that
  // the lookup failed.
  return item ? item->TypeCode : static_cast<TscTypeCode>(tcClass);
}

namespace {

// Only the first 31 characters of a type name take part in comparisons.
std::string Cut(const std::string& S) { return S.size() > 31 ? S.substr(0, 31) : S; }

// Gives null for a null Script or an unknown name; the class comparison below treats that as not
// compatible.
TClass ClassOfName(const std::string& N, const TscScript* Script) {
  TscClassVariable* c = Script ? Script->FindClassItem(N) : nullptr;
  return c ? c->ClassRef : nullptr;
}

}  // namespace

bool AreScriptTypesCompatible(TscTypeCode LCode, const std::string& LName, TscTypeCode RCode,
                              const std::string& RName, const TscScript* Script) {
  // The left side is the type expected and the right side the type supplied, so the test is not
  // symmetric: an Integer may be given where an enumeration is expected, yet a Boolean does not
  // accept an Integer.
  switch (LCode) {
    case tcInteger: return RCode == tcInteger || RCode == tcFloat || RCode == tcVariant || RCode == tcEnum;
    case tcBoolean: return RCode == tcBoolean || RCode == tcVariant;
    case tcFloat: return RCode == tcInteger || RCode == tcFloat || RCode == tcVariant;
    case tcChar: case tcString: return RCode == tcChar || RCode == tcString || RCode == tcVariant;
    case tcClass: {
      if (RCode == tcVariant) return true;
      if (RCode != tcClass) return false;
      TClass l = ClassOfName(Cut(LName), Script), r = ClassOfName(Cut(RName), Script);
      // The supplied class must be the expected one or descend from it. If either name has no
      // registered class, the answer is no.
      return l && r && r->InheritsFrom(l);
    }
    case tcArray: return RCode == tcArray || RCode == tcVariant;
    case tcVariant: return true;
    case tcEnum:
      // Two enumerations match only when their type names agree, so values of different
      // enumerations do not mix directly.
      return RCode == tcInteger || RCode == tcVariant || (RCode == tcEnum && scSameName(Cut(LName), Cut(RName)));
    default: return false;
  }
}

bool IsAssignCompatible(const TscCustomVariable* Target, const TscCustomVariable* Value, const TscScript* Script) {
  // Stricter than the general test, which lets a Float stand for an Integer: assigning would
  // silently drop the fraction.
  if (Target->TypeCode == tcInteger && Value->TypeCode == tcFloat) return false;
  return AreScriptTypesCompatible(Target->TypeCode, Target->TypeName, Value->TypeCode, Value->TypeName, Script);
}

Variant LiteralToVariant(const std::string& Text) {
  if (Text.empty()) return Null();
  // Strips the first and last character, the quotes, and leaves whatever is between them as it is:
  // 'abc' in quotes gives abc. A lone quote gives an empty string.
  if (Text[0] == '\'') return Variant(Text.size() >= 2 ? Text.substr(1, Text.size() - 2) : std::string());
  // A 64-bit integer, decimal or hexadecimal with "$".
  bool hex = Text[0] == '$';
  const char* s = Text.c_str() + (hex ? 1 : 0);
  // Starts false for a bare "$", so that it is not read as zero but falls through to the error at
  // the end.
  bool allDigits = *s != 0;
  for (const char* p = s; *p; ++p)
    if (!(hex ? isxdigit(static_cast<unsigned char>(*p)) : isdigit(static_cast<unsigned char>(*p)))) allDigits = false;
  if (allDigits) {
    // strtoull reports overflow only through errno, which it never clears itself, so an older
    // error has to be wiped first.
    errno = 0;
    unsigned long long v = strtoull(s, nullptr, hex ? 16 : 10);
    if (errno == 0) {
      int64_t i = static_cast<int64_t>(v);
      // The smallest fitting type is chosen: 2147483647 stays a 32-bit Integer, while 2147483648
      // becomes a 64-bit one.
      if (i >= 0 && i <= 2147483647) return static_cast<int32_t>(i);
      if (i > 2147483647) return i;
      // Reached when the top bit of the 64 is set. The low 32 bits are kept, so $FFFFFFFFFFFFFFFF
      // gives -1.
      return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(i) & 0xFFFFFFFFu));
    }
  }
  // A float: literals always use "." whatever the locale says, so convert without the locale.
  double d = 0;
  auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), d);
  // The whole text must be consumed, so "1.5x" is an error rather than 1.5. Whole numbers too long
  // for 64 bits also arrive here and become floats.
  if (ec == std::errc() && end == Text.data() + Text.size()) return d;
  throw EConvertError("'" + Text + "' is not a valid floating point value");
}

TscCustomVariable* ParseMethodSignature(const std::string& Declaration, const TscScript* Script) {
  TscParser p;
  p.SetText(Declaration);
  std::string word = p.GetWord();
  bool macro = false;
  // The prefix is written together with the keyword: "macrofunction" sets the flag and leaves
  // "function" to be recognised below.
  if (word.size() >= 5 && scSameName(word.substr(0, 5), "macro")) {
    macro = true;
    word = word.substr(5);
  }
  bool isFunction = scSameName(word, "function");
  std::string name = p.GetWord();
  std::string resultType;
  if (isFunction) {
    // Looks for the last colon because the parameters have colons of their own: "function F(a:
    // Integer): String" gives String. Trailing semicolons and blanks are then dropped.
    size_t colon = Declaration.rfind(':');
    if (colon != std::string::npos) resultType = Trim(Declaration.substr(colon + 1));
    while (!resultType.empty() && (resultType.back() == ';' || resultType.back() == ' ')) resultType.pop_back();
  }
  auto* item = new TscCustomVariable(name, ScriptTypeCodeOf(resultType, Script), resultType);
  // A procedure has no result type to look up, so its code is set to Integer here in place of the
  // one found for an empty name.
  if (!isFunction) item->TypeCode = tcInteger;
  item->IsMacro = macro;
  p.SkipSpaces();
  // Without an opening parenthesis there are no parameters, and the item is complete.
  if (p.GetChar() != "(") return item;
  // Each pass reads one group of names that share a type, such as "var a, b: Integer", and goes on
  // as long as a semicolon follows.
  for (;;) {
    std::vector<std::string> names;
    bool byRef = false;
    std::string t;
    for (;;) {
      p.SkipSpaces();
      std::string w = p.GetWord();
      if (!w.empty()) {
        // var applies to the whole group, since byRef is reset only at the start of the next one;
        // const is accepted and has no effect.
        if (scSameName(w, "var")) byRef = true;
        else if (!scSameName(w, "const")) names.push_back(w);
        continue;
      }
      t = p.GetChar();
      if (t == ",") continue;
      break;
    }
    if (t == ":") {
      std::string typeName = p.GetWord();
      Variant def = Null();
      p.SkipSpaces();
      std::string c = p.GetChar();
      if (c == "=") {
        std::string lit = p.GetNumber();
        if (!lit.empty()) {
          def = LiteralToVariant(lit);
        } else if (!(lit = p.GetString()).empty()) {
          def = LiteralToVariant(lit);
        } else {
          p.SkipSpaces();
          // The position is remembered because testing for a minus sign consumes a character; if
          // no negative number follows, reading resumes here and tries a named constant.
          int save = p.Position;
          if (p.GetChar() == "-" && !(lit = p.GetNumber()).empty()) {
            def = VarUnaryOp(opNegate, LiteralToVariant(lit));
          } else {
            p.SetPosition(save);
            std::string w = p.GetWord();
            const TscCustomVariable* v = Script ? Script->Find(w) : nullptr;
            // The named item's value is taken now, while the declaration is parsed. An unknown
            // name leaves the default Null, so the parameter stays required.
            if (v) def = const_cast<TscCustomVariable*>(v)->GetValue();
          }
        }
        p.SkipSpaces();
        c = p.GetChar();
      }
      for (size_t i = 0; i < names.size(); ++i) {
        auto* prm = new TscParamItem(names[i], ScriptTypeCodeOf(typeName, Script), typeName);
        prm->ByReference = byRef;
        // A default belongs to the last name of its group: in "a, b: Integer = 1" only b becomes
        // optional.
        if (i + 1 == names.size()) {
          prm->Optional = !def.IsNull();
          prm->DefaultValue = def;
        }
        item->AddItem(prm);
      }
      // c holds the character after the type or the default, and it decides whether another group
      // follows.
      t = c;
    }
    if (t != ";") break;
  }
  return item;
}

Variant ArgsToVariant(const TVarRec& Arg) {
  switch (Arg.VType) {
    case TVarRec::vtInteger: return static_cast<int32_t>(Arg.VInteger);
    case TVarRec::vtInt64: return Arg.VInteger;
    case TVarRec::vtPointer: return static_cast<int32_t>(reinterpret_cast<intptr_t>(Arg.VPointer));
    case TVarRec::vtBoolean: return Arg.VInteger != 0;
    case TVarRec::vtChar: return Variant(std::string(1, static_cast<char>(Arg.VInteger)));
    case TVarRec::vtExtended: return Arg.VExtended;
    case TVarRec::vtCurrency: return Arg.VExtended;  // read as the extended value it carries
    case TVarRec::vtVariant: return Arg.VVariant ? *Arg.VVariant : Null();
    case TVarRec::vtString: return Variant(Arg.VString);
  }
  return Null();
}

std::vector<TVarRec> VariantToArgs(const Variant& A) {
  std::vector<TVarRec> r;
  // A value that is not an array gives an empty list, not an error.
  if (!A.IsArray()) return r;
  int lo = VarArrayLowBound(A, 1), hi = VarArrayHighBound(A, 1);
  for (int i = lo; i <= hi; ++i) {
    Variant v = A.GetElement(&i, 1);
    switch (v.VType()) {
      case varSmallint: case varInteger: case varShortInt: case varByte: case varWord:
        r.emplace_back(v.AsInteger());
        break;
      case varLongWord: case varInt64:
        r.emplace_back(static_cast<long long>(v.AsInt64()));
        break;
      case varSingle: case varDouble: case varCurrency: case varDate:
        r.emplace_back(v.AsFloat());
        break;
      case varBoolean: r.emplace_back(v.AsBoolean()); break;
      case varString: case varOleStr: r.emplace_back(v.AsString()); break;
      // A kind of value not handled above still adds an entry, 0, so the arguments after it keep
      // their positions.
      default: r.emplace_back(0);
    }
  }
  return r;
}

TscPoint scParsePosition(const std::string& Text) {
  TscPoint pt;
  if (Text.empty()) return pt;
  size_t colon = Text.find(':');
  // The line comes before the colon and the column after it: "12:5" gives Y = 12 and X = 5.
  // Without a colon the whole text is the line and X keeps its initial value.
  pt.Y = atoi(Text.substr(0, colon).c_str());
  if (colon != std::string::npos) pt.X = atoi(Text.substr(colon + 1).c_str());
  return pt;
}

namespace {

void SetTextValue(TscXMLItem* Item, const std::string& Text, const std::string* Description = nullptr) {
  Item->Text = "text=\"" + Text + "\"";
  if (Description) Item->Text += " description=\"" + *Description + "\"";
}

std::string ValueText(TscCustomVariable* V) {
  try {
    return VarToStr(V->GetValue());
  } catch (const std::exception&) {
    // Reading a value may throw; an empty text then stands in for it, so one failing constant does
    // not stop the catalogue.
    return {};
  }
}

}  // namespace

void scBuildFunctionCatalog(TscScript* Script, TscXMLItem* Root, bool FunctionsOnly) {
  // The results are used without a null test, so this relies on FindItem supplying an item for
  // each name asked for.
  TscXMLItem* functions = Root->FindItem("Functions");
  TscXMLItem* classes = Root->FindItem("Classes");
  TscXMLItem* types = Root->FindItem("Types");
  TscXMLItem* variables = Root->FindItem("Variables");
  TscXMLItem* constants = Root->FindItem("Constants");
  std::vector<TscCustomVariable*> items;
  items.reserve(static_cast<size_t>(Script->ItemCount()));
  // The walk only collects pointers; values are read and the tree is built after it has ended.
  Script->ForEachItem([&items](const std::string&, TscCustomVariable* v) { items.push_back(v); });
  for (TscCustomVariable* v : items) {
    if (auto* m = dynamic_cast<TscMethodHelper*>(v)) {
      TscXMLItem* cat = functions->FindItem(m->Category);
      SetTextValue(cat, m->Category);
      SetTextValue(cat->Add(), m->Declaration, &m->Description);
      // The new child is reached again as the last one, which relies on Add appending at the end.
      cat->Items(cat->Count() - 1)->Name = "item";
      continue;
    }
    if (FunctionsOnly) continue;
    if (auto* c = dynamic_cast<TscClassVariable*>(v)) {
      TscXMLItem* ci = classes->Add();
      ci->Name = "item";
      SetTextValue(ci, c->Name + " = class(" + c->AncestorName + ")");
      for (int k = 0; k < c->MemberCount(); ++k) {
        TscCustomVariable* mem = c->Member(k);
        TscXMLItem* mi = ci->Add();
        mi->Name = "item";
        if (auto* mh = dynamic_cast<TscMethodHelper*>(mem)) {
          std::string d = mh->Declaration;
          if (mh->IsIndexedProperty) {
            size_t blank = d.find(' ');
            // Replaces the first word of the declaration and keeps the rest from the blank on, so
            // "property Items" becomes "index property Items".
            d = "index property" + (blank == std::string::npos ? std::string() : d.substr(blank));
          }
          SetTextValue(mi, d);
        } else if (dynamic_cast<TscEventHelper*>(mem)) {
          SetTextValue(mi, "event " + mem->Name);
        } else {
          SetTextValue(mi, "property " + mem->Name + ": " + mem->TypeDisplayName());
        }
      }
      continue;
    }
    if (dynamic_cast<TscVariable*>(v) || dynamic_cast<TscTypeVariable*>(v)) {
      // Items without a name and those starting with two underscores are left out of the
      // catalogue.
      if (v->Name.empty() || v->Name.compare(0, 2, "__") == 0) continue;
      if (v->TypeCode == tcEnum) {
        TscXMLItem* t = types->FindItem(v->TypeName);
        // Values gather under their type's entry as a bare comma-separated list, and the type's
        // own name is skipped. The quoting and the heading are added after the loop, once the list
        // is complete.
        if (!scSameName(v->Name, v->TypeName)) t->Text += (t->Text.empty() ? "" : ",") + v->Name;
        continue;
      }
      if (dynamic_cast<TscTypeVariable*>(v)) continue;
      TscXMLItem* vi = (v->ReadOnly ? constants : variables)->Add();
      vi->Name = "item";
      std::string t = v->Name + ": " + v->TypeDisplayName();
      if (v->ReadOnly) t += " = " + ValueText(v);
      SetTextValue(vi, t);
    }
  }
  for (int i = 0; i < types->Count(); ++i) {
    TscXMLItem* t = types->Items(i);
    // Until now an entry carried its type's name so that FindItem could locate it. Finished
    // entries are called "item" and are passed over; with values alLeft and alRight, TAlign
    // becomes "TAlign: (alLeft,alRight)".
    if (t->Name == "item") continue;
    std::string names = t->Text;
    t->Text = "text=\"" + t->Name + ": (" + names + ")\"";
    t->Name = "item";
  }
}
