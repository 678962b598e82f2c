#pragma once
// The duplicate search's launch steps over the program's KEL_EngineLaunch:
// the start over the selection or a disk tile's folders (its options
// first), the submission of its task and its progress, the results window
// over an ended task, and the opener of saved duplicate reports. Its entry
// (KEL_DuplicatesEntry) is defined at the end of its .cpp. Made on the stack
// for one step; the launch outlives it. GUI thread only.

#include "core/tasks/KEL_Task.h"
#include "gui/engines/KEL_EngineLaunch.h"

class KEL_DupOperation;
class KEL_DupReport;

class KEL_DupLaunch {
 public:
  explicit KEL_DupLaunch(KEL_EngineLaunch& launch) : m_launch(launch) {}

  // The menu start over the selection.
  void Start();
  // The disk tile's start over its folders: the launch's result, 0 when
  // the options were cancelled.
  int StartAt(const KEL_PathList* dirs, const KEL_PathList* files);
  // Submits one search over the inputs and follows it (its progress, its
  // results unless the run carries out its actions itself, the tasks its
  // actions started): 1 submitted, 0 refused (the input lists are kept).
  int Launch(const KEL_PathList* dirs, const KEL_PathList* files, KEL_DupOperation* operation, const char* name);
  // The results over an ended task: the window when duplicates were found,
  // a message when a whole run found none, else the task's final status.
  // 1 when the results loaded.
  int View(const KEL_TaskRef& task);
  // A saved duplicate report in its window: 1 when it loaded.
  int OpenReport(const char* path);
  // Everything the task list shows for a task: its progress while active
  // (all when the run carries out its actions itself), then its results.
  int ShowTask(const KEL_TaskRef& task);

 private:
  // The options: 1 when the user went on.
  int AskOptions(KEL_DupOperation* operation);
  // The results window over `report`. 1.
  int ShowWindow(KEL_DupReport* report);

  KEL_EngineLaunch& m_launch;
};
