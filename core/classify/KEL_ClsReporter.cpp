/*
 * Sends a run of the reporter thread to the report: a database mode goes to its table save or
 * load, a document type to the matching exporter or to the native file, each handed this reporter.
 */
#include "core/classify/KEL_ClsReporter.h"

#include "core/classify/KEL_ClsExporter.h"
#include "core/classify/KEL_ClsReport.h"

namespace {

constexpr KEL_ReportThreadTexts kTexts = {
    .name = "KEL_ClsReporter",
    .threadError = "Cannot start update thread",
    .dbType = KEL_CLS_EXPORT_DATABASE,
    .fileTypes = KEL_ReportTypes({KEL_CLS_EXPORT_HTML, KEL_CLS_EXPORT_TEXT, KEL_CLS_EXPORT_CSV,
                                  KEL_CLS_EXPORT_NATIVE}),
};

}  // namespace

KEL_ClsReporter::KEL_ClsReporter() : KEL_CategoryReporterOf(kTexts) {}

// The thread has to end here, while this object is still whole: a worker running on past this
// destructor could no longer reach the overrides below.
KEL_ClsReporter::~KEL_ClsReporter() { EndThread(); }

int KEL_ClsReporter::RunDatabase(KEL_SqlManager* manager, uint32_t mode, uint32_t reportId) {
  // A database save or load runs to its end: it is not stopped half-way.
  switch (mode) {
    case KEL_CLS_DB_SAVE: return m_report->Save(manager, this);
    case KEL_CLS_DB_LOAD: return m_report->Load(manager, this, reportId, 1);
    default: return 0;
  }
}

int KEL_ClsReporter::WriteDocument(uint32_t type, const char* path) {
  switch (type) {
    case KEL_CLS_EXPORT_HTML: return KEL_ClsExporterHtml(this).Export(m_report, path);
    case KEL_CLS_EXPORT_TEXT: return KEL_ClsExporterText(this).Export(m_report, path);
    case KEL_CLS_EXPORT_CSV: return KEL_ClsExporterCsv(this).Export(m_report, path);
    // Takes the native type and any value not listed above.
    default: return m_report->Save(path, this);
  }
}
