#pragma once
// The engine of task type 6 ("File Copy"): copies and moves files and
// folders into a destination folder.
//
// The file scanner walks the inputs (input folders keep their own name below
// the destination, input files land in it directly); the manager thread
// creates destination folders itself, decides per file by the overwrite
// mode whether and where it goes, renames the files of a move in one step
// when source and destination share a file system, and hands every other
// file to the copy workers. Failed files come back to ReleaseTask: those a
// worker marks retryable wait in the pending list and are handed out again
// after RetryTimeOut seconds, up to RetryCount times; the others are logged
// and counted against the run's error limits. After a clean move (no
// cancel, abort, rules or errors) the emptied source folders and the input
// folders are removed.
//
// Threads: the task manager (or a test) calls Init, StartProcess,
// StopProcess, Pause, Continue and the getters; DoProcess runs on the
// manager thread; ReleaseTask, GenerateUniqueDestName and AddTotalSpace are
// called by the workers. Locks: m_counterMutex (counters), the pump's
// (pending list), m_pendingDirMutex (pending folders); never two at once.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/commands/KEL_CommandOperation.h"
#include "core/fileops/KEL_CopySteps.h"
#include "core/fileops/KEL_WritePump.h"
#include "core/fileops/KEL_CopyOperation.h"
#include "core/pipeline/KEL_FileScanWorker.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "core/tasks/KEL_EngineBase.h"
#include "core/tasks/KEL_Task.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/sync/KEL_Event.h"

class KEL_ActionCtrl;
class KEL_CopyWorker;
class KEL_DirScout;
class KEL_FileScanner;
class KEL_FileTask;
class KEL_TaskManager;

class KEL_CopyManager : public KEL_EngineBase {
 public:
  KEL_CopyManager(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser);
  ~KEL_CopyManager() override;

  // Prepares a run: takes a copy of `operation`, makes (or checks) the
  // destination, sets up the scanner over `dirs` and `files`, the 64 file
  // tasks and StreamCount workers (at least one). 0 after a report at level
  // 5: "Invalid destination directory", "Destination directory does not
  // exist '%s'", "Unable to create destination directory '%s'" (with " (%s)"
  // naming what stands in the way: a missing level above it, an entry of
  // its name that is no folder, KEL_DirPathFault), "The
  // specified input directory (%s) does not exist", "Destination directory
  // is inside an input directory - %s", "Cannot alloc KEL_FileTask",
  // "Cannot create copy worker".
  int Init(const KEL_CopyOperation* operation, KEL_ConfigObj* params,
           const std::vector<std::string>& dirs, const std::vector<std::string>& files,
           const char* destination);

  // --- the run -------------------------------------------------------------
  int ResetAll() override;
  int StopProcess(int canceled) override;
  int IsProgressReported() override { return m_operation.GetProcessOptions()->GetShowProgress() ? 1 : 0; }
  int UpdateStatusString() override;
  uint32_t GetErrorFiles() override;
  uint32_t GetTotalFiles() override;
  // The files copied (moved) and put in place: GetTotalFiles less the
  // failed ones.
  uint32_t GetDoneFiles() const { return m_doneFiles.load(); }
  uint64_t GetTotalSpace() override;
  KEL_ConfigObj* GetResults() override { return &m_results; }
  int BuildProgressString(char* buffer, size_t length) override;
  int GetStatusValue(uint32_t row, char* buffer, size_t length) override;

  // --- called by the workers ----------------------------------------------
  // Takes back a task a worker took (succeeded or failed).
  int ReleaseTask(KEL_FileTask* task);
  // Gives the task the next free "_copy(n)" name of its destination. 0 when
  // none is free.
  int GenerateUniqueDestName(KEL_FileTask* task);
  void AddTotalSpace(uint64_t bytes);
  // A worker that has to end without its tasks (its unique-name search
  // failed): the run ends as failed.
  void SetWorkerFailed() { m_workerFailed.store(1); }
  uint32_t GetBlockDelay() const { return m_blockDelay.load(); }
  // The metadata bits every file of this run gets (KEL_META_*): a move
  // keeps what mv keeps whatever the copy options say; a copy what its
  // options name.
  uint32_t GetFileMetaBits() const;
  // A moved file or folder whose metadata `lost` (KEL_META_* bits) could
  // not be kept: logged against `dest` and counted as an error.
  void ReportLostMetaData(const char* dest, uint32_t lost);
  // Hard links, kept as cp -a keeps them: the first name of a file with
  // several names met in this run is copied (1: the caller copies it and
  // then calls FinishHardLink), every later name is linked to that copy (2:
  // *first is the first name's destination, *copied the source as it was
  // copied; the caller hands the group back with FinishHardLink(*first)
  // when done, so the names of one file go one at a time). A group in use
  // is waited for (bounded steps watching `stop`: 0 when stopped, the
  // caller goes on alone); a first copy that failed hands the copy to the
  // next name.
  // With `known` set only a file already in the map is claimed (0
  // otherwise): a name the walk saw with one link, after this move took the
  // file's other names.
  // *firstNode gets the first name's copy as it was put in place (device
  // and inode; zero when not known): a later name is linked to that copy
  // only.
  int ClaimHardLink(uint64_t device, uint64_t inode, KEL_Event* stop, std::string* first,
                    KEL_FileIdentity* copied, int known = 0, KEL_NodeId* firstNode = nullptr);
  // The destination folder `folder` (the destination root or a folder
  // below it) opened from the held root one level at a time without
  // following a link, and only while it is the folder this run made or
  // found there; *id gets its identity. 0 with *error when it is not.
  int OpenDestFolder(const std::string& folder, KEL_PinnedDir* out, KEL_NodeId* id,
                     uint32_t* error) const;
  // The same for a worker: the folder as the run holds it when it made or
  // found it lately (shared, no look-up), else opened as above. Null with
  // *error when it is not the folder made or found.
  std::shared_ptr<const KEL_PinnedDir> HoldDestFolder(const std::string& folder, KEL_NodeId* id,
                                                      uint32_t* error);
  // 1 while `folder` still leads from the held root to the folder `id`
  // (one look-up): checked before a file goes in place in it.
  int DestFolderUnchanged(const std::string& folder, const KEL_NodeId& id) const;
  // `dest` is the committed copy of the claimed file, or null when it
  // failed.
  void FinishHardLink(uint64_t device, uint64_t inode, const char* dest,
                      const KEL_FileIdentity& copied, const KEL_NodeId& firstNode = {});

  // --- for callers and tests ----------------------------------------------
  KEL_CopyOperation* GetOperation() { return &m_operation; }
  KEL_FileScanner* GetFileScanner() { return m_scanner.get(); }
  // The run's held inputs: sources are read and removed from them only.
  const KEL_PinnedInputs& GetPinnedInputs() const;
  const char* GetDestRoot() const { return m_destRoot.c_str(); }
  size_t GetWorkerCount() const { return m_workers.size(); }
  KEL_CopyWorker* GetWorker(size_t index) const {
    return index < m_workers.size() ? m_workers[index].get() : nullptr;
  }
  size_t GetPendingCount();
  // A copy walks into mount points below its inputs as plain folders, as
  // cp -a does; with this on (before StartProcess) it stays on each input's
  // file system and logs every mount point it passes over ("Skipped Mount
  // Point", an error). A move never walks into one: its sources go.
  void SetOneFileSystem(int value);
  // The totals the progress is measured against (the pre-count of the
  // inputs, shown with progress on): 0 until that count has completed.
  int GetCountedTotals(uint32_t* files, uint64_t* bytes) const;
  // Unbuffered (O_DIRECT) whole blocks on or off for every worker (default
  // on); after Init, before StartProcess.
  void SetUnbufferedIo(int value);
  // Moves the retry clock on by `ms` (tests: retries without waiting).
  void AdvanceRetryClock(uint64_t ms) { m_retryClockSkew.fetch_add(ms); }
  // Tests: runs on a worker with a copy's temporary file just before it is
  // verified (to damage it). Set before StartProcess.
  void SetBeforeVerifyHook(std::function<void(const char* tempPath)> hook) {
    m_beforeVerify = std::move(hook);
  }
  void RunBeforeVerifyHook(const char* tempPath) const {
    if (m_beforeVerify) m_beforeVerify(tempPath);
  }

 protected:
  const char* GetClassName() const override { return "KEL_CopyManager"; }
  int RunBody() override { return DoProcess(); }

 private:
  int DoProcess();
  // 1 and a task to handle, 0 when none this turn. `scannerState` as the
  // scanner reports it.
  int GetNextTask(uint32_t scannerState, KEL_FileTask** out);
  // 0 when the run must end as failed.
  int HandleFileTask(KEL_FileTask* task);
  void HandleDirTask(KEL_FileTask* task);
  int CreateDestDir(const char* sourceDir, const char* destDir, uint32_t* error);
  // The text a file gets when `destDir` is or lies below a destination
  // folder that was refused (a link stood in its place, or it was no
  // longer the folder made or found), else null.
  const char* UnderLinkedDestDir(const std::string& destDir) const;
  // A same-disk move of the task's file by one rename between pinned
  // folders; 0 (with *error) leaves the file to the workers.
  int PinnedRename(KEL_FileTask* task, int replace, uint32_t* error);
  // A move of a whole input folder on one file system as one rename, where
  // nothing would be decided file by file; what moved is counted as the
  // file-by-file move counts it. 1 when it moved (the walk is not needed).
  int MoveWholeInput();
  int m_movedWhole = 0;
  // Gives the folders this run created their source's permission bits (and
  // times when the run keeps times), deepest first, once their contents
  // are written.
  void FinishCreatedDirs();
  void ReturnFree(KEL_FileTask* task);
  void SetAbortCode(uint32_t code);
  uint64_t RetryNow() const;
  void UpdateRates(uint64_t elapsedMs);
  // Stops and deletes the workers, the scanner's run and the pre-counter;
  // drains the queues.
  void ClearWorkingData();
  void ClearAll();
  bool DestInsideInput(const std::vector<std::string>& dirs, std::string* input) const;
  // Leaves out of m_inputDirs, logged "Skipped Directory (Already Scanned)"
  // and counted, every input folder another input folder holds (found by
  // walking up by identity, whichever comes first) and every repeat of one
  // spelling: the holding input brings its files under its own name.
  void LeaveOutHeldInputs();

  KEL_CopyOperation m_operation;
  std::string m_destRoot;
  KEL_ConfigObj* m_params = nullptr;
  std::unique_ptr<KEL_FileScanner> m_scanner;
  std::unique_ptr<KEL_DirScout> m_scout;
  // (Re)starts the pre-count of the inputs with the walk the copy makes.
  int StartCount();
  // Starts the workers' threads (made by Init), on the engine thread. 0
  // when one cannot start (the run fails; StopProcess stops the others).
  int StartWorkers();
  std::vector<std::string> m_inputDirs;
  std::vector<std::string> m_inputFiles;
  KEL_FileTaskQueue m_outputQueue{64};
  KEL_FileTaskQueue m_workerQueue{128};
  KEL_FileTaskQueue m_freeQueue{64};
  std::vector<std::unique_ptr<KEL_FileTask>> m_tasks;         // the 64 of the run
  std::vector<std::unique_ptr<KEL_CopyWorker>> m_workers;
  KEL_Event m_abortEvent{1, 0};

  // Folders this run created, with their source's mode and times; applied
  // at the end (manager thread, then StopProcess once it ended).
  struct CreatedDir {
    std::string dest;
    uint32_t mode = 0;
    int64_t atimeSec = 0, atimeNsec = 0, mtimeSec = 0, mtimeNsec = 0;
  };
  std::mutex m_createdMutex;  // guards m_createdDirs
  std::vector<CreatedDir> m_createdDirs;
  // Refused destination folders and their text (manager thread).
  std::vector<std::pair<std::string, const char*>> m_linkedDestDirs;
  // The destination root, held from Init on, and every folder below it
  // this run made or found, by path (workers read it under the lock).
  KEL_PinnedDir m_destPin;
  // The latest of them stay held (a bounded number, oldest let go first)
  // so that workers take them without a look-up.
  struct DestDir {
    KEL_NodeId id;
    std::shared_ptr<const KEL_PinnedDir> held;
  };
  mutable std::mutex m_destMutex;  // guards m_destDirs and m_heldOrder
  std::unordered_map<std::string, DestDir> m_destDirs;
  std::deque<std::string> m_heldOrder;
  void RecordDestDir(const std::string& folder, const KEL_NodeId& id, KEL_PinnedDir held = {});
  // Logs `destDir` refused as changed and refuses what comes below it.
  void RefuseChangedDestDir(const char* destDir, uint32_t* error);
  // The hard-linked files of this run by (device, inode): only names of
  // files with several names go in.
  struct LinkGroup {
    int state = 0;  // 0 being copied, 1 copied, 2 failed, 3 a later name in hand
    uint32_t left = 0;  // names of the copied file not yet linked
    std::string dest;
    KEL_FileIdentity copied;
    KEL_NodeId node;  // the copy at `dest`
  };
  std::mutex m_linkMutex;  // guards m_linkGroups
  std::condition_variable m_linkChanged;
  std::map<std::pair<uint64_t, uint64_t>, LinkGroup> m_linkGroups;
  std::mutex m_pendingDirMutex;  // guards m_pendingDirs
  std::vector<std::pair<std::string, std::string>> m_pendingDirs;  // input, folder

  std::mutex m_counterMutex;  // guards the counters below (atomics for readers)
  std::atomic<uint32_t> m_processedFiles{0};
  std::atomic<uint64_t> m_processedBytes{0};
  std::atomic<uint32_t> m_doneFiles{0};
  uint32_t m_consErrors = 0;
  // Inputs refused before the run (logged by Init): errors of the run that
  // keep no other input's folders from going after a move.
  uint32_t m_refusedInputs = 0;

  std::atomic<uint64_t> m_elapsedMs{0};
  std::atomic<double> m_mbPerSec{0};
  std::atomic<int> m_stopped{0};
  std::atomic<int> m_workerFailed{0};
  std::atomic<uint64_t> m_retryClockSkew{0};
  int m_rulesPresent = 0;
  int m_oneFileSystem = 0;
  int m_abortOnCritical = 0;
  KEL_ConfigObj m_results{"Results"};
  std::function<void(const char*)> m_beforeVerify;
  // The engine thread's loop and the run's retry list.
  KEL_WritePump m_pump;
};

extern const tagKEL_ENGINE_DESCRIPTOR KEL_CopyEngineDescriptor;

// The type-6 (copy) and type-7 (move) settings of a saved command.
class KEL_CopyCommandOperation : public KEL_CommandOperation {
 public:
  KEL_CopyCommandOperation(KEL_QuorConfigUser* user, uint32_t type);
  int Deserialize(const KEL_ConfigObj* data) override;
  int Serialize(KEL_ConfigObj* data) const override { return m_operation.Serialize(data); }
  int ExportXml(KEL_XmlExporter* exporter, uint32_t level) const override;
  int ImportXml(const KEL_XmlElement* element, KEL_Command* command) override;
  int InitDefaultOptions() override;
  // Copies and moves write files.
  int IsChangingFiles() const override { return 1; }
  KEL_CopyOperation* GetOperation() { return &m_operation; }
  const KEL_CopyOperation* GetOperation() const { return &m_operation; }

 private:
  KEL_QuorConfigUser* m_user;
  uint32_t m_type;
  KEL_CopyOperation m_operation;
};

// Starts a copy or move of `dirs` and `files` into the operation's
// destination ("Copy Command ..." / "Move Command ..."): task type 6 either
// way, by the options' DoMove; asks for the privileges of the options'
// owner, DACL or SACL copy flags. `operation` is the task's settings (its
// class must be the one the type's builder reads).
int KEL_StartCopyEngine(KEL_TaskManager* manager, const KEL_CommandOperation* operation,
                        const KEL_ProcessOptions* options, const KEL_List<uint32_t>* dirs,
                        const KEL_List<uint32_t>* files, const char* name, KEL_TaskRef* out,
                        uint32_t startMode, KEL_ActionCtrl* ctrl);
// The same with the options of a copy command's own settings.
int KEL_DoCopy(KEL_TaskManager* manager, const KEL_CopyCommandOperation* operation,
               const KEL_List<uint32_t>* dirs, const KEL_List<uint32_t>* files, const char* name,
               KEL_TaskRef* out, uint32_t startMode, KEL_ActionCtrl* ctrl);
