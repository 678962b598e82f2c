#pragma once
// Saves an organiser preview report (the proposed actions, before the user
// lets the organiser act) as an HTML page, a text file or a CSV file, on a
// thread of its own that the progress dialog polls.
//
// Calling order (the preview window): construct, StartExport, follow the
// progress until the status leaves 11 (1 written, 0 failed), destroy. One
// exporter serves one export: it never returns to 10, so a second
// StartExport is refused.
//
// Files are written on the report exporter frame: lines go to a temporary
// file beside the target that replaces it only when the document is
// complete, so a failure leaves a file already at the path as it was. Names
// are escaped in HTML (the page declares UTF-8) and quoted where needed in
// CSV; descriptions and paths are never cut in text and CSV (the HTML table
// shortens them for display). A stop ends the listing after the entry
// being written and fails the export: the target stays as it was.
//
// Threads: the export thread reads the report, which must not change during
// the export (the scan has ended); progress and status are atomics, the
// status text is copied under a lock.

#include <cstdint>

#include "core/report/KEL_PreviewExporter.h"

class KEL_HsmReport;

enum : uint32_t {
  KEL_HSM_EXPORT_HTML = KEL_PREVIEW_EXPORT_HTML,
  KEL_HSM_EXPORT_TEXT = KEL_PREVIEW_EXPORT_TEXT,
  KEL_HSM_EXPORT_CSV = KEL_PREVIEW_EXPORT_CSV,
};

// The three documents. `reporter` gives the stop event and takes the
// progress (none: neither).
class KEL_HsmExporterHtml : public KEL_PreviewHtmlOf<KEL_HsmReport> {
 public:
  using KEL_PreviewHtmlOf::KEL_PreviewHtmlOf;

 protected:
  int WriteHeader() override;
  int WriteActions() override;
};

// `csv` 0 aligned text, 1 CSV.
class KEL_HsmExporterText : public KEL_PreviewTextOf<KEL_HsmReport> {
 public:
  using KEL_PreviewTextOf::KEL_PreviewTextOf;

 protected:
  int WriteActions() override;
};

class KEL_HsmExporter final
    : public KEL_PreviewExporterFor<KEL_HsmReport, KEL_HsmExporterHtml, KEL_HsmExporterText> {
 public:
  KEL_HsmExporter() : KEL_PreviewExporterFor("KEL_HsmExporter", "Cannot start update thread") {}
  // Stops a running export and waits for its thread.
  ~KEL_HsmExporter() override { StopAll(); }
};
