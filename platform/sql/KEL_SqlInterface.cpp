#include "platform/sql/KEL_SqlInterface.h"

#include <dirent.h>
#include <fcntl.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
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

// How long a login may take, the TCP connect included.
constexpr uint32_t kLoginTimeoutSeconds = 15;

// Parameter arrays hand the driver these layouts as they are.
static_assert(sizeof(SQLLEN) == sizeof(int64_t), "indicator arrays are int64_t");
static_assert(sizeof(SQL_TIMESTAMP_STRUCT) == sizeof(tagKEL_SQL_TIMESTAMP) &&
                  offsetof(SQL_TIMESTAMP_STRUCT, fraction) ==
                      offsetof(tagKEL_SQL_TIMESTAMP, fraction),
              "timestamp arrays are tagKEL_SQL_TIMESTAMP");

// Connects of this process run one at a time, so that the sockets that
// appear during one belong to it (see FindConnectionSocket).
std::mutex g_connectMutex;

struct SocketEntry {
  int fd;
  uint64_t inode;
};

std::vector<SocketEntry> ListSockets() {
  std::vector<SocketEntry> out;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return out;
  const int own = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (!end || *end || fd < 0 || fd == own) continue;
    // By the /proc path, not fstat(fd): another thread may be opening or
    // closing that descriptor number right now, and the path names whatever
    // it is at this moment without touching the descriptor itself.
    const std::string path = std::string("/proc/self/fd/") + entry->d_name;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
      out.push_back({static_cast<int>(fd), static_cast<uint64_t>(st.st_ino)});
  }
  closedir(dir);
  return out;
}

// A socket of a login under way: a stream socket connected to its server,
// or a TCP socket still in its handshake (a server host that never answers
// holds the connect itself there).
bool IsLoginSocket(int fd) {
  int type = 0;
  socklen_t typeLength = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) != 0 || type != SOCK_STREAM)
    return false;
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0) return true;
  tcp_info info{};
  socklen_t infoLength = sizeof info;
  return getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &infoLength) == 0 &&
         info.tcpi_state == TCP_SYN_SENT;
}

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
  m_lastNative = 0;
  if (!handle) return;
  for (SQLSMALLINT record = 1; record <= 16; ++record) {
    SQLCHAR state[8] = {};
    SQLINTEGER native = 0;
    SQLCHAR message[1024] = {};
    SQLSMALLINT length = 0;
    const SQLRETURN rc = SQLGetDiagRec(static_cast<SQLSMALLINT>(handleType), handle, record, state,
                                       &native, message, sizeof message, &length);
    if (!Ok(rc)) break;
    if (record == 1) m_lastNative = native;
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
  ClearCancel();
  KeepError(std::string());
  // The texts go in braced where needed, so none of them can add keys. The
  // character set and time-outs come last and win over the data source.
  std::string connection =
      "DSN=" + ConnValue(dataSource) + ";UID=" + ConnValue(user) + ";PWD=" + ConnValue(password);
  connection += ";CHARSET=utf8mb4";
  if (m_readTimeout) connection += ";READ_TIMEOUT=" + std::to_string(m_readTimeout);
  if (m_writeTimeout) connection += ";WRITE_TIMEOUT=" + std::to_string(m_writeTimeout);
  // The login time-out for the drivers that read it from here, where the
  // connection attribute does not bound the TCP connect.
  connection += ";CONN_TIMEOUT=" + std::to_string(kLoginTimeoutSeconds);
  // What is shown of this attempt: never the password.
  m_connectionText = KEL_SqlRedactConnectionString(connection);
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
  SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(kLoginTimeoutSeconds)), 0);
  std::vector<SocketEntry> before;
  SQLRETURN rc;
  {
    std::lock_guard<std::mutex> lock(g_connectMutex);
    before = ListSockets();
    bool cancelled = false;
    {
      std::lock_guard<std::mutex> cancelLock(m_cancelMutex);
      m_connectBefore = &before;
      cancelled = m_cancelled != 0;
    }
    rc = cancelled ? SQL_ERROR
                   : SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(connection.data()),
                                      SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    {
      std::lock_guard<std::mutex> cancelLock(m_cancelMutex);
      m_connectBefore = nullptr;
      // A cancel that cut the login fails the connect, however the driver
      // ended it.
      if (m_cancelled && !cancelled && Ok(rc)) SQLDisconnect(dbc);
      if (m_cancelled) rc = SQL_ERROR;
    }
    if (Ok(rc)) {
      m_dbc = dbc;
      FindConnectionSocket(&before);
    }
  }
  std::fill(connection.begin(), connection.end(), '\0');
  if (!Ok(rc)) {
    KeepDiagnostics(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlInterface::Connect: cannot connect - %s",
               m_connectionText.c_str());
    ReportSqlErrors();
    return 0;
  }
  m_driverName = InfoText(dbc, SQL_DRIVER_NAME);
  m_dbmsName = InfoText(dbc, SQL_DBMS_NAME);
  m_dbmsVersion = InfoText(dbc, SQL_DBMS_VER);
  m_serverType = KEL_SqlServerTypeFromNames(m_dbmsName.c_str(), m_driverName.c_str());
  if (m_serverType == KEL_SQL_SERVER_MYSQL) {
    // Strict mode turns an over-long value into an error instead of a
    // silent cut.
    if (!ExecuteDirect("SET SESSION sql_mode = CONCAT_WS(',', @@SESSION.sql_mode, "
                       "'STRICT_ALL_TABLES')") ||
        !VerifyCharset()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlInterface::Connect: cannot set up the session - %s",
                 m_connectionText.c_str());
      Disconnect();
      return 0;
    }
  }
  KeepError(std::string());
  return 1;
}

int KEL_SqlInterface::VerifyCharset() {
  // Texts must travel as utf8mb4 both ways; a driver that ignored the
  // CHARSET key would store text that other hosts read garbled.
  uint32_t id = 0;
  std::string client, connection, results;
  const int ok = CreateStatement(&id) &&
                 Execute(id,
                         "SELECT @@character_set_client, @@character_set_connection, "
                         "@@character_set_results") &&
                 Fetch(id) == 1 && GetText(id, 1, &client) && GetText(id, 2, &connection) &&
                 GetText(id, 3, &results);
  DeleteStatement(id);
  if (!ok) return 0;
  if (client == "utf8mb4" && connection == "utf8mb4" && results == "utf8mb4") return 1;
  KEL_REPORT(KEL_LEVEL_ERROR,
             "KEL_SqlInterface::Connect: the connection uses the character set \"%s\" instead "
             "of utf8mb4 - %s",
             client.c_str(), m_connectionText.c_str());
  return 0;
}

void KEL_SqlInterface::FindConnectionSocket(const void* beforeList) {
  const auto& before = *static_cast<const std::vector<SocketEntry>*>(beforeList);
  std::vector<SocketEntry> fresh;
  for (const SocketEntry& now : ListSockets()) {
    bool old = false;
    for (const SocketEntry& b : before) old = old || (b.fd == now.fd && b.inode == now.inode);
    if (old) continue;
    // A connected stream socket: the connection to the server, unless the
    // driver left another one open.
    int type = 0;
    socklen_t typeLength = sizeof type;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof peer;
    if (getsockopt(now.fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && type == SOCK_STREAM &&
        getpeername(now.fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 &&
        (peer.ss_family == AF_UNIX || peer.ss_family == AF_INET || peer.ss_family == AF_INET6))
      fresh.push_back(now);
  }
  // Cancel shuts the socket down through a descriptor of its own: the
  // driver's descriptor is closed by the driver on the connection's thread
  // (also inside a call that a cancel ends), and a descriptor number used
  // from another thread may meanwhile name something else.
  const int own = fresh.size() == 1 ? fcntl(fresh.front().fd, F_DUPFD_CLOEXEC, 0) : -1;
  std::lock_guard<std::mutex> lock(m_cancelMutex);
  CloseCancelSocket();
  if (own >= 0) {
    m_socketFd = fresh.front().fd;
    m_socketInode = fresh.front().inode;
    m_cancelFd = own;
  }
}

void KEL_SqlInterface::CloseCancelSocket() {
  if (m_cancelFd >= 0) close(m_cancelFd);
  m_cancelFd = -1;
  m_socketFd = -1;
  m_socketInode = 0;
}

void KEL_SqlInterface::CheckCancelSocket() {
  // Runs on the connection's thread, where the driver closes its
  // descriptor, so looking at it here races with nothing. Once the driver
  // has let go of the socket (a lost connection), holding it open would
  // keep the server's side of it (and its locks) alive.
  if (m_cancelFd < 0) return;
  struct stat st {};
  if (fstat(m_socketFd, &st) != 0 || static_cast<uint64_t>(st.st_ino) != m_socketInode)
    CloseCancelSocket();
}

std::string KEL_SqlInterface::GetLastSqlState() const {
  if (m_lastError.size() < 7 || m_lastError[0] != '[') return std::string();
  return m_lastError.substr(1, 5);
}

int KEL_SqlInterface::IsLastErrorNoSuchTable() const {
  // The server's own numbers: ER_NO_SUCH_TABLE on the MySQL family,
  // "invalid object name" on SQL Server.
  if (GetLastSqlState() == "42S02") return 1;
  if (m_serverType == KEL_SQL_SERVER_MYSQL) return m_lastNative == 1146;
  if (m_serverType == KEL_SQL_SERVER_MSSQL) return m_lastNative == 208;
  return 0;
}

int KEL_SqlInterface::EnterCall(void* handle, int isStatement, int evenIfCancelled) {
  std::lock_guard<std::mutex> lock(m_cancelMutex);
  CheckCancelSocket();
  if (m_cancelled && !evenIfCancelled) {
    KeepError("[HY008] Operation canceled");
    return 0;
  }
  m_busyHandle = handle;
  m_busyIsStatement = isStatement;
  return 1;
}

void KEL_SqlInterface::LeaveCall() {
  std::lock_guard<std::mutex> lock(m_cancelMutex);
  m_busyHandle = nullptr;
  CheckCancelSocket();
}

void KEL_SqlInterface::Cancel() {
  std::lock_guard<std::mutex> lock(m_cancelMutex);
  m_cancelled = 1;
  if (m_connectBefore) {
    // A login under way (connects run one at a time in the process): the
    // one connected stream socket that appeared since it began is its
    // connection to the server; shutting it down ends a login that waits on
    // a server that does not answer.
    const auto& before = *static_cast<const std::vector<SocketEntry>*>(m_connectBefore);
    std::vector<SocketEntry> fresh;
    for (const SocketEntry& now : ListSockets()) {
      bool old = false;
      for (const SocketEntry& b : before) old = old || (b.fd == now.fd && b.inode == now.inode);
      if (!old) fresh.push_back(now);
    }
    if (fresh.size() == 1) {
      // The copy is checked to be that same socket: the number may have
      // been closed and used again meanwhile.
      // Shutting down a socket whose handshake is under way ends its
      // connect as well.
      const int own = fcntl(fresh.front().fd, F_DUPFD_CLOEXEC, 0);
      struct stat st {};
      if (own >= 0 && fstat(own, &st) == 0 &&
          static_cast<uint64_t>(st.st_ino) == fresh.front().inode && IsLoginSocket(own))
        shutdown(own, SHUT_RDWR);
      if (own >= 0) close(own);
    }
    return;
  }
  if (!m_busyHandle) return;
  if (m_serverType == KEL_SQL_SERVER_MYSQL && m_cancelFd >= 0) {
    // The MySQL family cancels by a second connection that asks the server
    // to kill the query, which cannot help while the server does not answer
    // (and blocks this thread meanwhile). Shutting the socket down ends the
    // waiting call at once; the connection is lost with it. The descriptor
    // is this object's own copy, closed only under this lock.
    shutdown(m_cancelFd, SHUT_RDWR);
    return;
  }
  if (m_busyIsStatement) SQLCancel(static_cast<SQLHSTMT>(m_busyHandle));
}

void KEL_SqlInterface::ClearCancel() {
  std::lock_guard<std::mutex> lock(m_cancelMutex);
  m_cancelled = 0;
}

int KEL_SqlInterface::IsCancelled() const {
  std::lock_guard<std::mutex> lock(m_cancelMutex);
  return m_cancelled;
}

int KEL_SqlInterface::OnRowsWritten(uint64_t /*rows*/) { return 1; }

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
  {
    std::lock_guard<std::mutex> lock(m_cancelMutex);
    CloseCancelSocket();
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
    KeepError("no such statement");
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlInterface::%s: unknown statement %u", what, id);
    return nullptr;
  }
  return it->second.get();
}

void* KEL_SqlInterface::Prepare(Statement* st, const char* sql) {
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
      return nullptr;
    }
    if (!EnterCall(h, 1)) {
      SQLFreeHandle(SQL_HANDLE_STMT, h);
      ReportSqlErrors();
      return nullptr;
    }
    const SQLRETURN rc = SQLPrepare(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql)), SQL_NTS);
    LeaveCall();
    if (!Ok(rc)) {
      KeepDiagnostics(SQL_HANDLE_STMT, h);
      SQLFreeHandle(SQL_HANDLE_STMT, h);
      ReportSqlErrors();
      return nullptr;
    }
    st->prepared.emplace(sql, h);
  }
  SQLFreeStmt(h, SQL_RESET_PARAMS);
  return h;
}

int KEL_SqlInterface::Execute(uint32_t id, const char* sql, const KEL_SqlParams* params) {
  Statement* st = FindStatement(id, "Execute");
  if (!st || !sql) return 0;

  SQLHSTMT h = static_cast<SQLHSTMT>(Prepare(st, sql));
  if (!h) return 0;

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
  return RunPrepared(st, h);
}

int KEL_SqlInterface::RunPrepared(Statement* st, void* handle) {
  SQLHSTMT h = static_cast<SQLHSTMT>(handle);
  if (!EnterCall(h, 1)) {
    SQLFreeStmt(h, SQL_RESET_PARAMS);
    ReportSqlErrors();
    return 0;
  }
  const SQLRETURN rc = SQLExecute(h);
  LeaveCall();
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

int KEL_SqlInterface::ExecuteRows(uint32_t id, const char* sql, const KEL_SqlRowBatch& rows) {
  Statement* st = FindStatement(id, "ExecuteRows");
  if (!st || !sql) return 0;
  const size_t count = rows.GetRowCount();
  if (count == 0) return 1;
  SQLHSTMT h = static_cast<SQLHSTMT>(Prepare(st, sql));
  if (!h) return 0;
  // Column-wise arrays: one array of values and one of lengths per column.
  // Text and binary values are laid out at the stride of the column's
  // widest value of this batch. Everything stays put until SQLExecute
  // returns.
  const size_t columns = rows.GetColumnCount();
  std::vector<std::vector<char>> buffers(columns);
  std::vector<std::vector<SQLLEN>> stampLengths(columns);
  std::vector<SQLUSMALLINT> status(count, SQL_PARAM_UNUSED);
  SQLULEN processed = 0;  // the driver wants somewhere to count
  static char empty[1] = {0};
  bool bound = true;
  for (size_t c = 0; bound && c < columns; ++c) {
    const KEL_SqlRowBatch::Column& col = rows.GetColumn(c);
    const SQLUSMALLINT number = static_cast<SQLUSMALLINT>(c + 1);
    SQLLEN* lengths = const_cast<SQLLEN*>(reinterpret_cast<const SQLLEN*>(col.lengths.data()));
    SQLRETURN rc = SQL_ERROR;
    switch (col.kind) {
      case KEL_SQL_PARAM_NULL:
        rc = SQLBindParameter(h, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, empty, 0,
                              lengths);
        break;
      case KEL_SQL_PARAM_INT32:
      case KEL_SQL_PARAM_INT64:
        rc = SQLBindParameter(h, number, SQL_PARAM_INPUT, SQL_C_SBIGINT,
                              col.kind == KEL_SQL_PARAM_INT32 ? SQL_INTEGER : SQL_BIGINT, 0, 0,
                              const_cast<int64_t*>(col.integers.data()), sizeof(int64_t),
                              lengths);
        break;
      case KEL_SQL_PARAM_TIMESTAMP: {
        // As text: a column of timestamp structures costs the MariaDB
        // driver memory it never gives back, for every row executed; text
        // stores the same DATETIME (whole seconds, as before).
        // Room for any field values: one that is no date is refused whole.
        constexpr size_t kStride = sizeof "-32768-65535-65535 65535:65535:65535";
        std::vector<char>& buffer = buffers[c];
        buffer.assign(kStride * count, '\0');
        std::vector<SQLLEN>& textLengths = stampLengths[c];
        textLengths.assign(count, SQL_NULL_DATA);
        for (size_t r = 0; r < count; ++r) {
          if (col.lengths[r] < 0) continue;
          const tagKEL_SQL_TIMESTAMP& ts = col.stamps[r];
          const int n = std::snprintf(buffer.data() + r * kStride, kStride,
                                      "%04d-%02u-%02u %02u:%02u:%02u", ts.year, ts.month, ts.day,
                                      ts.hour, ts.minute, ts.second);
          textLengths[r] = std::clamp<SQLLEN>(n, 0, static_cast<SQLLEN>(kStride) - 1);
        }
        rc = SQLBindParameter(h, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 19, 0,
                              buffer.data(), static_cast<SQLLEN>(kStride), textLengths.data());
        break;
      }
      case KEL_SQL_PARAM_TEXT:
      case KEL_SQL_PARAM_BINARY: {
        const bool binary = col.kind == KEL_SQL_PARAM_BINARY;
        const size_t stride = std::max<size_t>(col.widest, 1);
        std::vector<char>& buffer = buffers[c];
        buffer.assign(stride * count, '\0');
        for (size_t r = 0; r < count; ++r) {
          if (col.lengths[r] > 0)
            std::memcpy(buffer.data() + r * stride, col.bytes.data() + col.offsets[r],
                        static_cast<size_t>(col.lengths[r]));
        }
        rc = SQLBindParameter(h, number, SQL_PARAM_INPUT, binary ? SQL_C_BINARY : SQL_C_CHAR,
                              binary ? SQL_VARBINARY : SQL_VARCHAR, stride, 0, buffer.data(),
                              static_cast<SQLLEN>(stride), lengths);
        break;
      }
    }
    if (!Ok(rc)) {
      KeepDiagnostics(SQL_HANDLE_STMT, h);
      bound = false;
    }
  }
  if (bound &&
      (!Ok(SQLSetStmtAttr(h, SQL_ATTR_PARAM_BIND_TYPE,
                          reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN), 0)) ||
       !Ok(SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(count), 0)) ||
       !Ok(SQLSetStmtAttr(h, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0)) ||
       !Ok(SQLSetStmtAttr(h, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0)))) {
    KeepDiagnostics(SQL_HANDLE_STMT, h);
    bound = false;
  }
  int ok = 0;
  if (bound) {
    ok = RunPrepared(st, h);
    // A driver may answer success with a row refused (or left out) in the
    // status array.
    for (size_t r = 0; ok && r < count; ++r) {
      if (status[r] == SQL_PARAM_ERROR || status[r] == SQL_PARAM_UNUSED) {
        KeepError("[HY000] row " + std::to_string(r + 1) + " of the batch was not written");
        ReportSqlErrors();
        ok = 0;
      }
    }
  } else {
    ReportSqlErrors();
  }
  // Back to one row per execution for Execute on this handle.
  SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
  SQLSetStmtAttr(h, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
  SQLSetStmtAttr(h, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
  SQLFreeStmt(h, SQL_RESET_PARAMS);
  if (!ok) return 0;
  return OnRowsWritten(count);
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
  if (!EnterCall(st->current, 1)) {
    ReportSqlErrors();
    return -1;
  }
  const SQLRETURN rc = SQLFetch(st->current);
  LeaveCall();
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
  if (!EnterCall(dbc, 0)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlInterface::CommitTransaction: commit failed");
    ReportSqlErrors();
    return 0;
  }
  const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);
  LeaveCall();
  if (!Ok(rc)) {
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
  // A rollback runs even after a cancel (it is how a stopped save lets go
  // of its rows), but a second cancel can still cut it short.
  EnterCall(dbc, 0, 1);
  const bool ok = Ok(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK));
  LeaveCall();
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
  if (!KEL_SqlIsSafeIdentifier(table)) return 0;
  if (!m_dbc) {
    KeepError("[08003] not connected");
    return -1;
  }
  // A query that names the table but reads no row. It fails when the table
  // is missing, and also when the server is gone or refuses: only the
  // server's "no such table" means missing.
  const std::string sql = std::string("SELECT 1 FROM ") + table + " WHERE 1 = 0";
  const int saved = m_reportErrors;
  m_reportErrors = 0;
  const int ok = ExecuteDirect(sql.c_str());
  m_reportErrors = saved;
  if (ok) return 1;
  return IsLastErrorNoSuchTable() ? 0 : -1;
}
