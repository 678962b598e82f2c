#pragma once
// The "Tasks" window over every task of the task manager: one row per task,
// newest first, refreshed every 200 ms, with commands to continue, pause,
// stop and delete the selected tasks, to change an engine's speed, to read a
// task's error log and to view a task in the window of its type.
//
// Rows hold task ids, never task pointers: each refresh takes a snapshot of
// the task list (references that keep the tasks alive while it is read),
// updates the rows in place when the snapshot's ids are the rows' ids, and
// rebuilds them otherwise. A second phase that takes an earlier task's place
// in the middle of the list (started from a view opened here) therefore
// never leaves a row that reads a deleted task. Selection and scroll
// position survive every refresh that changes nothing.
//
// What a task is viewed in belongs to the program's engine launcher: it
// hands in one viewer (SetTaskViewer) that shows any task as the task's
// engine says. Without one, viewing reports that it is not available. GUI
// thread only.

#include <QDialog>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/tasks/KEL_Task.h"

class QActionGroup;
class QMenu;
class QPushButton;
class KEL_DialogButton;
class KEL_QuorStatusLabel;
class KEL_TaskListDlg;
class KEL_TaskManager;

// Shows `task` over `parent`: everything the task list shows for it; the
// result is the viewer's (1 when something was shown).
using KEL_TaskViewFn = std::function<int(QWidget* parent, const KEL_TaskRef& task)>;
// Asks for the manual speed's file and block delays (ms), preset with the
// current ones; 0 when cancelled.
using KEL_DelayEntryFn = std::function<int(QWidget* parent, uint32_t* fileDelay, uint32_t* blockDelay)>;

// The task tree: only forwards its context menu to the dialog.
class KEL_TaskTree : public QTreeWidget {
 public:
  KEL_TaskTree(QWidget* parent, KEL_TaskListDlg* owner);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KEL_TaskListDlg* m_owner;
};

class KEL_TaskListDlg : public QDialog {
  Q_OBJECT

 public:
  // `manager` is borrowed. In command mode the window has no parent.
  KEL_TaskListDlg(QWidget* parent, KEL_TaskManager* manager, int commandMode);
  ~KEL_TaskListDlg() override;

  void SetTaskViewer(KEL_TaskViewFn viewer) { m_viewer = std::move(viewer); }
  void SetDelayEntry(KEL_DelayEntryFn function) { m_delayEntry = std::move(function); }

  // Fills the rows and starts the 200 ms refresh. 1.
  int Start();
  // One refresh (the timer's; tests call it too): the status line, then the
  // rows in place or rebuilt, then the buttons. 1.
  int Refresh();
  // Views one task of a known type through the viewer: the viewer's
  // result; 0 for a type no engine makes (reported) or without a viewer.
  int ViewTaskOf(const KEL_TaskRef& task);
  // The context menu as it would open now (the caller owns it).
  QMenu* BuildContextMenu();
  void ShowContextMenu(const QPoint& globalPosition);

  // The row ids, top to bottom.
  std::vector<uint32_t> GetRowIds() const;
  QTreeWidget* GetTree() const { return m_tree; }
  KEL_QuorStatusLabel* GetStatusLabel() const { return m_label; }
  QPushButton* GetContinueButton() const;
  QPushButton* GetPauseButton() const;
  QPushButton* GetStopButton() const;
  QPushButton* GetViewButton() const;
  QPushButton* GetDeleteButton() const;
  QPushButton* GetHideButton() const;
  // How often the rows were rebuilt (tests tell a rebuild from an update).
  int GetRebuildCount() const { return m_rebuilds; }

 public slots:
  void ItemClicked(QTreeWidgetItem* item, int column);
  void ItemSelected(QTreeWidgetItem* item, int column);
  void ContinueTask();
  void PauseTask();
  void StopTask();
  void ViewTask();
  void ViewProcessLog();
  void DeleteTask();
  void DeleteAllTasks();
  void SetProcessSpeed(QAction* action);

 protected:
  void timerEvent(QTimerEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int FillTaskList(const std::vector<KEL_TaskRef>& tasks);
  int UpdateTaskList(const std::vector<KEL_TaskRef>& tasks);
  int UpdateStatusLabel();
  void UpdateSelection();
  void UpdateButtons(const KEL_Task* task);
  void SetRow(QTreeWidgetItem* item, KEL_Task* task, int fresh);
  // The columns to their contents, the description giving way.
  void FitColumns();
  int DeleteTasks(int all);
  // The current row when it is selected, else none.
  QTreeWidgetItem* SelectedCurrent() const;
  KEL_TaskRef TaskOf(const QTreeWidgetItem* item) const;
  // The tasks of the selected rows, top to bottom (rows whose task is gone
  // are skipped).
  std::vector<KEL_TaskRef> SelectedTasks() const;
  int AskDelays(uint32_t* fileDelay, uint32_t* blockDelay);

  KEL_TaskManager* m_manager;
  KEL_QuorStatusLabel* m_label = nullptr;
  KEL_TaskTree* m_tree = nullptr;
  KEL_DialogButton* m_continue = nullptr;
  KEL_DialogButton* m_pause = nullptr;
  KEL_DialogButton* m_stop = nullptr;
  KEL_DialogButton* m_view = nullptr;
  KEL_DialogButton* m_delete = nullptr;
  KEL_DialogButton* m_hide = nullptr;
  QActionGroup* m_speedGroup = nullptr;
  KEL_TaskViewFn m_viewer;
  KEL_DelayEntryFn m_delayEntry;
  int m_timerId = -1;
  int m_rebuilds = 0;
};
