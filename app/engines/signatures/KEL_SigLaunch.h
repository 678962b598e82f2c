#pragma once
// The file-system signature launches: a new signature of the inputs under a
// name the user enters, the saved signatures' list whose chosen one is
// verified, and the changes window of a verification that found some (also
// opened from the task list). Works through the launch it is given; GUI
// thread only.

#include "core/tasks/KEL_Task.h"
#include "gui/engines/KEL_EngineLaunch.h"

class QWidget;

class KEL_SigLaunch {
 public:
  explicit KEL_SigLaunch(KEL_EngineLaunch& launch) : m_launch(launch) {}

  // The menu's launchers.
  void CreateFileSystemSignature();
  void ViewFileSystemSignatures();
  // The changes window over an ended verification under `parent`; the
  // task's saved state is cleared after it. 1 when the window was shown.
  int ViewSigChanges(QWidget* parent, const KEL_TaskRef& task);

 private:
  KEL_EngineLaunch& m_launch;
};
