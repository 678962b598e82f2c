#pragma once
// The gateway to the SQL report database: the common table "reports" (one
// row per stored report) and the per-report tables "rp_<id><suffix>".
//
// One activity at a time: the caller constructs a manager, connects it once
// with the database settings of the user configuration, uses it and destroys
// it. Not thread-safe; the thread that uses it owns it while it does.
//
// Saving a report (the engines follow these steps):
//   1. ResetState();
//   2. CreateReport(...) -> id: inserts the row with status 0; refuses a
//      report of the same type, date-time, host and key (ReportKey) that is
//      stored or being saved by another connection right now. On 0 nothing
//      was written.
//   3. SaveReportState(state, id);
//   4. CreateTable(BuildTableName(id, suffix), schema) for each table, then
//      the rows through a KEL_SqlRowWriter per table (Open(this, table,
//      "col, col, ..."), AddRow per row, Close) with every value bound;
//   5. CloseReport(id): commits the rows and sets status 1.
//   Any failure after step 2: CleanupReport(id), which rolls back and
//   removes the row and every rp_<id>_ table.
// From CreateReport to CloseReport/CleanupReport the rows are written in
// transactions committed every GetRowBatchSize() rows. CREATE and DROP TABLE
// commit by themselves on MariaDB, which is why a failed save is removed by
// CleanupReport rather than by a rollback alone.
//
// Saving at once from several hosts: CreateReport holds a server-side lock
// named after the report (type, date-time, host and database) from before
// it looks for a stored copy until CloseReport or CleanupReport, and the
// unique key of "reports" backs it. A row with status 0 whose lock nobody
// holds belongs to a save that died (its process or the server went away);
// the next save of the same report removes it first, and so do "Clear" and
// RemoveUnfinishedReports. Such a row never counts as a stored copy
// (IsReportExists), and the report browser, backups and charts read only
// complete rows (status 1).
//
// Stopping: Cancel (any thread) ends a save or load within moments; the
// saver then calls CleanupReport as after any failure.
//
// Every value reaches SQL as a bound parameter; table names come only from
// BuildTableName (numeric id and a fixed suffix) and are checked again
// before they are pasted into a statement. Names and paths are stored as
// their exact bytes in binary columns and come back unchanged.

#include <cstdint>
#include <map>
#include <string>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/sql/KEL_SqlInterface.h"
#include "platform/sql/KEL_SqlParams.h"
#include "platform/sql/KEL_SqlRowWriter.h"

class KEL_SqlReportInfo;

// The database settings a user configuration carries.
struct KEL_SqlDbSettings {
  std::string dataSource;
  std::string user;
  std::string password;
};

class KEL_SqlManager : public KEL_SqlInterface {
 public:
  KEL_SqlManager();
  ~KEL_SqlManager() override;

  // Connects, fills the table schemas for the server type and creates
  // "reports" when the server says the database has none, or brings one of
  // an earlier layout to the current one (its stored reports stay as they
  // are; rows that share type, second and host get keys of their own from
  // their ids). 0: reported with the server's error; not usable (a query
  // that failed is never taken for a missing table).
  int Connect(const char* dataSource, const char* user, const char* password) override;
  int Connect(const KEL_SqlDbSettings& settings);
  // Keeps a connection that still answers; connects again with these
  // settings when a stop or the server cut it. 1 when usable.
  int EnsureConnected(const char* dataSource, const char* user, const char* password);

  // Creates "reports" (schema "Reports").
  int InitDatabase();
  // Drops every statement (the current one too) and zeroes the id counters;
  // an open row transaction is rolled back.
  void ResetState();

  // The report row. `date` is "DD/MM/YYYY" and `time` "HH:MM:SS" (the
  // report's date and time texts). 1 and *id set; 0 with *id 0xFFFFFFFF
  // when refused or failed (reported), nothing left behind.
  int CreateReport(uint32_t type, const char* date, const char* time, const char* host,
                   const char* user, const char* title, const char* label, uint32_t files,
                   uint64_t space, const char* inputDescription, const char* inputSignature,
                   uint32_t* id);
  // Commits the rows written since CreateReport and sets status 1.
  int CloseReport(uint32_t id);
  int GetReportInfo(uint32_t id, KEL_SqlReportInfo* info);
  int DeleteReport(uint32_t id);
  int DeleteReport(KEL_SqlReportInfo* info);
  // Removes a partly written report (rolls back, drops its tables, deletes
  // its row). 1 when nothing of it is left; 0 reported with what is left.
  int CleanupReport(uint32_t id);

  // The fields of a report's state object as rows of rp_<id>_props, each
  // with its type, so that LoadReportState gives back the same fields (child
  // objects included) with the same types and values.
  int SaveReportState(const KEL_ConfigObj* state, uint32_t id);
  int LoadReportState(KEL_ConfigObj* state, uint32_t id);

  // Drops `tableName` when present and creates it with the named schema.
  int CreateTable(const char* tableName, const char* schemaName);
  // 1 when a complete copy (status not 0) of the report is stored; an
  // unfinished row never counts. With `key` (ReportKey of the report), only
  // that report or a row stored without a key counts; without it, any
  // report of the type, second and host.
  int IsReportExists(uint32_t type, const char* date, const char* time, const char* host,
                     const char* key = nullptr);
  // What tells apart two reports of one type, second and host: a digest of
  // the user, title, label and the inputs' description and signature, the
  // same for a report and the copy a native file gives back. Empty when the
  // digest cannot be made.
  static std::string ReportKey(const char* user, const char* title, const char* label,
                               const char* inputDescription, const char* inputSignature);
  // Removes every unfinished row (status 0) whose save is gone (nobody
  // holds its report lock), with its tables; a save running elsewhere
  // keeps its row. *removed gets how many went. 1 when every row whose save
  // is gone was removed; 0 reported otherwise. Not while a save of this
  // manager runs.
  int RemoveUnfinishedReports(uint32_t* removed = nullptr);
  // Drops a table; silent, 0 when it did not exist or the name is unsafe.
  int DeleteTable(const char* tableName);
  // Runs a row writer's statement on statement `statementId` (prepared once
  // per text). Inside a save the rows are committed in batches. Reports
  // "Cannot execute SQL statement - %s" on failure.
  int ExecuteStatement(uint32_t statementId, const char* sql, const KEL_SqlParams& params);
  // Runs `sql` on a statement of its own; same report on failure.
  int ExecuteQuery(const char* sql, const KEL_SqlParams* params = nullptr);

  // The column list of a schema, or "" reported as an invalid name.
  std::string GetTableSchema(const char* schemaName) const;
  // "rp_<id><suffix>"; "" when the suffix is not a plain word.
  static std::string BuildTableName(uint32_t id, const char* suffix);
  // Parses "DD/MM/YYYY" and "HH:MM:SS"; 0 when either is not a real date
  // or time.
  static int ParseDateTime(const char* date, const char* time, tagKEL_SQL_TIMESTAMP* ts);

  uint32_t GetCurrentStatementId() const { return m_currentStatement; }
  void SetCurrentStatementId(uint32_t id) { m_currentStatement = id; }
  uint32_t GetNextGroupId() { return m_nextGroupId++; }
  uint32_t GetNextClassId() { return m_nextClassId++; }
  uint32_t GetNextSetId() { return m_nextSetId++; }
  uint32_t GetNextDirId() { return m_nextDirId++; }
  void SetNextGroupId(uint32_t id) { m_nextGroupId = id; }
  void SetNextClassId(uint32_t id) { m_nextClassId = id; }
  void SetNextSetId(uint32_t id) { m_nextSetId = id; }
  void SetNextDirId(uint32_t id) { m_nextDirId = id; }

  // Rows per commit inside a save (default 50,000): few enough commits to
  // keep the batched writers fast, small enough transactions for the server.
  uint32_t GetRowBatchSize() const { return m_rowBatchSize; }
  void SetRowBatchSize(uint32_t rows) { m_rowBatchSize = rows ? rows : 1; }

 protected:
  // Inside a save, commits once GetRowBatchSize() rows were written since
  // the last commit. 1, or 0 when that commit failed (reported).
  int OnRowsWritten(uint64_t rows) override;
  void InitTableSchemas(const char* identitySyntax);
  // Adds a column list; "{ID}" becomes the identity syntax and "{BLOB}" the
  // server's long binary type.
  void AddTableSchema(const char* name, const char* columns);

 private:
  std::string ReportLockName(uint32_t type, const tagKEL_SQL_TIMESTAMP& ts, const char* host,
                             const std::string& key) const;
  // Brings a "reports" table of any earlier layout to the current one (the
  // key column and the unique key over type, second, host and key). 1 when
  // the table has that layout; 0 reported with the server's error and
  // disconnected.
  int UpgradeReportsTable();
  // What the catalogue says of the layout of "reports".
  struct ReportsForm {
    bool hasKeyColumn = false;  // rkey
    bool hasNewKey = false;     // reports_key over type, second, host and rkey
    bool hasOldKey = false;     // a reports_key over other columns
    bool oldKeyIsUnique = false;  // ... over type, second and host
  };
  // 1 read; 0 failed (the last SQL error kept).
  int ReadReportsForm(ReportsForm* form);
  // Gives each row that shares type, second, host and key with a row of a
  // lower id a key of its own made from its id. 1, or 0 when a query
  // failed.
  int SeparateClashingReports();
  // The number in the first column of the first row `sql` gives (0 for
  // NULL). 1 read; 0 failed.
  int QueryNumber(const char* sql, int64_t* value);
  // 1 taken, 0 held by another connection, -1 failure. TakeReportLock
  // keeps the name as this save's lock, which ReleaseReportLock lets go.
  int TakeReportLock(const std::string& name);
  void ReleaseReportLock();
  int TakeLock(const std::string& name);
  void ReleaseLock(const std::string& name);
  // Drops the report's tables and then its row; 0 reported with what is
  // left.
  int RemoveReport(uint32_t id);
  // 1 when the properties table has the field-type column; a table made by
  // an older writer has only name and value. Looked up once per table and
  // connection (a table made or dropped here is looked up again).
  int PropsTableHasType(const std::string& table);

  KEL_ConfigObj m_schemas{"TableSchemas"};
  // Properties tables known on this connection: table -> has "ftype".
  std::map<std::string, bool> m_propsHasType;
  std::string m_databaseName;
  std::string m_reportLock;  // held from CreateReport to Close/CleanupReport
  std::string m_identity;
  uint32_t m_currentStatement = KEL_SQL_NO_STATEMENT;
  uint32_t m_nextGroupId = 0;
  uint32_t m_nextClassId = 0;
  uint32_t m_nextSetId = 0;
  uint32_t m_nextDirId = 0;
  uint32_t m_rowBatchSize = 50000;
  uint64_t m_rowsInBatch = 0;
};
