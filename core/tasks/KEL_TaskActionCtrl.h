#pragma once
// The core library's action controller: carries out an engine's follow-up
// actions for a task started without a controller of its own (saved
// commands, periodic jobs, follow-up runs), writing what it does into the
// task's status string.
//
// Threads: the engine's thread or the task-manager thread calls it while
// its task is active. It keeps no state besides the task pointer (not
// owned; the task owns the controller).
//
// Blocking: ExecuteCustomCommand waits for the process in 100 ms steps and
// stops it (the whole process group) when the task manager stops;
// ExecuteAction waits for the export to end; the notifications wait for the
// mail server within the SMTP client's time-out.

#include <cstdint>
#include <string>
#include <vector>

#include "core/tasks/KEL_ActionCtrl.h"

class KEL_TaskActionCtrl : public KEL_ActionCtrl {
 public:
  KEL_TaskActionCtrl() = default;
  ~KEL_TaskActionCtrl() override = default;

  // Status "Executing Command: <name>", then the task manager's
  // ExecuteCommand; its result. Does not wait for the command's task.
  int ExecuteUserCommand(const char* commandName, const std::vector<std::string>* dirs,
                         const std::vector<std::string>* files, uint32_t startMode) override;
  // Runs the user's own command line as typed. 0 after "Error Executing
  // Custom Command - %s" when it cannot start (status unchanged); else
  // status "Executing Custom Command", waits until the process ends or the
  // task manager stops (then the process is stopped), and 1.
  int ExecuteCustomCommand(const char* commandLine) override;
  // Status from the progress object until its state leaves 11 (polled
  // every 100 ms), then once more; 1 only for a final state of 1.
  int ExecuteAction(KEL_ProgressObj* progress) override;
  // Status "Sending E-Mail Notification", then one message through the
  // mail settings of `config`; 1 when it was sent.
  int SendTextNotification(KEL_QuorConfigUser* config, const char* recipient, const char* subject,
                           KEL_StringList* lines) override;
  int SendHtmlNotification(KEL_QuorConfigUser* config, const char* recipient, const char* subject,
                           KEL_StringList* lines) override;

 private:
  int SendNotification(KEL_QuorConfigUser* config, const char* recipient, const char* subject,
                       KEL_StringList* lines, uint32_t format);
  void SetStatus(const char* text);
};
