// The report core: XML layer, file format round trips and load errors, component tree, report
// options and password, variables, styles, datasets and the report script.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/rtl/fileutils.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/typinfo.h"
#include "platform/vcl/graphics.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptdmp.h"
#include "report/core/rptoptions.h"
#include "report/core/rptres.h"
#include "report/core/rptscript.h"
#include "report/core/rptservices.h"
#include "report/core/rptstyles.h"
#include "report/core/rptutils.h"
#include "report/core/rptvariables.h"
#include "report/core/rptview.h"
#include "report/core/rptxml.h"
#include "report/core/rptxmlserializer.h"
#include "script/sc_iinterpreter.h"
#include "tests/support/tempfolder.h"

// A small printable object standing for the view classes in these tests.
class TTestView : public TrptReportComponent {
  ORV_CLASS(TTestView, TrptReportComponent)
public:
  explicit TTestView(TComponent* AOwner) : TrptReportComponent(AOwner) {}
  // The order here is the order of writing: ObjectTextsAndSingleElements expects Left and Top
  // straight after the class name. A property equal to its Default is left out of the file.
  static void Publish(TPublisher<TTestView>& P) {
    P.Prop("Left", &TTestView::Left, &TTestView::SetLeft);
    P.Prop("Top", &TTestView::Top, &TTestView::SetTop);
    P.Prop("Width", &TTestView::Width, &TTestView::SetWidth);
    P.Prop("Height", &TTestView::Height, &TTestView::SetHeight);
    // IsFontStored decides whether the font is written at all.
    P.Prop("Font", &TTestView::Font, &TTestView::SetFont).Stored(&TTestView::IsFontStored);
    P.Prop("ParentFont", &TTestView::ParentFont, &TTestView::SetParentFont).Default(true);
    // Frame and Memo have no setter. They are objects edited in place, and their own properties
    // appear in the file with a prefix, as in Frame.Typ and Memo.Text.
    P.Prop("Frame", &TTestView::Frame);
    P.Prop("Memo", &TTestView::Memo);
    P.Prop("Align", &TTestView::Align).Default(baNone);
    P.Prop("Caption", &TTestView::Caption);
    P.Prop("Printable", &TTestView::Printable).Default(true);
    // A reference to another object is written as that object's name, as in Link="Memo1", and
    // turned back into a pointer on loading.
    P.Prop("Link", &TTestView::Link, &TTestView::SetLink);
    P.Prop("OnBeforePrint", &TTestView::OnBeforePrint).Type("TrptNotifyEvent");
  }
  void Draw(TCanvas*, Extended, Extended, Extended, Extended) override {}
  bool IsView() const override { return true; }
  // Lets the parent's AlignChildren see the published Align field.
  TrptAlign GetAlign() const override { return Align; }
  TrptFrame* Frame() { return &FFrame; }
  TStringList* Memo() { return &FMemo; }
  TrptComponent* Link() const { return FLink; }
  void SetLink(TrptComponent* V) { FLink = V; }
  // This initial value, like that of Printable below, must agree with the Default in Publish.
  // Otherwise an object whose attribute was left out would load with another value than it was
  // saved with.
  TrptAlign Align = baNone;
  std::string Caption;
  bool Printable = true;

private:
  TrptFrame FFrame;
  TStringList FMemo;
  // A plain reference that is never deleted here; the linked object belongs to the report's tree.
  TrptComponent* FLink = nullptr;
};
ORV_CLASS_IMPL(TTestView, TrptReportComponent)

class TTestPage : public TrptPage {
  ORV_CLASS(TTestPage, TrptPage)
public:
  explicit TTestPage(TComponent* AOwner) : TrptPage(AOwner) {}
  static void Publish(TPublisher<TTestPage>& P) {
    P.Prop("Width", &TTestPage::Width, &TTestPage::SetWidth);
    P.Prop("Height", &TTestPage::Height, &TTestPage::SetHeight);
  }
};
ORV_CLASS_IMPL(TTestPage, TrptPage)

namespace {

// Gives each test an empty report in silent mode, and Save and Load to pass its file text through
// strings.
struct ReportFixture : ::testing::Test {
  void SetUp() override {
    // Loading creates objects from the class names in the tags, so both test classes must be
    // registered before any Load; an unregistered name counts as an unknown class.
    RegisterClasses({TTestView::StaticClass(), TTestPage::StaticClass()});
    Report = std::make_unique<TrptReport>(nullptr);
    Report->EngineOptions()->SilentMode = true;
    rptServices().AskPassword = nullptr;
  }
  // The services are shared by the whole process, so a password callback left behind would answer
  // for later tests.
  void TearDown() override { rptServices().AskPassword = nullptr; }
  std::string Save() {
    TStringStream s;
    Report->SaveToStream(&s);
    return s.DataString();
  }
  void Load(const std::string& Text) {
    TStringStream s(Text);
    Report->LoadFromStream(&s);
  }
  std::unique_ptr<TrptReport> Report;
};

// The exact bytes a saved report begins with, including the CR LF. The tests also put it in front
// of file texts they build by hand.
const char* const kHeader = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

}  // namespace

// ---- XML layer ----

TEST(RptXml, EscapingRoundTripsSpecialCharacters) {
  std::string v = "a\"b<c>d&e\r\nf'g\xC3\xA9";
  std::string e = rptEscapeAttr(v);
  // The escapes are decimal character codes: 34 for the quote, 60 and 62 for the angle brackets,
  // 38 for the ampersand, 13 and 10 for the line break. The apostrophe and the UTF-8 bytes pass
  // unchanged.
  EXPECT_EQ(e, "a&#34;b&#60;c&#62;d&#38;e&#13;&#10;f'g\xC3\xA9");
  EXPECT_EQ(rptUnescapeAttr(e), v);
  // Only numeric references are decoded, so a named one such as &amp; stays as it is.
  EXPECT_EQ(rptUnescapeAttr("&#65;&amp;"), "A&amp;");
  // A reference cut off before its semicolon is kept as text instead of being dropped or raising
  // an error.
  EXPECT_EQ(rptUnescapeAttr("x&#6"), "x&#6");
  // Control characters (a printer command) are written as private-use characters, which XML
  // allows; they read back as themselves, also through the serializer's writing.
  const std::string command("\x1b@\x0c\tx", 5);
  // The written code is 57344 (hex E000) plus the character: 27 becomes 57371 and 12 becomes
  // 57356. The tab is written as it is.
  EXPECT_EQ(rptEscapeAttr(command), "&#57371;@&#57356;\tx");
  EXPECT_EQ(rptUnescapeAttr(rptEscapeAttr(command)), command);
}

TEST(RptXml, AttributeLookupAndChange) {
  TrptXMLItem item;
  item.AttrText = "Left=\"5\" Top=\"2\"";
  EXPECT_EQ(item.Prop("left"), "5");
  // Names are compared without regard to case, but as a whole: "eft" must not match the tail of
  // "Left".
  EXPECT_EQ(item.Prop("eft"), "");
  item.AttrText = "Left=\"5\" Top=\"2\" Width=\"9\"";
  // The value is replaced where it stands, so neighbours and their order are kept.
  item.SetProp("Top", "7");
  EXPECT_EQ(item.AttrText, "Left=\"5\" Top=\"7\" Width=\"9\"");
  TrptXMLItem empty;
  // The first attribute of an empty item gets no leading blank.
  empty.SetProp("Height", "1");
  EXPECT_EQ(empty.AttrText, "Height=\"1\"");
}

TEST(RptXml, SwappableElementMarkerAndPartialLoad) {
  TrptXMLDocument doc;
  doc.Root()->ElementName = "preparedreport";
  TrptXMLItem* page = doc.Root()->AddChild();
  page->ElementName = "page0";
  page->AttrText = "a=\"1\"";
  // A swappable item is written with the ld="0" marker, which tells a partial load that its
  // children can be left for later.
  page->Swappable = true;
  page->AddChild()->ElementName = "obj";
  TStringStream out;
  doc.SaveToStream(&out);
  // The marker stands apart from the last attribute, so that the tag is well-formed XML.
  EXPECT_NE(out.DataString().find("<page0 a=\"1\" ld=\"0\">"), std::string::npos);

  TrptXMLDocument all;
  TStringStream in(out.DataString());
  all.LoadFromStream(&in);
  ASSERT_EQ(all.Root()->GetCount(), 1);
  // Loading removes the marker, so it does not show up as an attribute or get written twice on the
  // next save.
  EXPECT_EQ(all.Root()->GetItems(0)->AttrText, "a=\"1\"");
  EXPECT_EQ(all.Root()->GetItems(0)->GetCount(), 1);

  // Files of earlier versions wrote the marker without the blank: they read the same.
  TrptXMLDocument earlier;
  TStringStream old(std::string(kHeader) + "<preparedreport><page0 a=\"1\"ld=\"0\"><obj/></page0></preparedreport>");
  earlier.LoadFromStream(&old);
  ASSERT_EQ(earlier.Root()->GetCount(), 1);
  EXPECT_EQ(earlier.Root()->GetItems(0)->AttrText, "a=\"1\"");
  EXPECT_EQ(earlier.Root()->GetItems(0)->GetCount(), 1);

  TrptXMLDocument partial;
  auto* stream = new TStringStream(out.DataString());
  // The second argument asks for a partial load. The page item exists, but its child is not read:
  // InMemory is false and the count is 0 until SwapIn fetches it.
  partial.LoadFromStream(stream, true);
  TrptXMLItem* p = partial.Root()->GetItems(0);
  EXPECT_FALSE(p->InMemory);
  EXPECT_EQ(p->GetCount(), 0);
  partial.SwapIn(p);
  EXPECT_EQ(p->GetCount(), 1);
  EXPECT_EQ(p->GetItems(0)->ElementName, "obj");
}

// The swap file has no name in its folder: nothing of it is seen there, nor stays when the
// process is killed.
TEST(RptXml, SwapOutAndBackThroughTheSwapFile) {
  TTestFolder folder("rptswap");
  ASSERT_TRUE(folder.Made());
  // Counts the names in the swap folder. It is called while the swap file is open and again after
  // it is closed, and both must give 0.
  auto entries = [&folder] {
    size_t n = 0;
    for (auto it = std::filesystem::directory_iterator(folder.Path()); it != std::filesystem::directory_iterator(); ++it)
      ++n;
    return n;
  };
  TrptXMLDocument doc;
  doc.SwapFolder = folder.Path();
  doc.Root()->ElementName = "r";
  TrptXMLItem* page = doc.Root()->AddChild();
  page->ElementName = "page";
  page->Swappable = true;
  page->AddChild()->AttrText = "x=\"1\"";
  page->GetItems(0)->ElementName = "o";
  // The children leave memory here and the swap file is opened; from now on they must be fetched
  // with SwapIn before use.
  doc.SwapOut(page);
  EXPECT_FALSE(page->InMemory);
  EXPECT_TRUE(doc.SwapFileOpen());
  EXPECT_EQ(entries(), 0u);
  TStringStream out;
  doc.SaveToStream(&out);  // written from the swap file without staying in memory
  EXPECT_NE(out.DataString().find("<o x=\"1\"/>"), std::string::npos);
  EXPECT_FALSE(page->InMemory);
  doc.SwapIn(page);
  EXPECT_EQ(page->GetCount(), 1);
  // Clearing the document also closes its swap file, so the next swap would start a new one.
  doc.ClearDocument();
  EXPECT_FALSE(doc.SwapFileOpen());
  EXPECT_EQ(entries(), 0u);
}

TEST(RptXml, MalformedDocumentsRaiseInvalidFileFormat) {
  const char* cases[] = {
      "<root/>",                                 // no header
      "<?xml?><root><a<b></root>",               // "<" inside a tag
      "<?xml?><root><a x=\"1\"",                 // input ends inside a tag
      "<?xml?><root><a></b></root>",             // closing tag does not match
  };
  for (const char* c : cases) {
    // A new document for each case keeps the remains of one failed parse out of the next.
    TrptXMLDocument doc;
    TStringStream s(c);
    try {
      doc.LoadFromStream(&s);
      // Reached only when the load did not throw. It records a failure without throwing, so the
      // remaining cases still run.
      ADD_FAILURE() << c;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Invalid file format") << c;
    }
  }
  // Comments are skipped; input ending before the root's closing tag is accepted.
  TrptXMLDocument doc;
  // The double hyphen inside the comment must not end it; only "-->" does. The closing tag of root
  // is missing on purpose.
  TStringStream s("<?xml?><!-- a -- b --><root><a/>");
  doc.LoadFromStream(&s);
  EXPECT_EQ(doc.Root()->ElementName, "root");
  EXPECT_EQ(doc.Root()->GetCount(), 1);
}

TEST(RptXml, DeeplyNestedHostileInputFailsCleanly) {
  std::string text = "<?xml?>";
  // 5000 elements are opened and none closed. The parser must answer with an exception and not
  // exhaust the stack.
  for (int i = 0; i < 5000; ++i) text += "<a>";
  TrptXMLDocument doc;
  TStringStream s(text);
  EXPECT_THROW(doc.LoadFromStream(&s), Exception);
}

TEST(RptXml, DatesKeepTheirTime) {
  // A date is a count of days and its fraction is the time of day: 0.75 of 24 hours is 18:00.
  Variant d = Variant::FromDate(45000.75);  // 18:00
  std::string text = rptVariantToAttr(d);
  EXPECT_NE(text.find("18:00"), std::string::npos) << text;
}

// ---- Resources and utilities ----

TEST(RptResources, LookupRulesAndTables) {
  TrptResources r;
  EXPECT_EQ(r.Get("noSuchKey"), "noSuchKey");
  // One text covers the parsing rules. Keys ignore case and the later one wins, so "a" gives 2. A
  // line is split at its first "=", so x gives "y=z". CR LF, LF and a lone CR each end a line.
  r.AddStrings("a=1\r\nA=2\nx=y=z\r=skip\nnokey\nempty=\n");
  EXPECT_EQ(r.Get("a"), "2");
  EXPECT_EQ(r.Get("x"), "y=z");
  // An entry with an empty value behaves like a missing one: the key itself comes back.
  EXPECT_EQ(r.Get("empty"), "empty");
  r.Add("8000", "eight");
  r.Add("MBERROR", "boom");
  EXPECT_EQ(r.Get("mbError"), "boom");
  // A number without a text of its own comes back as its digits.
  EXPECT_EQ(rptTextById(123456), "123456");
  EXPECT_EQ(rptGet("clErrors"), "发生下列的错误:");
  // rptGet reads the built-in table and not the local r. This is the message the duplicate name
  // tests below expect in their exceptions.
  EXPECT_EQ(rptGet("prDupl"), "Duplicate name");
  EXPECT_EQ(rptGet("clDSNotExist"), "数据库 \"%s\" 不存在");
}

TEST(RptUtils, NumbersPagesSplittingAndHex) {
  EXPECT_EQ(rptFloatToText(3), "3");
  // Whole numbers are written without decimals, others with two.
  EXPECT_EQ(rptFloatToText(2.5), "2.50");
  // A blank between digits is skipped as a thousands separator, and a comma serves as the decimal
  // sign.
  EXPECT_DOUBLE_EQ(rptTextToFloat("1 234,5"), 1234.5);
  EXPECT_THROW(rptTextToFloat("abc"), EConvertError);
  TStringList l;
  struct Case { const char* Text; const char* Expected; };
  // The last argument, 10, is the page count and closes the open range "8-" at 10. A reversed
  // range such as "5-3" yields no pages and is no error, unlike letters.
  for (Case c : {Case{"1,3-5", "1,3,4,5"}, Case{"8-", "8,9,10"}, Case{"5-3", ""}, Case{"", ""}}) {
    rptParsePageNumbers(c.Text, &l, 10);
    EXPECT_EQ(l.CommaText(), c.Expected) << c.Text;
  }
  EXPECT_THROW(rptParsePageNumbers("a", &l, 10), EConvertError);
  rptSplitText("a;;b", &l, ';');
  // An empty piece between two separators is kept, but a separator at the end adds no empty piece:
  // "a;" gives one.
  EXPECT_EQ(l.Count(), 3);
  EXPECT_EQ(l.Get(1), "");
  rptSplitText("a;", &l, ';');
  EXPECT_EQ(l.Count(), 1);
  TMemoryStream m;
  uint8_t bytes[] = {0, 255};
  m.WriteBuffer(bytes, 2);
  EXPECT_EQ(rptStreamToHex(&m), "00FF");
  TMemoryStream back;
  rptHexToStream("00FF10", &back);
  EXPECT_EQ(back.Size(), 3);
  // A TColor holds red in its low byte, while the text starts with red, so the bytes change
  // places.
  EXPECT_EQ(rptColorToHex(0x0000FF), "#FF0000");
  EXPECT_EQ(rptColorToHex(0xFFFFFF), "#FFFFFF");
  EXPECT_EQ(rptComponentByPath(nullptr, "Memo1"), nullptr);
}

TEST(RptUtils, ExtractBracketed) {
  // Positions count from 1. On entry i is where to look, and on return j is the position of the
  // closing bracket, 7 in this text of seven characters. Inner pairs are counted, so the first "]"
  // does not end the match.
  int i = 1, j = 0;
  EXPECT_EQ(rptExtractBracketed("[a[b]c]", "[", "]", i, j), "a[b]c");
  EXPECT_EQ(i, 1);
  EXPECT_EQ(j, 7);
  i = 1;
  // The bracket between apostrophes belongs to a string literal and is not counted.
  EXPECT_EQ(rptExtractBracketed("[a']'b]", "[", "]", i, j), "a']'b");
  i = 1;
  // The opening bracket must stand at i itself. There is no search ahead, so the result is empty
  // and j stays at the start.
  EXPECT_EQ(rptExtractBracketed("x[y]", "[", "]", i, j), "");
  EXPECT_EQ(j, 1);
}

// ---- Component tree ----

TEST_F(ReportFixture, TreeOwnershipNamesAndFonts) {
  auto* page = new TTestPage(Report.get());
  // The object is made with its parent, yet its owner becomes the report. That lets the report
  // find it by name at any depth.
  auto* a = new TTestView(page);
  auto* b = new TTestView(a);
  EXPECT_EQ(a->Owner(), Report.get());
  EXPECT_EQ(b->Parent(), a);
  EXPECT_EQ(Report->PageCount(), 1);
  a->SetName("Memo1");
  page->SetName("Page1");
  EXPECT_EQ(Report->FindObject("memo1"), a);
  EXPECT_EQ(b->GetPage(), page);
  EXPECT_EQ(b->GetReport(), Report.get());
  try {
    // Names are unique in the whole report and compared without regard to case, so this collides
    // with the parent's Memo1.
    b->SetName("MEMO1");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Duplicate name");
  }
  auto* c = new TTestView(page);
  c->SetName("TTest3");
  b->SetName("TTest1");
  auto* d = new TTestView(page);
  EXPECT_EQ(d->BaseName(), "TTest");  // the class name without "Trpt" and "View"
  // TTest1 and TTest3 are taken, so the gap is filled with TTest2.
  d->MakeUniqueName();
  EXPECT_EQ(d->Name(), "TTest2");

  // Following fonts.
  EXPECT_TRUE(b->ParentFont());
  // Changing a's font directly ends its following of the parent, and the new size goes on to b,
  // which still follows.
  a->Font()->SetSize(20);
  EXPECT_FALSE(a->ParentFont());
  EXPECT_EQ(b->Font()->Size(), 20);
  TFont own;
  own.SetName("Courier New");
  // A font set explicitly cuts c off from its parent, so the page's change to Times New Roman
  // below must not reach it.
  c->SetFont(&own);
  page->Font()->SetName("Times New Roman");
  EXPECT_EQ(c->Font()->Name(), "Courier New");

  delete a;  // children go with it
  EXPECT_EQ(Report->FindObject("TTest1"), nullptr);
  // The page had a, c and d; a has removed itself from the list, which leaves two.
  EXPECT_EQ(page->Objects.size(), 2u);
}

// Generated names: a report page's base name is "Page" (a dot-matrix page's too), every other
// class's its class name without "Trpt" and "View"; the number is the smallest one free in the
// report.
TEST_F(ReportFixture, BaseNamesOfPagesBandsAndObjects) {
  struct Case {
    TrptComponent* Object;
    const char* Base;
    const char* Name;
  };
  auto* page1 = new TrptReportPage(Report.get());
  page1->SetParent(Report.get());
  page1->SetName("Page1");
  auto* page = new TrptReportPage(Report.get());
  page->SetParent(Report.get());
  auto* dmp = new TrptDMPPage(Report.get());
  dmp->SetParent(Report.get());
  auto* dialog = new TrptDialogPage(Report.get());
  dialog->SetParent(Report.get());
  auto* band = new TrptMasterData(Report.get());
  band->SetParent(page1);
  auto* title = new TrptReportTitle(Report.get());
  title->SetParent(page1);
  auto* memo = new TrptMemoView(Report.get());
  memo->SetParent(band);
  auto* line = new TrptLineView(Report.get());
  line->SetParent(band);
  // The order matters, because names are given in turn. Page1 exists already, so the plain page
  // becomes Page2, and the dot-matrix page, which shares the base name, becomes Page3.
  const Case cases[] = {
      {page, "Page", "Page2"},         {dmp, "Page", "Page3"},         {dialog, "DialogPage", "DialogPage1"},
      {band, "MasterData", "MasterData1"}, {title, "ReportTitle", "ReportTitle1"}, {memo, "Memo", "Memo1"},
      {line, "Line", "Line1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Object->BaseName(), c.Base);
    c.Object->MakeUniqueName();
    EXPECT_EQ(c.Object->Name(), c.Name);
  }
}

// The engine's class tests answer as dynamic_cast does, for every pair of object and class.
TEST_F(ReportFixture, ClassCastsAnswerAsDynamicCast) {
  auto* page = new TrptReportPage(Report.get());
  page->SetParent(Report.get());
  auto* band = new TrptMasterData(Report.get());
  band->SetParent(page);
  // A component outside the report classes, for which each of these casts must give null.
  TComponent plain(nullptr);
  // The list mixes bands, views, pages and the report itself, so the casts below meet both
  // matching and foreign classes.
  std::vector<TObject*> objects = {Report.get(), page, band, new TrptPageHeader(Report.get()),
                                   new TrptGroupHeader(Report.get()), new TrptMemoView(Report.get()),
                                   new TrptSysMemoView(Report.get()), new TrptLineView(Report.get()),
                                   new TrptShapeView(Report.get()), new TrptPictureView(Report.get()),
                                   new TrptSubreport(Report.get()), new TTestView(page), new TTestPage(Report.get()),
                                   &plain};
  for (TObject* o : objects) {
    SCOPED_TRACE(o->ClassName());
    EXPECT_EQ(rptCast<TrptComponent>(o), dynamic_cast<TrptComponent*>(o));
    EXPECT_EQ(rptCast<TrptReportComponent>(o), dynamic_cast<TrptReportComponent*>(o));
    EXPECT_EQ(rptCast<TrptView>(o), dynamic_cast<TrptView*>(o));
    EXPECT_EQ(rptCast<TrptStretcheable>(o), dynamic_cast<TrptStretcheable*>(o));
    EXPECT_EQ(rptCast<TrptCustomMemoView>(o), dynamic_cast<TrptCustomMemoView*>(o));
    EXPECT_EQ(rptCast<TrptBand>(o), dynamic_cast<TrptBand*>(o));
    EXPECT_EQ(rptCast<TrptDataBand>(o), dynamic_cast<TrptDataBand*>(o));
    EXPECT_EQ(rptCast<TrptGroupHeader>(o), dynamic_cast<TrptGroupHeader*>(o));
    EXPECT_EQ(rptCast<TrptSubreport>(o), dynamic_cast<TrptSubreport*>(o));
    EXPECT_EQ(rptCast<TrptPage>(o), dynamic_cast<TrptPage*>(o));
    EXPECT_EQ(rptCast<TrptReportPage>(o), dynamic_cast<TrptReportPage*>(o));
    EXPECT_EQ(rptCast<TrptReport>(o), dynamic_cast<TrptReport*>(o));
  }
  // Casting null gives null, so callers need no check beforehand.
  EXPECT_EQ(rptCast<TrptView>(nullptr), nullptr);
}

// System variable names are found whatever their case, as their list compares names, also when
// the name or the list holds other than ASCII letters.
TEST_F(ReportFixture, SystemVariableNamesAreFoundAsTheirListFindsThem) {
  // Some entries must not be found, such as one spelled with a Cyrillic letter that looks like a
  // Latin "e". The last literal with escapes is split because its final E would otherwise be read
  // as another hex digit.
  const char* const names[] = {"Page#", "page#", "PAGE#", "TotalPages#", "totalpages", "lInE#", "Date", "Pages#",
                               "Lin\xD0\xB5#", "GR\xC3\x96\xC3\x9F" "E", "Xyz"};
  for (int round = 0; round < 2; ++round) {
    // The second round with an entry of other letters at the end of the list.
    if (round == 1) Report->SysVariables()->Add("Gr\xC3\xB6\xC3\x9F" "e");
    for (const char* name : names) {
      SCOPED_TRACE(name);
      Variant v;
      // The list itself supplies the expected answer, so the test asks only that both lookups
      // agree, whatever the comparison makes of other letters.
      EXPECT_EQ(Report->GetVariableValue(name, v), Report->SysVariables()->IndexOf(name) >= 0);
    }
  }
  Variant a, b;
  // Finding the name is not enough: both spellings must also lead to the same value.
  ASSERT_TRUE(Report->GetVariableValue("TOTALPAGES#", a));
  ASSERT_TRUE(Report->GetVariableValue("TotalPages#", b));
  EXPECT_EQ(VarToStr(a), VarToStr(b));
}

TEST_F(ReportFixture, DesignRestrictionsAndAlignment) {
  auto* page = new TTestPage(Report.get());
  page->SetBounds(0, 0, 200, 100);
  auto* v1 = new TTestView(page);
  auto* v2 = new TTestView(page);
  v1->SetBounds(10, 0, 30, 20);
  v2->SetBounds(50, 5, 40, 20);
  // Left-aligned children are packed in order from the parent's left edge: v1 goes to 0, and v2
  // goes to 30, just after v1's width.
  v1->Align = v2->Align = baLeft;
  page->AlignChildren();
  EXPECT_DOUBLE_EQ(v1->Left(), 0);
  EXPECT_DOUBLE_EQ(v2->Left(), 30);

  // While designing, a move that the restrictions forbid is ignored without an error, so Left
  // stays at 0.
  v1->IsDesigning = true;
  v1->Restrictions.Include(rfDontMove);
  v1->SetLeft(77);
  EXPECT_DOUBLE_EQ(v1->Left(), 0);
}

TEST_F(ReportFixture, DiffAgainstACopy) {
  auto* page = new TTestPage(Report.get());
  auto* v = new TTestView(page);
  v->SetBounds(1, 2, 3, 4);
  auto* copy = new TTestView(page);
  copy->SetBounds(1, 2, 3, 4);
  // Objects with equal properties give an empty text, so nothing needs to be written for them.
  EXPECT_EQ(v->Diff(copy), "");
  v->SetLeft(10);
  v->SetTag(3);
  // The difference is written with a leading blank, ready to follow a class name, and Left is
  // shortened to "l". The loader accepts the short name as well, as the test of unknown attributes
  // shows.
  EXPECT_EQ(v->Diff(copy), " l=\"10\" Tag=\"3\"");
}

// ---- File format ----

TEST_F(ReportFixture, TemplateRoundTripIsByteExact) {
  // The quotes and the ampersand here, and the angle brackets and line breaks below, force each
  // kind of escape into the saved file.
  Report->ReportOptions()->Author = "Studio \"Rose\" & Co";
  Report->ScriptText()->SetText("begin\nShowMessage('<hi>');\nend.");
  Report->EngineOptions()->DoublePass = true;
  // The leading blank makes this entry a category heading and not a variable. It still counts as
  // one of the two entries checked after loading.
  Report->Variables()->SetVariables(" Totals", Null());
  Report->Variables()->SetVariables("Title", Variant(std::string("'Selected Photos'")));
  auto* page = new TTestPage(Report.get());
  page->SetName("Page1");
  page->SetBounds(0, 0, 793.7, 1122.5);
  auto* v = new TTestView(page);
  v->SetName("Memo1");
  v->SetBounds(10.5, 20, 100, 18);
  v->Memo()->SetText("line 1\nline \"2\"");
  v->Frame()->Typ.Include(ftLeft).Include(ftBottom);
  v->Frame()->Width = 2;
  v->Align = baWidth;
  v->Caption = "";
  v->Printable = false;
  v->OnBeforePrint = "Memo1OnBeforePrint";
  // Only the name and style are changed, so the size must not appear in the file.
  TFont f;
  f.SetName("Tahoma");
  f.SetStyle(TFontStyles().Include(fsBold).Include(fsItalic));
  v->SetFont(&f);
  auto* w = new TTestView(page);
  w->SetName("Memo2");
  w->SetLink(v);
  // The dataset is an object of the page, while the report only refers to it, once in its list and
  // once as its own dataset. Both references must point to the newly loaded object afterwards.
  auto* ds = new TrptUserDataSet(page);
  ds->SetName("Photos");
  ds->Fields()->SetText("fname\nlogo");
  Report->DataSets()->Add(ds);
  Report->SetDataSet(ds);

  std::string first = Save();
  EXPECT_EQ(first.rfind(kHeader, 0), 0u);
  EXPECT_NE(first.find("\r\n  <TTestPage Name=\"Page1\""), std::string::npos);
  EXPECT_NE(first.find("Memo.Text=\"line 1&#13;&#10;line &#34;2&#34;\""), std::string::npos);
  // The set is saved as the sum of its bits: 1 for the left side and 8 for the bottom one.
  EXPECT_NE(first.find("Frame.Typ=\"9\""), std::string::npos);
  EXPECT_NE(first.find("Align=\"baWidth\""), std::string::npos);
  EXPECT_NE(first.find("Printable=\"False\""), std::string::npos);
  EXPECT_NE(first.find("Link=\"Memo1\""), std::string::npos);
  EXPECT_NE(first.find("Font.Name=\"Tahoma\""), std::string::npos);
  EXPECT_EQ(first.find("Font.Size"), std::string::npos);
  EXPECT_NE(first.find("<TrptReport Name=\"\""), std::string::npos);
  EXPECT_NE(first.find("PropData=\""), std::string::npos);

  // Loading into the same report replaces its objects, so v, w, page and ds must not be used from
  // here on; everything is looked up again by name.
  Load(first);
  EXPECT_EQ(Report->Errors()->Count(), 0) << Report->Errors()->Text();
  auto* v2 = dynamic_cast<TTestView*>(Report->FindObject("Memo1"));
  ASSERT_NE(v2, nullptr);
  EXPECT_EQ(v2->Memo()->Get(1), "line \"2\"");
  // Bold is bit 1 and italic bit 2, which makes 3.
  EXPECT_EQ(v2->Font()->Style().Bits(), 3u);
  EXPECT_EQ(v2->Align, baWidth);
  EXPECT_FALSE(v2->Printable);
  EXPECT_DOUBLE_EQ(v2->Left(), 10.5);
  EXPECT_EQ(v2->OnBeforePrint, "Memo1OnBeforePrint");
  auto* w2 = dynamic_cast<TTestView*>(Report->FindObject("Memo2"));
  ASSERT_NE(w2, nullptr);
  EXPECT_EQ(w2->Link(), v2);
  EXPECT_EQ(Report->ReportOptions()->Author, "Studio \"Rose\" & Co");
  EXPECT_TRUE(Report->EngineOptions()->DoublePass);
  ASSERT_EQ(Report->DataSets()->Count(), 1);
  EXPECT_EQ(Report->DataSets()->Items(0)->DataSet(), Report->FindObject("Photos"));
  EXPECT_EQ(Report->DataSet(), Report->FindObject("Photos"));
  EXPECT_EQ(Report->Variables()->Count(), 2);
  EXPECT_EQ(VarToStr(Report->Variables()->GetVariables("Title")), "'Selected Photos'");
  // Saving again must give the same bytes. This catches any lost, added or reordered attribute
  // that the single checks above don't name.
  EXPECT_EQ(Save(), first);
}

TEST_F(ReportFixture, SaveAndLoadFilesAndMissingFiles) {
  std::string dir = GetTempPath();
  std::string file = IncludeTrailingPathDelimiter(dir) + "rpt_core_test.rp3";
  auto* page = new TTestPage(Report.get());
  page->SetName("Page1");
  Report->SaveToFile(file);
  TrptReport other(nullptr);
  // The second report is made without the fixture, so silent mode has to be set here as well.
  other.EngineOptions()->SilentMode = true;
  EXPECT_TRUE(other.LoadFromFile(file));
  EXPECT_EQ(other.FileName, file);
  EXPECT_EQ(other.PageCount(), 1);
  DeleteFile(file);
  EXPECT_FALSE(other.LoadFromFile(file));
  // A failed load leaves the report empty and not with the page from the earlier load.
  EXPECT_EQ(other.PageCount(), 0);
  // With the second argument true, the missing file is raised as an exception instead of a false
  // result.
  EXPECT_THROW(other.LoadFromFile(file, true), EFOpenError);
}

// Unknown classes and attributes make nothing and skip only themselves: each is kept for the next
// save (see test_rptunknown.cpp) and named in the load log; in a file of this version (or one
// without a version) an unknown class is an error too, an unknown attribute passed over in
// silence as the format has it; refused values are errors.
TEST_F(ReportFixture, UnknownClassesAndAttributesSkipOnlyTheirSubtree) {
  std::string text = std::string(kHeader) +
                     "<TrptReport Name=\"\" DotMatrixReport=\"False\">"
                     "<TTestPage Name=\"Page1\" Width=\"100\">"
                     "<TNoSuchView Name=\"Ghost\"><TTestView Name=\"Inner\"/></TNoSuchView>"
                     "<TForm Name=\"Evil\"/>"
                     "<TTestView Name=\"Memo1\" Misspelt=\"3\" Left=\"abc\" Top=\"7\" Align=\"baSideways\" "
                     "Frame.Nothing=\"1\" l=\"10\"/>"
                     "</TTestPage></TrptReport>";
  Load(text);
  EXPECT_EQ(Report->FindObject("Ghost"), nullptr);
  EXPECT_EQ(Report->FindObject("Inner"), nullptr);
  EXPECT_EQ(Report->FindObject("Evil"), nullptr);
  auto* v = dynamic_cast<TTestView*>(Report->FindObject("Memo1"));
  ASSERT_NE(v, nullptr);
  EXPECT_DOUBLE_EQ(v->Top(), 7);
  // Left="abc" was refused, but the later short form l="10" still took effect: one bad value
  // doesn't stop the attributes after it.
  EXPECT_DOUBLE_EQ(v->Left(), 10);
  EXPECT_EQ(v->Align, baNone);  // an unknown enumeration name is an error, never a stored -1
  TStringList* e = Report->Errors();
  EXPECT_GE(e->IndexOf("不明的类别 TNoSuchView (Ghost), kept as it is"), 0) << e->Text();
  EXPECT_GE(e->IndexOf("不明的类别 TForm (Evil), kept as it is"), 0);
  TStringList* log = Report->LoadLog();
  EXPECT_GE(log->IndexOf("Memo1: Unknown property, kept as it is: Misspelt=\"3\""), 0) << log->Text();
  EXPECT_GE(log->IndexOf("Memo1: Unknown property, kept as it is: Frame.Nothing=\"1\""), 0);
  EXPECT_GE(log->IndexOf("不明的类别 TNoSuchView (Ghost), kept as it is"), 0);
  // Unknown attributes belong in the load log only, so no line of the error list may mention them.
  for (int i = 0; i < e->Count(); ++i) EXPECT_EQ(e->Get(i).find("Unknown property"), std::string::npos) << e->Get(i);
  // The two refused values are searched for by their text, so the test doesn't depend on the
  // wording of the messages.
  bool enumError = false, floatError = false;
  for (int i = 0; i < e->Count(); ++i) {
    enumError |= e->Get(i).find("baSideways") != std::string::npos;
    floatError |= e->Get(i).find("abc") != std::string::npos;
  }
  EXPECT_TRUE(enumError) << e->Text();
  EXPECT_TRUE(floatError) << e->Text();
}

TEST_F(ReportFixture, CorruptFilesFailWithAClearError) {
  // Empty input, text that is not XML, and a closing tag that doesn't match its element must all
  // end in the same message.
  for (const char* bad : {"", "garbage", "<?xml?><TrptReport><TTestPage></TrptReport>"}) {
    try {
      Load(bad);
      ADD_FAILURE() << bad;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Invalid file format") << bad;
    }
  }
}

TEST_F(ReportFixture, LoadingKeepsTheObjectsNameAndApplicationOptions) {
  auto* page = new TTestPage(Report.get());
  page->SetName("Page1");
  TStringStream s(std::string(kHeader) + "<TTestPage Name=\"Other\" Width=\"5\"/>");
  page->LoadFromStream(&s);
  // The file's name is ignored when loading into an existing object, since a new name could
  // collide with others in the report. The width is taken over.
  EXPECT_EQ(page->Name(), "Page1");
  EXPECT_DOUBLE_EQ(page->Width(), 5);

  // The memory limit and the temporary folder are set by the application and must survive the
  // values in the file. DoublePass and ConvertNulls belong to the report and are read from it.
  Report->EngineOptions()->MaxMemSize = 33;
  Report->EngineOptions()->TempDir = "/app/tmp";
  Load(std::string(kHeader) +
       "<TrptReport Name=\"\" EngineOptions.MaxMemSize=\"1\" EngineOptions.TempDir=\"/x\" "
       "EngineOptions.DoublePass=\"True\" EngineOptions.ConvertNulls=\"False\" Version=\"1.0\"/>");
  EXPECT_EQ(Report->EngineOptions()->MaxMemSize, 33);
  EXPECT_EQ(Report->EngineOptions()->TempDir, "/app/tmp");
  EXPECT_TRUE(Report->EngineOptions()->SilentMode);
  EXPECT_TRUE(Report->EngineOptions()->DoublePass);
  EXPECT_FALSE(Report->EngineOptions()->ConvertNulls);
  // Version reports the running engine's version and not the one read from the file.
  EXPECT_EQ(Report->Version(), "3.15");
}

TEST_F(ReportFixture, PasswordIsScrambledInTheFileOnly) {
  Report->ReportOptions()->Password = "Key,0";
  std::string text = Save();
  // Saving must not change the password in memory, or a second save would scramble it again.
  EXPECT_EQ(Report->ReportOptions()->Password, "Key,0");
  EXPECT_NE(text.find("ReportOptions.Password=\"A[o&#34;&#38;\""), std::string::npos) << text;
  auto* page = new TTestPage(Report.get());
  page->SetName("Page1");
  // The text is saved again with a page in it, so that PageCount tells a real load from a cleared
  // report.
  text = Save();

  // The callback fills in what was typed and returns true; returning false means that no password
  // was given.
  rptServices().AskPassword = [](std::string& typed) {
    typed = "Key,0";
    return true;
  };
  Load(text);
  EXPECT_EQ(Report->ReportOptions()->Password, "Key,0");
  EXPECT_EQ(Report->PageCount(), 1);

  rptServices().AskPassword = [](std::string& typed) {
    typed = "key,0";
    return true;
  };
  Load(text);
  EXPECT_EQ(Report->PageCount(), 0);  // wrong letter case: the report is cleared silently
  EXPECT_TRUE(Report->ReportOptions()->Password.empty());

  // With a password set, a refused prompt must count as a failed check.
  rptServices().AskPassword = [](std::string&) { return false; };
  EXPECT_FALSE([&] {
    TrptReportOptions o;
    o.Password = "x";
    return o.CheckPassword();
  }());
}

// ---- Options ----

TEST(RptOptions, DefaultsAssignAndClear) {
  TrptEngineOptions a, b;
  b.DestroyForms = false;
  a.MaxMemSize = 5;
  a.DestroyForms = true;
  // Assign copies the options except DestroyForms, which stays as it was in the target.
  b.Assign(&a);
  EXPECT_EQ(b.MaxMemSize, 5);
  EXPECT_FALSE(b.DestroyForms);
  TrptReport r(nullptr);
  r.EngineOptions()->MaxMemSize = 20;
  r.EngineOptions()->SilentMode = true;
  r.PrintOptions()->Copies = 4;
  // Clear puts the report back to its defaults, but keeps the memory limit and silent mode, as
  // loading does too.
  r.Clear();
  EXPECT_EQ(r.EngineOptions()->MaxMemSize, 20);
  EXPECT_TRUE(r.EngineOptions()->SilentMode);
  EXPECT_EQ(r.PrintOptions()->Copies, 1);
  EXPECT_EQ(r.PrintOptions()->Printer, "预设");
  // Eleven low bits set: each preview button is on by default.
  EXPECT_EQ(r.PreviewOptions()->Buttons.Bits(), 0x7FFu);
  EXPECT_EQ(r.ScriptText()->Count(), 3);
  EXPECT_EQ(r.ScriptLanguage, "PascalScript");
  EXPECT_EQ(r.IniFile, "\\Software\\Rede Vivedad");
}

// ---- Variables ----

TEST(RptVariables, Categories) {
  TrptVariables v;
  // Headings and variables share one flat list. A leading blank marks a heading, and the entries
  // up to the next heading belong to it.
  for (const char* n : {" Totals", "A", "B", " Dates", "C"}) v.SetVariables(n, Null());
  TStringList l;
  v.GetCategoriesList(&l);
  EXPECT_EQ(l.CommaText(), "Totals,Dates");
  v.GetVariablesList("totals", &l);
  EXPECT_EQ(l.CommaText(), "A,B");
  // An empty category name matches no heading, so the list is emptied and not left with the
  // earlier result.
  v.GetVariablesList("", &l);
  EXPECT_EQ(l.Count(), 0);
  v.AddVariable("Totals", "X", Variant(1));
  // The new variable goes to the end of its category, before the next heading: " Totals", A, B,
  // then X at index 3.
  EXPECT_EQ(v.IndexOf("X"), 3);
  v.AddVariable("Dates", "Y", Variant(2));
  EXPECT_EQ(v.IndexOf("Y"), v.Count() - 1);
  // When the category doesn't exist, nothing is added at all.
  v.AddVariable("Nope", "Z", Variant(3));
  EXPECT_EQ(v.IndexOf("Z"), -1);
  v.DeleteCategory("TOTALS");
  EXPECT_EQ(v.IndexOf("A"), -1);
  // Deleting a category removes its heading and its variables, so the next heading moves up to
  // index 0.
  EXPECT_EQ(v.IndexOf(" Dates"), 0);
  EXPECT_TRUE(v.GetVariables("absent").IsNull());

  TStringStream s;
  v.SaveToStream(&s);
  EXPECT_NE(s.DataString().find("<variables>"), std::string::npos);
  TrptVariables w;
  // Saving leaves the stream at its end, so it must be rewound before reading.
  s.SetPosition(0);
  w.LoadFromStream(&s);
  EXPECT_EQ(w.Count(), v.Count());
  EXPECT_EQ(VarToStr(w.GetVariables("Y")), "2");
}

// ---- Styles ----

TEST(RptStyles, NamesFilesAndSheets) {
  TrptStyles set;
  set.Name = "Blue";
  set.Add()->SetName("Style1");
  set.Add()->SetName("Style3");
  TrptStyleItem* n = set.Add();
  // Style1 and Style3 exist, so the smallest free number is 2.
  n->MakeUniqueName();
  EXPECT_EQ(n->Name(), "Style2");
  try {
    // Style names are unique without regard to case, just as Find ignores it.
    n->SetName("style1");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Duplicate name");
  }
  set.Items(0)->Color = 0xFF0000;
  set.Items(0)->Frame()->Typ.Include(ftTop);
  TStringStream s;
  set.SaveToStream(&s);
  TrptStyles back;
  s.SetPosition(0);
  back.LoadFromStream(&s);
  EXPECT_EQ(back.Name, "Blue");
  ASSERT_EQ(back.Count(), 3);
  EXPECT_EQ(back.Find("STYLE1")->Color, 0xFF0000);
  EXPECT_TRUE(back.Find("Style1")->Frame()->Typ.Contains(ftTop));

  // Drops the XML header, so that the style element can be repeated inside one stylesheet.
  std::string body = s.DataString().substr(s.DataString().find("<style"));
  TStringStream sheet(std::string(kHeader) + "<stylesheet>" + body + body + "<other/>" + body +
                      "</stylesheet>");
  TrptStyleSheet ss;
  ss.LoadFromStream(&sheet);
  // The three style sets are all kept although they share a name, and the foreign element between
  // them is skipped.
  EXPECT_EQ(ss.Count(), 3);
  EXPECT_NE(ss.Find("blue"), nullptr);
  TStringStream wrong(std::string(kHeader) + "<nostyle/>");
  // A file with another root element doesn't raise an error, but leaves the set empty instead of
  // keeping its earlier three items.
  back.LoadFromStream(&wrong);
  EXPECT_EQ(back.Count(), 0);
}

// ---- Datasets ----

TEST_F(ReportFixture, UserDataSetProtocol) {
  auto* page = new TTestPage(Report.get());
  auto* ds = new TrptUserDataSet(page);
  EXPECT_DOUBLE_EQ(ds->Left(), -10000);
  ds->SetName("Users");
  EXPECT_EQ(ds->UserName(), "Users");
  ds->SetName("Users2");
  // The user name follows the object's name until it is set explicitly; after that, renaming the
  // object leaves it alone.
  EXPECT_EQ(ds->UserName(), "Users2");
  ds->SetUserName("Custom");
  ds->SetName("Users3");
  EXPECT_EQ(ds->UserName(), "Custom");
  try {
    // A name made of blanks only is refused, and the earlier one stays.
    ds->SetUserName("  ");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid property value");
  }
  int nexts = 0;
  ds->OnNext = [&](TObject*) { ++nexts; };
  // The range ends after a number of records. First stands on record 1 and two calls of Next reach
  // 2 and 3. The third only sets Eof without calling OnNext, hence three steps but two events.
  ds->RangeEnd = reCount;
  ds->RangeEndCount = 3;
  ds->First();
  int steps = 0;
  while (!ds->Eof()) {
    ds->Next();
    ++steps;
  }
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(nexts, 2);
  EXPECT_EQ(ds->RecordCount(), 3);
  ds->Fields()->SetText("a\nb");
  EXPECT_TRUE(ds->HasField("B"));
  ds->OnGetValue = [](const std::string& Name, Variant& V) { V = Variant(Name + "!"); };
  EXPECT_EQ(ds->GetDisplayText("a"), "a!");

  // A dataset that goes leaves the report's list.
  Report->DataSets()->Add(ds);
  EXPECT_EQ(Report->DataSetUserName(ds), "Custom");
  // Deleting the dataset also removes its entry from the report's list, so no dangling pointer
  // stays behind.
  delete ds;
  EXPECT_EQ(Report->DataSets()->Count(), 0);
}

TEST_F(ReportFixture, PrepareChecksDatasetsFirst) {
  // An entry that has only a name stands for a dataset that cannot be found. Preparing must stop
  // there with this single error.
  Report->DataSets()->Add(nullptr)->SetDataSetName("Gone");
  EXPECT_FALSE(Report->PrepareReport());
  ASSERT_EQ(Report->Errors()->Count(), 1);
  EXPECT_EQ(Report->Errors()->Get(0), "数据库 \"Gone\" 不存在");
}

// ---- Report script and expressions ----

namespace {
// Adds a page and a registered dataset named a2 to the report, for tests that evaluate
// expressions.
struct ScriptFixture : ReportFixture {
  void SetUp() override {
    // Runs first because it creates the report that the page and dataset are attached to.
    ReportFixture::SetUp();
    Page = new TTestPage(Report.get());
    Page->SetName("Page1");
    Data = new TrptUserDataSet(Page);
    Data->SetName("a2");
    Data->Fields()->SetText("num\ntext\nflag");
    // "flag" never gets a value and so is always null. NullFields makes the other two null as
    // well, and can be changed in the middle of a test because the handler reads it on each call.
    Data->OnGetValue = [this](const std::string& Name, Variant& V) {
      if (Name == "text" && !NullFields) V = Variant(std::string("hello"));
      if (Name == "num" && !NullFields) V = Variant(7);
    };
    Report->DataSets()->Add(Data);
  }
  TTestPage* Page;
  TrptUserDataSet* Data;
  bool NullFields = false;
};
}  // namespace

TEST_F(ScriptFixture, NamesAndExpressions) {
  ASSERT_TRUE(Report->CompileReportScript()) << Report->Errors()->Text();
  EXPECT_EQ(Report->Calc("a2.\"num\"").AsInteger(), 7);
  EXPECT_EQ(Report->Calc("1 + 2 * 3").AsInteger(), 7);
  // A string value set by the application is treated as an expression, so "1+2" evaluates to 3.
  Report->Variables()->SetVariables("V", Variant(std::string("1+2")));
  EXPECT_EQ(Report->Calc("V").AsInteger(), 3);
  // A text with a line break comes back unchanged instead of being evaluated.
  Report->Variables()->SetVariables("Two", Variant(std::string("a\r\nb")));
  EXPECT_EQ(Report->Calc("Two").AsString(), "a\r\nb");
  // The event supplies names that the report does not know itself.
  Report->OnGetValue = [](const std::string& Name, Variant& V) {
    if (Name == "Studio") V = Variant(std::string("Rose"));
  };
  EXPECT_EQ(Report->Calc("Studio").AsString(), "Rose");

  NullFields = true;
  // ConvertNulls is on by default, so a null field counts as 0 in expressions. With the option off
  // below, the null itself comes through.
  EXPECT_EQ(Report->Calc("a2.\"num\"").AsInteger(), 0);
  EXPECT_EQ(Report->Calc("a2.\"flag\"").AsInteger(), 0);
  Report->EngineOptions()->ConvertNulls = false;
  EXPECT_TRUE(Report->Calc("a2.\"num\"").IsNull());
}

TEST_F(ScriptFixture, ExpressionCacheCompilesOncePerDistinctText) {
  ASSERT_TRUE(Report->CompileReportScript());
  TrptExpressionCache* cache = Report->ExpressionCache();
  EXPECT_EQ(Report->Calc("'Yes' + 'no'").AsString(), "Yesno");
  EXPECT_EQ(Report->Calc("'Yes' + 'no'").AsString(), "Yesno");
  // The second call reused the compiled expression. The counts that follow grow by one for each
  // new text, not for each call.
  EXPECT_EQ(cache->CompileCount(), 1);
  EXPECT_EQ(Report->Calc("1 + 1").AsInteger(), 2);
  EXPECT_EQ(Report->Calc("1 + 1").AsInteger(), 2);
  EXPECT_EQ(cache->CompileCount(), 2);
  // Texts that differ only inside string literals are different expressions.
  EXPECT_EQ(Report->Calc("'YES' + 'no'").AsString(), "YESno");
  EXPECT_EQ(cache->CompileCount(), 3);
  // Outside literals letter case does not matter.
  EXPECT_EQ(Report->Calc("LENGTH('abc')").AsInteger(), 3);
  EXPECT_EQ(Report->Calc("length('abc')").AsInteger(), 3);
  EXPECT_EQ(cache->CompileCount(), 4);
  ASSERT_TRUE(Report->CompileReportScript());
  // Compiling the script empties the cache and resets its count, so even a text used before is
  // compiled again.
  EXPECT_EQ(cache->CompileCount(), 0);
  Report->Calc("1 + 1");
  EXPECT_EQ(cache->CompileCount(), 1);
}

TEST_F(ScriptFixture, CachedFunctionIsNotReusedInAnotherScope) {
  // Two procedures with a local X each: the expression text is the same, the names are not.
  Report->ScriptText()->SetText(
      "procedure A; var X: Integer; begin X := 1; end;\n"
      "procedure B; var X: Integer; begin X := 2; end;\n"
      "begin end.");
  ASSERT_TRUE(Report->CompileReportScript()) << Report->Errors()->Text();
  auto* a = dynamic_cast<TscProcVariable*>(Report->Script()->FindLocal("A"));
  auto* b = dynamic_cast<TscProcVariable*>(Report->Script()->FindLocal("B"));
  ASSERT_TRUE(a && b);
  // The procedures never run here, so the test puts the values into their local variables itself.
  a->LocalScope->FindLocal("X")->SetValue(Variant(1));
  b->LocalScope->FindLocal("X")->SetValue(Variant(2));
  EXPECT_EQ(Report->Calc("X + 10", a->LocalScope).AsInteger(), 11);
  // A cache that looked only at the text would reuse the function bound to A's X and give 11 here.
  EXPECT_EQ(Report->Calc("X + 10", b->LocalScope).AsInteger(), 12);
}

TEST_F(ScriptFixture, ScriptSetStoresDataThatIsNeverExecuted) {
  Report->ScriptText()->SetText("begin Set('Name', '1+1'); end.");
  ASSERT_TRUE(Report->CompileReportScript()) << Report->Errors()->Text();
  // Compiling doesn't run the script. Set takes effect only when the main block is executed.
  Report->Script()->Execute();
  // The value set from a script comes back as the text "1+1" and not as 2, in contrast to a string
  // the application puts into Variables.
  EXPECT_EQ(Report->Calc("Name").AsString(), "1+1");
  EXPECT_EQ(Report->Calc("Get('Name')").AsString(), "1+1");
}

TEST_F(ScriptFixture, IifEvaluatesOnlyTheChosenBranch) {
  ASSERT_TRUE(Report->CompileReportScript());
  // The branch that isn't chosen would divide by zero, so evaluating both would raise an error.
  EXPECT_EQ(Report->Calc("IIF(False, 1 div 0, 2)").AsInteger(), 2);
  EXPECT_EQ(Report->Calc("IIF(1 < 2, 'a', 1 div 0)").AsString(), "a");
}

TEST_F(ScriptFixture, ErrorsCarryTheExactTexts) {
  Report->ScriptText()->SetText("begin x := ; end.");
  EXPECT_FALSE(Report->CompileReportScript());
  ASSERT_EQ(Report->Errors()->Count(), 1);
  EXPECT_EQ(Report->Errors()->Get(0).rfind("Script 错误在 1:", 0), 0u) << Report->Errors()->Get(0);

  Report->Errors()->Clear();
  Report->ScriptText()->SetText("begin end.");
  ASSERT_TRUE(Report->CompileReportScript());
  // The name of the current object is put in front of an expression's error, so the reader can
  // tell where it arose.
  Report->CurObjectName = "Memo1";
  try {
    Report->Calc("nosuch.\"field\" + 1");
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message().rfind("Memo1: 运算式错误 'nosuch.\"field\" + 1': ", 0), 0u) << e.Message();
  }
  // The error is both raised and recorded in the list, exactly once.
  EXPECT_EQ(Report->Errors()->Count(), 1);
  Report->CurObjectName.clear();
  Report->Errors()->Clear();
  // A missing name in Get is milder than a faulty expression: the result is null and the error is
  // only recorded.
  EXPECT_TRUE(Report->Calc("Get('Missing')").IsNull());
  EXPECT_EQ(Report->Errors()->Get(0), "未知的变量或数据库字段: Missing");
}

TEST_F(ScriptFixture, SelfReferringVariableFailsInsteadOfRecursing) {
  ASSERT_TRUE(Report->CompileReportScript());
  // The value is an expression that names the variable itself, so evaluating it leads back to the
  // start. This must end in an exception before the stack runs out.
  Report->Variables()->SetVariables("Loop", Variant(std::string("Loop")));
  EXPECT_THROW(Report->Calc("Loop"), Exception);
}

TEST_F(ScriptFixture, EventsCallScriptProceduresWithTheObject) {
  Report->ScriptText()->SetText(
      "var Seen: Integer;\n"
      "procedure Clicked(Sender: Variant; Button, Shift: Integer; var Modified: Boolean);\n"
      "begin Seen := Button + Shift; Modified := True; end;\n"
      "begin end.");
  ASSERT_TRUE(Report->CompileReportScript()) << Report->Errors()->Text();
  auto* v = new TTestView(Page);
  // Events are bound by the name of the script procedure.
  v->OnPreviewClick = "Clicked";
  bool modified = false;
  // The arguments go to the procedure in this order, so Seen becomes 1 + 4 = 5. Modified is a var
  // parameter, and its new value must come back into the C++ variable.
  Report->DoPreviewClick(v, 1, 4, modified);
  EXPECT_TRUE(modified);
  EXPECT_EQ(Report->Script()->FindLocal("Seen")->GetValue().AsInteger(), 5);
}

// ---- Export protocol ----

namespace {
// Writes one short mark for each call it gets: S for Start, p and f around a page, o for an object
// and F for Finish. The whole order of calls can then be compared as one string.
class TTestFilter : public TrptCustomExportFilter {
public:
  using TrptCustomExportFilter::TrptCustomExportFilter;
  bool StartResult = true;
  int FailOnPage = -1;
  bool ReportFailure = false;  // fails in Finish as a filter does that cannot write its file
  std::string Log;
  bool Start() override {
    Log += "S";
    return StartResult;
  }
  // Keeps the page number, because ExportObject isn't told which page it is on and needs it to
  // decide whether to fail.
  void StartPage(TrptPage*, int I) override { Log += "p" + IntToStr(I); Current = I; }
  void ExportObject(TrptComponent*) override {
    if (Current == FailOnPage) throw Exception("fail");
    Log += "o";
  }
  // "!" marks a call made knowing that the export failed.
  void FinishPage(TrptPage*, int I) override { Log += "f" + IntToStr(I) + (Failed ? "!" : ""); }
  void Finish() override {
    Log += std::string("F") + (Failed ? "!" : "");
    if (ReportFailure) Failed = true;
  }
  int Current = 0;
};
}  // namespace

TEST_F(ReportFixture, ExportFilterRegistryAndProtocol) {
  // Only differences from this count are checked, because other filters may be registered already.
  int before = rptExportFilterRegistry().Count();
  {
    // An ordinary filter enters itself in the registry when constructed and leaves it when
    // destroyed at the end of this block. The one made with TUnregistered never enters it.
    TTestFilter registered(nullptr);
    EXPECT_EQ(rptExportFilterRegistry().Count(), before + 1);
    TTestFilter internal(TrptCustomExportFilter::TUnregistered{});
    EXPECT_EQ(rptExportFilterRegistry().Count(), before + 1);
    EXPECT_TRUE(registered.ShowDialog);
    EXPECT_TRUE(registered.UseFileCache);
  }
  EXPECT_EQ(rptExportFilterRegistry().Count(), before);

  auto* p1 = new TTestPage(Report.get());
  new TTestView(p1);
  auto* p2 = new TTestPage(Report.get());
  new TTestView(p2);
  TTestFilter f(TrptCustomExportFilter::TUnregistered{});
  f.StartResult = false;
  // When Start returns false, no page is exported, Finish is not called and the result is false.
  EXPECT_FALSE(rptRunExportFilter(&f, Report.get(), {p1, p2}));
  EXPECT_EQ(f.Log, "S");
  f.Log.clear();
  f.StartResult = true;
  f.FailOnPage = 1;
  EXPECT_THROW(rptRunExportFilter(&f, Report.get(), {p1, p2}), Exception);
  // The object on page 1 throws before its "o" is logged. The page and the export are still
  // finished, both with Failed set, and only then does the exception reach the caller.
  EXPECT_EQ(f.Log, "Sp0of0p1f1!F!");
  // The flag is cleared for the next export; a failure the filter reports itself is a failure.
  f.Log.clear();
  f.FailOnPage = -1;
  EXPECT_TRUE(rptRunExportFilter(&f, Report.get(), {p1, p2}));
  EXPECT_EQ(f.Log, "Sp0of0p1of1F");
  f.Log.clear();
  f.ReportFailure = true;
  // The calls are the same as in the successful run, and no "!" appears because Finish sets Failed
  // only after logging. The result alone shows the failure.
  EXPECT_FALSE(rptRunExportFilter(&f, Report.get(), {p1, p2}));
  EXPECT_EQ(f.Log, "Sp0of0p1of1F");
}

// ---- One-line object texts (prepared pages, clipboard) ----

TEST_F(ReportFixture, ObjectTextsAndSingleElements) {
  auto* page = new TTestPage(Report.get());
  page->SetName("Page1");
  auto* v = new TTestView(page);
  v->SetName("Memo1");
  v->SetBounds(1, 2, 3, 4);
  v->Caption = "a<b";
  TrptXMLSerializer s;
  s.RefRoot = Report.get();
  std::string text = s.ObjectToText(v);
  // The text starts with the class name and has no "<", so it is not a complete XML element.
  EXPECT_EQ(text.rfind("TTestView Left=\"1\" Top=\"2\"", 0), 0u) << text;
  EXPECT_NE(text.find("Caption=\"a&#60;b\""), std::string::npos);

  // The new object becomes a child of the given page and is counted in its Objects below.
  TrptComponent* copy = s.ObjectFromText(page, text);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Parent(), page);
  EXPECT_EQ(static_cast<TTestView*>(copy)->Caption, "a<b");
  EXPECT_DOUBLE_EQ(copy->Height(), 4);
  EXPECT_EQ(copy->Diff(v), "");
  EXPECT_EQ(s.ObjectFromText(page, "   "), nullptr);
  // A single object of an unknown class raises an exception, while a report load records the error
  // and goes on.
  EXPECT_THROW(s.ObjectFromText(page, "TNoSuchClass a=\"1\""), EClassNotFound);

  TStringStream stream;
  TrptXMLSerializer w(&stream);
  w.RefRoot = Report.get();
  w.WriteComponent(v);
  w.WriteComponent(v);
  // Elements are written one after another without line breaks, and the reader must find the start
  // of the second by itself.
  EXPECT_EQ(stream.DataString().find('\n'), std::string::npos);
  stream.SetPosition(0);
  TrptXMLSerializer r(&stream);
  EXPECT_NE(r.ReadComponent(page), nullptr);
  EXPECT_NE(r.ReadComponent(page), nullptr);
  // At the end of the stream the result is null, which is how a reading loop knows when to stop.
  EXPECT_EQ(r.ReadComponent(page), nullptr);
  // The original, the copy made from text and the two objects read from the stream make four.
  EXPECT_EQ(page->Objects.size(), 4u);

  // With nothing to compare against, the attributes are written in full, and without the tag's
  // closing characters.
  std::string full = v->FullDiff(nullptr);
  EXPECT_EQ(full.rfind("Left=\"1\"", 0), 0u) << full;
  EXPECT_EQ(full.find("/>"), std::string::npos);
}

TEST_F(ReportFixture, AssignCopiesAnObjectWithoutItsChildren) {
  auto* page = new TTestPage(Report.get());
  auto* a = new TTestView(page);
  a->SetBounds(5, 6, 7, 8);
  a->Caption = "x";
  new TTestView(a);
  auto* b = new TTestView(page);
  b->Assign(a);
  EXPECT_EQ(b->Caption, "x");
  EXPECT_DOUBLE_EQ(b->Left(), 5);
  // Assign copies the properties only, so the child of a must not appear here. AssignWithChildren
  // copies it as well.
  EXPECT_TRUE(b->Objects.empty());
  b->AssignWithChildren(a);
  EXPECT_EQ(b->Objects.size(), 1u);
}

TEST_F(ReportFixture, DamagedPropDataEndsQuietly) {
  Load(std::string(kHeader) +
       "<TrptReport Name=\"\" PropData=\"0844617461736574730101 0CFFFFFF7F41\" ScriptLanguage=\"JScript\"/>");
  // The damaged data costs only the dataset list; the attribute after it is still read.
  EXPECT_EQ(Report->ScriptLanguage, "JScript");
  EXPECT_EQ(Report->DataSets()->Count(), 0);
  Load(std::string(kHeader) + "<TrptReport Name=\"\" PropData=\"ZZZZ\"/>");
  // The second file names no language, so the default is back. The JScript of the first load must
  // not linger.
  EXPECT_EQ(Report->ScriptLanguage, "PascalScript");
}
