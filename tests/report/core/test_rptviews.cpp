// Text objects (expressions, delimiters, inline formats, zeros, repeated values, flowing text),
// lines and pictures (blob data with its header, formats sniffed from the data, scaling).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "controls/pngpicture.h"
#include "imaging/codecs/iecodecs.h"
#include "imaging/core/iebitmap.h"
#include "imaging/io/imageryio.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/graphics_jpeg.h"
#include "platform/win/wingdi.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptgradient.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptregistry.h"
#include "report/core/rptview.h"
#include "report/core/rptxmlserializer.h"

namespace {

class ViewFixture : public ::testing::Test {
protected:
  void SetUp() override {
    rptInstallEngine();
    Report = std::make_unique<TrptReport>(nullptr);
    Report->EngineOptions()->SilentMode = true;
    Page = new TrptReportPage(Report.get());
    Page->SetParent(Report.get());
    Band = new TrptMasterData(Report.get());
    Band->SetParent(Page);
    ASSERT_TRUE(Report->CompileReportScript());
  }
  TrptMemoView* NewMemo(const std::string& Text) {
    auto* m = new TrptMemoView(Report.get());
    m->SetParent(Band);
    m->SetBounds(0, 0, 200, 20);
    m->SetText(Text);
    return m;
  }
  // One output of the memo as the engine does it: its text after GetData, then restored.
  static std::string Output(TrptCustomMemoView* M) {
    M->BeforePrint();
    M->GetData();
    std::string t = Trim(M->Text());
    M->AfterPrint();
    return t;
  }
  std::unique_ptr<TrptReport> Report;
  TrptReportPage* Page = nullptr;
  TrptMasterData* Band = nullptr;
};

// A bitmap of W x H pixels filled with one colour.
std::unique_ptr<TBitmap> Filled(int W, int H, TColor C) {
  auto b = std::make_unique<TBitmap>();
  b->SetSize(W, H);
  b->Canvas()->Brush()->SetColor(C);
  b->Canvas()->FillRect(RECT{0, 0, W, H});
  return b;
}

}  // namespace

TEST_F(ViewFixture, RptMemoExpressionsAndFormats) {
  struct Case {
    std::string Text, Delimiters, Expected;
  };
  const Case cases[] = {
      {"Sum [1+2] here", "[,]", "Sum 3 here"},
      {"[1+2] <1+2>", "<,>", "[1+2] 3"},
      {"[IIF(1 = 1, '[yes]', 'no')]", "[,]", "[yes]"},
      {"[3.14159 #n%2.2f]", "[,]", "3.14"},
      {"[3.14159 #n%2,2f]", "[,]", "3,14"},
      {"[1 = 1 #bNo,Yes]", "[,]", "Yes"},
      {"[36526 #ddd.mm.yyyy]", "[,]", "01.01.2000"},
      {"no delimiters", "", "no delimiters"},
  };
  for (const Case& c : cases) {
    TrptMemoView* m = NewMemo(c.Text);
    if (c.Delimiters != "[,]") m->ExpressionDelimiters = c.Delimiters;
    EXPECT_EQ(Output(m), c.Expected) << c.Text;
    EXPECT_EQ(Trim(m->Text()), c.Text);  // the template comes back
  }
}

TEST_F(ViewFixture, RptMemoZerosRepeatsTotalPagesAndFlow) {
  TrptMemoView* z = NewMemo("[0]");
  z->HideZeros = true;
  EXPECT_EQ(Output(z), "");
  TrptMemoView* s = NewMemo("['0']");
  s->HideZeros = true;
  EXPECT_EQ(Output(s), "0");

  TrptMemoView* r = NewMemo("[1+1]");
  r->SuppressRepeated = true;
  EXPECT_EQ(Output(r), "2");
  EXPECT_EQ(Output(r), "");
  r->LastValue = Null();  // what the engine does when the band's loop starts again
  EXPECT_EQ(Output(r), "2");

  TrptMemoView* t = NewMemo("of [TotalPages#]");
  EXPECT_EQ(Output(t), "of [TotalPages#]");

  TrptMemoView* target = NewMemo("");
  TrptMemoView* src = NewMemo("");
  src->SetBounds(0, 0, 200, 20);
  src->SetText("first line\r\n[literal]\r\nthird");
  src->AllowExpressions = false;
  src->SetFlowTo(target);
  src->BeforePrint();
  src->GetData();
  EXPECT_EQ(Trim(src->Text()), "first line");
  EXPECT_EQ(Trim(target->Text()), "[literal]\nthird");
  EXPECT_FALSE(target->AllowExpressions);
  src->AfterPrint();
}

TEST_F(ViewFixture, RptLineNormalisesToOneSide) {
  auto* line = new TrptLineView(Report.get());
  line->SetParent(Band);
  line->SetBounds(0, 0, 100, 5);
  line->Frame()->Typ = TrptFrameTypes{ftLeft};
  auto bmp = Filled(120, 40, clWhite);
  line->Draw(bmp->Canvas(), 1, 1, 0, 10);
  EXPECT_EQ(line->Height(), 0);
  EXPECT_TRUE(line->Frame()->Typ.Contains(ftTop));
  EXPECT_FALSE(line->Frame()->Typ.Contains(ftLeft));
  EXPECT_EQ(GetPixel(bmp->Canvas()->Handle(), 50, 10) & 0xFFFFFF, 0u);
  line->SetBounds(0, 0, 7, 7);
  line->Draw(bmp->Canvas(), 1, 1, 0, 0);
  EXPECT_EQ(line->Width(), 0);  // a square line becomes vertical
}

TEST_F(ViewFixture, RptPictureScalingAndBlobs) {
  auto* pic = new TrptPictureView(Report.get());
  pic->SetParent(Band);
  pic->SetBounds(0, 0, 100, 100);
  pic->Frame()->Typ = TrptFrameTypes();
  auto red = Filled(200, 100, clRed);
  pic->Picture()->SetGraphic(red.get());
  auto bmp = Filled(120, 120, clBlue);
  pic->Draw(bmp->Canvas(), 1, 1, 0, 0);
  HDC dc = bmp->Canvas()->Handle();
  EXPECT_EQ(GetPixel(dc, 50, 25) & 0xFFFFFF, 0x0000FFu);  // red, in COLORREF order
  EXPECT_EQ(GetPixel(dc, 50, 75) & 0xFFFFFF, 0xFFFFFFu);  // the white fill below the picture
  pic->Center = true;
  pic->Draw(bmp->Canvas(), 1, 1, 0, 0);
  EXPECT_EQ(GetPixel(dc, 50, 50) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(GetPixel(dc, 50, 10) & 0xFFFFFF, 0xFFFFFFu);

  // A JPEG behind the 8-byte header of a picture field loads; with a wrong length it does not.
  TJPEGImage jpeg;
  jpeg.Assign(Filled(16, 8, clGreen).get());
  TMemoryStream data;
  jpeg.SaveToStream(&data);
  auto withHeader = [&](uint32_t Length) {
    auto s = std::make_unique<TMemoryStream>();
    uint8_t h[8] = {1, 0, 0, 1, static_cast<uint8_t>(Length), static_cast<uint8_t>(Length >> 8),
                    static_cast<uint8_t>(Length >> 16), static_cast<uint8_t>(Length >> 24)};
    s->WriteBuffer(h, 8);
    data.SetPosition(0);
    s->CopyFrom(&data, data.Size());
    s->SetPosition(0);
    return s;
  };
  auto good = withHeader(static_cast<uint32_t>(data.Size()));
  EXPECT_TRUE(pic->LoadFromBlob(good.get()));
  EXPECT_EQ(pic->Picture()->Width(), 16);
  auto bad = withHeader(static_cast<uint32_t>(data.Size()) + 5);
  EXPECT_FALSE(pic->LoadFromBlob(bad.get()));
  EXPECT_EQ(pic->Picture()->Graphic(), nullptr);

  // PNG data loads too (once the PNG picture class is registered).
  PngPictureStartup();
  TPNGObject png;
  png.Assign(Filled(12, 6, clRed).get());
  TMemoryStream pngData;
  png.SaveToStream(&pngData);
  pngData.SetPosition(0);
  EXPECT_TRUE(pic->LoadFromBlob(&pngData));
  EXPECT_EQ(pic->Picture()->Width(), 12);
  TMemoryStream junk;
  junk.WriteBuffer("not a picture at all", 20);
  junk.SetPosition(0);
  EXPECT_FALSE(pic->LoadFromBlob(&junk));

  // GIF data loads through the imaging library; a damaged copy is refused with the picture error.
  IEImagingStartup();
  TIEBitmap image;
  image.Allocate(10, 5, ie24RGB);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 10; ++x) image.SetPixelRGB(x, y, TIERGBPixel{0, 0, 255});  // blue, green, red
  TImageryIO io(nullptr);
  io.AttachBitmap(&image);
  TMemoryStream gifData;
  io.SaveToStreamGIF(&gifData);
  ASSERT_GT(gifData.Size(), 6);
  gifData.SetPosition(0);
  EXPECT_TRUE(pic->LoadFromBlob(&gifData));
  ASSERT_NE(pic->Picture()->Graphic(), nullptr);
  EXPECT_EQ(pic->Picture()->Width(), 10);
  EXPECT_EQ(pic->Picture()->Height(), 5);
  auto* gif = dynamic_cast<TBitmap*>(pic->Picture()->Graphic());
  ASSERT_NE(gif, nullptr);
  EXPECT_EQ(gif->Canvas()->Pixels(3, 2) & 0xFFFFFF, 0x0000FFu);  // red, as COLORREF
  TMemoryStream cut;
  cut.CopyFrom(&gifData, 0);
  cut.SetSize(13);
  cut.SetPosition(0);
  // Damaged data is left out (the picture empty, named to the job's listener), not thrown.
  TrptRefusedPictures refused;
  EXPECT_FALSE(pic->LoadFromBlob(&cut));
  EXPECT_TRUE(pic->Picture()->Graphic() == nullptr || pic->Picture()->Graphic()->Empty());
  EXPECT_EQ(refused.Lines().size(), 1u);
}

TEST_F(ViewFixture, RptBandsNamesKindsAndColumns) {
  EXPECT_EQ(Band->GetBandName(), "MasterData");
  EXPECT_EQ(Band->KindIndex(), 6);
  TrptDataBand4 d4(nullptr);
  EXPECT_EQ(d4.GetBandName(), "Data4");
  TrptNullBand nb(nullptr);
  EXPECT_EQ(nb.GetBandName(), "Null");
  EXPECT_EQ(TrptOverlay(nullptr).KindIndex(), 17);
  Band->Columns = 2;
  Band->ColumnWidth = 100;
  Band->ColumnGap = 10;
  Band->SetCurColumn(2);
  EXPECT_EQ(Band->Left(), 110);
  Band->SetCurColumn(3);
  EXPECT_EQ(Band->CurColumn(), 1);
  EXPECT_EQ(Band->Left(), 0);
  EXPECT_EQ(Page->Width(), 794);
  EXPECT_EQ(Page->Height(), 1123);
  Page->LeftMargin = Page->RightMargin = 10;
  Page->SetColumns(3);
  EXPECT_NEAR(Page->ColumnWidth, 63.3333, 0.001);
  EXPECT_EQ(Page->ColumnPositions()->Strings(0), "0");
  Page->SetPaperWidth(210);
  EXPECT_EQ(Page->PaperSize(), 256);
}

namespace {
class TRptRegistryTestEditor : public TrptComponentEditor {
public:
  using TrptComponentEditor::TrptComponentEditor;
  bool HasEditDialog() override { return true; }
};
}  // namespace

TEST(RptRegistries, PaletteWizardsEditorsAndPropertyEntries) {
  TrptObjectCollection palette;
  palette.AddObjectClass(TrptShapeView::StaticClass(), nullptr, "obShape", "", 0);
  palette.AddObjectClass(TrptShapeView::StaticClass(), nullptr, "obShape", "", 0);
  palette.AddObjectClass(TrptShapeView::StaticClass(), nullptr, "obShape", "", 2);
  palette.AddCategory("Other", nullptr, "");
  EXPECT_EQ(palette.Count(), 3);
  EXPECT_EQ(palette.GetItems(2).ClassRef, nullptr);

  TrptWizardCollection wizards;
  wizards.AddWizard(TrptMemoView::StaticClass(), nullptr);
  wizards.AddWizard(TrptMemoView::StaticClass(), nullptr);
  EXPECT_EQ(wizards.Count(), 1);
  wizards.RemoveWizard(TrptMemoView::StaticClass());
  EXPECT_EQ(wizards.Count(), 0);

  TrptComponentEditorCollection editors;
  editors.AddEditor(TrptView::StaticClass(), [](TrptComponent* C, TrptCustomDesigner* D, TPopupMenu* M) {
    return new TRptRegistryTestEditor(C, D, M);
  });
  TrptMemoView memo(nullptr);
  std::unique_ptr<TrptComponentEditor> e(editors.CreateEditorFor(&memo, nullptr, nullptr));
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->HasEditDialog());
  TrptMasterData band(nullptr);
  EXPECT_EQ(editors.CreateEditorFor(&band, nullptr, nullptr), nullptr);

  TrptPropertyEditorCollection props;
  PTypeInfo ext = GetPropInfo(&memo, "GapX")->PropType;
  props.AddEditor(ext, nullptr, "", TrptMemoView::StaticClass());                                  // 0
  props.AddEditor(nullptr, TrptComponent::StaticClass(), "GapX", TrptShapeView::StaticClass());    // 1
  props.AddEditor(ext, nullptr, "", TrptLineView::StaticClass());                                  // 2
  EXPECT_EQ(props.FindEditor(ext, &memo, "GapX"), 1);
  EXPECT_EQ(props.FindEditor(ext, &memo, "GapY"), 0);  // the earliest type-only entry
  props.SetEventEditor(TrptSysMemoView::StaticClass());
  PTypeInfo ev = GetPropInfo(&memo, "OnBeforePrint")->PropType;
  EXPECT_EQ(props.FindEditor(ev, &memo, "OnBeforePrint"), props.EventEditorIndex());
}

TEST_F(ViewFixture, RptMemoLayoutTextForExports) {
  TrptMemoView* m = NewMemo("alpha beta gamma delta epsilon zeta eta theta iota kappa");
  m->SetBounds(0, 0, 80, 200);
  std::string wrapped = m->LayoutText(true);
  EXPECT_NE(wrapped.find("\r\n"), std::string::npos);
  EXPECT_EQ(StringReplace(wrapped, "\r\n", " ", {rfReplaceAll}), "alpha beta gamma delta epsilon zeta eta theta iota kappa");
  m->AllowHTMLTags = true;
  m->SetText("<b>bold</b> and <i>it</i>");
  EXPECT_EQ(Trim(m->LayoutText(false)), "bold and it");
}

TEST_F(ViewFixture, RptMemoHighlightAndAutoWidth) {
  TrptMemoView* m = NewMemo("[2 * 21]");
  m->Highlight()->Condition = "Value > 40";
  m->Highlight()->Color = clYellow;
  m->BeforePrint();
  m->GetData();
  EXPECT_TRUE(m->Highlight()->Active);
  EXPECT_EQ(m->Value.AsInteger(), 42);
  auto bmp = Filled(220, 40, clWhite);
  m->Draw(bmp->Canvas(), 1, 1, 0, 0);
  EXPECT_EQ(GetPixel(bmp->Canvas()->Handle(), 190, 15) & 0xFFFFFF, ColorToRGB(clYellow));
  EXPECT_EQ(m->Color, clNone);  // the fill colour comes back after drawing
  m->AfterPrint();

  TrptMemoView* a = NewMemo("short");
  a->SetBounds(100, 0, 200, 20);
  a->AutoWidth = true;
  a->HAlign = haRight;
  auto bmp2 = Filled(400, 40, clWhite);
  a->Draw(bmp2->Canvas(), 1, 1, 0, 0);
  EXPECT_LT(a->Width(), 60);
  EXPECT_NEAR(a->Left() + a->Width(), 300, 0.001);  // the right edge stays
}

// ---- Attribute text of objects (prepared pages keep every printed object so) ----

// Names are read in any letter case, dotted names go through sub-objects (font, frame, memo
// lines, the highlight's font), one-letter names are the bounds and the text, numbers are read in
// every form the conversions accept, and names no property has are passed over. A value that
// cannot be read is an error while the other attributes still apply.
TEST_F(ViewFixture, AttributeTextIsReadWithAnyCaseDottedNamesAndEveryNumberForm) {
  TrptMemoView* m = NewMemo("old");
  TrptXMLSerializer s;
  s.RefRoot = Report.get();
  s.ApplyAttrText(R"(LEFT="1,5" top=" 2 " Width="3e1" height="4.25" font.NAME="Liberation Serif" )"
                  R"(Font.Size="$C" FRAME.typ="15" memo.text="a&#13;&#10;b" HAlign="haCenter" )"
                  R"(VAlign="2" Rotation="-90" NoSuch="1" Font.NoSuch="2" Highlight.Font.Color="255" )"
                  R"(GapX=".125" Memo.Lines="x" .Left="9" Font.="9")",
                  m);
  EXPECT_EQ(s.ErrorList()->Count(), 0) << s.ErrorList()->Text();
  EXPECT_DOUBLE_EQ(m->Left(), 1.5);
  EXPECT_DOUBLE_EQ(m->Top(), 2);
  EXPECT_DOUBLE_EQ(m->Width(), 30);
  EXPECT_DOUBLE_EQ(m->Height(), 4.25);
  EXPECT_EQ(m->Font()->Name(), "Liberation Serif");
  EXPECT_EQ(m->Font()->Size(), 12);
  EXPECT_EQ(m->Frame()->Typ.Bits(), 15u);
  ASSERT_EQ(m->Memo()->Count(), 2);
  EXPECT_EQ(m->Memo()->Strings(1), "b");
  EXPECT_EQ(m->HAlign, haCenter);
  EXPECT_EQ(m->VAlign, vaCenter);
  EXPECT_EQ(m->Rotation(), -90);
  EXPECT_EQ(m->Highlight()->Font()->Color(), 255);
  EXPECT_DOUBLE_EQ(m->GapX, 0.125);

  s.ApplyAttrText(R"(l="7" T="8" x="one&#38;two" Width="1.2.3" GapY="6" HAlign="haNowhere" Rotation="9x")", m);
  EXPECT_DOUBLE_EQ(m->Left(), 7);
  EXPECT_DOUBLE_EQ(m->Top(), 8);
  EXPECT_EQ(Trim(m->Text()), "one&two");
  EXPECT_DOUBLE_EQ(m->Width(), 30);
  EXPECT_DOUBLE_EQ(m->GapY, 6);
  EXPECT_EQ(m->HAlign, haCenter);
  EXPECT_EQ(s.ErrorList()->Count(), 3) << s.ErrorList()->Text();
}

// The attribute text with some attributes left out is the full text without them, whether they
// are plain, dotted (a sub-object's) or a string list's text.
TEST_F(ViewFixture, AttributeTextLeavesOutTheNamedAttributes) {
  TrptMemoView* m = NewMemo("line one\r\nline two \"quoted\" <b>");
  m->SetName("Skipped1");
  m->Align = baWidth;
  m->Highlight()->Condition = "Value > 1";
  m->SetLeft(12.345);
  m->GapX = 1.0 / 3;
  TrptXMLSerializer s;
  s.RefRoot = Report.get();
  const std::string full = s.BuildAttrText(m);
  ASSERT_NE(full.find(" Highlight.Condition=\""), std::string::npos) << full;
  ASSERT_NE(full.find(" GapX=\"0.333333333333333\""), std::string::npos) << full;
  for (std::vector<std::string_view> skip :
       {std::vector<std::string_view>{}, {"Left", "Align", "Highlight.Condition"}, {"Memo.Text", "Top", "Condition"},
        {"Memo", "Highlight.Font.Name", "Font.Name", "NoSuch"}}) {
    // The full text with the skipped attributes cut out, attribute by attribute.
    std::string want;
    for (size_t at = 0; at < full.size();) {
      const size_t eq = full.find("=\"", at), close = full.find('"', eq + 2);
      const std::string name = full.substr(at + 1, eq - at - 1);
      if (std::find(skip.begin(), skip.end(), name) == skip.end()) want += full.substr(at, close + 1 - at);
      at = close + 1;
    }
    std::string got = "<kept>";
    s.AppendAttrText(got, m, {}, skip);
    EXPECT_EQ(got, "<kept>" + want);
  }
}

// A printed object stands alone on its prepared page: a text object's style name (a reference
// to the report's style sheet) is not kept, while a gradient's own style is a plain property and
// comes back with the page.
TEST_F(ViewFixture, PreparedObjectsKeepTheirOwnStyleButNotAStyleName) {
  auto* g = new TrptGradientView(Report.get());
  g->SetParent(Band);
  g->SetBounds(10, 5, 100, 20);
  g->Style = gsVertical;
  TrptMemoView* m = NewMemo("styled");
  m->SetStyle("Heading");
  TrptCustomPreviewPages* pp = Report->PreviewPages();
  pp->Clear();
  pp->AddPage(Page);
  pp->AddObject(g);
  pp->AddObject(m);
  TrptPage* page = pp->PageAt(0);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->Objects.size(), 2u);
  auto* gc = dynamic_cast<TrptGradientView*>(page->Objects[0]);
  auto* mc = dynamic_cast<TrptMemoView*>(page->Objects[1]);
  ASSERT_NE(gc, nullptr);
  ASSERT_NE(mc, nullptr);
  EXPECT_EQ(gc->Style, gsVertical);
  EXPECT_EQ(mc->Style(), "");
  EXPECT_EQ(Trim(mc->Text()), "styled");
}

// The whole text of an object with its difference from a reference states every attribute once:
// what the difference restates (the font, Visible, Tag) is not in the whole text as well.
TEST_F(ViewFixture, FullDifferenceStatesEveryAttributeOnce) {
  TrptMemoView* m = NewMemo("own font");
  m->Font()->SetName("Courier New");
  m->Font()->SetSize(17);
  m->SetTag(4);
  TrptMemoView* ref = NewMemo("reference");
  ref->SetVisible(false);
  const std::string text = m->FullDiff(ref);
  std::vector<std::string> names;
  for (size_t at = 0; at < text.size();) {
    while (at < text.size() && text[at] == ' ') ++at;
    const size_t eq = text.find("=\"", at);
    if (eq == std::string::npos) break;
    names.push_back(text.substr(at, eq - at));
    at = text.find('"', eq + 2) + 1;
  }
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << text;
  for (const char* n : {"Font.Name", "Font.Size", "Visible", "Tag", "Memo.Text"})
    EXPECT_EQ(std::count(names.begin(), names.end(), n), 1) << n << " in " << text;
  // Read back, the text gives the object.
  TrptXMLSerializer s;
  TrptComponent* copy = s.ObjectFromText(Band, "TrptMemoView " + text);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Font()->Name(), "Courier New");
  EXPECT_EQ(copy->Font()->Size(), 17);
  EXPECT_TRUE(copy->Visible());
  EXPECT_EQ(copy->Tag(), 4);
}

namespace {

// A JPEG of W x H pixels of one colour with a black band down its left third, held as its coded
// data (loaded from what it was coded to).
std::unique_ptr<TJPEGImage> CodedJpeg(int W, int H, TColor C) {
  auto b = Filled(W, H, C);
  b->Canvas()->Brush()->SetColor(clBlack);
  b->Canvas()->FillRect(RECT{0, 0, W / 3, H});
  TJPEGImage coder;
  coder.Assign(b.get());
  TMemoryStream data;
  coder.SaveToStream(&data);
  data.SetPosition(0);
  auto j = std::make_unique<TJPEGImage>();
  j->LoadFromStream(&data);
  return j;
}

// The pixels a view draws into a white bitmap of W x H at scale S, the view's corner at (0, 0).
std::vector<uint32_t> DrawnPixels(TrptView* V, int W, int H, Extended S) {
  auto bmp = Filled(W, H, clWhite);
  V->Draw(bmp->Canvas(), S, S, -V->GetAbsLeft() * S, -V->GetAbsTop() * S);
  std::vector<uint32_t> px;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) px.push_back(bmp->Canvas()->Pixels(x, y) & 0xFFFFFF);
  return px;
}

}  // namespace

// A picture view of a JPEG tells how it draws without drawing: views that paint the same pixels
// (wherever they stand) have one key, views of other data, size, fitting, colour or frame have
// others, and a view whose picture is no coded JPEG tells nothing.
TEST_F(ViewFixture, PictureViewsTellTheirDrawingByAKey) {
  auto teal = CodedJpeg(40, 30, clTeal), red = CodedJpeg(40, 30, clRed);
  auto view = [&](Extended L, Extended T, Extended W, TGraphic* G) {
    auto* v = new TrptPictureView(Report.get());
    v->SetParent(Band);
    v->SetBounds(L, T, W, 45);
    v->Picture()->Assign(G);
    return v;
  };
  auto keyOf = [](TrptView* V, Extended S) { return V->DrawingKey(S, S, -V->GetAbsLeft() * S, -V->GetAbsTop() * S); };
  // 80 x 45: the picture fills 60 x 45 of it, the background the rest.
  TrptPictureView* first = view(0, 0, 80, teal.get());
  const std::string key = keyOf(first, 1);
  ASSERT_FALSE(key.empty());
  const std::vector<uint32_t> pixels = DrawnPixels(first, 80, 45, 1);
  // The same drawing elsewhere on the page, and from its own copy of the data.
  for (auto [l, t] : {std::pair<Extended, Extended>{102.587, 0}, {205.174, 112}, {0.5, 3.25}}) {
    TrptPictureView* v = view(l, t, 80, teal.get());
    EXPECT_EQ(keyOf(v, 1), key) << l << ", " << t;
    EXPECT_EQ(DrawnPixels(v, 80, 45, 1), pixels) << l << ", " << t;
  }
  // Each change of what is drawn changes the key, and the pixels.
  struct TChange {
    const char* What;
    std::function<void(TrptPictureView*)> Make;
  };
  const TChange changes[] = {
      {"other data", [&](TrptPictureView* V) { V->Picture()->Assign(red.get()); }},
      {"taller", [](TrptPictureView* V) { V->SetHeight(60); }},
      {"centred at its size", [](TrptPictureView* V) { V->Stretched = false, V->Center = true; }},
      {"stretched out of shape", [](TrptPictureView* V) { V->KeepAspectRatio = false; }},
      {"background", [](TrptPictureView* V) { V->Color = clYellow; }},
      {"frame", [](TrptPictureView* V) { V->Frame()->Typ = TrptFrameTypes{ftLeft, ftTop}, V->Frame()->Color = clBlue; }},
      {"grey decoding", [](TrptPictureView* V) { static_cast<TJPEGImage*>(V->Picture()->Graphic())->SetGrayscale(true); }},
  };
  for (const TChange& c : changes) {
    TrptPictureView* v = view(300, 0, 80, teal.get());
    c.Make(v);
    const std::string k = keyOf(v, 1);
    EXPECT_FALSE(k.empty()) << c.What;
    EXPECT_NE(k, key) << c.What;
    EXPECT_NE(DrawnPixels(v, 90, 60, 1), DrawnPixels(first, 90, 60, 1)) << c.What;
  }
  EXPECT_NE(keyOf(view(0, 0, 80, teal.get()), 4), key) << "another scale";
  // No key where the pixels cannot be told from the data: a bitmap, a JPEG decoded (its bitmap
  // may have been drawn on), a class of its own.
  auto bmp = Filled(40, 30, clSilver);
  EXPECT_EQ(keyOf(view(0, 0, 60, bmp.get()), 1), "");
  TrptPictureView* decoded = view(0, 0, 60, teal.get());
  static_cast<TJPEGImage*>(decoded->Picture()->Graphic())->DIBNeeded();
  EXPECT_EQ(keyOf(decoded, 1), "");
  auto* empty = new TrptPictureView(Report.get());
  empty->SetParent(Band);
  EXPECT_EQ(keyOf(empty, 1), "");
}

// A picture the same as its template's is not written again with every printed copy, and reads
// back as the template's; a picture changed row by row reads back as each row's own. Reading a
// page copies a picture read just before from the same text, and takes a different one afresh.
TEST_F(ViewFixture, PreparedPicturesReadBackAsPrinted) {
  auto grey = CodedJpeg(40, 30, clSilver), red = CodedJpeg(40, 30, clRed), blue = CodedJpeg(20, 10, clBlue);
  Band->SetRowCount(6);
  auto* same = new TrptPictureView(Report.get());
  same->SetParent(Band);
  same->SetName("Same");
  same->SetBounds(0, 0, 60, 45);
  same->Picture()->Assign(grey.get());
  auto* changed = new TrptPictureView(Report.get());
  changed->SetParent(Band);
  changed->SetName("Changed");
  changed->SetBounds(100, 0, 60, 45);
  changed->Picture()->Assign(grey.get());
  // Rows 1, 2, 5 and 6 red, blue, red, blue; rows 3 and 4 the template's grey again.
  int row = 0;
  Report->OnBeforePrint = [&](TrptReportComponent* C) {
    auto* v = dynamic_cast<TrptPictureView*>(C);
    if (!v || v->Name() != "Changed") return;
    ++row;
    v->Picture()->Assign(row == 3 || row == 4 ? grey.get() : row % 2 ? red.get() : blue.get());
  };
  ASSERT_TRUE(Report->PrepareReport());
  TrptPage* page = Report->PreviewPages()->PageAt(0);
  ASSERT_NE(page, nullptr);
  std::vector<TrptPictureView*> pictures;
  for (TrptComponent* c : page->Objects)
    if (auto* v = dynamic_cast<TrptPictureView*>(c)) pictures.push_back(v);
  ASSERT_EQ(pictures.size(), 12u);
  auto dataOf = [](TrptPictureView* V) {
    auto* j = dynamic_cast<TJPEGImage*>(V->Picture()->Graphic());
    return j ? j->CodedData() : std::vector<uint8_t>();
  };
  const TJPEGImage* want[6] = {red.get(), blue.get(), grey.get(), grey.get(), red.get(), blue.get()};
  for (size_t r = 0; r < 6; ++r) {
    EXPECT_EQ(dataOf(pictures[2 * r]), grey->CodedData()) << "row " << r + 1;
    EXPECT_EQ(dataOf(pictures[2 * r + 1]), want[r]->CodedData()) << "row " << r + 1;
    EXPECT_EQ(pictures[2 * r + 1]->Picture()->Width(), want[r]->Width()) << "row " << r + 1;
    EXPECT_EQ(pictures[2 * r + 1]->Picture()->Height(), want[r]->Height()) << "row " << r + 1;
  }
}
