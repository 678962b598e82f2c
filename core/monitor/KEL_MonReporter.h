#pragma once
// The worker thread that writes a change report somewhere or reads one
// back: HTML, text or CSV into a file or an in-memory string list, the
// native report file, or the report database (save and load). The run's
// actions use it for the action report and the e-mail body; windows and
// database views follow it through its progress interface.
//
// Calling order: construct; set options; one start; poll GetProcessStatus
// until it leaves 11; destroy (which stops a running thread).
//
// A report that is still growing (a running monitor's) is read under its
// lock (KEL_MonReport::GetReady): the changes to write are copied under it
// in one batch and written outside it, so trimming never frees a record the
// export is reading. The native and database saves hold the lock while
// they run. The classifier's category table (SetCategories) changes under
// the same lock, so its records are copied under it too.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/classify/KEL_CategoryReporterOf.h"
#include "core/classify/KEL_ExportCats.h"
#include "core/classify/libcls.h"
#include "core/monitor/KEL_MonReport.h"
#include "core/report/KEL_ReportThread.h"
#include "platform/containers/KEL_NameHashTable.h"

class KEL_SqlManager;
class KEL_StringList;

enum : uint32_t {
  KEL_MON_EXPORT_HTML = 0,
  KEL_MON_EXPORT_TEXT = 1,
  KEL_MON_EXPORT_CSV = 2,
  KEL_MON_EXPORT_NATIVE = 3,
  KEL_MON_DB_LOAD = KEL_REPORT_DB_LOAD,
  KEL_MON_DB_SAVE = KEL_REPORT_DB_SAVE,
};

class KEL_MonReporter : public KEL_CategoryReporterOf<KEL_MonReport>,
                        public KEL_MonReportProgress {
 public:
  KEL_MonReporter();
  ~KEL_MonReporter() override;

  // --- what the exporters and the report's stored forms ask
  uint32_t GetExportLimit() const override { return m_maxChange; }
  uint32_t GetFileMode() const override { return GetFileFlags(); }
  int IsSaveStopped() override { return KEL_IsExportStopped(this); }
  void SetProgress(uint32_t percent) override { KEL_ReportThread::SetProgress(percent); }

  // StartExport (types 0 to 3 to a file, 0 to 2 into a list) and
  // StartProcess as the frame's.

  // --- options, set before a start
  uint32_t GetMaxChange() const { return m_maxChange; }
  void SetMaxChange(uint32_t count) { m_maxChange = count; }
  uint32_t GetFilteredChanges() const { return m_filteredChanges; }
  void SetFilteredChanges(uint32_t count) { m_filteredChanges = count; }
  int GetShowFileSize() const { return m_showSize; }
  void SetShowFileSize(int show) { m_showSize = show; }
  int GetShowUserName() const { return m_showOwner; }
  void SetShowUserName(int show) { m_showOwner = show; }
  uint32_t GetDateFormat() const { return m_dateFormat; }
  void SetDateFormat(uint32_t format) { m_dateFormat = format; }
  const char* GetDateDelimiter() const { return m_dateDelimiter.c_str(); }
  void SetDateDelimiter(const char* text) { m_dateDelimiter = text ? text : ""; }

 protected:
  int RunDatabase(KEL_SqlManager* manager, uint32_t mode, uint32_t reportId) override;
  int WriteDocument(uint32_t type, const char* path) override;

 private:
  uint32_t m_maxChange = 10000;
  uint32_t m_filteredChanges = 0;
  int m_showSize = 0;
  int m_showOwner = 0;
  uint32_t m_dateFormat = 0;
  std::string m_dateDelimiter = "-";
};

// The change report as a document. One exporter per export, made on the
// reporter's thread.
class KEL_MonExporter : public KEL_ReportExporter {
 public:
  enum Format { kHtml = 0, kText = 1, kCsv = 2 };
  KEL_MonExporter(KEL_MonReporter* reporter, Format format);
  int Export(KEL_MonReport* report, const char* path);
  int Export(KEL_MonReport* report, KEL_StringList* list);

 protected:
  int WriteHeader() override;
  int WriteContent() override;
  int WriteFooter() override;

 private:
  int WriteSummary();
  int WriteCategorySection();
  int WriteChangeSection();

  KEL_MonReporter* m_reporter;
  Format m_format;
  KEL_MonReport* m_report = nullptr;
  uint32_t m_pageWidth = 980;
};

class KEL_MonExporterHtml : public KEL_MonExporter {
 public:
  explicit KEL_MonExporterHtml(KEL_MonReporter* reporter) : KEL_MonExporter(reporter, kHtml) {}
};
class KEL_MonExporterText : public KEL_MonExporter {
 public:
  explicit KEL_MonExporterText(KEL_MonReporter* reporter) : KEL_MonExporter(reporter, kText) {}
};
class KEL_MonExporterCsv : public KEL_MonExporter {
 public:
  explicit KEL_MonExporterCsv(KEL_MonReporter* reporter) : KEL_MonExporter(reporter, kCsv) {}
};
