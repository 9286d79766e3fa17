// Script engine benchmarks: recursion, an integer loop, string building, native calls, a
// ten-million-step sum and array access in each language, each beside its twin in Lua 5.4, and
// the compile time of a 2,000-line script.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "platform/rtl/variant.h"
#include "script/sc_iinterpreter.h"
#include "script/sc_isysrtti.h"

namespace {

// Measures how long small scripts take to run and to compile in four script syntaxes, next to Lua
// programs doing the same work. Tables of program text are crossed with the languages during
// static initialisation, which registers the cases. A script case compiles once, times Execute,
// then evaluates a result expression and marks the case as failed on a wrong value. A Lua case
// starts the interpreter in each iteration and reports the time Lua measured for itself. The
// functions at the end time compilation and Evaluate alone. The tables share their index order, so
// a new program needs an entry at the same position in all of them.
struct Programs {
  // Goes to TscScript::SyntaxType as it stands and also ends the benchmark's name, as in
  // Fib25/JScript.
  const char* Language;
  const char* Fib;
  const char* Loop;
  const char* Concat;
  const char* Native;
  const char* Loop1e7;
  const char* Array;
};

// Run executes one compiled script again and again and looks at its variables after the last run,
// so a program has to reset its own sum or string at the start. Without s := 0 the result would
// depend on how many iterations the benchmark library chose. Run and Register address the rows by
// index, 0 to 3, in the order also used by kLanguages.
const Programs kPrograms[] = {
    {"PascalScript",
     "function Fib(n: Integer): Integer; begin if n < 2 then Result := n else Result := Fib(n - 1) + Fib(n - 2) end;\n"
     "var r: Integer; begin r := Fib(25) end.",
     "var i, s: Integer; begin s := 0; for i := 1 to 1000000 do s := s + i mod 7 end.",
     "var i: Integer; s: String; begin s := ''; for i := 1 to 100000 do s := s + 'x' end.",
     "var i, s: Integer; begin s := 0; for i := 1 to 100000 do s := s + Native(i) end.",
     "var i, s: Integer; begin s := 0; for i := 1 to 10000000 do s := s + i end.",
     "var a: array[1..1000] of Integer; i, j, s: Integer;\n"
     "begin for i := 1 to 1000 do a[i] := i; s := 0; for j := 1 to 1000 do for i := 1 to 1000 do s := s + a[i] end."},
    {"C++Script",
     "int Fib(int n) { if (n < 2) return n; return Fib(n - 1) + Fib(n - 2); }\nint r; { r = Fib(25); }",
     "int i, s; { s = 0; for (i = 1; i <= 1000000; i++) s = s + i % 7; }",
     "int i; string s; { s = \"\"; for (i = 1; i <= 100000; i++) s = s + \"x\"; }",
     "int i, s; { s = 0; for (i = 1; i <= 100000; i++) s = s + Native(i); }",
     "int i, s; { s = 0; for (i = 1; i <= 10000000; i++) s = s + i; }",
     "int a[1001]; int i, j, s;\n"
     "{ for (i = 1; i <= 1000; i++) a[i] = i; s = 0; for (j = 1; j <= 1000; j++) for (i = 1; i <= 1000; i++) s = s + a[i]; }"},
    {"BasicScript",
     "function Fib(n)\nif n < 2 then return n\nreturn Fib(n - 1) + Fib(n - 2)\nend function\nr = Fib(25)\n",
     "s = 0\nfor i = 1 to 1000000\ns = s + i mod 7\nnext\n",
     "dim s as string\ns = \"\"\nfor i = 1 to 100000\ns = s & \"x\"\nnext\n",
     "s = 0\nfor i = 1 to 100000\ns = s + Native(i)\nnext\n",
     "s = 0\nfor i = 1 to 10000000\ns = s + i\nnext\n",
     "dim a[1001]\nfor i = 1 to 1000\na[i] = i\nnext\ns = 0\nfor j = 1 to 1000\nfor i = 1 to 1000\ns = s + a[i]\nnext\nnext\n"},
    {"JScript",
     "function Fib(n) { if (n < 2) return n; return Fib(n - 1) + Fib(n - 2); }\nvar r = Fib(25);",
     "var s = 0; for (var i = 1; i <= 1000000; i++) s = s + i % 7;",
     "var s = \"\"; for (var i = 1; i <= 100000; i++) s = s + \"x\";",
     "var s = 0; for (var i = 1; i <= 100000; i++) s = s + Native(i);",
     "var s = 0; for (var i = 1; i <= 10000000; i++) s = s + i;",
     "var a[1001]; var i, j, s;\n"
     "for (i = 1; i <= 1000; i++) a[i] = i; s = 0; for (j = 1; j <= 1000; j++) for (i = 1; i <= 1000; i++) s = s + a[i];"},
};

// A program added here also needs a field in Programs and an entry in kProgramNames, in Run's
// three arrays and in both Lua tables. An entry left out would compile and become a null pointer.
constexpr int kProgramCount = 6;
const char* const kProgramNames[kProgramCount] = {"Fib25",         "IntLoop1e6", "Concat1e5",
                                                  "NativeCall1e5", "SumLoop1e7", "ArraySum1e6"};

// Lang picks the row of kPrograms and Which the program in it. Creating the script, compiling it
// and checking the result stand outside the loop over State, so they do not count in the measured
// time. A script that does not compile is reported with its error text and position instead of
// being run.
void Run(benchmark::State& State, int Lang, int Which) {
  const Programs& p = kPrograms[Lang];
  // The order must match kProgramNames, checks and expected. Which = 3, for example, stands for
  // NativeCall1e5, p.Native, the variable s and the value 50000.
  const char* const texts[kProgramCount] = {p.Fib, p.Loop, p.Concat, p.Native, p.Loop1e7, p.Array};
  const char* text = texts[Which];
  TscScript s;
  s.Parent = scGlobalScript();
  s.SyntaxType = p.Language;
  // Added before Compile so that the call in the program can be resolved. The function returns the
  // lowest bit of i, so the numbers 1 to 100000 add up to 50000; the Lua twin computes the same i
  // & 1.
  s.AddMethod("function Native(i: Integer): Integer",
              [](TObject*, TClass, const std::string&, TscArgs& P) { return Variant(P[0].AsInteger() & 1); });
  s.SetText(text);
  if (!s.Compile()) {
    State.SkipWithError((s.ErrorText + " at " + s.ErrorPosition).c_str());
    return;
  }
  for (auto _ : State) s.Execute();
  // Faster must not mean different: each program's result is checked after the runs.
  const bool wraps = p.Language == std::string("PascalScript") || p.Language == std::string("C++Script");
  // The string program is judged by its length, since the text itself has 100000 characters.
  const char* const checks[kProgramCount] = {"r", "s", "Length(s)", "s", "s", "s"};
  // How the values arise: 1000000 holds 142857 full rounds of 7, each adding 21, and a last
  // remainder of 1, which makes 2999998. The array sum is 1000 times 500500. The sum up to 10^7 is
  // 50000005000000; its low 32 bits are 2290707264, which read as a signed number is 2290707264 -
  // 4294967296 = -2004260032.
  const char* const expected[kProgramCount] = {
      "75025", "2999998", "100000", "50000", wraps ? "-2004260032" : "50000005000000", "500500000"};
  const std::string got = VarToStr(s.Evaluate(checks[Which]));
  if (got != expected[Which]) State.SkipWithError(("wrong result " + got).c_str());
}

// The lambda copies both indexes, because it runs after these loops have ended.
void Register() {
  for (int lang = 0; lang < 4; ++lang)
    for (int which = 0; which < kProgramCount; ++which)
      benchmark::RegisterBenchmark((std::string(kProgramNames[which]) + "/" + kPrograms[lang].Language).c_str(),
                                   [lang, which](benchmark::State& st) { Run(st, lang, which); })
          ->MeasureProcessCPUTime()
          ->Unit(benchmark::kMillisecond);
}

// The comma expression calls Register for its effect while the globals are being initialised; the
// stored 0 has no meaning. The tables it reads hold constants and so are ready by then.
const int kRegistered = (Register(), 0);

// The same programs in Lua 5.4 (the Debian lua5.4 interpreter), run in the same benchmark run so
// that the ratios compare like with like; each iteration times the program inside the
// interpreter (its start-up is not counted). "Lua" is the program as a Lua programmer writes it:
// local variables and local functions, a string built in a table and joined once.
// "Lua-globals" keeps the variables and functions global, as the script's own are, which makes
// every access a table look-up (slower by 2-3 times on the loops). Both build the string in a
// table: joining it with ".." each step copies the whole text each time (seconds for 10^5 steps).
const char* const kLuaPrograms[kProgramCount] = {
    "local function Fib(n) if n < 2 then return n else return Fib(n - 1) + Fib(n - 2) end end\n"
    "local r = Fib(25) assert(r == 75025)",
    "local s = 0 for i = 1, 1000000 do s = s + i % 7 end assert(s == 2999998)",
    "local t = {} for i = 1, 100000 do t[i] = 'x' end local s = table.concat(t) assert(#s == 100000)",
    "local function Native(i) return i & 1 end\n"
    "local s = 0 for i = 1, 100000 do s = s + Native(i) end assert(s == 50000)",
    "local s = 0 for i = 1, 10000000 do s = s + i end assert(s == 50000005000000)",
    "local a = {} for i = 1, 1000 do a[i] = i end\n"
    "local s = 0 for j = 1, 1000 do for i = 1, 1000 do s = s + a[i] end end assert(s == 500500000)",
};
// Unlike the programs in kLuaPrograms, these have no closing assert, so their result is not
// compared with an expected value.
const char* const kLuaGlobalPrograms[kProgramCount] = {
    "function Fib(n) if n < 2 then return n else return Fib(n - 1) + Fib(n - 2) end end\nr = Fib(25)",
    "s = 0 for i = 1, 1000000 do s = s + i % 7 end",
    "t = {} for i = 1, 100000 do t[i] = 'x' end s = table.concat(t)",
    "function Native(i) return i & 1 end\ns = 0 for i = 1, 100000 do s = s + Native(i) end",
    "s = 0 for i = 1, 10000000 do s = s + i end",
    "a = {} for i = 1, 1000 do a[i] = i end\ns = 0 for j = 1, 1000 do for i = 1, 1000 do s = s + a[i] end end",
};

// Runs Program in a new lua5.4 process per iteration and passes the seconds it prints to
// SetIterationTime, which is why these cases are registered with UseManualTime. Program is placed
// between two readings of os.clock, so it must not end in a return statement or redefine t0.
// os.clock counts the processor time of the interpreter, not time spent waiting.
void RunLua(benchmark::State& State, const char* Program) {
  const std::string program = std::string("local t0 = os.clock()\n") + Program +
                              "\nio.write(string.format('%.9f', os.clock() - t0))";
  // The shell sees the program inside double quotes, so its text has to use single-quoted strings
  // and do without dollar signs, backquotes and backslashes. Error output is dropped, which leaves
  // the number as the expected output.
  const std::string command = "lua5.4 -e \"" + program + "\" 2>/dev/null";
  for (auto _ : State) {
    FILE* f = popen(command.c_str(), "r");
    // -1 stands for no result. A failed assert ends Lua before io.write, so fscanf finds no
    // number, and a wrong Lua result is reported with the same message as a missing interpreter.
    double seconds = -1;
    if (!f || std::fscanf(f, "%lf", &seconds) != 1) seconds = -1;
    // Closed before the failure branch can return, so that neither the pipe nor the child process
    // is left behind.
    if (f) pclose(f);
    if (seconds < 0) {
      State.SkipWithError("lua5.4 did not run");
      return;
    }
    State.SetIterationTime(seconds);
  }
}

void RegisterLua() {
  for (int which = 0; which < kProgramCount; ++which)
    for (bool globals : {false, true}) {
      // Points to a string literal, so the lambda can keep a copy of the pointer after the loop is
      // over.
      const char* program = (globals ? kLuaGlobalPrograms : kLuaPrograms)[which];
      benchmark::RegisterBenchmark((std::string(kProgramNames[which]) + (globals ? "/Lua-globals" : "/Lua")).c_str(),
                                   [program](benchmark::State& st) { RunLua(st, program); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
}

const int kLuaRegistered = (RegisterLua(), 0);

// Calls of built-in functions: 10^6 calls of one system function in a loop, in each language,
// beside Lua calling its own library function the way a Lua programmer does (the function held
// in a local). "UserCall1e6" calls a script routine the same way, the yardstick a built-in call
// is held to.
struct BuiltinProgram {
  const char* Name;
  // RunBuiltin uses one index for this array and for kLanguages, so the two orders must agree.
  const char* Texts[4];  // PascalScript, C++Script, BasicScript, JScript
  const char* Check;     // expression giving the result after a run
  const char* Expected;
  const char* Lua;         // with locals
  const char* LuaGlobals;  // with globals
};

// The sums follow from the constant arguments, times 10^6: Length gives 11, Trunc(2.75) gives 2,
// Round(2.75) gives 3, and Pos gives 7 because 'wor' starts at the seventh character. Where Copy
// takes a length, Lua's sub takes an end index, so Copy(t, 2, 3) becomes sub(t, 2, 4); both yield
// 'ell'. Rounding is written as floor(x + 0.5) in Lua.
const BuiltinProgram kBuiltinPrograms[] = {
    {"Length1e6",
     {"var i, s: Integer; t: String; begin t := 'hello world'; s := 0; for i := 1 to 1000000 do s := s + Length(t) end.",
      "int i, s; string t; { t = \"hello world\"; s = 0; for (i = 1; i <= 1000000; i++) s = s + Length(t); }",
      "t = \"hello world\"\ns = 0\nfor i = 1 to 1000000\ns = s + Length(t)\nnext\n",
      "var t = \"hello world\"; var s = 0; for (var i = 1; i <= 1000000; i++) s = s + Length(t);"},
     "s", "11000000",
     "local len = string.len local t = 'hello world' local s = 0 for i = 1, 1000000 do s = s + len(t) end "
     "assert(s == 11000000)",
     "t = 'hello world' s = 0 for i = 1, 1000000 do s = s + string.len(t) end"},
    {"Trunc1e6",
     {"var i, s: Integer; x: Extended; begin x := 2.75; s := 0; for i := 1 to 1000000 do s := s + Trunc(x) end.",
      "int i, s; double x; { x = 2.75; s = 0; for (i = 1; i <= 1000000; i++) s = s + Trunc(x); }",
      "x = 2.75\ns = 0\nfor i = 1 to 1000000\ns = s + Trunc(x)\nnext\n",
      "var x = 2.75; var s = 0; for (var i = 1; i <= 1000000; i++) s = s + Trunc(x);"},
     "s", "2000000",
     "local floor = math.floor local x = 2.75 local s = 0 for i = 1, 1000000 do s = s + floor(x) end "
     "assert(s == 2000000)",
     "x = 2.75 s = 0 for i = 1, 1000000 do s = s + math.floor(x) end"},
    {"Round1e6",
     {"var i, s: Integer; x: Extended; begin x := 2.75; s := 0; for i := 1 to 1000000 do s := s + Round(x) end.",
      "int i, s; double x; { x = 2.75; s = 0; for (i = 1; i <= 1000000; i++) s = s + Round(x); }",
      "x = 2.75\ns = 0\nfor i = 1 to 1000000\ns = s + Round(x)\nnext\n",
      "var x = 2.75; var s = 0; for (var i = 1; i <= 1000000; i++) s = s + Round(x);"},
     "s", "3000000",
     "local floor = math.floor local x = 2.75 local s = 0 for i = 1, 1000000 do s = s + floor(x + 0.5) end "
     "assert(s == 3000000)",
     "x = 2.75 s = 0 for i = 1, 1000000 do s = s + math.floor(x + 0.5) end"},
    {"Pos1e6",
     {"var i, s: Integer; t: String; begin t := 'hello world'; s := 0; for i := 1 to 1000000 do s := s + Pos('wor', t) end.",
      "int i, s; string t; { t = \"hello world\"; s = 0; for (i = 1; i <= 1000000; i++) s = s + Pos(\"wor\", t); }",
      "t = \"hello world\"\ns = 0\nfor i = 1 to 1000000\ns = s + Pos(\"wor\", t)\nnext\n",
      "var t = \"hello world\"; var s = 0; for (var i = 1; i <= 1000000; i++) s = s + Pos(\"wor\", t);"},
     "s", "7000000",
     "local find = string.find local t = 'hello world' local s = 0 "
     "for i = 1, 1000000 do s = s + find(t, 'wor', 1, true) end assert(s == 7000000)",
     "t = 'hello world' s = 0 for i = 1, 1000000 do s = s + string.find(t, 'wor', 1, true) end"},
    {"Copy1e6",
     {"var i: Integer; t, c: String; begin t := 'hello world'; for i := 1 to 1000000 do c := Copy(t, 2, 3) end.",
      "int i; string t, c; { t = \"hello world\"; for (i = 1; i <= 1000000; i++) c = Copy(t, 2, 3); }",
      "t = \"hello world\"\nfor i = 1 to 1000000\nc = Copy(t, 2, 3)\nnext\n",
      "var t = \"hello world\"; var c; for (var i = 1; i <= 1000000; i++) c = Copy(t, 2, 3);"},
     "c", "ell",
     "local sub = string.sub local t = 'hello world' local c for i = 1, 1000000 do c = sub(t, 2, 4) end "
     "assert(c == 'ell')",
     "t = 'hello world' for i = 1, 1000000 do c = string.sub(t, 2, 4) end"},
    {"IntToStr1e6",
     {"var i: Integer; c: String; begin for i := 1 to 1000000 do c := IntToStr(i) end.",
      "int i; string c; { for (i = 1; i <= 1000000; i++) c = IntToStr(i); }",
      "for i = 1 to 1000000\nc = IntToStr(i)\nnext\n",
      "var c; for (var i = 1; i <= 1000000; i++) c = IntToStr(i);"},
     "c", "1000000",
     "local tostring = tostring local c for i = 1, 1000000 do c = tostring(i) end assert(c == '1000000')",
     "for i = 1, 1000000 do c = tostring(i) end"},
    {"UserCall1e6",
     {"function F(v: Integer): Integer; begin Result := v end;\n"
      "var i, s: Integer; begin s := 0; for i := 1 to 1000000 do s := s + F(i) end.",
      "int F(int v) { return v; }\nint i, s; { s = 0; for (i = 1; i <= 1000000; i++) s = s + F(i); }",
      "function F(v)\nreturn v\nend function\ns = 0\nfor i = 1 to 1000000\ns = s + F(i)\nnext\n",
      "function F(v) { return v; }\nvar s = 0; for (var i = 1; i <= 1000000; i++) s = s + F(i);"},
     "s", "1784293664",  // 500000500000 wraps at 32 bits in the typed languages
     "local function F(v) return v end local s = 0 for i = 1, 1000000 do s = s + F(i) end "
     "assert(s == 500000500000)",
     "function F(v) return v end s = 0 for i = 1, 1000000 do s = s + F(i) end"},
};

// The typed languages stand at 0 and 1, the untyped ones at 2 and 3. The test Lang >= 2 in
// RunBuiltin rests on this order.
const char* const kLanguages[4] = {"PascalScript", "C++Script", "BasicScript", "JScript"};

// Follows the same steps as Run, but adds no Native function: these programs call built-in
// functions or their own F.
void RunBuiltin(benchmark::State& State, int Lang, const BuiltinProgram& P) {
  TscScript s;
  s.Parent = scGlobalScript();
  s.SyntaxType = kLanguages[Lang];
  s.SetText(P.Texts[Lang]);
  if (!s.Compile()) {
    State.SkipWithError((s.ErrorText + " at " + s.ErrorPosition).c_str());
    return;
  }
  for (auto _ : State) s.Execute();
  // 500000500000 is 116 times 2^32 plus 1784293664. The table holds that remainder for the typed
  // languages, and the full sum replaces it for the other two.
  std::string expected = P.Expected;
  // The untyped languages widen the user routine's sum instead of wrapping it.
  if (std::string(P.Name) == "UserCall1e6" && Lang >= 2) expected = "500000500000";
  const std::string got = VarToStr(s.Evaluate(P.Check));
  if (got != expected) State.SkipWithError(("wrong result " + got).c_str());
}

void RegisterBuiltins() {
  // p refers to an element of a static table, so the lambda below may hold it by reference after
  // the loop; lang changes and is copied.
  for (const BuiltinProgram& p : kBuiltinPrograms) {
    for (int lang = 0; lang < 4; ++lang)
      benchmark::RegisterBenchmark((std::string(p.Name) + "/" + kLanguages[lang]).c_str(),
                                   [lang, &p](benchmark::State& st) { RunBuiltin(st, lang, p); })
          ->MeasureProcessCPUTime()
          ->Unit(benchmark::kMillisecond);
    for (bool globals : {false, true}) {
      const char* program = globals ? p.LuaGlobals : p.Lua;
      benchmark::RegisterBenchmark((std::string(p.Name) + (globals ? "/Lua-globals" : "/Lua")).c_str(),
                                   [program](benchmark::State& st) { RunLua(st, program); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
}

const int kBuiltinsRegistered = (RegisterBuiltins(), 0);

// The text is built once, before the timing: 2000 body lines of four statement kinds, 500 of each,
// after three opening lines. An iteration covers creating a script, setting its text, compiling
// and destroying it; nothing is executed. No SyntaxType is set, so the Pascal text relies on the
// default.
void Compile2000Lines(benchmark::State& State) {
  std::string text = "var a, b, c: Integer; s: String;\n";
  text += "function F(x: Integer): Integer; begin Result := x * 2 + 1 end;\nbegin\n";
  for (int i = 0; i < 2000; ++i) {
    switch (i % 4) {
      case 0: text += "  a := b + c * " + std::to_string(i) + ";\n"; break;
      case 1: text += "  if a > b then c := F(a) else c := F(b);\n"; break;
      case 2: text += "  s := s + IntToStr(a);\n"; break;
      default: text += "  for a := 1 to 3 do b := b + a;\n";
    }
  }
  text += "end.";
  for (auto _ : State) {
    TscScript s;
    s.Parent = scGlobalScript();
    s.SetText(text);
    if (!s.Compile()) State.SkipWithError(s.ErrorText.c_str());
  }
}
BENCHMARK(Compile2000Lines)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// A report evaluates many small expressions; each one compiles a tiny program.
void EvaluateSmallExpression(benchmark::State& State) {
  // One script object serves the whole loop, so the time is that of Evaluate without construction.
  TscScript s;
  s.Parent = scGlobalScript();
  for (auto _ : State) benchmark::DoNotOptimize(s.Evaluate("1 + 2 * 3"));
}
BENCHMARK(EvaluateSmallExpression)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// Compiling one declaration list of N names ("var v0, v1, ...: Integer;" and "int v0, ...;"),
// which must take time linear in N: the reported complexity shows a quadratic return.
void CompileDeclarationList(benchmark::State& State, const char* Language) {
  const int n = static_cast<int>(State.range(0));
  std::string names;
  // The first name gets no comma: n = 3 gives "v0, v1, v2". The program body uses v0, so n must be
  // at least 1.
  for (int i = 0; i < n; ++i) names += (i ? ", v" : "v") + std::to_string(i);
  const bool pascal = std::string(Language) == "PascalScript";
  const std::string text = pascal ? "var " + names + ": Integer;\nbegin v0 := 1 end." : "int " + names + ";\n{ v0 = 1; }";
  for (auto _ : State) {
    TscScript s;
    s.Parent = scGlobalScript();
    s.SyntaxType = Language;
    s.SetText(text);
    if (!s.Compile()) State.SkipWithError((s.ErrorText + " at " + s.ErrorPosition).c_str());
  }
  // Complexity() fits the times against this n. The sizes grow by a factor of 4, so linear work
  // takes about 4 times as long from one to the next and quadratic work about 16 times.
  State.SetComplexityN(n);
}
// The second argument is a label for the report. The quoted string is what arrives as Language and
// picks both the syntax and the form of the declaration.
BENCHMARK_CAPTURE(CompileDeclarationList, PascalScript, "PascalScript")
    ->Arg(1000)->Arg(4000)->Arg(16000)->Complexity()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CompileDeclarationList, CppScript, "C++Script")
    ->Arg(1000)->Arg(4000)->Arg(16000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace
