#pragma once
// Asks how many of a large number of result items to show: the top N (10
// to 100000, 10000 at first) or all. GetData may be called whatever way the
// dialog ended and reports the current choice. GUI thread only.

#include <QDialog>
#include <QVBoxLayout>

#include "platform/base/KEL_Object.h"

class KEL_QuorStatusLabel;
class KEL_DialogButton;
class QComboBox;
class QSpinBox;

// "Show All": every bit of the count set.
inline constexpr unsigned long KEL_VIEW_LIMIT_ALL = ~0ul;

class KEL_ViewLimitDlg : public QDialog, public KEL_Object {
  Q_OBJECT

 public:
  KEL_ViewLimitDlg(QWidget* parent, unsigned long itemCount);
  ~KEL_ViewLimitDlg() override = default;

  // KEL_VIEW_LIMIT_ALL for "Show All", else the spin box's value. 1.
  int GetData(unsigned long* count) const;

 public slots:
  void DisplayModeChanged(int index);

 private:
  QVBoxLayout m_layout;
  KEL_QuorStatusLabel* m_label;
  QComboBox* m_mode;
  QSpinBox* m_count;
  KEL_DialogButton* m_show;
};
