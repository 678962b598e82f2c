#include "gui/tasks/KEL_TaskSteps.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

#include <memory>

#include "core/tasks/KEL_QuorProcessManager.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskManager.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_WaitDlg.h"
#include "platform/sync/KEL_Event.h"

namespace {

// How long the results may take before the wait box shows, and the step of
// the wait behind it.
constexpr uint32_t kQuietWaitMs = 200;
constexpr uint32_t kWaitStepMs = 20;

// The queue question's least size; a larger font grows it.
constexpr int kQuestionLeastWidth = 300;
constexpr int kQuestionLeastHeight = 140;

}  // namespace

int KEL_TaskSteps::CheckTaskLimit(QWidget* parent, KEL_TaskManager* manager, uint32_t maxTasks,
                                  unsigned long* startMode) {
  return CheckTaskLimit(parent, manager ? manager->GetRunningTaskCount() : 0, maxTasks, startMode);
}

int KEL_TaskSteps::CheckTaskLimit(QWidget* parent, uint32_t running, uint32_t maxTasks,
                                  unsigned long* startMode) {
  if (running >= maxTasks) {
    QString text = "You have reached the maximum number of simultaneously active tasks.\n";
    text += maxTasks >= KEL_MAX_TASK_COUNT_LIMIT
                ? "Close one of the currently active tasks and try again."
                : "Open the 'Options Dialog' and increase the number of allowed tasks.";
    KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Information, "Message", text);
    return 0;
  }
  if ((startMode && *startMode == 1) || running == 0) return 1;

  std::unique_ptr<QMessageBox> box(BuildQueueQuestion(parent));
  box->exec();
  const QAbstractButton* clicked = box->clickedButton();
  if (!clicked) return 1;  // closed without an answer: the mode stays
  switch (box->buttonRole(const_cast<QAbstractButton*>(clicked))) {
    case QMessageBox::YesRole:
      if (startMode) *startMode = 0;
      return 1;
    case QMessageBox::AcceptRole:
      if (startMode) *startMode = 1;
      return 1;
    default:
      return 0;
  }
}

QMessageBox* KEL_TaskSteps::BuildQueueQuestion(QWidget* parent) {
  auto* box = new QMessageBox(parent);
  box->setWindowTitle("Message");
  box->setText(
      "One or more of previously started tasks are still running.\n"
      "Do you want to submit a new task to the task queue?");
  box->setIcon(QMessageBox::Information);
  QPushButton* submit = box->addButton("&Submit", QMessageBox::YesRole);
  box->addButton("Start &Now", QMessageBox::AcceptRole);
  QPushButton* cancel = box->addButton("Cancel", QMessageBox::RejectRole);
  box->setDefaultButton(submit);
  box->setEscapeButton(cancel);
  box->setModal(true);
  // The box takes the size its layout asks for as it shows and is placed
  // over its parent for that size. The least size is part of the layout:
  // nothing resizes the box once it is shown (a window the window manager
  // placed and decorated keeps its frame and place).
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
    const QMargins margins = grid->contentsMargins();
    grid->addItem(new QSpacerItem(kQuestionLeastWidth - margins.left() - margins.right(),
                                  kQuestionLeastHeight - margins.top() - margins.bottom(),
                                  QSizePolicy::Minimum, QSizePolicy::Minimum),
                  0, 0, grid->rowCount(), grid->columnCount());
  }
  return box;
}

bool KEL_TaskSteps::AskWithRunsHeld(KEL_TaskManager* manager, const std::vector<KEL_TaskRef>& tasks,
                                    const std::function<bool()>& ask) {
  std::vector<KEL_TaskRef> held;
  for (const KEL_TaskRef& task : tasks) {
    if (task->GetStatus() != KEL_STATE_RUNNING) continue;
    if (manager->PauseTask(task->GetTaskId())) held.push_back(task);
  }
  if (ask()) return true;
  // Commands are handled in order: a pause not yet handled is handled
  // before this continue.
  for (const KEL_TaskRef& task : held) {
    const uint32_t status = task->GetStatus();
    if (status == KEL_STATE_RUNNING || status == KEL_STATE_PAUSED) manager->ContinueTask(task->GetTaskId());
  }
  return false;
}

int KEL_TaskSteps::LoadTaskResults(QWidget* parent, KEL_Task* task, const char* tasksDir) {
  if (!task) return 0;
  KEL_Event* ready = task->GetReady();
  const bool readyAtOnce = ready->Wait(kQuietWaitMs) == KEL_WAIT_SIGNALLED;
  KEL_QuorProcessManager* engine = task->GetProcessManager();
  const bool manyFiles = engine && engine->GetTotalFiles() > KEL_RESULTS_WAIT_FILES;

  std::unique_ptr<KEL_WaitDlg> wait;
  if (!readyAtOnce || manyFiles) {
    wait = std::make_unique<KEL_WaitDlg>(parent, "Please Wait ...", 13, 0, nullptr);
    wait->SetStatusString(KEL_STATUS_PROGRESS, "Loading Results ...");
    wait->show();
    wait->raise();
    // The box paints before the load, which may take a while itself.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::ExcludeSocketNotifiers);
    // The ready event is set by the task manager once it handled the
    // task's last command; it never waits on this thread, so the wait ends.
    while (ready->Wait(kWaitStepMs) != KEL_WAIT_SIGNALLED) {
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                      QEventLoop::ExcludeSocketNotifiers);
    }
  }
  const int result = task->LoadState(tasksDir);
  if (wait) wait->close();
  return result;
}
