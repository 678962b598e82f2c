#include "core/tasks/KEL_TaskActionCtrl.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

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

// The statuses a POSIX shell gives a command it could not start: found but
// not executable (126), not found (127).
constexpr int kShellCannotExecute = 126;
constexpr int kShellNotFound = 127;

// A word the shell takes as a variable assignment before the command
// ("NAME=value").
bool IsAssignment(const std::string& word) {
  const size_t equals = word.find('=');
  if (equals == std::string::npos || equals == 0) return false;
  for (size_t i = 0; i < equals; ++i) {
    const unsigned char c = static_cast<unsigned char>(word[i]);
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Whether the command word of the user's command (the first word after any
// variable assignments) names something the shell can run: a path to an
// executable file, or a builtin, function or program that the shell finds
// ("command -v"). Asked only after the shell ended with 126 or 127, to tell
// a program that could not start from one that ran and chose that status.
bool FirstWordRuns(const char* command) {
  std::vector<std::string> words;
  if (!KEL_SplitCommandLine(command, &words)) return false;
  // The command is the first word that is not an assignment.
  size_t first = 0;
  while (first < words.size() && IsAssignment(words[first])) ++first;
  if (first == words.size()) return false;
  const std::string& word = words[first];
  if (word.find('/') != std::string::npos) {
    struct stat st{};
    return ::stat(word.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(word.c_str(), X_OK) == 0;
  }
  KEL_Process probe(std::vector<std::string>{"/bin/sh", "-c",
                                             "command -v -- \"$1\" >/dev/null 2>&1", "sh", word});
  if (!probe.IsValid() || probe.Wait(KEL_PROCESS_WAIT_END, 5000) != KEL_WAIT_SIGNALLED) {
    probe.Terminate(0);
    return true;  // unknown: the command is taken as having run
  }
  int code = -1;
  return probe.GetExitCode(&code) && code == 0;
}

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
  return WaitForProcess(&process, commandLine);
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
  return WaitForProcess(&process, command);
}

int KEL_TaskActionCtrl::WaitForProcess(KEL_Process* process, const char* command) {
  SetStatus("Executing Custom Command");
  KEL_Task* task = GetTask();
  KEL_Event* stop = task ? task->GetStopEvent() : nullptr;
  for (;;) {
    if (stop && stop->Wait(0) == KEL_WAIT_SIGNALLED) {
      // The task is being stopped: its command goes with it.
      process->Terminate(500);
      return 1;
    }
    if (process->Wait(KEL_PROCESS_WAIT_END, kPollMs) != KEL_WAIT_TIMEOUT) break;
  }
  const char* line = command ? command : "";
  int code = 0;
  if (!process->GetExitCode(&code)) return 1;
  if (const int signal = process->GetProcess()->GetEndSignal()) {
    KEL_REPORT(KEL_LEVEL_WARNING, "Custom Command Ended By Signal %d - %s", signal, line);
    return 1;
  }
  if ((code == kShellCannotExecute || code == kShellNotFound) && !FirstWordRuns(line)) {
    KEL_REPORT(KEL_LEVEL_ERROR, "Error Executing Custom Command - %s", line);
    return 0;
  }
  // The command ran: its own failure does not undo the action.
  if (code != 0) {
    KEL_REPORT(KEL_LEVEL_WARNING, "Custom Command Ended With Status %d - %s", code, line);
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
