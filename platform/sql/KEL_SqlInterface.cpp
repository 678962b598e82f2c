#include "platform/sql/KEL_SqlInterface.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/report/KEL_Report.h"

// Each distinct SQL text run on a statement gets its own prepared handle; the
// handle of the last Execute holds the result set that Fetch reads.
struct KEL_SqlInterface::Statement {
  std::map<std::string, SQLHSTMT> prepared;
  SQLHSTMT current = SQL_NULL_HSTMT;

  ~Statement() { FreeAll(); }
  void FreeAll() {
    for (auto& entry : prepared) SQLFreeHandle(SQL_HANDLE_STMT, entry.second);
    prepared.clear();
    current = SQL_NULL_HSTMT;
  }
};

namespace {

// Limits the prepared texts kept per statement; a writer uses a handful.
constexpr size_t kMaxPreparedPerStatement = 64;

bool Ok(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

std::string Upper(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string InfoText(SQLHDBC dbc, SQLUSMALLINT what) {
  char buffer[512] = {};
  SQLSMALLINT length = 0;
  if (!Ok(SQLGetInfo(dbc, what, buffer, sizeof buffer, &length))) return std::string();
  return std::string(buffer);
}

// A connection-string value: braced when it holds a character that would end
// or confuse the pair, with "}" doubled inside braces.
std::string ConnValue(const char* value) {
  std::string text = value ? value : "";
  if (text.find_first_of(";{}= ") == std::string::npos) return text;
  std::string out = "{";
  for (char c : text) {
    out += c;
    if (c == '}') out += '}';
  }
  return out + "}";
}

}  // namespace

std::string KEL_SqlRedactConnectionString(const std::string& connection) {
  std::string out;
  size_t pos = 0;
  while (pos < connection.size()) {
    const size_t eq = connection.find('=', pos);
    if (eq == std::string::npos) {
      out.append(connection, pos, std::string::npos);
      break;
    }
    std::string key = connection.substr(pos, eq - pos);
    // The value runs to the next ";" or, braced, to the closing "}" ("}}"
    // stands for one "}" inside).
    size_t end = eq + 1;
    if (end < connection.size() && connection[end] == '{') {
      ++end;
      while (end < connection.size()) {
        if (connection[end] == '}') {
          if (end + 1 < connection.size() && connection[end + 1] == '}') {
            end += 2;
            continue;
          }
          ++end;
          break;
        }
        ++end;
      }
      end = connection.find(';', end);
    } else {
      end = connection.find(';', end);
    }
    if (end == std::string::npos) end = connection.size();
    std::string trimmed = Upper(key.c_str());
    trimmed.erase(0, trimmed.find_first_not_of(' '));
    trimmed.erase(trimmed.find_last_not_of(' ') + 1);
    out += key;
    out += '=';
    if (trimmed == "PWD" || trimmed == "PASSWORD")
      out += "*****";
    else
      out.append(connection, eq + 1, end - eq - 1);
    if (end < connection.size()) out += ';';
    pos = end + 1;
  }
  return out;
}

int KEL_SqlIsSafeIdentifier(const char* name) {
  if (!name || !*name) return 0;
  const size_t length = std::strlen(name);
  if (length > 64) return 0;
  if (std::isdigit(static_cast<unsigned char>(name[0]))) return 0;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (!(std::isalnum(c) && c < 0x80) && c != '_') return 0;
  }
  return 1;
}

uint32_t KEL_SqlServerTypeFromNames(const char* dbmsName, const char* driverName) {
  const std::string dbms = Upper(dbmsName);
  const std::string driver = Upper(driverName);
  for (const std::string* name : {&dbms, &driver}) {
    if (name->find("MARIADB") != std::string::npos || name->find("MYSQL") != std::string::npos ||
        name->find("MYODBC") != std::string::npos || name->find("MAODBC") != std::string::npos)
      return KEL_SQL_SERVER_MYSQL;
  }
  if (dbms.find("MICROSOFT SQL SERVER") != std::string::npos) return KEL_SQL_SERVER_MSSQL;
  return KEL_SQL_SERVER_OTHER;
}

KEL_SqlInterface::KEL_SqlInterface() {
  SQLHENV env = SQL_NULL_HENV;
  if (Ok(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
    if (Ok(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                         0))) {
      m_env = env;
      m_valid = 1;
    } else {
      SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
  }
}

KEL_SqlInterface::~KEL_SqlInterface() {
  Disconnect();
  if (m_env) SQLFreeHandle(SQL_HANDLE_ENV, static_cast<SQLHENV>(m_env));
}

void KEL_SqlInterface::KeepDiagnostics(int handleType, void* handle) {
  m_lastError.clear();
  if (!handle) return;
  for (SQLSMALLINT record = 1; record <= 16; ++record) {
    SQLCHAR state[8] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[1024] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRec(static_cast<SQLSMALLINT>(handleType), handle, record, state,
                                       &native, message, sizeof message, &length);
    if (!Ok(rc)) break;
    if (!m_lastError.empty()) m_lastError += '\n';
    m_lastError += "[";
    m_lastError += reinterpret_cast<const char*>(state);
    m_lastError += "] ";
    m_lastError += reinterpret_cast<const char*>(message);
  }
}

void KEL_SqlInterface::ReportSqlErrors() {
  if (!m_reportErrors || m_lastError.empty()) return;
  KEL_REPORT(KEL_LEVEL_ERROR, "SQL driver: %s", m_lastError.c_str());
}

int KEL_SqlInterface::Connect(const char* dataSource, const char* user, const char* password) {
  Disconnect();
  m_lastError.clear();
  // What is shown of this attempt: never the password.
  m_connectionText = "DSN=" + ConnValue(dataSource) + ";UID=" + ConnValue(user) + ";PWD=*****";
  if (!m_env) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlInterface::Connect: no ODBC environment");
    return 0;
  }
  if (!dataSource || !*dataSource) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlInterface::Connect: no data source name");
    return 0;
  }
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!Ok(SQLAllocHandle(SQL_HANDLE_DBC, static_cast<SQLHENV>(m_env), &dbc))) {
    KeepDiagnostics(SQL_HANDLE_ENV, m_env);
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlInterface::Connect: cannot allocate a connection - %s",
               m_connectionText.c_str());
    ReportSqlErrors();
    return 0;
  }
  SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(15), 0);
  // The three texts go to the driver manager as separate arguments, so none
  // of them can add keys to a connection string.
  const std::string pwd = password ? password : "";
  const SQLRETURN rc =
      SQLConnect(dbc, reinterpret_cast<SQLCHAR*>(const_cast<char*>(dataSource)), SQL_NTS,
                 reinterpret_cast<SQLCHAR*>(const_cast<char*>(user ? user : "")), SQL_NTS,
                 reinterpret_cast<SQLCHAR*>(const_cast<char*>(pwd.c_str())), SQL_NTS);
  if (!Ok(rc)) {
    KeepDiagnostics(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlInterface::Connect: cannot connect - %s",
               m_connectionText.c_str());
    ReportSqlErrors();
    return 0;
  }
  m_dbc = dbc;
  m_driverName = InfoText(dbc, SQL_DRIVER_NAME);
  m_dbmsName = InfoText(dbc, SQL_DBMS_NAME);
  m_dbmsVersion = InfoText(dbc, SQL_DBMS_VER);
  m_serverType = KEL_SqlServerTypeFromNames(m_dbmsName.c_str(), m_driverName.c_str());
  if (m_serverType == KEL_SQL_SERVER_MYSQL) {
    // Strict mode turns an over-long value into an error instead of a
    // silent cut.
    if (!ExecuteDirect("SET SESSION sql_mode = CONCAT_WS(',', @@SESSION.sql_mode, "
                       "'STRICT_ALL_TABLES')")) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlInterface::Connect: cannot set up the session - %s",
                 m_connectionText.c_str());
      Disconnect();
      return 0;
    }
    // The driver chooses the character set of the connection (its CHARSET
    // option); texts are meant to travel as UTF-8.
    uint32_t id = 0;
    std::string charset;
    if (CreateStatement(&id) && Execute(id, "SELECT @@character_set_client") && Fetch(id) == 1)
      GetText(id, 1, &charset);
    DeleteStatement(id);
    if (charset != "utf8mb4")
      KEL_REPORT(KEL_LEVEL_WARNING,
                 "KEL_SqlInterface::Connect: the connection uses the character set \"%s\"; set "
                 "CHARSET=utf8mb4 in the data source - %s",
                 charset.c_str(), m_connectionText.c_str());
  }
  m_lastError.clear();
  return 1;
}

void KEL_SqlInterface::Disconnect() {
  ClearStatements();
  if (m_dbc) {
    SQLHDBC dbc = static_cast<SQLHDBC>(m_dbc);
    if (m_inTransaction) {
      SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
    }
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    m_dbc = nullptr;
  }
  m_inTransaction = 0;
  m_serverType = KEL_SQL_SERVER_OTHER;
}

int KEL_SqlInterface::CreateStatement(uint32_t* id) {
  if (!id || !m_dbc) return 0;
  auto statement = std::make_unique<Statement>();
  uint32_t newId = m_nextStatementId++;
  if (newId == KEL_SQL_NO_STATEMENT) newId = m_nextStatementId++;
  m_statements[newId] = std::move(statement);
  *id = newId;
  return 1;
}

int KEL_SqlInterface::DeleteStatement(uint32_t id) { return m_statements.erase(id) ? 1 : 0; }

void KEL_SqlInterface::ClearStatements() { m_statements.clear(); }

KEL_SqlInterface::Statement* KEL_SqlInterface::FindStatement(uint32_t id, const char* what) {
  auto it = m_statements.find(id);
  if (it == m_statements.end()) {
    m_lastError = "no such statement";
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlInterface::%s: unknown statement %u", what, id);
    return nullptr;
  }
  return it->second.get();
}

int KEL_SqlInterface::Execute(uint32_t id, const char* sql, const KEL_SqlParams* params) {
  Statement* st = FindStatement(id, "Execute");
  if (!st || !sql) return 0;
  if (st->current) SQLFreeStmt(st->current, SQL_CLOSE);
  st->current = SQL_NULL_HSTMT;

  SQLHSTMT h = SQL_NULL_HSTMT;
  auto found = st->prepared.find(sql);
  if (found != st->prepared.end()) {
    h = found->second;
  } else {
    if (st->prepared.size() >= kMaxPreparedPerStatement) st->FreeAll();
    if (!Ok(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(m_dbc), &h))) {
      KeepDiagnostics(SQL_HANDLE_DBC, m_dbc);
      ReportSqlErrors();
      return 0;
    }
    if (!Ok(SQLPrepare(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS))) {
      KeepDiagnostics(SQL_HANDLE_STMT, h);
      SQLFreeHandle(SQL_HANDLE_STMT, h);
      ReportSqlErrors();
      return 0;
    }
    st->prepared.emplace(sql, h);
  }
  SQLFreeStmt(h, SQL_RESET_PARAMS);

  // Lengths and timestamps must stay where they are until SQLExecute
  // returns: sized once, never grown while bound.
  const size_t count = params ? params->GetCount() : 0;
  std::vector<SQLLEN> lengths(count);
  std::vector<SQL_TIMESTAMP_STRUCT> stamps(count);
  static char empty[1] = {0};
  for (size_t i = 0; i < count; ++i) {
    const KEL_SqlParams::Value& v = params->GetValue(i);
    const SQLUSMALLINT number = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc = SQL_ERROR;
    switch (v.kind) {
      case KEL_SQL_PARAM_NULL:
        lengths[i] = SQL_NULL_DATA;
        rc = SQLBindParameter(h, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, empty, 0,
                              &lengths[i]);
        break;
      case KEL_SQL_PARAM_INT32:
        lengths[i] = 0;
        rc = SQLBindParameter(h, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_INTEGER, 0, 0,
                              const_cast<int64_t*>(&v.integer), 0, &lengths[i]);
        break;
      case KEL_SQL_PARAM_INT64:
        lengths[i] = 0;
        rc = SQLBindParameter(h, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                              const_cast<int64_t*>(&v.integer), 0, &lengths[i]);
        break;
      case KEL_SQL_PARAM_TEXT:
      case KEL_SQL_PARAM_BINARY: {
        const bool binary = v.kind == KEL_SQL_PARAM_BINARY;
        lengths[i] = static_cast<SQLLEN>(v.bytes.size());
        const SQLULEN size = std::max<SQLULEN>(v.bytes.size(), 1);
        rc = SQLBindParameter(h, number, SQL_PARAM_INPUT, binary ? SQL_C_BINARY : SQL_C_CHAR,
                              binary ? SQL_VARBINARY : SQL_VARCHAR, size, 0,
                              v.bytes.empty() ? empty : const_cast<char*>(v.bytes.data()),
                              static_cast<SQLLEN>(v.bytes.size()), &lengths[i]);
        break;
      }
      case KEL_SQL_PARAM_TIMESTAMP:
        stamps[i].year = v.timestamp.year;
        stamps[i].month = v.timestamp.month;
        stamps[i].day = v.timestamp.day;
        stamps[i].hour = v.timestamp.hour;
        stamps[i].minute = v.timestamp.minute;
        stamps[i].second = v.timestamp.second;
        stamps[i].fraction = v.timestamp.fraction;
        lengths[i] = sizeof(SQL_TIMESTAMP_STRUCT);
        rc = SQLBindParameter(h, number, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP,
                              SQL_TYPE_TIMESTAMP, 19, 0, &stamps[i], sizeof(SQL_TIMESTAMP_STRUCT),
                              &lengths[i]);
        break;
    }
    if (!Ok(rc)) {
      KeepDiagnostics(SQL_HANDLE_STMT, h);
      SQLFreeStmt(h, SQL_RESET_PARAMS);
      ReportSqlErrors();
      return 0;
    }
  }
  const SQLRETURN rc = SQLExecute(h);
  // A searched UPDATE or DELETE that touched no row answers SQL_NO_DATA.
  // The diagnostics are read before any other call on the handle clears them.
  if (!Ok(rc) && rc != SQL_NO_DATA) {
    KeepDiagnostics(SQL_HANDLE_STMT, h);
    SQLFreeStmt(h, SQL_RESET_PARAMS);
    SQLFreeStmt(h, SQL_CLOSE);
    ReportSqlErrors();
    return 0;
  }
  SQLFreeStmt(h, SQL_RESET_PARAMS);
  st->current = h;
  return 1;
}

int64_t KEL_SqlInterface::GetRowCount(uint32_t id) {
  Statement* st = FindStatement(id, "GetRowCount");
  if (!st || !st->current) return -1;
  SQLLEN rows = -1;
  if (!Ok(SQLRowCount(st->current, &rows))) return -1;
  return rows;
}

int KEL_SqlInterface::Fetch(uint32_t id) {
  Statement* st = FindStatement(id, "Fetch");
  if (!st) return -1;
  if (!st->current) return 0;
  const SQLRETURN rc = SQLFetch(st->current);
  if (rc == SQL_NO_DATA) return 0;
  if (!Ok(rc)) {
    KeepDiagnostics(SQL_HANDLE_STMT, st->current);
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlInterface::Fetch: cannot fetch a row");
    ReportSqlErrors();
    return -1;
  }
  return 1;
}

int KEL_SqlInterface::GetFixed(uint32_t id, uint16_t column, int cType, void* value, long length,
                               int* isNull, const char* what) {
  Statement* st = FindStatement(id, what);
  if (!st) return 0;
  if (!st->current) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlInterface::%s: no row", what);
    return 0;
  }
  SQLLEN indicator = 0;
  const SQLRETURN rc = SQLGetData(st->current, column, static_cast<SQLSMALLINT>(cType), value,
                                  static_cast<SQLLEN>(length), &indicator);
  if (!Ok(rc)) {
    KeepDiagnostics(SQL_HANDLE_STMT, st->current);
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlInterface::%s: cannot read column %u", what,
               static_cast<unsigned>(column));
    ReportSqlErrors();
    return 0;
  }
  const bool null = indicator == SQL_NULL_DATA;
  if (null) std::memset(value, 0, static_cast<size_t>(length));
  if (isNull) *isNull = null ? 1 : 0;
  return 1;
}

int KEL_SqlInterface::GetInt32(uint32_t id, uint16_t column, int32_t* value, int* isNull) {
  int64_t wide = 0;
  if (!value || !GetFixed(id, column, SQL_C_SBIGINT, &wide, sizeof wide, isNull, "GetInt32"))
    return 0;
  *value = static_cast<int32_t>(wide);
  return 1;
}

int KEL_SqlInterface::GetUInt32(uint32_t id, uint16_t column, uint32_t* value, int* isNull) {
  int64_t wide = 0;
  if (!value || !GetFixed(id, column, SQL_C_SBIGINT, &wide, sizeof wide, isNull, "GetUInt32"))
    return 0;
  *value = static_cast<uint32_t>(wide);
  return 1;
}

int KEL_SqlInterface::GetInt64(uint32_t id, uint16_t column, int64_t* value, int* isNull) {
  if (!value) return 0;
  return GetFixed(id, column, SQL_C_SBIGINT, value, sizeof *value, isNull, "GetInt64");
}

int KEL_SqlInterface::GetUInt64(uint32_t id, uint16_t column, uint64_t* value, int* isNull) {
  int64_t wide = 0;
  if (!value || !GetFixed(id, column, SQL_C_SBIGINT, &wide, sizeof wide, isNull, "GetUInt64"))
    return 0;
  *value = static_cast<uint64_t>(wide);
  return 1;
}

int KEL_SqlInterface::GetTimestamp(uint32_t id, uint16_t column, tagKEL_SQL_TIMESTAMP* value,
                                   int* isNull) {
  SQL_TIMESTAMP_STRUCT ts{};
  if (!value ||
      !GetFixed(id, column, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, isNull, "GetTimestamp"))
    return 0;
  value->year = ts.year;
  value->month = ts.month;
  value->day = ts.day;
  value->hour = ts.hour;
  value->minute = ts.minute;
  value->second = ts.second;
  value->fraction = ts.fraction;
  return 1;
}

int KEL_SqlInterface::GetLongData(uint32_t id, uint16_t column, int cType, std::string* value,
                                  int* isNull, const char* what) {
  Statement* st = FindStatement(id, what);
  if (!st || !value) return 0;
  value->clear();
  if (isNull) *isNull = 0;
  if (!st->current) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlInterface::%s: no row", what);
    return 0;
  }
  const bool text = cType == SQL_C_CHAR;
  char chunk[8192];
  for (;;) {
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(st->current, column, static_cast<SQLSMALLINT>(cType), chunk,
                                    sizeof chunk, &indicator);
    if (rc == SQL_NO_DATA) break;  // every piece read
    if (!Ok(rc)) {
      KeepDiagnostics(SQL_HANDLE_STMT, st->current);
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlInterface::%s: cannot read column %u", what,
                 static_cast<unsigned>(column));
      ReportSqlErrors();
      value->clear();
      return 0;
    }
    if (indicator == SQL_NULL_DATA) {
      if (isNull) *isNull = 1;
      break;
    }
    // A piece fills the buffer (less a terminator for texts) unless it is
    // the last one, whose indicator gives its exact length.
    const size_t room = text ? sizeof chunk - 1 : sizeof chunk;
    size_t got = room;
    if (rc == SQL_SUCCESS && indicator != SQL_NO_TOTAL)
      got = std::min<size_t>(room, static_cast<size_t>(indicator));
    value->append(chunk, got);
    if (rc == SQL_SUCCESS) break;
  }
  return 1;
}

int KEL_SqlInterface::GetText(uint32_t id, uint16_t column, std::string* value, int* isNull) {
  return GetLongData(id, column, SQL_C_CHAR, value, isNull, "GetText");
}

int KEL_SqlInterface::GetBinary(uint32_t id, uint16_t column, std::string* value, int* isNull) {
  return GetLongData(id, column, SQL_C_BINARY, value, isNull, "GetBinary");
}

int KEL_SqlInterface::GetText(uint32_t id, uint16_t column, char* buffer, size_t length) {
  if (!buffer || length == 0) return 0;
  buffer[0] = 0;
  std::string value;
  if (!GetLongData(id, column, SQL_C_CHAR, &value, nullptr, "GetText")) return 0;
  if (value.size() >= length || value.find('\0') != std::string::npos) {
    KEL_REPORT(KEL_LEVEL_ERROR,
               "KEL_SqlInterface::GetText: value of column %u does not fit (%zu bytes, room "
               "for %zu)",
               static_cast<unsigned>(column), value.size(), length - 1);
    return 0;
  }
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  return 1;
}

int KEL_SqlInterface::BeginTransaction() {
  if (!m_dbc) return 0;
  if (m_inTransaction) return 1;
  if (!Ok(SQLSetConnectAttr(static_cast<SQLHDBC>(m_dbc), SQL_ATTR_AUTOCOMMIT,
                            reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0))) {
    KeepDiagnostics(SQL_HANDLE_DBC, m_dbc);
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlInterface::BeginTransaction: cannot start a transaction");
    ReportSqlErrors();
    return 0;
  }
  m_inTransaction = 1;
  return 1;
}

int KEL_SqlInterface::CommitTransaction(int keepOpen) {
  if (!m_dbc || !m_inTransaction) return 0;
  SQLHDBC dbc = static_cast<SQLHDBC>(m_dbc);
  if (!Ok(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT))) {
    KeepDiagnostics(SQL_HANDLE_DBC, m_dbc);
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlInterface::CommitTransaction: commit failed");
    ReportSqlErrors();
    return 0;
  }
  if (keepOpen) return 1;
  m_inTransaction = 0;
  SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  return 1;
}

int KEL_SqlInterface::RollbackTransaction() {
  if (!m_dbc || !m_inTransaction) return 0;
  SQLHDBC dbc = static_cast<SQLHDBC>(m_dbc);
  const bool ok = Ok(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK));
  if (!ok) KeepDiagnostics(SQL_HANDLE_DBC, m_dbc);
  m_inTransaction = 0;
  SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  return ok ? 1 : 0;
}

int KEL_SqlInterface::ExecuteDirect(const char* sql, const KEL_SqlParams* params) {
  uint32_t id = 0;
  if (!CreateStatement(&id)) return 0;
  const int ok = Execute(id, sql, params);
  DeleteStatement(id);
  return ok;
}

int KEL_SqlInterface::IsTableExists(const char* table) {
  if (!m_dbc || !KEL_SqlIsSafeIdentifier(table)) return 0;
  // A query that names the table but reads no row: it fails only when the
  // table is missing (or unreadable).
  const std::string sql = std::string("SELECT 1 FROM ") + table + " WHERE 1 = 0";
  const int saved = m_reportErrors;
  m_reportErrors = 0;
  const int ok = ExecuteDirect(sql.c_str());
  m_reportErrors = saved;
  return ok;
}
