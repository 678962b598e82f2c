#pragma once
// The organiser's launch: the operations dialog, a preview scan whose
// proposed actions the user reviews in the live preview window, the
// processing that replaces the scan, and the offer to keep the set-up as a
// saved command. Saved commands may also run in one task without preview.
// Works through the launch it is given; GUI thread only.

#include "core/tasks/KEL_Task.h"
#include "gui/engines/KEL_EngineLaunch.h"

class QWidget;
class KEL_HsmOperationList;

class KEL_HsmLaunch {
 public:
  explicit KEL_HsmLaunch(KEL_EngineLaunch& launch) : m_launch(launch) {}

  // The menu's launcher over the selection (the shown folder when nothing
  // is selected).
  void OrganizeFiles();
  // The operations dialog over the input lists, the preview scan ("Organize
  // Files") and the offer to keep the set-up as a command. 1 when a command
  // was saved.
  int OrganizeFilesAt(const KEL_PathList* dirs, const KEL_PathList* files);
  // The preview scan (no task-limit question) and its preview window. 1
  // when the scan was submitted; `processed` (optional) tells whether the
  // preview was accepted and its processing started.
  int DoOrganizeScan(KEL_HsmOperationList* list, const KEL_PathList* dirs, const KEL_PathList* files,
                     const char* name, int* processed = nullptr);
  // One run without preview (saved commands): the move-or-delete question,
  // then the task and its process dialog. 1 submitted.
  int DoOrganize(KEL_HsmOperationList* list, const KEL_PathList* dirs, const KEL_PathList* files,
                 const char* name);
  // The preview window over a scan task (live while it runs) and, when
  // accepted, the processing that replaces the scan. 1 when it started; a
  // preview closed or a change declined reads as cancelled.
  int ViewOrganizePreview(QWidget* parent, const KEL_TaskRef& task);

 private:
  KEL_EngineLaunch& m_launch;
};
