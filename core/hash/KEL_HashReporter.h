#pragma once
// Exports a hash list on a thread of its own, followed by a progress
// dialog or waited for by the automatic report of a run.
//
// Formats: 0 HTML, 1 text, 2 CSV, 6 the bare digest list (valid digests
// only, sorted ascending, duplicates kept, every record whatever its
// selected flag). Every format is written through the export frame's file
// output: a failed or refused export leaves a file already at the target
// exactly as it was.
//
// A reporter serves one export: status 10 before, 11 while it runs, then 1
// (written) or 0 (failed); a second StartExport is refused.
//
// Threads: progress, status and texts are written by the export thread and
// read from any thread; the report must not change during the export.

#include <cstdint>

#include "core/report/KEL_ReportThread.h"

class KEL_HashReport;

enum : uint32_t {
  KEL_HASH_EXPORT_HTML = 0,
  KEL_HASH_EXPORT_TEXT = 1,
  KEL_HASH_EXPORT_CSV = 2,
  KEL_HASH_EXPORT_DIGESTS = 6,
};

class KEL_HashReporter : public KEL_ReportThreadOf<KEL_HashReport> {
 public:
  KEL_HashReporter();
  ~KEL_HashReporter() override;

  // StartExport (to a file) as the frame's.

 protected:
  int WriteDocument(uint32_t type, const char* path) override;

 private:
};
