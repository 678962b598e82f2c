#pragma once
// Saves the action list of a synchronisation preview report as an HTML
// page, a text file or a CSV file, on a thread of its own that the
// progress dialog polls.
//
// Calling order (the preview window): construct, StartExport, follow the
// progress until the status leaves 11 (1 written, 0 failed), destroy. One
// exporter serves one export: it never returns to 10, so a second
// StartExport is refused.
//
// Files are written on the report exporter frame: lines go to a temporary
// file beside the target that replaces it only when the document is
// complete, so a failure (an unknown type included) leaves a file already
// at the path as it was. Names are escaped in HTML (the page declares
// UTF-8) and quoted where needed in CSV; lines are never cut (the HTML
// table shortens paths to 60 characters for display, before escaping).
// Compressed copies are listed under their plain names as copies. Actions
// of types 0, 5 and 7 give no text or CSV line and an empty HTML line.
//
// A stop (the progress dialog's Stop, or the destructor of a running
// exporter) ends the listing after the action being written and fails the
// export: the target stays as it was.
//
// Threads: the export thread reads the report, which must not change during
// the export (the scan has ended); progress and status are atomics, the
// status text is copied under a lock.

#include <cstdint>

#include "core/report/KEL_PreviewExporter.h"

class KEL_SyncReport;

enum : uint32_t {
  KEL_SYNC_EXPORT_HTML = KEL_PREVIEW_EXPORT_HTML,
  KEL_SYNC_EXPORT_TEXT = KEL_PREVIEW_EXPORT_TEXT,
  KEL_SYNC_EXPORT_CSV = KEL_PREVIEW_EXPORT_CSV,
};

// The three documents. `reporter` gives the stop event and takes the
// progress (none: neither).
class KEL_SyncExporterHtml : public KEL_PreviewHtmlOf<KEL_SyncReport> {
 public:
  using KEL_PreviewHtmlOf::KEL_PreviewHtmlOf;

 protected:
  int WriteHeader() override;
  int WriteActions() override;
};

// `csv` 0 aligned text, 1 CSV.
class KEL_SyncExporterText : public KEL_PreviewTextOf<KEL_SyncReport> {
 public:
  using KEL_PreviewTextOf::KEL_PreviewTextOf;

 protected:
  int WriteActions() override;
};

class KEL_SyncExporter final
    : public KEL_PreviewExporterFor<KEL_SyncReport, KEL_SyncExporterHtml, KEL_SyncExporterText> {
 public:
  KEL_SyncExporter() : KEL_PreviewExporterFor("KEL_SyncExporter", "Cannot start process thread") {}
  // Stops a running export and waits for its thread.
  ~KEL_SyncExporter() override { StopAll(); }
};
