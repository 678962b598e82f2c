#pragma once
// The thread of every report writer: it writes one report as a document
// (HTML, text, CSV and the engine's other formats) into a file or a string
// list, saves or loads it in the report database, or runs one maintenance
// operation, while its owner follows it through the progress interface.
//
// States: 10 idle, 11 running, 1 completed, 0 failed. A start is accepted
// only while idle, so one thread object serves one job; the owner polls
// until the state leaves 11 and then destroys it.
//
// Nothing is ever deleted at an output path: documents and native files are
// written through a temporary file that replaces the target only when it is
// complete (KEL_ReportExporter), so a failure or a stop leaves a file
// already there as it was. A stop ends a listing early and fails the export
// ("Operation Canceled"); a database save or load runs to its end.
//
// Threads: the owner sets the options, starts, polls and destroys; the
// thread updates progress, state and status text, which any thread may
// read. What the job uses (report, string list, SQL manager) is borrowed and
// must not change while the thread runs.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>

#include "core/base/KEL_ProgressObj.h"
#include "core/report/KEL_ReportExporter.h"
#include "platform/sync/KEL_ThreadObj.h"

class KEL_SqlManager;
class KEL_StringList;

// The database modes of a report thread.
enum : uint32_t {
  KEL_REPORT_DB_LOAD = 8,
  KEL_REPORT_DB_SAVE = 16,
};

// A bit per export type, for KEL_ReportThreadTexts::fileTypes / listTypes.
constexpr uint32_t KEL_ReportTypes(std::initializer_list<uint32_t> types) {
  uint32_t mask = 0;
  for (uint32_t type : types) mask |= 1u << type;
  return mask;
}

// What tells one report thread from another: its texts and the export types
// it writes. A field left out keeps the value most threads use.
struct KEL_ReportThreadTexts {
  const char* name;                     // names the thread in its reports
  const char* idleOperation = "";       // GetOperationName before a start
  const char* exportOperation = "Export";  // ... while an export or a database save runs
  const char* loadOperation = "Load";   // ... while a database load runs
  const char* exportStatus = "Export In Progress, Please Wait ...";  // while an export runs
  // Reported when the thread cannot start; an export into a string list and
  // a database job may say otherwise (none: the same).
  const char* threadError = "Cannot start export thread";
  const char* listThreadError = nullptr;
  const char* dbThreadError = nullptr;
  const char* dbStartName = "StartExport";  // the method a refused database start names
  uint32_t dbType = 0xFFFFFFFFu;  // the export type a database job carries (told when it has no manager)
  int reportMissing = 0;          // 1: a job without a report says "<name>: no report"
  // The export types written to a file, and into a string list.
  uint32_t fileTypes = KEL_ReportTypes({0, 1, 2});
  uint32_t listTypes = 0;
};

class KEL_ReportThread : public KEL_ProgressObj,
                         public KEL_ThreadObj,
                         public KEL_ExportReporter {
 public:
  // --- progress interface (any thread)
  uint32_t GetProgress() override { return m_progress.load(); }
  uint32_t GetProcessStatus() override { return m_state.load(); }
  std::string GetStatusString() override;
  void Destroy() override { delete this; }
  const char* GetOperationName() override { return m_operation; }

  // --- what the exporters and the reports' stored forms ask
  KEL_Event* GetStopEvent() override { return KEL_ThreadObj::GetStopEvent(); }
  KEL_Event* GetStopRequest() override { return KEL_ThreadObj::GetStopEvent(); }
  void SetProgress(uint32_t percent) override { m_progress.store(percent > 100 ? 100 : percent); }

  // Stops a running thread and waits for it. 1.
  int StopAll();
  // At most 255 bytes are kept.
  void SetStatusString(const char* text);
  void SetProcessStatus(uint32_t state) { m_state.store(state); }

  // --- the options of a document, set before a start
  int GetCompress() override { return m_compress; }
  void SetCompress(int compress) { m_compress = compress; }
  // The KEL_File open mode of a native report file.
  uint32_t GetFileFlags() const { return m_fileFlags; }
  void SetFileFlags(uint32_t flags) { m_fileFlags = flags; }
  int IsFilterActive() const { return m_filterActive; }
  void SetFilterActive(int active) { m_filterActive = active; }

 protected:
  explicit KEL_ReportThread(const KEL_ReportThreadTexts& texts);
  // Every derived thread calls it in its destructor: stops a running job
  // and collects the thread before the members it uses go.
  void EndThread();

  // 1 when no job was started yet; else 0 and the report
  // "<name>::<method>: export manager is already running.".
  int IsIdle(const char* method);
  // Starts the thread of a job: progress 0, `status`, state 11 and
  // `operation` (none: unchanged). 1 when it runs; 0 (status "Error",
  // state 0, the report `threadError`) when it cannot start.
  int Begin(const char* operation, const char* status, const char* threadError);
  // An export of `type` to `path` or (with `list`) into `list`; a database
  // save (mode 16) or load (mode 8) of report `reportId` with `manager`.
  // The caller checked IsIdle first.
  int BeginExport(int64_t type, const char* path, KEL_StringList* list);
  int BeginDatabase(KEL_SqlManager* manager, uint32_t reportId, uint32_t mode);

  // The job, on the thread; 1 when it succeeded. By default: no report
  // fails; a database job runs RunDatabase; an export type the thread does
  // not write to that kind of output fails with "<name>: invalid report
  // type - N"; else WriteDocument.
  virtual int Run();
  virtual int HasReport() const { return 1; }
  virtual int RunDatabase(KEL_SqlManager* /*manager*/, uint32_t /*mode*/,
                          uint32_t /*reportId*/) {
    return 0;
  }
  // Writes the document of `type` to `path`, or into GetList() when there
  // is one (`path` is then empty).
  virtual int WriteDocument(uint32_t /*type*/, const char* /*path*/) { return 0; }
  // The status text of a job that did not succeed.
  virtual const char* FailText() { return KEL_ExportFailText(this); }
  // The status text of a job that succeeded.
  virtual std::string SuccessText() { return "Operation Successfully Completed"; }
  // Called as the job ends, before its final state is set (1 succeeded).
  virtual void OnEnd(int /*ok*/) {}

  KEL_StringList* GetList() const { return m_list; }
  const KEL_ReportThreadTexts& Texts() const { return m_texts; }

 private:
  uint32_t ThreadFunc() final;

  KEL_ReportThreadTexts m_texts;
  std::atomic<uint32_t> m_progress{0};
  std::atomic<uint32_t> m_state{10};
  mutable std::mutex m_textLock;  // guards m_status
  std::string m_status;
  const char* m_operation;
  int64_t m_type = 0xFFFFFFFFu;
  std::string m_path;
  KEL_StringList* m_list = nullptr;       // borrowed
  KEL_SqlManager* m_dbManager = nullptr;  // borrowed
  uint32_t m_mode = 0xFFFFFFFFu;
  uint32_t m_reportId = 0xFFFFFFFFu;
  int m_compress = 0;
  uint32_t m_fileFlags = 1556;
  int m_filterActive = 0;
};

// The thread of one report type: takes the report as a job starts.
template <class Report>
class KEL_ReportThreadOf : public KEL_ReportThread {
 public:
  // Starts an export of `report` (borrowed until the state leaves 11) as
  // `type` to `path`, or into `list` (borrowed too) for the types the
  // reporter writes into a list. 0 when not idle ("<name>::StartExport:
  // export manager is already running.", nothing changed) or when the
  // thread cannot start (the reporter's thread error).
  int StartExport(Report* report, uint32_t type, const char* path) {
    return StartFile(report, type, path);
  }
  int StartExport(Report* report, uint32_t type, KEL_StringList* list) {
    return StartList(report, type, list);
  }
  // Starts a database save (mode 16) of `report` or a load of report
  // `reportId` into it (mode 8), for a reporter that runs them. 0 when not
  // idle or when the thread cannot start.
  int StartProcess(KEL_SqlManager* manager, Report* report, uint32_t reportId, uint32_t mode) {
    return StartDatabase(manager, report, reportId, mode);
  }

 protected:
  using KEL_ReportThread::KEL_ReportThread;

  // 0 when not idle ("<name>::StartExport: export manager is already
  // running.", nothing changed) or when the thread cannot start.
  int StartFile(Report* report, uint32_t type, const char* path) {
    if (!IsIdle("StartExport")) return 0;
    m_report = report;
    return BeginExport(type, path, nullptr);
  }
  int StartList(Report* report, uint32_t type, KEL_StringList* list) {
    if (!IsIdle("StartExport")) return 0;
    m_report = report;
    return BeginExport(type, nullptr, list);
  }
  int StartDatabase(KEL_SqlManager* manager, Report* report, uint32_t reportId, uint32_t mode) {
    if (!IsIdle(Texts().dbStartName)) return 0;
    m_report = report;
    return BeginDatabase(manager, reportId, mode);
  }
  int HasReport() const override { return m_report != nullptr; }

  Report* m_report = nullptr;  // borrowed
};
