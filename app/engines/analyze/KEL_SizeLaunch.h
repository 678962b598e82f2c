#pragma once
// The disk-space analysis's launch steps over the program's
// KEL_EngineLaunch: the start over the selection or a disk tile's folders
// (its options first), the submission of its task and its progress, the
// results window over an ended task, and the opener of saved analysis
// reports. Its entry (KEL_AnalyzeEntry) is defined at the end of its .cpp.
// Made on the stack for one step; the launch outlives it. GUI thread only.

#include "core/tasks/KEL_Task.h"
#include "gui/engines/KEL_EngineLaunch.h"

class KEL_SizeOperation;
class KEL_SizeReport;

class KEL_SizeLaunch {
 public:
  explicit KEL_SizeLaunch(KEL_EngineLaunch& launch) : m_launch(launch) {}

  // The menu start over the selection.
  void Start();
  // The disk tile's start over its folders: the launch's result, 0 when
  // the options were cancelled.
  int StartAt(const KEL_PathList* dirs, const KEL_PathList* files);
  // Submits one analysis over the inputs under `name` (none: the menus')
  // and follows it (its progress, its results unless its actions run
  // themselves or it saves its report, the tasks its actions started): 1
  // submitted, 0 refused (the input lists are kept).
  int Launch(const KEL_PathList* dirs, const KEL_PathList* files, KEL_SizeOperation* operation, const char* name);
  // The results over an ended task: the window when files were analysed,
  // else the task's final status. 1 when the results loaded.
  int View(const KEL_TaskRef& task);
  // A saved analysis report in its window: 1 when it loaded.
  int OpenReport(const char* path);
  // Everything the task list shows for a task: its progress while active
  // (all when the run carries out its actions itself), then its results.
  int ShowTask(const KEL_TaskRef& task);

 private:
  // The options: 1 when the user went on.
  int AskOptions(KEL_SizeOperation* operation);
  // The results window over `report`. 1.
  int ShowWindow(KEL_SizeReport* report);

  KEL_EngineLaunch& m_launch;
};
