// Sane limits of counts and sizes: every numeric property of the objects a report holds has a
// limit row or is not a count or size at all; the object inspector's editors refuse a value
// outside the row and name it; a report file giving an absurd value has it refused by name while
// the report still opens with everything else.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/typinfo.h"
#include "platform/vcl/graphics.h"
#include "report/core/rptbands.h"
#include "report/core/rptbarcodeview.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptdmp.h"
#include "report/core/rptgradient.h"
#include "report/core/rptlimits.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpropeditors.h"
#include "report/core/rptstyles.h"
#include "report/core/rptview.h"
#include "report/core/rptxmlserializer.h"

namespace {

// Numeric properties that are neither counts nor sizes: identifiers, colours, cursors,
// character sets, dates, paper and tray codes. Everything else numeric needs a limit row.
bool NotACountOrSize(PPropInfo P) {
  static const std::set<std::string> types = {"TColor", "TCursor", "TFontCharset", "TDateTime", "TModalResult",
                                              "TShortCut"};
  static const std::set<std::string> names = {"GroupIndex", "Tag", "PaperSize", "Bin", "BinOtherPages"};
  return types.count(P->PropType->Name) > 0 || names.count(P->Name) > 0;
}

bool IsNumber(PPropInfo P) {
  const TTypeKind k = P->PropType->Kind;
  return k == tkInteger || k == tkInt64 || k == tkFloat;
}

double ValueOf(TObject* O, PPropInfo P) {
  return P->PropType->Kind == tkFloat ? static_cast<double>(GetFloatProp(O, P)) : static_cast<double>(GetOrdProp(O, P));
}

// Text the editors show back unchanged (no exponent, no fraction for whole numbers).
std::string Plain(double V) { return FloatToStr(V); }

class Limits : public ::testing::Test {
protected:
  void SetUp() override {
    Report = std::make_unique<TrptReport>(nullptr);
    Report->EngineOptions()->SilentMode = true;
    Page = new TrptReportPage(Report.get());
    Page->SetName("Page1");
    Page->SetParent(Report.get());
  }
  template <class T> T* Add(TrptComponent* Parent, const std::string& Name) {
    auto* o = new T(Report.get());
    o->SetName(Name);
    o->SetParent(Parent);
    return o;
  }
  // Every object kind a report file holds, with its sub-objects (fonts, frames, highlights,
  // options), each once.
  std::vector<TObject*> AllObjects() {
    std::vector<TObject*> roots = {Report.get(), Page};
    auto* band = Add<TrptMasterData>(Page, "Rows");
    roots.push_back(band);
    roots.push_back(Add<TrptPageHeader>(Page, "Head"));
    roots.push_back(Add<TrptGroupHeader>(Page, "Group"));
    roots.push_back(Add<TrptMemoView>(band, "Memo1"));
    roots.push_back(Add<TrptSysMemoView>(band, "Sys1"));
    roots.push_back(Add<TrptShapeView>(band, "Shape1"));
    roots.push_back(Add<TrptLineView>(band, "Line1"));
    roots.push_back(Add<TrptPictureView>(band, "Picture1"));
    roots.push_back(Add<TrptBarCodeView>(band, "Barcode1"));
    roots.push_back(Add<TrptGradientView>(band, "Gradient1"));
    roots.push_back(Add<TrptSubreport>(band, "Sub1"));
    auto* dmp = new TrptDMPPage(Report.get());
    dmp->SetName("Dmp1");
    dmp->SetParent(Report.get());
    roots.push_back(dmp);
    roots.push_back(Add<TrptDMPMemoView>(dmp, "DmpMemo1"));
    roots.push_back(Add<TrptDMPLineView>(dmp, "DmpLine1"));
    roots.push_back(Add<TrptDMPCommand>(dmp, "DmpCommand1"));
    auto* dialog = new TrptDialogPage(Report.get());
    dialog->SetName("Dialog1");
    dialog->SetParent(Report.get());
    roots.push_back(dialog);
    auto* data = new TrptUserDataSet(Report.get());
    data->SetName("Data1");
    roots.push_back(data);
    Owned.emplace_back(data);
    std::vector<TObject*> all;
    std::function<void(TObject*)> walk = [&](TObject* O) {
      all.push_back(O);
      for (PPropInfo p : GetPropList(O, tkProperties)) {
        if (p->PropType->Kind != tkClass) continue;
        TObject* sub = GetObjectProp(O, p);
        // Sub-objects only: referenced components are objects of their own.
        if (!sub || dynamic_cast<TComponent*>(sub) || !dynamic_cast<TPersistent*>(sub)) continue;
        if (dynamic_cast<TStrings*>(sub) || dynamic_cast<TPicture*>(sub)) continue;
        walk(sub);
      }
    };
    for (TObject* o : roots) walk(o);
    return all;
  }

  std::unique_ptr<TrptReport> Report;
  TrptReportPage* Page = nullptr;
  std::vector<std::unique_ptr<TObject>> Owned;
};

std::unique_ptr<TrptPropertyEditor> EditorOf(TObject* O, PPropInfo P) {
  std::unique_ptr<TrptPropertyEditor> e;
  if (P->PropType->Kind == tkFloat) e = std::make_unique<TrptFloatProperty>();
  else e = std::make_unique<TrptIntegerProperty>();
  e->AddObject(O, P);
  return e;
}

// Every numeric property of every object kind is either limited or plainly not a count or a
// size; for each limited one the editor refuses values past either end, naming the value and
// the property's range, and keeps the old value; the ends themselves are taken. The file route
// (the attribute reader) refuses absurd sizes by name and keeps the value, and takes the ends.
TEST_F(Limits, EveryNumericPropertyIsLimitedAndEditorsAndFilesRefuseBeyond) {
  std::set<std::string> seen;
  int limited = 0;
  for (TObject* o : AllObjects()) {
    for (PPropInfo p : GetPropList(o, tkProperties)) {
      if (!IsNumber(p) || !p->CanWrite || NotACountOrSize(p)) continue;
      const std::string where = std::string(o->ClassName()) + "." + p->Name;
      const TrptValueLimit* l = rptFindValueLimit(o, p->Name);
      ASSERT_NE(l, nullptr) << where << " is a number without a sane limit";
      if (!seen.insert(where).second) continue;
      ++limited;
      SCOPED_TRACE(where);
      const bool whole = p->PropType->Kind != tkFloat;
      auto set = [&](double V) {
        if (whole) SetOrdProp(o, p, static_cast<int64_t>(V));
        else SetFloatProp(o, p, V);
      };
      // What the property's own setter makes of a value (some snap or wrap it).
      auto made = [&](double V) {
        const double keep = ValueOf(o, p);
        set(V);
        const double got = ValueOf(o, p);
        set(keep);
        return got;
      };

      // The inspector: both ends are taken, one step past either is refused and named.
      const double step = whole ? 1 : 0.5;
      for (double v : {l->Max + step, l->Max * 10 + 7, l->Min - step}) {
        const double before = ValueOf(o, p);
        std::unique_ptr<TrptPropertyEditor> e = EditorOf(o, p);
        const std::string typed = Plain(v);
        try {
          e->SetValue(typed);
          ADD_FAILURE() << typed << " was taken";
        } catch (const Exception& x) {
          EXPECT_NE(x.Message().find("'" + typed + "'"), std::string::npos) << x.Message();
          EXPECT_NE(x.Message().find(Plain(l->Min) + " to " + Plain(l->Max)), std::string::npos) << x.Message();
        }
        EXPECT_EQ(ValueOf(o, p), before) << typed;
      }
      for (double v : {l->Min, l->Max}) {
        const double want = made(v), before = ValueOf(o, p);
        std::unique_ptr<TrptPropertyEditor> e = EditorOf(o, p);
        EXPECT_NO_THROW(e->SetValue(Plain(v))) << v;
        EXPECT_EQ(ValueOf(o, p), want) << v;
        set(before);
      }

      // A file: an absurd size either way is refused with the value named; the limit is taken.
      auto* persistent = dynamic_cast<TPersistent*>(o);
      ASSERT_NE(persistent, nullptr);
      const std::vector<std::string> absurd =
          whole ? std::vector<std::string>{"2000000000", "-2000000000", "100000000"}
                : std::vector<std::string>{"1000000000000", "-1000000000000", "1e300", "-1e300"};
      for (const std::string& text : absurd) {
        const double before = ValueOf(o, p);
        TrptXMLSerializer s;
        s.RefRoot = Report.get();
        s.ApplyAttrText(std::string(p->Name) + "=\"" + text + "\"", persistent);
        ASSERT_EQ(s.ErrorList()->Count(), 1) << text;
        EXPECT_NE(s.ErrorList()->Get(0).find(std::string(p->Name) + "=\"" + text + "\""), std::string::npos)
            << s.ErrorList()->Get(0);
        EXPECT_EQ(ValueOf(o, p), before) << text;
      }
      const double want = made(l->Max), before = ValueOf(o, p);
      TrptXMLSerializer s;
      s.RefRoot = Report.get();
      s.ApplyAttrText(std::string(p->Name) + "=\"" + Plain(l->Max) + "\"", persistent);
      EXPECT_EQ(s.ErrorList()->Count(), 0) << s.ErrorList()->Text();
      EXPECT_EQ(ValueOf(o, p), want);
      set(before);
    }
  }
  // The counts and sizes the reports are known to give are all among them.
  for (const char* w : {"TrptReportPage.Columns", "TrptMasterData.Columns", "TrptMasterData.RowCount",
                        "TrptMasterData.ColumnWidth", "TrptMasterData.ColumnGap", "TrptMasterData.Height",
                        "TrptMemoView.GapX", "TrptMemoView.CharSpacing", "TFont.Size", "TrptFrame.Width",
                        "TrptPrintOptions.Copies", "TrptShapeView.Curve", "TrptReportPage.PaperWidth"})
    EXPECT_EQ(seen.count(w), 1u) << w;
  EXPECT_GT(limited, 40);
}

// Several objects edited at once: a value one of them cannot take is refused for all of them.
TEST_F(Limits, ASelectionIsRefusedWhole) {
  auto* band = Add<TrptMasterData>(Page, "Rows");
  auto* a = Add<TrptMemoView>(band, "A");
  auto* shape = Add<TrptShapeView>(band, "S");
  TrptFloatProperty e;
  e.AddObject(a, GetPropInfo(a, "Left"));
  e.AddObject(shape, GetPropInfo(shape, "Left"));
  a->SetLeft(5);
  shape->SetLeft(6);
  EXPECT_THROW(e.SetValue("100001"), Exception);
  EXPECT_EQ(double(a->Left()), 5);
  EXPECT_EQ(double(shape->Left()), 6);
}

// A script or code setting an absurd column count on a page is refused before a position is
// made for every column.
TEST_F(Limits, PageColumnsAreRefusedBeforeTheirPositionsAreMade) {
  Page->SetColumns(3);
  ASSERT_EQ(Page->ColumnPositions()->Count(), 3);
  for (int bad : {rptMaxColumns + 1, 100000000, -1}) {
    EXPECT_THROW(Page->SetColumns(bad), Exception) << bad;
    EXPECT_EQ(Page->Columns(), 3);
    EXPECT_EQ(Page->ColumnPositions()->Count(), 3);
  }
}

// A whole report file with absurd counts and sizes, each in its own copy: the report opens with
// all its objects, the value is refused (the property keeps what the file would give without
// it) and the error names it. Sane values in the same places are taken.
TEST_F(Limits, HostileCountsInAFileAreRefusedByNameAndTheReportStillOpens) {
  auto* band = Add<TrptMasterData>(Page, "Rows");
  band->SetBounds(0, 40, 700, 30);
  band->SetRowCount(3);
  auto* memo = Add<TrptMemoView>(band, "Memo1");
  memo->SetBounds(10, 2, 200, 20);
  memo->SetText("[Line]");
  Add<TrptShapeView>(band, "Shape1")->SetBounds(300, 2, 40, 20);
  TStringStream saved;
  Report->SaveToStream(&saved);
  const std::string text = saved.DataString();

  struct Case {
    const char* Element;  // the start of the element the attribute is added to
    const char* Attr;
    const char* Value;
    bool Refused;
    std::function<double(TrptReport&)> Read;
  };
  auto page = [](TrptReport& R) { return static_cast<TrptReportPage*>(R.FindObject("Page1")); };
  auto rows = [](TrptReport& R) { return static_cast<TrptMasterData*>(R.FindObject("Rows")); };
  auto text1 = [](TrptReport& R) { return static_cast<TrptMemoView*>(R.FindObject("Memo1")); };
  auto shape = [](TrptReport& R) { return static_cast<TrptShapeView*>(R.FindObject("Shape1")); };
  const Case cases[] = {
      {"<TrptReportPage", "Columns", "100000000", true, [&](TrptReport& R) { return double(page(R)->Columns()); }},
      {"<TrptReportPage", "Columns", "100000", true, [&](TrptReport& R) { return double(page(R)->Columns()); }},
      {"<TrptReportPage", "Columns", "4", false, [&](TrptReport& R) { return double(page(R)->Columns()); }},
      {"<TrptReportPage", "PaperWidth", "1e12", true, [&](TrptReport& R) { return double(page(R)->PaperWidth()); }},
      {"<TrptReportPage", "TopMargin", "-1e9", true, [&](TrptReport& R) { return double(page(R)->TopMargin); }},
      {"<TrptMasterData", "Columns", "100000000", true, [&](TrptReport& R) { return double(rows(R)->Columns); }},
      {"<TrptMasterData", "RowCount", "2000000000", true, [&](TrptReport& R) { return double(rows(R)->RowCount()); }},
      {"<TrptMasterData", "RowCount", "50", false, [&](TrptReport& R) { return double(rows(R)->RowCount()); }},
      {"<TrptMasterData", "ColumnWidth", "1e15", true, [&](TrptReport& R) { return double(rows(R)->ColumnWidth); }},
      {"<TrptMasterData", "ColumnGap", "-1e9", true, [&](TrptReport& R) { return double(rows(R)->ColumnGap); }},
      {"<TrptMasterData", "Height", "1e9", true, [&](TrptReport& R) { return double(rows(R)->Height()); }},
      {"<TrptMasterData", "h", "1e9", true, [&](TrptReport& R) { return double(rows(R)->Height()); }},
      {"<TrptMemoView", "GapX", "1e9", true, [&](TrptReport& R) { return double(text1(R)->GapX); }},
      {"<TrptMemoView", "GapX", "6", false, [&](TrptReport& R) { return double(text1(R)->GapX); }},
      {"<TrptMemoView", "CharSpacing", "1e9", true, [&](TrptReport& R) { return double(text1(R)->CharSpacing); }},
      {"<TrptMemoView", "LineSpacing", "1e300", true, [&](TrptReport& R) { return double(text1(R)->LineSpacing); }},
      {"<TrptMemoView", "Font.Size", "100000", true, [&](TrptReport& R) { return double(text1(R)->Font()->Size()); }},
      {"<TrptMemoView", "Font.Height", "-100000", true,
       [&](TrptReport& R) { return double(text1(R)->Font()->Height()); }},
      {"<TrptMemoView", "Font.Height", "-40", false, [&](TrptReport& R) { return double(text1(R)->Font()->Height()); }},
      {"<TrptMemoView", "Frame.Width", "1e6", true, [&](TrptReport& R) { return double(text1(R)->Frame()->Width); }},
      {"<TrptMemoView", "Rotation", "100000000", true, [&](TrptReport& R) { return double(text1(R)->Rotation()); }},
      {"<TrptMemoView", "w", "1e12", true, [&](TrptReport& R) { return double(text1(R)->Width()); }},
      {"<TrptShapeView", "Curve", "100000000", true, [&](TrptReport& R) { return double(shape(R)->Curve); }},
      {"<TrptReport ", "PrintOptions.Copies", "100000000", true,
       [&](TrptReport& R) { return double(R.PrintOptions()->Copies); }},
  };
  TrptReport plain(nullptr);
  plain.EngineOptions()->SilentMode = true;
  {
    TStringStream in(text);
    plain.LoadFromStream(&in);
    ASSERT_EQ(plain.Errors()->Count(), 0) << plain.Errors()->Text();
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Element) + " " + c.Attr + "=" + c.Value);
    // The attribute goes last in the element, so it is the one read.
    const size_t at = text.find(c.Element);
    ASSERT_NE(at, std::string::npos);
    size_t end = text.find('>', at);
    if (text[end - 1] == '/') --end;
    const std::string hostile =
        text.substr(0, end) + " " + c.Attr + "=\"" + c.Value + "\"" + text.substr(end);
    TrptReport r(nullptr);
    r.EngineOptions()->SilentMode = true;
    TStringStream in(hostile);
    r.LoadFromStream(&in);
    // Everything else is there.
    ASSERT_NE(page(r), nullptr);
    ASSERT_NE(rows(r), nullptr);
    ASSERT_NE(text1(r), nullptr);
    ASSERT_NE(shape(r), nullptr);
    EXPECT_EQ(text1(r)->Text(), text1(plain)->Text());
    if (c.Refused) {
      ASSERT_EQ(r.Errors()->Count(), 1) << r.Errors()->Text();
      const std::string error = r.Errors()->Strings(0);
      EXPECT_NE(error.find(std::string("=\"") + c.Value + "\""), std::string::npos) << error;
      EXPECT_EQ(c.Read(r), c.Read(plain));
    } else {
      EXPECT_EQ(r.Errors()->Count(), 0) << r.Errors()->Text();
      EXPECT_EQ(c.Read(r), StrToFloat(c.Value));
    }
  }
}

}  // namespace
