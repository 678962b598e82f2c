// The steps around a task: the task limit, the process dialog, the loading
// of a finished task's results, and the task list.
#include "app/launchers/KEL_Launcher.h"
#include "core/diskspace/KEL_SizeManager.h"
#include "core/duplicates/KEL_DupManager.h"
#include "core/sync/KEL_SyncManager.h"
#include "core/tasks/KEL_QuorProcessManager.h"
#include "gui/engines/KEL_EngineEntry.h"
#include "gui/foundation/KEL_QuorStatusList.h"
#include "gui/tasks/KEL_ProcessDlg.h"
#include "gui/tasks/KEL_TaskListDlg.h"
#include "gui/tasks/KEL_TaskSteps.h"
#include "platform/report/KEL_Report.h"

int KEL_Launcher::CheckTaskLimit(unsigned long* startMode) {
  return KEL_TaskSteps::CheckTaskLimit(m_host.DialogParent(), m_context.GetTaskManager(), m_context.GetConfigUser()->GetMaxTaskCount(),
                                       startMode);
}

int KEL_Launcher::ShowTaskProgress(const KEL_TaskRef& task) {
  if (!task) return 0;
  KEL_ProcessDlg dialog(m_host.DialogParent(), m_context.GetTaskManager(), task, m_context.IsCommandMode());
  if (m_context.IsCommandMode()) m_host.DecorateCommandDialog(&dialog);
  dialog.SetAutoClose(m_context.GetConfigUser()->GetAdvancedOption(KEL_ADVOPT_CLOSE_COMPLETED) != 0);
  dialog.GetStatusList()->Init(task->GetProcessManager());
  dialog.Start();
  return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

int KEL_Launcher::LoadTaskResults(QWidget* parent, KEL_Task* task) {
  return KEL_TaskSteps::LoadTaskResults(parent, task, m_context.GetConfigUser()->GetTasksDirectory());
}

// ---- the task list -----------------------------------------------------------------------

void KEL_Launcher::SetupTaskViews(KEL_TaskListDlg* dialog) {
  dialog->SetTaskViewer([this](QWidget* parent, const KEL_TaskRef& task) { return ShowTask(parent, task); });
}

int KEL_Launcher::ShowTask(QWidget* parent, const KEL_TaskRef& task) {
  if (!task) return 0;
  const KEL_EngineEntry* entry = KEL_GetEngineEntryOfTask(task->GetTaskType());
  if (entry && entry->showTask) return entry->showTask(*this, parent, task);
  return ShowTaskSteps(task, [&](KEL_TaskView view) {
    if (view == KEL_VIEW_PROGRESS) {
      ShowTaskProgress(task);
      return 1;
    }
    // Each engine's own window, from its entry.
    for (const KEL_EngineEntry* own : KEL_GetEngineEntries()) {
      if (own->viewTask && own->taskView == view) return own->viewTask(*this, parent, task);
    }
    KEL_REPORT(KEL_LEVEL_INFO, "View %d of task type %ld is not available in this version",
               static_cast<int>(view), static_cast<long>(task->GetTaskType()));
    return 0;
  });
}

int KEL_Launcher::ShowTaskSteps(const KEL_TaskRef& task, const std::function<int(KEL_TaskView)>& run) {
  const uint32_t type = task->GetTaskType();
  KEL_QuorProcessManager* engine = task->GetProcessManager();
  auto active = [&] { return KEL_TaskActive(*task); };
  auto readyEnded = [&] { return KEL_TaskReadyEnded(*task); };
  switch (type) {
    case KEL_TASK_SEARCH:
      return run(KEL_VIEW_SEARCH);
    case KEL_TASK_CLASSIFY:
    case KEL_TASK_HASH: {
      if (active()) run(KEL_VIEW_PROGRESS);
      if (readyEnded()) run(type == KEL_TASK_HASH ? KEL_VIEW_HASH : KEL_VIEW_CLASSIFY);
      return 1;
    }
    case KEL_TASK_ANALYZE:
    case KEL_TASK_DUPLICATES: {
      if (active()) {
        run(KEL_VIEW_PROGRESS);
        uint32_t mode = 0;
        if (auto* size = dynamic_cast<KEL_SizeManager*>(engine)) {
          mode = size->GetSizeOperation()->GetActionList()->GetActionsMode();
        } else if (auto* dup = dynamic_cast<KEL_DupManager*>(engine)) {
          mode = dup->GetDupOperation()->GetActionsMode();
        }
        // The run carries out its actions itself: nothing to show.
        if (mode == 1) return 1;
      }
      if (readyEnded()) run(type == KEL_TASK_ANALYZE ? KEL_VIEW_ANALYZE : KEL_VIEW_DUPLICATES);
      return 1;
    }
    case KEL_TASK_SYNC: {
      auto* sync = dynamic_cast<KEL_SyncManager*>(engine);
      if (sync && sync->GetProcessMode() == 0) return run(KEL_VIEW_SYNC_PREVIEW);
      return run(KEL_VIEW_PROGRESS);
    }
    case KEL_TASK_MONITOR:
      return run(KEL_VIEW_MONITOR);
    case KEL_TASK_ORGANIZE_SCAN:
      return run(KEL_VIEW_ORGANIZE_PREVIEW);
    case KEL_TASK_VERIFY: {
      const uint32_t engineStatus = engine ? engine->GetProcessStatus() : KEL_STATE_FAILED;
      // A verification that found nothing changed has only its status to
      // show.
      if (active() || engineStatus == KEL_STATE_COMPLETED) run(KEL_VIEW_PROGRESS);
      if (readyEnded() && engineStatus == KEL_STATE_COMPLETED_FINDINGS) run(KEL_VIEW_SIG_CHANGES);
      return 1;
    }
    case KEL_TASK_CLEANUP_SCAN: {
      if (active()) run(KEL_VIEW_PROGRESS);
      if (task->GetStatus() == KEL_STATE_COMPLETED) run(KEL_VIEW_CLEANUP);
      return 1;
    }
    default:
      return run(KEL_VIEW_PROGRESS);
  }
}

void KEL_Launcher::ViewTasks() {
  KEL_TaskListDlg dialog(m_host.DialogParent(), m_context.GetTaskManager(), m_context.IsCommandMode());
  SetupTaskViews(&dialog);
  if (m_context.IsCommandMode()) m_host.DecorateCommandDialog(&dialog);
  dialog.Start();
  dialog.exec();
}
