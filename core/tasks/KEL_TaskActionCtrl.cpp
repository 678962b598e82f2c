#include "core/tasks/KEL_TaskActionCtrl.h"

#include <cstdio>
#include <new>

#include "core/base/KEL_ProcessState.h"
#include "core/base/KEL_ProgressObj.h"
#include "core/config/KEL_QuorConfigUser.h"
#include "core/net/KEL_SmtpClient.h"
#include "core/tasks/KEL_Task.h"
#include "core/tasks/KEL_TaskManager.h"
#include "platform/process/KEL_Process.h"
#include "platform/report/KEL_Report.h"
#include "platform/sync/KEL_Event.h"
#include "platform/sync/KEL_Wait.h"
#include "platform/time/KEL_Clock.h"

namespace {
constexpr uint32_t kPollMs = 100;
}  // namespace

KEL_ActionCtrl* KEL_CreateTaskActionCtrl() { return new (std::nothrow) KEL_TaskActionCtrl(); }

void KEL_TaskActionCtrl::SetStatus(const char* text) {
  if (KEL_Task* task = GetTask()) task->SetStatusString(text);
}

int KEL_TaskActionCtrl::ExecuteUserCommand(const char* commandName,
                                           const std::vector<std::string>* dirs,
                                           const std::vector<std::string>* files,
                                           uint32_t startMode) {
  char status[256];
  snprintf(status, sizeof(status), "Executing Command: %s", commandName ? commandName : "");
  SetStatus(status);
  KEL_Task* task = GetTask();
  KEL_TaskManager* manager = task ? task->GetTaskManager() : nullptr;
  if (!manager) return 0;
  return manager->ExecuteCommand(commandName, dirs, files, startMode);
}

int KEL_TaskActionCtrl::ExecuteCustomCommand(const char* commandLine) {
  KEL_Process process(commandLine);
  if (!process.IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error Executing Custom Command - %s", commandLine ? commandLine : "");
    return 0;
  }
  return WaitForProcess(&process);
}

int KEL_TaskActionCtrl::ExecuteCustomCommandArgs(const char* command,
                                                 const std::vector<std::string>& args) {
  if (!command || !*command) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error Executing Custom Command - %s", "");
    return 0;
  }
  // The shell reads only the user's command; the arguments are passed
  // beside it and reach it through "$@", never parsed.
  KEL_Process process(KEL_ShellCommandArgv(command, args));
  if (!process.IsValid()) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error Executing Custom Command - %s", command);
    return 0;
  }
  return WaitForProcess(&process);
}

int KEL_TaskActionCtrl::WaitForProcess(KEL_Process* process) {
  SetStatus("Executing Custom Command");
  KEL_Task* task = GetTask();
  KEL_Event* stop = task ? task->GetStopEvent() : nullptr;
  for (;;) {
    if (stop && stop->Wait(0) == KEL_WAIT_SIGNALLED) {
      // The task is being stopped: its command goes with it.
      process->Terminate(500);
      break;
    }
    if (process->Wait(KEL_PROCESS_WAIT_END, kPollMs) != KEL_WAIT_TIMEOUT) break;
  }
  return 1;
}

int KEL_TaskActionCtrl::ExecuteAction(KEL_ProgressObj* progress) {
  if (!progress) return 0;
  SetStatus(progress->GetStatusString().c_str());
  KEL_Task* task = GetTask();
  KEL_Event* stop = task ? task->GetStopEvent() : nullptr;
  int stopped = 0;
  while (!stopped && progress->GetProcessStatus() == KEL_STATE_RUNNING) {
    if (stop) {
      stopped = stop->Wait(kPollMs) == KEL_WAIT_SIGNALLED;
    } else {
      KEL_Sleep(kPollMs);
    }
  }
  SetStatus(progress->GetStatusString().c_str());
  if (stopped) return 0;  // the export is left to its own end
  return progress->GetProcessStatus() == KEL_STATE_COMPLETED ? 1 : 0;
}

int KEL_TaskActionCtrl::SendNotification(KEL_QuorConfigUser* config, const char* recipient,
                                         const char* subject, KEL_StringList* lines,
                                         uint32_t format) {
  SetStatus("Sending E-Mail Notification");
  // The mail runs on the task manager's thread: stopping the task must end
  // it at once.
  KEL_Task* task = GetTask();
  return KEL_SendNotificationMail(config, recipient, subject, lines, format,
                                  task ? task->GetStopEvent() : nullptr);
}

int KEL_SendNotificationMail(KEL_QuorConfigUser* config, const char* recipient, const char* subject,
                             KEL_StringList* lines, uint32_t format, KEL_Event* stop) {
  if (!config) return 0;
  KEL_SmtpClient client;
  if (stop) client.SetStopEvent(stop);
  client.SetTimeout(KEL_NOTIFICATION_TIMEOUT_MS);
  return client.SendMessageA(config->GetEmailServer(),
                             static_cast<uint16_t>(config->GetEmailServerPort()),
                             config->GetEmailAccount(), config->GetEmailPassword(),
                             config->GetEmailAddress(), recipient, subject, lines, format, nullptr);
}

int KEL_TaskActionCtrl::SendTextNotification(KEL_QuorConfigUser* config, const char* recipient,
                                             const char* subject, KEL_StringList* lines) {
  return SendNotification(config, recipient, subject, lines, KEL_SmtpClient::FORMAT_TEXT);
}

int KEL_TaskActionCtrl::SendHtmlNotification(KEL_QuorConfigUser* config, const char* recipient,
                                             const char* subject, KEL_StringList* lines) {
  return SendNotification(config, recipient, subject, lines, KEL_SmtpClient::FORMAT_HTML);
}

int KEL_ActionCtrl::ExecuteCustomCommandArgs(const char* command,
                                             const std::vector<std::string>& /*args*/) {
  KEL_REPORT(KEL_LEVEL_ERROR, "Error Executing Custom Command - %s", command ? command : "");
  return 0;
}
