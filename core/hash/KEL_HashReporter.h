#pragma once
// Exports a hash list on a thread of its own, followed by a progress
// dialog or waited for by the automatic report of a run.
//
// Formats: 0 HTML, 1 text, 2 CSV, 6 the bare digest list (valid digests
// only, sorted ascending, duplicates kept, every record whatever its
// selected flag). Every format is written through the export frame's file
// output: a failed or refused export leaves a file already at the target
// exactly as it was.
//
// A reporter serves one export: status 10 before, 11 while it runs, then 1
// (written) or 0 (failed); a second StartExport is refused.
//
// Threads: progress, status and texts are written by the export thread and
// read from any thread; the report must not change during the export.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "core/report/KEL_ReportExporter.h"
#include "core/tasks/KEL_ProgressObj.h"
#include "platform/sync/KEL_ThreadObj.h"

class KEL_HashReport;

enum : uint32_t {
  KEL_HASH_EXPORT_HTML = 0,
  KEL_HASH_EXPORT_TEXT = 1,
  KEL_HASH_EXPORT_CSV = 2,
  KEL_HASH_EXPORT_DIGESTS = 6,
};

class KEL_HashReporter : public KEL_ProgressObj, public KEL_ThreadObj, public KEL_ExportReporter {
 public:
  KEL_HashReporter();
  ~KEL_HashReporter() override;

  uint32_t GetProgress() override { return m_progress.load(); }
  uint32_t GetProcessStatus() override { return m_state.load(); }
  std::string GetStatusString() override;
  void Destroy() override { delete this; }
  const char* GetOperationName() override { return m_operation; }
  KEL_Event* GetStopEvent() override { return KEL_ThreadObj::GetStopEvent(); }
  KEL_Event* GetStopRequest() override { return KEL_ThreadObj::GetStopEvent(); }
  void SetProgress(uint32_t percent) override { m_progress.store(percent > 100 ? 100 : percent); }

  // Starts writing `report` as `type` to `path`. 0 (reported) unless the
  // reporter is idle, or when the thread cannot start.
  int StartExport(KEL_HashReport* report, uint32_t type, const char* path);
  // Asks a running export to stop and waits for it; the cut document is
  // thrown away and a file at the target stays as it was. 1.
  int StopAll();

  void SetStatusString(const char* text);
  void SetProcessStatus(uint32_t state) { m_state.store(state); }
  int IsFilterActive() const { return m_filterActive; }
  void SetFilterActive(int active) { m_filterActive = active; }

 protected:
  uint32_t ThreadFunc() override;

 private:
  int Run();

  std::atomic<uint32_t> m_progress{0};
  std::atomic<uint32_t> m_state{10};
  mutable std::mutex m_textLock;
  std::string m_status;
  const char* m_operation = "";
  uint32_t m_type = 0xFFFFFFFFu;
  std::string m_path;
  int m_filterActive = 0;
  KEL_HashReport* m_report = nullptr;  // borrowed for one export
};
