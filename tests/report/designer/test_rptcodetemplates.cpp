// Event-handler templates: items and parameter lists of the four languages, listing, locating
// and inserting handlers, and the empty main programs.
#include <gtest/gtest.h>

#include <string>

#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "report/core/rptres.h"
#include "report/designer/rptcodetemplates.h"

namespace {

std::string CodeTplJoin(const TStrings& L) {
  std::string r;
  for (int i = 0; i < L.Count(); ++i) r += (i ? "|" : "") + L.Get(i);
  return r;
}

void CodeTplSet(TStringList& L, const std::string& Lines) {
  L.Clear();
  size_t start = 0;
  for (;;) {
    const size_t bar = Lines.find('|', start);
    L.Add(Lines.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
}

}  // namespace

TEST(CodeTemplates, ItemsAndParameterLists) {
  EXPECT_EQ(rptGetTemplateItem("PascalScript", "proc"), "procedure");
  EXPECT_EQ(rptGetTemplateItem("PascalScript", "end"), "end;");
  EXPECT_EQ(rptGetTemplateItem("PascalScript", "lastend"), "end.");
  EXPECT_EQ(rptGetTemplateItem("c++script", "begin"), "{");
  EXPECT_EQ(rptGetTemplateItem("BasicScript", "end"), "end sub");
  EXPECT_EQ(rptGetTemplateItem("BasicScript", "begin"), "");
  EXPECT_EQ(rptGetTemplateItem("JScript", "proc"), "function");
  EXPECT_EQ(rptGetTemplateItem("JScript", "lastend"), "");
  EXPECT_EQ(rptGetTemplateItem("Cobol", "proc"), "");
  EXPECT_EQ(rptGetTemplateItem("PascalScript", "nothing"), "");
  // The stored entry is the text the table shows.
  EXPECT_EQ(rptGet("C++Script"), "proc=\"void\" begin=\"{\" end=\"}\" lastend=\"}\"");
  EXPECT_EQ(rptGet("TrptNotifyEvent"),
            "PascalScript=(Sender: TrptComponent);\r\nC++Script=(TrptComponent Sender)\r\n"
            "BasicScript=(Sender)\r\nJScript=(Sender)");
  EXPECT_EQ(rptGetEventParams("TrptKeyEvent", "PascalScript"), "(Sender: TrptComponent; var Key: Word; Shift: Integer);");
  EXPECT_EQ(rptGetEventParams("TrptCloseQueryEvent", "C++Script"), "(TrptComponent Sender, bool &CanClose)");
  EXPECT_EQ(rptGetEventParams("TrptPreviewClickEvent", "BasicScript"), "(Sender, Button, Shift, byref Modified)");
  EXPECT_EQ(rptGetEventParams("TrptRunDialogsEvent", "JScript"), "(&Result)");
  EXPECT_EQ(rptGetEventParams("TrptMouseMoveEvent", "C++Script"), "(TrptComponent Sender, int Shift, int X, int Y)");
  EXPECT_EQ(rptGetEventParams("TrptUnknownEvent", "JScript"), "");
  EXPECT_EQ(rptGetEventParams("TrptNotifyEvent", "Cobol"), "");
}

TEST(CodeTemplates, EmptyScriptOfEachLanguage) {
  TStringList l;
  l.Add("old");
  rptEmptyScript(&l, "PascalScript");
  EXPECT_EQ(CodeTplJoin(l), "begin||end.");
  rptEmptyScript(&l, "C++Script");
  EXPECT_EQ(CodeTplJoin(l), "{||}");
  rptEmptyScript(&l, "BasicScript");
  EXPECT_EQ(l.Count(), 0);
  l.Add("x");
  rptEmptyScript(&l, "JScript");
  EXPECT_EQ(l.Count(), 0);
}

TEST(CodeTemplates, HandlerInsertionInEachLanguage) {
  struct Case {
    const char* Language;
    const char* Script;
    const char* EventType;
    int Result;
    const char* Want;
  };
  const Case cases[] = {
      {"PascalScript", "begin||end.", "TrptNotifyEvent", 3,
       "procedure Memo1OnAfterPrint(Sender: TrptComponent);|begin||end;||begin||end."},
      // before the main program, after the handlers already there
      {"PascalScript", "procedure A(Sender: TrptComponent);|begin|  if x then begin end;|end;||begin|  A(nil);|end.",
       "TrptKeyPressEvent", 8,
       "procedure A(Sender: TrptComponent);|begin|  if x then begin end;|end;||"
       "procedure Memo1OnAfterPrint(Sender: TrptComponent; var Key: Char);|begin||end;||begin|  A(nil);|end."},
      {"C++Script", "{||}", "TrptCloseQueryEvent", 3,
       "void Memo1OnAfterPrint(TrptComponent Sender, bool &CanClose)|{||}||{||}"},
      {"C++Script", "#include \"a.cpp\"|void f()|{|  if (x) { y(); }|}||{|  f();|}", "TrptNotifyEvent", 9,
       "#include \"a.cpp\"|void f()|{|  if (x) { y(); }|}||void Memo1OnAfterPrint(TrptComponent Sender)|{||}||{|  f();|}"},
      // BasicScript and JScript: before the last line
      {"BasicScript", "x = 1", "TrptMouseEvent", 3,
       "sub Memo1OnAfterPrint(Sender, Button, Shift, X, Y)|||end sub||x = 1"},
      {"JScript", "var a = 1;|a++;", "TrptKeyEvent", 4,
       "var a = 1;|function Memo1OnAfterPrint(Sender, &Key, Shift)|{||}||a++;"},
      // an unknown language: a blank and the name, four empty lines, before the last line
      {"Cobol", "one|two", "TrptNotifyEvent", 4, "one| Memo1OnAfterPrint|||||two"},
  };
  for (const Case& c : cases) {
    TStringList l;
    CodeTplSet(l, c.Script);
    EXPECT_EQ(rptAddEventHandler(&l, c.Language, c.EventType, "Memo1OnAfterPrint"), c.Result) << c.Language;
    EXPECT_EQ(CodeTplJoin(l), c.Want) << c.Language;
    // The new handler is found where it was put, and listed under its event type.
    if (std::string(c.Language) != "Cobol") {
      EXPECT_EQ(rptLocateEventHandler(&l, c.Language, "memo1onafterprint"), c.Result - 3) << c.Language;
      TStringList names;
      rptListEventHandlers(&l, c.Language, c.EventType, &names);
      EXPECT_EQ(CodeTplJoin(names), "Memo1OnAfterPrint") << c.Language;
    }
  }
}

TEST(CodeTemplates, WithoutAMainProgramNothingIsInserted) {
  for (const char* lang : {"BasicScript", "JScript"}) {
    TStringList l;
    try {
      rptAddEventHandler(&l, lang, "TrptNotifyEvent", "H");
      ADD_FAILURE() << lang;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), rptGet("dsCantFindProc"));
    }
    EXPECT_EQ(l.Count(), 0);
  }
  TStringList p;
  CodeTplSet(p, "end.|procedure X;");
  EXPECT_EQ(rptFindMainBlockLine(&p, "PascalScript"), -1);
  EXPECT_THROW(rptAddEventHandler(&p, "PascalScript", "TrptNotifyEvent", "H"), Exception);
  EXPECT_EQ(CodeTplJoin(p), "end.|procedure X;");
  CodeTplSet(p, "x := 1;");
  EXPECT_EQ(rptFindMainBlockLine(&p, "PascalScript"), -1);
  // A closing line without its opening one: the first line.
  CodeTplSet(p, "x := 1;|end.");
  EXPECT_EQ(rptFindMainBlockLine(&p, "PascalScript"), 0);
  // Lines are searched for the items anywhere, so "blend;" closes a block in the walk.
  CodeTplSet(p, "begin|begin|blend;|end.");
  EXPECT_EQ(rptFindMainBlockLine(&p, "PascalScript"), 0);
}

TEST(CodeTemplates, HandlersWrittenWithExtraBlanksAreFoundAndNotInsertedTwice) {
  TStringList l;
  CodeTplSet(l,
             "procedure  Memo1OnBeforePrint(Sender: TrptComponent);|begin|end;|"
             "  procedure Page1OnAfterPrint  (Sender: TrptComponent);|begin|end;|"
             "PROCEDURE\tBand1OnClick(sender: trptcomponent);|begin|end;|"
             "procedureX(Sender: TrptComponent);|begin|end;||begin|end.");
  EXPECT_EQ(rptLocateEventHandler(&l, "PascalScript", "Memo1OnBeforePrint"), 0);
  EXPECT_EQ(rptLocateEventHandler(&l, "PascalScript", "Page1OnAfterPrint"), 3);
  EXPECT_EQ(rptLocateEventHandler(&l, "PascalScript", "band1onclick"), 6);
  // The handler word must stand apart from the name, and the name must be whole.
  EXPECT_EQ(rptLocateEventHandler(&l, "PascalScript", "X"), -1);
  EXPECT_EQ(rptLocateEventHandler(&l, "PascalScript", "Memo1"), -1);
  // Listing takes headers from column 1, trims the name and ignores the case of the list.
  TStringList names;
  rptListEventHandlers(&l, "PascalScript", "TrptNotifyEvent", &names);
  EXPECT_EQ(CodeTplJoin(names), "Memo1OnBeforePrint|Band1OnClick|X");
  rptListEventHandlers(&l, "PascalScript", "TrptKeyEvent", &names);
  EXPECT_EQ(names.Count(), 0);
  // The designer's way: locate, and insert only when not found.
  const int before = l.Count();
  if (rptLocateEventHandler(&l, "PascalScript", "Memo1OnBeforePrint") < 0)
    rptAddEventHandler(&l, "PascalScript", "TrptNotifyEvent", "Memo1OnBeforePrint");
  EXPECT_EQ(l.Count(), before);
}
