/*
 * Follows one background job from a modal dialog by polling it on a timer. The constructor asks
 * the job whether it reports stages and whether it can be stopped, and builds the bars and buttons
 * to match. StartProcess then starts the poll, and the timer handler refreshes banner and bars
 * until the job reports an end. The timer id and the stopping flag are the shared state: with the
 * job's status they decide whether reject closes the dialog or only sends the stop request.
 */
#include "gui/foundation/KEL_ProgressDlg.h"

#include <QHBoxLayout>
#include <QTimerEvent>

#include "core/base/KEL_ProcessState.h"
#include "core/base/KEL_ProgressObj.h"
#include "gui/foundation/KEL_ProgressBar.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"

namespace {

KEL_ProgressBar* NewBar(QWidget* parent) {
  auto* bar = new KEL_ProgressBar(parent);
  bar->setMinimumHeight(18);
  bar->setRange(0, 100);
  bar->setValue(0);
  return bar;
}

}  // namespace

KEL_ProgressDlg::KEL_ProgressDlg(QWidget* parent, KEL_ProgressObj* progress, int closeWhenDone)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_closeWhenDone(closeWhenDone),
      m_progress(progress),
      m_layout(this) {
  setModal(true);
  setWindowTitle(QString::fromUtf8(m_progress->GetOperationName()) +
                 " In Progress, Please Wait ...");
  m_layout.setSpacing(8);

  m_label = new KEL_QuorStatusLabel(this, 13);
  m_layout.addWidget(m_label, 1);
  ShowStatus();

  m_bar = NewBar(this);
  m_layout.addWidget(m_bar, 0);
  if (m_progress->IsStageProgressReported()) {
    m_stageBar = NewBar(this);
    m_layout.addWidget(m_stageBar, 0);
  }

  m_close = new KEL_DialogButton(this, KEL_ButtonText::kClose, 60);
  // Asked here for the layout and again in reject, which disables m_stop whenever it gets an event
  // back. A job must therefore not begin to offer a stop event after the dialog was built.
  if (m_progress->GetStopRequest()) {
    m_stop = new KEL_DialogButton(this, "&Stop", 60);
    m_layout.addLayout(KEL_MakeButtonRow({}, {m_stop, m_close}, nullptr));
    connect(m_stop, &QPushButton::clicked, this, &KEL_ProgressDlg::reject);
  } else {
    m_layout.addLayout(KEL_MakeButtonRow({}, {m_close}, m_close));
  }
  connect(m_close, &QPushButton::clicked, this, &KEL_ProgressDlg::reject);
  m_close->setEnabled(false);
  if (m_stop) m_stop->setFocus();

  setMinimumSize(400, m_stageBar ? 160 : 136);
  m_valid = 1;
}

KEL_ProgressDlg::~KEL_ProgressDlg() {
  if (m_timerId) killTimer(m_timerId);
}

int KEL_ProgressDlg::StartProcess() {
  m_timerId = startTimer(200);
  if (!m_timerId) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_ProgressDlg::StartExport: Cannot start update timer");
    return 0;
  }
  return 1;
}

void KEL_ProgressDlg::ShowStatus() {
  const uint32_t status = m_progress->GetProcessStatus();
  const bool ended = status == KEL_STATE_COMPLETED || status == KEL_STATE_FAILED;
  // Once the job has ended, its own final text replaces the stopping notice.
  if (m_stopping && !ended) {
    m_label->SetStatusString(4, "Stopping, Please Wait ...");
    return;
  }
  const std::string text = m_progress->GetStatusString();
  m_label->SetStatusString(m_progress->GetRepStatus(), text.c_str());
}

void KEL_ProgressDlg::reject() {
  const uint32_t status = m_progress->GetProcessStatus();
  KEL_Event* stop = m_progress->GetStopRequest();
  // Ended (or never followed): the dialog closes; so it does over a job it
  // cannot stop, which runs on.
  if (!m_timerId || status == KEL_STATE_COMPLETED || status == KEL_STATE_FAILED || !stop) {
    QDialog::reject();
    return;
  }
  if (m_stopping) return;
  // Set before ShowStatus, which reads it to put up the stopping notice. It is not cleared again,
  // so a repeated Escape returns above without a second Set.
  m_stopping = true;
  stop->Set();
  m_stop->setEnabled(false);
  ShowStatus();
}

void KEL_ProgressDlg::SetBars(int value) {
  m_bar->setValue(value);
  if (m_stageBar) m_stageBar->setValue(value);
}

void KEL_ProgressDlg::timerEvent(QTimerEvent* event) {
  if (!m_timerId || event->timerId() != m_timerId) {
    QDialog::timerEvent(event);
    return;
  }
  // ShowStatus reads the status again. If the job ends between the two reads, the banner already
  // shows the final text while this tick still treats the job as running; the next tick does the
  // closing work.
  const uint32_t status = m_progress->GetProcessStatus();
  ShowStatus();
  if (status == KEL_STATE_COMPLETED || status == KEL_STATE_FAILED) {
    killTimer(m_timerId);
    // Zero also tells reject that nothing is followed any more, so from here on it closes the
    // dialog.
    m_timerId = 0;
    const bool done = status == KEL_STATE_COMPLETED;
    setWindowTitle(done ? "Ready" : "Error");
    // A failed job drops its bars to 0 whatever they had reached.
    SetBars(done ? 100 : 0);
    if (m_stop) m_stop->setEnabled(false);
    m_close->setEnabled(true);
    m_close->setDefault(true);
    m_close->setFocus();
    if (done && m_closeWhenDone) accept();
    return;
  }
  // Running, or not started yet (10): show what the job says so far.
  m_bar->setValue(static_cast<int>(m_progress->GetProgress()));
  if (m_stageBar) m_stageBar->setValue(static_cast<int>(m_progress->GetStageProgress()));
}
