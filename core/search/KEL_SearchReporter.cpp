#include "core/search/KEL_SearchReporter.h"

#include "core/search/KEL_SearchExporter.h"
#include "core/search/KEL_SearchReport.h"
#include "core/tasks/KEL_ProcessState.h"
#include "platform/report/KEL_Report.h"

namespace {
constexpr const char* kSourceName = "KEL_SearchReporter";
}  // namespace

KEL_SearchReporter::KEL_SearchReporter() = default;

KEL_SearchReporter::~KEL_SearchReporter() {
  StopAll();
  // The thread must have ended before the members it uses go.
  Unlock(kSourceName);
}

std::string KEL_SearchReporter::GetStatusString() {
  std::lock_guard<std::mutex> lock(m_textLock);
  return m_status;
}

void KEL_SearchReporter::SetStatusString(const char* text) {
  std::lock_guard<std::mutex> lock(m_textLock);
  m_status = text ? text : "";
  if (m_status.size() > 255) m_status.resize(255);
}

int KEL_SearchReporter::Begin(const char* status, const char* failure) {
  m_progress.store(0);
  SetStatusString(status);
  m_state.store(KEL_STATE_RUNNING);
  if (Lock()) return 1;
  KEL_REPORT(KEL_LEVEL_ERROR, "%s", failure);
  SetStatusString("Error");
  m_state.store(KEL_STATE_FAILED);
  return 0;
}

int KEL_SearchReporter::StartExport(KEL_SearchReport* report, uint32_t type, const char* path) {
  if (m_state.load() != KEL_STATE_PENDING) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchReporter::StartExport: export manager is already running.");
    return 0;
  }
  m_report = report;
  m_type = type;
  m_path = path ? path : "";
  m_list = nullptr;
  m_manager = nullptr;
  return Begin("Export In Progress, Please Wait ...", "Cannot start export thread");
}

int KEL_SearchReporter::StartExport(KEL_SearchReport* report, uint32_t type,
                                    KEL_StringList* list) {
  if (m_state.load() != KEL_STATE_PENDING) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchReporter::StartExport: export manager is already running.");
    return 0;
  }
  m_report = report;
  m_type = type;
  m_path.clear();
  m_list = list;
  m_manager = nullptr;
  return Begin("Export In Progress, Please Wait ...", "Cannot start export thread");
}

int KEL_SearchReporter::StartProcess(KEL_SqlManager* manager, KEL_SearchReport* report,
                                     uint32_t reportId, uint32_t mode) {
  if (m_state.load() != KEL_STATE_PENDING) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchReporter::StartProcess: export manager is already running.");
    return 0;
  }
  m_manager = manager;
  m_report = report;
  m_reportId = reportId;
  m_mode = mode;
  m_type = KEL_SEARCH_EXPORT_DATABASE;
  m_list = nullptr;
  m_path.clear();
  return Begin(mode == KEL_SEARCH_DB_LOAD ? "Loading Report, Please Wait ..."
                                          : "Exporting Report, Please Wait ...",
               "Cannot start process thread");
}

int KEL_SearchReporter::StopAll() {
  if (m_state.load() == KEL_STATE_RUNNING) Unlock(kSourceName);
  return 1;
}

int KEL_SearchReporter::Run() {
  if (!m_report) return 0;
  if (m_manager) {
    switch (m_mode) {
      case KEL_SEARCH_DB_SAVE: return m_report->Save(m_manager, this);
      case KEL_SEARCH_DB_LOAD: return m_report->Load(m_manager, this, m_reportId);
      default:
        KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchReporter: invalid database mode - %ld",
                   static_cast<long>(m_mode));
        return 0;
    }
  }
  switch (m_type) {
    case KEL_SEARCH_EXPORT_HTML:
    case KEL_SEARCH_EXPORT_TEXT:
    case KEL_SEARCH_EXPORT_CSV:
    case KEL_SEARCH_EXPORT_LIST: {
      KEL_SearchExporter exporter(this, static_cast<KEL_SearchExporter::Format>(m_type));
      return m_list ? exporter.Export(m_report, m_list) : exporter.Export(m_report, m_path.c_str());
    }
    case KEL_SEARCH_EXPORT_NATIVE:
      if (!m_list) return m_report->Save(m_path.c_str(), this);
      break;
    default: break;
  }
  KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchReporter: invalid report type - %ld",
             static_cast<long>(m_type));
  return 0;
}

uint32_t KEL_SearchReporter::ThreadFunc() {
  // Every file export goes through a temporary file that replaces the
  // target only on success: a failure leaves a file already at the path as
  // it was, so nothing is deleted here.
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
