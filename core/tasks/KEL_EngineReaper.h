#pragma once
// Keeps tasks whose engine thread outlived its task manager until that thread
// ends, then lets them go, so the engine's destructor joins an ended thread
// and never blocks anyone. A task manager hands over what is still running
// when its StopAll bound has passed; an engine thread is never killed.
//
// Threads: Adopt and GetCount from any thread; the reaper's own thread polls
// the adopted engines every 20 ms and ends when none is left (it is started
// again by the next Adopt). One reaper serves the process.

#include <cstddef>
#include <mutex>
#include <vector>

#include "core/tasks/KEL_Task.h"
#include "platform/sync/KEL_ThreadObj.h"

class KEL_EngineReaper : public KEL_ThreadObj {
 public:
  static KEL_EngineReaper& Instance();

  // Keeps `task` until its engine's thread ended. 1, or 0 when the reaper
  // thread cannot start (the task is then kept until the process ends).
  int Adopt(KEL_TaskRef task);
  // Tasks still waiting for their engine thread.
  size_t GetCount() const;

  // 1 when the task's engine thread still runs (0 without engine or thread).
  static int IsEngineRunning(const KEL_TaskRef& task);

  uint32_t ThreadFunc() override;

 private:
  KEL_EngineReaper();
  // At process end: stops the polling thread; tasks whose engines still run
  // are left to the end of the process rather than waited for.
  ~KEL_EngineReaper() override;

  mutable std::mutex m_mutex;  // guards m_tasks and m_polling
  std::vector<KEL_TaskRef> m_tasks;
  bool m_polling = false;  // the thread runs and will look at m_tasks again
};
