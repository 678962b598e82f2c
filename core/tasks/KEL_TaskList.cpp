/*
 * Keeps a task manager's tasks in a vector, oldest at the front, and saves or restores them
 * through config objects. Lookups and removals are linear searches by task id, done under one
 * mutex and returning counted references. Saving works on a snapshot, so the mutex is free while
 * tasks write themselves; restoring empties the list, then appends each task it reads.
 */
#include "core/tasks/KEL_TaskList.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <new>

#include "platform/config/KEL_ConfigObj.h"
#include "platform/report/KEL_Report.h"

uint32_t KEL_TaskList::AddTask(const KEL_TaskRef& task) {
  if (!task) return KEL_NO_TASK_ID;
  std::lock_guard<std::mutex> lock(m_mutex);
  uint32_t id = m_nextId++;
  // Set before the task enters the list, so a lookup by id cannot meet it without its number.
  task->SetTaskId(id);
  m_tasks.push_back(task);
  return id;
}

int KEL_TaskList::AddTaskWithId(const KEL_TaskRef& task) {
  if (!task) return 0;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_tasks.push_back(task);
  return 1;
}

KEL_TaskRef KEL_TaskList::GetTask(uint32_t id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  for (const KEL_TaskRef& task : m_tasks) {
    if (task->GetTaskId() == id) return task;
  }
  return nullptr;
}

KEL_TaskRef KEL_TaskList::RemoveTask(uint32_t id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = std::find_if(m_tasks.begin(), m_tasks.end(),
                         [id](const KEL_TaskRef& task) { return task->GetTaskId() == id; });
  if (it == m_tasks.end()) return nullptr;
  // This reference keeps the task alive through the erase, so it is not destroyed under the lock.
  KEL_TaskRef task = *it;
  m_tasks.erase(it);
  return task;
}

KEL_TaskRef KEL_TaskList::TakeHead() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_tasks.empty()) return nullptr;
  KEL_TaskRef task = m_tasks.front();
  m_tasks.erase(m_tasks.begin());
  return task;
}

std::vector<KEL_TaskRef> KEL_TaskList::GetTasks() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_tasks;
}

uint32_t KEL_TaskList::GetCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return static_cast<uint32_t>(m_tasks.size());
}

uint32_t KEL_TaskList::GetNextId() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_nextId;
}

void KEL_TaskList::ClearAll() {
  // Declared outside the locked block so it is destroyed after the unlock; a task's destructor may
  // wait for its engine thread.
  std::vector<KEL_TaskRef> dropped;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    dropped.swap(m_tasks);
  }
  // The tasks (and their engines) go outside the lock.
}

int KEL_TaskList::Serialize(uint32_t n, KEL_ConfigObj* parent) const {
  if (!parent) return 0;
  std::vector<KEL_TaskRef> tasks = GetTasks();
  // With 5 tasks and n = 2, first is 2 and indices 2 to 4 are written; with 3 or fewer, it is 0.
  size_t first = tasks.size() > static_cast<size_t>(n) + 1 ? tasks.size() - n - 1 : 0;
  for (size_t i = first; i < tasks.size(); ++i) {
    char name[16];
    std::snprintf(name, sizeof(name), "%" PRIu32, tasks[i]->GetTaskId());
    KEL_ConfigObj* child = parent->AddChildObj(name);
    if (!child) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_TaskList::Serialize: unable to create task object");
      return 0;
    }
    if (!tasks[i]->Serialize(child)) return 0;
  }
  return 1;
}

int KEL_TaskList::Deserialize(const KEL_ConfigObj* object) {
  if (!object) return 0;
  ClearAll();
  // Walked from the head: a lookup by index would start over for each task.
  for (const KEL_Field* field = object->GetFieldList()->GetHead(); field;
       field = field->GetNextField()) {
    // The cast below relies on this check; fields of other types are skipped.
    if (field->GetType() != KEL_FIELD_OBJECT) continue;
    KEL_TaskRef task(new (std::nothrow) KEL_Task(nullptr));
    if (!task || !task->IsValid()) {
      KEL_REPORT(KEL_LEVEL_ERROR, "KEL_TaskList::Deserialize: cannot create task object");
      return 0;
    }
    if (!task->Deserialize(static_cast<const KEL_ConfigObj*>(field))) return 0;
    AddTaskWithId(task);
  }
  return 1;
}
