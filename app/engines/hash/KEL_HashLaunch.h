#pragma once
// The hash launch: the signature-type chooser over the inputs, the task and
// its process dialog, then the digests' window (also opened from the task
// list). Works through the launch it is given; GUI thread only.

#include "core/tasks/KEL_Task.h"
#include "gui/engines/KEL_EngineLaunch.h"

class QWidget;
class KEL_HashOperation;

class KEL_HashLaunch {
 public:
  explicit KEL_HashLaunch(KEL_EngineLaunch& launch) : m_launch(launch) {}

  // The menu's launcher over the selection (the shown folder when nothing
  // is selected).
  void StartQuorHash();
  // Submits a hash task over the inputs (the menu names it "Hash
  // Signatures", a saved command by its own name) and follows it: 1
  // submitted, 0 refused.
  int DoHash(KEL_HashOperation* operation, const KEL_PathList* dirs, const KEL_PathList* files,
             const char* name);
  // The digests' window over an ended task, under `parent` (the main window
  // or the task list); the task's saved state is cleared after it. 1 when
  // the window was shown.
  int ViewHashResults(QWidget* parent, const KEL_TaskRef& task);

 private:
  KEL_EngineLaunch& m_launch;
};
