// Text layout pictures: wrapped, aligned and tagged text drawn at two scales, compared with golden
// images (fonts come from the program's own font setup), and the layout's independence of scale.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

#include "platform/rtl/strings.h"
#include "platform/vcl/graphics.h"
#include "platform/win/gdi_surface.h"
#include "platform/win/pngsnap.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptdrawtext.h"
#include "report/core/rptview.h"

namespace {

std::string RptGoldenPath(const std::string& Name) {
  const char* src = std::getenv("ORVANTA_SOURCE_DIR");
  return std::string(src ? src : ".") + "/tests/report/core/golden/" + Name;
}

// Compares the bitmap with the golden image (written instead when ORVANTA_UPDATE_GOLDEN is set).
void RptExpectGolden(TBitmap* Bmp, const std::string& Name) {
  HBITMAP shot = Bmp->Handle();
  const std::string golden = RptGoldenPath(Name);
  if (std::getenv("ORVANTA_UPDATE_GOLDEN")) {
    std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
    SaveBitmapToPng(shot, golden);
  }
  HBITMAP want = LoadPngToBitmap(golden);
  ASSERT_TRUE(want) << "missing golden image " << golden;
  EXPECT_LE(ComparePixels(*GetBitmapSurface(shot), *GetBitmapSurface(want), 24), 20) << Name;
  DeleteObject(want);
}

const char* const kText =
    "The quick brown fox jumps over the lazy dog, then <b>runs</b> into the <font color=\"#C00000\">red</font> "
    "woods.\r\nA second paragraph, justified across the box.";

class RptTextPictures : public ::testing::Test {
protected:
  void SetUp() override {
    Report = std::make_unique<TrptReport>(nullptr);
    Page = new TrptReportPage(Report.get());
    Page->SetParent(Report.get());
    Band = new TrptMasterData(Report.get());
    Band->SetParent(Page);
  }
  TrptMemoView* Memo(Extended Left, Extended Top, TrptHAlign Align) {
    auto* m = new TrptMemoView(Report.get());
    m->SetParent(Band);
    m->SetBounds(Left, Top, 180, 90);
    m->SetText(kText);
    m->AllowHTMLTags = true;
    m->HAlign = Align;
    m->Frame()->Typ = TrptFrameTypes{ftLeft, ftRight, ftTop, ftBottom};
    m->Font()->SetName("Arial");
    m->Font()->SetSize(9);
    return m;
  }
  std::unique_ptr<TBitmap> Draw(Extended Scale) {
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetSize(static_cast<int>(400 * Scale), static_cast<int>(400 * Scale));
    bmp->Canvas()->Brush()->SetColor(clWhite);
    bmp->Canvas()->FillRect(RECT{0, 0, bmp->Width(), bmp->Height()});
    for (TrptComponent* c : Band->Objects) static_cast<TrptView*>(c)->Draw(bmp->Canvas(), Scale, Scale, 0, 0);
    return bmp;
  }
  std::unique_ptr<TrptReport> Report;
  TrptReportPage* Page = nullptr;
  TrptMasterData* Band = nullptr;
};

}  // namespace

TEST_F(RptTextPictures, WrappedAlignedAndTaggedTextMatchesTheGoldenImages) {
  Memo(5, 5, haLeft);
  Memo(200, 5, haBlock);
  TrptMemoView* c = Memo(5, 100, haCenter);
  c->VAlign = vaCenter;
  TrptMemoView* r = Memo(200, 100, haRight);
  r->VAlign = vaBottom;
  // Turned text: a quarter turn, and a slant.
  TrptMemoView* q = Memo(5, 200, haLeft);
  q->SetBounds(5, 200, 90, 190);
  q->SetRotation(90);
  q->SetText("Turned a quarter, <b>bold</b> too");
  TrptMemoView* t = Memo(200, 200, haLeft);
  t->SetBounds(200, 200, 180, 190);
  t->SetRotation(30);
  t->SetText("Slanted by thirty degrees");
  RptExpectGolden(Draw(1).get(), "text_layout_1x.png");
  RptExpectGolden(Draw(2).get(), "text_layout_2x.png");
}

TEST_F(RptTextPictures, LinesAreTheSameAtEveryScale) {
  TrptMemoView* m = Memo(5, 5, haLeft);
  TrptDrawText* r = rptDrawText();
  std::vector<std::string> lines[3];
  const Extended scales[3] = {1, 2, 4.1667};
  for (int i = 0; i < 3; ++i) {
    auto bmp = std::make_unique<TBitmap>();
    bmp->SetSize(10, 10);
    m->Draw(bmp->Canvas(), scales[i], scales[i], 0, 0);
    lines[i] = r->Lines();
  }
  ASSERT_GE(lines[0].size(), 4u);
  EXPECT_EQ(lines[0], lines[1]);
  EXPECT_EQ(lines[0], lines[2]);
  EXPECT_EQ(m->CalcHeight(), std::nearbyint(lines[0].size() * (r->GetLineHeight()) + 2 + 0.5));
}

namespace {

// One setting of the renderer: font, box width, options and text.
struct RptLayoutCase {
  const char* Font;
  int Size;
  bool Bold;
  int Width;
  bool Wrap;
  bool Tags;
  const char* Text;
  Extended Gap = 0;  // first-line indent
};

struct RptLayoutResult {
  std::vector<std::string> Lines;
  std::vector<int> Flags;
  std::string Overflow;  // what does not fit into the box: the layout's text and character positions
  Extended Width = 0;    // TextWidth of the text
  bool operator==(const RptLayoutResult& O) const {
    return Lines == O.Lines && Flags == O.Flags && Overflow == O.Overflow && Width == O.Width;
  }
};

RptLayoutResult RptLayOut(TrptDrawText& R, const RptLayoutCase& C) {
  TFont f;
  f.SetName(C.Font);
  f.SetSize(C.Size);
  f.SetStyle(C.Bold ? TFontStyles{fsBold} : TFontStyles{});
  R.AssignFont(&f);
  R.SetOptions(C.Wrap, C.Tags, false, false, true, 0);
  R.SetSpacing(C.Gap, 0, 2);
  const RECT box{0, 0, C.Width, 40};
  R.SetDimensions(1, 1, box, box);
  R.SetText(std::vector<std::string>{C.Text, "A second line"});
  RptLayoutResult out;
  out.Lines = R.Lines();
  out.Flags = R.LineFlags();
  out.Overflow = R.GetOverflowText();
  out.Width = R.TextWidth(C.Text);
  return out;
}

}  // namespace

// The renderer keeps the layouts and widths of texts it meets again (the same words in every
// row): a font, box width, option or text that changes between rows must give the layout a
// renderer of its own gives.
TEST(RptDrawTextStore, LayoutsMetAgainFollowTheFontTheBoxTheOptionsAndTheText) {
  const char* const words = "The same words in every row of the report";
  const char* const tagged = "<b>Tagged</b> words in <i>every</i> row of the report";
  const RptLayoutCase cases[] = {
      {"Arial", 10, false, 120, true, false, words},          // 0
      {"Arial", 16, false, 120, true, false, words},          // 1: size
      {"Arial", 10, true, 120, true, false, words},           // 2: style
      {"Courier New", 10, false, 120, true, false, words},    // 3: face
      {"Arial", 10, false, 60, true, false, words},           // 4: box width
      {"Arial", 10, false, 120, false, false, words},         // 5: no wrapping
      {"Arial", 10, false, 120, true, true, tagged},          // 6: tags
      {"Arial", 10, false, 120, true, false, tagged},         // 7: the same text as plain text
      {"Arial", 10, false, 120, true, false, "Other words"},  // 8: text
      {"Arial", 10, false, 120, true, false, words, 40},      // 9: first-line indent
  };
  constexpr size_t n = sizeof cases / sizeof cases[0];
  RptLayoutResult first[n];
  TrptDrawText shared;
  // Three rounds: a text is met, then kept, then taken from the store.
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < n; ++i) {
      TrptDrawText fresh;
      const RptLayoutResult want = RptLayOut(fresh, cases[i]);
      const RptLayoutResult got = RptLayOut(shared, cases[i]);
      EXPECT_TRUE(got == want) << "round " << round << ", case " << i << ": " << got.Lines.size() << " lines, want "
                               << want.Lines.size();
      if (round == 0) first[i] = want;
    }
  // Each case differs from the first in what it changes, so a store that ignored it would fail.
  EXPECT_GT(first[1].Lines.size(), first[0].Lines.size());
  EXPECT_NE(first[2].Width, first[0].Width);
  EXPECT_NE(first[3].Lines, first[0].Lines);
  EXPECT_GT(first[4].Lines.size(), first[0].Lines.size());
  EXPECT_LT(first[5].Lines.size(), first[0].Lines.size());
  EXPECT_NE(first[6].Lines, first[7].Lines);
  EXPECT_NE(first[8].Lines, first[0].Lines);
  EXPECT_NE(first[6].Overflow, first[7].Overflow);
  EXPECT_NE(first[9].Lines, first[0].Lines);
}

namespace {

// A text from the pieces below, drawn with Rnd: words, blanks, Chinese, emoji (with a joiner and
// a variation selector), combining marks, control characters, bytes that are no UTF-8, tags.
std::string RptRandomText(std::mt19937& Rnd, bool Tags) {
  static const char* const kPieces[] = {
      "word", "Photo", "IMG_0042.JPG", " ", " ", "  ", ",", ".", "-", "(x)", "\t", "\x01", "\x07", "\x1F",
      "\xE4\xB8\xAD\xE6\x96\x87", "\xE7\x85\xA7\xE7\x89\x87", "\xEF\xBC\x8C",    // Chinese, a full-width comma
      "\xF0\x9F\x98\x80", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",                  // emoji, with a skin tone
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", "\xE2\x9D\xA4\xEF\xB8\x8F",  // joined, selector
      "e\xCC\x81", "a\xCC\x88\xCC\xA3",                                           // combining marks
      "\xD0\x9F\xD1\x80\xD0\xB8", "\xC3\xA9t\xC3\xA9",                             // Cyrillic, accents
      "\xFF", "\x80", "\xC3", "\xE4\xB8",                                             // no UTF-8
      "WWWWWWWWWWWWWWWWWWWW", "iiiiiiiiiiii",
  };
  static const char* const kTags[] = {"<b>", "</b>", "<i>", "</i>", "<u>", "</u>", "<sub>", "</sub>",
                                      "<font color=\"#C00000\">", "</font>"};
  std::string out;
  const int n = std::uniform_int_distribution<int>(1, 40)(Rnd);
  for (int i = 0; i < n; ++i) {
    if (Tags && Rnd() % 5 == 0) out += kTags[Rnd() % (sizeof kTags / sizeof kTags[0])];
    out += kPieces[Rnd() % (sizeof kPieces / sizeof kPieces[0])];
  }
  return out;
}

struct RptMeasuredLayout {
  std::vector<std::string> Lines;
  std::vector<int> Flags;
  std::string Overflow;
  Extended Width = 0, BoldWidth = 0;
};

RptMeasuredLayout RptMeasure(TrptDrawText& R, TFont& F, const std::vector<std::string>& Text, bool Tags, bool Wrap,
                             bool Break, int Width) {
  R.AssignFont(&F);
  R.SetOptions(Wrap, Tags, false, Break, true, 0);
  R.SetSpacing(Width % 3 == 0 ? 12 : 0, 0, 1);
  const RECT box{0, 0, Width, 60};
  R.SetDimensions(1, 1, box, box);
  R.SetText(Text);
  RptMeasuredLayout out;
  out.Lines = R.Lines();
  out.Flags = R.LineFlags();
  out.Overflow = R.GetOverflowText();
  out.Width = R.TextWidth(Text[0]);
  TFont bold;
  bold.Assign(&F);
  bold.SetStyle(TFontStyles{fsBold, fsItalic});
  R.AssignFont(&bold);
  out.BoldWidth = R.TextWidth(Text.back());
  return out;
}

}  // namespace

// The renderer keeps the widths of the characters it has met per font and style: texts laid out
// and measured from them must give what the platform's own measuring of each text gives, for
// every kind of character, several fonts, styles (tags) and box widths.
TEST(RptDrawTextStore, CharacterWidthsKeptGiveWhatTheTextsMeasureToBe) {
  std::mt19937 rnd(8128);
  const char* const faces[] = {"Arial", "Courier New", "WenQuanYi Zen Hei"};
  const int sizes[] = {7, 10, 23};
  const int widths[] = {18, 75, 160, 400};
  struct TCase {
    TFont Font;
    bool Tags, Wrap, Break;
    int Width;
    std::vector<std::string> Text;
    RptMeasuredLayout Want;
  };
  std::vector<std::unique_ptr<TCase>> cases;
  TrptDrawText kept;  // one renderer for all texts: its tables fill as they go
  int multiLine = 0;
  for (int i = 0; i < 360; ++i) {
    auto& c = *cases.emplace_back(std::make_unique<TCase>());
    c.Font.SetName(faces[rnd() % 3]);
    c.Font.SetSize(sizes[rnd() % 3]);
    if (rnd() % 4 == 0) c.Font.SetStyle(TFontStyles{fsBold});
    c.Tags = rnd() % 2 == 0;
    c.Wrap = rnd() % 6 != 0;
    c.Break = rnd() % 4 == 0;
    c.Width = widths[rnd() % 4];
    c.Text.push_back(RptRandomText(rnd, c.Tags));
    if (rnd() % 3 == 0) c.Text.push_back(RptRandomText(rnd, c.Tags));
    TrptDrawText alone;
    alone.SetCharWidthTable(false);
    c.Want = RptMeasure(alone, c.Font, c.Text, c.Tags, c.Wrap, c.Break, c.Width);
    const RptMeasuredLayout got = RptMeasure(kept, c.Font, c.Text, c.Tags, c.Wrap, c.Break, c.Width);
    multiLine += c.Want.Lines.size() > c.Text.size();
    const std::string what = "text " + std::to_string(i) + ": " + c.Text[0];
    EXPECT_EQ(got.Lines, c.Want.Lines) << what;
    EXPECT_EQ(got.Flags, c.Want.Flags) << what;
    EXPECT_EQ(got.Overflow, c.Want.Overflow) << what;
    EXPECT_EQ(got.Width, c.Want.Width) << what;
    EXPECT_EQ(got.BoldWidth, c.Want.BoldWidth) << what;
    // Drawn, the lines fall on the same pixels.
    if (i % 12 == 0) {
      TBitmap a, b;
      for (TBitmap* bmp : {&a, &b}) {
        bmp->SetPixelFormat(pf24bit);
        bmp->SetSize(420, 80);
      }
      RptMeasure(alone, c.Font, c.Text, c.Tags, c.Wrap, c.Break, c.Width);
      alone.DrawText(a.Canvas(), i % 4, 0);
      RptMeasure(kept, c.Font, c.Text, c.Tags, c.Wrap, c.Break, c.Width);
      kept.DrawText(b.Canvas(), i % 4, 0);
      EXPECT_EQ(ComparePixels(*GetBitmapSurface(a.Handle()), *GetBitmapSurface(b.Handle()), 0), 0) << what;
    }
  }
  EXPECT_GT(multiLine, 100);  // the texts wrapped
  // Met again, the texts are laid out and measured from the tables alone, as before.
  const uint64_t measured = kept.MeasuredCharacters();
  for (size_t i = 0; i < 60; ++i) {
    TCase& c = *cases[i];
    const RptMeasuredLayout got = RptMeasure(kept, c.Font, c.Text, c.Tags, c.Wrap, c.Break, c.Width);
    EXPECT_EQ(got.Lines, c.Want.Lines) << "again, text " << i;
    EXPECT_EQ(got.Width, c.Want.Width) << "again, text " << i;
    EXPECT_EQ(got.BoldWidth, c.Want.BoldWidth) << "again, text " << i;
  }
  EXPECT_EQ(kept.MeasuredCharacters(), measured);
}

// A text of ASCII characters all met before is measured by summing their widths from the table
// where they stand: it measures what the platform's own measuring gives, for letters, digits,
// blanks, punctuation, tabs and control characters, several faces, sizes and styles, texts
// whose characters were all met and texts with some met for the first time; met again, every
// text is measured without asking the platform.
TEST(RptDrawTextStore, AsciiTextsMeasuredFromTheTableMeasureAsThePlatform) {
  std::mt19937 rnd(77003);
  const char* const faces[] = {"Arial", "Courier New", "WenQuanYi Zen Hei"};
  const int sizes[] = {6, 10, 17, 31};
  const TFontStyles styles[] = {TFontStyles{}, TFontStyles{fsBold}, TFontStyles{fsItalic, fsUnderline},
                                TFontStyles{fsBold, fsStrikeOut}};
  auto asciiText = [&] {
    std::string s;
    const int n = std::uniform_int_distribution<int>(0, 60)(rnd);
    for (int i = 0; i < n; ++i) {
      const unsigned k = rnd() % 10;
      // Mostly printable characters, now and then a control character, DEL or a blank run.
      s += k < 7 ? static_cast<char>(' ' + rnd() % 95) : k == 7 ? static_cast<char>(1 + rnd() % 31)
           : k == 8                                         ? '\x7F'
                                                            : ' ';
    }
    return s;
  };
  struct TCase {
    TFont Font;
    std::string Text;
    Extended Want = 0;
  };
  std::vector<TCase> cases(600);
  TrptDrawText kept;  // one renderer for all texts: its tables fill as they go
  for (size_t i = 0; i < cases.size(); ++i) {
    TCase& c = cases[i];
    c.Font.SetName(faces[rnd() % 3]);
    c.Font.SetSize(sizes[rnd() % 4]);
    c.Font.SetStyle(styles[rnd() % 4]);
    c.Text = asciiText();
    TrptDrawText alone;
    alone.SetCharWidthTable(false);
    alone.AssignFont(&c.Font);
    c.Want = alone.TextWidth(c.Text);
    kept.AssignFont(&c.Font);
    EXPECT_EQ(kept.TextWidth(c.Text), c.Want) << "text " << i << ": " << c.Text;
  }
  const uint64_t measured = kept.MeasuredCharacters();
  for (size_t i = 0; i < cases.size(); ++i) {
    kept.AssignFont(&cases[i].Font);
    EXPECT_EQ(kept.TextWidth(cases[i].Text), cases[i].Want) << "again, text " << i << ": " << cases[i].Text;
  }
  EXPECT_EQ(kept.MeasuredCharacters(), measured);
}

// A text with no tag in it is laid out alike whether tags are read or not (tags off takes a
// shorter way through the characters): the same lines, line kinds, the same rest of the text
// after the lines that fit (with tags on led by the tags of the formatting in force) and the
// same pixels, over generated texts of every kind of character, fonts, styles and colours.
TEST(RptDrawTextStore, TextWithoutTagsLaysOutAlikeWithTagsReadOrNot) {
  std::mt19937 rnd(4093);
  const char* const faces[] = {"Arial", "Courier New", "WenQuanYi Zen Hei"};
  const int sizes[] = {7, 10, 23};
  const int widths[] = {18, 75, 160, 400};
  const TColor colors[] = {clBlack, clRed, static_cast<TColor>(0x123456)};
  int multiLine = 0, overflowing = 0;
  for (int i = 0; i < 300; ++i) {
    TFont font;
    font.SetName(faces[rnd() % 3]);
    font.SetSize(sizes[rnd() % 3]);
    if (rnd() % 3 == 0) font.SetStyle(rnd() % 2 ? TFontStyles{fsBold} : TFontStyles{fsItalic, fsUnderline});
    font.SetColor(colors[rnd() % 3]);
    const bool wrap = rnd() % 6 != 0, brk = rnd() % 4 == 0;
    const int width = widths[rnd() % 4];
    std::vector<std::string> text{RptRandomText(rnd, false)};
    if (rnd() % 3 == 0) text.push_back(RptRandomText(rnd, false));
    TrptDrawText plain, tagged;
    const RptMeasuredLayout want = RptMeasure(tagged, font, text, true, wrap, brk, width);
    const RptMeasuredLayout got = RptMeasure(plain, font, text, false, wrap, brk, width);
    const std::string what = "text " + std::to_string(i) + ": " + text[0];
    EXPECT_EQ(got.Lines, want.Lines) << what;
    EXPECT_EQ(got.Flags, want.Flags) << what;
    EXPECT_EQ(got.Width, want.Width) << what;
    // The rest with tags on is the formatting's tags, then the same text.
    EXPECT_EQ(tagged.RemoveTags(want.Overflow), got.Overflow) << what;
    EXPECT_TRUE(want.Overflow.size() >= got.Overflow.size() &&
                want.Overflow.compare(want.Overflow.size() - got.Overflow.size(), std::string::npos, got.Overflow) == 0)
        << what;
    multiLine += want.Lines.size() > text.size();
    overflowing += !got.Overflow.empty();
    if (i % 10 == 0) {
      TBitmap a, b;
      for (TBitmap* bmp : {&a, &b}) {
        bmp->SetPixelFormat(pf24bit);
        bmp->SetSize(420, 80);
      }
      RptMeasure(tagged, font, text, true, wrap, brk, width);
      tagged.DrawText(a.Canvas(), i % 4, 0);
      RptMeasure(plain, font, text, false, wrap, brk, width);
      plain.DrawText(b.Canvas(), i % 4, 0);
      EXPECT_EQ(ComparePixels(*GetBitmapSurface(a.Handle()), *GetBitmapSurface(b.Handle()), 0), 0) << what;
    }
  }
  EXPECT_GT(multiLine, 80);
  EXPECT_GT(overflowing, 30);
}
