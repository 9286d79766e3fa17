// Expression values, grouping, type checks and the compile errors of statements and designators.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/rtl/sysutils.h"
#include "script/sc_iexpression.h"
#include "script_test_util.h"

namespace {

// Evaluates one expression in a new script each time, so nothing declared or left behind by one
// case reaches the next. Evaluate reports a compile error as the returned string value, so a
// caller cannot tell an error from a string result without looking at the text. The language is
// not set here, and the callers write Pascal syntax.
Variant Eval(const std::string& Text) {
  TscScript s;
  // Names the new script does not hold itself are looked up in the global script, which has the
  // system functions.
  s.Parent = scGlobalScript();
  return s.Evaluate(Text);
}

}  // namespace

// The cases are picked so that wrong grouping changes the result: "10 - 4 - 3" is 3 from left to
// right but 9 from the right. "-7 mod 3" keeps the sign of the dividend, and "2147483647 + 1"
// wraps round as a 32-bit integer does.
TEST(ScriptExpression, ValuesAndGrouping) {
  struct {
    const char* Text;
    // Results are compared as text through VarToStr, so integers, floats, Booleans and strings
    // share one table; "1.5 * 2" therefore gives "3" with no decimal part.
    const char* Value;
  } cases[] = {
      {"1 + 2 * 3", "7"},      {"(1 + 2) * 3", "9"},     {"2 * 3 + 1", "7"},   {"10 - 4 - 3", "3"},
      {"7 div 2", "3"},        {"7 / 2", "3.5"},         {"-7 mod 3", "-1"},   {"-2 * 3", "-6"},
      {"not True = False", "True"}, {"'a' + 'b'", "ab"}, {"'b' > 'a'", "True"}, {"3 in [1, 3..5]", "True"},
      {"2 in [1, 3..5]", "False"}, {"5 in [1, 3..5]", "True"}, {"$10 shl 2", "64"}, {"6 xor 3", "5"},
      {"2147483647 + 1", "-2147483648"}, {"1.5 * 2", "3"},  {"'x' = 'x'", "True"}, {"((2))", "2"},
  };
  for (const auto& c : cases) EXPECT_EQ(VarToStr(Eval(c.Text)), c.Value) << c.Text;
}

TEST(ScriptExpression, TypeErrorsAreCompileErrors) {
  for (const char* text : {"'a' + 1", "'a' * 'b'", "True + 1", "True + False"}) {
    Variant v = Eval(text);
    // Stops the test if an expression unexpectedly yielded a value, since AsString below is meant
    // for the error text.
    ASSERT_TRUE(v.IsString()) << text;
    EXPECT_EQ(v.AsString(), "Incompatible types") << text;
  }
  // An incomplete expression gives its syntax error as the value.
  EXPECT_EQ(Eval("1 +").AsString(), "';' expected");
  EXPECT_EQ(Eval("2 * 3").AsInteger(), 6);
}

// The operands are variables set by statements, so the program compiles and the division by zero
// happens while it runs. Only the 11 characters of "exception: " are compared, which leaves the
// wording of the message free.
TEST(ScriptExpression, IntegerDivisionByZeroRaisesAtRunTime) {
  TestProgram p("PascalScript", "var a, b: Integer; begin a := 7; b := 0; Print(a div b) end.");
  EXPECT_EQ(p.Run().compare(0, 11, "exception: "), 0);
}

// "and" ("&&") binds like "*" and "or" ("||") like "+", tighter than the comparisons, in every
// language: "a = b and c = d" is "a = (b and c) = d". A program's output, or the start of its
// compile error.
const FourLanguageProgram kLogicalOperatorCases[] = {
    {"and between two comparisons groups with its operands",
     "var a, b, c: Integer; d: Boolean; begin a := 1; b := 3; c := 1; d := True;\n"
     "  Print(a = b and c = d); Print((a = b) or (c = a)) end.",
     "int a, b, c; bool d; { a = 1; b = 3; c = 1; d = true;\n  Print(a == b && c == d); Print((a == b) || (c == a)); }",
     "a = 1\nb = 3\nc = 1\nd = true\nPrint(a = b and c = d)\nPrint((a = b) or (c = a))\n",
     "var a = 1, b = 3, c = 1, d = true;\nPrint(a == b && c == d); Print((a == b) || (c == a));",
     "True|True"},
    {"and of two comparisons without brackets does not type check",
     "begin Print(1 < 2 and 3 < 4) end.", "{ Print(1 < 2 && 3 < 4); }", "Print(1 < 2 and 3 < 4)\n",
     "Print(1 < 2 && 3 < 4);", "Incompatible types"},
    {"or of two comparisons without brackets does not type check",
     "begin Print(1 > 2 or 3 < 4) end.", "{ Print(1 > 2 || 3 < 4); }", "Print(1 > 2 or 3 < 4)\n",
     "Print(1 > 2 || 3 < 4);", "Incompatible types"},
    {"bracketed comparisons",
     "begin Print((1 < 2) and (3 < 4)); Print((1 > 2) or (3 < 4)); Print((1 > 2) or (3 > 4)) end.",
     "{ Print((1 < 2) && (3 < 4)); Print((1 > 2) || (3 < 4)); Print((1 > 2) || (3 > 4)); }",
     "Print((1 < 2) and (3 < 4))\nPrint((1 > 2) or (3 < 4))\nPrint((1 > 2) or (3 > 4))\n",
     "Print((1 < 2) && (3 < 4)); Print((1 > 2) || (3 < 4)); Print((1 > 2) || (3 > 4));", "True|True|False"},
    {"levels of the arithmetic operators",
     "begin Print(6 and 3 + 1); Print(1 + 6 or 8 * 2); Print(12 xor 5 and 4) end.",
     "{ Print(6 && 3 + 1); Print(1 + 6 || 8 * 2); Print(12 ^ 5 && 4); }",
     "Print(6 and 3 + 1)\nPrint(1 + 6 or 8 * 2)\nPrint(12 xor 5 and 4)\n",
     "Print(6 && 3 + 1); Print(1 + 6 || 8 * 2); Print(12 ^ 5 && 4);", "3|23|8"},
    {"Booleans",
     "var t, f: Boolean; begin t := True; f := False; Print(t or f and f); Print(f and t or t);\n"
     "  Print(f = t or t); Print(not f and t) end.",
     "bool t, f; { t = true; f = false; Print(t || f && f); Print(f && t || t);\n"
     "  Print(f == t || t); Print(!f && t); }",
     "t = true\nf = false\nPrint(t or f and f)\nPrint(f and t or t)\nPrint(f = t or t)\nPrint(not f and t)\n",
     "var t = true, f = false; Print(t || f && f); Print(f && t || t);\n"
     "Print(f == t || t); Print(!f && t);",
     "True|True|False|True"},
};

class LogicalOperatorLevels : public ::testing::TestWithParam<FourLanguageProgram> {};

// Worked values: "6 and 3 + 1" is (6 and 3) + 1 = 3, where adding first would give 6 and 4 = 4.
// "12 xor 5 and 4" is 12 xor 4 = 8, where going from left to right would give 9 and 4 = 0. "1 < 2
// and 3 < 4" becomes (1 < (2 and 3)) < 4, which compares a Boolean with an integer and so fails to
// compile.
TEST_P(LogicalOperatorLevels, FollowTheArithmeticOnesInEveryLanguage) {
  const FourLanguageProgram& c = GetParam();
  const std::string expected = c.Expected;
  // The expected text itself selects the kind of check, so a program that really printed exactly
  // this text could not be a case here.
  const bool error = expected == "Incompatible types";
  // There is no skip for a null text, so each case must supply a program for all four languages.
  for (const auto& [lang, text] : c.Texts()) {
    TestProgram p(lang, text);
    const std::string run = p.Run();
    if (error) {
      // Only the start is compared, because what follows the message, such as the position, may
      // differ between the languages.
      EXPECT_EQ(run.substr(0, expected.size()), expected) << lang << ": " << run;
    } else {
      EXPECT_EQ(run, "") << lang;
      EXPECT_EQ(p.Joined(), expected) << lang;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LogicalOperatorLevels, ::testing::ValuesIn(kLogicalOperatorCases),
                         FourLanguageProgramName);

// Both conditions are true with or without the call, so both Print calls run and only the counter
// shows whether F was called. The Boolean variable skips F and prints 0; the Variant, although it
// also holds True, has F called and prints 1. The declared type decides, not the value held.
TEST(ScriptExpression, ShortCircuitOnlyWithBooleanOperands) {
  const char* text =
      "var calls: Integer; a: Boolean; v: Variant;\n"
      "function F(x: Integer): Boolean; begin calls := calls + 1; Result := True end;\n"
      "begin a := True; v := True; calls := 0;\n"
      "  if a or F(1) then Print(calls);\n"
      "  if v or F(1) then Print(calls) end.";
  TestProgram p("PascalScript", text);
  EXPECT_EQ(p.Run(), "");
  EXPECT_EQ(p.Joined(), "0|1");
}

// Checks the statement tree rather than the output, as both forms compute the same value. "1 + x"
// may become an addition to x because the order of integer operands does not matter, but "2 - x"
// may not: with x = 5 it is -3, while subtracting 2 from x gives 3.
TEST(ScriptExpression, AssignmentsBecomeModifiedAssignments) {
  struct {
    const char* Text;
    bool Modified;
  } cases[] = {{"x + 1", true}, {"1 + x", true}, {"x * 2", true}, {"2 - x", false}};
  for (const auto& c : cases) {
    TestProgram p("PascalScript", std::string("var x: Integer; begin x := ") + c.Text + " end.");
    ASSERT_EQ(p.Run(), "") << c.Text;
    // The assignment has to stay the first statement of the main block, since it is fetched by
    // index.
    auto* st = dynamic_cast<TscAssignmentStmt*>(p.Script.MainStatement->Statement(0));
    ASSERT_NE(st, nullptr);
    bool modified = dynamic_cast<TscAssignPlusStmt*>(st) || dynamic_cast<TscAssignMulStmt*>(st);
    EXPECT_EQ(modified, c.Modified) << c.Text;
  }
  // Joining strings depends on the order, so 'a' + s has to give "ab"; treating it like the
  // integer case would append and give "ba".
  TestProgram s("PascalScript", "var s: String; begin s := 'b'; s := 'a' + s; Print(s) end.");
  EXPECT_EQ(s.Run(), "");
  EXPECT_EQ(s.Joined(), "ab");
}

TEST(ScriptExpression, CompileErrorsWithPositions) {
  TscScript* g = scGlobalScript();
  // The global script outlives this test, so the variable is added only if an earlier run in the
  // same process has not done so.
  if (!g->FindLocal("ArrValue")) g->AddVariable("ArrValue", "Variant", VarArrayOf({1, 2}));
  struct {
    const char* Text;
    // The message is followed by "@line:column". The column is not always the start of the
    // offending word: in "begin x := 1 end." x stands in column 7 and is reported at 8, while
    // break in the last case stands at 7 and is reported at 7. A change in how the parser takes
    // its position shows up here.
    const char* Error;
  } cases[] = {
      {"var i: Integer; i: Integer; begin end.", "Identifier redeclared: 'i'@1:18"},
      {"begin x := 1 end.", "Undeclared identifier: 'x'@1:8"},
      {"var s: String; i: Integer; begin i := s end.", "Incompatible types: 'Integer', 'String'@1:34"},
      {"var i: Integer; begin i := 1.5 end.", "Incompatible types: 'Integer', 'Extended'@1:23"},
      {"var s: String; begin for s := 1 to 3 do end.", "For loop variable must be numeric variable@1:27"},
      {"procedure P(i: Integer); begin for i := 1 to 2 do end; begin end.",
       "For loop variable must be numeric variable@1:37"},
      {"var x: Foo; begin end.", "Unknown type: 'Foo'@1:11"},
      {"const c = 1; begin c := 2 end.", "Left side cannot be assigned to@1:20"},
      {"begin Inc() end.", "Not enough actual parameters@1:10"},
      {"var i: Integer; begin Inc(i, 1, 2) end.", "Too many actual parameters@1:26"},
      {"var s: String; begin s.Length end.", "Strings doesn't have properties or methods@1:30"},
      {"var i: Integer; begin with i do end.", "Class type required@1:29"},
      {"var s: String; begin s := @a.b end.", "Variable required@1:28"},
      {"var i: Integer; begin i[1] := 2 end.", "Array type required@1:25"},
      {"begin ArrValue.Foo end.", "Index required@1:19"},
      {"begin break end.", "BREAK or CONTINUE outside of loop@1:7"},
  };
  for (const auto& c : cases) {
    TestProgram p("PascalScript", c.Text);
    EXPECT_EQ(p.Run(), c.Error) << c.Text;
  }
}

// A's body calls B before B is declared, with no forward declaration.
TEST(ScriptExpression, RoutinesMayBeCalledBeforeTheirText) {
  TestProgram p("PascalScript",
                "procedure A; begin B end; procedure B; begin Print('b') end; begin A end.");
  EXPECT_EQ(p.Run(), "");
  EXPECT_EQ(p.Joined(), "b");
}

TEST(ScriptExpression, DeclarationsOfEachLanguage) {
  struct {
    const char* Language;
    const char* Text;
    const char* Output;
  } cases[] = {
      {"BasicScript", "x = 5\nPrint(x)\n", "5"},  // declared on first use
      {"C++Script", "int a[3]; { a[0] = 1; a[2] = 3; Print(a[0] + a[2]); }", "4"},
      {"PascalScript", "var a: array of Integer; begin a[0] := 4; Print(a[0]) end.", "4"},
      {"PascalScript", "var a, b: Integer = 5; begin Print(a + b) end.", "10"},
      {"C++Script", "{ int a = 1, b[3]; b[2] = a; Print(b[2]); }", "1"},
      {"C++Script", "int F() { int x; x = 2; return x + 1; } { Print(F()); }", "3"},
      {"PascalScript", "var x, y: Integer; begin x := 2; case x of 1: ; 2: y := 7; end; Print(y) end.", "7"},
  };
  for (const auto& c : cases) {
    TestProgram p(c.Language, c.Text);
    EXPECT_EQ(p.Run(), "") << c.Text;
    EXPECT_EQ(p.Joined(), c.Output) << c.Text;
  }
  // Three elements have the indexes 0 to 2, so index 3 compiles but raises an exception when the
  // program runs.
  TestProgram outside("C++Script", "int a[3]; { a[3] = 1; }");  // bounds 0..2
  EXPECT_EQ(outside.Run().compare(0, 11, "exception: "), 0);
}

// Long lists: every name is declared with its own or the shared initial value, and a name given
// twice is still refused (the speed of long lists is measured by the script benchmarks).
TEST(ScriptExpression, LongDeclarationListsDeclareEveryName) {
  const int n = 3000;
  std::string pascal, cpp, params, args;
  // Builds four lists of 3000 entries in one pass: Pascal names, C++ declarators, parameter names
  // and argument values.
  for (int i = 0; i < n; ++i) {
    pascal += (i ? ", v" : "v") + std::to_string(i);
    // Odd names get their own index as initial value and even names become arrays of two, giving
    // "v0[2], v1 = 1, v2[2], v3 = 3", so the two kinds alternate within one declaration.
    cpp += (i ? ", v" : "v") + std::to_string(i) + (i % 2 ? " = " + std::to_string(i) : std::string("[2]"));
    params += (i ? ", p" : "p") + std::to_string(i);
    args += (i ? ", " : "") + std::to_string(i);
  }
  // Reads the first, a middle and the last name; each holds the shared value, so the sum is 3 * 5
  // = 15.
  TestProgram p1("PascalScript", "var " + pascal + ": Integer = 5;\nbegin Print(v0 + v1499 + v2999) end.");
  EXPECT_EQ(p1.Run(), "");
  EXPECT_EQ(p1.Joined(), "15");
  // The sum is 4 + 1 + 2999 = 3004, where the last two are the names' own initial values.
  TestProgram p2("C++Script", "int " + cpp + ";\n{ v0[1] = 4; Print(v0[1] + v1 + v2999); }");
  EXPECT_EQ(p2.Run(), "");
  EXPECT_EQ(p2.Joined(), "3004");
  // Argument i has the value i, so p0 + p2999 is 0 + 2999; a shifted or lost argument would change
  // the sum.
  TestProgram p3("PascalScript", "function F(" + params + ": Integer): Integer; begin Result := p0 + p2999 end;\n"
                                 "begin Print(F(" + args + ")) end.");
  EXPECT_EQ(p3.Run(), "");
  EXPECT_EQ(p3.Joined(), "2999");
  // The repeated name is already in the middle of the list. Any error text will do, as only the
  // refusal is checked.
  TestProgram twice("PascalScript", "var " + pascal + ", v1500: Integer; begin end.");
  EXPECT_NE(twice.Run(), "");
}
