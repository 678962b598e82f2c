/*
 * Reads headers from the "reports" table into an in-memory list, newest first. Load and LoadFilter
 * empty the list, build a SELECT with bound parameters and pass it to Run, which fetches row by
 * row, filters and stores. The caller supplies the manager, which must already be connected. Each
 * load leaves its error-reporting setting on that manager.
 */
#include "core/reportdb/KEL_SqlReportList.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/config/libquor.h"
#include "core/reportdb/KEL_SqlManager.h"
#include "platform/report/KEL_Report.h"

KEL_SqlReportList::KEL_SqlReportList() { m_valid = 1; }

KEL_SqlReportList::~KEL_SqlReportList() { ClearAll(); }

void KEL_SqlReportList::ClearAll() { m_items.clear(); }

// Removes the entry from this list only; the database row stays. The entry is destroyed, so
// pointers to it from FindReport become invalid.
int KEL_SqlReportList::DeleteReport(uint32_t id) {
  for (auto it = m_items.begin(); it != m_items.end(); ++it) {
    if ((*it)->GetReportId() == id) {
      m_items.erase(it);
      return 1;
    }
  }
  return 0;
}

KEL_SqlReportInfo* KEL_SqlReportList::FindReport(uint32_t id) const {
  for (const auto& item : m_items)
    if (item->GetReportId() == id) return item.get();
  return nullptr;
}

// The order here is a contract with BindColumns, which reads by position from 1 to 12. Change both
// together.
const char* KEL_SqlReportList::SelectColumns() {
  return "id, type, dt, hname, uname, title, label, files, space, status, idescr, isig";
}

// Reads the current row, so it is called after each successful Fetch. The && chain stops at the
// first column that fails, leaving the later fields at their defaults.
int KEL_SqlReportList::BindColumns(KEL_SqlManager* manager, uint32_t st,
                                   tagKEL_SQL_REPORT_DATA* data) {
  if (!manager || !data) return 0;
  return manager->GetUInt32(st, 1, &data->id) && manager->GetUInt32(st, 2, &data->type) &&
         manager->GetTimestamp(st, 3, &data->dt) && manager->GetBinary(st, 4, &data->hostName) &&
         manager->GetBinary(st, 5, &data->userName) && manager->GetText(st, 6, &data->title) &&
         manager->GetBinary(st, 7, &data->label) && manager->GetUInt32(st, 8, &data->files) &&
         manager->GetUInt64(st, 9, &data->space) && manager->GetUInt32(st, 10, &data->status) &&
         manager->GetBinary(st, 11, &data->inputDescription) &&
         manager->GetBinary(st, 12, &data->inputSignature);
}

// An empty or null pattern accepts every row. Only the row's text is folded to upper case, so the
// caller must pass the pattern in upper case: "DISK" finds the title "My disk", "disk" does not.
int KEL_SqlReportList::FilterReport(const tagKEL_SQL_REPORT_DATA* data, uint32_t column,
                                    const char* pattern) {
  if (!pattern || !*pattern) return 1;
  if (!data) return 0;
  std::string text;
  char buffer[64] = {};
  tagKEL_DATE date{data->dt.year, static_cast<int16_t>(data->dt.month),
                   static_cast<int16_t>(data->dt.day), 0};
  tagKEL_TIME time{static_cast<int16_t>(data->dt.hour), static_cast<int16_t>(data->dt.minute),
                   static_cast<int16_t>(data->dt.second)};
  switch (column) {
    case KEL_SQL_FILTER_TITLE: text = data->title; break;
    case KEL_SQL_FILTER_HOST: text = data->hostName; break;
    case KEL_SQL_FILTER_STATUS: text = KEL_QuorGetReportStatusDescr(data->status); break;
    case KEL_SQL_FILTER_DATE:
      KEL_QuorFormatDateString(&date, 0, "-", buffer, sizeof buffer);
      text = buffer;
      break;
    case KEL_SQL_FILTER_TIME:
      KEL_QuorBuildTimeString(&time, buffer, sizeof buffer);
      text = buffer;
      break;
    case KEL_SQL_FILTER_ID: text = std::to_string(data->id); break;
    // An unknown column filters nothing.
    default: return 1;
  }
  // Folds ASCII letters only; bytes of other characters are compared as stored.
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text.find(pattern) != std::string::npos ? 1 : 0;
}

int KEL_SqlReportList::Run(KEL_SqlManager* manager, const std::string& sql,
                           const KEL_SqlParams& params, uint32_t maxReports, uint32_t column,
                           const char* pattern, uint32_t* total) {
  uint32_t st = 0;
  if (!manager->CreateStatement(&st)) return 0;
  if (!manager->Execute(st, sql.c_str(), &params)) {
    // The driver's errors came with the failed call, while the flag is set.
    KEL_REPORT(KEL_LEVEL_ERROR, "Cannot allocate SQL statement");
    manager->DeleteStatement(st);
    return 0;
  }
  int ok = 1;
  uint32_t counted = 0;
  for (;;) {
    const int row = manager->Fetch(st);
    if (row != 1) {
      // Fetch gives 1 for a row and 0 at the end; anything else is a failure. Entries stored
      // before a failure stay in the list.
      ok = row == 0;
      break;
    }
    tagKEL_SQL_REPORT_DATA data;
    if (!BindColumns(manager, st, &data)) {
      ok = 0;
      break;
    }
    // Counted before the cap and the filter, so total is the number of rows read, not of matches.
    // With 10 rows and maxReports 3, the list holds at most 3 and total is 10.
    ++counted;
    if (m_items.size() >= maxReports || !FilterReport(&data, column, pattern)) continue;
    auto info = std::make_unique<KEL_SqlReportInfo>(&data);
    m_items.push_back(std::move(info));
  }
  if (total) *total = counted;
  manager->DeleteStatement(st);
  return ok;
}

int KEL_SqlReportList::Load(KEL_SqlManager* manager, uint32_t type, uint32_t status,
                            int reportErrors) {
  ClearAll();
  if (!manager) return 0;
  manager->SetReportErrors(reportErrors);
  std::string sql = std::string("SELECT ") + SelectColumns() + " FROM reports ";
  KEL_SqlParams params;
  if (type != KEL_SQL_ANY || status != KEL_SQL_ANY) sql += "WHERE ";
  if (type != KEL_SQL_ANY) {
    sql += "type = ? ";
    params.AddUInt32(type);
  }
  // Parameters are added in the order of their question marks. Type 201 with status 1 gives "WHERE
  // type = ? AND status = ?", bound as 201, 1.
  if (status != KEL_SQL_ANY) {
    sql += type != KEL_SQL_ANY ? "AND status = ? " : "status = ? ";
    params.AddUInt32(status);
  }
  // Newest first; the id orders reports of the same second.
  sql += "ORDER BY dt DESC, id DESC";
  return Run(manager, sql, params, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, nullptr);
}

// Status is not restricted, so unfinished reports (status 0) are listed and counted too.
int KEL_SqlReportList::LoadFilter(KEL_SqlManager* manager, uint32_t type, uint32_t maxReports,
                                  uint32_t column, const char* pattern, uint32_t* total) {
  ClearAll();
  if (total) *total = 0;
  if (!manager) return 0;
  manager->SetReportErrors(0);
  std::string sql = std::string("SELECT ") + SelectColumns() + " FROM reports ";
  KEL_SqlParams params;
  if (type != KEL_SQL_ANY) {
    sql += "WHERE type = ? ";
    params.AddUInt32(type);
  }
  sql += "ORDER BY dt DESC, id DESC";
  return Run(manager, sql, params, maxReports, column, pattern, total);
}
