#pragma once
// What the exporters of the preview windows share: the export thread that a
// progress dialog polls while one report is saved as HTML, text or CSV, and
// the head and summary block of those documents.
//
// The thread's states: 10 idle, 11 running, 1 written, 0 failed. One
// exporter serves one export: it never returns to 10, so a second start is
// refused. A stop (the progress dialog's Stop, Escape or close, or the
// destructor of a running exporter) ends the listing after the entry being
// written; the cut document is thrown away and the export fails with
// "Operation Canceled". A failed or stopped document never replaced its
// target (see KEL_ReportExporter), so a file already there stays as it was.
//
// Threads: the export thread reads the report, which must not change during
// the export; progress and status are atomics, the status text is copied
// under a lock.

#include <cstdint>
#include <string>

#include "core/report/KEL_ReportExporter.h"
#include "core/report/KEL_ReportThread.h"

class KEL_ConfigObj;

// The document types every preview exporter knows.
enum : uint32_t {
  KEL_PREVIEW_EXPORT_HTML = 0,
  KEL_PREVIEW_EXPORT_TEXT = 1,
  KEL_PREVIEW_EXPORT_CSV = 2,
};

// The texts of a preview exporter's thread: `name` names it in its reports,
// `threadError` is the report made when the thread cannot start.
constexpr KEL_ReportThreadTexts KEL_PreviewThreadTexts(const char* name, const char* threadError) {
  return {.name = name, .idleOperation = "Export", .threadError = threadError, .reportMissing = 1};
}

// The thread of one report type: takes the report when it starts.
// StartExport (the report unchanged until the export ends; `type` 0 HTML,
// 1 text, 2 CSV, to a file) as the frame's; a thread that cannot start
// leaves status 0, "Error".
template <class Report>
class KEL_PreviewExporterOf : public KEL_ReportThreadOf<Report> {
 protected:
  // `name` names the exporter in its reports; `threadError` is the report
  // made when the thread cannot start. Every derived exporter calls
  // StopAll in its destructor: the thread runs its WriteDocument.
  KEL_PreviewExporterOf(const char* name, const char* threadError)
      : KEL_ReportThreadOf<Report>(KEL_PreviewThreadTexts(name, threadError)) {}
};

// The base of the preview documents: the page head, and the summary block
// (the report's title, then one row per result field) as an HTML table,
// aligned text or CSV.
class KEL_PreviewDocument : public KEL_ReportExporter {
 public:
  // `csv` 0 HTML or aligned text, 1 CSV.
  KEL_PreviewDocument(KEL_ExportReporter* reporter, int csv)
      : KEL_ReportExporter(reporter, 0), m_csv(csv) {}

 protected:
  // The head of a preview page: `title` and the page's styles, the action
  // table `tableWidth` pixels wide.
  int WritePreviewHtmlHead(const char* title, int tableWidth);
  int WriteHtmlSummary(const char* title, const KEL_ConfigObj* rows);
  int WriteTextSummary(const char* title, const KEL_ConfigObj* rows);
  // `text` as a field of the text format: CSV-quoted where needed in CSV,
  // unchanged in text.
  std::string Field(const std::string& text) const;

  int m_csv;
};

// A document of one report type, made on the export thread for one Export.
template <class Report>
class KEL_PreviewDocumentOf : public KEL_PreviewDocument {
 public:
  using KEL_PreviewDocument::KEL_PreviewDocument;
  // 1 when the whole document (a stopped listing included) replaced `path`.
  int Export(Report* report, const char* path) {
    m_report = report;
    return report ? ExportToFile(path) : 0;
  }

 protected:
  Report* m_report = nullptr;
};

// The two forms of a preview document over the report's own listing
// (WriteActions, written after the summary): the HTML page, which ends
// with the page's end, and the aligned text or CSV.
template <class Report>
class KEL_PreviewHtmlOf : public KEL_PreviewDocumentOf<Report> {
 public:
  explicit KEL_PreviewHtmlOf(KEL_ExportReporter* reporter)
      : KEL_PreviewDocumentOf<Report>(reporter, 0) {}

 protected:
  int WriteContent() override {
    Report* report = this->m_report;
    return this->WriteHtmlSummary(report->GetReportTitle(), report->GetResults()) &&
           WriteActions();
  }
  int WriteFooter() override { return this->WriteHtmlEnd(); }
  virtual int WriteActions() = 0;
};

template <class Report>
class KEL_PreviewTextOf : public KEL_PreviewDocumentOf<Report> {
 public:
  // `csv` 0 aligned text, 1 CSV.
  KEL_PreviewTextOf(KEL_ExportReporter* reporter, int csv)
      : KEL_PreviewDocumentOf<Report>(reporter, csv) {}

 protected:
  int WriteContent() override {
    Report* report = this->m_report;
    return this->WriteTextSummary(report->GetReportTitle(), report->GetResults()) &&
           WriteActions();
  }
  virtual int WriteActions() = 0;
};

// The export thread of a report type whose documents are `Html` and `Text`
// (a KEL_PreviewHtmlOf and a KEL_PreviewTextOf): type 0 is the page, 1 the
// text, any other the CSV. Every derived exporter calls StopAll in its
// destructor.
template <class Report, class Html, class Text>
class KEL_PreviewExporterFor : public KEL_PreviewExporterOf<Report> {
 protected:
  using KEL_PreviewExporterOf<Report>::KEL_PreviewExporterOf;
  int WriteDocument(uint32_t type, const char* path) override {
    if (type == KEL_PREVIEW_EXPORT_HTML) return Html(this).Export(this->m_report, path);
    if (type == KEL_PREVIEW_EXPORT_TEXT) return Text(this, 0).Export(this->m_report, path);
    return Text(this, 1).Export(this->m_report, path);
  }
};
