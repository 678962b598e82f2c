// The synchronisation launcher with its preview step and the engine's entry.
#include "app/engines/sync/KEL_SyncLaunch.h"

#include <QDialog>

#include <string>

#include "app/commands/KEL_CommandEditors.h"
#include "core/commands/KEL_Command.h"
#include "core/sync/KEL_SyncAction.h"
#include "core/sync/KEL_SyncCommandOperation.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/sync/KEL_SyncOperation.h"
#include "gui/engines/KEL_EngineEntry.h"
#include "gui/foundation/KEL_AppContext.h"
#include "gui/sync/KEL_SyncOperationDlg.h"
#include "gui/sync/KEL_SyncPreviewDlg.h"
#include "platform/report/KEL_Report.h"

// Runs a synchronisation from the menu, a saved command or the task list. The process mode in the
// settings picks the path: DoSync submits one task and follows its progress, while DoSyncPreview
// submits a scan and opens ViewSyncPreview over it. Both submit through StartSync. Accepting the
// preview switches the scan engine's own operation to processing and starts a second task from the
// scan task, so the scan must still be held at that point.
void KEL_SyncLaunch::QuorSync() {
  KEL_AppContext& context = m_launch.GetContext();
  KEL_SyncOperation operation(context.GetConfigUser());
  std::string shown;
  // The path string is declared before the dialog, so the pointer stays valid while it runs. At
  // the computer root ShownFolder gives 0 and the dialog gets null instead of an empty path.
  KEL_SyncOperationDlg dialog(m_launch.DialogParent(), context, &operation,
                              m_launch.ShownFolder(&shown) ? shown.c_str() : nullptr, 0);
  // Not filled from the operation: a fresh one would empty the preset.
  if (dialog.exec() != QDialog::Accepted || dialog.UpdateOperation() != 1) return;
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

KEL_TaskRef KEL_SyncLaunch::StartSync(KEL_SyncOperation* operation, const char* name, uint32_t processMode) {
  if (!operation) return {};
  KEL_AppContext& context = m_launch.GetContext();
  // SubmitTask calls the starter before it returns, so capturing the locals by reference is sound.
  // Null input lists count as empty, not as an error.
  return m_launch.SubmitTask(
      nullptr, nullptr,
      [&](KEL_List<uint32_t>*, KEL_List<uint32_t>*, uint32_t startMode, KEL_TaskRef* task) {
        // Set before SetContent so that the command carries the mode. The caller's operation keeps
        // it afterwards, but a launch refused at the task limit never gets here and leaves it
        // unchanged.
        operation->SetProcessMode(processMode);
        KEL_SyncCommandOperation command(context.GetConfigUser());
        if (!command.GetOperation().SetContent(operation)) return 0;
        return KEL_DoSync(context.GetTaskManager(), &command, name, task, startMode, nullptr);
      },
      KEL_START_QUEUE);
}

int KEL_SyncLaunch::DoSyncPreview(KEL_SyncOperation* operation, const char* name) {
  const KEL_TaskRef task = StartSync(operation, name, KEL_SYNC_PREVIEW_SCAN);
  if (!task) return 0;
  // The result is not passed on: once the scan is submitted the launch counts as started, even if
  // the preview is then closed without accepting.
  ViewSyncPreview(m_launch.DialogParent(), task);
  return 1;
}

int KEL_SyncLaunch::DoSync(KEL_SyncOperation* operation, const char* name) {
  const KEL_TaskRef task = StartSync(operation, name, KEL_SYNC_STREAM);
  if (!task) return 0;
  m_launch.ShowTaskProgress(task);
  m_launch.SummariseRun(task);
  m_launch.ReReadLocation();
  return 1;
}

int KEL_SyncLaunch::ViewSyncPreview(QWidget* parent, const KEL_TaskRef& task) {
  // The cast gives null for a task of another engine, so such a task is turned away before its
  // visible flag is touched.
  auto* engine = task ? dynamic_cast<KEL_SyncManager*>(task->GetProcessManager()) : nullptr;
  if (!engine) return 0;
  KEL_AppContext& context = m_launch.GetContext();
  task->SetVisible(1);
  // A scan still active is shown live without loading. An ended one needs its saved results first,
  // and if they can't be loaded the flag set above must be cleared again.
  if (!KEL_TaskActive(*task) && !m_launch.LoadTaskResults(m_launch.DialogParent(), task.get())) {
    task->SetVisible(0);
    return 0;
  }
  KEL_SyncPreviewDlg dialog(parent, context, context.GetTaskManager(), task.get(), engine->GetSyncReport(),
                            context.IsCommandMode());
  if (context.IsCommandMode()) m_launch.DecorateCommandDialog(&dialog);
  dialog.UpdateDialog();
  const int accepted = dialog.exec() == QDialog::Accepted;
  // Runs whether or not the preview was accepted, but not for a scan that is still active.
  if (!KEL_TaskActive(*task)) task->SaveState(context.GetConfigUser()->GetTasksDirectory());
  task->SetVisible(0);
  if (accepted) {
    // This is the engine's own operation, not a copy, so the mode set here stays on the scan
    // unless the failure branch below puts it back.
    KEL_SyncOperation* operation = engine->GetSyncOperation();
    operation->SetProcessMode(1);
    KEL_SyncCommandOperation command(context.GetConfigUser());
    KEL_TaskRef processing;
    if (!command.GetOperation().SetContent(operation) ||
        !KEL_DoSyncProc(context.GetTaskManager(), &command, task.get(), &processing, 0, nullptr)) {
      // The preview stays usable: a later accept starts the processing again.
      operation->SetProcessMode(KEL_SYNC_PREVIEW_SCAN);
      return 0;
    }
    // KEL_DoSyncProc is called directly, not through SubmitTask, so the selection has to be
    // cleared here. For the same reason no task-limit question comes before the processing.
    m_launch.SelectionLaunched();
    m_launch.ShowTaskProgress(processing);
    m_launch.SummariseRun(processing);
  }
  // Reached after a declined preview too, which also returns 1: the result says the window was
  // shown, not that anything was processed.
  m_launch.ReReadLocation();
  return 1;
}

// --- the engine's entry --------------------------------------------------------------------

namespace {

// The launch object is a temporary that holds just a reference to the launcher, so it need only
// live for the call.
const KEL_EngineCommand kSyncCommands[] = {{
    .menuText = "S&ynchronize Files ...",
    .menuIcon = ":/images/quorsync_16px.png",
    .menuPlace = 300,
    .toolText = "Sync",
    .toolIcon = ":/images/quor_sync.png",
    .toolTip = "Synchronize Files",
    .toolMinWidth = 50,
    .toolPlace = 2,
    .start = [](KEL_EngineLaunch& launch) { KEL_SyncLaunch(launch).QuorSync(); },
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

// A const at namespace scope has internal linkage by default; extern makes the entry reachable
// from other source files.
extern const KEL_EngineEntry KEL_SyncEntry = {
    .name = "sync",
    .engine = &KEL_SyncEngineDescriptor,
    // The settings name the source and the destination; no list is used.
    .runSaved = [](KEL_EngineLaunch& launch, const KEL_SavedRun& run) {
      KEL_SyncOperation* sync = &KEL_SettingsOf<KEL_SyncCommandOperation>(run)->GetOperation();
      // The command's name travels with the task, unlike in the menu launch, which passes null.
      // ExecuteUserCommand later finds the started task through that name.
      const char* name = run.command->GetName();
      switch (sync->GetProcessMode()) {
        case KEL_SYNC_PREVIEW_SCAN:
          return KEL_SyncLaunch(launch).DoSyncPreview(sync, name);
        case KEL_SYNC_STREAM:
          return KEL_SyncLaunch(launch).DoSync(sync, name);
        default:
          KEL_REPORT(KEL_LEVEL_ERROR, "Unsupported sync process mode - %ld",
                     static_cast<long>(sync->GetProcessMode()));
          return 0;
      }
    },
    // A scan for a preview shows the preview; a run without one has only
    // its progress.
    .showTask = [](KEL_EngineLaunch& launch, QWidget* parent, const KEL_TaskRef& task) {
      // A null cast falls through to the progress dialog, as does any process mode other than 0.
      auto* sync = dynamic_cast<KEL_SyncManager*>(task->GetProcessManager());
      if (sync && sync->GetProcessMode() == 0) return KEL_SyncLaunch(launch).ViewSyncPreview(parent, task);
      launch.ShowTaskProgress(task);
      return 1;
    },
    .commands = kSyncCommands,
    .pages = kSyncPages,
};
