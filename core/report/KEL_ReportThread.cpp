/*
 * Runs one report job on its own thread. BeginExport or BeginDatabase records the job in the
 * members, Begin publishes the running state and starts the thread, and ThreadFunc calls Run,
 * which picks the database or the document path. The job members are written before the start and
 * carry no lock; progress and state are atomic, and the status text has its own mutex.
 */
#include "core/report/KEL_ReportThread.h"

#include "core/base/KEL_ProcessState.h"
#include "platform/report/KEL_Report.h"

KEL_ReportThread::KEL_ReportThread(const KEL_ReportThreadTexts& texts)
    : KEL_ThreadObj(0), m_texts(texts), m_operation(texts.idleOperation) {}

void KEL_ReportThread::EndThread() {
  // StopAll does nothing once the state has left running, though the thread may still be on its
  // last statements, so Unlock below is called without that test.
  StopAll();
  // The thread object's own clean-up runs after the derived destructor,
  // when Run's object is gone: make sure the thread has ended first.
  Unlock(m_texts.name);
}

std::string KEL_ReportThread::GetStatusString() {
  std::lock_guard<std::mutex> lock(m_textLock);
  return m_status;
}

void KEL_ReportThread::SetStatusString(const char* text) {
  std::lock_guard<std::mutex> lock(m_textLock);
  m_status = text ? text : "";
  if (m_status.size() > 255) m_status.resize(255);
}

int KEL_ReportThread::StopAll() {
  if (m_state.load() == KEL_STATE_RUNNING) Unlock(m_texts.name);
  return 1;
}

int KEL_ReportThread::IsIdle(const char* method) {
  if (m_state.load() == KEL_STATE_PENDING) return 1;
  KEL_REPORT(KEL_LEVEL_ERROR, "%s::%s: export manager is already running.", m_texts.name, method);
  return 0;
}

int KEL_ReportThread::Begin(const char* operation, const char* status, const char* threadError) {
  if (operation) m_operation = operation;
  m_progress.store(0);
  SetStatusString(status);
  // The state is set before the start because a short job may finish at once; setting it
  // afterwards would overwrite the final state.
  m_state.store(KEL_STATE_RUNNING);
  if (Lock()) return 1;
  KEL_REPORT(KEL_LEVEL_ERROR, "%s", threadError);
  SetStatusString("Error");
  m_state.store(KEL_STATE_FAILED);
  return 0;
}

int KEL_ReportThread::BeginExport(int64_t type, const char* path, KEL_StringList* list) {
  m_type = type;
  m_path = path ? path : "";
  m_list = list;
  // Run takes the database path whenever a manager is set, so an export must clear it.
  m_dbManager = nullptr;
  const char* error = list ? m_texts.listThreadError : nullptr;
  return Begin(m_texts.exportOperation, m_texts.exportStatus, error ? error : m_texts.threadError);
}

int KEL_ReportThread::BeginDatabase(KEL_SqlManager* manager, uint32_t reportId, uint32_t mode) {
  m_dbManager = manager;
  m_reportId = reportId;
  m_mode = mode;
  // With a null manager Run falls through to the type check, where the default 0xFFFFFFFF is
  // outside 0 to 31 and fails the job.
  m_type = m_texts.dbType;
  m_path.clear();
  m_list = nullptr;
  const bool load = mode == KEL_REPORT_DB_LOAD;
  return Begin(load ? m_texts.loadOperation : m_texts.exportOperation,
               load ? "Loading Report, Please Wait ..." : "Exporting Report, Please Wait ...",
               m_texts.dbThreadError ? m_texts.dbThreadError : m_texts.threadError);
}

int KEL_ReportThread::Run() {
  if (!HasReport()) {
    if (m_texts.reportMissing) KEL_REPORT(KEL_LEVEL_ERROR, "%s: no report", m_texts.name);
    return 0;
  }
  if (m_dbManager) return RunDatabase(m_dbManager, m_mode, m_reportId);
  const uint32_t types = m_list ? m_texts.listTypes : m_texts.fileTypes;
  // The range is tested first because shifting a 32-bit mask by 32 or more is undefined. Types {0,
  // 1, 2} give mask 7: type 2 passes, type 3 does not.
  if (m_type >= 0 && m_type < 32 && ((types >> m_type) & 1u))
    return WriteDocument(static_cast<uint32_t>(m_type), m_path.c_str());
  KEL_REPORT(KEL_LEVEL_ERROR, "%s: invalid report type - %ld", m_texts.name,
             static_cast<long>(m_type));
  return 0;
}

uint32_t KEL_ReportThread::ThreadFunc() {
  // Every output is written through a temporary file that replaces the
  // target only on success, so a failure has nothing to delete: a file that
  // was at the path before stays as it was.
  if (Run()) {
    m_progress.store(100);
    OnEnd(1);
    SetStatusString(SuccessText().c_str());
    // The final state comes last, so an owner that sees it also finds the progress and status text
    // complete and OnEnd done.
    m_state.store(KEL_STATE_COMPLETED);
    return 1;
  }
  SetStatusString(FailText());
  m_progress.store(0);
  OnEnd(0);
  m_state.store(KEL_STATE_FAILED);
  return 0;
}
