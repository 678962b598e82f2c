#pragma once
// One scanning thread of a KEL_FileScanner: submits the scanner's input
// files (when it was given them), then walks input directories drawn one by
// one from the scanner, filling free tasks from the input queue and pushing
// them into the output queue. In parallel mode it then walks the
// subfolders other workers share (KEL_ScanFolderPool) until the walk is
// over, and shares its own whenever another worker has nothing to walk.
//
// Walk order: each directory is listed once; its subdirectories come first
// (each with its whole subtree), then its files by the input's mask. With
// submit-dirs on, a directory's type 6 task comes before anything below it.
// FIFOs, sockets and devices are never submitted; a symbolic link that does
// not lead to a directory is submitted as a link entry (link flag, the
// REPARSE_POINT attribute, its own status), never as the file it names.
// Directory links and mount points are entered only with "Process Directory
// Links and Junctions" on, and then never into a directory this run has
// already visited (the scanner's visited set, shared by all workers).
//
// Status (GetStatus, any thread): 10 idle, 11 running, 1 finished (also
// after a stop), 0 failed (GetLastErrorCode says why when an error was
// handled). The submitted count is written by the worker thread only.
//
// Ownership: the scanner owns the worker; the worker borrows the queues,
// the exclude and input-file lists (unchanged while it runs), the process log
// and the scanner itself. Start and Stop are called by the scanner's owner.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/pipeline/KEL_FileTask.h"
#include "core/pipeline/KEL_ScanFolderPool.h"
#include "platform/containers/KEL_FastDataQueue.h"
#include "platform/dir/KEL_DirVisitSet.h"
#include "platform/dir/KEL_ParseDir.h"
#include "platform/dir/KEL_StatAhead.h"
#include "core/pipeline/KEL_WorkerThread.h"

class KEL_FileScanner;
class KEL_ProcessLog;

using KEL_FileTaskQueue = KEL_FastDataQueue<KEL_FileTask*>;

class KEL_FileScanWorker : public KEL_WorkerThread {
 public:
  // Reads the scanner's settings (submit-dirs, links and critical-error
  // options, process log) once, here.
  KEL_FileScanWorker(KEL_FileTaskQueue* input, KEL_FileTaskQueue* output,
                     const std::vector<std::string>* excludeList, KEL_FileScanner* scanner);
  ~KEL_FileScanWorker() override;

  // The worker submits these files before any directory (none: no files).
  void SetInputFileList(const std::vector<std::string>* files) { m_inputFiles = files; }

  uint32_t GetSubmittedCount() const { return m_submitted.load(std::memory_order_relaxed); }
  uint32_t GetLastErrorCode() const { return m_lastErrorCode.load(); }
  int IsError() const { return m_error.load(); }

  uint32_t ThreadFunc() override;

  // Longest path (in bytes, terminator included) a task can carry.
  static constexpr size_t kMaxNameLength = 4096;

 private:
  // The submitted count and the error start again with every Start.
  int OnStart() override;
  // One folder being listed: the listing's descriptor (the walk keeps it
  // open while its entries are handed on, so subfolders, links and files
  // are reached from it), and the held folder its files' tasks share when
  // the engine wants one and the bound leaves room.
  struct Frame {
    const tagKEL_QUOR_DIR_INFO* record = nullptr;
    int fd = -1;
    bool adoptTried = false;
    bool viaLink = false;  // reached through a followed symbolic link
    KEL_HeldFolderRef folder;  // owns fd once set
    // The subfolders left to other workers (parallel mode), waited for
    // before the folder's files go on.
    std::shared_ptr<KEL_ScanJoin> join;
  };

  int SubmitInputFiles(uint32_t* code);
  int WalkInputDirectories(uint32_t* code);
  // Lists the folder `open` of the folder `atFd` (no link followed unless
  // links are followed), reported as `path`.
  int ProcessPath(int atFd, const char* open, const std::string& path, unsigned long depth,
                  const tagKEL_QUOR_DIR_INFO& record, bool viaLink, uint32_t* code);
  // One entry of the walk of `frame`'s folder.
  int OnEntry(const tagKEL_DIR_ENTRY* entry, unsigned long depth, Frame* frame, uint32_t* error);
  int OnDirectory(const tagKEL_DIR_ENTRY* entry, unsigned long depth, Frame* frame,
                  uint32_t* error);
  int OnFile(const tagKEL_DIR_ENTRY* entry, Frame* frame, uint32_t* error);
  // Parallel mode: leaves the subfolder `name` of the frame to an idle
  // worker. 0 when it cannot (the folder cannot be held): the caller walks
  // it itself.
  int ShareFolder(Frame* frame, const char* name, const std::string& path, unsigned long depth,
                  std::unique_ptr<tagKEL_QUOR_DIR_INFO> record, bool viaLink, uint32_t* code);
  // Waits for the subfolders the frame shared, walking shared folders
  // meanwhile. 0 with *code when one of them failed, or on a stop.
  int JoinShared(Frame* frame, uint32_t* code);
  // Walks a shared folder and reports its end to the worker that shared
  // it. 0 (*code 123) only on a stop.
  int RunJob(std::unique_ptr<KEL_ScanFolderJob> job, uint32_t* code);
  // The walk ends early: a stop, or another worker's failure.
  bool Halted() { return StopRequested() || (m_pool && m_pool->IsFailed()); }
  // A symbolic link to a folder that the walk does not enter, submitted as a
  // link entry (submit-dir-links on).
  int OnDirectoryLink(const tagKEL_DIR_ENTRY* entry, Frame* frame, uint32_t* error);
  // The frame's held folder for a task (made on first use), or none.
  const KEL_HeldFolderRef& HeldFolderOf(Frame* frame);

  // 1 when a walked file is a node an input file of this run gave.
  bool IsInputFile(const tagKEL_DIR_ENTRY* entry, const Frame& frame) const;

  // The walk's error table: 1 go on, 0 stop with *code.
  int HandleError(uint32_t error, const std::string& path, uint32_t* code);
  void LogDirectoryError(uint32_t error, const std::string& path);

  // Waits (200 ms steps) for a free task, reset for a new file. None when
  // the stop event is set (*code 123). Free tasks come a batch at a time
  // into a stash of this worker; before it waits for more, the filled
  // tasks it holds go on (they are what brings free ones back).
  KEL_FileTask* TakeFreeTask(uint32_t* code);
  // With the scanner's RecordScanIdentity on: the file's identity as it is
  // now (lstat), kept in the task; a file that cannot be read keeps none.
  void RecordScanIdentity(KEL_FileTask* task, const char* path) const;
  // The same for the entry `name` of the folder open as `dirFd`.
  void RecordScanIdentityAt(KEL_FileTask* task, int dirFd, const tagKEL_DIR_ENTRY* entry) const;
  // Adds a filled task to the batch going on; a full batch is pushed. 0
  // (*code 123) only when the output queue stays full until a stop.
  int PushTask(KEL_FileTask* task, uint32_t* code);
  // Pushes the batch of filled tasks into the output queue in one step and
  // counts them. 0 (*code 123) when the queue stays full until a stop.
  int FlushFilled(uint32_t* code);
  // Gives the free stash, and the filled tasks not pushed, back to the
  // input queue (the worker ends, or waits for the folders of others).
  void ReturnHeld();
  // Waits the file delay on the stop event; 0 when it is set.
  int WaitFileDelay();

  uint32_t WalkFlags() const;

  KEL_FileTaskQueue* m_input;
  KEL_FileTaskQueue* m_output;
  std::unordered_set<std::string> m_excluded;
  const std::vector<std::string>* m_inputFiles = nullptr;
  KEL_FileScanner* m_scanner;
  KEL_ProcessLog* m_log;
  std::string m_currentMask;       // worker thread only
  std::string m_currentInputPath;  // worker thread only
  KEL_DirVisitSet* m_visited = nullptr;  // the scanner's, for the current input
  std::atomic<uint32_t> m_submitted{0};
  std::atomic<uint32_t> m_lastErrorCode{UINT32_MAX};
  std::atomic<int> m_error{0};
  int m_submitDirs;
  int m_submitDirLinks;
  int m_recordScanIdentity;
  int m_holdFolders;
  // The file-status flags a walked regular file's task carries as pending
  // (status on demand), else 0.
  uint32_t m_pendingStatus = 0;
  // Sequential walks that read files' statuses (or leave them pending for
  // engines that read every one): helpers read them while the walk goes on
  // (the scanner's SetFileStatusAhead); none otherwise.
  std::unique_ptr<KEL_StatAhead> m_ahead;
  bool m_pendingAhead = false;  // pending statuses read by the helpers too
  // The path of the file being handed on (its capacity kept from file to file).
  std::string m_filePath;
  int m_submitLinkInputs;
  int m_logRepeatedInputs;
  int m_submitSpecialFiles;
  int m_mountPoints;
  int m_followLinks;
  int m_abortOnCritical;
  int m_showErrors;
  uint32_t m_parseFlags;
  uint32_t m_fileDelay;
  bool m_checkInputFiles = false;  // the run has input files and folders
  // Tasks per queue operation (the scanner's hand-off batch; 1 with a
  // file delay, which paces each file).
  uint32_t m_batch = 1;
  KEL_ScanFolderPool* m_pool = nullptr;  // set when the run splits its walks
  bool m_poolBusy = true;  // counted as busy by the pool
  uint32_t m_helping = 0;  // shared folders of others walked while waiting
  std::vector<KEL_FileTask*> m_stash;   // free tasks taken, worker thread only
  std::vector<KEL_FileTask*> m_filled;  // filled tasks not yet pushed, worker thread only
};
