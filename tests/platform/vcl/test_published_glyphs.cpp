// The glyph properties the buttons publish act on their own painting: one cell of the strip
// (the second while disabled), on the Layout side, Margin pixels from the edge.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "platform/vcl/buttons.h"
#include "tests/platform/vcl/formtest.h"
#include "tests/platform/vcl/painttest.h"

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0), kBlue = RGB(0, 0, 255);

class GlyphLayoutTest : public FormTestBase {
protected:
  // A speed button of 40 x 20 at (10, 10) with a strip of two 8 x 8 cells: red, then blue.
  TSpeedButton* MakeButton() {
    auto* b = new TSpeedButton(Form);
    b->SetParent(Form);
    b->SetBounds(10, 10, 40, 20);
    TBitmap strip;
    strip.SetSize(16, 8);
    strip.Canvas()->Brush()->SetColor(TColor(kRed));
    strip.Canvas()->FillRect(RECT{0, 0, 8, 8});
    strip.Canvas()->Brush()->SetColor(TColor(kBlue));
    strip.Canvas()->FillRect(RECT{8, 0, 16, 8});
    b->SetGlyph(&strip);
    b->SetNumGlyphs(2);
    Form->Show();
    return b;
  }
};

TEST_F(GlyphLayoutTest, OneCellOfTheStripShowsTheSecondWhileDisabled) {
  struct TCase {
    bool Enabled;
    COLORREF Shown, Hidden;
  };
  for (const TCase& c : {TCase{true, kRed, kBlue}, TCase{false, kBlue, kRed}}) {
    SCOPED_TRACE(c.Enabled);
    TSpeedButton* b = MakeButton();
    b->SetEnabled(c.Enabled);
    TPaintShot shot(Form->Handle());
    // Centred: (40 - 8 + 1) / 2 = 16 across, (20 - 8 + 1) / 2 = 6 down.
    EXPECT_EQ(shot.FirstX(c.Shown, 20), 10 + 16);
    EXPECT_EQ(shot.FirstX(c.Hidden, 20), -1);
    delete b;
  }
}

TEST_F(GlyphLayoutTest, LayoutAndMarginPlaceTheGlyph) {
  struct TCase {
    TButtonLayout Layout;
    int Margin;
    int X, Y;  // where the cell's top-left pixel lands in the form
  };
  const TCase cases[] = {
      {blGlyphLeft, 3, 10 + 3, 10 + 6},
      {blGlyphRight, 3, 10 + 40 - 3 - 8, 10 + 6},
      {blGlyphTop, 2, 10 + 16, 10 + 2},
      {blGlyphBottom, 2, 10 + 16, 10 + 20 - 2 - 8},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.Layout));
    TSpeedButton* b = MakeButton();
    b->SetLayout(c.Layout);
    b->SetMargin(c.Margin);
    TPaintShot shot(Form->Handle());
    EXPECT_EQ(shot.At(c.X, c.Y), kRed);
    EXPECT_NE(shot.At(c.X - 1, c.Y), kRed);
    EXPECT_NE(shot.At(c.X, c.Y - 1), kRed);
    delete b;
  }
}

// A caption's "&" marks its accelerator letter: it is not drawn, the letter after it is
// underlined, and the letters stand where the caption without it puts them.
TEST_F(GlyphLayoutTest, CaptionAmpersandUnderlinesTheLetterInsteadOfShowing) {
  // The dark pixels of a button's face, row by row (x of each).
  auto inkOf = [this](const char* Caption) {
    auto* b = new TSpeedButton(Form);
    b->SetParent(Form);
    b->SetBounds(10, 10, 80, 24);
    b->SetCaption(Caption);
    Form->Show();
    std::vector<std::vector<int>> rows(20);
    {
      TPaintShot shot(Form->Handle());
      for (int y = 12; y < 32; ++y)
        for (int x = 12; x < 88; ++x) {
          const COLORREF c = shot.At(x, y);
          if (GetRValue(c) + GetGValue(c) + GetBValue(c) <= 3 * 96) rows[static_cast<size_t>(y - 12)].push_back(x);
        }
    }
    delete b;
    return rows;
  };
  const auto plain = inkOf("HX"), marked = inkOf("H&X");
  int lastLetterRow = -1;
  for (size_t y = 0; y < plain.size(); ++y)
    if (!plain[y].empty()) lastLetterRow = static_cast<int>(y);
  ASSERT_GE(lastLetterRow, 0);
  // The letters' rows are the same pixels; below them only the underline is added.
  for (int y = 0; y <= lastLetterRow; ++y) EXPECT_EQ(marked[static_cast<size_t>(y)], plain[static_cast<size_t>(y)]) << y;
  int underline = 0;
  for (size_t y = static_cast<size_t>(lastLetterRow) + 1; y < marked.size(); ++y) underline += static_cast<int>(marked[y].size());
  EXPECT_GT(underline, 2);
}

}  // namespace
