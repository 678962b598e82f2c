/*
 * Rows are gathered and then sent: Open builds one INSERT text with a question mark per column,
 * AddRow collects rows in m_batch, and Flush executes the text with the whole batch and empties
 * it. m_open gates AddRow, Flush and Close, so they return 0 until Open succeeds and again after
 * Close. The connection is borrowed and must outlive an open writer, since the statement is
 * deleted through it.
 */
#include "platform/sql/KEL_SqlRowWriter.h"

#include "platform/report/KEL_Report.h"
#include "platform/sql/KEL_SqlInterface.h"

KEL_SqlRowWriter::KEL_SqlRowWriter(size_t batchRows) : m_batchRows(batchRows ? batchRows : 1) {}

KEL_SqlRowWriter::~KEL_SqlRowWriter() {
  if (m_open && m_conn) m_conn->DeleteStatement(m_statement);
}

int KEL_SqlRowWriter::Open(KEL_SqlInterface* sql, const char* table, const char* columns) {
  // The old statement must go before m_conn is replaced, as it belongs to the old connection; rows
  // still unsent are dropped.
  if (m_open && m_conn) m_conn->DeleteStatement(m_statement);
  m_open = false;
  m_conn = sql;
  m_batch.Clear();
  m_written = 0;
  m_sql.clear();
  if (!sql || !KEL_SqlIsSafeIdentifier(table) || !columns) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlRowWriter::Open: invalid table name");
    return 0;
  }
  // Each column name is checked as it is copied; blanks around commas are
  // allowed.
  std::string list, marks, name;
  m_columns = 0;
  for (const char* p = columns;; ++p) {
    if (*p == ',' || *p == 0) {
      if (!KEL_SqlIsSafeIdentifier(name.c_str())) {
        KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlRowWriter::Open: invalid column list - %s", columns);
        return 0;
      }
      // For "id, path" the loop ends with list "id, path", marks "?, ?" and m_columns 2, the value
      // count AddRow then demands.
      list += (m_columns ? ", " : "") + name;
      marks += m_columns ? ", ?" : "?";
      ++m_columns;
      name.clear();
      if (*p == 0) break;
    } else if (*p != ' ') {
      name += *p;
    }
  }
  m_sql = std::string("INSERT INTO ") + table + " ( " + list + " ) VALUES ( " + marks + " )";
  if (!sql->CreateStatement(&m_statement)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlRowWriter::Open: not connected");
    return 0;
  }
  m_open = true;
  return 1;
}

int KEL_SqlRowWriter::AddRow(const KEL_SqlParams& row) {
  if (!m_open) return 0;
  // A wide value joins a batch only while the laid-out batch stays small;
  // otherwise the rows so far go first.
  if (m_batch.GetRowCount() > 0 && m_batch.GetLaidOutBytesWith(row) > kMaxBatchBytes &&
      !Flush())
    return 0;
  if (row.GetCount() != m_columns || !m_batch.AddRow(row)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SqlRowWriter::AddRow: the row does not match - %s",
               m_sql.c_str());
    return 0;
  }
  if (m_batch.GetRowCount() >= m_batchRows || m_batch.GetByteCount() >= kMaxBatchBytes)
    return Flush();
  return 1;
}

int KEL_SqlRowWriter::Flush() {
  if (!m_open) return 0;
  const size_t rows = m_batch.GetRowCount();
  if (rows == 0) return 1;
  const int ok = m_conn->ExecuteRows(m_statement, m_sql.c_str(), m_batch);
  // The batch is emptied even after a failure, so a later Flush does not send the same rows again;
  // only successful batches count in m_written.
  m_batch.Clear();
  if (ok) m_written += rows;
  return ok;
}

int KEL_SqlRowWriter::Close() {
  if (!m_open) return 0;
  const int ok = Flush();
  m_conn->DeleteStatement(m_statement);
  m_open = false;
  return ok;
}
