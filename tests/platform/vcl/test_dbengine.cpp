// The database engine's library: SQLite is opened at the first database opened, not with the
// program, and the database then reads as before.
#include <fstream>
#include <string>
#include <vector>

#include "platform/rtl/sysutils.h"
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
