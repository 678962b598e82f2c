#include "core/diskspace/KEL_SizeReporter.h"

#include <chrono>
#include <thread>

#include "core/classify/KEL_ExportCats.h"
#include "core/diskspace/KEL_SizeExporter.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "core/tasks/KEL_ProcessState.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Wait.h"

namespace {
constexpr const char* kSourceName = "KEL_SizeReporter";
}

KEL_SizeReporter::KEL_SizeReporter() = default;

KEL_SizeReporter::~KEL_SizeReporter() {
  StopAll();
  // The thread object's own clean-up runs after this body, when ThreadFunc's
  // object is gone: make sure the thread has ended first.
  Unlock(kSourceName);
}

std::string KEL_SizeReporter::GetStatusString() {
  std::lock_guard<std::mutex> lock(m_textLock);
  return m_status;
}

void KEL_SizeReporter::SetStatusString(const char* text) {
  std::lock_guard<std::mutex> lock(m_textLock);
  m_status = text ? text : "";
  if (m_status.size() > 255) m_status.resize(255);
}

int KEL_SizeReporter::Refuse() {
  KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SizeReporter::StartExport: export manager is already running.");
  return 0;
}

int KEL_SizeReporter::Start(const char* status) {
  m_progress.store(0);
  SetStatusString(status);
  m_state.store(KEL_STATE_RUNNING);
  if (Lock()) return 1;
  KEL_REPORT(KEL_LEVEL_ERROR, "Cannot start export thread");
  SetStatusString("Error");
  m_state.store(KEL_STATE_FAILED);
  return 0;
}

int KEL_SizeReporter::StartExport(KEL_SizeReport* report, uint32_t type, const char* path) {
  if (m_state.load() != KEL_STATE_PENDING) return Refuse();
  m_report = report;
  m_type = type;
  m_path = path ? path : "";
  m_list = nullptr;
  m_manager = nullptr;
  m_operation = "Export";
  return Start("Exporting Report, Please Wait ...");
}

int KEL_SizeReporter::StartExport(KEL_SizeReport* report, uint32_t type, KEL_StringList* list) {
  if (m_state.load() != KEL_STATE_PENDING) return Refuse();
  m_report = report;
  m_type = type;
  m_path.clear();
  m_list = list;
  m_manager = nullptr;
  m_operation = "Export";
  return Start("Exporting Report, Please Wait ...");
}

int KEL_SizeReporter::StartProcess(KEL_SqlManager* manager, KEL_SizeReport* report,
                                   uint32_t reportId, uint32_t mode) {
  if (m_state.load() != KEL_STATE_PENDING) return Refuse();
  m_manager = manager;
  m_report = report;
  m_reportId = reportId;
  m_mode = mode;
  m_type = KEL_SIZE_EXPORT_DATABASE;
  m_path.clear();
  m_list = nullptr;
  const bool load = mode == KEL_SIZE_DB_LOAD;
  m_operation = load ? "Load" : "Export";
  return Start(load ? "Loading Report, Please Wait ..." : "Exporting Report, Please Wait ...");
}

int KEL_SizeReporter::StopAll() {
  if (m_state.load() == KEL_STATE_RUNNING) Unlock(kSourceName);
  return 1;
}

uint32_t KEL_SizeReporter::WaitForEnd(uint32_t pollMs, KEL_Event* stop) {
  while (m_state.load() == KEL_STATE_RUNNING) {
    if (!stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    } else if (stop->Wait(pollMs) == KEL_WAIT_SIGNALLED) {
      StopAll();
      return KEL_STATE_CANCELED;
    }
  }
  // The thread has set its final state; collect it.
  Unlock(kSourceName);
  return m_state.load();
}

int KEL_SizeReporter::FillExpCats(tagKEL_CLS_CATEGORY** categories, uint32_t count,
                                  KEL_List<tagKEL_CLS_CATEGORY*>* out, char* caption,
                                  size_t length) {
  KEL_FillExpCats(m_filterActive, categories, count, out, caption, length);
  return 1;
}

int KEL_SizeReporter::Run() {
  if (!m_report) return 0;
  if (m_manager) {
    switch (m_mode) {
      case KEL_SIZE_DB_SAVE: return m_report->Save(m_manager, this);
      case KEL_SIZE_DB_LOAD: return m_report->Load(m_manager, this, m_reportId);
      default: return 0;
    }
  }
  if (m_type > KEL_SIZE_EXPORT_CSV && (m_list || m_type != KEL_SIZE_EXPORT_NATIVE)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SizeReporter: invalid report type - %ld",
               static_cast<long>(m_type));
    return 0;
  }
  if (m_type == KEL_SIZE_EXPORT_NATIVE) return m_report->Save(m_path.c_str(), this);
  KEL_SizeExporter exporter(this, static_cast<KEL_SizeExporter::Format>(m_type));
  return m_list ? exporter.Export(m_report, m_list) : exporter.Export(m_report, m_path.c_str());
}

uint32_t KEL_SizeReporter::ThreadFunc() {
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
