// Sane limits of counts and sizes: every numeric property of the objects a report holds has a
// limit row or is not a count or size at all; the object inspector's editors refuse a value
// outside the row and name it; a report file giving an absurd value has it refused by name while
// the report still opens with everything else.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/rtl/filer.h"
#include "platform/rtl/fileutils.h"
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
#include "report/core/rptpreviewpages.h"
#include "report/core/rptpropeditors.h"
#include "report/core/rptstyles.h"
#include "report/core/rptvariables.h"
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
      // (Far past the top: ten times it for a positive top, as far again for a negative one.)
      for (double v : {l->Max + step, l->Max + std::abs(l->Max) * 9 + 7, l->Min - step}) {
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

      // A file: the same range as the inspector's. One step past either end and absurd sizes
      // either way are refused with the value and the range named, and the property keeps its
      // value; both ends are taken.
      auto* persistent = dynamic_cast<TPersistent*>(o);
      ASSERT_NE(persistent, nullptr);
      std::vector<std::string> refused = {Plain(l->Max + step), Plain(l->Min - step)};
      const std::vector<std::string> absurd =
          whole ? std::vector<std::string>{"2000000000", "-2000000000", "100000000"}
                : std::vector<std::string>{"1000000000000", "-1000000000000", "1e300", "-1e300"};
      refused.insert(refused.end(), absurd.begin(), absurd.end());
      for (const std::string& text : refused) {
        const double before = ValueOf(o, p);
        TrptXMLSerializer s;
        s.RefRoot = Report.get();
        s.ApplyAttrText(std::string(p->Name) + "=\"" + text + "\"", persistent);
        ASSERT_EQ(s.ErrorList()->Count(), 1) << text;
        const std::string error = s.ErrorList()->Get(0);
        EXPECT_NE(error.find(std::string(p->Name) + "=\"" + text + "\""), std::string::npos) << error;
        EXPECT_NE(error.find(Plain(l->Min) + " to " + Plain(l->Max)), std::string::npos) << error;
        EXPECT_EQ(ValueOf(o, p), before) << text;
      }
      for (double v : {l->Min, l->Max}) {
        const double want = made(v), before = ValueOf(o, p);
        TrptXMLSerializer s;
        s.RefRoot = Report.get();
        s.ApplyAttrText(std::string(p->Name) + "=\"" + Plain(v) + "\"", persistent);
        EXPECT_EQ(s.ErrorList()->Count(), 0) << s.ErrorList()->Text();
        EXPECT_EQ(ValueOf(o, p), want) << v;
        set(before);
      }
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
      // The heights of the sizes the inspector takes (1 to 1000 points), and none besides: 0 is
      // size 0 (a blot), a positive height a negative size (nothing drawn), -1334 is 1000.5 points.
      {"<TrptMemoView", "Font.Height", "0", true, [&](TrptReport& R) { return double(text1(R)->Font()->Height()); }},
      {"<TrptMemoView", "Font.Height", "1", true, [&](TrptReport& R) { return double(text1(R)->Font()->Height()); }},
      {"<TrptMemoView", "Font.Height", "13", true, [&](TrptReport& R) { return double(text1(R)->Font()->Height()); }},
      {"<TrptMemoView", "Font.Height", "-1334", true,
       [&](TrptReport& R) { return double(text1(R)->Font()->Height()); }},
      {"<TrptMemoView", "Font.Height", "-1333", false,
       [&](TrptReport& R) { return double(text1(R)->Font()->Height()); }},
      {"<TrptMemoView", "Font.Height", "-1", false, [&](TrptReport& R) { return double(text1(R)->Font()->Height()); }},
      {"<TrptMemoView", "Frame.Width", "1e6", true, [&](TrptReport& R) { return double(text1(R)->Frame()->Width); }},
      {"<TrptMemoView", "Rotation", "100000000", true, [&](TrptReport& R) { return double(text1(R)->Rotation()); }},
      {"<TrptMemoView", "w", "1e12", true, [&](TrptReport& R) { return double(text1(R)->Width()); }},
      {"<TrptShapeView", "Curve", "100000000", true, [&](TrptReport& R) { return double(shape(R)->Curve); }},
      // Values inside the size of the range but below its start: the inspector refuses them, so
      // does the file (a size of 0 drew the text as a blot, -1000 lost it).
      {"<TrptMemoView", "Font.Size", "0", true, [&](TrptReport& R) { return double(text1(R)->Font()->Size()); }},
      {"<TrptMemoView", "Font.Size", "-1000", true, [&](TrptReport& R) { return double(text1(R)->Font()->Size()); }},
      {"<TrptMemoView", "Font.Size", "1", false, [&](TrptReport& R) { return double(text1(R)->Font()->Size()); }},
      {"<TrptMemoView", "GapX", "-999", true, [&](TrptReport& R) { return double(text1(R)->GapX); }},
      {"<TrptMemoView", "CharSpacing", "-999", true, [&](TrptReport& R) { return double(text1(R)->CharSpacing); }},
      {"<TrptMemoView", "LineSpacing", "-999", true, [&](TrptReport& R) { return double(text1(R)->LineSpacing); }},
      {"<TrptMasterData", "RowCount", "-1000000", true, [&](TrptReport& R) { return double(rows(R)->RowCount()); }},
      {"<TrptReport ", "PrintOptions.Copies", "-999", true,
       [&](TrptReport& R) { return double(R.PrintOptions()->Copies); }},
      {"<TrptReport ", "PrintOptions.Copies", "0", true,
       [&](TrptReport& R) { return double(R.PrintOptions()->Copies); }},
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
      // The attribute as the file names it, the value and the range the inspector allows.
      EXPECT_NE(error.find(std::string(c.Attr) + "=\"" + c.Value + "\""), std::string::npos) << error;
      size_t count = 0;
      const TrptValueLimit* limits = rptValueLimits(count);
      bool named = false;
      for (size_t i = 0; i < count; ++i)
        named = named || error.find(std::string(limits[i].Name) + " takes " + Plain(limits[i].Min) + " to " +
                                    Plain(limits[i].Max)) != std::string::npos;
      EXPECT_TRUE(named) << error;
      EXPECT_EQ(c.Read(r), c.Read(plain));
    } else {
      EXPECT_EQ(r.Errors()->Count(), 0) << r.Errors()->Text();
      EXPECT_EQ(c.Read(r), StrToFloat(c.Value));
    }
  }
}

// ---- Hostile files: absurd counts and sizes stated by small files ----

std::string Hex(const std::string& Bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : Bytes) r += {digits[c >> 4], digits[c & 15]};
  return r;
}
std::string LE32(uint32_t V) { return {char(V), char(V >> 8), char(V >> 16), char(V >> 24)}; }
std::string LE16(uint32_t V) { return {char(V), char(V >> 8)}; }
std::string BE16(uint32_t V) { return {char(V >> 8), char(V)}; }

// A report file: a page, a data band with Memo1 (its text MemoText, escaped as the file holds
// it) and whatever Inside adds to the band; ReportAttrs go on the report element.
std::string ReportFile(const std::string& ReportAttrs, const std::string& Inside,
                       const std::string& MemoText = "[Line]") {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TrptReport Name=\"\"" + ReportAttrs +
         ">\n<TrptReportPage Name=\"Page1\">\n<TrptMasterData Name=\"Rows\" t=\"40\" w=\"700\" h=\"30\" "
         "RowCount=\"3\">\n<TrptMemoView Name=\"Memo1\" l=\"10\" t=\"2\" w=\"200\" h=\"20\" x=\"" +
         MemoText + "\"/>\n" + Inside + "</TrptMasterData>\n</TrptReportPage>\n</TrptReport>\n";
}

// The defined-property data of one list of the report (Style, Variables, Datasets) holding
// Count empty items, as the report writes its lists.
std::string ListData(const std::string& Name, int64_t Count) {
  std::string item = {char(vaList), char(vaString), 0, char(vaNull)};
  std::string b = std::string(1, char(Name.size())) + Name + char(vaList);
  for (int64_t i = 0; i < Count; ++i) b += item;
  return " PropData=\"" + Hex(b + char(vaNull)) + "\"";
}

// A picture object whose stored picture is of class Cls with File as its picture file.
std::string PictureObject(const std::string& Cls, const std::string& File) {
  const std::string data = std::string(1, char(Cls.size())) + Cls + LE32(uint32_t(File.size())) + File;
  const std::string filer = std::string(1, 4) + "Data" + char(vaBinary) + LE32(uint32_t(data.size())) + data;
  return "<TrptPictureView Name=\"Pic\" l=\"300\" w=\"100\" h=\"20\" Picture.PropData=\"" + Hex(filer) + "\"/>\n";
}

// Headers of picture files stating a size, with no pixels behind them.
std::string BmpHeader(int32_t W, int32_t H, int Bits, int Compression, const std::string& Pixels = {}) {
  return std::string("BM") + LE32(0) + LE32(0) + LE32(54) + LE32(40) + LE32(uint32_t(W)) + LE32(uint32_t(H)) +
         LE16(1) + LE16(uint32_t(Bits)) + LE32(uint32_t(Compression)) + LE32(uint32_t(Pixels.size())) + LE32(0) +
         LE32(0) + LE32(0) + LE32(0) + Pixels;
}
std::string JpegHeader(int W, int H) {
  return std::string("\xFF\xD8\xFF\xC0\x00\x0B\x08", 7) + BE16(uint32_t(H)) + BE16(uint32_t(W)) +
         std::string("\x01\x01\x11\x00\xFF\xD9", 6);
}
std::string GifHeader(int W, int H) {
  return std::string("GIF89a") + LE16(uint32_t(W)) + LE16(uint32_t(H)) + std::string("\0\0\0,\0\0\0\0", 8) +
         LE16(uint32_t(W)) + LE16(uint32_t(H)) + std::string("\0\x02\x02\x4C\x01\0;", 7);
}

// Small files stating huge counts and sizes, read as a report is loaded (by the designer and
// by a program): each finishes, the load error names what was refused, the report holds
// exactly what the file holds within the limits (the objects read are counted), and the rest
// of the report is there. Without the limits these files hang the reader (a list or a text
// grown one piece at a time, a name looked up among every object before it) or ask for
// gigabytes at once (a picture's header).
TEST_F(Limits, HostileFilesFinishNameWhatTheyStateAndKeepTheRest) {
  auto flood = [](int64_t N) {
    std::string s;
    for (int64_t i = 0; i < N; ++i) s += "<TrptMemoView/>";
    return s;
  };
  auto named = [](int64_t N) {
    std::string s;
    for (int64_t i = 0; i < N; ++i) s += "<TrptMemoView Name=\"N" + std::to_string(i) + "\"/>";
    return s;
  };
  auto nested = [](int64_t N) {
    std::string s;
    for (int64_t i = 0; i < N; ++i) s += "<TrptMemoView>";
    for (int64_t i = 0; i < N; ++i) s += "</TrptMemoView>";
    return s;
  };
  auto lines = [](int64_t N) {
    std::string s;
    for (int64_t i = 0; i < N; ++i) s += "&#13;&#10;";
    return s;
  };
  auto pic = [](TrptReport& R) { return static_cast<TrptPictureView*>(R.FindObject("Pic")); };
  auto noPicture = [&](TrptReport& R) {
    ASSERT_NE(pic(R), nullptr);
    TGraphic* g = pic(R)->Picture()->Graphic();
    EXPECT_TRUE(!g || g->Empty());
  };
  struct Case {
    const char* Name;
    std::string File;
    std::string Error;  // what the load error must say; empty: none
    size_t Objects;     // the objects the report holds after the load
    std::function<void(TrptReport&)> Check;
  };
  const int64_t overObjects = rptMaxObjects + 2000, overLines = rptMaxTextLines + 5000,
                overItems = rptMaxListItems + 300;
  const Case cases[] = {
      {"objects", ReportFile("", flood(overObjects)),
       "Too many objects: the file holds " + std::to_string(overObjects + 3) + ", at most " +
           std::to_string(rptMaxObjects) + " are read",
       size_t(rptMaxObjects), nullptr},
      {"named objects", ReportFile("", named(overObjects)),
       "Too many objects: the file holds " + std::to_string(overObjects + 3), size_t(rptMaxObjects),
       [](TrptReport& R) {
         EXPECT_NE(R.FindObject("N" + std::to_string(rptMaxObjects - 4)), nullptr);
         EXPECT_EQ(R.FindObject("N" + std::to_string(rptMaxObjects - 3)), nullptr);
       }},
      // The report, page and band are the first three levels; memos are kept down to the last.
      {"deep nesting", ReportFile("", nested(1100)),
       "Objects nested too deep: the file nests 1103 levels, at most 1024 are read", 3 + 1021, nullptr},
      {"memo lines", ReportFile("", "", "[Line]" + lines(overLines)),
       "Too many lines: Text holds " + std::to_string(overLines) + ", at most " +
           std::to_string(rptMaxTextLines) + " are read",
       3,
       [](TrptReport& R) {
         auto* m = static_cast<TrptMemoView*>(R.FindObject("Memo1"));
         ASSERT_EQ(m->Memo()->Count(), rptMaxTextLines);
         EXPECT_EQ(m->Memo()->Get(0), "[Line]");
       }},
      {"script lines", ReportFile(" ScriptText.Text=\"begin" + lines(overLines) + "\"", ""),
       "Too many lines: ScriptText.Text holds " + std::to_string(overLines), 3,
       [](TrptReport& R) { EXPECT_EQ(R.ScriptText()->Count(), rptMaxTextLines); }},
      {"styles", ReportFile(ListData("Style", overItems), ""),
       "Too many items: Style holds " + std::to_string(overItems) + ", at most " +
           std::to_string(rptMaxListItems) + " are read",
       3, [](TrptReport& R) { EXPECT_EQ(R.Styles()->Count(), rptMaxListItems); }},
      {"variables", ReportFile(ListData("Variables", overItems), ""),
       "Too many items: Variables holds " + std::to_string(overItems), 3,
       [](TrptReport& R) { EXPECT_EQ(R.Variables()->Count(), rptMaxListItems); }},
      {"datasets", ReportFile(ListData("Datasets", overItems), ""),
       "Too many items: Datasets holds " + std::to_string(overItems), 3,
       [](TrptReport& R) { EXPECT_EQ(R.DataSets()->Count(), rptMaxListItems); }},
      {"bitmap", ReportFile("", PictureObject("TBitmap", BmpHeader(65536, 65536, 32, 0))),
       "Picture too large: 65536 x 65536 pixels, at most 100000000 pixels are read", 4, noPicture},
      {"bitmap upside down", ReportFile("", PictureObject("TBitmap", BmpHeader(20000, -20000, 24, 0))),
       "Picture too large: 20000 x 20000 pixels", 4, noPicture},
      {"run-length bitmap", ReportFile("", PictureObject("TBitmap", BmpHeader(65536, 60000, 8, 1, {0, 1}))),
       "Picture too large: 65536 x 60000 pixels", 4, noPicture},
      {"JPEG", ReportFile("", PictureObject("TJPEGImage", JpegHeader(65500, 65500))),
       "Picture too large: 65500 x 65500 pixels", 4, noPicture},
      {"GIF", ReportFile("", PictureObject("TrptGIFGraphic", GifHeader(65535, 65535))),
       "Picture too large: 65535 x 65535 pixels", 4, noPicture},
      {"picture object bounds",
       ReportFile("", "<TrptPictureView Name=\"Pic\" l=\"300\" w=\"1073741824\" h=\"1073741824\"/>\n"),
       "Invalid property value: w=\"1073741824\": Width takes 0 to 100000", 4,
       [&](TrptReport& R) { EXPECT_LT(pic(R)->Width(), 100000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TrptReport r(nullptr);
    r.EngineOptions()->SilentMode = true;
    TStringStream in(c.File);
    r.LoadFromStream(&in);
    EXPECT_EQ(r.GetAllObjects().size(), c.Objects);
    if (c.Error.empty()) {
      EXPECT_EQ(r.Errors()->Count(), 0) << r.Errors()->Text();
    } else {
      ASSERT_GE(r.Errors()->Count(), 1);
      EXPECT_NE(r.Errors()->Text().find(c.Error), std::string::npos) << r.Errors()->Text();
    }
    // The rest of the report is there.
    auto* memo = static_cast<TrptMemoView*>(r.FindObject("Memo1"));
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(memo->Memo()->Get(0), "[Line]");
    ASSERT_NE(r.FindObject("Rows"), nullptr);
    EXPECT_EQ(static_cast<TrptMasterData*>(r.FindObject("Rows"))->RowCount(), 3);
    if (c.Check) c.Check(r);
  }
}

// Pictures, lists and texts of sane sizes read as they were written, with no load error.
TEST_F(Limits, SaneSizesStillRead) {
  auto* band = Add<TrptMasterData>(Page, "Rows");
  band->SetBounds(0, 40, 700, 30);
  auto* pic = Add<TrptPictureView>(band, "Pic");
  pic->SetBounds(10, 2, 100, 20);
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(300, 200);
  bmp.Canvas()->Brush()->SetColor(clRed);
  bmp.Canvas()->FillRect(RECT{0, 0, 300, 200});
  pic->Picture()->Assign(&bmp);
  auto* memo = Add<TrptMemoView>(band, "Memo1");
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\r\n";
  memo->SetText(text);
  for (int i = 0; i < 300; ++i) Report->Variables()->Add()->Name = "v" + std::to_string(i);
  TStringStream saved;
  Report->SaveToStream(&saved);
  TrptReport r(nullptr);
  r.EngineOptions()->SilentMode = true;
  TStringStream in(saved.DataString());
  r.LoadFromStream(&in);
  EXPECT_EQ(r.Errors()->Count(), 0) << r.Errors()->Text();
  auto* back = static_cast<TrptPictureView*>(r.FindObject("Pic"));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Picture()->Width(), 300);
  EXPECT_EQ(back->Picture()->Height(), 200);
  EXPECT_EQ(static_cast<TrptMemoView*>(r.FindObject("Memo1"))->Memo()->Count(), 5000);
  EXPECT_EQ(r.Variables()->Count(), 300);
}

// Style and variable files of more items than a list holds: the first ones are read and the
// error names how many the file holds.
TEST_F(Limits, StyleAndVariableFilesOfTooManyItems) {
  const int64_t over = rptMaxListItems + 500;
  std::string items;
  for (int64_t i = 0; i < over; ++i) items += "<item Name=\"s" + std::to_string(i) + "\"/>";
  {
    TrptVariables vars;
    TStringStream in("<?xml version=\"1.0\"?><variables>" + items + "</variables>");
    try {
      vars.LoadFromStream(&in);
      ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
      EXPECT_EQ(e.Message(), "Too many items: Variables holds " + std::to_string(over) + ", at most " +
                                 std::to_string(rptMaxListItems) + " are read");
    }
    EXPECT_EQ(vars.Count(), rptMaxListItems);
  }
  {
    TrptStyles styles(nullptr);
    TStringStream in("<?xml version=\"1.0\"?><style Name=\"S\">" + items + "</style>");
    try {
      styles.LoadFromStream(&in);
      ADD_FAILURE() << "no error";
    } catch (const EReadError& e) {
      EXPECT_NE(e.Message().find("Style holds " + std::to_string(over)), std::string::npos) << e.Message();
    }
    EXPECT_EQ(styles.Count(), rptMaxListItems);
    EXPECT_EQ(styles.Items(0)->Name(), "s0");
  }
}

// Values that are no number of their property's kind, and values outside their range, each on
// its own object and attribute in one file: every load error is a line of its own that names
// the object (by name; the report, which has none, by its class) and the attribute as the file
// gives it, and the rest of the report is read.
TEST_F(Limits, EveryLoadErrorNamesItsObjectAndAttribute) {
  struct Bad {
    const char* Object;  // as the error names it
    const char* Attr;
    const char* Value;
  };
  const Bad bad[] = {
      {"TrptReport", "PrintOptions.Copies", "NaN"},   {"TrptReport", "PreviewOptions.Zoom", "NaN"},
      {"Page1", "Columns", "NaN"},                    {"Page1", "PaperWidth", "wide"},
      {"Rows", "RowCount", "NaN"},                    {"Rows", "Columns", "1e3"},
      {"Memo1", "Font.Height", "NaN"},                {"Memo1", "Font.Height", "0"},
      {"Memo1", "Font.Style", "bold"},                {"Memo1", "HAlign", "sideways"},
      {"Memo1", "GapX", "NaN"},                       {"Memo2", "Font.Size", "twelve"},
      {"Memo2", "Frame.Width", "-1"},                 {"Memo2", "Font.Pitch", "9"},
  };
  // The attributes go on the elements of their objects, in the table's order.
  std::string file = ReportFile("", "<TrptMemoView Name=\"Memo2\" l=\"300\" w=\"100\" h=\"20\"/>\n");
  for (const Bad& b : bad) {
    const std::string element = std::string(b.Object) == "TrptReport" ? "<TrptReport "
                                : std::string(b.Object) == "Page1"    ? "<TrptReportPage "
                                                                      : std::string("Name=\"") + b.Object + "\"";
    const size_t at = file.find(element);
    ASSERT_NE(at, std::string::npos) << element;
    size_t end = file.find('>', at);
    if (file[end - 1] == '/') --end;
    file.insert(end, std::string(" ") + b.Attr + "=\"" + b.Value + "\"");
  }
  TrptReport r(nullptr);
  r.EngineOptions()->SilentMode = true;
  TStringStream in(file);
  r.LoadFromStream(&in);
  ASSERT_NE(r.FindObject("Memo1"), nullptr);
  ASSERT_NE(r.FindObject("Memo2"), nullptr);
  EXPECT_EQ(static_cast<TrptMemoView*>(r.FindObject("Memo1"))->Text().substr(0, 6), "[Line]");
  ASSERT_EQ(r.Errors()->Count(), static_cast<int>(std::size(bad))) << r.Errors()->Text();
  // Each value has its own line, which starts with its object and names its attribute.
  std::vector<bool> matched(std::size(bad), false);
  for (int i = 0; i < r.Errors()->Count(); ++i) {
    const std::string line = r.Errors()->Strings(i);
    bool found = false;
    for (size_t k = 0; k < std::size(bad) && !found; ++k) {
      found = !matched[k] && line.rfind(std::string(bad[k].Object) + ": ", 0) == 0 &&
              line.find(std::string(bad[k].Attr) + "=\"" + bad[k].Value + "\"") != std::string::npos;
      if (found) matched[k] = true;
    }
    EXPECT_TRUE(found) << line;
  }
}

}  // namespace

// A report holds at most rptMaxObjects objects in its file: saving a report made past that by a
// program is refused before the file is touched, at the limit the file reads back whole; the
// room check names the count a change would reach.
TEST(ReportObjectLimit, SaveToFileRefusesAReportPastTheLimitAndKeepsTheFile) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("rptobjlimit_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "r.rp3").string();
  struct Cleanup {
    std::filesystem::path Dir;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(Dir, ec);
    }
  } cleanup{dir};
  TrptReport r(nullptr);
  auto* page = new TrptReportPage(&r);
  page->SetName("Page1");
  auto* band = new TrptMasterData(&r);
  band->SetParent(page);
  band->SetName("Band1");
  EXPECT_EQ(rptObjectCount(&r), 2);
  EXPECT_EQ(rptObjectCount(band), 0);
  // Unnamed text objects: a name check per object would make the table slow, not the count.
  for (int i = 0; i < rptMaxObjects - 2; ++i) new TrptMemoView(band);
  ASSERT_EQ(rptObjectCount(&r), rptMaxObjects);
  EXPECT_EQ(rptObjectRoomRefusal(rptMaxObjects, 0), "");
  EXPECT_EQ(rptObjectRoomRefusal(rptMaxObjects - 3, 3), "");
  EXPECT_EQ(rptObjectRoomRefusal(rptMaxObjects - 3, 4),
            "Too many objects: the report would hold 10001, at most 10000 can be saved");
  r.SaveToFile(file);
  {
    TrptReport back(nullptr);
    ASSERT_TRUE(back.LoadFromFile(file));
    EXPECT_EQ(back.Errors()->Count(), 0) << back.Errors()->Text();
    EXPECT_EQ(rptObjectCount(&back), rptMaxObjects);
  }
  const int64_t before = FileSize(file);
  for (const int extra : {1, 250}) {
    while (rptObjectCount(&r) < rptMaxObjects + extra) new TrptMemoView(band);
    try {
      r.SaveToFile(file);
      ADD_FAILURE() << "saved " << extra << " past the limit";
    } catch (const EWriteError& e) {
      EXPECT_EQ(e.Message(), "Too many objects: the report holds " + std::to_string(rptMaxObjects + extra) +
                                 ", at most 10000 can be saved");
    }
    EXPECT_EQ(FileSize(file), before) << "the file stays as it was";
  }
}

namespace {

// A prepared report's text: Pages is the content of "previewpages", SourcePages of
// "sourcepages"; the dictionary names m1 as the first source page's "Memo1", b1 its band.
std::string PreparedFile(const std::string& Pages, const std::string& SourcePages) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?><preparedreport><previewpages>" + Pages +
         "</previewpages><outline/><report><TrptReport/></report><sourcepages>" + SourcePages +
         "</sourcepages><dictionary><m1 name=\"Page0.Memo1\"/><b1 name=\"Page0.Band1\"/></dictionary>"
         "</preparedreport>";
}

std::string SourcePage(const std::string& PageAttrs, const std::string& MemoText) {
  return "<TrptReportPage Name=\"Page1\"" + PageAttrs +
         "><TrptMasterData Name=\"Band1\" Height=\"20\"><TrptMemoView Name=\"Memo1\" Left=\"10\" Width=\"300\" "
         "Height=\"30\" Memo.Text=\"" +
         MemoText + "\"/></TrptMasterData></TrptReportPage>";
}

std::string Repeat(const std::string& Piece, int N) {
  std::string s;
  s.reserve(Piece.size() * static_cast<size_t>(N));
  for (int i = 0; i < N; ++i) s += Piece;
  return s;
}

void LoadPrepared(TrptReport& R, const std::string& Text) {
  TStringStream in(Text);
  R.PreviewPages()->LoadFromStream(&in);
}

}  // namespace

// A prepared page is made with at most rptMaxPageObjects objects and rptMaxPageSourceText bytes
// of attribute text taken from the source page and source objects its elements name: a few bytes
// naming a long source object again and again would otherwise ask for gigabytes for one page.
// What is over is left out, the error names the page and what it holds, and a page within the
// limits is made whole.
TEST(PreparedPageLimits, APageMakesBoundedObjectsAndSourceText) {
  const std::string longText = Repeat("A line of text ", 4369);  // 65,535 bytes
  const int over = rptMaxPageObjects + 1000;
  struct Case {
    const char* Name;
    std::string Pages, SourcePages;
    size_t MinObjects, MaxObjects;  // the objects the page is made with
    std::string Error;              // the start of the one error; empty: none
    std::function<void(TrptReportPage*)> Check;
  };
  const Case cases[] = {
      {"within the limits", "<page0>" + Repeat("<b1 t=\"0\" h=\"20\"/><m1/>", 1000) + "</page0>",
       SourcePage("", "Total [Page#]"), 1000, 1000, "", nullptr},
      // 4,000 references to a 64 KB text would be 256 MB; the first reads it, and 512 KB and 8
      // bytes for each of the page's own 28,000 hold 11 more.
      {"references to a long source object", "<page0>" + Repeat("<m1/>", 4000) + "</page0>",
       SourcePage("", longText), 12, 12, "Too much text from source objects: page 1 takes ",
       [&](TrptReportPage* P) {
         for (TrptComponent* c : P->Objects) EXPECT_TRUE(static_cast<TrptMemoView*>(c)->Memo()->Get(0) == longText);
       }},
      {"many references to a short source object", "<page0>" + Repeat("<m1 l=\"12.5\"/>", over) + "</page0>",
       SourcePage("", "x"), size_t(rptMaxPageObjects), size_t(rptMaxPageObjects),
       "Too many objects: page 1 holds " + std::to_string(over) + ", at most " + std::to_string(rptMaxPageObjects) +
           " are read",
       nullptr},
      {"many objects of its own", "<page0>" + Repeat("<TrptMemoView Memo.Text=\"y\"/>", over) + "</page0>",
       SourcePage("", "x"), size_t(rptMaxPageObjects), size_t(rptMaxPageObjects),
       "Too many objects: page 1 holds " + std::to_string(over), nullptr},
      // The source page's attributes alone are over: they are left out, the objects are made.
      {"a long source page", "<page0 PaperWidth=\"100\">" + Repeat("<m1/>", 10) + "</page0>",
       SourcePage(" HGuides.Text=\"" + Repeat("12&#13;&#10;", 60000) + "\"", "x"), 10, 10,
       "Too much text from source objects: page 1 takes ", [](TrptReportPage* P) {
         EXPECT_EQ(P->HGuides()->Count(), 0);
         EXPECT_DOUBLE_EQ(P->PaperWidth(), 100);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TrptReport r(nullptr);
    r.EngineOptions()->SilentMode = true;
    LoadPrepared(r, PreparedFile(c.Pages, c.SourcePages));
    ASSERT_EQ(r.PreviewPages()->PageCount(), 1);
    auto* page = dynamic_cast<TrptReportPage*>(r.PreviewPages()->PageAt(0));
    ASSERT_NE(page, nullptr);
    EXPECT_GE(page->Objects.size(), c.MinObjects);
    EXPECT_LE(page->Objects.size(), c.MaxObjects);
    if (c.Error.empty()) {
      EXPECT_EQ(r.Errors()->Count(), 0) << r.Errors()->Text();
    } else {
      ASSERT_EQ(r.Errors()->Count(), 1) << r.Errors()->Text();
      EXPECT_EQ(r.Errors()->Get(0).rfind(c.Error, 0), 0u) << r.Errors()->Get(0);
    }
    if (c.Check) c.Check(page);
  }
}

// A text split over pages is stored as each page's part stating the memo's text: the page is
// made from its source without the source's long text, which neither takes the page's allowance
// nor is read for nothing. A text over the allowance (a megabyte over 130 pages) was left out of
// every page. The first object a page makes from a source takes the source's text whatever its
// size (a picture of a megabyte in a page header was left out of every page); further objects
// that take it count against the allowance.
TEST(PreparedPageLimits, ALongSourceIsReadOnceAPageAndNotForAPartStatingItsText) {
  const std::string longText = Repeat("A line of text ", 46000);  // 690,000 bytes
  struct Case {
    const char* Name;
    std::string Pages;
    std::vector<std::string> Texts;  // the text (its lines) of each page's one memo
    bool Error;                      // a page holds a further memo, left out and named
  };
  const Case cases[] = {
      {"each page its part", "<page0><b1 t=\"0\" h=\"20\"/><m1 Memo.Text=\"part one\"/></page0>"
                             "<page0><b1 t=\"0\" h=\"20\"/><m1 h=\"40\" Memo.Text=\"part&#13;&#10;two\"/></page0>",
       {"part one\n", "part\ntwo\n"}, false},
      {"parts beside the source's text", "<page0><m1 Memo.Text=\"a\"/><m1 Memo.Text=\"b\"/><m1 l=\"5\"/></page0>",
       {"a\n", "b\n", longText + "\n"}, false},
      {"the source's text twice", "<page0><m1 l=\"5\"/><m1 l=\"6\"/></page0>", {longText + "\n"}, true},
      // Only the attribute itself stands for the text, not a name ending in it.
      {"a name ending in the text's", "<page0><m1 l=\"5\"/><m1 XMemo.Text=\"y\"/></page0>", {longText + "\n"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TrptReport r(nullptr);
    r.EngineOptions()->SilentMode = true;
    LoadPrepared(r, PreparedFile(c.Pages, SourcePage("", longText)));
    const bool onePage = c.Pages.find("</page0><page0") == std::string::npos;
    ASSERT_EQ(r.PreviewPages()->PageCount(), onePage ? 1 : static_cast<int>(c.Texts.size()));
    std::vector<std::string> texts;
    for (int i = 0; i < r.PreviewPages()->PageCount(); ++i) {
      auto* page = dynamic_cast<TrptReportPage*>(r.PreviewPages()->PageAt(i));
      ASSERT_NE(page, nullptr);
      for (TrptComponent* o : page->Objects) {
        auto* m = dynamic_cast<TrptMemoView*>(o);
        ASSERT_NE(m, nullptr);
        texts.push_back(m->Text());
        EXPECT_DOUBLE_EQ(m->Width(), 300);  // the rest comes from the source
      }
    }
    ASSERT_EQ(texts.size(), c.Texts.size()) << r.Errors()->Text();
    for (size_t i = 0; i < texts.size(); ++i)
      EXPECT_TRUE(texts[i] == c.Texts[i]) << "memo " << i << ": " << texts[i].substr(0, 40);
    if (c.Error) {
      ASSERT_EQ(r.Errors()->Count(), 1) << r.Errors()->Text();
      EXPECT_EQ(r.Errors()->Get(0).rfind("Too much text from source objects: page 1 takes ", 0), 0u);
    } else {
      EXPECT_EQ(r.Errors()->Count(), 0) << r.Errors()->Text();
    }
  }
}

// The page list asks every page's size: the size comes from the page's own attributes and its
// source page's paper attributes, the same as the made page's, without making the page's objects
// (which a page of many references to long sources would cost).
TEST(PreparedPageLimits, PageSizesAreReadWithoutMakingObjects) {
  // An element of a class nobody knows is an error when the page is made.
  const std::string objects = "<TNoSuchView Left=\"1\"/><m1/>";
  const std::string pages = "<page0>" + objects + "</page0><page1>" + objects + "</page1><page0 PaperWidth=\"250\">" +
                            objects + "</page0><page7>" + objects + "</page7>";
  const std::string guides = " HGuides.Text=\"" + Repeat("12&#13;&#10;", 1000) + "\"";
  const std::string sources =
      SourcePage(" PaperSize=\"9\" Orientation=\"poLandscape\"" + guides, "x") +
      "<TrptReportPage Name=\"Page2\" PaperWidth=\"100\" PaperHeight=\"150\"" + guides + "/>";
  TrptReport r(nullptr);
  r.EngineOptions()->SilentMode = true;
  LoadPrepared(r, PreparedFile(pages, sources));
  TrptCustomPreviewPages* pp = r.PreviewPages();
  ASSERT_EQ(pp->PageCount(), 4);
  const int expected[4][2] = {{rptRound(297 * rptMM), rptRound(210 * rptMM)},
                              {rptRound(100 * rptMM), rptRound(150 * rptMM)},
                              {rptRound(250 * rptMM), rptRound(210 * rptMM)},
                              {rptRound(210 * rptMM), rptRound(297 * rptMM)}};
  for (int i = 0; i < 4; ++i) {
    int w = 0, h = 0;
    pp->PageSizeAt(i, w, h);
    EXPECT_EQ(w, expected[i][0]) << "page " << i + 1;
    EXPECT_EQ(h, expected[i][1]) << "page " << i + 1;
  }
  EXPECT_EQ(r.Errors()->Count(), 0) << "no page was made: " << r.Errors()->Text();
  for (int i = 0; i < 4; ++i) {
    TrptPage* made = pp->PageAt(i);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(rptRound(made->Width()), expected[i][0]) << "page " << i + 1;
    EXPECT_EQ(rptRound(made->Height()), expected[i][1]) << "page " << i + 1;
    int w = 0, h = 0;
    pp->PageSizeAt(i, w, h);
    EXPECT_EQ(w, expected[i][0]) << "page " << i + 1 << " made";
  }
  EXPECT_GE(r.Errors()->Count(), 1) << "making the pages names the unknown class: " << r.Errors()->Text();
}
