#pragma once
// The synchronisation launch: the settings dialog, then either a preview
// scan whose reviewed actions a second task carries out, or one task
// without preview. Works through the launch it is given; GUI thread only.

#include <cstdint>

#include "core/tasks/KEL_Task.h"
#include "gui/engines/KEL_EngineLaunch.h"

class QWidget;
class KEL_SyncOperation;

class KEL_SyncLaunch {
 public:
  explicit KEL_SyncLaunch(KEL_EngineLaunch& launch) : m_launch(launch) {}

  // The menu's launcher: the settings dialog preset with the shown folder.
  void QuorSync();
  // With preview (a scan, the preview window, then the processing that
  // replaces the scan) or in one task. 1 submitted.
  int DoSyncPreview(KEL_SyncOperation* operation, const char* name);
  int DoSync(KEL_SyncOperation* operation, const char* name);
  // The preview window over a scan task and, when accepted, its processing.
  int ViewSyncPreview(QWidget* parent, const KEL_TaskRef& task);

 private:
  // The task of `operation` in `processMode` submitted through the common
  // path (the settings name the source and the destination; no input list
  // is used). The task, or none when refused.
  KEL_TaskRef StartSync(KEL_SyncOperation* operation, const char* name, uint32_t processMode);

  KEL_EngineLaunch& m_launch;
};
