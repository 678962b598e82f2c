// Synchronisation from the main window: the settings dialog, then either a
// preview scan whose reviewed actions a second task carries out, or one
// task without preview.
#include <QApplication>

#include "app/mainwindow/KEL_QuorixGui.h"
#include "app/mainwindow/KEL_SelectionModel.h"
#include "core/sync/KEL_SyncCommandOperation.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/sync/KEL_SyncOperation.h"
#include "gui/sync/KEL_SyncOperationDlg.h"
#include "gui/sync/KEL_SyncPreviewDlg.h"
#include "platform/report/KEL_Report.h"

namespace {

// Any status outside these three counts as ended for ViewSyncPreview, which then loads the results
// before its dialog and saves the task's state after it.
bool IsActive(uint32_t status) {
  return status == KEL_STATE_PENDING || status == KEL_STATE_RUNNING || status == KEL_STATE_PAUSED;
}

}  // namespace

// An empty reference gives 0 before task.get() is used; a 0 makes ViewSyncPreview give up on an
// ended task.
int KEL_QuorixGui::LaunchLoadResults(const KEL_TaskRef& task) {
  return task ? LoadTaskResults(this, task.get()) : 0;
}

void KEL_QuorixGui::QuorSync() {
  KEL_SyncOperation operation(m_context.GetConfigUser());
  KEL_ExpLocation* location = m_expManager.GetLocation();
  KEL_SyncOperationDlg dialog(this, m_context.GetConfig(), m_context.GetConfigUser(), &operation,
                              location->IsComputerRoot() ? nullptr : location->GetPath(), 0);
  // Not filled from the operation: a fresh one would empty the preset.
  if (dialog.exec() != QDialog::Accepted || dialog.UpdateOperation() != 1) return;
  // The mode is read only after the dialog was accepted and UpdateOperation returned 1, so a
  // cancel or a refused update starts no task.
  switch (operation.GetProcessMode()) {
    case KEL_SYNC_PREVIEW_SCAN:
      DoSyncPreview(&operation, nullptr);
      break;
    case KEL_SYNC_STREAM:
      DoSync(&operation, nullptr);
      break;
    default:
      KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported sync process mode - %ld",
                 static_cast<long>(operation.GetProcessMode()));
      break;
  }
}

// Returns 0 when no scan was started. Once it runs the result is 1, whatever ViewSyncPreview
// returns, so a rejected preview also counts as done.
int KEL_QuorixGui::DoSyncPreview(KEL_SyncOperation* operation, const char* name) {
  if (!operation) return 0;
  uint32_t mode = 0;
  if (!LaunchCheckTaskLimit(&mode)) return 0;
  // Set before the operation goes into the command, so a caller's operation in another mode still
  // runs as a preview.
  operation->SetProcessMode(KEL_SYNC_PREVIEW_SCAN);
  KEL_SyncCommandOperation command(m_context.GetConfigUser());
  if (!command.GetOperation().SetContent(operation)) return 0;
  KEL_TaskRef task;
  if (!KEL_DoSync(m_context.GetTaskManager(), &command, name, &task, mode, nullptr)) return 0;
  // Cleared only once the task has started: each earlier return leaves the user's selection as it
  // was.
  m_selection->ClearSelection(1, 1);
  ViewSyncPreview(this, task);
  return 1;
}

int KEL_QuorixGui::DoSync(KEL_SyncOperation* operation, const char* name) {
  if (!operation) return 0;
  uint32_t mode = 0;
  if (!LaunchCheckTaskLimit(&mode)) return 0;
  operation->SetProcessMode(KEL_SYNC_STREAM);
  KEL_SyncCommandOperation command(m_context.GetConfigUser());
  if (!command.GetOperation().SetContent(operation)) return 0;
  KEL_TaskRef task;
  if (!KEL_DoSync(m_context.GetTaskManager(), &command, name, &task, mode, nullptr)) return 0;
  m_selection->ClearSelection(1, 1);
  // ShowRunSummary shows nothing for a task that has not ended, so a sync still running after this
  // call is left to the status bar's end line.
  LaunchShowProgress(task);
  ShowRunSummary(task);
  ReReadLocation();
  return 1;
}

int KEL_QuorixGui::ViewSyncPreview(QWidget* parent, const KEL_TaskRef& task) {
  // A null task, one without a process manager and one run by another engine all give null here
  // and return before the task is made visible.
  auto* engine = task ? dynamic_cast<KEL_SyncManager*>(task->GetProcessManager()) : nullptr;
  if (!engine) return 0;
  task->SetVisible(1);
  // A scan still active opens the dialog at once; an ended one needs its results loaded first, and
  // a failed load takes the visible mark back.
  if (!IsActive(task->GetStatus()) && !LaunchLoadResults(task)) {
    task->SetVisible(0);
    return 0;
  }
  KEL_SyncPreviewDlg dialog(parent, m_context.GetConfig(), m_context.GetConfigUser(), m_context.GetParams(), m_context.GetTaskManager(),
                            task.get(), engine->GetSyncReport(), m_context.IsCommandMode());
  if (m_context.IsCommandMode()) DecorateDialog(&dialog);
  dialog.UpdateDialog();
  const int accepted = dialog.exec() == QDialog::Accepted;
  // The status is read anew because the scan may have ended while the dialog was open. The state
  // is saved after a rejection too, but not for a scan still active.
  if (!IsActive(task->GetStatus())) task->SaveState(m_context.GetConfigUser()->GetTasksDirectory());
  task->SetVisible(0);
  if (accepted) {
    KEL_SyncOperation* operation = engine->GetSyncOperation();
    // This changes the preview engine's own operation, not a copy, which is why the failure branch
    // below has to set the scan mode back.
    operation->SetProcessMode(1);
    KEL_SyncCommandOperation command(m_context.GetConfigUser());
    KEL_TaskRef processing;
    if (!command.GetOperation().SetContent(operation) ||
        !KEL_DoSyncProc(m_context.GetTaskManager(), &command, task.get(), &processing, 0, nullptr)) {
      // The preview stays usable: a later accept starts the processing again.
      operation->SetProcessMode(KEL_SYNC_PREVIEW_SCAN);
      return 0;
    }
    m_selection->ClearSelection(1, 1);
    LaunchShowProgress(processing);
    ShowRunSummary(processing);
  }
  ReReadLocation();
  return 1;
}
