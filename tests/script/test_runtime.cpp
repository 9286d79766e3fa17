// The runtime: native classes and handles, calls, flags, the line hook, termination, evaluation
// and the registration operations.
#include <gtest/gtest.h>

#include "platform/rtl/sysutils.h"
#include "script/sc_itools.h"
#include "script/sc_xml.h"
#include "script_test_util.h"

namespace {

// A native object that scripts create, read, change and free, with a count of living instances
// that shows whether they did so correctly. RegisterTestClasses makes it known to a script; the
// tests then run a short program and compare the text Run returns, the printed values and, where
// objects are involved, the count. Value stands for a plain property and Items for an indexed one.
// Tests that look at the count set it to 0 first, because it is shared by the whole process.
class TTestObj : public TObject {
  ORV_CLASS(TTestObj, TObject)
public:
  // Raised by the constructor and lowered by the destructor. Above 0 at the end of a test it means
  // a leaked object, and below 0 a count that was reset while an object was still alive.
  static int Live;
  TTestObj() { ++Live; }
  ~TTestObj() override { --Live; }
  int Value = 0;
  std::vector<std::string> Items{"a", "b", "c"};
};
int TTestObj::Live = 0;
ORV_CLASS_IMPL(TTestObj, TObject)

// Registers TObject (Create, Free) and TTestObj on the program, the way a binding unit does.
void RegisterTestClasses(TscScript& S) {
  // One callback serves both classes. Cls is the class on which the member was registered, not the
  // class of the object: TTestObj.Create still arrives with TObject, because the constructor is
  // declared there. Name comes in upper case whatever the declaration or script wrote, so the
  // comparisons must be in upper case too.
  TscMethodCallback cb = [](TObject* Inst, TClass Cls, const std::string& Name, TscArgs& P) -> Variant {
    if (Cls == TObject::StaticClass()) {
      // The constructor is registered once, on TObject, so the class to build can't be read from
      // Cls; scConstructingClass names it. That is how TTestObj.Create yields a TTestObj. The
      // script gets the new object as a handle value, not as a raw pointer.
      if (Name == "CREATE") return scObjectToValue(scConstructingClass()->Factory(nullptr));
      if (Name == "FREE") delete Inst;
      return 0;
    }
    // The cast is unchecked and relies on TTestObj being the only other class registered with this
    // callback. Another class sharing it would need its own test on Cls above this line.
    auto* t = static_cast<TTestObj*>(Inst);
    if (Name == "TWICE") return P[0].AsInteger() * 2;
    // The index is zero-based, so o[1] reads "b". An index outside 0 to 2 makes at() throw
    // std::out_of_range instead of reading past the vector.
    if (Name == "ITEMS.GET") return Variant(t->Items.at(static_cast<size_t>(P[0].AsInteger())));
    if (Name == "ITEMS.SET") t->Items.at(static_cast<size_t>(P[0].AsInteger())) = VarToStr(P[1]);
    return 0;
  };
  // The empty second argument means no ancestor, while TTestObj below names TObject as its own and
  // so finds Create and Free there. Call this function once per script: AddClass returns nullptr
  // for a class that is registered already, and the calls that follow use the pointer at once.
  TscClassVariable* obj = S.AddClass(TObject::StaticClass(), "");
  obj->AddConstructor("constructor Create", cb);
  obj->AddMethod("procedure Free", cb);
  TscClassVariable* t = S.AddClass(TTestObj::StaticClass(), "TObject");
  // Value has its own getter and setter instead of the shared callback, so both ways of binding a
  // member are exercised. The setter converts with AsInteger before it stores.
  t->AddProperty(
      "Value", "Integer",
      [](TObject* I, TClass, const std::string&) { return Variant(static_cast<TTestObj*>(I)->Value); },
      [](TObject* I, TClass, const std::string&, const Variant& V) { static_cast<TTestObj*>(I)->Value = V.AsInteger(); });
  t->AddMethod("function Twice(x: Integer): Integer", cb);
  // A default property can be used with or without its name, so o[1] and o.Items[1] reach the same
  // callback. Reading arrives as ITEMS.GET with the index in P[0], and writing as ITEMS.SET with
  // the new value in P[1].
  t->AddDefaultProperty("Items", "Integer", "String", cb, false);
}

}  // namespace

// The program sits in an inner block so that it is destroyed before the last count, which then
// covers whatever the script left behind. The printed values follow the object through the run: 21
// doubles to 42, Items[1] changes from b to x, and inside the with statement Value is 5 and Twice
// gives 10.
TEST(ScriptRuntime, NativeClassMembersAndConstruction) {
  TTestObj::Live = 0;
  {
    TestProgram p("PascalScript",
                  "var o: TTestObj;\n"
                  "begin o := TTestObj.Create; o.Value := 21; Print(o.Value); Print(o.Twice(o.Value));\n"
                  "  Print(o[1]); o[1] := 'x'; Print(o.Items[1]);\n"
                  "  with o do begin Value := 5; Print(Twice(Value)) end;\n"
                  "  Print(o is TTestObj); Print(TObject(o) = o); o.Free end.");
    RegisterTestClasses(p.Script);
    EXPECT_EQ(p.Run(), "");
    EXPECT_EQ(p.Joined(), "21|42|b|x|10|True|True");
  }
  EXPECT_EQ(TTestObj::Live, 0);
}

// The with statement of each language that has one (C++Script has none) finds the members
// of the object without qualification, and the object is freed at the end.
TEST(ScriptRuntime, WithStatementInEachLanguageThatHasIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"PascalScript",
       "var o: TTestObj;\n"
       "begin o := TTestObj.Create; with o do begin Value := 5; Print(Twice(Value)) end; Print(o.Value); o.Free end."},
      {"BasicScript",
       "dim o as TTestObj\no = new TTestObj\nwith o\n  Value = 5\n  Print(Twice(Value))\nend with\nPrint(o.Value)\ndelete o\n"},
      {"JScript", "var o = new TTestObj; with (o) { Value = 5; Print(Twice(Value)); } Print(o.Value); delete o;"},
  };
  // Value = 5 inside the with block must write the object's property and not create a new
  // variable, which matters most in the languages that don't require declarations. Printing
  // o.Value after the block proves it: 10 comes from Twice(5), and 5 from the object itself.
  for (const auto& [lang, text] : cases) {
    TTestObj::Live = 0;
    {
      TestProgram p(lang, text);
      RegisterTestClasses(p.Script);
      EXPECT_EQ(p.Run(), "") << lang;
      EXPECT_EQ(p.Joined(), "10|5") << lang;
    }
    EXPECT_EQ(TTestObj::Live, 0) << lang;
  }
}

// A call with fewer arguments than the one before starts the missing ones from their defaults,
// in script calls as in native ones, and recursion levels keep their own values.
TEST(ScriptRuntime, ScriptCallsWithFewerArgumentsDoNotSeeThePreviousValues) {
  // F(5) right after F(1, 2) must give 15; a leftover b would give 7. In G the sum builds up in
  // acc, 3, then 5, then 6, and each level also adds G(0), which is 0 only if its acc starts from
  // the default instead of the caller's value.
  TestProgram p("PascalScript",
                "function F(a: Integer; b: Integer = 10): Integer; begin Result := a + b end;\n"
                "function G(n: Integer; acc: Integer = 0): Integer;\n"
                "begin if n = 0 then Result := acc else Result := G(n - 1, acc + n) + G(0) end;\n"
                "begin Print(F(1, 2)); Print(F(5)); Print(F(7, 1)); Print(F(7)); Print(G(3)); Print(G(3)) end.");
  EXPECT_EQ(p.Run(), "");
  EXPECT_EQ(p.Joined(), "3|15|8|17|6|6");
}

TEST(ScriptRuntime, NewAndDeleteInCLikeLanguages) {
  TTestObj::Live = 0;
  {
    TestProgram p("C++Script", "TTestObj o; { o = new TTestObj; o.Value = 3; Print(o.Value); delete o; }");
    RegisterTestClasses(p.Script);
    EXPECT_EQ(p.Run(), "");
    EXPECT_EQ(p.Joined(), "3");
  }
  EXPECT_EQ(TTestObj::Live, 0);
}

TEST(ScriptRuntime, ReadingAClassWithoutConstructingCreatesNothing) {
  TTestObj::Live = 0;
  {
    // Naming a class without calling a constructor gives Null. The count is checked while the
    // program still exists as well as afterwards, since an object created by mistake and freed
    // with the program would pass the later check alone.
    TestProgram p("PascalScript", "var v: Variant; begin v := TTestObj; Print(VarType(v)) end.");
    RegisterTestClasses(p.Script);
    EXPECT_EQ(p.Run(), "");
    EXPECT_EQ(p.Joined(), "1");  // Null
    EXPECT_EQ(TTestObj::Live, 0);
  }
  EXPECT_EQ(TTestObj::Live, 0);
}

TEST(ScriptRuntime, StaleHandlesAndNonHandlesAreErrors) {
  // Three ways to misuse an object. A freed object leaves a handle in o that no longer resolves,
  // and a plain number stored in a variable of class type never was a handle; both are reported
  // when the member is used. Indexing a class without a default property is found by the compiler
  // instead, so that message has no "exception: " prefix and ends with the position of the index,
  // column 25.
  TestProgram p("PascalScript", "var o: TTestObj; begin o := TTestObj.Create; o.Free; Print(o.Value) end.");
  RegisterTestClasses(p.Script);
  EXPECT_EQ(p.Run(), "exception: Invalid object reference");
  TestProgram q("PascalScript", "begin Print(Bogus.Value) end.");
  RegisterTestClasses(q.Script);
  q.Script.AddVariable("Bogus", "TTestObj", 987654);
  EXPECT_EQ(q.Run(), "exception: Invalid object reference");
  TestProgram r("PascalScript", "var o: TObject; begin o[1] := 2 end.");
  RegisterTestClasses(r.Script);
  EXPECT_EQ(r.Run(), "Class TObject does not have a default property@1:25");
}

TEST(ScriptRuntime, CallFunctionStartsMissingParametersFromTheirDefaults) {
  TestProgram p("PascalScript",
                "function F(a: Integer; b: Integer = 10): Integer; begin Result := a + b end; begin end.");
  // ASSERT stops the test here if the script failed, as the calls below need its compiled
  // routines. They show that b falls back to 10 when left out (5 + 10 = 15), that too many
  // arguments raise EListError, and that a routine known only to the parent isn't called but gives
  // Null.
  ASSERT_EQ(p.Run(), "");
  EXPECT_EQ(p.Script.CallFunction("F", VarArrayOf({1, 2})).AsInteger(), 3);
  EXPECT_EQ(p.Script.CallFunction("F", VarArrayOf({5})).AsInteger(), 15);
  EXPECT_TRUE(p.Script.CallFunction("IntToStr", VarArrayOf({5})).IsNull());  // only the parent has it
  EXPECT_THROW(p.Script.CallFunction("F", VarArrayOf({1, 2, 3})), EListError);
  TestProgram v("PascalScript", "procedure P(var x: Integer); begin x := x * 2 end; begin end.");
  ASSERT_EQ(v.Run(), "");
  Variant args = VarArrayOf({21});
  // This variant of the call writes var parameters back into the array passed in, so args must be
  // a variable that can be changed: its element goes from 21 to 42.
  v.Script.CallFunctionVarParams("P", args);
  EXPECT_EQ(args[0].AsInteger(), 42);
}

TEST(ScriptRuntime, BreakEndsOnlyItsOwnConstruct) {
  // A JScript switch takes the break for itself, so the loop goes on and 2 is printed as well. A
  // Pascal case doesn't, so the same word leaves the surrounding for loop while i is 2, and the
  // Print after the loop shows it.
  TestProgram js("JScript", "for (var i = 1; i <= 3; i++) { switch (i) { case 2: break; } Print(i); }");
  EXPECT_EQ(js.Run(), "");
  EXPECT_EQ(js.Joined(), "1|2|3");
  TestProgram pas("PascalScript",
                  "var i: Integer; begin for i := 1 to 3 do case i of 2: break; end; Print(i) end.");
  EXPECT_EQ(pas.Run(), "");
  EXPECT_EQ(pas.Joined(), "2");
  // A second run is not affected by anything the first left behind.
  EXPECT_NO_THROW(pas.Script.Execute());
  // Output is not cleared between runs, so the second one adds its own 2 to the first.
  EXPECT_EQ(pas.Joined(), "2|2");
}

TEST(ScriptRuntime, LoopsWithoutABody) {
  // The empty body must not swallow the statement after it. Taken as the body, Print would never
  // run in the Pascal text, where the condition is False from the start, and would run three times
  // in the C++Script one.
  const std::pair<const char*, const char*> cases[] = {
      {"PascalScript", "var c: Boolean; begin c := False; while c do ; Print('ok') end."},
      {"BasicScript", "c = false\nwhile c\nwend\nPrint(\"ok\")\n"},
      {"C++Script", "int i; { for (i = 0; i < 3; i++) ; Print(\"ok\"); }"},
  };
  for (const auto& [lang, text] : cases) {
    TestProgram p(lang, text);
    EXPECT_EQ(p.Run(), "") << lang;
    EXPECT_EQ(p.Joined(), "ok") << lang;
  }
}

TEST(ScriptRuntime, CountingLoops) {
  // The rows fix how often a loop runs and where its variable ends. A Pascal for loop reads its
  // limit once, so e := 10 in the body still leaves 3 passes, and it counts on its own, so i := 10
  // doesn't shorten it. It also stops on the last value, leaving i at 1 after 5 downto 1, while
  // the C-like loop steps once more before its test fails: 0, 3, 6, 9 make 4 passes and i ends at
  // 12.
  struct {
    const char* Language;
    const char* Text;
    const char* Output;
  } cases[] = {
      {"PascalScript", "var i, n: Integer; begin n := 0; for i := 1 to 0 do n := n + 1; Print(n) end.", "0"},
      {"PascalScript", "var i, n: Integer; begin n := 0; for i := 5 downto 1 do n := n + 1; Print(n); Print(i) end.",
       "5|1"},
      {"PascalScript", "var i, e, n: Integer; begin e := 3; n := 0; for i := 1 to e do begin e := 10; n := n + 1 end; Print(n) end.",
       "3"},
      {"PascalScript", "var i, n: Integer; begin n := 0; for i := 1 to 3 do begin i := 10; n := n + 1 end; Print(n); Print(i) end.",
       "3|10"},
      {"BasicScript", "for i = 10 to 1 step -2\nPrint(i)\nnext\n", "10|8|6|4|2"},
      {"BasicScript", "n = 0\nfor x = 0 to 2 step 0.5\nn = n + 1\nnext\nPrint(n)\n", "5"},
      // Loops that test at the end run their body once even when the test fails at once.
      {"BasicScript", "i = 0\ndo\ni = i + 3\nloop while i < 10\nPrint(i)\n", "12"},
      {"BasicScript", "i = 20\ndo\ni = i + 3\nloop while i < 10\nPrint(i)\n", "23"},
      {"BasicScript", "i = 5\ndo\ni = i + 1\nloop until true\nPrint(i)\n", "6"},
      {"PascalScript", "var i: Integer; begin i := 9; repeat i := i + 1 until True; Print(i) end.", "10"},
      {"C++Script", "int i; { i = 9; do i++; while (i < 5); Print(i); }", "10"},
      {"JScript", "var i = 9; do i++; while (i < 5); Print(i);", "10"},
      {"JScript", "var n = 0; for (var i = 0; i < 10; i += 3) n++; Print(n); Print(i);", "4|12"},
  };
  for (const auto& c : cases) {
    TestProgram p(c.Language, c.Text);
    EXPECT_EQ(p.Run(), "") << c.Text;
    EXPECT_EQ(p.Joined(), c.Output) << c.Text;
  }
}

TEST(ScriptRuntime, ExitRunsFinallyThenLeaves) {
  // The exit leaves the procedure, not just the try block: finally still runs, but neither the
  // Print after exit nor the one after the try statement does. The caller then carries on as
  // usual.
  TestProgram p("PascalScript",
                "procedure P; begin try Print('body'); exit; Print('no') finally Print('finally') end; Print('no') end;\n"
                "begin P; Print('after') end.");
  EXPECT_EQ(p.Run(), "");
  EXPECT_EQ(p.Joined(), "body|finally|after");
}

TEST(ScriptRuntime, LineHookReportsStatementsButNotJumps) {
  TestProgram p("PascalScript",
                "var i: Integer;\nbegin\n  for i := 1 to 2 do\n  begin\n    if i = 2 then break;\n    Print(i)\n  end\nend.");
  std::vector<std::string> lines;
  // The hook gets the position of each statement as line:column. The for statement is reported
  // once and not per pass, and a begin never. On the second pass the if at 5:5 is reported, but
  // the break it runs is not, so the list ends there.
  p.Script.OnRunLine = [&](TscScript*, const std::string&, const std::string& Pos) { lines.push_back(Pos); };
  EXPECT_EQ(p.Run(), "");
  EXPECT_EQ(lines, (std::vector<std::string>{"3:3", "5:5", "6:5", "5:5"}));
  EXPECT_TRUE(p.Script.IsExecutableLine(5));
  EXPECT_FALSE(p.Script.IsExecutableLine(1));
  EXPECT_FALSE(p.Script.IsExecutableLine(4));
}

TEST(ScriptRuntime, TerminateStopsCalledProceduresAndTheNextRunIsNormal) {
  TestProgram p("PascalScript",
                "var n: Integer;\nprocedure Loop; begin while True do n := n + 1 end;\nbegin n := 0; Loop; Print('not here') end.");
  int calls = 0;
  // The loop in the script has no end of its own, so the hook is the only way out. Terminate is
  // called inside the procedure and must also stop the main block, or "not here" would be printed.
  // Run still returns an empty string: termination is not an error.
  p.Script.OnRunLine = [&](TscScript*, const std::string&, const std::string&) {
    if (++calls == 50) p.Script.Terminate();
  };
  EXPECT_EQ(p.Run(), "");
  EXPECT_EQ(p.Joined(), "");
  calls = -1000000;  // no termination in the second run
  p.Script.OnRunLine = nullptr;
  TestProgram q("PascalScript", "var n: Integer; begin n := 0; while n < 3 do n := n + 1; Print(n) end.");
  // Terminate is asked for at every reported statement, so this first run prints nothing. After
  // the hook is removed the same script runs to its end and prints 3, which shows that the request
  // doesn't outlive the run it stopped.
  q.Script.OnRunLine = [&](TscScript*, const std::string&, const std::string&) { q.Script.Terminate(); };
  EXPECT_EQ(q.Run(), "");
  q.Script.OnRunLine = nullptr;
  q.Script.Execute();
  EXPECT_EQ(q.Joined(), "3");
}

TEST(ScriptRuntime, EvaluateSeesTheLocalsOfTheRunningProcedure) {
  TestProgram p("PascalScript", "procedure P(n: Integer); var k: Integer;\nbegin\n  k := n + 1;\n  Print(k)\nend;\nbegin P(4) end.");
  Variant seen;
  // The hook is called before the statement it reports. At 4:3 the assignment on the line above is
  // done, so k is 4 + 1 = 5 and the expression gives 50; at 3:3 k would not have its value yet.
  // Evaluate resolves k as a local of P, though it is called from native code.
  p.Script.OnRunLine = [&](TscScript*, const std::string&, const std::string& Pos) {
    if (Pos == "4:3") seen = p.Script.Evaluate("k * 10");
  };
  EXPECT_EQ(p.Run(), "");
  EXPECT_EQ(VarToStr(seen), "50");
}

TEST(ScriptRuntime, MacroRoutinesReceiveTheTextOfTheirArguments) {
  TestProgram p("PascalScript", "var a, b: Integer; begin Print(Show(a + b)) end.");
  // The word macrofunction changes what the routine receives: P[0] holds the source text "a + b"
  // and not the sum of the two variables. Returning it unchanged makes that text visible in the
  // output.
  p.Script.AddMethod("macrofunction Show(x: Variant): String",
                     [](TObject*, TClass, const std::string&, TscArgs& P) { return P[0]; });
  EXPECT_EQ(p.Run(), "");
  EXPECT_EQ(p.Joined(), "a + b");
}

TEST(ScriptRuntime, ItemTableAndRegistration) {
  TscScript s;
  s.Parent = scGlobalScript();
  auto* first = new TscVariable("x", tcInteger, "");
  auto* second = new TscVariable("X", tcInteger, "");
  s.AddItem("x", first);
  s.AddItem("X", second);
  EXPECT_EQ(s.FindLocal("x"), second);  // the last added of equal names
  // Set members get powers of two, 1, 2 and 4, so that they can be combined, while the enum
  // members below count 0, 1, 2.
  s.AddEnumSet("TSet", "a, b, c");
  EXPECT_EQ(s.FindLocal("c")->Value.AsInteger(), 4);
  s.AddEnum("TEnum", "e0, e1, e2");
  EXPECT_EQ(s.FindLocal("e2")->Value.AsInteger(), 2);
  EXPECT_EQ(s.FindLocal("e2")->TypeCode, tcEnum);
  int before = s.ItemCount();
  s.AddVariable("True", "Boolean", false);  // the parent has it: nothing is added
  EXPECT_EQ(s.ItemCount(), before);
  EXPECT_EQ(s.Find("True")->GetValue().AsBoolean(), true);
  TObject owner;
  // Items added while Registrar is set belong to that object, and RemoveItems takes out just
  // those; x was added without one and stays. Registrar is cleared again because it is a plain
  // pointer to a local object that is destroyed before s.
  s.Registrar = &owner;
  s.AddConst("Mine", "Integer", 1);
  s.Registrar = nullptr;
  s.RemoveItems(&owner);
  EXPECT_EQ(s.FindLocal("Mine"), nullptr);
  EXPECT_NE(s.FindLocal("x"), nullptr);
}

TEST(ScriptRuntime, CompileReportsAndClearsErrors) {
  TestProgram p("PascalScript", "begin\n\n  x := ;\nend.");
  // A syntax error makes Compile return false and fills ErrorText and ErrorPosition; 3:8 is the
  // semicolon where an expression should start. The next successful Compile empties both, so they
  // describe the latest attempt only. An unknown language is treated differently and raises an
  // exception.
  EXPECT_FALSE(p.Script.Compile());
  EXPECT_EQ(p.Script.ErrorText, "Expression expected");
  EXPECT_EQ(p.Script.ErrorPosition, "3:8");
  p.Script.SetText("begin end.");
  EXPECT_TRUE(p.Script.Compile());
  EXPECT_EQ(p.Script.ErrorText, "");
  EXPECT_EQ(p.Script.ErrorPosition, "");
  TscScript bad;
  bad.SyntaxType = "Lua";
  EXPECT_THROW(bad.Compile(), Exception);
}

TEST(ScriptRuntime, PublishedPropertiesThroughTypeInformation) {
  TComponent owner(nullptr);
  auto* c = new TComponent(&owner);
  c->SetName("First");
  TestProgram p("PascalScript", "begin Print(Comp.Name); Comp.Name := 'Second'; Comp.Tag := 7; Print(Comp.Tag + 1) end.");
  RegisterTestClasses(p.Script);
  // TComponent is added without any members, so Name and Tag can be found only through the type
  // information of the native class. The checks on c after the run show that the script changed
  // the object itself and not a copy.
  p.Script.AddClass(TComponent::StaticClass(), "TObject");
  p.Script.AddObject("Comp", c);
  EXPECT_EQ(p.Run(), "");
  EXPECT_EQ(p.Joined(), "First|8");
  EXPECT_EQ(c->Name(), "Second");
  EXPECT_EQ(c->Tag(), 7);
}

TEST(ScriptRuntime, JumpsOutsideTheirConstructsAreCompileErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"PascalScript", "procedure P; begin continue end; begin end."},
      {"C++Script", "{ switch (1) { case 1: continue; } }"},
      {"JScript", "break;"},
      {"BasicScript", "if true then break\n"},
  };
  for (const auto& [lang, text] : cases) {
    TestProgram p(lang, text);
    std::string r = p.Run();
    // Compile errors end in '@' and the position, which differs from row to row, so only the text
    // before it is compared. Without an '@' the whole result is kept, and an empty one, meaning
    // that the program ran, fails as it should. The switch row matters most: continue needs a real
    // loop around it, while break is accepted in a switch, as the program below shows.
    EXPECT_EQ(r.substr(0, r.find('@')), "BREAK or CONTINUE outside of loop") << lang << ": " << text;
  }
  TestProgram ok("C++Script", "{ switch (1) { case 1: break; } Print(\"after\"); }");
  EXPECT_EQ(ok.Run(), "");
  EXPECT_EQ(ok.Joined(), "after");
}

TEST(ScriptRuntime, AddressOfGivesTheNameAsText) {
  TestProgram p("PascalScript", "procedure Handler; begin end; var s: String; begin s := @Handler; Print(s) end.");
  EXPECT_EQ(p.Run(), "");
  EXPECT_EQ(p.Joined(), "Handler");
}

TEST(ScriptRuntime, UnitsFromIntermediateText) {
  TestProgram p("PascalScript", "uses 'u.pas'; begin Print(U) end.");
  // Both hooks can supply the unit, but this source text declares no U. Printing 42 is therefore
  // possible only if the intermediate form from the other hook was used, where U is a constant.
  p.Script.OnGetUnit = [](TscScript*, const std::string&, std::string& Text) { Text = "begin end."; };
  p.Script.OnGetILUnit = [](TscScript*, const std::string& Name, std::string& Text) {
    if (Name == "u.pas")
      Text = "<?xml version=\"1.0\"?><program><const pos=\"1:7\"><ident text=\"U\" pos=\"1:8\"/>"
             "<expr pos=\"1:11\"><number text=\"42\" pos=\"1:13\"/></expr></const><types/></program>";
  };
  EXPECT_EQ(p.Run(), "");
  EXPECT_EQ(p.Joined(), "42");
}

TEST(ScriptRuntime, DeepRecursionWorksAndRunawayRecursionIsAnError) {
  TestProgram deep("PascalScript",
                   "function Depth(n: Integer): Integer; begin if n = 0 then Result := 0 else Result := 1 + Depth(n - 1) end;\n"
                   "begin Print(Depth(500)) end.");
  EXPECT_EQ(deep.Run(), "");
  EXPECT_EQ(deep.Joined(), "500");
  // F without parentheses on the right side is a call, so this function calls itself without end.
  // The recursion must end as an ordinary script exception and not bring down the process; the
  // message has more text after the colon, so only its first 26 characters are compared.
  TestProgram runaway("PascalScript", "function F: Integer; begin Result := F end; begin F end.");
  EXPECT_EQ(runaway.Run().substr(0, 26), "exception: Stack overflow:");
  // The script is usable again afterwards.
  EXPECT_NO_THROW(deep.Script.Execute());
}

TEST(ScriptRuntime, FunctionCatalogOfClassesTypesVariablesAndConstants) {
  TscScript s;
  s.Parent = scGlobalScript();
  RegisterTestClasses(s);
  s.AddEnum("TMode", "mdA, mdB");
  s.AddVariable("Counter", "Integer", 3);
  s.AddConst("Limit", "Integer", 9);
  TscXMLItem root;
  // The catalog lists what was added to s itself. The items of the parent don't appear, nor do mdA
  // and mdB among the constants: they show up inside the text of their type.
  scBuildFunctionCatalog(&s, &root, false);
  auto texts = [](TscXMLItem* E) {
    std::vector<std::string> r;
    for (int i = 0; i < E->Count(); ++i) r.push_back(E->Items(i)->Prop("text"));
    return r;
  };
  EXPECT_EQ(texts(root.FindItem("Variables")), std::vector<std::string>{"Counter: Integer"});
  EXPECT_EQ(texts(root.FindItem("Constants")), std::vector<std::string>{"Limit: Integer = 9"});
  EXPECT_EQ(texts(root.FindItem("Types")), std::vector<std::string>{"TMode: (mdA,mdB)"});
  std::vector<std::string> classes = texts(root.FindItem("Classes"));
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[0], "TObject = class()");
  EXPECT_EQ(classes[1], "TTestObj = class(TObject)");
  // Index 1 is TTestObj, as classes keep the order of registration; the ASSERT above makes sure it
  // exists. Create and Free are missing from its members because they belong to TObject.
  TscXMLItem* testObj = root.FindItem("Classes")->Items(1);
  EXPECT_EQ(texts(testObj), (std::vector<std::string>{"property Value: Integer", "function Twice(x: Integer): Integer",
                                                       "index property Items(p0: Integer): String"}));
}

TEST(ScriptRuntime, RecursionKeepsEachLevelsValuesWhenAnInnerCallRaises) {
  // F(0) raises before it reaches its own try, so the handler in F(1) catches the exception and
  // must print 1, not the 0 of the level that was abandoned. F(2) prints nothing, since the call
  // it made returned normally.
  TestProgram p("PascalScript",
                "procedure F(n: Integer);\nbegin\n  if n = 0 then RaiseException('bottom');\n"
                "  try F(n - 1) except Print(n) end\nend;\nbegin F(2) end.");
  EXPECT_EQ(p.Run(), "");
  EXPECT_EQ(p.Joined(), "1");
}

TEST(ScriptRuntime, CallFunctionFromNativeCodeWhileTheRoutineRuns) {
  TestProgram p("PascalScript",
                "function F(n: Integer): Integer; begin if n > 0 then Native(n - 1); Result := n end;\n"
                "begin Print(F(2)) end.");
  // Native calls back into F while F is still running, down to F(0). The outer call reads n only
  // after Native returns, so 2 is printed only if the nested calls leave its parameter alone. The
  // lambda holds p by reference, which is valid because p owns the script that keeps the lambda.
  p.Script.AddMethod("procedure Native(n: Integer)", [&p](TObject*, TClass, const std::string&, TscArgs& A) {
    p.Script.CallFunction("F", VarArrayOf({A[0]}));
    return Variant(0);
  });
  EXPECT_EQ(p.Run(), "");
  EXPECT_EQ(p.Joined(), "2");
}

TEST(ScriptRuntime, SmallerRulesOfClassesCasesAndEvents) {
  // The value 3 fits both 1..4 and 3, and the first matching branch wins, so "second" is never
  // printed.
  TestProgram p("PascalScript",
                "var o: TTestObj; i: Integer;\n"
                "begin o := TTestObj.Create; Print(o.OnChange); i := 3;\n"
                "  case i of 1..4: Print('first'); 3: Print('second') end; o.Free end.");
  RegisterTestClasses(p.Script);
  p.Script.FindClassItem("TTestObj")->AddEvent("OnChange");
  EXPECT_EQ(p.Script.AddClass(TTestObj::StaticClass(), "TObject"), nullptr);  // registered already
  EXPECT_EQ(p.Run(), "");
  EXPECT_EQ(p.Output, (std::vector<std::string>{"", "first"}));  // an event reads as empty text
  TestProgram c("C++Script", "int x; { x = new x; }");
  EXPECT_EQ(c.Run().substr(0, 19), "Class type required");
  TestProgram u("C++Script", "Foo x; { }");
  EXPECT_EQ(u.Run().substr(0, 19), "Unknown type: 'Foo'");
}

// Values read in place, integer paths and appends in place give what the general variant path
// gives: operands read before a call that changes them, overflow that wraps in Integer
// arithmetic but widens an assignment, var parameters, recursion, shared text left alone.
TEST(ScriptRuntime, FastPathsGiveTheGeneralResults) {
  // Many rows turn on when an operand is read. F sets x to 100 and returns 1, so with x = 1, y :=
  // x + F() gives 2 because x is read before the call, F() + x gives 101, and x := x + F() also
  // gives 101 because its target is read after it. With a at 2147483647, (a + 1) * 2 gives 0,
  // since the typed sum wraps to -2147483648 and the product wraps again. JScript variables widen
  // instead, first to Int64 and past 64 bits to Double.
  struct Case {
    const char* Language;
    const char* Text;
    const char* Output;
  } cases[] = {
      {"PascalScript",
       "var x, y: Integer; t, v: Variant; s: String;\n"
       "function F: Integer; begin x := 100; Result := 1 end;\n"
       "procedure Inc2(var a: Integer); begin a := a + 1 end;\n"
       "procedure P(n: Integer); begin Inc2(n); Print(n); n := n + 5; Print(n) end;\n"
       "function Sum(n: Integer): Integer; var k: Integer;\n"
       "begin k := n; if n > 0 then Result := n + Sum(n - 1) else Result := 0; Print(k) end;\n"
       "begin\n"
       "  x := 1; x := x + F(); Print(x); x := 1; y := x + F(); Print(y); x := 1; y := F() + x; Print(y);\n"
       "  x := 2147483647; y := x + 1; Print(y); x := x + 1; Print(x);\n"
       "  P(3); Print(Sum(3));\n"
       "  v := 'ab'; t := v; v := v + 'c'; Print(t); Print(v); v := v + v; Print(v); v := 5; v := v + '7'; Print(v);\n"
       "  x := 7; if (x mod 3 = 1) and (x > 2) then Print('yes');\n"
       "  x := 1; while x < 5 do x := x * 2; Print(x); s := 'q'; s := s + s; Print(s)\n"
       "end.",
       "101|2|101|-2147483648|-2147483648|4|9|0|1|2|3|6|ab|abc|abcabc|12|yes|8|qq"},
      {"JScript",
       "var x = 1, y = 0;\n"
       "function F() { x = 100; return 1; }\n"
       "function Sum(n) { var k = n; var r = 0; if (n > 0) r = n + Sum(n - 1); Print(k); return r; }\n"
       "x = x + F(); Print(x); x = 1; y = x + F(); Print(y); x = 1; y = F() + x; Print(y);\n"
       "var s = \"\"; for (var i = 0; i < 5; i++) s = s + \"x\";\n"
       "var t = s; s = s + \"y\"; Print(t); Print(s); s += s; Print(s);\n"
       "var n = 2147483647; n = n + 1; Print(n); n++; Print(n); var z = \"5\"; z = z + 2; Print(z);\n"
       "Print(Sum(3)); var c = 0; for (var j = 10; j > 0; j--) c += j % 3; Print(c);",
       "101|2|101|xxxxx|xxxxxy|xxxxxyxxxxxy|2147483648|2147483649|7|0|1|2|3|6|10"},
      // Recursion keeping each level's locals: many of them (text too) and a few.
      {"PascalScript",
       "function R(n: Integer; s: String): String; var a, b, c, d, e: Integer; t: String;\n"
       "begin a := n; b := n * 2; c := n * 3; d := n * 4; e := n * 5; t := s + IntToStr(n);\n"
       "  if n > 0 then Result := R(n - 1, t) else Result := '';\n"
       "  Result := Result + '[' + IntToStr(a + b + c + d + e) + t + ']' end;\n"
       "function G(n: Integer): Integer; var k: Integer;\n"
       "begin k := n; if n > 0 then Result := G(n - 1) + k else Result := 0; Print(k) end;\n"
       "begin Print(R(3, 'x')); Print(G(2)) end.",
       "[0x3210][15x321][30x32][45x3]|0|1|2|3"},
      // x++ and x-- stepped in place: an Integer wraps at 32 bits, an untyped integer widens,
      // anything else takes the variant sum; a typed sum stored in a temporary wraps as well.
      {"C++Script",
       "int a, b; float f; string t; { a = 2147483647; a++; Print(a); a--; Print(a); b = -2147483647; b--; b--;\n"
       "  Print(b); f = 1.5; f++; Print(f); t = \"5\"; t++; Print(t); a = 2147483647; b = (a + 1) * 2; Print(b);\n"
       "  b = -(-2147483647 - 1); Print(b); b = 7; b = -b div 2; Print(b); }",
       "-2147483648|2147483647|2147483647|2.5|6|0|2147483648|-3"},
      {"JScript",
       "var a = -2147483648; a--; Print(a); a = 2147483647; a++; Print(a); var f = 0.5; f--; Print(f);\n"
       "var k = 0; for (var i = 0; i < 10; i++) k++; Print(k); k--; Print(k);",
       "-2147483649|2147483648|-0.5|10|9"},
      // "x := x op f()" on an Integer variable: the target read after the call, 32-bit wrapping.
      {"PascalScript",
       "var x: Integer; v: Variant;\n"
       "function One: Integer; begin Result := 1 end;\n"
       "function SetX: Integer; begin x := 5; Result := 2 end;\n"
       "begin x := 2147483647; x := x + One(); Print(x); x := 1; x := x * SetX(); Print(x);\n"
       "  x := -2147483647; x := x - One() - One(); Print(x); v := '7'; x := 3; x := x + v; Print(x) end.",
       "-2147483648|10|2147483647|10"},
      // Untyped integers past the 32-bit range: Int64 values (VarType 20) in place and in
      // expressions, back to 32 bits only through a new Integer, Doubles (5) past 64 bits.
      {"JScript",
       "var s = 2147483647; s = s + 1; Print(s); s = s + 2147483647; Print(s); s = s - 4294967296; Print(s);\n"
       "Print(VarType(s)); s = s - 1; Print(s); var m = 65536; m = m * m; Print(m); m = m * m; Print(m);\n"
       "m = m * 4; Print(m); Print(VarType(m)); var n = -2147483648; n = n - 1; Print(n); n = n * 2147483648;\n"
       "Print(n); n = n + n; Print(n); var a = 3000000000; var b = a + 1; Print(b); b = a - a; Print(VarType(b));\n"
       "b = a * 3074457346; Print(b); b = a + 0.5; Print(b); var k = 2147483647; k++; k++; Print(k);\n"
       "var t = 1; t = t + k; Print(t); var h = 4611686018427387904; h += h; Print(h); var u = 5; u = u + 1;\n"
       "Print(VarType(u));",
       "2147483648|4294967295|-1|20|-2|4294967296|1.84467440737096E19|7.37869762948382E19|5|-2147483649|"
       "-4611686020574871552|-9.22337204114974E18|3000000001|20|9.223372038E18|3000000000.5|2147483649|"
       "2147483650|9.22337203685478E18|3"},
      {"BasicScript",
       "s = 2147483647\ns = s + 1\nPrint(s)\ns = s - 4294967296\nPrint(VarType(s))\nfor i = 1 to 3\n"
       "s = s * 2147483647\nnext\nPrint(s)\nPrint(VarType(s))\ndim v as integer\nv = 2147483647\nv = v + 1\n"
       "Print(v)\nPrint(VarType(v))\n",
       "2147483648|20|-2.12676479028481E37|5|-2147483648|3"},
      // Integer for loops up to the end of the 32-bit range, downwards, left early, in floats.
      {"BasicScript",
       "for i = 2147483645 to 2147483647 step 2\nPrint(i)\nnext\nfor i = 5 to 1 step -2\nPrint(i)\nnext\n"
       "for i = 1 to 10\nif i = 3 then break\nPrint(i)\nnext\nPrint(i)\n"
       "for i = 1 to 3 step 1.5\nPrint(i)\nnext\n",
       "2147483645|2147483647|5|3|1|1|2|3|1|2.5"},
  };
  for (const Case& c : cases) {
    TestProgram p(c.Language, c.Text);
    EXPECT_EQ(p.Run(), "") << c.Language;
    EXPECT_EQ(p.Joined(), c.Output) << c.Language;
  }
}

// Array elements read in place, integer operators on two leaves, "x := x op e" in place and the
// C-like loop's step in place give what the general paths give: the same expressions with an
// index or operand that runs code (Id) take those, and errors stay the same.
TEST(ScriptRuntime, ElementsLeafOperatorsAndLoopStepsGiveTheGeneralResults) {
  // The sum 2147483647 + 1 - 5 is computed through a[i] and through a[Id(i)] and must agree. In
  // the Integer s it wraps on the way and comes back to 2147483643; in the Variant w it widens, so
  // the same number has VarType 20.
  struct Case {
    const char* Language;
    const char* Text;
    const char* Output;
    // The text Run must return, empty for a program that ends normally. In the other rows the last
    // statement fails on purpose, with an index of 4 in an array of 1 to 3 or a zero divisor, and
    // the values printed before it are still compared.
    const char* Error;
  } cases[] = {
      {"PascalScript",
       "var a: array[1..3] of Integer; v: array[0..2] of Variant; b: array[1..2] of Integer;\n"
       "  i, s, z: Integer; w: Variant;\n"
       "function Id(x: Variant): Variant; begin Result := x end;\n"
       "begin a[1] := 2147483647; a[2] := 1; a[3] := -5;\n"
       "  s := 0; for i := 1 to 3 do s := s + a[i]; Print(s); s := 0; for i := 1 to 3 do s := s + a[Id(i)]; Print(s);\n"
       "  w := 0; for i := 1 to 3 do w := w + a[i]; Print(w); Print(VarType(w));\n"
       "  w := 0; for i := 1 to 3 do w := w + a[Id(i)]; Print(w); Print(VarType(w));\n"
       "  v[0] := 'x'; v[1] := 2.5; v[2] := 7; Print(v[0] + v[0]); Print(v[1] * 2); Print(v[2] mod 4); Print(v[2] - 1);\n"
       "  z := 3; Print(a[z - 2]); w := 2; Print(a[w]); w := 2.0; Print(a[w]); w := '3'; Print(a[w]);\n"
       "  s := 0; s := s + b[1]; Print(s); Print(VarType(b[2])); Print(VarType(b[Id(2)]));\n"
       "  i := 2; s := a[i] * a[i] + a[i + 1] div 2; Print(s); s := a[Id(i)] * a[Id(i)] + a[Id(i + 1)] div 2; Print(s);\n"
       "  s := 10; s := s * a[i]; s := s - a[3]; Print(s); i := 4; Print(a[i]) end.",
       "2147483643|2147483643|2147483643|20|2147483643|20|xx|5|3|6|2147483647|1|1|-5|0|0|0|-1|-1|15",
       "exception: Variant or safe array index out of bounds"},
      {"C++Script",
       "int a[4]; int i, s;\n"
       "{ a[1] = 2147483647; a[2] = 1; a[3] = -5; s = 0; for (i = 1; i <= 3; i++) s += a[i]; Print(s);\n"
       "  s = 0; for (i = 1; i <= 3; i++) s = s + a[i] % 3; Print(s); s = 7; i = -2; Print(s % i);\n"
       "  for (i = 3; i > 0; i--) Print(a[i]); i = 0; Print(s % i); }",
       "2147483643|0|1|-5|1|2147483647", "exception: Division by zero"},
      {"JScript",
       "var n = 0; for (var i = 2147483646; i <= 2147483648; i++) n++; Print(n); Print(i); Print(VarType(i));\n"
       "var m = 0; for (var j = 0; j < 10; j += 3) m = m + j; Print(m); var q = 7, r = -2; Print(q % r); Print(q / r);\n"
       "var a[3]; a[0] = \"x\"; a[1] = 2147483647; a[2] = a[0] + a[0]; Print(a[2]); var s = 0; s = s + a[1]; s = s + a[1];\n"
       "Print(s); Print(VarType(s)); var zero = 0; Print(q % zero);",
       "3|2147483649|20|18|1|-3.5|xx|4294967294|20", "exception: Division by zero"},
      {"BasicScript",
       "dim a[4]\nfor i = 1 to 3\na[i] = i * 1000000000\nnext\ns = 0\nfor i = 1 to 3\ns = s + a[i]\nnext\nPrint(s)\n"
       "Print(VarType(s))\nPrint(VarType(a[3]))\nt = 0\nfor i = 3 to 1 step -1\nt = t + i mod 2\nnext\nPrint(t)\n",
       "6000000000|20|20|2", ""},
  };
  for (const Case& c : cases) {
    TestProgram p(c.Language, c.Text);
    EXPECT_EQ(p.Run(), c.Error) << c.Language;
    EXPECT_EQ(p.Joined(), c.Output) << c.Language;
  }
}

// "s = s + t" on an untyped variable holding text appends in place: a long concatenation keeps
// every character, and a value taken before keeps its own text.
TEST(ScriptRuntime, UntypedConcatenationAppendsInPlace) {
  // The copy in half is taken after 10000 appends, so it must stay at 20000 characters while s
  // grows to 40000; a later append that wrote into shared text would change it. Copy counts from
  // 1, so 39999 reads the last two characters and shows that the end of the text is intact.
  TestProgram p("JScript",
                "var s = \"\"; var half = \"\";\n"
                "for (var i = 0; i < 20000; i++) { s = s + \"ab\"; if (i == 9999) half = s; }\n"
                "Print(Length(s)); Print(Length(half)); Print(Copy(s, 39999, 2));");
  EXPECT_EQ(p.Run(), "");
  EXPECT_EQ(p.Joined(), "40000|20000|ab");
}
