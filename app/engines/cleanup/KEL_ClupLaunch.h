#pragma once
// The disk cleanup launch: the scan, its process dialog, then the cleanup
// dialog whose accepted choices start the processing (also opened from the
// task list). Works through the launch it is given; GUI thread only.

#include "core/tasks/KEL_Task.h"
#include "gui/engines/KEL_EngineLaunch.h"

class QWidget;

class KEL_ClupLaunch {
 public:
  explicit KEL_ClupLaunch(KEL_EngineLaunch& launch) : m_launch(launch) {}

  // The menu's launcher: the scan, then the cleanup once it completed.
  void QuorCleanUp();
  // The cleanup dialog over a completed scan under `parent`; the task's
  // state is saved after it and, when the dialog was accepted, the cleanup
  // started. 1 when the dialog was shown.
  int RunCleanUp(QWidget* parent, const KEL_TaskRef& task);

 private:
  // The task's results loaded and the cleanup dialog run over its engine,
  // then the task's state saved: 1 accepted, 0 closed, -1 not shown.
  int ChooseCleanUp(QWidget* parent, KEL_Task* task);

  KEL_EngineLaunch& m_launch;
};
