// The designer window's file commands: the save-changes question with each answer on open,
// new report and close; a failed load and a failed save; save as and the recent files.
#include "tests/report/designer/designerwindowtest.h"

#include <cmath>


#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "platform/rtl/filer.h"
#include "platform/rtl/fileutils.h"
#include "platform/rtl/strings.h"
#include "platform/vcl/actnlist.h"
#include "platform/vcl/comctrls_misc.h"
#include "platform/vcl/menus.h"
#include "report/core/rptlimits.h"
#include "report/core/rptpropeditors.h"
#include "report/core/rptres.h"
#include "report/designer/rptdesigneditors.h"
#include "report/designer/rptinspector.h"
#include "report/designer/rptdesigntexts.h"
#include "report/output/rptexportset.h"
#include "report/output/rptoutputhooks.h"
#include "report/output/rptpreview.h"
#include "report/output/rptpreviewform.h"
#include "tests/support/filesizelimit.h"

namespace {

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

class DesignerFileTest : public DesignerWindowFixture {
protected:
  // Moves a text object (Memo12 of rose.rp3 unless named) one centimetre to the right, as a person would.
  void Edit(const std::string& Name = "Memo12") {
    TrptComponent* memo = Find(Name);
    ASSERT_NE(memo, nullptr) << Name;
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

// A file that is not a report, chosen in the open dialog, and a recent file that is gone: the
// report that was open stays, unchanged, and the box says which file and why.
TEST_F(DesignerFileTest, FailedLoadKeepsTheOpenReportAndSaysWhy) {
  const fs::path broken = Dir / "broken.rp3";
  std::ofstream(broken) << "this is not a report";
  Edit();
  const std::string before = ReportText(Report.get());
  struct Case {
    std::string File;
    bool FromDialog;
  };
  const Case cases[] = {{broken.string(), true}, {(Dir / "gone.rp3").string(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    BoxText.clear();
    if (c.FromDialog) {
      DesignerLater([this, &c] {
        TypeFileName(c.File);
        AnswerBox('N');       // do not save the changes first
        DesignerLater([this] {  // then the error box
          AnswerBox(VK_RETURN);
        });
      });
      Press('O', TShiftState{ssCtrl});
    } else {
      // Unsaved changes are not asked about for a file that is gone: the question comes first,
      // answered No, then the error.
      DesignerLater([this] {
        Key(VK_TAB);
        Key(VK_SPACE);
        AnswerBox(VK_RETURN);
      });
      Form->OpenReport(c.File, false);
    }
    EXPECT_NE(BoxText.find(rptGet("dsCantLoad")), std::string::npos) << BoxText;
    EXPECT_NE(BoxText.find(c.File), std::string::npos) << BoxText;
    EXPECT_EQ(Report->FileName, Rose.string());
    EXPECT_EQ(ReportText(Report.get()), before);
    EXPECT_TRUE(Form->Modified);
    EXPECT_EQ(Form->Tab->Tabs()->Get(1), "Page1");
    EXPECT_EQ(Form->Page, Report->PageAt(0));
    EXPECT_EQ(Form->Caption(), "ZozoDezidu - rose.rp3");
  }
}

// A save that cannot write the whole file (the process may write no file beyond 1000 bytes)
// leaves the old file whole and no scraps beside it, and says so.
TEST_F(DesignerFileTest, FailedSaveLeavesTheOldFileWhole) {
  const std::string original = ReadWholeFile(Rose);
  ASSERT_GT(original.size(), 1000u);
  Edit();
  {
    TFileSizeLimit limit(1000);
    ASSERT_TRUE(limit.Set());
    AnswerBox(VK_RETURN);
    Press('S', TShiftState{ssCtrl});
  }
  EXPECT_NE(BoxText.find(Rose.string()), std::string::npos) << BoxText;
  EXPECT_EQ(ReadWholeFile(Rose), original);
  int files = 0;
  for (const auto& e : fs::directory_iterator(Dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
  EXPECT_TRUE(Form->Modified);
  EXPECT_TRUE(Form->SaveCmd->Enabled());
  // With room again the same command saves.
  Press('S', TShiftState{ssCtrl});
  EXPECT_FALSE(Form->Modified);
  EXPECT_NE(ReadWholeFile(Rose), original);
}

// Closing with changes: Yes saves and closes, No closes without saving, Cancel stays open.
TEST_F(DesignerFileTest, CloseAsksToSaveChanges) {
  struct Case {
    UINT Answer;
    bool Closed, Saved;
  };
  const Case cases[] = {{VK_RETURN, true, true}, {'N', true, false}, {VK_ESCAPE, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Answer);
    Form.reset();
    fs::copy_file(SourceRose(), Rose, fs::copy_options::overwrite_existing);
    const std::string original = ReadWholeFile(Rose);
    Report = std::make_unique<TrptReport>(nullptr);
    ASSERT_TRUE(Report->LoadFromFile(Rose.string()));
    Open();
    Edit();
    AnswerBox(c.Answer);
    InjectKey(VK_MENU, true);
    Key('X');
    InjectKey(VK_MENU, false);
    Pump();
    EXPECT_NE(BoxText.find("rose.rp3?"), std::string::npos) << BoxText;
    EXPECT_EQ(Form->Finished, c.Closed);
    EXPECT_EQ(Form->Visible(), !c.Closed);
    EXPECT_EQ(ReadWholeFile(Rose) != original, c.Saved);
  }
  // Without changes the window closes without a question.
  Form.reset();
  Open();
  Form->Close();
  Pump();
  EXPECT_TRUE(Form->Finished);
}

// New Report: Cancel keeps the report; No replaces it by the starting layout, which Undo takes
// back.
TEST_F(DesignerFileTest, NewReportAsksFirstAndBuildsTheStartingLayout) {
  Edit();
  AnswerBox(VK_ESCAPE);
  Form->NewReportCmd->Execute();
  EXPECT_NE(Find("Memo12"), nullptr);
  EXPECT_TRUE(Form->Modified);

  AnswerBox('N');
  Form->NewReportCmd->Execute();
  EXPECT_EQ(Report->FileName, "");
  EXPECT_EQ(Form->Caption(), "ZozoDezidu - Untitled.rp3");
  EXPECT_FALSE(Form->Modified);
  ASSERT_EQ(Report->PageCount(), 1);
  EXPECT_EQ(Report->PageAt(0)->Name(), "Page1");
  TrptComponent* title = Find("ReportTitle1");
  TrptComponent* data = Find("MasterData1");
  TrptComponent* footer = Find("PageFooter1");
  auto* memo = dynamic_cast<TrptMemoView*>(Find("Memo1"));
  ASSERT_TRUE(title && data && footer && memo);
  const double g = Form->Workspace->BandHeader, h = 22.67718;  // centimetres: 0.6 cm bands
  EXPECT_NEAR(title->Top(), g, 1e-6);
  EXPECT_NEAR(title->Height(), h, 1e-6);
  EXPECT_NEAR(data->Height(), h, 1e-6);
  EXPECT_NEAR(footer->Height(), h, 1e-6);
  // Shown, the bands are stacked under their captions (4 units apart, on the 0.1 cm grid, with a
  // centimetre after the title and before the footer), so the first edit moves none of them.
  const double gy = 3.77953, gap = 37.7953;
  const double dataTop = std::round((g + h + g + 4) / gy) * gy + gap;
  EXPECT_NEAR(data->Top(), dataTop, 1e-6);
  EXPECT_NEAR(footer->Top(), std::round((dataTop + h + g + 4) / gy) * gy + gap, 1e-6);
  EXPECT_EQ(memo->Parent(), footer);
  EXPECT_EQ(memo->Text().substr(0, memo->Text().find_last_not_of("\r\n") + 1), "[Page#]");
  EXPECT_EQ(memo->HAlign, haRight);
  EXPECT_NEAR(memo->Left(), (210 - 10 - 10 - 20) * 3.77953, 1e-6);
  EXPECT_EQ(Find("Memo12"), nullptr);
  // The undo history remains: Undo brings the picking sheet back.
  Press('Z', TShiftState{ssCtrl});
  EXPECT_NE(Find("Memo12"), nullptr);
}

// File > New Report from the keyboard: the three bands span the printable width (A4 less 10 mm
// margins) as soon as the page is shown, the inspector shows that width, and the saved file
// keeps it (no band is saved with Width 0).
TEST_F(DesignerFileTest, NewReportBandsSpanThePrintableWidth) {
  InjectKey(VK_MENU, true);
  Key('F');
  InjectKey(VK_MENU, false);
  Key(VK_DOWN);  // New Report, the second row
  Key(VK_RETURN);
  Pump();
  ASSERT_EQ(Report->FileName, "");
  const double width = (210 - 10 - 10) * 3.77953;
  TrptComponent* data = Find("MasterData1");
  ASSERT_TRUE(data);
  for (const char* name : {"ReportTitle1", "MasterData1", "PageFooter1"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Find(name));
    EXPECT_NEAR(Find(name)->Width(), width, 1e-6);
  }
  // The inspector, showing the data band picked from its object box, reads the same width.
  TrptObjectInspector* oi = Form->Inspector;
  const int item = oi->ObjectsCB->Items()->IndexOfObject(data);
  ASSERT_GE(item, 0);
  oi->ObjectsCB->SetItemIndex(item);
  oi->ObjectsCB->OnSelect(oi->ObjectsCB);
  Pump();
  const int row = oi->FindRow("Width");
  ASSERT_GE(row, 0);
  EXPECT_EQ(oi->RowItem(row)->Editor->GetValue(), rptUnitsText(width / 96 * 2.54));  // centimetres
  DesignerLater([this] { TypeFileName((Dir / "new.rp3").string()); });
  Form->SaveAsCmd->Execute();
  const std::string saved = ReadWholeFile(Dir / "new.rp3");
  ASSERT_NE(saved.find("MasterData1"), std::string::npos);
  EXPECT_EQ(saved.find(" Width=\"0\""), std::string::npos) << saved;
}

// Save As shows the dialog and gives the chosen name the extension ".rp3"; the recent list
// keeps the last eight files, a re-opened one moving to the end.
TEST_F(DesignerFileTest, SaveAsAndRecentFiles) {
  DesignerLater([this] { TypeFileName((Dir / "copy.txt").string()); });
  Form->SaveAsCmd->Execute();
  EXPECT_EQ(Report->FileName, (Dir / "copy.rp3").string());
  EXPECT_TRUE(fs::exists(Dir / "copy.rp3"));
  EXPECT_EQ(Form->Caption(), "ZozoDezidu - copy.rp3");
  ASSERT_GE(Form->RecentFiles->Count(), 1);
  EXPECT_EQ(Form->RecentFiles->Get(Form->RecentFiles->Count() - 1), (Dir / "copy.rp3").string());
  for (int i = 0; i < 10; ++i) Form->UpdateRecentFiles("/r/" + std::to_string(i) + ".rp3");
  Form->UpdateRecentFiles("/r/5.rp3");
  ASSERT_EQ(Form->RecentFiles->Count(), 8);
  EXPECT_EQ(Form->RecentFiles->Get(0), "/r/2.rp3");
  EXPECT_EQ(Form->RecentFiles->Get(7), "/r/5.rp3");
  // One File menu item per entry, oldest first, just above the separator before Exit.
  const int exitSep = Form->FileMenu->IndexOf(Form->SepMIExit);
  EXPECT_EQ(Form->FileMenu->Items(exitSep - 1)->Caption(), "/r/5.rp3");
  EXPECT_EQ(Form->FileMenu->Items(exitSep - 8)->Caption(), "/r/2.rp3");
  EXPECT_TRUE(Form->SepMI11->Visible());
}

// A report the user may not write (mode 0444, which holds also for the superuser): Ctrl+S says
// it is read-only and keeps the file and its mode, the report stays modified; Save As writes
// another file.
TEST_F(DesignerFileTest, SaveKeepsAReadOnlyReportAndSaveAsStillWrites) {
  const std::string original = ReadWholeFile(Rose);
  ASSERT_EQ(::chmod(Rose.c_str(), 0444), 0);
  Edit();
  AnswerBox(VK_RETURN);
  Press('S', TShiftState{ssCtrl});
  EXPECT_NE(BoxText.find(Rose.string() + " is read-only"), std::string::npos) << BoxText;
  EXPECT_EQ(ReadWholeFile(Rose), original);
  struct stat st;
  ASSERT_EQ(::stat(Rose.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_TRUE(Form->Modified);
  int files = 0;
  for (const auto& e : fs::directory_iterator(Dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
  DesignerLater([this] { TypeFileName((Dir / "mine.rp3").string()); });
  Form->SaveAsCmd->Execute();
  EXPECT_FALSE(Form->Modified);
  EXPECT_EQ(Report->FileName, (Dir / "mine.rp3").string());
  EXPECT_NE(ReadWholeFile(Dir / "mine.rp3"), original);
  EXPECT_EQ(ReadWholeFile(Rose), original);
}

// A report opened through a symbolic link and saved with Ctrl+S, or saved with Save As onto a
// link: the file the link names takes the report (keeping its mode), the link stays a link, and
// no scrap is left beside either. As a table over the shapes of links: absolute, relative, a
// chain, a dangling link (Save As makes the file where it points); a link to a read-only report
// keeps both as they were and says so.
TEST_F(DesignerFileTest, SavingThroughALinkWritesTheReportItNamesAndKeepsTheLink) {
  const std::string original = ReadWholeFile(Rose);
  struct TShape {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Links;  // link -> what it holds ("@" the case's folder)
    std::string Target;
    bool SaveAs, ReadOnly, Exists;
    bool OtherOwner = false;  // the report belongs to another user (only the superuser may give it away)
  };
  const std::vector<TShape> shapes = {
      {"absolute", {{"links/r.rp3", "@/real/r.rp3"}}, "real/r.rp3", false, false, true},
      {"relative", {{"links/r.rp3", "../real/r.rp3"}}, "real/r.rp3", false, false, true},
      {"chain", {{"links/r.rp3", "s.rp3"}, {"links/s.rp3", "../real/r.rp3"}}, "real/r.rp3", false, false, true},
      {"save as", {{"links/r.rp3", "../real/r.rp3"}}, "real/r.rp3", true, false, true},
      {"save as dangling", {{"links/r.rp3", "../real/new.rp3"}}, "real/new.rp3", true, false, false},
      {"other owner", {{"links/r.rp3", "../real/r.rp3"}}, "real/r.rp3", false, false, true, true},
      {"read-only", {{"links/r.rp3", "../real/r.rp3"}}, "real/r.rp3", false, true, true},  // leaves it modified: last
  };
  for (const TShape& shape : shapes) {
    SCOPED_TRACE(shape.Name);
    if (shape.OtherOwner && ::geteuid() != 0) continue;
    const fs::path root = Dir / (std::string("case-") + shape.Name);
    fs::create_directories(root / "links");
    fs::create_directories(root / "real");
    if (shape.Exists) {
      fs::copy_file(Rose, root / shape.Target);
      if (shape.OtherOwner) {
        ASSERT_EQ(::chown((root / shape.Target).c_str(), 12345, 12345), 0);
      }
      ASSERT_EQ(::chmod((root / shape.Target).c_str(), shape.ReadOnly ? 0444 : 0640), 0);
    }
    for (const auto& [link, to] : shape.Links)
      fs::create_symlink(to[0] == '@' ? (root.string() + to.substr(1)) : to, root / link);
    const fs::path link = root / shape.Links.front().first;
    // Opened through the link (Save As starts from the report as it is), then changed.
    if (!shape.SaveAs) {
      Form->OpenReport(link.string(), false);
      ASSERT_EQ(Report->FileName, link.string());
    }
    Edit();
    const Extended left = Find("Memo12")->Left();
    BoxText.clear();
    // A box that names this case's files and is not asked for (a failed save) is answered and
    // kept, so that the case fails instead of waiting on it.
    auto unexpected = std::make_shared<std::string>();
    const auto answerUnexpected = [unexpected, dir = root.string()] {
      DesignerLater([unexpected, dir] {
        const std::string text = ActiveBoxText();
        if (text.find(dir) == std::string::npos) return;
        *unexpected = text;
        Key(VK_RETURN);
      });
    };
    if (shape.SaveAs) {
      DesignerLater([&] {
        // The question whether to replace an existing file is answered Yes.
        if (shape.Exists) AnswerBox(VK_RETURN);
        TypeFileName(link.string());
        if (!shape.Exists) answerUnexpected();
      });
      Form->SaveAsCmd->Execute();
    } else {
      if (shape.ReadOnly)
        AnswerBox(VK_RETURN);
      else
        answerUnexpected();
      Press('S', TShiftState{ssCtrl});
    }
    for (const auto& [l, to] : shape.Links) EXPECT_TRUE(fs::is_symlink(root / l)) << l << " is no link any more";
    struct stat st;
    ASSERT_EQ(::stat((root / shape.Target).c_str(), &st), 0);
    if (shape.ReadOnly) {
      EXPECT_NE(BoxText.find("is read-only"), std::string::npos) << BoxText;
      EXPECT_EQ(ReadWholeFile(root / shape.Target), original);
      EXPECT_EQ(st.st_mode & 07777, 0444u);
      EXPECT_TRUE(Form->Modified);
    } else {
      EXPECT_EQ(*unexpected, "");
      EXPECT_FALSE(Form->Modified);
      EXPECT_EQ(Report->FileName, link.string());
      TrptReport back(nullptr);
      ASSERT_TRUE(back.LoadFromFile((root / shape.Target).string()));
      ASSERT_NE(back.FindObject("Memo12"), nullptr);
      EXPECT_NEAR(back.FindObject("Memo12")->Left(), left, 0.01);
      EXPECT_EQ(st.st_mode & 07777, shape.Exists ? 0640u : 0666u & ~CurrentUmask());
      if (shape.OtherOwner) {
        EXPECT_EQ(st.st_uid, 12345u);
        EXPECT_EQ(st.st_gid, 12345u);
      }
    }
    size_t entries = 0;
    for (const char* f : {"links", "real"})
      for (const auto& e : fs::directory_iterator(root / f)) {
        (void)e;
        ++entries;
      }
    EXPECT_EQ(entries, shape.Links.size() + 1);
    ASSERT_EQ(::chmod((root / shape.Target).c_str(), 0644), 0);
  }
}

// Save As onto a loop of links says that the link cannot be followed (not that the file is
// read-only), and a report with a second name (a hard link) is not written apart from it: the
// box says it has other names, both names keep the report as it was, the report stays modified.
TEST_F(DesignerFileTest, SaveAsOntoALoopOrAReportWithOtherNamesSaysWhyAndWritesNothing) {
  const std::string original = ReadWholeFile(Rose);
  fs::create_symlink("loop2.rp3", Dir / "loop.rp3");
  fs::create_symlink("loop.rp3", Dir / "loop2.rp3");
  Edit();
  BoxText.clear();
  DesignerLater([this] {
    TypeFileName((Dir / "loop.rp3").string());
    AnswerBox(VK_RETURN);
  });
  Form->SaveAsCmd->Execute();
  EXPECT_NE(BoxText.find("the link " + (Dir / "loop.rp3").string() + " cannot be followed"), std::string::npos)
      << BoxText;
  EXPECT_EQ(BoxText.find("read-only"), std::string::npos) << BoxText;
  EXPECT_TRUE(fs::is_symlink(Dir / "loop.rp3"));
  EXPECT_TRUE(fs::is_symlink(Dir / "loop2.rp3"));
  EXPECT_TRUE(Form->Modified);
  // A second name of the report.
  fs::create_directories(Dir / "second");
  const fs::path other = Dir / "second" / "other.rp3";
  fs::create_hard_link(Rose, other);
  BoxText.clear();
  AnswerBox(VK_RETURN);
  Press('S', TShiftState{ssCtrl});
  EXPECT_NE(BoxText.find(Rose.string() + " has other names"), std::string::npos) << BoxText;
  EXPECT_EQ(ReadWholeFile(Rose), original);
  EXPECT_EQ(ReadWholeFile(other), original);
  EXPECT_TRUE(Form->Modified);
  fs::remove(other);
  int files = 0;
  for (const auto& e : fs::directory_iterator(Dir)) files += e.symlink_status().type() == fs::file_type::regular;
  EXPECT_EQ(files, 1);  // nothing beside the report
}

// Save As onto a name with another extension: the report is written as ".rp3", so the
// question before replacing names that report, not the typed name. No keeps the other report
// whole and the open one under its own name; Yes writes it.
TEST_F(DesignerFileTest, SaveAsOfANameWithAnotherExtensionAsksAboutTheReportItReplaces) {
  const std::string other = ReadWholeFile(WriteOther());
  Edit();
  for (const char* typed : {"sales.final", "b.v2"}) {
    SCOPED_TRACE(typed);
    const fs::path replaced = Dir / (ChangeFileExt(typed, ".rp3"));
    fs::copy_file(Dir / "other.rp3", replaced);
    const std::string before = Report->FileName;
    BoxText.clear();
    DesignerLater([this, typed] {
      TypeFileName((Dir / typed).string());
      DesignerLater([this] {
        BoxText = ActiveBoxText();
        Key('N');
        DesignerLater([] { Key(VK_ESCAPE); });
      });
    });
    Form->SaveAsCmd->Execute();
    EXPECT_EQ(BoxText, replaced.string() + " 已存在。\n要替换它吗?");
    EXPECT_EQ(ReadWholeFile(replaced), other);
    EXPECT_FALSE(fs::exists(Dir / typed));
    EXPECT_EQ(Report->FileName, before);
    EXPECT_TRUE(Form->Modified);
    // Yes: that report is replaced by the open one, which takes its name.
    BoxText.clear();
    DesignerLater([this, typed] {
      TypeFileName((Dir / typed).string());
      DesignerLater([this] {
        BoxText = ActiveBoxText();
        Key(VK_RETURN);
      });
    });
    Form->SaveAsCmd->Execute();
    EXPECT_EQ(BoxText, replaced.string() + " 已存在。\n要替换它吗?");
    EXPECT_EQ(Report->FileName, replaced.string());
    EXPECT_EQ(ReadWholeFile(replaced), ReportText(Report.get()));
    EXPECT_FALSE(fs::exists(Dir / typed));
    EXPECT_FALSE(Form->Modified);
    Edit();
  }
}

// File > New over work that could not be saved (the report has a second name, so its file is
// not written apart from it): the save's failure is said and the work stays open, with its name
// and modified. Answered No, New replaces the work; Undo brings it back with its file name and
// modified, so Ctrl+S writes it where it came from; Redo gives the new report again.
TEST_F(DesignerFileTest, NewAfterAFailedSaveKeepsTheWorkAndUndoBringsBackItsName) {
  fs::create_directories(Dir / "second");
  const fs::path second = Dir / "second" / "other.rp3";
  fs::create_hard_link(Rose, second);
  const std::string original = ReadWholeFile(Rose);
  Edit();
  const double movedLeft = Find("Memo12")->Left();
  std::string asked, failed;
  DesignerLater([&] {
    asked = ActiveBoxText();
    Key(VK_RETURN);  // Yes, save
    DesignerLater([&] {
      failed = ActiveBoxText();
      Key(VK_RETURN);
    });
  });
  Form->NewReportCmd->Execute();
  EXPECT_NE(asked.find("rose.rp3"), std::string::npos) << asked;
  EXPECT_NE(failed.find(Rose.string() + " has other names"), std::string::npos) << failed;
  EXPECT_EQ(Report->FileName, Rose.string());
  EXPECT_TRUE(Form->Modified);
  ASSERT_NE(Find("Memo12"), nullptr);
  EXPECT_EQ(Find("Memo12")->Left(), movedLeft);
  EXPECT_EQ(ReadWholeFile(Rose), original);
  // The second name goes; New answered No replaces the work.
  fs::remove(second);
  AnswerBox('N');
  Form->NewReportCmd->Execute();
  ASSERT_EQ(Report->FileName, "");
  EXPECT_EQ(Find("Memo12"), nullptr);
  EXPECT_FALSE(Form->Modified);
  Press('Z', TShiftState{ssCtrl});
  EXPECT_EQ(Report->FileName, Rose.string());
  EXPECT_EQ(Form->Caption(), "ZozoDezidu - rose.rp3");
  EXPECT_TRUE(Form->Modified);
  EXPECT_TRUE(Form->SaveCmd->Enabled());
  ASSERT_NE(Find("Memo12"), nullptr);
  EXPECT_EQ(Find("Memo12")->Left(), movedLeft);
  // Redo: the new report, unnamed and unmodified; Undo again, then Ctrl+S writes the work.
  Form->RedoCmd->Execute();
  EXPECT_EQ(Report->FileName, "");
  EXPECT_EQ(Form->Caption(), "ZozoDezidu - Untitled.rp3");
  EXPECT_FALSE(Form->Modified);
  Press('Z', TShiftState{ssCtrl});
  ASSERT_EQ(Report->FileName, Rose.string());
  Press('S', TShiftState{ssCtrl});
  EXPECT_FALSE(Form->Modified);
  EXPECT_EQ(ReadWholeFile(Rose), ReportText(Report.get()));
  EXPECT_NE(ReadWholeFile(Rose), original);
  // Back to the report as it was opened: modified, since its file now holds the work.
  Press('Z', TShiftState{ssCtrl});
  Press('Z', TShiftState{ssCtrl});
  EXPECT_NEAR(Find("Memo12")->Left(), movedLeft - 37.7953, 0.5);
  EXPECT_EQ(Report->FileName, Rose.string());
  EXPECT_TRUE(Form->Modified);
}

// The hidden scraps of a save killed before its rename go when the report is next saved or
// opened; another report's scraps stay.
TEST_F(DesignerFileTest, LeftoversOfAKilledSaveGoOnTheNextSaveOrOpen) {
  // A process that has ended: its temporary files are leftovers. Those of a running one (this
  // process) are not, nor are the hidden files of an earlier version's save of another report.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  const fs::path mine = Dir / ".rose.rp3-0A1B2C3D.tmp", other = Dir / ".other.rp3-0A1B2C3D.tmp";
  const fs::path killed = Dir / (".orvanta-part-" + std::to_string(child) + "-3-rose.rp3");
  const fs::path running = Dir / (".orvanta-part-" + std::to_string(::getpid()) + "-999999-rose.rp3");
  auto scraps = [&] {
    std::ofstream(mine) << "<?xml version=\"1.0\"?><TrptReport";
    std::ofstream(other) << "<?xml";
    std::ofstream(killed) << "<?xml version=\"1.0\"?><TrptRep";
    std::ofstream(running) << "<?xml";
  };
  scraps();
  Edit();
  Press('S', TShiftState{ssCtrl});
  EXPECT_FALSE(Form->Modified);
  EXPECT_FALSE(fs::exists(mine));
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(running));
  scraps();
  Form->OpenReport(Rose.string(), false);
  EXPECT_EQ(Report->FileName, Rose.string());
  EXPECT_FALSE(fs::exists(mine));
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(running));
}

// Save As of a report never saved offers the name its caption shows.
TEST_F(DesignerFileTest, SaveAsOfANewReportOffersTheUntitledName) {
  Form->NewReportCmd->Execute();
  ASSERT_EQ(Report->FileName, "");
  std::string offered;
  DesignerLater([&offered] {
    char text[512] = {};
    GetWindowText(GetFocus(), text, sizeof text);
    offered = text;
    Key(VK_ESCAPE);
  });
  Form->SaveAsCmd->Execute();
  EXPECT_EQ(ExtractFileName(offered), "Untitled.rp3");
  EXPECT_EQ(Report->FileName, "");
}

// A report file on the designer program's command line that cannot be read: the reason shows
// in an error box and the designer opens on an empty report with one page, not bound to the
// damaged file (which stays as it was).
TEST_F(DesignerFileTest, DamagedFileOnTheCommandLineOpensAnEmptyReportAfterABox) {
  const std::string rose = ReadWholeFile(Rose);
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  struct Case {
    const char* Name;
    std::string Content;
  };
  const Case cases[] = {{"truncated.rp3", rose.substr(0, rose.size() / 2)},
                        {"malformed.rp3", "<?xml version=\"1.0\"?>\n<TrptReport><TrptReportPage Name=\"P\"></Oops>"},
                        {"binary.rp3", binary},
                        {"empty.rp3", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path p = Dir / c.Name;
    std::ofstream(p, std::ios::binary) << c.Content;
    TrptReport report(nullptr);
    BoxText.clear();
    AnswerBox(VK_RETURN);
    EXPECT_FALSE(rptOpenReportFile(&report, p.string()));
    rptInstallDesignerTexts();
    EXPECT_NE(BoxText.find(rptGet("dsCantLoad") + " " + p.string()), std::string::npos) << BoxText;
    ASSERT_EQ(report.PageCount(), 1);
    EXPECT_EQ(report.PageAt(0)->Name(), "Page1");
    EXPECT_EQ(report.FileName, "");
    EXPECT_EQ(ReadWholeFile(p), c.Content);
  }
  // The designer opens on such a report; a file that is not there yet is a new report there.
  Form.reset();
  Report = std::make_unique<TrptReport>(nullptr);
  AnswerBox(VK_RETURN);
  EXPECT_FALSE(rptOpenReportFile(Report.get(), (Dir / "empty.rp3").string()));
  Open();
  EXPECT_EQ(Form->Tab->Tabs()->Get(1), "Page1");
  EXPECT_EQ(Form->Caption(), "ZozoDezidu - Untitled.rp3");
  TrptReport fresh(nullptr);
  EXPECT_TRUE(rptOpenReportFile(&fresh, (Dir / "new.rp3").string()));
  EXPECT_EQ(fresh.FileName, (Dir / "new.rp3").string());
}

// The designer program's preview offers the exports of the program's print window: with the
// same filter set made, Ctrl+P's preview lists one Export item per filter.
TEST_F(DesignerFileTest, DesignerPreviewOffersThePrintWindowsExports) {
  rptInstallReportOutput();  // the preview window, as the designer program has it
  TComponent filters(nullptr);
  rptCreateExportFilters(&filters);
  TrptExportFilterCollection& registry = rptExportFilterRegistry();
  ASSERT_EQ(registry.Count(), 8);
  std::vector<std::string> items;
  std::function<void()> look = [&] {
    TrptPreviewForm* shown = nullptr;
    for (int i = 0; i < Screen()->FormCount(); ++i)
      if (auto* f = dynamic_cast<TrptPreviewForm*>(Screen()->Forms(i)))
        if (f->Visible()) shown = f;
    if (!shown) {
      DesignerLater(look);
      return;
    }
    if (items.empty())
      for (int i = 0; i < shown->ExportPopup->Items()->Count(); ++i)
        items.push_back(shown->ExportPopup->Items()->Items(i)->Caption());
    // Closed once the report is built.
    if (shown->Preview->Running()) {
      AdvanceMessageClock(20);
      DesignerLater(look);
      return;
    }
    shown->Close();
  };
  DesignerLater(look);
  Form->PreviewCmd->Execute();
  ASSERT_EQ(items.size(), 8u);
  for (int i = 0; i < registry.Count(); ++i)
    EXPECT_EQ(items[static_cast<size_t>(i)], registry.GetItems(i)->GetMenuCaption() + "...");
}


// Small files stating absurd counts and sizes, opened from the command line and with the
// designer's open command: each opens at once with a box naming what was refused, and the
// designer shows the rest of the report.
TEST_F(DesignerFileTest, HostileFilesOpenWithTheRefusedValueNamed) {
  auto hex = [](const std::string& Bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : Bytes) r += {digits[c >> 4], digits[c & 15]};
    return r;
  };
  auto repeat = [](const std::string& S, int64_t N) {
    std::string r;
    r.reserve(S.size() * static_cast<size_t>(N));
    for (int64_t i = 0; i < N; ++i) r += S;
    return r;
  };
  auto file = [](const std::string& Inside, const std::string& MemoText) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TrptReport Name=\"\">\n<TrptReportPage Name=\"Page1\">\n"
           "<TrptMasterData Name=\"Rows\" t=\"40\" w=\"700\" h=\"30\">\n<TrptMemoView Name=\"Memo1\" l=\"10\" "
           "t=\"2\" w=\"200\" h=\"20\" x=\"" +
           MemoText + "\"/>\n" + Inside + "</TrptMasterData>\n</TrptReportPage>\n</TrptReport>\n";
  };
  // A JPEG picture whose frame header states 65500 x 65500 pixels, as a picture object stores it.
  const std::string jpeg = std::string("\xFF\xD8\xFF\xC0\x00\x0B\x08\xFF\xDC\xFF\xDC\x01\x01\x11\x00\xFF\xD9", 17);
  const std::string graphic = std::string(1, 10) + "TJPEGImage" + std::string{char(jpeg.size()), 0, 0, 0} + jpeg;
  const std::string stored = std::string(1, 4) + "Data" + char(vaBinary) +
                             std::string{char(graphic.size()), 0, 0, 0} + graphic;
  struct Case {
    const char* Name;
    std::string Content;
    std::string Refused;  // in the box
    size_t Objects;
  };
  const Case cases[] = {
      {"picture.rp3",
       file("<TrptPictureView Name=\"Pic\" l=\"300\" w=\"100\" h=\"20\" Picture.PropData=\"" + hex(stored) + "\"/>\n",
            "[Line]"),
       "65500 x 65500 pixels", 4},
      {"lines.rp3", file("", "[Line]" + repeat("&#13;&#10;", rptMaxTextLines + 10)),
       "Too many lines: Text holds " + std::to_string(rptMaxTextLines + 10), 3},
      {"nested.rp3", file(repeat("<TrptMemoView>", 1500) + repeat("</TrptMemoView>", 1500), "[Line]"),
       "the file nests 1503 levels", 1024},
      {"objects.rp3", file(repeat("<TrptMemoView/>", rptMaxObjects + 500), "[Line]"),
       "the file holds " + std::to_string(rptMaxObjects + 503), size_t(rptMaxObjects)},
      // A font height the inspector refuses (size 0: the text drew as a blot), and one that is
      // no number: each named with its object and attribute.
      {"fontheight.rp3",
       file("<TrptMemoView Name=\"Memo2\" l=\"300\" w=\"100\" h=\"20\" Font.Height=\"0\" x=\"KEEP-C\"/>\n", "[Line]"),
       "Memo2: Invalid property value: Font.Height=\"0\": Height takes -1333 to -1", 4},
      {"fontnan.rp3",
       file("<TrptMemoView Name=\"Memo2\" l=\"300\" w=\"100\" h=\"20\" Font.Height=\"NaN\" x=\"KEEP-C\"/>\n", "[Line]"),
       "Memo2: Invalid property value: Font.Height=\"NaN\": 'NaN' is not a valid integer value", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path p = Dir / c.Name;
    std::ofstream(p, std::ios::binary) << c.Content;
    // From the command line.
    {
      TrptReport report(nullptr);
      BoxText.clear();
      AnswerBox(VK_RETURN);
      EXPECT_TRUE(rptOpenReportFile(&report, p.string()));
      EXPECT_NE(BoxText.find(c.Refused), std::string::npos) << BoxText;
      EXPECT_EQ(report.GetAllObjects().size(), c.Objects);
      ASSERT_NE(report.FindObject("Memo1"), nullptr);
      EXPECT_EQ(report.FileName, p.string());
    }
    // With the designer's open command, over the report it shows.
    BoxText.clear();
    AnswerBox(VK_RETURN);
    Form->OpenReport(p.string(), false);
    EXPECT_NE(BoxText.find(c.Refused), std::string::npos) << BoxText;
    EXPECT_EQ(Report->FileName, p.string());
    EXPECT_EQ(Report->GetAllObjects().size(), c.Objects);
    ASSERT_NE(Find("Memo1"), nullptr);
    EXPECT_EQ(Form->Tab->Tabs()->Get(1), "Page1");
    EXPECT_EQ(Form->Caption(), std::string("ZozoDezidu - ") + c.Name);
  }
}

namespace {

// The report of a newer version the tests' data holds: an attribute of this version's report,
// page, band and text object (two on Memo1, one into its Highlight) unknown, and an object of
// a class this version lacks between Memo1 and Memo2.
struct TNewerAttr {
  const char* Element;
  const char* Attr;
  const char* Value;
};
const TNewerAttr kNewerAttrs[] = {{"TrptReport", "QuantumOptions.Mode", "2"}, {"TrptReportPage", "Watermark3D", "on"},
                                  {"TrptMasterData", "StickyFooter", "True"}, {"Memo1", "FutureGlow", "3"},
                                  {"Memo1", "Highlight.Sparkle", "True"}};

fs::path NewerVersionData() {
  const char* src = std::getenv("ORVANTA_SOURCE_DIR");
  return fs::path(src ? src : ".") / "tests/report/designer/data/newer-version.rp3";
}

// The opening tag of the element of a saved report that holds What (its class name, or
// Name="What").
std::string SavedTag(const std::string& Saved, const std::string& What) {
  size_t at = Saved.find("<" + What + " ");
  if (at == std::string::npos) at = Saved.rfind('<', Saved.find("Name=\"" + What + "\""));
  if (at == std::string::npos) return std::string();
  return Saved.substr(at, Saved.find('>', at) - at);
}

}  // namespace

// A report written by a newer version, opened, edited as a person does and saved with Ctrl+S:
// the box named every unknown attribute and class; the file written holds each attribute on its
// element as it was read, the unknown object where it stood with all of it, the file's version
// and its mode, and nothing was asked. An undo and another edit keep it all too.
TEST_F(DesignerFileTest, AReportOfANewerVersionKeepsItsNewerContentThroughASave) {
  const fs::path p = Dir / "newer.rp3";
  fs::copy_file(NewerVersionData(), p);
  fs::permissions(p, fs::perms(0640));
  const std::string original = ReadWholeFile(p);
  AnswerBox(VK_RETURN);
  Form->OpenReport(p.string(), false);
  for (const TNewerAttr& a : kNewerAttrs)
    EXPECT_NE(BoxText.find(std::string(a.Attr) + "=\"" + a.Value + "\""), std::string::npos) << a.Attr << "\n" << BoxText;
  EXPECT_NE(BoxText.find("TrptHologramView (Holo1), kept as it is"), std::string::npos) << BoxText;
  EXPECT_NE(BoxText.find("written by version 9.2"), std::string::npos) << BoxText;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round ? "after an undo and another edit" : "one edit");
    if (round) Press('Z', TShiftState{ssCtrl});
    Edit("Memo2");
    BoxText.clear();
    AnswerBox(VK_ESCAPE);  // a box would show here: none must
    Press('S', TShiftState{ssCtrl});
    EXPECT_EQ(BoxText, "");
    for (TTimer* t : DesignerLaterTimers()) delete t;
    DesignerLaterTimers().clear();
    EXPECT_FALSE(Form->Modified);
    const std::string saved = ReadWholeFile(p);
    ASSERT_NE(saved, original);
    for (const TNewerAttr& a : kNewerAttrs) {
      EXPECT_NE(SavedTag(saved, a.Element).find(std::string(" ") + a.Attr + "=\"" + a.Value + "\""), std::string::npos)
          << a.Element << " " << a.Attr << "\n" << saved;
    }
    EXPECT_NE(SavedTag(saved, "TrptReport").find(" Version=\"9.2\""), std::string::npos) << saved;
    const size_t memo1 = saved.find("Name=\"Memo1\""), holo = saved.find("<TrptHologramView "),
                 memo2 = saved.find("Name=\"Memo2\"");
    ASSERT_NE(holo, std::string::npos) << saved;
    EXPECT_LT(memo1, holo);
    EXPECT_LT(holo, memo2);
    EXPECT_EQ(SavedTag(saved, "TrptHologramView"),
              "<TrptHologramView Name=\"Holo1\" Left=\"10\" Top=\"40\" Width=\"100\" Height=\"20\" Depth=\"7\"/");
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

// A newer report whose file held what this version cannot keep (a value it refuses): Ctrl+S
// asks first and names it; No leaves the file as it was and the report modified; Yes saves it,
// with what could be kept. The next save asks nothing, and Save As of another name never did.
TEST_F(DesignerFileTest, ASaveOverANewerFileThatWouldLoseSomethingAsksFirst) {
  const fs::path p = Dir / "refused.rp3";
  std::string text = ReadWholeFile(NewerVersionData());
  text.replace(text.find("Memo.Text=\"KEEP-2"), 10, "HAlign=\"haDistributed\" Memo.Text=\"KEEP-2");
  std::ofstream(p, std::ios::binary) << text;
  AnswerBox(VK_RETURN);
  Form->OpenReport(p.string(), false);
  // Save As of another name: the file chosen is replaced whole (the dialog asks when it exists).
  Edit("Memo2");
  const fs::path other = Dir / "other-name.rp3";
  BoxText.clear();
  DesignerLater([other] { TypeFileName(other.string()); });
  Form->SaveAsCmd->Execute();
  EXPECT_EQ(BoxText, "");
  ASSERT_TRUE(fs::exists(other));
  EXPECT_NE(ReadWholeFile(other).find("FutureGlow=\"3\""), std::string::npos);
  // Over the file read: asked; No, then Yes.
  AnswerBox(VK_RETURN);
  Form->OpenReport(p.string(), false);
  Edit("Memo2");
  for (const UINT answer : {UINT('N'), UINT(VK_RETURN)}) {
    SCOPED_TRACE(answer == 'N' ? "No" : "Yes");
    BoxText.clear();
    AnswerBox(answer);
    Press('S', TShiftState{ssCtrl});
    EXPECT_NE(BoxText.find("refused.rp3"), std::string::npos) << BoxText;
    EXPECT_NE(BoxText.find("9.2"), std::string::npos) << BoxText;
    EXPECT_NE(BoxText.find("Memo2: Invalid property value: HAlign=\"haDistributed\""), std::string::npos) << BoxText;
    if (answer == 'N') {
      EXPECT_EQ(ReadWholeFile(p), text);
      EXPECT_TRUE(Form->Modified);
    } else {
      const std::string saved = ReadWholeFile(p);
      EXPECT_NE(saved, text);
      EXPECT_EQ(saved.find("haDistributed"), std::string::npos);
      EXPECT_NE(saved.find("FutureGlow=\"3\""), std::string::npos);
      EXPECT_FALSE(Form->Modified);
    }
  }
  Edit("Memo2");
  BoxText.clear();
  AnswerBox(VK_ESCAPE);  // a box would show here: none must
  Press('S', TShiftState{ssCtrl});
  EXPECT_EQ(BoxText, "");
  EXPECT_FALSE(Form->Modified);
}
