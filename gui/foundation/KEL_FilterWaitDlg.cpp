/*
 * Turns the worker's state into the dialog's result by polling it with a timer. The constructor
 * starts the timer, and each tick either moves the bar or accepts. Ticks arrive through the event
 * loop, so a worker that finished before exec() is noticed on the first one.
 */
#include "gui/foundation/KEL_FilterWaitDlg.h"

#include <QHBoxLayout>
#include <QTimerEvent>

#include "core/base/KEL_ProcessState.h"
#include "gui/foundation/KEL_ProcessStatusObj.h"
#include "gui/foundation/KEL_ProgressBar.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_DialogButtons.h"

KEL_FilterWaitDlg::KEL_FilterWaitDlg(QWidget* parent, KEL_ProcessStatusObj* worker)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_layout(this),
      m_worker(worker) {
  setModal(true);
  setWindowTitle("Please Wait ...");

  m_label = new KEL_QuorStatusLabel(this, 13);
  m_label->setMinimumHeight(48);
  m_label->SetStatusString(KEL_STATUS_PROGRESS, "Applying File Filter, Please Wait ...");
  m_layout.addWidget(m_label, 1);

  m_bar = new KEL_ProgressBar(this);
  m_bar->setMinimumHeight(18);
  m_bar->setRange(0, 100);
  m_bar->setValue(0);
  m_layout.addWidget(m_bar);

  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  // Cancel is the default button and also has the focus, so Return cancels too.
  m_layout.addLayout(KEL_MakeButtonRow({}, {m_cancel}, m_cancel));
  m_cancel->setFocus();
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  m_timerId = startTimer(100);
  setMinimumSize(400, 126);
  m_valid = 1;
}

KEL_FilterWaitDlg::~KEL_FilterWaitDlg() {
  if (m_timerId) killTimer(m_timerId);
}

void KEL_FilterWaitDlg::timerEvent(QTimerEvent* event) {
  // An id of 0 means the poll has ended; ticks of other timers go to the base class.
  if (!m_timerId || event->timerId() != m_timerId) {
    QDialog::timerEvent(event);
    return;
  }
  if (m_worker->GetProcessStatus() == KEL_STATE_RUNNING) {
    m_bar->setValue(static_cast<int>(m_worker->GetProgress()));
    return;
  }
  accept();
}

// Both accept() and reject() end here. Clearing the id also keeps the destructor from killing the
// timer twice.
void KEL_FilterWaitDlg::done(int result) {
  if (m_timerId) killTimer(m_timerId);
  m_timerId = 0;
  QDialog::done(result);
}
