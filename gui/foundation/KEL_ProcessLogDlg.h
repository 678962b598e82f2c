#pragma once
// The error log of one engine run as a list (icon, date, time, description,
// name; oldest first) with "Save Error Log ... " and "Close".
//
// The list is read once, when the dialog is built, from a copy the log
// makes under its own lock: workers of a run that still goes on may append
// meanwhile (their entries show when the dialog opens again). The dialog
// never changes the log. Saving writes the log's text lines to the chosen
// file through a temporary file beside it, so a failed save leaves the
// folder as it was (the log reports the failure). GUI thread only.

#include <QDialog>
#include <QVBoxLayout>

#include "platform/base/KEL_Object.h"

class KEL_ProcessLog;
class KEL_DialogButton;
class QTreeWidget;

class KEL_ProcessLogDlg : public QDialog, public KEL_Object {
  Q_OBJECT

 public:
  // `log` is borrowed and must outlive the dialog.
  KEL_ProcessLogDlg(QWidget* parent, KEL_ProcessLog* log);
  ~KEL_ProcessLogDlg() override = default;

  // Rebuilds the list from the log. 1.
  int UpdateLogView();

 public slots:
  void SaveErrorLog();

 private:
  QVBoxLayout m_layout;
  KEL_ProcessLog* m_log;  // borrowed
  QTreeWidget* m_list;
  KEL_DialogButton* m_save;
  KEL_DialogButton* m_close;
};
