// The frame, highlight, picture and style dialogs: their actions, what they show when opened,
// OK and Cancel through the modal loop, files, and the pictures of two of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/vcl/clipbrd.h"
#include "report/core/rptres.h"
#include "report/core/rptstyles.h"
#include "report/designer/rptdesignselectors.h"
#include "report/designer/rpteditorlook.h"
#include "tests/report/designer/dialogtest.h"

namespace {

using LookDialogs = DialogFixture;
// Each test opens one of the look dialogs on the objects of the shared fixture, drives its buttons
// and edit boxes, and checks both the dialog and the object behind it. RunModal takes a lambda
// that plays the user while the dialog is open, and the lambda ends with OK or Cancel. Checks
// after RunModal then show what was kept. Messages from refused input are read from Errors, so
// their count matters as much as their text. The constant below is the highlight colour for which
// the dialog opens with its transparent choice checked.
constexpr int32_t kTransparent = 536870911;

// Sides add up over the presses. Tags 5 and 3 set all four sides and then take the left one away,
// which leaves right, top and bottom. Pressing 4 twice sets the right side and clears it again,
// while 5 after 3 gives all sides and does not toggle the left one off.
TEST_F(LookDialogs, FrameSidesFollowTheButtons) {
  const TrptFrameTypes all{ftLeft, ftRight, ftTop, ftBottom};
  struct Case {
    std::vector<int> Tags;  // buttons pressed in order
    TrptFrameTypes Want;
  } cases[] = {
      {{5, 3}, TrptFrameTypes{ftRight, ftTop, ftBottom}},
      {{1, 2}, TrptFrameTypes{ftTop, ftBottom}},
      {{5, 6}, TrptFrameTypes{}},
      {{4, 4}, TrptFrameTypes{}},
      {{3, 5}, all},
  };
  for (const Case& c : cases) {
    TrptFrameEditorForm f(nullptr);
    f.Show();
    // A tag is used directly as the index here, so the order must stay top, bottom, left, right,
    // all, none. The null entry fills place 0, which no case may use.
    TSpeedButton* buttons[] = {nullptr, f.TopB, f.BottomB, f.LeftB, f.RightB, f.AllB, f.NoneB};
    for (int t : c.Tags) buttons[t]->Click();
    // The message prints two tags, so every case needs at least two presses.
    EXPECT_TRUE(f.Frame()->Typ == c.Want) << c.Tags[0] << "," << c.Tags[1];
    // The buttons show the sides.
    EXPECT_EQ(f.LeftB->Down(), c.Want.Contains(ftLeft));
    EXPECT_EQ(f.TopB->Down(), c.Want.Contains(ftTop));
  }
}

TEST_F(LookDialogs, FrameWidthsReadEitherSeparatorAndRefuseOtherText) {
  TrptFrameEditorForm f(nullptr);
  f.Frame()->Width = 2;
  f.Frame()->DropShadow = true;
  f.Frame()->ShadowWidth = 3;
  RunModal(&f, [&] {
    EXPECT_EQ(f.WidthCB->Text(), "2");
    EXPECT_TRUE(f.ShadowB->Down());
    // The edit box acts on each change: the frame's width is already 0.1 on the next line, before
    // OK. Comma and point both count as the decimal separator.
    f.WidthCB->SetText("0,1");
    EXPECT_DOUBLE_EQ(f.Frame()->Width, 0.1);
    f.WidthCB->SetText("0.5");
    EXPECT_DOUBLE_EQ(f.Frame()->Width, 0.5);
    // A width that is no number changes nothing; OK names the field and stays open.
    f.ShadowB->Click();
    f.ShadowWidthCB->SetText("wide");
    // The refused OK leaves ModalResult at mrNone, which keeps the loop running. The same dialog
    // can then be corrected to 2,5 and closed with a second OK.
    f.OkB->Click();
    EXPECT_EQ(f.ModalResult(), mrNone);
    f.ShadowWidthCB->SetText("2,5");
    f.OkB->Click();
  });
  EXPECT_DOUBLE_EQ(f.Frame()->ShadowWidth, 2.5);
  EXPECT_FALSE(f.Frame()->DropShadow);
  // Only the refused OK may report. The message must hold the typed text in quotes and the caption
  // of the field.
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find("'wide'"), std::string::npos);
  EXPECT_NE(Errors[0].find(rptTextById(5212)), std::string::npos);
}

// SelectorPicked gets just the selector, so the tag decides which frame property takes the value.
// Two colour selectors differ only in their tags: 70 ends in Color and 110 in ShadowColor. Tag 80
// needs a line selector, whose style 3 arrives as fsDashDot.
TEST_F(LookDialogs, FrameChoosersReportByTag) {
  TrptFrameEditorForm f(nullptr);
  f.Show();
  TButton anchor(&f);
  anchor.SetParent(&f);
  struct Case {
    int Tag;
    int Value;
  } cases[] = {{70, 0x00FF00}, {80, 3}, {110, 0x0000FF}};
  for (const Case& c : cases) {
    TrptCustomSelector* s = nullptr;
    if (c.Tag == 80) {
      auto* l = new TrptLineSelector(&anchor);
      l->SetStyle(c.Value);
      s = l;
    } else {
      auto* col = new TrptColorSelector(&anchor);
      col->SetColor(TColor(c.Value));
      s = col;
    }
    s->SetTag(c.Tag);
    f.SelectorPicked(s);
    s->PopupForm()->Close();
    Pump();
  }
  EXPECT_EQ(f.Frame()->Color, 0x00FF00);
  EXPECT_EQ(f.Frame()->Style, fsDashDot);
  EXPECT_EQ(f.Frame()->ShadowColor, 0x0000FF);
}

// The dialog is run twice on the same memo. The first run cancels and must leave the condition
// alone, so the second run starts from the same values and its OK accounts for all the changes.
TEST_F(LookDialogs, HighlightOpensTransparentAndWritesOnOkOnly) {
  Memo->Highlight()->Color = kTransparent;
  Memo->Highlight()->Condition = "Value > 0";
  Memo->Font()->SetName("Arial");
  Memo->Font()->SetSize(12);
  {
    TrptHighlightEditorForm f(nullptr);
    f.MemoView = Memo;
    RunModal(&f, [&] {
      EXPECT_TRUE(f.TransparentRB->Checked());
      EXPECT_FALSE(f.BackColorB->Enabled());
      EXPECT_EQ(f.ConditionE->Text(), "Value > 0");
      f.OtherRB->SetChecked(true);
      // The handler is called by hand after the radio button is set, and the colour button is
      // checked only after that.
      f.BackgroundChanged();
      EXPECT_TRUE(f.BackColorB->Enabled());
      f.ConditionE->SetText("Value < 0");
      f.CancelB->Click();
    });
    EXPECT_EQ(Memo->Highlight()->Condition, "Value > 0");
  }
  TrptHighlightEditorForm f(nullptr);
  f.MemoView = Memo;
  RunModal(&f, [&] {
    f.OtherRB->SetChecked(true);
    f.BackgroundChanged();
    f.ConditionE->SetText("Value < 0");
    f.BoldCB->SetChecked(true);
    f.UnderlineCB->SetChecked(true);
    f.SetFontColor(clRed);
    f.OkB->Click();
  });
  TrptHighlight* h = Memo->Highlight();
  EXPECT_EQ(h->Condition, "Value < 0");
  EXPECT_EQ(h->Color, kTransparent);  // "Other" without a colour picked keeps no colour
  EXPECT_EQ(h->Font()->Color(), clRed);
  EXPECT_TRUE(h->Font()->Style() == (TFontStyles{fsBold, fsUnderline}));
  // Name and size were set on the memo's own font above and were not touched in the dialog, yet
  // the highlight's font must carry them after OK.
  EXPECT_EQ(h->Font()->Name(), "Arial");
  EXPECT_EQ(h->Font()->Size(), 12);
}

// The size 30 x 20 has unequal sides, so a swap of width and height would show in the status bar.
// The picture goes from file to dialog to clipboard, is cleared, and must come back through Paste
// with the same size.
TEST_F(LookDialogs, PictureDialogLoadsCopiesPastesAndClears) {
  TBitmap b;
  b.SetWidth(30);
  b.SetHeight(20);
  b.Canvas()->Brush()->SetColor(clRed);
  b.Canvas()->FillRect(RECT{0, 0, 30, 20});
  const std::string file = (Dir / "red.bmp").string();
  b.SaveToFile(file);
  TrptPictureEditorForm f(nullptr);
  RunModal(&f, [&] {
    EXPECT_EQ(f.StatusBar->Panels(0).Text, rptGet("piEmpty"));
    f.LoadFile(file);
    EXPECT_EQ(f.StatusBar->Panels(0).Text, "30 x 20");
    f.CopyPicture();
    f.ClearB->Click();
    EXPECT_EQ(f.StatusBar->Panels(0).Text, rptGet("piEmpty"));
    f.PasteB->Click();
    EXPECT_EQ(f.StatusBar->Panels(0).Text, "30 x 20");
    f.OkB->Click();
  });
  // CopyPicture filled the clipboard, which outlives the dialog, so it is emptied here.
  Clipboard()->Clear();
  EXPECT_EQ(f.Image->Picture()->Width(), 30);
  EXPECT_EQ(f.TrptPictureEditorForm::FileFilter(),
            rptGet("ftPictures") + " (*.bmp *.jpg *.ico *.wmf *.emf)|*.bmp;*.jpg;*.ico;*.wmf;*.emf|" +
                rptGet("ftAllFiles") + "|*.*");
}

// Adds two styles, Header and then Body, to the fixture's report. The tests rely on that order and
// on the count of two.
class StyleDialogs : public DialogFixture {
protected:
  void SetUp() override {
    DialogFixture::SetUp();
    for (const char* n : {"Header", "Body"}) {
      TrptStyleItem* s = Report->Styles()->Add();
      s->SetName(n);
      s->Color = clYellow;
    }
  }
};

// The list goes from Header, Body to Header, Body, Footer, then loses Body and Footer, and gains a
// new style at the end. That one is called Style1 again, as the first Style1 was renamed and the
// name is free.
TEST_F(StyleDialogs, AddRenameDeleteAndOkCopyTheSetIntoTheReport) {
  TrptStyleEditorForm f(nullptr);
  f.Report = Report.get();
  RunModal(&f, [&] {
    // A failed ASSERT inside the lambda leaves the lambda only; the checks after RunModal still
    // run.
    ASSERT_EQ(f.StylesTV->Items()->Count(), 2);
    EXPECT_EQ(f.StylesTV->Selected()->Text(), "Header");
    f.AddStyle();
    EXPECT_EQ(f.SelectedStyle()->Name(), "Style1");
    EXPECT_TRUE(f.RenameStyle("Footer"));
    EXPECT_FALSE(f.RenameStyle("body"));  // taken (letter case aside)
    EXPECT_EQ(f.StylesTV->Selected()->Text(), "Footer");
    f.SelectStyle(1);
    f.DeleteStyle();  // Body goes; Footer now stands at its place
    EXPECT_EQ(f.SelectedStyle()->Name(), "Footer");
    f.DeleteStyle();  // the last one: the new last is selected
    EXPECT_EQ(f.SelectedStyle()->Name(), "Header");
    f.AddStyle();
    f.OkB->Click();
  });
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_EQ(Errors[0], "Duplicate name");
  ASSERT_EQ(Report->Styles()->Count(), 2);
  EXPECT_EQ(Report->Styles()->Items(0)->Name(), "Header");
  EXPECT_EQ(Report->Styles()->Items(1)->Name(), "Style1");
}

TEST_F(StyleDialogs, CancelLeavesTheStylesAndTheOnlyStyleGoneDisablesTheButtons) {
  TrptStyleEditorForm f(nullptr);
  f.Report = Report.get();
  RunModal(&f, [&] {
    f.DeleteStyle();
    f.DeleteStyle();
    // With the list empty there is no selected style, so callers of SelectedStyle must expect
    // null.
    EXPECT_EQ(f.SelectedStyle(), nullptr);
    EXPECT_FALSE(f.ColorB->Enabled());
    EXPECT_FALSE(f.FontB->Enabled());
    EXPECT_FALSE(f.FrameB->Enabled());
    f.CancelB->Click();
  });
  ASSERT_EQ(Report->Styles()->Count(), 2);
  EXPECT_EQ(Report->Styles()->Items(1)->Name(), "Body");
}

TEST_F(StyleDialogs, FilesSaveWithTheirExtensionAndLoadBack) {
  TrptStyleEditorForm f(nullptr);
  f.Report = Report.get();
  RunModal(&f, [&] {
    // The name is given without an extension and the file is written as mine.fs3. The checks at
    // the end make sure that no plain "mine" appears beside it.
    f.SaveStyles((Dir / "mine").string());
    f.DeleteStyle();
    f.DeleteStyle();
    // Both styles were deleted first, so the two entries found afterwards can only come from the
    // file. Loading also selects the first of them.
    f.LoadStyles((Dir / "mine.fs3").string());
    EXPECT_EQ(f.StylesTV->Items()->Count(), 2);
    EXPECT_EQ(f.SelectedStyle()->Name(), "Header");
    f.CancelB->Click();
  });
  EXPECT_TRUE(std::filesystem::exists(Dir / "mine.fs3"));
  EXPECT_FALSE(std::filesystem::exists(Dir / "mine"));
  EXPECT_EQ(TrptStyleEditorForm::FileFilter(), rptGet("dsStyleFile") + " (*.fs3)|*.fs3");
}

TEST_F(LookDialogs, GoldenFrameDialog) {
  TrptFrameEditorForm f(nullptr);
  // The frame is filled before Show, so the picture covers a dialog opened on two sides and a
  // width of 1.5.
  f.Frame()->Typ = TrptFrameTypes{ftTop, ftBottom};
  f.Frame()->Width = 1.5;
  f.Show();
  Pump();
  ExpectGolden(f.Handle(), "dialog_frame.png");
}

}  // namespace
