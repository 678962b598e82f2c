/*
 * Builds a modal question with a mode box and a spin box, and lets the caller read the answer from
 * them afterwards. Accepting stores nothing: GetData looks at the widgets when called, so the
 * dialog object must still exist then. Switching the mode only enables or disables the spin box,
 * which keeps its number meanwhile.
 */
#include "gui/foundation/KEL_ViewLimitDlg.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QSpinBox>

#include "gui/foundation/KEL_QuorStatusLabel.h"
#include "gui/foundation/KEL_DialogButtons.h"

namespace {
// The position of "Show All" in the mode box; it must follow the order of the addItem calls.
constexpr int kShowAll = 1;
}

KEL_ViewLimitDlg::KEL_ViewLimitDlg(QWidget* parent, unsigned long itemCount)
    : QDialog(parent), m_layout(this) {
  setModal(true);
  setWindowTitle("Warning");

  m_label = new KEL_QuorStatusLabel(this, 12);
  m_label->SetBoldFont(0);
  m_label->setMinimumHeight(58);
  const QByteArray text = QString::asprintf(
                              "There are <b>%lu</b> items to display.<br>Select how many items "
                              "you would like to see.",
                              itemCount)
                              .toUtf8();
  m_label->SetStatusString(KEL_STATUS_PROGRESS, text.constData());
  m_layout.addWidget(m_label, 1);

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(14);
  m_layout.addWidget(line);

  m_mode = new QComboBox(this);
  m_mode->setMinimumSize(100, 24);
  m_mode->addItem("Show Top");
  m_mode->addItem("Show All");
  // Connected after the items are added, because the first addItem already changes the current
  // index, and the slot uses m_count, which is created only below.
  connect(m_mode, &QComboBox::currentIndexChanged, this, &KEL_ViewLimitDlg::DisplayModeChanged);
  m_count = new QSpinBox(this);
  m_count->setMinimumSize(100, 24);
  m_count->setRange(10, 100000);
  m_count->setValue(10000);
  m_count->setSuffix(" Items");
  m_show = new KEL_DialogButton(this, "&Show", 60);
  connect(m_show, &QPushButton::clicked, this, &QDialog::accept);
  m_layout.addLayout(KEL_MakeButtonRow({m_mode, m_count}, {m_show}, m_show));
  m_show->setFocus();

  setMinimumSize(400, 128);
  m_valid = 1;
}

void KEL_ViewLimitDlg::DisplayModeChanged(int index) { m_count->setEnabled(index != kShowAll); }

int KEL_ViewLimitDlg::GetData(unsigned long* count) const {
  if (count) {
    *count = m_mode->currentIndex() == kShowAll ? KEL_VIEW_LIMIT_ALL
                                                : static_cast<unsigned long>(m_count->value());
  }
  return 1;
}
