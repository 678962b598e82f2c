/*
 * Runs one command line as a child process behind a modal dialog. ExecuteCommand starts the child
 * and then a repeating timer; the exec() that follows supplies the event loop that delivers the
 * ticks to timerEvent. Each tick looks at the child without waiting, and the one that finds it
 * ended stops the timer and, if asked to, accepts the dialog. Cancel rejects it instead, so the
 * result of exec() tells the two endings apart.
 */
#include "gui/actions/KEL_ExecDlg.h"

#include <QHBoxLayout>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "gui/foundation/KEL_GuiPrompt.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "platform/process/KEL_Process.h"
#include "platform/process/KEL_VirtualProcess.h"
#include "platform/report/KEL_Report.h"

namespace {

constexpr const char* kRunningText = "Executing Action Command, Please Wait ...";

}  // namespace

KEL_ExecDlg::KEL_ExecDlg(QWidget* parent, int closeWhenDone)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_closeWhenDone(closeWhenDone) {
  setModal(true);
  setWindowTitle("Executing Action Command ...");
  setMinimumSize(m_width, m_height);
  auto* layout = new QVBoxLayout(this);
  m_status = new KEL_QuorStatusLabel(this, 13);
  m_status->setMinimumHeight(58);
  m_status->setWordWrap(true);
  m_status->SetStatusString(3, kRunningText);
  layout->addWidget(m_status, 1);
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(m_cancel);
  row->addStretch(1);
  layout->addLayout(row);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  m_cancel->setFocus();
  m_valid = 1;
}

KEL_ExecDlg::~KEL_ExecDlg() = default;

int KEL_ExecDlg::ExecuteCommand(const char* commandLine, const std::vector<std::string>& files) {
  if (m_process) {
    KEL_REPORT(5, "KEL_ExecDlg::ExecuteCommand: already running.");
    return 0;
  }
  m_process = std::make_unique<KEL_Process>(KEL_ShellCommandArgv(commandLine, files));
  if (!m_process->IsValid()) {
    // A set m_process is the mark of a running command, here and in timerEvent, so a child that
    // did not start is dropped; otherwise the next call would be refused as already running.
    m_process.reset();
    const QString text = QString::fromUtf8("Error Executing Command - '%1'")
                             .arg(QString::fromUtf8(commandLine ? commandLine : ""));
    KEL_GuiPrompt::Message(this, KEL_GuiPrompt::Warning, "Error", text, QMessageBox::Ok);
    return 0;
  }
  m_timerId = startTimer(200);
  if (m_timerId == 0) {
    KEL_REPORT(5, "KEL_ExecDlg::ExecuteCommand: Cannot start update timer");
    return 0;
  }
  return 1;
}

void KEL_ExecDlg::timerEvent(QTimerEvent* event) {
  if (event->timerId() != m_timerId || !m_process) return;
  // The zero time-out makes this a poll: any result but 1 counts as still running, and the next
  // tick asks again.
  if (m_process->Wait(KEL_PROCESS_WAIT_END, 0) != 1) {
    m_status->SetStatusString(4, kRunningText);
    return;
  }
  m_status->SetStatusString(1, "Command Completed");
  setWindowTitle("Ready");
  killTimer(m_timerId);
  m_timerId = 0;
  // Accepted means only that the child ended; its exit status is not looked at.
  if (m_closeWhenDone) accept();
}
