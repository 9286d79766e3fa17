// Editing through the data sets: round trips of every field kind, new rows, deletion, blobs,
// navigation, Locate, bookmarks, calculated fields, events, and what survives a crash.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "platform/rtl/streams.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/typinfo.h"
#include "platform/rtl/variant.h"
#include "platform/vcl/adodb.h"
#include "test_dbfixture.h"

namespace {

// Fixture for the tests below: each one gets its own database file, with Conn already open on it.
class Editing : public DbFolder {
protected:
  void SetUp() override {
    DbFolder::SetUp();
    File = Copy("ImageTag.dll");
    Conn.SetLoginPrompt(false);
    Conn.SetConnectionString(ConnStr(File));
    Conn.Open();
  }
  // The query comes back closed, so a test can still set parameters, fields or handlers before
  // Open. Without C it runs on the fixture's Conn.
  std::unique_ptr<TADOQuery> Query(const std::string& Sql, TADOConnection* C = nullptr) {
    auto q = std::make_unique<TADOQuery>();
    q->SetConnection(C ? C : &Conn);
    q->SetSQLText(Sql);
    return q;
  }
  // Posts one row for each name, in the order given, through a query of its own. The other columns
  // are not touched, so tests can rely on dalei and yongtu being null.
  void AddNames(std::initializer_list<const char*> Names) {
    auto q = Query("select * from pic");
    q->Open();
    for (const char* n : Names) {
      q->Append();
      q->FieldByName("fname")->SetAsString(n);
      q->Post();
    }
  }
  // Reads through a new query each time, so the result shows what is stored and not the rows that
  // a test's open query still holds.
  std::vector<std::string> Names(TADOConnection* C = nullptr) {
    auto q = Query("select * from pic", C);
    q->Open();
    std::vector<std::string> out;
    for (; !q->Eof(); q->Next()) out.push_back(q->FieldByName("fname")->AsString());
    return out;
  }

  std::string File;
  TADOConnection Conn;
};

}  // namespace

TEST_F(Editing, EveryFieldKindRoundTripsThroughTheFile) {
  Conn.Execute(
      "create table kinds (id integer primary key autoincrement, s varchar(10) collate nocase, "
      "i integer, b boolean not null default 0, f double, d datetime, m longtext, g blob)");
  auto q = Query("select * from kinds");
  q->Open();
  q->Append();
  q->FieldByName("s")->SetAsString("Album");
  q->FieldByName("i")->SetAsInteger(-42);
  q->FieldByName("b")->SetAsBoolean(true);
  q->FieldByName("f")->SetAsFloat(2.5);
  // The whole part counts days and the fraction is the time of day: .5 is noon, and 1/86400 adds
  // one second.
  const double when = 46366.5 + 1.0 / 86400;  // 2026-12-10 12:00:01
  q->FieldByName("d")->SetAsDateTime(when);
  q->FieldByName("m")->SetAsString(std::string(5000, 'm'));
  // The length is passed because the first byte is NUL, which would otherwise end the string
  // before it began.
  q->FieldByName("g")->SetAsString(std::string("\0\1\2\xFF", 4));
  q->Post();
  EXPECT_EQ(q->FieldByName("id")->AsInteger(), 1);  // the key the file gave
  q->Append();                                      // a row with nothing set
  // Clear comes after the empty string and wins, so s must read back as null, not as empty text.
  q->FieldByName("s")->SetAsString("");
  q->FieldByName("s")->Clear();
  q->Post();

  // A second connection does the reading, so the values must have come through the file and not
  // from the rows q keeps in memory.
  TADOConnection other;
  other.SetConnectionString(ConnStr(File));
  auto r = Query("select * from kinds order by id", &other);
  r->Open();
  ASSERT_EQ(r->RecordCount(), 2);
  EXPECT_EQ(r->FieldByName("s")->AsString(), "Album");
  EXPECT_EQ(r->FieldByName("i")->AsInteger(), -42);
  EXPECT_TRUE(r->FieldByName("b")->AsBoolean());
  EXPECT_EQ(r->FieldByName("b")->AsString(), "True");
  EXPECT_DOUBLE_EQ(r->FieldByName("f")->AsFloat(), 2.5);
  // The tolerance is in days: 1e-9 of a day is about 86 microseconds, far below the one second
  // that the value carries.
  EXPECT_NEAR(r->FieldByName("d")->AsDateTime(), when, 1e-9);
  EXPECT_EQ(r->FieldByName("d")->AsString(), "2026-12-10 12:00:01");
  EXPECT_EQ(r->FieldByName("m")->AsString(), std::string(5000, 'm'));
  // The display text of a memo is only a marker, in capitals when there is text and "(Memo)" when
  // the field is null. AsString gives the whole content.
  EXPECT_EQ(r->FieldByName("m")->DisplayText(), "(MEMO)");
  EXPECT_EQ(r->FieldByName("g")->AsString(), std::string("\0\1\2\xFF", 4));
  EXPECT_TRUE(r->FieldByName("g")->IsBlob());
  r->Next();
  // Null reads as empty text, 0 and false; Yes/No defaults to No.
  for (const char* n : {"s", "i", "f", "d", "m", "g"})
    EXPECT_TRUE(r->FieldByName(n)->IsNull()) << n;
  EXPECT_EQ(r->FieldByName("s")->AsString(), "");
  EXPECT_EQ(r->FieldByName("i")->AsInteger(), 0);
  // b is left out of the null check above because its column is declared not null with default 0,
  // so the untouched row holds a real No.
  EXPECT_FALSE(r->FieldByName("b")->AsBoolean());
  EXPECT_EQ(r->FieldByName("d")->AsString(), "");
  EXPECT_EQ(r->FieldByName("m")->DisplayText(), "(Memo)");
}

TEST_F(Editing, ValuesLongerThanTheColumnAreStoredWhole) {
  const std::string longName(80, 'x');
  const std::string longType = std::string(100, 'T');  // a 100-character type into 50-wide dalei
  auto q = Query("select * from pic");
  q->Open();
  q->Append();
  // The name is 84 characters long, 80 plus ".jpg", while the field reports a Size of 50. Size
  // describes the declared column and does not limit what is stored.
  q->FieldByName("fname")->SetAsString(longName + ".jpg");
  q->FieldByName("dalei")->SetAsString(longType);
  q->Post();
  EXPECT_EQ(q->FieldByName("fname")->Size(), 50);
  auto r = Query("select * from pic where fname=:f1");
  // Searching by the full name finds the row only if nothing was cut off. The capital extension
  // also relies on fname being compared without regard to case.
  r->Parameters()->ParamByName("f1")->SetValue(longName + ".JPG");
  r->Open();
  ASSERT_EQ(r->RecordCount(), 1);
  EXPECT_EQ(r->FieldByName("dalei")->AsString(), longType);
}

TEST_F(Editing, ConversionErrorsAndMissingFields) {
  AddNames({"a.jpg"});
  auto q = Query("select * from pic");
  q->Open();
  EXPECT_THROW(q->FieldByName("nosuch"), EDatabaseError);
  // FindField answers a missing name with null, where FieldByName raises, so callers that probe
  // for a column use the former.
  EXPECT_EQ(q->FindField("NOSUCH"), nullptr);
  EXPECT_EQ(q->FindField("FNAME"), q->FieldByName("fname"));  // names ignore case
  EXPECT_THROW(q->FieldByName("fname")->AsInteger(), EConvertError);
  EXPECT_THROW(q->FieldByName("fname")->SetAsString("b.jpg"), EDatabaseError);  // not editing
  q->Edit();
  // A value that cannot be converted is refused when it is set, not later at Post, so the edit
  // goes on and can still be cancelled.
  EXPECT_THROW(q->FieldByName("drend")->SetAsString("maybe"), EConvertError);
  EXPECT_THROW(q->FieldByName("qujiandate")->SetAsString("10 Dec"), EConvertError);
  // The key is refused even though the row is being edited, because the file hands it out.
  EXPECT_THROW(q->FieldByName("id")->SetAsInteger(5), EDatabaseError);  // auto-increment
  q->Cancel();
  EXPECT_EQ(q->FieldByName("fname")->AsString(), "a.jpg");
}

TEST_F(Editing, NewRowsPositionsCancelAndDelete) {
  AddNames({"a.jpg", "b.jpg", "c.jpg"});
  auto q = Query("select * from pic");
  q->Open();
  EXPECT_EQ(q->RecordCount(), 3);
  q->Next();  // on b
  // Insert places the new row in front of the current one, so the open result becomes a, x, b, c
  // and x is row 2.
  q->Insert();
  EXPECT_EQ(q->State(), dsInsert);
  q->FieldByName("fname")->SetAsString("x.jpg");
  q->Post();
  EXPECT_EQ(q->RecNo(), 2);  // inserted before b, and current
  EXPECT_EQ(q->RecordCount(), 4);

  q->Append();
  q->FieldByName("fname")->SetAsString("dropped.jpg");
  // Cancelling an appended row goes back to the row that was current before Append, here x.jpg,
  // not to the last row.
  q->Cancel();
  EXPECT_EQ(q->RecordCount(), 4);
  EXPECT_EQ(q->FieldByName("fname")->AsString(), "x.jpg");

  // A new row nobody typed into is dropped by the next move; a typed one is posted.
  q->Append();
  q->First();
  EXPECT_EQ(q->RecordCount(), 4);
  q->Append();
  q->FieldByName("fname")->SetAsString("typed.jpg");
  q->First();
  EXPECT_EQ(q->RecordCount(), 5);

  // The rows are now a, x, b, c, typed. Deleting b makes c current; deleting typed at the end has
  // no next row and falls back to c.
  ASSERT_TRUE(q->LocateText("fname", "b.jpg", 0));
  q->Delete();
  EXPECT_EQ(q->FieldByName("fname")->AsString(), "c.jpg");  // the next row becomes current
  q->Last();
  q->Delete();
  EXPECT_EQ(q->FieldByName("fname")->AsString(), "c.jpg");  // the last deleted: the one before
  // A fresh query lists x.jpg last, since it was stored after the others. Its place before b
  // existed only in the open result.
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.jpg", "c.jpg", "x.jpg"}));
}

TEST_F(Editing, BlobsThroughStreams) {
  TADOConnection staging;
  staging.SetConnectionString(ConnStr(Copy("dayin.dll")));
  auto q = Query("select * from pic", &staging);
  q->Open();
  std::string jpeg(300000, '\0');
  // The pattern is repeatable and includes zero bytes, so a cut at a NUL or a shifted copy would
  // show. For i = 1 it gives 7919 >> 3 = 989, stored as its low byte, 221.
  for (size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = static_cast<char>((i * 7919) >> 3);
  TMemoryStream src;
  src.WriteBuffer(jpeg.data(), static_cast<int64_t>(jpeg.size()));
  // Writing left the position at the end, so it is put back to the start before the stream is
  // handed to the field.
  src.SetPosition(0);

  q->Append();
  q->FieldByName("fname")->SetAsString("a.jpg");
  auto* logo = dynamic_cast<TBlobField*>(q->FieldByName("logo"));
  ASSERT_NE(logo, nullptr);
  logo->LoadFromStream(&src);
  q->Post();
  q->Append();
  q->FieldByName("fname")->SetAsString("b.jpg");
  {
    // The braces end w's scope before Post. The two writes must join up to 2 + 5 = 7 bytes, with
    // the NUL in the middle kept.
    auto w = q->CreateBlobStream(q->FieldByName("logo"), bmWrite);
    w->WriteBuffer("\xFF\xD8", 2);
    w->WriteBuffer("\0tail", 5);
  }
  q->Post();
  EXPECT_THROW(q->CreateBlobStream(q->FieldByName("logo"), bmWrite), EDatabaseError);  // browsing
  // fname is not a blob field, so asking for a stream on it raises even for reading.
  EXPECT_THROW(q->CreateBlobStream(q->FieldByName("fname"), bmRead), EDatabaseError);

  auto r = Query("select * from pic order by fname", &staging);
  r->Open();
  TMemoryStream out;
  // The three bytes already in the stream show that SaveToStream writes at the current position
  // and replaces nothing: the size becomes 3 + 300000, and the picture is compared from offset 3.
  out.WriteBuffer("pre", 3);
  dynamic_cast<TBlobField*>(r->FieldByName("logo"))->SaveToStream(&out);
  EXPECT_EQ(out.Size(), static_cast<int64_t>(3 + jpeg.size()));
  EXPECT_EQ(std::string(static_cast<const char*>(out.Memory()) + 3, jpeg.size()), jpeg);
  r->Next();
  auto rs = r->CreateBlobStream(r->FieldByName("logo"), bmRead);
  EXPECT_EQ(rs->Position(), 0);
  std::string got(static_cast<size_t>(rs->Size()), '\0');
  rs->ReadBuffer(got.data(), rs->Size());
  EXPECT_EQ(got, std::string("\xFF\xD8\0tail", 7));
  // Write reports the refusal by returning 0 and does not raise.
  EXPECT_EQ(rs->Write("x", 1), 0);  // a read stream changes nothing
}

TEST_F(Editing, TwoConnectionsOnOneFile) {
  TADOConnection second;
  second.SetConnectionString(ConnStr(File, true));
  second.Open();
  auto open = Query("select * from pic", &second);
  open->Open();  // held open while the first connection writes
  AddNames({"a.jpg"});
  EXPECT_EQ(open->RecordCount(), 0);  // a static result keeps what it read
  // Requery runs the statement again, which is what makes the row from the first connection
  // visible and editable here.
  open->Requery();
  EXPECT_EQ(open->RecordCount(), 1);
  open->Edit();
  open->FieldByName("dalei")->SetAsString("Album");
  open->Post();
  auto mine = Query("select * from pic where fname=:f1");
  mine->Parameters()->ParamByName("f1")->SetValue(std::string("A.JPG"));
  mine->Open();
  EXPECT_EQ(mine->FieldByName("dalei")->AsString(), "Album");

  // A row removed through the other connection cannot be posted; the edit stays for a retry.
  TADOCommand del;
  del.SetConnection(&second);
  del.SetCommandText("delete   from pic where fname=:f1");
  del.Parameters()->ParamByName("f1")->SetValue(std::string("a.jpg"));
  // Execute returns the number of rows the statement affected. The query in mine still holds its
  // copy of the deleted row.
  EXPECT_EQ(del.Execute(), 1);
  mine->Edit();
  mine->FieldByName("dalei")->SetAsString("Print");
  EXPECT_THROW(mine->Post(), EDatabaseError);
  // A failed Post does not leave edit state, so the caller has to retry or Cancel before moving
  // on.
  EXPECT_EQ(mine->State(), dsEdit);
  mine->Cancel();
}

TEST_F(Editing, MissingOrDamagedFilesRaiseAndChangeNothing) {
  const std::string missing = Dir + "/nofolder/ImageTag.dll";
  const std::string garbage = Dir + "/garbage.dll";
  const std::string empty = Dir + "/empty.dll";
  // The junk is 4096 bytes that step by 31 from 7 (7, 38, 69 and so on), so the file has a
  // plausible size but no database header.
  std::string junk(4096, '\0');
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<char>(i * 31 + 7);
  { std::ofstream(garbage, std::ios::binary) << junk; }
  { std::ofstream(empty, std::ios::binary); }
  // A real database whose header was overwritten.
  const std::string damaged = Copy("sysset.dll");
  std::string bytes = ReadFile(damaged);
  // The first 16 bytes of a SQLite file hold its signature. Everything after them stays intact, so
  // it is the header alone that makes this file unacceptable.
  for (size_t i = 0; i < 16; ++i) bytes[i] = 'X';
  { std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes; }

  struct Case {
    std::string file;
    const char* message;
  } cases[] = {
      {missing, "Could not find file"},
      {garbage, "is not a database file"},
      {empty, "is not a database file"},
      {damaged, "is not a database file"},
  };
  for (const auto& c : cases) {
    // The content is taken before any attempt to open, so the comparison at the end of the loop
    // covers both the connection's attempt and the query's.
    const std::string before = ReadFile(c.file);
    TADOConnection conn;
    conn.SetConnectionString(ConnStr(c.file));
    try {
      conn.Open();
      // Without this line an Open that succeeded would leave the try block silently and the
      // message checks would never run.
      ADD_FAILURE() << c.file << " opened";
    } catch (const EOleException& e) {
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
      EXPECT_NE(e.Message().find(c.file), std::string::npos) << e.Message();
    }
    EXPECT_FALSE(conn.Connected());
    auto q = Query("select * from pic", &conn);
    EXPECT_THROW(q->Open(), EOleException);  // opening a query tries the connection again
    EXPECT_FALSE(q->Active());
    EXPECT_EQ(ReadFile(c.file), before) << c.file;
  }
  // SQLite can create a database that does not exist, so the test also makes sure that a failed
  // open left neither a file nor a folder behind.
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_FALSE(std::filesystem::exists(Dir + "/nofolder"));
}

TEST_F(Editing, AKilledProcessLosesNoPostedRow) {
  // The pipe carries one byte for each row whose Post has returned. That gives the parent a lower
  // bound on the rows that must survive the kill.
  int acks[2];
  ASSERT_EQ(pipe(acks), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child posts rows one by one, telling the parent after each Post returned, until killed.
    close(acks[0]);
    // The child opens a connection of its own after the fork, because a SQLite connection must not
    // be carried over from the parent process.
    TADOConnection c;
    c.SetConnectionString(ConnStr(File));
    TADOQuery q;
    q.SetConnection(&c);
    q.SetSQLText("select * from pic");
    q.Open();
    for (int i = 0;; ++i) {
      q.Append();
      q.FieldByName("fname")->SetAsString("IMG_" + std::to_string(i) + ".jpg");
      q.FieldByName("yongtu")->SetAsString(std::string(200, 'r'));
      q.Post();
      // If the parent is gone the write fails, and _exit ends the child at once, without running
      // the rest of the test program a second time.
      if (write(acks[1], "+", 1) != 1) _exit(1);
    }
  }
  // The parent gives up its copy of the write end. Otherwise read would block for good if the
  // child died early, instead of returning 0 and ending the loop.
  close(acks[1]);
  int confirmed = 0;
  char ch;
  while (confirmed < 25 && read(acks[0], &ch, 1) == 1) ++confirmed;
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(acks[0]);
  // The child must have died from the signal. An exit with status 1 would mean that it stopped by
  // itself and the test proved nothing.
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(confirmed, 25);

  TADOConnection reopened;
  reopened.SetConnectionString(ConnStr(File));
  auto check = Query("pragma integrity_check", &reopened);
  check->Open();
  // SQLite's integrity check answers with a single row reading "ok" when it finds no damage.
  EXPECT_EQ(check->Fields()->Fields(0)->AsString(), "ok");
  auto q = Query("select * from pic order by id", &reopened);
  q->Open();
  // There may be more rows than confirmed ones: the child can post again after the 25th byte, or
  // be killed between a Post and its write.
  ASSERT_GE(q->RecordCount(), confirmed);
  // Rows are read in key order, so row i must carry the name that the child built from the same i.
  for (int i = 0; i < confirmed; ++i, q->Next())
    EXPECT_EQ(q->FieldByName("fname")->AsString(), "IMG_" + std::to_string(i) + ".jpg");
}

TEST_F(Editing, ReadOnlyResultsRefuseChanges) {
  AddNames({"a.jpg", "a.jpg"});
  // Grouping, an aggregate, a table alias and a join of two tables each make the result read-only.
  for (const char* sql : {"select fname from pic  group by fname", "select count(*) from pic",
                          "select p.fname from pic p", "select * from pic, beizhu"}) {
    auto q = Query(sql);
    q->Open();
    EXPECT_FALSE(q->CanModify()) << sql;
    // Edit needs a current row, so it is tried only when the result has one. Append must be
    // refused either way.
    if (!q->IsEmpty()) {
      EXPECT_THROW(q->Edit(), EDatabaseError) << sql;
    }
    EXPECT_THROW(q->Append(), EDatabaseError) << sql;
  }
}

TEST_F(Editing, NavigationBofEofAndRecNo) {
  auto q = Query("select * from pic");
  q->Open();
  // An empty result is at both ends at once, has row number 0, and raises on Delete because there
  // is no current row.
  EXPECT_TRUE(q->Bof() && q->Eof() && q->IsEmpty());
  EXPECT_EQ(q->RecNo(), 0);
  q->Next();
  EXPECT_TRUE(q->Eof());
  EXPECT_THROW(q->Delete(), EDatabaseError);
  // The rows are added while q is closed, so that the next Open reads them.
  q->Close();
  AddNames({"a.jpg", "b.jpg", "c.jpg"});
  q->Open();
  EXPECT_TRUE(q->Bof());
  EXPECT_FALSE(q->Eof());
  std::vector<int> seen;
  for (; !q->Eof(); q->Next()) seen.push_back(q->RecNo());
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(q->FieldByName("fname")->AsString(), "c.jpg");  // Eof stays on the last row
  // Running off the end left row 3 current, so one step back lands on row 2.
  q->Prior();
  EXPECT_EQ(q->RecNo(), 2);
  // MoveBy returns the steps really taken: from row 2 only one step back is possible, so -5 yields
  // -1 and sets Bof.
  EXPECT_EQ(q->MoveBy(-5), -1);
  EXPECT_TRUE(q->Bof());
  q->SetRecNo(3);
  EXPECT_EQ(q->FieldByName("fname")->AsString(), "c.jpg");
  q->Close();
  // A closed data set has no count to give, so asking raises instead of returning 0.
  EXPECT_THROW(q->RecordCount(), EDatabaseError);
}

TEST_F(Editing, LocateWithAndWithoutCase) {
  Conn.Execute("create table t (k varchar(20), n integer)");  // k without NOCASE
  Conn.Execute("insert into t values ('Alpha', 1), ('beta', 2), ('Gamma', 3)");
  AddNames({"IMG_1.jpg", "IMG_2.JPG"});
  auto t = Query("select * from t");
  t->Open();
  struct Case {
    const char* field;
    const char* key;
    TLocateOptions options;
    int recNo;  // 0: not found
  } cases[] = {
      {"k", "beta", 0, 2},
      {"k", "BETA", 0, 0},
      {"k", "BETA", loCaseInsensitive, 2},
      {"k", "gam", loPartialKey, 0},
      {"k", "gam", loPartialKey | loCaseInsensitive, 3},
      {"n", "3", 0, 3},
      {"n", "4", 0, 0},
  };
  for (const auto& c : cases) {
    // Every case starts from row 1, so a miss can be told from a hit by the row number. "gam"
    // alone misses Gamma because a partial match still respects case, and "3" shows that text is
    // matched against a number column.
    t->First();
    EXPECT_EQ(t->LocateText(c.field, c.key, c.options), c.recNo != 0) << c.key;
    EXPECT_EQ(t->RecNo(), c.recNo ? c.recNo : 1) << c.key;  // a miss stays where it was
  }
  // A NOCASE column is located without regard to case in any case.
  auto p = Query("select * from pic");
  p->Open();
  EXPECT_TRUE(p->LocateText("fname", "img_2.jpg", 0));
  EXPECT_EQ(p->RecNo(), 2);
}

TEST_F(Editing, BookmarksFollowRowsNotPositions) {
  AddNames({"a.jpg", "b.jpg", "c.jpg"});
  auto q = Query("select * from pic");
  q->Open();
  q->Next();
  // The bookmark is taken on b.jpg while it is row 2. The row inserted in front of a.jpg then
  // pushes it to row 3.
  TBookmark b = q->GetBookmark();
  q->First();
  q->Insert();
  q->FieldByName("fname")->SetAsString("first.jpg");
  q->Post();
  ASSERT_TRUE(q->BookmarkValid(b));
  q->GotoBookmark(b);
  EXPECT_EQ(q->FieldByName("fname")->AsString(), "b.jpg");
  EXPECT_EQ(q->RecNo(), 3);
  EXPECT_LT(q->CompareBookmarks(q->GetBookmark(), b) + 1, 2);
  q->Delete();
  // Once its row is deleted the bookmark is invalid, and going to it raises rather than landing on
  // a neighbouring row.
  EXPECT_FALSE(q->BookmarkValid(b));
  EXPECT_THROW(q->GotoBookmark(b), EDatabaseError);
}

TEST_F(Editing, CalculatedRowNumberAndEvents) {
  AddNames({"a.jpg", "b.jpg"});
  auto q = Query("select * from pic where fname<>:a1");
  q->Parameters()->ParamByName("a1")->SetValue(std::string("none"));
  // The calculated field is created before Open. Opening then adds the 12 columns of pic in front
  // of it, which puts it at index 12.
  TField* xuhao = q->CreateField(ftInteger, "xuhao", fkCalculated);
  std::vector<std::string> log;
  // The value comes from the row's position at the time of calculation, so the row number is never
  // stored in the table.
  q->OnCalcFields = [&](TDataSet* D) { D->FieldByName("xuhao")->SetAsInteger(D->RecNo()); };
  q->BeforeOpen = [&](TDataSet*) { log.push_back("BeforeOpen"); };
  q->AfterOpen = [&](TDataSet*) { log.push_back("AfterOpen"); };
  q->AfterScroll = [&](TDataSet*) { log.push_back("AfterScroll"); };
  q->BeforePost = [&](TDataSet* D) {
    log.push_back("BeforePost:" + D->FieldByName("fname")->AsString());
  };
  q->AfterPost = [&](TDataSet*) { log.push_back("AfterPost"); };
  q->OnNewRecord = [&](TDataSet*) { log.push_back("OnNewRecord"); };
  q->Open();
  // Default fields for the columns, then the calculated one.
  EXPECT_EQ(q->FieldCount(), 13);
  EXPECT_EQ(q->Fields()->Fields(12), xuhao);
  EXPECT_EQ(q->FieldByName("xuhao")->AsInteger(), 1);
  q->Next();
  EXPECT_EQ(xuhao->AsInteger(), 2);
  EXPECT_THROW(xuhao->SetAsInteger(9), EDatabaseError);  // only inside OnCalcFields
  q->Append();
  EXPECT_EQ(xuhao->AsInteger(), 1);  // a row being inserted shows 1
  q->FieldByName("fname")->SetAsString("c.jpg");
  q->Post();
  EXPECT_EQ(xuhao->AsInteger(), 3);
  // Open ends with a scroll onto the first row and Next adds another. Append fires OnNewRecord
  // before its scroll, and Post adds none. BeforePost already sees the typed name.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeOpen", "AfterOpen", "AfterScroll", "AfterScroll",
                                           "OnNewRecord", "AfterScroll", "BeforePost:c.jpg",
                                           "AfterPost"}));
  q->Close();
  EXPECT_EQ(q->FieldCount(), 1);  // the calculated field stays for the next opening
  q->Open();
  EXPECT_EQ(q->FieldCount(), 13);
}

TEST_F(Editing, VariantValuesParametersAndKeys) {
  AddNames({"a.jpg", "b.jpg"});
  auto q = Query("select * from pic where id>=:a1 and fname<>:f1");
  // The parameters come from the statement's text as soon as it is set, without opening the query.
  // Their names ignore case, as A1 shows next.
  ASSERT_EQ(q->Parameters()->Count(), 2);
  q->Parameters()->ParamByName("A1")->SetValue(Variant(1));
  q->Parameters()->ParamByName("f1")->SetValue(Variant("zzz"));
  EXPECT_EQ(q->Parameters()->Items(0)->Value().AsInteger(), 1);
  EXPECT_THROW(q->Parameters()->ParamByName("nosuch"), EDatabaseError);
  // Changing the statement keeps the values of names that stay.
  q->SetSQLText("select * from pic where id>=:a1");
  ASSERT_EQ(q->Parameters()->Count(), 1);
  EXPECT_EQ(q->Parameters()->Items(0)->Value().AsInteger(), 1);
  q->Open();
  ASSERT_EQ(q->RecordCount(), 2);

  EXPECT_EQ(VarType(q->FieldByName("id")->Value()), varInteger);
  EXPECT_EQ(q->FieldByName("fname")->Value().AsString(), "a.jpg");
  EXPECT_TRUE(VarIsNull(q->FieldByName("dalei")->Value()));
  EXPECT_EQ(VarType(q->FieldByName("drend")->Value()), varBoolean);
  q->Edit();
  q->FieldByName("dalei")->SetValue(Variant("Album"));
  q->FieldByName("drend")->SetValue(Variant(true));
  // The .25 is a quarter of a day, which is six hours.
  q->FieldByName("qujiandate")->SetValue(Variant::FromDate(46366.25));  // 2026-12-10 06:00
  // Writing a null variant is how a field is cleared by value, and a null field likewise reads
  // back as a null variant.
  q->FieldByName("xiugai")->SetValue(Null());
  q->Post();
  EXPECT_EQ(q->FieldByName("qujiandate")->AsString(), "2026-12-10 06:00:00");
  EXPECT_EQ(VarType(q->FieldByName("qujiandate")->Value()), varDate);

  // Several fields are separated by semicolons and take an array of keys in the same order, all of
  // which must match. Row 2 has a null dalei, so b.jpg with Album misses while the null key finds
  // it.
  struct Case {
    const char* fields;
    Variant key;
    bool found;
    int recNo;
  } cases[] = {
      {"fname", Variant("B.JPG"), true, 2},
      {"id", Variant(2), true, 2},
      {"id", Variant("1"), true, 1},
      {"fname;dalei", VarArrayOf({Variant("A.jpg"), Variant("album")}), true, 1},
      {"fname;dalei", VarArrayOf({Variant("b.jpg"), Variant("Album")}), false, 0},
      {"dalei", Null(), true, 2},
  };
  for (const auto& c : cases) {
    q->First();
    // The search starts away from the expected row, on row 2 when row 1 is wanted and on row 1
    // otherwise, so a hit has to move the cursor.
    if (c.recNo == 1) q->Last();
    EXPECT_EQ(q->Locate(c.fields, c.key, loCaseInsensitive), c.found) << c.fields;
    if (c.found) {
      EXPECT_EQ(q->RecNo(), c.recNo) << c.fields;
    }
  }
}

TEST_F(Editing, OwnedComponentsTablesAndDefinitionsOfAClosedQuery) {
  AddNames({"a.jpg"});
  auto form = std::make_unique<TComponent>(nullptr);
  auto* conn = new TADOConnection(form.get());
  auto* table = new TADOTable(form.get());
  auto* source = new TDataSource(form.get());
  auto* query = new TADOQuery(form.get());
  conn->SetConnectionString(ConnStr(File, true));
  conn->SetLoginPrompt(false);
  table->SetConnection(conn);
  table->SetTableName("pic");
  source->SetDataSet(table);
  table->Open();
  EXPECT_EQ(table->FieldByName("fname")->AsString(), "a.jpg");
  table->Edit();
  table->FieldByName("dalei")->SetAsString("Print");
  table->Post();

  // The definitions of a closed query, without opening it.
  query->SetConnection(conn);
  query->SetSQLText("select fname, dalei from pic where fname=:f1");
  // Update fetches the column definitions although f1 has no value yet, and the query stays
  // closed.
  query->FieldDefs()->Update();
  EXPECT_FALSE(query->Active());
  ASSERT_EQ(query->FieldDefs()->Count(), 2);
  EXPECT_EQ(query->FieldDefs()->Find("DALEI")->Size, 50);
  EXPECT_THROW(query->FieldDefs()->Find("id"), EDatabaseError);

  TStringList names;
  conn->GetTableNames(&names);
  EXPECT_EQ(names.CommaText(), "beizhu,miaoshu,orvanta_renames,pic");
  // The list still holds the four table names. It must end up with the one field name only, so
  // GetFieldNames replaces the content and does not add to it.
  conn->GetFieldNames("beizhu", &names);
  EXPECT_EQ(names.CommaText(), "beizhu");
  table->GetFieldNames(&names);
  EXPECT_EQ(names.Count(), 12);
  EXPECT_EQ(names[2], "fname");

  // Closing the connection closes its data sets; freeing the owner frees all, in any order.
  conn->Close();
  EXPECT_FALSE(table->Active());
  EXPECT_EQ(source->State(), dsInactive);
  // The connection, table, source and query refer to one another, so their destructors have to
  // cope with whichever goes first.
  form.reset();
  // A new connection confirms that the edit posted through the table reached the file before
  // everything was freed.
  TADOConnection check;
  check.SetConnectionString(ConnStr(File));
  auto q = Query("select * from pic", &check);
  q->Open();
  EXPECT_EQ(q->FieldByName("dalei")->AsString(), "Print");
}

TEST_F(Editing, ATableChangedByAnotherConnectionIsDescribedAfresh) {
  Conn.Execute("create table t (a integer)");
  Conn.Execute("insert into t values (1)");
  auto q = Query("select * from t");
  q->Open();
  EXPECT_EQ(q->FieldCount(), 1);
  // The query is closed but Conn stays open while the other connection changes the table. The next
  // Open must not reuse the one-column description it made before.
  q->Close();
  TADOConnection other;
  other.SetConnectionString(ConnStr(File));
  other.Execute("alter table t add column b varchar(5)");
  other.Execute("update t set b = 'x'");
  q->Open();
  ASSERT_EQ(q->FieldCount(), 2);
  EXPECT_EQ(q->FieldByName("b")->AsString(), "x");
  // The size is taken from the declared varchar(5), not from the one character stored.
  EXPECT_EQ(q->FieldByName("b")->Size(), 5);
}

TEST_F(Editing, FieldsAssignToFieldsAndMemoLines) {
  auto memo = Query("select * from beizhu");
  memo->Open();
  memo->Append();
  TStringList lines;
  lines.Add("first line");
  lines.Add("second line");
  // The list is stored in the field as one text, and assigning the field to a list splits it into
  // the same two lines again.
  memo->FieldByName("beizhu")->Assign(&lines);
  memo->Post();
  TStringList back;
  back.Assign(memo->FieldByName("beizhu"));  // a report memo taking the folder memo
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back[1], "second line");

  // The staging step copies catalog fields into staging fields.
  AddNames({"a.jpg"});
  auto src = Query("select * from pic");
  src->Open();
  TADOConnection staging;
  staging.SetConnectionString(ConnStr(Copy("dayin.dll")));
  auto dst = Query("select * from pic", &staging);
  dst->Open();
  dst->Append();
  dst->FieldByName("fname")->Assign(src->FieldByName("fname"));
  dst->FieldByName("yongtu")->Assign(src->FieldByName("yongtu"));  // null stays null
  // A list of lines has no meaning for a Yes/No field, so the assignment raises. The appended row
  // survives this and is still posted below.
  EXPECT_THROW(dst->FieldByName("drend")->Assign(&lines), EConvertError);
  dst->Post();
  EXPECT_EQ(dst->FieldByName("fname")->AsString(), "a.jpg");
  EXPECT_TRUE(dst->FieldByName("yongtu")->IsNull());
}

TEST_F(Editing, PublishedPropertiesByName) {
  AddNames({"a.jpg"});
  TADOConnection conn;
  TADOQuery query;
  TDataSource source;
  // Here everything is set up by property name alone, the way a form loader does it, and the
  // ordinary getters confirm that the values arrived.
  SetStrProp(&conn, "ConnectionString", ConnStr(File, true));
  SetOrdProp(&conn, "LoginPrompt", 0);
  EXPECT_FALSE(conn.LoginPrompt());
  EXPECT_EQ(conn.DataSource(), File);
  SetObjectProp(&query, "Connection", &conn);
  EXPECT_EQ(query.Connection(), &conn);
  // The property hands out the query's own list, so adding a line to it changes the statement
  // directly.
  auto* sql = dynamic_cast<TStrings*>(GetObjectProp(&query, "SQL"));
  ASSERT_NE(sql, nullptr);
  sql->Add("select * from pic");
  SetObjectProp(&source, "DataSet", &query);
  EXPECT_EQ(source.DataSet(), &query);
  // Setting Active to 1 opens the query, and that opens its connection as well.
  SetOrdProp(&query, "Active", 1);
  ASSERT_TRUE(query.Active());
  EXPECT_TRUE(conn.Connected());
  EXPECT_EQ(GetStrProp(query.FieldByName("fname"), "FieldName"), "fname");
  EXPECT_EQ(GetOrdProp(query.FieldByName("fname"), "DisplayWidth"), 50);
  std::vector<std::string> names;
  for (PPropInfo p : GetPropList(&query)) names.push_back(p->Name);
  // The comparison covers order as well as names, so publishing another property on the query
  // means extending this list.
  EXPECT_EQ(names,
            (std::vector<std::string>{"Name", "Tag", "Active", "Connection", "ParamCheck", "SQL"}));
  // Connected is not stored even while the connection is open.
  EXPECT_FALSE(IsStoredProp(&conn, "Connected"));
}

namespace {
// Stands for a picture of the graphics library: takes a blob field's bytes.
class TFakePicture : public TPersistent {
  ORV_CLASS(TFakePicture, TPersistent)
public:
  std::string Bytes;
};
ORV_CLASS_IMPL(TFakePicture, TPersistent)
class TFakeJpegPicture : public TFakePicture {
  ORV_CLASS(TFakeJpegPicture, TFakePicture)
};
ORV_CLASS_IMPL(TFakeJpegPicture, TFakePicture)
}  // namespace

TEST_F(Editing, BlobFieldsAssignToRegisteredTargets) {
  TADOConnection staging;
  staging.SetConnectionString(ConnStr(Copy("dayin.dll")));
  auto q = Query("select * from pic", &staging);
  q->Open();
  q->Append();
  q->FieldByName("logo")->SetAsString(std::string("\xFF\xD8\xFF\xE0", 4));
  q->Post();
  TFakeJpegPicture pic;
  // This has to come before the registration below, since it checks that a blob without a
  // registered target raises.
  EXPECT_THROW(pic.Assign(q->FieldByName("logo")), EConvertError);  // nobody takes it yet
  // The handler is called for the registered class and its descendants, which is what makes the
  // static_cast to TFakePicture valid.
  RegisterBlobAssignTarget(TFakePicture::StaticClass(), [](TBlobField* F, TPersistent* T) {
    static_cast<TFakePicture*>(T)->Bytes = F->AsBytes();
  });
  pic.Assign(q->FieldByName("logo"));  // a descendant of the registered class
  EXPECT_EQ(pic.Bytes, std::string("\xFF\xD8\xFF\xE0", 4));
}
