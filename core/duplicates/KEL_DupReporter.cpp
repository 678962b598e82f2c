/*
 * Carries out one save, load or export of a duplicate report for the thread frame in the base
 * class: each override picks the call by its mode or type and passes that call's result back.
 */
#include "core/duplicates/KEL_DupReporter.h"

#include "core/duplicates/KEL_DupExporter.h"
#include "core/duplicates/KEL_DupReport.h"

namespace {

constexpr KEL_ReportThreadTexts kTexts = {
    .name = "KEL_DupReporter",
    .exportStatus = "Exporting Report, Please Wait ...",
    .threadError = "Cannot start update thread",
    .fileTypes = KEL_ReportTypes({KEL_DUP_EXPORT_HTML, KEL_DUP_EXPORT_TEXT, KEL_DUP_EXPORT_CSV,
                                  KEL_DUP_EXPORT_NATIVE}),
};

}  // namespace

KEL_DupReporter::KEL_DupReporter() : KEL_CategoryReporterOf(kTexts) {}

// Stops the thread here, while this class's overrides still exist; once the base destructor runs,
// virtual calls no longer reach them.
KEL_DupReporter::~KEL_DupReporter() { EndThread(); }

int KEL_DupReporter::RunDatabase(KEL_SqlManager* manager, uint32_t mode, uint32_t reportId) {
  switch (mode) {
    case KEL_DUP_DB_SAVE: return m_report->Save(manager);
    case KEL_DUP_DB_LOAD: return m_report->Load(manager, reportId);
    default: return 0;
  }
}

int KEL_DupReporter::WriteDocument(uint32_t type, const char* path) {
  switch (type) {
    case KEL_DUP_EXPORT_HTML: return KEL_DupExporterHtml(this).Export(m_report, path);
    case KEL_DUP_EXPORT_TEXT: return KEL_DupExporterText(this).Export(m_report, path);
    case KEL_DUP_EXPORT_CSV: return KEL_DupExporterCsv(this).Export(m_report, path);
    default: return m_report->Save(path, this);
  }
}
