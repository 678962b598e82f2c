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

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/report/KEL_ReportExporter.h"
#include "core/tasks/KEL_ProgressObj.h"
#include "platform/sync/KEL_ThreadObj.h"

class KEL_ConfigObj;

// The document types every preview exporter knows.
enum : uint32_t {
  KEL_PREVIEW_EXPORT_HTML = 0,
  KEL_PREVIEW_EXPORT_TEXT = 1,
  KEL_PREVIEW_EXPORT_CSV = 2,
};

class KEL_PreviewExportThread : public KEL_ProgressObj,
                                public KEL_ThreadObj,
                                public KEL_ExportReporter {
 public:
  uint32_t GetProgress() override { return m_progress.load(std::memory_order_relaxed); }
  uint32_t GetProcessStatus() override { return m_state.load(std::memory_order_acquire); }
  std::string GetStatusString() override;
  void Destroy() override { delete this; }
  const char* GetOperationName() override { return "Export"; }

  KEL_Event* GetStopEvent() override { return KEL_ThreadObj::GetStopEvent(); }
  KEL_Event* GetStopRequest() override { return KEL_ThreadObj::GetStopEvent(); }
  void SetProgress(uint32_t percent) override {
    m_progress.store(percent > 100 ? 100 : percent, std::memory_order_relaxed);
  }

 protected:
  // `name` names the exporter in its reports; `threadError` is the report
  // made when the thread cannot start.
  KEL_PreviewExportThread(const char* name, const char* threadError);

  // 1 when no export was started yet; else 0 and the report
  // "<name>::StartExport: export manager is already running.". The
  // derived exporter checks this before it takes the report.
  int IsIdle();
  // Starts the thread that writes `type` to `path`. 1 when it runs; 0
  // (status 0, "Error") when it cannot start.
  int StartThread(uint32_t type, const char* path);
  // Stops a running export and waits for its thread. Every derived
  // exporter calls it in its destructor: the thread runs its
  // WriteDocument.
  void StopExport();

  // Whether the exporter has a report to write; without one the export
  // fails with "<name>: no report".
  virtual int HasReport() const = 0;
  // Writes the document of `type` (one of the three above) to `path`, on
  // the export thread. 1 when the whole document replaced `path`.
  virtual int WriteDocument(uint32_t type, const char* path) = 0;

 private:
  uint32_t ThreadFunc() override;
  void SetStatusString(const char* text);

  const char* m_name;
  const char* m_threadError;
  std::atomic<uint32_t> m_progress{0};
  std::atomic<uint32_t> m_state{10};
  mutable std::mutex m_textLock;  // guards m_status
  std::string m_status;
  uint32_t m_type = UINT32_MAX;
  std::string m_path;
};

// The thread of one report type: takes the report when it starts.
template <class Report>
class KEL_PreviewExporterOf : public KEL_PreviewExportThread {
 public:
  // Exports `report` (borrowed; unchanged until the export ends) as `type`
  // (0 HTML, 1 text, 2 CSV) to `path`. 1 when the thread runs; 0 when not
  // idle ("<name>::StartExport: export manager is already running.",
  // nothing changed) or when the thread cannot start (status 0, "Error").
  int StartExport(Report* report, uint32_t type, const char* path) {
    if (!IsIdle()) return 0;
    m_report = report;
    return StartThread(type, path);
  }

 protected:
  using KEL_PreviewExportThread::KEL_PreviewExportThread;
  int HasReport() const override { return m_report != nullptr; }

  Report* m_report = nullptr;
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
