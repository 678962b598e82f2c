/*
 * Assembles a modal box from a banner and, as the constructor arguments ask, a progress bar and a
 * Cancel button. The owner pushes text and progress in through the setters, while a press of
 * Cancel travels out only through the borrowed event, which must therefore outlive the dialog's
 * use of it. The parts left out stay null pointers, and the methods test for them.
 */
#include "gui/foundation/KEL_WaitDlg.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "gui/foundation/KEL_ProgressBar.h"
#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_DialogButtons.h"
#include "platform/sync/KEL_Event.h"

KEL_WaitDlg::KEL_WaitDlg(QWidget* parent, const char* title, unsigned long fontSize,
                         int withProgressBar, KEL_Event* cancelEvent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_cancelEvent(cancelEvent) {
  setModal(true);
  setWindowTitle(QString::fromUtf8(title ? title : ""));

  // A layout with minimum sizes: the box keeps its look at the default font
  // and grows with a larger one.
  auto* layout = new QVBoxLayout(this);
  m_label = new KEL_QuorStatusLabel(this, fontSize);
  m_label->setMinimumSize(360, 48);
  m_label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  m_label->SetStatusString(KEL_STATUS_PROGRESS, "Please Wait, Operation In Progress ...");
  layout->addWidget(m_label, 1);

  if (withProgressBar) {
    m_bar = new KEL_ProgressBar(this);
    m_bar->setMinimumSize(360, 18);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    layout->addWidget(m_bar);
  }
  if (m_cancelEvent) {
    m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_cancel);
    row->addStretch(1);
    layout->addLayout(row);
    connect(m_cancel, &QPushButton::clicked, this, &KEL_WaitDlg::CancelProcess);
    m_cancel->setFocus();
  }
  // The box's sizes at the default font: 68 high, 28 more with the bar and
  // 34 more with the button.
  setMinimumSize(380, 68 + (withProgressBar ? 28 : 0) + (m_cancelEvent ? 34 : 0));
  m_valid = 1;
}

void KEL_WaitDlg::SetStatusString(unsigned long kind, const char* text) {
  m_label->SetStatusString(kind, text);
}

int KEL_WaitDlg::SetProgress(unsigned long value) {
  if (m_bar) m_bar->setValue(static_cast<int>(value));
  return 1;
}

// A public slot, so it can be called on a box without Cancel; both pointers are null then and
// nothing happens. It only signals and leaves closing to the owner.
void KEL_WaitDlg::CancelProcess() {
  if (m_cancel) m_cancel->setEnabled(false);
  if (m_cancelEvent) m_cancelEvent->Set();
}
