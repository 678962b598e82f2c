#pragma once
// What the synchronisation scanner needs from the engine that runs it (the
// synchronisation manager; tests provide their own): free action records
// and the run's process log.
//
// Threads: GetAction and GetProcessLog are called on the scanner's thread
// while it runs.

#include <cstdint>
#include <string>

class KEL_ProcessLog;
struct tagKEL_SYNC_ACTION;

class KEL_SyncScannerHost {
 public:
  virtual ~KEL_SyncScannerHost() = default;
  // A free record, waiting up to `ms` for one; none when none came. The
  // scanner fills it completely and pushes it to the output queue. A
  // preview scan's host holds the scanner back here while 63 records wait.
  virtual tagKEL_SYNC_ACTION* GetAction(uint32_t ms) = 0;
  // The log of per-folder failures, or none.
  virtual KEL_ProcessLog* GetProcessLog() = 0;
  // A folder the scan refused to walk (swapped since the run took its
  // roots) counts against the run.
  virtual void AddRefusedFolder() {}
  // A destination folder both sides hold whose modification time differs
  // from its source's (only where folders take their source's times). Any
  // walking thread.
  virtual void NoteFolderTimes(const std::string& /*dest*/) {}
};
