#pragma once
// The thread that writes a disk-space report somewhere or reads it back
// while its owner follows it through the progress interface: an HTML, text
// or CSV document (export types 0, 1, 2) into a file or a string list (an
// e-mail body), the native report file (3, files only), or the report
// database (StartProcess: mode 16 saves, mode 8 loads).
//
// States: 10 idle, 11 running, 1 completed, 0 failed. A start is accepted
// only while idle, so one reporter serves one job. A stop asked during an
// export fails it once the document is written (the document is thrown
// away); a database save or load runs to its end.
//
// Nothing is ever deleted at the output path: documents and the native
// file are written through a temporary file that replaces the target only
// on success, so a failure leaves a file already there as it was.
//
// Threads: the owner sets the options, starts, polls and destroys; the
// worker thread updates progress, state and status text, which the owner
// may read at any time. The report, the string list and the SQL manager
// are borrowed and must not be used by others until the state leaves 11.

#include <cstddef>
#include <cstdint>

#include "core/classify/KEL_CategoryReporterOf.h"
#include "core/classify/KEL_ExportCats.h"
#include "core/classify/libcls.h"
#include "core/diskspace/KEL_SizeTree.h"
#include "core/report/KEL_ReportThread.h"
#include "platform/containers/KEL_List.h"
#include "platform/containers/KEL_NameHashTable.h"

class KEL_SizeReport;
class KEL_SqlManager;
class KEL_StringList;

enum : uint32_t {
  KEL_SIZE_EXPORT_HTML = 0,
  KEL_SIZE_EXPORT_TEXT = 1,
  KEL_SIZE_EXPORT_CSV = 2,
  KEL_SIZE_EXPORT_NATIVE = 3,
  KEL_SIZE_EXPORT_DATABASE = 4,
  KEL_SIZE_DB_LOAD = KEL_REPORT_DB_LOAD,
  KEL_SIZE_DB_SAVE = KEL_REPORT_DB_SAVE,
};

class KEL_SizeReporter : public KEL_CategoryReporterOf<KEL_SizeReport> {
 public:
  KEL_SizeReporter();
  ~KEL_SizeReporter() override;
  KEL_SizeReporter(const KEL_SizeReporter&) = delete;
  KEL_SizeReporter& operator=(const KEL_SizeReporter&) = delete;

  uint32_t GetProgressValue() { return GetProgress(); }

  // StartExport (types 0 to 3 to a file, 0 to 2 into a list) and
  // StartProcess as the frame's.
  // Waits until the job has ended, polling every `pollMs`; the final state.
  // With `stop` (a task's stop event) the wait also ends when it is set:
  // the job is then stopped and joined (an export keeps the old target)
  // and the result is 17, whatever the job did.
  uint32_t WaitForEnd(uint32_t pollMs, KEL_Event* stop = nullptr);

  // --- options, set before a start
  uint32_t GetExportLevels() const { return m_exportLevels; }
  void SetExportLevels(uint32_t levels) { m_exportLevels = levels; }
  uint32_t GetFilesPerDir() const { return m_filesPerDir; }
  void SetFilesPerDir(uint32_t count) { m_filesPerDir = count; }

 protected:
  int RunDatabase(KEL_SqlManager* manager, uint32_t mode, uint32_t reportId) override;
  int WriteDocument(uint32_t type, const char* path) override;

 private:
  uint32_t m_exportLevels = KEL_SIZE_NO_LIMIT;
  uint32_t m_filesPerDir = KEL_SIZE_NO_LIMIT;
};
