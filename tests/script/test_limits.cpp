// Sizes and counts no memory holds: every built-in that takes a size or a count, or grows a text,
// refuses one past the script's bounds at once with a script error naming it, in all four
// languages; and a built-in's long work stops when the run is terminated from another thread.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "script/sc_iconst.h"
#include "script_test_util.h"

namespace {

// One statement (or a few) in each language's own form, run after "s" was set to "abc" and "a"
// to an array of three elements; then the program prints Length(s) and Length(a).
struct TLimitCase {
  const char* Name;
  const char* Pascal;
  const char* Cpp;
  const char* Basic;
  const char* JS;
  const char* Expected;  // "ran:<Length(s)>|<Length(a)>" or the start of the error
  long long Bound = 0;   // the bound of texts the case runs under (0: the default)
};

const std::string kLimitsTooLong =
    "exception: String too long: 2147483647 characters asked for, at most " + std::to_string(scDefaultMaxStringLength);
// Growing past a bound needs a text of half the bound first: those cases run under a bound of a
// megabyte.
constexpr long long kLimitsSmallBound = 1 << 20;

const TLimitCase kLimitCases[] = {
    {"SetLength of a text to MaxInt", "SetLength(s, 2147483647)", "SetLength(s, 2147483647);",
     "SetLength(s, 2147483647)", "SetLength(s, 2147483647);", kLimitsTooLong.c_str()},
    {"SetLength of a text one past the bound", "SetLength(s, 1048577)", "SetLength(s, 1048577);",
     "SetLength(s, 1048577)", "SetLength(s, 1048577);",
     "exception: String too long: 1048577 characters asked for, at most 1048576", kLimitsSmallBound},
    {"SetLength of a text to the bound", "SetLength(s, 1048576)", "SetLength(s, 1048576);", "SetLength(s, 1048576)",
     "SetLength(s, 1048576);", "ran:1048576|3", kLimitsSmallBound},
    {"SetLength of a text within the bound", "SetLength(s, 10)", "SetLength(s, 10);", "SetLength(s, 10)",
     "SetLength(s, 10);", "ran:10|3"},
    {"SetLength of an array to MaxInt", "SetLength(a, 2147483647)", "SetLength(a, 2147483647);",
     "SetLength(a, 2147483647)", "SetLength(a, 2147483647);", "exception: Array too large"},
    {"SetLength of an array to a negative length", "SetLength(a, -5)", "SetLength(a, -5);", "SetLength(a, -5)",
     "SetLength(a, -5);", "exception: Invalid array length: -5"},
    {"SetLength of an array within the bound", "SetLength(a, 7)", "SetLength(a, 7);", "SetLength(a, 7)",
     "SetLength(a, 7);", "ran:3|7"},
    {"array constructor past the bound", "a := VarArrayCreate([0, 2147483646], varVariant)",
     "a = VarArrayCreate([0, 2147483646], varVariant);", "a = VarArrayCreate([0, 2147483646], varVariant)",
     "a = VarArrayCreate([0, 2147483646], varVariant);", "exception: Array too large"},
    {"array constructor of many dimensions", "a := VarArrayCreate([0, 65535, 0, 65535], varVariant)",
     "a = VarArrayCreate([0, 65535, 0, 65535], varVariant);",
     "a = VarArrayCreate([0, 65535, 0, 65535], varVariant)",
     "a = VarArrayCreate([0, 65535, 0, 65535], varVariant);", "exception: Array too large"},
    {"Copy with MaxInt as count takes what there is", "s := Copy(s, 2, 2147483647)",
     "s = Copy(s, 2, 2147483647);", "s = Copy(s, 2, 2147483647)", "s = Copy(s, 2, 2147483647);", "ran:2|3"},
    {"Insert growing past the bound", "SetLength(s, 524289); Insert(s, s, 1)", "SetLength(s, 524289); Insert(s, s, 1);",
     "SetLength(s, 524289)\nInsert(s, s, 1)", "SetLength(s, 524289); Insert(s, s, 1);",
     "exception: String too long: 1048578 characters asked for", kLimitsSmallBound},
    {"appending past the bound", "SetLength(s, 524289); s := s + s", "SetLength(s, 524289); s = s + s;",
     "SetLength(s, 524289)\ns = s & s", "SetLength(s, 524289); s = s + s;",
     "exception: String too long: 1048578 characters asked for", kLimitsSmallBound},
    {"appending a constant past the bound", "SetLength(s, 1048570); s := s + 'abcdefg'",
     "SetLength(s, 1048570); s += \"abcdefg\";", "SetLength(s, 1048570)\ns = s & \"abcdefg\"",
     "SetLength(s, 1048570); s += \"abcdefg\";", "exception: String too long: 1048577 characters asked for", kLimitsSmallBound},
    {"doubling a text in a loop", "for i := 1 to 40 do s := s + s", "for (i = 1; i <= 40; i++) s = s + s;",
     "for i = 1 to 40\ns = s & s\nnext", "for (i = 1; i <= 40; i++) s = s + s;",
     "exception: String too long: 1572864 characters asked for", kLimitsSmallBound},
    {"a Format width past the bound", "s := Format('%*d', [2147483647, 1])",
     "s = Format(\"%*d\", [2147483647, 1]);", "s = Format(\"%*d\", [2147483647, 1])",
     "s = Format(\"%*d\", [2147483647, 1]);", "exception: Format '%*d' invalid or incompatible with argument"},
    {"a Format precision past the bound", "s := Format('%.*d', [2147483647, 1])",
     "s = Format(\"%.*d\", [2147483647, 1]);", "s = Format(\"%.*d\", [2147483647, 1])",
     "s = Format(\"%.*d\", [2147483647, 1]);", "exception: Format '%.*d' invalid or incompatible with argument"},
    {"a Format width within the bound", "s := Format('%*d', [12, 1])", "s = Format(\"%*d\", [12, 1]);",
     "s = Format(\"%*d\", [12, 1])", "s = Format(\"%*d\", [12, 1]);", "ran:12|3"},
};

// The case's statement inside a program of the language that sets s and a first and prints
// Length(s) and Length(a) after it.
std::string LimitProgram(const std::string& Language, const std::string& Statement) {
  if (Language == "PascalScript")
    return "var s: String; a: Variant; i: Integer;\nbegin s := 'abc'; a := VarArrayCreate([0, 2], varVariant);\n" + Statement +
           ";\nPrint(Length(s)); Print(Length(a)) end.";
  if (Language == "C++Script")
    return "string s; variant a; int i;\n{ s = \"abc\"; a = VarArrayCreate([0, 2], varVariant);\n" + Statement +
           "\nPrint(Length(s)); Print(Length(a)); }";
  if (Language == "BasicScript")
    return "dim s as string\ndim a\ndim i\ns = \"abc\"\na = VarArrayCreate([0, 2], varVariant)\n" + Statement +
           "\nPrint(Length(s))\nPrint(Length(a))\n";
  return "var i; var s = \"abc\"; var a = VarArrayCreate([0, 2], varVariant);\n" + Statement +
         "\nPrint(Length(s)); Print(Length(a));";
}

}  // namespace

TEST(ScriptLimits, SizesPastTheBoundsAreErrorsInEveryLanguage) {
  for (const TLimitCase& c : kLimitCases) {
    const std::pair<const char*, const char*> programs[] = {
        {"PascalScript", c.Pascal}, {"C++Script", c.Cpp}, {"BasicScript", c.Basic}, {"JScript", c.JS}};
    for (const auto& [language, statement] : programs) {
      SCOPED_TRACE(std::string(c.Name) + " in " + language);
      TestProgram p(language, LimitProgram(language, statement));
      scSetMaxStringLength(c.Bound ? c.Bound : scDefaultMaxStringLength);
      std::string r = p.Run();
      scSetMaxStringLength(scDefaultMaxStringLength);
      if (r.empty()) r = "ran:" + p.Joined();
      EXPECT_EQ(r.substr(0, std::string(c.Expected).size()), c.Expected) << r;
    }
  }
}

// Terminate called from another thread while a built-in is about to do long work (filling a
// text or an array of hundreds of megabytes): the built-in leaves the variable as it was, and
// nothing after it runs.
TEST(ScriptLimits, TerminateFromAnotherThreadStopsALongBuiltIn) {
  const std::pair<const char*, const char*> programs[] = {
      {"PascalScript", "SetLength(s, Stop(200000000)); SetLength(a, Stop(10000000)); Print('after')"},
      {"C++Script", "SetLength(s, Stop(200000000)); SetLength(a, Stop(10000000)); Print(\"after\");"},
      {"BasicScript", "SetLength(s, Stop(200000000))\nSetLength(a, Stop(10000000))\nPrint(\"after\")"},
      {"JScript", "SetLength(s, Stop(200000000)); SetLength(a, Stop(10000000)); Print(\"after\");"},
  };
  for (const auto& [language, statement] : programs) {
    SCOPED_TRACE(language);
    TestProgram p(language, LimitProgram(language, statement));
    int stops = 0;
    // The size argument is worked out by a function that has another thread terminate the run
    // (and waits until it has) before the built-in starts.
    p.Script.AddMethod("function Stop(n: Integer): Integer", [&](TObject*, TClass, const std::string&, TscArgs& P) {
      ++stops;
      std::thread([&] { p.Script.Terminate(); }).join();
      return P[0];
    });
    ASSERT_EQ(p.Run(), "");
    EXPECT_TRUE(p.Output.empty()) << p.Joined();
    EXPECT_EQ(stops, 1);
    TscCustomVariable* s = p.Script.Find("s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(VarToStr(s->GetValue()), "abc");
    // The run ended: the next one runs whole.
    TestProgram again(language, LimitProgram(language, std::string(language) == "PascalScript" ||
                                                               std::string(language) == "BasicScript"
                                                           ? "SetLength(a, 5)"
                                                           : "SetLength(a, 5);"));
    ASSERT_EQ(again.Run(), "");
    EXPECT_EQ(again.Joined(), "3|5");
  }
}
