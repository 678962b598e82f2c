/*
 * Turns one fetched "reports" row into the report header object the rest of the program passes
 * around, and names its report type for display.
 */
#include "core/reportdb/KEL_SqlReportInfo.h"

KEL_SqlReportInfo::KEL_SqlReportInfo() { m_valid = 1; }

// A null row leaves the fields at their defaults, so id and type are 0, yet m_valid is still set
// to 1. The texts are copied, so the row may be reused or destroyed afterwards.
KEL_SqlReportInfo::KEL_SqlReportInfo(const tagKEL_SQL_REPORT_DATA* data) {
  if (data) {
    m_id = data->id;
    m_type = data->type;
    m_status = data->status;
    m_date.year = data->dt.year;
    m_date.month = static_cast<int16_t>(data->dt.month);
    m_date.day = static_cast<int16_t>(data->dt.day);
    m_time.hour = static_cast<int16_t>(data->dt.hour);
    m_time.minute = static_cast<int16_t>(data->dt.minute);
    m_time.second = static_cast<int16_t>(data->dt.second);
    m_hostName = data->hostName;
    m_userName = data->userName;
    m_title = data->title;
    m_label = data->label;
    m_inputSignature = data->inputSignature;
    // Paths are stored as they are: no separator is swapped on the way back.
    m_inputDescription = data->inputDescription;
    m_totalFiles = data->files;
    m_totalSpace = data->space;
  }
  m_valid = 1;
}

// Returns string literals, so the caller must not free them.
const char* KEL_SqlReportInfo::GetTypeDescription() const {
  switch (m_type) {
    case KEL_SQL_REPORT_DUPLICATES: return "Duplicate Files";
    case KEL_SQL_REPORT_DISK_SPACE: return "Disk Space Analysis";
    case KEL_SQL_REPORT_CLASSIFICATION: return "File Classification";
    case KEL_SQL_REPORT_MONITOR: return "Disk Change Monitor";
    case KEL_SQL_REPORT_SEARCH: return "File Search";
    default: return "Invalid Report Type";
  }
}
