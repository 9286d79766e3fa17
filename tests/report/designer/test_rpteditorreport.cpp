// The page, data band, group, report settings, report datasets and tab order dialogs: what they
// show, OK and Cancel through the modal loop, and values that do not read as numbers.
#include <gtest/gtest.h>

#include "platform/rtl/inifiles.h"
#include "report/core/rptoptions.h"
#include "report/core/rptres.h"
#include "report/designer/rpteditorreport.h"
#include "report/output/rptprinters.h"
#include "tests/report/designer/dialogtest.h"

namespace {

// The tests run each report dialog against the fixture's report, page, data band and datasets, and
// check what it shows, what OK writes and what a refusal or Cancel leaves alone. The lambda given
// to RunModal acts as the user while the dialog is open; the report is checked once the loop has
// ended. SetUp selects the PDF printer by name first, because the page dialog's paper list is
// compared with the current printer's. A fatal failure there keeps the test body from running. The
// page tests compare snapshots taken before and after, and the helper for subreports adds a second
// page that must follow the first.
class ReportDialogs : public DialogFixture {
protected:
  void SetUp() override {
    DialogFixture::SetUp();
    TrptPrinters* p = rptGlobalPrinters();
    p->SetPrinterIndex(p->IndexOf("PDF file"));
    ASSERT_GE(p->PrinterIndex(), 0);
  }
  // A subreport on the data band with a page of its own.
  TrptReportPage* AddSubreport() {
    auto* sub = new TrptReportPage(Report.get());
    sub->SetName("Page2");
    sub->SetParent(Report.get());
    auto* s = new TrptSubreport(Report.get());
    s->SetName("Subreport1");
    s->SetParent(Data);
    // The link from the object on the band to the page is what makes the page a subreport's page.
    // Both objects have the report as their owner, and the tests do not delete them.
    s->SetPage(sub);
    return sub;
  }
};

// Snapshot of the page values the dialog can write, taken before it opens and compared after it
// closes. A new page setting needs a member here and an entry in the constructor's list, or the
// tests will not notice that it changed.
struct PageState {
  Extended W, H, L, T, R, B, ColumnWidth;
  int Size, Columns;
  bool Prev;
  TrptDuplexMode Duplex;
  std::string Positions;
  explicit PageState(TrptReportPage* P)
      : W(P->PaperWidth()), H(P->PaperHeight()), L(P->LeftMargin), T(P->TopMargin), R(P->RightMargin),
        B(P->BottomMargin), ColumnWidth(P->ColumnWidth), Size(P->PaperSize()), Columns(P->Columns()),
        Prev(P->PrintOnPreviousPage), Duplex(P->Duplex), Positions(P->ColumnPositions()->Text()) {}
  // Compares every member, the measures exactly and without tolerance. That suits these tests, as
  // an untouched page must hold the very same numbers; a value that went through the edit boxes
  // and was rounded would differ.
  bool operator==(const PageState&) const = default;
};

TEST_F(ReportDialogs, PageDialogShowsThePageAndSetsColumns) {
  TrptPageEditorForm f(nullptr);
  f.Page = Page;
  TrptCustomPrinter* printer = rptGlobalPrinters()->GetPrinter();
  RunModal(&f, [&] {
    EXPECT_EQ(f.SizeCB->ItemIndex(), printer->IndexOfPaper(9));
    // The page stores millimetres and the dialog shows centimetres here: 210 becomes 21 and 297
    // becomes 29.70. Whole numbers appear without decimals, others with two.
    EXPECT_EQ(f.WidthE->Text(), "21");
    EXPECT_EQ(f.HeightE->Text(), "29.70");
    EXPECT_EQ(f.LeftE->Text(), "1");
    EXPECT_EQ(f.UnitLabels[0]->Caption(), rptGet("uCm"));
    EXPECT_TRUE(f.PortraitImg->Visible());
    EXPECT_FALSE(f.LandscapeImg->Visible());
    // Three columns on 210 mm less 2 x 10 mm.
    f.ColumnsUD->SetPosition(3);
    // The column width follows the typed count at once: 190 mm shared by three is 63.33 mm, shown
    // as 6.33.
    f.ColumnsE->SetText("3");
    EXPECT_EQ(f.ColumnWidthE->Text(), "6.33");
    ASSERT_EQ(f.ColumnPositionsM->Lines()->Count(), 3);
    EXPECT_EQ(f.ColumnPositionsM->Lines()->Strings(1), "6.33");
    // Twice the shown 6.33 would be 12.66. The expected 12.67 comes from 126.67 mm, so positions
    // are built from the unrounded width.
    EXPECT_EQ(f.ColumnPositionsM->Lines()->Strings(2), "12.67");
    // Typing a size switches the list to its first entry.
    f.WidthE->SetText("20");
    EXPECT_EQ(f.SizeCB->ItemIndex(), 0);
    f.CancelB->Click();
  });
  // A size the printer does not offer opens on the custom entry.
  Page->SetPaperWidth(123);
  TrptPageEditorForm g(nullptr);
  g.Page = Page;
  RunModal(&g, [&] {
    // 123 mm was set straight on the page, so the dialog has to find the custom entry by itself
    // when it opens.
    EXPECT_EQ(g.SizeCB->ItemIndex(), printer->IndexOfPaper(256));
    EXPECT_EQ(g.WidthE->Text(), "12.30");
    g.CancelB->Click();
  });
}

TEST_F(ReportDialogs, PageDialogOkWritesThePageAndItsSubreports) {
  TrptReportPage* sub = AddSubreport();
  // The unit has to be set before the dialog opens, since the boxes are filled in that unit. 210
  // mm then reads 8.27.
  rptDialogServices().Units = [] { return 1; };  // inches
  TrptPageEditorForm f(nullptr);
  f.Page = Page;
  const TModalResult r = RunModal(&f, [&] {
    EXPECT_EQ(f.WidthE->Text(), "8.27");
    // The paper entry is chosen before the sizes are typed, so the typed 8 and 10,5 are the last
    // word on width and height.
    f.SizeCB->SetItemIndex(f.SizeCB->Items()->IndexOf(rptGlobalPrinters()->GetPrinter()->Papers->Strings(0)));
    f.WidthE->SetText("8");
    f.HeightE->SetText("10,5");
    f.LeftE->SetText("0.5");
    f.BottomE->SetText("1");
    f.ColumnsE->SetText("2");
    f.PrintOnPrevCB->SetChecked(true);
    // The duplex modes in the dialog's language, in the page's order.
    ASSERT_EQ(f.DuplexCB->Items()->Count(), 3);
    EXPECT_EQ(f.DuplexCB->Items()->Strings(0), "无");
    EXPECT_EQ(f.DuplexCB->Items()->Strings(1), "垂直");
    EXPECT_EQ(f.DuplexCB->Items()->Strings(2), "水平");
    f.DuplexCB->SetItemIndex(1);
    f.OkB->Click();
  });
  EXPECT_EQ(r, mrOk);
  // The dialog was given the first page only. The subreport's page must end up with the same
  // paper, margins, columns and duplex mode.
  for (TrptReportPage* p : {Page, sub}) {
    EXPECT_NEAR(p->PaperWidth(), 8 * 25.4, 1e-6) << p->Name();
    EXPECT_NEAR(p->PaperHeight(), 10.5 * 25.4, 1e-6);
    EXPECT_EQ(p->PaperSize(), 256);
    EXPECT_NEAR(p->LeftMargin, 12.7, 1e-6);
    EXPECT_NEAR(p->BottomMargin, 25.4, 1e-6);
    EXPECT_EQ(p->Columns(), 2);
    ASSERT_EQ(p->ColumnPositions()->Count(), 2);
    // Positions are stored as text in millimetres. The width of 8 inches less margins of 0.5 and
    // 0.39, halved, gives about 90.3 mm. The 0.39 is a rounded 10 mm; exact figures give 90.25,
    // hence the wide tolerance of 0.2.
    EXPECT_NEAR(StrToFloat(p->ColumnPositions()->Strings(1)), (8 - 0.5 - 0.39) / 2 * 25.4, 0.2);
    EXPECT_TRUE(p->PrintOnPreviousPage);
    EXPECT_EQ(p->Duplex, dmVertical);
  }
}

// A field that does not read as a number: the dialog stays open, says which field, and OK
// later or Cancel leaves every value of the page as it was.
TEST_F(ReportDialogs, PageDialogNeverHalfAppliesAnUnreadableValue) {
  // Label is the number of the text that names the field, and the message must contain that text.
  // The four fields sit in different places of the dialog, so a check that ran only after some
  // values had been written would be caught.
  struct Case {
    const char* Field;
    int Label;
  } cases[] = {{"Width", 2705}, {"Bottom", 2712}, {"ColumnWidth", 2714}, {"Positions", 2703}};
  for (const Case& c : cases) {
    Errors.clear();
    const PageState before(Page);
    TrptPageEditorForm f(nullptr);
    f.Page = Page;
    bool stayed = false;
    RunModal(&f, [&] {
      f.HeightE->SetText("25");  // a valid change before the bad one
      f.LeftE->SetText("2");
      // Null stands for the positions memo, which is not a TEdit and gets its text separately
      // below.
      TEdit* bad = std::string(c.Field) == "Width" ? f.WidthE
                   : std::string(c.Field) == "Bottom" ? f.BottomE
                   : std::string(c.Field) == "ColumnWidth" ? f.ColumnWidthE
                                                            : nullptr;
      if (bad) bad->SetText("1,2,3x");
      else f.ColumnPositionsM->SetText("0\r\n1,2,3x\r\n");
      f.OkB->Click();
      stayed = f.ModalResult() == mrNone;
      f.CancelB->Click();
    });
    EXPECT_TRUE(stayed) << c.Field;
    ASSERT_EQ(Errors.size(), 1u) << c.Field;
    EXPECT_NE(Errors[0].find("1,2,3x"), std::string::npos) << Errors[0];
    EXPECT_NE(Errors[0].find(rptTextById(c.Label)), std::string::npos) << Errors[0];
    // The height of 25 and the left margin of 2 were readable, yet neither may have reached the
    // page.
    EXPECT_TRUE(PageState(Page) == before) << c.Field;
    // The same bad value through Apply: refused, nothing written.
    TrptPageEditorForm g(nullptr);
    g.Page = Page;
    g.Show();
    g.TopE->SetText("abc");
    // Apply is called directly, outside the modal loop. Its result of false is the sign of refusal
    // for callers that do not look at ModalResult.
    EXPECT_FALSE(g.Apply());
    g.Hide();
    EXPECT_TRUE(PageState(Page) == before);
  }
}

// The list holds "not assigned", an entry for a single row, and then the datasets by name:
// Customers at 2 and Orders at 3. A row count of 1 opens on entry 1; counts of 0 and 5 both open
// on entry 0. Choosing a dataset sets the row count to 0, and confirming entry 0 does the same, so
// the 5 is lost on OK.
TEST_F(ReportDialogs, DataBandDialogChoosesDataSetOrLines) {
  struct Case {
    TrptDataSet* DataSet;
    int RowCount;
    int Shown;   // list entry when opened
    int Choose;  // entry chosen, then OK
    bool WantDataSetIsCustomers;
    int WantRows;
  } cases[] = {
      {nullptr, 1, 1, 2, true, 0},
      {nullptr, 0, 0, 1, false, 1},
      {nullptr, 5, 0, 0, false, 0},
  };
  for (const Case& c : cases) {
    Data->SetDataSet(c.DataSet);
    Data->SetRowCount(c.RowCount);
    TrptDataBandEditorForm f(nullptr);
    f.DataBand = Data;
    RunModal(&f, [&] {
      EXPECT_EQ(f.DataSetsLB->ItemIndex(), c.Shown);
      ASSERT_EQ(f.DataSetsLB->Items()->Count(), 4);
      EXPECT_EQ(f.DataSetsLB->Items()->Strings(0), rptGet("dbNotAssigned"));
      EXPECT_EQ(f.DataSetsLB->Items()->Strings(2), "Customers");  // sorted by name
      f.DataSetsLB->SetItemIndex(c.Choose);
      f.OkB->Click();
    });
    // Compares two truth values, so the line also fails when Customers is set where none was
    // wanted. The next line then rules out any other dataset.
    EXPECT_EQ(Data->DataSet() == Customers, c.WantDataSetIsCustomers);
    if (!c.WantDataSetIsCustomers) { EXPECT_EQ(Data->DataSet(), nullptr); }
    EXPECT_EQ(Data->RowCount(), c.WantRows);
  }
  // Cancel changes nothing; a double click is OK.
  TrptDataBandEditorForm f(nullptr);
  f.DataBand = Data;
  RunModal(&f, [&] {
    f.DataSetsLB->SetItemIndex(3);
    f.CancelB->Click();
  });
  EXPECT_EQ(Data->DataSet(), nullptr);
  TrptDataBandEditorForm g(nullptr);
  g.DataBand = Data;
  RunModal(&g, [&] {
    g.DataSetsLB->SetItemIndex(3);
    // The handler is called directly, as a double click would do. No OK is pressed in this run, so
    // the handler itself must end the loop and store entry 3.
    g.DataSetsLB->OnDblClick(g.DataSetsLB);
  });
  EXPECT_EQ(Data->DataSet(), Orders);
}

// A condition that is exactly a known dataset and a field opens in field mode, and so does an
// empty one, with Customers shown and no field. A longer expression, or a dataset name that is not
// known such as Nowhere, opens in expression mode with its text unchanged.
TEST_F(ReportDialogs, GroupDialogOpensByConditionAndBuildsIt) {
  auto* group = new TrptGroupHeader(Report.get());
  group->SetName("GroupHeader1");
  group->SetParent(Page);
  struct Case {
    const char* Condition;
    bool FieldMode;
    const char* DataSet;
    const char* Field;
  } cases[] = {
      {"Customers.\"Company\"", true, "Customers", "Company"},
      {"", true, "Customers", ""},
      {"<Orders.\"Total\"> > 5", false, "", ""},
      {"Nowhere.\"Company\"", false, "", ""},
  };
  for (const Case& c : cases) {
    group->Condition = c.Condition;
    TrptGroupEditorForm f(nullptr);
    f.GroupHeader = group;
    RunModal(&f, [&] {
      EXPECT_EQ(f.DataFieldRB->Checked(), c.FieldMode) << c.Condition;
      EXPECT_EQ(f.DataSetCB->Enabled(), c.FieldMode);
      EXPECT_EQ(f.ExpressionE->Enabled(), !c.FieldMode);
      if (c.FieldMode) {
        EXPECT_EQ(f.DataSetCB->Text(), c.DataSet);
        EXPECT_EQ(f.DataFieldCB->Text(), c.Field);
      } else {
        EXPECT_EQ(f.ExpressionE->Text(), c.Condition);
      }
      f.CancelB->Click();
    });
    EXPECT_EQ(group->Condition, c.Condition);
  }
  TrptGroupEditorForm f(nullptr);
  f.GroupHeader = group;
  RunModal(&f, [&] {
    // The loop left the group with the Nowhere condition, so this dialog opens in expression mode
    // and has to be switched. Each handler is called after its control is set: first the mode,
    // then the dataset, and the field text last.
    f.DataFieldRB->SetChecked(true);
    f.ModeChanged();
    f.DataSetCB->SetItemIndex(f.DataSetCB->Items()->IndexOf("Orders"));
    f.DataSetChanged();
    f.DataFieldCB->SetText("OrderNo");
    f.KeepTogetherCB->SetChecked(true);
    f.StartNewPageCB->SetChecked(true);
    f.OutlineCB->SetChecked(true);
    f.OkB->Click();
  });
  EXPECT_EQ(group->Condition, "Orders.\"OrderNo\"");
  // With the outline box checked, OK writes the built condition into the outline text as well.
  EXPECT_EQ(group->OutlineText, "Orders.\"OrderNo\"");
  EXPECT_TRUE(group->KeepTogether);
  EXPECT_TRUE(group->StartNewPage);
}

// Sizes and counts no page can have are refused like unreadable ones: the dialog stays open, the
// message names the value and the field, the page is untouched. A huge column count typed makes
// no list of positions meanwhile.
TEST_F(ReportDialogs, PageDialogRefusesSizesAndCountsNoPageCanHave) {
  // These texts do read as numbers, unlike those of the earlier test, so only a range check can
  // refuse them. A Label of 0 means that the field's caption is not checked for that case, just
  // the quoted value.
  struct Case {
    const char* Field;
    const char* Typed;
    int Label;
  } cases[] = {{"Width", "1e9", 2705},      {"Bottom", "-5", 2712},       {"ColumnWidth", "1e12", 2714},
               {"Columns", "100000", 0},    {"Columns", "100000000", 0}, {"Columns", "-1", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Field) + " " + c.Typed);
    Errors.clear();
    const PageState before(Page);
    TrptPageEditorForm f(nullptr);
    f.Page = Page;
    bool stayed = false;
    int positions = -1;
    RunModal(&f, [&] {
      const std::string field = c.Field;
      TEdit* bad = field == "Width" ? f.WidthE : field == "Bottom" ? f.BottomE : field == "ColumnWidth" ? f.ColumnWidthE
                                                                                                      : f.ColumnsE;
      bad->SetText(c.Typed);
      // The count is read after typing and before OK, since the list is rebuilt while the user
      // types. With 100000000 in the box it must still hold at most 100 lines.
      positions = f.ColumnPositionsM->Lines()->Count();
      f.OkB->Click();
      stayed = f.ModalResult() == mrNone;
      f.CancelB->Click();
    });
    EXPECT_TRUE(stayed);
    EXPECT_LE(positions, 100);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_NE(Errors[0].find(std::string("'") + c.Typed + "'"), std::string::npos) << Errors[0];
    if (c.Label) {
      EXPECT_NE(Errors[0].find(rptTextById(c.Label)), std::string::npos) << Errors[0];
    }
    EXPECT_TRUE(PageState(Page) == before);
  }
}

// Copies no printer makes are refused with the value named; nothing is written.
TEST_F(ReportDialogs, ReportSettingsRefuseImpossibleCopies) {
  // The starting value of 2 is none of the typed values, so a refused text that was written after
  // all would show.
  Report->PrintOptions()->Copies = 2;
  for (const char* typed : {"0", "-3", "100000000"}) {
    SCOPED_TRACE(typed);
    Errors.clear();
    TrptReportEditorForm f(nullptr);
    f.Report = Report.get();
    bool stayed = false;
    RunModal(&f, [&] {
      f.CopiesE->SetText(typed);
      f.OkB->Click();
      stayed = f.ModalResult() == mrNone;
      f.CancelB->Click();
    });
    EXPECT_TRUE(stayed);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_NE(Errors[0].find(std::string("'") + typed + "'"), std::string::npos) << Errors[0];
    EXPECT_EQ(Report->PrintOptions()->Copies, 2);
  }
}

TEST_F(ReportDialogs, ReportSettingsWriteAllOrNothing) {
  // This pointer is used again after each dialog closes, so the checks rely on OK changing the
  // options in place.
  TrptReportOptions* o = Report->ReportOptions();
  o->Name = "Picking sheet";
  o->VersionMajor = "1";
  Report->PrintOptions()->Copies = 2;
  // Copies that are no number: refused with the field named, nothing written.
  TrptReportEditorForm f(nullptr);
  f.Report = Report.get();
  bool stayed = false;
  RunModal(&f, [&] {
    EXPECT_EQ(f.NameE->Text(), "Picking sheet");
    EXPECT_EQ(f.CopiesE->Text(), "2");
    EXPECT_EQ(f.PrintersLB->ItemIndex(), 0);  // the default entry
    f.NameE->SetText("Changed");
    f.DoublePassCB->SetChecked(true);
    // Name and double pass were changed before this and are valid. Both must stay unwritten when
    // the copies cannot be read, which means that OK reads everything before it writes anything.
    f.CopiesE->SetText("two");
    f.OkB->Click();
    stayed = f.ModalResult() == mrNone;
    f.CancelB->Click();
  });
  EXPECT_TRUE(stayed);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find("'two'"), std::string::npos);
  EXPECT_NE(Errors[0].find(rptTextById(4704)), std::string::npos);
  EXPECT_EQ(o->Name, "Picking sheet");
  EXPECT_FALSE(Report->EngineOptions()->DoublePass);
  EXPECT_EQ(Report->PrintOptions()->Copies, 2);

  TrptReportEditorForm g(nullptr);
  g.Report = Report.get();
  RunModal(&g, [&] {
    g.PrintersLB->SetItemIndex(g.PrintersLB->Items()->IndexOf("PDF file"));
    // Spaces around the number are accepted: " 3 " is stored as 3.
    g.CopiesE->SetText(" 3 ");
    g.CollateCB->SetChecked(false);
    g.PasswordE->SetText("secret");
    g.NameE->SetText("Changed");
    g.AuthorE->SetText("Studio");
    // The line break splits the text, so the description must hold two lines afterwards.
    g.DescriptionM->SetText("line 1\r\nline 2");
    g.MajorE->SetText("2");
    g.BuildE->SetText("17");
    g.PrintIfEmptyCB->SetChecked(false);
    g.OkB->Click();
  });
  EXPECT_EQ(Report->PrintOptions()->Printer, "PDF file");
  EXPECT_EQ(Report->PrintOptions()->Copies, 3);
  EXPECT_FALSE(Report->PrintOptions()->Collate);
  EXPECT_FALSE(Report->EngineOptions()->PrintIfEmpty);
  EXPECT_EQ(o->Password, "secret");
  EXPECT_EQ(o->Name, "Changed");
  EXPECT_EQ(o->Author, "Studio");
  EXPECT_EQ(o->Description()->Count(), 2);
  EXPECT_EQ(o->VersionMajor, "2");
  EXPECT_EQ(o->VersionBuild, "17");
}

TEST_F(ReportDialogs, ReportDataSetsAndConnections) {
  TrptReportDataForm f(nullptr);
  f.Report = Report.get();
  RunModal(&f, [&] {
    ASSERT_EQ(f.DataSetsLB->Items()->Count(), 2);
    EXPECT_TRUE(f.DataSetsLB->Checked(0));
    EXPECT_TRUE(f.DataSetsLB->Checked(1));
    // OK turns the check marks into the report's dataset list. Without its mark, Orders is dropped
    // and Customers is the only entry left.
    f.DataSetsLB->SetChecked(f.DataSetsLB->Items()->IndexOf("Orders"), false);
    f.OkB->Click();
  });
  ASSERT_EQ(Report->DataSets()->Count(), 1);
  EXPECT_EQ(Report->DataSets()->Items(0)->DataSet(), Customers);

  {
    // The braces destroy the settings store before the second dialog opens, so nothing written
    // here is still held by an open store.
    std::unique_ptr<TCustomIniFile> ini(Report->OpenSettingsStore());
    ini->WriteString("Connections", "Main", "main.db");
    ini->WriteString("Connections", "Backup", "backup.db");
  }
  // The stored name differs from "Main" in letter case only, and the dialog must still check that
  // entry.
  Report->ReportOptions()->SetConnectionName("MAIN");
  // Must be set before the dialog is created below. In this mode the same form lists connections
  // under another caption, not the datasets.
  rptDialogServices().Standalone = [] { return true; };
  TrptReportDataForm g(nullptr);
  g.Report = Report.get();
  RunModal(&g, [&] {
    EXPECT_EQ(g.Caption(), rptTextById(5800));
    const int main = g.DataSetsLB->Items()->IndexOf("Main"), backup = g.DataSetsLB->Items()->IndexOf("Backup");
    EXPECT_TRUE(g.DataSetsLB->Checked(main));
    g.DataSetsLB->SetItemIndex(backup);
    g.DataSetsLB->SetChecked(backup, true);
    // The click handler is called by hand after the entry is selected and checked. It clears the
    // mark on Main, so that just one connection stays checked and OK has a single name to store.
    g.DataSetsLB->OnClickCheck(g.DataSetsLB);
    EXPECT_FALSE(g.DataSetsLB->Checked(main));
    g.OkB->Click();
  });
  EXPECT_EQ(Report->ReportOptions()->ConnectionName(), "Backup");
}

// A dialog control over an edit box (windowed) or a label (not windowed).
class TestControl : public TrptDialogControl {
public:
  // The flag decides whether the tab order dialog lists the control: those over an edit box
  // appear, the one over a label does not.
  TestControl(TComponent* Owner, bool Windowed) : TrptDialogControl(Owner) {
    if (Windowed) SetControl(new TEdit(nullptr));
    else SetControl(new TLabel(nullptr));
  }
};

TEST_F(ReportDialogs, TabOrderMovesAndCancelRestores) {
  auto* dialog = new TrptDialogPage(Report.get());
  dialog->SetName("DialogPage1");
  dialog->SetParent(Report.get());
  std::vector<TrptComponent*> made;
  for (const char* n : {"Edit1", "Label1", "Edit2", "Edit3"}) {
    // The first letter of the name picks the kind, so names beginning with E are windowed and
    // Label1 is not.
    auto* c = new TestControl(Report.get(), n[0] == 'E');
    c->SetName(n);
    c->SetParent(dialog);
    made.push_back(c);
  }
  // A copy of the list, not a reference, because the dialog reorders the page's own list while it
  // is open.
  const std::vector<TrptComponent*> before = dialog->Objects;
  TrptTabOrderEditorForm f(nullptr);
  f.Container = dialog;
  RunModal(&f, [&] {
    ASSERT_EQ(f.ControlsLB->Items()->Count(), 3);  // the label has no window
    EXPECT_EQ(f.ControlsLB->Items()->Strings(0), "Edit1: " + made[0]->GetKindCaption());
    f.ControlsLB->SetItemIndex(2);
    f.UpB->Click();
    f.UpB->Click();
    EXPECT_EQ(f.ControlsLB->ItemIndex(), 0);
    // The move has already reached the page before OK. Cancel therefore has to put the old order
    // back, Label1 included, which the comparison with the copy checks.
    EXPECT_EQ(dialog->Objects[0]->Name(), "Edit3");
    f.CancelB->Click();
  });
  EXPECT_EQ(dialog->Objects, before);
  TrptTabOrderEditorForm g(nullptr);
  g.Container = dialog;
  RunModal(&g, [&] {
    g.ControlsLB->SetItemIndex(0);
    // Moves Edit1 down one step in the list, which is two places on the page because Label1 lies
    // between. Edit1 and Edit2 trade places 0 and 2, and the label keeps place 1.
    g.DownB->Click();
    g.OkB->Click();
  });
  std::vector<std::string> names;
  for (TrptComponent* c : dialog->Objects) names.push_back(c->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"Edit2", "Label1", "Edit1", "Edit3"}));
}

// Nothing is edited, so the picture shows the dialog as it opens on the fixture's page with the
// printer chosen in SetUp.
TEST_F(ReportDialogs, GoldenPageDialog) {
  TrptPageEditorForm f(nullptr);
  f.Page = Page;
  f.Show();
  Pump();
  ExpectGolden(f.Handle(), "dialog_page.png");
}

}  // namespace
