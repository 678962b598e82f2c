/*
 * Lists the periodic jobs, refreshes their state every second and lets the user add, edit and
 * delete them. The job list is shared with another thread, so a row holds only the job's id, and
 * each action looks the job up again under the lists lock. The editor runs with the lock released;
 * WriteBack then finds the job anew and applies the form. FillJobList rebuilds the rows, while
 * UpdateJobList only rewrites the texts of existing ones. The owner must call FillDialog to load
 * the rows and start the timer.
 */
#include "gui/dialogs/KEL_JobsDlg.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QTimerEvent>
#include <QVBoxLayout>

#include <cstdio>
#include <mutex>

#include "core/config/KEL_QuorConfigUser.h"
#include "core/commands/KEL_CommandInfo.h"
#include "core/config/libquor.h"
#include "core/tasks/KEL_Job.h"
#include "core/tasks/KEL_JobList.h"
#include "gui/dialogs/KEL_JobDlg.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "gui/foundation/KEL_FlatList.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/icons/KEL_ImageIcon.h"
#include "platform/report/KEL_Report.h"

namespace {

// The job's id is stored under this role in column 0 and is the only link from a row to its job.
constexpr int kIdRole = Qt::UserRole;
constexpr unsigned long kInfoKind = 3;
constexpr unsigned long kProgressKind = 4;

}  // namespace

// Passes the event on to the dialog, which owns the menu and its actions; with no dialog set
// nothing happens.
void KEL_JobTree::contextMenuEvent(QContextMenuEvent* event) {
  if (m_dialog) m_dialog->ContextMenuEvent(event);
}

KEL_JobsDlg::KEL_JobsDlg(QWidget* parent, KEL_QuorConfigUser* user)
    : QDialog(parent), m_user(user), m_jobs(KEL_JobList::Of(user)) {
  setWindowTitle("Periodic Jobs");
  setModal(true);
  setSizeGripEnabled(true);
  m_layout = new QVBoxLayout(this);
  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->setMinimumHeight(48);
  m_status->SetStatusString(kInfoKind, "No Active Jobs");
  m_layout->addWidget(m_status);
  CreateJobList();
  m_layout->addWidget(m_tree);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setFixedHeight(10);
  m_layout->addWidget(line, 1);

  m_add = new KEL_DialogButton(this, "&Add", 60);
  m_add->SetSmallIcon(":/images/quor_add_16px.png");
  m_edit = new KEL_DialogButton(this, "&Edit", 60);
  m_edit->SetSmallIcon(":/images/quor_options_16px.png");
  m_delete = new KEL_DialogButton(this, "&Delete", 68);
  m_delete->SetSmallIcon(":/images/quor_close_16px.png");
  m_hide = new KEL_DialogButton(this, "&Hide", 60);
  m_layout->addLayout(KEL_MakeButtonRow({m_add, m_edit, m_delete}, {m_hide}, nullptr));

  connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &KEL_JobsDlg::ItemClicked);
  connect(m_add, &QPushButton::clicked, this, &KEL_JobsDlg::AddJob);
  connect(m_edit, &QPushButton::clicked, this, &KEL_JobsDlg::EditJob);
  connect(m_delete, &QPushButton::clicked, this, &KEL_JobsDlg::DeleteJob);
  connect(m_hide, &QPushButton::clicked, this, &QDialog::reject);

  setMinimumSize(500, 260);
  resize(QSize(500, 260).expandedTo(sizeHint()));
  m_hide->setFocus();
}

// -1 stands for no timer, as when FillDialog was never called.
KEL_JobsDlg::~KEL_JobsDlg() {
  if (m_timerId != -1) killTimer(m_timerId);
}

void KEL_JobsDlg::CreateJobList() {
  m_tree = new KEL_JobTree(this, this);
  KEL_SetUpManagerList(m_tree, {"", "Command Name", "Status", "Next Start"}, {22, 240, 80, 80});
}

int KEL_JobsDlg::FillDialog() {
  if (!FillJobList()) return 0;
  // The check keeps a second FillDialog from starting another timer; it then only refills the
  // rows.
  if (m_timerId == -1) m_timerId = startTimer(1000);
  return 1;
}

// 0 gives the idle text, 1 gives "1 Active Periodic Job" and 2 gives "2 Active Periodic Jobs".
void KEL_JobsDlg::ShowCount(unsigned long active) {
  if (active >= 1) {
    char text[64];
    std::snprintf(text, sizeof(text), "%ld Active Periodic Job%s", static_cast<long>(active),
                  active == 1 ? "" : "s");
    m_status->SetStatusString(kProgressKind, text);
  } else {
    m_status->SetStatusString(kInfoKind, "No Active Periodic Jobs");
  }
}

// Clearing the tree drops the selection, so this runs after a change to the list and not on each
// timer tick.
int KEL_JobsDlg::FillJobList() {
  m_tree->clear();
  if (!m_jobs) {
    ShowCount(0);
    return 1;
  }
  unsigned long active = 0;
  // The lock is held for the whole walk, since the other thread could change the nodes in between.
  // The rows get copies of the texts and need no job once it is released.
  std::lock_guard<std::recursive_mutex> lock(m_user->GetListsLock());
  for (auto* node = m_jobs->GetHead(); node; node = node->GetNext()) {
    KEL_Job* job = node->GetItem();
    if (!job) continue;
    char status[128];
    job->BuildStatusString(status, sizeof(status));
    auto* item = new QTreeWidgetItem(m_tree);
    item->setIcon(0, KEL_ImageIcon(QString::fromUtf8(KEL_CommandInfo::GetIconName(job->GetJobType()))));
    item->setData(0, kIdRole, QVariant::fromValue<qulonglong>(job->GetJobId()));
    item->setText(1, QString::fromUtf8(job->GetCommandName()));
    item->setText(2, job->GetEnable() ? "Active" : "Inactive");
    item->setText(3, QString::fromUtf8(status));
    if (job->GetEnable()) ++active;
  }
  ShowCount(active);
  return 1;
}

// Keeps the rows and so the user's selection. It adds and removes none: a job added elsewhere
// appears only with the next FillJobList.
int KEL_JobsDlg::UpdateJobList() {
  unsigned long active = 0;
  if (m_jobs) {
    std::lock_guard<std::recursive_mutex> lock(m_user->GetListsLock());
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = m_tree->topLevelItem(i);
      const auto id = static_cast<uint32_t>(item->data(0, kIdRole).toULongLong());
      KEL_Job* job = nullptr;
      if (m_jobs->GetJobA(id, &job) && job) {
        char status[128];
        job->BuildStatusString(status, sizeof(status));
        item->setText(2, job->GetEnable() ? "Active" : "Inactive");
        item->setText(3, QString::fromUtf8(status));
        if (job->GetEnable()) ++active;
      } else {
        // The job has left the list since the row was made. The row stays, marked as deleted, and
        // does not count as active.
        item->setText(2, "Deleted");
        item->setText(3, "NA");
      }
    }
  }
  ShowCount(active);
  return 1;
}

void KEL_JobsDlg::timerEvent(QTimerEvent* event) {
  // A timer other than the refresh timer is left to QDialog.
  if (event->timerId() == m_timerId) {
    UpdateJobList();
    return;
  }
  QDialog::timerEvent(event);
}

bool KEL_JobsDlg::CurrentJobId(uint32_t* id) const {
  QTreeWidgetItem* current = m_tree->currentItem();
  // A current row that is not selected does not count. *id is left untouched when the result is
  // false.
  if (!current || !current->isSelected()) return false;
  *id = static_cast<uint32_t>(current->data(0, kIdRole).toULongLong());
  return true;
}

// Callers must have checked m_jobs, which is used here without a test. False means the job is gone
// and nothing was written.
bool KEL_JobsDlg::WriteBack(uint32_t id, const KEL_JobDlg& editor) {
  std::lock_guard<std::recursive_mutex> lock(m_user->GetListsLock());
  KEL_Job* job = nullptr;
  // The lock was free while the editor was open, so the job may have been deleted meanwhile; a
  // pointer taken earlier could dangle.
  if (!m_jobs->GetJobA(id, &job) || !job) {
    KEL_REPORT(5, "Cannot access job - %ld", static_cast<long>(id));
    return false;
  }
  // Written and re-armed in one hold of the lock: the task thread never
  // sees the new settings with the old start.
  editor.UpdateJob(job);
  // A job whose Reset returns 0 is switched off, even if the user ticked the enable box.
  if (!job->Reset()) job->SetEnable(0);
  return true;
}

void KEL_JobsDlg::ItemClicked(QTreeWidgetItem* /*item*/, int /*column*/) { EditJob(); }

void KEL_JobsDlg::AddJob() {
  if (!m_jobs) return;
  uint32_t id = 0;
  {
    // A new job starts switched off, so the task thread leaves it alone
    // while the editor is open.
    std::lock_guard<std::recursive_mutex> lock(m_user->GetListsLock());
    KEL_Job* job = nullptr;
    if (!m_jobs->AddJobA(&job) || !job) {
      KEL_REPORT(5, "Error adding periodic job");
      return;
    }
    // Only the id leaves this block. The job pointer must not be used once the lock is released.
    id = job->GetJobId();
  }
  // The editor waits for the user, so it has to run without the lock or the task thread would be
  // held up until it closes.
  KEL_JobDlg editor(this, m_user, 1);
  if (editor.exec() != QDialog::Accepted) {
    std::lock_guard<std::recursive_mutex> lock(m_user->GetListsLock());
    KEL_Job* job = nullptr;
    // On cancel the job added beforehand is taken out again, if it still exists. The rows need no
    // refill because they never showed it.
    if (m_jobs->GetJobA(id, &job)) m_jobs->DeleteJob(id);
    return;
  }
  WriteBack(id, editor);
  FillJobList();
}

void KEL_JobsDlg::EditJob() {
  uint32_t id = 0;
  if (!m_jobs || !CurrentJobId(&id)) return;
  // The editor is filled from this copy, so no lock is needed while it reads. The changes go to
  // the listed job through WriteBack, not into the copy.
  KEL_Job copy;
  {
    std::lock_guard<std::recursive_mutex> lock(m_user->GetListsLock());
    KEL_Job* job = nullptr;
    if (!m_jobs->GetJobA(id, &job) || !job) {
      KEL_REPORT(5, "Cannot access job - %ld", static_cast<long>(id));
      return;
    }
    copy = *job;
  }
  KEL_JobDlg editor(this, m_user, 0);
  editor.FillDialog(&copy);
  if (editor.exec() != QDialog::Accepted) return;
  // If the job has vanished the rows stay as they are, and the next timer tick marks this one as
  // deleted.
  if (WriteBack(id, editor)) FillJobList();
}

void KEL_JobsDlg::DeleteJob() {
  uint32_t id = 0;
  if (!m_jobs || !CurrentJobId(&id)) return;
  int deleted = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(m_user->GetListsLock());
    // The result is kept so that reporting and refilling happen after the lock is released.
    deleted = m_jobs->DeleteJob(id);
  }
  if (!deleted) {
    KEL_REPORT(5, "Error deleting periodic job - %ld", static_cast<long>(id));
    return;
  }
  FillJobList();
}

// The caller deletes the menu. The dialog is its parent, so a menu left alone would live as long
// as the dialog.
QMenu* KEL_JobsDlg::BuildContextMenu() {
  auto* menu = new QMenu(this);
  menu->addAction(KEL_ImageIcon(":/images/quor_file_attr_16px.png"), "&Edit Job ...", this,
                  &KEL_JobsDlg::EditJob);
  menu->addSeparator();
  menu->addAction(KEL_ImageIcon(":/images/quor_close_16px.png"), "&Delete Job", this,
                  &KEL_JobsDlg::DeleteJob);
  return menu;
}

int KEL_JobsDlg::ContextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = BuildContextMenu();
  // exec returns when the menu closes, so it can be deleted right after. Without an event the menu
  // opens at the mouse pointer.
  menu->exec(event ? event->globalPos() : QCursor::pos());
  delete menu;
  return 1;
}
