#pragma once
// "Advanced Reporting Options": the two limits of a report tree, levels
// (1 to 1000000) and items per level (0 to 1000000). GUI thread only.

#include <QBoxLayout>
#include <QDialog>

class KEL_DialogButton;
class QLabel;
class QSpinBox;

class KEL_ReportOptionsDlg : public QDialog {
 public:
  explicit KEL_ReportOptionsDlg(QWidget* parent);
  ~KEL_ReportOptionsDlg() override = default;

  // Sets the spin boxes (values outside a range are clamped to it). 1.
  int FillDialog(unsigned long levels, unsigned long itemsPerLevel);
  // Reads them. 1.
  int GetData(unsigned long* levels, unsigned long* itemsPerLevel) const;

 private:
  QBoxLayout m_layout;
  QLabel* m_levelsLabel;
  QSpinBox* m_levels;
  QLabel* m_itemsLabel;
  QSpinBox* m_items;
  KEL_DialogButton* m_ok;
  KEL_DialogButton* m_cancel;
};
