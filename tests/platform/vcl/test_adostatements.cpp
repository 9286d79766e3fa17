// Every statement the application runs, word for word, against the shipped databases, with the
// results the windows rely on; and the shipped tables' exact columns, types and widths.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/adodb.h"
#include "test_dbfixture.h"

namespace {

// One expected column: ExpectColumns compares all three members with the field definition at the
// same position. The size is the width in characters for ftWideString and 0 for the other kinds
// listed here.
struct Col {
  const char* name;
  TFieldType type;
  int size;
};

// Googletest builds a new fixture object for each test, so each one opens Catalog anew and rows
// added by one test are not expected in another. Tests that need a further database make their own
// connection on a file obtained through Copy.
class Statements : public DbFolder {
protected:
  // The base class is set up first because Copy belongs to it. The prompt setting and the
  // connection string must be in place before Open, which acts on both.
  void SetUp() override {
    DbFolder::SetUp();
    Catalog.SetLoginPrompt(false);
    Catalog.SetConnectionString(ConnStr(Copy("ImageTag.dll")));
    Catalog.Open();
  }

  // Returns the query unopened, so the caller can still set parameters before Open. The query
  // refers to C by address: C has to outlive it, which is why the tests declare the connection
  // before the queries that use it.
  std::unique_ptr<TADOQuery> Query(TADOConnection& C, const std::string& Sql) {
    auto q = std::make_unique<TADOQuery>();
    q->SetConnection(&C);
    // As the windows write it: clear the lines, add the statement.
    q->SQL()->Clear();
    // Once the line is added, ParamByName finds the parameters named in the statement; no Open is
    // needed before setting them.
    q->SQL()->Add(Sql);
    return q;
  }
  // Opens Sql with one text parameter and returns the values of Column in the order returned.
  std::vector<std::string> Column(TADOConnection& C, const std::string& Sql,
                                  const std::string& Column, const std::string& Param = "",
                                  const std::string& Value = "") {
    auto q = Query(C, Sql);
    // An empty Param means the statement takes no parameter. An empty Value with a named Param is
    // still bound, as empty text and not as null.
    if (!Param.empty()) q->Parameters()->ParamByName(Param)->SetValue(Value);
    q->Open();
    std::vector<std::string> out;
    // Values are collected as text, so a null and an empty string look the same in the result. An
    // empty result set gives an empty vector because Eof holds right after First.
    for (q->First(); !q->Eof(); q->Next()) out.push_back(q->FieldByName(Column)->AsString());
    return out;
  }
  // A catalog row as the pick and requirement commands write it.
  void AddPick(const std::string& Name, const char* Dalei = nullptr, const char* Yongtu = nullptr,
               const char* Xiugai = nullptr) {
    // The select may find rows of the same name already there, but Append adds a further row
    // regardless. Calling this twice with one name therefore leaves two rows, which the letter
    // case and deletion tests count on.
    auto q = Query(Catalog, "select * from pic where (fname=:a1)");
    q->Parameters()->ParamByName("a1")->SetValue(Name);
    q->Open();
    q->Append();
    q->FieldByName("fname")->SetAsString(Name);
    // A null argument leaves its column unassigned, so the stored value is null and not empty
    // text. Statements with "is null" find such a bare pick only because of this.
    if (Dalei) q->FieldByName("dalei")->SetAsString(Dalei);
    if (Yongtu) q->FieldByName("yongtu")->SetAsString(Yongtu);
    if (Xiugai) q->FieldByName("xiugai")->SetAsString(Xiugai);
    q->Post();
  }
  // Compares by position, so the order of Cols matters as much as its contents. The table may be
  // empty, since only the field definitions are looked at.
  void ExpectColumns(TADOConnection& C, const std::string& Table, const std::vector<Col>& Cols) {
    auto q = Query(C, "select * from " + Table);
    q->Open();
    // The count is asserted, not just expected, so the loop below cannot index past the shorter of
    // the two lists. The assertion leaves this helper only; the calling test goes on to its next
    // table.
    ASSERT_EQ(q->FieldDefs()->Count(), static_cast<int>(Cols.size())) << Table;
    for (size_t i = 0; i < Cols.size(); ++i) {
      TFieldDef* d = q->FieldDefs()->Items(static_cast<int>(i));
      EXPECT_EQ(d->Name, Cols[i].name) << Table;
      EXPECT_EQ(d->DataType, Cols[i].type) << Table << "." << d->Name;
      EXPECT_EQ(d->Size, Cols[i].size) << Table << "." << d->Name;
    }
  }

  // Opened in SetUp and a member of the fixture, so it outlives the queries a test body creates on
  // it.
  TADOConnection Catalog;
};

// The double blanks before the brackets are part of the value. Searches and groups compare the
// whole text, so a single blank would make a different requirement.
const std::string kAlbum = "Album  [Quantity]2  [Size]8x10";
const std::string kPrint = "Print  [Quantity]1  [Size]5x7";

}  // namespace

TEST_F(Statements, ShippedTablesHaveTheStoredColumnsTypesAndWidths) {
  // Kept in a variable because the staging table is checked against the same columns further down.
  const std::vector<Col> pic = {
      {"id", ftAutoInc, 0},          {"kehuid", ftWideString, 50},  {"fname", ftWideString, 50},
      {"yongtu", ftWideString, 100}, {"xiugai", ftWideString, 255}, {"beizhu", ftMemo, 0},
      {"dalei", ftWideString, 50},   {"drend", ftBoolean, 0},       {"member", ftWideString, 50},
      {"name", ftWideString, 8},     {"namev", ftWideString, 8},    {"qujiandate", ftDateTime, 0}};
  ExpectColumns(Catalog, "pic", pic);
  ExpectColumns(Catalog, "beizhu", {{"beizhu", ftMemo, 0}});
  ExpectColumns(Catalog, "miaoshu",
                {{"id", ftAutoInc, 0},
                 {"pic", ftWideString, 150},
                 {"miaoshu", ftMemo, 0},
                 {"sheyingshi", ftWideString, 8},
                 {"adate", ftDateTime, 0}});

  // There is no explicit Open on this connection: opening the first query on it is enough to open
  // it.
  TADOConnection settings;
  settings.SetConnectionString(ConnStr(Copy("sysset.dll"), true));
  ExpectColumns(settings, "ths",
                {{"luan", ftBoolean, 0}, {"w", ftInteger, 0}, {"h", ftInteger, 0}});
  ExpectColumns(settings, "dir1path",
                {{"id", ftAutoInc, 0}, {"dir1path", ftWideString, 50}, {"dir1", ftBoolean, 0}});
  ExpectColumns(settings, "yongtu", {{"yongtu", ftWideString, 100}, {"id", ftAutoInc, 0}});
  ExpectColumns(settings, "asize", {{"id", ftAutoInc, 0}, {"asize", ftWideString, 30}});
  ExpectColumns(settings, "xiupian", {{"xiangmu", ftWideString, 100}, {"id", ftAutoInc, 0}});
  ExpectColumns(settings, "gs",
                {{"ID", ftAutoInc, 0},
                 {"GSname", ftWideString, 50},
                 {"GStel", ftWideString, 50},
                 {"addr", ftWideString, 50}});

  TADOConnection staging;
  staging.SetConnectionString(ConnStr(Copy("dayin.dll")));
  // The staging table repeats the catalog's columns and adds one picture column. It has to be
  // pushed at the end because the comparison goes by position.
  std::vector<Col> dayin = pic;
  dayin.push_back({"logo", ftBlob, 0});
  ExpectColumns(staging, "pic", dayin);

  TADOConnection templates;
  templates.SetConnectionString(ConnStr(Copy("xiaoguomulu.dll"), true));
  ExpectColumns(templates, "xiaoguo",
                {{"id", ftAutoInc, 0},
                 {"pic", ftBlob, 0},
                 {"miaoshu", ftWideString, 100},
                 {"wenjian", ftWideString, 150}});
  ExpectColumns(templates, "pic", {{"indexid", ftInteger, 0}, {"pic", ftWideString, 255}});
}

TEST_F(Statements, ShippedSettingsHoldTheInitialLists) {
  TADOConnection s;
  s.SetConnectionString(ConnStr(Copy("sysset.dll"), true));
  // Comparing with a one-element vector checks two things: the table has exactly one row, and its
  // switch is off, which reads as the text "False".
  EXPECT_EQ(Column(s, "select * from ths", "luan"), std::vector<std::string>{"False"});
  EXPECT_EQ(Column(s, "select * from dir1path", "dir1"), std::vector<std::string>{"False"});
  auto types = Column(s, "select * from yongtu", "yongtu");
  // The position counts here, as the list is read without an order clause. With at(), a list that
  // is too short raises an exception and fails the test instead of reading past the end.
  EXPECT_EQ(types.at(0), "Album");
  EXPECT_EQ(types.at(1), "Print");
  auto sizes = Column(s, "select * from asize", "asize");
  // For the sizes only their presence is required, not their place in the list.
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), "5x7"), sizes.end());
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), "8x10"), sizes.end());
  EXPECT_GE(Column(s, "select * from xiupian", "xiangmu").size(), 3u);
  EXPECT_EQ(Column(s, "select * from gs", "GSname").size(), 1u);
  // The template catalog starts empty.
  EXPECT_TRUE(Column(Catalog, "select * from pic", "fname").empty());
  EXPECT_TRUE(Column(Catalog, "select * from beizhu", "beizhu").empty());
}

// Three rows are stored: two for IMG_0001.jpg, one bare and one with Album, and one for
// IMG_0002.jpg. Asking for "img_0001.JPG" gives 2; adding "dalei is null" leaves the bare row, so
// 1. The same condition on IMG_0002.jpg gives 0 because its only row has Print.
TEST_F(Statements, RowsOfOnePhotoIgnoreLetterCase) {
  AddPick("IMG_0001.jpg");
  AddPick("IMG_0001.jpg", "Album", kAlbum.c_str());
  AddPick("IMG_0002.jpg", "Print", kPrint.c_str());
  struct Case {
    const char* sql;
    const char* param;
    const char* value;
    // Number of rows the statement must return; the names in them are not compared.
    size_t rows;
  } cases[] = {
      {"select * from pic where fname=:f1", "f1", "IMG_0001.jpg", 2},
      {"select * from pic where fname=:f1", "f1", "img_0001.JPG", 2},
      {"select * from pic where fname=:a1", "a1", "IMG_0002.JPG", 1},
      {"select * from pic where (fname=:a1)", "a1", "img_0002.jpg", 1},
      {"select * from pic where (fname=:a1) and (dalei is null)", "a1", "img_0001.jpg", 1},
      {"select * from pic where (fname=:a1) and (dalei is null)", "a1", "IMG_0002.jpg", 0},
      {"select * from  pic where fname=:a", "a", "Img_0001.Jpg", 2},
      {"select * from pic where fname=:f1", "f1", "IMG_0003.jpg", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Column(Catalog, c.sql, "fname", c.param, c.value).size(), c.rows)
        << c.sql << " with " << c.value;
  // Null reads as empty text: the first row is the bare pick.
  EXPECT_EQ(Column(Catalog, "select * from pic where fname=:f1", "dalei", "f1", "IMG_0001.jpg"),
            (std::vector<std::string>{"", "Album"}));
}

TEST_F(Statements, RowByIntegerKey) {
  AddPick("a.jpg");
  AddPick("b.jpg", "Album", kAlbum.c_str());
  auto q = Query(Catalog, "select * from pic where id=:a1");
  // The catalog starts empty, so the two picks get the ids 1 and 2, and 2 is b.jpg. The key is
  // bound as an integer here, while the settings deletions bind it as text.
  q->Parameters()->ParamByName("a1")->SetValue(2);
  q->Open();
  ASSERT_EQ(q->RecordCount(), 1);
  EXPECT_EQ(q->FieldByName("fname")->AsString(), "b.jpg");
  EXPECT_EQ(q->FieldByName("id")->AsInteger(), 2);
}

TEST_F(Statements, UnpickAndPruneRemoveEveryRowOfThePhoto) {
  AddPick("a.jpg");
  AddPick("A.JPG", "Album", kAlbum.c_str());
  AddPick("b.jpg");
  AddPick("c.jpg");
  TADOCommand unpick;
  unpick.SetConnection(&Catalog);
  unpick.SetCommandText("delete   from pic where fname=:f1");
  unpick.Parameters()->ParamByName("f1")->SetValue(std::string("a.jpg"));
  // Execute returns the number of rows removed. The rows a.jpg and A.JPG both match "a.jpg", so it
  // is 2; below, "B.jpg" matches the single b.jpg, and c.jpg is what remains.
  EXPECT_EQ(unpick.Execute(), 2);
  TADOCommand prune;
  prune.SetConnection(&Catalog);
  prune.SetCommandText("delete from pic where fname=:a");
  prune.Parameters()->ParamByName("a")->SetValue(std::string("B.jpg"));
  EXPECT_EQ(prune.Execute(), 1);
  EXPECT_EQ(Column(Catalog, "select * from pic", "fname"), std::vector<std::string>{"c.jpg"});
  EXPECT_EQ(Column(Catalog, "select * from  pic", "fname"), std::vector<std::string>{"c.jpg"});
}

// A reader may keep what it read while the connection's change count stays: the count grows
// with every change of the data, whoever makes it, and with the connection closed or opened;
// reading alone leaves it.
TEST_F(Statements, TheChangeCountGrowsWithEveryChangeOfTheData) {
  const std::string file = Catalog.DataSource();
  // A second connection on the same file. Its commits must raise the count that Catalog reports,
  // although Catalog itself did nothing.
  TADOConnection other;
  other.SetLoginPrompt(false);
  other.SetConnectionString(ConnStr(file));
  // Action is the step being measured, and Changes tells whether the count must rise or stay.
  // Before prepares the data ahead of the first reading, so its own effect on the count is not
  // measured; by default it does nothing.
  struct TCase {
    const char* Name;
    std::function<void()> Action;
    bool Changes;
    std::function<void()> Before = [] {};
  } const cases[] = {
      {"a select", [&] { Column(Catalog, "select * from pic", "fname"); }, false},
      {"a posted row", [&] { AddPick("a.jpg"); }, true},
      {"a command", [&] {
         TADOCommand c;
         c.SetConnection(&Catalog);
         c.SetCommandText("update pic set dalei='Album' where fname=:f1");
         c.Parameters()->ParamByName("f1")->SetValue(std::string("a.jpg"));
         c.Execute();
       }, true},
      {"a command that changes no row", [&] { Catalog.Execute("delete from pic where fname='none'"); },
       false},
      {"another connection's commit",
       [&] { other.Execute("insert into pic (fname) values ('b.jpg')"); }, true},
      {"another connection's select", [&] { Column(other, "select * from pic", "fname"); }, false},
      {"a schema change", [&] { Catalog.Execute("create table probe (x integer)"); }, true},
      // What a reader saw inside the transaction is gone with it.
      {"a rollback", [&] { Catalog.Execute("rollback"); }, true,
       [&] {
         // The transaction is begun and the row inserted before the count is read, so the rise
         // that follows comes from the rollback alone.
         Catalog.Execute("begin");
         Catalog.Execute("insert into pic (fname) values ('c.jpg')");
       }},
      {"the connection opened anew", [&] {
         Catalog.Close();
         Catalog.Open();
       }, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Before();
    const uint64_t before = Catalog.ChangeCount();
    // An open connection never reports 0 here, since 0 stands for a closed one, as the end of the
    // test checks. Asking a second time must give the same number: reading the count does not
    // raise it.
    EXPECT_NE(before, 0u);
    EXPECT_EQ(Catalog.ChangeCount(), before);
    c.Action();
    if (c.Changes)
      EXPECT_GT(Catalog.ChangeCount(), before);
    else
      EXPECT_EQ(Catalog.ChangeCount(), before);
  }
  Catalog.Close();
  EXPECT_EQ(Catalog.ChangeCount(), 0u);
}

TEST_F(Statements, GroupsAndOrderIgnoreCaseAndKeepNulls) {
  AddPick("b.jpg");
  AddPick("B.JPG", "Album", kAlbum.c_str());
  AddPick("a.jpg", "Album", kAlbum.c_str());
  AddPick("C.jpg", "album", "album  [Quantity]2  [Size]8x10");
  AddPick("d.jpg", "Print", kPrint.c_str(), "Black and white");

  // One row per picked name, whatever its letter case.
  auto names = Column(Catalog, "select fname from pic  group by fname", "fname");
  // Five rows are stored, but b.jpg and B.JPG fall into one group, which leaves four names.
  EXPECT_EQ(names.size(), 4u);

  // Requirement groups: null (bare picks), Album (3 rows in two spellings), Print.
  auto q = Query(Catalog, "select count(*),yongtu from pic group by yongtu");
  q->Open();
  std::vector<std::pair<int, std::string>> groups;
  // The count has no alias in the statement, so it is read by position, and the requirement by
  // name.
  for (q->First(); !q->Eof(); q->Next())
    groups.emplace_back(q->Fields()->Fields(0)->AsInteger(), q->FieldByName("yongtu")->AsString());
  // Asserted because the lines below index the groups directly. They come in the order null,
  // Album, Print.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0], (std::pair<int, std::string>{1, ""}));
  EXPECT_EQ(groups[1].first, 3);
  // Which of the two spellings represents the group is left open; either one is accepted.
  EXPECT_TRUE(groups[1].second == kAlbum || groups[1].second == "album  [Quantity]2  [Size]8x10");
  EXPECT_EQ(groups[2], (std::pair<int, std::string>{1, kPrint}));
  EXPECT_FALSE(q->CanModify());  // a grouped result cannot be changed

  // The value is given in a third letter case and must still match both stored spellings. The
  // names then sort without regard to case: a, B, C, where a bytewise sort would put the capitals
  // first.
  EXPECT_EQ(Column(Catalog, "select * from pic  where yongtu=:a order  by fname", "fname", "a",
                   "ALBUM  [Quantity]2  [Size]8X10"),
            (std::vector<std::string>{"a.jpg", "B.JPG", "C.jpg"}));
  EXPECT_EQ(Column(Catalog, "select * from pic  where yongtu Is Null", "fname"),
            std::vector<std::string>{"b.jpg"});
  EXPECT_EQ(Column(Catalog, "select  * from pic where xiugai IS NOT NULL", "fname"),
            std::vector<std::string>{"d.jpg"});
  // b.jpg and B.JPG are equal under this order, and they are expected in the order they were
  // added.
  EXPECT_EQ(Column(Catalog, "select * from  pic order by fname", "fname"),
            (std::vector<std::string>{"a.jpg", "b.jpg", "B.JPG", "C.jpg", "d.jpg"}));
}

TEST_F(Statements, MemoAndCommentTables) {
  auto memo = Query(Catalog, "select * from beizhu");
  memo->Open();
  memo->Edit();  // an empty table gets a new row
  EXPECT_EQ(memo->State(), dsInsert);
  // The text contains a line break, which must come back unchanged from the memo column.
  memo->FieldByName("beizhu")->SetAsString("All photos\nin colour");
  memo->Post();
  EXPECT_EQ(Column(Catalog, "select * from beizhu", "beizhu"),
            std::vector<std::string>{"All photos\nin colour"});

  // The query finds no row for the photo, yet the empty result can still take a new one. The
  // comment is then looked up with a differently cased name, so this table ignores case in its pic
  // column too.
  auto c = Query(Catalog, "select * from miaoshu where pic=:a");
  c->Parameters()->ParamByName("a")->SetValue(std::string("IMG_7.jpg"));
  c->Open();
  EXPECT_TRUE(c->IsEmpty());
  c->Append();
  c->FieldByName("pic")->SetAsString("IMG_7.jpg");
  c->FieldByName("miaoshu")->SetAsString("Nice light");
  c->Post();
  EXPECT_EQ(Column(Catalog, "select * from miaoshu where pic=:a", "miaoshu", "a", "img_7.JPG"),
            std::vector<std::string>{"Nice light"});
}

TEST_F(Statements, SettingsDeletionsWithTheirBlanksAndSemicolon) {
  TADOConnection s;
  s.SetConnectionString(ConnStr(Copy("sysset.dll"), true));
  // The deletions are spelled with "delete *", uneven blanks and a closing semicolon, and the
  // connection must accept them as they are.
  struct Case {
    const char* list;
    const char* column;
    const char* del;
  } cases[] = {
      {"select * from yongtu", "yongtu", "delete *  from  yongtu where id=:a;"},
      {"select * from xiupian", "xiangmu", "delete *  from xiupian where id=:a;"},
  };
  for (const auto& c : cases) {
    auto before = Column(s, c.list, c.column);
    auto q = Query(s, c.list);
    q->Open();
    // Moves on to the second row, so that the deletion has to go by the id and cannot pass by
    // merely removing the first row.
    q->Next();
    const std::string second = q->FieldByName(c.column)->AsString();
    const std::string id = q->FieldByName("id")->AsString();  // the row's id as text
    q->Close();
    TADOCommand del;
    del.SetConnection(&s);
    del.SetCommandText(c.del);
    // The id is bound as text although the column is an integer key. The comparison must still
    // match, or Execute would return 0.
    del.Parameters()->ParamByName("a")->SetValue(id);
    EXPECT_EQ(del.Execute(), 1) << c.del;
    auto after = Column(s, c.list, c.column);
    // Exactly one row may be gone, and it has to be the one chosen. The second check relies on no
    // other row having the same text.
    EXPECT_EQ(after.size(), before.size() - 1);
    EXPECT_EQ(std::find(after.begin(), after.end(), second), after.end());
  }
  // The other settings statements open.
  for (const char* t :
       {"select * from ths", "select * from dir1path", "select * from asize", "select * from gs"})
    EXPECT_NO_THROW(Query(s, t)->Open()) << t;
}

TEST_F(Statements, StagingIsEmptiedRefilledAndSortedByRequirement) {
  TADOConnection staging;
  staging.SetConnectionString(ConnStr(Copy("dayin.dll")));
  staging.Open();
  TADOCommand clear;
  clear.SetConnection(&staging);
  clear.SetCommandText("delete  from pic");
  auto fill = Query(staging, "select * from pic");
  // The second round starts with the three rows of the first, so it shows that the clearing works
  // on a filled table, and with the same query object.
  for (int round = 0; round < 2; ++round) {
    clear.Execute();
    // Closing first makes Open run the select again. Without it the query would keep the rows of
    // the previous round and not show the emptied table.
    fill->Close();
    fill->Open();
    EXPECT_TRUE(fill->IsEmpty());
    // Added as c, a, b so that the sorted result differs from the order of entry. By requirement
    // the null of a.jpg comes first, then Album for b.jpg, then Print for c.jpg.
    const char* rows[][2] = {{"c.jpg", "Print"}, {"a.jpg", nullptr}, {"b.jpg", "Album"}};
    for (auto& r : rows) {
      fill->Append();
      fill->FieldByName("fname")->SetAsString(r[0]);
      if (r[1]) fill->FieldByName("yongtu")->SetAsString(r[1]);
      // The length is given because the bytes include a zero at index 3. Built from the bare
      // literal, the string would end there with 3 bytes instead of 8.
      fill->FieldByName("logo")->SetAsString(std::string("\xFF\xD8\xFF\x00jpeg", 8));
      fill->Post();
    }
  }
  EXPECT_EQ(Column(staging, "select  * from pic order by yongtu", "fname"),
            (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
  auto q = Query(staging, "select * from pic");
  q->Open();
  // 3 and not 6: the rows of the first round were removed before the second was filled.
  EXPECT_EQ(q->RecordCount(), 3);
  EXPECT_EQ(q->FieldByName("logo")->AsString(), std::string("\xFF\xD8\xFF\x00jpeg", 8));
}

TEST_F(Statements, SimulationCatalogAndTemplateDatabase) {
  TADOConnection cat;
  cat.SetConnectionString(ConnStr(Copy("xiaoguomulu.dll"), true));
  EXPECT_NO_THROW(Query(cat, "select * from xiaoguo")->Open());
  EXPECT_EQ(cat.Execute("insert into pic (indexid, pic) values (0, '/x/photo/0.jpg')"), 1);
  TADOCommand clear;
  clear.SetConnection(&cat);
  clear.SetCommandText("Delete from pic");
  EXPECT_EQ(clear.Execute(), 1);

  // A template database made from the layout kept in data/, on a copy of a shipped file.
  TADOConnection tpl;
  // The extra semicolon checks that a connection string ending in one is accepted.
  tpl.SetConnectionString(ConnStr(Copy("dayin.dll")) + ";");
  std::string script = ReadFile(SourceDir() + "/data/xiaoguotu.sql"), stmt;
  // The lambda splits the script at line breaks. A last line without a break is kept as well: e
  // becomes the script's size, and p then passes it and ends the loop. The vector it returns lives
  // until the for loop is done.
  for (const auto& line : [&] {
         std::vector<std::string> lines;
         size_t p = 0;
         while (p < script.size()) {
           size_t e = script.find('\n', p);
           if (e == std::string::npos) e = script.size();
           lines.push_back(script.substr(p, e - p));
           p = e + 1;
         }
         return lines;
       }()) {
    // Drops only the lines that begin with "--"; a comment further along a line stays in the
    // statement.
    if (line.rfind("--", 0) == 0) continue;
    stmt += line + "\n";
  }
  // Stops here if the layout no longer creates a2, since everything below works on that table.
  ASSERT_NE(stmt.find("CREATE TABLE a2"), std::string::npos);
  tpl.Execute(stmt);
  // The hexadecimal literal is stored as the bytes 46, 57 and 53, which read back as the text FWS.
  tpl.Execute("insert into a2 (a, b, c, d) values ('120', 5000, '400x300', x'465753')");
  tpl.Execute("insert into a2 (a, b, c, d) values (null, null, null, x'00')");
  auto a2 = Query(tpl, "select * from a2");
  a2->Open();
  ASSERT_EQ(a2->RecordCount(), 2);
  EXPECT_EQ(a2->FieldByName("c")->AsString(), "400x300");
  EXPECT_EQ(a2->FieldByName("d")->AsString(), "FWS");
  // The second row has null in its text columns, and these read as empty text.
  a2->Next();
  EXPECT_TRUE(a2->FieldByName("a")->AsString().empty());
}

TEST_F(Statements, SwitchesAreYesNoValuesPostedInRowsWithoutKey) {
  // Copied once, outside the loop, so both rounds work on one file. The second round has to turn
  // off what the first turned on.
  const std::string file = Copy("sysset.dll");
  for (bool on : {true, false}) {
    TADOConnection s;
    s.SetConnectionString(ConnStr(file, true));
    for (const char* t : {"select * from ths", "select * from dir1path"}) {
      auto q = Query(s, t);
      q->Open();
      // Edits the row already there. The table ths has no id column, so Post has to find its row
      // without a key.
      q->Edit();
      q->FieldByName(std::string(t).find("ths") != std::string::npos ? "luan" : "dir1")
          ->SetAsBoolean(on);
      q->Post();
    }
    // Read back through a new connection, as the next start of the program does.
    TADOConnection again;
    again.SetConnectionString(ConnStr(file, true));
    auto ths = Query(again, "select * from ths");
    ths->Open();
    // Still one row with its width of 150: the post changed the switch in place, without adding a
    // row or touching the other columns.
    EXPECT_EQ(ths->RecordCount(), 1);
    EXPECT_EQ(ths->FieldByName("luan")->AsBoolean(), on);
    EXPECT_EQ(ths->FieldByName("w")->AsInteger(), 150);
    auto dir = Query(again, "select * from dir1path");
    dir->Open();
    EXPECT_EQ(dir->FieldByName("dir1")->AsBoolean(), on);
  }
}

TEST_F(Statements, DataSourceJoinedWithBackslashesFindsTheFile) {
  TADOConnection c;
  // SetUp has already put the file in Dir. DataSource returns the path with the backslash turned
  // into a slash.
  c.SetConnectionString(ConnStr(Dir + "\\ImageTag.dll"));
  EXPECT_NO_THROW(c.Open());
  EXPECT_EQ(c.DataSource(), Dir + "/ImageTag.dll");
}

TEST_F(Statements, FailingStatementsRaiseAndLeaveTheQueryClosed) {
  // In order: a misspelt keyword, an unknown table, an unknown column, and two statements in one
  // query, which is refused as well.
  struct Case {
    const char* sql;
  } cases[] = {{"select * form pic"},
               {"select * from nosuchtable"},
               {"select nosuch from pic"},
               {"select * from pic; delete from pic"}};
  for (const auto& c : cases) {
    auto q = Query(Catalog, c.sql);
    EXPECT_THROW(q->Open(), EOleException) << c.sql;
    EXPECT_FALSE(q->Active()) << c.sql;
  }
  // A parameter left without a value is null: it matches nothing.
  AddPick("a.jpg");
  auto q = Query(Catalog, "select * from pic where fname=:f1");
  // In SQL a comparison with null is not true for any row. The row added above is still there in
  // the last check, so the empty result does not come from an empty table.
  q->Open();
  EXPECT_TRUE(q->IsEmpty());
  EXPECT_EQ(Column(Catalog, "select * from pic", "fname"), std::vector<std::string>{"a.jpg"});
}

TEST_F(Statements, DeclaredTypesMapToFieldKinds) {
  // The width decides between the two text kinds: TEXT(8) becomes a string of 8, while TEXT alone
  // becomes a memo. CHAR without a width and a type name that is not known both become a string of
  // 255.
  struct Case {
    const char* decl;
    TFieldType type;
    int size;
  } cases[] = {
      {"VARCHAR(50)", ftWideString, 50},
      {"TEXT(8)", ftWideString, 8},
      {"CHAR", ftWideString, 255},
      {"TEXT", ftMemo, 0},
      {"LONGTEXT", ftMemo, 0},
      {"MEMO", ftMemo, 0},
      {"BOOLEAN", ftBoolean, 0},
      {"YESNO", ftBoolean, 0},
      {"BIT", ftBoolean, 0},
      {"INTEGER", ftInteger, 0},
      {"LONG", ftInteger, 0},
      {"SMALLINT", ftSmallint, 0},
      {"BIGINT", ftLargeint, 0},
      {"DOUBLE", ftFloat, 0},
      {"REAL", ftFloat, 0},
      {"CURRENCY", ftCurrency, 0},
      {"DATETIME", ftDateTime, 0},
      {"DATE", ftDate, 0},
      {"TIME", ftTime, 0},
      {"BLOB", ftBlob, 0},
      {"LONGBINARY", ftBlob, 0},
      {"GRAPHIC", ftGraphic, 0},
      {"WHATEVER", ftWideString, 255},
  };
  // Builds "create table kinds (c0 VARCHAR(50), c1 TEXT(8), ...". The columns are numbered by
  // case, so position i in the field definitions belongs to cases[i].
  std::string sql = "create table kinds (";
  for (size_t i = 0; i < std::size(cases); ++i)
    sql += (i ? ", c" : "c") + std::to_string(i) + " " + cases[i].decl;
  Catalog.Execute(sql + ")");
  auto q = Query(Catalog, "select * from kinds");
  // Reads the definitions without opening the query.
  q->FieldDefs()->Update();
  ASSERT_EQ(q->FieldDefs()->Count(), static_cast<int>(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    TFieldDef* d = q->FieldDefs()->Items(static_cast<int>(i));
    EXPECT_EQ(d->DataType, cases[i].type) << cases[i].decl;
    EXPECT_EQ(d->Size, cases[i].size) << cases[i].decl;
  }
  // Expressions take the kind of their first value.
  auto e = Query(Catalog, "select count(*) as n, 1.5 as f, 'x' as t, null as z from pic");
  e->Open();
  EXPECT_EQ(e->FieldByName("n")->DataType(), ftInteger);
  EXPECT_EQ(e->FieldByName("f")->DataType(), ftFloat);
  EXPECT_EQ(e->FieldByName("t")->DataType(), ftWideString);
  EXPECT_EQ(e->FieldByName("z")->DataType(), ftWideString);
}

TEST_F(Statements, SettingsWindowEditsSeveralTablesAtOnce) {
  TADOConnection s;
  s.SetConnectionString(ConnStr(Copy("sysset.dll"), true));
  auto ths = Query(s, "select * from ths");
  auto types = Query(s, "select * from yongtu");
  auto sizes = Query(s, "select * from asize");
  auto gs = Query(s, "select * from gs");
  // All four queries stay open on the one connection, so edits pending in one must not hold up a
  // post in another.
  for (auto* q : {ths.get(), types.get(), sizes.get(), gs.get()}) q->Open();
  // At creation: ths and gs in edit mode, a blank new row pending in each list.
  ths->Edit();
  types->Append();
  sizes->Append();
  gs->Edit();
  // Taken while a blank row is pending, as is the later count, so the two differ only by rows
  // really posted. The pending row itself is not counted.
  const int typeCount = types->RecordCount();

  // "Delete" with the grid on the pending blank row: its id is empty, nothing is deleted.
  TADOCommand del;
  del.SetConnection(&s);
  del.SetCommandText("delete *  from  yongtu where id=:a;");
  // The blank row has no id yet, so empty text is bound. It equals no key, and the deletion
  // removes nothing.
  del.Parameters()->ParamByName("a")->SetValue(types->FieldByName("id")->AsString());
  EXPECT_EQ(del.Execute(), 0);

  // Typing a type and pressing "Save" twice: the typed row is posted, the untouched one dropped.
  types->FieldByName("yongtu")->SetAsString("Canvas");
  // The first Append posts the Canvas row, because it was changed, and starts a blank one. The
  // second finds that blank row untouched and drops it, so the count rises by one and not by two.
  types->Append();
  types->Append();
  EXPECT_EQ(types->RecordCount(), typeCount + 1);
  sizes->FieldByName("asize")->SetAsString("16x20");
  sizes->Append();

  // The studio record and the switches, saved while the lists still have pending rows.
  gs->FieldByName("GSname")->SetAsString("Sunny Studio");
  gs->Post();
  ths->FieldByName("luan")->SetAsBoolean(true);
  ths->Post();

  TADOConnection again;
  // Reads the file through another connection while s still has blank rows pending, so only what
  // was really stored is seen.
  again.SetConnectionString(ConnStr(s.DataSource()));
  auto names = Column(again, "select * from yongtu", "yongtu");
  EXPECT_EQ(names.size(), static_cast<size_t>(typeCount + 1));
  EXPECT_EQ(names.back(), "Canvas");
  EXPECT_EQ(Column(again, "select * from asize", "asize").back(), "16x20");
  EXPECT_EQ(Column(again, "select * from gs", "GSname"), std::vector<std::string>{"Sunny Studio"});
  EXPECT_EQ(Column(again, "select * from ths", "luan"), std::vector<std::string>{"True"});
  // Closing the window drops the blank rows still pending.
  for (auto* q : {types.get(), sizes.get()}) q->Close();
  EXPECT_EQ(Column(again, "select * from yongtu", "yongtu").size(),
            static_cast<size_t>(typeCount + 1));
}
