#pragma once
// The modal window beside an engine manager that a result window runs
// itself (outside the task manager): banner, status rows, a progress bar
// when the manager reports progress, and Continue, Pause, Stop, Errors and
// Close.
//
// The owner creates, initialises and starts the manager, builds the dialog,
// fills its status list (GetStatusList()->Init), may set close-when-
// successful, calls StartProcess and runs exec(); afterwards it reads the
// manager's results and destroys dialog and manager (the dialog never
// deletes the manager).
//
// The run ends once: the dialog calls the manager's StopProcess exactly
// once per run, with 1 after a confirmed cancel or with 0 when the run ended
// by itself (the manager then joins its threads and fixes its final status).
// Stop and Escape pause the run and ask first; No resumes only a run that
// the question paused. Return never closes the dialog; Close (enabled at the
// end) or the automatic close does. The window's close button acts as
// Escape while the run goes on and as Close after the end.
//
// Threads: GUI thread. The manager's own threads change what the 200 ms
// poll reads (status, text, counters); Pause, Continue and StopProcess are
// called from the GUI thread.

#include <QDialog>
#include <QVBoxLayout>

#include <cstdint>
#include <string>

#include "platform/base/KEL_Object.h"

class KEL_ProgressBar;
class KEL_QuorConfigUser;
class KEL_QuorProcessManager;
class KEL_QuorStatusLabel;
class KEL_QuorStatusList;
class KEL_DialogButton;

class KEL_QuorixProcessDlg : public QDialog, public KEL_Object {
  Q_OBJECT

 public:
  // `user` and `manager` are borrowed. `title` (UTF-8) or none: with a
  // title the window title never changes; without one it follows the run.
  KEL_QuorixProcessDlg(QWidget* parent, KEL_QuorConfigUser* user,
                       KEL_QuorProcessManager* manager, const char* title);
  ~KEL_QuorixProcessDlg() override;

  // Enters the running state and starts the 200 ms poll. 1.
  int StartProcess();
  // Banner, Errors button, rows and bar from the manager. 1.
  int UpdateStatus();
  // Ends the run: the manager's StopProcess(canceled) unless it is already
  // stopping, the end texts and reports, the automatic close. 1.
  int FinishProcess(int canceled);

  KEL_QuorStatusList* GetStatusList() const { return m_list; }
  int GetCloseWhenSuccessful() const { return m_closeWhenSuccessful; }
  void SetCloseWhenSuccessful(int value) { m_closeWhenSuccessful = value; }

  // Label kind and end word of a manager status; 0 for a status outside
  // the table (kind 5, "Invalid Status").
  static int LookUpStatus(uint32_t status, unsigned long* kind, const char** word);

 public slots:
  void StopProcess();
  void PauseProcess();
  void ContinueProcess();
  void ShowErrors();
  void CloseDialog();

 protected:
  void timerEvent(QTimerEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool IsRunningAndNotStopping() const;
  void SetFollowTitle(const QString& title);

  int m_timerId = -1;
  bool m_hasTitle;
  int m_closeWhenSuccessful = 0;
  KEL_QuorStatusLabel* m_label;
  KEL_ProgressBar* m_bar = nullptr;  // none when the manager reports no progress
  KEL_QuorStatusList* m_list;
  int m_paused = 0;
  uint32_t m_shownStatus;
  bool m_ended = false;
  KEL_QuorProcessManager* m_manager;  // borrowed
  KEL_DialogButton* m_continue;
  KEL_DialogButton* m_pause;
  KEL_DialogButton* m_stop;
  KEL_DialogButton* m_errors;
  KEL_DialogButton* m_close;
  QVBoxLayout m_layout;
};
