#pragma once
// A modal dialog that follows one background job through its progress
// interface: a status banner, the job's progress bar, a second bar when the
// job reports the progress of its stages, and "Close".
//
// The caller starts the job, builds the dialog over the job's progress
// object, calls StartProcess and, only when that returned 1, runs exec().
// The dialog only watches: it never stops or destroys the job, and
// rejecting it (Close, Escape, the window's close button) leaves the job
// running; the caller decides. Accepted only when close-when-done is set and
// the job finished.
//
// Threads: the dialog lives in the GUI thread; the job's own thread writes
// the progress object, which the dialog reads every 200 ms.

#include <QDialog>
#include <QVBoxLayout>

#include "platform/containers/KEL_Object.h"

class KEL_ProgressBar;
class KEL_ProgressObj;
class KEL_QuorStatusLabel;
class KEL_DialogButton;

class KEL_ProgressDlg : public QDialog, public KEL_Object {
 public:
  // `progress` is borrowed and must outlive the dialog. Builds the dialog;
  // polling starts with StartProcess.
  KEL_ProgressDlg(QWidget* parent, KEL_ProgressObj* progress, int closeWhenDone);
  ~KEL_ProgressDlg() override;

  // Starts the 200 ms poll. 0, after a level-5 report, when no timer could
  // be started (the caller then destroys the dialog unseen).
  int StartProcess();
  KEL_ProgressObj* GetProgressObj() const { return m_progress; }

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void ShowStatus();
  void SetBars(int value);

  int m_timerId = 0;
  int m_closeWhenDone;
  KEL_ProgressObj* m_progress;  // borrowed
  QVBoxLayout m_layout;
  KEL_QuorStatusLabel* m_label;
  KEL_ProgressBar* m_bar;
  KEL_ProgressBar* m_stageBar = nullptr;  // none when the job reports no stages
  KEL_DialogButton* m_close;
};
