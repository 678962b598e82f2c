#pragma once
// The tasks of one task manager in submission order, each with its id
// (first id 1).
//
// Threads: the task-manager thread adds and removes; any thread may look
// tasks up or take a snapshot. Every access is under m_mutex, and what a
// reader gets is a KEL_TaskRef that keeps the task alive after the list
// drops it, so a lookup never races a deletion.

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/tasks/KEL_Task.h"

class KEL_ConfigObj;

class KEL_TaskList {
 public:
  KEL_TaskList() = default;
  ~KEL_TaskList() = default;  // drops the list's references
  KEL_TaskList(const KEL_TaskList&) = delete;
  KEL_TaskList& operator=(const KEL_TaskList&) = delete;

  // Appends the task with the next id, stores that id in the task and
  // returns it; KEL_NO_TASK_ID for none.
  uint32_t AddTask(const KEL_TaskRef& task);
  // Appends the task under its own TaskId; the next id does not change.
  int AddTaskWithId(const KEL_TaskRef& task);
  // The task with this id, or none.
  KEL_TaskRef GetTask(uint32_t id) const;
  // Unlinks the task with this id and returns it, or none.
  KEL_TaskRef RemoveTask(uint32_t id);
  // Unlinks the oldest task and returns it, or none when empty.
  KEL_TaskRef TakeHead();
  // Every task, oldest first.
  std::vector<KEL_TaskRef> GetTasks() const;
  uint32_t GetCount() const;
  uint32_t GetNextId() const;
  // Drops every task; the next id stays.
  void ClearAll();

  // Writes the newest n+1 tasks (all when fewer) as children named by their
  // ids under `parent`, oldest first. 1 (also for an empty list); 0 after
  // "KEL_TaskList::Serialize: unable to create task object" or when a task
  // fails.
  int Serialize(uint32_t n, KEL_ConfigObj* parent) const;
  // Empties the list and reads one task (without task manager or engine)
  // per child, in order, under its stored id. 0 when a task cannot be
  // created ("KEL_TaskList::Deserialize: cannot create task object") or
  // read; the tasks read so far stay.
  int Deserialize(const KEL_ConfigObj* object);

 private:
  mutable std::mutex m_mutex;  // guards m_tasks and m_nextId
  std::vector<KEL_TaskRef> m_tasks;
  uint32_t m_nextId = 1;
};
