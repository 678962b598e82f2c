#pragma once
// The core library's action controller: carries out an engine's follow-up
// actions for a task started without a controller of its own (saved
// commands, periodic jobs, follow-up runs), writing what it does into the
// task's status string.
//
// Threads: the engine's thread, the task-manager thread or a monitor's
// action thread calls it while its task is active. It keeps no state
// besides the task pointer (not owned; the task owns the controller).
//
// Blocking: every wait watches the task's own stop event (set when the task
// is stopped or deleted and when its task manager stops), since these calls
// also run on a monitor's action thread, which a stop of the task waits for. ExecuteCustomCommand waits for the
// process in 100 ms steps and stops it (the whole process group) on a stop;
// ExecuteAction waits for the export until it ends or the task stops; the
// notifications end with the task's stop and wait for the mail server at
// most KEL_NOTIFICATION_TIMEOUT_MS per reply.

#include <cstdint>
#include <string>
#include <vector>

#include "core/tasks/KEL_ActionCtrl.h"

class KEL_Event;
class KEL_Process;

// Longest wait for one reply of the mail server.
inline constexpr uint32_t KEL_NOTIFICATION_TIMEOUT_MS = 30000;

// Sends one notification through the mail settings of `config` (format as
// KEL_SmtpClient takes it); every wait for the server is bounded by
// KEL_NOTIFICATION_TIMEOUT_MS and ends early when `stop` (may be none) is
// set. 1 when it was sent. Shared by every action controller.
int KEL_SendNotificationMail(KEL_QuorConfigUser* config, const char* recipient, const char* subject,
                             KEL_StringList* lines, uint32_t format, KEL_Event* stop);

class KEL_TaskActionCtrl : public KEL_ActionCtrl {
 public:
  KEL_TaskActionCtrl() = default;
  ~KEL_TaskActionCtrl() override = default;

  // Status "Executing Command: <name>", then the task manager's
  // ExecuteCommand; its result. Does not wait for the command's task.
  int ExecuteUserCommand(const char* commandName, const std::vector<std::string>* dirs,
                         const std::vector<std::string>* files, uint32_t startMode) override;
  // Runs the user's own command line as typed. 0 after "Error Executing
  // Custom Command - %s" when it cannot start (status unchanged), or when
  // the shell could not start its program (status 126 or 127 while the
  // first word names nothing the shell can run); else status "Executing
  // Custom Command", waits until the process ends or the task stops (then
  // the process is stopped), and 1. A command that ran and ended with
  // another non-zero status or by a signal still counts as carried out,
  // with a warning naming the command and its status.
  int ExecuteCustomCommand(const char* commandLine) override;
  // The same for a command with arguments of their own (see the base).
  int ExecuteCustomCommandArgs(const char* command, const std::vector<std::string>& args) override;
  // Status from the progress object until its state leaves 11 (polled
  // every 100 ms), then once more; 1 only for a final state of 1. 0 at once
  // when the task stops meanwhile.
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
  // Waits for a started process until it ends or the task stops, then
  // judges how it ended (see ExecuteCustomCommand).
  int WaitForProcess(KEL_Process* process, const char* command);
};
