/*
 * Keeps a mutex-guarded queue of subfolder jobs and counts the workers that may still add to it,
 * so that parallel walkers can split one tree. Share queues a job and counts it in its join,
 * TakeIdle or WaitJoin hands it out, and Done counts it off again. The busy count set by Reset
 * decides the end: once it is zero with the queue empty, no further job can appear.
 */
#include "core/pipeline/KEL_ScanFolderPool.h"

#include <chrono>

#include "platform/sync/KEL_Event.h"

namespace {
// A waiting worker looks at its stop event this often.
constexpr std::chrono::milliseconds kStopLook{20};
}  // namespace

void KEL_ScanFolderPool::Reset(uint32_t workers, bool enabled) {
  Clear();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_busy = workers;
  m_idle.store(0);
  m_failed.store(false);
  m_enabled = enabled;
}

void KEL_ScanFolderPool::Clear() {
  // Declared outside the locked block, so the jobs are destroyed after the mutex is released.
  std::deque<std::unique_ptr<KEL_ScanFolderJob>> jobs;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    jobs.swap(m_jobs);
    m_size.store(0);
    m_busy = 0;
    m_idle.store(0);
  }
}

void KEL_ScanFolderPool::Fail() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failed.store(true);
  m_changed.notify_all();
}

void KEL_ScanFolderPool::Share(std::unique_ptr<KEL_ScanFolderJob> job) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Counted before the lock is released, so the job cannot be taken and reported to Done before it
  // is pending.
  ++job->join->pending;
  m_jobs.push_back(std::move(job));
  m_size.store(static_cast<uint32_t>(m_jobs.size()));
  m_changed.notify_all();
}

std::unique_ptr<KEL_ScanFolderJob> KEL_ScanFolderPool::PopLocked(const KEL_ScanJoin* join,
                                                                 bool any) {
  // The newest first: it is the nearest to the waiting worker's own folder.
  for (auto it = m_jobs.rbegin(); it != m_jobs.rend(); ++it) {
    if (!any && (*it)->join.get() != join) continue;
    std::unique_ptr<KEL_ScanFolderJob> job = std::move(*it);
    // erase needs a forward iterator: with jobs A, B, C and it at C, it.base() is the end and
    // std::next(it).base() is C.
    m_jobs.erase(std::next(it).base());
    m_size.store(static_cast<uint32_t>(m_jobs.size()));
    return job;
  }
  return nullptr;
}

std::unique_ptr<KEL_ScanFolderJob> KEL_ScanFolderPool::TakeIdle(KEL_Event* stop) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // With two busy workers and no jobs, the first lowers the count to 1 and waits; the second
  // lowers it to 0 and both end.
  if (m_busy) --m_busy;
  m_idle.fetch_add(1);
  std::unique_ptr<KEL_ScanFolderJob> job;
  for (;;) {
    if (m_failed.load()) break;
    job = PopLocked(nullptr, true);
    if (job) {
      ++m_busy;
      break;
    }
    if (m_busy == 0) {
      // Nobody holds a folder: nothing more can be shared.
      m_changed.notify_all();
      break;
    }
    if (stop && stop->GetState()) break;
    m_changed.wait_for(lock, kStopLook);
  }
  m_idle.fetch_sub(1);
  return job;
}

int KEL_ScanFolderPool::WaitJoin(const KEL_ScanJoin* join, bool help, KEL_Event* stop,
                                 std::unique_ptr<KEL_ScanFolderJob>* job) {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    // Tested before the failed flag, so a finished join gives 1 even in a failed run; join->code
    // tells whether one of its jobs failed.
    if (join->pending == 0) return 1;
    if (m_failed.load()) return 0;
    *job = PopLocked(join, help);
    if (*job) return 1;
    if (stop && stop->GetState()) return 0;
    // A worker that may help counts as idle: others then share with it.
    if (help) m_idle.fetch_add(1);
    m_changed.wait_for(lock, kStopLook);
    if (help) m_idle.fetch_sub(1);
  }
}

void KEL_ScanFolderPool::Done(KEL_ScanJoin* join, uint32_t code, uint32_t lastError) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (join->pending) --join->pending;
  if (code && !join->code) {
    join->code = code;
    join->lastError = lastError;
  }
  m_changed.notify_all();
}

void KEL_ScanFolderPool::Leave() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_busy) --m_busy;
  m_changed.notify_all();
}
