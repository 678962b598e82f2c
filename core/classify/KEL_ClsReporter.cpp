#include "core/classify/KEL_ClsReporter.h"

#include <memory>

#include "core/classify/KEL_ClsExporter.h"
#include "core/classify/KEL_ClsReport.h"
#include "core/tasks/KEL_ProcessState.h"
#include "platform/report/KEL_Report.h"

namespace {
constexpr const char* kSourceName = "KEL_ClsReporter";
}

KEL_ClsReporter::KEL_ClsReporter() = default;

KEL_ClsReporter::~KEL_ClsReporter() {
  StopAll();
  // The thread object's own clean-up runs after this body, when ThreadFunc's
  // object is gone: make sure the thread has ended first.
  Unlock(kSourceName);
}

std::string KEL_ClsReporter::GetStatusString() {
  std::lock_guard<std::mutex> lock(m_textLock);
  return m_status;
}

void KEL_ClsReporter::SetStatusString(const char* text) {
  std::lock_guard<std::mutex> lock(m_textLock);
  m_status = text ? text : "";
  if (m_status.size() > 255) m_status.resize(255);
}

int KEL_ClsReporter::Start(const char* status) {
  m_progress.store(0);
  SetStatusString(status);
  m_state.store(KEL_STATE_RUNNING);
  if (Lock()) return 1;
  KEL_REPORT(KEL_LEVEL_ERROR, "Cannot start update thread");
  SetStatusString("Error");
  m_state.store(KEL_STATE_FAILED);
  return 0;
}

int KEL_ClsReporter::StartExport(KEL_ClsReport* report, uint32_t type, const char* path) {
  if (m_state.load() != KEL_STATE_PENDING) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ClsReporter::StartExport: export manager is already running.");
    return 0;
  }
  m_report = report;
  m_type = type;
  m_path = path ? path : "";
  m_manager = nullptr;
  m_mode = 0xFFFFFFFFu;
  m_reportId = 0xFFFFFFFFu;
  m_operation = "Export";
  return Start("Export In Progress, Please Wait ...");
}

int KEL_ClsReporter::StartProcess(KEL_SqlManager* manager, KEL_ClsReport* report,
                                  uint32_t reportId, uint32_t mode) {
  if (m_state.load() != KEL_STATE_PENDING) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ClsReporter::StartExport: export manager is already running.");
    return 0;
  }
  m_manager = manager;
  m_reportId = reportId;
  m_report = report;
  m_mode = mode;
  m_type = KEL_CLS_EXPORT_DATABASE;
  m_path.clear();
  const bool load = mode == KEL_CLS_DB_LOAD;
  m_operation = load ? "Load" : "Export";
  return Start(load ? "Loading Report, Please Wait ..." : "Exporting Report, Please Wait ...");
}

int KEL_ClsReporter::StopAll() {
  if (m_state.load() == KEL_STATE_RUNNING) Unlock(kSourceName);
  return 1;
}

int KEL_ClsReporter::FillExpCats(tagKEL_CLS_CATEGORY** categories, uint32_t count,
                                 KEL_List<tagKEL_CLS_CATEGORY*>* out, char* caption,
                                 size_t length) {
  KEL_FillExpCats(m_filterActive, categories, count, out, caption, length);
  return 1;
}

int KEL_ClsReporter::Run() {
  if (!m_report) return 0;
  if (m_manager) {
    // A database save or load runs to its end: it is not stopped half-way.
    switch (m_mode) {
      case KEL_CLS_DB_SAVE: return m_report->Save(m_manager, this);
      case KEL_CLS_DB_LOAD: return m_report->Load(m_manager, this, m_reportId, 1);
      default: return 0;
    }
  }
  switch (m_type) {
    case KEL_CLS_EXPORT_HTML: return KEL_ClsExporterHtml(this).Export(m_report, m_path.c_str());
    case KEL_CLS_EXPORT_TEXT: return KEL_ClsExporterText(this).Export(m_report, m_path.c_str());
    case KEL_CLS_EXPORT_CSV: return KEL_ClsExporterCsv(this).Export(m_report, m_path.c_str());
    case KEL_CLS_EXPORT_NATIVE: return m_report->Save(m_path.c_str(), this);
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ClsReporter: invalid report type - %ld",
                 static_cast<long>(m_type));
      return 0;
  }
}

uint32_t KEL_ClsReporter::ThreadFunc() {
  // Every output is written through a temporary file that replaces the
  // target only on success, so a failure has nothing to delete: a file that
  // was at the path before stays as it was.
  if (Run()) {
    m_progress.store(100);
    SetStatusString("Operation Successfully Completed");
    m_state.store(KEL_STATE_COMPLETED);
    return 1;
  }
  SetStatusString(KEL_ExportFailText(this));
  m_progress.store(0);
  m_state.store(KEL_STATE_FAILED);
  return 0;
}
