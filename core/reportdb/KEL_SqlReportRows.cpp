/*
 * Converts report dates and file times to and from the forms the database takes, and runs a query
 * whose statement is deleted with its object.
 */
#include "core/reportdb/KEL_SqlReportRows.h"

#include "core/reportdb/KEL_SqlManager.h"
#include "core/config/libquor.h"
#include "platform/report/KEL_Report.h"

std::string KEL_ReportToday() {
  tagKEL_DATE date{};
  KEL_GetCurrentDate(&date);
  char text[64] = "";
  KEL_QuorFormatDateString(&date, 3, "/", text, sizeof text);
  return text;
}

std::string KEL_SqlReportDate(const std::string& date) {
  // Only the length and the two slashes are checked, not the digits: "2024/03/09" becomes
  // "09/03/2024".
  if (date.size() == 10 && date[4] == '/' && date[7] == '/')
    return date.substr(8, 2) + "/" + date.substr(5, 2) + "/" + date.substr(0, 4);
  return date;
}

// Brace initialization refuses narrowing, hence the casts. They check no range: a month of -1
// becomes 65535, so KEL_SqlAddDateTime validates the result before storing it.
tagKEL_SQL_TIMESTAMP KEL_SqlTimestamp(const tagKEL_DATE_TIME& t) {
  return {t.year,
          static_cast<uint16_t>(t.month),
          static_cast<uint16_t>(t.day),
          static_cast<uint16_t>(t.hour),
          static_cast<uint16_t>(t.minute),
          static_cast<uint16_t>(t.second),
          0};
}

tagKEL_DATE_TIME KEL_SqlDateTime(const tagKEL_SQL_TIMESTAMP& t) {
  return {t.year,
          static_cast<int16_t>(t.month),
          static_cast<int16_t>(t.day),
          static_cast<int16_t>(t.hour),
          static_cast<int16_t>(t.minute),
          static_cast<int16_t>(t.second)};
}

void KEL_SqlAddDateTime(KEL_SqlParams* row, const tagKEL_DATE_TIME& t) {
  const tagKEL_SQL_TIMESTAMP ts = KEL_SqlTimestamp(t);
  if (KEL_SqlIsValidTimestamp(ts))
    row->AddTimestamp(ts);
  else
    row->AddNull();
}

KEL_SqlQuery::~KEL_SqlQuery() {
  if (m_open) m_manager->DeleteStatement(m_statement);
}

int KEL_SqlQuery::Run(const std::string& sql) {
  if (!m_manager->CreateStatement(&m_statement)) return 0;
  // Set before Execute, so the destructor also deletes a statement whose execution failed. Call
  // Run once per object, as only the last statement id is kept.
  m_open = true;
  if (!m_manager->Execute(m_statement, sql.c_str())) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot execute SQL statement - %s", sql.c_str());
    return 0;
  }
  return 1;
}

int KEL_SqlQuery::Next() {
  const int row = m_manager->Fetch(m_statement);
  // Folds any Fetch result other than 1 and 0 into -1, so a loop that runs while Next() is 1 must
  // still tell the end from a failure.
  return row == 1 ? 1 : (row == 0 ? 0 : -1);
}
