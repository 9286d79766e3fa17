// A long text split over pages: each part is laid out only as far as the page takes it, so the
// work of the whole split grows with the text, and the parts are those that laying out all that
// was left for each part gave, and their lines those of the whole text laid out at once
// (generated texts from fixed seeds: Latin, Chinese, emoji, combining marks, long words, explicit
// line breaks, tags, Cyrillic, and runs of Chinese, letters, emoji and marks with nothing that
// ends a word; word wrap on and off, words broken or not).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/strings.h"
#include "platform/vcl/graphics.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptdataset.h"
#include "report/core/rptdrawtext.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptview.h"

namespace test_rptlongsplit {

enum class TSplitKind {
  Latin,
  Chinese,
  Emoji,
  Marks,
  LongWords,
  Breaks,
  Tags,
  Cyrillic,  // words joined with few spaces: the hyphenation finds its places in them
  // Runs with nothing that ends a word (no space, full stop, comma, hyphen or semicolon): when
  // words are broken, a line's break looks ahead to the end of the word.
  HanRun,      // Chinese characters alone
  HanPunct,    // Chinese characters with their own commas, stops and quotes
  LetterRun,   // one Latin word
  EmojiRun,    // emoji of four bytes, with skin tones, joiners and selectors
  MarksRun,    // letters with combining marks
  TagRun,      // Cyrillic letters and tags (laid out with tags on)
};
constexpr TSplitKind kSplitKinds[] = {TSplitKind::Latin,    TSplitKind::Chinese,  TSplitKind::Emoji,
                                      TSplitKind::Marks,    TSplitKind::LongWords, TSplitKind::Breaks,
                                      TSplitKind::Tags,     TSplitKind::Cyrillic,  TSplitKind::HanRun,
                                      TSplitKind::HanPunct, TSplitKind::LetterRun, TSplitKind::EmojiRun,
                                      TSplitKind::MarksRun, TSplitKind::TagRun};

// A kind whose words are long enough that breaking them is asked for in every round.
bool SplitRun(TSplitKind Kind) { return Kind >= TSplitKind::Cyrillic; }

std::string SplitWord(std::mt19937& Rnd, unsigned Least, unsigned Spread) {
  std::string w;
  for (unsigned i = 0, n = Least + Rnd() % Spread; i < n; ++i) w += static_cast<char>('a' + Rnd() % 26);
  return w;
}

// About Bytes of text of one kind.
std::string SplitText(TSplitKind Kind, std::mt19937& Rnd, size_t Bytes) {
  static const char* const kHan[] = {"\xE4\xB8\xAD", "\xE6\x96\x87", "\xE5\xAD\x97", "\xE3\x80\x82", "\xEF\xBC\x8C",
                                     "\xE3\x80\x8C"};
  static const char* const kEmoji[] = {"\xF0\x9F\x98\x80", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
                                       "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", "\xE2\x9C\x8C\xEF\xB8\x8F"};
  static const char* const kHanPunct[] = {"\xEF\xBC\x8C", "\xE3\x80\x82", "\xE3\x80\x8C", "\xE3\x80\x8D",
                                          "\xE3\x80\x81"};
  static const char* const kMarks[] = {"\xCC\x81", "\xCC\xA3", "\xCC\x88\xCC\x81", "\xE2\x83\x9D"};
  static const char* const kTags[] = {"<b>",      "</b>",      "<i>",     "</i>", "<u>",   "</u>",
                                      "<sub>",    "</sub>",    "<sup>",   "</sup>", "<strike>", "</strike>",
                                      "<font color=\"#FF0000\">", "</font>", "<font color = red>", "a < b"};
  std::string s;
  while (s.size() < Bytes) {
    const unsigned r = Rnd();
    switch (Kind) {
      case TSplitKind::Latin: s += SplitWord(Rnd, 1, 11) + (r % 9 == 0 ? ", " : " "); break;
      case TSplitKind::Chinese: s += kHan[r % 6]; if (r % 23 == 0) s += ' '; break;
      case TSplitKind::Emoji: s += kEmoji[r % 4]; if (r % 3 == 0) s += ' '; break;
      case TSplitKind::Marks: s += SplitWord(Rnd, 1, 6) + "\xCC\x81" + (r % 2 ? "\xCC\xA3 " : " "); break;
      case TSplitKind::LongWords: s += SplitWord(Rnd, 20, 300) + ' '; break;
      case TSplitKind::Breaks:
        s += SplitWord(Rnd, 1, 11) + (r % 11 == 0 ? "\r\n" : r % 37 == 0 ? "\r\n\r\n" : " ");
        break;
      case TSplitKind::Tags:
        s += SplitWord(Rnd, 1, 9) + ' ';
        if (r % 4 == 0) s += kTags[Rnd() % 16];
        if (r % 97 == 0) s += "\r\n<b>\r\n";  // a line of a tag alone
        break;
      case TSplitKind::TagRun:
        // Tags, half of them one with spaces in it (which end no word: the tag is no text).
        if (r % 13 == 0) s += kTags[r % 2 ? 14 : Rnd() % 16];
        [[fallthrough]];
      case TSplitKind::Cyrillic: {
        // Letters U+0410 to U+044F (their second bytes hold the code page's vowels and
        // consonants that the hyphenation reads), a space or full stop now and then. Among tags
        // the one letter that holds a vowel is rare, so a broken word is read far for it.
        unsigned u = 0x410 + r % 64;
        if (Kind == TSplitKind::TagRun && u == 0x428 && Rnd() % 8 != 0) u = 0x429;
        s += static_cast<char>(0xC0 | (u >> 6));
        s += static_cast<char>(0x80 | (u & 0x3F));
        if (Kind == TSplitKind::Cyrillic && Rnd() % 61 == 0) s += r % 2 ? " " : ". ";
        break;
      }
      case TSplitKind::HanRun: {
        const unsigned u = 0x4E00 + r % 0x5200;  // the unified ideographs
        s += static_cast<char>(0xE0 | (u >> 12));
        s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (u & 0x3F));
        break;
      }
      case TSplitKind::HanPunct: s += r % 5 == 0 ? kHanPunct[Rnd() % 5] : kHan[r % 3]; break;
      case TSplitKind::LetterRun: s += static_cast<char>(r % 7 == 0 ? 'A' + Rnd() % 26 : 'a' + Rnd() % 26); break;
      case TSplitKind::EmojiRun: s += kEmoji[r % 4]; break;
      case TSplitKind::MarksRun:
        s += static_cast<char>('a' + r % 26);
        if (Rnd() % 2) s += kMarks[Rnd() % 4];
        break;
    }
  }
  return s;
}

// The text without its spaces and line breaks: what a split keeps of it.
std::string WithoutSpaces(const std::string& S) {
  std::string out;
  for (char c : S)
    if (c != ' ' && c != '\r' && c != '\n') out += c;
  return out;
}

// The characters of S (its bytes that start one).
size_t SplitChars(const std::string& S) {
  size_t n = 0;
  for (char c : S) n += (static_cast<unsigned char>(c) >> 6) != 2;
  return n;
}

}  // namespace test_rptlongsplit

using namespace test_rptlongsplit;

// Generated texts cut into parts of random heights as a split cuts them (the rest of each part
// laid out again for the next): laying out only what fits gives the same lines, the same text
// that fits and the same rest as laying out all of it.
TEST(RptLongSplit, PartsAreThoseOfTheWholeLayout) {
  TFont font;
  font.SetName("WenQuanYi Zen Hei");
  for (TSplitKind kind : kSplitKinds) {
    std::mt19937 rnd(500 + static_cast<unsigned>(kind));
    for (int round = 0; round < 5; ++round) {
      const std::string text = SplitText(kind, rnd, 1000 + rnd() % 5000);
      const bool wrap = round != 4, tags = kind == TSplitKind::Tags || kind == TSplitKind::TagRun || round == 3,
                 wordBreak = round == 1 || SplitRun(kind);
      const int width = 40 + static_cast<int>(rnd() % 600);
      const Extended gap = round == 2 ? 15 : 0, lineSpacing = static_cast<Extended>(rnd() % 4);
      font.SetSize(7 + static_cast<int>(rnd() % 10));
      TrptDrawText part, whole;
      for (TrptDrawText* r : {&part, &whole}) {
        r->AssignFont(&font);
        r->SetOptions(wrap, tags, false, wordBreak, true, 0);
        r->SetSpacing(gap, 0, lineSpacing);
      }
      std::string rest = text;
      for (int p = 0; !rest.empty() && p < 400; ++p) {
        SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) + ", round " + std::to_string(round) + ", part " +
                     std::to_string(p));
        const RECT box{0, 0, width, 10 + static_cast<int>(rnd() % 300)};
        TStringList lines;
        lines.SetText(rest);
        part.SetDimensions(1, 1, box, box);
        whole.SetDimensions(1, 1, box, box);
        part.SetFitOnly(true);
        part.SetText(&lines);
        whole.SetText(&lines);
        const std::string partRest = part.GetOverflowText(), wholeRest = whole.GetOverflowText();
        ASSERT_EQ(partRest, wholeRest);
        ASSERT_EQ(part.GetFittingText(), whole.GetFittingText());
        ASSERT_EQ(part.Lines(), whole.Lines());
        ASSERT_EQ(part.LineFlags(), whole.LineFlags());
        ASSERT_EQ(part.GetSpaceLeft(), whole.GetSpaceLeft());
        part.Release();
        rest = partRest;
      }
    }
  }
}

// A text of 60 pages and more, split by the band that holds it: the characters laid out (the
// renderer's count of what it measured) stay within a few times the text, also for Chinese and
// Cyrillic with words broken. Laying out all that was left for each page measured it about
// thirty times over. The parts put together give the whole text back.
TEST(RptLongSplit, ASplitTextIsLaidOutAFewTimesOver) {
  rptInstallEngine();
  const struct {
    TSplitKind Kind;
    size_t Bytes;
    bool WordBreak;
  } cases[] = {{TSplitKind::Latin, 60 * 1024, false},
               {TSplitKind::Chinese, 76 * 1024, false},
               {TSplitKind::Breaks, 60 * 1024, false},
               {TSplitKind::HanRun, 100 * 1024, true},
               {TSplitKind::Cyrillic, 80 * 1024, true}};
  for (const auto& one : cases) {
    const TSplitKind kind = one.Kind;
    SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)));
    std::mt19937 rnd(70 + static_cast<unsigned>(kind));
    const std::string text = SplitText(kind, rnd, one.Bytes);
    auto report = std::make_unique<TrptReport>(nullptr);
    report->EngineOptions()->SilentMode = true;
    auto* data = new TrptUserDataSet(report.get());
    data->SetName("Data");
    data->RangeEnd = reCount;
    data->RangeEndCount = 1;
    report->DataSets()->Add(data);
    auto* page = new TrptReportPage(report.get());
    page->SetParent(report.get());
    page->SetPaperHeight(80);
    auto* band = new TrptMasterData(report.get());
    band->SetParent(page);
    band->SetBounds(0, 0, 700, 20);
    band->SetDataSet(data);
    band->Stretched = true;
    band->AllowSplit = true;
    auto* memo = new TrptMemoView(report.get());
    memo->SetParent(band);
    memo->SetBounds(0, 0, 300, 20);
    memo->StretchMode = smActualHeight;
    memo->AllowExpressions = false;
    memo->WordBreak = one.WordBreak;
    memo->SetText(text);
    const uint64_t before = rptDrawText()->MeasuredCharacters();
    report->PrepareReport();
    const uint64_t measured = rptDrawText()->MeasuredCharacters() - before;
    auto* pages = report->PreviewPages();
    EXPECT_GE(pages->PageCount(), 60);
    std::string printed;
    for (int p = 0; p < pages->PageCount(); ++p)
      for (TrptComponent* c : pages->PageAt(p)->Objects)
        if (auto* m = dynamic_cast<TrptCustomMemoView*>(c)) printed += m->Text();
    EXPECT_EQ(WithoutSpaces(printed), WithoutSpaces(text));
    const size_t chars = SplitChars(text);
    EXPECT_LE(measured, 6 * chars) << "measured " << measured << " for " << chars << " characters, "
                                   << pages->PageCount() << " pages";
  }
}

// Generated texts of every kind laid out at once, and split into parts of random heights laid
// out only as far as each part takes them: the lines of each part are the next lines of the
// whole layout, so the pages hold the same lines whether words are broken or not (no paragraph
// gap: a part's first line is the first of a paragraph to the layout of the rest; no tags: a
// line of tags alone that a part would start with is left out of it).
TEST(RptLongSplit, LinesOfEachPartAreThoseOfTheWholeText) {
  TFont font;
  font.SetName("WenQuanYi Zen Hei");
  for (TSplitKind kind : kSplitKinds) {
    std::mt19937 rnd(900 + static_cast<unsigned>(kind));
    for (int round = 0; round < 4; ++round) {
      const std::string text = SplitText(kind, rnd, 2000 + rnd() % (round == 3 ? 30000 : 8000));
      const bool wordBreak = round != 2;
      const int width = 30 + static_cast<int>(rnd() % 500);
      font.SetSize(7 + static_cast<int>(rnd() % 10));
      TrptDrawText part, whole;
      for (TrptDrawText* r : {&part, &whole}) {
        r->AssignFont(&font);
        r->SetOptions(true, false, false, wordBreak, true, 0);
        r->SetSpacing(0, 0, static_cast<Extended>(rnd() % 3));
      }
      const RECT all{0, 0, width, 100};
      whole.SetDimensions(1, 1, all, all);
      TStringList lines;
      lines.SetText(text);
      whole.SetText(&lines);
      const std::vector<std::string>& wholeLines = whole.Lines();
      size_t at = 0;
      std::string rest = text;
      for (int p = 0; !rest.empty() && p < 2000; ++p) {
        SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) + ", round " + std::to_string(round) + ", part " +
                     std::to_string(p) + ", width " + std::to_string(width));
        const RECT box{0, 0, width, 20 + static_cast<int>(rnd() % 400)};
        lines.SetText(rest);
        part.SetDimensions(1, 1, box, box);
        part.SetFitOnly(true);
        part.SetText(&lines);
        rest = part.GetOverflowText();
        const std::vector<std::string>& got = part.Lines();
        ASSERT_LE(at + got.size(), wholeLines.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], wholeLines[at + i]) << "line " << at + i;
        at += got.size();
        part.Release();
      }
      EXPECT_TRUE(rest.empty());
      EXPECT_EQ(at, wholeLines.size());
    }
  }
}

// A megabyte of Chinese, half of one with its punctuation, and long runs of letters, emoji,
// combining marks and Cyrillic with nothing that ends a word, split with words broken into parts
// of a page each: each part is laid out only as far as it reaches, so the characters measured
// and the bytes read to break words stay within a few times the text (laying out all that was
// left for each part, as a broken word's look-ahead made it, measured the megabyte tens of times
// over). A long word laid out at once reads itself a few times over too, not once per line.
TEST(RptLongSplit, ALongRunSplitWithWordsBrokenIsLaidOutAFewTimesOver) {
  TFont font;
  font.SetName("WenQuanYi Zen Hei");
  font.SetSize(10);
  const struct {
    TSplitKind Kind;
    size_t Bytes;
  } cases[] = {{TSplitKind::HanRun, 100 * 1024},   {TSplitKind::HanRun, 1024 * 1024},  {TSplitKind::HanPunct, 512 * 1024},
               {TSplitKind::LetterRun, 128 * 1024}, {TSplitKind::EmojiRun, 128 * 1024}, {TSplitKind::MarksRun, 128 * 1024},
               {TSplitKind::Cyrillic, 128 * 1024}};
  for (const auto& one : cases) {
    SCOPED_TRACE("kind " + std::to_string(static_cast<int>(one.Kind)) + ", " + std::to_string(one.Bytes) + " bytes");
    std::mt19937 rnd(40 + static_cast<unsigned>(one.Kind));
    const std::string text = SplitText(one.Kind, rnd, one.Bytes);
    const uint64_t chars = SplitChars(text);
    TrptDrawText r;
    r.AssignFont(&font);
    r.SetOptions(true, false, false, true, true, 0);
    const RECT box{0, 0, 300, 5000};
    std::string fitted;
    int parts = 0;
    // Checked as it goes: a split that lays out the rest for each part stops at once.
    [&]() {
      TStringList lines;
      for (std::string rest = text; !rest.empty(); ++parts) {
        lines.SetText(rest);
        r.SetDimensions(1, 1, box, box);
        r.SetFitOnly(true);
        r.SetText(&lines);
        rest = r.GetOverflowText();
        fitted += r.GetFittingText();
        r.Release();
        ASSERT_LE(r.MeasuredCharacters(), 6 * chars) << parts + 1 << " parts";
        ASSERT_LE(r.WordBreakBytes(), 6 * text.size()) << parts + 1 << " parts";
      }
    }();
    if (HasFatalFailure()) continue;
    EXPECT_GE(parts, one.Bytes / 50000);
    EXPECT_EQ(WithoutSpaces(fitted), WithoutSpaces(text));
    if (one.Bytes > 128 * 1024) continue;
    // The run of 64 KB laid out at once, over as many lines as it takes.
    const std::string word = text.substr(0, 64 * 1024);
    const uint64_t before = r.WordBreakBytes();
    r.SetDimensions(1, 1, box, box);
    r.SetText(std::vector<std::string>{word});
    EXPECT_GE(r.Lines().size(), 200u);
    EXPECT_LE(r.WordBreakBytes() - before, 4 * word.size()) << r.Lines().size() << " lines";
  }
}

// A word whose one place to break at depends on a vowel of the hyphenation far past the lines a
// part needs (past a tag with spaces in it, which is no text and ends no word): the part's lines
// are those of the whole layout, broken at the same place.
TEST(RptLongSplit, ABrokenWordIsReadPastThePartLaidOut) {
  const std::string sha = "\xD0\xA8", be = "\xD0\x91";  // a letter that holds a vowel, one that holds none
  std::string run;
  for (int i = 0; i < 3000; ++i) run += be;
  const struct {
    std::string Text;
    bool Tags;
  } cases[] = {{sha + run + sha + run, false},
               {sha + run + "<font color = red>" + sha + "</font>" + run, true},
               {sha + run + "<b>" + sha + run, true}};
  TFont font;
  font.SetName("WenQuanYi Zen Hei");
  font.SetSize(10);
  for (const auto& one : cases) {
    SCOPED_TRACE(one.Tags ? "tags" : "no tags");
    TrptDrawText part, whole;
    const RECT box{0, 0, 200, 40};
    for (TrptDrawText* r : {&part, &whole}) {
      r->AssignFont(&font);
      r->SetOptions(true, one.Tags, false, true, true, 0);
      r->SetDimensions(1, 1, box, box);
    }
    part.SetFitOnly(true);
    part.SetText(std::vector<std::string>{one.Text});
    whole.SetText(std::vector<std::string>{one.Text});
    ASSERT_GE(part.Lines().size(), 2u);
    ASSERT_LT(part.Lines().size(), whole.Lines().size());
    EXPECT_EQ(whole.Lines()[0].back(), '-');  // broken at a place of the hyphenation
    for (size_t i = 0; i + 1 < part.Lines().size(); ++i) EXPECT_EQ(part.Lines()[i], whole.Lines()[i]) << "line " << i;
    EXPECT_TRUE(part.GetOverflowText() == whole.GetOverflowText());  // long: not printed
  }
}
