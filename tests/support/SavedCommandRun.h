#pragma once
// Running a saved command through a task manager as the program does, and
// waiting (bounded) for its task. Header only: the tests that use it link
// the engine library.

#include <cstdint>

#include "core/base/KEL_ProcessState.h"
#include "core/tasks/KEL_TaskManager.h"
#include "tests/support/RunToEnd.h"

namespace qrxtest {

// True once a task left the pending, running and paused states.
inline bool TaskEnded(const KEL_TaskRef& task) {
  const uint32_t s = task->GetStatus();
  return s != KEL_STATE_PENDING && s != KEL_STATE_RUNNING && s != KEL_STATE_PAUSED;
}

// Runs the saved command `nameOrPath` (a stored command's name or a command
// file) with its own inputs, starting at once, and waits at most `ms` for
// its task to appear and then to end. The task (ended unless the wait ran
// out), or none when the command was refused or no task appeared.
inline KEL_TaskRef RunSavedCommand(KEL_TaskManager* manager, const char* nameOrPath,
                                   uint32_t ms = 30000) {
  const uint32_t before = manager->GetTaskCount();
  if (manager->ExecuteCommand(nameOrPath, nullptr, nullptr, KEL_START_NOW) != 1) return nullptr;
  if (!PollUntil([&] { return manager->GetTaskCount() == before + 1; }, ms)) return nullptr;
  KEL_TaskRef task = manager->GetTaskList()->GetTasks().back();
  PollUntil([&] { return TaskEnded(task); }, ms);
  return task;
}

}  // namespace qrxtest
