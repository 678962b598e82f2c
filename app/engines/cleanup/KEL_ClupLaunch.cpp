// The disk cleanup launcher with its cleanup step and the engine's entry.
#include "app/engines/cleanup/KEL_ClupLaunch.h"

#include <QDialog>

#include <cstdint>

#include "core/base/KEL_ProcessState.h"
#include "core/cleanup/KEL_ClupManager.h"
#include "gui/cleanup/KEL_CleanUpDlg.h"
#include "gui/engines/KEL_EngineEntry.h"
#include "gui/foundation/KEL_AppContext.h"

void KEL_ClupLaunch::QuorCleanUp() {
  KEL_TaskRef task;
  if (!KEL_DoCleanUpScan(m_launch.GetContext().GetTaskManager(), "Disk Cleanup Scan", &task, KEL_START_QUEUE,
                         nullptr))
    return;
  m_launch.SelectionLaunched();
  m_launch.ShowTaskProgress(task);
  if (task->GetStatus() == KEL_STATE_COMPLETED) RunCleanUp(m_launch.TaskWindowParent(), task);
}

int KEL_ClupLaunch::RunCleanUp(QWidget* parent, const KEL_TaskRef& task) {
  if (!task) return 0;
  KEL_AppContext& context = m_launch.GetContext();
  // The task shows as visible while its dialog is up.
  task->SetVisible(1);
  const int accepted = ChooseCleanUp(parent, task.get());
  task->SetVisible(0);
  if (accepted < 0) return 0;
  if (!accepted) return 1;
  KEL_TaskRef process;
  if (KEL_DoCleanUpProc(context.GetTaskManager(), "Disk Cleanup Process", task.get(), &process, KEL_START_QUEUE,
                        nullptr))
    m_launch.ShowTaskProgress(process);
  return 1;
}

int KEL_ClupLaunch::ChooseCleanUp(QWidget* parent, KEL_Task* task) {
  KEL_AppContext& context = m_launch.GetContext();
  if (!m_launch.LoadTaskResults(parent, task)) return -1;
  auto* engine = dynamic_cast<KEL_ClupManager*>(task->GetProcessManager());
  if (!engine) return -1;
  int accepted = 0;
  {
    // The scan has ended: the dialog writes its choices into the engine
    // with no engine thread running.
    KEL_CleanUpDlg window(parent, context.IsCommandMode() ? context.GetCommandName().c_str() : nullptr, context,
                          engine);
    window.UpdateDialog();
    if (context.IsCommandMode()) m_launch.DecorateCommandDialog(&window);
    m_launch.RunWindowHook(&window);
    accepted = window.exec() == QDialog::Accepted;
  }
  task->SaveState(context.GetConfigUser()->GetTasksDirectory());
  return accepted;
}

// --- the engine's entry --------------------------------------------------------------------

namespace {

// The key command (KEL_KeyCommand's table) of the disk cleanup.
constexpr uint32_t kKeyCleanup = 25;

const KEL_EngineCommand kCleanUpCommands[] = {{
    .menuText = "Disk Clean&up ...",
    .menuIcon = ":/images/quor_cleanup.png",
    .menuPlace = 303,
    .toolText = "Cleanup",
    .toolIcon = ":/images/quor_cleanup.png",
    .toolTip = "Disk Cleanup",
    .toolPlace = 7,
    .keyCommand = kKeyCleanup,
    .start = [](KEL_EngineLaunch& launch) { KEL_ClupLaunch(launch).QuorCleanUp(); },
}};

}  // namespace

extern const KEL_EngineEntry KEL_CleanUpEntry = {
    .name = "cleanup",
    .engine = &KEL_ClupEngineDescriptor,
    // The progress while the scan runs, the cleanup once it completed; the
    // cleanup's own run has only its progress.
    .showTask = [](KEL_EngineLaunch& launch, QWidget* parent, const KEL_TaskRef& task) {
      if (task->GetTaskType() != KEL_TASK_CLEANUP_SCAN) {
        launch.ShowTaskProgress(task);
        return 1;
      }
      if (KEL_TaskActive(*task)) launch.ShowTaskProgress(task);
      if (task->GetStatus() == KEL_STATE_COMPLETED) KEL_ClupLaunch(launch).RunCleanUp(parent, task);
      return 1;
    },
    .commands = kCleanUpCommands,
};
