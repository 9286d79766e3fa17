// The report dataset over the data layer, on a real SQLite file.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/fileutils.h"
#include "platform/rtl/readbudget.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/adodb.h"
#include "platform/vcl/graphics.h"
#include "report/core/rptbands.h"
#include "report/core/rptclass.h"
#include "report/core/rptdbset.h"
#include "report/core/rptoptions.h"
#include "report/core/rptpreviewpages.h"
#include "report/core/rptres.h"
#include "report/core/rptview.h"

namespace {

// Exercises a report dataset against a temporary SQLite file holding three rows, from plain field
// access up to a full report run. The fixture chains connection, query and report, with the
// dataset between query and report under the name a2, which expressions and error texts use. Tests
// that read rows call Initialize, then First, then read or call Next, and end with Finalize. Each
// test gets its own file and objects, so changes to aliases, range or rows don't carry over.
class RptDBDatasetTest : public ::testing::Test {
protected:
  void SetUp() override {
    File = GetTempFileName(GetTempPath(), "rpdb");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(File.c_str(), &db), SQLITE_OK);
    // SQLite writes nothing on open alone; creating a table puts a real database into the file
    // before the connection opens it.
    sqlite3_exec(db, "create table t (x integer)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    Conn.SetLoginPrompt(false);
    Conn.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;User ID=Admin;Data Source=" + File);
    Conn.Open();
    Conn.Execute("create table pic (CustNo integer, fname varchar(40), secret varchar(10), "
                 "flag boolean, logo blob)");
    // Only this row has a flag and a logo. The two below leave both null, which the expression
    // test relies on for its null flag.
    Conn.Execute("insert into pic values (1, 'a.jpg', 'x', 1, x'00FF10')");
    Conn.Execute("insert into pic (CustNo, fname, secret) values (2, 'b.jpg', 'y')");
    Conn.Execute("insert into pic (CustNo, fname, secret) values (3, 'c.jpg', 'z')");
    Query = std::make_unique<TADOQuery>();
    Query->SetConnection(&Conn);
    Query->SetSQLText("select * from pic order by CustNo");
    Report = std::make_unique<TrptReport>(nullptr);
    Report->EngineOptions()->SilentMode = true;
    // The report is passed as owner and the fixture never deletes this object itself.
    Data = new TrptDBDataset(Report.get());
    Data->SetName("a2");
    Data->SetDataSet(Query.get());
    Data->Report = Report.get();
    Report->DataSets()->Add(Data);
  }
  // Users go before what they use: the report with its dataset, then the query, then the
  // connection, and the file last, once nothing holds it open.
  void TearDown() override {
    Report.reset();
    Query.reset();
    Conn.Close();
    DeleteFile(File);
  }
  // Collects fname from each row the dataset delivers, in order. It finalizes at the end, so a
  // test that reads on afterwards must call Initialize and First again.
  std::vector<std::string> Walk() {
    std::vector<std::string> out;
    Data->Initialize();
    Data->First();
    while (!Data->Eof()) {
      out.push_back(VarToStr(Data->GetValue("fname")));
      Data->Next();
    }
    Data->Finalize();
    return out;
  }
  std::string File;
  TADOConnection Conn;
  std::unique_ptr<TADOQuery> Query;
  std::unique_ptr<TrptReport> Report;
  TrptDBDataset* Data;
};

}  // namespace

TEST_F(RptDBDatasetTest, WalksTheQueryAndAnswersFields) {
  EXPECT_EQ(Walk(), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
  Data->Initialize();
  Data->First();
  EXPECT_EQ(Data->GetValue("CustNo").AsInteger(), 1);
  EXPECT_EQ(Data->GetDisplayText("fname"), "a.jpg");
  EXPECT_EQ(Data->GetFieldType("fname"), fftString);
  EXPECT_EQ(Data->GetFieldType("flag"), fftBoolean);
  EXPECT_EQ(Data->GetFieldType("CustNo"), fftNumeric);
  EXPECT_EQ(Data->RecordCount(), 3);
  EXPECT_TRUE(Data->IsBlobField("logo"));
  TMemoryStream m;
  Data->AssignBlobTo("logo", &m);
  // The stream must come back rewound, ready to be read from its start. The blob was x'00FF10', so
  // three bytes are expected with 0xFF at index 1; the leading zero byte must not cut it short.
  EXPECT_EQ(m.Position(), 0);
  ASSERT_EQ(m.Size(), 3);
  EXPECT_EQ(static_cast<const uint8_t*>(m.Memory())[1], 0xFF);
  Data->Finalize();
}

TEST_F(RptDBDatasetTest, MissingFieldsAreCollectedErrors) {
  // This name becomes the prefix of the collected error, "Memo1: ".
  Report->CurObjectName = "Memo1";
  Data->Initialize();
  Data->First();
  EXPECT_TRUE(Data->GetValue("nosuch").IsNull());
  EXPECT_EQ(Data->GetDisplayText("nosuch"), "字段不存在: a2.\"nosuch\"");
  // Two lookups of the missing field leave a single entry.
  ASSERT_EQ(Report->Errors()->Count(), 1);
  EXPECT_EQ(Report->Errors()->Get(0), "Memo1: 字段不存在: a2.\"nosuch\"");
  Data->Finalize();
}

TEST_F(RptDBDatasetTest, AliasesHideAndRenameFields) {
  // A leading minus hides a field. Columns not listed, flag and logo, are absent too, so three
  // lines give two fields.
  Data->FieldAliases()->SetText("CustNo=Customer\n-secret=Hidden\nfname=File");
  TStringList l;
  Data->GetFieldList(&l);
  EXPECT_EQ(l.CommaText(), "Customer,File");
  EXPECT_EQ(Data->FieldsCount(), 2);
  Data->Initialize();
  Data->First();
  // The alias is Customer; lookup ignores case.
  EXPECT_EQ(Data->GetValue("customer").AsInteger(), 1);
  Data->Finalize();
}

TEST_F(RptDBDatasetTest, CurrentRangeDeliversTheCurrentRecordAndStaysThere) {
  Query->Open();
  Query->Next();  // on b.jpg
  Data->RangeBegin = rbCurrent;
  Data->RangeEnd = reCurrent;
  EXPECT_EQ(Walk(), (std::vector<std::string>{"b.jpg"}));
  // Walk called First and Next, yet the query must still stand on the second row.
  EXPECT_EQ(Query->FieldByName("fname")->AsString(), "b.jpg");
}

TEST_F(RptDBDatasetTest, NoSourceIsAClearError) {
  Data->SetDataSet(nullptr);
  try {
    Data->Initialize();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "数据库 a2 未连接至数据库");
  }
}

TEST_F(RptDBDatasetTest, ReportExpressionsReadFieldsThroughTheDataset) {
  ASSERT_TRUE(Report->CompileReportScript()) << Report->Errors()->Text();
  Data->Initialize();
  Data->First();
  Data->Next();
  EXPECT_EQ(Report->Calc("a2.\"fname\"").AsString(), "b.jpg");
  EXPECT_EQ(Report->Calc("a2.\"flag\"").AsBoolean(), false);  // Null Boolean with ConvertNulls
  Data->Finalize();
}

// A picture field whose picture the read budget refuses (a bitmap of more pixels than the memory
// it may take) is left out of its row, the report named: the run goes on and prints every row
// (the refusal ended the run).
TEST_F(RptDBDatasetTest, APictureFieldTheBudgetRefusesIsLeftOutOfItsRow) {
  // 200 x 200 pixels at 3 bytes make 120000 bytes, above the 65536 allowed during the run below.
  TBitmap bmp;
  bmp.SetPixelFormat(pf24bit);
  bmp.SetSize(200, 200);
  TMemoryStream data;
  bmp.SaveToStream(&data);
  std::string hex;
  const auto* bytes = static_cast<const uint8_t*>(data.Memory());
  // Two digits per byte, so 10 becomes 0A and the blob literal keeps its byte boundaries.
  for (int64_t i = 0; i < data.Size(); ++i) hex += IntToHex(bytes[i], 2);
  Conn.Execute("update pic set logo = x'" + hex + "' where CustNo = 2");
  rptInstallEngine();
  auto* page = new TrptReportPage(Report.get());
  page->SetName("Page1");
  page->SetParent(Report.get());
  auto* rows = new TrptMasterData(Report.get());
  rows->SetName("Rows");
  rows->SetParent(page);
  rows->SetBounds(0, 0, 700, 120);
  rows->SetDataSet(Data);
  auto* text = new TrptMemoView(Report.get());
  text->SetName("Name");
  text->SetParent(rows);
  text->SetBounds(0, 0, 200, 20);
  text->SetText("[a2.\"fname\"]");
  auto* logo = new TrptPictureView(Report.get());
  logo->SetName("Logo");
  logo->SetParent(rows);
  logo->SetBounds(220, 0, 100, 100);
  logo->SetDataSet(Data);
  logo->DataField = "logo";
  {
    // The limit lives only for this block, so it covers preparing the report and not the checks
    // after it.
    const TReadBudget::TLimit limit(64 * 1024);
    Report->PrepareReport();
  }
  // Counts messages that start with the text, since find must return 0; exactly one picture may be
  // reported.
  int named = 0;
  for (int i = 0; i < Report->Errors()->Count(); ++i)
    named += Report->Errors()->Strings(i).find("Logo: the picture is left out: ") == 0;
  EXPECT_EQ(named, 1) << Report->Errors()->Text();
  // The cast keeps text objects and skips pictures. b.jpg must be among them, although its logo
  // was dropped.
  std::vector<std::string> printed;
  for (int p = 0; p < Report->PreviewPages()->PageCount(); ++p)
    for (TrptComponent* c : Report->PreviewPages()->PageAt(p)->Objects)
      if (auto* m = dynamic_cast<TrptCustomMemoView*>(c)) printed.push_back(Trim(m->Text()));
  EXPECT_EQ(printed, (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
}
