#pragma once
// The steps every launcher takes around a task of the task manager: the
// check of the number of running tasks (with the choice between queueing a
// new task and starting it at once) and the loading of a finished task's
// results before a results window opens. The program's engine launcher
// calls them with the context's task manager and user configuration and
// the window it launches from. GUI thread only.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/tasks/KEL_Task.h"

class QMessageBox;
class QWidget;
class KEL_Task;
class KEL_TaskManager;

// The largest number of simultaneously running tasks a user may allow;
// the options dialog offers no more. At this limit the refusal suggests
// closing a task instead of raising the limit.
inline constexpr uint32_t KEL_MAX_TASK_COUNT_LIMIT = 1000;

// Above this many processed files a task's results are loaded behind a wait
// box even when they are ready at once.
inline constexpr uint32_t KEL_RESULTS_WAIT_FILES = 100000;

class KEL_TaskSteps {
 public:
  // May a new task be submitted, and how? `startMode` (in and out) is 0
  // queue or 1 start now. Refuses (0, after an information box) when the
  // running tasks (paused ones too, pending ones not) reach `maxTasks`.
  // With start mode 1 or no running task: 1, mode unchanged. Otherwise asks
  // the queue question: "Submit" gives mode 0, "Start Now" mode 1, "Cancel"
  // or Escape 0; a box closed without any button keeps the mode (1).
  static int CheckTaskLimit(QWidget* parent, KEL_TaskManager* manager, uint32_t maxTasks,
                            unsigned long* startMode);
  // The same over a number of running tasks the caller counted.
  static int CheckTaskLimit(QWidget* parent, uint32_t running, uint32_t maxTasks,
                            unsigned long* startMode);

  // The queue question as a real message box, not yet shown: title
  // "Message", buttons "Submit" (yes role), "Start Now" (accept role) and
  // "Cancel" (reject role, also Escape). The caller owns it.
  static QMessageBox* BuildQueueQuestion(QWidget* parent);

  // Asks a question that may end running tasks with the running ones of
  // `tasks` paused while it is open, so that nothing more changes while
  // the user decides: `ask` returns whether they are to end. When they are
  // not, the runs paused here go on; a task the user had paused stays
  // paused, one that ended meanwhile stays as it ended. When they are, they
  // stay paused for the caller to end. Returns what `ask` returned.
  static bool AskWithRunsHeld(KEL_TaskManager* manager, const std::vector<KEL_TaskRef>& tasks,
                              const std::function<bool()>& ask);

  // Waits until the task manager has handled the task's last command (its
  // ready event), then loads the task's state from `tasksDir` into its
  // engine; the result of KEL_Task::LoadState (0 for no task). The first
  // 200 ms block; after them, or at once for a run of more than
  // KEL_RESULTS_WAIT_FILES files, a "Loading Results ..." box shows and the
  // wait goes on in short steps that let only paint and timer events run
  // (no user input reaches other windows meanwhile).
  static int LoadTaskResults(QWidget* parent, KEL_Task* task, const char* tasksDir);
};
