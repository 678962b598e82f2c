#pragma once
// The change monitor's launch steps over the program's KEL_EngineLaunch: the
// start over the selection or a disk tile's folders (its options first),
// the submission of its task over folders, the live window over a task, and
// the opener of saved monitor reports. Its entry (KEL_MonitorEntry) is
// defined at the end of its .cpp. Made on the stack for one step; the
// launch outlives it. GUI thread only.

#include "core/tasks/KEL_Task.h"
#include "gui/engines/KEL_EngineLaunch.h"

class KEL_MonOperation;
class KEL_MonReport;

class KEL_MonLaunch {
 public:
  explicit KEL_MonLaunch(KEL_EngineLaunch& launch) : m_launch(launch) {}

  // The menu start: at the computer root, or with a folder selected, the
  // selection; else the shown folder alone (selected files are not
  // watched).
  void Start();
  // The disk tile's start over its folders (files are not watched): the
  // launch's result, 1 when the options were cancelled.
  int StartAt(const KEL_PathList* dirs, const KEL_PathList* files);
  // Submits one monitor over `dirs` and opens its window over the task: 1
  // submitted, 0 refused.
  int Launch(KEL_MonOperation* operation, const KEL_PathList* dirs, const char* name);
  // The window over a task: live while it runs, its loaded results once it
  // ended. 1 when shown.
  int View(const KEL_TaskRef& task);
  // A saved monitor report in its window: 1 when it loaded.
  int OpenReport(const char* path);

 private:
  // The options: 1 when the user went on.
  int AskOptions(KEL_MonOperation* operation);
  // The window over `report`, following `task` (none for a saved file). 1.
  int ShowWindow(KEL_MonReport* report, KEL_Task* task);

  KEL_EngineLaunch& m_launch;
};
