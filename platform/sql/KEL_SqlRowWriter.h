#pragma once
// Writes many rows into one table in batches: the rows are gathered column
// by column and sent as parameter arrays, about a thousand rows per
// execution, instead of one network round trip and one server execution per
// row. Inside a transaction (a report save) the batches join it; the
// connection's OnRowsWritten hook sees every batch, so a report save commits
// at its own pace.
//
//   KEL_SqlRowWriter writer;
//   if (!writer.Open(sql, "rp_12_dirs", "id, path")) ...
//   for (...) {
//     row.Clear().AddUInt32(id).AddBinary(path);
//     if (!writer.AddRow(row)) ...   // may send a full batch
//   }
//   if (!writer.Close()) ...          // sends the rest
//
// A failed batch fails the write: AddRow or Close return 0 with the
// driver's diagnostics kept as the connection's last SQL error (reported
// while its report-errors flag is set); the caller words its own report
// with GetSql() and treats the rows as not written. Rows not sent when the
// writer is destroyed without Close are dropped.
//
// Table and column names are pasted into the INSERT, so Open accepts only
// plain identifiers; every value goes in as a bound parameter.
//
// Not thread-safe; one owner, on the connection's thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/sql/KEL_SqlParams.h"

class KEL_SqlInterface;

class KEL_SqlRowWriter {
 public:
  // Rows per execution; a batch is also sent early once its text and binary
  // values pass kMaxBatchBytes, so one execution stays well inside the
  // server's packet limit, and before a wide value would make the batch's
  // laid-out arrays (every row at the widest value's stride) pass it.
  static constexpr size_t kDefaultBatchRows = 1000;
  static constexpr size_t kMaxBatchBytes = 4u * 1024 * 1024;

  explicit KEL_SqlRowWriter(size_t batchRows = kDefaultBatchRows);
  ~KEL_SqlRowWriter();
  KEL_SqlRowWriter(const KEL_SqlRowWriter&) = delete;
  KEL_SqlRowWriter& operator=(const KEL_SqlRowWriter&) = delete;

  // Prepares "INSERT INTO <table> ( <columns> ) VALUES ( ?, ... )" on a
  // statement of its own. `columns` is a comma-separated list of plain
  // identifiers. 0 (reported) for an unsafe name or without a connection.
  int Open(KEL_SqlInterface* sql, const char* table, const char* columns);
  // Appends a row (one value per column, in order); sends the batch when it
  // is full. 0 when the row does not match the columns (reported) or a
  // batch failed.
  int AddRow(const KEL_SqlParams& row);
  // Sends the rows gathered so far.
  int Flush();
  // Sends the rest and frees the statement. 1 when every row was written.
  int Close();

  const char* GetSql() const { return m_sql.c_str(); }
  uint64_t GetRowsWritten() const { return m_written; }
  size_t GetBatchRows() const { return m_batchRows; }

 private:
  KEL_SqlInterface* m_conn = nullptr;
  uint32_t m_statement = 0;
  bool m_open = false;
  size_t m_columns = 0;
  size_t m_batchRows;
  std::string m_sql;
  KEL_SqlRowBatch m_batch;
  uint64_t m_written = 0;
};
