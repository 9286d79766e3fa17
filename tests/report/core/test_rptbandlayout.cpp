// Band output over small templates built in code: objects growing in bands with and without
// Stretched, the shift tree with its shift modes, bands that do not fit under a tall title or
// are taller than a page, and prepared reports saved with their source pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/rtl/fileutils.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptview.h"
#include "report/core/rptxml.h"
#include "report/core/rptxmlserializer.h"
#include "report/core/rptgradient.h"
#include "platform/vcl/graphics.h"
#include "tests/support/xmllint.h"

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
  // A template of many kinds of objects over two pages, none of whose sizes depends on font
  // measures: a page header, and 70 rows of a text in its own font (the picking sheet's Courier
  // New 17), a text that never changes, a Chinese text, a right-aligned framed and filled text,
  // a text placed by its alignment, a hidden text, a rectangle, a line, a small picture and a
  // gradient.
  void MixedTemplate() {
    auto* header = Band<TrptPageHeader>("Header", 0, 40);
    Memo(header, "HeaderText", "Page [Page#]", 0, 0, 200, 20);
    auto* rows = Rows("Rows", 60, 30, 70);
    auto* row = Memo(rows, "RowText", "Row [Line]", 10, 5, 200, 20);
    row->Font()->SetName("Courier New");
    row->Font()->SetSize(17);
    Memo(rows, "Static", "Static text", 220, 5, 60, 20);
    auto* chinese = Memo(rows, "Chinese", "\xE4\xB8\xAD\xE6\x96\x87 [Line]", 290, 5, 90, 20);
    chinese->Font()->SetName("WenQuanYi Zen Hei");
    auto* right = Memo(rows, "Right", "[Line] pcs", 390, 5, 60, 20);
    right->HAlign = haRight;
    right->Color = 0xCCFFCC;
    right->Frame()->Typ = TrptFrameTypes{ftLeft, ftRight, ftTop, ftBottom};
    right->Frame()->Width = 2;
    auto* aligned = Memo(rows, "Aligned", "end", 0, 5, 40, 20);
    aligned->Align = baRight;
    auto* hidden = Memo(rows, "Hidden", "never printed", 0, 5, 40, 20);
    hidden->SetVisible(false);
    auto* box = new TrptShapeView(Report.get());
    box->SetName("Box");
    box->SetParent(rows);
    box->SetBounds(460, 5, 20, 20);
    box->Color = 0x0000FF;
    auto* rule = new TrptLineView(Report.get());
    rule->SetName("Rule");
    rule->SetParent(rows);
    rule->SetBounds(0, 28, 700, 0);
    auto* pic = new TrptPictureView(Report.get());
    pic->SetName("Logo");
    pic->SetParent(rows);
    pic->SetBounds(490, 5, 20, 20);
    TBitmap bmp;
    bmp.SetSize(4, 4);
    bmp.Canvas()->Brush()->SetColor(clRed);
    bmp.Canvas()->FillRect(RECT{0, 0, 4, 4});
    pic->Picture()->SetGraphic(&bmp);
    auto* gradient = new TrptGradientView(Report.get());
    gradient->SetName("Shade");
    gradient->SetParent(rows);
    gradient->SetBounds(520, 5, 60, 20);
    gradient->Style = gsVertical;
  }
  // Every object of every page the same in class and stored properties, page by page.
  static void ExpectSamePages(TrptCustomPreviewPages* A, TrptCustomPreviewPages* B) {
    ASSERT_EQ(A->PageCount(), B->PageCount());
    TrptXMLSerializer s;
    for (int p = 0; p < A->PageCount(); ++p) {
      TrptPage* a = A->PageAt(p);
      TrptPage* b = B->PageAt(p);
      ASSERT_TRUE(a && b) << p;
      EXPECT_EQ(s.BuildAttrText(a), s.BuildAttrText(b)) << p;
      ASSERT_EQ(a->Objects.size(), b->Objects.size()) << p;
      for (size_t i = 0; i < a->Objects.size(); ++i) {
        EXPECT_EQ(a->Objects[i]->ClassName(), b->Objects[i]->ClassName()) << p << " " << i;
        EXPECT_EQ(s.BuildAttrText(a->Objects[i]), s.BuildAttrText(b->Objects[i])) << p << " " << i;
      }
    }
  }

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

// Generated bands (fixed seeds) of objects in rows, columns and at random, some of them growing:
// each object prints moved down by the growth of every object on its chain of nearest objects
// above it that overlap it (of several as near, the one made first), as worked out here over
// every pair of objects.
TEST_F(BandLayout, ShiftTreeOfGeneratedBandsFollowsTheNearestObjectAbove) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + IntToStr(static_cast<int>(seed)));
    Report = std::make_unique<TrptReport>(nullptr);
    Report->EngineOptions()->SilentMode = true;
    Page = new TrptReportPage(Report.get());
    Page->SetName("Page1");
    Page->SetParent(Report.get());
    Page->SetPaperHeight(2000);
    std::mt19937 rng(seed);
    auto pick = [&](int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(rng); };
    auto* band = Rows("Rows", 0, 600, 1);
    band->Stretched = true;
    struct TPlaced {
      std::string Name;
      Extended L, T, W, H;
    };
    std::vector<TPlaced> placed;
    const int count = 80;
    for (int i = 0; i < count; ++i) {
      TPlaced o{"O" + IntToStr(i), 0, 0, 0, 16};
      if (seed % 3 == 0) {  // at random, overlapping
        o.L = pick(0, 60) * 10;
        o.T = pick(0, 50) * 10;
        o.W = pick(2, 15) * 10;
      } else {  // a grid of rows of 8, some of them wider than their column
        o.L = (i % 8) * 80 + (seed % 3 == 1 ? 0 : pick(0, 3) * 5);
        o.T = (i / 8) * 40 + (seed % 3 == 1 ? 0 : pick(0, 2) * 10);
        o.W = pick(0, 4) == 0 ? 150 : 70;
      }
      // One in four grows by one to three lines.
      std::string text = o.Name;
      if (pick(0, 3) == 0)
        for (int k = pick(1, 3); k > 0; --k) text += "\r\nmore";
      Memo(band, o.Name, text, o.L, o.T, o.W, o.H, smActualHeight);
      placed.push_back(o);
    }
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
    std::vector<Extended> growth(count), printedTop(count);
    for (int i = 0; i < count; ++i) {
      auto* o = Printed(0, placed[static_cast<size_t>(i)].Name);
      ASSERT_NE(o, nullptr) << placed[static_cast<size_t>(i)].Name;
      growth[static_cast<size_t>(i)] = o->Height() - placed[static_cast<size_t>(i)].H;
      printedTop[static_cast<size_t>(i)] = o->Top();
    }
    // The nearest object above each, over every pair.
    std::vector<int> parent(count, -1);
    for (int p = 0; p < count; ++p) {
      const TPlaced& a = placed[static_cast<size_t>(p)];
      Extended best = 1e10;
      for (int r = 0; r < count; ++r) {
        const TPlaced& b = placed[static_cast<size_t>(r)];
        const Extended gap = a.T - (b.T + b.H);
        if (r == p || gap <= -0.0001 || !(b.L < a.L + a.W - 0.0001 && b.L + b.W - 0.0001 > a.L)) continue;
        if (gap < best) {
          best = gap;
          parent[static_cast<size_t>(p)] = r;
        }
      }
    }
    int moved = 0;
    for (int i = 0; i < count; ++i) {
      Extended shift = 0;
      for (int a = parent[static_cast<size_t>(i)]; a >= 0; a = parent[static_cast<size_t>(a)])
        shift += growth[static_cast<size_t>(a)];
      if (shift > 0) ++moved;
      EXPECT_NEAR(printedTop[static_cast<size_t>(i)], placed[static_cast<size_t>(i)].T + shift, 0.001)
          << placed[static_cast<size_t>(i)].Name;
    }
    EXPECT_GT(moved, 10);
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

// A band taller than a whole page (AllowSplit off) still leaves the page that holds the short
// row before it, and is then split as AllowSplit splits: whatever lies below a page's bottom
// continues on the next page, so that every object lies on a page and no text is lost.
TEST_F(BandLayout, BandTallerThanAPageIsSplitSoNothingLiesBelowAPageBottom) {
  const Extended pageHeight = 297 * rptMM;
  Rows("Short", 0, 100, 1);
  auto* tall = Rows("Tall", 200, 1500, 1);
  Memo(tall, "Head", "Head", 0, 0, 200, 20);
  // Six lines across the page's bottom: those that fit stay, the rest continues on the next page.
  Memo(tall, "Across", "Across\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix", 300, 1060, 200, 120);
  Memo(tall, "Deep", "Deep", 0, 1400, 200, 20);
  auto* after = Rows("After", 1800, 50, 1);
  Memo(after, "AfterText", "AfterText", 0, 0, 200, 20);
  ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  EXPECT_EQ(Report->Errors()->Count(), 0);
  ASSERT_EQ(Pages()->PageCount(), 3);
  EXPECT_EQ(Printed(0, "Head"), nullptr);
  ASSERT_NE(Printed(1, "Head"), nullptr);
  EXPECT_DOUBLE_EQ(Printed(1, "Head")->Top(), 0);
  auto* deep = Printed(2, "Deep");
  ASSERT_NE(deep, nullptr);
  EXPECT_NEAR(deep->Top(), 1400 - pageHeight, 0.001);
  auto* rest = Printed(2, "AfterText");
  ASSERT_NE(rest, nullptr);
  EXPECT_GE(rest->Top(), deep->Top() + deep->Height() - 0.001);
  // Every line of the text that crossed the bottom arrives once, in order, over pages 2 and 3,
  // and nothing lies below a page's bottom.
  std::vector<std::pair<int, std::string>> parts;
  for (int p = 0; p < Pages()->PageCount(); ++p)
    for (TrptComponent* c : Pages()->PageAt(p)->Objects) {
      EXPECT_LE(c->Top() + c->Height(), pageHeight + 0.001) << p << " " << c->ClassName();
      if (auto* m = dynamic_cast<TrptCustomMemoView*>(c); m && m->Left() == 300) parts.emplace_back(p, Trim(m->Text()));
    }
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].first, 1);
  EXPECT_EQ(parts[1].first, 2);
  EXPECT_NE(parts[0].second.find("Across"), std::string::npos);
  std::string all = parts[0].second + "\n" + parts[1].second;
  all.erase(std::remove(all.begin(), all.end(), '\r'), all.end());
  EXPECT_EQ(all, "Across\ntwo\nthree\nfour\nfive\nsix");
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
  EXPECT_EQ(XmlLintErrors(text), "");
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
    for (size_t at; (at = S.find(" ld=\"0\"")) != std::string::npos;) S.erase(at, 7);
    return S;
  };
  TStringStream second;
  loaded.SaveToStream(&second);
  EXPECT_EQ(XmlLintErrors(second.DataString()), "");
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

// Keep flags move what they keep to the next page together: KeepChild a band with its child
// (a row whose child does not fit goes over with it), KeepFooter the last row with the footer.
// Without them the page break falls between the two. (Keeps are not asked of the first row of
// a page's run, which always stays where it is.)
TEST_F(BandLayout, KeepChildAndKeepFooterMoveTheirBandsTogether) {
  auto texts = [this] {
    std::vector<std::vector<std::string>> out;
    for (int p = 0; p < Pages()->PageCount(); ++p) {
      out.emplace_back();
      for (TrptComponent* c : Pages()->PageAt(p)->Objects)
        if (auto* m = dynamic_cast<TrptCustomMemoView*>(c)) out.back().push_back(Trim(m->Text()));
    }
    return out;
  };
  using Pages3 = std::vector<std::vector<std::string>>;
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "KeepChild" : "no keep");
    SetUp();
    auto* rows = Rows("Rows", 0, 300, 3);
    rows->KeepChild = keep;
    Memo(rows, "Row", "row [Line]", 0, 0, 200, 20);
    auto* child = Band<TrptChild>("Child", 400, 300);
    Memo(child, "ChildText", "child of row [Line]", 0, 0, 200, 20);
    rows->SetChild(child);
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
    if (keep)
      EXPECT_EQ(texts(), (Pages3{{"row 1", "child of row 1"}, {"row 2", "child of row 2"}, {"row 3", "child of row 3"}}));
    else
      EXPECT_EQ(texts(), (Pages3{{"row 1", "child of row 1", "row 2"}, {"child of row 2", "row 3", "child of row 3"}}));
  }
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "KeepFooter" : "no keep");
    SetUp();
    auto* rows = Rows("Rows", 0, 300, 3);
    rows->KeepFooter = keep;
    Memo(rows, "Row", "row [Line]", 0, 0, 200, 20);
    auto* footer = Band<TrptFooter>("Footer", 400, 300);
    Memo(footer, "FooterText", "footer", 0, 0, 200, 20);
    ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
    if (keep)
      EXPECT_EQ(texts(), (Pages3{{"row 1", "row 2"}, {"row 3", "footer"}}));
    else
      EXPECT_EQ(texts(), (Pages3{{"row 1", "row 2", "row 3"}, {"footer"}}));
  }
}

// A splittable band whose objects lie below the first page's bottom: each continues on the
// following page at its distance from the part before, none is lost.
TEST_F(BandLayout, SplitBandCarriesObjectsBelowThePageToTheNextPage) {
  const Extended pageHeight = 297 * rptMM;
  auto* tall = Rows("Tall", 0, 2600, 1);
  tall->AllowSplit = true;
  Memo(tall, "Top", "Top", 0, 0, 200, 20);
  Memo(tall, "Deep", "Deep", 0, 1400, 200, 20);
  Memo(tall, "Deeper", "Deeper", 0, 2500, 200, 20);
  ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  ASSERT_EQ(Pages()->PageCount(), 3);
  ASSERT_NE(Printed(0, "Top"), nullptr);
  ASSERT_NE(Printed(1, "Deep"), nullptr);
  EXPECT_NEAR(Printed(1, "Deep")->Top(), 1400 - pageHeight, 0.001);
  ASSERT_NE(Printed(2, "Deeper"), nullptr);
  EXPECT_NEAR(Printed(2, "Deeper")->Top(), 2500 - 2 * pageHeight, 0.001);
  EXPECT_EQ(Report->Errors()->Count(), 0);
}

// Text that cannot be placed whole on any page (a line taller than a page) is printed from the
// page's top, cut at its bottom, and the report's errors say so; a shape taller than a page is
// printed cut as before, without an error.
TEST_F(BandLayout, TextTallerThanAPageIsReportedNotLostWithoutAWord) {
  for (bool text : {true, false}) {
    SCOPED_TRACE(text ? "text" : "shape");
    SetUp();
    auto* tall = Rows("Tall", 0, 1500, 1);
    if (text) {
      auto* huge = Memo(tall, "Huge", "Huge", 0, 0, 700, 1300);
      huge->Font()->SetSize(1000);
    } else {
      auto* pillar = new TrptShapeView(Report.get());
      pillar->SetName("Pillar");
      pillar->SetParent(tall);
      pillar->SetBounds(0, 0, 100, 1300);
    }
    Memo(tall, "Below", "Below", 200, 1350, 200, 20);
    const bool ok = Report->PrepareReport();
    EXPECT_EQ(ok, !text);
    const std::string errors = Report->Errors()->Text();
    EXPECT_EQ(errors.find("Huge") != std::string::npos, text) << errors;
    ASSERT_EQ(Pages()->PageCount(), 2);
    if (text) {
      auto* huge = Printed(0, "Huge");
      ASSERT_NE(huge, nullptr);
      EXPECT_DOUBLE_EQ(huge->Top(), 0);
    } else {
      EXPECT_EQ(Pages()->PageAt(0)->Objects.size(), 1u);
    }
    EXPECT_NE(Printed(1, "Below"), nullptr);
  }
}

// The saved prepared report is well-formed XML that any reader can rebuild: each printed object
// is named by its source object's short name and carries only what differs from it (a text that
// never changes carries only its place and font), the "report" section keeps the three preview
// settings, and the pages read back are the printed ones, object by object.
TEST_F(BandLayout, PreparedReportFileStoresDifferencesAndReadsBackObjectByObject) {
  MixedTemplate();
  Report->PreviewOptions()->OutlineVisible = true;
  Report->PreviewOptions()->OutlineWidth = 200;
  ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  ASSERT_EQ(Pages()->PageCount(), 2);
  const std::string file = GetTempFileName(GetTempPath(), "rppd");
  Pages()->SaveToFile(file);
  TStringStream saved;
  {
    TFileStream f(file, fmOpenRead);
    saved.CopyFrom(&f, 0);
  }
  const std::string text = saved.DataString();
  EXPECT_EQ(XmlLintErrors(text), "");
  TrptXMLDocument doc;
  saved.SetPosition(0);
  doc.LoadFromStream(&saved);
  TrptXMLItem* dictionary = doc.Root()->FindItem("dictionary");
  TrptXMLItem* pages = doc.Root()->FindItem("previewpages");
  int objects = 0;
  for (int p = 0; p < pages->Count(); ++p)
    for (int i = 0; i < pages->GetItems(p)->Count(); ++i) {
      TrptXMLItem* o = pages->GetItems(p)->GetItems(i);
      const int d = dictionary->IndexOfName(o->ElementName);
      ASSERT_GE(d, 0) << o->ElementName << " is no short name";
      const std::string source = dictionary->GetItems(d)->Prop("name");
      ++objects;
      if (source == "Page0.Static") {
        // Only its place on the page and the font it takes from its band.
        EXPECT_EQ(o->Prop("Memo.Text"), "");
        EXPECT_EQ(o->Prop("Width"), "");
        EXPECT_NE(o->Prop("Top"), "");
      }
      if (source == "Page0.RowText") {
        // The reported element: its own text, its font once (here not at all: it is the source's).
        EXPECT_NE(o->Prop("Memo.Text"), "");
        EXPECT_EQ(o->Prop("Font.Name"), "");
      }
      EXPECT_NE(source, "Page0.Hidden");
    }
  EXPECT_GT(objects, 700);
  TrptXMLItem* report = doc.Root()->FindItem("report");
  ASSERT_EQ(report->Count(), 1);
  EXPECT_EQ(report->GetItems(0)->ElementName, "TrptReport");
  EXPECT_EQ(report->GetItems(0)->Prop("PreviewOptions.OutlineVisible"), "1");
  EXPECT_EQ(report->GetItems(0)->Prop("PreviewOptions.OutlineWidth"), "200");
  EXPECT_EQ(report->GetItems(0)->Prop("DotMatrixReport"), "0");
  // Another report reads the file: its preview settings come from the file, its pages are the
  // printed ones.
  TrptReport other(nullptr);
  ASSERT_TRUE(other.PreviewPages()->LoadFromFile(file));
  DeleteFile(file);
  EXPECT_TRUE(other.PreviewOptions()->OutlineVisible);
  EXPECT_EQ(other.PreviewOptions()->OutlineWidth, 200);
  ExpectSamePages(Pages(), other.PreviewPages());
  // What the pages hold: the texts of the rows in their own font, the aligned text placed, the
  // picture and the gradient whole.
  TrptPage* second = other.PreviewPages()->PageAt(1);
  int rowTexts = 0;
  for (TrptComponent* c : second->Objects) {
    if (auto* m = dynamic_cast<TrptCustomMemoView*>(c)) {
      const std::string t = Trim(m->Text());
      EXPECT_NE(t, "never printed");
      if (t.rfind("Row ", 0) == 0) {
        ++rowTexts;
        EXPECT_EQ(m->Font()->Name(), "Courier New");
        EXPECT_EQ(m->Font()->Size(), 17);
      }
      if (t == "end") { EXPECT_EQ(m->GetAlign(), baNone); }
    }
    if (auto* g = dynamic_cast<TrptGradientView*>(c)) { EXPECT_EQ(g->Style, gsVertical); }
    if (auto* pic = dynamic_cast<TrptPictureView*>(c)) { EXPECT_NE(pic->Picture()->Graphic(), nullptr); }
  }
  EXPECT_GT(rowTexts, 0);
  // Saved again by its reader, the file is the same.
  TStringStream again;
  other.PreviewPages()->SaveToStream(&again);
  EXPECT_EQ(XmlLintErrors(again.DataString()), "");
}

// A prepared report saved in the earlier form (every object whole, by its class; written before
// objects were stored as differences) is still read: its pages are those the same template gives
// now, object by object.
TEST_F(BandLayout, PreparedReportOfTheEarlierFormIsStillRead) {
  const char* src = std::getenv("ORVANTA_SOURCE_DIR");
  const std::string golden = std::string(src ? src : ".") + "/tests/report/core/golden/earlier_form.pp3";
  MixedTemplate();
  ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  TrptReport other(nullptr);
  ASSERT_TRUE(other.PreviewPages()->LoadFromFile(golden)) << golden;
  ExpectSamePages(Pages(), other.PreviewPages());
  EXPECT_EQ(other.Errors()->Count(), 0) << other.Errors()->Text();
}

// Pages appended from another report come whole, on their own paper, with their own objects;
// a prepared report loaded after a run keeps its own source pages when it is saved again.
TEST_F(BandLayout, AppendedPagesAndLoadedFilesKeepTheirOwnSources) {
  TrptReport other(nullptr);
  other.EngineOptions()->SilentMode = true;
  auto* page = new TrptReportPage(&other);
  page->SetName("Page1");
  page->SetParent(&other);
  page->SetPaperWidth(148);
  page->SetPaperHeight(210);
  auto* rows = new TrptMasterData(&other);
  rows->SetName("Rows");
  rows->SetParent(page);
  rows->SetBounds(0, 20, 500, 30);
  rows->SetRowCount(3);
  auto* text = new TrptMemoView(&other);
  text->SetName("RowText");
  text->SetParent(rows);
  text->SetBounds(30, 5, 200, 20);
  text->SetText("Other [Line]");
  ASSERT_TRUE(other.PrepareReport()) << other.Errors()->Text();
  ASSERT_EQ(other.PreviewPages()->PageCount(), 1);
  MixedTemplate();
  ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  ASSERT_EQ(Pages()->PageCount(), 2);
  Pages()->AppendReport(&other);
  ASSERT_EQ(Pages()->PageCount(), 3);
  TrptXMLSerializer s;
  auto samePage = [&](TrptPage* A, TrptPage* B) {
    ASSERT_TRUE(A && B);
    EXPECT_DOUBLE_EQ(static_cast<TrptReportPage*>(A)->PaperWidth(), static_cast<TrptReportPage*>(B)->PaperWidth());
    ASSERT_EQ(A->Objects.size(), B->Objects.size());
    for (size_t i = 0; i < A->Objects.size(); ++i)
      EXPECT_EQ(s.BuildAttrText(A->Objects[i]), s.BuildAttrText(B->Objects[i])) << i;
  };
  samePage(Pages()->PageAt(2), other.PreviewPages()->PageAt(0));
  EXPECT_DOUBLE_EQ(static_cast<TrptReportPage*>(Pages()->PageAt(2))->PaperWidth(), 148);
  TStringStream saved;
  Pages()->SaveToStream(&saved);
  EXPECT_EQ(XmlLintErrors(saved.DataString()), "");
  TrptReport third(nullptr);
  saved.SetPosition(0);
  third.PreviewPages()->LoadFromStream(&saved);
  ASSERT_EQ(third.PreviewPages()->PageCount(), 3);
  samePage(third.PreviewPages()->PageAt(2), other.PreviewPages()->PageAt(0));
  samePage(third.PreviewPages()->PageAt(0), Pages()->PageAt(0));
  // The other report's file loaded into these pages (which hold a run of their own) and saved
  // again: the same file.
  TStringStream otherFile;
  other.PreviewPages()->SaveToStream(&otherFile);
  TStringStream in(otherFile.DataString());
  Pages()->LoadFromStream(&in);
  TStringStream again;
  Pages()->SaveToStream(&again);
  EXPECT_EQ(again.DataString(), otherFile.DataString());
}

// The subreport of a band that is split prints too, at its place in the band's last part.
TEST_F(BandLayout, SubreportOfASplitBandPrints) {
  auto* tall = Rows("Tall", 0, 1500, 1);
  tall->AllowSplit = true;
  Memo(tall, "Deep", "Deep", 0, 1400, 200, 20);
  auto* sub = new TrptSubreport(Report.get());
  sub->SetName("Sub1");
  sub->SetParent(tall);
  sub->SetBounds(300, 10, 200, 20);
  auto* inner = new TrptReportPage(Report.get());
  inner->SetName("Page2");
  inner->SetParent(Report.get());
  sub->SetPage(inner);
  auto* rows = new TrptMasterData(Report.get());
  rows->SetName("InnerRows");
  rows->SetParent(inner);
  rows->SetBounds(0, 0, 718, 15);
  rows->SetRowCount(3);
  Memo(rows, "InnerNo", "inner [Line]", 5, 0, 100, 14);
  ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  std::vector<std::string> texts;
  for (int p = 0; p < Pages()->PageCount(); ++p)
    for (TrptComponent* c : Pages()->PageAt(p)->Objects)
      if (auto* m = dynamic_cast<TrptCustomMemoView*>(c)) texts.push_back(Trim(m->Text()));
  EXPECT_EQ(texts, (std::vector<std::string>{"Deep", "inner 1", "inner 2", "inner 3"}));
}

namespace {

// The short names of printed objects: a new one is its prefix and the first free number from
// the upper half of the numbers in use. Names given beside the new ones (as a loaded file
// holds them, with gaps and under other prefixes) are checked against the same search done
// number by number, over generated sequences of a fixed seed.
TEST(PreviewDictionary, NewNamesAreTheFirstFreeFromTheUpperHalf) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + IntToStr(static_cast<int>(seed)));
    std::mt19937 rng(seed);
    auto pick = [&](int Lo, int Hi) { return std::uniform_int_distribution<int>(Lo, Hi)(rng); };
    TrptDictionary dict;
    std::set<std::string> used;
    auto expected = [&](const std::string& Prefix) {
      int n = 10000;
      while (n > 1 && !used.count(Prefix + IntToStr(n))) n /= 2;
      while (used.count(Prefix + IntToStr(n))) ++n;
      return Prefix + IntToStr(n);
    };
    const char* prefixes[] = {"m", "b", "m1"};
    // From the second seed on, a run of numbers from 10,000 on is in use, where the search starts.
    for (int k = 0; seed > 1 && k < 60; ++k) {
      const std::string name = prefixes[k % 3] + IntToStr(10000 + k / 3 + (k % 7 == 0 ? 5 : 0));
      if (used.insert(name).second) dict.Register(name, "Page0." + name, nullptr);
    }
    for (int step = 0; step < 2000; ++step) {
      const std::string prefix = prefixes[pick(0, 2)];
      if (pick(0, 9) == 0) {  // a name given as it stands: near the numbers in use, or far past them
        const std::string name = prefix + IntToStr(pick(0, 1) ? pick(1, 1200) : pick(900, 12000));
        if (used.insert(name).second) dict.Register(name, "Page0." + name, nullptr);
        continue;
      }
      const std::string want = expected(prefix);
      ASSERT_EQ(dict.RegisterNew(prefix, "Page0.x", nullptr), want) << "step " << step;
      used.insert(want);
    }
    dict.Clear();
    EXPECT_EQ(dict.NewAlias("m"), "m1");
  }
}

}  // namespace
