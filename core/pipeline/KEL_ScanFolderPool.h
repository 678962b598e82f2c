#pragma once
// The folders the scan workers of one parallel run hand to each other, so
// that one input folder is walked by all of them instead of one.
//
// A worker that lists a folder while another worker has nothing to do
// leaves a subfolder to the pool instead of walking it itself (a job: the
// parent folder held open, the subfolder's name in it, and what the walk
// of its input needs). An idle worker takes it and lists it from the held
// parent, exactly as the worker that found it would have (no link followed
// unless links are followed, so a subfolder swapped for a link since the
// listing is refused). The worker that shared it waits for every job it
// shared from a folder before it hands on that folder's own files (and
// takes jobs meanwhile), so a folder's whole subtree still goes on before
// its files, and a failure below a folder still ends the folder's walk.
//
// The walk is over when no worker holds a folder and the pool is empty.
//
// Threads: every member may be called by any worker at once; Reset and
// Clear only while no worker runs.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "core/pipeline/KEL_HeldFolder.h"
#include "core/pipeline/KEL_FileTask.h"

class KEL_DirVisitSet;
class KEL_Event;

// The jobs shared from one folder: counted while they wait or run, and the
// first failure among them (guarded by the pool's lock).
struct KEL_ScanJoin {
  uint32_t pending = 0;
  uint32_t code = 0;                  // the failed job's walk code, 0 none
  uint32_t lastError = UINT32_MAX;    // the error it stopped on, if any
};

struct KEL_ScanFolderJob {
  KEL_HeldFolderRef parent;  // the folder listed; holds its descriptor
  std::string name;          // the subfolder's name in it
  std::string path;          // the subfolder's full path
  unsigned long depth = 0;   // the subfolder's depth below its input
  std::unique_ptr<tagKEL_QUOR_DIR_INFO> record;
  bool viaLink = false;
  std::string root;          // the input it lies under, and its mask
  std::string mask;
  KEL_DirVisitSet* visited = nullptr;
  std::shared_ptr<KEL_ScanJoin> join;
};

class KEL_ScanFolderPool {
 public:
  KEL_ScanFolderPool() = default;
  KEL_ScanFolderPool(const KEL_ScanFolderPool&) = delete;
  KEL_ScanFolderPool& operator=(const KEL_ScanFolderPool&) = delete;

  // A new run of `workers` workers, all of them busy; with `enabled` off
  // nothing is ever shared.
  void Reset(uint32_t workers, bool enabled);
  // Drops every job left (their folders are let go).
  void Clear();

  bool IsEnabled() const { return m_enabled; }
  // 1 when a worker waits for a job that the pool does not have.
  bool IsHungry() const {
    return m_enabled && m_idle.load(std::memory_order_relaxed) >
                            m_size.load(std::memory_order_relaxed);
  }
  // The run failed: the workers end instead of taking or waiting.
  void Fail();
  bool IsFailed() const { return m_failed.load(std::memory_order_relaxed); }

  // Adds a job, counted in its join.
  void Share(std::unique_ptr<KEL_ScanFolderJob> job);
  // For a worker with nothing left to walk: the next job (the worker is
  // busy again), or none when the walk is over, the run failed or `stop`
  // is set (the worker is no longer busy).
  std::unique_ptr<KEL_ScanFolderJob> TakeIdle(KEL_Event* stop);
  // For a worker waiting for the jobs of `join`: 1 with *job empty when
  // they have all ended; 1 with a job to run first (one of `join`'s own,
  // or with `help` any job); 0 on a stop or a failed run.
  int WaitJoin(const KEL_ScanJoin* join, bool help, KEL_Event* stop,
               std::unique_ptr<KEL_ScanFolderJob>* job);
  // A job has ended: `code` 0, or the walk code it failed with and the
  // error it stopped on.
  void Done(KEL_ScanJoin* join, uint32_t code, uint32_t lastError);
  // A busy worker ends without TakeIdle (a failure or a stop).
  void Leave();

 private:
  std::unique_ptr<KEL_ScanFolderJob> PopLocked(const KEL_ScanJoin* join, bool any);

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::unique_ptr<KEL_ScanFolderJob>> m_jobs;  // guarded
  uint32_t m_busy = 0;                                    // guarded
  std::atomic<uint32_t> m_idle{0};   // changed under the lock
  std::atomic<uint32_t> m_size{0};   // changed under the lock
  std::atomic<bool> m_failed{false};
  bool m_enabled = false;  // set before the workers start
};
