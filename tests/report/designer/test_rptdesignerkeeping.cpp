// A report of a newer version in the designer window: every route that writes or copies an
// object (a save, cut and paste, copy and paste, undo and redo, a new report undone) keeps what
// each kind of object and band holds of an unknown kind, byte for byte, and the question before
// a save over the file is asked from what the file holds against what the save writes.
#include "tests/report/designer/designerwindowtest.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/fileutils.h"
#include "platform/rtl/filereplace.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/actnlist.h"
#include "report/core/rptnewerfile.h"
#include "report/core/rptres.h"
#include "report/core/rptxml.h"
#include "report/core/rptxmlserializer.h"
#include "report/designer/rptdesignrulers.h"
#include "report/designer/rptreportworkspace.h"
#include "tests/support/syscallfaults.h"

namespace {

// The band kinds, each on the first page in this order, named after its class.
const char* const kKeepingBandKinds[] = {"ReportTitle", "PageHeader",   "ColumnHeader",  "Header",      "GroupHeader",
                                  "MasterData",  "DetailData",   "SubdetailData", "DataBand4",   "DataBand5",
                                  "DataBand6",   "GroupFooter",  "Footer",        "Child",       "ColumnFooter",
                                  "PageFooter",  "ReportSummary", "Overlay"};
// The object kinds, one on each of the first bands.
const char* const kKeepingObjectKinds[] = {"MemoView", "SysMemoView", "PictureView", "LineView",
                                    "ShapeView", "BarCodeView", "GradientView", "Subreport"};
// The bands that a page holds once: a copy pasted beside the original is dropped.
bool KeepingOnePerPage(const std::string& Kind) {
  for (const char* k : {"ReportTitle", "PageHeader", "ColumnHeader", "ColumnFooter", "PageFooter", "ReportSummary"})
    if (Kind == k) return true;
  return false;
}

std::string KeepingNamed(const std::string& Kind) {
  std::string base = Kind;
  if (base.size() > 4 && base.compare(base.size() - 4, 4, "View") == 0) base.erase(base.size() - 4);
  return base + "1";
}

// What each element holds of an unknown kind: attributes (plain, dotted into the font and the
// frame, one full of escapes, Chinese and a control character), text of its own (stray text)
// and an element nested two deep holding text among its elements (Chinese, emoji, a control
// character, "]]>" and a reference escaped, line ends); each band besides an object of an
// unknown class between its children, named.
const std::string kKeepingAttrs =
    " FutA=\"a\" Font.FutF=\"f\" Frame.FutFr=\"x\" FutEsc=\"a&#34;b&#60;c&#62;&amp;d&#10;e\xC3\xA9\xE4\xB8\xAD&#1;\"";
const std::string kKeepingStray = "stray \xE4\xB9\x99 &amp;&#9;";
const std::string kKeepingLeafText = "&#1;]]&gt;&amp;amp; \xE7\x94\xB2\xF0\x9F\x98\x80";
const std::string kKeepingElement = "<FutThing Depth=\"1\">lead \xE4\xB8\xAD <Inner N=\"2\"><Leaf M=\"3\">" +
                                    kKeepingLeafText + "</Leaf>\r\ntail &#10;</Inner></FutThing>";
std::string KeepingHoloOf(int Band) {
  return "<TrptHologramView Name=\"Holo" + std::to_string(Band + 1) +
         "\" Left=\"220\" Top=\"5\" Width=\"50\" Height=\"20\"><Layer Z=\"1\"><Ray A=\"2\"/></Layer></TrptHologramView>";
}

std::string KeepingReportText(const std::string& Version = "9.2") {
  std::string t = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<TrptReport Name=\"\" Version=\"" + Version +
                  "\" ScriptLanguage=\"PascalScript\" FutR=\"r\" ScriptText.FutS=\"s\">\r\n"
                  "<TrptReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" "
                  "LeftMargin=\"10\" RightMargin=\"10\" TopMargin=\"10\" BottomMargin=\"10\" FutP=\"p\">\r\n";
  for (int b = 0; b < 18; ++b) {
    const std::string kind = kKeepingBandKinds[b];
    t += "<Trpt" + kind + " Name=\"" + KeepingNamed(kind) + "\" Left=\"0\" Top=\"" + std::to_string(b * 50) +
         "\" Width=\"718\" Height=\"40\"" + kKeepingAttrs + ">" + kKeepingStray + kKeepingElement;
    if (b < 8) {
      const std::string obj = kKeepingObjectKinds[b];
      t += "<Trpt" + obj + " Name=\"" + KeepingNamed(obj) + "\" Left=\"10\" Top=\"5\" Width=\"200\" Height=\"30\"" +
           (obj == "Subreport" ? " Page=\"Page2\"" : "") + kKeepingAttrs + ">" + kKeepingStray + kKeepingElement +
           "</Trpt" + obj + ">";
    }
    t += KeepingHoloOf(b) + "</Trpt" + kind + ">\r\n";
  }
  t += "</TrptReportPage>\r\n<TrptReportPage Name=\"Page2\" FutP=\"p2\"/>\r\n</TrptReport>\r\n";
  return t;
}

// An element with everything in it as one text (its text as it stands).
std::string KeepingWhole(const TrptXMLItem* Item) {
  if (Item->IsText) return Item->AttrText.str();
  std::string s = "<" + Item->ElementName + (Item->AttrText.empty() ? "" : " " + Item->AttrText.str());
  if (Item->GetCount() == 0) return s + "/>";
  s += ">";
  for (int i = 0; i < Item->GetCount(); ++i) s += KeepingWhole(Item->GetItems(i));
  return s + "</" + Item->ElementName + ">";
}

// What a saved report holds of an unknown kind, by element: for each element of an object or a
// band, its name, whether its attributes end with the unknown ones and whether it holds its
// text, the unknown element and (a band) an object of an unknown class.
struct TKeepingSaved {
  std::string Class;
  bool Attrs = false, Text = false, Element = false, Holo = false;
};
std::vector<std::pair<std::string, TKeepingSaved>> KeepingSaved(const std::string& Saved, std::string& Version) {
  TrptXMLDocument doc;
  doc.KeepText = true;
  TStringStream s(Saved);
  doc.LoadFromStream(&s);
  Version = doc.Root()->Prop("Version");
  std::vector<std::pair<std::string, TKeepingSaved>> r;
  std::vector<const TrptXMLItem*> pending{doc.Root()};
  while (!pending.empty()) {
    const TrptXMLItem* it = pending.back();
    pending.pop_back();
    if (it->ElementName.rfind("Trpt", 0) != 0 || it->ElementName == "TrptHologramView") continue;
    for (int i = 0; i < it->GetCount(); ++i) pending.push_back(it->GetItems(i));
    if (it->ElementName == "TrptReport" || it->ElementName == "TrptReportPage") continue;
    TKeepingSaved k;
    k.Class = it->ElementName;
    const std::string attrs = it->AttrText.str();
    k.Attrs = attrs.size() >= kKeepingAttrs.size() &&
              attrs.compare(attrs.size() - kKeepingAttrs.size(), kKeepingAttrs.size(), kKeepingAttrs) == 0;
    for (int i = 0; i < it->GetCount(); ++i) {
      const TrptXMLItem* c = it->GetItems(i);
      if (c->IsText && c->AttrText.view() == kKeepingStray) k.Text = true;
      if (KeepingWhole(c) == kKeepingElement) k.Element = true;
      if (c->ElementName == "TrptHologramView" && c->GetCount() == 1 &&
          KeepingWhole(c->GetItems(0)) == "<Layer Z=\"1\"><Ray A=\"2\"/></Layer>")
        k.Holo = true;
    }
    r.emplace_back(it->Prop("Name"), k);
  }
  return r;
}

class DesignerKeepingTest : public DesignerWindowFixture {
protected:
  // Opens a newer report's text from a file of the case's folder (the box on opening answered).
  fs::path OpenNewer(const std::string& Text, const std::string& Name = "newer.rp3") {
    const fs::path p = Dir / Name;
    std::ofstream(p, std::ios::binary) << Text;
    Form->Modified = false;  // the work of the case before is not asked about
    AnswerBox(VK_RETURN);
    Form->OpenReport(p.string(), false);
    return p;
  }
  // Ctrl+S with no box expected; false (with the box's text in BoxText) when one showed.
  bool SaveAsking() {
    BoxText.clear();
    AnswerBox(VK_ESCAPE);  // a box would show here: none must
    Press('S', TShiftState{ssCtrl});
    for (TTimer* t : DesignerLaterTimers()) delete t;
    DesignerLaterTimers().clear();
    return BoxText.empty();
  }
  // Name cut by Ctrl+X (it and Inside, an object in it, gone) and pasted by Ctrl+V and a click.
  void CutAndPaste(const std::string& Name, const std::string& Inside = "") {
    TrptComponent* c = Find(Name);
    ASSERT_NE(c, nullptr);
    Select(c);
    Press('X', TShiftState{ssCtrl});
    EXPECT_EQ(Find(Name), nullptr);
    if (!Inside.empty()) {
      EXPECT_EQ(Find(Inside), nullptr);
    }
    PasteAt();
  }
  // Save As onto Target, an existing file: the dialog given its name, the question whether to
  // replace it answered Yes, and then the box about a newer file, when one shows, answered with
  // Answer ('N': No, VK_RETURN: Yes); its text in BoxText (empty when none showed).
  void SaveAsOver(const fs::path& Target, UINT Answer) {
    BoxText.clear();
    DesignerLater([this, Target, Answer] {
      TypeFileName(Target.string());
      DesignerLater([this, Answer] {
        Key(VK_RETURN);  // replace it: yes
        AnswerBox(Answer);
      });
    });
    Form->SaveAsCmd->Execute();
    for (TTimer* t : DesignerLaterTimers()) delete t;
    DesignerLaterTimers().clear();
  }
  // Selects an object or band by the keyboard alone: Tab steps through the page's objects.
  void Select(TrptComponent* C) {
    ASSERT_EQ(C->GetPage(), Form->Page);
    for (size_t i = 0; i <= Form->Objects.size() + 1; ++i) {
      if (!Form->SelectedObjects.empty() && Form->SelectedObjects.front() == C && Form->SelectedObjects.size() == 1)
        return;
      Press(VK_TAB);
    }
    FAIL() << "Tab never selected " << C->Name();
  }
  // Ctrl+V, and a click that drops what was pasted (it follows the mouse) in the middle of the
  // page's visible part.
  void PasteAt() {
    Press('V', TShiftState{ssCtrl});
    TWinControl* box = Form->ScrollBox;
    POINT p{box->ClientWidth() / 2, box->ClientHeight() / 2};
    ::ClientToScreen(box->Handle(), &p);
    InjectMouseMove(p.x, p.y);
    Pump();
    InjectMouseButton(p.x, p.y, 0, false);
    Pump();
  }
};

// Each route applied to every object and band in turn; the names of what stands in the report
// before the route, each with its class.
struct TKeepingRoute {
  const char* What;
  bool Copies;  // the route adds a copy beside each object
  std::function<void(TrptComponent* C)> Apply;
};

// The routes of the case below, each a registration of its own (a route takes the whole
// report through the window once, some seconds under the sanitizers).
class DesignerKeepingRoutes : public DesignerKeepingTest, public ::testing::WithParamInterface<int> {
protected:
  std::vector<TKeepingRoute> Routes() {
    return {
        {"cut and paste", false,
         [this](TrptComponent* C) {
           Select(C);
           Press('X', TShiftState{ssCtrl});
           PasteAt();
         }},
        {"cut and paste by the keyboard alone", false,
         [this](TrptComponent* C) {
           const std::string name = C->Name();
           Select(C);
           Press('X', TShiftState{ssCtrl});
           Press('V', TShiftState{ssCtrl});
           Press(VK_RETURN);  // drops it where it was pasted (no editor opens)
           EXPECT_FALSE(static_cast<TDesignerWorkspace*>(Form->Workspace)->MovingAfterPaste());
           EXPECT_EQ(Screen()->ActiveForm(), Form.get());
           EXPECT_NE(Find(name), nullptr);
         }},
        {"copy and paste", true,
         [this](TrptComponent* C) {
           Select(C);
           Press('C', TShiftState{ssCtrl});
           PasteAt();
         }},
        {"delete and undo", false,
         [this](TrptComponent* C) {
           Select(C);
           Press(VK_DELETE);
           Press('Z', TShiftState{ssCtrl});
         }},
        {"move, undo and redo", false,
         [this](TrptComponent* C) {
           Select(C);
           Press(VK_DOWN, TShiftState{ssCtrl});
           Press('Z', TShiftState{ssCtrl});
           Form->RedoCmd->Execute();  // the toolbar's Redo (no key on a report page)
         }},
    };
  }
};

}  // namespace

// Every route, over every kind of object and band of a newer report that each hold every kind
// of unknown content: the saved file holds each element's unknown attributes as they were read
// (after its known ones), its unknown element and a band's object of an unknown class with all
// they hold, the report and pages theirs, the file's version; Ctrl+S asks nothing. A cut and
// paste keeps the names (the object moved); a copy carries it all too, under new names.
TEST_P(DesignerKeepingRoutes, EveryRouteKeepsEveryKindOfUnknownContentOfEveryObject) {
  const std::vector<TKeepingRoute> routes = Routes();
  const TKeepingRoute& route = routes.at(size_t(GetParam()));
  SCOPED_TRACE(route.What);
  const fs::path p = OpenNewer(KeepingReportText());
  std::vector<std::string> names;
  for (const char* k : kKeepingBandKinds) names.push_back(KeepingNamed(k));
  for (const char* k : kKeepingObjectKinds) names.push_back(KeepingNamed(k));
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    TrptComponent* c = Find(n);
    ASSERT_NE(c, nullptr);
    route.Apply(c);
  }
  EXPECT_TRUE(SaveAsking()) << BoxText;
  EXPECT_FALSE(Form->Modified);
  std::string version;
  const auto kept = KeepingSaved(ReadWholeFile(p), version);
  EXPECT_EQ(version, "9.2");
  // Every object and band, the copies among them, holds all of it.
  std::map<std::string, int> elements;  // class -> elements of it
  for (const auto& [name, k] : kept) {
    SCOPED_TRACE(name);
    ++elements[k.Class];
    EXPECT_TRUE(k.Attrs);
    EXPECT_TRUE(k.Text);
    EXPECT_TRUE(k.Element);
    if (k.Class.find("View") == std::string::npos && k.Class != "TrptSubreport") {
      EXPECT_TRUE(k.Holo);
    }
  }
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    auto it = std::find_if(kept.begin(), kept.end(), [&](const auto& e) { return e.first == n; });
    ASSERT_NE(it, kept.end()) << "no element named " << n;
    // Copied: beside the original (a band a page holds once is not pasted again).
    const std::string& cls = it->second.Class;
    if (!route.Copies) {
      EXPECT_EQ(elements[cls], 1) << cls;
    } else if (!KeepingOnePerPage(cls.substr(4))) {
      EXPECT_GE(elements[cls], 2) << cls;
    }
  }
  // The report and its pages keep theirs.
  const std::string saved = ReadWholeFile(p);
  EXPECT_NE(saved.find(" FutR=\"r\" ScriptText.FutS=\"s\""), std::string::npos);
  EXPECT_NE(saved.find(" FutP=\"p\""), std::string::npos);
  EXPECT_NE(saved.find(" FutP=\"p2\""), std::string::npos);
  // A copy's object of an unknown class is named anew (a save writes it beside the original).
  if (route.Copies) {
    EXPECT_NE(saved.find("<TrptHologramView Name=\"Hologram1\""), std::string::npos);
    EXPECT_EQ(saved.find("<TrptHologramView Name=\"Holo1\"", saved.find("<TrptHologramView Name=\"Holo1\"") + 1),
              std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(CutAndPaste, DesignerKeepingRoutes, ::testing::Values(0));
INSTANTIATE_TEST_SUITE_P(CutAndPasteByKeys, DesignerKeepingRoutes, ::testing::Values(1));
INSTANTIATE_TEST_SUITE_P(CopyAndPaste, DesignerKeepingRoutes, ::testing::Values(2));
INSTANTIATE_TEST_SUITE_P(DeleteAndUndo, DesignerKeepingRoutes, ::testing::Values(3));
INSTANTIATE_TEST_SUITE_P(MoveUndoAndRedo, DesignerKeepingRoutes, ::testing::Values(4));

// Cut and paste of a group header as the steps take it: the band's attribute, its object
// of an unknown class with the two elements nested in it, the shape's attributes and the text
// object come back under their names; a save asks nothing and keeps the version.
TEST_F(DesignerKeepingTest, CutAndPasteOfABandKeepsItsNamesAndAllItHolds) {
  const fs::path p = OpenNewer(KeepingReportText());
  const std::string before = ReadWholeFile(p);
  CutAndPaste("GroupHeader1", "Shape1");
  ASSERT_NE(Find("GroupHeader1"), nullptr);
  ASSERT_NE(Find("Shape1"), nullptr);
  EXPECT_EQ(Find("Shape1")->Parent(), Find("GroupHeader1"));
  EXPECT_TRUE(SaveAsking()) << BoxText;
  const std::string saved = ReadWholeFile(p);
  EXPECT_NE(saved, before);
  EXPECT_NE(saved.find(KeepingHoloOf(4).substr(0, 40)), std::string::npos) << saved;
  EXPECT_NE(saved.find("<Layer Z=\"1\">"), std::string::npos);
  std::string version;
  for (const auto& [name, k] : KeepingSaved(saved, version)) {
    if (name != "GroupHeader1" && name != "Shape1") continue;
    SCOPED_TRACE(name);
    EXPECT_TRUE(k.Attrs);
    EXPECT_TRUE(k.Text);
    EXPECT_TRUE(k.Element);
  }
  EXPECT_EQ(version, "9.2");
}

// New, then Undo: the report is the newer file again, its version with it. Ctrl+S asks before
// it loses the values this version lacks (an alignment, a hatch, a barcode kind), naming them;
// No leaves the file as it was, Yes writes it with the version 9.2 and all the rest kept.
TEST_F(DesignerKeepingTest, NewThenUndoIsTheNewerFileAgainAndTheSaveAsks) {
  std::string text = KeepingReportText();
  text.replace(text.find(" FutA", text.find("Name=\"Memo1\"")), 0, " HAlign=\"haDistributed\"");
  text.replace(text.find(" FutA", text.find("Name=\"Shape1\"")), 0, " BrushStyle=\"bsHatchFuture\"");
  text.replace(text.find(" FutA", text.find("Name=\"BarCode1\"")), 0, " BarType=\"bcQRCode\"");
  const fs::path p = OpenNewer(text);
  Form->NewReportCmd->Execute();
  EXPECT_EQ(Report->FileName, "");
  EXPECT_EQ(Report->FileVersion, "");
  Press('Z', TShiftState{ssCtrl});
  EXPECT_EQ(Report->FileName, p.string());
  EXPECT_EQ(Report->FileVersion, "9.2");
  for (const UINT answer : {UINT('N'), UINT(VK_RETURN)}) {
    SCOPED_TRACE(answer == 'N' ? "No" : "Yes");
    Form->SetModified(true);
    BoxText.clear();
    AnswerBox(answer);
    Press('S', TShiftState{ssCtrl});
    EXPECT_NE(BoxText.find("newer.rp3"), std::string::npos) << BoxText;
    for (const char* v : {"HAlign=\"haDistributed\"", "BrushStyle=\"bsHatchFuture\"", "BarType=\"bcQRCode\""})
      EXPECT_NE(BoxText.find(v), std::string::npos) << v << "\n" << BoxText;
    const std::string saved = ReadWholeFile(p);
    if (answer == 'N') {
      EXPECT_EQ(saved, text);
      EXPECT_TRUE(Form->Modified);
    } else {
      EXPECT_EQ(saved.find("haDistributed"), std::string::npos);
      std::string version;
      const auto kept = KeepingSaved(saved, version);
      EXPECT_EQ(version, "9.2");
      for (const auto& [name, k] : kept) {
        EXPECT_TRUE(k.Attrs) << name;
      }
      EXPECT_FALSE(Form->Modified);
    }
  }
  // What could not be kept is gone from the file: the next save asks nothing.
  Form->SetModified(true);
  EXPECT_TRUE(SaveAsking()) << BoxText;
}

// A save that loses what was kept unknown by some route (here taken from an object behind the
// window's back) is asked about, as the file compared with the text tells; a version that is
// not digits only ("9.2-beta") is newer too.
TEST_F(DesignerKeepingTest, TheQuestionComparesTheFileWithWhatTheSaveWrites) {
  for (const char* version : {"9.2", "9.2-beta", "next"}) {
    SCOPED_TRACE(version);
    const fs::path p = OpenNewer(KeepingReportText(version));
    EXPECT_EQ(BoxText.rfind(std::string("The file was written by version ") + version, 0), 0u) << BoxText;
    Find("Line1")->Unknown.reset();
    Form->SetModified(true);
    const std::string before = ReadWholeFile(p);
    BoxText.clear();
    AnswerBox('N');
    Press('S', TShiftState{ssCtrl});
    EXPECT_NE(BoxText.find("Line1: FutA=\"a\""), std::string::npos) << BoxText;
    EXPECT_NE(BoxText.find("Line1: Frame.FutFr=\"x\""), std::string::npos) << BoxText;
    EXPECT_NE(BoxText.find("FutThing"), std::string::npos) << BoxText;
    EXPECT_NE(BoxText.find("Line1: text \"" + rptShownValue(kKeepingStray) + "\""), std::string::npos) << BoxText;
    EXPECT_NE(BoxText.find(version), std::string::npos) << BoxText;
    EXPECT_EQ(ReadWholeFile(p), before);
    EXPECT_TRUE(Form->Modified);
  }
  // Only a text lost, deep in an element kept whole: named as its element and the text.
  const fs::path p = OpenNewer(KeepingReportText());
  TrptXMLItem* thing = nullptr;
  for (const auto& e : Find("Memo1")->Unknown->Elements)
    if (e.Item->ElementName == "FutThing") thing = e.Item.get();
  ASSERT_NE(thing, nullptr);
  TrptXMLItem* leaf = thing->GetItems(1)->GetItems(0);
  ASSERT_EQ(leaf->ElementName, "Leaf");
  ASSERT_EQ(leaf->GetCount(), 1);
  delete leaf->GetItems(0);
  Form->SetModified(true);
  const std::string before = ReadWholeFile(p);
  BoxText.clear();
  AnswerBox('N');
  Press('S', TShiftState{ssCtrl});
  EXPECT_NE(BoxText.find(rptGet("xrCantFindClass") + " FutThing: text \"" + rptShownValue(kKeepingLeafText) + "\""),
            std::string::npos)
      << BoxText;
  EXPECT_EQ(ReadWholeFile(p), before);
}

namespace {

// The unknown content of a report file: each element of a class this system lacks with
// everything in it, and each attribute of a newer version's (named "Fut…") as the element
// (by its Name) and the attribute.
std::multiset<std::string> KeepingUnknownOf(const std::string& Text) {
  TrptXMLDocument doc;
  doc.KeepText = true;
  TStringStream s(Text);
  doc.LoadFromStream(&s);
  std::multiset<std::string> r;
  std::vector<const TrptXMLItem*> pending{doc.Root()};
  while (!pending.empty()) {
    const TrptXMLItem* it = pending.back();
    pending.pop_back();
    if (it->IsText) continue;
    if (!GetClass(it->ElementName)) {
      r.insert(KeepingWhole(it));
      continue;
    }
    TrptXMLSerializer::TAttrPairs pairs;
    TrptXMLSerializer::SplitAttrText(it->AttrText.view(), pairs);
    for (const auto& [name, value] : pairs)
      if (name.find("Fut") != std::string_view::npos)
        r.insert(it->Prop("Name") + ": " + std::string(name) + "=\"" + std::string(value) + "\"");
    for (int i = 0; i < it->GetCount(); ++i) pending.push_back(it->GetItems(i));
  }
  return r;
}

}  // namespace

// The issue's own file: Memo1 moved by Ctrl+X and Ctrl+V, saved by Ctrl+S with no question; the
// saved file holds every unknown element with its text ("inner text" three levels down) and
// every unknown attribute the file held, and states its version.
TEST_F(DesignerKeepingTest, TheNewerFileKeepsItsTextThroughCutPasteAndSave) {
  const char* src = std::getenv("ORVANTA_SOURCE_DIR");
  const std::string original =
      ReadWholeFile(fs::path(src ? src : ".") / "tests/report/designer/data/newer-version-49-unknown-items.rp3");
  ASSERT_NE(original.find("<Mark M=\"2\">inner text</Mark>"), std::string::npos);
  const fs::path p = OpenNewer(original);
  CutAndPaste("Memo1");
  ASSERT_NE(Find("Memo1"), nullptr);
  EXPECT_TRUE(SaveAsking()) << BoxText;
  const std::string saved = ReadWholeFile(p);
  EXPECT_NE(saved, original);
  EXPECT_NE(saved.find("<Mark M=\"2\">inner text</Mark>"), std::string::npos) << saved;
  const std::multiset<std::string> had = KeepingUnknownOf(original), has = KeepingUnknownOf(saved);
  EXPECT_EQ(had.size(), 43u + 4u);  // its attributes named so, and its elements
  EXPECT_EQ(has, had);
  std::string version;
  KeepingSaved(saved, version);
  EXPECT_EQ(version, "9.2");
}

// The box on opening a newer report: a notice (not captioned as errors) whose first line names
// the version, whatever number of things it keeps. A report of this version with an unknown
// attribute opens without a box and keeps it.
TEST_F(DesignerKeepingTest, OpeningSaysTheVersionFirstAndThisVersionsUnknownAttributesNothing) {
  OpenNewer(KeepingReportText());
  EXPECT_EQ(BoxText.rfind("The file was written by version 9.2:", 0), 0u) << BoxText;
  EXPECT_EQ(BoxCaption, rptGet("mbInfo"));
  EXPECT_NE(BoxText.find("Memo1: Unknown property, kept as it is: FutA=\"a\""), std::string::npos) << BoxText;
  // This version's report with an unknown attribute: no box at all.
  const fs::path own = Dir / "own.rp3";
  std::ofstream(own, std::ios::binary)
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<TrptReport Name=\"\" Version=\"3.15\">"
         "<TrptReportPage Name=\"Page1\"><TrptMasterData Name=\"MasterData1\" Top=\"20\" Height=\"40\">"
         "<TrptMemoView Name=\"Memo1\" Width=\"100\" Height=\"20\" Glow=\"3\"/></TrptMasterData></TrptReportPage>"
         "</TrptReport>";
  BoxText.clear();
  AnswerBox(VK_ESCAPE);
  Form->OpenReport(own.string(), false);
  EXPECT_EQ(BoxText, "");
  for (TTimer* t : DesignerLaterTimers()) delete t;
  DesignerLaterTimers().clear();
  ASSERT_NE(Find("Memo1"), nullptr);
  EXPECT_TRUE(Report->LoadLog()->IndexOf("Memo1: Unknown property, kept as it is: Glow=\"3\"") >= 0)
      << Report->LoadLog()->Text();
  Form->SetModified(true);
  EXPECT_TRUE(SaveAsking()) << BoxText;
  EXPECT_NE(ReadWholeFile(own).find(" Glow=\"3\""), std::string::npos);
}

namespace {

// The folder whose flush fails from the moment the temporary file is made (step 0 of a
// replacement), as a disk failing on the last flush.
std::string gKeepingUnflushedFolder;
void KeepingFailFolderFlush(int Step) {
  if (Step != 0) return;
  ArmSyscallFault(TFaultedCall::Fsync, EIO, [](const std::string& Path) { return Path == gKeepingUnflushedFolder; });
}

}  // namespace

// Save As of a new name whose folder cannot be flushed after the rename: the new file has the
// report, the box says so (not that it cannot save), and the window is that file from then on,
// so the next edit and Ctrl+S write it, not the report it was saved from.
TEST_F(DesignerKeepingTest, ASaveAsWhoseFolderFlushFailsEndsOnTheFileItWrote) {
  TSyscallFaultsArmed disarm;
  setenv("ORVANTA_FILE_FLUSH", "1", 1);
  struct Back {
    ~Back() {
      setenv("ORVANTA_FILE_FLUSH", "0", 1);
      SetFileReplaceStepHook(nullptr);
    }
  } back;
  const fs::path original = Rose;  // the report the window shows
  const std::string kept = ReadWholeFile(original);
  const fs::path other = Dir / "r2.rp3";
  gKeepingUnflushedFolder = Dir.string();
  SetFileReplaceStepHook(KeepingFailFolderFlush);
  ClickObject(Find("Memo12"));
  Press(VK_RIGHT, TShiftState{ssCtrl});
  BoxText.clear();
  DesignerLater([this, other] {
    TypeFileName(other.string());
    AnswerBox(VK_RETURN);
  });
  Form->SaveAsCmd->Execute();
  SetFileReplaceStepHook(nullptr);
  DisarmSyscallFaults();
  EXPECT_EQ(BoxText.rfind(other.string() + " has its new content, but the folder", 0), 0u) << BoxText;
  EXPECT_EQ(BoxText.find(rptGet("dsCantSave")), std::string::npos) << BoxText;
  EXPECT_EQ(Report->FileName, other.string());
  EXPECT_EQ(Form->Caption(), "ZozoDezidu - r2.rp3");
  EXPECT_FALSE(Form->Modified);
  ASSERT_TRUE(fs::exists(other));
  // The next edit and save go to the new file; the original stays as it was.
  ClickObject(Find("Memo12"));
  Press(VK_RIGHT, TShiftState{ssCtrl});
  ASSERT_TRUE(Form->Modified);
  const std::string first = ReadWholeFile(other);
  EXPECT_TRUE(SaveAsking()) << BoxText;
  EXPECT_NE(ReadWholeFile(other), first);
  EXPECT_EQ(ReadWholeFile(original), kept);
}

// Save As onto another file of a newer version compares that file with what it would write, as
// a save over the report's own file does: the replace question of the dialog asked nothing about
// what this version cannot keep of it. No leaves that file untouched and the window on its own
// file, modified; Yes writes it. A file that the text keeps all of (a copy of the newer report
// open) and one of this version are replaced with no further question.
TEST_F(DesignerKeepingTest, SaveAsOntoAnotherNewerFileAsksWhatItWouldLose) {
  const fs::path other = Dir / "other-newer.rp3";
  const std::string newer = KeepingReportText();
  std::ofstream(other, std::ios::binary) << newer;
  const std::string own = Report->FileName;
  ClickObject(Find("Memo12"));
  Press(VK_RIGHT, TShiftState{ssCtrl});
  ASSERT_TRUE(Form->Modified);
  SaveAsOver(other, 'N');
  EXPECT_EQ(BoxText.rfind(Format(rptGet("dsNewerFile"), {"other-newer.rp3", "9.2"}), 0), 0u) << BoxText;
  EXPECT_NE(BoxText.find(rptGet("xrCantFindClass") + " FutThing"), std::string::npos) << BoxText;
  EXPECT_NE(BoxText.find("TrptReport: FutR=\"r\""), std::string::npos) << BoxText;
  EXPECT_NE(BoxText.find("Page1: FutP=\"p\""), std::string::npos) << BoxText;
  EXPECT_EQ(ReadWholeFile(other), newer);
  EXPECT_EQ(Report->FileName, own);
  EXPECT_TRUE(Form->Modified);
  SaveAsOver(other, VK_RETURN);
  EXPECT_FALSE(BoxText.empty());
  EXPECT_EQ(Report->FileName, other.string());
  EXPECT_FALSE(Form->Modified);
  EXPECT_EQ(ReadWholeFile(other).find("FutThing"), std::string::npos);
  // The newer report open, Save As onto a copy of its file: nothing would be lost.
  const fs::path p = OpenNewer(newer);
  const fs::path copy = Dir / "copy-newer.rp3";
  std::ofstream(copy, std::ios::binary) << newer;
  Form->SetModified(true);
  SaveAsOver(copy, 'N');
  EXPECT_TRUE(BoxText.empty()) << BoxText;
  EXPECT_EQ(Report->FileName, copy.string());
  const std::string saved = ReadWholeFile(copy);
  EXPECT_NE(saved, newer);
  EXPECT_EQ(rptNewerFileLosses(newer, saved).Lost, std::vector<std::string>{});
  EXPECT_EQ(ReadWholeFile(p), newer);
  // Onto a file of this version: the dialog's question alone.
  const fs::path plain = Dir / "plain.rp3";
  std::ofstream(plain, std::ios::binary) << ReadWholeFile(Rose);
  SaveAsOver(plain, 'N');
  EXPECT_TRUE(BoxText.empty()) << BoxText;
  EXPECT_EQ(Report->FileName, plain.string());
}
