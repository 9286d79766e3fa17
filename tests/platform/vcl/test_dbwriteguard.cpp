// A connection's write guard: every route by which a caller of the data layer can change a
// database (data sets, statements, commands, raw SQL, transactions, the schema, pragmas that
// write, a vacuum or reindex) is refused while the guard refuses, with the guard's text and
// nothing changed on disk; allowed, each route changes the file. Reads, transactions and the
// connection's own settings stay open to a refused connection, and never ask the guard. No
// connection, guarded or not, reaches another file by attaching it.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/fileutils.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/adodb.h"
#include "platform/vcl/dbengine.h"
#include "test_dbfixture.h"

namespace {

constexpr char kWriteGuardRefusal[] = "The folder /shoot is in use by another program: the change cannot be saved.";

// A route to a change: what a caller of the layer does on an open connection.
struct TWriteRoute {
  const char* Name;
  std::function<void(TADOConnection&)> Change;
};

std::unique_ptr<TADOQuery> GuardQuery(TADOConnection& C, const std::string& Sql) {
  auto q = std::make_unique<TADOQuery>();
  q->SetConnection(&C);
  q->SetSQLText(Sql);
  return q;
}

const std::vector<TWriteRoute>& WriteRoutes() {
  static const std::vector<TWriteRoute> routes = {
      {"a data set's new row posted",
       [](TADOConnection& C) {
         auto q = GuardQuery(C, "select * from pic");
         q->Open();
         q->Append();
         q->FieldByName("fname")->SetAsString("new.jpg");
         q->Post();
       }},
      {"a data set's row changed and posted",
       [](TADOConnection& C) {
         auto q = GuardQuery(C, "select * from pic where fname='kept.jpg'");
         q->Open();
         q->Edit();
         q->FieldByName("dalei")->SetAsString("Album");
         q->Post();
       }},
      {"a data set's row deleted",
       [](TADOConnection& C) {
         auto q = GuardQuery(C, "select * from pic where fname='kept.jpg'");
         q->Open();
         q->Delete();
       }},
      {"a table's new row posted",
       [](TADOConnection& C) {
         TADOTable t;
         t.SetConnection(&C);
         t.SetTableName("beizhu");
         t.Open();
         t.Append();
         t.FieldByName("beizhu")->SetAsString("memo");
         t.Post();
       }},
      {"ExecSQL", [](TADOConnection& C) { GuardQuery(C, "delete from pic")->ExecSQL(); }},
      {"a command with parameters",
       [](TADOConnection& C) {
         TADOCommand c;
         c.SetConnection(&C);
         c.SetCommandText("update pic set fname=:t where fname=:f");
         c.Parameters()->ParamByName("t")->SetValue("moved.jpg");
         c.Parameters()->ParamByName("f")->SetValue("kept.jpg");
         c.Execute();
       }},
      {"the connection's Execute", [](TADOConnection& C) { C.Execute("insert into pic (fname) values ('x.jpg')"); }},
      {"a write run as a data set's statement",
       [](TADOConnection& C) { GuardQuery(C, "insert into pic (fname) values ('y.jpg') returning id")->Open(); }},
      {"the writes of a transaction",
       [](TADOConnection& C) {
         C.Execute("begin");
         try {
           C.Execute("insert into pic (fname) values ('t.jpg')");
           C.Execute("commit");
         } catch (...) {
           C.Execute("rollback");
           throw;
         }
       }},
      {"a savepoint's write",
       [](TADOConnection& C) {
         C.Execute("savepoint s");
         try {
           C.Execute("delete from miaoshu");
           C.Execute("insert into miaoshu (pic) values ('s.jpg')");
           C.Execute("release s");
         } catch (...) {
           C.Execute("rollback to s");
           C.Execute("release s");
           throw;
         }
       }},
      {"create table", [](TADOConnection& C) { C.Execute("create table extra (x integer)"); }},
      {"alter table", [](TADOConnection& C) { C.Execute("alter table pic add column extra integer"); }},
      {"drop table", [](TADOConnection& C) { C.Execute("drop table miaoshu"); }},
      {"create index", [](TADOConnection& C) { C.Execute("create index pic_dalei on pic (dalei)"); }},
      {"drop index", [](TADOConnection& C) { C.Execute("drop index pic_fname"); }},
      {"create view", [](TADOConnection& C) { C.Execute("create view picked as select fname from pic"); }},
      {"create trigger",
       [](TADOConnection& C) { C.Execute("create trigger t after insert on pic begin delete from beizhu; end"); }},
      {"vacuum", [](TADOConnection& C) { C.Execute("vacuum"); }},
      {"reindex", [](TADOConnection& C) { C.Execute("reindex"); }},
      {"analyze", [](TADOConnection& C) { C.Execute("analyze"); }},
      {"a pragma that writes the header", [](TADOConnection& C) { C.Execute("pragma user_version=7"); }},
  };
  return routes;
}

class DbWriteGuard : public DbFolder {
protected:
  void SetUp() override {
    DbFolder::SetUp();
    File = Copy("ImageTag.dll");
    TADOConnection c;
    c.SetLoginPrompt(false);
    c.SetConnectionString(ConnStr(File));
    c.Execute("insert into pic (fname) values ('kept.jpg')");
    c.Execute("insert into miaoshu (pic, miaoshu) values ('kept.jpg', 'fine')");
  }
  // A connection on the catalog copy whose guard answers what Answer holds, counting its calls.
  std::unique_ptr<TADOConnection> Guarded() {
    auto c = std::make_unique<TADOConnection>();
    c->SetLoginPrompt(false);
    c->SetWriteGuard([this] {
      ++Asked;
      return Answer;
    });
    c->SetConnectionString(ConnStr(File));
    c->Open();
    return c;
  }
  // Every file of the folder with its size and a digest of its bytes.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(Dir)) {
      const std::string bytes = ReadFile(e.path().string());
      files[e.path().filename().string()] =
          std::to_string(bytes.size()) + " bytes, digest " + std::to_string(std::hash<std::string>()(bytes));
    }
    return files;
  }

  std::string File;
  std::string Answer;
  int Asked = 0;
};

// The routes and the guard's answers beside each other: refused, every route raises
// EDbWriteRefused with the guard's own text and leaves every file of the folder as it was (no
// journal, no attached file made); allowed, every route changes the folder's files.
TEST_F(DbWriteGuard, EveryRouteToAChangeIsRefusedWhileTheGuardRefuses) {
  const std::string copy = Dir + "/pristine.keep";
  std::filesystem::copy_file(File, copy);
  for (const bool refuse : {true, false}) {
    for (const TWriteRoute& route : WriteRoutes()) {
      SCOPED_TRACE(std::string(route.Name) + (refuse ? ", refused" : ", allowed"));
      for (const std::string& to : {File, Dir + "/other.dll"})
        std::filesystem::copy_file(copy, to, std::filesystem::copy_options::overwrite_existing);
      const std::map<std::string, std::string> before = Files();
      Answer = refuse ? kWriteGuardRefusal : "";
      Asked = 0;
      {
        auto c = Guarded();
        if (refuse) {
          try {
            route.Change(*c);
            ADD_FAILURE() << "the change was made";
          } catch (const EDbWriteRefused& E) {
            EXPECT_EQ(E.Message(), kWriteGuardRefusal);
          }
        } else {
          EXPECT_NO_THROW(route.Change(*c));
        }
        EXPECT_GT(Asked, 0) << "the guard was never asked";
      }
      if (refuse)
        EXPECT_EQ(Files(), before) << "a refused change reached the disk";
      else
        EXPECT_NE(Files(), before) << "the allowed change was not made";
    }
  }
}

// A refused connection still reads: rows, table and column names, its change count, a data set
// opened again, transactions that only read and the settings of the connection itself. None of
// it asks the guard (the picking window reads a caption before every thumbnail it draws).
TEST_F(DbWriteGuard, ReadsAndTransactionsStayOpenToARefusedConnection) {
  Answer = kWriteGuardRefusal;
  const std::map<std::string, std::string> before = Files();
  auto c = Guarded();
  auto q = GuardQuery(*c, "select * from pic where fname=:f");
  q->Parameters()->ParamByName("f")->SetValue("kept.jpg");
  q->Open();
  EXPECT_EQ(q->RecordCount(), 1);
  q->Requery();
  EXPECT_EQ(q->FieldByName("fname")->AsString(), "kept.jpg");
  std::vector<std::string> names;
  c->GetTableNames(names);
  EXPECT_FALSE(names.empty());
  c->GetFieldNames("pic", names);
  EXPECT_EQ(names.size(), 12u);
  EXPECT_GT(c->ChangeCount(), 0u);
  c->Execute("begin");
  auto count = GuardQuery(*c, "select count(*) as n from miaoshu");
  count->Open();
  EXPECT_EQ(count->FieldByName("n")->AsInteger(), 1);
  c->Execute("commit");
  c->Execute("pragma synchronous=FULL");
  c->Execute("pragma user_version");
  EXPECT_EQ(Asked, 0);
  c.reset();
  EXPECT_EQ(Files(), before);
}

// The guard is the connection's: given to an open connection it holds at once, it stays through
// a close and an opening on another file, and a connection made like another (ConnectLike) has
// it too. A write run once while allowed is judged again at its next run: statements that write
// are never kept prepared past their run.
TEST_F(DbWriteGuard, TheGuardFollowsTheConnectionAndJudgesEveryRun) {
  TADOConnection c;
  c.SetLoginPrompt(false);
  c.SetConnectionString(ConnStr(File));
  c.Open();
  auto insert = GuardQuery(c, "insert into pic (fname) values ('again.jpg') returning id");
  insert->Open();  // no guard: made
  insert->Close();
  c.SetWriteGuard([this] { return Answer; });
  Answer = kWriteGuardRefusal;
  EXPECT_THROW(insert->Open(), EDbWriteRefused);
  EXPECT_THROW(c.Execute("delete from pic"), EDbWriteRefused);
  Answer.clear();
  insert->Open();
  insert->Close();
  Answer = kWriteGuardRefusal;
  EXPECT_THROW(insert->Open(), EDbWriteRefused);
  // Closed and opened on another file.
  const std::string staging = Copy("dayin.dll");
  c.SetConnectionString(ConnStr(staging));
  c.Open();
  EXPECT_THROW(c.Execute("delete from pic"), EDbWriteRefused);
  // A second window's connection made like this one.
  TADOConnection like;
  like.ConnectLike(c);
  EXPECT_EQ(like.DataSource(), staging);
  EXPECT_THROW(like.Execute("delete from pic"), EDbWriteRefused);
  Answer.clear();
  EXPECT_NO_THROW(like.Execute("delete from pic"));
  // The rows of the catalog: the two made while allowed, beside the one the fixture made.
  c.SetConnectionString(ConnStr(File));
  auto all = GuardQuery(c, "select * from pic where fname='again.jpg'");
  all->Open();
  EXPECT_EQ(all->RecordCount(), 2);
}

// A connection that reaches another file could change it past that file's own guard: the
// settings database's connection (no guard) attaching a shoot folder's catalog and writing its
// rows. Every way of attaching a file (by name, by a parameter, through a data set, a command
// or a transaction, a vacuum into a copy) is refused on every connection, with no guard, a guard
// that allows and one that refuses, and nothing of the folder changes; a vacuum of the file
// itself (its copy has no name) still runs.
TEST_F(DbWriteGuard, NoConnectionAttachesAnotherFile) {
  const std::string settings = Copy("sysset.dll");
  const std::vector<TWriteRoute> attaching = {
      {"attach by name, then a catalog row inserted",
       [this](TADOConnection& C) {
         C.Execute("attach database '" + File + "' as shoot");
         C.Execute("insert into shoot.pic (fname) values ('through.jpg')");
       }},
      {"attach without the word database", [this](TADOConnection& C) { C.Execute("ATTACH '" + File + "' AS shoot"); }},
      {"attach by a parameter",
       [this](TADOConnection& C) {
         TADOCommand c;
         c.SetConnection(&C);
         c.SetCommandText("attach database :f as shoot");
         c.Parameters()->ParamByName("f")->SetValue(File);
         c.Execute();
       }},
      {"attach by an expression",
       [this](TADOConnection& C) { C.Execute("attach database '" + File.substr(0, 1) + "' || '" + File.substr(1) + "' as shoot"); }},
      {"attach as a data set's statement",
       [this](TADOConnection& C) { GuardQuery(C, "attach database '" + File + "' as shoot")->ExecSQL(); }},
      {"attach inside a transaction",
       [this](TADOConnection& C) {
         C.Execute("begin");
         try {
           C.Execute("attach database '" + File + "' as shoot");
         } catch (...) {
           C.Execute("rollback");
           throw;
         }
         C.Execute("commit");
       }},
      {"a new file attached", [this](TADOConnection& C) { C.Execute("attach database '" + Dir + "/made.dll' as made"); }},
      {"a vacuum into another file", [this](TADOConnection& C) { C.Execute("vacuum into '" + Dir + "/copy.dll'"); }},
  };
  const std::map<std::string, std::string> before = Files();
  for (const std::string& file : {settings, File}) {
    for (const int guard : {0, 1, 2}) {
      for (const TWriteRoute& route : attaching) {
        SCOPED_TRACE(std::string(route.Name) + " on " + ExtractFileName(file) +
                     (guard == 0 ? ", no guard" : guard == 1 ? ", a guard that allows" : ", a guard that refuses"));
        TADOConnection c;
        c.SetLoginPrompt(false);
        if (guard) c.SetWriteGuard([guard] { return guard == 1 ? std::string() : std::string(kWriteGuardRefusal); });
        c.SetConnectionString(ConnStr(file));
        c.Open();
        try {
          route.Change(c);
          ADD_FAILURE() << "another file was reached";
        } catch (const EDbWriteRefused& E) {
          EXPECT_NE(E.Message().find("cannot reach another database file"), std::string::npos) << E.Message();
          EXPECT_NE(E.Message().find(ExtractFileName(file)), std::string::npos) << E.Message();
        }
        std::vector<std::string> names;
        c.GetTableNames(names);
        EXPECT_FALSE(names.empty()) << "the connection itself stays usable";
      }
    }
  }
  EXPECT_EQ(Files(), before) << "a file of the folder changed, or one was made";
  // The file's own vacuum makes a copy without a name: it stays allowed where changes are.
  TADOConnection c;
  c.SetLoginPrompt(false);
  c.SetConnectionString(ConnStr(settings));
  EXPECT_NO_THROW(c.Execute("vacuum"));
}

}  // namespace
