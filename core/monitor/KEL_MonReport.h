#pragma once
// The result of a change monitor: the recorded changes, oldest first, with
// stable running ids, a directory path table, a header and totals, and a
// results object of summary rows. Report type 204.
//
// Ids: a change's id is the start id plus its position from the oldest
// (0-based); dropping the oldest (DeleteChanges) advances the start id, so
// ids stay stable; the stop id (start id + count) is the id the next change
// gets. ClearAll starts the ids at 0 again.
//
// Stored forms, each holding the newest "actual changes" changes written
// oldest first (all of them without a progress target):
//  - native report file (a line store): the "MonState" header object, the
//    path table's text block, the count, then one line per change
//      <kind> <dir id> <d> <m> <y> <h> <min> <s> <size> '<owner>' <name>
//    the owner ("-" for none) escaped with its apostrophes, the name in the
//    line store's escaped form after exactly one blank, so any bytes of both
//    come back exactly;
//  - report database: the report row, the header as properties, tables
//    rp_<id>_dirs ("PathHash") and rp_<id>_changes ("MonChanges"); names and
//    owners are stored as their exact bytes and the date and time as a
//    timestamp; a failed save leaves nothing behind;
//  - configuration objects (Serialize/Deserialize, GetChanges/AddChanges,
//    Clone), for copies and transfers between threads.
// A size of all ones means unknown. A folder's change is stored with
// KEL_MON_KIND_FOLDER added to its kind in every form; a stored kind without
// it (every report written before folders were told apart) is a file's.
//
// Threads: the run appends and trims; readers that follow a growing report
// (classifier, display queue, exports) must hold the lock the run appends
// and trims under while they touch records, since DeleteChanges frees them.
// GetReady hands out the report's own lock for that purpose; the report
// takes no lock itself. ClearAll and ClearData run only while no reader
// runs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/report/KEL_QuorPathHash.h"
#include "core/report/KEL_ReportHead.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/mem/KEL_MemPool3.h"
#include "platform/sync/KEL_Event.h"
#include "platform/time/KEL_Clock.h"

class KEL_SqlManager;

inline constexpr uint32_t KEL_MON_REPORT_TYPE = 204;
inline constexpr uint64_t KEL_MON_UNKNOWN_SIZE = ~uint64_t{0};
inline constexpr uint32_t KEL_MON_KIND_FOLDER = 256;

// Input kinds of the report's input list.
enum : uint32_t { KEL_MON_INPUT_DIR = 0, KEL_MON_INPUT_FILE = 1 };

struct tagKEL_MONITOR_CHANGE {
  uint32_t kind;     // 0 created, 1 deleted, 2 modified, 3 renamed, 4 renamed to
  uint32_t isDir;    // 1 for a folder's change
  uint32_t dirId;    // in the report's path table
  uint64_t size;     // KEL_MON_UNKNOWN_SIZE when unknown
  int filterMark;    // set by a display filter
  char* name;        // from the report's pool
  char* owner;       // from the report's pool, or none
  tagKEL_DATE date;
  tagKEL_TIME time;
  tagKEL_MONITOR_CHANGE* newer;
  tagKEL_MONITOR_CHANGE* older;
};

struct tagKEL_MONITOR_LIST {
  tagKEL_MONITOR_CHANGE* first = nullptr;  // oldest
  tagKEL_MONITOR_CHANGE* last = nullptr;   // newest
  uint32_t count = 0;
};

// What a save or load reports its progress to (the monitor's reporter).
class KEL_MonReportProgress {
 public:
  virtual ~KEL_MonReportProgress() = default;
  // Most changes a stored form holds (the newest ones).
  virtual uint32_t GetExportLimit() const = 0;
  // KEL_File open mode of a native report file.
  virtual uint32_t GetFileMode() const { return 1556; }
  // 0 to 100.
  virtual void SetProgress(uint32_t percent) = 0;
  // 1 once the save was asked to stop: a native report file then keeps the
  // file at its target as it was.
  virtual int IsSaveStopped() { return 0; }
};

class KEL_MonReport : public KEL_ReportHead {
 public:
  KEL_MonReport();
  ~KEL_MonReport();
  // Records live in the report's own pool: a copy is made with Clone.
  KEL_MonReport(const KEL_MonReport&) = delete;
  KEL_MonReport& operator=(const KEL_MonReport&) = delete;

  int IsValid() const { return m_valid; }
  uint32_t GetType() const { return KEL_MON_REPORT_TYPE; }

  // Header texts.
  // When changes were last lost (a watcher's queue overflowed): a summary
  // row "Changes may have been lost" with that date and time in every
  // export and the stored report, whatever change rows the export keeps.
  // Empty when none were lost.
  void SetChangesLost(const tagKEL_DATE& date, const tagKEL_TIME& time);
  const std::string& GetChangesLost() const { return m_changesLost; }

  // Totals of the run's session as of its last refresh.
  uint32_t GetTotalChanges() const { return m_totalChanges; }
  uint64_t GetTotalSpace() const { return m_totalSpace; }
  void SetTotals(uint32_t changes, uint64_t space) {
    m_totalChanges = changes;
    m_totalSpace = space;
  }
  uint32_t GetActualChanges() const { return m_actualChanges; }
  uint64_t GetActualSpace() const { return m_actualSpace; }
  uint64_t GetCurrentSpace() const { return m_currentSpace; }
  double GetChangesPerSec() const { return m_filesPerSec; }
  void SetChangesPerSec(double rate) { m_filesPerSec = rate; }

  // (kind, path) pairs in their order.
  std::vector<std::pair<uint32_t, std::string>>* GetInputs() { return &m_inputs; }
  KEL_QuorPathHash* GetPathHash() { return &m_paths; }
  const tagKEL_MONITOR_LIST* GetChangeList() const { return &m_list; }
  uint32_t GetChangeCount() const { return m_list.count; }
  uint32_t GetStartId() const { return m_startId; }
  uint32_t GetStopId() const { return m_startId + m_list.count; }
  uint32_t GetClearCount() const { return m_clearCount; }
  KEL_Event* GetReady() { return &m_lock; }
  KEL_ConfigObj* GetResults() { return &m_results; }
  KEL_MemPool3* GetPool() { return &m_pool; }

  int IsSaved() const { return m_saved; }
  void SetSaved(int saved) { m_saved = saved; }
  int IsLoaded() const { return m_loaded; }
  void SetLoaded(int loaded) { m_loaded = loaded; }
  int IsPersistent() const { return m_saved || m_loaded; }
  // 1 when the report was made on this computer / today.

  // "Created", "Deleted", "Modified", "Renamed", "Renamed To", else
  // "Invalid Change Type".
  static const char* GetChangeDescription(uint32_t kind);

  // Appends a change as the newest (directory looked up, or added, by exact
  // path). An empty owner is stored as none. `kind` may carry
  // KEL_MON_KIND_FOLDER for a folder. 0 when memory runs out (reported);
  // `out` (may be none) receives the record.
  int AddChange(const char* dirPath, const char* name, const char* owner, uint32_t kind,
                uint64_t size, const tagKEL_DATE& date, const tagKEL_TIME& time,
                tagKEL_MONITOR_CHANGE** out);
  int AddChange(uint32_t dirId, const char* name, const char* owner, uint32_t kind, uint64_t size,
                const tagKEL_DATE& date, const tagKEL_TIME& time, tagKEL_MONITOR_CHANGE** out);
  // Drops up to `n` oldest changes, returning their memory to the pool. 1.
  int DeleteChanges(uint32_t n);
  // Locates a change by id: above the stop id gives 0 and the stop id; at
  // or below the start id the oldest (none in an empty list) and the start
  // id; otherwise the change, walked to from the nearer end (the stop id
  // itself gives 0).
  int GetChangeById(uint32_t id, uint32_t* outId, tagKEL_MONITOR_CHANGE** change) const;

  // Rebuilds the summary rows from the header and totals.
  void UpdateResults();
  // Empties everything but the header texts (ids restart at 0).
  void ClearAll();
  // Empties the list, the path table and the pool; totals and header stay.
  void ClearData();

  int Save(const char* path, KEL_MonReportProgress* reporter);
  int Load(const char* path, KEL_MonReportProgress* reporter);
  int Save(KEL_SqlManager* manager, KEL_MonReportProgress* reporter);
  int Load(KEL_SqlManager* manager, KEL_MonReportProgress* reporter, uint32_t id);

  int Serialize(KEL_ConfigObj* object);
  int Deserialize(const KEL_ConfigObj* object);
  std::unique_ptr<KEL_MonReport> Clone();
  // Up to `count` changes from `firstId` on, with the directories they use.
  int GetChanges(uint32_t firstId, uint32_t count, KEL_ConfigObj* object) const;
  // Appends changes that GetChanges wrote.
  int AddChanges(const KEL_ConfigObj* object);
  int GetReportState(KEL_ConfigObj* object);
  int SetReportState(const KEL_ConfigObj* object);

  // Sum of the sizes of the newest "actual changes" changes.
  uint64_t CalcActualSpace() const;
  void AddProcessChange();

 private:
  char* CopyString(const char* text);
  void FreeChange(tagKEL_MONITOR_CHANGE* change);
  // The first of the newest `n` changes.
  tagKEL_MONITOR_CHANGE* FirstOfNewest(uint32_t n) const;
  void PrepareStore(KEL_MonReportProgress* reporter);
  int WriteState(KEL_ConfigObj* object) const;
  void ReadState(const KEL_ConfigObj* object);
  // Parses "<kind> <dir> ... <size> '<owner>'" (with the date written by
  // `slashed`: d/m/y h:m:s, else blank-separated) and appends the change.
  // `rest` receives the offset after the owner.
  int AppendParsed(const char* line, size_t length, int slashed, const std::string* name,
                   size_t* rest);
  int ReadChangeLines(KEL_StringStor* store);

  int m_valid = 0;
  int m_saved = 0;
  int m_loaded = 0;
  std::string m_changesLost;
  uint32_t m_totalChanges = 0;
  uint64_t m_totalSpace = 0;
  uint32_t m_actualChanges = 0;
  uint64_t m_actualSpace = 0;
  uint64_t m_currentSpace = 0;
  KEL_MonReportProgress* m_reporter = nullptr;
  uint32_t m_processed = 0;
  KEL_ConfigObj m_results{"Results"};
  std::vector<std::pair<uint32_t, std::string>> m_inputs;
  tagKEL_MONITOR_LIST m_list;
  KEL_MemPool3 m_pool;
  KEL_QuorPathHash m_paths;
  KEL_Event m_lock{0, 1};  // auto-reset, released
  uint32_t m_clearCount = 0;
  uint32_t m_startId = 0;
};

// Holds a report's lock (GetReady) for a scope: one batch of record
// accesses by a reader that follows a growing report. None holds nothing.
class KEL_MonReportLock {
 public:
  explicit KEL_MonReportLock(KEL_MonReport* report)
      : m_lock(report ? report->GetReady() : nullptr) {
    if (m_lock) m_lock->Wait(0xFFFFFFFFu);
  }
  ~KEL_MonReportLock() {
    if (m_lock) m_lock->Set();
  }
  KEL_MonReportLock(const KEL_MonReportLock&) = delete;
  KEL_MonReportLock& operator=(const KEL_MonReportLock&) = delete;

 private:
  KEL_Event* m_lock;
};
