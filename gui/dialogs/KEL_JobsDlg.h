#pragma once
// "Periodic Jobs": every job of the user configuration with its command,
// whether it is active and the time to its next start, refreshed every
// second; jobs are added, edited and deleted through the job editor.
//
// The job list is the live one the task-manager thread walks to start due
// jobs. Every lookup, status text (which may re-arm or switch off an
// expired job), add, write-back, re-arm and delete here holds the user
// configuration's lists lock, and rows keep job ids, never pointers: the
// editor works on a copy and its result is written back by id, so a job
// deleted meanwhile is reported instead of written.
//
// Protocol: construct on the stack, FillDialog, exec(). GUI thread only.
#include <QDialog>
#include <QTreeWidget>

#include "platform/base/KEL_Object.h"

class KEL_DialogButton;
class KEL_JobList;
class KEL_JobsDlg;
class KEL_QuorConfigUser;
class KEL_QuorStatusLabel;
class QContextMenuEvent;
class QMenu;
class QVBoxLayout;

// The job tree: hands its context menu to the dialog.
class KEL_JobTree : public QTreeWidget {
 public:
  KEL_JobTree(QWidget* parent, KEL_JobsDlg* dialog) : QTreeWidget(parent), m_dialog(dialog) {}

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  KEL_JobsDlg* m_dialog;
};

class KEL_JobsDlg : public QDialog, public KEL_Object {
  Q_OBJECT
 public:
  KEL_JobsDlg(QWidget* parent, KEL_QuorConfigUser* user);
  ~KEL_JobsDlg() override;

  // Fills the rows and starts the one-second refresh. 1.
  int FillDialog();
  // Opens the row menu (Edit Job, Delete Job) at the event's place. 1.
  int ContextMenuEvent(QContextMenuEvent* event);
  // The menu ContextMenuEvent opens (tests answer it without a real popup).
  QMenu* BuildContextMenu();
  // Refreshes the status columns of the rows there are. 1.
  int UpdateJobList();

  QTreeWidget* GetTree() const { return m_tree; }
  KEL_QuorStatusLabel* GetStatusLabel() const { return m_status; }
  KEL_DialogButton* GetAddButton() const { return m_add; }
  KEL_DialogButton* GetEditButton() const { return m_edit; }
  KEL_DialogButton* GetDeleteButton() const { return m_delete; }
  KEL_DialogButton* GetHideButton() const { return m_hide; }
  bool IsRefreshing() const { return m_timerId != -1; }

 public slots:
  void ItemClicked(QTreeWidgetItem* item, int column);
  void AddJob();
  void EditJob();
  void DeleteJob();

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void CreateJobList();
  int FillJobList();
  void ShowCount(unsigned long active);
  // The current row's job id when that row is selected.
  bool CurrentJobId(uint32_t* id) const;
  // Writes the editor's settings into the job of that id and re-arms it
  // (switched off when it cannot be armed). False when the job is gone.
  bool WriteBack(uint32_t id, const class KEL_JobDlg& editor);

  KEL_QuorConfigUser* m_user;  // borrowed
  KEL_JobList* m_jobs;         // the user's; only touched under the lists lock
  int m_timerId = -1;
  KEL_QuorStatusLabel* m_status;
  KEL_JobTree* m_tree = nullptr;
  KEL_DialogButton* m_add;
  KEL_DialogButton* m_edit;
  KEL_DialogButton* m_delete;
  KEL_DialogButton* m_hide;
  QVBoxLayout* m_layout;
};
