// The data side of a grid: columns, titles, cell texts of the visible rows, row selection.
#include <memory>

#include "platform/vcl/adodb.h"
#include "platform/vcl/dbgrids.h"
#include "test_dbfixture.h"

namespace {

class Grid : public DbFolder {
protected:
  void SetUp() override {
    DbFolder::SetUp();
    Conn.SetConnectionString(ConnStr(Copy("ImageTag.dll")));
    Q.SetConnection(&Conn);
    Q.SetSQLText("select * from pic");
    Q.Open();
    const char* rows[][3] = {{"a.jpg", "Album  [Quantity]2  [Size]8x10", "Retouch"},
                             {"a.jpg", "Print  [Quantity]1  [Size]5x7", nullptr},
                             {"a.jpg", nullptr, nullptr}};
    for (auto& r : rows) {
      Q.Append();
      Q.FieldByName("fname")->SetAsString(r[0]);
      if (r[1]) Q.FieldByName("yongtu")->SetAsString(r[1]);
      if (r[2]) Q.FieldByName("xiugai")->SetAsString(r[2]);
      Q.Post();
    }
    Q.Close();
    Source.SetDataSet(&Q);
    Link.SetDataSource(&Source);
    Link.SetReadOnly(true);
    Link.SetBufferCount(10);
  }
  void TearDown() override {
    Link.OnChanged = nullptr;
    DbFolder::TearDown();
  }
  std::vector<std::string> Row(int R) {
    std::vector<std::string> out;
    for (int c = 0; c < Columns.Count(); ++c) out.push_back(Link.CellText(R, c));
    return out;
  }

  TADOConnection Conn;
  TADOQuery Q;
  TDataSource Source;
  TDBGridColumns Columns;
  TGridDataLink Link{&Columns};
};

}  // namespace

TEST_F(Grid, TheRequirementListWithItsOwnColumnsAndRowNumbers) {
  // The modify list: row number, file name, requirement, design requirement.
  struct {
    const char* field;
    const char* title;
    int width;
  } columns[] = {{"xuhao", "ID", 44},
              {"fname", "File name", 100},
              {"yongtu", "Production Requirements", 304},
              {"xiugai", "Design requirements", 174}};
  for (auto& s : columns) {
    TColumn* c = Columns.Add();
    c->SetFieldName(s.field);
    c->Title()->SetCaption(s.title);
    c->SetWidth(s.width);
  }
  EXPECT_EQ(Columns.State(), csCustomized);
  Q.SetSQLText("select * from pic where fname=:a1");
  Q.Parameters()->ParamByName("a1")->SetValue(std::string("A.JPG"));
  Q.CreateField(ftInteger, "xuhao", fkCalculated);
  Q.OnCalcFields = [](TDataSet* D) { D->FieldByName("xuhao")->SetAsInteger(D->RecNo()); };
  int changes = 0;
  Link.OnChanged = [&] { ++changes; };
  Q.Open();
  EXPECT_GT(changes, 0);
  ASSERT_EQ(Columns.Count(), 4);  // kept as the program made them
  EXPECT_EQ(Columns.Items(2)->Title()->Caption(), "Production Requirements");
  EXPECT_EQ(Columns.Items(2)->Width(), 304);
  ASSERT_EQ(Link.RowCount(), 3);
  EXPECT_EQ(Row(0),
            (std::vector<std::string>{"1", "a.jpg", "Album  [Quantity]2  [Size]8x10", "Retouch"}));
  EXPECT_EQ(Row(1), (std::vector<std::string>{"2", "a.jpg", "Print  [Quantity]1  [Size]5x7", ""}));
  EXPECT_EQ(Row(2), (std::vector<std::string>{"3", "a.jpg", "", ""}));
  EXPECT_EQ(Link.CellText(3, 0), "");
  EXPECT_EQ(Link.CellText(0, 4), "");

  // A click on the second row makes it current; the row editor then reads its id.
  Link.SelectRow(1);
  EXPECT_EQ(Link.CurrentRow(), 1);
  EXPECT_EQ(Q.FieldByName("id")->AsInteger(), 2);
  EXPECT_EQ(Q.FieldByName("xuhao")->AsInteger(), 2);
  // The read-only grid never starts editing.
  EXPECT_FALSE(Link.Edit());
  EXPECT_EQ(Q.State(), dsBrowse);
  // Deleting the current row leaves two rows, numbered again.
  Q.Delete();
  EXPECT_EQ(Link.RowCount(), 2);
  EXPECT_EQ(Row(1)[0], "2");
  EXPECT_EQ(Row(1)[2], "");
}

TEST_F(Grid, DefaultColumnsFollowTheFields) {
  Q.SetSQLText("select fname, yongtu from pic");
  Q.Open();
  EXPECT_EQ(Columns.State(), csDefault);
  ASSERT_EQ(Columns.Count(), 2);
  EXPECT_EQ(Columns.Items(0)->Title()->Caption(), "fname");
  EXPECT_EQ(Row(0), (std::vector<std::string>{"a.jpg", "Album  [Quantity]2  [Size]8x10"}));
  Q.Close();
  EXPECT_EQ(Columns.Count(), 0);
  EXPECT_EQ(Link.RowCount(), 0);
  Q.SetSQLText("select * from pic");
  Q.Open();
  EXPECT_EQ(Columns.Count(), 12);
  Q.FieldByName("id")->SetDisplayLabel("Key");
  EXPECT_EQ(Columns.Items(0)->Title()->Caption(), "Key");
}

// A new row nobody typed in (a list's blank row after "Save", or one inserted between rows) is
// dropped by any move away from it; the row a click, an arrow or the wheel reaches is the row
// shown there, counted from where the new row showed.
TEST_F(Grid, MovesFromAnUntouchedNewRowReachTheRowShownThere) {
  TColumn* c = Columns.Add();
  c->SetFieldName("yongtu");
  Q.SetSQLText("select * from pic order by id");
  Q.Open();
  // Shown: Album (0), Print (1), "" (2), and the new row where it was begun.
  auto shown = [&] { return Q.State() == dsInsert ? std::string("new") : Link.CellText(Link.CurrentRow(), 0); };
  struct TCase {
    const char* Name;
    bool Append;                     // a new row at the end, else inserted before row 1
    std::function<void()> Move;
    std::string Reached;             // the text of the row reached
  } const cases[] = {
      {"click on the row above an appended row", true, [&] { Link.SelectRow(2); }, ""},
      {"click on the first row", true, [&] { Link.SelectRow(0); }, "Album  [Quantity]2  [Size]8x10"},
      {"up from an appended row", true, [&] { Link.MoveRows(-1); }, ""},
      {"two up from an appended row", true, [&] { Link.MoveRows(-2); }, "Print  [Quantity]1  [Size]5x7"},
      {"down from an appended row: only dropped", true, [&] { Link.MoveRows(1); }, ""},
      {"click on the row below an inserted row", false, [&] { Link.SelectRow(2); },
       "Print  [Quantity]1  [Size]5x7"},
      {"click on the row above an inserted row", false, [&] { Link.SelectRow(0); },
       "Album  [Quantity]2  [Size]8x10"},
      {"up from an inserted row", false, [&] { Link.MoveRows(-1); }, "Album  [Quantity]2  [Size]8x10"},
      {"down from an inserted row", false, [&] { Link.MoveRows(1); }, "Print  [Quantity]1  [Size]5x7"},
      {"the last row below an inserted row", false, [&] { Link.SelectRow(3); }, ""},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    if (Q.State() == dsInsert) Q.Cancel();
    if (k.Append) {
      Q.Last();
      Q.Append();
    } else {
      Q.First();
      Q.Next();
      Q.Insert();
    }
    ASSERT_EQ(Link.RowCount(), 4);
    k.Move();
    EXPECT_EQ(shown(), k.Reached);
  }
  // A new row with text typed in is kept by the move, and the rows keep their places.
  Q.Cancel();
  Q.Last();
  Q.Append();
  Q.FieldByName("yongtu")->SetAsString("Mug");
  Link.SelectRow(2);
  EXPECT_EQ(shown(), "");
  EXPECT_EQ(Link.RowCount(), 4);
  EXPECT_EQ(Link.CellText(3, 0), "Mug");
}
