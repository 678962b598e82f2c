#pragma once
// A modal dialog that follows one background job through its progress
// interface: a status banner, the job's progress bar, a second bar when the
// job reports the progress of its stages, "Stop" and "Close".
//
// The caller starts the job, builds the dialog over the job's progress
// object, calls StartProcess and, only when that returned 1, runs exec().
// The dialog never destroys the job. While the job runs, Close is disabled
// and Stop, Escape and the window's close button ask a job that can be
// stopped (KEL_ProgressObj::GetStopRequest) to stop; the dialog stays open,
// reading "Stopping, Please Wait ...", until the job has ended, so nothing
// the job writes is left half done behind a closed window. A job that
// cannot be stopped has no Stop button, and Escape or the close button
// leave it running; the caller decides. Once the job ended, Close, Escape
// and the close button reject. Accepted only when close-when-done is set
// and the job finished.
//
// Threads: the dialog lives in the GUI thread; the job's own thread writes
// the progress object, which the dialog reads every 200 ms.

#include <QDialog>
#include <QVBoxLayout>

#include "platform/base/KEL_Object.h"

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
  // While the job runs: asks it to stop (when it can be) and stays open.
  // Afterwards: closes, rejected.
  void reject() override;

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
  KEL_DialogButton* m_stop = nullptr;  // none when the job cannot be stopped
  KEL_DialogButton* m_close;
  bool m_stopping = false;
};
