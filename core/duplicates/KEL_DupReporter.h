#pragma once
// The thread that writes a duplicate report somewhere or reads it back
// while the GUI follows it through the progress interface: an HTML, text
// or CSV document (export types 0, 1, 2), the native report file (3), or
// the report database (mode 16 saves, mode 8 loads).
//
// States: 10 idle, 11 running, 1 completed, 0 failed. A start is accepted
// only while idle, so one reporter serves one operation; the caller polls
// until the state leaves 11 and then destroys it.
//
// Nothing is ever deleted at the output path: documents and the native
// file are written through a temporary file that replaces the target only
// on success, so a failure leaves a file already there as it was.
//
// Threads: the owner sets the options, starts, polls and destroys; the
// worker thread updates progress, state and status text, which the owner
// may read at any time. The report, the SQL manager and the category table
// are borrowed and must not change while the thread runs.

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

class KEL_DupReport;
class KEL_SqlManager;

enum : uint32_t {
  KEL_DUP_EXPORT_HTML = 0,
  KEL_DUP_EXPORT_TEXT = 1,
  KEL_DUP_EXPORT_CSV = 2,
  KEL_DUP_EXPORT_NATIVE = 3,
  KEL_DUP_DB_LOAD = 8,
  KEL_DUP_DB_SAVE = 16,
};

class KEL_DupReporter : public KEL_ProgressObj, public KEL_ThreadObj, public KEL_ExportReporter {
 public:
  KEL_DupReporter();
  ~KEL_DupReporter() override;

  // --- progress interface
  uint32_t GetProgress() override { return m_progress.load(); }
  uint32_t GetProcessStatus() override { return m_state.load(); }
  std::string GetStatusString() override;
  void Destroy() override { delete this; }
  const char* GetOperationName() override { return m_operation; }

  // --- what the exporters ask (a stop throws the document away)
  int GetCompress() override { return m_compress; }
  KEL_Event* GetStopEvent() override { return KEL_ThreadObj::GetStopEvent(); }
  KEL_Event* GetStopRequest() override { return KEL_ThreadObj::GetStopEvent(); }
  void SetProgress(uint32_t percent) override { m_progress.store(percent > 100 ? 100 : percent); }

  // Starts an export (types 0 to 3) of `report` to `path`. 0 when not idle
  // ("KEL_DupReporter::StartExport: export manager is already running.")
  // or when the thread cannot start ("Cannot start update thread").
  int StartExport(KEL_DupReport* report, uint32_t type, const char* path);
  // Starts a database save (mode 16) or load (mode 8, into `report`).
  int StartProcess(KEL_SqlManager* manager, KEL_DupReport* report, uint32_t reportId,
                   uint32_t mode);
  // Stops a running thread and waits for it. 1.
  int StopAll();

  // The categories a document lists and their caption (KEL_FillExpCats
  // with this reporter's filter). 1.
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
  KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* GetCategories() const { return m_categories; }
  void SetCategories(KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* table) { m_categories = table; }
  uint64_t GetCatSpace() const { return m_catSpace; }
  void SetCatSpace(uint64_t space) { m_catSpace = space; }
  uint32_t GetCatFiles() const { return m_catFiles; }
  void SetCatFiles(uint32_t files) { m_catFiles = files; }
  uint32_t GetMaxSet() const { return m_maxSet; }
  void SetMaxSet(uint32_t count) { m_maxSet = count; }
  uint32_t GetFilteredSets() const { return m_filteredSets; }
  void SetFilteredSets(uint32_t count) { m_filteredSets = count; }
  uint64_t GetMaxFilteredSpace() const { return m_maxFilteredSpace; }
  void SetMaxFilteredSpace(uint64_t space) { m_maxFilteredSpace = space; }

 protected:
  uint32_t ThreadFunc() override;

 private:
  int Start(const char* operation, const char* status);
  int Run();

  std::atomic<uint32_t> m_progress{0};
  std::atomic<uint32_t> m_state{10};
  mutable std::mutex m_textLock;  // guards m_status
  std::string m_status;
  const char* m_operation = "";
  uint32_t m_type = 0xFFFFFFFFu;
  std::string m_path;
  uint32_t m_fileFlags = 1556;
  KEL_DupReport* m_report = nullptr;    // borrowed
  KEL_SqlManager* m_manager = nullptr;  // borrowed
  uint32_t m_mode = 0xFFFFFFFFu;
  uint32_t m_reportId = 0xFFFFFFFFu;
  int m_compress = 0;
  int m_filterActive = 0;
  KEL_NameHashTable<tagKEL_CLS_CATEGORY*>* m_categories = nullptr;  // borrowed
  uint64_t m_catSpace = 0;
  uint32_t m_catFiles = 0;
  uint32_t m_maxSet = 1000;
  uint32_t m_filteredSets = 0;
  uint64_t m_maxFilteredSpace = 0;
};
