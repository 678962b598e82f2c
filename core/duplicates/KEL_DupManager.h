#pragma once
// The duplicate-file finder (task type 4): walks the inputs, groups the
// files by size, then by a quick-check sum of their first bytes, and when
// the walk has ended compares the files of every quick-check group of two
// or more byte for byte, reading them side by side and splitting the group
// where their blocks differ. Every group that stays whole is a duplicate
// set of the report, signed with the digest (SHA-256, SHA-1 or MD5) of its
// content, computed while the bytes are compared.
//
// Reading is kept to what a decision needs: a file of unique size is never
// opened, a file alone in its quick-check group is read only for the sum,
// and a file in a comparison is read once, up to the block where it parts
// from every other. Equal sums or digests never make a set on their own:
// only equal bytes do, so a collision cannot put two different files in one
// set. A check sum of 0 is an ordinary value (files that start with zero
// bytes, such as disk images, are duplicates like any other). Entries with
// the same (device, inode) are one file: a repeat leaves the search and
// counts once, so a file is never paired with itself.
//
// Threads: the engine thread (ThreadFunc) owns every grouping record, the
// pending list, the path tables, the report and the counters while the run
// is active; the scanner's threads fill tasks; the file processor's workers
// read files and write only their own task. File tasks move only through
// the three queues. The comparison runs on the engine thread and up to the
// worker count of its own threads once the workers are idle; each group is
// compared by one thread. The task-manager thread calls StopProcess, which
// stops every thread before it reads or frees that state; status calls read
// the counters (atomics) from any thread.
//
// Ownership: the manager owns its operation copy, its report, the 64 file
// tasks, the pool of grouping records, the scanner and the processor. The
// configurations are borrowed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/commands/KEL_OperationCommand.h"
#include "core/duplicates/KEL_DupOperation.h"
#include "core/duplicates/KEL_DupReport.h"
#include "core/pipeline/KEL_FileProcessor.h"
#include "core/pipeline/KEL_FileScanner.h"
#include "core/pipeline/KEL_FileTask.h"
#include "core/report/KEL_QuorPathHash.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "core/tasks/KEL_EngineBase.h"
#include "core/tasks/KEL_Task.h"
#include "platform/containers/KEL_FastDataQueue.h"
#include "platform/mem/KEL_MemPool1.h"
#include "platform/sync/KEL_Event.h"

class KEL_ConfigObj;

// Kinds of this engine's file tasks.
// From the scanner; never sent to a worker.
inline constexpr KEL_FileTaskKind KEL_DUP_TASK_SCANNED = KEL_FileTaskKind::kScan;
// Quick check of a file whose size group has another.
inline constexpr KEL_FileTaskKind KEL_DUP_TASK_CRC = KEL_FileTaskKind::kCrc;

inline constexpr uint32_t KEL_DUP_TASK_COUNT = 64;
inline constexpr uint32_t KEL_DUP_SIZE_BUCKETS = 1024;

// Grouping records, all cut from the run's pool.
struct tagKEL_DUP_FILE {
  uint32_t ownerId;
  uint32_t dirId;  // in the engine's path table
  const char* name;
  const char* owner;  // owner name until the file's group reaches two, or none
  tagKEL_FILE_DATE times;
  tagKEL_DUP_FILE* next;  // in its quick-check group
  // The file as listed: device and inode from the walk, completed (times,
  // `known`) from the descriptor its quick check read. The byte comparison
  // reads only a file that is still this one.
  tagKEL_DUP_IDENTITY identity;
};

struct tagKEL_DUP_CRC {
  uint32_t value;
  uint32_t count;
  tagKEL_DUP_FILE* first;  // the group's files, in the order they came back
  tagKEL_DUP_FILE* last;
  tagKEL_DUP_CRC* next;
};

struct tagKEL_DUP_SIZE {
  uint64_t size;
  tagKEL_DUP_FILE* first;  // kept back until a second file of this size
  uint32_t count;
  tagKEL_DUP_CRC* head;
  tagKEL_DUP_CRC* tail;
  uint32_t crcCount;
  tagKEL_DUP_SIZE* next;  // in its bucket
};

class KEL_DupManager : public KEL_EngineBase {
 public:
  // Status 10 with the pending text; not valid when the pool cannot be made
  // ("Unable to create memory pool").
  KEL_DupManager(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser);
  ~KEL_DupManager() override;
  KEL_DupManager(const KEL_DupManager&) = delete;
  KEL_DupManager& operator=(const KEL_DupManager&) = delete;

  // Prepares a run: copies the operation, takes the inputs (directory and
  // file lists by node name), reads the parameters ("max_dup_set",
  // "min_wasted_space", "min_length", "workers", "l", "signature_type",
  // "exclude_dir"), checks the inputs, initialises the rules and makes the
  // 64 file tasks. 1, or 0 after a report.
  int Init(KEL_ConfigObj* params, const KEL_DupOperation* operation,
           const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files);

  int SaveState(const char* path) override;
  int LoadState(const char* path) override;
  int ClearState() override;
  int UpdateCounters(tagKEL_QUOR_COUNTERS* counters) override;
  int ResetAll() override;
  int StopProcess(int canceled) override;
  int UpdateStatusString() override;
  KEL_ConfigObj* GetResults() override;
  uint32_t GetOutputFiles() override { return m_dupFiles.load(); }
  uint64_t GetOutputSpace() override { return m_wastedSpace.load(); }
  int BuildProgressString(char* buffer, size_t length) override;
  int GetStatusValue(uint32_t row, char* buffer, size_t length) override;
  // ShowResults 1 and the number of sets as the task's result count. Unless
  // canceled, applies the operation's duplicate actions to the report
  // (KEL_DupAnalyzer) and, in EXECUTE mode with files selected, starts the
  // "Duplicates Process" task over them (StartedCommands 1); the sets leave
  // the report when that task has ended, by its outcomes
  // (ApplyActionResults). Then the automatic report.
  void OnTaskEnd(KEL_TaskManager* manager, KEL_Task* task, int canceled) override;

  // Carries the outcomes of a finished action run over this report back
  // into it (KEL_DupReport::ApplyActionResults) and, when `statePath` is
  // given, into the report saved there as the task's state. Task-manager
  // thread. 1, or 0 when the saved report cannot be read or written back.
  int ApplyActionResults(const KEL_DupActionRecords& records, const char* statePath);

  // Exports the report (types 0 to 3 of the reporter) to the report file
  // name built for `path`; waits for the reporter. 1 on success.
  int SaveReport(uint32_t type, const char* path);
  // With the operation copy's report type and file.
  int SaveReport();

  // --- report forwarding
  KEL_DupReport* GetDupReport() { return &m_report; }
  int DeleteSet(uint32_t setId) { return m_report.DeleteSet(setId); }
  int RemoveSelectedSets() { return m_report.RemoveSelectedSets(); }
  int UpdateSelectedCounters() { return m_report.UpdateSelectedCounters(); }
  uint32_t GetSelectedFiles() const { return m_report.GetSelectedFiles(); }
  uint64_t GetSelectedSpace() const { return m_report.GetSelectedSpace(); }
  // Sets with a selected file and an action.
  uint32_t GetSelectedActionCount() const;

  // --- settings and counters
  KEL_DupOperation* GetDupOperation() { return &m_operation; }
  KEL_FileScanner* GetFileScanner() { return &m_scanner; }
  uint32_t GetMaxDupSet() const { return m_maxDupSet; }
  void SetMaxDupSet(uint32_t count) { m_maxDupSet = count; }
  uint32_t GetWorkerCount() const { return m_workerCount; }
  void SetWorkerCount(uint32_t count) { m_workerCount = count; }
  uint32_t GetSignatureType() const { return m_signatureType; }
  // 0 SHA-256, 1 SHA-1, 2 MD5; another number: "Invalid signature type -
  // %ld" and 0, type unchanged.
  int SetSignatureType(uint32_t type);
  // "SHA256", "SHA1", "MD5" (exact); other text 0 without a report.
  int SetSignatureType(const char* type);
  uint32_t GetDupSets() const { return m_dupSets.load(); }
  uint32_t GetDupFiles() const { return m_dupFiles.load(); }
  uint64_t GetWastedSpace() const { return m_wastedSpace.load(); }
  uint32_t GetSubmitted() const { return m_submitted.load(); }
  uint32_t GetCompleted() const { return m_completed.load(); }
  uint32_t GetQuickCheckLength() const { return m_quickLength; }
  uint32_t GetMinLength() const { return m_minLength; }
  uint64_t GetMinWastedSpace() const { return m_minWastedSpace; }

  // The worker step (a processor callback): reads the task's file.
  static int ProcessTask(unsigned long workerNumber, KEL_FileTask* task, void* data);
  // For tests: called on the worker with each task whose quick-check sum
  // was just computed, before it goes back (nullptr: none).
  using DigestHook = void (*)(KEL_FileTask* task);
  static void SetDigestHook(DigestHook hook);

 protected:
  const char* GetClassName() const override { return "KEL_DupManager"; }
  int RunBody() override { return DoProcess(); }
  bool CanStart() override { return m_initialised != 0; }
  void OnBodyEnd(int ok) override;
  KEL_ProcessOptions* SpeedOptions() override { return m_operation.GetProcessOptions(); }
  void SetScanDelay(uint32_t fileDelay) override { m_scanner.SetFileDelay(fileDelay); }

 private:
  struct Pending {
    tagKEL_DUP_FILE* file;
    uint64_t size;
    KEL_FileTaskKind type;
    uint32_t crc;
  };
  struct CrcKey {
    const tagKEL_DUP_SIZE* group;
    uint32_t value;
    bool operator==(const CrcKey& o) const { return group == o.group && value == o.value; }
  };
  struct CrcKeyHash {
    size_t operator()(const CrcKey& k) const {
      return std::hash<const void*>()(k.group) ^ (static_cast<size_t>(k.value) * 0x9E3779B97F4A7C15ull);
    }
  };
  struct FileId {
    uint64_t device;
    uint64_t inode;
    bool operator==(const FileId& o) const { return device == o.device && inode == o.inode; }
  };
  struct FileIdHash {
    size_t operator()(const FileId& k) const {
      return std::hash<uint64_t>()(k.inode * 0x9E3779B97F4A7C15ull ^ k.device);
    }
  };

  int DoProcess();
  int Work(KEL_FileTask* task);  // the worker step on one task
  // Opens the task's file (no link followed), reads its status into
  // *opened and the sum of its first bytes into *sum. 0 when it cannot be
  // opened or read, or is no regular file with content.
  int QuickCheck(KEL_FileTask* task, struct stat* opened, uint32_t* sum);
  int HandleTask(KEL_FileTask* task);
  int HandleScanned(KEL_FileTask* task, tagKEL_DUP_SIZE* group);
  int AllocTasks();
  void ReleaseTask(KEL_FileTask* task);
  void AddPendingTask(tagKEL_DUP_FILE* file, KEL_FileTaskKind type, uint32_t crc, uint64_t size);
  // Queues a quick check for the workers (sent by FlushHandOff).
  void Submit(KEL_FileTask* task);
  // Sends the burst's quick checks to the workers and its free tasks back
  // to the walk, one batch each.
  void FlushHandOff();
  tagKEL_DUP_SIZE* GetSize(uint64_t size);
  tagKEL_DUP_CRC* FindCrc(tagKEL_DUP_SIZE* group, uint32_t value);
  tagKEL_DUP_CRC* GetCrc(tagKEL_DUP_SIZE* group, uint32_t value);
  tagKEL_DUP_FILE* CreateDupFile(KEL_FileTask* task, uint32_t dirId);
  void ResolveOwner(tagKEL_DUP_FILE* file, uint64_t size);
  int BuildFullName(const tagKEL_DUP_FILE* file, std::string* out) const;
  char* PoolText(const char* text);
  void* PoolAlloc(size_t length);
  int BuildSetList();
  void UpdateReport();
  void ClearQueues();
  // Work tasks still in the process queue once the workers ended; drops
  // the processor's leftover cancel tasks. Engine thread only.
  uint32_t CountQueuedWork();
  // Compares the files of every quick-check group of two or more byte for
  // byte (engine thread, after the walk, on up to the worker count of
  // threads). 0 when a stop came first.
  struct DupCompared;
  class MemberOpener;
  int CompareGroups();
  void CompareGroup(DupCompared* group, uint32_t maxOpen, MemberOpener* opener);
  void ClearWorkingData();
  void StopThreads();
  int ReadParams(KEL_ConfigObj* params);
  int InitInputs(KEL_ConfigObj* params, const KEL_List<uint32_t>* dirs,
                 const KEL_List<uint32_t>* files);
  void AddTime(uint64_t* mark);

  KEL_DupOperation m_operation;
  KEL_DupReport m_report;
  KEL_FastDataQueue<KEL_FileTask*> m_freeQueue{2 * KEL_DUP_TASK_COUNT};
  // Room for every task and the processor's cancel tasks.
  KEL_FastDataQueue<KEL_FileTask*> m_processQueue{4 * KEL_DUP_TASK_COUNT};
  KEL_FastDataQueue<KEL_FileTask*> m_outputQueue{2 * KEL_DUP_TASK_COUNT};
  std::vector<std::unique_ptr<KEL_FileTask>> m_tasks;  // the 64 tasks
  KEL_FileScanner m_scanner;
  KEL_FileProcessor m_processor;

  // Engine thread only while a run is active (see the header comment).
  KEL_MemPool1 m_pool;
  std::deque<Pending> m_pending;
  std::vector<KEL_FileTask*> m_toProcess;  // this burst's quick checks
  std::vector<KEL_FileTask*> m_toFree;     // this burst's tasks done with
  tagKEL_DUP_SIZE* m_buckets[KEL_DUP_SIZE_BUCKETS] = {};
  tagKEL_DUP_SIZE* m_bucketTails[KEL_DUP_SIZE_BUCKETS] = {};
  std::unordered_map<uint64_t, tagKEL_DUP_SIZE*> m_sizes;
  std::unordered_map<CrcKey, tagKEL_DUP_CRC*, CrcKeyHash> m_crcs;
  std::unordered_set<FileId, FileIdHash> m_seen;
  KEL_QuorPathHash m_paths;
  // How the comparison reaches the files of each folder of the path table
  // (by path id): the walk's held descriptor, confirmed to be where its
  // path from the held input leads; else the folder pinned from that input;
  // else (no held input above it, or reached through a followed link) by
  // its full name. Held descriptors are kept while the process's bound has
  // a quarter of its room left, so the walk never runs short of them.
  enum : uint8_t { kReachByPath = 0, kReachHeld = 1, kReachPinned = 2 };
  struct DupFolder {
    KEL_HeldFolderRef held;
    uint32_t root = UINT32_MAX;  // in m_roots
    uint64_t device = 0;         // of `held`, read before the comparison
    uint64_t inode = 0;
    uint8_t reach = kReachByPath;
    uint8_t noted = 0;
  };
  void NoteFolder(KEL_FileTask* task, uint32_t dirId);
  std::vector<DupFolder> m_folders;
  std::vector<std::string> m_roots;  // held inputs, no trailing "/"
  int m_followDirLinks = 0;
  // The comparison's result: written by CompareGroups, read by BuildSetList.
  std::vector<DupCompared> m_compared;
  std::string m_lastDir;
  uint32_t m_lastDirId = KEL_NO_PATH_ID;
  uint32_t m_unknownOwner = 0;
  int m_poolFailed = 0;

  // Settings, fixed while a run is active.
  uint32_t m_quickLength = 1024;
  uint32_t m_minLength = 1024;
  uint64_t m_minWastedSpace = 1;
  uint32_t m_maxDupSet = KEL_DUP_DEFAULT_MAX_SETS;
  uint32_t m_workerCount = 1;
  uint32_t m_signatureType = 0;
  uint32_t m_digestLength = 32;
  int m_showUsers = 0;
  int m_initialised = 0;

  std::atomic<int> m_canceled{0};
  std::atomic<uint32_t> m_dupSets{0};
  std::atomic<uint32_t> m_dupFiles{0};
  std::atomic<uint64_t> m_wastedSpace{0};
  std::atomic<uint32_t> m_submitted{0};
  std::atomic<uint32_t> m_completed{0};
};

extern const tagKEL_ENGINE_DESCRIPTOR KEL_DupEngineDescriptor;

class KEL_ActionCtrl;

// The type-4 settings of a saved command.
class KEL_DupCommandOperation : public KEL_OperationCommand<KEL_DupOperation> {
 public:
  using KEL_OperationCommand::KEL_OperationCommand;
  int ExportXml(KEL_XmlExporter* exporter, uint32_t level) const override;
  int ImportXml(const KEL_XmlElement* element, KEL_Command* command) override;
  int InitDefaultOptions() override;
  int IsChangingFiles() const override { return m_operation.IsChangingFiles(); }
};

// Starts a duplicate search on the inputs ("Duplicates Command ..."): the
// task manager's common starter with task type 4.
int KEL_DoDuplicates(KEL_TaskManager* manager, const KEL_DupCommandOperation* operation,
                     const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files,
                     const char* name, KEL_TaskRef* out, uint32_t startMode,
                     KEL_ActionCtrl* ctrl);
