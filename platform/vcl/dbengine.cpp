// The database engine under the data-access components, over SQLite.
#include "platform/vcl/dbengine.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cctype>
#include <map>

#include "platform/rtl/dynlib.h"
#include "platform/rtl/sysutils.h"
#include "platform/vcl/dbjet.h"

namespace {

// SQLite is opened at the first database opened (dlopen), not linked: programs that never open
// one (a report exported to PDF) do not load it at their start, where its few hundred symbols
// were looked up through every library of the program.
#define ORV_SQLITE_FUNCTIONS(X) \
  X(sqlite3_bind_blob64) X(sqlite3_bind_double) X(sqlite3_bind_int64) X(sqlite3_bind_null) \
  X(sqlite3_bind_parameter_count) X(sqlite3_bind_parameter_name) X(sqlite3_bind_text) \
  X(sqlite3_bind_text64) X(sqlite3_busy_timeout) X(sqlite3_changes64) X(sqlite3_clear_bindings) \
  X(sqlite3_close_v2) X(sqlite3_column_blob) X(sqlite3_column_bytes) X(sqlite3_column_count) \
  X(sqlite3_column_decltype) X(sqlite3_column_double) X(sqlite3_column_int64) \
  X(sqlite3_column_name) X(sqlite3_column_origin_name) X(sqlite3_column_table_name) \
  X(sqlite3_column_text) X(sqlite3_column_type) X(sqlite3_errmsg) X(sqlite3_exec) \
  X(sqlite3_errcode) X(sqlite3_extended_result_codes) X(sqlite3_finalize) \
  X(sqlite3_last_insert_rowid) X(sqlite3_open_v2) X(sqlite3_prepare_v2) X(sqlite3_reset) \
  X(sqlite3_set_authorizer) X(sqlite3_step) X(sqlite3_stmt_readonly) \
  X(sqlite3_table_column_metadata) X(sqlite3_total_changes64)

struct TSqliteApi {
#define X(name) decltype(&::name) name = nullptr;
  ORV_SQLITE_FUNCTIONS(X)
#undef X
};

TSqliteApi Sqlite;

// Opens the library and resolves every function once; false when the library or any of its
// functions is missing. The library stays mapped once loaded.
bool SqliteLoad() {
  static const bool loaded = [] {
    TSqliteApi api;
    if (ORV_OPEN_LIBRARY("libsqlite3.so.0", ORV_SQLITE_FUNCTIONS, api) == nullptr) return false;
    Sqlite = api;
    return true;
  }();
  return loaded;
}

sqlite3* Db(void* h) { return static_cast<sqlite3*>(h); }

// What the write guard said when the authorizer last refused an action, kept for the failure the
// refusal makes of the statement's preparation (or of its step, when a statement is prepared
// again there). A connection is used by one thread at a time, and the failure is raised on the
// thread whose statement asked.
thread_local std::string tWriteRefusal;

[[noreturn]] void Fail(sqlite3* db, const std::string& context) {
  if (db && (Sqlite.sqlite3_errcode(db) & 0xFF) == SQLITE_AUTH && !tWriteRefusal.empty()) {
    std::string refusal;
    refusal.swap(tWriteRefusal);
    throw EDbWriteRefused(refusal);
  }
  std::string msg = db ? Sqlite.sqlite3_errmsg(db) : "out of memory";
  if (!context.empty()) msg += " (" + context + ")";
  throw EOleException(msg);
}

// Finalises a prepared statement however the scope is left.
struct TStmt {
  sqlite3_stmt* S = nullptr;
  ~TStmt() { Sqlite.sqlite3_finalize(S); }
};

// The tokens of a statement at the level that matters for finding its table: words (lower
// case), bracketed or quoted names (unquoted) and single punctuation characters. Quoted text
// becomes the token "'" so that it is never mistaken for a keyword.
std::vector<std::string> Tokens(const std::string& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      ++i;
    } else if (std::isalnum(c) || c == '_' || c >= 0x80) {
      size_t j = i;
      while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' ||
                              static_cast<unsigned char>(s[j]) >= 0x80))
        ++j;
      std::string w = s.substr(i, j - i);
      for (auto& ch : w) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      out.push_back(w);
      i = j;
    } else if (c == '[' || c == '"' || c == '`') {
      char close = c == '[' ? ']' : static_cast<char>(c);
      size_t j = s.find(close, i + 1);
      if (j == std::string::npos) j = s.size();
      std::string w = s.substr(i + 1, j - i - 1);
      for (auto& ch : w) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      out.push_back(w);
      i = j + 1;
    } else if (c == '\'') {
      // Quoted text runs to the first quote that is not doubled.
      size_t j = i + 1;
      while (j < s.size()) {
        if (s[j] != '\'') {
          ++j;
        } else if (j + 1 < s.size() && s[j + 1] == '\'') {
          j += 2;
        } else {
          break;
        }
      }
      out.push_back("'");
      i = j + 1;
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      size_t j = s.find('\n', i);
      i = j == std::string::npos ? s.size() : j;
    } else {
      out.push_back(std::string(1, static_cast<char>(c)));
      ++i;
    }
  }
  return out;
}

// The table of a plain select over one table ("select ... from T [where ...] [order by ...]"),
// or "" when the statement joins, groups, combines results or selects distinct rows: only the
// rows of a plain select can be changed through the data sets.
std::string PlainSelectTable(const std::string& sql) {
  std::vector<std::string> t = Tokens(sql);
  if (t.empty() || t[0] != "select") return "";
  if (t.size() > 1 && (t[1] == "distinct" || t[1] == "all")) return "";
  int depth = 0;
  size_t from = 0;
  for (size_t i = 1; i < t.size(); ++i) {
    if (t[i] == "(")
      ++depth;
    else if (t[i] == ")")
      --depth;
    else if (depth == 0 && t[i] == "from") {
      from = i;
      break;
    }
  }
  if (from == 0 || from + 1 >= t.size()) return "";
  std::string table = t[from + 1];
  if (table == "(" || table == "'") return "";
  for (size_t i = from + 2; i < t.size(); ++i) {
    if (t[i] == "(")
      ++depth;
    else if (t[i] == ")")
      --depth;
    if (depth != 0) continue;
    const std::string& w = t[i];
    if (w == "," || w == "join" || w == "group" || w == "union" || w == "except" ||
        w == "intersect" || w == "having" || w == "window")
      return "";
    if (i == from + 2 && w != "where" && w != "order" && w != "limit") return "";  // an alias
  }
  return table;
}

void Bind(sqlite3* db, sqlite3_stmt* s, const TDbParams& params) {
  int n = Sqlite.sqlite3_bind_parameter_count(s);
  size_t positional = 0;
  for (int i = 1; i <= n; ++i) {
    const char* pname = Sqlite.sqlite3_bind_parameter_name(s, i);
    const TDbValue* v = nullptr;
    if (pname && (pname[0] == ':' || pname[0] == '@' || pname[0] == '$')) {
      std::string name(pname + 1);
      for (const auto& p : params)
        if (SameTextNoCase(p.first, name)) {
          v = &p.second;
          break;
        }
    } else if (positional < params.size()) {
      v = &params[positional++].second;
    }
    int rc = SQLITE_OK;
    if (!v || v->Kind == TDbValue::Null)
      rc = Sqlite.sqlite3_bind_null(s, i);
    else if (v->Kind == TDbValue::Integer)
      rc = Sqlite.sqlite3_bind_int64(s, i, v->Int);
    else if (v->Kind == TDbValue::Float)
      rc = Sqlite.sqlite3_bind_double(s, i, v->Real);
    else if (v->Kind == TDbValue::Text)
      rc = Sqlite.sqlite3_bind_text64(s, i, v->Bytes.data(), v->Bytes.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
    else
      rc = Sqlite.sqlite3_bind_blob64(s, i, v->Bytes.data(), v->Bytes.size(), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) Fail(db, "");
  }
}

TDbValue ColumnValue(sqlite3_stmt* s, int i) {
  switch (Sqlite.sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER: return TDbValue::FromInt(Sqlite.sqlite3_column_int64(s, i));
    case SQLITE_FLOAT: return TDbValue::FromFloat(Sqlite.sqlite3_column_double(s, i));
    case SQLITE_TEXT: {
      const char* p = reinterpret_cast<const char*>(Sqlite.sqlite3_column_text(s, i));
      return TDbValue::FromText(std::string(p, Sqlite.sqlite3_column_bytes(s, i)));
    }
    case SQLITE_BLOB: {
      const char* p = static_cast<const char*>(Sqlite.sqlite3_column_blob(s, i));
      int n = Sqlite.sqlite3_column_bytes(s, i);
      return TDbValue::FromBlob(p ? std::string(p, n) : std::string());
    }
    default: return TDbValue();
  }
}

void Prepare(sqlite3* db, const std::string& sql, TStmt& st) {
  const char* tail = nullptr;
  if (Sqlite.sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st.S, &tail) != SQLITE_OK)
    Fail(db, "");
  if (!st.S) throw EOleException("The statement is empty.");
  for (; tail && *tail; ++tail)
    if (!std::isspace(static_cast<unsigned char>(*tail)) && *tail != ';')
      throw EOleException("Characters found after end of SQL statement.");
}

// The pragmas that only read, whatever their argument names (a table, an index).
bool ReadingPragma(const char* Name) {
  static const char* const kReading[] = {
      "data_version", "table_info",   "table_xinfo",     "index_list",        "index_info",
      "index_xinfo",  "foreign_key_list", "database_list", "collation_list", "function_list",
      "module_list",  "pragma_list",  "compile_options", "integrity_check",   "quick_check",
      "foreign_key_check"};
  for (const char* p : kReading)
    if (SameTextNoCase(Name, p)) return true;
  return false;
}

// The pragmas that set what this connection does and leave the file alone, or read a value of
// the file when they are given none.
bool SettingPragma(const char* Name, bool WithValue) {
  static const char* const kConnection[] = {"synchronous", "busy_timeout", "cache_size",
                                            "foreign_keys", "temp_store", "recursive_triggers"};
  static const char* const kFileValue[] = {"user_version", "application_id", "schema_version",
                                           "page_size", "page_count", "freelist_count",
                                           "encoding", "journal_mode"};
  for (const char* p : kConnection)
    if (SameTextNoCase(Name, p)) return true;
  if (WithValue) return false;
  for (const char* p : kFileValue)
    if (SameTextNoCase(Name, p)) return true;
  return false;
}

// Whether an action of a statement being prepared only reads: selects, reads of columns,
// functions, transactions and savepoints (which change nothing by themselves), and the pragmas
// that read. Everything else (inserts, updates, deletes, the schema's statements, attaching a
// file, analyze, reindex, a vacuum, which attaches its copy) may change a file.
bool ReadingAction(int Action, const char* Arg1, const char* Arg2) {
  switch (Action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      return true;
    case SQLITE_PRAGMA:
      return Arg1 && (ReadingPragma(Arg1) || SettingPragma(Arg1, Arg2 != nullptr));
    default:
      return false;
  }
}

}  // namespace

int TDbDatabase::Authorize(void* Self, int Action, const char* Arg1, const char* Arg2,
                           const char*, const char*) {
  const TDbDatabase* self = static_cast<const TDbDatabase*>(Self);
  // No connection reaches another file through its own (ATTACH, VACUUM INTO): a change made
  // there would pass by the guard of that file's own connections, a shoot folder's catalog
  // changed through the settings database's connection. A vacuum's own copy of the file (a
  // database without a name) stays allowed.
  if (Action == SQLITE_ATTACH && !(Arg1 && !*Arg1)) {
    tWriteRefusal = "\"" + self->FFileName + "\" cannot reach another database file (" +
                    (Arg1 ? "\"" + std::string(Arg1) + "\"" : std::string("a file named by an expression")) +
                    "): every database is changed only through a connection of its own.";
    return SQLITE_DENY;
  }
  if (!self->FGuard || ReadingAction(Action, Arg1, Arg2)) return SQLITE_OK;
  std::string refusal = self->FGuard();
  if (refusal.empty()) return SQLITE_OK;
  tWriteRefusal = std::move(refusal);
  return SQLITE_DENY;
}

// A prepared query kept for reuse, with what its first preparation learnt.
struct TDbDatabase::TCache {
  struct TEntry {
    sqlite3_stmt* S = nullptr;
    bool WithKey = false;
    std::string BaseTable;
    std::vector<TDbColumn> Columns;
    uint64_t LastUse = 0;
  };
  std::map<std::string, TEntry> Entries;
  uint64_t Clock = 0;
  static constexpr size_t kMax = 32;

  ~TCache() { Clear(); }
  void Clear() {
    for (auto& e : Entries) Sqlite.sqlite3_finalize(e.second.S);
    Entries.clear();
  }
  // Makes room for one more entry by finalising the least recently used one.
  void Trim() {
    if (Entries.size() < kMax) return;
    auto oldest = Entries.begin();
    for (auto it = Entries.begin(); it != Entries.end(); ++it)
      if (it->second.LastUse < oldest->second.LastUse) oldest = it;
    Sqlite.sqlite3_finalize(oldest->second.S);
    Entries.erase(oldest);
  }
};

TDbDatabase::TDbDatabase(void* Handle, std::string FileName)
    : FHandle(Handle), FFileName(std::move(FileName)), FCache(std::make_unique<TCache>()) {}

TDbDatabase::~TDbDatabase() {
  FCache->Clear();
  Sqlite.sqlite3_close_v2(Db(FHandle));
}

std::unique_ptr<TDbDatabase> TDbDatabase::Open(const std::string& FileName, bool ReadOnly,
                                               TDbWriteGuard Guard) {
  struct stat st {};
  if (FileName.empty() || ::stat(FileName.c_str(), &st) != 0)
    throw EOleException("Could not find file \"" + FileName + "\".");
  // An empty file would pass for an empty database; the application never creates tables, so
  // such a file can only be a damaged copy.
  if (!S_ISREG(st.st_mode) || st.st_size == 0)
    throw EOleException("\"" + FileName + "\" is not a database file.");
  if (!SqliteLoad()) throw EOleException("The database library (SQLite) cannot be loaded");
  sqlite3* db = nullptr;
  int rc =
      Sqlite.sqlite3_open_v2(FileName.c_str(), &db,
                             (ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db ? Sqlite.sqlite3_errmsg(db) : "out of memory";
    Sqlite.sqlite3_close_v2(db);
    throw EOleException("Cannot open \"" + FileName + "\": " + msg);
  }
  std::unique_ptr<TDbDatabase> result(new TDbDatabase(db, FileName));
  // Before the first statement: every statement of the connection passes the authorizer, and
  // the write guard with it.
  result->FGuard = std::move(Guard);
  if (Sqlite.sqlite3_set_authorizer(db, &TDbDatabase::Authorize, result.get()) != SQLITE_OK)
    Fail(db, FileName);
  Sqlite.sqlite3_extended_result_codes(db, 1);
  // Another program (or another connection of this one) may hold the file while it writes.
  Sqlite.sqlite3_busy_timeout(db, 10000);
  // Reading the schema is what tells a database from any other file; it writes nothing.
  rc = Sqlite.sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    if ((rc & 0xFF) == SQLITE_NOTADB || (rc & 0xFF) == SQLITE_CORRUPT)
      throw EOleException("\"" + FileName + "\" is not a database file.");
    Fail(db, FileName);
  }
  // Every committed change reaches the disk before the call returns.
  Sqlite.sqlite3_exec(db, "pragma synchronous=FULL", nullptr, nullptr, nullptr);
  return result;
}

TDbResult TDbDatabase::Query(const std::string& Sql, const TDbParams& Params) {
  sqlite3* db = Db(FHandle);
  const std::string sql = JetSqlToSqlite(Sql);
  auto found = FCache->Entries.find(sql);
  // A statement that changes the file is prepared for its run alone, never kept: every run of it
  // is prepared anew, so the write guard judges each one (a kept statement is not authorised
  // again).
  TCache::TEntry single;
  TStmt singleStmt;
  TCache::TEntry* entry = nullptr;
  if (found == FCache->Entries.end()) {
    TCache::TEntry e;
    TStmt st;
    // A plain select over one table also fetches each row's key so that the row can be changed.
    std::string table = PlainSelectTable(sql);
    if (!table.empty()) {
      size_t sel = sql.find_first_not_of(" \t\r\n");
      std::string keyed =
          sql.substr(0, sel + 6) + " \"" + table + "\".rowid," + sql.substr(sel + 6);
      const char* tail = nullptr;
      if (Sqlite.sqlite3_prepare_v2(db, keyed.c_str(), -1, &st.S, &tail) == SQLITE_OK && st.S) {
        e.WithKey = true;
        for (int i = 1; i < Sqlite.sqlite3_column_count(st.S); ++i) {
          const char* t = Sqlite.sqlite3_column_table_name(st.S, i);
          if (!t || !SameTextNoCase(t, table)) e.WithKey = false;
        }
      }
      if (!e.WithKey) {
        Sqlite.sqlite3_finalize(st.S);
        st.S = nullptr;
      }
    }
    if (!e.WithKey) Prepare(db, sql, st);
    const int n = Sqlite.sqlite3_column_count(st.S);
    for (int i = e.WithKey ? 1 : 0; i < n; ++i) {
      TDbColumn c;
      c.Name = Sqlite.sqlite3_column_name(st.S, i);
      if (const char* t = Sqlite.sqlite3_column_table_name(st.S, i)) c.Table = t;
      if (const char* o = Sqlite.sqlite3_column_origin_name(st.S, i)) c.Origin = o;
      if (const char* d = Sqlite.sqlite3_column_decltype(st.S, i)) c.DeclType = d;
      if (!c.Table.empty()) ColumnInfo(c.Table, c.Origin, c);
      e.Columns.push_back(std::move(c));
    }
    // The name as the schema spells it.
    if (e.WithKey) e.BaseTable = e.Columns.empty() ? table : e.Columns[0].Table;
    e.S = st.S;
    st.S = nullptr;
    if (Sqlite.sqlite3_stmt_readonly(e.S)) {
      FCache->Trim();
      found = FCache->Entries.emplace(sql, std::move(e)).first;
      entry = &found->second;
    } else {
      singleStmt.S = e.S;
      single = std::move(e);
      entry = &single;
    }
  } else {
    entry = &found->second;
  }
  TCache::TEntry& e = *entry;
  e.LastUse = ++FCache->Clock;
  sqlite3_stmt* s = e.S;
  // However this ends, the statement is reset so that it holds no lock on the file.
  struct TReset {
    sqlite3_stmt* S;
    ~TReset() {
      if (!S) return;
      Sqlite.sqlite3_reset(S);
      Sqlite.sqlite3_clear_bindings(S);
    }
  } reset{s};
  Bind(db, s, Params);

  TDbResult r;
  r.Columns = e.Columns;
  r.BaseTable = e.BaseTable;
  const int first = e.WithKey ? 1 : 0;
  const int n = Sqlite.sqlite3_column_count(s);
  for (;;) {
    int rc = Sqlite.sqlite3_step(s);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) Fail(db, "");
    std::vector<TDbValue> row;
    row.reserve(n - first);
    for (int i = first; i < n; ++i) row.push_back(ColumnValue(s, i));
    r.Rows.push_back(std::move(row));
    if (e.WithKey) r.RowIds.push_back(Sqlite.sqlite3_column_int64(s, 0));
  }
  if (Sqlite.sqlite3_column_count(s) != n) {
    // Another program changed the table since the statement was kept: describe it afresh.
    Sqlite.sqlite3_reset(s);
    reset.S = nullptr;
    if (entry != &single) {
      Sqlite.sqlite3_finalize(s);
      FCache->Entries.erase(found);
    }
    return Query(Sql, Params);
  }
  return r;
}

int64_t TDbDatabase::Execute(const std::string& Sql, const TDbParams& Params) {
  sqlite3* db = Db(FHandle);
  const std::string sql = JetSqlToSqlite(Sql);
  // A changed schema changes what the kept queries' columns are.
  std::vector<std::string> words = Tokens(sql.substr(0, 64));
  if (!words.empty() && (words[0] == "create" || words[0] == "alter" || words[0] == "drop")) {
    FCache->Clear();
    ++FSchemaChanges;
  }
  // Rows a rollback puts back are counted by no row count.
  if (!words.empty() && words[0] == "rollback") ++FSchemaChanges;
  TStmt st;
  Prepare(db, sql, st);
  Bind(db, st.S, Params);
  int rc;
  while ((rc = Sqlite.sqlite3_step(st.S)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) Fail(db, "");
  return Sqlite.sqlite3_changes64(db);
}

int64_t TDbDatabase::LastInsertRowId() const { return Sqlite.sqlite3_last_insert_rowid(Db(FHandle)); }

uint64_t TDbDatabase::ChangeCount() {
  sqlite3* db = Db(FHandle);
  const int64_t own = Sqlite.sqlite3_total_changes64(db) + static_cast<int64_t>(FSchemaChanges);
  // The file's data version moves with every commit of another connection; this connection's
  // own changes are counted above.
  int64_t version = -1;
  sqlite3_stmt* s = nullptr;
  if (Sqlite.sqlite3_prepare_v2(db, "pragma data_version", -1, &s, nullptr) == SQLITE_OK && s != nullptr &&
      Sqlite.sqlite3_step(s) == SQLITE_ROW)
    version = Sqlite.sqlite3_column_int64(s, 0);
  Sqlite.sqlite3_finalize(s);
  // A version that cannot be read counts as a change every time.
  if (own != FSeenOwn || version != FSeenVersion || version < 0) ++FChangeCount;
  FSeenOwn = own;
  FSeenVersion = version;
  return FChangeCount;
}

bool TDbDatabase::ColumnInfo(const std::string& Table, const std::string& Column, TDbColumn& Info) {
  const char* decl = nullptr;
  const char* coll = nullptr;
  int notNull = 0, pk = 0, autoinc = 0;
  if (Sqlite.sqlite3_table_column_metadata(Db(FHandle), nullptr, Table.c_str(), Column.c_str(), &decl,
                                    &coll, &notNull, &pk, &autoinc) != SQLITE_OK)
    return false;
  Info.Table = Table;
  Info.Origin = Column;
  if (Info.Name.empty()) Info.Name = Column;
  Info.DeclType = decl ? decl : "";
  Info.Collation = coll ? coll : "";
  Info.NotNull = notNull != 0;
  Info.PrimaryKey = pk != 0;
  Info.AutoIncrement = autoinc != 0;
  return true;
}

std::vector<std::string> TDbDatabase::TableColumns(const std::string& Table) {
  std::vector<std::string> out;
  TStmt st;
  // The pragma statement, not its table-valued function: the function's first use on a
  // connection counts as a change of the schema, which a connection refused changes would refuse.
  std::string name = "'";
  for (char c : Table) name += c == '\'' ? std::string("''") : std::string(1, c);
  Prepare(Db(FHandle), "pragma table_info(" + name + "')", st);
  const int column = 1;  // cid, name, type, notnull, dflt_value, pk
  while (Sqlite.sqlite3_step(st.S) == SQLITE_ROW)
    out.emplace_back(reinterpret_cast<const char*>(Sqlite.sqlite3_column_text(st.S, column)));
  return out;
}

std::vector<std::string> TDbDatabase::TableNames() {
  std::vector<std::string> out;
  TStmt st;
  Prepare(Db(FHandle),
          "select name from sqlite_master where type='table' and name not like 'sqlite_%' "
          "order by name",
          st);
  while (Sqlite.sqlite3_step(st.S) == SQLITE_ROW)
    out.emplace_back(reinterpret_cast<const char*>(Sqlite.sqlite3_column_text(st.S, 0)));
  return out;
}
