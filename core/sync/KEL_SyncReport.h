#pragma once
// The result of a synchronisation run: its counters, its display rows, the
// folder path table and, after a preview scan, the ordered action list with
// each action's selected flag. It is written to and read from the preview
// task's "SyncState" file.
//
// State file (a line store):
//   the "SyncState" object (FileType 205, the counters and the roots), the "Results"
//   object, the path table's text block, a line with the number of actions,
//   then one line per action: type, selected, source id, destination id, gz,
//   link, target state, target time, target size, size, and the name in the
//   line store's escaped form (an action without a name has the empty name),
//   the identity of the file a copy reads (known, device, inode, size,
//   modification seconds and nanoseconds), the number of folders whose
//   identity the scan recorded and one line per folder (path id, device,
//   inode), the number of folders whose times alone differed from their
//   source's and one line per folder (its path id), and last the end line
//   with the action count and the digest of all before it (KEL_StateSeal).
//   The title is not stored.
// A file without a whole, matching end line is refused ("State File
// Damaged - <path>") before anything in it is read.
// Loading checks every id an action's type uses against the path table
// (types 6 and 8 use only the destination, 5 only the source, 1 to 4 both)
// and refuses a path id that the table lists twice, so a damaged or edited
// file can never turn into an action on another folder.
//
// Threads:
//  - counters are relaxed atomics: the scanner, the manager, the workers
//    and the GUI change and read them without a lock (a processing run's
//    workers update SyncFiles and SyncSpace under the manager's lock, so
//    those pairs stay in step);
//  - the action list is only appended to; an action is linked after its
//    fields are written, so a reader walking the list sees whole actions;
//  - the path table is guarded by m_pathMutex: the scanner adds folders
//    while the workers of a streamed run look paths up. Use the locked
//    accessors below; GetPathHash is for single-threaded use (tests,
//    exporters after the run);
//  - the pool is used by the thread that fills the report (the scanner
//    during a scan, the loader during Load).
// Ownership: the report owns its pool; records and names are freed all at
// once by ClearAll or the destructor.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/report/KEL_QuorPathHash.h"
#include "core/sync/KEL_SyncAction.h"
#include "platform/base/KEL_Object.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/mem/KEL_MemPool1.h"

class KEL_QuorConfig;
class KEL_QuorConfigUser;
class KEL_SyncRoots;

// Report type code of a synchronisation.
inline constexpr uint32_t KEL_SYNC_REPORT_TYPE = 205;

// The report's action list, in order of addition.
struct tagKEL_SYNC_LIST {
  std::atomic<tagKEL_SYNC_ACTION*> first{nullptr};
  std::atomic<tagKEL_SYNC_ACTION*> last{nullptr};
  std::atomic<uint32_t> count{0};
};

class KEL_SyncReport : public KEL_Object {
 public:
  KEL_SyncReport(KEL_QuorConfig* config, KEL_QuorConfigUser* user);
  ~KEL_SyncReport() override;
  KEL_SyncReport(const KEL_SyncReport&) = delete;
  KEL_SyncReport& operator=(const KEL_SyncReport&) = delete;

  // Clears the results, the action list, the pool and the path table; the
  // counters and the status stay. 1.
  int ClearAll();
  // Every counter to 0. 1.
  int ResetAllCounters();
  // TotalFiles, TotalSpace, SyncFiles and SyncSpace to 0; the selection
  // counts, SyncDirs and SyncItems stay. 1.
  int ResetPreviewCounters();
  // Status, then the display rows "Date" ... "Process Time". 1.
  int UpdateResults(uint32_t processStatus, double filesPerSecond, uint64_t processTimeMs);
  // Writes the state file atomically (the old file stays whole until the
  // new one is complete). 1 or 0.
  int Save(const char* path);
  // Reads a state file into an emptied report. 0 after a report ("Error
  // loading results file - %s"); what was read before the failure stays.
  int Load(const char* path);
  static const char* GetActionDescription(const tagKEL_SYNC_ACTION* action);

  // The roots the scan worked on, stored with the state: their names as
  // the operation gave them, their real paths and folders.
  void SetRoots(const KEL_SyncRoots& roots);
  // 1 when the state belongs to the pair `source` / `dest` (the operation's
  // roots): the roots it records are those, or, in a state file without
  // them, every folder it names lies below one of them.
  int BelongsTo(const char* source, const char* dest) const;
  // 1 when `roots` are the real folders the state recorded (a state file
  // without them: when the real paths hold every folder it names). A
  // destination the preview found missing is the folder that stands at the
  // recorded real path when the processing run opens it (made by that run
  // or since the preview).
  int HasRoots(const KEL_SyncRoots& roots) const;
  // 1 when the scan found the destination missing, to be made by the run
  // that processes it (its recorded folder is none).
  int DestPending() const;

  // A cleared record from the pool (no name space of its own); none when
  // the pool is exhausted.
  tagKEL_SYNC_ACTION* NewAction();
  // A copy of `name` for `action`: in its own name space when it fits,
  // else in the pool. 0 when the pool refuses (nothing reported).
  int SetActionName(tagKEL_SYNC_ACTION* action, const char* name, size_t length);
  // Appends an action to the list (its next reference is cleared first).
  void AddAction(tagKEL_SYNC_ACTION* action);
  tagKEL_SYNC_ACTION* GetFirstAction() const { return m_list.first.load(std::memory_order_acquire); }
  static tagKEL_SYNC_ACTION* GetNextAction(const tagKEL_SYNC_ACTION* action) {
    return action->next.load(std::memory_order_acquire);
  }
  uint32_t GetActionCount() const { return m_list.count.load(std::memory_order_acquire); }

  // Path table under its lock: the id of a folder (added when new), the
  // path of an id, and id + "/" + name. KEL_NO_PATH_ID / 0 as the table's.
  uint32_t GetPathId(const char* path);
  int GetPath(uint32_t id, std::string* path) const;
  int BuildFullName(uint32_t id, const char* name, char* buffer, size_t length) const;
  // The (device, inode) a folder of the table had when the scan listed it;
  // the first note of an id holds. Get: 0 when none was recorded (a state
  // file of an earlier version, a folder the run makes).
  void NoteFolderIdentity(uint32_t id, uint64_t device, uint64_t inode);
  int GetFolderIdentity(uint32_t id, uint64_t* device, uint64_t* inode) const;
  // The destination folders of the table whose times the scan found other
  // than their source folder's (no action of theirs says so): the run that
  // processes the preview gives them the source's times.
  void NoteTimedFolder(uint32_t id);
  std::vector<uint32_t> GetTimedFolders() const;

  KEL_ConfigObj* GetResults() { return &m_results; }
  KEL_MemPool1* GetMemPool() { return &m_pool; }
  KEL_QuorPathHash* GetPathHash() { return &m_paths; }
  tagKEL_SYNC_LIST* GetActionList() { return &m_list; }
  uint32_t GetProcessStatus() const { return m_processStatus.load(std::memory_order_relaxed); }
  void SetProcessStatus(uint32_t status) { m_processStatus.store(status, std::memory_order_relaxed); }
  const char* GetReportTitle() const { return m_title.c_str(); }
  void SetReportTitle(const char* title) { m_title = title ? title : ""; }

  uint32_t GetTotalFiles() const { return Get(m_totalFiles); }
  uint64_t GetTotalSpace() const { return Get(m_totalSpace); }
  uint32_t GetSyncFiles() const { return Get(m_syncFiles); }
  uint64_t GetSyncSpace() const { return Get(m_syncSpace); }
  uint32_t GetSyncDirs() const { return Get(m_syncDirs); }
  uint32_t GetSyncItems() const { return Get(m_syncItems); }
  uint32_t GetSelectedFiles() const { return Get(m_selectedFiles); }
  uint32_t GetSelectedDirs() const { return Get(m_selectedDirs); }
  uint64_t GetSelectedSpace() const { return Get(m_selectedSpace); }

  void AddTotalFiles() { Add(m_totalFiles, 1u); }
  void AddTotalSpace(uint64_t size) { Add(m_totalSpace, size); }
  void AddSyncFiles() { Add(m_syncFiles, 1u); }
  void AddSyncFile(uint64_t size) {
    Add(m_syncFiles, 1u);
    Add(m_syncItems, 1u);
    Add(m_syncSpace, size);
  }
  void AddSyncDir() {
    Add(m_syncItems, 1u);
    Add(m_syncDirs, 1u);
    Add(m_selectedDirs, 1u);
  }
  void AddSyncSpace(uint64_t size) { Add(m_syncSpace, size); }
  void AddSelectedFiles() { Add(m_selectedFiles, 1u); }
  void AddSelectedSpace(uint64_t size) { Add(m_selectedSpace, size); }
  void AddSelectedFile(uint64_t size) {
    Add(m_selectedFiles, 1u);
    Add(m_selectedSpace, size);
  }
  void AddSelectedDirs() { Add(m_selectedDirs, 1u); }
  void DelSelectedFiles() { m_selectedFiles.fetch_sub(1, std::memory_order_relaxed); }
  void DelSelectedSpace(uint64_t size) { m_selectedSpace.fetch_sub(size, std::memory_order_relaxed); }
  void DelSelectedDirs() { m_selectedDirs.fetch_sub(1, std::memory_order_relaxed); }

  int IsValid() const { return m_valid; }

 private:
  template <class T>
  static T Get(const std::atomic<T>& counter) {
    return counter.load(std::memory_order_relaxed);
  }
  template <class T, class V>
  static void Add(std::atomic<T>& counter, V value) {
    counter.fetch_add(static_cast<T>(value), std::memory_order_relaxed);
  }
  int WriteState(class KEL_StringStor* store) const;
  int ReadState(const KEL_ConfigObj* state);
  int ReadActions(class KEL_StringStor* store);
  int CheckPathIds() const;
  int ReadFolderIds(class KEL_StringStor* store);
  int ReadTimedFolders(class KEL_StringStor* store);
  int KnowsId(int32_t id) const;

  KEL_QuorConfig* m_config;
  KEL_QuorConfigUser* m_user;
  int m_valid = 0;
  std::atomic<uint32_t> m_processStatus{10};
  std::atomic<uint64_t> m_totalSpace{0};
  std::atomic<uint32_t> m_totalFiles{0};
  std::atomic<uint64_t> m_syncSpace{0};
  std::atomic<uint32_t> m_syncFiles{0};
  std::atomic<uint32_t> m_syncDirs{0};
  std::atomic<uint32_t> m_syncItems{0};
  std::atomic<uint64_t> m_selectedSpace{0};
  std::atomic<uint32_t> m_selectedFiles{0};
  std::atomic<uint32_t> m_selectedDirs{0};
  KEL_ConfigObj m_results{"Results"};
  tagKEL_SYNC_LIST m_list;
  KEL_MemPool1 m_pool;
  mutable std::shared_mutex m_pathMutex;  // guards m_paths
  KEL_QuorPathHash m_paths;
  int m_targetLinks = 0;  // the loaded action lines carry link counts
  int m_originIds = 0;    // the loaded action lines carry the read file's identity
  int m_folderIdsKept = 0;  // the loaded file lists folder identities
  int m_timedKept = 0;      // the loaded file lists folders to be given times
  mutable std::mutex m_folderMutex;  // guards m_folderIds and m_timedFolders
  std::unordered_map<uint32_t, std::pair<uint64_t, uint64_t>> m_folderIds;
  std::vector<uint32_t> m_timedFolders;
  struct Root {
    std::string named, real;
    uint64_t device = 0, inode = 0;
  };
  Root m_root[2];
  int m_hasRoots = 0;
  std::string m_title = "Quorix File Synchronization Preview";
};
