#pragma once
// What the report database needs of one engine's report type. The engines
// give it and the library's engine list (core/engines) registers it, so
// nothing in this folder names an engine:
//  - a stored report: the engine's report with its reporter, which carry
//    one report between the database and a native report file (the
//    maintenance operations of KEL_SqlReporter);
//  - optionally, a summary that the hosts window shows of each input's
//    oldest report (KEL_SqlReportListEx).
// A type nobody registered is unsupported to both.
//
// Threads: register before the first maintenance operation or analysis
// starts. The registry is guarded, so lookups from any thread are safe.

#include <cstdint>
#include <memory>
#include <string>

#include "core/reportdb/KEL_SqlManager.h"

class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_SqlReportInfo;

// KEL_SqlManager::ReportKey of an engine's report.
template <class Report>
std::string KEL_SqlReportKeyOf(const Report& report) {
  const char* user;
  if constexpr (requires { report.GetUserName(); })
    user = report.GetUserName();
  else
    user = report.GetUserNameA();
  return KEL_SqlManager::ReportKey(user, report.GetReportTitle(), report.GetLabel(),
                                   report.GetInputDescription(), report.GetInputSignature());
}

// One report on its way between the database and a native file, with the
// engine reporter that carries its database side.
class KEL_SqlStoredReport {
 public:
  virtual ~KEL_SqlStoredReport() = default;
  // Starts the engine reporter: mode 8 loads report `id`, mode 16 saves.
  virtual int StartDb(KEL_SqlManager* manager, uint32_t id, uint32_t mode) = 0;
  virtual uint32_t Status() = 0;
  virtual uint32_t Progress() = 0;
  virtual void Stop() = 0;
  // A native file holds every row of the report: no export limit applies.
  virtual int SaveFile(const char* path) = 0;
  virtual int LoadFile(const char* path) = 0;
  virtual std::string Date() const = 0;
  virtual std::string Time() const = 0;
  virtual std::string Host() const = 0;
  // What tells the report apart from another of its type, second and host
  // (KEL_SqlManager::ReportKey).
  virtual std::string Key() const = 0;
};

// The common part of a stored report for an engine's report and reporter
// classes; the engine adds its file calls.
template <class Report, class Reporter>
class KEL_SqlStoredReportOf : public KEL_SqlStoredReport {
 public:
  explicit KEL_SqlStoredReportOf(std::unique_ptr<Report> report) : m_report(std::move(report)) {}
  ~KEL_SqlStoredReportOf() override { m_reporter.StopAll(); }
  int StartDb(KEL_SqlManager* manager, uint32_t id, uint32_t mode) override {
    return m_reporter.StartProcess(manager, m_report.get(), id, mode);
  }
  uint32_t Status() override { return m_reporter.GetProcessStatus(); }
  uint32_t Progress() override { return m_reporter.GetProgress(); }
  void Stop() override { m_reporter.StopAll(); }
  std::string Date() const override { return m_report->GetDate(); }
  std::string Time() const override { return m_report->GetTime(); }
  std::string Host() const override { return m_report->GetHostName(); }
  std::string Key() const override { return KEL_SqlReportKeyOf(*m_report); }

 protected:
  Report* GetReport() { return m_report.get(); }
  Reporter* GetReporter() { return &m_reporter; }

 private:
  std::unique_ptr<Report> m_report;
  Reporter m_reporter;
};

// A summary built from one report of each input, in the order of the hosts
// and their inputs.
class KEL_SqlInputSummary {
 public:
  virtual ~KEL_SqlInputSummary() = default;
  // Reads report `info` from the database and adds it. 0 ends the build
  // (reported).
  virtual int AddReport(KEL_SqlManager* manager, const KEL_SqlReportInfo* info) = 0;
};

struct tagKEL_SQL_REPORT_TYPE {
  uint32_t type = 0;  // KEL_SQL_REPORT_*
  // A new stored report of the type; none when it cannot be made (reported).
  std::unique_ptr<KEL_SqlStoredReport> (*makeStored)(KEL_QuorConfig* config,
                                                     KEL_QuorConfigUser* user) = nullptr;
  // Optional: a new, empty summary (none when it cannot be made, reported)
  // and the status text while it is built.
  std::unique_ptr<KEL_SqlInputSummary> (*makeSummary)(KEL_QuorConfig* config,
                                                      KEL_QuorConfigUser* user) = nullptr;
  const char* summaryStatus = nullptr;
};

// Registers one report type; the description is copied. Registering the
// same description again is 1; a description without a stored report, or
// another one for a registered type, is refused with a report at level 5.
int KEL_RegisterSqlReportType(const tagKEL_SQL_REPORT_TYPE* type);
// 1 and a copy of the registered description of `type`.
int KEL_GetSqlReportType(uint32_t type, tagKEL_SQL_REPORT_TYPE* description);
