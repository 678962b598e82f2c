#pragma once
// The thread that writes a search report somewhere or reads one back: HTML,
// text, CSV or a plain result list into a file or an in-memory string list,
// the native report file, or the report database (save and load). Windows,
// the automatic report and the e-mail notification start it and poll it.
//
// Calling order: construct; set options; one start; poll GetProcessStatus
// until it leaves 11 (1 succeeded, 0 failed); destroy (which stops a running
// thread). A reporter serves one run: its status never goes back to 10.
//
// Files are written through a temporary file beside the target that
// replaces it only when complete, so a failed export leaves a file already
// at the path as it was. The report must not change while the thread runs.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/report/KEL_ReportExporter.h"
#include "core/tasks/KEL_ProgressObj.h"
#include "platform/sync/KEL_ThreadObj.h"

class KEL_SearchReport;
class KEL_SqlManager;
class KEL_StringList;

enum : uint32_t {
  KEL_SEARCH_EXPORT_HTML = 0,
  KEL_SEARCH_EXPORT_TEXT = 1,
  KEL_SEARCH_EXPORT_CSV = 2,
  KEL_SEARCH_EXPORT_NATIVE = 3,
  KEL_SEARCH_EXPORT_DATABASE = 4,
  KEL_SEARCH_EXPORT_LIST = 5,
  KEL_SEARCH_DB_LOAD = 8,
  KEL_SEARCH_DB_SAVE = 16,
};

class KEL_SearchReporter : public KEL_ProgressObj,
                           public KEL_ThreadObj,
                           public KEL_ExportReporter {
 public:
  KEL_SearchReporter();
  ~KEL_SearchReporter() override;

  // --- progress interface (any thread)
  uint32_t GetProgress() override { return m_progress.load(); }
  uint32_t GetProcessStatus() override { return m_state.load(); }
  std::string GetStatusString() override;
  void Destroy() override { delete this; }

  // --- what the exporters and the report's stored forms ask
  int GetCompress() override { return m_compress; }
  KEL_Event* GetStopEvent() override { return KEL_ThreadObj::GetStopEvent(); }
  KEL_Event* GetStopRequest() override { return KEL_ThreadObj::GetStopEvent(); }
  void SetProgress(uint32_t percent) override { m_progress.store(percent > 100 ? 100 : percent); }

  // Exports `report` as `type` (0 HTML, 1 text, 2 CSV, 3 native, 5 result
  // list) to `path`, or (0, 1, 2, 5) into `list` (borrowed). 0 when not idle
  // ("KEL_SearchReporter::StartExport: export manager is already running.")
  // or when the thread cannot start ("Cannot start export thread").
  int StartExport(KEL_SearchReport* report, uint32_t type, const char* path);
  int StartExport(KEL_SearchReport* report, uint32_t type, KEL_StringList* list);
  // Saves `report` into the database (mode 16) or loads report `reportId`
  // into it (mode 8). 0 when not idle or the thread cannot start.
  int StartProcess(KEL_SqlManager* manager, KEL_SearchReport* report, uint32_t reportId,
                   uint32_t mode);
  // Stops a running thread and waits for it; a listing ends early and its
  // document is thrown away (a file at the target stays as it was). 1.
  int StopAll();

  // --- options, set before a start
  void SetStatusString(const char* text);
  void SetProcessStatus(uint32_t state) { m_state.store(state); }
  int IsFilterActive() const { return m_filterActive; }
  void SetFilterActive(int active) { m_filterActive = active; }
  void SetCompress(int compress) { m_compress = compress; }
  uint32_t GetFileFlags() const { return m_fileFlags; }
  void SetFileFlags(uint32_t flags) { m_fileFlags = flags; }

 protected:
  uint32_t ThreadFunc() override;

 private:
  int Begin(const char* status, const char* failure);
  int Run();

  std::atomic<uint32_t> m_progress{0};
  std::atomic<uint32_t> m_state{10};
  mutable std::mutex m_textLock;  // guards m_status
  std::string m_status;
  int m_compress = 0;
  int m_filterActive = 0;
  uint32_t m_type = 0xFFFFFFFFu;
  std::string m_path;
  KEL_StringList* m_list = nullptr;  // borrowed
  uint32_t m_fileFlags = 1556;
  KEL_SqlManager* m_manager = nullptr;  // borrowed
  uint32_t m_mode = 0xFFFFFFFFu;
  uint32_t m_reportId = 0xFFFFFFFFu;
  KEL_SearchReport* m_report = nullptr;  // borrowed
};
