#pragma once
// One copying thread of a synchronisation run: takes file actions (types 1
// and 2) from its own lane of the manager's queues, copies the file
// (compressed into name.gz, or through the shared block-copy machinery),
// copies its metadata and hands the record back to the manager with the
// result.
//
// Every destination is written under a temporary name and renamed over the
// final name only when the copy succeeded, so a failed or stopped copy never
// changes a file already there on either side. A symbolic link is copied as
// a link with the same target and its own times, never through it; a FIFO,
// socket or device node is made anew. Both folders are reached from the
// run's held roots without following a link (KEL_SyncRoots::PinFolder),
// the source is read as the entry of its pinned folder, and it must be the
// file the scan found (device, inode, size, modification time) when the
// copy starts and when it ends; else the file is left alone and counted
// ("File Changed Since Scan"). Just before a copy replaces a file
// the worker checks that the file still has the size and time the scan
// found (or is still absent), and leaves it alone otherwise. A copy cut
// short by the user's stop is logged as stopped, not counted as failed.
//
// Threads: Start and Stop on the manager's thread; the loop on the worker's
// own thread plus its write thread. The manager, its queues, events, report
// and process log are borrowed and outlive the worker.

#include <atomic>
#include <cstdint>
#include <string>

#include "core/fileops/KEL_WriteThread.h"
#include "core/pipeline/KEL_PinnedFile.h"
#include "core/pipeline/KEL_WorkerThread.h"

struct KEL_NodeId;

class KEL_Event;
class KEL_ProcessLog;
class KEL_SyncActionQueue;
class KEL_SyncManager;
class KEL_SyncOperation;
class KEL_SyncReport;
struct tagKEL_SYNC_ACTION;

class KEL_SyncWorker : public KEL_WorkerThread {
 public:
  KEL_SyncWorker(KEL_SyncManager* manager, const KEL_SyncOperation* operation,
                 KEL_SyncActionQueue* processQueue, KEL_Event* pauseEvent, KEL_Event* abortEvent,
                 KEL_SyncReport* report, KEL_ProcessLog* log);
  ~KEL_SyncWorker() override;

  // Start runs the write thread with the worker; Stop abandons a copy in
  // progress and ends both. Running lasts from Start to Stop.
  uint32_t ThreadFunc() override;

  int GetIndex() const { return m_index; }
  // Before Start: the worker's number, which is also its lane's.
  void SetIndex(int index) { m_index = index; }
  uint32_t GetHandledActions() const { return m_handled.load(); }

 private:
  int OnStart() override;
  int StartHelper() override;
  void StopHelper() override;
  // 1 when the action's file reached its destination, 0 when it failed,
  // -1 when the user's stop cut it short (logged as stopped).
  int DoAction(const tagKEL_SYNC_ACTION* action);
  // A FIFO, socket or device node made anew as what it is.
  // Carries only the metadata onto a destination of the same content.
  int CopyMetaOnly(const KEL_PinnedDir& from, const KEL_PinnedDir& to, const std::string& source,
                   const std::string& dest);
  int CopySpecial(const KEL_PinnedDir& from, const KEL_PinnedDir& to, const std::string& source,
                  const std::string& dest);
  // 1 when the file the copy is about to replace is still as the scan found
  // it; else 0 after logging "File Changed Since Scan".
  // `dir`, when given, is the pinned folder `path` names its entry in.
  int TargetUnchanged(const std::string& path, const KEL_PinnedDir* dir = nullptr);
  // Puts the node or link made as `tempName` in the held folder `to` in
  // place of `dest`, while the target is as the scan found it and the name
  // still holds `made`; otherwise removes only what was made (logged as
  // the failure says). 1 when it is in place.
  int CommitMade(const KEL_PinnedDir& to, const char* tempName, const std::string& dest,
                 const KEL_NodeId& made);
  // `from` holds the source (the action's name in it); `source` names it in
  // messages; `dest` is the destination through its pinned folder.
  // `to` holds the destination's folder. 1 done, 2 in place without its
  // metadata (m_metaError says why), 0 failed.
  int CopyPlain(const KEL_PinnedDir& from, const KEL_PinnedDir& to, const std::string& source,
                const std::string& dest);
  int CopyCompressed(const KEL_PinnedDir& from, const KEL_PinnedDir& to,
                     const std::string& source, const std::string& dest);
  int CopyLink(const KEL_PinnedDir& to, const std::string& source, const std::string& dest);
  // "%s (%s)" with the error text into the process log against `path`; a
  // full disk aborts the run.
  void ReportError(const char* message, const char* path, uint32_t code);
  // 1 when `now` is the file the scan decided to copy (device, inode, size,
  // modification time).
  static int SameOrigin(const tagKEL_SYNC_ACTION* action, const KEL_FileIdentity& now);
  int OriginUnchanged(const KEL_PinnedDir& from, const tagKEL_SYNC_ACTION* action);
  // A file named through its pinned folder as the user knows it.
  std::string Shown(const std::string& path) const;
  // The folder `path` (report path id `id`) of the side `side` (0 read
  // from, 1 written to), pinned from the run's roots; kept from the last
  // action on that side while the path still leads to it. Null with *code.
  const KEL_PinnedDir* PinFolder(int side, uint32_t id, const std::string& path, uint32_t* code);

  uint32_t Lane() const { return m_index < 0 ? 0 : static_cast<uint32_t>(m_index); }

  static constexpr uint32_t kNoFolder = 0xFFFFFFFFu;
  // Records a worker takes from the queue at once: the files of one folder
  // come one after another, so a worker pins their folders once.
  static constexpr uint32_t kTakeAtOnce = 16;
  struct Folder {
    uint32_t id = kNoFolder;
    KEL_PinnedDir dir;
    uint64_t device = 0;
    uint64_t inode = 0;
  };
  Folder m_folders[2];
  uint32_t m_metaError = 0;  // why the last copy's metadata failed

  KEL_SyncManager* m_manager;
  const KEL_SyncOperation* m_operation;
  KEL_SyncActionQueue* m_processQueue;
  KEL_Event* m_pauseEvent;
  KEL_Event* m_abortEvent;
  KEL_SyncReport* m_report;
  KEL_ProcessLog* m_log;
  KEL_WriteThread m_writer;
  uint32_t m_fileMeta = 0;
  const tagKEL_SYNC_ACTION* m_action = nullptr;  // the one being carried out
  // Its files as the user knows them and as pinned paths.
  std::string m_shownDest, m_pinnedDest, m_shownSource, m_pinnedSource;
  int m_index = -1;
  std::atomic<uint32_t> m_handled{0};
};
