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

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/classify/KEL_ExportCats.h"
#include "core/classify/libcls.h"
#include "core/monitor/KEL_MonReport.h"
#include "core/report/KEL_ReportExporter.h"
#include "core/tasks/KEL_ProgressObj.h"
#include "platform/containers/KEL_NameHashTable.h"
#include "platform/sync/KEL_ThreadObj.h"

class KEL_SqlManager;
class KEL_StringList;

enum : uint32_t {
  KEL_MON_EXPORT_HTML = 0,
  KEL_MON_EXPORT_TEXT = 1,
  KEL_MON_EXPORT_CSV = 2,
  KEL_MON_EXPORT_NATIVE = 3,
  KEL_MON_DB_LOAD = 8,
  KEL_MON_DB_SAVE = 16,
};

class KEL_MonReporter : public KEL_ProgressObj,
                        public KEL_ThreadObj,
                        public KEL_ExportReporter,
                        public KEL_MonReportProgress {
 public:
  KEL_MonReporter();
  ~KEL_MonReporter() override;

  // --- progress interface
  uint32_t GetProgress() override { return m_progress.load(); }
  uint32_t GetProcessStatus() override { return m_state.load(); }
  std::string GetStatusString() override;
  void Destroy() override { delete this; }
  const char* GetOperationName() override { return m_operation; }

  // --- what the exporters and the report's stored forms ask
  int GetCompress() override { return m_compress; }
  KEL_Event* GetStopEvent() override { return KEL_ThreadObj::GetStopEvent(); }
  KEL_Event* GetStopRequest() override { return KEL_ThreadObj::GetStopEvent(); }
  void SetProgress(uint32_t percent) override { m_progress.store(percent > 100 ? 100 : percent); }
  uint32_t GetExportLimit() const override { return m_maxChange; }
  uint32_t GetFileMode() const override { return m_fileFlags; }
  int IsSaveStopped() override { return KEL_IsExportStopped(this); }

  // Starts an export of `report` (types 0 to 3) to a file, or (types 0 to
  // 2) into `list`. 0 when not idle ("KEL_MonReporter::StartExport: export
  // manager is already running.") or when no thread starts.
  int StartExport(KEL_MonReport* report, uint32_t type, const char* path);
  int StartExport(KEL_MonReport* report, uint32_t type, KEL_StringList* list);
  // A database save (mode 16) or load of `reportId` into `report` (mode 8).
  int StartProcess(KEL_SqlManager* manager, KEL_MonReport* report, uint32_t reportId,
                   uint32_t mode);
  // Stops a running thread and waits for it; a listing ends early and its
  // document is thrown away (a file at the target stays as it was). 1.
  int StopAll();

  int FillExpCats(tagKEL_CLS_CATEGORY** categories, uint32_t count,
                  KEL_List<tagKEL_CLS_CATEGORY*>* out, char* caption, size_t length) {
    return KEL_FillExpCats(m_filterActive, categories, count, out, caption, length);
  }

  // --- options, set before a start
  void SetStatusString(const char* text);
  void SetProcessStatus(uint32_t state) { m_state.store(state); }
  uint32_t GetFileFlags() const { return m_fileFlags; }
  void SetFileFlags(uint32_t flags) { m_fileFlags = flags; }
  void SetCompress(int compress) { m_compress = compress; }
  uint32_t GetMaxChange() const { return m_maxChange; }
  void SetMaxChange(uint32_t count) { m_maxChange = count; }
  uint32_t GetFilteredChanges() const { return m_filteredChanges; }
  void SetFilteredChanges(uint32_t count) { m_filteredChanges = count; }
  int GetShowFileSize() const { return m_showSize; }
  void SetShowFileSize(int show) { m_showSize = show; }
  int GetShowUserName() const { return m_showOwner; }
  void SetShowUserName(int show) { m_showOwner = show; }
  int IsFilterActive() const { return m_filterActive; }
  void SetFilterActive(int active) { m_filterActive = active; }
  uint32_t GetDateFormat() const { return m_dateFormat; }
  void SetDateFormat(uint32_t format) { m_dateFormat = format; }
  const char* GetDateDelimiter() const { return m_dateDelimiter.c_str(); }
  void SetDateDelimiter(const char* text) { m_dateDelimiter = text ? text : ""; }
  KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* GetCategories() const { return m_categories; }
  void SetCategories(KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* table) { m_categories = table; }
  uint64_t GetCatSpace() const { return m_catSpace; }
  void SetCatSpace(uint64_t space) { m_catSpace = space; }
  uint32_t GetCatFiles() const { return m_catFiles; }
  void SetCatFiles(uint32_t files) { m_catFiles = files; }

 protected:
  uint32_t ThreadFunc() override;

 private:
  int Begin(const char* status, const char* failure);
  int Run();

  std::atomic<uint32_t> m_progress{0};
  std::atomic<uint32_t> m_state{10};
  mutable std::mutex m_textLock;
  std::string m_status;
  const char* m_operation = "";
  uint32_t m_type = 0xFFFFFFFFu;
  std::string m_path;
  uint32_t m_fileFlags = 1556;
  KEL_StringList* m_list = nullptr;     // borrowed
  KEL_SqlManager* m_manager = nullptr;  // borrowed
  uint32_t m_mode = 0xFFFFFFFFu;
  uint32_t m_reportId = 0xFFFFFFFFu;
  uint32_t m_maxChange = 10000;
  uint32_t m_filteredChanges = 0;
  int m_showSize = 0;
  int m_showOwner = 0;
  int m_compress = 0;
  int m_filterActive = 0;
  uint32_t m_dateFormat = 0;
  std::string m_dateDelimiter = "-";
  KEL_MonReport* m_report = nullptr;  // borrowed
  KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* m_categories = nullptr;  // borrowed
  uint64_t m_catSpace = 0;
  uint32_t m_catFiles = 0;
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
