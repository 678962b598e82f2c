#pragma once
// The thread that writes a duplicate report somewhere or reads it back
// while the GUI follows it through the progress interface: an HTML, text
// or CSV document (export types 0, 1, 2), the native report file (3), or
// the report database (mode 16 saves, mode 8 loads).
//
// States: 10 idle, 11 running, 1 completed, 0 failed. A start is accepted
// only while idle, so one reporter serves one operation; the caller polls
// until the state leaves 11 and then destroys it.
//
// Nothing is ever deleted at the output path: documents and the native
// file are written through a temporary file that replaces the target only
// on success, so a failure leaves a file already there as it was.
//
// Threads: the owner sets the options, starts, polls and destroys; the
// worker thread updates progress, state and status text, which the owner
// may read at any time. The report, the SQL manager and the category table
// are borrowed and must not change while the thread runs.

#include <cstddef>
#include <cstdint>

#include "core/classify/KEL_CategoryReporterOf.h"
#include "core/classify/KEL_ExportCats.h"
#include "core/classify/libcls.h"
#include "core/report/KEL_ReportThread.h"
#include "platform/containers/KEL_List.h"
#include "platform/containers/KEL_NameHashTable.h"

class KEL_DupReport;
class KEL_SqlManager;

enum : uint32_t {
  KEL_DUP_EXPORT_HTML = 0,
  KEL_DUP_EXPORT_TEXT = 1,
  KEL_DUP_EXPORT_CSV = 2,
  KEL_DUP_EXPORT_NATIVE = 3,
  KEL_DUP_DB_LOAD = KEL_REPORT_DB_LOAD,
  KEL_DUP_DB_SAVE = KEL_REPORT_DB_SAVE,
};

class KEL_DupReporter : public KEL_CategoryReporterOf<KEL_DupReport> {
 public:
  KEL_DupReporter();
  ~KEL_DupReporter() override;

  // StartExport (types 0 to 3, to a file; "Cannot start update thread"
  // when no thread starts) and StartProcess as the frame's.

  // --- options, set before a start
  uint32_t GetMaxSet() const { return m_maxSet; }
  void SetMaxSet(uint32_t count) { m_maxSet = count; }
  uint32_t GetFilteredSets() const { return m_filteredSets; }
  void SetFilteredSets(uint32_t count) { m_filteredSets = count; }
  uint64_t GetMaxFilteredSpace() const { return m_maxFilteredSpace; }
  void SetMaxFilteredSpace(uint64_t space) { m_maxFilteredSpace = space; }

 protected:
  int RunDatabase(KEL_SqlManager* manager, uint32_t mode, uint32_t reportId) override;
  int WriteDocument(uint32_t type, const char* path) override;

 private:
  uint32_t m_maxSet = 1000;
  uint32_t m_filteredSets = 0;
  uint64_t m_maxFilteredSpace = 0;
};
