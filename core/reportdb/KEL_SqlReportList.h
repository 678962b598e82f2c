#pragma once
// Rows of the table "reports" in memory, newest first: by type and status
// (Load) or by type and a text pattern in one column (LoadFilter).
//
// The list owns its records; Load and LoadFilter start by clearing it, and
// rows appended before a failure stay. Not thread-safe; one owner.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/reportdb/KEL_SqlReportInfo.h"
#include "platform/base/KEL_Object.h"

class KEL_SqlManager;

// Columns LoadFilter can match.
enum : uint32_t {
  KEL_SQL_FILTER_TITLE = 0,
  KEL_SQL_FILTER_HOST = 1,
  KEL_SQL_FILTER_STATUS = 2,
  KEL_SQL_FILTER_DATE = 3,
  KEL_SQL_FILTER_TIME = 4,
  KEL_SQL_FILTER_ID = 5,
};

class KEL_SqlReportList : public KEL_Object {
 public:
  KEL_SqlReportList();
  ~KEL_SqlReportList() override;
  KEL_SqlReportList(const KEL_SqlReportList&) = delete;
  KEL_SqlReportList& operator=(const KEL_SqlReportList&) = delete;

  // Rows of that type and status (KEL_SQL_ANY: any). Sets the manager's
  // report-errors flag to `reportErrors` first.
  int Load(KEL_SqlManager* manager, uint32_t type, uint32_t status, int reportErrors);
  // At most maxReports rows of that type (KEL_SQL_ANY: any) that FilterReport
  // accepts; *total gets the number of rows of the type. Driver errors are
  // not reported.
  int LoadFilter(KEL_SqlManager* manager, uint32_t type, uint32_t maxReports, uint32_t column,
                 const char* pattern, uint32_t* total);
  // Removes the entry of that report id (the database is not touched).
  int DeleteReport(uint32_t id);
  void ClearAll();

  size_t GetCount() const { return m_items.size(); }
  KEL_SqlReportInfo* GetItem(size_t index) const {
    return index < m_items.size() ? m_items[index].get() : nullptr;
  }
  KEL_SqlReportInfo* FindReport(uint32_t id) const;

  // Reads the columns of the current row of a statement that ran
  // SelectColumns() into *data. 1 when every column was read.
  static int BindColumns(KEL_SqlManager* manager, uint32_t statementId,
                         tagKEL_SQL_REPORT_DATA* data);
  // The column list every "reports" query selects, in BindColumns order.
  static const char* SelectColumns();
  // 1 when the row passes: an empty pattern passes all; otherwise the
  // column's text, with a to z in capitals, must contain the pattern as given.
  static int FilterReport(const tagKEL_SQL_REPORT_DATA* data, uint32_t column,
                          const char* pattern);

 private:
  int Run(KEL_SqlManager* manager, const std::string& sql, const KEL_SqlParams& params,
          uint32_t maxReports, uint32_t column, const char* pattern, uint32_t* total);

  std::vector<std::unique_ptr<KEL_SqlReportInfo>> m_items;
};
