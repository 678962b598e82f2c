// The steps around a task: the task limit, the process dialog, the loading
// of a finished task's results, and the task list.
#include "app/launchers/KEL_Launcher.h"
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

// Returns 1 only when the dialog ends accepted; an empty task gives 0 without a dialog. The status
// list is tied to the task's process manager before Start.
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
  // The viewer keeps `this`, so the launcher must outlive the dialog; ViewTasks meets that by
  // running its dialog inside its own call.
  dialog->SetTaskViewer([this](QWidget* parent, const KEL_TaskRef& task) { return ShowTask(parent, task); });
}

// An engine's own view comes first; without one the task gets the progress dialog, and that
// fallback returns 1 however its dialog ends.
int KEL_Launcher::ShowTask(QWidget* parent, const KEL_TaskRef& task) {
  if (!task) return 0;
  const KEL_EngineEntry* entry = KEL_GetEngineEntryOfTask(task->GetTaskType());
  if (entry && entry->showTask) return entry->showTask(*this, parent, task);
  ShowTaskProgress(task);
  return 1;
}

// The viewer is set before Start, so that the list can open a task from the moment it is shown.
void KEL_Launcher::ViewTasks() {
  KEL_TaskListDlg dialog(m_host.DialogParent(), m_context.GetTaskManager(), m_context.IsCommandMode());
  SetupTaskViews(&dialog);
  if (m_context.IsCommandMode()) m_host.DecorateCommandDialog(&dialog);
  dialog.Start();
  dialog.exec();
}
