#pragma once
// The modal window that follows one task of the task manager: the task's
// status in colour, the engine's status rows, a progress bar when the
// engine reports progress, and Continue, Pause, Stop, the speed, the error
// log and Hide (Close once the task has ended).
//
// Use: build it over a task, fill GetStatusList()->Init with the task's
// engine, set the automatic close when wanted, Start, exec. exec gives
// Accepted only when the dialog closed itself after a clean end; Hide,
// Close and Escape give Rejected. Whatever way it ends, the task goes on in
// the task manager: the dialog never stops or deletes it.
//
// Pause, Continue and Stop go as commands through the task manager and show
// at a later poll. Stop pauses the task first and asks; Yes stops it, any
// other answer lets it run (also a task the user had paused before).
//
// In command mode the dialog has no parent, and Hide (or Escape) minimises
// it while the task is pending, running or paused instead of closing it.
//
// Threads: GUI thread. The task and its engine are read without locks
// (their counters are atomics) while the task-manager and engine threads
// change them; the reference held here keeps both alive.

#include <QDialog>

#include <cstdint>
#include <memory>

#include "core/tasks/KEL_Task.h"
#include "platform/base/KEL_Object.h"

class QComboBox;
class KEL_DialogButton;
class KEL_EntryDlg;
class KEL_ProgressBar;
class KEL_QuorStatusLabel;
class KEL_QuorStatusList;
class KEL_TaskManager;

class KEL_ProcessDlg : public QDialog, public KEL_Object {
  Q_OBJECT

 public:
  // `taskManager` is borrowed and must outlive the dialog; `task` is held.
  // With `commandMode` the parent is dropped (the caller decorates the
  // window).
  KEL_ProcessDlg(QWidget* parent, KEL_TaskManager* taskManager, KEL_TaskRef task,
                 int commandMode);
  ~KEL_ProcessDlg() override;

  // Starts the 200 ms poll when the task is pending, running or paused, and
  // shows the current state. Call after the status list is filled. 1.
  int Start();
  // The label, the status rows and the bar from task and engine. 1.
  int UpdateStatus();
  // Buttons and speed by the task's status. 1.
  int UpdateButtons();

  // Close by itself 500 ms after a clean end: the task was followed from
  // pending, running or paused, was neither failed, canceled nor aborted,
  // and its engine handled files without logging an error.
  void SetAutoClose(int value) { m_autoClose = value; }
  int GetAutoClose() const { return m_autoClose; }

  KEL_QuorStatusList* GetStatusList() const { return m_list; }
  const KEL_TaskRef& GetTask() const { return m_task; }

  // Text and label kind of a task status (1 success, 3 information, 4 in
  // progress, 5 error); 0 for a status outside the table ("Invalid
  // Operation Status", kind 3).
  static int LookUpStatus(uint32_t status, unsigned long* kind, const char** text);

  // The delay question of "Manual Control", preset with the given texts.
  static std::unique_ptr<KEL_EntryDlg> BuildDelayDialog(QWidget* parent, const char* fileDelay,
                                                        const char* blockDelay);

  // Speed items, index = the engine's performance mode.
  static constexpr int kManualMode = 3;

  // Hide or Close: see the class comment.
  void reject() override;

 public slots:
  void StopProcess();
  void PauseProcess();
  void ContinueProcess();
  void ShowErrors();
  void CloseDialog();
  void PerfModeChanged(int index);

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  // The engine's error count (its process log's).
  uint32_t EngineErrors() const;
  // Puts the combo back to the engine's mode without reacting to it.
  void ShowEngineMode();

  KEL_TaskManager* m_taskManager;  // borrowed
  KEL_TaskRef m_task;
  int m_commandMode;
  int m_autoClose = 0;
  int m_timerId = -1;
  int m_timerStarted = 0;
  KEL_QuorStatusLabel* m_label;
  KEL_QuorStatusList* m_list;
  KEL_ProgressBar* m_bar = nullptr;  // only when the engine reports progress
  KEL_DialogButton* m_continue;
  KEL_DialogButton* m_pause;
  KEL_DialogButton* m_stop;
  QComboBox* m_speed;
  KEL_DialogButton* m_errors;
  KEL_DialogButton* m_hide;
};
