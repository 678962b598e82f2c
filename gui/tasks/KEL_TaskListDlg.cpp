/*
 * Lists the task manager's tasks and lets the user continue, pause, stop, view, delete or slow
 * down the selected ones. Start fills the tree and arms a timer whose ticks call Refresh; that
 * updates rows in place while the task ids match and rebuilds the tree when they differ. A row
 * stores its task's id and no pointer, so commands go from selection through TaskOf to a counted
 * reference. Stop and Delete ask first when running or paused tasks are affected, with those runs
 * held during the question.
 */
#include "gui/tasks/KEL_TaskListDlg.h"

#include <QEvent>
#include <QHeaderView>
#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <cstdlib>
#include <set>

#include "gui/foundation/KEL_ScreenFit.h"
#include "core/config/libquor.h"
#include "core/tasks/KEL_EngineRegistry.h"
#include "core/tasks/KEL_QuorProcessManager.h"
#include "core/tasks/KEL_TaskManager.h"
#include "gui/dialogs/KEL_EntryDlg.h"
#include "gui/tasks/KEL_SpeedDelays.h"
#include "gui/tasks/KEL_TaskSteps.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_ProcessLogDlg.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr int kRefreshMs = 200;
// The value GetPerformanceMode is compared with to see that no mode is available; SetProcessSpeed
// also uses it for delays that are not known.
constexpr uint32_t kTaskListNoMode = 0xFFFFFFFFu;

// Includes pending tasks and decides whether the Performance menu is open to a task. Stopping and
// the questions before it use IsRunningOrPaused, which leaves pending out.
bool IsActive(uint32_t status) {
  return status == KEL_STATE_PENDING || status == KEL_STATE_RUNNING || status == KEL_STATE_PAUSED;
}
bool IsRunningOrPaused(uint32_t status) {
  return status == KEL_STATE_RUNNING || status == KEL_STATE_PAUSED;
}

void Tell(QWidget* parent, const char* text) {
  KEL_GuiPrompt::Message(parent, KEL_GuiPrompt::Information, QStringLiteral("Message"),
                         QString::fromUtf8(text));
}

// The command name wins; a task without one is described by its type.
QString Description(const KEL_Task* task) {
  const std::string name = task->GetCommandName();
  if (!name.empty()) return QString::fromUtf8(name.c_str());
  return QString::fromUtf8(KEL_Task::GetTaskTypeDescription(task->GetTaskType()));
}

}  // namespace

// The tree exists to pass context menu requests to the dialog, which knows the tasks. The owner is
// used without a null check and must live as long as the tree.
KEL_TaskTree::KEL_TaskTree(QWidget* parent, KEL_TaskListDlg* owner)
    : QTreeWidget(parent), m_owner(owner) {}

// The base handler is not called, so the dialog's menu is the one response to the request.
void KEL_TaskTree::contextMenuEvent(QContextMenuEvent* event) {
  m_owner->ShowContextMenu(event->globalPos());
}

// In command mode the parent is dropped and the dialog becomes a window of its own.
KEL_TaskListDlg::KEL_TaskListDlg(QWidget* parent, KEL_TaskManager* manager, int commandMode)
    : QDialog(commandMode ? nullptr : parent), m_manager(manager) {
  setModal(true);
  setSizeGripEnabled(true);
  setWindowTitle(QStringLiteral("Tasks"));
  auto* layout = new QVBoxLayout(this);
  m_label = new KEL_QuorStatusLabel(this, 13);
  m_label->setFixedHeight(48);
  layout->addWidget(m_label);
  // Possible this early because it touches just the label and the manager; the tree does not exist
  // yet.
  UpdateStatusLabel();

  m_tree = new KEL_TaskTree(this, this);
  KEL_SetUpManagerList(m_tree,
                       {QString(), QStringLiteral("Id"), QStringLiteral("Description"),
                        QStringLiteral("Status"), QStringLiteral("Errors"),
                        QStringLiteral("Progress")},
                       {22, 24, 120, 120, 48, 80});
  // Id, description, status and errors take their contents' width, the
  // description giving way where the row has no room for it; the progress
  // text the rest of the row.
  m_tree->header()->setStretchLastSection(true);
  // The viewport, not the tree, is watched: its width is what the columns share, and it also
  // changes when a scroll bar appears.
  m_tree->viewport()->installEventFilter(this);
  layout->addWidget(m_tree, 1);

  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setFixedHeight(10);
  layout->addWidget(line);

  m_continue = new KEL_DialogButton(this, "&Continue", 80);
  m_continue->SetSmallIcon(":/images/quor_preview_16px.png");
  m_pause = new KEL_DialogButton(this, "&Pause", 66);
  m_pause->SetSmallIcon(":/images/quor_pause.png");
  m_stop = new KEL_DialogButton(this, "&Stop", 60);
  m_stop->SetSmallIcon(":/images/quor_stop_16px.png");
  m_view = new KEL_DialogButton(this, "&View", 62);
  m_view->SetSmallIcon(":/images/quor_options_16px.png");
  m_delete = new KEL_DialogButton(this, "&Delete", 68);
  m_delete->SetSmallIcon(":/images/quor_close_16px.png");
  m_hide = new KEL_DialogButton(this, "&Hide", 60);
  auto* row = new QHBoxLayout();
  row->addWidget(m_continue);
  row->addWidget(m_pause);
  row->addWidget(m_stop);
  row->addStretch();
  row->addWidget(m_view);
  row->addWidget(m_delete);
  row->addStretch();
  row->addWidget(m_hide);
  layout->addLayout(row);
  // Return presses the focused button; with focus in the tree it closes
  // through Hide, the default.
  m_hide->setDefault(true);
  // Keeps the Tab key in the order the buttons have on screen, starting from the tree.
  setTabOrder(m_tree, m_continue);
  setTabOrder(m_continue, m_pause);
  setTabOrder(m_pause, m_stop);
  setTabOrder(m_stop, m_view);
  setTabOrder(m_view, m_delete);
  setTabOrder(m_delete, m_hide);
  m_hide->setFocus();

  // One group serves every context menu built later, so that the speed entries exclude one
  // another.
  m_speedGroup = new QActionGroup(this);
  m_speedGroup->setExclusive(true);

  connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &KEL_TaskListDlg::ItemClicked);
  // Clicks are handled beside selection changes because a click on the row already selected
  // changes no selection, yet should bring the buttons up to date.
  connect(m_tree, &QTreeWidget::itemClicked, this, &KEL_TaskListDlg::ItemSelected);
  connect(m_tree, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateSelection(); });
  connect(m_continue, &QPushButton::clicked, this, &KEL_TaskListDlg::ContinueTask);
  connect(m_pause, &QPushButton::clicked, this, &KEL_TaskListDlg::PauseTask);
  connect(m_stop, &QPushButton::clicked, this, &KEL_TaskListDlg::StopTask);
  connect(m_view, &QPushButton::clicked, this, &KEL_TaskListDlg::ViewTask);
  connect(m_delete, &QPushButton::clicked, this, &KEL_TaskListDlg::DeleteTask);
  connect(m_hide, &QPushButton::clicked, this, &QDialog::accept);

  setMinimumSize(600, 320);
  KEL_ResizeResultsWindow(this);
}

KEL_TaskListDlg::~KEL_TaskListDlg() {
  if (m_timerId != -1) killTimer(m_timerId);
}

QPushButton* KEL_TaskListDlg::GetContinueButton() const { return m_continue; }
QPushButton* KEL_TaskListDlg::GetPauseButton() const { return m_pause; }
QPushButton* KEL_TaskListDlg::GetStopButton() const { return m_stop; }
QPushButton* KEL_TaskListDlg::GetViewButton() const { return m_view; }
QPushButton* KEL_TaskListDlg::GetDeleteButton() const { return m_delete; }
QPushButton* KEL_TaskListDlg::GetHideButton() const { return m_hide; }

// The first fill happens here so that rows show before the first tick. A second call refills the
// list but does not start a second timer.
int KEL_TaskListDlg::Start() {
  FillTaskList(m_manager->GetTaskList()->GetTasks());
  FitColumns();
  if (m_timerId == -1) m_timerId = startTimer(kRefreshMs);
  return 1;
}

// ---- rows ----------------------------------------------------------------

int KEL_TaskListDlg::UpdateStatusLabel() {
  // Kind 3 with an empty text is the fallback when there is no manager; otherwise the manager may
  // set its own kind.
  uint32_t kind = 3;
  const std::string text = m_manager ? m_manager->BuildStatusString(&kind) : std::string();
  m_label->SetStatusString(kind, text.c_str());
  return 1;
}

// Writes one row from its task. With fresh set, all columns are filled; without it, the id and
// description are left alone and the icon is replaced only on a change of status. The status last
// drawn is kept in the task, not in the row.
void KEL_TaskListDlg::SetRow(QTreeWidgetItem* item, KEL_Task* task, int fresh) {
  const uint32_t status = task->GetStatus();
  // A new item has no icon yet, so fresh has to override the comparison: after a rebuild the
  // task's last status usually equals the present one. Skipping unchanged rows avoids making an
  // icon for each row at each tick.
  if (fresh || status != task->GetLastStatus()) {
    item->setIcon(0, QIcon(QString::fromUtf8(KEL_QuorGetTaskStatusIcon(status))));
    task->SetLastStatus(status);
  }
  if (fresh) {
    // The id under this role is the row's link to its task; TaskOf, GetRowIds, DeleteTasks and the
    // restoring of the selection all read it.
    item->setData(0, Qt::UserRole, static_cast<uint>(task->GetTaskId()));
    item->setText(1, QString::number(task->GetTaskId()));
    item->setText(2, Description(task));
  }
  item->setText(3, QString::fromUtf8(task->GetStatusString().c_str()));
  KEL_QuorProcessManager* engine = task->GetProcessManager();
  item->setText(4, QString::number(engine ? engine->GetProcessLogErrorCount() : 0));
  char progress[256] = {};
  // The buffer starts zeroed, so a task without an engine shows an empty progress text.
  if (engine) engine->BuildProgressString(progress, sizeof(progress));
  item->setText(5, QString::fromUtf8(progress));
}

int KEL_TaskListDlg::FillTaskList(const std::vector<KEL_TaskRef>& tasks) {
  // Selection and scroll position are kept for the rows whose task is still
  // listed.
  std::set<uint32_t> selected;
  for (QTreeWidgetItem* item : m_tree->selectedItems()) {
    selected.insert(item->data(0, Qt::UserRole).toUInt());
  }
  // Stays at this value when no row is current. The ids are collected before the tree is cleared,
  // since clearing deletes the items they are read from.
  uint32_t currentId = KEL_NO_TASK_ID;
  if (QTreeWidgetItem* current = m_tree->currentItem()) {
    currentId = current->data(0, Qt::UserRole).toUInt();
  }
  const int scroll = m_tree->verticalScrollBar()->value();
  m_tree->clear();
  ++m_rebuilds;
  QList<QTreeWidgetItem*> items;
  // Walks the list backwards, so the last task is the top row: tasks 3, 5, 8 give rows 8, 5, 3.
  // Refresh and UpdateTaskList depend on the same order.
  for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) {
    auto* item = new QTreeWidgetItem();
    SetRow(item, it->get(), 1);
    items.append(item);
  }
  // The items must be in the tree before the next loop, as selecting an item or making it current
  // needs the tree's model.
  m_tree->addTopLevelItems(items);
  for (QTreeWidgetItem* item : items) {
    const uint32_t id = item->data(0, Qt::UserRole).toUInt();
    // NoUpdate moves the current row without touching the selection; the default would select that
    // row even if the user had deselected it.
    if (id == currentId) m_tree->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    if (selected.count(id)) item->setSelected(true);
  }
  // Comes last because making a row current can scroll the view.
  m_tree->verticalScrollBar()->setValue(scroll);
  return 1;
}

// Requires that the rows match the tasks in number and reversed order, which Refresh checks first.
// A shorter vector would be read out of bounds.
int KEL_TaskListDlg::UpdateTaskList(const std::vector<KEL_TaskRef>& tasks) {
  const int count = m_tree->topLevelItemCount();
  for (int i = 0; i < count; ++i) {
    // Mirrors the index: with three tasks, row 0 takes tasks[2] and row 2 takes tasks[0].
    SetRow(m_tree->topLevelItem(i), tasks[tasks.size() - 1 - i].get(), 0);
  }
  return 1;
}

// Gives the ids from top to bottom, in the form Refresh compares with the manager's list.
std::vector<uint32_t> KEL_TaskListDlg::GetRowIds() const {
  std::vector<uint32_t> ids;
  for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
    ids.push_back(m_tree->topLevelItem(i)->data(0, Qt::UserRole).toUInt());
  }
  return ids;
}

int KEL_TaskListDlg::Refresh() {
  UpdateStatusLabel();
  // One snapshot serves both the comparison and the update, so a task added in between cannot
  // upset the match of rows and tasks.
  const std::vector<KEL_TaskRef> tasks = m_manager->GetTaskList()->GetTasks();
  std::vector<uint32_t> ids;
  ids.reserve(tasks.size());
  for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) ids.push_back((*it)->GetTaskId());
  // Rows 8, 5, 3 against tasks 3, 5, 8 are updated in place. If task 5 is gone, the ids are 8, 3
  // and the tree is rebuilt, as it is after a change of order.
  if (ids == GetRowIds()) {
    UpdateTaskList(tasks);
  } else {
    FillTaskList(tasks);
  }
  FitColumns();
  // Run on each refresh because a task's status can change while the selection does not, and the
  // buttons depend on both.
  UpdateSelection();
  return 1;
}

// Called after a fill, at each refresh and on a resize of the viewport, since new texts and a new
// width both change what fits.
void KEL_TaskListDlg::FitColumns() { KEL_FitColumns(m_tree, 2, 0); }

bool KEL_TaskListDlg::eventFilter(QObject* watched, QEvent* event) {
  // The event is only observed; the base class decides whether it goes on to the viewport.
  if (event->type() == QEvent::Resize && watched == m_tree->viewport()) FitColumns();
  return QDialog::eventFilter(watched, event);
}

void KEL_TaskListDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_timerId) {
    QDialog::timerEvent(event);
    return;
  }
  Refresh();
}

// ---- selection -----------------------------------------------------------

QTreeWidgetItem* KEL_TaskListDlg::SelectedCurrent() const {
  QTreeWidgetItem* current = m_tree->currentItem();
  // A row can be current without being selected, for instance after a Ctrl+click that deselects
  // it. That counts as no selection here, even if other rows are selected.
  return current && current->isSelected() ? current : nullptr;
}

// Looks the task up by id each time. The reference returned keeps the task alive for the caller,
// also when the manager drops it meanwhile.
KEL_TaskRef KEL_TaskListDlg::TaskOf(const QTreeWidgetItem* item) const {
  KEL_TaskRef task;
  if (item) m_manager->GetTask(item->data(0, Qt::UserRole).toUInt(), &task);
  return task;
}

std::vector<KEL_TaskRef> KEL_TaskListDlg::SelectedTasks() const {
  std::vector<KEL_TaskRef> tasks;
  for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_tree->topLevelItem(i);
    if (!item->isSelected()) continue;
    // A row whose task can no longer be found is left out, so callers may use each entry without a
    // null check.
    if (KEL_TaskRef task = TaskOf(item)) tasks.push_back(std::move(task));
  }
  return tasks;
}

// A null task means no single status applies, and everything is enabled. Otherwise Continue takes
// paused or pending tasks, Pause running ones, and Stop running or paused ones.
void KEL_TaskListDlg::UpdateButtons(const KEL_Task* task) {
  if (!task) {
    m_pause->setEnabled(true);
    m_continue->setEnabled(true);
    m_stop->setEnabled(true);
  } else {
    const uint32_t status = task->GetStatus();
    m_pause->setEnabled(status == KEL_STATE_RUNNING);
    m_continue->setEnabled(status == KEL_STATE_PAUSED || status == KEL_STATE_PENDING);
    m_stop->setEnabled(IsRunningOrPaused(status));
  }
  m_view->setEnabled(true);
  m_delete->setEnabled(true);
  m_hide->setEnabled(true);
}

void KEL_TaskListDlg::UpdateSelection() {
  QTreeWidgetItem* current = SelectedCurrent();
  // Without a selected current row the buttons keep the state they had.
  if (!current) return;
  // Several rows: every task button, since some selected task may take it.
  if (m_tree->selectedItems().size() > 1) {
    UpdateButtons(nullptr);
    return;
  }
  const KEL_TaskRef task = TaskOf(current);
  UpdateButtons(task.get());
}

void KEL_TaskListDlg::ItemSelected(QTreeWidgetItem*, int) { UpdateSelection(); }

// Connected to the double click, despite its name; the single click goes to ItemSelected.
void KEL_TaskListDlg::ItemClicked(QTreeWidgetItem*, int) { ViewTask(); }


// ---- task commands ---------------------------------------------------------

void KEL_TaskListDlg::ContinueTask() {
  if (m_manager->GetRunningTaskCount() == 0) return;
  if (!SelectedCurrent()) {
    Tell(this, "Select one or more tasks to continue.");
    return;
  }
  for (const KEL_TaskRef& task : SelectedTasks()) {
    // The selection may mix states, so the status is tested per task and the ones that cannot
    // continue are passed over without a message.
    const uint32_t status = task->GetStatus();
    if (status == KEL_STATE_PAUSED || status == KEL_STATE_PENDING) {
      m_manager->ContinueTask(task->GetTaskId());
    }
  }
}

void KEL_TaskListDlg::PauseTask() {
  if (m_manager->GetRunningTaskCount() == 0) return;
  if (!SelectedCurrent()) {
    Tell(this, "Select one or more tasks to pause.");
    return;
  }
  for (const KEL_TaskRef& task : SelectedTasks()) {
    // Paused, pending and ended tasks in the selection are skipped.
    if (task->GetStatus() == KEL_STATE_RUNNING) m_manager->PauseTask(task->GetTaskId());
  }
}

void KEL_TaskListDlg::StopTask() {
  if (m_manager->GetRunningTaskCount() == 0) return;
  if (!SelectedCurrent()) {
    Tell(this, "Select one or more tasks to stop.");
    return;
  }
  // Holding references here keeps the tasks alive through the question, whatever happens to the
  // list while it is open.
  const std::vector<KEL_TaskRef> tasks = SelectedTasks();
  long running = 0;
  // Counts what would really be stopped: a running, a paused and a completed task selected
  // together give 2, and the question speaks of 2 running tasks.
  for (const KEL_TaskRef& task : tasks) running += IsRunningOrPaused(task->GetStatus()) ? 1 : 0;
  if (running > 0) {
    // The runs hold still while the user decides, as the progress window's
    // Stop has them: nothing more is changed, and none ends as a success
    // the user asked to stop. No lets go only the ones paused here.
    const QString text = QString::asprintf("Are you sure you want to stop %ld running task%s?",
                                           running, running > 1 ? "s" : "");
    const bool stop = KEL_TaskSteps::AskWithRunsHeld(m_manager, tasks, [&] {
      return KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, QStringLiteral("Message"), text,
                                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    });
    if (!stop) return;
  }
  for (const KEL_TaskRef& task : tasks) {
    // The status is read again after the answer, as a task may have ended since it was counted.
    if (IsRunningOrPaused(task->GetStatus())) m_manager->StopTask(task->GetTaskId());
  }
}

// Removes the selected tasks, or all listed ones when all is set, from the manager and the tree.
// It returns 0 when nothing was selected or the user declined, else 1. With all set no selection
// is needed, and an empty list gives 1.
int KEL_TaskListDlg::DeleteTasks(int all) {
  std::vector<QTreeWidgetItem*> rows;
  if (!all && !SelectedCurrent()) {
    Tell(this, "Select one or more tasks to delete.");
    return 0;
  }
  for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_tree->topLevelItem(i);
    if (all || item->isSelected()) rows.push_back(item);
  }
  long running = 0;
  std::vector<KEL_TaskRef> tasks;
  for (QTreeWidgetItem* item : rows) {
    const KEL_TaskRef task = TaskOf(item);
    if (task && IsRunningOrPaused(task->GetStatus())) ++running;
    // Tasks that are not running are passed on as well; a row without a task adds nothing here but
    // is still removed below.
    if (task) tasks.push_back(task);
  }
  if (running > 0) {
    // Deleting ends the running ones: they hold still while the user
    // decides, and No lets them go on.
    const QString text = QString::asprintf("There %s %ld running task%s\nDo you want to cancel?",
                                           running > 1 ? "are" : "is", running,
                                           running > 1 ? "s" : "");
    const bool end = KEL_TaskSteps::AskWithRunsHeld(m_manager, tasks, [&] {
      return KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, QStringLiteral("Message"), text,
                                    QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    });
    if (!end) return 0;
  }
  for (QTreeWidgetItem* item : rows) {
    // The id is read from the item, so this call has to come before the item is deleted.
    m_manager->DeleteTask(item->data(0, Qt::UserRole).toUInt());
    // Deleting a tree item also takes it out of its tree.
    delete item;
  }
  return 1;
}

void KEL_TaskListDlg::DeleteTask() { DeleteTasks(0); }

void KEL_TaskListDlg::DeleteAllTasks() { DeleteTasks(1); }

void KEL_TaskListDlg::ViewProcessLog() {
  const KEL_TaskRef task = TaskOf(SelectedCurrent());
  // An empty selection, a vanished task and a task without an engine all end here without a
  // message.
  if (!task || !task->GetProcessManager()) return;
  KEL_ProcessLogDlg dialog(this, task->GetProcessManager()->GetProcessLog());
  dialog.exec();
}

int KEL_TaskListDlg::AskDelays(uint32_t* fileDelay, uint32_t* blockDelay) {
  // A function set in m_delayEntry replaces the dialog altogether, and its result is returned as
  // it is: 0 leaves the speed unchanged.
  if (m_delayEntry) return m_delayEntry(this, fileDelay, blockDelay);
  // The plain entry: both values asked for again while one is missing.
  KEL_EntryDlg dialog(this, "Enter File Delay and Block Delay", 0);
  // The incoming values preset the fields, so both pointers must point to initialised numbers.
  dialog.AddEntry("File Delay (ms.)", QByteArray::number(static_cast<long>(*fileDelay)).constData());
  dialog.AddEntry("Block Delay (ms.)", QByteArray::number(static_cast<long>(*blockDelay)).constData());
  for (;;) {
    // Cancelling returns 0 with both delays as the caller passed them, because KEL_ReadSpeedDelays
    // does not write on a refusal.
    if (dialog.exec() != QDialog::Accepted) return 0;
    char file[KEL_ENTRY_DATA_SIZE] = {};
    char block[KEL_ENTRY_DATA_SIZE] = {};
    dialog.GetData(0, file);
    dialog.GetData(1, block);
    const std::string refused = KEL_ReadSpeedDelays(file, block, fileDelay, blockDelay);
    if (!refused.empty()) {
      Tell(&dialog, refused.c_str());
      continue;
    }
    return 1;
  }
}

// Applies the chosen mode to every selected task that has an engine, while the current row's task
// supplies the preset delays. Manual delays are therefore asked for once and shared by all of
// them.
void KEL_TaskListDlg::SetProcessSpeed(QAction* action) {
  if (!action) return;
  const KEL_TaskRef current = TaskOf(SelectedCurrent());
  if (!current || !current->GetProcessManager()) return;
  const uint32_t mode = action->data().toUInt();
  uint32_t fileDelay = 0;
  uint32_t blockDelay = 0;
  // The delays are overwritten when the engine has no mode, so that the zeros set above do not
  // pass for real settings.
  if (current->GetProcessManager()->GetPerformanceMode(&fileDelay, &blockDelay) == kTaskListNoMode) {
    fileDelay = kTaskListNoMode;
    blockDelay = kTaskListNoMode;
  }
  // Mode 3 is manual control, the one mode that needs delays from the user. Cancelling leaves all
  // engines as they were.
  if (mode == 3 && !AskDelays(&fileDelay, &blockDelay)) return;
  // The selection is read after the question, so it is the one in force when the user confirms.
  for (const KEL_TaskRef& task : SelectedTasks()) {
    if (KEL_QuorProcessManager* engine = task->GetProcessManager()) {
      engine->SetPerformanceMode(mode, fileDelay, blockDelay);
    }
  }
  action->setChecked(true);
}

// ---- context menu ----------------------------------------------------------

QMenu* KEL_TaskListDlg::BuildContextMenu() {
  auto* menu = new QMenu(this);
  const KEL_TaskRef task = TaskOf(SelectedCurrent());
  KEL_QuorProcessManager* engine = task ? task->GetProcessManager() : nullptr;
  // Without a task the status is set to an ended one, which keeps the Performance menu disabled.
  const uint32_t status = task ? task->GetStatus() : KEL_STATE_FAILED;

  QAction* view = menu->addAction(QIcon(QStringLiteral(":/images/quor_options_16px.png")),
                                  QStringLiteral("View Task ..."), this,
                                  &KEL_TaskListDlg::ViewTask);
  view->setEnabled(task != nullptr);
  QAction* errors = menu->addAction(QIcon(QStringLiteral(":/images/quor_errors_16px.png")),
                                    QStringLiteral("View Errors ..."), this,
                                    &KEL_TaskListDlg::ViewProcessLog);
  errors->setEnabled(engine && engine->GetProcessLogErrorCount() != 0);
  menu->addSeparator();

  QMenu* speed = menu->addMenu(QStringLiteral("Performance"));
  speed->setEnabled(task && IsActive(status));
  // The group outlives the menus, so entries of an earlier menu are taken out before new ones
  // join. The loop runs over the list actions() returned, so removing from the group does not
  // disturb it.
  for (QAction* old : m_speedGroup->actions()) m_speedGroup->removeAction(old);
  uint32_t fileDelay = 0;
  uint32_t blockDelay = 0;
  // An ended task is not asked for its mode, and the submenu then stays empty.
  const uint32_t current =
      engine && IsActive(status) ? engine->GetPerformanceMode(&fileDelay, &blockDelay) : kTaskListNoMode;
  if (current != kTaskListNoMode) {
    const char* const names[4] = {"Full Speed", "Medium Speed", "Low Speed", "Manual Control ..."};
    for (uint32_t mode = 0; mode < 4; ++mode) {
      if (mode == 3) speed->addSeparator();
      QAction* action = speed->addAction(QString::fromUtf8(names[mode]));
      action->setCheckable(true);
      // The mode travels in the action's data, which is what SetProcessSpeed reads; the texts can
      // change freely, but their order must follow the mode numbers.
      action->setData(mode);
      action->setChecked(mode == current);
      m_speedGroup->addAction(action);
    }
    connect(speed, &QMenu::triggered, this, &KEL_TaskListDlg::SetProcessSpeed);
  }
  menu->addSeparator();
  menu->addAction(QStringLiteral("Delete Selected Tasks"), this, &KEL_TaskListDlg::DeleteTask)
      ->setEnabled(task != nullptr);
  menu->addAction(QStringLiteral("Delete All Tasks"), this, &KEL_TaskListDlg::DeleteAllTasks)
      ->setEnabled(m_tree->topLevelItemCount() > 0);
  return menu;
}

void KEL_TaskListDlg::ShowContextMenu(const QPoint& globalPosition) {
  QMenu* menu = BuildContextMenu();
  // Blocks until the menu closes. The slot of the chosen entry runs inside this call, so deleting
  // the menu afterwards does not take the action away from it.
  menu->exec(globalPosition);
  delete menu;
}

// ---- views -------------------------------------------------------------------

void KEL_TaskListDlg::ViewTask() {
  // The view holds its own reference: a task deleted meanwhile stays
  // readable until the view returns.
  const KEL_TaskRef task = TaskOf(SelectedCurrent());
  if (task) ViewTaskOf(task);
}

// Returns 0 for an empty reference, an unknown type or no viewer set, else the viewer's own
// result.
int KEL_TaskListDlg::ViewTaskOf(const KEL_TaskRef& task) {
  if (!task) return 0;
  const uint32_t type = task->GetTaskType();
  // A type an engine added shows the process dialog.
  if (type >= KEL_SHIPPED_TASK_TYPES && !KEL_GetTaskTypeText(type)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_TaskListDlg::ViewTask: invalid task type - %ld",
               static_cast<long>(type));
    return 0;
  }
  if (!m_viewer) {
    KEL_REPORT(KEL_LEVEL_INFO, "KEL_TaskListDlg::ViewTask: the view of task type %ld is not available in this version",
               static_cast<long>(type));
    return 0;
  }
  return m_viewer(this, task);
}
