// Synchronisation: the settings dialog, then either a
// preview scan whose reviewed actions a second task carries out, or one
// task without preview.
#include <QApplication>

#include "gui/engines/KEL_EngineEntry.h"
#include "app/commands/KEL_CommandEditors.h"
#include "app/launchers/KEL_Launcher.h"
#include "app/navigator/KEL_ExpLocation.h"
#include "core/commands/KEL_Command.h"
#include "core/sync/KEL_SyncAction.h"
#include "core/sync/KEL_SyncCommandOperation.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/sync/KEL_SyncOperation.h"
#include "gui/sync/KEL_SyncOperationDlg.h"
#include "gui/sync/KEL_SyncPreviewDlg.h"
#include "platform/report/KEL_Report.h"

namespace {

// Separates a task that may still change from one that has ended; a paused task counts as active.
// ViewSyncPreview asks twice: before its dialog an ended task needs its results loaded, and after
// it only an ended task has its state saved.
bool IsActive(uint32_t status) {
  return status == KEL_STATE_PENDING || status == KEL_STATE_RUNNING || status == KEL_STATE_PAUSED;
}

}  // namespace

int KEL_Launcher::LaunchLoadResults(const KEL_TaskRef& task) {
  return task ? LoadTaskResults(m_host.DialogParent(), task.get()) : 0;
}

void KEL_Launcher::QuorSync() {
  KEL_SyncOperation operation(m_context.GetConfigUser());
  KEL_ExpLocation* location = m_host.ShownLocation();
  KEL_SyncOperationDlg dialog(m_host.DialogParent(), m_context, &operation,
                              location->IsComputerRoot() ? nullptr : location->GetPath(), 0);
  // Not filled from the operation: a fresh one would empty the preset.
  if (dialog.exec() != QDialog::Accepted || dialog.UpdateOperation() != 1) return;
  // Read only after UpdateOperation has succeeded, so that the branch follows the settings
  // accepted in the dialog.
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

// Shared start of the preview and the direct run. On success it returns 1 and `task` refers to the
// started task; on 0 the callers return before they use `task`.
int KEL_Launcher::StartSync(KEL_SyncOperation* operation, const char* name, uint32_t processMode,
                            KEL_TaskRef* task) {
  if (!operation) return 0;
  uint32_t mode = 0;
  if (!LaunchCheckTaskLimit(&mode)) return 0;
  // The mode must be in the operation before SetContent takes it over, because KEL_DoSync sees the
  // settings only through the command.
  operation->SetProcessMode(processMode);
  KEL_SyncCommandOperation command(m_context.GetConfigUser());
  if (!command.GetOperation().SetContent(operation)) return 0;
  if (!KEL_DoSync(m_context.GetTaskManager(), &command, name, task, mode, nullptr)) return 0;
  m_host.SelectionLaunched();
  return 1;
}

// Returns 1 once the scan has started; the outcome of the preview dialog, a cancelled review
// included, does not change that result.
int KEL_Launcher::DoSyncPreview(KEL_SyncOperation* operation, const char* name) {
  KEL_TaskRef task;
  if (!StartSync(operation, name, KEL_SYNC_PREVIEW_SCAN, &task)) return 0;
  ViewSyncPreview(m_host.DialogParent(), task);
  return 1;
}

int KEL_Launcher::DoSync(KEL_SyncOperation* operation, const char* name) {
  KEL_TaskRef task;
  if (!StartSync(operation, name, KEL_SYNC_STREAM, &task)) return 0;
  LaunchShowProgress(task);
  m_host.SummariseRun(task);
  m_host.ReReadLocation();
  return 1;
}

// Opens the review for a scan that is still going as well as for an ended one, and starts the
// second task when the user accepts. Returns 1 after a cancelled review too; 0 means no sync task,
// results that could not be loaded, or a processing task that did not start.
int KEL_Launcher::ViewSyncPreview(QWidget* parent, const KEL_TaskRef& task) {
  // A task of another engine has another kind of process manager; the cast then gives null and the
  // task is refused.
  auto* engine = task ? dynamic_cast<KEL_SyncManager*>(task->GetProcessManager()) : nullptr;
  if (!engine) return 0;
  task->SetVisible(1);
  // The task was marked visible just before, so this early exit has to take the mark back, as the
  // normal path does after the dialog.
  if (!IsActive(task->GetStatus()) && !LaunchLoadResults(task)) {
    task->SetVisible(0);
    return 0;
  }
  KEL_SyncPreviewDlg dialog(parent, m_context, m_context.GetTaskManager(), task.get(),
                            engine->GetSyncReport(), m_context.IsCommandMode());
  if (m_context.IsCommandMode()) m_host.DecorateCommandDialog(&dialog);
  dialog.UpdateDialog();
  const int accepted = dialog.exec() == QDialog::Accepted;
  if (!IsActive(task->GetStatus())) task->SaveState(m_context.GetConfigUser()->GetTasksDirectory());
  task->SetVisible(0);
  if (accepted) {
    // This is the previewed task's own operation, so the change of mode stays with that task; a
    // failed start below has to set it back.
    KEL_SyncOperation* operation = engine->GetSyncOperation();
    operation->SetProcessMode(1);
    KEL_SyncCommandOperation command(m_context.GetConfigUser());
    KEL_TaskRef processing;
    if (!command.GetOperation().SetContent(operation) ||
        !KEL_DoSyncProc(m_context.GetTaskManager(), &command, task.get(), &processing, 0, nullptr)) {
      // The preview stays usable: a later accept starts the processing again.
      operation->SetProcessMode(KEL_SYNC_PREVIEW_SCAN);
      return 0;
    }
    m_host.SelectionLaunched();
    LaunchShowProgress(processing);
    m_host.SummariseRun(processing);
  }
  m_host.ReReadLocation();
  return 1;
}

// --- the engine's entry --------------------------------------------------------------------

namespace {

// The menu place 300 falls in group 3 of the Command menu (300 / 100), apart from rows placed from
// 100 to 199 or from 200 to 299.
const KEL_EngineCommand kSyncCommands[] = {{
    .menuText = "S&ynchronize Files ...",
    .menuIcon = ":/images/quorsync_16px.png",
    .menuPlace = 300,
    .toolText = "Sync",
    .toolIcon = ":/images/quor_sync.png",
    .toolTip = "Synchronize Files",
    .toolMinWidth = 50,
    .toolPlace = 2,
    .start = [](KEL_EngineLaunch& launch) { KEL_Launcher::Of(launch).QuorSync(); },
}};

const KEL_CommandPage kSyncPages[] = {{
    .type = 9,
    .namePrompt = "Enter Sync Command Name",
    .edit = KEL_EditSyncCommand,
    .addText = "File S&ynchronization Command ...",
    .addIcon = ":/images/quorsync_16px.png",
    .addPlace = 101,
    .viewText = "View Synchronize Commands",
    .viewIcon = ":/images/quorsync_16px.png",
    .viewPlace = 3,
}};

}  // namespace

extern const KEL_EngineEntry KEL_SyncEntry = {
    .name = "sync",
    .engine = &KEL_SyncEngineDescriptor,
    // The settings name the source and the destination; no list is used.
    .runSaved = [](KEL_EngineLaunch& launch, const KEL_SavedRun& run) {
      // Points into the saved run's own settings. StartSync writes the process mode back into
      // them, but it is the same mode that picked the branch here, so they do not change.
      KEL_SyncOperation* sync = &KEL_SettingsOf<KEL_SyncCommandOperation>(run)->GetOperation();
      const char* name = run.command->GetName();
      switch (sync->GetProcessMode()) {
        case KEL_SYNC_PREVIEW_SCAN:
          return KEL_Launcher::Of(launch).DoSyncPreview(sync, name);
        case KEL_SYNC_STREAM:
          return KEL_Launcher::Of(launch).DoSync(sync, name);
        default:
          KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported sync process mode - %ld",
                     static_cast<long>(sync->GetProcessMode()));
          return 0;
      }
    },
    .taskView = KEL_VIEW_SYNC_PREVIEW,
    .viewTask = [](KEL_EngineLaunch& launch, QWidget* parent, const KEL_TaskRef& task) {
      return KEL_Launcher::Of(launch).ViewSyncPreview(parent, task);
    },
    .commands = kSyncCommands,
    .pages = kSyncPages,
};
