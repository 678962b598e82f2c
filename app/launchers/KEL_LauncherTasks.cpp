// The steps around a task: the task limit, the process dialog
// and the loading of a finished task's results.
#include "app/launchers/KEL_Launcher.h"
#include "gui/foundation/KEL_QuorStatusList.h"
#include "gui/tasks/KEL_ProcessDlg.h"
#include "gui/tasks/KEL_TaskSteps.h"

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
