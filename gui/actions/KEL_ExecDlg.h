#pragma once
// The small modal "Executing Action Command ..." dialog: starts one custom
// command as a child process and polls it every 200 ms, without blocking,
// until it ends or the user presses Cancel. It never stops the child and
// never reads its output: Cancel leaves it running (the platform layer
// reaps it when it ends).
//
// GUI thread only.

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/KEL_Object.h"

class KEL_Process;
class KEL_QuorStatusLabel;
class KEL_DialogButton;

class KEL_ExecDlg : public QDialog, public KEL_Object {
 public:
  // closeWhenDone 1: the dialog closes accepted as soon as the child ended.
  KEL_ExecDlg(QWidget* parent, int closeWhenDone);
  ~KEL_ExecDlg() override;

  // Starts the command and the poll timer; 1 when both run. The user's
  // line runs as typed through /bin/sh (pipes, quoting, redirections are
  // his); `files` follow it as arguments of their own, never pasted into
  // the line, so no file name can change the command. A line without a
  // word does not start. Called once, before exec().
  int ExecuteCommand(const char* commandLine, const std::vector<std::string>& files = {});

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  int m_width = 440;
  int m_height = 112;
  int m_timerId = 0;
  int m_closeWhenDone = 0;
  std::unique_ptr<KEL_Process> m_process;
  KEL_QuorStatusLabel* m_status = nullptr;
  KEL_DialogButton* m_cancel = nullptr;
};
