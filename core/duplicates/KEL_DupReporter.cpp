#include "core/duplicates/KEL_DupReporter.h"

#include "core/duplicates/KEL_DupExporter.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/tasks/KEL_ProcessState.h"
#include "platform/report/KEL_Report.h"

namespace {
constexpr const char* kSourceName = "KEL_DupReporter";
}

KEL_DupReporter::KEL_DupReporter() = default;

KEL_DupReporter::~KEL_DupReporter() {
  StopAll();
  // The thread object's own clean-up runs after this body, when ThreadFunc's
  // object is gone: make sure the thread has ended first.
  Unlock(kSourceName);
}

std::string KEL_DupReporter::GetStatusString() {
  std::lock_guard<std::mutex> lock(m_textLock);
  return m_status;
}

void KEL_DupReporter::SetStatusString(const char* text) {
  std::lock_guard<std::mutex> lock(m_textLock);
  m_status = text ? text : "";
  if (m_status.size() > 255) m_status.resize(255);
}

int KEL_DupReporter::Start(const char* operation, const char* status) {
  m_operation = operation;
  m_progress.store(0);
  SetStatusString(status);
  m_state.store(KEL_STATE_RUNNING);
  if (Lock()) return 1;
  KEL_REPORT(KEL_LEVEL_ERROR, "Cannot start update thread");
  SetStatusString("Error");
  m_state.store(KEL_STATE_FAILED);
  return 0;
}

int KEL_DupReporter::StartExport(KEL_DupReport* report, uint32_t type, const char* path) {
  if (m_state.load() != KEL_STATE_PENDING) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DupReporter::StartExport: export manager is already running.");
    return 0;
  }
  m_report = report;
  m_type = type;
  m_path = path ? path : "";
  m_manager = nullptr;
  m_mode = 0xFFFFFFFFu;
  m_reportId = 0xFFFFFFFFu;
  return Start("Export", "Exporting Report, Please Wait ...");
}

int KEL_DupReporter::StartProcess(KEL_SqlManager* manager, KEL_DupReport* report,
                                  uint32_t reportId, uint32_t mode) {
  if (m_state.load() != KEL_STATE_PENDING) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DupReporter::StartExport: export manager is already running.");
    return 0;
  }
  m_manager = manager;
  m_report = report;
  m_reportId = reportId;
  m_mode = mode;
  m_type = 0xFFFFFFFFu;
  m_path.clear();
  const bool load = mode == KEL_DUP_DB_LOAD;
  return Start(load ? "Load" : "Export",
               load ? "Loading Report, Please Wait ..." : "Exporting Report, Please Wait ...");
}

int KEL_DupReporter::StopAll() {
  if (m_state.load() == KEL_STATE_RUNNING) Unlock(kSourceName);
  return 1;
}

int KEL_DupReporter::FillExpCats(tagKEL_CLS_CATEGORY** categories, uint32_t count,
                                 KEL_List<tagKEL_CLS_CATEGORY*>* out, char* caption,
                                 size_t length) {
  KEL_FillExpCats(m_filterActive, categories, count, out, caption, length);
  return 1;
}

int KEL_DupReporter::Run() {
  if (!m_report) return 0;
  if (m_manager) {
    switch (m_mode) {
      case KEL_DUP_DB_SAVE: return m_report->Save(m_manager);
      case KEL_DUP_DB_LOAD: return m_report->Load(m_manager, m_reportId);
      default: return 0;
    }
  }
  switch (m_type) {
    case KEL_DUP_EXPORT_HTML: return KEL_DupExporterHtml(this).Export(m_report, m_path.c_str());
    case KEL_DUP_EXPORT_TEXT: return KEL_DupExporterText(this).Export(m_report, m_path.c_str());
    case KEL_DUP_EXPORT_CSV: return KEL_DupExporterCsv(this).Export(m_report, m_path.c_str());
    case KEL_DUP_EXPORT_NATIVE: return m_report->Save(m_path.c_str(), this);
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_DupReporter: invalid report type - %ld",
                 static_cast<long>(m_type));
      return 0;
  }
}

uint32_t KEL_DupReporter::ThreadFunc() {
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
