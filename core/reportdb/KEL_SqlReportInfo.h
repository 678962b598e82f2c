#pragma once
// One row of the table "reports": a stored report's header as the report
// lists, the maintenance thread and the report loaders see it.
//
// Texts are kept whole (no fixed-size buffers) and exactly as stored: the
// title as UTF-8 text; host and user names, label, signature and the input
// description as the bytes they were saved with. Not thread-safe; one owner.

#include <cstdint>
#include <string>

#include "platform/base/KEL_Object.h"
#include "platform/sql/KEL_SqlParams.h"
#include "platform/time/KEL_Clock.h"

// Report type codes of the report database.
enum : uint32_t {
  KEL_SQL_REPORT_DUPLICATES = 201,
  KEL_SQL_REPORT_DISK_SPACE = 202,
  KEL_SQL_REPORT_CLASSIFICATION = 203,
  KEL_SQL_REPORT_MONITOR = 204,
  KEL_SQL_REPORT_SEARCH = 208,
  KEL_SQL_ANY = 0xFFFFFFFFu,  // "any type" / "any status" in list queries
};

// The columns of one fetched "reports" row.
struct tagKEL_SQL_REPORT_DATA {
  uint32_t id = 0;
  uint32_t type = 0;
  uint32_t status = 0;
  uint32_t files = 0;
  uint64_t space = 0;
  tagKEL_SQL_TIMESTAMP dt{};
  std::string title;
  std::string label;
  std::string hostName;
  std::string userName;
  std::string inputDescription;
  std::string inputSignature;
};

class KEL_SqlReportInfo : public KEL_Object {
 public:
  KEL_SqlReportInfo();
  explicit KEL_SqlReportInfo(const tagKEL_SQL_REPORT_DATA* data);
  KEL_SqlReportInfo(const KEL_SqlReportInfo&) = default;
  KEL_SqlReportInfo& operator=(const KEL_SqlReportInfo&) = default;
  ~KEL_SqlReportInfo() override = default;

  uint32_t GetReportId() const { return m_id; }
  void SetReportId(uint32_t id) { m_id = id; }
  uint32_t GetReportType() const { return m_type; }
  void SetReportType(uint32_t type) { m_type = type; }
  uint32_t GetReportStatus() const { return m_status; }
  void SetReportStatus(uint32_t status) { m_status = status; }
  const tagKEL_DATE* GetDate() const { return &m_date; }
  void SetDate(const tagKEL_DATE* date) { m_date = date ? *date : tagKEL_DATE{}; }
  const tagKEL_TIME* GetTime() const { return &m_time; }
  void SetTime(const tagKEL_TIME* time) { m_time = time ? *time : tagKEL_TIME{}; }
  const char* GetHostName() const { return m_hostName.c_str(); }
  void SetHostName(const char* text) { m_hostName = text ? text : ""; }
  const char* GetUserName() const { return m_userName.c_str(); }
  void SetUserName(const char* text) { m_userName = text ? text : ""; }
  const char* GetReportTitle() const { return m_title.c_str(); }
  void SetReportTitle(const char* text) { m_title = text ? text : ""; }
  const char* GetLabel() const { return m_label.c_str(); }
  void SetLabel(const char* text) { m_label = text ? text : ""; }
  const char* GetInputSignature() const { return m_inputSignature.c_str(); }
  void SetInputSignature(const char* text) { m_inputSignature = text ? text : ""; }
  const char* GetInputDescription() const { return m_inputDescription.c_str(); }
  void SetInputDescription(const char* text) { m_inputDescription = text ? text : ""; }
  uint32_t GetTotalFiles() const { return m_totalFiles; }
  void SetTotalFiles(uint32_t files) { m_totalFiles = files; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotalSpace(uint64_t space) { m_totalSpace = space; }

  // "Duplicate Files", "Disk Space Analysis", "File Classification",
  // "Disk Change Monitor", "File Search", else "Invalid Report Type".
  const char* GetTypeDescription() const;

 private:
  uint32_t m_id = 0;
  uint32_t m_type = 0;
  uint32_t m_status = 0;
  tagKEL_DATE m_date{};
  tagKEL_TIME m_time{};
  std::string m_hostName;
  std::string m_userName;
  std::string m_title;
  std::string m_label;
  std::string m_inputSignature;
  std::string m_inputDescription;
  uint32_t m_totalFiles = 0;
  uint64_t m_totalSpace = 0;
};
