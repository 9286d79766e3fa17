// The designer window's file commands: the save-changes question with each answer on open,
// new report and close; a failed load and a failed save; save as and the recent files.
#include "tests/report/designer/designerwindowtest.h"

#include <signal.h>
#include <sys/resource.h>

#include "platform/rtl/fileutils.h"
#include "platform/vcl/actnlist.h"
#include "platform/vcl/comctrls_misc.h"
#include "platform/vcl/menus.h"
#include "report/core/rptres.h"

namespace {

class DesignerFileTest : public DesignerWindowFixture {
protected:
  // Moves Memo12 one centimetre to the right, as a person would.
  void Edit() {
    TrptComponent* memo = Find("Memo12");
    ClickObject(memo);
    const double x = memo->GetAbsLeft() + 50, y = memo->GetAbsTop() + 9;
    Drag(x, y, x + 37.7953, y);
    ASSERT_TRUE(Form->Modified);
  }
  // A report file with one page named Other.
  fs::path WriteOther() {
    TrptReport other(nullptr);
    auto* page = new TrptReportPage(&other);
    page->SetName("Other");
    page->SetParent(&other);
    const fs::path p = Dir / "other.rp3";
    other.SaveToFile(p.string());
    return p;
  }
  // Answers the message box that shows next with a key (Enter: Yes or OK, 'N': No, Escape:
  // Cancel), keeping its text.
  void AnswerBox(UINT Answer) {
    DesignerLater([this, Answer] {
      BoxText = ActiveBoxText();
      if (Answer == 'N') {
        Key(VK_TAB);
        Key(VK_SPACE);
      } else {
        Key(Answer);
      }
    });
  }
  std::string BoxText;
};

}  // namespace

// Ctrl+O, a file chosen, then the question about the unsaved changes.
TEST_F(DesignerFileTest, OpenAsksToSaveChangesAndCancelKeepsTheReport) {
  struct Case {
    UINT Answer;
    bool Saved;   // rose.rp3 holds the moved memo afterwards
    bool Opened;  // other.rp3 is the report afterwards
  };
  const Case cases[] = {{VK_RETURN, true, true}, {'N', false, true}, {VK_ESCAPE, false, false}};
  const std::string original = ReadWholeFile(Rose);
  const fs::path other = WriteOther();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Answer);
    Form.reset();
    fs::copy_file(SourceRose(), Rose, fs::copy_options::overwrite_existing);
    Report = std::make_unique<TrptReport>(nullptr);
    ASSERT_TRUE(Report->LoadFromFile(Rose.string()));
    Open();
    Edit();
    DesignerLater([this, &c, other] {
      TypeFileName(other.string());
      AnswerBox(c.Answer);
    });
    Press('O', TShiftState{ssCtrl});
    EXPECT_NE(BoxText.find("rose.rp3?"), std::string::npos) << BoxText;
    EXPECT_EQ(ReadWholeFile(Rose) != original, c.Saved);
    EXPECT_EQ(Report->FileName == other.string(), c.Opened);
    if (c.Opened) {
      EXPECT_EQ(Form->Tab->Tabs()->Get(1), "Other");
      EXPECT_FALSE(Form->Modified);
      EXPECT_EQ(Form->Caption(), "ZozoDezidu - other.rp3");
    } else {
      EXPECT_EQ(Form->Tab->Tabs()->Get(1), "Page1");
      EXPECT_TRUE(Form->Modified);
      EXPECT_NE(Find("Memo12"), nullptr);
    }
  }
}
