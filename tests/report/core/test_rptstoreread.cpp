// Reading the prepared-page store back: attributes found by name in any letter case where they
// stand, a source's attribute text split once and applied as the text itself is, and a sheet of
// photos (a thumbnail and a file name in every cell, both made from their template objects) read
// back with every property of every object, in the run and from a saved file alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <span>
#include <stdexcept>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/rtl/streams.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/graphics_jpeg.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptview.h"
#include "report/core/rptxml.h"
#include "report/core/rptxmlserializer.h"

namespace test_rptstoreread {

struct TPropCase {
  const char* AttrText;
  const char* Name;
  const char* Value;  // what Prop gives
  const char* Set;    // AttrText after SetProp(Name, "9")
};

// Names in other letter cases, names that end another name, a value that holds the name, a blank
// before the "=", and texts beyond ASCII (folded with the full case mapping: "ÄBC" is "äbc").
const TPropCase kPropCases[] = {
    {R"(Left="1" Top="2")", "top", "2", R"(Left="1" top="9")"},
    {R"(Left="1" Top="2")", "LEFT", "1", R"(LEFT="9" Top="2")"},
    {R"(xLeft="1" Left="2")", "Left", "2", R"(xLeft="1" Left="9")"},
    {R"(Left ="1" Left="3")", "left", "3", R"(Left ="1" left="9")"},
    {R"(a="x Left=" Left="7")", "Left", " Left=", R"(a="x Left="9"7")"},
    {R"(a="p Left=&#34;q" Left="5")", "Left", "5", R"(a="p Left=&#34;q" Left="9")"},
    {R"(t="&#60;b&#62;" h="12.5")", "H", "12.5", R"(t="&#60;b&#62;" H="9")"},
    {R"(Top="2")", "Width", "", R"(Top="2" Width="9")"},
    {"", "Width", "", R"(Width="9")"},
    {"Name=\"\xC3\x9Cn\" \xC3\x84" "BC=\"1\" \xC3\xA4" "bc=\"2\"", "\xC3\xA4" "bc", "1",
     "Name=\"\xC3\x9Cn\" \xC3\xA4" "bc=\"9\" \xC3\xA4" "bc=\"2\""},
    {"t=\"\xC4\xB1\" left=\"4\"", "LEFT", "4", "t=\"\xC4\xB1\" LEFT=\"9\""},
    {"n=\"caf\xC3\xA9\" Top=\"3\"", "top", "3", "n=\"caf\xC3\xA9\" top=\"9\""},
};

// An attribute text of a text object from Rnd: names in any case, values in and out of range,
// numbers that are none, unknown names, blanks where a reader meets them, and now and then a text
// that ends in the middle of a pair.
std::string RandomAttrText(std::mt19937& Rnd) {
  static const char* const kNames[] = {"Left",      "top",       "Width",   "HEIGHT",   "x",        "Font.Size",
                                       "Font.Name", "Frame.Typ", "HAlign",  "GapX",     "Rotation", "Frame.Width",
                                       "Nothing",   "Font.Nope", "l",       "w",        "Visible",  "Memo.Text",
                                       "Color",     "WordWrap",  "Frame.Color", "LineSpacing"};
  static const char* const kValues[] = {"12",   "-5",    "1e9",  "0",      "NaN",  "abc",      "7.25",  "haCenter",
                                        "1",    "Arial", "15",   "100001", "-400", "a&#13;&#10;b", "",  "clRed",
                                        "3.5e2", "400",  "True", "&#34;quoted&#34;"};
  std::string s;
  const int pairs = static_cast<int>(Rnd() % 14);
  for (int i = 0; i < pairs; ++i) {
    if (!s.empty()) s += Rnd() % 5 == 0 ? "  " : " ";
    s += kNames[Rnd() % std::size(kNames)];
    if (Rnd() % 11 == 0) s += " ";
    s += "=\"";
    s += kValues[Rnd() % std::size(kValues)];
    s += "\"";
  }
  switch (Rnd() % 6) {
    case 0: s += " Left=\"3"; break;  // unclosed
    case 1: s += " \"1\""; break;     // no name
    case 2: s += "   "; break;
    default: break;
  }
  return s;
}

// The objects of a prepared page as text: class and every stored property, in order.
std::vector<std::string> PageText(TrptPage* Page) {
  std::vector<std::string> out;
  TrptXMLSerializer s;
  for (TrptComponent* c : Page->Objects) out.push_back(s.ObjectToText(c));
  return out;
}

// An attribute text as (name, value) pairs, split as written (values are escaped: no quote).
std::vector<std::pair<std::string, std::string>> SplitWritten(const std::string& Text) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t at = 0;
  while (at < Text.size()) {
    while (at < Text.size() && Text[at] == ' ') ++at;
    const size_t eq = Text.find("=\"", at);
    if (eq == std::string::npos) break;
    const size_t close = Text.find('"', eq + 2);
    out.emplace_back(Text.substr(at, eq - at), Text.substr(eq + 2, close - eq - 2));
    at = close + 1;
  }
  return out;
}

// The difference of an object from its source told from both attribute texts: the object's
// attributes whose text is not the source's, then the source's that the object's text lacks with
// the object's values (but those in AsSource); false when one of these cannot be stated.
bool TextDifference(TrptXMLSerializer& S, std::string& Out, TPersistent* Obj, const std::string& SourceText,
                    std::span<const std::string_view> Skip, std::span<const std::string_view> AsSource) {
  std::string own;
  S.AppendAttrText(own, Obj, {}, Skip);
  const auto source = SplitWritten(SourceText);
  std::vector<char> seen(source.size(), 0);
  auto find = [&](std::string_view Name) -> int {
    for (size_t i = 0; i < source.size(); ++i)
      if (source[i].first == Name) return static_cast<int>(i);
    return -1;
  };
  for (std::string_view name : AsSource)
    if (int i = find(name); i >= 0) seen[static_cast<size_t>(i)] = 1;
  for (const auto& [name, value] : SplitWritten(own)) {
    const int i = find(name);
    if (i >= 0) {
      seen[static_cast<size_t>(i)] = 1;
      if (source[static_cast<size_t>(i)].second == value) continue;
    }
    Out += " " + name + "=\"" + value + "\"";
  }
  for (size_t i = 0; i < source.size(); ++i)
    if (!seen[i] && !S.AppendPropText(Out, Obj, source[i].first)) return false;
  return true;
}

}  // namespace test_rptstoreread

using namespace test_rptstoreread;

TEST(RptStoreRead, AttributesAreFoundInAnyCaseWhereTheyStand) {
  for (const TPropCase& c : kPropCases) {
    TrptXMLItem item;
    item.AttrText = c.AttrText;
    EXPECT_EQ(item.Prop(c.Name), c.Value) << c.AttrText << " / " << c.Name;
    item.SetProp(c.Name, "9");
    EXPECT_EQ(item.AttrText, c.Set) << c.AttrText << " / " << c.Name;
  }
}

// A text split into its pairs and applied pair by pair makes the object the text itself makes,
// with the same load errors, whatever the text holds.
TEST(RptStoreRead, SplitPairsMakeTheObjectOfTheText) {
  std::mt19937 rnd(4242);
  TrptReport owner(nullptr);
  for (int round = 0; round < 400; ++round) {
    const std::string text = RandomAttrText(rnd);
    TrptXMLSerializer whole, split;
    TrptComponent* a = whole.ObjectFromText(&owner, "TrptMemoView", text);
    TrptXMLSerializer::TAttrPairs pairs;
    TrptXMLSerializer::SplitAttrText(text, pairs);
    TrptComponent* b = split.ObjectFromPairs(&owner, "TrptMemoView", pairs);
    EXPECT_EQ(whole.ObjectToText(a), split.ObjectToText(b)) << text;
    EXPECT_EQ(whole.ErrorList()->Text(), split.ErrorList()->Text()) << text;
    // Applied again to another object, the same pairs give the same object again.
    TrptComponent* c = split.ObjectFromPairs(&owner, "TrptMemoView", pairs);
    EXPECT_EQ(split.ObjectToText(b), split.ObjectToText(c)) << text;
    delete a;
    delete b;
    delete c;
  }
}

// A plan made on the first object and given to the next ones makes each the object its pairs make,
// with the same load errors, whatever the text holds: numbers out of range or none, unknown
// names, sub-objects, string lists, a picture's data (read once, copied after), and an object
// of another class given the same plan.
TEST(RptStoreRead, PlannedPairsMakeTheObjectsOfThePairs) {
  std::mt19937 rnd(5151);
  TrptReport owner(nullptr);
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(6, 4);
  bmp.Canvas()->Brush()->SetColor(clNavy);
  bmp.Canvas()->FillRect(RECT{0, 0, 6, 4});
  TJPEGImage jpg;
  jpg.Assign(&bmp);
  TrptPictureView withPicture(nullptr);
  withPicture.Picture()->Assign(&jpg);
  TrptXMLSerializer writer;
  std::string pictureText;
  writer.AppendAttrText(pictureText, &withPicture);
  static const char* const kClasses[] = {"TrptMemoView", "TrptPictureView", "TrptShapeView"};
  int planned = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string cls = kClasses[rnd() % std::size(kClasses)];
    std::string text = RandomAttrText(rnd);
    if (cls == "TrptPictureView" && rnd() % 2) text = pictureText + " " + text;
    TrptXMLSerializer::TAttrPairs pairs;
    TrptXMLSerializer::SplitAttrText(text, pairs);
    TrptXMLSerializer byPairs, byPlan;
    TrptXMLSerializer::TAttrPlan plan;
    for (int k = 0; k < 4; ++k) {
      // Now and then an object of another class is given the plan.
      const std::string made = k == 3 && rnd() % 3 == 0 ? std::string("TrptMemoView") : cls;
      std::unique_ptr<TrptComponent> a(byPairs.ObjectFromPairs(&owner, made, pairs));
      std::unique_ptr<TrptComponent> b(byPlan.ObjectFromPlan(&owner, made, pairs, plan));
      ASSERT_EQ(byPairs.ObjectToText(a.get()), byPlan.ObjectToText(b.get())) << made << ": " << text;
      if (auto* v = dynamic_cast<TrptPictureView*>(b.get()); v && v->Picture()->Graphic()) {
        EXPECT_FALSE(v->Picture()->Graphic()->Modified());
        EXPECT_EQ(v->Picture()->Width(), 6);
      }
    }
    EXPECT_EQ(byPairs.ErrorList()->Text(), byPlan.ErrorList()->Text()) << text;
    for (const TrptXMLSerializer::TAttrStep& step : plan.Steps) planned += step.Op != TrptXMLSerializer::TAttrStep::kSlow;
  }
  // Most pairs were applied from their steps, not as text again.
  EXPECT_GT(planned, 1000);
}

// A plan keeps the class its name found while the class registry stays as it was: objects made
// from a plan are those NewObject makes of the name at that moment, with the same failures, while
// the name comes to mean another class (of report objects or not, whose factory makes an object
// of a class of its own or not) or none, and plans are given other names in between.
TEST(RptStoreRead, PlannedObjectsAreOfTheClassTheNameMeansNow) {
  std::mt19937 rnd(6262);
  TrptReport owner(nullptr);
  static const TClassInfo kProbes[] = {
      {"TrptPlanProbe", TrptMemoView::StaticClass(), [](TComponent* O) -> TObject* { return new TrptMemoView(O); }},
      {"TrptPlanProbe", TrptShapeView::StaticClass(), [](TComponent* O) -> TObject* { return new TrptShapeView(O); }},
      {"TrptPlanProbe", TrptPictureView::StaticClass(),
       [](TComponent* O) -> TObject* { return new TrptPictureView(O); }},
      {"TrptPlanProbe", TObject::StaticClass(), [](TComponent*) -> TObject* { return new TObject(); }},
      {"TrptPlanProbe", TrptMemoView::StaticClass(), nullptr},
  };
  static const char* const kNames[] = {"TrptPlanProbe", "trptplanprobe", "TrptMemoView", "TrptShapeView"};
  const TClassInfo* registered = nullptr;
  struct TUnregister {
    const TClassInfo** C;
    ~TUnregister() {
      if (*C) UnRegisterClass(*C);
    }
  } unregister{&registered};
  const std::string text = R"(Left="4" Top="8" Width="30" Height="12" Frame.Typ="15" Memo.Text="probe" HAlign="haRight")";
  TrptXMLSerializer::TAttrPairs pairs;
  TrptXMLSerializer::SplitAttrText(text, pairs);
  TrptXMLSerializer byPairs, byPlan;
  std::vector<TrptXMLSerializer::TAttrPlan> plans(3);
  int made = 0, failed = 0;
  for (int round = 0; round < 600; ++round) {
    if (rnd() % 4 == 0) {
      if (registered) UnRegisterClass(registered);
      registered = rnd() % 4 == 0 ? nullptr : &kProbes[rnd() % std::size(kProbes)];
      if (registered) RegisterClass(registered);
    }
    const std::string name = kNames[rnd() % std::size(kNames)];
    TrptXMLSerializer::TAttrPlan& plan = plans[rnd() % plans.size()];
    std::string errorA, errorB;
    std::unique_ptr<TrptComponent> a, b;
    try {
      a.reset(byPairs.ObjectFromPairs(&owner, name, pairs));
    } catch (const std::exception& e) {
      errorA = e.what();
    }
    try {
      b.reset(byPlan.ObjectFromPlan(&owner, name, pairs, plan));
    } catch (const std::exception& e) {
      errorB = e.what();
    }
    ASSERT_EQ(errorA, errorB) << round << ": " << name;
    ASSERT_EQ(!a, !b) << round << ": " << name;
    if (!a) {
      ++failed;
      continue;
    }
    ++made;
    ASSERT_EQ(a->ClassName(), b->ClassName()) << round << ": " << name;
    ASSERT_EQ(byPairs.ObjectToText(a.get()), byPlan.ObjectToText(b.get())) << round << ": " << name;
  }
  EXPECT_EQ(byPairs.ErrorList()->Text(), byPlan.ErrorList()->Text());
  EXPECT_GT(made, 300);
  EXPECT_GT(failed, 30);
}

// Texts applied one after another with the pairs met at the same place given as their steps set
// each object as the texts themselves do, with the same load errors: pairs repeated at their
// place and moved to another, values in and out of range, unknown names, a name holding "=",
// objects of another class in between, long values and more pairs than have places.
TEST(RptStoreRead, PairsMetAtTheirPlaceAgainSetWhatTheTextSets) {
  std::mt19937 rnd(7373);
  TrptReport owner(nullptr);
  static const char* const kPairs[] = {
      R"(Font.Name="Arial")", R"(Font.Size="10")",     R"(Font.Size="400")", R"(Frame.Typ="15")", R"(Left="3")",
      R"(Memo.Text="a&#13;&#10;b")", R"(HAlign="haNope")",  R"(HAlign="haRight")", R"(Width="abc")", R"(a=b="1")",
      R"(a="b=1")",            R"(ParentFont="0")",    R"(Font.Color="255")", R"(x="IMG")",        R"(Nothing="1")",
      R"(Frame.Width="-3")",   R"(Rotation="90")",    R"(Font.Style="1")"};
  static const char* const kClasses[] = {"TrptMemoView", "TrptShapeView", "TrptPictureView"};
  TrptXMLSerializer byText, bySlots;
  TrptXMLSerializer::TAttrSlots slots;
  // A text of a few places, most of them kept from one text to the next.
  std::vector<std::string> places(40, kPairs[0]);
  for (int round = 0; round < 400; ++round) {
    const std::string cls = kClasses[rnd() % 8 == 0 ? 1 + rnd() % 2 : 0];
    const size_t count = rnd() % 10 == 0 ? places.size() : 1 + rnd() % 9;
    std::string text;
    for (size_t i = 0; i < count; ++i) {
      switch (rnd() % 8) {
        case 0: places[i] = kPairs[rnd() % std::size(kPairs)]; break;
        case 1: places[i] = "Top=\"" + std::to_string(round) + "\""; break;
        case 2: places[i] = "Memo.Text=\"" + std::string(70 + rnd() % 3, 'w') + "\""; break;
        default: break;
      }
      text += (i > 0 ? " " : "") + places[i];
    }
    std::unique_ptr<TrptComponent> a(byText.ObjectFromText(&owner, cls, ""));
    std::unique_ptr<TrptComponent> b(bySlots.ObjectFromText(&owner, cls, ""));
    byText.ApplyAttrText(text, a.get());
    bySlots.ApplyAttrTextWith(text, b.get(), slots);
    ASSERT_EQ(byText.ObjectToText(a.get()), bySlots.ObjectToText(b.get())) << cls << ": " << text;
  }
  EXPECT_EQ(byText.ErrorList()->Text(), bySlots.ErrorList()->Text());
  EXPECT_GT(byText.ErrorList()->Count(), 3);
}

// Texts whose places keep their names while the values change (the place and the file name of
// every printed object of a source): each value, good, out of its limits, of another kind or no
// number at all, sets through the slots what the text itself sets, with the same load errors.
TEST(RptStoreRead, OtherValuesAtTheirPlaceSetWhatTheTextSets) {
  std::mt19937 rnd(4242);
  TrptReport owner(nullptr);
  struct TNameValues {
    const char* Name;
    std::vector<const char*> Values;
  };
  const std::vector<const char*> numbers = {"12.5", "-3", "0", "abc", "1e3", "99999999", " 7", "$10", "", "1,5", "7.25"};
  const std::vector<TNameValues> names = {
      {"Left", numbers},
      {"Top", numbers},
      {"Width", numbers},
      {"Height", numbers},
      {"l", numbers},
      {"t", numbers},
      {"w", numbers},
      {"h", numbers},
      {"Font.Size", {"10", "400", "0", "-5", "abc", "2000", "$0A", "12"}},
      {"Font.Name", {"Arial", "A&amp;B", "", "Times New Roman", "&#20013;&#25991;"}},
      {"Font.Style", {"0", "1", "3", "abc", "-1", "15"}},
      {"Font.Color", {"255", "-16777201", "x", "0"}},
      {"HAlign", {"haLeft", "haRight", "haNope", "1", "7", "-1", "haright", ""}},
      {"Memo.Text", {"a", "a&#13;&#10;b", "", "IMG_1.JPG", "&lt;x&gt;", "&#13;&#10;"}},
      {"x", {"IMG", "a&#13;&#10;b", "", "IMG_2.JPG"}},
      {"Frame.Width", {"-3", "2", "0.5", "1e9", "z"}},
      {"Frame.Typ", {"15", "3", "q", "0"}},
      {"Rotation", {"90", "45", "x", "400", "0"}},
      {"ParentFont", {"0", "1", "2", "True", "False"}},
      {"Nothing", {"1", "2"}},
      {"Color", {"255", "-1", "clRed", "536870911"}},
      {"WordWrap", {"True", "False", "1", "maybe"}},
      {"Memo.Count", {"1", "2"}},
  };
  static const char* const kClasses[] = {"TrptMemoView", "TrptShapeView", "TrptPictureView"};
  TrptXMLSerializer byText, bySlots;
  TrptXMLSerializer::TAttrSlots slots;
  std::vector<size_t> places(12);
  for (size_t& p : places) p = rnd() % names.size();
  for (int round = 0; round < 1200; ++round) {
    const std::string cls = kClasses[rnd() % 10 == 0 ? 1 + rnd() % 2 : 0];
    if (rnd() % 6 == 0) places[rnd() % places.size()] = rnd() % names.size();
    const size_t count = rnd() % 8 == 0 ? 1 + rnd() % places.size() : places.size();
    std::string text;
    for (size_t i = 0; i < count; ++i) {
      const TNameValues& nv = names[places[i]];
      text += (i > 0 ? " " : "") + std::string(nv.Name) + "=\"" + nv.Values[rnd() % nv.Values.size()] + "\"";
    }
    std::unique_ptr<TrptComponent> a(byText.ObjectFromText(&owner, cls, ""));
    std::unique_ptr<TrptComponent> b(bySlots.ObjectFromText(&owner, cls, ""));
    byText.ApplyAttrText(text, a.get());
    bySlots.ApplyAttrTextWith(text, b.get(), slots);
    ASSERT_EQ(byText.ObjectToText(a.get()), bySlots.ObjectToText(b.get())) << cls << ": " << text;
    ASSERT_EQ(byText.ErrorList()->Count(), bySlots.ErrorList()->Count()) << cls << ": " << text;
  }
  EXPECT_EQ(byText.ErrorList()->Text(), bySlots.ErrorList()->Text());
  EXPECT_GT(byText.ErrorList()->Count(), 100);
}

// The photo sheet: seven cells a row, each a JPEG thumbnail and the file name, over three pages.
// Every object of every page read back in the run has its own name and the thumbnail, and a file
// saved and loaded gives every object with every property, and saves the same again.
TEST(RptStoreRead, PhotoSheetObjectsReadBackWholeFromTheRunAndTheFile) {
  rptInstallEngine();
  auto r = std::make_unique<TrptReport>(nullptr);
  r->EngineOptions()->SilentMode = true;
  auto* data = new TrptUserDataSet(r.get());
  data->SetName("Data");
  data->RangeEnd = reCount;
  data->RangeEndCount = 3 * 56;
  r->DataSets()->Add(data);
  auto* page = new TrptReportPage(r.get());
  page->SetName("Page1");
  page->SetParent(r.get());
  page->LeftMargin = page->RightMargin = page->TopMargin = page->BottomMargin = 10;
  auto* header = new TrptPageHeader(r.get());
  header->SetName("Header");
  header->SetParent(page);
  header->SetBounds(0, 0, 718, 40);
  auto* hm = new TrptMemoView(r.get());
  hm->SetName("HeaderText");
  hm->SetParent(header);
  hm->SetBounds(0, 0, 300, 20);
  hm->SetText("Selected photos - page [Page#]");
  auto* master = new TrptMasterData(r.get());
  master->SetName("Cells");
  master->SetParent(page);
  master->SetBounds(0, 60, 718, 112);
  master->SetDataSet(data);
  master->Columns = 7;
  master->ColumnWidth = 102.587;
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(40, 30);
  bmp.Canvas()->Brush()->SetColor(clTeal);
  bmp.Canvas()->FillRect(RECT{0, 0, 40, 30});
  TJPEGImage jpg;
  jpg.Assign(&bmp);
  TPicture thumbnail;
  thumbnail.Assign(&jpg);
  auto* pic = new TrptPictureView(r.get());
  pic->SetName("Thumbnail");
  pic->SetParent(master);
  pic->SetBounds(4, 4, 94.587, 86);
  pic->Center = true;
  pic->SetPicture(&thumbnail);
  auto* name = new TrptMemoView(r.get());
  name->SetName("FileName");
  name->SetParent(master);
  name->SetBounds(0, 92, 102.587, 20);
  name->HAlign = haCenter;
  name->SetText("IMG_[Line#].JPG");
  ASSERT_TRUE(r->PrepareReport()) << r->Errors()->Text();
  TrptCustomPreviewPages* pp = r->PreviewPages();
  ASSERT_EQ(pp->PageCount(), 3);
  std::vector<std::vector<std::string>> run;
  int line = 0;
  for (int p = 0; p < 3; ++p) {
    TrptPage* pg = pp->PageAt(p);
    run.push_back(PageText(pg));
    int pictures = 0;
    for (TrptComponent* c : pg->Objects) {
      if (auto* v = dynamic_cast<TrptPictureView*>(c)) {
        ++pictures;
        ASSERT_NE(v->Picture()->Graphic(), nullptr);
        EXPECT_EQ(v->Picture()->Width(), 40);
        EXPECT_TRUE(v->Center);
      } else if (auto* m = dynamic_cast<TrptCustomMemoView*>(c); m && m->HAlign == haCenter) {
        std::string text = m->Text();
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
        EXPECT_EQ(text, "IMG_" + std::to_string(++line) + ".JPG");
      }
    }
    EXPECT_EQ(pictures, 56) << p;
  }
  EXPECT_EQ(line, 3 * 56);
  TStringStream saved;
  pp->SaveToStream(&saved);
  TrptPreviewPages loaded(r.get());
  TStringStream in(saved.DataString());
  loaded.LoadFromStream(&in);
  ASSERT_EQ(loaded.PageCount(), 3);
  for (int p = 0; p < 3; ++p) {
    const std::vector<std::string> back = PageText(loaded.PageAt(p));
    ASSERT_EQ(back.size(), run[static_cast<size_t>(p)].size()) << p << " " << r->Errors()->Text();
    for (size_t i = 0; i < back.size(); ++i) EXPECT_TRUE(back[i] == run[static_cast<size_t>(p)][i]) << p << " " << i;
  }
  TStringStream again;
  loaded.SaveToStream(&again);
  auto unmarked = [](std::string S) {
    for (size_t at; (at = S.find(" ld=\"0\"")) != std::string::npos;) S.erase(at, 7);
    return S;
  };
  EXPECT_TRUE(unmarked(again.DataString()) == unmarked(saved.DataString()));
  // The same sheet saved by an earlier build (golden/photo_sheet.pp3): the store's text is the
  // same to the byte, but for the picture's coded data, which is the JPEG library's, and the
  // marks of pages kept in memory; and that file loaded and saved again gives itself.
  const char* src = std::getenv("ORVANTA_SOURCE_DIR");
  const std::string goldenName = std::string(src ? src : ".") + "/tests/report/core/golden/photo_sheet.pp3";
  std::ifstream goldenFile(goldenName, std::ios::binary);
  ASSERT_TRUE(goldenFile) << goldenName;
  const std::string golden((std::istreambuf_iterator<char>(goldenFile)), std::istreambuf_iterator<char>());
  auto withoutPictureData = [](std::string S) {
    for (size_t at = 0; (at = S.find("PropData=\"", at)) != std::string::npos;) {
      at += 10;
      S.erase(at, S.find('"', at) - at);
    }
    return S;
  };
  EXPECT_TRUE(withoutPictureData(unmarked(saved.DataString())) == withoutPictureData(unmarked(golden)));
  TrptPreviewPages fromGolden(r.get());
  TStringStream goldenIn(golden);
  fromGolden.LoadFromStream(&goldenIn);
  ASSERT_EQ(fromGolden.PageCount(), 3);
  TStringStream goldenAgain;
  fromGolden.SaveToStream(&goldenAgain);
  EXPECT_TRUE(unmarked(goldenAgain.DataString()) == unmarked(golden));
}

// The store's elements live in shared blocks: elements made and freed in any order (whole trees
// and single ones, generated from a fixed seed, enough for several blocks) keep their own
// contents, and the blocks go back when their elements are gone (one empty block may stay).
TEST(RptStoreRead, ElementsMadeAndFreedInAnyOrderKeepTheirContents) {
  const size_t blocksBefore = TrptXMLItem::PoolBlocks();
  std::mt19937 rnd(7070);
  struct TLive {
    TrptXMLItem* Item;
    int Id;
  };
  std::vector<TLive> roots;  // each with a few children of its own
  int next = 0;
  auto expectWhole = [](const TLive& L) {
    ASSERT_EQ(L.Item->ElementName, "e" + std::to_string(L.Id));
    ASSERT_EQ(L.Item->AttrText, "n=\"" + std::to_string(L.Id) + "\" pad=\"" + std::string(L.Id % 40, 'x') + "\"");
    for (int c = 0; c < L.Item->Count(); ++c) {
      ASSERT_EQ(L.Item->GetItems(c)->ParentItem, L.Item);
      ASSERT_EQ(L.Item->GetItems(c)->ElementName, "c" + std::to_string(L.Id) + "." + std::to_string(c));
    }
  };
  size_t most = 0;
  for (int round = 0; round < 60000; ++round) {
    if (roots.empty() || rnd() % 3 != 0) {
      auto* it = new TrptXMLItem();
      const int id = next++;
      it->ElementName = "e" + std::to_string(id);
      it->AttrText = "n=\"" + std::to_string(id) + "\" pad=\"" + std::string(id % 40, 'x') + "\"";
      const int children = static_cast<int>(rnd() % 4);
      for (int c = 0; c < children; ++c) it->AddChild()->ElementName = "c" + std::to_string(id) + "." + std::to_string(c);
      roots.push_back({it, id});
    } else {
      const size_t at = rnd() % roots.size();
      expectWhole(roots[at]);
      if (rnd() % 2 == 0 && roots[at].Item->Count() > 0) {
        // A child goes on its own; the rest are named again in order.
        delete roots[at].Item->GetItems(0);
        for (int c = 0; c < roots[at].Item->Count(); ++c)
          roots[at].Item->GetItems(c)->ElementName = "c" + std::to_string(roots[at].Id) + "." + std::to_string(c);
      } else {
        delete roots[at].Item;
        roots[at] = roots.back();
        roots.pop_back();
      }
    }
    most = std::max(most, TrptXMLItem::PoolBlocks());
  }
  for (const TLive& l : roots) expectWhole(l);
  // Tens of thousands of elements at once took more than one block where elements are pooled.
  if (blocksBefore > 0 || most > 0) {
    EXPECT_GT(most, blocksBefore + 1);
  }
  for (const TLive& l : roots) delete l.Item;
  EXPECT_LE(TrptXMLItem::PoolBlocks(), blocksBefore + 1);
}

// An object compared with a record of its source attribute by attribute states what the two
// attribute texts tell apart, byte for byte: changed values and values back at their default,
// numbers of other bits that write the same text (0.1 + 0.2 and 0.3), another decimal separator,
// string lists that differ but write the same text (no line and one empty line), a picture
// changed, left as the source's (AsSource) or cleared (the object cannot be told so).
TEST(RptStoreRead, DifferenceFromARecordIsTheDifferenceOfTheTexts) {
  std::mt19937 rnd(9090);
  TrptReport owner(nullptr);
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(8, 6);
  std::vector<TPicture> pictures(2);
  for (int k = 0; k < 2; ++k) {
    bmp.Canvas()->Brush()->SetColor(k ? clTeal : clMaroon);
    bmp.Canvas()->FillRect(RECT{0, 0, 8, 6});
    TJPEGImage jpg;
    jpg.Assign(&bmp);
    pictures[static_cast<size_t>(k)].Assign(&jpg);
  }
  static const std::string_view kSkip[] = {"Left", "Top", "Font", "Style"};
  static const std::string_view kSkipPicture[] = {"Left", "Top", "Font", "Style", "Picture.PropData"};
  static const std::string_view kAsSource[] = {"Picture.PropData"};
  static const char* const kClasses[] = {"TrptMemoView", "TrptPictureView", "TrptShapeView", "TrptLineView"};
  int differing = 0, missing = 0, whole = 0, same = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string cls = kClasses[rnd() % std::size(kClasses)];
    TrptXMLSerializer s;
    s.RefRoot = &owner;
    std::unique_ptr<TrptComponent> source(s.ObjectFromText(&owner, cls, RandomAttrText(rnd)));
    const bool picture = cls == "TrptPictureView";
    if (picture && rnd() % 4 != 0)
      static_cast<TrptPictureView*>(source.get())->SetPicture(&pictures[rnd() % 2]);
    if (cls == "TrptMemoView" && rnd() % 3 == 0) static_cast<TrptMemoView*>(source.get())->Memo()->Clear();
    TrptXMLSerializer::TAttrRecord record;
    s.RecordAttrs(record, source.get(), kSkip);
    std::string sourceText;
    s.AppendAttrText(sourceText, source.get(), {}, kSkip);
    const char separator = FormatSettings.DecimalSeparator;
    for (int k = 0; k < 6; ++k) {
      // A copy of the source with a few attributes changed.
      std::unique_ptr<TrptComponent> obj(s.ObjectFromText(&owner, cls, sourceText));
      s.ApplyAttrText(RandomAttrText(rnd), obj.get());
      switch (rnd() % 8) {
        case 0: obj->SetWidth(0.1 + 0.2); source->SetWidth(0.3); break;
        case 1: obj->SetHeight(-0.0); break;
        case 2:
          if (auto* m = dynamic_cast<TrptMemoView*>(obj.get())) {
            m->Memo()->Clear();
            if (rnd() % 2) m->Memo()->Add("");
          }
          break;
        case 3:
          if (auto* v = dynamic_cast<TrptPictureView*>(obj.get())) v->Picture()->Assign(nullptr);
          break;
        case 4:
          if (auto* v = dynamic_cast<TrptPictureView*>(obj.get())) v->SetPicture(&pictures[rnd() % 2]);
          break;
        case 5: FormatSettings.DecimalSeparator = ','; break;
        case 6: {
          // Every property back at its default: what the source states is missing from the text.
          TrptXMLSerializer all;
          all.SaveDefaultValues = true;
          std::unique_ptr<TrptComponent> fresh(all.ObjectFromText(&owner, cls, ""));
          s.ApplyAttrText(all.BuildAttrText(fresh.get()), obj.get());
          break;
        }
        default: break;
      }
      // A picture the same as the source's is left out of the object's text as AsSource.
      const bool asSource = picture && rnd() % 2 == 0;
      const std::span<const std::string_view> skip = asSource ? std::span<const std::string_view>(kSkipPicture)
                                                              : std::span<const std::string_view>(kSkip);
      const std::span<const std::string_view> as =
          asSource ? std::span<const std::string_view>(kAsSource) : std::span<const std::string_view>();
      std::string expected, got;
      const bool told = TextDifference(s, expected, obj.get(), sourceText, skip, as);
      const bool recorded = s.AppendAttrDifference(got, obj.get(), skip, record, as);
      FormatSettings.DecimalSeparator = separator;
      ASSERT_EQ(recorded, told) << cls << " round " << round << ": " << sourceText;
      if (!told) {
        ++whole;
        continue;
      }
      EXPECT_EQ(got, expected) << cls << " round " << round << ": " << sourceText;
      if (got.empty()) ++same;
      else if (got.find("=\"") != std::string::npos) ++differing;
      std::string own;
      s.AppendAttrText(own, obj.get(), {}, skip);
      for (const auto& [name, value] : SplitWritten(expected))
        if (own.find(" " + name + "=\"") == std::string::npos) ++missing;
    }
  }
  // Every way of telling an object apart was met.
  EXPECT_GT(differing, 100);
  EXPECT_GT(missing, 10);
  EXPECT_GT(whole, 3);
  EXPECT_GT(same, 3);
}

// An element's attribute text is kept in the element up to a size and on the heap past it: the
// same edits (assigning, a part of itself too; inserting, a part of itself too; erasing,
// appending, dropping the last character, clearing, copying), generated from a fixed seed over
// lengths on both sides of the element's room, leave it the text a std::string edited alike
// holds, with its closing zero, and its searches and parts answer as the std::string's do.
TEST(RptStoreRead, AttributeTextEditsAsAStringDoes) {
  std::mt19937 rnd(4242);
  auto pick = [&](size_t N) { return N == 0 ? size_t{0} : static_cast<size_t>(rnd() % (N + 1)); };
  auto piece = [&]() {
    // Lengths about the element's room, and short ones.
    const size_t n = rnd() % 2 ? rnd() % 24 : rnd() % (2 * TrptXMLText::kInline + 40);
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back("ab=\" \x01\xc3\xa9Zz9"[rnd() % 11]);
    return s;
  };
  int outOfRange = 0;
  for (int run = 0; run < 200; ++run) {
    auto item = std::make_unique<TrptXMLItem>();  // in the element blocks where they are pooled
    TrptXMLText& text = item->AttrText;
    std::string model;
    for (int step = 0; step < 120; ++step) {
      switch (rnd() % 11) {
        case 0: {
          const std::string s = piece();
          text = s;
          model = s;
          break;
        }
        case 1: {  // a part of itself
          const size_t at = pick(model.size()), n = pick(model.size() - at);
          text.assign(text.view(), at, n);
          model = model.substr(at, n);
          break;
        }
        case 2: {
          const std::string s = piece();
          const size_t at = pick(model.size());
          text.insert(at, s);
          model.insert(at, s);
          break;
        }
        case 3: {  // a part of itself, anywhere
          const size_t from = pick(model.size()), n = pick(model.size() - from), at = pick(model.size());
          text.insert(at, text.view().substr(from, n));
          model.insert(at, model.substr(from, n));
          break;
        }
        case 4: {
          const size_t at = pick(model.size()), n = rnd() % 3 ? pick(model.size() - at) : std::string::npos;
          text.erase(at, n);
          model.erase(at, n);
          break;
        }
        case 5: {
          const std::string s = piece();
          if (rnd() % 2) text += s;
          else text.append(s);
          model += s;
          break;
        }
        case 6:
          if (!model.empty()) {
            text.pop_back();
            model.pop_back();
          }
          break;
        case 7:
          if (rnd() % 8 == 0) {
            text.clear();
            model.clear();
          }
          break;
        case 8: {  // copied into another element and back
          TrptXMLItem other;
          other.AttrText = piece();
          other.AttrText = text;
          ASSERT_EQ(other.AttrText, model);
          text = TrptXMLText(other.AttrText.view());
          break;
        }
        case 9: {  // positions past the end throw as std::string's do
          const size_t at = model.size() + 1 + rnd() % 3;
          bool thrown = false;
          try {
            if (rnd() % 2) text.insert(at, "x");
            else text.erase(at, 1);
          } catch (const std::out_of_range&) {
            thrown = true;
          }
          EXPECT_TRUE(thrown);
          outOfRange += thrown;
          break;
        }
        default: {
          const std::string key = piece().substr(0, rnd() % 4);
          const size_t from = pick(model.size() + 2);
          ASSERT_EQ(text.find(key, from), model.find(key, from));
          if (!key.empty()) {
            ASSERT_EQ(text.find(key[0], from), model.find(key[0], from));
          }
          const size_t at = pick(model.size()), n = pick(model.size());
          ASSERT_EQ(text.substr(at, n), model.substr(at, n));
          break;
        }
      }
      ASSERT_EQ(text.size(), model.size());
      ASSERT_EQ(text.empty(), model.empty());
      ASSERT_EQ(std::string(text.view()), model) << run << "/" << step;
      ASSERT_EQ(text.c_str()[model.size()], '\0');
      if (!model.empty()) {
        ASSERT_EQ(text.back(), model.back());
      }
    }
  }
  EXPECT_GT(outOfRange, 0);
}
