#pragma once
// The thread that writes a search report somewhere or reads one back: HTML,
// text, CSV or a plain result list into a file or an in-memory string list,
// the native report file, or the report database (save and load). Windows,
// the automatic report and the e-mail notification start it and poll it.
//
// Calling order: construct; set options; one start; poll GetProcessStatus
// until it leaves 11 (1 succeeded, 0 failed); destroy (which stops a running
// thread). A reporter serves one run: its status never goes back to 10.
//
// Files are written through a temporary file beside the target that
// replaces it only when complete, so a failed export leaves a file already
// at the path as it was. The report must not change while the thread runs.

#include <cstdint>

#include "core/report/KEL_ReportThread.h"

class KEL_SearchReport;
class KEL_SqlManager;
class KEL_StringList;

enum : uint32_t {
  KEL_SEARCH_EXPORT_HTML = 0,
  KEL_SEARCH_EXPORT_TEXT = 1,
  KEL_SEARCH_EXPORT_CSV = 2,
  KEL_SEARCH_EXPORT_NATIVE = 3,
  KEL_SEARCH_EXPORT_DATABASE = 4,
  KEL_SEARCH_EXPORT_LIST = 5,
  KEL_SEARCH_DB_LOAD = KEL_REPORT_DB_LOAD,
  KEL_SEARCH_DB_SAVE = KEL_REPORT_DB_SAVE,
};

class KEL_SearchReporter : public KEL_ReportThreadOf<KEL_SearchReport> {
 public:
  KEL_SearchReporter();
  ~KEL_SearchReporter() override;

  // StartExport as the frame's: `type` 0 HTML, 1 text, 2 CSV, 3 native, 5
  // result list to a file, or 0, 1, 2, 5 into a list ("Cannot start export
  // thread" when no thread starts); StartProcess as the frame's.

  // --- options, set before a start

 protected:
  int RunDatabase(KEL_SqlManager* manager, uint32_t mode, uint32_t reportId) override;
  int WriteDocument(uint32_t type, const char* path) override;

 private:
};
