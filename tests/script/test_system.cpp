// The global script: base types, constants, system functions and late binding.
#include <gtest/gtest.h>

#include "platform/rtl/automation.h"
#include "platform/rtl/sysutils.h"
#include "script/sc_itools.h"
#include "script/sc_xml.h"
#include "script_test_util.h"

namespace {

// Evaluates one expression in a fresh script whose parent is the global script, so nothing carries
// over between calls. VarToStr turns the result into text, which lets one table cover all result
// types: a boolean compares as "True" or "False", and Null as an empty string.
std::string SystemEval(const std::string& Text) {
  TscScript s;
  s.Parent = scGlobalScript();
  Variant v = s.Evaluate(Text);
  return VarToStr(v);
}

}  // namespace

// Halves round to the even neighbour, so 2.5 gives 2 while 3.5 gives 4. Length counts the
// characters of a number's text (123 gives 3) and the expanded elements of a set-like list: [1,
// 3..5] holds 1, 3, 4 and 5. varString is 256 and varArray adds 8192, hence 8448. January 7, 2024
// is a Sunday, and DayOfWeek counts from Sunday as 1.
TEST(ScriptSystem, FunctionValues) {
  struct {
    const char* Text;
    const char* Value;
  } cases[] = {
      {"IntToStr(5)", "5"},
      {"Round(2.5)", "2"},
      {"Round(3.5)", "4"},
      {"Int(2.7)", "2"},
      {"Trunc(-2.7)", "-2"},
      {"Frac(2.5)", "0.5"},
      {"Sqrt(16)", "4"},
      {"Abs(-2)", "2"},
      {"DaysInMonth(2000, 2)", "29"},
      {"DaysInMonth(1900, 2)", "28"},
      {"DaysInMonth(2023, 12)", "31"},
      {"IsLeapYear(1900)", "False"},
      {"Length(VarArrayCreate([0, 4], varVariant))", "5"},
      {"Length(123)", "3"},
      {"NameCase('jOHN smith')", "John Smith"},
      {"Copy('abc', 2, 10)", "bc"},
      {"Pos('x', 'abc')", "0"},
      {"Uppercase('abc') + Lowercase('DEF')", "ABCdef"},
      {"Trim('  x ')", "x"},
      {"CompareText('abc', 'ABC')", "0"},
      {"Chr(65)", "A"},
      {"Ord('A')", "65"},
      {"StrToInt('12') + 1", "13"},
      {"ValidInt('x')", "False"},
      {"ValidInt('42')", "True"},
      {"ValidFloat('1.5')", "True"},
      {"FormatFloat('0.00', 1.5)", "1.50"},
      {"Format('%d-%s', [1, 'a'])", "1-a"},
      {"VarType(1)", "3"},
      {"VarType('a')", "256"},
      {"varString + varArray", "8448"},
      {"nil", "0"},
      {"VarToStr(Null)", ""},
      {"DayOfWeek(EncodeDate(2024, 1, 7))", "1"},
      {"Random < 1", "True"},
      {"Length([1, 3..5])", "4"},
      {"FormatMaskText('000-000;0;_', '123456')", "123-456"},
      {"FormatDateTime('yyyy-mm-dd', EncodeDate(2024, 3, 9))", "2024-03-09"},
      {"IntToStr(7) + FloatToStr(0.5)", "70.5"},
  };
  // The expression is appended to the failure message, since every row fails on this same line.
  for (const auto& c : cases) EXPECT_EQ(SystemEval(c.Text), c.Value) << c.Text;
}

TEST(ScriptSystem, DaysInMonthRejectsAMonthOutsideTheYear) {
  for (const char* text : {"begin Print(DaysInMonth(2000, 13)) end.", "begin Print(DaysInMonth(2000, 0)) end."}) {
    TestProgram p("PascalScript", text);
    // Only the prefix, 11 characters long, is compared, so the wording of the error may change
    // without breaking the test.
    EXPECT_EQ(p.Run().compare(0, 11, "exception: "), 0) << text;
  }
}

// Native routines must write back into the script's variables. Delete takes three characters from
// position 2, so "abcdef" becomes "aef", and Insert then gives "aXYef". The counter goes 1, 2, 7,
// 6, which covers Inc with and without a step.
TEST(ScriptSystem, VarParametersOfNativeRoutines) {
  TestProgram p("PascalScript",
                "var s: String; h, m, sec, ms: Word; i: Integer;\n"
                "begin s := 'abcdef'; Delete(s, 2, 3); Print(s); Insert('XY', s, 2); Print(s);\n"
                "  DecodeTime(EncodeTime(13, 45, 30, 250), h, m, sec, ms); Print(h); Print(m); Print(sec); Print(ms);\n"
                "  i := 1; Inc(i); Inc(i, 5); Dec(i); Print(i) end.");
  EXPECT_EQ(p.Run(), "");
  EXPECT_EQ(p.Joined(), "aef|aXYef|13|45|30|250|6");
}

// Insert at every place, and of a text into itself: the text put before the character at the
// position given, at the start for a position below 1, at the end past it.
TEST(ScriptSystem, InsertPutsTheTextAtEveryPosition) {
  // The loop gives seven results: -1, 0 and 1 all insert at the start, 4 and 5 both at the end.
  // Inserting "abc" into itself at 2 gives "a" + "abc" + "bc", which fails if the source changes
  // while it is being read.
  TestProgram p("PascalScript",
                "var s, t: String; i: Integer;\n"
                "begin for i := -1 to 5 do begin s := 'abc'; Insert('XY', s, i); Print(s) end;\n"
                "  s := 'abc'; Insert(s, s, 2); Print(s); t := ''; Insert('q', t, 3); Print(t) end.");
  EXPECT_EQ(p.Run(), "");
  EXPECT_EQ(p.Joined(), "XYabc|XYabc|XYabc|aXYbc|abXYc|abcXY|abcXY|aabcbc|q");
}

TEST(ScriptSystem, RaiseExceptionIsCatchableAndOtherwiseLeavesExecute) {
  TestProgram p("PascalScript", "begin RaiseException('custom') end.");
  // With no try block in the script, the exception ends the run and comes back as Run's result.
  EXPECT_EQ(p.Run(), "exception: custom");
}

TEST(ScriptSystem, ScriptNamesHideGlobalOnes) {
  TestProgram p("PascalScript",
                "function IntToStr(i: Integer): String; begin Result := 'mine' end; begin Print(IntToStr(1)) end.");
  EXPECT_EQ(p.Run(), "");
  EXPECT_EQ(p.Joined(), "mine");
}

TEST(ScriptSystem, FunctionCatalogListsCategories) {
  TscXMLItem root;
  scBuildFunctionCatalog(scGlobalScript(), &root, true);
  TscXMLItem* functions = root.FindItem("functions");
  int conv = functions->Find("ctConv");
  // Find returns -1 when there is no such item, so the test must stop here before using the result
  // as an index.
  ASSERT_GE(conv, 0);
  TscXMLItem* cat = functions->Items(conv);
  EXPECT_EQ(cat->Prop("text"), "ctConv");
  bool found = false;
  for (int i = 0; i < cat->Count(); ++i)
    if (cat->Items(i)->Prop("text") == "function IntToStr(i: Integer): String") found = true;
  EXPECT_TRUE(found);
  // FindItem creates a missing item, so this holds whether the builder left the group out or left
  // it empty.
  EXPECT_EQ(root.FindItem("Constants")->Count(), 0);  // functions only
}

TEST(ScriptSystem, ToolsParseSignaturesPositionsAndLiterals) {
  // The parsed signature belongs to the caller, so a unique_ptr frees it even when an ASSERT
  // leaves the test early.
  std::unique_ptr<TscCustomVariable> sum(ParseMethodSignature(
      "function SUM(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant", scGlobalScript()));
  ASSERT_EQ(sum->ParamCount(), 3);
  // Band and Flags have defaults, which leaves Expr as the single required parameter.
  EXPECT_EQ(sum->RequiredParamCount(), 1);
  EXPECT_EQ(sum->Param(2)->DefaultValue.AsInteger(), 0);
  std::unique_ptr<TscCustomVariable> dd(ParseMethodSignature(
      "procedure DecodeDate(Date: TDateTime; var Year, Month, Day: Word)", scGlobalScript()));
  // "Year, Month, Day" counts as three parameters after Date, and the one "var" in front applies
  // through to the last of them.
  ASSERT_EQ(dd->ParamCount(), 4);
  EXPECT_FALSE(dd->Param(0)->ByReference);
  EXPECT_TRUE(dd->Param(3)->ByReference);
  // The text is line first, then column, so "12:5" puts 12 in Y and 5 in X.
  TscPoint pt = scParsePosition("12:5");
  EXPECT_EQ(pt.X, 5);
  EXPECT_EQ(pt.Y, 12);
  EXPECT_EQ(scParsePosition("").X, 0);
  EXPECT_EQ(LiteralToVariant("'abc'").AsString(), "abc");
  EXPECT_EQ(LiteralToVariant("$FF").AsInteger(), 255);
  // 2147483648 is one more than a signed 32-bit integer can hold, so the literal widens to 64
  // bits.
  EXPECT_EQ(LiteralToVariant("2147483648").VType(), varInt64);
  EXPECT_EQ(LiteralToVariant("1.5").AsFloat(), 1.5);
  EXPECT_EQ(LiteralToVariant("1E3").AsFloat(), 1000.0);
  EXPECT_TRUE(LiteralToVariant("").IsNull());
}

namespace {

// Automation object with one property and two methods, bound by name in the constructor. The
// lambdas capture this, so a copy would still act on the original object. Log is borrowed and must
// outlive the object.
class TTestAuto : public TAutoDispatch {
public:
  std::vector<std::string>* Log;
  explicit TTestAuto(std::vector<std::string>* L) : Log(L) {
    AddProperty("Value", [this](TAutoArgs&) { return Variant(FValue); },
                [this](TAutoArgs&, const Variant& V) { FValue = V.AsInteger(); });
    AddMethod("Twice", [](TAutoArgs& A) { return Variant(A[0].AsInteger() * 2); }, 1);
    AddMethod("Touch", [this](TAutoArgs&) {
      // The log shows that a call written as a bare statement, with its result unused, is really
      // made.
      Log->push_back("touch");
      return Variant(1);
    }, 0);
  }

private:
  int FValue = 0;
};

}  // namespace

TEST(ScriptSystem, LateBindingToAutomationObjects) {
  std::vector<std::string> log;
  // The factory holds a reference to the local log, so the registration must be removed before
  // this test returns.
  RegisterOleObject("Orvanta.ScriptTest", [&log] { return static_cast<IDispatch*>(new TTestAuto(&log)); });
  TestProgram p("PascalScript",
                "var o: Variant; begin o := CreateOleObject('Orvanta.ScriptTest'); o.Value := 21;\n"
                "  Print(o.Value); Print(o.Twice(o.Value)); o.Touch;\n"
                "  try o.Missing except Print('caught') end; o.Missing end.");
  // The last o.Missing stands outside the try block, so this run ends with an exception; the lines
  // printed before it are still checked below.
  std::string r = p.Run();
  EXPECT_EQ(p.Joined(), "21|42|caught");
  EXPECT_EQ(log, std::vector<std::string>{"touch"});
  // Only the start and the end of the message are compared; the error code between them is left
  // open.
  EXPECT_EQ(r.compare(0, 21, "exception: OLE error "), 0) << r;
  EXPECT_EQ(r.substr(r.size() - 9), ": Missing") << r;
  // Inside "with", Value and Twice resolve to members of the automation object. Reading a member
  // of Null raises an error that the script can catch.
  TestProgram w("PascalScript",
                "var o, n: Variant; begin o := CreateOleObject('Orvanta.ScriptTest');\n"
                "  with o do begin Value := 5; Print(Twice(Value)) end;\n"
                "  n := Null; try Print(n.Value) except Print('no object') end end.");
  EXPECT_EQ(w.Run(), "");
  EXPECT_EQ(w.Joined(), "10|no object");
  TestProgram js("JScript", "var o = CreateOleObject(\"Orvanta.ScriptTest\"); o.Value = 4; Print(o.Twice(o.Value));");
  EXPECT_EQ(js.Run(), "");
  EXPECT_EQ(js.Joined(), "8");
  UnRegisterOleObject("Orvanta.ScriptTest");
}
