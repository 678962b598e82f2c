#pragma once
// The report of one file search: its header (date, time, host, user, title,
// command, label, comment, inputs and counters), the path table of the
// result directories and the result pool (KEL_SearchFilePool).
//
// Stored forms:
//  - native report file (type 208), a line store holding the header object
//    "SearchState", the path table's text block and the pool's lines
//    (names and owners in the store's escaped form); written through a
//    temporary file that replaces the target only when complete;
//  - report database: the report row (result count and results space as
//    its totals), the header object "State", rp_<id>_dirs ("PathHash") and
//    rp_<id>_results ("SearchResults"), every value bound, names and
//    owners stored as their bytes. A failed save leaves nothing behind.
//
// Threads: during a run only the engine's worker adds results (under the
// engine's results lock); readers may read published results meanwhile
// (see KEL_SearchFilePool). Saves and loads run while nothing else changes
// the report.
#include <atomic>
#include <cstdint>
#include <string>

#include "core/report/KEL_QuorPathHash.h"
#include "core/report/KEL_ReportHead.h"
#include "core/search/KEL_SearchFilePool.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/containers/KEL_List.h"
#include "platform/mem/KEL_MemPool1.h"

class KEL_ExportReporter;
class KEL_FileTask;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_SearchOperation;
class KEL_SqlManager;

inline constexpr uint32_t KEL_SEARCH_REPORT_TYPE = 208;

class KEL_SearchReport : public KEL_ReportHead {
 public:
  KEL_SearchReport(KEL_QuorConfig* config, KEL_QuorConfigUser* user);
  ~KEL_SearchReport();
  KEL_SearchReport(const KEL_SearchReport&) = delete;
  KEL_SearchReport& operator=(const KEL_SearchReport&) = delete;

  // 1 when the memory pool initialised.
  int IsValid() const { return m_valid; }
  uint32_t GetType() const { return KEL_SEARCH_REPORT_TYPE; }

  // Header, counters, inputs and results emptied; the flags cleared.
  void ClearAll();
  // The results (path table, lists, memory) emptied; the count stays.
  void ClearData();

  // Refused (0, not an error) once the pool holds the operation's
  // MaxResult; otherwise the pool's result, the size added on success.
  int AddResult(const KEL_SearchOperation* operation, KEL_FileTask* task);
  int GetResult(uint32_t index, tagKEL_FILE_FIND_RESULT* out) const {
    return m_results.GetResult(index, out);
  }
  uint32_t GetResultCount() const { return m_results.GetResultCount(); }

  // Completes the header after a run: counters and rates from the engine,
  // title, command, label and inputs from the operation, today's date and
  // time, this host and user; then the summary object.
  int UpdateResults(const KEL_SearchOperation* operation, uint64_t totalFiles,
                    uint64_t totalSpace, uint64_t processTimeMs, double filesPerSec);
  // The automatic report: exports this report as `type` (0 HTML, 1 text,
  // 2 CSV, 3 native, 5 result list) to a file named for "File Search" in
  // `location` (a directory, the user's directory when empty, or the file
  // itself) on a reporter thread and waits for it. 1 when it was written.
  int SaveReport(uint32_t type, const char* location);

  // Native report file. `reporter` (or none) follows the progress.
  int Save(const char* path, KEL_ExportReporter* reporter);
  int Load(const char* path);
  // Report database.
  int Save(KEL_SqlManager* manager, KEL_ExportReporter* reporter);
  int Load(KEL_SqlManager* manager, KEL_ExportReporter* reporter, uint32_t reportId);

  int IsPersistent() const { return m_saved || m_loaded; }
  int IsSaved() const { return m_saved; }
  void SetSaved(int value) { m_saved = value; }
  int IsLoaded() const { return m_loaded; }
  void SetLoaded(int value) { m_loaded = value; }
  // One row written or read; moves the progress target on.
  void AddProcessFile();


  KEL_List<uint32_t>* GetInputs() { return &m_inputs; }
  const KEL_ConfigObj* GetResults() const { return &m_summary; }
  KEL_ConfigObj* GetResults() { return &m_summary; }
  KEL_QuorPathHash* GetPathHash() { return &m_paths; }
  KEL_MemPool1* GetMemPool() { return &m_pool; }
  KEL_SearchFilePool* GetFilePool() { return &m_results; }

  uint64_t GetTotalFiles() const { return m_totalFiles; }
  // Folders the run could not read; shown in the summary when not 0.
  uint32_t GetSkippedDirs() const { return m_skippedDirs; }
  void SetSkippedDirs(uint32_t count) { m_skippedDirs = count; }
  void AddTotalFiles() { ++m_totalFiles; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void AddTotalSpace(uint64_t bytes) { m_totalSpace += bytes; }
  uint64_t GetResultSpace() const { return m_resultsSpace.load(std::memory_order_relaxed); }

 protected:
  // Rebuilds the summary object from the header and counters.
  int UpdateResults();
  int SerializeReportState(KEL_ConfigObj* state) const;
  int DeserializeReportState(const KEL_ConfigObj* state);

 private:
  // Remembers the progress target of a save or load of `total` rows.
  void Attach(KEL_ExportReporter* reporter, uint32_t total);
  int SaveTables(KEL_SqlManager* manager, uint32_t id);
  int LoadResults(KEL_SqlManager* manager, uint32_t id);

  KEL_QuorConfig* m_config;
  KEL_QuorConfigUser* m_userConfig;
  int m_valid = 0;
  KEL_List<uint32_t> m_inputs;
  KEL_ConfigObj m_summary{"Results"};
  uint64_t m_totalFiles = 0;
  uint32_t m_skippedDirs = 0;  // folders the walk could not read
  uint64_t m_totalSpace = 0;
  std::atomic<uint64_t> m_resultsSpace{0};  // read by a result window while a run adds
  int m_saved = 0;
  int m_loaded = 0;
  KEL_QuorPathHash m_paths;
  KEL_MemPool1 m_pool;
  KEL_SearchFilePool m_results;
  KEL_ExportReporter* m_reporter = nullptr;
  uint32_t m_processed = 0;
  uint32_t m_progressTotal = 0;
};
