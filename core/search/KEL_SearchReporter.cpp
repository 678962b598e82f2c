/*
 * Connects the reporter thread to the search report: database runs and native files go to the
 * report's own Save and Load, the other formats to a KEL_SearchExporter. The reporter passes
 * itself along so that the work can report progress to it.
 */
#include "core/search/KEL_SearchReporter.h"

#include "core/search/KEL_SearchExporter.h"
#include "core/search/KEL_SearchReport.h"
#include "platform/report/KEL_Report.h"

namespace {

// A search reporter names no operation of its own.
constexpr KEL_ReportThreadTexts kTexts = {
    .name = "KEL_SearchReporter",
    .idleOperation = "Operation",
    .exportOperation = "Operation",
    .loadOperation = "Operation",
    .dbThreadError = "Cannot start process thread",
    .dbStartName = "StartProcess",
    .dbType = KEL_SEARCH_EXPORT_DATABASE,
    .fileTypes = KEL_ReportTypes({KEL_SEARCH_EXPORT_HTML, KEL_SEARCH_EXPORT_TEXT, KEL_SEARCH_EXPORT_CSV,
                                  KEL_SEARCH_EXPORT_NATIVE, KEL_SEARCH_EXPORT_LIST}),
    .listTypes = KEL_ReportTypes({KEL_SEARCH_EXPORT_HTML, KEL_SEARCH_EXPORT_TEXT, KEL_SEARCH_EXPORT_CSV,
                                  KEL_SEARCH_EXPORT_LIST}),
};

}  // namespace

KEL_SearchReporter::KEL_SearchReporter() : KEL_ReportThreadOf(kTexts) {}

// The thread is ended here and not left to the base class, because it calls the overrides below,
// which are gone once this destructor has finished.
KEL_SearchReporter::~KEL_SearchReporter() { EndThread(); }

int KEL_SearchReporter::RunDatabase(KEL_SqlManager* manager, uint32_t mode, uint32_t reportId) {
  switch (mode) {
    case KEL_SEARCH_DB_SAVE: return m_report->Save(manager, this);
    case KEL_SEARCH_DB_LOAD: return m_report->Load(manager, this, reportId);
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_SearchReporter: invalid database mode - %ld",
                 static_cast<long>(mode));
      return 0;
  }
}

// When a string list is set, the exporter fills it and the path is not used. The native form is
// left out of listTypes above, as it can only go to a file.
int KEL_SearchReporter::WriteDocument(uint32_t type, const char* path) {
  if (type == KEL_SEARCH_EXPORT_NATIVE) return m_report->Save(path, this);
  KEL_SearchExporter exporter(this, static_cast<KEL_SearchExporter::Format>(type));
  return GetList() ? exporter.Export(m_report, GetList()) : exporter.Export(m_report, path);
}
