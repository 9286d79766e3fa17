// A long text split over pages: each part is laid out only as far as the page takes it, so the
// work of the whole split grows with the text, and the parts are those that laying out all that
// was left for each part gave (generated texts from fixed seeds: Latin, Chinese, emoji, combining
// marks, long words, explicit line breaks, tags; word wrap on and off).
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

enum class TSplitKind { Latin, Chinese, Emoji, Marks, LongWords, Breaks, Tags };
constexpr TSplitKind kSplitKinds[] = {TSplitKind::Latin,     TSplitKind::Chinese, TSplitKind::Emoji, TSplitKind::Marks,
                                      TSplitKind::LongWords, TSplitKind::Breaks,  TSplitKind::Tags};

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
      const bool wrap = round != 4, tags = kind == TSplitKind::Tags || round == 3, wordBreak = round == 1;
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
// renderer's count of what it measured) stay within a few times the text. Laying out all that
// was left for each page measured it about thirty times over. The parts put together give the
// whole text back.
TEST(RptLongSplit, ASplitTextIsLaidOutAFewTimesOver) {
  rptInstallEngine();
  const struct {
    TSplitKind Kind;
    size_t Bytes;
  } cases[] = {{TSplitKind::Latin, 60 * 1024}, {TSplitKind::Chinese, 76 * 1024}, {TSplitKind::Breaks, 60 * 1024}};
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
    size_t chars = 0;
    for (char c : text) chars += (static_cast<unsigned char>(c) >> 6) != 2;
    EXPECT_LE(measured, 6 * chars) << "measured " << measured << " for " << chars << " characters, "
                                   << pages->PageCount() << " pages";
  }
}
