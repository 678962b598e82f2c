/*
 * Follows one run of an engine manager and lets the user pause, resume or cancel it. After
 * StartProcess a 200 ms timer refreshes the display until the manager neither runs nor is
 * stopping, and then finishes the dialog. A cancel confirmed by the user takes the other way into
 * the same finishing step, which acts once, guarded by m_ended. Until then Escape and the window's
 * close button lead to the cancel question; afterwards they close the dialog. All of this happens
 * in the GUI's event loop, so timer ticks can also arrive while a message box is open.
 */
#include "gui/foundation/KEL_QuorixProcessDlg.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTimer>
#include <QTimerEvent>

#include "core/config/KEL_QuorConfig.h"
#include "core/base/KEL_ProcessState.h"
#include "core/tasks/KEL_QuorProcessManager.h"
#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_ProcessLogDlg.h"
#include "gui/foundation/KEL_ProgressBar.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_QuorStatusList.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "platform/report/KEL_Report.h"

namespace {

KEL_DialogButton* NewButton(QWidget* parent, const char* text, int width, const char* icon) {
  auto* button = new KEL_DialogButton(parent, text, width);
  if (icon) button->SetSmallIcon(icon);
  return button;
}

}  // namespace

// A title given by the caller stays for the dialog's whole life. With none, the title starts as
// "Processing ..." and follows the run through SetFollowTitle.
KEL_QuorixProcessDlg::KEL_QuorixProcessDlg(QWidget* parent, KEL_QuorConfigUser* /*user*/,
                                           KEL_QuorProcessManager* manager, const char* title)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_hasTitle(title != nullptr),
      m_shownStatus(KEL_STATE_RUNNING),
      m_manager(manager),
      m_layout(this) {
  setModal(true);
  setWindowTitle(title ? QString::fromUtf8(title) : QString("Processing ..."));

  m_label = new KEL_QuorStatusLabel(this, 13);
  m_label->setMinimumHeight(48);
  m_label->SetStatusString(KEL_STATUS_PROGRESS, "Operation In Progress, Please Wait ...");
  m_layout.addWidget(m_label);

  m_list = new KEL_QuorStatusList(this, 220);
  m_layout.addWidget(m_list, 1);

  // Whether the run has a bar is decided once, here.
  if (m_manager->IsProgressReported()) {
    m_layout.addSpacing(2);
    m_bar = new KEL_ProgressBar(this);
    m_bar->setMinimumHeight(16);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_layout.addWidget(m_bar);
  }

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  m_layout.addWidget(line);

  auto* row = new QHBoxLayout();
  m_continue = NewButton(this, "C&ontinue", 80, ":/images/quor_preview_16px.png");
  m_pause = NewButton(this, "&Pause", 66, ":/images/quor_pause.png");
  m_stop = NewButton(this, "S&top", 60, ":/images/quor_stop.png");
  m_errors = NewButton(this, "&Errors", 64, ":/images/quor_errors_16px.png");
  m_close = NewButton(this, KEL_ButtonText::kClose, 60, nullptr);
  // Stop alone among the action buttons starts enabled; StopProcess checks for itself whether
  // there is a run to cancel.
  m_continue->setEnabled(false);
  m_pause->setEnabled(false);
  m_errors->setEnabled(false);
  m_close->setEnabled(false);
  row->addWidget(m_continue);
  row->addWidget(m_pause);
  row->addWidget(m_stop);
  row->addStretch();
  row->addWidget(m_errors);
  row->addStretch();
  row->addWidget(m_close);
  m_layout.addLayout(row);
  connect(m_continue, &QPushButton::clicked, this, &KEL_QuorixProcessDlg::ContinueProcess);
  connect(m_pause, &QPushButton::clicked, this, &KEL_QuorixProcessDlg::PauseProcess);
  connect(m_stop, &QPushButton::clicked, this, &KEL_QuorixProcessDlg::StopProcess);
  connect(m_errors, &QPushButton::clicked, this, &KEL_QuorixProcessDlg::ShowErrors);
  connect(m_close, &QPushButton::clicked, this, &KEL_QuorixProcessDlg::CloseDialog);

  setMinimumSize(460, 260);
  m_valid = 1;
}

KEL_QuorixProcessDlg::~KEL_QuorixProcessDlg() {
  // Here -1 stands for no timer.
  if (m_timerId != -1) killTimer(m_timerId);
}

// Either output may be null. An unknown status returns 0 but still fills both with the error
// defaults. Pending and running have no word of their own and leave "Invalid Status", so the word
// is of use only for a run that has ended.
int KEL_QuorixProcessDlg::LookUpStatus(uint32_t status, unsigned long* kind, const char** word) {
  unsigned long k = KEL_STATUS_ERROR;
  const char* w = "Invalid Status";
  int known = 1;
  switch (status) {
    case KEL_STATE_FAILED: k = KEL_STATUS_ERROR, w = "Failed"; break;
    case KEL_STATE_COMPLETED: k = KEL_STATUS_SUCCESS, w = "Completed"; break;
    case KEL_STATE_PENDING: k = KEL_STATUS_INFO; break;
    case KEL_STATE_RUNNING: k = KEL_STATUS_PROGRESS; break;
    case KEL_STATE_CANCELED: k = KEL_STATUS_ERROR, w = "Canceled"; break;
    case KEL_STATE_COMPLETED_ERRORS:
    // A run completed with errors or findings shares the word of a clean success but takes the
    // notice colours instead of the green ones.
    case KEL_STATE_COMPLETED_FINDINGS: k = KEL_STATUS_PROGRESS, w = "Completed"; break;
    case KEL_STATE_ABORTED: k = KEL_STATUS_ERROR, w = "Failed"; break;
    default: known = 0; break;
  }
  if (kind) *kind = k;
  if (word) *word = w;
  return known;
}

// Asks the manager as well as m_shownStatus, because the latter lags behind by up to one tick of
// the poll. A pause does not count here, so a paused run can still be cancelled.
bool KEL_QuorixProcessDlg::IsRunningAndNotStopping() const {
  return m_shownStatus == KEL_STATE_RUNNING && m_manager->GetProcessStatus() == KEL_STATE_RUNNING &&
         !m_manager->IsStopping();
}

void KEL_QuorixProcessDlg::SetFollowTitle(const QString& title) {
  if (!m_hasTitle) setWindowTitle(title);
}

// Starts the poll, not the run: nothing is called on the manager. The manager should already
// report running, since a first tick that finds any other state, pending included, and no stop
// under way finishes the dialog.
int KEL_QuorixProcessDlg::StartProcess() {
  m_shownStatus = KEL_STATE_RUNNING;
  m_pause->setEnabled(true);
  m_continue->setEnabled(false);
  m_close->setEnabled(false);
  m_pause->setFocus();
  m_timerId = startTimer(200);
  return 1;
}

int KEL_QuorixProcessDlg::UpdateStatus() {
  const uint32_t status = m_manager->GetProcessStatus();
  unsigned long kind = KEL_STATUS_ERROR;
  // An unknown status is reported on each refresh and the banner is still drawn, in the error
  // colours.
  if (!LookUpStatus(status, &kind, nullptr)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "KEL_QuorixProcessDlg::UpdateStatus: Invalid process status - %ld",
               static_cast<long>(status));
  }
  m_label->SetStatusString(kind, m_manager->GetStatusString().c_str());
  m_errors->setEnabled(m_manager->GetErrorFiles() != 0);
  m_list->Update(m_manager);
  // The bar's existence was settled in the constructor, but the manager is asked again; when it no
  // longer reports progress, the bar keeps its last value.
  if (m_bar && m_manager->IsProgressReported()) {
    m_bar->setValue(static_cast<int>(m_manager->GetProgress()));
  }
  return 1;
}

// Called with 0 by the poll when the run has ended and with 1 when the user cancels.
int KEL_QuorixProcessDlg::FinishProcess(int canceled) {
  if (m_ended) return 1;  // the run ends once
  m_ended = true;
  // StopProcess is called even for a run that ended by itself, unless a stop is already under way.
  // It comes before UpdateStatus and the status read below, so both see the state after the stop.
  if (!m_manager->IsStopping()) m_manager->StopProcess(canceled);
  UpdateStatus();
  if (canceled) {
    SetFollowTitle("Operation Canceled");
    KEL_REPORT(KEL_LEVEL_WARNING, "Operation Canceled");
  } else {
    const uint32_t status = m_manager->GetProcessStatus();
    const char* word = nullptr;
    LookUpStatus(status, nullptr, &word);
    SetFollowTitle(QString("Operation ") + word);
    // Only a plain completion is logged as information. A run completed with errors also reads
    // "Operation Completed" but is logged as a warning.
    KEL_REPORT(status == KEL_STATE_COMPLETED ? KEL_LEVEL_INFO : KEL_LEVEL_WARNING, "Operation %s",
               word);
    // The counts decide, not the final status: something was processed and
    // nothing failed.
    if (m_closeWhenSuccessful && m_manager->GetTotalFiles() > 0 &&
        m_manager->GetErrorFiles() == 0) {
      // The delay leaves the final state visible for half a second. With the dialog as context
      // object, Qt drops the call if the dialog is destroyed first.
      QTimer::singleShot(500, this, &QDialog::accept);
    }
  }
  m_close->setEnabled(true);
  m_close->setFocus();
  m_continue->setEnabled(false);
  m_pause->setEnabled(false);
  m_stop->setEnabled(false);
  return 1;
}

void KEL_QuorixProcessDlg::timerEvent(QTimerEvent* event) {
  if (m_timerId == -1 || event->timerId() != m_timerId) {
    QDialog::timerEvent(event);
    return;
  }
  // Polled also while paused: a paused run still shows its rows and may end.
  if (m_manager->GetProcessStatus() == KEL_STATE_RUNNING || m_manager->IsStopping()) {
    UpdateStatus();
    return;
  }
  killTimer(m_timerId);
  m_timerId = -1;
  // Updated before FinishProcess, so a cancel question still open finds the run over and neither
  // cancels nor resumes it.
  m_shownStatus = m_manager->GetProcessStatus();
  FinishProcess(0);
}

void KEL_QuorixProcessDlg::StopProcess() {
  if (!IsRunningAndNotStopping()) return;
  bool pausedByQuestion = false;
  // The run is held while the question is open. PauseProcess may decline if the run has just
  // ended, so m_paused is read back instead of assumed. A run the user had paused earlier is left
  // out, and stays paused after a No.
  if (!m_paused) {
    PauseProcess();
    pausedByQuestion = m_paused != 0;
  }
  const QMessageBox::StandardButton answer = KEL_GuiPrompt::Message(
      this, KEL_GuiPrompt::Warning, "Warning", "Operation in progress, do you want to cancel?",
      QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
  if (answer == QMessageBox::Yes) {
    // The poll runs on behind the question: a run that ended by itself
    // meanwhile has been finished by it, or will be at its next tick; a late
    // Yes changes nothing.
    if (m_ended || m_manager->GetProcessStatus() != KEL_STATE_RUNNING) return;
    // The poll ends here because FinishProcess shows the last state itself; a later tick would
    // have nothing left to finish.
    if (m_timerId != -1) killTimer(m_timerId);
    m_timerId = -1;
    FinishProcess(1);
    return;
  }
  // Resumes only a pause made for the question, and only if the run is still alive after the wait.
  if (pausedByQuestion && m_shownStatus == KEL_STATE_RUNNING &&
      m_manager->GetProcessStatus() == KEL_STATE_RUNNING && !m_ended) {
    ContinueProcess();
  }
}

void KEL_QuorixProcessDlg::PauseProcess() {
  if (!IsRunningAndNotStopping()) return;
  m_manager->Pause();
  m_paused = 1;
  m_continue->setEnabled(true);
  // Continue takes the focus before Pause is disabled, since Qt moves the focus on by itself when
  // the focused widget is disabled.
  m_continue->setFocus();
  m_pause->setEnabled(false);
  m_label->SetStatusString(KEL_STATUS_PROGRESS, m_manager->GetStatusString().c_str());
  SetFollowTitle("Paused ...");
  KEL_REPORT(KEL_LEVEL_INFO, "%s: Operation Paused", KEL_QUOR_PRODUCT_NAME);
}

// Does nothing unless paused. The flag is the dialog's own, set in PauseProcess and cleared here.
void KEL_QuorixProcessDlg::ContinueProcess() {
  if (!m_paused) return;
  m_paused = 0;
  m_manager->Continue();
  m_pause->setEnabled(true);
  m_pause->setFocus();
  m_continue->setEnabled(false);
  m_label->SetStatusString(KEL_STATUS_PROGRESS, m_manager->GetStatusString().c_str());
  SetFollowTitle("Processing ...");
  KEL_REPORT(KEL_LEVEL_INFO, "%s: Resume Command ...", KEL_QUOR_PRODUCT_NAME);
}

void KEL_QuorixProcessDlg::ShowErrors() {
  // The poll goes on behind this dialog, so the run may finish while the log is open.
  KEL_ProcessLogDlg dialog(this, m_manager->GetProcessLog());
  dialog.exec();
}

void KEL_QuorixProcessDlg::CloseDialog() { accept(); }

void KEL_QuorixProcessDlg::keyPressEvent(QKeyEvent* event) {
  // Return reaches a focused button on its own (it presses it) and never
  // closes the dialog here; Escape asks the cancel question while the run
  // lives and closes the dialog once it has ended.
  if (event->key() == Qt::Key_Escape) {
    if (m_ended) {
      CloseDialog();
    } else {
      StopProcess();
    }
  }
  // No key is handed on to QDialog, whose own Escape handling would reject the dialog in the
  // middle of a run.
  event->accept();
}

void KEL_QuorixProcessDlg::closeEvent(QCloseEvent* event) {
  if (m_ended) {
    event->accept();
    // Goes through accept, so exec returns Accepted for the window's close button just as for
    // Close.
    CloseDialog();
    return;
  }
  // The window stays open whatever the answer: after a Yes the run is finished on screen and Close
  // becomes available.
  event->ignore();
  StopProcess();
}
