// Script XML layer: reading, writing, escapes and the item operations.
#include <gtest/gtest.h>

#include "platform/rtl/sysutils.h"
#include "platform/rtl/streams.h"
#include "script/sc_xml.h"
#include "tests/support/tempfolder.h"

#include <cstdio>
#include <unistd.h>

TEST(ScriptXml, LoadsElementsAndDecodesAttributes) {
  TscXMLDocument doc;
  // The attribute holds the decimal character codes 60 and 62, which must come back as "<" and
  // ">".
  doc.LoadFromString("<?xml version=\"1.0\"?><a x=\"1\"><b/><c y=\"&#60;&#62;\"/></a>");
  TscXMLItem* a = doc.Root();
  EXPECT_EQ(a->Name, "a");
  ASSERT_EQ(a->Count(), 2);
  EXPECT_EQ(a->Items(0)->Name, "b");
  EXPECT_EQ(a->Items(1)->Prop("y"), "<>");
  // Attribute names match without regard to case, and a missing one reads as an empty string, not
  // as an error.
  EXPECT_EQ(a->Prop("X"), "1");
  EXPECT_EQ(a->Prop("missing"), "");
}

TEST(ScriptXml, DropsTextAndComments) {
  TscXMLDocument doc;
  // The comment contains a "--" of its own, which must not end it early; only the element b is
  // left as a child.
  doc.LoadFromString("<?xml version=\"1.0\"?><a>hello<!-- a -- b --><b/></a>");
  ASSERT_EQ(doc.Root()->Count(), 1);
  EXPECT_EQ(doc.Root()->Items(0)->Name, "b");
}

TEST(ScriptXml, MalformedInputRaises) {
  const char* bad[] = {
      "<?xml version=\"1.0\"?><a><b></a>",  // closing tag does not match
      "<a/>",                                // no header
      "<?xml version=\"1.0\"?><a <b/>",      // "<" inside a tag
      "<?xml version=\"1.0\"?><a x=\"1\"",   // tag open at the end
  };
  for (const char* text : bad) {
    TscXMLDocument doc;
    try {
      doc.LoadFromString(text);
      // Reached only when the load returned without raising.
      ADD_FAILURE() << text;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Invalid file format") << text;
    }
  }
  TscXMLDocument ok;
  // Elements still open at the end of the input are accepted, unlike a tag that is itself cut off.
  EXPECT_NO_THROW(ok.LoadFromString("<?xml version=\"1.0\"?><a><b/>"));
  EXPECT_EQ(ok.Root()->Count(), 1);
}

TEST(ScriptXml, SavesOneLineOrIndented) {
  TscXMLDocument doc;
  doc.Root()->Name = "a";
  // Text holds the attributes exactly as they are written inside the tag, so values set this way
  // must already be escaped.
  doc.Root()->Text = "x=\"1\"";
  doc.Root()->Add()->Name = "b";
  EXPECT_EQ(doc.SaveToString(), "<?xml version=\"1.0\"?><a x=\"1\"><b/></a>");
  doc.AutoIndent = true;
  // Indented output ends each line with CR LF, the last one included, and indents by two spaces
  // per level.
  EXPECT_EQ(doc.SaveToString(), "<?xml version=\"1.0\"?>\r\n<a x=\"1\">\r\n  <b/>\r\n</a>\r\n");
}

TEST(ScriptXml, AmpersandSurvivesSaveAndReload) {
  // A text that looks like an escape must come back as written.
  std::string value = "A&B &#65; \"q\" <t>\n";
  TscXMLDocument doc;
  doc.Root()->Name = "a";
  // Without the escaping, the quote in the value would end the attribute, and "&#65;" would be
  // read back as "A".
  doc.Root()->Text = "v=\"" + scStrToXML(value) + "\"";
  TscXMLDocument back;
  back.LoadFromString(doc.SaveToString());
  EXPECT_EQ(back.Root()->Prop("v"), value);
  // A "$" marks a hexadecimal code: $43 is 67, the letter C.
  EXPECT_EQ(scXMLToStr("&#65;&#66;&#$43;"), "ABC");
}

TEST(ScriptXml, FindItemAddsFindDoesNot) {
  TscXMLItem root;
  EXPECT_EQ(root.Find("parser"), -1);
  TscXMLItem* p = root.FindItem("parser");
  EXPECT_EQ(root.Count(), 1);
  // The lookup ignores case, so this returns the existing item and adds no second one.
  EXPECT_EQ(root.FindItem("PARSER"), p);
  EXPECT_EQ(p->Root(), &root);
}

TEST(ScriptXml, AddItemMovesAndAssignCopies) {
  TscXMLItem a, b;
  TscXMLItem* c = a.Add();
  c->Name = "c";
  c->Add()->Name = "d";
  // Adding an item that already has a parent takes it out of the old list, so it is never in two
  // lists at once.
  b.AddItem(c);
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(b.Count(), 1);
  EXPECT_EQ(c->Parent, &b);
  TscXMLItem copy;
  copy.Assign(&b);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy.Items(0)->Items(0)->Name, "d");
  // Assign copies the whole subtree into new items, so deleting c below leaves the copy intact.
  EXPECT_NE(copy.Items(0), c);
  delete c;  // leaves its parent's list
  EXPECT_EQ(b.Count(), 0);
}

TEST(ScriptXml, ReaderLeavesTheStreamAfterTheDocument) {
  std::string text = "<?xml version=\"1.0\"?><a><b/></a>TAIL";
  TStringStream s(text);
  TscXMLDocument doc;
  doc.LoadFromStream(&s);
  // The reader must stop right after the closing root tag, leaving the four bytes of "TAIL" for
  // whoever reads the stream next.
  EXPECT_EQ(s.Position(), static_cast<int64_t>(text.size() - 4));
}

TEST(ScriptXml, FilesRoundTrip) {
  TTestFolder dir("orv-scxml-");
  ASSERT_TRUE(dir.Made());
  std::string file = dir / "doc.xml";
  TscXMLDocument doc;
  doc.AutoIndent = true;
  doc.Root()->Name = "root";
  doc.Root()->Add()->Text = "text=\"" + scStrToXML("a<b>&c") + "\"";
  doc.Root()->Items(0)->Name = "item";
  doc.SaveToFile(file);
  TscXMLDocument back;
  back.LoadFromFile(file);
  EXPECT_EQ(back.Root()->Items(0)->Prop("text"), "a<b>&c");
  // With the file gone, loading the same path again must raise.
  std::remove(file.c_str());
  EXPECT_THROW(back.LoadFromFile(file), Exception);
}
