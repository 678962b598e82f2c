#pragma once
// The thread that writes a classification report somewhere or reads it
// back while the GUI follows it through the progress interface: an HTML,
// text or CSV document (export types 0, 1, 2), the native report file (3),
// or the report database (type 4: mode 16 saves, mode 8 loads).
//
// States: 10 idle, 11 running, 1 completed, 0 failed. A start is accepted
// only while idle, so one reporter serves one run. A stop ends the
// listings of an export early and fails it (the cut document is thrown
// away); a database save or load runs to its end.
//
// Nothing is ever deleted at the output path: documents and the native
// file are written through a temporary file that replaces the target only
// on success, so a failure leaves a file already there as it was.
//
// Threads: the owner sets the options, starts, polls and destroys; the
// worker thread updates progress, state and status text, which the owner
// may read at any time.

#include <cstddef>
#include <cstdint>

#include "core/classify/KEL_CategoryReporterOf.h"
#include "core/classify/KEL_ExportCats.h"
#include "core/classify/libcls.h"
#include "core/report/KEL_ReportThread.h"
#include "platform/containers/KEL_List.h"
#include "platform/containers/KEL_NameHashTable.h"

class KEL_ClsReport;
class KEL_SqlManager;

enum : uint32_t {
  KEL_CLS_EXPORT_HTML = 0,
  KEL_CLS_EXPORT_TEXT = 1,
  KEL_CLS_EXPORT_CSV = 2,
  KEL_CLS_EXPORT_NATIVE = 3,
  KEL_CLS_EXPORT_DATABASE = 4,
  KEL_CLS_DB_LOAD = KEL_REPORT_DB_LOAD,
  KEL_CLS_DB_SAVE = KEL_REPORT_DB_SAVE,
};

class KEL_ClsReporter : public KEL_CategoryReporterOf<KEL_ClsReport> {
 public:
  KEL_ClsReporter();
  ~KEL_ClsReporter() override;

  // StartExport (types 0 to 3, to a file) and StartProcess as the frame's.

  // --- options, set before a start
  uint32_t GetExportLevels() const { return m_exportLevels; }
  void SetExportLevels(uint32_t levels) { m_exportLevels = levels; }
  uint32_t GetFilesPerClass() const { return m_filesPerClass; }
  void SetFilesPerClass(uint32_t count) { m_filesPerClass = count; }

 protected:
  int RunDatabase(KEL_SqlManager* manager, uint32_t mode, uint32_t reportId) override;
  int WriteDocument(uint32_t type, const char* path) override;

 private:
  uint32_t m_exportLevels = 0xFFFFFFFFu;
  uint32_t m_filesPerClass = 0xFFFFFFFFu;
};
