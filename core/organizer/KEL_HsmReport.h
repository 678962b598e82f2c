#pragma once
// The result of an organiser preview: one record per file an operation
// would act on (the first operation whose rules match), each with a
// selected flag the user changes before anything is done, plus the run's
// counters and display rows. The preview scan fills it; its task's
// "HsmState" file carries it to the preview processor.
//
// State file (a line store):
//   the "HsmState" object (FileType 206, "Version" 2, the counters, and
//   each scan root as a "Root" field followed by its "RootId" (device and
//   inode when the scan began; files of version 1 have neither), each
//   existing destination folder the actions write into as a "DestDir"
//   field followed by its "DestDirId" (older files have none), the "Results"
//   object, the path table's text block, a line with the number of records,
//   then one line per record: operation id, state, selected, folder id,
//   scan-root length, direct-scan flag, attributes, link flag, own time,
//   own size, size, (from "Version" 2 on) the file's identity as the scan
//   read it: a known flag, device, inode, modification seconds and
//   nanoseconds, and the
//   name in the line store's escaped form (so blanks, leading blanks and
//   line breaks come back exactly), and last the end line with the record
//   count and the digest of all before it (KEL_StateSeal). A file without a
//   whole, matching end line is refused ("State File Damaged - <path>")
//   before anything in it is read.
// Loading refuses a record whose operation id the given list does not know
// or whose folder id the path table does not know, so an edited file can
// never turn into an action of another operation or on another folder.
// Counters and selection are taken from the file, not recomputed.
//
// Threads:
//  - records are appended one at a time (the scan holds its statistics
//    lock); a record is whole before it is linked and the count is raised
//    after the link (release), so the GUI, walking at most count records
//    from the first (acquire), sees only whole records;
//  - counters are atomics: the GUI changes the selection counters while the
//    scan raises the others;
//  - the path table is guarded by m_pathMutex (the scan adds folders while
//    the GUI and the processor's workers look paths up);
//  - the pool is used by the thread that fills the report.
// Ownership: the report owns its pool; records and names go all at once
// with ClearAll or the destructor. A record's operation belongs to the
// operation list of the report's owner.

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/organizer/KEL_HsmDestDirs.h"
#include "core/pipeline/KEL_InputPins.h"
#include "core/report/KEL_QuorPathHash.h"
#include "platform/base/KEL_Object.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/mem/KEL_MemPool1.h"

class KEL_FileTask;
class KEL_HsmOperation;
class KEL_HsmOperationList;
class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_StringStor;

// Report type code of organiser previews.
inline constexpr uint32_t KEL_HSM_REPORT_TYPE = 206;

// One proposed action. State 1 for every proposed action; the processor's
// own end-of-work markers have state 0.
struct tagKEL_HSM_PREVIEW_LIST {
  const KEL_HsmOperation* operation = nullptr;
  uint32_t state = 1;
  std::atomic<uint32_t> selected{1};
  uint32_t dirId = 0;
  uint32_t scanRootLength = 0;
  int directScan = 0;
  int link = 0;
  uint32_t attributes = 0;
  const char* name = nullptr;
  uint64_t size = 0;
  // The file's own status when it was proposed (links not followed): its
  // size and modification time, seconds since the epoch (-1: it could not
  // be read). The processor acts only on a file that still has them.
  uint64_t ownSize = 0;
  int64_t ownTime = -1;
  // Its identity as the scan read it (`idKnown` 0 in a file of version 1):
  // the processor acts only on the entry that still has it.
  int idKnown = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;
  std::atomic<tagKEL_HSM_PREVIEW_LIST*> next{nullptr};
};

struct tagKEL_HSM_PREVIEW_CHAIN {
  std::atomic<tagKEL_HSM_PREVIEW_LIST*> first{nullptr};
  std::atomic<tagKEL_HSM_PREVIEW_LIST*> last{nullptr};
  std::atomic<uint32_t> count{0};
};

class KEL_HsmReport : public KEL_Object {
 public:
  KEL_HsmReport(KEL_QuorConfig* config, KEL_QuorConfigUser* user);
  ~KEL_HsmReport() override;
  KEL_HsmReport(const KEL_HsmReport&) = delete;
  KEL_HsmReport& operator=(const KEL_HsmReport&) = delete;

  int IsValid() const { return m_valid; }
  // Clears the results, the record list, the pool and the path table; the
  // counters stay. 0 when the pool cannot be reset.
  int ClearAll();
  // Every counter, the time and the rates to 0. 1.
  int ResetAllCounters();
  // Appends a record for the task's file and `operation` (selected; the
  // selection counters rise). 0 after a report when memory runs out (the
  // record is not linked).
  int AddAction(const KEL_FileTask* task, const KEL_HsmOperation* operation);
  // A record from the pool with state 0 and no file: the processor's
  // end-of-work marker. None when the pool refuses.
  tagKEL_HSM_PREVIEW_LIST* NewMarker();
  // Status, time and rate of the run, then the display rows "Date" ...
  // "Process Time". 1.
  int UpdateResults(uint32_t processStatus, uint64_t processTimeMs, double filesPerSecond);
  // Writes the state file atomically (an old file stays whole until the new
  // one is complete). 1 or 0.
  int Save(const char* path);
  // Reads a state file into the emptied report against `operations`. 0 after
  // a report; what was read before the failure stays.
  int Load(const char* path, const KEL_HsmOperationList* operations);

  tagKEL_HSM_PREVIEW_LIST* GetFirstAction() const {
    return m_list.first.load(std::memory_order_acquire);
  }
  static tagKEL_HSM_PREVIEW_LIST* GetNextAction(const tagKEL_HSM_PREVIEW_LIST* record) {
    return record->next.load(std::memory_order_acquire);
  }
  uint32_t GetActionCount() const { return m_list.count.load(std::memory_order_acquire); }
  tagKEL_HSM_PREVIEW_CHAIN* GetActionList() { return &m_list; }

  // The scan roots with the identity each had when the scan began (the
  // processor holds them open and refuses one that is another folder now).
  // Noted by the scan (the first note of a root counts), read after it.
  void NoteRoot(const std::string& root, const tagKEL_INPUT_ID& id);
  std::vector<std::pair<std::string, tagKEL_INPUT_ID>> GetRoots() const;
  // The destination folders the actions write into that existed at the
  // preview, with their identity then (the processor refuses the actions
  // into one that is another folder now). Noted by the scan, once per
  // distinct folder of an operation's files.
  void NoteDestFolders(const KEL_FileTask* task, const KEL_HsmOperation* operation);
  KEL_HsmSeenDests GetDestFolders() const;

  // Path table under its lock: the path of an id, and path + "/" + name.
  int GetPath(uint32_t id, std::string* path) const;
  int BuildFullName(uint32_t id, const char* name, std::string* out) const;
  // Unlocked: for single-threaded use (tests, after a run).
  KEL_QuorPathHash* GetPathHash() { return &m_paths; }
  KEL_MemPool1* GetMemPool() { return &m_pool; }
  KEL_ConfigObj* GetResults() { return &m_results; }

  uint32_t GetProcessStatus() const { return m_processStatus.load(std::memory_order_relaxed); }
  void SetProcessStatus(uint32_t status) { m_processStatus.store(status, std::memory_order_relaxed); }
  const char* GetReportTitle() const { return m_title.c_str(); }
  void SetReportTitle(const char* title) { m_title = title ? title : ""; }
  uint64_t GetProcessTime() const { return m_processTime.load(std::memory_order_relaxed); }
  void SetProcessTime(uint64_t ms) { m_processTime.store(ms, std::memory_order_relaxed); }
  double GetFilesPerSec() const { return m_filesPerSec.load(std::memory_order_relaxed); }
  void SetFilesPerSec(double value) { m_filesPerSec.store(value, std::memory_order_relaxed); }
  double GetMBPerSec() const { return m_mbPerSec.load(std::memory_order_relaxed); }
  void SetMBPerSec(double value) { m_mbPerSec.store(value, std::memory_order_relaxed); }

  uint32_t GetTotalFiles() const { return m_totalFiles.load(std::memory_order_relaxed); }
  uint64_t GetTotalSpace() const { return m_totalSpace.load(std::memory_order_relaxed); }
  uint32_t GetProcessFiles() const { return m_processFiles.load(std::memory_order_relaxed); }
  uint64_t GetProcessSpace() const { return m_processSpace.load(std::memory_order_relaxed); }
  uint32_t GetSelectedFiles() const { return m_selectedFiles.load(std::memory_order_relaxed); }
  uint64_t GetSelectedSpace() const { return m_selectedSpace.load(std::memory_order_relaxed); }

  void AddTotalFiles() { m_totalFiles.fetch_add(1, std::memory_order_relaxed); }
  void AddTotalFile(uint64_t size) {
    m_totalFiles.fetch_add(1, std::memory_order_relaxed);
    m_totalSpace.fetch_add(size, std::memory_order_relaxed);
  }
  void AddProcessFile(uint64_t size) {
    m_processFiles.fetch_add(1, std::memory_order_relaxed);
    m_processSpace.fetch_add(size, std::memory_order_relaxed);
  }
  void AddSelectedFiles() { m_selectedFiles.fetch_add(1, std::memory_order_relaxed); }
  void AddSelectedSpace(uint64_t size) { m_selectedSpace.fetch_add(size, std::memory_order_relaxed); }
  void DelSelectedFiles() { m_selectedFiles.fetch_sub(1, std::memory_order_relaxed); }
  void DelSelectedSpace(uint64_t size) { m_selectedSpace.fetch_sub(size, std::memory_order_relaxed); }
  // The GUI's toggle: the flag and the selection counters in step. 1 when
  // the flag changed.
  int SetSelected(tagKEL_HSM_PREVIEW_LIST* record, uint32_t selected);

 private:
  tagKEL_HSM_PREVIEW_LIST* NewRecord();
  const char* CopyName(const char* name, size_t length);
  void Link(tagKEL_HSM_PREVIEW_LIST* record);
  int WriteState(KEL_StringStor* store) const;
  int ReadState(const KEL_ConfigObj* state);
  int ReadActions(KEL_StringStor* store, const KEL_HsmOperationList* operations);

  KEL_QuorConfig* m_config;
  KEL_QuorConfigUser* m_user;
  int m_valid = 0;
  std::atomic<uint32_t> m_processStatus{10};
  std::atomic<uint32_t> m_totalFiles{0};
  std::atomic<uint64_t> m_totalSpace{0};
  std::atomic<uint32_t> m_processFiles{0};
  std::atomic<uint64_t> m_processSpace{0};
  std::atomic<uint32_t> m_selectedFiles{0};
  std::atomic<uint64_t> m_selectedSpace{0};
  std::atomic<uint64_t> m_processTime{0};
  std::atomic<double> m_filesPerSec{0};
  std::atomic<double> m_mbPerSec{0};
  std::string m_title = "Quorix File Organizing Preview";
  KEL_ConfigObj m_results{"Results"};
  tagKEL_HSM_PREVIEW_CHAIN m_list;
  mutable std::shared_mutex m_pathMutex;  // guards m_paths and m_roots
  KEL_QuorPathHash m_paths;
  std::vector<std::pair<std::string, tagKEL_INPUT_ID>> m_roots;  // in the order noted
  std::unordered_set<std::string> m_rootNames;                    // of m_roots
  KEL_HsmSeenDests m_destFolders;             // guarded by m_pathMutex
  std::unordered_set<std::string> m_destKeys;  // operation and source folder noted, scan only
  uint32_t m_readVersion = 1;  // of the file being loaded
  KEL_MemPool1 m_pool;
};
