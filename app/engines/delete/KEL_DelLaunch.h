#pragma once
// Delete of the selection or of a results window's files: the confirmation,
// the question before whole disks, the task, its progress and the view read
// again. Works through the launch it is given; GUI thread only.

#include "gui/engines/KEL_EngineLaunch.h"

class KEL_DelOperation;

class KEL_DelLaunch {
 public:
  explicit KEL_DelLaunch(KEL_EngineLaunch& launch) : m_launch(launch) {}

  // Delete (Del) of the selection of the shown folder (none at the
  // computer's root).
  void StartDelete();
  // The common end of every delete: the confirmation (when `confirm` and
  // the user's option ask for it), the disk question, the task over the
  // paths in `startMode` (0 queue, 1 start now, as the task-limit question
  // may change), its progress and the view read again. 1 submitted, 0
  // refused (the input lists are then left as they were).
  int SubmitDelete(KEL_DelOperation* operation, const KEL_PathList* dirs, const KEL_PathList* files,
                   const char* title, int confirm, int startMode);

 private:
  KEL_EngineLaunch& m_launch;
};
