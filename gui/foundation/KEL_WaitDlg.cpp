#include "gui/foundation/KEL_WaitDlg.h"

#include "gui/foundation/KEL_ProgressBar.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_ToolButton.h"
#include "platform/sync/KEL_Event.h"

KEL_WaitDlg::KEL_WaitDlg(QWidget* parent, const char* title, unsigned long fontSize,
                         int withProgressBar, KEL_Event* cancelEvent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_cancelEvent(cancelEvent) {
  setModal(true);
  setWindowTitle(QString::fromUtf8(title ? title : ""));

  // Fixed geometry, no layout: the box never changes its size.
  m_label = new KEL_QuorStatusLabel(this, fontSize);
  m_label->setGeometry(10, 10, 360, 48);
  m_label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  m_label->SetStatusString(KEL_STATUS_PROGRESS, "Please Wait, Operation In Progress ...");

  int y = 68;
  if (withProgressBar) {
    m_bar = new KEL_ProgressBar(this);
    m_bar->setGeometry(10, 68, 360, 18);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    y = 96;
  }
  int height = y;
  if (m_cancelEvent) {
    m_cancel = new KEL_ToolButton(this, "Cancel", 60);
    m_cancel->setGeometry(160, y, 60, 24);
    connect(m_cancel, &QToolButton::clicked, this, &KEL_WaitDlg::CancelProcess);
    height += 34;
  }
  setFixedSize(380, height);
  m_valid = 1;
}

void KEL_WaitDlg::SetStatusString(unsigned long kind, const char* text) {
  m_label->SetStatusString(kind, text);
}

int KEL_WaitDlg::SetProgress(unsigned long value) {
  if (m_bar) m_bar->setValue(static_cast<int>(value));
  return 1;
}

void KEL_WaitDlg::CancelProcess() {
  if (m_cancel) m_cancel->setEnabled(false);
  if (m_cancelEvent) m_cancelEvent->Set();
}
