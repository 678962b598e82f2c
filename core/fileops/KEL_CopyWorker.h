#pragma once
// One copy worker of a copy or move run: takes file tasks from the
// manager's workers' queue, copies each file to the destination name the
// manager put into the task (through its KEL_WriteThread: small files on
// this thread, large ones with the write thread writing while this thread
// reads), verifies the copy by SHA-256 when asked, copies metadata, puts the
// file in place under its final name, deletes the source of a move, and
// hands every task back to KEL_CopyManager::ReleaseTask marked succeeded or
// failed with a reason.
//
// Safety of what exists: the copy is written under a temporary name and
// renamed over its final name only after the copy, the verification and
// the metadata all succeeded, so a failed, retried, stopped or canceled
// file leaves an existing destination as it was and no partial file. The
// source of a move goes only after its copy is in place; when it cannot be
// removed the file fails but the complete copy stays.
//
// Threads: the owner (the manager's threads) calls Start and Stop; the
// worker's thread and its write thread run inside.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/fileops/KEL_WriteThread.h"
#include "platform/file/KEL_FileOps.h"
#include "core/pipeline/KEL_FileScanWorker.h"
#include "core/pipeline/KEL_WorkerThread.h"

class KEL_CopyManager;
class KEL_Event;
class KEL_FileTask;
class KEL_ProcessOptions;

class KEL_CopyWorker : public KEL_WorkerThread {
 public:
  // Nothing is owned. Valid when the write thread's buffers were made.
  KEL_CopyWorker(KEL_CopyManager* manager, KEL_FileTaskQueue* input, KEL_Event* pause,
                 const KEL_ProcessOptions* options);
  ~KEL_CopyWorker() override;

  // Start runs the write thread before the worker's; Stop ends the worker's
  // thread (a file in progress ends canceled), then the write thread, and
  // leaves status 1.
  uint32_t ThreadFunc() override;

  uint32_t GetIndex() const { return m_index; }
  void SetIndex(uint32_t index) { m_index = index; }
  // 10 idle, 11 running, 1 finished.
  uint32_t GetWorkerStatus() const { return GetStatus(); }
  const KEL_WriteThread::Stats& GetStats() const { return m_io.GetStats(); }
  void SetUnbuffered(int value) { m_io.SetUnbuffered(value); }

  // Test hook: called with each task just before its source is compared
  // with the scan (a test changes the file there): here, and before the
  // manager's rename of a move. None by default.
  static void SetBeforeSourceCheckHook(void (*hook)(const KEL_FileTask* task));
  static void RunBeforeSourceCheckHook(const KEL_FileTask* task);
  // Test hook: called with each task of a move right after its source name
  // was removed (a test writes to a further name of the file there). None
  // by default.
  static void SetAfterSourceRemovedHook(void (*hook)(const KEL_FileTask* task));

 private:
  int OnStart() override;
  void StopHelper() override;
  // Copies one file; the task carries the outcome (status 1 or 0).
  void ProcessTask(KEL_FileTask* task, uint32_t n);
  // Pins the task's source folder from the run's held input and checks the
  // source is the scanned file (m_source, m_sourceName). 0 after failing the
  // task.
  int PinSource(KEL_FileTask* task);
  // Holds the task's destination folder (m_destHeld), reached from the
  // run's held destination root and checked to be the folder made or found
  // there; kept while the next tasks go to the same folder. 0 after failing
  // the task.
  int PinDest(KEL_FileTask* task);
  // Copies a regular file with the metadata `bits`, puts it in place and
  // removes the source of a move. 1 when the copy was put in place.
  // *expect (when given): as DeleteSource leaves it.
  int CopyRegular(KEL_FileTask* task, uint32_t n, uint32_t bits,
                  KEL_FileIdentity* expect = nullptr);
  // Makes the task's destination, pending in m_linkTemp, a hard link to
  // `first`, the copy of the same file made in this run (`copied` the
  // source as it was copied). 0 when the source is no longer that file or
  // no link can be made: the caller copies it instead. -1 (the task failed
  // "Source File Changed During Copy") when a move finds it written to since
  // the copy: its size, modification or change time is not `copied`'s, or
  // its bytes are not those of the copy.
  // `firstNode` is that copy as it was put in place (zero: not known).
  int LinkToCopy(KEL_FileTask* task, const std::string& first, const KEL_FileIdentity& copied,
                 const KEL_NodeId& firstNode);
  // Copies the link the task names (pending in m_linkTemp); a move puts in
  // *lost what of the link's own metadata it could not keep.
  int CopyLink(KEL_FileTask* task, uint32_t* lost);
  int CommitDest(KEL_FileTask* task);
  // Removes the source of a move. With `expect` (a name of a file of
  // several names) the name goes only while the file's change time too is
  // the copied one, and *expect gets the source as the copy recorded it,
  // with the change time the file shows after the removal of this name
  // (read through a descriptor held across it): the identity its further
  // names are checked against.
  int DeleteSource(KEL_FileTask* task, KEL_FileIdentity* expect = nullptr);
  // Fills a failure: status 0, the code, "<format with the code's text>",
  // the object's name and the two flags.
  void Fail(KEL_FileTask* task, const char* format, uint32_t code, const char* object, int retry,
            int destError);

  KEL_CopyManager* m_manager;
  KEL_FileTaskQueue* m_input;
  KEL_Event* m_pause;
  const KEL_ProcessOptions* m_options;
  uint32_t m_index = 0;
  KEL_WriteThread m_io;
  // A copied link, node or hard link waiting for its final name: its name
  // in m_destHeld and what was made there.
  std::string m_linkTemp;
  KEL_NodeId m_linkMade;
  // The last regular copy CopyRegular put in place, as it was made.
  KEL_NodeId m_committed;
  // The current destination folder: its path, held descriptor and identity.
  std::string m_destFolder;
  std::shared_ptr<const KEL_PinnedDir> m_destHeld;
  KEL_NodeId m_destId;
  KEL_PinnedFolderCache m_sources;              // the current source's folder
  const KEL_PinnedDir* m_source = nullptr;      // into m_sources, for one task
  std::string m_sourceName;
};
