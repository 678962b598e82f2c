#pragma once
// Walks the inputs of one engine run (input directories each with a file
// mask, single input files, directories to exclude) on one or more
// KEL_FileScanWorker threads, turning every file (and, with submit-dirs on,
// every directory) into a KEL_FileTask taken from the engine's free queue
// and pushed into its output queue. Only masks, excludes, the links option
// and the path-length limit are applied here; rules are for the consumer.
//
// Modes: 0 sequential, one worker walks everything in input order; 1
// parallel, several workers (at most GetMaxScanWorkers) draw the input
// directories from one shared list, the first of them also submitting the
// input files, and hand each other the
// subfolders of what they walk whenever one of them has nothing left, so a
// single input is walked by all of them (KEL_ScanFolderPool). Both modes
// submit the same set of tasks; in both, a folder's task comes before
// anything below it and its files after its whole subtree.
//
// Every file once: one set of visited directories (device, inode) serves
// all workers and inputs of a run, so a directory reached from two inputs,
// through a followed link or through a second mount path is walked once,
// by whichever worker reaches it first. Each repeat of the "fsi" parameter
// is a run of its own (it walks everything again). Input files are given
// once per file: a name (or a second name of the same file) given again is
// skipped.
//
// Ownership: the engine owns both queues and every task (its output queue
// must hold its whole pool, so a push never finds it full), the user
// configuration and the process log; the scanner owns its workers.
//
// Threads: every member is called from the engine's thread. The input,
// exclude and input-file lists and the settings must not change between
// StartProcess and StopAll.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <mutex>

#include "core/pipeline/KEL_FileScanWorker.h"
#include "core/pipeline/KEL_ScanFolderPool.h"
#include "platform/base/KEL_Object.h"
#include "platform/dir/KEL_DirVisitSet.h"

class KEL_ConfigObj;
class KEL_ProcessLog;
class KEL_QuorConfigUser;

// What a walk does at a mount point below an input (SetMountPoints).
enum : int { KEL_SCAN_MOUNTS_PASS = 0, KEL_SCAN_MOUNTS_ENTER = 1, KEL_SCAN_MOUNTS_LOG = 2 };

class KEL_FileScanner : public KEL_Object {
 public:
  KEL_FileScanner(KEL_QuorConfigUser* userConfig, KEL_ProcessLog* processLog);
  ~KEL_FileScanner() override;
  KEL_FileScanner(const KEL_FileScanner&) = delete;
  KEL_FileScanner& operator=(const KEL_FileScanner&) = delete;

  // Adds a directory (normalised) with its file mask. 0 after "Duplicate
  // input path - %s" or for a path that cannot be normalised.
  int AddInputDirectory(const char* path, const char* mask);
  // 0 after "Invalid exclude directory" for none or an empty path.
  int AddExcludeDirectory(const char* path);
  // The excludes of one run: the folders of the "exclude_dir" parameter when
  // `params` has one (separated by blanks or tabs; each must exist, else
  // "The specified exclude directory (%s) does not exist" and 0), otherwise
  // the folders of `fallback` (one per field name, as operations and
  // profiles keep them), where a folder that is not there excludes nothing.
  int AddRunExcludes(const KEL_ConfigObj* params, const KEL_ConfigObj* fallback);
  // Appends each name normalised (relative names against the current
  // directory). 1.
  int AddInputFiles(const std::vector<std::string>& files);
  // Empties input directories, input files and excludes. 1.
  int ClearWorkingData();
  // Deletes every worker (stopping running ones), then ClearWorkingData. 1.
  int ClearAll();

  // Starts the workers: status 11, 1. 0 when already running or when a
  // worker could not be made or started (no worker is left, status 0).
  int StartProcess();
  // Stops and deletes every worker, empties the input files, status 10, 1.
  // 0 when not running.
  int StopAll();
  // The stored status unless running; while running 0 when a worker failed
  // (aborted flag and abort status code set), 1 when every worker has
  // finished, else 11.
  uint32_t GetProcessStatus();

  // Sum of the workers' submitted counts.
  uint32_t GetTaskCount() const;
  uint32_t GetInputCount() const;

  KEL_QuorConfigUser* GetUserConfig() const { return m_userConfig; }
  KEL_ConfigObj* GetParams() const { return m_params; }
  void SetParams(KEL_ConfigObj* params) { m_params = params; }
  KEL_ProcessLog* GetProcessLog() const { return m_processLog; }
  void SetProcessLog(KEL_ProcessLog* log) { m_processLog = log; }
  void SetScanDescription(const char* text);
  const char* GetScanDescription() const { return m_scanDescription.c_str(); }
  uint32_t GetScanMode() const { return m_scanMode; }
  void SetScanMode(uint32_t mode) { m_scanMode = mode; }
  int GetSubmitDirs() const { return m_submitDirs; }
  void SetSubmitDirs(int value) { m_submitDirs = value; }
  // With this on, a symbolic link to a folder that the walk does not enter
  // (follow links off) is submitted as a link entry, like a link to a file,
  // for engines that copy links as links. Off by default.
  int GetSubmitDirLinks() const { return m_submitDirLinks; }
  void SetSubmitDirLinks(int value) { m_submitDirLinks = value; }
  // With this on, every submitted file carries its full identity as the
  // walk saw it (KEL_FileTask::GetScanIdentity: one lstat per file), for
  // engines that check a file is still the scanned one before they change
  // it. Off by default.
  int GetRecordScanIdentity() const { return m_recordScanIdentity; }
  void SetRecordScanIdentity(int value) { m_recordScanIdentity = value; }
  // With this on, an input file that is a symbolic link to a folder is
  // submitted as a link entry (an engine that deletes removes the link).
  // Off by default: such an input is passed over.
  // With this on, every file task found by the walk carries its folder
  // held open (KEL_FileTask::GetHeldFolder), for engines that read or stat
  // the files relative to it; they release it when they give the task
  // back. Off by default.
  int GetHoldFolders() const { return m_holdFolders; }
  void SetHoldFolders(int value) { m_holdFolders = value; }
  // With this on, the walk reads no status of a regular file it lists (the
  // type getdents gives is enough to submit it): the task carries the
  // file-status parse flags as pending (KEL_FileTask::GetPendingStatus) and
  // the engine reads the status when it needs it (ReadPendingStatus).
  // Folders and links are still read by the walk, so masks, excludes,
  // links, mount points and unreadable folders come out the same; a file
  // or link task leaves its status pending, a special file comes with its.
  // Off by default.
  int GetFileStatusOnDemand() const { return m_fileStatusOnDemand; }
  void SetFileStatusOnDemand(int value) { m_fileStatusOnDemand = value; }
  // With this on (the default), a sequential walk that reads its regular
  // files' statuses has a few helper threads read them while it walks each
  // folder's subfolders, and hands the files on in the same order once
  // their statuses are there. Runs that record the scan identity (they
  // change files) keep reading statuses on the walking thread.
  int GetFileStatusAhead() const { return m_fileStatusAhead; }
  void SetFileStatusAhead(int value) { m_fileStatusAhead = value; }
  // With this and status on demand on, the helpers read the pending
  // statuses as well: the tasks still carry them as pending, and
  // ReadPendingStatus (or ReadPendingSize) gives what the helpers read
  // then, so a file changed or removed since is taken as it was when read.
  // For engines that read every file's status anyway. Off by default: the
  // engine reads each status when it takes the file.
  int GetPendingStatusAhead() const { return m_pendingStatusAhead; }
  void SetPendingStatusAhead(int value) { m_pendingStatusAhead = value; }
  int GetSubmitLinkInputs() const { return m_submitLinkInputs; }
  void SetSubmitLinkInputs(int value) { m_submitLinkInputs = value; }
  // With this on, an input folder passed over because another input of the
  // run has walked it already (the same folder by identity: a bind mount, a
  // second name) is logged as "Skipped Directory (Already Scanned)", an
  // error: for engines that lay out each input under its own name, the
  // input's tree is missing. Off by default: the walk gives nothing new.
  int GetLogRepeatedInputs() const { return m_logRepeatedInputs; }
  void SetLogRepeatedInputs(int value) { m_logRepeatedInputs = value; }
  // With this on, FIFOs, sockets and device nodes found by the walk are
  // submitted as special-file tasks (IsSpecialFile), for engines that
  // recreate them. Off by default: the walk passes them over.
  int GetSubmitSpecialFiles() const { return m_submitSpecialFiles; }
  void SetSubmitSpecialFiles(int value) { m_submitSpecialFiles = value; }
  // Mount points met below an input (unless links are followed, which
  // crosses them anyway): KEL_SCAN_MOUNTS_PASS passes them over as links
  // (the default), KEL_SCAN_MOUNTS_ENTER walks them as plain folders,
  // KEL_SCAN_MOUNTS_LOG passes them over with "Skipped Mount Point" in the
  // process log (an error: the run says what it left out).
  int GetMountPoints() const { return m_mountPoints; }
  void SetMountPoints(int value) { m_mountPoints = value; }
  // The option governs only the log lines: every folder refused to the walk
  // is counted, so a run can say that its totals leave it out.
  int GetShowScanningErrors() const { return m_showScanningErrors; }
  void SetShowScanningErrors(int value) { m_showScanningErrors = value; }
  // Folders of this run that could not be read (access denied); the
  // workers add to it, StartProcess sets it to 0.
  uint32_t GetDeniedDirCount() const { return m_deniedDirs.load(); }
  void AddDeniedDir() { m_deniedDirs.fetch_add(1); }
  uint32_t GetParseDirFlags() const { return m_parseFlags; }
  void SetParseDirFlags(uint32_t flags) { m_parseFlags = flags; }
  KEL_FileTaskQueue* GetInputQueue() const { return m_inputQueue; }
  void SetInputQueue(KEL_FileTaskQueue* queue) { m_inputQueue = queue; }
  KEL_FileTaskQueue* GetOutputQueue() const { return m_outputQueue; }
  void SetOutputQueue(KEL_FileTaskQueue* queue) { m_outputQueue = queue; }
  void SetProcessStatus(uint32_t status) { m_status = status; }
  int IsAborted() const { return m_aborted; }
  uint32_t GetAbortStatusCode() const { return m_abortStatusCode; }
  uint32_t GetFileDelay() const { return m_fileDelay; }
  void SetFileDelay(uint32_t ms) { m_fileDelay = ms; }
  // Tasks a scan worker takes from the input queue and pushes into the
  // output queue per queue operation, set by StartProcess: up to 16, less
  // for a small pool shared by several workers (each may hold a batch).
  uint32_t GetHandOffBatch() const { return m_handOffBatch; }
  // The subfolders the workers of this run hand each other.
  KEL_ScanFolderPool* GetFolderPool() { return &m_folderPool; }
  // Upper bound of the workers of parallel mode (at least 1); a run that
  // shares its inputs' folders has at most one per 16 tasks of the pool.
  uint32_t GetMaxScanWorkers() const { return m_maxScanWorkers; }
  void SetMaxScanWorkers(uint32_t count) { m_maxScanWorkers = count ? count : 1; }

  // The running workers, in start order (the first one has the input files).
  size_t GetWorkerCount() const { return m_workers.size(); }
  KEL_FileScanWorker* GetWorker(size_t index) const {
    return index < m_workers.size() ? m_workers[index].get() : nullptr;
  }

  // Called by the workers, concurrently: the next input directory to walk
  // (each one "fsi" times in input order) and the visited set of its repeat.
  // 0 when none is left.
  int NextInputDirectory(std::string* path, std::string* mask, KEL_DirVisitSet** visited);
  // 1 when this run has input files as well as input directories: the
  // walks then skip every file an input file already gave (by device and
  // inode, so a hard link too), which the visited sets hold from the start.
  int HasInputFileIds() const { return m_inputFileIds.empty() ? 0 : 1; }

  // Folders and files the walk left out because their path is longer than
  // a task holds (each also logged). Workers add them; the engine reads
  // them once the walk has ended. StartProcess empties the list.
  struct TooLong {
    std::string root;    // the input it lies under
    std::string parent;  // its folder (short enough to be walked)
    std::string name;
    bool folder = false;
  };
  void AddTooLong(const std::string& root, const char* parent, const char* name, bool folder);
  // With this on, the walk does not log them: the engine reaches them
  // itself (through descriptors) and logs and counts what it cannot.
  int GetReachTooLong() const { return m_reachTooLong; }
  void SetReachTooLong(int value) { m_reachTooLong = value; }
  std::vector<TooLong> GetTooLong() const;

  // The run's input folders (and the folders of its input files), opened
  // once by StartProcess and held until the next StartProcess or ClearAll:
  // a task's GetScanRoot is the key. Read by the engine's workers.
  const KEL_PinnedInputs& GetPinnedInputs() const { return m_pinnedInputs; }

  static constexpr uint32_t kDefaultMaxScanWorkers = 8;
  static constexpr uint32_t kMaxHandOffBatch = 16;

 private:
  void BuildScanDescription();
  int StartWorker(const std::vector<std::string>* inputFiles);
  void DeleteWorkers();
  // A visited set for one repeat, holding the input files' identities.
  std::unique_ptr<KEL_DirVisitSet> NewVisitSet() const;

  std::vector<std::pair<std::string, std::string>> m_inputDirs;  // path, mask
  std::vector<std::string> m_excludeDirs;
  std::vector<std::string> m_inputFiles;
  std::vector<std::unique_ptr<KEL_FileScanWorker>> m_workers;
  KEL_FileTaskQueue* m_inputQueue = nullptr;
  KEL_FileTaskQueue* m_outputQueue = nullptr;
  KEL_QuorConfigUser* m_userConfig;
  KEL_ConfigObj* m_params = nullptr;
  KEL_ProcessLog* m_processLog;
  uint32_t m_status = 10;
  uint32_t m_scanMode = 0;
  uint32_t m_parseFlags = 31;
  uint32_t m_fileDelay = 0;
  int m_aborted = 0;
  uint32_t m_abortStatusCode = UINT32_MAX;
  int m_submitDirs = 0;
  int m_submitDirLinks = 0;
  int m_recordScanIdentity = 0;
  int m_holdFolders = 0;
  int m_fileStatusOnDemand = 0;
  int m_fileStatusAhead = 1;
  int m_pendingStatusAhead = 0;
  int m_submitLinkInputs = 0;
  int m_logRepeatedInputs = 0;
  int m_submitSpecialFiles = 0;
  int m_reachTooLong = 0;
  int m_mountPoints = 0;
  int m_showScanningErrors = 1;
  std::string m_scanDescription;
  uint32_t m_maxScanWorkers = kDefaultMaxScanWorkers;
  uint32_t m_handOffBatch = 1;  // set by StartProcess, before the workers
  // Shared cursor over (repeat x input directory), read by the workers.
  std::atomic<uint64_t> m_nextInput{0};
  std::atomic<uint32_t> m_deniedDirs{0};
  uint64_t m_inputSteps = 0;  // set before the workers start
  // Visited directories, one set per repeat, made as the workers reach it.
  std::mutex m_visitMutex;
  std::vector<std::unique_ptr<KEL_DirVisitSet>> m_visitSets;
  // (device, inode) of the input files; set before the workers start.
  std::vector<std::pair<uint64_t, uint64_t>> m_inputFileIds;
  KEL_PinnedInputs m_pinnedInputs;  // set by StartProcess, before the workers
  KEL_ScanFolderPool m_folderPool;
  mutable std::mutex m_tooLongMutex;
  std::vector<TooLong> m_tooLong;  // guarded by m_tooLongMutex
};
