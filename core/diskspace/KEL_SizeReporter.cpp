/*
 * Supplies the disk-space part of the report thread: the export types it accepts, the database and
 * document work the worker runs through the two overrides, and a polling wait for the owner.
 */
#include "core/diskspace/KEL_SizeReporter.h"

#include <chrono>
#include <thread>

#include "core/base/KEL_ProcessState.h"
#include "core/classify/KEL_ExportCats.h"
#include "core/diskspace/KEL_SizeExporter.h"
#include "core/diskspace/KEL_SizeReport.h"
#include "platform/sync/KEL_Wait.h"

namespace {

// The native type is missing from listTypes because WriteDocument saves it straight to a path,
// without looking at the string list.
constexpr KEL_ReportThreadTexts kTexts = {
    .name = "KEL_SizeReporter",
    .exportStatus = "Exporting Report, Please Wait ...",
    .dbType = KEL_SIZE_EXPORT_DATABASE,
    .fileTypes = KEL_ReportTypes({KEL_SIZE_EXPORT_HTML, KEL_SIZE_EXPORT_TEXT, KEL_SIZE_EXPORT_CSV,
                                  KEL_SIZE_EXPORT_NATIVE}),
    .listTypes = KEL_ReportTypes({KEL_SIZE_EXPORT_HTML, KEL_SIZE_EXPORT_TEXT, KEL_SIZE_EXPORT_CSV}),
};

}  // namespace

KEL_SizeReporter::KEL_SizeReporter() : KEL_CategoryReporterOf(kTexts) {}

// The thread is ended here, while the overrides it runs and the option fields of this class still
// exist.
KEL_SizeReporter::~KEL_SizeReporter() { EndThread(); }

uint32_t KEL_SizeReporter::WaitForEnd(uint32_t pollMs, KEL_Event* stop) {
  while (GetProcessStatus() == KEL_STATE_RUNNING) {
    // Waiting on the stop event doubles as the poll delay, so a stop is noticed at once.
    if (!stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    } else if (stop->Wait(pollMs) == KEL_WAIT_SIGNALLED) {
      StopAll();
      return KEL_STATE_CANCELED;
    }
  }
  // The thread has set its final state; collect it.
  Unlock(kTexts.name);
  return GetProcessStatus();
}

int KEL_SizeReporter::RunDatabase(KEL_SqlManager* manager, uint32_t mode, uint32_t reportId) {
  switch (mode) {
    case KEL_SIZE_DB_SAVE: return m_report->Save(manager, this);
    case KEL_SIZE_DB_LOAD: return m_report->Load(manager, this, reportId);
    default: return 0;
  }
}

int KEL_SizeReporter::WriteDocument(uint32_t type, const char* path) {
  // This test comes first because KEL_SizeExporter handles only the document formats.
  if (type == KEL_SIZE_EXPORT_NATIVE) return m_report->Save(path, this);
  KEL_SizeExporter exporter(this, static_cast<KEL_SizeExporter::Format>(type));
  return GetList() ? exporter.Export(m_report, GetList()) : exporter.Export(m_report, path);
}
