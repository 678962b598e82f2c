#pragma once
// The classification result window's file processor: links (1), copies (2),
// moves (3), moves and links (4) or deletes (6) the files the user selected
// in a result window, into a folder tree below the operation's destination
// that mirrors the result groups and classes. It runs in the GUI process
// beside the process dialog (KEL_QuorixProcessDlg), not under the task
// manager: its thread feeds work items to N workers (KEL_ClsPreviewProcW),
// each with its own write thread for large files.
//
// Every source is reached from the report's input folders (held open for
// the run, their recorded identity checked) one folder at a time without
// following a link, and must still be the file the scan recorded (device,
// inode, size, modification time) before it is read, moved, linked or
// deleted; anything else is skipped, logged "Source File Changed Since It
// Was Scanned, Not Processed" and counted. The chosen folder is opened once
// and every level below it is made and opened from it (mkdirat, openat
// without following a link); the copies are written through that open
// folder. A file listed in several classes is acted on once per run: its
// other rows follow the result (removed after a move or delete, renamed to
// the link after a move-and-link).
//
// A file of several names is one file: the report lists one name of it,
// and after that name was moved or deleted every other name of the file
// inside the report's input folders is logged "Not Moved: Hard Link of
// <name>" or "Not Deleted: Hard Link of <name>" and counted as an error (the
// run ends "Completed With Errors"); space another name still holds is not
// counted as processed by a delete.
//
// The report may be old or made elsewhere, so nothing is lost or replaced:
// every destination is written under a temporary name and committed to the
// first free "_cls(N)" name without replacing; a failed or stopped copy
// leaves nothing; a file leaves the results (its group totals, its class's
// totals and file pool) only once its move or delete succeeded, and the
// window lowers the report's totals by GetRemovedFiles/GetRemovedSpace.
//
// Caller's duty: stop the window's category classifier before StartProcess
// and keep the report, the operation and the selection alive and unchanged
// until StopProcess returned; the processor takes file-pool entries out of
// the class pools it walks. After a move or delete the selection's file
// list may name nodes that are gone: rebuild it from the results.
//
// Calling order (the window): constructor, Init, StartProcess, the process
// dialog (which calls Pause, Continue and StopProcess once), the removed
// counts, destructor. These run on the GUI thread; the processor's thread
// feeds, the workers call ReleaseItem and CreateDestDir. Counters are
// atomics; the status text is copied under the base's lock.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/classify/KEL_ClsDestName.h"
#include "core/fileops/KEL_WriteThread.h"
#include "core/pipeline/KEL_InputPins.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "core/pipeline/KEL_WorkerThread.h"
#include "core/report/KEL_QuorFilePool.h"
#include "core/tasks/KEL_EngineBase.h"
#include "platform/config/KEL_ConfigObj.h"
#include "platform/containers/KEL_DataQueue.h"
#include "platform/containers/KEL_List.h"
#include "platform/sync/KEL_Event.h"

class KEL_ClsOperation;
class KEL_ClsReport;
class KEL_ClsResultsClass;
class KEL_ClsResultsGroup;
class KEL_ClsPreviewProc;

// The selection a result window fills before Init.
struct tagKEL_CLS_SELECT {
  int32_t mode = -1;        // 1 files, 2 classes, 3 groups
  int32_t fileCount = 0;    // files selected
  uint32_t filtered = 0;    // not 0: only files the view's filter marked take part
  uint64_t totalSpace = 0;  // bytes of the selected files
  // Mode 1 and 2: the parent group (one entry); mode 3: the selected groups.
  KEL_List<KEL_ClsResultsGroup*> groups;
  // Mode 1: the class of the selected files (one entry); mode 2: the
  // selected classes.
  KEL_List<KEL_ClsResultsClass*> classes;
  // Mode 1: the selected entries of the class's file pool.
  KEL_List<KEL_QuorFilePool::Node*> files;
};

// What became of one file of the run (shared by all its rows).
struct tagKEL_CLS_FILE_RUN {
  int done = 0;          // the action succeeded
  std::string linkName;  // move-and-link: the link's name in the source folder
};

// One file handed to a worker. Items belong to the processor.
struct tagKEL_CLS_WORK_ITEM {
  uint32_t command = 0;  // 0 end, 1 process
  KEL_QuorFilePool::Node* node = nullptr;
  tagKEL_QUOR_FILE_EX* file = nullptr;
  KEL_ClsResultsClass* cls = nullptr;
  KEL_ClsResultsGroup* group = nullptr;
  std::string source;  // filled by the worker
  std::string dest;
  uint32_t work = 0;
  tagKEL_CLS_FILE_RUN* run = nullptr;  // the file's outcome, for its other rows
};

using KEL_ClsWorkQueue = KEL_DataQueue<tagKEL_CLS_WORK_ITEM*>;

// One worker: takes items from the processor's work queue until an end
// item or its stop event, carries out the operation's mode on each and
// hands it back with ReleaseItem; holds between items while paused and
// leaves after a failure once the run is aborted.
//
// Threads: the processor's thread calls Start, Stop and the destructor;
// ThreadFunc runs on the worker's thread, with the write thread inside
// m_writer.
class KEL_ClsPreviewProcW : public KEL_WorkerThread {
 public:
  // `processor` is borrowed. Valid when the write thread's buffers were made.
  explicit KEL_ClsPreviewProcW(KEL_ClsPreviewProc* processor);
  ~KEL_ClsPreviewProcW() override;
  KEL_ClsPreviewProcW(const KEL_ClsPreviewProcW&) = delete;
  KEL_ClsPreviewProcW& operator=(const KEL_ClsPreviewProcW&) = delete;

  // Start runs the write thread with the worker's thread. Stop ends the
  // worker's thread, then the write thread behind its queued blocks (a file
  // still in progress is removed): the write thread gets 5000 ms before
  // "KEL_ClsPreviewProcW::Stop: write thread exit timeout !!!" (level 4)
  // and is then still waited for. A worker that had finished stays so.
  uint32_t ThreadFunc() override;

  int GetIndex() const { return m_index; }
  void SetIndex(int index) { m_index = index; }
  uint32_t GetState() const { return GetStatus(); }
  uint32_t GetItemCount() const { return m_items.load(); }
  const KEL_WriteThread& GetWriter() const { return m_writer; }

 private:
  int StartHelper() override;
  void StopHelper() override;
  uint32_t StoppedState(uint32_t before) const override;
  int DoLink(tagKEL_CLS_WORK_ITEM* item);
  int DoCopy(tagKEL_CLS_WORK_ITEM* item, uint32_t mode);
  int DoDelete(tagKEL_CLS_WORK_ITEM* item);
  // A move within one file system: 1 moved, 0 failed (logged), -1 not
  // renamed (the file is copied and its source removed instead).
  int RenameInto(tagKEL_CLS_WORK_ITEM* item, const std::string& folder);
  // Move-and-link: the link to the moved file takes the source's place.
  int FinishMove(tagKEL_CLS_WORK_ITEM* item, uint32_t mode);
  // Source path, class folder and (copies) the first free name, taken under
  // the naming lock. 1 with the lock still held and *folder set; 0 with the
  // lock released after the failure was logged (or quietly at a stop).
  int BuildNames(tagKEL_CLS_WORK_ITEM* item, int link, std::string* folder);
  // The source's full path (item->source) for messages. 0 without a folder.
  int BuildSource(tagKEL_CLS_WORK_ITEM* item);
  // Pins the source's folder from the inputs and checks that its name is
  // still the scanned regular file (m_from, m_fromName, m_identity). 1, or 0
  // after logging "Source File Changed Since It Was Scanned, Not Processed".
  int PinSource(tagKEL_CLS_WORK_ITEM* item);
  // A path below the pinned class folder as the user knows it.
  std::string Shown(const std::string& path) const;
  void ReportChanged(tagKEL_CLS_WORK_ITEM* item);
  // 1 when a removal of the source that failed with `error` failed because
  // the source is not the `scanned` file any more (the log then says so);
  // 0 for any other failure, whatever its code.
  int SourceChangedOn(uint32_t error, const KEL_FileIdentity& scanned) const;
  // After the item's name of a file with several names was moved or
  // deleted: logs each name the file still has inside the inputs.
  void TellLeftNames(tagKEL_CLS_WORK_ITEM* item, uint32_t mode);
  void ReleaseNamingLock();
  void ReportError(const char* message, const char* object, uint32_t code, int fatal);
  KEL_ClsFailReport Reporter();

  KEL_ClsPreviewProc* m_processor;
  // The current item's pinned source folder, entry name and identity, and
  // its pinned class folder (m_toPath names it through the descriptor,
  // m_toShown as the user knows it).
  KEL_PinnedDir m_from;
  std::string m_fromFolder;  // the folder path m_from was pinned for
  std::string m_fromName;
  KEL_FileIdentity m_identity;
  // Of a file of several names that a move or delete pinned: all its names
  // inside the inputs (NamesOf), read before any of them went.
  std::vector<std::string> m_otherNames;
  KEL_PinnedDir m_to;
  std::string m_toPath;
  std::string m_toShown;
  int m_index = -1;
  std::atomic<uint32_t> m_items{0};
  // What the write side said about the last failed destination (set on
  // either thread, read by the worker's thread after the copy returned).
  std::mutex m_failMutex;
  std::string m_failMessage;
  uint32_t m_failCode = 0;
  KEL_WriteThread m_writer;
};

class KEL_ClsPreviewProc : public KEL_EngineBase {
 public:
  // Neither configuration is owned. Status 10 and the pending text.
  KEL_ClsPreviewProc(KEL_QuorConfig* config, KEL_QuorConfigUser* configUser);
  ~KEL_ClsPreviewProc() override;
  KEL_ClsPreviewProc(const KEL_ClsPreviewProc&) = delete;
  KEL_ClsPreviewProc& operator=(const KEL_ClsPreviewProc&) = delete;

  // ResetAll, then borrows the three, copies the selection's file count and
  // space, and opens the naming lock. 1 (also for a process mode the
  // workers will refuse); 0 for a missing argument.
  int Init(KEL_ClsOperation* operation, KEL_ClsReport* report, tagKEL_CLS_SELECT* select);

  int ResetAll() override;
  // Stops the feeding thread and the workers, fills the Results object and
  // sets the end state: 17 canceled, 24 aborted ("<code's text>, Operation
  // Aborted"), 22 with process-log entries, 1, or 0 "Operation Failed" for a
  // selection that could not be fed. 1.
  int StopProcess(int canceled) override;
  uint32_t GetProgress() override { return m_progress.load(); }
  int IsProgressReported() override { return 1; }
  int UpdateStatusString() override;
  uint32_t GetErrorFiles() override { return m_errorFiles.load(); }
  uint32_t GetTotalFiles() override { return m_submittedFiles.load(); }
  uint64_t GetTotalSpace() override { return m_submittedSpace.load(); }
  KEL_ConfigObj* GetResults() override { return &m_results; }
  int GetStatusValue(uint32_t row, char* buffer, size_t length) override;

  uint32_t GetProcessedFiles() const { return m_processedFiles.load(); }
  uint64_t GetProcessedSpace() const { return m_processedSpace.load(); }
  uint64_t GetProcessTime() const { return m_timeMs.load(); }
  double GetPerformance() const { return m_perf.load(); }
  // Files and bytes taken out of the results (successful moves and
  // deletes): what the window lowers the report's totals by.
  uint32_t GetRemovedFiles() const { return m_removedFiles.load(); }
  uint64_t GetRemovedSpace() const { return m_removedSpace.load(); }

  // --- services for the workers ---------------------------------------------
  // Puts the item back for the feeder and counts it; a successful move or
  // delete first takes the file out of the results.
  void ReleaseItem(tagKEL_CLS_WORK_ITEM* item, int success);
  // Opens the folder `path` below the destination from the destination
  // opened at the start, making the levels that do not exist yet (mkdirat,
  // then openat without following a link: a level that is a link now is
  // refused). Called with the naming lock held. 1 with *made 1 and *out
  // open; 0 after logging "Cannot Create Directory (%s)".
  int CreateDestDir(const char* path, KEL_PinnedDir* out, uint32_t* made);
  const KEL_InputPins& GetInputPins() const { return m_inputPins; }
  // A fatal per-file failure: the run ends with 24 and `code`'s text.
  void AbortRun(uint32_t code);
  void AddProcessedSpace(uint64_t bytes) { m_processedSpace.fetch_add(bytes); }
  // The names (full paths) of the regular file (device, inode) inside the
  // report's input folders, found by one walk of the inputs made the first
  // time a file with several names is met, before any such file is acted
  // on (from the held inputs, no link followed, no other file system
  // entered). They may have gone since.
  std::vector<std::string> NamesOf(uint64_t device, uint64_t inode);
  // A name of a processed file left behind: an error of the run.
  void CountLeftName() { m_errorFiles.fetch_add(1); }
  KEL_ClsOperation* GetOperation() const { return m_operation; }
  KEL_ClsReport* GetReport() const { return m_report; }
  const std::string& GetDestination() const { return m_destination; }
  KEL_ClsWorkQueue* GetWorkQueue() const { return m_workQueue.get(); }
  KEL_Event* GetNamingLock() { return &m_namingLock; }
  KEL_Event* GetAbortEvent() { return &m_abortEvent; }

 protected:
  const char* GetClassName() const override { return "KEL_ClsPreviewProc"; }
  int RunBody() override { return DoPreviewProc(); }
  bool CanStart() override { return m_operation != nullptr; }

 private:
  int DoPreviewProc();
  // 0 when the feeding must end (stop or abort).
  int FeedGroup(KEL_ClsResultsGroup* group);
  int FeedClasses(KEL_ClsResultsGroup* group, KEL_List<KEL_ClsResultsClass*>* classes);
  int FeedClass(KEL_ClsResultsGroup* group, KEL_ClsResultsClass* cls);
  int FeedFile(KEL_QuorFilePool::Node* node, KEL_ClsResultsClass* cls,
               KEL_ClsResultsGroup* group);
  void Tick(bool force);
  void StopWorkers();
  bool StopSet();
  void HoldWhilePaused();

  KEL_ClsOperation* m_operation = nullptr;  // borrowed
  KEL_ClsReport* m_report = nullptr;        // borrowed
  tagKEL_CLS_SELECT* m_select = nullptr;    // borrowed
  std::string m_destination;                // the operation's, no trailing "/"

  KEL_Event m_namingLock{0, 0};  // auto reset: one worker names at a time
  KEL_Event m_abortEvent{1, 1};  // set by a fatal failure; reset by ResetAll

  std::atomic<uint32_t> m_submittedFiles{0};
  std::atomic<uint64_t> m_submittedSpace{0};
  std::atomic<uint32_t> m_processedFiles{0};
  std::atomic<uint64_t> m_processedSpace{0};
  std::atomic<uint32_t> m_errorFiles{0};
  std::atomic<uint32_t> m_selectFiles{0};
  std::atomic<uint64_t> m_selectSpace{0};
  std::atomic<uint32_t> m_queued{0};
  std::atomic<uint32_t> m_released{0};
  std::atomic<uint64_t> m_timeMs{0};
  std::atomic<double> m_perf{0};
  std::atomic<uint32_t> m_progress{0};
  std::atomic<uint32_t> m_removedFiles{0};
  std::atomic<uint64_t> m_removedSpace{0};
  uint64_t m_watch = 0;  // feeder thread only: the last time added

  // Guards the results tree and the class file pools while workers take
  // files out and the feeder walks the pools.
  std::mutex m_resultsMutex;
  // The report's inputs and the destination, opened at the start.
  KEL_InputPins m_inputPins;
  KEL_ClsDestDirs m_destDirs;
  int m_destTried = 0;  // under the naming lock
  // Feeder thread: each file's outcome by its folder id and name (the
  // workers write the outcomes under m_resultsMutex), and the rows of files
  // already fed, which follow their file's outcome at the end.
  struct Follower {
    KEL_QuorFilePool::Node* node;
    KEL_ClsResultsClass* cls;
    KEL_ClsResultsGroup* group;
    tagKEL_CLS_FILE_RUN* run;
  };
  std::unordered_map<std::string, tagKEL_CLS_FILE_RUN> m_runs;
  // NamesOf: the names of every file with several names in the inputs.
  std::mutex m_namesMutex;
  bool m_namesWalked = false;
  std::map<std::pair<uint64_t, uint64_t>, std::vector<std::string>> m_names;
  std::vector<Follower> m_followers;
  void ApplyFollowers();
  // Takes a row out of the results (under m_resultsMutex).
  void RemoveRow(KEL_QuorFilePool::Node* node, KEL_ClsResultsClass* cls,
                 KEL_ClsResultsGroup* group);

  // Every item in circulation: 16 per worker plus one end item per worker;
  // both queues hold them all.
  std::vector<std::unique_ptr<tagKEL_CLS_WORK_ITEM>> m_items;
  std::unique_ptr<KEL_ClsWorkQueue> m_freeQueue;
  std::unique_ptr<KEL_ClsWorkQueue> m_workQueue;
  std::vector<std::unique_ptr<KEL_ClsPreviewProcW>> m_workers;
  KEL_ConfigObj m_results{"Results"};
};
