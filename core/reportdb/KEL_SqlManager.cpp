#include "core/reportdb/KEL_SqlManager.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/reportdb/KEL_SqlReportInfo.h"
#include "core/reportdb/KEL_SqlReportList.h"
#include "platform/hash/KEL_Digest.h"
#include "platform/report/KEL_Report.h"
#include "platform/sql/KEL_SqlRowWriter.h"

namespace {

constexpr const char* kReports = "reports";

// Every per-report table suffix, in the order a cleanup drops them.
constexpr const char* kAllSuffixes[] = {"_props", "_actions", "_groups", "_classes", "_dirs",
                                        "_sets",  "_files",   "_users",  "_changes", "_results"};

// Names and paths are binary (a Linux name need not be UTF-8) and wide
// enough for the longest path (4,096 bytes); so are host and user names,
// labels and input signatures, which are compared byte for byte. Titles are
// utf8mb4 text. Input descriptions and state values hold whatever a
// configuration object can ({BLOB}: up to 4 GiB). rkey tells apart two
// reports of one type, second and host (ReportKey); rows stored before it
// existed have it empty. The unique key makes a second row of the same
// type, date-time, host and key impossible, whoever inserts it. The file
// tables' idk, dev, ino, mts and mtn columns hold the scan's identity of
// each file (idk 0 when not recorded); tables of reports whose state has a
// "Version" before 1.1 have no such columns.
struct SchemaText {
  const char* name;
  const char* columns;
};
constexpr SchemaText kSchemas[] = {
    {"Reports",
     "id INT NOT NULL {ID} PRIMARY KEY, type INT, dt DATETIME, hname VARBINARY(256), uname "
     "VARBINARY(256), title VARCHAR(256), label VARBINARY(256), files INT, space BIGINT, status "
     "INT, idescr {BLOB}, isig VARBINARY(256), rkey VARBINARY(64) NOT NULL DEFAULT {EMPTYBIN}, "
     "CONSTRAINT reports_key UNIQUE ( type, dt, hname, rkey )"},
    {"PathHash", "id INT NOT NULL PRIMARY KEY, path VARBINARY(4096)"},
    {"UserList", "id INT NOT NULL PRIMARY KEY, tfiles INT, tspace BIGINT, uname VARBINARY(4096)"},
    {"Properties", "id INT NOT NULL {ID} PRIMARY KEY, name VARCHAR(256), value {BLOB}, ftype INT"},
    {"ClsGroups",
     "id INT NOT NULL PRIMARY KEY, pid INT, tfiles INT, tspace BIGINT, name VARBINARY(4096)"},
    {"ClsClasses",
     "id INT NOT NULL PRIMARY KEY, gid INT, tfiles INT, tspace BIGINT, name VARBINARY(4096)"},
    {"ClsFiles",
     "id INT NOT NULL {ID} PRIMARY KEY, cid INT, did INT, size BIGINT, attrs INT, uid INT, cdt "
     "DATETIME, mdt DATETIME, adt DATETIME, name VARBINARY(4096), idk INT, dev BIGINT, ino "
     "BIGINT, mts BIGINT, mtn INT"},
    {"SizeDirs",
     "id INT NOT NULL PRIMARY KEY, pid INT, lfiles INT, tfiles INT, tspace BIGINT, acount INT, "
     "attrs INT, uid INT, cdt DATETIME, mdt DATETIME, adt DATETIME, name VARBINARY(4096)"},
    {"SizeFiles",
     "id INT NOT NULL {ID} PRIMARY KEY, did INT, size BIGINT, attrs INT, uid INT, cdt DATETIME, "
     "mdt DATETIME, adt DATETIME, name VARBINARY(4096)"},
    {"SizeActions",
     "id INT NOT NULL {ID} PRIMARY KEY, pstatus INT, ctype INT, cvalue INT, cunits INT, atype "
     "INT, avalue VARBINARY(4096), adir VARBINARY(4096)"},
    {"DupSets",
     "id INT NOT NULL PRIMARY KEY, fcount INT, fsize BIGINT, wspace BIGINT, oid INT, atype INT, "
     "avalue VARBINARY(4096)"},
    {"DupFiles",
     "id INT NOT NULL {ID} PRIMARY KEY, sid INT, lid INT, sel INT, cdt DATETIME, mdt DATETIME, "
     "adt DATETIME, uid INT, did INT, fname VARBINARY(4096), idk INT, dev BIGINT, ino BIGINT, "
     "mts BIGINT, mtn INT"},
    {"MonChanges",
     "id INT NOT NULL {ID} PRIMARY KEY, type INT, did INT, dt DATETIME, fsize BIGINT, owner "
     "VARBINARY(4096), name VARBINARY(4096)"},
    {"SearchResults",
     "id INT NOT NULL {ID} PRIMARY KEY, did INT, mdt DATETIME, fsize BIGINT, owner "
     "VARBINARY(4096), name VARBINARY(4096)"},
};

void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  for (size_t pos = text->find(from); pos != std::string::npos;
       pos = text->find(from, pos + to.size()))
    text->replace(pos, from.size(), to);
}

// Exactly `digits` decimal digits at *p; advances past them.
bool Digits(const char*& p, int digits, int* value) {
  int v = 0;
  for (int i = 0; i < digits; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(p[i]))) return false;
    v = v * 10 + (p[i] - '0');
  }
  p += digits;
  *value = v;
  return true;
}

// The text of a state field's value as stored in its row.
bool FieldValue(const KEL_Field* field, std::string* out) {
  char buffer[64];
  switch (field->GetType()) {
    case KEL_FIELD_OBJECT: return field->AsObject()->SerializeToBuffer(out) != 0;
    case KEL_FIELD_TEXT: *out = field->GetText(); return true;
    case KEL_FIELD_INT:
    case KEL_FIELD_INT64:
      std::snprintf(buffer, sizeof buffer, "%" PRId64, static_cast<int64_t>(field->GetRawInt()));
      break;
    case KEL_FIELD_DOUBLE:
      std::snprintf(buffer, sizeof buffer, "%.17g", field->GetDoubleValue());
      break;
    default:
      std::snprintf(buffer, sizeof buffer, "%" PRIu64, field->GetRawInt());
      break;
  }
  *out = buffer;
  return true;
}

}  // namespace

KEL_SqlManager::KEL_SqlManager() = default;

KEL_SqlManager::~KEL_SqlManager() {
  if (IsInTransaction()) RollbackTransaction();
}

int KEL_SqlManager::Connect(const KEL_SqlDbSettings& settings) {
  return Connect(settings.dataSource.c_str(), settings.user.c_str(), settings.password.c_str());
}

int KEL_SqlManager::Connect(const char* dataSource, const char* user, const char* password) {
  m_propsHasType.clear();
  if (!KEL_SqlInterface::Connect(dataSource, user, password)) return 0;
  const uint32_t type = GetServerType();
  if (type == KEL_SQL_SERVER_MSSQL) {
    InitTableSchemas("IDENTITY(1,1)");
  } else if (type == KEL_SQL_SERVER_MYSQL) {
    InitTableSchemas("AUTO_INCREMENT");
  } else {
    KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported SQL server type - %ld", static_cast<long>(type));
    Disconnect();
    return 0;
  }
  // The database name keeps report locks of two databases on one server
  // apart.
  m_databaseName.clear();
  uint32_t st = 0;
  if (CreateStatement(&st)) {
    if (Execute(st, type == KEL_SQL_SERVER_MSSQL ? "SELECT DB_NAME()" : "SELECT DATABASE()") &&
        Fetch(st) == 1)
      GetText(st, 1, &m_databaseName);
    DeleteStatement(st);
  }
  const int exists = IsTableExists(kReports);
  if (exists > 0) return UpgradeReportsTable();
  if (exists == 0) return InitDatabase();
  // The server did not say whether there is a table: creating one now
  // could pass over an older table that is there but could not be read.
  KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlManager::Connect: cannot read table reports - %s",
             GetLastSqlError());
  Disconnect();
  return 0;
}

int KEL_SqlManager::QueryNumber(const char* sql, int64_t* value) {
  uint32_t st = 0;
  if (!CreateStatement(&st)) return 0;
  int isNull = 0;
  const int ok = Execute(st, sql) && Fetch(st) == 1 && GetInt64(st, 1, value, &isNull);
  DeleteStatement(st);
  if (ok && isNull) *value = 0;
  return ok;
}

int KEL_SqlManager::ReadReportsForm(ReportsForm* form) {
  // From the catalogue, which both server families keep: the key column,
  // and the columns of the unique key "reports_key" (none: no such key).
  const bool mssql = GetServerType() == KEL_SQL_SERVER_MSSQL;
  const std::string where = std::string(" WHERE TABLE_SCHEMA = ") +
                            (mssql ? "SCHEMA_NAME()" : "DATABASE()") +
                            " AND TABLE_NAME = 'reports'";
  const std::string column =
      "SELECT COUNT(*) FROM INFORMATION_SCHEMA.COLUMNS" + where + " AND COLUMN_NAME = 'rkey'";
  const std::string key = "SELECT COUNT(*), SUM(CASE WHEN COLUMN_NAME = 'rkey' THEN 1 ELSE 0 "
                          "END) FROM INFORMATION_SCHEMA.KEY_COLUMN_USAGE" +
                          where + " AND CONSTRAINT_NAME = 'reports_key'";
  int64_t hasColumn = 0;
  if (!QueryNumber(column.c_str(), &hasColumn)) return 0;
  uint32_t st = 0;
  if (!CreateStatement(&st)) return 0;
  int64_t keyColumns = 0, withKey = 0;
  const int ok = Execute(st, key.c_str()) && Fetch(st) == 1 && GetInt64(st, 1, &keyColumns) &&
                 GetInt64(st, 2, &withKey);
  DeleteStatement(st);
  if (!ok) return 0;
  form->hasKeyColumn = hasColumn > 0;
  form->hasNewKey = keyColumns == 4 && withKey == 1;
  form->hasOldKey = keyColumns > 0 && !form->hasNewKey;
  form->oldKeyIsUnique = keyColumns == 3 && withKey == 0;
  return 1;
}

int KEL_SqlManager::SeparateClashingReports() {
  // Rows that share type, second, host and key, each after the first of
  // them (by id): a table made before any unique key existed may hold
  // them. Each gets a key of its own made from its id, which no report's
  // digest can be (not hexadecimal); the first keeps its key, so the
  // report still counts as stored for its whole second.
  const bool mssql = GetServerType() == KEL_SQL_SERVER_MSSQL;
  auto same = [mssql](const char* c) {
    // SQL Server's unique keys take two NULLs as equal, the MySQL
    // family's do not.
    const std::string eq = std::string("o.") + c + " = r." + c;
    return mssql ? "( " + eq + " OR ( o." + c + " IS NULL AND r." + c + " IS NULL ) )" : eq;
  };
  // Grouped rather than compared row by row: a table without a unique key
  // has no index to compare by either.
  const std::string find =
      "SELECT r.id FROM reports r JOIN ( SELECT type, dt, hname, rkey, MIN(id) AS first FROM "
      "reports GROUP BY type, dt, hname, rkey HAVING COUNT(*) > 1 ) o ON " + same("type") +
      " AND " + same("dt") + " AND " + same("hname") + " AND o.rkey = r.rkey AND r.id > o.first";
  std::vector<uint32_t> ids;
  uint32_t st = 0;
  if (!CreateStatement(&st)) return 0;
  int row = 0;
  if (Execute(st, find.c_str())) {
    uint32_t id = 0;
    while ((row = Fetch(st)) == 1 && GetUInt32(st, 1, &id)) ids.push_back(id);
  } else {
    row = -1;
  }
  DeleteStatement(st);
  if (row != 0) return 0;
  for (uint32_t id : ids) {
    KEL_SqlParams params;
    params.AddBinary("row:" + std::to_string(id)).AddUInt32(id);
    if (!ExecuteDirect("UPDATE reports SET rkey = ? WHERE id = ?", &params)) return 0;
  }
  return 1;
}

int KEL_SqlManager::UpgradeReportsTable() {
  // Every layout "reports" ever had is brought to the current one: the key
  // column (empty for every stored row), and the unique key over type,
  // second, host and key in place of the old one over the first three (a
  // table of the earliest layout has no unique key at all). Each step is
  // taken only where the catalogue says it is missing, so a step cut short
  // (the server gone) or taken meanwhile by another host upgrading at the
  // same moment is simply looked at again. On SQL Server the steps run in
  // one transaction; the MySQL family commits each change of a table by
  // itself, but each step leaves a table that opens.
  const bool mssql = GetServerType() == KEL_SQL_SERVER_MSSQL;
  const int report = GetReportErrors();
  SetReportErrors(0);
  std::string failure = "the table keeps an older layout";
  int done = 0;
  for (int attempt = 0;; ++attempt) {
    ReportsForm form;
    if (!ReadReportsForm(&form)) {
      failure = GetLastSqlError();
      break;
    }
    if (form.hasKeyColumn && form.hasNewKey) {
      done = 1;
      break;
    }
    if (attempt == 5) break;
    if (mssql && !BeginTransaction()) {
      failure = GetLastSqlError();
      break;
    }
    int ok = 1;
    if (!form.hasKeyColumn)
      ok = ExecuteDirect(mssql ? "ALTER TABLE reports ADD rkey VARBINARY(64) NOT NULL DEFAULT 0x"
                               : "ALTER TABLE reports ADD COLUMN rkey VARBINARY(64) NOT NULL "
                                 "DEFAULT ''");
    // Under the old unique key over type, second and host no two rows can
    // clash under the new one.
    ok = ok && (form.oldKeyIsUnique || SeparateClashingReports());
    if (ok && mssql) {
      ok = (!form.hasOldKey || ExecuteDirect("ALTER TABLE reports DROP CONSTRAINT reports_key")) &&
           ExecuteDirect("ALTER TABLE reports ADD CONSTRAINT reports_key UNIQUE ( type, dt, "
                         "hname, rkey )");
    } else if (ok) {
      // One statement: the table never lacks a unique key once it had one.
      ok = ExecuteDirect(form.hasOldKey
                             ? "ALTER TABLE reports DROP INDEX reports_key, ADD CONSTRAINT "
                               "reports_key UNIQUE ( type, dt, hname, rkey )"
                             : "ALTER TABLE reports ADD CONSTRAINT reports_key UNIQUE ( type, dt, "
                               "hname, rkey )");
    }
    if (!ok) failure = GetLastSqlError();
    if (mssql) {
      if (ok) ok = CommitTransaction();
      if (!ok) RollbackTransaction();
    }
    // Looked at again (above): a step that failed may have been taken by
    // another host meanwhile.
  }
  SetReportErrors(report);
  if (done) return 1;
  KEL_REPORT(KEL_LEVEL_ERROR,
             "KEL_SqlManager::Connect: cannot add the report key to table reports - %s",
             failure.c_str());
  Disconnect();
  return 0;
}

std::string KEL_SqlManager::ReportKey(const char* user, const char* title, const char* label,
                                      const char* inputDescription, const char* inputSignature) {
  // Each text with its length first, so that no two lists of texts run
  // together into the same bytes.
  KEL_Digest digest(KEL_DIGEST_MD5);
  unsigned char out[KEL_DIGEST_MAX_LENGTH];
  uint32_t length = 0;
  if (!digest.Starts()) return std::string();
  for (const char* text : {user, title, label, inputDescription, inputSignature}) {
    const std::string value = text ? text : "";
    const std::string size = std::to_string(value.size()) + ":";
    if (!digest.Update(size.data(), size.size()) || !digest.Update(value.data(), value.size()))
      return std::string();
  }
  char key[2 * KEL_DIGEST_MAX_LENGTH + 1];
  if (!digest.Finish(out, &length) || !KEL_Digest::ToHex(out, length, key, sizeof key))
    return std::string();
  return key;
}

int KEL_SqlManager::EnsureConnected(const char* dataSource, const char* user,
                                    const char* password) {
  if (IsConnected() && !IsCancelled()) {
    // A stopped job may have cut the connection under a handle that still
    // looks open: ask the server once, quietly.
    const int report = GetReportErrors();
    SetReportErrors(0);
    const int alive = ExecuteDirect("SELECT 1");
    SetReportErrors(report);
    if (alive) return 1;
    // Cancelled while asking: no new login either.
    if (IsCancelled()) return 0;
  }
  return Connect(dataSource, user, password);
}

void KEL_SqlManager::InitTableSchemas(const char* identitySyntax) {
  m_identity = identitySyntax ? identitySyntax : "";
  for (const SchemaText& schema : kSchemas) AddTableSchema(schema.name, schema.columns);
}

void KEL_SqlManager::AddTableSchema(const char* name, const char* columns) {
  if (m_schemas.IsFieldExists(name)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Duplicate SQL table schema - %s", name);
    return;
  }
  std::string text = columns;
  ReplaceAll(&text, "{ID}", m_identity);
  ReplaceAll(&text, "{BLOB}",
             GetServerType() == KEL_SQL_SERVER_MSSQL ? "VARBINARY(MAX)" : "LONGBLOB");
  ReplaceAll(&text, "{EMPTYBIN}", GetServerType() == KEL_SQL_SERVER_MSSQL ? "0x" : "''");
  if (!m_schemas.AddField(name, text, 1))
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot add SQL table schema - %s", name);
}

std::string KEL_SqlManager::GetTableSchema(const char* schemaName) const {
  std::string text;
  if (!schemaName || !m_schemas.GetField(schemaName, &text)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invaid SQL table schema name - %s", schemaName ? schemaName : "");
    return std::string();
  }
  return text;
}

std::string KEL_SqlManager::BuildTableName(uint32_t id, const char* suffix) {
  if (!suffix || !*suffix) return std::string();
  const std::string name = "rp_" + std::to_string(id) + suffix;
  return KEL_SqlIsSafeIdentifier(name.c_str()) ? name : std::string();
}

int KEL_SqlManager::ParseDateTime(const char* date, const char* time, tagKEL_SQL_TIMESTAMP* ts) {
  if (!date || !time || !ts) return 0;
  int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
  const char* p = date;
  if (!Digits(p, 2, &day) || *p++ != '/' || !Digits(p, 2, &month) || *p++ != '/' ||
      !Digits(p, 4, &year) || *p)
    return 0;
  p = time;
  if (!Digits(p, 2, &hour) || *p++ != ':' || !Digits(p, 2, &minute) || *p++ != ':' ||
      !Digits(p, 2, &second) || *p)
    return 0;
  tagKEL_SQL_TIMESTAMP out{static_cast<int16_t>(year),   static_cast<uint16_t>(month),
                           static_cast<uint16_t>(day),    static_cast<uint16_t>(hour),
                           static_cast<uint16_t>(minute), static_cast<uint16_t>(second),
                           0};
  if (!KEL_SqlIsValidTimestamp(out)) return 0;
  *ts = out;
  return 1;
}

int KEL_SqlManager::InitDatabase() {
  // Never dropped here: hosts that connect to an empty database at the same
  // time would drop each other's table and the reports stored meanwhile.
  const std::string columns = GetTableSchema("Reports");
  if (columns.empty()) return 0;
  std::string sql;
  if (GetServerType() == KEL_SQL_SERVER_MSSQL)
    sql = "IF OBJECT_ID('reports', 'U') IS NULL CREATE TABLE reports ( " + columns + " )";
  else
    sql = "CREATE TABLE IF NOT EXISTS reports ( " + columns +
          " ) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";
  return ExecuteQuery(sql.c_str());
}

void KEL_SqlManager::ResetState() {
  ClearCancel();
  if (IsInTransaction()) RollbackTransaction();
  ReleaseReportLock();
  ClearStatements();
  m_currentStatement = KEL_SQL_NO_STATEMENT;
  m_nextGroupId = m_nextClassId = m_nextSetId = m_nextDirId = 0;
  m_rowsInBatch = 0;
}

std::string KEL_SqlManager::ReportLockName(uint32_t type, const tagKEL_SQL_TIMESTAMP& ts,
                                           const char* host, const std::string& key) const {
  // Lock names are short (64 characters on the MySQL family): a digest of
  // the database and the report's identity. A row stored without a key has
  // the name it had before keys existed.
  char head[96];
  std::snprintf(head, sizeof head, "%" PRIu32 "\x1f%04d-%02u-%02u %02u:%02u:%02u\x1f", type,
                static_cast<int>(ts.year), static_cast<unsigned>(ts.month),
                static_cast<unsigned>(ts.day), static_cast<unsigned>(ts.hour),
                static_cast<unsigned>(ts.minute), static_cast<unsigned>(ts.second));
  KEL_Digest digest(KEL_DIGEST_MD5);
  unsigned char out[KEL_DIGEST_MAX_LENGTH];
  uint32_t length = 0;
  if (!digest.Starts() || !digest.Update(m_databaseName.data(), m_databaseName.size()) ||
      !digest.Update("\x1f", 1) || !digest.Update(head, std::strlen(head)) ||
      !digest.Update(host ? host : "", host ? std::strlen(host) : 0) ||
      (!key.empty() &&
       (!digest.Update("\x1f", 1) || !digest.Update(key.data(), key.size()))) ||
      !digest.Finish(out, &length))
    return std::string();
  std::string name = "qrx_report_";
  static const char kHex[] = "0123456789abcdef";
  for (uint32_t i = 0; i < length; ++i) {
    name += kHex[out[i] >> 4];
    name += kHex[out[i] & 15];
  }
  return name;
}

int KEL_SqlManager::TakeReportLock(const std::string& name) {
  const int taken = TakeLock(name);
  if (taken == 1) m_reportLock = name;
  return taken;
}

int KEL_SqlManager::TakeLock(const std::string& name) {
  if (name.empty()) return 0;
  uint32_t st = 0;
  if (!CreateStatement(&st)) return 0;
  KEL_SqlParams params;
  params.AddText(name);
  // Session locks: a lock held by another connection means that
  // connection is saving this report right now. The server lets go of them
  // when the connection ends, however it ends, but not always at once (it
  // may still be closing a saver that just went away), hence the short
  // wait; a saver still holding it after that is refused.
  const char* sql = GetServerType() == KEL_SQL_SERVER_MSSQL
                        ? "DECLARE @r INT; EXEC @r = sp_getapplock @Resource = ?, @LockMode = "
                          "'Exclusive', @LockOwner = 'Session', @LockTimeout = 2000; SELECT @r"
                        : "SELECT GET_LOCK(?, 2)";
  int32_t result = -1;
  int isNull = 0;
  const int ran = Execute(st, sql, &params) && Fetch(st) == 1 && GetInt32(st, 1, &result, &isNull);
  DeleteStatement(st);
  if (!ran || isNull) return -1;
  const int taken = GetServerType() == KEL_SQL_SERVER_MSSQL ? result >= 0 : result == 1;
  return taken ? 1 : 0;
}

void KEL_SqlManager::ReleaseReportLock() {
  ReleaseLock(m_reportLock);
  m_reportLock.clear();
}

void KEL_SqlManager::ReleaseLock(const std::string& name) {
  if (name.empty() || !IsConnected()) return;
  KEL_SqlParams params;
  params.AddText(name);
  const int saved = GetReportErrors();
  SetReportErrors(0);
  ExecuteDirect(GetServerType() == KEL_SQL_SERVER_MSSQL
                    ? "EXEC sp_releaseapplock @Resource = ?, @LockOwner = 'Session'"
                    : "SELECT RELEASE_LOCK(?)",
                &params);
  SetReportErrors(saved);
}

int KEL_SqlManager::CreateTable(const char* tableName, const char* schemaName) {
  if (tableName) m_propsHasType.erase(tableName);
  std::string columns;
  if (schemaName && m_schemas.GetField(schemaName, &columns) == 0)
    KEL_REPORT(KEL_LEVEL_ERROR, "Invaid SQL table schema name - %s", schemaName);
  if (columns.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Invalid table schema name - %s", schemaName ? schemaName : "");
    return 0;
  }
  if (!KEL_SqlIsSafeIdentifier(tableName)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlManager::CreateTable: invalid table name");
    return 0;
  }
  DeleteTable(tableName);
  std::string sql = std::string("CREATE TABLE ") + tableName + " ( " + columns + " )";
  if (GetServerType() == KEL_SQL_SERVER_MYSQL) sql += " ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";
  return ExecuteQuery(sql.c_str());
}

int KEL_SqlManager::DeleteTable(const char* tableName) {
  if (!IsConnected() || !KEL_SqlIsSafeIdentifier(tableName)) return 0;
  m_propsHasType.erase(tableName);
  const std::string sql = std::string("DROP TABLE ") + tableName;
  const int saved = GetReportErrors();
  SetReportErrors(0);
  const int ok = ExecuteDirect(sql.c_str());
  SetReportErrors(saved);
  return ok;
}

int KEL_SqlManager::ExecuteStatement(uint32_t statementId, const char* sql,
                                     const KEL_SqlParams& params) {
  if (!Execute(statementId, sql, &params)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot execute SQL statement - %s", sql ? sql : "");
    return 0;
  }
  return OnRowsWritten(1);
}

int KEL_SqlManager::OnRowsWritten(uint64_t rows) {
  // Rows of a save go in batches: one commit per batch instead of per row.
  if (!IsInTransaction()) return 1;
  m_rowsInBatch += rows;
  if (m_rowsInBatch < m_rowBatchSize) return 1;
  m_rowsInBatch = 0;
  return CommitTransaction(1);
}

int KEL_SqlManager::ExecuteQuery(const char* sql, const KEL_SqlParams* params) {
  if (!ExecuteDirect(sql, params)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot execute SQL statement - %s", sql ? sql : "");
    return 0;
  }
  return 1;
}

int KEL_SqlManager::IsReportExists(uint32_t type, const char* date, const char* time,
                                   const char* host, const char* key) {
  tagKEL_SQL_TIMESTAMP ts{};
  if (!IsConnected() || !ParseDateTime(date, time, &ts)) return 0;
  uint32_t st = 0;
  if (!CreateStatement(&st)) return 0;
  KEL_SqlParams params;
  params.AddUInt32(type).AddTimestamp(ts).AddBinary(host ? host : "");
  // A row stored without a key cannot be told apart: it counts for every
  // report of its type, second and host.
  if (key) params.AddBinary(key).AddBinary("");
  const int saved = GetReportErrors();
  SetReportErrors(0);
  // Only a complete copy counts: an unfinished row (status 0) is a save
  // that died or runs right now, and CreateReport sorts those out.
  const int found = Execute(st,
                            key ? "SELECT id FROM reports WHERE type = ? AND dt = ? AND hname = ? "
                                  "AND ( rkey = ? OR rkey = ? ) AND status <> 0"
                                : "SELECT id FROM reports WHERE type = ? AND dt = ? AND hname = ? "
                                  "AND status <> 0",
                            &params) &&
                    Fetch(st) == 1;
  SetReportErrors(saved);
  DeleteStatement(st);
  return found ? 1 : 0;
}

int KEL_SqlManager::RemoveUnfinishedReports(uint32_t* removed) {
  if (removed) *removed = 0;
  if (!IsConnected()) return 0;
  struct Unfinished {
    uint32_t id = 0, type = 0;
    tagKEL_SQL_TIMESTAMP dt{};
    std::string host, key;
  };
  std::vector<Unfinished> rows;
  {
    uint32_t st = 0;
    if (!CreateStatement(&st)) return 0;
    static const char* const kFind =
        "SELECT id, type, dt, hname, rkey FROM reports WHERE status = 0";
    if (!Execute(st, kFind)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Error executing SQL statement: %s", kFind);
      DeleteStatement(st);
      return 0;
    }
    int row = 0;
    while ((row = Fetch(st)) == 1) {
      Unfinished u;
      if (!GetUInt32(st, 1, &u.id) || !GetUInt32(st, 2, &u.type) ||
          !GetTimestamp(st, 3, &u.dt) || !GetBinary(st, 4, &u.host) ||
          !GetBinary(st, 5, &u.key)) {
        row = -1;
        break;
      }
      rows.push_back(std::move(u));
    }
    DeleteStatement(st);
    if (row < 0) return 0;
  }
  // A row whose lock another connection holds is being saved right now and
  // stays; the others belong to saves that are gone.
  int ok = 1;
  for (const Unfinished& u : rows) {
    const int locked = TakeReportLock(ReportLockName(u.type, u.dt, u.host.c_str(), u.key));
    if (locked < 0) ok = 0;
    if (locked != 1) continue;
    if (RemoveReport(u.id)) {
      if (removed) ++*removed;
    } else {
      ok = 0;
    }
    ReleaseReportLock();
  }
  return ok;
}

int KEL_SqlManager::CreateReport(uint32_t type, const char* date, const char* time,
                                 const char* host, const char* user, const char* title,
                                 const char* label, uint32_t files, uint64_t space,
                                 const char* inputDescription, const char* inputSignature,
                                 uint32_t* id) {
  if (id) *id = 0xFFFFFFFFu;
  if (!id || !IsConnected()) return 0;
  tagKEL_SQL_TIMESTAMP ts{};
  if (!ParseDateTime(date, time, &ts)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlManager::CreateReport: invalid report date or time - %s %s",
               date ? date : "", time ? time : "");
    return 0;
  }
  // The title is the one text column: refused here, in words, rather than
  // by the server after the save has begun.
  if (!KEL_SqlIsValidUtf8(title ? title : "")) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlManager::CreateReport: the report title is not valid UTF-8");
    return 0;
  }
  auto refuse = [this] {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot add SQL report, the report is already in the database.");
    ReleaseReportLock();
    return 0;
  };
  const std::string key = ReportKey(user, title, label, inputDescription, inputSignature);
  if (key.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlManager::CreateReport: cannot make the report key");
    return 0;
  }
  // The report's lock makes the test for a stored copy and the insert one
  // step among savers: whoever holds it is the only one saving this report.
  ReleaseReportLock();
  const int locked = TakeReportLock(ReportLockName(type, ts, host, key));
  if (locked < 0) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlManager::CreateReport: cannot lock the report");
    return 0;
  }
  if (locked == 0) return refuse();
  // A stored row of this report refuses the save unless it is unfinished
  // (status 0): with the lock held here its saver is gone, so it is removed.
  // A row stored without a key counts as this report when complete (it
  // cannot be told apart); unfinished, it goes too once its own lock (the
  // name such rows were saved under) is free.
  std::vector<uint32_t> unfinished, unkeyed;
  {
    uint32_t st = 0;
    if (!CreateStatement(&st)) {
      ReleaseReportLock();
      return 0;
    }
    KEL_SqlParams params;
    params.AddUInt32(type)
        .AddTimestamp(ts)
        .AddBinary(host ? host : "")
        .AddBinary(key)
        .AddBinary("");
    static const char* const kFind =
        "SELECT id, status, rkey FROM reports WHERE type = ? AND dt = ? AND hname = ? AND ( rkey "
        "= ? OR rkey = ? )";
    if (!Execute(st, kFind, &params)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Error executing SQL statement: %s", kFind);
      DeleteStatement(st);
      ReleaseReportLock();
      return 0;
    }
    bool complete = false;
    int row = 0;
    while ((row = Fetch(st)) == 1) {
      uint32_t oldId = 0, status = 0;
      std::string rowKey;
      if (!GetUInt32(st, 1, &oldId) || !GetUInt32(st, 2, &status) ||
          !GetBinary(st, 3, &rowKey)) {
        row = -1;
        break;
      }
      if (status == 0 && rowKey.empty())
        unkeyed.push_back(oldId);
      else if (status == 0)
        unfinished.push_back(oldId);
      else
        complete = true;
    }
    DeleteStatement(st);
    if (row < 0) {
      ReleaseReportLock();
      return 0;
    }
    if (complete) return refuse();
  }
  for (uint32_t oldId : unfinished) {
    if (!RemoveReport(oldId)) {
      ReleaseReportLock();
      return 0;
    }
  }
  if (!unkeyed.empty()) {
    const std::string unkeyedLock = ReportLockName(type, ts, host, std::string());
    const int free = TakeLock(unkeyedLock);
    if (free < 0) {
      ReleaseReportLock();
      return 0;
    }
    int removed = 1;
    if (free == 1) {
      for (uint32_t oldId : unkeyed) removed = RemoveReport(oldId) && removed;
      ReleaseLock(unkeyedLock);
    }
    if (!removed) {
      ReleaseReportLock();
      return 0;
    }
  }
  uint32_t st = 0;
  if (!CreateStatement(&st)) {
    ReleaseReportLock();
    return 0;
  }
  // The id comes from this connection's own insert, never from a search
  // that another saver's row could answer.
  const bool mssql = GetServerType() == KEL_SQL_SERVER_MSSQL;
  static const char* const kInsert =
      "INSERT INTO reports ( type, dt, hname, uname, title, label, files, space, status, idescr, "
      "isig, rkey ) VALUES ( ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ? )";
  static const char* const kInsertMssql =
      "SET NOCOUNT ON; INSERT INTO reports ( type, dt, hname, uname, title, label, files, space, "
      "status, idescr, isig, rkey ) VALUES ( ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ? ); SELECT CAST("
      "SCOPE_IDENTITY() AS INT)";
  static const char* const kLastId = "SELECT LAST_INSERT_ID()";
  KEL_SqlParams params;
  params.AddUInt32(type)
      .AddTimestamp(ts)
      .AddBinary(host ? host : "")
      .AddBinary(user ? user : "")
      .AddText(title ? title : "")
      .AddBinary(label ? label : "")
      .AddUInt32(files)
      .AddUInt64(space)
      .AddBinary(inputDescription ? inputDescription : "")
      .AddBinary(inputSignature ? inputSignature : "")
      .AddBinary(key);
  const char* insert = mssql ? kInsertMssql : kInsert;
  if (!Execute(st, insert, &params)) {
    DeleteStatement(st);
    // A row that came in meanwhile past the lock (a saver that takes none)
    // trips the unique key.
    if (GetLastSqlState() == "23000") return refuse();
    KEL_REPORT(KEL_LEVEL_ERROR, "Error executing SQL statement: %s", insert);
    ReleaseReportLock();
    return 0;
  }
  uint32_t newId = 0;
  int isNull = 0;
  const int gotId = (mssql || Execute(st, kLastId)) && Fetch(st) == 1 &&
                    GetUInt32(st, 1, &newId, &isNull) && !isNull && newId != 0;
  DeleteStatement(st);
  if (!gotId) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot get SQL report ID");
    ReleaseReportLock();
    return 0;
  }
  *id = newId;
  // The rows that follow go in batched transactions until CloseReport or
  // CleanupReport.
  m_rowsInBatch = 0;
  if (!BeginTransaction()) {
    CleanupReport(newId);
    *id = 0xFFFFFFFFu;
    return 0;
  }
  return 1;
}

int KEL_SqlManager::CloseReport(uint32_t id) {
  if (IsInTransaction() && !CommitTransaction()) return 0;
  // Exactly the unfinished row of this save turns complete; no row changed
  // means the report is not there (removed meanwhile), which is a failure.
  static const char* const kUpdate = "UPDATE reports SET status = ? WHERE id = ? AND status = 0";
  KEL_SqlParams params;
  params.AddUInt32(1).AddUInt32(id);
  uint32_t st = 0;
  if (!CreateStatement(&st)) return 0;
  if (!Execute(st, kUpdate, &params)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error executing SQL statement: %s", kUpdate);
    DeleteStatement(st);
    return 0;
  }
  const int64_t changed = GetRowCount(st);
  DeleteStatement(st);
  if (changed != 1) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot close SQL report %" PRIu32 ": its unfinished row is gone",
               id);
    return 0;
  }
  ReleaseReportLock();
  return 1;
}

int KEL_SqlManager::GetReportInfo(uint32_t id, KEL_SqlReportInfo* info) {
  if (!info) return 0;
  uint32_t st = 0;
  if (!CreateStatement(&st)) return 0;
  const std::string sql =
      std::string("SELECT ") + KEL_SqlReportList::SelectColumns() + " FROM reports WHERE id = ?";
  KEL_SqlParams params;
  params.AddUInt32(id);
  if (!Execute(st, sql.c_str(), &params)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot allocate SQL statement");
    DeleteStatement(st);
    return 0;
  }
  if (Fetch(st) != 1) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot get report data");
    ReportSqlErrors();
    DeleteStatement(st);
    return 0;
  }
  tagKEL_SQL_REPORT_DATA data;
  const int ok = KEL_SqlReportList::BindColumns(this, st, &data);
  DeleteStatement(st);
  if (!ok) return 0;
  data.id = id;
  *info = KEL_SqlReportInfo(&data);
  return 1;
}

int KEL_SqlManager::DeleteReport(uint32_t id) {
  KEL_SqlReportInfo info;
  if (!GetReportInfo(id, &info)) return 0;
  return DeleteReport(&info);
}

int KEL_SqlManager::DeleteReport(KEL_SqlReportInfo* info) {
  if (!info) return 0;
  static const char* const kDelete = "DELETE FROM reports WHERE id = ?";
  static const char* const kCls[] = {"_props", "_groups", "_classes", "_dirs", "_files", "_users"};
  static const char* const kSize[] = {"_props", "_actions", "_dirs", "_files", "_users"};
  static const char* const kDup[] = {"_props", "_sets", "_dirs", "_files", "_users"};
  static const char* const kMon[] = {"_props", "_dirs", "_changes"};
  static const char* const kSearch[] = {"_props", "_dirs", "_results"};
  const char* const* suffixes = nullptr;
  size_t count = 0;
  switch (info->GetReportType()) {
    case KEL_SQL_REPORT_CLASSIFICATION: suffixes = kCls; count = std::size(kCls); break;
    case KEL_SQL_REPORT_DISK_SPACE: suffixes = kSize; count = std::size(kSize); break;
    case KEL_SQL_REPORT_DUPLICATES: suffixes = kDup; count = std::size(kDup); break;
    case KEL_SQL_REPORT_MONITOR: suffixes = kMon; count = std::size(kMon); break;
    case KEL_SQL_REPORT_SEARCH: suffixes = kSearch; count = std::size(kSearch); break;
    default: break;
  }
  // Tables first, the row last: a report that cannot be deleted whole stays
  // listed, so a later delete finds and finishes it, and no table outlives
  // its row.
  std::string failed;
  for (size_t i = 0; i < count; ++i) {
    const std::string table = BuildTableName(info->GetReportId(), suffixes[i]);
    if (!ExecuteDirect(("DROP TABLE IF EXISTS " + table).c_str())) failed += " " + table;
  }
  if (!failed.empty()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot delete report %" PRIu32 ", left:%s",
               info->GetReportId(), failed.c_str());
    return 0;
  }
  KEL_SqlParams params;
  params.AddUInt32(info->GetReportId());
  if (!ExecuteDirect(kDelete, &params)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot execute SQL statement - %s", kDelete);
    return 0;
  }
  if (!suffixes) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlManager::DeleteReport: Unsupported report type - %ld",
               static_cast<long>(info->GetReportType()));
  }
  return 1;
}

int KEL_SqlManager::CleanupReport(uint32_t id) {
  if (!IsConnected()) return 0;
  // This is how a stopped save lets go of its report: it runs after a
  // cancel (a connection the cancel cut fails at once).
  ClearCancel();
  // Rows not yet committed go first; tables and the row follow, whatever
  // the save got to.
  if (IsInTransaction()) RollbackTransaction();
  m_rowsInBatch = 0;
  const int ok = RemoveReport(id);
  ReleaseReportLock();
  return ok;
}

int KEL_SqlManager::RemoveReport(uint32_t id) {
  // Tables first: a row left behind after a failure keeps the report
  // visible as unfinished, so a later save or a delete tries again.
  std::string failed;
  for (const char* suffix : kAllSuffixes) {
    const std::string table = BuildTableName(id, suffix);
    m_propsHasType.erase(table);
    if (!ExecuteDirect(("DROP TABLE IF EXISTS " + table).c_str())) failed += " " + table;
  }
  if (failed.empty()) {
    KEL_SqlParams params;
    params.AddUInt32(id);
    if (!ExecuteDirect("DELETE FROM reports WHERE id = ?", &params)) failed += " reports row";
  }
  if (failed.empty()) return 1;
  KEL_REPORT(KEL_LEVEL_ERROR, "Cannot remove SQL report %" PRIu32 ", left:%s", id, failed.c_str());
  return 0;
}

int KEL_SqlManager::SaveReportState(const KEL_ConfigObj* state, uint32_t id) {
  if (!state) return 0;
  const std::string table = BuildTableName(id, "_props");
  if (!CreateTable(table.c_str(), "Properties")) return 0;
  KEL_SqlRowWriter writer;
  if (!writer.Open(this, table.c_str(), "name, value, ftype")) return 0;
  KEL_SqlParams params;
  std::string value;
  for (size_t i = 0; i < state->GetFieldCount(); ++i) {
    KEL_Field* field = nullptr;
    if (!state->GetFieldByIndex(i, &field) || !field) continue;
    if (!FieldValue(field, &value)) return 0;
    const char* name = field->GetName();
    params.Clear()
        .AddText(name ? name : "")
        .AddBinary(value)
        .AddInt32(static_cast<int32_t>(field->GetType()));
    if (!writer.AddRow(params)) {
      KEL_REPORT(KEL_LEVEL_ERROR, "Cannot execute SQL statement - %s", writer.GetSql());
      return 0;
    }
  }
  if (!writer.Close()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot execute SQL statement - %s", writer.GetSql());
    return 0;
  }
  return 1;
}

int KEL_SqlManager::PropsTableHasType(const std::string& table) {
  auto known = m_propsHasType.find(table);
  if (known != m_propsHasType.end()) return known->second ? 1 : 0;
  // Queries that read no row: the first fails only without the column (or
  // the table); the second tells the two apart. A table that cannot be
  // read at all is not remembered: the load itself then fails and says so.
  const int saved = GetReportErrors();
  SetReportErrors(0);
  const int hasType = ExecuteDirect(("SELECT ftype FROM " + table + " WHERE 1 = 0").c_str());
  const int exists = hasType ? 1 : IsTableExists(table.c_str());
  SetReportErrors(saved);
  if (exists > 0) m_propsHasType[table] = hasType != 0;
  return hasType || exists <= 0 ? 1 : 0;
}

int KEL_SqlManager::LoadReportState(KEL_ConfigObj* state, uint32_t id) {
  if (!state) return 0;
  state->Clear();
  const std::string table = BuildTableName(id, "_props");
  uint32_t st = 0;
  if (!CreateStatement(&st)) return 0;
  // A table without the type column reads as that column's default (NULL:
  // every value a text).
  const bool typed = PropsTableHasType(table) != 0;
  // Such a table holds numbers as their decimal text: the report's number
  // fields read them from there.
  state->SetNumbersFromText(!typed);
  const std::string sql = std::string("SELECT name, value, ") + (typed ? "ftype" : "NULL") +
                          " FROM " + table + " ORDER BY id";
  if (!Execute(st, sql.c_str())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot execute SQL statement - %s", sql.c_str());
    DeleteStatement(st);
    return 0;
  }
  int ok = 1;
  for (;;) {
    const int row = Fetch(st);
    if (row != 1) {
      ok = row == 0;
      break;
    }
    std::string name, value;
    int32_t type = KEL_FIELD_TEXT;
    int typeNull = 0;
    if (!GetText(st, 1, &name) || !GetBinary(st, 2, &value) ||
        !GetInt32(st, 3, &type, &typeNull)) {
      ok = 0;
      break;
    }
    if (typeNull) type = KEL_FIELD_TEXT;
    const char* n = name.c_str();
    switch (type) {
      case KEL_FIELD_OBJECT: {
        KEL_ConfigObj* child = state->AddChildObj(n);
        ok = child && child->DeserializeFromBuffer(value.data(), value.size());
        break;
      }
      case KEL_FIELD_INT:
        ok = state->AddField(n, static_cast<int32_t>(std::strtoll(value.c_str(), nullptr, 10)));
        break;
      case KEL_FIELD_UINT16:
        ok = state->AddField(n, static_cast<uint16_t>(std::strtoull(value.c_str(), nullptr, 10)));
        break;
      case KEL_FIELD_UINT32:
        ok = state->AddField(n, static_cast<uint32_t>(std::strtoull(value.c_str(), nullptr, 10)));
        break;
      case KEL_FIELD_UINT64:
        ok = state->AddField(n, static_cast<uint64_t>(std::strtoull(value.c_str(), nullptr, 10)));
        break;
      case KEL_FIELD_INT64:
        ok = state->AddField(n, static_cast<int64_t>(std::strtoll(value.c_str(), nullptr, 10)));
        break;
      case KEL_FIELD_DOUBLE: ok = state->AddField(n, std::strtod(value.c_str(), nullptr)); break;
      default: ok = state->AddTextField(n, value.data(), value.size()); break;
    }
    if (!ok) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlManager::LoadReportState: cannot add field - %s", n);
      break;
    }
  }
  DeleteStatement(st);
  return ok;
}
