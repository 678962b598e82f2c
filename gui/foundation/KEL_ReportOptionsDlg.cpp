/*
 * Lets the user edit two numeric limits in spin boxes and closes through OK or Cancel. The caller
 * passes the current values to FillDialog, runs the dialog and reads the boxes back with GetData.
 * The values live in the spin boxes alone, so GetData returns what they show whichever button
 * closed the dialog, and the caller has to look at the dialog's result before using them.
 */
#include "gui/foundation/KEL_ReportOptionsDlg.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

#include "gui/foundation/KEL_DialogButtons.h"

namespace {

constexpr int kLimit = 1000000;

QLabel* NewLabel(QWidget* parent, const char* text) {
  auto* label = new QLabel(text, parent);
  label->setMinimumWidth(100);
  label->setMinimumHeight(24);
  return label;
}

QSpinBox* NewSpinBox(QWidget* parent, int minimum) {
  auto* box = new QSpinBox(parent);
  box->setMinimumHeight(24);
  // The range comes first because a new QSpinBox ends at 99 and would cut kLimit down to that.
  box->setRange(minimum, kLimit);
  box->setValue(kLimit);
  return box;
}

// Compares before narrowing to int: with a 64-bit long, 5000000000 cast directly would become
// 705032704, in range but wrong, while here it becomes 1000000. Zero passes through, and the
// levels box then raises it to 1.
int Clamped(unsigned long value) {
  return value > static_cast<unsigned long>(kLimit) ? kLimit : static_cast<int>(value);
}

}  // namespace

KEL_ReportOptionsDlg::KEL_ReportOptionsDlg(QWidget* parent)
    : QDialog(parent), m_layout(QBoxLayout::TopToBottom, this) {
  setModal(true);
  setWindowTitle("Advanced Reporting Options");

  auto* grid = new QGridLayout();
  m_levelsLabel = NewLabel(this, "Max Report &Levels:");
  m_levels = NewSpinBox(this, 1);
  m_levelsLabel->setBuddy(m_levels);
  m_itemsLabel = NewLabel(this, "Max &Items Per Level:");
  m_items = NewSpinBox(this, 0);
  m_itemsLabel->setBuddy(m_items);
  grid->addWidget(m_levelsLabel, 0, 0);
  grid->addWidget(m_levels, 0, 1);
  grid->addWidget(m_itemsLabel, 1, 0);
  grid->addWidget(m_items, 1, 1);
  m_layout.addLayout(grid);
  m_layout.addStretch();

  auto* line = new QFrame(this);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  line->setFixedHeight(10);
  m_layout.addWidget(line);

  m_ok = new KEL_DialogButton(this, KEL_ButtonText::kOk, 60);
  m_cancel = new KEL_DialogButton(this, KEL_ButtonText::kCancel, 60);
  m_layout.addLayout(KEL_MakeButtonRow({}, {m_ok, m_cancel}, m_ok));
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  setMinimumSize(280, 120);
  m_cancel->setFocus();
}

int KEL_ReportOptionsDlg::FillDialog(unsigned long levels, unsigned long itemsPerLevel) {
  m_levels->setValue(Clamped(levels));
  m_items->setValue(Clamped(itemsPerLevel));
  return 1;
}

int KEL_ReportOptionsDlg::GetData(unsigned long* levels, unsigned long* itemsPerLevel) const {
  if (levels) *levels = static_cast<unsigned long>(m_levels->value());
  if (itemsPerLevel) *itemsPerLevel = static_cast<unsigned long>(m_items->value());
  return 1;
}
