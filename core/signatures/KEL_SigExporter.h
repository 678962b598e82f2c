#pragma once
// The documents of signature sets, each in HTML, text and CSV:
//  - KEL_SigExporter: a stored set, its summary and its data file record by
//    record (size, digest or "NA" for an empty file, full path);
//  - KEL_SigReporter: the change report of a verification, the summary and
//    the change list of the engine's change output, oldest change first.
//
// Calling order (the signature windows): construct, StartExport with an
// engine whose list holds the set, poll GetProcessStatus until it leaves 11
// (1 written, 0 failed), destroy (which stops a running export). A finished
// object keeps its status, so a second StartExport is refused.
//
// Files are written through a temporary file beside the target that
// replaces it only when the document is complete: a failed export leaves a
// file already at the path as it was. A stop request ends the listing at the
// next record or change and fails the export: the target stays as it was. Paths are escaped in HTML (UTF-8 documents) and quoted
// when needed in CSV.
//
// Threads: one thread per export. A stored-set export reads the data file
// through its own storage, so it may run beside a verification of the set;
// a change report reads the change list and "Results" of an engine whose run
// has stopped.

#include <cstdint>

#include "core/report/KEL_ReportThread.h"

class KEL_SigManager;

// What the two threads share: the start, the stop, the status and the
// progress; the document comes from KEL_SigWriteDocument.
class KEL_SigExportThread : public KEL_ReportThread {
 public:
  // Exports set `id` of `manager` (borrowed) as `type` (0 HTML, 1 text,
  // 2 CSV) to `path`. 0 when not idle ("<class>::StartExport: export manager
  // is already running.") or when the thread cannot start.
  int StartExport(KEL_SigManager* manager, int32_t id, int32_t type, const char* path);

 protected:
  // `changes`: 0 stored-set documents, 1 change reports.
  KEL_SigExportThread(const KEL_ReportThreadTexts& texts, int changes);
  int WriteDocument(uint32_t type, const char* path) override;

  int m_changes;

 private:
  int32_t m_signatureId = -1;
  KEL_SigManager* m_manager = nullptr;
};

class KEL_SigExporter : public KEL_SigExportThread {
 public:
  KEL_SigExporter();
  ~KEL_SigExporter() override { EndThread(); }
};

class KEL_SigReporter : public KEL_SigExportThread {
 public:
  KEL_SigReporter();
  ~KEL_SigReporter() override { EndThread(); }
};

// Writes one document: `changes` 0 a stored set, 1 a change report;
// `format` 0 HTML, 1 text, 2 CSV. `reporter` is borrowed for its stop event
// and progress. 1 when the document was written.
int KEL_SigWriteDocument(KEL_ExportReporter* reporter, int changes, int32_t format,
                         KEL_SigManager* manager, int32_t id, const char* path);

// The six document writers, one Export each (made on the export thread).
template <int kChanges, int kFormat>
class KEL_SigDocWriter {
 public:
  explicit KEL_SigDocWriter(KEL_ExportReporter* reporter) : m_reporter(reporter) {}
  int Export(KEL_SigManager* manager, int32_t id, const char* path) {
    return KEL_SigWriteDocument(m_reporter, kChanges, kFormat, manager, id, path);
  }

 private:
  KEL_ExportReporter* m_reporter;
};
using KEL_SigExporterHtml = KEL_SigDocWriter<0, 0>;
using KEL_SigExporterText = KEL_SigDocWriter<0, 1>;
using KEL_SigExporterCsv = KEL_SigDocWriter<0, 2>;
using KEL_SigReporterHtml = KEL_SigDocWriter<1, 0>;
using KEL_SigReporterText = KEL_SigDocWriter<1, 1>;
using KEL_SigReporterCsv = KEL_SigDocWriter<1, 2>;
