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
// shortens them for display). A stop (only the destructor of a running
// exporter asks for one) ends the listing after the entry being written;
// the shortened document is completed and the export counts as done.
//
// Threads: the export thread reads the report, which must not change during
// the export (the scan has ended); progress and status are atomics, the
// status text is copied under a lock.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/report/KEL_ReportExporter.h"
#include "core/tasks/KEL_ProgressObj.h"
#include "platform/sync/KEL_ThreadObj.h"

class KEL_HsmReport;

enum : uint32_t {
  KEL_HSM_EXPORT_HTML = 0,
  KEL_HSM_EXPORT_TEXT = 1,
  KEL_HSM_EXPORT_CSV = 2,
};

class KEL_HsmExporter : public KEL_ProgressObj, public KEL_ThreadObj, public KEL_ExportReporter {
 public:
  KEL_HsmExporter();
  // Stops a running export and waits for its thread.
  ~KEL_HsmExporter() override;

  uint32_t GetProgress() override { return m_progress.load(std::memory_order_relaxed); }
  uint32_t GetProcessStatus() override { return m_state.load(std::memory_order_acquire); }
  std::string GetStatusString() override;
  void Destroy() override { delete this; }
  const char* GetOperationName() override { return "Export"; }

  KEL_Event* GetStopEvent() override { return KEL_ThreadObj::GetStopEvent(); }
  void SetProgress(uint32_t percent) override {
    m_progress.store(percent > 100 ? 100 : percent, std::memory_order_relaxed);
  }

  // Exports `report` (borrowed; unchanged until the export ends) as `type`
  // (0 HTML, 1 text, 2 CSV) to `path`. 1 when the thread runs; 0 when not
  // idle ("KEL_HsmExporter::StartExport: export manager is already
  // running.", nothing changed) or when the thread cannot start (status 0,
  // "Error").
  int StartExport(KEL_HsmReport* report, uint32_t type, const char* path);

 protected:
  uint32_t ThreadFunc() override;

 private:
  void SetStatusString(const char* text);

  std::atomic<uint32_t> m_progress{0};
  std::atomic<uint32_t> m_state{10};
  mutable std::mutex m_textLock;  // guards m_status
  std::string m_status;
  uint32_t m_type = UINT32_MAX;
  std::string m_path;
  KEL_HsmReport* m_report = nullptr;
};

// The three documents, each made on the export thread for one Export.
// `reporter` gives the stop event and takes the progress (none: neither).
class KEL_HsmExporterHtml : public KEL_ReportExporter {
 public:
  explicit KEL_HsmExporterHtml(KEL_ExportReporter* reporter) : KEL_ReportExporter(reporter, 0) {}
  // 1 when the whole document (a stopped listing included) replaced `path`.
  int Export(KEL_HsmReport* report, const char* path);

 protected:
  int WriteHeader() override;
  int WriteContent() override;
  int WriteFooter() override { return WriteHtmlEnd(); }

 private:
  int WriteSummary();
  int WriteActions();
  KEL_HsmReport* m_report = nullptr;
};

class KEL_HsmExporterText : public KEL_ReportExporter {
 public:
  // `csv` 0 aligned text, 1 CSV.
  KEL_HsmExporterText(KEL_ExportReporter* reporter, int csv)
      : KEL_ReportExporter(reporter, 0), m_csv(csv) {}
  int Export(KEL_HsmReport* report, const char* path);

 protected:
  int WriteContent() override { return WriteSummary() && WriteActions(); }

 private:
  int WriteSummary();
  int WriteActions();
  std::string Field(const std::string& text) const;
  KEL_HsmReport* m_report = nullptr;
  int m_csv;
};

class KEL_HsmExporterCsv : public KEL_HsmExporterText {
 public:
  explicit KEL_HsmExporterCsv(KEL_ExportReporter* reporter) : KEL_HsmExporterText(reporter, 1) {}
};
