#pragma once
// The file search's launch steps over the program's KEL_EngineLaunch: the
// start over the selection or a disk tile's folders (the quick search
// dialog, then the full options when asked), the submission of its task,
// the live window over a task, and the opener of saved search reports. Its
// entry (KEL_SearchEntry) is defined at the end of its .cpp. Made on the
// stack for one step; the launch outlives it. GUI thread only.

#include "core/tasks/KEL_Task.h"
#include "gui/engines/KEL_EngineLaunch.h"

class KEL_SearchOperation;
class KEL_SearchReport;

class KEL_SearchLaunch {
 public:
  explicit KEL_SearchLaunch(KEL_EngineLaunch& launch) : m_launch(launch) {}

  // The menu start over the selection.
  void Start();
  // The disk tile's start: its folders, no selection step. The launch's
  // result, 0 when the dialogs were cancelled.
  int StartAt(const KEL_PathList* dirs, const KEL_PathList* files);
  // Submits one search over the inputs (with `showDialogs` the quick search
  // dialog and the options first) and opens its window over the task: 1
  // submitted, 0 refused (the input lists are then kept).
  int Launch(KEL_SearchOperation* operation, const KEL_PathList* dirs, const KEL_PathList* files,
             int showDialogs, const char* name);
  // The window over a task: live while it runs, its loaded results once it
  // ended. 1 when shown.
  int View(const KEL_TaskRef& task);
  // A saved search report in its window: 1 when it loaded.
  int OpenReport(const char* path);

 private:
  // The results window over `report`, following `task` (none for a saved
  // file) under `name`. 1.
  int ShowWindow(KEL_SearchReport* report, KEL_Task* task, const char* name);

  KEL_EngineLaunch& m_launch;
};
