#pragma once
// The classification's launch steps over the program's KEL_EngineLaunch:
// the start over the selection or a disk tile's folders, the choice of its
// plug-in when none is set, the submission of its task and its progress,
// the results window over an ended task, and the opener of saved
// classification reports. Its entry (KEL_ClassifyEntry) is defined at the
// end of its .cpp. Made on the stack for one step; the launch outlives it.
// GUI thread only.

#include "core/tasks/KEL_Task.h"
#include "gui/engines/KEL_EngineLaunch.h"

class KEL_ClsOperation;
class KEL_ClsReport;

class KEL_ClsLaunch {
 public:
  explicit KEL_ClsLaunch(KEL_EngineLaunch& launch) : m_launch(launch) {}

  // The menu start over the selection.
  void Start();
  // The disk tile's start over its folders: the launch's result, 0 when
  // the plug-in choice was cancelled.
  int StartAt(const KEL_PathList* dirs, const KEL_PathList* files);
  // Submits one classification over the inputs under `name` (none: the
  // menus') and follows it (its progress, its results when it neither
  // copies or moves nor saves its report): 1 submitted, 0 refused (the
  // input lists are kept).
  int Launch(const KEL_PathList* dirs, const KEL_PathList* files, KEL_ClsOperation* operation, const char* name);
  // The results window over an ended task: 1 when the results loaded.
  int View(const KEL_TaskRef& task);
  // A saved classification report in its window: 1 when it loaded.
  int OpenReport(const char* path);
  // Everything the task list shows for a task: its progress while active,
  // then its results.
  int ShowTask(const KEL_TaskRef& task);

 private:
  // The results window over `report`. 1.
  int ShowWindow(KEL_ClsReport* report);

  KEL_EngineLaunch& m_launch;
};
