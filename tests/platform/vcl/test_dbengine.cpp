// The database engine's library: SQLite is opened at the first database opened, not with the
// program, and the database then reads as before; a connection in the read mode opens its file
// for reading only.
#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "platform/vcl/adodb.h"
#include "platform/vcl/dbengine.h"
#include "test_dbfixture.h"

namespace {

// Whether a library whose path holds Name is mapped into this process.
bool Mapped(const char* Name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(Name) != std::string::npos) return true;
  return false;
}

// Taken while the program starts, before any test runs: whether SQLite came with it.
const bool kSqliteAtStart = Mapped("/libsqlite3.so");

class DbEngineLibrary : public DbFolder {};

}  // namespace

// A file that does not exist is refused before the library is needed; the first database opened
// loads it and reads its tables.
TEST_F(DbEngineLibrary, ComesWithTheFirstDatabaseOpenedOnly) {
  EXPECT_FALSE(kSqliteAtStart);
  EXPECT_THROW(TDbDatabase::Open(Dir + "/none.dll"), EOleException);
  EXPECT_FALSE(Mapped("/libsqlite3.so"));
  auto db = TDbDatabase::Open(Copy("ImageTag.dll"));
  EXPECT_TRUE(Mapped("/libsqlite3.so"));
  const std::vector<std::string> tables = db->TableNames();
  ASSERT_FALSE(tables.empty());
  EXPECT_FALSE(db->TableColumns(tables.front()).empty());
}

namespace {

// The access mode of this process's descriptors of File (O_RDONLY, O_WRONLY or O_RDWR), read
// from /proc/self/fdinfo.
std::vector<int> AccessModesOf(const std::string& File) {
  std::vector<int> modes;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    if (std::filesystem::read_symlink(e.path(), ec).string() != File) continue;
    std::ifstream info("/proc/self/fdinfo/" + e.path().filename().string());
    for (std::string line; std::getline(info, line);)
      if (line.rfind("flags:", 0) == 0) modes.push_back(static_cast<int>(std::stoul(line.substr(6), nullptr, 8)) & O_ACCMODE);
  }
  return modes;
}

class DbReadOnly : public DbFolder {};

}  // namespace

// A connection in the read mode (a program's installed templates) opens its file for reading
// only: it reads the rows, refuses every change and leaves the file as it was, even where the
// file could be written.
TEST_F(DbReadOnly, AConnectionInTheReadModeNeverOpensItsFileForWriting) {
  const std::string file = Copy("sysset.dll");
  const std::string before = ReadFile(file);
  TADOConnection c;
  c.SetLoginPrompt(false);
  c.SetMode(cmRead);
  c.SetConnectionString(ConnStr(file));
  c.Open();
  const std::vector<int> modes = AccessModesOf(file);
  ASSERT_FALSE(modes.empty());
  for (int m : modes) EXPECT_EQ(m, O_RDONLY);
  TADOQuery q;
  q.SetConnection(&c);
  q.SetSQLText("select * from yongtu");
  q.Open();
  EXPECT_FALSE(q.Eof());
  q.Close();
  EXPECT_THROW(c.Execute("delete from yongtu"), Exception);
  c.Close();
  EXPECT_EQ(ReadFile(file), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir), std::filesystem::directory_iterator()), 1);
  // Any other mode opens it for reading and writing, as before.
  TADOConnection w;
  w.SetLoginPrompt(false);
  w.SetMode(cmShareDenyNone);
  w.SetConnectionString(ConnStr(file));
  w.Open();
  bool writable = false;
  for (int m : AccessModesOf(file)) writable = writable || m == O_RDWR;
  EXPECT_TRUE(writable);
}
