// Calls of built-in (native) functions in the four languages: results over many calls with
// changing arguments, String variables read between changes of their text, a native call node
// evaluated again while its own call is being prepared or running, arguments read in place while
// a later argument changes their variable, an error in an argument or in the callback, and the
// system functions' direct code against their callbacks.
#include <gtest/gtest.h>

#include "platform/rtl/sysutils.h"
#include "script/sc_itools.h"
#include "script_test_util.h"

namespace {

const FourLanguageProgram kBuiltinCases[] = {
    // Copy, Length, Pos and IntToStr over 1,000 steps, the texts changing every step.
    {"string_functions_in_a_loop",
     "var i, n: Integer; t, u: String;\n"
     "begin n := 0; u := '';\n"
     "  for i := 1 to 1000 do begin\n"
     "    t := Copy('abcdefghijklmnop', i mod 13 + 1, i mod 7);\n"
     "    n := n + Length(t) * 7 + Pos('e', t) + Length(IntToStr(i));\n"
     "    if i mod 250 = 0 then u := u + t + IntToStr(Length(u)) + ','\n"
     "  end;\n"
     "  Print(n); Print(u) end.",
     "int i, n; string t, u;\n"
     "{ n = 0; u = \"\";\n"
     "  for (i = 1; i <= 1000; i++) {\n"
     "    t = Copy(\"abcdefghijklmnop\", i % 13 + 1, i % 7);\n"
     "    n = n + Length(t) * 7 + Pos(\"e\", t) + Length(IntToStr(i));\n"
     "    if (i % 250 == 0) u = u + t + IntToStr(Length(u)) + \",\";\n"
     "  }\n"
     "  Print(n); Print(u); }",
     "n = 0\nu = \"\"\n"
     "for i = 1 to 1000\n"
     "  t = Copy(\"abcdefghijklmnop\", i mod 13 + 1, i mod 7)\n"
     "  n = n + Length(t) * 7 + Pos(\"e\", t) + Length(IntToStr(i))\n"
     "  if i mod 250 = 0 then u = u & t & IntToStr(Length(u)) & \",\"\n"
     "next\n"
     "Print(n)\nPrint(u)\n",
     "var n = 0; var u = \"\"; var t;\n"
     "for (var i = 1; i <= 1000; i++) {\n"
     "  t = Copy(\"abcdefghijklmnop\", i % 13 + 1, i % 7);\n"
     "  n = n + Length(t) * 7 + Pos(\"e\", t) + Length(IntToStr(i));\n"
     "  if (i % 250 == 0) u = u + t + IntToStr(Length(u)) + \",\";\n"
     "}\n"
     "Print(n); Print(u);",
     "24156|defgh0,ghi7,j12,mnop16,"},
    // Trunc and Round (halves to even) over 1,000 values from -59.875 to 65 in eighths.
    {"number_functions_in_a_loop",
     "var i, m: Integer; x: Extended;\n"
     "begin m := 0; for i := 1 to 1000 do begin x := i / 8 - 60; m := m + Trunc(x) * 3 + Round(x) end;\n"
     "  Print(m); Print(Trunc(-2.7)); Print(Round(-2.5)) end.",
     "int i, m; double x;\n"
     "{ m = 0; for (i = 1; i <= 1000; i++) { x = i / 8 - 60; m = m + Trunc(x) * 3 + Round(x); }\n"
     "  Print(m); Print(Trunc(-2.7)); Print(Round(-2.5)); }",
     "m = 0\nfor i = 1 to 1000\n  x = i / 8 - 60\n  m = m + Trunc(x) * 3 + Round(x)\nnext\n"
     "Print(m)\nPrint(Trunc(-2.7))\nPrint(Round(-2.5))\n",
     "var m = 0; var x;\n"
     "for (var i = 1; i <= 1000; i++) { x = i / 8 - 60; m = m + Trunc(x) * 3 + Round(x); }\n"
     "Print(m); Print(Trunc(-2.7)); Print(Round(-2.5));",
     "10197|-2|-2"},
    // Add(n, R(n - 1)): the second argument evaluates the same call node again, 200 levels deep,
    // while the first argument of every outer level waits; Twice calls back into the script.
    {"native_call_node_reentered",
     "function R(n: Integer): Integer; begin if n = 0 then Result := 0 else Result := Add(n, R(n - 1)) end;\n"
     "function T(n: Integer): Integer; begin if n = 0 then Result := 1 else Result := Twice('T', n - 1) end;\n"
     "begin Print(R(200)); Print(Add(R(3), Add(R(2), 1))); Print(T(10));\n"
     "  Print(Length(Copy('abcdef', 2, Length(Copy('xyz', 1, Length('ab')))))) end.",
     "int R(int n) { if (n == 0) return 0; return Add(n, R(n - 1)); }\n"
     "int T(int n) { if (n == 0) return 1; return Twice(\"T\", n - 1); }\n"
     "{ Print(R(200)); Print(Add(R(3), Add(R(2), 1))); Print(T(10));\n"
     "  Print(Length(Copy(\"abcdef\", 2, Length(Copy(\"xyz\", 1, Length(\"ab\")))))); }",
     "function R(n)\n  if n = 0 then return 0\n  return Add(n, R(n - 1))\nend function\n"
     "function T(n)\n  if n = 0 then return 1\n  return Twice(\"T\", n - 1)\nend function\n"
     "Print(R(200))\nPrint(Add(R(3), Add(R(2), 1)))\nPrint(T(10))\n"
     "Print(Length(Copy(\"abcdef\", 2, Length(Copy(\"xyz\", 1, Length(\"ab\"))))))\n",
     "function R(n) { if (n == 0) return 0; return Add(n, R(n - 1)); }\n"
     "function T(n) { if (n == 0) return 1; return Twice(\"T\", n - 1); }\n"
     "Print(R(200)); Print(Add(R(3), Add(R(2), 1))); Print(T(10));\n"
     "Print(Length(Copy(\"abcdef\", 2, Length(Copy(\"xyz\", 1, Length(\"ab\"))))));",
     "20100|10|1024|2"},
    // A String local read after an inner call that gave it another text of the same length:
    // every level reads its own text again.
    {"string_local_read_after_inner_call",
     "function F(n: Integer): Integer; var s: String;\n"
     "begin s := 'L' + IntToStr(n); if n > 0 then F(n - 1);\n"
     "  Print(s + ':' + IntToStr(Length(s)) + ':' + IntToStr(Pos(IntToStr(n), s))); Result := n end;\n"
     "begin F(3) end.",
     "int F(int n) { string s; s = \"L\" + IntToStr(n); if (n > 0) F(n - 1);\n"
     "  Print(s + \":\" + IntToStr(Length(s)) + \":\" + IntToStr(Pos(IntToStr(n), s))); return n; }\n"
     "{ F(3); }",
     "function F(n)\n  dim s as string\n  s = \"L\" & IntToStr(n)\n  if n > 0 then F(n - 1)\n"
     "  Print(s & \":\" & IntToStr(Length(s)) & \":\" & IntToStr(Pos(IntToStr(n), s)))\n  return n\nend function\n"
     "F(3)\n",
     "function F(n) { var s = \"L\" + IntToStr(n); if (n > 0) F(n - 1);\n"
     "  Print(s + \":\" + IntToStr(Length(s)) + \":\" + IntToStr(Pos(IntToStr(n), s))); return n; }\n"
     "F(3);",
     "L0:2:2|L1:2:2|L2:2:2|L3:2:2"},
    // Changes of a String variable's text in place (a character, a var parameter, appending)
    // between reads of it.
    {"string_variable_changed_in_place",
     "var s: String;\n"
     "begin s := 'abc'; Print(Pos('b', s)); s[2] := 'X'; Print(s); Print(Pos('b', s) + Pos('X', s));\n"
     "  s := s + 'd'; Print(Length(s)); Print(Copy(s, 3, 2)); Insert('Z', s, 2); Print(s + IntToStr(Length(s))) end.",
     "string s;\n"
     "{ s = \"abc\"; Print(Pos(\"b\", s)); s[2] = \"X\"; Print(s); Print(Pos(\"b\", s) + Pos(\"X\", s));\n"
     "  s += \"d\"; Print(Length(s)); Print(Copy(s, 3, 2)); Insert(\"Z\", s, 2); Print(s + IntToStr(Length(s))); }",
     "dim s as string\n"
     "s = \"abc\"\nPrint(Pos(\"b\", s))\ns[2] = \"X\"\nPrint(s)\nPrint(Pos(\"b\", s) + Pos(\"X\", s))\n"
     "s = s & \"d\"\nPrint(Length(s))\nPrint(Copy(s, 3, 2))\nInsert(\"Z\", s, 2)\nPrint(s & IntToStr(Length(s)))\n",
     "var s = \"abc\"; Print(Pos(\"b\", s)); s[2] = \"X\"; Print(s); Print(Pos(\"b\", s) + Pos(\"X\", s));\n"
     "s += \"d\"; Print(Length(s)); Print(Copy(s, 3, 2)); Insert(\"Z\", s, 2); Print(s + IntToStr(Length(s)));",
     "2|aXc|2|4|cd|aZXcd5"},
    // An error in an argument or in the callback leaves the call usable for the next step.
    {"error_in_an_argument_or_the_callback",
     "function Check(i: Integer): Integer; begin if i = 2 then RaiseException('arg'); Result := i end;\n"
     "var i: Integer;\n"
     "begin for i := 1 to 4 do try Print(Add(i * 10, Check(i)) + StrToInt(Copy('1x', 1, i mod 3))) "
     "except Print('e' + IntToStr(i)) end end.",
     "int Check(int i) { if (i == 2) RaiseException(\"arg\"); return i; }\n"
     "int i;\n"
     "{ for (i = 1; i <= 4; i++) try { Print(Add(i * 10, Check(i)) + StrToInt(Copy(\"1x\", 1, i % 3))); } "
     "except { Print(\"e\" + IntToStr(i)); } }",
     "function Check(i)\n  if i = 2 then RaiseException(\"arg\")\n  return i\nend function\n"
     "for i = 1 to 4\n  try\n    Print(Add(i * 10, Check(i)) + StrToInt(Copy(\"1x\", 1, i mod 3)))\n"
     "  catch\n    Print(\"e\" & IntToStr(i))\n  end try\nnext\n",
     "function Check(i) { if (i == 2) RaiseException(\"arg\"); return i; }\n"
     "for (var i = 1; i <= 4; i++) try { Print(Add(i * 10, Check(i)) + StrToInt(Copy(\"1x\", 1, i % 3))); } "
     "except { Print(\"e\" + IntToStr(i)); }",
     "12|e2|e3|45"},
    // A variable passed to a built-in function whose later argument runs a routine that gives
    // the variable another text: the function sees the text the variable had when its argument
    // was read (a String variable and an untyped one; the new texts have other lengths).
    {"argument_changed_by_a_later_argument",
     "var t: String; v: Variant; n: Integer;\n"
     "function Grow(k: Integer): Integer; begin n := n + 1; t := 'new' + IntToStr(n); v := t + t; Result := k end;\n"
     "var i: Integer;\n"
     "begin n := 0; for i := 1 to 3 do begin t := 'abcdef'; v := 'value';\n"
     "  Print(Copy(t, Grow(2), 3) + Copy(v, 1, Grow(i)) + IntToStr(Pos(t, 'xnew' + IntToStr(Grow(n)))))\n"
     "  end; Print(t + ':' + v) end.",
     "string t; variant v; int n;\n"
     "int Grow(int k) { n = n + 1; t = \"new\" + IntToStr(n); v = t + t; return k; }\n"
     "int i;\n"
     "{ n = 0; for (i = 1; i <= 3; i++) { t = \"abcdef\"; v = \"value\";\n"
     "  Print(Copy(t, Grow(2), 3) + Copy(v, 1, Grow(i)) + IntToStr(Pos(t, \"xnew\" + IntToStr(Grow(n))))); }\n"
     "  Print(t + \":\" + v); }",
     "dim t as string\ndim v\ndim n\n"
     "function Grow(k)\n  n = n + 1\n  t = \"new\" & IntToStr(n)\n  v = t & t\n  return k\nend function\n"
     "n = 0\nfor i = 1 to 3\n  t = \"abcdef\"\n  v = \"value\"\n"
     "  Print(Copy(t, Grow(2), 3) & Copy(v, 1, Grow(i)) & IntToStr(Pos(t, \"xnew\" & IntToStr(Grow(n)))))\n"
     "next\nPrint(t & \":\" & v)\n",
     "var t; var v; var n;\n"
     "function Grow(k) { n = n + 1; t = \"new\" + IntToStr(n); v = t + t; return k; }\n"
     "n = 0; for (var i = 1; i <= 3; i++) { t = \"abcdef\"; v = \"value\";\n"
     "  Print(Copy(t, Grow(2), 3) + Copy(v, 1, Grow(i)) + IntToStr(Pos(t, \"xnew\" + IntToStr(Grow(n))))); }\n"
     "Print(t + \":\" + v);",
     "bcdn2|bcdne2|bcdnew2|new9:new9new9"},
};

// The test programs' own native functions: Add(a, b), and Twice(f, n), which calls the script
// function named f with n and doubles its result.
void AddNatives(TestProgram& P) {
  P.Script.AddMethod("function Add(a, b: Integer): Integer", [](TObject*, TClass, const std::string&, TscArgs& A) {
    return Variant(A[0].AsInteger() + A[1].AsInteger());
  });
  TscScript* script = &P.Script;
  P.Script.AddMethod("function Twice(f: String; n: Integer): Integer",
                     [script](TObject*, TClass, const std::string&, TscArgs& A) {
                       return Variant(2 * script->CallFunction(VarToStr(A[0]), VarArrayOf({A[1]})).AsInteger());
                     });
}

}  // namespace

class BuiltinCallsInFourLanguages : public ::testing::TestWithParam<FourLanguageProgram> {};

TEST_P(BuiltinCallsInFourLanguages, GiveTheExpectedOutput) {
  const FourLanguageProgram& c = GetParam();
  for (const auto& [lang, text] : c.Texts()) {
    if (!text) continue;
    TestProgram p(lang, text);
    AddNatives(p);
    EXPECT_EQ(p.Run(), "") << lang;
    EXPECT_EQ(p.Joined(), c.Expected) << lang;
    // A second run of the same compiled program gives the same.
    p.Output.clear();
    EXPECT_NO_THROW(p.Script.Execute()) << lang;
    EXPECT_EQ(p.Joined(), c.Expected) << lang << " (second run)";
  }
}

INSTANTIATE_TEST_SUITE_P(Builtins, BuiltinCallsInFourLanguages, ::testing::ValuesIn(kBuiltinCases),
                         FourLanguageProgramName);

// A native function's callback receives its name in capitals, no instance, and the values of the
// arguments; a var parameter's value comes back into the variable.
TEST(BuiltinCalls, CallbackReceivesNameArgumentsAndVarParameters) {
  for (const char* lang : {"PascalScript", "C++Script", "BasicScript", "JScript"}) {
    TestProgram p(lang);
    std::vector<std::string> seen;
    p.Script.AddMethod("function Show(a: Variant; b: String): String",
                       [&seen](TObject* I, TClass, const std::string& N, TscArgs& A) {
                         seen.push_back(N + (I ? "+instance" : "") + ":" + std::to_string(A.size()) + ":" +
                                        VarToStr(A[0]) + ":" + VarToStr(A[1]));
                         A[1] = Variant("changed");  // a value parameter: nothing comes back
                         return Variant(VarToStr(A[0]) + VarToStr(A[1]));
                       });
    p.Script.AddMethod("procedure Bump(var v: Variant)", [](TObject*, TClass, const std::string&, TscArgs& A) {
      A[0] = Variant(A[0].AsInteger() + 1);
      return Variant(0);
    });
    const std::string l = lang;
    p.Script.SetText(
        l == "PascalScript" ? "var t: String; k: Variant; begin t := 'x'; k := 1; Print(Show(k, t)); Bump(k); "
                              "Print(Show(k, t)); Print(t) end."
        : l == "C++Script"  ? "string t; variant k; { t = \"x\"; k = 1; Print(Show(k, t)); Bump(k); Print(Show(k, t)); "
                              "Print(t); }"
        : l == "JScript"    ? "var t = \"x\"; var k = 1; Print(Show(k, t)); Bump(k); Print(Show(k, t)); Print(t);"
                            : "t = \"x\"\nk = 1\nPrint(Show(k, t))\nBump(k)\nPrint(Show(k, t))\nPrint(t)\n");
    EXPECT_EQ(p.Run(), "") << lang;
    EXPECT_EQ(p.Joined(), "1changed|2changed|x") << lang;
    EXPECT_EQ(seen, (std::vector<std::string>{"SHOW:2:1:x", "SHOW:2:2:x"})) << lang;
  }
}

// The system functions that only read their arguments have code a call node reaches directly,
// with the arguments in place; it gives what the callback gives (the route of every other
// call), the same value of the same kind or the same error, over arguments of several kinds.
// ShowMessage, which hands over to outside code, and the functions with var parameters have none.
TEST(BuiltinCalls, DirectCodeAndCallbackAgree) {
  struct Case {
    const char* Name;
    std::vector<Variant> Args;
  };
  const Case cases[] = {
      {"Length", {Variant("hello")}},
      {"Length", {Variant(12345)}},
      {"Length", {Variant("")}},
      {"Length", {VarArrayOf({Variant(1), Variant(2), Variant(3)})}},
      {"Length", {Null()}},
      {"Copy", {Variant("hello world"), Variant(2), Variant(3)}},
      {"Copy", {Variant(123456), Variant(2), Variant(3)}},
      {"Copy", {Variant("abc"), Variant(0), Variant(10)}},
      {"Copy", {Variant("abc"), Variant("x"), Variant(1)}},
      {"Pos", {Variant("wor"), Variant("hello world")}},
      {"Pos", {Variant(3), Variant(12345)}},
      {"Pos", {Variant(""), Variant("abc")}},
      {"Trunc", {Variant(2.75)}},
      {"Trunc", {Variant("-2.5")}},
      {"Trunc", {Null()}},
      {"Round", {Variant(2.5)}},
      {"Round", {Variant(-3.5)}},
      {"IntToStr", {Variant(-17)}},
      {"IntToStr", {Variant(int64_t(1) << 40)}},
      {"StrToInt", {Variant(" 42")}},
      {"StrToInt", {Variant("x")}},
      {"Ord", {Variant("")}},
      {"Ord", {Variant("A")}},
      {"Chr", {Variant(65)}},
      {"Uppercase", {Variant("abc")}},
      {"CompareText", {Variant("abc"), Variant("ABD")}},
      {"FormatFloat", {Variant("0.00"), Variant(3.14159)}},
      {"Format", {Variant("%d-%s"), VarArrayOf({Variant(5), Variant("x")})}},
      {"VarType", {Variant("a")}},
      {"IsLeapYear", {Variant(2024)}},
      {"DaysInMonth", {Variant(2023), Variant(13)}},
      {"Sqrt", {Variant(2.25)}},
      {"Pi", {}},
      {"RaiseException", {Variant("stop")}},
  };
  auto outcome = [](auto Call) -> std::string {
    try {
      const Variant r = Call();
      return std::to_string(VarType(r)) + ":" + VarToStr(r);
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  };
  for (const Case& c : cases) {
    auto* m = dynamic_cast<TscMethodHelper*>(scGlobalScript()->Find(c.Name));
    ASSERT_NE(m, nullptr) << c.Name;
    ASSERT_NE(m->Direct, nullptr) << c.Name;
    std::vector<const Variant*> refs;
    for (const Variant& a : c.Args) refs.push_back(&a);
    const std::string direct = outcome([&] { return m->Direct(m->DirectData, TscArgRefs(refs.data(), refs.size())); });
    TscArgs args = c.Args;
    const std::string callback = outcome([&] { return m->Callback(nullptr, nullptr, scUpper(c.Name), args); });
    EXPECT_EQ(direct, callback) << c.Name << " " << c.Args.size();
  }
  for (const char* name : {"ShowMessage", "Inc", "Dec", "Delete", "Insert", "SetLength", "DecodeDate", "DecodeTime"}) {
    auto* m = dynamic_cast<TscMethodHelper*>(scGlobalScript()->Find(name));
    ASSERT_NE(m, nullptr) << name;
    EXPECT_EQ(m->Direct, nullptr) << name;
  }
}

// Copy gives the run-time library's Copy for every start and count around and beyond the text,
// called in a script and through its direct code.
TEST(BuiltinCalls, CopyGivesTheLibraryCopy) {
  auto* m = dynamic_cast<TscMethodHelper*>(scGlobalScript()->Find("Copy"));
  ASSERT_TRUE(m && m->Direct);
  const std::string texts[] = {"", "a", "hello world", std::string(40, 'x') + "yz"};
  for (const std::string& text : texts) {
    TestProgram p("PascalScript", "var t: String; i, k: Integer; begin t := '" + text +
                                      "'; for i := -2 to 14 do for k := -2 to 14 do Print(Copy(t, i, k)) end.");
    ASSERT_EQ(p.Run(), "") << text;
    ASSERT_EQ(p.Output.size(), 17u * 17u);
    size_t line = 0;
    for (int i = -2; i <= 14; ++i)
      for (int k = -2; k <= 14; ++k) {
        const std::string expected = Copy(text, i, k);
        EXPECT_EQ(p.Output[line++], expected) << text << " " << i << " " << k;
        const Variant args[3] = {Variant(text), Variant(i), Variant(k)};
        const Variant* refs[3] = {&args[0], &args[1], &args[2]};
        EXPECT_EQ(VarToStr(m->Direct(m->DirectData, TscArgRefs(refs, 3))), expected) << text << " " << i << " " << k;
      }
  }
}
