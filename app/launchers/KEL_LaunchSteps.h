#pragma once
// Small pieces the launcher's files share: the engines' input
// lists, a task's engine by its class, and the visible flag of a task while
// a window shows it.

#include <cstdint>
#include <string>

#include "core/tasks/KEL_QuorProcessManager.h"
#include "core/tasks/KEL_Task.h"
#include "gui/foundation/KEL_QuorixManager.h"
#include "platform/containers/KEL_List.h"

namespace kel_launch {

// The starters take the engines' input lists.
inline void FillInputs(const KEL_PathList* paths, uint32_t kind, KEL_List<uint32_t>* list) {
  if (!paths) return;
  for (const std::string& path : *paths) list->AddItem(kind, path.c_str());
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
