// Band output over small templates built in code: objects growing in bands with and without
// Stretched, the shift tree with its shift modes, bands that do not fit under a tall title or
// are taller than a page, and prepared reports saved with their source pages.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptview.h"
#include "report/core/rptxml.h"

namespace {

class BandLayout : public ::testing::Test {
protected:
  void SetUp() override {
    rptInstallEngine();
    Report = std::make_unique<TrptReport>(nullptr);
    Report->EngineOptions()->SilentMode = true;
    Page = new TrptReportPage(Report.get());
    Page->SetName("Page1");
    Page->SetParent(Report.get());
  }
  template <class T> T* Band(const std::string& Name, Extended Top, Extended Height) {
    auto* b = new T(Report.get());
    b->SetName(Name);
    b->SetParent(Page);
    b->SetBounds(0, Top, 718, Height);
    return b;
  }
  TrptMasterData* Rows(const std::string& Name, Extended Top, Extended Height, int Count) {
    auto* b = Band<TrptMasterData>(Name, Top, Height);
    b->SetRowCount(Count);
    return b;
  }
  TrptMemoView* Memo(TrptComponent* Owner, const std::string& Name, const std::string& Text, Extended L, Extended T,
                     Extended W, Extended H, TrptStretchMode Mode = smDontStretch) {
    auto* m = new TrptMemoView(Report.get());
    m->SetName(Name);
    m->SetParent(Owner);
    m->SetBounds(L, T, W, H);
    m->SetText(Text);
    m->StretchMode = Mode;
    return m;
  }
  TrptPreviewPages* Pages() { return static_cast<TrptPreviewPages*>(Report->PreviewPages()); }
  // The prepared text object on a page whose text starts with the name of its template object
  // (the tests give every text object its own name as its first line).
  TrptComponent* Printed(int PageIndex, const std::string& Name) {
    TrptPage* p = Pages()->PageAt(PageIndex);
    for (TrptComponent* c : p ? p->Objects : std::vector<TrptComponent*>())
      if (auto* m = dynamic_cast<TrptCustomMemoView*>(c))
        if (Trim(m->Memo()->Strings(0)) == Name) return c;
    return nullptr;
  }
  static std::string SixLines() { return "Grows\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix"; }

  std::unique_ptr<TrptReport> Report;
  TrptReportPage* Page = nullptr;
};

}  // namespace

// The page aligns its bands to the printable width (paper less margins, 3.77953 units a
// millimetre) less their Left, vertical bands to the printable height less their Top; each band
// then aligns its own objects, and the page keeps its paper width.
TEST_F(BandLayout, ThePageGivesItsBandsThePrintableWidth) {
  Page->SetDefaults();  // A4, margins 10 mm
  Page->LeftMargin = 15;
  auto* title = Band<TrptReportTitle>("ReportTitle1", 20, 30);
  title->SetWidth(0);
  auto* data = Band<TrptMasterData>("MasterData1", 80, 30);
  data->SetLeft(12);
  auto* memo = Memo(data, "Memo1", "Memo1", 0, 0, 10, 20);
  memo->Align = baWidth;
  auto* column = Band<TrptMasterData>("MasterData2", 0, 0);
  column->Vertical = true;
  column->SetBounds(30, 40, 50, 0);
  Page->AlignChildren();
  const double width = (210 - 15 - 10) * 3.77953, height = (297 - 10 - 10) * 3.77953;
  EXPECT_NEAR(title->Width(), width, 1e-9);
  EXPECT_NEAR(data->Width(), width - 12, 1e-9);
  EXPECT_NEAR(memo->Width(), width - 12, 1e-9);
  EXPECT_NEAR(column->Height(), height - 40, 1e-9);
  EXPECT_NEAR(column->Width(), 50, 1e-9);
  EXPECT_EQ(Page->Width(), std::nearbyint(210 * 3.77953));
}

TEST_F(BandLayout, ObjectsGrowInEveryBandAndStretchedDecidesTheBandHeight) {
  for (bool stretched : {false, true}) {
    SCOPED_TRACE(stretched ? "stretched" : "fixed");
    SetUp();
    auto* band = Rows("Rows", 40, 60, 1);
    band->Stretched = stretched;
    Memo(band, "Grows", SixLines(), 0, 0, 200, 20, smActualHeight);
    Memo(band, "Under", "Under", 0, 30, 200, 20);
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
    auto* grows = Printed(0, "Grows");
    auto* under = Printed(0, "Under");
    ASSERT_NE(grows, nullptr);
    ASSERT_NE(under, nullptr);
    // Six lines do not fit 20 pixels: the text grows and pushes the object under it by as much.
    const Extended growth = grows->Height() - 20;
    EXPECT_GT(growth, 40);
    EXPECT_DOUBLE_EQ(under->Top(), 30 + growth);
    // The band mark: its designed height, or the lowest bottom when Stretched.
    TrptXMLItem* page = Pages()->PageItem(0);
    Extended h = -1;
    for (int i = 0; i < page->Count(); ++i)
      if (!page->GetItems(i)->Prop("h").empty()) h = StrToFloat(page->GetItems(i)->Prop("h"));
    EXPECT_DOUBLE_EQ(h, stretched ? 30 + growth + 20 : 60);
    // The template is restored after the band.
    EXPECT_DOUBLE_EQ(static_cast<TrptComponent*>(Report->FindObject("Grows"))->Height(), 20);
  }
}

TEST_F(BandLayout, ShiftTreeFollowsOverlapAndShiftModes) {
  auto* band = Rows("Rows", 40, 200, 1);
  band->Stretched = true;
  Memo(band, "Grows", SixLines(), 0, 0, 200, 20, smActualHeight);
  auto* beside = Memo(band, "Beside", "Beside", 300, 40, 100, 20);      // not under the text
  auto* near = Memo(band, "Near", "Near", 0, 30, 90, 10);              // reached by the growth
  auto* far = Memo(band, "Far", "Far", 150, 190, 40, 10);              // below the grown bottom
  auto* fixed = Memo(band, "Fixed", "Fixed", 100, 30, 40, 10);         // does not shift
  auto* belowFixed = Memo(band, "BelowFixed", "BelowFixed", 100, 50, 40, 10);   // hangs under Fixed
  auto* chained = Memo(band, "Chained", "Chained", 0, 50, 90, 10);           // hangs under Near
  (void)beside;
  near->ShiftMode = smWhenOverlapped;
  far->ShiftMode = smWhenOverlapped;
  fixed->ShiftMode = smDontShift;
  (void)belowFixed;
  (void)chained;
  ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  ASSERT_NE(Printed(0, "Grows"), nullptr);
  const Extended bottom = Printed(0, "Grows")->Top() + Printed(0, "Grows")->Height();
  const Extended bandTop = 0;  // no header: the band prints at the top of the page
  ASSERT_GT(bottom - bandTop, 60);
  ASSERT_LT(bottom - bandTop, 190);
  struct Case {
    const char* Name;
    Extended Top;
  } cases[] = {
      {"Beside", 40},                       // beside the growing text: stays
      {"Near", bottom},                     // moved to just below the grown text
      {"Far", 190},                         // the growth does not reach it
      {"Fixed", 30},                        // smDontShift
      {"BelowFixed", 50},                   // its list stays with it
      {"Chained", 50 + (bottom - 30)},      // follows Near by the distance Near moved
  };
  for (const Case& c : cases) {
    auto* o = Printed(0, c.Name);
    ASSERT_NE(o, nullptr) << c.Name;
    EXPECT_NEAR(o->Top(), bandTop + c.Top, 0.001) << c.Name;
  }
}

TEST_F(BandLayout, BandUnderATallTitleStartsANewPageInsteadOfBeingCut) {
  // A4 without margins: 1122.5 pixels. The title leaves 122 pixels; the row needs 200.
  auto* title = Band<TrptReportTitle>("Title", 0, 1000);
  Memo(title, "TitleText", "TitleText", 0, 0, 200, 20);
  auto* rows = Rows("Rows", 1020, 200, 1);
  Memo(rows, "RowText", "RowText", 0, 150, 200, 20);
  ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  ASSERT_EQ(Pages()->PageCount(), 2);
  EXPECT_EQ(Printed(0, "RowText"), nullptr);
  auto* text = Printed(1, "RowText");
  ASSERT_NE(text, nullptr);
  EXPECT_DOUBLE_EQ(text->Top(), 150);
  // Nothing that fits a page ever lies below the page's bottom.
  const Extended pageHeight = 297 * rptMM;
  for (int p = 0; p < Pages()->PageCount(); ++p)
    for (TrptComponent* c : Pages()->PageAt(p)->Objects) EXPECT_LE(c->Top() + c->Height(), pageHeight);
}

TEST_F(BandLayout, BandTallerThanAPagePrintsWholeOnAPageOfItsOwn) {
  Rows("Short", 0, 100, 1);
  auto* tall = Rows("Tall", 200, 1500, 1);
  Memo(tall, "Deep", "Deep", 0, 1400, 200, 20);
  Rows("After", 1800, 50, 1);
  ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  ASSERT_EQ(Pages()->PageCount(), 3);
  // The tall row left the page that held the short one, printed whole (its last object too),
  // and the next row starts a new page.
  TrptXMLItem* second = Pages()->PageItem(1);
  ASSERT_GE(second->Count(), 1);
  auto* deep = Printed(1, "Deep");
  ASSERT_NE(deep, nullptr);
  EXPECT_DOUBLE_EQ(deep->Top(), 1400);
  EXPECT_EQ(Printed(0, "Deep"), nullptr);
  EXPECT_EQ(Pages()->PageItem(2)->Count(), 1);
}

TEST_F(BandLayout, SavedPreparedReportCarriesSourcePagesAndDictionary) {
  auto* header = Band<TrptPageHeader>("Header", 0, 40);
  Memo(header, "HeaderText", "Page [Page#]", 0, 0, 200, 20);
  auto* rows = Rows("Rows", 60, 30, 80);
  Memo(rows, "RowText", "Row [Line]", 10, 5, 200, 20);
  ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  ASSERT_EQ(Pages()->PageCount(), 3);
  TStringStream first;
  Pages()->SaveToStream(&first);
  const std::string text = first.DataString();
  EXPECT_NE(text.find("<sourcepages>"), std::string::npos);
  EXPECT_NE(text.find("<dictionary>"), std::string::npos);
  EXPECT_NE(text.find("name=\"Page0.RowText\""), std::string::npos);
  EXPECT_NE(text.find("<page0"), std::string::npos);
  // Every short name on a page is in the dictionary, and every page names its source page.
  TrptXMLDocument doc;
  TStringStream in(text);
  doc.LoadFromStream(&in);
  TrptXMLItem* dict = doc.Root()->FindItem("dictionary");
  TrptXMLItem* pages = doc.Root()->FindItem("previewpages");
  ASSERT_EQ(pages->Count(), 3);
  for (int p = 0; p < pages->Count(); ++p) {
    EXPECT_EQ(pages->GetItems(p)->ElementName, "page0");
    for (int i = 0; i < pages->GetItems(p)->Count(); ++i) {
      const std::string& name = pages->GetItems(p)->GetItems(i)->ElementName;
      if (name.rfind("Trpt", 0) == 0) continue;  // an object stored whole, by its class
      EXPECT_GE(dict->IndexOfName(name), 0) << name;
    }
  }
  // Loaded again by another set of pages: the same pages, object for object.
  TrptPreviewPages loaded(Report.get());
  TStringStream again(text);
  loaded.LoadFromStream(&again);
  ASSERT_EQ(loaded.PageCount(), 3);
  for (int p = 0; p < 3; ++p) {
    TrptPage* a = Pages()->PageAt(p);
    TrptPage* b = loaded.PageAt(p);
    ASSERT_EQ(a->Objects.size(), b->Objects.size()) << p;
    for (size_t i = 0; i < a->Objects.size(); ++i) {
      TrptComponent* x = a->Objects[i];
      TrptComponent* y = b->Objects[i];
      EXPECT_EQ(x->ClassName(), y->ClassName());
      EXPECT_DOUBLE_EQ(x->Left(), y->Left());
      EXPECT_DOUBLE_EQ(x->Top(), y->Top());
      EXPECT_DOUBLE_EQ(x->Height(), y->Height());
      if (auto* m = dynamic_cast<TrptCustomMemoView*>(x)) {
        EXPECT_EQ(m->Text(), static_cast<TrptCustomMemoView*>(y)->Text());
      }
    }
  }
  // And saved again, the file is the same, but for the marks of pages that may leave memory: a
  // file read whole keeps all its pages in memory.
  auto unmarked = [](std::string S) {
    for (size_t at; (at = S.find("ld=\"0\"")) != std::string::npos;) S.erase(at, 6);
    return S;
  };
  TStringStream second;
  loaded.SaveToStream(&second);
  EXPECT_TRUE(unmarked(second.DataString()) == unmarked(text));
}

TEST_F(BandLayout, RowsOfColumnsGoOnSideBySideAfterAPageBreak) {
  // Three columns of 100-pixel rows: an A4 page (1122.5 pixels without margins) holds eleven
  // rows of three under a 20-pixel title; the twelfth row starts the next page, and the rows
  // there lie side by side as on the first page, not one cell to a page.
  auto* title = Band<TrptReportTitle>("Title", 0, 20);
  Memo(title, "TitleText", "TitleText", 0, 0, 200, 20);
  auto* rows = Rows("Rows", 40, 100, 45);
  rows->Columns = 3;
  rows->ColumnWidth = 200;
  Memo(rows, "Cell", "Cell", 0, 0, 180, 20);
  ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  ASSERT_EQ(Pages()->PageCount(), 2);
  int cells = 0;
  for (int p = 0; p < 2; ++p) {
    std::vector<std::pair<Extended, Extended>> tops;  // (top, left) of every cell on the page
    for (TrptComponent* c : Pages()->PageAt(p)->Objects)
      if (auto* m = dynamic_cast<TrptCustomMemoView*>(c); m && Trim(m->Memo()->Strings(0)) == "Cell")
        tops.emplace_back(c->Top(), c->Left());
    ASSERT_FALSE(tops.empty()) << p;
    cells += static_cast<int>(tops.size());
    // Cell i of a page is in row i / 3 and column i % 3.
    const Extended first = tops[0].first;
    for (size_t i = 0; i < tops.size(); ++i) {
      EXPECT_DOUBLE_EQ(tops[i].first, first + 100.0 * static_cast<Extended>(i / 3)) << p << " " << i;
      EXPECT_DOUBLE_EQ(tops[i].second, tops[i % 3].second) << p << " " << i;
      EXPECT_LE(tops[i].first + 100, 297 * rptMM) << p << " " << i;
    }
    EXPECT_EQ(tops.size(), p == 0 ? 33u : 12u);
  }
  EXPECT_EQ(cells, 45);
}
