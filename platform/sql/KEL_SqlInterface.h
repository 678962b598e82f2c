#pragma once
// One connection to an ODBC data source (unixODBC), with numbered statements.
//
// Connect takes the data-source name, user and password as the user
// configuration names them and learns what server it reached: server type 1
// for the MySQL family (the DBMS or driver name says MariaDB or MySQL), 0 for
// Microsoft SQL Server, KEL_SQL_SERVER_OTHER for anything else. The
// connection always talks utf8mb4 and has read and write time-outs and a
// login time-out of 15 s (the TCP connect included), whatever the data source
// says, so a lost or frozen server cannot hold a caller forever and no host
// stores text in another character set.
//
// Statements. CreateStatement hands out a statement id; Execute runs an SQL
// text on it with its values bound as parameters (KEL_SqlParams), never
// pasted into the text. A statement prepares each distinct SQL text once and
// keeps it prepared until the statement is deleted, so a row writer that
// runs the same INSERT for every row (or alternates between a few) pays for
// the parsing once. ExecuteRows sends many rows of one INSERT in a single
// execution (parameter arrays; see KEL_SqlRowWriter). The rows of the last
// SELECT run on a statement are read with Fetch and the Get* column readers.
// DeleteStatement and ClearStatements free the handles; Disconnect and the
// destructor free all.
//
// Reading values: texts and binary values come back whole (std::string) or
// into a caller's fixed buffer; a value that does not fit that buffer is
// refused with a report and never cut. SQL NULL reads as an empty text or 0.
//
// Errors: a failed call keeps the driver's diagnostics as the last SQL error
// text and reports them (level 5) while the report-errors flag is set (the
// default). Connection failures are reported with the connection string of
// the attempt, its password replaced by "*****".
//
// Transactions: outside BeginTransaction every statement commits by itself.
// Between BeginTransaction and CommitTransaction/RollbackTransaction the
// statements form one transaction; CommitTransaction(1) commits and stays in
// transaction mode (batched commits), CommitTransaction() ends it. Note that
// on the MySQL family CREATE and DROP TABLE commit by themselves.
//
// Stopping: Cancel may be called from any thread. It ends the call running
// on the connection at once (a login under way too, even one whose TCP
// connect is not answered, which then fails) and
// makes every later call fail until ClearCancel or the next Connect. On the MySQL family the connection's socket is shut down,
// which ends even a call waiting on a frozen server (the connection is lost
// with it); elsewhere the running statement gets SQLCancel.
//
// Thread safety: none besides Cancel. A connection and its statements
// belong to one thread at a time.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/KEL_Object.h"
#include "platform/sql/KEL_SqlParams.h"

enum : uint32_t {
  KEL_SQL_SERVER_MSSQL = 0,
  KEL_SQL_SERVER_MYSQL = 1,
  KEL_SQL_SERVER_OTHER = 2,
  KEL_SQL_NO_STATEMENT = 0xFFFFFFFFu,
};

// The text of an ODBC connection string with the value of every PWD key
// replaced by "*****" (braced values included), for reports and logs.
std::string KEL_SqlRedactConnectionString(const std::string& connection);

// 1 when `name` can be pasted into SQL as a table or column name: 1 to 64
// ASCII letters, digits and "_", not starting with a digit. Table names are
// built by the program from fixed words and numeric ids; this check keeps
// anything else out of SQL text.
int KEL_SqlIsSafeIdentifier(const char* name);

// Decides the server type from the names SQLGetInfo gives.
uint32_t KEL_SqlServerTypeFromNames(const char* dbmsName, const char* driverName);

class KEL_SqlInterface : public KEL_Object {
 public:
  KEL_SqlInterface();
  ~KEL_SqlInterface() override;
  KEL_SqlInterface(const KEL_SqlInterface&) = delete;
  KEL_SqlInterface& operator=(const KEL_SqlInterface&) = delete;

  // Connects (a present connection is closed first). 1 connected; 0 reported
  // with the redacted connection string and the driver's diagnostics.
  virtual int Connect(const char* dataSource, const char* user, const char* password);
  // Read and write time-outs in seconds for the next Connect (default 60
  // each; 0 leaves the driver's own).
  void SetTimeouts(uint32_t readSeconds, uint32_t writeSeconds) {
    m_readTimeout = readSeconds;
    m_writeTimeout = writeSeconds;
  }
  // Frees every statement and closes the connection; harmless when closed.
  void Disconnect();
  int IsConnected() const { return m_dbc != nullptr; }

  uint32_t GetServerType() const { return m_serverType; }
  const char* GetDriverName() const { return m_driverName.c_str(); }
  const char* GetDbmsName() const { return m_dbmsName.c_str(); }
  const char* GetDbmsVersion() const { return m_dbmsVersion.c_str(); }
  // The connection string of the last Connect, password redacted.
  const char* GetConnectionString() const { return m_connectionText.c_str(); }

  int GetReportErrors() const { return m_reportErrors; }
  void SetReportErrors(int reportErrors) { m_reportErrors = reportErrors; }

  // The driver's diagnostics of the last failed call ("[SQLSTATE] text"
  // lines), empty after a success of Connect.
  const char* GetLastSqlError() const { return m_lastError.c_str(); }
  // The SQLSTATE of the first diagnostic kept ("23000" for a duplicate key),
  // empty when none.
  std::string GetLastSqlState() const;
  // The server's own error number of the first diagnostic kept (1146 for a
  // missing table on the MySQL family), 0 when none.
  int32_t GetLastNativeError() const { return m_lastNative; }
  // 1 when the last failure was the server saying that a table does not
  // exist (SQLSTATE 42S02, or the server's own number for it), as opposed
  // to a query that failed for another reason (the server gone, a time-out,
  // no right to read it).
  int IsLastErrorNoSuchTable() const;

  // --- stopping (any thread) -----------------------------------------
  void Cancel();
  void ClearCancel();
  int IsCancelled() const;

  // --- statements -----------------------------------------------------
  // 1 and a new id in *id; 0 when not connected or the driver refuses.
  int CreateStatement(uint32_t* id);
  // 1 when the id existed.
  int DeleteStatement(uint32_t id);
  void ClearStatements();
  int IsStatement(uint32_t id) const { return m_statements.count(id) != 0; }

  // Runs `sql` on the statement with `params` bound to its "?" markers in
  // order (none: no parameters). A result set stays open for Fetch until the
  // next Execute on this statement. 1 on success; 0 on failure, the last SQL
  // error set and reported (while the flag is set) after `what` when given.
  int Execute(uint32_t id, const char* sql, const KEL_SqlParams* params = nullptr);
  // Rows changed by the last Execute on the statement (-1 unknown).
  int64_t GetRowCount(uint32_t id);
  // Runs `sql` once for all rows of `rows` (parameter arrays, one row per
  // parameter set). 1 when every row was written; 0 on failure (the last
  // SQL error set and reported like Execute's), rows of the batch may then
  // be written or not. Then calls OnRowsWritten with the row count.
  int ExecuteRows(uint32_t id, const char* sql, const KEL_SqlRowBatch& rows);

  // 1 a row was fetched; 0 no more rows; -1 failure (reported).
  int Fetch(uint32_t id);
  // Column readers of the current row (columns count from 1). 1 read; 0
  // failure (reported). *isNull, when given, says whether the value was NULL.
  int GetInt32(uint32_t id, uint16_t column, int32_t* value, int* isNull = nullptr);
  int GetUInt32(uint32_t id, uint16_t column, uint32_t* value, int* isNull = nullptr);
  int GetInt64(uint32_t id, uint16_t column, int64_t* value, int* isNull = nullptr);
  int GetUInt64(uint32_t id, uint16_t column, uint64_t* value, int* isNull = nullptr);
  int GetTimestamp(uint32_t id, uint16_t column, tagKEL_SQL_TIMESTAMP* value,
                   int* isNull = nullptr);
  // The whole value, any length.
  int GetText(uint32_t id, uint16_t column, std::string* value, int* isNull = nullptr);
  int GetBinary(uint32_t id, uint16_t column, std::string* value, int* isNull = nullptr);
  // Into a fixed buffer of `length` bytes with a terminating zero: a value of
  // length or more bytes (or one holding a zero byte) is refused with the
  // report "KEL_SqlInterface::GetText: value of column %u does not fit ..."
  // and the buffer is left empty; never cut.
  int GetText(uint32_t id, uint16_t column, char* buffer, size_t length);

  // --- transactions ---------------------------------------------------
  int BeginTransaction();
  // Commits; keepOpen 1 stays in transaction mode for the next batch.
  int CommitTransaction(int keepOpen = 0);
  int RollbackTransaction();
  int IsInTransaction() const { return m_inTransaction; }

  // --- convenience ----------------------------------------------------
  // Runs `sql` on a statement of its own and deletes it.
  int ExecuteDirect(const char* sql, const KEL_SqlParams* params = nullptr);
  // Whether `table` (a safe identifier) exists, asked quietly: 1 it can be
  // selected from; 0 the server says there is no such table (or the name
  // is not one the program could have made); -1 the question failed for
  // another reason (not connected, the server gone, a time-out, no right
  // to read it), the server's diagnostics kept as the last SQL error. A
  // failure never reads as a missing table.
  int IsTableExists(const char* table);

  // Reports the diagnostics kept as the last SQL error (level 5), unless
  // the report-errors flag is 0.
  void ReportSqlErrors();

 protected:
  struct Statement;

  // Called after rows were written by ExecuteRows (and by row writers of a
  // derived class); a derived class commits batches here. 1, or 0 when that
  // failed (reported), which fails the write.
  virtual int OnRowsWritten(uint64_t rows);

  // Marks a blocking driver call on `handle` as running (so Cancel can end
  // it); 0 with the last SQL error set when the connection was cancelled.
  int EnterCall(void* handle, int isStatement, int evenIfCancelled = 0);
  void LeaveCall();
  // Learns which socket of the process is this connection's (new since
  // `before`, peer the server); none when that is not certain.
  void FindConnectionSocket(const void* before);
  // The cancel descriptor's upkeep; both run under m_cancelMutex.
  void CloseCancelSocket();
  void CheckCancelSocket();
  int VerifyCharset();
  // The prepared handle of `sql` on the statement (prepared on first use),
  // parameters reset; null on failure (reported).
  void* Prepare(Statement* st, const char* sql);
  // SQLExecute of a bound handle, made the statement's current one.
  int RunPrepared(Statement* st, void* handle);

  Statement* FindStatement(uint32_t id, const char* what);
  // Fetches the diagnostics of a handle into the last SQL error text.
  void KeepDiagnostics(int handleType, void* handle);
  // Keeps a failure of this layer's own ("[SQLSTATE] text") as the last
  // SQL error, with no server error number.
  void KeepError(const std::string& text) {
    m_lastError = text;
    m_lastNative = 0;
  }
  int GetLongData(uint32_t id, uint16_t column, int cType, std::string* value, int* isNull,
                  const char* what);
  int GetFixed(uint32_t id, uint16_t column, int cType, void* value, long length, int* isNull,
               const char* what);

  void* m_env = nullptr;  // SQLHENV
  void* m_dbc = nullptr;  // SQLHDBC, none while not connected
  uint32_t m_serverType = KEL_SQL_SERVER_OTHER;
  std::string m_driverName;
  std::string m_dbmsName;
  std::string m_dbmsVersion;
  std::string m_connectionText;  // redacted
  std::string m_lastError;
  int32_t m_lastNative = 0;
  int m_reportErrors = 1;
  int m_inTransaction = 0;
  uint32_t m_readTimeout = 60;
  uint32_t m_writeTimeout = 60;
  uint32_t m_nextStatementId = 1;
  // Shared with Cancel (any thread); guarded by m_cancelMutex.
  mutable std::mutex m_cancelMutex;
  int m_cancelled = 0;
  void* m_busyHandle = nullptr;
  int m_busyIsStatement = 0;
  int m_socketFd = -1;  // the driver's descriptor: looked at on the owner's thread only
  uint64_t m_socketInode = 0;
  int m_cancelFd = -1;  // a duplicate of it that Cancel shuts down
  // The sockets of the process before the login under way (none outside
  // Connect), for Cancel to find that login's socket.
  const void* m_connectBefore = nullptr;
  std::map<uint32_t, std::unique_ptr<Statement>> m_statements;
};
