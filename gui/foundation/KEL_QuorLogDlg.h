#pragma once
// The message console: the records of the program's message log in a
// four-column list (icon, date, time, message), oldest first, filtered by a
// level threshold (5 errors only, 3 information and above, 0 everything),
// with Save, Clear and Close.
//
// The list is a snapshot: it is refilled at construction, on each threshold
// change and on Clear, from a copy the log makes under its own lock, so
// threads that report meanwhile never meet a half-walked list. GUI thread
// only; the log is borrowed and never owned.

#include <QDialog>
#include <QVBoxLayout>

#include <cstdint>

#include "platform/base/KEL_Object.h"

class KEL_QuorLog;
class KEL_DialogButton;
class QComboBox;
class QTreeWidget;

class KEL_QuorLogDlg : public QDialog, public KEL_Object {
  Q_OBJECT

 public:
  // `title` is UTF-8; `log` must outlive the dialog. The combo box shows
  // "Show Messages" for a threshold of 3 and "Show Errors" for any other
  // until the user picks an item.
  KEL_QuorLogDlg(QWidget* parent, const char* title, KEL_QuorLog* log, unsigned long threshold);
  ~KEL_QuorLogDlg() override = default;

  // Refills the list with the records at or above the threshold. 1.
  int UpdateLogView();
  uint32_t GetThreshold() const { return m_threshold; }

 public slots:
  void ThresholdChanged(int index);
  void ClearAll();
  void SaveTextReport();

 private:
  QVBoxLayout m_layout;
  uint32_t m_threshold;
  QComboBox* m_combo;
  KEL_DialogButton* m_save;
  KEL_DialogButton* m_clear;
  KEL_DialogButton* m_close;
  QTreeWidget* m_list;
  KEL_QuorLog* m_log;  // borrowed
};
