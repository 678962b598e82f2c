#pragma once
// The channel through which an engine has its follow-up actions carried out
// (run a user command, run a custom command, wait for a report export, send
// a notification). The core library and the GUI library each supply an
// implementation; engines only see this interface.
//
// Ownership: a task owns its controller (deleted with the task); the engine
// and the controller's task pointer are not owned.
// Threads: the engine calls it on its own thread or on the task-manager
// thread; implementations must not block without watching the task's stop
// event.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/KEL_Object.h"

class KEL_Task;
class KEL_ProgressObj;
class KEL_QuorConfigUser;
class KEL_StringList;

class KEL_ActionCtrl : public KEL_Object {
 public:
  KEL_ActionCtrl() { m_valid = 1; }
  ~KEL_ActionCtrl() override = default;
  KEL_ActionCtrl(const KEL_ActionCtrl&) = delete;
  KEL_ActionCtrl& operator=(const KEL_ActionCtrl&) = delete;

  // 1 when the named command's task was queued. `dirs` and `files` replace
  // the command's saved inputs when given.
  virtual int ExecuteUserCommand(const char* commandName, const std::vector<std::string>* dirs,
                                 const std::vector<std::string>* files, uint32_t startMode) = 0;
  // 1 when the process ran.
  virtual int ExecuteCustomCommand(const char* commandLine) = 0;
  // Runs the user's own command as typed with `args` appended as arguments
  // of their own: each reaches the command as one word, whatever bytes it
  // holds (quotes, "$(...)", line breaks), through
  // /bin/sh -c '<command> "$@"' sh <args...>. 1 when the process ran. This
  // default runs nothing: 0 with a report.
  virtual int ExecuteCustomCommandArgs(const char* command, const std::vector<std::string>& args);
  // Waits for a started report export; 1 when it ended with state 1.
  virtual int ExecuteAction(KEL_ProgressObj* progress) = 0;
  // 1 when the notification was sent.
  virtual int SendTextNotification(KEL_QuorConfigUser* config, const char* recipient,
                                   const char* subject, KEL_StringList* lines) = 0;
  virtual int SendHtmlNotification(KEL_QuorConfigUser* config, const char* recipient,
                                   const char* subject, KEL_StringList* lines) = 0;

  // The task this controller serves; set by KEL_Task::Init.
  KEL_Task* GetTask() const { return m_task; }
  void SetTask(KEL_Task* task) { m_task = task; }

 private:
  KEL_Task* m_task = nullptr;  // not owned
};

// Makes the core library's own controller for a task started without one;
// none when it cannot be made. The core action control supplies the body.
KEL_ActionCtrl* KEL_CreateTaskActionCtrl();
