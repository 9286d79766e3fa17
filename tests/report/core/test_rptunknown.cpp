// A report file of a newer version: what this version does not know (attributes no property
// reads, objects of classes it lacks) is named on load, kept with the objects, and written back
// where it was read by every writer (a save, a copy, the clipboard's), with the file's version
// while anything of it is kept; what a text would lose of such a file is found by comparing the
// two.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptlimits.h"
#include "report/core/rptnewerfile.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptutils.h"
#include "report/core/rptvariables.h"
#include "report/core/rptview.h"
#include "report/core/rptxml.h"
#include "report/core/rptxmlserializer.h"

namespace {

// A report attribute, a page's, a band's, two of a text object (one into its Highlight) and an
// object of a class this version lacks between two text objects.
const char kNewerReport[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
    "<TrptReport Name=\"\" Version=\"9.2\" DotMatrixReport=\"False\" QuantumOptions.Mode=\"2\">\r\n"
    "<TrptReportPage Name=\"Page1\" PaperWidth=\"210\" PaperHeight=\"297\" PaperSize=\"9\" Watermark3D=\"on\">\r\n"
    "<TrptMasterData Name=\"MasterData1\" Height=\"120\" Left=\"0\" Top=\"90\" Width=\"718\" RowCount=\"1\" "
    "StickyFooter=\"True\">\r\n"
    "<TrptMemoView Name=\"Memo1\" Left=\"10\" Top=\"10\" Width=\"300\" Height=\"20\" Memo.Text=\"KEEP-1 \xE7\x94\xB2\" "
    "FutureGlow=\"3\" Highlight.Sparkle=\"True\"/>\r\n"
    "<TrptHologramView Name=\"Holo1\" Left=\"10\" Top=\"40\" Width=\"100\" Height=\"20\" Depth=\"7\">"
    "<TrptBeam Name=\"Beam1\" Angle=\"&#60;30&#62;\"/></TrptHologramView>\r\n"
    "<TrptMemoView Name=\"Memo2\" Left=\"10\" Top=\"70\" Width=\"300\" Height=\"20\" Memo.Text=\"KEEP-2\"/>\r\n"
    "</TrptMasterData>\r\n"
    "</TrptReportPage>\r\n"
    "</TrptReport>\r\n";

// The attributes kept unknown, each on the element (by its Name; the report has none) it was read on.
struct TKeptAttr {
  const char* Element;
  const char* Attr;
  const char* Value;
};
const TKeptAttr kKeptAttrs[] = {
    {"", "QuantumOptions.Mode", "2"},       {"Page1", "Watermark3D", "on"},
    {"MasterData1", "StickyFooter", "True"}, {"Memo1", "FutureGlow", "3"},
    {"Memo1", "Highlight.Sparkle", "True"},
};
const char kHoloAttrs[] = "Name=\"Holo1\" Left=\"10\" Top=\"40\" Width=\"100\" Height=\"20\" Depth=\"7\"";

std::unique_ptr<TrptReport> UnknownReport(const std::string& Text) {
  auto report = std::make_unique<TrptReport>(nullptr);
  report->EngineOptions()->SilentMode = true;
  TStringStream s(Text);
  report->LoadFromStream(&s);
  return report;
}

std::string SavedText(TrptReport* R) {
  TStringStream s;
  R->SaveToStream(&s);
  return s.DataString();
}

// The raw value of attribute Name in an element's attribute text (as AttrText holds it), or
// "(none)".
std::string RawAttr(std::string_view Attrs, const std::string& Name) {
  const std::string open = Name + "=\"";
  for (size_t at = Attrs.find(open); at != std::string_view::npos; at = Attrs.find(open, at + 1)) {
    if (at > 0 && Attrs[at - 1] != ' ') continue;
    const size_t from = at + open.size();
    return std::string(Attrs.substr(from, Attrs.find('"', from) - from));
  }
  return "(none)";
}

// Every element of a saved text by its Name ("" for the root), with its parent's Name and its
// place among its parent's children.
struct TSavedElement {
  const TrptXMLItem* Item;
  std::string Parent;
  int Index;
};
std::map<std::string, TSavedElement> SavedElements(TrptXMLDocument& Doc, const std::string& Text) {
  TStringStream s(Text);
  Doc.LoadFromStream(&s);
  std::map<std::string, TSavedElement> r;
  std::vector<std::pair<const TrptXMLItem*, TSavedElement>> pending{{Doc.Root(), {Doc.Root(), "-", 0}}};
  while (!pending.empty()) {
    auto [item, e] = pending.back();
    pending.pop_back();
    const std::string name = item->Prop("Name");
    r[name] = e;
    for (int i = 0; i < item->GetCount(); ++i) pending.push_back({item->GetItems(i), {item->GetItems(i), name, i}});
  }
  return r;
}

// A saved text on one line: the line ends and indents between its tags taken out (a value holds
// neither: they are escaped).
std::string UnknownUnindented(const std::string& Text) {
  std::string r;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\r' || Text[i] == '\n') {
      while (i + 1 < Text.size() && (Text[i + 1] == ' ' || Text[i + 1] == '\r' || Text[i + 1] == '\n')) ++i;
      continue;
    }
    r += Text[i];
  }
  return r;
}

bool Names(TrptReport* R, const std::string& Line) { return R->Errors()->IndexOf(Line) >= 0; }
bool UnknownLogs(TrptReport* R, const std::string& Line) { return R->LoadLog()->IndexOf(Line) >= 0; }

}  // namespace

// Read, every unknown attribute and class is named in the load log (as refused values are),
// after a first line saying that the file is of a newer version and that they are kept; none is
// an error, none makes an object, and nothing of the file was lost.
TEST(RptUnknownContent, EveryUnknownClassAndAttributeIsNamedOnLoad) {
  auto report = UnknownReport(kNewerReport);
  for (const TKeptAttr& a : kKeptAttrs) {
    const std::string who = *a.Element ? a.Element : "TrptReport";
    EXPECT_TRUE(UnknownLogs(report.get(), who + ": Unknown property, kept as it is: " + a.Attr + "=\"" + a.Value + "\""))
        << a.Attr << "\n" << report->LoadLog()->Text();
  }
  EXPECT_TRUE(UnknownLogs(report.get(), "不明的类别 TrptHologramView (Holo1), kept as it is")) << report->LoadLog()->Text();
  ASSERT_EQ(report->LoadLog()->Count(), 7) << report->LoadLog()->Text();
  EXPECT_EQ(report->LoadLog()->Get(0), "The file was written by version 9.2: what this version (3.15) does not know is "
                                       "kept as it is when the report is saved");
  EXPECT_EQ(report->Errors()->Count(), 0) << report->Errors()->Text();
  EXPECT_EQ(report->FindObject("Holo1"), nullptr);
  EXPECT_EQ(report->FindObject("Beam1"), nullptr);
  ASSERT_NE(report->FindObject("Memo2"), nullptr);
  EXPECT_EQ(report->FileVersion, "9.2");
  // The report runs as one without them, its errors its own.
  EXPECT_TRUE(report->PrepareReport()) << report->Errors()->Text();
  EXPECT_EQ(report->Errors()->Count(), 0) << report->Errors()->Text();
}

// Saved, each unknown attribute stands on its element as it was read, the unknown object with
// everything in it stands where it stood (between the two text objects), and the file keeps its
// version. Read and saved again, the text is the same to the byte.
TEST(RptUnknownContent, ASaveWritesItBackWhereItWasRead) {
  auto report = UnknownReport(kNewerReport);
  const std::string saved = SavedText(report.get());
  TrptXMLDocument doc;
  const std::map<std::string, TSavedElement> els = SavedElements(doc, saved);
  for (const TKeptAttr& a : kKeptAttrs) {
    SCOPED_TRACE(std::string(a.Element) + " " + a.Attr);
    ASSERT_TRUE(els.count(a.Element));
    EXPECT_EQ(RawAttr(els.at(a.Element).Item->AttrText, a.Attr), a.Value);
  }
  EXPECT_EQ(RawAttr(els.at("").Item->AttrText, "Version"), "9.2");
  ASSERT_TRUE(els.count("Holo1"));
  const TSavedElement& holo = els.at("Holo1");
  EXPECT_EQ(holo.Item->ElementName, "TrptHologramView");
  EXPECT_EQ(holo.Item->AttrText.view(), kHoloAttrs);
  EXPECT_EQ(holo.Parent, "MasterData1");
  EXPECT_EQ(holo.Index, 1);
  ASSERT_EQ(holo.Item->GetCount(), 1);
  EXPECT_EQ(holo.Item->GetItems(0)->AttrText.view(), "Name=\"Beam1\" Angle=\"&#60;30&#62;\"");
  EXPECT_EQ(els.at("Memo2").Index, 2);

  auto again = UnknownReport(saved);
  EXPECT_EQ(again->Errors()->Text(), report->Errors()->Text());
  EXPECT_EQ(SavedText(again.get()), saved);
}

// Edited, what stays keeps what it holds; what the user deleted goes with what it held. A new
// object never takes the name of an element kept (a save writes both), which counts among the
// report's objects.
TEST(RptUnknownContent, EditsKeepWhatStaysAndNewNamesAvoidKeptOnes) {
  std::string text = kNewerReport;
  // The kept object named as the next new text object would be.
  text.replace(text.find("Holo1"), 5, "Memo3");
  auto report = UnknownReport(text);
  EXPECT_EQ(rptObjectCount(report.get()), 4 + 2);  // page, band, two texts; the kept element and its child
  auto* band = report->FindObject("MasterData1");
  auto* added = new TrptMemoView(report.get());
  added->SetParent(band);
  added->MakeUniqueName();
  EXPECT_EQ(added->Name(), "Memo4");
  EXPECT_THROW(added->SetName("Memo3"), Exception);
  EXPECT_THROW(added->SetName("beam1"), Exception);
  delete report->FindObject("Memo1");
  report->FindObject("Memo2")->SetLeft(55);
  TrptXMLDocument doc;
  const std::map<std::string, TSavedElement> els = SavedElements(doc, SavedText(report.get()));
  EXPECT_FALSE(els.count("Memo1"));
  ASSERT_TRUE(els.count("Memo3"));
  EXPECT_EQ(els.at("Memo3").Item->ElementName, "TrptHologramView");
  EXPECT_EQ(RawAttr(els.at("Memo2").Item->AttrText, "Left"), "55");
  EXPECT_EQ(RawAttr(els.at("Page1").Item->AttrText, "Watermark3D"), "on");
  EXPECT_EQ(RawAttr(els.at("").Item->AttrText, "Version"), "9.2");
}

// The version a save writes: the file's, when it is newer and anything of it is kept; ours
// otherwise (nothing unknown, or all of it deleted; a file of this version with an attribute of
// another's keeps the attribute and says 3.15).
TEST(RptUnknownContent, TheFilesVersionStaysWhileAnythingOfItIsKept) {
  struct Case {
    const char* What;
    const char* Version;
    const char* MemoAttrs;
    bool DeleteMemo;
    const char* Written;
  };
  const Case cases[] = {
      {"newer, kept", "9.2", " Future=\"1\"", false, "9.2"},
      {"newer, the only unknown deleted", "9.2", " Future=\"1\"", true, "3.15"},
      {"newer, nothing unknown", "9.2", "", false, "3.15"},
      {"this version with an unknown attribute", "3.15", " Future=\"1\"", false, "3.15"},
      {"this version's pre-release", "3.15-beta", " Future=\"1\"", false, "3.15"},
      {"older", "2.9", " Future=\"1\"", false, "3.15"},
      {"no version", "", " Future=\"1\"", false, "3.15"},
      {"a newer pre-release", "9.2-beta", " Future=\"1\"", false, "9.2-beta"},
      {"a newer version of letters after its number", "9.x", " Future=\"1\"", false, "9.x"},
      {"no number to compare", "next", " Future=\"1\"", false, "next"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    auto report = UnknownReport(std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<TrptReport Name=\"\"") +
                                (*c.Version ? std::string(" Version=\"") + c.Version + "\"" : std::string()) +
                                "><TrptReportPage Name=\"Page1\"><TrptMasterData Name=\"B\">"
                                "<TrptMemoView Name=\"M\"" + c.MemoAttrs + "/></TrptMasterData></TrptReportPage></TrptReport>");
    if (c.DeleteMemo) delete report->FindObject("M");
    TrptXMLDocument doc;
    const std::map<std::string, TSavedElement> els = SavedElements(doc, SavedText(report.get()));
    EXPECT_EQ(RawAttr(els.at("").Item->AttrText, "Version"), c.Written);
    if (!c.DeleteMemo && *c.MemoAttrs) {
      EXPECT_EQ(RawAttr(els.at("M").Item->AttrText, "Future"), "1");
    }
  }
}

// A state this system wrote itself, read back (an undo step, a copy of an object, a run's
// snapshot), keeps what is unknown without naming it again and leaves the record of the file
// read as it was. A copy of an object (Assign) carries its unknown attributes.
TEST(RptUnknownContent, OwnStatesReadBackKeepItQuietly) {
  auto report = UnknownReport(kNewerReport);
  const std::string saved = SavedText(report.get());
  report->Errors()->Clear();
  const std::string log = report->LoadLog()->Text();
  report->FileVersion = "9.3";
  {
    TrptOwnStateRead own;
    TStringStream s(saved);
    report->LoadFromStream(&s);
  }
  EXPECT_EQ(report->Errors()->Count(), 0) << report->Errors()->Text();
  EXPECT_EQ(report->LoadLog()->Text(), log);
  EXPECT_EQ(report->FileVersion, "9.3");
  report->FileVersion = "9.2";
  EXPECT_EQ(SavedText(report.get()), saved);
  auto* copy = new TrptMemoView(report.get());
  copy->SetParent(report->FindObject("MasterData1"));
  copy->Assign(report->FindObject("Memo1"));
  copy->SetName("Copy1");
  EXPECT_EQ(report->Errors()->Count(), 0) << report->Errors()->Text();
  TrptXMLDocument doc;
  const std::map<std::string, TSavedElement> els = SavedElements(doc, SavedText(report.get()));
  EXPECT_EQ(RawAttr(els.at("Copy1").Item->AttrText, "FutureGlow"), "3");
}

// What a text written over a file of a newer version would lose is found by comparing the two:
// what the file holds that cannot be kept (a refused value, an unknown attribute met twice on
// one element, one of a list item: a variable), as the load errors name it, and what it held of
// an unknown kind that the text no longer holds, whatever happened to the report meanwhile. A
// text that keeps it all loses nothing; a file of this version or an older one is not compared.
TEST(RptUnknownContent, WhatASaveWouldLoseIsFoundByComparingTheFileWithTheText) {
  std::string text = kNewerReport;
  text.replace(text.find("Memo.Text=\"KEEP-2\""), 18, "Memo.Text=\"KEEP-2\" HAlign=\"haDistributed\" Odd=\"1\" Odd=\"2\"");
  auto report = UnknownReport(text);
  const std::vector<std::string> refused = {"Memo2: Invalid property value: HAlign=\"haDistributed\"",
                                            "Memo2: Unknown property, not kept: Odd=\"2\""};
  for (const std::string& w : refused) EXPECT_TRUE(Names(report.get(), w)) << w;
  EXPECT_TRUE(UnknownLogs(report.get(), "Memo2: Unknown property, kept as it is: Odd=\"1\""));
  auto lost = [&](const std::string& Written) {
    const TrptNewerFileLosses l = rptNewerFileLosses(text, Written);
    EXPECT_EQ(l.Version, "9.2");
    return l.Lost;
  };
  // As saved: only what could not be kept.
  EXPECT_EQ(lost(SavedText(report.get())), refused);
  // What the report lost meanwhile, by any route: an attribute, one of its dotted ones, an
  // element with everything in it.
  report->FindObject("Memo1")->Unknown.reset();
  report->FindObject("MasterData1")->Unknown->Elements.clear();
  std::vector<std::string> want = refused;
  for (const char* l : {"Memo1: FutureGlow=\"3\"", "Memo1: Highlight.Sparkle=\"True\"",
                        "不明的类别 TrptHologramView (Holo1)"})
    want.push_back(l);
  EXPECT_EQ(lost(SavedText(report.get())), want);
  // An object moved elsewhere (its element under another parent) loses nothing.
  auto moved = UnknownReport(text);
  auto* memo = moved->FindObject("Memo1");
  auto* band = new TrptPageHeader(moved.get());
  band->SetName("PageHeader1");
  band->SetParent(moved->PageAt(0));
  memo->SetParent(band);
  EXPECT_EQ(lost(SavedText(moved.get())), refused);
  // Not compared: a file of this version, an older one, one that is no XML.
  for (const char* v : {"3.15", "2.9", ""}) {
    std::string own = kNewerReport;
    own.replace(own.find("Version=\"9.2\""), 13, *v ? std::string("Version=\"") + v + "\"" : std::string());
    const TrptNewerFileLosses l = rptNewerFileLosses(own, "");
    EXPECT_EQ(l.Version, "") << v;
    EXPECT_TRUE(l.Lost.empty()) << v;
  }
  EXPECT_TRUE(rptNewerFileLosses("no xml at all", "").Lost.empty());
  // The variables of a report are list items of its PropData: one of them with an attribute of a
  // newer version is named, not kept, and lost.
  auto withVariable = std::make_unique<TrptReport>(nullptr);
  withVariable->EngineOptions()->SilentMode = true;
  withVariable->Variables()->SetVariables("Total", "1");
  std::string written = SavedText(withVariable.get());
  written.replace(written.find("Version=\"3.15\""), 14, "Version=\"9.2\"");
  const size_t data = written.find("PropData=\"");
  ASSERT_NE(data, std::string::npos) << written;
  const size_t from = data + 10, to = written.find('"', from);
  TMemoryStream bin;
  rptHexToStream(written.substr(from, to - from), &bin);
  std::string bytes(static_cast<const char*>(bin.Memory()), static_cast<size_t>(bin.Size()));
  // The item is a long string (type 12, four bytes of length) holding its attribute text.
  const size_t at = bytes.find(" Name=\"Total\"");
  ASSERT_NE(at, std::string::npos) << bytes;
  ASSERT_GE(at, 5u);
  ASSERT_EQ(bytes[at - 5], '\x0C');
  const std::string extra = " Colour=\"red\"";
  bytes.insert(at, extra);
  uint32_t length = 0;
  std::memcpy(&length, bytes.data() + at - 4, 4);
  length += static_cast<uint32_t>(extra.size());
  std::memcpy(bytes.data() + at - 4, &length, 4);
  TMemoryStream edited;
  edited.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  written.replace(from, to - from, rptStreamToHex(&edited));
  auto read = UnknownReport(written);
  const TrptNewerFileLosses l = rptNewerFileLosses(written, SavedText(read.get()));
  ASSERT_EQ(l.Lost.size(), 1u) << read->Errors()->Text();
  EXPECT_NE(l.Lost[0].find("Unknown property, not kept: Colour="), std::string::npos) << l.Lost[0];
  EXPECT_TRUE(rptNewerFileLosses(kNewerReport, SavedText(UnknownReport(kNewerReport).get())).Lost.empty());
}

// Versions are compared by the numbers they start with; one with no number is taken as newer
// (what its file holds is kept and asked about), an empty one as older.
TEST(RptUnknownContent, VersionsCompareByTheirLeadingNumbers) {
  const std::pair<const char*, bool> cases[] = {
      {"9.2", true},    {"9.2-beta", true}, {"3.15.1", true},  {"3.16", true},    {"4", true},
      {"10.0", true},   {"beta", true},     {"?", true},       {"3.15", false},   {"3.15.0", false},
      {"3.15-rc1", false}, {"3.2", false},  {"3", false},      {"2.99", false},   {"", false},
      {" ", false},     {" 9.2", true},     {"03.15", false},  {"3.150", true},   {"9..2", true},
  };
  for (const auto& [v, newer] : cases) EXPECT_EQ(rptVersionNewer(v, "3.15"), newer) << "\"" << v << "\"";
}

// The box on loading: a file of a newer version says so first, as a notice, then its errors, then
// what is kept, each list cut short so that the box stays on the screen (all of it stays in the
// load log). A file of this version with an unknown attribute opens without a box (the format
// passes over such an attribute), keeps it and logs it; an unknown class there is an error.
TEST(RptUnknownContent, TheLoadBoxLeadsWithTheVersionAndPassesOverThisVersionsUnknownAttributes) {
  std::vector<std::string> boxes;
  rptServices().ShowErrors = [&](TrptReport*, const std::string& Text) { boxes.push_back(Text); };
  struct Unhook {
    ~Unhook() { rptServices().ShowErrors = nullptr; }
  } unhook;
  auto load = [](const std::string& Text) {
    auto report = std::make_unique<TrptReport>(nullptr);
    TStringStream s(Text);
    report->LoadFromStream(&s);
    return report;
  };
  // Many unknown attributes (more than a box shows) and a refused value.
  std::string many;
  for (int i = 0; i < 40; ++i) many += " Fut" + std::to_string(100 + i) + "=\"" + std::to_string(i) + "\"";
  std::string text = kNewerReport;
  text.replace(text.find(" FutureGlow"), 0, many + " HAlign=\"haDistributed\"");
  auto newer = load(text);
  ASSERT_EQ(boxes.size(), 1u);
  const std::string& box = boxes[0];
  EXPECT_EQ(box.rfind("The file was written by version 9.2:", 0), 0u) << box;
  const size_t errors = box.find("Memo1: Invalid property value: HAlign=\"haDistributed\"");
  const size_t kept = box.find("Unknown property, kept as it is: QuantumOptions.Mode=\"2\"");
  ASSERT_NE(errors, std::string::npos) << box;
  ASSERT_NE(kept, std::string::npos) << box;
  EXPECT_LT(errors, kept);
  EXPECT_NE(box.find("\xE2\x80\xA6 ("), std::string::npos) << box;  // the rest in the load log
  EXPECT_LT(std::count(box.begin(), box.end(), '\n'), 30) << box;
  EXPECT_EQ(newer->LoadLog()->Count(), 1 + 5 + 40 + 1);
  EXPECT_EQ(SavedText(newer.get()).find("Fut139=\"39\"") != std::string::npos, true);

  // This version's file: an unknown attribute opens silently and is kept.
  boxes.clear();
  std::string own = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<TrptReport Name=\"\" Version=\"3.15\">"
                    "<TrptReportPage Name=\"Page1\"><TrptMasterData Name=\"B\"><TrptMemoView Name=\"M\" "
                    "Future=\"1\"/></TrptMasterData></TrptReportPage></TrptReport>";
  auto same = load(own);
  EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0]);
  EXPECT_EQ(same->Errors()->Count(), 0);
  EXPECT_TRUE(UnknownLogs(same.get(), "M: Unknown property, kept as it is: Future=\"1\"")) << same->LoadLog()->Text();
  EXPECT_NE(SavedText(same.get()).find(" Future=\"1\""), std::string::npos);
  // An unknown class there is an error, and kept.
  own.replace(own.find("</TrptMasterData>"), 0, "<TrptHologramView Name=\"H\"/>");
  auto withClass = load(own);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("不明的类别 TrptHologramView (H), kept as it is"), std::string::npos) << boxes[0];
  EXPECT_EQ(boxes[0].find("Future"), std::string::npos) << boxes[0];
  EXPECT_NE(SavedText(withClass.get()).find("<TrptHologramView Name=\"H\"/>"), std::string::npos);
}

// The clipboard's writer and reader carry an object's unknown content as a save does, for every
// kind of object and band: its attributes (dotted ones, escaped ones) and its unknown elements
// with everything in them, byte for byte, the object's name with it; nothing is named as read
// from a file.
TEST(RptUnknownContent, AnObjectWrittenAndReadAloneCarriesItsUnknownContent) {
  const char* const kinds[] = {"TrptMemoView",     "TrptSysMemoView",   "TrptPictureView", "TrptLineView",
                               "TrptShapeView",    "TrptBarCodeView",   "TrptGradientView", "TrptSubreport",
                               "TrptReportTitle",  "TrptPageHeader",    "TrptGroupHeader", "TrptMasterData",
                               "TrptDetailData",   "TrptSubdetailData", "TrptDataBand4",   "TrptDataBand5",
                               "TrptDataBand6",    "TrptGroupFooter",   "TrptFooter",      "TrptChild",
                               "TrptColumnFooter", "TrptPageFooter",    "TrptReportSummary", "TrptOverlay",
                               "TrptColumnHeader", "TrptHeader"};
  const std::string attrs = " FutO=\"o\" Frame.FutFr=\"x\" Font.FutF=\"f\" FutEsc=\"a&#34;b&#60;c&#62;&amp;d&#10;e\xC3\xA9\xE4\xB8\xAD\"";
  const std::string element = "<FutHighlights Count=\"1\"><Item Cond=\"x\"><FutFont Name=\"y\"/></Item></FutHighlights>";
  for (const char* kind : kinds) {
    SCOPED_TRACE(kind);
    const std::string text = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<TrptReport Name=\"\" Version=\"9.2\">"
                                         "<TrptReportPage Name=\"Page1\"><") + kind + " Name=\"Obj1\"" + attrs + ">" +
                             element + "</" + kind + "></TrptReportPage></TrptReport>";
    auto report = UnknownReport(text);
    TrptComponent* obj = report->FindObject("Obj1");
    ASSERT_NE(obj, nullptr);
    TStringStream clip;
    TrptXMLSerializer writer(&clip);
    writer.RefRoot = report.get();
    writer.WriteComponent(obj);
    const std::string written = clip.DataString();
    EXPECT_NE(written.find(attrs), std::string::npos) << written;
    EXPECT_NE(written.find(element), std::string::npos) << written;
    EXPECT_EQ(written.find('\n'), std::string::npos) << written;
    // Read into another report (of this version: nothing of it is newer there).
    auto other = std::make_unique<TrptReport>(nullptr);
    other->EngineOptions()->SilentMode = true;
    auto* page = new TrptReportPage(other.get());
    page->SetName("Page1");
    page->SetParent(other.get());
    clip.SetPosition(0);
    TrptXMLSerializer reader(&clip);
    reader.RefRoot = other.get();
    TrptComponent* read = reader.ReadComponent(other.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->ClassName(), kind);
    EXPECT_EQ(read->Name(), "Obj1");
    read->SetParent(page);
    EXPECT_EQ(reader.ReadComponent(other.get()), nullptr);
    EXPECT_EQ(other->Errors()->Count(), 0) << other->Errors()->Text();
    const std::string saved = UnknownUnindented(SavedText(other.get()));
    EXPECT_NE(saved.find(attrs), std::string::npos) << saved;
    EXPECT_NE(saved.find(element), std::string::npos) << saved;
  }
}
