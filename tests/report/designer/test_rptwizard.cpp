// The new-item chooser and the report wizards in the designer window: a list report with a group
// built over a SQLite join (customers and their orders) that prepares and prints to PDF; Cancel
// leaving the report as it was; the layout rules (fitting columns, groups, columnar, dot-matrix).
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "platform/vcl/adodb.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/comctrls_list.h"
#include "report/core/rptdataset.h"
#include "report/core/rptdbset.h"
#include "report/core/rptdmp.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptregistry.h"
#include "report/core/rptres.h"
#include "report/core/rptstyles.h"
#include "report/designer/rptnewitem.h"
#include "report/designer/rptwizard.h"
#include "report/output/rptexportpdf.h"
#include "tests/report/designer/designerwindowtest.h"
#include "tests/support/tools.h"

namespace {

// Customers and their orders in a SQLite file, and the report dataset "Orders" over the join,
// on a data module (a form the designer finds datasets on).
class WizardFixture : public DesignerWindowFixture {
protected:
  void SetUp() override {
    rptInstallEngine();
    DesignerWindowFixture::SetUp();
    Db = (Dir / "shop.db").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Db.c_str(), &db), SQLITE_OK);
    for (const char* sql :
         {"create table customers (id integer primary key, company varchar(30), city varchar(20))",
          "create table orders (orderno integer primary key, custid integer, item varchar(24), amount integer)",
          "insert into customers values (1, 'Action Club', 'Sarasota'), (2, 'Blue Spar', 'Kapaa')",
          "insert into orders values (1001, 1, 'Diving mask', 40), (1002, 1, 'Fins', 25),"
          " (1003, 2, 'Wetsuit', 180), (1004, 2, 'Snorkel', 12), (1005, 2, 'Weight belt', 30)"})
      ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(db);
    Module = std::make_unique<TForm>(nullptr);
    Conn = new TADOConnection(Module.get());
    Conn->SetLoginPrompt(false);
    Conn->SetConnectionString("Provider=SQLite;Data Source=" + Db);
    Conn->Open();
    Query = new TADOQuery(Module.get());
    Query->SetConnection(Conn);
    Query->SetSQLText(
        "select c.company, c.city, o.orderno, o.item, o.amount from orders o join customers c on c.id = o.custid "
        "order by c.company, o.orderno");
    Query->Open();  // as the program's queries are while it runs
    Data = new TrptDBDataset(Module.get());
    Data->SetName("Orders");
    Data->SetDataSet(Query);
  }
  void TearDown() override {
    Form.reset();
    Report.reset();
    Module.reset();
    DesignerWindowFixture::TearDown();
  }

  // New... in the window: the chooser picks the item with that caption and runs its wizard, in
  // whose form Act runs (it finishes or cancels the wizard).
  void RunWizard(const std::string& Caption, std::function<void(TrptStdWizardForm*)> Act) {
    DesignerLater([this, Caption, Act] {
      auto* chooser = dynamic_cast<TrptNewItemForm*>(Screen()->ActiveForm());
      ASSERT_TRUE(chooser);
      Captions.clear();
      for (int i = 0; i < chooser->ItemsLB->Items()->Count(); ++i)
        Captions.push_back(chooser->ItemsLB->Items()->Strings(i));
      chooser->ItemsLB->SetItemIndex(chooser->ItemsLB->Items()->IndexOf(Caption));
      if (Act)
        DesignerLater([Act] {
          auto* wizard = dynamic_cast<TrptStdWizardForm*>(Screen()->ActiveForm());
          ASSERT_TRUE(wizard);
          Act(wizard);
        });
      chooser->OkB->Click();
    });
    Form->NewItemCmdExecute();
    Pump();
  }

  std::vector<TrptComponent*> Children(TrptComponent* Parent) {
    std::vector<TrptComponent*> out;
    for (TrptComponent* c : Parent->Objects) out.push_back(c);
    return out;
  }
  template <class T>
  std::vector<T*> All() {
    std::vector<T*> out;
    for (TrptComponent* c : Report->PageAt(0)->GetAllObjects())
      if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
    return out;
  }

  std::string Db;
  std::unique_ptr<TForm> Module;
  TADOConnection* Conn = nullptr;
  TADOQuery* Query = nullptr;
  TrptDBDataset* Data = nullptr;
  std::vector<std::string> Captions;
};

void ChooseGroup(TrptStdWizardForm* W, const std::string& Field) {
  W->GroupFieldsLB->SetItemIndex(W->GroupFieldsLB->Items()->IndexOf(Field));
  W->AddGroupB->Click();
}

}  // namespace

TEST_F(WizardFixture, WizardBuildsAGroupedListOverSqliteThatPrintsToPdf) {
  RunWizard(rptGet("wzStd"), [](TrptStdWizardForm* W) {
    ASSERT_EQ(W->DataSetsCB->Items()->Count(), 1);
    EXPECT_EQ(W->DataSetsCB->Items()->Strings(0), "Orders");
    EXPECT_EQ(W->FieldsLV->Items()->Count(), 5);
    EXPECT_FALSE(W->BackB->Enabled());
    W->NextB->Click();
    W->AddAllFieldsB->Click();
    W->NextB->Click();
    ChooseGroup(W, "company");
    W->NextB->Click();
    W->LandscapeRB->SetChecked(true);
    W->NextB->Click();
    EXPECT_FALSE(W->NextB->Enabled());
    W->StylesLB->SetItemIndex(1);
    W->SelectStyle(1);  // "Standard"
    W->FinishB->Click();
  });
  // The chooser listed the four wizards in their order.
  EXPECT_EQ(Captions, (std::vector<std::string>{rptGet("wzStd"), rptGet("wzDMP"), rptGet("wzStdEmpty"),
                                                rptGet("wzDMPEmpty")}));
  ASSERT_EQ(Report->PageCount(), 1);
  auto* page = dynamic_cast<TrptReportPage*>(Report->PageAt(0));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->Name(), "Page1");
  EXPECT_EQ(page->Orientation(), poLandscape);
  EXPECT_TRUE(Form->Modified);
  EXPECT_TRUE(Report->FileName.empty());
  ASSERT_EQ(Report->DataSets()->Count(), 1);
  EXPECT_EQ(Report->DataSets()->Items(0)->DataSet(), Data);
  ASSERT_EQ(Report->Styles()->Count(), 6);
  ASSERT_TRUE(Report->Styles()->Find("Header line"));
  EXPECT_TRUE(Report->Styles()->Find("Header line")->Frame()->Typ.Contains(ftBottom));

  auto groups = All<TrptGroupHeader>();
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]->Condition, "Orders.\"company\"");
  auto* header = dynamic_cast<TrptPageHeader*>(All<TrptPageHeader>().at(0));
  std::vector<std::string> captions;
  for (TrptComponent* c : Children(header)) captions.push_back(Trim(static_cast<TrptCustomMemoView*>(c)->Text()));
  // The header line first, then the columns without the grouped field.
  EXPECT_EQ(captions, (std::vector<std::string>{"", "city", "orderno", "item", "amount"}));
  auto* master = All<TrptMasterData>().at(0);
  EXPECT_EQ(master->DataSet(), Data);
  ASSERT_EQ(master->Objects.size(), 4u);
  for (TrptComponent* c : master->Objects) EXPECT_EQ(static_cast<TrptView*>(c)->DataSet(), Data);
  EXPECT_EQ(All<TrptGroupFooter>().size(), 1u);
  EXPECT_EQ(All<TrptPageFooter>().size(), 1u);
  // Styles were applied: the captions are bold.
  EXPECT_TRUE(static_cast<TrptCustomMemoView*>(header->Objects[1])->Font()->Style().Contains(fsBold));

  // The report runs over the database and prints.
  Report->EngineOptions()->SilentMode = true;
  ASSERT_TRUE(Report->PrepareReport()) << Report->Errors()->Text();
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  TrptPDFExport pdf(TrptCustomExportFilter::TUnregistered{});
  pdf.ShowDialog = false;
  pdf.FileName = (Dir / "orders.pdf").string();
  ASSERT_TRUE(Report->PreviewPages()->Export(&pdf)) << Report->Errors()->Text();
  std::string out;
  ASSERT_EQ(RunTool("pdftotext -layout " + pdf.FileName + " -", &out), 0) << out;
  for (const char* s : {"Report", "city", "orderno", "Action Club", "Blue Spar", "Diving mask", "Weight belt",
                        "Kapaa", "1005", "Page 1"})
    EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << out;
  // Group header before its orders: Action Club's orders come before Blue Spar's heading.
  EXPECT_LT(out.find("Fins"), out.find("Blue Spar"));
  EXPECT_LT(out.find("Blue Spar"), out.find("Wetsuit"));
}

TEST_F(WizardFixture, CancelledWizardAndChooserLeaveTheReportAsItWas) {
  const std::string before = ReportText(Report.get());
  const auto pageCount = Report->PageCount();
  // The wizard, with choices made, cancelled.
  RunWizard(rptGet("wzStd"), [](TrptStdWizardForm* W) {
    W->AddAllFieldsB->Click();
    ChooseGroup(W, "city");
    W->CancelB->Click();
  });
  EXPECT_EQ(ReportText(Report.get()), before);
  EXPECT_EQ(Report->PageCount(), pageCount);
  EXPECT_FALSE(Form->Modified);
  // The chooser cancelled, and OK without a selection: nothing runs.
  for (bool ok : {false, true}) {
    DesignerLater([ok] {
      auto* chooser = dynamic_cast<TrptNewItemForm*>(Screen()->ActiveForm());
      ASSERT_TRUE(chooser);
      chooser->ItemsLB->SetItemIndex(-1);
      (ok ? chooser->OkB : chooser->CancelB)->Click();
    });
    Form->NewItemCmdExecute();
    Pump();
    EXPECT_EQ(ReportText(Report.get()), before);
    EXPECT_FALSE(Form->Modified);
  }
}

TEST_F(WizardFixture, EmptyWizardsStartOnePageReports) {
  struct Case {
    std::string Caption;
    bool DotMatrix;
  };
  for (const Case& c : {Case{rptGet("wzDMPEmpty"), true}, Case{rptGet("wzStdEmpty"), false}}) {
    Report->FileName = "x.rp3";
    RunWizard(c.Caption, nullptr);
    ASSERT_EQ(Report->PageCount(), 1) << c.Caption;
    EXPECT_EQ(Report->DotMatrixReport, c.DotMatrix);
    EXPECT_EQ(dynamic_cast<TrptDMPPage*>(Report->PageAt(0)) != nullptr, c.DotMatrix);
    EXPECT_EQ(Report->PageAt(0)->Name(), "Page1");
    EXPECT_TRUE(Report->PageAt(0)->Objects.empty());
    EXPECT_TRUE(Report->FileName.empty());
    EXPECT_TRUE(Form->Modified);
  }
}

namespace {

// A database dataset with chosen display widths and no data behind it.
class WidthDataSet : public TrptCustomDBDataSet {
public:
  using TrptCustomDBDataSet::TrptCustomDBDataSet;
  void GetFieldList(TStrings* List) override {
    List->Clear();
    for (const auto& f : Fields) List->Add(f.first);
  }
  int GetDisplayWidth(const std::string& Field) override {
    for (const auto& f : Fields)
      if (f.first == Field) return f.second;
    return 0;
  }
  std::vector<std::pair<std::string, int>> Fields;
};

}  // namespace

// The wizard form on its own (no window): the layout rules.
class WizardLayout : public ::testing::Test {
protected:
  void SetUp() override {
    Module = std::make_unique<TForm>(nullptr);
    Set = new WidthDataSet(Module.get());
    Set->SetName("Items");
    Report = std::make_unique<TrptReport>(nullptr);
  }
  // Builds with the fields chosen (all), the groups given, fitting on or off.
  void Build(bool DotMatrix, bool Fit, bool Columnar, const std::vector<std::string>& Groups) {
    W = std::make_unique<TrptStdWizardForm>(nullptr);
    W->Report = Report.get();
    W->DotMatrix = DotMatrix;
    W->Show();
    W->AddAllFields();
    for (const std::string& g : Groups) {
      W->GroupFieldsLB->SetItemIndex(W->GroupFieldsLB->Items()->IndexOf(g));
      W->AddGroup();
    }
    W->FitWidthCB->SetChecked(Fit);
    W->ColumnarRB->SetChecked(Columnar);
    W->TabularRB->SetChecked(!Columnar);
    W->BuildReport();
    W->Hide();
  }
  template <class T>
  std::vector<T*> All() {
    std::vector<T*> out;
    for (TrptComponent* c : Report->PageAt(0)->GetAllObjects())
      if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
    return out;
  }
  Extended UsableWidth() {
    auto* p = static_cast<TrptReportPage*>(Report->PageAt(0));
    return (p->PaperWidth() - p->LeftMargin - p->RightMargin) * 96 / 25.4;
  }
  // The widths of the data band's objects.
  std::vector<Extended> DataWidths() {
    std::vector<Extended> w;
    for (TrptComponent* c : All<TrptMasterData>().at(0)->Objects) w.push_back(c->Width());
    return w;
  }
  std::unique_ptr<TForm> Module;
  WidthDataSet* Set = nullptr;
  std::unique_ptr<TrptReport> Report;
  std::unique_ptr<TrptStdWizardForm> W;
};

TEST_F(WizardLayout, WideDataShrinksOnlyTheColumnsWiderThanTheirCaptions) {
  Set->Fields = {{"Code", 1}, {"Description", 90}, {"Remark", 60}};
  Build(false, false, false, {});
  const std::vector<Extended> natural = DataWidths();
  ASSERT_EQ(natural.size(), 3u);
  ASSERT_GT(natural[1] + natural[2], UsableWidth());
  Build(false, true, false, {});
  const std::vector<Extended> fitted = DataWidths();
  ASSERT_EQ(fitted.size(), 3u);
  // The code column (caption wider than its data) keeps its width; the columns fill the page.
  EXPECT_DOUBLE_EQ(fitted[0], natural[0]);
  EXPECT_NEAR(fitted[0] + fitted[1] + fitted[2], UsableWidth(), 0.01);
  EXPECT_LT(fitted[1], natural[1]);
  EXPECT_LT(fitted[2], natural[2]);
  // The page header's captions take the same widths, on one row.
  auto* header = All<TrptPageHeader>().at(0);
  EXPECT_NEAR(header->Height(), 22.67718, 1e-6);
  for (size_t i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(header->Objects[i + 1]->Width(), fitted[i]);
}

TEST_F(WizardLayout, CaptionsWiderThanThePageAreScaledToIt) {
  // Captions alone exceed the page: every column gets its caption width scaled to the page.
  std::vector<std::pair<std::string, int>> fields;
  for (int i = 0; i < 12; ++i) fields.emplace_back("A rather long caption number " + std::to_string(i), 1);
  Set->Fields = fields;
  Build(false, false, false, {});
  const std::vector<Extended> natural = DataWidths();
  Extended sum = 0;
  for (Extended w : natural) sum += w;
  ASSERT_GT(sum, UsableWidth());
  Build(false, true, false, {});
  const std::vector<Extended> fitted = DataWidths();
  ASSERT_EQ(fitted.size(), natural.size());
  for (size_t i = 0; i < fitted.size(); ++i) EXPECT_NEAR(fitted[i], natural[i] * UsableWidth() / sum, 1e-6);
}

TEST_F(WizardLayout, GroupsColumnarAndDotMatrixLayouts) {
  Set->Fields = {{"Region", 10}, {"Shop", 12}, {"Item", 20}, {"Qty", 4}};
  // Two groups: headers 30 apart, footers at 1000 and 970; the grouped fields are no columns.
  Build(false, true, false, {"Region", "Shop"});
  auto headers = All<TrptGroupHeader>();
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0]->Condition, "Items.\"Region\"");
  EXPECT_EQ(headers[1]->Condition, "Items.\"Shop\"");
  EXPECT_NEAR(headers[1]->Top() - headers[0]->Top(), 30, 1e-6);
  auto footers = All<TrptGroupFooter>();
  ASSERT_EQ(footers.size(), 2u);
  std::vector<Extended> tops{footers[0]->Top(), footers[1]->Top()};
  std::sort(tops.begin(), tops.end());
  EXPECT_EQ(tops, (std::vector<Extended>{970, 1000}));
  EXPECT_EQ(All<TrptMasterData>().at(0)->Objects.size(), 2u);

  // Columnar: no page header; captions at the left, data from Hmax + 5 mm.
  Build(false, true, true, {});
  EXPECT_TRUE(All<TrptPageHeader>().empty());
  auto* master = All<TrptMasterData>().at(0);
  ASSERT_EQ(master->Objects.size(), 8u);
  Extended hmax = 0;
  for (size_t i = 0; i < 8; i += 2) hmax = std::max(hmax, master->Objects[i]->Width());
  for (size_t i = 0; i < 8; i += 2) {
    EXPECT_EQ(master->Objects[i]->Left(), 0);
    EXPECT_NEAR(master->Objects[i + 1]->Left(), hmax + 18.89765, 1e-6);
    EXPECT_NEAR(master->Objects[i]->Top(), 18.89765 * static_cast<Extended>(i / 2), 1e-6);
  }
  EXPECT_NEAR(master->Height(), 4 * 18.89765, 1e-6);

  // Dot-matrix: dot-matrix text objects, no header line, no styles, no style step.
  Build(true, true, false, {});
  EXPECT_TRUE(Report->DotMatrixReport);
  EXPECT_FALSE(W->StyleTab->TabVisible());
  EXPECT_EQ(Report->Styles()->Count(), 0);
  auto* header = All<TrptPageHeader>().at(0);
  EXPECT_EQ(header->Objects.size(), 4u);
  for (TrptComponent* c : Report->PageAt(0)->GetAllObjects())
    if (dynamic_cast<TrptCustomMemoView*>(c)) { EXPECT_TRUE(dynamic_cast<TrptDMPMemoView*>(c)) << c->Name(); }
}

TEST_F(WizardLayout, FieldListsMoveSelectionsAndFeedTheGroupStep) {
  Set->Fields = {{"A", 1}, {"B", 1}, {"C", 1}, {"D", 1}};
  W = std::make_unique<TrptStdWizardForm>(nullptr);
  W->Report = Report.get();
  W->Show();
  auto names = [](TListView* V) {
    std::string s;
    for (int i = 0; i < V->Items()->Count(); ++i) s += V->Items()->Item(i)->Caption();
    return s;
  };
  // B and D move in list order; the entry now at B's old place (C) is selected.
  W->FieldsLV->ClearSelection();
  W->FieldsLV->Items()->Item(1)->SetSelected(true);
  W->FieldsLV->Items()->Item(3)->SetSelected(true);
  W->AddFields();
  EXPECT_EQ(names(W->FieldsLV), "AC");
  EXPECT_EQ(names(W->SelectedFieldsLV), "BD");
  EXPECT_EQ(W->FieldsLV->Selected()->Caption(), "C");
  // Down moves the entry and the selection; the group step follows the selected list.
  W->SelectedFieldsLV->ClearSelection();
  W->SelectedFieldsLV->Items()->Item(0)->SetSelected(true);
  W->MoveField(1);
  EXPECT_EQ(names(W->SelectedFieldsLV), "DB");
  EXPECT_EQ(W->SelectedFieldsLV->Selected()->Caption(), "B");
  EXPECT_EQ(W->GroupFieldsLB->Items()->Text(), "D\nB\n");
  W->GroupFieldsLB->SetItemIndex(0);
  W->AddGroup();
  EXPECT_EQ(W->GroupsLB->Items()->Text(), "D\n");
  // A change of the selected fields empties the groups.
  W->AddFields();
  EXPECT_EQ(W->GroupsLB->Items()->Count(), 0);
  EXPECT_EQ(W->GroupFieldsLB->Items()->Text(), "D\nB\nC\n");
  W->RemoveAllFields();
  EXPECT_EQ(names(W->FieldsLV), "ABCD");
  EXPECT_EQ(W->SelectedFieldsLV->Items()->Count(), 0);
  W->Hide();
}
