// Calls of script routines in the four languages: recursion, the caller's locals around a call,
// the order of argument passing, var parameters in recursion, and the line hook and evaluate
// window reading the locals of the call running innermost.
#include <gtest/gtest.h>

#include "script_test_util.h"

namespace {


const FourLanguageProgram kCallCases[] = {
    {"deep_recursion",
     "function Depth(n: Integer): Integer; begin if n = 0 then Result := 0 else Result := Depth(n - 1) + 1 end;\n"
     "begin Print(Depth(20000)) end.",
     "int Depth(int n) { if (n == 0) return 0; return Depth(n - 1) + 1; }\n{ Print(Depth(20000)); }",
     "function Depth(n)\n  if n = 0 then return 0\n  return Depth(n - 1) + 1\nend function\nPrint(Depth(20000))\n",
     "function Depth(n) { if (n == 0) return 0; return Depth(n - 1) + 1; }\nPrint(Depth(20000));",
     "20000"},
    // Every level prints its parameters and locals after the inner call returned.
    {"caller_locals_kept",
     "function F(n, m: Integer): Integer; var k: Integer; s: String; v: Variant;\n"
     "begin k := n * 10; s := 'L' + IntToStr(n); v := n * 2;\n"
     "  if n > 0 then Result := F(n - 1, m + 1) else Result := m;\n"
     "  Print(IntToStr(n) + ':' + IntToStr(k) + ':' + s + ':' + IntToStr(m) + ':' + IntToStr(v))\nend;\n"
     "begin Print(F(2, 0)) end.",
     "int F(int n, int m) { int k, r; string s; variant v; k = n * 10; s = \"L\" + IntToStr(n); v = n * 2;\n"
     "  if (n > 0) r = F(n - 1, m + 1); else r = m;\n"
     "  Print(IntToStr(n) + \":\" + IntToStr(k) + \":\" + s + \":\" + IntToStr(m) + \":\" + IntToStr(v)); return r; }\n"
     "{ Print(F(2, 0)); }",
     "function F(n, m)\n  dim k, r, v\n  dim s as string\n  k = n * 10\n  s = \"L\" & IntToStr(n)\n  v = n * 2\n"
     "  if n > 0 then\n    r = F(n - 1, m + 1)\n  else\n    r = m\n  end if\n"
     "  Print(IntToStr(n) & \":\" & IntToStr(k) & \":\" & s & \":\" & IntToStr(m) & \":\" & IntToStr(v))\n"
     "  return r\nend function\nPrint(F(2, 0))\n",
     "function F(n, m) { var k = n * 10; var s = \"L\" + IntToStr(n); var v = n * 2; var r;\n"
     "  if (n > 0) r = F(n - 1, m + 1); else r = m;\n"
     "  Print(IntToStr(n) + \":\" + IntToStr(k) + \":\" + s + \":\" + IntToStr(m) + \":\" + IntToStr(v)); return r; }\n"
     "Print(F(2, 0));",
     "0:0:L0:2:0|1:10:L1:1:2|2:20:L2:0:4|2"},
    // G(b, a, ...): every argument is read before any parameter of the same routine is set.
    {"arguments_before_parameters",
     "function G(a, b, d: Integer): Integer; begin if d = 0 then Result := a * 10 + b else Result := G(b, a, d - 1) end;\n"
     "begin Print(G(1, 2, 1)); Print(G(1, 2, 2)) end.",
     "int G(int a, int b, int d) { if (d == 0) return a * 10 + b; return G(b, a, d - 1); }\n"
     "{ Print(G(1, 2, 1)); Print(G(1, 2, 2)); }",
     "function G(a, b, d)\n  if d = 0 then return a * 10 + b\n  return G(b, a, d - 1)\nend function\n"
     "Print(G(1, 2, 1))\nPrint(G(1, 2, 2))\n",
     "function G(a, b, d) { if (d == 0) return a * 10 + b; return G(b, a, d - 1); }\n"
     "Print(G(1, 2, 1)); Print(G(1, 2, 2));",
     "21|12"},
    // Five parameters (more than the short argument path takes), rotated on each call: the
    // caller's values after the inner call are its own.
    {"many_parameters",
     "function M(a, b, c, d, e: Integer): Integer;\n"
     "begin if a = 0 then Result := b + c + d + e else Result := M(a - 1, c, d, e, b) + a * 10 + b end;\n"
     "begin Print(M(2, 1, 2, 3, 4)) end.",
     "int M(int a, int b, int c, int d, int e) { if (a == 0) return b + c + d + e; return M(a - 1, c, d, e, b) + a * 10 + b; }\n"
     "{ Print(M(2, 1, 2, 3, 4)); }",
     "function M(a, b, c, d, e)\n  if a = 0 then return b + c + d + e\n  return M(a - 1, c, d, e, b) + a * 10 + b\nend function\n"
     "Print(M(2, 1, 2, 3, 4))\n",
     "function M(a, b, c, d, e) { if (a == 0) return b + c + d + e; return M(a - 1, c, d, e, b) + a * 10 + b; }\n"
     "Print(M(2, 1, 2, 3, 4));",
     "43"},
    {"text_results",
     "function S(n: Integer): String; begin if n = 0 then Result := 'x' else Result := S(n - 1) + IntToStr(n) end;\n"
     "begin Print(S(3)) end.",
     "string S(int n) { if (n == 0) return \"x\"; return S(n - 1) + IntToStr(n); }\n{ Print(S(3)); }",
     "function S(n)\n  if n = 0 then return \"x\"\n  return S(n - 1) & IntToStr(n)\nend function\nPrint(S(3))\n",
     "function S(n) { if (n == 0) return \"x\"; return S(n - 1) + IntToStr(n); }\nPrint(S(3));",
     "x123"},
    // A return ends the routine wherever it stands (inside a loop, before a finally part, which
    // still runs).
    {"return_ends_the_routine",
     "function F(n: Integer): Integer; var i: Integer;\n"
     "begin for i := 0 to 9 do if i = n then begin Result := i * 2; exit end; Result := -1 end;\n"
     "procedure P; begin try Print('a'); exit; Print('no') finally Print('f') end; Print('no') end;\n"
     "begin Print(F(3)); Print(F(20)); P end.",
     "int F(int n) { int i; for (i = 0; i <= 9; i++) if (i == n) return i * 2; return -1; }\n"
     "void P() { try { Print(\"a\"); return; Print(\"no\"); } finally { Print(\"f\"); } Print(\"no\"); }\n"
     "{ Print(F(3)); Print(F(20)); P(); }",
     "function F(n)\n  for i = 0 to 9\n    if i = n then return i * 2\n  next\n  return -1\nend function\n"
     "sub P\n  try\n    Print(\"a\")\n    return\n    Print(\"no\")\n  finally\n    Print(\"f\")\n  end try\n  Print(\"no\")\nend sub\n"
     "Print(F(3))\nPrint(F(20))\nP\n",
     "function F(n) { for (var i = 0; i <= 9; i++) if (i == n) return i * 2; return -1; }\n"
     "function P() { try { Print(\"a\"); return; Print(\"no\"); } finally { Print(\"f\"); } Print(\"no\"); }\n"
     "Print(F(3)); Print(F(20)); P();",
     "6|-1|a|f"},
    // A var parameter passed on to the inner call, and a local of the caller passed as one: the
    // inner call's changes reach the caller.
    {"var_parameters_in_recursion",
     "procedure Sum(n: Integer; var total: Integer); begin if n > 0 then begin total := total + n; Sum(n - 1, total) end end;\n"
     "procedure Count(n: Integer; var c: Integer); var mine: Integer;\n"
     "begin mine := 0; if n > 0 then Count(n - 1, mine); c := c + mine + 1 end;\n"
     "var t: Integer; begin t := 0; Sum(10, t); Print(t); t := 0; Count(3, t); Print(t) end.",
     "void Sum(int n, int &total) { if (n > 0) { total = total + n; Sum(n - 1, total); } }\n"
     "void Count(int n, int &c) { int mine; mine = 0; if (n > 0) Count(n - 1, mine); c = c + mine + 1; }\n"
     "int t; { t = 0; Sum(10, t); Print(t); t = 0; Count(3, t); Print(t); }",
     "sub Sum(n, byref total)\n  if n > 0 then\n    total = total + n\n    Sum(n - 1, total)\n  end if\nend sub\n"
     "sub Count(n, byref c)\n  dim mine\n  mine = 0\n  if n > 0 then Count(n - 1, mine)\n  c = c + mine + 1\nend sub\n"
     "t = 0\nSum(10, t)\nPrint(t)\nt = 0\nCount(3, t)\nPrint(t)\n",
     "function Sum(n, &total) { if (n > 0) { total = total + n; Sum(n - 1, total); } }\n"
     "function Count(n, &c) { var mine = 0; if (n > 0) Count(n - 1, mine); c = c + mine + 1; }\n"
     "var t = 0; Sum(10, t); Print(t); t = 0; Count(3, t); Print(t);",
     "55|4"},
    // An error raised deep down and caught by an outer level leaves that level's locals as they
    // were.
    {"error_caught_by_an_outer_level",
     "function H(n: Integer): Integer; var k: Integer;\n"
     "begin k := n; if n = 0 then RaiseException('deep');\n"
     "  if n = 2 then begin try Result := H(n - 1) except Result := -1 end end else Result := H(n - 1);\n"
     "  Print(k) end;\n"
     "begin Print(H(3)) end.",
     "int H(int n) { int k, r; k = n; if (n == 0) RaiseException(\"deep\");\n"
     "  if (n == 2) { try { r = H(n - 1); } except { r = -1; } } else r = H(n - 1);\n"
     "  Print(k); return r; }\n"
     "{ Print(H(3)); }",
     "function H(n)\n  dim k, r\n  k = n\n  if n = 0 then RaiseException(\"deep\")\n"
     "  if n = 2 then\n    try\n      r = H(n - 1)\n    catch\n      r = -1\n    end try\n  else\n    r = H(n - 1)\n  end if\n"
     "  Print(k)\n  return r\nend function\nPrint(H(3))\n",
     "function H(n) { var k = n; var r; if (n == 0) RaiseException(\"deep\");\n"
     "  if (n == 2) { try { r = H(n - 1); } except { r = -1; } } else r = H(n - 1);\n"
     "  Print(k); return r; }\n"
     "Print(H(3));",
     "2|3|-1"},
};



}  // namespace

class ScriptCallsInFourLanguages : public ::testing::TestWithParam<FourLanguageProgram> {};

TEST_P(ScriptCallsInFourLanguages, GiveTheExpectedOutput) {
  const FourLanguageProgram& c = GetParam();
  for (const auto& [lang, text] : c.Texts()) {
    if (!text) continue;
    TestProgram p(lang, text);
    EXPECT_EQ(p.Run(), "") << lang;
    EXPECT_EQ(p.Joined(), c.Expected) << lang;
    // A second run starts from the same state.
    p.Output.clear();
    EXPECT_NO_THROW(p.Script.Execute()) << lang;
    EXPECT_EQ(p.Joined(), c.Expected) << lang << " (second run)";
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, ScriptCallsInFourLanguages, ::testing::ValuesIn(kCallCases),
                         FourLanguageProgramName);

namespace {

// Line is the start of the position of the Print statement in each program.
struct HookCase {
  const char* Language;
  const char* Line;
  const char* Text;
};

const HookCase kHookCases[] = {
    {"PascalScript", "4:",
     "function F(n: Integer): Integer; var k: Integer;\nbegin k := n * 100;\n"
     "  if n > 0 then Result := F(n - 1) + 1 else Result := 0;\n  Print(k)\nend;\nbegin Print(F(3)) end."},
    {"C++Script", "3:",
     "int F(int n) { int k, r; k = n * 100;\n  if (n > 0) r = F(n - 1) + 1; else r = 0;\n"
     "  Print(k);\n  return r; }\n{ Print(F(3)); }"},
    {"BasicScript", "9:",
     "function F(n)\n  dim k, r\n  k = n * 100\n  if n > 0 then\n    r = F(n - 1) + 1\n  else\n    r = 0\n  end if\n"
     "  Print(k)\n  return r\nend function\nPrint(F(3))\n"},
    {"JScript", "3:",
     "function F(n) { var k = n * 100; var r;\n  if (n > 0) r = F(n - 1) + 1; else r = 0;\n"
     "  Print(k);\n  return r; }\nPrint(F(3));"},
};

}  // namespace

// The designer's debugger stops on a line through the line hook and reads locals by name through
// the evaluate window: inside a recursion it sees the call running innermost, and after an inner
// call returned the caller's own values again.
TEST(ScriptCalls, TheEvaluateWindowReadsTheLocalsOfTheInnermostCall) {
  for (const HookCase& c : kHookCases) {
    TestProgram p(c.Language, c.Text);
    std::vector<std::string> seen;
    p.Script.OnRunLine = [&](TscScript*, const std::string&, const std::string& Pos) {
      if (Pos.rfind(c.Line, 0) == 0) seen.push_back(VarToStr(p.Script.Evaluate("IntToStr(n) + '/' + IntToStr(k)")));
    };
    EXPECT_EQ(p.Run(), "") << c.Language;
    p.Script.OnRunLine = nullptr;
    EXPECT_EQ(p.Joined(), "0|100|200|300|3") << c.Language;
    EXPECT_EQ(seen, (std::vector<std::string>{"0/0", "1/100", "2/200", "3/300"})) << c.Language;
  }
}
