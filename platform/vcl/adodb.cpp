// Connections, parameters, queries, tables and commands over the database engine.
#include "platform/vcl/adodb.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "platform/rtl/typinfo.h"
#include "platform/vcl/dbengine.h"
#include "platform/vcl/dbjet.h"

// Runs SQL on the database engine and presents the results as data sets whose edits are written
// back row by row. A connection owns the engine's database object, opens it when Database() is
// first asked for, and keeps plain pointers to its attached data sets so that it can close them
// before the database goes. On opening, a data set sends its statement and bound parameters to the
// engine, takes over the rows and derives field types from the declared column types. Edits find
// their row again by rowid, which is present only when the engine names a base table for the
// result. Queries and commands rebuild their parameters whenever their text changes, unless
// ParamCheck is off.
ORV_CLASS_IMPL(TADOConnection, TComponent)
ORV_CLASS_IMPL(TParameter, TObject)
ORV_CLASS_IMPL(TParameters, TObject)
ORV_CLASS_IMPL(TCustomADODataSet, TDataSet)
ORV_CLASS_IMPL(TADOQuery, TCustomADODataSet)
ORV_CLASS_IMPL(TADOTable, TCustomADODataSet)
ORV_CLASS_IMPL(TADOCommand, TComponent)

void TADOConnection::Publish(TPublisher<TADOConnection>& P) {
  P.Prop("ConnectionString", &TADOConnection::ConnectionString,
         &TADOConnection::SetConnectionString);
  P.Prop("KeepConnection", &TADOConnection::KeepConnection, &TADOConnection::SetKeepConnection)
      .Default(true);
  P.Prop("LoginPrompt", &TADOConnection::LoginPrompt, &TADOConnection::SetLoginPrompt)
      .Default(true);
  // Opening is left to the program: a stored connection is not reopened while it is read.
  P.Prop("Connected", &TADOConnection::Connected, &TADOConnection::SetConnected).Stored(false);
}

void TCustomADODataSet::Publish(TPublisher<TCustomADODataSet>& P) {
  P.Prop("Connection", &TCustomADODataSet::Connection, &TCustomADODataSet::SetConnection);
}

void TADOQuery::Publish(TPublisher<TADOQuery>& P) {
  P.Prop("ParamCheck", &TADOQuery::ParamCheck, &TADOQuery::SetParamCheck).Default(true);
  P.Prop("SQL", &TADOQuery::SQL, &TADOQuery::SetSQL);
}

void TADOTable::Publish(TPublisher<TADOTable>& P) {
  P.Prop("TableName", &TADOTable::TableName, &TADOTable::SetTableName);
}

void TADOCommand::Publish(TPublisher<TADOCommand>& P) {
  P.Prop("CommandText", &TADOCommand::CommandText, &TADOCommand::SetCommandText);
  P.Prop("Connection", &TADOCommand::Connection, &TADOCommand::SetConnection);
  P.Prop("ParamCheck", &TADOCommand::ParamCheck, &TADOCommand::SetParamCheck).Default(true);
}

namespace {

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Makes an SQL identifier of any name by doubling the quotes inside it: a"b becomes "a""b". Names
// with spaces or reserved words therefore work in the statements built below.
std::string Quote(const std::string& name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

// The field type and size a column's declared type stands for (see data/imagetag.sql).
void MapColumnType(const TDbColumn& c, const std::vector<TDataRecord>& rows, int index,
                   TFieldType& type, int& size) {
  const std::string d = Upper(c.DeclType);
  size = 0;
  size_t paren = d.find('(');
  // The number after the parenthesis is read up to the first character that is no digit:
  // VARCHAR(50) gives size 50 and base VARCHAR, DECIMAL(10,2) gives 10, which is dropped again
  // below because the type is not text.
  if (paren != std::string::npos) size = std::atoi(d.c_str() + paren + 1);
  const std::string base = d.substr(0, paren == std::string::npos ? d.size() : paren);
  if (c.AutoIncrement) {
    type = ftAutoInc;
    return;
  }
  if (base.empty()) {
    // An expression: the type of its first value.
    type = ftWideString;
    size = 255;
    // Nulls are skipped, and the first other value decides for the whole column: 7 gives
    // ftInteger, 3000000000 gives ftLargeint as it exceeds 32 bits. Text, or a column with nothing
    // but nulls, keeps the wide string of 255 set above.
    for (const auto& r : rows) {
      const TDbValue& v = r.Values[index];
      if (v.Kind == TDbValue::Null) continue;
      if (v.Kind == TDbValue::Integer) {
        type = (v.Int < INT32_MIN || v.Int > INT32_MAX) ? ftLargeint : ftInteger;
        size = 0;
      } else if (v.Kind == TDbValue::Float) {
        type = ftFloat;
        size = 0;
      } else if (v.Kind == TDbValue::Blob) {
        type = ftBlob;
        size = 0;
      }
      break;
    }
    return;
  }
  struct TTypeWord {
    const char* Word;
    TFieldType Type;
  };
  // The first word found in the declared type decides; the order matters ("LONGTEXT" before
  // "TEXT", "LONGBINARY" before "LONG", "DATETIME" before "DATE", "TINYINT" before "INT").
  static const TTypeWord kWords[] = {
      {"BOOL", ftBoolean},       {"YESNO", ftBoolean},   {"LOGICAL", ftBoolean},
      {"MEMO", ftMemo},          {"LONGTEXT", ftMemo},   {"CLOB", ftMemo},
      {"CHAR", ftWideString},    {"TEXT", ftWideString}, {"STRING", ftWideString},
      {"GRAPHIC", ftGraphic},    {"PICTURE", ftGraphic}, {"BLOB", ftBlob},
      {"BINARY", ftBlob},        {"OLE", ftBlob},        {"IMAGE", ftBlob},
      {"BIGINT", ftLargeint},    {"INT64", ftLargeint},  {"SMALLINT", ftSmallint},
      {"TINYINT", ftSmallint},   {"SHORT", ftSmallint},  {"BYTE", ftSmallint},
      {"INT", ftInteger},        {"LONG", ftInteger},    {"COUNTER", ftInteger},
      {"CURRENCY", ftCurrency},  {"MONEY", ftCurrency},  {"DATETIME", ftDateTime},
      {"TIMESTAMP", ftDateTime}, {"DATE", ftDate},       {"TIME", ftTime},
      {"REAL", ftFloat},         {"FLOA", ftFloat},      {"DOUB", ftFloat},
      {"NUMERIC", ftFloat},      {"DECIMAL", ftFloat},   {"SINGLE", ftFloat},
  };
  // A declared type that matches no word stays a wide string. BIT is compared as a whole word, and
  // TEXT(40) is a wide string of 40 while plain TEXT becomes a memo.
  type = ftWideString;
  if (base == "BIT")
    type = ftBoolean;
  else if (base == "TEXT" && size == 0)
    type = ftMemo;  // text without a width is a memo
  else
    for (const auto& w : kWords)
      if (base.find(w.Word) != std::string::npos) {
        type = w.Type;
        break;
      }
  // Only text keeps a width; text declared without one holds up to 255 characters.
  if (type != ftWideString)
    size = 0;
  else if (size == 0)
    size = 255;
}

}  // namespace

// ---- TADOConnection ----

TADOConnection::TADOConnection(TComponent* AOwner) : TComponent(AOwner) {}

TADOConnection::~TADOConnection() {
  Close();
  // SetConnection(nullptr) calls back into DetachDataSet, which erases from FDataSets, so the loop
  // needs a copy. Afterwards no data set points at the destroyed connection.
  for (TCustomADODataSet* d : std::vector<TCustomADODataSet*>(FDataSets)) d->SetConnection(nullptr);
}

void TADOConnection::SetConnectionString(const std::string& V) {
  // Setting the same string again leaves an open connection and its data sets alone.
  if (V == FConnectionString) return;
  Close();
  FConnectionString = V;
}

const std::string& TADOConnection::ConnectionString() const { return FConnectionString; }

void TADOConnection::SetWriteGuard(TDbWriteGuard Guard) {
  FWriteGuard = std::move(Guard);
  // An open database takes the new guard at once; otherwise FWriteGuard waits here until Open
  // passes it on.
  if (FDatabase) FDatabase->SetWriteGuard(FWriteGuard);
}

// Copies settings only and opens nothing; the next Open or Database() call uses them. The string
// goes first, since a different one closes this connection.
void TADOConnection::ConnectLike(const TADOConnection& Other) {
  SetConnectionString(Other.FConnectionString);
  FMode = Other.FMode;
  FLoginPrompt = Other.FLoginPrompt;
  SetWriteGuard(Other.FWriteGuard);
}

std::string TADOConnection::DataSource() const {
  std::string file = ConnectionStringValue(FConnectionString, "Data Source");
  // Paths joined with "\" by older code name the same file with "/".
  struct stat st {};
  // The path is tried as written first, because a backslash is a legal character in a POSIX file
  // name. Only if that file is missing and the "/" form exists is the latter returned; when
  // neither exists, the caller gets the path unchanged.
  if (file.find('\\') != std::string::npos && ::stat(file.c_str(), &st) != 0) {
    std::string alt = file;
    std::replace(alt.begin(), alt.end(), '\\', '/');
    if (::stat(alt.c_str(), &st) == 0) return alt;
  }
  return file;
}

void TADOConnection::Open() {
  if (FDatabase) return;
  if (BeforeConnect) BeforeConnect(this);
  // A connection in the read mode opens its file for reading only (a program's installed
  // templates); every other mode opens it for reading and writing.
  FDatabase = TDbDatabase::Open(DataSource(), FMode == cmRead, FWriteGuard);
  // Reached only when the engine opened the file: an exception above leaves FDatabase null, the
  // count as it was and AfterConnect uncalled.
  ++FChangeCount;
  FSeenChanges = 0;
  if (AfterConnect) AfterConnect(this);
}

void TADOConnection::Close() {
  if (!FDatabase) return;
  // Data sets close while the database still exists, and before BeforeDisconnect is called. The
  // list is copied so that a handler detaching a data set cannot upset the loop.
  for (TCustomADODataSet* d : std::vector<TCustomADODataSet*>(FDataSets)) d->Close();
  if (BeforeDisconnect) BeforeDisconnect(this);
  FDatabase.reset();
  // The count goes on from its old value instead of restarting, so a reader that kept a number
  // from before the close cannot meet it again after a reopening. FSeenChanges belongs to the
  // database just released and starts over.
  ++FChangeCount;
  FSeenChanges = 0;
  if (AfterDisconnect) AfterDisconnect(this);
}

void TADOConnection::SetConnected(bool V) {
  if (V)
    Open();
  else
    Close();
}

TDbDatabase* TADOConnection::Database() {
  if (!FDatabase) Open();
  return FDatabase.get();
}

// Turns the engine's own count into one that lasts across reopenings. With FChangeCount at 1 after
// the first Open and the engine reporting 5, the first call sees 5 differ from 0 and returns 2;
// the next call, with 5 again, still returns 2. However far the engine's count moved, one call
// adds 1.
uint64_t TADOConnection::ChangeCount() {
  if (!FDatabase) return 0;
  const uint64_t seen = FDatabase->ChangeCount();
  if (seen != FSeenChanges) {
    FSeenChanges = seen;
    ++FChangeCount;
  }
  return FChangeCount;
}

int TADOConnection::Execute(const std::string& CommandText) {
  // The empty list means that nothing is bound: a statement with named parameters belongs in a
  // TADOCommand or TADOQuery.
  return static_cast<int>(Database()->Execute(CommandText, {}));
}

void TADOConnection::GetTableNames(std::vector<std::string>& List) {
  List = Database()->TableNames();
}

void TADOConnection::GetFieldNames(const std::string& TableName, std::vector<std::string>& List) {
  List = Database()->TableColumns(TableName);
}

void TADOConnection::GetTableNames(TStrings* List) {
  // The list is emptied before Database() may open the connection, so a failed opening leaves it
  // empty.
  List->Clear();
  for (const auto& n : Database()->TableNames()) List->Add(n);
}

void TADOConnection::GetFieldNames(const std::string& TableName, TStrings* List) {
  List->Clear();
  for (const auto& n : Database()->TableColumns(TableName)) List->Add(n);
}

void TADOConnection::AttachDataSet(TCustomADODataSet* D) {
  // Attaching twice keeps a single entry, so Close visits each data set once.
  if (std::find(FDataSets.begin(), FDataSets.end(), D) == FDataSets.end()) FDataSets.push_back(D);
}

void TADOConnection::DetachDataSet(TCustomADODataSet* D) {
  FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), D), FDataSets.end());
}

// ---- TParameter / TParameters ----

void TParameter::SetValue(const std::string& V) {
  FValue = TDbValue::FromText(V);
  // A type chosen beforehand is kept; only an unknown one is taken from the value. The other
  // overloads do the same.
  if (DataType == ftUnknown) DataType = ftWideString;
}
void TParameter::SetValue(int V) { SetValue(static_cast<int64_t>(V)); }
void TParameter::SetValue(int64_t V) {
  FValue = TDbValue::FromInt(V);
  if (DataType == ftUnknown) DataType = ftInteger;
}
void TParameter::SetValue(double V) {
  FValue = TDbValue::FromFloat(V);
  if (DataType == ftUnknown) DataType = ftFloat;
}
void TParameter::SetValue(bool V) {
  // A Boolean is bound as the integer 1 or 0; only DataType tells it from a number.
  FValue = TDbValue::FromInt(V ? 1 : 0);
  if (DataType == ftUnknown) DataType = ftBoolean;
}
// Only the value becomes null; DataType keeps what it was.
void TParameter::Clear() { FValue = TDbValue(); }

TParameter* TParameters::Items(int Index) const {
  if (Index < 0 || Index >= Count())
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
  return FItems[Index].get();
}

TParameter* TParameters::FindParam(const std::string& Name) const {
  for (const auto& p : FItems)
    if (SameTextNoCase(p->Name, Name)) return p.get();
  return nullptr;
}

TParameter* TParameters::ParamByName(const std::string& Name) const {
  TParameter* p = FindParam(Name);
  if (!p) throw EDatabaseError("Parameter '" + Name + "' not found");
  return p;
}

TParameter* TParameters::AddParameter() {
  FItems.push_back(std::make_unique<TParameter>());
  return FItems.back().get();
}

void TParameters::ParseSQL(const std::string& Sql, bool DoCreate) {
  if (!DoCreate) return;
  // The old parameters are set aside and moved back by name, ignoring case. From a=1, b=2 and a
  // statement using b and c, the new list is b=2 and a null c, in the order of the parsed names. A
  // parameter that stays is the same object, so pointers to it remain good; those whose names are
  // gone are destroyed on return.
  std::vector<std::unique_ptr<TParameter>> old = std::move(FItems);
  FItems.clear();
  for (const auto& name : ParseSqlParamNames(Sql)) {
    std::unique_ptr<TParameter> p;
    for (auto& o : old)
      if (o && SameTextNoCase(o->Name, name)) p = std::move(o);
    if (!p) {
      p = std::make_unique<TParameter>();
      p->Name = name;
    }
    FItems.push_back(std::move(p));
  }
}

TDbParams TParameters::Bound() const {
  TDbParams out;
  // The values are copied, so changing a parameter later does not affect a list already bound.
  for (const auto& p : FItems) out.emplace_back(p->Name, p->Raw());
  return out;
}

// ---- TCustomADODataSet ----

TCustomADODataSet::TCustomADODataSet(TComponent* AOwner)
    : TDataSet(AOwner), FParameters(std::make_unique<TParameters>()) {}

TCustomADODataSet::~TCustomADODataSet() {
  // Closing here happens while this class's overrides can still be reached; in the base destructor
  // virtual calls would no longer come here. SetConnection alone would not do, as it returns early
  // when there is no connection.
  Close();
  SetConnection(nullptr);
}

void TCustomADODataSet::SetConnection(TADOConnection* V) {
  if (V == FConnection) return;
  // The rows and the base table came from the old connection, so the data set closes before it is
  // moved over.
  Close();
  if (FConnection) FConnection->DetachDataSet(this);
  FConnection = V;
  if (FConnection) FConnection->AttachDataSet(this);
}

TDbDatabase* TCustomADODataSet::Db() {
  if (!FConnection) throw EDatabaseError("Missing Connection or ConnectionString");
  return FConnection->Database();
}

bool TCustomADODataSet::CanModify() const {
  // FBaseTable is filled by InternalOpen and cleared by InternalClose, so a closed data set cannot
  // be modified, nor can a result without a base table.
  return TDataSet::CanModify() && !FBaseTable.empty() && FLockType != ltReadOnly;
}

bool TCustomADODataSet::ColumnNoCase(int Index) const {
  return Index >= 0 && Index < static_cast<int>(FColumns.size()) &&
         SameTextNoCase(FColumns[Index].Collation, "NOCASE");
}

void TCustomADODataSet::InternalOpen(std::vector<TDataRecord>& Rows) {
  TDbResult r = Db()->Query(StatementText(), FParameters->Bound());
  FColumns = std::move(r.Columns);
  FBaseTable = r.BaseTable;
  Rows.clear();
  Rows.reserve(r.Rows.size());
  for (size_t i = 0; i < r.Rows.size(); ++i) {
    TDataRecord rec;
    rec.Values = std::move(r.Rows[i]);
    if (!FBaseTable.empty()) {
      // RowIds runs parallel to Rows and is read only when there is a base table. The rowid is
      // what InternalPost and InternalDelete later use to find the row.
      rec.RowId = r.RowIds[i];
      rec.HasRowId = true;
    }
    Rows.push_back(std::move(rec));
  }
  // Types are worked out after the rows are in place, because a column without a declared type
  // takes its type from their values.
  for (int i = 0; i < static_cast<int>(FColumns.size()); ++i) {
    TFieldType type;
    int size;
    MapColumnType(FColumns[i], Rows, i, type, size);
    FieldDefs()->Add(FColumns[i].Name, type, size, false);
  }
}

void TCustomADODataSet::InternalInitFieldDefs() {
  std::vector<TDataRecord> rows;
  FieldDefs()->Clear();
  // Learning the fields takes a full run of the statement; its rows are dropped, and InternalClose
  // clears the columns and base table it left.
  InternalOpen(rows);
  InternalClose();
}

void TCustomADODataSet::InternalClose() {
  FColumns.clear();
  FBaseTable.clear();
}

// Writes the changed columns of one row and returns the row as the database now holds it. For
// changed columns A and B of table T, an insert reads insert into "T" ("A", "B") values (?, ?), an
// update reads update "T" set "A" = ?, "B" = ? where rowid = ?.
TDataRecord TCustomADODataSet::InternalPost(const TDataRecord& Row,
                                            const std::vector<bool>& Changed, bool Inserting) {
  if (FBaseTable.empty()) throw EDatabaseError("Cannot modify a read-only dataset");
  TDbDatabase* db = Db();
  TDbParams params;
  int64_t rowid = Row.RowId;
  std::string list;
  for (size_t i = 0; i < FColumns.size() && i < Changed.size(); ++i) {
    if (!Changed[i]) continue;
    if (Inserting)
      list += (list.empty() ? "" : ", ") + Quote(FColumns[i].Origin);
    else
      list += (list.empty() ? "" : ", ") + Quote(FColumns[i].Origin) + " = ?";
    // Parameters have empty names and are matched by position, so they must be added in the order
    // in which the columns enter the list.
    params.emplace_back(std::string(), Row.Values[i]);
  }
  if (Inserting) {
    std::string sql = "insert into " + Quote(FBaseTable);
    // An insert with no column changed still makes a row, filled with the table's defaults.
    if (params.empty()) {
      sql += " default values";
    } else {
      sql += " (" + list + ") values (?";
      for (size_t i = 1; i < params.size(); ++i) sql += ", ?";
      sql += ")";
    }
    db->Execute(sql, params);
    // Asked straight after the insert, before another statement on this database can change the
    // answer; the read-back below depends on it.
    rowid = db->LastInsertRowId();
  } else if (!params.empty()) {
    // The rowid goes last, to match the final placeholder in the where clause. An update with
    // nothing changed skips this branch and only reads the row back.
    params.emplace_back(std::string(), TDbValue::FromInt(rowid));
    if (db->Execute("update " + Quote(FBaseTable) + " set " + list + " where rowid = ?", params) ==
        0)
      throw EDatabaseError(
          "Row cannot be located for updating. It may have been deleted by another user.");
  }
  // Read the row back: the key and defaults the engine filled in, the values as stored.
  std::string cols;
  for (const auto& c : FColumns) cols += (cols.empty() ? "" : ", ") + Quote(c.Origin);
  TDbResult back = db->Query("select " + cols + " from " + Quote(FBaseTable) + " where rowid = ?",
                             {{std::string(), TDbValue::FromInt(rowid)}});
  TDataRecord stored;
  stored.RowId = rowid;
  stored.HasRowId = true;
  // If the row cannot be found again, the posted values stand in for the stored ones.
  if (back.Rows.empty()) {
    stored.Values = Row.Values;
  } else {
    stored.Values = std::move(back.Rows[0]);
  }
  return stored;
}

void TCustomADODataSet::InternalDelete(const TDataRecord& Row) {
  // Both tests matter: a row that did not come from the base table has no rowid to delete by.
  if (FBaseTable.empty() || !Row.HasRowId)
    throw EDatabaseError("Cannot modify a read-only dataset");
  Db()->Execute("delete from " + Quote(FBaseTable) + " where rowid = ?",
                {{std::string(), TDbValue::FromInt(Row.RowId)}});
}

void TCustomADODataSet::Requery() { Refresh(); }

// ---- TADOQuery ----

TADOQuery::TADOQuery(TComponent* AOwner)
    : TCustomADODataSet(AOwner), FSQL(std::make_unique<TStringList>()) {
  // Edits made directly on the list from SQL() also reach SQLChanged this way, so the query needs
  // no setter call to notice them.
  FSQL->OnChange = [this](TObject*) { SQLChanged(); };
}

// The handler captures this query, so it is taken off before the list is destroyed along with the
// other members.
TADOQuery::~TADOQuery() { FSQL->OnChange = nullptr; }

TStrings* TADOQuery::SQL() const { return FSQL.get(); }

void TADOQuery::SetSQL(TStrings* V) { FSQL->Assign(V); }

std::string TADOQuery::SQLText() const { return FSQL->Text(); }

void TADOQuery::SetSQLText(const std::string& V) { FSQL->SetText(V); }

void TADOQuery::SQLChanged() {
  // The open rows belong to the old text, so they go first. With ParamCheck off, the parameter
  // list stays exactly as the caller built it.
  Close();
  if (FParamCheck) FParameters->ParseSQL(SQLText(), true);
}

int TADOQuery::ExecSQL() {
  // Goes through the engine's Execute and leaves the data set's own rows and state alone: an open
  // query does not show the change until it is run again.
  FRowsAffected = static_cast<int>(Db()->Execute(SQLText(), FParameters->Bound()));
  return FRowsAffected;
}

// ---- TADOTable ----

void TADOTable::SetTableName(const std::string& V) {
  // Closing comes first, so rows of the old table are never shown under the new name.
  Close();
  FTableName = V;
}

std::string TADOTable::StatementText() const { return "select * from " + Quote(FTableName); }

// ---- TADOCommand ----

TADOCommand::TADOCommand(TComponent* AOwner)
    : TComponent(AOwner), FParameters(std::make_unique<TParameters>()) {}
TADOCommand::~TADOCommand() = default;

void TADOCommand::SetCommandText(const std::string& V) {
  FCommandText = V;
  // With ParamCheck off, parameters added by hand through AddParameter survive a change of text.
  if (FParamCheck) FParameters->ParseSQL(V, true);
}

int TADOCommand::Execute() {
  if (!FConnection) throw EDatabaseError("Missing Connection or ConnectionString");
  // Database() opens the connection if necessary. When the statement raises, FRowsAffected keeps
  // the number from the previous run, or -1 if there was none.
  FRowsAffected =
      static_cast<int>(FConnection->Database()->Execute(FCommandText, FParameters->Bound()));
  return FRowsAffected;
}
