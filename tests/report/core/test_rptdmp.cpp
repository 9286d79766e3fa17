// Dot-matrix objects: grid snapping, page paper and margins, the page's font style passed to the
// objects that follow its font, stored form in .rp3 files, differences and prepared pages.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include <string>

#include "platform/rtl/fileutils.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/vcl/graphics.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptdmp.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptregistry.h"
#include "report/core/rptxml.h"
#include "tests/support/xmllint.h"
#include "script/sc_iinterpreter.h"

namespace {

// Each test gets a fresh report holding one dot-matrix page with one band, and Add puts its
// objects on that band. RoundTrip fills File, which FileText then reads and TearDown deletes, so
// the three belong together.
class DMPFixture : public ::testing::Test {
protected:
  void SetUp() override {
    rptInstallEngine();
    Report = std::make_unique<TrptReport>(nullptr);
    Report->EngineOptions()->SilentMode = true;
    Report->DotMatrixReport = true;
    Page = new TrptDMPPage(Report.get());
    Page->SetName("Page1");
    Band = new TrptMasterData(Report.get());
    Band->SetName("Band1");
    Band->SetParent(Page);
    // The fixture attaches no data set, so this count is what gives the band a row when a test
    // prepares the report.
    Band->SetRowCount(1);
    // One row of 17 pixels down and two rows high. The frame test adds this top to its object's
    // own, so a change here moves the pixels it probes.
    Band->SetTop(17);
    Band->SetHeight(34);
  }
  // File stays empty unless the test called RoundTrip, and then there is nothing to delete.
  void TearDown() override {
    Report.reset();
    if (!File.empty()) DeleteFile(File);
  }
  // The report is the owner of the new object, so tests use the pointer without deleting it. The
  // name matters: FindObject and the prepared pages' dictionary are searched by it later.
  template <class T> T* Add(const std::string& Name) {
    auto* o = new T(Report.get());
    o->SetName(Name);
    o->SetParent(Band);
    return o;
  }
  // Saves the report to a .rp3 file and loads it into a fresh report.
  std::unique_ptr<TrptReport> RoundTrip() {
    // Kept in the fixture rather than in a local, so that FileText can read the same file and
    // TearDown can remove it.
    File = GetTempFileName(GetTempPath(), "rdmp");
    Report->SaveToFile(File);
    auto other = std::make_unique<TrptReport>(nullptr);
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot stand in a
    // function that returns one.
    EXPECT_TRUE(other->LoadFromFile(File));
    EXPECT_EQ(other->Errors()->Count(), 0);
    return other;
  }
  // Needs RoundTrip to have run first, since that is what names and writes the file. The bytes are
  // returned as stored, so a test can check which attributes were written and not just what
  // loading makes of them.
  std::string FileText() const {
    TFileStream f(File, fmOpenRead);
    std::string s(static_cast<size_t>(f.Size()), '\0');
    f.ReadBuffer(s.data(), static_cast<int64_t>(s.size()));
    return s;
  }
  std::unique_ptr<TrptReport> Report;
  // Page and Band belong to the report and are not deleted here. They dangle once TearDown has
  // reset it.
  TrptDMPPage* Page = nullptr;
  TrptMasterData* Band = nullptr;
  std::string File;
};

}  // namespace

TEST_F(DMPFixture, RptDMPObjectsSnapToTheCharacterGrid) {
  auto* text = Add<TrptDMPMemoView>("Text1");
  auto* line = Add<TrptDMPLineView>("Line1");
  auto* cmd = Add<TrptDMPCommand>("Cmd1");
  // One row of the table: a setter and getter for a single coordinate, the value put in and the
  // grid value expected back. The lambdas hold references to the test's local pointers, so the
  // table must not outlive the test body.
  struct Case {
    const char* What;
    std::function<void(Extended)> Set;
    std::function<Extended()> Get;
    Extended In, Out;
  };
  // A cell is 9.6 wide and 17 high. Text and commands go to the nearest cell: 25 / 9.6 = 2.6 gives
  // 3 columns, 28.8. Line positions fall on half cells: 10 / 9.6 = 1.04 is cut to 1 and gets half
  // a cell more, 1.5 columns or 14.4. Below zero the half is added away from zero, so -10 gives
  // -14.4. A line's width is rounded like text: 34 / 9.6 = 3.54 gives 4 columns, 38.4.
  const std::vector<Case> cases = {
      {"text left", [&](Extended v) { text->SetLeft(v); }, [&] { return text->Left(); }, 20, 19.2},
      {"text left at a half goes to even", [&](Extended v) { text->SetLeft(v); }, [&] { return text->Left(); }, 24, 19.2},
      {"text left past a half", [&](Extended v) { text->SetLeft(v); }, [&] { return text->Left(); }, 25, 28.8},
      {"text top", [&](Extended v) { text->SetTop(v); }, [&] { return text->Top(); }, 25, 17},
      {"text width", [&](Extended v) { text->SetWidth(v); }, [&] { return text->Width(); }, 30, 28.8},
      {"text height", [&](Extended v) { text->SetHeight(v); }, [&] { return text->Height(); }, 40, 34},
      {"line left", [&](Extended v) { line->SetLeft(v); }, [&] { return line->Left(); }, 10, 14.4},
      {"line left below zero", [&](Extended v) { line->SetLeft(v); }, [&] { return line->Left(); }, -10, -14.4},
      {"line top", [&](Extended v) { line->SetTop(v); }, [&] { return line->Top(); }, 20, 25.5},
      {"line width", [&](Extended v) { line->SetWidth(v); }, [&] { return line->Width(); }, 34, 38.4},
      {"command left", [&](Extended v) { cmd->SetLeft(v); }, [&] { return cmd->Left(); }, 14, 9.6},
      {"command top", [&](Extended v) { cmd->SetTop(v); }, [&] { return cmd->Top(); }, 9, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    c.Set(c.In);
    EXPECT_NEAR(c.Get(), c.Out, 1e-9);
    // A stored position reads back as itself.
    c.Set(c.Get());
    // This matters most for lines. 14.4 is 1.5 columns, and cutting that to 1 and adding the half
    // gives 14.4 again, while rounding it to 2 first would push the line on to 24.
    EXPECT_NEAR(c.Get(), c.Out, 1e-9);
  }
  // Right-aligned text is cut toward zero, right-aligned lines rounded and moved half a cell back.
  text->Align = baRight;
  // 28 / 9.6 = 2.92, which is cut to 2 columns. Rounding to the nearest would give 28.8, so the
  // input tells the two rules apart.
  text->SetLeft(28);
  EXPECT_NEAR(text->Left(), 19.2, 1e-9);
  line->Align = baRight;
  // 1.04 columns becomes 1, less the half cell: 4.8, where the same input gave 14.4 without the
  // alignment.
  line->SetLeft(10);
  EXPECT_NEAR(line->Left(), 4.8, 1e-9);
  line->Align = baWidth;
  // With baWidth the width is cut instead of rounded: 3.54 columns gives 3, where the table above
  // expects 4 for the same 34.
  line->SetWidth(34);
  EXPECT_NEAR(line->Width(), 28.8, 1e-9);
}

TEST_F(DMPFixture, RptDMPPagePaperAndMarginsFollowTheGrid) {
  // Pixels per unit of paper size. Paper sizes and margins are divided by it, while Width and
  // Height stay in pixels.
  const double P = 3.77953;
  Page->SetDefaults();
  EXPECT_EQ(Page->PaperSize(), 9);
  EXPECT_NEAR(Page->PaperWidth(), 82 * 9.6 / P, 1e-9);
  EXPECT_NEAR(Page->PaperHeight(), 66 * 17 / P, 1e-9);
  EXPECT_NEAR(Page->LeftMargin, 9.6 / P, 1e-9);
  EXPECT_NEAR(Page->RightMargin, 9.6 / P, 1e-9);
  EXPECT_NEAR(Page->TopMargin, 17 / P, 1e-9);
  EXPECT_NEAR(Page->BottomMargin, 17 / P, 1e-9);
  // 82 * 9.6 is 787.2, and the page reports whole pixels.
  EXPECT_EQ(Page->Width(), 787);  // 82 columns of 9.6 pixels
  EXPECT_EQ(Page->Height(), 1122);
  // Setting a size rounds to whole columns and rows.
  Page->SetPaperWidth(100);
  // 100 * 3.77953 / 9.6 = 39.4, so 39 columns. The height below works alike: 377.953 / 17 = 22.2,
  // so 22 rows.
  EXPECT_NEAR(Page->PaperWidth(), 39 * 9.6 / P, 1e-9);
  Page->SetPaperHeight(100);
  EXPECT_NEAR(Page->PaperHeight(), 22 * 17 / P, 1e-9);
  Page->SetPaperSize(9);
  EXPECT_EQ(Page->PaperSize(), 9);
  // Choosing size 9 gives 83 columns, although SetDefaults reports the same size with 82. The two
  // are not interchangeable, and a call to SetPaperSize after SetDefaults widens the page by a
  // column.
  EXPECT_NEAR(Page->PaperWidth(), 83 * 9.6 / P, 1e-9);
  EXPECT_NEAR(Page->PaperHeight(), 66 * 17 / P, 1e-9);
  // The page's font is the fixed-pitch screen font.
  EXPECT_EQ(Page->Font()->Name(), "Courier New");
  EXPECT_EQ(Page->Font()->Size(), 12);
}

TEST_F(DMPFixture, RptDMPPageStylePassesToObjectsThatFollowItsFont) {
  auto* follower = Add<TrptDMPMemoView>("Text1");
  auto* line = Add<TrptDMPLineView>("Line1");
  auto* own = Add<TrptDMPMemoView>("Text2");
  // Setting a style on the object itself switches its ParentFont off, which is why the page's
  // change further down passes it by.
  own->SetFontStyle(TrptDMPFontStyles{fsxCondensed});
  EXPECT_FALSE(own->ParentFont());
  EXPECT_TRUE(follower->ParentFont());
  Page->SetFontStyle(TrptDMPFontStyles{fsxBold, fsxWide});
  EXPECT_EQ(follower->FontStyle(), (TrptDMPFontStyles{fsxBold, fsxWide}));
  EXPECT_EQ(line->FontStyle(), (TrptDMPFontStyles{fsxBold, fsxWide}));
  EXPECT_EQ(own->FontStyle(), TrptDMPFontStyles{fsxCondensed});
  EXPECT_TRUE(follower->Font()->Style().Contains(fsBold));
  // A style handed down by the page leaves ParentFont on, unlike one set on the object directly,
  // so the follower keeps following later changes.
  EXPECT_TRUE(follower->ParentFont());
  EXPECT_FALSE(own->Font()->Style().Contains(fsBold));
  EXPECT_EQ(own->Font()->Name(), "Courier New");
  // Italic and underline reach the screen font; the character-printer styles do not.
  own->SetFontStyle(TrptDMPFontStyles{fsxItalic, fsxUnderline, fsx15cpi});
  EXPECT_EQ(own->Font()->Style(), (TFontStyles{fsItalic, fsUnderline}));
  // The condensed pitch must not leak into the screen layout either: spacing and gap keep these
  // values whatever printer style is set.
  EXPECT_EQ(own->CharSpacing, 0);
  EXPECT_EQ(own->GapX, 0);
  EXPECT_EQ(own->LineSpacing, 1);
  // Turning ParentFont back on takes the page's style again.
  own->SetParentFont(true);
  EXPECT_EQ(own->FontStyle(), (TrptDMPFontStyles{fsxBold, fsxWide}));
}

TEST_F(DMPFixture, RptDMPObjectsRoundTripThroughAnRp3File) {
  Page->SetDefaults();
  Page->SetFontStyle(TrptDMPFontStyles{fsxBold});
  auto* follower = Add<TrptDMPMemoView>("Text1");
  // The positions and sizes given to these objects are already on the grid (19.2 is 2 columns,
  // 124.8 is 13, and the line's 4.8 and 8.5 are half cells), so snapping leaves them alone and the
  // loaded values can be compared with the same numbers.
  follower->SetBounds(19.2, 0, 96, 17);
  follower->SetText("Customer");
  auto* own = Add<TrptDMPMemoView>("Text2");
  own->SetBounds(124.8, 17, 48, 17);
  own->SetFontStyle(TrptDMPFontStyles{fsxCondensed, fsx12cpi});
  auto* line = Add<TrptDMPLineView>("Line1");
  line->SetBounds(4.8, 8.5, 96, 0);
  line->SetFontStyle(TrptDMPFontStyles{fsxItalic});
  auto* cmd = Add<TrptDMPCommand>("Cmd1");
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x1b
  // escape. The command is four bytes long, two of them control characters that have to survive
  // the file.
  cmd->Command = std::string("\x1b@\x1b" "E", 4);
  auto other = RoundTrip();
  std::string text = FileText();
  // An object that follows the page's font does not store a style of its own.
  size_t at = text.find("Name=\"Text1\"");
  ASSERT_NE(at, std::string::npos);
  // Looks at the part of the element from its name up to the closing bracket, so a FontStyle
  // belonging to the page or to Text2 is not mistaken for this object's.
  EXPECT_EQ(text.substr(at, text.find('>', at) - at).find("FontStyle"), std::string::npos);

  auto* page = dynamic_cast<TrptDMPPage*>(other->FindObject("Page1"));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->FontStyle(), TrptDMPFontStyles{fsxBold});
  EXPECT_NEAR(page->PaperWidth(), Page->PaperWidth(), 1e-6);
  auto* t1 = dynamic_cast<TrptDMPMemoView*>(other->FindObject("Text1"));
  auto* t2 = dynamic_cast<TrptDMPMemoView*>(other->FindObject("Text2"));
  auto* l1 = dynamic_cast<TrptDMPLineView*>(other->FindObject("Line1"));
  auto* c1 = dynamic_cast<TrptDMPCommand*>(other->FindObject("Cmd1"));
  // Stops here if an object is missing or came back as another class, before the pointers are
  // used.
  ASSERT_TRUE(t1 && t2 && l1 && c1);
  // The file holds no style for Text1, so this bold can only have come from the loaded page, with
  // ParentFont still on.
  EXPECT_EQ(t1->FontStyle(), TrptDMPFontStyles{fsxBold});
  EXPECT_TRUE(t1->ParentFont());
  EXPECT_NEAR(t1->Left(), 19.2, 1e-9);
  EXPECT_EQ(t1->Memo()->Get(0), "Customer");
  EXPECT_EQ(t2->FontStyle(), (TrptDMPFontStyles{fsxCondensed, fsx12cpi}));
  EXPECT_FALSE(t2->ParentFont());
  EXPECT_NEAR(t2->Left(), 124.8, 1e-9);
  EXPECT_NEAR(t2->Top(), 17, 1e-9);
  EXPECT_EQ(l1->FontStyle(), TrptDMPFontStyles{fsxItalic});
  EXPECT_NEAR(l1->Left(), 4.8, 1e-9);
  EXPECT_NEAR(l1->Top(), 8.5, 1e-9);
  EXPECT_EQ(c1->Command, cmd->Command);
}

TEST_F(DMPFixture, RptDMPDifferencesCarryStyleAndCommand) {
  auto* text = Add<TrptDMPMemoView>("Text1");
  // Created without an owner, so the test deletes it itself at the end.
  auto* ref = new TrptDMPMemoView(nullptr);
  text->SetFontStyle(TrptDMPFontStyles{fsxBold, fsxCondensed});
  std::string d = text->Diff(ref);
  // The set is written as the sum of its members' bits: 1 for fsxBold and 32 for fsxCondensed.
  EXPECT_NE(d.find(" FontStyle=\"33\""), std::string::npos) << d;
  // Compared with itself an object has no difference in style, so the attribute is left out.
  EXPECT_EQ(ref->Diff(ref).find("FontStyle"), std::string::npos);
  auto* cmd = Add<TrptDMPCommand>("Cmd1");
  TrptDMPCommand cref(nullptr);
  cmd->Command = std::string("\x1b@", 2);
  EXPECT_NE(cmd->Diff(&cref).find(" Command=\"" + rptEscapeAttr(std::string("\x1b@", 2)) + "\""), std::string::npos);
  cmd->Command = "a\"b";
  // A quote inside the command has to be escaped, or it would end the attribute early.
  EXPECT_NE(cmd->Diff(&cref).find(" Command=\"a&#34;b\""), std::string::npos);
  EXPECT_EQ(cref.Diff(&cref).find("Command"), std::string::npos);
  delete ref;
  EXPECT_EQ(text->GetKindCaption(), "Dot-matrix Text object");
  EXPECT_EQ(cmd->GetKindCaption(), "Dot-matrix Command object");
}

TEST_F(DMPFixture, RptDMPPreparedPagesCarryStyleAndCommandForTextOutput) {
  Page->SetDefaults();
  Page->SetFontStyle(TrptDMPFontStyles{fsxWide});
  auto* own = Add<TrptDMPMemoView>("Text1");
  own->SetBounds(0, 0, 96, 17);
  own->SetText("Total");
  // Differs from the page's style on purpose, so the checks below can tell the object's own value
  // from one taken over from the page.
  own->SetFontStyle(TrptDMPFontStyles{fsxBold, fsx15cpi});
  auto* cmd = Add<TrptDMPCommand>("Cmd1");
  cmd->Command = std::string("\x1b" "E", 2);
  ASSERT_TRUE(Report->PrepareReport());
  TMemoryStream s;
  Report->PreviewPages()->SaveToStream(&s);
  std::string pp(static_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
  EXPECT_EQ(XmlLintErrors(pp), "");
  // The page element carries the page's style.
  TrptXMLDocument doc;
  // Saving leaves the stream at its end, so it is rewound before each of the two reads.
  s.SetPosition(0);
  doc.LoadFromStream(&s);
  TrptXMLItem* page = doc.Root()->FindItem("previewpages")->GetItems(0);
  EXPECT_EQ(page->Prop("FontStyle"), "64") << pp;
  // Each printed object is its source object (named in the dictionary) with its differences: the
  // text's own style and the command's text are read from the two together, as a character
  // printer reads them.
  TrptXMLItem* dictionary = doc.Root()->FindItem("dictionary");
  TrptXMLItem* source = doc.Root()->FindItem("sourcepages")->GetItems(0);
  std::map<std::string, std::string> printed;  // template object name -> attributes, own first
  for (int i = 0; i < page->Count(); ++i) {
    TrptXMLItem* o = page->GetItems(i);
    // A printed element's tag is a short name that the dictionary maps to the path of the source
    // object.
    const int d = dictionary->IndexOfName(o->ElementName);
    ASSERT_GE(d, 0) << o->ElementName;
    const std::string path = dictionary->GetItems(d)->Prop("name");
    // Keeps what follows the first dot. Without a dot, find returns npos, and npos + 1 wraps to 0,
    // so the whole path is kept.
    const std::string name = path.substr(path.find('.') + 1);
    // Searches the source page depth first, since the objects are nested inside their band. It is
    // a std::function because the lambda has to call itself by name.
    std::function<TrptXMLItem*(TrptXMLItem*)> find = [&](TrptXMLItem* It) -> TrptXMLItem* {
      if (SameText(It->Prop("Name"), name)) return It;
      for (int k = 0; k < It->Count(); ++k)
        if (TrptXMLItem* f = find(It->GetItems(k))) return f;
      return nullptr;
    };
    TrptXMLItem* src = find(source);
    ASSERT_NE(src, nullptr) << path;
    // The order is what makes the lookup below work: the printed object's attributes come first,
    // then those of its source, so an attribute present in both is found with the printed value.
    printed[name] = o->AttrText.str() + " " + src->AttrText.str();
  }
  auto attr = [&](const std::string& Object, const std::string& Name) {
    TrptXMLItem it;
    it.AttrText = printed[Object];
    return it.Prop(Name);  // the first: the printed object's own value wins over its source's
  };
  // 1 for fsxBold plus 256 for fsx15cpi, with no trace of the page's 64.
  EXPECT_EQ(attr("Text1", "FontStyle"), "257") << printed["Text1"];
  EXPECT_EQ(attr("Cmd1", "Command"), std::string("\x1b" "E", 2)) << printed["Cmd1"];
  // And read back by the prepared pages, the objects are the printed ones.
  TrptPreviewPages loaded(Report.get());
  s.SetPosition(0);
  loaded.LoadFromStream(&s);
  TrptPage* p = loaded.PageAt(0);
  ASSERT_NE(p, nullptr);
  TrptDMPMemoView* text = nullptr;
  TrptDMPCommand* command = nullptr;
  // Both objects are looked for by class, directly among the objects of the loaded page. The test
  // puts one of each on the band, so no name is needed.
  for (TrptComponent* c : p->Objects) {
    if (auto* t = dynamic_cast<TrptDMPMemoView*>(c)) text = t;
    if (auto* k = dynamic_cast<TrptDMPCommand*>(c)) command = k;
  }
  ASSERT_NE(text, nullptr);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(text->FontStyle(), (TrptDMPFontStyles{fsxBold, fsx15cpi}));
  EXPECT_EQ(command->Command, std::string("\x1b" "E", 2));
}

TEST(RptDMPRegistration, PaletteEntriesAndScriptNames) {
  TrptReport report(nullptr);  // starts the report library
  // Counts matches over the whole registry. The image checks sit inside the matches, so without
  // this count a class missing from the registry would go unnoticed.
  int found = 0;
  for (int i = 0; i < rptObjectRegistry().Count(); ++i) {
    const TrptObjectItem& it = rptObjectRegistry().GetItems(i);
    if (it.ClassRef == TrptDMPMemoView::StaticClass()) { EXPECT_EQ(it.ButtonImageIndex, 2); ++found; }
    if (it.ClassRef == TrptDMPLineView::StaticClass()) { EXPECT_EQ(it.ButtonImageIndex, 5); ++found; }
    if (it.ClassRef == TrptDMPCommand::StaticClass()) { EXPECT_EQ(it.ButtonImageIndex, 53); ++found; }
  }
  EXPECT_EQ(found, 3);
  EXPECT_NE(GetClass("TrptDMPPage"), nullptr);
  EXPECT_NE(GetClass("TrptDMPCommand"), nullptr);
  for (const char* name : {"TrptDMPMemoView", "TrptDMPLineView", "TrptDMPPage", "TrptDMPFontStyles"})
    EXPECT_NE(scGlobalScript()->Find(name), nullptr) << name;
  // Compiled before the two expressions are evaluated, and a failure ends the test here.
  ASSERT_TRUE(report.CompileReportScript());
  EXPECT_DOUBLE_EQ(report.Calc("rp1CharX").AsFloat(), 9.6);
  EXPECT_EQ(report.Calc("fsx15cpi").AsInteger(), 256);  // set members are their bits
}

TEST_F(DMPFixture, RptDMPTextFrameRunsHalfACellOutsideAndSizesStayOnTheGrid) {
  auto* text = Add<TrptDMPMemoView>("Text1");
  text->SetText("x");
  text->SetBounds(96, 34, 96, 34);  // band top 17: absolute top 51
  text->Frame()->Typ = TrptFrameTypes{ftLeft, ftTop};
  // No background, so the probed pixels show either the frame or the white laid down below.
  text->Color = clNone;
  auto bmp = std::make_unique<TBitmap>();
  bmp->SetPixelFormat(pf24bit);
  bmp->SetSize(300, 200);
  bmp->Canvas()->Brush()->SetColor(clWhite);
  bmp->Canvas()->FillRect(RECT{0, 0, 300, 200});
  // Drawn at scale 1 without an offset, so grid positions can be read directly as pixels.
  text->Draw(bmp->Canvas(), 1, 1, 0, 0);
  // Left edge at 96 - 4.8 (rounds to 91), top edge at 51 - 8.5 (rounds to 42, halves to even).
  EXPECT_EQ(bmp->Canvas()->Pixels(91, 60), RGB(0, 0, 0));
  EXPECT_EQ(bmp->Canvas()->Pixels(120, 42), RGB(0, 0, 0));
  // 96 is where the cell itself begins, and the frame must not run there. Row 80 lies in the
  // object's second text row (68 to 85), clear of the x drawn in the first.
  EXPECT_NE(bmp->Canvas()->Pixels(96, 80), RGB(0, 0, 0));
  // The measured sizes are whole cells.
  const Extended w = text->CalcWidth(), h = text->CalcHeight();
  // Zero would also count as a whole number of cells, so it is ruled out before the division is
  // checked.
  EXPECT_GT(w, 0);
  EXPECT_NEAR(w / 9.6, std::nearbyint(w / 9.6), 1e-9);
  EXPECT_GT(h, 0);
  EXPECT_NEAR(h / 17, std::nearbyint(h / 17), 1e-9);
}
