#pragma once
// Copy and move of the selection or of a results window's files: the
// destination dialog, the checks, the question before whole disks, the task,
// its progress and the view read again. Works through the launch it is
// given; GUI thread only.

#include "gui/engines/KEL_EngineLaunch.h"

class KEL_CopyOperation;

class KEL_CopyLaunch {
 public:
  explicit KEL_CopyLaunch(KEL_EngineLaunch& launch) : m_launch(launch) {}

  // Copy To (F9) and Move To (F10) of the selection of the shown folder
  // (none at the computer's root) to where the dialog says; a preset
  // destination (a drop target) fills the dialog once.
  void StartCopyTo();
  void StartMoveTo();
  // The destination dialog over the input lists, then the copy or move;
  // `preset` (or none) fills the destination. 0 only when the dialog was
  // cancelled.
  int CopyTo(const char* preset);
  int MoveTo(const char* preset);
  // The common end of every copy or move: the checks, the disk question,
  // the task over the paths to `destination` in `startMode` (0 queue, 1
  // start now, as the task-limit question may change), its progress and
  // the view read again. 1 submitted, 0 refused (the input lists are then
  // left as they were).
  int SubmitCopy(KEL_CopyOperation* operation, const KEL_PathList* dirs, const KEL_PathList* files,
                 const char* destination, const char* title, int startMode);

 private:
  void StartCopyOrMoveTo(int move);
  int CopyOrMoveTo(const char* preset, int move);

  KEL_EngineLaunch& m_launch;
};
