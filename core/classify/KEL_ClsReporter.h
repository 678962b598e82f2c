#pragma once
// The thread that writes a classification report somewhere or reads it
// back while the GUI follows it through the progress interface: an HTML,
// text or CSV document (export types 0, 1, 2), the native report file (3),
// or the report database (type 4: mode 16 saves, mode 8 loads).
//
// States: 10 idle, 11 running, 1 completed, 0 failed. A start is accepted
// only while idle, so one reporter serves one run. A stop ends the
// listings of an export early and fails it (the cut document is thrown
// away); a database save or load runs to its end.
//
// Nothing is ever deleted at the output path: documents and the native
// file are written through a temporary file that replaces the target only
// on success, so a failure leaves a file already there as it was.
//
// Threads: the owner sets the options, starts, polls and destroys; the
// worker thread updates progress, state and status text, which the owner
// may read at any time.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/classify/KEL_ExportCats.h"
#include "core/classify/libcls.h"
#include "core/report/KEL_ReportExporter.h"
#include "core/tasks/KEL_ProgressObj.h"
#include "platform/containers/KEL_List.h"
#include "platform/containers/KEL_NameHashTable.h"
#include "platform/sync/KEL_ThreadObj.h"

class KEL_ClsReport;
class KEL_SqlManager;

enum : uint32_t {
  KEL_CLS_EXPORT_HTML = 0,
  KEL_CLS_EXPORT_TEXT = 1,
  KEL_CLS_EXPORT_CSV = 2,
  KEL_CLS_EXPORT_NATIVE = 3,
  KEL_CLS_EXPORT_DATABASE = 4,
  KEL_CLS_DB_LOAD = 8,
  KEL_CLS_DB_SAVE = 16,
};

class KEL_ClsReporter : public KEL_ProgressObj, public KEL_ThreadObj, public KEL_ExportReporter {
 public:
  KEL_ClsReporter();
  ~KEL_ClsReporter() override;

  // --- progress interface
  uint32_t GetProgress() override { return m_progress.load(); }
  uint32_t GetProcessStatus() override { return m_state.load(); }
  std::string GetStatusString() override;
  void Destroy() override { delete this; }
  const char* GetOperationName() override { return m_operation; }

  // --- what the exporters ask
  int GetCompress() override { return m_compress; }
  KEL_Event* GetStopEvent() override { return KEL_ThreadObj::GetStopEvent(); }
  KEL_Event* GetStopRequest() override { return KEL_ThreadObj::GetStopEvent(); }
  void SetProgress(uint32_t percent) override { m_progress.store(percent > 100 ? 100 : percent); }

  // Starts an export (types 0 to 3) of `report` to `path`. 0 when not idle
  // or when the thread cannot start.
  int StartExport(KEL_ClsReport* report, uint32_t type, const char* path);
  // Starts a database save (mode 16) or load (mode 8, into `report`).
  int StartProcess(KEL_SqlManager* manager, KEL_ClsReport* report, uint32_t reportId,
                   uint32_t mode);
  // Stops a running thread and waits for it. 1.
  int StopAll();

  // The categories an exporter lists and their caption (see
  // KEL_FillExpCats). 1.
  int FillExpCats(tagKEL_CLS_CATEGORY** categories, uint32_t count,
                  KEL_List<tagKEL_CLS_CATEGORY*>* out, char* caption, size_t length);

  // --- options, set before a start
  void SetStatusString(const char* text);
  void SetProcessStatus(uint32_t state) { m_state.store(state); }
  uint32_t GetFileFlags() const { return m_fileFlags; }
  void SetFileFlags(uint32_t flags) { m_fileFlags = flags; }
  void SetCompress(int compress) { m_compress = compress; }
  int IsFilterActive() const { return m_filterActive; }
  void SetFilterActive(int active) { m_filterActive = active; }
  uint32_t GetExportLevels() const { return m_exportLevels; }
  void SetExportLevels(uint32_t levels) { m_exportLevels = levels; }
  uint32_t GetFilesPerClass() const { return m_filesPerClass; }
  void SetFilesPerClass(uint32_t count) { m_filesPerClass = count; }
  KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* GetCategories() const { return m_categories; }
  void SetCategories(KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* table) { m_categories = table; }
  uint64_t GetCatSpace() const { return m_catSpace; }
  void SetCatSpace(uint64_t space) { m_catSpace = space; }
  uint32_t GetCatFiles() const { return m_catFiles; }
  void SetCatFiles(uint32_t files) { m_catFiles = files; }

 protected:
  uint32_t ThreadFunc() override;

 private:
  int Start(const char* status);
  int Run();

  std::atomic<uint32_t> m_progress{0};
  std::atomic<uint32_t> m_state{10};
  mutable std::mutex m_textLock;
  std::string m_status;
  const char* m_operation = "";
  uint32_t m_type = 0xFFFFFFFFu;
  std::string m_path;
  uint32_t m_fileFlags = 1556;
  KEL_ClsReport* m_report = nullptr;    // borrowed
  KEL_SqlManager* m_manager = nullptr;  // borrowed
  uint32_t m_mode = 0xFFFFFFFFu;
  uint32_t m_reportId = 0xFFFFFFFFu;
  int m_compress = 0;
  int m_filterActive = 0;
  uint32_t m_exportLevels = 0xFFFFFFFFu;
  uint32_t m_filesPerClass = 0xFFFFFFFFu;
  KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* m_categories = nullptr;  // borrowed
  uint64_t m_catSpace = 0;
  uint32_t m_catFiles = 0;
};
