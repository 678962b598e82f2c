#pragma once
// Small pieces the launcher's and the engines' launch files share: the
// engines' input lists, the submission of an operation, a task's engine by
// its class, and the visible flag of a task while a window shows it.

#include <cstdint>
#include <string>

#include "core/tasks/KEL_QuorProcessManager.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/tasks/KEL_Task.h"
#include "gui/engines/KEL_EngineLaunch.h"
#include "gui/foundation/KEL_QuorixManager.h"
#include "platform/containers/KEL_List.h"

namespace kel_launch {

// The starters take the engines' input lists: 0 when a path could not be
// added (out of memory), so that no task starts with an input left out.
inline int FillInputs(const KEL_PathList* paths, uint32_t kind, KEL_List<uint32_t>* list) {
  if (!paths) return 1;
  for (const std::string& path : *paths) {
    if (!list->AddItem(kind, path.c_str())) return 0;
  }
  return 1;
}

// The submit step of a launch: the engine's command operation over a copy
// of `operation`, then the launch's submission (the task-limit question
// starting from the queue) with the engine's starter (`start`, called with
// the settings, the input lists, the start mode and the task). The task, or
// none when the launch was refused (the input lists are then kept).
template <class Settings, class Operation, class Starter>
KEL_TaskRef SubmitOperation(KEL_EngineLaunch& launch, KEL_QuorConfigUser* user, const Operation* operation,
                            const KEL_PathList* dirs, const KEL_PathList* files, Starter&& start) {
  Settings settings(user);
  *settings.GetOperation() = *operation;
  return launch.SubmitTask(
      dirs, files,
      [&](KEL_List<uint32_t>* dirList, KEL_List<uint32_t>* fileList, uint32_t startMode, KEL_TaskRef* task) {
        return start(&settings, dirList, fileList, startMode, task);
      },
      KEL_START_QUEUE);
}

// The engine of a task as its own class; none for another engine.
template <class Engine>
Engine* EngineOf(KEL_Task* task) {
  return task ? dynamic_cast<Engine*>(task->GetProcessManager()) : nullptr;
}

// The visible flag around a results window: set while it shows, cleared
// whatever happens.
class VisibleScope {
 public:
  explicit VisibleScope(KEL_Task* task) : m_task(task) { m_task->SetVisible(1); }
  ~VisibleScope() { m_task->SetVisible(0); }
  VisibleScope(const VisibleScope&) = delete;
  VisibleScope& operator=(const VisibleScope&) = delete;

 private:
  KEL_Task* m_task;
};

}  // namespace kel_launch
