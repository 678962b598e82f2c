#pragma once
// The modal box shown while a result window's filter worker applies a file
// filter. It polls the worker every 100 ms from construction on and accepts
// on the first tick after the worker left status 11 (finished or failed:
// the owner looks at the worker); "Cancel", Escape or the window's close
// button reject it. The dialog never touches the worker beyond reading it:
// the owner stops it after a reject.
//
// The owner starts the worker, builds the dialog and runs exec(). GUI
// thread only; the worker runs in its own thread.

#include <QDialog>
#include <QVBoxLayout>

#include "platform/base/KEL_Object.h"

class KEL_ProcessStatusObj;
class KEL_ProgressBar;
class KEL_QuorStatusLabel;
class KEL_DialogButton;

class KEL_FilterWaitDlg : public QDialog, public KEL_Object {
 public:
  // `worker` is borrowed and must outlive the dialog.
  KEL_FilterWaitDlg(QWidget* parent, KEL_ProcessStatusObj* worker);
  ~KEL_FilterWaitDlg() override;

 protected:
  void timerEvent(QTimerEvent* event) override;
  // Ends the poll with the dialog, so a late tick cannot turn a reject into
  // an accept.
  void done(int result) override;

 private:
  QVBoxLayout m_layout;
  int m_timerId = 0;
  KEL_ProcessStatusObj* m_worker;  // borrowed
  KEL_QuorStatusLabel* m_label;
  KEL_ProgressBar* m_bar;
  KEL_DialogButton* m_cancel;
};
