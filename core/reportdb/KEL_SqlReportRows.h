#pragma once
// Small pieces every report's stored forms need: the report date, file times as DATETIME
// values (a time the database cannot hold is stored as none rather than
// failing the whole save) and a query whose statement is freed when it goes
// out of scope.
//
// Not thread-safe; used on the connection's thread.

#include <cstdint>
#include <string>

#include "platform/sql/KEL_SqlParams.h"
#include "platform/time/KEL_Clock.h"

class KEL_SqlManager;

// Today as a report's date ("YYYY/MM/DD").
std::string KEL_ReportToday();
// A report's date "YYYY/MM/DD" as the "DD/MM/YYYY" the report database
// takes; other texts are passed on for the database to judge.
std::string KEL_SqlReportDate(const std::string& date);

tagKEL_SQL_TIMESTAMP KEL_SqlTimestamp(const tagKEL_DATE_TIME& time);
tagKEL_DATE_TIME KEL_SqlDateTime(const tagKEL_SQL_TIMESTAMP& time);
// Appends `time` to `row`, or a NULL when the database cannot hold it.
void KEL_SqlAddDateTime(KEL_SqlParams* row, const tagKEL_DATE_TIME& time);

// One SELECT on a statement of its own.
class KEL_SqlQuery {
 public:
  explicit KEL_SqlQuery(KEL_SqlManager* manager) : m_manager(manager) {}
  ~KEL_SqlQuery();
  KEL_SqlQuery(const KEL_SqlQuery&) = delete;
  KEL_SqlQuery& operator=(const KEL_SqlQuery&) = delete;

  // Executes `sql`; a failure is reported as "Cannot execute SQL statement
  // - %s". 1 on success.
  int Run(const std::string& sql);
  // 1 a row, 0 the end, -1 a failure.
  int Next();
  uint32_t Id() const { return m_statement; }

 private:
  KEL_SqlManager* m_manager;
  uint32_t m_statement = 0;
  bool m_open = false;
};
